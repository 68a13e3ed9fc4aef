// ISP: the chip's bring-up order, the run loop with its exposure control, and the
// attribute records it keeps per pipe.
#include <string.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>

#include "internal.h"

namespace plat {
namespace {

// Scene brightness times exposure over this constant is the gain the sensor applies.
constexpr double kTargetScale = 2.0;  // AE target = compensation x 2 on the 8-bit scale

// The attribute records of a pipe, created with the pipe's memory and dropped at exit. The
// exposure loop reads only exp, route and routeEx; the other records are kept to be handed back,
// and a few of them are also shown in state queries or test text.
struct Tune {
  ISP_WB_ATTR_S wb{};
  ISP_AWB_ATTR_EX_S awbEx{};
  ISP_STATISTICS_CFG_S stat{};
  ISP_SATURATION_ATTR_S sat{};
  ISP_COLORMATRIX_ATTR_S ccm{};
  ISP_CA_ATTR_S ca{};
  ISP_CR_ATTR_S cr{};
  ISP_WDR_FS_ATTR_S fswdr{};
  ISP_DRC_ATTR_S drc{};
  ISP_SHADING_ATTR_S shading{};
  ISP_PREGAMMA_ATTR_S pregamma{};
  ISP_GAMMA_ATTR_S gamma{};
  ISP_DEHAZE_ATTR_S dehaze{};
  ISP_NR_ATTR_S nr{};
  ISP_CSC_ATTR_S csc{};
  ISP_LDCI_ATTR_S ldci{};
  ISP_GLOBAL_CAC_ATTR_S gcac{};
  ISP_LOCAL_CAC_ATTR_S lcac{};
  ISP_DP_DYNAMIC_ATTR_S dp{};
  ISP_BLACK_LEVEL_S blc{};
  ISP_ANTIFALSECOLOR_ATTR_S afc{};
  ISP_FPN_ATTR_S fpn{};
  ISP_DCF_INFO_S dcf{};
  ISP_WDR_EXPOSURE_ATTR_S wdrExp{};
  ISP_SMART_EXPOSURE_ATTR_S smartExp{};
  ISP_SMART_INFO_S smartInfo{};
  ISP_AE_ROUTE_S route{}, routeSF{};
  ISP_AE_ROUTE_EX_S routeEx{}, routeExSF{};
  ISP_SHARPEN_ATTR_S sharpen{};
  ISP_EXPOSURE_ATTR_S exp{};
};

// State of one pipe, guarded by IspState::mu. tune is non-null exactly while memInit is true,
// which is why the calls below test memInit before they dereference tune.
struct PipeIsp {
  bool sensor = false;
  bool ae = false, awb = false;
  std::string aeName, awbName;
  bool memInit = false;
  bool pubSet = false;
  bool inited = false;
  bool running = false;
  bool exitReq = false;
  ISP_PUB_ATTR_S pub{};
  ISP_CTRL_PARAM_S ctrl{};
  std::unique_ptr<Tune> tune;
  ExposureNow now;
  // The exposure value the AE aims at: split again every frame, never read back from the split,
  // whose rounding would otherwise drift the gains on a steady scene.
  uint64_t wanted = 0;
  // What the exposure query answers. It changes only when UpdateInfo runs, so a frame that
  // triggers no AE step leaves it as it was.
  ISP_EXP_INFO_S info{};
  uint32_t measured = 0;
  uint32_t fps100 = 3000;
  // Counts measured frames. The run loop compares it with the last value it saw to tell a new
  // frame from a wake-up meant for another pipe.
  uint64_t measureSeq = 0;
  // Counts the calls of AeStep that were not bypassed, not the sensor's frames; it serves only the
  // run interval.
  uint32_t frameCount = 0;
};

struct IspState {
  std::mutex mu;
  std::condition_variable cv;
  PipeIsp pipes[ISP_MAX_PIPE_NUM];
  // Test control: ISO values the exposure query answers in turn (empty: the real one).
  // Each reading thread walks it on its own, so one reader (the scene engine) cannot
  // change the order another (the stream pump's watchdog) sees.
  std::vector<uint32_t> isoSequence;
  // Goes up whenever the sequence is replaced or cleared. A thread whose cursor carries an older
  // number starts again at the first value.
  uint64_t isoGeneration = 0;
};

struct IsoCursor {
  uint64_t generation = 0;
  size_t next = 0;
};
// One cursor per thread, shared by all pipes that thread queries.
thread_local IsoCursor isoCursor;

IspState& I() { return Global<IspState>(); }

bool PipeOk(VI_PIPE p) { return p >= 0 && p < ISP_MAX_PIPE_NUM; }

// Starts from an all-zero record, so whatever is not named here is 0, including the node counts of
// the routes: by default no route is followed. Gains are x1024 fixed point, so 1024 means 1x.
void DefaultTune(Tune& t) {
  t = Tune{};
  ISP_EXPOSURE_ATTR_S& e = t.exp;
  e.enOpType = OP_TYPE_AUTO;
  e.u8AERunInterval = 1;
  // Ranges are written maximum first: time from 33333 down to 10, analog gain from 15872 (15.5x)
  // down to 1x.
  e.stAuto.stExpTimeRange = {33333, 10};
  e.stAuto.stAGainRange = {15872, 1024};
  e.stAuto.stDGainRange = {4096, 1024};
  e.stAuto.stISPDGainRange = {4096, 1024};
  e.stAuto.stSysGainRange = {65536, 1024};
  e.stAuto.u32GainThreshold = 65536;
  e.stAuto.u8Speed = 64;
  e.stAuto.u16BlackSpeedBias = 144;
  e.stAuto.u8Tolerance = 3;
  // Times kTargetScale this gives a target mean luma of 56 x 2 = 112; the EV bias of 1024 below
  // leaves it unchanged.
  e.stAuto.u8Compensation = 56;
  e.stAuto.u16EVBias = 1024;
  e.stAuto.u16HistRatioSlope = 128;
  e.stAuto.u8MaxHistOffset = 16;
  e.stAuto.stAEDelayAttr = {8, 2};
  e.stAuto.u16ISOCalCoef = 0;
  memset(e.stAuto.au8Weight, 1, sizeof e.stAuto.au8Weight);
  // All four quantities stay automatic here, so switching only enOpType to manual still computes
  // each of them until its own type is made manual too.
  e.stManual = {OP_TYPE_AUTO, OP_TYPE_AUTO, OP_TYPE_AUTO, OP_TYPE_AUTO, 20000, 1024, 1024, 1024};
  t.sharpen.bEnable = HI_TRUE;
  t.sharpen.u8SkinUmin = 100;
  t.sharpen.u8SkinVmin = 135;
  t.sharpen.u8SkinUmax = 127;
  t.sharpen.u8SkinVmax = 127;
  t.sharpen.enOpType = OP_TYPE_AUTO;
  t.sharpen.stManual.u16TextureFreq = 128;
  t.sharpen.stManual.u16EdgeFreq = 96;
  t.sharpen.stManual.u16MaxSharpGain = 160;
  for (int i = 0; i < ISP_AUTO_ISO_STRENGTH_NUM; ++i) {
    t.sharpen.stAuto.au16TextureFreq[i] = 128;
    t.sharpen.stAuto.au16EdgeFreq[i] = 96;
    t.sharpen.stAuto.au16MaxSharpGain[i] = 160;
    // Saturation falls by 4 per ISO step: 128 at index 0, 88 at index 10.
    t.sat.stAuto.au8Sat[i] = static_cast<HI_U8>(128 - i * 4);
  }
  t.sat.stManual.u8Saturation = 128;
  t.wb.stAuto.bEnable = HI_TRUE;
  t.wb.stManual = {0x1C0, 0x100, 0x100, 0x1C0};
  t.csc = {HI_TRUE, CSC_MATRIX_BT709_LIMIT, 50, 50, 50, 50, HI_FALSE, HI_FALSE, HI_FALSE};
  t.gamma.bEnable = HI_TRUE;
  t.drc.bEnable = HI_FALSE;
  t.dp.bEnable = HI_TRUE;
  t.nr.bEnable = HI_TRUE;
  t.blc.au16BlackLevel[0] = t.blc.au16BlackLevel[1] = t.blc.au16BlackLevel[2] = t.blc.au16BlackLevel[3] = 240;
  t.smartInfo = {};
}

// Splits an exposure value into time and gains within the ranges of the attributes.
ExposureNow Split(uint64_t e, const ISP_EXPOSURE_ATTR_S& a) {
  // Time takes as much of the exposure as it can, then the gains share the rest in order. With e =
  // 666660 and a maximum time of 33333 the gain needed is 20x (20480): analog gain takes its limit
  // of 15872, digital gain the remaining 1321, and the ISP gain stays at 1024.
  const ISP_AE_ATTR_S& au = a.stAuto;
  const ISP_ME_ATTR_S& m = a.stManual;
  ExposureNow n;
  uint32_t tMax = std::max<uint32_t>(au.stExpTimeRange.u32Max, 1), tMin = std::max<uint32_t>(au.stExpTimeRange.u32Min, 1);
  // std::clamp needs its lower bound not above the upper one, and the caller may have cut the
  // maximum below the configured minimum, for a short frame period or a route.
  if (tMin > tMax) tMin = tMax;
  // A manual time counts only when both the overall type and its own type are manual. It is not
  // held to the automatic range, but is at least 1 because the next step divides by it.
  if (m.enExpTimeOpType == OP_TYPE_MANUAL && a.enOpType == OP_TYPE_MANUAL) n.expTime = std::max<uint32_t>(m.u32ExpTime, 1);
  else n.expTime = static_cast<uint32_t>(std::clamp<uint64_t>(e, tMin, tMax));
  uint64_t gain = std::max<uint64_t>(1024, e * 1024 / n.expTime);
  // The system gain limit is applied before sharing, so it bounds the total of the automatic gains
  // and not each one separately.
  gain = std::min<uint64_t>(gain, std::max<uint32_t>(au.stSysGainRange.u32Max, 1024));
  // Takes one gain out of what is still needed and leaves the remainder for the next call. A
  // manual gain is used as given, and the others adapt: with 8192 needed and a manual 4096, 2048
  // remains. g is never below 1024, so the division is well defined.
  auto take = [&](uint32_t maxv, bool manual, uint32_t manualv) -> uint32_t {
    uint32_t g = manual ? std::max<uint32_t>(manualv, 1024)
                        : static_cast<uint32_t>(std::clamp<uint64_t>(gain, 1024, std::max<uint32_t>(maxv, 1024)));
    gain = std::max<uint64_t>(1024, gain * 1024 / g);
    return g;
  };
  bool man = a.enOpType == OP_TYPE_MANUAL;
  // The order of these three calls sets the priority, since each one consumes part of the shared
  // gain.
  n.aGain = take(au.stAGainRange.u32Max, man && m.enAGainOpType == OP_TYPE_MANUAL, m.u32AGain);
  n.dGain = take(au.stDGainRange.u32Max, man && m.enDGainOpType == OP_TYPE_MANUAL, m.u32DGain);
  n.ispDGain = take(au.stISPDGainRange.u32Max, man && m.enISPDGainOpType == OP_TYPE_MANUAL, m.u32ISPDGain);
  return n;
}

// The longest integration time of one frame: the attribute's maximum, never past the frame period.
uint32_t TimeCap(const PipeIsp& p) {
  // At 60 frames per second the period is 16666 microseconds, which cuts the default maximum of
  // 33333; at 25 the period is 40000 and the attribute's 33333 stands.
  const ISP_EXPOSURE_ATTR_S& a = p.tune->exp;
  uint32_t cap = std::max<uint32_t>(a.stAuto.stExpTimeRange.u32Max, 1);
  if (p.pubSet && p.pub.f32FrameRate > 0.0f)
    cap = std::min<uint32_t>(cap, std::max<uint32_t>(static_cast<uint32_t>(1000000.0f / p.pub.f32FrameRate), 1));
  return cap;
}

// Walks an exposure route node by node, raising one quantity at a time (time, then the gains in
// the chip's order) until the exposure value e is reached; integration time stays under tCap and the
// total gain under gCap (x1024). Below the first node the time shortens; past the last the route ends.
ExposureNow FollowRoute(uint64_t e, const std::vector<std::array<uint32_t, 4>>& nodes, uint32_t tCap, uint64_t gCap,
                        uint32_t tMin) {
  // nodes must not be empty, as the first one is read unconditionally; both callers check the node
  // count first. Each node holds time, analog, digital and ISP gain, in the order of q.
  ExposureNow n;
  uint32_t* q[4] = {&n.expTime, &n.aGain, &n.dGain, &n.ispDGain};
  // Highest value quantity k may take now. For a gain it is what the total limit leaves beside the
  // other two: with gCap 65536 (64x) and the others at 2048 and 1024, the limit is 32768 (32x).
  // Because it depends on the current gains, it is worked out anew for every step.
  auto limit = [&](int k, uint64_t v) -> uint64_t {
    if (k == 0) return std::clamp<uint64_t>(v, 1, tCap);
    uint64_t others = 1024ull * 1024;  // the other two gains, x1024 each
    for (int j = 1; j < 4; ++j)
      if (j != k) others = others * *q[j] / 1024;
    uint64_t most = std::max<uint64_t>(gCap * 1024 * 1024 / std::max<uint64_t>(others, 1), 1024);
    return std::clamp<uint64_t>(v, 1024, most);
  };
  // The gains start at 1x and are set in turn, so an earlier gain of the first node has first
  // claim on the total limit.
  for (int k = 0; k < 4; ++k) *q[k] = static_cast<uint32_t>(limit(k, nodes[0][k]));
  // The first node already gives enough light, so its gains are kept and only time is shortened.
  // With a first node of 10000 at 2x gain and e = 5000, time becomes 2500. The inner minimum keeps
  // the clamp's bounds in order when the node's own time is below tMin.
  if (e <= n.Exposure()) {
    uint64_t t = e * 1024 / n.aGain * 1024 / n.dGain * 1024 / n.ispDGain;
    n.expTime = static_cast<uint32_t>(std::clamp<uint64_t>(t, std::min(tMin, n.expTime), n.expTime));
    return n;
  }
  for (size_t i = 1; i < nodes.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      uint64_t to = limit(k, nodes[i][k]);
      // A node can only raise a quantity; a value lower than the one already reached is skipped.
      if (to <= *q[k]) continue;
      uint64_t now = std::max<uint64_t>(n.Exposure(), 1);
      // The value this quantity needs for the whole to reach e. From 10000 at 1x towards a node of
      // 30000, e = 20000 stops at time 20000; e = 60000 takes the full 30000 and then asks for a
      // gain of 2048. Floating point is used because MaxExposure passes 2^40, and that times a
      // 32-bit quantity may not fit in 64 bits.
      uint64_t need = static_cast<uint64_t>(static_cast<double>(*q[k]) * static_cast<double>(e) / static_cast<double>(now));
      if (need <= to) {
        *q[k] = static_cast<uint32_t>(std::max<uint64_t>(need, *q[k]));
        return n;
      }
      *q[k] = static_cast<uint32_t>(to);
    }
  }
  return n;
}

// The automatic exposure of pipe p for the exposure value e: along the extended route when it is
// switched on, else along the route when one is set, else time first and the gains in their ranges.
ExposureNow SplitAuto(uint64_t e, const PipeIsp& p) {
  const ISP_EXPOSURE_ATTR_S& a = p.tune->exp;
  uint64_t gCap = std::max<uint32_t>(a.stAuto.stSysGainRange.u32Max, 1024);
  uint32_t tMin = std::max<uint32_t>(a.stAuto.stExpTimeRange.u32Min, 1);
  std::vector<std::array<uint32_t, 4>> nodes;
  // An extended route gives each gain separately, so its result is used as it is, without going
  // through Split.
  if (a.bAERouteExValid && p.tune->routeEx.u32TotalNum > 0) {
    const ISP_AE_ROUTE_EX_S& r = p.tune->routeEx;
    // The count is stored as the caller set it, so the walk is bounded here to the size of the
    // node array.
    for (uint32_t i = 0; i < std::min<uint32_t>(r.u32TotalNum, ISP_AE_ROUTE_MAX_NODES); ++i) {
      const ISP_AE_ROUTE_EX_NODE_S& x = r.astRouteExNode[i];
      nodes.push_back({x.u32IntTime, x.u32Again, x.u32Dgain, x.u32IspDgain});
    }
    return FollowRoute(e, nodes, TimeCap(p), gCap, tMin);
  }
  // The limits are narrowed in a copy, so the stored attribute still reads back as it was set.
  ISP_EXPOSURE_ATTR_S capped = a;
  capped.stAuto.stExpTimeRange.u32Max = TimeCap(p);
  // The plain route is not consulted while the extended one is switched on, even if that one has
  // no nodes; the result is then the ordinary split.
  if (!a.bAERouteExValid && p.tune->route.u32TotalNum > 0) {
    // The route gives time and system gain; the system gain is then shared out over the gains.
    const ISP_AE_ROUTE_S& r = p.tune->route;
    for (uint32_t i = 0; i < std::min<uint32_t>(r.u32TotalNum, ISP_AE_ROUTE_MAX_NODES); ++i)
      nodes.push_back({r.astRouteNode[i].u32IntTime, r.astRouteNode[i].u32SysGain, 1024, 1024});
    // The system gain travels in the analog gain's place with the other two fixed at 1x. The time
    // and gain reached become the limits for Split. With nodes (10000, 1x) and (10000, 4x) and e =
    // 20000, the walk ends at 10000 and 2x, where a split without a route would give time 20000
    // and 1x.
    ExposureNow t = FollowRoute(e, nodes, TimeCap(p), gCap, tMin);
    capped.stAuto.stExpTimeRange.u32Max = t.expTime;
    capped.stAuto.stSysGainRange.u32Max = t.aGain;
  }
  return Split(e, capped);
}

// Manual mode uses neither the routes nor the frame period limit.
ExposureNow SplitFor(uint64_t e, const PipeIsp& p) {
  const ISP_EXPOSURE_ATTR_S& a = p.tune->exp;
  return a.enOpType == OP_TYPE_MANUAL ? Split(e, a) : SplitAuto(e, p);
}

// Asks for far more light than ordinary limits allow, so every quantity runs to its limit and the
// result is the largest exposure within reach. With the default attributes and a frame rate of 30
// or less this is 2133246, a little under 33333 x 64 because the divisions round down.
uint64_t MaxExposure(const PipeIsp& p) {
  return SplitAuto(uint64_t{1} << 40, p).Exposure();
}

// Rebuilds the query record from the current split and measurement. It has to follow every change
// of now, or the query would go on answering the old exposure. Needs the lock held.
void UpdateInfo(PipeIsp& p) {
  ISP_EXP_INFO_S& i = p.info;
  uint64_t total = static_cast<uint64_t>(p.now.aGain) * p.now.dGain / 1024 * p.now.ispDGain / 1024;
  i.u32ExpTime = p.now.expTime;
  i.u32AGain = p.now.aGain;
  i.u32DGain = p.now.dGain;
  i.u32ISPDGain = p.now.ispDGain;
  i.u32Exposure = static_cast<uint32_t>(std::min<uint64_t>(p.now.Exposure(), UINT32_MAX));
  i.bExposureIsMAX = p.tune && p.now.Exposure() >= MaxExposure(p) ? HI_TRUE : HI_FALSE;
  i.u8AveLum = static_cast<uint8_t>(std::min<uint32_t>(p.measured, 255));
  int target = p.tune ? p.tune->exp.stAuto.u8Compensation * 2 : 112;
  // Positive when the picture is brighter than the target: a measured 130 against 112 gives 18.
  i.s16HistError = static_cast<HI_S16>(static_cast<int>(p.measured) - target);
  i.u32LinesPer500ms = 1125 * 15;
  i.u32Fps = p.fps100;
  // ISO 100 stands for a total gain of 1x, so an analog gain of 15872 alone gives ISO 1550.
  i.u32ISO = static_cast<uint32_t>(total * 100 / 1024);
  i.u32ISOCalibrate = i.u32ISO;
  i.u32RefExpRatio = 64;
  if (p.tune) {
    i.stAERoute = p.tune->route;
    i.stAERouteEx = p.tune->routeEx;
  }
}

// One step of the exposure loop after a measured frame (lock held).
void AeStep(PipeIsp& p) {
  if (!p.tune) return;
  const ISP_EXPOSURE_ATTR_S& a = p.tune->exp;
  // Bypassed, the loop freezes: exposure, target value and query record all keep their last state.
  if (a.bByPass) return;
  uint32_t interval = std::max<uint32_t>(a.u8AERunInterval, 1);
  // With an interval of 3 the exposure is adjusted on the third, sixth and ninth call; the
  // measurements in between are not averaged, just passed over.
  if (++p.frameCount % interval != 0) return;
  // wanted is 0 only until the first step after MemInit; the loop then starts from the exposure in
  // force.
  uint64_t e = p.wanted ? p.wanted : p.now.Exposure();
  // A fixed exposure value replaces the feedback: the measurement is ignored, but the value is
  // still split along the route or within the ranges.
  if (a.enOpType == OP_TYPE_AUTO && a.stAuto.bManualExpValue) {
    e = a.stAuto.u32ExpValue;
  } else {
    // The bias is x1024, so 2048 doubles the default target from 112 to 224. The clamp keeps the
    // target away from black and from saturation, where the measured mean could no longer follow
    // it.
    double target = a.stAuto.u8Compensation * kTargetScale * a.stAuto.u16EVBias / 1024.0;
    target = std::clamp(target, 8.0, 240.0);
    // A black frame measures 0; the floor of 1 keeps the ratio below finite.
    double measured = std::max<double>(p.measured, 1.0);
    // Dead band that stops the exposure from hunting: the default tolerance of 3 gives 6, so a
    // mean from 106 to 118 leaves e alone when the target is 112.
    double tol = std::max<double>(a.stAuto.u8Tolerance, 1) * kTargetScale;
    if (std::fabs(measured - target) > tol) {
      double speed = std::clamp(a.stAuto.u8Speed / 128.0, 0.05, 1.0);
      // The exponent damps the correction. At the default speed of 64 it is 0.5: a mean of 28
      // against 112 is four times too dark, yet the exposure only doubles, say from 20000 to
      // 40000.
      double ratio = std::pow(target / measured, speed);
      double ne = static_cast<double>(std::max<uint64_t>(e, 1)) * ratio;
      uint64_t minE = std::max<uint32_t>(a.stAuto.stExpTimeRange.u32Min, 1);
      // Without this limit e would keep growing in a dark scene that no setting can brighten
      // enough, and would take many frames to come back down once light returns. The upper bound
      // is raised to minE so that the clamp's bounds stay in order.
      ne = std::clamp(ne, static_cast<double>(minE), static_cast<double>(std::max(MaxExposure(p), minE)));
      e = static_cast<uint64_t>(ne);
    }
  }
  p.wanted = e;
  // Done even when e did not change, so that new ranges or a new route take effect inside the dead
  // band too.
  p.now = SplitFor(e, p);
  UpdateInfo(p);
}

// Checks the pipe before the pointer and returns from the calling function. It runs before the
// lock is taken and after the call is logged, so refused calls appear in the log as well.
#define ISP_CHECK(pipe, ptr)                          \
  do {                                                \
    if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM; \
    if (!(ptr)) return HI_ERR_ISP_NULL_PTR;           \
  } while (0)

}  // namespace

