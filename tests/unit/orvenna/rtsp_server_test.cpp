// The RTSP server's request handling and state table on one client, and the
// pass over real loopback connections (accept limit, refusals, write side).
#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "loopback.h"
#include "stderr_capture.h"
#include "parse_cla.h"
#include "netutils.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"

namespace {

const char kAuth[] = "Authorization: Basic dXNlcjpwYXNz\r\n";  // user:pass

// Two H.264 streams published, as the program does before serving: ch0 and ch1 exist.
struct StreamTableEnv : ::testing::Environment {
    void SetUp() override
    {
        static StreamEntry table[] = {{PAYLOAD_H264, 0, 640, 360, 0, 0, 0}, {PAYLOAD_H264, 0, 640, 360, 0, 1, 0}};
        gStreamTable.entries = table;
        gStreamTable.count = 2;
        PublishStreamTable();
    }
};
const auto *gEnv = ::testing::AddGlobalTestEnvironment(new StreamTableEnv);

// A connected loopback pair: the server end belongs to the client record.
struct Conn {
    int server = -1;
    int peer = -1;
    Conn()
    {
        LoopbackTcpPair(&server, &peer);
    }
    ~Conn() { close(peer); }
};

// A client whose credentials user:pass already passed once (the check itself
// needs the device's shadow database; the integration tests cover it).
struct Client {
    Conn conn;
    RtspClient *c;
    Client()
    {
        c = RtspClientNew(conn.server);
        strcpy(c->cachedUser, "user");
        strcpy(c->cachedPassword, "pass");
    }
    ~Client()
    {
        RtspCloseRtpSessions(c);
        RtspClientFree(c);
    }
    // Handles one received message; returns the reply text queued for it.
    std::string Send(const std::string &msg, RtspAfter *after = nullptr)
    {
        size_t n = std::min(msg.size(), size_t(kRtspBufSize - 1));
        memcpy(c->inBuf, msg.data(), n);
        c->inBuf[n] = '\0';
        c->inLen = int32_t(n);
        RtspAfter a = RtspHandleInput(c);
        if (after) *after = a;
        std::string out(c->outBuf, size_t(c->outLen));
        memset(c->outBuf, 0, sizeof c->outBuf);
        c->outLen = 0;
        return out;
    }
};

std::string Req(const std::string &method, const std::string &url, int cseq, const std::string &extra = "",
                bool auth = true)
{
    std::string r = method + " " + url + " RTSP/1.0\r\n";
    if (cseq >= 0) r += "CSeq: " + std::to_string(cseq) + "\r\n";
    r += extra;
    if (auth) r += kAuth;
    return r + "\r\n";
}

int Status(const std::string &reply)
{
    int code = 0;
    sscanf(reply.c_str(), "RTSP/1.0 %d", &code);
    return code;
}

int SessionOf(const std::string &reply)
{
    int id = -1;
    const char *p = strstr(reply.c_str(), "Session: ");
    if (p) sscanf(p, "Session: %d", &id);
    return id;
}

const char kUdp[] = "Transport: RTP/AVP/UDP;unicast;client_port=5004-5005\r\n";
const char kUrl[] = "rtsp://127.0.0.1:554/ch1/trackID=0";

TEST(RtspRequests, StateTable)
{
    // Each case runs on a fresh client after the given preparation.
    enum Prep { NONE, SETUP_DONE, PLAYING };
    struct Case {
        const char *name;
        Prep prep;
        std::string request;  // "%S" is replaced by the client's session id
        int status;           // 0: no reply
        RtspAfter after;
        int cseq;             // CSeq the reply carries
    } cases[] = {
        {"options", NONE, Req("OPTIONS", kUrl, 1), 200, RTSP_KEEP, 1},
        {"play before setup", NONE, Req("PLAY", kUrl, 2, "Session: 1\r\n"), 455, RTSP_KEEP, 2},
        {"play without session", SETUP_DONE, Req("PLAY", kUrl, 5), 400, RTSP_KEEP, 5},
        {"play with a wrong session", SETUP_DONE, Req("PLAY", kUrl, 5, "Session: 999999\r\n"), 454, RTSP_KEEP, 5},
        {"play", SETUP_DONE, Req("PLAY", kUrl, 5, "Session: %S\r\n"), 200, RTSP_KEEP, 5},
        {"teardown wrong session", PLAYING, Req("TEARDOWN", kUrl, 6, "Session: 999999\r\n"), 454, RTSP_KEEP, 6},
        {"teardown without session", PLAYING, Req("TEARDOWN", kUrl, 6), 400, RTSP_KEEP, 6},
        {"teardown", PLAYING, Req("TEARDOWN", kUrl, 6, "Session: %S\r\n"), 200, RTSP_CLOSE_AFTER_WRITE, 6},
        {"setup with another session id", SETUP_DONE,
         Req("SETUP", "rtsp://h/ch1/trackID=1", 7, std::string(kUdp) + "Session: 999999\r\n"), 454, RTSP_KEEP, 7},
        {"unknown method keeps the previous CSeq", SETUP_DONE, Req("FETCH", kUrl, 9), 400, RTSP_KEEP, 4},
        {"unknown method on a fresh connection", NONE, Req("FETCH", kUrl, 9), 400, RTSP_KEEP, 0},
        {"no CSeq closes without reply", NONE, Req("OPTIONS", kUrl, -1), 0, RTSP_CLOSE, 0},
        {"CSeq not a number", NONE, "OPTIONS * RTSP/1.0\r\nCSeq: x\r\n\r\n", 0, RTSP_CLOSE, 0},
        {"setup naming no track", NONE, Req("SETUP", "rtsp://h/ch0/stream", 3, kUdp), 501, RTSP_KEEP, 3},
        {"video setup without channel", NONE, Req("SETUP", "rtsp://h/live/trackID=0", 3, kUdp), 400, RTSP_KEEP, 3},
        {"track named only in a header", NONE,
         Req("SETUP", "rtsp://h/ch0", 3, std::string(kUdp) + "X-Note: trackID=0\r\n"), 501, RTSP_KEEP, 3},
        {"multicast", NONE,
         Req("SETUP", kUrl, 3, "Transport: RTP/AVP/UDP;multicast;client_port=5000-5001\r\n"), 501, RTSP_KEEP, 3},
        {"udp without client_port", NONE, Req("SETUP", kUrl, 3, "Transport: RTP/AVP/UDP;unicast\r\n"), 400,
         RTSP_KEEP, 3},
        {"no transport", NONE, Req("SETUP", kUrl, 3), 400, RTSP_KEEP, 3},
        {"unknown lower transport", NONE, Req("SETUP", kUrl, 3, "Transport: RTP/AVP/SCTP\r\n"), 500, RTSP_KEEP, 3},
        {"describe not rtsp", NONE, Req("DESCRIBE", "http://h/ch0", 2), 400, RTSP_KEEP, 2},
        {"describe without channel", NONE, Req("DESCRIBE", "rtsp://h/live", 2), 400, RTSP_KEEP, 2},
        {"announce", NONE, Req("ANNOUNCE", kUrl, 8), 455, RTSP_KEEP, 8},
        {"pause while playing", PLAYING, Req("PAUSE", kUrl, 8, "Session: %S\r\n"), 455, RTSP_KEEP, 8},
        {"get_parameter", PLAYING, Req("GET_PARAMETER", kUrl, 8, "Session: %S\r\n"), 455, RTSP_KEEP, 8},
        {"set_parameter", SETUP_DONE, Req("SET_PARAMETER", kUrl, 8), 455, RTSP_KEEP, 8},
        {"record", NONE, Req("RECORD", kUrl, 8), 455, RTSP_KEEP, 8},
        {"redirect", NONE, Req("REDIRECT", kUrl, 8), 455, RTSP_KEEP, 8},
        {"no credentials", NONE, Req("OPTIONS", kUrl, 1, "", false), 401, RTSP_KEEP, 1},
        {"two requests in one read: the first counts", NONE, Req("OPTIONS", kUrl, 1) + Req("ANNOUNCE", kUrl, 2), 200,
         RTSP_KEEP, 1},
        {"interleaved frame: no reply", PLAYING, std::string("$\x01\x00\x04" "abcd", 8), 0, RTSP_KEEP, 0},
        {"interleaved frame then a request", PLAYING, std::string("$\x01\x00\x02" "ab", 6) + Req("OPTIONS", kUrl, 9),
         200, RTSP_KEEP, 9},
    };
    for (const Case &c : cases) {
        Client cl;
        if (c.prep != NONE) {
            ASSERT_EQ(Status(cl.Send(Req("SETUP", kUrl, 4, kUdp))), 200) << c.name;
        }
        if (c.prep == PLAYING) {
            std::string play = Req("PLAY", kUrl, 4, "Session: " + std::to_string(cl.c->sessionId) + "\r\n");
            ASSERT_EQ(Status(cl.Send(play)), 200) << c.name;
        }
        std::string req = c.request;
        size_t at = req.find("%S");
        if (at != std::string::npos) req.replace(at, 2, std::to_string(cl.c->sessionId));
        RtspAfter after;
        std::string reply = cl.Send(req, &after);
        EXPECT_EQ(Status(reply), c.status) << c.name << "\n" << reply;
        EXPECT_EQ(after, c.after) << c.name;
        if (c.status != 0) {
            EXPECT_NE(reply.find("\r\nCSeq: " + std::to_string(c.cseq) + "\r\n"), std::string::npos)
                << c.name << "\n" << reply;
            EXPECT_EQ(reply.substr(reply.size() - 4), "\r\n\r\n") << c.name;
        }
        if (c.status == 401) {
            EXPECT_NE(reply.find("WWW-Authenticate: Basic realm=\"Access to orvenna\", charset=\"UTF-8\"\r\n"),
                      std::string::npos);
        }
    }
}

TEST(RtspRequests, RepliesOfTheDialogue)
{
    Client cl;
    cl.c->channel = 0;
    std::string r = cl.Send(Req("OPTIONS", kUrl, 1, "Date: Mon, 21 Dec 2026 10:00:00 GMT\r\n"));
    EXPECT_EQ(r,
              "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS,DESCRIBE,SETUP,PLAY,PAUSE,TEARDOWN\r\n"
              "Date: Mon, 21 Dec 2026 10:00:00 GMT\r\n\r\n");

    r = cl.Send(Req("DESCRIBE", "rtsp://127.0.0.1:554/ch1", 2, "Accept: application/sdp\r\n"));
    EXPECT_EQ(Status(r), 200);
    EXPECT_EQ(cl.c->channel, 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r, m, std::regex("Content-Base: rtsp://127\\.0\\.0\\.1:([0-9]+)/ch1/\r\n")))
        << "a port other than 554 is named\n" << r;
    ASSERT_TRUE(std::regex_search(r, m, std::regex("Content-Length: ([0-9]+)\r\n\r\n")));
    EXPECT_EQ(size_t(std::stoi(m[1])), r.size() - size_t(m.position(0) + m.length(0)));
    EXPECT_NE(r.find("Content-Type: application/sdp\r\n"), std::string::npos);

