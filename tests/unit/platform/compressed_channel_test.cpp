// A processing channel with segment compression behaves as the chip's: its frames fit the
// blocks of the compressed size rule, the encoder reads them as they were made, readers of
// plain pictures (VGS, IVE) cannot use them, and a malformed record is refused.
#include <gtest/gtest.h>
#include <poll.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>

#include "platform_rig.h"

namespace {

// Runs pictures through a VPSS group whose channels differ only in compression, and uses the JPEGs
// made from each channel to judge whether compression kept the picture. The block size functions
// set the pools, UserFrame supplies painted input, and Process hands back a frame of each channel,
// which the test must release. Encoder channel 0 takes the compressed frames and channel 1 the
// plain ones, so equal bytes from both mean equal pictures. Other tests spoil a compressed record,
// shrink the pool or ask for other layouts and check the refusal. Group 0 and encoder channels 0
// and 1 are shared by the tests, so each test has to take down what it set up before the next one
// starts.
constexpr uint32_t kW = 640, kH = 480;

// The compressed size rule for YVU 4:2:0 with alignment 8 (the camera sizes its pool by it).
uint64_t SegBlockSize(uint64_t w, uint64_t h)
{
    // Chroma has half the lines of luma, so an odd height counts as the next even one: 479 gives
    // 480.
    uint64_t h2 = (h + 1) / 2 * 2;
    auto up8 = [](uint64_t v) { return (v + 7) / 8 * 8; };
    // The two terms are the luma and chroma data, each rounded up to 8 by itself. For 640x480 they
    // are 211864 and 85336, 297200 together. The multiplication comes before the division so that
    // the fraction is lost only once.
    uint64_t data = up8(w * h2 * 1000 / 1450) + up8(w * h2 * 1000 / 3600);
    // For 480 lines the headers take 11520 + 64 = 11584 bytes, which brings the 640x480 block to
    // 308784 bytes.
    uint64_t header = up8(24 * h2) + 64;
    // Above a width of 2304 the header part counts twice and 16 bytes are added; a width of
    // exactly 2304 still takes the short form.
    return w > 2304 ? data + 16 + 2 * header : data + header;
}
uint64_t PlainBlockSize(uint64_t w, uint64_t h)
{
    // The expression runs from left to right, so the width is aligned to 8 before it is
    // multiplied: 640x480 gives 460800 bytes, against 308784 for the compressed block.
    return (w + 7) / 8 * 8 * h * 3 / 2;
}

// An NV21 picture of the test in media memory, as a user hands one to the group.
struct UserFrame {
    // Kept for the destructor, which needs it together with virt to give the memory back. The
    // object owns that memory, so a copy of it would free the same memory twice.
    HI_U64 phys = 0;
    void *virt = nullptr;
    VIDEO_FRAME_INFO_S info{};
    UserFrame(uint32_t w, uint32_t h)
    {
        // One allocation holds both planes: w * h bytes of luma and half as many of interleaved
        // chroma.
        EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&phys, &virt, nullptr, nullptr, w * h * 3 / 2), HI_SUCCESS);
        VIDEO_FRAME_S &v = info.stVFrame;
        v.u32Width = w;
        v.u32Height = h;
        v.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
        // The lines are packed without padding, and a chroma line is as long as a luma line
        // because it holds w / 2 pairs of two bytes.
        v.u32Stride[0] = v.u32Stride[1] = w;
        // The physical address fields are given the mapped pointer as well; phys itself serves
        // only to free the memory.
        v.u64PhyAddr[0] = v.u64VirAddr[0] = reinterpret_cast<uint64_t>(virt);
        v.u64PhyAddr[1] = v.u64VirAddr[1] = reinterpret_cast<uint64_t>(virt) + w * h;
    }
    ~UserFrame() { HI_MPI_SYS_MmzFree(phys, virt); }
    uint8_t *Y() { return static_cast<uint8_t *>(virt); }
    // Chroma follows luma directly, at byte 307200 for a 640x480 picture. This has to agree with
    // the plane addresses set in the constructor.
    uint8_t *VU() { return Y() + info.stVFrame.u32Width * info.stVFrame.u32Height; }
};

