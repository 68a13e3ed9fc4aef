/* Image signal processor operations. */
#ifndef MPI_ISP_H
#define MPI_ISP_H

#include "hi_comm_isp.h"
#include "hi_comm_3a.h"

/* Brings up, runs and tunes the image signal processor of one pipe. The lifecycle calls prepare
   the pipe and then hand a thread to Run, while the remaining calls exchange whole attribute
   structures for exposure, white balance, colour, tone, noise and lens correction. Calls are tied
   together by ViPipe alone, so the same number has to be used from MemInit through Exit. Query
   calls and getters fill a structure the caller provides, and setters take theirs as const. */
HI_EXTERN_C_BEGIN

/* Order the chip requires: sensor registered, AE/AWB registered, MemInit, SetPubAttr, Init, Run.
   Run blocks until Exit. Control parameters may be set before MemInit. */
HI_S32 HI_MPI_ISP_MemInit(VI_PIPE ViPipe);
/* Comes after SetPubAttr, although that is declared further down; the declaration order here is
   not the call order. */
HI_S32 HI_MPI_ISP_Init(VI_PIPE ViPipe);
/* Needs a thread of its own, because the caller does not get control back while the pipe is
   running. */
HI_S32 HI_MPI_ISP_Run(VI_PIPE ViPipe);
/* Has to be called from a thread other than the one inside Run. Join that thread after this call,
   since joining it first would wait for a return that only Exit brings about. */
HI_S32 HI_MPI_ISP_Exit(VI_PIPE ViPipe);
/* Belongs between MemInit and Init in the start sequence. */
HI_S32 HI_MPI_ISP_SetPubAttr(VI_PIPE ViPipe, const ISP_PUB_ATTR_S* pstPubAttr);
HI_S32 HI_MPI_ISP_GetPubAttr(VI_PIPE ViPipe, ISP_PUB_ATTR_S* pstPubAttr);
/* Exempt from the start order: this may be called before MemInit, unlike SetPubAttr. */
HI_S32 HI_MPI_ISP_SetCtrlParam(VI_PIPE ViPipe, const ISP_CTRL_PARAM_S* pstIspCtrlParam);
HI_S32 HI_MPI_ISP_GetCtrlParam(VI_PIPE ViPipe, ISP_CTRL_PARAM_S* pstIspCtrlParam);
/* Reports state only; there is no matching setter, so a value read here cannot be written back
   through this structure. */
HI_S32 HI_MPI_ISP_QueryInnerStateInfo(VI_PIPE ViPipe, ISP_INNER_STATE_INFO_S* pstInnerStateInfo);

/* The structure is passed whole, with no mask saying which fields to apply. To change one field,
   read the current attributes with the getter, edit that field and set the result. */
HI_S32 HI_MPI_ISP_SetExposureAttr(VI_PIPE ViPipe, const ISP_EXPOSURE_ATTR_S* pstExpAttr);
HI_S32 HI_MPI_ISP_GetExposureAttr(VI_PIPE ViPipe, ISP_EXPOSURE_ATTR_S* pstExpAttr);
/* Read-only like the inner state query: it uses ISP_EXP_INFO_S, separate from the attributes that
   steer exposure. */
HI_S32 HI_MPI_ISP_QueryExposureInfo(VI_PIPE ViPipe, ISP_EXP_INFO_S* pstExpInfo);
/* Kept in its own structure, so changing the general exposure attributes and changing these are
   two separate calls. */
HI_S32 HI_MPI_ISP_SetWDRExposureAttr(VI_PIPE ViPipe, const ISP_WDR_EXPOSURE_ATTR_S* pstWDRExpAttr);
HI_S32 HI_MPI_ISP_GetWDRExposureAttr(VI_PIPE ViPipe, ISP_WDR_EXPOSURE_ATTR_S* pstWDRExpAttr);
/* The plain route and the Ex route use different structure types. Pair each getter with the setter
   of the same form, because a route read as ISP_AE_ROUTE_S cannot be given to the Ex setter. */
