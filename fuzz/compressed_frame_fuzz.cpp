// A compressed processing channel's frame, spoiled by the input, handed to the encoder:
// it is encoded or refused with the kit's code, never read outside the frame. Input: a
// picture (64 x 64 NV21, repeated from the first bytes) and then patches of three bytes
// (offset high, offset low, value) laid over the frame's block.
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hi_platform.h"

namespace {

// Feeds a clean picture through the processing channel, overwrites bytes of the compressed frame
// that comes out, and passes that frame to a JPEG encoder. Setup builds the pipeline once, and
// later inputs reuse it together with one picture buffer. Each input must therefore drain the
// encoder and release its frame before it returns. Any result other than the permitted ones traps.
constexpr uint32_t kW = 64, kH = 64, kPicture = kW * kH * 3 / 2;

bool Setup()
{
    VB_CONFIG_S vb{};
    vb.u32MaxPoolCnt = 2;
    vb.astCommPool[0].u64BlkSize = 5568;  // the compressed rule for 64 x 64
    vb.astCommPool[0].u32BlkCnt = 2;
    vb.astCommPool[1].u64BlkSize = kPicture;
    vb.astCommPool[1].u32BlkCnt = 1;
    // These calls return 0 on success, so the chain stops at the first failure. The pools must be
    // configured before they are initialised.
    if (HI_MPI_VB_SetConfig(&vb) || HI_MPI_VB_Init() || HI_MPI_SYS_Init())
        return false;
    VPSS_GRP_ATTR_S g{};
    g.u32MaxW = 1920;
    g.u32MaxH = 1080;
    g.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    g.stFrameRate = {-1, -1};
    VPSS_CHN_ATTR_S c{};
    c.u32Width = kW;
    c.u32Height = kH;
    c.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    c.enCompressMode = COMPRESS_MODE_SEG;
    c.stFrameRate = {-1, -1};
    c.u32Depth = 1;
    if (HI_MPI_VPSS_CreateGrp(0, &g) || HI_MPI_VPSS_SetChnAttr(0, 0, &c) || HI_MPI_VPSS_EnableChn(0, 0) ||
        HI_MPI_VPSS_StartGrp(0))
        return false;
    VENC_CHN_ATTR_S a{};
    a.stVencAttr.enType = PT_JPEG;
    a.stVencAttr.u32MaxPicWidth = a.stVencAttr.u32PicWidth = kW;
    a.stVencAttr.u32MaxPicHeight = a.stVencAttr.u32PicHeight = kH;
    a.stVencAttr.u32BufSize = 64 * 1024;
    a.stVencAttr.bByFrame = HI_TRUE;
    // A count of -1 lets the encoder take frames without limit, so it need not be restarted for
    // each input.
    VENC_RECV_PIC_PARAM_S all{-1};
    return HI_MPI_VENC_CreateChn(0, &a) == HI_SUCCESS && HI_MPI_VENC_StartRecvFrame(0, &all) == HI_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = Setup();
    static HI_U64 phys = 0;
    static void *virt = nullptr;
    if (!ready)
        __builtin_trap();
    // Allocated for the first input only and kept for the life of the process.
    if (virt == nullptr && HI_MPI_SYS_MmzAlloc(&phys, &virt, nullptr, nullptr, kPicture) != HI_SUCCESS)
        __builtin_trap();
    size_t pictureBytes = size < 64 ? size : 64;
    uint8_t *pic = static_cast<uint8_t *>(virt);
    for (uint32_t i = 0; i < kPicture; i++)
        pic[i] = pictureBytes ? data[i % pictureBytes] : 128;

    VIDEO_FRAME_INFO_S in{};
    in.stVFrame.u32Width = kW;
    in.stVFrame.u32Height = kH;
    in.stVFrame.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    in.stVFrame.u32Stride[0] = in.stVFrame.u32Stride[1] = kW;
    in.stVFrame.u64PhyAddr[0] = in.stVFrame.u64VirAddr[0] = reinterpret_cast<uint64_t>(virt);
    in.stVFrame.u64PhyAddr[1] = in.stVFrame.u64VirAddr[1] = reinterpret_cast<uint64_t>(virt) + kW * kH;
    // The picture is well formed whatever the input, so a failure up to the encoder is a fault of
    // the pipeline and traps.
    if (HI_MPI_VPSS_SendFrame(0, 0, &in, 0) != HI_SUCCESS)
        __builtin_trap();
    VIDEO_FRAME_INFO_S f;
    if (HI_MPI_VPSS_GetChnFrame(0, 0, &f, 1000) != HI_SUCCESS)
        __builtin_trap();
    if (f.stVFrame.enCompressMode != COMPRESS_MODE_SEG)
        __builtin_trap();

    // The frame's bytes: from its lowest to its highest address (headers and data).
    const VIDEO_FRAME_S &v = f.stVFrame;
    uint64_t lo = v.u64HeaderVirAddr[0], hi = 0;
    for (int i = 0; i < 2; i++) {
        // The second plane holds chroma at half height, so it has 32 lines against 64 for luma.
        uint64_t lines = i == 0 ? kH : kH / 2;
        lo = std::min({lo, v.u64HeaderVirAddr[i], v.u64VirAddr[i]});
        hi = std::max(
            {hi, v.u64HeaderVirAddr[i] + v.u32HeaderStride[i] * lines, v.u64VirAddr[i] + v.u32Stride[i] * lines});
    }
    uint8_t *block = reinterpret_cast<uint8_t *>(lo);
    size_t blockSize = static_cast<size_t>(hi - lo);
    bool patched = false;
    // Patches start after the picture bytes, so an input needs at least 67 bytes to have one; one
    // or two bytes left at the end are ignored.
    for (size_t at = pictureBytes; at + 3 <= size; at += 3) {
        // Bytes 12 34 (hex) give 4660, and the modulo keeps the write inside the frame's span.
        size_t off = (static_cast<size_t>(data[at]) << 8 | data[at + 1]) % blockSize;
        block[off] = data[at + 2];
        patched = true;
    }
    HI_S32 r = HI_MPI_VENC_SendFrame(0, &f, 0);
    // An unpatched frame must be accepted. A patched one may also be refused, but only with the
    // illegal-parameter code.
    if (r != HI_SUCCESS && (r != HI_ERR_VENC_ILLEGAL_PARAM || !patched))
        __builtin_trap();
    struct pollfd p {
        HI_MPI_VENC_GetFd(0), POLLIN, 0
    };
    // The zero timeout takes only streams that are ready now, and releasing each one frees its
    // space in the encoder's buffer.
    while (poll(&p, 1, 0) == 1) {
        VENC_PACK_S pack;
        VENC_STREAM_S s{};
        s.pstPack = &pack;
        s.u32PackCount = 1;
        if (HI_MPI_VENC_GetStream(0, &s, 0) != HI_SUCCESS)
            break;
        HI_MPI_VENC_ReleaseStream(0, &s);
    }
    // Returns the frame's block to its pool; the pools hold three blocks in all, so keeping frames
    // would soon starve later inputs.
    if (HI_MPI_VPSS_ReleaseChnFrame(0, 0, &f) != HI_SUCCESS)
        __builtin_trap();
    return 0;
}
