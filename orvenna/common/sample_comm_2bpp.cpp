/*
 * Draws straight lines into a canvas that packs four 2-bit pixels into a byte, changing only the
 * upper bit of each pixel. SAMPLE_COMM_2BPP_DrawLine checks the line and then picks one of four
 * drawers by its direction. The drawers rely on that check for non-negative coordinates inside the
 * canvas and for two distinct end points. Single pixels go through Plot, while horizontal lines
 * also write whole bytes.
 */
#include "sample_comm_2bpp.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <utility>

#include "sample_comm_print.h"

namespace {

// The upper bit of pixel (x, y): pixel x of a row in byte (x + y * width) / 4, pixel 0 in the
// top two bits.
void Plot(HI_U8 *canvas, HI_U32 width, HI_U32 height, HI_S32 x, HI_S32 y, HI_U32 display)
{
    // Pixels outside the canvas are dropped silently, so callers may pass a thick line's overhang.
    if (x < 0 || y < 0 || static_cast<HI_U32>(x) >= width || static_cast<HI_U32>(y) >= height) return;
    // Rows follow each other without padding to a byte. With width 10, pixel (3, 1) has index 13:
    // byte 3, second pixel, mask 0x80 >> 2 = 0x20.
    const size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * width;
    const HI_U8 bit = static_cast<HI_U8>(0x80 >> (2 * (index % 4)));
    if (display)
        canvas[index / 4] |= bit;
    else
        canvas[index / 4] &= static_cast<HI_U8>(~bit);
}

}  // namespace

