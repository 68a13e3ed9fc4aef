// Linked into every fuzz target: the log would only slow the run down and
// bury the fuzzer's own output.
#include "logger.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    LogSetQuiet(1);
    LogSetLevel(LOG_LEVEL_FATAL);
    return 0;
}
