/*
 * Turns an uncompressed BMP on disk into pixels in a buffer the caller owns. The loading entry
 * points all end in CopyInto, which has Load read the file and check its headers, settles the
 * destination's shape, and then writes the picture top row first through PutPixel. The wrappers
 * with Image, Canvas or Surface in their names add an extension test before that step. No state is
 * kept between calls: the file's bytes live in a vector local to CopyInto, and failures are
 * printed and returned as -1.
 */
#include "loadbmp.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kMaxFile = 64u << 20;  // no overlay picture is larger

// Reads n bytes, least significant first, so the result does not depend on the host's byte order.
// Bytes 36 00 00 00 (hex) give 54. n must not exceed 4, or the upper bytes are shifted out.
uint32_t Le(const uint8_t *p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

// The whole file, read once; false (with the loader's lines) when it cannot be.
bool ReadFile(const char *filename, std::vector<uint8_t> &out)
{
    std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(filename, "rb"), fclose);
    if (!f) {
        printf("Open file faild:%s!\n", filename);
        return false;
    }
    struct stat st;
    // The size is tested before the resize, so an oversized file never causes the allocation. An
    // empty file passes here and is turned away by the length test in ParseHeaders.
    if (fstat(fileno(f.get()), &st) != 0 || st.st_size < 0 || static_cast<size_t>(st.st_size) > kMaxFile) {
        printf("not enough memory to malloc!\n");
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    if (!out.empty() && fread(out.data(), 1, out.size(), f.get()) != out.size()) {
        printf("fread error!line:%d\n", __LINE__);
        return false;
    }
    return true;
}

// Needs the first 54 bytes (14 + 40) in memory and checks only that length and the "BM" mark;
// depth, compression and dimensions are left to Check. Fields are picked out by file offset rather
// than copied as a block, because a compiler may pad the structs, for instance after the 16-bit
// bfType.
bool ParseHeaders(const std::vector<uint8_t> &file, BITMAPFILEHEADER *fh, BITMAPINFO *info)
{
    if (file.size() < kFileHeaderSize + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M') {
        printf("not bitmap file\n");
        return false;
    }
    const uint8_t *p = file.data();
    fh->bfType = static_cast<HI_U16>(Le(p, 2));
    fh->bfSize = Le(p + 2, 4);
    fh->bfReserved1 = static_cast<HI_U16>(Le(p + 6, 2));
    fh->bfReserved2 = static_cast<HI_U16>(Le(p + 8, 2));
    fh->bfOffBits = Le(p + 10, 4);
    BITMAPINFOHEADER &h = info->bmiHeader;
    p += kFileHeaderSize;
    h.biSize = Le(p, 4);
    h.biWidth = static_cast<HI_S32>(Le(p + 4, 4));
    // The cast to signed matters: a negative height must stay negative for Check to refuse it.
    h.biHeight = static_cast<HI_S32>(Le(p + 8, 4));
    h.biPlanes = static_cast<HI_U16>(Le(p + 12, 2));
    h.biBitCount = static_cast<HI_U16>(Le(p + 14, 2));
    h.biCompression = Le(p + 16, 4);
    h.biSizeImage = Le(p + 20, 4);
    h.biXPelsPerMeter = static_cast<HI_S32>(Le(p + 24, 4));
    h.biYPelsPerMeter = static_cast<HI_S32>(Le(p + 28, 4));
    h.biClrUsed = Le(p + 32, 4);
    h.biClrImportant = Le(p + 36, 4);
    return true;
}

// The picture's rows as the header describes them, all inside the file.
struct Rows {
    const uint8_t *bits = nullptr;
    uint32_t width = 0, height = 0, stride = 0, bytesPerPixel = 0;
    // BMP stores the bottom row first, so row 0 of the picture is the last one in the file: with
    // height 3, Row(0) starts 2 * stride after bits. y must be below height.
    const uint8_t *Row(uint32_t y) const { return bits + static_cast<size_t>(height - 1 - y) * stride; }  // top-down
};

// Fills rows only when the pixel data can be read as it stands. rows->bits then points into file,
// so the vector must outlive rows and must not be resized meanwhile.
bool Check(const std::vector<uint8_t> &file, const BITMAPFILEHEADER &fh, const BITMAPINFO &info, Rows *rows)
{
    const BITMAPINFOHEADER &h = info.bmiHeader;
    if (h.biBitCount < 16) {
        printf("bitmap format not supported!\n");
        return false;
    }
    if (h.biCompression != 0) {
        printf("not support compressed bitmap file!\n");
        return false;
    }
    if (h.biHeight < 0) {
        printf("bmpInfo.bmiHeader.biHeight < 0\n");
        return false;
    }
    if (h.biWidth <= 0 || h.biHeight == 0 || (h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)) {
        printf("bitmap format not supported!\n");
        return false;
    }
    rows->width = static_cast<uint32_t>(h.biWidth);
    rows->height = static_cast<uint32_t>(h.biHeight);
    rows->bytesPerPixel = h.biBitCount / 8u;
    // File rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, and (15 + 3) &
    // ~3 gives 16. The 64-bit type keeps this and the product with the height below from wrapping.
    uint64_t stride = (static_cast<uint64_t>(rows->width) * rows->bytesPerPixel + 3) & ~uint64_t{3};
    // The rows the header claims must lie inside the file.
    if (fh.bfOffBits > file.size() || stride * rows->height > file.size() - fh.bfOffBits) {
        printf("fread error!line:%d\n", __LINE__);
        return false;
    }
    // Narrowing loses nothing: the height is at least 1 and the rows fit in a file of at most
    // kMaxFile bytes.
    rows->stride = static_cast<uint32_t>(stride);
    rows->bits = file.data() + fh.bfOffBits;
    return true;
}

bool Load(const char *filename, std::vector<uint8_t> &file, Rows *rows)
{
    BITMAPFILEHEADER fh;
    BITMAPINFO info;
    // Reads just the headers first, so a file that is no bitmap is refused before its whole
    // content is loaded. The headers are parsed again below from the buffer the rows will point
    // into.
    if (GetBmpInfo(filename, &fh, &info) != 0) return false;
    if (!ReadFile(filename, file) || !ParseHeaders(file, &fh, &info)) return false;
    return Check(file, fh, info, rows);
}

size_t OutBytes(OSD_COLOR_FMT_E format)
{
    return format <= OSD_COLOR_FMT_RGB888 ? 2 : 4;
}

// One source pixel written in the destination's form.
void PutPixel(const Rows &rows, const uint8_t *src, uint8_t *dst, OSD_COLOR_FMT_E format, bool convert)
{
    // The requested format steers only 24-bit sources. 16-bit pixels are copied unchanged, and
    // 32-bit ones keep their colour bytes but have their fourth byte replaced by 128. The bytes
    // written here must match outBpp in CopyInto.
    if (!convert || rows.bytesPerPixel != 3) {
        if (rows.bytesPerPixel == 2) {
            memcpy(dst, src, 2);
        } else {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 128;  // the alpha the overlays blend with
        }
        return;
    }
    const uint8_t b = src[0], g = src[1], r = src[2];
    if (format <= OSD_COLOR_FMT_RGB1555) {
        HI_U16 v = PackBmpPixel(r, g, b, format);
        memcpy(dst, &v, 2);
    } else {
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
        dst[3] = 255;
    }
}

// With canvas set, the caller's width, height and stride are limits and stay as they are;
// otherwise they are overwritten with the bitmap's. That happens before the buffer size test, so
// they may have changed even when the call returns -1.
HI_S32 CopyInto(const char *filename, OSD_LOGO_T *logo, OSD_COLOR_FMT_E format, bool convert, bool canvas)
{
    if (filename == nullptr || logo == nullptr || logo->pRGBBuffer == nullptr) return -1;
    if (convert && format == OSD_COLOR_FMT_RGB888) {
        printf("file(%s), line(%d), no such format!\n", __FILE__, __LINE__);
        return -1;
    }
    std::vector<uint8_t> file;
    Rows rows;
    if (!Load(filename, file, &rows)) return -1;
    const size_t outBpp = convert && rows.bytesPerPixel == 3 ? OutBytes(format) : (rows.bytesPerPixel == 2 ? 2 : 4);
    // Output rows carry no padding of their own: 5 pixels at 2 bytes take 10 bytes.
    const uint64_t stride = static_cast<uint64_t>(rows.width) * outBpp;
    if (canvas) {
        if (stride > logo->stride) {
            printf("Bitmap's stride(%llu) is bigger than canvas's stide(%u). Load bitmap error!\n",
                   static_cast<unsigned long long>(stride), logo->stride);
            return -1;
        }
        if (rows.height > logo->height) {
            printf("Bitmap's height(%u) is bigger than canvas's height(%u). Load bitmap error!\n", rows.height,
                   logo->height);
            return -1;
        }
        if (rows.width > logo->width) {
            printf("Bitmap's width(%u) is bigger than canvas's width(%u). Load bitmap error!\n", rows.width,
                   logo->width);
            return -1;
        }
    } else {
        logo->width = rows.width;
        logo->height = rows.height;
        logo->stride = static_cast<HI_U32>(stride);
    }
    // The last row needs only its pixels, not a full destination stride: 10 rows of 40 bytes at
    // stride 64 need 64 * 9 + 40 = 616 bytes. Check has ensured a height of at least 1, so the
    // subtraction cannot wrap.
    if (static_cast<uint64_t>(logo->stride) * (rows.height - 1) + stride > logo->bufferSize) {
        printf("not enough memory to malloc!\n");
        return -1;
    }
    for (uint32_t y = 0; y < rows.height; y++) {
        const uint8_t *src = rows.Row(y);
        uint8_t *dst = logo->pRGBBuffer + static_cast<size_t>(y) * logo->stride;
        for (uint32_t x = 0; x < rows.width; x++)
            PutPixel(rows, src + static_cast<size_t>(x) * rows.bytesPerPixel, dst + static_cast<size_t>(x) * outBpp,
                     format, convert);
    }
    return 0;
}

bool IsBmp(const char *filename)
{
    const char *ext = GetExtName(filename);
    if (ext == nullptr) {
        printf("GetExtName error!\n");
        return false;
    }
    // The comparison is case-sensitive, so a name ending in "BMP" is refused.
    if (strcmp(ext, "bmp") != 0) {
        printf("not supported image file!\n");
        return false;
    }
    return true;
}

}  // namespace