    // The call service's SETUP: RTP to the SIP peer given by address=.
    r = cl.Send(Req("SETUP", kUrl, 3, "Transport: RTP/AVP/UDP;unicast;client_port=40000-12345;address=10.0.0.7\r\n"));
    ASSERT_EQ(Status(r), 200) << r;
    int session = SessionOf(r);
    EXPECT_EQ(session, cl.c->sessionId);
    EXPECT_GE(session, 1);
    EXPECT_LE(session, 214747);
    ASSERT_TRUE(std::regex_search(
        r, m,
        std::regex("Transport: RTP/AVP/UDP;unicast;server_port=([0-9]+)-([0-9]+);client_port=40000-12345;"
                   "SSRC=[0-9A-F]{8};destination=10\\.0\\.0\\.7\r\n")))
        << r;
    int sp = std::stoi(m[1]);
    EXPECT_EQ(sp % 2, 0);
    EXPECT_EQ(std::stoi(m[2]), sp + 1);
    EXPECT_EQ(TaskListCount(), 1);

    // A second track over TCP on the same session (the audio loop sends).
    gAudioBeingSent.store(true);
    r = cl.Send(Req("SETUP", "rtsp://127.0.0.1:554/ch1/trackID=1", 4,
                    "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nSession: " + std::to_string(session) + "\r\n"));
    ASSERT_EQ(Status(r), 200) << r;
    EXPECT_TRUE(std::regex_search(r, std::regex("\r\nTransport: RTP/AVP/TCP;interleaved=2-3;SSRC=[0-9A-F]{8}\r\n")));
    EXPECT_EQ(r.find("server_port"), std::string::npos);
    EXPECT_EQ(SessionOf(r), session);

