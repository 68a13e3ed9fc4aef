// The SIP stack's configuration file text.
#include <cstddef>
#include <cstdint>

#include "sipstack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    struct config cfg;
    char err[160];
    conf_parse(reinterpret_cast<const char *>(data), size, &cfg, err, sizeof err);
    return 0;
}
