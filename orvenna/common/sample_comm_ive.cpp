// Image-engine helpers: images and memory from MMZ, the DMA copy with its wait,
// the blob filter and scaling, and the VGS outlines drawn in place.
#include "sample_comm_ive.h"

#include <unistd.h>

#include <cstring>

#include "sample_comm_print.h"

namespace {

// The engine wants 16-byte aligned rows.
uint32_t IveStride(uint32_t width) { return static_cast<uint16_t>((width + 15) / 16 * 16); }

}  // namespace

// Allocates one MMZ block for all planes and derives the plane addresses from it. For a 100x50
// YUV420SP image the stride is 112, the first plane 5600 bytes and the block 8400 bytes, with the
// second plane at offset 5600.
int32_t SAMPLE_COMM_IVE_CreateImage(IVE_IMAGE_S *image, IVE_IMAGE_TYPE_E type, uint32_t width, uint32_t height)
{
    if (image == nullptr) {
        SAMPLE_PRT("pstImg is null\n");
        return HI_FAILURE;
    }
    image->enType = type;
    image->u32Width = width;
    image->u32Height = height;
    const uint32_t s = IveStride(width);
    image->au32Stride[0] = s;
    // Computed in 64 bits so that the range check below sees the true size and not a wrapped one.
    const uint64_t plane = static_cast<uint64_t>(s) * height;
    uint64_t bytes = 0;
    switch (type) {
    case IVE_IMAGE_TYPE_U8C1:
    case IVE_IMAGE_TYPE_S8C1:
        bytes = plane;
        break;
    case IVE_IMAGE_TYPE_YUV420SP:
        bytes = plane * 3 / 2;
        break;
    case IVE_IMAGE_TYPE_YUV422SP:
    case IVE_IMAGE_TYPE_S16C1:
    case IVE_IMAGE_TYPE_U16C1:
        bytes = plane * 2;
        break;
    case IVE_IMAGE_TYPE_U8C3_PACKAGE:
        bytes = plane * 3;
        break;
    case IVE_IMAGE_TYPE_S32C1:
    case IVE_IMAGE_TYPE_U32C1:
        bytes = plane * 4;
        break;
    case IVE_IMAGE_TYPE_S64C1:
    case IVE_IMAGE_TYPE_U64C1:
        bytes = plane * 8;
        break;
    default:
        // Type, size and first stride are already stored here but no address is, so a result of 0
        // alone does not prove that the image has a buffer.
        return HI_SUCCESS;
    }
    // Zero comes from an empty width or height. The upper bound is there because the allocator
    // takes a 32-bit size: 16384x65536 at 4 bytes is 4294967296, which the cast below would turn
    // into 0.
    if (bytes == 0 || bytes > UINT32_MAX) {
        SAMPLE_PRT("Mmz Alloc fail,Error(%#x)\n", static_cast<unsigned>(HI_ERR_IVE_ILLEGAL_PARAM));
        return HI_ERR_IVE_ILLEGAL_PARAM;
    }
    HI_VOID *vir = nullptr;
    int32_t ret = HI_MPI_SYS_MmzAlloc(&image->au64PhyAddr[0], &vir, nullptr, HI_NULL, static_cast<HI_U32>(bytes));
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("Mmz Alloc fail,Error(%#x)\n", static_cast<unsigned>(ret));
        return ret;
    }
    image->au64VirAddr[0] = reinterpret_cast<HI_U64>(vir);
    switch (type) {
    case IVE_IMAGE_TYPE_YUV420SP:
    case IVE_IMAGE_TYPE_YUV422SP:
        // The chroma rows follow the last luma row directly and use the same stride.
        image->au32Stride[1] = s;
        image->au64PhyAddr[1] = image->au64PhyAddr[0] + plane;
        image->au64VirAddr[1] = image->au64VirAddr[0] + plane;
        break;
    case IVE_IMAGE_TYPE_U8C3_PACKAGE:
        // The three channels are interleaved byte by byte, so channel i starts just i bytes after
        // the first and not a whole plane later.
        for (int i = 1; i < 3; i++) {
            image->au32Stride[i] = s;
            image->au64PhyAddr[i] = image->au64PhyAddr[0] + i;
            image->au64VirAddr[i] = image->au64VirAddr[0] + i;
        }
        break;
    default:
        break;
    }
    return HI_SUCCESS;
}

