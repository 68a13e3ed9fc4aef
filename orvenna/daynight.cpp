// Day/night switching and the bad-ISO watchdog's reaction.
#include "daynight.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "dbus.h"
#include "json.h"
#include "logger.h"
#include "parse_cla.h"
#include "platform_texts.h"
#include "sample_comm_venc.h"
#include "sample_venc.h"
#include "utils.h"

// Decides between day and night and applies the result to the picture and the filter. The video
// pump calls in through the hooks set by InitNightMode: exposure is compared with two thresholds,
// and a changed decision goes to the door controller and to ChangeNightMode. Night events from
// D-Bus enter at ChangeNightMode directly. It greys the streams and starts a detached thread that
// runs the filter script. gNightMode is shared between threads through atomics, the count of
// running switches through IrCutLock. StopNightMode ends the filter switching until InitNightMode
// runs again.
static const char kLogFile[] = "daynight.c";

extern char **environ;

NightModeState gNightMode;

namespace {

constexpr char kIrCutPath[] = "/etc/ircut";
constexpr uint8_t kCmdNightMode = 0x35;
constexpr uint8_t kCmdSetNightMode = 0x3C;

// Filter switches still running; each one counts itself out.
std::mutex IrCutLock;
std::condition_variable IrCutDone;
int IrCutRunning = 0;  // guarded by IrCutLock
// Set by StopNightMode: the pump still reports exposure until it stops, and a
// switch started then would outlive the wait for the running ones.
bool IrCutStopped = false;  // guarded by IrCutLock

void RunIrCut(int32_t night)
{
    // Spawned and waited for without a shell, so the process keeps its own
    // SIGINT handling while the script runs.
    const char *arg = night != 0 ? "1" : "0";
    char *const argv[] = {const_cast<char *>(kIrCutPath), const_cast<char *>(arg), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t sa;
    posix_spawnattr_init(&sa);
    // An empty mask leaves no signal blocked in the script; without it the child would inherit the
    // signals blocked in this thread.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&sa, &none);
    posix_spawnattr_setflags(&sa, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kIrCutPath, &fa, &sa, argv, environ);
    posix_spawnattr_destroy(&sa);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        LOGW("IrCutThread: can not run %s %s: %d", kIrCutPath, arg, rc);
        return;
    }
    int status = 0;
    // Reaps the child so that it does not stay as a zombie; a wait broken off by a signal is
    // repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Returns whether a stored value was used. A missing, non-numeric or zero entry gives the
// fallback, because atoi yields 0 for text without a number.
bool ReadThreshold(const char *key, uint32_t fallback, uint32_t *out)
{
    char value[10] = {0};
    int v = 0;
    if (StoreGetVar(nullptr, key, value, sizeof value)) v = atoi(value);
    *out = v != 0 ? static_cast<uint32_t>(v) : fallback;
    return v != 0;
}

}  // namespace

void *IrCutThread(void *nightFlag)
{
    auto *flag = static_cast<std::atomic<int32_t> *>(nightFlag);
    // The flag is read when the thread runs, not when it was started: if the mode changes twice in
    // quick succession, both threads may run the script with the newer value.
    RunIrCut(flag->load());
    std::lock_guard<std::mutex> g(IrCutLock);
    IrCutRunning--;
    IrCutDone.notify_all();
    return nullptr;
}

void ChangeNightMode(int32_t flag)
{
    gNightMode.nightFlag.store(flag);
    LOGD("ChangeNightMode: %d", flag);
    StreamTable *t = GetStreamTable();
    for (int32_t i = 0; t != nullptr && i < t->count; i++) {
        SAMPLE_VENC_SetColor2Grey(t->entries[i].vencChn, gNightMode.nightFlag.load() != 0);
    }
    {
        std::lock_guard<std::mutex> g(IrCutLock);
        if (IrCutStopped) return;
        // Counted before the thread exists, so StopNightMode can not see zero while a switch is
        // about to start.
        IrCutRunning++;
    }
    try {
        std::thread(IrCutThread, static_cast<void *>(&gNightMode.nightFlag)).detach();
    } catch (const std::system_error &) {
        LOGW("ChangeNightMode: can not start the filter switch");
        std::lock_guard<std::mutex> g(IrCutLock);
        // No thread will count itself out, so it is done here; otherwise StopNightMode would wait
        // its full five seconds.
        IrCutRunning--;
    }
}

void StopNightMode()
{
    std::unique_lock<std::mutex> g(IrCutLock);
    IrCutStopped = true;
    IrCutDone.wait_for(g, std::chrono::seconds(5), [] { return IrCutRunning == 0; });
}

// The request buffer also receives the answer: one state byte, then the sensor value with its low
// byte first. The bytes 01 34 12 mean night and 0x1234, which is 4660 and is only logged. Without
// exactly 3 bytes the result is 0 and *night stays untouched.
int GetNightModeFromUart(int32_t *night)
{
    uint8_t buf[3] = {0x06, 0x00, kCmdNightMode};
    int n = DbusCmdReplyCall(gDbus.connection, kDbusUartName, buf, sizeof buf);
    if (n != 3) return 0;
    unsigned state = buf[0];
    unsigned value = static_cast<unsigned>(buf[1]) | static_cast<unsigned>(buf[2]) << 8;
    LOGD("Get night mode: state = %u. Value from sensor = %u", state, value);
    *night = state == 1 ? 1 : 0;
    return 1;
}

void SetNightModeToUart(int32_t state)
{
    uint8_t buf[4] = {0x0E, 0x00, kCmdSetNightMode, static_cast<uint8_t>(state)};
    DbusCmdReplyCall(gDbus.connection, kDbusUartName, buf, sizeof buf);
}

void LoadNightModeThresholds()
{
    uint32_t v;
    ReadThreshold("exposureLight", kExposureLightDefault, &v);
    gNightMode.exposureLight.store(v);
    ReadThreshold("exposureNight", kExposureNightDefault, &v);
    gNightMode.exposureNight.store(v);
}

uint32_t GetExposureInfo(int32_t which)
{
    ISP_EXP_INFO_S info;
    int32_t ret = HI_MPI_ISP_QueryExposureInfo(0, &info);
    if (ret != HI_SUCCESS) {
        LOGI("GetExposureInfo: HI_MPI_ISP_QueryExposureInfo error: %s!", GetMppErrorText(ret));
        return 0;
    }
    switch (which) {
    case 0: return info.u32ISO;
    case 1: return info.u32Exposure;
    default: return 0;
    }
}

// A higher exposure means a darker scene. Between the two thresholds the last decision stays,
// which keeps the mode from flickering: with 22000 and 250000, 300000 switches to night, 100000
// changes nothing and 20000 switches to day.
void UpdateNightModeByExposure(uint32_t exposure)
{
    NightModeState &s = gNightMode;
    s.exposureCurrent.store(exposure);
    uint32_t night = s.exposureNight.load();
    uint32_t light = s.exposureLight.load();
    LOGD("exposureCurrent = %u", exposure);
    LOGD("exposureNight = %u", night);
    LOGD("exposureLight = %u", light);
    if (exposure >= night) {
        s.state.store(1);
    } else if (exposure <= light) {
        s.state.store(0);
    }
    int32_t state = s.state.load();
    // lastSentState starts at -1, which matches neither mode, so the first call reports even when
    // the decision is day.
    if (state == s.lastSentState.load()) return;
    s.lastSentState.store(state);
    SetNightModeToUart(state);
    ChangeNightMode(state);
}

void RebootByBadIso()
{
    StoreRewriteInt("RebootByBadIso");
    DbusSetDeadFlag();
}

void InitNightMode()
{
    {
        std::lock_guard<std::mutex> g(IrCutLock);
        // Must come before ChangeNightMode below, which starts no filter switch while this is set.
        IrCutStopped = false;
    }
    DbusSetNightModeHandler(ChangeNightMode);
    VencPumpHooks hooks;
    hooks.getExposureInfo = GetExposureInfo;
    hooks.updateNightModeByExposure = UpdateNightModeByExposure;
    hooks.loadNightModeThresholds = LoadNightModeThresholds;
    hooks.onBadIso = RebootByBadIso;
    SAMPLE_COMM_VENC_SetPumpHooks(hooks);
    // The pump may have started before the hooks: its thresholds are loaded here.
    LoadNightModeThresholds();

    int32_t night = 0;
    if (!GetNightModeFromUart(&night)) {
        char value[4] = {0};
        night = StoreGetVar(nullptr, "NightMode", value, sizeof value) ? atoi(value) : 0;
    }
    ChangeNightMode(night);
}

json_t *GetWhiteBlackJSON()
{
    json_t *data = json_object();
    // Shows the decision from the exposure, not nightFlag, which an event from the door controller
    // can change on its own.
    json_object_set_new(data, "state", json_boolean(gNightMode.state.load() != 0));
    json_t *t = json_object();
    json_object_set_new(t, "exposureCurrent", json_integer(gNightMode.exposureCurrent.load()));
    json_object_set_new(t, "exposureLight", json_integer(gNightMode.exposureLight.load()));
    json_object_set_new(t, "exposureNight", json_integer(gNightMode.exposureNight.load()));
    json_object_set_new(data, "threshold", t);
    return MakeJsonReply(JSON_RESP_OK, data);
}

// Takes over the thresholds present in data and answers with the full state. Absent or non-integer
// keys are skipped, and an unchanged value is not written to the store again.
json_t *SetWhiteBlackFromJSON(json_t *data)
{
    json_t *t = json_object_get(data, "threshold");
    if (json_is_object(t)) {
        struct {
            const char *key;
            std::atomic<uint32_t> *value;
        } rows[] = {{"exposureLight", &gNightMode.exposureLight}, {"exposureNight", &gNightMode.exposureNight}};
        for (auto &r : rows) {
            json_t *v = json_object_get(t, r.key);
            if (!json_is_integer(v)) continue;
            json_int_t i = json_integer_value(v);
            // Stored as "%d" and read back with atoi: only what survives that.
            if (i < 0 || i > INT_MAX) {
                LOGW("SetWhiteBlackFromJSON: %s = %lld is out of range, ignored", r.key, static_cast<long long>(i));
                continue;
            }
            if (static_cast<uint32_t>(i) == r.value->load()) continue;
            r.value->store(static_cast<uint32_t>(i));
            char text[16];
            snprintf(text, sizeof text, "%d", static_cast<int>(i));
            StoreSetVar(nullptr, r.key, text);
        }
    }
    return GetWhiteBlackJSON();
}

void NightModeReset()
{
    // The filter switches are waited for first, as a starting one still reads nightFlag.
    StopNightMode();
    gNightMode.nightFlag.store(0);
    gNightMode.state.store(0);
    gNightMode.lastSentState.store(-1);
    gNightMode.exposureCurrent.store(0);
    gNightMode.exposureLight.store(kExposureLightDefault);
    gNightMode.exposureNight.store(kExposureNightDefault);
}
