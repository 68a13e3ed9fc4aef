// The OSD's font, regions and lines on the emulated platform: loading hostile font files,
// UTF-8, rendering, the region sequence, line placement per stream, the clock's redraws,
// and get_osd / set_osd.
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/platform_rig.h"
#include "faldor_font_writer.h"
#include "faldor_fonts.h"
#include "json.h"
#include "logger.h"
#include "osd.h"
#include "parse_cla.h"
#include "platform_testctl.h"
#include "regions.h"
#include "sample_comm_region.h"
#include "stderr_capture.h"

namespace {

// The process id in the name keeps test programs that run at the same time from overwriting each
// other's files.
std::string TmpPath(const std::string &name)
{
    return std::string(testing::TempDir()) + "osd_test_" + std::to_string(getpid()) + "_" + name;
}

// ---------------------------------------------------------------- font file

struct FontCase {
    // One font file and what loading it must give. slots is compared only when result is 0, since
    // a refused file leaves no font to measure.
    const char *name;
    std::string bytes;
    int32_t result;
    int32_t slots;
    const char *logged;  // a text the loader logs, or ""
};

// Builds the table by copying one good font description and spoiling a single property per case.
// Damage to the header or the slot count refuses the whole file with -1, while a bad block is only
// logged and the load still returns 0 with the full slot count.
std::vector<FontCase> FontCases()
{
    auto base = TestFontLatinCyrillic();
    std::string good = TestFontBytes(base);
    std::vector<FontCase> c;
    c.push_back({"latin_and_cyrillic", good, 0, 0x460, "Open font file: "});
    c.push_back({"empty", "", -1, 0, "Font file is too short"});
    c.push_back({"header_only", std::string(20, '\0'), -1, 0, "Font file is too short"});
    c.push_back({"no_blocks", TestFontBytes({}), -1, 0, "bad block count"});
    c.push_back({"count_beyond_file", TestFontBytes(base, 1000000), -1, 0, "bad block count"});
    // Cutting 100 bytes off the end reaches only the last block's glyphs, so the message names
    // block 1 and the file still loads.
    c.push_back({"truncated_glyphs", good.substr(0, good.size() - 100), 0, 0x460, "In 1 block glyph data is out of range"});
    auto zeroSlots = base;
    // The end of the last block sets the number of slots for the whole font: 0x460 in the good
    // file. With 0 there is no room for any glyph.
    zeroSlots[1].end = 0;
    c.push_back({"slot_count_zero", TestFontBytes(zeroSlots), -1, 0, "no glyph slots"});
    auto negSlots = base;
    // 0x8000 read as a signed 16-bit number is -32768, so it has to be refused just like 0.
    negSlots[1].end = 0x8000;
    c.push_back({"slot_count_negative", TestFontBytes(negSlots), -1, 0, "no glyph slots"});
    auto beyond = base;
    beyond[0].end = 0x500;  // more glyphs than the last block's slot count
    beyond[0].glyphs = 0x4E0;
    c.push_back({"glyphs_beyond_slots", TestFontBytes(beyond), 0, 0x460, "In 0 block glyph data is out of range"});
    auto tall = base;
    tall[0].height = 40;
    c.push_back({"rows_beyond_slot", TestFontBytes(tall), 0, 0x460, "In 0 block height of symbols = 40, but must be 16"});
    auto wide = base;
    wide[0].width = 8;
    c.push_back({"width_8_logged_loaded", TestFontBytes(wide), 0, 0x460, "In 0 block width of symbols = 8, but must be 16"});
    auto farOffset = base;
    // These offsets lie just below the largest signed 32-bit value. A range check that adds to
    // them in 32 bits could wrap round and let them pass.
    farOffset[0].startOffset = 0x7FFFFFF0;
    farOffset[0].endOffset = 0x7FFFFFFF;
    c.push_back({"offsets_beyond_file", TestFontBytes(farOffset), 0, 0x460, "In 0 block glyph data is out of range"});
    auto backwards = base;
    // The length would come out as 100 - 200 = -100, which turns into a huge number if it is ever
    // taken as unsigned.
    backwards[0].startOffset = 200;
    backwards[0].endOffset = 100;
    c.push_back({"end_before_start", TestFontBytes(backwards), 0, 0x460, "In 0 block glyph data is out of range"});
    auto negFirst = base;
    // 0xFFF0 is -16 as a signed 16-bit number and would place glyphs in front of the first slot.
    negFirst[0].first = 0xFFF0;
    c.push_back({"negative_first_code", TestFontBytes(negFirst), 0, 0x460, "In 0 block glyph data is out of range"});
    return c;
}

class FontFileTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontFileTest, LoadsOrRefuses)
{
    const FontCase &c = GetParam();
    // The expected texts include plain progress messages such as "Open font file: ", so the level
    // is set to trace before loading.
    LogSetLevel(LOG_LEVEL_TRACE);
    std::string path = TmpPath(c.name);
    ASSERT_TRUE(WriteTestFile(path, c.bytes));
    FaldorFont font;
    StderrCapture err;
    EXPECT_EQ(LoadFaldorFont(&font, path.c_str()), c.result);
    std::string log = err.Text();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    if (c.result == 0) {
        EXPECT_EQ(font.slotCount, c.slots);
        // Each slot has 16 rows of one 16-bit value: 0x460 slots are 1120 * 16 = 17920 values,
        // even where blocks were left out.
        EXPECT_EQ(font.glyphs.size(), static_cast<size_t>(c.slots) * 16);
    }
    unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, FontFileTest, ::testing::ValuesIn(FontCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FontFile, MissingFileIsLoggedWithItsPath)
{
    LogSetLevel(LOG_LEVEL_TRACE);
    FaldorFont font;
    StderrCapture err;
    EXPECT_EQ(LoadFaldorFont(&font, "/nonexistent/faldor.bin"), -1);
    EXPECT_NE(err.Text().find("Cannot open font file: /nonexistent/faldor.bin"), std::string::npos);
}

TEST(FontFile, GlyphsLandInTheirSlotsAndTheRestStaysBlank)
{
    std::string bytes = TestFontBytes(TestFontLatinCyrillic());
    FaldorFont font;
    ASSERT_EQ(LoadFaldorFontBytes(&font, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
    // The codes sit at the edges of the two blocks, where an offset wrong by one would show first.
    for (uint32_t code : {0x20u, 0x41u, 0x7Fu, 0x400u, 0x45Fu}) {
        const uint16_t *g = FaldorGlyph(&font, code);
        ASSERT_NE(g, nullptr);
        for (int r = 0; r < 16; r++) EXPECT_EQ(g[r], TestGlyphRow(code, r)) << code << " row " << r;
    }
    // 0x100 lies in the gap between the blocks: it has a slot, but no glyph was loaded into it, so
    // its rows are zero. 0x460 is the first code past the last slot and gives null instead.
    const uint16_t *blank = FaldorGlyph(&font, 0x100);
    ASSERT_NE(blank, nullptr);
    for (int r = 0; r < 16; r++) EXPECT_EQ(blank[r], 0);
    EXPECT_EQ(FaldorGlyph(&font, 0x460), nullptr);
}

// ---------------------------------------------------------------- UTF-8

struct Utf8Case {
    const char *name;
    std::string text;
    int32_t chars;
    std::vector<uint16_t> codes;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, CountsAndDecodes)
{
    const Utf8Case &c = GetParam();
    EXPECT_EQ(Utf8CharCount(c.text.c_str()), c.chars);
    // No text decodes to more codes than it has bytes, so its length is enough room, and the extra
    // element keeps the buffer non-empty for an empty text. The resize then trims it to the number
    // really decoded.
    std::vector<uint16_t> codes(c.text.size() + 1);
    int32_t n = Utf8ToUcs2(c.text.c_str(), codes.data(), static_cast<int32_t>(c.text.size()));
    codes.resize(n);
    EXPECT_EQ(codes, c.codes);
}

// Non-ASCII bytes are decoded in pairs as ((first & 0x1F) << 6) | (second & 0x3F): D0 90 gives
// 0x400 + 0x10 = 0x410. A lone D0 at the end is paired with the terminating zero and gives 0x400.
// The three bytes E2 82 AC become E2 82 = 0x80 + 0x02 = 0x82, and then AC with the terminator =
// 0x300.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Test,
                         ::testing::Values(Utf8Case{"ascii", "Ab1", 3, {'A', 'b', '1'}},
                                           Utf8Case{"cyrillic_a_be", "\xD0\x90\xD0\x91", 2, {0x410, 0x411}},
                                           Utf8Case{"latin1", "\xC3\xA9", 1, {0xE9}},
                                           Utf8Case{"lone_lead_at_end", "a\xD0", 1, {'a', 0x400}},
                                           Utf8Case{"three_byte_as_pairs", "\xE2\x82\xAC", 1, {0x82, 0x300}},
                                           Utf8Case{"empty", "", 0, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rendering

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string bytes = TestFontBytes(TestFontLatinCyrillic());
        ASSERT_EQ(LoadFaldorFontBytes(&font, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
    }
    // GetFaldorText allocates the pixel buffer but leaves it to the caller to free. Freeing null
    // is harmless, so tests that never got a buffer need no special case.
    void TearDown() override { free(req.data); }
    FaldorFont font;
    FaldorText req{0, 0, 1, 0x8000, 0xFFFF, nullptr, 0};
};

TEST_F(RenderTest, SizesPerScaleAndText)
{
    // A cell is 16 x 16 pixels times the scale, with 2 bytes per pixel. Five characters at scale 3
    // are 5 * 16 * 3 = 240 wide and 48 high, so 240 * 48 * 2 = 23040 bytes. The two Cyrillic
    // letters take four bytes of text but only two cells.
    struct {
        const char *text;
        int32_t scale;
        uint32_t w, h;
        int32_t bytes;
    } cases[] = {{"abcde", 3, 240, 48, 23040}, {"\xD0\x90\xD0\x91", 2, 64, 32, 4096}, {"x", 1, 16, 16, 512}};
    for (const auto &c : cases) {
        // The next line replaces the whole request, so the buffer of the previous case has to be
        // freed while its pointer is still known.
        free(req.data);
        req = FaldorText{0, 0, c.scale, 0x8000, 0xFFFF, nullptr, 0};
        GetFaldorText(&req, &font, c.text);
        ASSERT_NE(req.data, nullptr) << c.text;
        EXPECT_EQ(req.width, c.w) << c.text;
        EXPECT_EQ(req.height, c.h) << c.text;
        EXPECT_EQ(req.capacity, c.bytes) << c.text;
    }
}

TEST_F(RenderTest, PixelsFollowTheGlyphBitsAsScaledSquares)
{
    req.scale = 2;
    GetFaldorText(&req, &font, "A\xD0\x91");
    ASSERT_NE(req.data, nullptr);
    const uint32_t codes[] = {'A', 0x411};
    for (int cell = 0; cell < 2; cell++) {
        for (int r = 0; r < 16; r++) {
            for (int p = 0; p < 16; p++) {
                // Bit 15 of a row is the leftmost pixel, so pixel p is tested with 0x8000 >> p.
                bool on = TestGlyphRow(codes[cell], r) & (0x8000 >> p);
                for (int d = 0; d < 4; d++) {
                    // At scale 2 each glyph pixel becomes a 2 x 2 square; d / 2 picks its row and
                    // d % 2 its column. Cell 1, row 3, pixel 5 with d = 3 lands at y = 7 and x =
                    // (16 + 5) * 2 + 1 = 43.
                    size_t y = r * 2 + d / 2, x = (cell * 16 + p) * 2 + d % 2;
                    ASSERT_EQ(req.data[y * req.width + x], on ? 0x8000 : 0xFFFF) << cell << "," << r << "," << p;
                }
            }
        }
    }
}

TEST_F(RenderTest, LeftAndRightmostPixelsOfARow)
{
    FaldorFont one;
    std::string bytes = TestFontBytes({{0x41, 0x42}});
    // In a font with one block the glyph data starts at byte 40. The high byte of a row comes
    // first, so these two bytes make 0x8001: only the outermost pixels are set. Swapped bytes
    // would give 0x0180 and light the middle instead.
    bytes[24 + 16 + 0] = char(0x80);  // glyph 0x41 row 0: 0x80, 0x01
    bytes[24 + 16 + 1] = char(0x01);
    ASSERT_EQ(LoadFaldorFontBytes(&one, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
    req.scale = 2;
    GetFaldorText(&req, &one, "A");
    ASSERT_NE(req.data, nullptr);
    // Scaled by 2, the row is 32 pixels wide and takes two bitmap lines. Glyph pixel 0 covers
    // columns 0 and 1, and glyph pixel 15 covers columns 30 and 31.
    for (size_t y : {0u, 1u}) {
        EXPECT_EQ(req.data[y * 32 + 0], 0x8000);
        EXPECT_EQ(req.data[y * 32 + 1], 0x8000);
        EXPECT_EQ(req.data[y * 32 + 2], 0xFFFF);
        EXPECT_EQ(req.data[y * 32 + 29], 0xFFFF);
        EXPECT_EQ(req.data[y * 32 + 30], 0x8000);
        EXPECT_EQ(req.data[y * 32 + 31], 0x8000);
    }
}

TEST_F(RenderTest, CodeWithoutSlotLeavesATransparentCellAndKeepsPlaces)
{
    // The literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the escape \xBF. DF BF decodes to (0x1F << 6) | 0x3F = 0x7FF.
    GetFaldorText(&req, &font, "a\xDF\xBF" "b");  // U+07FF: beyond 0x460 slots
    ASSERT_NE(req.data, nullptr);
    EXPECT_EQ(req.width, 48u);
    for (int y = 0; y < 16; y++)
        for (int x = 16; x < 32; x++) ASSERT_EQ(req.data[y * 48 + x], 0x7F7F);
    bool on = TestGlyphRow('b', 0) & 0x8000;
    // Pixel 32 is the first one of the third cell. It shows that the character without a glyph
    // kept its place and did not pull the b to the left.
    EXPECT_EQ(req.data[32], on ? 0x8000 : 0xFFFF);
}

TEST_F(RenderTest, EmptyTextWithAndWithoutAnEarlierBuffer)
{
    GetFaldorText(&req, &font, "");
    EXPECT_EQ(req.data, nullptr);
    GetFaldorText(&req, &font, "ab");
    ASSERT_NE(req.data, nullptr);
    uint16_t *kept = req.data;
    // An empty text needs no pixels, yet an existing buffer is kept and filled throughout with the
    // transparent value, so that nothing of the earlier "ab" remains.
    GetFaldorText(&req, &font, "");
    EXPECT_EQ(req.data, kept);
    EXPECT_EQ(req.width, 0u);
    // capacity is in bytes, so half of it is the number of pixels.
    for (int i = 0; i < req.capacity / 2; i++) ASSERT_EQ(req.data[i], 0x7F7F);
}

TEST_F(RenderTest, BufferReusedWhileLargeEnough)
{
    GetFaldorText(&req, &font, "abcd");
    uint16_t *first = req.data;
    GetFaldorText(&req, &font, "ab");
    EXPECT_EQ(req.data, first);
    // Two characters need 1024 bytes and fit in the 2048 that "abcd" allocated; eight need 4096
    // and force a new buffer.
    uint16_t *old = req.data;
    GetFaldorText(&req, &font, "abcdefgh");
    EXPECT_NE(req.data, old);
    // GetFaldorText does not free a buffer it has outgrown, so whoever kept the old pointer has
    // to. Because the old block is still allocated, the new one is bound to have another address.
    free(old);
}

TEST_F(RenderTest, HugeScaleGivesNoBufferInsteadOfWrapping)
{
    // 16 * 0x40000000 is 2^34, which is 0 in 32 bits. A size computed that way would look tiny
    // while the drawing ran far past it, so no buffer may be given.
    req.scale = 0x40000000;
    GetFaldorText(&req, &font, "abc");
    EXPECT_EQ(req.data, nullptr);
}

TEST_F(RenderTest, GlyphDrawIsBoundedByTheBitmap)
{
    // Room for exactly two cells at scale 1, which is 512 pixels. Three cells would need 768, and
    // two cells at scale 2 would need 64 * 32 = 2048, so those calls must return false.
    std::vector<uint16_t> px(2 * 16 * 16, 0);
    const uint16_t *g = FaldorGlyph(&font, 'a');
    EXPECT_TRUE(DrawFaldorGlyph(1, 2, px.data(), px.size(), g, 2, 1, 1));
    EXPECT_FALSE(DrawFaldorGlyph(1, 2, px.data(), px.size(), g, 2, 2, 1));   // cell outside
    EXPECT_FALSE(DrawFaldorGlyph(1, 2, px.data(), px.size(), g, 3, 2, 1));   // bitmap too small
    EXPECT_FALSE(DrawFaldorGlyph(1, 2, px.data(), px.size(), g, 2, 0, 2));   // scale too large
}

// ---------------------------------------------------------------- regions

TEST(RegionErrorText, TableAndUnknown)
{
    // The last rows check that the whole code is compared: 0xA003800A falls in a gap of the table,
    // and 0xA0088004 differs from the known 0xA0038004 in one upper digit only.
    const std::pair<uint32_t, const char *> rows[] = {
        {0, "Successfull"},
        {0xA0038001, "The device ID exceeds the valid range"},
        {0xA0038002, "The channel ID is incorrect or the region handle is invalid"},
        {0xA0038003, "The parameter value exceeds its valid range"},
        {0xA0038004, "The device; channel; or resource to be created already exists"},
        {0xA0038005, "The device; channel; or resource to be used or destroyed does not exist"},
        {0xA0038006, "The pointer is null"},
        {0xA0038007, "The module is not configured"},
        {0xA0038008, "The parameter or function is not supported"},
        {0xA0038009, "The operation, for example, attempting to modify the value of a static parameter, is forbidden"},
        {0xA003800C, "The memory fails to be allocated due to some causes such as insufficient system memory"},
        {0xA003800D,
         "The buffer fails to be allocated due to some causes such as oversize of the data buffer applied for"},
        {0xA003800E, "The buffer is empty"},
        {0xA003800F, "The buffer is full"},
        {0xA0038010, "The system is not initialized or the corresponding module is not loaded"},
        {0xA0038011, "The address is invalid"},
        {0xA0038012, "The system is busy"},
        {0xA003800A, "Unknown error"},
        {0xA0088004, "Unknown error"},
        {1, "Unknown error"},
    };
    for (const auto &[code, text] : rows) EXPECT_STREQ(GetRgnErrorText(static_cast<int32_t>(code)), text) << std::hex << code;
}

TEST(SampleRegion, DestroyLogsItsCallAndReportsAFailure)
{
    LogSetLevel(LOG_LEVEL_DEBUG);
    ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS);
    InitOsdRegionAttr();
    // The region has to exist for the first destroy to succeed; the second call on the same handle
    // then fails with 0xa0038005, the code for something that does not exist.
    ASSERT_EQ(HI_MPI_RGN_Create(7, &OsdRegionAttr), HI_SUCCESS);
    StderrCapture err;
    EXPECT_EQ(SAMPLE_REGION_Destroy(7), HI_SUCCESS);
    EXPECT_NE(err.Text().find(" *** Call HI_MPI_RGN_Destriy for handle: 7 "), std::string::npos);
    // The call itself is logged to stderr but the failure goes to stdout, so a second kind of
    // capture is needed here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_REGION_Destroy(7), HI_FAILURE);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("HI_MPI_RGN_Destroy failed with 0xa0038005!"),
              std::string::npos);
    PlatformTestResetAll();
}

// ---------------------------------------------------------------- the OSD on the platform

time_t FakeClock = 0;
// Stands in for the system time, so the OSD's time moves only when a test adds to FakeClock.
time_t FakeNow() { return FakeClock; }

// Sets up two encoder channels, 0 at 1280 x 720 and 2 at 640 x 480, together with the stream
// table, a font file and the fake clock. The OSD is not started, so each test calls OsdInitFrom
// itself. Region handles run in threes per video stream: 0 to 2 are the lines on channel 0 and 3
// to 5 the same lines on channel 2.
class OsdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The line is formatted in local time, so the zone is fixed to make the expected texts the
        // same on any machine. tzset makes the C library take up the change.
        setenv("TZ", "UTC", 1);
        tzset();
        LogSetLevel(LOG_LEVEL_INFO);
        ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS);
        VENC_CHN_ATTR_S a0 = rig::H264Attr(1280, 720, 2048);
        VENC_CHN_ATTR_S a2 = rig::H264Attr(640, 480, 1024);
        ASSERT_EQ(HI_MPI_VENC_CreateChn(0, &a0), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VENC_CreateChn(2, &a2), HI_SUCCESS);
        // The global table only points at the fixture's vector, so TearDown has to reset it before
        // the vector is destroyed.
        gStreamTable = StreamTable{table.data(), 3, 0, 0};
        UpdateLargestVideoSize();
        InitOsdRegionAttr();
        fontPath = TmpPath("font.bin");
        ASSERT_TRUE(WriteTestFile(fontPath, TestFontBytes(TestFontLatinCyrillic())));
        // This copy of the font serves Expected(); the OSD loads its own from the same path.
        ASSERT_EQ(LoadFaldorFont(&font, fontPath.c_str()), 0);
        // One more second changes the day, month, year, hour, minute and second together, so a
        // single step exercises each part of the line.
        FakeClock = 1767225599;  // 31-12-2025 23:59:59 UTC
        OsdSetTimeSource(FakeNow);
    }
    void TearDown() override
    {
        // Goes first: it ends the clock thread and destroys the regions while the platform, the
        // time source and the stream table they use are still in place.
        OsdStop();
        OsdSetTimeSource(nullptr);
        PlatformTestResetAll();
        gStreamTable = StreamTable{};
        unlink(fontPath.c_str());
    }
    // What the line would look like on a stream: the renderer's own output for the text.
    std::vector<uint8_t> Expected(const std::string &text, int scale, uint16_t fg, uint16_t bg)
    {
        FaldorText r{0, 0, scale, fg, bg, nullptr, 0};
        GetFaldorText(&r, &font, text.c_str());
        // The length comes from width and height at 2 bytes per pixel rather than from capacity,
        // which may be larger than the picture.
        std::vector<uint8_t> out(reinterpret_cast<uint8_t *>(r.data),
                                 reinterpret_cast<uint8_t *>(r.data) + size_t(r.width) * r.height * 2);
        free(r.data);
        return out;
    }
    PlatformRegionDump Dump(uint32_t handle)
    {
        PlatformRegionDump d;
        EXPECT_TRUE(PlatformTestDumpRegion(handle, &d)) << handle;
        return d;
    }
    // Reading the display attributes only succeeds when the region is attached to that channel, so
    // this also checks the attachment.
    RGN_CHN_ATTR_S Display(uint32_t handle, int chn)
    {
        MPP_CHN_S c{HI_ID_VENC, 0, chn};
        RGN_CHN_ATTR_S a{};
        EXPECT_EQ(HI_MPI_RGN_GetDisplayAttr(handle, &c, &a), HI_SUCCESS) << handle << " on " << chn;
        return a;
    }
    // Sends a request through the JSON command entry, so parsing, the OSD change and the reply
    // text are tested together.
    std::string Dispatch(const std::string &request)
    {
        std::string reply;
        EXPECT_TRUE(JsonDispatchText(request.c_str(), &reply)) << request;
        return reply;
    }
    std::vector<StreamEntry> table = {
        {96, 6, 1280, 720, 0, 0, 3}, {1002, 6, 1280, 720, 0, 1, 3}, {96, 2, 640, 480, 1, 2, 3}};
    FaldorFont font;
    std::string fontPath;
    static constexpr uint16_t kBlack = 0x8000, kWhite = 0xFFFF;
};

TEST_F(OsdTest, DefaultLineZeroOnBothStreamsScaledAndPlaced)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    // The line's own text is empty, but the space that joins it to the date is still drawn, which
    // gives 1 + 10 + 1 + 8 = 20 characters.
    const std::string line = " 31-12-2025 23:59:59";
    // On the large stream 20 cells of 32 pixels are 640. The small stream scales both coordinates
    // by the heights: 50 * 480 / 720 = 33, made even as 34. The ratio of the widths would have
    // given 25 for x.
    struct {
        uint32_t handle;
        int chn;
        int scale;
        uint32_t w, h;
        int x, y;
    } rows[] = {{0, 0, 2, 640, 32, 50, 50}, {3, 2, 1, 320, 16, 34, 34}};
    for (const auto &r : rows) {
        PlatformRegionDump d = Dump(r.handle);
        EXPECT_EQ(d.width, r.w);
        EXPECT_EQ(d.height, r.h);
        EXPECT_EQ(d.pixelFormat, PIXEL_FORMAT_ARGB_1555);
        EXPECT_EQ(d.channels, std::vector<int>{r.chn});
        EXPECT_EQ(d.bytes, Expected(line, r.scale, kBlack, kWhite)) << r.handle;
        RGN_CHN_ATTR_S a = Display(r.handle, r.chn);
        EXPECT_EQ(a.unChnAttr.stOverlayChn.stPoint.s32X, r.x);
        EXPECT_EQ(a.unChnAttr.stOverlayChn.stPoint.s32Y, r.y);
        EXPECT_EQ(a.unChnAttr.stOverlayChn.u32FgAlpha, 128u);
        EXPECT_EQ(a.unChnAttr.stOverlayChn.u32BgAlpha, 0u);
        EXPECT_EQ(a.unChnAttr.stOverlayChn.u32Layer, 0u);
    }
    // Lines 1 and 2 are empty: no region for them.
    PlatformRegionDump none;
    EXPECT_FALSE(PlatformTestDumpRegion(1, &none));
    EXPECT_FALSE(PlatformTestDumpRegion(4, &none));
}

TEST_F(OsdTest, ExactDefaultGetOsdReply)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    // The whole reply is compared, so the order of the members and the form of the colours count
    // as well. The default lines lie 42 pixels apart: y is 50, 92 and 134.
    EXPECT_EQ(Dispatch(R"({"command":"get_osd"})"),
              R"({"resp_code":200,"data":[)"
              R"({"size":2,"text":"","color":"0x000000","date":{"enable":true,"format":"%d-%m-%Y"},)"
              R"("time":{"enable":true,"format":"%H:%M:%S"},"position":{"x":50,"y":50},)"
              R"("background":{"enable":true,"color":"0xFFFFFF"}},)"
              R"({"size":2,"text":"","color":"0x000000","date":{"enable":false,"format":""},)"
              R"("time":{"enable":false,"format":""},"position":{"x":50,"y":92},)"
              R"("background":{"enable":false,"color":"0xFFFFFF"}},)"
              R"({"size":2,"text":"","color":"0x000000","date":{"enable":false,"format":""},)"
              R"("time":{"enable":false,"format":""},"position":{"x":50,"y":134},)"
              R"("background":{"enable":false,"color":"0xFFFFFF"}}]})");
}

