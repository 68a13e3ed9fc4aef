// Stream set-up, the processing-channel handler threads and the pipeline
// tear-down.
#include "sample_venc.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "log_limit.h"
#include "logger.h"
#include "pipeline.h"
#include "platform_texts.h"
#include "rtsputils.h"
#include "sample_comm_print.h"
#include "sample_comm_venc.h"
#include "utils.h"

static const char kLogFile[] = "sample_venc.c";


// Run flag of the handler threads, tested before each grab. StartHandlersStage sets it;
// StopHandlersStage and StopPumpStage clear it.
std::atomic<uint8_t> VpssHandlersRunning{0};
// Processing channel that carries the smallest size, for motion detection. It stays 0 until
// StartEncoderStage works it out.
int32_t MdVpssChn = 0;

namespace {

// The stream rows of the stage table, first and last (StartStreams runs these).
const char kFirstStreamRow[] = "system and pools";
// Both names must match names in the stage table, since the rows to run are picked by these
// strings.
const char kLastStreamRow[] = "pump";

// Bit i stands for row i of the stage table, so the third row gives 4. An unknown name gives 0,
// and clearing with ~0 then changes nothing.
uint64_t RowBit(const char *name)
{
    auto rows = PipelineStages();
    for (size_t i = 0; i < rows.size(); i++) {
        if (strcmp(rows[i].name, name) == 0) {
            return uint64_t{1} << i;
        }
    }
    return 0;
}

// Guards MotionHooks, which is set from outside while the handler threads read it.
std::mutex MotionHooksLock;
VpssMotionHooks MotionHooks;
// Frames that at least one encoder accepted, summed over the handler threads.
std::atomic<uint64_t> HandlerFrames{0};
std::atomic<uint64_t> LostFrames{0};  // frames the handlers could not release

// Hands out a copy, so the hooks are called without the lock held and a slow hook can't block
// SetVpssMotionHooks.
VpssMotionHooks CurrentMotionHooks()
{
    std::lock_guard<std::mutex> lock(MotionHooksLock);
    return MotionHooks;
}

// Next multiple of a at or above v: RoundUp(1081, 8) is 1088 / 8 * 8 = 1088, and 1080 stays 1080.
// a must not be 0.
uint64_t RoundUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

bool IsVideo(int32_t payload) { return payload == PAYLOAD_H264 || payload == PAYLOAD_H265; }
bool IsSnap(int32_t payload) { return payload == PAYLOAD_JPEG || payload == PAYLOAD_MJPEG; }

// The width is widened first so that the product is computed in 64 bits.
uint64_t Area(const SIZE_S &s) { return static_cast<uint64_t>(s.u32Width) * s.u32Height; }
bool SameSize(const SIZE_S &a, const SIZE_S &b) { return a.u32Width == b.u32Width && a.u32Height == b.u32Height; }

// One working device with the panel's sensor, linear, pixel format 26.
void FillViConfig(ViConfig *config, int32_t sensorType, int32_t viVpssMode)
{
    // Only slot 0 is filled, and fields not named here keep what the caller had in them. Start and
    // stop both come through here, so they describe the same device to the input layer.
    ViInfo &vi = config->infos[0];
    vi.sensorType = sensorType;
    vi.sensorId = 0;
    vi.busId = 0;
    vi.viDev = 0;
    vi.mipiDev = SAMPLE_COMM_VI_GetMipiDevBySensor(sensorType, 0);
    vi.wdrMode = 0;
    vi.pipes[0] = 0;
    vi.pipes[1] = -1;
    vi.masterPipeMode = viVpssMode;
    vi.multiPipe = 0;
    vi.vcNumConfigured = 0;
    vi.ispBypass = 0;
    vi.viChn = 0;
    vi.chnPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    vi.dynamicRange = 0;
    vi.videoFormat = 0;
    vi.compressMode = 0;
    vi.snap = 0;
    vi.doublePipe = 0;
    config->workingViIds[0] = 0;
    // The count goes with workingViIds above: one working entry, which is slot 0.
    config->workingViCount = 1;
}

}  // namespace

int32_t GetFirstVpssChn() { return gPipeline.firstVpssChn; }

void SetVpssMotionHooks(const VpssMotionHooks &hooks)
{
    std::lock_guard<std::mutex> lock(MotionHooksLock);
    MotionHooks = hooks;
}

uint64_t VpssHandlerFrames() { return HandlerFrames.load(); }

int32_t GetSnapChan() { return gPipeline.snapChannel.load(); }

// ------------------------------------------------------------- planning

void GetPicBufferSize(uint32_t width, uint32_t height, int32_t pixelFormat, int32_t compressMode, uint32_t align,
                      PicBufferSize *out)
{
    // The alignment is brought to a multiple of 8 between 8 and 1024: 0 becomes 8, 20 becomes 24,
    // 5000 becomes 1024. RoundUp divides by it later, so it must not stay 0.
    if (align == 0) {
        align = 8;
    } else if (align > 1024) {
        align = 1024;
    } else {
        align = static_cast<uint32_t>(RoundUp(align, 8));
    }
    // An odd height counts as the next even one: 1079 lines take the room of 1080.
    uint64_t h2 = RoundUp(height, 2);
    uint64_t w = width;
    uint64_t size = 0;
    if (compressMode == 0) {
        // Uncompressed: whole strides times lines, then a factor for the format. 1920x1080 in
        // format 26 with align 8 has stride 1920, luma 2073600 and size 3110400.
        uint64_t stride = RoundUp(w, align);
        uint64_t luma = stride * h2;
        switch (pixelFormat) {
        case 26:
        case 29: size = luma * 3 / 2; break;
        case 25:
        case 28: size = luma * 2; break;
        case 40:
        case 47:
        case 51:
        case 52:
        case 53: size = luma; break;
        default:
            // Formats 31 to 39 take two bytes per stride position, and formats not listed take
            // three.
            size = (pixelFormat >= 31 && pixelFormat <= 39) ? 2 * stride * h2 : luma * 3;
            break;
        }
    } else {
        // Compressed: a is the pixel count divided by 1.45 and b the count divided by 3.6, each
        // rounded up to 8. For 1920x1080 that is a = 1430072 and b = 576000. The format decides
        // how many b parts are added and how many header bytes a line needs.
        uint64_t a = RoundUp(w * h2 * 1000 / 1450, 8);
        uint64_t b = RoundUp(w * h2 * 1000 / 3600, 8);
        uint64_t header;
        uint64_t data;
        if (pixelFormat == 26 || pixelFormat == 29) {
            header = 24 * h2;
            data = a + b;
        } else if (pixelFormat == 25 || pixelFormat == 28) {
            header = 32 * h2;
            data = a + 2 * b;
        } else if (pixelFormat == 40) {
            header = 16 * h2;
            data = a;
        } else {
            header = 16 * h2 + 32 * h2;
            data = a + 4 * b;
        }
        // For 1920x1080 in format 26 the header is 24 * 1080 = 25920, plus 64 makes 25984. Added
        // to the data of 2006072 that gives 2032056 bytes.
        uint64_t hh = RoundUp(header, align) + 64;
        // Pictures wider than 2304 are charged for two headers and 16 more bytes.
        size = width > 2304 ? data + 16 + 2 * hh : data + hh;
    }
    out->size = size;
}