// Waits for one encoded picture on the channel and returns a copy of its bytes. A timeout or poll
// error is recorded as a failure and gives an empty vector, so callers check for empty before they
// compare.
std::vector<uint8_t> TakeJpeg(VENC_CHN chn)
{
    struct pollfd p {
        HI_MPI_VENC_GetFd(chn), POLLIN, 0
    };
    // poll returns 0 after five seconds without a picture and -1 on an error; only 1 means that
    // the descriptor is ready.
    if (poll(&p, 1, 5000) != 1) {
        ADD_FAILURE() << "no picture on " << chn;
        return {};
    }
    VENC_PACK_S pack;
    VENC_STREAM_S s{};
    // The stream record does not bring its own pack storage, so it borrows one local pack, and the
    // count of 1 tells the call how much room there is.
    s.pstPack = &pack;
    s.u32PackCount = 1;
    EXPECT_EQ(HI_MPI_VENC_GetStream(chn, &s, -1), HI_SUCCESS);
    // The bytes are gathered into a vector before the release, because the stream's memory goes
    // back to the encoder with it.
    std::vector<uint8_t> out = rig::Concat(s);
    EXPECT_EQ(HI_MPI_VENC_ReleaseStream(chn, &s), HI_SUCCESS);
    return out;
}

// Works only for JPEGs of kW x kH, since both the buffer and the line pitch are fixed to that
// size. The result has kW * kH bytes even when decoding fails, so the failure shows in the
// expectation and not in the size.
std::vector<uint8_t> DecodeLuma(const std::vector<uint8_t> &jpeg)
{
    std::vector<uint8_t> y(kW * kH);
    tjhandle tj = tjInitDecompress();
    bool ok = tjDecompress2(tj, jpeg.data(), jpeg.size(), y.data(), kW, kW, kH, TJPF_GRAY, 0) == 0;
    // The result was stored first, so the decoder is freed whether or not the picture could be
    // read.
    tjDestroy(tj);
    EXPECT_TRUE(ok);
    return y;
}

// VPSS group 0 fed by the test's own frames (no frame-rate control).
HI_S32 CreateUserGroup()
{
    VPSS_GRP_ATTR_S g{};
    g.u32MaxW = 1920;
    g.u32MaxH = 1080;
    g.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    g.stFrameRate = {-1, -1};
    return HI_MPI_VPSS_CreateGrp(0, &g);
}

// Group 0 (and the input feeding it, if any), the system and the pools gone, and nothing of
// the platform left.
void EndGroupAndSys(rig::Vi *vi = nullptr)
{
    // The group stops before the input that feeds it, and the pools go last, once nothing should
    // hold a block any more.
    rig::StopGroup();
    if (vi) vi->Stop();
    HI_MPI_SYS_Exit();
    EXPECT_EQ(HI_MPI_VB_Exit(), HI_SUCCESS);
    // The counters are read before the reset, so that they speak for the test that has just run.
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
    PlatformTestResetAll();
}