TEST_F(OsdTest, ClockRedrawsOnlyTheChangedCells)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    std::vector<uint8_t> before = Dump(0).bytes;
    FakeClock += 3;  // 00:00:02 of the next day, year and all
    OsdClockTick();
    std::vector<uint8_t> after = Dump(0).bytes;
    EXPECT_EQ(after, Expected(" 01-01-2026 00:00:02", 2, kBlack, kWhite));
    // A tick inside the same second changes nothing.
    OsdClockTick();
    EXPECT_EQ(Dump(0).bytes, after);
    FakeClock += 1;
    OsdClockTick();
    std::vector<uint8_t> next = Dump(0).bytes;
    // Only the last cell (the seconds' units) changed: 19 cells of 32 x 32 pixels stay.
    for (size_t y = 0; y < 32; y++) {
        for (size_t x = 0; x < 640; x++) {
            // 19 * 32 = 608 is the left edge of the twentieth and last cell.
            bool lastCell = x >= 19 * 32;
            // Two bytes per pixel; comparing the first of them is enough to notice a redrawn pixel
            // in most places, and the full line on the other stream is compared below.
            size_t i = (y * 640 + x) * 2;
            if (!lastCell) {
                ASSERT_EQ(next[i], after[i]) << x << "," << y;
            }
        }
    }
    EXPECT_NE(next, after);
    EXPECT_EQ(Dump(3).bytes, Expected(" 01-01-2026 00:00:03", 1, kBlack, kWhite));
}

