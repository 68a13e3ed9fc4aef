// Records full of arbitrary bytes are refused with a platform code or taken; nothing crashes
// and the platform keeps working.
#include <gtest/gtest.h>

#include <random>

#include "platform_rig.h"

namespace {

// Fills platform records with random bytes and checks that each call answers with success or a
// platform error code. Random overwrites a plain record byte by byte, so it suits only types
// without constructors or pointers that own something. What a random record manages to create is
// destroyed in the same round, which frees its number for the next. The second test does the same
// to the exposure settings while the sensor streams and then asks for further frames.
template <class T>
T Random(std::mt19937& rng) {
  T v;
  auto* p = reinterpret_cast<unsigned char*>(&v);
  for (size_t i = 0; i < sizeof v; ++i) p[i] = static_cast<unsigned char>(rng());
  return v;
}

// An error carries 0xA0 in its top byte, as 0xA01D8003 does. The cast matters: such a value is
// negative as HI_S32, and shifting it would bring in sign bits.
bool PlatformCode(HI_S32 r) { return r == HI_SUCCESS || (static_cast<uint32_t>(r) >> 24) == 0xA0; }

class Garbage : public ::testing::Test {
 protected:
  // The fixed seed repeats the same records on each run, and each test starts the sequence afresh.
  std::mt19937 rng{20261221};
  void SetUp() override { ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS); }
  void TearDown() override { PlatformTestResetAll(); }
};

TEST_F(Garbage, ArbitraryRecordsGetCodes) {
  for (int i = 0; i < 3000; ++i) {
    VENC_CHN_ATTR_S va = Random<VENC_CHN_ATTR_S>(rng);
    // A random type is hardly ever a real one, so two rounds in three get a valid type and reach
    // the checks behind it.
    if (i % 3 == 0) va.stVencAttr.enType = PT_H264;
    if (i % 3 == 1) va.stVencAttr.enType = PT_JPEG;
    HI_S32 r = HI_MPI_VENC_CreateChn(0, &va);
    ASSERT_TRUE(PlatformCode(r)) << std::hex << r;
    if (r == HI_SUCCESS) {
      VENC_CHN_ATTR_S again = Random<VENC_CHN_ATTR_S>(rng);
      ASSERT_TRUE(PlatformCode(HI_MPI_VENC_SetChnAttr(0, &again)));
      ASSERT_EQ(HI_MPI_VENC_DestroyChn(0), HI_SUCCESS);
    }
    VPSS_GRP_ATTR_S ga = Random<VPSS_GRP_ATTR_S>(rng);
    r = HI_MPI_VPSS_CreateGrp(1, &ga);
    ASSERT_TRUE(PlatformCode(r));
    VPSS_CHN_ATTR_S ca = Random<VPSS_CHN_ATTR_S>(rng);
    ASSERT_TRUE(PlatformCode(HI_MPI_VPSS_SetChnAttr(1, static_cast<VPSS_CHN>(rng() % 4), &ca)));
    if (r == HI_SUCCESS) {
      ASSERT_EQ(HI_MPI_VPSS_DestroyGrp(1), HI_SUCCESS);
    }
    RGN_ATTR_S ra = Random<RGN_ATTR_S>(rng);
    r = HI_MPI_RGN_Create(5, &ra);
    ASSERT_TRUE(PlatformCode(r));
    if (r == HI_SUCCESS) {
      std::vector<uint8_t> px(64 * 64 * 4);
      BITMAP_S b = Random<BITMAP_S>(rng);
      // The remainder gives 0 to 64, so even at four bytes a pixel the bitmap fits the 64 * 64 * 4
      // bytes of px. The pointer must be real because the platform may read through it.
      b.u32Width %= 65;
      b.u32Height %= 65;
      b.pData = px.data();
      ASSERT_TRUE(PlatformCode(HI_MPI_RGN_SetBitMap(5, &b)));
      ASSERT_EQ(HI_MPI_RGN_Destroy(5), HI_SUCCESS);
    }
    VI_DEV_ATTR_S da = Random<VI_DEV_ATTR_S>(rng);
    ASSERT_TRUE(PlatformCode(HI_MPI_VI_SetDevAttr(static_cast<VI_DEV>(rng() % 3), &da)));
    VI_PIPE_ATTR_S pa = Random<VI_PIPE_ATTR_S>(rng);
    r = HI_MPI_VI_CreatePipe(1, &pa);
    ASSERT_TRUE(PlatformCode(r));
    if (r == HI_SUCCESS) {
      ASSERT_EQ(HI_MPI_VI_DestroyPipe(1), HI_SUCCESS);
    }
    VI_VPSS_MODE_S mode = Random<VI_VPSS_MODE_S>(rng);
    ASSERT_TRUE(PlatformCode(HI_MPI_SYS_SetVIVPSSMode(&mode)));
    MPP_CHN_S a = Random<MPP_CHN_S>(rng), d = Random<MPP_CHN_S>(rng);
    ASSERT_TRUE(PlatformCode(HI_MPI_SYS_Bind(&a, &d)));
    VIDEO_FRAME_INFO_S f = Random<VIDEO_FRAME_INFO_S>(rng);
    ASSERT_TRUE(PlatformCode(HI_MPI_VENC_SendFrame(0, &f, 0)));
    ASSERT_TRUE(PlatformCode(HI_MPI_VPSS_ReleaseChnFrame(0, 0, &f)));
  }
}