int32_t PlanStreams(StreamEntry *entries, int32_t count, SIZE_S sensor, int32_t sensorCode, StreamPlan *plan)
{
    // Clears the whole plan, so unused sizes, compress flags and the pools' supplement mask are 0
    // below. The entries are changed too: on return they hold the sizes that will really be
    // encoded.
    memset(plan, 0, sizeof *plan);
    SIZE_S largest = {0, 0};
    SIZE_S smallest = {10000, 10000};
    uint64_t largestArea = 0;
    // 10000 x 10000, matching the start value of smallest, so any picture with a smaller area
    // replaces it.
    uint64_t smallestArea = 100000000;
    int32_t largestCode = 0;
    int32_t smallestCode = 0;

    // First pass: sizes from the codes, clamped to the sensor.
    for (int32_t i = 0; i < count; i++) {
        StreamEntry &e = entries[i];
        // The encoder channel number is the position in the table. Later stages rely on this when
        // they use one as the index of the other.
        e.vencChn = i;
        SIZE_S s;
        if (SAMPLE_COMM_SYS_GetPicSize(e.picSize, &s) != 0) {
            VENC_PRT("SAMPLE_COMM_SYS_GetPicSize failed!\n");
            return -1;
        }
        // One dimension too large is enough to replace the whole size, so the picture never
        // exceeds the sensor either way. On a 1920x1080 sensor a 2560x1440 request becomes
        // 1920x1080, and its code becomes the sensor's.
        if (sensor.u32Width < s.u32Width || sensor.u32Height < s.u32Height) {
            s = sensor;
            e.picSize = sensorCode;
        }
        e.width = static_cast<int32_t>(s.u32Width);
        e.height = static_cast<int32_t>(s.u32Height);
        // A strict comparison: among sizes of equal area the first in the table is kept, here and
        // for the smallest.
        if (Area(s) > largestArea) {
            largestArea = Area(s);
            largest = s;
            largestCode = e.picSize;
        }
        if (Area(s) < smallestArea) {
            smallestArea = Area(s);
            smallest = s;
            smallestCode = e.picSize;
        }
    }
    // Distinct sizes are counted after clamping, by width and height: two codes
    // above the sensor are one size.
    int32_t distinct = 0;
    // An entry counts only if no later one has its size, so each size is counted at its last use:
    // 1080p, 720p, 1080p gives 2.
    for (int32_t i = 0; i < count; i++) {
        bool later = false;
        for (int32_t j = i + 1; j < count; j++) {
            if (entries[j].width == entries[i].width && entries[j].height == entries[i].height) {
                later = true;
                break;
            }
        }
        if (!later) {
            distinct++;
        }
    }
    // Up to three sizes get a channel each. From four on only the largest and the smallest are
    // kept, and the second pass moves the others to one of them.
    int32_t vpssCount = distinct < 4 ? distinct : 2;

    // Second pass: the pump's ring order, snapping and the distinct-size list.
    int32_t found = 0;
    for (int32_t i = 0; i < count; i++) {
        StreamEntry &e = entries[i];
        // The limit protects videoPositions, and with it the 16-slot list in StartPumpStage.
        // Snapshot entries are left out because the pump doesn't read them.
        if (IsVideo(e.payload) && plan->videoCount < 16) {
            plan->videoPositions[plan->videoCount++] = i;
        }
        SIZE_S s = {static_cast<uint32_t>(e.width), static_cast<uint32_t>(e.height)};
        // With 1920x1080, 1280x720, 640x480 and 640x360, the 720p stream is 1152000 pixels from
        // the largest and 691200 from the smallest, so it becomes 640x360. A tie goes to the
        // largest. The subtractions can't wrap, as the area lies between the two.
        if (distinct > 3 && !SameSize(s, largest) && !SameSize(s, smallest)) {
            uint64_t a = Area(s);
            uint64_t toLargest = largestArea - a;
            uint64_t toSmallest = a - smallestArea;
            bool toLarge = toLargest <= toSmallest;
            s = toLarge ? largest : smallest;
            e.picSize = toLarge ? largestCode : smallestCode;
            e.width = static_cast<int32_t>(s.u32Width);
            e.height = static_cast<int32_t>(s.u32Height);
        }
        e.vpssIndex = 0;
        // Sizes are listed in the order they are first met. Slots below found are compared;
        // reaching found means the size is new and is appended. After the snapping above there are
        // no more sizes than vpssCount, so every entry gets a slot.
        for (int32_t k = 0; k < vpssCount; k++) {
            if (k < found && SameSize(plan->sizes[k], s)) {
                e.vpssIndex = k;
                break;
            }
            if (k == found) {
                plan->sizes[found++] = s;
                e.vpssIndex = k;
                break;
            }
        }
    }
    plan->vpssCount = vpssCount;
    plan->largest = largest;
    plan->smallest = smallest;
    plan->smallestIndex = 0;
    // StartEncoderStage needs the slot of the smallest size to point motion detection at its
    // channel.
    for (int32_t k = 0; k < vpssCount; k++) {
        if (SameSize(plan->sizes[k], smallest)) {
            plan->smallestIndex = k;
            break;
        }
    }
    // Channel 0 takes the first size unless all sizes fit the two scaled
    // channels 1 and 2 (there is no channel 3).
    bool belowSensor = largest.u32Width < sensor.u32Width && largest.u32Height < sensor.u32Height;
    plan->firstVpssChn = (belowSensor && vpssCount <= 2) ? 1 : 0;
    // compress is indexed by channel number, unlike sizes, which is indexed from 0. Only channel 0
    // is compressed.
    for (int32_t k = plan->firstVpssChn; k < plan->firstVpssChn + vpssCount && k < kVpssMaxChannels; k++) {
        plan->compress[k] = k == 0 ? 1 : 0;
    }

    // Two pools of three blocks: channels firstVpssChn and firstVpssChn + 1.
    plan->pools.poolCount = 2;
    for (uint32_t p = 0; p < 2; p++) {
        int32_t idx = static_cast<int32_t>(p);
        SIZE_S s = idx < vpssCount ? plan->sizes[idx] : SIZE_S{0, 0};
        PicBufferSize b;
        // p is a pool number used as a channel number. That holds in both layouts: starting at 0
        // they are equal, and starting at 1 the flags of channels 0, 1 and 2 are all 0.
        GetPicBufferSize(s.u32Width, s.u32Height, PIXEL_FORMAT_YVU_SEMIPLANAR_420, plan->compress[p], 8, &b);
        // The compressed formula gives 64 bytes even for 0x0, so a pool without a picture size is
        // set to 0 explicitly.
        if (s.u32Width == 0 || s.u32Height == 0) {
            b.size = 0;
        }
        plan->pools.blockSize[p] = b.size;
        plan->pools.blockCount[p] = 3;
    }
    return 0;
}

// ----------------------------------------------------------- small helpers