TEST_F(OsdTest, FormatsWithoutSecondsTickWhenTheirTextChanges)
{
    // "%T" holds the seconds without "%S".
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    // The first 18 characters of the reply end just after the status code, so this checks for 200
    // without depending on the data.
    ASSERT_EQ(Dispatch(R"({"command":"set_osd","data":[{"time":{"format":"%T"}}]})").substr(0, 18),
              R"({"resp_code":200,")");
    FakeClock += 1;
    OsdClockTick();
    EXPECT_EQ(Dump(0).bytes, Expected(" 01-01-2026 00:00:00", 2, kBlack, kWhite));
}

TEST_F(OsdTest, TimeAndDateLengthChangesReRenderTheLine)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    // The "-" in %-d and %-S drops the leading zero, so the texts change length as time passes:
    // "31" becomes "1" and "59" becomes "0".
    Dispatch(R"({"command":"set_osd","data":[{"text":"T","date":{"format":"%-d"},"time":{"format":"%-S"}}]})");
    EXPECT_EQ(Dump(0).bytes, Expected("T 31 59", 2, kBlack, kWhite));
    FakeClock += 1;  // the 1st, 0 seconds: both shorter
    OsdClockTick();
    // The line shrinks from 7 characters to 5, so the region has to get a new size; drawing over
    // the old cells would leave the tail of the longer text.
    EXPECT_EQ(Dump(0).width, 5u * 32);
    EXPECT_EQ(Dump(0).bytes, Expected("T 1 0", 2, kBlack, kWhite));
    FakeClock += 10;
    OsdClockTick();
    EXPECT_EQ(Dump(0).bytes, Expected("T 1 10", 2, kBlack, kWhite));
}

