// Every call on a missing, destroyed or wrong object answers its module's code; the chip's
// bring-up order is enforced; pools count their blocks; faults can be injected.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>

#include "platform_rig.h"

namespace {

// The codes have their top bit set, so 0xA0088005 is an unsigned literal too large for HI_S32.
// Without the cast, the braced rows of the case tables would not compile, because that conversion
// narrows.
constexpr HI_S32 C(uint32_t v) { return static_cast<HI_S32>(v); }

class Objects : public ::testing::Test {
 protected:
  // The two sizes are 4:2:0 frames: 1280 x 720 x 3 / 2 = 1382400 and 640 x 480 x 3 / 2 = 460800.
  // Only the system and its pools run here; a test that needs a group, sensor or encoder brings it
  // up itself.
  void SetUp() override { ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS); }
  // Results are ignored on purpose of the tests that have already shut the system down themselves,
  // such as PoolsCountTheirBlocks. The reset also drops faults and settings, so they do not reach
  // the next test.
  void TearDown() override {
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    PlatformTestResetAll();
  }
};

// All rows run against the same bare system and are expected to fail, so none leaves an object
// behind that would change a later answer. The lambdas capture by reference and run only in the
// loop below, so a row sees the structures as they are at that moment.
TEST_F(Objects, MissingWrongAndNullObjectsGiveTheirCodes) {
  VENC_STREAM_S s{};
  VENC_PACK_S pack;
  s.pstPack = &pack;
  s.u32PackCount = 1;
  // Both attribute sets are good except for one field, so the code can only come from that field:
  // the codec type answers 0xA0088008, the rate control 0xA0088003.
  VENC_CHN_ATTR_S h265 = rig::H264Attr(1280, 720, 3072);
  h265.stVencAttr.enType = PT_H265;
  VENC_CHN_ATTR_S badRc = rig::H264Attr(1280, 720, 3072);
  badRc.stRcAttr.enRcMode = VENC_RC_MODE_MJPEGCBR;
  // Left all zero for the row with zero size. The row for group 8 passes it too and expects the
  // range code 0xA0078001, so the group number has to be judged before the attributes.
  VPSS_GRP_ATTR_S g{};
  VIDEO_FRAME_INFO_S f{};
  RGN_ATTR_S ra{};
  MPP_CHN_S venc5{HI_ID_VENC, 0, 5};
  ISP_EXPOSURE_ATTR_S exp;
  ISP_PUB_ATTR_S pub = rig::PubAttr();
  struct Case {
    const char* what;
    std::function<HI_S32()> call;
    HI_S32 code;
  } cases[] = {
      {"stream of an uncreated encoder", [&] { return HI_MPI_VENC_GetStream(3, &s, 0); }, C(0xA0088005)},
      {"encoder channel out of range", [&] { return HI_MPI_VENC_QueryStatus(16, nullptr); }, C(0xA0088002)},
      {"null status", [&] { return HI_MPI_VENC_CreateChn(0, nullptr); }, C(0xA0088006)},
      {"H.265 channel", [&] { return HI_MPI_VENC_CreateChn(0, &h265); }, C(0xA0088008)},
      {"H.264 with an MJPEG rate control", [&] { return HI_MPI_VENC_CreateChn(0, &badRc); }, C(0xA0088003)},
      {"descriptor of an uncreated encoder", [&] { return HI_MPI_VENC_GetFd(4); }, C(0xA0088005)},
      {"group that does not exist", [&] { return HI_MPI_VPSS_StartGrp(1); }, C(0xA0078005)},
      {"group out of range", [&] { return HI_MPI_VPSS_CreateGrp(8, &g); }, C(0xA0078001)},
      {"group without attributes", [&] { return HI_MPI_VPSS_CreateGrp(0, nullptr); }, C(0xA0078006)},
      {"group with zero size", [&] { return HI_MPI_VPSS_CreateGrp(0, &g); }, C(0xA0078003)},
      {"frame of a missing group", [&] { return HI_MPI_VPSS_GetChnFrame(0, 1, &f, 0); }, C(0xA0078005)},
      {"channel 3", [&] { return HI_MPI_VPSS_EnableChn(0, 3); }, C(0xA0078002)},
      {"region handle out of range", [&] { return HI_MPI_RGN_Destroy(RGN_HANDLE_MAX); }, C(0xA0038002)},
      {"region that does not exist", [&] { return HI_MPI_RGN_GetAttr(7, &ra); }, C(0xA0038005)},
      {"region attributes absent", [&] { return HI_MPI_RGN_Create(7, nullptr); }, C(0xA0038006)},
      {"region of type 9", [&] { ra.enType = static_cast<RGN_TYPE_E>(9); return HI_MPI_RGN_Create(7, &ra); }, C(0xA0038003)},
      {"attach to a missing encoder", [&] { return HI_MPI_RGN_AttachToChn(7, &venc5, nullptr); }, C(0xA0038006)},
      {"VI device 2", [&] { return HI_MPI_VI_EnableDev(2); }, C(0xA0108001)},
      {"VI device without attributes", [&] { return HI_MPI_VI_EnableDev(0); }, C(0xA0108007)},
      {"VI pipe never created", [&] { return HI_MPI_VI_StartPipe(1); }, C(0xA0108007)},
      {"VI channel 1", [&] { return HI_MPI_VI_DisableChn(0, 1); }, C(0xA0108002)},
      {"exposure before the ISP memory", [&] { return HI_MPI_ISP_GetExposureAttr(0, &exp); }, C(0xA01C8041)},
      {"ISP memory before a sensor", [&] { return HI_MPI_ISP_MemInit(0); }, C(0xA01C8043)},
      {"ISP public attributes before memory", [&] { return HI_MPI_ISP_SetPubAttr(0, &pub); }, C(0xA01C8041)},
      {"ISP run before init", [&] { return HI_MPI_ISP_Run(0); }, C(0xA01C8040)},
      {"ISP pipe 2", [&] { return HI_MPI_ISP_Exit(2); }, C(0xA01C8003)},
      {"colour table", [&] { return HI_MPI_ISP_GetClutAttr(0, nullptr); }, C(0xA01C8008)},
      {"unbind of nothing", [&] { MPP_CHN_S a{HI_ID_VI, 0, 0}, b{HI_ID_VPSS, 0, 0}; return HI_MPI_SYS_UnBind(&a, &b); }, C(0xA0028009)},
      {"bind with a bad module", [&] { MPP_CHN_S a{HI_ID_VB, 0, 0}, b{HI_ID_VPSS, 0, 0}; return HI_MPI_SYS_Bind(&a, &b); }, C(0xA0028009)},
      {"chip id to nowhere", [&] { return HI_MPI_SYS_GetChipId(nullptr); }, C(0xA0028006)},
      {"release of a block never taken", [&] { return HI_MPI_VB_ReleaseBlock(0x1234); }, C(0xA0018003)},
      {"VB config while running", [&] { VB_CONFIG_S v{}; return HI_MPI_VB_SetConfig(&v); }, C(0xA0018012)},
  };
  // The row's text is printed on failure, as the line number would be the same for all of them.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
  HI_U32 id = 0;
  EXPECT_EQ(HI_MPI_SYS_GetChipId(&id), HI_SUCCESS);
  EXPECT_EQ(id, 0x3516E200u);
  // The override lasts until the reset below, which brings the default id back while the system
  // stays up.
  PlatformTestSetChipId(0x3516E300);
  EXPECT_EQ(HI_MPI_SYS_GetChipId(&id), HI_SUCCESS);
  EXPECT_EQ(id, 0x3516E300u);
  PlatformTestResetAll();
  EXPECT_EQ(HI_MPI_SYS_GetChipId(&id), HI_SUCCESS);
  EXPECT_EQ(id, 0x3516E200u);
}

