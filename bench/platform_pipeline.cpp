// CPU cost of the emulated media platform per second of video, so that measurements of the
// camera's own code can subtract it. Runs the sensor, ISP, VPSS and the encoders the way the
// camera does (handler threads feeding the H.264 channels, a stream reader) and reports the
// process CPU time per second of video.
//   platform_pipeline [seconds]
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../tests/unit/platform/platform_rig.h"

namespace {

double CpuSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Stream {
  int venc, vpss;
  uint32_t w, h, kbps;
};

struct Plan {
  const char* name;
  uint64_t pool0, pool1;
  VPSS_CHN_ATTR_S chns[3];
  bool enable[3];
  std::vector<Stream> streams;
};

void RunPlan(const Plan& p, int seconds) {
  if (rig::InitSys(p.pool0, p.pool1)) return (void)puts("SYS init failed");
  rig::Vi vi;
  if (vi.Start()) return (void)puts("VI start failed");
  if (rig::StartGroup(p.chns, p.enable)) return (void)puts("VPSS start failed");
  std::atomic<bool> run{true};
  std::vector<std::thread> threads;
  std::atomic<uint64_t> bytes{0}, frames{0};
  for (const Stream& s : p.streams) {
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
  threads.emplace_back([&] {
    std::vector<VENC_PACK_S> packs(8);
    while (run) {
      std::vector<struct pollfd> fds;
      for (const Stream& s : p.streams) fds.push_back({HI_MPI_VENC_GetFd(s.venc), POLLIN, 0});
      if (poll(fds.data(), fds.size(), 200) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        VENC_STREAM_S st{};
        st.pstPack = packs.data();
        st.u32PackCount = static_cast<HI_U32>(packs.size());
        if (HI_MPI_VENC_GetStream(p.streams[i].venc, &st, 0)) continue;
        for (HI_U32 k = 0; k < st.u32PackCount; ++k) bytes += st.pstPack[k].u32Len;
        ++frames;
        HI_MPI_VENC_ReleaseStream(p.streams[i].venc, &st);
      }
    }
  });
  // Let the exposure settle, then measure.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  uint64_t f0 = PlatformTestSensorFrames();
  double c0 = CpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double cpu = CpuSeconds() - c0;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  uint64_t sensorFrames = PlatformTestSensorFrames() - f0;
  run = false;
  for (auto& t : threads) t.join();
  printf("%-28s %5.1f s video  sensor %5.1f fps  CPU %.3f s per s of video (%.0f%% of one core)  %.0f kbit/s encoded\n",
         p.name, wall, sensorFrames / wall, cpu / wall, 100.0 * cpu / wall, bytes * 8.0 / 1000.0 / wall);
  for (const Stream& s : p.streams) {
    HI_MPI_VENC_StopRecvFrame(s.venc);
    HI_MPI_VENC_DestroyChn(s.venc);
  }
  rig::StopGroup();
  vi.Stop();
  HI_MPI_SYS_Exit();
  HI_MPI_VB_Exit();
  PlatformTestResetAll();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 10;
  if (seconds < 1 || seconds > 600) seconds = 10;
  Plan def{"default plan (720p+VGA H.264)", 1382400, 460800,
           {rig::VpssChn(1920, 1080), rig::VpssChn(1280, 720), rig::VpssChn(640, 480)},
           {false, true, true},
           {{0, 1, 1280, 720, 3072}, {2, 2, 640, 480, 1536}}};
  Plan full{"1080p H.264", 3110400, 0,
            {rig::VpssChn(1920, 1080), rig::VpssChn(1280, 720), rig::VpssChn(640, 480)},
            {true, false, false},
            {{0, 0, 1920, 1080, 4096}}};
  RunPlan(def, seconds);
  RunPlan(full, seconds);
  return 0;
}
