// Raw sensor data helpers of the media sample layer (see sample_comm_raw.h).
#include "sample_comm_raw.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sample_comm_print.h"

namespace {

// Captures raw sensor frames to files, allocates video-buffer frames, runs fixed-pattern-noise
// calibration and correction, and loads planar pictures as semi-planar frames. A dump starts a
// single thread that takes frames from a pipe, names the file after the first one and passes the
// later ones to the save functions; the g_ variables are its shared state, so stop must follow
// start before another dump begins. Calibration, correction and picture loading build on the same
// frame allocator, whose blocks must go back through the matching release function. Calibration
// writes the very file that correction later opens, so both must agree on its name and layout.
struct VI_DUMP_RAW_THREAD_INFO_S {
    VI_PIPE ViPipe;
    // Number of frames to save; the thread gives up at once on zero or a negative number.
    HI_S32 s32Cnt;
    // Prefix of the dump's file name, held here as a copy so that the caller's string need not
    // outlive the start call.
    HI_CHAR aszName[128];
};

// Set by the start function and cleared by the stop function or a failed thread creation; the dump
// thread only reads it. A dump that has reached its frame count therefore still needs a stop
// before the next start is accepted. It is atomic because two threads use it without a lock.
std::atomic<HI_BOOL> g_bDumpRawRun{HI_FALSE};
bool g_DumpRawJoinable = false;  // only the starting/stopping thread touches it
// Holds a meaningful thread id only while g_DumpRawJoinable is true, so test that flag before
// joining.
pthread_t g_DumpRawPid;
// The thread reads this through a pointer for its whole run, so it has static storage and must not
// change until the thread has been joined.
VI_DUMP_RAW_THREAD_INFO_S g_stDumpRawInfo;

// Number of bytes of compression parameters put once at the head of a compressed dump. Readers of
// such files have to skip exactly this many before the first line, so changing it changes the file
// format.
constexpr HI_U32 kCmpParamBytes = 144;

// Rounds up to a multiple of a, which may be any non-zero value and not just a power of two: 1922
// with 8 gives (1922 + 7) / 8 * 8 = 1928.
HI_U32 AlignUp(HI_U32 v, HI_U32 a) { return (v + a - 1) / a * a; }
HI_U32 AlignDown(HI_U32 v, HI_U32 a) { return v / a * a; }

// Gives the sample width of a Bayer format and 0 for all others, so callers can also use it to ask
// whether a format is raw at all.
HI_U32 RawBits(PIXEL_FORMAT_E f)
{
    switch (f) {
        case PIXEL_FORMAT_RGB_BAYER_8BPP: return 8;
        case PIXEL_FORMAT_RGB_BAYER_10BPP: return 10;
        case PIXEL_FORMAT_RGB_BAYER_12BPP: return 12;
        case PIXEL_FORMAT_RGB_BAYER_14BPP: return 14;
        case PIXEL_FORMAT_RGB_BAYER_16BPP: return 16;
        default: return 0;
    }
}

const char *CmpName(COMPRESS_MODE_E m)
{
    if (m == COMPRESS_MODE_NONE) return "CMP_NONE";
    if (m == COMPRESS_MODE_SEG) return "CMP_SEG";
    return "CMP_XXX";
}

// These words become part of the calibration file's name. Changing one would keep correction from
// finding files that were saved earlier.
const char *FpnTypeName(ISP_FPN_TYPE_E t)
{
    if (t == ISP_FPN_TYPE_FRAME) return "Frame";
    if (t == ISP_FPN_TYPE_LINE) return "Line";
    return "NA";
}

// Maps the frame for writing after the format check both savers share.
HI_U8 *MapRawFrame(const VIDEO_FRAME_S *pVBuf, HI_U32 u32Nbit, HI_U32 *pSize)
{
    // Starts as an impossible format because the lookup leaves its output alone for an unknown bit
    // width. Such a width then fails the comparison below, as does a YUV frame, since the lookup
    // yields Bayer formats only.
    PIXEL_FORMAT_E enPixelFormat = PIXEL_FORMAT_BUTT;
    SAMPLE_COMM_VI_GetRawPixelFormat(u32Nbit, &enPixelFormat);
    if (enPixelFormat != pVBuf->enPixelFormat) {
        SAMPLE_PRT("invalid pixel format:%d, u32Nbit: %d\n", pVBuf->enPixelFormat, u32Nbit);
        return nullptr;
    }
    *pSize = pVBuf->u32Stride[0] * pVBuf->u32Height;
    // Covers the first plane only, stride times height, so any line padding is mapped too. The
    // caller has to unmap it with this same size.
    auto *p = static_cast<HI_U8 *>(HI_MPI_SYS_Mmap(pVBuf->u64PhyAddr[0], *pSize));
    if (p == nullptr) SAMPLE_PRT("HI_MPI_SYS_Mmap fail !\n");
    return p;
}

// The savers' common end: the file flushed, the frame's time reported, the
// mapping released.
HI_S32 FinishRawSave(const VIDEO_FRAME_S *pVBuf, HI_U8 *pUserPageAddr, HI_U32 u32Size, FILE *pfd)
{
    fflush(pfd);
    printf("done u32TimeRef: %d!\n", pVBuf->u32TimeRef);
    fflush(stdout);
    HI_MPI_SYS_Munmap(pUserPageAddr, u32Size);
    return HI_SUCCESS;
}

// Thread body: learns the format from one frame, opens the file, then saves frames until the count
// is reached, the run flag is cleared or a call fails. Errors are only printed, since the thread's
// return value is null in every case and nobody collects it.
void *SAMPLE_COMM_VI_DumpRaw(void *arg)
{
    auto *pstInfo = static_cast<VI_DUMP_RAW_THREAD_INFO_S *>(arg);
    if (pstInfo == nullptr) {
        SAMPLE_PRT("arg is NULL\n");
        return nullptr;
    }
    if (pstInfo->s32Cnt <= 0) {
        SAMPLE_PRT("You really want to dump %d frame? That is impossible !\n", pstInfo->s32Cnt);
        return nullptr;
    }
    VI_PIPE ViPipe = pstInfo->ViPipe;
    HI_CHAR szThreadName[20];
    snprintf(szThreadName, sizeof szThreadName, "VI_PIPE%d_DUMP_RAW", ViPipe);
    // Linux keeps 15 characters of a thread name, so pipe 0 shows up as VI_PIPE0_DUMP_R.
    prctl(PR_SET_NAME, szThreadName, 0, 0, 0);

    VIDEO_FRAME_INFO_S stVideoFrame;
    // This first frame is only a probe: its size, format and compression mode choose the file name
    // and bit width, and it is released without being saved. The saved sequence begins with the
    // next frame obtained.
    HI_S32 s32Ret = HI_MPI_VI_GetPipeFrame(ViPipe, &stVideoFrame, 2000);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_GetPipeFrame failed with %#x!\n", s32Ret);
        return nullptr;
    }
    s32Ret = HI_MPI_VI_ReleasePipeFrame(ViPipe, &stVideoFrame);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("HI_MPI_VI_ReleasePipeFrame failed with %#x!\n", s32Ret);
        return nullptr;
    }
    HI_U32 u32BitWidth = SAMPLE_COMM_VI_GetFrameBitWidth(&stVideoFrame.stVFrame);
    HI_CHAR szRawDataName[256];
    SAMPLE_COMM_VI_DumpFileName(szRawDataName, sizeof szRawDataName, pstInfo->aszName, ViPipe, &stVideoFrame.stVFrame,
                                u32BitWidth, static_cast<HI_U32>(pstInfo->s32Cnt));
    // Append mode, so a second dump with the same name, pipe, geometry and count adds to the
    // existing file instead of replacing it. The directory has to exist already, because fopen
    // does not create it.
    FILE *pfd = fopen(szRawDataName, "ab");
    if (pfd == nullptr) {
        SAMPLE_PRT("open file %s fail !\n", szRawDataName);
        return nullptr;
    }
    // A compressed dump opens with its parameter block, written once before any frame. An
    // uncompressed dump has no header and starts directly with samples.
    if (stVideoFrame.stVFrame.enCompressMode != COMPRESS_MODE_NONE) {
        VI_CMP_PARAM_S stCmpParam;
        s32Ret = HI_MPI_VI_GetPipeCmpParam(ViPipe, &stCmpParam);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VI_GetPipeCmpParam failed with %#x!\n", s32Ret);
            fclose(pfd);
            return nullptr;
        }
        fwrite(&stCmpParam, kCmpParamBytes, 1, pfd);
    }
    HI_S32 s32DumpCnt = 0;
    // The flag is looked at once per frame, so a stop request takes effect after the current frame
    // is fetched, saved and released, never halfway through it.
    while (g_bDumpRawRun == HI_TRUE && s32DumpCnt < pstInfo->s32Cnt) {
        s32Ret = HI_MPI_VI_GetPipeFrame(ViPipe, &stVideoFrame, 2000);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VI_GetPipeFrame failed with %#x!\n", s32Ret);
            break;
        }
        s32Ret = SAMPLE_COMM_VI_SaveRaw(&stVideoFrame.stVFrame, u32BitWidth, pfd);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("SAMPLE_COMM_VI_SaveRaw failed with %#x!\n", s32Ret);
            // The frame still belongs to the pipe's buffers, so it has to be handed back on this
            // path too before the loop is left.
            HI_MPI_VI_ReleasePipeFrame(ViPipe, &stVideoFrame);
            break;
        }
        s32Ret = HI_MPI_VI_ReleasePipeFrame(ViPipe, &stVideoFrame);
        if (s32Ret != HI_SUCCESS) {
            SAMPLE_PRT("HI_MPI_VI_ReleasePipeFrame failed with %#x!\n", s32Ret);
            break;
        }
        s32DumpCnt++;
    }
    fclose(pfd);
    return nullptr;
}

}  // namespace