TEST_F(OsdTest, CyrillicTextAndDateFormatRenderInsideTheBitmap)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    const std::string text = "\xD0\x9F\xD0\xBE\xD0\xB4\xD1\x8A\xD0\xB5\xD0\xB7\xD0\xB4 1";  // "Подъезд 1"
    const std::string fmt = "%d \xD0\xB4\xD0\xB5\xD0\xBA";                                 // "%d дек"
    std::string req = R"({"command":"set_osd","data":[{"text":")" + text + R"(","date":{"format":")" + fmt +
                      R"("},"time":{"format":"%S )" + "\xD1\x81" + R"("}}]})";
    Dispatch(req);
    std::string line = text + " 31 \xD0\xB4\xD0\xB5\xD0\xBA 59 \xD1\x81";
    PlatformRegionDump d = Dump(0);
    // The width follows the number of characters, not bytes. Each Cyrillic letter takes two bytes,
    // so counting bytes would make the bitmap far too wide.
    EXPECT_EQ(d.width, static_cast<uint32_t>(Utf8CharCount(line.c_str())) * 32);
    EXPECT_EQ(d.bytes, Expected(line, 2, kBlack, kWhite));
    // Each tick re-renders a non-ASCII part whole; the bitmap keeps its shape.
    for (int i = 0; i < 3; i++) {
        FakeClock += 1;
        OsdClockTick();
    }
    // The month name is fixed text inside the format, so it stays the same although the date has
    // moved on to the 1st of January.
    std::string later = text + " 01 \xD0\xB4\xD0\xB5\xD0\xBA 02 \xD1\x81";
    EXPECT_EQ(Dump(0).bytes, Expected(later, 2, kBlack, kWhite));
    EXPECT_EQ(Dump(3).bytes, Expected(later, 1, kBlack, kWhite));
}

