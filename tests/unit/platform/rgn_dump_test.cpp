// The region test hook: the bitmap bytes exactly as set and the channels a region is on,
// along the OSD's create -> (exists) detach -> resize -> set bitmap -> attach sequence.
#include <gtest/gtest.h>

#include <vector>

#include "platform_rig.h"
#include "platform_testctl.h"

namespace {

// Prepares two encoder channels and a set of overlay attributes that the test changes step by
// step. The channels are 0 and 2, with a gap, so the dump has to report real channel numbers and
// not just a count.
class RgnDump : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS);
    VENC_CHN_ATTR_S a = rig::H264Attr(640, 480, 1024);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(0, &a), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(2, &a), HI_SUCCESS);
    attr.enType = OVERLAY_RGN;
    attr.unAttr.stOverlay = {PIXEL_FORMAT_ARGB_1555, 0xFF00FF, {200, 200}, 5};
    chn.bShow = HI_TRUE;
    chn.enType = OVERLAY_RGN;
    chn.unChnAttr.stOverlayChn.u32FgAlpha = 128;
  }
  // The reset also clears the encoder channels, which the test doesn't destroy itself.
  void TearDown() override { PlatformTestResetAll(); }
  RGN_ATTR_S attr{};
  RGN_CHN_ATTR_S chn{};
  MPP_CHN_S venc0{HI_ID_VENC, 0, 0}, venc2{HI_ID_VENC, 0, 2};
};

TEST_F(RgnDump, BytesAsSetAndChannels) {
  PlatformRegionDump d;
  // A handle that was never created and one just past the valid range both give false.
  EXPECT_FALSE(PlatformTestDumpRegion(3, &d));
  EXPECT_FALSE(PlatformTestDumpRegion(RGN_HANDLE_MAX, &d));
  ASSERT_EQ(HI_MPI_RGN_Create(3, &attr), HI_SUCCESS);
  // The error codes have their top bit set and are negative as HI_S32, hence the cast before
  // comparing with an unsigned constant.
  EXPECT_EQ(static_cast<uint32_t>(HI_MPI_RGN_Create(3, &attr)), 0xA0038004u);
  EXPECT_EQ(static_cast<uint32_t>(HI_MPI_RGN_DetachFromChn(3, &venc0)), 0xA0038005u);  // not attached
  attr.unAttr.stOverlay.stSize = {4, 2};
  ASSERT_EQ(HI_MPI_RGN_SetAttr(3, &attr), HI_SUCCESS);
  // Eight pixels for 4 x 2, some with the alpha bit (0x8000) set and some without, so a conversion
  // on the way would show.
  std::vector<uint16_t> px = {0x8000, 0xFFFF, 0x7F7F, 0x001F, 0x83E0, 0xFC00, 0x0000, 0x8001};
  BITMAP_S bm{PIXEL_FORMAT_ARGB_1555, 4, 2, px.data()};
  ASSERT_EQ(HI_MPI_RGN_SetBitMap(3, &bm), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_RGN_AttachToChn(3, &venc0, &chn), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_RGN_AttachToChn(3, &venc2, &chn), HI_SUCCESS);
  ASSERT_TRUE(PlatformTestDumpRegion(3, &d));
  EXPECT_EQ(d.width, 4u);
  EXPECT_EQ(d.height, 2u);
  EXPECT_EQ(d.pixelFormat, PIXEL_FORMAT_ARGB_1555);
  // Compares 16 bytes, two per pixel, in memory order.
  EXPECT_EQ(d.bytes, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(px.data()), reinterpret_cast<uint8_t*>(px.data() + 8)));
  EXPECT_EQ(d.channels, (std::vector<int>{0, 2}));
  // Static while attached: a resize is refused until detached, then the old bitmap is gone.
  attr.unAttr.stOverlay.stSize = {6, 2};
  EXPECT_EQ(static_cast<uint32_t>(HI_MPI_RGN_SetAttr(3, &attr)), 0xA0038009u);
  ASSERT_EQ(HI_MPI_RGN_DetachFromChn(3, &venc0), HI_SUCCESS);
  // The region is on two channels, and both must let go before the same attributes are accepted.
  ASSERT_EQ(HI_MPI_RGN_DetachFromChn(3, &venc2), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_RGN_SetAttr(3, &attr), HI_SUCCESS);
  ASSERT_TRUE(PlatformTestDumpRegion(3, &d));
  // The region still exists, so the dump succeeds, but it has no pixels and no channels.
  EXPECT_TRUE(d.bytes.empty());
  EXPECT_TRUE(d.channels.empty());
  ASSERT_EQ(HI_MPI_RGN_Destroy(3), HI_SUCCESS);
  EXPECT_FALSE(PlatformTestDumpRegion(3, &d));
}

}  // namespace
