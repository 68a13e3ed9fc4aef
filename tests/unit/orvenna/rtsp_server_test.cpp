// The RTSP server's request handling and state table on one client, and the
// pass over real loopback connections (accept limit, refusals, write side).
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "loopback.h"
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

}  // namespace
