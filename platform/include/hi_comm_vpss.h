/* Video processing: group and channel records. */
#ifndef HI_COMM_VPSS_H
#define HI_COMM_VPSS_H

#include "hi_comm_video.h"

#define VPSS_MAX_CHN_NUM 3

typedef enum HI_ENUM_INT { VPSS_NR_TYPE_VIDEO = 0, VPSS_NR_TYPE_SNAP, VPSS_NR_TYPE_VIDEO_SPATIAL, VPSS_NR_TYPE_VIDEO_ENHANCE, VPSS_NR_TYPE_BUTT } VPSS_NR_TYPE_E;
typedef enum HI_ENUM_INT { NR_MOTION_MODE_NORMAL = 0, NR_MOTION_MODE_COMPENSATE, NR_MOTION_MODE_BUTT } VPSS_NR_MOTION_MODE_E;
typedef enum HI_ENUM_INT { VPSS_CHN_MODE_USER = 0, VPSS_CHN_MODE_AUTO = 1, VPSS_CHN_MODE_BUTT } VPSS_CHN_MODE_E;

typedef struct {
  VPSS_NR_TYPE_E enNrType;
  COMPRESS_MODE_E enCompressMode;
  VPSS_NR_MOTION_MODE_E enNrMotionMode;
} VPSS_NR_ATTR_S;

typedef struct {
  HI_U32 u32MaxW;
  HI_U32 u32MaxH;
  PIXEL_FORMAT_E enPixelFormat;
  DYNAMIC_RANGE_E enDynamicRange;
  FRAME_RATE_CTRL_S stFrameRate;
  HI_BOOL bNrEn;
  VPSS_NR_ATTR_S stNrAttr;
} VPSS_GRP_ATTR_S;

/* Frame rates of a channel are relative to the group's output: dst of every src frames pass. */
typedef struct {
  VPSS_CHN_MODE_E enChnMode;
  HI_U32 u32Width;
  HI_U32 u32Height;
  VIDEO_FORMAT_E enVideoFormat;
  PIXEL_FORMAT_E enPixelFormat;
  DYNAMIC_RANGE_E enDynamicRange;
  COMPRESS_MODE_E enCompressMode;
  FRAME_RATE_CTRL_S stFrameRate;
  HI_BOOL bMirror;
  HI_BOOL bFlip;
  HI_U32 u32Depth; /* frames kept for HI_MPI_VPSS_GetChnFrame, 0..8 */
  ASPECT_RATIO_S stAspectRatio;
} VPSS_CHN_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_U32 u32BufLine;
  HI_U32 u32WrapBufferSize;
} VPSS_CHN_BUF_WRAP_S;

typedef enum HI_ENUM_INT { VPSS_NR_V1 = 1, VPSS_NR_V2 = 2, VPSS_NR_V3 = 3, VPSS_NR_V4 = 4, VPSS_NR_BUTT } VPSS_NR_VER_E;

/* 3D noise reduction, version 3 as this chip has it: the operation mode follows the
   version word. The parameters of one level are 658 words, numbered the way the scene
   tuning's labelled 3DNR table numbers them. */
#define VPSS_NRX_V3_WORDS 658
typedef struct {
  HI_S32 as32Word[VPSS_NRX_V3_WORDS];
} VPSS_NRX_V3_S;

typedef struct {
  VPSS_NRX_V3_S stNRXParam;
} VPSS_NRX_V3_MANUAL_S;

typedef struct {
  HI_U32 u32ParamNum;
  HI_U32* pau32ISO;
  VPSS_NRX_V3_S* pastNRXParam;
} VPSS_NRX_V3_AUTO_S;

typedef struct {
  OPERATION_MODE_E enOptMode; /* the word after the version */
  VPSS_NRX_V3_MANUAL_S stNRXManual;
  VPSS_NRX_V3_AUTO_S stNRXAuto;
} VPSS_NRX_PARAM_V3_S;

typedef struct {
  VPSS_NR_VER_E enNRVer;
  union {
    VPSS_NRX_PARAM_V3_S stNRXParam_V3;
  };
} VPSS_GRP_NRX_PARAM_S;

#define HI_ERR_VPSS_INVALID_DEVID HI_DEF_ERR(HI_ID_VPSS, EN_ERR_INVALID_DEVID)
#define HI_ERR_VPSS_INVALID_CHNID HI_DEF_ERR(HI_ID_VPSS, EN_ERR_INVALID_CHNID)
#define HI_ERR_VPSS_ILLEGAL_PARAM HI_DEF_ERR(HI_ID_VPSS, EN_ERR_ILLEGAL_PARAM)
#define HI_ERR_VPSS_EXIST HI_DEF_ERR(HI_ID_VPSS, EN_ERR_EXIST)
#define HI_ERR_VPSS_UNEXIST HI_DEF_ERR(HI_ID_VPSS, EN_ERR_UNEXIST)
#define HI_ERR_VPSS_NULL_PTR HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NULL_PTR)
#define HI_ERR_VPSS_NOT_SUPPORT HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT)
#define HI_ERR_VPSS_NOT_PERM HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_PERM)
#define HI_ERR_VPSS_NOMEM HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOMEM)
#define HI_ERR_VPSS_NOBUF HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOBUF)
#define HI_ERR_VPSS_BUF_EMPTY HI_DEF_ERR(HI_ID_VPSS, EN_ERR_BUF_EMPTY)
#define HI_ERR_VPSS_NOTREADY HI_DEF_ERR(HI_ID_VPSS, EN_ERR_SYS_NOTREADY)
#define HI_ERR_VPSS_BUSY HI_DEF_ERR(HI_ID_VPSS, EN_ERR_BUSY)

#endif
