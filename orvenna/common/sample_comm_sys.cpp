// Media system of the sample layer: SYS and VB bring-up and exit, picture
// sizes, bindings between modules, and the register helpers over /dev/mem.
#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "logger.h"
#include "sample_comm.h"
#include "sample_comm_print.h"

// Brings the media system up and down, binds modules to each other and gives access to physical
// registers. Start-up goes through one shared routine that resets SYS and VB before configuring
// them. The bind helpers are generated by a macro from one table: a row says which modules are
// joined and how the helper's arguments map to device and channel numbers. The register functions
// map the pages around a physical address through one shared descriptor, access them and unmap
// them again.
[[maybe_unused]] static const char kLogFile[] = "sample_comm_sys.c";

// SAMPLE_COMM_SYS_GetPicSize uses the size number as an index and does not search the first
// column, so each row has to stay at the position its number names.
const SamplePicSizeRow kSamplePicSizes[kSamplePicSizeCount] = {
    {0, 352, 288},    {1, 640, 360},    {2, 640, 480},    {3, 640, 360},    {4, 720, 576},
    {5, 720, 480},    {6, 1280, 720},   {7, 1920, 1080},  {8, 2304, 1296},  {9, 2592, 1520},
    {10, 2592, 1536}, {11, 2592, 1944}, {12, 2688, 1520}, {13, 2688, 1536}, {14, 2688, 1944},
    {15, 2716, 1524}, {16, 3840, 2160}, {17, 4096, 2160}, {18, 3000, 3000}, {19, 4000, 3000},
    {20, 7680, 4320}, {21, 3840, 8640},
};

// ------------------------------------------------------------ bring-up

namespace {

// SYS and VB are exited first, whatever follows. The supplement, when there is
// one, is set between the VB configuration and the VB init; only the plain
// bring-up exits VB again after a failed SYS init.
int32_t InitSysAndVb(const VB_CONFIG_S *config, const VB_SUPPLEMENT_CONFIG_S *supplement, bool exitVbOnSysFailure,
                     SampleCaller at)
{
    // SYS goes down before VB, the reverse of the start order below. The results are ignored
    // because on a first start there may be nothing to exit. This also runs before the null check,
    // so a call with a null config still shuts down a running system.
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();

    if (config == nullptr) {
        SAMPLE_PRT_AT(at, "input parameter is null, it is invaild!");
        return -1;
    }
    // The pool configuration has to be in place before HI_MPI_VB_Init, which sets the pools up
    // from it.
    if (HI_MPI_VB_SetConf(config) != HI_SUCCESS) {
        SAMPLE_PRT_AT(at, "HI_MPI_VB_SetConf failed!");
        return -1;
    }
    if (supplement != nullptr && HI_MPI_VB_SetSupplementConf(supplement) != HI_SUCCESS) {
        SAMPLE_PRT_AT(at, "HI_MPI_VB_SetSupplementConf failed!");
        return -1;
    }
    if (HI_MPI_VB_Init() != HI_SUCCESS) {
        SAMPLE_PRT_AT(at, "HI_MPI_VB_Init failed!");
        return -1;
    }
    if (HI_MPI_SYS_Init() != HI_SUCCESS) {
        SAMPLE_PRT_AT(at, "HI_MPI_SYS_Init failed!");
        // Without this exit VB stays initialised after the failure, until the next bring-up or
        // SAMPLE_COMM_SYS_Exit takes it down.
        if (exitVbOnSysFailure) {
            HI_MPI_VB_Exit();
        }
        return -1;
    }
    return 0;
}

}  // namespace

// SAMPLE_HERE is taken in this function and handed down, so failures inside the shared routine are
// logged against the public entry point.
int32_t SAMPLE_COMM_SYS_Init(const VB_CONFIG_S *config)
{
    return InitSysAndVb(config, nullptr, true, SAMPLE_HERE);
}

// The supplement is passed even when the mask is 0, so HI_MPI_VB_SetSupplementConf is called in
// every case that gets that far.
int32_t SAMPLE_COMM_SYS_InitWithVbSupplement(const VB_CONFIG_S *config, uint32_t supplementMask)
{
    VB_SUPPLEMENT_CONFIG_S supplement{};
    supplement.u32SupplementConfig = supplementMask;
    return InitSysAndVb(config, &supplement, false, SAMPLE_HERE);
}

