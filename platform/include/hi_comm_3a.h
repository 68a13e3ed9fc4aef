/* AE/AWB library descriptors. */
#ifndef HI_COMM_3A_H
#define HI_COMM_3A_H

#include "hi_comm_isp.h"

#define ALG_LIB_NAME_SIZE_MAX 20
#define HI_AE_LIB_NAME "hisi_ae_lib"
#define HI_AWB_LIB_NAME "hisi_awb_lib"

typedef struct {
  HI_S32 s32Id; /* the VI pipe */
  HI_CHAR acLibName[ALG_LIB_NAME_SIZE_MAX];
} ALG_LIB_S;

#endif
