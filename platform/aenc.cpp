// AENC: channels that encode each submitted PCM frame (G.711 A-law built in, other types by
// a registered encoder) into a stream queue with a pollable descriptor; ADEC keeps decoder
// registrations.
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <map>

#include "internal.h"
#include "mpi_audio.h"

namespace plat {
namespace {

// Largest G.711 submission in samples; a longer one is refused, not split.
constexpr HI_U32 kG711MaxFrame = 4096;
// Hard ceiling on the queue. CreateChn already limits u32BufSize to 50, so in practice the
// channel's own value decides.
constexpr size_t kMaxQueued = 64;

struct Encoder {
  AENC_ENCODER_S desc{};
};

// One encoded frame. It is held by shared_ptr, so moving it from the queue to the handed-out map
// leaves the bytes where they are and the pointer given to the caller stays valid.
struct Stream {
  std::vector<uint8_t> data;
  uint64_t ts = 0;
  uint32_t seq = 0;
};

// State of one encoding channel. It has no destructor that releases the encoder instance or the
// descriptor, so CloseChn has to run before a Chn is dropped.
struct Chn {
  AENC_CHN_ATTR_S attr{};
  int encoder = -1;  // registration handle; -1 for the built-in G.711
  // Opaque pointer filled in by pfnOpenEncoder and passed back to the encode and close callbacks;
  // stays null for G.711.
  HI_VOID* instance = nullptr;
  std::deque<std::shared_ptr<Stream>> queue;
  // Streams the caller holds, keyed by sequence number, from GetStream until ReleaseStream. They
  // do not count against the queue limit.
  std::map<uint32_t, std::shared_ptr<Stream>> out;
  uint32_t seq = 0;
  int fd = -1;
  // Mirrors whether the eventfd holds a token, so SyncFd touches the descriptor only on a change.
  bool signalled = false;
  // Output area for a registered encoder. For G.711 only its size matters, as the limit on samples
  // per submission.
  std::vector<uint8_t> buf;
  std::vector<uint8_t> pending;  // registered encoders: samples gathered into whole frames
};

// One mutex covers all channels and both registries, and one condition variable serves all
// channels, so a waiter must recheck its own channel after each wakeup.
struct AudioState {
  std::mutex mu;  // held while an encoder callback runs: callbacks never call back into AENC
  std::condition_variable cv;
  std::map<int, Encoder> encoders;
  int nextEncoder = 1;
  std::map<AENC_CHN, std::unique_ptr<Chn>> chns;
  std::map<int, ADEC_DECODER_S> decoders;
  int nextDecoder = 1;
};

AudioState& A() { return Global<AudioState>(); }

bool ChnOk(AENC_CHN c) { return c >= 0 && c < AENC_MAX_CHN_NUM; }

// ITU-T G.711 A-law of one 16-bit sample.
uint8_t ALaw(int16_t pcm) {
  // Bit 15 of the sample lands in bit 7 of the sign. Negative input is folded with -(pcm + 1), so
  // -1 becomes 0 and -32768 becomes 32767 without overflow.
  int sign = (pcm >> 8) & 0x80;
  int v = sign ? -(static_cast<int>(pcm) + 1) : pcm;
  v >>= 3;  // 13-bit magnitude
  uint8_t out;
  // The lowest segment is linear and takes four bits directly; larger magnitudes get a segment
  // number and the four bits below the leading one.
  if (v < 32) {
    out = static_cast<uint8_t>(v >> 1);
  } else {
    int seg = 1;
    // Finds the segment from the leading bit. For pcm 1000, v is 125 and t starts at 3, giving seg
    // 2; the low bits are (125 >> 2) & 15 = 15, so out is 0x2F and the final byte 0xFA.
    for (int t = v >> 5; t > 1 && seg < 7; t >>= 1) ++seg;
    out = static_cast<uint8_t>((seg << 4) | ((v >> seg) & 0x0F));
  }
  return static_cast<uint8_t>((out | (sign ? 0 : 0x80)) ^ 0x55);
}

// Makes the descriptor readable exactly while the queue holds something, using a single token.
// Call it under the mutex after every push or pop. A token drained by the poller itself is not put
// back until the queue has been empty once, so users should poll the descriptor and leave reading
// to this function.
void SyncFd(Chn& c) {
  bool want = !c.queue.empty();
  if (want && !c.signalled) {
    uint64_t one = 1;
    if (write(c.fd, &one, sizeof one) == sizeof one) c.signalled = true;
  } else if (!want && c.signalled) {
    uint64_t v;
    // The read resets the counter to zero. EAGAIN means the token is already gone, which is the
    // wanted state too.
    if (read(c.fd, &v, sizeof v) == sizeof v || errno == EAGAIN) c.signalled = false;
  }
}

// Releases what the channel owns outside its own memory. Needs the mutex held and the encoder
// still registered, because the close callback is looked up through the handle. The fields are
// cleared afterwards, so a second call does nothing.
void CloseChn(Chn& c) {
  if (c.encoder >= 0) {
    auto it = A().encoders.find(c.encoder);
    if (it != A().encoders.end() && it->second.desc.pfnCloseEncoder && c.instance) it->second.desc.pfnCloseEncoder(c.instance);
  }
  c.instance = nullptr;
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

HI_S32 HI_MPI_AENC_RegisterEncoder(HI_S32* handle, const AENC_ENCODER_S* e) {
  PLAT_ENTER("HI_MPI_AENC_RegisterEncoder", "type=%d name=%.17s max=%u", e ? e->enType : -1, e ? e->aszName : "",
             e ? e->u32MaxFrmLen : 0);
  if (!handle || !e) return HI_ERR_AENC_NULL_PTR;
  // All three callbacks are required, since the channel code calls open and encode without testing
  // them. The memchr demands a terminated name.
  if (!e->pfnOpenEncoder || !e->pfnEncodeFrm || !e->pfnCloseEncoder || e->u32MaxFrmLen == 0 ||
      e->u32MaxFrmLen > MAX_AUDIO_FRAME_LEN || memchr(e->aszName, 0, sizeof e->aszName) == nullptr)
    return HI_ERR_AENC_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(A().mu);
  // The built-in A-law type cannot be replaced by a registration.
  if (e->enType == PT_G711A || A().encoders.size() >= AENC_MAX_ENCODER_NUM) return HI_ERR_AENC_NOT_PERM;
  for (auto& [h, enc] : A().encoders)
    if (enc.desc.enType == e->enType) return HI_ERR_AENC_NOT_PERM;  // one encoder per payload type
  // Handles count up from 1 and are not reused after unregistering, so they cannot be mistaken for
  // the -1 of the built-in codec.
  int h = A().nextEncoder++;
  A().encoders[h].desc = *e;
  *handle = h;
  return HI_SUCCESS;
}

// Refused while a channel refers to the handle; SendFrame and CloseChn rely on that when they look
// the encoder up. Destroy the channels first.
HI_S32 HI_MPI_AENC_UnRegisterEncoder(HI_S32 handle) {
  PLAT_ENTER("HI_MPI_AENC_UnRegisterEncoder", "handle=%d", handle);
  std::lock_guard<std::mutex> lk(A().mu);
  if (!A().encoders.count(handle)) return HI_ERR_AENC_ILLEGAL_PARAM;
  for (auto& [n, c] : A().chns)
    if (c->encoder == handle) return HI_ERR_AENC_NOT_PERM;  // a channel still uses it
  A().encoders.erase(handle);
  return HI_SUCCESS;
}

// Builds the channel completely before it enters the map, so an error return leaves no half-made
// channel behind. For types other than A-law the encoder must have been registered beforehand.
HI_S32 HI_MPI_AENC_CreateChn(AENC_CHN chn, const AENC_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_AENC_CreateChn", "chn=%d type=%d points=%u buf=%u", chn, a ? a->enType : -1,
             a ? a->u32PtNumPerFrm : 0, a ? a->u32BufSize : 0);
  if (!ChnOk(chn)) return HI_ERR_AENC_INVALID_CHNID;
  if (!a || !a->pValue) return HI_ERR_AENC_NULL_PTR;
  if (a->u32PtNumPerFrm < 80 || a->u32PtNumPerFrm > 2048 || a->u32BufSize < 2 || a->u32BufSize > 50)
    return HI_ERR_AENC_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(A().mu);
  if (A().chns.count(chn)) return HI_ERR_AENC_EXIST;
  auto c = std::make_unique<Chn>();
  c->attr = *a;
  if (a->enType == PT_G711A) {
    c->buf.resize(kG711MaxFrame);
  } else {
    // Registration allows one encoder per payload type, so at most one entry matches.
    for (auto& [h, e] : A().encoders)
      if (e.desc.enType == a->enType) c->encoder = h;
    if (c->encoder < 0) return HI_ERR_AENC_NOT_SUPPORT;
    const AENC_ENCODER_S& d = A().encoders[c->encoder].desc;
    c->buf.resize(d.u32MaxFrmLen);
    // A non-zero result of the encoder is handed to the caller unchanged, and the channel is
    // discarded.
    if (HI_S32 r = d.pfnOpenEncoder(a->pValue, &c->instance)) return r;
  }
  // Non-blocking, so the drain in SyncFd can never stall while the mutex is held.
  c->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->fd < 0) {
    // The encoder instance is already open here and the channel is not yet in the map, so this is
    // the one place that can close it.
    CloseChn(*c);
    return HI_ERR_AENC_NOMEM;
  }
  A().chns[chn] = std::move(c);
  return HI_SUCCESS;
}

// Frees the streams still held by the caller as well, so pointers from GetStream end with the
// channel. The wakeup lets a blocked GetStream notice that the channel is gone and return UNEXIST.
HI_S32 HI_MPI_AENC_DestroyChn(AENC_CHN chn) {
  PLAT_ENTER("HI_MPI_AENC_DestroyChn", "chn=%d", chn);
  if (!ChnOk(chn)) return HI_ERR_AENC_INVALID_CHNID;
  std::lock_guard<std::mutex> lk(A().mu);
  auto it = A().chns.find(chn);
  if (it == A().chns.end()) return HI_ERR_AENC_UNEXIST;
  CloseChn(*it->second);
  A().chns.erase(it);
  A().cv.notify_all();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AENC_SendFrame(AENC_CHN chn, const AUDIO_FRAME_S* f, const AEC_FRAME_S*) {
  PLAT_ENTER_QUIET("HI_MPI_AENC_SendFrame");
  if (!ChnOk(chn)) return HI_ERR_AENC_INVALID_CHNID;
  if (!f || !f->u64VirAddr[0]) return HI_ERR_AENC_NULL_PTR;
  if (f->enBitwidth != AUDIO_BIT_WIDTH_16 || f->enSoundmode != AUDIO_SOUND_MODE_MONO || f->u32Len == 0 ||
      f->u32Len > MAX_AUDIO_FRAME_LEN || (f->u32Len & 1))
    return HI_ERR_AENC_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(A().mu);
  auto it = A().chns.find(chn);
  if (it == A().chns.end()) return HI_ERR_AENC_UNEXIST;
  Chn& c = *it->second;
  // Counts only frames not yet fetched: with u32BufSize 30 the 31st unread frame is refused, and
  // nothing of the submission is taken.
  if (c.queue.size() >= std::min<size_t>(c.attr.u32BufSize, kMaxQueued)) return HI_ERR_AENC_BUF_FULL;
  auto s = std::make_shared<Stream>();
  uint32_t samples = f->u32Len / 2;
  if (c.encoder < 0) {
    if (samples > c.buf.size()) return HI_ERR_AENC_ILLEGAL_PARAM;
    s->data.resize(samples);
    const uint8_t* p = f->u64VirAddr[0];
    for (uint32_t i = 0; i < samples; ++i) {
      int16_t v;
      // Copied bytewise because the buffer is a byte pointer with no promised alignment for 16-bit
      // access.
      memcpy(&v, p + 2 * i, 2);
      s->data[i] = ALaw(v);
    }
  } else {
    // The kit gathers submitted blocks into frames of the channel's u32PtNumPerFrm samples
    // and calls the encoder with whole frames only.
    const AENC_ENCODER_S& d = A().encoders[c.encoder].desc;
    size_t frameBytes = size_t(c.attr.u32PtNumPerFrm) * 2;
    // With 1024 samples per frame (2048 bytes) and blocks of 640 bytes, three blocks only gather
    // 1920 bytes; the fourth makes 2560, one frame is encoded and 512 bytes wait for the next
    // call.
    c.pending.insert(c.pending.end(), f->u64VirAddr[0], f->u64VirAddr[0] + f->u32Len);
    while (c.pending.size() >= frameBytes) {
      // One submission can complete several frames, so the limit is tested again before each.
      if (c.queue.size() >= std::min<size_t>(c.attr.u32BufSize, kMaxQueued)) {
        c.pending.clear();
        return HI_ERR_AENC_BUF_FULL;
      }
      // Copies the caller's descriptor to keep format and timestamp, then points it at the
      // gathered samples. That pointer holds only until the erase below.
      AUDIO_FRAME_S whole = *f;
      whole.u64VirAddr[0] = c.pending.data();
      whole.u64VirAddr[1] = nullptr;
      whole.u32Len = static_cast<HI_U32>(frameBytes);
      // In and out value: the capacity of buf going in, the bytes produced coming back.
      HI_U32 len = static_cast<HI_U32>(c.buf.size());
      HI_S32 r = d.pfnEncodeFrm(c.instance, &whole, c.buf.data(), &len);
      // Removed before the result is checked, so a frame the encoder rejects is not offered to it
      // again.
      c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<long>(frameBytes));
      if (r) return r;
      if (len > c.buf.size()) return HI_ERR_AENC_ENCODER_ERR;
      if (len == 0) continue;  // the encoder is still filling a frame
      auto out = std::make_shared<Stream>();
      out->data.assign(c.buf.begin(), c.buf.begin() + len);
      // The time of the block that completed the frame, not of its first sample; frames completed
      // by one submission share it.
      out->ts = f->u64TimeStamp;
      out->seq = c.seq++;
      c.queue.push_back(out);
    }
    SyncFd(c);
    A().cv.notify_all();
    return HI_SUCCESS;
  }
  s->ts = f->u64TimeStamp;
  s->seq = c.seq++;
  c.queue.push_back(s);
  SyncFd(c);
  A().cv.notify_all();
  return HI_SUCCESS;
}

// Takes the oldest stream and lends its bytes to the caller until ReleaseStream. ms of -1 waits
// without limit, 0 only looks, and a positive value is a timeout in milliseconds.
HI_S32 HI_MPI_AENC_GetStream(AENC_CHN chn, AUDIO_STREAM_S* s, HI_S32 ms) {
  PLAT_ENTER_QUIET("HI_MPI_AENC_GetStream");
  if (!ChnOk(chn)) return HI_ERR_AENC_INVALID_CHNID;
  if (!s) return HI_ERR_AENC_NULL_PTR;
  if (ms < -1) return HI_ERR_AENC_ILLEGAL_PARAM;
  std::unique_lock<std::mutex> lk(A().mu);
  // Looks the channel up on each wakeup, because it may have been destroyed while the mutex was
  // released; a vanished channel also ends the wait.
  auto ready = [&] {
    auto it = A().chns.find(chn);
    return it == A().chns.end() || !it->second->queue.empty();
  };
  if (ms < 0) A().cv.wait(lk, ready);
  else if (ms > 0) A().cv.wait_for(lk, std::chrono::milliseconds(ms), ready);
  auto it = A().chns.find(chn);
  if (it == A().chns.end()) return HI_ERR_AENC_UNEXIST;
  Chn& c = *it->second;
  if (c.queue.empty()) return HI_ERR_AENC_BUF_EMPTY;
  auto st = c.queue.front();
  c.queue.pop_front();
  // Keeps the bytes alive while the caller reads them through pStream.
  c.out[st->seq] = st;
  SyncFd(c);
  s->pStream = st->data.data();
  s->u64PhyAddr = reinterpret_cast<uint64_t>(st->data.data());
  s->u32Len = static_cast<HI_U32>(st->data.size());
  s->u64TimeStamp = st->ts;
  s->u32Seq = st->seq;
  return HI_SUCCESS;
}

// Sequence number and data pointer must both match a stream that is out, so a second release, or
// one from an earlier channel of the same number, is normally refused.
HI_S32 HI_MPI_AENC_ReleaseStream(AENC_CHN chn, const AUDIO_STREAM_S* s) {
  PLAT_ENTER_QUIET("HI_MPI_AENC_ReleaseStream");
  if (!ChnOk(chn)) return HI_ERR_AENC_INVALID_CHNID;
  if (!s) return HI_ERR_AENC_NULL_PTR;
  std::lock_guard<std::mutex> lk(A().mu);
  auto it = A().chns.find(chn);
  if (it == A().chns.end()) return HI_ERR_AENC_UNEXIST;
  auto o = it->second->out.find(s->u32Seq);
  if (o == it->second->out.end() || o->second->data.data() != s->pStream) return HI_ERR_AENC_ILLEGAL_PARAM;
  it->second->out.erase(o);
  return HI_SUCCESS;
}

// The descriptor still belongs to the channel and is closed by DestroyChn, so callers must not
// close it.
HI_S32 HI_MPI_AENC_GetFd(AENC_CHN chn) {
  PLAT_ENTER_QUIET("HI_MPI_AENC_GetFd");
  if (!ChnOk(chn)) return HI_ERR_AENC_INVALID_CHNID;
  std::lock_guard<std::mutex> lk(A().mu);
  auto it = A().chns.find(chn);
  return it == A().chns.end() ? HI_ERR_AENC_UNEXIST : it->second->fd;
}

// Unlike encoders, several decoders of the same type may be registered.
HI_S32 HI_MPI_ADEC_RegisterDecoder(HI_S32* handle, const ADEC_DECODER_S* d) {
  PLAT_ENTER("HI_MPI_ADEC_RegisterDecoder", "type=%d name=%.17s", d ? d->enType : -1, d ? d->aszName : "");
  if (!handle || !d) return HI_ERR_ADEC_NULL_PTR;
  if (!d->pfnOpenDecoder || !d->pfnDecodeFrm || !d->pfnCloseDecoder || memchr(d->aszName, 0, sizeof d->aszName) == nullptr)
    return HI_ERR_ADEC_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(A().mu);
  int h = A().nextDecoder++;
  A().decoders[h] = *d;
  *handle = h;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ADEC_UnRegisterDecoder(HI_S32 handle) {
  PLAT_ENTER("HI_MPI_ADEC_UnRegisterDecoder", "handle=%d", handle);
  std::lock_guard<std::mutex> lk(A().mu);
  return A().decoders.erase(handle) ? HI_SUCCESS : HI_ERR_ADEC_ILLEGAL_PARAM;
}

}  // extern "C"

namespace plat {
// Channels are closed before the encoders are cleared, since CloseChn needs the registered close
// callbacks. Handle counters keep running, so old handles stay invalid.
void AudioResetAll() {
  std::lock_guard<std::mutex> lk(A().mu);
  for (auto& [n, c] : A().chns) CloseChn(*c);
  A().chns.clear();
  A().encoders.clear();
  A().decoders.clear();
  A().cv.notify_all();
}
int CountAencChns() {
  std::lock_guard<std::mutex> lk(A().mu);
  return static_cast<int>(A().chns.size());
}
}  // namespace plat