HI_S32 HI_MPI_ISP_SetAERouteAttr(VI_PIPE ViPipe, const ISP_AE_ROUTE_S* pstAERouteAttr);
HI_S32 HI_MPI_ISP_GetAERouteAttr(VI_PIPE ViPipe, ISP_AE_ROUTE_S* pstAERouteAttr);
HI_S32 HI_MPI_ISP_SetAERouteAttrEx(VI_PIPE ViPipe, const ISP_AE_ROUTE_EX_S* pstAERouteAttrEx);
HI_S32 HI_MPI_ISP_GetAERouteAttrEx(VI_PIPE ViPipe, ISP_AE_ROUTE_EX_S* pstAERouteAttrEx);
/* Takes the same type as SetAERouteAttr, so the compiler will not notice if the two setters are
   mixed up. */
HI_S32 HI_MPI_ISP_SetAERouteSFAttr(VI_PIPE ViPipe, const ISP_AE_ROUTE_S* pstAERouteSFAttr);
HI_S32 HI_MPI_ISP_GetAERouteSFAttr(VI_PIPE ViPipe, ISP_AE_ROUTE_S* pstAERouteSFAttr);
HI_S32 HI_MPI_ISP_SetAERouteSFAttrEx(VI_PIPE ViPipe, const ISP_AE_ROUTE_EX_S* pstAERouteSFAttrEx);
HI_S32 HI_MPI_ISP_GetAERouteSFAttrEx(VI_PIPE ViPipe, ISP_AE_ROUTE_EX_S* pstAERouteSFAttrEx);
HI_S32 HI_MPI_ISP_SetSmartExposureAttr(VI_PIPE ViPipe, const ISP_SMART_EXPOSURE_ATTR_S* pstSmartExpAttr);
HI_S32 HI_MPI_ISP_GetSmartExposureAttr(VI_PIPE ViPipe, ISP_SMART_EXPOSURE_ATTR_S* pstSmartExpAttr);
HI_S32 HI_MPI_ISP_GetSmartInfo(VI_PIPE ViPipe, ISP_SMART_INFO_S* pstSmartInfo);
/* Accepts the same structure that GetSmartInfo fills, so the information can be supplied by the
   caller as well as read. */
HI_S32 HI_MPI_ISP_SetSmartInfo(VI_PIPE ViPipe, const ISP_SMART_INFO_S* pstSmartInfo);

HI_S32 HI_MPI_ISP_SetIspSharpenAttr(VI_PIPE ViPipe, const ISP_SHARPEN_ATTR_S* pstIspShpAttr);
HI_S32 HI_MPI_ISP_GetIspSharpenAttr(VI_PIPE ViPipe, ISP_SHARPEN_ATTR_S* pstIspShpAttr);

HI_S32 HI_MPI_ISP_SetWBAttr(VI_PIPE ViPipe, const ISP_WB_ATTR_S* pstWBAttr);
HI_S32 HI_MPI_ISP_GetWBAttr(VI_PIPE ViPipe, ISP_WB_ATTR_S* pstWBAttr);
/* Uses a structure separate from ISP_WB_ATTR_S; a full save and restore of white balance needs
   both pairs. */
