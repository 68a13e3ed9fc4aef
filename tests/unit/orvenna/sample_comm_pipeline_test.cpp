// The default three-stream plan's video path brought up through the sample
// layer on the emulated platform, frames taken from the processing channels,
// five seconds of its three encoder channels checked the way a viewer sees
// them (ffprobe, decoded pictures), exposure following the scene, then
// everything torn down in reverse order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Feeds an H.264 channel from a processing channel, as the camera's handler threads do.
struct Handler {
    std::atomic<bool> run{true};
    std::thread thread;
    Handler(VPSS_CHN vpss, VENC_CHN venc)
        : thread([this, vpss, venc] {
              while (run) {
                  VIDEO_FRAME_INFO_S f;
                  std::memset(&f, 0, sizeof f);
                  if (HI_MPI_VPSS_GetChnFrame(0, vpss, &f, 200) != HI_SUCCESS) continue;
                  HI_MPI_VENC_SendFrame(venc, &f, 200);
                  HI_MPI_VPSS_ReleaseChnFrame(0, vpss, &f);
              }
          })
    {
    }
    ~Handler() { Stop(); }
    void Stop()
    {
        run = false;
        if (thread.joinable()) thread.join();
    }
};

// What a viewer gets of one H.264 channel: the Annex B bytes and each frame's NAL unit types.
struct H264Capture {
    VENC_CHN chn;
    std::string bytes;
    std::vector<std::vector<int>> frames;
    int packsWithoutFourByteStart = 0;
};

// Takes the queued frame of the channel into the capture.
bool TakeStream(H264Capture *cap)
{
    VENC_CHN_STATUS_S st;
    std::memset(&st, 0, sizeof st);
    if (HI_MPI_VENC_QueryStatus(cap->chn, &st) != HI_SUCCESS || st.u32CurPacks == 0) return false;
    std::vector<VENC_PACK_S> packs(st.u32CurPacks);
    VENC_STREAM_S stream;
    std::memset(&stream, 0, sizeof stream);
    stream.pstPack = packs.data();
    stream.u32PackCount = st.u32CurPacks;
    if (HI_MPI_VENC_GetStream(cap->chn, &stream, 0) != HI_SUCCESS) return false;
    std::vector<int> types;
    for (uint32_t k = 0; k < stream.u32PackCount; ++k) {
        const VENC_PACK_S &p = stream.pstPack[k];
        const uint8_t *b = p.pu8Addr + p.u32Offset;
        const uint32_t len = p.u32Len - p.u32Offset;
        if (len < 5 || b[0] != 0 || b[1] != 0 || b[2] != 0 || b[3] != 1) {
            ++cap->packsWithoutFourByteStart;
            types.push_back(-1);
        } else {
            types.push_back(b[4] & 0x1F);
        }
        cap->bytes.append(reinterpret_cast<const char *>(b), len);
    }
    cap->frames.push_back(types);
    return HI_MPI_VENC_ReleaseStream(cap->chn, &stream) == HI_SUCCESS;
}

// ffprobe's view of a raw H.264 stream: its "key=value" lines.
std::string Probe(const std::string &bytes)
{
    char path[] = "/tmp/sample_pipeline_h264_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    std::string out;
    if (written) {
        const std::string cmd = std::string("ffprobe -v error -f h264 -show_entries "
                                            "stream=codec_name,profile,width,height,r_frame_rate:frame=key_frame "
                                            "-of default=nw=1 ") +
                                path + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        if (p != nullptr) {
            char buf[256];
            while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
            const int st = pclose(p);
            if (WIFEXITED(st) && WEXITSTATUS(st) == 127) out = "ffprobe not installed";
        }
    }
    unlink(path);
    return out;
}

struct Yuv420 {
    int w = 0, h = 0;
    std::vector<uint8_t> y, u, v;
    int Y(int x, int yy) const { return y[static_cast<size_t>(yy) * w + x]; }
};

// A picture of the JPEG channel taken through the sample layer, decoded.
bool Snapshot(Yuv420 *pic)
{
    uint8_t *jpeg = nullptr;
    const int32_t n = SAMPLE_COMM_VENC_SnapProcess(1, 1, nullptr, &jpeg);
    if (n <= 0 || jpeg == nullptr) {
        free(jpeg);
        return false;
    }
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    bool ok = tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(n), &pic->w, &pic->h, &sub, &cs) == 0 &&
              sub == TJSAMP_420;
    if (ok) {
        pic->y.resize(static_cast<size_t>(pic->w) * pic->h);
        pic->u.resize(pic->y.size() / 4);
        pic->v.resize(pic->y.size() / 4);
        unsigned char *planes[3] = {pic->y.data(), pic->u.data(), pic->v.data()};
        int strides[3] = {pic->w, pic->w / 2, pic->w / 2};
        ok = tjDecompressToYUVPlanes(tj, jpeg, static_cast<unsigned long>(n), planes, pic->w, strides, pic->h, 0) == 0;
    }
    tjDestroy(tj);
    free(jpeg);
    return ok;
}

