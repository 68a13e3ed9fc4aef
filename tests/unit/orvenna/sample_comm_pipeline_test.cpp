// The default three-stream plan's video path brought up through the sample
// layer on the emulated platform, frames taken from the processing channels,
// exposure following the scene, then everything torn down in reverse order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform_testctl.h"
#include "sample_comm.h"
#include "sample_layer_test.h"
#include "sample_comm_venc.h"

using ::testing::HasSubstr;

namespace {

// Polls cond until it holds; false when it never does within a generous bound
// (the bound only keeps a broken platform from hanging the test).
template <class F>
bool WaitFor(F cond)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The pipeline's video-input configuration.
ViConfig PipelineViConfig()
{
    ViConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    SAMPLE_COMM_VI_GetSensorInfo(&cfg);
    cfg.workingViIds[0] = 0;
    cfg.workingViCount = 1;
    ViInfo &i = cfg.infos[0];
    i.mipiDev = SAMPLE_COMM_VI_GetMipiDevBySensor(i.sensorType, 0);
    i.viDev = 0;
    i.wdrMode = WDR_MODE_NONE;
    i.pipes[0] = 0;
    i.pipes[1] = -1;
    i.masterPipeMode = VI_ONLINE_VPSS_ONLINE;
    i.viChn = 0;
    i.chnPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    i.dynamicRange = DYNAMIC_RANGE_SDR8;
    i.videoFormat = VIDEO_FORMAT_LINEAR;
    i.compressMode = COMPRESS_MODE_NONE;
    return cfg;
}

struct Frame {
    uint32_t width = 0, height = 0;
    uint32_t timeRef = 0;
    std::vector<uint8_t> luma;
};

// One frame of a processing channel, copied out and released.
bool TakeFrame(VPSS_CHN chn, Frame *out)
{
    VIDEO_FRAME_INFO_S f;
    std::memset(&f, 0, sizeof f);
    if (HI_MPI_VPSS_GetChnFrame(0, chn, &f, 2000) != HI_SUCCESS) return false;
    out->width = f.stVFrame.u32Width;
    out->height = f.stVFrame.u32Height;
    out->timeRef = f.stVFrame.u32TimeRef;
    out->luma.clear();
    const auto *y = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(f.stVFrame.u64VirAddr[0]));
    if (y != nullptr) {
        for (uint32_t row = 0; row < out->height; ++row) {
            out->luma.insert(out->luma.end(), y + row * f.stVFrame.u32Stride[0],
                             y + row * f.stVFrame.u32Stride[0] + out->width);
        }
    }
    return HI_MPI_VPSS_ReleaseChnFrame(0, chn, &f) == HI_SUCCESS;
}

uint32_t ExposureNow()
{
    ISP_EXP_INFO_S info;
    std::memset(&info, 0, sizeof info);
    if (HI_MPI_ISP_QueryExposureInfo(0, &info) != HI_SUCCESS) return 0;
    return info.u32Exposure;
}

class SamplePipeline : public PlatformResetTest {
protected:
    void TearDown() override
    {
        SAMPLE_COMM_ISP_StopBothPipes();
        PlatformResetTest::TearDown();
    }
};

}  // namespace

