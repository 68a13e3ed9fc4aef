// Region helpers of the media sample layer: the attach/detach pair the OSD uses, and the
// region facilities of the layer (creation by type, canvases, bitmaps from BMP files).
#pragma once

#include "hi_platform.h"

HI_S32 SAMPLE_REGION_AttachToChn(RGN_HANDLE handle, const MPP_CHN_S *chn, const RGN_CHN_ATTR_S *attr);
HI_S32 SAMPLE_REGION_DetachFromChn(RGN_HANDLE handle, const MPP_CHN_S *chn);
HI_S32 SAMPLE_REGION_Destroy(RGN_HANDLE handle);

// Handle bases of the region types (overlay 0, cover 40, coverEx 60, overlayEx 20, mosaic 80).
HI_S32 SAMPLE_REGION_GetMinHandle(RGN_TYPE_E type);       // -1 for other types
HI_S32 SAMPLE_REGION_GetMinHandleNoOverlay(RGN_TYPE_E type);  // 0 for other types
const char *SAMPLE_REGION_TypeName(RGN_TYPE_E type);      // "OVERLAY_RGN" ... "UNKNOWN"

HI_S32 SAMPLE_REGION_CreateOverLay(HI_S32 handleNum);
HI_S32 SAMPLE_REGION_CreateOverLayEx(HI_S32 handleNum);
HI_S32 SAMPLE_REGION_CreateCover(HI_S32 handleNum);
HI_S32 SAMPLE_REGION_CreateCoverEx(HI_S32 handleNum);
HI_S32 SAMPLE_REGION_CreateMosaic(HI_S32 handleNum);
HI_S32 SAMPLE_REGION_SetAttr(RGN_HANDLE handle, const RGN_ATTR_S *attr);
HI_S32 SAMPLE_REGION_GetAttr(RGN_HANDLE handle, RGN_ATTR_S *attr);
HI_S32 SAMPLE_REGION_SetDisplayAttr(RGN_HANDLE handle, const MPP_CHN_S *chn, const RGN_CHN_ATTR_S *attr);
HI_S32 SAMPLE_REGION_GetDisplayAttr(RGN_HANDLE handle, const MPP_CHN_S *chn, RGN_CHN_ATTR_S *attr);
HI_S32 SAMPLE_REGION_SetBitMap(RGN_HANDLE handle, const BITMAP_S *bitmap);
HI_S32 SAMPLE_REGION_GetUpCanvasInfo(RGN_HANDLE handle, RGN_CANVAS_INFO_S *canvas);

HI_S32 SAMPLE_COMM_REGION_Create(HI_S32 handleNum, RGN_TYPE_E type);
HI_S32 SAMPLE_COMM_REGION_Destroy(HI_S32 handleNum, RGN_TYPE_E type);
HI_S32 SAMPLE_COMM_REGION_AttachToChn(HI_S32 handleNum, RGN_TYPE_E type, const MPP_CHN_S *chn);
HI_S32 SAMPLE_COMM_REGION_DetachFrmChn(HI_S32 handleNum, RGN_TYPE_E type, const MPP_CHN_S *chn);
HI_S32 SAMPLE_COMM_REGION_SetBitMap(RGN_HANDLE handle, PIXEL_FORMAT_E format);
HI_S32 SAMPLE_COMM_REGION_GetUpCanvas(RGN_HANDLE handle);
HI_S32 SAMPLE_COMM_REGION_AttachToChn_2BPP(HI_S32 handleNum, RGN_TYPE_E type, const MPP_CHN_S *chn);
HI_S32 SAMPLE_COMM_REGION_2BPP_DrawLine(RGN_HANDLE handle);

// A BMP file into a bitmap of pixel format 8, 9, 11 or 12 (2BPP from ARGB1555); with a
// transparent key, pixels equal to it lose their alpha bit. The bitmap's data is new memory
// (free()). Into a canvas of format 8, 9 or 11.
HI_S32 SAMPLE_RGN_LoadBmp(const char *filename, BITMAP_S *bitmap, HI_BOOL transparent, HI_U32 key,
                          PIXEL_FORMAT_E format);
HI_S32 SAMPLE_RGN_LoadBmpToCanvas(const char *filename, const RGN_CANVAS_INFO_S *canvas);