// Each division rounds down, so the result can be slightly below the value that was split: 100000
// splits into 33333 at 3072 (3x), which multiplies back to 99999.
uint64_t ExposureNow::Exposure() const {
  return static_cast<uint64_t>(expTime) * aGain / 1024 * dGain / 1024 * ispDGain / 1024;
}

// An unknown name or a pipe that is out of range gives an empty string as well. The byte arrays
// print as numbers because std::to_string takes them as int.
std::string IspRecordText(VI_PIPE pipe, const std::string& name) {
  std::lock_guard<std::mutex> lk(I().mu);
  if (!PipeOk(pipe) || !I().pipes[pipe].tune) return "";
  const Tune& t = *I().pipes[pipe].tune;
  auto list = [](const auto& a) {
    std::string s;
    for (size_t i = 0; i < std::size(a); ++i) s += (i ? "," : "") + std::to_string(a[i]);
    return s;
  };
  if (name == "gamma")
    return "enable=" + std::to_string(t.gamma.bEnable) + " curve=" + std::to_string(t.gamma.enCurveType) +
           " table=" + list(t.gamma.u16Table);
  if (name == "nr")
    return "enable=" + std::to_string(t.nr.bEnable) + " coring=" + list(t.nr.au16CoringRatio) +
           " framestr=" + list(t.nr.au8WDRFrameStr);
  // Mixes the configured attributes with live state: time, the gains, measured and frames are the
  // current values.
  if (name == "exposure") {
    const ISP_AE_ATTR_S& a = t.exp.stAuto;
    const ExposureNow& n = I().pipes[pipe].now;
    return "comp=" + std::to_string(a.u8Compensation) + " histoffset=" + std::to_string(a.u8MaxHistOffset) +
           " tolerance=" + std::to_string(a.u8Tolerance) + " evbias=" + std::to_string(a.u16EVBias) +
           " time=" + std::to_string(n.expTime) + " again=" + std::to_string(n.aGain) + " dgain=" +
           std::to_string(n.dGain) + " ispdgain=" + std::to_string(n.ispDGain) + " measured=" +
           std::to_string(I().pipes[pipe].measured) + " frames=" + std::to_string(I().pipes[pipe].measureSeq);
  }
  return "";
}