TEST_F(OsdTest, EmptyLineOneDoesNotStopLineTwo)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    Dispatch(R"({"command":"set_osd","data":[{},{"text":"one"},{"text":"two","color":"0xFF0000"}]})");
    EXPECT_EQ(Dump(1).channels, std::vector<int>{0});
    Dispatch(R"({"command":"set_osd","data":[{},{"text":""},{"text":"three"}]})");
    // Line 1 hidden (its region detached), line 2 drawn and its record updated.
    EXPECT_TRUE(Dump(1).channels.empty());
    EXPECT_TRUE(Dump(4).channels.empty());
    // 0xFF0000 in ARGB1555 is the alpha bit 0x8000 plus five full red bits, 0x7C00. The background
    // of this line is off, so the pixels around the letters are 0x0000 with the alpha bit clear.
    uint16_t red = 0x8000 | 0x7C00;
    EXPECT_EQ(Dump(2).bytes, Expected("three", 2, red, 0x0000));
    EXPECT_EQ(Dump(2).channels, std::vector<int>{0});
    EXPECT_EQ(Dump(5).bytes, Expected("three", 1, red, 0x0000));
    // The stored line must change too, not just the picture, or a later get_osd and the next
    // redraw would use the old text.
    EXPECT_STREQ(OsdLines[2].text, "three");
    RGN_CHN_ATTR_S a = Display(5, 2);
    EXPECT_EQ(a.unChnAttr.stOverlayChn.stPoint.s32X, 34);
    EXPECT_EQ(a.unChnAttr.stOverlayChn.stPoint.s32Y, 90);  // 134 x 480 / 720 = 89, even 90
}