// Shuts down from the consumer end: display, then SYS, then the decoder's common pools and finally
// VB, which owns the buffers the others use. Only the result of that last step is returned;
// earlier failures go unreported.
int32_t SAMPLE_COMM_SYS_Exit()
{
    // The display path is never started on the panel; switching it off is harmless.
    HI_MPI_VO_DisableChn(0, 0);
    HI_MPI_VO_DisableVideoLayer(0);
    HI_MPI_VO_Disable(0);
    HI_MPI_SYS_Exit();
    HI_MPI_VB_ExitModCommPool(VB_UID_VDEC);
    return HI_MPI_VB_Exit();
}

// Accepts numbers from 0 up to but not including kSamplePicSizeCount; for example 7 gives 1920 by
// 1080. On failure *size is left untouched.
int32_t SAMPLE_COMM_SYS_GetPicSize(int32_t picSize, SIZE_S *size)
{
    if (picSize < 0 || picSize >= kSamplePicSizeCount || size == nullptr) {
        return -1;
    }
    size->u32Width = kSamplePicSizes[picSize].width;
    size->u32Height = kSamplePicSizes[picSize].height;
    return 0;
}

// Makes one call per device and channel, 75 in all: 18 for VI, 32 for AVS, 8 for VPSS, 16 for VENC
// and 1 for VO. The first failure ends it, and settings made up to then remain.
int32_t SAMPLE_COMM_SYS_MemConfig()
{
    // Both bounds are inclusive, as the loops use <=, so channels 0 to 8 are nine calls for each
    // VI device.
    struct Range {
        MOD_ID_E mod;
        int32_t firstDev, lastDev, firstChn, lastChn;
        const char *text;
    };
    static const Range kRanges[] = {
        {HI_ID_VI, 0, 0, 0, 8, "HI_MPI_SYS_SetMemConfig ERR !"},
        {HI_ID_VI, 1, 1, 0, 8, "HI_MPI_SYS_SetMemConfig ERR !"},
        {HI_ID_AVS, 0, 31, 0, 0, "HI_MPI_SYS_SetMemConfig ERR !"},
        {HI_ID_VPSS, 0, 7, 0, 0, "HI_MPI_SYS_SetMemConfig ERR !"},
        {HI_ID_VENC, 0, 0, 0, 15, "HI_MPI_SYS_SetMemConf ERR !"},
        {HI_ID_VO, 0, 0, 0, 0, "HI_MPI_SYS_SetMemConfig ERR !"},
    };
    for (const Range &r : kRanges) {
        for (int32_t dev = r.firstDev; dev <= r.lastDev; ++dev) {
            for (int32_t chn = r.firstChn; chn <= r.lastChn; ++chn) {
                MPP_CHN_S mppChn{r.mod, dev, chn};
                if (HI_MPI_SYS_SetMemConfig(&mppChn, nullptr) != HI_SUCCESS) {
                    SAMPLE_PRT("%s", r.text);
                    return -1;
                }
            }
        }
    }
    return 0;
}

// ------------------------------------------------------------- bindings