bool IspInited(VI_PIPE pipe) {
  std::lock_guard<std::mutex> lk(I().mu);
  return PipeOk(pipe) && I().pipes[pipe].inited;
}

bool IspSensorRegistered(VI_PIPE pipe) {
  std::lock_guard<std::mutex> lk(I().mu);
  return PipeOk(pipe) && I().pipes[pipe].sensor;
}

void IspSensorRegister(VI_PIPE pipe, bool on) {
  std::lock_guard<std::mutex> lk(I().mu);
  if (PipeOk(pipe)) I().pipes[pipe].sensor = on;
}

// A pipe out of range gets the default exposure, time 20000 at 1x, so the caller has no error to
// handle.
ExposureNow IspCurrentExposure(VI_PIPE pipe) {
  std::lock_guard<std::mutex> lk(I().mu);
  return PipeOk(pipe) ? I().pipes[pipe].now : ExposureNow{};
}

// Only records the measurement and wakes the run loop; the exposure step itself runs on the thread
// inside HI_MPI_ISP_Run. All waiters are woken because the pipes share one condition variable.
void IspFrameMeasured(VI_PIPE pipe, uint32_t meanLuma, uint32_t fps100) {
  std::lock_guard<std::mutex> lk(I().mu);
  if (!PipeOk(pipe)) return;
  PipeIsp& p = I().pipes[pipe];
  p.measured = meanLuma;
  p.fps100 = fps100;
  ++p.measureSeq;
  I().cv.notify_all();
}

