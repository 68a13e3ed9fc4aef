// VENC: H.264 through libx264 and JPEG/MJPEG through libjpeg-turbo. Each channel encodes its
// own copy of a frame (colour-to-grey and overlay regions applied to the copy) and keeps a
// stream queue whose descriptor polls readable exactly while a frame is queued.
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

extern "C" {
#include <x264.h>
}
#include <turbojpeg.h>

#include "internal.h"

namespace plat {
namespace {

// Turns pictures into H.264 or JPEG streams, with one encoder per channel. A picture comes in
// through SendFrame or VencBoundInput and is encoded on the caller's thread by Encode, which
// queues the result; GetStream moves it to the outstanding map and ReleaseStream lets it go. A
// channel must be created and told to receive before it encodes, and DestroyChn refuses it until
// it has stopped receiving. The channel table and each channel have their own lock; where both are
// held, the table's is taken first.
struct PackDesc {
  uint32_t offset, len;
  VENC_DATA_TYPE_U type;
};

// One encoded picture with its packs laid end to end in data. Packs are kept as offsets because
// data may move in memory while it grows; GetStream turns them into pointers once the frame is
// complete.
struct StreamFrame {
  std::vector<uint8_t> data;
  std::vector<PackDesc> packs;
  uint64_t pts = 0;
  uint32_t seq = 0;
  bool key = false;
};
using StreamRef = std::shared_ptr<StreamFrame>;

// Held by shared_ptr so that a thread inside GetStream or Encode can go on using a channel that
// has just left the table; destroyed tells it that the channel is gone. The encoders and the
// descriptor are closed with the last reference.
struct Chn {
  std::mutex mu;
  std::condition_variable cv;
  bool destroyed = false;
  VENC_CHN_ATTR_S attr{};
  VENC_CHN_PARAM_S param{};
  VENC_RC_PARAM_S rcParam{};
  VENC_JPEG_PARAM_S jpegParam{};
  bool receiving = false;
  int64_t recvLeft = 0;  // -1: no limit
  std::deque<StreamRef> queue;
  // Keyed by seq. These references keep alive the memory that the reader's packs point into.
  std::map<uint32_t, StreamRef> outstanding;
  uint64_t queuedBytes = 0;
  uint64_t outstandingBytes = 0;  // taken by GetStream, not yet released: still in the buffer
  int fd = -1;
  // Mirrors whether the eventfd counter is nonzero, so SyncFd touches the descriptor just when
  // readiness changes.
  bool fdSignalled = false;
  uint32_t seq = 0;
  uint64_t frc = 0;
  bool idrRequested = false;
  bool reconfigure = false;
  x264_t* x264 = nullptr;
  int64_t x264Pts = 0;
  // Rate control around x264: bytes sent in the last second (by frame) and, for
  // CBR, the bytes owed to the configured rate since the encoder was opened.
  std::deque<uint32_t> lastSecond;
  uint64_t lastSecondBytes = 0;
  uint64_t cbrFrames = 0, cbrBytes = 0;
  uint32_t lastFrameBytes = 0;
  tjhandle tj = nullptr;
  std::vector<uint8_t> copy;     // NV21 copy of the frame being encoded
  std::vector<uint8_t> planarUV;  // JPEG input chroma planes
  std::vector<uint8_t> streamBuf;  // the stream buffer the attributes ask for
  uint64_t dropped = 0;
  ~Chn() {
    if (x264) x264_encoder_close(x264);
    if (tj) tjDestroy(tj);
    if (fd >= 0) close(fd);
  }
};
using ChnRef = std::shared_ptr<Chn>;

struct VencState {
  std::mutex mu;
  ChnRef chns[VENC_MAX_CHN_NUM];
};

VencState& E() { return Global<VencState>(); }

bool ChnOk(VENC_CHN c) { return c >= 0 && c < VENC_MAX_CHN_NUM; }

// Copies the reference and drops the table lock, so callers take the channel's lock without
// holding the table's. An empty slot and a number out of range both give null, so the API
// functions test ChnOk first to tell the two errors apart.
ChnRef Get(VENC_CHN c) {
  if (!ChnOk(c)) return nullptr;
  std::lock_guard<std::mutex> lk(E().mu);
  return E().chns[c];
}

// Which channel types a record read applies to.
enum class ReadFor { Any, NotJpeg, JpegOnly };

// A getter's whole body: checks in the chip's order, then a copy under the lock.
template <class T>
HI_S32 ReadRecord(VENC_CHN chn, T* out, T Chn::*field, ReadFor which) {
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!out) return HI_ERR_VENC_NULL_PTR;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  const bool jpeg = c->attr.stVencAttr.enType == PT_JPEG;
  if ((which == ReadFor::NotJpeg && jpeg) || (which == ReadFor::JpegOnly && !jpeg)) return HI_ERR_VENC_NOT_PERM;
  *out = (*c).*field;
  return HI_SUCCESS;
}

bool IsH264(const VENC_CHN_ATTR_S& a) { return a.stVencAttr.enType == PT_H264; }
bool IsJpegLike(const VENC_CHN_ATTR_S& a) { return a.stVencAttr.enType == PT_JPEG || a.stVencAttr.enType == PT_MJPEG; }

// Source and destination frame rates and GOP of the channel's rate control.
void RcRates(const VENC_RC_ATTR_S& rc, uint32_t* src, uint32_t* dst, uint32_t* gop, uint32_t* kbps, bool* cbr, int* qp) {
  *src = 30, *dst = 30, *gop = 30, *kbps = 0, *cbr = false, *qp = -1;
  switch (rc.enRcMode) {
    case VENC_RC_MODE_H264CBR: *src = rc.stH264Cbr.u32SrcFrameRate, *dst = rc.stH264Cbr.fr32DstFrameRate, *gop = rc.stH264Cbr.u32Gop, *kbps = rc.stH264Cbr.u32BitRate, *cbr = true; break;
    case VENC_RC_MODE_H264VBR: *src = rc.stH264Vbr.u32SrcFrameRate, *dst = rc.stH264Vbr.fr32DstFrameRate, *gop = rc.stH264Vbr.u32Gop, *kbps = rc.stH264Vbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H264AVBR: *src = rc.stH264AVbr.u32SrcFrameRate, *dst = rc.stH264AVbr.fr32DstFrameRate, *gop = rc.stH264AVbr.u32Gop, *kbps = rc.stH264AVbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H264QVBR: *src = rc.stH264QVbr.u32SrcFrameRate, *dst = rc.stH264QVbr.fr32DstFrameRate, *gop = rc.stH264QVbr.u32Gop, *kbps = rc.stH264QVbr.u32TargetBitRate; break;
    case VENC_RC_MODE_H264CVBR: *src = rc.stH264CVbr.u32SrcFrameRate, *dst = rc.stH264CVbr.fr32DstFrameRate, *gop = rc.stH264CVbr.u32Gop, *kbps = rc.stH264CVbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H264FIXQP: *src = rc.stH264FixQp.u32SrcFrameRate, *dst = rc.stH264FixQp.fr32DstFrameRate, *gop = rc.stH264FixQp.u32Gop, *qp = static_cast<int>(rc.stH264FixQp.u32PQp); break;
    case VENC_RC_MODE_H264QPMAP: *src = rc.stH264QpMap.u32SrcFrameRate, *dst = rc.stH264QpMap.fr32DstFrameRate, *gop = rc.stH264QpMap.u32Gop, *qp = 30; break;
    case VENC_RC_MODE_MJPEGCBR: *src = rc.stMjpegCbr.u32SrcFrameRate, *dst = rc.stMjpegCbr.fr32DstFrameRate, *kbps = rc.stMjpegCbr.u32BitRate; break;
    case VENC_RC_MODE_MJPEGVBR: *src = rc.stMjpegVbr.u32SrcFrameRate, *dst = rc.stMjpegVbr.fr32DstFrameRate, *kbps = rc.stMjpegVbr.u32MaxBitRate; break;
    // For MJPEG, qp carries the JPEG quality factor, where higher is better, and not an H.264
    // quantizer.
    case VENC_RC_MODE_MJPEGFIXQP: *src = rc.stMjpegFixQp.u32SrcFrameRate, *dst = rc.stMjpegFixQp.fr32DstFrameRate, *qp = static_cast<int>(rc.stMjpegFixQp.u32Qfactor); break;
    default: break;
  }
}

HI_S32 CheckAttr(const VENC_CHN_ATTR_S* a) {
  if (!a) return HI_ERR_VENC_NULL_PTR;
  const VENC_ATTR_S& v = a->stVencAttr;
  if (v.enType == PT_H265) return HI_ERR_VENC_NOT_SUPPORT;  // not on this build of the emulation
  if (v.enType != PT_H264 && v.enType != PT_JPEG && v.enType != PT_MJPEG) return HI_ERR_VENC_NOT_SUPPORT;
  // Even sizes are needed because 4:2:0 chroma has half the width and half the height. The buffer
  // may be 4096 bytes to 64 MiB.
  if (v.u32MaxPicWidth < 64 || v.u32MaxPicHeight < 64 || v.u32MaxPicWidth > 8192 || v.u32MaxPicHeight > 8192 ||
      v.u32PicWidth < 64 || v.u32PicHeight < 64 || v.u32PicWidth > v.u32MaxPicWidth || v.u32PicHeight > v.u32MaxPicHeight ||
      (v.u32PicWidth & 1) || (v.u32PicHeight & 1) || v.u32BufSize < 4096 || v.u32BufSize > (64u << 20))
    return HI_ERR_VENC_ILLEGAL_PARAM;
  if (v.enType == PT_H264) {
    if (v.u32Profile > 2) return HI_ERR_VENC_ILLEGAL_PARAM;
    if (a->stRcAttr.enRcMode < VENC_RC_MODE_H264CBR || a->stRcAttr.enRcMode > VENC_RC_MODE_H264QPMAP)
      return HI_ERR_VENC_ILLEGAL_PARAM;
    uint32_t src, dst, gop, kbps;
    bool cbr;
    int qp;
    RcRates(a->stRcAttr, &src, &dst, &gop, &kbps, &cbr, &qp);
    // dst may not exceed src, since frames can be left out but not made up. Refusing zero here
    // also keeps the divisions by src and dst in Encode and the x264 time base valid.
    if (src == 0 || src > 240 || dst == 0 || dst > src || gop == 0 || gop > 65536) return HI_ERR_VENC_ILLEGAL_PARAM;
    // Tested just where no fixed QP is set, because FIXQP and QPMAP leave kbps at 0 and would be
    // refused.
    if (qp < 0 && (kbps < 2 || kbps > 614400)) return HI_ERR_VENC_ILLEGAL_PARAM;
    if (qp > 51) return HI_ERR_VENC_ILLEGAL_PARAM;
    const VENC_GOP_ATTR_S& g = a->stGopAttr;
    switch (g.enGopMode) {
      case VENC_GOPMODE_NORMALP:
        if (g.stNormalP.s32IPQpDelta < -10 || g.stNormalP.s32IPQpDelta > 30) return HI_ERR_VENC_ILLEGAL_PARAM;
        break;
      case VENC_GOPMODE_DUALP:
        if (g.stDualP.s32IPQpDelta < -10 || g.stDualP.s32IPQpDelta > 30 || g.stDualP.s32SPQpDelta < -10 ||
            g.stDualP.s32SPQpDelta > 30 || g.stDualP.u32SPInterval > gop)
          return HI_ERR_VENC_ILLEGAL_PARAM;
        break;
      case VENC_GOPMODE_SMARTP:
      case VENC_GOPMODE_ADVSMARTP:
        // The background frame interval is at least one GOP.
        if (g.stSmartP.s32BgQpDelta < -10 || g.stSmartP.s32BgQpDelta > 30 || g.stSmartP.s32ViQpDelta < -10 ||
            g.stSmartP.s32ViQpDelta > 30 || g.stSmartP.u32BgInterval < gop)
          return HI_ERR_VENC_ILLEGAL_PARAM;
        break;
      case VENC_GOPMODE_BIPREDB:
        if (v.u32Profile == 0) return HI_ERR_VENC_ILLEGAL_PARAM;  // baseline has no B frames
        break;
      default:
        return HI_ERR_VENC_ILLEGAL_PARAM;
    }
  } else if (v.enType == PT_MJPEG) {
    if (a->stRcAttr.enRcMode < VENC_RC_MODE_MJPEGCBR || a->stRcAttr.enRcMode > VENC_RC_MODE_MJPEGFIXQP)
      return HI_ERR_VENC_ILLEGAL_PARAM;
    uint32_t src, dst, gop, kbps;
    bool cbr;
    int qp;
    RcRates(a->stRcAttr, &src, &dst, &gop, &kbps, &cbr, &qp);
    if (src == 0 || src > 240 || dst == 0 || dst > src) return HI_ERR_VENC_ILLEGAL_PARAM;
    if (a->stRcAttr.enRcMode == VENC_RC_MODE_MJPEGFIXQP && (qp < 1 || qp > 99)) return HI_ERR_VENC_ILLEGAL_PARAM;
  }
  return HI_SUCCESS;
}

// Builds the encoder from c.attr and restarts the rate accounting, which belongs to one run of the
// encoder. A fresh encoder begins with an IDR, so a change that reopens it also starts a new GOP.
// On failure c.x264 is null, and EncodeH264 tries again with the next picture.
bool OpenX264(Chn& c) {
  if (c.x264) {
    x264_encoder_close(c.x264);
    c.x264 = nullptr;
  }
  const VENC_ATTR_S& v = c.attr.stVencAttr;
  uint32_t src, dst, gop, kbps;
  bool cbr;
  int qp;
  RcRates(c.attr.stRcAttr, &src, &dst, &gop, &kbps, &cbr, &qp);
  x264_param_t p;
  // zerolatency removes lookahead and frame delay, so an encode call returns the packs of the
  // picture just given. EncodeH264 depends on that when it treats an empty result as a failure.
  if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0) return false;
  p.i_log_level = X264_LOG_NONE;
  p.i_threads = 1;
  p.b_sliced_threads = 0;
  p.i_slice_count = 1;
  p.i_width = static_cast<int>(v.u32PicWidth);
  p.i_height = static_cast<int>(v.u32PicHeight);
  p.i_csp = X264_CSP_I420;
  p.i_fps_num = dst;
  p.i_fps_den = 1;
  // One tick per output frame, matching x264Pts, which rises by one per picture handed to x264.
  // The sender's time stamp travels in StreamFrame instead.
  p.i_timebase_num = 1;
  p.i_timebase_den = dst;
  p.b_vfr_input = 0;
  // With scene cut detection off, IDR frames are gop frames apart unless RequestIDR or a dropped
  // frame asks for one sooner.
  p.i_keyint_max = static_cast<int>(gop);
  p.i_keyint_min = static_cast<int>(gop);
  p.i_scenecut_threshold = 0;
  p.b_intra_refresh = 0;
  p.b_open_gop = 0;
  p.i_bframe = 0;
  p.b_repeat_headers = 1;  // SPS and PPS before every IDR
  p.b_annexb = 1;
  p.b_aud = 0;
  // The ultrafast preset switches CABAC off, so it is turned back on here for main and high;
  // PadToRate relies on it for those profiles.
  p.b_cabac = v.u32Profile == 0 ? 0 : 1;  // CABAC makes the stream main profile
  const VENC_RC_MODE_E mode = c.attr.stRcAttr.enRcMode;
  if (mode == VENC_RC_MODE_H264FIXQP) {
    // P frames at PQp, I frames at IQp.
    const VENC_H264_FIXQP_S& q = c.attr.stRcAttr.stH264FixQp;
    p.rc.i_rc_method = X264_RC_CQP;
    p.rc.i_qp_constant = static_cast<int>(q.u32PQp);
    p.rc.f_ip_factor = static_cast<float>(std::pow(2.0, (static_cast<double>(q.u32PQp) - q.u32IQp) / 6.0));
    p.rc.f_pb_factor = 1.0f;
  } else if (qp >= 0) {
    p.rc.i_rc_method = X264_RC_CQP;
    p.rc.i_qp_constant = qp;
  } else if (cbr) {
    // CBR: x264's average at the rate with a small buffer keeps every second near the rate
    // from above; padding of the slices (below) fills it up from below.
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = static_cast<int>(kbps);
    p.rc.i_vbv_max_bitrate = static_cast<int>(kbps);
    // The size is in kbit, so a 25th of the rate holds 40 ms: 2000 kbps gives 80. The floor of 1
    // matters below 25 kbps, where the division gives 0 and x264 would run without a buffer limit.
    p.rc.i_vbv_buffer_size = std::max<int>(static_cast<int>(kbps) / 25, 1);
    p.rc.f_vbv_buffer_init = 0.9f;
  } else {
    // The variable modes: quality first, the maximum as a ceiling over any second
    // (peak rate plus buffer stay at the maximum). A still scene costs little.
    p.rc.i_rc_method = X264_RC_CRF;
    p.rc.f_rf_constant = mode == VENC_RC_MODE_H264AVBR ? 21.0f : 23.0f;
    // For 4000 kbps the peak is 3200 and the buffer 600, so a second that starts with a full
    // buffer can bring 3800 kbit, still below the maximum.
    p.rc.i_vbv_max_bitrate = std::max<int>(static_cast<int>(kbps) * 8 / 10, 1);
    p.rc.i_vbv_buffer_size = std::max<int>(static_cast<int>(kbps) * 15 / 100, 1);
    p.rc.f_vbv_buffer_init = 0.9f;
  }
  const char* profile = v.u32Profile == 0 ? "baseline" : v.u32Profile == 2 ? "high" : "main";
  // Applied last because it adjusts the settings made above to what the profile permits.
  if (x264_param_apply_profile(&p, profile) < 0) return false;
  c.x264 = x264_encoder_open(&p);
  c.x264Pts = 0;
  c.lastSecond.clear();
  c.lastSecondBytes = 0;
  c.cbrFrames = c.cbrBytes = 0;
  c.lastFrameBytes = 0;
  return c.x264 != nullptr;
}

