// Device shim: "/dev/hi_mipi" (the MIPI receiver and the sensor clock/reset lines),
// "/dev/mem" (an emulated physical address space) and "/dev/acodec".
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>

#include "internal.h"
#include "platform_testctl.h"

namespace plat {
namespace {

enum class Node { Mipi, Mem, Acodec };

constexpr int kComboDevs = 2;
constexpr int kSensorSources = 2;
constexpr uint64_t kPhysSpace = 1ull << 32;

// One receiver. It starts held in reset with its clock off, so attributes are refused until the
// clock is enabled, and assigning Combo{} brings that state back.
struct Combo {
  bool clock = false;
  bool reset = true;
  bool configured = false;
  combo_dev_attr_t attr{};
};

struct DevState {
  std::mutex mu;
  std::map<int, Node> fds;
  // Created by the first open of "/dev/mem" and left alone by MipiResetAll, so the emulated memory
  // keeps its contents across a reset.
  int memfd = -1;
  unsigned hsMode = 0;
  // Tells "mode 0 was chosen" from "no mode was ever set", which hsMode alone cannot; MipiReady
  // insists on the former.
  bool hsSet = false;
  Combo combo[kComboDevs];
  bool snsClock[kSensorSources] = {};
  bool snsReset[kSensorSources] = {true, true};
  std::vector<PlatformMipiRequest> requests;
  std::vector<PlatformAcodecRequest> acodec;
};

DevState& D() { return Global<DevState>(); }

// Doubles as the list of accepted requests: a nullptr here makes MipiIoctl fail with ENOTTY, so a
// new request needs a case here as well as handling there.
const char* MipiName(unsigned long req) {
  switch (req) {
    case HI_MIPI_SET_DEV_ATTR: return "HI_MIPI_SET_DEV_ATTR";
    case HI_MIPI_RESET_SENSOR: return "HI_MIPI_RESET_SENSOR";
    case HI_MIPI_UNRESET_SENSOR: return "HI_MIPI_UNRESET_SENSOR";
    case HI_MIPI_RESET_MIPI: return "HI_MIPI_RESET_MIPI";
    case HI_MIPI_UNRESET_MIPI: return "HI_MIPI_UNRESET_MIPI";
    case HI_MIPI_SET_HS_MODE: return "HI_MIPI_SET_HS_MODE";
    case HI_MIPI_ENABLE_MIPI_CLOCK: return "HI_MIPI_ENABLE_MIPI_CLOCK";
    case HI_MIPI_DISABLE_MIPI_CLOCK: return "HI_MIPI_DISABLE_MIPI_CLOCK";
    case HI_MIPI_ENABLE_SENSOR_CLOCK: return "HI_MIPI_ENABLE_SENSOR_CLOCK";
    case HI_MIPI_DISABLE_SENSOR_CLOCK: return "HI_MIPI_DISABLE_SENSOR_CLOCK";
    default: return nullptr;
  }
}

int Fail(int e) {
  errno = e;
  return -1;
}

// Entries of -1 are unused lanes; the others must be in range and distinct, and at least one must
// remain. With hsMode 1 and devno 0, {0, 1, -1, -1} passes, while {0, 2, -1, -1} fails because 2 >
// 1.
bool LanesValid(const combo_dev_attr_t& a, unsigned hsMode) {
  int used = 0;
  bool seen[MIPI_LANE_NUM] = {};
  for (short l : a.mipi_attr.lane_id) {
    if (l == -1) continue;
    if (l < 0 || l >= MIPI_LANE_NUM || seen[l]) return false;
    // Lane-divide mode 1 gives lanes 0-1 to device 0 and 2-3 to device 1.
    if (hsMode == 1 && (a.devno == 0 ? l > 1 : l < 2)) return false;
    seen[l] = true;
    ++used;
  }
  return used > 0;
}

// Unknown requests and those stopped by OpEnter leave no record. Whatever gets past these is
// logged and stored before validation, so the recorded list also holds requests that were then
// rejected.
int MipiIoctl(unsigned long req, void* arg) {
  const char* name = MipiName(req);
  if (!name) return Fail(ENOTTY);
  std::string text = std::string("ioctl /dev/hi_mipi ") + name + " " + Hex(static_cast<uint32_t>(req));
  PlatformMipiRequest rec{static_cast<uint32_t>(req), {}};
  if (arg) {
    // The caller's buffer must hold this many bytes: the whole attribute record for SET_DEV_ATTR,
    // a single unsigned int for the rest.
    size_t n = req == HI_MIPI_SET_DEV_ATTR ? sizeof(combo_dev_attr_t) : sizeof(unsigned int);
    rec.arg.assign(static_cast<uint8_t*>(arg), static_cast<uint8_t*>(arg) + n);
    if (req == HI_MIPI_SET_DEV_ATTR) {
      auto* a = static_cast<combo_dev_attr_t*>(arg);
      char b[256];
      snprintf(b, sizeof b, " devno=%u input_mode=%u data_rate=%u rect=%d,%d,%ux%u data_type=%u wdr=%u lanes=%d,%d,%d,%d",
               a->devno, a->input_mode, a->data_rate, a->img_rect.x, a->img_rect.y, a->img_rect.width,
               a->img_rect.height, a->mipi_attr.input_data_type, a->mipi_attr.wdr_mode, a->mipi_attr.lane_id[0],
               a->mipi_attr.lane_id[1], a->mipi_attr.lane_id[2], a->mipi_attr.lane_id[3]);
      text += b;
    } else {
      text += " arg=" + std::to_string(*static_cast<unsigned int*>(arg));
    }
  }
  if (OpEnter((std::string("ioctl:") + name).c_str(), "%s", "")) return Fail(EIO);
  LogLine(text);
  DevState& d = D();
  std::lock_guard<std::mutex> lk(d.mu);
  d.requests.push_back(rec);
  // Tested only after the push, so a request with a null argument still shows up in the record,
  // with empty argument bytes.
  if (!arg) return Fail(EFAULT);
  if (req == HI_MIPI_SET_DEV_ATTR) {
    combo_dev_attr_t a;
    memcpy(&a, arg, sizeof a);
    if (a.devno >= kComboDevs || a.input_mode >= INPUT_MODE_BUTT || a.data_rate >= MIPI_DATA_RATE_BUTT)
      return Fail(EINVAL);
    if (a.img_rect.x < 0 || a.img_rect.y < 0 || a.img_rect.width == 0 || a.img_rect.height == 0 ||
        a.img_rect.width > 8192 || a.img_rect.height > 8192)
      return Fail(EINVAL);
    // Lanes matter only for MIPI input. They are checked against the hsMode in force now; a later
    // mode change does not check stored attributes again.
    if (a.input_mode == INPUT_MODE_MIPI &&
        (a.mipi_attr.input_data_type >= DATA_TYPE_BUTT || a.mipi_attr.wdr_mode >= HI_MIPI_WDR_MODE_BUTT ||
         !LanesValid(a, d.hsMode)))
      return Fail(EINVAL);
    Combo& c = d.combo[a.devno];
    // The clock has to be enabled before the attributes. As this test comes last, bad values give
    // EINVAL even while the clock is off.
    if (!c.clock) return Fail(EPERM);
    c.attr = a;
    c.configured = true;
    return 0;
  }
  unsigned int v = *static_cast<unsigned int*>(arg);
  switch (req) {
    case HI_MIPI_SET_HS_MODE:
      if (v >= LANE_DIVIDE_MODE_BUTT) return Fail(EINVAL);
      d.hsMode = v;
      d.hsSet = true;
      return 0;
    case HI_MIPI_ENABLE_MIPI_CLOCK:
    case HI_MIPI_DISABLE_MIPI_CLOCK:
    case HI_MIPI_RESET_MIPI:
    case HI_MIPI_UNRESET_MIPI: {
      if (v >= kComboDevs) return Fail(EINVAL);
      Combo& c = d.combo[v];
      if (req == HI_MIPI_ENABLE_MIPI_CLOCK) c.clock = true;
      else if (req == HI_MIPI_DISABLE_MIPI_CLOCK) c.clock = false;
      else if (req == HI_MIPI_RESET_MIPI) c.reset = true;
      else c.reset = false;
      return 0;
    }
    // MipiName has already filtered the requests, so only the four sensor ones arrive here and the
    // final else means UNRESET_SENSOR. A name added there without its own case would end up
    // releasing a sensor reset.
    default: {
      if (v >= kSensorSources) return Fail(EINVAL);
      if (req == HI_MIPI_ENABLE_SENSOR_CLOCK) d.snsClock[v] = true;
      else if (req == HI_MIPI_DISABLE_SENSOR_CLOCK) d.snsClock[v] = false;
      else if (req == HI_MIPI_RESET_SENSOR) d.snsReset[v] = true;
      else d.snsReset[v] = false;
      return 0;
    }
  }
}

// Takes no lock itself: the caller must hold D().mu. After a failure memfd stays -1, so the next
// open tries again.
int MemFd() {
  DevState& d = D();
  if (d.memfd < 0) {
    int fd = memfd_create("platform-phys", MFD_CLOEXEC);
    if (fd < 0) return -1;
    // A new memfd has length zero, and touching a mapping beyond the end of its file raises
    // SIGBUS. The file is sparse, so the 4 GiB take up memory only where pages are written.
    if (ftruncate(fd, static_cast<off_t>(kPhysSpace)) != 0) {
      close(fd);
      return -1;
    }
    d.memfd = fd;
  }
  return d.memfd;
}

}  // namespace

// Looks at the resulting state, not at the order of the calls that led to it. Sensor source 0 must
// be clocked and out of reset for either receiver; source 1 is not consulted.
bool MipiReady(int dev) {
  DevState& d = D();
  std::lock_guard<std::mutex> lk(d.mu);
  if (dev < 0 || dev >= kComboDevs) return false;
  const Combo& c = d.combo[dev];
  return d.hsSet && c.clock && c.configured && !c.reset && d.snsClock[0] && !d.snsReset[0];
}

void MipiResetAll() {
  DevState& d = D();
  std::lock_guard<std::mutex> lk(d.mu);
  for (auto& [fd, node] : d.fds) close(fd);
  d.fds.clear();
  d.hsMode = 0;
  d.hsSet = false;
  for (auto& c : d.combo) c = Combo{};
  // The reset lines go back to true, not false, matching the initialisers in DevState.
  for (int i = 0; i < kSensorSources; ++i) {
    d.snsClock[i] = false;
    d.snsReset[i] = true;
  }
  d.requests.clear();
  d.acodec.clear();
}

int CountDevFds() {
  std::lock_guard<std::mutex> lk(D().mu);
  return static_cast<int>(D().fds.size());
}

}  // namespace plat