int32_t GetSensorResolution(int32_t sensorType, SIZE_S *size)
{
    // The size code is needed by the call but of no use to the caller, so it is dropped.
    int32_t code = 0;
    return SAMPLE_VENC_ModifyResolution(sensorType, &code, size);
}

int32_t GetFullLinesStdFromSensorType(int32_t sensorType)
{
    // Type 21 and unlisted types such as 2 or 15 print a message and return 0, so a caller must
    // check for 0 before using the result.
    switch (sensorType) {
    case 0: case 1: case 4: case 5: case 6: case 7: case 14: case 16: return 1125;
    case 8: case 9: return 1875;
    case 10: case 11: return 1375;
    case 12: case 13: return 1600;
    case 17: return 1350;
    case 18: case 19: return 1108;
    case 21:
        printf("Error: sensor type %d resolution out of limits, not support ring!\n", sensorType);
        return 0;
    default: printf("Error: Not support this sensor now! ==> %d\n", sensorType); return 0;
    }
}

int32_t SAMPLE_VENC_SetColor2Grey(VENC_CHN chn, bool on)
{
    // The current parameters are read first because the set call takes the whole structure;
    // changing one flag in a blank one would overwrite the rest.
    VENC_CHN_PARAM_S param;
    int32_t ret = HI_MPI_VENC_GetChnParam(chn, &param);
    if (ret != HI_SUCCESS) {
        LOGI("SAMPLE_VENC_SetColor2Grey(HI_MPI_VENC_GetChnParam) failed with %#x!\n", ret);
        return ret;
    }
    HI_BOOL want = on ? HI_TRUE : HI_FALSE;
    // Nothing is written when the channel is already in the wanted mode.
    if (param.bColor2Grey == want) {
        return 0;
    }
    param.bColor2Grey = want;
    ret = HI_MPI_VENC_SetChnParam(chn, &param);
    if (ret != HI_SUCCESS) {
        LOGI("SAMPLE_VENC_SetColor2Grey(HI_MPI_VENC_SetChnParam) failed with %#x!\n", ret);
        return ret;
    }
    return 0;
}

int32_t SetVpssGrpNr(VPSS_GRP grp)
{
    // Being static, this buffer is shared by all calls, so two calls must not overlap.
    static VPSS_GRP_NRX_PARAM_S param;  // 658 words per level: not on the stack
    memset(&param, 0, sizeof param);
    // Set before the read, because the V3 member is the one changed below.
    param.enNRVer = VPSS_NR_V3;
    int32_t ret = HI_MPI_VPSS_GetGrpNRXParam(grp, &param);
    if (ret != HI_SUCCESS) {
        LOGI("HI_MPI_VPSS_GetGrpNRXParam error: %s", GetMppErrorText(ret));
        return ret;
    }
    // Only the mode is switched to manual; the levels go back as they were read.
    param.stNRXParam_V3.enOptMode = OPERATION_MODE_MANUAL;
    ret = HI_MPI_VPSS_SetGrpNRXParam(grp, &param);
    if (ret != HI_SUCCESS) {
        LOGI("HI_MPI_VPSS_SetGrpNRXParam error: %s", GetMppErrorText(ret));
        return ret;
    }
    return 0;
}

int32_t SAMPLE_VENC_SYS_Init(const VbPoolPlan *plan)
{
    // Checked before the loop, which writes one astCommPool slot per pool.
    if (plan->poolCount > VB_MAX_COMM_POOLS) {
        VENC_PRT("SAMPLE_VENC_SYS_Init validNum(%d) too large than VB_MAX_COMM_POOLS(%d)!\n", plan->poolCount,
                 VB_MAX_COMM_POOLS);
        return -1;
    }
    VB_CONFIG_S config = {};
    config.u32MaxPoolCnt = plan->poolCount;
    for (uint32_t i = 0; i < plan->poolCount; i++) {
        config.astCommPool[i].u64BlkSize = plan->blockSize[i];
        config.astCommPool[i].u32BlkCnt = plan->blockCount[i];
    }
    // A plan from PlanStreams has mask 0 and takes the plain path; the other is for callers that
    // set the mask themselves.
    if (plan->supplementMask == 0) {
        return SAMPLE_COMM_SYS_Init(&config);
    }
    return SAMPLE_COMM_SYS_InitWithVbSupplement(&config, plan->supplementMask);
}

int32_t SAMPLE_VENC_VI_Init(ViConfig *config, int32_t viVpssMode)
{
    // The sensor type must already be in infos[0]. It is read from there and written back with the
    // fixed settings around it.
    FillViConfig(config, config->infos[0].sensorType, viVpssMode);
    int32_t ret = SAMPLE_COMM_VI_SetParam(config);
    if (ret != HI_SUCCESS) {
        VENC_PRT("SAMPLE_COMM_VI_SetParam failed with %d!\n", ret);
        return ret;
    }
    // 30 stands if the lookup below leaves the value alone, since its result isn't checked.
    uint32_t fps = 30;
    SAMPLE_COMM_VI_GetFrameRateBySensor(config->infos[0].sensorType, &fps);
    ISP_CTRL_PARAM_S ctrl;
    ret = HI_MPI_ISP_GetCtrlParam(0, &ctrl);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_ISP_GetCtrlParam failed with %d!\n", ret);
        return ret;
    }
    // One step per 30 frames a second, at least 1: 60 fps gives 2, while 25 fps gives 0 in whole
    // numbers and is raised to 1. It is set before the input starts.
    ctrl.u32StatIntvl = fps / 30 > 0 ? fps / 30 : 1;
    ret = HI_MPI_ISP_SetCtrlParam(0, &ctrl);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_ISP_SetCtrlParam failed with %d!\n", ret);
        return ret;
    }
    ret = SAMPLE_COMM_VI_StartVi(config);
    if (ret != HI_SUCCESS) {
        // The steps above just return on failure; this one also shuts the system layer down first.
        SAMPLE_COMM_SYS_Exit();
        VENC_PRT("SAMPLE_COMM_VI_StartVi failed with %d!\n", ret);
        return ret;
    }
    return 0;
}

// Returns a zeroed record, or null when memory runs out. The count is held to 0..16 (20 becomes
// 16, -3 becomes 0), the number of send slots the handler thread has. The caller fills vencChns
// and frees the record with FreeVpssHandlerArg.
VpssHandlerArg *NewVpssHandlerArg(int32_t vpssChn, int32_t count)
{
    auto *arg = static_cast<VpssHandlerArg *>(calloc(1, sizeof(VpssHandlerArg)));
    if (arg != nullptr) {
        arg->vpssChn = vpssChn;
        arg->count = count < 0 ? 0 : (count > 16 ? 16 : count);
    }
    return arg;
}

void FreeVpssHandlerArg(VpssHandlerArg *arg) { free(arg); }

// ------------------------------------------------------------ handlers