TEST_F(Garbage, ArbitraryExposureWhileStreamingKeepsTheSensorRunning) {
  rig::Vi vi;
  ASSERT_EQ(vi.Start(), HI_SUCCESS);
  ISP_EXPOSURE_ATTR_S good;
  ASSERT_EQ(HI_MPI_ISP_GetExposureAttr(0, &good), HI_SUCCESS);
  int taken = 0;
  for (int i = 0; i < 300; ++i) {
    ISP_EXPOSURE_ATTR_S e = Random<ISP_EXPOSURE_ATTR_S>(rng);
    // Odd rounds get valid modes and ranges whose gain maximum is at least the minimum of 1024, so
    // that some settings are accepted; even rounds stay fully random.
    if (i % 2) {
      e.enOpType = static_cast<ISP_OP_TYPE_E>(rng() % 2);
      e.stAuto.stExpTimeRange = {static_cast<HI_U32>(rng()), 1};
      e.stAuto.stAGainRange = {static_cast<HI_U32>(1024 + rng() % 100000), 1024};
      e.stAuto.stDGainRange = {static_cast<HI_U32>(1024 + rng() % 100000), 1024};
      e.stAuto.stISPDGainRange = {static_cast<HI_U32>(1024 + rng() % 100000), 1024};
      e.stAuto.stSysGainRange = {static_cast<HI_U32>(1024 + rng() % 100000), 1024};
      e.stAuto.enAEStrategyMode = AE_EXP_HIGHLIGHT_PRIOR;
      e.stAuto.enAEMode = AE_MODE_SLOW_SHUTTER;
      e.stManual.enExpTimeOpType = e.stManual.enAGainOpType = e.stManual.enDGainOpType = e.stManual.enISPDGainOpType =
          static_cast<ISP_OP_TYPE_E>(rng() % 2);
    }
    HI_S32 r = HI_MPI_ISP_SetExposureAttr(0, &e);
    ASSERT_TRUE(PlatformCode(r));
    taken += r == HI_SUCCESS;
    uint64_t f = PlatformTestSensorFrames();
    // Every thirtieth round waits for a new frame, so the sensor runs with the settings in
    // between.
    if (i % 30 == 0)
      while (PlatformTestSensorFrames() == f) std::this_thread::yield();
    ISP_EXP_INFO_S info;
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &info), HI_SUCCESS);
  }
  // Without this the test could pass with nearly all settings refused; 150 of the 300 rounds are
  // the tamed ones.
  EXPECT_GT(taken, 50);
  ASSERT_EQ(HI_MPI_ISP_SetExposureAttr(0, &good), HI_SUCCESS);
  // With the good settings back, three more frames must arrive before the input is stopped.
  uint64_t f = PlatformTestSensorFrames();
  while (PlatformTestSensorFrames() < f + 3) std::this_thread::yield();
  vi.Stop();
}

}  // namespace
