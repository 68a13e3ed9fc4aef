// The image engines: IVE copy, motion detection regions and VGS rectangles.
#include <gtest/gtest.h>

#include "platform_rig.h"

namespace {

// Checks the image engines on small synthetic pictures whose results can be worked out by hand.
// Grey owns a zeroed single-channel image with lines padded to 16 bytes, and Square paints into it
// without a bounds check, so the square must lie inside. The fixture starts the system and pools
// for each test and afterwards checks that nothing is left, so handles, blocks and memory have to
// be given back within the test.
struct Grey {
  HI_U64 phys = 0;
  void* vir = nullptr;
  IVE_IMAGE_S img{};
  explicit Grey(uint32_t w, uint32_t h) {
    uint32_t stride = (w + 15) / 16 * 16;
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&phys, &vir, nullptr, nullptr, stride * h), HI_SUCCESS);
    memset(vir, 0, stride * h);
    img.au64PhyAddr[0] = phys;
    img.au64VirAddr[0] = reinterpret_cast<HI_U64>(vir);
    img.au32Stride[0] = stride;
    img.u32Width = w;
    img.u32Height = h;
    img.enType = IVE_IMAGE_TYPE_U8C1;
  }
  ~Grey() { HI_MPI_SYS_MmzFree(phys, vir); }
  void Square(uint32_t x0, uint32_t y0, uint32_t n, uint8_t v) {
    for (uint32_t y = y0; y < y0 + n; ++y) memset(static_cast<uint8_t*>(vir) + y * img.au32Stride[0] + x0, v, n);
  }
};

class Engines : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS); }
  void TearDown() override {
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
    PlatformTestResetAll();
  }
};

TEST_F(Engines, MotionDetectionLabelsTheChangedBlocks) {
  // The region is reported in whole blocks. The square covers pixels 20 to 35: with blocks of 8 it
  // touches blocks 2 to 4, so the region runs from 16 to 39 and its area is 24 * 24 = 576.
  struct Case {
    IVE_SAD_MODE_E mode;
    uint16_t left, right;
    uint32_t area;
  } cases[] = {{IVE_SAD_MODE_MB_4X4, 20, 35, 256}, {IVE_SAD_MODE_MB_8X8, 16, 39, 576}, {IVE_SAD_MODE_MB_16X16, 16, 47, 1024}};
  ASSERT_EQ(HI_IVS_MD_Init(), HI_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Grey ref(160, 120), cur(160, 120);
    cur.Square(20, 20, 16, 255);
    cur.Square(120, 80, 2, 255);  // too small to count at any block size
    // Turns the mode into the block edge: 4, 8 or 16 pixels.
    uint16_t s = static_cast<uint16_t>(1 << (c.mode + 2));
    // The area threshold is two blocks, 128 for an edge of 8. The small square at (120, 80) falls
    // within a single block of each size and so stays below it.
    MD_ATTR_S a{MD_ALG_MODE_REF, c.mode, IVE_SAD_OUT_CTRL_THRESH, 160, 120, 200, {IVE_CCL_MODE_8C, static_cast<HI_U16>(s * s * 2), s}, {0x8000, 0x8000}};
    ASSERT_EQ(HI_IVS_MD_CreateChn(0, &a), HI_SUCCESS);
    // A channel number in use cannot be created again.
    EXPECT_EQ(HI_IVS_MD_CreateChn(0, &a), static_cast<HI_S32>(0xA01D8004));
    IVE_MEM_INFO_S blob{};
    void* v = nullptr;
    ASSERT_EQ(HI_MPI_SYS_MmzAlloc(&blob.u64PhyAddr, &v, nullptr, nullptr, sizeof(IVE_CCBLOB_S)), HI_SUCCESS);
    blob.u64VirAddr = reinterpret_cast<HI_U64>(v);
    blob.u32Size = sizeof(IVE_CCBLOB_S);
    ASSERT_EQ(HI_IVS_MD_Process(0, &cur.img, &ref.img, nullptr, &blob), HI_SUCCESS);
    auto* r = static_cast<IVE_CCBLOB_S*>(v);
    EXPECT_EQ(r->s8LabelStatus, 0);
    ASSERT_EQ(r->u8RegionNum, 1);
    EXPECT_EQ(r->astRegion[0].u32Area, c.area);
    EXPECT_EQ(r->astRegion[0].u16Left, c.left);
    EXPECT_EQ(r->astRegion[0].u16Right, c.right);
    // The square starts at the same x and y, so the horizontal limits serve for the vertical ones
    // too.
    EXPECT_EQ(r->astRegion[0].u16Top, c.left);
    EXPECT_EQ(r->astRegion[0].u16Bottom, c.right);
    EXPECT_EQ(r->astRegion[1].u32Area, 0u);
    // The same images give nothing.
    ASSERT_EQ(HI_IVS_MD_Process(0, &ref.img, &ref.img, nullptr, &blob), HI_SUCCESS);
    EXPECT_EQ(r->u8RegionNum, 0);
    // A foreign address is refused.
    IVE_IMAGE_S bad = cur.img;
    // Only the address changes, so the refusal cannot come from size or type.
    bad.au64VirAddr[0] = 0x1000;
    EXPECT_EQ(HI_IVS_MD_Process(0, &bad, &ref.img, nullptr, &blob), static_cast<HI_S32>(0xA01D8003));
    // Frees channel 0 for the next mode.
    EXPECT_EQ(HI_IVS_MD_DestroyChn(0), HI_SUCCESS);
    HI_MPI_SYS_MmzFree(blob.u64PhyAddr, v);
  }
  EXPECT_EQ(HI_IVS_MD_Exit(), HI_SUCCESS);
}

