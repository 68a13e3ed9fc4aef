/* Video input operations. */
#ifndef MPI_VI_H
#define MPI_VI_H

#include "hi_comm_vi.h"

/* Controls video input at three levels: a device receives the signal, pipes are bound to the
   device, and channels belong to a pipe. Attributes are set and each level is switched on by its
   own call, and captured frames can be taken from a pipe or from a channel. */
HI_EXTERN_C_BEGIN

HI_S32 HI_MPI_VI_SetDevAttr(VI_DEV ViDev, const VI_DEV_ATTR_S* pstDevAttr);
HI_S32 HI_MPI_VI_GetDevAttr(VI_DEV ViDev, VI_DEV_ATTR_S* pstDevAttr);
HI_S32 HI_MPI_VI_EnableDev(VI_DEV ViDev);
HI_S32 HI_MPI_VI_DisableDev(VI_DEV ViDev);
/* Links the two levels; without this binding, a pipe has no device named as its source. */
HI_S32 HI_MPI_VI_SetDevBindPipe(VI_DEV ViDev, const VI_DEV_BIND_PIPE_S* pstDevBindPipe);
HI_S32 HI_MPI_VI_GetDevBindPipe(VI_DEV ViDev, VI_DEV_BIND_PIPE_S* pstDevBindPipe);

HI_S32 HI_MPI_VI_CreatePipe(VI_PIPE ViPipe, const VI_PIPE_ATTR_S* pstPipeAttr);
HI_S32 HI_MPI_VI_DestroyPipe(VI_PIPE ViPipe);
HI_S32 HI_MPI_VI_SetPipeAttr(VI_PIPE ViPipe, const VI_PIPE_ATTR_S* pstPipeAttr);
HI_S32 HI_MPI_VI_GetPipeAttr(VI_PIPE ViPipe, VI_PIPE_ATTR_S* pstPipeAttr);
HI_S32 HI_MPI_VI_StartPipe(VI_PIPE ViPipe);
HI_S32 HI_MPI_VI_StopPipe(VI_PIPE ViPipe);
HI_S32 HI_MPI_VI_SetPipeVCNumber(VI_PIPE ViPipe, HI_U32 u32VCNumber);
HI_S32 HI_MPI_VI_SetPipeDumpAttr(VI_PIPE ViPipe, const VI_DUMP_ATTR_S* pstDumpAttr);
HI_S32 HI_MPI_VI_GetPipeDumpAttr(VI_PIPE ViPipe, VI_DUMP_ATTR_S* pstDumpAttr);
HI_S32 HI_MPI_VI_SetPipeFrameSource(VI_PIPE ViPipe, VI_PIPE_FRAME_SOURCE_E enSource);
/* A frame obtained here is on loan: give the same description back through ReleasePipeFrame, or
   its buffer stays in use. */
HI_S32 HI_MPI_VI_GetPipeFrame(VI_PIPE ViPipe, VIDEO_FRAME_INFO_S* pstVideoFrame, HI_S32 s32MilliSec);
HI_S32 HI_MPI_VI_ReleasePipeFrame(VI_PIPE ViPipe, const VIDEO_FRAME_INFO_S* pstVideoFrame);
HI_S32 HI_MPI_VI_GetPipeCmpParam(VI_PIPE ViPipe, VI_CMP_PARAM_S* pCmpParam);
/* Supplies the user picture only. Showing it is switched separately by the Enable and Disable
   calls, which take no picture. */
HI_S32 HI_MPI_VI_SetUserPic(VI_PIPE ViPipe, const VI_USERPIC_ATTR_S* pstUsrPic);
HI_S32 HI_MPI_VI_EnableUserPic(VI_PIPE ViPipe);
HI_S32 HI_MPI_VI_DisableUserPic(VI_PIPE ViPipe);

/* A channel is identified by pipe and channel number together, so channel 0 of pipe 0 and channel
   0 of pipe 1 are different channels. */
HI_S32 HI_MPI_VI_SetChnAttr(VI_PIPE ViPipe, VI_CHN ViChn, const VI_CHN_ATTR_S* pstChnAttr);
HI_S32 HI_MPI_VI_GetChnAttr(VI_PIPE ViPipe, VI_CHN ViChn, VI_CHN_ATTR_S* pstChnAttr);
HI_S32 HI_MPI_VI_EnableChn(VI_PIPE ViPipe, VI_CHN ViChn);
HI_S32 HI_MPI_VI_DisableChn(VI_PIPE ViPipe, VI_CHN ViChn);
HI_S32 HI_MPI_VI_GetChnFrame(VI_PIPE ViPipe, VI_CHN ViChn, VIDEO_FRAME_INFO_S* pstFrameInfo, HI_S32 s32MilliSec);
/* Use this for frames from GetChnFrame and ReleasePipeFrame for frames from GetPipeFrame; the pipe
   version has no channel to name. */
HI_S32 HI_MPI_VI_ReleaseChnFrame(VI_PIPE ViPipe, VI_CHN ViChn, const VIDEO_FRAME_INFO_S* pstFrameInfo);

HI_EXTERN_C_END

#endif
