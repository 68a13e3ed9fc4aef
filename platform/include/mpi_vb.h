/* Video-buffer pool operations. */
#ifndef MPI_VB_H
#define MPI_VB_H

#include "hi_comm_vb.h"

/* Sets up the video-buffer pools and hands out blocks from them. Init takes no argument, so the
   pool layout has to be given through SetConfig first; blocks are then taken, used by handle or
   physical address, and released. */
HI_EXTERN_C_BEGIN

HI_S32 HI_MPI_VB_SetConfig(const VB_CONFIG_S* pstVbConfig);
HI_S32 HI_MPI_VB_GetConfig(VB_CONFIG_S* pstVbConfig);
HI_S32 HI_MPI_VB_SetConf(const VB_CONFIG_S* pstVbConfig); /* older name of SetConfig */
HI_S32 HI_MPI_VB_Init(HI_VOID);
HI_S32 HI_MPI_VB_Exit(HI_VOID);
HI_S32 HI_MPI_VB_SetSupplementConfig(const VB_SUPPLEMENT_CONFIG_S* pstSupplementConfig);
HI_S32 HI_MPI_VB_GetSupplementConfig(VB_SUPPLEMENT_CONFIG_S* pstSupplementConfig);
HI_S32 HI_MPI_VB_SetSupplementConf(const VB_SUPPLEMENT_CONFIG_S* pstSupplementConfig);
HI_S32 HI_MPI_VB_SetModPoolConfig(VB_UID_E enVbUid, const VB_CONFIG_S* pstVbConfig);
HI_S32 HI_MPI_VB_InitModCommPool(VB_UID_E enVbUid);
HI_S32 HI_MPI_VB_ExitModCommPool(VB_UID_E enVbUid);

/* Returns a pool number, not a status, so compare the result with VB_INVALID_POOLID instead of
   HI_SUCCESS. */
VB_POOL HI_MPI_VB_CreatePool(VB_POOL_CONFIG_S* pstVbPoolCfg);
HI_S32 HI_MPI_VB_DestroyPool(VB_POOL Pool);
/* Pool VB_INVALID_POOLID takes the smallest common block that is large enough. */
VB_BLK HI_MPI_VB_GetBlock(VB_POOL Pool, HI_U64 u64BlkSize, const HI_CHAR* pcMmzName);
/* Balances a successful GetBlock; a block that is never released stays out of its pool. */
HI_S32 HI_MPI_VB_ReleaseBlock(VB_BLK Block);
VB_BLK HI_MPI_VB_PhysAddr2Handle(HI_U64 u64PhyAddr);
HI_U64 HI_MPI_VB_Handle2PhysAddr(VB_BLK Block);
VB_POOL HI_MPI_VB_Handle2PoolId(VB_BLK Block);
/* The count comes back as the return value, so a positive result is not an error code. */
HI_S32 HI_MPI_VB_InquireUserCnt(VB_BLK Block);
/* Reports only a status; the process address of a block is then obtained through GetBlockVirAddr. */
HI_S32 HI_MPI_VB_MmapPool(VB_POOL Pool);
HI_S32 HI_MPI_VB_MunmapPool(VB_POOL Pool);
HI_S32 HI_MPI_VB_GetBlockVirAddr(VB_POOL Pool, HI_U64 u64PhyAddr, HI_VOID** ppVirAddr);

HI_EXTERN_C_END

#endif
