// VI: device, pipe and channel state machines; frames of a streaming pipe go to the
// modules bound to its channel.
#include <string.h>

#include "internal.h"

namespace plat {
namespace {

// The attributes outlive disabling, while the pipe binding does not.
struct Dev {
  bool attrSet = false;
  bool enabled = false;
  VI_DEV_ATTR_S attr{};
  VI_DEV_BIND_PIPE_S bind{};
};

// Goes through create, start, stop and destroy; its single channel has its own attributes and
// enable flag, which destroying the pipe clears.
struct Pipe {
  bool created = false;
  bool started = false;
  VI_PIPE_ATTR_S attr{};
  uint32_t vcNumber = 0;
  bool chnAttrSet = false;
  bool chnEnabled = false;
  VI_CHN_ATTR_S chnAttr{};
  VI_DUMP_ATTR_S dump{};
};

// The mutex covers all devices and pipes, since many checks span both. It is not recursive, so
// code that holds it must not call anything that takes it again, such as ViPipeStreaming.
struct ViState {
  std::mutex mu;
  Dev devs[VI_MAX_DEV_NUM];
  Pipe pipes[VI_MAX_PIPE_NUM];
};

ViState& V() { return Global<ViState>(); }

bool PipeOk(VI_PIPE p) { return p >= 0 && p < VI_MAX_PIPE_NUM; }
bool DevOk(VI_DEV d) { return d >= 0 && d < VI_MAX_DEV_NUM; }

// The caller must hold the state's mutex. Disabled devices do not count, so a pipe has no device
// until its device is enabled and bound; -1 means none. The second loop bound keeps the index
// inside PipeId.
int DevOfPipe(const ViState& v, VI_PIPE p) {
  for (int d = 0; d < VI_MAX_DEV_NUM; ++d)
    if (v.devs[d].enabled)
      for (uint32_t i = 0; i < v.devs[d].bind.u32Num && i < VI_MAX_PIPE_NUM; ++i)
        if (v.devs[d].bind.PipeId[i] == p) return d;
  return -1;
}

// The Bayer test takes a range of enumerators, so it depends on their order in the enum.
bool PixFmtOk(PIXEL_FORMAT_E f) {
  return (f >= PIXEL_FORMAT_RGB_BAYER_8BPP && f <= PIXEL_FORMAT_RGB_BAYER_16BPP) ||
         f == PIXEL_FORMAT_YVU_SEMIPLANAR_420 || f == PIXEL_FORMAT_YUV_SEMIPLANAR_420 ||
         f == PIXEL_FORMAT_YVU_SEMIPLANAR_422 || f == PIXEL_FORMAT_YUV_SEMIPLANAR_422 || f == PIXEL_FORMAT_YUV_400;
}

}  // namespace

// True when the pipe is started, an enabled device lists it, the system is initialised and that
// device's MIPI side is ready. The device number is taken under the lock and the other modules are
// asked after its release, so the answer is a snapshot that may be outdated on return.
bool ViPipeStreaming(VI_PIPE pipe) {
  int dev;
  {
    std::lock_guard<std::mutex> lk(V().mu);
    if (!PipeOk(pipe) || !V().pipes[pipe].created || !V().pipes[pipe].started) return false;
    dev = DevOfPipe(V(), pipe);
    if (dev < 0) return false;
  }
  return SysInited() && MipiReady(dev);
}

// Copies both structures under one lock, so they belong to the same moment. On false neither
// output is written.
bool ViPipeRawInfo(VI_PIPE pipe, VI_PIPE_ATTR_S* attr, VI_DUMP_ATTR_S* dump) {
  if (pipe < 0 || pipe >= VI_MAX_PIPE_NUM) return false;
  std::lock_guard<std::mutex> lk(V().mu);
  const Pipe& p = V().pipes[pipe];
  if (!p.created) return false;
  *attr = p.attr;
  *dump = p.dump;
  return true;
}

// Offers the picture to the raw side first, then to each VPSS group bound to channel 0 of the
// pipe, the one channel number this module accepts. Destinations of other modules are passed over.
// The state's mutex is not held here.
void ViDeliverFrame(VI_PIPE pipe, const PictureRef& pic) {
  ViRawOffer(pipe, pic);
  MPP_CHN_S src{HI_ID_VI, pipe, 0};
  for (const MPP_CHN_S& d : BindDestsOf(src))
    if (d.enModId == HI_ID_VPSS) VpssGroupInput(d.s32DevId, pic);
}

// Brings devices and pipes back to their initial state without the stop and disable order the API
// calls demand. The raw side is reset before the mutex is taken.
void ViResetAll() {
  ViRawResetAll();
  std::lock_guard<std::mutex> lk(V().mu);
  for (auto& d : V().devs) d = Dev{};
  for (auto& p : V().pipes) p = Pipe{};
}

int CountViDevs() {
  std::lock_guard<std::mutex> lk(V().mu);
  int n = 0;
  for (auto& d : V().devs) n += d.enabled ? 1 : 0;
  return n;
}
// Counts created pipes, whether started or not.
int CountViPipes() {
  std::lock_guard<std::mutex> lk(V().mu);
  int n = 0;
  for (auto& p : V().pipes) n += p.created ? 1 : 0;
  return n;
}
// Each pipe has one channel, so this is the number of pipes whose channel is enabled.
int CountViChns() {
  std::lock_guard<std::mutex> lk(V().mu);
  int n = 0;
  for (auto& p : V().pipes) n += p.chnEnabled ? 1 : 0;
  return n;
}

}  // namespace plat