const SampleBindRow kSampleBindTable[kSampleBindRowCount] = {
    {"SAMPLE_COMM_VI_Bind_VO", "SAMPLE_COMM_VI_UnBind_VO", HI_ID_VI, SampleBindEnd::DevChn, HI_ID_VO,
     SampleBindEnd::DevChn, "HI_MPI_SYS_Bind(VI-VO)", "HI_MPI_SYS_UnBind(VI-VO)"},
    {"SAMPLE_COMM_VI_Bind_VPSS", "SAMPLE_COMM_VI_UnBind_VPSS", HI_ID_VI, SampleBindEnd::DevChn, HI_ID_VPSS,
     SampleBindEnd::DevZeroChn, "HI_MPI_SYS_Bind(VI-VPSS)", "HI_MPI_SYS_UnBind(VI-VPSS)"},
    {"SAMPLE_COMM_VI_Bind_VENC", "SAMPLE_COMM_VI_UnBind_VENC", HI_ID_VI, SampleBindEnd::DevChn, HI_ID_VENC,
     SampleBindEnd::ZeroDevChn, "HI_MPI_SYS_Bind(VI-VENC)", "HI_MPI_SYS_UnBind(VI-VENC)"},
    {"SAMPLE_COMM_VPSS_Bind_AVS", "SAMPLE_COMM_VPSS_UnBind_AVS", HI_ID_VPSS, SampleBindEnd::DevChn, HI_ID_AVS,
     SampleBindEnd::DevChn, "HI_MPI_SYS_Bind(VPSS-AVS)", "HI_MPI_SYS_UnBind(VPSS-AVS)"},
    {"SAMPLE_COMM_VPSS_Bind_VO", "SAMPLE_COMM_VPSS_UnBind_VO", HI_ID_VPSS, SampleBindEnd::DevChn, HI_ID_VO,
     SampleBindEnd::DevChn, "HI_MPI_SYS_Bind(VPSS-VO)", "HI_MPI_SYS_UnBind(VPSS-VO)"},
    {"SAMPLE_COMM_VPSS_Bind_VENC", "SAMPLE_COMM_VPSS_UnBind_VENC", HI_ID_VPSS, SampleBindEnd::DevChn, HI_ID_VENC,
     SampleBindEnd::ZeroDevChn, "HI_MPI_SYS_Bind(VPSS-VENC)", "HI_MPI_SYS_UnBind(VPSS-VENC)"},
    {"SAMPLE_COMM_AVS_Bind_AVS", "SAMPLE_COMM_AVS_UnBind_AVS", HI_ID_AVS, SampleBindEnd::DevChn, HI_ID_AVS,
     SampleBindEnd::DevChn, "HI_MPI_SYS_Bind(AVS-AVS)", "HI_MPI_SYS_UnBind(AVS-AVS)"},
    {"SAMPLE_COMM_AVS_Bind_VPSS", "SAMPLE_COMM_AVS_UnBind_VPSS", HI_ID_AVS, SampleBindEnd::DevChn, HI_ID_VPSS,
     SampleBindEnd::DevZeroChn, "HI_MPI_SYS_Bind(AVS-VPSS)", "HI_MPI_SYS_UnBind(AVS-VPSS)"},
    {"SAMPLE_COMM_AVS_Bind_VENC", "SAMPLE_COMM_AVS_UnBind_VENC", HI_ID_AVS, SampleBindEnd::DevChn, HI_ID_VENC,
     SampleBindEnd::ZeroDevChn, "HI_MPI_SYS_Bind(AVS-VENC)", "HI_MPI_SYS_UnBind(AVS-VENC)"},
    {"SAMPLE_COMM_AVS_Bind_VO", "SAMPLE_COMM_AVS_UnBind_VO", HI_ID_AVS, SampleBindEnd::DevChn, HI_ID_VO,
     SampleBindEnd::DevChn, "HI_MPI_SYS_Bind(AVS-VO)", "HI_MPI_SYS_UnBind(AVS-VO)"},
    {"SAMPLE_COMM_VDEC_Bind_VPSS", "SAMPLE_COMM_VDEC_UnBind_VPSS", HI_ID_VDEC, SampleBindEnd::ZeroDevChn,
     HI_ID_VPSS, SampleBindEnd::DevZeroChn, "HI_MPI_SYS_Bind(VDEC-VPSS)", "HI_MPI_SYS_UnBind(VDEC-VPSS)"},
    {"SAMPLE_COMM_VO_Bind_VO", "SAMPLE_COMM_VO_UnBind_VO", HI_ID_VO, SampleBindEnd::DevChn, HI_ID_VO,
     SampleBindEnd::DevChn, nullptr, nullptr},
};

