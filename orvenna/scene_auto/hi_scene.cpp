/*
 * Keeps the camera's tuning in step with the light. A scene mode is validated, its pipes are
 * grouped under their main pipes, the static settings are applied and the worker threads start;
 * the threads then measure ISO and exposure per main pipe and hand them to the setters of
 * hi_scene_setparam.cpp. The threads and the public calls share s_engine: its atomics carry values
 * between threads, while the mode and the pipe groups are rebuilt only when no thread runs.
 * HI_SCENE_Init comes first, then optionally HI_SCENE_SetSceneInitExp, then HI_SCENE_SetSceneMode;
 * HI_SCENE_Deinit stops and joins the threads.
 */
#include "hi_scene.h"

#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "hi_comm_isp.h"
#include "hi_scene_setparam.h"
#include "mpi_isp.h"
#include "scene_debug.h"

/* lock order: s_engineLock, then s_sleepLock */

namespace {

// The numbers index run, threads and kThreadNames. The first three also index the three-element
// prev and seen arrays of a main pipe, so THREAD_VENC has to stay behind them.
enum SceneThread { THREAD_NORMAL, THREAD_LUMINANCE, THREAD_NOTLINEAR, THREAD_VENC, THREAD_COUNT };
// Linux keeps 15 characters of a thread name, so the first one shows up as HI_SCENE_Normal.
const char *const kThreadNames[THREAD_COUNT] = {"HI_SCENE_NormalThread", "HI_SCENE_LuminanceThread",
                                                "HI_SCENE_NotLinearThread", "hi_AutoVenc"};
// Marks an initial ISO that was not given; the 64-bit twin does the same for the exposure.
// HI_SCENE_SetSceneMode takes the initial pair only when both differ from their marks.
constexpr HI_U32 kNoValue32 = 0xFFFFFFFFu;
constexpr HI_U64 kNoValue64 = ~0ull;

// Written by SetSceneMode before the threads start and by the threads themselves; the current
// values by whichever thread measured last.
struct SceneMainPipeState {
    HI_U32 mainPipe = 0;
    HI_U32 pipeCount = 0;
    // The first pipeCount entries are valid, in ascending pipe order.
    HI_U32 pipes[SCENE_PIPES] = {};
    std::atomic<HI_U32> iso{0};
    std::atomic<HI_U64> exposure{0};
    std::atomic<HI_U32> wdrRatio{0};
    // Indexed by thread: what the last pass of that thread worked from. The setters compare it
    // with the current value to skip work when the light has not changed.
    std::atomic<HI_U64> prevExposure[3] = {};
    std::atomic<HI_U32> prevIso[3] = {};
    // The values each thread's pass started from. The other measuring thread may change the
    // current ones while a pass runs (a gamma transition holds the Luminance thread 300 ms):
    // remembering those would hide the change from this thread's setters for good.
    std::atomic<HI_U64> seenExposure[3] = {};
    std::atomic<HI_U32> seenIso[3] = {};
};

struct SceneEngineState {
    std::atomic<int> inited{0};
    // Compared with 1 wherever it is read, so another nonzero value does not pause the measuring.
    std::atomic<HI_U32> pause{0};
    // 1 while a thread is wanted, 0 to make it leave its loop.
    std::atomic<int> run[THREAD_COUNT] = {};
    std::thread threads[THREAD_COUNT];
    std::atomic<int> mainPipeCount{0};
    SceneMainPipeState mainPipes[SCENE_PIPES];
    SceneVideoMode mode{};
    HI_U32 initIso = kNoValue32;
    HI_U64 initExposure = kNoValue64;
    // One flag for the Normal thread and one for the Luminance thread. While it is 1 the pass
    // skips its measurement and works from the values HI_SCENE_SetSceneMode left.
    std::atomic<int> firstPass[2] = {1, 1};
    HI_U32 fps[4] = {};
};

SceneEngineState s_engine;
std::mutex s_engineLock;  // the inited word, the public operations, the Luminance thread's frame-rate call
std::mutex s_sleepLock;   // with s_wake: a stop wakes the threads from their sleeps
std::condition_variable s_wake;

// Sleeps up to ms; false when the thread is to stop.
bool SceneSleep(int thread, int ms)
{
    std::unique_lock<std::mutex> lk(s_sleepLock);
    // The predicate is tested before the wait as well, so a thread whose flag was cleared during
    // its pass does not sleep at all.
    s_wake.wait_for(lk, std::chrono::milliseconds(ms), [&] { return s_engine.run[thread].load() == 0; });
    return s_engine.run[thread].load() != 0;
}

HI_U8 IndexOfPipe(HI_U32 pipe)
{
    // A pipe outside the table gives 0xFF, which lies beyond the parameter sets, so the setters
    // called with it change nothing.
    return pipe < SCENE_PIPES ? static_cast<HI_U8>(s_engine.mode.pipes[pipe].PipeParamIndex) : 0xFF;
}

// The exposure is ISO times exposure time over 100, widened to 64 bits before the multiplication:
// ISO 200 and a time of 10000 give 20000. The outputs are written only after both queries
// succeeded, so a failure leaves the caller's values alone.
HI_S32 SCENE_CalculateExp(HI_U32 mainPipe, HI_U32 *iso, HI_U64 *exposure)
{
    ISP_EXP_INFO_S info{};
    HI_S32 ret = HI_MPI_ISP_QueryExposureInfo(static_cast<VI_PIPE>(mainPipe), &info);
    if (ret != HI_SUCCESS) {
        SCENE_DEBUG(__func__, "\033[0;32;31m ret[%08x]\033[m\n", static_cast<unsigned>(ret));
        return HI_SCENE_EINTER;
    }
    ISP_PUB_ATTR_S pub{};
    ret = HI_MPI_ISP_GetPubAttr(static_cast<VI_PIPE>(mainPipe), &pub);
    if (ret != HI_SUCCESS) {
        SCENE_DEBUG(__func__, "\033[0;32;31m ret[%08x]\033[m\n", static_cast<unsigned>(ret));
        return HI_SCENE_EINTER;
    }
    HI_U32 time = info.u32ExpTime;
    // The WDR mode decides which of the reported times counts. In mode 3, ISO 400 with a short
    // time of 2000 gives 8000, whatever u32ExpTime says.
    switch (static_cast<int>(pub.enWDRMode)) {
    case 3: case 4: time = info.u32ShortExpTime; break;
    case 6: time = info.u32MedianExpTime; break;
    case 9: time = info.u32LongExpTime; break;
    default: break;
    }
    *iso = info.u32ISO;
    *exposure = static_cast<HI_U64>(info.u32ISO) * time / 100;
    return HI_SUCCESS;
}

HI_S32 SCENE_UpdatePipeExposure(SceneMainPipeState &m)
{
    // Paused, the last measured values stay and the call counts as a success, so the passes go on
    // with unchanged numbers.
    if (s_engine.pause.load() == 1) return HI_SUCCESS;
    HI_U32 iso = 0;
    HI_U64 exposure = 0;
    HI_S32 ret = SCENE_CalculateExp(m.mainPipe, &iso, &exposure);
    // A failed query keeps the previous pair rather than storing zeros, which the setters would
    // take for a sudden change of light.
    if (ret == HI_SUCCESS) {
        m.iso = iso;
        m.exposure = exposure;
    }
    return ret;
}

void UpdateAll()
{
    // A main pipe that fails is logged and the next one is still measured.
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        HI_S32 ret = SCENE_UpdatePipeExposure(s_engine.mainPipes[i]);
        if (ret != HI_SUCCESS)
            SCENE_DEBUG("SCENE_UpdatePipeExposure", "\033[0;32;31m ret[%08x] errcode[%x]\033[m\n",
                        static_cast<unsigned>(ret), HI_SCENE_EINTER);
    }
}

