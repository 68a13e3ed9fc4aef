// What the viewer sees: orientation, frame numbers, colour-to-grey and overlays in the
// encoded pictures.
#include <gtest/gtest.h>
#include <poll.h>
#include <turbojpeg.h>

#include <cstdlib>

#include "platform_rig.h"

namespace {

// A decoded picture with tightly packed planes: a row of y is exactly w bytes, a row of u or v
// half of that. Y returns int so that differences of two samples can be negative, and it does not
// check its coordinates.
struct Yuv420 {
  int w = 0, h = 0;
  std::vector<uint8_t> y, u, v;
  int Y(int x, int yy) const { return y[static_cast<size_t>(yy) * w + x]; }
};

// Only 4:2:0 pictures are accepted, since the plane sizes depend on it: 1280 x 720 gives 921600
// luma bytes and 230400 for each chroma plane. The decompressor is destroyed on the failure path
// too.
bool Decode(const std::vector<uint8_t>& jpeg, Yuv420* out) {
  tjhandle tj = tjInitDecompress();
  int sub = 0, cs = 0;
  bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &out->w, &out->h, &sub, &cs) == 0 && sub == TJSAMP_420;
  if (ok) {
    out->y.resize(static_cast<size_t>(out->w) * out->h);
    out->u.resize(out->y.size() / 4);
    out->v.resize(out->y.size() / 4);
    unsigned char* planes[3] = {out->y.data(), out->u.data(), out->v.data()};
    int strides[3] = {out->w, out->w / 2, out->w / 2};
    ok = tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), planes, out->w, strides, out->h, 0) == 0;
  }
  tjDestroy(tj);
  return ok;
}

// Strong black/white edges in a corner window: the checker marker.
int CheckerScore(const Yuv420& p, int x0, int y0, int size) {
  // Counts pixels that differ by more than 120 from the one 8 columns to the right. The inner loop
  // ends 8 columns early so that the partner stays inside the window; a window of 80 thus makes at
  // most 72 x 80 = 5760 comparisons.
  int n = 0;
  for (int y = y0; y < y0 + size; ++y)
    for (int x = x0; x < x0 + size - 8; ++x) n += std::abs(p.Y(x, y) - p.Y(x + 8, y)) > 120;
  return n;
}

// Builds the path from the sensor through VPSS channel 1 to JPEG encoder channel 1. The two are
// bound, so frames flow without the test's help, and the encoder stays idle until Snap asks for
// one picture.
class Picture : public ::testing::Test {
 protected:
  rig::Vi vi;
  MPP_CHN_S src{HI_ID_VPSS, 0, 1}, dst{HI_ID_VENC, 0, 1};
  void SetUp() override {
    ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS);
    ASSERT_EQ(vi.Start(), HI_SUCCESS);
    VPSS_CHN_ATTR_S chns[3] = {rig::VpssChn(1920, 1080), rig::VpssChn(1280, 720), rig::VpssChn(640, 480, 2)};
    bool en[3] = {false, true, true};
    ASSERT_EQ(rig::StartGroup(chns, en), HI_SUCCESS);
    VENC_CHN_ATTR_S a = rig::JpegAttr(1280, 720);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(1, &a), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_SYS_Bind(&src, &dst), HI_SUCCESS);
  }
  // Taken down from the encoder back to the sensor. VB_Exit refuses while blocks are out, so its
  // success also shows that the tests gave back all frames.
  void TearDown() override {
    HI_MPI_VENC_StopRecvFrame(1);
    HI_MPI_SYS_UnBind(&src, &dst);
    HI_MPI_VENC_DestroyChn(1);
    rig::StopGroup();
    vi.Stop();
    HI_MPI_SYS_Exit();
    EXPECT_EQ(HI_MPI_VB_Exit(), HI_SUCCESS);
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
    PlatformTestResetAll();
  }
  // One snapshot of the JPEG channel, taken from a frame produced after the call.
  Yuv420 Snap() {
    Yuv420 pic;
    VENC_RECV_PIC_PARAM_S one{1};
    EXPECT_EQ(HI_MPI_VENC_StartRecvFrame(1, &one), HI_SUCCESS);
    struct pollfd p{HI_MPI_VENC_GetFd(1), POLLIN, 0};
    // On a timeout the empty picture is returned with a recorded failure. Tests that index into
    // the result first check its width or its planes.
    if (poll(&p, 1, 5000) != 1) {
      ADD_FAILURE() << "no picture";
      return pic;
    }
    VENC_PACK_S pack;
    VENC_STREAM_S s{};
    s.pstPack = &pack;
    s.u32PackCount = 1;
    EXPECT_EQ(HI_MPI_VENC_GetStream(1, &s, -1), HI_SUCCESS);
    // Decoded before the release, because the packs point into memory that belongs to the encoder.
    EXPECT_TRUE(Decode(rig::Concat(s), &pic));
    EXPECT_EQ(HI_MPI_VENC_ReleaseStream(1, &s), HI_SUCCESS);
    return pic;
  }
  // An ASSERT in here leaves only this helper, not the test that called it. After the change it
  // waits for two more sensor frames, so the next snapshot is made with the new attributes.
  void SetFlipMirror(bool flip, bool mirror) {
    VPSS_CHN_ATTR_S a;
    ASSERT_EQ(HI_MPI_VPSS_GetChnAttr(0, 1, &a), HI_SUCCESS);
    a.bFlip = flip ? HI_TRUE : HI_FALSE;
    a.bMirror = mirror ? HI_TRUE : HI_FALSE;
    ASSERT_EQ(HI_MPI_VPSS_SetChnAttr(0, 1, &a), HI_SUCCESS);
    // A frame already being scaled keeps the old attributes.
    uint64_t f = PlatformTestSensorFrames();
    while (PlatformTestSensorFrames() < f + 2) std::this_thread::yield();
  }
};