// Group 0 fed by the test: channel 0 compressed and channel 1 plain, both kW x kH, each
// read by its own JPEG channel (0 and 1); pools of three blocks of each size rule.
class CompressedChannel : public ::testing::Test {
protected:
    void SetUp() override { Start(SegBlockSize(kW, kH)); }
    void Start(uint64_t segPool)
    {
        // The compressed size comes first and the plain size second, which gives each channel a
        // pool whose blocks fit its frames.
        ASSERT_EQ(rig::InitSys(segPool, PlainBlockSize(kW, kH)), HI_SUCCESS);
        ASSERT_EQ(CreateUserGroup(), HI_SUCCESS);
        VPSS_CHN_ATTR_S c = rig::VpssChn(kW, kH, 2);
        c.stFrameRate = {-1, -1};
        // The same attribute record is used for both channels and only this field changes in
        // between, so any difference in the pictures comes from compression.
        c.enCompressMode = COMPRESS_MODE_SEG;
        ASSERT_EQ(HI_MPI_VPSS_SetChnAttr(0, 0, &c), HI_SUCCESS);
        c.enCompressMode = COMPRESS_MODE_NONE;
        ASSERT_EQ(HI_MPI_VPSS_SetChnAttr(0, 1, &c), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_EnableChn(0, 0), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_EnableChn(0, 1), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_StartGrp(0), HI_SUCCESS);
        for (VENC_CHN e : {0, 1}) {
            VENC_CHN_ATTR_S a = rig::JpegAttr(kW, kH);
            ASSERT_EQ(HI_MPI_VENC_CreateChn(e, &a), HI_SUCCESS);
            // A count of -1 sets no limit, so the encoder goes on taking pictures until it is
            // stopped.
            VENC_RECV_PIC_PARAM_S all{-1};
            ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(e, &all), HI_SUCCESS);
        }
    }
    void TearDown() override
    {
        // The encoders go before the group and the pools, so that no channel is left when the
        // counters are checked.
        for (VENC_CHN e : {0, 1}) {
            HI_MPI_VENC_StopRecvFrame(e);
            HI_MPI_VENC_DestroyChn(e);
        }
        EndGroupAndSys();
    }
    // Sends a picture into the group and takes the frame of each channel.
    void Process(const std::function<void(uint8_t *y, uint8_t *vu)> &paint, VIDEO_FRAME_INFO_S *cmp,
                 VIDEO_FRAME_INFO_S *plain)
    {
        // The input lives only for this call. The two output frames outlive it because they lie in
        // pool blocks, which stay taken until the caller releases them.
        UserFrame in(kW, kH);
        paint(in.Y(), in.VU());
        ASSERT_EQ(HI_MPI_VPSS_SendFrame(0, 0, &in.info, 100), HI_SUCCESS);
        // One picture sent in yields one frame on each channel, and each wait is limited to a
        // second.
        ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 0, cmp, 1000), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 1, plain, 1000), HI_SUCCESS);
    }
};

// A painted input and how exactly it has to survive compression. The painters write the whole of
// both planes, since the memory comes without a promise about its contents.
struct PictureCase {
    const char *name;
    std::function<void(uint8_t *y, uint8_t *vu)> paint;
    bool lossless;  // the compressed frame encodes exactly as the plain one
};

const PictureCase kPictures[] = {
    {"flat grey", [](uint8_t *y, uint8_t *vu) { memset(y, 100, kW * kH), memset(vu, 128, kW * kH / 2); }, true},
    {"colour bars",
     [](uint8_t *y, uint8_t *vu) {
         // In each row the first value is luma, the second goes to the second byte of a chroma
         // pair and the third to the first byte, as NV21 stores V before U.
         const uint8_t bars[8][3] = {{235, 128, 128}, {210, 146, 16}, {170, 16, 166}, {145, 34, 54},
                                     {106, 222, 202}, {81, 240, 90},  {41, 110, 240}, {16, 128, 128}};
         for (uint32_t r = 0; r < kH; ++r)
             for (uint32_t x = 0; x < kW; ++x) {
                 // Each of the eight bars is 80 pixels wide: x = 79 gives 632 / 640 = 0, x = 80
                 // gives 1 and x = 639 gives 7.
                 const uint8_t *b = bars[x * 8 / kW];
                 y[r * kW + x] = b[0];
                 // One chroma pair serves a square of two by two pixels, so it is written only at
                 // even rows and columns. Pixel (4, 2) puts its pair at chroma row 1, bytes 4 and
                 // 5.
                 if (r % 2 == 0 && x % 2 == 0)
                     vu[r / 2 * kW + x] = b[2], vu[r / 2 * kW + x + 1] = b[1];
             }
     },
     true},
    {"gradients",
     [](uint8_t *y, uint8_t *vu) {
         // The largest sum, 639 + 479 = 1118, gives 1118 * 255 / 1120 = 254, so the luma ramp does
         // not wrap.
         for (uint32_t r = 0; r < kH; ++r)
             for (uint32_t x = 0; x < kW; ++x)
                 y[r * kW + x] = static_cast<uint8_t>((x + r) * 255 / (kW + kH));
         // The first byte of a pair rises from 64 to 143 across the line and the second falls from
         // 200 to 141 down the picture, so both stay within a byte.
         for (uint32_t r = 0; r < kH / 2; ++r)
             for (uint32_t x = 0; x < kW; x += 2)
                 vu[r * kW + x] = static_cast<uint8_t>(64 + x / 8),
                             vu[r * kW + x + 1] = static_cast<uint8_t>(200 - r / 4);
     },
     true},
    {"a small sharp-edged checker in grey",
     [](uint8_t *y, uint8_t *vu) {
         memset(y, 128, kW * kH), memset(vu, 128, kW * kH / 2);
         for (uint32_t r = 0; r < 80; ++r)
             for (uint32_t x = 0; x < 80; ++x)
                 y[r * kW + x] = ((x / 8) ^ (r / 8)) & 1 ? 235 : 16;
     },
     true},
    {"a checker across every line (does not fit: low bits dropped)",
     [](uint8_t *y, uint8_t *vu) {
         // The same checker now fills all 80 cells of a line, with no flat part to make up for the
         // edges.
         for (uint32_t r = 0; r < kH; ++r)
             for (uint32_t x = 0; x < kW; ++x)
                 y[r * kW + x] = ((x / 8) ^ (r / 8)) & 1 ? 235 : 16;
         memset(vu, 128, kW * kH / 2);
     },
     false},
    {"noise (does not fit: low bits dropped)",
     [](uint8_t *y, uint8_t *vu) {
         // The fixed seed gives the same noise on each run, so the measured difference does not
         // change from run to run.
         std::mt19937 rnd(7);
         for (uint32_t i = 0; i < kW * kH; ++i)
             y[i] = static_cast<uint8_t>(rnd());
         for (uint32_t i = 0; i < kW * kH / 2; ++i)
             vu[i] = static_cast<uint8_t>(rnd());
     },
     false},
};

