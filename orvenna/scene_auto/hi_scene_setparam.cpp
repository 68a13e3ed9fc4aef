/*
 * Carries the parameter sets into the image processor, the encoder and the video processing group.
 * Most setters work alike: find the set by index, leave quietly if its module is switched off,
 * read the current attribute, change the fields they own and write it back. Static setters copy
 * values as they stand; dynamic ones first turn an exposure, ISO or exposure ratio into a level
 * and often interpolate between two levels. SCENE_CopyParamSets must run before the threads that
 * call the setters. Small histories remember what was applied last, and the pause word holds back
 * many of the writes.
 */
#include "hi_scene_setparam.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "hi_comm_isp.h"
#include "hi_comm_venc.h"
#include "hi_comm_vpss.h"
#include "mpi_isp.h"
#include "mpi_venc.h"
#include "mpi_vpss.h"
#include "scene_3dnr.h"

namespace {

SceneParamSetTable s_sets;      // written by HI_SCENE_Init before any thread, read only afterwards
// 1 pauses; other values do not.
std::atomic<HI_U32> s_pause{0};
// Frame-rate override: word 0 equal to 1 turns it on. Then a nonzero word 1 forces the rate of
// word 3, and otherwise word 2 is an upper limit.
std::atomic<HI_U32> s_fps[4] = {};

// The level last applied per pipe while the exposure rose and while it fell.
HI_U32 s_fpsRising[SCENE_PIPES] = {65535, 65535};
// 65535 matches no level, so the first rise applies whatever it finds, while a first fall counts
// level 1 as applied already.
HI_U32 s_fpsFalling[SCENE_PIPES] = {1, 1};

// Video gamma (one thread, module-wide).
HI_U32 s_gammaApplied = 0;
// 1 until a transition has run to its end, so the first curve is written even if the exposure has
// not moved.
HI_U32 s_gammaPending = 1;
// For each axis of the WDR grid, the last value seen and the level it led to.
HI_U32 s_gammaLastIso = 0, s_gammaIsoIndex = 0, s_gammaLastRatio = 0, s_gammaRatioIndex = 0;
HI_U32 s_gammaWdrApplied = 0;
// Each threshold is twice the one before; a set uses the first u8IsoCount of them.
const HI_U32 kGammaIsoThresh[14] = {100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800,
                                    409600, 819200};
const HI_U32 kGammaRatioThresh[10] = {64, 128, 256, 512, 640, 768, 1024, 1536, 2048, 4096};

// The last sixteen reference ratios per pipe, the newest at the end, averaged by
// HI_SCENE_SetDynamicDRC.
HI_U32 s_drcRatioHistory[SCENE_PIPES][16] = {};
// The last eight mean QP values, the newest at the end, with the matching ISO values in s_rcIso.
// Both start from plausible numbers so that the first averages are not pulled towards zero.
HI_U32 s_rcStat[8] = {30, 30, 30, 30, 30, 30, 30, 30};
HI_U32 s_rcIso[8] = {100, 100, 100, 100, 100, 100, 100, 100};

// A failure is printed and the setter goes on, so a setter that uses this reports success even
// when a driver call failed.
#define SCENE_CHECK(call)                                                                     \
    do {                                                                                      \
        HI_S32 r_ = (call);                                                                   \
        if (r_ != HI_SUCCESS) printf("Failed at %s: LINE: %d with %#x!", __func__, __LINE__, r_); \
    } while (0)
// Many setters test this on entry and again just before the write, since a pause can arrive while
// they read and compute.
#define PAUSED() (s_pause.load() == 1)

// The set of an index, or NULL (an index above 3 does nothing).
const SceneParamSet *Set(HI_U8 index)
{
    // The null result is how an index such as 0xFF from IndexOfPipe turns a setter into a no-op.
    return index < SCENE_PARAM_SETS ? &s_sets.sets[index] : nullptr;
}

VI_PIPE P(HI_U32 pipe)
{
    return static_cast<VI_PIPE>(pipe);
}

HI_U32 Low32(HI_U64 v)
{
    return static_cast<HI_U32>(v);
}

// Edge-exact: the level's own value at level 0 and the last level, else between L-1 and L.
template <typename T, typename Th>
HI_S32 EdgeExact(HI_U32 x, HI_S32 L, HI_S32 count, const Th *thr, const T *val)
{
    // Needs the level from SCENE_GetLevelIndex, so that x lies between thresholds L-1 and L.
    // Thresholds 100, 200, 400, 800 with values 10, 20, 40, 80: x = 300 is level 2 and gives 30,
    // while x = 500 is the last level and gives 80 at once.
    if (L <= 0 || L >= count - 1) return static_cast<HI_S32>(val[L]);
    return SCENE_InterpolateSigned(x, static_cast<HI_U32>(thr[L - 1]), static_cast<HI_S32>(val[L - 1]),
                                   static_cast<HI_U32>(thr[L]), static_cast<HI_S32>(val[L]));
}

// Lower-exact: the level's own value at level 0 or from its threshold on.
template <typename T, typename Th>
HI_S32 LowerExact(HI_U32 x, HI_S32 L, const Th *thr, const T *val)
{
    // Differs from EdgeExact at the last level, which is interpolated up to its threshold: with
    // the same numbers x = 500 gives 50, not 80.
    if (L == 0 || x >= static_cast<HI_U32>(thr[L])) return static_cast<HI_S32>(val[L]);
    return SCENE_InterpolateSigned(x, static_cast<HI_U32>(thr[L - 1]), static_cast<HI_S32>(val[L - 1]),
                                   static_cast<HI_U32>(thr[L]), static_cast<HI_S32>(val[L]));
}

// Limits a count from a set to the size of its table, so a larger count cannot lead past the end.
template <typename T> HI_S32 Clamp(HI_U32 count, HI_U32 cap)
{
    return static_cast<HI_S32>(std::min(count, cap));
}

}  // namespace

// ---- state and helpers

HI_S32 SCENE_CopyParamSets(const SceneParamSetTable *table, int count)
{
    if (table == nullptr) {
        printf("null pointer");
        return HI_FAILURE;
    }
    // The setters read the sets without a lock, which holds only because the copy is finished
    // before the threads start.
    for (int i = 0; i < count && i < SCENE_PARAM_SETS; i++) s_sets.sets[i] = table->sets[i];
    return HI_SUCCESS;
}

// A setter already at work notices the change at its next pause check.
HI_S32 SCENE_SetSetterPause(HI_U32 flag)
{
    s_pause = flag;
    return HI_SUCCESS;
}

void SCENE_SetFpsOverride(const HI_U32 words[4])
{
    // Stored only; the words count when HI_SCENE_SetDynamicFps next applies a level.
    for (int i = 0; i < 4; i++) s_fps[i] = words[i];
}

const SceneParamSet *SCENE_SetterParamSet(HI_U8 index)
{
    return Set(index);
}

// Puts the histories back to their start values. Most of them are plain words used by the tuning
// threads, so this must not run beside those threads.
void SCENE_ResetDynamicHistory()
{
    for (int i = 0; i < SCENE_PIPES; i++) {
        // Zero for pipes from 2 on is what the initialisers above leave there too.
        s_fpsRising[i] = i < 2 ? 65535 : 0;
        s_fpsFalling[i] = i < 2 ? 1 : 0;
    }
    s_pause = 0;
    s_gammaApplied = 0;
    s_gammaPending = 1;
    s_gammaLastIso = s_gammaIsoIndex = s_gammaLastRatio = s_gammaRatioIndex = s_gammaWdrApplied = 0;
    memset(s_drcRatioHistory, 0, sizeof s_drcRatioHistory);
    for (int i = 0; i < 8; i++) {
        s_rcStat[i] = 30;
        s_rcIso[i] = 100;
    }
}

// Returns the first threshold at or above the value, or the last level if there is none; the
// thresholds must ascend. With 100, 200, 400 the value 200 gives 1, 201 gives 2 and 900 gives 2. A
// count of 0 gives -1, which is why the setters test for a negative level.
HI_S32 SCENE_GetLevelIndex(HI_U32 value, HI_S32 count, const HI_U32 *thresholds)
{
    for (HI_S32 i = 0; i < count; i++)
        if (thresholds[i] >= value) return i;
    return count - 1;
}

// The same rule for 64-bit exposures.
HI_S32 SCENE_GetLevelIndex64(HI_U64 value, HI_S32 count, const HI_U64 *thresholds)
{
    for (HI_S32 i = 0; i < count; i++)
        if (thresholds[i] >= value) return i;
    return count - 1;
}

// Linear between (x0, y0) and (x1, y1), rounded to the nearest, and flat outside. For x = 4000
// between (2000, 1600) and (10000, 2048) the result is 1712. y may fall as well as rise, because
// both weights are positive.
HI_U32 SCENE_Interpolate(HI_U32 x, HI_U32 x0, HI_U32 y0, HI_U32 x1, HI_U32 y1)
{
    if (x <= x0) return y0;
    if (x >= x1) return y1;
    // The two returns above leave x strictly between x0 and x1, so the divisor is not zero.
    return (y0 * (x1 - x) + y1 * (x - x0) + (x1 - x0) / 2) / (x1 - x0);
}

HI_S32 SCENE_InterpolateSigned(HI_U32 x, HI_U32 x0, HI_S32 y0, HI_U32 x1, HI_S32 y1)
{
    if (x <= x0) return y0;
    if (x >= x1) return y1;
    // Signed 64 bits: the same results as the unsigned form for values that are not negative.
    const int64_t d = static_cast<int64_t>(x1) - x0;
    // Example: from -10 at 0 to 0 at 10, x = 5 gives n = -50, then -45 after the rounding term.
    // The division yields -4 with a remainder, and the floor step makes it -5.
    int64_t n = static_cast<int64_t>(y0) * (static_cast<int64_t>(x1) - x) +
                static_cast<int64_t>(y1) * (static_cast<int64_t>(x) - x0);
    n += d / 2;
    int64_t q = n / d;
    if (n % d != 0 && n < 0) q--;  // floor, as the unsigned division does for the positive range
    return static_cast<HI_S32>(q);
}

// Moves a value part of the way to its target: (step + 1) / interval of the distance, plus one.
// The extra one keeps a value moving when the share rounds down to zero.
HI_U32 SCENE_TimeFilter(HI_U32 current, HI_U32 target, HI_U32 interval, HI_U32 step)
{
    // An interval of 0 counts as 1, which also avoids a division by zero.
    if (interval == 0) interval = 1;
    if (current == target) return current;
    HI_U64 distance = current > target ? current - target : target - current;
    // Worked in 1/256 units and in 64 bits, so large distances do not overflow. A distance of 100
    // with interval 8 and step 1 gives 25.
    HI_U64 q = ((distance * 256) * (static_cast<HI_U64>(step) + 1) / interval) / 256;
    // Downwards from 200 with a share of 25 the result is 174; a move that would reach or pass
    // zero gives 0 instead of wrapping.
    if (current > target) return q + 1 >= current ? 0 : static_cast<HI_U32>(current - 1 - q);
    HI_U64 v = static_cast<HI_U64>(current) + 1 + q;
    // Upwards from 100 with a share of 25 the result is 126, limited to the target.
    return v > target ? target : static_cast<HI_U32>(v);
}

