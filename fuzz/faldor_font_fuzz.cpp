// The OSD font loader on arbitrary file bytes, then a render with the loaded font.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "faldor_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FaldorFont font;
    if (LoadFaldorFontBytes(&font, data, size) != 0) {
        return 0;
    }
    if (font.slotCount <= 0 || font.glyphs.size() != static_cast<size_t>(font.slotCount) * kFaldorGlyphRows) {
        __builtin_trap();
    }
    // Latin, Cyrillic, a code past the table and a lone lead byte.
    FaldorText req{0, 0, 2, 0x8000, 0xFFFF, nullptr, 0};
    GetFaldorText(&req, &font, " Az\xD0\x96\xDF\xBF\xD1");
    if (req.data != nullptr) {
        if (req.width != 6u * 32 || req.height != 32 || req.capacity < static_cast<int32_t>(req.width * req.height * 2)) {
            __builtin_trap();
        }
        free(req.data);
    }
    return 0;
}