// Moves the queue's readiness onto the descriptor.
void SyncFd(Chn& c) {
  if (c.fd < 0) return;
  bool want = !c.queue.empty();
  if (want && !c.fdSignalled) {
    uint64_t one = 1;
    if (write(c.fd, &one, sizeof one) == sizeof one) c.fdSignalled = true;
  } else if (!want && c.fdSignalled) {
    uint64_t v;
    // The descriptor is non-blocking, so EAGAIN means the counter is already 0, which is the state
    // wanted.
    if (read(c.fd, &v, sizeof v) == sizeof v || errno == EAGAIN) c.fdSignalled = false;
  }
}

void AppendNal(StreamFrame& f, const uint8_t* p, int len, H264E_NALU_TYPE_E type) {
  // The offset is taken before the extra zero goes in, so that byte belongs to this pack: a
  // 100-byte NAL with a 3-byte start code becomes a pack of 101 bytes.
  PackDesc d{static_cast<uint32_t>(f.data.size()), 0, {}};
  d.type.enH264EType = type;
  // Every pack starts with a 4-byte start code.
  if (len >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) f.data.push_back(0);
  f.data.insert(f.data.end(), p, p + len);
  d.len = static_cast<uint32_t>(f.data.size()) - d.offset;
  f.packs.push_back(d);
}

