// The IVE module's sample pipeline and allocation helpers (see sample_comm_ive_sample.h).
#include "sample_comm_ive_sample.h"

#include <cstdlib>
#include <cstring>

#include "sample_comm_print.h"
#include "sample_comm_venc.h"
#include "sample_comm_vo.h"

namespace {

// Starts and stops a pipeline of VI, VPSS and, by switch, VO and VENC, and allocates media memory
// for images, data and cached blocks. The start function works out the picture sizes, sets up
// buffer pools and system, then starts stages before binding them; a failure jumps to the label
// that undoes what already stands. The stop function undoes the same stages in reverse and needs
// the same config and switches. The VO config stays in a file-level object between the two, so one
// pipeline can exist at a time. The flag here belongs to the separate bare system set-up, which
// tears the system down first and must not be called while the pipeline runs.
bool s_bIveMpiInit = false;

// The sample pipeline's state between its start and its stop.
SAMPLE_VO_CONFIG_S s_stVoConfig;
// Channel 0 carries the sensor's size and channel 1 the extra size asked for by the caller; the
// encoder is fed from channel 1.
constexpr HI_U32 kIvsVpssChns = 2;
constexpr VENC_CHN kIveVencChn = 0;

// Rounds v up to a multiple of a, which must not be 0: 100 with 16 gives 115 / 16 = 7, so 112.
HI_U32 Align(HI_U32 v, HI_U32 a) { return (v + a - 1) / a * a; }

}  // namespace

// Does its work once, until IveMpiExit clears the flag. A failed system init ends the process, so
// callers get no error to handle.
HI_VOID SAMPLE_COMM_IVE_CheckIveMpiInit(HI_VOID)
{
    if (s_bIveMpiInit) return;
    // Clears any set-up that is still in place, system before pools. The results are ignored
    // because there may be nothing to tear down.
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    // the kit wants buffer pools configured before the system, even none
    VB_CONFIG_S stVbConf{};
    HI_MPI_VB_SetConfig(&stVbConf);
    HI_MPI_VB_Init();
    HI_S32 s32Ret = HI_MPI_SYS_Init();
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_SYS_Init fail,Error(%#x)\n", s32Ret);
        SAMPLE_PRT("Ive mpi init failed!\n");
        fflush(stdout);
        exit(-1);
    }
    s_bIveMpiInit = true;
}

HI_S32 SAMPLE_COMM_IVE_IveMpiExit(HI_VOID)
{
    // Cleared before the exit is tried, so the next check sets everything up again even if this
    // exit fails. In that case the buffer pools are also left alone.
    s_bIveMpiInit = false;
    if (HI_MPI_SYS_Exit() != HI_SUCCESS) {
        SAMPLE_PRT("Sys exit failed!\n");
        return HI_FAILURE;
    }
    HI_MPI_VB_Exit();
    return HI_SUCCESS;
}

// Handles the single-plane types only. Another type returns HI_SUCCESS with the image untouched,
// so success does not by itself mean that there is a buffer.
HI_S32 SAMPLE_COMM_IVE_CreateImageByCached(IVE_IMAGE_S *pstImg, IVE_IMAGE_TYPE_E enType, HI_U32 u32Width,
                                           HI_U32 u32Height)
{
    if (pstImg == nullptr) {
        SAMPLE_PRT("pstImg is null\n");
        return HI_FAILURE;
    }
    HI_U32 bytes;
    switch (enType) {
        case IVE_IMAGE_TYPE_U8C1:
        case IVE_IMAGE_TYPE_S8C1: bytes = 1; break;
        case IVE_IMAGE_TYPE_S16C1:
        case IVE_IMAGE_TYPE_U16C1: bytes = 2; break;
        case IVE_IMAGE_TYPE_S32C1:
        case IVE_IMAGE_TYPE_U32C1: bytes = 4; break;
        case IVE_IMAGE_TYPE_S64C1:
        case IVE_IMAGE_TYPE_U64C1: bytes = 8; break;
        default: return HI_SUCCESS;  // the multi-plane types are not made cached
    }
    pstImg->enType = enType;
    pstImg->u32Width = u32Width;
    pstImg->u32Height = u32Height;
    pstImg->au32Stride[0] = Align(u32Width, 16);
    // The stride counts pixels, so the pixel size is multiplied in here: S16C1 at 100x50 takes 112
    // * 50 * 2 = 11200 bytes.
    HI_U32 u32Size = pstImg->au32Stride[0] * u32Height * bytes;
    HI_VOID *pVir = nullptr;
    // The CPU maps this block through its cache, so data it writes has to be flushed before the
    // hardware reads it.
    HI_S32 s32Ret = HI_MPI_SYS_MmzAlloc_Cached(&pstImg->au64PhyAddr[0], &pVir, nullptr, nullptr, u32Size);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Mmz Alloc fail,Error(%#x)\n", s32Ret);
        return s32Ret;
    }
    pstImg->au64VirAddr[0] = reinterpret_cast<HI_U64>(pVir);
    return HI_SUCCESS;
}

