// Number lists of scene parameter files, and the 3DNR text scan of the same files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scene_3dnr.h"
#include "scene_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    int64_t small[4];
    int32_t n = SceneParseValueList(text, small);
    if (n < 0) abort();
    if (SceneParseValueList(text, SceneValueBuffer) != n) abort();
    Scene3dnrRecord r{};
    Scene3dnrScan(text, &r);
    return 0;
}
