// Shared header of the media sample layer: media system and buffer pools,
// bindings, video input and MIPI receiver, ISP start, video processing groups.
#pragma once

#include <cstdint>

#include "hi_platform.h"

// ------------------------------------------------------------ picture sizes

// Picture-size codes are plain signed 32-bit numbers (the stream table's picSize).
constexpr int32_t kSamplePicSizeCount = 22;

struct SamplePicSizeRow {
    int32_t code;
    uint32_t width;
    uint32_t height;
};
// Row k holds code k.
extern const SamplePicSizeRow kSamplePicSizes[kSamplePicSizeCount];

// -------------------------------------------------------- sensor catalogue

constexpr int32_t kSampleSensorTypeCount = 27;  // types 0..26
constexpr int32_t kSampleSensorImx307_2l = 6;   // the panel's IMX307 on two MIPI lanes
constexpr int32_t kSampleSensorUnset = 26;      // a sensor type that was never set

struct SampleSensorRow {
    int32_t type;
    int32_t sizeCode;
    uint32_t fps;
    int32_t intfMode;      // VI device interface mode
    uint32_t pipeWidth;    // pipe maximum size (also the VI channel size)
    uint32_t pipeHeight;
    int32_t pipeFormat;    // pipe pixel format
    uint32_t componentMask;
    uint32_t ispWidth;     // ISP public attributes: sensor size, rate, Bayer order, WDR
    uint32_t ispHeight;
    uint32_t ispFps;
    int32_t bayer;
    int32_t ispWdr;
    int32_t mipiInput;     // MIPI row: input mode, data type, WDR mode, lanes
    int32_t mipiDataType;
    int32_t mipiWdr;
    int16_t lanesMode1[4];  // lanes on chips of lane-divide mode 1
    int16_t lanesMode0[4];  // lanes on chips of lane-divide mode 0
};
// Row k holds type k.
extern const SampleSensorRow kSampleSensorCatalogue[kSampleSensorTypeCount];

// Lane-divide mode of the chips the layer knows; -1 for any other identifier.
struct SampleChipLaneRow {
    uint32_t chipId;
    int32_t laneDivideMode;
};
extern const SampleChipLaneRow kSampleChipLaneModes[4];

// ---------------------------------------------------- video-input configuration

constexpr int32_t kSampleViMaxDev = 1;  // VI devices this build configures

// One VI device with its sensor, pipes and channel.
struct ViInfo {
    int32_t sensorType;
    int32_t sensorId;
    int32_t busId;           // low byte, sign-extended, goes to the sensor driver
    int32_t mipiDev;
    int32_t viDev;
    int32_t wdrMode;
    int32_t pipes[2];        // 0 or 1 in use, -1 empty
    int32_t masterPipeMode;  // VI-VPSS working mode, 0..5
    int32_t multiPipe;
    int32_t vcNumConfigured;
    int32_t ispBypass;
    int32_t pipePixelFormat;
    uint32_t vcNumbers[2];
    int32_t viChn;
    int32_t chnPixelFormat;
    int32_t dynamicRange;
    int32_t videoFormat;
    int32_t compressMode;
    int32_t snap;
    int32_t doublePipe;
    int32_t videoPipe;
    int32_t snapPipe;
    int32_t videoPipeMode;
    int32_t snapPipeMode;
};

struct ViConfig {
    ViInfo infos[kSampleViMaxDev];
    int32_t workingViIds[kSampleViMaxDev];
    int32_t workingViCount;
};

// ------------------------------------------------------------- bind tables

// How a helper's arguments fill one end of a binding.
enum class SampleBindEnd : int32_t {
    DevChn,      // two arguments: device, channel
    DevZeroChn,  // one argument: the device; channel 0 (a VPSS group)
    ZeroDevChn,  // one argument: the channel; device 0 (VENC, VDEC)
};

struct SampleBindRow {
    const char *bindHelper;
    const char *unbindHelper;
    MOD_ID_E srcMod;
    SampleBindEnd srcEnd;
    MOD_ID_E dstMod;
    SampleBindEnd dstEnd;
    const char *bindText;    // failure text of the bind; none: no message
    const char *unbindText;
};
constexpr int kSampleBindRowCount = 12;
extern const SampleBindRow kSampleBindTable[kSampleBindRowCount];

// ---------------------------------------------------------------- system