// Follows one encoder and one group through their lives. For the encoder the answers go from
// "exists" (8004) to "still receiving" (8009) and, once it is stopped and destroyed, to "does not
// exist" (8005).
TEST_F(Objects, DestroyedObjectsAreGone) {
  VENC_CHN_ATTR_S a = rig::JpegAttr(640, 480);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(2, &a), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_CreateChn(2, &a), C(0xA0088004));
  // One frame is asked for, but nothing is bound to the channel or sent to it, so the request
  // stays open and the destroy below meets a channel that is still receiving.
  VENC_RECV_PIC_PARAM_S one{1};
  ASSERT_EQ(HI_MPI_VENC_StartRecvFrame(2, &one), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyChn(2), C(0xA0088009));  // still receiving
  ASSERT_EQ(HI_MPI_VENC_StopRecvPic(2), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_DestroyChn(2), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyChn(2), C(0xA0088005));
  EXPECT_EQ(HI_MPI_VENC_StopRecvFrame(2), C(0xA0088005));

  // Only channel 1 is enabled, which gives the two frame requests below different answers: 8009
  // for the disabled channel 0, and 800E for channel 1, which is ready but has no frame because no
  // sensor was started.
  VPSS_CHN_ATTR_S chns[3] = {rig::VpssChn(1920, 1080), rig::VpssChn(1280, 720), rig::VpssChn(640, 480)};
  bool en[3] = {false, true, false};
  ASSERT_EQ(rig::StartGroup(chns, en), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VPSS_StartGrp(0), HI_SUCCESS);    // again, on the started group
  EXPECT_EQ(HI_MPI_VPSS_DisableChn(0, 0), HI_SUCCESS);  // never enabled
  VIDEO_FRAME_INFO_S f;
  EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(0, 0, &f, 0), C(0xA0078009));
  EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(0, 1, &f, 0), C(0xA007800E));  // nothing captured yet
  rig::StopGroup();
  // StopGroup has already destroyed the group, so a second destroy finds nothing.
  EXPECT_EQ(HI_MPI_VPSS_DestroyGrp(0), C(0xA0078005));
  EXPECT_EQ(PlatformTestCounters().vpssGroups, 0);
}

