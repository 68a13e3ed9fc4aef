// The audio loop's tables: A-law codes of 8-bit PCM and the recording's header.
#include <gtest/gtest.h>

#include <cstring>

#include "audio.h"

namespace {

TEST(ALawTable, CodesOfEightBitSamples)
{
    struct Case {
        int x;
        uint8_t code;
    } cases[] = {
        {128, 0xD5},  // silence
        {0, 0x2A},    // most negative
        {255, 0xAA},  // most positive
        {127, 0x5A},  // -256
        {129, 0xC5},  // +256: segment 1
        {192, 0xA5},  // +16384: segment 7
        {64, 0x3A},   // -16384
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ALawTable[size_t(c.x)], c.code) << c.x;
    }
    // The sign bit (0x80 before the even-bit inversion) parts the halves.
    for (int x = 0; x < 256; x++) {
        EXPECT_EQ((ALawTable[size_t(x)] ^ 0x55) >> 7, x >= 128 ? 1 : 0) << x;
    }
}

TEST(WavHeaderTemplate, EightyBytes)
{
    const uint8_t expect[80] = {
        'R', 'I', 'F', 'F', 0xF0, 0x22, 0x19, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
        1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 'L', 'I', 'S', 'T',
        26, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 14, 0, 0, 0, 'L', 'a', 'v', 'f',
        '5', '7', '.', '8', '3', '.', '1', '0', '0', 0, 'd', 'a', 't', 'a', 0xA9, 0x22, 0x19, 0, 0x80, 0x80,
    };
    auto h = WavHeaderTemplate(0);
    EXPECT_EQ(memcmp(h.data(), expect, 80), 0);
    uint32_t riff, data;
    memcpy(&riff, h.data() + 4, 4);
    memcpy(&data, h.data() + 74, 4);
    EXPECT_EQ(riff, 1647344u);
    EXPECT_EQ(data, 1647273u);
    auto h16 = WavHeaderTemplate(1);
    EXPECT_EQ(h16[34], 16);
    h16[34] = 8;
    EXPECT_EQ(memcmp(h16.data(), expect, 80), 0);  // only the bits field differs
}

}  // namespace
