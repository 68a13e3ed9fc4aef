// Private interface between the modules of the emulated platform.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hi_platform.h"

namespace plat {

// Globals live on the heap and are never destroyed: threads of the platform may still run
// while the process exits.
template <class T>
T& Global() {
  static T* p = new T();
  return *p;
}

// Call log and fault injection. OpEnter logs "name args" and returns a fault code armed
// for this call, or 0. OpEnterQuiet does the same without a log line (per-frame operations).
int32_t OpEnter(const char* name, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int32_t OpEnterQuiet(const char* name);
void LogLine(const std::string& line);
void LoadConfigOnce();

// Monotonic microseconds.
uint64_t NowUs();

// ---- SYS / VB ----
bool SysInited();
bool VbInited();
struct Block;
// A picture buffer from a common pool, returned to its pool when the last reference goes.
struct Block {
  VB_BLK handle = VB_INVALID_HANDLE;
  uint32_t pool = 0;
  uint8_t* data = nullptr;
  size_t size = 0;
  std::shared_ptr<void> keep;  // the pool's memory, alive while the block is
};
using BlockRef = std::shared_ptr<Block>;
// Smallest free block of a common pool holding poolSize bytes whose memory holds at least
// memSize bytes; none when every fitting block is in use.
BlockRef VbTakeBlock(uint64_t poolSize, size_t memSize);
// Handed-out blocks: kept alive by the table until the user returns them.
std::vector<MPP_CHN_S> BindDestsOf(const MPP_CHN_S& src);
bool AddressKnown(uint64_t addr, uint64_t len);
void SysResetAll();
int CountBinds();
int CountMmz();
int CountVbPools();
int CountVbBlocksOut();

// Where the lines of a segment-compressed NV21 picture are (seg_compress.cpp): per line a
// header of headerStride bytes and stride bytes of data, luma (plane 0) then V/U (plane 1).
constexpr uint32_t kSegHeaderStride = 16;
struct SegLayout {
  uint32_t width = 0, height = 0;
  uint8_t* header[2] = {nullptr, nullptr};
  uint8_t* data[2] = {nullptr, nullptr};
  uint32_t headerStride = 0;
  uint32_t stride[2] = {0, 0};
};

// NV21 picture with its buffer (a pool block or, for the sensor, private memory).
struct Picture {
  uint32_t width = 0, height = 0;
  uint32_t stride = 0;  // luma and chroma stride
  uint8_t* y = nullptr;
  uint8_t* vu = nullptr;
  uint64_t pts = 0;
  uint32_t timeRef = 0;
  BlockRef block;
  std::shared_ptr<std::vector<uint8_t>> own;
  // A compressed channel's frame: y and vu are the planes' compressed data, not NV21.
  bool compressed = false;
  SegLayout seg;
};
using PictureRef = std::shared_ptr<const Picture>;
void FillFrameInfo(const Picture& p, VIDEO_FRAME_INFO_S* info);
uint64_t PicBufferSize(uint32_t w, uint32_t h, COMPRESS_MODE_E cmp);
// The layout of a w x h picture in a block of at least PicBufferSize(w, h, SEG) bytes.
bool SegLayoutInBlock(uint8_t* block, size_t blockSize, uint32_t w, uint32_t h, SegLayout* out);
// The layout a frame record describes; false unless it is a segment-compressed NV21
// frame whose headers and data lie in the platform's memory.
bool SegLayoutOfFrame(const VIDEO_FRAME_S& v, SegLayout* out);
// NV21 planes (one stride) into the layout. Lines that had to drop low bits to fit get
// their decoded values written back, so the planes then equal what decoding gives.
bool SegCompress(uint8_t* y, uint8_t* vu, uint32_t stride, const SegLayout& l);
// The layout back into NV21 planes; false on a line whose header or data do not hold up.
bool SegDecompress(const SegLayout& l, uint8_t* y, uint8_t* vu, uint32_t stride);

// ---- VI / sensor / ISP ----
bool ViPipeStreaming(VI_PIPE pipe);  // device enabled, pipe bound and started
bool MipiReady(int dev);             // receiver configured and out of reset, sensor clocked
void SensorUpdate();                 // start or stop the sensor thread as the state asks
void SensorStopAndJoin();
bool IspInited(VI_PIPE pipe);
bool IspSensorRegistered(VI_PIPE pipe);
void IspSensorRegister(VI_PIPE pipe, bool on);
// Exposure the sensor applies to the next frame, and the measurement of the last frame.
struct ExposureNow {
  uint32_t expTime = 20000, aGain = 1024, dGain = 1024, ispDGain = 1024;
  uint64_t Exposure() const;
};
ExposureNow IspCurrentExposure(VI_PIPE pipe);
void IspFrameMeasured(VI_PIPE pipe, uint32_t meanLuma, uint32_t fps100);
void IspResetAll();
// Test control: a stored record of the pipe as text ("gamma", "nr", "exposure"); empty when there is none.
std::string IspRecordText(VI_PIPE pipe, const std::string& name);
int CountIspPipes();
int CountIspRunning();
int CountSensors();
int CountAeAwb();
void ViResetAll();
int CountViDevs();
int CountViPipes();
int CountViChns();
void ViDeliverFrame(VI_PIPE pipe, const PictureRef& pic);  // from the sensor thread
// Raw dump: the pipe's attributes and dump attribute (false for a pipe not created); the
// sensor's frames offered to the dump queue.
bool ViPipeRawInfo(VI_PIPE pipe, VI_PIPE_ATTR_S* attr, VI_DUMP_ATTR_S* dump);
void ViRawOffer(VI_PIPE pipe, const PictureRef& pic);
void ViRawResetAll();
void MipiResetAll();
int CountDevFds();

// ---- VPSS / VENC / RGN ----
void VpssGroupInput(VPSS_GRP grp, const PictureRef& pic);
void VpssResetAll();
// Test control: the stored 3DNR words of a group as text; empty when the group does not exist.
std::string VpssNrxText(VPSS_GRP grp);
int CountVpssGroups();
bool VpssChnFlipMirror(VPSS_GRP grp, VPSS_CHN chn, bool* flip, bool* mirror);
void VencBoundInput(VENC_CHN chn, const PictureRef& pic);
bool VencChnExists(VENC_CHN chn);
void VencResetAll();
int CountVencChns();
// Overlays of an encoder channel blended into its copy of a frame.
void RgnBlendInto(VENC_CHN chn, uint8_t* y, uint8_t* vu, uint32_t stride, uint32_t w, uint32_t h);
void RgnDetachAllFrom(VENC_CHN chn);
void RgnResetAll();
int CountRgns();

void AudioResetAll();
void AiAoResetAll();
int CountAencChns();
void IveResetAll();
int CountMdChns();
void VgsResetAll();
int CountVgsJobs();

// ---- Scene (test control) ----
struct SceneState {
  std::atomic<uint32_t> lux{100};
  std::atomic<bool> boxMoving{true};
  std::atomic<bool> boxVisible{true};  // off: the scene has no box (motion tests)
  std::atomic<int> boxX{-1}, boxY{-1};  // -1: keeps its own path
  std::atomic<bool> paused{false};
  std::atomic<uint64_t> frames{0};
};
SceneState& Scene();

std::string Hex(uint32_t v);

}  // namespace plat

#define PLAT_ENTER(name, ...)                                     \
  do {                                                            \
    if (int32_t fault_ = ::plat::OpEnter(name, __VA_ARGS__)) return fault_; \
  } while (0)
#define PLAT_ENTER_QUIET(name)                                     \
  do {                                                            \
    if (int32_t fault_ = ::plat::OpEnterQuiet(name)) return fault_; \
  } while (0)