    r = cl.Send(Req("PLAY", kUrl, 5, "Session: " + std::to_string(session) + "\r\n"));
    EXPECT_EQ(r, "RTSP/1.0 200 OK\r\nCSeq: 5\r\nSession: " + std::to_string(session) + "\r\n\r\n");
    for (RtpSession *s = cl.c->rtpSessions; s; s = s->next) EXPECT_EQ(s->held.load(), 0);
    gAudioBeingSent.store(false);

    RtspAfter after;
    r = cl.Send(Req("TEARDOWN", kUrl, 6, "Session: " + std::to_string(session) + "\r\n"), &after);
    EXPECT_EQ(Status(r), 200);
    EXPECT_EQ(after, RTSP_CLOSE_AFTER_WRITE);
    EXPECT_EQ(TaskListCount(), 0);
    EXPECT_EQ(cl.c->rtpSessions, nullptr);
}

TEST(RtspRequests, DestinationOnlyForTheLocalCallService)
{
    // A client on another address gets RTP at its own address.
    Client cl;
    inet_pton(AF_INET, "192.168.7.9", &cl.c->peer.sin_addr);
    strcpy(cl.c->peerText, "192.168.7.9");
    std::string r = cl.Send(Req("SETUP", kUrl, 3, "Transport: RTP/AVP;unicast;destination=10.0.0.7;client_port=6000-6001\r\n"));
    ASSERT_EQ(Status(r), 200) << r;
    EXPECT_NE(r.find(";destination=192.168.7.9\r\n"), std::string::npos) << r;
}