// Room for one byte per element in uncached memory: 100x50 gives a stride of 112 and 5600 bytes.
HI_S32 SAMPLE_COMM_IVE_CreateData(IVE_DATA_S *pstData, HI_U32 u32Width, HI_U32 u32Height)
{
    if (pstData == nullptr) {
        SAMPLE_PRT("pstData is null\n");
        return HI_FAILURE;
    }
    pstData->u32Width = u32Width;
    pstData->u32Height = u32Height;
    pstData->u32Stride = Align(u32Width, 16);
    HI_U32 u32Size = pstData->u32Stride * u32Height;
    HI_VOID *pVir = nullptr;
    HI_S32 s32Ret = HI_MPI_SYS_MmzAlloc(&pstData->u64PhyAddr, &pVir, nullptr, nullptr, u32Size);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Mmz Alloc fail,Error(%#x)\n", s32Ret);
        return s32Ret;
    }
    pstData->u64VirAddr = reinterpret_cast<HI_U64>(pVir);
    return HI_SUCCESS;
}

// Also fills pastSize, which StartVpss later takes as its channel sizes. Both arrays need
// u32VpssChnNum entries. A size that cannot be resolved returns before the system is touched, so
// there is nothing to undo.
HI_S32 SAMPLE_COMM_IVE_VbInit(const int32_t *paenSize, SIZE_S *pastSize, HI_U32 u32VpssChnNum)
{
    VB_CONFIG_S stVbConf{};
    // 128 pools on the larger chips; this one has VB_MAX_COMM_POOLS
    constexpr HI_U32 kMaxPools = 128 < VB_MAX_COMM_POOLS ? 128 : VB_MAX_COMM_POOLS;
    if (u32VpssChnNum > kMaxPools) u32VpssChnNum = kMaxPools;
    stVbConf.u32MaxPoolCnt = kMaxPools;
    for (HI_U32 i = 0; i < u32VpssChnNum; i++) {
        HI_S32 s32Ret = SAMPLE_COMM_SYS_GetPicSize(paenSize[i], &pastSize[i]);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("SAMPLE_COMM_SYS_GetPicSize failed,Error(%#x)!\n", s32Ret);
            return s32Ret;
        }
        // One and a half bytes per pixel for 4:2:0, with an odd height rounded up: 1920x1080 gives
        // 1920 * 540 * 3 = 3110400. The cast comes first so that the product is computed in 64
        // bits.
        HI_U64 u64BlkSize = static_cast<HI_U64>(Align(pastSize[i].u32Width, 8)) * ((pastSize[i].u32Height + 1) / 2) * 3;
        stVbConf.astCommPool[i].u64BlkSize = u64BlkSize;
        // The first pool, sized for the first entry of paenSize, gets more blocks than the others.
        stVbConf.astCommPool[i].u32BlkCnt = i == 0 ? 5 : 2;
    }
    HI_S32 s32Ret = SAMPLE_COMM_SYS_Init(&stVbConf);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_SYS_Init failed,Error(%#x)!\n", s32Ret);
        return s32Ret;
    }
    return HI_SUCCESS;
}

