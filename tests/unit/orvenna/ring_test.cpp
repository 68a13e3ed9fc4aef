// Frame rings, the parameter-set cache, the stream-to-ring mapping and the SDP.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "parse_cla.h"
#include "rtsputils.h"

namespace {

// Width and height matter to the ring tests, where they set the slot size; the channel-mapping
// table leaves them at their defaults.
StreamEntry Entry(int32_t payload, int32_t w = 64, int32_t h = 64)
{
    return StreamEntry{payload, 0, w, h, 0, 0, 0};
}

// Rings and parameter sets outlive a single test, so both are emptied after each one. Otherwise a
// frame still queued or an SPS still cached would show up in the next test.
struct Rings : ::testing::Test {
    void TearDown() override
    {
        FrameRingReset();
        ParamSetCacheReset();
    }
};

// The first four bytes are overwritten with the start code 00 00 00 01, so n must be at least 4.
// The fill value first appears at index 4, which is why the tests look there to tell frames apart.
std::vector<uint8_t> Frame(uint8_t fill, size_t n)
{
    std::vector<uint8_t> f(n, fill);
    f[0] = f[1] = f[2] = 0;
    f[3] = 1;
    return f;
}

// FrameRingPop picks its source from the task: with payload 96 it reads the video ring named here,
// while the audio test sets 8 or 98 and names no ring.
void Video(TaskInfo &t, int32_t ring)
{
    t.Payload.store(96);
    t.index = 0;
    t.ring = ring;
}

TEST_F(Rings, VideoPushPopOrderAndDrops)
{
    StreamEntry table[] = {Entry(PAYLOAD_H264, 32, 32)};
    FrameRingInit(table, 1);
    TaskInfo t{};
    Video(t, 0);
    FrameSlot s{};
    // Pop returns the frame length, so 0 means there was nothing to take.
    EXPECT_EQ(FrameRingPop(&t, &s), 0) << "empty ring";

    auto a = Frame(0xa1, 100), b = Frame(0xb2, 200), c = Frame(0xc3, 300);
    EXPECT_EQ(FrameRingPushVideo(0, a.data(), 100, 1, 11), 0);
    EXPECT_EQ(FrameRingPushVideo(0, b.data(), 200, 0, 22), 0);
    // A full ring refuses the newest frame and does not overwrite an older one. The pops below
    // must therefore still yield 100 and then 200 bytes.
    EXPECT_NE(FrameRingPushVideo(0, c.data(), 300, 0, 33), 0) << "third push is dropped";

    ASSERT_EQ(FrameRingPop(&t, &s), 100);
    EXPECT_EQ(s.keyFrame, 1);
    EXPECT_EQ(s.pts, 11u);
    EXPECT_EQ(s.data[4], 0xa1);
    // While the first is held and the second queued, the ring is full.
    EXPECT_NE(FrameRingPushVideo(0, c.data(), 300, 0, 33), 0);
    ASSERT_EQ(FrameRingPop(&t, &s), 200);
    EXPECT_EQ(s.keyFrame, 0);
    EXPECT_EQ(s.data[4], 0xb2);
    // The first slot came back with that pop: one push fits, the held one stays intact.
    EXPECT_EQ(FrameRingPushVideo(0, c.data(), 300, 0, 33), 0);
    // s still refers to the second frame while the third is being stored. Had the push reused the
    // held slot, this byte would now read 0xc3.
    EXPECT_EQ(s.data[4], 0xb2);
    ASSERT_EQ(FrameRingPop(&t, &s), 300);
    EXPECT_EQ(s.data[299], 0xc3);
    // Asking an empty ring twice in a row must keep giving 0, with no old frame handed out again.
    EXPECT_EQ(FrameRingPop(&t, &s), 0);
    EXPECT_EQ(FrameRingPop(&t, &s), 0);
}

TEST_F(Rings, BadInputsAreDroppedWithoutOverrun)
{
    StreamEntry table[] = {Entry(PAYLOAD_H264, 16, 16)};  // 256-byte slots
    FrameRingInit(table, 1);
    // One byte more than a 16x16 slot holds (16 * 16 = 256).
    auto big = Frame(1, 257);
    struct Case {
        const char *name;
        int32_t k;
        const uint8_t *data;
        int32_t length;
    } cases[] = {
        {"longer than the slot", 0, big.data(), 257},
        {"zero bytes", 0, big.data(), 0},
        {"negative length", 0, big.data(), -5},
        {"no data", 0, nullptr, 10},
        {"ring without buffers", 1, big.data(), 10},
        {"ring index 2", 2, big.data(), 10},
        {"negative ring", -1, big.data(), 10},
    };
    // Each bad push must be refused before any copy starts. A length of -5, for instance, would
    // become a huge size once converted to an unsigned type.
    for (const Case &c : cases) {
        EXPECT_NE(FrameRingPushVideo(c.k, c.data, c.length, 0, 0), 0) << c.name;
    }
    // This also shows that refused pushes use up no slot: four of them were aimed at ring 0, which
    // takes just two frames, yet there is still room.
    EXPECT_EQ(FrameRingPushVideo(0, big.data(), 256, 0, 0), 0) << "exactly the slot size";
    // Ring 1 has no buffers because the table has one entry, and 2 and -1 are outside the range.
    // Reading them must look the same as reading an empty ring.
    for (int32_t ring : {1, 2, -1}) {
        TaskInfo t{};
        Video(t, ring);
        FrameSlot s{};
        EXPECT_EQ(FrameRingPop(&t, &s), 0) << ring;
    }
}

TEST_F(Rings, AudioKeepsEachFrameLength)
{
    // The audio ring does not depend on the stream table, so it works even with a null table of no
    // entries.
    FrameRingInit(nullptr, 0);
    TaskInfo t{};
    t.Payload.store(8);
    std::vector<uint8_t> big(700, 0x55), small(160, 0x66);
    EXPECT_EQ(FrameRingPushAudio(big.data(), 700), 0);
    EXPECT_EQ(FrameRingPushAudio(small.data(), 160), 0);
    EXPECT_NE(FrameRingPushAudio(small.data(), 160), 0) << "third frame dropped";
    FrameSlot s{};
    // Unlike video, an overlong audio frame is shortened and kept: 700 bytes go in and the first
    // 512 come out.
    ASSERT_EQ(FrameRingPop(&t, &s), 512) << "cut to 512";
    EXPECT_EQ(s.data[511], 0x55);
    ASSERT_EQ(FrameRingPop(&t, &s), 160) << "a short frame keeps its own length";
    EXPECT_EQ(s.data[0], 0x66);
    EXPECT_EQ(FrameRingPop(&t, &s), 0);
    EXPECT_NE(FrameRingPushAudio(small.data(), 0), 0);
    t.Payload.store(98);
    EXPECT_EQ(FrameRingPushAudio(small.data(), 100), 0);
    EXPECT_EQ(FrameRingPop(&t, &s), 100) << "the AAC sender reads the same ring";
}

// Channel n means the n-th H.264 entry, and the result is its ring or -1. An H.265 entry takes up
// a ring but the JPEG entry does not: {265, 96, 96} puts channel 0 on ring 1 and leaves none for
// channel 1, while {1002, 96, 96} gives rings 0 and 1.
TEST(StreamRings, RingOfEachH264Channel)
{
    struct Case {
        const char *name;
        std::vector<StreamEntry> table;
        int32_t ch0, ch1, ch2;
    } cases[] = {
        {"default three", {Entry(96), Entry(96), Entry(26)}, 0, 1, -1},
        {"one stream", {Entry(96)}, 0, -1, -1},
        {"h265 first", {Entry(265), Entry(96), Entry(96)}, 1, -1, -1},
        {"jpeg first", {Entry(1002), Entry(96), Entry(96)}, 0, 1, -1},
        {"three h264", {Entry(96), Entry(96), Entry(96)}, 0, 1, -1},
        {"no h264", {Entry(265), Entry(26)}, -1, -1, -1},
    };
    for (const Case &c : cases) {
        int32_t n = int32_t(c.table.size());
        EXPECT_EQ(VideoRingForChannel(c.table.data(), n, 0), c.ch0) << c.name;
        EXPECT_EQ(VideoRingForChannel(c.table.data(), n, 1), c.ch1) << c.name;
        EXPECT_EQ(VideoRingForChannel(c.table.data(), n, 2), c.ch2) << c.name;
    }
}

TEST_F(Rings, ParameterSetCache)
{
    const uint8_t sps4[] = {0x67, 0x42, 0x00, 0x1f};
    ASSERT_EQ(ParamSetCacheSetSps(0, sps4, 4), 0);
    ParamSetCache ps = ParamSetCacheGet(0);
    // The profile text is the three bytes after the NAL header in hex: 42 00 1f. The Base64 text
    // covers the whole unit including 0x67, and its 4 bytes give 8 characters with two padding
    // signs.
    EXPECT_STREQ(ps.profileLevelId, "42001f");
    EXPECT_STREQ(ps.spsBase64, "Z0IAHw==");
    EXPECT_EQ(ps.spsLen, 4);

    // Only two bytes follow the header here, too few for a profile, so the old text stays although
    // the SPS itself is replaced.
    const uint8_t sps3[] = {0x67, 0x64, 0x00};
    ASSERT_EQ(ParamSetCacheSetSps(0, sps3, 3), 0);
    ps = ParamSetCacheGet(0);
    EXPECT_STREQ(ps.profileLevelId, "42001f") << "a 3-byte SPS leaves the profile";
    EXPECT_EQ(ps.spsLen, 3);

    // A real x264 SPS (main profile, 1280x720) is longer than 21 bytes: cached whole.
    std::vector<uint8_t> sps(26);
    for (size_t i = 0; i < sps.size(); i++) sps[i] = uint8_t(0x67 + i * 7);
    sps[1] = 0x4d;
    sps[2] = 0x40;
    sps[3] = 0x1f;
    ASSERT_EQ(ParamSetCacheSetSps(1, sps.data(), int32_t(sps.size())), 0);
    ps = ParamSetCacheGet(1);
    char expect[64];
    Base64Encode(sps.data(), sps.size(), expect);
    EXPECT_STREQ(ps.spsBase64, expect);
    // 26 bytes make nine groups of three, the last one padded, and 9 * 4 = 36 characters.
    EXPECT_EQ(strlen(ps.spsBase64), 36u);
    EXPECT_STREQ(ps.profileLevelId, "4d401f");

    const uint8_t pps[] = {0x68, 0xee, 0x3c, 0x80};
    const uint8_t sei[] = {0x06, 0x05, 0x01, 0x80};
    ASSERT_EQ(ParamSetCacheSetPps(1, pps, 4), 0);
    ASSERT_EQ(ParamSetCacheSetSei(1, sei, 4), 0);
    // ps is a snapshot, so it has to be fetched again after each change to the cache.
    ps = ParamSetCacheGet(1);
    EXPECT_STREQ(ps.ppsBase64, "aO48gA==");
    EXPECT_EQ(ps.seiLen, 4);
    EXPECT_EQ(memcmp(ps.sei, sei, 4), 0);

    // Too long, empty or out-of-range units are refused and change nothing.
    std::vector<uint8_t> huge(kParamSetMax + 1, 0x67);
    EXPECT_NE(ParamSetCacheSetSps(1, huge.data(), int32_t(huge.size())), 0);
    EXPECT_NE(ParamSetCacheSetPps(1, pps, 0), 0);
    EXPECT_NE(ParamSetCacheSetPps(2, pps, 4), 0);
    EXPECT_NE(ParamSetCacheSetPps(-1, pps, 4), 0);
    ps = ParamSetCacheGet(1);
    EXPECT_EQ(ps.spsLen, 26);
    EXPECT_STREQ(ps.ppsBase64, "aO48gA==");
    std::vector<uint8_t> max(kParamSetMax, 0x68);
    EXPECT_EQ(ParamSetCacheSetPps(1, max.data(), kParamSetMax), 0) << "the largest unit fits with its text";
    // kParamSetBase64Max counts the terminating zero, hence one less for the text length.
    EXPECT_EQ(strlen(ParamSetCacheGet(1).ppsBase64), size_t(kParamSetBase64Max - 1));
    // Reading an index that the setters refuse gives an empty entry.
    EXPECT_EQ(ParamSetCacheGet(2).spsLen, 0);
}

TEST(Sdp, TextByteForByte)
{
    // Just the text fields are filled and the lengths stay 0, so the SDP has to be built from the
    // strings alone.
    ParamSetCache ps{};
    strcpy(ps.profileLevelId, "4d401f");
    strcpy(ps.spsBase64, "Z01AH5ZUBQF/y4C1AQEBQAAA+kAAOpgQ");
    strcpy(ps.ppsBase64, "aO48gA==");
    const std::string head =
        "v=0\r\n"
        "o=- 3975000064 3975000064 IN IP4 192.168.1.10\r\n"
        "s=Unnamed\r\n"
        "i=N/A\r\n"
        "c=IN IP4 192.168.1.20\r\n"
        "a=recvonly\r\n"
        "m=video 0 RTP/AVP 96\r\n"
        "a=rtpmap:96 H264/90000\r\n";
    // Track 0 is video, 1 is A-law and 2 is AAC, so the control line of the audio section changes
    // with the codec.
    struct Case {
        const char *name;
        bool aac;
        bool cached;
        std::string text;
    } cases[] = {
        {"A-law", false, true,
         head +
             "a=fmtp:96 packetization-mode=1;profile-level-id=4d401f;sprop-parameter-sets=Z01AH5ZUBQF/y4C1AQEBQAAA+kAAOpgQ,"
             "aO48gA==;\r\n"
             "a=control:trackID=0\r\n"
             "m=audio 0 RTP/AVP 8\r\n"
             "a=rtpmap:8 PCMA/8000/1\r\n"
             "a=control:trackID=1\r\n"},
        {"AAC", true, true,
         head +
             "a=fmtp:96 packetization-mode=1;profile-level-id=4d401f;sprop-parameter-sets=Z01AH5ZUBQF/y4C1AQEBQAAA+kAAOpgQ,"
             "aO48gA==;\r\n"
             "a=control:trackID=0\r\n"
             "m=audio 0 RTP/AVP 98\r\n"
             "a=rtpmap:98 mpeg4-generic/8000/1\r\n"
             "a=fmtp:98 streamtype=5; profile-level-id=15; mode=AAC-hbr; sizeLength=13; indexLength=3; "
             "indexDeltaLength=3; config=1588;\r\n"
             "a=control:trackID=2\r\n"},
        {"before the first SPS", false, false,
         head +
             "a=fmtp:96 packetization-mode=1;profile-level-id=;sprop-parameter-sets=,;\r\n"
             "a=control:trackID=0\r\n"
             "m=audio 0 RTP/AVP 8\r\n"
             "a=rtpmap:8 PCMA/8000/1\r\n"
             "a=control:trackID=1\r\n"},
    };
    for (const Case &c : cases) {
        char buf[1024] = {0};
        ParamSetCache used = c.cached ? ps : ParamSetCache{};
        // The first address ends up in the c= line and the second in the o= line, where the
        // session id is written twice. The result is the text length without the terminator.
        int n = BuildSdpText(buf, sizeof buf, used, c.aac, "192.168.1.20", "192.168.1.10", "3975000064");
        EXPECT_EQ(std::string(buf, size_t(n)), c.text) << c.name;
        EXPECT_EQ(std::string(buf).find("ssrc"), std::string::npos) << c.name;
    }
}

TEST(Sdp, SessionIdIsAMultipleOf256)
{
    char id[32];
    SdpMakeSessionIdText(id, sizeof id);
    unsigned long long v = strtoull(id, nullptr, 10);
    // The bound is itself a multiple of 256, so together with the next check the smallest id that
    // passes is 2208988928.
    EXPECT_GT(v, 2208988672ull);
    EXPECT_EQ(v % 256, 0u) << id;
}

}  // namespace
