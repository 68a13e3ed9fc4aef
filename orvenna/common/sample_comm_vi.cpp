// Video input of the sample layer: the sensor catalogue, the MIPI receiver
// (through the platform's /dev/hi_mipi), the VI-VPSS working mode, the VI
// device with its pipes and channel, and the ISP of each pipe.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "logger.h"
#include "sample_comm.h"
#include "securec.h"
#include "sample_comm_print.h"

// Brings a camera sensor's picture into the media platform, and takes it down again, from a
// ViConfig that lists the working VIs. Normal start-up runs in the order of the calls in
// SAMPLE_COMM_VI_StartVi: MIPI receiver, VI-VPSS mode, device with pipes and channel, then ISP;
// stopping goes the other way. Attribute records are derived from a sensor catalogue row and then
// overridden with the fields of the ViInfo. A mode switch reuses these steps but leaves the ISP
// running: pipes are created first and started only once the ISP reports the switch done. State
// lives in the platform, not here.
[[maybe_unused]] static const char kLogFile[] = "sample_comm_vi.c";

// Each macro expands to two lane lists of four entries, the last two columns of a catalogue row.
// The two-lane form fills unused positions with -1, and its lists differ in the second lane: 1 in
// the first list, 2 in the second.
#define L2 {0, 1, -1, -1}, {0, 2, -1, -1}
#define L4 {0, 1, 2, 3}, {0, 1, 2, 3}
#define L0 {0, 0, 0, 0}, {0, 0, 0, 0}

// Rows are found by using the sensor type as the index, without comparing the first column, so row
// n must describe type n. Insert new sensors at the end and raise kSampleSensorTypeCount with
// them. Example: type 13 reads size code 8, 20 fps and a 2304 x 1296 pipe. Pipe size and ISP size
// are separate columns, and the device, pipe, channel and MIPI records here take the pipe size.
const SampleSensorRow kSampleSensorCatalogue[kSampleSensorTypeCount] = {
    // type size fps intf pipe          fmt  mask        ISP size, fps, Bayer, WDR   MIPI in, dt, wdr, lanes
    {0, 7, 30, 6, 1920, 1080, 19, 0xFFF00000u, 1920, 1080, 30, 0, 0, 0, 2, 0, L4},
    {1, 7, 30, 6, 1920, 1080, 18, 0xFFC00000u, 1920, 1080, 30, 0, 3, 0, 2, 3, L4},
    {2, 7, 30, 6, 1920, 1080, 19, 0xFFF00000u, 1920, 1080, 30, 0, 0, 0, 2, 0, L2},
    {3, 7, 30, 6, 1920, 1080, 19, 0xFFF00000u, 1920, 1080, 30, 0, 3, 0, 1, 3, L2},
    {4, 7, 30, 6, 1920, 1080, 19, 0xFFF00000u, 1920, 1080, 30, 0, 0, 0, 2, 0, L4},
    {5, 7, 30, 6, 1920, 1080, 18, 0xFFC00000u, 1920, 1080, 30, 0, 3, 0, 2, 3, L4},
    {6, 7, 30, 6, 1920, 1080, 19, 0xFFF00000u, 1920, 1080, 30, 0, 0, 0, 2, 0, L2},
    {7, 7, 30, 6, 1920, 1080, 19, 0xFFF00000u, 1920, 1080, 30, 0, 0, 0, 1, 3, L2},
    {8, 11, 30, 6, 2592, 1944, 19, 0xFFF00000u, 2592, 1944, 30, 0, 0, 0, 2, 0, L4},
    {9, 11, 30, 6, 2592, 1944, 18, 0xFFC00000u, 2592, 1944, 30, 0, 3, 0, 1, 1, L4},
    {10, 9, 30, 6, 2592, 1520, 19, 0xFFF00000u, 2592, 1520, 30, 0, 0, 0, 2, 0, L4},
    {11, 9, 30, 6, 2592, 1520, 18, 0xFFC00000u, 2592, 1520, 30, 0, 3, 0, 1, 1, L4},
    {12, 8, 30, 6, 2304, 1296, 18, 0xFFC00000u, 2304, 1296, 30, 3, 0, 0, 1, 0, L2},
    {13, 8, 20, 6, 2304, 1296, 18, 0xFFC00000u, 2304, 1296, 20, 3, 0, 0, 1, 0, L2},
    {14, 7, 30, 6, 1920, 1080, 19, 0xFFC00000u, 1920, 1080, 30, 3, 0, 0, 1, 0, L2},
    {15, 7, 30, 6, 1920, 1080, 18, 0xFFC00000u, 1920, 1080, 30, 0, 0, 0, 1, 0, L2},
    {16, 7, 30, 3, 1920, 1080, 18, 0xFFF00000u, 1920, 1080, 30, 3, 0, 4, 1, 0, L4},
    {17, 8, 30, 6, 2304, 1296, 18, 0xFFC00000u, 2304, 1296, 30, 3, 0, 0, 1, 0, L2},
    {18, 7, 30, 6, 1920, 1080, 18, 0xFFC00000u, 1920, 1080, 30, 0, 0, 0, 1, 0, L2},
    {19, 7, 30, 6, 1920, 1080, 18, 0xFFC00000u, 1920, 1080, 30, 0, 0, 0, 1, 0, L2},
    {20, 13, 30, 6, 2688, 1536, 19, 0xFFF00000u, 2688, 1944, 30, 3, 0, 0, 2, 0, L4},
    {21, 14, 30, 6, 2688, 1944, 19, 0xFFF00000u, 2688, 1944, 30, 3, 0, 0, 2, 0, L4},
    {22, 13, 30, 6, 2688, 1536, 18, 0xFFC00000u, 2688, 1944, 30, 3, 3, 0, 1, 1, L4},
    {23, 7, 30, 4, 1920, 1080, 26, 0xFF000000u, 1920, 1080, 30, 0, 0, 7, 0, 0, L0},
    {24, 7, 30, 0, 720, 288, 26, 0x7F800000u, 1920, 1080, 30, 0, 0, 6, 0, 0, L0},
    {25, 7, 30, 2, 1920, 1080, 26, 0xFF000000u, 1920, 1080, 30, 0, 0, 0, 2, 0, L4},
    {26, 7, 30, 6, 1920, 1080, 19, 0xFFF00000u, 1920, 1080, 30, 0, 0, 0, 2, 0, L4},
};

#undef L2
#undef L4
#undef L0

// Searched by exact chip id in SAMPLE_COMM_VI_GetMipiLaneMode. The second column decides which of
// a sensor's two lane lists goes to the receiver, so a wrong value here connects the wrong lanes.
const SampleChipLaneRow kSampleChipLaneModes[4] = {
    {0x3516E200u, 0},  // Hi3516EV200, the panel's chip
    {0x3518E300u, 0},
    {0x3516E300u, 1},
    {0x3516D200u, 1},
};