// Puts the ISO on a logarithmic scale with six steps per doubling, on which the 3DNR levels are
// interpolated. ISO 400 gives n = 2 and no further step, so 12; ISO 300 gives n = 1 and three
// steps passed (224, 250, 282), so 9.
HI_S32 SCENE_IsoToLogIndex(HI_U32 iso)
{
    if (iso <= 71) return static_cast<HI_S32>(iso);
    HI_S32 n = 0;
    // n counts the doublings reached, beginning with 200.
    for (int k = 0; k < 16; k++)
        if ((200ull << k) <= iso) n++;
    // Roughly 100 times two to the power of one to five sixths: the inner steps of a doubling,
    // shifted to the current one by n.
    const HI_U64 steps[5] = {112, 125, 141, 158, 178};
    HI_S32 s = 0;
    for (HI_U64 v : steps)
        if ((v << n) < iso) s++;
    HI_S32 b = iso < 80 ? -3 : iso < 90 ? -2 : iso < 100 ? -1 : 0;
    return 6 * n + s + b;
}

// ---- static setters, once per main pipe

namespace {

void SetRouteEx(ISP_AE_ROUTE_EX_S &r, const HI_U32 (*nodes)[4], int n)
{
    // Nodes from n on keep what the driver returned; u32TotalNum tells how many count.
    r.u32TotalNum = n;
    for (int i = 0; i < n; i++) {
        r.astRouteExNode[i].u32IntTime = nodes[i][0];
        r.astRouteExNode[i].u32Again = nodes[i][1];
        r.astRouteExNode[i].u32Dgain = nodes[i][2];
        r.astRouteExNode[i].u32IspDgain = nodes[i][3];
    }
}

void SetRoute(ISP_AE_ROUTE_S &r, const HI_U32 (*nodes)[2], int n)
{
    r.u32TotalNum = n;
    for (int i = 0; i < n; i++) {
        r.astRouteNode[i].u32IntTime = nodes[i][0];
        r.astRouteNode[i].u32SysGain = nodes[i][1];
    }
}

}  // namespace

// Writes four exposure routes with node values fixed in this function, then the exposure
// attributes from the set, and finally the metering weights if they are switched on. The set
// decides through AERouteExValid whether the extended route is valid, so both forms are filled.
HI_S32 HI_SCENE_SetStaticAE(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticAE != 1) return HI_SUCCESS;
    static const HI_U32 kRouteEx[5][4] = {{89, 1024, 1024, 1024},
                                         {39935, 1024, 1024, 1024},
                                         {39935, 22924, 1024, 1024},
                                         {39935, 22924, 128914, 1024},
                                         {39935, 22924, 128914, 2048}};
    // The last gain is the product of the last extended row in units of 1024: 22924 * 128914 /
    // 1024 * 2048 / 1024 = 5771923. A change to one route needs the same change in the other.
    static const HI_U32 kRoute[3][2] = {{89, 1024}, {39935, 1024}, {39935, 5771923}};
    // The same gains as kRouteEx, with 18857 in place of 39935 as the longest time.
    static const HI_U32 kRouteSFEx[5][4] = {{89, 1024, 1024, 1024},
                                           {18857, 1024, 1024, 1024},
                                           {18857, 22924, 1024, 1024},
                                           {18857, 22924, 128914, 1024},
                                           {18857, 22924, 128914, 2048}};
    static const HI_U32 kRouteSF[3][2] = {{89, 1024}, {18857, 1024}, {18857, 5771923}};
    ISP_AE_ROUTE_EX_S routeEx{};
    SCENE_CHECK(HI_MPI_ISP_GetAERouteAttrEx(P(pipe), &routeEx));
    SetRouteEx(routeEx, kRouteEx, 5);
    ISP_AE_ROUTE_S route{};
    SCENE_CHECK(HI_MPI_ISP_GetAERouteAttr(P(pipe), &route));
    SetRoute(route, kRoute, 3);
    SCENE_CHECK(HI_MPI_ISP_SetAERouteAttr(P(pipe), &route));
    ISP_AE_ROUTE_EX_S routeSFEx{};
    SCENE_CHECK(HI_MPI_ISP_GetAERouteSFAttrEx(P(pipe), &routeSFEx));
    SetRouteEx(routeSFEx, kRouteSFEx, 5);
    SCENE_CHECK(HI_MPI_ISP_SetAERouteSFAttrEx(P(pipe), &routeSFEx));
    ISP_AE_ROUTE_S routeSF{};
    SCENE_CHECK(HI_MPI_ISP_GetAERouteSFAttr(P(pipe), &routeSF));
    SetRoute(routeSF, kRouteSF, 3);
    SCENE_CHECK(HI_MPI_ISP_SetAERouteSFAttr(P(pipe), &routeSF));
    SCENE_CHECK(HI_MPI_ISP_SetAERouteAttrEx(P(pipe), &routeEx));

    ISP_EXPOSURE_ATTR_S exp{};
    // Read first, because only the fields below are replaced and the rest of the exposure
    // attributes must survive.
    SCENE_CHECK(HI_MPI_ISP_GetExposureAttr(P(pipe), &exp));
    const SceneStaticAe &ae = s->static_ae;
    exp.u8AERunInterval = ae.AERunInterval;
    exp.bAERouteExValid = static_cast<HI_BOOL>(ae.AERouteExValid);
    exp.stAuto.stSysGainRange.u32Max = ae.AutoSysGainMax;
    exp.stAuto.u8Speed = ae.AutoSpeed;
    exp.stAuto.u8Tolerance = ae.AutoTolerance;
    exp.stAuto.stAEDelayAttr.u16BlackDelayFrame = ae.AutoBlackDelayFrame;
    exp.stAuto.stAEDelayAttr.u16WhiteDelayFrame = ae.AutoWhiteDelayFrame;
    SCENE_CHECK(HI_MPI_ISP_SetExposureAttr(P(pipe), &exp));
    if (s->module_state.bAeWeightTab != 0) HI_SCENE_SetAeWeightTab(pipe, index);
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetAeWeightTab(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr) return HI_SUCCESS;
    // On the heap rather than on the thread's stack, as with the other unique_ptr attributes in
    // these setters.
    auto cfg = std::make_unique<ISP_STATISTICS_CFG_S>();
    SCENE_CHECK(HI_MPI_ISP_GetStatisticsConfig(P(pipe), cfg.get()));
    // The length comes from the driver's table, so the set's table must have the same layout and
    // at least that size.
    memcpy(cfg->stAECfg.au8Weight, s->static_aeweight.ExpWeight, sizeof cfg->stAECfg.au8Weight);
    SCENE_CHECK(HI_MPI_ISP_SetStatisticsConfig(P(pipe), cfg.get()));
    return HI_SUCCESS;
}

// The white-balance settings are spread over two driver attributes: the curve, speed and limits in
// one, the AWB switch in the statistics configuration. Both are read first and written at the end.
HI_S32 HI_SCENE_SetStaticAWB(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticAWB != 1) return HI_SUCCESS;
    ISP_WB_ATTR_S wb{};
    ISP_STATISTICS_CFG_S cfg{};
    SCENE_CHECK(HI_MPI_ISP_GetWBAttr(P(pipe), &wb));
    SCENE_CHECK(HI_MPI_ISP_GetStatisticsConfig(P(pipe), &cfg));
    const SceneStaticAwb &a = s->static_awb;
    ISP_AWB_ATTR_S &au = wb.stAuto;
    for (int i = 0; i < 4; i++) au.au16StaticWB[i] = a.AutoStaticWb[i];
    // Cast to signed, since curve parameters can be negative.
    for (int i = 0; i < 6; i++) au.as32CurvePara[i] = static_cast<HI_S32>(a.AutoCurvePara[i]);
    au.u16Speed = a.AutoSpeed;
    au.u16LowColorTemp = a.AutoLowColorTemp;
    for (int i = 0; i < 16; i++) {
        au.au16CrMax[i] = a.AutoCrMax[i];
        au.au16CrMin[i] = a.AutoCrMin[i];
        au.au16CbMax[i] = a.AutoCbMax[i];
        au.au16CbMin[i] = a.AutoCbMin[i];
    }
    au.u16LumaHistEnable = a.LumaHistEnable;
    cfg.stWBCfg.enAWBSwitch = a.AWBSwitch;
    SCENE_CHECK(HI_MPI_ISP_SetWBAttr(P(pipe), &wb));
    SCENE_CHECK(HI_MPI_ISP_SetStatisticsConfig(P(pipe), &cfg));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticAWBEX(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticAWBEx != 1) return HI_SUCCESS;
    const SceneStaticAwbEx &a = s->static_awbex;
    ISP_WB_ATTR_S wb{};
    SCENE_CHECK(HI_MPI_ISP_GetWBAttr(P(pipe), &wb));
    // HI_SCENE_SetDynamicAE reads this bypass flag back and chooses its smart-exposure values by
    // it.
    wb.bByPass = static_cast<HI_BOOL>(a.ByPass);
    SCENE_CHECK(HI_MPI_ISP_SetWBAttr(P(pipe), &wb));
    ISP_AWB_ATTR_EX_S ex{};
    SCENE_CHECK(HI_MPI_ISP_GetAWBAttrEx(P(pipe), &ex));
    ex.u8Tolerance = a.Tolerance;
    ex.u32OutThresh = a.OutThresh;
    ex.u16LowStop = a.LowStop;
    ex.u16HighStart = a.HighStart;
    ex.u16HighStop = a.HighStop;
    ex.bMultiLightSourceEn = static_cast<HI_BOOL>(a.MultiLightSourceEn);
    for (int i = 0; i < 8; i++) ex.au16MultiCTWt[i] = a.MultiCTWt[i];
    SCENE_CHECK(HI_MPI_ISP_SetAWBAttrEx(P(pipe), &ex));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticSaturation(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticSaturation != 1) return HI_SUCCESS;
    ISP_SATURATION_ATTR_S sat{};
    SCENE_CHECK(HI_MPI_ISP_GetSaturationAttr(P(pipe), &sat));
    for (int i = 0; i < 16; i++) sat.stAuto.au8Sat[i] = s->static_saturation.AutoSat[i];
    SCENE_CHECK(HI_MPI_ISP_SetSaturationAttr(P(pipe), &sat));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticWDRExposure(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticWdrExposure != 1) return HI_SUCCESS;
    // The same group also holds RefRatioDn, RefRatioUp and ExpTh, which are not written here but
    // decide in HI_SCENE_SetDynamicAE which compensation table applies.
    const SceneStaticWdrExposure &w = s->static_wdrexposure;
    ISP_WDR_EXPOSURE_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetWDRExposureAttr(P(pipe), &a));
    a.enExpRatioType = static_cast<ISP_OP_TYPE_E>(w.ExpRatioType);
    a.u32ExpRatioMax = w.ExpRatioMax;
    a.u32ExpRatioMin = w.ExpRatioMin;
    for (int i = 0; i < 3; i++) a.au32ExpRatio[i] = w.ExpRatio[i];
    SCENE_CHECK(HI_MPI_ISP_SetWDRExposureAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticSharpen(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticSharpen != 1) return HI_SUCCESS;
    const SceneStaticSharpen &sh = s->static_sharpen;
    auto a = std::make_unique<ISP_SHARPEN_ATTR_S>();
    SCENE_CHECK(HI_MPI_ISP_GetIspSharpenAttr(P(pipe), a.get()));
    a->bEnable = static_cast<HI_BOOL>(sh.Enable);
    ISP_SHARPEN_AUTO_ATTR_S &au = a->stAuto;
    // These three tables are copied as raw bytes, so the set must keep the driver's element type
    // and row order. The arrays in the loop below are assigned entry by entry and may differ in
    // type.
    memcpy(au.au8LumaWgt, sh.AutoLumaWgt, sizeof au.au8LumaWgt);
    memcpy(au.au16TextureStr, sh.AutoTextureStr, sizeof au.au16TextureStr);
    memcpy(au.au16EdgeStr, sh.AutoEdgeStr, sizeof au.au16EdgeStr);
    for (int i = 0; i < 16; i++) {
        au.au8OverShoot[i] = sh.AutoOverShoot[i];
        au.au8UnderShoot[i] = sh.AutoUnderShoot[i];
        au.au8ShootSupStr[i] = sh.AutoShootSupStr[i];
        au.au8ShootSupAdj[i] = sh.AutoShootSupAdj[i];
        au.au16TextureFreq[i] = sh.AutoTextureFreq[i];
        au.au16EdgeFreq[i] = sh.AutoEdgeFreq[i];
        au.au8DetailCtrl[i] = sh.AutoDetailCtrl[i];
        au.au8EdgeFiltStr[i] = sh.AutoEdgeFiltStr[i];
        au.au8EdgeFiltMaxCap[i] = sh.AutoEdgeFiltMaxCap[i];
        au.au8RGain[i] = sh.AutoRGain[i];
        au.au8GGain[i] = sh.AutoGGain[i];
        au.au8BGain[i] = sh.AutoBGain[i];
        au.au8SkinGain[i] = sh.AutoSkinGain[i];
        au.au16MaxSharpGain[i] = sh.AutoMaxSharpGain[i];
    }
    SCENE_CHECK(HI_MPI_ISP_SetIspSharpenAttr(P(pipe), a.get()));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticCA(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticCa != 1) return HI_SUCCESS;
    ISP_CA_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetCAAttr(P(pipe), &a));
    // Only the switch and the ISO ratios belong here; the brightness curve au32YRatioLut is filled
    // by HI_SCENE_SetDynamicCA.
    a.bEnable = static_cast<HI_BOOL>(s->static_ca.Enable);
    for (int i = 0; i < 16; i++) a.as32ISORatio[i] = s->static_ca.IsoRatio[i];
    SCENE_CHECK(HI_MPI_ISP_SetCAAttr(P(pipe), &a));
    return HI_SUCCESS;
}

