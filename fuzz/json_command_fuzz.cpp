// The control interface's request parsing and dispatch on arbitrary payload text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The payload reader terminates what arrives; an inner NUL ends the text.
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string reply;
    if (JsonDispatchText(text.c_str(), &reply)) {
        json_error_t e;
        json_t *r = json_loads(reply.c_str(), 0, &e);
        if (r == nullptr || !json_is_integer(json_object_get(r, "resp_code"))) {
            __builtin_trap();  // every reply is a JSON object with a code
        }
        json_decref(r);
    }
    return 0;
}
