// RGN: overlay regions (bitmaps copied when set) attached to encoder channels and blended
// into each encoder's own copy of a frame.
#include <string.h>

#include <algorithm>
#include <map>

#include "internal.h"
#include "platform_testctl.h"

namespace plat {
namespace {

// Keeps a table of regions indexed by handle and paints the visible ones over NV21-style frames,
// luma plane plus interleaved V/U. A region is created with its attributes, gets pixels through
// SetBitMap or through GetCanvasInfo followed by UpdateCanvas, and is attached to channels with a
// position, alphas and a layer. Both pixel paths end in Convert, which turns the source format
// into YUV once, so that RgnBlendInto only has to mix. One mutex covers the whole table, and
// blending holds it too, so no call can change a region halfway through a frame.
constexpr uint32_t kMaxOverlaysPerChn = OVERLAY_MAX_NUM_VENC;

// One converted pixel. Keeping the opacity beside the colour lets the blend apply each channel's
// own foreground and background alpha without converting the bitmap again.
struct Px {
  uint8_t y, u, v, a;  // a: 0..255 opacity class (255 = foreground)
};

// One slot of the handle table; a default-constructed Region is a free slot. pixels holds bmpW x
// bmpH entries, row by row without padding, and is empty until a bitmap or canvas is set. The
// bitmap may be smaller than the size in attr, so drawing code must use bmpW and bmpH.
struct Region {
  bool created = false;
  RGN_ATTR_S attr{};
  uint32_t bmpW = 0, bmpH = 0;
  std::vector<Px> pixels;                        // the shown bitmap, converted
  std::vector<uint8_t> raw;                      // the same as it was set, for the test dump
  std::vector<uint8_t> canvas;                   // drawing canvas of GetCanvasInfo
  std::map<VENC_CHN, RGN_CHN_ATTR_S> attached;   // encoder channel -> display attributes
};

// The handle is the index into rgns. Code must hold mu for as long as it uses a reference,
// iterator or pointer into a slot, since Destroy and RgnResetAll overwrite slots in place.
struct RgnState {
  std::mutex mu;
  Region rgns[RGN_HANDLE_MAX];
};

RgnState& R() { return Global<RgnState>(); }

bool HandleOk(RGN_HANDLE h) { return h < RGN_HANDLE_MAX; }
bool IsOverlay(RGN_TYPE_E t) { return t == OVERLAY_RGN || t == OVERLAYEX_RGN; }

// Bytes per pixel, with 0 for formats that have no whole number of bytes or are not supported. The
// 2-bit format also gives 0, so callers work out its stride separately before using this result.
uint32_t Bpp(PIXEL_FORMAT_E f) {
  switch (f) {
    case PIXEL_FORMAT_ARGB_1555:
    case PIXEL_FORMAT_ARGB_4444: return 2;
    case PIXEL_FORMAT_ARGB_8888: return 4;
    default: return 0;
  }
}

bool FormatOk(PIXEL_FORMAT_E f) { return Bpp(f) != 0 || f == PIXEL_FORMAT_ARGB_2BPP; }

// Integer BT.601 limited-range conversion, with weights scaled by 256 and 128 added for rounding.
// White (255,255,255) gives y = 16 + (56228 >> 8) = 235 with u and v at 128; pure red gives 82,
// 90, 240. The alpha passes through unchanged.
Px ToYuv(int r, int g, int b, uint8_t a) {
  int y = 16 + ((66 * r + 129 * g + 25 * b + 128) >> 8);
  int u = 128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8);
  int v = 128 + ((112 * r - 94 * g - 18 * b + 128) >> 8);
  return Px{static_cast<uint8_t>(std::clamp(y, 0, 255)), static_cast<uint8_t>(std::clamp(u, 0, 255)),
            static_cast<uint8_t>(std::clamp(v, 0, 255)), a};
}

// Converts a bitmap of the region's format; stride in bytes.
void Convert(Region& r, const uint8_t* data, uint32_t w, uint32_t h, uint32_t stride) {
  // The caller holds the lock, has checked that the data is in the region's format, and supplies
  // at least stride x h readable bytes. The old bitmap is replaced as a whole, including its size.
  PIXEL_FORMAT_E f = r.attr.unAttr.stOverlay.enPixelFmt;
  r.bmpW = w;
  r.bmpH = h;
  r.pixels.resize(static_cast<size_t>(w) * h);
  r.raw.assign(data, data + static_cast<size_t>(stride) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < w; ++x) {
      Px& p = r.pixels[static_cast<size_t>(y) * w + x];
      if (f == PIXEL_FORMAT_ARGB_1555) {
        // 16-bit pixels are put together from bytes, low byte first, so the source needs no
        // alignment.
        uint16_t v = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
        int R5 = (v >> 10) & 31, G5 = (v >> 5) & 31, B5 = v & 31;
        // Five bits widen to eight by repeating the top bits below, so 31 becomes 248 | 7 = 255
        // and 16 becomes 128 | 4 = 132; a plain shift would never reach full white. The single
        // alpha bit selects class 255 or 0, which the blend maps to the foreground or background
        // alpha.
        p = ToYuv(R5 << 3 | R5 >> 2, G5 << 3 | G5 >> 2, B5 << 3 | B5 >> 2, (v & 0x8000) ? 255 : 0);
      } else if (f == PIXEL_FORMAT_ARGB_4444) {
        uint16_t v = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
        int A = (v >> 12) & 15, R4 = (v >> 8) & 15, G4 = (v >> 4) & 15, B4 = v & 15;
        // Multiplying by 17 copies the four bits into both halves of the byte: 15 gives 255 and 8
        // gives 136. Alpha can therefore take values between the two classes.
        p = ToYuv(R4 * 17, G4 * 17, B4 * 17, static_cast<uint8_t>(A * 17));
      } else if (f == PIXEL_FORMAT_ARGB_8888) {
        const uint8_t* q = row + 4 * x;  // B, G, R, A in memory
        p = ToYuv(q[2], q[1], q[0], q[3]);
      } else {  // 2 bits per pixel: a set pixel is drawn white
        // Four pixels share a byte, the leftmost in the top two bits. Pixel 5 is in byte 1 and is
        // shifted down by 2 * (3 - 1) = 4.
        int bits = (row[x / 4] >> (2 * (3 - x % 4))) & 3;
        p = bits ? Px{235, 128, 128, 255} : Px{16, 128, 128, 0};
      }
    }
  }
}

