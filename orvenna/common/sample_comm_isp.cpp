// ISP of the sample layer: the sensor object, AE/AWB registration, the
// public attributes by sensor type and the per-pipe run thread.
#include <pthread.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstring>

#include "logger.h"
#include "sample_comm.h"
#include "securec.h"
#include "sample_comm_print.h"

// Looks up the sensor object behind a sensor number, fills the ISP's public attributes from the
// sensor catalogue, and registers the sensor, AE and AWB with a pipe. Each registration and its
// counterpart build the same descriptor from pipe number and library name, so nothing has to be
// kept between them. A run slot per pipe holds the thread that sits in the platform's run loop;
// stopping a pipe leaves that loop, joins the thread and only then unregisters AWB, AE and the
// sensor. The slots and the registered sensor numbers are shared without a lock, so callers must
// serialise start and stop.
static const char kLogFile[] = "sample_comm_isp";

namespace {

// Sensor number -> sensor type; fixed when the program is built.
constexpr int32_t kSensorTypeRegistry[1] = {kSampleSensorImx307_2l};

// Sensor number registered on each pipe (a registration writes 0).
int32_t g_registeredSensor[kSampleIspPipes] = {0, 1};

// The handle means something only while running is true. StopPipe resets the whole slot after its
// join, so a handle is not joined twice.
struct RunSlot {
    pthread_t thread{};
    bool running = false;
};
RunSlot g_runThreads[kSampleIspPipes];

// Has to hold before the per-pipe arrays are indexed; both have kSampleIspPipes entries.
bool PipeValid(VI_PIPE pipe)
{
    return pipe >= 0 && pipe < kSampleIspPipes;
}

// Registration and bus binding return 0 at once for these types, before they look for a sensor
// object.
bool TypeHasNoDriver(int32_t type)
{
    return type == 23 || type == 24 || type == 25;
}

ALG_LIB_S LibDescriptor(VI_PIPE pipe, const char *name)
{
    ALG_LIB_S lib;
    memset_s(&lib, sizeof(lib), 0, sizeof(lib));
    lib.s32Id = pipe;
    // The names are constants shorter than the field; the last byte stays NUL.
    memcpy_s(lib.acLibName, sizeof(lib.acLibName) - 1, name, strnlen(name, sizeof(lib.acLibName) - 1));
    return lib;
}

// One AE or AWB library (un)registration with the pipe's descriptor; a failure
// prints the red check line for the caller and its code is returned.
int32_t LibraryCall(HI_S32 (*call)(VI_PIPE, ALG_LIB_S *), VI_PIPE pipe, const char *libName, const char *text,
                    SampleCaller at)
{
    ALG_LIB_S lib = LibDescriptor(pipe, libName);
    const int32_t ret = call(pipe, &lib);
    if (ret != HI_SUCCESS) {
        SAMPLE_CHECK_PRT_AT(at, text, ret);
    }
    return ret;
}

}  // namespace

// Goes from number to type through the registry, then from type to driver object. The registry has
// one entry, so a number other than 0 gives null, as does a type without an object here; callers
// have to test the result.
const ISP_SNS_OBJ_S *SAMPLE_COMM_ISP_GetSensorObj(int32_t sensorId)
{
    if (sensorId < 0 || sensorId >= static_cast<int32_t>(sizeof(kSensorTypeRegistry) / sizeof(int32_t))) {
        return nullptr;
    }
    const int32_t type = kSensorTypeRegistry[sensorId];
    if (type == 6 || type == 7) {
        return &stSnsImx307_2l_Obj;
    }
    return nullptr;
}

// Fails only on a null attr. An unknown sensor type is not an error: it gets the catalogue row of
// kSampleSensorImx307_2l.
int32_t SAMPLE_COMM_ISP_GetPubAttrBySensor(int32_t sensorType, ISP_PUB_ATTR_S *attr)
{
    if (attr == nullptr) {
        return -1;
    }
    const bool known = sensorType >= 0 && sensorType < kSampleSensorTypeCount;
    // The index is replaced before the table is touched, so a negative or too large type cannot
    // read outside the catalogue.
    const SampleSensorRow &row = kSampleSensorCatalogue[known ? sensorType : kSampleSensorImx307_2l];
    ISP_PUB_ATTR_S a;
    memset_s(&a, sizeof(a), 0, sizeof(a));
    // This one type gets a fixed 1920x1080 window whatever pipe size its row gives; the other rows
    // use their pipe size. The sensor size below comes from the row's ISP size in both cases.
    if (row.type == 24) {
        a.stWndRect = {0, 0, 1920, 1080};
    } else {
        a.stWndRect = {0, 0, row.pipeWidth, row.pipeHeight};
    }
    a.stSnsSize = {row.ispWidth, row.ispHeight};
    a.f32FrameRate = static_cast<HI_FLOAT>(row.ispFps);
    a.enBayer = static_cast<ISP_BAYER_FORMAT_E>(row.bayer);
    a.enWDRMode = static_cast<WDR_MODE_E>(row.ispWdr);
    a.u8SnsMode = 0;
    *attr = a;
    return 0;
}