// The wait releases the lock so that the run loops can see exitReq and leave; it lasts at most two
// seconds. Only then are the pipes overwritten, which also drops sensor and library registrations
// that HI_MPI_ISP_Exit keeps.
void IspResetAll() {
  std::unique_lock<std::mutex> lk(I().mu);
  for (auto& p : I().pipes) p.exitReq = true;
  I().cv.notify_all();
  // A run loop still inside HI_MPI_ISP_Run returns now; wait for it to leave.
  I().cv.wait_for(lk, std::chrono::seconds(2), [] {
    for (auto& p : I().pipes)
      if (p.running) return false;
    return true;
  });
  for (auto& p : I().pipes) p = PipeIsp{};
  I().isoSequence.clear();
  I().isoGeneration++;
}

int CountIspPipes() {
  std::lock_guard<std::mutex> lk(I().mu);
  int n = 0;
  for (auto& p : I().pipes) n += p.memInit ? 1 : 0;
  return n;
}
int CountIspRunning() {
  std::lock_guard<std::mutex> lk(I().mu);
  int n = 0;
  for (auto& p : I().pipes) n += p.running ? 1 : 0;
  return n;
}
int CountSensors() {
  std::lock_guard<std::mutex> lk(I().mu);
  int n = 0;
  for (auto& p : I().pipes) n += p.sensor ? 1 : 0;
  return n;
}
// AE and AWB are counted separately, so a pipe with both adds 2.
int CountAeAwb() {
  std::lock_guard<std::mutex> lk(I().mu);
  int n = 0;
  for (auto& p : I().pipes) n += (p.ae ? 1 : 0) + (p.awb ? 1 : 0);
  return n;
}

}  // namespace plat

