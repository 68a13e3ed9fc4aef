/* Operations this emulation does not carry out: each answers its module's not-supported code. */
#include "hi_platform.h"

extern "C" {
HI_S32 HI_MPI_AI_SetPubAttr(AUDIO_DEV /*AiDevId*/, const AIO_ATTR_S* /*pstAttr*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_Enable(AUDIO_DEV /*AiDevId*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_Disable(AUDIO_DEV /*AiDevId*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_EnableChn(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_DisableChn(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_GetFrame(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/, AUDIO_FRAME_S* /*pstFrm*/, AEC_FRAME_S* /*pstAecFrm*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_ReleaseFrame(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/, const AUDIO_FRAME_S* /*pstFrm*/, const AEC_FRAME_S* /*pstAecFrm*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_EnableReSmp(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/, AUDIO_SAMPLE_RATE_E /*enOutSampleRate*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_DisableReSmp(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_SetTalkVqeAttr(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/, AUDIO_DEV /*AoDevId*/, AO_CHN /*AoChn*/, const AI_TALKVQE_CONFIG_S* /*pstVqeConfig*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_SetRecordVqeAttr(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/, const AI_RECORDVQE_CONFIG_S* /*pstVqeConfig*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_EnableVqe(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AI_DisableVqe(AUDIO_DEV /*AiDevId*/, AI_CHN /*AiChn*/) { return HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_SetPubAttr(AUDIO_DEV /*AoDevId*/, const AIO_ATTR_S* /*pstAttr*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_Enable(AUDIO_DEV /*AoDevId*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_Disable(AUDIO_DEV /*AoDevId*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_EnableChn(AUDIO_DEV /*AoDevId*/, AO_CHN /*AoChn*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_DisableChn(AUDIO_DEV /*AoDevId*/, AO_CHN /*AoChn*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_SendFrame(AUDIO_DEV /*AoDevId*/, AO_CHN /*AoChn*/, const AUDIO_FRAME_S* /*pstData*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_EnableReSmp(AUDIO_DEV /*AoDevId*/, AO_CHN /*AoChn*/, AUDIO_SAMPLE_RATE_E /*enInSampleRate*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_DisableReSmp(AUDIO_DEV /*AoDevId*/, AO_CHN /*AoChn*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_SetVolume(AUDIO_DEV /*AoDevId*/, HI_S32 /*s32VolumeDb*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AO_SetMute(AUDIO_DEV /*AoDevId*/, HI_BOOL /*bEnable*/, const AUDIO_FADE_S* /*pstFade*/) { return HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ADEC_CreateChn(ADEC_CHN /*AdChn*/, const ADEC_CHN_ATTR_S* /*pstAttr*/) { return HI_DEF_ERR(HI_ID_ADEC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ADEC_DestroyChn(ADEC_CHN /*AdChn*/) { return HI_DEF_ERR(HI_ID_ADEC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ADEC_SendStream(ADEC_CHN /*AdChn*/, const AUDIO_STREAM_S* /*pstStream*/, HI_BOOL /*bBlock*/) { return HI_DEF_ERR(HI_ID_ADEC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ADEC_SendEndOfStream(ADEC_CHN /*AdChn*/, HI_BOOL /*bInstant*/) { return HI_DEF_ERR(HI_ID_ADEC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_FPNCalibrate(VI_PIPE /*ViPipe*/, ISP_FPN_CALIBRATE_ATTR_S* /*pstCalibrateAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetPipeFrameSource(VI_PIPE /*ViPipe*/, VI_PIPE_FRAME_SOURCE_E /*enSource*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetPipeFrame(VI_PIPE /*ViPipe*/, VIDEO_FRAME_INFO_S* /*pstVideoFrame*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_ReleasePipeFrame(VI_PIPE /*ViPipe*/, const VIDEO_FRAME_INFO_S* /*pstVideoFrame*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetPipeCmpParam(VI_PIPE /*ViPipe*/, VI_CMP_PARAM_S* /*pCmpParam*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetUserPic(VI_PIPE /*ViPipe*/, const VI_USERPIC_ATTR_S* /*pstUsrPic*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_EnableUserPic(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_DisableUserPic(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetChnFrame(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/, VIDEO_FRAME_INFO_S* /*pstFrameInfo*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_ReleaseChnFrame(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/, const VIDEO_FRAME_INFO_S* /*pstFrameInfo*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
}