// Checks the sensor number, then the pipe, then whether the type needs a driver at all. A driver
// error is returned unchanged and leaves g_registeredSensor as it was.
int32_t SAMPLE_COMM_ISP_Sensor_Regiter_callback(VI_PIPE pipe, int32_t sensorId)
{
    if (sensorId != 0) {
        SAMPLE_PRT("invalid sensor id: %d\n", sensorId);
        return -1;
    }
    if (!PipeValid(pipe)) {
        SAMPLE_PRT("invalid pipe: %d\n", pipe);
        return -1;
    }
    if (TypeHasNoDriver(kSensorTypeRegistry[0])) {
        return 0;
    }
    const ISP_SNS_OBJ_S *obj = SAMPLE_COMM_ISP_GetSensorObj(sensorId);
    if (obj == nullptr) {
        SAMPLE_PRT("sensor %d not exist!\n", 0);
        return -1;
    }
    ALG_LIB_S ae = LibDescriptor(pipe, HI_AE_LIB_NAME);
    ALG_LIB_S awb = LibDescriptor(pipe, HI_AWB_LIB_NAME);
    if (obj->pfnRegisterCallback != nullptr) {
        const int32_t ret = obj->pfnRegisterCallback(pipe, &ae, &awb);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("sensor_register_callback failed with %#x!\n", static_cast<unsigned>(ret));
            return ret;
        }
    } else {
        SAMPLE_PRT("sensor_register_callback failed with HI_NULL!");
    }
    // The entry for pipe 1 starts at 1, which the unregister call refuses as an invalid sensor id;
    // this write is what lets that pipe be unregistered later.
    g_registeredSensor[pipe] = 0;
    return 0;
}

int32_t SAMPLE_COMM_ISP_Sensor_UnRegiter_callback(VI_PIPE pipe)
{
    if (!PipeValid(pipe)) {
        SAMPLE_PRT("invalid pipe: %d\n", pipe);
        return -1;
    }
    const int32_t sensorId = g_registeredSensor[pipe];
    if (sensorId != 0) {
        SAMPLE_PRT("%s: invalid sensor id: %d\n", __FUNCTION__, sensorId);
        return -1;
    }
    const ISP_SNS_OBJ_S *obj = SAMPLE_COMM_ISP_GetSensorObj(sensorId);
    if (obj == nullptr) {
        return -1;
    }
    ALG_LIB_S ae = LibDescriptor(pipe, HI_AE_LIB_NAME);
    ALG_LIB_S awb = LibDescriptor(pipe, HI_AWB_LIB_NAME);
    int32_t ret = 0;
    if (obj->pfnUnRegisterCallback != nullptr) {
        ret = obj->pfnUnRegisterCallback(pipe, &ae, &awb);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("sensor_unregister_callback failed with %#x!\n", static_cast<unsigned>(ret));
        }
    } else {
        SAMPLE_PRT("sensor_unregister_callback failed with HI_NULL!");
    }
    return ret;
}

// The unnamed third parameter has no effect. The bus number reaches the driver through its own
// setter.
int32_t SAMPLE_COMM_ISP_BindSns(VI_PIPE pipe, int32_t sensorId, int32_t, int8_t bus)
{
    if (sensorId != 0) {
        SAMPLE_PRT("invalid sensor id: %d\n", sensorId);
        return -1;
    }
    if (TypeHasNoDriver(kSensorTypeRegistry[0])) {
        return 0;
    }
    const ISP_SNS_OBJ_S *obj = SAMPLE_COMM_ISP_GetSensorObj(sensorId);
    if (obj == nullptr) {
        SAMPLE_PRT("sensor %d not exist!\n", 0);
        return -1;
    }
    // A missing setter is an error here, because the driver would otherwise never learn which bus
    // to use.
    if (obj->pfnSetBusInfo == nullptr) {
        SAMPLE_PRT("not support set sensor bus info!");
        return -1;
    }
    ISP_SNS_COMMBUS_U busInfo;
    memset_s(&busInfo, sizeof(busInfo), 0, sizeof(busInfo));
    // The struct was cleared first, so the bytes that the bus number does not cover go to the
    // driver as zero.
    busInfo.s8I2cDev = bus;
    const int32_t ret = obj->pfnSetBusInfo(pipe, busInfo);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("set sensor bus info failed with %#x!\n", static_cast<unsigned>(ret));
        return ret;
    }
    return 0;
}

int32_t SAMPLE_COMM_ISP_Aelib_Callback(VI_PIPE pipe)
{
    return LibraryCall(HI_MPI_AE_Register, pipe, HI_AE_LIB_NAME, "aelib register call back", SAMPLE_HERE);
}

int32_t SAMPLE_COMM_ISP_Aelib_UnCallback(VI_PIPE pipe)
{
    return LibraryCall(HI_MPI_AE_UnRegister, pipe, HI_AE_LIB_NAME, "aelib unregister call back", SAMPLE_HERE);
}

