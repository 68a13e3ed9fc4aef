// 16 x 16 bitmap font of the OSD: the font file, UTF-8 decoding, rendering into ARGB1555.
#include "faldor_fonts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "logger.h"

static const char kLogFile[] = "faldor_fonts.c";

namespace {

constexpr size_t kHeaderSize = 24;
// Two-byte fields at 0, 2, 4 and 6 plus four-byte offsets at 8 and 12 make up the 16 bytes of a
// descriptor.
constexpr size_t kDescriptorSize = 16;

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t *p)
{
    // Each byte is widened to uint32_t before shifting; p[3] << 24 done in int could run into the
    // sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};

}  // namespace

// Parses into local vectors and moves them into *font only at the very end, so a return of -1
// leaves a previously loaded font as it was. A bad block is skipped rather than failing the load,
// so 0 can also mean that some codes have empty glyphs.
int32_t LoadFaldorFontBytes(FaldorFont *font, const uint8_t *bytes, size_t size)
{
    if (font == nullptr || bytes == nullptr || size < kHeaderSize) {
        LOGW("Font file is too short: %zu bytes", size);
        return -1;
    }
    // The count sits in the last four bytes of the header. Dividing the remaining size, instead of
    // multiplying the count, keeps a huge count from overflowing: a 72-byte file allows (72 - 24)
    // / 16 = 3 blocks. Refusing zero is also what makes blocks.back() valid below.
    uint32_t count = Le32(bytes + 20);
    // The block table must lie inside the file.
    if (count == 0 || count > (size - kHeaderSize) / kDescriptorSize) {
        LOGW("Font file has a bad block count: %u", count);
        return -1;
    }
    std::vector<FaldorBlock> blocks(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *d = bytes + kHeaderSize + i * kDescriptorSize;
        FaldorBlock &b = blocks[i];
        b.firstCode = static_cast<int16_t>(Le16(d));
        b.endCode = static_cast<int16_t>(Le16(d + 2));
        b.width = static_cast<int16_t>(Le16(d + 4));
        b.height = Le16(d + 6);
        b.startOffset = Le32(d + 8);
        b.endOffset = Le32(d + 12);
        // Odd dimensions are only logged here; the block is kept and its height is checked again
        // before any glyph is copied.
        if (b.width != 16) {
            LOGW("In %d block width of symbols = %d, but must be 16", static_cast<int>(i), b.width);
        }
        if (b.height != 16) {
            LOGW("In %d block height of symbols = %d, but must be 16", static_cast<int>(i), b.height);
        }
    }
    // The last block sizes everything. Its endCode is the slot count, so it acts as one past the
    // highest usable code, and its dimensions give the glyph size used for all blocks: 16 x 16
    // gives 2 * 16 = 32 bytes.
    const FaldorBlock &last = blocks.back();
    int32_t glyphSize = (last.width / 8) * static_cast<int32_t>(last.height);
    int32_t slots = last.endCode;
    if (slots <= 0 || glyphSize <= 0) {
        LOGW("Font file has no glyph slots (slots %d, glyph size %d)", slots, glyphSize);
        return -1;
    }
    std::vector<uint16_t> table;
    try {
        // Zero-filled, so codes that no block covers, and the lower rows of glyphs shorter than
        // 16, draw as pure background.
        table.assign(static_cast<size_t>(slots) * kFaldorGlyphRows, 0);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    for (uint32_t i = 0; i < count; i++) {
        const FaldorBlock &b = blocks[i];
        // A glyph is `height` rows of two bytes and must fit its 32-byte slot.
        if (b.height == 0 || b.height > kFaldorGlyphRows || b.endOffset < b.startOffset || b.endOffset > size ||
            b.firstCode < 0) {
            LOGW("In %d block glyph data is out of range, block skipped", static_cast<int>(i));
            continue;
        }
        // Number of glyphs in the block, from its byte range: 64 bytes at a glyph size of 32 give
        // 2.
        int32_t n = static_cast<int16_t>((b.endOffset - b.startOffset) / static_cast<uint32_t>(glyphSize));
        if (n <= 0) {
            continue;
        }
        size_t rowsBytes = static_cast<size_t>(b.height) * 2;
        // Needed besides the offset check above, because n came from the last block's glyph size
        // while the copy below reads this block's own height. The second half keeps the last
        // glyph, at firstCode + n - 1, inside the table.
        if (static_cast<uint64_t>(n) * rowsBytes > size - b.startOffset ||
            static_cast<int64_t>(b.firstCode) + n > slots) {
            LOGW("In %d block glyph data is out of range, block skipped", static_cast<int>(i));
            continue;
        }
        const uint8_t *p = bytes + b.startOffset;
        for (int32_t g = 0; g < n; g++) {
            uint16_t *slot = &table[(static_cast<size_t>(b.firstCode) + g) * kFaldorGlyphRows];
            for (int r = 0; r < b.height; r++, p += 2) {
                // Glyph rows are stored high byte first, unlike the little-endian header and
                // descriptors: bytes 80 01 become 0x8001, which lights the leftmost and the
                // rightmost pixel.
                slot[r] = static_cast<uint16_t>((p[0] << 8) | p[1]);
            }
        }
    }
    font->blocks = std::move(blocks);
    font->blockCount = static_cast<int32_t>(count);
    font->glyphs = std::move(table);
    font->slotCount = slots;
    return 0;
}

// Reads the file in chunks and leaves all format checks to LoadFaldorFontBytes, which also turns
// an empty file into -1.
int32_t LoadFaldorFont(FaldorFont *font, const char *path)
{
    std::unique_ptr<FILE, FileCloser> f(fopen(path, "rb"));
    if (!f) {
        LOGW("Cannot open font file: %s", path);
        return -1;
    }
    LOGI("Open font file: %s", path);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        // Tested before the append, so the vector never grows beyond the limit.
        if (bytes.size() + n > kFaldorMaxFileSize) {
            LOGW("Font file is larger than %zu bytes: %s", kFaldorMaxFileSize, path);
            return -1;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return LoadFaldorFontBytes(font, bytes.data(), bytes.size());
}

// Counts a byte from 0x80 up together with its successor as one character. A lone one just before
// the terminator is not counted, although Utf8ToUcs2 does produce a code for it, so the two
// results can differ by one.
int32_t Utf8CharCount(const char *text)
{
    int32_t count = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        if (*p < 0x80) {
            p++;
        } else if (p[1] != 0) {
            p += 2;
        } else {
            break;
        }
        count++;
    }
    return count;
}

// Decodes at most `length` bytes, stopping early at a zero byte. Each step uses at least one byte
// and writes one code, so `codes` needs room for `length` entries at most. Bytes from 0x80 up are
// always taken in pairs, which limits codes to 0x7FF; longer UTF-8 sequences do not come out as
// their real code points.
int32_t Utf8ToUcs2(const char *text, uint16_t *codes, int32_t length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    int32_t j = 0;
    int32_t n = 0;
    while (j < length && p[j] != 0) {
        unsigned b = p[j];
        if (b < 0x80) {
            codes[n++] = static_cast<uint16_t>(b);
            j++;
        } else {
            // A lone lead byte at the end decodes with a zero continuation.
            unsigned next = j + 1 < length ? p[j + 1] : 0;
            // Five bits of the lead byte and six of the continuation: D0 96 gives 0x400 | 0x16 =
            // 0x416.
            codes[n++] = static_cast<uint16_t>(((b << 6) & 0x7C0) | (next & 0x3F));
            j += 2;
        }
    }
    return n;
}

const uint16_t *FaldorGlyph(const FaldorFont *font, uint32_t code)
{
    // A default-constructed font has slotCount 0, so each lookup in it returns nullptr. The size
    // test makes sure all 16 rows of the slot exist.
    if (font == nullptr || code >= static_cast<uint32_t>(font->slotCount) ||
        font->glyphs.size() < (static_cast<size_t>(code) + 1) * kFaldorGlyphRows) {
        return nullptr;
    }
    return &font->glyphs[static_cast<size_t>(code) * kFaldorGlyphRows];
}

bool DrawFaldorGlyph(uint16_t fg, uint16_t bg, uint16_t *pixels, size_t pixelCount, const uint16_t *glyph,
                     int32_t cells, int32_t cell, int32_t scale)
{
    if (pixels == nullptr || glyph == nullptr || cells <= 0 || cell < 0 || cell >= cells || scale <= 0) {
        return false;
    }
    // The whole line bitmap is measured, not just this cell, so the loops below need no bounds
    // checks of their own. pixelCount is in pixels, not bytes.
    uint64_t rowLen = static_cast<uint64_t>(cells) * 16 * static_cast<uint64_t>(scale);
    uint64_t rows = 16 * static_cast<uint64_t>(scale);
    if (rowLen * rows > pixelCount) {
        return false;
    }
    auto s = static_cast<size_t>(scale);
    for (size_t r = 0; r < 16; r++) {
        for (size_t px = 0; px < 16; px++) {
            uint16_t v = (glyph[r] & (0x8000u >> px)) ? fg : bg;
            // Each font pixel becomes a block of s x s pixels. With cell 2, px 3 and scale 2 the
            // block starts at column (32 + 3) * 2 = 70.
            size_t x0 = (static_cast<size_t>(cell) * 16 + px) * s;
            for (size_t dy = 0; dy < s; dy++) {
                uint16_t *row = pixels + (r * s + dy) * rowLen + x0;
                for (size_t dx = 0; dx < s; dx++) {
                    row[dx] = v;
                }
            }
        }
    }
    return true;
}

// Renders the text as a single line into request->data. The caller must remember the old data
// pointer before the call, since a larger text replaces it here without freeing it. Failure is not
// returned: the caller sees either a null data pointer or, for a bad scale or an oversized bitmap,
// an untouched request.
void GetFaldorText(FaldorText *request, const FaldorFont *font, const char *text)
{
    size_t len = strlen(text);
    // One spare element keeps the vector non-empty for an empty text.
    std::vector<uint16_t> codes(len + 1);
    int32_t n = Utf8ToUcs2(text, codes.data(), static_cast<int32_t>(len));
    LOGI("generate_text with txt = '%s' and txtlen = %d", text, n);

    int64_t scale = request->scale;
    if (scale <= 0) {
        return;
    }
    uint64_t height = static_cast<uint64_t>(16 * scale);
    uint64_t width = static_cast<uint64_t>(n) * 16 * static_cast<uint64_t>(scale);
    height += height & 1;
    width += width & 1;
    // Two bytes per pixel: two characters at scale 2 give 64 x 32 pixels, so 4096 bytes. The limit
    // below keeps the result within the int32_t capacity.
    uint64_t need = width * height * 2;
    if (need > INT32_MAX) {
        return;  // as out of memory
    }
    if (request->data == nullptr || request->capacity < static_cast<int64_t>(need)) {
        // The old buffer stays with the caller, which frees it once the region holds the new one.
        void *fresh = need > 0 ? malloc(need) : nullptr;
        // Stored even when null. The capacity then keeps its old value, but the null pointer alone
        // makes the next call allocate again.
        request->data = static_cast<uint16_t *>(fresh);
        if (fresh == nullptr) {
            return;
        }
        request->capacity = static_cast<int32_t>(need);
    }
    request->width = static_cast<uint32_t>(width);
    request->height = static_cast<uint32_t>(height);
    // Clears the full capacity, as a reused buffer may be larger than this text needs. Pixels
    // become 0x7F7F, whose top bit, the alpha bit of ARGB1555, is 0; characters without a glyph
    // keep this fill.
    memset(request->data, 0x7F, static_cast<size_t>(request->capacity));
    size_t pixels = static_cast<size_t>(width * height);
    for (int32_t i = 0; i < n; i++) {
        const uint16_t *g = FaldorGlyph(font, codes[i]);
        if (g != nullptr) {
            DrawFaldorGlyph(request->fgPixel, request->bgPixel, request->data, pixels, g, n, i,
                            static_cast<int32_t>(scale));
        }
    }
}