// Walks the ISP bring-up one step at a time and checks the refusal at the steps taken too early:
// Init before MemInit gives 8041, and Init before the public attributes gives 8042.
TEST_F(Objects, IspAcceptsItsControlParametersBeforeTheMemoryAndKeepsAttributes) {
  ISP_CTRL_PARAM_S ctrl;
  ASSERT_EQ(HI_MPI_ISP_GetCtrlParam(0, &ctrl), HI_SUCCESS);
  ctrl.u32StatIntvl = 1;
  EXPECT_EQ(HI_MPI_ISP_SetCtrlParam(0, &ctrl), HI_SUCCESS);
  ALG_LIB_S ae{0, HI_AE_LIB_NAME}, awb{0, HI_AWB_LIB_NAME};
  ASSERT_EQ(stSnsImx307_2l_Obj.pfnRegisterCallback(0, &ae, &awb), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_ISP_Init(0), C(0xA01C8041));
  ASSERT_EQ(HI_MPI_ISP_MemInit(0), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_ISP_Init(0), C(0xA01C8042));  // public attributes not set
  ISP_SHARPEN_ATTR_S sh;
  // Read first and then changed in two fields, so the structure written back is complete. The
  // memcmp below compares all its bytes, not just those two fields.
  ASSERT_EQ(HI_MPI_ISP_GetIspSharpenAttr(0, &sh), HI_SUCCESS);
  sh.bEnable = HI_FALSE;
  sh.stManual.u8OverShoot = 77;
  ASSERT_EQ(HI_MPI_ISP_SetIspSharpenAttr(0, &sh), HI_SUCCESS);
  ISP_SHARPEN_ATTR_S back;
  ASSERT_EQ(HI_MPI_ISP_GetIspSharpenAttr(0, &back), HI_SUCCESS);
  EXPECT_EQ(memcmp(&sh, &back, sizeof sh), 0);
  ISP_EXPOSURE_ATTR_S e;
  ASSERT_EQ(HI_MPI_ISP_GetExposureAttr(0, &e), HI_SUCCESS);
  // A minimum one above the maximum is an empty time range, which must be refused as a bad
  // parameter.
  e.stAuto.stExpTimeRange.u32Min = e.stAuto.stExpTimeRange.u32Max + 1;
  EXPECT_EQ(HI_MPI_ISP_SetExposureAttr(0, &e), C(0xA01C8003));
  // The interval was set before the memory existed; reading 1 here shows that MemInit did not put
  // the default back.
  ASSERT_EQ(HI_MPI_ISP_GetCtrlParam(0, &ctrl), HI_SUCCESS);
  EXPECT_EQ(ctrl.u32StatIntvl, 1u);
  EXPECT_EQ(HI_MPI_ISP_Exit(0), HI_SUCCESS);
  EXPECT_EQ(stSnsImx307_2l_Obj.pfnUnRegisterCallback(0, &ae, &awb), HI_SUCCESS);
  // With the sensor gone, the answer is the same 8043 that MemInit gives when no sensor was
  // registered.
  EXPECT_EQ(stSnsImx307_2l_Obj.pfnUnRegisterCallback(0, &ae, &awb), C(0xA01C8043));
  // This sensor offers no mirror function, so code that uses the object has to test the pointer
  // before calling it.
  EXPECT_EQ(stSnsImx307_2l_Obj.pfnMirrorFlip, nullptr);
  EXPECT_EQ(stSnsImx307_2l_Obj.pfnReadReg(0, 0x3000), 0);
}