// Checks each picture twice, first that the record describes memory within one small block, then
// that the encoder sees the same picture as in the plain frame.
TEST_F(CompressedChannel, FramesFitTheCompressedBlockAndEncodeAsMade)
{
    for (const PictureCase &c : kPictures) {
        SCOPED_TRACE(c.name);
        VIDEO_FRAME_INFO_S cmp, plain;
        Process(c.paint, &cmp, &plain);
        const VIDEO_FRAME_S &v = cmp.stVFrame;
        EXPECT_EQ(v.enCompressMode, COMPRESS_MODE_SEG);
        EXPECT_EQ(plain.stVFrame.enCompressMode, COMPRESS_MODE_NONE);
        EXPECT_EQ(v.u32Width, kW);
        EXPECT_EQ(v.u32Height, kH);
        // Only a compressed frame has line headers, so a header stride of 0 would mean that the
        // frame is not really compressed.
        EXPECT_GT(v.u32HeaderStride[0], 0u);
        EXPECT_LT(v.u32Stride[0], kW) << "a line holds less than a plain line";
        // Headers and data of both planes lie in one block of the compressed size.
        uint64_t lo = std::min({v.u64HeaderVirAddr[0], v.u64HeaderVirAddr[1], v.u64VirAddr[0], v.u64VirAddr[1]});
        // The end of each area is its start plus stride times lines, with half the lines for
        // chroma. The span from the lowest start to the highest end must stay within 308784 bytes,
        // whatever the order of the four areas.
        uint64_t hi = std::max({v.u64HeaderVirAddr[0] + uint64_t{v.u32HeaderStride[0]} * kH,
                                v.u64HeaderVirAddr[1] + uint64_t{v.u32HeaderStride[1]} * kH / 2,
                                v.u64VirAddr[0] + uint64_t{v.u32Stride[0]} * kH,
                                v.u64VirAddr[1] + uint64_t{v.u32Stride[1]} * kH / 2});
        EXPECT_LE(hi - lo, SegBlockSize(kW, kH));
        EXPECT_NE(cmp.u32PoolId, plain.u32PoolId) << "the compressed frame comes from the smaller pool";

        ASSERT_EQ(HI_MPI_VENC_SendFrame(0, &cmp, 200), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VENC_SendFrame(1, &plain, 200), HI_SUCCESS);
        std::vector<uint8_t> a = TakeJpeg(0), b = TakeJpeg(1);
        // Two empty vectors would compare equal, so a missing picture has to fail here first.
        ASSERT_FALSE(a.empty());
        if (c.lossless) {
            EXPECT_EQ(a, b) << "the encoder reads back the picture that was made";
        } else {
            // JPEG bytes can differ widely after a small change in the picture, so the lossy cases
            // are compared by their decoded luma.
            std::vector<uint8_t> ya = DecodeLuma(a), yb = DecodeLuma(b);
            uint64_t diff = 0;
            for (size_t i = 0; i < ya.size(); ++i)
                diff += static_cast<uint64_t>(std::abs(ya[i] - yb[i]));
            // This is the mean difference per pixel. Integer division drops the fraction, so the
            // sum of the 307200 differences must stay below 3686400.
            EXPECT_LT(diff / ya.size(), 12u) << "close to the picture made";
        }
        // Both blocks go back before the next round; six pictures would otherwise use up pools of
        // three blocks.
        EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 0, &cmp), HI_SUCCESS);
        EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 1, &plain), HI_SUCCESS);
    }
}

