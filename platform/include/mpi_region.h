/* Overlay region operations. */
#ifndef MPI_REGION_H
#define MPI_REGION_H

#include "hi_comm_rgn.h"

/* Manages overlay regions as objects separate from the channels that show them. A region is
   created under a handle chosen by the caller, given its picture by bitmap or canvas, and attached
   to a channel with display attributes of its own. */
HI_EXTERN_C_BEGIN

HI_S32 HI_MPI_RGN_Create(RGN_HANDLE Handle, const RGN_ATTR_S* pstRegion);
HI_S32 HI_MPI_RGN_Destroy(RGN_HANDLE Handle);
HI_S32 HI_MPI_RGN_GetAttr(RGN_HANDLE Handle, RGN_ATTR_S* pstRegion);
HI_S32 HI_MPI_RGN_SetAttr(RGN_HANDLE Handle, const RGN_ATTR_S* pstRegion);
/* The bitmap is copied during the call. */
HI_S32 HI_MPI_RGN_SetBitMap(RGN_HANDLE Handle, const BITMAP_S* pstBitmap);
/* The channel attributes belong to this pairing of region and channel; RGN_ATTR_S describes the
   region itself. */
HI_S32 HI_MPI_RGN_AttachToChn(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, const RGN_CHN_ATTR_S* pstChnAttr);
HI_S32 HI_MPI_RGN_DetachFromChn(RGN_HANDLE Handle, const MPP_CHN_S* pstChn);
/* Changes an existing attachment, named by the same handle and channel. */
HI_S32 HI_MPI_RGN_SetDisplayAttr(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, const RGN_CHN_ATTR_S* pstChnAttr);
HI_S32 HI_MPI_RGN_GetDisplayAttr(RGN_HANDLE Handle, const MPP_CHN_S* pstChn, RGN_CHN_ATTR_S* pstChnAttr);
/* Second way to supply the picture: obtain the canvas here, draw into it, then call UpdateCanvas
   to present it. */
HI_S32 HI_MPI_RGN_GetCanvasInfo(RGN_HANDLE Handle, RGN_CANVAS_INFO_S* pstCanvasInfo);
HI_S32 HI_MPI_RGN_UpdateCanvas(RGN_HANDLE Handle);

HI_EXTERN_C_END

#endif