// Works on encoder channel 0 and ignores the pipe.
HI_S32 HI_SCENE_SetStaticVENC(HI_U32, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticVenc != 1) return HI_SUCCESS;
    const SceneStaticVenc &v = s->static_venc;
    VENC_RC_PARAM_S rc{};
    VENC_CHN_ATTR_S attr{};
    SCENE_CHECK(HI_MPI_VENC_GetRcParam(0, &rc));
    SCENE_CHECK(HI_MPI_VENC_GetChnAttr(0, &attr));
    // The channel's current rate-control mode decides which member of rc is filled, so the channel
    // must be set up before this runs for the values to land in the right one.
    if (attr.stRcAttr.enRcMode == VENC_RC_MODE_H265AVBR) {
        VENC_PARAM_H265_AVBR_S &p = rc.stParamH265AVbr;
        p.s32ChangePos = static_cast<HI_S32>(v.h265avbrChangePos);
        p.u32MinIprop = v.h265avbrMinIprop;
        p.u32MaxIprop = v.h265avbrMaxIprop;
        p.s32MaxReEncodeTimes = static_cast<HI_S32>(v.h265avbrMaxReEncodeTimes);
        p.s32MinStillPercent = static_cast<HI_S32>(v.h265avbrMinStillPercent);
        p.u32MaxStillQP = v.h265avbrMaxStillQP;
        p.u32MinStillPSNR = v.h265avbrMinStillPSNR;
        p.u32MaxQp = v.h265avbrMaxQp;
        p.u32MinQp = v.h265avbrMinQp;
        p.u32MaxIQp = v.h265avbrMaxIQp;
        p.u32MinIQp = v.h265avbrMinIQp;
        p.u32MinQpDelta = v.h265avbrMinQpDelta;
        p.u32MotionSensitivity = v.h265avbrMotionSensitivity;
        p.bQpMapEn = static_cast<HI_BOOL>(v.h265avbrQpMapEn);
        p.enQpMapMode = static_cast<VENC_RC_QPMAP_MODE_E>(v.h265avbrQpMapMode);
    } else if (attr.stRcAttr.enRcMode == VENC_RC_MODE_H265CVBR) {
        VENC_PARAM_H265_CVBR_S &p = rc.stParamH265CVbr;
        p.u32MinIprop = v.h265cvbrMinIprop;
        p.u32MaxIprop = v.h265cvbrMaxIprop;
        p.s32MaxReEncodeTimes = static_cast<HI_S32>(v.h265cvbrMaxReEncodeTimes);
        p.bQpMapEn = static_cast<HI_BOOL>(v.h265cvbrQpMapEn);
        p.enQpMapMode = static_cast<VENC_RC_QPMAP_MODE_E>(v.h265cvbrQpMapMode);
        p.u32MaxQp = v.h265cvbrMaxQp;
        p.u32MinQp = v.h265cvbrMinQp;
        p.u32MaxIQp = v.h265cvbrMaxIQp;
        p.u32MinIQp = v.h265cvbrMinIQp;
        p.u32MinQpDelta = v.h265cvbrMinQpDelta;
        p.u32MaxQpDelta = v.h265cvbrMaxQpDelta;
        p.u32ExtraBitPercent = v.h265cvbrExtraBitPercent;
        p.u32LongTermStatTimeUnit = v.h265cvbrLongTermStatTimeUnit;
    } else {
        // For other modes the parameters just read are written back unchanged below.
        printf("Not support Venc Format %d Param settings yet\n", static_cast<int>(attr.stRcAttr.enRcMode));
    }
    SCENE_CHECK(HI_MPI_VENC_SetRcParam(0, &rc));
    SCENE_CHECK(HI_MPI_VENC_SetChnAttr(0, &attr));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticCrosstalk(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticCrosstalk != 1) return HI_SUCCESS;
    ISP_CR_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetCrosstalkAttr(P(pipe), &a));
    a.bEnable = static_cast<HI_BOOL>(s->static_crosstalk.Enable);
    SCENE_CHECK(HI_MPI_ISP_SetCrosstalkAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticFSWDR(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    // Unlike most static setters this one respects the pause. The motion thresholds of the same
    // attribute belong to HI_SCENE_SetDynamicFsWdr.
    if (s == nullptr || s->module_state.bStaticFsWdr != 1 || PAUSED()) return HI_SUCCESS;
    ISP_WDR_FS_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetFSWDRAttr(P(pipe), &a));
    a.enWDRMergeMode = static_cast<ISP_WDR_MERGE_MODE_E>(s->static_FsWdr.WDRMergeMode);
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetFSWDRAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticDRC(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticDRC != 1) return HI_SUCCESS;
    const SceneStaticDrc &d = s->static_drc;
    ISP_DRC_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetDRCAttr(P(pipe), &a));
    a.bEnable = static_cast<HI_BOOL>(d.Enable);
    a.enCurveSelect = static_cast<ISP_DRC_CURVE_SELECT_E>(d.CurveSelect);
    // The dynamic DRC setters read this type back to decide whether their strength goes into the
    // automatic or the manual field.
    a.enOpType = static_cast<ISP_OP_TYPE_E>(d.DRCOpType);
    a.stAuto.u16Strength = d.DRCAutoStr;
    a.stAuto.u16StrengthMin = d.DRCAutoStrMin;
    a.stAuto.u16StrengthMax = d.DRCAutoStrMax;
    // In WDR modes HI_SCENE_SetDynamicDRC starts from the curve left here and moves it step by
    // step.
    memcpy(a.au16ToneMappingValue, d.DRCToneMappingValue, sizeof a.au16ToneMappingValue);
    SCENE_CHECK(HI_MPI_ISP_SetDRCAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticShading(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticShading != 1) return HI_SUCCESS;
    ISP_SHADING_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetMeshShadingAttr(P(pipe), &a));
    // Only the switch; the strength u16MeshStr comes from HI_SCENE_SetDynamicShading.
    a.bEnable = static_cast<HI_BOOL>(s->static_shading.Enable);
    SCENE_CHECK(HI_MPI_ISP_SetMeshShadingAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticPregamma(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticPreGamma != 1) return HI_SUCCESS;
    ISP_PREGAMMA_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetPreGammaAttr(P(pipe), &a));
    a.bEnable = static_cast<HI_BOOL>(s->static_pregamma.Enable);
    memcpy(a.au32PreGamma, s->static_pregamma.Table, sizeof a.au32PreGamma);
    SCENE_CHECK(HI_MPI_ISP_SetPreGammaAttr(P(pipe), &a));
    return HI_SUCCESS;
}

// ---- static setters, once per pipe

