// Darkness to grey: from a brightness step of the emulated scene to the first
// grey frame a reader takes from the RTSP ring of ch0, over 20 steps (and back to day
// in between). The day/night decision runs every 350th pump pass, which bounds
// the wait; the report gives that bound next to the measured times.
//   build/bench/darkness_to_grey [steps]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "daynight.h"
#include "logger.h"
#include "main_globals.h"
#include "parse_cla.h"
#include "platform_testctl.h"
#include "rtsputils.h"
#include "sample_comm_venc.h"
#include "sample_venc.h"

namespace {

uint64_t NowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

bool WaitFlag(int32_t want, int seconds)
{
    for (int i = 0; i < seconds * 1000; i++) {
        if ((gNightMode.nightFlag.load() != 0) == (want != 0)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    int steps = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    LogSetLevel(getenv("BENCH_DEBUG") ? LOG_LEVEL_DEBUG : LOG_LEVEL_FATAL);
    static StreamEntry e[3] = {{96, 6, 0, 0, 0, 0, 0}, {1002, 6, 0, 0, 0, 0, 0}, {96, 2, 0, 0, 0, 0, 0}};
    VpssChannelCount = StartStreams(e, 3, false, false);
    if (VpssChannelCount == 0) return 1;
    gStreamTable.entries = e;
    gStreamTable.count = 3;
    PublishStreamTable();
    InitNightMode();
    PlatformTestSetBrightness(2000);
    WaitFlag(0, 60);

    TaskInfo ring;
    ring.Payload = 96;
    ring.index = 0;
    ring.ring = 0;
    std::vector<double> ms;
    uint64_t passes0 = SAMPLE_COMM_VENC_PumpPasses(), t0 = NowUs();
    for (int i = 0; i < steps; i++) {
        // Steps spread over the decision period, so they do not all start right after a decision.
        std::this_thread::sleep_for(std::chrono::milliseconds(6000 * (i % 10) / 10));
        PlatformTestSetBrightness(3);
        uint64_t step = NowUs();
        if (!WaitFlag(1, 120)) break;
        uint64_t switched = NowUs();
        // Frames queued before the switch are colour; the next one is grey.
        FrameSlot slot;
        while (FrameRingPop(&ring, &slot) > 0) {
        }
        uint64_t grey = 0;
        while (grey == 0) {
            FrameRingWait(&ring, std::chrono::milliseconds(100));
            if (FrameRingPop(&ring, &slot) > 0) grey = NowUs();
        }
        (void)switched;
        ms.push_back((grey - step) / 1000.0);
        fprintf(stderr, "step %d: %.0f ms\n", i + 1, ms.back());
        PlatformTestSetBrightness(2000);
        if (!WaitFlag(0, 120)) break;
    }
    double passesPerSecond = (SAMPLE_COMM_VENC_PumpPasses() - passes0) * 1e6 / static_cast<double>(NowUs() - t0);
    StopVpssHandlers(3);
    SAMPLE_VENC_Teardown();
    StopNightMode();
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * (ms.size() - 1) + 0.5))]; };
    printf("steps %zu: p50 %.0f ms, p99 %.0f ms, min %.0f ms, max %.0f ms\n", ms.size(), pct(0.5), pct(0.99),
           ms.front(), ms.back());
    printf("pump: %.1f passes/s, so one decision every %.0f ms (350 passes)\n", passesPerSecond,
           350 * 1000.0 / passesPerSecond);
    return 0;
}