// VGS draws into either layout (a compressed frame is opened and compressed again); the
// image engine cannot use a compressed frame: its first plane is no luma plane (lines
// shorter than the width).
TEST_F(CompressedChannel, VgsDrawsIntoBothAndTheImageEngineRefusesCompressed)
{
    VIDEO_FRAME_INFO_S frames[2];
    Process([](uint8_t *y, uint8_t *vu) { memset(y, 80, kW * kH), memset(vu, 128, kW * kH / 2); }, &frames[0],
            &frames[1]);
    struct Case {
        const char *name;
        int frame;
        // The results expected from the two engines for this frame.
        HI_S32 vgs, ive;
    } cases[] = {{"compressed", 0, HI_SUCCESS, HI_ERR_IVE_ILLEGAL_PARAM},
                 {"plain", 1, HI_SUCCESS, HI_SUCCESS}};
    HI_U64 imgPhys = 0;
    void *imgVirt = nullptr;
    ASSERT_EQ(HI_MPI_SYS_MmzAlloc(&imgPhys, &imgVirt, nullptr, nullptr, kW * kH), HI_SUCCESS);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VIDEO_FRAME_INFO_S &f = frames[c.frame];
        VGS_HANDLE job;
        ASSERT_EQ(HI_MPI_VGS_BeginJob(&job), HI_SUCCESS);
        VGS_TASK_ATTR_S task{};
        // Input and output are the same frame, so the cover is drawn in place and the encoder sees
        // it later.
        task.stImgIn = task.stImgOut = f;
        VGS_ADD_COVER_S cover{};
        cover.enCoverType = VGS_COVER_TYPE_RECT;
        // The cover spans pixels 10 to 29 in both directions.
        cover.stDstRect = {10, 10, 20, 20};
        cover.u32Color = 0xFFFFFF;
        EXPECT_EQ(HI_MPI_VGS_AddCoverTask(job, &task, &cover), c.vgs);
        // Either way the job is closed here, so no handle stays open for the next case.
        if (c.vgs == HI_SUCCESS)
            EXPECT_EQ(HI_MPI_VGS_EndJob(job), HI_SUCCESS);
        else
            EXPECT_EQ(HI_MPI_VGS_CancelJob(job), HI_SUCCESS);
        // As the camera's motion detection copies a frame's luma.
        IVE_DATA_S src{};
        src.u64PhyAddr = f.stVFrame.u64PhyAddr[0];
        src.u64VirAddr = f.stVFrame.u64VirAddr[0];
        // This is what separates the cases: the compressed stride is below the width of 640, so
        // the record cannot describe a luma plane, while the plain stride can hold a line.
        src.u32Stride = f.stVFrame.u32Stride[0];
        src.u32Width = f.stVFrame.u32Width;
        src.u32Height = f.stVFrame.u32Height;
        IVE_DATA_S dst{imgPhys, reinterpret_cast<uint64_t>(imgVirt), kW, kW, kH, 0};
        IVE_DMA_CTRL_S ctrl{};
        ctrl.enMode = IVE_DMA_MODE_DIRECT_COPY;
        IVE_HANDLE h;
        EXPECT_EQ(HI_MPI_IVE_DMA(&h, &src, &dst, &ctrl, HI_FALSE), c.ive);
    }
    HI_MPI_SYS_MmzFree(imgPhys, imgVirt);
    // The same white cover on the grey picture in both.
    ASSERT_EQ(HI_MPI_VENC_SendFrame(0, &frames[0], 200), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VENC_SendFrame(1, &frames[1], 200), HI_SUCCESS);
    std::vector<uint8_t> a = TakeJpeg(0), b = TakeJpeg(1);
    ASSERT_FALSE(a.empty());
    // Equal JPEGs show that the compressed frame was compressed again with the same picture as the
    // plain one, cover included.
    EXPECT_EQ(a, b);
    std::vector<uint8_t> y = DecodeLuma(a);
    // Pixel (15, 15) lies inside the cover and must be bright. The points (5, 5) and (40, 40) lie
    // before and behind it and must keep the painted grey of 80.
    EXPECT_GT(y[15 * kW + 15], 200);
    EXPECT_LT(y[5 * kW + 5], 100);
    EXPECT_LT(y[40 * kW + 40], 100);
    EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 0, &frames[0]), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 1, &frames[1]), HI_SUCCESS);
}