HI_S32 HI_SCENE_SetStaticCCM(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticCCM != 1) return HI_SUCCESS;
    // Negative elements in sign-magnitude form.
    static const ISP_COLORMATRIX_PARAM_S kAuto[3] = {
        {4884, {474, 0x8000 | 199, 0x8000 | 19, 0x8000 | 104, 473, 0x8000 | 113, 0x8000 | 1, 0x8000 | 234, 491}},
        {3636, {509, 0x8000 | 242, 0x8000 | 11, 0x8000 | 143, 498, 0x8000 | 99, 8, 0x8000 | 241, 489}},
        {2430, {509, 0x8000 | 242, 0x8000 | 11, 0x8000 | 143, 498, 0x8000 | 99, 8, 0x8000 | 241, 489}},
    };
    ISP_COLORMATRIX_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetCCMAttr(P(pipe), &a));
    // Both the manual matrix and the automatic tables are filled, so either type finds its data.
    a.enOpType = static_cast<ISP_OP_TYPE_E>(s->static_ccm.CCMOpType);
    for (int i = 0; i < 9; i++) a.stManual.au16CCM[i] = s->static_ccm.ManualCCMTable[i];
    a.stAuto.bISOActEn = HI_TRUE;
    a.stAuto.bTempActEn = HI_TRUE;
    a.stAuto.u16CCMTabNum = 3;
    // In the sign-magnitude form 0x8000 | 199 means -199. The rows of the three matrices each add
    // up to 256, as in 474 - 199 - 19, which keeps grey neutral; a changed element needs a
    // matching change in its row. The tables run from 4884 down to 2430.
    for (int i = 0; i < 3; i++) a.stAuto.astCCMTab[i] = kAuto[i];
    SCENE_CHECK(HI_MPI_ISP_SetCCMAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticDeHaze(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticDehaze != 1) return HI_SUCCESS;
    ISP_DEHAZE_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetDehazeAttr(P(pipe), &a));
    memcpy(a.au8DehazeLut, s->static_dehaze.DehazeLut, sizeof a.au8DehazeLut);
    a.bEnable = HI_TRUE;
    a.bUserLutEnable = HI_TRUE;
    // Manual type, so HI_SCENE_SetDynamicDehaze puts its strength into stManual. The fixed 125
    // holds until that setter first writes.
    a.enOpType = OP_TYPE_MANUAL;
    a.stManual.u8strength = 125;
    a.u16TmprfltIncrCoef = 8;
    a.u16TmprfltDecrCoef = 64;
    SCENE_CHECK(HI_MPI_ISP_SetDehazeAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticNr(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticNr != 1) return HI_SUCCESS;
    auto a = std::make_unique<ISP_NR_ATTR_S>();
    SCENE_CHECK(HI_MPI_ISP_GetNRAttr(P(pipe), a.get()));
    a->bEnable = static_cast<HI_BOOL>(s->static_nr.Enable);
    // The coring ratios and the WDR frame strengths of the same attribute are left to
    // HI_SCENE_SetDynamicNr.
    for (int i = 0; i < 16; i++) {
        a->stAuto.au8FineStr[i] = s->static_nr.FineStr[i];
        a->stAuto.au16CoringWgt[i] = s->static_nr.CoringWgt[i];
    }
    SCENE_CHECK(HI_MPI_ISP_SetNRAttr(P(pipe), a.get()));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticCSC(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticCSC != 1) return HI_SUCCESS;
    ISP_CSC_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetCSCAttr(P(pipe), &a));
    // The set only decides whether these fixed values are applied; it does not supply them.
    a.u8Luma = 52;
    a.u8Contr = 42;
    a.u8Satu = 52;
    SCENE_CHECK(HI_MPI_ISP_SetCSCAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticLDCI(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticLdci != 1) return HI_SUCCESS;
    static const HI_U16 kBlcCtrl[16] = {20, 20, 20, 20, 20, 200, 200, 200, 200, 30, 30, 30, 30, 30, 30, 30};
    const SceneStaticLdci &l = s->static_ldci;
    ISP_LDCI_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetLDCIAttr(P(pipe), &a));
    // HI_SCENE_SetDynamicLDCI may switch this later according to the exposure; the weights below
    // stay.
    a.bEnable = static_cast<HI_BOOL>(l.Enable);
    a.enOpType = static_cast<ISP_OP_TYPE_E>(l.LDCIOpType);
    a.u8GaussLPFSigma = 58;
    for (int i = 0; i < 16; i++) {
        ISP_LDCI_HE_WGT_ATTR_S &w = a.stAuto.astHeWgt[i];
        w.u8HePosWgt = l.AutoHePosWgt[i];
        w.u8HePosSigma = l.AutoHePosSigma[i];
        w.u8HePosMean = l.AutoHePosMean[i];
        w.u8HeNegWgt = l.AutoHeNegWgt[i];
        w.u8HeNegSigma = l.AutoHeNegSigma[i];
        w.u8HeNegMean = l.AutoHeNegMean[i];
        // Comes from the fixed table above, not from the set.
        a.stAuto.au16BlcCtrl[i] = kBlcCtrl[i];
    }
    SCENE_CHECK(HI_MPI_ISP_SetLDCIAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticGlobalCac(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticGlobalCac != 1) return HI_SUCCESS;
    const SceneStaticGlobalCac &g = s->static_globalcac;
    ISP_GLOBAL_CAC_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetGlobalCacAttr(P(pipe), &a));
    a.bEnable = static_cast<HI_BOOL>(g.GlobalCacEnable);
    a.u16VerCoordinate = g.VerCoordinate;
    a.u16HorCoordinate = g.HorCoordinate;
    // The three red coefficients go into consecutive elements of one array, and the blue ones
    // likewise. The casts bring them to the driver's signed 16-bit type.
    a.as16ParamRedA[0] = static_cast<HI_S16>(g.ParamRedA);
    a.as16ParamRedA[1] = static_cast<HI_S16>(g.ParamRedB);
    a.as16ParamRedA[2] = static_cast<HI_S16>(g.ParamRedC);
    a.as16ParamBlueA[0] = static_cast<HI_S16>(g.ParamBlueA);
    a.as16ParamBlueA[1] = static_cast<HI_S16>(g.ParamBlueB);
    a.as16ParamBlueA[2] = static_cast<HI_S16>(g.ParamBlueC);
    a.u8VerNormShift = g.VerNormShift;
    a.u8VerNormFactor = g.VerNormFactor;
    a.u8HorNormShift = g.HorNormShift;
    a.u8HorNormFactor = g.HorNormFactor;
    a.u16CorVarThr = g.CorVarThr;
    SCENE_CHECK(HI_MPI_ISP_SetGlobalCacAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticLocalCac(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticLocalCac != 1) return HI_SUCCESS;
    const SceneStaticLocalCac &l = s->static_localcac;
    ISP_LOCAL_CAC_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetLocalCacAttr(P(pipe), &a));
    a.bEnable = static_cast<HI_BOOL>(l.LocalCacEnable);
    a.u16PurpleDetRange = l.PurpleDetRange;
    a.u16VarThr = l.VarThr;
    // Both lengths are taken from the driver's arrays, so the set's tables must match them in type
    // and size.
    memcpy(a.au8DePurpleCrStr, l.DePurpleCrStr, sizeof a.au8DePurpleCrStr);
    memcpy(a.au8DePurpleCbStr, l.DePurpleCbStr, sizeof a.au8DePurpleCbStr);
    SCENE_CHECK(HI_MPI_ISP_SetLocalCacAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticDPC(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticDPC != 1) return HI_SUCCESS;
    ISP_DP_DYNAMIC_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetDPDynamicAttr(P(pipe), &a));
    a.bEnable = static_cast<HI_BOOL>(s->static_dpc.DpcEnable);
    // HI_SCENE_SetDynamicDpc later changes only the slope and the twinkle switch, so these
    // strengths survive it.
    for (int i = 0; i < 16; i++) {
        a.stAuto.au16Strength[i] = s->static_dpc.Strength[i];
        a.stAuto.au16BlendRatio[i] = s->static_dpc.BlendRatio[i];
    }
    SCENE_CHECK(HI_MPI_ISP_SetDPDynamicAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticClut(HI_U32 pipe, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bStaticClut != 1) return HI_SUCCESS;
    ISP_CLUT_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetClutAttr(P(pipe), &a));
    a.bEnable = static_cast<HI_BOOL>(s->static_clut.Enable);
    SCENE_CHECK(HI_MPI_ISP_SetClutAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetStaticNothing(HI_U32, HI_U8)
{
    // Has the signature of a setter, so it can fill an entry of the setter table without a null
    // check in the loop.
    return HI_SUCCESS;
}

// ---- dynamic setters of the Luminance and NotLinear threads

HI_S32 HI_SCENE_SetDynamicFps(HI_U32 pipe, HI_U32, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicFps != 1 || pipe >= SCENE_PIPES) return HI_SUCCESS;
    const SceneDynamicFps &d = s->dynamic_fps;
    // At most 10 levels are used; a set without levels gives -1 and changes nothing.
    HI_S32 level = SCENE_GetLevelIndex(Low32(cur), Clamp<HI_U32>(d.fpsExpCount, 10), d.fpsExpLtoHThresh);
    if (level < 0) return HI_SUCCESS;
    float f = static_cast<float>(d.fps[level]);
    HI_U32 g = d.VencGop[level];
    // A forced rate of 25 gives a GOP of 50. As a limit of 20 against a level of 30, the rate
    // becomes 20 and the GOP 40; a level at or below the limit keeps its own rate and GOP.
    if (s_fps[0].load() == 1) {
        if (s_fps[1].load() != 0) {
            f = static_cast<float>(s_fps[3].load());
            g = static_cast<HI_U32>(2 * f);
        } else if (d.fps[level] > s_fps[2].load()) {
            f = static_cast<float>(s_fps[2].load());
            g = 2 * s_fps[2].load();
        }
    }
    // The last applied level is kept separately for rising and for falling exposure. With an
    // unchanged exposure there is no direction, and nothing is done.
    HI_U32 *remembered;
    if (cur > prev)
        remembered = &s_fpsRising[pipe];
    else if (cur < prev)
        remembered = &s_fpsFalling[pipe];
    else
        return HI_SUCCESS;
    // Staying within a level ends here, before a driver call is made.
    if (*remembered == static_cast<HI_U32>(level)) return HI_SUCCESS;

    ISP_PUB_ATTR_S pub{};
    SCENE_CHECK(HI_MPI_ISP_GetPubAttr(P(pipe), &pub));
    pub.f32FrameRate = f;
    SCENE_CHECK(HI_MPI_ISP_SetPubAttr(P(pipe), &pub));
    ISP_EXPOSURE_ATTR_S exp{};
    SCENE_CHECK(HI_MPI_ISP_GetExposureAttr(P(pipe), &exp));
    // The longest exposure time changes together with the frame rate, as a slower rate leaves room
    // for a longer exposure.
    exp.stAuto.stExpTimeRange.u32Max = d.fpsMaxExpTime[level];
    SCENE_CHECK(HI_MPI_ISP_SetExposureAttr(P(pipe), &exp));
    VENC_CHN_ATTR_S attr{};
    SCENE_CHECK(HI_MPI_VENC_GetChnAttr(0, &attr));
    VENC_RC_ATTR_S &rc = attr.stRcAttr;
    // The rate-control structures are different types with equal member names, hence a generic
    // lambda.
    auto apply = [&](auto &m) {
        m.u32Gop = g;
        m.u32SrcFrameRate = static_cast<HI_U32>(f);
        m.fr32DstFrameRate = static_cast<HI_FR32>(f);
    };
    if (rc.enRcMode == VENC_RC_MODE_H265CBR)
        apply(rc.stH265Cbr);
    else if (rc.enRcMode == VENC_RC_MODE_H265AVBR)
        apply(rc.stH265AVbr);
    else if (rc.enRcMode == VENC_RC_MODE_H265CVBR)
        apply(rc.stH265CVbr);
    else
        puts("Warning:SceneAuto now only support H265CBR and H265AVBR FPS settings.");
    // Encoder channel 0, whatever the pipe. For an unsupported mode the attribute goes back as it
    // was read.
    SCENE_CHECK(HI_MPI_VENC_SetChnAttr(0, &attr));
    *remembered = static_cast<HI_U32>(level);
    return HI_SUCCESS;
}

