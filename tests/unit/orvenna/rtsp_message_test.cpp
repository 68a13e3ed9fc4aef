// The RTSP message layer: where a message ends, header lines located by name,
// each header's value parsed and formatted back, request-URI paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "rtsp_header_cases.h"
#include "rtspmessage.h"

namespace {

// format(parse(value)) for each header the layer reads; nullopt when refused.
std::optional<std::string> RoundTrip(const std::string &header, std::string_view value)
{
    char buf[512];
    int n = -1;
    if (header == "CSeq") {
        if (auto v = RtspParseCSeqValue(value)) n = RtspFormatCSeq(buf, sizeof buf, *v);
    } else if (header == "Session") {
        if (auto v = RtspParseSessionValue(value)) n = RtspFormatSession(buf, sizeof buf, *v);
    } else if (header == "Content-Length") {
        if (auto v = RtspParseContentLengthValue(value)) n = RtspFormatContentLength(buf, sizeof buf, *v);
    } else if (header == "Date") {
        if (auto v = RtspParseDateValue(value)) n = RtspFormatDate(buf, sizeof buf, *v);
    } else if (header == "Authorization") {
        if (auto v = RtspParseAuthorizationValue(value)) n = RtspFormatAuthorization(buf, sizeof buf, *v);
    }
    if (n < 0) return std::nullopt;
    return std::string(buf, size_t(n));
}

TEST(RtspMessageHeaders, LocateParseFormatBothWays)
{
    for (const RtspHeaderCase &c : RtspHeaderCases()) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> v = RtspFindHeader(c.message, c.header);
        ASSERT_EQ(v.has_value(), c.found);
        if (!c.found) continue;
        EXPECT_EQ(std::string(*v), c.value);
        if (c.formatted == "-") continue;
        std::optional<std::string> line = RoundTrip(c.header, *v);
        EXPECT_EQ(line.value_or(""), c.formatted);
        if (!line) continue;
        // The other way: the formatted line, located and parsed, formats the same.
        std::string again = "OPTIONS * RTSP/1.0\r\n" + *line + "\r\n";
        std::optional<std::string_view> v2 = RtspFindHeader(again, c.header);
        ASSERT_TRUE(v2.has_value());
        EXPECT_EQ(RoundTrip(c.header, *v2).value_or("?"), *line);
    }
}

// PANEL_WRITE_SEEDS=fuzz/corpus/rtsp_headers writes the table's messages as
// the header fuzzer's seeds.
TEST(RtspMessageHeaders, SeedsForTheFuzzer)
{
    const char *dir = getenv("PANEL_WRITE_SEEDS");
    if (dir == nullptr) GTEST_SKIP() << "PANEL_WRITE_SEEDS not set";
    int i = 0;
    for (const RtspHeaderCase &c : RtspHeaderCases()) {
        std::ofstream(std::string(dir) + "/row" + std::to_string(i++), std::ios::binary) << c.message;
    }
}

TEST(RtspMessageFraming, WhereAMessageEnds)
{
    const std::string opt = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    struct Case {
        const char *name;
        std::string data;
        int32_t length;
    } cases[] = {
        {"one request", opt, int32_t(opt.size())},
        {"two pipelined: the first", opt + opt, int32_t(opt.size())},
        {"cut before the empty line", opt.substr(0, opt.size() - 2), 0},
        {"cut in the request line", "OPTIONS * RT", 0},
        {"LF only", "OPTIONS * RTSP/1.0\nCSeq: 1\n\n", 28},
        {"body announced and there", "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4\r\n\r\nabcdX", 51},
        {"body announced, not all there", "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4\r\n\r\nab", 0},
        {"unreadable Content-Length", "SET_PARAMETER * RTSP/1.0\r\nContent-Length: x\r\n\r\n", -1},
        {"body beyond the limit", "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 5000\r\n\r\n", -1},
        {"head beyond the limit, no end", "OPTIONS * RTSP/1.0\r\nX: " + std::string(4100, 'x'), -1},
        {"empty", "", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RtspMessageLength(c.data), c.length) << c.name;
    }
}

TEST(RtspMessageUri, PathsAndHiddenUserInformation)
{
    struct Case {
        const char *uri;
        const char *path;
        const char *shown;
    } cases[] = {
        {"rtsp://10.0.0.2/ch0", "ch0", "rtsp://10.0.0.2/ch0"},
        {"rtsp://10.0.0.2:8554/ch0/trackID=0", "ch0/trackID=0", "rtsp://10.0.0.2:8554/ch0/trackID=0"},
        {"rtsp://10.0.0.2/ch0?token=abc", "ch0", "rtsp://10.0.0.2/ch0?token=abc"},
        {"rtsp://10.0.0.2/ch0/trackID=0?token=abc", "ch0/trackID=0", "rtsp://10.0.0.2/ch0/trackID=0?token=abc"},
        {"RTSP://h/ch1/", "ch1/", "RTSP://h/ch1/"},
        {"rtsp://user:pass@h:554/ch0", "ch0", "rtsp://<hidden>@h:554/ch0"},
        {"rtsp://h", "", "rtsp://h"},
        {"/ch0?x", "ch0", "/ch0?x"},
        {"*", "*", "*"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(std::string(RtspUriPathOf(c.uri)), c.path) << c.uri;
        EXPECT_EQ(RtspUriWithoutUserInfo(c.uri), c.shown) << c.uri;
    }
}

}  // namespace
