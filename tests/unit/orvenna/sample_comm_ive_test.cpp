// Image-engine helpers on the emulated platform: image strides and planes, the DMA
// wait through busy answers, the blob filter, blob-to-rectangle scaling, and the
// VGS outlines drawn into a frame.
#include "sample_comm_ive.h"

#include <gtest/gtest.h>

#include "mmz_frame.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform_testctl.h"
#include "stderr_capture.h"

namespace {

// Runs the helpers against the emulated platform and reads back what they left there: allocated
// memory, resource counters, printed text and pixels. Injected faults and counters are state
// shared by the whole process, so this fixture resets the platform before and after a test. The
// blob tests use plain TEST because they work on structs in memory and make no platform call of
// their own. Failures are forced by arming a fault for a named platform call before the helper
// runs. Frame supplies the NV21 picture that serves as DMA source in some tests and as drawing
// target in others.
class Ive : public ::testing::Test {
protected:
    void SetUp() override { PlatformTestResetAll(); }
    void TearDown() override { PlatformTestResetAll(); }
};

// ---------------------------------------------------------------- images

TEST_F(Ive, ImageStridesPlanesAndSizes)
{
    struct Case {
        const char *name;
        IVE_IMAGE_TYPE_E type;
        uint32_t width, height;
        // Counted in pixels, not bytes: S16C1 at width 17 has stride 32 although a row takes 64
        // bytes.
        uint32_t stride;
        uint64_t bytes;                 // allocated
        int64_t plane1, plane2;         // offsets of planes 1 and 2 from plane 0, -1: none
    };
    // The stride is the width rounded up to a multiple of 16, and the size is stride * height *
    // bytes per pixel. U32C1 33x2 gives 48 * 2 * 4 = 384. YUV420SP adds a half-height chroma
    // plane, 1120 + 560 = 1680, and YUV422SP a full one, 2240. In the packed U8C3 the planes are
    // interleaved, so planes 1 and 2 start one and two bytes after plane 0 rather than after a
    // whole plane.
    const Case cases[] = {
        {"U8C1 width 100 rounds up", IVE_IMAGE_TYPE_U8C1, 100, 10, 112, 1120, -1, -1},
        {"U8C1 width 112 stays", IVE_IMAGE_TYPE_U8C1, 112, 10, 112, 1120, -1, -1},
        {"S8C1", IVE_IMAGE_TYPE_S8C1, 640, 480, 640, 307200, -1, -1},
        {"YUV420SP", IVE_IMAGE_TYPE_YUV420SP, 100, 10, 112, 1680, 1120, -1},
        {"YUV422SP", IVE_IMAGE_TYPE_YUV422SP, 100, 10, 112, 2240, 1120, -1},
        {"S16C1", IVE_IMAGE_TYPE_S16C1, 17, 3, 32, 192, -1, -1},
        {"U16C1", IVE_IMAGE_TYPE_U16C1, 16, 3, 16, 96, -1, -1},
        {"U8C3 packed", IVE_IMAGE_TYPE_U8C3_PACKAGE, 100, 10, 112, 3360, 1, 2},
        {"S32C1", IVE_IMAGE_TYPE_S32C1, 1, 1, 16, 64, -1, -1},
        {"U32C1", IVE_IMAGE_TYPE_U32C1, 33, 2, 48, 384, -1, -1},
        {"S64C1", IVE_IMAGE_TYPE_S64C1, 16, 2, 16, 256, -1, -1},
        {"U64C1", IVE_IMAGE_TYPE_U64C1, 16, 2, 16, 256, -1, -1},
        {"the analysed 640x480", IVE_IMAGE_TYPE_U8C1, 640, 480, 640, 307200, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IVE_IMAGE_S img;
        memset(&img, 0, sizeof img);
        ASSERT_EQ(SAMPLE_COMM_IVE_CreateImage(&img, c.type, c.width, c.height), 0);
        EXPECT_EQ(img.au32Stride[0], c.stride);
        EXPECT_EQ(img.u32Width, c.width);
        EXPECT_EQ(img.u32Height, c.height);
        ASSERT_NE(img.au64PhyAddr[0], 0u);
        // Virtual and physical addresses are the same number on the emulated platform, which is
        // why the tests can read pixels straight through au64VirAddr.
        EXPECT_EQ(img.au64VirAddr[0], img.au64PhyAddr[0]);
        // Exactly the bytes asked for are the platform's memory.
        EXPECT_NE(HI_MPI_SYS_Mmap(img.au64PhyAddr[0], static_cast<HI_U32>(c.bytes)), nullptr);
        // One byte past the expected size must not map; this catches an allocation that is too
        // large, which the line above would let through.
        EXPECT_EQ(HI_MPI_SYS_Mmap(img.au64PhyAddr[0], static_cast<HI_U32>(c.bytes + 1)), nullptr);
        const int64_t offsets[2] = {c.plane1, c.plane2};
        for (int p = 1; p < 3; p++) {
            if (offsets[p - 1] < 0) {
                EXPECT_EQ(img.au64PhyAddr[p], 0u);
            } else {
                EXPECT_EQ(img.au64PhyAddr[p], img.au64PhyAddr[0] + offsets[p - 1]);
                EXPECT_EQ(img.au64VirAddr[p], img.au64VirAddr[0] + offsets[p - 1]);
                EXPECT_EQ(img.au32Stride[p], c.stride);
            }
        }
        // Planes 1 and 2 lie inside the block of plane 0, so this one call releases the whole
        // image and lets the counter below come back to zero.
        EXPECT_EQ(HI_MPI_SYS_MmzFree(img.au64PhyAddr[0], reinterpret_cast<void *>(img.au64VirAddr[0])), 0);
    }
    EXPECT_EQ(PlatformTestCounters().mmzAllocs, 0);
}

TEST_F(Ive, OtherTypesAllocateNothingAndNullIsRefused)
{
    // These types return success yet leave the address at 0. A caller must therefore look at
    // au64PhyAddr[0] as well as the return value before using the image.
    for (IVE_IMAGE_TYPE_E t : {IVE_IMAGE_TYPE_YUV420P, IVE_IMAGE_TYPE_YUV422P, IVE_IMAGE_TYPE_S8C2_PACKAGE,
                               IVE_IMAGE_TYPE_S8C2_PLANAR, IVE_IMAGE_TYPE_U8C3_PLANAR}) {
        IVE_IMAGE_S img;
        memset(&img, 0, sizeof img);
        EXPECT_EQ(SAMPLE_COMM_IVE_CreateImage(&img, t, 64, 64), 0) << t;
        EXPECT_EQ(img.au64PhyAddr[0], 0u);
    }
    EXPECT_EQ(PlatformTestCounters().mmzAllocs, 0);
    StdoutCapture out;
    EXPECT_NE(SAMPLE_COMM_IVE_CreateImage(nullptr, IVE_IMAGE_TYPE_U8C1, 64, 64), 0);
    EXPECT_EQ(SAMPLE_COMM_IVE_CreateMemInfo(nullptr, 3052), -1);
    std::string text = out.Text();
    EXPECT_NE(text.find("pstImg is null"), std::string::npos) << text;
    EXPECT_NE(text.find("pstMemInfo is null"), std::string::npos) << text;
}

TEST_F(Ive, AllocationFailuresArePrinted)
{
    // The image takes the first allocation and the memory info the second, so both calls below
    // fail in turn.
    PlatformTestInjectFault("HI_MPI_SYS_MmzAlloc", 1, static_cast<int32_t>(0xA002800C));
    PlatformTestInjectFault("HI_MPI_SYS_MmzAlloc", 2, static_cast<int32_t>(0xA002800C));
    StdoutCapture out;
    IVE_IMAGE_S img;
    memset(&img, 0, sizeof img);
    // The cast lets the negative return value be compared with the unsigned code. CreateImage
    // passes the platform's code on, while CreateMemInfo turns the same failure into a plain -1.
    EXPECT_EQ(static_cast<uint32_t>(SAMPLE_COMM_IVE_CreateImage(&img, IVE_IMAGE_TYPE_U8C1, 64, 64)), 0xA002800Cu);
    IVE_MEM_INFO_S mem;
    EXPECT_EQ(SAMPLE_COMM_IVE_CreateMemInfo(&mem, 3052), -1);
    std::string text = out.Text();
    // The match stops at the dash, so whatever the helper prints between the function name and the
    // message is not pinned.
    EXPECT_NE(text.find("[SAMPLE_COMM_IVE_CreateImage]-"), std::string::npos) << text;
    EXPECT_NE(text.find("Mmz Alloc fail,Error(0xa002800c)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[SAMPLE_COMM_IVE_CreateMemInfo]-"), std::string::npos) << text;
}

// ---------------------------------------------------------------- DMA

// An NV21 frame in the platform's memory, luma filled by f(x, y).
struct Frame : MmzFrame {
    // Fills the full stride, padding included, so f is also called with x beyond the visible
    // width.
    Frame(uint32_t width, uint32_t height, uint8_t (*f)(uint32_t, uint32_t)) : MmzFrame(width, height)
    {
        // The qualification is needed: Y(x, y) below hides the base class's Y().
        uint8_t *p = MmzFrame::Y();
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < stride; x++) p[y * stride + x] = f(x, y);
        // Chroma follows the luma directly and takes half its size. The value 128 is neutral, so
        // the picture is grey until something draws in colour.
        memset(p + stride * h, 128, stride * h / 2);
    }
    // Goes through the address and stride in info, the same record the helpers under test are
    // given.
    uint8_t Y(uint32_t x, uint32_t y) const
    {
        return reinterpret_cast<const uint8_t *>(info.stVFrame.u64VirAddr[0])[y * info.stVFrame.u32Stride[0] + x];
    }
    // A 2x2 block of pixels shares one chroma pair, V first. For (101, 51) the row is 51 / 2 = 25
    // and the column 101 & ~1 = 100, so V is byte 100 of that row and U byte 101.
    std::pair<uint8_t, uint8_t> VU(uint32_t x, uint32_t y) const
    {
        const uint8_t *c = reinterpret_cast<const uint8_t *>(info.stVFrame.u64VirAddr[1]) +
                           (y / 2) * info.stVFrame.u32Stride[1] + (x & ~1u);
        return {c[0], c[1]};
    }
};

// Neighbouring pixels differ by 3 and neighbouring rows by 7, so a copy shifted by one pixel or
// one row shows up. The sum wraps at 256: (99, 19) gives 297 + 133 = 430, stored as 174.
uint8_t Gradient(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 3 + y * 7); }
uint8_t Grey(uint32_t, uint32_t) { return 128; }