// Two independent parts. When the exposure changed, the compensation and the histogram offset are
// set from one of two tables; after that the smart-exposure coefficients are refreshed in each
// call that is not paused.
HI_S32 HI_SCENE_SetDynamicAE(HI_U32 pipe, HI_U32, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicAE != 1) return HI_SUCCESS;
    const HI_U32 e = Low32(cur);
    if (cur != prev) {
        if (PAUSED()) return HI_SUCCESS;
        ISP_PUB_ATTR_S pub{};
        ISP_INNER_STATE_INFO_S inner{};
        ISP_EXP_INFO_S info{};
        SCENE_CHECK(HI_MPI_ISP_GetPubAttr(P(pipe), &pub));
        SCENE_CHECK(HI_MPI_ISP_QueryInnerStateInfo(P(pipe), &inner));
        SCENE_CHECK(HI_MPI_ISP_QueryExposureInfo(P(pipe), &info));
        const SceneStaticWdrExposure &w = s->static_wdrexposure;
        ISP_EXPOSURE_ATTR_S exp{};
        HI_U32 comp = 0, hist = 0;
        // Stays false when the chosen table has no levels; then the exposure attributes are not
        // written.
        bool have = false;
        const HI_U32 ratio = inner.u32WDRExpRatioActual[0];
        // The WDR table applies only if the sensor runs in a WDR mode and the ISO is at most 110,
        // with the actual ratio inside the set's range and the exposure not above ExpTh. If one of
        // these fails, the general table is used.
        if (pub.enWDRMode != 0 && info.u32ISO <= 110 && ratio >= w.RefRatioDn && ratio <= w.RefRatioUp &&
            cur <= w.ExpTh) {
            SCENE_CHECK(HI_MPI_ISP_GetExposureAttr(P(pipe), &exp));
            const SceneDynamicWdrExposure &d = s->dynamic_wdrexposure;
            HI_S32 n = Clamp<HI_U32>(d.aeExpCount, 12);
            HI_S32 L = SCENE_GetLevelIndex64(cur, n, d.aeExpLtoHThresh);
            if (L >= 0) {
                have = true;
                if (L == n - 1) {
                    comp = d.ExpCompensation[L];
                    hist = d.MaxHistOffset[L];
                } else {
                    comp = SCENE_Interpolate(e, Low32(d.aeExpLtoHThresh[L]), d.ExpCompensation[L],
                                             Low32(d.aeExpLtoHThresh[L + 1]), d.ExpCompensation[L + 1]);
                    hist = SCENE_Interpolate(e, Low32(d.aeExpLtoHThresh[L]), d.MaxHistOffset[L],
                                             Low32(d.aeExpLtoHThresh[L + 1]), d.MaxHistOffset[L + 1]);
                }
            }
        } else {
            SCENE_CHECK(HI_MPI_ISP_GetExposureAttr(P(pipe), &exp));
            const SceneDynamicAe &d = s->dynamic_ae;
            HI_S32 n = Clamp<HI_U32>(d.aeExpCount, 12);
            HI_S32 L = SCENE_GetLevelIndex64(cur, n, d.aeExpLtoHThresh);
            if (L >= 0) {
                have = true;
                // Level 0 has no lower neighbour, so its own values stand. Higher levels lie
                // between thresholds L-1 and L.
                if (L == 0) {
                    comp = d.AutoCompesation[0];
                    hist = d.AutoHistOffset[0];
                } else {
                    comp = SCENE_Interpolate(e, Low32(d.aeExpLtoHThresh[L - 1]), d.AutoCompesation[L - 1],
                                             Low32(d.aeExpLtoHThresh[L]), d.AutoCompesation[L]);
                    hist = SCENE_Interpolate(e, Low32(d.aeExpLtoHThresh[L - 1]), d.AutoHistOffset[L - 1],
                                             Low32(d.aeExpLtoHThresh[L]), d.AutoHistOffset[L]);
                }
            }
        }
        if (have) {
            exp.stAuto.u8Compensation = static_cast<HI_U8>(comp);
            exp.stAuto.u8MaxHistOffset = static_cast<HI_U8>(hist);
            // The driver calls above take time, so a pause set meanwhile is respected here.
            if (PAUSED()) return HI_SUCCESS;
            SCENE_CHECK(HI_MPI_ISP_SetExposureAttr(P(pipe), &exp));
        }
    }

    // Smart exposure, in every call.
    if (PAUSED()) return HI_SUCCESS;
    ISP_SMART_EXPOSURE_ATTR_S smart{};
    SCENE_CHECK(HI_MPI_ISP_GetSmartExposureAttr(P(pipe), &smart));
    // With smart exposure switched off in the driver there is nothing to adjust.
    if (smart.bEnable == 0 || PAUSED()) return HI_SUCCESS;
    ISP_WB_ATTR_S wb{};
    ISP_EXP_INFO_S info{};
    ISP_SMART_INFO_S si{};
    SCENE_CHECK(HI_MPI_ISP_GetWBAttr(P(pipe), &wb));
    SCENE_CHECK(HI_MPI_ISP_QueryExposureInfo(P(pipe), &info));
    SCENE_CHECK(HI_MPI_ISP_GetSmartInfo(P(pipe), &si));
    const HI_U32 I = info.u32ISO, X = info.u32Exposure;
    HI_U32 A, B;
    const bool bypass = wb.bByPass == 1;
    if (si.stROI[0].bEnable != 0) {
        // Above ISO 150 the ISO decides, below it the exposure. The interpolation is flat up to
        // ISO 200, so 151 to 200 give 1600 and 512; ISO 1100 gives 1312 and 456.
        if (I > 150) {
            A = SCENE_Interpolate(I, 200, 1600, 2000, 1024);
            B = SCENE_Interpolate(I, 200, 512, 2000, 400);
        } else if (X > 10000) {
            // An exposure of 50000 gives 1824 and 581. At 10000 this range and the one below meet
            // at 2048 and 650, so crossing the border causes no jump.
            A = SCENE_Interpolate(X, 10000, 2048, 90000, 1600);
            B = SCENE_Interpolate(X, 10000, 650, 90000, 512);
        } else {
            A = SCENE_Interpolate(X, 2000, 1600, 10000, 2048);
            B = SCENE_Interpolate(X, 2000, 750, 10000, 650);
        }
        // With white balance bypassed, the maximum follows the ISO alone and replaces the one
        // chosen above, while the first coefficient stays. ISO 550 gives 456.
        if (bypass) {
            smart.bIRMode = HI_TRUE;
            B = SCENE_Interpolate(I, 100, 512, 1000, 400);
        }
    } else if (bypass) {
        // No region enabled and white balance bypassed: the first coefficient is fixed and only
        // the maximum follows the ISO.
        A = 1024;
        B = SCENE_Interpolate(I, 100, 512, 1000, 400);
        smart.bIRMode = HI_TRUE;
    } else if (I > 150) {
        A = SCENE_Interpolate(I, 200, 1600, 2000, 1024);
        B = 1024;
    } else if (X > 10000) {
        A = SCENE_Interpolate(X, 10000, 2048, 90000, 1600);
        B = 1024;
    } else {
        // Without a region the coefficient falls here, from 2300 at 2000 to 2048 at 10000, where
        // it meets the range above.
        A = SCENE_Interpolate(X, 2000, 2300, 10000, 2048);
        B = 1024;
    }
    // HI_SCENE_SetDynamicLinearDRC reads this coefficient and bIRMode back to raise its strength.
    smart.u16ExpCoef = static_cast<HI_U16>(A);
    smart.u16ExpCoefMax = static_cast<HI_U16>(B);
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetSmartExposureAttr(P(pipe), &smart));
    return HI_SUCCESS;
}

// The exposure ratio alone drives this setter; the two ISO arguments are ignored.
HI_S32 HI_SCENE_SetDynamicFsWdr(HI_U32 pipe, HI_U32, HI_U32, HI_U8 index, HI_U32 ratio)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicFSWDR != 1 || PAUSED()) return HI_SUCCESS;
    const SceneDynamicFsWdr &d = s->dynamic_fswdr;
    ISP_WDR_FS_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetFSWDRAttr(P(pipe), &a));
    // The number of levels is fixed at 11, so the level is never negative here.
    HI_S32 L = SCENE_GetLevelIndex(ratio, 11, d.RatioLtoHThresh);
    for (int i = 0; i < 16; i++) {
        // Level 0 has no row before it and takes row 0 as it is; the other levels interpolate each
        // of the sixteen entries between rows L-1 and L.
        if (L == 0) {
            a.au8MdThrLowGain[i] = d.MdThrLowGain[0][i];
            a.au8MdThrHigGain[i] = d.MdThrHigGain[0][i];
        } else {
            a.au8MdThrLowGain[i] = static_cast<HI_U8>(SCENE_Interpolate(
                ratio, d.RatioLtoHThresh[L - 1], d.MdThrLowGain[L - 1][i], d.RatioLtoHThresh[L], d.MdThrLowGain[L][i]));
            a.au8MdThrHigGain[i] = static_cast<HI_U8>(SCENE_Interpolate(
                ratio, d.RatioLtoHThresh[L - 1], d.MdThrHigGain[L - 1][i], d.RatioLtoHThresh[L], d.MdThrHigGain[L][i]));
        }
    }
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetFSWDRAttr(P(pipe), &a));
    return HI_SUCCESS;
}

// ---- dynamic setters of the Normal thread

