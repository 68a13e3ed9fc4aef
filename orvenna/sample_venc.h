// Stream set-up: turns the stream table into a running capture and encoding
// pipeline, feeds the H.264/H.265 encoders from the processing channels, and
// takes the pipeline down again at shutdown.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "hi_platform.h"
#include "parse_cla.h"
#include "sample_comm.h"

constexpr int32_t kVpssMaxChannels = 3;

// VB pool plan handed to SAMPLE_VENC_SYS_Init.
struct VbPoolPlan {
    uint32_t poolCount;
    uint64_t blockSize[16];
    uint32_t blockCount[16];
    uint32_t supplementMask;
};

// What StartStreams derives from the stream table before touching the platform.
struct StreamPlan {
    int32_t vpssCount;               // processing channels in use
    int32_t firstVpssChn;            // channel of distinct size 0
    SIZE_S sizes[kVpssMaxChannels];  // distinct size i, served by channel firstVpssChn + i
    int32_t compress[kVpssMaxChannels];  // compress mode per processing channel 0..2
    int32_t videoPositions[16];      // positions of the H.264/H.265 entries (ring order)
    int32_t videoCount;
    int32_t smallestIndex;           // distinct-size index of the smallest size
    SIZE_S smallest;
    SIZE_S largest;
    VbPoolPlan pools;
};

// Plans the table against the sensor's size: fills width, height, picSize,
// vpssIndex and vencChn of each entry and the plan. 0, or -1 when a
// picture-size code is unknown.
int32_t PlanStreams(StreamEntry *entries, int32_t count, SIZE_S sensor, int32_t sensorCode, StreamPlan *plan);

struct PicBufferSize {
    uint64_t size;
};
void GetPicBufferSize(uint32_t width, uint32_t height, int32_t pixelFormat, int32_t compressMode, uint32_t align,
                      PicBufferSize *out);

// Builds the pipeline; the number of processing channels in use, or 0 when it
// cannot be built up to the processing group.
int32_t StartStreams(StreamEntry *entries, int32_t count, bool noiseReduction, bool motionDetection);
void StopVpssHandlers(int32_t count);
// Tears the pipeline down in reverse order. SAMPLE_VENC_HandleSig ends the
// process after it; SAMPLE_VENC_Teardown returns (tests).
void SAMPLE_VENC_Teardown();
[[noreturn]] void SAMPLE_VENC_HandleSig(int signo);

int32_t GetSnapChan();
int32_t GetFirstVpssChn();  // first processing channel in use (picture control)
int32_t SAMPLE_VENC_SetColor2Grey(VENC_CHN chn, bool on);
int32_t GetSensorResolution(int32_t sensorType, SIZE_S *size);
int32_t SetVpssGrpNr(VPSS_GRP grp);
int32_t SAMPLE_VENC_SYS_Init(const VbPoolPlan *plan);
int32_t SAMPLE_VENC_VI_Init(ViConfig *config, int32_t viVpssMode);
int32_t GetFullLinesStdFromSensorType(int32_t sensorType);

struct VpssHandlerArg {
    int32_t reserved;  // 0
    int32_t vpssChn;
    int32_t vencChns[16];
    int32_t count;
};
VpssHandlerArg *NewVpssHandlerArg(int32_t vpssChn, int32_t count);
void FreeVpssHandlerArg(VpssHandlerArg *arg);
void *VpssHandlerThread(void *arg);

extern std::atomic<uint8_t> VpssHandlersRunning;
extern int32_t MdVpssChn;  // processing channel that motion detection analyses

// Motion detection joins the handlers through these; unset hooks are skipped.
struct VpssMotionHooks {
    bool (*enabled)() = nullptr;
    int32_t (*process)(const VIDEO_FRAME_INFO_S *frame, int32_t vpssChn) = nullptr;
    int32_t (*init)(uint32_t width, uint32_t height) = nullptr;
};
void SetVpssMotionHooks(const VpssMotionHooks &hooks);

// Handler passes that fed at least one encoder (tests and benchmarks).
uint64_t VpssHandlerFrames();
// Frames a handler could not give back even after retrying (each a lost block).
uint64_t VpssLostFrames();

// Sample facilities that no flow of the program calls.
[[noreturn]] void SAMPLE_VENC_AbortSig(int signo);
int32_t SAMPLE_VENC_GetGopMode(FILE *in, int32_t *mode);
int32_t SAMPLE_VENC_GetRcMode(FILE *in, int32_t *mode);
int32_t SAMPLE_VENC_GetIntraRefreshMode(FILE *in, int32_t *mode);  // 0 row, 1 column
int32_t SAMPLE_VENC_CheckSensor(int32_t sensorType, SIZE_S size);
int32_t SAMPLE_VENC_ModifyResolution(int32_t sensorType, int32_t *picSize, SIZE_S *size);
int32_t SetExposureAttr();
int32_t SAMPLE_VENC_SetDCFInfo(VI_PIPE pipe);
int32_t SAMPLE_VENC_SetSharpen();
uint64_t SAMPLE_VENC_GetPhyAddr(uint64_t v);
uint64_t SAMPLE_VENC_GetVirAddr(uint64_t v);