TEST_F(OsdTest, SetOsdRefusalsChangeNothing)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    std::string cyr101;
    for (int i = 0; i < 101; i++) cyr101 += "\xD0\x96";
    // Each of these letters is two bytes, so dropping 2 bytes leaves exactly 100 characters in 200
    // bytes. It must be taken, which shows that the limit counts characters.
    std::string cyr100 = cyr101.substr(2);
    struct {
        const char *name;
        std::string data;
        std::string reply;  // empty: 200
    } cases[] = {
        {"four_elements", R"([{},{},{},{}])", "Допускается максимум 3 элементов массива"},
        {"text_101_cyrillic_in_element_1", R"([{},{"text":")" + cyr101 + R"("}])",
         "Элемент 1: допускается максимум 100 символов в поле text"},
        {"newline_in_text", R"([{"text":"a\nb"}])", "Элемент 0: недопустимые символы в поле text"},
        {"control_in_date_format", R"([{},{},{"date":{"format":"%d\u0001"}}])",
         "Элемент 2: недопустимые символы в поле date"},
        {"delete_in_colour", R"([{"color":"0x00\u007fFF"}])", "Элемент 0: недопустимые символы в поле color"},
        {"text_100_cyrillic_taken", R"([{"text":")" + cyr100 + R"("}])", ""},
    };
    for (const auto &c : cases) {
        OsdLine before[kOsdLineCount];
        // A refusal has to leave the records of all lines byte for byte as they were, so the
        // request is checked in full before any element is applied.
        memcpy(before, OsdLines, sizeof before);
        std::string reply = Dispatch(R"({"command":"set_osd","data":)" + c.data + "}");
        if (c.reply.empty()) {
            EXPECT_EQ(reply.substr(0, 17), R"({"resp_code":200,)") << c.name;
        } else {
            EXPECT_EQ(reply, R"({"resp_code":400,"data":")" + c.reply + R"("})") << c.name;
            EXPECT_EQ(memcmp(before, OsdLines, sizeof before), 0) << c.name;
        }
    }
}