HI_S32 HI_SCENE_SetDynamicFalseColor(HI_U32 pipe, HI_U32, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicFalseColor != 1 || cur == prev || PAUSED()) return HI_SUCCESS;
    const SceneDynamicFalseColor &d = s->dynamic_falsecolor;
    ISP_ANTIFALSECOLOR_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetAntiFalseColorAttr(P(pipe), &a));
    HI_S32 L = SCENE_GetLevelIndex(Low32(cur), Clamp<HI_U32>(d.TotalNum, 10), d.FalsecolorExpThresh);
    if (L < 0) return HI_SUCCESS;
    // The level's own strength is taken without interpolation, so the value changes in steps.
    a.stManual.u8AntiFalseColorStrength = d.ManualStrength[L];
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetAntiFalseColorAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicShading(HI_U32 pipe, HI_U32, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicShading != 1 || cur == prev || PAUSED()) return HI_SUCCESS;
    const SceneDynamicShading &d = s->dynamic_shading;
    ISP_SHADING_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetMeshShadingAttr(P(pipe), &a));
    HI_S32 n = Clamp<HI_U32>(d.ExpThreshCnt, 10);
    HI_S32 L = SCENE_GetLevelIndex64(cur, n, d.ExpThreshLtoH);
    if (L < 0) return HI_SUCCESS;
    // The level is searched with the full 64 bits; the interpolation then works on 32-bit values.
    // The first and the last level give their own strength.
    a.u16MeshStr = static_cast<HI_U16>(EdgeExact(Low32(cur), L, n, d.ExpThreshLtoH, d.ManualStrength));
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetMeshShadingAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicDehaze(HI_U32 pipe, HI_U32, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicDehaze != 1 || cur == prev || PAUSED()) return HI_SUCCESS;
    const SceneDynamicDehaze &d = s->dynamic_dehaze;
    ISP_DEHAZE_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetDehazeAttr(P(pipe), &a));
    HI_S32 n = Clamp<HI_U32>(d.ExpThreshCnt, 10);
    HI_S32 L = SCENE_GetLevelIndex64(cur, n, d.ExpThreshLtoH);
    if (L < 0) return HI_SUCCESS;
    HI_U8 strength = static_cast<HI_U8>(EdgeExact(Low32(cur), L, n, d.ExpThreshLtoH, d.ManualDehazeStr));
    // The strength goes into the field of the type now active. HI_SCENE_SetStaticDeHaze selects
    // the manual one.
    if (a.enOpType == OP_TYPE_AUTO)
        a.stAuto.u8strength = strength;
    else if (a.enOpType == OP_TYPE_MANUAL)
        a.stManual.u8strength = strength;
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetDehazeAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicLDCI(HI_U32 pipe, HI_U32, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicLdci != 1 || cur == prev || PAUSED()) return HI_SUCCESS;
    const SceneDynamicLdci &d = s->dynamic_ldci;
    ISP_LDCI_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetLDCIAttr(P(pipe), &a));
    HI_S32 L = SCENE_GetLevelIndex64(cur, Clamp<HI_U32>(d.EnableCount, 6), d.EnableExpThreshLtoH);
    if (L < 0) return HI_SUCCESS;
    // Only the switch follows the exposure; the weights of HI_SCENE_SetStaticLDCI are written back
    // as read.
    a.bEnable = static_cast<HI_BOOL>(d.Enable[L]);
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetLDCIAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicNr(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicNr != 1 || cur == prev) return HI_SUCCESS;
    const SceneDynamicNr &d = s->dynamic_nr;
    HI_S32 n = Clamp<HI_U32>(d.CoringRatioCount, 10);
    // Without levels there would be no row to read below.
    if (n == 0) return HI_SUCCESS;
    auto a = std::make_unique<ISP_NR_ATTR_S>();
    SCENE_CHECK(HI_MPI_ISP_GetNRAttr(P(pipe), a.get()));
    HI_S32 L = 0;
    // Searches downwards for the highest threshold below the ISO, so L is the lower neighbour
    // here, unlike in the other setters. With 100, 400, 1600 an ISO of 500 gives level 1, and 50
    // finds none and stays at 0.
    for (HI_S32 k = n - 1; k >= 0; k--) {
        if (d.CoringRatioIso[k] < iso) {
            L = k;
            break;
        }
    }
    for (int j = 0; j < 33; j++) {
        // Interpolates between L and L+1; the last level has no upper neighbour and gives its own
        // row. Below the first threshold the interpolation returns row 0.
        a->au16CoringRatio[j] = L == n - 1 ? d.CoringRatio[L][j]
                                           : static_cast<HI_U16>(SCENE_Interpolate(iso, d.CoringRatioIso[L], d.CoringRatio[L][j],
                                                                                   d.CoringRatioIso[L + 1], d.CoringRatio[L + 1][j]));
    }
    // Frame strengths come from the lower level without interpolation: one value for frames 0 and
    // 1, another for 2 and 3.
    a->au8WDRFrameStr[0] = a->au8WDRFrameStr[1] = d.FrameShortStr[L];
    a->au8WDRFrameStr[2] = a->au8WDRFrameStr[3] = d.FrameLongStr[L];
    SCENE_CHECK(HI_MPI_ISP_SetNRAttr(P(pipe), a.get()));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicCA(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicCA != 1 || cur == prev || PAUSED()) return HI_SUCCESS;
    const SceneDynamicCa &d = s->dynamic_ca;
    ISP_CA_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetCAAttr(P(pipe), &a));
    HI_S32 L = SCENE_GetLevelIndex(iso, Clamp<HI_U32>(d.CACount, 16), d.IsoThresh);
    if (L < 0) return HI_SUCCESS;
    for (int i = 0; i < 128; i++) {
        HI_U32 col[16];
        // LowerExact wants the values of one curve point across the levels, but the table is
        // stored by level, so the column is gathered first. Levels above L are not read and stay
        // unset.
        for (int k = 0; k <= L; k++) col[k] = d.CAYRatioLut[k][i];
        a.au32YRatioLut[i] = static_cast<HI_U32>(LowerExact(iso, L, d.IsoThresh, col));
    }
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetCAAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicBLC(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicBLC != 1 || cur == prev || PAUSED()) return HI_SUCCESS;
    const SceneDynamicBlc &d = s->dynamic_blc;
    ISP_BLACK_LEVEL_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetBlackLevelAttr(P(pipe), &a));
    HI_S32 L = SCENE_GetLevelIndex(iso, Clamp<HI_U32>(d.BLCCount, 16), d.IsoThresh);
    if (L < 0) return HI_SUCCESS;
    for (int c = 0; c < 4; c++) {
        HI_U32 col[16];
        for (int k = 0; k <= L; k++) {
            const SceneBlackLevel &b = d.BlackLevel[k];
            // The driver's array holds the four channels in the order R, Gr, Gb, B.
            col[k] = c == 0 ? b.R : c == 1 ? b.Gr : c == 2 ? b.Gb : b.B;
        }
        a.au16BlackLevel[c] = static_cast<HI_U16>(LowerExact(iso, L, d.IsoThresh, col));
    }
    // Manual type, so that the levels just written are the ones in use.
    a.enOpType = OP_TYPE_MANUAL;
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetBlackLevelAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicDpc(HI_U32 pipe, HI_U32, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicDpc != 1 || cur == prev) return HI_SUCCESS;
    ISP_EXP_INFO_S info{};
    ISP_DP_DYNAMIC_ATTR_S a{};
    ISP_PUB_ATTR_S pub{};
    SCENE_CHECK(HI_MPI_ISP_QueryExposureInfo(P(pipe), &info));
    SCENE_CHECK(HI_MPI_ISP_GetDPDynamicAttr(P(pipe), &a));
    SCENE_CHECK(HI_MPI_ISP_GetPubAttr(P(pipe), &pub));
    a.u8SoftSlope = 19;
    // Twinkle support starts at ISO 20000 in WDR mode 3 and at 60000 otherwise. The ISO is queried
    // afresh here; the measured exposure only decides whether the setter runs.
    const HI_U32 limit = pub.enWDRMode == 3 ? 19999 : 59999;
    a.bSupTwinkleEn = info.u32ISO > limit ? HI_TRUE : HI_FALSE;
    SCENE_CHECK(HI_MPI_ISP_SetDPDynamicAttr(P(pipe), &a));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicVencBitrate(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicIsoVenc != 1 || Low32(cur) == Low32(prev) || PAUSED())
        return HI_SUCCESS;
    const SceneDynamicVencBitrate &d = s->dynamic_vencbitrate;
    VENC_CHN_ATTR_S attr{};
    VENC_RC_PARAM_S rc{};
    // The pipe number serves as the encoder channel.
    SCENE_CHECK(HI_MPI_VENC_GetChnAttr(static_cast<VENC_CHN>(pipe), &attr));
    SCENE_CHECK(HI_MPI_VENC_GetRcParam(static_cast<VENC_CHN>(pipe), &rc));
    HI_S32 n = Clamp<HI_U32>(d.IsoThreshCnt, 10);
    HI_S32 L = SCENE_GetLevelIndex(iso, n, d.IsoThreshLtoH);
    if (L < 0) return HI_SUCCESS;
    // For an AVBR channel HI_SCENE_SetRCParam writes the same field from the same table, in its
    // own thread.
    rc.stParamH265AVbr.s32ChangePos = EdgeExact(iso, L, n, d.IsoThreshLtoH, d.ManualPercent);
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_VENC_SetRcParam(static_cast<VENC_CHN>(pipe), &rc));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicLinearDRC(HI_U32 pipe, HI_U32 iso, HI_U64, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicLinearDrc != 1 || PAUSED()) return HI_SUCCESS;
    const SceneDynamicLinearDrc &d = s->dynamic_linear_drc;
    ISP_SMART_EXPOSURE_ATTR_S smart{};
    SCENE_CHECK(HI_MPI_ISP_GetSmartExposureAttr(P(pipe), &smart));
    // An unchanged ISO normally ends the call. With smart exposure on it does not, because the
    // strength below also depends on u16ExpCoef, which can move while the ISO stands still.
    if (smart.bEnable == 0 && iso == Low32(prev)) return HI_SUCCESS;
    if (PAUSED()) return HI_SUCCESS;
    ISP_DRC_ATTR_S a{};
    SCENE_CHECK(HI_MPI_ISP_GetDRCAttr(P(pipe), &a));
    a.bEnable = static_cast<HI_BOOL>(d.Enable);
    HI_S32 n = Clamp<HI_U32>(d.IsoCnt, 16);
    HI_S32 L = SCENE_GetLevelIndex(iso, n, d.IsoLevel);
    if (L < 0) return HI_SUCCESS;
    // Evaluates one column of the set at the current ISO, whatever the column's element type.
    auto by = [&](const auto *v) { return EdgeExact(iso, L, n, d.IsoLevel, v); };
    a.u8LocalMixingBrightMax = static_cast<HI_U8>(by(d.LocalMixingBrightMax));
    a.u8LocalMixingBrightMin = static_cast<HI_U8>(by(d.LocalMixingBrightMin));
    a.u8LocalMixingDarkMax = static_cast<HI_U8>(by(d.LocalMixingDarkMax));
    a.u8LocalMixingDarkMin = static_cast<HI_U8>(by(d.LocalMixingDarkMin));
    a.u8BrightGainLmt = static_cast<HI_U8>(by(d.BrightGainLmt));
    a.u8BrightGainLmtStep = static_cast<HI_U8>(by(d.BrightGainLmtStep));
    a.u8DarkGainLmtY = static_cast<HI_U8>(by(d.DarkGainLmtY));
    a.u8DarkGainLmtC = static_cast<HI_U8>(by(d.DarkGainLmtC));
    a.u8FltScaleCoarse = static_cast<HI_U8>(by(d.FltScaleCoarse));
    a.u8FltScaleFine = static_cast<HI_U8>(by(d.FltScaleFine));
    a.u8ContrastControl = static_cast<HI_U8>(by(d.ContrastControl));
    a.s8DetailAdjustFactor = static_cast<HI_S8>(by(d.DetailAdjustFactor));
    // Kept in a 32-bit variable, because it can be raised below before it goes into one of two
    // fields.
    HI_U32 strength = static_cast<HI_U32>(by(d.Strength));
    a.u16Compress = static_cast<HI_U16>(by(d.Compress));
    a.u16Stretch = static_cast<HI_U16>(by(d.Stretch));
    a.u8Asymmetry = static_cast<HI_U8>(by(d.Asymmetry));
    a.u8SecondPole = static_cast<HI_U8>(by(d.SecondPole));
    // In IR mode a low coefficient adds strength: 100 at 500 or less, 50 at 762, nothing from 1024
    // on. The sum is limited to 512.
    if (smart.bEnable != 0 && smart.bIRMode == 1)
        strength = std::min<HI_U32>(512, strength + SCENE_Interpolate(smart.u16ExpCoef, 500, 100, 1024, 0));
    if (a.enOpType == OP_TYPE_AUTO)
        a.stAuto.u16Strength = static_cast<HI_U16>(strength);
    else
        a.stManual.u16Strength = static_cast<HI_U16>(strength);
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetDRCAttr(P(pipe), &a));
    return HI_SUCCESS;
}

namespace {

// Moves the gamma curve from table `from` to table `to` in `interval` steps; false when paused.
bool GammaTransition(HI_U32 pipe, const SceneDynamicGamma &d, HI_U32 from, HI_U32 to)
{
    // An interval of 0 still makes one step, in line with SCENE_TimeFilter.
    HI_U32 interval = d.Interval == 0 ? 1 : d.Interval;
    // Each step is computed from the two tables, not from the curve now in the hardware, so
    // rounding does not add up. With an interval of 10 the first step covers a tenth of the
    // distance and the last one all of it.
    for (HI_U32 step = 0; step < interval; step++) {
        // A pause can leave the curve halfway. The caller then keeps its old table number, so a
        // later call runs the transition again from the start.
        if (PAUSED()) return false;
        auto a = std::make_unique<ISP_GAMMA_ATTR_S>();
        SCENE_CHECK(HI_MPI_ISP_GetGammaAttr(P(pipe), a.get()));
        for (int p = 0; p < ISP_GAMMA_NODE_NUM; p++)
            a->u16Table[p] = static_cast<HI_U16>(SCENE_TimeFilter(d.Table[from][p], d.Table[to][p], d.Interval, step));
        a->enCurveType = ISP_GAMMA_CURVE_USER_DEFINE;
        if (PAUSED()) return false;
        SCENE_CHECK(HI_MPI_ISP_SetGammaAttr(P(pipe), a.get()));
        // Spreads the change over time so that it is not seen as a jump. It holds the calling
        // thread for 30 ms per step.
        usleep(30000);
    }
    return true;
}

// The level of a value on the WDR gamma grid, found again only when the value changed: at or
// above the last threshold the last level; at or below `floor` level 0; else the level below
// the first threshold at least the value (none: the level stays).
void GammaLevel(HI_U32 value, HI_U32 floor, const HI_U32 *thresh, HI_U32 count, HI_U32 *last, HI_U32 *level)
{
    if (value == *last) return;
    *last = value;
    // Tested before the floor, so with a single threshold a value equal to it also ends at level
    // 0, the last one.
    if (value >= thresh[count - 1]) {
        *level = count - 1;
    } else if (value <= floor) {
        *level = 0;
    } else {
        // With 100, 200, 400 and so on, 300 is first covered by 400 at k = 2, so the level is 1.
        for (HI_U32 k = 1; k < count; k++)
            if (value <= thresh[k]) {
                *level = k - 1;
                break;
            }
    }
}

}  // namespace