using namespace plat;

namespace {
// The inner codec's requests: reset (no argument), sample rate by index 1-11, input mode.
constexpr unsigned long kAcodecReset = 0x4100;
constexpr unsigned long kAcodecSetRate = 0xC0044105;
constexpr unsigned long kAcodecInputMode = 0xC0044106;

// Records the request before checking it, as MipiIoctl does. Requests other than the rate and
// input mode ones return 0 and their argument is not read.
int AcodecIoctl(unsigned long request, void* arg) {
  PlatformAcodecRequest r{static_cast<uint32_t>(request), false, 0};
  bool takesArg = request == kAcodecSetRate || request == kAcodecInputMode;
  if (takesArg && arg) {
    memcpy(&r.arg, arg, sizeof r.arg);
    r.hasArg = true;
  }
  LogLine("ioctl /dev/acodec " + Hex(r.request) + (r.hasArg ? " arg=" + std::to_string(r.arg) : std::string()));
  {
    std::lock_guard<std::mutex> lk(D().mu);
    D().acodec.push_back(r);
  }
  if (takesArg && !arg) return Fail(EFAULT);
  // Rate indexes 1 to 11 pass; 0 and 12 give EINVAL.
  if (request == kAcodecSetRate && (r.arg < 1 || r.arg > 11)) return Fail(EINVAL);
  if (request == kAcodecInputMode && r.arg > 1) return Fail(EINVAL);
  (void)kAcodecReset;
  return 0;
}
}  // namespace

