// Fan-out benchmark of the RTSP/RTP server: 1, 4 and 11 UDP viewers of one
// H.264 stream pushed at 30 fps by the fixture-style producer. Prints, per
// viewer count, the CPU seconds per viewer-minute of the server's own threads
// (RTSP pass and senders), packets lost and push-to-last-packet latency; then
// the same viewers against GStreamer's RTSP server serving the same file.
// Each count runs again beside one TCP viewer that plays and never reads
// ("+stalled"): the healthy viewers' figures should not change, nor the frames
// the producer could not push (ring_drops: a sender held up).
//
//   tools/sandbox -- build/bench/rtsp_fanout -h264 FILE [-seconds 20] [-gst bench/rtsp_fanout_gst.py]
//   (bench/rtsp_fanout.sh makes the file and runs it)
// Inside the sandbox the device's accounts hold user:pass.
#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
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
// Push and arrival times: the kernel stamps a datagram's arrival in wall-clock
// time, which leaves the receivers' own wake-up delay out of the figure.
using Wall = std::chrono::system_clock;
using bench::Bytes;

// Measures what it costs to send one stream to several viewers and how late each frame arrives.
// main starts the server and producer threads once, then calls Run for each table row. Run opens
// the viewers, pauses the producer, clears the counters, pushes for a fixed time and pauses again
// before it reads the results. Each viewer's receiving thread fills that viewer's counters and
// marker times while the producer fills the push times, and Run pairs the two lists by index. The
// global flags steer these threads, so runs must follow one another and never overlap.
std::atomic<bool> gStop{false};    // the producer
std::atomic<bool> gRxStop{false};  // the receivers
// While this is false the producer keeps its pace but pushes nothing, so the stream can fall quiet
// without ending the thread.
std::atomic<bool> gPushing{false};
std::mutex gPushLock;
// Entry j here and entry j of gPushKey describe the same accepted frame, so both must grow and be
// cleared together under gPushLock.
std::vector<Wall::time_point> gPushTimes;
std::vector<bool> gPushKey;  // key frame per pushed frame
std::atomic<uint64_t> gRingDrops{0};  // frames the ring refused while pushing

// Plays the NAL list in a loop until gStop, sleeping to absolute deadlines so that the time a push
// takes does not add up to drift. The thread's "bench-" name keeps its CPU time out of the
// in-process server's figure.
void Producer(std::vector<Bytes> nals)
{
    pthread_setname_np(pthread_self(), "bench-producer");
    auto next = Clock::now();
    uint64_t pts = 0;
    while (!gStop.load()) {
        for (const Bytes &n : nals) {
            if (gStop.load()) break;
            Bytes f;
            bool key = false;
            // A NAL that yields no frame is skipped before the sleep, so it takes up no time slot.
            if (!bench::NalToFrame(n, &f, &key)) continue;
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(33333);
            // Counts microseconds, 33333 per frame or about 30 frames a second. It also advances
            // for frames that are not pushed, so it keeps step with the pacing across a pause.
            pts += 33333;
            if (!gPushing.load()) continue;
            // Taken before the push, so the latency includes the time the push itself needs.
            auto t = Wall::now();
            if (FrameRingPushVideo(0, f.data(), int32_t(f.size()), key, pts) == 0) {
                // Only accepted frames are recorded: a refused one reaches no viewer, and an entry
                // for it would shift every later pair of push and marker times.
                std::lock_guard<std::mutex> lock(gPushLock);
                gPushTimes.push_back(t);
                gPushKey.push_back(key);
            } else {
                gRingDrops++;
            }
        }
    }
}

// ---------------------------------------------------------------- viewers

struct Viewer {
    int tcp = -1;
    int udp = -1;
    std::string session;
    // The counters are atomic because the receiving thread adds to them while Run resets and reads
    // them.
    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> lost{0};
    std::mutex lock;
    // Arrival times of packets with the RTP marker bit set, which is the last packet of an access
    // unit. Guarded by lock.
    std::vector<Wall::time_point> markers;
    std::thread rx;
};

// Sends one request and reads until the whole reply is in, body included. On a 5-second timeout,
// an error or a closed connection it returns whatever has arrived, possibly nothing, so callers
// must look for the status or header they need.
std::string Exchange(int fd, const std::string &req)
{
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string in;
    char buf[4096];
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t cl = in.find("Content-Length: ");
            // The length counts only if it stands before the blank line; 16 skips the header's
            // name, colon and space. With end at 200 and a length of 300, the reply is complete at
            // 504 bytes.
            size_t body = cl != std::string::npos && cl < end ? size_t(atoi(in.c_str() + cl + 16)) : 0;
            if (in.size() >= end + 4 + body) return in;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) != 1) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, size_t(n));
    }
    return in;
}