// An allocation error is printed with its code but returned as plain HI_FAILURE. The size is
// stored before the allocation and stays set when that fails.
int32_t SAMPLE_COMM_IVE_CreateMemInfo(IVE_MEM_INFO_S *mem, uint32_t size)
{
    if (mem == nullptr) {
        SAMPLE_PRT("pstMemInfo is null\n");
        return HI_FAILURE;
    }
    mem->u32Size = size;
    HI_VOID *vir = nullptr;
    int32_t ret = HI_MPI_SYS_MmzAlloc(&mem->u64PhyAddr, &vir, nullptr, HI_NULL, size);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("Mmz Alloc fail,Error(%#x)\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    mem->u64VirAddr = reinterpret_cast<HI_U64>(vir);
    return HI_SUCCESS;
}

// The source size comes from the frame and the destination size from the image; they are not
// compared here, so the caller has to pass a matching image. Without instant the function returns
// once the copy is submitted, and the handle is not handed out.
int32_t SAMPLE_COMM_IVE_DmaImage(const VIDEO_FRAME_INFO_S *frame, IVE_DST_IMAGE_S *image, bool instant)
{
    if (frame == nullptr || image == nullptr) {
        return HI_ERR_IVE_NULL_PTR;
    }
    IVE_DATA_S src = {};
    src.u64PhyAddr = frame->stVFrame.u64PhyAddr[0];
    src.u64VirAddr = frame->stVFrame.u64VirAddr[0];
    src.u32Stride = frame->stVFrame.u32Stride[0];
    src.u32Width = frame->stVFrame.u32Width;
    src.u32Height = frame->stVFrame.u32Height;
    IVE_DATA_S dst = {};
    dst.u64PhyAddr = image->au64PhyAddr[0];
    dst.u64VirAddr = image->au64VirAddr[0];
    dst.u32Stride = image->au32Stride[0];
    dst.u32Width = image->u32Width;
    dst.u32Height = image->u32Height;
    IVE_DMA_CTRL_S ctrl = {};
    ctrl.enMode = IVE_DMA_MODE_DIRECT_COPY;
    IVE_HANDLE handle = 0;
    int32_t ret = HI_MPI_IVE_DMA(&handle, &src, &dst, &ctrl, instant ? HI_TRUE : HI_FALSE);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x),HI_MPI_IVE_DMA failed!\n", static_cast<unsigned>(ret));
        return ret;
    }
    // The query's result replaces that of the submission, so an error while waiting also reaches
    // the caller.
    if (instant) {
        HI_BOOL finished = HI_FALSE;
        // The engine answers "query time-out" while the copy still runs.
        while ((ret = HI_MPI_IVE_Query(handle, &finished, HI_TRUE)) == HI_ERR_IVE_QUERY_TIMEOUT) {
            usleep(100);
        }
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("Error(%#x),HI_MPI_IVE_Query failed!\n", static_cast<unsigned>(ret));
        }
    }
    return ret;
}

// A removed slot is marked by area 0 and stays in place, so the array has gaps and has to be
// walked whole rather than up to u8RegionNum. The ratio has to be at least 1, since a smaller one
// would remove every slot.
void FilterMdBlobs(IVE_CCBLOB_S *blob, uint32_t areaThreshold, float ratio)
{
    if (blob == nullptr) {
        return;
    }
    for (IVE_REGION_S &r : blob->astRegion) {
        // Free slots and those removed earlier are passed over, so the region count is not lowered
        // twice for one slot.
        if (r.u32Area == 0) {
            continue;
        }
        bool remove = r.u32Area < areaThreshold;
        if (!remove) {
            // A slot without width or height is no area at all (0/0 would pass every bound).
            if (r.u16Right <= r.u16Left || r.u16Bottom <= r.u16Top) {
                remove = true;
            } else {
                // With ratio 4, a box 20 wide and 100 high gives 5 and goes; one 100 wide and 20
                // high gives 0.2, below 0.25, and goes too.
                float q = static_cast<float>(r.u16Bottom - r.u16Top) / static_cast<float>(r.u16Right - r.u16Left);
                remove = q > ratio || q < 1.0f / ratio;
            }
        }
        if (remove) {
            r.u32Area = 0;
            // The counter is unsigned, and going below 0 would wrap it to 255.
            if (blob->u8RegionNum > 0) {
                blob->u8RegionNum--;
            }
        }
    }
}