int32_t SAMPLE_COMM_SYS_Init(const VB_CONFIG_S *config);
int32_t SAMPLE_COMM_SYS_InitWithVbSupplement(const VB_CONFIG_S *config, uint32_t supplementMask);
int32_t SAMPLE_COMM_SYS_Exit();
int32_t SAMPLE_COMM_SYS_GetPicSize(int32_t picSize, SIZE_S *size);
int32_t SAMPLE_COMM_SYS_MemConfig();

int32_t SAMPLE_COMM_VI_Bind_VO(VI_PIPE viPipe, VI_CHN viChn, VO_LAYER voLayer, VO_CHN voChn);
int32_t SAMPLE_COMM_VI_UnBind_VO(VI_PIPE viPipe, VI_CHN viChn, VO_LAYER voLayer, VO_CHN voChn);
int32_t SAMPLE_COMM_VI_Bind_VPSS(VI_PIPE viPipe, VI_CHN viChn, VPSS_GRP vpssGrp);
int32_t SAMPLE_COMM_VI_UnBind_VPSS(VI_PIPE viPipe, VI_CHN viChn, VPSS_GRP vpssGrp);
int32_t SAMPLE_COMM_VI_Bind_VENC(VI_PIPE viPipe, VI_CHN viChn, VENC_CHN vencChn);
int32_t SAMPLE_COMM_VI_UnBind_VENC(VI_PIPE viPipe, VI_CHN viChn, VENC_CHN vencChn);
int32_t SAMPLE_COMM_VPSS_Bind_AVS(VPSS_GRP vpssGrp, VPSS_CHN vpssChn, AVS_GRP avsDev, AVS_CHN avsChn);
int32_t SAMPLE_COMM_VPSS_UnBind_AVS(VPSS_GRP vpssGrp, VPSS_CHN vpssChn, AVS_GRP avsDev, AVS_CHN avsChn);
int32_t SAMPLE_COMM_VPSS_Bind_VO(VPSS_GRP vpssGrp, VPSS_CHN vpssChn, VO_LAYER voLayer, VO_CHN voChn);
int32_t SAMPLE_COMM_VPSS_UnBind_VO(VPSS_GRP vpssGrp, VPSS_CHN vpssChn, VO_LAYER voLayer, VO_CHN voChn);
int32_t SAMPLE_COMM_VPSS_Bind_VENC(VPSS_GRP vpssGrp, VPSS_CHN vpssChn, VENC_CHN vencChn);
int32_t SAMPLE_COMM_VPSS_UnBind_VENC(VPSS_GRP vpssGrp, VPSS_CHN vpssChn, VENC_CHN vencChn);
int32_t SAMPLE_COMM_AVS_Bind_AVS(AVS_GRP srcDev, AVS_CHN srcChn, AVS_GRP dstDev, AVS_CHN dstChn);
int32_t SAMPLE_COMM_AVS_UnBind_AVS(AVS_GRP srcDev, AVS_CHN srcChn, AVS_GRP dstDev, AVS_CHN dstChn);
int32_t SAMPLE_COMM_AVS_Bind_VPSS(AVS_GRP avsDev, AVS_CHN avsChn, VPSS_GRP vpssGrp);
int32_t SAMPLE_COMM_AVS_UnBind_VPSS(AVS_GRP avsDev, AVS_CHN avsChn, VPSS_GRP vpssGrp);
int32_t SAMPLE_COMM_AVS_Bind_VENC(AVS_GRP avsDev, AVS_CHN avsChn, VENC_CHN vencChn);
int32_t SAMPLE_COMM_AVS_UnBind_VENC(AVS_GRP avsDev, AVS_CHN avsChn, VENC_CHN vencChn);
int32_t SAMPLE_COMM_AVS_Bind_VO(AVS_GRP avsDev, AVS_CHN avsChn, VO_LAYER voLayer, VO_CHN voChn);
int32_t SAMPLE_COMM_AVS_UnBind_VO(AVS_GRP avsDev, AVS_CHN avsChn, VO_LAYER voLayer, VO_CHN voChn);
int32_t SAMPLE_COMM_VDEC_Bind_VPSS(int32_t vdecChn, VPSS_GRP vpssGrp);
int32_t SAMPLE_COMM_VDEC_UnBind_VPSS(int32_t vdecChn, VPSS_GRP vpssGrp);
int32_t SAMPLE_COMM_VO_Bind_VO(VO_LAYER srcLayer, VO_CHN srcChn, VO_LAYER dstLayer, VO_CHN dstChn);
// Detaches whatever source feeds the destination (looked up from the platform).
int32_t SAMPLE_COMM_VO_UnBind_VO(VO_LAYER dstLayer, VO_CHN dstChn);

