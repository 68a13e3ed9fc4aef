// What the call service reads as text at start-up: boot-environment lines,
// the defaults file, and the texts that go into the account's AOR.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sip.h"
#include "startup.h"
#include "sys_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string line = text.substr(0, text.find('\0'));
    char out[256];
    fw_env_match_line(line.c_str(), "log_level_velmoro", out, sizeof out);
    log_level_from_text(line.c_str());
    VelmoroDefaults d;
    std::string err;
    parse_velmoro_defaults(text, &d, &err);
    char aor[kAorMax + 1], shown[kAorMax + 16];
    size_t a = line.size() / 3, b = 2 * line.size() / 3;
    sip_build_aor(line.substr(0, a).c_str(), line.substr(a, b - a).c_str(), line.substr(b).c_str(), aor,
                  sizeof aor, shown, sizeof shown);
    sip_uri_text_ok(line.c_str());
    return 0;
}