HI_S32 HI_SCENE_SetDynamicVideoGamma(HI_U32 pipe, HI_U32, HI_U64 cur, HI_U64 prev, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicGamma != 1) return HI_SUCCESS;
    const SceneDynamicGamma &d = s->dynamic_gamma;
    const HI_U32 total = std::min<HI_U32>(d.TotalNum, 10);
    // Option 0 chooses the table by exposure; other options choose it from a grid of ISO and
    // exposure ratio.
    if (d.Option == 0) {
        if (cur == prev && s_gammaPending == 0) return HI_SUCCESS;
        HI_S32 L = SCENE_GetLevelIndex64(cur, static_cast<HI_S32>(total), d.gammaExpThreshHtoL);
        if (L < 0) return HI_SUCCESS;
        // The wanted table is already in the hardware, so no transition is needed.
        if (static_cast<HI_U32>(L) == s_gammaApplied && s_gammaPending == 0) return HI_SUCCESS;
        // The applied number may come from a set with more tables; table 0 then serves as the
        // starting curve.
        if (s_gammaApplied >= total) s_gammaApplied = 0;
        if (!GammaTransition(pipe, d, s_gammaApplied, static_cast<HI_U32>(L))) return HI_SUCCESS;
        // Recorded only after a complete transition.
        s_gammaApplied = static_cast<HI_U32>(L);
        s_gammaPending = 0;
        return HI_SUCCESS;
    }
    ISP_EXP_INFO_S info{};
    // Measured on pipe 0 for whichever pipe is being set. Unlike SCENE_CHECK, a failure here ends
    // the call and is reported to the caller.
    if (HI_MPI_ISP_QueryExposureInfo(0, &info) != HI_SUCCESS) {
        puts("HI_MPI_ISP_QueryExposureInfo failed");
        return HI_FAILURE;
    }
    ISP_WDR_EXPOSURE_ATTR_S wdr{};
    if (HI_MPI_ISP_GetWDRExposureAttr(0, &wdr) != HI_SUCCESS) {
        puts("HI_MPI_ISP_GetWDRExposureAttr failed");
        return HI_FAILURE;
    }
    const HI_U32 isoCount = std::min<HI_U32>(d.u8IsoCount, 14), ratioCount = std::min<HI_U32>(d.u8RatioCount, 10);
    // GammaLevel reads the last threshold at count - 1, so a count of 0 must not reach it.
    if (isoCount == 0 || ratioCount == 0) return HI_SUCCESS;
    GammaLevel(info.u32ISO, 100, kGammaIsoThresh, isoCount, &s_gammaLastIso, &s_gammaIsoIndex);
    GammaLevel(info.u32RefExpRatio, 64, kGammaRatioThresh, ratioCount, &s_gammaLastRatio, &s_gammaRatioIndex);
    // The limits 15 and 10 keep the lookup inside the grid.
    HI_U32 selected = d.gammaIdx[std::min<HI_U32>(s_gammaIsoIndex, 15)][std::min<HI_U32>(s_gammaRatioIndex, 10)];
    // A table number the set does not hold is skipped.
    if (selected >= total) return HI_SUCCESS;
    s_gammaWdrApplied = selected;
    if (selected == s_gammaApplied && s_gammaPending == 0) return HI_SUCCESS;
    if (s_gammaApplied >= total) s_gammaApplied = 0;
    if (!GammaTransition(pipe, d, s_gammaApplied, selected)) return HI_SUCCESS;
    s_gammaApplied = selected;
    s_gammaPending = 0;
    return HI_SUCCESS;
}

// Writes table 0 in each call without looking at the exposure.
HI_S32 HI_SCENE_SetDynamicPhotoGamma(HI_U32 pipe, HI_U32, HI_U64, HI_U64, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicGamma != 1 || PAUSED()) return HI_SUCCESS;
    auto a = std::make_unique<ISP_GAMMA_ATTR_S>();
    SCENE_CHECK(HI_MPI_ISP_GetGammaAttr(P(pipe), a.get()));
    a->enCurveType = ISP_GAMMA_CURVE_USER_DEFINE;
    memcpy(a->u16Table, s->dynamic_gamma.Table[0], sizeof a->u16Table);
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetGammaAttr(P(pipe), a.get()));
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetDynamicDRC(HI_U32 pipe, HI_U8 index, HI_U32 ratio, HI_U32 iso)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicDrc != 1 || PAUSED() || pipe >= SCENE_PIPES) return HI_SUCCESS;
    const SceneDynamicDrc &d = s->dynamic_drc;
    ISP_PUB_ATTR_S pub{};
    SCENE_CHECK(HI_MPI_ISP_GetPubAttr(P(pipe), &pub));
    // Without WDR the DRC is left to HI_SCENE_SetDynamicLinearDRC.
    if (pub.enWDRMode == 0 || PAUSED()) return HI_SUCCESS;
    ISP_DRC_ATTR_S a{};
    ISP_EXP_INFO_S info{};
    SCENE_CHECK(HI_MPI_ISP_GetDRCAttr(P(pipe), &a));
    SCENE_CHECK(HI_MPI_ISP_QueryExposureInfo(P(pipe), &info));
    const HI_U32 R = info.u32RefExpRatio;
    const HI_S32 rn = Clamp<HI_U32>(d.RationCnt, 7), in = Clamp<HI_U32>(d.IsoCnt, 16);
    // In mode 4 the level comes from the reference ratio over 64, so 640 counts as 10; in the
    // other WDR modes it comes from the ratio measured by the thread.
    HI_S32 RL = SCENE_GetLevelIndex(pub.enWDRMode == 4 ? R / 64 : ratio, rn, d.RationLevel);
    HI_S32 IL = SCENE_GetLevelIndex(iso, in, d.IsoLevel);
    if (RL < 0 || IL < 0) return HI_SUCCESS;
    auto by = [&](const auto *v) { return EdgeExact(iso, IL, in, d.IsoLevel, v); };
    // An eighth of the interval makes each call cover a bit more than an eighth of the distance.
    // With interval 16 the step is 2 and the share 3/16: a member at 100 with target 200 moves to
    // 119.
    const HI_U32 interval = d.Interval, step = d.Interval / 8;
    // Starts from the value now in the hardware, so repeated passes bring the member closer to its
    // target without a history here.
    auto filt = [&](auto &member, HI_S32 target) {
        member = static_cast<std::remove_reference_t<decltype(member)>>(
            SCENE_TimeFilter(static_cast<HI_U32>(member), static_cast<HI_U32>(target), interval, step));
    };
    a.bEnable = static_cast<HI_BOOL>(d.Enable);
    a.enCurveSelect = DRC_CURVE_USER;
    a.u8DetailDarkStep = 0;  // the 8-bit member just before the bright-gain limit
    filt(a.u8LocalMixingBrightMax, by(d.LocalMixingBrightMax));
    filt(a.u8LocalMixingBrightMin, by(d.LocalMixingBrightMin));
    filt(a.u8LocalMixingDarkMax, by(d.LocalMixingDarkMax));
    filt(a.u8LocalMixingDarkMin, by(d.LocalMixingDarkMin));
    filt(a.u8DarkGainLmtY, by(d.DarkGainLmtY));
    filt(a.u8DarkGainLmtC, by(d.DarkGainLmtC));
    {
        // Signed: filtered as the signed value moves.
        HI_S32 target = by(d.DetailAdjustFactor);
        HI_S32 now = a.s8DetailAdjustFactor;
        // SCENE_TimeFilter works on unsigned values, so -128 to 127 is shifted to 0 to 255 for the
        // filtering and back afterwards; -10 is handled as 118.
        HI_U32 moved = SCENE_TimeFilter(static_cast<HI_U32>(now + 128), static_cast<HI_U32>(target + 128), interval, step);
        a.s8DetailAdjustFactor = static_cast<HI_S8>(static_cast<HI_S32>(moved) - 128);
    }
    filt(a.u8SpatialFltCoef, by(d.SpatialFltCoef));
    filt(a.u8RangeFltCoef, by(d.RangeFltCoef));
    filt(a.u8GradRevMax, by(d.GradRevMax));
    filt(a.u8GradRevThr, by(d.GradRevThr));
    filt(a.u16Compress, by(d.Compress));
    filt(a.u16Stretch, by(d.Stretch));
    HI_U32 *hist = s_drcRatioHistory[pipe];
    // Drops the oldest ratio and makes room for the new one at the end.
    memmove(hist, hist + 1, 15 * sizeof *hist);
    hist[15] = R;
    HI_U64 sum = 0;
    for (int i = 0; i < 16; i++) sum += hist[i];
    // The history starts with zeros, so the average builds up slowly: a steady 1600 gives 100
    // after the first call and 1600 after the sixteenth.
    const HI_U32 m = static_cast<HI_U32>(sum / 16);
    const HI_S32 refn = Clamp<HI_U32>(d.RefRatioCnt, 9);
    HI_S32 RRL = SCENE_GetLevelIndex(m, refn, d.RefRatioLtoH);
    // Alpha is the weight of the low curve in 256ths; without reference levels it is 0 and the
    // high curve alone is the target.
    HI_U32 alpha = RRL < 0 ? 0 : static_cast<HI_U32>(EdgeExact(m, RRL, refn, d.RefRatioLtoH, d.RefRatioAlpha));
    // The strength table has a row per ISO level and a column per ratio level; its entry is not
    // interpolated, only filtered over time.
    if (a.enOpType == OP_TYPE_AUTO)
        filt(a.stAuto.u16Strength, d.AutoStrength[IL][RL]);
    else
        filt(a.stManual.u16Strength, d.AutoStrength[IL][RL]);
    for (int k = 0; k < ISP_DRC_TM_NODE_NUM; k++) {
        // With low 1000, high 2000 and alpha 64 the target is (64000 + 384000) / 256 = 1750. The
        // minimum keeps the unsigned weight of the high curve from wrapping when alpha exceeds
        // 256.
        HI_U32 target = (d.DRCTMValueLow[k] * alpha + d.DRCTMValueHigh[k] * (256 - std::min<HI_U32>(alpha, 256))) / 256;
        filt(a.au16ToneMappingValue[k], static_cast<HI_S32>(target));
    }
    if (PAUSED()) return HI_SUCCESS;
    SCENE_CHECK(HI_MPI_ISP_SetDRCAttr(P(pipe), &a));
    return HI_SUCCESS;
}