// Shared by Create and SetAttr, so stored overlay attributes have even sides from 2 to 8192 and 1
// to 6 canvases. Later code relies on this, for example when UpdateCanvas divides by the height.
// Other region types pass on their type alone.
HI_S32 CheckAttr(const RGN_ATTR_S* a) {
  if (!a) return HI_ERR_RGN_NULL_PTR;
  if (a->enType < OVERLAY_RGN || a->enType >= RGN_BUTT) return HI_ERR_RGN_ILLEGAL_PARAM;
  if (IsOverlay(a->enType)) {
    const OVERLAY_ATTR_S& o = a->unAttr.stOverlay;
    if (!FormatOk(o.enPixelFmt) || o.stSize.u32Width < 2 || o.stSize.u32Height < 2 || o.stSize.u32Width > 8192 ||
        o.stSize.u32Height > 8192 || (o.stSize.u32Width & 1) || (o.stSize.u32Height & 1) || o.u32CanvasNum < 1 ||
        o.u32CanvasNum > 6)
      return HI_ERR_RGN_ILLEGAL_PARAM;
  }
  return HI_SUCCESS;
}

// Checks display attributes against the region's type. The limits are what RgnBlendInto counts on:
// a position that is not negative makes the cast to unsigned valid, an even one lines up with the
// 2x2 chroma blocks, and alphas up to 128 keep 128 - a from wrapping.
HI_S32 CheckChnAttr(const RGN_CHN_ATTR_S* a, RGN_TYPE_E type) {
  if (!a) return HI_ERR_RGN_NULL_PTR;
  if ((a->bShow != HI_FALSE && a->bShow != HI_TRUE) || a->enType != type) return HI_ERR_RGN_ILLEGAL_PARAM;
  if (IsOverlay(type)) {
    const OVERLAY_CHN_ATTR_S& o = a->unChnAttr.stOverlayChn;
    if (o.stPoint.s32X < 0 || o.stPoint.s32Y < 0 || o.stPoint.s32X > 8190 || o.stPoint.s32Y > 8190 ||
        (o.stPoint.s32X & 1) || (o.stPoint.s32Y & 1) || o.u32FgAlpha > 128 || o.u32BgAlpha > 128 || o.u32Layer > 7)
      return HI_ERR_RGN_ILLEGAL_PARAM;
  }
  return HI_SUCCESS;
}