// The marker is drawn in the top-left corner; mirror moves it sideways and flip moves it down, so
// the corner is 2 x flip + mirror. The other three corners must score exactly 0, which catches a
// picture that was only partly turned.
TEST_F(Picture, FlipAndMirrorMoveTheOrientationMarker) {
  struct Case {
    bool flip, mirror;
    int corner;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
  } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corner);
    SetFlipMirror(c.flip, c.mirror);
    Yuv420 p = Snap();
    ASSERT_EQ(p.w, 1280);
    const int size = 80;
    int scores[4] = {CheckerScore(p, 0, 0, size), CheckerScore(p, p.w - size, 0, size),
                     CheckerScore(p, 0, p.h - size, size), CheckerScore(p, p.w - size, p.h - size, size)};
    for (int k = 0; k < 4; ++k) {
      if (k == c.corner) EXPECT_GT(scores[k], 500) << "corner " << k;
      else EXPECT_EQ(scores[k], 0) << "corner " << k;
    }
  }
}

// The frame number drawn as 32 blocks at the bottom, read back from a processed frame.
uint32_t FrameNumber(const VIDEO_FRAME_INFO_S& f) {
  // The layout is given for 1920 x 1080 and scaled to the frame. At 640 x 480, block 0 is sampled
  // at x = 332 x 640 / 1920 = 110 and y = 1012 x 480 / 1080 = 449; the added 12 keeps the sample
  // off the block's edge.
  const VIDEO_FRAME_S& v = f.stVFrame;
  const uint8_t* y = reinterpret_cast<const uint8_t*>(v.u64VirAddr[0]);
  uint32_t n = 0;
  for (uint32_t b = 0; b < 32; ++b) {
    uint32_t sx = (320 + b * 40 + 12) * v.u32Width / 1920, sy = (1080 - 136 + 56 + 12) * v.u32Height / 1080;
    // The leftmost block is the highest bit, and a bright block is a 1.
    n = n << 1 | (y[sy * v.u32Stride[0] + sx] > 128 ? 1u : 0u);
  }
  return n;
}

TEST_F(Picture, ConsecutiveFramesCarryConsecutiveNumbersAndTimes) {
  std::vector<uint32_t> numbers, refs;
  std::vector<uint64_t> pts;
  for (int i = 0; i < 6; ++i) {
    VIDEO_FRAME_INFO_S f;
    ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 2, &f, 2000), HI_SUCCESS);
    numbers.push_back(FrameNumber(f));
    refs.push_back(f.stVFrame.u32TimeRef);
    pts.push_back(f.stVFrame.u64PTS);
    // Released on each round so that its block goes back to the pool; the number and times were
    // copied out before.
    ASSERT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 2, &f), HI_SUCCESS);
  }
  // The number drawn into the picture is the frame's own (two time references per frame),
  // and it grows with every frame taken.
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(numbers[i], refs[i] / 2);
    if (i > 0) {
      EXPECT_GT(numbers[i], numbers[i - 1]);
      EXPECT_GT(pts[i], pts[i - 1]);
    }
  }
}