// Needs c.mu held and c.copy filled with a w by h picture. Returns null if the encoder cannot be
// opened, fails or yields no pack, which Encode reports as HI_ERR_VENC_NOMEM.
StreamRef EncodeH264(Chn& c, uint32_t w, uint32_t h) {
  if ((c.reconfigure || !c.x264) && !OpenX264(c)) return nullptr;
  c.reconfigure = false;
  // x264 takes planar chroma here; the split is cheap next to the encode.
  size_t ysz = static_cast<size_t>(w) * h, csz = ysz / 4;
  c.planarUV.resize(2 * csz);
  const uint8_t* vu = c.copy.data() + ysz;
  uint8_t* u = c.planarUV.data();
  uint8_t* v = u + csz;
  // NV21 stores V before U in each pair, so the even bytes go to v.
  for (size_t i = 0; i < csz; ++i) {
    v[i] = vu[2 * i];
    u[i] = vu[2 * i + 1];
  }
  x264_picture_t in, out;
  // The picture just borrows the channel's buffers, so it must not be given to x264_picture_clean,
  // which would free them.
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  in.img.plane[0] = c.copy.data();
  in.img.i_stride[0] = static_cast<int>(w);
  in.img.plane[1] = u;
  in.img.i_stride[1] = static_cast<int>(w / 2);
  in.img.plane[2] = v;
  in.img.i_stride[2] = static_cast<int>(w / 2);
  in.i_pts = c.x264Pts++;
  if (c.idrRequested) {
    in.i_type = X264_TYPE_IDR;
    c.idrRequested = false;
  }
  x264_nal_t* nals = nullptr;
  int n = 0;
  if (x264_encoder_encode(c.x264, &nals, &n, &in, &out) < 0 || n <= 0) return nullptr;
  auto f = std::make_shared<StreamFrame>();
  for (int i = 0; i < n; ++i) {
    int t = nals[i].i_type;
    if (t == NAL_SEI) continue;  // x264's version text is not part of the camera's stream
    // The cast relies on the platform enum using the H.264 NAL type numbers. AppendNal copies the
    // bytes because x264 owns them and may reuse the memory in the next encode call.
    AppendNal(*f, nals[i].p_payload, nals[i].i_payload, static_cast<H264E_NALU_TYPE_E>(t));
    if (t == NAL_SLICE_IDR) f->key = true;
  }
  return f->packs.empty() ? nullptr : f;
}

