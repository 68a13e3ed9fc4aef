// VPSS: one or more groups with three physical channels; each input picture is scaled
// (nearest neighbour), mirrored and flipped into a pool block per channel, kept in the
// channel's user queue and delivered to the channel's bound receivers.
#include <string.h>

#include <deque>
#include <map>

#include "internal.h"

namespace plat {
namespace {

// Turns each picture sent to a group into one scaled copy per enabled channel. A group is created
// and started, its channels are given attributes and then enabled; VpssGroupInput thins the
// pictures by frame rate, renders the rest without the lock, passes them to bound encoders and
// queues them. HI_MPI_VPSS_GetChnFrame moves a picture from the queue to the handed-out map, and
// HI_MPI_VPSS_ReleaseChnFrame lets it go. All this state sits behind one mutex, and a generation
// count tells sleeping callers that channels went away.
constexpr uint32_t kMaxDepth = 8;

// Queued pictures may be pushed out by newer ones; handed-out ones stay until their caller
// releases them or the group goes away. Pictures in both containers hold on to their pool blocks,
// but only the queue is limited by the channel's depth.
struct Chn {
  bool attrSet = false;
  bool enabled = false;
  VPSS_CHN_ATTR_S attr{};
  VPSS_CHN_BUF_WRAP_S wrap{};
  std::deque<PictureRef> queue;
  std::map<VB_BLK, PictureRef> handedOut;
  // Counts the pictures that reach this channel's rate check, not those it puts out.
  uint64_t frc = 0;
  uint64_t dropped = 0;
};

struct Grp {
  bool created = false;
  bool started = false;
  VPSS_GRP_ATTR_S attr{};
  VPSS_GRP_NRX_PARAM_S nrx{};
  uint64_t frc = 0;
  Chn chns[VPSS_MAX_PHY_CHN_NUM];
};

struct VpssState {
  std::mutex mu;
  std::condition_variable cv;
  Grp grps[VPSS_MAX_GRP_NUM];
  uint64_t generation = 0;  // bumped when channels go away, so waiters look again
};

VpssState& P() { return Global<VpssState>(); }

bool GrpOk(VPSS_GRP g) { return g >= 0 && g < VPSS_MAX_GRP_NUM; }
bool ChnOk(VPSS_CHN c) { return c >= 0 && c < VPSS_MAX_PHY_CHN_NUM; }

// Passes a picture whenever n * dst / src, in whole numbers, steps up, which spreads the kept
// pictures evenly. From 30 to 10 the quotients after each picture are 0, 0, 1, so every third
// passes; from 30 to 20 they are 0, 1, 2, so two of three pass. The counter moves on even when the
// picture is dropped or the rates set no limit.
bool RatePass(uint64_t& counter, int32_t src, int32_t dst) {
  uint64_t n = counter++;
  if (src <= 0 || dst <= 0 || dst >= src) return true;
  return (n + 1) * static_cast<uint64_t>(dst) / static_cast<uint64_t>(src) > n * static_cast<uint64_t>(dst) / static_cast<uint64_t>(src);
}

bool RatesOk(const FRAME_RATE_CTRL_S& f) {
  // -1 for both means no rate control, and RatePass then lets every picture through. A -1 beside a
  // real rate fails the test below.
  if (f.s32SrcFrameRate == -1 && f.s32DstFrameRate == -1) return true;
  return f.s32SrcFrameRate > 0 && f.s32SrcFrameRate <= 240 && f.s32DstFrameRate > 0 && f.s32DstFrameRate <= f.s32SrcFrameRate;
}

// Scales, mirrors and flips `in` into NV21 planes of the given stride.
void Render(const Picture& in, const VPSS_CHN_ATTR_S& a, uint8_t* Y, uint8_t* VU, uint32_t stride) {
  uint32_t w = a.u32Width, h = a.u32Height;
  // The source column of each output column is worked out once and reused for every row. Mirroring
  // turns the output index round before scaling: from 1920 to 640 wide, column 1 reads 3, and with
  // mirroring column 0 reads 639 * 3 = 1917.
  std::vector<uint32_t> xi(w);
  for (uint32_t x = 0; x < w; ++x) {
    uint32_t sx = static_cast<uint32_t>(static_cast<uint64_t>(a.bMirror ? w - 1 - x : x) * in.width / w);
    xi[x] = std::min(sx, in.width - 1);
  }
  for (uint32_t r = 0; r < h; ++r) {
    uint32_t sr = static_cast<uint32_t>(static_cast<uint64_t>(a.bFlip ? h - 1 - r : r) * in.height / h);
    const uint8_t* s = in.y + static_cast<size_t>(std::min(sr, in.height - 1)) * in.stride;
    uint8_t* d = Y + static_cast<size_t>(r) * stride;
    for (uint32_t x = 0; x < w; ++x) d[x] = s[xi[x]];
  }
  uint32_t cw = w / 2, ch = h / 2, scw = in.width / 2, sch = in.height / 2;
  for (uint32_t r = 0; r < ch; ++r) {
    uint32_t sr = static_cast<uint32_t>(static_cast<uint64_t>(a.bFlip ? ch - 1 - r : r) * sch / ch);
    const uint8_t* s = in.vu + static_cast<size_t>(std::min(sr, sch - 1)) * in.stride;
    uint8_t* d = VU + static_cast<size_t>(r) * stride;
    // One step covers a V and U byte pair. Mirroring moves whole pairs and keeps the order inside
    // them, as reversing single bytes would swap the two colour components.
    for (uint32_t c = 0; c < cw; ++c) {
      uint32_t sc = static_cast<uint32_t>(static_cast<uint64_t>(a.bMirror ? cw - 1 - c : c) * scw / cw);
      sc = std::min(sc, scw - 1);
      d[2 * c] = s[2 * sc];
      d[2 * c + 1] = s[2 * sc + 1];
    }
  }
}

// A channel's output: the frame its queue hands out and the picture bound encoders read.
// For a compressed channel the frame holds only the compressed form (the block is of the
// compressed size), and `plain` is this thread's decoded copy, valid until its next Scale.
struct Output {
  PictureRef frame;
  PictureRef plain;
};

Output Scale(const Picture& in, const VPSS_CHN_ATTR_S& a) {
  uint32_t w = a.u32Width, h = a.u32Height;
  if (a.enCompressMode == COMPRESS_MODE_NONE) {
    // Rows are padded to a multiple of 16 bytes, so a width of 1000 gets a stride of 1008.
    uint32_t stride = (w + 15) & ~15u;
    size_t mem = static_cast<size_t>(stride) * h * 3 / 2;
    BlockRef blk = VbTakeBlock(PicBufferSize(w, h, a.enCompressMode), mem);
    // An empty Output tells VpssGroupInput to count the picture as dropped for this channel.
    if (!blk) return {};
    auto out = std::make_shared<Picture>();
    out->width = w;
    out->height = h;
    out->stride = stride;
    out->y = blk->data;
    out->vu = blk->data + static_cast<size_t>(stride) * h;
    Render(in, a, out->y, out->vu, stride);
    out->pts = in.pts;
    out->timeRef = in.timeRef;
    // The picture keeps its block, so the memory behind y and vu lasts as long as somebody holds
    // the picture.
    out->block = blk;
    return Output{out, out};
  }
  // As on the chip, a compressed channel's block is of the compressed size: the picture
  // is made here and only its compressed form goes into the block.
  const uint64_t size = PicBufferSize(w, h, COMPRESS_MODE_SEG);
  BlockRef blk = VbTakeBlock(size, static_cast<size_t>(size));
  if (!blk) return {};
  SegLayout seg;
  if (!SegLayoutInBlock(blk->data, blk->size, w, h, &seg)) return {};
  // One buffer per thread is reused from call to call, and both the resize and the next render
  // touch it, which is why an earlier plain picture goes stale. It has no row padding: the stride
  // is the width.
  thread_local std::vector<uint8_t> scratch;
  scratch.resize(static_cast<size_t>(w) * h * 3 / 2);
  // This picture has no block, so it must never enter the queue, where GetChnFrame reads the
  // block's handle.
  auto plain = std::make_shared<Picture>();
  plain->width = w;
  plain->height = h;
  plain->stride = w;
  plain->y = scratch.data();
  plain->vu = scratch.data() + static_cast<size_t>(w) * h;
  plain->pts = in.pts;
  plain->timeRef = in.timeRef;
  Render(in, a, plain->y, plain->vu, w);
  if (!SegCompress(plain->y, plain->vu, w, seg)) return {};
  auto out = std::make_shared<Picture>();
  out->width = w;
  out->height = h;
  out->stride = seg.stride[0];
  out->y = seg.data[0];
  out->vu = seg.data[1];
  out->pts = in.pts;
  out->timeRef = in.timeRef;
  out->block = blk;
  out->compressed = true;
  out->seg = seg;
  return Output{out, plain};
}

HI_S32 CheckGrpAttr(const VPSS_GRP_ATTR_S* a) {
  if (!a) return HI_ERR_VPSS_NULL_PTR;
  if (a->u32MaxW < 64 || a->u32MaxH < 64 || a->u32MaxW > 4096 || a->u32MaxH > 4096 ||
      (a->enPixelFormat != PIXEL_FORMAT_YVU_SEMIPLANAR_420 && a->enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 &&
       a->enPixelFormat != PIXEL_FORMAT_YVU_SEMIPLANAR_422) ||
      a->enDynamicRange >= DYNAMIC_RANGE_BUTT || !RatesOk(a->stFrameRate) || a->stNrAttr.enNrType >= VPSS_NR_TYPE_BUTT ||
      a->stNrAttr.enCompressMode >= COMPRESS_MODE_BUTT || a->stNrAttr.enNrMotionMode >= NR_MOTION_MODE_BUTT)
    return HI_ERR_VPSS_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

// Sizes must be even because Render halves them for the chroma plane. The switches must be exactly
// HI_FALSE or HI_TRUE; other non-zero values are refused. A depth of 0 is allowed and means that
// nothing is queued for the user.
HI_S32 CheckChnAttr(const VPSS_CHN_ATTR_S* a) {
  if (!a) return HI_ERR_VPSS_NULL_PTR;
  if (a->enChnMode >= VPSS_CHN_MODE_BUTT || a->u32Width < 64 || a->u32Height < 64 || a->u32Width > 4096 ||
      a->u32Height > 4096 || (a->u32Width & 1) || (a->u32Height & 1) || a->enVideoFormat >= VIDEO_FORMAT_BUTT ||
      (a->enPixelFormat != PIXEL_FORMAT_YVU_SEMIPLANAR_420 && a->enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420) ||
      a->enDynamicRange >= DYNAMIC_RANGE_BUTT || a->enCompressMode >= COMPRESS_MODE_BUTT || !RatesOk(a->stFrameRate) ||
      a->u32Depth > kMaxDepth || (a->bMirror != HI_FALSE && a->bMirror != HI_TRUE) ||
      (a->bFlip != HI_FALSE && a->bFlip != HI_TRUE) || a->stAspectRatio.enMode >= ASPECT_RATIO_BUTT)
    return HI_ERR_VPSS_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

}  // namespace

// Works in three stages: under the lock it picks the channels and copies their attributes, without
// it each picture is rendered and given to encoders, and under it again the result is queued. The
// picture is dropped with no error if the group is unknown, stopped or made for smaller pictures.
void VpssGroupInput(VPSS_GRP grp, const PictureRef& pic) {
  if (!GrpOk(grp) || !pic) return;
  struct Job {
    VPSS_CHN chn;
    VPSS_CHN_ATTR_S attr;
  };
  std::vector<Job> jobs;
  {
    std::lock_guard<std::mutex> lk(P().mu);
    Grp& g = P().grps[grp];
    if (!g.created || !g.started || pic->width > g.attr.u32MaxW || pic->height > g.attr.u32MaxH) return;
    // The group's check comes first, so channel counters see only what the group let through: a
    // group at 30 to 15 and a channel at 30 to 10 together keep one picture in six.
    if (!RatePass(g.frc, g.attr.stFrameRate.s32SrcFrameRate, g.attr.stFrameRate.s32DstFrameRate)) return;
    for (VPSS_CHN c = 0; c < VPSS_MAX_PHY_CHN_NUM; ++c) {
      Chn& ch = g.chns[c];
      if (!ch.enabled) continue;
      if (!RatePass(ch.frc, ch.attr.stFrameRate.s32SrcFrameRate, ch.attr.stFrameRate.s32DstFrameRate)) continue;
      // The attributes are copied, so a SetChnAttr during the render affects the next picture and
      // not half of this one.
      jobs.push_back(Job{c, ch.attr});
    }
  }
  for (const Job& j : jobs) {
    // The next Scale on this thread reuses the buffer behind a compressed channel's o.plain, so
    // encoders must be given it within this pass of the loop.
    Output o = Scale(*pic, j.attr);
    const PictureRef& out = o.frame;
    // Bound encoders take the frame first: once it is queued its user may draw into it
    // (motion outlines through VGS), as the chip's frames are the user's to write.
    if (out)
      for (const MPP_CHN_S& d : BindDestsOf(MPP_CHN_S{HI_ID_VPSS, grp, j.chn}))
        if (d.enModId == HI_ID_VENC) VencBoundInput(d.s32ChnId, o.plain);
    std::vector<PictureRef> dropped;  // released after the lock: the pool takes its own lock
    {
      std::lock_guard<std::mutex> lk(P().mu);
      Chn& ch = P().grps[grp].chns[j.chn];
      if (!out) {
        ++ch.dropped;
        continue;
      }
      // The channel may have been disabled while the lock was free, and its queue must then stay
      // empty. The depth below is also read afresh, so one lowered meanwhile is respected.
      if (!ch.enabled) continue;
      uint32_t depth = ch.attr.u32Depth;
      if (depth > 0) {
        ch.queue.push_back(out);
        while (ch.queue.size() > depth) {
          dropped.push_back(ch.queue.front());
          ch.queue.pop_front();
        }
        P().cv.notify_all();
      }
    }
  }
}

// flip and mirror are written only when the answer is true, which needs attributes to have been
// set but not the channel to be enabled.
bool VpssChnFlipMirror(VPSS_GRP grp, VPSS_CHN chn, bool* flip, bool* mirror) {
  std::lock_guard<std::mutex> lk(P().mu);
  if (!GrpOk(grp) || !ChnOk(chn) || !P().grps[grp].chns[chn].attrSet) return false;
  *flip = P().grps[grp].chns[chn].attr.bFlip;
  *mirror = P().grps[grp].chns[chn].attr.bMirror;
  return true;
}

void VpssResetAll() {
  // The groups are swapped out under the lock, and their pictures are released only when old goes
  // out of scope after it. The raised generation wakes callers in GetChnFrame, who then find no
  // group.
  std::vector<Grp> old(VPSS_MAX_GRP_NUM);
  {
    std::lock_guard<std::mutex> lk(P().mu);
    for (int i = 0; i < VPSS_MAX_GRP_NUM; ++i) std::swap(old[i], P().grps[i]);
    ++P().generation;
    P().cv.notify_all();
  }
}

int CountVpssGroups() {
  std::lock_guard<std::mutex> lk(P().mu);
  int n = 0;
  for (auto& g : P().grps) n += g.created ? 1 : 0;
  return n;
}

std::string VpssNrxText(VPSS_GRP grp) {
  if (!GrpOk(grp)) return "";
  std::lock_guard<std::mutex> lk(P().mu);
  const Grp& g = P().grps[grp];
  if (!g.created) return "";
  std::string t = "mode=" + std::to_string(g.nrx.stNRXParam_V3.enOptMode) + " words=";
  for (int i = 0; i < VPSS_NRX_V3_WORDS; ++i)
    t += (i ? "," : "") + std::to_string(g.nrx.stNRXParam_V3.stNRXManual.stNRXParam.as32Word[i]);
  return t;
}

}  // namespace plat

using namespace plat;

extern "C" {

HI_S32 HI_MPI_VPSS_CreateGrp(VPSS_GRP grp, const VPSS_GRP_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VPSS_CreateGrp", "grp=%d max=%ux%u fmt=%d fps=%d/%d nr=%d", grp, a ? a->u32MaxW : 0,
             a ? a->u32MaxH : 0, a ? a->enPixelFormat : -1, a ? a->stFrameRate.s32SrcFrameRate : 0,
             a ? a->stFrameRate.s32DstFrameRate : 0, a ? a->bNrEn : 0);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (HI_S32 r = CheckGrpAttr(a)) return r;
  if (!SysInited()) return HI_ERR_VPSS_NOTREADY;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (g.created) return HI_ERR_VPSS_EXIST;
  g = Grp{};
  g.created = true;
  g.attr = *a;
  // Set here so that GetGrpNRXParam gives a valid version even if no parameters were ever stored.
  g.nrx.enNRVer = VPSS_NR_V3;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_DestroyGrp(VPSS_GRP grp) {
  PLAT_ENTER("HI_MPI_VPSS_DestroyGrp", "grp=%d", grp);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  // Declared outside the lock's block, so the group's pictures, handed-out ones included, are let
  // go after the lock. A ReleaseChnFrame for one of them then fails.
  Grp old;
  {
    std::lock_guard<std::mutex> lk(P().mu);
    Grp& g = P().grps[grp];
    if (!g.created) return HI_ERR_VPSS_UNEXIST;
    std::swap(old, g);
    ++P().generation;
    P().cv.notify_all();
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_StartGrp(VPSS_GRP grp) {
  PLAT_ENTER("HI_MPI_VPSS_StartGrp", "grp=%d", grp);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  g.started = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_StopGrp(VPSS_GRP grp) {
  PLAT_ENTER("HI_MPI_VPSS_StopGrp", "grp=%d", grp);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  // Queued frames stay and can still be fetched, since GetChnFrame does not ask whether the group
  // runs.
  g.started = false;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_ResetGrp(VPSS_GRP grp) {
  PLAT_ENTER("HI_MPI_VPSS_ResetGrp", "grp=%d", grp);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  // Declared before the lock guard, so it is destroyed after it and the pictures are released with
  // the lock free. The other methods with a drop variable depend on the same order.
  std::vector<PictureRef> drop;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  // Only waiting frames go; attributes, switches, counters and handed-out frames stay.
  for (auto& c : g.chns) {
    drop.insert(drop.end(), c.queue.begin(), c.queue.end());
    c.queue.clear();
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_GetGrpAttr(VPSS_GRP grp, VPSS_GRP_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VPSS_GetGrpAttr", "grp=%d", grp);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!a) return HI_ERR_VPSS_NULL_PTR;
  std::lock_guard<std::mutex> lk(P().mu);
  if (!P().grps[grp].created) return HI_ERR_VPSS_UNEXIST;
  *a = P().grps[grp].attr;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_SetGrpAttr(VPSS_GRP grp, const VPSS_GRP_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VPSS_SetGrpAttr", "grp=%d nr=%d", grp, a ? a->bNrEn : 0);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (HI_S32 r = CheckGrpAttr(a)) return r;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  if (g.started && (a->u32MaxW != g.attr.u32MaxW || a->u32MaxH != g.attr.u32MaxH || a->enPixelFormat != g.attr.enPixelFormat))
    return HI_ERR_VPSS_NOT_PERM;  // static while the group runs
  g.attr = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_SetGrpNRXParam(VPSS_GRP grp, const VPSS_GRP_NRX_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VPSS_SetGrpNRXParam", "grp=%d ver=%d mode=%d", grp, p ? p->enNRVer : -1,
             p ? p->stNRXParam_V3.enOptMode : -1);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!p) return HI_ERR_VPSS_NULL_PTR;
  if (p->enNRVer != VPSS_NR_V3) return HI_ERR_VPSS_NOT_SUPPORT;
  if (p->stNRXParam_V3.enOptMode != OPERATION_MODE_AUTO && p->stNRXParam_V3.enOptMode != OPERATION_MODE_MANUAL)
    return HI_ERR_VPSS_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  g.nrx = *p;
  g.nrx.stNRXParam_V3.stNRXAuto = VPSS_NRX_V3_AUTO_S{};  // the caller's tables are not kept
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_GetGrpNRXParam(VPSS_GRP grp, VPSS_GRP_NRX_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VPSS_GetGrpNRXParam", "grp=%d ver=%d", grp, p ? p->enNRVer : -1);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!p) return HI_ERR_VPSS_NULL_PTR;
  if (p->enNRVer != VPSS_NR_V3) return HI_ERR_VPSS_NOT_SUPPORT;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  // SetGrpNRXParam blanks the stored auto part, so the caller's own is saved across the copy and
  // put back.
  VPSS_NRX_V3_AUTO_S keepAuto = p->stNRXParam_V3.stNRXAuto;
  *p = g.nrx;
  p->stNRXParam_V3.stNRXAuto = keepAuto;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_SendFrame(VPSS_GRP grp, VI_PIPE pipe, const VIDEO_FRAME_INFO_S* f, HI_S32 ms) {
  PLAT_ENTER_QUIET("HI_MPI_VPSS_SendFrame");
  (void)ms;
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (pipe != 0) return HI_ERR_VPSS_ILLEGAL_PARAM;
  if (!f) return HI_ERR_VPSS_NULL_PTR;
  const VIDEO_FRAME_S& v = f->stVFrame;
  if (v.enPixelFormat != PIXEL_FORMAT_YVU_SEMIPLANAR_420 || v.u32Width < 64 || v.u32Height < 64 || v.u32Width > 4096 ||
      v.u32Height > 4096 || v.u32Stride[0] < v.u32Width || v.u32Stride[1] < v.u32Width)
    return HI_ERR_VPSS_ILLEGAL_PARAM;
  // Only memory of the platform is read.
  if (!AddressKnown(v.u64VirAddr[0], static_cast<uint64_t>(v.u32Stride[0]) * v.u32Height) ||
      !AddressKnown(v.u64VirAddr[1], static_cast<uint64_t>(v.u32Stride[1]) * (v.u32Height / 2)))
    return HI_ERR_VPSS_ILLEGAL_PARAM;
  {
    // These checks give the caller an error code; VpssGroupInput checks again because the lock is
    // let go in between.
    std::lock_guard<std::mutex> lk(P().mu);
    if (!P().grps[grp].created) return HI_ERR_VPSS_UNEXIST;
    if (!P().grps[grp].started) return HI_ERR_VPSS_NOT_PERM;
  }
  // The picture borrows the memory the frame points to and holds no block. That works because
  // VpssGroupInput reads it before returning and queues only the rendered copies.
  auto pic = std::make_shared<Picture>();
  // Odd sizes lose their last column or row: 1921 becomes 1920.
  pic->width = v.u32Width & ~1u;
  pic->height = v.u32Height & ~1u;
  pic->stride = v.u32Stride[0];
  pic->y = reinterpret_cast<uint8_t*>(v.u64VirAddr[0]);
  pic->vu = reinterpret_cast<uint8_t*>(v.u64VirAddr[1]);
  pic->pts = v.u64PTS;
  pic->timeRef = v.u32TimeRef;
  VpssGroupInput(grp, pic);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_SetChnAttr(VPSS_GRP grp, VPSS_CHN chn, const VPSS_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VPSS_SetChnAttr", "grp=%d chn=%d size=%ux%u cmp=%d fps=%d/%d mirror=%d flip=%d depth=%u", grp, chn,
             a ? a->u32Width : 0, a ? a->u32Height : 0, a ? a->enCompressMode : -1,
             a ? a->stFrameRate.s32SrcFrameRate : 0, a ? a->stFrameRate.s32DstFrameRate : 0, a ? a->bMirror : 0,
             a ? a->bFlip : 0, a ? a->u32Depth : 0);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  if (HI_S32 r = CheckChnAttr(a)) return r;
  // The chip's channels write plain or segment-compressed pictures, no other layout.
  if (a->enCompressMode != COMPRESS_MODE_NONE && a->enCompressMode != COMPRESS_MODE_SEG) return HI_ERR_VPSS_NOT_SUPPORT;
  std::vector<PictureRef> drop;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  Chn& c = g.chns[chn];
  c.attr = *a;
  c.attrSet = true;
  // A smaller depth applies at once: going from 4 to 1 drops the oldest waiting frames and keeps
  // the newest, and 0 empties the queue.
  while (c.queue.size() > a->u32Depth) {
    drop.push_back(c.queue.front());
    c.queue.pop_front();
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_GetChnAttr(VPSS_GRP grp, VPSS_CHN chn, VPSS_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VPSS_GetChnAttr", "grp=%d chn=%d", grp, chn);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  if (!a) return HI_ERR_VPSS_NULL_PTR;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  if (!g.chns[chn].attrSet) return HI_ERR_VPSS_NOT_PERM;
  *a = g.chns[chn].attr;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_EnableChn(VPSS_GRP grp, VPSS_CHN chn) {
  PLAT_ENTER("HI_MPI_VPSS_EnableChn", "grp=%d chn=%d", grp, chn);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  // This makes sure that each enabled channel has attributes that passed CheckChnAttr, which
  // VpssGroupInput uses unchecked.
  if (!g.chns[chn].attrSet) return HI_ERR_VPSS_NOT_PERM;
  g.chns[chn].enabled = true;
  return HI_SUCCESS;
}

// Disabling a channel that was never enabled succeeds, as on the chip.
HI_S32 HI_MPI_VPSS_DisableChn(VPSS_GRP grp, VPSS_CHN chn) {
  PLAT_ENTER("HI_MPI_VPSS_DisableChn", "grp=%d chn=%d", grp, chn);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  std::deque<PictureRef> drop;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  Chn& c = g.chns[chn];
  c.enabled = false;
  // Waiting frames are dropped, but handed-out ones stay in their map and can still be released
  // after the channel is off.
  drop.swap(c.queue);
  ++P().generation;
  P().cv.notify_all();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_GetChnFrame(VPSS_GRP grp, VPSS_CHN chn, VIDEO_FRAME_INFO_S* f, HI_S32 ms) {
  PLAT_ENTER_QUIET("HI_MPI_VPSS_GetChnFrame");
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  if (!f) return HI_ERR_VPSS_NULL_PTR;
  if (ms < -1) return HI_ERR_VPSS_ILLEGAL_PARAM;
  std::unique_lock<std::mutex> lk(P().mu);
  // The deadline is fixed once, so going round the loop again after a wake-up does not lengthen
  // the wait. It is not used when ms is -1, which waits without limit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    Grp& g = P().grps[grp];
    if (!g.created) return HI_ERR_VPSS_UNEXIST;
    Chn& c = g.chns[chn];
    if (!c.enabled || c.attr.u32Depth == 0) return HI_ERR_VPSS_NOT_PERM;
    if (!c.queue.empty()) {
      PictureRef p = c.queue.front();
      c.queue.pop_front();
      FillFrameInfo(*p, f);
      // The handle is the key ReleaseChnFrame looks up. The map's reference keeps the picture and
      // its block alive while the caller uses the frame.
      c.handedOut[p->block->handle] = p;
      return HI_SUCCESS;
    }
    if (ms == 0) return HI_ERR_VPSS_BUF_EMPTY;
    // Read under the lock just before sleeping, so any later disable, destroy or full reset
    // changes the count, ends the wait and lets the loop answer with the right code. The count
    // covers all groups; a change elsewhere just sends the caller round to wait again.
    uint64_t gen = P().generation;
    auto ready = [&] {
      Grp& gg = P().grps[grp];
      return P().generation != gen || !gg.created || !gg.chns[chn].queue.empty();
    };
    if (ms < 0) P().cv.wait(lk, ready);
    else if (!P().cv.wait_until(lk, deadline, ready)) return HI_ERR_VPSS_BUF_EMPTY;
  }
}

HI_S32 HI_MPI_VPSS_ReleaseChnFrame(VPSS_GRP grp, VPSS_CHN chn, const VIDEO_FRAME_INFO_S* f) {
  PLAT_ENTER_QUIET("HI_MPI_VPSS_ReleaseChnFrame");
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  if (!f) return HI_ERR_VPSS_NULL_PTR;
  PictureRef drop;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  auto& out = g.chns[chn].handedOut;
  auto it = out.find(f->u32BlkHandle);
  // The luma address must match as well as the handle. A frame that fails either test, or was
  // already released, leaves the map unchanged.
  if (it == out.end() || reinterpret_cast<uint64_t>(it->second->y) != f->stVFrame.u64VirAddr[0])
    return HI_ERR_VPSS_ILLEGAL_PARAM;
  drop = std::move(it->second);
  out.erase(it);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_SetChnBufWrapAttr(VPSS_GRP grp, VPSS_CHN chn, const VPSS_CHN_BUF_WRAP_S* w) {
  PLAT_ENTER("HI_MPI_VPSS_SetChnBufWrapAttr", "grp=%d chn=%d enable=%d", grp, chn, w ? w->bEnable : 0);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  if (!w) return HI_ERR_VPSS_NULL_PTR;
  if (chn != 0 && w->bEnable) return HI_ERR_VPSS_NOT_SUPPORT;  // only channel 0 wraps
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  // The wrap setting can only be changed before EnableChn or after DisableChn.
  if (g.chns[chn].enabled) return HI_ERR_VPSS_NOT_PERM;
  g.chns[chn].wrap = *w;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_GetChnBufWrapAttr(VPSS_GRP grp, VPSS_CHN chn, VPSS_CHN_BUF_WRAP_S* w) {
  PLAT_ENTER("HI_MPI_VPSS_GetChnBufWrapAttr", "grp=%d chn=%d", grp, chn);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  if (!w) return HI_ERR_VPSS_NULL_PTR;
  std::lock_guard<std::mutex> lk(P().mu);
  if (!P().grps[grp].created) return HI_ERR_VPSS_UNEXIST;
  *w = P().grps[grp].chns[chn].wrap;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPSS_TriggerSnapFrame(VPSS_GRP grp, VPSS_CHN chn, HI_U32 n) {
  PLAT_ENTER("HI_MPI_VPSS_TriggerSnapFrame", "grp=%d chn=%d count=%u", grp, chn, n);
  if (!GrpOk(grp)) return HI_ERR_VPSS_INVALID_DEVID;
  if (!ChnOk(chn)) return HI_ERR_VPSS_INVALID_CHNID;
  // The count only has to lie between 1 and 64; it is not stored.
  if (n == 0 || n > 64) return HI_ERR_VPSS_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(P().mu);
  Grp& g = P().grps[grp];
  if (!g.created) return HI_ERR_VPSS_UNEXIST;
  if (!g.chns[chn].enabled) return HI_ERR_VPSS_NOT_PERM;
  return HI_SUCCESS;  // every processed frame reaches the bound encoder anyway
}

}  // extern "C"
