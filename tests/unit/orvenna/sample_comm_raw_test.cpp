// Raw capture helpers of the sample layer: unpacking, strides and names as tables, the
// savers on frames the tests build, a raw dump of the emulated pipe, FPN calibration and
// correction, the user picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform_testctl.h"
#include "sample_comm.h"
#include "sample_comm_raw.h"
#include "sample_layer_test.h"

using ::testing::HasSubstr;

namespace {

// Packs samples least significant bit first, as the sensor's raw lines are.
std::vector<uint8_t> Pack(const std::vector<uint16_t> &s, unsigned bits)
{
    // Rounds the bit count up to whole bytes and adds eight zero bytes of slack: nine 12-bit
    // samples are 108 bits, so 14 bytes plus 8.
    std::vector<uint8_t> out((s.size() * bits + 7) / 8 + 8, 0);
    uint64_t acc = 0;
    unsigned have = 0;
    size_t o = 0;
    for (uint16_t v : s) {
        // At most 7 bits are left over when a sample arrives, so the accumulator has ample room.
        // Packing 0xABC then 0x123 at 12 bits emits BC, keeps 0xA in four bits, forms 0x123A with
        // the next sample and emits 3A and 12.
        acc |= static_cast<uint64_t>(v) << have;
        have += bits;
        while (have >= 8) {
            out[o++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            have -= 8;
        }
    }
    // The last partial byte goes out with its unused high bits zero; without this step the top
    // bits of the final sample would be lost.
    if (have) out[o] = static_cast<uint8_t>(acc);
    return out;
}

// A scratch directory the test runs in (the helpers write relative to the working directory).
class InTempDir {
public:
    // The old working directory is read before chdir, or the destructor could not return to it.
    // The data directory is made after chdir because the dump names start with "./data/".
    InTempDir()
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/sample_raw_XXXXXX";
        dir_ = mkdtemp(tmpl);
        getcwd(old_, sizeof old_);
        chdir(dir_.c_str());
        mkdir("data", 0755);
    }
    // Leaves the scratch directory first and then deletes it with all the files the test wrote.
    ~InTempDir()
    {
        chdir(old_);
        std::string cmd = "rm -rf " + dir_;
        (void)system(cmd.c_str());
    }
    const std::string &Dir() const { return dir_; }

private:
    std::string dir_;
    char old_[4096] = {};
};

// Gives -1 for a file that does not exist yet, so a loop waiting for a minimum size simply goes on
// polling.
long FileSize(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

// A file that cannot be opened reads as empty, so callers check the size beforehand to tell the
// two apart.
std::vector<uint8_t> ReadAll(const std::string &p)
{
    std::vector<uint8_t> v;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

class SampleRaw : public SampleSysUpTest {
protected:
    SampleRaw() : SampleSysUpTest(1382400) {}
};

}  // namespace

// ------------------------------------------------------------ pure rules

TEST(SampleRawUnpack, TwelveTenAndFourteenBitLines)
{
    struct Case {
        unsigned bits;
        unsigned count;
        int converted;
    };
    // Conversion works in whole groups: pairs at 12 bits, fours at 10 and 14 bits. Nine 12-bit
    // samples therefore give 8, ten 10-bit samples give 8, and three 14-bit samples give 0.
    const Case cases[] = {{12, 10, 10}, {12, 9, 8}, {10, 10, 8}, {10, 4, 4}, {14, 10, 8}, {14, 3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.count));
        std::vector<uint16_t> s(c.count);
        // Spreads the bits so that neighbouring samples differ, then masks to the width: at 12
        // bits the first value is 0x0A5F * 3 = 0x1F1D, cut to 0xF1D. No sample can reach 0xFFFF,
        // which keeps that value free as the marker for untouched output.
        for (unsigned i = 0; i < c.count; ++i) s[i] = static_cast<uint16_t>((0x0A5Fu * (i + 3) + i) & ((1u << c.bits) - 1));
        std::vector<uint8_t> packed = Pack(s, c.bits);
        // Four extra entries leave room for the marker check even when all the samples are
        // converted.
        std::vector<uint16_t> out(c.count + 4, 0xFFFF);
        ASSERT_EQ(SAMPLE_COMM_VI_ConvertBitPixel(packed.data(), c.count, c.bits, out.data()), c.converted);
        for (int i = 0; i < c.converted; ++i) EXPECT_EQ(out[i], s[i]) << i;
        EXPECT_EQ(out[c.converted], 0xFFFF);  // nothing written past the converted samples
    }
    StdoutCapture cap;
    uint8_t d[16] = {};
    uint16_t o[16];
    // An unsupported width returns -1, which differs from the 0 of a line too short for one group.
    EXPECT_EQ(SAMPLE_COMM_VI_ConvertBitPixel(d, 8, 16, o), -1);
    EXPECT_EQ(SAMPLE_COMM_VI_ConvertBitPixel(d, 8, 8, o), -1);
    EXPECT_THAT(cap.Text(), HasSubstr("unsuport bitWidth: 16\n"));
}

// Uses bytes worked out by hand, so an error in the bit order shared by Pack and the converter
// would still show up here.
TEST(SampleRawUnpack, KnownBytes)
{
    // 12 bits: 0xABC, 0x123 -> BC 3A 12 ; 10 bits: 1, 2, 3, 0x3FF -> 01 08 30 C0 FF
    const uint8_t b12[] = {0xBC, 0x3A, 0x12};
    uint16_t o[4];
    ASSERT_EQ(SAMPLE_COMM_VI_ConvertBitPixel(b12, 2, 12, o), 2);
    EXPECT_EQ(o[0], 0xABC);
    EXPECT_EQ(o[1], 0x123);
    // Samples start at bits 0, 10, 20 and 30. The value 2 thus sets bit 11, which is 0x08 in the
    // second byte, and 0x3FF covers the top two bits of the fourth byte and the whole fifth.
    const uint8_t b10[] = {0x01, 0x08, 0x30, 0xC0, 0xFF};
    ASSERT_EQ(SAMPLE_COMM_VI_ConvertBitPixel(b10, 4, 10, o), 4);
    EXPECT_EQ(o[0], 1);
    EXPECT_EQ(o[1], 2);
    EXPECT_EQ(o[2], 3);
    EXPECT_EQ(o[3], 0x3FF);
}

TEST(SampleRawLayout, StridesBlocksAndPlanes)
{
    // Each row gives the input and then the expected stride, block size and offsets of the second
    // and third planes. For 4:2:0 at 100x10 the stride rounds up to 104, luma takes 1040 bytes,
    // each half of the chroma 260, so the offsets are 1040 and 1300 and the block is 1560. Formats
    // without a layout give zeros throughout.
    struct Case {
        PIXEL_FORMAT_E fmt;
        HI_U32 w, h, compressed;
        HI_U32 stride, block, p1, p2;
    };
    const Case cases[] = {
        {PIXEL_FORMAT_YVU_SEMIPLANAR_422, 100, 10, 0, 104, 2080, 1040, 1560},
        {PIXEL_FORMAT_YVU_SEMIPLANAR_420, 100, 10, 0, 104, 1560, 1040, 1300},
        {PIXEL_FORMAT_YUV_400, 100, 10, 0, 104, 1040, 1040, 1040},
        {PIXEL_FORMAT_RGB_BAYER_8BPP, 100, 10, 0, 112, 1120, 0, 0},
        {PIXEL_FORMAT_RGB_BAYER_16BPP, 100, 10, 0, 208, 2080, 0, 0},
        {PIXEL_FORMAT_RGB_BAYER_12BPP, 1920, 2, 0, 2880, 5760, 0, 0},
        {PIXEL_FORMAT_RGB_BAYER_12BPP, 101, 2, 0, 151 + 8, 318, 0, 0},  // odd width: +8
        {PIXEL_FORMAT_RGB_BAYER_12BPP, 100, 2, 0, 150, 300, 0, 0},
        {PIXEL_FORMAT_RGB_BAYER_10BPP, 101, 2, 0, 126 + 8, 268, 0, 0},
        {PIXEL_FORMAT_RGB_BAYER_10BPP, 100, 2, 0, 125, 250, 0, 0},
        {PIXEL_FORMAT_RGB_BAYER_12BPP, 100, 2, 1, 160, 320, 0, 0},    // (1200 + 127) / 8 = 165 -> 160
        {PIXEL_FORMAT_RGB_BAYER_10BPP, 1920, 1, 1, 2400, 2400, 0, 0}, // (19200 + 127) / 8 = 2415 -> 2400
        {PIXEL_FORMAT_RGB_BAYER_14BPP, 100, 2, 0, 0, 0, 0, 0},
        {PIXEL_FORMAT_RGB_888, 100, 2, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.fmt) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        SAMPLE_VI_FRAME_CONFIG_S cfg{};
        cfg.u32Width = c.w;
        cfg.u32Height = c.h;
        // The compressed column travels in u32ByteAlign. Nonzero selects the line length cut down
        // to a multiple of 16 bytes: 12-bit width 100 gives 160 with it and 150 without.
        cfg.u32ByteAlign = c.compressed;
        cfg.enPixelFormat = c.fmt;
        SampleViFrameLayout l = SAMPLE_VI_GetFrameLayout(&cfg);
        EXPECT_EQ(l.stride, c.stride);
        EXPECT_EQ(l.blockSize, c.block);
        EXPECT_EQ(l.planeOffset[0], 0u);
        EXPECT_EQ(l.planeOffset[1], c.p1);
        EXPECT_EQ(l.planeOffset[2], c.p2);
    }
}

TEST(SampleRawFormats, BitWidthRawFormatAndYvu420)
{
    // For raw formats the width follows from the pixel format. For the semi-planar ones it depends
    // on the dynamic range too: the same 4:2:0 format is 8 bits under SDR8 and 10 under the value
    // 1. A format outside the table's known ones reports 0.
    struct Case {
        PIXEL_FORMAT_E fmt;
        DYNAMIC_RANGE_E dr;
        HI_U32 bits;
    };
    const Case cases[] = {
        {PIXEL_FORMAT_RGB_BAYER_8BPP, DYNAMIC_RANGE_SDR8, 8},       {PIXEL_FORMAT_RGB_BAYER_10BPP, DYNAMIC_RANGE_SDR8, 10},
        {PIXEL_FORMAT_RGB_BAYER_12BPP, DYNAMIC_RANGE_SDR8, 12},     {PIXEL_FORMAT_RGB_BAYER_14BPP, DYNAMIC_RANGE_SDR8, 14},
        {PIXEL_FORMAT_RGB_BAYER_16BPP, DYNAMIC_RANGE_SDR8, 16},     {PIXEL_FORMAT_YVU_SEMIPLANAR_420, DYNAMIC_RANGE_SDR8, 8},
        {PIXEL_FORMAT_YVU_SEMIPLANAR_420, static_cast<DYNAMIC_RANGE_E>(1), 10},
        {PIXEL_FORMAT_YVU_SEMIPLANAR_422, static_cast<DYNAMIC_RANGE_E>(1), 10},
        {PIXEL_FORMAT_YUV_400, DYNAMIC_RANGE_SDR8, 8},             {PIXEL_FORMAT_RGB_888, DYNAMIC_RANGE_SDR8, 0},
    };
    for (const Case &c : cases) {
        VIDEO_FRAME_S f{};
        f.enPixelFormat = c.fmt;
        f.enDynamicRange = c.dr;
        EXPECT_EQ(SAMPLE_COMM_VI_GetFrameBitWidth(&f), c.bits) << c.fmt;
    }
    // The reverse direction, from bit width to raw format. A width with no format, such as 11 or
    // 0, returns -1 and the caller's variable must then hold PIXEL_FORMAT_BUTT, its value before
    // the call.
    const struct {
        HI_U32 bits;
        HI_S32 ret;
        PIXEL_FORMAT_E fmt;
    } raw[] = {{8, 0, PIXEL_FORMAT_RGB_BAYER_8BPP},   {10, 0, PIXEL_FORMAT_RGB_BAYER_10BPP},
               {12, 0, PIXEL_FORMAT_RGB_BAYER_12BPP}, {14, 0, PIXEL_FORMAT_RGB_BAYER_14BPP},
               {16, 0, PIXEL_FORMAT_RGB_BAYER_16BPP}, {11, -1, PIXEL_FORMAT_BUTT},
               {0, -1, PIXEL_FORMAT_BUTT}};
    for (const auto &r : raw) {
        PIXEL_FORMAT_E f = PIXEL_FORMAT_BUTT;
        EXPECT_EQ(SAMPLE_COMM_VI_GetRawPixelFormat(r.bits, &f), r.ret) << r.bits;
        EXPECT_EQ(f, r.fmt) << r.bits;
    }
    // The answer is negated: 0 means the format is 4:2:0 semi-planar, 1 means any other tried
    // here.
    EXPECT_EQ(SAMPLE_COMM_VI_IsNotYvu420(PIXEL_FORMAT_YVU_SEMIPLANAR_420), 0);
    EXPECT_EQ(SAMPLE_COMM_VI_IsNotYvu420(PIXEL_FORMAT_YVU_SEMIPLANAR_422), 1);
    EXPECT_EQ(SAMPLE_COMM_VI_IsNotYvu420(PIXEL_FORMAT_RGB_BAYER_12BPP), 1);
}

TEST(SampleRawNames, DumpAndFpnFileNames)
{
    // The name is put together from prefix, pipe, frame size, bits, compression and frame count.
    // An unlisted compression mode becomes CMP_XXX, and the YUV row expects 0bits although 8 is
    // passed in.
    struct Dump {
        PIXEL_FORMAT_E fmt;
        COMPRESS_MODE_E cmp;
        HI_U32 bits;
        const char *name;
    };
    const Dump dumps[] = {
        {PIXEL_FORMAT_RGB_BAYER_12BPP, COMPRESS_MODE_NONE, 12, "./data/cap_pipe1_w1920_h1080_12bits_CMP_NONE_3.raw"},
        {PIXEL_FORMAT_RGB_BAYER_10BPP, COMPRESS_MODE_SEG, 10, "./data/cap_pipe1_w1920_h1080_10bits_CMP_SEG_3.raw"},
        {PIXEL_FORMAT_RGB_BAYER_12BPP, static_cast<COMPRESS_MODE_E>(2), 12,
         "./data/cap_pipe1_w1920_h1080_12bits_CMP_XXX_3.raw"},
        {PIXEL_FORMAT_YVU_SEMIPLANAR_420, COMPRESS_MODE_NONE, 8, "./data/cap_pipe1_w1920_h1080_0bits_CMP_NONE_3.raw"},
    };
    for (const Dump &d : dumps) {
        VIDEO_FRAME_S f{};
        f.u32Width = 1920;
        f.u32Height = 1080;
        f.enPixelFormat = d.fmt;
        f.enCompressMode = d.cmp;
        char name[256];
        SAMPLE_COMM_VI_DumpFileName(name, sizeof name, "cap", 1, &f, d.bits, 3);
        EXPECT_STREQ(name, d.name);
    }
    // Calibration writes and correction opens the file under this name, so type, size and bit
    // width must agree between the two. An unknown type yields NA rather than an error.
    const struct {
        ISP_FPN_TYPE_E type;
        const char *name;
    } fpn[] = {{ISP_FPN_TYPE_FRAME, "./FPN_Frame_w1920_h1080_12bit.raw"},
               {ISP_FPN_TYPE_LINE, "./FPN_Line_w1920_h1080_12bit.raw"},
               {static_cast<ISP_FPN_TYPE_E>(7), "./FPN_NA_w1920_h1080_12bit.raw"}};
    for (const auto &c : fpn) {
        char name[256];
        SAMPLE_COMM_VI_FpnFileName(name, sizeof name, c.type, 1920, 1080, 12);
        EXPECT_STREQ(name, c.name);
    }
}

// ------------------------------------------------------------ savers on built frames

TEST_F(SampleRaw, SaversWriteLinesAndRefuseAWrongFormat)
{
    // The odd width matters twice: it adds 8 bytes to the stride (151 + 8 = 159) and leaves one
    // sample outside the 12-bit pairs.
    SAMPLE_VI_FRAME_CONFIG_S cfg{};
    cfg.u32Width = 101;
    cfg.u32Height = 3;
    cfg.enPixelFormat = PIXEL_FORMAT_RGB_BAYER_12BPP;
    SAMPLE_VI_FRAME_INFO_S fi;
    // Takes a video buffer block that the test must return itself through
    // SAMPLE_VI_COMM_ReleaseFrameBlkInfo; the outstanding count at the end checks this.
    ASSERT_EQ(SAMPLE_VI_GetFrameBlkInfo(&cfg, 1, &fi), 0);
    VIDEO_FRAME_S &v = fi.stVideoFrameInfo.stVFrame;
    EXPECT_EQ(v.u32Stride[0], 151u + 8);
    EXPECT_EQ(fi.stVideoFrameInfo.enModId, HI_ID_VI);
    EXPECT_EQ(v.enField, VIDEO_FIELD_FRAME);
    std::vector<uint16_t> line(101);
    // The largest value is 100 * 40 = 4000, which still fits in 12 bits.
    for (unsigned i = 0; i < 101; ++i) line[i] = static_cast<uint16_t>(i * 40);
    std::vector<uint8_t> packed = Pack(line, 12);
    // A line has 101 * 12 = 1212 bits, or 152 bytes, while lines start 159 bytes apart; the 7
    // bytes between are left as they are.
    for (unsigned y = 0; y < 3; ++y)
        memcpy(reinterpret_cast<uint8_t *>(v.u64VirAddr[0]) + y * v.u32Stride[0], packed.data(), 152);
    v.u32TimeRef = 42;

    FILE *f = tmpfile();
    StdoutCapture cap;
    // Each packed line is unpacked to 16-bit samples before it is written. The second call claims
    // 10 bits for a 12-bit frame and must be refused.
    ASSERT_EQ(SAMPLE_COMM_VI_SaveRaw(&v, 12, f), 0);
    EXPECT_EQ(SAMPLE_COMM_VI_SaveUncompressRaw(&v, 10, f), -1);
    std::string text = cap.Text();
    EXPECT_THAT(text, HasSubstr("saving......dump data......u32Stride[0]: 159, width: 101\n"));
    EXPECT_THAT(text, HasSubstr("done u32TimeRef: 42!\n"));
    EXPECT_THAT(text, HasSubstr("invalid pixel format:19, u32Nbit: 10\n"));
    // The saver leaves the position at the end of what it wrote, so the file is rewound before the
    // samples are read back: 3 lines of 101, two bytes each.
    rewind(f);
    std::vector<uint16_t> back(101 * 3);
    ASSERT_EQ(fread(back.data(), 2, back.size(), f), back.size());
    fclose(f);
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 100; ++x) EXPECT_EQ(back[y * 101 + x], line[x]);
        EXPECT_EQ(back[y * 101 + 100], 0);  // the odd last sample is outside the whole groups
    }

    // compressed: each line's own length word, never beyond the stride
    v.enCompressMode = COMPRESS_MODE_SEG;
    // Length words are placed with memcpy because the odd stride puts the second line at an odd
    // address.
    uint8_t *base = reinterpret_cast<uint8_t *>(v.u64VirAddr[0]);
    // The expected sizes follow (word + 1) * 16: 1 gives 32 and 4 gives 80. The word 0xFFFF would
    // give over a million bytes, so the stride has to cap it, or the saver would run into the
    // following lines.
    const uint16_t heads[3] = {1, 0xFFFF, 4};  // 32 bytes, clamped to 159, 80 bytes
    for (unsigned y = 0; y < 3; ++y) memcpy(base + y * v.u32Stride[0], &heads[y], 2);
    f = tmpfile();
    StdoutCapture cap2;
    ASSERT_EQ(SAMPLE_COMM_VI_SaveRaw(&v, 12, f), 0);
    (void)cap2.Text();
    // Compressed lines are written back to back with no padding, hence the plain sum of 271 bytes.
    EXPECT_EQ(ftell(f), 32 + 159 + 80);
    fclose(f);
    EXPECT_EQ(SAMPLE_VI_COMM_ReleaseFrameBlkInfo(1, &fi), 0);
    EXPECT_EQ(PlatformTestCounters().vbBlocksOutstanding, 0);
}

