// The IVE module's sample pipeline and allocation helpers that no flow of orvenna calls:
// media system set-up for the engine, cached images and data blocks, pools for picture
// sizes, the IVS VPSS group, video output, and a whole VI-VPSS-VENC-VO pipeline.
#pragma once

#include <cstdint>

#include "hi_platform.h"
#include "sample_comm.h"

struct SAMPLE_SWITCH_S {
    HI_BOOL bVenc;
    HI_BOOL bVo;
};

HI_VOID SAMPLE_COMM_IVE_CheckIveMpiInit(HI_VOID);
HI_S32 SAMPLE_COMM_IVE_IveMpiExit(HI_VOID);
HI_S32 SAMPLE_COMM_IVE_CreateImageByCached(IVE_IMAGE_S *pstImg, IVE_IMAGE_TYPE_E enType, HI_U32 u32Width,
                                           HI_U32 u32Height);
HI_S32 SAMPLE_COMM_IVE_CreateData(IVE_DATA_S *pstData, HI_U32 u32Width, HI_U32 u32Height);
// Pools for the sizes (picture-size codes; their sizes are written to pastSize).
HI_S32 SAMPLE_COMM_IVE_VbInit(const int32_t *paenSize, SIZE_S *pastSize, HI_U32 u32VpssChnNum);
HI_S32 SAMPLE_IVS_StartVpss(const SIZE_S *pastSize, HI_U32 u32VpssChnNum);
HI_VOID SAMPLE_IVS_StopVpss(HI_U32 u32VpssChnNum);
HI_S32 SAMPLE_COMM_IVE_StartVo(HI_VOID);
HI_VOID SAMPLE_COMM_IVE_StopVo(HI_VOID);
HI_S32 SAMPLE_COMM_IVE_StartViVpssVencVo(ViConfig *pstViConfig, const SAMPLE_SWITCH_S *pstSwitch,
                                         int32_t *penExtPicSize);
HI_VOID SAMPLE_COMM_IVE_StopViVpssVencVo(ViConfig *pstViConfig, const SAMPLE_SWITCH_S *pstSwitch);
HI_S32 sample_common_malloc_mem_cache(HI_U64 *pu64PhyAddr, HI_VOID **ppVirAddr, HI_U32 u32Size);
HI_S32 sample_common_free_mem(HI_U64 u64PhyAddr, HI_VOID *pVirAddr);
