/* Test control of the emulated platform (C++ only; not part of the kit's interface).
   In-process tests use these calls directly; black-box tests reach the same controls through
   the control socket "/tmp/platform.ctl" (see tools/platformctl), which the platform opens when
   "/etc/default/orvenna/platform.conf" says so. */
#ifndef PLATFORM_TESTCTL_H
#define PLATFORM_TESTCTL_H

#include <cstdint>
#include <string>
#include <vector>

/* Fault injection: the n-th call (1 = the next one) of the named operation (for example
   "HI_MPI_VPSS_CreateGrp", or "ioctl:HI_MIPI_SET_DEV_ATTR") returns code instead of running.
   Several faults may be armed; each fires once. code must not be 0; for the "ioctl:" names
   the request fails with -1 and errno EIO. */
void PlatformTestInjectFault(const std::string& op, unsigned nth, int32_t code);
void PlatformTestClearFaults();

/* The scene: brightness in lux-like units (default 100; above 1000 is bright daylight,
   below 10 is night). The textured box moves by itself unless stopped; its top-left corner
   can be placed in sensor pixels. */
void PlatformTestSetBrightness(uint32_t lux);
uint32_t PlatformTestGetBrightness();
void PlatformTestSetBoxMoving(bool moving);
/* Shown by default; hidden, the scene is still apart from its counters. */
void PlatformTestSetBoxVisible(bool visible);
void PlatformTestSetBoxPosition(int x, int y);
/* ISO values HI_MPI_ISP_QueryExposureInfo answers in turn, round and round, each calling
   thread from the first value on its own (an empty list: the ISO of the exposure loop again). */
void PlatformTestSetIsoSequence(const std::vector<uint32_t>& iso);
/* The chip identifier HI_MPI_SYS_GetChipId answers (default 0x3516E200). */
void PlatformTestSetChipId(uint32_t id);

/* Paused: the sensor delivers no frames until resumed. */
void PlatformTestPauseSensor(bool paused);
/* Frames the sensor has delivered since the pipe started. */
uint64_t PlatformTestSensorFrames();

/* Call log: one line per operation, its name then its key arguments, e.g.
   "HI_MPI_SYS_Bind src={16,0,0} dst={7,0,0}" or
   "ioctl /dev/hi_mipi HI_MIPI_SET_HS_MODE 0x40046D0B arg=0". */
std::vector<std::string> PlatformTestCallLog();
void PlatformTestClearCallLog();

/* The MIPI requests in order with their argument bytes. */
struct PlatformMipiRequest {
  uint32_t request;
  std::vector<uint8_t> arg;
};
std::vector<PlatformMipiRequest> PlatformTestMipiRequests();

/* The "/dev/acodec" requests in order; arg is the u32 the request carried (hasArg false for
   the reset, which takes none). */
struct PlatformAcodecRequest {
  uint32_t request;
  bool hasArg;
  uint32_t arg;
};
std::vector<PlatformAcodecRequest> PlatformTestAcodecRequests();

/* Audio: PCM (16-bit mono) an AI channel hands out as frames of the device's frame size;
   the samples an AO channel was sent (directly or by a bound ADEC); the AO device's state. */
void PlatformTestAiFeed(int dev, int chn, const std::vector<int16_t>& pcm);
std::vector<int16_t> PlatformTestAoSamples(int dev, int chn);
struct PlatformAoState {
  bool enabled = false;
  bool chnEnabled[3] = {};
  int volume = 0;
  bool mute = false;
};
PlatformAoState PlatformTestAoState(int dev);

/* Live objects. After a full teardown every member is 0. */
struct PlatformCounters {
  int sysInited = 0;
  int vbInited = 0;
  int vbPools = 0;
  int vbBlocksOutstanding = 0;
  int mmzAllocs = 0;
  int binds = 0;
  int viDevsEnabled = 0;
  int viPipes = 0;
  int viChnsEnabled = 0;
  int ispPipes = 0; /* pipes with memory initialised */
  int ispRunning = 0;
  int sensorsRegistered = 0;
  int aeAwbLibs = 0;
  int vpssGroups = 0;
  int vencChns = 0;
  int rgns = 0;
  int devFds = 0;
  int mdChns = 0;
  int vgsJobs = 0;
  int aencChns = 0;
  int Total() const {
    return sysInited + vbInited + vbPools + vbBlocksOutstanding + mmzAllocs + binds + viDevsEnabled + viPipes +
           viChnsEnabled + ispPipes + ispRunning + sensorsRegistered + aeAwbLibs + vpssGroups + vencChns + rgns +
           devFds + mdChns + vgsJobs + aencChns;
  }
};
PlatformCounters PlatformTestCounters();
std::string PlatformTestCountersText(); /* "name=value" lines */

/* One request of the control socket, answered as the socket would ("ok ..." or "error ...").
   Requests: "brightness N", "box move", "box stop", "box on", "box off" (answer "ok FRAMES"), "box X Y", "pause",
   "resume", "frames", "fault OP N CODE", "clearfaults", "counters", "calllog", "exposure", "iso [V...]". */
std::string PlatformTestControlRequest(const std::string& line);
/* Serves the control requests on a socket of the caller's choosing (the device's one is
   fixed); the listener lives as long as the process. */
bool PlatformTestStartControlSocket(const std::string& path);

/* A region as the platform holds it: the bitmap's bytes exactly as last set (SetBitMap or
   UpdateCanvas), its size and pixel format, and the encoder channels it is attached to.
   False for a handle out of range or a region not created. */
struct PlatformRegionDump {
  int type = 0;
  int pixelFormat = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bytes;
  std::vector<int> channels;
};
bool PlatformTestDumpRegion(uint32_t handle, PlatformRegionDump* out);

/* Tears down every object, as a process exit would, and restores the defaults (scene,
   faults, log). For tests that run several scenarios in one process. */
void PlatformTestResetAll();

#endif