// The encoder checks a compressed record before it reads: garbage headers, memory that is
// not the platform's or another layout are refused, and nothing is encoded.
TEST_F(CompressedChannel, MalformedCompressedRecordsAreRefused)
{
    VIDEO_FRAME_INFO_S cmp, plain;
    Process([](uint8_t *y, uint8_t *vu) { memset(y, 60, kW * kH), memset(vu, 128, kW * kH / 2); }, &cmp, &plain);
    // Ordinary stack memory that did not come from a pool or the media allocator.
    uint8_t outside[64] = {};
    // Each case spoils one thing only, so the code returned belongs to that thing. The stride of 1
    // << 30 over 240 chroma lines also makes a product that would wrap to 0 in 32 bits, so the
    // bounds check has to be done in 64 bits.
    struct Case {
        const char *name;
        std::function<void(VIDEO_FRAME_INFO_S &)> spoil;  // on a copy of the record
        uint8_t headerFill;                               // written over the first luma line's header; 0: left
        HI_S32 want;
    } cases[] = {
        {"garbage line header", [](VIDEO_FRAME_INFO_S &) {}, 0xFF, HI_ERR_VENC_ILLEGAL_PARAM},
        {"headers outside the platform's memory",
         [&](VIDEO_FRAME_INFO_S &f) { f.stVFrame.u64HeaderVirAddr[0] = reinterpret_cast<uint64_t>(outside); }, 0,
         HI_ERR_VENC_ILLEGAL_PARAM},
        {"data outside the platform's memory",
         [&](VIDEO_FRAME_INFO_S &f) { f.stVFrame.u64VirAddr[1] = reinterpret_cast<uint64_t>(outside); }, 0,
         HI_ERR_VENC_ILLEGAL_PARAM},
        {"no header stride", [](VIDEO_FRAME_INFO_S &f) { f.stVFrame.u32HeaderStride[0] = 0; }, 0,
         HI_ERR_VENC_ILLEGAL_PARAM},
        {"lines longer than the block", [](VIDEO_FRAME_INFO_S &f) { f.stVFrame.u32Stride[1] = 1u << 30; }, 0,
         HI_ERR_VENC_ILLEGAL_PARAM},
        {"odd height", [](VIDEO_FRAME_INFO_S &f) { f.stVFrame.u32Height = kH - 1; }, 0, HI_ERR_VENC_ILLEGAL_PARAM},
        {"another compressed layout", [](VIDEO_FRAME_INFO_S &f) { f.stVFrame.enCompressMode = COMPRESS_MODE_TILE; }, 0,
         HI_ERR_VENC_NOT_SUPPORT},
    };
    uint8_t *header = reinterpret_cast<uint8_t *>(cmp.stVFrame.u64HeaderVirAddr[0]);
    // The header bytes are saved because copies of the record still point to the same block: what
    // is written there would spoil the later cases too.
    std::vector<uint8_t> saved(header, header + cmp.stVFrame.u32HeaderStride[0]);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change a fresh copy, so the fields of the handed-out record stay intact for
        // the last send and the release.
        VIDEO_FRAME_INFO_S f = cmp;
        c.spoil(f);
        if (c.headerFill)
            memset(header, c.headerFill, saved.size());
        EXPECT_EQ(HI_MPI_VENC_SendFrame(0, &f, 200), c.want);
        // Put back before the next case, and without effect when nothing was written.
        memcpy(header, saved.data(), saved.size());
        VENC_CHN_STATUS_S st;
        ASSERT_EQ(HI_MPI_VENC_QueryStatus(0, &st), HI_SUCCESS);
        // The return code alone would not show a picture that was encoded in spite of the refusal.
        EXPECT_EQ(st.u32CurPacks, 0u) << "nothing encoded";
    }
    // The record as handed out is still good.
    EXPECT_EQ(HI_MPI_VENC_SendFrame(0, &cmp, 200), HI_SUCCESS);
    EXPECT_FALSE(TakeJpeg(0).empty());
    EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 0, &cmp), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 1, &plain), HI_SUCCESS);
}

