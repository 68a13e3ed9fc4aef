// Glass to wire: from the sensor's capture time of a frame to the first RTP
// packet of it arriving at a viewer on the loopback, per stream, with 1 and 11
// viewers; and the resident memory with 11 viewers.
//
// Runs the pipeline, the RTP senders and the RTSP server in this process (the
// viewers need the device's accounts, so run it in the sandbox):
//   tools/sandbox -- build/bench/glass_to_wire [seconds-per-run]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logger.h"
#include "loopback.h"
#include "netutils.h"
#include "parse_cla.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "sample_comm_venc.h"
#include "sample_venc.h"

namespace {

uint64_t NowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

struct Push {
    uint64_t pts, at;
};
std::mutex PushLock;
std::vector<Push> Pushes[2];

void OnPush(int32_t k, uint64_t pts, int32_t, uint64_t pushedUs)
{
    if (k < 0 || k > 1) return;
    std::lock_guard<std::mutex> lock(PushLock);
    Pushes[k].push_back({pts, pushedUs});
}

std::string Request(int fd, const std::string &text)
{
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    std::string in;
    char buf[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        size_t head = in.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        size_t cl = in.find("Content-Length: ");
        size_t body = cl == std::string::npos || cl > head ? 0 : std::stoul(in.substr(cl + 16));
        if (in.size() >= head + 4 + body) break;
    }
    return in;
}

struct Viewer {
    int tcp = -1;
    int udp = -1;
    std::vector<uint64_t> arrivals;
    std::thread rx;
    std::atomic<bool> run{true};

