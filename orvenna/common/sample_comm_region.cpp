// Region helpers of the media sample layer (the attach/detach pair the OSD uses).
#include "sample_comm_region.h"

#include "logger.h"
#include "regions.h"
#include "sample_comm_print.h"

// Wraps the platform's region calls in two layers. The SAMPLE_REGION_ functions mostly pass one
// handle to one platform call, log a failure and reduce the platform's code to HI_FAILURE. The
// SAMPLE_COMM_REGION_ functions build on them to create, attach, detach and destroy runs of
// handles numbered from a fixed base per region type. The usual order is create, attach to a
// channel, set a bitmap or canvas, detach, destroy. Pictures come from a BMP file, decoded either
// into a new buffer or straight into a region's canvas.
static const char kLogFile[] = "sample_comm_region.c";

// Only the log line carries the platform's own code and its text from GetRgnErrorText; the caller
// sees HI_SUCCESS or HI_FAILURE and cannot tell the causes apart.
HI_S32 SAMPLE_REGION_AttachToChn(RGN_HANDLE handle, const MPP_CHN_S *chn, const RGN_CHN_ATTR_S *attr)
{
    HI_S32 ret = HI_MPI_RGN_AttachToChn(handle, chn, attr);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_RGN_AttachToChn failed with %#x (%s)!\n", static_cast<unsigned>(ret), GetRgnErrorText(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Also serves as the rollback step of SAMPLE_COMM_REGION_AttachToChn, so it works on one handle
// and one channel and leaves the region itself in existence.
HI_S32 SAMPLE_REGION_DetachFromChn(RGN_HANDLE handle, const MPP_CHN_S *chn)
{
    HI_S32 ret = HI_MPI_RGN_DetachFromChn(handle, chn);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_RGN_DetachFromChn failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Ends one handle; SAMPLE_COMM_REGION_Destroy calls it for each handle of a run.
HI_S32 SAMPLE_REGION_Destroy(RGN_HANDLE handle)
{
    LOGD(" *** Call HI_MPI_RGN_Destriy for handle: %d \n", static_cast<int>(handle));
    HI_S32 ret = HI_MPI_RGN_Destroy(handle);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_RGN_Destroy failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// ---- the layer's region facilities (no flow of the program calls them)

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "loadbmp.h"
#include "mpi_venc.h"
#include "sample_comm_2bpp.h"

namespace {

// Read by both SAMPLE_COMM_REGION_SetBitMap and SAMPLE_COMM_REGION_GetUpCanvas, which fail when
// the picture cannot be loaded from here.
constexpr const char kBmpPath[] = "/mnt/pic.bmp";

// Describes a 200 by 200 ARGB1555 region through the stOverlay member of the attribute union. The
// canvas count is left to the caller; SAMPLE_REGION_CreateOverLayEx asks for 2.
RGN_ATTR_S OverlayAttr(RGN_TYPE_E type, HI_U32 canvases)
{
    RGN_ATTR_S a{};
    a.enType = type;
    a.unAttr.stOverlay.enPixelFmt = PIXEL_FORMAT_ARGB_1555;
    a.unAttr.stOverlay.u32BgColor = 0xFF00FF;
    a.unAttr.stOverlay.stSize = {200, 200};
    a.unAttr.stOverlay.u32CanvasNum = canvases;
    return a;
}

// Creates handles base..base+n-1 with attr, logging `what` per handle.
HI_S32 CreateRange(const char *func, HI_S32 base, HI_S32 n, const RGN_ATTR_S &attr, const char *what)
{
    // The range is half open: base 20 and n 3 create handles 20, 21 and 22, and n of zero or less
    // creates none and succeeds. The first failure ends the loop, and handles created before it
    // stay created.
    for (HI_S32 h = base; h < base + n; h++) {
        LOGD(" *** Call HI_MPI_RGN_Create %s: %d \n", what, static_cast<int>(h));
        HI_S32 ret = HI_MPI_RGN_Create(h, &attr);
        if (ret != HI_SUCCESS) {
            // func is the name of the calling creator, while __LINE__ is the line in this shared
            // helper, so the name is what tells the region types apart in the log.
            printf("[%s]-%d: HI_MPI_RGN_Create failed with %#x!\n", func, __LINE__, static_cast<unsigned>(ret));
            return HI_FAILURE;
        }
    }
    return HI_SUCCESS;
}

}  // namespace

// The bases lie 20 apart and the run helpers accept at most 16 handles, so runs of different types
// cannot overlap: overlays use 0 to 15, overlayEx 20 to 35. The creators below repeat these
// numbers as literals, so a base changed here must change there too, or attach and destroy would
// address handles that were never created.
HI_S32 SAMPLE_REGION_GetMinHandle(RGN_TYPE_E type)
{
    switch (type) {
    case OVERLAY_RGN: return 0;
    case COVER_RGN: return 40;
    case COVEREX_RGN: return 60;
    case OVERLAYEX_RGN: return 20;
    case MOSAIC_RGN: return 80;
    default: return -1;
    }
}

// Maps the -1 of an unknown type to 0. As 0 is also the overlay base, a caller cannot tell the two
// cases apart from the result.
HI_S32 SAMPLE_REGION_GetMinHandleNoOverlay(RGN_TYPE_E type)
{
    HI_S32 h = SAMPLE_REGION_GetMinHandle(type);
    return h < 0 ? 0 : h;
}

// Returns string literals, so the pointer is never null, stays valid for the whole run and must
// not be freed.
const char *SAMPLE_REGION_TypeName(RGN_TYPE_E type)
{
    switch (type) {
    case OVERLAY_RGN: return "OVERLAY_RGN";
    case COVER_RGN: return "COVER_RGN";
    case COVEREX_RGN: return "COVEREX_RGN";
    case OVERLAYEX_RGN: return "OVERLAYEX_RGN";
    case MOSAIC_RGN: return "MOSAIC_RGN";
    default: return "UNKNOWN";
    }
}

// Unlike the overlayEx creator, it takes its attributes from the shared OsdRegionAttr instead of
// OverlayAttr, so a change to that object also changes the regions made here.
HI_S32 SAMPLE_REGION_CreateOverLay(HI_S32 handleNum)
{
    return CreateRange(__func__, 0, handleNum, OsdRegionAttr, "overlay");
}

HI_S32 SAMPLE_REGION_CreateOverLayEx(HI_S32 handleNum)
{
    return CreateRange(__func__, 20, handleNum, OverlayAttr(OVERLAYEX_RGN, 2), "overlayEx");
}

// Only the type is set. The position, size and colour of a cover belong to the channel attributes,
// which ChnAttrOf fills when the region is attached.
HI_S32 SAMPLE_REGION_CreateCover(HI_S32 handleNum)
{
    RGN_ATTR_S a{};
    a.enType = COVER_RGN;
    return CreateRange(__func__, 40, handleNum, a, "cover");
}

HI_S32 SAMPLE_REGION_CreateCoverEx(HI_S32 handleNum)
{
    RGN_ATTR_S a{};
    a.enType = COVEREX_RGN;
    return CreateRange(__func__, 60, handleNum, a, "coverEx");
}

// As with covers, creation carries just the type; the rectangle and block size follow at attach
// time.
HI_S32 SAMPLE_REGION_CreateMosaic(HI_S32 handleNum)
{
    RGN_ATTR_S a{};
    a.enType = MOSAIC_RGN;
    return CreateRange(__func__, 80, handleNum, a, "mosaic");
}

HI_S32 SAMPLE_REGION_SetAttr(RGN_HANDLE handle, const RGN_ATTR_S *attr)
{
    HI_S32 ret = HI_MPI_RGN_SetAttr(handle, attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_SetAttr failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_REGION_GetAttr(RGN_HANDLE handle, RGN_ATTR_S *attr)
{
    HI_S32 ret = HI_MPI_RGN_GetAttr(handle, attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_Create failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Replaces the channel attributes of a region that is already attached. To change one value, read
// the current set with SAMPLE_REGION_GetDisplayAttr first, as SAMPLE_COMM_REGION_2BPP_DrawLine
// does for the alpha, so that the other values are kept.
HI_S32 SAMPLE_REGION_SetDisplayAttr(RGN_HANDLE handle, const MPP_CHN_S *chn, const RGN_CHN_ATTR_S *attr)
{
    HI_S32 ret = HI_MPI_RGN_SetDisplayAttr(handle, chn, attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_SetDisplayAttr failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_REGION_GetDisplayAttr(RGN_HANDLE handle, const MPP_CHN_S *chn, RGN_CHN_ATTR_S *attr)
{
    LOGD(" *** Call HI_MPI_RGN_GetDisplayAttr for handle: %d \n", static_cast<int>(handle));
    HI_S32 ret = HI_MPI_RGN_GetDisplayAttr(handle, chn, attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_GetDisplayAttr failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Passes the caller's bitmap through unchanged; the pixel buffer stays the caller's to release, as
// SAMPLE_COMM_REGION_SetBitMap shows.
HI_S32 SAMPLE_REGION_SetBitMap(RGN_HANDLE handle, const BITMAP_S *bitmap)
{
    LOGD(" *** Call HI_MPI_RGN_SetBitMap handle=%d\n", static_cast<int>(handle));
    HI_S32 ret = HI_MPI_RGN_SetBitMap(handle, bitmap);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_SetBitMap failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Makes two platform calls in a fixed order, fetching the canvas and then updating it. If the
// second one fails, *canvas has already been filled although the result is HI_FAILURE.
HI_S32 SAMPLE_REGION_GetUpCanvasInfo(RGN_HANDLE handle, RGN_CANVAS_INFO_S *canvas)
{
    HI_S32 ret = HI_MPI_RGN_GetCanvasInfo(handle, canvas);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_GetCanvasInfo failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    ret = HI_MPI_RGN_UpdateCanvas(handle);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_UpdateCanvas failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Checks the count and the type, then hands over to the creator of that type. Counts from 1 to 16
// are accepted; 16 keeps a run inside the gap of 20 between handle bases.
HI_S32 SAMPLE_COMM_REGION_Create(HI_S32 handleNum, RGN_TYPE_E type)
{
    if (handleNum <= 0 || handleNum > 16) {
        SAMPLE_PRT("HandleNum is illegal %d!\n", static_cast<int>(handleNum));
        return HI_FAILURE;
    }
    if (type < 0 || type > 4) {
        SAMPLE_PRT("enType is illegal %d!\n", static_cast<int>(type));
        return HI_FAILURE;
    }
    // Starts as a failure so that a type without a case of its own is reported as one.
    HI_S32 ret = HI_FAILURE;
    switch (type) {
    case OVERLAY_RGN: ret = SAMPLE_REGION_CreateOverLay(handleNum); break;
    case COVER_RGN: ret = SAMPLE_REGION_CreateCover(handleNum); break;
    case COVEREX_RGN: ret = SAMPLE_REGION_CreateCoverEx(handleNum); break;
    case OVERLAYEX_RGN: ret = SAMPLE_REGION_CreateOverLayEx(handleNum); break;
    case MOSAIC_RGN: ret = SAMPLE_REGION_CreateMosaic(handleNum); break;
    default: break;
    }
    if (ret != HI_SUCCESS)
        SAMPLE_PRT("SAMPLE_COMM_REGION_Create failed! HandleNum%d,entype:%d!\n", static_cast<int>(handleNum),
                   static_cast<int>(type));
    return ret;
}

// Goes on after a failed handle so that the rest of the run is still released; a single failure is
// enough to make the result HI_FAILURE. A bad type or count is refused before any handle is
// touched.
HI_S32 SAMPLE_COMM_REGION_Destroy(HI_S32 handleNum, RGN_TYPE_E type)
{
    HI_S32 base = SAMPLE_REGION_GetMinHandle(type);
    if (base < 0 || handleNum <= 0 || handleNum > 16) return HI_FAILURE;
    HI_S32 result = HI_SUCCESS;
    for (HI_S32 h = base; h < base + handleNum; h++) {
        if (SAMPLE_REGION_Destroy(h) != HI_SUCCESS) {
            SAMPLE_PRT("SAMPLE_COMM_REGION_Destroy failed!\n");
            result = HI_FAILURE;
        }
    }
    return result;
}

namespace {

// Builds the channel attributes for one region of a run. Each region is shifted diagonally by its
// index, so the members of a run can be told apart on the picture.
RGN_CHN_ATTR_S ChnAttrOf(RGN_TYPE_E type, HI_S32 handle, HI_S32 index)
{
    RGN_CHN_ATTR_S a{};
    a.bShow = HI_TRUE;
    a.enType = type;
    // Index 0 gives 20, index 1 gives 220 and index 15 gives 3020. The step equals the 200 pixel
    // side of the rectangles below, so neighbours meet at a corner without overlapping.
    const HI_S32 at = 20 + 200 * index;
    switch (type) {
    case OVERLAY_RGN:
        // Comes before the assignments below so that the position, alpha and layer chosen here are
        // the ones that remain.
        FillOverlayChnAttr(&a, OVERLAY_RGN);
        a.unChnAttr.stOverlayChn.stPoint = {at, at};
        a.unChnAttr.stOverlayChn.u32FgAlpha = 120;
        // Overlays take the handle as their layer and the other types take the index. With an
        // overlay base of 0 both give the same number, and each region of a run gets a layer of
        // its own.
        a.unChnAttr.stOverlayChn.u32Layer = static_cast<HI_U32>(handle);
        break;
    case OVERLAYEX_RGN:
        a.unChnAttr.stOverlayExChn.stPoint = {at, at};
        a.unChnAttr.stOverlayExChn.u32FgAlpha = 128;
        a.unChnAttr.stOverlayExChn.u32Layer = static_cast<HI_U32>(index);
        break;
    case COVER_RGN:
    case COVEREX_RGN:
        a.unChnAttr.stCoverChn.enCoverType = AREA_RECT;
        a.unChnAttr.stCoverChn.stRect = {at, at, 200, 200};
        a.unChnAttr.stCoverChn.u32Color = 0xFFFF;
        a.unChnAttr.stCoverChn.u32Layer = static_cast<HI_U32>(index);
        break;
    case MOSAIC_RGN:
        a.unChnAttr.stMosaicChn.stRect = {at, at, 200, 200};
        a.unChnAttr.stMosaicChn.enBlkSize = MOSAIC_BLK_SIZE_16;
        a.unChnAttr.stMosaicChn.u32Layer = static_cast<HI_U32>(index);
        break;
    default:
        break;
    }
    return a;
}

}  // namespace

// Attaches a whole run or nothing: when one handle fails, those attached before it are detached
// again. The regions must already have been created with the same type and at least the same
// count.
HI_S32 SAMPLE_COMM_REGION_AttachToChn(HI_S32 handleNum, RGN_TYPE_E type, const MPP_CHN_S *chn)
{
    if (chn == nullptr) {
        SAMPLE_PRT("pstMppChn is NULL !\n");
        return HI_FAILURE;
    }
    HI_S32 base = SAMPLE_REGION_GetMinHandle(type);
    if (base < 0 || handleNum <= 0 || handleNum > 16) return HI_FAILURE;
    for (HI_S32 i = 0; i < handleNum; i++) {
        RGN_CHN_ATTR_S a = ChnAttrOf(type, base + i, i);
        if (SAMPLE_REGION_AttachToChn(base + i, chn, &a) != HI_SUCCESS) {
            SAMPLE_PRT("SAMPLE_REGION_AttachToChn failed!\n");
            // If i is 3 when the attach fails, base+0 to base+2 are detached and the failed handle
            // is left out. The results of these detaches do not matter, as the call reports
            // failure anyway.
            for (HI_S32 k = 0; k < i; k++) SAMPLE_REGION_DetachFromChn(base + k, chn);
            return HI_FAILURE;
        }
    }
    return HI_SUCCESS;
}

// Unlike the attach, it does not stop at a failure: the remaining handles are still detached and
// the result is HI_FAILURE if one of them failed. Call it before SAMPLE_COMM_REGION_Destroy with
// the same count and type.
HI_S32 SAMPLE_COMM_REGION_DetachFrmChn(HI_S32 handleNum, RGN_TYPE_E type, const MPP_CHN_S *chn)
{
    if (chn == nullptr) {
        SAMPLE_PRT("pstMppChn is NULL !\n");
        return HI_FAILURE;
    }
    HI_S32 base = SAMPLE_REGION_GetMinHandle(type);
    if (base < 0 || handleNum <= 0 || handleNum > 16) return HI_FAILURE;
    HI_S32 result = HI_SUCCESS;
    for (HI_S32 h = base; h < base + handleNum; h++) {
        if (SAMPLE_REGION_DetachFromChn(h, chn) != HI_SUCCESS) {
            SAMPLE_PRT("SAMPLE_REGION_DetachFromChn failed! Handle:%d\n", static_cast<int>(h));
            result = HI_FAILURE;
        }
    }
    return result;
}

// Decodes in steps: choose the surface format, read the header for the size, allocate, let
// CreateSurfaceByBitMap fill the buffer, then apply the key and pack to 2BPP if asked. pData is
// assigned only at the end, so after a failure the caller has nothing to free.
HI_S32 SAMPLE_RGN_LoadBmp(const char *filename, BITMAP_S *bitmap, HI_BOOL transparent, HI_U32 key,
                          PIXEL_FORMAT_E format)
{
    if (bitmap == nullptr) return HI_FAILURE;
    OSD_COLOR_FMT_E fmt;
    size_t bpp;
    switch (format) {
    // 2BPP has no surface format of its own here: the picture is decoded as 16-bit RGB1555 first
    // and reduced to two bits a pixel further down.
    case PIXEL_FORMAT_ARGB_1555: case PIXEL_FORMAT_ARGB_2BPP: fmt = OSD_COLOR_FMT_RGB1555; bpp = 2; break;
    case PIXEL_FORMAT_ARGB_4444: fmt = OSD_COLOR_FMT_RGB4444; bpp = 2; break;
    case PIXEL_FORMAT_ARGB_8888: fmt = OSD_COLOR_FMT_ARGB8888; bpp = 4; break;
    default:
        SAMPLE_PRT("enPixelFormat err %d \n", static_cast<int>(format));
        return HI_FAILURE;
    }
    BITMAPFILEHEADER fh;
    BITMAPINFO info;
    if (GetBmpInfo(filename, &fh, &info) < 0) {
        LOGD("GetBmpInfo err!\n");
        return HI_FAILURE;
    }
    const HI_S32 w = info.bmiHeader.biWidth, h = info.bmiHeader.biHeight;
    // The header comes from a file, so its size is bounded before it is multiplied into an
    // allocation. The product is taken in 64 bits, and the limit is 16777216 pixels, which 4096 by
    // 4096 just meets; at 4 bytes a pixel that is 64 MiB. A BMP with a negative height, the
    // top-down form, is refused too.
    if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) * h > (16u << 20)) {
        LOGD("GetBmpInfo err!\n");
        return HI_FAILURE;
    }
    const size_t size = static_cast<size_t>(w) * h * bpp;
    auto *data = static_cast<HI_U8 *>(malloc(size));
    if (data == nullptr) {
        LOGD("malloc osd memroy err!\n");
        return HI_FAILURE;
    }
    OSD_SURFACE_S surface{fmt};
    HI_U32 gotW = 0, gotH = 0;
    if (CreateSurfaceByBitMap(filename, &surface, data, size, &gotW, &gotH) != 0) {
        free(data);
        return HI_FAILURE;
    }
    // Both sides are compared without bit 15, the alpha bit of ARGB1555, so the key matches
    // whatever alpha the pixel has. With key 0x7C1F, a pixel 0xFC1F matches and becomes 0x7C1F.
    // Pixels of 4 bytes are left as they are.
    if (transparent && bpp == 2) {
        auto *px = reinterpret_cast<HI_U16 *>(data);
        for (size_t i = 0; i < static_cast<size_t>(gotW) * gotH; i++)
            if ((px[i] & 0x7FFF) == (key & 0x7FFF)) px[i] &= 0x7FFF;
    }
    bitmap->u32Width = gotW;
    bitmap->u32Height = gotH;
    bitmap->enPixelFormat = format;
    if (format == PIXEL_FORMAT_ARGB_2BPP) {
        // Two bits a pixel: set where the luminance of the five-bit channels is high.
        const size_t n = static_cast<size_t>(gotW) * gotH;
        // Four pixels share a byte, rounded up: 10 pixels need 3 bytes. calloc matters because the
        // loop only sets bits, so pixels below the threshold rely on the buffer being zero.
        auto *out = static_cast<HI_U8 *>(calloc((n + 3) / 4, 1));
        if (out == nullptr) {
            free(data);
            LOGD("malloc osd memroy err!\n");
            return HI_FAILURE;
        }
        const auto *px = reinterpret_cast<const HI_U16 *>(data);
        for (size_t i = 0; i < n; i++) {
            const HI_U32 r = (px[i] >> 10) & 31, g = (px[i] >> 5) & 31, b = px[i] & 31;
            // White (31, 31, 31) sums to 31930 and is set, pure green gives 18197 and is set, pure
            // red gives 9269 and stays 0. The first pixel of a byte takes the top two bits, and a
            // set pixel gets the value 2: pixel 5 goes to out[1] as 0x20.
            if (299 * r + 587 * g + 144 * b > 16499) out[i / 4] |= static_cast<HI_U8>(0x80 >> (2 * (i % 4)));
        }
        // The 16-bit pixels are no longer needed once packed; ownership moves to the packed
        // buffer, so the caller frees a single block in either case.
        free(data);
        data = out;
    }
    bitmap->pData = data;
    return HI_SUCCESS;
}

// Writes the picture into memory the canvas already owns, so nothing is allocated and nothing has
// to be freed. The canvas supplies the target size and stride. 2BPP is refused here, unlike in
// SAMPLE_RGN_LoadBmp.
HI_S32 SAMPLE_RGN_LoadBmpToCanvas(const char *filename, const RGN_CANVAS_INFO_S *canvas)
{
    if (canvas == nullptr) return HI_FAILURE;
    OSD_COLOR_FMT_E fmt;
    switch (canvas->enPixelFmt) {
    case PIXEL_FORMAT_ARGB_1555: fmt = OSD_COLOR_FMT_RGB1555; break;
    case PIXEL_FORMAT_ARGB_4444: fmt = OSD_COLOR_FMT_RGB4444; break;
    case PIXEL_FORMAT_ARGB_8888: fmt = OSD_COLOR_FMT_ARGB8888; break;
    default:
        SAMPLE_PRT("Pixel format is not support!\n");
        return HI_FAILURE;
    }
    OSD_SURFACE_S surface{fmt};
    if (CreateSurfaceByCanvas(filename, &surface, reinterpret_cast<HI_U8 *>(canvas->u64VirtAddr),
                              canvas->stSize.u32Width, canvas->stSize.u32Height, canvas->u32Stride) != 0)
        return HI_FAILURE;
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_REGION_SetBitMap(RGN_HANDLE handle, PIXEL_FORMAT_E format)
{
    BITMAP_S bitmap{};
    if (SAMPLE_RGN_LoadBmp(kBmpPath, &bitmap, HI_FALSE, 0, format) != HI_SUCCESS) return HI_FAILURE;
    HI_S32 ret = SAMPLE_REGION_SetBitMap(handle, &bitmap);
    // Freed before the result is looked at, so the buffer is released on success and failure
    // alike.
    free(bitmap.pData);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_REGION_SetBitMap failed!Handle:%d\n", static_cast<int>(handle));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Fetches the canvas, draws the BMP into it and then updates it. The order matters: the update
// comes after the drawing, and is skipped when the picture could not be loaded.
HI_S32 SAMPLE_COMM_REGION_GetUpCanvas(RGN_HANDLE handle)
{
    LOGD(" *** Call HI_MPI_RGN_GetCanvasInfo for handle: %d \n", static_cast<int>(handle));
    RGN_CANVAS_INFO_S canvas{};
    HI_S32 ret = HI_MPI_RGN_GetCanvasInfo(handle, &canvas);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_GetCanvasInfo failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    // Overrides the format the platform reported, so the picture is decoded as ARGB1555 and the
    // format check in SAMPLE_RGN_LoadBmpToCanvas passes.
    canvas.enPixelFmt = PIXEL_FORMAT_ARGB_1555;
    if (SAMPLE_RGN_LoadBmpToCanvas(kBmpPath, &canvas) != HI_SUCCESS) return HI_FAILURE;
    LOGD(" *** Call HI_MPI_RGN_UpdateCanvas for overlay: %d \n", static_cast<int>(handle));
    ret = HI_MPI_RGN_UpdateCanvas(handle);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_RGN_UpdateCanvas failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Attaches one region, handle 0, at the top left corner; handleNum is only checked for being
// positive. Only overlays are accepted.
HI_S32 SAMPLE_COMM_REGION_AttachToChn_2BPP(HI_S32 handleNum, RGN_TYPE_E type, const MPP_CHN_S *chn)
{
    if (chn == nullptr) {
        SAMPLE_PRT("pstMppChn is NULL !\n");
        return HI_FAILURE;
    }
    if (type != OVERLAY_RGN || handleNum <= 0) return HI_FAILURE;
    RGN_CHN_ATTR_S a{};
    FillOverlayChnAttr(&a, OVERLAY_RGN);
    a.unChnAttr.stOverlayChn.stPoint = {0, 0};
    a.unChnAttr.stOverlayChn.u32FgAlpha = 128;
    a.unChnAttr.stOverlayChn.u32ColorLUT = 0x7C00001F;  // red and blue for the two set pixels
    if (SAMPLE_REGION_AttachToChn(0, chn, &a) != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_REGION_AttachToChn failed!\n");
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Draws four lines on a 2BPP canvas as large as the picture of encoder channel 0, shows them,
// erases them and shows them again. It blocks the calling thread for about two seconds. The region
// should already be attached to that channel, otherwise the alpha change is skipped.
HI_S32 SAMPLE_COMM_REGION_2BPP_DrawLine(RGN_HANDLE handle)
{
    VENC_CHN_ATTR_S venc{};
    HI_S32 ret = HI_MPI_VENC_GetChnAttr(0, &venc);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VENC_GetChnAttr failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    // The width is rounded down to a multiple of 4 so that each row fills whole bytes: 1918
    // becomes 1916, or 479 bytes a row. A 1920 by 1080 picture needs 518400 bytes.
    const HI_U32 w = venc.stVencAttr.u32PicWidth / 4 * 4, h = venc.stVencAttr.u32PicHeight;
    if (w < 8 || h < 8) return HI_FAILURE;
    std::vector<HI_U8> canvas(static_cast<size_t>(w) * h / 4, 0);
    const SAMPLE_2BPP_LINE_S lines[4] = {
        {0, 0, static_cast<HI_S32>(w - 1), 0, 2, 1},
        {0, 0, 0, static_cast<HI_S32>(h - 1), 2, 1},
        {0, 0, static_cast<HI_S32>(w - 1), static_cast<HI_S32>(h / 2), 1, 1},
        {0, 0, static_cast<HI_S32>(w / 4), static_cast<HI_S32>(h - 1), 1, 1},
    };
    // Holds a pointer to the canvas memory, not a copy, so the same bmp can be sent again after
    // each redraw. The vector must therefore keep its size until the last call.
    BITMAP_S bmp{PIXEL_FORMAT_ARGB_2BPP, w, h, canvas.data()};
    for (const auto &l : lines) SAMPLE_COMM_2BPP_DrawLine(canvas.data(), w, h, &l);
    if (SAMPLE_REGION_SetBitMap(handle, &bmp) != HI_SUCCESS) return HI_FAILURE;
    MPP_CHN_S chn{HI_ID_VENC, 0, 0};
    RGN_CHN_ATTR_S disp{};
    // Reads the attributes, changes only the alpha and writes them back. A failure here does not
    // stop the drawing and does not affect the result.
    if (SAMPLE_REGION_GetDisplayAttr(handle, &chn, &disp) == HI_SUCCESS) {
        disp.unChnAttr.stOverlayChn.u32FgAlpha = 64;
        SAMPLE_REGION_SetDisplayAttr(handle, &chn, &disp);
    }
    sleep(1);
    // Erase and draw again.
    for (const auto &l : lines) {
        SAMPLE_2BPP_LINE_S e = l;
        // Drawing the same line with bDisplay 0 clears its pixels, so the geometry has to be that
        // of the first pass; hence the copy of the line with one field changed.
        e.bDisplay = 0;
        SAMPLE_COMM_2BPP_DrawLine(canvas.data(), w, h, &e);
    }
    SAMPLE_REGION_SetBitMap(handle, &bmp);
    sleep(1);
    for (const auto &l : lines) SAMPLE_COMM_2BPP_DrawLine(canvas.data(), w, h, &l);
    // The result reflects this last update; the result of the erasing update before it is not
    // checked.
    return SAMPLE_REGION_SetBitMap(handle, &bmp);
}