// Works out line stride, block size and plane offsets for a frame configuration without allocating
// anything. A format it does not cover, 14-bit Bayer among them, ends with stride 0 and so block
// size 0, which the allocator takes as a refusal. Bayer formats keep all plane offsets at 0,
// because they have a single plane.
SampleViFrameLayout SAMPLE_VI_GetFrameLayout(const SAMPLE_VI_FRAME_CONFIG_S *c)
{
    SampleViFrameLayout l{};
    HI_U32 w = c->u32Width, h = c->u32Height;
    switch (c->enPixelFormat) {
        case PIXEL_FORMAT_YVU_SEMIPLANAR_422:
        case PIXEL_FORMAT_YVU_SEMIPLANAR_420:
        case PIXEL_FORMAT_YUV_400: {
            // YUV lines are padded to 8 bytes. For 1920x1080 in 4:2:0 the stride stays 1920, luma
            // takes 2073600 bytes, the block 3110400, and the plane offsets become 2073600 and
            // 2592000.
            l.stride = AlignUp(w, 8);
            HI_U32 luma = l.stride * h;
            if (c->enPixelFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_422) {
                l.blockSize = 2 * luma;
                l.planeOffset[1] = luma;
                l.planeOffset[2] = luma + luma / 2;
            } else if (c->enPixelFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_420) {
                l.blockSize = luma * 3 / 2;
                l.planeOffset[1] = luma;
                l.planeOffset[2] = luma + luma / 4;
            } else {
                l.blockSize = luma;
                l.planeOffset[1] = luma;
                l.planeOffset[2] = luma;
            }
            return l;
        }
        case PIXEL_FORMAT_RGB_BAYER_8BPP: l.stride = AlignUp(w, 16); break;
        case PIXEL_FORMAT_RGB_BAYER_16BPP: l.stride = AlignUp(w * 2, 16); break;
        case PIXEL_FORMAT_RGB_BAYER_10BPP:
        case PIXEL_FORMAT_RGB_BAYER_12BPP: {
            HI_U32 bits = RawBits(c->enPixelFormat);
            if (c->u32ByteAlign == 1) {
                // Adding 127 bits and then rounding down to 16 bytes amounts to rounding the
                // packed line up to 16 bytes. At 12 bits, 1922 pixels need 2883 bytes: (23064 +
                // 127) / 8 = 2898, which rounds down to 2896.
                l.stride = AlignDown((w * bits + 127) / 8, 16);
            } else {
                // Without alignment a line that fills whole bytes gets no padding: 1920 pixels at
                // 10 bits take 2400 bytes. The callers in this file all take this branch, since
                // they leave u32ByteAlign at 0.
                l.stride = w * bits / 8 + ((w * bits) % 8 ? 8 : 0);
            }
            break;
        }
        default: l.stride = 0; break;
    }
    l.blockSize = l.stride * h;
    return l;
}

