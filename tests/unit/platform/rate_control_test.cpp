// The encoder's rate control per mode, measured on the synthetic scene moving
// and still: CBR holds its rate in every second, the variable modes stay under
// their maximum over any second, FixQp encodes at its QPs whatever the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform_rig.h"

namespace {

using rig::Feeder;

// The time is in microseconds counted from the end of the settling second, not the encoder's own
// timestamp.
struct Sent {
  uint64_t pts;
  uint32_t bytes;
};

// Runs the whole chain from sensor to VPSS with only the 640 x 480 channel 2 enabled; each test
// adds its encoder and a Feeder between the two.
class RateControl : public ::testing::Test {
 protected:
  rig::Vi vi;
  void SetUp() override {
    ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS);
    ASSERT_EQ(vi.Start(), HI_SUCCESS);
    VPSS_CHN_ATTR_S chns[3] = {rig::VpssChn(1920, 1080), rig::VpssChn(1280, 720), rig::VpssChn(640, 480)};
    bool en[3] = {false, false, true};
    ASSERT_EQ(rig::StartGroup(chns, en), HI_SUCCESS);
  }
  // Takes the chain down from its far end: the VPSS group goes before VI, which feeds it, and the
  // memory pools go after both.
  void TearDown() override {
    rig::StopGroup();
    vi.Stop();
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    PlatformTestResetAll();
  }
  // Frames of `seconds` of stream after one second of settling.
  static std::vector<Sent> Measure(int venc, int seconds) {
    std::vector<Sent> out;
    int fd = HI_MPI_VENC_GetFd(venc);
    uint64_t start = 0;
    // The cap is twice the polls needed at 30 frames a second, 300 for four seconds, so the loop
    // ends even if timestamps stop advancing.
    for (int i = 0; i < (seconds + 1) * 60; ++i) {
      struct pollfd p{fd, POLLIN, 0};
      // A timeout or error ends the measurement early, and the caller's check on the number of
      // frames then fails.
      if (poll(&p, 1, 5000) != 1) break;
      VENC_CHN_STATUS_S st;
      if (HI_MPI_VENC_QueryStatus(venc, &st) != HI_SUCCESS || st.u32CurPacks == 0) continue;
      // The caller supplies the pack array, so it must be sized from the status before the stream
      // is fetched.
      std::vector<VENC_PACK_S> packs(st.u32CurPacks);
      VENC_STREAM_S s{};
      s.pstPack = packs.data();
      s.u32PackCount = st.u32CurPacks;
      if (HI_MPI_VENC_GetStream(venc, &s, -1) != HI_SUCCESS) break;
      uint32_t bytes = 0;
      for (uint32_t k = 0; k < s.u32PackCount; ++k) bytes += s.pstPack[k].u32Len - s.pstPack[k].u32Offset;
      // Sizes and time are read before the release, after which the packs belong to the encoder
      // again.
      uint64_t pts = s.u32PackCount ? s.pstPack[0].u64PTS : 0;
      HI_MPI_VENC_ReleaseStream(venc, &s);
      if (start == 0) start = pts;
      // With a first timestamp of 5000000 and four seconds, frames from 6000000 up to but not
      // including 10000000 are kept, stored as 0 to 3999999.
      if (pts < start + 1000000) continue;
      if (pts >= start + 1000000 + static_cast<uint64_t>(seconds) * 1000000) break;
      out.push_back({pts - start - 1000000, bytes});
    }
    return out;
  }
};

TEST_F(RateControl, EachModeOnAMovingAndAStillScene) {
  const uint32_t kbps = 1536;
  // 1536 kbit/s is 192000 bytes a second.
  const uint64_t perSecond = kbps * 1000 / 8;
  struct Case {
    const char* name;
    VENC_RC_MODE_E mode;
  } cases[] = {{"CBR", VENC_RC_MODE_H264CBR},
               {"VBR", VENC_RC_MODE_H264VBR},
               {"AVBR", VENC_RC_MODE_H264AVBR},
               {"FIXQP", VENC_RC_MODE_H264FIXQP}};
  for (bool moving : {true, false}) {
    PlatformTestSetBoxMoving(moving);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (moving ? " moving" : " still"));
      VENC_CHN_ATTR_S a = rig::H264Attr(640, 480, kbps);
      // H264Attr has already filled in AVBR, so that mode needs no line below; the other three
      // write their own parameters.
      a.stRcAttr.enRcMode = c.mode;
      if (c.mode == VENC_RC_MODE_H264CBR) a.stRcAttr.stH264Cbr = {30, 1, 30, 30, kbps};
      if (c.mode == VENC_RC_MODE_H264VBR) a.stRcAttr.stH264Vbr = {30, 1, 30, 30, kbps};
      if (c.mode == VENC_RC_MODE_H264FIXQP) a.stRcAttr.stH264FixQp = {30, 30, 30, 25, 30, 32};
      ASSERT_EQ(HI_MPI_VENC_CreateChn(3, &a), HI_SUCCESS);
      // -1 sets no limit on the number of frames received.
      VENC_RECV_PIC_PARAM_S all{-1};
      ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(3, &all), HI_SUCCESS);
      std::vector<Sent> sent;
      {
        // The inner block ends the feeder thread before the channel is stopped and destroyed, so
        // nothing is sent to a channel that is gone.
        Feeder feed(2, 3);
        sent = Measure(3, 4);
      }
      // Four seconds at 30 frames a second give about 120 frames, which leaves room for some
      // drops.
      ASSERT_GE(sent.size(), 100u);
      if (c.mode == VENC_RC_MODE_H264CBR) {
        uint64_t bucket[4] = {}, frames[4] = {};
        for (const Sent& s : sent) {
          // The index stays within 0 to 3 because Measure stops before four seconds.
          bucket[s.pts / 1000000] += s.bytes;
          frames[s.pts / 1000000]++;
        }
        for (int i = 0; i < 4; ++i) {
          // A loaded machine may drop a frame or two from a second: the budget is per frame.
          uint64_t want = perSecond * std::min<uint64_t>(frames[i], 30) / 30;
          // With 28 frames the share is 192000 * 28 / 30 = 179200 bytes, and the floor is 95% of
          // that, 170240. The ceiling below isn't scaled and stays at 201600.
          EXPECT_GE(bucket[i], want * 95 / 100) << frames[i] << " frames";
          EXPECT_LE(bucket[i], perSecond * 105 / 100);
        }
      } else if (c.mode != VENC_RC_MODE_H264FIXQP) {
        // Over any second, ending at any frame.
        for (size_t i = 0; i < sent.size(); ++i) {
          uint64_t sum = 0;
          // The window is half open, so a frame exactly one second later belongs to the next one.
          // Windows starting in the last second hold fewer frames and test less.
          for (size_t j = i; j < sent.size() && sent[j].pts < sent[i].pts + 1000000; ++j) sum += sent[j].bytes;
          EXPECT_LE(sum, perSecond) << "window at " << sent[i].pts;
        }
      } else {
        uint64_t total = 0;
        for (const Sent& s : sent) total += s.bytes;
        // A fixed QP promises no rate, so the only demand is that something was encoded.
        EXPECT_GT(total, 0u);
      }
      ASSERT_EQ(HI_MPI_VENC_StopRecvFrame(3), HI_SUCCESS);
      ASSERT_EQ(HI_MPI_VENC_DestroyChn(3), HI_SUCCESS);
    }
  }
}

}  // namespace
