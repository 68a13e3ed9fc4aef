// The OSD's overlay regions: shared attribute records, error texts, create/size/fill/attach.
#include "regions.h"

#include <cstdio>

#include "logger.h"
#include "parse_cla.h"
#include "sample_comm_print.h"
#include "sample_comm_region.h"

static const char kLogFile[] = "regions.c";

// Shared template: handle_text_region passes this record to HI_MPI_RGN_Create for every region,
// and bind_text_to_region later changes the size in its own copy, not here.
RGN_ATTR_S OsdRegionAttr;
// Rewritten by each handle_text_region call and left naming the last stream, so two of those calls
// must not overlap.
MPP_CHN_S OsdVencChn;
RGN_CHN_ATTR_S OsdChnAttr;

// Clears the record first, then fills the overlay member whatever type says. unChnAttr holds
// per-type variants, so only an overlay type matches what is written here.
void FillOverlayChnAttr(RGN_CHN_ATTR_S *record, RGN_TYPE_E type)
{
    *record = RGN_CHN_ATTR_S{};
    record->bShow = HI_TRUE;
    record->enType = type;
    OVERLAY_CHN_ATTR_S &o = record->unChnAttr.stOverlayChn;
    o.stPoint.s32X = 0;
    o.stPoint.s32Y = 0;
    // ARGB1555 pixels carry one alpha bit: the foreground alpha applies where it is set, the
    // background alpha where it is clear. With 0 for the latter, clear pixels do not show.
    o.u32FgAlpha = 128;
    o.u32BgAlpha = 0;
    o.u32Layer = 0;
    o.stQpInfo.bAbsQp = HI_TRUE;
    o.stQpInfo.s32Qp = 30;
    o.stQpInfo.bQpDisable = HI_FALSE;
    // Inversion is switched off by bInvColEn below, so this area and the threshold have no effect
    // until that flag is set.
    o.stInvertColor.stInvColArea.u32Width = 16;
    o.stInvertColor.stInvColArea.u32Height = 16;
    o.stInvertColor.u32LumThresh = 128;
    o.stInvertColor.enChgMod = INVERT_COLOR_MODE_MORETHAN;
    o.stInvertColor.bInvColEn = HI_FALSE;
    o.enAttachDest = ATTACH_JPEG_MAIN;
    o.u32ColorLUT = 0x7FF02ABC;
}

void FillOverlayRegionAttr(RGN_ATTR_S *record, RGN_TYPE_E type)
{
    *record = RGN_ATTR_S{};
    record->enType = type;
    record->unAttr.stOverlay.enPixelFmt = PIXEL_FORMAT_ARGB_1555;
    record->unAttr.stOverlay.u32BgColor = 0xFF00FF;
    // Only a starting size: bind_text_to_region replaces it with the bitmap's own before any
    // pixels are loaded.
    record->unAttr.stOverlay.stSize.u32Width = 200;
    record->unAttr.stOverlay.stSize.u32Height = 200;
    record->unAttr.stOverlay.u32CanvasNum = 5;
}

// Has to run before the first handle_text_region. Until then both records are zeroed globals, with
// no pixel format, no size and bShow off.
void InitOsdRegionAttr()
{
    FillOverlayRegionAttr(&OsdRegionAttr, OVERLAY_RGN);
    FillOverlayChnAttr(&OsdChnAttr, OVERLAY_RGN);
}

const char *GetRgnErrorText(int32_t code)
{
    // The SDK's codes have the top bit set and are negative as int32_t: 0xA0038005 arrives as
    // -1610383355. The cast turns it back into the value the labels use. The result is a static
    // string, never null, and must not be freed.
    switch (static_cast<uint32_t>(code)) {
    case 0: return "Successfull";
    case 0xA0038001: return "The device ID exceeds the valid range";
    case 0xA0038002: return "The channel ID is incorrect or the region handle is invalid";
    case 0xA0038003: return "The parameter value exceeds its valid range";
    case 0xA0038004: return "The device; channel; or resource to be created already exists";
    case 0xA0038005: return "The device; channel; or resource to be used or destroyed does not exist";
    case 0xA0038006: return "The pointer is null";
    case 0xA0038007: return "The module is not configured";
    case 0xA0038008: return "The parameter or function is not supported";
    case 0xA0038009:
        return "The operation, for example, attempting to modify the value of a static parameter, is forbidden";
    case 0xA003800C:
        return "The memory fails to be allocated due to some causes such as insufficient system memory";
    case 0xA003800D:
        return "The buffer fails to be allocated due to some causes such as oversize of the data buffer applied for";
    case 0xA003800E: return "The buffer is empty";
    case 0xA003800F: return "The buffer is full";
    case 0xA0038010: return "The system is not initialized or the corresponding module is not loaded";
    case 0xA0038011: return "The address is invalid";
    case 0xA0038012: return "The system is busy";
    default: return "Unknown error";
    }
}