TEST_F(Engines, DmaCopiesAFramesLumaIntoAnImage) {
  Grey src(64, 32), dst(64, 32);
  src.Square(8, 8, 8, 200);
  IVE_DATA_S s{src.phys, src.img.au64VirAddr[0], src.img.au32Stride[0], 64, 32, 0};
  IVE_DATA_S d{dst.phys, dst.img.au64VirAddr[0], dst.img.au32Stride[0], 64, 32, 0};
  IVE_DMA_CTRL_S ctrl{IVE_DMA_MODE_DIRECT_COPY, 0, 0, 0, 0};
  IVE_HANDLE h = 0;
  ASSERT_EQ(HI_MPI_IVE_DMA(&h, &s, &d, &ctrl, HI_TRUE), HI_SUCCESS);
  HI_BOOL done = HI_FALSE;
  HI_S32 q;
  // The engine answers "query time-out" while the copy runs, as the chip does.
  while ((q = HI_MPI_IVE_Query(h, &done, HI_TRUE)) == HI_ERR_IVE_QUERY_TIMEOUT) EXPECT_FALSE(done);
  ASSERT_EQ(q, HI_SUCCESS);
  EXPECT_TRUE(done);
  // Whole lines are compared, padding included, which works because Grey clears both buffers.
  EXPECT_EQ(memcmp(src.vir, dst.vir, src.img.au32Stride[0] * 32), 0);
  // The virtual address is still good, so the physical one must be checked by itself.
  d.u64PhyAddr = 0x2000;
  EXPECT_EQ(HI_MPI_IVE_DMA(&h, &s, &d, &ctrl, HI_TRUE), static_cast<HI_S32>(0xA01D8003));
}

TEST_F(Engines, CoverOutlinesAreDrawnIntoTheFrame) {
  VB_BLK blk = HI_MPI_VB_GetBlock(VB_INVALID_POOLID, 640 * 480 * 3 / 2, nullptr);
  ASSERT_NE(blk, VB_INVALID_HANDLE);
  // The block's physical address is used directly as a pointer to its pixels.
  auto* y = reinterpret_cast<uint8_t*>(HI_MPI_VB_Handle2PhysAddr(blk));
  memset(y, 16, 640 * 480);
  memset(y + 640 * 480, 128, 640 * 240);
  VGS_TASK_ATTR_S task{};
  VIDEO_FRAME_S& v = task.stImgIn.stVFrame;
  v.u32Width = 640;
  v.u32Height = 480;
  v.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
  v.u32Stride[0] = v.u32Stride[1] = 640;
  v.u64VirAddr[0] = v.u64PhyAddr[0] = reinterpret_cast<HI_U64>(y);
  v.u64VirAddr[1] = v.u64PhyAddr[1] = reinterpret_cast<HI_U64>(y + 640 * 480);
  // The same frame is input and output, so the outline appears in the block read below.
  task.stImgOut = task.stImgIn;
  VGS_ADD_COVER_S cover{};
  cover.enCoverType = VGS_COVER_TYPE_QUAD_RANGLE;
  // Not filled, two pixels thick, with corners from (100, 100) to (200, 150).
  cover.stQuadRangle = {HI_FALSE, 2, {{100, 100}, {200, 100}, {200, 150}, {100, 150}}};
  cover.u32Color = 0xFFFFFF;
  VGS_HANDLE h = -1;
  ASSERT_EQ(HI_MPI_VGS_BeginJob(&h), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VGS_AddCoverTaskArray(h, &task, &cover, 1), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VGS_EndJob(h), HI_SUCCESS);
  EXPECT_EQ(y[100 * 640 + 150], 235);  // top edge
  EXPECT_EQ(y[125 * 640 + 101], 235);  // left edge, second pixel of the thickness
  EXPECT_EQ(y[125 * 640 + 150], 16);   // inside untouched
  // Ending a job uses up its handle.
  EXPECT_EQ(HI_MPI_VGS_EndJob(h), static_cast<HI_S32>(0xA02D8003));
  ASSERT_EQ(HI_MPI_VGS_BeginJob(&h), HI_SUCCESS);
  // An outline without thickness is refused, but the job stays open and has to be cancelled.
  cover.stQuadRangle.u32Thick = 0;
  EXPECT_EQ(HI_MPI_VGS_AddCoverTaskArray(h, &task, &cover, 1), static_cast<HI_S32>(0xA02D8003));
  EXPECT_EQ(HI_MPI_VGS_CancelJob(h), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VB_ReleaseBlock(blk), HI_SUCCESS);
}

}  // namespace