void *VpssHandlerThread(void *argp)
{
    // The record is borrowed: StopHandlersStage frees it after joining this thread, so it stays
    // valid for the whole loop.
    auto *arg = static_cast<VpssHandlerArg *>(argp);
    const int32_t chn = arg->vpssChn;
    // A failing channel fails on every frame: each line once, then a count a minute.
    RepeatedLine grabLine;
    RepeatedLine releaseLine;
    // One per position in vencChns, so that one failing encoder doesn't hide the messages of
    // another.
    RepeatedLine sendLines[16];
    // Filled by Due with the number of failures held back since the last message.
    uint64_t held = 0;
    // Grab and send wait at most 200 ms per call, so a cleared flag is noticed soon even when no
    // frames come.
    while (VpssHandlersRunning.load() != 0) {
        VIDEO_FRAME_INFO_S frame;
        // Taken before the grab so that a failure at once can be told from a timeout.
        auto started = std::chrono::steady_clock::now();
        int32_t ret = HI_MPI_VPSS_GetChnFrame(0, chn, &frame, 200);
        if (ret != HI_SUCCESS) {
            if (grabLine.Due(&held)) {
                LOGW("HI_MPI_VPSS_GetChnFrame for VPSS chan %d failed with error: %#X!", chn, ret);
                if (held > 0) {
                    LOGW("HI_MPI_VPSS_GetChnFrame for VPSS chan %d: %llu more failures in the last minute", chn,
                         static_cast<unsigned long long>(held));
                }
            }
            // A channel that fails at once (not running, not enabled) must not spin.
            if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(20)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        grabLine.Clear();
        // Fetched for every frame, so newly set hooks take effect from the next one. They run
        // while the frame is still held, as it must not be touched after the release.
        VpssMotionHooks md = CurrentMotionHooks();
        if (md.process != nullptr && md.enabled != nullptr && md.enabled()) {
            md.process(&frame, chn);
        }
        bool fed = false;
        for (int32_t i = 0; i < arg->count; i++) {
            int32_t venc = arg->vencChns[i];
            // The snapshot encoder gets its pictures through its binding, so sending here too
            // would feed it twice.
            if (venc == gPipeline.snapChannel.load()) {
                continue;
            }
            ret = HI_MPI_VENC_SendFrame(venc, &frame, 200);
            if (ret != HI_SUCCESS) {
                if (sendLines[i].Due(&held)) {
                    LOGW("HI_MPI_VENC_SendFrame to VENC chan %d from VPSS chan %d error: %#x", venc, chn, ret);
                    if (held > 0) {
                        LOGW("HI_MPI_VENC_SendFrame to VENC chan %d: %llu more failures in the last minute", venc,
                             static_cast<unsigned long long>(held));
                    }
                }
            } else {
                sendLines[i].Clear();
                fed = true;
            }
        }
        // Counted once per frame, not per encoder: two successful sends add 1, none adds 0.
        if (fed) {
            HandlerFrames.fetch_add(1);
        }
        // A frame not given back is a block lost from the pool: try again
        // before giving it up (six lost blocks starve both streams).
        ret = HI_MPI_VPSS_ReleaseChnFrame(0, chn, &frame);
        // With the first call that makes four tries, with 15 ms of waiting at most.
        for (int attempt = 0; ret != HI_SUCCESS && attempt < 3; attempt++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ret = HI_MPI_VPSS_ReleaseChnFrame(0, chn, &frame);
        }
        if (ret != HI_SUCCESS) {
            // fetch_add returns the old value, so the 1 makes the logged number include this
            // frame.
            uint64_t lost = LostFrames.fetch_add(1) + 1;
            if (releaseLine.Due(&held)) {
                LOGW("HI_MPI_VPSS_ReleaseChnFrame for VPSS chan %d failed with error: %#x", chn, ret);
                LOGE("VPSS chan %d: a frame could not be released, %llu lost so far", chn,
                     static_cast<unsigned long long>(lost));
            }
        } else {
            releaseLine.Clear();
        }
    }
    return nullptr;
}

uint64_t VpssLostFrames() { return LostFrames.load(); }

void StopVpssHandlers(int32_t count)
{
    (void)count;  // the record knows which handlers run
    // The threads are joined first, then the row's bit is cleared, so the record no longer lists
    // the handlers as started.
    StopHandlersStage(gPipeline);
    gPipeline.startedRows &= ~RowBit("handlers");
}

// ---------------------------------------------------------------- set-up
// StartStreams is the composition of the stream rows of the stage table
// (pipeline.cpp): system and pools .. pump. Each row below fills gPipeline.

bool StartSystemStage(Pipeline &p)
{
    // Leftovers of an earlier run are cleared first; later stages decide from these fields what to
    // start, feed and stop.
    p.vpssInUse = 0;
    p.chainBroken = false;
    p.snapChannel.store(-1);
    for (bool &b : p.vencStarted) b = false;

    // 1. Sensor.
    ViConfig &config = p.vi;
    config = ViConfig{};
    SAMPLE_COMM_VI_GetSensorInfo(&config);
    p.sensorType = config.infos[0].sensorType;
    // Without a sensor there is no size to plan for, so the start ends before any hardware is set
    // up.
    if (p.sensorType == kSampleSensorUnset) {
        VENC_PRT("Not set SENSOR%d_TYPE !\n", 0);
        return false;
    }
    config.infos[0].chnPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    config.infos[0].dynamicRange = 0;
    config.infos[0].videoFormat = 0;
    config.infos[0].compressMode = 0;
    p.sensorCode = 0;
    if (SAMPLE_COMM_VI_GetSizeBySensor(p.sensorType, &p.sensorCode) != 0) {
        VENC_PRT("SAMPLE_COMM_VI_GetSizeBySensor failed!\n");
        return false;
    }
    if (SAMPLE_COMM_SYS_GetPicSize(p.sensorCode, &p.sensor) != 0) {
        VENC_PRT("SAMPLE_COMM_SYS_GetPicSize failed!\n");
        return false;
    }
    LOGI(" ***** Sensor supported size is: %dx%d *****\n", p.sensor.u32Width, p.sensor.u32Height);

    // 2.-6. The plan.
    if (PlanStreams(p.entries, p.count, p.sensor, p.sensorCode, &p.plan) != 0) {
        return false;
    }
    p.firstVpssChn = p.plan.firstVpssChn;
    LOGD("Start VPSS channel = %d", p.firstVpssChn);
    for (uint32_t i = 0; i < p.plan.pools.poolCount; i++) {
        LOGI("SAMPLE_VENC_GetCommVbAttr: step %u: allocated %u blocks each size %llu", i,
             p.plan.pools.blockCount[i], static_cast<unsigned long long>(p.plan.pools.blockSize[i]));
    }
    int32_t ret = SAMPLE_VENC_SYS_Init(&p.plan.pools);
    if (ret != HI_SUCCESS) {
        VENC_PRT("Init SYS err for %#x!\n", ret);
        return false;
    }
    return true;
}

void StopSystemStage(Pipeline &p)
{
    SAMPLE_COMM_SYS_Exit();
    p.snapChannel.store(-1);
}

bool StartInputStage(Pipeline &p)
{
    // 7.
    int32_t ret = SAMPLE_VENC_VI_Init(&p.vi, VI_ONLINE_VPSS_ONLINE);
    if (ret != HI_SUCCESS) {
        VENC_PRT("Init VI err for %#x!\n", ret);
        return false;
    }
    return true;
}

void StopInputStage(Pipeline &p)
{
    // The description is built again from the sensor information rather than taken from p.vi. When
    // no sensor is set, nothing is stopped.
    ViConfig config = {};
    SAMPLE_COMM_VI_GetSensorInfo(&config);
    if (config.infos[0].sensorType == kSampleSensorUnset) {
        VENC_PRT("Not set SENSOR_TYPE !\n");
        return;
    }
    FillViConfig(&config, config.infos[0].sensorType, VI_ONLINE_VPSS_ONLINE);
    SAMPLE_COMM_VI_StopVi(&config);
    (void)p;
}

bool StartProcessingStage(Pipeline &p)
{
    // 8.
    p.mirror = StoreGetBool("MirrorImage");
    p.flip = StoreGetBool("FlipImage");

    const int32_t vpssCount = p.plan.vpssCount;
    // First channel 1 with two sizes gives 1 + 2 - 1 = 2. The cut below keeps the number within
    // the hardware's channels.
    int32_t lastChn = p.firstVpssChn + vpssCount - 1;
    if (lastChn > kVpssMaxChannels - 1) {
        lastChn = kVpssMaxChannels - 1;
    }
    // 9.-11. Processing group 0 and its channels.
    uint32_t sensorFps = 30;
    SAMPLE_COMM_VI_GetFrameRateBySensor(p.sensorType, &sensorFps);
    VPSS_GRP_ATTR_S grpAttr = {};
    grpAttr.u32MaxW = p.sensor.u32Width;
    grpAttr.u32MaxH = p.sensor.u32Height;
    grpAttr.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    grpAttr.enDynamicRange = DYNAMIC_RANGE_SDR8;
    grpAttr.stFrameRate.s32SrcFrameRate = static_cast<HI_S32>(sensorFps);
    grpAttr.stFrameRate.s32DstFrameRate = static_cast<HI_S32>(sensorFps);
    // Noise reduction is off when the group is created and is turned on after the input is bound,
    // at the end of this stage.
    grpAttr.bNrEn = HI_FALSE;
    grpAttr.stNrAttr.enNrType = VPSS_NR_TYPE_VIDEO;
    grpAttr.stNrAttr.enCompressMode = static_cast<COMPRESS_MODE_E>(4);
    grpAttr.stNrAttr.enNrMotionMode = NR_MOTION_MODE_NORMAL;
    LOGI("SAMPLE_VENC_VPSS_CreateGrp %d: w=%u, h=%u", 0, grpAttr.u32MaxW, grpAttr.u32MaxH);
    int32_t ret = HI_MPI_VPSS_CreateGrp(0, &grpAttr);
    int32_t vpssErr = HI_SUCCESS;
    // Moved on after each success, so the undo below touches just what was enabled: if channel 1
    // fails after channel 0, it is 1 and channel 0 alone is disabled.
    int32_t enabledUpTo = p.firstVpssChn;  // channels firstVpssChn..enabledUpTo-1 are enabled
    bool groupCreated = ret == HI_SUCCESS;
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_VPSS_CreateGrp(grp:%d) failed with %#x!\n", 0, ret);
        vpssErr = ret;
    }
    for (int32_t k = p.firstVpssChn; vpssErr == HI_SUCCESS && k <= lastChn; k++) {
        // With first channel 1, channel 2 takes sizes[1] but compress[2].
        const SIZE_S &s = p.plan.sizes[k - p.firstVpssChn];
        LOGD("SAMPLE_VENC_VPSS_ChnEnable:\n * VPSS grp=%d\n * VPSS chn=%d\n * wrapEn=%d\n * VPSS chn pic size=%dx%d\n"
             " * Compr mode=%d\n",
             0, k, 0, s.u32Width, s.u32Height, p.plan.compress[k]);
        VPSS_CHN_ATTR_S chn = {};
        chn.enChnMode = VPSS_CHN_MODE_USER;
        chn.u32Width = s.u32Width;
        chn.u32Height = s.u32Height;
        chn.enVideoFormat = static_cast<VIDEO_FORMAT_E>(0);
        chn.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
        chn.enDynamicRange = DYNAMIC_RANGE_SDR8;
        chn.enCompressMode = static_cast<COMPRESS_MODE_E>(p.plan.compress[k]);
        // 2560x1440 has 3686400 pixels and stays at 25 of 25 frames; 2592x1944 has 5038848 and is
        // cut to 20 of every 30.
        bool big = Area(s) > 4085760;
        chn.stFrameRate.s32SrcFrameRate = big ? 30 : 25;
        chn.stFrameRate.s32DstFrameRate = big ? 20 : 25;
        chn.bMirror = p.mirror ? HI_TRUE : HI_FALSE;
        chn.bFlip = p.flip ? HI_TRUE : HI_FALSE;
        // The handler thread fetches frames from this channel itself, which needs a depth above 0.
        chn.u32Depth = 1;
        chn.stAspectRatio.enMode = static_cast<ASPECT_RATIO_E>(0);
        LOGD("VPSS chan [%d] attributes:\n * PicSize %dx%d\n * Compr mode %d\n * DR %d\n * PixFmt %d\n"
             " * Framerates %d/%d\n",
             k, chn.u32Width, chn.u32Height, chn.enCompressMode, chn.enDynamicRange, chn.enPixelFormat,
             chn.stFrameRate.s32SrcFrameRate, chn.stFrameRate.s32DstFrameRate);
        ret = HI_MPI_VPSS_SetChnAttr(0, k, &chn);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_VPSS_SetChnAttr chan %d failed with %#x\n", k, ret);
            vpssErr = ret;
            break;
        }
        ret = HI_MPI_VPSS_EnableChn(0, k);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_VPSS_EnableChn (%d) failed with %#x\n", k, ret);
            vpssErr = ret;
            break;
        }
        enabledUpTo = k + 1;
    }
    if (vpssErr == HI_SUCCESS) {
        ret = HI_MPI_VPSS_StartGrp(0);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_VPSS_StartGrp(grp:%d) failed with %#x!\n", 0, ret);
            vpssErr = ret;
        }
    }
    // Undone in reverse: channels first, then the group, and the group only if it was created.
    // False is returned with nothing of this stage left behind.
    if (vpssErr != HI_SUCCESS) {
        for (int32_t k = p.firstVpssChn; k < enabledUpTo; k++) {
            int32_t r = HI_MPI_VPSS_DisableChn(0, k);
            if (r != HI_SUCCESS) {
                VENC_PRT("failed with %#x!\n", r);
            }
        }
        if (groupCreated) {
            int32_t r = HI_MPI_VPSS_DestroyGrp(0);
            if (r != HI_SUCCESS) {
                VENC_PRT("failed with %#x!\n", r);
            }
        }
        VENC_PRT("Init VPSS err for %#x!\n", vpssErr);
        return false;
    }
    // Recorded only once the group runs. vpssInUse tells the stop stage what to disable, and
    // result is what StartStreams returns, even if a later link fails.
    p.vpssInUse = vpssCount;
    p.result = vpssCount;

    // 12. From here on the program goes on with what runs.
    ret = SAMPLE_COMM_VI_Bind_VPSS(0, 0, 0);
    if (ret != HI_SUCCESS) {
        VENC_PRT("VI Bind VPSS err for %#x!\n", ret);
        // True is returned on purpose: the group exists and must be torn down later, while the
        // flag keeps the encoder, ring, handler and pump stages from starting.
        p.chainBroken = true;
        return true;
    }
    VPSS_GRP_ATTR_S readBack;
    if (HI_MPI_VPSS_GetGrpAttr(0, &readBack) == HI_SUCCESS) {
        // The attributes are read back so that only this switch changes. A failure is logged and
        // the streams go on without it.
        readBack.bNrEn = HI_TRUE;
        ret = HI_MPI_VPSS_SetGrpAttr(0, &readBack);
        if (ret != HI_SUCCESS) {
            LOGE("HI_MPI_VPSS_SetGrpAttr return %#x", ret);
        }
    }
    return true;
}