HI_S32 GetBmpInfo(const char *filename, BITMAPFILEHEADER *fileHeader, BITMAPINFO *info)
{
    if (filename == nullptr) {
        printf("OSD_LoadBMP: filename=NULL\n");
        return -1;
    }
    if (fileHeader == nullptr || info == nullptr) return -1;
    std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(filename, "rb"), fclose);
    if (!f) {
        printf("Open file faild:%s!\n", filename);
        return -1;
    }
    std::vector<uint8_t> head(kFileHeaderSize + kInfoHeaderSize);
    // Shrinking to the count actually read lets ParseHeaders refuse a file shorter than the two
    // headers.
    head.resize(fread(head.data(), 1, head.size(), f.get()));
    return ParseHeaders(head, fileHeader, info) ? 0 : -1;
}

HI_S32 OSD_LoadBMP(const char *filename, OSD_LOGO_T *videoLogo)
{
    // Without conversion the format argument has no effect: 16-bit pixels stay as stored, and
    // 24-bit ones grow to 4 bytes with alpha 128.
    return CopyInto(filename, videoLogo, OSD_COLOR_FMT_RGB1555, false, false);
}

HI_S32 OSD_LoadBMPWithFormat(const char *filename, OSD_LOGO_T *videoLogo, OSD_COLOR_FMT_E format)
{
    return CopyInto(filename, videoLogo, format, true, false);
}