// The copy is made while the lock is held, so the caller can read it while other threads go on
// issuing requests.
std::vector<PlatformAcodecRequest> PlatformTestAcodecRequests() {
  std::lock_guard<std::mutex> lk(D().mu);
  return D().acodec;
}

std::vector<PlatformMipiRequest> PlatformTestMipiRequests() {
  std::lock_guard<std::mutex> lk(D().mu);
  return D().requests;
}

extern "C" {

int platform_dev_open(const char* path, int flags) {
  if (!path) return Fail(EFAULT);
  if (OpEnter("platform_dev_open", "%s flags=%#x", path, flags)) return Fail(EIO);
  Node node;
  if (strcmp(path, "/dev/hi_mipi") == 0) node = Node::Mipi;
  else if (strcmp(path, "/dev/mem") == 0) node = Node::Mem;
  else if (strcmp(path, "/dev/acodec") == 0) node = Node::Acodec;
  else return Fail(ENOENT);
  // A real descriptor, so its number is unique in the process.
  int fd = eventfd(0, EFD_CLOEXEC);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> lk(D().mu);
  // Creating the backing file here lets platform_dev_mmap use memfd without a check, since a Mem
  // entry exists only after this succeeded. On failure the descriptor is closed before it reaches
  // the table.
  if (node == Node::Mem && MemFd() < 0) {
    close(fd);
    return Fail(ENOMEM);
  }
  D().fds[fd] = node;
  return fd;
}

// Only numbers found in the table are closed; others get EBADF and stay open. Erasing and closing
// under one lock means a reused number cannot lose its new entry.
int platform_dev_close(int fd) {
  std::lock_guard<std::mutex> lk(D().mu);
  auto it = D().fds.find(fd);
  if (it == D().fds.end()) return Fail(EBADF);
  D().fds.erase(it);
  close(fd);
  return 0;
}

int platform_dev_ioctl(int fd, unsigned long request, void* arg) {
  Node node;
  {
    // The lock must be dropped before dispatch, because both handlers take the same non-recursive
    // mutex and would deadlock.
    std::lock_guard<std::mutex> lk(D().mu);
    auto it = D().fds.find(fd);
    if (it == D().fds.end()) return Fail(EBADF);
    node = it->second;
  }
  if (node == Node::Mipi) return MipiIoctl(request, arg);
  if (node == Node::Acodec) return AcodecIoctl(request, arg);
  return Fail(ENOTTY);
}

void* platform_dev_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  int memfd;
  {
    std::lock_guard<std::mutex> lk(D().mu);
    auto it = D().fds.find(fd);
    if (it == D().fds.end() || it->second != Node::Mem) {
      errno = EBADF;
      return MAP_FAILED;
    }
    memfd = D().memfd;
  }
  // Comparing length with the space left avoids overflow in offset + length. At offset 0xFFFFF000
  // there are 0x1000 bytes left, so a length of 0x1000 passes and 0x2000 gives EINVAL.
  if (length == 0 || offset < 0 || (offset & 4095) != 0 || static_cast<uint64_t>(offset) >= kPhysSpace ||
      length > kPhysSpace - static_cast<uint64_t>(offset)) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // Sharing is forced so that writes reach the backing file and are seen by other mappings.
  // MAP_PRIVATE has to be cleared first, since on Linux both bits together mean
  // MAP_SHARED_VALIDATE.
  flags = (flags & ~MAP_PRIVATE) | MAP_SHARED;
  return mmap(addr, length, prot, flags, memfd, offset);
}

int platform_dev_munmap(void* addr, size_t length) { return munmap(addr, length); }

}  // extern "C"
