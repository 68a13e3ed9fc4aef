/* Video graphics engine (VGS): jobs of tasks on video frames. */
#ifndef HI_COMM_VGS_H
#define HI_COMM_VGS_H

#include "hi_comm_video.h"

/* Describes the covers that can be drawn on a video frame and the task record that pairs an input
   frame with an output frame. */
typedef enum HI_ENUM_INT { VGS_COVER_TYPE_RECT = 0, VGS_COVER_TYPE_QUAD_RANGLE = 1, VGS_COVER_TYPE_BUTT } VGS_COVER_TYPE_E;

typedef struct {
  HI_BOOL bSolid;
  HI_U32 u32Thick;
  POINT_S stPoint[4];
} VGS_QUADRANGLE_COVER_S;

/* 48 bytes. Colour 0xRRGGBB. */
typedef struct {
  VGS_COVER_TYPE_E enCoverType;
  /* enCoverType selects the member. The quadrangle takes 40 bytes (two words and four points) and
     the rectangle 16, so u32Color stays at offset 44 for both: 4 + 40 + 4 gives the 48 bytes. */
  union {
    RECT_S stDstRect;
    VGS_QUADRANGLE_COVER_S stQuadRangle;
  };
  HI_U32 u32Color;
} VGS_ADD_COVER_S;

typedef struct {
  VIDEO_FRAME_INFO_S stImgIn;
  VIDEO_FRAME_INFO_S stImgOut;
  HI_U64 au64PrivateData[4];
  HI_U32 reserved;
} VGS_TASK_ATTR_S;

#define VGS_MAX_COVER_NUM 64

#define HI_ERR_VGS_ILLEGAL_PARAM HI_DEF_ERR(HI_ID_VGS, EN_ERR_ILLEGAL_PARAM)
#define HI_ERR_VGS_NULL_PTR HI_DEF_ERR(HI_ID_VGS, EN_ERR_NULL_PTR)
#define HI_ERR_VGS_NOT_SUPPORT HI_DEF_ERR(HI_ID_VGS, EN_ERR_NOT_SUPPORT)
#define HI_ERR_VGS_NOT_PERMITTED HI_DEF_ERR(HI_ID_VGS, EN_ERR_NOT_PERM)
#define HI_ERR_VGS_NOBUF HI_DEF_ERR(HI_ID_VGS, EN_ERR_NOBUF)
#define HI_ERR_VGS_BUF_EMPTY HI_DEF_ERR(HI_ID_VGS, EN_ERR_BUF_EMPTY)
#define HI_ERR_VGS_SYS_NOTREADY HI_DEF_ERR(HI_ID_VGS, EN_ERR_SYS_NOTREADY)

#endif