// Register helpers over the platform's "/dev/mem" (never the host's).
void *SAMPLE_SYS_IOMmap(uint64_t phyAddr, uint32_t size);
int32_t SAMPLE_SYS_IOUnmap(void *virAddr, uint32_t size);
int32_t SAMPLE_SYS_WriteReg32(uint64_t phyAddr, uint32_t value);
int32_t SAMPLE_SYS_ReadReg32(uint64_t phyAddr, uint32_t *value);

// ------------------------------------------------------------ video input

int32_t SAMPLE_COMM_VI_GetSensorInfo(ViInfo *info);
int32_t SAMPLE_COMM_VI_GetSensorInfo(ViConfig *config);  // fills infos[0]
int32_t SAMPLE_COMM_VI_GetSizeBySensor(int32_t sensorType, int32_t *sizeCode);
int32_t SAMPLE_COMM_VI_GetFrameRateBySensor(int32_t sensorType, uint32_t *fps);
int32_t SAMPLE_COMM_VI_GetMipiDevBySensor(int32_t sensorType, int32_t viDev);
int32_t SAMPLE_COMM_VI_GetModeThreeBySensor(int32_t sensorType, int32_t *out);
int32_t SAMPLE_COMM_VI_GetTripleBySensor(int32_t sensorType, int32_t out[3]);

// The kit's records for a sensor type, before the configuration's adjustments.
int32_t SAMPLE_COMM_VI_GetDevAttrBySns(int32_t sensorType, VI_DEV_ATTR_S *attr);
int32_t SAMPLE_COMM_VI_GetPipeAttrBySns(int32_t sensorType, VI_PIPE_ATTR_S *attr);
int32_t SAMPLE_COMM_VI_GetChnAttrBySns(int32_t sensorType, VI_CHN_ATTR_S *attr);

int32_t SAMPLE_COMM_VI_SetMipiHsMode(uint32_t mode);
int32_t SAMPLE_COMM_VI_EnableMipiClock(const ViConfig *config);
int32_t SAMPLE_COMM_VI_DisableMipiClock(const ViConfig *config);
int32_t SAMPLE_COMM_VI_ResetMipi(const ViConfig *config);
int32_t SAMPLE_COMM_VI_UnresetMipi(const ViConfig *config);
int32_t SAMPLE_COMM_VI_EnableSensorClock(const ViConfig *config);
int32_t SAMPLE_COMM_VI_DisableSensorClock(const ViConfig *config);
int32_t SAMPLE_COMM_VI_ResetSensor(const ViConfig *config);
int32_t SAMPLE_COMM_VI_UnresetSensor(const ViConfig *config);
int32_t SAMPLE_COMM_VI_ResetSns(uint32_t source);
int32_t SAMPLE_COMM_VI_GetMipiLaneMode();
int32_t SAMPLE_COMM_VI_GetComboAttrBySns(int32_t sensorType, int32_t mipiDev, combo_dev_attr_t *attr);
int32_t SAMPLE_COMM_VI_SetMipiAttr(const ViConfig *config);
int32_t SAMPLE_COMM_VI_StartMIPI(const ViConfig *config);
int32_t SAMPLE_COMM_VI_StopMIPI(const ViConfig *config);