// Sets up group 0 with one user-mode channel for each size, without scaling the sizes themselves.
HI_S32 SAMPLE_IVS_StartVpss(const SIZE_S *pastSize, HI_U32 u32VpssChnNum)
{
    // The attribute and enable arrays below have three entries, so a larger number would write
    // past them.
    if (u32VpssChnNum > 3) u32VpssChnNum = 3;
    VPSS_GRP_ATTR_S stVpssGrpAttr{};
    stVpssGrpAttr.u32MaxW = 3840;
    stVpssGrpAttr.u32MaxH = 2160;
    stVpssGrpAttr.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    stVpssGrpAttr.enDynamicRange = DYNAMIC_RANGE_SDR8;
    // -1 for both source and destination rate switches frame rate control off, so no frames are
    // dropped for it.
    stVpssGrpAttr.stFrameRate = {-1, -1};
    stVpssGrpAttr.bNrEn = HI_FALSE;
    VPSS_CHN_ATTR_S astVpssChnAttr[3]{};
    int32_t abChnEnable[3] = {0, 0, 0};
    for (HI_U32 i = 0; i < u32VpssChnNum; i++) {
        abChnEnable[i] = 1;
        VPSS_CHN_ATTR_S &c = astVpssChnAttr[i];
        c.enChnMode = VPSS_CHN_MODE_USER;
        c.u32Width = pastSize[i].u32Width;
        c.u32Height = pastSize[i].u32Height;
        c.enVideoFormat = VIDEO_FORMAT_LINEAR;
        c.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
        c.enDynamicRange = DYNAMIC_RANGE_SDR8;
        c.enCompressMode = COMPRESS_MODE_NONE;
        c.stFrameRate = {-1, -1};
        // A depth above 0 is what lets user code fetch frames from the channel.
        c.u32Depth = 1;
        printf("For VPSS chan %d set W/H: %dx%d\n", i, c.u32Width, c.u32Height);
    }
    return SAMPLE_COMM_VPSS_Start(0, abChnEnable, &stVpssGrpAttr, astVpssChnAttr);
}

// Rebuilds the enable list from the number alone, so it has to be the number that StartVpss was
// given.
HI_VOID SAMPLE_IVS_StopVpss(HI_U32 u32VpssChnNum)
{
    int32_t abChnEnable[3] = {0, 0, 0};
    for (HI_U32 i = 0; i < u32VpssChnNum && i < 3; i++) abChnEnable[i] = 1;
    SAMPLE_COMM_VPSS_Stop(0, abChnEnable);
}

// The defaults are loaded into the file-level config, which StopVo passes on again; StopVo
// therefore belongs after a start.
HI_S32 SAMPLE_COMM_IVE_StartVo(HI_VOID)
{
    SAMPLE_COMM_VO_GetDefConfig(&s_stVoConfig);
    HI_S32 s32Ret = SAMPLE_COMM_VO_StartVO(&s_stVoConfig);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_COMM_VO_StartVO failed,Error(%#x)!\n", s32Ret);
        return s32Ret;
    }
    return HI_SUCCESS;
}

HI_VOID SAMPLE_COMM_IVE_StopVo(HI_VOID)
{
    SAMPLE_COMM_VO_StopVO(&s_stVoConfig);
}

// Uses only the first sensor entry and its first pipe. On failure the stages are already undone
// and the system is down, so the caller must not call the stop function as well.
HI_S32 SAMPLE_COMM_IVE_StartViVpssVencVo(ViConfig *pstViConfig, const SAMPLE_SWITCH_S *pstSwitch,
                                         int32_t *penExtPicSize)
{
    int32_t aenSize[kIvsVpssChns];
    SIZE_S astSize[kIvsVpssChns];
    HI_S32 s32Ret = SAMPLE_COMM_VI_GetSizeBySensor(pstViConfig->infos[0].sensorType, &aenSize[0]);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x),SAMPLE_COMM_VI_GetSizeBySensor failed!\n", s32Ret);
        return s32Ret;
    }
    aenSize[1] = *penExtPicSize;
    s32Ret = SAMPLE_COMM_IVE_VbInit(aenSize, astSize, kIvsVpssChns);
    // Returns directly, since no stage has been started yet. From the next step on, failures have
    // to go through the labels so that the system is shut down.
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x),SAMPLE_COMM_IVE_VbInit failed!\n", s32Ret);
        return s32Ret;
    }
    s32Ret = SAMPLE_COMM_VI_SetParam(pstViConfig);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x),SAMPLE_COMM_VI_SetParam failed!\n", s32Ret);
        goto END_INIT_0;
    }
    s32Ret = SAMPLE_COMM_VI_StartVi(pstViConfig);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x),SAMPLE_COMM_VI_StartVi failed!\n", s32Ret);
        goto END_INIT_0;
    }
    s32Ret = SAMPLE_IVS_StartVpss(astSize, kIvsVpssChns);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x),SAMPLE_IVS_StartVpss failed!\n", s32Ret);
        goto END_INIT_1;
    }
    s32Ret = SAMPLE_COMM_VI_Bind_VPSS(pstViConfig->infos[0].pipes[0], pstViConfig->infos[0].viChn, 0);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x),SAMPLE_COMM_VI_Bind_VPSS failed!\n", s32Ret);
        goto END_INIT_2;
    }
    if (pstSwitch->bVo == HI_TRUE) {
        s32Ret = SAMPLE_COMM_IVE_StartVo();
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("Error(%#x),SAMPLE_COMM_IVE_StartVo failed!\n", s32Ret);
            goto END_INIT_3;
        }
    }
    if (pstSwitch->bVenc == HI_TRUE) {
        VENC_GOP_ATTR_S stGopAttr;
        SAMPLE_COMM_VENC_GetGopAttr(0, &stGopAttr);
        s32Ret = SAMPLE_COMM_VENC_Start(kIveVencChn, PT_H264, aenSize[1], SAMPLE_RC_CBR, 0, false, &stGopAttr);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("Error(%#x),SAMPLE_COMM_VENC_Start failed!\n", s32Ret);
            goto END_INIT_4;
        }
        s32Ret = SAMPLE_COMM_VPSS_Bind_VENC(0, 1, kIveVencChn);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("Error(%#x),SAMPLE_COMM_VPSS_Bind_VENC failed!\n", s32Ret);
            goto END_INIT_5;
        }
        // Initialised inside this block on purpose of scope: at function level the gotos above
        // would jump past the initialisation into the labels, which C++ forbids.
        const int32_t chn = kIveVencChn;
        s32Ret = SAMPLE_COMM_VENC_StartGetStreamRing(&chn, 1);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("Error(%#x),SAMPLE_COMM_VENC_StartGetStream failed!\n", s32Ret);
            goto END_INIT_6;
        }
    }
    return HI_SUCCESS;