TEST(RtspRequests, AuthorizationFailuresCloseOnTheSixth)
{
    Client cl;
    for (int i = 1; i <= 6; i++) {
        RtspAfter after;
        std::string r = cl.Send(Req("OPTIONS", kUrl, i, "Authorization: Basic Zm9vOmJhcg==\r\n", false), &after);
        EXPECT_EQ(Status(r), 401) << i;
        EXPECT_EQ(after, i < 6 ? RTSP_KEEP : RTSP_CLOSE_AFTER_WRITE) << i;
        if (i == 5) {
            // A good request in between does not reset the count.
            EXPECT_EQ(Status(cl.Send(Req("OPTIONS", kUrl, 50))), 200);
        }
    }
}

TEST(RtspRequests, InterleavedFramesInPieces)
{
    Client cl;
    RtspAfter after;
    // A frame longer than the buffer arrives over several reads: all skipped,
    // then the next request is answered.
    std::string head("$\x01\x27\x10", 4);  // 10000 bytes follow
    EXPECT_EQ(cl.Send(head + std::string(4000, 'x'), &after), "");
    EXPECT_EQ(cl.c->interleavedSkip, 6000);
    EXPECT_EQ(cl.Send(std::string(4000, 'y')), "");
    std::string r = cl.Send(std::string(2000, 'z') + Req("OPTIONS", kUrl, 11));
    EXPECT_EQ(Status(r), 200);
    EXPECT_EQ(cl.c->interleavedSkip, 0);
    // A frame header cut by the read is completed by the next one.
    EXPECT_EQ(cl.Send(std::string("$\x01", 2), &after), "");
    EXPECT_EQ(after, RTSP_KEEP);
    r = cl.Send(std::string("\x00\x04" "abcd", 6) + Req("OPTIONS", kUrl, 12));
    EXPECT_EQ(Status(r), 200);
    EXPECT_NE(r.find("\r\nCSeq: 12\r\n"), std::string::npos) << r;
    EXPECT_EQ(cl.c->interleavedHeadLen, 0);
}