int32_t SAMPLE_COMM_ISP_Awblib_Callback(VI_PIPE pipe)
{
    return LibraryCall(HI_MPI_AWB_Register, pipe, HI_AWB_LIB_NAME, "awblib register call back", SAMPLE_HERE);
}

int32_t SAMPLE_COMM_ISP_Awblib_UnCallback(VI_PIPE pipe)
{
    return LibraryCall(HI_MPI_AWB_UnRegister, pipe, HI_AWB_LIB_NAME, "awblib unregister call back", SAMPLE_HERE);
}

void *SAMPLE_COMM_ISP_Thread(void *arg)
{
    // The pipe number travels in the pointer value itself, so there is no argument memory to keep
    // alive or free.
    const auto pipe = static_cast<VI_PIPE>(reinterpret_cast<intptr_t>(arg));
    char name[20];
    std::snprintf(name, sizeof(name), "ISP%d_RUN", pipe);
    prctl(PR_SET_NAME, name, 0, 0, 0);

    // Blocks while the ISP runs and returns after HI_MPI_ISP_Exit. An early error ends the thread
    // but leaves running set, so the pipe still has to go through StopPipe.
    const int32_t ret = HI_MPI_ISP_Run(pipe);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_ISP_Run failed with %#x!\n", static_cast<unsigned>(ret));
    }
    return nullptr;
}

// A failed thread start returns the positive pthread error number, not -1, so callers should
// compare with 0 rather than test for a negative value.
int32_t SAMPLE_COMM_ISP_Run(VI_PIPE pipe)
{
    if (!PipeValid(pipe)) {
        SAMPLE_PRT("invalid pipe: %d\n", pipe);
        return -1;
    }
    if (g_runThreads[pipe].running) {
        // A second run thread would race the first inside the platform's run loop.
        SAMPLE_PRT("isp %d is already running!\n", pipe);
        return -1;
    }
    const int err = pthread_create(&g_runThreads[pipe].thread, nullptr, SAMPLE_COMM_ISP_Thread,
                                   reinterpret_cast<void *>(static_cast<intptr_t>(pipe)));
    if (err != 0) {
        SAMPLE_PRT("create isp running thread failed!, error: %d, %s\r\n", err, strerror(err));
        return err;
    }
    // Set only after the thread exists, so StopPipe cannot join a handle that was never filled.
    g_runThreads[pipe].running = true;
    return 0;
}

bool SAMPLE_COMM_ISP_Running(VI_PIPE pipe)
{
    return PipeValid(pipe) && g_runThreads[pipe].running;
}

// A pipe that is not running gives 0 and nothing is unregistered, which makes a second stop
// harmless.
int32_t SAMPLE_COMM_ISP_StopPipe(VI_PIPE pipe)
{
    if (!PipeValid(pipe) || !g_runThreads[pipe].running) {
        return 0;
    }
    // Has to come before the join: the thread leaves HI_MPI_ISP_Run only after this call, and the
    // join would otherwise wait forever. The libraries are unregistered after the join, when the
    // run loop no longer uses them.
    HI_MPI_ISP_Exit(pipe);
    pthread_join(g_runThreads[pipe].thread, nullptr);
    SAMPLE_COMM_ISP_Awblib_UnCallback(pipe);
    SAMPLE_COMM_ISP_Aelib_UnCallback(pipe);
    // Only the sensor's result is returned; AE and AWB failures are just printed.
    const int32_t ret = SAMPLE_COMM_ISP_Sensor_UnRegiter_callback(pipe);
    g_runThreads[pipe] = RunSlot{};
    return ret;
}

void SAMPLE_COMM_ISP_StopBothPipes()
{
    SAMPLE_COMM_ISP_StopPipe(0);
    SAMPLE_COMM_ISP_StopPipe(1);
}

// Works on pipe 0. The current attributes are read first and written back with just the enable
// flag changed, so the other sharpening settings survive.
int32_t SAMPLE_COMM_ISP_SetSharpness(uint32_t value)
{
    ISP_SHARPEN_ATTR_S attr;
    memset_s(&attr, sizeof(attr), 0, sizeof(attr));
    int32_t ret = HI_MPI_ISP_GetIspSharpenAttr(0, &attr);
    if (ret != HI_SUCCESS) {
        LOGI("SAMPLE_COMM_ISP_SetSharpness(HI_MPI_ISP_GetIspSharpenAttr) failed with %#x!\n",
             static_cast<unsigned>(ret));
        return ret;
    }
    // The write is skipped when the flag already has the wanted value.
    if (static_cast<uint32_t>(attr.bEnable) == value) {
        return 0;
    }
    attr.bEnable = static_cast<HI_BOOL>(value);
    ret = HI_MPI_ISP_SetIspSharpenAttr(0, &attr);
    if (ret != HI_SUCCESS) {
        LOGI("SAMPLE_COMM_ISP_SetSharpness(HI_MPI_ISP_SetIspSharpenAttr) failed with %#x!\n",
             static_cast<unsigned>(ret));
        return ret;
    }
    return 0;
}