// Each label falls through to the next, so the entry point decides how much is undone. A failed
// encoder start enters at END_INIT_4 and stops VO, unbinds VI from VPSS, stops VPSS and VI, and
// shuts the system down.
END_INIT_6:
    SAMPLE_COMM_VPSS_UnBind_VENC(0, 1, kIveVencChn);
END_INIT_5:
    SAMPLE_COMM_VENC_Stop(kIveVencChn);
END_INIT_4:
    // The switch is tested again because this label is reached whether or not VO was started.
    if (pstSwitch->bVo == HI_TRUE) SAMPLE_COMM_IVE_StopVo();
END_INIT_3:
    SAMPLE_COMM_VI_UnBind_VPSS(pstViConfig->infos[0].pipes[0], pstViConfig->infos[0].viChn, 0);
END_INIT_2:
    SAMPLE_IVS_StopVpss(kIvsVpssChns);
END_INIT_1:
    SAMPLE_COMM_VI_StopVi(pstViConfig);
END_INIT_0:
    SAMPLE_COMM_SYS_Exit();
    return s32Ret;
}

// Consumers go before producers, and a binding is removed before the stages it joins are stopped.
HI_VOID SAMPLE_COMM_IVE_StopViVpssVencVo(ViConfig *pstViConfig, const SAMPLE_SWITCH_S *pstSwitch)
{
    if (pstSwitch->bVenc == HI_TRUE) {
        // The stream reader stops first, so it is not still fetching from the encoder channel when
        // that is stopped.
        SAMPLE_COMM_VENC_StopGetStreamRing();
        SAMPLE_COMM_VPSS_UnBind_VENC(0, 1, kIveVencChn);
        SAMPLE_COMM_VENC_Stop(kIveVencChn);
    }
    if (pstSwitch->bVo == HI_TRUE) SAMPLE_COMM_IVE_StopVo();
    SAMPLE_COMM_VI_UnBind_VPSS(pstViConfig->infos[0].pipes[0], pstViConfig->infos[0].viChn, 0);
    SAMPLE_IVS_StopVpss(kIvsVpssChns);
    SAMPLE_COMM_VI_StopVi(pstViConfig);
    SAMPLE_COMM_SYS_Exit();
}

// Hands back both addresses of the block. The caller owns it and needs the pair again to free it.
HI_S32 sample_common_malloc_mem_cache(HI_U64 *pu64PhyAddr, HI_VOID **ppVirAddr, HI_U32 u32Size)
{
    HI_S32 s32Ret = HI_MPI_SYS_MmzAlloc_Cached(pu64PhyAddr, ppVirAddr, nullptr, nullptr, u32Size);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x), MmzAlloc with cache failed!\n", s32Ret);
        return s32Ret;
    }
    return HI_SUCCESS;
}

// Both addresses have to come from the same allocation, since the platform releases the block and
// its mapping together.
HI_S32 sample_common_free_mem(HI_U64 u64PhyAddr, HI_VOID *pVirAddr)
{
    HI_S32 s32Ret = HI_MPI_SYS_MmzFree(u64PhyAddr, pVirAddr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("Error(%#x), HI_MPI_SYS_MmzFree failed!\n", s32Ret);
        return s32Ret;
    }
    return HI_SUCCESS;
}
