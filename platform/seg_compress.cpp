// Segment compression (COMPRESS_MODE_SEG) of processing-channel frames. The chip writes a
// compressed channel's pictures into blocks of the compressed size rule (PicBufferSize):
// every line in a fixed share of the block with a 16-byte line header, luma lines first,
// then the interleaved V/U lines; the encoder reads them, a plain reader cannot.
//
// Ours, per line and per component: groups of 16 samples, each a minimum (8 bits), a bit
// width (4 bits) and the samples' distances from the minimum in that width. The scene
// fits losslessly almost everywhere; a line that does not fit its share drops low bits
// (the header says how many) until it does.
#include <string.h>

#include <algorithm>

#include "internal.h"

namespace plat {
namespace {

constexpr uint32_t kGroup = 16;
constexpr uint8_t kLineMark = 0x53;  // header byte 1 of a written line

uint32_t Width(uint32_t range)
{
    return range == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(range));
}

struct BitWriter {
    uint8_t *out;
    size_t pos = 0;  // bytes written
    uint64_t acc = 0;
    uint32_t n = 0;  // bits in acc, below 32 between calls
    void Put(uint32_t v, uint32_t bits)
    {
        acc = (acc << bits) | v;
        n += bits;
        if (n >= 32) {
            n -= 32;
            uint32_t word = static_cast<uint32_t>(acc >> n);
            out[pos] = static_cast<uint8_t>(word >> 24);
            out[pos + 1] = static_cast<uint8_t>(word >> 16);
            out[pos + 2] = static_cast<uint8_t>(word >> 8);
            out[pos + 3] = static_cast<uint8_t>(word);
            pos += 4;
        }
    }
    void Flush()
    {
        while (n >= 8) {
            n -= 8;
            out[pos++] = static_cast<uint8_t>(acc >> n);
        }
        if (n > 0)
            out[pos++] = static_cast<uint8_t>(acc << (8 - n));
        n = 0;
    }
};

struct BitReader {
    const uint8_t *in;
    uint64_t limit;            // bits that may be read; no byte past them is touched
    size_t next = 0, end = 0;  // bytes
    uint64_t buf = 0;
    uint32_t have = 0;  // bits in buf
    uint64_t left = 0;  // bits still allowed
    BitReader(const uint8_t *p, uint64_t bits) : in(p), limit(bits), end((bits + 7) >> 3), left(bits) {}
    bool Get(uint32_t bits, uint32_t *v)
    {  // bits <= 12
        if (bits > left)
            return false;
        if (bits == 0) {
            *v = 0;
            return true;
        }
        while (have < bits) {
            buf = (buf << 8) | (next < end ? in[next] : 0u);
            ++next;
            have += 8;
        }
        have -= bits;
        left -= bits;
        *v = static_cast<uint32_t>(buf >> have) & ((1u << bits) - 1);
        return true;
    }
};

// One line of n samples per component, components interleaved (1 for luma, 2 for V/U).
// Writes the line's header and data; rewrites the samples with their decoded values when
// low bits were dropped. False when even the coarsest form does not fit.
bool EncodeLine(uint8_t *line, uint32_t samples, uint32_t comps, uint8_t *header, uint8_t *data, uint32_t share)
{
    const uint32_t n = samples / comps;
    const uint32_t groups = (n + kGroup - 1) / kGroup;
    thread_local std::vector<uint8_t> lo, hi;
    lo.resize(static_cast<size_t>(groups) * comps);
    hi.resize(lo.size());
    for (uint32_t c = 0; c < comps; ++c)
        for (uint32_t g = 0; g < groups; ++g) {
            const uint8_t *p = line + c + static_cast<size_t>(g) * kGroup * comps;
            uint32_t len = std::min(kGroup, n - g * kGroup);
            uint8_t mn = 255, mx = 0;
            for (uint32_t j = 0; j < len; ++j) {
                uint8_t v = p[j * comps];
                mn = v < mn ? v : mn;
                mx = v > mx ? v : mx;
            }
            lo[static_cast<size_t>(c) * groups + g] = mn;
            hi[static_cast<size_t>(c) * groups + g] = mx;
        }
    uint32_t shift = 0;
    uint64_t bits = 0;
    for (; shift <= 8; ++shift) {
        bits = 0;
        for (uint32_t c = 0; c < comps; ++c)
            for (uint32_t g = 0; g < groups; ++g) {
                size_t k = static_cast<size_t>(c) * groups + g;
                uint32_t len = std::min(kGroup, n - g * kGroup);
                bits += 12 + static_cast<uint64_t>(len) * Width((hi[k] >> shift) - (lo[k] >> shift));
            }
        if (bits <= static_cast<uint64_t>(share) * 8)
            break;
    }
    if (shift > 8)
        return false;
    memset(header, 0, 16);
    header[0] = static_cast<uint8_t>(shift);
    header[1] = kLineMark;
    uint32_t b32 = static_cast<uint32_t>(bits);
    memcpy(header + 4, &b32, 4);
    BitWriter w{data};
    const uint32_t half = shift ? 1u << (shift - 1) : 0;
    for (uint32_t c = 0; c < comps; ++c)
        for (uint32_t g = 0; g < groups; ++g) {
            size_t k = static_cast<size_t>(c) * groups + g;
            uint32_t base = lo[k] >> shift;
            uint32_t width = Width((hi[k] >> shift) - base);
            w.Put(base << 4 | width, 12);
            if (width == 0 && shift == 0)
                continue;
            uint8_t *p = line + c + static_cast<size_t>(g) * kGroup * comps;
            uint32_t len = std::min(kGroup, n - g * kGroup);
            for (uint32_t j = 0; j < len; ++j) {
                uint8_t &v = p[j * comps];
                uint32_t q = v >> shift;
                w.Put(q - base, width);
                if (shift)
                    v = static_cast<uint8_t>(std::min<uint32_t>(255, (q << shift) | half));
            }
        }
    w.Flush();
    return true;
}

bool DecodeLine(const uint8_t *header, const uint8_t *data, uint32_t share, uint32_t samples, uint32_t comps,
                uint8_t *line)
{
    uint32_t shift = header[0], bits;
    memcpy(&bits, header + 4, 4);
    if (header[1] != kLineMark || shift > 8 || bits > static_cast<uint64_t>(share) * 8)
        return false;
    const uint32_t n = samples / comps;
    const uint32_t groups = (n + kGroup - 1) / kGroup;
    const uint32_t half = shift ? 1u << (shift - 1) : 0;
    const uint32_t top = 255u >> shift;
    BitReader r(data, bits);
    for (uint32_t c = 0; c < comps; ++c)
        for (uint32_t g = 0; g < groups; ++g) {
            uint32_t head;
            if (!r.Get(12, &head))
                return false;
            uint32_t base = head >> 4, width = head & 15;
            if (width > 8 || base > top)
                return false;
            uint8_t *p = line + c + static_cast<size_t>(g) * kGroup * comps;
            uint32_t len = std::min(kGroup, n - g * kGroup);
            if (width == 0) {
                uint8_t v = static_cast<uint8_t>(std::min<uint32_t>(255, (base << shift) | half));
                for (uint32_t j = 0; j < len; ++j)
                    p[j * comps] = v;
                continue;
            }
            for (uint32_t j = 0; j < len; ++j) {
                uint32_t d;
                if (!r.Get(width, &d) || base + d > top)
                    return false;
                p[j * comps] = static_cast<uint8_t>(std::min<uint32_t>(255, ((base + d) << shift) | half));
            }
        }
    return true;
}

}  // namespace