// The sizes sit on the pool limits: 460800 just fits the small pool, 460801 needs the large one,
// and 1382401 fits neither, so no block is given.
TEST_F(Objects, PoolsCountTheirBlocks) {
  struct Case {
    uint64_t size;
    bool expectBlock;
  } cases[] = {{460800, true}, {460801, true}, {1382400, true}, {1382401, false}};
  for (const Case& c : cases) {
    VB_BLK b = HI_MPI_VB_GetBlock(VB_INVALID_POOLID, c.size, nullptr);
    EXPECT_EQ(b != VB_INVALID_HANDLE, c.expectBlock) << c.size;
    if (b == VB_INVALID_HANDLE) continue;
    EXPECT_EQ(PlatformTestCounters().vbBlocksOutstanding, 1);
    HI_U64 phys = HI_MPI_VB_Handle2PhysAddr(b);
    // The mapping starts 100 bytes into the block, so an address inside a block must work as well
    // as its start. The memset proves that the memory can be written.
    void* p = HI_MPI_SYS_Mmap(phys + 100, 16);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5A, 16);
    EXPECT_EQ(HI_MPI_SYS_Munmap(p, 16), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VB_ReleaseBlock(b), HI_SUCCESS);
    EXPECT_EQ(PlatformTestCounters().vbBlocksOutstanding, 0);
  }
  EXPECT_EQ(HI_MPI_SYS_Mmap(0x1000, 16), nullptr);  // not platform memory
  // Three blocks in the small pool, then the large one serves, then nothing.
  std::vector<VB_BLK> taken;
  for (int i = 0; i < 7; ++i) taken.push_back(HI_MPI_VB_GetBlock(VB_INVALID_POOLID, 1000, nullptr));
  EXPECT_EQ(taken[6], VB_INVALID_HANDLE);
  // The small pool has id 1 and the large one id 0. A request for 1000 bytes fits both and goes to
  // the small one first; taken[3] is the first that had to move on.
  EXPECT_EQ(HI_MPI_VB_Handle2PoolId(taken[0]), 1u);
  EXPECT_EQ(HI_MPI_VB_Handle2PoolId(taken[3]), 0u);
  // The system may stop with blocks still out, but the pools may not. Only six blocks are handed
  // back below, because taken[6] is the invalid handle.
  ASSERT_EQ(HI_MPI_SYS_Exit(), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VB_Exit(), C(0xA0018012));  // blocks still out
  for (int i = 0; i < 6; ++i) EXPECT_EQ(HI_MPI_VB_ReleaseBlock(taken[i]), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VB_Exit(), HI_SUCCESS);
  EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
}

// Mapping a whole allocation gives the address that the allocation itself returned. A range that
// starts inside but runs over the end is refused: 4000 + 200 = 4200 is past 4096.
TEST_F(Objects, MediaMemoryIsMappedOnlyInsideAllocations) {
  HI_U64 phys = 0;
  void* vir = nullptr;
  ASSERT_EQ(HI_MPI_SYS_MmzAlloc(&phys, &vir, "md", nullptr, 4096), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_SYS_Mmap(phys, 4096), vir);
  EXPECT_EQ(HI_MPI_SYS_Mmap(phys + 4000, 200), nullptr);
  // Freeing takes the exact start address. One byte further is refused, and the allocation stays,
  // as the proper free below still succeeds.
  EXPECT_EQ(HI_MPI_SYS_MmzFree(phys + 1, nullptr), C(0xA0028009));
  EXPECT_EQ(HI_MPI_SYS_MmzFree(phys, vir), HI_SUCCESS);
  EXPECT_EQ(PlatformTestCounters().mmzAllocs, 0);
}

