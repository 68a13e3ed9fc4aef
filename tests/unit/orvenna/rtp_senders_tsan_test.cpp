// Producer, sender threads and the RTSP side changing the task list at the
// same time (run under ThreadSanitizer too): every played track gets its
// packets in sequence, nothing is sent to held or removed tracks.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "loopback.h"
#include "parse_cla.h"
#include "rtputils.h"
#include "rtsputils.h"

namespace {

struct Receiver {
    int fd;
    sockaddr_in addr{};
    Receiver()
    {
        fd = LoopbackBound(SOCK_DGRAM, &addr);
        int big = 8 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~Receiver() { close(fd); }
};

struct Track {
    RtpSession *session;
    int txFd;
};

Track MakeTrack(const Receiver &rx, int payload, int channel)
{
    RtpSession *s = RtpSessionNew();
    s->transport.type = RTP_TRANSPORT_UDP;
    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    RtpHandle *h = new RtpHandle{};
    h->fd = tx;
    h->transportType = RTP_TRANSPORT_UDP;
    h->destination = rx.addr;
    h->payloadType = payload;
    h->channel = channel;
    h->ssrc = GetRandom32();
    h->timestamp = 10000000;
    s->handle = h;
    return Track{s, tx};
}

void FreeTrack(Track &t)
{
    TaskListRemoveSession(t.session);
    RtpHandleFree(t.session->handle);
    delete t.session;
    close(t.txFd);
}

TEST(RtpSenders, ProducerSendersAndTaskListChangesTogether)
{
    StreamEntry table[] = {
        {PAYLOAD_H264, 0, 64, 64, 0, 0, 0},
        {PAYLOAD_H264, 0, 64, 64, 0, 1, 0},
    };
    FrameRingInit(table, 2);
    const uint8_t sps[] = {0x67, 0x4d, 0x40, 0x1f, 0x11};
    const uint8_t pps[] = {0x68, 0xee, 0x3c, 0x80};
    for (int k = 0; k < 2; k++) {
        ParamSetCacheSetSps(k, sps, sizeof sps);
        ParamSetCacheSetPps(k, pps, sizeof pps);
    }
    StartRtpSenders(table, 2);

    Receiver rx;
    // Played tracks: ch0 and ch1 video, A-law audio. One held track never plays.
    std::vector<Track> played = {MakeTrack(rx, 96, 0), MakeTrack(rx, 96, 1), MakeTrack(rx, 8, 0)};
    Track held = MakeTrack(rx, 96, 0);
    for (Track &t : played) {
        TaskListAddElement(t.session);
        t.session->held.store(0);
    }
    TaskListAddElement(held.session);

    std::atomic<bool> run{true};
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        std::vector<uint8_t> frame(3000, 0x22);
        frame[0] = frame[1] = frame[2] = 0;
        frame[3] = 1;
        uint8_t audio[512] = {0};
        int i = 0;
        while (run.load()) {
            frame[4] = (i % 10 == 0) ? 0x65 : 0x41;
            frame.resize(i % 3 == 0 ? 3000 : 400);
            for (int k = 0; k < 2; k++) {
                if (FrameRingPushVideo(k, frame.data(), int32_t(frame.size()), i % 10 == 0, uint64_t(i)) == 0) {
                    pushed++;
                }
            }
            FrameRingPushAudio(audio, i % 2 ? 512 : 160);
            // The pump also refreshes the cache while senders read it.
            ParamSetCacheSetSps(i % 2, sps, i % 4 < 2 ? 4 : 5);
            i++;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The RTSP side adds and removes tracks while the senders walk the list.
    std::thread rtsp([&] {
        for (int i = 0; i < 200 && run.load(); i++) {
            Track t = MakeTrack(rx, i % 2 ? 96 : 8, i % 2);
            TaskListAddElement(t.session);
            t.session->held.store(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            FreeTrack(t);
        }
    });

    // Collect until every played track has a good number of packets.
    std::map<uint32_t, std::vector<uint16_t>> seqs;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto enough = [&] {
        for (Track &t : played) {
            if (seqs[t.session->handle->ssrc].size() < 300) return false;
        }
        return true;
    };
    uint8_t buf[2048];
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = recv(rx.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 12) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        uint32_t ssrc = uint32_t(buf[8]) << 24 | uint32_t(buf[9]) << 16 | uint32_t(buf[10]) << 8 | buf[11];
        seqs[ssrc].push_back(uint16_t(buf[2] << 8 | buf[3]));
    }
    run.store(false);
    producer.join();
    rtsp.join();
    StopRtpSenders();

    EXPECT_TRUE(enough()) << "pushed " << pushed.load();
    for (Track &t : played) {
        const auto &s = seqs[t.session->handle->ssrc];
        for (size_t i = 1; i < s.size(); i++) {
            ASSERT_EQ(uint16_t(s[i - 1] + 1), s[i]) << "track " << t.session->handle->payloadType;
        }
    }
    EXPECT_EQ(seqs.count(held.session->handle->ssrc), 0u) << "a held track receives nothing";
    for (Track &t : played) FreeTrack(t);
    FreeTrack(held);
    EXPECT_EQ(TaskListCount(), 0);
    FrameRingReset();
    ParamSetCacheReset();
}

}  // namespace