void StopProcessingStage(Pipeline &p)
{
    // The input is cut off before the channels it feeds are stopped.
    SAMPLE_COMM_VI_UnBind_VPSS(0, 0, 0);
    // Only the channels in use: disabling one that was never enabled would
    // stop the helper before it destroys the group.
    int32_t enable[3] = {0, 0, 0};
    // enable is indexed by channel number: first channel 1 with two in use gives {0, 1, 1}.
    for (int32_t k = p.firstVpssChn; k < p.firstVpssChn + p.vpssInUse && k < kVpssMaxChannels; k++) {
        enable[k] = 1;
    }
    if (p.vpssInUse > 0) {
        SAMPLE_COMM_VPSS_Stop(0, enable);
    }
    // A second call then finds nothing to stop.
    p.vpssInUse = 0;
}

bool StartEncoderStage(Pipeline &p)
{
    if (p.chainBroken) {
        return true;
    }
    StreamEntry *entries = p.entries;
    const int32_t count = p.count;
    VENC_GOP_ATTR_S gop;
    int32_t ret = SAMPLE_COMM_VENC_GetGopAttr(VENC_GOPMODE_NORMALP, &gop);
    if (ret != HI_SUCCESS) {
        VENC_PRT("Venc Get GopAttr for %#x!\n", ret);
        p.chainBroken = true;
        return true;
    }
    // JPEG is preferred; MJPEG is tried only when there is no JPEG stream.
    int32_t snap = GetVencChnByPayload(PAYLOAD_JPEG);
    if (snap < 0) {
        snap = GetVencChnByPayload(PAYLOAD_MJPEG);
    }
    // The table the stream lookups read may not be this one (tests): look here too.
    if (snap < 0 || snap >= count || !IsSnap(entries[snap].payload)) {
        snap = -1;
        for (int32_t want : {PAYLOAD_JPEG, PAYLOAD_MJPEG}) {
            for (int32_t i = 0; i < count && snap < 0; i++) {
                if (entries[i].payload == want) {
                    snap = entries[i].vencChn;
                }
            }
        }
    }
    // Stored before any handler thread runs, as those threads compare every target with it.
    p.snapChannel.store(snap);
    // StartProcessingStage has already started the group; a failure here is logged and the set-up
    // goes on.
    ret = HI_MPI_VPSS_StartGrp(0);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_VPSS_StartGrp(0) failed with %#x!\n", ret);
    }
    SetVpssGrpNr(0);

    for (int32_t i = 0; i < count; i++) {
        StreamEntry &e = entries[i];
        if (IsVideo(e.payload)) {
            ret = SAMPLE_COMM_VENC_Start(e.vencChn, e.payload, e.picSize, SAMPLE_RC_AVBR, 1, true, &gop);
            if (ret != HI_SUCCESS) {
                VENC_PRT("Venc Start failed for %#x!\n", ret);
            } else if (i < 16) {
                // This flag, not the entry's state, tells the handler and pump stages whether the
                // encoder exists. One encoder failing doesn't stop the others.
                p.vencStarted[i] = true;
            }
        } else if (IsSnap(e.payload)) {
            SIZE_S s = {static_cast<uint32_t>(e.width), static_cast<uint32_t>(e.height)};
            ret = SAMPLE_COMM_VENC_SnapStart(e.vencChn, &s, false);
            if (ret != HI_SUCCESS) {
                VENC_PRT("SAMPLE_COMM_VENC_SnapStart(1) failed for %#x!\n", ret);
            }
            // The slot is counted from the first channel: first channel 1 and vpssIndex 1 bind to
            // channel 2.
            ret = SAMPLE_COMM_VPSS_Bind_VENC(0, p.firstVpssChn + e.vpssIndex, e.vencChn);
            if (ret != HI_SUCCESS) {
                LOGE("StartStreams: bind %d VENC chn to %d VPSS chn failed with error: %#x!", e.vencChn,
                     p.firstVpssChn + e.vpssIndex, ret);
            }
        }
        // Set whether or not the start succeeded, so StopEncoderStage goes over every entry that
        // was tried.
        e.state = STREAM_STATE_CREATED;
    }

    // The same channel and size are given to the motion code, so the frames it is handed fit what
    // init was told.
    MdVpssChn = p.firstVpssChn + p.plan.smallestIndex;
    if (p.motionDetection) {
        VpssMotionHooks md = CurrentMotionHooks();
        if (md.init != nullptr) {
            md.init(p.plan.smallest.u32Width, p.plan.smallest.u32Height);
        }
    }
    return true;
}