TEST_F(Objects, InjectedFaultsFireOnTheirCall) {
  VPSS_GRP_ATTR_S g{};
  g.u32MaxW = 1920;
  g.u32MaxH = 1080;
  g.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
  g.stFrameRate = {-1, -1};
  // The number counts calls of that function from 1, so the first create passes and the second
  // fails.
  PlatformTestInjectFault("HI_MPI_VPSS_CreateGrp", 2, C(0xA0078012));
  ASSERT_EQ(HI_MPI_VPSS_CreateGrp(0, &g), HI_SUCCESS);
  // The failed call must not leave a half-made group 1; otherwise the repeat below would be told
  // that the group exists.
  EXPECT_EQ(HI_MPI_VPSS_CreateGrp(1, &g), C(0xA0078012));
  EXPECT_EQ(HI_MPI_VPSS_CreateGrp(1, &g), HI_SUCCESS);  // fires once
  EXPECT_EQ(HI_MPI_VPSS_DestroyGrp(0), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VPSS_DestroyGrp(1), HI_SUCCESS);
  auto log = PlatformTestCallLog();
  // rfind with position 0 tests only the start of a line, so the attributes logged after the group
  // number do not matter.
  EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("HI_MPI_VPSS_CreateGrp grp=1", 0) == 0; }),
            log.end());
  // Device requests are named with an "ioctl:" prefix and the request's own name, and the injected
  // value is what the call returns.
  PlatformTestInjectFault("ioctl:HI_MIPI_RESET_MIPI", 1, -1);
  EXPECT_EQ(rig::MipiReq(HI_MIPI_RESET_MIPI, 0), -1);
}

TEST_F(Objects, MipiRequestsAreCheckedAndRecorded) {
  PlatformTestClearCallLog();
  ASSERT_EQ(rig::StartMipi(), 0);
  std::vector<PlatformMipiRequest> reqs = PlatformTestMipiRequests();
  std::vector<uint32_t> order;
  for (auto& r : reqs) order.push_back(r.request);
  // The order is part of what is checked. The request numbers carry the argument size in their
  // upper half: 0x4004 means 4 bytes, and 0x4088 means 0x88 = 136 bytes, which is why entry 5 is
  // the one that holds the device attributes.
  EXPECT_EQ(order, (std::vector<uint32_t>{0x40046D0B, 0x40046D0C, 0x40046D07, 0x40046D10, 0x40046D05, 0x40886D01,
                                          0x40046D08, 0x40046D06}));
  ASSERT_EQ(reqs[5].arg.size(), 136u);
  combo_dev_attr_t want = rig::Imx307Combo();
  EXPECT_EQ(memcmp(reqs[5].arg.data(), &want, 136), 0);
  auto log = PlatformTestCallLog();
  // The whole line must match, so a change to the log's format breaks this test even when the
  // values stay right.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "ioctl /dev/hi_mipi HI_MIPI_SET_DEV_ATTR 0x40886D01 devno=0 input_mode=0 data_rate=0 "
                      "rect=0,0,1920x1080 data_type=2 wdr=0 lanes=0,2,-1,-1"),
            log.end());

  int fd = platform_dev_open("/dev/hi_mipi", O_RDWR);
  ASSERT_GE(fd, 0);
  struct Case {
    const char* what;
    unsigned long req;
    std::function<void(combo_dev_attr_t&)> change;
    int err;
  } cases[] = {
      {"repeated lane", HI_MIPI_SET_DEV_ATTR, [](combo_dev_attr_t& a) { a.mipi_attr.lane_id[1] = 0; }, EINVAL},
      {"lane 4", HI_MIPI_SET_DEV_ATTR, [](combo_dev_attr_t& a) { a.mipi_attr.lane_id[1] = 4; }, EINVAL},
      {"device 2", HI_MIPI_SET_DEV_ATTR, [](combo_dev_attr_t& a) { a.devno = 2; }, EINVAL},
      {"empty picture", HI_MIPI_SET_DEV_ATTR, [](combo_dev_attr_t& a) { a.img_rect.width = 0; }, EINVAL},
      {"unknown request", 0x40046D63, [](combo_dev_attr_t&) {}, ENOTTY},
  };
  for (const Case& c : cases) {
    combo_dev_attr_t a = rig::Imx307Combo();
    c.change(a);
    // A successful call need not clear errno, so a value left by the row before could otherwise
    // pass for this one's.
    errno = 0;
    EXPECT_EQ(platform_dev_ioctl(fd, c.req, &a), -1) << c.what;
    EXPECT_EQ(errno, c.err) << c.what;
  }
  unsigned int mode = 2;
  EXPECT_EQ(platform_dev_ioctl(fd, HI_MIPI_SET_HS_MODE, &mode), -1);
  EXPECT_EQ(platform_dev_ioctl(fd, HI_MIPI_SET_HS_MODE, nullptr), -1);
  EXPECT_EQ(platform_dev_close(fd), 0);
  // The descriptor is already closed, so closing it again must fail rather than be counted twice.
  EXPECT_EQ(platform_dev_close(fd), -1);
  EXPECT_EQ(platform_dev_open("/dev/sda", O_RDWR), -1);
  EXPECT_EQ(rig::StopMipi(), 0);
  // Counted after StopMipi, so it covers the descriptors used by the rig as well as the one opened
  // here.
  EXPECT_EQ(PlatformTestCounters().devFds, 0);
}