TEST_F(SamplePipeline, DefaultPlanVideoPathComesUpDeliversMovingFramesAndTearsDownClean)
{
    StdoutCapture out;

    // SYS and VB: two pools of three blocks, 1280x720 and 640x480 NV21.
    VB_CONFIG_S vb;
    std::memset(&vb, 0, sizeof vb);
    vb.u32MaxPoolCnt = 2;
    vb.astCommPool[0] = {1382400, 3, VB_REMAP_MODE_NONE, {}};
    vb.astCommPool[1] = {460800, 3, VB_REMAP_MODE_NONE, {}};
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&vb), 0);

    // VI: the mode (set twice, as the stream set-up does), the ISP statistics interval, the bring-up.
    const ViConfig vi = PipelineViConfig();
    ASSERT_EQ(SAMPLE_COMM_VI_SetParam(&vi), 0);
    ISP_CTRL_PARAM_S ctrl;
    std::memset(&ctrl, 0, sizeof ctrl);
    ASSERT_EQ(HI_MPI_ISP_GetCtrlParam(0, &ctrl), 0);
    uint32_t fps = 0;
    ASSERT_EQ(SAMPLE_COMM_VI_GetFrameRateBySensor(vi.infos[0].sensorType, &fps), 0);
    ctrl.u32StatIntvl = fps / 30 > 0 ? fps / 30 : 1;
    ASSERT_EQ(HI_MPI_ISP_SetCtrlParam(0, &ctrl), 0);
    ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&vi), 0);

    // The MIPI receiver got its requests in order, the combo record with the two-lane row.
    const auto reqs = PlatformTestMipiRequests();
    const uint32_t order[] = {HI_MIPI_SET_HS_MODE,         HI_MIPI_ENABLE_MIPI_CLOCK, HI_MIPI_RESET_MIPI,
                              HI_MIPI_ENABLE_SENSOR_CLOCK, HI_MIPI_RESET_SENSOR,      HI_MIPI_SET_DEV_ATTR,
                              HI_MIPI_UNRESET_MIPI,        HI_MIPI_UNRESET_SENSOR};
    ASSERT_EQ(reqs.size(), std::size(order));
    for (size_t k = 0; k < reqs.size(); ++k) {
        EXPECT_EQ(reqs[k].request, order[k]) << k;
        if (order[k] != HI_MIPI_SET_DEV_ATTR) {
            EXPECT_EQ(reqs[k].arg, std::vector<uint8_t>(4, 0)) << k;
        }
    }
    combo_dev_attr_t combo;
    ASSERT_EQ(reqs[5].arg.size(), sizeof combo);
    std::memcpy(&combo, reqs[5].arg.data(), sizeof combo);
    EXPECT_EQ(combo.devno, 0u);
    EXPECT_EQ(combo.input_mode, INPUT_MODE_MIPI);
    EXPECT_EQ(combo.img_rect.width, 1920u);
    EXPECT_EQ(combo.img_rect.height, 1080u);
    EXPECT_EQ(combo.mipi_attr.input_data_type, DATA_TYPE_RAW_12BIT);
    const short lanes[4] = {0, 2, -1, -1};
    EXPECT_EQ(std::memcmp(combo.mipi_attr.lane_id, lanes, sizeof lanes), 0);

    // The ISP runs in its own thread.
    EXPECT_TRUE(SAMPLE_COMM_ISP_Running(0));
    ASSERT_TRUE(WaitFor([] { return ThreadNamed("ISP0_RUN"); }));
    ASSERT_TRUE(WaitFor([] { return PlatformTestCounters().ispRunning == 1; }));

    // VPSS group 0 with channels 1 (1280x720) and 2 (640x480), fed by VI pipe 0.
    VPSS_GRP_ATTR_S grp;
    std::memset(&grp, 0, sizeof grp);
    grp.u32MaxW = 1920;
    grp.u32MaxH = 1080;
    grp.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    grp.enDynamicRange = DYNAMIC_RANGE_SDR8;
    grp.stFrameRate = {static_cast<HI_S32>(fps), static_cast<HI_S32>(fps)};
    grp.bNrEn = HI_FALSE;
    VPSS_CHN_ATTR_S chn[3];
    std::memset(chn, 0, sizeof chn);
    const SIZE_S sizes[3] = {{0, 0}, {1280, 720}, {640, 480}};
    for (int k = 1; k < 3; ++k) {
        chn[k].enChnMode = VPSS_CHN_MODE_USER;
        chn[k].u32Width = sizes[k].u32Width;
        chn[k].u32Height = sizes[k].u32Height;
        chn[k].enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
        chn[k].enCompressMode = COMPRESS_MODE_NONE;
        chn[k].stFrameRate = {25, 25};
        chn[k].u32Depth = 1;
    }
    const int32_t enabled[3] = {0, 1, 1};
    ASSERT_EQ(SAMPLE_COMM_VPSS_Start(0, enabled, &grp, chn), 0);
    ASSERT_EQ(SAMPLE_COMM_VI_Bind_VPSS(0, 0, 0), 0);

    // Frames of the right size that move.
    for (VPSS_CHN c : {1, 2}) {
        SCOPED_TRACE("VPSS channel " + std::to_string(c));
        Frame a, b;
        ASSERT_TRUE(TakeFrame(c, &a));
        ASSERT_TRUE(TakeFrame(c, &b));
        EXPECT_EQ(a.width, sizes[c].u32Width);
        EXPECT_EQ(a.height, sizes[c].u32Height);
        EXPECT_EQ(b.width, sizes[c].u32Width);
        EXPECT_EQ(b.height, sizes[c].u32Height);
        EXPECT_NE(a.timeRef, b.timeRef);
        ASSERT_EQ(a.luma.size(), static_cast<size_t>(a.width) * a.height);
        EXPECT_NE(a.luma, b.luma) << "consecutive frames differ";
    }

    // Exposure follows the scene: more in the dark, less in daylight.
    const uint32_t normal = ExposureNow();
    ASSERT_NE(normal, 0u);
    PlatformTestSetBrightness(5);
    uint32_t dark = 0;
    ASSERT_TRUE(WaitFor([&] {
        Frame f;
        TakeFrame(2, &f);
        dark = ExposureNow();
        return dark > normal * 2;
    })) << "exposure stayed at " << dark << " from " << normal;
    PlatformTestSetBrightness(5000);
    uint32_t bright = 0;
    ASSERT_TRUE(WaitFor([&] {
        Frame f;
        TakeFrame(2, &f);
        bright = ExposureNow();
        return bright != 0 && bright < normal / 2;
    })) << "exposure stayed at " << bright << " from " << dark;

    // A 1280x720 H.264 channel fed with channel 1's frames gives Annex B packs.
    VENC_GOP_ATTR_S gop;
    ASSERT_EQ(SAMPLE_COMM_VENC_GetGopAttr(0, &gop), 0);
    ASSERT_EQ(SAMPLE_COMM_VENC_Start(0, PT_H264, 6, SAMPLE_RC_AVBR, 1, true, &gop), 0);
    int packs = 0;
    for (int n = 0; n < 3; ++n) {
        VIDEO_FRAME_INFO_S f;
        std::memset(&f, 0, sizeof f);
        ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 1, &f, 2000), 0);
        EXPECT_EQ(HI_MPI_VENC_SendFrame(0, &f, 200), 0);
        EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 1, &f), 0);
        VENC_CHN_STATUS_S st;
        std::memset(&st, 0, sizeof st);
        ASSERT_TRUE(WaitFor([&] { return HI_MPI_VENC_QueryStatus(0, &st) == 0 && st.u32CurPacks > 0; }));
        std::vector<VENC_PACK_S> pack(st.u32CurPacks);
        VENC_STREAM_S stream;
        std::memset(&stream, 0, sizeof stream);
        stream.pstPack = pack.data();
        stream.u32PackCount = st.u32CurPacks;
        ASSERT_EQ(HI_MPI_VENC_GetStream(0, &stream, 2000), 0);
        for (uint32_t k = 0; k < stream.u32PackCount; ++k) {
            const VENC_PACK_S &p = stream.pstPack[k];
            ASSERT_GE(p.u32Len, p.u32Offset + 5);
            const uint8_t *b = p.pu8Addr + p.u32Offset;
            EXPECT_TRUE(b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1) << "frame " << n << " pack " << k;
            ++packs;
        }
        EXPECT_EQ(HI_MPI_VENC_ReleaseStream(0, &stream), 0);
    }
    EXPECT_GE(packs, 3);
    EXPECT_EQ(SAMPLE_COMM_VENC_Stop(0), 0);

    // Teardown in the reverse order; channel 0 was never enabled and is disabled all the same.
    EXPECT_EQ(SAMPLE_COMM_VI_UnBind_VPSS(0, 0, 0), 0);
    const int32_t all[3] = {1, 1, 1};
    EXPECT_EQ(SAMPLE_COMM_VPSS_Stop(0, all), 0);
    EXPECT_EQ(SAMPLE_COMM_VI_StopVi(&vi), 0);
    EXPECT_FALSE(SAMPLE_COMM_ISP_Running(0));
    SAMPLE_COMM_SYS_Exit();

    const std::string text = out.Text();
    EXPECT_THAT(text, ::testing::Not(HasSubstr("failed")));
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
    EXPECT_TRUE(WaitFor([] { return !ThreadNamed("ISP0_RUN"); }));
}
