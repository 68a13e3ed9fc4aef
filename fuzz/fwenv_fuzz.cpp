// Boot-environment output parsing and the log level taken from it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "utils.h"

// Parses the raw bytes as boot-environment output, then converts whatever level text came out, or
// the zeroed buffer when there was none, and requires a result that is neither 0 nor above 6.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view out(reinterpret_cast<const char *>(data), size);
    char level[10] = {0};
    if (FwEnvParseOutput(out, "log_level_orvenna", level, sizeof level)) {
        if (strlen(level) >= sizeof level) {
            __builtin_trap();
        }
    }
    int l = FwEnvLevelFromText(level);
    if (l == 0 || l >= 7) {
        __builtin_trap();
    }
    char big[256];
    FwEnvParseOutput(out, "bootargs", big, sizeof big);
    // One byte leaves room for the terminator alone.
    char one[1];
    FwEnvParseOutput(out, "x", one, sizeof one);
    return 0;
}