TEST_F(Ive, DmaWaitsThroughBusyAnswersAndCopiesTheLuma)
{
    struct Case {
        const char *name;
        int busyAnswers;
    };
    for (const Case &c : {Case{"done at once", 0}, Case{"busy twice", 2}, Case{"busy five times", 5}}) {
        SCOPED_TRACE(c.name);
        // Must come before the allocations and faults of this round, so that nothing armed for the
        // previous case carries over.
        PlatformTestResetAll();
        Frame f(100, 20, Gradient);
        IVE_IMAGE_S img;
        memset(&img, 0, sizeof img);
        ASSERT_EQ(SAMPLE_COMM_IVE_CreateImage(&img, IVE_IMAGE_TYPE_U8C1, 100, 20), 0);
        // Makes the first busyAnswers queries time out. With 5, the helper has to ask at least a
        // sixth time before it may report success.
        for (int i = 1; i <= c.busyAnswers; i++)
            PlatformTestInjectFault("HI_MPI_IVE_Query", static_cast<unsigned>(i), HI_ERR_IVE_QUERY_TIMEOUT);
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_IVE_DmaImage(&f.info, &img, true), 0);
        // A query timeout means "not finished yet", so the helper must retry without printing an
        // error.
        EXPECT_EQ(out.Text(), "");
        const uint8_t *p = reinterpret_cast<const uint8_t *>(img.au64VirAddr[0]);
        // Mismatches are summed so that a bad copy gives one failure instead of up to 2000. The
        // comparison uses the image's own stride and leaves out the padding right of column 99.
        int wrong = 0;
        for (uint32_t y = 0; y < 20; y++)
            for (uint32_t x = 0; x < 100; x++) wrong += p[y * img.au32Stride[0] + x] != Gradient(x, y);
        EXPECT_EQ(wrong, 0);
        HI_MPI_SYS_MmzFree(img.au64PhyAddr[0], reinterpret_cast<void *>(img.au64VirAddr[0]));
    }
}

