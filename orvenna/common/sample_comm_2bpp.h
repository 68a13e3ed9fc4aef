// Lines in a canvas of two bits per pixel (four pixels per byte).
#pragma once

#include "hi_type.h"

struct SAMPLE_2BPP_LINE_S {
    HI_S32 s32X1, s32Y1, s32X2, s32Y2;
    HI_U32 u32Thick;
    HI_U32 bDisplay;  // 1 draws, 0 erases
};

HI_S32 SAMPLE_2BPP_DrawLine_CheckParam(HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *line);
HI_S32 SAMPLE_2BPP_DrawLine_Horizontal(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *line);
HI_S32 SAMPLE_2BPP_DrawLine_Vertical(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *line);
HI_S32 SAMPLE_2BPP_DrawLine_LowSlope(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *line);
HI_S32 SAMPLE_2BPP_DrawLine_HighSlope(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *line);
// Checks the line, then draws it by its shape. `canvas` holds width * height / 4 bytes.
HI_S32 SAMPLE_COMM_2BPP_DrawLine(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *line);