void MdBlobsToRects(const IVE_CCBLOB_S *blob, MdRectList *rects, uint32_t w, uint32_t h, uint32_t W, uint32_t H,
                    uint16_t capacity)
{
    if (rects == nullptr) {
        return;
    }
    // Cleared before the other inputs are tested, so a null blob or an empty image size leaves an
    // empty list and not the previous rectangles.
    rects->count = 0;
    if (blob == nullptr || w == 0 || h == 0) {
        return;
    }
    if (capacity > kMdMaxRects) {
        capacity = kMdMaxRects;
    }
    for (const IVE_REGION_S &r : blob->astRegion) {
        if (r.u32Area == 0) {
            continue;
        }
        // Slots are taken in array order, so the later ones are dropped when the list is full,
        // whatever their area.
        if (rects->count >= capacity) {
            break;
        }
        // Multiplies before dividing to keep precision, then clears the lowest bit. Going from 640
        // to 1920, 101 becomes 303 and then 302. The coordinate has 16 bits, so the product fits
        // 32 bits for frame sides up to 65535.
        auto scale = [](uint32_t v, uint32_t to, uint32_t from) {
            return static_cast<int32_t>((to * v / from) & ~1u);
        };
        int32_t x1 = scale(r.u16Left, W, w), y1 = scale(r.u16Top, H, h);
        int32_t x2 = scale(r.u16Right, W, w), y2 = scale(r.u16Bottom, H, h);
        MdRect &o = rects->rects[rects->count++];
        o.points[0] = {x1, y1};
        o.points[1] = {x2, y1};
        o.points[2] = {x2, y2};
        o.points[3] = {x1, y2};
    }
}

// An empty list succeeds before the frame is looked at, so a null frame is an error only when
// there is something to draw.
int32_t SAMPLE_COMM_VGS_FillRect(const VIDEO_FRAME_INFO_S *frame, const MdRectList *rects, uint32_t color)
{
    if (rects == nullptr || rects->count == 0) {
        return HI_SUCCESS;
    }
    if (frame == nullptr) {
        return HI_ERR_VGS_NULL_PTR;
    }
    // Local to the call: the handler threads draw concurrently.
    VGS_ADD_COVER_S covers[kMdMaxRects];
    // Keeps a count beyond the array's room from running past covers and rects.
    const uint16_t n = rects->count > kMdMaxRects ? kMdMaxRects : rects->count;
    for (uint16_t i = 0; i < n; i++) {
        VGS_ADD_COVER_S &c = covers[i];
        memset(&c, 0, sizeof c);
        c.enCoverType = VGS_COVER_TYPE_QUAD_RANGLE;
        c.stQuadRangle.bSolid = HI_FALSE;
        c.stQuadRangle.u32Thick = 2;
        for (int k = 0; k < 4; k++) {
            c.stQuadRangle.stPoint[k] = rects->rects[i].points[k];
        }
        c.u32Color = color;
    }
    VGS_HANDLE job = 0;
    int32_t ret = HI_MPI_VGS_BeginJob(&job);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("Vgs begin job fail,Error(%#x)\n", static_cast<unsigned>(ret));
        return ret;
    }
    VGS_TASK_ATTR_S task;
    memset(&task, 0, sizeof task);
    // Input and output are the same frame, so the outlines go straight into its picture without a
    // second buffer.
    task.stImgIn = *frame;
    task.stImgOut = *frame;
    ret = HI_MPI_VGS_AddCoverTaskArray(job, &task, covers, n);
    if (ret != HI_SUCCESS) {
        // A job that was begun has to be ended or cancelled; returning without this would leave it
        // open.
        HI_MPI_VGS_CancelJob(job);
        return ret;
    }
    ret = HI_MPI_VGS_EndJob(job);
    if (ret != HI_SUCCESS) {
        HI_MPI_VGS_CancelJob(job);
        return ret;
    }
    return HI_SUCCESS;
}