namespace {

// These are indexes into kSampleBindTable, so the order here must follow the order of its rows. A
// row inserted in one place only would make the later helpers bind the wrong modules.
enum BindRowIndex {
    kViVo, kViVpss, kViVenc, kVpssAvs, kVpssVo, kVpssVenc, kAvsAvs, kAvsVpss, kAvsVenc, kAvsVo, kVdecVpss, kVoVo,
};

// Fills one end from the arguments at *next, in order.
MPP_CHN_S FillEnd(MOD_ID_E mod, SampleBindEnd end, const int32_t *args, int *next)
{
    MPP_CHN_S chn{mod, 0, 0};
    // DevChn takes two arguments, the other two forms take one and leave the missing number at 0.
    // The arguments are not counted here, so each helper must pass exactly as many as its row
    // consumes.
    switch (end) {
    case SampleBindEnd::DevChn:
        chn.s32DevId = args[(*next)++];
        chn.s32ChnId = args[(*next)++];
        break;
    case SampleBindEnd::DevZeroChn:
        chn.s32DevId = args[(*next)++];
        break;
    case SampleBindEnd::ZeroDevChn:
        chn.s32ChnId = args[(*next)++];
        break;
    }
    return chn;
}

// One bind or unbind of a table row; the red line names the helper and its line.
int32_t BindByRow(int row, bool bind, const int32_t *args, SampleCaller at)
{
    const SampleBindRow &r = kSampleBindTable[row];
    // Shared by both ends, so the destination starts where the source stopped. For VI to VENC with
    // arguments 0, 1, 2 the source takes device 0 and channel 1, and the destination gets device 0
    // and channel 2. Source before destination is therefore a fixed order.
    int next = 0;
    const MPP_CHN_S src = FillEnd(r.srcMod, r.srcEnd, args, &next);
    const MPP_CHN_S dst = FillEnd(r.dstMod, r.dstEnd, args, &next);
    const int32_t ret = bind ? HI_MPI_SYS_Bind(&src, &dst) : HI_MPI_SYS_UnBind(&src, &dst);
    const char *text = bind ? r.bindText : r.unbindText;
    // A row with null texts, such as VO to VO, fails without a log line. The caller receives the
    // platform's own code in either case.
    if (ret != HI_SUCCESS && text != nullptr) {
        SAMPLE_CHECK_PRT_AT(at, text, ret);
    }
    return ret;
}

}  // namespace

// Contains the return, so it forms the entire body of a helper. It is a macro and not a function
// so that SAMPLE_HERE expands inside the helper and the log names that helper.
#define SAMPLE_BIND(row, bind, ...)                            \
    do {                                                       \
        const int32_t args_[] = {__VA_ARGS__};                 \
        return BindByRow((row), (bind), args_, SAMPLE_HERE);   \
    } while (0)

// A bind helper and its unbind partner over one table row, with the same
// parameters (params, in brackets) handed on in the same order.
#define SAMPLE_BIND_PAIR(bindName, unbindName, row, params, ...)       \
    int32_t bindName params { SAMPLE_BIND(row, true, __VA_ARGS__); }   \
    int32_t unbindName params { SAMPLE_BIND(row, false, __VA_ARGS__); }

// In each pair the arguments after the parameter list go source first and then destination,
// matching the two ends of the row.
SAMPLE_BIND_PAIR(SAMPLE_COMM_VI_Bind_VO, SAMPLE_COMM_VI_UnBind_VO, kViVo,
                 (VI_PIPE viPipe, VI_CHN viChn, VO_LAYER voLayer, VO_CHN voChn), viPipe, viChn, voLayer, voChn)
SAMPLE_BIND_PAIR(SAMPLE_COMM_VI_Bind_VPSS, SAMPLE_COMM_VI_UnBind_VPSS, kViVpss,
                 (VI_PIPE viPipe, VI_CHN viChn, VPSS_GRP vpssGrp), viPipe, viChn, vpssGrp)
SAMPLE_BIND_PAIR(SAMPLE_COMM_VI_Bind_VENC, SAMPLE_COMM_VI_UnBind_VENC, kViVenc,
                 (VI_PIPE viPipe, VI_CHN viChn, VENC_CHN vencChn), viPipe, viChn, vencChn)
SAMPLE_BIND_PAIR(SAMPLE_COMM_VPSS_Bind_AVS, SAMPLE_COMM_VPSS_UnBind_AVS, kVpssAvs,
                 (VPSS_GRP vpssGrp, VPSS_CHN vpssChn, AVS_GRP avsDev, AVS_CHN avsChn), vpssGrp, vpssChn, avsDev,
                 avsChn)