StreamRef EncodeJpeg(Chn& c, uint32_t w, uint32_t h) {
  if (!c.tj) c.tj = tjInitCompress();
  if (!c.tj) return nullptr;
  int quality = static_cast<int>(c.jpegParam.u32Qfactor);
  if (c.attr.stVencAttr.enType == PT_MJPEG) {
    uint32_t src, dst, gop, kbps;
    bool cbr;
    int qp;
    RcRates(c.attr.stRcAttr, &src, &dst, &gop, &kbps, &cbr, &qp);
    quality = qp > 0 ? qp : 80;
  }
  size_t ysz = static_cast<size_t>(w) * h, csz = ysz / 4;
  c.planarUV.resize(2 * csz);
  const uint8_t* vu = c.copy.data() + ysz;
  uint8_t* u = c.planarUV.data();
  uint8_t* v = u + csz;
  for (size_t i = 0; i < csz; ++i) {
    v[i] = vu[2 * i];
    u[i] = vu[2 * i + 1];
  }
  const unsigned char* planes[3] = {c.copy.data(), u, v};
  int strides[3] = {static_cast<int>(w), static_cast<int>(w / 2), static_cast<int>(w / 2)};
  // Starting from a null pointer makes the library allocate the output, which then has to go back
  // through tjFree, on the error path too.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompressFromYUVPlanes(c.tj, planes, static_cast<int>(w), strides, static_cast<int>(h), TJSAMP_420, &jpeg, &size,
                              std::clamp(quality, 1, 100), TJFLAG_FASTDCT) != 0) {
    if (jpeg) tjFree(jpeg);
    return nullptr;
  }
  auto f = std::make_shared<StreamFrame>();
  f->data.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  PackDesc d{0, static_cast<uint32_t>(size), {}};
  d.type.enJPEGEType = JPEGE_PACK_PIC;
  f->packs.push_back(d);
  f->key = true;
  return f;
}

// The bytes of the frames of the last second (dst frames).
void RateWindowPush(Chn& c, uint32_t bytes, uint32_t dst) {
  c.lastSecond.push_back(bytes);
  c.lastSecondBytes += bytes;
  // At 25 frames a second 24 entries stay, and Encode adds the expected size of the next frame to
  // judge a full second. At 1 frame a second nothing stays.
  size_t keep = std::max<uint32_t>(dst, 1);
  while (c.lastSecond.size() >= keep) {  // the next frame completes a second with the kept ones
    c.lastSecondBytes -= c.lastSecond.front();
    c.lastSecond.pop_front();
  }
}

// CBR: a slice short of the rate is padded with CABAC zero words (00 00 03),
// which decoders skip, so the channel sends its rate on a still scene too.
void PadToRate(Chn& c, StreamFrame& f, uint64_t perFrame) {
  c.cbrFrames++;
  c.cbrBytes += f.data.size();
  uint64_t owed = c.cbrFrames * perFrame;
  if (c.cbrBytes >= owed || f.packs.empty()) return;
  PackDesc& last = f.packs.back();
  if (last.type.enH264EType != H264E_NALU_PSLICE && last.type.enH264EType != H264E_NALU_IDRSLICE) return;
  if (c.attr.stVencAttr.u32Profile == 0) return;  // CAVLC slices have no zero words
  uint64_t pad = (owed - c.cbrBytes) / 3 * 3;
  // One picture gets at most four frames' worth, so a large shortfall is made up over several.
  pad = std::min<uint64_t>(pad, perFrame * 4);
  // The padding is appended to data, so it can belong just to a pack that ends there.
  if (last.offset + last.len != f.data.size()) return;
  for (uint64_t i = 0; i < pad; i += 3) {
    f.data.push_back(0);
    f.data.push_back(0);
    f.data.push_back(3);
  }
  last.len += static_cast<uint32_t>(pad);
  c.cbrBytes += pad;
}