bool SegLayoutInBlock(uint8_t *block, size_t blockSize, uint32_t w, uint32_t h, SegLayout *out)
{
    if (!block || !out || w < 2 || h < 2 || (h & 1) || w > 8192 || h > 8192)
        return false;
    if (blockSize < PicBufferSize(w, h, COMPRESS_MODE_SEG))
        return false;
    auto up8 = [](uint64_t v) { return (v + 7) / 8 * 8; };
    // The shares of the size rule: luma w x h / 1.45, chroma w x h / 3.6, 24 header bytes a line.
    uint64_t a = up8(static_cast<uint64_t>(w) * h * 1000 / 1450);
    uint64_t b = up8(static_cast<uint64_t>(w) * h * 1000 / 3600);
    SegLayout l;
    l.width = w;
    l.height = h;
    l.headerStride = kSegHeaderStride;
    l.header[0] = block;
    l.header[1] = block + static_cast<size_t>(kSegHeaderStride) * h;
    l.data[0] = block + static_cast<size_t>(kSegHeaderStride) * h * 3 / 2;
    l.data[1] = l.data[0] + a;
    l.stride[0] = static_cast<uint32_t>(a / h) & ~15u;
    l.stride[1] = static_cast<uint32_t>(b / (h / 2)) & ~15u;
    if (l.stride[0] == 0 || l.stride[1] == 0)
        return false;
    *out = l;
    return true;
}