// After the measuring step of a pass: the values its setters start from.
void Seen(int thread)
{
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        SceneMainPipeState &m = s_engine.mainPipes[i];
        m.seenExposure[thread] = m.exposure.load();
        m.seenIso[thread] = m.iso.load();
    }
}

// Ends a pass, also one in which a setter failed, so the next pass compares with this pass's
// starting values either way.
void Remember(int thread)
{
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        SceneMainPipeState &m = s_engine.mainPipes[i];
        m.prevExposure[thread] = m.seenExposure[thread].load();
        m.prevIso[thread] = m.seenIso[thread].load();
    }
}

}  // namespace

// Calls one setter for the pipes of each main pipe, with the measurement of their main pipe.
// Driven by exposure, the setter gets the luminance flag and the exposures; driven by ISO, it gets
// the ISO in both the second and third place. At ISO 400 after 200 the call is setter(pipe, 400,
// 400, 200, index). The first failure ends the walk, so later pipes are not served.
HI_S32 SCENE_SetDynamicParam_byParam(SceneDynamicSetter setter, HI_U32 luminance, HI_U32 isoDriven)
{
    // The flag also picks whose history is compared. A setter run by the Luminance thread must
    // pass 1, or it would be compared with the Normal thread's last pass.
    const int prevOf = luminance == 1 ? THREAD_LUMINANCE : THREAD_NORMAL;
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        SceneMainPipeState &m = s_engine.mainPipes[i];
        for (HI_U32 k = 0; k < m.pipeCount; k++) {
            HI_U32 pipe = m.pipes[k];
            HI_S32 ret;
            if (isoDriven == 0)
                ret = setter(pipe, luminance, m.exposure.load(), m.prevExposure[prevOf].load(), IndexOfPipe(pipe));
            else
                ret = setter(pipe, m.iso.load(), m.iso.load(), m.prevIso[prevOf].load(), IndexOfPipe(pipe));
            if (ret != HI_SUCCESS) {
                SCENE_DEBUG(__func__, "\033[0;32;31m ret[%08x]\033[m\n", static_cast<unsigned>(ret));
                return HI_SCENE_EINTER;
            }
        }
    }
    return HI_SUCCESS;
}

