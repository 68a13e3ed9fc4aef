// The H.264 parameter sets (SEI, SPS, PPS) of each video ring, kept for the
// SDP and for the STAP-A sent before each key frame.
#pragma once

#include <cstdint>

// x264 writes SPS units of 23-26 bytes; room for far bigger ones.
constexpr int kParamSetMax = 256;
constexpr int kParamSetBase64Max = ((kParamSetMax + 2) / 3) * 4 + 1;

struct ParamSetCache {
    char profileLevelId[12];
    int32_t seiLen, spsLen, ppsLen;
    uint8_t sei[kParamSetMax], sps[kParamSetMax], pps[kParamSetMax];
    char spsBase64[kParamSetBase64Max], ppsBase64[kParamSetBase64Max];
};

// Returns 0 stored (or unchanged), -1 refused (bad index, empty or too long).
int ParamSetCacheSetSei(int32_t k, const uint8_t *unit, int32_t length);
int ParamSetCacheSetSps(int32_t k, const uint8_t *unit, int32_t length);
int ParamSetCacheSetPps(int32_t k, const uint8_t *unit, int32_t length);
// A consistent copy of entry k; an empty record for an index without entry.
ParamSetCache ParamSetCacheGet(int32_t k);
void ParamSetCacheReset();