// Unlike RawBits, this also answers for YUV formats, where the dynamic range decides between 8 and
// 10 bits. An unknown format gives 0, which the save functions then reject as a format mismatch.
HI_U32 SAMPLE_COMM_VI_GetFrameBitWidth(const VIDEO_FRAME_S *pstVFrame)
{
    switch (pstVFrame->enPixelFormat) {
        case PIXEL_FORMAT_RGB_BAYER_8BPP: return 8;
        case PIXEL_FORMAT_RGB_BAYER_10BPP: return 10;
        case PIXEL_FORMAT_RGB_BAYER_12BPP: return 12;
        case PIXEL_FORMAT_RGB_BAYER_14BPP: return 14;
        case PIXEL_FORMAT_RGB_BAYER_16BPP: return 16;
        case PIXEL_FORMAT_YVU_SEMIPLANAR_422:
        case PIXEL_FORMAT_YVU_SEMIPLANAR_420:
        case PIXEL_FORMAT_YUV_400: return pstVFrame->enDynamicRange != 0 ? 10 : 8;
        default: return 0;
    }
}

// Inverse of the Bayer cases in RawBits. For any other width it returns HI_FAILURE and leaves the
// output untouched, so give the variable a value before the call if the result is not checked.
HI_S32 SAMPLE_COMM_VI_GetRawPixelFormat(HI_U32 u32Nbit, PIXEL_FORMAT_E *penPixelFormat)
{
    switch (u32Nbit) {
        case 8: *penPixelFormat = PIXEL_FORMAT_RGB_BAYER_8BPP; return HI_SUCCESS;
        case 10: *penPixelFormat = PIXEL_FORMAT_RGB_BAYER_10BPP; return HI_SUCCESS;
        case 12: *penPixelFormat = PIXEL_FORMAT_RGB_BAYER_12BPP; return HI_SUCCESS;
        case 14: *penPixelFormat = PIXEL_FORMAT_RGB_BAYER_14BPP; return HI_SUCCESS;
        case 16: *penPixelFormat = PIXEL_FORMAT_RGB_BAYER_16BPP; return HI_SUCCESS;
        default: return HI_FAILURE;
    }
}

// Mind the inverted sense: 0 means the format is YVU 4:2:0 semi-planar, 1 means anything else.
HI_S32 SAMPLE_COMM_VI_IsNotYvu420(PIXEL_FORMAT_E enPixelFormat)
{
    return enPixelFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_420 ? 0 : 1;
}

// Unpacks 10, 12 or 14-bit samples into 16-bit words, low bits first. u32DataNum counts samples,
// not bytes. Only whole groups are converted, two samples at 12 bits and four at 10 or 14, and the
// return value is the number written: 1921 samples at 12 bits give 1920 and leave the last output
// word untouched. Other widths return -1.
HI_S32 SAMPLE_COMM_VI_ConvertBitPixel(const HI_U8 *pu8Data, HI_U32 u32DataNum, HI_U32 u32BitWidth, HI_U16 *pu16OutData)
{
    if (u32BitWidth == 12) {
        HI_U32 n = u32DataNum / 2;
        for (HI_U32 i = 0; i < n; i++) {
            const HI_U8 *p = pu8Data + 3 * i;
            // Two samples share three bytes, and the middle byte gives its low half to the first
            // and its high half to the second. Bytes BC 3A 12 (hex) become ABC and 123.
            pu16OutData[2 * i] = static_cast<HI_U16>(p[0] | ((p[1] & 0x0F) << 8));
            pu16OutData[2 * i + 1] = static_cast<HI_U16>((p[1] >> 4) | (p[2] << 4));
        }
        return static_cast<HI_S32>(n * 2);
    }
    if (u32BitWidth == 10) {
        HI_U32 n = u32DataNum / 4;
        for (HI_U32 i = 0; i < n; i++) {
            const HI_U8 *p = pu8Data + 5 * i;
            HI_U16 *o = pu16OutData + 4 * i;
            // Four samples fill five bytes, each one starting two bits further into its byte than
            // the one before. Bytes FF 07 00 00 00 (hex) give 1023, 1, 0 and 0.
            o[0] = static_cast<HI_U16>(p[0] | ((p[1] & 0x03) << 8));
            o[1] = static_cast<HI_U16>((p[1] >> 2) | ((p[2] & 0x0F) << 6));
            o[2] = static_cast<HI_U16>((p[2] >> 4) | ((p[3] & 0x3F) << 4));
            o[3] = static_cast<HI_U16>((p[3] >> 6) | (p[4] << 2));
        }
        return static_cast<HI_S32>(n * 4);
    }
    if (u32BitWidth == 14) {
        HI_U32 n = u32DataNum / 4;
        for (HI_U32 i = 0; i < n; i++) {
            const HI_U8 *p = pu8Data + 7 * i;
            HI_U16 *o = pu16OutData + 4 * i;
            o[0] = static_cast<HI_U16>(p[0] | ((p[1] & 0x3F) << 8));
            // Four samples fill seven bytes, so the two middle ones each span three bytes: this
            // one takes 2 bits, then 8, then 4, which makes 14.
            o[1] = static_cast<HI_U16>((p[1] >> 6) | (p[2] << 2) | ((p[3] & 0x0F) << 10));
            o[2] = static_cast<HI_U16>((p[3] >> 4) | (p[4] << 4) | ((p[5] & 0x03) << 12));
            o[3] = static_cast<HI_U16>((p[5] >> 2) | (p[6] << 6));
        }
        return static_cast<HI_S32>(n * 4);
    }
    SAMPLE_PRT("unsuport bitWidth: %d\n", u32BitWidth);
    return -1;
}