// The scene's frame number, drawn as 32 blocks in the bottom band (sensor x = 320 + 40 b + 12,
// y = 1012), read with a threshold halfway between the darkest and brightest block.
uint32_t FrameNumberOf(const Yuv420 &p)
{
    int v[32];
    for (int b = 0; b < 32; ++b) v[b] = p.Y((320 + b * 40 + 12) * p.w / 1920, 1012 * p.h / 1080);
    const auto [lo, hi] = std::minmax_element(v, v + 32);
    const int mid = (*lo + *hi) / 2;
    uint32_t n = 0;
    for (int b = 0; b < 32; ++b) n = n << 1 | (v[b] > mid ? 1u : 0u);
    return n;
}

// Strong black/white edges in a corner window: the checker of the orientation marker.
int CheckerScore(const Yuv420 &p, int x0, int y0, int size)
{
    int n = 0;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size - 8; ++x) n += std::abs(p.Y(x, y) - p.Y(x + 8, y)) > 120;
    return n;
}

// Waits until the sensor has produced n more frames, so new attributes are in use.
void SkipSensorFrames(uint64_t n)
{
    const uint64_t until = PlatformTestSensorFrames() + n;
    WaitFor([&] { return PlatformTestSensorFrames() >= until; });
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

    // The default plan's encoders: 720p H.264 on channel 0 and 640x480 H.264 on channel 2, each fed
    // by a handler from its processing channel, and 720p JPEG on channel 1 bound to channel 1.
    {
        VENC_GOP_ATTR_S gop;
        ASSERT_EQ(SAMPLE_COMM_VENC_GetGopAttr(0, &gop), 0);
        ASSERT_EQ(SAMPLE_COMM_VENC_Start(0, PT_H264, 6, SAMPLE_RC_AVBR, 1, true, &gop), 0);
        ASSERT_EQ(SAMPLE_COMM_VENC_Start(2, PT_H264, 2, SAMPLE_RC_AVBR, 1, true, &gop), 0);
        const SIZE_S snapSize{1280, 720};
        ASSERT_EQ(SAMPLE_COMM_VENC_SnapStart(1, &snapSize, false), 0);
        ASSERT_EQ(SAMPLE_COMM_VPSS_Bind_VENC(0, 1, 1), 0);
        Handler h0(1, 0), h2(2, 2);

        // Five seconds of both streams; two snapshots 45 frames apart on the way.
        constexpr size_t kFrames = 150;
        H264Capture caps[2] = {{0, {}, {}, 0}, {2, {}, {}, 0}};
        Yuv420 first, second;
        int idle = 0;
        while ((caps[0].frames.size() < kFrames || caps[1].frames.size() < kFrames) && idle < 30) {
            pollfd fds[2] = {{HI_MPI_VENC_GetFd(0), POLLIN, 0}, {HI_MPI_VENC_GetFd(2), POLLIN, 0}};
            if (poll(fds, 2, 2000) <= 0) {
                ++idle;
                continue;
            }
            idle = 0;
            for (int k = 0; k < 2; ++k) {
                if ((fds[k].revents & POLLIN) != 0 && caps[k].frames.size() < kFrames) TakeStream(&caps[k]);
            }
            if (caps[0].frames.size() == 45 && first.w == 0) {
                ASSERT_TRUE(Snapshot(&first));
            }
            if (caps[0].frames.size() == 90 && second.w == 0) {
                ASSERT_TRUE(Snapshot(&second));
            }
        }
        h0.Stop();
        h2.Stop();

        const struct {
            uint32_t width, height;
        } want[2] = {{1280, 720}, {640, 480}};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("encoder channel " + std::to_string(caps[k].chn));
            const H264Capture &c = caps[k];
            ASSERT_EQ(c.frames.size(), kFrames);
            EXPECT_EQ(c.packsWithoutFourByteStart, 0);
            std::vector<size_t> keys;
            for (size_t i = 0; i < c.frames.size(); ++i) {
                const std::vector<int> &t = c.frames[i];
                if (!t.empty() && t.back() == 5) {
                    keys.push_back(i);
                    EXPECT_EQ(t, (std::vector<int>{7, 8, 5})) << "frame " << i << ": SPS and PPS before the IDR";
                } else {
                    EXPECT_EQ(t, (std::vector<int>{1})) << "frame " << i;
                }
            }
            EXPECT_EQ(keys, (std::vector<size_t>{0, 30, 60, 90, 120}));

            const std::string probe = Probe(c.bytes);
            EXPECT_THAT(probe, HasSubstr("codec_name=h264\n")) << probe.substr(0, 400);
            EXPECT_THAT(probe, HasSubstr("profile=Main\n"));
            EXPECT_THAT(probe, HasSubstr("width=" + std::to_string(want[k].width) + "\n"));
            EXPECT_THAT(probe, HasSubstr("height=" + std::to_string(want[k].height) + "\n"));
            EXPECT_THAT(probe, HasSubstr("r_frame_rate=30/1\n"));
            std::vector<size_t> probedKeys;
            size_t probedFrames = 0;
            for (size_t at = probe.find("key_frame="); at != std::string::npos;
                 at = probe.find("key_frame=", at + 1)) {
                if (probe[at + 10] == '1') probedKeys.push_back(probedFrames);
                ++probedFrames;
            }
            EXPECT_EQ(probedFrames, kFrames);
            EXPECT_EQ(probedKeys, (std::vector<size_t>{0, 30, 60, 90, 120}));
        }

        // The JPEG pictures decode at 720p, differ, and show the frame counter advancing.
        ASSERT_EQ(first.w, 1280);
        ASSERT_EQ(first.h, 720);
        ASSERT_EQ(second.w, 1280);
        EXPECT_NE(first.y, second.y);
        EXPECT_GT(FrameNumberOf(second), FrameNumberOf(first));

        // Flip and mirror of the processing channel move the orientation marker between the corners.
        const struct {
            bool flip, mirror;
            int corner;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
        } orientations[] = {{false, true, 1}, {true, false, 2}, {true, true, 3}, {false, false, 0}};
        for (const auto &o : orientations) {
            SCOPED_TRACE("flip " + std::to_string(o.flip) + " mirror " + std::to_string(o.mirror));
            VPSS_CHN_ATTR_S a;
            ASSERT_EQ(HI_MPI_VPSS_GetChnAttr(0, 1, &a), 0);
            a.bFlip = o.flip ? HI_TRUE : HI_FALSE;
            a.bMirror = o.mirror ? HI_TRUE : HI_FALSE;
            ASSERT_EQ(HI_MPI_VPSS_SetChnAttr(0, 1, &a), 0);
            SkipSensorFrames(2);
            Yuv420 p;
            ASSERT_TRUE(Snapshot(&p));
            const int size = 80;
            const int scores[4] = {CheckerScore(p, 0, 0, size), CheckerScore(p, p.w - size, 0, size),
                                   CheckerScore(p, 0, p.h - size, size), CheckerScore(p, p.w - size, p.h - size, size)};
            EXPECT_GT(scores[o.corner], 500);
            for (int k = 0; k < 4; ++k) {
                if (k != o.corner) {
                    EXPECT_EQ(scores[k], 0) << "corner " << k;
                }
            }
        }

        // Colour-to-grey on the encoder's copy: every chroma sample is 128.
        VENC_CHN_PARAM_S param;
        ASSERT_EQ(HI_MPI_VENC_GetChnParam(1, &param), 0);
        param.bColor2Grey = HI_TRUE;
        ASSERT_EQ(HI_MPI_VENC_SetChnParam(1, &param), 0);
        Yuv420 grey;
        ASSERT_TRUE(Snapshot(&grey));
        EXPECT_TRUE(std::all_of(grey.u.begin(), grey.u.end(), [](uint8_t c) { return c == 128; }));
        EXPECT_TRUE(std::all_of(grey.v.begin(), grey.v.end(), [](uint8_t c) { return c == 128; }));
        EXPECT_FALSE(std::all_of(first.u.begin(), first.u.end(), [](uint8_t c) { return c == 128; }));

        EXPECT_EQ(SAMPLE_COMM_VPSS_UnBind_VENC(0, 1, 1), 0);
        EXPECT_EQ(SAMPLE_COMM_VENC_SnapStop(1), 0);
        EXPECT_EQ(SAMPLE_COMM_VENC_Stop(2), 0);
        EXPECT_EQ(SAMPLE_COMM_VENC_Stop(0), 0);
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
