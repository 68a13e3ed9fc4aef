// Call log, fault injection, scene controls and the control socket of the emulated platform.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "internal.h"
#include "platform_testctl.h"

namespace plat {
namespace {

// Emulated operations report here through OpEnter, which records the call in a bounded log and
// returns the code of a fault due on that call, or 0. Text requests, whether from the control
// socket, the configuration file or a direct call, end in HandleRequest, which drives the same
// PlatformTest functions that tests can call. One mutex guards the log and the faults, while the
// scene values live in Scene() outside it. LoadConfigOnce has to run before that mutex is taken,
// because it locks it itself.
constexpr size_t kMaxLogLines = 20000;
constexpr char kConfigPath[] = "/etc/default/orvenna/platform.conf";
constexpr char kSocketPath[] = "/tmp/platform.ctl";

// countdown is the number of calls up to and including the one that fails, so a stored entry holds
// at least 1. A stored 0 would wrap at the first decrement, which is why PlatformTestInjectFault
// raises 0 to 1.
struct Fault {
  unsigned countdown;
  int32_t code;
};

struct Control {
  std::mutex mu;
  std::deque<std::string> log;
  std::map<std::string, std::vector<Fault>> faults;
  std::string countersFile;
};

Control& C() { return Global<Control>(); }

// The caller must hold mu. Faults waiting under the same name count down together, not one after
// another: with {1, A} and {3, B} the first call returns A, the second 0 and the third B. If two
// fall due on one call, both are used up and the first nonzero code in order of injection is
// returned.
int32_t CheckFault(const char* name) {
  Control& c = C();
  auto it = c.faults.find(name);
  if (it == c.faults.end()) return 0;
  int32_t code = 0;
  for (auto f = it->second.begin(); f != it->second.end();) {
    if (--f->countdown == 0) {
      if (code == 0) code = f->code;
      f = it->second.erase(f);
    } else {
      ++f;
    }
  }
  if (it->second.empty()) c.faults.erase(it);
  return code;
}

void PushLog(std::string line) {
  Control& c = C();
  c.log.push_back(std::move(line));
  if (c.log.size() > kMaxLogLines) c.log.pop_front();
}

// The path is copied under the lock, which is then dropped before the counters are gathered and
// the file written, so slow file work does not hold up operations that log. An empty path, or a
// file that cannot be opened, ends the call silently.
void WriteCountersFile() {
  std::string path;
  {
    std::lock_guard<std::mutex> lk(C().mu);
    path = C().countersFile;
  }
  if (path.empty()) return;
  std::string text = PlatformTestCountersText();
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return;
  fputs(text.c_str(), f);
  fclose(f);
}

void WriteCountersAtExit() {
  static std::atomic<bool> written{false};
  if (!written.exchange(true)) WriteCountersFile();  // exit handlers of both kinds may run
}

std::string HandleRequest(const std::string& req) {
  std::istringstream in(req);
  std::string cmd;
  in >> cmd;
  if (cmd == "brightness") {
    long v = -1;
    if (!(in >> v) || v < 0 || v > 1000000) return "error bad brightness\n";
    PlatformTestSetBrightness(static_cast<uint32_t>(v));
    LogLine("test brightness " + std::to_string(v));  // marks the change among the calls that follow it
    return "ok\n";
  }
  if (cmd == "box") {
    std::string a;
    in >> a;
    if (a == "move") PlatformTestSetBoxMoving(true);
    else if (a == "stop") PlatformTestSetBoxMoving(false);
    else if (a == "on" || a == "off") {
      // The answer carries the frames delivered so far: the box changes from the next one.
      uint64_t at = PlatformTestSensorFrames();
      PlatformTestSetBoxVisible(a == "on");
      return "ok " + std::to_string(at) + "\n";
    }
    else {
      // Not a keyword, so the whole word has to be the x coordinate: end must stand on the
      // terminating zero, which refuses 12px. Both coordinates must lie between 0 and 4096.
      char* end = nullptr;
      long x = strtol(a.c_str(), &end, 10);
      long y = -1;
      if (a.empty() || *end != 0 || !(in >> y) || x < 0 || y < 0 || x > 4096 || y > 4096) return "error bad box\n";
      PlatformTestSetBoxPosition(static_cast<int>(x), static_cast<int>(y));
    }
    return "ok\n";
  }
  if (cmd == "pause") { PlatformTestPauseSensor(true); return "ok\n"; }
  if (cmd == "resume") { PlatformTestPauseSensor(false); return "ok\n"; }
  if (cmd == "frames") return "ok " + std::to_string(PlatformTestSensorFrames()) + "\n";
  if (cmd == "fault") {
    std::string op;
    unsigned long n = 0;
    std::string code;
    if (!(in >> op >> n >> code) || n == 0 || n > 1000000 || op.size() > 64) return "error bad fault\n";
    // Base 0 accepts decimal as well as 0x hex, and the unsigned parse keeps codes with the top
    // bit set, which turn negative as int32_t. After "fault HI_MPI_VENC_CreateChn 2 0x10" the
    // second OpEnter for that name returns 16.
    PlatformTestInjectFault(op, static_cast<unsigned>(n), static_cast<int32_t>(strtoul(code.c_str(), nullptr, 0)));
    return "ok\n";
  }
  if (cmd == "clearfaults") { PlatformTestClearFaults(); return "ok\n"; }
  if (cmd == "counters") { WriteCountersFile(); return "ok\n" + PlatformTestCountersText(); }
  if (cmd == "calllog") {
    std::string out = "ok\n";
    for (auto& l : PlatformTestCallLog()) out += l + "\n";
    return out;
  }
  if (cmd == "iso") {
    std::vector<uint32_t> seq;
    unsigned long v;
    while (seq.size() < 1000 && in >> v) seq.push_back(static_cast<uint32_t>(v));
    PlatformTestSetIsoSequence(seq);
    LogLine("test iso " + std::to_string(seq.size()));
    return "ok\n";
  }
  if (cmd == "record") {
    // record gamma|nr|exposure [PIPE], record nrx [GRP]: a stored record as the platform holds it.
    std::string what;
    long n = 0;
    in >> what;
    if (!(in >> n)) n = 0;
    if (n < 0 || n > 64) return "error bad record\n";
    std::string text = what == "nrx" ? VpssNrxText(static_cast<VPSS_GRP>(n)) : IspRecordText(static_cast<VI_PIPE>(n), what);
    if (text.empty()) return "error no such record\n";
    return "ok " + text + "\n";
  }
  if (cmd == "exposure") {
    ISP_EXP_INFO_S info{};
    if (HI_MPI_ISP_QueryExposureInfo(0, &info) != 0) return "error isp not running\n";
    return "ok exposure=" + std::to_string(info.u32Exposure) + " iso=" + std::to_string(info.u32ISO) + "\n";
  }
  return "error unknown request\n";
}

// Serves one request per connection on the listener's thread, so the next client waits until this
// one is done. It owns fd and closes it on both ways out. The two-second limit below applies to
// each recv and keeps a silent client from blocking the listener for good.
void ServeClient(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    close(fd);
    return;
  }
  struct timeval tv = {2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[512];
  size_t used = 0;
  // A request may arrive in pieces, so reading goes on until a newline is seen, the peer stops or
  // 511 bytes are in. The last byte is kept for the terminating zero that strchr needs.
  while (used < sizeof buf - 1) {
    ssize_t n = recv(fd, buf + used, sizeof buf - 1 - used, 0);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (memchr(buf, '\n', used)) break;
  }
  buf[used] = 0;
  char* nl = strchr(buf, '\n');
  std::string reply;
  if (!nl) reply = "error request too long or incomplete\n";
  else {
    *nl = 0;
    reply = HandleRequest(buf);
  }
  // send may take just part of a long answer such as the call log. MSG_NOSIGNAL turns a vanished
  // peer into an error return instead of a SIGPIPE, which would by default end the process.
  size_t off = 0;
  while (off < reply.size()) {
    ssize_t n = send(fd, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(fd);
}

bool StartControlSocket(const char* path) {
  struct sockaddr_un a {};
  if (strlen(path) >= sizeof a.sun_path) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
  // A socket node left by an earlier run would make bind fail with EADDRINUSE.
  unlink(path);
  // Only this user may connect: the node is created 0600 and each peer's uid is checked.
  mode_t old = umask(0177);
  // The mask 0177 leaves 0600 of 0777. It applies to the whole process, so it is put back directly
  // after bind.
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  umask(old);
  if (rc != 0 || chmod(path, 0600) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  // The listener lives as long as the process; it touches only never-destroyed globals.
  std::thread([fd] {
    for (;;) {
      int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Other failures, such as a lack of free descriptors, may last a while; the 50 ms pause
        // keeps the loop from spinning.
        struct timespec ts = {0, 50 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        continue;
      }
      ServeClient(c);
    }
  }).detach();
  return true;
}

}  // namespace

uint64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

SceneState& Scene() { return Global<SceneState>(); }

// The log entry and the fault check share one lock, so a call that is made to fail still appears
// in the log, and log order is the order in which the countdowns ran. Arguments beyond 511
// characters are cut off.
int32_t OpEnter(const char* name, const char* fmt, ...) {
  // Has to come before the lock: loading can arm faults and set the counters path under C().mu,
  // and one thread cannot take a std::mutex twice.
  LoadConfigOnce();
  char args[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(args, sizeof args, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lk(C().mu);
  PushLog(args[0] ? std::string(name) + " " + args : std::string(name));
  return CheckFault(name);
}

// Leaves no log line and does not load the configuration. With no fault armed it returns before
// the lookup, which would build a std::string from name.
int32_t OpEnterQuiet(const char* name) {
  std::lock_guard<std::mutex> lk(C().mu);
  if (C().faults.empty()) return 0;
  return CheckFault(name);
}

void LogLine(const std::string& line) {
  std::lock_guard<std::mutex> lk(C().mu);
  PushLog(line);
}

// The configuration is a fixed file of the device sandbox; no environment variable is read.
void LoadConfigOnce() {
  static std::once_flag once;
  // Other threads wait here until the file has been applied. Keys and values are taken as written,
  // so "brightness = 5" with blanks matches no key; unknown keys and lines without = are passed
  // over. The socket is started last, when all the settings are in place.
  std::call_once(once, [] {
    std::ifstream in(kConfigPath);
    if (!in) return;
    std::string line;
    bool socketOn = false;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string k = line.substr(0, eq), v = line.substr(eq + 1);
      if (k == "control_socket") socketOn = (v == "1");
      else if (k == "brightness") Scene().lux = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10));
      else if (k == "box_moving") Scene().boxMoving = (v == "1");
      else if (k == "box_visible") Scene().boxVisible = (v == "1");
      else if (k == "chip_id") PlatformTestSetChipId(static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 0)));
      else if (k == "fault") HandleRequest("fault " + v);  // armed before the first operation runs
      else if (k == "counters_file" && !v.empty() && v[0] == '/' && v.size() < 256) {
        std::lock_guard<std::mutex> lk(C().mu);
        C().countersFile = v;
      }
    }
    if (!C().countersFile.empty()) {
      // orvenna ends with quick_exit after its teardown; plain exits run atexit.
      atexit(WriteCountersAtExit);
      at_quick_exit(WriteCountersAtExit);
    }
    if (socketOn) StartControlSocket(kSocketPath);
  });
}

}  // namespace plat

