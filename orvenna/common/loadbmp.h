// Windows BMP files (uncompressed, 16, 24 or 32 bits, bottom-up rows) into OSD surfaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hi_type.h"

struct BITMAPFILEHEADER {
    HI_U16 bfType;
    HI_U32 bfSize;
    HI_U16 bfReserved1;
    HI_U16 bfReserved2;
    HI_U32 bfOffBits;
};

struct BITMAPINFOHEADER {
    HI_U32 biSize;
    HI_S32 biWidth;
    HI_S32 biHeight;
    HI_U16 biPlanes;
    HI_U16 biBitCount;
    HI_U32 biCompression;
    HI_U32 biSizeImage;
    HI_S32 biXPelsPerMeter;
    HI_S32 biYPelsPerMeter;
    HI_U32 biClrUsed;
    HI_U32 biClrImportant;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
};

enum OSD_COLOR_FMT_E {
    OSD_COLOR_FMT_RGB444 = 0,
    OSD_COLOR_FMT_RGB4444 = 1,
    OSD_COLOR_FMT_RGB555 = 2,
    OSD_COLOR_FMT_RGB565 = 3,
    OSD_COLOR_FMT_RGB1555 = 4,
    OSD_COLOR_FMT_RGB888 = 5,
    OSD_COLOR_FMT_RGB8888 = 6,
    OSD_COLOR_FMT_ARGB8888 = 7,
    OSD_COLOR_FMT_BUTT
};

struct OSD_SURFACE_S {
    OSD_COLOR_FMT_E enColorFmt;
};

// A picture the loaders write into: the caller's buffer of bufferSize bytes.
struct OSD_LOGO_T {
    HI_U32 width;
    HI_U32 height;
    HI_U32 stride;
    HI_U8 *pRGBBuffer;
    size_t bufferSize;
};

HI_S32 GetBmpInfo(const char *filename, BITMAPFILEHEADER *fileHeader, BITMAPINFO *info);
HI_S32 OSD_LoadBMP(const char *filename, OSD_LOGO_T *videoLogo);
HI_S32 OSD_LoadBMPWithFormat(const char *filename, OSD_LOGO_T *videoLogo, OSD_COLOR_FMT_E format);
HI_S32 OSD_LoadBMPToCanvas(const char *filename, OSD_LOGO_T *videoLogo, OSD_COLOR_FMT_E format);
// 8-bit red, green and blue into a 16-bit pixel of the format (alpha bits set).
HI_U16 PackBmpPixel(HI_U8 r, HI_U8 g, HI_U8 b, OSD_COLOR_FMT_E format);
const char *GetExtName(const char *filename);
HI_S32 LoadImage(const char *filename, OSD_LOGO_T *videoLogo);
HI_S32 LoadImageEx(const char *filename, OSD_LOGO_T *videoLogo, OSD_COLOR_FMT_E format);
HI_S32 LoadCanvasEx(const char *filename, OSD_LOGO_T *videoLogo, OSD_COLOR_FMT_E format);
// The surface wrappers: a bitmap into `virAddr` (size bytes) or into a canvas of the given shape.
HI_S32 CreateSurfaceByBitMap(const char *filename, OSD_SURFACE_S *surface, HI_U8 *virAddr, size_t size,
                             HI_U32 *width, HI_U32 *height);
HI_S32 CreateSurfaceByCanvas(const char *filename, OSD_SURFACE_S *surface, HI_U8 *virAddr, HI_U32 width,
                             HI_U32 height, HI_U32 stride);
