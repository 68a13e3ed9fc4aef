// The emulated camera end to end: sensor, ISP, VPSS and encoders as the camera drives them.
#include <gtest/gtest.h>
#include <poll.h>
#include <turbojpeg.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "platform_rig.h"

namespace {

struct Nal {
  int type;
  bool fourByteStart;
};

// Expects one NAL unit per pack, behind its offset. The type is the low five bits of the byte
// after the start code, for example 0x65 & 0x1F = 5. A pack that is too short or has another start
// code gets type -1, and the length test keeps p[4] inside the pack.
std::vector<Nal> PackTypes(const VENC_STREAM_S& s) {
  std::vector<Nal> out;
  for (uint32_t i = 0; i < s.u32PackCount; ++i) {
    const uint8_t* p = s.pstPack[i].pu8Addr + s.pstPack[i].u32Offset;
    uint32_t len = s.pstPack[i].u32Len - s.pstPack[i].u32Offset;
    bool four = len > 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
    out.push_back(Nal{four ? (p[4] & 0x1F) : -1, four});
  }
  return out;
}

using rig::Feeder;

// False on a timeout and also on a poll error. With ms = 0 it only looks and does not wait.
bool WaitReadable(int fd, int ms) {
  struct pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// Starts the sensor path and VPSS channels 1 and 2 but no encoder. A test creates its own encoder
// channel and must destroy it before it ends, as TearDown does not and then expects all counters
// to be zero.
class Pipeline : public ::testing::Test {
 protected:
  rig::Vi vi;
  void SetUp() override {
    ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS);
    ASSERT_EQ(vi.Start(), HI_SUCCESS);
    VPSS_CHN_ATTR_S chns[3] = {rig::VpssChn(1920, 1080), rig::VpssChn(1280, 720), rig::VpssChn(640, 480)};
    bool en[3] = {false, true, true};
    ASSERT_EQ(rig::StartGroup(chns, en), HI_SUCCESS);
  }
  void TearDown() override {
    rig::StopGroup();
    vi.Stop();
    EXPECT_EQ(HI_MPI_SYS_Exit(), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VB_Exit(), HI_SUCCESS);
    // Nothing of the platform is left after an orderly teardown.
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
    PlatformTestResetAll();
  }
  // Takes one stream of an encoder channel, waiting at most a few seconds for it.
  bool Take(int venc, std::vector<Nal>* types, std::vector<uint8_t>* bytes) {
    int fd = HI_MPI_VENC_GetFd(venc);
    if (fd < 0 || !WaitReadable(fd, 5000)) return false;
    VENC_CHN_STATUS_S st;
    if (HI_MPI_VENC_QueryStatus(venc, &st) != HI_SUCCESS || st.u32CurPacks == 0) return false;
    // The caller supplies the pack array, so the status is asked first for the number of packs in
    // the waiting stream.
    std::vector<VENC_PACK_S> packs(st.u32CurPacks);
    VENC_STREAM_S s{};
    s.pstPack = packs.data();
    s.u32PackCount = st.u32CurPacks;
    if (HI_MPI_VENC_GetStream(venc, &s, -1) != HI_SUCCESS) return false;
    // Either output may be null. Both are filled before the release, since the packs point into
    // the encoder's buffer.
    if (types) *types = PackTypes(s);
    if (bytes) *bytes = rig::Concat(s);
    return HI_MPI_VENC_ReleaseStream(venc, &s) == HI_SUCCESS;
  }
};

// A key frame must come as three packs, parameter sets 7 and 8 followed by picture 5, and any
// other frame as a single pack of type 1. Taking 62 frames is enough to see the key frames at 0,
// 30 and 60.
TEST_F(Pipeline, H264StreamsHaveParameterSetsBeforeEveryIdrAndFourByteStartCodes) {
  struct Case {
    int venc, vpss;
    uint32_t w, h, kbps;
  } cases[] = {{0, 1, 1280, 720, 3072}, {2, 2, 640, 480, 1536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venc);
    VENC_CHN_ATTR_S a = rig::H264Attr(c.w, c.h, c.kbps);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(c.venc, &a), HI_SUCCESS);
    // A count of -1 receives without limit, unlike the fixed count in the snapshot test.
    VENC_RECV_PIC_PARAM_S all{-1};
    ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(c.venc, &all), HI_SUCCESS);
    {
      // The feeder moves frames from the VPSS channel to the encoder while it lives. The inner
      // block ends it before the channel is stopped and destroyed.
      Feeder feed(c.vpss, c.venc);
      std::vector<int> idrAt;
      for (int i = 0; i < 62; ++i) {
        std::vector<Nal> t;
        ASSERT_TRUE(Take(c.venc, &t, nullptr)) << "frame " << i;
        for (const Nal& n : t) ASSERT_TRUE(n.fourByteStart);
        ASSERT_FALSE(t.empty());
        if (t.back().type == 5) {
          idrAt.push_back(i);
          ASSERT_EQ(t.size(), 3u);
          EXPECT_EQ(t[0].type, 7);
          EXPECT_EQ(t[1].type, 8);
        } else {
          ASSERT_EQ(t.size(), 1u);
          EXPECT_EQ(t[0].type, 1);
        }
      }
      EXPECT_EQ(idrAt, (std::vector<int>{0, 30, 60}));
    }
    EXPECT_EQ(HI_MPI_VENC_StopRecvFrame(c.venc), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VENC_DestroyChn(c.venc), HI_SUCCESS);
  }
}