HI_S32 HI_MPI_ISP_SetAWBAttrEx(VI_PIPE ViPipe, const ISP_AWB_ATTR_EX_S* pstAWBAttrEx);
HI_S32 HI_MPI_ISP_GetAWBAttrEx(VI_PIPE ViPipe, ISP_AWB_ATTR_EX_S* pstAWBAttrEx);
HI_S32 HI_MPI_ISP_SetStatisticsConfig(VI_PIPE ViPipe, const ISP_STATISTICS_CFG_S* pstStatCfg);
HI_S32 HI_MPI_ISP_GetStatisticsConfig(VI_PIPE ViPipe, ISP_STATISTICS_CFG_S* pstStatCfg);
HI_S32 HI_MPI_ISP_SetSaturationAttr(VI_PIPE ViPipe, const ISP_SATURATION_ATTR_S* pstSatAttr);
HI_S32 HI_MPI_ISP_GetSaturationAttr(VI_PIPE ViPipe, ISP_SATURATION_ATTR_S* pstSatAttr);
HI_S32 HI_MPI_ISP_SetCCMAttr(VI_PIPE ViPipe, const ISP_COLORMATRIX_ATTR_S* pstCCMAttr);
HI_S32 HI_MPI_ISP_GetCCMAttr(VI_PIPE ViPipe, ISP_COLORMATRIX_ATTR_S* pstCCMAttr);
HI_S32 HI_MPI_ISP_SetCAAttr(VI_PIPE ViPipe, const ISP_CA_ATTR_S* pstCAAttr);
HI_S32 HI_MPI_ISP_GetCAAttr(VI_PIPE ViPipe, ISP_CA_ATTR_S* pstCAAttr);
HI_S32 HI_MPI_ISP_SetCrosstalkAttr(VI_PIPE ViPipe, const ISP_CR_ATTR_S* pstCRAttr);
HI_S32 HI_MPI_ISP_GetCrosstalkAttr(VI_PIPE ViPipe, ISP_CR_ATTR_S* pstCRAttr);
HI_S32 HI_MPI_ISP_SetFSWDRAttr(VI_PIPE ViPipe, const ISP_WDR_FS_ATTR_S* pstFSWDRAttr);
HI_S32 HI_MPI_ISP_GetFSWDRAttr(VI_PIPE ViPipe, ISP_WDR_FS_ATTR_S* pstFSWDRAttr);
HI_S32 HI_MPI_ISP_SetDRCAttr(VI_PIPE ViPipe, const ISP_DRC_ATTR_S* pstDRC);
HI_S32 HI_MPI_ISP_GetDRCAttr(VI_PIPE ViPipe, ISP_DRC_ATTR_S* pstDRC);
HI_S32 HI_MPI_ISP_SetMeshShadingAttr(VI_PIPE ViPipe, const ISP_SHADING_ATTR_S* pstShadingAttr);
HI_S32 HI_MPI_ISP_GetMeshShadingAttr(VI_PIPE ViPipe, ISP_SHADING_ATTR_S* pstShadingAttr);
HI_S32 HI_MPI_ISP_SetPreGammaAttr(VI_PIPE ViPipe, const ISP_PREGAMMA_ATTR_S* pstPreGammaAttr);
HI_S32 HI_MPI_ISP_GetPreGammaAttr(VI_PIPE ViPipe, ISP_PREGAMMA_ATTR_S* pstPreGammaAttr);
HI_S32 HI_MPI_ISP_SetGammaAttr(VI_PIPE ViPipe, const ISP_GAMMA_ATTR_S* pstGammaAttr);
HI_S32 HI_MPI_ISP_GetGammaAttr(VI_PIPE ViPipe, ISP_GAMMA_ATTR_S* pstGammaAttr);
HI_S32 HI_MPI_ISP_SetDehazeAttr(VI_PIPE ViPipe, const ISP_DEHAZE_ATTR_S* pstDehazeAttr);
HI_S32 HI_MPI_ISP_GetDehazeAttr(VI_PIPE ViPipe, ISP_DEHAZE_ATTR_S* pstDehazeAttr);
HI_S32 HI_MPI_ISP_SetNRAttr(VI_PIPE ViPipe, const ISP_NR_ATTR_S* pstNRAttr);
HI_S32 HI_MPI_ISP_GetNRAttr(VI_PIPE ViPipe, ISP_NR_ATTR_S* pstNRAttr);
HI_S32 HI_MPI_ISP_SetCSCAttr(VI_PIPE ViPipe, const ISP_CSC_ATTR_S* pstCSCAttr);
HI_S32 HI_MPI_ISP_GetCSCAttr(VI_PIPE ViPipe, ISP_CSC_ATTR_S* pstCSCAttr);
HI_S32 HI_MPI_ISP_SetLDCIAttr(VI_PIPE ViPipe, const ISP_LDCI_ATTR_S* pstLDCIAttr);
HI_S32 HI_MPI_ISP_GetLDCIAttr(VI_PIPE ViPipe, ISP_LDCI_ATTR_S* pstLDCIAttr);
HI_S32 HI_MPI_ISP_SetGlobalCacAttr(VI_PIPE ViPipe, const ISP_GLOBAL_CAC_ATTR_S* pstGlobalCacAttr);
HI_S32 HI_MPI_ISP_GetGlobalCacAttr(VI_PIPE ViPipe, ISP_GLOBAL_CAC_ATTR_S* pstGlobalCacAttr);
HI_S32 HI_MPI_ISP_SetLocalCacAttr(VI_PIPE ViPipe, const ISP_LOCAL_CAC_ATTR_S* pstLocalCacAttr);
HI_S32 HI_MPI_ISP_GetLocalCacAttr(VI_PIPE ViPipe, ISP_LOCAL_CAC_ATTR_S* pstLocalCacAttr);
HI_S32 HI_MPI_ISP_SetDPDynamicAttr(VI_PIPE ViPipe, const ISP_DP_DYNAMIC_ATTR_S* pstDPDynamicAttr);
HI_S32 HI_MPI_ISP_GetDPDynamicAttr(VI_PIPE ViPipe, ISP_DP_DYNAMIC_ATTR_S* pstDPDynamicAttr);
HI_S32 HI_MPI_ISP_SetBlackLevelAttr(VI_PIPE ViPipe, const ISP_BLACK_LEVEL_S* pstBlackLevel);
HI_S32 HI_MPI_ISP_GetBlackLevelAttr(VI_PIPE ViPipe, ISP_BLACK_LEVEL_S* pstBlackLevel);
HI_S32 HI_MPI_ISP_SetAntiFalseColorAttr(VI_PIPE ViPipe, const ISP_ANTIFALSECOLOR_ATTR_S* pstAntiFalseColor);
HI_S32 HI_MPI_ISP_GetAntiFalseColorAttr(VI_PIPE ViPipe, ISP_ANTIFALSECOLOR_ATTR_S* pstAntiFalseColor);
/* The colour look-up table is not on this chip: both answer HI_ERR_ISP_NOT_SUPPORT. */
HI_S32 HI_MPI_ISP_SetClutAttr(VI_PIPE ViPipe, const ISP_CLUT_ATTR_S* pstClutAttr);
/* A caller that copies every attribute block must expect this answer and not treat it as a failure
   of the pipe. */
HI_S32 HI_MPI_ISP_GetClutAttr(VI_PIPE ViPipe, ISP_CLUT_ATTR_S* pstClutAttr);

HI_S32 HI_MPI_ISP_SetFPNAttr(VI_PIPE ViPipe, const ISP_FPN_ATTR_S* pstFPNAttr);
HI_S32 HI_MPI_ISP_GetFPNAttr(VI_PIPE ViPipe, ISP_FPN_ATTR_S* pstFPNAttr);
/* The argument is not const, so the call can write into it. Its type also differs from
   ISP_FPN_ATTR_S, so a calibration result cannot be passed to SetFPNAttr as it stands. */
HI_S32 HI_MPI_ISP_FPNCalibrate(VI_PIPE ViPipe, ISP_FPN_CALIBRATE_ATTR_S* pstCalibrateAttr);
HI_S32 HI_MPI_ISP_SetDCFInfo(VI_PIPE ViPipe, const ISP_DCF_INFO_S* pstIspDCF);
HI_S32 HI_MPI_ISP_GetDCFInfo(VI_PIPE ViPipe, ISP_DCF_INFO_S* pstIspDCF);

HI_EXTERN_C_END

#endif
