// Encoder helpers of the media sample layer: encoder channels, the encoder
// stream pump and JPEG snapshots.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "hi_platform.h"

// ------------------------------------------------------- encoder channels

// Rate-control mode argument of SAMPLE_COMM_VENC_Creat (the sample's own numbering).
enum SampleRcMode : int32_t {
    SAMPLE_RC_CBR = 0,
    SAMPLE_RC_VBR = 1,
    SAMPLE_RC_CVBR = 2,
    SAMPLE_RC_AVBR = 3,
    SAMPLE_RC_QPMAP = 4,
    SAMPLE_RC_FIXQP = 5,
    SAMPLE_RC_QVBR = 6,
};

// Platform rate-control type of a sample mode for a payload; -1 when refused.
int32_t SampleRcModeToPlatform(int32_t payload, int32_t rcMode);

// Bit rate (kbit/s) that the mode asks for at picture-size code picSize and
// frame rate fps; 0 for modes without a bit rate (FIXQP, QPMAP, CVBR).
uint32_t SampleVencBitRate(int32_t payload, int32_t rcMode, int32_t picSize, uint32_t fps);

// Fills the GOP record of gopMode; 0, or -1 for a mode the sample does not offer.
int32_t SAMPLE_COMM_VENC_GetGopAttr(int32_t gopMode, VENC_GOP_ATTR_S *gop);

// Builds the channel record that SAMPLE_COMM_VENC_Creat hands to the platform.
// 0, -1 (refused mode, unknown size) or 0xA0088008 (payload not offered).
int32_t SampleVencBuildChnAttr(int32_t payload, int32_t picSize, int32_t rcMode, uint32_t profile,
                               bool shareBuf, const VENC_GOP_ATTR_S *gop, uint32_t fps, VENC_CHN_ATTR_S *attr);

int32_t SAMPLE_COMM_VENC_Creat(VENC_CHN chn, int32_t payload, int32_t picSize, int32_t rcMode, uint32_t profile,
                               bool shareBuf, const VENC_GOP_ATTR_S *gop);
int32_t SAMPLE_COMM_VENC_Start(VENC_CHN chn, int32_t payload, int32_t picSize, int32_t rcMode, uint32_t profile,
                               bool shareBuf, const VENC_GOP_ATTR_S *gop);
int32_t SAMPLE_COMM_VENC_Stop(VENC_CHN chn);
int32_t SAMPLE_COMM_VENC_CloseReEncode(VENC_CHN chn);
int32_t SAMPLE_COMM_VENC_GetFilePostfix(int32_t payload, char *out, size_t capacity);
int32_t SAMPLE_COMM_VENC_SaveStream(FILE *file, const VENC_STREAM_S *stream);

// Sample facilities that no flow of the program calls.
int32_t SAMPLE_COMM_VENC_MemConfig();
int32_t SAMPLE_COMM_VENC_SaveStream_PhyAddr(FILE *file, const VENC_STREAM_BUF_INFO_S *bufInfo,
                                            const VENC_STREAM_S *stream);
// Copies the thumbnail embedded in a JPEG file (at most 65536 bytes) to thmPath.
int32_t SAMPLE_COMM_VENC_SaveJpegThumb(const char *jpegPath, const char *thmPath);
// One planar 4:2:0 frame: Y lines at stride, then U and V half lines at strideC.
int32_t SAMPLE_COMM_VENC_ReadYuvFrame(FILE *file, uint8_t *y, uint8_t *u, uint8_t *v, uint32_t width,
                                      uint32_t height, uint32_t stride, uint32_t strideC);
// Rewrites the U plane and the V plane that follows it (each strideC x height/2)
// as one plane of V/U pairs, 2 x strideC per line.
int32_t SAMPLE_COMM_VENC_PlanarToSemiPlanar(uint8_t *u, uint8_t *v, uint32_t strideC, uint32_t width,
                                            uint32_t height);

