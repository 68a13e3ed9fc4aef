// The RTP packetiser (single NAL, FU-A, STAP-A, A-law, AAC), the interleaved
// framing and the timestamp rules, checked packet by packet at a socket.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loopback.h"
#include "parse_cla.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fields of one received RTP packet in host byte order, with everything after the 12-byte
// header as payload.
struct Packet {
    bool marker;
    int pt;
    uint16_t seq;
    uint32_t ts;
    uint32_t ssrc;
    Bytes payload;
};

Packet ParseRtp(const uint8_t *p, size_t n)
{
    Packet r{};
    EXPECT_GE(n, 12u);
    // 0x80 means version 2 with no padding, no extension and no contributing sources. That makes
    // the header exactly 12 bytes long, which the payload offset below relies on.
    EXPECT_EQ(p[0], 0x80);
    r.marker = (p[1] & 0x80) != 0;
    r.pt = p[1] & 0x7f;
    r.seq = uint16_t(p[2] << 8 | p[3]);
    r.ts = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    r.ssrc = uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11];
    r.payload.assign(p + 12, p + n);
    return r;
}

// A UDP receiver on an ephemeral loopback port and a handle sending to it.
struct UdpTrack {
    int rx = -1;
    int tx = -1;
    RtpHandle h{};
    RtpSenderState st{};

