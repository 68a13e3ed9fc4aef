// State machines of VI, VPSS and RGN: what each state allows, as the chip answers.
#include <gtest/gtest.h>

#include <functional>

#include "platform_rig.h"

namespace {

// The error codes don't fit a signed 32-bit literal, so this converts them to the type the calls
// return and the two sides compare without a sign mismatch.
constexpr HI_S32 C(uint32_t v) { return static_cast<HI_S32>(v); }

// Brings up only SYS and VB. Each test builds the modules it needs, and the reset clears whatever
// it leaves, even after a failed assertion.
class States : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS); }
  void TearDown() override {
    PlatformTestResetAll();
  }
};

// Walks one device and two pipes through their life as a table of calls. Each row depends on the
// state left by the rows before it, so a new row has to go where its precondition holds. Refused
// calls sit between accepted ones, which also shows that a refusal leaves the state usable.
TEST_F(States, ViDevicePipeAndChannelFollowTheirOrder) {
  VI_DEV_ATTR_S dev{};
  dev.enIntfMode = VI_MODE_MIPI;
  dev.enScanMode = VI_SCAN_PROGRESSIVE;
  dev.stMaxSize = {1920, 1080};
  VI_PIPE_ATTR_S pipe{};
  pipe.u32MaxW = 1920;
  pipe.u32MaxH = 1080;
  pipe.enPixFmt = PIXEL_FORMAT_RGB_BAYER_12BPP;
  pipe.stFrameRate = {-1, -1};
  // Only pipe 0 is bound, which is why pipe 1 can be created later but not started.
  VI_DEV_BIND_PIPE_S bind{1, {0, -1}};
  VI_CHN_ATTR_S chn{};
  chn.stSize = {1920, 1080};
  chn.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
  // A copy that differs only in size, so the refusal can come from nothing but exceeding the
  // pipe's 1920 x 1080.
  VI_CHN_ATTR_S tooBig = chn;
  tooBig.stSize = {2592, 1944};
  // The calls are stored and run later in the loop, and they capture the attribute structs by
  // reference, so those must stay in scope until the loop is done.
  struct Step {
    const char* what;
    std::function<HI_S32()> call;
    HI_S32 code;
  } steps[] = {
      {"bind before the device is on", [&] { return HI_MPI_VI_SetDevBindPipe(0, &bind); }, C(0xA0108040)},
      {"device attributes", [&] { return HI_MPI_VI_SetDevAttr(0, &dev); }, HI_SUCCESS},
      {"enable device", [&] { return HI_MPI_VI_EnableDev(0); }, HI_SUCCESS},
      {"attributes of an enabled device", [&] { return HI_MPI_VI_SetDevAttr(0, &dev); }, C(0xA0108041)},
      {"bind pipe 0", [&] { return HI_MPI_VI_SetDevBindPipe(0, &bind); }, HI_SUCCESS},
      {"start a pipe not created", [&] { return HI_MPI_VI_StartPipe(0); }, C(0xA0108007)},
      {"create pipe 0", [&] { return HI_MPI_VI_CreatePipe(0, &pipe); }, HI_SUCCESS},
      {"create pipe 0 again", [&] { return HI_MPI_VI_CreatePipe(0, &pipe); }, C(0xA0108009)},
      {"create pipe 1", [&] { return HI_MPI_VI_CreatePipe(1, &pipe); }, HI_SUCCESS},
      {"start pipe 1, bound to no device", [&] { return HI_MPI_VI_StartPipe(1); }, C(0xA0108047)},
      {"start pipe 0", [&] { return HI_MPI_VI_StartPipe(0); }, HI_SUCCESS},
      {"channel larger than the pipe", [&] { return HI_MPI_VI_SetChnAttr(0, 0, &tooBig); }, C(0xA0108003)},
      {"enable a channel without attributes", [&] { return HI_MPI_VI_EnableChn(0, 0); }, C(0xA0108007)},
      {"channel attributes", [&] { return HI_MPI_VI_SetChnAttr(0, 0, &chn); }, HI_SUCCESS},
      {"disable a channel never enabled", [&] { return HI_MPI_VI_DisableChn(0, 0); }, HI_SUCCESS},
      {"destroy a started pipe", [&] { return HI_MPI_VI_DestroyPipe(0); }, C(0xA0108041)},
      {"disable the device under a started pipe", [&] { return HI_MPI_VI_DisableDev(0); }, C(0xA0108009)},
      {"stop pipe 0", [&] { return HI_MPI_VI_StopPipe(0); }, HI_SUCCESS},
      {"stop it again", [&] { return HI_MPI_VI_StopPipe(0); }, HI_SUCCESS},
      {"destroy pipe 0", [&] { return HI_MPI_VI_DestroyPipe(0); }, HI_SUCCESS},
      {"destroy pipe 1", [&] { return HI_MPI_VI_DestroyPipe(1); }, HI_SUCCESS},
      {"disable device", [&] { return HI_MPI_VI_DisableDev(0); }, HI_SUCCESS},
      {"disable it again", [&] { return HI_MPI_VI_DisableDev(0); }, HI_SUCCESS},
  };
  // ASSERT stops at the first wrong answer, since the later rows would then start from a state
  // they don't expect.
  for (const Step& s : steps) ASSERT_EQ(s.call(), s.code) << s.what;
  // The refused second creation of pipe 0 must not have been counted, as the pipe is destroyed
  // successfully only once.
  EXPECT_EQ(PlatformTestCounters().viPipes + PlatformTestCounters().viDevsEnabled, 0);
}