TEST_F(OsdTest, SetOsdMemberRules)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    struct {
        const char *name;
        const char *element;
        // A pointer to the member lets one table check different fields of the line.
        int32_t OsdLine::*field;
        // Values that are not usable leave the default in place, such as size 2. Odd positions go
        // up to the next even number: 25 to 26 and -3 to -2. A colour has to be valid as a whole,
        // so "12zz" is ignored despite its good start, while 0x12345678 keeps its low 24 bits,
        // 0x345678.
        int32_t expect;
    } cases[] = {
        {"x_25_rounds_to_26", R"({"position":{"x":25}})", &OsdLine::x, 26},
        {"y_negative_odd", R"({"position":{"y":-3}})", &OsdLine::y, -2},
        {"size_zero_ignored", R"({"size":0})", &OsdLine::size, 2},
        {"size_negative_ignored", R"({"size":-4})", &OsdLine::size, 2},
        {"size_string_ignored", R"({"size":"3"})", &OsdLine::size, 2},
        {"size_taken", R"({"size":1})", &OsdLine::size, 1},
        {"colour_prefix_only_ignored", R"({"color":"12zz"})", &OsdLine::color, 0},
        {"colour_no_digits_ignored", R"({"color":"zz"})", &OsdLine::color, 0},
        {"colour_negative_ignored", R"({"color":"-FF"})", &OsdLine::color, 0},
        {"colour_masked_to_24_bits", R"({"color":"0x12345678"})", &OsdLine::color, 0x345678},
        {"date_enable_integer_ignored", R"({"date":{"enable":1}})", &OsdLine::dateEnabled, 1},
        {"date_enable_false", R"({"date":{"enable":false}})", &OsdLine::dateEnabled, 0},
        {"background_not_object_ignored", R"({"background":true})", &OsdLine::bgEnabled, 1},
        {"background_colour", R"({"background":{"color":"00ff00"}})", &OsdLine::bgColor, 0x00FF00},
    };
    for (const auto &c : cases) {
        // Stopping and initialising again gives each case a newly started OSD, so the outcome does
        // not depend on the order of the table.
        OsdStop();
        ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
        Dispatch(std::string(R"({"command":"set_osd","data":[)") + c.element + "]}");
        EXPECT_EQ(OsdLines[0].*c.field, c.expect) << c.name;
    }
}

