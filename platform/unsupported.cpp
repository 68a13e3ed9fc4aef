/* Operations this emulation does not carry out: each answers its module's not-supported code. */
#include "hi_platform.h"

extern "C" {
HI_S32 HI_MPI_VI_SetPipeFrameSource(VI_PIPE /*ViPipe*/, VI_PIPE_FRAME_SOURCE_E /*enSource*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetUserPic(VI_PIPE /*ViPipe*/, const VI_USERPIC_ATTR_S* /*pstUsrPic*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_EnableUserPic(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_DisableUserPic(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetChnFrame(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/, VIDEO_FRAME_INFO_S* /*pstFrameInfo*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_ReleaseChnFrame(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/, const VIDEO_FRAME_INFO_S* /*pstFrameInfo*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
}