HI_S32 SAMPLE_2BPP_DrawLine_CheckParam(HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *l)
{
    if (l == nullptr) return HI_FAILURE;
    if (l->u32Thick == 0) {
        SAMPLE_PRT("u32Thick is illegal!\n");
        return HI_FAILURE;
    }
    if (l->bDisplay > 1) {
        SAMPLE_PRT("bDisplay is illegal!\n");
        return HI_FAILURE;
    }
    // Negative values must be refused before the casts to unsigned below.
    if (l->s32X1 < 0 || l->s32Y1 < 0 || l->s32X2 < 0 || l->s32Y2 < 0) {
        SAMPLE_PRT("The coordinates of the points cannot be less than 0!\n");
        return HI_FAILURE;
    }
    if (static_cast<HI_U32>(l->s32X1) > width - 1 || static_cast<HI_U32>(l->s32X2) > width - 1) {
        SAMPLE_PRT("Coordinate x cannot be greater than width-1!\n");
        return HI_FAILURE;
    }
    if (static_cast<HI_U32>(l->s32Y1) > height - 1 || static_cast<HI_U32>(l->s32Y2) > height - 1) {
        SAMPLE_PRT("Coordinate y cannot be greater than height-1!\n");
        return HI_FAILURE;
    }
    if (l->s32X1 == l->s32X2 && l->s32Y1 == l->s32Y2) {
        SAMPLE_PRT("stPoint1 is valued to stPoint2!\n");
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Thickness grows downwards from the line. Rows below the canvas are cut off and the call still
// succeeds, whereas the other drawers return failure when the thickness does not fit.
HI_S32 SAMPLE_2BPP_DrawLine_Horizontal(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *l)
{
    HI_S32 x0 = std::min(l->s32X1, l->s32X2), x1 = std::max(l->s32X1, l->s32X2);
    for (HI_U32 t = 0; t < l->u32Thick; t++) {
        HI_S32 y = l->s32Y1 + static_cast<HI_S32>(t);
        if (static_cast<HI_U32>(y) >= height) break;
        // Whole bytes of four pixels at once (0xAA sets, 0x55 keeps the lower bits), the ends pixel by pixel.
        HI_S32 x = x0;
        while (x <= x1) {
            size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * width;
            // Alignment is judged on index, not x, since a row may begin in the middle of a byte.
            // At y = 0, x from 2 to 9 plots 2 and 3, writes 4 to 7 as one byte, then plots 8 and
            // 9.
            if (index % 4 == 0 && x + 3 <= x1) {
                if (l->bDisplay)
                    canvas[index / 4] |= 0xAA;
                else
                    canvas[index / 4] &= 0x55;
                x += 4;
            } else {
                Plot(canvas, width, height, x, y, l->bDisplay);
                x++;
            }
        }
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_2BPP_DrawLine_Vertical(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *l)
{
    // Thickness grows to the right and is tested before anything is drawn: x 98 with thickness 3
    // is refused on a canvas 100 wide.
    if (static_cast<HI_U64>(l->s32X1) + l->u32Thick > width) {
        SAMPLE_PRT("(s32X + u32Thick) is illegal!\n");
        return HI_FAILURE;
    }
    HI_S32 y0 = std::min(l->s32Y1, l->s32Y2), y1 = std::max(l->s32Y1, l->s32Y2);
    for (HI_S32 y = y0; y <= y1; y++)
        for (HI_U32 t = 0; t < l->u32Thick; t++) Plot(canvas, width, height, l->s32X1 + static_cast<HI_S32>(t), y, l->bDisplay);
    return HI_SUCCESS;
}

HI_S32 SAMPLE_2BPP_DrawLine_LowSlope(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *l)
{
    // One pixel per column along x, y from the line's equation; thickness grows downwards.
    HI_S32 xa = l->s32X1, ya = l->s32Y1, xb = l->s32X2, yb = l->s32Y2;
    // Ordering the ends left to right lets the loop count upwards; both coordinates are swapped so
    // that the slope keeps its sign.
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const float k = static_cast<float>(yb - ya) / static_cast<float>(xb - xa);
    for (HI_S32 x = xa; x <= xb; x++) {
        // Adding 0.5 before truncation rounds to the nearest row. From (0, 0) to (4, 2) the slope
        // is 0.5, and x = 0 to 4 gives y = 0, 1, 1, 2, 2.
        HI_S32 y = static_cast<HI_S32>(static_cast<float>(ya) + k * static_cast<float>(x - xa) + 0.5f);
        // This test runs per column, so a failure leaves the columns already drawn on the canvas.
        if (y < 0 || static_cast<HI_U64>(y) + l->u32Thick > height) {
            SAMPLE_PRT("s32PointY is illegal!\n");
            return HI_FAILURE;
        }
        for (HI_U32 t = 0; t < l->u32Thick; t++) Plot(canvas, width, height, x, y + static_cast<HI_S32>(t), l->bDisplay);
    }
    return HI_SUCCESS;
}

// Mirrors the low-slope drawer with the axes exchanged: one step per row, x computed from y, and
// thickness growing to the right. Stepping along the longer axis keeps a steep line free of gaps.
// A failure partway leaves the earlier rows drawn.
HI_S32 SAMPLE_2BPP_DrawLine_HighSlope(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *l)
{
    HI_S32 xa = l->s32X1, ya = l->s32Y1, xb = l->s32X2, yb = l->s32Y2;
    if (ya > yb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const float k = static_cast<float>(xb - xa) / static_cast<float>(yb - ya);
    for (HI_S32 y = ya; y <= yb; y++) {
        HI_S32 x = static_cast<HI_S32>(static_cast<float>(xa) + k * static_cast<float>(y - ya) + 0.5f);
        if (x < 0 || static_cast<HI_U64>(x) + l->u32Thick > width) {
            SAMPLE_PRT("s32PointX is illegal!\n");
            return HI_FAILURE;
        }
        for (HI_U32 t = 0; t < l->u32Thick; t++) Plot(canvas, width, height, x + static_cast<HI_S32>(t), y, l->bDisplay);
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_2BPP_DrawLine(HI_U8 *canvas, HI_U32 width, HI_U32 height, const SAMPLE_2BPP_LINE_S *line)
{
    if (canvas == nullptr || SAMPLE_2BPP_DrawLine_CheckParam(width, height, line) != HI_SUCCESS) return HI_FAILURE;
    // Once the horizontal and vertical cases are gone, both differences are non-zero, so neither
    // slope division below can be by zero. An exact diagonal goes to the low-slope drawer.
    if (line->s32Y1 == line->s32Y2) return SAMPLE_2BPP_DrawLine_Horizontal(canvas, width, height, line);
    if (line->s32X1 == line->s32X2) return SAMPLE_2BPP_DrawLine_Vertical(canvas, width, height, line);
    if (abs(line->s32Y2 - line->s32Y1) <= abs(line->s32X2 - line->s32X1))
        return SAMPLE_2BPP_DrawLine_LowSlope(canvas, width, height, line);
    return SAMPLE_2BPP_DrawLine_HighSlope(canvas, width, height, line);
}