    explicit UdpTrack(int payloadType)
    {
        sockaddr_in a;
        rx = LoopbackBound(SOCK_DGRAM, &a);
        // Nothing is read until the whole frame has been sent, so a large receive buffer is
        // requested to keep a burst of fragments from being dropped.
        int big = 4 << 20;
        setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        tx = socket(AF_INET, SOCK_DGRAM, 0);
        h.fd = tx;
        h.transportType = RTP_TRANSPORT_UDP;
        h.destination = a;
        h.payloadType = payloadType;
        h.ssrc = 0x11223344;
        h.seq = 65534;  // wraps during the test
        h.timestamp = 12345678;
    }
    ~UdpTrack()
    {
        close(rx);
        close(tx);
    }
    // Reads without blocking until the socket is empty, so call it after the send has returned.
    // Each packet is also checked by ParseRtp.
    std::vector<Packet> Drain()
    {
        std::vector<Packet> out;
        uint8_t buf[2048];
        ssize_t n;
        while ((n = recv(rx, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            out.push_back(ParseRtp(buf, size_t(n)));
            out.back().payload.shrink_to_fit();
        }
        return out;
    }
    // Returns datagram sizes including the 12-byte RTP header. It consumes the packets just as
    // Drain does, so use one or the other for a given frame.
    std::vector<size_t> Sizes()
    {
        std::vector<size_t> out;
        uint8_t buf[2048];
        ssize_t n;
        while ((n = recv(rx, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.push_back(size_t(n));
        return out;
    }
};

// Builds a start code, the NAL header and a body of nalLen - 1 bytes. The body pattern repeats
// only after 256 bytes, so lost or shifted bytes at a fragment border show up in a comparison.
Bytes Nal(uint8_t header, size_t nalLen)
{
    Bytes f(4 + nalLen);
    f[3] = 1;
    f[4] = header;
    for (size_t i = 1; i < nalLen; i++) f[4 + i] = uint8_t(i * 31 + 7);
    return f;
}

// The slot borrows the vector's memory: the vector must outlive it and must not be resized
// meanwhile. The length includes the 4-byte start code.
FrameSlot Slot(Bytes &b, int key = 0) { return FrameSlot{b.data(), key, int32_t(b.size()), 0}; }

// The parameter-set cache is shared by the tests; an SPS and PPS left behind would put an
// unexpected STAP-A before a later key frame.
struct Packetiser : ::testing::Test {
    void TearDown() override { ParamSetCacheReset(); }
};

TEST_F(Packetiser, SingleNalAndFuASplits)
{
    // A NAL of up to 1401 bytes goes out whole after the 12-byte header, so 1401 gives 1413. A
    // longer one loses its header byte and is cut into 1400-byte pieces, each with 2 FU-A bytes:
    // 1402 leaves 1401 body bytes, giving 12 + 2 + 1400 = 1414 and 12 + 2 + 1 = 15. A body of
    // exactly 2800 must not produce an empty third fragment.
    struct Case {
        const char *name;
        size_t nalLen;
        std::vector<size_t> datagrams;  // RTP bytes per packet
    } cases[] = {
        {"NAL header only", 1, {13}},
        {"small slice", 100, {112}},
        {"header plus 1400 body bytes", 1401, {1413}},
        {"one byte more", 1402, {1414, 15}},
        {"three fragments", 1 + 2800 + 5, {1414, 1414, 19}},
        {"exactly two full fragments", 1 + 2800, {1414, 1414}},
    };
    for (const Case &c : cases) {
        UdpTrack t(96);
        Bytes f = Nal(0x41, c.nalLen);
        FrameSlot s = Slot(f);
        ASSERT_EQ(RtpSendFrame(&t.st, &t.h, &s, 0), 0) << c.name;
        EXPECT_EQ(t.Sizes(), c.datagrams) << c.name;
    }
}

TEST_F(Packetiser, FuAHeadersCarryTheNal)
{
    UdpTrack t(96);
    Bytes f = Nal(0x65, 1 + 1400 + 300);  // IDR, NRI 3
    FrameSlot s = Slot(f);
    ASSERT_EQ(RtpSendFrame(&t.st, &t.h, &s, 0), 0);
    auto p = t.Drain();
    ASSERT_EQ(p.size(), 2u) << "no STAP-A without cached parameter sets";
    // The NAL header 0x65 is split over two bytes. Its top bits 0x60 join type 28 (0x1c) to make
    // 0x7c, and its type 5 moves to the next byte beside the start and end bits.
    EXPECT_EQ(p[0].payload[0], 0x7c);  // F 0, NRI 3, type 28
    EXPECT_EQ(p[0].payload[1], 0x85);  // start, type 5
    EXPECT_EQ(p[1].payload[1], 0x45);  // end, type 5
    EXPECT_FALSE(p[0].marker);
    EXPECT_TRUE(p[1].marker);
    // All fragments of a frame share one timestamp, and the marker on the last one tells the
    // receiver that the frame is complete.
    EXPECT_EQ(p[0].ts, p[1].ts);
    EXPECT_EQ(p[0].seq, 65534);
    EXPECT_EQ(p[1].seq, 65535);
    // Puts the fragments together as a receiver would, dropping the two FU-A bytes of each. The
    // source is compared from offset 5, because the start code is not sent and the NAL header
    // travels inside the FU-A bytes.
    Bytes body(p[0].payload.begin() + 2, p[0].payload.end());
    body.insert(body.end(), p[1].payload.begin() + 2, p[1].payload.end());
    EXPECT_EQ(body, Bytes(f.begin() + 5, f.end()));
    EXPECT_EQ(p[0].ssrc, 0x11223344u);
}

TEST_F(Packetiser, StapABeforeKeyFrames)
{
    const uint8_t sps[] = {0x67, 0x4d, 0x40, 0x1f, 0xaa, 0xbb};
    const uint8_t pps[] = {0x68, 0xee, 0x3c, 0x80};
    const uint8_t sei[] = {0x06, 0x05, 0x01, 0x80};
    struct Case {
        const char *name;
        bool withSei, withSps, withPps;
        bool key;
        size_t stapUnits;  // 0: no STAP-A
    } cases[] = {
        {"all three", true, true, true, true, 3},
        {"no SEI yet", false, true, true, true, 2},
        {"no PPS: no STAP-A", true, true, false, true, 0},
        {"no SPS: no STAP-A", true, false, true, true, 0},
        {"not a key frame", true, true, true, false, 0},
    };
    for (const Case &c : cases) {
        // The cases share the cache, so a unit set by an earlier row must be cleared or the "no
        // PPS" and "no SPS" rows would find one.
        ParamSetCacheReset();
        if (c.withSei) ParamSetCacheSetSei(0, sei, sizeof sei);
        if (c.withSps) ParamSetCacheSetSps(0, sps, sizeof sps);
        if (c.withPps) ParamSetCacheSetPps(0, pps, sizeof pps);
        UdpTrack t(96);
        Bytes f = Nal(c.key ? 0x65 : 0x41, 50);
        FrameSlot s = Slot(f, c.key);
        ASSERT_EQ(RtpSendFrame(&t.st, &t.h, &s, 0), 0);
        auto p = t.Drain();
        // A STAP-A needs both SPS and PPS as well as a key frame; the SEI is optional. When it is
        // sent, it is one extra packet ahead of the slice.
        ASSERT_EQ(p.size(), c.stapUnits ? 2u : 1u) << c.name;
        EXPECT_TRUE(p.back().marker) << c.name;
        if (c.stapUnits == 0) continue;
        const Packet &stap = p[0];
        EXPECT_FALSE(stap.marker) << c.name << ": the slice ends the access unit";
        EXPECT_EQ(stap.ts, p[1].ts) << c.name;
        EXPECT_EQ(uint16_t(stap.seq + 1), p[1].seq) << c.name;
        // SPS and PPS carry NRI bits 0x60 while the SEI header 0x06 has none. The highest value
        // wins, and 0x60 | 24 is 0x78.
        EXPECT_EQ(stap.payload[0], 0x78) << c.name << ": type 24 with the highest NRI (3)";
        Bytes expect{0x78};
        // Each unit inside a STAP-A follows its size as 16 bits, high byte first, so the 6-byte
        // SPS is preceded by 00 06. The order is SEI, SPS, PPS.
        auto add = [&](const uint8_t *u, size_t n) {
            expect.push_back(uint8_t(n >> 8));
            expect.push_back(uint8_t(n));
            expect.insert(expect.end(), u, u + n);
        };
        if (c.withSei) add(sei, sizeof sei);
        add(sps, sizeof sps);
        add(pps, sizeof pps);
        EXPECT_EQ(stap.payload, expect) << c.name;
    }
}

TEST_F(Packetiser, StapAUsesTheStreamsOwnCacheEntry)
{
    const uint8_t sps0[] = {0x67, 0x42, 0x00, 0x1e};
    const uint8_t sps1[] = {0x67, 0x4d, 0x40, 0x1f};
    const uint8_t pps[] = {0x68, 0xce, 0x38, 0x80};
    ParamSetCacheSetSps(0, sps0, 4);
    ParamSetCacheSetSps(1, sps1, 4);
    ParamSetCacheSetPps(0, pps, 4);
    ParamSetCacheSetPps(1, pps, 4);
    UdpTrack t(96);
    Bytes f = Nal(0x65, 20);
    FrameSlot s = Slot(f, 1);
    // The last argument picks the cache entry. The two entries differ in their SPS, so the wrong
    // one would be noticed.
    ASSERT_EQ(RtpSendFrame(&t.st, &t.h, &s, 1), 0);
    auto p = t.Drain();
    ASSERT_EQ(p.size(), 2u);
    // With no SEI cached the SPS comes first: byte 0 is the STAP-A header, bytes 1 and 2 are the
    // size, and the SPS starts at byte 3. Its second byte is 0x4d in entry 1 but 0x42 in entry 0.
    EXPECT_EQ(p[0].payload[3], 0x67);
    EXPECT_EQ(p[0].payload[4], 0x4d);
}

TEST_F(Packetiser, AudioPayloads)
{
    // ADTS header: sync, MPEG-4, no CRC, frame_length in 13 bits.
    auto adts = [](size_t total, bool crc = false) {
        Bytes a(total, 0x5a);
        a[0] = 0xff;
        // The lowest bit set means no CRC and a 7-byte header; cleared, two CRC bytes follow and
        // the header takes 9.
        a[1] = crc ? 0xf0 : 0xf1;
        a[2] = 0x58;
        // frame_length counts the header too and is spread over three bytes: 2 bits here, 8 in the
        // next and 3 at the top of the one after. For 200 that gives 0, 25 and 0.
        a[3] = uint8_t(0x80 | ((total >> 11) & 3));
        a[4] = uint8_t(total >> 3);
        a[5] = uint8_t(((total & 7) << 5) | 0x1f);
        a[6] = 0xfc;
        return a;
    };
    struct Case {
        const char *name;
        int pt;
        Bytes frame;
        int result;
        // AAC goes out without its ADTS header, behind 4 bytes: 00 10 says that 16 bits of unit
        // header follow, and these hold the size in the upper 13 bits. 200 - 7 = 193, and 193 << 3
        // is 0x0608, so the bytes are 06 08. With a CRC the size is 200 - 9 = 191.
        Bytes payloadPrefix;
        size_t payloadLen;
    } cases[] = {
        {"A-law 512", 8, Bytes(512, 0xd5), 0, {0xd5, 0xd5}, 512},
        {"A-law short frame", 8, Bytes(160, 0x2a), 0, {0x2a}, 160},
        {"AAC 200 bytes", 98, adts(200), 0, {0x00, 0x10, uint8_t(193 >> 5), uint8_t((193 << 3) & 0xff), 0x5a},
         4 + 193},
        {"AAC with CRC", 98, adts(200, true), 0, {0x00, 0x10, uint8_t(191 >> 5), uint8_t((191 << 3) & 0xff)},
         4 + 191},
        {"AAC no sync", 98, Bytes(100, 0x00), 1, {}, 0},
        {"AAC shorter than its header", 98, Bytes{0xff, 0xf1, 0x58}, 1, {}, 0},
        {"AAC frame_length beyond the frame", 98, [&] { Bytes a = adts(600); a.resize(512); return a; }(), 1, {}, 0},
        {"AAC frame_length under the header", 98, [&] { Bytes a = adts(100); a[4] = 0; a[5] = 0x1f; return a; }(), 1, {}, 0},
        {"unknown payload type", 33, Bytes(100, 0), 1, {}, 0},
    };
    for (Case &c : cases) {
        UdpTrack t(c.pt);
        FrameSlot s = Slot(c.frame);
        EXPECT_EQ(RtpSendFrame(&t.st, &t.h, &s, 0), c.result) << c.name;
        auto p = t.Drain();
        // A refused frame must leave nothing on the wire. One such row declares 600 bytes but
        // holds 512, which is how a long AAC frame looks after the audio ring has cut it; another
        // declares a length of 0, which would turn negative once the header is subtracted.
        if (c.result != 0) {
            EXPECT_TRUE(p.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(p.size(), 1u) << c.name;
        EXPECT_TRUE(p[0].marker) << c.name;
        EXPECT_EQ(p[0].pt, c.pt) << c.name;
        EXPECT_EQ(p[0].payload.size(), c.payloadLen) << c.name;
        EXPECT_TRUE(std::equal(c.payloadPrefix.begin(), c.payloadPrefix.end(), p[0].payload.begin())) << c.name;
    }
}

TEST_F(Packetiser, InterleavedFraming)
{
    int sv[2];
    // A connected stream pair takes the place of the RTSP connection, so the bytes can be read
    // back from the other end.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    RtspLink link;
    RtpHandle h{};
    h.fd = sv[0];
    h.transportType = RTP_TRANSPORT_TCP;
    h.rtpChannel = 2;
    h.payloadType = 96;
    h.link = &link;
    RtpSenderState st{};
    Bytes f = Nal(0x41, 1401);
    FrameSlot s = Slot(f);
    ASSERT_EQ(RtpSendFrame(&st, &h, &s, 0), 0);
    uint8_t buf[2000];
    ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    // The 1401-byte NAL makes a 1413-byte RTP packet, and the interleaved prefix adds 4: '$', the
    // channel and a 16-bit length that does not count the prefix itself.
    ASSERT_EQ(n, 1417);
    EXPECT_EQ(buf[0], '$');
    EXPECT_EQ(buf[1], 2);
    EXPECT_EQ((buf[2] << 8) | buf[3], 1413);

    // A peer that is gone breaks the link; later packets are not tried.
    close(sv[1]);
    // Writing to a stream socket whose peer has closed raises SIGPIPE by default, so getting a
    // return value here also shows that the signal does not end the process.
    EXPECT_EQ(RtpSendFrame(&st, &h, &s, 0), 1);
    EXPECT_TRUE(link.broken.load());
    EXPECT_EQ(RtpSendFrame(&st, &h, &s, 0), 1);
    close(sv[0]);
}

// Video runs at 90 kHz and the result is rounded down from total elapsed time, not step by step.
// After 33333, 66666 and 100000 microseconds the stamps stand at 2999, 5999 and 9000, hence steps
// of 2999, 3000 and 3001. Rounding each step by itself would lose ticks and drift.
TEST(RtpTimestamps, CaptureTimeOnEachClock)
{
    struct Step {
        uint64_t pts;          // capture time, microseconds (video)
        int32_t length;        // frame bytes (A-law: samples)
        uint32_t expectDelta;  // timestamp change at this frame
    };
    struct Case {
        const char *name;
        int pt;
        std::vector<Step> steps;
    } cases[] = {
        // However late or bunched the sender runs, the steps follow the capture times.
        {"video first frame keeps its stamp, then 3000 per 30 fps frame", 96,
         {{5000000, 0, 0}, {5033333, 0, 2999}, {5066666, 0, 3000}, {5100000, 0, 3001}}},
        {"video repeated time stamp (slices of one frame)", 96, {{100000, 0, 0}, {100000, 0, 0}, {133333, 0, 2999}}},
        {"video 25 fps", 96, {{0, 0, 0}, {40000, 0, 3600}, {80000, 0, 3600}}},
        {"video clock going back goes on one frame later", 96, {{900000, 0, 0}, {100, 0, 3000}, {33433, 0, 2999}}},
        {"A-law steps by its samples", 8, {{0, 512, 0}, {0, 512, 512}, {0, 160, 160}}},
        {"AAC steps by 1024", 98, {{0, 300, 0}, {0, 300, 1024}, {0, 200, 1024}}},
    };
    for (const Case &c : cases) {
        // One handle lives through all steps of a case, since each stamp depends on the frame
        // before it. A new handle per case brings back the first-frame rule.
        RtpHandle h{};
        h.payloadType = c.pt;
        h.timestamp = 50000000;
        for (const Step &st : c.steps) {
            uint32_t before = h.timestamp;
            // Stamping needs the length and the capture time but not the frame bytes, so the data
            // pointer may be null.
            FrameSlot f{nullptr, 0, st.length, st.pts};
            RtpStampCapturedFrame(&h, f);
            EXPECT_EQ(h.timestamp - before, st.expectDelta) << c.name << " at " << st.pts;
        }
    }
}

TEST(RtpHandles, RefusedUdpEndsTheSessionExceptForTheCallService)
{
    for (bool reap : {true, false}) {
        // A port nobody listens on: each send after the first draws ICMP.
        sockaddr_in gone{};
        // Binding and closing at once yields a port number that was free a moment ago, with no
        // listener behind it.
        int probe = LoopbackBound(SOCK_DGRAM, &gone);
        close(probe);
        RtspClient *client = new RtspClient{};
        client->fd = -1;
        inet_pton(AF_INET, reap ? "127.0.0.5" : "127.0.0.1", &client->peer.sin_addr);
        RtpTransport udp{};
        udp.type = RTP_TRANSPORT_UDP;
        udp.destination = gone.sin_addr;
        udp.clientRtpPort = ntohs(gone.sin_port);
        ASSERT_EQ(RtpTransportAllocPorts(&udp), 0);
        RtpHandle *h = RtpHandleCreate(client, &udp, 8);
        ASSERT_NE(h, nullptr);
        RtpSenderState st{};
        uint8_t audio[160] = {};
        FrameSlot f{audio, 0, 160, 0};
        // The kernel reports a refusal on a later call, not on the send that caused it, so not
        // every send counts as refused. The limit therefore allows three times kRtpRefusedMax
        // sends; the viewer's round stops as soon as the session is marked dead.
        for (int i = 0; i < 3 * kRtpRefusedMax && !client->rtpDead.load(); i++) {
            // Audio needs no parameter sets, so -1 is passed in place of a cache entry.
            RtpSendFrame(&st, h, &f, -1);
        }
        EXPECT_EQ(client->rtpDead.load(), reap) << (reap ? "a viewer" : "the call service");
        // The handle goes first, since it uses the transport's socket and was created for this
        // client.
        RtpHandleFree(h);
        RtpTransportClose(&udp);
        delete client;
    }
}

// Silence ends a session only if the client has sent a report before and is not the call service
// at 127.0.0.1. A client that has sent none is left alone however long it is quiet.
TEST(RtpHandles, ReceiverReportsAreASignOfLife)
{
    struct Case {
        const char *name;
        const char *peer;
        bool report;          // the client sends one
        int64_t silentMs;     // then nothing for this long
        bool dead;
    } cases[] = {
        {"reporting, recent", "127.0.0.5", true, 1000, false},
        {"reporting, then silent a minute", "127.0.0.5", true, kRtcpSilenceMs + 1000, true},
        {"never reporting (not every client does)", "127.0.0.5", false, kRtcpSilenceMs + 1000, false},
        {"the call service, silent", "127.0.0.1", true, kRtcpSilenceMs + 1000, false},
    };
    for (const Case &c : cases) {
        RtspClient *client = new RtspClient{};
        client->fd = -1;
        inet_pton(AF_INET, c.peer, &client->peer.sin_addr);
        RtpTransport udp{};
        udp.type = RTP_TRANSPORT_UDP;
        inet_pton(AF_INET, "127.0.0.1", &udp.destination);
        udp.clientRtpPort = 9;
        ASSERT_EQ(RtpTransportAllocPorts(&udp), 0);
        RtpHandle *h = RtpHandleCreate(client, &udp, 96);
        ASSERT_NE(h, nullptr);
        if (c.report) {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            // Reports are sent to the server's RTCP port, the one allocated next to its RTP port.
            to.sin_port = htons(uint16_t(udp.serverRtcpPort));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A receiver report with no report blocks: 201 is its packet type, the length field 1
            // means two 32-bit words, and the last four bytes are the sender's SSRC.
            const uint8_t rr[8] = {0x80, 201, 0, 1, 1, 2, 3, 4};
            ASSERT_EQ(sendto(s, rr, sizeof rr, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 8);
            close(s);
            // Polls for up to 100 rounds, about a millisecond apart, and stops once the report has
            // been noticed.
            for (int i = 0; i < 100 && !h->sawRtcp; i++) {
                RtpCheckReceiverReports(h);
                usleep(1000);
            }
            EXPECT_TRUE(h->sawRtcp) << c.name;
        }
        // Moves the time of the last report into the past, so the test need not wait for
        // kRtcpSilenceMs to pass.
        h->lastRtcpMs -= c.silentMs;
        RtpCheckReceiverReports(h);
        EXPECT_EQ(client->rtpDead.load(), c.dead) << c.name;
        RtpHandleFree(h);
        RtpTransportClose(&udp);
        delete client;
    }
}

TEST(RtpHandles, CreateAndPorts)
{
    RtspClient *client = new RtspClient{};
    // An arbitrary number that shows which descriptor a handle takes: a UDP handle uses the
    // transport's RTP socket, a TCP handle the client's own connection.
    client->fd = 77;
    client->channel = 1;
    RtpTransport udp{};
    udp.type = RTP_TRANSPORT_UDP;
    inet_pton(AF_INET, "10.1.2.3", &udp.destination);
    udp.clientRtpPort = 5004;
    ASSERT_EQ(RtpTransportAllocPorts(&udp), 0);
    // By RTP convention the RTP port is even and RTCP uses the next one up.
    EXPECT_EQ(udp.serverRtpPort % 2, 0);
    EXPECT_EQ(udp.serverRtcpPort, udp.serverRtpPort + 1);
    RtpHandle *h = RtpHandleCreate(client, &udp, 96);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fd, udp.rtpFd);
    EXPECT_EQ(ntohs(h->destination.sin_port), 5004);
    EXPECT_EQ(h->channel, 1);
    EXPECT_GE(h->timestamp, 10000000u);
    EXPECT_LE(h->timestamp, 100000000u);
    // Two handles made from the same client and transport must still differ in SSRC, or a receiver
    // could not tell their streams apart.
    RtpHandle *h2 = RtpHandleCreate(client, &udp, 96);
    EXPECT_NE(h->ssrc, h2->ssrc);
    RtpHandleFree(h);
    RtpHandleFree(h2);
    RtpTransportClose(&udp);

    RtpTransport tcp{};
    tcp.type = RTP_TRANSPORT_TCP;
    // For TCP this field carries the interleaved channel number and not a port, and it becomes the
    // handle's rtpChannel.
    tcp.clientRtpPort = 4;
    h = RtpHandleCreate(client, &tcp, 8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fd, 77);
    EXPECT_EQ(h->rtpChannel, 4);
    // The handle points at the client's own link, so a connection broken by one send is visible to
    // everything else that uses that client.
    EXPECT_EQ(h->link, &client->link);
    RtpHandleFree(h);

    // A transport whose type was not set to UDP or TCP gives no handle.
    RtpTransport none{};
    EXPECT_EQ(RtpHandleCreate(client, &none, 96), nullptr);
    delete client;
}

}  // namespace
