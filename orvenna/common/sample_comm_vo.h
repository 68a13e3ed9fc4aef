// Video-output helpers of the media sample layer: device, video layer and channel, and the
// interface-sync table. The panel has no display; the IVE sample pipeline uses these.
#pragma once

#include <cstdint>

#include "hi_platform.h"

typedef struct {
    VO_DEV VoDev;
    HI_U32 enVoIntfType;
    HI_U32 enIntfSync;
    HI_U32 u32Reserved;  // not used here
    HI_U32 u32BgColor;
    PIXEL_FORMAT_E enPixFormat;
    RECT_S stDispRect;
    SIZE_S stImageSize;
    VO_PART_MODE_E enVoPartMode;
    HI_U32 u32DisBufLen;
    DYNAMIC_RANGE_E enDstDynamicRange;
} SAMPLE_VO_CONFIG_S;

typedef struct {
    VO_LAYER VoLayer;
    HI_U32 enIntfSync;
    RECT_S stDispRect;
    SIZE_S stImageSize;
    PIXEL_FORMAT_E enPixFormat;
    HI_U32 u32DisBufLen;
    DYNAMIC_RANGE_E enDstDynamicRange;
    HI_U32 u32FrameRate;  // sync code 47 (user timing): the caller's rate and size are used
} SAMPLE_VO_LAYER_CONFIG_S;

constexpr HI_U32 VO_OUTPUT_USER = 47;

HI_S32 SAMPLE_COMM_VO_GetWH(HI_U32 enIntfSync, HI_U32 *pu32W, HI_U32 *pu32H, HI_U32 *pu32Frm);
HI_S32 SAMPLE_COMM_VO_StartDev(VO_DEV VoDev, const VO_PUB_ATTR_S *pstPubAttr);
HI_S32 SAMPLE_COMM_VO_StopDev(VO_DEV VoDev);
HI_S32 SAMPLE_COMM_VO_StartLayer(VO_LAYER VoLayer, const VO_VIDEO_LAYER_ATTR_S *pstLayerAttr);
HI_S32 SAMPLE_COMM_VO_StopLayer(VO_LAYER VoLayer);
HI_S32 SAMPLE_COMM_VO_StartChn(VO_LAYER VoLayer, VO_CHN VoChn);
HI_S32 SAMPLE_COMM_VO_StopChn(VO_LAYER VoLayer, VO_CHN VoChn);
HI_S32 SAMPLE_COMM_VO_GetDefConfig(SAMPLE_VO_CONFIG_S *pstVoConfig);
HI_S32 SAMPLE_COMM_VO_StartVO(const SAMPLE_VO_CONFIG_S *pstVoConfig);
HI_S32 SAMPLE_COMM_VO_StopVO(const SAMPLE_VO_CONFIG_S *pstVoConfig);
HI_S32 SAMPLE_COMM_VO_GetDefLayerConfig(SAMPLE_VO_LAYER_CONFIG_S *pstVoLayerConfig);
HI_S32 SAMPLE_COMM_VO_StartLayerChn(const SAMPLE_VO_LAYER_CONFIG_S *pstVoLayerConfig);
HI_S32 SAMPLE_COMM_VO_StopLayerChn(const SAMPLE_VO_LAYER_CONFIG_S *pstVoLayerConfig);