namespace {

void ReportThread(const char *func, HI_S32 ret)
{
    SCENE_DEBUG(func, "\033[0;32;31m ret[%08x] errcode[%x]\033[m\n", static_cast<unsigned>(ret), HI_SCENE_EINTER);
}

void NormalPass()
{
    // exchange returns the old flag and clears it in one step. The first pass finds 1 and does not
    // measure, so an exposure given by HI_SCENE_SetSceneInitExp is really used once before a
    // measurement replaces it.
    if (s_engine.firstPass[0].exchange(0) == 0) UpdateAll();
    Seen(THREAD_NORMAL);
    struct Step {
        SceneDynamicSetter setter;
        // 1 when the setter follows the ISO, 0 when it follows the exposure; it is passed on as
        // isoDriven.
        HI_U32 iso;
    };
    const Step steps[] = {
        {HI_SCENE_SetDynamicFalseColor, 0}, {HI_SCENE_SetDynamicShading, 0}, {HI_SCENE_SetDynamicNr, 1},
        {HI_SCENE_SetDynamicCA, 1},         {HI_SCENE_SetDynamicDpc, 0},     {HI_SCENE_SetDynamicBLC, 1},
        {HI_SCENE_SetDynamicLDCI, 0},       {HI_SCENE_SetDynamicDehaze, 0},  {HI_SCENE_SetDynamicVencBitrate, 1},
    };
    bool ok = true;
    // The steps run in table order and the first failure skips the rest of the pass, including the
    // linear DRC and the 3DNR below.
    for (const auto &s : steps) {
        HI_S32 ret = SCENE_SetDynamicParam_byParam(s.setter, 0, s.iso);
        if (ret != HI_SUCCESS) {
            ReportThread("SCENE_SetPipeDynamicParam", ret);
            ok = false;
            break;
        }
    }
    // Mode 0 only: in modes 1 and 2 the NotLinear thread sets the DRC from the exposure ratio, and
    // two threads would otherwise write the same attribute.
    if (ok && s_engine.mode.SCENE_MODE == 0) {
        HI_S32 ret = SCENE_SetDynamicParam_byParam(HI_SCENE_SetDynamicLinearDRC, 0, 1);
        if (ret != HI_SUCCESS) {
            ReportThread("SCENE_SetPipeDynamicParam", ret);
            ok = false;
        }
    }
    for (int i = 0; ok && i < s_engine.mainPipeCount.load(); i++) {
        SceneMainPipeState &m = s_engine.mainPipes[i];
        for (HI_U32 k = 0; k < m.pipeCount; k++) {
            HI_U32 pipe = m.pipes[k];
            // 3DNR is set for pipes of type 1 only; the others are passed over.
            if (pipe >= SCENE_PIPES || s_engine.mode.pipes[pipe].PipeType != 1) continue;
            // The video-mode entry at the main pipe's table position names the processing group.
            HI_S32 ret = HI_SCENE_SetDynamic3DNR(s_engine.mode.pipes[i].VcapPipeHdl, m.iso.load(), IndexOfPipe(pipe));
            if (ret != HI_SUCCESS) {
                ReportThread("HI_SCENE_SetDynamic3DNR", ret);
                // The break leaves the inner loop only; clearing ok is what ends the outer one.
                ok = false;
                break;
            }
        }
    }
    Remember(THREAD_NORMAL);
}

// Unlike the Normal pass, a failing step here is logged and the following steps still run.
void LuminancePass()
{
    if (s_engine.firstPass[1].exchange(0) == 0) UpdateAll();
    Seen(THREAD_LUMINANCE);
    {
        // HI_SCENE_SetSceneFps runs the same setter from a caller's thread, and the levels it
        // remembers are plain words, so both take this lock. Since the pass takes it, whoever
        // joins this thread must not hold it.
        std::lock_guard<std::mutex> g(s_engineLock);
        HI_S32 ret = SCENE_SetDynamicParam_byParam(HI_SCENE_SetDynamicFps, 1, 0);
        if (ret != HI_SUCCESS) ReportThread("HI_SCENE_SetDynamicFps", ret);
    }
    HI_S32 ret = SCENE_SetDynamicParam_byParam(HI_SCENE_SetDynamicAE, 1, 0);
    if (ret != HI_SUCCESS) ReportThread("HI_SCENE_SetDynamicAE", ret);
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        SceneMainPipeState &m = s_engine.mainPipes[i];
        for (HI_U32 k = 0; k < m.pipeCount; k++) {
            HI_U32 pipe = m.pipes[k];
            if (pipe >= SCENE_PIPES) continue;
            // Type 0 pipes get the fixed photo curve, the others the video curve that moves with
            // the light.
            SceneDynamicSetter gamma = s_engine.mode.pipes[pipe].PipeType == 0 ? HI_SCENE_SetDynamicPhotoGamma
                                                                                : HI_SCENE_SetDynamicVideoGamma;
            ret = gamma(pipe, 0, m.exposure.load(), m.prevExposure[THREAD_LUMINANCE].load(), IndexOfPipe(pipe));
            if (ret != HI_SUCCESS) ReportThread("HI_SCENE_SetDynamicGamma", ret);
        }
    }
    Remember(THREAD_LUMINANCE);
}

