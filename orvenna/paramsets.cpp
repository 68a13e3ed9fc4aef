/*
 * Caches, for each video ring, the latest SEI, SPS and PPS unit along with the text forms derived
 * from them. The three setters lead into CacheSet, which checks the unit, skips an unchanged one
 * and otherwise copies it and refreshes the derived strings, all under the entry's own lock.
 * ParamSetCacheGet copies the whole record under the same lock, so a reader can't pair a new SPS
 * with the Base64 text of the old one.
 */
#include "paramsets.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base64.h"
#include "framering.h"
#include "logger.h"

static const char kLogFile[] = "rtsputils.c";

namespace {
bool ValidRing(int32_t k) { return k >= 0 && k < kVideoRings; }
}  // namespace

// ------------------------------------------------------- parameter-set cache

namespace {

struct CacheEntry {
    std::mutex lock;
    ParamSetCache ps;
};
CacheEntry gCache[kVideoRings];

enum UnitKind { UNIT_SEI, UNIT_SPS, UNIT_PPS };

int CacheSet(UnitKind kind, int32_t k, const uint8_t *unit, int32_t length)
{
    static const char *const kNames[] = {"SEI", "SPS", "PPS"};
    if (!ValidRing(k) || unit == nullptr || length <= 0) {
        return -1;
    }
    if (length > kParamSetMax) {
        // Logged once per size, the encoder repeats its units before every IDR.
        static std::atomic<int32_t> lastLogged[3];
        // exchange keeps the last refused size per unit kind, shared by the rings, so a 300-byte
        // SPS that keeps coming is logged once and again only after another refused size came
        // between.
        if (lastLogged[kind].exchange(length) != length) {
            LOGW("ParamSetCache: %s of %d bytes for stream %d does not fit in %d bytes, not cached", kNames[kind],
                 length, k, kParamSetMax);
        }
        return -1;
    }
    CacheEntry &e = gCache[k];
    std::lock_guard<std::mutex> lock(e.lock);
    ParamSetCache &ps = e.ps;
    uint8_t *dst = kind == UNIT_SEI ? ps.sei : kind == UNIT_SPS ? ps.sps : ps.pps;
    int32_t &len = kind == UNIT_SEI ? ps.seiLen : kind == UNIT_SPS ? ps.spsLen : ps.ppsLen;
    if (len == length && memcmp(dst, unit, size_t(length)) == 0) {
        return 0;
    }
    memcpy(dst, unit, size_t(length));
    len = length;
    if (kind == UNIT_SPS) {
        if (length > 3) {
            // After the NAL header byte come profile, constraint flags and level: an SPS starting
            // 67 42 00 1f gives "42001f".
            snprintf(ps.profileLevelId, sizeof ps.profileLevelId, "%02x%02x%02x", unit[1], unit[2], unit[3]);
        }
        Base64Encode(unit, size_t(length), ps.spsBase64);
    } else if (kind == UNIT_PPS) {
        Base64Encode(unit, size_t(length), ps.ppsBase64);
    }
    return 0;
}

}  // namespace

int ParamSetCacheSetSei(int32_t k, const uint8_t *unit, int32_t length) { return CacheSet(UNIT_SEI, k, unit, length); }
int ParamSetCacheSetSps(int32_t k, const uint8_t *unit, int32_t length) { return CacheSet(UNIT_SPS, k, unit, length); }
int ParamSetCacheSetPps(int32_t k, const uint8_t *unit, int32_t length) { return CacheSet(UNIT_PPS, k, unit, length); }

ParamSetCache ParamSetCacheGet(int32_t k)
{
    if (!ValidRing(k)) {
        return ParamSetCache{};
    }
    std::lock_guard<std::mutex> lock(gCache[k].lock);
    return gCache[k].ps;
}

void ParamSetCacheReset()
{
    for (CacheEntry &e : gCache) {
        std::lock_guard<std::mutex> lock(e.lock);
        e.ps = ParamSetCache{};
    }
}