using namespace plat;

void PlatformTestInjectFault(const std::string& op, unsigned nth, int32_t code) {
  if (nth == 0) nth = 1;
  std::lock_guard<std::mutex> lk(C().mu);
  C().faults[op].push_back(Fault{nth, code});
}

void PlatformTestClearFaults() {
  std::lock_guard<std::mutex> lk(C().mu);
  C().faults.clear();
}

void PlatformTestSetBrightness(uint32_t lux) { Scene().lux = lux; }
uint32_t PlatformTestGetBrightness() { return Scene().lux; }
void PlatformTestSetBoxMoving(bool moving) { Scene().boxMoving = moving; }
void PlatformTestSetBoxVisible(bool visible) { Scene().boxVisible = visible; }
void PlatformTestSetBoxPosition(int x, int y) {
  Scene().boxX = x;
  Scene().boxY = y;
}
void PlatformTestPauseSensor(bool paused) { Scene().paused = paused; }
uint64_t PlatformTestSensorFrames() { return Scene().frames; }

std::vector<std::string> PlatformTestCallLog() {
  std::lock_guard<std::mutex> lk(C().mu);
  return std::vector<std::string>(C().log.begin(), C().log.end());
}

void PlatformTestClearCallLog() {
  std::lock_guard<std::mutex> lk(C().mu);
  C().log.clear();
}