// Returns the sleep of this pass in ms.
int NotLinearPass()
{
    // Without WDR there is no exposure ratio to follow, so the pass does nothing and asks for a
    // long sleep.
    if (s_engine.mode.SCENE_MODE != 1 && s_engine.mode.SCENE_MODE != 2) return 1000;
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        SceneMainPipeState &m = s_engine.mainPipes[i];
        SCENE_UpdatePipeExposure(m);
        // Paused, the old ratio stays. The two setters below are still called and return on their
        // own pause check.
        if (s_engine.pause.load() == 1) continue;
        ISP_INNER_STATE_INFO_S inner{};
        HI_S32 ret = HI_MPI_ISP_QueryInnerStateInfo(static_cast<VI_PIPE>(m.mainPipe), &inner);
        if (ret != HI_SUCCESS)
            ReportThread("SCENE_CalculateWdrParam", ret);
        else
            m.wdrRatio = inner.u32WDRExpRatioActual[0];
    }
    Seen(THREAD_NOTLINEAR);
    // These two loops serve the main pipes themselves, not the pipes grouped under them, and
    // finish the frame merge of all main pipes before the first DRC.
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        SceneMainPipeState &m = s_engine.mainPipes[i];
        HI_S32 ret = HI_SCENE_SetDynamicFsWdr(m.mainPipe, m.iso.load(), m.prevIso[THREAD_NOTLINEAR].load(),
                                              IndexOfPipe(m.mainPipe), m.wdrRatio.load());
        if (ret != HI_SUCCESS) ReportThread("HI_SCENE_SetDynamicFsWdr", ret);
    }
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        SceneMainPipeState &m = s_engine.mainPipes[i];
        // The argument order differs from the call above: index, ratio, ISO. Ratio and ISO have
        // the same type, so the compiler would not notice a swap.
        HI_S32 ret = HI_SCENE_SetDynamicDRC(m.mainPipe, IndexOfPipe(m.mainPipe), m.wdrRatio.load(), m.iso.load());
        if (ret != HI_SUCCESS) ReportThread("HI_SCENE_SetDynamicDRC", ret);
    }
    Remember(THREAD_NOTLINEAR);
    return 100;
}

