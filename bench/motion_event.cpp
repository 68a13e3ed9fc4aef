// Motion to EVENT: the scene's box appears; how long until the EVENT line, and until
// the first outlined frame reaches an RTSP viewer (ffmpeg decoding ch1), in time and
// in scene frames (the viewer reads each frame's number from its bottom band). Then
// the cost of detection: CPU seconds per second and resident memory with md on vs off
// at the default settings.
//
// Runs the pipeline, the RTP senders and the RTSP server in this process (the viewer
// needs the device's accounts, so run it in the sandbox):
//   tools/sandbox -- build/bench/motion_event [appearances] [cpu-seconds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "logger.h"
#include "md.h"
#include "netutils.h"
#include "parse_cla.h"
#include "platform_testctl.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "sample_venc.h"

namespace {

uint64_t NowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

std::atomic<uint64_t> EventAt{0}, EventFrame{0};
std::atomic<uint64_t> InMdUs{0};  // time the handler threads spent in MdProcess

int32_t TimedMdProcess(const VIDEO_FRAME_INFO_S *frame, int32_t chn)
{
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    int32_t r = MdProcess(frame, chn);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    InMdUs += static_cast<uint64_t>((b.tv_sec - a.tv_sec) * 1000000 + (b.tv_nsec - a.tv_nsec) / 1000);
    return r;
}
bool Enabled() { return MdEnabled(); }
int32_t Init(uint32_t w, uint32_t h) { return MdInit(w, h); }

void OnLog(LogEvent *ev)
{
    char text[256];
    va_list ap;
    va_copy(ap, ev->ap);
    vsnprintf(text, sizeof text, ev->fmt, ap);
    va_end(ap);
    if (strncmp(text, "EVENT: ", 7) == 0 && EventAt.load() == 0) {
        EventFrame = PlatformTestSensorFrames();
        EventAt = NowUs();
    }
}

void SetMd(const char *text)
{
    json_error_t e;
    json_t *d = json_loads(text, 0, &e);
    json_decref(SetMdParamsFromJSON(d));
    json_decref(d);
}

double Pct(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

long RssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

double CpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr int W = 640, H = 480;

bool Red(const unsigned char *f, int x, int y)
{
    const unsigned char *p = f + (static_cast<size_t>(y) * W + x) * 3;
    return p[0] >= 150 && p[1] <= 90 && p[2] <= 90 && p[0] - p[1] >= 90;
}

// Two-pixel red lines: rows (columns) four away on both sides are not red.
bool Outlined(const unsigned char *f)
{
    bool hor = false, ver = false;
    for (int y = 4; y < H - 4 && !hor; y++) {
        int run = 0;
        for (int x = 0; x < W && !hor; x++) {
            run = Red(f, x, y) && !Red(f, x, y - 4) && !Red(f, x, y + 4) ? run + 1 : 0;
            hor = run >= 12;
        }
    }
    for (int x = 4; x < W - 4 && !ver; x++) {
        int run = 0;
        for (int y = 0; y < H && !ver; y++) {
            run = Red(f, x, y) && !Red(f, x - 4, y) && !Red(f, x + 4, y) ? run + 1 : 0;
            ver = run >= 12;
        }
    }
    return hor && ver;
}

// The scene's frame number: 32 blocks of 24 sensor pixels at x = 320 + 40 b, y = 1000.
uint32_t FrameNumber(const unsigned char *f)
{
    uint32_t n = 0;
    int y = (1000 + 12) * H / 1080;
    for (int b = 0; b < 32; b++) {
        int x = (320 + 40 * b + 12) * W / 1920;
        const unsigned char *p = f + (static_cast<size_t>(y) * W + x) * 3;
        n = (n << 1) | (p[1] > 128 ? 1u : 0u);
    }
    return n;
}

struct Viewer {
    std::atomic<bool> outlined{false};
    std::atomic<uint64_t> firstAt{0}, firstFrame{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> frames{0};
    std::thread t;
    FILE *pipe = nullptr;
    void Start()
    {
        // One decoding thread, no input buffering: frame threads would hold frames back.
        pipe = popen("ffmpeg -v quiet -fflags nobuffer -flags low_delay -max_delay 0 -threads 1 -rtsp_transport tcp "
                     "-i rtsp://user:pass@127.0.0.1:554/ch1 -f rawvideo "
                     "-pix_fmt rgb24 -",
                     "r");
        t = std::thread([this] {
            std::vector<unsigned char> f(W * H * 3);
            while (!stop && fread(f.data(), 1, f.size(), pipe) == f.size()) {
                bool o = Outlined(f.data());
                outlined = o;
                frames++;
                if (o && armed.exchange(false)) {
                    firstFrame = FrameNumber(f.data());
                    firstAt = NowUs();
                }
            }
        });
    }
    void Stop()
    {
        stop = true;
        if (pipe != nullptr) pclose(pipe);  // ends ffmpeg, then the reader sees the end
        t.join();
    }
};

bool WaitUntil(const std::function<bool()> &pred, int ms)
{
    for (int i = 0; i < ms / 5; i++) {
        if (pred()) return true;
        usleep(5000);
    }
    return pred();
}

}  // namespace

int main(int argc, char **argv)
{
    int appearances = argc > 1 ? atoi(argv[1]) : 20;
    int cpuSeconds = argc > 2 ? atoi(argv[2]) : 10;
    LogSetLevel(LOG_LEVEL_INFO);
    LogAddCallback(OnLog, nullptr, LOG_LEVEL_INFO);
    PlatformTestSetBoxVisible(false);
    MdStart();  // the store is absent here: built-in defaults
    VpssMotionHooks hooks;
    hooks.enabled = Enabled;
    hooks.process = TimedMdProcess;
    hooks.init = Init;
    SetVpssMotionHooks(hooks);
    gStreamTable.count = 3;
    gStreamTable.entries = NewDefaultStreamTable();
    PublishStreamTable();
    int32_t vpss = StartStreams(gStreamTable.entries, gStreamTable.count, false, false);
    if (vpss == 0) {
        fprintf(stderr, "pipeline did not start\n");
        return 1;
    }
    StartRtpSenders(gStreamTable.entries, gStreamTable.count);
    int listenFd = TcpListen(554);
    std::atomic<bool> serve{true};
    std::thread server([&] {
        while (serve) {
            HandleRtspSession(listenFd);
            usleep(10000);
        }
    });
    sleep(2);

    // Cost: md off, then on at the defaults, with the box moving in view.
    PlatformTestSetBoxVisible(true);
    long rssOff = RssKb();
    double c0 = CpuSeconds();
    uint64_t t0 = NowUs();
    sleep(static_cast<unsigned>(cpuSeconds));
    double cpuOff = (CpuSeconds() - c0) / (static_cast<double>(NowUs() - t0) / 1e6);
    SetMd(R"({"md_enable":true})");
    sleep(1);
    long rssOn = RssKb();
    c0 = CpuSeconds();
    t0 = NowUs();
    InMdUs = 0;
    sleep(static_cast<unsigned>(cpuSeconds));
    double cpuOn = (CpuSeconds() - c0) / (static_cast<double>(NowUs() - t0) / 1e6);
    double inMd = static_cast<double>(InMdUs.load()) / static_cast<double>(NowUs() - t0);
    printf("cost at the default settings (box moving): CPU %.3f s/s with md off, %.3f s/s with md on (+%.3f); "
           "RSS %ld kB off, %ld kB on (+%ld kB; the two 640x480 images and the blob record are %u kB)\n",
           cpuOff, cpuOn, cpuOn - cpuOff, rssOff, rssOn, rssOn - rssOff, (2 * 640 * 480 + kMdBlobSize) / 1024);
    printf("CPU inside MdProcess (both handler threads): %.4f s/s\n", inMd);

    // Latency: the box appears, is found, and disappears again.
    SetMd(R"({"md_logs_enable":true,"md_rects_enable":true,"md_area_thr":2000})");
    PlatformTestSetBoxVisible(false);
    Viewer viewer;
    viewer.Start();
    std::vector<double> evMs, evFrames, olMs, olFrames;
    for (int i = 0; i < appearances; i++) {
        if (!WaitUntil([&] { return !viewer.outlined; }, 10000)) break;
        // Spread the appearances over the 30-frame cadence.
        usleep(300000 + static_cast<useconds_t>((i * 11) % 30) * 33333);
        EventAt = 0;
        viewer.armed = true;
        uint64_t onFrame = PlatformTestSensorFrames();
        uint64_t onAt = NowUs();
        PlatformTestSetBoxVisible(true);
        if (!WaitUntil([&] { return EventAt.load() != 0 && viewer.firstAt.load() != 0 && !viewer.armed; }, 10000)) {
            fprintf(stderr, "appearance %d: no EVENT or no outline in 10 s (event %d, viewer frames %llu)\n", i,
                    EventAt.load() != 0, static_cast<unsigned long long>(viewer.frames.load()));
            break;
        }
        evMs.push_back(static_cast<double>(EventAt - onAt) / 1000.0);
        evFrames.push_back(static_cast<double>(EventFrame - onFrame));
        olMs.push_back(static_cast<double>(viewer.firstAt - onAt) / 1000.0);
        olFrames.push_back(static_cast<double>(static_cast<int64_t>(viewer.firstFrame.load()) - static_cast<int64_t>(onFrame)));
        viewer.firstAt = 0;
        PlatformTestSetBoxVisible(false);
        // The EVENT interval (60 analysed-channel frames) must pass before the next line.
        usleep(2100000);
    }
    printf("over %zu appearances (frame interval 33.3 ms, analysis every 30 frames):\n", evMs.size());
    printf("  box on -> EVENT line:             p50 %.0f ms (%.0f frames), p99 %.0f ms (%.0f frames)\n", Pct(evMs, 0.5),
           Pct(evFrames, 0.5), Pct(evMs, 0.99), Pct(evFrames, 0.99));
    printf("  box on -> first outlined frame at the viewer: p50 %.0f ms (scene frame +%.0f), p99 %.0f ms (+%.0f)\n",
           Pct(olMs, 0.5), Pct(olFrames, 0.5), Pct(olMs, 0.99), Pct(olFrames, 0.99));
    fflush(stdout);
    viewer.Stop();
    serve = false;
    server.join();
    RtspCloseAllClients();
    StopVpssHandlers(vpss);
    MdStop();
    SAMPLE_VENC_Teardown();
    fflush(stdout);
    _exit(0);
}