// The pool decides: blocks of the compressed rule carry the channel; blocks a little
// smaller do not (the frame is dropped), whatever the plain picture would need.
TEST(CompressedChannelPool, BlocksBelowTheCompressedRuleGiveNoFrames)
{
    // The two sizes lie on either side of the limit, 308784 and 308776 bytes, so a change to the
    // rule on one side only shows here.
    struct Case {
        const char *name;
        uint64_t block;
        bool frames;
    } cases[] = {{"the compressed rule", SegBlockSize(kW, kH), true},
                 {"8 bytes short", SegBlockSize(kW, kH) - 8, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second pool has blocks of 4096 bytes, too small for any picture here, so it cannot
        // stand in for the first.
        ASSERT_EQ(rig::InitSys(c.block, 4096), HI_SUCCESS);
        ASSERT_EQ(CreateUserGroup(), HI_SUCCESS);
        VPSS_CHN_ATTR_S a = rig::VpssChn(kW, kH, 1);
        a.stFrameRate = {-1, -1};
        a.enCompressMode = COMPRESS_MODE_SEG;
        ASSERT_EQ(HI_MPI_VPSS_SetChnAttr(0, 0, &a), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_EnableChn(0, 0), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_StartGrp(0), HI_SUCCESS);
        {
            // The inner scope frees this input before EndGroupAndSys, which expects that nothing
            // of the platform is left.
            UserFrame in(kW, kH);
            // The planes adjoin, so one fill of 460800 bytes sets luma and chroma alike.
            memset(in.Y(), 90, kW * kH * 3 / 2);
            ASSERT_EQ(HI_MPI_VPSS_SendFrame(0, 0, &in.info, 100), HI_SUCCESS);
            VIDEO_FRAME_INFO_S f;
            // Sending succeeds in both cases and the lack of a block shows only here. The call
            // waits only when a frame is due.
            HI_S32 r = HI_MPI_VPSS_GetChnFrame(0, 0, &f, c.frames ? 1000 : 0);
            EXPECT_EQ(r, c.frames ? HI_SUCCESS : HI_ERR_VPSS_BUF_EMPTY);
            // Follows the actual result, so a frame that came against expectation is still given
            // back and does not upset the pools.
            if (r == HI_SUCCESS) {
                EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 0, &f), HI_SUCCESS);
            }
        }
        EndGroupAndSys();
    }
}

// Layouts that exist but are not offered and a value past the end of the enumeration get different
// codes. The group is never started, so it can be destroyed without a stop.
TEST(CompressedChannelAttr, OnlyPlainAndSegmentLayouts)
{
    ASSERT_EQ(rig::InitSys(PlainBlockSize(kW, kH), 4096), HI_SUCCESS);
    ASSERT_EQ(CreateUserGroup(), HI_SUCCESS);
    struct Case {
        COMPRESS_MODE_E mode;
        HI_S32 want;
    } cases[] = {{COMPRESS_MODE_NONE, HI_SUCCESS},
                 {COMPRESS_MODE_SEG, HI_SUCCESS},
                 {COMPRESS_MODE_TILE, HI_ERR_VPSS_NOT_SUPPORT},
                 {COMPRESS_MODE_LINE, HI_ERR_VPSS_NOT_SUPPORT},
                 {COMPRESS_MODE_FRAME, HI_ERR_VPSS_NOT_SUPPORT},
                 {COMPRESS_MODE_BUTT, HI_ERR_VPSS_ILLEGAL_PARAM}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The attributes are built anew for each mode, so that only the compression field can
        // cause a refusal.
        VPSS_CHN_ATTR_S a = rig::VpssChn(kW, kH, 1);
        a.enCompressMode = c.mode;
        EXPECT_EQ(HI_MPI_VPSS_SetChnAttr(0, 0, &a), c.want);
    }
    EXPECT_EQ(HI_MPI_VPSS_DestroyGrp(0), HI_SUCCESS);
    HI_MPI_SYS_Exit();
    EXPECT_EQ(HI_MPI_VB_Exit(), HI_SUCCESS);
    PlatformTestResetAll();
}

}  // namespace