// Writes the image without its stride padding. 8 and 16-bit lines are copied as they are, while
// 10, 12 and 14-bit lines are widened to two bytes per sample, so a line of 1920 pixels at 12 bits
// occupies 2880 bytes in memory and 3840 in the file.
HI_S32 SAMPLE_COMM_VI_SaveUncompressRaw(const VIDEO_FRAME_S *pVBuf, HI_U32 u32Nbit, FILE *pfd)
{
    HI_U32 u32Size = 0;
    HI_U8 *pUserPageAddr = MapRawFrame(pVBuf, u32Nbit, &u32Size);
    if (pUserPageAddr == nullptr) return HI_FAILURE;
    HI_U32 w = pVBuf->u32Width;
    // A whole line of 16-bit samples, zeroed: the unpacker converts whole groups only, and
    // the tail of a line that ends inside a group is written as 0.
    std::vector<HI_U16> line;
    // 8 and 16-bit lines go to the file straight from the mapping, so they need no buffer.
    if (u32Nbit != 8 && u32Nbit != 16) line.assign(w + 4, 0);
    printf("saving......dump data......u32Stride[0]: %d, width: %d\n", pVBuf->u32Stride[0], w);
    fflush(stdout);
    // a stride shorter than the line would read the next line's (or past the mapping's) bytes
    HI_U32 lineBytes = u32Nbit == 8 ? w : u32Nbit == 16 ? w * 2 : (w * u32Nbit + 7) / 8;
    if (lineBytes > pVBuf->u32Stride[0]) {
        SAMPLE_PRT("invalid pixel format:%d, u32Nbit: %d\n", pVBuf->enPixelFormat, u32Nbit);
        HI_MPI_SYS_Munmap(pUserPageAddr, u32Size);
        return HI_FAILURE;
    }
    HI_U8 *pu8Data = pUserPageAddr;
    for (HI_U32 h = 0; h < pVBuf->u32Height; h++) {
        if (u32Nbit == 8) {
            fwrite(pu8Data, w, 1, pfd);
        } else if (u32Nbit == 16) {
            fwrite(pu8Data, w, 2, pfd);
            fflush(pfd);
        } else {
            std::fill(line.begin(), line.end(), 0);
            SAMPLE_COMM_VI_ConvertBitPixel(pu8Data, w, u32Nbit, line.data());
            fwrite(line.data(), w, 2, pfd);
        }
        pu8Data += pVBuf->u32Stride[0];
    }
    return FinishRawSave(pVBuf, pUserPageAddr, u32Size, pfd);
}

// Each line is written only as far as its own length word says, so lines in the file differ in
// size and a reader must walk them by that word instead of by stride.
HI_S32 SAMPLE_COMM_VI_SaveCompressedRaw(const VIDEO_FRAME_S *pVBuf, HI_U32 u32Nbit, FILE *pfd)
{
    HI_U32 u32Size = 0;
    HI_U8 *pUserPageAddr = MapRawFrame(pVBuf, u32Nbit, &u32Size);
    if (pUserPageAddr == nullptr) return HI_FAILURE;
    printf("saving......dump data......u32Stride[0]: %d, width: %d\n", pVBuf->u32Stride[0], pVBuf->u32Width);
    fflush(stdout);
    HI_U8 *pu8Data = pUserPageAddr;
    for (HI_U32 h = 0; h < pVBuf->u32Height; h++) {
        // The word at the start of a line counts 16-byte units less one: a value of 99 means (99 +
        // 1) * 16 = 1600 bytes. It stays in the output as the line's first two bytes.
        HI_U16 head;
        memcpy(&head, pu8Data, sizeof head);
        // the line's own length word; never more than the line holds
        HI_U32 len = (static_cast<HI_U32>(head) + 1) * 16;
        if (len > pVBuf->u32Stride[0]) len = pVBuf->u32Stride[0];
        fwrite(pu8Data, len, 1, pfd);
        pu8Data += pVBuf->u32Stride[0];
    }
    return FinishRawSave(pVBuf, pUserPageAddr, u32Size, pfd);
}

// Chooses the layout from the frame's own compression mode, so frames must not be passed to the
// compressed or uncompressed saver without that check. The file stays open and belongs to the
// caller.
HI_S32 SAMPLE_COMM_VI_SaveRaw(const VIDEO_FRAME_S *pVBuf, HI_U32 u32Nbit, FILE *pfd)
{
    if (pVBuf->enCompressMode == COMPRESS_MODE_NONE) return SAMPLE_COMM_VI_SaveUncompressRaw(pVBuf, u32Nbit, pfd);
    return SAMPLE_COMM_VI_SaveCompressedRaw(pVBuf, u32Nbit, pfd);
}

// Builds the dump path from the frame's properties. Five 12-bit frames of 1920x1080 from pipe 0
// with the prefix cam give ./data/cam_pipe0_w1920_h1080_12bits_CMP_NONE_5.raw. Frames that are not
// Bayer show 0 bits, whatever width is passed in.
void SAMPLE_COMM_VI_DumpFileName(char *name, size_t len, const char *dumpName, VI_PIPE ViPipe, const VIDEO_FRAME_S *f,
                                 HI_U32 u32Nbit, HI_U32 frameCount)
{
    HI_U32 bits = RawBits(f->enPixelFormat) ? u32Nbit : 0;
    snprintf(name, len, "./data/%s_pipe%d_w%d_h%d_%dbits_%s_%d.raw", dumpName, ViPipe, f->u32Width, f->u32Height, bits,
             CmpName(f->enCompressMode), frameCount);
}

// Calibration and correction both get their path here and must pass equal type, size and bit width
// to meet at the same file, for example ./FPN_Frame_w1920_h1080_12bit.raw. The compression mode is
// not in the name but stored inside the file.
void SAMPLE_COMM_VI_FpnFileName(char *name, size_t len, ISP_FPN_TYPE_E type, HI_U32 w, HI_U32 h, HI_U32 bits)
{
    snprintf(name, len, "./FPN_%s_w%d_h%d_%dbit.raw", FpnTypeName(type), w, h, bits);
}