// Two mappings of the same page must share their storage: what is written through the first is
// read through the second, although the second is longer and read-only.
TEST_F(Objects, RegistersLiveInAnEmulatedAddressSpace) {
  int fd = platform_dev_open("/dev/mem", O_RDWR | O_SYNC);
  ASSERT_GE(fd, 0);
  const off_t page = 0x12020000;
  auto* a = static_cast<volatile uint32_t*>(platform_dev_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, page));
  ASSERT_NE(a, MAP_FAILED);
  // Register offsets are in bytes and the pointer steps in 32-bit words, so offset 0x14 is element
  // 5.
  a[0x14 / 4] = 0xCAFE0001;
  auto* b = static_cast<volatile uint32_t*>(platform_dev_mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, page));
  ASSERT_NE(b, MAP_FAILED);
  EXPECT_EQ(b[0x14 / 4], 0xCAFE0001u);
  // The cast only removes volatile, which does not convert to a plain void pointer by itself.
  EXPECT_EQ(platform_dev_munmap(const_cast<uint32_t*>(a), 4096), 0);
  EXPECT_EQ(platform_dev_munmap(const_cast<uint32_t*>(b), 8192), 0);
  // An offset must lie on a page boundary and within 32 bits: page + 1 breaks the first rule, and
  // 0x100000000, one past the largest 32-bit value, breaks the second.
  EXPECT_EQ(platform_dev_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, page + 1), MAP_FAILED);
  EXPECT_EQ(platform_dev_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0x100000000ll), MAP_FAILED);
  EXPECT_EQ(platform_dev_close(fd), 0);
}

// The rows run in order and share state. The fault armed for HI_MPI_VB_Init is removed again by
// "clearfaults", and a fault with call number 0 is refused because calls are counted from 1.
TEST_F(Objects, ControlRequestsAreParsedStrictly) {
  struct Case {
    const char* req;
    const char* replyStart;
  } cases[] = {
      {"brightness 250", "ok"},       {"brightness -1", "error"},   {"brightness x", "error"},
      {"box 100 200", "ok"},          {"box 100", "error"},         {"box 9999 1", "error"},
      {"box stop", "ok"},             {"pause", "ok"},              {"resume", "ok"},
      {"fault HI_MPI_VB_Init 1 0xA0018012", "ok"}, {"fault X 0 1", "error"}, {"clearfaults", "ok"},
      {"counters", "ok"},             {"exposure", "error"},        {"reboot", "error"},
  };
  for (const Case& c : cases) {
    // Only the start of the reply is compared, as "counters" goes on with more text after its
    // "ok".
    std::string r = PlatformTestControlRequest(c.req);
    EXPECT_EQ(r.rfind(c.replyStart, 0), 0u) << c.req << " -> " << r;
  }
  // The two bad brightness requests came after the good one, so 250 here shows that a refused
  // request leaves the old value alone.
  EXPECT_EQ(PlatformTestGetBrightness(), 250u);
  EXPECT_NE(PlatformTestControlRequest("counters").find("vbPools=2\n"), std::string::npos);
}

}  // namespace
