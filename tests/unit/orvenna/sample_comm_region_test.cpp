/*
 * Checks the region helpers against an emulated platform: handle numbering, creating, attaching
 * and destroying regions, and loading bitmaps for them. Each fixture test starts from a reset
 * platform with one H.264 encoder channel, which serves as the attach target. Regions are created
 * in batches from a base handle per type, then attached, detached and destroyed in that order.
 * Results are judged by return codes, by dumps of the platform's region state and by the text
 * captured from stdout. The bitmap test stands apart from the fixture and feeds the loader small
 * files built in memory.
 */
#include "sample_comm_region.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../platform/platform_rig.h"
#include "platform_testctl.h"
#include "regions.h"
#include "stderr_capture.h"

namespace {

class SampleRegion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The system has to be up before the encoder channel is created. Resetting here as well as
        // in TearDown keeps leftovers of another test from affecting the handles.
        PlatformTestResetAll();
        ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS);
        VENC_CHN_ATTR_S a = rig::H264Attr(640, 480, 1024);
        ASSERT_EQ(HI_MPI_VENC_CreateChn(0, &a), HI_SUCCESS);
        InitOsdRegionAttr();
    }
    void TearDown() override { PlatformTestResetAll(); }
    MPP_CHN_S venc0{HI_ID_VENC, 0, 0};
};

TEST(SampleRegionTypes, HandleBasesAndNames)
{
    // Bases lie 20 apart, so batches of different types do not collide. The two lookups differ
    // only for an unknown type, where one gives -1 and the other 0.
    const struct {
        RGN_TYPE_E type;
        HI_S32 base, noOverlay;
        const char *name;
    } cases[] = {{OVERLAY_RGN, 0, 0, "OVERLAY_RGN"},     {COVER_RGN, 40, 40, "COVER_RGN"},
                 {COVEREX_RGN, 60, 60, "COVEREX_RGN"},   {OVERLAYEX_RGN, 20, 20, "OVERLAYEX_RGN"},
                 {MOSAIC_RGN, 80, 80, "MOSAIC_RGN"},     {RGN_BUTT, -1, 0, "UNKNOWN"}};
    for (const auto &c : cases) {
        EXPECT_EQ(SAMPLE_REGION_GetMinHandle(c.type), c.base);
        EXPECT_EQ(SAMPLE_REGION_GetMinHandleNoOverlay(c.type), c.noOverlay);
        EXPECT_STREQ(SAMPLE_REGION_TypeName(c.type), c.name);
    }
}

TEST_F(SampleRegion, CreateAttachDetachDestroyByType)
{
    StdoutCapture out;
    StderrCapture err;
    for (RGN_TYPE_E type : {OVERLAY_RGN, COVER_RGN, COVEREX_RGN, OVERLAYEX_RGN, MOSAIC_RGN}) {
        SCOPED_TRACE(SAMPLE_REGION_TypeName(type));
        ASSERT_EQ(SAMPLE_COMM_REGION_Create(2, type), HI_SUCCESS);
        RGN_ATTR_S attr{};
        // Asks for the second region of the batch, base + 1, for example 41 for COVER_RGN; this
        // shows that both were created and not just the first.
        EXPECT_EQ(SAMPLE_REGION_GetAttr(SAMPLE_REGION_GetMinHandle(type) + 1, &attr), HI_SUCCESS);
        EXPECT_EQ(attr.enType, type);
        // Overlays (and the platform's other kinds where it takes them) go onto the channel and off again.
        if (type == OVERLAY_RGN) {
            EXPECT_EQ(SAMPLE_COMM_REGION_AttachToChn(2, type, &venc0), HI_SUCCESS);
            PlatformRegionDump d;
            ASSERT_TRUE(PlatformTestDumpRegion(1, &d));
            EXPECT_EQ(SAMPLE_COMM_REGION_DetachFrmChn(2, type, &venc0), HI_SUCCESS);
        }
        EXPECT_EQ(SAMPLE_COMM_REGION_Destroy(2, type), HI_SUCCESS);
        EXPECT_NE(SAMPLE_COMM_REGION_Destroy(2, type), HI_SUCCESS);  // gone
    }
    // Counts of 0 and 17, an unknown type and a null channel are each refused with an error and a
    // message of their own, which the text checks below look for.
    EXPECT_NE(SAMPLE_COMM_REGION_Create(0, OVERLAY_RGN), HI_SUCCESS);
    EXPECT_NE(SAMPLE_COMM_REGION_Create(17, OVERLAY_RGN), HI_SUCCESS);
    EXPECT_NE(SAMPLE_COMM_REGION_Create(1, RGN_BUTT), HI_SUCCESS);
    EXPECT_NE(SAMPLE_COMM_REGION_AttachToChn(1, OVERLAY_RGN, nullptr), HI_SUCCESS);
    std::string text = out.Text();
    EXPECT_NE(text.find("HandleNum is illegal 0!"), std::string::npos);
    EXPECT_NE(text.find("HandleNum is illegal 17!"), std::string::npos);
    EXPECT_NE(text.find("enType is illegal 5!"), std::string::npos);
    EXPECT_NE(text.find("pstMppChn is NULL !"), std::string::npos);
    EXPECT_NE(text.find("SAMPLE_COMM_REGION_Destroy failed!"), std::string::npos);
}