bool SegLayoutOfFrame(const VIDEO_FRAME_S &v, SegLayout *out)
{
    if (v.enCompressMode != COMPRESS_MODE_SEG || v.enPixelFormat != PIXEL_FORMAT_YVU_SEMIPLANAR_420 || v.u32Width < 2 ||
        v.u32Height < 2 || (v.u32Height & 1) || v.u32Width > 8192 || v.u32Height > 8192 ||
        v.u32HeaderStride[0] < kSegHeaderStride || v.u32HeaderStride[1] < kSegHeaderStride || v.u32Stride[0] == 0 ||
        v.u32Stride[1] == 0)
        return false;
    const uint64_t h = v.u32Height;
    // Only memory of the platform is read.
    if (!AddressKnown(v.u64HeaderVirAddr[0], v.u32HeaderStride[0] * h) ||
        !AddressKnown(v.u64HeaderVirAddr[1], v.u32HeaderStride[1] * (h / 2)) ||
        !AddressKnown(v.u64VirAddr[0], v.u32Stride[0] * h) || !AddressKnown(v.u64VirAddr[1], v.u32Stride[1] * (h / 2)))
        return false;
    SegLayout l;
    l.width = v.u32Width;
    l.height = v.u32Height;
    l.headerStride = v.u32HeaderStride[0];
    l.header[0] = reinterpret_cast<uint8_t *>(v.u64HeaderVirAddr[0]);
    l.header[1] = reinterpret_cast<uint8_t *>(v.u64HeaderVirAddr[1]);
    l.data[0] = reinterpret_cast<uint8_t *>(v.u64VirAddr[0]);
    l.data[1] = reinterpret_cast<uint8_t *>(v.u64VirAddr[1]);
    l.stride[0] = v.u32Stride[0];
    l.stride[1] = v.u32Stride[1];
    if (v.u32HeaderStride[1] != l.headerStride)
        return false;
    *out = l;
    return true;
}

bool SegCompress(uint8_t *y, uint8_t *vu, uint32_t stride, const SegLayout &l)
{
    for (uint32_t r = 0; r < l.height; ++r)
        if (!EncodeLine(y + static_cast<size_t>(r) * stride, l.width, 1,
                        l.header[0] + static_cast<size_t>(r) * l.headerStride,
                        l.data[0] + static_cast<size_t>(r) * l.stride[0], l.stride[0]))
            return false;
    for (uint32_t r = 0; r < l.height / 2; ++r)
        if (!EncodeLine(vu + static_cast<size_t>(r) * stride, l.width, 2,
                        l.header[1] + static_cast<size_t>(r) * l.headerStride,
                        l.data[1] + static_cast<size_t>(r) * l.stride[1], l.stride[1]))
            return false;
    return true;
}

bool SegDecompress(const SegLayout &l, uint8_t *y, uint8_t *vu, uint32_t stride)
{
    for (uint32_t r = 0; r < l.height; ++r)
        if (!DecodeLine(l.header[0] + static_cast<size_t>(r) * l.headerStride,
                        l.data[0] + static_cast<size_t>(r) * l.stride[0], l.stride[0], l.width, 1,
                        y + static_cast<size_t>(r) * stride))
            return false;
    for (uint32_t r = 0; r < l.height / 2; ++r)
        if (!DecodeLine(l.header[1] + static_cast<size_t>(r) * l.headerStride,
                        l.data[1] + static_cast<size_t>(r) * l.stride[1], l.stride[1], l.width, 2,
                        vu + static_cast<size_t>(r) * stride))
            return false;
    return true;
}

}  // namespace plat