// Writes 45 frames to a file for ffprobe, then shortens the GOP on the running channel and watches
// the key frames. The file is no longer written after the change, so ffprobe judges only the first
// settings.
TEST_F(Pipeline, NewAttributesApplyFromTheNextFrameAndViewersReadTheStream) {
  VENC_CHN_ATTR_S a = rig::H264Attr(1280, 720, 3072);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(0, &a), HI_SUCCESS);
  VENC_RECV_PIC_PARAM_S all{-1};
  ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(0, &all), HI_SUCCESS);
  char path[] = "/tmp/platform_h264_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    Feeder feed(1, 0);
    for (int i = 0; i < 45; ++i) {
      std::vector<uint8_t> b;
      ASSERT_TRUE(Take(0, nullptr, &b));
      ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // A GOP of 10 from now on: the next frame is a key frame, then every tenth.
    ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &a), HI_SUCCESS);
    a.stRcAttr.stH264AVbr.u32Gop = 10;
    ASSERT_EQ(HI_MPI_VENC_SetChnAttr(0, &a), HI_SUCCESS);
    // Frames already queued make the position of the first key frame uncertain, so the distances
    // are checked. If it is at 3, the next are expected at 13 and 23, well within the 40 frames
    // taken.
    std::vector<int> idrAt;
    for (int i = 0; i < 40; ++i) {
      std::vector<Nal> t;
      ASSERT_TRUE(Take(0, &t, nullptr));
      if (t.back().type == 5) idrAt.push_back(i);
    }
    // Frames already queued before the change keep the old settings.
    ASSERT_GE(idrAt.size(), 3u);
    EXPECT_EQ(idrAt[1] - idrAt[0], 10);
    EXPECT_EQ(idrAt[2] - idrAt[1], 10);
  }
  close(fd);
  EXPECT_EQ(HI_MPI_VENC_StopRecvFrame(0), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyChn(0), HI_SUCCESS);
  // Error output is joined to the normal output so that a failed check prints the reason.
  FILE* p = popen((std::string("ffprobe -v error -select_streams v -show_entries stream=codec_name,profile,width,height,r_frame_rate "
                               "-of default=nw=1 ") + path + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int st = pclose(p);
  // Removed before the skip below, so the file does not stay behind on a machine without ffprobe.
  // The shell reports a missing command with exit status 127.
  unlink(path);
  if (WIFEXITED(st) && WEXITSTATUS(st) == 127) GTEST_SKIP() << "ffprobe not installed";
  EXPECT_NE(out.find("codec_name=h264"), std::string::npos) << out;
  EXPECT_NE(out.find("profile=Main"), std::string::npos) << out;
  EXPECT_NE(out.find("width=1280"), std::string::npos) << out;
  EXPECT_NE(out.find("height=720"), std::string::npos) << out;
  EXPECT_NE(out.find("r_frame_rate=30/1"), std::string::npos) << out;
}

// No feeder is needed here, because the bind carries the frames. The channel is asked for two
// pictures, and both are taken before the test checks that no third one follows.
TEST_F(Pipeline, BoundJpegChannelEncodesOnlyTheFramesAskedFor) {
  VENC_CHN_ATTR_S a = rig::JpegAttr(1280, 720);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(1, &a), HI_SUCCESS);
  MPP_CHN_S src{HI_ID_VPSS, 0, 1}, dst{HI_ID_VENC, 0, 1};
  ASSERT_EQ(HI_MPI_SYS_Bind(&src, &dst), HI_SUCCESS);
  // Starts zeroed, so the module and channel checked below must have been filled in by the lookup
  // from the encoder's side.
  MPP_CHN_S found{};
  ASSERT_EQ(HI_MPI_SYS_GetBindbyDest(&dst, &found), HI_SUCCESS);
  EXPECT_EQ(found.enModId, HI_ID_VPSS);
  EXPECT_EQ(found.s32ChnId, 1);
  VENC_RECV_PIC_PARAM_S two{2};
  ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(1, &two), HI_SUCCESS);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Take(1, nullptr, &jpeg));
  ASSERT_TRUE(Take(1, nullptr, nullptr));
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  ASSERT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs), 0);
  tjDestroy(tj);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  // After its count the channel receives nothing more: the descriptor stays quiet.
  uint64_t seen = PlatformTestSensorFrames();
  while (PlatformTestSensorFrames() < seen + 5) std::this_thread::yield();
  // Five more sensor frames have passed by now, time enough for an unwanted picture to show up.
  VENC_CHN_STATUS_S st;
  ASSERT_EQ(HI_MPI_VENC_QueryStatus(1, &st), HI_SUCCESS);
  EXPECT_EQ(st.u32LeftStreamFrames, 0u);
  EXPECT_FALSE(WaitReadable(HI_MPI_VENC_GetFd(1), 0));
  // Stopping a channel that no longer receives succeeds.
  EXPECT_EQ(HI_MPI_VENC_StopRecvFrame(1), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_SYS_UnBind(&src, &dst), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyChn(1), HI_SUCCESS);
}

