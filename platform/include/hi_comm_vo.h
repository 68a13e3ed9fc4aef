/* Video output (only switched off by the program). */
#ifndef HI_COMM_VO_H
#define HI_COMM_VO_H

#include "hi_comm_video.h"

/* Holds the attribute records for a video output device, its layers and its channels, together
   with the error codes that the output module reports. */
typedef enum HI_ENUM_INT { VO_PART_MODE_SINGLE = 0, VO_PART_MODE_MULTI = 1, VO_PART_MODE_BUTT } VO_PART_MODE_E;

typedef struct {
  HI_U32 u32BgColor;
  /* Declared as a plain word despite its prefix, so the compiler does not check the value against
     an enum; the same goes for enIntfSync. */
  HI_U32 enIntfType;
  HI_U32 enIntfSync;
} VO_PUB_ATTR_S;

typedef struct {
  RECT_S stDispRect;
  SIZE_S stImageSize;
  HI_U32 u32DispFrmRt;
  PIXEL_FORMAT_E enPixFormat;
  HI_BOOL bDoubleFrame;
  HI_BOOL bClusterMode;
  DYNAMIC_RANGE_E enDstDynamicRange;
} VO_VIDEO_LAYER_ATTR_S;

typedef struct {
  HI_U32 u32Priority;
  RECT_S stRect;
  HI_BOOL bDeflicker;
} VO_CHN_ATTR_S;

#define HI_ERR_VO_INVALID_DEVID HI_DEF_ERR(HI_ID_VO, EN_ERR_INVALID_DEVID)
#define HI_ERR_VO_INVALID_CHNID HI_DEF_ERR(HI_ID_VO, EN_ERR_INVALID_CHNID)
#define HI_ERR_VO_ILLEGAL_PARAM HI_DEF_ERR(HI_ID_VO, EN_ERR_ILLEGAL_PARAM)
#define HI_ERR_VO_NULL_PTR HI_DEF_ERR(HI_ID_VO, EN_ERR_NULL_PTR)
#define HI_ERR_VO_NOT_SUPPORT HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT)
/* The reason is written as a number here, while the five codes above take theirs from the shared
   EN_ERR names. */
#define HI_ERR_VO_INVALID_LAYERID HI_DEF_ERR(HI_ID_VO, 0x6D)

#endif
