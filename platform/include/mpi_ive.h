/* Image engine operations. */
#ifndef MPI_IVE_H
#define MPI_IVE_H

#include "hi_comm_ive.h"

HI_EXTERN_C_BEGIN
/* Jobs run at once; Query reports them finished. */
HI_S32 HI_MPI_IVE_DMA(IVE_HANDLE* pIveHandle, IVE_DATA_S* pstSrc, IVE_DST_DATA_S* pstDst, IVE_DMA_CTRL_S* pstDmaCtrl,
                      HI_BOOL bInstant);
HI_S32 HI_MPI_IVE_Query(IVE_HANDLE IveHandle, HI_BOOL* pbFinish, HI_BOOL bBlock);
HI_EXTERN_C_END

#endif
