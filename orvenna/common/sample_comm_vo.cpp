// Video-output helpers of the media sample layer (see sample_comm_vo.h).
#include "sample_comm_vo.h"

#include <cstdio>

#include "sample_comm_print.h"

namespace {

// Brings the video output up and down in three levels: device, layer, then one channel that covers
// the layer's image. SAMPLE_COMM_VO_StartVO drives all three from one config, while
// SAMPLE_COMM_VO_StartLayerChn leaves the device to its caller. Both turn a sync code into a size
// and frame rate, let the config override the sizes, and stop what they had started when a later
// step fails. Nothing is kept here between calls, so the stop functions need the same device or
// layer number again.
struct SyncSize {
    // frm is in frames per second and ends up in u32DispFrmRt. The codes have gaps (27 and 29 have
    // no row), so a row is found by its code and not by its index.
    HI_U32 code, w, h, frm;
};
// Interface sync codes of the kit's VO_INTF_SYNC_E.
constexpr SyncSize kSyncs[] = {
    {0, 720, 576, 25},    {1, 720, 480, 30},     {2, 1920, 1080, 24},  {3, 1920, 1080, 25},  {4, 1920, 1080, 30},
    {5, 1280, 720, 50},   {6, 1280, 720, 60},    {7, 1920, 1080, 50},  {8, 1920, 1080, 60},  {9, 1920, 1080, 50},
    {10, 1920, 1080, 60}, {11, 720, 576, 50},    {12, 720, 480, 60},   {13, 800, 600, 60},   {14, 1024, 768, 60},
    {15, 1280, 1024, 60}, {16, 1366, 768, 60},   {17, 1440, 900, 60},  {18, 1280, 800, 60},  {19, 1600, 1200, 60},
    {20, 1680, 1050, 60}, {21, 1920, 1200, 60},  {22, 640, 480, 60},   {23, 960, 576, 50},   {24, 960, 480, 60},
    {25, 1920, 2160, 30}, {26, 2560, 1440, 30},  {28, 2560, 1600, 60}, {31, 3840, 2160, 30}, {33, 3840, 2160, 60},
    {39, 320, 240, 60},   {40, 320, 240, 50},    {41, 240, 320, 50},   {42, 240, 320, 60},   {43, 800, 600, 50},
    {44, 720, 1280, 60},  {45, 1080, 1920, 60},  {46, 7680, 4320, 30}, {47, 720, 576, 25},
};

// A display rectangle of exactly this value means "not chosen": the start functions then keep the
// size of the sync code. With code 33 and this rectangle the layer becomes 3840x2160, whereas {0,
// 0, 1280, 720} is taken as given.
bool IsFullHd(const RECT_S &r) { return r.s32X == 0 && r.s32Y == 0 && r.u32Width == 1920 && r.u32Height == 1080; }

}  // namespace

// Scans the table for the code and writes the outputs only on a match, so after HI_FAILURE they
// hold what the caller put there. Code 5 gives 1280, 720 and 50. The three pointers are not
// checked and must not be null.
HI_S32 SAMPLE_COMM_VO_GetWH(HI_U32 enIntfSync, HI_U32 *pu32W, HI_U32 *pu32H, HI_U32 *pu32Frm) {
    for (const SyncSize &s : kSyncs) {
        if (s.code == enIntfSync) {
            *pu32W = s.w;
            *pu32H = s.h;
            *pu32Frm = s.frm;
            return HI_SUCCESS;
        }
    }
    SAMPLE_PRT("vo enIntfSync %d not support!\n", enIntfSync);
    return HI_FAILURE;
}

