/*
 * Turns the stored aac_enable text into a codec number; missing settings give 0.
 */
#include "audiomode.h"

#include <cstdlib>
#include <cstring>

#include "utils.h"

std::atomic<uint8_t> isAacMode{0};
std::atomic<bool> gAudioBeingSent{false};

static int ReadAacEnableSetting(char *out, size_t size)
{
    return StoreGetVar(nullptr, "aac_enable", out, size) ? 0 : -1;
}

uint8_t ReadAacMode()
{
    char value[5] = {0};
    // Five bytes without a NUL would let atoi read past the array.
    if (ReadAacEnableSetting(value, sizeof value) != 0 || memchr(value, '\0', sizeof value) == nullptr) {
        value[0] = '\0';
    }
    return uint8_t(atoi(value));
}

int GetAacFrameSamples() { return 1024; }