// Unlike the snapshot channel, this one runs without a count and gives a stream for each frame fed
// to it.
TEST_F(Pipeline, MjpegChannelEncodesAPicturePerFrame) {
  VENC_CHN_ATTR_S a = rig::JpegAttr(640, 480);
  a.stVencAttr.enType = PT_MJPEG;
  a.stRcAttr.enRcMode = VENC_RC_MODE_MJPEGFIXQP;
  a.stRcAttr.stMjpegFixQp = {30, 15, 60};
  ASSERT_EQ(HI_MPI_VENC_CreateChn(3, &a), HI_SUCCESS);
  VENC_RECV_PIC_PARAM_S all{-1};
  ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(3, &all), HI_SUCCESS);
  std::vector<uint64_t> pts;
  {
    Feeder feed(2, 3);
    for (int i = 0; i < 6; ++i) {
      int fd = HI_MPI_VENC_GetFd(3);
      ASSERT_TRUE(WaitReadable(fd, 5000));
      VENC_PACK_S pack;
      VENC_STREAM_S s{};
      s.pstPack = &pack;
      s.u32PackCount = 1;
      // A timeout of 0 is enough, because poll has just reported a stream. One pack is supplied,
      // as the whole picture comes in one.
      ASSERT_EQ(HI_MPI_VENC_GetStream(3, &s, 0), HI_SUCCESS);
      const uint8_t* p = pack.pu8Addr + pack.u32Offset;
      // FF D8 is the marker that opens a JPEG file.
      EXPECT_TRUE(p[0] == 0xFF && p[1] == 0xD8);  // a JPEG picture per frame
      pts.push_back(pack.u64PTS);
      ASSERT_EQ(HI_MPI_VENC_ReleaseStream(3, &s), HI_SUCCESS);
    }
  }
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_GT(pts[i], pts[i - 1]);
  EXPECT_EQ(HI_MPI_VENC_StopRecvFrame(3), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyChn(3), HI_SUCCESS);
}

