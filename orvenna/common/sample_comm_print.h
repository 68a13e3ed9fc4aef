// Standard-output reports of the media sample layer: "[function]-line: message",
// and the red check form for a failing platform call.
#pragma once

#include <cstdio>

#ifndef SAMPLE_PRT
#define SAMPLE_PRT(fmt, ...) \
    printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#endif

#ifndef SAMPLE_CHECK_PRT
#define SAMPLE_CHECK_PRT(text, code)                                                        \
    printf("\033[0;31m%s failed at %s: LINE: %d with %#x!\033[0;39m\n", (text), __FUNCTION__, \
           __LINE__, static_cast<unsigned>(code))
#endif
