// IVE DMA and the IVS motion-detection library: block differences between two luma images,
// thresholded and labelled into connected regions.
#include <string.h>

#include <algorithm>
#include <map>

#include "hi_ivs_md.h"
#include "internal.h"
#include "mpi_ive.h"

namespace plat {
namespace {

// Copies or fills memory blocks on the CPU while reporting them as jobs of an engine, and finds
// moving regions between two 8-bit images. One mutex-guarded state holds the job finish times and
// the motion channels with their attributes. A DMA call does its work before it returns and
// records a finish time, which the query call compares with the clock. Motion channels can be
// created after the init call; processing copies a channel's attributes, measures block
// differences, thresholds them, joins moved blocks into regions and writes one result structure to
// the caller's memory.
struct IveState {
  std::mutex mu;
  // Raised before use, so the first handle is 1 and the query can reject 0 and below.
  IVE_HANDLE lastHandle = 0;
  // Jobs not yet seen finished: handle -> time the engine is done with it.
  std::map<IVE_HANDLE, uint64_t> busyUntil;
  bool mdInited = false;
  std::map<MD_CHN, MD_ATTR_S> md;
};

IveState& V() { return Global<IveState>(); }

// The last row needs its width only, not a full stride: width 100, height 3 and stride 128 give
// 128 * 2 + 100 = 356 bytes. Height is tested first so that height - 1 cannot wrap, and the
// product is taken in 64 bits.
bool DataOk(const IVE_DATA_S& d) {
  return d.u32Width > 0 && d.u32Height > 0 && d.u32Width <= 8192 && d.u32Height <= 8192 && d.u32Stride >= d.u32Width &&
         AddressKnown(d.u64PhyAddr, static_cast<uint64_t>(d.u32Stride) * (d.u32Height - 1) + d.u32Width);
}

// The size must equal the channel's exactly, because the block loops take their bounds from the
// channel and not from the image.
bool GreyImageOk(const IVE_IMAGE_S* img, uint32_t w, uint32_t h) {
  return img && img->enType == IVE_IMAGE_TYPE_U8C1 && img->u32Width == w && img->u32Height == h &&
         img->au32Stride[0] >= w &&
         AddressKnown(img->au64VirAddr[0], static_cast<uint64_t>(img->au32Stride[0]) * (h - 1) + w);
}

// A zero step is refused because the loop that raises the area threshold would then never end. A
// zero difference threshold would mark every block as moved.
HI_S32 CheckMdAttr(const MD_ATTR_S* a) {
  if (!a) return HI_ERR_IVE_NULL_PTR;
  if (a->enAlgMode < MD_ALG_MODE_BG || a->enAlgMode >= MD_ALG_MODE_BUTT || a->enSadMode < IVE_SAD_MODE_MB_4X4 ||
      a->enSadMode >= IVE_SAD_MODE_BUTT || a->enSadOutCtrl < IVE_SAD_OUT_CTRL_16BIT_BOTH ||
      a->enSadOutCtrl >= IVE_SAD_OUT_CTRL_BUTT || a->u32Width < 64 || a->u32Height < 64 || a->u32Width > 1920 ||
      a->u32Height > 1080 || a->u16SadThr == 0 || a->stCclCtrl.enMode < IVE_CCL_MODE_4C ||
      a->stCclCtrl.enMode >= IVE_CCL_MODE_BUTT || a->stCclCtrl.u16Step == 0)
    return HI_ERR_IVE_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

// Bounds are in blocks, not pixels. The minimums start at the top of the range and the maximums at
// 0, so the first block added sets all four.
struct Comp {
  uint32_t blocks = 0, minX = UINT32_MAX, maxX = 0, minY = UINT32_MAX, maxY = 0;
};

}  // namespace

// The handle counter is kept, so a handle from before the reset still passes the query's range
// check and, having no entry, reads as finished.
void IveResetAll() {
  std::lock_guard<std::mutex> lk(V().mu);
  V().mdInited = false;
  V().md.clear();
  V().busyUntil.clear();
}

int CountMdChns() {
  std::lock_guard<std::mutex> lk(V().mu);
  return static_cast<int>(V().md.size());
}

}  // namespace plat

using namespace plat;

extern "C" {

HI_S32 HI_MPI_IVE_DMA(IVE_HANDLE* handle, IVE_DATA_S* src, IVE_DST_DATA_S* dst, IVE_DMA_CTRL_S* ctrl, HI_BOOL instant) {
  PLAT_ENTER_QUIET("HI_MPI_IVE_DMA");
  (void)instant;
  // A null dst is not refused here: the fill modes write into src itself, and the copy mode makes
  // its own check.
  if (!handle || !src || !ctrl) return HI_ERR_IVE_NULL_PTR;
  if (ctrl->enMode < IVE_DMA_MODE_DIRECT_COPY || ctrl->enMode >= IVE_DMA_MODE_BUTT) return HI_ERR_IVE_ILLEGAL_PARAM;
  if (ctrl->enMode == IVE_DMA_MODE_INTERVAL_COPY) return HI_ERR_IVE_NOT_SUPPORT;
  if (!DataOk(*src)) return HI_ERR_IVE_ILLEGAL_PARAM;
  uint8_t* s = reinterpret_cast<uint8_t*>(src->u64PhyAddr);
  if (ctrl->enMode == IVE_DMA_MODE_DIRECT_COPY) {
    if (!dst) return HI_ERR_IVE_NULL_PTR;
    // The target may be larger than the source; its extra columns and rows keep their contents.
    if (!DataOk(*dst) || dst->u32Width < src->u32Width || dst->u32Height < src->u32Height) return HI_ERR_IVE_ILLEGAL_PARAM;
    uint8_t* d = reinterpret_cast<uint8_t*>(dst->u64PhyAddr);
    // Rows are copied one at a time because the two strides may differ.
    for (uint32_t r = 0; r < src->u32Height; ++r)
      memmove(d + static_cast<size_t>(r) * dst->u32Stride, s + static_cast<size_t>(r) * src->u32Stride, src->u32Width);
  } else {
    // The pattern is the first 3 or 8 bytes of the value as they lie in memory. Only whole
    // patterns are written: a row 10 bytes wide takes three 3-byte patterns, and its last byte
    // stays as it was.
    size_t n = ctrl->enMode == IVE_DMA_MODE_SET_3BYTE ? 3 : 8;
    for (uint32_t r = 0; r < src->u32Height; ++r) {
      uint8_t* row = s + static_cast<size_t>(r) * src->u32Stride;
      for (uint32_t x = 0; x + n <= src->u32Width; x += static_cast<uint32_t>(n)) memcpy(row + x, &ctrl->u64Val, n);
    }
  }
  // The engine copies about 1 GB/s after a fixed start-up: callers see it busy meanwhile.
  uint64_t bytes = static_cast<uint64_t>(src->u32Width) * src->u32Height;
  // Taken after the copying, so a large block does not hold up other calls that need the state.
  std::lock_guard<std::mutex> lk(V().mu);
  *handle = ++V().lastHandle;
  // Restarts the count so that the next handle is 1 instead of a signed overflow.
  if (V().lastHandle == INT32_MAX) V().lastHandle = 0;
  // Bounds the map for callers that never query. The map is ordered by handle, so the lowest one
  // goes, and that job then reads as finished.
  if (V().busyUntil.size() >= 1024) V().busyUntil.erase(V().busyUntil.begin());
  // Times are in microseconds, and 1 GB/s is 1000 bytes in each: 1920 x 1080 bytes give 50 + 2073
  // = 2123 us.
  V().busyUntil[*handle] = NowUs() + 50 + bytes / 1000;
  return HI_SUCCESS;
}

// Never waits, even when block is set: it compares the clock with the recorded time and answers at
// once.
HI_S32 HI_MPI_IVE_Query(IVE_HANDLE h, HI_BOOL* finish, HI_BOOL block) {
  PLAT_ENTER_QUIET("HI_MPI_IVE_Query");
  if (!finish) return HI_ERR_IVE_NULL_PTR;
  std::lock_guard<std::mutex> lk(V().mu);
  if (h <= 0 || h > V().lastHandle) return HI_ERR_IVE_ILLEGAL_PARAM;
  auto it = V().busyUntil.find(h);
  if (it != V().busyUntil.end() && NowUs() < it->second) {
    *finish = HI_FALSE;
    // As the chip: a blocking query that finds the job running answers "query time-out".
    return block ? HI_ERR_IVE_QUERY_TIMEOUT : HI_SUCCESS;
  }
  // The entry is dropped once the job is seen finished. A later query for the same handle finds
  // none and gives the same answer.
  if (it != V().busyUntil.end()) V().busyUntil.erase(it);
  *finish = HI_TRUE;
  return HI_SUCCESS;
}

HI_S32 HI_IVS_MD_Init(HI_VOID) {
  PLAT_ENTER("HI_IVS_MD_Init", "%s", "");
  std::lock_guard<std::mutex> lk(V().mu);
  // A repeated call keeps the channels that already exist.
  V().mdInited = true;
  return HI_SUCCESS;
}

HI_S32 HI_IVS_MD_Exit(HI_VOID) {
  PLAT_ENTER("HI_IVS_MD_Exit", "%s", "");
  std::lock_guard<std::mutex> lk(V().mu);
  V().mdInited = false;
  // Attributes go with the channels, so after a new init each channel must be created again.
  V().md.clear();
  return HI_SUCCESS;
}

HI_S32 HI_IVS_MD_CreateChn(MD_CHN chn, MD_ATTR_S* a) {
  PLAT_ENTER("HI_IVS_MD_CreateChn", "chn=%d size=%ux%u alg=%d sad=%d thr=%u outctl=%d ccl=%d/%u/%u add=%u/%u", chn,
             a ? a->u32Width : 0, a ? a->u32Height : 0, a ? a->enAlgMode : -1, a ? a->enSadMode : -1,
             a ? a->u16SadThr : 0, a ? a->enSadOutCtrl : -1, a ? a->stCclCtrl.enMode : -1,
             a ? a->stCclCtrl.u16InitAreaThr : 0, a ? a->stCclCtrl.u16Step : 0, a ? a->stAddCtrl.u0q16X : 0,
             a ? a->stAddCtrl.u0q16Y : 0);
  if (chn < 0 || chn >= MD_MAX_CHN) return HI_ERR_IVE_INVALID_CHNID;
  // Checked before the lock and before the init test, so bad attributes are reported even when the
  // library is not ready.
  if (HI_S32 r = CheckMdAttr(a)) return r;
  std::lock_guard<std::mutex> lk(V().mu);
  if (!V().mdInited) return HI_ERR_IVE_NOTREADY;
  if (V().md.count(chn)) return HI_ERR_IVE_EXIST;
  V().md[chn] = *a;
  return HI_SUCCESS;
}

HI_S32 HI_IVS_MD_DestroyChn(MD_CHN chn) {
  PLAT_ENTER("HI_IVS_MD_DestroyChn", "chn=%d", chn);
  if (chn < 0 || chn >= MD_MAX_CHN) return HI_ERR_IVE_INVALID_CHNID;
  std::lock_guard<std::mutex> lk(V().mu);
  // The erase gives the number of entries removed, so 0 means the channel did not exist.
  return V().md.erase(chn) ? HI_SUCCESS : HI_ERR_IVE_UNEXIST;
}

HI_S32 HI_IVS_MD_SetChnAttr(MD_CHN chn, MD_ATTR_S* a) {
  PLAT_ENTER("HI_IVS_MD_SetChnAttr", "chn=%d", chn);
  if (chn < 0 || chn >= MD_MAX_CHN) return HI_ERR_IVE_INVALID_CHNID;
  if (HI_S32 r = CheckMdAttr(a)) return r;
  std::lock_guard<std::mutex> lk(V().mu);
  auto it = V().md.find(chn);
  if (it == V().md.end()) return HI_ERR_IVE_UNEXIST;
  // The size is fixed at creation; the other attributes may change and apply from the next
  // processing call.
  if (a->u32Width != it->second.u32Width || a->u32Height != it->second.u32Height) return HI_ERR_IVE_NOT_PERM;
  it->second = *a;
  return HI_SUCCESS;
}

HI_S32 HI_IVS_MD_GetChnAttr(MD_CHN chn, MD_ATTR_S* a) {
  PLAT_ENTER("HI_IVS_MD_GetChnAttr", "chn=%d", chn);
  if (chn < 0 || chn >= MD_MAX_CHN) return HI_ERR_IVE_INVALID_CHNID;
  if (!a) return HI_ERR_IVE_NULL_PTR;
  std::lock_guard<std::mutex> lk(V().mu);
  auto it = V().md.find(chn);
  if (it == V().md.end()) return HI_ERR_IVE_UNEXIST;
  *a = it->second;
  return HI_SUCCESS;
}

HI_S32 HI_IVS_MD_Process(MD_CHN chn, IVE_SRC_IMAGE_S* cur, IVE_SRC_IMAGE_S* ref, IVE_DST_IMAGE_S* sad,
                         IVE_DST_MEM_INFO_S* blob) {
  PLAT_ENTER_QUIET("HI_IVS_MD_Process");
  if (chn < 0 || chn >= MD_MAX_CHN) return HI_ERR_IVE_INVALID_CHNID;
  if (!cur || !ref || !blob) return HI_ERR_IVE_NULL_PTR;
  MD_ATTR_S a;
  {
    // The lock covers just this copy. A change or removal of the channel during the pixel work
    // does not affect the call under way.
    std::lock_guard<std::mutex> lk(V().mu);
    auto it = V().md.find(chn);
    if (it == V().md.end()) return HI_ERR_IVE_UNEXIST;
    a = it->second;
  }
  const uint32_t w = a.u32Width, h = a.u32Height;
  if (!GreyImageOk(cur, w, h) || !GreyImageOk(ref, w, h)) return HI_ERR_IVE_ILLEGAL_PARAM;
  if (blob->u32Size < sizeof(IVE_CCBLOB_S) || !AddressKnown(blob->u64VirAddr, sizeof(IVE_CCBLOB_S)))
    return HI_ERR_IVE_ILLEGAL_PARAM;
  // Modes 0, 1 and 2 give blocks of 4, 8 and 16 pixels. Partial blocks at the right and bottom are
  // left out: height 1080 with 16-pixel blocks gives 67 rows, and the last 8 pixel rows are not
  // compared.
  const uint32_t b = 4u << a.enSadMode, gw = w / b, gh = h / b;
  // Each cell is 0 for still, 1 for moved and not yet labelled, 2 for already placed in a region.
  std::vector<uint8_t> moved(static_cast<size_t>(gw) * gh);
  std::vector<uint16_t> sadv(moved.size());
  const uint8_t* pc = reinterpret_cast<const uint8_t*>(cur->au64VirAddr[0]);
  const uint8_t* pr = reinterpret_cast<const uint8_t*>(ref->au64VirAddr[0]);
  for (uint32_t by = 0; by < gh; ++by)
    for (uint32_t bx = 0; bx < gw; ++bx) {
      uint32_t sum = 0;
      for (uint32_t y = by * b; y < by * b + b; ++y) {
        const uint8_t* rc = pc + static_cast<size_t>(y) * cur->au32Stride[0] + bx * b;
        const uint8_t* rr = pr + static_cast<size_t>(y) * ref->au32Stride[0] + bx * b;
        for (uint32_t x = 0; x < b; ++x) sum += static_cast<uint32_t>(std::abs(rc[x] - rr[x]));
      }
      // Scales the sum to that of a 4x4 block, so one threshold suits all block sizes. A
      // difference of 10 at each pixel gives 2560 * 16 / 256 = 160 for 16x16 blocks and also 160
      // for 4x4.
      uint32_t norm = sum * 16 / (b * b);
      sadv[static_cast<size_t>(by) * gw + bx] = static_cast<uint16_t>(std::min<uint32_t>(norm, 65535));
      moved[static_cast<size_t>(by) * gw + bx] = norm >= a.u16SadThr;
    }
  // The difference map is optional: with a size or type that does not fit it is skipped, and the
  // call still succeeds.
  if (sad && sad->u32Width == gw && sad->u32Height == gh &&
      (sad->enType == IVE_IMAGE_TYPE_U16C1 || sad->enType == IVE_IMAGE_TYPE_U8C1)) {
    bool wide = sad->enType == IVE_IMAGE_TYPE_U16C1;
    // The stride counts elements, not bytes, hence the factor 2 for 16-bit output.
    if (AddressKnown(sad->au64VirAddr[0], static_cast<uint64_t>(sad->au32Stride[0]) * gh * (wide ? 2 : 1))) {
      uint8_t* out = reinterpret_cast<uint8_t*>(sad->au64VirAddr[0]);
      for (uint32_t y = 0; y < gh; ++y)
        for (uint32_t x = 0; x < gw; ++x) {
          uint16_t v = sadv[static_cast<size_t>(y) * gw + x];
          if (wide) memcpy(out + (static_cast<size_t>(y) * sad->au32Stride[0] + x) * 2, &v, 2);
          else out[static_cast<size_t>(y) * sad->au32Stride[0] + x] = static_cast<uint8_t>(std::min<uint16_t>(v, 255));
        }
    }
  }
  // Connected regions of moved blocks.
  std::vector<Comp> comps;
  std::vector<uint32_t> stack;
  bool eight = a.stCclCtrl.enMode == IVE_CCL_MODE_8C;
  for (uint32_t i = 0; i < moved.size(); ++i) {
    if (moved[i] != 1) continue;
    Comp c;
    moved[i] = 2;
    // An explicit stack takes the place of recursion, which could go very deep when most of a
    // large image has moved.
    stack.assign(1, i);
    while (!stack.empty()) {
      uint32_t k = stack.back();
      stack.pop_back();
      // Turns the flat index back into a cell: with 10 blocks to a row, 23 is column 3, row 2.
      uint32_t x = k % gw, y = k / gw;
      ++c.blocks;
      c.minX = std::min(c.minX, x), c.maxX = std::max(c.maxX, x);
      c.minY = std::min(c.minY, y), c.maxY = std::max(c.maxY, y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // Diagonal neighbours count in 8-connected mode only.
          if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
          int nx = static_cast<int>(x) + dx, ny = static_cast<int>(y) + dy;
          if (nx < 0 || ny < 0 || nx >= static_cast<int>(gw) || ny >= static_cast<int>(gh)) continue;
          uint32_t n = static_cast<uint32_t>(ny) * gw + static_cast<uint32_t>(nx);
          if (moved[n] == 1) {
            // Marked when pushed, not when popped, so no block is stacked or counted twice.
            moved[n] = 2;
            stack.push_back(n);
          }
        }
    }
    comps.push_back(c);
  }
  uint32_t thr = a.stCclCtrl.u16InitAreaThr;
  // Reads thr by reference, so each call counts with the value just raised. Areas are in pixels: 5
  // blocks of 8x8 are 320.
  auto count = [&] {
    return static_cast<size_t>(std::count_if(comps.begin(), comps.end(), [&](const Comp& c) { return c.blocks * b * b >= thr; }));
  };
  while (count() > IVE_MAX_REGION_NUM && thr < 65535) thr = std::min<uint32_t>(thr + a.stCclCtrl.u16Step, 65535);
  IVE_CCBLOB_S out{};
  out.u16CurAreaThr = static_cast<HI_U16>(thr);
  // -1 tells the caller that too many regions remained even at the highest threshold.
  out.s8LabelStatus = count() > IVE_MAX_REGION_NUM ? -1 : 0;
  uint32_t n = 0;
  for (const Comp& c : comps) {
    // If there are still too many, those met first in row order are kept.
    if (c.blocks * b * b < thr || n >= IVE_MAX_REGION_NUM) continue;
    IVE_REGION_S& r = out.astRegion[n++];
    r.u32Area = c.blocks * b * b;
    r.u16Left = static_cast<HI_U16>(c.minX * b);
    // Edges are inclusive pixels: block columns 2 to 4 of size 8 give left 16 and right 39.
    r.u16Right = static_cast<HI_U16>((c.maxX + 1) * b - 1);
    r.u16Top = static_cast<HI_U16>(c.minY * b);
    r.u16Bottom = static_cast<HI_U16>((c.maxY + 1) * b - 1);
  }
  out.u8RegionNum = static_cast<HI_U8>(n);
  memcpy(reinterpret_cast<void*>(blob->u64VirAddr), &out, sizeof out);
  return HI_SUCCESS;
}

}  // extern "C"