// Reads frames from channel 2 at half rate, then holds two of them while the sensor is paused to
// see the queue run empty, and finally checks that all blocks came back.
TEST_F(States, VpssChannelRatesAndQueuesShapeTheFramesTaken) {
  rig::Vi vi;
  ASSERT_EQ(vi.Start(), HI_SUCCESS);
  // Channel 2 gets a queue of three, where the other tests use one, because two frames are held at
  // once further down.
  VPSS_CHN_ATTR_S chns[3] = {rig::VpssChn(1920, 1080), rig::VpssChn(1280, 720), rig::VpssChn(640, 480, 3)};
  chns[2].stFrameRate = {30, 15};
  bool en[3] = {false, false, true};
  ASSERT_EQ(rig::StartGroup(chns, en), HI_SUCCESS);
  std::vector<uint32_t> refs;
  while (refs.size() < 8) {
    VIDEO_FRAME_INFO_S f;
    ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 2, &f, 2000), HI_SUCCESS);
    EXPECT_EQ(f.stVFrame.u32Width, 640u);
    EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 2, &f), HI_SUCCESS);
    // The second release must be refused, otherwise a block could be given back twice.
    EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 2, &f), C(0xA0078003));  // already given back
    refs.push_back(f.stVFrame.u32TimeRef);
  }
  // Every other frame passes: time references (two per frame) step by multiples of 4.
  for (size_t i = 1; i < refs.size(); ++i) {
    // Needed beside the next check, because a repeated frame has a difference of 0 and 0 % 4 is 0.
    EXPECT_GT(refs[i], refs[i - 1]);
    // A kept frame is two source frames after the last one, which is 4 in time references. If this
    // loop is slow and misses one, the step is 8, so the check is for a multiple and not for
    // exactly 4.
    EXPECT_EQ((refs[i] - refs[i - 1]) % 4, 0u) << i;
  }
  // Frames the user holds keep their blocks until given back.
  VIDEO_FRAME_INFO_S held[2];
  ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 2, &held[0], 2000), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 2, &held[1], 2000), HI_SUCCESS);
  // At least two and not exactly two, since queued frames hold blocks as well.
  EXPECT_GE(PlatformTestCounters().vbBlocksOutstanding, 2);
  // With the sensor running, the queue would fill up again and the drain loop below might not
  // reach its end.
  PlatformTestPauseSensor(true);
  uint64_t f0 = PlatformTestSensorFrames();
  // Reused by the drain loop, whose timeout of 0 returns at once when the queue is empty and so
  // ends the loop.
  VIDEO_FRAME_INFO_S f;
  while (HI_MPI_VPSS_GetChnFrame(0, 2, &f, 0) == HI_SUCCESS) HI_MPI_VPSS_ReleaseChnFrame(0, 2, &f);
  EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(0, 2, &f, 100), C(0xA007800E));
  // No sensor frame came in since the pause, so the timeout above really met an empty queue.
  EXPECT_EQ(PlatformTestSensorFrames(), f0);
  PlatformTestPauseSensor(false);
  // The held frames go back before the group is destroyed, and the count of outstanding blocks can
  // then drop to zero.
  for (auto& h : held) EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 2, &h), HI_SUCCESS);
  rig::StopGroup();
  vi.Stop();
  EXPECT_EQ(PlatformTestCounters().vbBlocksOutstanding, 0);
}

