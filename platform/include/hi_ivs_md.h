/* Motion detection library (IVS MD) on the image engine. */
#ifndef HI_IVS_MD_H
#define HI_IVS_MD_H

#include "hi_comm_ive.h"

#define MD_MAX_CHN 64

typedef enum HI_ENUM_INT { MD_ALG_MODE_BG = 0, MD_ALG_MODE_REF = 1, MD_ALG_MODE_BUTT } MD_ALG_MODE_E;

typedef struct {
  MD_ALG_MODE_E enAlgMode;
  IVE_SAD_MODE_E enSadMode;
  IVE_SAD_OUT_CTRL_E enSadOutCtrl;
  HI_U32 u32Width;
  HI_U32 u32Height;
  HI_U16 u16SadThr; /* mean absolute difference of a block, x 16 (4x4 scale) */
  IVE_CCL_CTRL_S stCclCtrl;
  IVE_ADD_CTRL_S stAddCtrl;
} MD_ATTR_S;

HI_EXTERN_C_BEGIN
HI_S32 HI_IVS_MD_Init(HI_VOID);
HI_S32 HI_IVS_MD_Exit(HI_VOID);
HI_S32 HI_IVS_MD_CreateChn(MD_CHN MdChn, MD_ATTR_S* pstMdAttr);
HI_S32 HI_IVS_MD_DestroyChn(MD_CHN MdChn);
HI_S32 HI_IVS_MD_SetChnAttr(MD_CHN MdChn, MD_ATTR_S* pstMdAttr);
HI_S32 HI_IVS_MD_GetChnAttr(MD_CHN MdChn, MD_ATTR_S* pstMdAttr);
/* Compares the current image with the reference (both U8C1 of the channel's size), labels
   the blocks that changed and writes an IVE_CCBLOB_S into the blob memory. pstSad may be
   absent. */
HI_S32 HI_IVS_MD_Process(MD_CHN MdChn, IVE_SRC_IMAGE_S* pstCur, IVE_SRC_IMAGE_S* pstRef, IVE_DST_IMAGE_S* pstSad,
                         IVE_DST_MEM_INFO_S* pstBlob);
HI_EXTERN_C_END

#endif
