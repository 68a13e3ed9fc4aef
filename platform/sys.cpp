// SYS and VB: media system state, common pools with block accounting, media memory,
// bindings between module channels and the VI-VPSS working modes.
#include <string.h>

#include <algorithm>
#include <map>

#include "internal.h"
#include "platform_testctl.h"

namespace plat {
namespace {

// Keeps the state behind the SYS and VB calls in one mutex-guarded SysState and backs device
// memory with ordinary heap buffers, so a physical address here is the same number as the pointer.
// VB_SetConfig stores the pool layout, VB_Init builds the pools from it, and SYS_Init is accepted
// only after that; shutdown runs the other way round. Blocks leave through TakeFromPool as
// BlockRefs whose deleter marks the slot free again, and handles given to API callers are kept
// alive in userBlocks. Bindings are plain source and destination pairs, read back through
// BindDestsOf and the GetBindby calls.
struct Slot {
  // Null until the slot is first taken, then kept for reuse after the block comes back.
  std::shared_ptr<std::vector<uint8_t>> mem;
  // Set by TakeFromPool and cleared only by the deleter of the BlockRef it returned.
  bool inUse = false;
};

// Shared between SysState::pools and the deleters of blocks that are out, so a Pool can outlive
// its entry in the vector.
struct Pool {
  // The size used to match requests; a slot's memory can be larger when the taker asked for more.
  uint64_t blkSize = 0;
  // True for pools built by VB_Init, false for those from VB_CreatePool, which VbTakeBlock passes
  // over.
  bool common = true;
  bool alive = true;
  std::vector<Slot> slots;
};

struct Bind {
  MPP_CHN_S src;
  MPP_CHN_S dst;
};

struct SysState {
  // Guards the fields below. It is not recursive, so functions that lock it, and the release of a
  // last BlockRef, must not run while it is held.
  std::mutex mu;
  bool sysInited = false;
  bool vbInited = false;
  // Survives VB_Exit together with vbConfig, so VB_Init can run again without a new SetConfig.
  bool vbConfigured = false;
  VB_CONFIG_S vbConfig{};
  VB_SUPPLEMENT_CONFIG_S supplement{};
  MPP_SYS_CONFIG_S sysConfig{64};
  std::vector<std::shared_ptr<Pool>> pools;  // index = pool id
  // Holds one reference per handle given out by VB_GetBlock, until VB_ReleaseBlock or a reset
  // drops it.
  std::map<VB_BLK, BlockRef> userBlocks;
  // Keyed by the buffer's start address, which is also the physical address the caller got.
  std::map<uint64_t, std::shared_ptr<std::vector<uint8_t>>> mmz;
  std::vector<Bind> binds;
  VI_VPSS_MODE_S viVpssMode{};
  uint32_t chipId = HI_CHIP_ID_3516EV200;
};

// Callers lock S().mu and then call S() again for the data, so each call has to yield the same
// object.
SysState& S() { return Global<SysState>(); }

bool SameChn(const MPP_CHN_S& a, const MPP_CHN_S& b) {
  return a.enModId == b.enModId && a.s32DevId == b.s32DevId && a.s32ChnId == b.s32ChnId;
}

// Checks device and channel against the range of each module; VI, for example, takes channels 0 to
// 2 on each pipe. Modules without a case are refused, so they cannot be bound.
bool ChnValid(const MPP_CHN_S& c) {
  switch (c.enModId) {
    case HI_ID_VI: return c.s32DevId >= 0 && c.s32DevId < VI_MAX_PIPE_NUM && c.s32ChnId >= 0 && c.s32ChnId < 3;
    case HI_ID_VPSS: return c.s32DevId >= 0 && c.s32DevId < VPSS_MAX_GRP_NUM && c.s32ChnId >= 0 && c.s32ChnId < 4;
    case HI_ID_VENC: return c.s32DevId == 0 && c.s32ChnId >= 0 && c.s32ChnId < VENC_MAX_CHN_NUM;
    case HI_ID_VO: return c.s32DevId >= 0 && c.s32DevId < 4 && c.s32ChnId >= 0 && c.s32ChnId < 64;
    case HI_ID_AVS: return c.s32DevId >= 0 && c.s32DevId < 32 && c.s32ChnId >= 0 && c.s32ChnId < 4;
    case HI_ID_VDEC: return c.s32DevId == 0 && c.s32ChnId >= 0 && c.s32ChnId < 64;
    case HI_ID_AI: return c.s32DevId == 0 && c.s32ChnId >= 0 && c.s32ChnId < 2;
    case HI_ID_AO: return c.s32DevId == 0 && c.s32ChnId >= 0 && c.s32ChnId < 3;
    case HI_ID_AENC: return c.s32DevId == 0 && c.s32ChnId >= 0 && c.s32ChnId < AENC_MAX_CHN_NUM;
    case HI_ID_ADEC: return c.s32DevId == 0 && c.s32ChnId >= 0 && c.s32ChnId < ADEC_MAX_CHN_NUM;
    default: return false;
  }
}

// Accepts null because the API functions log their arguments before checking them.
std::string ChnText(const MPP_CHN_S* c) {
  if (!c) return "null";
  return "{" + std::to_string(c->enModId) + "," + std::to_string(c->s32DevId) + "," + std::to_string(c->s32ChnId) + "}";
}

// Takes a free slot of pool p (lock held); none when all are in use.
BlockRef TakeFromPool(uint32_t poolId, size_t memSize) {
  SysState& s = S();
  std::shared_ptr<Pool> p = s.pools[poolId];
  for (size_t i = 0; i < p->slots.size(); ++i) {
    Slot& slot = p->slots[i];
    if (slot.inUse) continue;
    // The block gets at least the pool's block size, even for a smaller request. With blkSize
    // 4096, a memSize of 1000 gives 4096 bytes and a memSize of 6000 gives 6000.
    size_t need = std::max<size_t>(memSize, static_cast<size_t>(p->blkSize));
    // Memory is allocated on first use and replaced only when too small. A reused buffer is not
    // cleared, so it still holds the previous user's bytes.
    if (!slot.mem || slot.mem->size() < need) slot.mem = std::make_shared<std::vector<uint8_t>>(need);
    slot.inUse = true;
    auto mem = slot.mem;
    Block* b = new Block();
    // Pool id in the upper half, slot index in the lower: pool 2, slot 5 gives 0x20005. The limit
    // of 10240 blocks per pool keeps the index within 16 bits.
    b->handle = (poolId << 16) | static_cast<uint32_t>(i);
    b->pool = poolId;
    b->data = mem->data();
    b->size = mem->size();
    b->keep = mem;
    // Capturing p by value keeps the Pool alive until the block is back, even if the pool list was
    // cleared meanwhile. The deleter takes the lock, so dropping the last reference with the lock
    // held would deadlock.
    return BlockRef(b, [p, i](Block* blk) {
      {
        // The inner scope ends the lock before the delete, so freeing the Block and its hold on
        // the memory happens outside it.
        std::lock_guard<std::mutex> lk(S().mu);
        if (i < p->slots.size()) p->slots[i].inUse = false;
      }
      delete blk;
    });
  }
  return nullptr;
}

}  // namespace

bool SysInited() {
  std::lock_guard<std::mutex> lk(S().mu);
  return S().sysInited;
}

bool VbInited() {
  std::lock_guard<std::mutex> lk(S().mu);
  return S().vbInited;
}

// Returns the bytes needed for one 4:2:0 picture, with the height rounded up to even. Uncompressed
// 1920x1080 gives 1920 * 1080 * 3 / 2 = 3110400.
uint64_t PicBufferSize(uint32_t w, uint32_t h, COMPRESS_MODE_E cmp) {
  const uint64_t align = 8;
  uint64_t h2 = (h + 1) & ~1u;
  if (cmp == COMPRESS_MODE_NONE) {
    uint64_t stride = (w + align - 1) / align * align;
    return stride * h2 * 3 / 2;
  }
  auto up8 = [](uint64_t v) { return (v + 7) / 8 * 8; };
  // The compressed size is two data parts, each rounded up to 8, plus headers. For 1920x1080, a is
  // 1430068 rounded up to 1430072 and b is 576000.
  uint64_t a = up8(static_cast<uint64_t>(w) * h2 * 1000 / 1450);
  uint64_t b = up8(static_cast<uint64_t>(w) * h2 * 1000 / 3600);
  uint64_t header = 24 * h2;
  // 24 bytes per line is already a multiple of 8, so the rounding changes nothing while align is
  // 8. At height 1080 this is 25920 + 64 = 25984.
  uint64_t hdr = (header + align - 1) / align * align + 64;
  uint64_t data = a + b;
  // Pictures wider than 2304 need two headers and 16 more bytes. The 1920x1080 example stays on
  // the single-header side: 2006072 + 25984 = 2032056.
  return w > 2304 ? data + 16 + 2 * hdr : data + hdr;
}

// poolSize decides which pools qualify, while memSize sets how much memory the block really has;
// the two may differ. Returns null before VB_Init, when no common pool is large enough, or when
// all that fit are used up.
BlockRef VbTakeBlock(uint64_t poolSize, size_t memSize) {
  std::lock_guard<std::mutex> lk(S().mu);
  SysState& s = S();
  if (!s.vbInited) return nullptr;
  // Smallest common pool that fits, then the next larger ones.
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < s.pools.size(); ++i)
    if (s.pools[i] && s.pools[i]->alive && s.pools[i]->common && s.pools[i]->blkSize >= poolSize) order.push_back(i);
  // With pools of 100, 400 and 200 bytes and a poolSize of 150, the order is 200, then 400. This
  // keeps large blocks free for requests that need them.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return s.pools[a]->blkSize < s.pools[b]->blkSize; });
  for (uint32_t id : order)
    if (BlockRef b = TakeFromPool(id, memSize)) return b;
  return nullptr;
}