namespace {

// The sensor's scene (bars, marker, counter and clock, the textured box) through a
// compressed and a plain 1080P channel: the encoder gets the same picture from both.
TEST(CompressedChannelScene, TheLiveSceneIsReadBackExactly)
{
    // The 1080P blocks are 2032056 bytes for the compressed rule and 3110400 for the plain one.
    ASSERT_EQ(rig::InitSys(SegBlockSize(1920, 1080), PlainBlockSize(1920, 1080), 4), HI_SUCCESS);
    rig::Vi vi;
    ASSERT_EQ(vi.Start(), HI_SUCCESS);
    VPSS_CHN_ATTR_S chns[3] = {rig::VpssChn(1920, 1080, 2), rig::VpssChn(1920, 1080, 2), rig::VpssChn(640, 480)};
    chns[0].enCompressMode = COMPRESS_MODE_SEG;
    // The third channel is described but stays off; only the two that are compared run.
    bool en[3] = {true, true, false};
    ASSERT_EQ(rig::StartGroup(chns, en), HI_SUCCESS);
    for (VENC_CHN e : {0, 1}) {
        VENC_CHN_ATTR_S a = rig::JpegAttr(1920, 1080);
        ASSERT_EQ(HI_MPI_VENC_CreateChn(e, &a), HI_SUCCESS);
        VENC_RECV_PIC_PARAM_S all{-1};
        ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(e, &all), HI_SUCCESS);
    }
    int compared = 0;
    // Stops after five compared pairs or 40 tries, so a scene whose frames rarely pair up ends in
    // a failed count and not in an endless loop.
    for (int tries = 0; tries < 40 && compared < 5; ++tries) {
        VIDEO_FRAME_INFO_S a, b;
        ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 0, &a, 2000), HI_SUCCESS);
        HI_S32 r = HI_MPI_VPSS_GetChnFrame(0, 1, &b, 2000);
        ASSERT_EQ(r, HI_SUCCESS);
        // The channels are read one after the other from a running sensor, so the two frames may
        // come from different moments. Only frames with the same time reference show the same
        // scene.
        if (a.stVFrame.u32TimeRef == b.stVFrame.u32TimeRef) {
            ASSERT_EQ(a.stVFrame.enCompressMode, COMPRESS_MODE_SEG);
            ASSERT_EQ(HI_MPI_VENC_SendFrame(0, &a, 200), HI_SUCCESS);
            ASSERT_EQ(HI_MPI_VENC_SendFrame(1, &b, 200), HI_SUCCESS);
            std::vector<uint8_t> ja = TakeJpeg(0), jb = TakeJpeg(1);
            EXPECT_FALSE(ja.empty());
            // Comparing first and testing the result keeps the JPEG bytes out of the failure
            // message.
            EXPECT_EQ(ja == jb, true) << "frame " << a.stVFrame.u32TimeRef;
            compared++;
        }
        // Released in each round, paired or not, or the channels would run out of blocks.
        EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 0, &a), HI_SUCCESS);
        EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 1, &b), HI_SUCCESS);
    }
    EXPECT_GE(compared, 3);
    for (VENC_CHN e : {0, 1}) {
        HI_MPI_VENC_StopRecvFrame(e);
        HI_MPI_VENC_DestroyChn(e);
    }
    // The input is passed along here because it has to stop after the group and before the system
    // goes.
    EndGroupAndSys(&vi);
}

}  // namespace
