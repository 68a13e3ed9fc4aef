/*
 * Checks the return code and the exact bytes left behind by memcpy_s and memset_s. Both tables run
 * each row on a fresh Guarded buffer, then compare the code, the 8 destination bytes and the guard
 * areas. The overlap test uses one plain buffer instead, because source and destination must share
 * memory there. The last test backs up the others: a row can only tell two failures apart if their
 * codes differ.
 */
#include "securec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A destination of 8 usable bytes between two guard areas.
struct Guarded {
    unsigned char mem[24];
    // The filler 0xEE differs from the copied letters, from 'z' and from zero, so an untouched
    // byte cannot pass for a copied, filled or cleared one.
    Guarded() { memset(mem, 0xEE, sizeof mem); }
    unsigned char *dest() { return mem + 8; }
    bool GuardsIntact() const
    {
        for (int i = 0; i < 8; i++) {
            if (mem[i] != 0xEE || mem[16 + i] != 0xEE) return false;
        }
        return true;
    }
    // The explicit length keeps zero bytes in the string; without it a cleared destination would
    // read as empty.
    std::string Dest() const { return std::string(reinterpret_cast<const char *>(mem + 8), 8); }
};

TEST(Securec, MemcpyTable)
{
    const char src[] = "ABCDEFGHIJKLMNOP";
    struct Case {
        const char *name;
        bool nullDest;
        size_t destMax;
        bool nullSrc;
        size_t count;
        errno_t rc;
        std::string dest;  // the 8 bytes afterwards
    };
    const std::string untouched(8, '\xEE');
    const std::string cleared(8, '\0');
    const Case cases[] = {
        {"full copy", false, 8, false, 8, EOK, "ABCDEFGH"},
        {"short copy", false, 8, false, 3, EOK, "ABC" + std::string(5, '\xEE')},
        {"nothing to copy", false, 8, false, 0, EOK, untouched},
        {"null dest", true, 8, false, 3, EINVAL, untouched},
        {"destMax 0", false, 0, false, 3, ERANGE, untouched},
        {"destMax too large", false, kSecMemMaxLen + 1, false, 3, ERANGE, untouched},
        {"null src clears", false, 8, true, 3, EINVAL_AND_RESET, cleared},
        {"count beyond destMax clears, writes nothing past", false, 8, false, 9, ERANGE_AND_RESET, cleared},
        {"count beyond destMax, smaller destMax", false, 4, false, 16, ERANGE_AND_RESET,
         std::string(4, '\0') + std::string(4, '\xEE')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        EXPECT_EQ(memcpy_s(c.nullDest ? nullptr : g.dest(), c.destMax, c.nullSrc ? nullptr : src, c.count), c.rc);
        EXPECT_EQ(g.Dest(), c.dest);
        EXPECT_TRUE(g.GuardsIntact());
    }
}

// With 8 bytes copied, offsets 0 and 4 share bytes 4 to 7 and are refused, while 0 and 8 only
// touch. Identical pointers are expected to succeed.
TEST(Securec, MemcpyOverlapIsRefusedAndCleared)
{
    struct Case {
        const char *name;
        size_t destOff, srcOff, count;
        errno_t rc;
    };
    const Case cases[] = {
        {"src inside dest range", 0, 4, 8, EOVERLAP_AND_RESET},
        {"dest inside src range", 4, 0, 8, EOVERLAP_AND_RESET},
        {"adjacent, no overlap", 0, 8, 8, EOK},
        {"adjacent other way", 8, 0, 8, EOK},
        {"same buffer", 0, 0, 8, EOK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[17] = "0123456789abcdef";
        // Taken before the call, since the copy may overwrite the source bytes.
        std::string before(buf, 16);
        EXPECT_EQ(memcpy_s(buf + c.destOff, 8, buf + c.srcOff, c.count), c.rc);
        if (c.rc == EOVERLAP_AND_RESET) {
            EXPECT_EQ(std::string(buf + c.destOff, 8), std::string(8, '\0'));
        } else {
            EXPECT_EQ(std::string(buf + c.destOff, 8), before.substr(c.srcOff, 8));
        }
    }
}

// Unlike memcpy_s, an excessive count does not zero the buffer: count 100 with destMax 8 writes 8
// times 'z' and still returns ERANGE_AND_RESET.
TEST(Securec, MemsetTable)
{
    struct Case {
        const char *name;
        bool nullDest;
        size_t destMax;
        size_t count;
        errno_t rc;
        std::string dest;
    };
    const Case cases[] = {
        {"fill all", false, 8, 8, EOK, std::string(8, 'z')},
        {"fill part", false, 8, 2, EOK, "zz" + std::string(6, '\xEE')},
        {"fill nothing", false, 8, 0, EOK, std::string(8, '\xEE')},
        {"null dest", true, 8, 2, EINVAL, std::string(8, '\xEE')},
        {"destMax 0", false, 0, 2, ERANGE, std::string(8, '\xEE')},
        {"destMax too large", false, kSecMemMaxLen + 1, 2, ERANGE, std::string(8, '\xEE')},
        {"count beyond destMax fills destMax only", false, 8, 100, ERANGE_AND_RESET, std::string(8, 'z')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        EXPECT_EQ(memset_s(c.nullDest ? nullptr : g.dest(), c.destMax, 'z', c.count), c.rc);
        EXPECT_EQ(g.Dest(), c.dest);
        EXPECT_TRUE(g.GuardsIntact());
    }
}

TEST(Securec, ErrorCodesAreDistinct)
{
    const errno_t codes[] = {EOK, EINVAL, ERANGE, EINVAL_AND_RESET, ERANGE_AND_RESET, EOVERLAP_AND_RESET};
    // Compares each unordered pair once, 15 pairs for 6 codes.
    for (size_t i = 0; i < std::size(codes); i++) {
        for (size_t j = i + 1; j < std::size(codes); j++) EXPECT_NE(codes[i], codes[j]);
    }
}

}  // namespace