TEST_F(Ive, DmaAndQueryFailuresArePrintedWithTheirCodes)
{
    Frame f(64, 64, Grey);
    IVE_IMAGE_S img;
    memset(&img, 0, sizeof img);
    ASSERT_EQ(SAMPLE_COMM_IVE_CreateImage(&img, IVE_IMAGE_TYPE_U8C1, 64, 64), 0);
    StdoutCapture out;
    PlatformTestInjectFault("HI_MPI_IVE_DMA", 1, HI_ERR_IVE_BUSY);
    EXPECT_EQ(SAMPLE_COMM_IVE_DmaImage(&f.info, &img, true), HI_ERR_IVE_BUSY);
    // Unlike the query timeout, this code ends the wait at once and is returned to the caller.
    PlatformTestInjectFault("HI_MPI_IVE_Query", 1, HI_ERR_IVE_SYS_TIMEOUT);
    EXPECT_EQ(SAMPLE_COMM_IVE_DmaImage(&f.info, &img, true), HI_ERR_IVE_SYS_TIMEOUT);
    // Without the wait the query is not asked.
    PlatformTestInjectFault("HI_MPI_IVE_Query", 1, HI_ERR_IVE_SYS_TIMEOUT);
    EXPECT_EQ(SAMPLE_COMM_IVE_DmaImage(&f.info, &img, false), 0);
    // The non-waiting copy left the query fault unused; it is dropped here so the next case meets
    // the platform's own answer.
    PlatformTestClearFaults();
    // A destination smaller than the frame is the platform's refusal.
    IVE_IMAGE_S small = img;
    small.u32Width = 32;
    EXPECT_EQ(SAMPLE_COMM_IVE_DmaImage(&f.info, &small, true), HI_ERR_IVE_ILLEGAL_PARAM);
    std::string text = out.Text();
    char busy[64];
    snprintf(busy, sizeof busy, "Error(%#x),HI_MPI_IVE_DMA failed!\n", static_cast<unsigned>(HI_ERR_IVE_BUSY));
    EXPECT_NE(text.find(busy), std::string::npos) << text;
    EXPECT_NE(text.find("Error(0xa01d8040),HI_MPI_IVE_Query failed!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Error(0xa01d8003),HI_MPI_IVE_DMA failed!\n"), std::string::npos) << text;
    HI_MPI_SYS_MmzFree(img.au64PhyAddr[0], reinterpret_cast<void *>(img.au64VirAddr[0]));
}