// Returns a copy in binding order, so the caller can walk it without the lock; later bind changes
// do not show in it.
std::vector<MPP_CHN_S> BindDestsOf(const MPP_CHN_S& src) {
  std::lock_guard<std::mutex> lk(S().mu);
  std::vector<MPP_CHN_S> out;
  for (auto& b : S().binds)
    if (SameChn(b.src, src)) out.push_back(b.dst);
  return out;
}

// True when the whole range lies in one media allocation or one slot's memory, including idle
// slots that were used before. Takes the lock, so callers must not hold it.
bool AddressKnown(uint64_t addr, uint64_t len) {
  std::lock_guard<std::mutex> lk(S().mu);
  SysState& s = S();
  auto within = [&](const std::vector<uint8_t>& m) {
    uint64_t base = reinterpret_cast<uint64_t>(m.data());
    // Checking len first keeps the subtraction from wrapping, and addr + len, which could
    // overflow, is never formed. In a 100-byte buffer a len of 40 passes for offsets 0 to 60.
    return addr >= base && len <= m.size() && addr - base <= m.size() - len;
  };
  for (auto& [k, m] : s.mmz)
    if (within(*m)) return true;
  for (auto& p : s.pools)
    if (p)
      for (auto& slot : p->slots)
        if (slot.mem && within(*slot.mem)) return true;
  return false;
}