// Returns HI_FAILURE while an earlier dump has not been stopped, and the pthread error number if
// no thread could be created. Success means only that the thread was started; whether frames reach
// the file shows in the printed messages.
HI_S32 SAMPLE_COMM_VI_StartDumpRawThread(VI_PIPE ViPipe, HI_S32 s32Cnt, const HI_CHAR *pzsName)
{
    if (g_DumpRawJoinable) {
        if (g_bDumpRawRun) return HI_FAILURE;  // one dump at a time
        pthread_join(g_DumpRawPid, nullptr);
        g_DumpRawJoinable = false;
    }
    g_stDumpRawInfo.ViPipe = ViPipe;
    g_stDumpRawInfo.s32Cnt = s32Cnt;
    // A null name becomes an empty prefix, and a long one is cut to 127 characters.
    snprintf(g_stDumpRawInfo.aszName, sizeof g_stDumpRawInfo.aszName, "%s", pzsName ? pzsName : "");
    // Has to be set before the thread exists, since a thread that found it false would leave its
    // loop without saving a frame.
    g_bDumpRawRun = HI_TRUE;
    HI_S32 s32Ret = pthread_create(&g_DumpRawPid, nullptr, SAMPLE_COMM_VI_DumpRaw, &g_stDumpRawInfo);
    if (s32Ret != 0) {
        g_bDumpRawRun = HI_FALSE;
        SAMPLE_PRT("create GetViFrame thread failed! %s\n", strerror(s32Ret));
        return s32Ret;
    }
    g_DumpRawJoinable = true;
    return HI_SUCCESS;
}

// Clears the flag first and then joins, because joining with the flag still set would wait for the
// full frame count. The call can block while a frame fetch is in progress. With no thread to join
// it has no further effect.
HI_S32 SAMPLE_COMM_VI_StopDumpRawThread()
{
    g_bDumpRawRun = HI_FALSE;
    if (g_DumpRawJoinable) {
        pthread_join(g_DumpRawPid, nullptr);
        g_DumpRawJoinable = false;
    }
    return HI_SUCCESS;
}

// Creates one pool holding a block per frame, maps each block and fills in a frame descriptor for
// it. It either delivers all s32FrmCnt frames or undoes everything and returns HI_FAILURE. On
// success the caller owns the pool, blocks and mappings until it calls the release function with
// the same count.
HI_S32 SAMPLE_VI_GetFrameBlkInfo(const SAMPLE_VI_FRAME_CONFIG_S *pstFrmCfg, HI_S32 s32FrmCnt,
                                 SAMPLE_VI_FRAME_INFO_S *pastViFrameInfo)
{
    if (pstFrmCfg == nullptr || pastViFrameInfo == nullptr || s32FrmCnt <= 0) return HI_FAILURE;
    SampleViFrameLayout l = SAMPLE_VI_GetFrameLayout(pstFrmCfg);
    if (l.blockSize == 0) return HI_FAILURE;
    VB_POOL_CONFIG_S stVbPoolCfg{};
    stVbPoolCfg.u64BlkSize = l.blockSize;
    stVbPoolCfg.u32BlkCnt = static_cast<HI_U32>(s32FrmCnt);
    stVbPoolCfg.enRemapMode = VB_REMAP_MODE_NONE;
    VB_POOL Pool = HI_MPI_VB_CreatePool(&stVbPoolCfg);
    if (Pool == VB_INVALID_POOLID) {
        SAMPLE_PRT("HI_MPI_VB_CreatePool failed!\n");
        return HI_FAILURE;
    }
    for (HI_S32 i = 0; i < s32FrmCnt; i++) {
        VB_BLK VbBlk = HI_MPI_VB_GetBlock(Pool, l.blockSize, nullptr);
        // A failed step yields 0 or null for the next one, so the single check below catches a
        // missing block, a missing address and a failed mapping alike.
        HI_U64 u64PhyAddr = VbBlk == VB_INVALID_HANDLE ? 0 : HI_MPI_VB_Handle2PhysAddr(VbBlk);
        HI_U8 *pVirAddr = u64PhyAddr ? static_cast<HI_U8 *>(HI_MPI_SYS_Mmap(u64PhyAddr, l.blockSize)) : nullptr;
        if (pVirAddr == nullptr) {
            SAMPLE_PRT("HI_MPI_VB_GetBlock err!\n");
            if (VbBlk != VB_INVALID_HANDLE) HI_MPI_VB_ReleaseBlock(VbBlk);
            // the blocks already taken go back before the pool goes
            for (HI_S32 j = 0; j < i; j++) {
                HI_MPI_VB_ReleaseBlock(pastViFrameInfo[j].VbBlk);
                HI_MPI_SYS_Munmap(reinterpret_cast<HI_VOID *>(pastViFrameInfo[j].stVideoFrameInfo.stVFrame.u64VirAddr[0]),
                                  pastViFrameInfo[j].u32Size);
            }
            HI_MPI_VB_DestroyPool(Pool);
            return HI_FAILURE;
        }
        SAMPLE_VI_FRAME_INFO_S &fi = pastViFrameInfo[i];
        memset(&fi, 0, sizeof fi);
        VIDEO_FRAME_INFO_S &vf = fi.stVideoFrameInfo;
        vf.u32PoolId = Pool;
        vf.enModId = HI_ID_VI;
        vf.u32BlkHandle = VbBlk;
        VIDEO_FRAME_S &v = vf.stVFrame;
        v.enField = VIDEO_FIELD_FRAME;
        v.u32FrameFlag = 1;
        v.u32Width = pstFrmCfg->u32Width;
        v.u32Height = pstFrmCfg->u32Height;
        v.enPixelFormat = pstFrmCfg->enPixelFormat;
        v.enVideoFormat = pstFrmCfg->enVideoFormat;
        v.enCompressMode = pstFrmCfg->enCompressMode;
        v.enDynamicRange = pstFrmCfg->enDynamicRange;
        for (int p = 0; p < 3; p++) {
            // Plane 0 has offset 0, so u64VirAddr[0] is also the start of the mapping. The release
            // function relies on that when it unmaps.
            v.u64PhyAddr[p] = u64PhyAddr + l.planeOffset[p];
            v.u64VirAddr[p] = reinterpret_cast<HI_U64>(pVirAddr) + l.planeOffset[p];
            v.u32Stride[p] = l.stride;
        }
        fi.VbBlk = VbBlk;
        fi.u32Size = l.blockSize;
    }
    return HI_SUCCESS;
}

