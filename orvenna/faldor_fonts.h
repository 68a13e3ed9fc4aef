// 16 x 16 bitmap font of the OSD: the font file, UTF-8 decoding, rendering into ARGB1555.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FaldorBlock {
    int16_t firstCode;
    int16_t endCode;
    int16_t width;
    uint16_t height;
    uint32_t startOffset;
    uint32_t endOffset;
};

// The loaded font: slot c holds the glyph of code c as 16 rows, bit 15 the leftmost pixel.
struct FaldorFont {
    std::vector<FaldorBlock> blocks;
    int32_t blockCount = 0;
    std::vector<uint16_t> glyphs;  // slotCount x 16 rows
    int32_t slotCount = 0;
};

// A text request: scale, pixels and buffer in; size (and a new buffer) out.
struct FaldorText {
    uint32_t width;
    uint32_t height;
    int32_t scale;
    uint16_t fgPixel;
    uint16_t bgPixel;
    uint16_t *data;    // malloc'd; a replaced buffer is left to the caller
    int32_t capacity;  // bytes of data
};

constexpr int kFaldorGlyphRows = 16;
constexpr size_t kFaldorMaxFileSize = 16u << 20;

// 0 loaded, -1 when the file cannot be opened or holds no usable font.
int32_t LoadFaldorFont(FaldorFont *font, const char *path);
// The same from bytes already read (the file loader and the fuzzer use it).
int32_t LoadFaldorFontBytes(FaldorFont *font, const uint8_t *bytes, size_t size);

int32_t Utf8CharCount(const char *text);
int32_t Utf8ToUcs2(const char *text, uint16_t *codes, int32_t length);

// Glyph rows of a code, nullptr when the code has no slot.
const uint16_t *FaldorGlyph(const FaldorFont *font, uint32_t code);

void GetFaldorText(FaldorText *request, const FaldorFont *font, const char *text);

// Draws one glyph at cell `cell` of a line bitmap `cells` glyph cells wide; the
// bitmap holds `pixelCount` pixels. False (nothing drawn) when the cell does not
// lie inside the bitmap.
bool DrawFaldorGlyph(uint16_t fg, uint16_t bg, uint16_t *pixels, size_t pixelCount, const uint16_t *glyph,
                     int32_t cells, int32_t cell, int32_t scale);