// ---- 3DNR

void SCENE_Build3dnrRecord(const SceneStatic3dnr &module, HI_U32 iso, Scene3dnrRecord *out)
{
    // Builds the noise-reduction record for an ISO from the two neighbouring levels of the set.
    const HI_S32 n = Clamp<HI_U32>(module._3DNRCount, SCENE_3DNR_LEVELS);
    HI_S32 L = SCENE_GetLevelIndex(iso, n, module.IsoThresh);
    // Without levels the record is cleared, so the caller does not use uninitialised words.
    if (L < 0) {
        memset(out, 0, sizeof *out);
        return;
    }
    // At or below the first threshold the first record is used whole.
    if (L == 0) {
        *out = module._3DnrParam[0];
        return;
    }
    const Scene3dnrRecord &lo = module._3DnrParam[L - 1], &hi = module._3DnrParam[L];
    // Interpolated on the logarithmic scale, so equal ISO factors count equally. Between 400 and
    // 800 an ISO of 566 gives the indexes 12, 15 and 18, which is exactly halfway.
    const HI_U32 g = static_cast<HI_U32>(SCENE_IsoToLogIndex(iso));
    const HI_U32 h = static_cast<HI_U32>(SCENE_IsoToLogIndex(module.IsoThresh[L - 1]));
    const HI_U32 u = static_cast<HI_U32>(SCENE_IsoToLogIndex(module.IsoThresh[L]));
    *out = lo;
    for (int k = 0; k < SCENE_3DNR_NUMBERS; k++) {
        // Only words that hold a tunable number are interpolated; the others keep the copy of the
        // lower level. Above the last threshold the interpolation returns the upper value.
        int w = Scene3dnrWordOfNumber(k);
        out->words[w] = SCENE_InterpolateSigned(g, h, lo.words[w], u, hi.words[w]);
    }
    // Taken whole from the lower level: rows nXsf6 (9), nXsfn (13), SelRt with kmode (4), DeRt (5), ref (18).
    for (int row : {4, 5, 9, 13, 18})
        for (int w : Scene3dnrRowWords(row)) out->words[w] = lo.words[w];
    out->words[656] = hi.words[656];  // mode, from the upper level
}

HI_S32 HI_SCENE_SetDynamic3DNR(HI_U32 group, HI_U32 iso, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDyanamic3DNR != 1) return HI_SUCCESS;
    auto record = std::make_unique<Scene3dnrRecord>();
    // There is no comparison with an earlier ISO, so the record is built and written on each call.
    SCENE_Build3dnrRecord(s->static_3dnr, iso, record.get());
    return HI_SCENE_Set3DNR(group, record.get(), index);
}

HI_S32 HI_SCENE_Set3DNR(HI_U32 group, const Scene3dnrRecord *record, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (record == nullptr || s == nullptr) return HI_SUCCESS;
    auto nrx = std::make_unique<VPSS_GRP_NRX_PARAM_S>();
    // Version and mode are set before the read, to say which parameters are wanted, and again
    // after it, because the read fills the same structure.
    nrx->enNRVer = VPSS_NR_V3;
    nrx->stNRXParam_V3.enOptMode = static_cast<OPERATION_MODE_E>(1);
    SCENE_CHECK(HI_MPI_VPSS_GetGrpNRXParam(static_cast<VPSS_GRP>(group), nrx.get()));
    nrx->enNRVer = VPSS_NR_V3;
    nrx->stNRXParam_V3.enOptMode = static_cast<OPERATION_MODE_E>(1);
    for (int k = 0; k < SCENE_3DNR_NUMBERS; k++) {
        int w = Scene3dnrWordOfNumber(k);
        // Only the known numbers are replaced; the remaining words go back as the driver gave
        // them.
        nrx->stNRXParam_V3.stNRXManual.stNRXParam.as32Word[w] = record->words[w];
    }
    SCENE_CHECK(HI_MPI_VPSS_SetGrpNRXParam(static_cast<VPSS_GRP>(group), nrx.get()));
    // Read back after the write, so the debug print shows what the driver holds rather than what
    // was sent.
    SCENE_CHECK(HI_MPI_VPSS_GetGrpNRXParam(static_cast<VPSS_GRP>(group), nrx.get()));
    if (s->module_state.bDebug == 1) {
        Scene3dnrRecord back{};
        memcpy(back.words, nrx->stNRXParam_V3.stNRXManual.stNRXParam.as32Word, sizeof back.words);
        SCENE_Print3dnrParam(&back);
    }
    return HI_SUCCESS;
}

// ---- rate control

HI_S32 SCENE_SetQpByBitsPerMb(HI_U32 width, HI_U32 height, HI_U32 bitRate, HI_U32 payload, VENC_RC_PARAM_S *rc)
{
    // For another payload type rc stays as it is, and the call still counts as a success.
    if (rc == nullptr || (payload != 96 && payload != 265)) return HI_SUCCESS;
    // Width and height are rounded up to whole 16-pixel blocks: 1920 x 1080 gives 120 * 68 = 8160.
    const HI_U32 mbs = ((width + 15) / 16) * ((height + 15) / 16);
    // Scales the bit rate to a picture of 8160 blocks, so one table serves all sizes. At 1920 x
    // 1080 it is unchanged; 2000 at 1280 x 720, with 3600 blocks, counts as 4533.
    const HI_U32 b = mbs == 0 ? 0 : bitRate * 8160 / mbs;
    const bool h264 = payload == 96;
    HI_U32 minI, minQ, maxQ;
    // Fewer bits per block mean higher QP limits. A scaled rate of 3000 gives 25, 27 and 42 for
    // H.265, but 27, 29 and 42 for H.264, whose ranges reach further up.
    if (b <= 768) {
        minI = 30, minQ = 32, maxQ = 48;
    } else if (b <= 1536) {
        minI = 29, minQ = 31, maxQ = 44;
    } else if (b <= (h264 ? 3072u : 2560u)) {
        minI = h264 ? 27 : 26, minQ = h264 ? 29 : 28, maxQ = 42;
    } else if (b <= (h264 ? 5120u : 3584u)) {
        minI = h264 ? 26 : 25, minQ = h264 ? 28 : 27, maxQ = 42;
    } else if (b <= (h264 ? 7168u : 4096u)) {
        minI = h264 ? 25 : 24, minQ = h264 ? 27 : 26, maxQ = 42;
    } else {
        minI = 23, minQ = 25, maxQ = 42;
    }
    // H.264 and H.265 AVBR parameters share one layout.
    VENC_PARAM_H265_AVBR_S &p = rc->stParamH265AVbr;
    p.u32MinIQp = minI;
    p.u32MinQp = minQ;
    p.u32MaxIQp = maxQ;
    p.u32MaxQp = maxQ;
    p.u32MinIprop = 1;
    p.u32MaxIprop = 100;
    p.s32MaxReEncodeTimes = 2;
    p.s32MinStillPercent = 25;
    p.u32MaxStillQP = 35;
    p.u32MinStillPSNR = 0;
    return HI_SUCCESS;
}

HI_S32 HI_SCENE_SetRCParam(HI_U32 channel, HI_U8 index)
{
    const SceneParamSet *s = Set(index);
    if (s == nullptr || s->module_state.bDynamicIsoVenc != 1) return HI_SUCCESS;
    const SceneDynamicVencBitrate &d = s->dynamic_vencbitrate;
    VENC_CHN_ATTR_S attr{};
    SCENE_CHECK(HI_MPI_VENC_GetChnAttr(static_cast<VENC_CHN>(channel), &attr));
    // Only the two AVBR modes have the parameters written below.
    if (attr.stRcAttr.enRcMode != VENC_RC_MODE_H264AVBR && attr.stRcAttr.enRcMode != VENC_RC_MODE_H265AVBR)
        return HI_SUCCESS;
    ISP_EXP_INFO_S info{};
    VENC_CHN_STATUS_S status{};
    // The channel number is also used as the pipe whose ISO is read.
    SCENE_CHECK(HI_MPI_ISP_QueryExposureInfo(P(channel), &info));
    SCENE_CHECK(HI_MPI_VENC_QueryStatus(static_cast<VENC_CHN>(channel), &status));
    const HI_U32 out = s_rcStat[0];
    // Both windows move by one place and take the new value at the end.
    memmove(s_rcStat, s_rcStat + 1, 7 * sizeof *s_rcStat);
    memmove(s_rcIso, s_rcIso + 1, 7 * sizeof *s_rcIso);
    s_rcStat[7] = status.u32MeanQp;
    s_rcIso[7] = info.u32ISO;
    HI_U32 sum = 0, isoSum = 0, largest = out;
    for (int i = 0; i < 8; i++) {
        sum += s_rcStat[i];
        isoSum += s_rcIso[i];
        largest = std::max(largest, s_rcStat[i]);
    }
    // The largest QP is left out so that one peak does not lift the average: seven values of 30
    // and a new 44, with 30 dropping out, give (254 - 44) / 7 = 30. The ISO is a plain average of
    // eight.
    const HI_U32 q = (sum - largest) / 7, a = isoSum / 8;
    HI_S32 k = 0;
    // Counts the thresholds below the average ISO. With 100, 400, 1600 and an average of 500, k is
    // 2.
    for (HI_U32 i = 0; i < std::min<HI_U32>(d.IsoThreshCnt, 10); i++) k += d.IsoThreshLtoH[i] < a ? 1 : 0;
    VENC_RC_PARAM_S rc{};
    SCENE_CHECK(HI_MPI_VENC_GetRcParam(static_cast<VENC_CHN>(channel), &rc));
    const HI_U32 payload = static_cast<HI_U32>(attr.stVencAttr.enType);
    if (payload == 96 || payload == 265) {
        // Takes the entry of the last threshold passed, so k = 2 reads entry 1; with none passed
        // it is entry 0.
        HI_S32 p = d.ManualPercent[k == 0 ? 0 : k - 1];
        VENC_PARAM_H265_AVBR_S &avbr = rc.stParamH265AVbr;
        if (d.IsoThreshLtoH[2] < a) {
            // Above the third ISO threshold a low mean QP lowers the percentage. From 90 it
            // becomes 85 at QP 31 to 33, 81 at 29 or 30 and 72 at 28 or less; above 33 it stays at
            // 90.
            if (q >= 31 && q <= 33)
                p = p * 19 / 20;
            else if (q == 29 || q == 30)
                p = p * 9 / 10;
            else if (q <= 28)
                p = p * 8 / 10;
            avbr.u32MinQpDelta = 2;
        } else {
            avbr.u32MinQpDelta = 3;
        }
        avbr.s32ChangePos = p;
    }
    const VENC_ATTR_S &va = attr.stVencAttr;
    // The rate limit is read from the member that belongs to the active mode.
    HI_U32 bitRate = attr.stRcAttr.enRcMode == VENC_RC_MODE_H264AVBR ? attr.stRcAttr.stH264AVbr.u32MaxBitRate
                                                                     : attr.stRcAttr.stH265AVbr.u32MaxBitRate;
    // Adds the QP limits to the same rc, so one write below carries both these and the change
    // position.
    SCENE_SetQpByBitsPerMb(va.u32PicWidth, va.u32PicHeight, bitRate, payload, &rc);
    SCENE_CHECK(HI_MPI_VENC_SetRcParam(static_cast<VENC_CHN>(channel), &rc));
    return HI_SUCCESS;
}