// The counts are collected one after another with no lock over the whole, so they fit together
// just while nothing else creates or releases objects.
PlatformCounters PlatformTestCounters() {
  PlatformCounters c;
  c.sysInited = SysInited() ? 1 : 0;
  c.vbInited = VbInited() ? 1 : 0;
  c.vbPools = CountVbPools();
  c.vbBlocksOutstanding = CountVbBlocksOut();
  c.mmzAllocs = CountMmz();
  c.binds = CountBinds();
  c.viDevsEnabled = CountViDevs();
  c.viPipes = CountViPipes();
  c.viChnsEnabled = CountViChns();
  c.ispPipes = CountIspPipes();
  c.ispRunning = CountIspRunning();
  c.sensorsRegistered = CountSensors();
  c.aeAwbLibs = CountAeAwb();
  c.vpssGroups = CountVpssGroups();
  c.vencChns = CountVencChns();
  c.rgns = CountRgns();
  c.devFds = CountDevFds();
  c.mdChns = CountMdChns();
  c.vgsJobs = CountVgsJobs();
  c.aencChns = CountAencChns();
  return c;
}

std::string PlatformTestCountersText() {
  PlatformCounters c = PlatformTestCounters();
  std::ostringstream o;
  o << "sysInited=" << c.sysInited << "\nvbInited=" << c.vbInited << "\nvbPools=" << c.vbPools
    << "\nvbBlocksOutstanding=" << c.vbBlocksOutstanding << "\nmmzAllocs=" << c.mmzAllocs << "\nbinds=" << c.binds
    << "\nviDevsEnabled=" << c.viDevsEnabled << "\nviPipes=" << c.viPipes << "\nviChnsEnabled=" << c.viChnsEnabled
    << "\nispPipes=" << c.ispPipes << "\nispRunning=" << c.ispRunning << "\nsensorsRegistered=" << c.sensorsRegistered
    << "\naeAwbLibs=" << c.aeAwbLibs << "\nvpssGroups=" << c.vpssGroups << "\nvencChns=" << c.vencChns
    << "\nrgns=" << c.rgns << "\ndevFds=" << c.devFds << "\nmdChns=" << c.mdChns << "\nvgsJobs=" << c.vgsJobs << "\naencChns=" << c.aencChns << "\ntotal=" << c.Total() << "\n";
  return o.str();
}

std::string PlatformTestControlRequest(const std::string& line) { return HandleRequest(line); }

bool PlatformTestStartControlSocket(const std::string& path) { return StartControlSocket(path.c_str()); }

// Brings modules, faults, log and scene back to a starting state, with the sensor stopped before
// the modules it could still be feeding. The configuration file is not applied again, because its
// once flag stays set, and the counters path is kept.
void PlatformTestResetAll() {
  SensorStopAndJoin();
  IspResetAll();
  RgnResetAll();
  IveResetAll();
  AudioResetAll();
  AiAoResetAll();
  VgsResetAll();
  VencResetAll();
  VpssResetAll();
  ViResetAll();
  MipiResetAll();
  SysResetAll();
  PlatformTestClearFaults();
  PlatformTestClearCallLog();
  Scene().lux = 100;
  Scene().boxMoving = true;
  Scene().boxVisible = true;
  Scene().boxX = -1;
  Scene().boxY = -1;
  Scene().paused = false;
  Scene().frames = 0;
}
