/*
 * Checks the arguments first and only then calls the C library. dest and destMax are tested before
 * everything else because the later error paths write destMax bytes to dest.
 */
#include "securec.h"

#include <cstdint>
#include <cstring>

errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    if (dest == nullptr) return EINVAL;
    if (destMax == 0 || destMax > kSecMemMaxLen) return ERANGE;
    if (src == nullptr) {
        memset(dest, 0, destMax);
        return EINVAL_AND_RESET;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return ERANGE_AND_RESET;
    }
    if (count == 0 || dest == src) return EOK;
    const uintptr_t d = reinterpret_cast<uintptr_t>(dest);
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    // Overlap test on the addresses: with count 8, a dest at 100 and a src at 104 overlap since
    // 108 > 104, while a src at 108 only touches and is copied.
    if ((d < s && d + count > s) || (s < d && s + count > d)) {
        memset(dest, 0, destMax);
        return EOVERLAP_AND_RESET;
    }
    memcpy(dest, src, count);
    return EOK;
}

errno_t memset_s(void *dest, size_t destMax, int c, size_t count)
{
    if (dest == nullptr) return EINVAL;
    if (destMax == 0 || destMax > kSecMemMaxLen) return ERANGE;
    if (count > destMax) {
        memset(dest, c, destMax);
        return ERANGE_AND_RESET;
    }
    memset(dest, c, count);
    return EOK;
}