namespace {

constexpr int32_t kBt656SensorType = 24;  // no sensor reset, no sensor-clock disable

// Guards direct indexing of the catalogue; negative types and types at or above the count are both
// refused.
bool KnownType(int32_t type)
{
    return type >= 0 && type < kSampleSensorTypeCount;
}

// Types outside the catalogue are treated as the panel's sensor.
const SampleSensorRow &RowOf(int32_t type)
{
    return kSampleSensorCatalogue[KnownType(type) ? type : kSampleSensorImx307_2l];
}

// A slot that is not 0 or 1, usually -1, counts as empty. The loops over the two pipe slots skip
// such a slot without an error; only SAMPLE_COMM_VI_SetParam refuses bad numbers.
bool PipeInUse(int32_t pipe)
{
    return pipe == 0 || pipe == 1;
}

// True for the modes in which VPSS is offline. Both the start and the stop of the channel ask this
// function, so that a channel is disabled under the same condition that enabled it.
bool ChnEnabledByMode(int32_t masterPipeMode)
{
    return masterPipeMode == VI_OFFLINE_VPSS_OFFLINE || masterPipeMode == VI_ONLINE_VPSS_OFFLINE ||
           masterPipeMode == VI_PARALLEL_VPSS_OFFLINE;
}

// Only the 10-bit Bayer and the semi-planar YUV formats are singled out; every other format gets
// 12 bits. A new Bayer depth in the catalogue therefore needs its own case here.
DATA_BITWIDTH_E BitWidthOf(int32_t format)
{
    if (format == PIXEL_FORMAT_RGB_BAYER_10BPP) {
        return DATA_BITWIDTH_10;
    }
    if (format == PIXEL_FORMAT_YVU_SEMIPLANAR_420) {
        return DATA_BITWIDTH_8;
    }
    return DATA_BITWIDTH_12;
}

// workingViIds index the one-entry infos array: refuse anything outside it.
bool ConfigUsable(const ViConfig *config, SampleCaller at)
{
    if (config == nullptr) {
        SAMPLE_PRT_AT(at, "%s: null ptr\n", at.func);
        return false;
    }
    // A count of 0 passes. The loops over working VIs then do nothing and their callers report
    // success.
    if (config->workingViCount < 0 || config->workingViCount > kSampleViMaxDev) {
        SAMPLE_PRT_AT(at, "invalid working VI count %d\n", config->workingViCount);
        return false;
    }
    for (int32_t i = 0; i < config->workingViCount; ++i) {
        if (config->workingViIds[i] < 0 || config->workingViIds[i] >= kSampleViMaxDev) {
            SAMPLE_PRT_AT(at, "invalid working VI id %d\n", config->workingViIds[i]);
            return false;
        }
    }
    return true;
}

// Call only after ConfigUsable has accepted the config and with i below workingViCount, because
// neither index is checked here.
const ViInfo &WorkingInfo(const ViConfig *config, int32_t i)
{
    return config->infos[config->workingViIds[i]];
}

// "/dev/hi_mipi" of the platform, open for one helper's requests.
class MipiNode {
public:
    // The node is opened on construction and closed when the helper returns, whichever return it
    // takes. Callers must ask Open() before the first request.
    MipiNode() : fd_(platform_dev_open("/dev/hi_mipi", O_RDWR)) {}
    ~MipiNode()
    {
        if (fd_ >= 0) {
            platform_dev_close(fd_);
        }
    }
    // Copying is forbidden because two objects holding one descriptor would both close it.
    MipiNode(const MipiNode &) = delete;
    MipiNode &operator=(const MipiNode &) = delete;
    bool Open() const { return fd_ >= 0; }
    // Only a return value of 0 from the ioctl counts as success. The driver reads its argument
    // through the pointer, so callers pass the address of a local of the driver's own type.
    bool Request(unsigned long request, void *arg) const { return platform_dev_ioctl(fd_, request, arg) == 0; }

private:
    int fd_;
};

}  // namespace

// ---------------------------------------------------------- sensor queries

int32_t SAMPLE_COMM_VI_GetSensorInfo(ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    info->mipiDev = 0;
    info->sensorId = 0;
    info->busId = 0;
    info->snap = 0;
    info->doublePipe = 0;
    info->videoPipe = 0;
    info->snapPipe = 0;
    info->videoPipeMode = 0;
    info->snapPipeMode = 0;
    info->multiPipe = 0;
    info->vcNumConfigured = 0;
    info->sensorType = kSampleSensorImx307_2l;
    return 0;
}