void StopEncoderStage(Pipeline &p)
{
    // All snapshot bindings are removed before any encoder is stopped, so no channel feeds an
    // encoder that is going away. Entries with state 0 were never set up and are skipped.
    for (int32_t i = 0; p.entries != nullptr && i < p.count; i++) {
        const StreamEntry &e = p.entries[i];
        if (IsSnap(e.payload) && e.state > 0) {
            SAMPLE_COMM_VPSS_UnBind_VENC(0, p.firstVpssChn + e.vpssIndex, e.vencChn);
        }
    }
    for (int32_t i = 0; p.entries != nullptr && i < p.count; i++) {
        if (p.entries[i].state > 0) {
            SAMPLE_COMM_VENC_Stop(p.entries[i].vencChn);
            p.entries[i].state = STREAM_STATE_NONE;
        }
    }
    // No snapshot channel is left, so GetSnapChan returns -1 from here on.
    p.snapChannel.store(-1);
}

bool StartRingsStage(Pipeline &p)
{
    if (!p.chainBroken) {
        FrameRingInit(p.entries, p.count);
    }
    return true;
}

void StopRingsStage(Pipeline &p)
{
    // The senders and the pump that used the rings have stopped before this.
    (void)p;
}

bool StartHandlersStage(Pipeline &p)
{
    if (p.chainBroken) {
        return true;
    }
    StreamEntry *entries = p.entries;
    const int32_t count = p.count;
    // Must be set before the first thread is created; a thread that saw 0 would end at once.
    VpssHandlersRunning.store(1);
    // JPEG channels are fed by their binding, not by the handler; a video
    // channel that did not start (H.265 where the encoder refuses it) does not
    // exist, and feeding it would fail on every frame.
    auto fed = [&p, entries](int32_t i, int32_t l) {
        return entries[i].vpssIndex == l && IsVideo(entries[i].payload) && i < 16 && p.vencStarted[i];
    };
    for (int32_t i = 0; i < count; i++) {
        if (IsVideo(entries[i].payload) && (i >= 16 || !p.vencStarted[i])) {
            LOGI("VPSS chan %d: VENC chan %d did not start, its frames are not sent",
                 p.firstVpssChn + entries[i].vpssIndex, entries[i].vencChn);
        }
    }
    // A channel without video encoders still gets a thread. Its frames are taken and released, and
    // motion detection sees them.
    for (int32_t l = 0; l < p.plan.vpssCount && p.firstVpssChn + l < kVpssMaxChannels; l++) {
        int32_t n = 0;
        for (int32_t i = 0; i < count; i++) {
            if (fed(i, l)) {
                n++;
            }
        }
        // The count is found first because the record needs it; the same test then fills the list,
        // so both passes agree.
        VpssHandlerArg *arg = NewVpssHandlerArg(p.firstVpssChn + l, n);
        if (arg == nullptr) {
            continue;
        }
        int32_t at = 0;
        for (int32_t i = 0; i < count && at < arg->count; i++) {
            if (fed(i, l)) {
                arg->vencChns[at++] = entries[i].vencChn;
            }
        }
        try {
            // The record is stored only once the thread exists, which keeps handlers and
            // handlerArgs in step. If creation throws, nobody else holds the record and it is
            // freed here; the other channels still get their threads.
            p.handlers[l] = std::thread(VpssHandlerThread, arg);
            p.handlerArgs[l] = arg;
        } catch (const std::system_error &) {
            FreeVpssHandlerArg(arg);
        }
    }
    return true;
}

