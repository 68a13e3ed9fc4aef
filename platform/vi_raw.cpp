// VI raw dump and the ISP's FPN calibration. With the pipe's dump attribute on, the last
// frames of the sensor (up to the dump depth) wait as raw Bayer frames: each sample is the
// scene's luma scaled to the pipe's bit width, packed least significant bit first, the
// stride rounded up to 16 bytes. The emulation never compresses raw frames. Calibration
// writes a dark frame of a fixed pattern into the caller's buffer.
#include <string.h>

#include <chrono>
#include <deque>
#include <map>

#include "internal.h"

namespace plat {
namespace {

// Hands raw Bayer frames to callers and fills a dark frame for calibration. ViRawOffer queues
// pictures for a pipe whose dump is on; HI_MPI_VI_GetPipeFrame takes the oldest, packs its luma
// into newly allocated memory and records the address, and HI_MPI_VI_ReleasePipeFrame frees only
// an address recorded for that pipe. Both lists sit in one state behind one mutex, which is let go
// while the samples are converted. HI_MPI_ISP_FPNCalibrate shares just the line packer and the
// format table and keeps no state.
struct RawPipe {
  std::deque<PictureRef> waiting;
  std::map<uint64_t, uint32_t> out;  // frames handed out: address -> size
};

struct RawState {
  std::mutex mu;
  std::condition_variable cv;
  RawPipe pipes[VI_MAX_PIPE_NUM];
};
RawState& R() { return Global<RawState>(); }

// Answers 0 for a format not listed here. Callers differ in what they make of that: GetPipeFrame
// falls back to 12 bits, FPNCalibrate refuses, and GetPipeCmpParam passes the 0 on.
uint32_t BitsOf(PIXEL_FORMAT_E f) {
  switch (f) {
    case PIXEL_FORMAT_RGB_BAYER_8BPP: return 8;
    case PIXEL_FORMAT_RGB_BAYER_10BPP: return 10;
    case PIXEL_FORMAT_RGB_BAYER_12BPP: return 12;
    case PIXEL_FORMAT_RGB_BAYER_14BPP: return 14;
    case PIXEL_FORMAT_RGB_BAYER_16BPP: return 16;
    default: return 0;
  }
}

// Rounds the bits up to whole bytes first, then the bytes up to a multiple of 16. 100 samples of
// 10 bits are 1000 bits, so 125 bytes, so a stride of 128.
uint32_t RawStride(uint32_t w, uint32_t bits) { return ((w * bits + 7) / 8 + 15) / 16 * 16; }

// Packs one line of samples, least significant bit first.
void PackLine(const uint16_t* s, uint32_t n, uint32_t bits, uint8_t* out) {
  // acc holds the bits not yet written and have counts them. At most 7 bits are left over when the
  // next sample of up to 16 comes in, so 32 bits are enough. With 10-bit samples the first emits
  // one byte and leaves 2 bits; four samples fill exactly 5 bytes.
  uint32_t acc = 0, have = 0;
  size_t o = 0;
  for (uint32_t i = 0; i < n; ++i) {
    acc |= static_cast<uint32_t>(s[i]) << have;
    have += bits;
    while (have >= 8) {
      out[o++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      have -= 8;
    }
  }
  if (have) out[o] = static_cast<uint8_t>(acc);
}

}  // namespace

void ViRawOffer(VI_PIPE pipe, const PictureRef& pic) {
  if (pipe < 0 || pipe >= VI_MAX_PIPE_NUM) return;
  VI_PIPE_ATTR_S attr;
  VI_DUMP_ATTR_S dump;
  if (!ViPipeRawInfo(pipe, &attr, &dump) || !dump.bEnable || dump.u32FrameDepth == 0) return;
  std::lock_guard<std::mutex> lk(R().mu);
  auto& q = R().pipes[pipe].waiting;
  // The trim follows the push, so with a depth of 2 a third picture pushes out the oldest.
  q.push_back(pic);
  while (q.size() > dump.u32FrameDepth) q.pop_front();
  R().cv.notify_all();
}

void ViRawResetAll() {
  std::lock_guard<std::mutex> lk(R().mu);
  for (auto& p : R().pipes) p = RawPipe{};
}

}  // namespace plat

using namespace plat;

extern "C" {

HI_S32 HI_MPI_VI_GetPipeFrame(VI_PIPE pipe, VIDEO_FRAME_INFO_S* f, HI_S32 ms) {
  PLAT_ENTER("HI_MPI_VI_GetPipeFrame", "pipe=%d ms=%d", pipe, ms);
  if (pipe < 0 || pipe >= VI_MAX_PIPE_NUM) return HI_ERR_VI_INVALID_DEVID;
  if (!f) return HI_ERR_VI_INVALID_NULL_PTR;
  VI_PIPE_ATTR_S attr;
  VI_DUMP_ATTR_S dump;
  if (!ViPipeRawInfo(pipe, &attr, &dump)) return HI_ERR_VI_UNEXIST;
  if (!dump.bEnable || dump.u32FrameDepth == 0) return HI_ERR_VI_NOT_PERM;
  PictureRef pic;
  {
    std::unique_lock<std::mutex> lk(R().mu);
    auto& p = R().pipes[pipe];
    // Frames not yet released count against the depth too: with a depth of 2 and two frames out,
    // the call fails at once, whatever ms says.
    if (p.out.size() >= dump.u32FrameDepth) return HI_ERR_VI_BUF_EMPTY;
    auto ready = [&] { return !p.waiting.empty(); };
    if (ms < 0) R().cv.wait(lk, ready);
    else if (ms > 0) R().cv.wait_for(lk, std::chrono::milliseconds(ms), ready);
    if (p.waiting.empty()) return HI_ERR_VI_BUF_EMPTY;
    // The reference taken here lets the slow conversion below run without the lock, even if the
    // queue is cleared meanwhile.
    pic = p.waiting.front();
    p.waiting.pop_front();
  }
  uint32_t bits = BitsOf(attr.enPixFmt);
  PIXEL_FORMAT_E fmt = bits ? attr.enPixFmt : PIXEL_FORMAT_RGB_BAYER_12BPP;
  if (!bits) bits = 12;
  uint32_t stride = RawStride(pic->width, bits);
  uint32_t size = stride * pic->height;
  HI_U64 phys = 0;
  HI_VOID* vir = nullptr;
  if (HI_MPI_SYS_MmzAlloc(&phys, &vir, "vi_raw", nullptr, size) != HI_SUCCESS) return HI_ERR_VI_NOMEM;
  std::vector<uint16_t> line(pic->width);
  for (uint32_t y = 0; y < pic->height; ++y) {
    const uint8_t* src = pic->y + static_cast<size_t>(y) * pic->stride;
    // The 8-bit luma is shifted up to the pipe's width, so 200 becomes 3200 at 12 bits.
    for (uint32_t x = 0; x < pic->width; ++x)
      line[x] = static_cast<uint16_t>(bits >= 8 ? src[x] << (bits - 8) : src[x]);
    PackLine(line.data(), pic->width, bits, static_cast<uint8_t*>(vir) + static_cast<size_t>(y) * stride);
  }
  memset(f, 0, sizeof *f);
  VIDEO_FRAME_S& v = f->stVFrame;
  v.u32Width = pic->width;
  v.u32Height = pic->height;
  v.enField = VIDEO_FIELD_FRAME;
  v.enPixelFormat = fmt;
  v.enVideoFormat = VIDEO_FORMAT_LINEAR;
  v.enCompressMode = COMPRESS_MODE_NONE;
  v.enDynamicRange = DYNAMIC_RANGE_SDR8;
  for (int i = 0; i < 3; ++i) {
    v.u32Stride[i] = stride;
    v.u64PhyAddr[i] = phys;
    v.u64VirAddr[i] = reinterpret_cast<uint64_t>(vir);
  }
  v.u32TimeRef = pic->timeRef;
  v.u64PTS = pic->pts;
  f->u32PoolId = VB_INVALID_POOLID;
  f->enModId = HI_ID_VI;
  f->u32BlkHandle = VB_INVALID_HANDLE;
  std::lock_guard<std::mutex> lk(R().mu);
  R().pipes[pipe].out[phys] = size;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_ReleasePipeFrame(VI_PIPE pipe, const VIDEO_FRAME_INFO_S* f) {
  PLAT_ENTER("HI_MPI_VI_ReleasePipeFrame", "pipe=%d", pipe);
  if (pipe < 0 || pipe >= VI_MAX_PIPE_NUM) return HI_ERR_VI_INVALID_DEVID;
  if (!f) return HI_ERR_VI_INVALID_NULL_PTR;
  uint64_t phys = f->stVFrame.u64PhyAddr[0];
  {
    std::lock_guard<std::mutex> lk(R().mu);
    auto& out = R().pipes[pipe].out;
    auto it = out.find(phys);
    if (it == out.end()) return HI_ERR_VI_INVALID_PARA;
    // Erasing under the lock before the free lets just one of several callers releasing the same
    // frame reach MmzFree; the others get HI_ERR_VI_INVALID_PARA.
    out.erase(it);
  }
  HI_MPI_SYS_MmzFree(phys, nullptr);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetPipeCmpParam(VI_PIPE pipe, VI_CMP_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VI_GetPipeCmpParam", "pipe=%d", pipe);
  if (pipe < 0 || pipe >= VI_MAX_PIPE_NUM) return HI_ERR_VI_INVALID_DEVID;
  if (!p) return HI_ERR_VI_INVALID_NULL_PTR;
  VI_PIPE_ATTR_S attr;
  VI_DUMP_ATTR_S dump;
  if (!ViPipeRawInfo(pipe, &attr, &dump)) return HI_ERR_VI_UNEXIST;
  // the decoder's table for this pipe: width, height, bit width, then zeros
  memset(p, 0, sizeof *p);
  uint32_t words[3] = {attr.u32MaxW, attr.u32MaxH, BitsOf(attr.enPixFmt)};
  memcpy(p->au8CmpParam, words, sizeof words);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ISP_FPNCalibrate(VI_PIPE pipe, ISP_FPN_CALIBRATE_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_ISP_FPNCalibrate", "pipe=%d", pipe);
  if (pipe < 0 || pipe >= VI_MAX_PIPE_NUM) return HI_ERR_ISP_ILLEGAL_PARAM;
  if (!a) return HI_ERR_ISP_NULL_PTR;
  if (!IspInited(pipe)) return HI_ERR_ISP_NOT_INIT;
  if (a->enFpnType != ISP_FPN_TYPE_FRAME && a->enFpnType != ISP_FPN_TYPE_LINE) return HI_ERR_ISP_ILLEGAL_PARAM;
  if (a->u32FrameNum < 1 || a->u32FrameNum > 16 || a->u32Threshold > 0xFFF) return HI_ERR_ISP_ILLEGAL_PARAM;
  VIDEO_FRAME_S& v = a->stFpnCaliFrame.stFpnFrmInfo.stVFrame;
  uint32_t bits = BitsOf(v.enPixelFormat);
  if (!bits || v.enCompressMode != COMPRESS_MODE_NONE) return HI_ERR_ISP_ILLEGAL_PARAM;
  uint32_t need = v.u32Stride[0] * v.u32Height;
  // A zero width or height must be refused here, since their product divides the sum below. The
  // stride need not follow RawStride; it only has to hold a packed line.
  if (v.u32Width == 0 || v.u32Height == 0 || v.u32Stride[0] < (v.u32Width * bits + 7) / 8 ||
      a->stFpnCaliFrame.u32FrmSize < need || !AddressKnown(v.u64PhyAddr[0], need))
    return HI_ERR_ISP_ILLEGAL_PARAM;
  // Dark frame: a black level of 240 (12-bit scale) plus a column pattern of 0-15.
  uint32_t shift = bits >= 12 ? bits - 12 : 0;
  std::vector<uint16_t> line(v.u32Width);
  uint64_t sum = 0;
  for (uint32_t y = 0; y < v.u32Height; ++y) {
    for (uint32_t x = 0; x < v.u32Width; ++x) {
      // 7 and 16 share no factor, so 16 neighbouring columns take each value from 0 to 15 once.
      // The frame type also shifts the pattern by 3 per row, while the line type repeats one row.
      // For x=3, y=2 the frame type gives 240 + 27 % 16 = 251.
      uint32_t s = 240 + (x * 7 + (a->enFpnType == ISP_FPN_TYPE_FRAME ? y * 3 : 0)) % 16;
      s = bits >= 12 ? s << shift : s >> (12 - bits);
      line[x] = static_cast<uint16_t>(s);
      sum += s;
    }
    PackLine(line.data(), v.u32Width, bits, reinterpret_cast<uint8_t*>(v.u64PhyAddr[0]) + static_cast<size_t>(y) * v.u32Stride[0]);
  }
  // Taken from the scaled samples, so the offsets are in the buffer's bit width, rounded down: 247
  // for a 12-bit frame 1920 wide.
  uint32_t mean = static_cast<uint32_t>(sum / (static_cast<uint64_t>(v.u32Width) * v.u32Height));
  for (auto& o : a->stFpnCaliFrame.u32Offset) o = mean;
  a->stFpnCaliFrame.u32Iso = 100;
  return HI_SUCCESS;
}

}  // extern "C"