// Opens both sockets, runs DESCRIBE, SETUP and PLAY in turn, and starts the receiving thread only
// once PLAY has succeeded. On failure the sockets opened so far stay in v for Stop to close. v
// must not move afterwards, because the thread holds a reference to it.
bool Start(Viewer &v, int port, bool ours)
{
    v.tcp = LoopbackConnect(port);
    if (v.tcp < 0) return false;
    sockaddr_in u;
    v.udp = LoopbackBound(SOCK_DGRAM, &u);
    if (v.udp < 0) return false;
    int big = 4 << 20;
    // Gives bursts room to wait, so that a late wake-up here is less likely to show up as loss;
    // the kernel may cap the size.
    setsockopt(v.udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    int on = 1;
    setsockopt(v.udp, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    std::string base = "rtsp://127.0.0.1:" + std::to_string(port) + "/ch0";
    std::string auth = "Authorization: Basic dXNlcjpwYXNz\r\n";
    std::string r = Exchange(v.tcp, "DESCRIBE " + base + " RTSP/1.0\r\nCSeq: 1\r\n" + auth + "Accept: application/sdp\r\n\r\n");
    if (r.find(" 200 ") == std::string::npos) return false;
    std::string track = base + (ours ? "/trackID=0" : "/stream=0");
    int rtp = ntohs(u.sin_port);
    r = Exchange(v.tcp, "SETUP " + track + " RTSP/1.0\r\nCSeq: 2\r\n" + auth +
                            "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtp) + "-" +
                            std::to_string(rtp + 1) + "\r\n\r\n");
    size_t s = r.find("Session: ");
    if (r.find(" 200 ") == std::string::npos || s == std::string::npos) return false;
    // Skips the 9 characters of "Session: " and stops at a semicolon or the line end, so "Session:
    // 42;timeout=60" gives "42".
    v.session = r.substr(s + 9, r.find_first_of(";\r", s + 9) - s - 9);
    r = Exchange(v.tcp, "PLAY " + base + " RTSP/1.0\r\nCSeq: 3\r\n" + auth + "Session: " + v.session + "\r\n\r\n");
    if (r.find(" 200 ") == std::string::npos) return false;
    v.rx = std::thread([&v] {
        pthread_setname_np(pthread_self(), "bench-rx");
        uint8_t buf[2048];
        int last = -1;
        while (!gRxStop.load()) {
            pollfd p{v.udp, POLLIN, 0};
            // The 100 ms limit lets the loop notice gRxStop when nothing arrives.
            if (poll(&p, 1, 100) != 1) continue;
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            iovec io{buf, sizeof buf};
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            ssize_t n = recvmsg(v.udp, &m, 0);
            // The fixed RTP header is 12 bytes long, and the code below reads its marker bit and
            // sequence number.
            if (n < 12) continue;
            // Stands only if the control data carries no kernel timestamp.
            auto t = Wall::now();
            for (cmsghdr *c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    t = Wall::time_point(std::chrono::duration_cast<Wall::duration>(
                        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
                }
            }
            int seq = buf[2] << 8 | buf[3];
            if (last >= 0) {
                // Sequence numbers wrap at 16 bits: 10 then 13 gives 2 missing, and 65535 then 0
                // gives none. A repeated packet gives 65535 and one that is a step late gives
                // 65534, so gaps of 30000 or more are not counted as loss.
                int gap = (seq - last - 1) & 0xffff;
                if (gap < 30000) v.lost += uint64_t(gap);
            }
            last = seq;
            v.packets++;
            if (buf[1] & 0x80) {
                std::lock_guard<std::mutex> lock(v.lock);
                v.markers.push_back(t);
            }
        }
    });
    return true;
}

// A TCP viewer that plays and then never reads (4 KB receive buffer): its
// connection, or -1.
int StartStalled(int port, bool ours)
{
    int fd = LoopbackConnect(port, 4096);
    if (fd < 0) return -1;
    std::string base = "rtsp://127.0.0.1:" + std::to_string(port) + "/ch0";
    std::string auth = "Authorization: Basic dXNlcjpwYXNz\r\n";
    Exchange(fd, "DESCRIBE " + base + " RTSP/1.0\r\nCSeq: 1\r\n" + auth + "Accept: application/sdp\r\n\r\n");
    std::string r = Exchange(fd, "SETUP " + base + (ours ? "/trackID=0" : "/stream=0") + " RTSP/1.0\r\nCSeq: 2\r\n" +
                                     auth + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    size_t s = r.find("Session: ");
    if (s == std::string::npos) {
        close(fd);
        return -1;
    }
    std::string session = r.substr(s + 9, r.find_first_of(";\r", s + 9) - s - 9);
    std::string play = "PLAY " + base + " RTSP/1.0\r\nCSeq: 3\r\n" + auth + "Session: " + session + "\r\n\r\n";
    // Sent without Exchange, since waiting for the reply would read from the connection. From here
    // on unread data fills the small buffer and holds up the server's writes.
    send(fd, play.data(), play.size(), MSG_NOSIGNAL);
    return fd;
}

// gRxStop must be set first, or the join does not return. The join comes before the closes because
// the thread still polls udp; a viewer whose Start failed has no thread to join.
void Stop(Viewer &v)
{
    if (v.rx.joinable()) v.rx.join();
    if (v.tcp >= 0) close(v.tcp);
    if (v.udp >= 0) close(v.udp);
}

// CPU seconds of the threads of `pid` whose names do not start with "bench-".
double CpuSeconds(pid_t pid, bool all)
{
    double ticks = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/stat");
        std::string st((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // A thread name may itself contain spaces or brackets, so the name runs from the first
        // opening bracket to the last closing one.
        size_t l = st.find('('), r = st.rfind(')');
        if (l == std::string::npos || r == std::string::npos) continue;
        std::string comm = st.substr(l + 1, r - l - 1);
        // With all set, the names are ignored and every thread counts, which suits a server in a
        // process of its own.
        if (!all && comm.rfind("bench-", 0) == 0) continue;
        unsigned long utime = 0, stime = 0;
        // Fields after the name: state(3) ... utime(14) stime(15).
        sscanf(st.c_str() + r + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
        ticks += double(utime + stime);
    }
    closedir(d);
    // The kernel reports clock ticks: at 100 ticks a second, 250 of them are 2.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Figures of one Run. The three latencies are -1 when there are no samples, as for a server whose
// push times are not known here.
struct Result {
    double cpuPerViewerMinute;
    uint64_t packets;
    uint64_t lost;
    double p50ms, p99ms;
    double p99NonKeyMs;  // the same without key frames (the largest, sent viewer after viewer)
    uint64_t ringDrops;
};

Result Run(int viewers, int port, double seconds, bool ours, pid_t serverPid, bool stalled = false)
{
    // Sized once and never grown: a Viewer holds atomics and a mutex, so it cannot be moved, and
    // its thread refers to it by address.
    std::vector<Viewer> vs(static_cast<size_t>(viewers));
    for (Viewer &v : vs) {
        if (!Start(v, port, ours)) fprintf(stderr, "viewer failed to start\n");
    }
    int stalledFd = stalled ? StartStalled(port, ours) : -1;
    if (stalled && stalledFd < 0) fprintf(stderr, "stalled viewer failed to start\n");
    // A quiet start: the j-th frame pushed is every viewer's j-th access unit.
    gPushing.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (Viewer &v : vs) {
        std::lock_guard<std::mutex> lock(v.lock);
        v.markers.clear();
        v.packets = 0;
        v.lost = 0;
    }
    {
        std::lock_guard<std::mutex> lock(gPushLock);
        gPushTimes.clear();
        gPushKey.clear();
    }
    double cpu0 = CpuSeconds(serverPid, !ours);
    gRingDrops.store(0);
    gPushing.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Read before the pushing stops, so the CPU span covers the measured time and not the drain
    // after it.
    double cpu1 = CpuSeconds(serverPid, !ours);
    gPushing.store(false);
    // Gives the packets of the last frames time to arrive before the counters are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Result res{};
    res.ringDrops = gRingDrops.load();
    // Eleven viewers over 20 s make 11 * 20 / 60 = 3.67 viewer-minutes. A stalled viewer is not in
    // the divisor.
    res.cpuPerViewerMinute = (cpu1 - cpu0) / (viewers * seconds / 60.0);
    std::vector<double> lat;
    std::vector<double> latNonKey;
    for (Viewer &v : vs) {
        res.packets += v.packets;
        res.lost += v.lost;
        std::lock_guard<std::mutex> l1(v.lock);
        // This is the one place that holds both locks; the producer and the receivers each take a
        // single one, so the order cannot deadlock.
        std::lock_guard<std::mutex> l2(gPushLock);
        if (ours) {
            // Pairs marker j with push j, which relies on one marker arriving per pushed frame.
            // The shorter list ends the pairing.
            for (size_t j = 0; j < v.markers.size() && j < gPushTimes.size(); j++) {
                double ms = std::chrono::duration<double, std::milli>(v.markers[j] - gPushTimes[j]).count();
                lat.push_back(ms);
                if (!gPushKey[j]) latNonKey.push_back(ms);
            }
        }
    }
    std::sort(lat.begin(), lat.end());
    res.p50ms = lat.empty() ? -1 : lat[lat.size() / 2];
    // One viewer for 20 s at 30 fps gives about 600 samples, so this takes index 594 of the sorted
    // list, and the median takes index 300.
    res.p99ms = lat.empty() ? -1 : lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    std::sort(latNonKey.begin(), latNonKey.end());
    res.p99NonKeyMs = latNonKey.empty() ? -1 : latNonKey[std::min(latNonKey.size() - 1, latNonKey.size() * 99 / 100)];
    gRxStop.store(true);
    for (Viewer &v : vs) Stop(v);
    // Cleared only after all receivers are joined; left set, it would end the next run's receivers
    // at once.
    gRxStop.store(false);
    if (stalledFd >= 0) close(stalledFd);
    // The server drops closed clients on its next passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return res;
}

}  // namespace

int main(int argc, char **argv)
{
    // Writing to a connection the peer has closed then returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    LogSetLevel(LOG_LEVEL_ERROR);
    const char *file = OptValue(argc, argv, "h264", nullptr);
    double seconds = atof(OptValue(argc, argv, "seconds", "20"));
    const char *gst = OptValue(argc, argv, "gst", nullptr);
    if (file == nullptr) {
        fprintf(stderr, "usage: %s -h264 FILE [-seconds S] [-gst rtsp_fanout_gst.py]\n", argv[0]);
        return 1;
    }
    std::vector<Bytes> nals = bench::ReadNals(file);
    bench::Listener listener = bench::StartInProcessServer();
    int listenFd = listener.fd, port = listener.port;
    std::thread server([listenFd] {
        for (;;) {
            HandleRtspSession(listenFd);
            usleep(100000);
        }
    });
    server.detach();
    // Must come after the server thread is created: a new thread inherits its creator's name on
    // Linux, so an earlier rename would give the server a "bench-" name and drop it from the CPU
    // figure.
    pthread_setname_np(pthread_self(), "bench-main");
    std::thread producer(Producer, nals);

    // Healthy viewer counts; the "+stalled" rows add one stalled TCP viewer.
    struct Row {
        int viewers;
        bool stalled;
    } const rows[] = {{1, false}, {4, false}, {11, false}, {1, true}, {4, true}, {10, true}};
    // The last row has 10 healthy viewers, so with the stalled one it holds as many connections as
    // the 11-viewer row.
    constexpr int kRows = int(sizeof rows / sizeof rows[0]);
    Result ours[kRows];
    printf("server   viewers   cpu_s/viewer-min  packets  lost  latency_p50_ms  latency_p99_ms  p99_nonkey_ms  ring_drops\n");
    for (int i = 0; i < kRows; i++) {
        ours[i] = Run(rows[i].viewers, port, seconds, true, getpid(), rows[i].stalled);
        printf("orvenna  %3d%-8s %14.4f  %7llu  %4llu  %14.3f  %14.3f  %13.3f  %10llu\n", rows[i].viewers,
               rows[i].stalled ? "+stalled" : "", ours[i].cpuPerViewerMinute,
               static_cast<unsigned long long>(ours[i].packets), static_cast<unsigned long long>(ours[i].lost),
               ours[i].p50ms, ours[i].p99ms, ours[i].p99NonKeyMs, static_cast<unsigned long long>(ours[i].ringDrops));
        fflush(stdout);
    }
    if (gst != nullptr) {
        int gstPort = port + 1;
        int pipefd[2];
        if (pipe(pipefd) != 0) return 1;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipefd[1], 1);
            std::string p = std::to_string(gstPort);
            execlp("python3", "python3", gst, file, p.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // With the parent's write end closed, the read below returns 0 if the child exits without
        // printing, instead of blocking for good.
        close(pipefd[1]);
        char line[128] = {0};
        ssize_t n = read(pipefd[0], line, sizeof line - 1);
        if (n <= 0 || strstr(line, "ready") == nullptr) {
            fprintf(stderr, "GStreamer server did not start\n");
        } else {
            for (int i = 0; i < kRows; i++) {
                Result g = Run(rows[i].viewers, gstPort, seconds, false, pid, rows[i].stalled);
                printf("gst      %3d%-8s %14.4f  %7llu  %4llu  %14s  %14s   cpu ratio orvenna/gst %.3f\n",
                       rows[i].viewers, rows[i].stalled ? "+stalled" : "",
                       g.cpuPerViewerMinute, static_cast<unsigned long long>(g.packets),
                       static_cast<unsigned long long>(g.lost), "n/a", "n/a",
                       g.cpuPerViewerMinute > 0 ? ours[i].cpuPerViewerMinute / g.cpuPerViewerMinute : 0.0);
                fflush(stdout);
            }
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    gStop.store(true);
    producer.join();
    fflush(stdout);
    // The detached server thread is still running, so the process leaves without running static
    // destructors. _exit does not flush stdio, hence the fflush before it.
    _exit(0);
}