using namespace plat;

extern "C" {

HI_S32 HI_MPI_VI_SetDevAttr(VI_DEV dev, const VI_DEV_ATTR_S* a) {
  // Logging comes before the null check, so each field read is guarded; a null pointer shows as 0
  // or -1 in the log.
  PLAT_ENTER("HI_MPI_VI_SetDevAttr", "dev=%d intf=%d mask=%#x size=%ux%u wdr=%d rate=%d", dev, a ? a->enIntfMode : -1,
             a ? a->au32ComponentMask[0] : 0, a ? a->stMaxSize.u32Width : 0, a ? a->stMaxSize.u32Height : 0,
             a ? a->stWDRAttr.enWDRMode : -1, a ? a->enDataRate : -1);
  if (!DevOk(dev)) return HI_ERR_VI_INVALID_DEVID;
  if (!a) return HI_ERR_VI_INVALID_NULL_PTR;
  if (a->enIntfMode < VI_MODE_BT656 || a->enIntfMode >= VI_MODE_BUTT || a->enScanMode >= VI_SCAN_BUTT ||
      a->enDataSeq >= VI_DATA_SEQ_BUTT || a->enInputDataType >= VI_DATA_TYPE_BUTT || a->stMaxSize.u32Width == 0 ||
      a->stMaxSize.u32Height == 0 || a->stMaxSize.u32Width > 4096 || a->stMaxSize.u32Height > 4096 ||
      a->stWDRAttr.enWDRMode >= WDR_MODE_BUTT || a->enDataRate >= DATA_RATE_BUTT)
    return HI_ERR_VI_INVALID_PARA;
  std::lock_guard<std::mutex> lk(V().mu);
  Dev& d = V().devs[dev];
  // Attributes are fixed while the device is enabled; disable it first to change them.
  if (d.enabled) return HI_ERR_VI_FAILED_NOTDISABLE;
  d.attr = *a;
  d.attrSet = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetDevAttr(VI_DEV dev, VI_DEV_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VI_GetDevAttr", "dev=%d", dev);
  if (!DevOk(dev)) return HI_ERR_VI_INVALID_DEVID;
  if (!a) return HI_ERR_VI_INVALID_NULL_PTR;
  std::lock_guard<std::mutex> lk(V().mu);
  // Works on a disabled device as well, once attributes have been set.
  if (!V().devs[dev].attrSet) return HI_ERR_VI_FAILED_NOTCONFIG;
  *a = V().devs[dev].attr;
  return HI_SUCCESS;
}

// Needs attributes and an initialised system. Enabling twice succeeds and keeps the binding.
HI_S32 HI_MPI_VI_EnableDev(VI_DEV dev) {
  PLAT_ENTER("HI_MPI_VI_EnableDev", "dev=%d", dev);
  if (!DevOk(dev)) return HI_ERR_VI_INVALID_DEVID;
  if (!SysInited()) return HI_ERR_VI_SYS_NOTREADY;
  {
    std::lock_guard<std::mutex> lk(V().mu);
    Dev& d = V().devs[dev];
    if (!d.attrSet) return HI_ERR_VI_FAILED_NOTCONFIG;
    d.enabled = true;
  }
  // Called after the inner block has released the mutex, as in the other calls that change what
  // may stream.
  SensorUpdate();
  return HI_SUCCESS;
}

// Every pipe still bound to the device must be stopped first; otherwise the call fails and changes
// nothing.
HI_S32 HI_MPI_VI_DisableDev(VI_DEV dev) {
  PLAT_ENTER("HI_MPI_VI_DisableDev", "dev=%d", dev);
  if (!DevOk(dev)) return HI_ERR_VI_INVALID_DEVID;
  {
    std::lock_guard<std::mutex> lk(V().mu);
    Dev& d = V().devs[dev];
    for (uint32_t i = 0; i < d.bind.u32Num && i < VI_MAX_PIPE_NUM; ++i) {
      VI_PIPE p = d.bind.PipeId[i];
      if (PipeOk(p) && V().pipes[p].started) return HI_ERR_VI_NOT_PERM;  // stop the pipes first
    }
    d.enabled = false;
    // Clearing the binding frees the pipes for other devices. After enabling again, SetDevBindPipe
    // must be repeated before StartPipe succeeds.
    d.bind = {};
  }
  SensorUpdate();
  return HI_SUCCESS;
}

// Validates the whole list before storing it, so a refused call leaves the old binding in place.
HI_S32 HI_MPI_VI_SetDevBindPipe(VI_DEV dev, const VI_DEV_BIND_PIPE_S* b) {
  PLAT_ENTER("HI_MPI_VI_SetDevBindPipe", "dev=%d num=%u pipes=%d,%d", dev, b ? b->u32Num : 0, b ? b->PipeId[0] : -1,
             b ? b->PipeId[1] : -1);
  if (!DevOk(dev)) return HI_ERR_VI_INVALID_DEVID;
  if (!b) return HI_ERR_VI_INVALID_NULL_PTR;
  if (b->u32Num == 0 || b->u32Num > VI_MAX_PIPE_NUM) return HI_ERR_VI_INVALID_PARA;
  for (uint32_t i = 0; i < b->u32Num; ++i) {
    if (!PipeOk(b->PipeId[i])) return HI_ERR_VI_INVALID_PARA;
    // A pipe may appear once in the list: {0, 1} passes this test and {1, 1} fails.
    for (uint32_t j = 0; j < i; ++j)
      if (b->PipeId[j] == b->PipeId[i]) return HI_ERR_VI_INVALID_PARA;
  }
  std::lock_guard<std::mutex> lk(V().mu);
  if (!V().devs[dev].enabled) return HI_ERR_VI_FAILED_NOTENABLE;
  // A pipe belongs to at most one enabled device, which lets DevOfPipe stop at its first match.
  // The device itself is skipped, so it can be bound again with the same pipes.
  for (int other = 0; other < VI_MAX_DEV_NUM; ++other) {
    if (other == dev || !V().devs[other].enabled) continue;
    for (uint32_t i = 0; i < b->u32Num; ++i)
      for (uint32_t j = 0; j < V().devs[other].bind.u32Num && j < VI_MAX_PIPE_NUM; ++j)
        if (V().devs[other].bind.PipeId[j] == b->PipeId[i]) return HI_ERR_VI_FAILED_BINDED;
  }
  // Replaces the former list as a whole; pipes are not added to it.
  V().devs[dev].bind = *b;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetDevBindPipe(VI_DEV dev, VI_DEV_BIND_PIPE_S* b) {
  PLAT_ENTER("HI_MPI_VI_GetDevBindPipe", "dev=%d", dev);
  if (!DevOk(dev)) return HI_ERR_VI_INVALID_DEVID;
  if (!b) return HI_ERR_VI_INVALID_NULL_PTR;
  std::lock_guard<std::mutex> lk(V().mu);
  // An enabled device that has not been bound yet succeeds here with a count of 0.
  if (!V().devs[dev].enabled) return HI_ERR_VI_FAILED_NOTENABLE;
  *b = V().devs[dev].bind;
  return HI_SUCCESS;
}

// Shared by create and set, so both accept the same attributes. It needs no lock, as it looks at
// nothing but the caller's structure.
static HI_S32 CheckPipeAttr(const VI_PIPE_ATTR_S* a) {
  if (!a) return HI_ERR_VI_INVALID_NULL_PTR;
  if (a->enPipeBypassMode >= VI_PIPE_BYPASS_BUTT || a->u32MaxW == 0 || a->u32MaxH == 0 || a->u32MaxW > 4096 ||
      a->u32MaxH > 4096 || !PixFmtOk(a->enPixFmt) || a->enCompressMode >= COMPRESS_MODE_BUTT ||
      a->enBitWidth >= DATA_BITWIDTH_BUTT)
    return HI_ERR_VI_INVALID_PARA;
  // Rates may be -1 or more, and a positive source rate caps the target: 30 to 15 passes, 30 to 60
  // fails. With a source of -1 or 0 the target is not compared.
  if (a->stFrameRate.s32SrcFrameRate < -1 || a->stFrameRate.s32DstFrameRate < -1 ||
      (a->stFrameRate.s32SrcFrameRate > 0 && a->stFrameRate.s32DstFrameRate > a->stFrameRate.s32SrcFrameRate))
    return HI_ERR_VI_INVALID_PARA;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_CreatePipe(VI_PIPE pipe, const VI_PIPE_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VI_CreatePipe", "pipe=%d size=%ux%u fmt=%d bw=%d", pipe, a ? a->u32MaxW : 0, a ? a->u32MaxH : 0,
             a ? a->enPixFmt : -1, a ? a->enBitWidth : -1);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  // A null pointer is caught in here too; any nonzero code is returned as it is.
  if (HI_S32 r = CheckPipeAttr(a)) return r;
  if (!SysInited()) return HI_ERR_VI_SYS_NOTREADY;
  std::lock_guard<std::mutex> lk(V().mu);
  Pipe& p = V().pipes[pipe];
  if (p.created) return HI_ERR_VI_NOT_PERM;
  // Starts from a blank pipe: stopped, channel disabled and without attributes, dump settings at
  // their defaults.
  p = Pipe{};
  p.created = true;
  p.attr = *a;
  return HI_SUCCESS;
}

// The order is StopPipe and DisableChn, then destroy; each step left out has its own error code.
HI_S32 HI_MPI_VI_DestroyPipe(VI_PIPE pipe) {
  PLAT_ENTER("HI_MPI_VI_DestroyPipe", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  std::lock_guard<std::mutex> lk(V().mu);
  Pipe& p = V().pipes[pipe];
  if (!p.created) return HI_ERR_VI_FAILED_NOTCONFIG;
  if (p.started) return HI_ERR_VI_FAILED_NOTDISABLE;
  if (p.chnEnabled) return HI_ERR_VI_FAILED_CHNOTDISABLE;
  // The device's binding still lists this pipe number, so a pipe created again under it can start
  // without a new bind.
  p = Pipe{};
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_SetPipeAttr(VI_PIPE pipe, const VI_PIPE_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VI_SetPipeAttr", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  if (HI_S32 r = CheckPipeAttr(a)) return r;
  std::lock_guard<std::mutex> lk(V().mu);
  Pipe& p = V().pipes[pipe];
  if (!p.created) return HI_ERR_VI_FAILED_NOTCONFIG;
  // Size and format stay as created. SetChnAttr checks the channel size against this maximum, so a
  // later change could leave a channel larger than its pipe. The remaining members may change even
  // while the pipe runs.
  if (a->u32MaxW != p.attr.u32MaxW || a->u32MaxH != p.attr.u32MaxH || a->enPixFmt != p.attr.enPixFmt)
    return HI_ERR_VI_NOT_PERM;  // static members
  p.attr = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetPipeAttr(VI_PIPE pipe, VI_PIPE_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VI_GetPipeAttr", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  if (!a) return HI_ERR_VI_INVALID_NULL_PTR;
  std::lock_guard<std::mutex> lk(V().mu);
  if (!V().pipes[pipe].created) return HI_ERR_VI_FAILED_NOTCONFIG;
  *a = V().pipes[pipe].attr;
  return HI_SUCCESS;
}

// Order of calls: enable the device, create the pipe, bind it, then start it. Starting a started
// pipe succeeds.
HI_S32 HI_MPI_VI_StartPipe(VI_PIPE pipe) {
  PLAT_ENTER("HI_MPI_VI_StartPipe", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  {
    std::lock_guard<std::mutex> lk(V().mu);
    Pipe& p = V().pipes[pipe];
    if (!p.created) return HI_ERR_VI_FAILED_NOTCONFIG;
    // Also fails when the device that held the pipe has been disabled since, because that dropped
    // the binding.
    if (DevOfPipe(V(), pipe) < 0) return HI_ERR_VI_FAILED_NOTBIND;
    p.started = true;
  }
  SensorUpdate();
  return HI_SUCCESS;
}

// Stopping a pipe that is not running succeeds. The binding and the channel state stay, so
// StartPipe can resume it.
HI_S32 HI_MPI_VI_StopPipe(VI_PIPE pipe) {
  PLAT_ENTER("HI_MPI_VI_StopPipe", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  {
    std::lock_guard<std::mutex> lk(V().mu);
    Pipe& p = V().pipes[pipe];
    if (!p.created) return HI_ERR_VI_FAILED_NOTCONFIG;
    p.started = false;
  }
  SensorUpdate();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_SetPipeVCNumber(VI_PIPE pipe, HI_U32 vc) {
  PLAT_ENTER("HI_MPI_VI_SetPipeVCNumber", "pipe=%d vc=%u", pipe, vc);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  // Accepts 0 to 3; a new pipe has 0.
  if (vc > 3) return HI_ERR_VI_INVALID_PARA;
  std::lock_guard<std::mutex> lk(V().mu);
  if (!V().pipes[pipe].created) return HI_ERR_VI_FAILED_NOTCONFIG;
  V().pipes[pipe].vcNumber = vc;
  return HI_SUCCESS;
}

// The settings can be changed at any time after the pipe is created, and ViPipeRawInfo hands them
// out from then on. The depth may be 0 to 8.
HI_S32 HI_MPI_VI_SetPipeDumpAttr(VI_PIPE pipe, const VI_DUMP_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VI_SetPipeDumpAttr", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  if (!a) return HI_ERR_VI_INVALID_NULL_PTR;
  if (a->u32FrameDepth > 8) return HI_ERR_VI_INVALID_PARA;
  std::lock_guard<std::mutex> lk(V().mu);
  if (!V().pipes[pipe].created) return HI_ERR_VI_FAILED_NOTCONFIG;
  V().pipes[pipe].dump = *a;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetPipeDumpAttr(VI_PIPE pipe, VI_DUMP_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VI_GetPipeDumpAttr", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  if (!a) return HI_ERR_VI_INVALID_NULL_PTR;
  std::lock_guard<std::mutex> lk(V().mu);
  if (!V().pipes[pipe].created) return HI_ERR_VI_FAILED_NOTCONFIG;
  *a = V().pipes[pipe].dump;
  return HI_SUCCESS;
}

// Checks just the numbers; whether the pipe exists is for the caller to test under the lock.
static HI_S32 CheckChn(VI_PIPE pipe, VI_CHN chn) {
  if (!PipeOk(pipe)) return HI_ERR_VI_INVALID_PARA;
  if (chn != 0) return HI_ERR_VI_INVALID_CHNID;
  return HI_SUCCESS;
}

// May also be called while the channel is enabled; the new attributes then replace the old ones at
// once.
HI_S32 HI_MPI_VI_SetChnAttr(VI_PIPE pipe, VI_CHN chn, const VI_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VI_SetChnAttr", "pipe=%d chn=%d size=%ux%u fmt=%d mirror=%d flip=%d depth=%u", pipe, chn,
             a ? a->stSize.u32Width : 0, a ? a->stSize.u32Height : 0, a ? a->enPixelFormat : -1,
             a ? a->bMirror : 0, a ? a->bFlip : 0, a ? a->u32Depth : 0);
  if (HI_S32 r = CheckChn(pipe, chn)) return r;
  if (!a) return HI_ERR_VI_INVALID_NULL_PTR;
  if (a->stSize.u32Width == 0 || a->stSize.u32Height == 0 || !PixFmtOk(a->enPixelFormat) || a->u32Depth > 8 ||
      a->enDynamicRange >= DYNAMIC_RANGE_BUTT || a->enVideoFormat >= VIDEO_FORMAT_BUTT ||
      a->enCompressMode >= COMPRESS_MODE_BUTT)
    return HI_ERR_VI_INVALID_PARA;
  std::lock_guard<std::mutex> lk(V().mu);
  Pipe& p = V().pipes[pipe];
  if (!p.created) return HI_ERR_VI_FAILED_NOTCONFIG;
  // Checked under the lock because it depends on the pipe: one created with 1920x1080 refuses a
  // 2560x1440 channel.
  if (a->stSize.u32Width > p.attr.u32MaxW || a->stSize.u32Height > p.attr.u32MaxH) return HI_ERR_VI_INVALID_PARA;
  p.chnAttr = *a;
  p.chnAttrSet = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetChnAttr(VI_PIPE pipe, VI_CHN chn, VI_CHN_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VI_GetChnAttr", "pipe=%d chn=%d", pipe, chn);
  if (HI_S32 r = CheckChn(pipe, chn)) return r;
  if (!a) return HI_ERR_VI_INVALID_NULL_PTR;
  std::lock_guard<std::mutex> lk(V().mu);
  // Covers a pipe that does not exist as well, since destroying it clears this flag.
  if (!V().pipes[pipe].chnAttrSet) return HI_ERR_VI_FAILED_NOTCONFIG;
  *a = V().pipes[pipe].chnAttr;
  return HI_SUCCESS;
}

// Needs a created pipe with channel attributes, but not a started one, so channel and pipe may be
// brought up in either order.
HI_S32 HI_MPI_VI_EnableChn(VI_PIPE pipe, VI_CHN chn) {
  PLAT_ENTER("HI_MPI_VI_EnableChn", "pipe=%d chn=%d", pipe, chn);
  if (HI_S32 r = CheckChn(pipe, chn)) return r;
  std::lock_guard<std::mutex> lk(V().mu);
  Pipe& p = V().pipes[pipe];
  if (!p.created || !p.chnAttrSet) return HI_ERR_VI_FAILED_NOTCONFIG;
  p.chnEnabled = true;
  return HI_SUCCESS;
}

// Keeps the attributes, so the channel can be enabled again without setting them. A channel that
// is already disabled gives success.
HI_S32 HI_MPI_VI_DisableChn(VI_PIPE pipe, VI_CHN chn) {
  PLAT_ENTER("HI_MPI_VI_DisableChn", "pipe=%d chn=%d", pipe, chn);
  if (HI_S32 r = CheckChn(pipe, chn)) return r;
  std::lock_guard<std::mutex> lk(V().mu);
  Pipe& p = V().pipes[pipe];
  if (!p.created) return HI_ERR_VI_FAILED_NOTCONFIG;
  p.chnEnabled = false;
  return HI_SUCCESS;
}

}  // extern "C"
