// The IVE module's sample helpers on the emulated platform: the engine's media system
// set-up, cached images and data blocks, pools for picture sizes, and the sample pipeline
// with and without its video output (which this chip does not have).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform_testctl.h"
#include "sample_comm.h"
#include "sample_comm_ive_sample.h"
#include "sample_layer_test.h"

using ::testing::HasSubstr;

namespace {
class SampleIveSample : public PlatformResetTest {};
}  // namespace

TEST_F(SampleIveSample, MpiInitOnceAndExit)
{
    // Returns nothing, so success has to be read from the platform's counter.
    SAMPLE_COMM_IVE_CheckIveMpiInit();
    EXPECT_EQ(PlatformTestCounters().sysInited, 1);
    PlatformTestClearCallLog();
    SAMPLE_COMM_IVE_CheckIveMpiInit();  // already done: nothing again
    EXPECT_EQ(FindOp(PlatformTestCallLog(), "HI_MPI_SYS_Init"), -1);
    // One exit call takes down both the media system and the video buffers.
    EXPECT_EQ(SAMPLE_COMM_IVE_IveMpiExit(), 0);
    EXPECT_EQ(PlatformTestCounters().sysInited, 0);
    EXPECT_EQ(PlatformTestCounters().vbInited, 0);
}

TEST_F(SampleIveSample, MpiInitFailureEndsTheProcess)
{
    // The statement runs in a child process, so neither the injected fault nor the exit touches
    // this one. An exit status keeps only its low 8 bits, which turns -1 into 255.
    EXPECT_EXIT(
        {
            PlatformTestInjectFault("HI_MPI_SYS_Init", 1, static_cast<int32_t>(0xA0028010));
            SAMPLE_COMM_IVE_CheckIveMpiInit();
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(SampleIveSample, CachedImagesAndDataBlocks)
{
    SAMPLE_COMM_IVE_CheckIveMpiInit();
    struct Case {
        IVE_IMAGE_TYPE_E type;
        HI_U32 bytes;  // 0: not made
    };
    const Case cases[] = {{IVE_IMAGE_TYPE_U8C1, 1},  {IVE_IMAGE_TYPE_S8C1, 1},  {IVE_IMAGE_TYPE_S16C1, 2},
                          {IVE_IMAGE_TYPE_U16C1, 2}, {IVE_IMAGE_TYPE_S32C1, 4}, {IVE_IMAGE_TYPE_U32C1, 4},
                          {IVE_IMAGE_TYPE_S64C1, 8}, {IVE_IMAGE_TYPE_U64C1, 8}, {IVE_IMAGE_TYPE_YUV420SP, 0},
                          {IVE_IMAGE_TYPE_U8C3_PACKAGE, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // 100 is not a multiple of 16 and is rounded up to 7 * 16 = 112; 112 already is one and
        // stays. Both widths must therefore give the same stride.
        for (HI_U32 w : {100u, 112u}) {
            IVE_IMAGE_S img{};
            // Even a type that cannot be made returns 0; the zero physical address is the only
            // sign that there is no image, and a caller has to check it.
            ASSERT_EQ(SAMPLE_COMM_IVE_CreateImageByCached(&img, c.type, w, 10), 0);
            if (c.bytes == 0) {
                EXPECT_EQ(img.au64PhyAddr[0], 0u);
                // Nothing was allocated, so there is nothing to map or free.
                continue;
            }
            // The stride counts pixels, not bytes, and is 112 for each type made. The size in
            // bytes needs the pixel size too: S16C1 takes 112 * 10 * 2 = 2240, S64C1 8960.
            EXPECT_EQ(img.au32Stride[0], 112u);
            ASSERT_NE(img.au64VirAddr[0], 0u);
            // the whole image is mapped memory
            EXPECT_NE(HI_MPI_SYS_Mmap(img.au64PhyAddr[0], 112 * 10 * c.bytes), nullptr);
            EXPECT_EQ(sample_common_free_mem(img.au64PhyAddr[0], reinterpret_cast<HI_VOID *>(img.au64VirAddr[0])), 0);
        }
    }
    IVE_DATA_S data{};
    ASSERT_EQ(SAMPLE_COMM_IVE_CreateData(&data, 100, 4), 0);
    // Only the stride is rounded up; the width stays at the 100 asked for.
    EXPECT_EQ(data.u32Stride, 112u);
    EXPECT_EQ(data.u32Width, 100u);
    EXPECT_EQ(sample_common_free_mem(data.u64PhyAddr, reinterpret_cast<HI_VOID *>(data.u64VirAddr)), 0);
    StdoutCapture out;
    EXPECT_NE(SAMPLE_COMM_IVE_CreateData(nullptr, 1, 1), 0);
    EXPECT_NE(SAMPLE_COMM_IVE_CreateImageByCached(nullptr, IVE_IMAGE_TYPE_U8C1, 1, 1), 0);
    // No allocation stands behind this address, so the platform's free fails and the helper passes
    // the failure on.
    EXPECT_NE(sample_common_free_mem(0x1234, nullptr), 0);
    PlatformTestInjectFault("HI_MPI_SYS_MmzAlloc_Cached", 1, static_cast<int32_t>(0xA002800C));
    HI_U64 phys;
    HI_VOID *vir;
    EXPECT_NE(sample_common_malloc_mem_cache(&phys, &vir, 64), 0);
    std::string text = out.Text();
    EXPECT_THAT(text, HasSubstr("pstData is null"));
    EXPECT_THAT(text, HasSubstr("pstImg is null"));
    EXPECT_THAT(text, HasSubstr("HI_MPI_SYS_MmzFree failed!\n"));
    EXPECT_THAT(text, HasSubstr("Error(0xa002800c), MmzAlloc with cache failed!\n"));
    // Shows that each image and block above was freed and that the failed calls left no memory
    // behind.
    EXPECT_EQ(PlatformTestCounters().mmzAllocs, 0);
    EXPECT_EQ(SAMPLE_COMM_IVE_IveMpiExit(), 0);
}

TEST_F(SampleIveSample, PoolsForTwoPictureSizes)
{
    const int32_t sizes[2] = {7, 6};  // 1920x1080, 1280x720
    SIZE_S out[2];
    ASSERT_EQ(SAMPLE_COMM_IVE_VbInit(sizes, out, 2), 0);
    EXPECT_EQ(out[0].u32Width, 1920u);
    EXPECT_EQ(out[1].u32Height, 720u);
    VB_CONFIG_S cfg;
    ASSERT_EQ(HI_MPI_VB_GetConfig(&cfg), 0);
    // A 4:2:0 picture takes one and a half bytes per pixel: 1920 * 1080 * 3 / 2 equals 1920 * 540
    // * 3, or 3110400. The second pool follows the same rule with 1280 * 360 * 3 = 1382400.
    EXPECT_EQ(cfg.astCommPool[0].u64BlkSize, 1920u * 540 * 3);
    // The block count depends on the position in the list: 5 for the first size, 2 for the second.
    EXPECT_EQ(cfg.astCommPool[0].u32BlkCnt, 5u);
    EXPECT_EQ(cfg.astCommPool[1].u64BlkSize, 1280u * 360 * 3);
    EXPECT_EQ(cfg.astCommPool[1].u32BlkCnt, 2u);
    // Ends the set-up of the good call, so the failing one starts without it.
    SAMPLE_COMM_SYS_Exit();
    const int32_t bad[1] = {99};
    StdoutCapture cap;
    // 99 names no picture size. The lookup's -1 is printed as unsigned hex, hence 0xffffffff in
    // the message.
    EXPECT_NE(SAMPLE_COMM_IVE_VbInit(bad, out, 1), 0);
    EXPECT_THAT(cap.Text(), HasSubstr("SAMPLE_COMM_SYS_GetPicSize failed,Error(0xffffffff)!\n"));
}

TEST_F(SampleIveSample, PipelineWithEncoderRunsAndStopsClean)
{
    ViConfig cfg = PipelineViConfig();
    // The first switch asks for the encoder, the second for the video output.
    SAMPLE_SWITCH_S sw{HI_TRUE, HI_FALSE};
    // Size code 6 is 1280x720; it sets channel 1, while channel 0 keeps the full 1920x1080.
    int32_t ext = 6;
    StdoutCapture out;
    ASSERT_EQ(SAMPLE_COMM_IVE_StartViVpssVencVo(&cfg, &sw, &ext), 0);
    auto log = PlatformTestCallLog();
    // The two binds form a chain: 7 receives from 16 and then feeds 8. The second bind starts at
    // channel 1, so the encoder gets the smaller picture.
    EXPECT_GE(FindOp(log, "HI_MPI_SYS_Bind src={16,0,0} dst={7,0,0}"), 0);
    EXPECT_GE(FindOp(log, "HI_MPI_SYS_Bind src={7,0,1} dst={8,0,0}"), 0);
    EXPECT_EQ(PlatformTestCounters().vencChns, 1);
    // Takes the same configuration and switches as the start.
    SAMPLE_COMM_IVE_StopViVpssVencVo(&cfg, &sw);
    std::string text = out.Text();
    EXPECT_THAT(text, HasSubstr("For VPSS chan 0 set W/H: 1920x1080\n"));
    EXPECT_THAT(text, HasSubstr("For VPSS chan 1 set W/H: 1280x720\n"));
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
}

TEST_F(SampleIveSample, PipelineWithVideoOutputFailsThereAndUndoesTheRest)
{
    ViConfig cfg = PipelineViConfig();
    SAMPLE_SWITCH_S sw{HI_TRUE, HI_TRUE};
    int32_t ext = 6;
    StdoutCapture out;
    // No stop call follows: a failed start has to undo its own steps, which the zero total at the
    // end checks.
    EXPECT_NE(SAMPLE_COMM_IVE_StartViVpssVencVo(&cfg, &sw, &ext), 0);
    std::string text = out.Text();
    EXPECT_THAT(text, HasSubstr("SAMPLE_COMM_VO_StartVO failed,Error(0xffffffff)!\n"));
    EXPECT_THAT(text, HasSubstr("Error(0xffffffff),SAMPLE_COMM_IVE_StartVo failed!\n"));
    // The encoder is on as well, yet its channel was never created, so the video output is started
    // before it.
    EXPECT_EQ(FindOp(PlatformTestCallLog(), "HI_MPI_VENC_CreateChn"), -1);
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
}

TEST_F(SampleIveSample, PipelineStepFailuresUndoInReverse)
{
    ViConfig cfg = PipelineViConfig();
    SAMPLE_SWITCH_S sw{HI_TRUE, HI_FALSE};
    int32_t ext = 6;
    // Each row fails one step later than the row before, so more finished steps have to be undone
    // each time.
    const struct {
        const char *op;
        const char *text;
    } cases[] = {
        {"HI_MPI_VPSS_CreateGrp", "SAMPLE_IVS_StartVpss failed!\n"},
        {"HI_MPI_SYS_Bind", "SAMPLE_COMM_VI_Bind_VPSS failed!\n"},
        {"HI_MPI_VENC_CreateChn", "SAMPLE_COMM_VENC_Start failed!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        PlatformTestInjectFault(c.op, 1, static_cast<int32_t>(0xA0078003));
        StdoutCapture out;
        EXPECT_NE(SAMPLE_COMM_IVE_StartViVpssVencVo(&cfg, &sw, &ext), 0);
        EXPECT_THAT(out.Text(), HasSubstr(c.text));
        // The platform is not reset between rows, so anything left over here would also spoil the
        // rows that follow.
        EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
        // Leaves the next row with its own fault alone.
        PlatformTestClearFaults();
    }
}