// The attributes go in before the device is enabled. On failure the driver's own code is only
// printed, and the caller gets the plain HI_FAILURE.
HI_S32 SAMPLE_COMM_VO_StartDev(VO_DEV VoDev, const VO_PUB_ATTR_S *pstPubAttr) {
    HI_S32 s32Ret = HI_MPI_VO_SetPubAttr(VoDev, pstPubAttr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    s32Ret = HI_MPI_VO_Enable(VoDev);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    return s32Ret;
}

HI_S32 SAMPLE_COMM_VO_StopDev(VO_DEV VoDev) {
    HI_S32 s32Ret = HI_MPI_VO_Disable(VoDev);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    return s32Ret;
}

// Works like SAMPLE_COMM_VO_StartDev, one level up. Once it has succeeded, SAMPLE_COMM_VO_StartChn
// can read the attributes back from the layer.
HI_S32 SAMPLE_COMM_VO_StartLayer(VO_LAYER VoLayer, const VO_VIDEO_LAYER_ATTR_S *pstLayerAttr) {
    HI_S32 s32Ret = HI_MPI_VO_SetVideoLayerAttr(VoLayer, pstLayerAttr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    s32Ret = HI_MPI_VO_EnableVideoLayer(VoLayer);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    return s32Ret;
}

HI_S32 SAMPLE_COMM_VO_StopLayer(VO_LAYER VoLayer) {
    HI_S32 s32Ret = HI_MPI_VO_DisableVideoLayer(VoLayer);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    return s32Ret;
}

// Takes no size from the caller: it asks the layer for its image size and makes the channel fill
// it from the top left corner. The layer must therefore have its attributes already.
HI_S32 SAMPLE_COMM_VO_StartChn(VO_LAYER VoLayer, VO_CHN VoChn) {
    VO_VIDEO_LAYER_ATTR_S stLayerAttr;
    HI_S32 s32Ret = HI_MPI_VO_GetVideoLayerAttr(VoLayer, &stLayerAttr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    HI_U32 u32Width = stLayerAttr.stImageSize.u32Width;
    HI_U32 u32Height = stLayerAttr.stImageSize.u32Height;
    printf("u32Width:%d, u32Height:%d\n", u32Width, u32Height);
    VO_CHN_ATTR_S stChnAttr;
    stChnAttr.stRect.s32X = 0;
    stChnAttr.stRect.s32Y = 0;
    // Clearing the lowest bit rounds an odd size down to an even one: 853 becomes 852, while 1366
    // stays as it is.
    stChnAttr.stRect.u32Width = u32Width & ~1u;
    stChnAttr.stRect.u32Height = u32Height & ~1u;
    stChnAttr.u32Priority = 0;
    stChnAttr.bDeflicker = HI_FALSE;
    s32Ret = HI_MPI_VO_SetChnAttr(VoLayer, VoChn, &stChnAttr);
    if (s32Ret != HI_SUCCESS) {
        printf("%s(%d):failed with %#x!\n", __FUNCTION__, __LINE__, s32Ret);
        return HI_FAILURE;
    }
    s32Ret = HI_MPI_VO_EnableChn(VoLayer, VoChn);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VO_StopChn(VO_LAYER VoLayer, VO_CHN VoChn) {
    HI_S32 s32Ret = HI_MPI_VO_DisableChn(VoLayer, VoChn);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", s32Ret);
        return HI_FAILURE;
    }
    return s32Ret;
}

HI_S32 SAMPLE_COMM_VO_GetDefConfig(SAMPLE_VO_CONFIG_S *pstVoConfig) {
    if (pstVoConfig == nullptr) {
        SAMPLE_PRT("Error:argument can not be NULL\n");
        return HI_FAILURE;
    }
    pstVoConfig->VoDev = 0;
    pstVoConfig->enVoIntfType = 16;  // BT.1120
    pstVoConfig->enIntfSync = 4;     // 1080P30
    pstVoConfig->u32Reserved = 0;
    pstVoConfig->u32BgColor = 255;
    pstVoConfig->enPixFormat = static_cast<PIXEL_FORMAT_E>(26);
    // These two sizes double as the "not chosen" mark, so changing enIntfSync alone is enough:
    // code 6 then yields a 1280x720 layer at 60 frames per second.
    pstVoConfig->stDispRect = {0, 0, 1920, 1080};
    pstVoConfig->stImageSize = {1920, 1080};
    pstVoConfig->enVoPartMode = VO_PART_MODE_SINGLE;
    pstVoConfig->u32DisBufLen = 3;
    pstVoConfig->enDstDynamicRange = static_cast<DYNAMIC_RANGE_E>(0);
    HI_U32 u32ChipId = 0;
    HI_MPI_SYS_GetChipId(&u32ChipId);
    return HI_SUCCESS;
}

// Starts device, layer and channel in that order. Each failure after the device is up stops what
// was already started before returning, so the caller need not call SAMPLE_COMM_VO_StopVO after a
// failed start.
HI_S32 SAMPLE_COMM_VO_StartVO(const SAMPLE_VO_CONFIG_S *pstVoConfig) {
    if (pstVoConfig == nullptr) {
        SAMPLE_PRT("Error:argument can not be NULL\n");
        return HI_FAILURE;
    }
    VO_DEV VoDev = pstVoConfig->VoDev;
    // One number serves for all three levels: device 0 uses layer 0 and channel 0.
    VO_LAYER VoLayer = pstVoConfig->VoDev;
    VO_PUB_ATTR_S stVoPubAttr{};
    stVoPubAttr.u32BgColor = pstVoConfig->u32BgColor;
    stVoPubAttr.enIntfType = pstVoConfig->enVoIntfType;
    stVoPubAttr.enIntfSync = pstVoConfig->enIntfSync;
    HI_S32 s32Ret = SAMPLE_COMM_VO_StartDev(VoDev, &stVoPubAttr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_VO_StartDev failed!\n");
        return s32Ret;
    }
    // Zeroed first because SAMPLE_COMM_VO_GetWH fills only width, height and rate; the rectangle's
    // s32X and s32Y rely on the zeros.
    VO_VIDEO_LAYER_ATTR_S stLayerAttr{};
    // The lookup comes after the device was enabled, so an unknown sync code has to stop the
    // device again.
    s32Ret = SAMPLE_COMM_VO_GetWH(stVoPubAttr.enIntfSync, &stLayerAttr.stDispRect.u32Width,
                                  &stLayerAttr.stDispRect.u32Height, &stLayerAttr.u32DispFrmRt);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_VO_GetWH failed!\n");
        SAMPLE_COMM_VO_StopDev(VoDev);
        return s32Ret;
    }
    if (!IsFullHd(pstVoConfig->stDispRect)) stLayerAttr.stDispRect = pstVoConfig->stDispRect;
    // The image size has its own "not chosen" value. Left at 1920x1080 it copies the display size
    // settled above; anything else is used as given, and may then differ from the display size.
    if (pstVoConfig->stImageSize.u32Width != 1920 || pstVoConfig->stImageSize.u32Height != 1080) {
        stLayerAttr.stImageSize = pstVoConfig->stImageSize;
    } else {
        stLayerAttr.stImageSize.u32Width = stLayerAttr.stDispRect.u32Width;
        stLayerAttr.stImageSize.u32Height = stLayerAttr.stDispRect.u32Height;
    }
    stLayerAttr.bDoubleFrame = HI_FALSE;
    stLayerAttr.bClusterMode = HI_FALSE;
    stLayerAttr.enPixFormat = pstVoConfig->enPixFormat;
    stLayerAttr.enDstDynamicRange = pstVoConfig->enDstDynamicRange;
    // Buffer length and partition mode are set before the layer is enabled further down; a length
    // of 0 skips the call.
    if (pstVoConfig->u32DisBufLen) {
        s32Ret = HI_MPI_VO_SetDisplayBufLen(VoLayer, pstVoConfig->u32DisBufLen);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VO_SetDisplayBufLen failed with %#x!\n", s32Ret);
            SAMPLE_COMM_VO_StopDev(VoDev);
            return s32Ret;
        }
    }
    // Only the multi mode is sent; with the default VO_PART_MODE_SINGLE the layer keeps the mode
    // it has.
    if (pstVoConfig->enVoPartMode == VO_PART_MODE_MULTI) {
        s32Ret = HI_MPI_VO_SetVideoLayerPartitionMode(VoLayer, pstVoConfig->enVoPartMode);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VO_SetVideoLayerPartitionMode failed!\n");
            SAMPLE_COMM_VO_StopDev(VoDev);
            return s32Ret;
        }
    }
    s32Ret = SAMPLE_COMM_VO_StartLayer(VoLayer, &stLayerAttr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_VO_Start video layer failed!\n");
        SAMPLE_COMM_VO_StopDev(VoDev);
        return s32Ret;
    }
    s32Ret = SAMPLE_COMM_VO_StartChn(VoLayer, VoDev);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_VO_StartChn failed!\n");
        SAMPLE_COMM_VO_StopLayer(VoLayer);
        SAMPLE_COMM_VO_StopDev(VoDev);
        return s32Ret;
    }
    return HI_SUCCESS;
}