// Encodes one frame on the caller's thread. Result for SendFrame.
HI_S32 Encode(VENC_CHN chn, const ChnRef& cr, const Picture& pic, bool fromBind) {
  Chn& c = *cr;
  std::lock_guard<std::mutex> lk(c.mu);
  if (c.destroyed) return HI_ERR_VENC_UNEXIST;
  // A bound source may deliver before the channel is started, so its pictures are ignored without
  // an error, while a direct sender is told.
  if (!c.receiving) return fromBind ? HI_SUCCESS : HI_ERR_VENC_NOT_PERM;
  uint32_t w = c.attr.stVencAttr.u32PicWidth, h = c.attr.stVencAttr.u32PicHeight;
  if (pic.width != w || pic.height != h) {
    ++c.dropped;
    return HI_ERR_VENC_ILLEGAL_PARAM;
  }
  uint32_t src, dst, gop, kbps;
  bool cbr;
  int qp;
  RcRates(c.attr.stRcAttr, &src, &dst, &gop, &kbps, &cbr, &qp);
  if (!IsJpegLike(c.attr) || c.attr.stVencAttr.enType == PT_MJPEG) {
    uint64_t n = c.frc++;
    // A picture is kept when n * dst / src moves on to the next integer. For 30 to 20, n = 0 gives
    // 0 and 0 and is dropped, n = 1 gives 0 and 1, and n = 2 gives 1 and 2, so two of three stay.
    if (dst < src && (n + 1) * dst / src == n * dst / src) return HI_SUCCESS;  // dropped by the rate control
  }
  // The encoder's own copy: the caller's frame stays untouched.
  size_t ysz = static_cast<size_t>(w) * h;
  c.copy.resize(ysz * 3 / 2);
  // Copied row by row because source rows lie stride bytes apart, while the copy is packed at w.
  for (uint32_t r = 0; r < h; ++r) memcpy(c.copy.data() + static_cast<size_t>(r) * w, pic.y + static_cast<size_t>(r) * pic.stride, w);
  if (c.param.bColor2Grey) memset(c.copy.data() + ysz, 128, ysz / 2);
  else
    for (uint32_t r = 0; r < h / 2; ++r)
      memcpy(c.copy.data() + ysz + static_cast<size_t>(r) * w, pic.vu + static_cast<size_t>(r) * pic.stride, w);
  RgnBlendInto(chn, c.copy.data(), c.copy.data() + ysz, w, w, h);
  if (c.param.bColor2Grey) memset(c.copy.data() + ysz, 128, ysz / 2);  // overlays stay grey too
  const bool h264 = IsH264(c.attr);
  const uint64_t maxBytes = static_cast<uint64_t>(kbps) * 1000 / 8;  // per second
  // The last frame's size serves as the forecast for this one. At 4000 kbps the limit is 500000
  // bytes, so 490000 in the window and a last frame of 15000 go over it. With a reopen pending the
  // test is left out, because OpenX264 will clear the window.
  if (h264 && qp < 0 && !cbr && c.x264 && !c.reconfigure && maxBytes > 0 &&
      c.lastSecondBytes + c.lastFrameBytes > maxBytes) {
    // The variable modes never go above the maximum over a second: this frame is skipped.
    RateWindowPush(c, 0, dst);
    // The skipped picture entered the window as 0 bytes, which lets older sizes age out; without
    // that the sum would never fall and the skipping would not end.
    return HI_SUCCESS;
  }
  StreamRef f = h264 ? EncodeH264(c, w, h) : EncodeJpeg(c, w, h);
  if (!f) return HI_ERR_VENC_NOMEM;
  // Padding comes before the size is recorded, so the window and the queue count the padded
  // length.
  if (h264 && cbr && dst > 0) PadToRate(c, *f, maxBytes / dst);
  if (h264) {
    c.lastFrameBytes = static_cast<uint32_t>(f->data.size());
    RateWindowPush(c, c.lastFrameBytes, dst);
  }
  f->pts = pic.pts;
  // The number is used up even if the frame is dropped below, so a reader sees the loss as a gap
  // in u32Seq.
  f->seq = c.seq++;
  // A limit of 0 stands for 200 frames. The byte limit is four times u32BufSize, so a channel set
  // to 512 KiB may hold 2 MiB, queued and outstanding together.
  uint32_t maxFrames = c.param.u32MaxStrmCnt ? c.param.u32MaxStrmCnt : 200;
  // As on the chip, a stream taken and not released keeps its part of the buffer.
  if (c.queuedBytes + c.outstandingBytes + f->data.size() > c.attr.stVencAttr.u32BufSize * 4ull ||
      c.queue.size() + c.outstanding.size() >= maxFrames) {
    ++c.dropped;  // the stream buffer is full: the reader is behind
    // Later P frames would refer to the picture that was lost, so the next one is made an IDR.
    if (IsH264(c.attr)) c.idrRequested = true;
  } else {
    c.queuedBytes += f->data.size();
    c.queue.push_back(f);
    SyncFd(c);
    c.cv.notify_all();
  }
  // Counts encoded pictures, even one dropped for a full buffer, but not those left out by rate
  // control. After a start with 3 the third one stops the channel; -1 is left alone and so sets no
  // limit.
  if (c.recvLeft > 0 && --c.recvLeft == 0) c.receiving = false;
  return HI_SUCCESS;
}

// CreateChn and a change of mode in SetChnAttr fill the record with these values, and GetRcParam
// returns them until SetRcParam replaces them. The braces fill the mode's member in field order,
// so a change to that struct would shift the values. Modes without a case keep zeros there.
void DefaultRcParam(VENC_RC_PARAM_S& p, VENC_RC_MODE_E mode) {
  memset(&p, 0, sizeof p);
  for (int i = 0; i < VENC_MAX_QP_THRD; ++i) {
    p.u32ThrdI[i] = p.u32ThrdP[i] = p.u32ThrdB[i] = static_cast<HI_U32>(i * 20);
  }
  p.u32RowQpDelta = 1;
  p.s32FirstFrameStartQp = -1;
  switch (mode) {
    case VENC_RC_MODE_H264CBR:
      p.stParamH264Cbr = {1, 100, 2, HI_FALSE, VENC_RC_QPMAP_MODE_MEANQP, 51, 16, 51, 16};
      break;
    case VENC_RC_MODE_H264VBR:
      p.stParamH264Vbr = {90, 1, 100, 2, HI_FALSE, VENC_RC_QPMAP_MODE_MEANQP, 51, 16, 51, 16};
      break;
    case VENC_RC_MODE_H264AVBR:
      p.stParamH264AVbr = {90, 1, 100, 2, 25, 35, 0, 51, 16, 51, 16, 2, 0, HI_FALSE, VENC_RC_QPMAP_MODE_MEANQP};
      break;
    case VENC_RC_MODE_MJPEGCBR:
    case VENC_RC_MODE_MJPEGVBR:
      p.stParamMjpegCbr = {99, 20};
      break;
    default:
      break;
  }
}

}  // namespace

// Nobody waits for an answer on this path, so the result of Encode is dropped and a missing
// channel or picture is ignored.
void VencBoundInput(VENC_CHN chn, const PictureRef& pic) {
  ChnRef c = Get(chn);
  if (c && pic) Encode(chn, c, *pic, true);
}