HI_S32 OSD_LoadBMPToCanvas(const char *filename, OSD_LOGO_T *videoLogo, OSD_COLOR_FMT_E format)
{
    return CopyInto(filename, videoLogo, format, true, true);
}

HI_U16 PackBmpPixel(HI_U8 r, HI_U8 g, HI_U8 b, OSD_COLOR_FMT_E format)
{
    // Widths of alpha, red, green and blue.
    static const int kBits[5][4] = {{0, 4, 4, 4}, {4, 4, 4, 4}, {0, 5, 5, 5}, {0, 5, 6, 5}, {1, 5, 5, 5}};
    // Formats past RGB1555 have no row in the table. The 0 returned for them is also a valid
    // pixel, black in the formats without alpha.
    if (format > OSD_COLOR_FMT_RGB1555) return 0;
    // The format's enum value is the row index, so the table and the first five enumerators must
    // keep the same order.
    const int *w = kBits[format];
    // Each channel keeps its top bits and moves above the narrower fields. For RGB565, red 255,
    // green 128, blue 0 become 31 << 11 | 32 << 5 | 0 = 0xFC00.
    HI_U16 v = static_cast<HI_U16>(((r >> (8 - w[1])) << (w[2] + w[3])) | ((g >> (8 - w[2])) << w[3]) | (b >> (8 - w[3])));
    if (w[0] > 0) v |= static_cast<HI_U16>(((1 << w[0]) - 1) << (w[1] + w[2] + w[3]));
    return v;
}

