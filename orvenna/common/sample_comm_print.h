// Standard-output reports of the media sample layer: "[function]-line: message",
// and the red check form for a failing platform call.
#pragma once

#include <cstdio>

#include "logger.h"

#ifndef SAMPLE_PRT
#define SAMPLE_PRT(fmt, ...) \
    printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#endif

// The encoder paths' form of SAMPLE_PRT: flushed at once, so the lines keep
// their order with the log on standard error.
// A device shows only its log: the failing step's line goes there too, at ERROR.
#define VENC_PRT(fmt, ...)                                                                \
    do {                                                                                  \
        printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__ __VA_OPT__(, ) __VA_ARGS__);       \
        fflush(stdout);                                                                   \
        LogWrite(LOG_LEVEL_ERROR, kLogFile, __LINE__, 0, "[%s]-%d: " fmt, __FUNCTION__,   \
                 __LINE__ __VA_OPT__(, ) __VA_ARGS__);                                    \
    } while (0)

#ifndef SAMPLE_CHECK_PRT
#define SAMPLE_CHECK_PRT(text, code)                                                             \
    do {                                                                                         \
        printf("\033[0;31m%s failed at %s: LINE: %d with %#x!\033[0;39m\n", (text), __FUNCTION__, \
               __LINE__, static_cast<unsigned>(code));                                          \
        LogWrite(LOG_LEVEL_ERROR, kLogFile, __LINE__, 1, "%s failed at %s: LINE: %d with %#x!", (text), \
                 __FUNCTION__, __LINE__, static_cast<unsigned>(code));                           \
    } while (0)
#endif

// The public helper a shared piece of code reports for: its name and the line
// inside it that handed the work over.
struct SampleCaller {
    const char *func;
    int line;
};
#define SAMPLE_HERE (SampleCaller{__FUNCTION__, __LINE__})

// SAMPLE_PRT and SAMPLE_CHECK_PRT on behalf of a caller.
#define SAMPLE_PRT_AT(at, fmt, ...) \
    printf("[%s]-%d: " fmt, (at).func, (at).line __VA_OPT__(, ) __VA_ARGS__)
#define SAMPLE_CHECK_PRT_AT(at, text, code)                                                      \
    do {                                                                                         \
        printf("\033[0;31m%s failed at %s: LINE: %d with %#x!\033[0;39m\n", (text), (at).func,     \
               (at).line, static_cast<unsigned>(code));                                         \
        LogWrite(LOG_LEVEL_ERROR, kLogFile, __LINE__, 1, "%s failed at %s: LINE: %d with %#x!", (text), \
                 (at).func, (at).line, static_cast<unsigned>(code));                             \
    } while (0)
