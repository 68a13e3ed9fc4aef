/*
 * Drives the SDP code in both directions: text is parsed into a session, sessions are built by
 * hand, and both are written back as text. Bad lines do not make the parse fail; they set bits in
 * a flags word while the rest of the session is kept, so most parser tests compare flags with what
 * survived. Writer tests compare whole strings, which also fixes the order of the lines. Each
 * session hangs in a SessionPtr that frees it, while strings from the writer are released with
 * free by the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdp/sdp.h"

namespace {

// Frees the session when a test ends, also when an ASSERT leaves it early. A pointer that was
// never filled is fine, since sdp_session_free accepts null.
struct SessionPtr {
    sdp_session *s = nullptr;
    ~SessionPtr() { sdp_session_free(s); }
};

// Ends every line, the last one too, with CRLF; the parser drops a last line that has no line end.
std::string Lines(const std::vector<std::string> &lines)
{
    std::string t;
    for (const std::string &l : lines) t += l + "\r\n";
    return t;
}

// orvenna's DESCRIBE body for "ch1" in A-law mode.
std::vector<std::string> OrvennaLines()
{
    return {"v=0",
            "o=- 3980000000 3980000000 IN IP4 127.0.0.1",
            "s=Unnamed",
            "i=N/A",
            "c=IN IP4 127.0.0.1",
            "a=recvonly",
            "m=video 0 RTP/AVP 96",
            "a=rtpmap:96 H264/90000",
            "a=fmtp:96 packetization-mode=1;profile-level-id=4d001f;sprop-parameter-sets=Z00AH5WoFAFuQA==,aO48gA==;",
            "a=control:trackID=0",
            "m=audio 0 RTP/AVP 8",
            "a=rtpmap:8 PCMA/8000/1",
            "a=control:trackID=1"};
}

// Passes data and size, so a text may hold NUL bytes. The result is 0 even for faulty lines; those
// are reported through flags.
int Parse(const std::string &text, SessionPtr &p, uint32_t &flags)
{
    return sdp_session_parse(text.data(), text.size(), nullptr, &p.s, &flags);
}

// Gives the attribute names in list order, so one comparison checks presence, order and that
// nothing extra was stored.
std::vector<std::string> Names(const sdp_attribute_list &l)
{
    std::vector<std::string> v;
    for (const sdp_attribute &a : l) v.push_back(a.name);
    return v;
}

TEST(SdpParse, OrvennaDescriptionWithoutTimeLine)
{
    SessionPtr p;
    uint32_t flags = 0;
    ASSERT_EQ(Parse(Lines(OrvennaLines()), p, flags), 0);
    ASSERT_NE(p.s, nullptr);
    // Two bits, 0x10000 and 0x8000, come from the absent t= line alone: the next test adds that
    // line and gets 0.
    EXPECT_EQ(flags, 0x18000u);
    EXPECT_EQ(p.s->marker, 1);
    ASSERT_TRUE(p.s->origin);
    EXPECT_EQ(p.s->origin->id, 3980000000ull);
    EXPECT_EQ(p.s->origin->address, "127.0.0.1");
    EXPECT_EQ(p.s->name, "Unnamed");
    EXPECT_EQ(p.s->information, "N/A");
    ASSERT_EQ(p.s->connections.size(), 1u);
    // The c= address has no "/count" part, which is stored as 0, whereas a media port without a
    // count gets port_count 1.
    EXPECT_EQ(p.s->connections.front().count, 0);
    EXPECT_EQ(Names(p.s->attributes), (std::vector<std::string>{"recvonly"}));
    ASSERT_EQ(p.s->media.size(), 2u);
    const sdp_media &v = p.s->media.front();
    EXPECT_EQ(v.type, "video");
    EXPECT_EQ(v.port, 0);
    EXPECT_EQ(v.port_count, 1);
    EXPECT_EQ(v.protocol, "RTP/AVP");
    EXPECT_EQ(v.formats, (std::list<std::string>{"96"}));
    // Each media description points back to the session that holds it.
    EXPECT_EQ(v.session, p.s);
    EXPECT_EQ(Names(v.attributes), (std::vector<std::string>{"rtpmap", "fmtp", "control"}));
    EXPECT_EQ(sdp_attribute_find(&v.attributes, "ssrc"), nullptr);
    // Attribute names are matched without regard to case, and the value is all that follows the
    // first colon.
    EXPECT_EQ(*sdp_attribute_find(&v.attributes, "CONTROL")->value, "trackID=0");
    EXPECT_EQ(sdp_media_find(&p.s->media, "AUDIO"), &p.s->media.back());
    // The stored value is "8 PCMA/8000/1" and the search compares from its start, ignoring case.
    // So "pcma" misses and "8 pcma" hits.
    EXPECT_EQ(sdp_rtpmap_find(&p.s->media.back(), "pcma"), nullptr) << "the value begins with the payload type";
    EXPECT_NE(sdp_rtpmap_find(&p.s->media.back(), "8 pcma"), nullptr);
}

TEST(SdpParse, OrvennaDescriptionWithTimeLineHasNoFlags)
{
    std::vector<std::string> l = OrvennaLines();
    // Index 5 is a=recvonly, so the time line lands between c= and the first attribute.
    l.insert(l.begin() + 5, "t=0 0");
    SessionPtr p;
    // Starts non-zero to show that the parser resets the flags itself and does not just add bits.
    uint32_t flags = 1;
    ASSERT_EQ(Parse(Lines(l), p, flags), 0);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(p.s->times.size(), 1u);
}

TEST(SdpParse, LastLineWithoutLineEndIsLost)
{
    std::vector<std::string> l = OrvennaLines();
    // Index 10 is the m=audio line, so the new attribute becomes the last one of the video
    // description.
    l.insert(l.begin() + 10, "a=ssrc:1234abcd");
    std::string text = Lines(l);
    text += "a=last";
    SessionPtr p;
    uint32_t flags;
    ASSERT_EQ(Parse(text, p, flags), 0);
    EXPECT_EQ(*sdp_attribute_find(&p.s->media.front().attributes, "SSRC")->value, "1234abcd");
    EXPECT_EQ(sdp_attribute_find(&p.s->media.back().attributes, "last"), nullptr);
    // The cut-off line must not leave a half-filled attribute with an empty name behind either.
    EXPECT_EQ(sdp_attribute_find(&p.s->media.back().attributes, ""), nullptr);
}

TEST(SdpParse, LineEndsBlankLinesAndIndentation)
{
    // Mixes LF with CRLF, blank lines and leading spaces or tabs; none of these may set a flag.
    std::string text = "  v=0\n\n   o=- 1 2 IN IP4 a\r\n\r\n\ts=x\nc=IN IP4 1.1.1.1\nt=0 0\n";
    SessionPtr p;
    uint32_t flags;
    ASSERT_EQ(Parse(text, p, flags), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(p.s->origin->version, 2u);
}

// Each case: the lines between a good head and a good tail, the flags, and
// what the session should hold.
TEST(SdpParse, BadAndMisplacedLines)
{
    // Has the first three lines only. Connection and time lines are left to each case, so that
    // their absence, order and faults can be tested.
    const std::vector<std::string> head{"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=S"};
    struct Case {
        const char *name;
        std::vector<std::string> lines;  // whole text when `whole`
        bool whole;
        // Bits are added up, one per kind of fault. In the last case c= gives 0x80, b= 0x100, a=
        // 0x2000 and m= 0x4000, and the lack of a usable connection 0x10000, together 0x16180. A
        // repeated or misplaced line gives 0x8000.
        uint32_t flags;
        int media;  // media descriptions kept
    } cases[] = {
        {"v with a space", {"v= 0", "o=- 1 1 IN IP4 a", "s=S", "c=IN IP4 a", "t=0 0"}, true, 0x10001, 0},
        {"empty s", {"v=0", "o=- 1 1 IN IP4 a", "s=", "c=IN IP4 a", "t=0 0"}, true, 0x10004, 0},
        {"attribute with empty value", {"c=IN IP4 a", "t=0 0", "a=foo:"}, false, 0x2000, 0},
        {"attribute with space before equals", {"c=IN IP4 a", "t=0 0", "a =foo"}, false, 0x2000, 0},
        {"bandwidth without colon", {"c=IN IP4 a", "b=AS", "t=0 0"}, false, 0x100, 0},
        {"bandwidth not a number", {"c=IN IP4 a", "b=AS:1k", "t=0 0"}, false, 0x100, 0},
        {"IP4 TTL not a number", {"c=IN IP4 224.2.1.1/x", "t=0 0"}, false, 0x10080, 0},
        {"IP4 TTL and count", {"c=IN IP4 224.2.1.1/127/3", "t=0 0"}, false, 0, 0},
        {"IP6 count", {"c=IN IP6 ff15::101/3", "t=0 0"}, false, 0, 0},
        {"other address type to the end", {"c=IN X25 a/b/c", "t=0 0"}, false, 0, 0},
        {"media without format", {"c=IN IP4 a", "t=0 0", "m=audio 0 RTP/AVP"}, false, 0x4000, 0},
        {"media ending in a space", {"c=IN IP4 a", "t=0 0", "m=audio 0 RTP/AVP 8 "}, false, 0x4000, 0},
        {"media with double space", {"c=IN IP4 a", "t=0 0", "m=audio  0 RTP/AVP 8"}, false, 0x4000, 0},
        {"media port count", {"c=IN IP4 a", "t=0 0", "m=video 5004/2 RTP/AVP 96 97"}, false, 0, 1},
        {"second session connection", {"c=IN IP4 a", "c=IN IP4 b", "t=0 0"}, false, 0x8000, 0},
        {"second origin", {"o=- 2 2 IN IP4 b", "c=IN IP4 a", "t=0 0"}, false, 0x8000, 0},
        {"second name", {"s=T", "c=IN IP4 a", "t=0 0"}, false, 0x8000, 0},
        {"second information", {"i=a", "i=b", "c=IN IP4 a", "t=0 0"}, false, 0x8000, 0},
        {"second key", {"c=IN IP4 a", "t=0 0", "k=clear:x", "k=prompt"}, false, 0x8000, 0},
        {"email after phone", {"p=+1 555", "e=a@b", "c=IN IP4 a", "t=0 0"}, false, 0x8000, 0},
        {"media information after attribute", {"c=IN IP4 a", "t=0 0", "m=audio 0 RTP/AVP 8", "a=x", "i=late"},
         false, 0x8000, 1},
        {"time after media", {"c=IN IP4 a", "t=0 0", "m=audio 0 RTP/AVP 8", "t=1 2"}, false, 0x8000, 1},
        {"repeat with a bad unit", {"c=IN IP4 a", "t=0 0", "r=7x 1h 0"}, false, 0x400, 0},
        {"zone pairs", {"c=IN IP4 a", "t=0 0", "z=2882844526 -1h 2898848070 0"}, false, 0, 0},
        {"zone odd count", {"c=IN IP4 a", "t=0 0", "z=2882844526 -1h 2898848070"}, false, 0x800, 0},
        {"origin with five tokens", {"v=0", "o=- 1 1 IN IP4", "s=S", "c=IN IP4 a", "t=0 0"}, true, 0x10002, 0},
        {"origin id not a number", {"v=0", "o=- x 1 IN IP4 a", "s=S", "c=IN IP4 a", "t=0 0"}, true, 0x10002, 0},
        {"uri with trailing space", {"u=http://x ", "c=IN IP4 a", "t=0 0"}, false, 0x10, 0},
        {"time with one number", {"c=IN IP4 a", "t=0"}, false, 0x10200, 0},
        {"key without key text", {"c=IN IP4 a", "t=0 0", "k=base64:"}, false, 0x1000, 0},
        {"unknown letters, no lower-case v", {"V=0", "o=- 1 1 IN IP4 a", "s=S", "x=y", "c=IN IP4 a", "t=0 0"}, true,
         0x18000, 0},
        {"no connection anywhere", {"t=0 0", "m=audio 0 RTP/AVP 8"}, false, 0x10000, 1},
        {"connection in every media", {"t=0 0", "m=audio 0 RTP/AVP 8", "c=IN IP4 a", "m=video 0 RTP/AVP 96",
                                       "c=IN IP4 b"}, false, 0, 2},
        {"one media without connection", {"t=0 0", "m=audio 0 RTP/AVP 8", "c=IN IP4 a", "m=video 0 RTP/AVP 96"},
         false, 0x10000, 2},
        {"lone CR stays in the line", {"c=IN IP4 a", "t=0 0\r0"}, false, 0x10200, 0},
        {"NUL inside a line", {"c=IN IP4 a", "t=0 0", std::string("a=x\0y", 5), std::string("m=audio 0 RTP/AVP \0", 19)},
         false, 0x6000, 0},
        {"many faults in one text", {"c=IN IP4 a/x", "b=AS", "t=0 0", "a=:", "m=audio 0 RTP/AVP"}, false, 0x16180, 0},
    };
    for (const Case &c : cases) {
        // A whole case replaces the head because its fault lies in v=, o= or s=, or needs its own
        // version of them.
        std::vector<std::string> l = c.whole ? c.lines : head;
        if (!c.whole) l.insert(l.end(), c.lines.begin(), c.lines.end());
        SessionPtr p;
        uint32_t flags = 0;
        // Even the worst text here must return 0 and yield a session; only the flags tell the
        // faults apart.
        ASSERT_EQ(Parse(Lines(l), p, flags), 0) << c.name;
        ASSERT_NE(p.s, nullptr) << c.name;
        // std::hex comes after the case name and affects just the flags value printed behind it.
        EXPECT_EQ(flags, c.flags) << c.name << std::hex << " got 0x" << flags;
        // A media line that cannot be parsed is dropped, while one followed by a misplaced line is
        // still counted.
        EXPECT_EQ(p.s->media.size(), size_t(c.media)) << c.name;
    }
}

// After a bad m= line, the lines that belong to it must not slip into the media description before
// it. Otherwise the video here would gain the audio's connection and rtpmap.
TEST(SdpParse, LinesAfterABadMediaLineGoNowhere)
{
    SessionPtr p;
    uint32_t flags;
    ASSERT_EQ(Parse(Lines({"v=0", "o=- 1 1 IN IP4 a", "s=S", "c=IN IP4 a", "t=0 0", "m=video 0 RTP/AVP 96",
                           "a=rtpmap:96 H264/90000", "m=audio x RTP/AVP 8", "c=IN IP4 b", "a=rtpmap:8 PCMA/8000"}),
                    p, flags),
              0);
    // Only the bad m= line is reported; the c= and a= lines skipped after it add no bits.
    EXPECT_EQ(flags, 0x4000u);
    ASSERT_EQ(p.s->media.size(), 1u);
    EXPECT_EQ(Names(p.s->media.front().attributes), (std::vector<std::string>{"rtpmap"}));
    EXPECT_TRUE(p.s->media.front().connections.empty());
}

TEST(SdpParse, SingleFieldsKeepTheFirstCopy)
{
    SessionPtr p;
    uint32_t flags;
    ASSERT_EQ(Parse(Lines({"v=0", "o=- 1 1 IN IP4 a", "o=- 2 2 IN IP4 b", "s=first", "s=second", "c=IN IP4 x",
                           "c=IN IP4 y", "t=0 0"}),
                    p, flags),
              0);
    // Three repeated lines (o=, s= and c=) share the same bit, so the flags do not tell how many
    // there were.
    EXPECT_EQ(flags, 0x8000u);
    EXPECT_EQ(p.s->origin->id, 1u);
    EXPECT_EQ(p.s->name, "first");
    ASSERT_EQ(p.s->connections.size(), 1u);
    EXPECT_EQ(p.s->connections.front().address, "x");
}

TEST(SdpParse, RepeatTimesWithAndWithoutUnits)
{
    // Both spellings mean the same: 7d is 7 * 86400 = 604800 seconds, 1h is 3600 and 25h is 90000.
    // The first two numbers are interval and duration, the rest are offsets.
    for (const char *r : {"r=604800 3600 0 90000", "r=7d 1h 0 25h"}) {
        SessionPtr p;
        uint32_t flags;
        ASSERT_EQ(Parse(Lines({"v=0", "o=- 1 1 IN IP4 a", "s=S", "c=IN IP4 a", "t=0 0", r}), p, flags), 0);
        EXPECT_EQ(flags, 0u) << r;
        ASSERT_EQ(p.s->times.front().repeats.size(), 1u) << r;
        const sdp_repeat &rep = p.s->times.front().repeats.front();
        EXPECT_EQ(rep.interval, 604800u) << r;
        EXPECT_EQ(rep.duration, 3600u) << r;
        EXPECT_EQ(rep.offsets, (std::list<uint64_t>{0, 90000})) << r;
    }
}

// 22 is EINVAL. Unlike faulty lines, unusable arguments fail the call and leave the session
// pointer null.
TEST(SdpParse, BadArguments)
{
    SessionPtr p;
    uint32_t flags = 7;
    const char t[] = "v=0\r\n";
    // Supplies a non-null address for the third argument, which must be null.
    int dummy;
    EXPECT_EQ(sdp_session_parse(nullptr, 5, nullptr, &p.s, &flags), 22);
    EXPECT_EQ(sdp_session_parse(t, 0, nullptr, &p.s, &flags), 22);
    EXPECT_EQ(sdp_session_parse(t, 5, &dummy, &p.s, &flags), 22);
    EXPECT_EQ(sdp_session_parse(t, 5, nullptr, nullptr, &flags), 22);
    EXPECT_EQ(sdp_session_parse(t, 5, nullptr, &p.s, nullptr), 22);
    EXPECT_EQ(p.s, nullptr);
    // A text of nothing but white space counts as empty and is refused, rather than giving an
    // empty session.
    for (std::string ws : {" ", " \r\n\t\v\f ", "\n\n"}) {
        EXPECT_EQ(sdp_session_parse(ws.data(), ws.size(), nullptr, &p.s, &flags), 22);
        EXPECT_EQ(p.s, nullptr);
    }
}

// A full description in exactly the order and form the writer uses, so that parsing and writing
// must give back the same bytes. It covers repeated e=, t= and c= lines, an IP6 address with a
// count, and an IP4 address with TTL and count. The round-trip test replaces entry 11, the r=
// line, so keep that index in step when adding lines.
const std::vector<std::string> kRich{
    "v=0",
    "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5",
    "s=SDP Seminar",
    "i=A Seminar on the session description protocol",
    "u=http://www.example.com/seminars/sdp.pdf",
    "e=j.doe@example.com (Jane Doe)",
    "e=x@y",
    "p=+1 617 555-6011",
    "c=IN IP4 224.2.17.12/127",
    "b=CT:128",
    "t=2873397496 2873404696",
    "r=604800 3600 0 90000",
    "t=0 0",
    "z=2882844526 -1h 2898848070 0",
    "k=clear:secret key",
    "a=recvonly",
    "a=tool:x y z",
    "m=audio 49170 RTP/AVP 0 8 101",
    "i=voice",
    "c=IN IP6 ff15::101/3",
    "c=IN IP4 224.2.1.1/5/2",
    "b=AS:64",
    "k=prompt",
    "a=rtpmap:101 telephone-event/8000",
    "a=sendrecv",
    "m=video 51372/2 RTP/AVP 99",
    "a=rtpmap:99 h263-1998/90000",
};

TEST(SdpWrite, ParseWriteParseRoundTrip)
{
    const std::string in = Lines(kRich);
    SessionPtr a;
    uint32_t flags;
    ASSERT_EQ(Parse(in, a, flags), 0);
    EXPECT_EQ(flags, 0u);
    int code = -1;
    // The returned string belongs to the caller, who must free it. The code pointer is optional;
    // later calls pass null.
    char *out = sdp_session_to_str(a.s, &code);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(out), in);
    // Parsing the writer's own output must raise no flags, and writing it again must change
    // nothing.
    SessionPtr b;
    ASSERT_EQ(Parse(out, b, flags), 0);
    EXPECT_EQ(flags, 0u);
    char *again = sdp_session_to_str(b.s, nullptr);
    EXPECT_STREQ(again, out);
    free(out);
    free(again);

    // Units are written back in seconds.
    SessionPtr c;
    std::vector<std::string> l = kRich;
    // The times are stored as numbers, so the unit letters are gone on output and the text equals
    // the one written with plain seconds.
    l[11] = "r=7d 1h 0 25h";
    ASSERT_EQ(Parse(Lines(l), c, flags), 0);
    out = sdp_session_to_str(c.s, nullptr);
    EXPECT_EQ(std::string(out), in);
    free(out);
}

TEST(SdpWrite, CopyIsDeepAndWritesTheSame)
{
    SessionPtr a;
    uint32_t flags;
    ASSERT_EQ(Parse(Lines(kRich), a, flags), 0);
    SessionPtr b;
    b.s = sdp_session_copy(a.s);
    ASSERT_NE(b.s, nullptr);
    char *x = sdp_session_to_str(a.s, nullptr);
    char *y = sdp_session_to_str(b.s, nullptr);
    EXPECT_STREQ(x, y);
    free(x);
    free(y);
    EXPECT_EQ(b.s->marker, 1);
    // The back pointers must lead to the copy; if they were copied as they are, they would dangle
    // once the source is freed.
    for (const sdp_media &m : b.s->media) EXPECT_EQ(m.session, b.s);
    // Freeing the source first makes the later read prove that the copy shares no memory with it.
    // The pointer is then cleared so that SessionPtr does not free it a second time.
    sdp_session_free(a.s);
    a.s = nullptr;
    EXPECT_EQ(b.s->media.front().attributes.front().name, "rtpmap");
    EXPECT_EQ(sdp_session_copy(nullptr), nullptr);
}

// Builders return 0 on success, 22 for an unusable argument and 71 when a field that may occur
// once is already set. A refused call leaves the earlier value in place, as the text written
// further down shows.
TEST(SdpBuild, BuildersAndTheirCodes)
{
    SessionPtr p;
    p.s = sdp_session_new();
    sdp_session *s = p.s;
    EXPECT_EQ(sdp_session_set_origin(s, "-", 1, 2, "IN", "IP4", nullptr), 22);
    EXPECT_EQ(sdp_session_set_origin(s, "-", 1, 2, "IN", "IP4", "127.0.0.1"), 0);
    EXPECT_EQ(sdp_session_set_origin(s, "-", 3, 4, "IN", "IP4", "127.0.0.1"), 71);
    EXPECT_EQ(sdp_session_set_name(s, nullptr), 22);
    EXPECT_EQ(sdp_session_set_name(s, "n"), 0);
    EXPECT_EQ(sdp_session_set_name(s, "m"), 71);
    EXPECT_EQ(sdp_session_set_uri(s, "u"), 0);
    EXPECT_EQ(sdp_set_info(&s->information, "i"), 0);
    EXPECT_EQ(sdp_set_info(&s->information, "j"), 71);
    EXPECT_EQ(sdp_session_add_email(s, ""), 22);
    EXPECT_EQ(sdp_session_add_email(s, "a@b"), 0);
    EXPECT_EQ(sdp_session_add_phone(s, "1"), 0);
    // With both trailing numbers 0, the address is written without any "/" part.
    EXPECT_EQ(sdp_connection_add(&s->connections, "IN", "IP4", "1.2.3.4", 0, 0), 0);
    EXPECT_EQ(sdp_bandwidth_add(&s->bandwidths, "AS", 64), 0);
    sdp_time *t = nullptr;
    EXPECT_EQ(sdp_time_add(s, 0, 0, &t), 0);
    // Offsets may be split by several blanks or a tab and may carry units: this text becomes 0,
    // 90000 and 60.
    EXPECT_EQ(sdp_repeat_add(t, 604800, 3600, "0  25h\t1m"), 0);
    EXPECT_EQ(sdp_repeat_add(t, 1, 1, "7x"), 22);
    EXPECT_EQ(t->repeats.size(), 1u) << "a failed builder leaves the time as it was";
    EXPECT_EQ(sdp_zone_add(s, 5, "-1h"), 0);
    EXPECT_EQ(sdp_key_set(&s->key, "prompt", nullptr), 0);
    EXPECT_EQ(sdp_key_set(&s->key, "clear", "x"), 71);
    EXPECT_EQ(sdp_attribute_add(&s->attributes, "recvonly", nullptr), 0);
    sdp_media *m = nullptr;
    // A port count of 0 is refused. A count of 1 is accepted and left out of the written line,
    // giving "m=video 0".
    EXPECT_EQ(sdp_media_add(s, "video", 0, 0, "RTP/AVP", "96", &m), 22);
    EXPECT_EQ(sdp_media_add(s, "video", 0, 1, "RTP/AVP", " 96  97 ", &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->session, s);
    EXPECT_EQ(sdp_attribute_add(&m->attributes, "rtpmap", "96 H264/90000"), 0);
    char *out = sdp_session_to_str(s, nullptr);
    // The repeat offsets come out in seconds, but the zone offset stays "-1h" because it is kept
    // as text.
    EXPECT_STREQ(out,
                 "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=n\r\ni=i\r\nu=u\r\ne=a@b\r\np=1\r\nc=IN IP4 1.2.3.4\r\n"
                 "b=AS:64\r\nt=0 0\r\nr=604800 3600 0 90000 60\r\nz=5 -1h\r\nk=prompt\r\na=recvonly\r\n"
                 "m=video 0 RTP/AVP 96 97\r\na=rtpmap:96 H264/90000\r\n");
    free(out);

    // The attribute exists but belongs to the session's list, not to the one given, so the call
    // must refuse it.
    EXPECT_EQ(sdp_attribute_remove(&m->attributes, &s->attributes.front()), 22);
    EXPECT_EQ(sdp_attribute_remove(&s->attributes, &s->attributes.front()), 0);
    EXPECT_EQ(sdp_media_delete_field(m, 'x'), 22);
    EXPECT_EQ(sdp_media_delete_field(m, 'a'), 0);
    EXPECT_TRUE(m->attributes.empty());
    // Deleting works on a field that is already empty too: the session's only attribute was
    // removed above, yet 'a' gives 0. This also empties the lists that t and m point into, so
    // neither may be used afterwards.
    for (char c : std::string("abceikmopstuz")) EXPECT_EQ(sdp_session_delete_field(s, c), 0) << c;
    // The version line cannot be deleted, which is why "v=0" is all that remains in the output.
    EXPECT_EQ(sdp_session_delete_field(s, 'v'), 22);
    out = sdp_session_to_str(s, nullptr);
    EXPECT_STREQ(out, "v=0\r\n");
    free(out);
    int code = 0;
    EXPECT_EQ(sdp_session_to_str(nullptr, &code), nullptr);
    EXPECT_EQ(code, 22);
    sdp_session_free(nullptr);
}

}  // namespace