bool VencChnExists(VENC_CHN chn) { return Get(chn) != nullptr; }

// Takes channels away even while they receive. They leave the table first and are marked
// afterwards, so the two locks are not held together; a thread waiting in GetStream wakes up and
// returns HI_ERR_VENC_UNEXIST.
void VencResetAll() {
  ChnRef old[VENC_MAX_CHN_NUM];
  {
    std::lock_guard<std::mutex> lk(E().mu);
    for (int i = 0; i < VENC_MAX_CHN_NUM; ++i) old[i] = std::move(E().chns[i]);
  }
  for (auto& c : old)
    if (c) {
      std::lock_guard<std::mutex> lk(c->mu);
      c->destroyed = true;
      c->cv.notify_all();
    }
}

int CountVencChns() {
  std::lock_guard<std::mutex> lk(E().mu);
  int n = 0;
  for (auto& c : E().chns) n += c ? 1 : 0;
  return n;
}

}  // namespace plat

using namespace plat;

extern "C" {

// The channel is built in full before the table lock is taken, so opening the encoder does not
// hold up other channels. If the number turns out to be in use, the new object is discarded and
// its destructor closes the descriptor and the encoder. A new channel does not receive yet.
HI_S32 HI_MPI_VENC_CreateChn(VENC_CHN chn, const VENC_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VENC_CreateChn", "chn=%d type=%d size=%ux%u max=%ux%u buf=%u profile=%u rc=%d gop=%d", chn,
             a ? a->stVencAttr.enType : -1, a ? a->stVencAttr.u32PicWidth : 0, a ? a->stVencAttr.u32PicHeight : 0,
             a ? a->stVencAttr.u32MaxPicWidth : 0, a ? a->stVencAttr.u32MaxPicHeight : 0,
             a ? a->stVencAttr.u32BufSize : 0, a ? a->stVencAttr.u32Profile : 0, a ? a->stRcAttr.enRcMode : -1,
             a ? a->stGopAttr.enGopMode : -1);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (HI_S32 r = CheckAttr(a)) return r;
  if (!SysInited()) return HI_ERR_VENC_SYS_NOTREADY;
  auto c = std::make_shared<Chn>();
  c->attr = *a;
  c->param.u32MaxStrmCnt = 200;
  c->param.u32PollWakeUpFrmCnt = 1;
  c->param.stFrameRate = {-1, -1};
  c->jpegParam.u32Qfactor = 90;
  DefaultRcParam(c->rcParam, a->stRcAttr.enRcMode);
  c->streamBuf.resize(a->stVencAttr.u32BufSize);
  c->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->fd < 0) return HI_ERR_VENC_NOMEM;
  // Opened now so that settings x264 refuses are reported by the create call and not by the first
  // frame.
  if (IsH264(*a) && !OpenX264(*c)) return HI_ERR_VENC_NOMEM;
  std::lock_guard<std::mutex> lk(E().mu);
  if (E().chns[chn]) return HI_ERR_VENC_EXIST;
  E().chns[chn] = c;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_DestroyChn(VENC_CHN chn) {
  PLAT_ENTER("HI_MPI_VENC_DestroyChn", "chn=%d", chn);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  ChnRef c;
  {
    std::lock_guard<std::mutex> lk(E().mu);
    c = E().chns[chn];
    if (!c) return HI_ERR_VENC_UNEXIST;
    // Both locks are held from the check to the removal, so the channel cannot start receiving in
    // between.
    std::lock_guard<std::mutex> cl(c->mu);
    if (c->receiving) return HI_ERR_VENC_NOT_PERM;  // stop receiving first
    c->destroyed = true;
    c->cv.notify_all();
    E().chns[chn].reset();
  }
  // Called once both locks are free, so the region code does not run here with a channel locked.
  RgnDetachAllFrom(chn);
  return HI_SUCCESS;
}

