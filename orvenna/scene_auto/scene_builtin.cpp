/*
 * Fills parameter arrays from built-in comma-separated lists, and 3DNR records from built-in
 * texts. The list walk runs from the last number back to the first and overwrites commas on its
 * way, so SceneBuiltinList hands it a private copy.
 */
#include "scene_builtin.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "scene_3dnr.h"

namespace {

// memcpy is used for the wider elements, so destination need not be aligned.
void StoreWidth(void *destination, int32_t i, int32_t width, int v)
{
    auto *base = static_cast<uint8_t *>(destination);
    switch (width) {
    case 1: base[i] = static_cast<uint8_t>(v); break;
    case 2: { uint16_t x = static_cast<uint16_t>(v); memcpy(base + 2 * i, &x, 2); break; }
    case 4: { int32_t x = v; memcpy(base + 4 * i, &x, 4); break; }
    case 8: { int64_t x = v; memcpy(base + 8 * i, &x, 8); break; }
    default: break;  // nothing stored, the walk goes on
    }
}

}  // namespace

int32_t SceneParseNumberList(char *text, void *destination, int32_t count, int32_t, int32_t width)
{
    if (text == nullptr || destination == nullptr) return -1;
    int32_t commas = 0;
    int32_t p = -1;
    for (int32_t k = 0; text[k] != '\0'; k++) {
        if (text[k] == ',') {
            commas++;
            p = k;
        }
    }
    if (commas == 0) return 0;
    // The last number lands in the last element: "1,2,3" with count 5 fills elements 4, 3 and 2
    // and leaves 0 and 1 alone. With count 2 the leading 1 is dropped.
    int32_t i = count - 1;
    while (i >= 0 && commas > 0) {
        StoreWidth(destination, i, width, atoi(text + p + 1));
        text[p] = '\0';
        if (p == 0) break;  // a leading comma: nothing stands before it
        int32_t q = p - 1;
        while (q >= 1 && text[q] != ',') q--;
        if (q >= 1) {
            commas--;
            p = q;
            i--;
            continue;
        }
        // Position 0 is never taken for a comma: what is left is the first number.
        if (i - 1 >= 0) StoreWidth(destination, i - 1, width, atoi(text));
        break;
    }
    return 0;
}

void SceneBuiltinList(void *destination, int32_t count, int32_t width, const char *text)
{
    std::string copy = text;  // the walk writes into its text
    SceneParseNumberList(copy.data(), destination, count, 0, width);
}

int32_t Parse3dnrParamTexts(SceneStatic3dnr *module)
{
    if (module == nullptr) return 0;
    // Built-in texts are for levels 0 to 11, so a larger count leaves the later records as they
    // were.
    uint32_t n = module->_3DNRCount < 12 ? module->_3DNRCount : 12;
    for (uint32_t i = 0; i < n; i++) Scene3dnrScan(SceneBuiltin3dnrText(static_cast<int>(i)), &module->_3DnrParam[i]);
    return 0;
}