TEST_F(OsdTest, BitmapLargerThanThePictureIsRefusedAndTheRecordStands)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    std::vector<uint8_t> before = Dump(0).bytes;
    std::string reply = Dispatch(R"({"command":"set_osd","data":[{"size":2147483647}]})");
    EXPECT_EQ(reply.substr(0, 26), R"({"resp_code":200,"data":[{)");
    // The record keeps the requested size although no bitmap can be made for it, so the settings
    // and the picture differ from here on.
    EXPECT_EQ(OsdLines[0].size, 2147483647);
    EXPECT_EQ(Dump(0).bytes, before);  // the old bitmap stays; the clock draws nothing into it
    // A tick must not draw the new second either: cells computed from the huge size would not fit
    // the old bitmap.
    FakeClock += 1;
    OsdClockTick();
    EXPECT_EQ(Dump(0).bytes, before);
}

TEST_F(OsdTest, MissingFontLeavesTheOsdOffButSetOsdAnswers)
{
    StderrCapture err;
    EXPECT_LT(OsdInitFrom(3, "/nonexistent/font.bin"), 0);
    // Without a font the settings are still stored and answered with 200; only the drawing is
    // skipped, which the log line reports.
    std::string reply = Dispatch(R"({"command":"set_osd","data":[{"text":"kept"}]})");
    std::string log = err.Text();
    EXPECT_NE(log.find("Cannot open font file: /nonexistent/font.bin"), std::string::npos);
    EXPECT_NE(log.find("Set OSD params error: OSD not inited"), std::string::npos);
    EXPECT_EQ(reply.substr(0, 42), R"({"resp_code":200,"data":[{"size":2,"text":)");
    EXPECT_STREQ(OsdLines[0].text, "kept");
    PlatformRegionDump d;
    EXPECT_FALSE(PlatformTestDumpRegion(0, &d));
    OsdClockTick();  // nothing to draw, nothing drawn
    EXPECT_FALSE(PlatformTestDumpRegion(0, &d));
}

TEST_F(OsdTest, RedrawReusesTheRegion)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    // Initialisation has already drawn the line, so its calls are dropped to leave only those of
    // the redraw.
    PlatformTestClearCallLog();
    Dispatch(R"({"command":"set_osd","data":[{"text":"x"}]})");
    std::vector<std::string> log = PlatformTestCallLog();
    std::vector<std::string> ops;
    for (const auto &l : log) {
        // The handle is followed by a space or ends the entry, depending on the call. The two
        // tests cover both forms and cannot both match one entry, so no call is counted twice.
        if (l.rfind("HI_MPI_RGN_", 0) == 0 && l.find("handle=0 ") != std::string::npos) ops.push_back(l.substr(0, l.find(' ')));
        if (l.rfind("HI_MPI_RGN_", 0) == 0 && l.find("handle=0") == l.size() - 8) ops.push_back(l.substr(0, l.find(' ')));
    }
    // No destroy is expected: the region is detached, given its new size and bitmap, and attached
    // again. The line grows from 20 to 21 characters here.
    std::vector<std::string> want = {"HI_MPI_RGN_Create", "HI_MPI_RGN_DetachFromChn", "HI_MPI_RGN_GetAttr",
                                      "HI_MPI_RGN_SetAttr", "HI_MPI_RGN_SetBitMap", "HI_MPI_RGN_AttachToChn"};
    EXPECT_EQ(ops, want);
    EXPECT_EQ(Dump(0).width, 21u * 32);
}

TEST_F(OsdTest, SeventhVideoStreamGetsNoRegions)
{
    std::vector<StreamEntry> many(7, StreamEntry{96, 2, 640, 480, 0, 0, 3});
    for (int i = 0; i < 7; i++) many[i].vencChn = i;
    gStreamTable = StreamTable{many.data(), 7, 0, 0};
    UpdateLargestVideoSize();
    // SetUp has already created channels 0 and 2, so only 3 to 6 and, further down, 1 are still
    // needed.
    for (int i = 3; i < 7; i++) {
        VENC_CHN_ATTR_S a = rig::H264Attr(640, 480, 512);
        ASSERT_EQ(HI_MPI_VENC_CreateChn(i, &a), HI_SUCCESS) << i;
    }
    VENC_CHN_ATTR_S a1 = rig::H264Attr(640, 480, 512);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(1, &a1), HI_SUCCESS);
    StderrCapture err;
    OsdInitFrom(7, fontPath.c_str());
    EXPECT_NE(err.Text().find("Video streams more than reg!"), std::string::npos);
    // Six streams with three lines each use handles 0 to 17, so handle 18 would be the first one
    // of the seventh stream.
    for (int v = 0; v < 6; v++) EXPECT_EQ(Dump(3 * v).channels, std::vector<int>{v}) << v;
    PlatformRegionDump d;
    EXPECT_FALSE(PlatformTestDumpRegion(18, &d));
    // The stream table points into many, which is gone when this body ends. The OSD is stopped
    // while it still exists, and the fixture's table is put back for TearDown.
    OsdStop();
    gStreamTable = StreamTable{table.data(), 3, 0, 0};
}

TEST_F(OsdTest, ClockThreadStartsAndIsJoinedByStop)
{
    ASSERT_EQ(OsdInitFrom(3, fontPath.c_str()), 1);
    // Takes the fake clock out before the thread starts, since FakeClock is a plain variable and
    // not meant to be read from a second thread.
    OsdSetTimeSource(nullptr);
    OsdClockStart();
    OsdClockStart();  // once only
    // Must come back only after the clock thread has ended, and it leaves the OSD uninitialised.
    // The call in TearDown then has to cope with an OSD that is already stopped.
    OsdStop();
    EXPECT_FALSE(OsdInitialised());
}

}  // namespace
