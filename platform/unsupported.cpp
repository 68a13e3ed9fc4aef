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
HI_S32 HI_MPI_ISP_SetWDRExposureAttr(VI_PIPE /*ViPipe*/, const ISP_WDR_EXPOSURE_ATTR_S* /*pstWDRExpAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetWDRExposureAttr(VI_PIPE /*ViPipe*/, ISP_WDR_EXPOSURE_ATTR_S* /*pstWDRExpAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetAERouteAttr(VI_PIPE /*ViPipe*/, const ISP_AE_ROUTE_S* /*pstAERouteAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetAERouteAttr(VI_PIPE /*ViPipe*/, ISP_AE_ROUTE_S* /*pstAERouteAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetAERouteAttrEx(VI_PIPE /*ViPipe*/, const ISP_AE_ROUTE_EX_S* /*pstAERouteAttrEx*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetAERouteAttrEx(VI_PIPE /*ViPipe*/, ISP_AE_ROUTE_EX_S* /*pstAERouteAttrEx*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetAERouteSFAttr(VI_PIPE /*ViPipe*/, const ISP_AE_ROUTE_S* /*pstAERouteSFAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetAERouteSFAttr(VI_PIPE /*ViPipe*/, ISP_AE_ROUTE_S* /*pstAERouteSFAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetAERouteSFAttrEx(VI_PIPE /*ViPipe*/, const ISP_AE_ROUTE_EX_S* /*pstAERouteSFAttrEx*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetAERouteSFAttrEx(VI_PIPE /*ViPipe*/, ISP_AE_ROUTE_EX_S* /*pstAERouteSFAttrEx*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetSmartExposureAttr(VI_PIPE /*ViPipe*/, const ISP_SMART_EXPOSURE_ATTR_S* /*pstSmartExpAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetSmartExposureAttr(VI_PIPE /*ViPipe*/, ISP_SMART_EXPOSURE_ATTR_S* /*pstSmartExpAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetSmartInfo(VI_PIPE /*ViPipe*/, ISP_SMART_INFO_S* /*pstSmartInfo*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetSmartInfo(VI_PIPE /*ViPipe*/, const ISP_SMART_INFO_S* /*pstSmartInfo*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetWBAttr(VI_PIPE /*ViPipe*/, const ISP_WB_ATTR_S* /*pstWBAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetWBAttr(VI_PIPE /*ViPipe*/, ISP_WB_ATTR_S* /*pstWBAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetAWBAttrEx(VI_PIPE /*ViPipe*/, const ISP_AWB_ATTR_EX_S* /*pstAWBAttrEx*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetAWBAttrEx(VI_PIPE /*ViPipe*/, ISP_AWB_ATTR_EX_S* /*pstAWBAttrEx*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetStatisticsConfig(VI_PIPE /*ViPipe*/, const ISP_STATISTICS_CFG_S* /*pstStatCfg*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetStatisticsConfig(VI_PIPE /*ViPipe*/, ISP_STATISTICS_CFG_S* /*pstStatCfg*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetSaturationAttr(VI_PIPE /*ViPipe*/, const ISP_SATURATION_ATTR_S* /*pstSatAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetSaturationAttr(VI_PIPE /*ViPipe*/, ISP_SATURATION_ATTR_S* /*pstSatAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetCCMAttr(VI_PIPE /*ViPipe*/, const ISP_COLORMATRIX_ATTR_S* /*pstCCMAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetCCMAttr(VI_PIPE /*ViPipe*/, ISP_COLORMATRIX_ATTR_S* /*pstCCMAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetCAAttr(VI_PIPE /*ViPipe*/, const ISP_CA_ATTR_S* /*pstCAAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetCAAttr(VI_PIPE /*ViPipe*/, ISP_CA_ATTR_S* /*pstCAAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetCrosstalkAttr(VI_PIPE /*ViPipe*/, const ISP_CR_ATTR_S* /*pstCRAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetCrosstalkAttr(VI_PIPE /*ViPipe*/, ISP_CR_ATTR_S* /*pstCRAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetFSWDRAttr(VI_PIPE /*ViPipe*/, const ISP_WDR_FS_ATTR_S* /*pstFSWDRAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetFSWDRAttr(VI_PIPE /*ViPipe*/, ISP_WDR_FS_ATTR_S* /*pstFSWDRAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetDRCAttr(VI_PIPE /*ViPipe*/, const ISP_DRC_ATTR_S* /*pstDRC*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetDRCAttr(VI_PIPE /*ViPipe*/, ISP_DRC_ATTR_S* /*pstDRC*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetMeshShadingAttr(VI_PIPE /*ViPipe*/, const ISP_SHADING_ATTR_S* /*pstShadingAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetMeshShadingAttr(VI_PIPE /*ViPipe*/, ISP_SHADING_ATTR_S* /*pstShadingAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetPreGammaAttr(VI_PIPE /*ViPipe*/, const ISP_PREGAMMA_ATTR_S* /*pstPreGammaAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetPreGammaAttr(VI_PIPE /*ViPipe*/, ISP_PREGAMMA_ATTR_S* /*pstPreGammaAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetGammaAttr(VI_PIPE /*ViPipe*/, const ISP_GAMMA_ATTR_S* /*pstGammaAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetGammaAttr(VI_PIPE /*ViPipe*/, ISP_GAMMA_ATTR_S* /*pstGammaAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetDehazeAttr(VI_PIPE /*ViPipe*/, const ISP_DEHAZE_ATTR_S* /*pstDehazeAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetDehazeAttr(VI_PIPE /*ViPipe*/, ISP_DEHAZE_ATTR_S* /*pstDehazeAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetNRAttr(VI_PIPE /*ViPipe*/, const ISP_NR_ATTR_S* /*pstNRAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetNRAttr(VI_PIPE /*ViPipe*/, ISP_NR_ATTR_S* /*pstNRAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetCSCAttr(VI_PIPE /*ViPipe*/, const ISP_CSC_ATTR_S* /*pstCSCAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetCSCAttr(VI_PIPE /*ViPipe*/, ISP_CSC_ATTR_S* /*pstCSCAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetLDCIAttr(VI_PIPE /*ViPipe*/, const ISP_LDCI_ATTR_S* /*pstLDCIAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetLDCIAttr(VI_PIPE /*ViPipe*/, ISP_LDCI_ATTR_S* /*pstLDCIAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetGlobalCacAttr(VI_PIPE /*ViPipe*/, const ISP_GLOBAL_CAC_ATTR_S* /*pstGlobalCacAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetGlobalCacAttr(VI_PIPE /*ViPipe*/, ISP_GLOBAL_CAC_ATTR_S* /*pstGlobalCacAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetLocalCacAttr(VI_PIPE /*ViPipe*/, const ISP_LOCAL_CAC_ATTR_S* /*pstLocalCacAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetLocalCacAttr(VI_PIPE /*ViPipe*/, ISP_LOCAL_CAC_ATTR_S* /*pstLocalCacAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetDPDynamicAttr(VI_PIPE /*ViPipe*/, const ISP_DP_DYNAMIC_ATTR_S* /*pstDPDynamicAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetDPDynamicAttr(VI_PIPE /*ViPipe*/, ISP_DP_DYNAMIC_ATTR_S* /*pstDPDynamicAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetBlackLevelAttr(VI_PIPE /*ViPipe*/, const ISP_BLACK_LEVEL_S* /*pstBlackLevel*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetBlackLevelAttr(VI_PIPE /*ViPipe*/, ISP_BLACK_LEVEL_S* /*pstBlackLevel*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetAntiFalseColorAttr(VI_PIPE /*ViPipe*/, const ISP_ANTIFALSECOLOR_ATTR_S* /*pstAntiFalseColor*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetAntiFalseColorAttr(VI_PIPE /*ViPipe*/, ISP_ANTIFALSECOLOR_ATTR_S* /*pstAntiFalseColor*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetFPNAttr(VI_PIPE /*ViPipe*/, const ISP_FPN_ATTR_S* /*pstFPNAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetFPNAttr(VI_PIPE /*ViPipe*/, ISP_FPN_ATTR_S* /*pstFPNAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_FPNCalibrate(VI_PIPE /*ViPipe*/, ISP_FPN_CALIBRATE_ATTR_S* /*pstCalibrateAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetDCFInfo(VI_PIPE /*ViPipe*/, const ISP_DCF_INFO_S* /*pstIspDCF*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetDCFInfo(VI_PIPE /*ViPipe*/, ISP_DCF_INFO_S* /*pstIspDCF*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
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