// Goes from bright to dark and back, so the exposure has to move both up and down. The limits,
// below 22000 and above 250000, lie far apart so that a bright scene cannot pass for a dark one.
TEST_F(Pipeline, ExposureFollowsSceneBrightness) {
  struct Case {
    uint32_t lux;
    bool bright;
  } cases[] = {{2000, true}, {3, false}, {1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lux);
    PlatformTestSetBrightness(c.lux);
    ISP_EXP_INFO_S info{};
    bool reached = false;
    for (int i = 0; i < 600 && !reached; ++i) {  // at most about 20 s of frames
      uint64_t f = PlatformTestSensorFrames();
      while (PlatformTestSensorFrames() == f) std::this_thread::yield();
      ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &info), HI_SUCCESS);
      // The loop ends at the first reading past the limit; whether it then stays steady is a
      // separate check below.
      reached = c.bright ? info.u32Exposure < 22000 : info.u32Exposure > 250000;
    }
    EXPECT_TRUE(reached) << "exposure " << info.u32Exposure;
  }
  // A steady scene keeps a steady exposure.
  std::vector<uint32_t> values;
  for (int i = 0; i < 30; ++i) {
    uint64_t f = PlatformTestSensorFrames();
    while (PlatformTestSensorFrames() < f + 2) std::this_thread::yield();
    ISP_EXP_INFO_S info{};
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &info), HI_SUCCESS);
    values.push_back(info.u32Exposure);
  }
  // The first 15 readings are left out as settling time. The rest may spread by 5 percent of the
  // largest: at 20000 that is 1000.
  auto [mn, mx] = std::minmax_element(values.begin() + 15, values.end());
  EXPECT_LE(*mx - *mn, *mx / 20) << *mn << ".." << *mx;
}

// With the extended route switched on, the exposure walks its nodes past the gain ranges, the
// time stays within the frame period and the total gain within the system-gain maximum; a steady
// scene then holds one ISO exactly (the bad-ISO watchdog counts every change).
TEST_F(Pipeline, ExposureFollowsTheExtendedRouteAndHoldsItsIso) {
  // A moving box would change the scene's brightness and with it the exposure that has to stand
  // still below.
  PlatformTestSetBoxMoving(false);
  ISP_AE_ROUTE_EX_S route{};
  // From one node to the next a single column grows: first the time, then the three gains in turn.
  // A gain of 1024 is a factor of 1.
  const uint32_t nodes[5][4] = {{89, 1024, 1024, 1024}, {39935, 1024, 1024, 1024}, {39935, 22924, 1024, 1024},
                                {39935, 22924, 128914, 1024}, {39935, 22924, 128914, 2048}};
  route.u32TotalNum = 5;
  for (int i = 0; i < 5; ++i)
    route.astRouteExNode[i] = {nodes[i][0], nodes[i][1], nodes[i][2], nodes[i][3], ISP_IRIS_F_NO_32_0, 0};
  ASSERT_EQ(HI_MPI_ISP_SetAERouteAttrEx(0, &route), HI_SUCCESS);
  ISP_EXPOSURE_ATTR_S exp{};
  ASSERT_EQ(HI_MPI_ISP_GetExposureAttr(0, &exp), HI_SUCCESS);
  exp.bAERouteExValid = HI_TRUE;
  // 2097152 / 1024 = 2048, below the roughly 5637 that the gains of the last node multiply to.
  // This maximum therefore sets the limit in the dark, near ISO 100 x 2048 = 204800, which the
  // first case expects as 204796.
  exp.stAuto.stSysGainRange.u32Max = 2097152;
  ASSERT_EQ(HI_MPI_ISP_SetExposureAttr(0, &exp), HI_SUCCESS);
  // Waits until the sensor has counted n more frames, so the test keeps pace with the emulated
  // camera and not with the clock.
  auto frames = [](int n) {
    uint64_t f = PlatformTestSensorFrames();
    while (PlatformTestSensorFrames() < f + static_cast<uint64_t>(n)) std::this_thread::yield();
  };
  struct Case {
    uint32_t lux;
    // Darkness and bright light end at a limit and must hit one exact value; the dim scene in
    // between is only given a range.
    uint32_t isoMin, isoMax;
  } cases[] = {{0, 204796, 204796}, {3, 1000, 5000}, {2000, 100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lux);
    PlatformTestSetBrightness(c.lux);
    ISP_EXP_INFO_S info{};
    bool reached = false;
    for (int i = 0; i < 300 && !reached; ++i) {
      frames(2);
      ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &info), HI_SUCCESS);
      reached = info.u32ISO >= c.isoMin && info.u32ISO <= c.isoMax;
    }
    EXPECT_TRUE(reached) << "ISO " << info.u32ISO;
    // The nodes allow a time of 39935, but at 30 frames a second there are only about 33333
    // microseconds, so the frame period has to win.
    EXPECT_LE(info.u32ExpTime, 33334u);
    frames(60);  // settled: the exposure converges by speed within about 30 frames
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &info), HI_SUCCESS);
    // Twenty readings, one frame apart, are compared for exact equality with the one taken after
    // settling; even a change of 1 fails.
    for (int i = 0; i < 20; ++i) {
      frames(1);
      ISP_EXP_INFO_S now{};
      ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &now), HI_SUCCESS);
      EXPECT_EQ(now.u32ISO, info.u32ISO) << "frame " << i;
      EXPECT_EQ(now.u32Exposure, info.u32Exposure) << "frame " << i;
    }
  }
}

}  // namespace