// QP-map frame pump: feeds up to two encoder channels from processing channels
// with a QP map and skip weights per frame. Not running in this program; the
// shutdown stops it all the same (and finds it not running).
int32_t SAMPLE_COMM_VENC_StartQpmapSendFrame(VPSS_GRP grp, const VPSS_CHN *vpssChns, const VENC_CHN *vencChns,
                                             int32_t count, const SIZE_S *sizes);
int32_t SAMPLE_COMM_VENC_StopQpmapSendFrame();
void *SAMPLE_COMM_QpmapSendFrameProc(void *arg);

// ------------------------------------------------------------ stream pump

constexpr int kVencPumpMaxChannels = 15;

struct VencStreamRingArg {
    std::atomic<int32_t> running;
    int32_t channels[16];  // VENC channel of video ring index k
    int32_t count;
};

// Calls of the pump into the control core (exposure queries, the day/night
// decision, the bad-ISO reaction). Unset hooks are skipped.
struct VencPumpHooks {
    uint32_t (*getExposureInfo)(int32_t which) = nullptr;  // 0 ISO, 1 exposure
    void (*updateNightModeByExposure)(uint32_t exposure) = nullptr;
    void (*loadNightModeThresholds)() = nullptr;
    void (*onBadIso)() = nullptr;  // flips exceeded: store key and dead flag
};
void SAMPLE_COMM_VENC_SetPumpHooks(const VencPumpHooks &hooks);

// Bad-ISO watchdog: counts flips of the ISO between two levels.
struct BadIsoWatchdog {
    uint32_t last = 0;
    uint32_t firstIso = 0;
    uint32_t secondIso = 0;
    uint32_t flips = 0;
    uint32_t steady = 0;
};
// One check with the ISO read now; true when the watchdog fires.
bool BadIsoWatchdogStep(BadIsoWatchdog *w, uint32_t iso);

int32_t SAMPLE_COMM_VENC_StartGetStreamRing(const int32_t *channels, int32_t count);
int32_t SAMPLE_COMM_VENC_StopGetStreamRing();
void *SAMPLE_COMM_VENC_GetVencStreamRingProc(void *arg);
// Routes the packs of one encoder stream of ring index k. h265: the channel
// encodes H.265 (its NAL header is read as H.265's; nothing goes to the
// H.264 parameter-set cache).
int32_t SAMPLE_COMM_VENC_DispatchNalUnits(int32_t k, const VENC_STREAM_S *stream, bool h265 = false);
// Benchmarks: told of every slice the pump queued (ring k, the capture time
// stamp of its frame, the monotonic microsecond the push began: a sender may
// have sent it before this call); runs on the pump thread.
using VencPushObserver = void (*)(int32_t k, uint64_t pts, int32_t keyFrame, uint64_t pushedUs);
void SAMPLE_COMM_VENC_SetPushObserver(VencPushObserver fn);
// Passes the pump has made since it started (tests and benchmarks).
uint64_t SAMPLE_COMM_VENC_PumpPasses();
bool SAMPLE_COMM_VENC_PumpRunning();

// ---------------------------------------------------------- JPEG snapshots

int32_t SAMPLE_COMM_VENC_SnapStart(VENC_CHN chn, const SIZE_S *size, bool supportDcf);
int32_t SAMPLE_COMM_VENC_SnapStop(VENC_CHN chn);
// Takes count pictures of a JPEG channel: into the file at path (when given)
// and/or a malloc'd buffer handed to the caller (when out is given; the caller
// frees it). The size of the last picture, or -1.
int32_t SAMPLE_COMM_VENC_SnapProcess(VENC_CHN chn, uint32_t count, const char *path, uint8_t **out);
// Stores one encoded picture; its size, 0 when neither a file nor a buffer
// was asked for, -1 on failure.
int32_t SAMPLE_COMM_VENC_HandleStream(const char *path, uint8_t **out, const VENC_STREAM_S *stream);
