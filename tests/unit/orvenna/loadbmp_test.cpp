/*
 * Builds small BMP files byte by byte, loads them through the bitmap loaders, and compares the
 * pixels, dimensions and printed messages with values worked out from a pixel formula. The fixture
 * gives each test its own temporary directory, so a file goes from the string builder to disk and
 * from there to the loader. The last two tests need no files: they draw lines on a canvas of 2
 * bits per pixel and read it back as a list of set pixels.
 */
#include "loadbmp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_comm_2bpp.h"
#include "stderr_capture.h"

namespace {

// Appends v in little-endian order. Bytes past the fourth are zero, because shifting a 32-bit
// value by 32 or more is undefined; this lets one call write a 16-byte run of zeros.
void Le(std::string &s, uint32_t v, int n)
{
    for (int i = 0; i < n; i++) s += static_cast<char>(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
}

// A bottom-up BMP of w x h whose pixel (x, y) (y from the top) has the bytes px(x, y).
std::string Bmp(int w, int h, int bpp, uint32_t compression = 0, int declaredHeight = 0)
{
    // BMP rows are padded to a multiple of four bytes: 3 pixels of 16 bits take 6 bytes and get a
    // stride of 8.
    const int bytes = bpp / 8, stride = (w * bytes + 3) & ~3;
    std::string pixels;
    // The last picture row is written first, which is what makes the file bottom-up.
    for (int row = h - 1; row >= 0; row--) {
        std::string line;
        for (int x = 0; x < w; x++)
            for (int b = 0; b < bytes; b++) line += static_cast<char>((x * 16 + row * 4 + b) & 0xFF);
        line.resize(static_cast<size_t>(stride), '\0');
        pixels += line;
    }
    std::string s = "BM";
    Le(s, 54 + static_cast<uint32_t>(pixels.size()), 4);
    Le(s, 0, 4);
    Le(s, 54, 4);
    Le(s, 40, 4);
    Le(s, static_cast<uint32_t>(w), 4);
    // Zero means "declare the real height". A negative value such as -2 is stored as its two's
    // complement, the BMP mark of a top-down image.
    Le(s, static_cast<uint32_t>(declaredHeight ? declaredHeight : h), 4);
    Le(s, 1, 2);
    Le(s, static_cast<uint32_t>(bpp), 2);
    Le(s, compression, 4);
    Le(s, static_cast<uint32_t>(pixels.size()), 4);
    Le(s, 0, 16);
    return s + pixels;
}

class Bmp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the X's in place, so the template has to be a writable array and not a
        // string literal.
        char t[] = "/tmp/loadbmp_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string &name, const std::string &bytes)
    {
        std::string p = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before the loader opens it.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string dir_;
};

TEST_F(Bmp, RowsComeOutTopDown)
{
    // The 0xEE fill differs from every value checked below, so a byte the loader skipped cannot
    // pass as a result.
    std::vector<uint8_t> buf(4 * 3 * 4, 0xEE);
    for (int bpp : {16, 32}) {
        SCOPED_TRACE(bpp);
        OSD_LOGO_T logo{0, 0, 0, buf.data(), buf.size()};
        // Inside a test body plain Bmp names the fixture class; the leading :: reaches the
        // function that builds the file.
        ASSERT_EQ(LoadImage(Write("a.bmp", ::Bmp(3, 2, bpp)).c_str(), &logo), 0);
        EXPECT_EQ(logo.width, 3u);
        EXPECT_EQ(logo.height, 2u);
        const int out = bpp == 16 ? 2 : 4;
        // The file's row padding is dropped: at 16 bits the stride is 6 here, against 8 in the
        // file.
        EXPECT_EQ(logo.stride, 3u * out);
        // Pixel (2, 0): its first byte is 2 * 16 + 0 * 4.
        EXPECT_EQ(buf[2 * out], 32);
        EXPECT_EQ(buf[logo.stride + 1], (0 * 16 + 1 * 4 + 1) & 0xFF);  // pixel (0, 1), byte 1
        if (bpp == 32) {
            // The file holds 0 * 16 + 0 * 4 + 3 = 3 in this byte, so 128 can only come from the
            // loader.
            EXPECT_EQ(buf[3], 128);  // alpha for the overlays
        }
    }
}

TEST_F(Bmp, TwentyFourBitsConvertedToTheFormat)
{
    std::vector<uint8_t> buf(64, 0);
    OSD_LOGO_T logo{0, 0, 0, buf.data(), buf.size()};
    ASSERT_EQ(LoadImageEx(Write("c.bmp", ::Bmp(2, 1, 24)).c_str(), &logo, OSD_COLOR_FMT_RGB1555), 0);
    uint16_t px;
    memcpy(&px, buf.data() + 2, 2);  // pixel 1: b=16, g=17, r=18
    EXPECT_EQ(px, PackBmpPixel(18, 17, 16, OSD_COLOR_FMT_RGB1555));
    // In RGB1555 the top bit is alpha and is set: 1 11111 00000 00000 is 0xFC00. RGB565 has no
    // alpha bit, and RGB4444 black keeps only its alpha nibble, 0xF000.
    EXPECT_EQ(PackBmpPixel(0xFF, 0, 0, OSD_COLOR_FMT_RGB1555), 0xFC00);
    EXPECT_EQ(PackBmpPixel(0, 0xFF, 0, OSD_COLOR_FMT_RGB565), 0x07E0);
    EXPECT_EQ(PackBmpPixel(0, 0, 0, OSD_COLOR_FMT_RGB4444), 0xF000);
    ASSERT_EQ(LoadImageEx(Write("c.bmp", ::Bmp(2, 1, 24)).c_str(), &logo, OSD_COLOR_FMT_ARGB8888), 0);
    // Pixel 1 takes bytes 4 to 7 and alpha is the last of them.
    EXPECT_EQ(buf[7], 255);
}

struct BadCase {
    const char *name;
    std::string bytes;
    const char *file;
    const char *line;
};

TEST_F(Bmp, RefusedFilesAndCanvases)
{
    std::string truncated = ::Bmp(8, 8, 24);
    // The whole file is 54 + 8 * 24 = 246 bytes. Cut to 100, it keeps the header, one full row and
    // 22 bytes of the next.
    truncated.resize(100);
    std::string bigOffset = ::Bmp(2, 2, 16);
    // Bytes 10 and 11 are the low half of the pixel data offset, which becomes 65535 in a file of
    // 62 bytes.
    bigOffset[10] = '\xff';
    bigOffset[11] = '\xff';
    const BadCase cases[] = {
        {"compressed", ::Bmp(2, 2, 24, 1), "x.bmp", "not support compressed bitmap file!"},
        {"negative height", ::Bmp(2, 2, 24, 0, -2), "x.bmp", "bmpInfo.bmiHeader.biHeight < 0"},
        {"8 bits", ::Bmp(4, 2, 8), "x.bmp", "bitmap format not supported!"},
        {"not BM", "XX" + ::Bmp(2, 2, 24).substr(2), "x.bmp", "not bitmap file"},
        {"rows beyond the file", truncated, "x.bmp", "fread error!line:"},
        {"offset beyond the file", bigOffset, "x.bmp", "fread error!line:"},
        {"not a bmp name", ::Bmp(2, 2, 24), "x.png", "not supported image file!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buf(1024, 0);
        OSD_LOGO_T logo{0, 0, 0, buf.data(), buf.size()};
        StdoutCapture out;
        EXPECT_NE(LoadImageEx(Write(c.file, c.bytes).c_str(), &logo, OSD_COLOR_FMT_RGB1555), 0);
        EXPECT_NE(out.Text().find(c.line), std::string::npos);
    }
    // The canvas is 4 wide and 2 high with a stride of 4 bytes. Eight pixels of 2 bytes need 16,
    // so the first load fails on stride; the second fits with 2 * 2 = 4 bytes but has 3 rows.
    std::vector<uint8_t> small(16, 0);
    OSD_LOGO_T canvas{4, 2, 4, small.data(), small.size()};
    StdoutCapture out;
    EXPECT_NE(LoadCanvasEx(Write("w.bmp", ::Bmp(8, 1, 24)).c_str(), &canvas, OSD_COLOR_FMT_RGB1555), 0);
    EXPECT_NE(LoadCanvasEx(Write("h.bmp", ::Bmp(2, 3, 24)).c_str(), &canvas, OSD_COLOR_FMT_RGB1555), 0);
    // The picture needs 4 * 4 * 4 = 64 bytes and the descriptor admits only 4.
    OSD_LOGO_T tiny{0, 0, 0, small.data(), 4};  // the caller's buffer bounds the copy
    EXPECT_NE(LoadImage(Write("t.bmp", ::Bmp(4, 4, 32)).c_str(), &tiny), 0);
    std::string text = out.Text();
    EXPECT_NE(text.find("Bitmap's stride(16) is bigger than canvas's stide(4). Load bitmap error!"), std::string::npos);
    EXPECT_NE(text.find("Bitmap's height(3) is bigger than canvas's height(2). Load bitmap error!"), std::string::npos);
    EXPECT_STREQ(GetExtName("a/b.c.bmp"), "bmp");
}

std::vector<int> Pixels(const std::vector<uint8_t> &c, int w, int h)
{
    std::vector<int> on;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Rows follow each other without padding, four pixels to a byte, the leftmost in the
            // top two bits. Pixel 5 is in byte 1 under mask 0x20.
            size_t i = static_cast<size_t>(x + y * w);
            if (c[i / 4] & (0x80 >> (2 * (i % 4)))) on.push_back(x + 100 * y);
        }
    return on;
}

TEST(TwoBpp, LinesSetTheUpperBitOfTheirPixels)
{
    const int w = 16, h = 8;
    // A line is given as x1, y1, x2, y2, thickness, display flag. In the low slope case x = 1
    // falls on row 0.5 and is expected on row 1, so halves round up. The vertical case has columns
    // 3 and 4, on both sides of a byte boundary.
    struct Case {
        const char *name;
        SAMPLE_2BPP_LINE_S line;
        std::vector<int> pixels;  // x + 100 * y
    } cases[] = {
        {"horizontal, partial and whole bytes", {2, 1, 9, 1, 1, 1}, {102, 103, 104, 105, 106, 107, 108, 109}},
        {"vertical of thickness 2", {3, 2, 3, 4, 2, 1}, {203, 204, 303, 304, 403, 404}},
        {"low slope, rounded to the nearest row", {0, 0, 4, 2, 1, 1}, {0, 101, 102, 203, 204}},
        {"high slope", {0, 0, 1, 3, 1, 1}, {0, 100, 201, 301}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> canvas(w * h / 4, 0);
        ASSERT_EQ(SAMPLE_COMM_2BPP_DrawLine(canvas.data(), w, h, &c.line), 0);
        EXPECT_EQ(Pixels(canvas, w, h), c.pixels);
        for (uint8_t b : canvas) EXPECT_EQ(b & 0x55, 0);  // lower bits untouched
        // Drawing the same line with the flag at 0 must clear exactly the pixels it set.
        SAMPLE_2BPP_LINE_S erase = c.line;
        erase.bDisplay = 0;
        ASSERT_EQ(SAMPLE_COMM_2BPP_DrawLine(canvas.data(), w, h, &erase), 0);
        EXPECT_TRUE(Pixels(canvas, w, h).empty());
    }
}

TEST(TwoBpp, ChecksInOrder)
{
    // The first case breaks both the thickness and the display rule and expects the thickness
    // message, which fixes their order. The last one starts at column 15 with thickness 2, and 17
    // exceeds the width of 16.
    const struct {
        SAMPLE_2BPP_LINE_S line;
        const char *text;
    } cases[] = {
        {{0, 0, 1, 1, 0, 2}, "u32Thick is illegal!"},
        {{0, 0, 1, 1, 1, 2}, "bDisplay is illegal!"},
        {{-1, 0, 1, 1, 1, 1}, "The coordinates of the points cannot be less than 0!"},
        {{0, 0, 16, 1, 1, 1}, "Coordinate x cannot be greater than width-1!"},
        {{0, 0, 1, 8, 1, 1}, "Coordinate y cannot be greater than height-1!"},
        {{2, 2, 2, 2, 1, 1}, "stPoint1 is valued to stPoint2!"},
        {{15, 0, 15, 3, 2, 1}, "(s32X + u32Thick) is illegal!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> canvas(32, 0);
        StdoutCapture out;
        EXPECT_NE(SAMPLE_COMM_2BPP_DrawLine(canvas.data(), 16, 8, &c.line), 0);
        EXPECT_NE(out.Text().find(c.text), std::string::npos);
    }
}

}  // namespace