void VencPass()
{
    for (int i = 0; i < s_engine.mainPipeCount.load(); i++) {
        // The main pipe's number is used as the encoder channel.
        HI_S32 ret = HI_SCENE_SetRCParam(s_engine.mainPipes[i].mainPipe,
                                         static_cast<HI_U8>(s_engine.mode.pipes[i].PipeParamIndex));
        if (ret != HI_SUCCESS) ReportThread("HI_SCENE_SetRCParam", ret);
    }
}

// One body for the four threads; the number picks the pass and its sleep. The sleep begins after
// the pass, so a cycle lasts the pass plus the period.
void ThreadMain(int thread)
{
    prctl(PR_SET_NAME, kThreadNames[thread], 0, 0, 0);
    while (s_engine.run[thread].load() == 1) {
        int period = 0;
        switch (thread) {
        case THREAD_NORMAL: NormalPass(); period = 30; break;
        case THREAD_LUMINANCE: LuminancePass(); period = 100; break;
        case THREAD_NOTLINEAR: period = NotLinearPass(); break;
        default: VencPass(); period = 200; break;
        }
        if (!SceneSleep(thread, period)) break;
    }
}

// Can be called while threads run: those are left alone and only missing ones are started. If a
// thread cannot be created, the ones started before it go on running and the caller gets a
// failure.
HI_S32 StartThreads()
{
    for (int t = 0; t < THREAD_COUNT; t++) {
        if (t == THREAD_NOTLINEAR && s_engine.mode.SCENE_MODE != 1 && s_engine.mode.SCENE_MODE != 2) continue;
        if (s_engine.run[t].load() != 0) continue;
        // Assigning over a joinable std::thread would terminate the process.
        if (s_engine.threads[t].joinable()) s_engine.threads[t].join();  // ended after an earlier stop
        // Set before the thread exists, because ThreadMain leaves at once when it reads 0.
        s_engine.run[t] = 1;
        try {
            s_engine.threads[t] = std::thread(ThreadMain, t);
        } catch (const std::system_error &) {
            s_engine.run[t] = 0;
            return HI_FAILURE;
        }
    }
    return HI_SUCCESS;
}

void StopThreads()
{
    {
        // The sleepers test their flag under this lock. Clearing the flags under it means no
        // thread can test its flag, miss the notify and then sleep its full time.
        std::lock_guard<std::mutex> lk(s_sleepLock);
        for (auto &r : s_engine.run) r = 0;
    }
    s_wake.notify_all();
    // A pass in progress finishes (a gamma transition stops at its next step); none sleeps on.
    for (auto &t : s_engine.threads)
        if (t.joinable()) t.join();
}

}  // namespace

HI_S32 HI_SCENE_Init(const SceneParamSetTable *table)
{
    if (table == nullptr) {
        SCENE_DEBUG(__func__, "null pointer\n");
        return HI_SCENE_ENULLPTR;
    }
    // A second call needs HI_SCENE_Deinit first, so the parameter sets are not replaced under
    // running threads.
    if (s_engine.inited.load() == 1) {
        SCENE_DEBUG(__func__, "SCENE module has already been inited.\n");
        return HI_SCENE_EINITIALIZED;
    }
    HI_S32 ret = SCENE_CopyParamSets(table, SCENE_PARAM_SETS);
    if (ret != HI_SUCCESS) {
        SCENE_DEBUG(__func__, "\033[0;32;31m ret[%08x]\033[m\n", static_cast<unsigned>(ret));
        return HI_SCENE_EINTER;
    }
    memset(&s_engine.mode, 0, sizeof s_engine.mode);
    s_engine.pause = 0;
    s_engine.mainPipeCount = 0;
    for (auto &m : s_engine.mainPipes) {
        m.mainPipe = m.pipeCount = 0;
        memset(m.pipes, 0, sizeof m.pipes);
        m.iso = 0;
        m.exposure = 0;
        m.wdrRatio = 0;
        for (auto &v : m.prevExposure) v = 0;
        for (auto &v : m.prevIso) v = 0;
        for (auto &v : m.seenExposure) v = 0;
        for (auto &v : m.seenIso) v = 0;
    }
    // Set last, when the sets and the cleared state are ready for the other calls.
    s_engine.inited = 1;
    return HI_SUCCESS;
}