// Accepts only encoder channels on device 0 with a number in range. It does not look at whether
// the channel exists; AttachToChn asks that separately.
HI_S32 ChnTarget(const MPP_CHN_S* c) {
  if (!c) return HI_ERR_RGN_NULL_PTR;
  if (c->enModId != HI_ID_VENC) return HI_ERR_RGN_NOT_SUPPORT;
  if (c->s32DevId != 0) return HI_ERR_RGN_INVALID_DEVID;
  if (c->s32ChnId < 0 || c->s32ChnId >= VENC_MAX_CHN_NUM) return HI_ERR_RGN_INVALID_CHNID;
  return HI_SUCCESS;
}

}  // namespace

// Mixes the channel's visible regions into the frame in place. Y and VU share one stride, and w
// and h bound the drawing. The lock is kept to the end because items points straight into the
// region table and its attachment maps.
void RgnBlendInto(VENC_CHN chn, uint8_t* Y, uint8_t* VU, uint32_t stride, uint32_t w, uint32_t h) {
  std::lock_guard<std::mutex> lk(R().mu);
  struct Item {
    const Region* r;
    const OVERLAY_CHN_ATTR_S* o;
  };
  std::vector<Item> items;
  for (auto& r : R().rgns) {
    if (!r.created || !IsOverlay(r.attr.enType) || r.pixels.empty()) continue;
    auto it = r.attached.find(chn);
    if (it == r.attached.end() || !it->second.bShow) continue;
    items.push_back(Item{&r, &it->second.unChnAttr.stOverlayChn});
  }
  // Lower layers are painted first, so higher ones end on top. Items were collected in handle
  // order and the sort is stable, so of two regions on the same layer the one with the higher
  // handle covers the other.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.o->u32Layer < b.o->u32Layer; });
  for (const Item& it : items) {
    const Region& r = *it.r;
    uint32_t x0 = static_cast<uint32_t>(it.o->stPoint.s32X), y0 = static_cast<uint32_t>(it.o->stPoint.s32Y);
    // A region that starts outside the frame is skipped here, which also keeps the subtractions
    // below from wrapping. A 200-wide bitmap at x0 = 1800 in a 1920-wide frame is then cut to 120
    // columns.
    if (x0 >= w || y0 >= h) continue;
    uint32_t bw = std::min(r.bmpW, w - x0), bh = std::min(r.bmpH, h - y0);
    uint32_t fg = it.o->u32FgAlpha, bg = it.o->u32BgAlpha;
    for (uint32_t y = 0; y < bh; ++y) {
      uint8_t* yr = Y + static_cast<size_t>(y0 + y) * stride + x0;
      // A chroma row serves two luma rows, hence the halved row number. A V/U pair takes two bytes
      // for two pixels, so the column offset in bytes equals the luma column.
      uint8_t* cr = VU + static_cast<size_t>((y0 + y) / 2) * stride + (x0 & ~1u);
      const Px* src = r.pixels.data() + static_cast<size_t>(y) * r.bmpW;
      for (uint32_t x = 0; x < bw; ++x) {
        const Px& p = src[x];
        // Opacity runs from 0 to 128, where 128 replaces the frame pixel. Classes 255 and 0 take
        // the channel's foreground and background alpha directly; values between scale the
        // foreground alpha, so p.a = 136 with fg = 128 gives (17408 + 127) / 255 = 68.
        uint32_t a = p.a == 255 ? fg : p.a == 0 ? bg : (p.a * fg + 127) / 255;
        if (a == 0) continue;
        // Weighted mean with weights that add up to 128: white 235 over black 16 at a = 64 gives
        // (15040 + 1024) / 128 = 125.
        yr[x] = static_cast<uint8_t>((p.y * a + yr[x] * (128 - a)) / 128);
        // Only the top-left pixel of each 2x2 block writes the shared chroma pair. Blending it for
        // all four pixels would apply the alpha several times over.
        if (((y0 + y) & 1) == 0 && ((x0 + x) & 1) == 0) {
          uint8_t* c = cr + x;
          c[0] = static_cast<uint8_t>((p.v * a + c[0] * (128 - a)) / 128);
          c[1] = static_cast<uint8_t>((p.u * a + c[1] * (128 - a)) / 128);
        }
      }
    }
  }
}