// Switches grey on, off and on again on one running channel, so the setting has to work in both
// directions.
TEST_F(Picture, ColourToGreyGivesNeutralChroma) {
  struct Case {
    bool grey;
  } cases[] = {{true}, {false}, {true}};
  for (const Case& c : cases) {
    VENC_CHN_PARAM_S prm;
    ASSERT_EQ(HI_MPI_VENC_GetChnParam(1, &prm), HI_SUCCESS);
    prm.bColor2Grey = c.grey ? HI_TRUE : HI_FALSE;
    ASSERT_EQ(HI_MPI_VENC_SetChnParam(1, &prm), HI_SUCCESS);
    Yuv420 p = Snap();
    ASSERT_FALSE(p.u.empty());
    int worst = 0;
    // A chroma value of 128 means no colour. Grey may be off by 1 from JPEG rounding, while the
    // colour scene must have a sample more than 60 away. The check for empty planes matters
    // because an empty picture would leave worst at 0 and pass as grey.
    for (size_t i = 0; i < p.u.size(); ++i) worst = std::max({worst, std::abs(p.u[i] - 128), std::abs(p.v[i] - 128)});
    if (c.grey) EXPECT_LE(worst, 1);
    else EXPECT_GT(worst, 60);
  }
}

TEST_F(Picture, OverlayIsBlendedFromTheBitmapGivenAtSetTime) {
  // The box is stopped at a fixed place so that it cannot wander over the pixels sampled below.
  PlatformTestSetBoxMoving(false);
  PlatformTestSetBoxPosition(400, 300);
  RGN_ATTR_S ra{};
  ra.enType = OVERLAY_RGN;
  ra.unAttr.stOverlay = {PIXEL_FORMAT_ARGB_1555, 0xFF00FF, {200, 40}, 5};
  ASSERT_EQ(HI_MPI_RGN_Create(0, &ra), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_RGN_Create(0, &ra), static_cast<HI_S32>(0xA0038004));
  // Left half opaque white, right half without the alpha bit (background).
  std::vector<uint16_t> px(200 * 40);
  // 0xFFFF and 0x7FFF are the same white and differ only in the alpha bit, so a difference on the
  // picture can only come from the two alpha values.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) px[y * 200 + x] = x < 100 ? 0xFFFF : 0x7FFF;
  BITMAP_S bmp{PIXEL_FORMAT_ARGB_1555, 200, 40, px.data()};
  ASSERT_EQ(HI_MPI_RGN_SetBitMap(0, &bmp), HI_SUCCESS);
  std::fill(px.begin(), px.end(), 0x8000);  // changed after the call: not seen
  RGN_CHN_ATTR_S ca{};
  ca.bShow = HI_TRUE;
  ca.enType = OVERLAY_RGN;
  // The overlay covers x from 1120 to 1320, so its last 40 columns fall outside the 1280 wide
  // picture. The samples at x = 1150 and 1250 are bitmap columns 30 and 130, one in each half.
  ca.unChnAttr.stOverlayChn.stPoint = {1120, 400};  // over the black bar, clipped at the edge
  ca.unChnAttr.stOverlayChn.u32FgAlpha = 128;
  ca.unChnAttr.stOverlayChn.u32BgAlpha = 0;
  ASSERT_EQ(HI_MPI_RGN_AttachToChn(0, &dst, &ca), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_RGN_AttachToChn(0, &dst, &ca), static_cast<HI_S32>(0xA0038004));
  Yuv420 p = Snap();
  EXPECT_GT(p.Y(1150, 420), 220);  // opaque white
  EXPECT_LT(p.Y(1250, 420), 40);   // background pixels with alpha 0 show the bar
  ASSERT_EQ(HI_MPI_RGN_DetachFromChn(0, &dst), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_RGN_DetachFromChn(0, &dst), static_cast<HI_S32>(0xA0038005));
  // A new snapshot after the detach must show the black bar again where the white half was.
  p = Snap();
  EXPECT_LT(p.Y(1150, 420), 40);
  EXPECT_EQ(HI_MPI_RGN_Destroy(0), HI_SUCCESS);
}

}  // namespace