// Prepares only the first entry of the config and leaves the working list and its count to the
// caller.
int32_t SAMPLE_COMM_VI_GetSensorInfo(ViConfig *config)
{
    if (config == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    return SAMPLE_COMM_VI_GetSensorInfo(&config->infos[0]);
}

// An unknown type is not an error: it gets size code 7 and the call still returns 0. Only a null
// output pointer gives -1. Type 8, for example, yields 11.
int32_t SAMPLE_COMM_VI_GetSizeBySensor(int32_t sensorType, int32_t *sizeCode)
{
    if (sizeCode == nullptr) {
        return -1;
    }
    *sizeCode = KnownType(sensorType) ? kSampleSensorCatalogue[sensorType].sizeCode : 7;
    return 0;
}

// Works like the size query, with 30 fps for an unknown type. Type 13 yields 20, while its
// neighbour 12 yields 30.
int32_t SAMPLE_COMM_VI_GetFrameRateBySensor(int32_t sensorType, uint32_t *fps)
{
    if (fps == nullptr) {
        return -1;
    }
    *fps = KnownType(sensorType) ? kSampleSensorCatalogue[sensorType].fps : 30;
    return 0;
}

// Both arguments are ignored and device 0 is answered, in step with the mipiDev of 0 that
// SAMPLE_COMM_VI_GetSensorInfo stores.
int32_t SAMPLE_COMM_VI_GetMipiDevBySensor(int32_t, int32_t)
{
    return 0;
}

// The sensor type has no influence on the answer; the call fails only on a null pointer.
int32_t SAMPLE_COMM_VI_GetModeThreeBySensor(int32_t, int32_t *out)
{
    if (out == nullptr) {
        return -1;
    }
    *out = 3;
    return 0;
}

// The array parameter is really a pointer, so the null check is meaningful, but the caller must
// provide room for three values because the length cannot be checked.
int32_t SAMPLE_COMM_VI_GetTripleBySensor(int32_t, int32_t out[3])
{
    if (out == nullptr) {
        return -1;
    }
    out[0] = 0;
    out[1] = 1;
    out[2] = 2;
    return 0;
}

// ------------------------------------------------- per-type attribute records

int32_t SAMPLE_COMM_VI_GetDevAttrBySns(int32_t sensorType, VI_DEV_ATTR_S *attr)
{
    if (attr == nullptr) {
        return -1;
    }
    const SampleSensorRow &row = RowOf(sensorType);
    VI_DEV_ATTR_S a{};
    a.enIntfMode = static_cast<VI_INTF_MODE_E>(row.intfMode);
    a.enWorkMode = VI_WORK_MODE_1Multiplex;
    a.au32ComponentMask[0] = row.componentMask;
    a.au32ComponentMask[1] = 0;
    a.enScanMode = VI_SCAN_PROGRESSIVE;
    // Set by hand because the zeroed record would otherwise name channel 0 in every entry.
    for (HI_S32 &ad : a.as32AdChnId) {
        ad = -1;
    }
    a.enDataSeq = VI_DATA_SEQ_YUYV;
    a.stSynCfg.enVsync = VI_VSYNC_PULSE;
    a.stSynCfg.enVsyncNeg = VI_VSYNC_NEG_LOW;
    a.stSynCfg.enHsync = VI_HSYNC_VALID_SINGNAL;
    a.stSynCfg.enHsyncNeg = VI_HSYNC_NEG_HIGH;
    a.stSynCfg.enVsyncValid = VI_VSYNC_VALID_SINGAL;
    a.stSynCfg.enVsyncValidNeg = VI_VSYNC_VALID_NEG_HIGH;
    // This timing is the same for every sensor; it does not follow the size in the catalogue row.
    a.stSynCfg.stTimingBlank = {0, 1280, 0, 0, 720, 0, 0, 0, 0};
    // The input kind is derived from the pipe format: a semi-planar YUV row is taken as YUV data,
    // any other as raw RGB (Bayer) data.
    a.enInputDataType = row.pipeFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_420 ? VI_DATA_TYPE_YUV : VI_DATA_TYPE_RGB;
    a.bDataReverse = HI_FALSE;
    a.stMaxSize = {row.pipeWidth, row.pipeHeight};
    a.stBasAttr.stSacleAttr.stBasSize = {row.pipeWidth, row.pipeHeight};
    a.stBasAttr.stRephaseAttr = {VI_REPHASE_MODE_NONE, VI_REPHASE_MODE_NONE};
    a.stWDRAttr.enWDRMode = WDR_MODE_NONE;
    a.stWDRAttr.u32CacheLine = row.pipeHeight;
    a.enDataRate = DATA_RATE_X1;
    *attr = a;
    return 0;
}

// Describes the pipe for the plain case, with the ISP in use and no compression. PipeAttrFor
// starts from this record and changes format and bit width when the ISP is bypassed.
int32_t SAMPLE_COMM_VI_GetPipeAttrBySns(int32_t sensorType, VI_PIPE_ATTR_S *attr)
{
    if (attr == nullptr) {
        return -1;
    }
    const SampleSensorRow &row = RowOf(sensorType);
    VI_PIPE_ATTR_S a{};
    a.enPipeBypassMode = VI_PIPE_BYPASS_NONE;
    a.bYuvSkip = HI_FALSE;
    a.bIspBypass = HI_FALSE;
    a.u32MaxW = row.pipeWidth;
    a.u32MaxH = row.pipeHeight;
    a.enPixFmt = static_cast<PIXEL_FORMAT_E>(row.pipeFormat);
    a.enCompressMode = COMPRESS_MODE_NONE;
    // Bit width must agree with the pixel format above it, so it is computed from the same column
    // rather than stored in the row.
    a.enBitWidth = BitWidthOf(row.pipeFormat);
    a.bNrEn = HI_FALSE;
    a.stNrAttr = {PIXEL_FORMAT_YVU_SEMIPLANAR_420, DATA_BITWIDTH_8, VI_NR_REF_FROM_RFR, COMPRESS_MODE_NONE};
    a.bSharpenEn = HI_FALSE;
    // -1 for both source and destination rate turns the platform's frame-rate control off, so the
    // pipe passes frames at the sensor's rate.
    a.stFrameRate = {-1, -1};
    a.bDiscardProPic = HI_FALSE;
    *attr = a;
    return 0;
}

// Of the row, only the picture size is used. Pixel format, dynamic range, video format and
// compression are defaults that ChnAttrFor overwrites from the ViInfo.
int32_t SAMPLE_COMM_VI_GetChnAttrBySns(int32_t sensorType, VI_CHN_ATTR_S *attr)
{
    if (attr == nullptr) {
        return -1;
    }
    const SampleSensorRow &row = RowOf(sensorType);
    VI_CHN_ATTR_S a{};
    a.stSize = {row.pipeWidth, row.pipeHeight};
    a.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    a.enDynamicRange = DYNAMIC_RANGE_SDR8;
    a.enVideoFormat = VIDEO_FORMAT_LINEAR;
    a.enCompressMode = COMPRESS_MODE_NONE;
    a.bMirror = HI_FALSE;
    a.bFlip = HI_FALSE;
    // With a depth of 0 the channel keeps no frames for user code to fetch.
    a.u32Depth = 0;
    a.stFrameRate = {-1, -1};
    *attr = a;
    return 0;
}

// ------------------------------------------------------------ MIPI receiver

int32_t SAMPLE_COMM_VI_SetMipiHsMode(uint32_t mode)
{
    MipiNode node;
    if (!node.Open()) {
        SAMPLE_PRT("open hi_mipi dev failed");
        return -1;
    }
    lane_divide_mode_t hsMode = static_cast<lane_divide_mode_t>(mode);
    if (!node.Request(HI_MIPI_SET_HS_MODE, &hsMode)) {
        SAMPLE_PRT("HI_MIPI_SET_HS_MODE failed");
        return -1;
    }
    return 0;
}

namespace {

// One request for the MIPI device of every working VI, stopping at the first
// failure ("<failText> <device> failed").
int32_t MipiDeviceRequests(const ViConfig *config, unsigned long request, const char *failText, SampleCaller at)
{
    if (!ConfigUsable(config, at)) {
        return -1;
    }
    MipiNode node;
    if (!node.Open()) {
        SAMPLE_PRT_AT(at, "open hi_mipi dev failed");
        return -1;
    }
    for (int32_t i = 0; i < config->workingViCount; ++i) {
        combo_dev_t dev = static_cast<combo_dev_t>(WorkingInfo(config, i).mipiDev);
        if (!node.Request(request, &dev)) {
            SAMPLE_PRT_AT(at, "%s %d failed\n", failText, static_cast<int>(dev));
            return -1;
        }
    }
    return 0;
}

// One request for sensor source 0 (the panel has one sensor).
int32_t SensorSourceRequest(const ViConfig *config, unsigned long request, const char *failText, SampleCaller at)
{
    if (!ConfigUsable(config, at)) {
        return -1;
    }
    MipiNode node;
    if (!node.Open()) {
        SAMPLE_PRT_AT(at, "open hi_mipi dev failed");
        return -1;
    }
    uint32_t source = 0;
    if (!node.Request(request, &source)) {
        SAMPLE_PRT_AT(at, "%s", failText);
        return -1;
    }
    return 0;
}

}  // namespace

// Must come before the reset and attribute requests of the same device; SAMPLE_COMM_VI_StartMIPI
// keeps that order.
int32_t SAMPLE_COMM_VI_EnableMipiClock(const ViConfig *config)
{
    return MipiDeviceRequests(config, HI_MIPI_ENABLE_MIPI_CLOCK, "MIPI_ENABLE_CLOCK", SAMPLE_HERE);
}

int32_t SAMPLE_COMM_VI_DisableMipiClock(const ViConfig *config)
{
    return MipiDeviceRequests(config, HI_MIPI_DISABLE_MIPI_CLOCK, "MIPI_DISABLE_CLOCK", SAMPLE_HERE);
}

// Puts the receiver in reset, where it stays until SAMPLE_COMM_VI_UnresetMipi. Its attributes are
// written in between, so it never receives with half-set parameters.
int32_t SAMPLE_COMM_VI_ResetMipi(const ViConfig *config)
{
    return MipiDeviceRequests(config, HI_MIPI_RESET_MIPI, "RESET_MIPI", SAMPLE_HERE);
}

int32_t SAMPLE_COMM_VI_UnresetMipi(const ViConfig *config)
{
    return MipiDeviceRequests(config, HI_MIPI_UNRESET_MIPI, "UNRESET_MIPI", SAMPLE_HERE);
}

int32_t SAMPLE_COMM_VI_EnableSensorClock(const ViConfig *config)
{
    return SensorSourceRequest(config, HI_MIPI_ENABLE_SENSOR_CLOCK, "HI_MIPI_ENABLE_SENSOR_CLOCK failed", SAMPLE_HERE);
}

int32_t SAMPLE_COMM_VI_DisableSensorClock(const ViConfig *config)
{
    return SensorSourceRequest(config, HI_MIPI_DISABLE_SENSOR_CLOCK, "HI_MIPI_DISABLE_SENSOR_CLOCK failed",
                               SAMPLE_HERE);
}

// Holds the sensor in reset until SAMPLE_COMM_VI_UnresetSensor. This is one half of a pair and not
// a pulse.
int32_t SAMPLE_COMM_VI_ResetSensor(const ViConfig *config)
{
    return SensorSourceRequest(config, HI_MIPI_RESET_SENSOR, "HI_MIPI_RESET_SENSOR failed", SAMPLE_HERE);
}

int32_t SAMPLE_COMM_VI_UnresetSensor(const ViConfig *config)
{
    return SensorSourceRequest(config, HI_MIPI_UNRESET_SENSOR, "HI_MIPI_UNRESET_SENSOR failed", SAMPLE_HERE);
}

// Sends the same reset request as SAMPLE_COMM_VI_ResetSensor, but for a source number chosen by
// the caller and without needing a config.
int32_t SAMPLE_COMM_VI_ResetSns(uint32_t source)
{
    MipiNode node;
    if (!node.Open()) {
        SAMPLE_PRT("open hi_mipi dev failed");
        return -1;
    }
    sns_rst_source_t src = source;
    if (!node.Request(HI_MIPI_RESET_SENSOR, &src)) {
        SAMPLE_PRT("HI_MIPI_RESET_SENSOR failed");
        return -1;
    }
    return 0;
}

// Returns the lane column of the row whose id equals the running chip's id exactly. A failed chip
// query and an unlisted chip end the same way, with one message and -1. Chip id 0x3516E300 gives
// 1, 0x3516E200 gives 0.
int32_t SAMPLE_COMM_VI_GetMipiLaneMode()
{
    HI_U32 chipId = 0;
    if (HI_MPI_SYS_GetChipId(&chipId) == HI_SUCCESS) {
        for (const SampleChipLaneRow &row : kSampleChipLaneModes) {
            if (row.chipId == chipId) {
                return row.laneDivideMode;
            }
        }
    }
    SAMPLE_PRT("not support this chip");
    return -1;
}

// Translates a catalogue row into the record that the MIPI driver expects. The lane list depends
// on the chip as well as on the sensor, so the same sensor type can produce different records on
// two boards.
int32_t SAMPLE_COMM_VI_GetComboAttrBySns(int32_t sensorType, int32_t mipiDev, combo_dev_attr_t *attr)
{
    if (attr == nullptr) {
        return -1;
    }
    // Zeroing comes first because only part of the driver's record is filled below; otherwise
    // stack contents would reach the driver.
    memset_s(attr, sizeof(*attr), 0, sizeof(*attr));
    attr->devno = static_cast<combo_dev_t>(mipiDev);

    int32_t type = sensorType;
    // The fallback here is row 0 with a log message, unlike RowOf, which falls back silently to
    // the panel's sensor.
    if (type < 0 || type > kBt656SensorType) {
        SAMPLE_PRT("not support enSnsType: %d\n", sensorType);
        type = 0;
    }
    const int32_t laneMode = SAMPLE_COMM_VI_GetMipiLaneMode();
    if (laneMode < 0) {
        return 0;
    }
    const SampleSensorRow &row = kSampleSensorCatalogue[type];
    attr->input_mode = static_cast<input_mode_t>(row.mipiInput);
    attr->data_rate = MIPI_DATA_RATE_X1;
    attr->img_rect = {0, 0, row.pipeWidth, row.pipeHeight};
    attr->mipi_attr.input_data_type = static_cast<data_type_t>(row.mipiDataType);
    attr->mipi_attr.wdr_mode = static_cast<mipi_wdr_mode_t>(row.mipiWdr);
    // For a two-lane sensor such as type 7, lane mode 0 gives {0, 1, -1, -1} and lane mode 1 gives
    // {0, 2, -1, -1}. For four-lane rows both lists are equal, so the choice makes no difference.
    const int16_t *lanes = laneMode == 1 ? row.lanesMode1 : row.lanesMode0;
    // The copy below takes the size of the catalogue list. If the driver's lane array ever changes
    // size, the build stops here instead of lanes being cut off or left unset.
    static_assert(sizeof(attr->mipi_attr.lane_id) == sizeof(row.lanesMode0), "four lanes");
    memcpy_s(attr->mipi_attr.lane_id, sizeof(attr->mipi_attr.lane_id), lanes, sizeof(row.lanesMode0));
    return 0;
}

// Builds and sends one record per working VI. It has to run while the receiver is held in reset,
// which is why SAMPLE_COMM_VI_StartMIPI places it between reset and unreset.
int32_t SAMPLE_COMM_VI_SetMipiAttr(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    MipiNode node;
    if (!node.Open()) {
        SAMPLE_PRT("open hi_mipi dev failed");
        return -1;
    }
    for (int32_t i = 0; i < config->workingViCount; ++i) {
        const ViInfo &info = WorkingInfo(config, i);
        // The WDR mode logged here is that of the ViInfo; the mode sent to the receiver comes from
        // the catalogue row of the sensor type.
        SAMPLE_PRT("============= MipiDev %d, SetMipiAttr enWDRMode: %d\n", info.mipiDev, info.wdrMode);
        combo_dev_attr_t attr;
        SAMPLE_COMM_VI_GetComboAttrBySns(info.sensorType, info.mipiDev, &attr);
        if (!node.Request(HI_MIPI_SET_DEV_ATTR, &attr)) {
            SAMPLE_PRT("MIPI_SET_DEV_ATTR failed");
            return -1;
        }
    }
    return 0;
}

// The order matters. Lane division and clock come first, then the receiver is held in reset while
// the sensor clock starts and the attributes are written. The receiver leaves reset before the
// sensor does, so it is configured and listening when the sensor begins to send. The first failing
// step ends the sequence with -1.
int32_t SAMPLE_COMM_VI_StartMIPI(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (SAMPLE_COMM_VI_SetMipiHsMode(LANE_DIVIDE_MODE_0) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_SetMipiHsMode failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_EnableMipiClock(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_EnableMipiClock failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_ResetMipi(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_ResetMipi failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_EnableSensorClock(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_EnableSensorClock failed!");
        return -1;
    }
    // The comparison comes first so that for the BT.656 type the reset request is not sent at all.
    if (config->infos[0].sensorType != kBt656SensorType && SAMPLE_COMM_VI_ResetSensor(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_ResetSensor failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_SetMipiAttr(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_SetMipiAttr failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_UnresetMipi(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_UnresetMipi failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_UnresetSensor(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_UnresetSensor failed!");
        return -1;
    }
    return 0;
}

// Silences the source before the receiver: the sensor goes into reset and loses its clock, and
// only then is the receiver reset and its clock stopped. For the BT.656 type the sensor part is
// left out. The lane division set at start is not touched.
int32_t SAMPLE_COMM_VI_StopMIPI(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (config->infos[0].sensorType != kBt656SensorType) {
        if (SAMPLE_COMM_VI_ResetSensor(config) != 0) {
            SAMPLE_PRT("SAMPLE_COMM_VI_ResetSensor failed!");
            return -1;
        }
        if (SAMPLE_COMM_VI_DisableSensorClock(config) != 0) {
            SAMPLE_PRT("SAMPLE_COMM_VI_DisableSensorClock failed!");
            return -1;
        }
    }
    if (SAMPLE_COMM_VI_ResetMipi(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_ResetMipi failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_DisableMipiClock(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_DisableMipiClock failed!");
        return -1;
    }
    return 0;
}

// -------------------------------------------------- VI device, pipes, channel

int32_t SAMPLE_COMM_VI_StartDev(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    VI_DEV_ATTR_S attr;
    SAMPLE_COMM_VI_GetDevAttrBySns(info->sensorType, &attr);
    attr.stWDRAttr.enWDRMode = static_cast<WDR_MODE_E>(info->wdrMode);
    // In the parallel modes the device has to deliver two pixels per clock, so the single rate
    // from the default record is doubled.
    if (info->masterPipeMode == VI_PARALLEL_VPSS_OFFLINE || info->masterPipeMode == VI_PARALLEL_VPSS_PARALLEL) {
        attr.enDataRate = DATA_RATE_X2;
    }
    int32_t ret = HI_MPI_VI_SetDevAttr(info->viDev, &attr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_SetDevAttr failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VI_EnableDev(info->viDev);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_EnableDev failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

// Call it after the pipes fed by this device have been stopped, as SAMPLE_COMM_VI_DestroySingleVi
// and the failure paths do.
int32_t SAMPLE_COMM_VI_StopDev(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    const int32_t ret = HI_MPI_VI_DisableDev(info->viDev);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_DisableDev failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

// Tells the device which pipes receive its data; this has to happen after the device attributes
// are set and before the pipes are created.
int32_t SAMPLE_COMM_VI_BindPipeDev(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    VI_DEV_BIND_PIPE_S bind{};
    for (int s = 0; s < 2; ++s) {
        if (PipeInUse(info->pipes[s])) {
            // Pipes are packed from the front, with u32Num starting at 0 from the cleared record.
            // Slots {0, 1} give two entries, slots {0, -1} give one entry holding pipe 0, and
            // slots {-1, 1} give one entry holding pipe 1.
            bind.PipeId[bind.u32Num++] = info->pipes[s];
        }
    }
    const int32_t ret = HI_MPI_VI_SetDevBindPipe(info->viDev, &bind);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_SetDevBindPipe failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

namespace {

// Used by the normal and the mode-switch start alike, so that both create pipes with the same
// attributes.
VI_PIPE_ATTR_S PipeAttrFor(const ViInfo &info)
{
    VI_PIPE_ATTR_S attr;
    SAMPLE_COMM_VI_GetPipeAttrBySns(info.sensorType, &attr);
    attr.enCompressMode = COMPRESS_MODE_NONE;
    // With the ISP bypassed, the data reaches the pipe as finished pixels. The sensor's raw format
    // no longer applies, so the format comes from the ViInfo and the width is fixed at 8 bits.
    if (info.ispBypass == 1) {
        attr.bIspBypass = HI_TRUE;
        attr.enPixFmt = static_cast<PIXEL_FORMAT_E>(info.pipePixelFormat);
        attr.enBitWidth = DATA_BITWIDTH_8;
    }
    return attr;
}

// Size, mirroring, depth and frame rate stay as the sensor record sets them; the four fields
// assigned here are the caller's choice. They must be filled in the ViInfo, because
// SAMPLE_COMM_VI_GetSensorInfo does not set them.
VI_CHN_ATTR_S ChnAttrFor(const ViInfo &info)
{
    VI_CHN_ATTR_S attr;
    SAMPLE_COMM_VI_GetChnAttrBySns(info.sensorType, &attr);
    attr.enPixelFormat = static_cast<PIXEL_FORMAT_E>(info.chnPixelFormat);
    attr.enDynamicRange = static_cast<DYNAMIC_RANGE_E>(info.dynamicRange);
    attr.enVideoFormat = static_cast<VIDEO_FORMAT_E>(info.videoFormat);
    attr.enCompressMode = static_cast<COMPRESS_MODE_E>(info.compressMode);
    return attr;
}

// After a failure on the second pipe slot, pipe 0 is stopped and destroyed.
void UndoFirstPipe(const ViInfo &info, int slot)
{
    // For slot 0 there is no earlier pipe to undo, so the call does nothing. Callers can therefore
    // use it without testing the slot themselves.
    if (slot == 1) {
        HI_MPI_VI_StopPipe(info.pipes[0]);
        HI_MPI_VI_DestroyPipe(info.pipes[0]);
    }
}

// The mode-switch pipe step: each in-use pipe is created (create true) or
// started; a pipe that fails to start is destroyed.
int32_t ModeSwitchPipes(const ViInfo *info, bool create, SampleCaller at)
{
    if (info == nullptr) {
        SAMPLE_PRT_AT(at, "%s: null ptr\n", at.func);
        return -1;
    }
    for (int s = 0; s < 2; ++s) {
        const VI_PIPE pipe = info->pipes[s];
        if (!PipeInUse(pipe)) {
            continue;
        }
        int32_t ret;
        if (create) {
            const VI_PIPE_ATTR_S attr = PipeAttrFor(*info);
            ret = HI_MPI_VI_CreatePipe(pipe, &attr);
        } else {
            ret = HI_MPI_VI_StartPipe(pipe);
        }
        if (ret != HI_SUCCESS) {
            // A pipe whose creation failed does not exist and must not be destroyed; one that
            // fails to start was created by the earlier pass.
            if (!create) {
                HI_MPI_VI_DestroyPipe(pipe);
            }
            SAMPLE_PRT_AT(at, "%s failed with %#x!\n", create ? "HI_MPI_VI_CreatePipe" : "HI_MPI_VI_StartPipe",
                          static_cast<unsigned>(ret));
            SAMPLE_PRT_AT(at, "SAMPLE_COMM_VI_StartSingleViPipe  %d failed!\n", pipe);
            UndoFirstPipe(*info, s);
            return -1;
        }
    }
    return 0;
}

// The channel step: attributes on each in-use slot (only the first under WDR,
// where the pipes merge into one picture), and with enable the channel is
// enabled in the modes that want it.
int32_t StartChannels(const ViInfo *info, bool enable, SampleCaller at)
{
    if (info == nullptr) {
        SAMPLE_PRT_AT(at, "%s: null ptr\n", at.func);
        return -1;
    }
    for (int s = 0; s < 2; ++s) {
        const VI_PIPE pipe = info->pipes[s];
        // Under WDR, slot 1 is skipped even when it holds a valid pipe, since the merged picture
        // leaves through the channel of slot 0. SAMPLE_COMM_VI_StopViChn applies the same rule.
        if (!PipeInUse(pipe) || (info->wdrMode != WDR_MODE_NONE && s != 0)) {
            continue;
        }
        const VI_CHN_ATTR_S attr = ChnAttrFor(*info);
        int32_t ret = HI_MPI_VI_SetChnAttr(pipe, info->viChn, &attr);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT_AT(at, "HI_MPI_VI_SetChnAttr failed with %#x!\n", static_cast<unsigned>(ret));
            return -1;
        }
        // When VPSS is online it takes its data straight from VI, so the channel only needs its
        // attributes and is not enabled.
        if (enable && ChnEnabledByMode(info->masterPipeMode)) {
            ret = HI_MPI_VI_EnableChn(pipe, info->viChn);
            if (ret != HI_SUCCESS) {
                SAMPLE_PRT_AT(at, "HI_MPI_VI_EnableChn failed with %#x!\n", static_cast<unsigned>(ret));
                return -1;
            }
        }
    }
    return 0;
}

// Device, pipe binding, pipes and channel of one VI (with the mode-switch pipe
// and channel steps under modeSwitch); after a failed step the pipes and the
// device it follows are stopped.
int32_t CreateOneVi(const ViInfo *info, bool modeSwitch, SampleCaller at)
{
    int32_t ret = SAMPLE_COMM_VI_StartDev(info);
    if (ret != 0) {
        SAMPLE_PRT_AT(at, "SAMPLE_COMM_VI_StartDev failed !");
        return ret;
    }
    ret = SAMPLE_COMM_VI_BindPipeDev(info);
    if (ret != 0) {
        SAMPLE_PRT_AT(at, "SAMPLE_COMM_VI_BindPipeDev failed !");
        SAMPLE_COMM_VI_StopDev(info);
        return ret;
    }
    ret = modeSwitch ? SAMPLE_COMM_VI_ModeSwitch_StartViPipe(info) : SAMPLE_COMM_VI_StartViPipe(info);
    if (ret != 0) {
        SAMPLE_PRT_AT(at, "SAMPLE_COMM_VI_StartViPipe failed !");
        SAMPLE_COMM_VI_StopDev(info);
        return ret;
    }
    ret = modeSwitch ? SAMPLE_COMM_VI_ModeSwitch_StartViChn(info) : SAMPLE_COMM_VI_StartViChn(info);
    // Only from this step on do pipes exist as a whole, so this is the one failure path that stops
    // them before the device.
    if (ret != 0) {
        SAMPLE_PRT_AT(at, "SAMPLE_COMM_VI_StartViChn failed !");
        SAMPLE_COMM_VI_StopViPipe(info);
        SAMPLE_COMM_VI_StopDev(info);
        return ret;
    }
    return 0;
}

// Every working VI in order: through SAMPLE_COMM_VI_CreateSingleVi, or under
// modeSwitch with the mode-switch steps reported for the caller. After a
// failure the first VI is destroyed when it had been created.
int32_t CreateEachVi(const ViConfig *config, bool modeSwitch, SampleCaller at)
{
    if (!ConfigUsable(config, at)) {
        return -1;
    }
    for (int32_t i = 0; i < config->workingViCount; ++i) {
        const ViInfo *info = &WorkingInfo(config, i);
        const int32_t ret = modeSwitch ? CreateOneVi(info, true, at) : SAMPLE_COMM_VI_CreateSingleVi(info);
        if (ret != 0) {
            SAMPLE_PRT_AT(at, "SAMPLE_COMM_VI_CreateSingleVi failed !");
            // The VI that failed has already undone its own steps in CreateOneVi. With i at 0
            // nothing else exists; with a larger i the first working VI was completed and is
            // removed here.
            if (i > 0) {
                SAMPLE_COMM_VI_DestroySingleVi(&WorkingInfo(config, 0));
            }
            return ret;
        }
    }
    return 0;
}

}  // namespace

// Creates and starts each pipe in a single pass, unlike the two-pass mode-switch variant. The
// virtual channel number, when one is configured, is set between the two calls so that it is in
// force before data flows.
int32_t SAMPLE_COMM_VI_StartViPipe(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    for (int s = 0; s < 2; ++s) {
        const VI_PIPE pipe = info->pipes[s];
        if (!PipeInUse(pipe)) {
            continue;
        }
        const VI_PIPE_ATTR_S attr = PipeAttrFor(*info);
        int32_t ret;
        // All three conditions are needed. With snap set but doublePipe clear, one pipe serves
        // both video and pictures and has to be started like any other.
        if (info->snap && info->doublePipe && pipe == info->snapPipe) {
            // The snapshot pipe is only created; it starts when a snapshot asks.
            ret = HI_MPI_VI_CreatePipe(pipe, &attr);
            if (ret != HI_SUCCESS) {
                SAMPLE_PRT("HI_MPI_VI_CreatePipe failed with %#x!\n", static_cast<unsigned>(ret));
                UndoFirstPipe(*info, s);
                return ret;
            }
            continue;
        }
        ret = HI_MPI_VI_CreatePipe(pipe, &attr);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VI_CreatePipe failed with %#x!\n", static_cast<unsigned>(ret));
            return -1;
        }
        // The numbers are matched to slots, not to pipe numbers: slot s takes vcNumbers[s],
        // whichever pipe it holds.
        if (info->vcNumConfigured == 1) {
            ret = HI_MPI_VI_SetPipeVCNumber(pipe, info->vcNumbers[s]);
            if (ret != HI_SUCCESS) {
                HI_MPI_VI_DestroyPipe(pipe);
                SAMPLE_PRT("HI_MPI_VI_SetPipeVCNumber failed with %#x!\n", static_cast<unsigned>(ret));
                return -1;
            }
        }
        ret = HI_MPI_VI_StartPipe(pipe);
        if (ret != HI_SUCCESS) {
            HI_MPI_VI_DestroyPipe(pipe);
            SAMPLE_PRT("HI_MPI_VI_StartPipe failed with %#x!\n", static_cast<unsigned>(ret));
            return -1;
        }
    }
    return 0;
}

// A pipe must be stopped before it can be destroyed, so a failed stop returns at once without
// trying to destroy it.
int32_t SAMPLE_COMM_VI_StopSingleViPipe(VI_PIPE pipe)
{
    int32_t ret = HI_MPI_VI_StopPipe(pipe);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_StopPipe failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VI_DestroyPipe(pipe);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_DestroyPipe failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

// Results of the single stops are ignored, so a failure on the first pipe does not keep the second
// from being stopped. The return value therefore speaks only about the pointer.
int32_t SAMPLE_COMM_VI_StopViPipe(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    for (int s = 0; s < 2; ++s) {
        if (PipeInUse(info->pipes[s])) {
            SAMPLE_COMM_VI_StopSingleViPipe(info->pipes[s]);
        }
    }
    return 0;
}

int32_t SAMPLE_COMM_VI_StartViChn(const ViInfo *info)
{
    return StartChannels(info, true, SAMPLE_HERE);
}

// Disables exactly the slots that StartChannels enables, by the same mode test and the same WDR
// rule. In modes that never enabled the channel it returns 0 without touching the platform, so
// callers need not check the mode.
int32_t SAMPLE_COMM_VI_StopViChn(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    if (!ChnEnabledByMode(info->masterPipeMode)) {
        return 0;
    }
    for (int s = 0; s < 2; ++s) {
        const VI_PIPE pipe = info->pipes[s];
        if (!PipeInUse(pipe) || (s == 1 && info->wdrMode != WDR_MODE_NONE)) {
            continue;
        }
        const int32_t ret = HI_MPI_VI_DisableChn(pipe, info->viChn);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VI_DisableChn failed with %#x!\n", static_cast<unsigned>(ret));
            return -1;
        }
    }
    return 0;
}

int32_t SAMPLE_COMM_VI_CreateSingleVi(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    return CreateOneVi(info, false, SAMPLE_HERE);
}

// Takes down the channel, the pipes and the device in that order, each before what it depends on.
// Later steps run even if an earlier one failed, and 0 is returned for any non-null argument.
int32_t SAMPLE_COMM_VI_DestroySingleVi(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    SAMPLE_COMM_VI_StopViChn(info);
    SAMPLE_COMM_VI_StopViPipe(info);
    SAMPLE_COMM_VI_StopDev(info);
    return 0;
}

int32_t SAMPLE_COMM_VI_CreateVi(const ViConfig *config)
{
    return CreateEachVi(config, false, SAMPLE_HERE);
}

// Removes the working VIs in list order. It returns -1 only for a config that ConfigUsable
// refuses; failures of single platform calls are logged where they happen.
int32_t SAMPLE_COMM_VI_DestroyVi(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    for (int32_t i = 0; i < config->workingViCount; ++i) {
        SAMPLE_COMM_VI_DestroySingleVi(&WorkingInfo(config, i));
    }
    return 0;
}

// --------------------------------------------------------------------- ISP

int32_t SAMPLE_COMM_VI_StartIsp(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    VI_PIPE_ATTR_S pipeAttr;
    SAMPLE_COMM_VI_GetPipeAttrBySns(info->sensorType, &pipeAttr);
    if (pipeAttr.enPipeBypassMode == VI_PIPE_BYPASS_BE) {
        return 0;
    }
    for (int s = 0; s < 2; ++s) {
        const VI_PIPE pipe = info->pipes[s];
        if (!PipeInUse(pipe)) {
            continue;
        }
        ISP_PUB_ATTR_S pubAttr;
        SAMPLE_COMM_ISP_GetPubAttrBySensor(info->sensorType, &pubAttr);
        // The sensor record supplies size, rate and Bayer order, while the WDR mode is the
        // caller's, as for the device in SAMPLE_COMM_VI_StartDev.
        pubAttr.enWDRMode = static_cast<WDR_MODE_E>(info->wdrMode);
        // Under WDR both pipes feed one picture, so the ISP of the first slot handles it and the
        // second slot gets none.
        if (info->wdrMode != WDR_MODE_NONE && s == 1) {
            return 0;
        }
        int32_t ret = SAMPLE_COMM_ISP_Sensor_Regiter_callback(pipe, info->sensorId);
        if (ret != 0) {
            SAMPLE_PRT("register sensor %d to ISP %d failed\n", info->sensorId, pipe);
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
        int8_t bus;
        // Two pipes can be fed by one sensor. The second user, either the snapshot pipe or slot 1
        // in the multi-pipe case, is given bus -1, meaning no bus, so that only the other pipe's
        // ISP writes to the sensor.
        if ((info->doublePipe && pipe == info->snapPipe) || (info->multiPipe && s == 1)) {
            bus = -1;
        } else {
            bus = static_cast<int8_t>(info->busId & 0xFF);
        }
        ret = SAMPLE_COMM_ISP_BindSns(pipe, info->sensorId, info->sensorType, bus);
        if (ret != 0) {
            SAMPLE_PRT("register sensor %d bus id %d failed\n", info->sensorId, info->busId);
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
        ret = SAMPLE_COMM_ISP_Aelib_Callback(pipe);
        if (ret != 0) {
            SAMPLE_PRT("SAMPLE_COMM_ISP_Aelib_Callback failed");
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
        ret = SAMPLE_COMM_ISP_Awblib_Callback(pipe);
        if (ret != 0) {
            SAMPLE_PRT("SAMPLE_COMM_ISP_Awblib_Callback failed");
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
        ret = HI_MPI_ISP_MemInit(pipe);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("Init Ext memory failed with %#x!\n", static_cast<unsigned>(ret));
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
        ret = HI_MPI_ISP_SetPubAttr(pipe, &pubAttr);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("SetPubAttr failed with %#x!\n", static_cast<unsigned>(ret));
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
        ret = HI_MPI_ISP_Init(pipe);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("ISP Init failed with %#x!\n", static_cast<unsigned>(ret));
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
        ret = SAMPLE_COMM_ISP_Run(pipe);
        if (ret != 0) {
            SAMPLE_PRT("ISP Run failed with %#x!\n", static_cast<unsigned>(ret));
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
    }
    return 0;
}

// Mirrors SAMPLE_COMM_VI_StartIsp: slot 1 had its own ISP only without WDR, so only then is it
// stopped. Call this while the pipes still exist, as SAMPLE_COMM_VI_StopVi does.
int32_t SAMPLE_COMM_VI_StopIsp(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    if (PipeInUse(info->pipes[0])) {
        SAMPLE_COMM_ISP_StopPipe(info->pipes[0]);
    }
    if (PipeInUse(info->pipes[1]) && info->wdrMode == WDR_MODE_NONE) {
        SAMPLE_COMM_ISP_StopPipe(info->pipes[1]);
    }
    return 0;
}

// Serves only the first working VI, and an empty list counts as success.
int32_t SAMPLE_COMM_VI_CreateIsp(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (config->workingViCount >= 1 && SAMPLE_COMM_VI_StartIsp(&WorkingInfo(config, 0)) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_StartIsp failed !");
        return -1;
    }
    return 0;
}

int32_t SAMPLE_COMM_VI_DestroyIsp(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (config->workingViCount >= 1 && SAMPLE_COMM_VI_StopIsp(&WorkingInfo(config, 0)) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_StopIsp failed !");
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------- VI-VPSS mode

int32_t SAMPLE_COMM_VI_SetParam(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    // The pipe numbers index the two-entry mode record.
    for (int32_t i = 0; i < config->workingViCount; ++i) {
        const ViInfo &info = WorkingInfo(config, i);
        // The first slot must hold a real pipe, while the second may be -1 for none. Other values
        // would index outside the mode array.
        if (!PipeInUse(info.pipes[0]) || (info.pipes[1] != -1 && !PipeInUse(info.pipes[1]))) {
            SAMPLE_PRT("invalid VI pipes {%d, %d}, each must be 0 or 1!\n", info.pipes[0], info.pipes[1]);
            return -1;
        }
    }
    VI_VPSS_MODE_S mode;
    memset_s(&mode, sizeof(mode), 0, sizeof(mode));
    // The current record is read first because the platform takes modes for all pipes at once;
    // pipes not named by the config keep the mode they had.
    int32_t ret = HI_MPI_SYS_GetVIVPSSMode(&mode);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("Get VI-VPSS mode Param failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    for (int32_t i = 0; i < config->workingViCount; ++i) {
        const ViInfo &info = WorkingInfo(config, i);
        const auto master = static_cast<VI_VPSS_MODE_E>(info.masterPipeMode);
        mode.aenMode[info.pipes[0]] = master;
        if (info.multiPipe == 1 || info.masterPipeMode == VI_OFFLINE_VPSS_ONLINE) {
            // Keeps both pipes online towards VPSS together. Example: slots {0, -1}, master
            // VI_OFFLINE_VPSS_ONLINE, both pipes fully offline before. Entry 0 has just been set
            // online, so the second branch raises entry 1 too. With slots {1, -1} entry 1 is the
            // one set, and the first branch raises entry 0.
            if (mode.aenMode[0] == VI_OFFLINE_VPSS_OFFLINE && mode.aenMode[1] == VI_OFFLINE_VPSS_ONLINE) {
                mode.aenMode[0] = VI_OFFLINE_VPSS_ONLINE;
            } else if (mode.aenMode[0] == VI_OFFLINE_VPSS_ONLINE) {
                mode.aenMode[1] = VI_OFFLINE_VPSS_ONLINE;
            }
            if (info.pipes[1] != -1) {
                mode.aenMode[info.pipes[1]] = master;
            }
        }
        // Runs last so that the snapshot pipe's own mode wins over a master mode written to the
        // same entry just above.
        if (info.snap && info.doublePipe && info.pipes[1] != -1) {
            mode.aenMode[info.pipes[1]] = static_cast<VI_VPSS_MODE_E>(info.snapPipeMode);
        }
    }
    ret = HI_MPI_SYS_SetVIVPSSMode(&mode);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("Set VI-VPSS mode Param failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

// ------------------------------------------------------ bring-up, tear-down

namespace {

// The VI and then the MIPI receiver; a failure is reported for the caller.
int32_t DestroyViAndStopMipi(const ViConfig *config, SampleCaller at)
{
    if (SAMPLE_COMM_VI_DestroyVi(config) != 0) {
        SAMPLE_PRT_AT(at, "SAMPLE_COMM_VI_DestroyVi failed !");
        return -1;
    }
    if (SAMPLE_COMM_VI_StopMIPI(config) != 0) {
        SAMPLE_PRT_AT(at, "SAMPLE_COMM_VI_StopMIPI failed !");
        return -1;
    }
    return 0;
}

}  // namespace

// Each step builds on the one before, and the ISP comes last because it works on pipes that must
// already exist. If the ISP fails, the VI is destroyed again. SAMPLE_COMM_VI_StopVi is the
// counterpart.
int32_t SAMPLE_COMM_VI_StartVi(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (SAMPLE_COMM_VI_StartMIPI(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_StartMIPI failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_SetParam(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_SetParam failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_CreateVi(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_CreateVi failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_CreateIsp(config) != 0) {
        SAMPLE_COMM_VI_DestroyVi(config);
        SAMPLE_PRT("SAMPLE_COMM_VI_CreateIsp failed!");
        return -1;
    }
    return 0;
}

// The ISP has to stop first, while its pipes still exist. If that fails, nothing further is torn
// down and -1 is returned.
int32_t SAMPLE_COMM_VI_StopVi(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (SAMPLE_COMM_VI_DestroyIsp(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_DestroyIsp failed !");
        return -1;
    }
    // The rest is the mode switch's stop: the ISP is the only difference.
    return DestroyViAndStopMipi(config, SAMPLE_HERE);
}

// ------------------------------------------------------------- mode switch

int32_t SAMPLE_COMM_VI_ModeSwitch_StartViPipe(const ViInfo *info)
{
    return ModeSwitchPipes(info, true, SAMPLE_HERE);
}

// Requires pipes created beforehand by SAMPLE_COMM_VI_ModeSwitch_StartViPipe, since it only starts
// them.
int32_t SAMPLE_COMM_VI_ModeSwitch_EnableViPipe(const ViInfo *info)
{
    return ModeSwitchPipes(info, false, SAMPLE_HERE);
}

// Writes the channel attributes without enabling the channel, because the pipes are not running
// yet at this point of the switch.
int32_t SAMPLE_COMM_VI_ModeSwitch_StartViChn(const ViInfo *info)
{
    return StartChannels(info, false, SAMPLE_HERE);
}

// Second half of a mode switch for one VI. It starts the pipes and then sets and enables the
// channel; on failure it also stops the device, which SAMPLE_COMM_ModeSwitch_VI_CreateVi had
// enabled.
int32_t SAMPLE_COMM_VI_StartPipe_Chn(const ViInfo *info)
{
    if (info == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    if (SAMPLE_COMM_VI_ModeSwitch_EnableViPipe(info) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_StartViPipe failed !");
        SAMPLE_COMM_VI_StopDev(info);
        return -1;
    }
    if (SAMPLE_COMM_VI_StartViChn(info) != 0) {
        SAMPLE_COMM_VI_StopViPipe(info);
        SAMPLE_PRT("SAMPLE_COMM_VI_StartViChn failed !");
        SAMPLE_COMM_VI_StopDev(info);
        return -1;
    }
    return 0;
}

// First half of a mode switch: devices are enabled and pipes created, but no pipe is started and
// no channel enabled.
int32_t SAMPLE_COMM_ModeSwitch_VI_CreateVi(const ViConfig *config)
{
    return CreateEachVi(config, true, SAMPLE_HERE);
}

// Starts the first working VI only, without waiting for the ISP. SAMPLE_COMM_VI_SwitchISPMode does
// the same start after its wait.
int32_t SAMPLE_COMM_ModeSwitch_VI_StartPipe_Chn(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (config->workingViCount < 1) {
        return 0;
    }
    return SAMPLE_COMM_VI_StartPipe_Chn(&WorkingInfo(config, 0));
}

// Gives the running ISP the new size, rate and WDR mode, waits until it reports the change done,
// and then starts pipes and channel. The ISP must already be initialised and the pipes created;
// neither happens here.
int32_t SAMPLE_COMM_VI_SwitchISPMode(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (config->workingViCount < 1) {
        return 0;
    }
    const ViInfo &info = WorkingInfo(config, 0);
    for (int s = 0; s < 2; ++s) {
        const VI_PIPE pipe = info.pipes[s];
        if (!PipeInUse(pipe)) {
            continue;
        }
        SAMPLE_PRT("SAMPLE_COMM_VI_CreateIsp enWDRMode is %d!\n", info.wdrMode);
        // As at the ISP start, slot 1 has no ISP of its own under WDR, so it gets no attributes.
        if (s == 1 && info.wdrMode != WDR_MODE_NONE) {
            continue;
        }
        ISP_PUB_ATTR_S pubAttr;
        SAMPLE_COMM_ISP_GetPubAttrBySensor(info.sensorType, &pubAttr);
        pubAttr.enWDRMode = static_cast<WDR_MODE_E>(info.wdrMode);
        const int32_t ret = HI_MPI_ISP_SetPubAttr(pipe, &pubAttr);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("SetPubAttr failed with %#x!\n", static_cast<unsigned>(ret));
            SAMPLE_COMM_ISP_StopPipe(pipe);
            return -1;
        }
    }
    // One pipe's state stands for the whole switch: that of the first slot, or pipe 0 when this
    // slot is empty.
    const VI_PIPE firstPipe = PipeInUse(info.pipes[0]) ? info.pipes[0] : 0;
    for (;;) {
        ISP_INNER_STATE_INFO_S state;
        memset_s(&state, sizeof(state), 0, sizeof(state));
        const int32_t ret = HI_MPI_ISP_QueryInnerStateInfo(firstPipe, &state);
        if (ret != HI_SUCCESS) {
            // A pipe that cannot report its state never reports the switch either.
            SAMPLE_PRT("HI_MPI_ISP_QueryInnerStateInfo failed with %#x!\n", static_cast<unsigned>(ret));
            return -1;
        }
        // Either flag ends the wait, because a switch may change the WDR mode, the resolution, or
        // both. The state is polled about once per millisecond.
        if (state.bWDRSwitchFinish == HI_TRUE || state.bResSwitchFinish == HI_TRUE) {
            SAMPLE_PRT("Switch finish!");
            break;
        }
        usleep(1000);
    }
    // Starting comes only after the wait, so that no frame in the new mode meets an ISP still set
    // for the old one.
    return SAMPLE_COMM_VI_StartPipe_Chn(&info);
}

// Takes down VI and receiver but leaves the ISP running, because SAMPLE_COMM_VI_SwitchMode expects
// to find it and only changes its attributes. Use SAMPLE_COMM_VI_StopVi for a full stop.
int32_t SAMPLE_COMM_VI_SwitchMode_StopVI(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    return DestroyViAndStopMipi(config, SAMPLE_HERE);
}

// Brings the picture back after SAMPLE_COMM_VI_SwitchMode_StopVI. Unlike SAMPLE_COMM_VI_StartVi it
// neither sets the VI-VPSS mode nor creates an ISP; both are kept from the earlier start.
int32_t SAMPLE_COMM_VI_SwitchMode(const ViConfig *config)
{
    if (!ConfigUsable(config, SAMPLE_HERE)) {
        return -1;
    }
    if (SAMPLE_COMM_VI_StartMIPI(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_StartMIPI failed!");
        return -1;
    }
    if (SAMPLE_COMM_ModeSwitch_VI_CreateVi(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_VI_CreateVi failed!");
        return -1;
    }
    if (SAMPLE_COMM_VI_SwitchISPMode(config) != 0) {
        SAMPLE_PRT("SAMPLE_COMM_ModeSwitch_VI_CreateIsp!");
        return -1;
    }
    return 0;
}

// Passes a result through and shuts the platform down when it is negative. Values of 0 and above
// return 0 with nothing touched. A negative value always returns -1, even after a successful
// shutdown, so the caller still sees the failure that led here.
int32_t SAMPLE_COMM_VI_ExitMpp(int32_t value)
{
    if (value >= 0) {
        return 0;
    }
    // The system module goes before the video buffer pool, since its modules still hold buffers
    // until it has exited. If it fails, the pool is left alone.
    if (HI_MPI_SYS_Exit() != HI_SUCCESS) {
        SAMPLE_PRT("sys exit fail");
        return -1;
    }
    if (HI_MPI_VB_Exit() != HI_SUCCESS) {
        SAMPLE_PRT("vb exit fail");
        return -1;
    }
    return -1;
}