void StopHandlersStage(Pipeline &p)
{
    // Cleared before joining, otherwise the loops would not end and join would wait for ever.
    VpssHandlersRunning.store(0);
    for (int32_t i = 0; i < kVpssMaxChannels; i++) {
        // Only threads that exist are joined: a late set-up failure starts none.
        if (!p.handlers[i].joinable()) {
            continue;
        }
        p.handlers[i].join();
        FreeVpssHandlerArg(p.handlerArgs[i]);  // the thread that used it has ended
        p.handlerArgs[i] = nullptr;
        LOGD("Stop VPSS handler %d thread chn return %d", i, 0);
    }
}

bool StartPumpStage(Pipeline &p)
{
    if (p.chainBroken) {
        return true;
    }
    // The pump's list keeps the ring order; a channel that did not start is a
    // hole (-1) rather than a reason to stop every stream.
    int32_t pumpChannels[16];
    for (int32_t k = 0; k < p.plan.videoCount; k++) {
        int32_t pos = p.plan.videoPositions[k];
        pumpChannels[k] = p.vencStarted[pos] ? p.entries[pos].vencChn : -1;
    }
    int32_t ret = SAMPLE_COMM_VENC_StartGetStreamRing(pumpChannels, p.plan.videoCount);
    // A failure is only logged: the entries stay in the created state and the stage still counts
    // as started.
    if (ret != HI_SUCCESS) {
        VENC_PRT("Start Venc failed!\n");
    } else {
        for (int32_t k = 0; k < p.plan.videoCount; k++) {
            p.entries[p.plan.videoPositions[k]].state = STREAM_STATE_STREAMING;
        }
    }
    return true;
}

void StopPumpStage(Pipeline &p)
{
    (void)p;
    // The handlers are told to stop as well, so they quit feeding encoders whose output is no
    // longer read. StopHandlersStage does the joining.
    VpssHandlersRunning.store(0);
    SAMPLE_COMM_VENC_StopQpmapSendFrame();
    SAMPLE_COMM_VENC_StopGetStreamRing();
}

int32_t StartStreams(StreamEntry *entries, int32_t count, bool noiseReduction, bool motionDetection)
{
    Pipeline &p = gPipeline;
    // The stages read these fields, so they are set before the first row runs. The table is kept
    // by pointer, not copied: the caller must keep it alive until SAMPLE_VENC_Teardown has run.
    p.entries = entries;
    p.count = count;
    p.noiseReduction = noiseReduction;  // accepted, not used
    p.motionDetection = motionDetection;
    p.result = 0;
    // 0 means a stage failed. Otherwise the number of processing channels is returned, also when a
    // link after them broke.
    if (!StartPipelineRows(p, PipelineStages(), kFirstStreamRow, kLastStreamRow)) {
        return 0;
    }
    return p.result;
}

// -------------------------------------------------------------- tear-down

void SAMPLE_VENC_Teardown()
{
    StopPipelineRows(gPipeline, PipelineStages(), kFirstStreamRow, kLastStreamRow);
    // Dropped only after the rows have stopped, because StopEncoderStage still walks the table.
    gPipeline.entries = nullptr;
    gPipeline.count = 0;
}

void SAMPLE_VENC_HandleSig(int signo)
{
    // Other signals skip the tear-down, but the process ends with status 0 in any case.
    if (signo == SIGINT || signo == SIGTERM) {
        SAMPLE_VENC_Teardown();
        LOGW("SAMPLE_VENC_HandleSig: all processes successfully finished!");
    }
    fflush(stdout);
    fflush(stderr);
    exit(0);
}

// ------------------------------------------------- uncalled sample facilities

void SAMPLE_VENC_AbortSig(int signo)
{
    if (signo == SIGINT || signo == SIGTERM) {
        // Shuts down just the system layer, without going through the stages as
        // SAMPLE_VENC_HandleSig does.
        SAMPLE_COMM_SYS_Exit();
        printf("\033[0;31mprogram exit abnormally!\033[0;39m\n");
    }
    fflush(stdout);
    exit(0);
}

namespace {

// Reads lines until one holds a valid choice; the last valid character before
// the newline wins. -1 at the end of the input.
int32_t Choose(FILE *in, const char *prompt, const char *invalidFmt, int32_t (*map)(int c))
{
    // "vx" returns the value of x, and "c?" complains about the ? but still returns c. An empty
    // line asks again.
    for (;;) {
        printf("%s\n", prompt);
        int32_t chosen = -1;
        // An int, so that EOF stays distinct from every character.
        int c;
        while ((c = fgetc(in)) != EOF && c != '\n') {
            int32_t v = map(c);
            if (v >= 0) {
                chosen = v;
            } else {
                printf(invalidFmt, c);
            }
        }
        // Tested before the end of input, so a valid last line without a newline still counts.
        if (chosen >= 0) {
            return chosen;
        }
        if (c == EOF) {
            return -1;
        }
    }
}

}  // namespace

int32_t SAMPLE_VENC_GetGopMode(FILE *in, int32_t *mode)
{
    int32_t v = Choose(in, "please input choose gop mode!\n\t 0) NORMALP.\n\t 1) DUALP.\n\t 2) SMARTP.",
                       "input rcmode: %c, is invaild!\n", [](int c) -> int32_t {
                           return c >= '0' && c <= '2' ? c - '0' : -1;
                       });
    // At the end of the input *mode keeps its old value.
    if (v < 0) return -1;
    *mode = v;
    return 0;
}