// The pass over real connections on an ephemeral port.
struct Server : ::testing::Test {
    int listenFd = -1;
    int port = 0;
    void SetUp() override
    {
        listenFd = TcpListen(0);
        ASSERT_GE(listenFd, 0);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(listenFd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    void TearDown() override
    {
        RtspCloseAllClients();
        close(listenFd);
    }
    int Connect()
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        return fd;
    }
    // Runs passes until fd has data or is closed; what it read ("" on close).
    std::string Await(int fd)
    {
        for (int i = 0; i < 100; i++) {
            HandleRtspSession(listenFd);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                char buf[4096];
                ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                return n > 0 ? std::string(buf, size_t(n)) : std::string();
            }
        }
        ADD_FAILURE() << "no answer";
        return "?";
    }
};

TEST_F(Server, ElevenClientsAtMostAndRefusalsOverTheWire)
{
    std::vector<int> fds;
    for (int i = 0; i < 11; i++) {
        fds.push_back(Connect());
        HandleRtspSession(listenFd);
    }
    EXPECT_EQ(RtspClientCount(), 11);
    int twelfth = Connect();
    EXPECT_EQ(Await(twelfth), "RTSP/1.0 503 Service Unavailable\r\nCSeq: 0\r\n\r\n")
        << "the twelfth connection is refused at once";
    EXPECT_EQ(RtspClientCount(), 11);

    // The eleventh is served: six refused requests, the sixth closes it.
    int eleventh = fds.back();
    for (int i = 1; i <= 6; i++) {
        std::string req = Req("OPTIONS", kUrl, i, "", false);
        ASSERT_EQ(send(eleventh, req.data(), req.size(), 0), ssize_t(req.size()));
        EXPECT_EQ(Status(Await(eleventh)), 401) << i;
    }
    EXPECT_EQ(Await(eleventh), "") << "closed after the sixth 401";
    EXPECT_EQ(RtspClientCount(), 10);

    // A client that goes away is dropped by the next pass.
    close(fds[0]);
    HandleRtspSession(listenFd);
    EXPECT_EQ(RtspClientCount(), 9);
    for (size_t i = 1; i < fds.size(); i++) close(fds[i]);
    close(twelfth);
}

TEST_F(Server, CloseAllClientsEndsEveryConnection)
{
    int fd = Connect();
    HandleRtspSession(listenFd);
    ASSERT_EQ(RtspClientCount(), 1);
    RtspCloseAllClients();
    EXPECT_EQ(RtspClientCount(), 0);
    EXPECT_EQ(Await(fd), "");
    close(fd);
}


// ---------------------------------------------------------------- hostile clients

// All replies in a text, status codes and CSeqs in order.
std::vector<std::pair<int, int>> Replies(const std::string &text)
{
    std::vector<std::pair<int, int>> v;
    std::regex re("RTSP/1.0 ([0-9]+) [^\r]*\r\nCSeq: ([0-9]+)\r\n");
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
        v.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
    }
    return v;
}