// Gives back blocks and mappings and then destroys the pool. Failures are printed but do not stop
// the loop, so the remaining frames are still released. A null array or a count of zero or less
// does nothing and counts as success.
HI_S32 SAMPLE_VI_COMM_ReleaseFrameBlkInfo(HI_S32 s32FrmCnt, SAMPLE_VI_FRAME_INFO_S *pastViFrameInfo)
{
    if (pastViFrameInfo == nullptr || s32FrmCnt <= 0) return HI_SUCCESS;
    for (HI_S32 i = 0; i < s32FrmCnt; i++) {
        VB_BLK VbBlk = pastViFrameInfo[i].VbBlk;
        if (HI_MPI_VB_ReleaseBlock(VbBlk) != HI_SUCCESS) SAMPLE_PRT("HI_MPI_VB_ReleaseBlock block 0x%x failure\n", VbBlk);
        auto *pVirAddr = reinterpret_cast<HI_VOID *>(pastViFrameInfo[i].stVideoFrameInfo.stVFrame.u64VirAddr[0]);
        if (HI_MPI_SYS_Munmap(pVirAddr, pastViFrameInfo[i].u32Size) != HI_SUCCESS) SAMPLE_PRT("HI_MPI_SYS_Munmap failure!\n");
    }
    // All frames of one allocation share a pool, so its id is taken from the first entry. That is
    // why the count must cover the whole allocation: a smaller one would destroy the pool with
    // blocks still held.
    HI_MPI_VB_DestroyPool(pastViFrameInfo[0].stVideoFrameInfo.u32PoolId);
    return HI_SUCCESS;
}

// Interactive: it allocates a frame for the result, waits for Enter so that the operator can close
// the aperture, calibrates with the channel disabled and saves the dark frame for the correction
// function. The frame is released before returning, so the file is what remains of the result.
HI_S32 SAMPLE_COMM_VI_FpnCalibrateConfig(VI_PIPE ViPipe, const SAMPLE_VI_FPN_CALIBRATE_INFO_S *pstCfg)
{
    ISP_PUB_ATTR_S stPubAttr;
    HI_S32 s32Ret = HI_MPI_ISP_GetPubAttr(ViPipe, &stPubAttr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("get isp pub attr failed!\n");
        return s32Ret;
    }
    SAMPLE_VI_FRAME_CONFIG_S stFrmCfg{};
    stFrmCfg.u32Width = stPubAttr.stWndRect.u32Width;
    // Line calibration needs just one row of data, so the frame is one line high. The file name
    // below still uses the full sensor height.
    stFrmCfg.u32Height = pstCfg->enFpnType == ISP_FPN_TYPE_LINE ? 1 : stPubAttr.stWndRect.u32Height;
    stFrmCfg.u32ByteAlign = 0;
    stFrmCfg.enPixelFormat = pstCfg->enPixelFormat;
    stFrmCfg.enCompressMode = pstCfg->enCompressMode;
    stFrmCfg.enVideoFormat = VIDEO_FORMAT_LINEAR;
    stFrmCfg.enDynamicRange = DYNAMIC_RANGE_SDR8;
    SAMPLE_VI_FRAME_INFO_S stViFrameInfo;
    s32Ret = SAMPLE_VI_GetFrameBlkInfo(&stFrmCfg, 1, &stViFrameInfo);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_VI_GetFrameBlkInfo failed!\n");
        return s32Ret;
    }
    printf("Pipe %d Width=%d, Height=%d.\n", ViPipe, stFrmCfg.u32Width, stFrmCfg.u32Height);
    printf("please turn off camera aperture to start calibrate!\n");
    printf("hit Enter key ,start calibrate!\n");
    fflush(stdout);
    (void)getchar();

    s32Ret = HI_MPI_VI_DisableChn(ViPipe, 0);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("disable vi chn %d failed!\n", 0);
        SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, &stViFrameInfo);  // nothing else would free it
        return s32Ret;
    }
    ISP_FPN_CALIBRATE_ATTR_S stCalibrateAttr{};
    stCalibrateAttr.u32Threshold = pstCfg->u32Threshold;
    stCalibrateAttr.u32FrameNum = pstCfg->u32FrameNum;
    stCalibrateAttr.enFpnType = pstCfg->enFpnType;
    stCalibrateAttr.stFpnCaliFrame.u32Iso = 0;
    stCalibrateAttr.stFpnCaliFrame.u32FrmSize = stViFrameInfo.u32Size;
    // Copies the descriptor, not the pixels: the calibration frame refers to the same block, which
    // is why the result can later be read through its virtual address.
    stCalibrateAttr.stFpnCaliFrame.stFpnFrmInfo = stViFrameInfo.stVideoFrameInfo;
    s32Ret = HI_MPI_ISP_FPNCalibrate(ViPipe, &stCalibrateAttr);
    if (s32Ret != HI_SUCCESS) {
        printf("HI_MPI_ISP_FPNCalibrate err: 0x%x\n", s32Ret);
    } else {
        const ISP_FPN_FRAME_INFO_S &fr = stCalibrateAttr.stFpnCaliFrame;
        printf("\nafter calibrate ");
        for (int i = 0; i < 2; i++) printf("offset[%d] = 0x%x, ", i, fr.u32Offset[i]);
        printf("u32FrmSize = %d\n", fr.u32FrmSize);
        printf("ISO = %d\n", fr.u32Iso);
        HI_CHAR fileName[256];
        SAMPLE_COMM_VI_FpnFileName(fileName, sizeof fileName, pstCfg->enFpnType, stFrmCfg.u32Width,
                                   stPubAttr.stWndRect.u32Height,
                                   SAMPLE_COMM_VI_GetFrameBitWidth(&stViFrameInfo.stVideoFrameInfo.stVFrame));
        printf("save dark frame file: %s!\n", fileName);
        FILE *pFile = fopen(fileName, "wb");
        if (pFile == nullptr) {
            printf("open file %s err!\n", fileName);
        } else {
            fwrite(reinterpret_cast<HI_VOID *>(fr.stFpnFrmInfo.stVFrame.u64VirAddr[0]), fr.u32FrmSize, 1, pFile);
            // Five words follow the pixels: both offsets, the compression mode, the frame size and
            // the ISO value. The correction function reads them back by position, so the order has
            // to change in both places or not at all.
            HI_U32 tail[5] = {fr.u32Offset[0], fr.u32Offset[1],
                              static_cast<HI_U32>(fr.stFpnFrmInfo.stVFrame.enCompressMode), fr.u32FrmSize, fr.u32Iso};
            fwrite(tail, sizeof tail, 1, pFile);
            fclose(pFile);
        }
        fflush(stdout);
    }
    // Reached whether calibration worked or not, so a failed run does not leave the channel
    // disabled.
    s32Ret = HI_MPI_VI_EnableChn(ViPipe, 0);
    if (s32Ret != HI_SUCCESS) SAMPLE_PRT("enable vi chn %d failed!\n", 0);
    SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, &stViFrameInfo);
    return s32Ret;
}

