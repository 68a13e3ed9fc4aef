// Bounded memory copy and fill in the style of the chip vendor's bounds-check
// library, which the media sample layer calls.
#pragma once

#include <cerrno>
#include <cstddef>

#ifndef __STDC_LIB_EXT1__
typedef int errno_t;
#endif

#ifndef EOK
#define EOK 0
#endif
// "_AND_RESET": the destination was cleared (or filled) before the error return.
#define EINVAL_AND_RESET (EINVAL | 0x80)
#define ERANGE_AND_RESET (ERANGE | 0x80)
#define EOVERLAP_AND_RESET (54 | 0x80)

// Largest destination size the functions accept.
constexpr size_t kSecMemMaxLen = 0x7FFFFFFFUL;

// Copies count bytes from src into dest, which holds destMax bytes. Errors:
// EINVAL for a null dest; ERANGE for destMax 0 or above kSecMemMaxLen; for a
// null src, count > destMax or overlapping buffers the whole dest is cleared
// and EINVAL_AND_RESET, ERANGE_AND_RESET or EOVERLAP_AND_RESET returned.
// Never writes past destMax.
errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count);

// Fills count bytes of dest with c. Errors: EINVAL for a null dest; ERANGE for
// destMax 0 or above kSecMemMaxLen; count > destMax fills destMax bytes and
// returns ERANGE_AND_RESET.
errno_t memset_s(void *dest, size_t destMax, int c, size_t count);