// A zero frame count is not a start error: start and stop both return 0, and the refusal shows
// only in the printed text and in the absence of a pipe call.
TEST_F(SampleRaw, DumpOfZeroFramesRefusesBeforeThePipe)
{
    StdoutCapture cap;
    // Clears calls made during setup, so that -1 from FindOp speaks for the dump alone.
    PlatformTestClearCallLog();
    ASSERT_EQ(SAMPLE_COMM_VI_StartDumpRawThread(0, 0, "none"), 0);
    EXPECT_EQ(SAMPLE_COMM_VI_StopDumpRawThread(), 0);
    EXPECT_EQ(SAMPLE_COMM_VI_StopDumpRawThread(), 0);  // nothing left to join
    EXPECT_THAT(cap.Text(), HasSubstr("You really want to dump 0 frame? That is impossible !\n"));
    EXPECT_EQ(FindOp(PlatformTestCallLog(), "HI_MPI_VI_GetPipeFrame"), -1);
}

// The pipeline runs, but HI_MPI_VI_SetPipeDumpAttr is left out, so fetching a frame fails. That
// failure happens after a successful start and is reported through stdout; neither start nor stop
// returns it.
TEST_F(SampleRaw, DumpWithoutTheDumpAttributeReportsTheKitCode)
{
    const ViConfig cfg = PipelineViConfig();
    StdoutCapture cap;
    ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
    InTempDir tmp;
    ASSERT_EQ(SAMPLE_COMM_VI_StartDumpRawThread(0, 3, "nodump"), 0);
    EXPECT_EQ(SAMPLE_COMM_VI_StopDumpRawThread(), 0);
    SAMPLE_COMM_VI_StopVi(&cfg);
    EXPECT_THAT(cap.Text(), HasSubstr("HI_MPI_VI_GetPipeFrame failed with 0xa0108009!\n"));
}