// Drops the channel from every region while the regions keep their bitmaps and other attachments.
// Slots without this channel are unaffected, as erasing a missing key does nothing.
void RgnDetachAllFrom(VENC_CHN chn) {
  std::lock_guard<std::mutex> lk(R().mu);
  for (auto& r : R().rgns) r.attached.erase(chn);
}

// Returns every slot to the free state, which also frees the canvases, so addresses handed out by
// GetCanvasInfo are no longer valid afterwards.
void RgnResetAll() {
  std::lock_guard<std::mutex> lk(R().mu);
  for (auto& r : R().rgns) r = Region{};
}

int CountRgns() {
  std::lock_guard<std::mutex> lk(R().mu);
  int n = 0;
  for (auto& r : R().rgns) n += r.created ? 1 : 0;
  return n;
}

}  // namespace plat

using namespace plat;

// Copies a region's state out under the lock. The bytes are those of the last bitmap or canvas in
// its source format, before conversion, so a test can compare them with what it set. Returns false
// for a bad handle, a null out or a free slot.
bool PlatformTestDumpRegion(uint32_t handle, PlatformRegionDump* out) {
  if (!HandleOk(handle) || out == nullptr) return false;
  std::lock_guard<std::mutex> lk(R().mu);
  const Region& r = R().rgns[handle];
  if (!r.created) return false;
  out->type = r.attr.enType;
  out->pixelFormat = r.attr.unAttr.stOverlay.enPixelFmt;
  out->width = r.bmpW;
  out->height = r.bmpH;
  out->bytes = r.raw;
  out->channels.clear();
  for (const auto& [chn, attr] : r.attached) out->channels.push_back(chn);
  return true;
}