// Loads the saved dark frame into a new block and switches correction on with it. On success the
// block stays allocated in pstCfg->stViFrameInfo, because the active correction refers to it, and
// it must be kept until DisableFpnCorrection. The failure paths after the allocation release it
// here.
HI_S32 SAMPLE_COMM_VI_FpnCorrectionConfig(VI_PIPE ViPipe, SAMPLE_VI_FPN_CORRECTION_CONFIG_S *pstCfg)
{
    ISP_PUB_ATTR_S stPubAttr;
    HI_S32 s32Ret = HI_MPI_ISP_GetPubAttr(ViPipe, &stPubAttr);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("get isp pub attr failed!\n");
        return s32Ret;
    }
    SAMPLE_VI_FRAME_CONFIG_S stFrmCfg{};
    stFrmCfg.u32Width = stPubAttr.stWndRect.u32Width;
    stFrmCfg.u32Height = pstCfg->enFpnType == ISP_FPN_TYPE_LINE ? 1 : stPubAttr.stWndRect.u32Height;
    stFrmCfg.enPixelFormat = pstCfg->enPixelFormat;
    stFrmCfg.enCompressMode = pstCfg->enCompressMode;
    stFrmCfg.enVideoFormat = VIDEO_FORMAT_LINEAR;
    stFrmCfg.enDynamicRange = DYNAMIC_RANGE_SDR8;
    s32Ret = SAMPLE_VI_GetFrameBlkInfo(&stFrmCfg, 1, &pstCfg->stViFrameInfo);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("VI_MST_COMM_GetFrameBlkInfo failed!\n");
        return s32Ret;
    }
    SAMPLE_VI_FRAME_INFO_S &fi = pstCfg->stViFrameInfo;
    HI_CHAR fileName[256];
    SAMPLE_COMM_VI_FpnFileName(fileName, sizeof fileName, pstCfg->enFpnType, stFrmCfg.u32Width,
                               stPubAttr.stWndRect.u32Height,
                               SAMPLE_COMM_VI_GetFrameBitWidth(&fi.stVideoFrameInfo.stVFrame));
    printf("====to open Fpn raw file: %s. \n", fileName);
    FILE *pFile = fopen(fileName, "rb");
    if (pFile == nullptr) {
        printf("open file %s err!\n", fileName);
        SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, &fi);
        return HI_FAILURE;
    }
    ISP_FPN_ATTR_S stFPNAttr{};
    stFPNAttr.stFpnFrmInfo.stFpnFrmInfo = fi.stVideoFrameInfo;
    printf("u32FrmSize: %d!!\n", fi.u32Size);
    // The file must hold the frame and then 20 bytes of trailer. An uncompressed 16-bit frame of
    // 1920x1080 has a stride of 3840, so 4147200 bytes of pixels come first, and the fourth
    // trailer word has to repeat that number.
    HI_U32 tail[5] = {};
    // A file of another geometry or a cut one is refused rather than half-loaded.
    bool ok = fread(reinterpret_cast<HI_VOID *>(fi.stVideoFrameInfo.stVFrame.u64VirAddr[0]), 1, fi.u32Size, pFile) ==
                  fi.u32Size &&
              fread(tail, 1, sizeof tail, pFile) == sizeof tail && tail[3] == fi.u32Size;
    fclose(pFile);
    if (!ok) {
        printf("fpn raw file %s does not fit the frame!\n", fileName);
        SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, &fi);
        return HI_FAILURE;
    }
    ISP_FPN_FRAME_INFO_S &fr = stFPNAttr.stFpnFrmInfo;
    fr.u32Offset[0] = tail[0];
    fr.u32Offset[1] = tail[1];
    // The mode recorded at calibration replaces the configured one, since it describes how the
    // loaded data is really stored.
    fr.stFpnFrmInfo.stVFrame.enCompressMode = static_cast<COMPRESS_MODE_E>(tail[2]);
    fr.u32FrmSize = tail[3];
    fr.u32Iso = tail[4];
    stFPNAttr.bEnable = HI_TRUE;
    stFPNAttr.enOpType = pstCfg->enOpType;
    stFPNAttr.enFpnType = pstCfg->enFpnType;
    // Both modes get the same strength, so it applies whichever one enOpType selects.
    stFPNAttr.stManual.u32Strength = pstCfg->u32Strength;
    stFPNAttr.stAuto.u32Strength = pstCfg->u32Strength;
    for (int i = 0; i < 2; i++) printf("offset[%d] = 0x%x; ", i, fr.u32Offset[i]);
    printf("\n");
    printf("u32FrmSize = %d.\n", fr.u32FrmSize);
    printf("ISO = %d.\n", fr.u32Iso);
    printf("\nstFPNAttr: u32Width = %d, u32Height = %d\n", fr.stFpnFrmInfo.stVFrame.u32Width,
           fr.stFpnFrmInfo.stVFrame.u32Height);
    printf("FrmSize: %d, stride: %d, compress mode: %d\n", fr.u32FrmSize, fr.stFpnFrmInfo.stVFrame.u32Stride[0],
           fr.stFpnFrmInfo.stVFrame.enCompressMode);
    fflush(stdout);
    s32Ret = HI_MPI_ISP_SetFPNAttr(ViPipe, &stFPNAttr);
    if (s32Ret != HI_SUCCESS) {
        printf("fpn correction fail 0x%x\n", s32Ret);
        SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, &fi);
        return s32Ret;
    }
    return HI_SUCCESS;
}

