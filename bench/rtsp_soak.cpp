// Soak of the RTSP/RTP server: N connect / DESCRIBE / SETUP / PLAY / drop
// cycles, UDP and TCP in turn, against the server run in this process with a
// producer pushing an H.264 file at 30 fps. Prints the server process's
// descriptors, threads and RSS before and after (after the server's passes
// have dropped the last client); every tenth cycle waits for a packet.
//
//   tools/sandbox -- build/bench/rtsp_soak -h264 FILE [-cycles 10000]
//   (bench/rtsp_soak.sh makes the file and runs it)
// Inside the sandbox the device's accounts hold user:pass.
#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "argv.h"
#include "in_process_server.h"
#include "logger.h"
#include "loopback.h"
#include "netutils.h"
#include "parse_cla.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Bytes;
// Checks that the server gives back what a client used once that client vanishes. main runs the
// server and the producer on their own threads, warms up, takes a first measurement, calls Cycle
// one at a time and measures again after the server has settled. Cycle talks to the server over
// one connection and uses Replies to part the answers from media packets on it. The exit status is
// 0 only if no cycle failed and the descriptor and thread counts equal those at the start; memory
// is printed but not judged.
std::atomic<bool> gStop{false};

// Pushes frames at a steady pace until gStop. The push result is ignored: a refused frame is
// simply gone and the next one goes out at its own time.
void Producer(std::vector<Bytes> nals)
{
    auto next = Clock::now();
    uint64_t pts = 0;
    while (!gStop.load()) {
        for (const Bytes &n : nals) {
            if (gStop.load()) break;
            Bytes f;
            bool key = false;
            if (!bench::NalToFrame(n, &f, &key)) continue;
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(33333);
            pts += 33333;
            FrameRingPushVideo(0, f.data(), int32_t(f.size()), key, pts);
        }
    }
}

// Reads until `replies` whole replies arrived (interleaved packets skipped); the text.
std::string Replies(int fd, int replies, bool *gotRtp = nullptr)
{
    // in holds bytes not yet sorted into packets or replies, and out collects the replies. After a
    // timeout or a closed connection out may hold fewer replies than asked for, so callers check
    // its text.
    std::string in, out;
    char buf[65536];
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (replies > 0 && Clock::now() < deadline) {
        while (!in.empty() && in[0] == '$' && in.size() >= 4) {
            // An interleaved packet is '$', a channel byte, a two-byte big-endian length and the
            // payload. Length bytes 05 78 mean 1400, so 1404 bytes are removed.
            size_t len = 4 + size_t(uint8_t(in[2]) << 8 | uint8_t(in[3]));
            if (in.size() < len) break;
            if (gotRtp) *gotRtp = true;
            in.erase(0, len);
        }
        size_t end = in.find("\r\n\r\n");
        // A packet still incomplete stays at the front, and its payload could contain the bytes of
        // a blank line, so no reply is looked for until it has been removed.
        if (!in.empty() && in[0] != '$' && end != std::string::npos) {
            size_t cl = in.find("Content-Length: ");
            size_t body = cl != std::string::npos && cl < end ? size_t(atoi(in.c_str() + cl + 16)) : 0;
            if (in.size() >= end + 4 + body) {
                out += in.substr(0, end + 4 + body);
                in.erase(0, end + 4 + body);
                replies--;
                // Goes back to the buffer before polling, because one read can bring both
                // pipelined replies.
                continue;
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, size_t(n));
    }
    return out;
}

// Counts the entries whose names do not start with a dot, or gives -1 if the directory cannot be
// opened. For /proc/self/fd the count includes the descriptor opendir itself holds, which is the
// same in each measurement and so cancels out.
int CountEntries(const char *dir)
{
    int n = 0;
    DIR *d = opendir(dir);
    if (d == nullptr) return -1;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') n++;
    }
    closedir(d);
    return n;
}

long RssKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        // The 6 skips "VmRSS:", and atol passes over the blanks before the number, which the
        // kernel gives in kB.
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    }
    return -1;
}