TEST_F(SampleRaw, DumpsThreeFramesOfTheScene)
{
    const ViConfig cfg = PipelineViConfig();
    StdoutCapture cap;
    ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
    // Dumping is enabled after the pipeline starts and before the thread asks for its first frame;
    // without it the fetch fails as in the test above.
    VI_DUMP_ATTR_S dump{HI_TRUE, 3};
    ASSERT_EQ(HI_MPI_VI_SetPipeDumpAttr(0, &dump), 0);
    InTempDir tmp;
    ASSERT_EQ(SAMPLE_COMM_VI_StartDumpRawThread(0, 3, "scene"), 0);
    const std::string path = "./data/scene_pipe0_w1920_h1080_12bits_CMP_NONE_3.raw";
    // The 12-bit samples are stored in two bytes each, so a frame is 4147200 bytes and the full
    // file 12441600.
    const long frameBytes = 1920L * 1080 * 2;
    bool full = false;
    // Waits up to 3000 * 5 ms, about 15 seconds. Both conditions are needed: the thread may still
    // be running when the size is reached, and a thread that ended early leaves a short file.
    for (int i = 0; i < 3000 && !full; ++i) {  // the dump thread writes three frames and ends
        full = FileSize(path) >= 3 * frameBytes && !ThreadNamed("VI_PIPE0_DUMP_RAW");
        if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(SAMPLE_COMM_VI_StopDumpRawThread(), 0);
    SAMPLE_COMM_VI_StopVi(&cfg);
    std::string text = cap.Text();
    // Checked after the thread and the pipeline are stopped, so a timeout does not leave them
    // running for later tests.
    ASSERT_TRUE(full) << text;
    EXPECT_EQ(FileSize(path), 3 * frameBytes);
    std::vector<uint8_t> bytes = ReadAll(path);
    const auto *s = reinterpret_cast<const uint16_t *>(bytes.data());
    // each sample is the scene's 8-bit luma on the 12-bit scale
    uint16_t lo = 0xFFFF, hi = 0;
    // The step of 331 shares no factor with the width 1920, so the probes drift across columns
    // instead of staying in a few. Luma 0x80 appears as 0x800 and 0xFF as 0xFF0, hence the zero
    // low four bits and the upper limit.
    for (long i = 0; i < 3 * frameBytes / 2; i += 331) {
        EXPECT_EQ(s[i] & 0xF, 0) << i;
        lo = std::min(lo, s[i]);
        hi = std::max(hi, s[i]);
    }
    EXPECT_LE(hi, 0xFF0);
    EXPECT_GT(hi - lo, 0x800);  // bars and bands, not a flat frame
    // the frame number in the bottom band (32 blocks, most significant first) rises
    uint32_t last = 0;
    for (int k = 0; k < 3; ++k) {
        uint32_t n = 0;
        for (int b = 0; b < 32; ++b) {
            // Skips k frames of 2073600 samples, goes to row 1012 and probes 12 samples into a
            // 40-sample-wide block, the first starting at column 320. Block 0 is read at column
            // 332 and block 31 at column 1572, away from the block edges.
            long at = k * frameBytes / 2 + 1012L * 1920 + 320 + 40 * b + 12;
            // A bright block is a 1 and shifts in from the right: dark blocks followed by bright,
            // dark, bright read as 5.
            n = (n << 1) | (s[at] > 0x800 ? 1u : 0u);
        }
        // The first frame has nothing to compare with. Later ones need only be greater, so frames
        // skipped between dumps are accepted.
        if (k > 0) {
            EXPECT_GT(n, last);
        }
        last = n;
    }
    EXPECT_EQ(PlatformTestCounters().mmzAllocs, 0);  // every pipe frame went back
}

// ------------------------------------------------------------ FPN

TEST_F(SampleRaw, FpnCalibrateThenCorrectWithStdinFed)
{
    const ViConfig cfg = PipelineViConfig();
    StdoutCapture cap;
    ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
    InTempDir tmp;
    // Calibration waits for Enter, so stdin is swapped for a pipe already holding one newline.
    // Closing the write end afterwards makes a further read see end of file instead of blocking
    // the test.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int savedIn = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    ASSERT_EQ(write(fds[1], "\n", 1), 1);
    close(fds[1]);
    // Drops an end-of-file mark that stdin may carry from earlier reads, which could otherwise
    // hide the newline.
    clearerr(stdin);

    SAMPLE_VI_FPN_CALIBRATE_INFO_S cal{};
    cal.u32Threshold = 4095;
    cal.u32FrameNum = 16;
    cal.enFpnType = ISP_FPN_TYPE_FRAME;
    cal.enPixelFormat = PIXEL_FORMAT_RGB_BAYER_12BPP;
    cal.enCompressMode = COMPRESS_MODE_NONE;
    // With setup calls removed, the positions found below belong to the calibration.
    PlatformTestClearCallLog();
    EXPECT_EQ(SAMPLE_COMM_VI_FpnCalibrateConfig(0, &cal), 0);
    // The real stdin is restored before the results are checked, and its stream state is cleared
    // again because the pipe may have hit its end.
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    clearerr(stdin);
    // FindOp gives a position or -1. Since the first position must be at least 0 and each next one
    // greater, the three checks prove both presence and order: channel off, calibrate, channel on.
    auto log = PlatformTestCallLog();
    int dis = FindOp(log, "HI_MPI_VI_DisableChn pipe=0 chn=0");
    int calOp = FindOp(log, "HI_MPI_ISP_FPNCalibrate pipe=0");
    int en = FindOp(log, "HI_MPI_VI_EnableChn pipe=0 chn=0");
    EXPECT_GE(dis, 0);
    EXPECT_GT(calOp, dis);
    EXPECT_GT(en, calOp);

    const std::string file = "./FPN_Frame_w1920_h1080_12bit.raw";
    // The dark frame stays packed: 1920 * 12 / 8 = 2880 bytes a line, 3110400 in all. Five 32-bit
    // words follow it, which makes the extra 20 bytes.
    const long frame = 2880L * 1080;
    ASSERT_EQ(FileSize(file), frame + 20);
    std::vector<uint8_t> bytes = ReadAll(file);
    // Word 0 comes back as the offset in the correction attributes, word 3 is the frame size and
    // word 4 the ISO. The words are copied out with memcpy to avoid reading bytes through a wider
    // pointer.
    uint32_t tail[5];
    memcpy(tail, bytes.data() + frame, sizeof tail);
    EXPECT_EQ(tail[0], tail[1]);
    EXPECT_GE(tail[0], 240u);
    EXPECT_EQ(tail[2], 0u);
    EXPECT_EQ(tail[3], static_cast<uint32_t>(frame));
    EXPECT_EQ(tail[4], 100u);
    uint16_t first[2];
    // Unpacks the first three bytes of the file into two samples, which shows that the dark frame
    // is stored in the 12-bit packing the converter reads.
    ASSERT_EQ(SAMPLE_COMM_VI_ConvertBitPixel(bytes.data(), 2, 12, first), 2);
    EXPECT_EQ(first[0], 240);
    EXPECT_EQ(first[1], 247);

    // Correction finds its input by name in the current directory, so it has to run after
    // calibration, inside the same scratch directory and with the same type and format.
    SAMPLE_VI_FPN_CORRECTION_CONFIG_S cor{};
    cor.enOpType = OP_TYPE_MANUAL;
    cor.enFpnType = ISP_FPN_TYPE_FRAME;
    cor.u32Strength = 512;
    cor.enPixelFormat = PIXEL_FORMAT_RGB_BAYER_12BPP;
    cor.enCompressMode = COMPRESS_MODE_NONE;
    ASSERT_EQ(SAMPLE_COMM_VI_FpnCorrectionConfig(0, &cor), 0);
    ISP_FPN_ATTR_S attr;
    ASSERT_EQ(HI_MPI_ISP_GetFPNAttr(0, &attr), 0);
    EXPECT_TRUE(attr.bEnable);
    EXPECT_EQ(attr.enOpType, OP_TYPE_MANUAL);
    EXPECT_EQ(attr.stManual.u32Strength, 512u);
    EXPECT_EQ(attr.stFpnFrmInfo.u32Offset[0], tail[0]);
    EXPECT_EQ(attr.stFpnFrmInfo.u32Iso, 100u);
    // The loaded frame must match the file byte for byte, still packed. It is compared before
    // correction is disabled, while the buffer in cor is still held.
    EXPECT_EQ(memcmp(reinterpret_cast<void *>(cor.stViFrameInfo.stVideoFrameInfo.stVFrame.u64VirAddr[0]), bytes.data(),
                     frame),
              0);
    // Takes the same cor that the configuration call filled, since it carries the frame to give
    // back; the block count at the end of the test confirms the return.
    EXPECT_EQ(SAMPLE_COMM_VI_DisableFpnCorrection(0, &cor), 0);
    ASSERT_EQ(HI_MPI_ISP_GetFPNAttr(0, &attr), 0);
    EXPECT_FALSE(attr.bEnable);
    SAMPLE_COMM_VI_StopVi(&cfg);

    std::string text = cap.Text();
    for (const char *t : {"Pipe 0 Width=1920, Height=1080.\n", "please turn off camera aperture to start calibrate!\n",
                          "hit Enter key ,start calibrate!\n", "\nafter calibrate offset[0] = 0x",
                          "u32FrmSize = 3110400\n", "ISO = 100\n",
                          "save dark frame file: ./FPN_Frame_w1920_h1080_12bit.raw!\n",
                          "====to open Fpn raw file: ./FPN_Frame_w1920_h1080_12bit.raw. \n", "u32FrmSize: 3110400!!\n",
                          "u32FrmSize = 3110400.\n", "ISO = 100.\n", "\nstFPNAttr: u32Width = 1920, u32Height = 1080\n",
                          "FrmSize: 3110400, stride: 2880, compress mode: 0\n"})
        EXPECT_THAT(text, HasSubstr(t));
    EXPECT_EQ(PlatformTestCounters().vbBlocksOutstanding, 0);
}

TEST_F(SampleRaw, FpnCorrectionRefusesAMissingOrShortFile)
{
    const ViConfig cfg = PipelineViConfig();
    StdoutCapture cap;
    ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
    InTempDir tmp;
    // Tries two failures in turn, first no file at all and then one of 5 bytes where a full frame
    // and its tail are needed. Both must return -1 and leave no extra pool behind.
    SAMPLE_VI_FPN_CORRECTION_CONFIG_S cor{};
    cor.enFpnType = ISP_FPN_TYPE_LINE;
    cor.enPixelFormat = PIXEL_FORMAT_RGB_BAYER_12BPP;
    EXPECT_EQ(SAMPLE_COMM_VI_FpnCorrectionConfig(0, &cor), -1);
    FILE *f = fopen("./FPN_Line_w1920_h1080_12bit.raw", "wb");
    ASSERT_NE(f, nullptr);
    fwrite("short", 1, 5, f);
    fclose(f);
    EXPECT_EQ(SAMPLE_COMM_VI_FpnCorrectionConfig(0, &cor), -1);
    SAMPLE_COMM_VI_StopVi(&cfg);
    std::string text = cap.Text();
    EXPECT_THAT(text, HasSubstr("open file ./FPN_Line_w1920_h1080_12bit.raw err!\n"));
    EXPECT_THAT(text, HasSubstr("does not fit the frame"));
    EXPECT_EQ(PlatformTestCounters().vbPools, 1);  // only the fixture's common pool
}

// ------------------------------------------------------------ user picture

TEST_F(SampleRaw, UserPictureLoadsPlanarYuvIntoSemiPlanar)
{
    InTempDir tmp;
    // The file holds 80 luma bytes, then 20 U and 20 V. The value ranges 0-79, 100-119 and 200-219
    // do not overlap, so a byte in the result tells which plane and position it came from.
    const HI_U32 w = 20, h = 4;
    std::vector<uint8_t> file;
    for (HI_U32 i = 0; i < w * h; ++i) file.push_back(static_cast<uint8_t>(i));
    for (HI_U32 i = 0; i < w / 2 * h / 2; ++i) file.push_back(static_cast<uint8_t>(100 + i));  // U
    for (HI_U32 i = 0; i < w / 2 * h / 2; ++i) file.push_back(static_cast<uint8_t>(200 + i));  // V
    FILE *f = fopen("pic.yuv", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);

    SAMPLE_VI_USERPIC_S pic{};
    pic.u32Width = w;
    pic.u32Height = h;
    pic.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    SAMPLE_VI_FRAME_INFO_S fi;
    StdoutCapture cap;
    ASSERT_EQ(SAMPLE_COMM_VI_Load_UserPic("pic.yuv", &pic, &fi), 0);
    const VIDEO_FRAME_S &v = fi.stVideoFrameInfo.stVFrame;
    // The picture description and the frame info refer to the same buffer, so a single release
    // covers both.
    EXPECT_EQ(pic.stUsrPicFrm.stVFrame.u64PhyAddr[0], v.u64PhyAddr[0]);
    EXPECT_EQ(v.u32Stride[0], 24u);
    const auto *y = reinterpret_cast<const uint8_t *>(v.u64VirAddr[0]);
    const auto *vu = reinterpret_cast<const uint8_t *>(v.u64VirAddr[1]);
    EXPECT_EQ(y[0], 0);
    // Row 1, column 3 lies at 24 + 3 in memory because of the stride, but at 20 + 3 = 23 in the
    // file, which has no padding.
    EXPECT_EQ(y[24 + 3], 23);
    EXPECT_EQ(vu[0], 200);  // V first
    EXPECT_EQ(vu[1], 100);
    // The second chroma row starts at source index 10, so its second pair is index 11: V 211, then
    // U 111.
    EXPECT_EQ(vu[24 + 2], 211);
    EXPECT_EQ(vu[24 + 3], 111);
    // The buffer is released before fi is used again for the failing load. That load must free its
    // own buffer, as the test does not release it a second time.
    SAMPLE_COMM_VI_Release_UserPic(&fi);

    // a missing file fails and gives the buffer back
    EXPECT_EQ(SAMPLE_COMM_VI_Load_UserPic("none.yuv", &pic, &fi), -1);
    std::string text = cap.Text();
    EXPECT_THAT(text, HasSubstr("====to open YUV file: pic.yuv. \n"));
    EXPECT_THAT(text, HasSubstr("file is EOF!\n"));
    EXPECT_THAT(text, HasSubstr("open file -> none.yuv fail \n"));
    EXPECT_EQ(PlatformTestCounters().vbPools, 1);
    EXPECT_EQ(PlatformTestCounters().vbBlocksOutstanding, 0);
}