TEST(RtspPipelining, EveryRequestAnsweredInOrderAndSplitOnesWait)
{
    using R = std::vector<std::pair<int, int>>;
    const std::string o1 = Req("OPTIONS", kUrl, 1), o2 = Req("OPTIONS", kUrl, 2);
    const std::string rtcp("$\x01\x00\x04rtcp", 8);
    struct Case {
        const char *name;
        std::vector<std::string> reads;  // what each read brings
        R replies;                       // all replies, over all reads
    } cases[] = {
        {"two OPTIONS in one read", {o1 + o2}, {{200, 1}, {200, 2}}},
        {"a request split in the request line", {o1.substr(0, 10), o1.substr(10)}, {{200, 1}}},
        {"split before the empty line, then the next one", {o1.substr(0, o1.size() - 2), "\r\n" + o2}, {{200, 1}, {200, 2}}},
        {"split in three", {o1.substr(0, 5), o1.substr(5, 20), o1.substr(25)}, {{200, 1}}},
        {"interleaved frame between two requests", {o1 + rtcp + o2}, {{200, 1}, {200, 2}}},
        {"request with a body, then another", {Req("SET_PARAMETER", kUrl, 3, "Content-Length: 5\r\n") + "a: b\n" + o2},
         {{455, 3}, {200, 2}}},
        {"lower-case and blank-free CSeq", {"OPTIONS * RTSP/1.0\r\ncseq: 4\r\n" + std::string(kAuth) + "\r\n"},
         {{200, 4}}},
        {"CSeq named in a User-Agent value", {"OPTIONS * RTSP/1.0\r\nUser-Agent: CSeq 9\r\nCSeq:5\r\n" +
                                              std::string(kAuth) + "\r\n"},
         {{200, 5}}},
        {"blank lines between requests", {o1 + "\r\n\r\n" + o2}, {{200, 1}, {200, 2}}},
    };
    for (const Case &c : cases) {
        Client cl;
        std::string all;
        for (const std::string &r : c.reads) all += cl.Send(r);
        EXPECT_EQ(Replies(all), c.replies) << c.name << "\n" << all;
    }

    // PAUSE and TEARDOWN in one read (rtspsrc at its end): both answered, then the close.
    Client cl;
    int session = SessionOf(cl.Send(Req("SETUP", kUrl, 1, kUdp)));
    std::string ss = "Session: " + std::to_string(session) + "\r\n";
    cl.Send(Req("PLAY", kUrl, 2, ss));
    RtspAfter after;
    std::string r = cl.Send(Req("PAUSE", kUrl, 3, ss) + Req("TEARDOWN", kUrl, 4, ss), &after);
    EXPECT_EQ(Replies(r), (R{{455, 3}, {200, 4}})) << r;
    EXPECT_EQ(after, RTSP_CLOSE_AFTER_WRITE);

    // A head that never ends within the buffer: 400 and the close.
    Client big;
    r = big.Send("OPTIONS * RTSP/1.0\r\nX: " + std::string(3000, 'x'));
    EXPECT_EQ(r, "");
    r = big.Send(std::string(1100, 'x'), &after);
    EXPECT_EQ(Status(r), 400);
    EXPECT_EQ(after, RTSP_CLOSE_AFTER_WRITE);
}

TEST(RtspQuery, PathDecidesChannelAndTrack)
{
    Client cl;
    std::string r = cl.Send(Req("DESCRIBE", "rtsp://127.0.0.1:554/ch0?token=abc", 1));
    EXPECT_EQ(Status(r), 200);
    EXPECT_TRUE(std::regex_search(r, std::regex("Content-Base: rtsp://127\\.0\\.0\\.1:[0-9]+/ch0/\r\n"))) << r;
    r = cl.Send(Req("SETUP", "rtsp://127.0.0.1:554/ch0/trackID=0?token=abc", 2, kUdp));
    EXPECT_EQ(Status(r), 200) << r;
    EXPECT_EQ(cl.c->channel, 0);
}

TEST(RtspTracks, WhatIsNotThereIsNotFound)
{
    struct Case {
        const char *name;
        std::string request;
        bool audioSent;
        uint8_t aac;
        int status;
    } cases[] = {
        {"A-law track while no audio is sent", Req("SETUP", "rtsp://h/ch0/trackID=1", 1, kUdp), false, 0, 404},
        {"A-law track while A-law is sent", Req("SETUP", "rtsp://h/ch0/trackID=1", 1, kUdp), true, 0, 200},
        {"AAC track in A-law mode", Req("SETUP", "rtsp://h/ch0/trackID=2", 1, kUdp), true, 0, 404},
        {"A-law track in AAC mode", Req("SETUP", "rtsp://h/ch0/trackID=1", 1, kUdp), true, 1, 404},
        {"AAC track in AAC mode", Req("SETUP", "rtsp://h/ch0/trackID=2", 1, kUdp), true, 1, 200},
    };
    for (const Case &c : cases) {
        gAudioBeingSent.store(c.audioSent);
        isAacMode.store(c.aac);
        Client cl;
        EXPECT_EQ(Status(cl.Send(c.request)), c.status) << c.name;
        EXPECT_EQ(cl.c->rtpSessions != nullptr, c.status == 200) << c.name;
    }
    gAudioBeingSent.store(false);
    isAacMode.store(0);

    // The description offers the audio track only while audio is sent.
    for (bool sent : {false, true}) {
        gAudioBeingSent.store(sent);
        Client cl;
        std::string r = cl.Send(Req("DESCRIBE", "rtsp://127.0.0.1:554/ch0", 1));
        EXPECT_EQ(r.find("m=audio") != std::string::npos, sent) << r;
        EXPECT_NE(r.find("m=video 0 RTP/AVP 96"), std::string::npos);
    }
    gAudioBeingSent.store(false);
}