using namespace plat;

extern "C" {

// First step of the bring-up, possible only once a sensor is registered for the pipe.
HI_S32 HI_MPI_ISP_MemInit(VI_PIPE pipe) {
  PLAT_ENTER("HI_MPI_ISP_MemInit", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.sensor) return HI_ERR_ISP_SNS_UNREGISTER;
  // A repeated call succeeds without touching anything, so attributes set since the first call
  // survive.
  if (p.memInit) return HI_SUCCESS;
  p.tune = std::make_unique<Tune>();
  DefaultTune(*p.tune);
  p.now = ExposureNow{};
  p.wanted = 0;
  p.memInit = true;
  // HI_MPI_ISP_Exit leaves this set; still set, it would make the next HI_MPI_ISP_Run return at
  // once.
  p.exitReq = false;
  // Gives the exposure query a consistent answer before the first frame is measured.
  UpdateInfo(p);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_SetPubAttr(VI_PIPE pipe, const ISP_PUB_ATTR_S* a) {
  // Logging comes before the null check, hence the guard on every argument.
  PLAT_ENTER("HI_MPI_ISP_SetPubAttr", "pipe=%d wnd=%d,%d,%ux%u sns=%ux%u fps=%.2f bayer=%d wdr=%d mode=%u", pipe,
             a ? a->stWndRect.s32X : 0, a ? a->stWndRect.s32Y : 0, a ? a->stWndRect.u32Width : 0,
             a ? a->stWndRect.u32Height : 0, a ? a->stSnsSize.u32Width : 0, a ? a->stSnsSize.u32Height : 0,
             a ? static_cast<double>(a->f32FrameRate) : 0.0, a ? a->enBayer : -1, a ? a->enWDRMode : -1,
             a ? a->u8SnsMode : 0);
  ISP_CHECK(pipe, a);
  // The window must be at least 64 x 64 and no larger than the sensor's picture, which is at most
  // 4096 each way. The frame rate test is written as a negation so that NaN is refused too.
  if (a->stWndRect.s32X < 0 || a->stWndRect.s32Y < 0 || a->stWndRect.u32Width < 64 || a->stWndRect.u32Height < 64 ||
      a->stSnsSize.u32Width < a->stWndRect.u32Width || a->stSnsSize.u32Height < a->stWndRect.u32Height ||
      a->stSnsSize.u32Width > 4096 || a->stSnsSize.u32Height > 4096 || !(a->f32FrameRate > 0.0f) ||
      a->f32FrameRate > 120.0f || a->enBayer >= BAYER_BUTT || a->enWDRMode >= WDR_MODE_BUTT)
    return HI_ERR_ISP_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
  p.pub = *a;
  p.pubSet = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_GetPubAttr(VI_PIPE pipe, ISP_PUB_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_ISP_GetPubAttr", "pipe=%d", pipe);
  ISP_CHECK(pipe, a);
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
  if (!p.pubSet) return HI_ERR_ISP_ATTR_NOT_CFG;
  *a = p.pub;
  return HI_SUCCESS;
}

// Needs the sensor, then the memory, then the public attributes; each gap has its own error code,
// and the first one found is returned.
HI_S32 HI_MPI_ISP_Init(VI_PIPE pipe) {
  PLAT_ENTER("HI_MPI_ISP_Init", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  {
    std::lock_guard<std::mutex> lk(I().mu);
    PipeIsp& p = I().pipes[pipe];
    if (!p.sensor) return HI_ERR_ISP_SNS_UNREGISTER;
    if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
    if (!p.pubSet) return HI_ERR_ISP_ATTR_NOT_CFG;
    p.inited = true;
  }
  // Called after the lock is released: IspInited and the other queries here take the same mutex,
  // which is not recursive, so a callee using them under the lock would deadlock.
  SensorUpdate();
  return HI_SUCCESS;
}

// Blocks the calling thread until exit or reset is requested, so it needs a thread of its own.
// Only one loop per pipe may run; a second call is refused.
HI_S32 HI_MPI_ISP_Run(VI_PIPE pipe) {
  PLAT_ENTER("HI_MPI_ISP_Run", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  std::unique_lock<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.inited) return HI_ERR_ISP_NOT_INIT;
  if (p.running) return HI_ERR_ISP_ILLEGAL_PARAM;
  p.running = true;
  // Frames measured before the loop started are not acted on.
  uint64_t seen = p.measureSeq;
  while (!p.exitReq) {
    I().cv.wait(lk, [&] { return p.exitReq || p.measureSeq != seen; });
    if (p.exitReq) break;
    // Frames that arrive while a step is running collapse into a single further step on the newest
    // measurement.
    seen = p.measureSeq;
    // With no AE library registered the loop still consumes frames, but the exposure stays where
    // it is.
    if (p.ae) AeStep(p);
  }
  p.running = false;
  // Wakes IspResetAll, which waits for running to become false.
  I().cv.notify_all();
  return HI_SUCCESS;
}

// Asks the run loop to stop without waiting for it, so HI_MPI_ISP_Run may return a little later.
// Sensor and library registrations and the control parameters stay. Bringing the pipe up again
// starts over from MemInit, with default attributes.
HI_S32 HI_MPI_ISP_Exit(VI_PIPE pipe) {
  PLAT_ENTER("HI_MPI_ISP_Exit", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  {
    std::lock_guard<std::mutex> lk(I().mu);
    PipeIsp& p = I().pipes[pipe];
    p.exitReq = true;
    p.inited = false;
    p.memInit = false;
    p.pubSet = false;
    p.tune.reset();
    I().cv.notify_all();
  }
  SensorUpdate();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_SetCtrlParam(VI_PIPE pipe, const ISP_CTRL_PARAM_S* c) {
  PLAT_ENTER("HI_MPI_ISP_SetCtrlParam", "pipe=%d statIntvl=%u", pipe, c ? c->u32StatIntvl : 0);
  ISP_CHECK(pipe, c);
  // Refusing 0 also keeps it free as the mark for "never set", on which HI_MPI_ISP_GetCtrlParam
  // relies.
  if (c->u32StatIntvl == 0 || c->u32StatIntvl > 255 || c->u8BeBufNum > 8) return HI_ERR_ISP_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(I().mu);
  // Accepted before the memory is initialised: the control parameters apply from MemInit on.
  I().pipes[pipe].ctrl = *c;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_GetCtrlParam(VI_PIPE pipe, ISP_CTRL_PARAM_S* c) {
  PLAT_ENTER("HI_MPI_ISP_GetCtrlParam", "pipe=%d", pipe);
  ISP_CHECK(pipe, c);
  std::lock_guard<std::mutex> lk(I().mu);
  ISP_CTRL_PARAM_S& cur = I().pipes[pipe].ctrl;
  // The defaults are stored on the first read of a pipe that was never configured.
  if (cur.u32StatIntvl == 0) cur = ISP_CTRL_PARAM_S{2, 0x2, 1, 0, 0, 0, 0};
  *c = cur;
  return HI_SUCCESS;
}

// Switches are always reported as finished, and the black levels and DRC strength are simply the
// stored settings.
HI_S32 HI_MPI_ISP_QueryInnerStateInfo(VI_PIPE pipe, ISP_INNER_STATE_INFO_S* s) {
  PLAT_ENTER_QUIET("HI_MPI_ISP_QueryInnerStateInfo");
  ISP_CHECK(pipe, s);
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
  memset(s, 0, sizeof *s);
  s->u32WDRExpRatioActual[0] = s->u32WDRExpRatioActual[1] = s->u32WDRExpRatioActual[2] = 64;
  s->bWDRSwitchFinish = HI_TRUE;
  s->bResSwitchFinish = HI_TRUE;
  for (int i = 0; i < 4; ++i) s->au16BLActual[i] = p.tune->blc.au16BlackLevel[i];
  s->u16DrcStrengthActual = p.tune->drc.stAuto.u16Strength;
  return HI_SUCCESS;
}

// Every range must be ordered, with gains starting at 1x or more and time at 1 or more. The manual
// values are not checked here; Split raises them to the same floors when it uses them.
static HI_S32 CheckExposure(const ISP_EXPOSURE_ATTR_S* a) {
  const ISP_AE_ATTR_S& au = a->stAuto;
  auto rangeOk = [](const ISP_AE_RANGE_S& r, uint32_t floor) { return r.u32Min >= floor && r.u32Min <= r.u32Max; };
  if (a->enOpType >= OP_TYPE_BUTT || !rangeOk(au.stExpTimeRange, 1) || !rangeOk(au.stAGainRange, 1024) ||
      !rangeOk(au.stDGainRange, 1024) || !rangeOk(au.stISPDGainRange, 1024) || !rangeOk(au.stSysGainRange, 1024) ||
      au.enAEStrategyMode >= AE_STRATEGY_MODE_BUTT || au.enAEMode >= AE_MODE_BUTT ||
      a->stManual.enExpTimeOpType >= OP_TYPE_BUTT || a->stManual.enAGainOpType >= OP_TYPE_BUTT ||
      a->stManual.enDGainOpType >= OP_TYPE_BUTT || a->stManual.enISPDGainOpType >= OP_TYPE_BUTT)
    return HI_ERR_ISP_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_SetExposureAttr(VI_PIPE pipe, const ISP_EXPOSURE_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_ISP_SetExposureAttr", "pipe=%d op=%d bypass=%d comp=%u", pipe, a ? a->enOpType : -1,
             a ? a->bByPass : 0, a ? a->stAuto.u8Compensation : 0);
  ISP_CHECK(pipe, a);
  if (HI_S32 r = CheckExposure(a)) return r;
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
  p.tune->exp = *a;
  // A manual exposure applies at once, even with no run loop or AE library. Automatic settings
  // wait for the next AE step. Setting wanted here makes a later return to automatic start from
  // the manual exposure.
  if (a->enOpType == OP_TYPE_MANUAL) {
    p.now = SplitFor(p.now.Exposure(), p);
    p.wanted = p.now.Exposure();
    UpdateInfo(p);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_GetExposureAttr(VI_PIPE pipe, ISP_EXPOSURE_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_ISP_GetExposureAttr", "pipe=%d", pipe);
  ISP_CHECK(pipe, a);
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
  *a = p.tune->exp;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_QueryExposureInfo(VI_PIPE pipe, ISP_EXP_INFO_S* info) {
  PLAT_ENTER_QUIET("HI_MPI_ISP_QueryExposureInfo");
  ISP_CHECK(pipe, info);
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_NOT_INIT;
  *info = p.info;
  // Replaces only the two ISO fields; time and gains stay those of the exposure loop. With the
  // sequence 100, 200, 400 a thread reads 100, 200, 400 and then 100 again.
  if (!I().isoSequence.empty()) {
    if (isoCursor.generation != I().isoGeneration) isoCursor = {I().isoGeneration, 0};
    info->u32ISO = I().isoSequence[isoCursor.next++ % I().isoSequence.size()];
    info->u32ISOCalibrate = info->u32ISO;
  }
  return HI_SUCCESS;
}

// Written out rather than generated because it validates its record: the enable flag must be
// exactly HI_TRUE or HI_FALSE.
HI_S32 HI_MPI_ISP_SetIspSharpenAttr(VI_PIPE pipe, const ISP_SHARPEN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_ISP_SetIspSharpenAttr", "pipe=%d enable=%d op=%d", pipe, a ? a->bEnable : 0, a ? a->enOpType : -1);
  ISP_CHECK(pipe, a);
  if (a->enOpType >= OP_TYPE_BUTT || (a->bEnable != HI_FALSE && a->bEnable != HI_TRUE)) return HI_ERR_ISP_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
  p.tune->sharpen = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_GetIspSharpenAttr(VI_PIPE pipe, ISP_SHARPEN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_ISP_GetIspSharpenAttr", "pipe=%d", pipe);
  ISP_CHECK(pipe, a);
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
  *a = p.tune->sharpen;
  return HI_SUCCESS;
}

// Records the ISP keeps and gives back as they were set.
#define ISP_STORED_SET(Name, Type, member)                                   \
  HI_S32 HI_MPI_ISP_Set##Name(VI_PIPE pipe, const Type* a) {                 \
    PLAT_ENTER("HI_MPI_ISP_Set" #Name, "pipe=%d", pipe);                     \
    ISP_CHECK(pipe, a);                                                      \
    std::lock_guard<std::mutex> lk(I().mu);                                  \
    PipeIsp& p = I().pipes[pipe];                                            \
    if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;                          \
    p.tune->member = *a;                                                     \
    return HI_SUCCESS;                                                       \
  }
// Reads leave no line in the call log, so polling does not flood it, though an armed fault still
// fires. The setters are logged.
#define ISP_STORED_GET(Name, Type, member)                                   \
  HI_S32 HI_MPI_ISP_Get##Name(VI_PIPE pipe, Type* a) {                       \
    PLAT_ENTER_QUIET("HI_MPI_ISP_Get" #Name);                                \
    ISP_CHECK(pipe, a);                                                      \
    std::lock_guard<std::mutex> lk(I().mu);                                  \
    PipeIsp& p = I().pipes[pipe];                                            \
    if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;                          \
    *a = p.tune->member;                                                     \
    return HI_SUCCESS;                                                       \
  }
#define ISP_STORED_PAIR(Name, Type, member) \
  ISP_STORED_SET(Name, Type, member)        \
  ISP_STORED_GET(Name, Type, member)

// Of these records the AE route and its extended form act on the exposure, from the next AE step
// on.
ISP_STORED_PAIR(WDRExposureAttr, ISP_WDR_EXPOSURE_ATTR_S, wdrExp)
ISP_STORED_PAIR(AERouteAttr, ISP_AE_ROUTE_S, route)
ISP_STORED_PAIR(AERouteAttrEx, ISP_AE_ROUTE_EX_S, routeEx)
ISP_STORED_PAIR(AERouteSFAttr, ISP_AE_ROUTE_S, routeSF)
ISP_STORED_PAIR(AERouteSFAttrEx, ISP_AE_ROUTE_EX_S, routeExSF)
ISP_STORED_PAIR(SmartExposureAttr, ISP_SMART_EXPOSURE_ATTR_S, smartExp)
ISP_STORED_PAIR(SmartInfo, ISP_SMART_INFO_S, smartInfo)
ISP_STORED_PAIR(WBAttr, ISP_WB_ATTR_S, wb)
ISP_STORED_PAIR(AWBAttrEx, ISP_AWB_ATTR_EX_S, awbEx)
ISP_STORED_PAIR(StatisticsConfig, ISP_STATISTICS_CFG_S, stat)
ISP_STORED_PAIR(SaturationAttr, ISP_SATURATION_ATTR_S, sat)
ISP_STORED_PAIR(CCMAttr, ISP_COLORMATRIX_ATTR_S, ccm)
ISP_STORED_PAIR(CAAttr, ISP_CA_ATTR_S, ca)
ISP_STORED_PAIR(CrosstalkAttr, ISP_CR_ATTR_S, cr)
ISP_STORED_PAIR(FSWDRAttr, ISP_WDR_FS_ATTR_S, fswdr)
ISP_STORED_PAIR(DRCAttr, ISP_DRC_ATTR_S, drc)
ISP_STORED_PAIR(MeshShadingAttr, ISP_SHADING_ATTR_S, shading)
ISP_STORED_PAIR(PreGammaAttr, ISP_PREGAMMA_ATTR_S, pregamma)
ISP_STORED_PAIR(DehazeAttr, ISP_DEHAZE_ATTR_S, dehaze)
ISP_STORED_PAIR(NRAttr, ISP_NR_ATTR_S, nr)
ISP_STORED_PAIR(CSCAttr, ISP_CSC_ATTR_S, csc)
ISP_STORED_PAIR(LDCIAttr, ISP_LDCI_ATTR_S, ldci)
ISP_STORED_PAIR(GlobalCacAttr, ISP_GLOBAL_CAC_ATTR_S, gcac)
ISP_STORED_PAIR(LocalCacAttr, ISP_LOCAL_CAC_ATTR_S, lcac)
ISP_STORED_PAIR(DPDynamicAttr, ISP_DP_DYNAMIC_ATTR_S, dp)
ISP_STORED_PAIR(BlackLevelAttr, ISP_BLACK_LEVEL_S, blc)
ISP_STORED_PAIR(AntiFalseColorAttr, ISP_ANTIFALSECOLOR_ATTR_S, afc)
ISP_STORED_PAIR(FPNAttr, ISP_FPN_ATTR_S, fpn)
ISP_STORED_PAIR(DCFInfo, ISP_DCF_INFO_S, dcf)

// The gamma table's log line carries two of its points, so a test sees a transition step by step.
HI_S32 HI_MPI_ISP_SetGammaAttr(VI_PIPE pipe, const ISP_GAMMA_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_ISP_SetGammaAttr", "pipe=%d enable=%d curve=%d p64=%u p256=%u", pipe, a ? a->bEnable : 0,
             a ? a->enCurveType : -1, a ? a->u16Table[64] : 0, a ? a->u16Table[256] : 0);
  ISP_CHECK(pipe, a);
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  if (!p.memInit) return HI_ERR_ISP_MEM_NOT_INIT;
  p.tune->gamma = *a;
  return HI_SUCCESS;
}

// Only the getter is generated, since the setter above has its own log line.
ISP_STORED_GET(GammaAttr, ISP_GAMMA_ATTR_S, gamma)

HI_S32 HI_MPI_ISP_SetClutAttr(VI_PIPE pipe, const ISP_CLUT_ATTR_S*) {
  // Refused for every pipe and pointer without checking either; the call is still logged and can
  // still have a fault injected.
  PLAT_ENTER("HI_MPI_ISP_SetClutAttr", "pipe=%d", pipe);
  return HI_ERR_ISP_NOT_SUPPORT;
}

HI_S32 HI_MPI_ISP_GetClutAttr(VI_PIPE pipe, ISP_CLUT_ATTR_S*) {
  PLAT_ENTER("HI_MPI_ISP_GetClutAttr", "pipe=%d", pipe);
  return HI_ERR_ISP_NOT_SUPPORT;
}

// ---- AE / AWB libraries ----

static HI_S32 LibCheck(VI_PIPE pipe, const ALG_LIB_S* lib) {
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  if (!lib) return HI_ERR_ISP_NULL_PTR;
  // The library's id must equal the pipe number. The name must end within its array and not be
  // empty, because it is copied and compared as a C string afterwards.
  if (lib->s32Id != pipe || memchr(lib->acLibName, 0, sizeof lib->acLibName) == nullptr || lib->acLibName[0] == 0)
    return HI_ERR_ISP_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

static HI_S32 LibRegister(const char* op, VI_PIPE pipe, const ALG_LIB_S* lib, bool awb, bool on) {
  // The precision bounds the logged name to 20 characters, as its terminator is checked only in
  // the next step.
  PLAT_ENTER(op, "pipe=%d id=%d name=%.20s", pipe, lib ? lib->s32Id : -1, lib ? lib->acLibName : "");
  if (HI_S32 r = LibCheck(pipe, lib)) return r;
  std::lock_guard<std::mutex> lk(I().mu);
  PipeIsp& p = I().pipes[pipe];
  bool& flag = awb ? p.awb : p.ae;
  std::string& name = awb ? p.awbName : p.aeName;
  if (on) {
    // A second library of the same kind is refused until the first is unregistered.
    if (flag) return HI_ERR_ISP_ILLEGAL_PARAM;
    flag = true;
    name = lib->acLibName;
  } else {
    // Only the library that was registered can be taken out, matched by name.
    if (!flag || name != lib->acLibName) return HI_ERR_ISP_ILLEGAL_PARAM;
    flag = false;
    name.clear();
  }
  return HI_SUCCESS;
}

// Registering an AE library is what lets the run loop adjust the exposure; the AWB registration is
// only recorded and counted.
HI_S32 HI_MPI_AE_Register(VI_PIPE pipe, ALG_LIB_S* lib) { return LibRegister("HI_MPI_AE_Register", pipe, lib, false, true); }
HI_S32 HI_MPI_AE_UnRegister(VI_PIPE pipe, ALG_LIB_S* lib) { return LibRegister("HI_MPI_AE_UnRegister", pipe, lib, false, false); }
HI_S32 HI_MPI_AWB_Register(VI_PIPE pipe, ALG_LIB_S* lib) { return LibRegister("HI_MPI_AWB_Register", pipe, lib, true, true); }
HI_S32 HI_MPI_AWB_UnRegister(VI_PIPE pipe, ALG_LIB_S* lib) { return LibRegister("HI_MPI_AWB_UnRegister", pipe, lib, true, false); }

}  // extern "C"

void PlatformTestSetIsoSequence(const std::vector<uint32_t>& iso) {
  std::lock_guard<std::mutex> lk(plat::I().mu);
  plat::I().isoSequence = iso;
  // Setting the same list again also sends every thread back to its first value.
  plat::I().isoGeneration++;
}
