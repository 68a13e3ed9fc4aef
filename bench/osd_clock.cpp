// The OSD clock's cost: the default plan's two H.264 streams (720p and VGA) run as the camera
// runs them, once without OSD and once with three lines on both streams (the clock line, a
// text with the date, a text with "%T"). Reports the process CPU per second of video, the
// clock thread's own CPU, and the largest gap between frames at the stream reader.
//   osd_clock [seconds] [font file]
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/unit/platform/platform_rig.h"
#include "faldor_font_writer.h"
#include "json.h"
#include "logger.h"
#include "osd.h"
#include "parse_cla.h"
#include "regions.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the thread with this name (schedstat: nanoseconds on the CPU).
double ThreadCpu(const std::string &name)
{
    DIR *d = opendir("/proc/self/task");
    double total = 0;
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm != name) continue;
        unsigned long long ns = 0;
        std::ifstream(base + "/schedstat") >> ns;
        total += ns / 1e9;
    }
    if (d) closedir(d);
    return total;
}

std::vector<StreamEntry> Table = {{96, 6, 1280, 720, 0, 0, 3}, {1002, 6, 1280, 720, 0, 1, 3}, {96, 2, 640, 480, 1, 2, 3}};

void Run(bool osd, int seconds, const std::string &font)
{
    if (rig::InitSys(1382400, 460800)) return (void)puts("SYS init failed");
    rig::Vi vi;
    if (vi.Start()) return (void)puts("VI start failed");
    VPSS_CHN_ATTR_S chns[3] = {rig::VpssChn(1920, 1080), rig::VpssChn(1280, 720), rig::VpssChn(640, 480)};
    bool enable[3] = {false, true, true};
    if (rig::StartGroup(chns, enable)) return (void)puts("VPSS start failed");
    struct S {
        int venc, vpss;
        uint32_t w, h, kbps;
    };
    std::vector<S> streams = {{0, 1, 1280, 720, 3072}, {2, 2, 640, 480, 1536}};
    std::atomic<bool> run{true};
    std::vector<std::thread> threads;
    for (const S &s : streams) {
        VENC_CHN_ATTR_S a = rig::H264Attr(s.w, s.h, s.kbps);
        HI_MPI_VENC_CreateChn(s.venc, &a);
        VENC_RECV_PIC_PARAM_S all{-1};
        HI_MPI_VENC_StartRecvFrame(s.venc, &all);
        threads.emplace_back([&run, s] {
            while (run) {
                VIDEO_FRAME_INFO_S f;
                if (HI_MPI_VPSS_GetChnFrame(0, s.vpss, &f, 200)) continue;
                HI_MPI_VENC_SendFrame(s.venc, &f, 200);
                HI_MPI_VPSS_ReleaseChnFrame(0, s.vpss, &f);
            }
        });
    }
    if (osd) {
        gStreamTable = StreamTable{Table.data(), 3, 0, 0};
        UpdateLargestVideoSize();
        InitOsdRegionAttr();
        if (OsdInitFrom(3, font.c_str()) < 0) return (void)puts("no font");
        json_error_t e;
        json_t *data = json_loads(R"([{}, {"text":"Door 1","date":{"enable":true,"format":"%d.%m.%Y"}},)"
                                  R"({"text":"Entrance","time":{"enable":true,"format":"%T"},)"
                                  R"("background":{"enable":true}}])",
                                  0, &e);
        json_decref(SetOsdParamsFromJSON(data));
        json_decref(data);
        OsdClockStart();
    }
    std::atomic<bool> measuring{false};
    std::atomic<long long> maxGapUs[2] = {0, 0};
    threads.emplace_back([&] {
        std::vector<VENC_PACK_S> packs(8);
        Clock::time_point last[2] = {};
        while (run) {
            struct pollfd fds[2];
            for (size_t i = 0; i < 2; i++) fds[i] = {HI_MPI_VENC_GetFd(streams[i].venc), POLLIN, 0};
            if (poll(fds, 2, 200) <= 0) continue;
            for (size_t i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                VENC_STREAM_S st{};
                st.pstPack = packs.data();
                st.u32PackCount = static_cast<HI_U32>(packs.size());
                if (HI_MPI_VENC_GetStream(streams[i].venc, &st, 0)) continue;
                auto now = Clock::now();
                if (measuring && last[i] != Clock::time_point{}) {
                    long long gap = std::chrono::duration_cast<std::chrono::microseconds>(now - last[i]).count();
                    if (gap > maxGapUs[i]) maxGapUs[i] = gap;
                }
                last[i] = now;
                HI_MPI_VENC_ReleaseStream(streams[i].venc, &st);
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    measuring = true;
    double c0 = CpuSeconds(), o0 = ThreadCpu("OsdClockThread");
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double cpu = CpuSeconds() - c0, ocpu = ThreadCpu("OsdClockThread") - o0;
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    printf("%-26s CPU %.4f s/s (%5.1f%% of one core)  clock thread %.5f s/s (%.3f%%)  largest frame gap 720p %.1f ms, "
           "VGA %.1f ms\n",
           osd ? "three OSD lines, clock on" : "OSD off", cpu / wall, 100 * cpu / wall, ocpu / wall, 100 * ocpu / wall,
           maxGapUs[0] / 1000.0, maxGapUs[1] / 1000.0);
    if (osd) OsdStop();
    run = false;
    for (auto &t : threads) t.join();
    for (const S &s : streams) {
        HI_MPI_VENC_StopRecvFrame(s.venc);
        HI_MPI_VENC_DestroyChn(s.venc);
    }
    rig::StopGroup();
    vi.Stop();
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    PlatformTestResetAll();
    gStreamTable = StreamTable{};
}

}  // namespace

int main(int argc, char **argv)
{
    LogSetQuiet(1);
    LogSetLevel(LOG_LEVEL_FATAL);
    int seconds = argc > 1 ? atoi(argv[1]) : 10;
    if (seconds < 1 || seconds > 600) seconds = 10;
    std::string font = argc > 2 ? argv[2] : "";
    if (font.empty()) {
        font = "/tmp/osd_clock_bench_font.bin";
        WriteTestFile(font, TestFontBytes(TestFontLatinCyrillic()));
    }
    Run(false, seconds, font);
    Run(true, seconds, font);
    Run(false, seconds, font);
    Run(true, seconds, font);
    return 0;
}