// Discards the queued streams and makes the next H.264 picture open a fresh encoder. Streams
// already taken stay valid and keep counting against the buffer until released, and seq goes on
// from where it was.
HI_S32 HI_MPI_VENC_ResetChn(VENC_CHN chn) {
  PLAT_ENTER("HI_MPI_VENC_ResetChn", "chn=%d", chn);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  if (c->receiving) return HI_ERR_VENC_NOT_PERM;
  c->queue.clear();
  c->queuedBytes = 0;
  c->reconfigure = true;
  SyncFd(*c);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_StartRecvFrame(VENC_CHN chn, const VENC_RECV_PIC_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VENC_StartRecvFrame", "chn=%d count=%d", chn, p ? p->s32RecvPicNum : 0);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!p) return HI_ERR_VENC_NULL_PTR;
  // -1 means no limit, and a positive number stops the channel after that many pictures; 0 would
  // be a start that takes nothing.
  if (p->s32RecvPicNum == 0 || p->s32RecvPicNum < -1) return HI_ERR_VENC_ILLEGAL_PARAM;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  c->receiving = true;
  c->recvLeft = p->s32RecvPicNum;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_StartRecvPic(VENC_CHN chn) {
  VENC_RECV_PIC_PARAM_S p{-1};
  return HI_MPI_VENC_StartRecvFrame(chn, &p);
}

// Stopping a channel that does not receive succeeds, as on the chip.
HI_S32 HI_MPI_VENC_StopRecvFrame(VENC_CHN chn) {
  PLAT_ENTER("HI_MPI_VENC_StopRecvFrame", "chn=%d", chn);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  c->receiving = false;
  c->recvLeft = 0;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_StopRecvPic(VENC_CHN chn) { return HI_MPI_VENC_StopRecvFrame(chn); }

HI_S32 HI_MPI_VENC_QueryStatus(VENC_CHN chn, VENC_CHN_STATUS_S* s) {
  PLAT_ENTER_QUIET("HI_MPI_VENC_QueryStatus");
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!s) return HI_ERR_VENC_NULL_PTR;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  memset(s, 0, sizeof *s);
  s->u32LeftStreamFrames = static_cast<HI_U32>(c->queue.size());
  s->u32LeftStreamBytes = static_cast<HI_U32>(c->queuedBytes);
  // Tells the reader how large a pack array GetStream needs for the next frame.
  s->u32CurPacks = c->queue.empty() ? 0 : static_cast<HI_U32>(c->queue.front()->packs.size());
  s->u32LeftRecvPics = c->recvLeft > 0 ? static_cast<HI_U32>(c->recvLeft) : 0;
  // Turns true when a counted run has taken its last picture, because Encode then clears
  // receiving.
  s->bJpegSnapEnd = (IsJpegLike(c->attr) && !c->receiving) ? HI_TRUE : HI_FALSE;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_SetChnAttr(VENC_CHN chn, const VENC_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VENC_SetChnAttr", "chn=%d rc=%d gop=%d", chn, a ? a->stRcAttr.enRcMode : -1,
             a ? a->stGopAttr.enGopMode : -1);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (HI_S32 r = CheckAttr(a)) return r;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  const VENC_ATTR_S& o = c->attr.stVencAttr;
  const VENC_ATTR_S& n = a->stVencAttr;
  if (n.enType != o.enType || n.u32MaxPicWidth != o.u32MaxPicWidth || n.u32MaxPicHeight != o.u32MaxPicHeight ||
      n.u32BufSize != o.u32BufSize || n.u32Profile != o.u32Profile)
    return HI_ERR_VENC_NOT_PERM;  // static members
  // Writing back what was read (as the scene tuning does) changes nothing, not even the GOP.
  if (memcmp(&c->attr, a, sizeof *a) == 0) return HI_SUCCESS;
  // Compared before attr is overwritten. Parameters set through SetRcParam survive as long as the
  // mode stays the same.
  bool rcChanged = a->stRcAttr.enRcMode != c->attr.stRcAttr.enRcMode;
  c->attr = *a;
  if (rcChanged) DefaultRcParam(c->rcParam, a->stRcAttr.enRcMode);
  c->reconfigure = true;  // the next frame opens the encoder with the new settings (an IDR)
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_GetChnAttr(VENC_CHN chn, VENC_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VENC_GetChnAttr", "chn=%d", chn);
  return ReadRecord(chn, a, &Chn::attr, ReadFor::Any);
}

// A negative ms waits without limit, 0 just looks, and a positive value waits up to that many
// milliseconds. u32PackCount goes in as the capacity of pstPack and comes out as the number
// filled. The pack addresses stay valid until the stream is released or the channel goes away.
HI_S32 HI_MPI_VENC_GetStream(VENC_CHN chn, VENC_STREAM_S* s, HI_S32 ms) {
  PLAT_ENTER_QUIET("HI_MPI_VENC_GetStream");
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!s || !s->pstPack) return HI_ERR_VENC_NULL_PTR;
  if (ms < -1) return HI_ERR_VENC_ILLEGAL_PARAM;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::unique_lock<std::mutex> lk(c->mu);
  auto ready = [&] { return c->destroyed || !c->queue.empty(); };
  if (ms < 0) c->cv.wait(lk, ready);
  else if (ms > 0) c->cv.wait_for(lk, std::chrono::milliseconds(ms), ready);
  if (c->destroyed) return HI_ERR_VENC_UNEXIST;
  if (c->queue.empty()) return HI_ERR_VENC_BUF_EMPTY;
  StreamRef f = c->queue.front();
  // Tested before the frame leaves the queue, so the caller can come back with a larger array and
  // lose nothing.
  if (s->u32PackCount < f->packs.size()) return HI_ERR_VENC_ILLEGAL_PARAM;
  c->queue.pop_front();
  // The bytes move from one account to the other, so the sum that Encode holds against the buffer
  // limit does not change until the release.
  c->queuedBytes -= f->data.size();
  c->outstanding[f->seq] = f;
  c->outstandingBytes += f->data.size();
  SyncFd(*c);
  for (size_t i = 0; i < f->packs.size(); ++i) {
    VENC_PACK_S& p = s->pstPack[i];
    memset(&p, 0, sizeof p);
    p.pu8Addr = f->data.data() + f->packs[i].offset;
    p.u64PhyAddr = reinterpret_cast<uint64_t>(p.pu8Addr);
    p.u32Len = f->packs[i].len;
    p.u64PTS = f->pts;
    p.bFrameEnd = i + 1 == f->packs.size() ? HI_TRUE : HI_FALSE;
    p.DataType = f->packs[i].type;
    p.u32Offset = 0;
  }
  s->u32PackCount = static_cast<HI_U32>(f->packs.size());
  s->u32Seq = f->seq;
  if (IsH264(c->attr)) {
    memset(&s->stH264Info, 0, sizeof s->stH264Info);
    s->stH264Info.u32PicBytesNum = static_cast<HI_U32>(f->data.size());
    s->stH264Info.enRefType = f->key ? BASE_IDRSLICE : BASE_PSLICE_REFBYBASE;
  } else {
    memset(&s->stJpegInfo, 0, sizeof s->stJpegInfo);
    s->stJpegInfo.u32PicBytesNum = static_cast<HI_U32>(f->data.size());
    s->stJpegInfo.u32Qfactor = c->jpegParam.u32Qfactor;
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_ReleaseStream(VENC_CHN chn, VENC_STREAM_S* s) {
  PLAT_ENTER_QUIET("HI_MPI_VENC_ReleaseStream");
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!s || !s->pstPack) return HI_ERR_VENC_NULL_PTR;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  // seq finds the stream, and the pack count and first address must match as well. A second
  // release of the same stream finds no entry and is refused, so its bytes are not subtracted
  // twice.
  auto it = c->outstanding.find(s->u32Seq);
  if (it == c->outstanding.end() || s->u32PackCount != it->second->packs.size() ||
      s->pstPack[0].pu8Addr != it->second->data.data() + it->second->packs[0].offset)
    return HI_ERR_VENC_ILLEGAL_PARAM;
  c->outstandingBytes -= it->second->data.size();
  c->outstanding.erase(it);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_GetStreamBufInfo(VENC_CHN chn, VENC_STREAM_BUF_INFO_S* b) {
  PLAT_ENTER("HI_MPI_VENC_GetStreamBufInfo", "chn=%d", chn);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!b) return HI_ERR_VENC_NULL_PTR;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  memset(b, 0, sizeof *b);
  // The whole buffer is reported as entry 0. Pack addresses from GetStream lie in the frames' own
  // memory, not in this buffer.
  b->pUserAddr[0] = c->streamBuf.data();
  b->u64PhyAddr[0] = reinterpret_cast<uint64_t>(c->streamBuf.data());
  b->u64BufSize[0] = c->streamBuf.size();
  return HI_SUCCESS;
}

// Makes a Picture from either kind of frame and encodes it before returning, so the caller may
// reuse the frame at once and there is nothing to wait ms for.
HI_S32 HI_MPI_VENC_SendFrame(VENC_CHN chn, const VIDEO_FRAME_INFO_S* f, HI_S32 ms) {
  PLAT_ENTER_QUIET("HI_MPI_VENC_SendFrame");
  (void)ms;
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!f) return HI_ERR_VENC_NULL_PTR;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  const VIDEO_FRAME_S& v = f->stVFrame;
  if (v.enCompressMode != COMPRESS_MODE_NONE) {
    // A compressed processing channel's frame: read back through its line headers, as
    // the chip's encoder reads it.
    if (v.enCompressMode != COMPRESS_MODE_SEG) return HI_ERR_VENC_NOT_SUPPORT;
    SegLayout seg;
    if (!SegLayoutOfFrame(v, &seg)) return HI_ERR_VENC_ILLEGAL_PARAM;
    // Kept per thread so that its memory is reused from frame to frame; Encode has copied what it
    // needs by the time it returns.
    thread_local std::vector<uint8_t> plain;
    plain.resize(static_cast<size_t>(seg.width) * seg.height * 3 / 2);
    Picture p;
    p.width = seg.width;
    p.height = seg.height;
    p.stride = seg.width;
    p.y = plain.data();
    p.vu = plain.data() + static_cast<size_t>(seg.width) * seg.height;
    p.pts = v.u64PTS;
    p.timeRef = v.u32TimeRef;
    if (!SegDecompress(seg, p.y, p.vu, p.stride)) return HI_ERR_VENC_ILLEGAL_PARAM;
    return Encode(chn, c, p, false);
  }
  // A Picture has one stride for both planes, so the two must be equal here.
  if (v.enPixelFormat != PIXEL_FORMAT_YVU_SEMIPLANAR_420 || v.u32Width < 2 || v.u32Height < 2 ||
      v.u32Stride[0] < v.u32Width || v.u32Stride[1] < v.u32Width || v.u32Stride[0] != v.u32Stride[1])
    return HI_ERR_VENC_ILLEGAL_PARAM;
  // Only memory of the platform is read.
  if (!AddressKnown(v.u64VirAddr[0], static_cast<uint64_t>(v.u32Stride[0]) * v.u32Height) ||
      !AddressKnown(v.u64VirAddr[1], static_cast<uint64_t>(v.u32Stride[1]) * (v.u32Height / 2)))
    return HI_ERR_VENC_ILLEGAL_PARAM;
  Picture p;
  p.width = v.u32Width;
  p.height = v.u32Height;
  p.stride = v.u32Stride[0];
  p.y = reinterpret_cast<uint8_t*>(v.u64VirAddr[0]);
  p.vu = reinterpret_cast<uint8_t*>(v.u64VirAddr[1]);
  p.pts = v.u64PTS;
  p.timeRef = v.u32TimeRef;
  return Encode(chn, c, p, false);
}

HI_S32 HI_MPI_VENC_SendFrameEx(VENC_CHN chn, const USER_FRAME_INFO_S* f, HI_S32 ms) {
  PLAT_ENTER_QUIET("HI_MPI_VENC_SendFrameEx");
  if (!f) return HI_ERR_VENC_NULL_PTR;
  return HI_MPI_VENC_SendFrame(chn, &f->stUserFrame, ms);
}

HI_S32 HI_MPI_VENC_RequestIDR(VENC_CHN chn, HI_BOOL instant) {
  PLAT_ENTER("HI_MPI_VENC_RequestIDR", "chn=%d instant=%d", chn, instant);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  // Acted on by the next picture that reaches x264; asking twice before then gives one IDR.
  c->idrRequested = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_GetFd(VENC_CHN chn) {
  PLAT_ENTER("HI_MPI_VENC_GetFd", "chn=%d", chn);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  // Read without the channel lock because fd is set before the channel enters the table and stays
  // the same until the destructor. The channel owns it, so callers may poll it but must not close
  // it.
  return c->fd;
}

HI_S32 HI_MPI_VENC_CloseFd(VENC_CHN chn) {
  PLAT_ENTER("HI_MPI_VENC_CloseFd", "chn=%d", chn);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  return Get(chn) ? HI_SUCCESS : HI_ERR_VENC_UNEXIST;  // the descriptor goes with the channel
}

HI_S32 HI_MPI_VENC_SetRcParam(VENC_CHN chn, const VENC_RC_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VENC_SetRcParam", "chn=%d", chn);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!p) return HI_ERR_VENC_NULL_PTR;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  if (IsJpegLike(c->attr) && c->attr.stVencAttr.enType == PT_JPEG) return HI_ERR_VENC_NOT_PERM;
  c->rcParam = *p;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_GetRcParam(VENC_CHN chn, VENC_RC_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VENC_GetRcParam", "chn=%d", chn);
  return ReadRecord(chn, p, &Chn::rcParam, ReadFor::NotJpeg);
}

HI_S32 HI_MPI_VENC_SetChnParam(VENC_CHN chn, const VENC_CHN_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VENC_SetChnParam", "chn=%d grey=%d", chn, p ? p->bColor2Grey : 0);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!p) return HI_ERR_VENC_NULL_PTR;
  if ((p->bColor2Grey != HI_FALSE && p->bColor2Grey != HI_TRUE) || p->u32MaxStrmCnt > 10000 ||
      (p->stCropCfg.bEnable != HI_FALSE && p->stCropCfg.bEnable != HI_TRUE))
    return HI_ERR_VENC_ILLEGAL_PARAM;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  // Takes effect with the next picture and without reopening the encoder, because Encode reads the
  // grey switch and the frame limit each time.
  c->param = *p;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_GetChnParam(VENC_CHN chn, VENC_CHN_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VENC_GetChnParam", "chn=%d", chn);
  return ReadRecord(chn, p, &Chn::param, ReadFor::Any);
}

HI_S32 HI_MPI_VENC_SetJpegParam(VENC_CHN chn, const VENC_JPEG_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VENC_SetJpegParam", "chn=%d q=%u", chn, p ? p->u32Qfactor : 0);
  if (!ChnOk(chn)) return HI_ERR_VENC_INVALID_CHNID;
  if (!p) return HI_ERR_VENC_NULL_PTR;
  if (p->u32Qfactor < 1 || p->u32Qfactor > 99) return HI_ERR_VENC_ILLEGAL_PARAM;
  ChnRef c = Get(chn);
  if (!c) return HI_ERR_VENC_UNEXIST;
  std::lock_guard<std::mutex> lk(c->mu);
  if (c->attr.stVencAttr.enType != PT_JPEG) return HI_ERR_VENC_NOT_PERM;
  // EncodeJpeg reads the factor for each picture, so the next snapshot uses it.
  c->jpegParam = *p;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_GetJpegParam(VENC_CHN chn, VENC_JPEG_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_VENC_GetJpegParam", "chn=%d", chn);
  return ReadRecord(chn, p, &Chn::jpegParam, ReadFor::JpegOnly);
}

}  // extern "C"