SAMPLE_BIND_PAIR(SAMPLE_COMM_VPSS_Bind_VO, SAMPLE_COMM_VPSS_UnBind_VO, kVpssVo,
                 (VPSS_GRP vpssGrp, VPSS_CHN vpssChn, VO_LAYER voLayer, VO_CHN voChn), vpssGrp, vpssChn, voLayer,
                 voChn)
SAMPLE_BIND_PAIR(SAMPLE_COMM_VPSS_Bind_VENC, SAMPLE_COMM_VPSS_UnBind_VENC, kVpssVenc,
                 (VPSS_GRP vpssGrp, VPSS_CHN vpssChn, VENC_CHN vencChn), vpssGrp, vpssChn, vencChn)
SAMPLE_BIND_PAIR(SAMPLE_COMM_AVS_Bind_AVS, SAMPLE_COMM_AVS_UnBind_AVS, kAvsAvs,
                 (AVS_GRP srcDev, AVS_CHN srcChn, AVS_GRP dstDev, AVS_CHN dstChn), srcDev, srcChn, dstDev, dstChn)
SAMPLE_BIND_PAIR(SAMPLE_COMM_AVS_Bind_VPSS, SAMPLE_COMM_AVS_UnBind_VPSS, kAvsVpss,
                 (AVS_GRP avsDev, AVS_CHN avsChn, VPSS_GRP vpssGrp), avsDev, avsChn, vpssGrp)
SAMPLE_BIND_PAIR(SAMPLE_COMM_AVS_Bind_VENC, SAMPLE_COMM_AVS_UnBind_VENC, kAvsVenc,
                 (AVS_GRP avsDev, AVS_CHN avsChn, VENC_CHN vencChn), avsDev, avsChn, vencChn)
SAMPLE_BIND_PAIR(SAMPLE_COMM_AVS_Bind_VO, SAMPLE_COMM_AVS_UnBind_VO, kAvsVo,
                 (AVS_GRP avsDev, AVS_CHN avsChn, VO_LAYER voLayer, VO_CHN voChn), avsDev, avsChn, voLayer, voChn)
SAMPLE_BIND_PAIR(SAMPLE_COMM_VDEC_Bind_VPSS, SAMPLE_COMM_VDEC_UnBind_VPSS, kVdecVpss,
                 (int32_t vdecChn, VPSS_GRP vpssGrp), vdecChn, vpssGrp)

int32_t SAMPLE_COMM_VO_Bind_VO(VO_LAYER srcLayer, VO_CHN srcChn, VO_LAYER dstLayer, VO_CHN dstChn)
{
    // Written out instead of using the pair macro because its unbind partner takes different
    // parameters: only the destination.
    SAMPLE_BIND(kVoVo, true, srcLayer, srcChn, dstLayer, dstChn);
}

#undef SAMPLE_BIND_PAIR
#undef SAMPLE_BIND

// Reaches the platform directly instead of through the table, since the source is not known until
// it has been looked up. If the lookup fails, its code is returned and nothing is unbound.
int32_t SAMPLE_COMM_VO_UnBind_VO(VO_LAYER dstLayer, VO_CHN dstChn)
{
    // The caller names only the destination: detach the source the platform reports for it.
    const MPP_CHN_S dst{HI_ID_VO, dstLayer, dstChn};
    MPP_CHN_S src{};
    const int32_t ret = HI_MPI_SYS_GetBindbyDest(&dst, &src);
    if (ret != HI_SUCCESS) {
        return ret;
    }
    return HI_MPI_SYS_UnBind(&src, &dst);
}

// ------------------------------------------------------ register helpers

namespace {

// Must be a power of two, because the code below rounds with the mask kPageSize - 1, and must suit
// the system's page size, because mmap takes only page-aligned offsets.
constexpr uint64_t kPageSize = 4096;

// Guards the opening of g_memFd, so that two threads making the first call together do not both
// open the node.
std::mutex g_memFdLock;
int g_memFd = -1;  // opened on first use and kept for the process

// Whole pages from the page start through the last byte; 64-bit so a large size cannot wrap.
size_t MapLength(uint32_t size, uint64_t pageOffset)
{
    // Size 4 at offset 4092 ends exactly at the page end and gives 4096; size 4 at offset 4094
    // crosses it and gives 8192. Size 0 at offset 0 would wrap round to a length of 0, which
    // SAMPLE_SYS_IOMmap rules out beforehand.
    return static_cast<size_t>(((static_cast<uint64_t>(size) + pageOffset - 1) & ~(kPageSize - 1)) + kPageSize);
}

}  // namespace