const char *GetExtName(const char *filename)
{
    if (filename == nullptr) {
        printf("filename can't be null!\n");
        return nullptr;
    }
    const char *dot = strrchr(filename, '.');
    // The result points into the caller's string and lives only as long as it does. The last dot
    // counts, so "a.b.bmp" gives "bmp".
    return dot ? dot + 1 : nullptr;
}

HI_S32 LoadImage(const char *filename, OSD_LOGO_T *videoLogo)
{
    if (!IsBmp(filename)) return -1;
    if (OSD_LoadBMP(filename, videoLogo) != 0) {
        printf("OSD_LoadBMP error!\n");
        return -1;
    }
    return 0;
}

HI_S32 LoadImageEx(const char *filename, OSD_LOGO_T *videoLogo, OSD_COLOR_FMT_E format)
{
    if (!IsBmp(filename)) return -1;
    if (OSD_LoadBMPWithFormat(filename, videoLogo, format) != 0) {
        printf("LoadImageEx error!\n");
        return -1;
    }
    return 0;
}

HI_S32 LoadCanvasEx(const char *filename, OSD_LOGO_T *videoLogo, OSD_COLOR_FMT_E format)
{
    if (!IsBmp(filename)) return -1;
    if (OSD_LoadBMPToCanvas(filename, videoLogo, format) != 0) {
        printf("LoadCanvasEx error!\n");
        return -1;
    }
    return 0;
}

HI_S32 CreateSurfaceByBitMap(const char *filename, OSD_SURFACE_S *surface, HI_U8 *virAddr, size_t size,
                             HI_U32 *width, HI_U32 *height)
{
    if (surface == nullptr) return -1;
    // The zeros are placeholders that the load replaces with the bitmap's shape; size is what
    // bounds the writing. The caller's width and height are set only on success, and either
    // pointer may be null.
    OSD_LOGO_T logo{0, 0, 0, virAddr, size};
    if (LoadImageEx(filename, &logo, surface->enColorFmt) < 0) {
        printf("load bmp error!\n");
        return -1;
    }
    if (width) *width = logo.width;
    if (height) *height = logo.height;
    return 0;
}

HI_S32 CreateSurfaceByCanvas(const char *filename, OSD_SURFACE_S *surface, HI_U8 *virAddr, HI_U32 width,
                             HI_U32 height, HI_U32 stride)
{
    if (surface == nullptr) return -1;
    // The buffer size is worked out from the shape, so virAddr must really have stride * height
    // bytes behind it.
    OSD_LOGO_T logo{width, height, stride, virAddr, static_cast<size_t>(stride) * height};
    if (LoadCanvasEx(filename, &logo, surface->enColorFmt) < 0) {
        printf("load bmp error!\n");
        return -1;
    }
    return 0;
}