struct Usage {
    int fds, threads;
    long rssKb;
};
Usage Measure() { return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task"), RssKb()}; }

// One cycle; false when the server did not answer as it should.
bool Cycle(int port, bool tcp, bool waitPacket)
{
    int fd = LoopbackConnect(port);
    if (fd < 0) return false;
    sockaddr_in u{};
    // Stays -1 for TCP, where the media arrives on fd itself.
    int udp = tcp ? -1 : LoopbackBound(SOCK_DGRAM, &u);
    std::string base = "rtsp://127.0.0.1:" + std::to_string(port) + "/ch0";
    std::string auth = "Authorization: Basic dXNlcjpwYXNz\r\n";
    std::string transport = tcp ? "RTP/AVP/TCP;unicast;interleaved=0-1"
                                : "RTP/AVP;unicast;client_port=" + std::to_string(ntohs(u.sin_port)) + "-" +
                                      std::to_string(ntohs(u.sin_port) + 1);
    // DESCRIBE and SETUP in one write (pipelined), then PLAY with the session.
    std::string req = "DESCRIBE " + base + " RTSP/1.0\r\nCSeq: 1\r\n" + auth + "\r\n" + "SETUP " + base +
                      "/trackID=0 RTSP/1.0\r\nCSeq: 2\r\n" + auth + "Transport: " + transport + "\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string r = Replies(fd, 2);
    size_t s = r.find("Session: ");
    // Matching the CSeq along with the status ties the 200 to SETUP; the DESCRIBE reply in the
    // same text could otherwise satisfy the test.
    bool ok = s != std::string::npos && r.find("RTSP/1.0 200 OK\r\nCSeq: 2") != std::string::npos;
    if (ok) {
        std::string session = r.substr(s + 9, r.find_first_of(";\r", s + 9) - s - 9);
        req = "PLAY " + base + " RTSP/1.0\r\nCSeq: 3\r\n" + auth + "Session: " + session + "\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        // Replies sets this to true but never clears it, so it must start false. A packet read
        // along with the PLAY reply can already set it.
        bool rtp = false;
        ok = Replies(fd, 1, &rtp).find("RTSP/1.0 200 OK") != std::string::npos;
        if (ok && waitPacket) {
            if (tcp) {
                // Asking for one more reply keeps Replies reading, and it sets rtp when it takes a
                // whole packet off the front.
                for (int i = 0; i < 20 && !rtp; i++) Replies(fd, 0, &rtp), Replies(fd, 1, &rtp);
            } else {
                pollfd p{udp, POLLIN, 0};
                // A readable socket is proof enough, so the datagram itself is not read.
                rtp = poll(&p, 1, 2000) == 1;
            }
            ok = rtp;
        }
    }
    // Dropped without TEARDOWN.
    close(fd);
    if (udp >= 0) close(udp);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    LogSetLevel(LOG_LEVEL_ERROR);
    const char *file = OptValue(argc, argv, "h264", nullptr);
    int cycles = atoi(OptValue(argc, argv, "cycles", "10000"));
    if (file == nullptr) {
        fprintf(stderr, "usage: %s -h264 FILE [-cycles N]\n", argv[0]);
        return 1;
    }
    std::vector<Bytes> nals = bench::ReadNals(file);
    bench::Listener listener = bench::StartInProcessServer();
    int listenFd = listener.fd, port = listener.port;
    std::atomic<bool> serverRun{true};
    // The flag is tested between passes, so the join at the end waits for the current pass to
    // return.
    std::thread server([&] {
        while (serverRun.load()) HandleRtspSession(listenFd);
    });
    std::thread producer(Producer, nals);

    // Warm-up: one cycle of each kind, so that first-use allocations are in the start figure.
    Cycle(port, false, true);
    Cycle(port, true, true);
    auto settle = [] {
        // Waits at most 100 * 20 ms = 2 s for clients and tasks to reach zero, then goes on
        // regardless.
        for (int i = 0; i < 100 && (RtspClientCount() != 0 || TaskListCount() != 0); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    settle();
    // Both this and the end measurement are taken while the server and producer threads run, so
    // the counts can be compared directly.
    Usage start = Measure();
    int failures = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < cycles; i++) {
        // Odd cycles use TCP. Multiples of 10 are even, so the cycles that wait for a packet here
        // are UDP ones; TCP's wait is in the warm-up.
        if (!Cycle(port, i % 2 == 1, i % 10 == 0)) failures++;
        if ((i + 1) % 1000 == 0) {
            Usage u = Measure();
            printf("cycle %5d  fds %d  threads %d  rss %ld kB  failures %d\n", i + 1, u.fds, u.threads, u.rssKb,
                   failures);
            fflush(stdout);
        }
    }
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    settle();
    Usage end = Measure();
    printf("start: fds %d threads %d rss %ld kB\n", start.fds, start.threads, start.rssKb);
    printf("end:   fds %d threads %d rss %ld kB  (clients %d, tasks %d)\n", end.fds, end.threads, end.rssKb,
           RtspClientCount(), TaskListCount());
    printf("%d cycles (UDP and TCP in turn) in %.1f s, %d failed\n", cycles, secs, failures);
    serverRun.store(false);
    server.join();
    gStop.store(true);
    producer.join();
    fflush(stdout);
    _exit(failures == 0 && end.fds == start.fds && end.threads == start.threads ? 0 : 1);
}