    bool Open(const char *ch)
    {
        sockaddr_in a;
        udp = LoopbackBound(SOCK_DGRAM, &a);
        if (udp < 0) return false;
        int port = ntohs(a.sin_port);
        tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        a.sin_port = htons(554);
        if (connect(tcp, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return false;
        const std::string url = std::string("rtsp://127.0.0.1:554/") + ch;
        const std::string auth = "Authorization: Basic dXNlcjpwYXNz\r\n";
        Request(tcp, "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\n" + auth + "\r\n");
        Request(tcp, "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n" + auth + "\r\n");
        std::string r = Request(tcp, "SETUP " + url + "/trackID=0 RTSP/1.0\r\nCSeq: 3\r\n" + auth +
                                         "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
                                         std::to_string(port + 1) + "\r\n\r\n");
        size_t s = r.find("Session: ");
        if (s == std::string::npos) {
            fprintf(stderr, "SETUP refused:\n%s\n", r.c_str());
            return false;
        }
        std::string session = r.substr(s + 9, r.find_first_of(";\r", s + 9) - s - 9);
        r = Request(tcp, "PLAY " + url + " RTSP/1.0\r\nCSeq: 4\r\nSession: " + session + "\r\n" + auth + "\r\n");
        if (r.find("200 OK") == std::string::npos) return false;
        rx = std::thread([this] {
            uint8_t pkt[2048];
            uint32_t lastTs = 0;
            bool first = true;
            while (run) {
                pollfd p = {udp, POLLIN, 0};
                if (poll(&p, 1, 100) != 1) continue;
                ssize_t n = recv(udp, pkt, sizeof pkt, 0);
                if (n < 12) continue;
                uint32_t ts = (uint32_t(pkt[4]) << 24) | (uint32_t(pkt[5]) << 16) | (uint32_t(pkt[6]) << 8) | pkt[7];
                if (first || ts != lastTs) {
                    arrivals.push_back(NowUs());
                    lastTs = ts;
                    first = false;
                }
            }
        });
        return true;
    }
    void Close()
    {
        run = false;
        if (rx.joinable()) rx.join();
        if (tcp >= 0) close(tcp);
        if (udp >= 0) close(udp);
    }
};

uint64_t Percentile(std::vector<uint64_t> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

long RssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

void RunScenario(const char *ch, int ring, int viewers, int seconds)
{
    {
        std::lock_guard<std::mutex> lock(PushLock);
        Pushes[0].clear();
        Pushes[1].clear();
    }
    std::vector<Viewer> vs(static_cast<size_t>(viewers));
    for (Viewer &v : vs) {
        if (!v.Open(ch)) {
            fprintf(stderr, "viewer could not open %s\n", ch);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long rss = RssKb();
    for (Viewer &v : vs) v.Close();

    std::vector<Push> pushes;
    {
        std::lock_guard<std::mutex> lock(PushLock);
        pushes = Pushes[ring];
    }
    std::vector<uint64_t> wire, queued;
    for (const Push &p : pushes) queued.push_back(p.at - p.pts);
    for (const Viewer &v : vs) {
        for (uint64_t a : v.arrivals) {
            // The frame on the wire is the latest one queued before it arrived.
            auto it = std::upper_bound(pushes.begin(), pushes.end(), a,
                                       [](uint64_t t, const Push &p) { return t < p.at; });
            if (it == pushes.begin()) continue;
            --it;
            wire.push_back(a - it->pts);
        }
    }
    printf("%s, %2d viewer(s): glass-to-wire p50 %6.2f ms p99 %6.2f ms (%zu frames) | glass-to-queue p50 %6.2f ms "
           "p99 %6.2f ms | RSS %ld kB\n",
           ch, viewers, Percentile(wire, 0.5) / 1000.0, Percentile(wire, 0.99) / 1000.0, wire.size(),
           Percentile(queued, 0.5) / 1000.0, Percentile(queued, 0.99) / 1000.0, rss);
    fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 8;
    if (seconds <= 0) seconds = 8;
    LogSetLevel(LOG_LEVEL_ERROR);
    gStreamTable.count = 3;
    gStreamTable.entries = NewDefaultStreamTable();
    PublishStreamTable();
    long rssBefore = RssKb();
    int32_t vpss = StartStreams(gStreamTable.entries, gStreamTable.count, false, false);
    if (vpss == 0) {
        fprintf(stderr, "no pipeline\n");
        return 3;
    }
    SAMPLE_COMM_VENC_SetPushObserver(OnPush);
    StartRtpSenders(gStreamTable.entries, gStreamTable.count);
    int listenFd = TcpListen(554);
    std::atomic<bool> serve{true};
    std::thread server([&] {
        while (serve) {
            HandleRtspSession(listenFd);
            usleep(10000);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long rssPipeline = RssKb();

    StreamPlan plan;
    std::vector<StreamEntry> copy(gStreamTable.entries, gStreamTable.entries + 3);
    SIZE_S sensor = {1920, 1080};
    PlanStreams(copy.data(), 3, sensor, 7, &plan);
    uint64_t pools = 0;
    for (uint32_t p = 0; p < plan.pools.poolCount; p++) pools += plan.pools.blockSize[p] * plan.pools.blockCount[p];
    uint64_t streamBufs = 691200 + 230400 + 1280 * 720;  // two H.264 stream buffers, the JPEG one
    uint64_t rings = 2ull * 1280 * 720 + 2ull * 640 * 480;
    printf("frame interval 33.33 ms; RSS before the pipeline %ld kB, with it %ld kB; platform buffers: VB pools %llu kB, "
           "encoder stream buffers %llu kB; frame rings %llu kB\n",
           rssBefore, rssPipeline, static_cast<unsigned long long>(pools / 1024),
           static_cast<unsigned long long>(streamBufs / 1024), static_cast<unsigned long long>(rings / 1024));

    RunScenario("ch0", 0, 1, seconds);
    RunScenario("ch1", 1, 1, seconds);
    RunScenario("ch0", 0, 11, seconds);
    RunScenario("ch1", 1, 11, seconds);

    serve = false;
    server.join();
    RtspCloseAllClients();
    StopVpssHandlers(vpss);
    SAMPLE_VENC_Teardown();
    fflush(stdout);
    _exit(0);
}