void SysResetAll() {
  std::map<VB_BLK, BlockRef> dropLater;  // their release takes the lock
  // Locals are destroyed in reverse order, so the lock is released before dropLater lets its
  // blocks go. Swapping these two declarations would deadlock in the block deleter.
  std::lock_guard<std::mutex> lk(S().mu);
  SysState& s = S();
  dropLater.swap(s.userBlocks);
  s.sysInited = s.vbInited = s.vbConfigured = false;
  s.vbConfig = {};
  s.supplement = {};
  for (auto& p : s.pools)
    if (p) p->alive = false;
  s.pools.clear();
  s.userBlocks.clear();
  s.mmz.clear();
  s.binds.clear();
  s.viVpssMode = {};
  s.chipId = HI_CHIP_ID_3516EV200;
}

int CountBinds() {
  std::lock_guard<std::mutex> lk(S().mu);
  return static_cast<int>(S().binds.size());
}
int CountMmz() {
  std::lock_guard<std::mutex> lk(S().mu);
  return static_cast<int>(S().mmz.size());
}
// Destroyed pools and those configured with block size 0 are not counted.
int CountVbPools() {
  std::lock_guard<std::mutex> lk(S().mu);
  int n = 0;
  for (auto& p : S().pools) n += (p && p->alive) ? 1 : 0;
  return n;
}
// Counts slots in use whoever holds them, not just blocks with a user handle.
int CountVbBlocksOut() {
  std::lock_guard<std::mutex> lk(S().mu);
  int n = 0;
  for (auto& p : S().pools)
    if (p)
      for (auto& slot : p->slots) n += slot.inUse ? 1 : 0;
  return n;
}

// Describes the picture without taking a reference: info carries raw addresses, so the caller must
// keep the picture's memory alive while info is in use.
void FillFrameInfo(const Picture& p, VIDEO_FRAME_INFO_S* info) {
  memset(info, 0, sizeof *info);
  VIDEO_FRAME_S& f = info->stVFrame;
  f.u32Width = p.width;
  f.u32Height = p.height;
  f.enField = VIDEO_FIELD_FRAME;
  f.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
  f.enVideoFormat = VIDEO_FORMAT_LINEAR;
  f.enCompressMode = COMPRESS_MODE_NONE;
  f.enDynamicRange = DYNAMIC_RANGE_SDR8;
  f.enColorGamut = COLOR_GAMUT_BT709;
  f.u32Stride[0] = f.u32Stride[1] = p.stride;
  f.u64VirAddr[0] = f.u64PhyAddr[0] = reinterpret_cast<uint64_t>(p.y);
  f.u64VirAddr[1] = f.u64PhyAddr[1] = reinterpret_cast<uint64_t>(p.vu);
  // Segment compression replaces the plain strides and plane addresses set above and adds a header
  // address and stride for each of the two planes.
  if (p.compressed) {
    f.enCompressMode = COMPRESS_MODE_SEG;
    for (int i = 0; i < 2; ++i) {
      f.u32HeaderStride[i] = p.seg.headerStride;
      f.u64HeaderVirAddr[i] = f.u64HeaderPhyAddr[i] = reinterpret_cast<uint64_t>(p.seg.header[i]);
      f.u32Stride[i] = p.seg.stride[i];
      f.u64VirAddr[i] = f.u64PhyAddr[i] = reinterpret_cast<uint64_t>(p.seg.data[i]);
    }
  }
  f.u32TimeRef = p.timeRef;
  f.u64PTS = p.pts;
  // A picture without a block gets the invalid pool id and handle.
  info->u32PoolId = p.block ? p.block->pool : VB_INVALID_POOLID;
  info->enModId = HI_ID_VPSS;
  info->u32BlkHandle = p.block ? p.block->handle : VB_INVALID_HANDLE;
}

}  // namespace plat