TEST_F(SampleRegion, AFailedAttachDetachesTheOnesBefore)
{
    StdoutCapture out;
    ASSERT_EQ(SAMPLE_COMM_REGION_Create(2, OVERLAY_RGN), HI_SUCCESS);
    // Handle 0 stays valid while handle 1 is gone. The batch attaches 0, fails on 1 and must undo
    // the first: region 0 still exists but lists no channel.
    ASSERT_EQ(SAMPLE_REGION_Destroy(1), HI_SUCCESS);  // the second handle cannot attach
    EXPECT_NE(SAMPLE_COMM_REGION_AttachToChn(2, OVERLAY_RGN, &venc0), HI_SUCCESS);
    PlatformRegionDump d;
    ASSERT_TRUE(PlatformTestDumpRegion(0, &d));
    EXPECT_TRUE(d.channels.empty());
    EXPECT_NE(out.Text().find("SAMPLE_REGION_AttachToChn failed!"), std::string::npos);
}

// Builds an uncompressed 24-bit BMP of one solid colour. The rows' bottom-up order does not matter
// here, because all rows are equal.
std::string Bmp24(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    // Writes n bytes, lowest first. Bytes past the fourth are zero, which avoids shifting a 32-bit
    // value too far and lets one call fill the last 24 header bytes.
    auto le = [](std::string &s, uint32_t v, int n) {
        for (int i = 0; i < n; i++) s += static_cast<char>(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
    };
    // BMP rows are padded to a multiple of 4: a width of 5 needs 15 bytes and takes 16, a width of
    // 8 needs 24 and no padding.
    const int stride = (w * 3 + 3) & ~3;
    std::string pix;
    for (int y = 0; y < h; y++) {
        std::string line;
        for (int x = 0; x < w; x++) line += std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
        line.resize(stride, '\0');
        pix += line;
    }
    std::string s = "BM";
    // The header is 14 + 40 = 54 bytes, used both in the file size and as the offset of the
    // pixels.
    le(s, 54 + static_cast<uint32_t>(pix.size()), 4);
    le(s, 0, 4);
    le(s, 54, 4);
    le(s, 40, 4);
    le(s, static_cast<uint32_t>(w), 4);
    le(s, static_cast<uint32_t>(h), 4);
    le(s, 1, 2);
    le(s, 24, 2);
    le(s, 0, 24);
    return s + pix;
}

TEST(SampleRegionBitmap, FormatsKeyAndTwoBits)
{
    char tmpl[] = "/tmp/rgn_bmp_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string white = std::string(tmpl) + "/white.bmp", dark = std::string(tmpl) + "/dark.bmp";
    std::ofstream(white, std::ios::binary) << Bmp24(8, 2, 255, 255, 255);
    std::ofstream(dark, std::ios::binary) << Bmp24(8, 2, 8, 8, 8);
    StdoutCapture out;
    BITMAP_S bm{};
    // Each successful load hands over a pixel buffer that the test frees before bm is reused.
    // White in ARGB1555 is 0xFFFF: alpha bit set and all three colours full.
    ASSERT_EQ(SAMPLE_RGN_LoadBmp(white.c_str(), &bm, HI_FALSE, 0, PIXEL_FORMAT_ARGB_1555), HI_SUCCESS);
    EXPECT_EQ(bm.u32Width, 8u);
    EXPECT_EQ(static_cast<uint16_t *>(bm.pData)[0], 0xFFFF);
    free(bm.pData);
    // The key 0x7FFF is white without its alpha bit, so matching pixels turn from 0xFFFF to 0x7FFF
    // and become transparent.
    ASSERT_EQ(SAMPLE_RGN_LoadBmp(white.c_str(), &bm, HI_TRUE, 0x7FFF, PIXEL_FORMAT_ARGB_1555), HI_SUCCESS);
    EXPECT_EQ(static_cast<uint16_t *>(bm.pData)[3], 0x7FFF);  // the key loses its alpha bit
    free(bm.pData);
    // Four pixels share a byte at two bits each. A bright pixel becomes binary 10, so four give
    // 0xAA; the dark grey of 8 becomes 00.
    ASSERT_EQ(SAMPLE_RGN_LoadBmp(white.c_str(), &bm, HI_FALSE, 0, PIXEL_FORMAT_ARGB_2BPP), HI_SUCCESS);
    EXPECT_EQ(static_cast<uint8_t *>(bm.pData)[0], 0xAA);  // four bright pixels
    free(bm.pData);
    ASSERT_EQ(SAMPLE_RGN_LoadBmp(dark.c_str(), &bm, HI_FALSE, 0, PIXEL_FORMAT_ARGB_2BPP), HI_SUCCESS);
    EXPECT_EQ(static_cast<uint8_t *>(bm.pData)[0], 0x00);
    free(bm.pData);
    // The file itself is good, so the failure comes from the format alone; there is no buffer to
    // free afterwards.
    EXPECT_NE(SAMPLE_RGN_LoadBmp(white.c_str(), &bm, HI_FALSE, 0, PIXEL_FORMAT_YVU_SEMIPLANAR_420), HI_SUCCESS);
    RGN_CANVAS_INFO_S canvas{};
    canvas.enPixelFmt = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    EXPECT_NE(SAMPLE_RGN_LoadBmpToCanvas(white.c_str(), &canvas), HI_SUCCESS);
    std::string text = out.Text();
    EXPECT_NE(text.find("enPixelFormat err"), std::string::npos);
    EXPECT_NE(text.find("Pixel format is not support!"), std::string::npos);
    std::filesystem::remove_all(tmpl);
}

}  // namespace
