// Writes small OSD font files for tests: blocks of 16 x 16 glyphs with a pattern per code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The range is half-open: first 0x20 and end 0x80 make 96 glyphs. Setting an offset or the glyph
// count to zero or more overrides the computed value, so a test can write a table that disagrees
// with its data.
struct TestFontBlock {
    uint16_t first, end, width = 16, height = 16;
    int32_t startOffset = -1;  // -1: laid out in order
    int32_t endOffset = -1;
    int32_t glyphs = -1;  // -1: end - first
};

// A row pattern that differs from code to code and row to row, never all blank.
inline uint16_t TestGlyphRow(uint32_t code, int row)
{
    uint32_t v = (code * 2654435761u) ^ (static_cast<uint32_t>(row) * 0x9E3779B9u);
    // The mask sets the two outermost pixels of the 16.
    return static_cast<uint16_t>((v >> 13) | 0x8001);
}

// Lays out 20 zero bytes, the block count, 16 bytes per block, then the glyph rows. A given count
// changes only that field, not the offsets.
inline std::string TestFontBytes(const std::vector<TestFontBlock> &blocks, uint32_t count = UINT32_MAX)
{
    std::string out(20, '\0');
    auto u16 = [&](uint16_t v) { out.push_back(char(v & 0xFF)); out.push_back(char(v >> 8)); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xFF)); };
    u32(count == UINT32_MAX ? static_cast<uint32_t>(blocks.size()) : count);
    uint32_t offset = 24 + 16 * static_cast<uint32_t>(blocks.size());
    std::string data;
    for (const auto &b : blocks) {
        int32_t n = b.glyphs >= 0 ? b.glyphs : b.end - b.first;
        uint32_t start = b.startOffset >= 0 ? static_cast<uint32_t>(b.startOffset) : offset;
        uint32_t bytes = static_cast<uint32_t>(n) * b.height * 2;
        uint32_t end = b.endOffset >= 0 ? static_cast<uint32_t>(b.endOffset) : start + bytes;
        u16(b.first);
        u16(b.end);
        u16(b.width);
        u16(b.height);
        u32(start);
        u32(end);
        // A block with its own start offset adds no glyph data and leaves the running offset
        // alone. Otherwise, with two blocks, the first starts at 24 + 32 = 56, and 96 glyphs of 32
        // bytes put the second at 3128.
        if (b.startOffset < 0) {
            for (int32_t g = 0; g < n; g++) {
                for (int r = 0; r < b.height; r++) {
                    uint16_t row = TestGlyphRow(b.first + g, r);
                    // Rows are stored high byte first, unlike the table fields.
                    data.push_back(char(row >> 8));
                    data.push_back(char(row & 0xFF));
                }
            }
            offset += bytes;
        }
    }
    return out + data;
}

// ASCII 0x20..0x7F and Cyrillic 0x400..0x45F; 0x460 slots.
inline std::vector<TestFontBlock> TestFontLatinCyrillic()
{
    TestFontBlock a;
    a.first = 0x20;
    a.end = 0x80;
    TestFontBlock c;
    c.first = 0x400;
    c.end = 0x460;
    return {a, c};
}

inline bool WriteTestFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}