TEST(RtspTracks, ChannelWithoutAStream)
{
    // One H.264 stream only: ch1 has nothing behind it.
    static StreamEntry one[] = {{PAYLOAD_H264, 0, 640, 360, 0, 0, 0}, {PAYLOAD_JPEG, 0, 640, 360, 0, 1, 0}};
    StreamTable saved = gStreamTable;
    gStreamTable.entries = one;
    gStreamTable.count = 2;
    PublishStreamTable();
    {
        Client cl;
        EXPECT_EQ(Status(cl.Send(Req("DESCRIBE", "rtsp://127.0.0.1:554/ch1", 1))), 404);
        EXPECT_EQ(Status(cl.Send(Req("SETUP", "rtsp://127.0.0.1:554/ch1/trackID=0", 2, kUdp))), 404);
        EXPECT_EQ(Status(cl.Send(Req("DESCRIBE", "rtsp://127.0.0.1:554/ch0", 3))), 200);
    }
    gStreamTable = saved;
    PublishStreamTable();
}

TEST(RtspTracks, OneCopyPerTrackAndAtMostTheChannelsTracks)
{
    Client cl;
    int session = SessionOf(cl.Send(Req("SETUP", kUrl, 1, kUdp)));
    ASSERT_GT(session, 0);
    std::string ss = "Session: " + std::to_string(session) + "\r\n";
    int fds = 0;
    for (int i = 2; i < 200; i++) {
        std::string r = cl.Send(Req("SETUP", kUrl, i, std::string(kUdp) + ss));
        ASSERT_EQ(Status(r), 200) << r;
        EXPECT_EQ(SessionOf(r), session);
    }
    for (RtpSession *s = cl.c->rtpSessions; s; s = s->next) fds++;
    EXPECT_EQ(fds, 1) << "the same track again reuses the one set up";
    EXPECT_EQ(TaskListCount(), 1);
    // The same track without the session header, then other channels' video: the limit.
    EXPECT_EQ(Status(cl.Send(Req("SETUP", "rtsp://h/ch0/trackID=0", 300, std::string(kUdp) + ss))), 200);
    EXPECT_EQ(Status(cl.Send(Req("SETUP", kUrl, 301, std::string(kUdp) + ss))), 200);
    gAudioBeingSent.store(true);
    EXPECT_EQ(Status(cl.Send(Req("SETUP", "rtsp://h/ch1/trackID=1", 302, std::string(kUdp) + ss))), 453);
    gAudioBeingSent.store(false);
    EXPECT_EQ(TaskListCount(), 2);
    // A refused SETUP keeps nothing: a bad transport after a good track.
    EXPECT_EQ(Status(cl.Send(Req("SETUP", "rtsp://h/ch0/trackID=0", 303, "Transport: RTP/AVP/UDP;unicast\r\n" + ss))),
              200) << "the track exists: reused before the transport is read";
}