// Goes through all three levels even if one of them fails; failures are printed by the helpers and
// the result is still HI_SUCCESS. Only VoDev is read from the config.
HI_S32 SAMPLE_COMM_VO_StopVO(const SAMPLE_VO_CONFIG_S *pstVoConfig) {
    if (pstVoConfig == nullptr) {
        SAMPLE_PRT("Error:argument can not be NULL\n");
        return HI_FAILURE;
    }
    VO_DEV VoDev = pstVoConfig->VoDev;
    SAMPLE_COMM_VO_StopChn(VoDev, VoDev);
    SAMPLE_COMM_VO_StopLayer(VoDev);
    SAMPLE_COMM_VO_StopDev(VoDev);
    return HI_SUCCESS;
}

// The sizes carry the same "not chosen" meaning as in SAMPLE_COMM_VO_GetDefConfig. u32FrameRate
// counts only once enIntfSync is set to VO_OUTPUT_USER.
HI_S32 SAMPLE_COMM_VO_GetDefLayerConfig(SAMPLE_VO_LAYER_CONFIG_S *pstVoLayerConfig) {
    if (pstVoLayerConfig == nullptr) {
        SAMPLE_PRT("Error:argument can not be NULL\n");
        return HI_FAILURE;
    }
    pstVoLayerConfig->VoLayer = 0;
    pstVoLayerConfig->enIntfSync = 4;
    pstVoLayerConfig->stDispRect = {0, 0, 1920, 1080};
    pstVoLayerConfig->stImageSize = {1920, 1080};
    pstVoLayerConfig->enPixFormat = static_cast<PIXEL_FORMAT_E>(26);
    pstVoLayerConfig->u32FrameRate = 30;
    pstVoLayerConfig->u32DisBufLen = 3;
    pstVoLayerConfig->enDstDynamicRange = static_cast<DYNAMIC_RANGE_E>(0);
    return HI_SUCCESS;
}

