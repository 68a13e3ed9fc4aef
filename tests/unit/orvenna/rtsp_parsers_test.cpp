// The RTSP server's small parsers: request line, CSeq, Session, URL, channel
// and track, Authorization, Transport, interleaved frames, log redaction.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base64.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"

namespace {

std::string B64(const std::string &s)
{
    std::string out(s.size() / 3 * 4 + 8, '\0');
    Base64Encode(reinterpret_cast<const unsigned char *>(s.data()), s.size(), out.data());
    return out.c_str();
}

sockaddr_in Peer(const char *ip)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

TEST(RtspRequestLine, MethodCodes)
{
    struct Case {
        const char *name;
        const char *request;
        int code;
    } cases[] = {
        {"describe", "DESCRIBE rtsp://h/ch0 RTSP/1.0\r\n", 0},
        {"announce", "ANNOUNCE rtsp://h/ch0 RTSP/1.0\r\n", 1},
        {"get_parameter", "GET_PARAMETER rtsp://h/ RTSP/1.0\r\n", 2},
        {"options", "OPTIONS rtsp://h/ch0 RTSP/1.0\r\n", 3},
        {"pause", "PAUSE * RTSP/1.0\r\n", 4},
        {"play", "PLAY rtsp://h/ch0 RTSP/1.0\r\n", 5},
        {"record", "RECORD x RTSP/1.0\r\n", 6},
        {"redirect", "REDIRECT x RTSP/1.0\r\n", 7},
        {"setup", "SETUP rtsp://h/ch0/trackID=0 RTSP/1.0\r\n", 8},
        {"set_parameter", "SET_PARAMETER x RTSP/1.0\r\n", 9},
        {"teardown", "TEARDOWN rtsp://h/ch0 RTSP/1.0\r\n", 10},
        {"leading blanks", "  OPTIONS * RTSP/1.0\r\n", 3},
        {"lower case", "options * RTSP/1.0\r\n", -1},
        {"unknown word", "FETCH * RTSP/1.0\r\n", -1},
        {"prefix only", "OPTION * RTSP/1.0\r\n", -1},
        {"no url", "OPTIONS", -1},
        {"empty", "", -1},
        {"over-long method", "OPTIONSOPTIONSOPTIONS x\r\n", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RtspValidateMethod(c.request), c.code) << c.name;
    }
}

TEST(RtspHeaders, CSeqAndSession)
{
    struct Case {
        const char *name;
        const char *request;
        int cseqResult;
        int cseq;
        int sessionResult;
        int session;
    } cases[] = {
        {"both", "PLAY x RTSP/1.0\r\nCSeq: 4\r\nSession: 123\r\n\r\n", 0, 4, 1, 123},
        {"no session", "OPTIONS x RTSP/1.0\r\nCSeq: 1\r\n\r\n", 0, 1, 0, 0},
        {"no cseq", "OPTIONS x RTSP/1.0\r\n\r\n", -1, 0, 0, 0},
        {"cseq not a number", "OPTIONS x RTSP/1.0\r\nCSeq: abc\r\n\r\n", -1, 0, 0, 0},
        {"cseq without blank", "OPTIONS x RTSP/1.0\r\nCSeq:7\r\n\r\n", 0, 7, 0, 0},
        {"cseq in lower case", "OPTIONS x RTSP/1.0\r\ncseq: 2\r\n\r\n", 0, 2, 0, 0},
        {"cseq named inside another header", "OPTIONS x RTSP/1.0\r\nUser-Agent: CSeq 9\r\nCSeq: 3\r\n\r\n", 0, 3, 0, 0},
        {"only inside another header", "OPTIONS x RTSP/1.0\r\nUser-Agent: CSeq 9\r\n\r\n", -1, 0, 0, 0},
        {"session in the body is none", "OPTIONS x RTSP/1.0\r\nCSeq: 1\r\n\r\nSession: 5\r\n", 0, 1, 0, 0},
        {"X-Session is not Session", "PLAY x RTSP/1.0\r\nCSeq: 1\r\nX-Session: 5\r\n\r\n", 0, 1, 0, 0},
        {"session with timeout", "PLAY x RTSP/1.0\r\nCSeq: 9\r\nSession: 77;timeout=60\r\n", 0, 9, 1, 77},
        {"session without number", "PLAY x RTSP/1.0\r\nCSeq: 9\r\nSession: abc\r\n", 0, 9, -1, 0},
    };
    for (const Case &c : cases) {
        int32_t cseq = 0;
        int32_t id = 0;
        EXPECT_EQ(RtspParseCSeq(c.request, &cseq), c.cseqResult) << c.name;
        if (c.cseqResult == 0) {
            EXPECT_EQ(cseq, c.cseq) << c.name;
        }
        EXPECT_EQ(RtspParseSessionHeader(c.request, &id), c.sessionResult) << c.name;
        if (c.sessionResult == 1) {
            EXPECT_EQ(id, c.session) << c.name;
        }
    }
}

TEST(RtspUrl, ParseUrlChannelAndTrack)
{
    struct Case {
        const char *name;
        const char *request;
        int result;
        const char *host;
        int port;
        const char *path;
        int channel;
        int track;
    } cases[] = {
        {"call service", "SETUP rtsp://127.0.0.1:554/ch1/trackID=0 RTSP/1.0\r\n", 0, "127.0.0.1", 554,
         "ch1/trackID=0", 1, 96},
        {"default port", "DESCRIBE rtsp://10.0.0.2/ch0 RTSP/1.0\r\n", 0, "10.0.0.2", 554, "ch0", 0, -1},
        {"other port", "DESCRIBE rtsp://cam:8554/ch0 RTSP/1.0\r\n", 0, "cam", 8554, "ch0", 0, -1},
        {"audio A-law", "SETUP rtsp://h/ch0/trackID=1 RTSP/1.0\r\n", 0, "h", 554, "ch0/trackID=1", 0, 8},
        {"audio AAC", "SETUP rtsp://h/ch0/trackID=2 RTSP/1.0\r\n", 0, "h", 554, "ch0/trackID=2", 0, 98},
        {"no path slash", "DESCRIBE rtsp://h RTSP/1.0\r\n", 1, "", 0, "", -1, -1},
        {"not rtsp", "DESCRIBE http://h/ch0 RTSP/1.0\r\n", 1, "", 0, "", 0, -1},
        {"no url word", "DESCRIBE", -1, "", 0, "", -1, -1},
        {"channel only as segment", "DESCRIBE rtsp://h/xch0y RTSP/1.0\r\n", 0, "h", 554, "xch0y", -1, -1},
        {"track other number", "SETUP rtsp://h/ch0/trackID=3 RTSP/1.0\r\n", 0, "h", 554, "ch0/trackID=3", 0, -1},
        {"query cut off", "SETUP rtsp://h/ch1?x=ch0/trackID=0 RTSP/1.0\r\n", 0, "h", 554, "ch1?x=ch0/trackID=0", 1,
         -1},
        {"host named like a channel", "DESCRIBE rtsp://ch0/live RTSP/1.0\r\n", 0, "ch0", 554, "live", -1, -1},
        // Headers never name the channel or the track.
        {"header holds ch0 and trackID=0",
         "SETUP rtsp://h/live RTSP/1.0\r\nAuthorization: Bearer ch0trackID=0\r\nX: /ch0/trackID=0\r\n", 0, "h", 554,
         "live", -1, -1},
    };
    for (const Case &c : cases) {
        char host[128] = "";
        char path[255] = "";
        int32_t port = 0;
        int r = ParseUrl(c.request, host, sizeof host, &port, path, sizeof path);
        EXPECT_EQ(r, c.result) << c.name;
        if (r == 0) {
            EXPECT_STREQ(host, c.host) << c.name;
            EXPECT_EQ(port, c.port) << c.name;
            EXPECT_STREQ(path, c.path) << c.name;
        }
        EXPECT_EQ(RtspUriChannel(c.request), c.channel) << c.name;
        EXPECT_EQ(RtspUriTrack(c.request), c.track) << c.name;
    }
}

TEST(RtspAuthorization, Parse)
{
    std::string hash = "$6$abcdefgh$" + std::string(86, 'x');  // 106 characters like a SHA-512 hash
    struct Case {
        std::string name;
        std::string header;
        bool loopback;
        int result;
        std::string user;
        std::string password;
    } cases[] = {
        {"basic", "Authorization: Basic " + B64("user:pass") + "\r\n", false, 0, "user", "pass"},
        {"basic from loopback", "Authorization: Basic " + B64("user:pass") + "\r\n", true, 0, "user", "pass"},
        {"password with colons", "Authorization: Basic " + B64("u:a:b:c") + "\r\n", false, 0, "u", "a:b:c"},
        {"bearer from loopback", "Authorization: Bearer " + hash + "\r\n", true, 0, "0", hash},
        {"bearer elsewhere is base64", "Authorization: Bearer " + hash + "\r\n", false, -13, "", ""},
        {"bearer elsewhere decoding to a pair", "Authorization: Bearer " + B64("user:pass") + "\r\n", false, 0,
         "user", "pass"},
        {"no header", "CSeq: 1\r\n", false, -13, "", ""},
        {"last line without CRLF", "Authorization: Basic " + B64("user:pass"), false, 0, "user", "pass"},
        {"header name in lower case", "authorization: Basic " + B64("user:pass") + "\r\n", false, 0, "user", "pass"},
        {"named inside another header", "X-Note: Authorization: Basic " + B64("user:pass") + "\r\n", false, -13, "",
         ""},
        {"lower-case scheme", "Authorization: basic " + B64("user:pass") + "\r\n", false, -13, "", ""},
        {"other scheme", "Authorization: Digest abc\r\n", false, -13, "", ""},
        {"over-long scheme", "Authorization: BasicBasicBasicBasicBasic abc\r\n", false, -13, "", ""},
        {"no token", "Authorization: Basic\r\n", false, -13, "", ""},
        {"blank token", "Authorization: Basic   \r\n", false, -13, "", ""},
        {"no colon", "Authorization: Basic " + B64("userpass") + "\r\n", false, -13, "", ""},
        {"empty user", "Authorization: Basic " + B64(":pass") + "\r\n", false, -13, "", ""},
        {"empty password", "Authorization: Basic " + B64("user:") + "\r\n", false, -13, "", ""},
        {"user of 79", "Authorization: Basic " + B64(std::string(79, 'u') + ":p") + "\r\n", false, 0,
         std::string(79, 'u'), "p"},
        {"user of 80", "Authorization: Basic " + B64(std::string(80, 'u') + ":p") + "\r\n", false, -13, "", ""},
        {"password of 80", "Authorization: Basic " + B64("u:" + std::string(80, 'p')) + "\r\n", false, -13, "", ""},
        {"token of 235", "Authorization: Bearer " + std::string(235, 'a') + "\r\n", true, 0, "0",
         std::string(235, 'a')},
        {"token of 236", "Authorization: Bearer " + std::string(236, 'a') + "\r\n", true, -13, "", ""},
    };
    for (const Case &c : cases) {
        std::string request = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n" + c.header;
        RtspAuth auth;
        EXPECT_EQ(RtspParseAuthorizationText(request.c_str(), c.loopback, &auth), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(auth.user, c.user) << c.name;
            EXPECT_EQ(auth.password, c.password) << c.name;
        }
    }
}

TEST(RtspAuthorization, CryptHashFields)
{
    struct Case {
        const char *field;
        bool real;
    } cases[] = {
        {"$6$saltsalt$Hq0wBZVe6Ygtj0SpVx2dY1l1FDqFD1bU4I3VN1cV4Zx.3x2f6xK8pUuQz6G9ps0gE0hLqfLNVrjVj3b7X4pS7/", true},
        {"$5$rounds=5000$salt$abcdefghijklmnop", true},
        {"$y$j9T$abcdefgh$ijklmnopqrstuvwxyz0123456789ABCDEFGH", true},
        {"abJnggxhB/yWI", true},  // DES
        {"!", false},
        {"*", false},
        {"", false},
        {"!$6$saltsalt$abcdefghijklmnopqrstuvwxyz", false},
        {"!!", false},
        {"$6$", false},
        {"$6$salt$", false},
        {"x", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RtspIsCryptHash(c.field), c.real) << c.field;
    }
}

TEST(RtspAuthorization, RootHashFromShadowFile)
{
    struct Case {
        const char *name;
        const char *content;
        int result;
        const char *hash;
    } cases[] = {
        {"root first", "root:$6$s$h:19000:0:99999:7:::\nuser:$6$t$u:19000::::::\n", 0, "$6$s$h"},
        {"root later, empty lines", "\n\nuser:x:1::::::\nroot:!:19000::::::\n", 0, "!"},
        {"no root", "user:x:1::::::\n", -1, ""},
        {"root without second field", "root\n", -1, ""},
        {"rootkit is not root", "rootkit:$6$a$b:1::::::\n", -1, ""},
    };
    for (const Case &c : cases) {
        char path[] = "/tmp/rtsp_shadow_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, c.content, strlen(c.content)), ssize_t(strlen(c.content)));
        close(fd);
        char hash[256] = "";
        EXPECT_EQ(RtspReadRootHash(path, hash, sizeof hash), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_STREQ(hash, c.hash) << c.name;
        }
        unlink(path);
    }
    char hash[256];
    EXPECT_EQ(RtspReadRootHash("/nonexistent/shadow", hash, sizeof hash), -1);
}

TEST(RtspLog, RequestRedaction)
{
    struct Case {
        const char *name;
        const char *request;
        const char *shown;
    } cases[] = {
        {"basic", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n",
         "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nAuthorization: <hidden>\r\n\r\n"},
        {"bearer, other case", "OPTIONS * RTSP/1.0\r\nauthorization: Bearer $6$x$y\r\nCSeq: 2\r\n",
         "OPTIONS * RTSP/1.0\r\nauthorization: <hidden>\r\nCSeq: 2\r\n"},
        {"no CRLF at end", "OPTIONS * RTSP/1.0\r\nAuthorization: Basic abc", "OPTIONS * RTSP/1.0\r\nAuthorization: <hidden>"},
        {"nothing to hide", "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n", "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n"},
        {"credentials in the URL", "DESCRIBE rtsp://admin:s3cret@10.0.0.2:554/ch0 RTSP/1.0\r\nCSeq: 1\r\n",
         "DESCRIBE rtsp://<hidden>@10.0.0.2:554/ch0 RTSP/1.0\r\nCSeq: 1\r\n"},
        {"a password holding '@' and '/'-free query", "SETUP rtsp://u:p@ss@h/ch0?x=1 RTSP/1.0\r\n",
         "SETUP rtsp://<hidden>@h/ch0?x=1 RTSP/1.0\r\n"},
        {"an '@' in the path only", "OPTIONS rtsp://h/ch0/a@b RTSP/1.0\r\n", "OPTIONS rtsp://h/ch0/a@b RTSP/1.0\r\n"},
    };
    for (const Case &c : cases) {
        char out[512];
        RtspRedactRequest(c.request, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.name;
    }
}

TEST(RtpTransportHeader, Parse)
{
    struct Case {
        const char *name;
        const char *transport;
        const char *peer;
        int result;
        int type;
        int rtp;
        int rtcp;
        const char *destination;
        int multicast;
    } cases[] = {
        {"call service", "RTP/AVP/UDP;unicast;client_port=5004-12345;address=10.0.0.7", "127.0.0.1", 0, 1, 5004,
         12345, "10.0.0.7", 0},
        {"destination", "RTP/AVP;unicast;destination=10.0.0.8;client_port=6000-6001", "127.0.0.1", 0, 1, 6000, 6001,
         "10.0.0.8", 0},
        {"plain udp to the peer", "RTP/AVP;unicast;client_port=6000-6001", "192.168.1.5", 0, 1, 6000, 6001,
         "192.168.1.5", 0},
        {"destination from a remote client ignored", "RTP/AVP;unicast;client_port=6000-6001;destination=10.9.9.9",
         "192.168.1.5", 0, 1, 6000, 6001, "192.168.1.5", 0},
        {"tcp", "RTP/AVP/TCP;interleaved=2-3", "192.168.1.5", 0, 2, 2, 3, "0.0.0.0", 0},
        {"tcp unicast", "RTP/AVP/TCP;unicast;interleaved=0-1", "192.168.1.5", 0, 2, 0, 1, "0.0.0.0", 0},
        {"multicast parses", "RTP/AVP/UDP;multicast;client_port=5000-5001", "192.168.1.5", 0, 1, 5000, 5001,
         "192.168.1.5", 1},
        {"udp without client_port", "RTP/AVP/UDP;unicast", "192.168.1.5", -4, 1, 0, 0, "0.0.0.0", 0},
        {"udp one port", "RTP/AVP/UDP;unicast;client_port=5000", "192.168.1.5", -4, 1, 0, 0, "0.0.0.0", 0},
        {"udp port out of range", "RTP/AVP/UDP;unicast;client_port=70000-70001", "192.168.1.5", -4, 1, 0, 0,
         "0.0.0.0", 0},
        {"tcp without interleaved", "RTP/AVP/TCP;unicast", "192.168.1.5", -4, 2, 0, 0, "0.0.0.0", 0},
        {"tcp channel out of range", "RTP/AVP/TCP;interleaved=300-301", "192.168.1.5", -4, 2, 0, 0, "0.0.0.0", 0},
        {"bad destination text", "RTP/AVP/UDP;unicast;client_port=5004-5005;address=10.0.0", "127.0.0.1", -4, 1,
         5004, 5005, "127.0.0.1", 0},
        {"other profile", "RTP/SAVP;unicast;client_port=5004-5005", "127.0.0.1", 0, 0, 0, 0, "0.0.0.0", 0},
        {"RTP/AVP with other lower", "RTP/AVP/SCTP;unicast", "127.0.0.1", 0, 0, 0, 0, "0.0.0.0", 0},
    };
    for (const Case &c : cases) {
        std::string request = std::string("SETUP rtsp://h/ch0/trackID=0 RTSP/1.0\r\nCSeq: 3\r\nTransport: ") +
                              c.transport + "\r\nX-After: client_port=1-2;destination=1.2.3.4\r\n\r\n";
        RtpTransport t{};
        sockaddr_in peer = Peer(c.peer);
        EXPECT_EQ(RtpParseTransport(&t, request.c_str(), &peer), c.result) << c.name;
        EXPECT_EQ(t.type, c.type) << c.name;
        if (c.result != 0) continue;
        EXPECT_EQ(t.clientRtpPort, c.rtp) << c.name;
        EXPECT_EQ(t.clientRtcpPort, c.rtcp) << c.name;
        char dest[16];
        inet_ntop(AF_INET, &t.destination, dest, sizeof dest);
        if (c.type == 1) {
            EXPECT_STREQ(dest, c.destination) << c.name;
        }
        EXPECT_EQ(t.multicast, c.multicast) << c.name;
    }
    RtpTransport t{};
    sockaddr_in peer = Peer("127.0.0.1");
    EXPECT_EQ(RtpParseTransport(&t, "SETUP x RTSP/1.0\r\nCSeq: 1\r\n\r\n", &peer), -4);
}

TEST(RtspInterleaved, FrameSize)
{
    const uint8_t rtcp[] = {'$', 1, 0x00, 0x20};
    const uint8_t big[] = {'$', 1, 0xff, 0xff};
    EXPECT_EQ(RtspInterleavedFrameSize(rtcp, 4), 36);
    EXPECT_EQ(RtspInterleavedFrameSize(big, 4), 65539);
    EXPECT_EQ(RtspInterleavedFrameSize(rtcp, 3), 0);
}

TEST(RtspStatus, TextsAndStateNames)
{
    struct Case {
        int code;
        const char *text;
    } cases[] = {{100, "Continue"},        {200, "OK"},
                 {401, "Unauthorized"},    {454, "Session Not Found"},
                 {455, "Method Not Valid In This State"},
                 {461, "Unsupported transport"},
                 {501, "Not Implemented"}, {911, "Extended Error:"},
                 {999, nullptr},           {-1, nullptr}};
    for (const Case &c : cases) {
        const char *t = RtspStatusText(c.code);
        if (c.text == nullptr) {
            EXPECT_EQ(t, nullptr) << c.code;
        } else {
            EXPECT_STREQ(t, c.text) << c.code;
        }
    }
    EXPECT_STREQ(RtspStateName(0), "INIT");
    EXPECT_STREQ(RtspStateName(2), "PLAYING");
    EXPECT_STREQ(RtspStateName(3), "UNKNOWN");
    char line[64];
    RtspStatusLine(line, sizeof line, 455, 7);
    EXPECT_STREQ(line, "RTSP/1.0 455 Method Not Valid In This State\r\nCSeq: 7\r\n");
}

}  // namespace