TEST_F(Ive, TheEngineIsBusyForAWhileAfterALargeCopy)
{
    // Without a blocking wait the caller sees the job unfinished first.
    Frame f(1920, 1080, Grey);
    IVE_IMAGE_S img;
    memset(&img, 0, sizeof img);
    ASSERT_EQ(SAMPLE_COMM_IVE_CreateImage(&img, IVE_IMAGE_TYPE_U8C1, 1920, 1080), 0);
    IVE_DATA_S src{f.info.stVFrame.u64PhyAddr[0], f.info.stVFrame.u64VirAddr[0], f.info.stVFrame.u32Stride[0], 1920, 1080, 0};
    IVE_DATA_S dst{img.au64PhyAddr[0], img.au64VirAddr[0], img.au32Stride[0], 1920, 1080, 0};
    IVE_DMA_CTRL_S ctrl{};
    IVE_HANDLE h = 0;
    ASSERT_EQ(HI_MPI_IVE_DMA(&h, &src, &dst, &ctrl, HI_TRUE), 0);
    // Starts as HI_TRUE so that the HI_FALSE expected below can only have been written by the
    // query.
    HI_BOOL done = HI_TRUE;
    // Even with the blocking argument set to HI_TRUE the query can return a timeout, which is why
    // callers need a loop like the one below.
    HI_S32 first = HI_MPI_IVE_Query(h, &done, HI_TRUE);
    EXPECT_EQ(first, HI_ERR_IVE_QUERY_TIMEOUT);
    EXPECT_EQ(done, HI_FALSE);
    HI_S32 r;
    // Repeats on the timeout code alone; success or any other error leaves the loop and is judged
    // afterwards.
    while ((r = HI_MPI_IVE_Query(h, &done, HI_TRUE)) == HI_ERR_IVE_QUERY_TIMEOUT) {
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(done, HI_TRUE);
    HI_MPI_SYS_MmzFree(img.au64PhyAddr[0], reinterpret_cast<void *>(img.au64VirAddr[0]));
}

// ---------------------------------------------------------------- blobs

IVE_REGION_S Region(uint32_t area, uint16_t l, uint16_t r, uint16_t t, uint16_t b) { return {area, l, r, t, b}; }

// A blob stays when its area is at least the threshold, its width and height are both positive,
// and height / width lies between 1 / ratio and ratio, limits included.
TEST(MdBlobFilter, KeepsOrRemovesEachSlot)
{
    struct Case {
        const char *name;
        IVE_REGION_S region;
        uint32_t threshold;
        float ratio;
        bool kept;
    };
    // Width and height are plain differences of the corners, without adding one. A box 10 wide and
    // 81 high has 81 / 10 = 8.1 and goes; counted inclusively it would be 82 / 11 = 7.5 and stay.
    // The 640x480 box is 87 by 111, a ratio of about 1.28.
    const Case cases[] = {
        {"area exactly the threshold", Region(30000, 0, 200, 0, 150), 30000, 8.0f, true},
        {"area one below", Region(29999, 0, 200, 0, 150), 30000, 8.0f, false},
        {"threshold 4294967295", Region(4294967294u, 0, 200, 0, 150), 4294967295u, 8.0f, false},
        {"height/width exactly 8", Region(100, 0, 10, 0, 80), 1, 8.0f, true},
        {"height/width above 8", Region(100, 0, 10, 0, 81), 1, 8.0f, false},
        {"height/width exactly 1/8", Region(100, 0, 80, 0, 10), 1, 8.0f, true},
        {"height/width below 1/8", Region(100, 0, 81, 0, 10), 1, 8.0f, false},
        {"ratio 1 keeps squares only", Region(100, 0, 10, 0, 10), 1, 1.0f, true},
        {"ratio 1 removes the rest", Region(100, 0, 10, 0, 11), 1, 1.0f, false},
        {"zero width with a height", Region(100, 5, 5, 0, 40), 1, 8.0f, false},
        {"zero height with a width", Region(100, 0, 40, 7, 7), 1, 8.0f, false},
        {"zero width and zero height", Region(100, 5, 5, 7, 7), 1, 8.0f, false},
        {"right left of left", Region(100, 10, 5, 0, 10), 1, 8.0f, false},
        {"bottom above top", Region(100, 0, 10, 10, 5), 1, 8.0f, false},
        {"the box on 640x480", Region(9040, 552, 639, 272, 383), 2000, 8.0f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IVE_CCBLOB_S blob;
        memset(&blob, 0, sizeof blob);
        // Slot 3 is used while the count is 1: blobs may sit in scattered slots, so the filter has
        // to look at the slots themselves and not stop after u8RegionNum of them.
        blob.astRegion[3] = c.region;
        blob.u8RegionNum = 1;
        FilterMdBlobs(&blob, c.threshold, c.ratio);
        // Removal means setting the area to 0; the slot stays where it is and the others are not
        // moved up.
        EXPECT_EQ(blob.astRegion[3].u32Area != 0, c.kept);
        EXPECT_EQ(blob.u8RegionNum, c.kept ? 1 : 0);
        // Filtering a filtered result changes nothing.
        IVE_CCBLOB_S again = blob;
        FilterMdBlobs(&again, c.threshold, c.ratio);
        EXPECT_EQ(memcmp(&again, &blob, sizeof blob), 0);
    }
}

TEST(MdBlobFilter, CountStopsAtZeroAndEmptySlotsStayAlone)
{
    IVE_CCBLOB_S blob;
    memset(&blob, 0, sizeof blob);
    blob.astRegion[0] = Region(10, 0, 10, 0, 10);
    blob.astRegion[253] = Region(10, 0, 10, 0, 10);
    blob.astRegion[100] = Region(0, 1, 2, 3, 4);  // empty slot with stale corners
    // Two blobs are removed from a count of 1; without a stop at zero the unsigned count would
    // wrap round to a large number.
    blob.u8RegionNum = 1;                         // fewer than the slots say
    FilterMdBlobs(&blob, 100, 8.0f);
    EXPECT_EQ(blob.u8RegionNum, 0);
    EXPECT_EQ(blob.astRegion[0].u32Area, 0u);
    EXPECT_EQ(blob.astRegion[253].u32Area, 0u);
    // An empty slot is skipped, not cleaned, so its old corners survive. Readers must test the
    // area before they trust the corners.
    EXPECT_EQ(blob.astRegion[100].u16Left, 1);
    FilterMdBlobs(nullptr, 1, 8.0f);  // nothing to do, no crash
}

// A coordinate is multiplied by the frame size, divided by the analysed size, truncated, then
// lowered to an even number. For the 720-line channel, y = 383 gives 383 * 720 / 480 = 574.5, so
// 574; for 1080 lines, x = 3 gives 9, so 8.
TEST(MdBlobsToRects, ScalesToTheFrameEvenDownwards)
{
    struct Case {
        const char *name;
        IVE_REGION_S region;
        // Lower case is the analysed size the blob was found in, upper case the size of the frame
        // to draw on.
        uint32_t w, h, W, H;
        int32_t x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"640x480 to 1280x960", Region(1, 10, 50, 20, 60), 640, 480, 1280, 960, 20, 40, 100, 120},
        {"same size, odd made even", Region(1, 11, 51, 21, 61), 640, 480, 640, 480, 10, 20, 50, 60},
        {"to the 720-line channel", Region(1, 552, 639, 272, 383), 640, 480, 1280, 720, 1104, 408, 1278, 574},
        {"to the 1080-line sensor size", Region(1, 1, 3, 1, 3), 640, 480, 1920, 1080, 2, 2, 8, 6},
        {"down to 320x240", Region(1, 3, 7, 5, 9), 640, 480, 320, 240, 0, 2, 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IVE_CCBLOB_S blob;
        memset(&blob, 0, sizeof blob);
        blob.astRegion[7] = c.region;
        MdRectList rects;
        // Filled with junk to show that the function sets the count and the corners itself and
        // does not depend on a zeroed list.
        memset(&rects, 0xEE, sizeof rects);
        MdBlobsToRects(&blob, &rects, c.w, c.h, c.W, c.H);
        ASSERT_EQ(rects.count, 1);
        // Corners run clockwise from the top left: (x1, y1), (x2, y1), (x2, y2), (x1, y2).
        const POINT_S *p = rects.rects[0].points;
        EXPECT_EQ(p[0].s32X, c.x1);
        EXPECT_EQ(p[0].s32Y, c.y1);
        EXPECT_EQ(p[1].s32X, c.x2);
        EXPECT_EQ(p[1].s32Y, c.y1);
        EXPECT_EQ(p[2].s32X, c.x2);
        EXPECT_EQ(p[2].s32Y, c.y2);
        EXPECT_EQ(p[3].s32X, c.x1);
        EXPECT_EQ(p[3].s32Y, c.y2);
    }
}

TEST(MdBlobsToRects, SlotOrderAndAtMostThirty)
{
    IVE_CCBLOB_S blob;
    memset(&blob, 0, sizeof blob);
    // Forty blobs in slots 0, 5, ... 195, more than the list takes. The left edges 0, 2, 4, ...
    // are even and the scale is 1:1, so they come through unchanged and tell which blob each
    // rectangle came from.
    for (int i = 0; i < 40; i++) blob.astRegion[i * 5] = Region(1, static_cast<uint16_t>(i * 2), 100, 0, 10);
    MdRectList rects;
    MdBlobsToRects(&blob, &rects, 640, 480, 640, 480);
    ASSERT_EQ(rects.count, 30);
    for (int i = 0; i < 30; i++) EXPECT_EQ(rects.rects[i].points[0].s32X, i * 2);
    // The optional last argument lowers the limit from 30 to 4. The list is reused on purpose: the
    // old count of 30 must be replaced, not added to.
    MdBlobsToRects(&blob, &rects, 640, 480, 640, 480, 4);
    EXPECT_EQ(rects.count, 4);
    // A width of 0 would be a divisor in the scaling, so the function has to return first, and
    // still reset the count left by the call above.
    MdBlobsToRects(&blob, &rects, 0, 480, 640, 480);  // no analysed size: nothing
    EXPECT_EQ(rects.count, 0);
}

// ---------------------------------------------------------------- VGS

TEST_F(Ive, OutlinesAreDrawnTwoPixelsThickInTheColour)
{
    Frame f(640, 480, Grey);
    MdRectList rects;
    memset(&rects, 0, sizeof rects);
    rects.count = 1;
    // The corners are even, so a line two pixels thick covers whole 2x2 chroma blocks and its
    // colour is not shared with untouched pixels.
    rects.rects[0] = MdRect{{{100, 50}, {300, 50}, {300, 250}, {100, 250}}};
    ASSERT_EQ(SAMPLE_COMM_VGS_FillRect(&f.info, &rects, 0xFF0000), 0);
    // BT.601 red: Y 82, V 240, U 90, on the lines only.
    struct Probe {
        uint32_t x, y;
        bool line;
    };
    // The top line takes rows 50 and 51 and the left line columns 100 and 101, so the thickness
    // grows inwards from those edges. For the right and bottom lines just the coordinate itself is
    // checked. The last two probes are the inside and the outside, which stay grey.
    for (const Probe &p : {Probe{200, 50, true}, Probe{200, 51, true}, Probe{200, 52, false}, Probe{200, 49, false},
                           Probe{100, 150, true}, Probe{101, 150, true}, Probe{102, 150, false}, Probe{300, 150, true},
                           Probe{200, 250, true}, Probe{200, 150, false}, Probe{50, 20, false}}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(f.Y(p.x, p.y), p.line ? 82 : 128);
        if (p.line) {
            EXPECT_EQ(f.VU(p.x, p.y), std::make_pair(uint8_t(240), uint8_t(90)));
        }
    }
    // The job was ended, not left open.
    EXPECT_EQ(PlatformTestCounters().vgsJobs, 0);
}

TEST_F(Ive, NoRectanglesNoJobAndFailuresCancelTheJob)
{
    Frame f(64, 64, Grey);
    MdRectList rects;
    memset(&rects, 0, sizeof rects);
    PlatformTestClearCallLog();
    // An empty list counts as success.
    EXPECT_EQ(SAMPLE_COMM_VGS_FillRect(&f.info, &rects, 0xFF0000), 0);
    rects.count = 1;
    rects.rects[0] = MdRect{{{2, 2}, {20, 2}, {20, 20}, {2, 20}}};
    StdoutCapture out;
    PlatformTestInjectFault("HI_MPI_VGS_BeginJob", 1, HI_ERR_VGS_NOBUF);
    EXPECT_EQ(SAMPLE_COMM_VGS_FillRect(&f.info, &rects, 0xFF0000), HI_ERR_VGS_NOBUF);
    // From here on the job has already begun when the failure comes, so the helper must cancel it
    // before it returns the code.
    PlatformTestInjectFault("HI_MPI_VGS_AddCoverTaskArray", 1, HI_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(SAMPLE_COMM_VGS_FillRect(&f.info, &rects, 0xFF0000), HI_ERR_VGS_ILLEGAL_PARAM);
    // A failed end does not close the job either; it needs the same cancel.
    PlatformTestInjectFault("HI_MPI_VGS_EndJob", 1, HI_ERR_VGS_SYS_NOTREADY);
    EXPECT_EQ(SAMPLE_COMM_VGS_FillRect(&f.info, &rects, 0xFF0000), HI_ERR_VGS_SYS_NOTREADY);
    EXPECT_EQ(PlatformTestCounters().vgsJobs, 0);  // cancelled, none left open
    EXPECT_EQ(f.Y(10, 2), 128);                    // nothing was drawn
    std::string text = out.Text();
    EXPECT_NE(text.find("Vgs begin job fail,Error(0xa02d800d)\n"), std::string::npos) << text;
    // A point outside the platform's range is its refusal, not a crash.
    rects.rects[0].points[2].s32X = -5;
    EXPECT_EQ(SAMPLE_COMM_VGS_FillRect(&f.info, &rects, 0xFF0000), HI_ERR_VGS_ILLEGAL_PARAM);
    // The null frame is answered with an error code instead of being read.
    EXPECT_EQ(SAMPLE_COMM_VGS_FillRect(nullptr, &rects, 0xFF0000), HI_ERR_VGS_NULL_PTR);
}

}  // namespace