using namespace plat;

void PlatformTestSetChipId(uint32_t id) {
  std::lock_guard<std::mutex> lk(S().mu);
  S().chipId = id;
}

extern "C" {

HI_S32 HI_MPI_SYS_Init(HI_VOID) {
  PLAT_ENTER("HI_MPI_SYS_Init", "%s", "");
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().vbInited) return HI_ERR_SYS_NOT_PERM;  // VB comes first
  S().sysInited = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_Exit(HI_VOID) {
  PLAT_ENTER("HI_MPI_SYS_Exit", "%s", "");
  std::lock_guard<std::mutex> lk(S().mu);
  S().sysInited = false;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_SetConfig(const MPP_SYS_CONFIG_S* cfg) {
  PLAT_ENTER("HI_MPI_SYS_SetConfig", "align=%u", cfg ? cfg->u32Align : 0);
  if (!cfg) return HI_ERR_SYS_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  // The configuration can change only while the media system is down.
  if (S().sysInited) return HI_ERR_SYS_NOT_PERM;
  S().sysConfig = *cfg;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetConfig(MPP_SYS_CONFIG_S* cfg) {
  PLAT_ENTER("HI_MPI_SYS_GetConfig", "%s", "");
  if (!cfg) return HI_ERR_SYS_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  *cfg = S().sysConfig;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetVersion(MPP_VERSION_S* v) {
  PLAT_ENTER("HI_MPI_SYS_GetVersion", "%s", "");
  if (!v) return HI_ERR_SYS_NULL_PTR;
  snprintf(v->aVersion, sizeof v->aVersion, "HI_VERSION=Hi3516EV200_MPP_V1.0.1.2 B030 Release");
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetChipId(HI_U32* id) {
  PLAT_ENTER("HI_MPI_SYS_GetChipId", "%s", "");
  if (!id) return HI_ERR_SYS_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  *id = S().chipId;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetCurPTS(HI_U64* pts) {
  PLAT_ENTER_QUIET("HI_MPI_SYS_GetCurPTS");
  if (!pts) return HI_ERR_SYS_NULL_PTR;
  *pts = NowUs();
  return HI_SUCCESS;
}

// Needs SYS_Init and two different, valid channels. One source may feed several receivers, but a
// second source for the same receiver is refused, as is repeating an existing pair.
HI_S32 HI_MPI_SYS_Bind(const MPP_CHN_S* src, const MPP_CHN_S* dst) {
  PLAT_ENTER("HI_MPI_SYS_Bind", "src=%s dst=%s", ChnText(src).c_str(), ChnText(dst).c_str());
  if (!src || !dst) return HI_ERR_SYS_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().sysInited) return HI_ERR_SYS_NOTREADY;
  if (!ChnValid(*src) || !ChnValid(*dst) || SameChn(*src, *dst)) return HI_ERR_SYS_NOT_PERM;
  for (auto& b : S().binds)
    if (SameChn(b.dst, *dst)) return HI_ERR_SYS_NOT_PERM;  // a receiver has one source
  S().binds.push_back(Bind{*src, *dst});
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_UnBind(const MPP_CHN_S* src, const MPP_CHN_S* dst) {
  PLAT_ENTER("HI_MPI_SYS_UnBind", "src=%s dst=%s", ChnText(src).c_str(), ChnText(dst).c_str());
  if (!src || !dst) return HI_ERR_SYS_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().sysInited) return HI_ERR_SYS_NOTREADY;
  auto& v = S().binds;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (SameChn(it->src, *src) && SameChn(it->dst, *dst)) {
      // Erasing invalidates the iterator, so the function returns at once. Bind allows one entry
      // per receiver, so no second match can follow.
      v.erase(it);
      return HI_SUCCESS;
    }
  return HI_ERR_SYS_NOT_PERM;
}

// Finds at most one source, since Bind refuses a second; an unbound receiver is an error here.
HI_S32 HI_MPI_SYS_GetBindbyDest(const MPP_CHN_S* dst, MPP_CHN_S* src) {
  PLAT_ENTER("HI_MPI_SYS_GetBindbyDest", "dst=%s", ChnText(dst).c_str());
  if (!src || !dst) return HI_ERR_SYS_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().sysInited) return HI_ERR_SYS_NOTREADY;
  for (auto& b : S().binds)
    if (SameChn(b.dst, *dst)) {
      *src = b.src;
      return HI_SUCCESS;
    }
  return HI_ERR_SYS_NOT_PERM;
}

// Unlike the lookup by receiver, a source without bindings succeeds with a count of 0. Receivers
// beyond BIND_DEST_MAXNUM are left out.
HI_S32 HI_MPI_SYS_GetBindbySrc(const MPP_CHN_S* src, MPP_BIND_DEST_S* dests) {
  PLAT_ENTER("HI_MPI_SYS_GetBindbySrc", "src=%s", ChnText(src).c_str());
  if (!src || !dests) return HI_ERR_SYS_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().sysInited) return HI_ERR_SYS_NOTREADY;
  dests->u32Num = 0;
  for (auto& b : S().binds)
    if (SameChn(b.src, *src) && dests->u32Num < BIND_DEST_MAXNUM) dests->astMppChn[dests->u32Num++] = b.dst;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_SetVIVPSSMode(const VI_VPSS_MODE_S* mode) {
  PLAT_ENTER("HI_MPI_SYS_SetVIVPSSMode", "mode={%d,%d}", mode ? mode->aenMode[0] : -1, mode ? mode->aenMode[1] : -1);
  if (!mode) return HI_ERR_SYS_NULL_PTR;
  // Every pipe's entry is checked before anything is stored, so one bad mode leaves the old
  // setting whole.
  for (int i = 0; i < VI_MAX_PIPE_NUM; ++i)
    if (mode->aenMode[i] < VI_OFFLINE_VPSS_OFFLINE || mode->aenMode[i] >= VI_VPSS_MODE_BUTT) return HI_ERR_SYS_NOT_PERM;
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().sysInited) return HI_ERR_SYS_NOTREADY;
  S().viVpssMode = *mode;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetVIVPSSMode(VI_VPSS_MODE_S* mode) {
  PLAT_ENTER("HI_MPI_SYS_GetVIVPSSMode", "%s", "");
  if (!mode) return HI_ERR_SYS_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  *mode = S().viVpssMode;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_SetMemConfig(const MPP_CHN_S* chn, const HI_CHAR* mmz) {
  PLAT_ENTER("HI_MPI_SYS_SetMemConfig", "chn=%s mmz=%s", ChnText(chn).c_str(), mmz ? mmz : "(default)");
  if (!chn) return HI_ERR_SYS_NULL_PTR;
  if (!ChnValid(*chn)) return HI_ERR_SYS_NOT_PERM;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetMemConfig(const MPP_CHN_S* chn, HI_CHAR* mmz) {
  PLAT_ENTER("HI_MPI_SYS_GetMemConfig", "chn=%s", ChnText(chn).c_str());
  if (!chn || !mmz) return HI_ERR_SYS_NULL_PTR;
  if (!ChnValid(*chn)) return HI_ERR_SYS_NOT_PERM;
  mmz[0] = 0;
  return HI_SUCCESS;
}

// Shared by the cached and uncached variants, which differ only in the name they pass. The buffer
// starts zeroed, and phys and vir receive the same address.
static HI_S32 MmzAlloc(const char* op, HI_U64* phys, HI_VOID** vir, const HI_CHAR* mmb, HI_U32 len) {
  PLAT_ENTER(op, "mmb=%s len=%u", mmb ? mmb : "(none)", len);
  if (!phys || !vir) return HI_ERR_SYS_NULL_PTR;
  // Accepts 1 byte up to 256 MiB, which is 268435456 bytes.
  if (len == 0 || len > (256u << 20)) return HI_ERR_SYS_NOMEM;
  auto mem = std::make_shared<std::vector<uint8_t>>(len);
  uint64_t addr = reinterpret_cast<uint64_t>(mem->data());
  std::lock_guard<std::mutex> lk(S().mu);
  S().mmz[addr] = mem;
  *phys = addr;
  *vir = mem->data();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_MmzAlloc(HI_U64* phys, HI_VOID** vir, const HI_CHAR* mmb, const HI_CHAR*, HI_U32 len) {
  return MmzAlloc("HI_MPI_SYS_MmzAlloc", phys, vir, mmb, len);
}

HI_S32 HI_MPI_SYS_MmzAlloc_Cached(HI_U64* phys, HI_VOID** vir, const HI_CHAR* mmb, const HI_CHAR*, HI_U32 len) {
  return MmzAlloc("HI_MPI_SYS_MmzAlloc_Cached", phys, vir, mmb, len);
}

HI_S32 HI_MPI_SYS_MmzFree(HI_U64 phys, HI_VOID* vir) {
  PLAT_ENTER("HI_MPI_SYS_MmzFree", "phys=%#llx", static_cast<unsigned long long>(phys));
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().mmz.find(phys);
  // phys must be the exact start of an allocation. A null vir skips the cross-check; any other
  // value must match the buffer.
  if (it == S().mmz.end() || (vir && vir != it->second->data())) return HI_ERR_SYS_NOT_PERM;
  // The map owns the buffer, so erasing the entry frees it and mappings returned by Mmap become
  // invalid.
  S().mmz.erase(it);
  return HI_SUCCESS;
}

// Does no cache work, since the memory is ordinary heap; it only checks that the range is known.
HI_S32 HI_MPI_SYS_MmzFlushCache(HI_U64 phys, HI_VOID*, HI_U32 size) {
  PLAT_ENTER_QUIET("HI_MPI_SYS_MmzFlushCache");
  if (phys == 0 && size == 0) return HI_SUCCESS;  // whole cache
  return AddressKnown(phys, size) ? HI_SUCCESS : HI_ERR_SYS_NOT_PERM;
}

// Physical and virtual addresses are equal, so mapping is a range check followed by a cast.
// Failures come back as null because there is no status code.
HI_VOID* HI_MPI_SYS_Mmap(HI_U64 phys, HI_U32 size) {
  if (OpEnter("HI_MPI_SYS_Mmap", "phys=%#llx size=%u", static_cast<unsigned long long>(phys), size)) return nullptr;
  if (size == 0 || !AddressKnown(phys, size)) return nullptr;
  return reinterpret_cast<HI_VOID*>(phys);
}

HI_VOID* HI_MPI_SYS_MmapCache(HI_U64 phys, HI_U32 size) {
  if (OpEnter("HI_MPI_SYS_MmapCache", "phys=%#llx size=%u", static_cast<unsigned long long>(phys), size)) return nullptr;
  if (size == 0 || !AddressKnown(phys, size)) return nullptr;
  return reinterpret_cast<HI_VOID*>(phys);
}

// Only checks the range; the memory stays valid until MmzFree or until its pool lets it go.
HI_S32 HI_MPI_SYS_Munmap(HI_VOID* vir, HI_U32 size) {
  PLAT_ENTER("HI_MPI_SYS_Munmap", "size=%u", size);
  if (!vir) return HI_ERR_SYS_NULL_PTR;
  return AddressKnown(reinterpret_cast<uint64_t>(vir), size) ? HI_SUCCESS : HI_ERR_SYS_NOT_PERM;
}

// ---- VB ----

HI_S32 HI_MPI_VB_SetConfig(const VB_CONFIG_S* cfg) {
  PLAT_ENTER("HI_MPI_VB_SetConfig", "pools=%u", cfg ? cfg->u32MaxPoolCnt : 0);
  if (!cfg) return HI_ERR_VB_NULL_PTR;
  if (cfg->u32MaxPoolCnt > VB_MAX_COMM_POOLS) return HI_ERR_VB_ILLEGAL_PARAM;
  // Only the first u32MaxPoolCnt entries are looked at. Each may have up to 10240 blocks of up to
  // 1 GiB, and zero is accepted for both.
  for (uint32_t i = 0; i < cfg->u32MaxPoolCnt; ++i)
    if (cfg->astCommPool[i].u32BlkCnt > 10240 || cfg->astCommPool[i].u64BlkSize > (1ull << 30))
      return HI_ERR_VB_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(S().mu);
  // Pools are built from this configuration in VB_Init, so it is frozen until VB_Exit.
  if (S().vbInited) return HI_ERR_VB_BUSY;
  S().vbConfig = *cfg;
  S().vbConfigured = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_SetConf(const VB_CONFIG_S* cfg) { return HI_MPI_VB_SetConfig(cfg); }

HI_S32 HI_MPI_VB_GetConfig(VB_CONFIG_S* cfg) {
  PLAT_ENTER("HI_MPI_VB_GetConfig", "%s", "");
  if (!cfg) return HI_ERR_VB_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().vbConfigured) return HI_ERR_VB_NOT_PERM;
  *cfg = S().vbConfig;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_SetSupplementConfig(const VB_SUPPLEMENT_CONFIG_S* sup) {
  PLAT_ENTER("HI_MPI_VB_SetSupplementConfig", "mask=%#x", sup ? sup->u32SupplementConfig : 0);
  if (!sup) return HI_ERR_VB_NULL_PTR;
  // Any bit outside the two known masks rejects the whole request.
  if (sup->u32SupplementConfig & ~(VB_SUPPLEMENT_JPEG_MASK | VB_SUPPLEMENT_ISPINFO_MASK)) return HI_ERR_VB_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(S().mu);
  if (S().vbInited) return HI_ERR_VB_BUSY;
  S().supplement = *sup;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_SetSupplementConf(const VB_SUPPLEMENT_CONFIG_S* sup) { return HI_MPI_VB_SetSupplementConfig(sup); }

HI_S32 HI_MPI_VB_GetSupplementConfig(VB_SUPPLEMENT_CONFIG_S* sup) {
  PLAT_ENTER("HI_MPI_VB_GetSupplementConfig", "%s", "");
  if (!sup) return HI_ERR_VB_NULL_PTR;
  std::lock_guard<std::mutex> lk(S().mu);
  *sup = S().supplement;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_Init(HI_VOID) {
  PLAT_ENTER("HI_MPI_VB_Init", "%s", "");
  std::lock_guard<std::mutex> lk(S().mu);
  SysState& s = S();
  // A repeated call succeeds and leaves the existing pools alone.
  if (s.vbInited) return HI_SUCCESS;
  if (!s.vbConfigured) return HI_ERR_VB_NOT_PERM;
  s.pools.clear();
  // The position in the configuration becomes the pool id. Slots start without memory, so even
  // large pools cost little until blocks are taken.
  for (uint32_t i = 0; i < s.vbConfig.u32MaxPoolCnt; ++i) {
    const VB_POOL_CONFIG_S& pc = s.vbConfig.astCommPool[i];
    auto p = std::make_shared<Pool>();
    p->blkSize = pc.u64BlkSize;
    // A pool of empty blocks holds nothing; it is kept as a slot so pool ids stay in order.
    if (pc.u64BlkSize > 0) p->slots.resize(pc.u32BlkCnt);
    else p->alive = false;
    s.pools.push_back(p);
  }
  s.vbInited = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_Exit(HI_VOID) {
  PLAT_ENTER("HI_MPI_VB_Exit", "%s", "");
  std::lock_guard<std::mutex> lk(S().mu);
  SysState& s = S();
  if (!s.vbInited) return HI_SUCCESS;
  if (s.sysInited) return HI_ERR_VB_BUSY;  // the media system must be down first
  // A block still out, whether held through a handle or a BlockRef, stops the exit. All pools are
  // checked before the first change, so a busy result leaves everything as it was.
  for (auto& p : s.pools)
    if (p)
      for (auto& slot : p->slots)
        if (slot.inUse) return HI_ERR_VB_BUSY;
  for (auto& p : s.pools)
    if (p) p->alive = false;
  s.pools.clear();
  s.userBlocks.clear();
  s.vbInited = false;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_SetModPoolConfig(VB_UID_E uid, const VB_CONFIG_S* cfg) {
  PLAT_ENTER("HI_MPI_VB_SetModPoolConfig", "uid=%d", uid);
  if (!cfg) return HI_ERR_VB_NULL_PTR;
  if (uid < 0 || uid >= VB_UID_BUTT) return HI_ERR_VB_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_InitModCommPool(VB_UID_E uid) {
  PLAT_ENTER("HI_MPI_VB_InitModCommPool", "uid=%d", uid);
  if (uid < 0 || uid >= VB_UID_BUTT) return HI_ERR_VB_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_ExitModCommPool(VB_UID_E uid) {
  PLAT_ENTER("HI_MPI_VB_ExitModCommPool", "uid=%d", uid);
  if (uid < 0 || uid >= VB_UID_BUTT) return HI_ERR_VB_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

// Adds a private pool, reachable only by passing its id to VB_GetBlock. Unlike in VB_SetConfig, a
// zero size or count is refused.
VB_POOL HI_MPI_VB_CreatePool(VB_POOL_CONFIG_S* cfg) {
  if (OpEnter("HI_MPI_VB_CreatePool", "size=%llu count=%u", cfg ? static_cast<unsigned long long>(cfg->u64BlkSize) : 0ull,
              cfg ? cfg->u32BlkCnt : 0))
    return VB_INVALID_POOLID;
  if (!cfg || cfg->u64BlkSize == 0 || cfg->u64BlkSize > (1ull << 30) || cfg->u32BlkCnt == 0 || cfg->u32BlkCnt > 10240)
    return VB_INVALID_POOLID;
  std::lock_guard<std::mutex> lk(S().mu);
  SysState& s = S();
  // The vector's length also counts ids of destroyed pools, whose entries remain.
  if (!s.vbInited || s.pools.size() >= VB_MAX_POOLS) return VB_INVALID_POOLID;
  auto p = std::make_shared<Pool>();
  p->blkSize = cfg->u64BlkSize;
  p->common = false;
  p->slots.resize(cfg->u32BlkCnt);
  s.pools.push_back(p);
  return static_cast<VB_POOL>(s.pools.size() - 1);
}

HI_S32 HI_MPI_VB_DestroyPool(VB_POOL pool) {
  PLAT_ENTER("HI_MPI_VB_DestroyPool", "pool=%u", pool);
  std::lock_guard<std::mutex> lk(S().mu);
  SysState& s = S();
  // Common pools count as missing here; they go away through VB_Exit or a reset.
  if (pool >= s.pools.size() || !s.pools[pool] || !s.pools[pool]->alive || s.pools[pool]->common) return HI_ERR_VB_UNEXIST;
  for (auto& slot : s.pools[pool]->slots)
    if (slot.inUse) return HI_ERR_VB_BUSY;
  s.pools[pool]->alive = false;
  // The entry becomes null rather than being erased, because erasing would shift the ids of later
  // pools and the handles built from them.
  s.pools[pool].reset();
  return HI_SUCCESS;
}

// With VB_INVALID_POOLID the common pools are searched by size. A given id, common or private, is
// tried alone, with no fallback to another pool.
VB_BLK HI_MPI_VB_GetBlock(VB_POOL pool, HI_U64 size, const HI_CHAR*) {
  if (OpEnter("HI_MPI_VB_GetBlock", "pool=%d size=%llu", static_cast<int>(pool), static_cast<unsigned long long>(size)))
    return VB_INVALID_HANDLE;
  BlockRef b;
  if (pool == VB_INVALID_POOLID) {
    b = VbTakeBlock(size, static_cast<size_t>(size));
  } else {
    std::lock_guard<std::mutex> lk(S().mu);
    SysState& s = S();
    if (pool < s.pools.size() && s.pools[pool] && s.pools[pool]->alive && s.pools[pool]->blkSize >= size)
      b = TakeFromPool(pool, static_cast<size_t>(size));
  }
  if (!b) return VB_INVALID_HANDLE;
  // The lock is taken again here because VbTakeBlock locks for itself and could not be called with
  // it held.
  std::lock_guard<std::mutex> lk(S().mu);
  S().userBlocks[b->handle] = b;
  return b->handle;
}

HI_S32 HI_MPI_VB_ReleaseBlock(VB_BLK blk) {
  PLAT_ENTER("HI_MPI_VB_ReleaseBlock", "blk=%#x", blk);
  // The reference is moved out under the lock and dropped after it. The handle becomes unknown at
  // once, but the slot turns free only when no other BlockRef to the block remains.
  BlockRef keep;
  {
    std::lock_guard<std::mutex> lk(S().mu);
    auto it = S().userBlocks.find(blk);
    if (it == S().userBlocks.end()) return HI_ERR_VB_ILLEGAL_PARAM;
    keep = std::move(it->second);
    S().userBlocks.erase(it);
  }
  keep.reset();  // returns the slot (takes the lock)
  return HI_SUCCESS;
}

// Matches only the exact start of a block that has a user handle; an address inside a block finds
// nothing.
VB_BLK HI_MPI_VB_PhysAddr2Handle(HI_U64 phys) {
  std::lock_guard<std::mutex> lk(S().mu);
  for (auto& [h, b] : S().userBlocks)
    if (reinterpret_cast<uint64_t>(b->data) == phys) return h;
  return VB_INVALID_HANDLE;
}

// Returns 0 for an unknown handle.
HI_U64 HI_MPI_VB_Handle2PhysAddr(VB_BLK blk) {
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().userBlocks.find(blk);
  return it == S().userBlocks.end() ? 0 : reinterpret_cast<uint64_t>(it->second->data);
}

VB_POOL HI_MPI_VB_Handle2PoolId(VB_BLK blk) {
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().userBlocks.find(blk);
  return it == S().userBlocks.end() ? VB_INVALID_POOLID : it->second->pool;
}

// Gives 1 for any handle still held by a user, without counting further references to the block.
HI_S32 HI_MPI_VB_InquireUserCnt(VB_BLK blk) {
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().userBlocks.find(blk);
  return it == S().userBlocks.end() ? HI_ERR_VB_ILLEGAL_PARAM : 1;
}

// Block addresses are usable as they are, so mapping a pool only checks that it exists and is
// alive.
HI_S32 HI_MPI_VB_MmapPool(VB_POOL pool) {
  PLAT_ENTER("HI_MPI_VB_MmapPool", "pool=%u", pool);
  std::lock_guard<std::mutex> lk(S().mu);
  return pool < S().pools.size() && S().pools[pool] && S().pools[pool]->alive ? HI_SUCCESS : HI_ERR_VB_UNEXIST;
}

HI_S32 HI_MPI_VB_MunmapPool(VB_POOL pool) {
  PLAT_ENTER("HI_MPI_VB_MunmapPool", "pool=%u", pool);
  std::lock_guard<std::mutex> lk(S().mu);
  return pool < S().pools.size() && S().pools[pool] && S().pools[pool]->alive ? HI_SUCCESS : HI_ERR_VB_UNEXIST;
}

HI_S32 HI_MPI_VB_GetBlockVirAddr(VB_POOL pool, HI_U64 phys, HI_VOID** vir) {
  PLAT_ENTER("HI_MPI_VB_GetBlockVirAddr", "pool=%u", pool);
  if (!vir) return HI_ERR_VB_NULL_PTR;
  // A length of 1 requires the address to lie inside known memory; one just past the end fails.
  if (!AddressKnown(phys, 1)) return HI_ERR_VB_ILLEGAL_PARAM;
  *vir = reinterpret_cast<HI_VOID*>(phys);
  return HI_SUCCESS;
}

}  // extern "C"
