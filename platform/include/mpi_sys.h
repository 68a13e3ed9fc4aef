/* Media system operations. */
#ifndef MPI_SYS_H
#define MPI_SYS_H

#include "hi_comm_sys.h"

HI_EXTERN_C_BEGIN

HI_S32 HI_MPI_SYS_Init(HI_VOID);
HI_S32 HI_MPI_SYS_Exit(HI_VOID);
HI_S32 HI_MPI_SYS_SetConfig(const MPP_SYS_CONFIG_S* pstSysConfig);
HI_S32 HI_MPI_SYS_GetConfig(MPP_SYS_CONFIG_S* pstSysConfig);
HI_S32 HI_MPI_SYS_GetVersion(MPP_VERSION_S* pstVersion);
HI_S32 HI_MPI_SYS_GetChipId(HI_U32* pu32ChipId);

HI_S32 HI_MPI_SYS_Bind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn);
HI_S32 HI_MPI_SYS_UnBind(const MPP_CHN_S* pstSrcChn, const MPP_CHN_S* pstDestChn);
HI_S32 HI_MPI_SYS_GetBindbyDest(const MPP_CHN_S* pstDestChn, MPP_CHN_S* pstSrcChn);
HI_S32 HI_MPI_SYS_GetBindbySrc(const MPP_CHN_S* pstSrcChn, MPP_BIND_DEST_S* pstBindDest);

HI_S32 HI_MPI_SYS_SetVIVPSSMode(const VI_VPSS_MODE_S* pstVIVPSSMode);
HI_S32 HI_MPI_SYS_GetVIVPSSMode(VI_VPSS_MODE_S* pstVIVPSSMode);

/* A null zone name gives the default media memory zone. */
HI_S32 HI_MPI_SYS_SetMemConfig(const MPP_CHN_S* pstMppChn, const HI_CHAR* pcMmzName);
HI_S32 HI_MPI_SYS_GetMemConfig(const MPP_CHN_S* pstMppChn, HI_CHAR* pcMmzName);

/* Media memory: the physical address is the platform's address of the block,
   *ppVirAddr the process address of the same bytes. */
HI_S32 HI_MPI_SYS_MmzAlloc(HI_U64* pu64PhyAddr, HI_VOID** ppVirAddr, const HI_CHAR* pstrMmb,
                           const HI_CHAR* pstrZone, HI_U32 u32Len);
HI_S32 HI_MPI_SYS_MmzAlloc_Cached(HI_U64* pu64PhyAddr, HI_VOID** ppVirAddr, const HI_CHAR* pstrMmb,
                                  const HI_CHAR* pstrZone, HI_U32 u32Len);
HI_S32 HI_MPI_SYS_MmzFree(HI_U64 u64PhyAddr, HI_VOID* pVirAddr);
HI_S32 HI_MPI_SYS_MmzFlushCache(HI_U64 u64PhyAddr, HI_VOID* pVirAddr, HI_U32 u32Size);
/* Maps a range inside a media-memory allocation or a buffer block; none for other addresses. */
HI_VOID* HI_MPI_SYS_Mmap(HI_U64 u64PhyAddr, HI_U32 u32Size);
HI_VOID* HI_MPI_SYS_MmapCache(HI_U64 u64PhyAddr, HI_U32 u32Size);
HI_S32 HI_MPI_SYS_Munmap(HI_VOID* pVirAddr, HI_U32 u32Size);
HI_S32 HI_MPI_SYS_GetCurPTS(HI_U64* pu64CurPTS);

HI_EXTERN_C_END

#endif