int32_t SAMPLE_VENC_GetRcMode(FILE *in, int32_t *mode)
{
    int32_t v = Choose(in, "please input choose rc mode!\n\t c) cbr.\n\t v) vbr.\n\t x) cvbr.\n\t a) avbr.\n\t f) fixQp\n"
                           "\t q) qvbr.",
                       "input rcmode: %c, is invaild!\n", [](int c) -> int32_t {
                           // The values skip 4: f gives 5 and q gives 6.
                           switch (c) {
                           case 'c': return 0;
                           case 'v': return 1;
                           case 'x': return 2;
                           case 'a': return 3;
                           case 'f': return 5;
                           case 'q': return 6;
                           default: return -1;
                           }
                       });
    if (v < 0) return -1;
    *mode = v;
    return 0;
}

int32_t SAMPLE_VENC_GetIntraRefreshMode(FILE *in, int32_t *mode)
{
    int32_t v = Choose(in, "please input choose IntraRefresh mode!\n\t r) ROW.\n\t c) COLUMN.",
                       "input IntraRefresh Mode: %c, is invaild!\n", [](int c) -> int32_t {
                           return c == 'r' ? 0 : (c == 'c' ? 1 : -1);
                       });
    if (v < 0) return -1;
    *mode = v;
    return 0;
}

int32_t SAMPLE_VENC_CheckSensor(int32_t sensorType, SIZE_S size)
{
    SIZE_S sensor;
    if (GetSensorResolution(sensorType, &sensor) != 0) {
        return -1;
    }
    // Either dimension is enough to refuse: a 1280x1440 picture fails on a 1920x1080 sensor
    // because of its height. An equal size passes.
    if (sensor.u32Width < size.u32Width || sensor.u32Height < size.u32Height) {
        VENC_PRT("Sensor size is (%d,%d), but encode chnl is (%d,%d) !\n", sensor.u32Width, sensor.u32Height,
                 size.u32Width, size.u32Height);
        return -1;
    }
    return 0;
}

int32_t SAMPLE_VENC_ModifyResolution(int32_t sensorType, int32_t *picSize, SIZE_S *size)
{
    // *picSize is purely an output and is written only after both lookups succeed, so it keeps its
    // value on failure. It is not read, so the result depends on the sensor alone.
    int32_t code = 0;
    if (SAMPLE_COMM_VI_GetSizeBySensor(sensorType, &code) != 0) {
        VENC_PRT("SAMPLE_COMM_VI_GetSizeBySensor failed!\n");
        return -1;
    }
    if (SAMPLE_COMM_SYS_GetPicSize(code, size) != 0) {
        VENC_PRT("SAMPLE_COMM_SYS_GetPicSize failed!\n");
        return -1;
    }
    *picSize = code;
    return 0;
}

int32_t SetExposureAttr()
{
    ISP_EXPOSURE_ATTR_S attr;
    int32_t ret = HI_MPI_ISP_GetExposureAttr(0, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("SetExposureAttr: HI_MPI_ISP_GetExposureAttr failed with %#x!\n", ret);
        return ret;
    }
    // Manual exposure is left alone and counts as success, since the threshold below belongs to
    // the automatic part.
    if (attr.enOpType != OP_TYPE_AUTO) {
        return 0;
    }
    attr.stAuto.u32GainThreshold = 4096;
    ret = HI_MPI_ISP_SetExposureAttr(0, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("SetExposureAttr: HI_MPI_ISP_SetExposureAttr failed with %#x!\n", ret);
        return ret;
    }
    return 0;
}

int32_t SAMPLE_VENC_SetDCFInfo(VI_PIPE pipe)
{
    // All values written here are constants; nothing is read from the camera. Fields not named
    // stay 0.
    ISP_DCF_INFO_S dcf = {};
    ISP_DCF_CONST_INFO_S &c = dcf.stIspDCFConstInfo;
    // snprintf cuts a text that is too long for its field and still ends it with a zero byte.
    snprintf(reinterpret_cast<char *>(c.au8ImageDescription), sizeof c.au8ImageDescription, "%s", "Thumbnail test");
    snprintf(reinterpret_cast<char *>(c.au8Make), sizeof c.au8Make, "%s", "Camera maker");
    snprintf(reinterpret_cast<char *>(c.au8Model), sizeof c.au8Model, "%s", "IP Camera");
    snprintf(reinterpret_cast<char *>(c.au8Software), sizeof c.au8Software, "%s", "v.1.1.0");
    c.u32FocalLength = 0x00640001;
    c.u8Contrast = 5;
    c.u8CustomRendered = 0;
    c.u8FocalLengthIn35mmFilm = 1;
    c.u8GainControl = 1;
    c.u8LightSource = 1;
    c.u8MeteringMode = 1;
    c.u8Saturation = 1;
    c.u8SceneCaptureType = 1;
    c.u8SceneType = 0;
    c.u8Sharpness = 5;
    ISP_DCF_UPDATE_INFO_S &u = dcf.stIspDCFUpdateInfo;
    u.u32ISOSpeedRatings = 500;
    u.u32ExposureBiasValue = 5;
    u.u32ExposureTime = 0x00010004;
    u.u32FNumber = 0x0001000f;
    u.u8WhiteBalance = 1;
    u.u8ExposureMode = 0;
    u.u8ExposureProgram = 1;
    u.u32MaxApertureValue = 0x00010001;
    if (HI_MPI_ISP_SetDCFInfo(pipe, &dcf) != HI_SUCCESS) {
        LOGW("HI_MPI_ISP_SetDCFInfo failed!");
        return -1;
    }
    return 0;
}

// Both conversions return the address unchanged.
uint64_t SAMPLE_VENC_GetPhyAddr(uint64_t v) { return v; }
uint64_t SAMPLE_VENC_GetVirAddr(uint64_t v) { return v; }

int32_t SAMPLE_VENC_SetSharpen()
{
    // Read first, so settings not named below go back as they were.
    ISP_SHARPEN_ATTR_S attr;
    int32_t ret = HI_MPI_ISP_GetIspSharpenAttr(0, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("HI_MPI_ISP_GetIspSharpenAttr failed with error: %s!", GetMppErrorText(ret));
        return ret;
    }
    // A fixed, moderate manual sharpening.
    attr.bEnable = HI_TRUE;
    attr.enOpType = OP_TYPE_MANUAL;
    // Every element gets the same strength, whatever the length of the array.
    for (auto &v : attr.stManual.au16TextureStr) v = 400;
    for (auto &v : attr.stManual.au16EdgeStr) v = 500;
    attr.stManual.u16TextureFreq = 160;
    attr.stManual.u16EdgeFreq = 130;
    attr.stManual.u8OverShoot = 100;
    attr.stManual.u8UnderShoot = 127;
    ret = HI_MPI_ISP_SetIspSharpenAttr(0, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("HI_MPI_ISP_SetIspSharpenAttr failed with error: %s!", GetMppErrorText(ret));
        return ret;
    }
    return 0;
}