// Returns a pointer to the exact physical address, not to the start of its page, or null on
// failure. Release it with SAMPLE_SYS_IOUnmap and the same size, since the mapped length is worked
// out again from both.
void *SAMPLE_SYS_IOMmap(uint64_t phyAddr, uint32_t size)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(g_memFdLock);
        // A failed open leaves the descriptor negative, so the next call tries again. O_SYNC asks
        // for uncached access, which registers need so that reads and writes reach the hardware.
        if (g_memFd < 0) {
            // The platform's node, never the host's physical memory.
            g_memFd = platform_dev_open("/dev/mem", O_RDWR | O_SYNC);
            if (g_memFd < 0) {
                perror("Open dev/mem error");
                return nullptr;
            }
        }
        // Copied while the lock is held, so the mapping itself can run outside it. The descriptor
        // is not closed afterwards, which keeps the copy valid.
        fd = g_memFd;
    }
    if (size == 0) {
        SAMPLE_PRT("Func: %s u32Size can't be 0.\n", "SAMPLE_SYS_IOMmap");
        return nullptr;
    }
    // mmap needs a page-aligned offset, so the address is split: 0x1234 gives page start 0x1000
    // and offset 0x234, and the offset is added back to the returned pointer.
    const uint64_t pageStart = phyAddr & ~(kPageSize - 1);
    const uint64_t pageOffset = phyAddr - pageStart;
    void *map = platform_dev_mmap(nullptr, MapLength(size, pageOffset), PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                  static_cast<off_t>(pageStart));
    if (map == MAP_FAILED) {
        perror("mmap error");
        return nullptr;
    }
    return static_cast<uint8_t *>(map) + pageOffset;
}

// Recovers the mapping from the pointer alone. As the mapping starts on a page boundary, the
// pointer has the same offset within its page as the physical address had, so the start and length
// come out as they were in SAMPLE_SYS_IOMmap.
int32_t SAMPLE_SYS_IOUnmap(void *virAddr, uint32_t size)
{
    const auto addr = reinterpret_cast<uintptr_t>(virAddr);
    const uintptr_t pageStart = addr & ~static_cast<uintptr_t>(kPageSize - 1);
    const uint64_t pageOffset = addr - pageStart;
    return platform_dev_munmap(reinterpret_cast<void *>(pageStart), MapLength(size, pageOffset));
}

// Maps and unmaps around every single write, so repeated access is costly; a caller with many
// registers can hold one mapping instead. volatile keeps the compiler from dropping or merging the
// store. A non-zero result may also come from the unmap, after the value has been written.
int32_t SAMPLE_SYS_WriteReg32(uint64_t phyAddr, uint32_t value)
{
    void *p = SAMPLE_SYS_IOMmap(phyAddr, sizeof(uint32_t));
    if (p == nullptr) {
        return -1;
    }
    *static_cast<volatile uint32_t *>(p) = value;
    return SAMPLE_SYS_IOUnmap(p, sizeof(uint32_t));
}

// A null target is refused before anything is mapped, with a code different from the -1 of a
// failed mapping. *value is set before the unmap, so it holds the register's content even if the
// unmap then fails; when the mapping fails it is left unchanged.
int32_t SAMPLE_SYS_ReadReg32(uint64_t phyAddr, uint32_t *value)
{
    if (value == nullptr) {
        return HI_ERR_SYS_NULL_PTR;
    }
    void *p = SAMPLE_SYS_IOMmap(phyAddr, sizeof(uint32_t));
    if (p == nullptr) {
        return -1;
    }
    *value = *static_cast<volatile uint32_t *>(p);
    return SAMPLE_SYS_IOUnmap(p, sizeof(uint32_t));
}