// Tries the limits of an overlay on a JPEG channel, then resizes it in both states. The same 128 x
// 16 bitmap is refused at first and accepted once the region has grown, so the size check follows
// the current attributes.
TEST_F(States, RegionsChangeShapeOnlyWhileDetached) {
  VENC_CHN_ATTR_S va = rig::JpegAttr(640, 480);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(0, &va), HI_SUCCESS);
  MPP_CHN_S venc{HI_ID_VENC, 0, 0};
  RGN_ATTR_S ra{};
  ra.enType = OVERLAY_RGN;
  ra.unAttr.stOverlay = {PIXEL_FORMAT_ARGB_1555, 0, {64, 16}, 2};
  RGN_CHN_ATTR_S ca{};
  ca.bShow = HI_TRUE;
  ca.enType = OVERLAY_RGN;
  ca.unChnAttr.stOverlayChn.u32FgAlpha = 128;
  RGN_ATTR_S wider = ra;
  wider.unAttr.stOverlay.stSize = {128, 16};
  RGN_CHN_ATTR_S odd = ca;
  // Only x is odd here; y is 4, so one odd coordinate is enough for a refusal.
  odd.unChnAttr.stOverlayChn.stPoint = {3, 4};
  RGN_CHN_ATTR_S opaqueTooMuch = ca;
  // One above the highest alpha allowed, which is 128.
  opaqueTooMuch.unChnAttr.stOverlayChn.u32FgAlpha = 129;
  // Sized for the larger bitmap, 2048 pixels. The 64 x 16 one points at the same buffer and uses
  // half of it.
  std::vector<uint16_t> px(128 * 16, 0xFFFF);
  BITMAP_S big{PIXEL_FORMAT_ARGB_1555, 128, 16, px.data()};
  BITMAP_S fourBits{PIXEL_FORMAT_ARGB_4444, 64, 16, px.data()};
  MPP_CHN_S vpss{HI_ID_VPSS, 0, 0};
  struct Step {
    const char* what;
    std::function<HI_S32()> call;
    HI_S32 code;
  } steps[] = {
      {"create", [&] { return HI_MPI_RGN_Create(3, &ra); }, HI_SUCCESS},
      {"bitmap larger than the region", [&] { return HI_MPI_RGN_SetBitMap(3, &big); }, C(0xA0038003)},
      {"bitmap of another format", [&] { return HI_MPI_RGN_SetBitMap(3, &fourBits); }, C(0xA0038003)},
      {"odd position", [&] { return HI_MPI_RGN_AttachToChn(3, &venc, &odd); }, C(0xA0038003)},
      {"alpha above 128", [&] { return HI_MPI_RGN_AttachToChn(3, &venc, &opaqueTooMuch); }, C(0xA0038003)},
      {"attach to a processing channel", [&] { return HI_MPI_RGN_AttachToChn(3, &vpss, &ca); }, C(0xA0038008)},
      {"attach", [&] { return HI_MPI_RGN_AttachToChn(3, &venc, &ca); }, HI_SUCCESS},
      {"resize while attached", [&] { return HI_MPI_RGN_SetAttr(3, &wider); }, C(0xA0038009)},
      {"detach", [&] { return HI_MPI_RGN_DetachFromChn(3, &venc); }, HI_SUCCESS},
      {"resize detached", [&] { return HI_MPI_RGN_SetAttr(3, &wider); }, HI_SUCCESS},
      {"the larger bitmap now fits", [&] { return HI_MPI_RGN_SetBitMap(3, &big); }, HI_SUCCESS},
      {"attach again", [&] { return HI_MPI_RGN_AttachToChn(3, &venc, &ca); }, HI_SUCCESS},
      {"destroy the channel", [&] { return HI_MPI_VENC_DestroyChn(0); }, HI_SUCCESS},
      {"the region went with it", [&] { return HI_MPI_RGN_DetachFromChn(3, &venc); }, C(0xA0038005)},
      {"destroy", [&] { return HI_MPI_RGN_Destroy(3); }, HI_SUCCESS},
  };
  // Destroying the encoder channel removes the attachment, so the detach after it fails, but the
  // region itself lives on and needs its own destroy.
  for (const Step& s : steps) ASSERT_EQ(s.call(), s.code) << s.what;
  EXPECT_EQ(PlatformTestCounters().rgns, 0);
}

// The limit is per channel and counts attachments: nine regions can exist, but only eight can be
// on the channel.
TEST_F(States, AnEncoderChannelTakesAtMostEightOverlays) {
  VENC_CHN_ATTR_S va = rig::JpegAttr(640, 480);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(0, &va), HI_SUCCESS);
  MPP_CHN_S venc{HI_ID_VENC, 0, 0};
  RGN_ATTR_S ra{};
  ra.enType = OVERLAY_RGN;
  ra.unAttr.stOverlay = {PIXEL_FORMAT_ARGB_1555, 0, {16, 16}, 1};
  RGN_CHN_ATTR_S ca{};
  ca.bShow = HI_TRUE;
  ca.enType = OVERLAY_RGN;
  // Handles 0 to 7 attach and handle 8 is refused. Nothing is removed in the loop, so the
  // attachments add up; the fixture's reset clears them.
  for (RGN_HANDLE h = 0; h < 9; ++h) {
    ASSERT_EQ(HI_MPI_RGN_Create(h, &ra), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_RGN_AttachToChn(h, &venc, &ca), h < 8 ? HI_SUCCESS : C(0xA003800D)) << h;
  }
}

}  // namespace