int32_t SAMPLE_COMM_VI_StartDev(const ViInfo *info);
int32_t SAMPLE_COMM_VI_StopDev(const ViInfo *info);
int32_t SAMPLE_COMM_VI_BindPipeDev(const ViInfo *info);
int32_t SAMPLE_COMM_VI_StartViPipe(const ViInfo *info);
int32_t SAMPLE_COMM_VI_StopViPipe(const ViInfo *info);
int32_t SAMPLE_COMM_VI_StopSingleViPipe(VI_PIPE pipe);
int32_t SAMPLE_COMM_VI_StartViChn(const ViInfo *info);
int32_t SAMPLE_COMM_VI_StopViChn(const ViInfo *info);
int32_t SAMPLE_COMM_VI_CreateSingleVi(const ViInfo *info);
int32_t SAMPLE_COMM_VI_DestroySingleVi(const ViInfo *info);
int32_t SAMPLE_COMM_VI_CreateVi(const ViConfig *config);
int32_t SAMPLE_COMM_VI_DestroyVi(const ViConfig *config);
int32_t SAMPLE_COMM_VI_StartIsp(const ViInfo *info);
int32_t SAMPLE_COMM_VI_StopIsp(const ViInfo *info);
int32_t SAMPLE_COMM_VI_CreateIsp(const ViConfig *config);
int32_t SAMPLE_COMM_VI_DestroyIsp(const ViConfig *config);
int32_t SAMPLE_COMM_VI_SetParam(const ViConfig *config);
int32_t SAMPLE_COMM_VI_StartVi(const ViConfig *config);
int32_t SAMPLE_COMM_VI_StopVi(const ViConfig *config);

int32_t SAMPLE_COMM_VI_ModeSwitch_StartViPipe(const ViInfo *info);
int32_t SAMPLE_COMM_VI_ModeSwitch_EnableViPipe(const ViInfo *info);
int32_t SAMPLE_COMM_VI_ModeSwitch_StartViChn(const ViInfo *info);
int32_t SAMPLE_COMM_VI_StartPipe_Chn(const ViInfo *info);
int32_t SAMPLE_COMM_ModeSwitch_VI_CreateVi(const ViConfig *config);
int32_t SAMPLE_COMM_ModeSwitch_VI_StartPipe_Chn(const ViConfig *config);
int32_t SAMPLE_COMM_VI_SwitchISPMode(const ViConfig *config);
int32_t SAMPLE_COMM_VI_SwitchMode_StopVI(const ViConfig *config);
int32_t SAMPLE_COMM_VI_SwitchMode(const ViConfig *config);
int32_t SAMPLE_COMM_VI_ExitMpp(int32_t value);

// -------------------------------------------------------------------- ISP

constexpr int kSampleIspPipes = 2;

const ISP_SNS_OBJ_S *SAMPLE_COMM_ISP_GetSensorObj(int32_t sensorId);
int32_t SAMPLE_COMM_ISP_GetPubAttrBySensor(int32_t sensorType, ISP_PUB_ATTR_S *attr);
int32_t SAMPLE_COMM_ISP_Sensor_Regiter_callback(VI_PIPE pipe, int32_t sensorId);
int32_t SAMPLE_COMM_ISP_Sensor_UnRegiter_callback(VI_PIPE pipe);
int32_t SAMPLE_COMM_ISP_BindSns(VI_PIPE pipe, int32_t sensorId, int32_t sensorType, int8_t bus);
int32_t SAMPLE_COMM_ISP_Aelib_Callback(VI_PIPE pipe);
int32_t SAMPLE_COMM_ISP_Aelib_UnCallback(VI_PIPE pipe);
int32_t SAMPLE_COMM_ISP_Awblib_Callback(VI_PIPE pipe);
int32_t SAMPLE_COMM_ISP_Awblib_UnCallback(VI_PIPE pipe);
int32_t SAMPLE_COMM_ISP_Run(VI_PIPE pipe);
void *SAMPLE_COMM_ISP_Thread(void *arg);  // arg: the pipe number
int32_t SAMPLE_COMM_ISP_StopPipe(VI_PIPE pipe);
void SAMPLE_COMM_ISP_StopBothPipes();
int32_t SAMPLE_COMM_ISP_SetSharpness(uint32_t value);
// True while the pipe's run thread exists (started and not yet stopped).
bool SAMPLE_COMM_ISP_Running(VI_PIPE pipe);

// ------------------------------------------------------- video processing

int32_t SAMPLE_COMM_VPSS_Start(VPSS_GRP grp, const int32_t chnEnable[3], const VPSS_GRP_ATTR_S *grpAttr,
                               const VPSS_CHN_ATTR_S chnAttr[3]);
int32_t SAMPLE_COMM_VPSS_WRAP_Start(VPSS_GRP grp, const int32_t chnEnable[3], const VPSS_GRP_ATTR_S *grpAttr,
                                    const VPSS_CHN_ATTR_S chnAttr[3], const VPSS_CHN_BUF_WRAP_S *wrapAttr);
int32_t SAMPLE_COMM_VPSS_Stop(VPSS_GRP grp, const int32_t chnEnable[3]);