// Starts a layer and its channel 0 and does not touch the device. Early failures therefore return
// directly, and only a failed channel start has something to undo.
HI_S32 SAMPLE_COMM_VO_StartLayerChn(const SAMPLE_VO_LAYER_CONFIG_S *pstVoLayerConfig) {
    if (pstVoLayerConfig == nullptr) {
        SAMPLE_PRT("Error:argument can not be NULL\n");
        return HI_FAILURE;
    }
    VO_LAYER VoLayer = pstVoLayerConfig->VoLayer;
    HI_U32 u32Width = 0, u32Height = 0, u32Frm = 0;
    // User timing is caught before the table lookup, since the table also has a row for 47 whose
    // 720x576 at 25 would otherwise win. An image of 800x480 at 60 is taken from the config here.
    if (pstVoLayerConfig->enIntfSync == VO_OUTPUT_USER) {
        u32Width = pstVoLayerConfig->stImageSize.u32Width;
        u32Height = pstVoLayerConfig->stImageSize.u32Height;
        u32Frm = pstVoLayerConfig->u32FrameRate;
    } else if (SAMPLE_COMM_VO_GetWH(pstVoLayerConfig->enIntfSync, &u32Width, &u32Height, &u32Frm) != HI_SUCCESS) {
        SAMPLE_PRT("Can not get synchronization information!\n");
        return HI_FAILURE;
    }
    VO_VIDEO_LAYER_ATTR_S stLayerAttr{};
    stLayerAttr.stDispRect.u32Width = u32Width;
    stLayerAttr.stDispRect.u32Height = u32Height;
    stLayerAttr.u32DispFrmRt = u32Frm;
    if (!IsFullHd(pstVoLayerConfig->stDispRect)) stLayerAttr.stDispRect = pstVoLayerConfig->stDispRect;
    if (pstVoLayerConfig->stImageSize.u32Width != 1920 || pstVoLayerConfig->stImageSize.u32Height != 1080) {
        stLayerAttr.stImageSize = pstVoLayerConfig->stImageSize;
    } else {
        stLayerAttr.stImageSize.u32Width = stLayerAttr.stDispRect.u32Width;
        stLayerAttr.stImageSize.u32Height = stLayerAttr.stDispRect.u32Height;
    }
    stLayerAttr.enPixFormat = pstVoLayerConfig->enPixFormat;
    stLayerAttr.enDstDynamicRange = pstVoLayerConfig->enDstDynamicRange;
    HI_S32 s32Ret;
    if (pstVoLayerConfig->u32DisBufLen) {
        s32Ret = HI_MPI_VO_SetDisplayBufLen(VoLayer, pstVoLayerConfig->u32DisBufLen);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VO_SetDisplayBufLen failed with %#x!\n", s32Ret);
            return s32Ret;
        }
    }
    s32Ret = SAMPLE_COMM_VO_StartLayer(VoLayer, &stLayerAttr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_VO_Start video layer failed!\n");
        return s32Ret;
    }
    s32Ret = SAMPLE_COMM_VO_StartChn(VoLayer, 0);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_VO_StartChn failed!\n");
        SAMPLE_COMM_VO_StopLayer(VoLayer);
        return s32Ret;
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_VO_StopLayerChn(const SAMPLE_VO_LAYER_CONFIG_S *pstVoLayerConfig) {
    if (pstVoLayerConfig == nullptr) {
        SAMPLE_PRT("Error:argument can not be NULL\n");
        return HI_FAILURE;
    }
    // Channel 0 matches the fixed channel of SAMPLE_COMM_VO_StartLayerChn.
    SAMPLE_COMM_VO_StopChn(pstVoLayerConfig->VoLayer, 0);
    SAMPLE_COMM_VO_StopLayer(pstVoLayerConfig->VoLayer);
    return HI_SUCCESS;
}
