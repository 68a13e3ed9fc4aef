// AI, AO and ADEC: device and channel state machines of the inner codec's I2S ports.
// AI channels hand out PCM that a test fed (the panel's microphone is not here); AO channels
// keep what they were sent; ADEC decodes G.711 (A-law, mu-law) and LPCM and delivers to the
// AO channel it is bound to.
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>

#include "internal.h"
#include "mpi_audio.h"
#include "platform_testctl.h"

namespace plat {
namespace {

constexpr int kAiDevs = 1;
constexpr int kAiChns = 2;
constexpr int kAoDevs = 1;
constexpr int kAoChns = 3;          // 0, 1 and the system channel 2
// 4194304 samples, about 262 seconds of mono at 16 kHz.
constexpr size_t kAoKeep = 1u << 22;  // samples an AO channel keeps for the tests

// These put the module id into the error code, so the same failure reads differently for AI, AO
// and ADEC.
#define AI_ERR(e) HI_DEF_ERR(HI_ID_AI, e)
#define AO_ERR(e) HI_DEF_ERR(HI_ID_AO, e)
#define ADEC_ERR(e) HI_DEF_ERR(HI_ID_ADEC, e)

// Accepted rates for both the device attributes and the resampler settings.
bool RateOk(int r) {
  switch (r) {
    case 8000: case 11025: case 12000: case 16000: case 22050: case 24000:
    case 32000: case 44100: case 48000: case 64000: case 96000: return true;
    default: return false;
  }
}

// Attribute limits shared by AI and AO; mod only selects whose error code comes back. Frame length
// is 80 to 2048 samples, with 2 to 50 frames of buffering.
HI_S32 CheckAttr(const AIO_ATTR_S& a, int mod) {
  if (!RateOk(a.enSamplerate) || a.enBitwidth != AUDIO_BIT_WIDTH_16 ||
      (a.enSoundmode != AUDIO_SOUND_MODE_MONO && a.enSoundmode != AUDIO_SOUND_MODE_STEREO) ||
      a.u32PtNumPerFrm < 80 || a.u32PtNumPerFrm > 2048 || a.u32ChnCnt < 1 || a.u32ChnCnt > 2 ||
      a.u32FrmNum < 2 || a.u32FrmNum > 50)
    return HI_DEF_ERR(mod, EN_ERR_ILLEGAL_PARAM);
  return HI_SUCCESS;
}

// One capture channel. Samples wait in fed until a whole frame is there, then move into out while
// the caller holds them.
struct AiChn {
  bool enabled = false;
  bool resample = false;
  int outRate = 0;
  int vqeKind = 0;  // 0 none, 1 record, 2 talk
  bool vqeOn = false;
  // Starts with a user depth of 0, with which GetFrame refuses; SetChnParam has to raise it after
  // each enabling.
  AI_CHN_PARAM_S param{};
  std::deque<int16_t> fed;
  std::map<uint32_t, std::shared_ptr<std::vector<int16_t>>> out;  // frames handed out, by sequence
  uint32_t seq = 0;
  // Created at the first EnableChn and then kept across disabling, until the global reset closes
  // it.
  int fd = -1;
  // Whether the eventfd currently holds its token; maintained by SyncFd.
  bool signalled = false;
};

struct AiDev {
  bool attrSet = false, enabled = false;
  AIO_ATTR_S attr{};
  AiChn chn[kAiChns];
};

// One playback channel. The samples in got survive disabling and go away only with the global
// reset, so a test can read them after playback has stopped.
struct AoChn {
  bool enabled = false;
  bool resample = false;
  std::vector<int16_t> got;
};

// Volume and mute belong to the device, not to a channel, and keep their values across AO_Disable.
struct AoDev {
  bool attrSet = false, enabled = false;
  AIO_ATTR_S attr{};
  int volume = 0;
  bool mute = false;
  AoChn chn[kAoChns];
};

// One decoder channel: decoded counts samples produced, whether or not an output took them, and
// ended holds from end-of-stream until the next data.
struct AdecChn {
  ADEC_CHN_ATTR_S attr{};
  uint64_t decoded = 0;
  bool ended = false;
};

// One mutex guards all three modules, which lets ADEC write into AO channels directly. Bindings
// are looked up before it is taken.
struct AiAoState {
  std::mutex mu;
  std::condition_variable cv;
  AiDev ai[kAiDevs];
  AoDev ao[kAoDevs];
  std::map<ADEC_CHN, AdecChn> adec;
};
AiAoState& S() { return Global<AiAoState>(); }

// Needs both switches on and a full frame: with 320 samples per frame, 319 fed samples are not
// enough. GetFrame and the descriptor share this test, so they agree on when data is available.
bool FrameReady(const AiDev& d, const AiChn& c) { return d.enabled && c.enabled && c.fed.size() >= d.attr.u32PtNumPerFrm; }

// Brings the descriptor in line with FrameReady. Call it under the mutex after any change to the
// samples or the enabled flags. A channel that was never enabled has no descriptor and is skipped.
void SyncFd(const AiDev& d, AiChn& c) {
  if (c.fd < 0) return;
  bool want = FrameReady(d, c);
  if (want && !c.signalled) {
    uint64_t one = 1;
    if (write(c.fd, &one, sizeof one) == sizeof one) c.signalled = true;
  } else if (!want && c.signalled) {
    uint64_t v;
    // EAGAIN means the token was already taken, so the flag may drop as well.
    if (read(c.fd, &v, sizeof v) == sizeof v || errno == EAGAIN) c.signalled = false;
  }
}

// Returns a channel to its defaults but keeps the descriptor, so a number obtained from GetFd
// stays usable. Clearing signalled fits only because DisableChn has drained the token before.
void ResetAiChn(AiChn& c) {
  int fd = c.fd;
  c = AiChn{};
  c.fd = fd;
}

// ITU-T G.711 expansions.
int16_t ALawToPcm(uint8_t a) {
  // The XOR undoes the bit inversion of the wire format. For 0xFA it gives 0xAF: low bits 15 make
  // t 240, the segment is 2, and (240 + 264) << 1 is 1008, the value returned for a sample encoded
  // from 1000.
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  // Adding 8 puts the result in the middle of its 16-wide step. Higher segments also need the
  // implied leading bit, hence 0x108, which is 0x100 + 8.
  if (seg == 0) t += 8;
  else t = (t + 0x108) << (seg - 1);
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}
int16_t ULawToPcm(uint8_t u) {
  // Mu-law bytes are stored inverted. 0xFF becomes 0, t is 0x84 and the result 0; 0x00 becomes
  // 0xFF, t is 252 << 7 = 32256 and the result 132 - 32256 = -32124.
  u = ~u;
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Appends a block to what the channel has kept. A block that would pass the limit is left out
// whole, and the senders still report success. Callers hold the mutex and have checked that the
// channel is enabled.
void AoTake(AoDev& d, int chn, const int16_t* p, size_t n) {
  auto& v = d.chn[chn].got;
  if (v.size() + n > kAoKeep) return;
  v.insert(v.end(), p, p + n);
}

}  // namespace

// Puts everything back to the state before first use. Descriptors are closed by hand first,
// because assigning a fresh AiChn would only forget the number.
void AiAoResetAll() {
  std::lock_guard<std::mutex> lk(S().mu);
  for (auto& d : S().ai) {
    for (auto& c : d.chn) {
      if (c.fd >= 0) close(c.fd);
      c = AiChn{};
    }
    d = AiDev{};
  }
  for (auto& d : S().ao) d = AoDev{};
  S().adec.clear();
}

}  // namespace plat

using namespace plat;

// Feeding works before the channel or device is enabled: the samples wait and EnableChn carries
// them over. Channel numbers out of range are ignored without notice.
void PlatformTestAiFeed(int dev, int chn, const std::vector<int16_t>& pcm) {
  if (dev < 0 || dev >= kAiDevs || chn < 0 || chn >= kAiChns) return;
  std::lock_guard<std::mutex> lk(S().mu);
  AiDev& d = S().ai[dev];
  d.chn[chn].fed.insert(d.chn[chn].fed.end(), pcm.begin(), pcm.end());
  // Updates the descriptor for pollers; the notify below serves callers blocked in GetFrame.
  SyncFd(d, d.chn[chn]);
  S().cv.notify_all();
}

// Returns a copy, so the result does not change while playback goes on.
std::vector<int16_t> PlatformTestAoSamples(int dev, int chn) {
  if (dev < 0 || dev >= kAoDevs || chn < 0 || chn >= kAoChns) return {};
  std::lock_guard<std::mutex> lk(S().mu);
  return S().ao[dev].chn[chn].got;
}

// An unknown device yields a default-constructed state, not an error.
PlatformAoState PlatformTestAoState(int dev) {
  PlatformAoState st;
  if (dev < 0 || dev >= kAoDevs) return st;
  std::lock_guard<std::mutex> lk(S().mu);
  const AoDev& d = S().ao[dev];
  st.enabled = d.enabled;
  for (int i = 0; i < kAoChns; ++i) st.chnEnabled[i] = d.chn[i].enabled;
  st.volume = d.volume;
  st.mute = d.mute;
  return st;
}

extern "C" {

// ---- AI ----
#define AI_DEV_CHECK(dev) \
  if ((dev) < 0 || (dev) >= kAiDevs) return AI_ERR(EN_ERR_INVALID_DEVID)
#define AI_CHN_CHECK(chn) \
  if ((chn) < 0 || (chn) >= kAiChns) return AI_ERR(EN_ERR_INVALID_CHNID)

// Attributes can change only while the device is off, so the frame length cannot shift under a
// running channel.
HI_S32 HI_MPI_AI_SetPubAttr(AUDIO_DEV dev, const AIO_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_AI_SetPubAttr", "dev=%d rate=%d", dev, a ? a->enSamplerate : -1);
  AI_DEV_CHECK(dev);
  if (!a) return AI_ERR(EN_ERR_NULL_PTR);
  if (HI_S32 e = CheckAttr(*a, HI_ID_AI)) return e;
  std::lock_guard<std::mutex> lk(S().mu);
  if (S().ai[dev].enabled) return AI_ERR(EN_ERR_NOT_PERM);
  S().ai[dev].attr = *a;
  S().ai[dev].attrSet = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_GetPubAttr(AUDIO_DEV dev, AIO_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_AI_GetPubAttr", "dev=%d", dev);
  AI_DEV_CHECK(dev);
  if (!a) return AI_ERR(EN_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().ai[dev].attrSet) return AI_ERR(EN_ERR_NOT_CONFIG);
  *a = S().ai[dev].attr;
  return HI_SUCCESS;
}

// Needs the system initialised and attributes set, in that order of checking. Enabling a device
// that is already on succeeds and changes nothing.
HI_S32 HI_MPI_AI_Enable(AUDIO_DEV dev) {
  PLAT_ENTER("HI_MPI_AI_Enable", "dev=%d", dev);
  AI_DEV_CHECK(dev);
  if (!SysInited()) return AI_ERR(EN_ERR_SYS_NOTREADY);
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().ai[dev].attrSet) return AI_ERR(EN_ERR_NOT_CONFIG);
  S().ai[dev].enabled = true;
  return HI_SUCCESS;
}

// Fails while a channel is still enabled, unlike AO_Disable, which takes its channels down itself.
HI_S32 HI_MPI_AI_Disable(AUDIO_DEV dev) {
  PLAT_ENTER("HI_MPI_AI_Disable", "dev=%d", dev);
  AI_DEV_CHECK(dev);
  std::lock_guard<std::mutex> lk(S().mu);
  AiDev& d = S().ai[dev];
  for (auto& c : d.chn)
    if (c.enabled) return AI_ERR(EN_ERR_NOT_PERM);  // the channels go first
  d.enabled = false;
  return HI_SUCCESS;
}

// Starts the channel from defaults, apart from its descriptor and samples already fed. Sequence
// numbers restart at 0, and parameters, resampling and voice processing must be set again
// afterwards.
HI_S32 HI_MPI_AI_EnableChn(AUDIO_DEV dev, AI_CHN chn) {
  PLAT_ENTER("HI_MPI_AI_EnableChn", "dev=%d chn=%d", dev, chn);
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  AiDev& d = S().ai[dev];
  if (!d.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  // With a channel count of 1, channel 1 is refused here although it passed the fixed range check.
  if (static_cast<HI_U32>(chn) >= d.attr.u32ChnCnt) return AI_ERR(EN_ERR_INVALID_CHNID);
  AiChn& c = d.chn[chn];
  // A repeated call must not reach the reset below, which would drop settings and the frames held
  // by the caller.
  if (c.enabled) return HI_SUCCESS;
  std::deque<int16_t> fed = std::move(c.fed);  // fed before the channel came up
  ResetAiChn(c);
  c.fed = std::move(fed);
  c.enabled = true;
  if (c.fd < 0) c.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Samples fed earlier may already make a full frame, so the descriptor can be readable straight
  // away.
  SyncFd(d, c);
  return HI_SUCCESS;
}

// Stops the channel but leaves unread samples in place for the next enabling.
HI_S32 HI_MPI_AI_DisableChn(AUDIO_DEV dev, AI_CHN chn) {
  PLAT_ENTER("HI_MPI_AI_DisableChn", "dev=%d chn=%d", dev, chn);
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  AiDev& d = S().ai[dev];
  if (!d.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  AiChn& c = d.chn[chn];
  c.enabled = false;
  c.resample = false;
  c.vqeOn = false;
  c.vqeKind = 0;
  // Frees the frames the caller has not released, so their pointers end here.
  c.out.clear();
  // Has to follow the clearing of enabled: only then does FrameReady turn false and the token get
  // drained.
  SyncFd(d, c);
  // Wakes a blocked GetFrame, which then returns NOT_PERM.
  S().cv.notify_all();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_GetChnParam(AUDIO_DEV dev, AI_CHN chn, AI_CHN_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_AI_GetChnParam", "dev=%d chn=%d", dev, chn);
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  if (!p) return AI_ERR(EN_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().ai[dev].chn[chn].enabled) return AI_ERR(EN_ERR_NOT_PERM);
  *p = S().ai[dev].chn[chn].param;
  return HI_SUCCESS;
}

// The depth, at most 30, is the number of frames a caller may hold unreleased; 0 turns GetFrame
// off. The setting lasts until the next enabling.
HI_S32 HI_MPI_AI_SetChnParam(AUDIO_DEV dev, AI_CHN chn, const AI_CHN_PARAM_S* p) {
  PLAT_ENTER("HI_MPI_AI_SetChnParam", "dev=%d chn=%d depth=%u", dev, chn, p ? p->u32UsrFrmDepth : 0);
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  if (!p) return AI_ERR(EN_ERR_NULL_PTR);
  if (p->u32UsrFrmDepth > 30) return AI_ERR(EN_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().ai[dev].chn[chn].enabled) return AI_ERR(EN_ERR_NOT_PERM);
  S().ai[dev].chn[chn].param = *p;
  return HI_SUCCESS;
}

// The descriptor is lent, not given: the channel goes on using it after being disabled and enabled
// again.
HI_S32 HI_MPI_AI_GetFd(AUDIO_DEV dev, AI_CHN chn) {
  PLAT_ENTER_QUIET("HI_MPI_AI_GetFd");
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  const AiChn& c = S().ai[dev].chn[chn];
  if (!c.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  return c.fd;
}

// Cuts one frame from the fed samples and lends it to the caller until ReleaseFrame. A negative ms
// waits without limit, 0 only looks, and a positive value is a timeout in milliseconds.
HI_S32 HI_MPI_AI_GetFrame(AUDIO_DEV dev, AI_CHN chn, AUDIO_FRAME_S* f, AEC_FRAME_S* aec, HI_S32 ms) {
  PLAT_ENTER_QUIET("HI_MPI_AI_GetFrame");
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  if (!f) return AI_ERR(EN_ERR_NULL_PTR);
  std::unique_lock<std::mutex> lk(S().mu);
  // These references stay valid during the wait because devices and channels live in fixed arrays.
  AiDev& d = S().ai[dev];
  AiChn& c = d.chn[chn];
  if (!d.enabled || !c.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  if (c.param.u32UsrFrmDepth == 0) return AI_ERR(EN_ERR_NOT_PERM);  // no user queue asked for
  // Disabling the channel also ends the wait, so that a blocked caller does not hang.
  auto ready = [&] { return !c.enabled || FrameReady(d, c); };
  if (ms < 0) S().cv.wait(lk, ready);
  else if (ms > 0) S().cv.wait_for(lk, std::chrono::milliseconds(ms), ready);
  if (!c.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  if (!FrameReady(d, c)) return AI_ERR(EN_ERR_BUF_EMPTY);
  // With a depth of 2, a caller already holding two frames gets BUF_EMPTY until it releases one.
  // The check comes before samples are removed, so none are lost.
  if (c.out.size() >= c.param.u32UsrFrmDepth) return AI_ERR(EN_ERR_BUF_EMPTY);
  auto buf = std::make_shared<std::vector<int16_t>>(c.fed.begin(), c.fed.begin() + d.attr.u32PtNumPerFrm);
  c.fed.erase(c.fed.begin(), c.fed.begin() + d.attr.u32PtNumPerFrm);
  uint32_t seq = c.seq++;
  // Owns the samples while the caller reads them through u64VirAddr.
  c.out[seq] = buf;
  SyncFd(d, c);
  memset(f, 0, sizeof *f);
  f->enBitwidth = AUDIO_BIT_WIDTH_16;
  f->enSoundmode = AUDIO_SOUND_MODE_MONO;
  f->u64VirAddr[0] = reinterpret_cast<HI_U8*>(buf->data());
  // Length in bytes: 320 samples give 640.
  f->u32Len = static_cast<HI_U32>(buf->size() * 2);
  f->u32Seq = seq;
  // The moment of handing out, not the moment the samples were fed.
  f->u64TimeStamp = NowUs();
  // There is no echo reference to offer, so the caller receives an all-zero frame.
  if (aec) memset(aec, 0, sizeof *aec);
  return HI_SUCCESS;
}

// Both sequence number and buffer address must match a frame that is out, which rejects a second
// release. After DisableChn the frames are already gone and this returns NOT_PERM.
HI_S32 HI_MPI_AI_ReleaseFrame(AUDIO_DEV dev, AI_CHN chn, const AUDIO_FRAME_S* f, const AEC_FRAME_S*) {
  PLAT_ENTER_QUIET("HI_MPI_AI_ReleaseFrame");
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  if (!f) return AI_ERR(EN_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lk(S().mu);
  AiChn& c = S().ai[dev].chn[chn];
  if (!c.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  auto it = c.out.find(f->u32Seq);
  if (it == c.out.end() || reinterpret_cast<HI_U8*>(it->second->data()) != f->u64VirAddr[0])
    return AI_ERR(EN_ERR_ILLEGAL_PARAM);
  c.out.erase(it);
  return HI_SUCCESS;
}

// Records the request and rate; GetFrame still hands out the samples as fed, without conversion. A
// second call simply replaces the rate.
HI_S32 HI_MPI_AI_EnableReSmp(AUDIO_DEV dev, AI_CHN chn, AUDIO_SAMPLE_RATE_E rate) {
  PLAT_ENTER("HI_MPI_AI_EnableReSmp", "dev=%d chn=%d rate=%d", dev, chn, rate);
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  if (!RateOk(rate)) return AI_ERR(EN_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lk(S().mu);
  AiChn& c = S().ai[dev].chn[chn];
  if (!c.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  c.resample = true;
  c.outRate = rate;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_DisableReSmp(AUDIO_DEV dev, AI_CHN chn) {
  PLAT_ENTER("HI_MPI_AI_DisableReSmp", "dev=%d chn=%d", dev, chn);
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  AiChn& c = S().ai[dev].chn[chn];
  if (!c.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  c.resample = false;
  return HI_SUCCESS;
}

// Common part of the talk and record setters. The kind can be replaced as long as processing is
// off; once on, DisableVqe has to come first.
static HI_S32 SetVqe(AUDIO_DEV dev, AI_CHN chn, int kind, HI_S32 workRate) {
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  if (workRate != 8000 && workRate != 16000) return AI_ERR(EN_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lk(S().mu);
  AiChn& c = S().ai[dev].chn[chn];
  if (!c.enabled || c.vqeOn) return AI_ERR(EN_ERR_NOT_PERM);
  c.vqeKind = kind;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_SetTalkVqeAttr(AUDIO_DEV dev, AI_CHN chn, AUDIO_DEV aoDev, AO_CHN aoChn, const AI_TALKVQE_CONFIG_S* v) {
  PLAT_ENTER("HI_MPI_AI_SetTalkVqeAttr", "dev=%d chn=%d ao=%d,%d", dev, chn, aoDev, aoChn);
  // Tested ahead of the device and channel numbers, because the work rate is read from v before
  // SetVqe checks those.
  if (!v) return AI_ERR(EN_ERR_NULL_PTR);
  // The output channel is only checked for range; it need not be enabled and is not remembered.
  if (aoDev < 0 || aoDev >= kAoDevs || aoChn < 0 || aoChn >= kAoChns) return AI_ERR(EN_ERR_ILLEGAL_PARAM);
  return SetVqe(dev, chn, 2, v->s32WorkSampleRate);
}

HI_S32 HI_MPI_AI_SetRecordVqeAttr(AUDIO_DEV dev, AI_CHN chn, const AI_RECORDVQE_CONFIG_S* v) {
  PLAT_ENTER("HI_MPI_AI_SetRecordVqeAttr", "dev=%d chn=%d", dev, chn);
  if (!v) return AI_ERR(EN_ERR_NULL_PTR);
  return SetVqe(dev, chn, 1, v->s32WorkSampleRate);
}

// Needs a kind chosen by one of the two setters since the channel was enabled.
HI_S32 HI_MPI_AI_EnableVqe(AUDIO_DEV dev, AI_CHN chn) {
  PLAT_ENTER("HI_MPI_AI_EnableVqe", "dev=%d chn=%d", dev, chn);
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  AiChn& c = S().ai[dev].chn[chn];
  if (!c.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  if (c.vqeKind == 0) return AI_ERR(EN_ERR_NOT_CONFIG);
  c.vqeOn = true;
  return HI_SUCCESS;
}

// The chosen kind stays, so EnableVqe can follow without setting the attributes again.
HI_S32 HI_MPI_AI_DisableVqe(AUDIO_DEV dev, AI_CHN chn) {
  PLAT_ENTER("HI_MPI_AI_DisableVqe", "dev=%d chn=%d", dev, chn);
  AI_DEV_CHECK(dev);
  AI_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  AiChn& c = S().ai[dev].chn[chn];
  if (!c.enabled) return AI_ERR(EN_ERR_NOT_PERM);
  c.vqeOn = false;
  return HI_SUCCESS;
}

// ---- AO ----
#define AO_DEV_CHECK(dev) \
  if ((dev) < 0 || (dev) >= kAoDevs) return AO_ERR(EN_ERR_INVALID_DEVID)
#define AO_CHN_CHECK(chn) \
  if ((chn) < 0 || (chn) >= kAoChns) return AO_ERR(EN_ERR_INVALID_CHNID)

// As for AI, the attributes are fixed while the device is on.
HI_S32 HI_MPI_AO_SetPubAttr(AUDIO_DEV dev, const AIO_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_AO_SetPubAttr", "dev=%d rate=%d", dev, a ? a->enSamplerate : -1);
  AO_DEV_CHECK(dev);
  if (!a) return AO_ERR(EN_ERR_NULL_PTR);
  if (HI_S32 e = CheckAttr(*a, HI_ID_AO)) return e;
  std::lock_guard<std::mutex> lk(S().mu);
  if (S().ao[dev].enabled) return AO_ERR(EN_ERR_NOT_PERM);
  S().ao[dev].attr = *a;
  S().ao[dev].attrSet = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_Enable(AUDIO_DEV dev) {
  PLAT_ENTER("HI_MPI_AO_Enable", "dev=%d", dev);
  AO_DEV_CHECK(dev);
  if (!SysInited()) return AO_ERR(EN_ERR_SYS_NOTREADY);
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().ao[dev].attrSet) return AO_ERR(EN_ERR_NOT_CONFIG);
  S().ao[dev].enabled = true;
  return HI_SUCCESS;
}

// Collected samples, volume and mute stay as they are; channels must be enabled again after the
// device is.
HI_S32 HI_MPI_AO_Disable(AUDIO_DEV dev) {
  PLAT_ENTER("HI_MPI_AO_Disable", "dev=%d", dev);
  AO_DEV_CHECK(dev);
  std::lock_guard<std::mutex> lk(S().mu);
  AoDev& d = S().ao[dev];
  d.enabled = false;  // takes its channels (the system channel too) down with it
  for (auto& c : d.chn) c.enabled = c.resample = false;
  return HI_SUCCESS;
}

// The device must be on first. Samples from an earlier use are kept, and new ones are added behind
// them.
HI_S32 HI_MPI_AO_EnableChn(AUDIO_DEV dev, AO_CHN chn) {
  PLAT_ENTER("HI_MPI_AO_EnableChn", "dev=%d chn=%d", dev, chn);
  AO_DEV_CHECK(dev);
  AO_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  AoDev& d = S().ao[dev];
  if (!d.enabled) return AO_ERR(EN_ERR_NOT_PERM);
  // channel 2 is the system channel (echo reference), there whatever the channel count
  if (chn != 2 && static_cast<HI_U32>(chn) >= d.attr.u32ChnCnt) return AO_ERR(EN_ERR_INVALID_CHNID);
  d.chn[chn].enabled = true;
  return HI_SUCCESS;
}

// Also drops the resampler setting, so EnableReSmp can be called afresh after the next enabling.
HI_S32 HI_MPI_AO_DisableChn(AUDIO_DEV dev, AO_CHN chn) {
  PLAT_ENTER("HI_MPI_AO_DisableChn", "dev=%d chn=%d", dev, chn);
  AO_DEV_CHECK(dev);
  AO_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  AoDev& d = S().ao[dev];
  if (!d.enabled) return AO_ERR(EN_ERR_NOT_PERM);
  d.chn[chn].enabled = d.chn[chn].resample = false;
  return HI_SUCCESS;
}

// Takes the samples at once and never waits, so the timeout argument has no effect. An empty frame
// is accepted as long as its pointer is set.
HI_S32 HI_MPI_AO_SendFrame(AUDIO_DEV dev, AO_CHN chn, const AUDIO_FRAME_S* f, HI_S32) {
  PLAT_ENTER_QUIET("HI_MPI_AO_SendFrame");
  AO_DEV_CHECK(dev);
  AO_CHN_CHECK(chn);
  if (!f || !f->u64VirAddr[0]) return AO_ERR(EN_ERR_NULL_PTR);
  if (f->enBitwidth != AUDIO_BIT_WIDTH_16 || f->u32Len % 2 || f->u32Len > MAX_AUDIO_FRAME_LEN)
    return AO_ERR(EN_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lk(S().mu);
  AoDev& d = S().ao[dev];
  if (!d.enabled || !d.chn[chn].enabled) return AO_ERR(EN_ERR_NOT_PERM);
  // The length is in bytes, so 640 become 320 samples.
  AoTake(d, chn, reinterpret_cast<const int16_t*>(f->u64VirAddr[0]), f->u32Len / 2);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_EnableReSmp(AUDIO_DEV dev, AO_CHN chn, AUDIO_SAMPLE_RATE_E rate) {
  PLAT_ENTER("HI_MPI_AO_EnableReSmp", "dev=%d chn=%d rate=%d", dev, chn, rate);
  AO_DEV_CHECK(dev);
  AO_CHN_CHECK(chn);
  if (!RateOk(rate)) return AO_ERR(EN_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lk(S().mu);
  AoChn& c = S().ao[dev].chn[chn];
  if (!c.enabled) return AO_ERR(EN_ERR_NOT_PERM);
  // Switching on twice is an error here, while AI accepts it; call DisableReSmp before asking for
  // another rate.
  if (c.resample) return AO_ERR(EN_ERR_NOT_PERM);
  c.resample = true;
  return HI_SUCCESS;
}

// Succeeds also when resampling is already off, provided the channel is enabled.
HI_S32 HI_MPI_AO_DisableReSmp(AUDIO_DEV dev, AO_CHN chn) {
  PLAT_ENTER("HI_MPI_AO_DisableReSmp", "dev=%d chn=%d", dev, chn);
  AO_DEV_CHECK(dev);
  AO_CHN_CHECK(chn);
  std::lock_guard<std::mutex> lk(S().mu);
  AoChn& c = S().ao[dev].chn[chn];
  if (!c.enabled) return AO_ERR(EN_ERR_NOT_PERM);
  c.resample = false;
  return HI_SUCCESS;
}

// Accepts -121 to 6 and needs the device enabled. The value is only stored; samples kept by the
// channel are not scaled.
HI_S32 HI_MPI_AO_SetVolume(AUDIO_DEV dev, HI_S32 db) {
  PLAT_ENTER("HI_MPI_AO_SetVolume", "dev=%d db=%d", dev, db);
  AO_DEV_CHECK(dev);
  if (db < -121 || db > 6) return AO_ERR(EN_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().ao[dev].enabled) return AO_ERR(EN_ERR_NOT_PERM);
  S().ao[dev].volume = db;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_SetMute(AUDIO_DEV dev, HI_BOOL on, const AUDIO_FADE_S* fade) {
  PLAT_ENTER("HI_MPI_AO_SetMute", "dev=%d on=%d fade=%d", dev, on, fade ? fade->bFade : 0);
  AO_DEV_CHECK(dev);
  // The fade rates are validated but not applied: mute changes at once.
  if (fade && (fade->u32FadeInRate > 7 || fade->u32FadeOutRate > 7)) return AO_ERR(EN_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().ao[dev].enabled) return AO_ERR(EN_ERR_NOT_PERM);
  S().ao[dev].mute = on;
  return HI_SUCCESS;
}

// ---- ADEC ----
HI_S32 HI_MPI_ADEC_CreateChn(ADEC_CHN chn, const ADEC_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_ADEC_CreateChn", "chn=%d type=%d", chn, a ? a->enType : -1);
  if (chn < 0 || chn >= ADEC_MAX_CHN_NUM) return ADEC_ERR(EN_ERR_INVALID_CHNID);
  if (!a) return ADEC_ERR(EN_ERR_NULL_PTR);
  // Only the formats that SendStream can expand itself are accepted.
  if (a->enType != PT_G711A && a->enType != PT_G711U && a->enType != PT_LPCM) return ADEC_ERR(EN_ERR_NOT_SUPPORT);
  if (a->u32BufSize < 2 || a->u32BufSize > 50 || a->enMode >= ADEC_MODE_BUTT) return ADEC_ERR(EN_ERR_ILLEGAL_PARAM);
  if (!SysInited()) return ADEC_ERR(EN_ERR_SYS_NOTREADY);
  std::lock_guard<std::mutex> lk(S().mu);
  if (S().adec.count(chn)) return ADEC_ERR(EN_ERR_EXIST);
  // The lookup creates the entry, with its counters at zero.
  S().adec[chn].attr = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ADEC_DestroyChn(ADEC_CHN chn) {
  PLAT_ENTER("HI_MPI_ADEC_DestroyChn", "chn=%d", chn);
  if (chn < 0 || chn >= ADEC_MAX_CHN_NUM) return ADEC_ERR(EN_ERR_INVALID_CHNID);
  std::lock_guard<std::mutex> lk(S().mu);
  if (!S().adec.erase(chn)) return ADEC_ERR(EN_ERR_UNEXIST);
  return HI_SUCCESS;
}

// Decodes the whole packet in the call and passes it to each enabled AO channel bound to this
// decoder, so nothing is left queued.
HI_S32 HI_MPI_ADEC_SendStream(ADEC_CHN chn, const AUDIO_STREAM_S* s, HI_BOOL) {
  PLAT_ENTER_QUIET("HI_MPI_ADEC_SendStream");
  if (chn < 0 || chn >= ADEC_MAX_CHN_NUM) return ADEC_ERR(EN_ERR_INVALID_CHNID);
  // A null pointer is allowed when the length is 0; such a packet decodes to no samples.
  if (!s || (!s->pStream && s->u32Len)) return ADEC_ERR(EN_ERR_NULL_PTR);
  if (s->u32Len > MAX_AUDIO_FRAME_LEN) return ADEC_ERR(EN_ERR_ILLEGAL_PARAM);
  MPP_CHN_S src{HI_ID_ADEC, 0, chn};
  std::vector<MPP_CHN_S> dests = BindDestsOf(src);  // SYS lock first, never under ours
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().adec.find(chn);
  if (it == S().adec.end()) return ADEC_ERR(EN_ERR_UNEXIST);
  AdecChn& c = it->second;
  std::vector<int16_t> pcm;
  if (c.attr.enType == PT_LPCM) {
    // An odd trailing byte is dropped: 641 bytes give 320 samples.
    pcm.resize(s->u32Len / 2);
    if (!pcm.empty()) memcpy(pcm.data(), s->pStream, pcm.size() * 2);
  } else {
    // G.711 carries one sample per byte, so 160 bytes expand to 160 samples.
    pcm.reserve(s->u32Len);
    for (HI_U32 i = 0; i < s->u32Len; ++i)
      pcm.push_back(c.attr.enType == PT_G711A ? ALawToPcm(s->pStream[i]) : ULawToPcm(s->pStream[i]));
  }
  c.decoded += pcm.size();
  // New data after an end-of-stream mark reopens the stream.
  c.ended = false;
  for (const MPP_CHN_S& d : dests) {
    // Bindings to other modules are skipped, and the range check protects the array access below.
    if (d.enModId != HI_ID_AO || d.s32DevId < 0 || d.s32DevId >= kAoDevs || d.s32ChnId < 0 || d.s32ChnId >= kAoChns)
      continue;
    AoDev& ao = S().ao[d.s32DevId];
    // An output that is off misses the samples, yet the call still succeeds.
    if (ao.enabled && ao.chn[d.s32ChnId].enabled) AoTake(ao, d.s32ChnId, pcm.data(), pcm.size());
  }
  return HI_SUCCESS;
}

// Only sets the mark: decoding happens inside SendStream, so there is nothing left to flush. The
// channel remains until DestroyChn.
HI_S32 HI_MPI_ADEC_SendEndOfStream(ADEC_CHN chn, HI_BOOL) {
  PLAT_ENTER("HI_MPI_ADEC_SendEndOfStream", "chn=%d", chn);
  if (chn < 0 || chn >= ADEC_MAX_CHN_NUM) return ADEC_ERR(EN_ERR_INVALID_CHNID);
  std::lock_guard<std::mutex> lk(S().mu);
  auto it = S().adec.find(chn);
  if (it == S().adec.end()) return ADEC_ERR(EN_ERR_UNEXIST);
  it->second.ended = true;
  return HI_SUCCESS;
}

}  // extern "C"
