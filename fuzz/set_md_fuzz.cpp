// set_md's "data" from arbitrary text: whatever is taken keeps the settings inside
// their ranges, and texts that reach the upload's request line or the store hold
// no control characters or blanks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "md.h"

static bool Plain(const char *s)
{
    for (; *s != 0; s++) {
        if (static_cast<unsigned char>(*s) <= 0x20 || *s == 0x7F) return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    json_error_t e;
    json_t *d = json_loads(text.c_str(), JSON_DECODE_ANY, &e);
    if (d == nullptr) return 0;
    MdResetForTests();
    json_t *reply = SetMdParamsFromJSON(d);
    json_decref(d);
    if (reply == nullptr || !json_is_integer(json_object_get(reply, "resp_code"))) __builtin_trap();
    json_decref(reply);
    MdSettings s = MdCurrentSettings();
    if (s.frameInt < 1 || s.frameInt > 90 || s.frameShift < 1 || s.frameShift > 30 || s.snapshotInterval < 1 ||
        s.snapshotInterval > 20 || s.areaThr == 0 || s.rectColor == 0 || !(s.maxRectRatio > 0) ||
        memchr(s.snapUrl, 0, sizeof s.snapUrl) == nullptr || !Plain(s.snapUrl))
        __builtin_trap();
    return 0;
}