// Reads the current attributes first so that only the enable flag changes. The order matters: the
// frame is released only after correction is off, and if either call fails the block stays with
// pstCfg, because the hardware may still be using it.
HI_S32 SAMPLE_COMM_VI_DisableFpnCorrection(VI_PIPE ViPipe, SAMPLE_VI_FPN_CORRECTION_CONFIG_S *pstCfg)
{
    ISP_FPN_ATTR_S stFPNAttr;
    HI_S32 s32Ret = HI_MPI_ISP_GetFPNAttr(ViPipe, &stFPNAttr);
    if (s32Ret != HI_SUCCESS) {
        printf("get fpn correction fail, ret 0x%x\n", s32Ret);
        return HI_FAILURE;
    }
    stFPNAttr.bEnable = HI_FALSE;
    s32Ret = HI_MPI_ISP_SetFPNAttr(ViPipe, &stFPNAttr);
    if (s32Ret != HI_SUCCESS) {
        printf("set fpn correction fail, ret 0x%x\n", s32Ret);
        return HI_FAILURE;
    }
    SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, &pstCfg->stViFrameInfo);
    return HI_SUCCESS;
}

// Reads a planar file, all of Y, then U, then V, into a newly allocated semi-planar frame. On
// success the block belongs to the caller, who returns it with Release_UserPic; if the file cannot
// be opened it is released here and -1 returned. A file that ends early stops the reading but
// still gives HI_SUCCESS.
HI_S32 SAMPLE_COMM_VI_Load_UserPic(const char *pszYuvFile, SAMPLE_VI_USERPIC_S *pstUsrPic,
                                   SAMPLE_VI_FRAME_INFO_S *pstViFrameInfo)
{
    SAMPLE_VI_FRAME_CONFIG_S stFrmCfg{};
    stFrmCfg.u32Width = pstUsrPic->u32Width;
    stFrmCfg.u32Height = pstUsrPic->u32Height;
    stFrmCfg.enPixelFormat = pstUsrPic->enPixelFormat;
    stFrmCfg.enVideoFormat = VIDEO_FORMAT_LINEAR;
    stFrmCfg.enCompressMode = COMPRESS_MODE_NONE;
    stFrmCfg.enDynamicRange = DYNAMIC_RANGE_SDR8;
    HI_S32 s32Ret = SAMPLE_VI_GetFrameBlkInfo(&stFrmCfg, 1, pstViFrameInfo);
    if (s32Ret != HI_SUCCESS) {
        SAMPLE_PRT("SAMPLE_VI_GetFrameBlkInfo failed!\n");
        return s32Ret;
    }
    pstUsrPic->stUsrPicFrm = pstViFrameInfo->stVideoFrameInfo;
    printf("====to open YUV file: %s. \n", pszYuvFile);
    FILE *pfd = fopen(pszYuvFile, "rb");
    if (pfd == nullptr) {
        SAMPLE_PRT("open file -> %s fail \n", pszYuvFile);
        SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, pstViFrameInfo);
        return -1;
    }
    VIDEO_FRAME_S &v = pstViFrameInfo->stVideoFrameInfo.stVFrame;
    HI_U32 w = v.u32Width, h = v.u32Height, stride = v.u32Stride[0];
    auto *luma = reinterpret_cast<HI_U8 *>(v.u64VirAddr[0]);
    for (HI_U32 y = 0; y < h; y++) {
        // Goes line by line because file lines have no padding while frame lines may: at a width
        // of 1922 the stride is 1928, and 6 bytes are skipped after each line.
        if (fread(luma + static_cast<size_t>(y) * stride, w, 1, pfd) != 1) break;
    }
    bool chroma = v.enPixelFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_422 || v.enPixelFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    if (chroma) {
        // 4:2:2 keeps the full number of chroma rows and 4:2:0 half of it, so 1920x1080 in 4:2:0
        // has two planes of 960x540 in the file.
        HI_U32 ch = v.enPixelFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_422 ? h : h / 2;
        HI_U32 cw = w / 2;
        // Both planes are buffered because all of U precedes V in the file while the frame needs
        // them in pairs. The buffers start zeroed, so rows missing from a short file end up as 0.
        std::vector<HI_U8> u(static_cast<size_t>(cw) * ch), vv(static_cast<size_t>(cw) * ch);
        for (HI_U32 y = 0; y < ch; y++) {
            if (fread(u.data() + static_cast<size_t>(y) * cw, cw, 1, pfd) != 1) break;
        }
        for (HI_U32 y = 0; y < ch; y++) {
            if (fread(vv.data() + static_cast<size_t>(y) * cw, cw, 1, pfd) != 1) break;
        }
        usleep(1000 * 1000);
        auto *vu = reinterpret_cast<HI_U8 *>(v.u64VirAddr[1]);
        for (HI_U32 y = 0; y < ch; y++) {
            for (HI_U32 x = 0; x < cw; x++) {
                // V comes first in each pair: column 3 goes to bytes 6 and 7 of the row, V and
                // then U. Chroma rows use the same stride as luma.
                vu[static_cast<size_t>(y) * stride + 2 * x] = vv[static_cast<size_t>(y) * cw + x];
                vu[static_cast<size_t>(y) * stride + 2 * x + 1] = u[static_cast<size_t>(y) * cw + x];
            }
        }
    }
    HI_U8 one;
    // Trying one more byte only decides which message is printed; data left over in the file does
    // not make the load fail.
    if (fread(&one, 1, 1, pfd) != 1) {
        if (v.enPixelFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_422) {
            printf("the End-of-file is reached\n");
        } else {
            printf("file is EOF!\n");
        }
    } else {
        fseek(pfd, -1, SEEK_CUR);
    }
    fclose(pfd);
    return HI_SUCCESS;
}

// Counterpart of Load_UserPic for its single frame. The copy in stUsrPicFrm refers to the same
// block, so it must no longer be used after this call.
HI_VOID SAMPLE_COMM_VI_Release_UserPic(SAMPLE_VI_FRAME_INFO_S *pstViFrameInfo)
{
    SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, pstViFrameInfo);
}
