/* Operations this emulation does not carry out: each answers its module's not-supported code. */
#include "hi_platform.h"

extern "C" {
HI_S32 HI_MPI_AE_Register(VI_PIPE /*ViPipe*/, ALG_LIB_S* /*pstAeLib*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AE_UnRegister(VI_PIPE /*ViPipe*/, ALG_LIB_S* /*pstAeLib*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AWB_Register(VI_PIPE /*ViPipe*/, ALG_LIB_S* /*pstAwbLib*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_AWB_UnRegister(VI_PIPE /*ViPipe*/, ALG_LIB_S* /*pstAwbLib*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_MemInit(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_Init(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_Run(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_Exit(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetPubAttr(VI_PIPE /*ViPipe*/, const ISP_PUB_ATTR_S* /*pstPubAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetPubAttr(VI_PIPE /*ViPipe*/, ISP_PUB_ATTR_S* /*pstPubAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetCtrlParam(VI_PIPE /*ViPipe*/, const ISP_CTRL_PARAM_S* /*pstIspCtrlParam*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetCtrlParam(VI_PIPE /*ViPipe*/, ISP_CTRL_PARAM_S* /*pstIspCtrlParam*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_QueryInnerStateInfo(VI_PIPE /*ViPipe*/, ISP_INNER_STATE_INFO_S* /*pstInnerStateInfo*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetExposureAttr(VI_PIPE /*ViPipe*/, const ISP_EXPOSURE_ATTR_S* /*pstExpAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetExposureAttr(VI_PIPE /*ViPipe*/, ISP_EXPOSURE_ATTR_S* /*pstExpAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_QueryExposureInfo(VI_PIPE /*ViPipe*/, ISP_EXP_INFO_S* /*pstExpInfo*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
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
HI_S32 HI_MPI_ISP_SetIspSharpenAttr(VI_PIPE /*ViPipe*/, const ISP_SHARPEN_ATTR_S* /*pstIspShpAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetIspSharpenAttr(VI_PIPE /*ViPipe*/, ISP_SHARPEN_ATTR_S* /*pstIspShpAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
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
HI_S32 HI_MPI_ISP_SetClutAttr(VI_PIPE /*ViPipe*/, const ISP_CLUT_ATTR_S* /*pstClutAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetClutAttr(VI_PIPE /*ViPipe*/, ISP_CLUT_ATTR_S* /*pstClutAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetFPNAttr(VI_PIPE /*ViPipe*/, const ISP_FPN_ATTR_S* /*pstFPNAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetFPNAttr(VI_PIPE /*ViPipe*/, ISP_FPN_ATTR_S* /*pstFPNAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_FPNCalibrate(VI_PIPE /*ViPipe*/, ISP_FPN_CALIBRATE_ATTR_S* /*pstCalibrateAttr*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_SetDCFInfo(VI_PIPE /*ViPipe*/, const ISP_DCF_INFO_S* /*pstIspDCF*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_ISP_GetDCFInfo(VI_PIPE /*ViPipe*/, ISP_DCF_INFO_S* /*pstIspDCF*/) { return HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_Create(RGN_HANDLE /*Handle*/, const RGN_ATTR_S* /*pstRegion*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_Destroy(RGN_HANDLE /*Handle*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_GetAttr(RGN_HANDLE /*Handle*/, RGN_ATTR_S* /*pstRegion*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_SetAttr(RGN_HANDLE /*Handle*/, const RGN_ATTR_S* /*pstRegion*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_SetBitMap(RGN_HANDLE /*Handle*/, const BITMAP_S* /*pstBitmap*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_AttachToChn(RGN_HANDLE /*Handle*/, const MPP_CHN_S* /*pstChn*/, const RGN_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_DetachFromChn(RGN_HANDLE /*Handle*/, const MPP_CHN_S* /*pstChn*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_SetDisplayAttr(RGN_HANDLE /*Handle*/, const MPP_CHN_S* /*pstChn*/, const RGN_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_GetDisplayAttr(RGN_HANDLE /*Handle*/, const MPP_CHN_S* /*pstChn*/, RGN_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_GetCanvasInfo(RGN_HANDLE /*Handle*/, RGN_CANVAS_INFO_S* /*pstCanvasInfo*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_RGN_UpdateCanvas(RGN_HANDLE /*Handle*/) { return HI_DEF_ERR(HI_ID_RGN, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_Init(HI_VOID) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_Exit(HI_VOID) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_SetConfig(const MPP_SYS_CONFIG_S* /*pstSysConfig*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_GetConfig(MPP_SYS_CONFIG_S* /*pstSysConfig*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_GetVersion(MPP_VERSION_S* /*pstVersion*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_GetChipId(HI_U32* /*pu32ChipId*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_Bind(const MPP_CHN_S* /*pstSrcChn*/, const MPP_CHN_S* /*pstDestChn*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_UnBind(const MPP_CHN_S* /*pstSrcChn*/, const MPP_CHN_S* /*pstDestChn*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_GetBindbyDest(const MPP_CHN_S* /*pstDestChn*/, MPP_CHN_S* /*pstSrcChn*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_GetBindbySrc(const MPP_CHN_S* /*pstSrcChn*/, MPP_BIND_DEST_S* /*pstBindDest*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_SetVIVPSSMode(const VI_VPSS_MODE_S* /*pstVIVPSSMode*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_GetVIVPSSMode(VI_VPSS_MODE_S* /*pstVIVPSSMode*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_SetMemConfig(const MPP_CHN_S* /*pstMppChn*/, const HI_CHAR* /*pcMmzName*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_GetMemConfig(const MPP_CHN_S* /*pstMppChn*/, HI_CHAR* /*pcMmzName*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_MmzAlloc(HI_U64* /*pu64PhyAddr*/, HI_VOID** /*ppVirAddr*/, const HI_CHAR* /*pstrMmb*/, const HI_CHAR* /*pstrZone*/, HI_U32 /*u32Len*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_MmzAlloc_Cached(HI_U64* /*pu64PhyAddr*/, HI_VOID** /*ppVirAddr*/, const HI_CHAR* /*pstrMmb*/, const HI_CHAR* /*pstrZone*/, HI_U32 /*u32Len*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_MmzFree(HI_U64 /*u64PhyAddr*/, HI_VOID* /*pVirAddr*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_MmzFlushCache(HI_U64 /*u64PhyAddr*/, HI_VOID* /*pVirAddr*/, HI_U32 /*u32Size*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_VOID* HI_MPI_SYS_Mmap(HI_U64 /*u64PhyAddr*/, HI_U32 /*u32Size*/) { return nullptr; }
HI_VOID* HI_MPI_SYS_MmapCache(HI_U64 /*u64PhyAddr*/, HI_U32 /*u32Size*/) { return nullptr; }
HI_S32 HI_MPI_SYS_Munmap(HI_VOID* /*pVirAddr*/, HI_U32 /*u32Size*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_SYS_GetCurPTS(HI_U64* /*pu64CurPTS*/) { return HI_DEF_ERR(HI_ID_SYS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_SetConfig(const VB_CONFIG_S* /*pstVbConfig*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_GetConfig(VB_CONFIG_S* /*pstVbConfig*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_SetConf(const VB_CONFIG_S* /*pstVbConfig*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_Init(HI_VOID) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_Exit(HI_VOID) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_SetSupplementConfig(const VB_SUPPLEMENT_CONFIG_S* /*pstSupplementConfig*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_GetSupplementConfig(VB_SUPPLEMENT_CONFIG_S* /*pstSupplementConfig*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_SetSupplementConf(const VB_SUPPLEMENT_CONFIG_S* /*pstSupplementConfig*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_SetModPoolConfig(VB_UID_E /*enVbUid*/, const VB_CONFIG_S* /*pstVbConfig*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_InitModCommPool(VB_UID_E /*enVbUid*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_ExitModCommPool(VB_UID_E /*enVbUid*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
VB_POOL HI_MPI_VB_CreatePool(VB_POOL_CONFIG_S* /*pstVbPoolCfg*/) { return (VB_POOL)-1; }
HI_S32 HI_MPI_VB_DestroyPool(VB_POOL /*Pool*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
VB_BLK HI_MPI_VB_GetBlock(VB_POOL /*Pool*/, HI_U64 /*u64BlkSize*/, const HI_CHAR* /*pcMmzName*/) { return (VB_BLK)-1; }
HI_S32 HI_MPI_VB_ReleaseBlock(VB_BLK /*Block*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
VB_BLK HI_MPI_VB_PhysAddr2Handle(HI_U64 /*u64PhyAddr*/) { return (VB_BLK)-1; }
HI_U64 HI_MPI_VB_Handle2PhysAddr(VB_BLK /*Block*/) { return 0; }
VB_POOL HI_MPI_VB_Handle2PoolId(VB_BLK /*Block*/) { return (VB_POOL)-1; }
HI_S32 HI_MPI_VB_InquireUserCnt(VB_BLK /*Block*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_MmapPool(VB_POOL /*Pool*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_MunmapPool(VB_POOL /*Pool*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VB_GetBlockVirAddr(VB_POOL /*Pool*/, HI_U64 /*u64PhyAddr*/, HI_VOID** /*ppVirAddr*/) { return HI_DEF_ERR(HI_ID_VB, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_CreateChn(VENC_CHN /*VeChn*/, const VENC_CHN_ATTR_S* /*pstAttr*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_DestroyChn(VENC_CHN /*VeChn*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_ResetChn(VENC_CHN /*VeChn*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_StartRecvFrame(VENC_CHN /*VeChn*/, const VENC_RECV_PIC_PARAM_S* /*pstRecvParam*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_StartRecvPic(VENC_CHN /*VeChn*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_StopRecvFrame(VENC_CHN /*VeChn*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_StopRecvPic(VENC_CHN /*VeChn*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_QueryStatus(VENC_CHN /*VeChn*/, VENC_CHN_STATUS_S* /*pstStatus*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_SetChnAttr(VENC_CHN /*VeChn*/, const VENC_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_GetChnAttr(VENC_CHN /*VeChn*/, VENC_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_GetStream(VENC_CHN /*VeChn*/, VENC_STREAM_S* /*pstStream*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_ReleaseStream(VENC_CHN /*VeChn*/, VENC_STREAM_S* /*pstStream*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_GetStreamBufInfo(VENC_CHN /*VeChn*/, VENC_STREAM_BUF_INFO_S* /*pstStreamBufInfo*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_SendFrame(VENC_CHN /*VeChn*/, const VIDEO_FRAME_INFO_S* /*pstFrame*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_SendFrameEx(VENC_CHN /*VeChn*/, const USER_FRAME_INFO_S* /*pstFrame*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_RequestIDR(VENC_CHN /*VeChn*/, HI_BOOL /*bInstant*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_GetFd(VENC_CHN /*VeChn*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_CloseFd(VENC_CHN /*VeChn*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_SetRcParam(VENC_CHN /*VeChn*/, const VENC_RC_PARAM_S* /*pstRcParam*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_GetRcParam(VENC_CHN /*VeChn*/, VENC_RC_PARAM_S* /*pstRcParam*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_SetChnParam(VENC_CHN /*VeChn*/, const VENC_CHN_PARAM_S* /*pstChnParam*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_GetChnParam(VENC_CHN /*VeChn*/, VENC_CHN_PARAM_S* /*pstChnParam*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_SetJpegParam(VENC_CHN /*VeChn*/, const VENC_JPEG_PARAM_S* /*pstJpegParam*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VENC_GetJpegParam(VENC_CHN /*VeChn*/, VENC_JPEG_PARAM_S* /*pstJpegParam*/) { return HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetDevAttr(VI_DEV /*ViDev*/, const VI_DEV_ATTR_S* /*pstDevAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetDevAttr(VI_DEV /*ViDev*/, VI_DEV_ATTR_S* /*pstDevAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_EnableDev(VI_DEV /*ViDev*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_DisableDev(VI_DEV /*ViDev*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetDevBindPipe(VI_DEV /*ViDev*/, const VI_DEV_BIND_PIPE_S* /*pstDevBindPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetDevBindPipe(VI_DEV /*ViDev*/, VI_DEV_BIND_PIPE_S* /*pstDevBindPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_CreatePipe(VI_PIPE /*ViPipe*/, const VI_PIPE_ATTR_S* /*pstPipeAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_DestroyPipe(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetPipeAttr(VI_PIPE /*ViPipe*/, const VI_PIPE_ATTR_S* /*pstPipeAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetPipeAttr(VI_PIPE /*ViPipe*/, VI_PIPE_ATTR_S* /*pstPipeAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_StartPipe(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_StopPipe(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetPipeVCNumber(VI_PIPE /*ViPipe*/, HI_U32 /*u32VCNumber*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetPipeDumpAttr(VI_PIPE /*ViPipe*/, const VI_DUMP_ATTR_S* /*pstDumpAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetPipeDumpAttr(VI_PIPE /*ViPipe*/, VI_DUMP_ATTR_S* /*pstDumpAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetPipeFrameSource(VI_PIPE /*ViPipe*/, VI_PIPE_FRAME_SOURCE_E /*enSource*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetPipeFrame(VI_PIPE /*ViPipe*/, VIDEO_FRAME_INFO_S* /*pstVideoFrame*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_ReleasePipeFrame(VI_PIPE /*ViPipe*/, const VIDEO_FRAME_INFO_S* /*pstVideoFrame*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetPipeCmpParam(VI_PIPE /*ViPipe*/, VI_CMP_PARAM_S* /*pCmpParam*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetUserPic(VI_PIPE /*ViPipe*/, const VI_USERPIC_ATTR_S* /*pstUsrPic*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_EnableUserPic(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_DisableUserPic(VI_PIPE /*ViPipe*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_SetChnAttr(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/, const VI_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetChnAttr(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/, VI_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_EnableChn(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_DisableChn(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_GetChnFrame(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/, VIDEO_FRAME_INFO_S* /*pstFrameInfo*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VI_ReleaseChnFrame(VI_PIPE /*ViPipe*/, VI_CHN /*ViChn*/, const VIDEO_FRAME_INFO_S* /*pstFrameInfo*/) { return HI_DEF_ERR(HI_ID_VI, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_Enable(VO_DEV /*VoDev*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_Disable(VO_DEV /*VoDev*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_SetPubAttr(VO_DEV /*VoDev*/, const VO_PUB_ATTR_S* /*pstPubAttr*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_EnableVideoLayer(VO_LAYER /*VoLayer*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_DisableVideoLayer(VO_LAYER /*VoLayer*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_EnableChn(VO_LAYER /*VoLayer*/, VO_CHN /*VoChn*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_DisableChn(VO_LAYER /*VoLayer*/, VO_CHN /*VoChn*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_SetDisplayBufLen(VO_LAYER /*VoLayer*/, HI_U32 /*u32BufLen*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VO_SetVideoLayerPartitionMode(VO_LAYER /*VoLayer*/, VO_PART_MODE_E /*enPartMode*/) { return HI_DEF_ERR(HI_ID_VO, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_CreateGrp(VPSS_GRP /*VpssGrp*/, const VPSS_GRP_ATTR_S* /*pstGrpAttr*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_DestroyGrp(VPSS_GRP /*VpssGrp*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_StartGrp(VPSS_GRP /*VpssGrp*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_StopGrp(VPSS_GRP /*VpssGrp*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_ResetGrp(VPSS_GRP /*VpssGrp*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_GetGrpAttr(VPSS_GRP /*VpssGrp*/, VPSS_GRP_ATTR_S* /*pstGrpAttr*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_SetGrpAttr(VPSS_GRP /*VpssGrp*/, const VPSS_GRP_ATTR_S* /*pstGrpAttr*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_SetGrpNRXParam(VPSS_GRP /*VpssGrp*/, const VPSS_GRP_NRX_PARAM_S* /*pstNRXParam*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_GetGrpNRXParam(VPSS_GRP /*VpssGrp*/, VPSS_GRP_NRX_PARAM_S* /*pstNRXParam*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_SendFrame(VPSS_GRP /*VpssGrp*/, VI_PIPE /*VpssGrpPipe*/, const VIDEO_FRAME_INFO_S* /*pstVideoFrame*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_SetChnAttr(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/, const VPSS_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_GetChnAttr(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/, VPSS_CHN_ATTR_S* /*pstChnAttr*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_EnableChn(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_DisableChn(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_GetChnFrame(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/, VIDEO_FRAME_INFO_S* /*pstVideoFrame*/, HI_S32 /*s32MilliSec*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_ReleaseChnFrame(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/, const VIDEO_FRAME_INFO_S* /*pstVideoFrame*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_SetChnBufWrapAttr(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/, const VPSS_CHN_BUF_WRAP_S* /*pstVpssChnBufWrap*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_GetChnBufWrapAttr(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/, VPSS_CHN_BUF_WRAP_S* /*pstVpssChnBufWrap*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
HI_S32 HI_MPI_VPSS_TriggerSnapFrame(VPSS_GRP /*VpssGrp*/, VPSS_CHN /*VpssChn*/, HI_U32 /*u32FrameCnt*/) { return HI_DEF_ERR(HI_ID_VPSS, EN_ERR_NOT_SUPPORT); }
}

/* Filled in by the sensor driver. */
ISP_SNS_OBJ_S stSnsImx307_2l_Obj = {};