TEST(RtspGuesses, AnAddressThatKeepsGuessingWaitsButNotTheCallService)
{
    struct Case {
        const char *name;
        const char *ip;
        int failures;
        bool held;
    } cases[] = {
        {"nine failures", "127.0.0.9", 9, false},
        {"ten failures", "127.0.0.10", 10, true},
        {"the call service never", "127.0.0.1", 30, false},
    };
    for (const Case &c : cases) {
        Client cl;
        inet_pton(AF_INET, c.ip, &cl.c->peer.sin_addr);
        for (int i = 0; i < c.failures; i++) {
            cl.c->authFailures = 0;  // stays open: the back-off is about the address
            EXPECT_EQ(Status(cl.Send(Req("OPTIONS", kUrl, i + 1, "Authorization: Basic " "eDp5" "\r\n", false))), 401);
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        bool held = cl.c->holdUntil.tv_sec > now.tv_sec ||
                    (cl.c->holdUntil.tv_sec == now.tv_sec && cl.c->holdUntil.tv_nsec > now.tv_nsec);
        EXPECT_EQ(held, c.held) << c.name;
    }
}

TEST_F(Server, RemoteClientsLeaveTheLastSlotAndAFloodIsRefusedWhileOthersAreServed)
{
    // Ten connections from another address fill the remote slots.
    auto connectFrom = [&](const char *ip) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in b{};
        b.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &b.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&b), sizeof b), 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        return fd;
    };
    std::vector<int> fds;
    for (int i = 0; i < 10; i++) {
        fds.push_back(connectFrom("127.0.0.2"));
        HandleRtspSession(listenFd);
    }
    ASSERT_EQ(RtspClientCount(), 10);
    int stranger = connectFrom("127.0.0.3");
    EXPECT_EQ(Await(stranger), "RTSP/1.0 503 Service Unavailable\r\nCSeq: 0\r\n\r\n");
    int callService = Connect();
    HandleRtspSession(listenFd);
    EXPECT_EQ(RtspClientCount(), 11) << "the call service gets the kept slot";

    // A burst of connections and a request of a connected client: one pass
    // refuses the burst and answers the request.
    std::string req = Req("OPTIONS", kUrl, 7);
    ASSERT_EQ(send(fds[0], req.data(), req.size(), 0), ssize_t(req.size()));
    std::vector<int> burst;
    for (int i = 0; i < 8; i++) burst.push_back(Connect());
    pollfd p{fds[0], POLLIN, 0};
    for (int i = 0; i < 5 && poll(&p, 1, 0) == 0; i++) HandleRtspSession(listenFd);
    char buf[512];
    ssize_t n = recv(fds[0], buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0) << "answered while the burst came";
    EXPECT_EQ(Status(std::string(buf, size_t(n))), 401) << "(no account database here)";
    for (int fd : burst) EXPECT_EQ(Await(fd), "RTSP/1.0 503 Service Unavailable\r\nCSeq: 0\r\n\r\n");
    EXPECT_EQ(RtspClientCount(), 11);
    for (int fd : burst) close(fd);
    for (int fd : fds) close(fd);
    close(stranger);
    close(callService);
}

// ---------------------------------------------------------------- the write side

TEST(RtspLinkQueue, ASlowPeerCostsOnlyItself)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    RtspLink link;
    std::string packet(1400, 'p');
    int sent = 0, dropped = 0;
    // The peer reads nothing: sends never wait, packets beyond the bound are dropped.
    for (int i = 0; i < 2000; i++) {
        int r = RtspLinkSend(&link, sv[0], packet.data(), int32_t(packet.size()), true);
        ASSERT_NE(r, -1);
        (r == 0 ? sent : dropped)++;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_LE(link.queued.load(), kLinkQueueMax);
    // A reply is never dropped, it waits behind the queued packets.
    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n";
    EXPECT_EQ(RtspLinkSend(&link, sv[0], reply.data(), int32_t(reply.size()), false), 0);
    EXPECT_GT(link.queued.load(), kLinkQueueMax - 1400);
    // The peer reads again: the queue drains in order, the reply last.
    std::string got;
    char buf[65536];
    for (int i = 0; i < 100000 && (link.queued.load() > 0 || got.size() < size_t(sent) * 1400 + reply.size()); i++) {
        ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, size_t(n));
        ASSERT_EQ(RtspLinkFlush(&link, sv[0]), 0);
    }
    EXPECT_EQ(got.size(), size_t(sent) * 1400 + reply.size());
    EXPECT_EQ(got.substr(got.size() - reply.size()), reply);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Server, AnAcceptFailureIsLoggedOnceThenCounted)
{
    // No descriptor left for the accepted connections.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    std::vector<int> fds;
    for (int i = 0; i < 3; i++) fds.push_back(Connect());
    int highest = dup(0);
    close(highest);
    rlimit low = saved;
    low.rlim_cur = rlim_t(highest);
    std::string text;
    {
        StreamCapture err(stderr, 2);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        for (int i = 0; i < 3; i++) HandleRtspSession(listenFd);
        setrlimit(RLIMIT_NOFILE, &saved);
        text = err.Text();
    }
    size_t first = text.find("accept() of an RTSP connection failed");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("accept() of an RTSP connection failed", first + 1), std::string::npos) << "once\n" << text;
    EXPECT_EQ(RtspClientCount(), 0);
    // With descriptors again, the waiting connections come in.
    for (int i = 0; i < 3; i++) HandleRtspSession(listenFd);
    EXPECT_EQ(RtspClientCount(), 3);
    for (int fd : fds) close(fd);
}

}  // namespace