// Reads the region's attributes, changes only the size and writes them back, so pixel format and
// canvas count survive. The size must be set before the bitmap is loaded. A failing step returns
// the SDK code at once and leaves the earlier steps in place.
int32_t bind_text_to_region(int32_t region, const BITMAP_S *bitmap)
{
    RGN_ATTR_S attr;
    HI_S32 ret = HI_MPI_RGN_GetAttr(static_cast<RGN_HANDLE>(region), &attr);
    if (ret != HI_SUCCESS) {
        LOGD("HI_MPI_RGN_GetAttr failed with error: '%s'!", GetRgnErrorText(ret));
        return ret;
    }
    attr.unAttr.stOverlay.stSize.u32Width = bitmap->u32Width;
    attr.unAttr.stOverlay.stSize.u32Height = bitmap->u32Height;
    ret = HI_MPI_RGN_SetAttr(static_cast<RGN_HANDLE>(region), &attr);
    if (ret != HI_SUCCESS) {
        LOGD("HI_MPI_RGN_SetAttr failed with error: '%s'!", GetRgnErrorText(ret));
        return ret;
    }
    LOGD("HI_MPI_RGN_SetBitMap: pData=%p, pxlFmt=%d, w=%d, h=%d to region %d\n", bitmap->pData,
         static_cast<int>(bitmap->enPixelFormat), static_cast<int>(bitmap->u32Width),
         static_cast<int>(bitmap->u32Height), region);
    ret = HI_MPI_RGN_SetBitMap(static_cast<RGN_HANDLE>(region), bitmap);
    if (ret != HI_SUCCESS) {
        LOGD("HI_MPI_RGN_SetBitMap failed with error: '%s!'", GetRgnErrorText(ret));
        return ret;
    }
    return 0;
}

// Creates the region or reuses an existing one, sizes and fills it through bind_text_to_region,
// then attaches it to the stream's encoder channel.
int32_t handle_text_region(int32_t region, int32_t stream)
{
    LOGD("handle_text_region with reg = %d, chn = %d", region, stream);
    BITMAP_S *bitmap = OsdBitmapFor(region);
    if (bitmap == nullptr || bitmap->pData == nullptr) {
        LOGE("Return from handle_text_region with NULL bitmap data");
        return -1;
    }
    HI_S32 ret = HI_MPI_RGN_Create(static_cast<RGN_HANDLE>(region), &OsdRegionAttr);
    // An existing region is the normal case on a second render, not an error. The code is kept in
    // ret because the detach below depends on it.
    if (ret != HI_SUCCESS && ret != HI_ERR_RGN_EXIST) {
        LOGE("HI_MPI_RGN_Create error: %#X '%s'", static_cast<unsigned>(ret), GetRgnErrorText(ret));
        return -1;
    }
    OsdVencChn.enModId = HI_ID_VENC;
    OsdVencChn.s32DevId = 0;
    OsdVencChn.s32ChnId = stream;
    if (ret == HI_ERR_RGN_EXIST) {
        // A re-render: the size can change only while detached.
        SAMPLE_REGION_DetachFromChn(static_cast<RGN_HANDLE>(region), &OsdVencChn);
    }
    ret = bind_text_to_region(region, bitmap);
    // SDK error codes are negative as signed values, so this test catches them. The region stays
    // created but unattached, and a later call takes the HI_ERR_RGN_EXIST path.
    if (ret < 0) {
        LOGE("Return from handle_text_region with bind_text_to_region fail");
        return ret;
    }
    return SAMPLE_REGION_AttachToChn(static_cast<RGN_HANDLE>(region), &OsdVencChn, &OsdChnAttr) == HI_SUCCESS ? 1 : 0;
}

// Uses the stream's table index as the encoder channel number. A null table attaches nothing and
// still returns 0. The first failure stops the loop and leaves earlier channels attached; chn is
// scratch space that ends up naming the last channel tried.
int32_t attach_region_to_all_streams(int32_t region, MPP_CHN_S *chn, const RGN_CHN_ATTR_S *attr)
{
    StreamTable *t = GetStreamTable();
    for (int32_t i = 0; t != nullptr && i < t->count; i++) {
        chn->enModId = HI_ID_VENC;
        chn->s32DevId = 0;
        chn->s32ChnId = i;
        if (SAMPLE_REGION_AttachToChn(static_cast<RGN_HANDLE>(region), chn, attr) != HI_SUCCESS) {
            VENC_PRT("SAMPLE_REGION_AttachToChn failed!\n");
            return -1;
        }
    }
    return 0;
}

// Mirrors the attach loop but ignores each result, so a channel that never had the region does not
// keep the others from being detached.
int32_t detach_region_from_all_streams(int32_t region, MPP_CHN_S *chn)
{
    StreamTable *t = GetStreamTable();
    for (int32_t i = 0; t != nullptr && i < t->count; i++) {
        chn->enModId = HI_ID_VENC;
        chn->s32DevId = 0;
        chn->s32ChnId = i;
        SAMPLE_REGION_DetachFromChn(static_cast<RGN_HANDLE>(region), chn);
    }
    return 0;
}