// As on the chip, streams taken and not released keep their room in the
// stream buffer: a reader that never releases finds it full, and a release
// makes room again.
TEST_F(Pipeline, StreamsTakenAndNotReleasedExhaustTheBuffer) {
  VENC_CHN_ATTR_S a = rig::H264Attr(640, 480, 1536);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(2, &a), HI_SUCCESS);
  VENC_CHN_PARAM_S param;
  ASSERT_EQ(HI_MPI_VENC_GetChnParam(2, &param), HI_SUCCESS);
  // Sets the limit that the test then runs into: eight streams held without a release must be all
  // the channel gives.
  param.u32MaxStrmCnt = 8;
  ASSERT_EQ(HI_MPI_VENC_SetChnParam(2, &param), HI_SUCCESS);
  VENC_RECV_PIC_PARAM_S all{-1};
  ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(2, &all), HI_SUCCESS);
  // The stream holds a raw pointer into packs and is needed again for the release, so the two are
  // kept together. Being on the heap, they also stay in place when held grows.
  struct Taken {
    std::vector<VENC_PACK_S> packs;
    VENC_STREAM_S s{};
  };
  std::vector<std::unique_ptr<Taken>> held;
  {
    Feeder feed(2, 2);
    HI_S32 r = HI_SUCCESS;
    // Stops at the first refusal. The bound of 40 only keeps the test from running on if the limit
    // did not work.
    for (int i = 0; i < 40 && r == HI_SUCCESS; ++i) {
      auto t = std::make_unique<Taken>();
      // Room for eight packs is plenty, as a key frame has three.
      t->packs.resize(8);
      t->s.pstPack = t->packs.data();
      t->s.u32PackCount = 8;
      r = HI_MPI_VENC_GetStream(2, &t->s, 1000);
      if (r == HI_SUCCESS) held.push_back(std::move(t));
    }
    EXPECT_EQ(r, HI_ERR_VENC_BUF_EMPTY) << "the buffer never filled";
    EXPECT_EQ(held.size(), 8u);
    // One released: frames come in again.
    ASSERT_EQ(HI_MPI_VENC_ReleaseStream(2, &held.back()->s), HI_SUCCESS);
    held.pop_back();
    auto t = std::make_unique<Taken>();
    t->packs.resize(8);
    t->s.pstPack = t->packs.data();
    t->s.u32PackCount = 8;
    EXPECT_EQ(HI_MPI_VENC_GetStream(2, &t->s, 3000), HI_SUCCESS);
    held.push_back(std::move(t));
  }
  // Everything still held is given back before the channel is stopped and destroyed.
  for (auto& t : held) EXPECT_EQ(HI_MPI_VENC_ReleaseStream(2, &t->s), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_StopRecvFrame(2), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyChn(2), HI_SUCCESS);
}