// Works in this order: check the mode, rebuild the groups if idle, apply the static settings,
// provide a first ISO and exposure, start the threads. When threads already run, the stored mode
// and groups stay; the static settings are applied again, the per-pipe ones from the mode passed
// in.
HI_S32 HI_SCENE_SetSceneMode(const SceneVideoMode *mode)
{
    {
        std::lock_guard<std::mutex> g(s_engineLock);
        if (s_engine.inited.load() == 0) {
            SCENE_DEBUG(__func__, "func:%s,line:%d, please init sceneauto first!\n", __func__, __LINE__);
            return HI_SCENE_ENOTINIT;
        }
    }
    if (mode == nullptr) {
        SCENE_DEBUG(__func__, "null pointer\n");
        return HI_SCENE_ENULLPTR;
    }
    std::lock_guard<std::mutex> g(s_engineLock);
    // The checks come before the first change, so a rejected mode leaves the engine as it was.
    if (mode->SCENE_MODE > 2) {
        SCENE_DEBUG(__func__, "The pipe mode must be LINEAR, WDR or HDR.\n");
        return HI_SCENE_EINVAL;
    }
    for (int i = 0; i < SCENE_PIPES; i++) {
        const ScenePipeAttr &p = mode->pipes[i];
        // Disabled entries are not checked and may hold anything.
        if (p.Enable != 1) continue;
        // The threads use the pipe number as an index into this table, so entry 1 must describe
        // pipe 1.
        if (p.VcapPipeHdl != static_cast<HI_U32>(i)) {
            puts("The value of pipe in scene pipe array must be equal to the index of array!");
            SCENE_DEBUG(__func__, "The value of pipe in scene pipe array must be equal to the index of array!\n");
            return HI_SCENE_EINVAL;
        }
        // The main pipe indexes the per-pipe tables.
        if (p.MainPipeHdl >= SCENE_PIPES) {
            SCENE_DEBUG(__func__, "The value of pipe in scene pipe array must be equal to the index of array!\n");
            return HI_SCENE_EINVAL;
        }
        if (p.PipeType > 1) {
            puts("Pipe Type is not video or snap!");
            SCENE_DEBUG(__func__, "Pipe Type is not video or snap!\n");
            return HI_SCENE_EOUTOFRANGE;
        }
        // The index picks one of the four parameter sets.
        if (p.PipeParamIndex > 3) {
            SCENE_DEBUG(__func__, "Pipe param index is out of range!\n");
            return HI_SCENE_EOUTOFRANGE;
        }
    }
    // The threads read the table and the mode: rebuild them only while none runs.
    bool running = false;
    for (auto &r : s_engine.run) running = running || r.load() != 0;
    if (!running) {
        s_engine.mode = *mode;
        int count = 0;
        for (auto &m : s_engine.mainPipes) {
            m.mainPipe = m.pipeCount = 0;
            m.iso = 0;
            m.exposure = 0;
            for (auto &v : m.prevExposure) v = 0;
            for (auto &v : m.prevIso) v = 0;
            for (auto &v : m.seenExposure) v = 0;
            for (auto &v : m.seenIso) v = 0;
        }
        for (int i = 0; i < SCENE_PIPES; i++) {
            const ScenePipeAttr &p = mode->pipes[i];
            if (p.Enable != 1) continue;
            bool known = false;
            // Each main pipe gets one group, in order of first appearance: pipes 0 and 1 that both
            // name main pipe 0 give a single group. There can be no more groups than enabled
            // pipes, so the array is large enough.
            for (int k = 0; k < count; k++) known = known || s_engine.mainPipes[k].mainPipe == p.MainPipeHdl;
            if (!known) s_engine.mainPipes[count++].mainPipe = p.MainPipeHdl;
        }
        for (int k = 0; k < count; k++) {
            SceneMainPipeState &m = s_engine.mainPipes[k];
            for (int i = 0; i < SCENE_PIPES; i++) {
                const ScenePipeAttr &p = mode->pipes[i];
                // An enabled pipe names one main pipe and so lands in one group.
                if (p.Enable == 1 && p.MainPipeHdl == m.mainPipe) m.pipes[m.pipeCount++] = p.VcapPipeHdl;
            }
        }
        // Published once the groups are complete; the loops of the threads and of the test views
        // are bounded by it.
        s_engine.mainPipeCount = count;
    }

    // Applied with the main pipe's own parameter index. The first failure ends the call before a
    // thread is started.
    static const SceneStaticSetter kMainPipeSetters[] = {
        HI_SCENE_SetStaticAE,       HI_SCENE_SetStaticAWB,          HI_SCENE_SetStaticAWBEX,
        HI_SCENE_SetStaticSaturation, HI_SCENE_SetStaticWDRExposure, HI_SCENE_SetStaticSharpen,
        HI_SCENE_SetStaticCA,       HI_SCENE_SetStaticVENC,         HI_SCENE_SetStaticCrosstalk,
        HI_SCENE_SetStaticFSWDR,    HI_SCENE_SetStaticDRC,          HI_SCENE_SetStaticShading,
        HI_SCENE_SetStaticPregamma,
    };
    static const SceneStaticSetter kPipeSetters[] = {
        HI_SCENE_SetStaticCCM,       HI_SCENE_SetStaticDeHaze,    HI_SCENE_SetStaticNr,
        HI_SCENE_SetStaticCSC,       HI_SCENE_SetStaticLDCI,      HI_SCENE_SetStaticGlobalCac,
        HI_SCENE_SetStaticLocalCac,  HI_SCENE_SetStaticDPC,       HI_SCENE_SetStaticNothing,
    };
    for (int k = 0; k < s_engine.mainPipeCount.load(); k++) {
        SceneMainPipeState &m = s_engine.mainPipes[k];
        HI_U8 index = IndexOfPipe(m.mainPipe);
        for (SceneStaticSetter set : kMainPipeSetters) {
            HI_S32 ret = set(m.mainPipe, index);
            if (ret != HI_SUCCESS) {
                SCENE_DEBUG(__func__, "\033[0;32;31m ret[%08x]\033[m\n", static_cast<unsigned>(ret));
                SCENE_DEBUG("SCENE_SetVIPipeParam", "\033[0;32;31m ret[%08x]\033[m\n", HI_SCENE_EINTER);
                SCENE_DEBUG(__func__, "SCENE_SetIspParam failed.\n");
                return HI_FAILURE;
            }
        }
        // The given initial pair counts only before the Normal thread runs. Otherwise the current
        // light is measured here, so that the first pass has something to work from.
        if (s_engine.run[THREAD_NORMAL].load() == 0 && s_engine.initIso != kNoValue32 &&
            s_engine.initExposure != kNoValue64) {
            m.iso = s_engine.initIso;
            m.exposure = s_engine.initExposure;
        } else {
            SCENE_UpdatePipeExposure(m);
        }
    }
    // The setter is the outer loop: one setting reaches the enabled pipes before the next setting
    // begins.
    for (SceneStaticSetter set : kPipeSetters) {
        for (int i = 0; i < SCENE_PIPES; i++) {
            const ScenePipeAttr &p = mode->pipes[i];
            if (p.Enable != 1) continue;
            HI_S32 ret = set(p.VcapPipeHdl, static_cast<HI_U8>(p.PipeParamIndex));
            if (ret != HI_SUCCESS) {
                SCENE_DEBUG(__func__, "\033[0;32;31m ret[%08x]\033[m\n", static_cast<unsigned>(ret));
                SCENE_DEBUG(__func__, "SCENE_SetIspParam failed.\n");
                return HI_FAILURE;
            }
        }
    }
    // Started last, so the first pass finds the static settings and the first measurement in
    // place.
    if (StartThreads() != HI_SUCCESS) {
        SCENE_DEBUG(__func__, "SCENE_StartThread failed.\n");
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_Deinit()
{
    {
        // Released again before the threads are joined: the Luminance pass takes this lock, and
        // joining while holding it would wait forever.
        std::lock_guard<std::mutex> g(s_engineLock);
        if (s_engine.inited.load() == 0) {
            SCENE_DEBUG(__func__, "func:%s,line:%d, please init sceneauto first!\n", __func__, __LINE__);
            return HI_SCENE_ENOTINIT;
        }
    }
    // The threads are waited for, so nothing touches the pipeline once this returns.
    StopThreads();
    std::lock_guard<std::mutex> g(s_engineLock);
    s_engine.inited = 0;
    // The initial exposure is good for one scene; after a new HI_SCENE_Init it must be given
    // again.
    s_engine.initIso = kNoValue32;
    s_engine.initExposure = kNoValue64;
    s_engine.mainPipeCount = 0;
    return HI_SUCCESS;
}

// Two words are set: the engine's stops the measuring, the setters' stops their writes to the
// hardware. The threads keep running. 1 pauses and 0 resumes.
HI_S32 HI_SCENE_Pause(HI_U32 flag)
{
    std::lock_guard<std::mutex> g(s_engineLock);
    if (s_engine.inited.load() == 0) {
        SCENE_DEBUG(__func__, "func:%s,line:%d, please init sceneauto first!\n", __func__, __LINE__);
        return HI_SCENE_ENOTINIT;
    }
    s_engine.pause = flag;
    HI_S32 ret = SCENE_SetSetterPause(flag);
    if (ret != HI_SUCCESS) {
        SCENE_DEBUG(__func__, "\033[0;32;31m ret[%08x]\033[m\n", static_cast<unsigned>(ret));
        return HI_SCENE_EINTER;
    }
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_GetSceneMode(SceneVideoMode *mode)
{
    std::lock_guard<std::mutex> g(s_engineLock);
    if (s_engine.inited.load() == 0) return HI_SCENE_ENOTINIT;
    if (mode == nullptr) {
        SCENE_DEBUG(__func__, "null pointer\n");
        return HI_SCENE_ENULLPTR;
    }
    *mode = s_engine.mode;
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetSceneInitExp(HI_U32 iso, HI_U64 exposure)
{
    std::lock_guard<std::mutex> g(s_engineLock);
    if (s_engine.inited.load() == 0) return HI_SCENE_ENOTINIT;
    // The Venc thread is started last and in each mode, so its flag stands for a running scene.
    // The values must therefore come after HI_SCENE_Init and before HI_SCENE_SetSceneMode.
    if (s_engine.run[THREAD_VENC].load() != 0) {
        SCENE_DEBUG(__func__, "scene auto thread in running, not support setinitExp \n");
        return HI_FAILURE;
    }
    s_engine.initIso = iso;
    s_engine.initExposure = exposure;
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetSceneFps(const HI_U32 words[4])
{
    if (s_engine.inited.load() == 0) return HI_SCENE_ENOTINIT;
    if (words == nullptr) return HI_SCENE_ENULLPTR;
    std::lock_guard<std::mutex> g(s_engineLock);
    memcpy(s_engine.fps, words, sizeof s_engine.fps);
    // The setters keep their own copy for later level changes; s_engine.fps serves
    // HI_SCENE_GetSceneFps.
    SCENE_SetFpsOverride(s_engine.fps);
    HI_S32 ret = SCENE_SetDynamicParam_byParam(HI_SCENE_SetDynamicFps, 1, 0);
    if (ret != HI_SUCCESS) {
        SCENE_DEBUG(__func__, "\033[0;32;31m ret[%08x]\033[m\n", static_cast<unsigned>(ret));
        return HI_SCENE_EINTER;
    }
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_GetSceneFps(HI_U32 words[4])
{
    // A null pointer is accepted and still reported as success.
    if (words != nullptr) memcpy(words, s_engine.fps, sizeof s_engine.fps);
    return HI_SUCCESS;
}

int SceneMainPipeCount()
{
    return s_engine.mainPipeCount.load();
}

// The caller keeps i from 0 to SceneMainPipeCount() - 1; it is not checked here.
SceneMainPipeView SceneMainPipe(int i)
{
    const SceneMainPipeState &m = s_engine.mainPipes[i];
    return {m.mainPipe, m.pipeCount, m.iso.load(), m.exposure.load()};
}

bool SceneThreadRunning(int thread)
{
    return thread >= 0 && thread < THREAD_COUNT && s_engine.run[thread].load() != 0;
}