extern "C" {

// Takes a free slot and stores the attributes; nothing is drawn until the region has both a bitmap
// and a channel. A handle in use is refused, so it must be destroyed before it can be created
// anew.
HI_S32 HI_MPI_RGN_Create(RGN_HANDLE h, const RGN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_RGN_Create", "handle=%u type=%d fmt=%d size=%ux%u bg=%#x canvases=%u", h, a ? a->enType : -1,
             a ? a->unAttr.stOverlay.enPixelFmt : -1, a ? a->unAttr.stOverlay.stSize.u32Width : 0,
             a ? a->unAttr.stOverlay.stSize.u32Height : 0, a ? a->unAttr.stOverlay.u32BgColor : 0,
             a ? a->unAttr.stOverlay.u32CanvasNum : 0);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (HI_S32 r = CheckAttr(a)) return r;
  if (!SysInited()) return HI_ERR_RGN_NOTREADY;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (r.created) return HI_ERR_RGN_EXIST;
  r = Region{};
  r.created = true;
  r.attr = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_RGN_Destroy(RGN_HANDLE h) {
  PLAT_ENTER("HI_MPI_RGN_Destroy", "handle=%u", h);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  r = Region{};  // detached from every channel with it
  return HI_SUCCESS;
}

HI_S32 HI_MPI_RGN_GetAttr(RGN_HANDLE h, RGN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_RGN_GetAttr", "handle=%u", h);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (!a) return HI_ERR_RGN_NULL_PTR;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  *a = r.attr;
  return HI_SUCCESS;
}

// Changes attributes of an existing region but never its type. Fields that decide the memory
// layout, meaning size, format and canvas count, can change only while no channel is attached; the
// rest can change at any time.
HI_S32 HI_MPI_RGN_SetAttr(RGN_HANDLE h, const RGN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_RGN_SetAttr", "handle=%u size=%ux%u", h, a ? a->unAttr.stOverlay.stSize.u32Width : 0,
             a ? a->unAttr.stOverlay.stSize.u32Height : 0);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (HI_S32 res = CheckAttr(a)) return res;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  if (a->enType != r.attr.enType) return HI_ERR_RGN_NOT_PERM;
  if (IsOverlay(a->enType)) {
    const OVERLAY_ATTR_S &n = a->unAttr.stOverlay, &o = r.attr.unAttr.stOverlay;
    bool resized = n.stSize.u32Width != o.stSize.u32Width || n.stSize.u32Height != o.stSize.u32Height ||
                   n.enPixelFmt != o.enPixelFmt || n.u32CanvasNum != o.u32CanvasNum;
    if (resized && !r.attached.empty()) return HI_ERR_RGN_NOT_PERM;  // static while attached
    if (resized) {
      // The old bitmap and canvas were laid out for the previous attributes, so they go. The
      // region stays invisible until new pixels are set, because the blend skips regions with no
      // pixels, and a canvas must be fetched again.
      r.pixels.clear();
      r.raw.clear();
      r.canvas.clear();
      r.bmpW = r.bmpH = 0;
    }
  }
  r.attr = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_RGN_SetBitMap(RGN_HANDLE h, const BITMAP_S* b) {
  PLAT_ENTER("HI_MPI_RGN_SetBitMap", "handle=%u fmt=%d size=%ux%u", h, b ? b->enPixelFormat : -1, b ? b->u32Width : 0,
             b ? b->u32Height : 0);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (!b || !b->pData) return HI_ERR_RGN_NULL_PTR;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  if (!IsOverlay(r.attr.enType)) return HI_ERR_RGN_NOT_SUPPORT;
  // The bitmap must match the region's format and may be smaller than the region but not larger. A
  // smaller one is drawn at its own size, not stretched.
  const OVERLAY_ATTR_S& o = r.attr.unAttr.stOverlay;
  if (b->enPixelFormat != o.enPixelFmt || b->u32Width == 0 || b->u32Height == 0 || b->u32Width > o.stSize.u32Width ||
      b->u32Height > o.stSize.u32Height)
    return HI_ERR_RGN_ILLEGAL_PARAM;
  // Rows are taken as packed without padding. At 2 bits per pixel a width of 10 needs (10 + 3) / 4
  // = 3 bytes; in ARGB1555 the same width needs 20.
  uint32_t stride = o.enPixelFmt == PIXEL_FORMAT_ARGB_2BPP ? (b->u32Width + 3) / 4 : b->u32Width * Bpp(o.enPixelFmt);
  Convert(r, static_cast<const uint8_t*>(b->pData), b->u32Width, b->u32Height, stride);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_RGN_AttachToChn(RGN_HANDLE h, const MPP_CHN_S* c, const RGN_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_RGN_AttachToChn", "handle=%u chn={%d,%d,%d} show=%d x=%d y=%d fg=%u bg=%u layer=%u", h,
             c ? c->enModId : -1, c ? c->s32DevId : -1, c ? c->s32ChnId : -1, a ? a->bShow : 0,
             a ? a->unChnAttr.stOverlayChn.stPoint.s32X : 0, a ? a->unChnAttr.stOverlayChn.stPoint.s32Y : 0,
             a ? a->unChnAttr.stOverlayChn.u32FgAlpha : 0, a ? a->unChnAttr.stOverlayChn.u32BgAlpha : 0,
             a ? a->unChnAttr.stOverlayChn.u32Layer : 0);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (HI_S32 r = ChnTarget(c)) return r;
  if (!a) return HI_ERR_RGN_NULL_PTR;
  if (!VencChnExists(c->s32ChnId)) return HI_ERR_RGN_INVALID_CHNID;  // asked before the region lock
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  // This check needs the region's type, so it can run only once the slot is locked and known to be
  // in use.
  if (HI_S32 res = CheckChnAttr(a, r.attr.enType)) return res;
  if (r.attached.count(c->s32ChnId)) return HI_ERR_RGN_EXIST;
  // The region itself is not on the channel at this point, so the count covers only other
  // overlays. Once it has reached the limit, the next overlay is refused with NOBUF.
  uint32_t onChn = 0;
  for (auto& other : R().rgns)
    if (other.created && IsOverlay(other.attr.enType) && other.attached.count(c->s32ChnId)) ++onChn;
  if (IsOverlay(r.attr.enType) && onChn >= kMaxOverlaysPerChn) return HI_ERR_RGN_NOBUF;
  r.attached[c->s32ChnId] = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_RGN_DetachFromChn(RGN_HANDLE h, const MPP_CHN_S* c) {
  PLAT_ENTER("HI_MPI_RGN_DetachFromChn", "handle=%u chn={%d,%d,%d}", h, c ? c->enModId : -1, c ? c->s32DevId : -1,
             c ? c->s32ChnId : -1);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (HI_S32 r = ChnTarget(c)) return r;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  // erase returns how many entries it removed, so detaching from a channel that was not attached
  // is reported as an error.
  if (r.attached.erase(c->s32ChnId) == 0) return HI_ERR_RGN_UNEXIST;
  return HI_SUCCESS;
}

// Replaces the whole attribute record of an existing attachment, so callers that want to move or
// hide a region must fill in every field, for instance by starting from GetDisplayAttr. The next
// blend uses the new values.
HI_S32 HI_MPI_RGN_SetDisplayAttr(RGN_HANDLE h, const MPP_CHN_S* c, const RGN_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_RGN_SetDisplayAttr", "handle=%u", h);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (HI_S32 r = ChnTarget(c)) return r;
  if (!a) return HI_ERR_RGN_NULL_PTR;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  if (HI_S32 res = CheckChnAttr(a, r.attr.enType)) return res;
  auto it = r.attached.find(c->s32ChnId);
  if (it == r.attached.end()) return HI_ERR_RGN_UNEXIST;
  it->second = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_RGN_GetDisplayAttr(RGN_HANDLE h, const MPP_CHN_S* c, RGN_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_RGN_GetDisplayAttr", "handle=%u", h);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (HI_S32 r = ChnTarget(c)) return r;
  if (!a) return HI_ERR_RGN_NULL_PTR;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  auto it = r.attached.find(c->s32ChnId);
  if (it == r.attached.end()) return HI_ERR_RGN_UNEXIST;
  *a = it->second;
  return HI_SUCCESS;
}

// Hands out the region's drawing buffer at full region size. Drawing into it changes nothing on
// the channels until UpdateCanvas converts it.
HI_S32 HI_MPI_RGN_GetCanvasInfo(RGN_HANDLE h, RGN_CANVAS_INFO_S* info) {
  PLAT_ENTER("HI_MPI_RGN_GetCanvasInfo", "handle=%u", h);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  if (!info) return HI_ERR_RGN_NULL_PTR;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  if (!IsOverlay(r.attr.enType)) return HI_ERR_RGN_NOT_SUPPORT;
  const OVERLAY_ATTR_S& o = r.attr.unAttr.stOverlay;
  uint32_t stride = o.enPixelFmt == PIXEL_FORMAT_ARGB_2BPP ? (o.stSize.u32Width + 3) / 4 : o.stSize.u32Width * Bpp(o.enPixelFmt);
  size_t need = static_cast<size_t>(stride) * o.stSize.u32Height;
  // The buffer is allocated, zero-filled, only when the size differs, so repeated calls give the
  // same address and keep earlier drawing. A 64x32 ARGB1555 region has a stride of 128 and needs
  // 4096 bytes.
  if (r.canvas.size() != need) r.canvas.assign(need, 0);
  info->u64VirtAddr = info->u64PhyAddr = reinterpret_cast<uint64_t>(r.canvas.data());
  info->stSize = o.stSize;
  info->u32Stride = stride;
  info->enPixelFmt = o.enPixelFmt;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_RGN_UpdateCanvas(RGN_HANDLE h) {
  PLAT_ENTER("HI_MPI_RGN_UpdateCanvas", "handle=%u", h);
  if (!HandleOk(h)) return HI_ERR_RGN_INVALID_CHNID;
  std::lock_guard<std::mutex> lk(R().mu);
  Region& r = R().rgns[h];
  if (!r.created) return HI_ERR_RGN_UNEXIST;
  if (r.canvas.empty()) return HI_ERR_RGN_NOT_PERM;  // no canvas was taken
  const OVERLAY_ATTR_S& o = r.attr.unAttr.stOverlay;
  // Recovers the stride GetCanvasInfo used: 4096 bytes over 32 rows is 128. This holds because
  // SetAttr empties the canvas whenever the size or format changes.
  uint32_t stride = static_cast<uint32_t>(r.canvas.size() / o.stSize.u32Height);
  // The result replaces any bitmap from SetBitMap and always has the full region size. The canvas
  // itself is kept, so the next drawing can build on it.
  Convert(r, r.canvas.data(), o.stSize.u32Width, o.stSize.u32Height, stride);
  return HI_SUCCESS;
}

}  // extern "C"
