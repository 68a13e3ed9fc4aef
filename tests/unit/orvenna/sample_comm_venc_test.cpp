// Encoder helpers: rate and GOP tables, the NAL routing of the pump, the
// bad-ISO watchdog and the storing of snapshot pictures.
#include "sample_comm_venc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "logger.h"
#include "parse_cla.h"
#include "rtsputils.h"
#include "stderr_capture.h"

namespace {

struct RateCase {
    int32_t payload, rcMode, picSize;
    uint32_t fps, kbps;
};

TEST(VencTables, BitRates)
{
    // The two AVBR rows for code 6 show the frame rate at work. Both fit 2048 + 1024 * fps / 30 in
    // whole numbers: 30 gives 3072, and 25 gives 2048 + 853 = 2901. Fixed QP has no target rate
    // and yields 0.
    const RateCase cases[] = {
        {96, SAMPLE_RC_AVBR, 2, 30, 1536},  {96, SAMPLE_RC_AVBR, 6, 30, 3072},  {96, SAMPLE_RC_AVBR, 7, 30, 4096},
        {96, SAMPLE_RC_AVBR, 6, 25, 2901},  {96, SAMPLE_RC_CBR, 1, 30, 512},    {96, SAMPLE_RC_VBR, 6, 30, 7168},
        {96, SAMPLE_RC_QVBR, 1, 30, 3072},  {96, SAMPLE_RC_AVBR, 19, 30, 15360}, {96, SAMPLE_RC_AVBR, 20, 30, 25600},
        {96, SAMPLE_RC_AVBR, 13, 30, 17408}, {265, SAMPLE_RC_CBR, 1, 30, 256},  {265, SAMPLE_RC_VBR, 7, 30, 6144},
        {265, SAMPLE_RC_VBR, 16, 30, 17408}, {265, SAMPLE_RC_QVBR, 19, 30, 15360}, {96, SAMPLE_RC_FIXQP, 6, 30, 0},
    };
    for (const RateCase &c : cases) {
        EXPECT_EQ(SampleVencBitRate(c.payload, c.rcMode, c.picSize, c.fps), c.kbps)
            << c.payload << " mode " << c.rcMode << " code " << c.picSize << " fps " << c.fps;
    }
}

TEST(VencTables, RateControlTypes)
{
    // The position is the sample layer's mode and the value the platform's, and the order differs:
    // mode 2 maps to 5 while mode 3 maps to 3. Each H.265 value is the H.264 one plus 10.
    const int32_t h264[] = {1, 2, 5, 3, 7, 6, 4};
    const int32_t h265[] = {11, 12, 15, 13, 17, 16, 14};
    // Motion JPEG has only three of the seven modes, at positions 0, 1 and 5. The others must give
    // -1, not a neighbouring value.
    const int32_t mjpeg[] = {8, 9, -1, -1, -1, 10, -1};
    for (int m = 0; m < 7; m++) {
        EXPECT_EQ(SampleRcModeToPlatform(96, m), h264[m]);
        EXPECT_EQ(SampleRcModeToPlatform(265, m), h265[m]);
        EXPECT_EQ(SampleRcModeToPlatform(1002, m), mjpeg[m]);
    }
    // 7 is the first mode past the table.
    EXPECT_EQ(SampleRcModeToPlatform(96, 7), -1);
}

TEST(VencTables, GopModes)
{
    struct Case {
        int32_t mode, ret;
        // The expected values are the raw words of the mode's parameters, so one table serves
        // modes whose named fields differ.
        int32_t w[3];
    } cases[] = {
        {0, 0, {2, 0, 0}}, {1, 0, {3, 2, 4}}, {2, 0, {90, 4, 2}}, {4, 0, {2, -2, 3}}, {3, -1, {}}, {9, -1, {}},
    };
    for (const Case &c : cases) {
        // Zeroed first, so words a mode doesn't use compare as 0, as in the row for mode 0.
        VENC_GOP_ATTR_S gop = {};
        testing::internal::CaptureStdout();
        EXPECT_EQ(SAMPLE_COMM_VENC_GetGopAttr(c.mode, &gop), c.ret);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.ret == 0) {
            EXPECT_EQ(gop.enGopMode, c.mode);
            // The words are unsigned, and the cast brings a negative value back: mode 4 stores -2
            // in its second word.
            for (int i = 0; i < 3; i++) EXPECT_EQ(static_cast<int32_t>(gop.au32Word[i]), c.w[i]) << c.mode;
        } else {
            EXPECT_NE(out.find("not support the gop mode !"), std::string::npos) << out;
        }
    }
}

TEST(VencTables, H264ChannelRecord)
{
    VENC_GOP_ATTR_S gop;
    ASSERT_EQ(SAMPLE_COMM_VENC_GetGopAttr(0, &gop), 0);
    // For H.264 the buffer is three quarters of the pixel count: 1280 * 720 * 3 / 4 = 691200. The
    // rates are those BitRates expects for the same codes at 30 frames per second.
    struct Case {
        int32_t picSize;
        uint32_t w, h, buf, kbps;
    } cases[] = {{6, 1280, 720, 691200, 3072}, {2, 640, 480, 230400, 1536}, {7, 1920, 1080, 1555200, 4096}};
    for (const Case &c : cases) {
        VENC_CHN_ATTR_S a;
        // Profile 1, the shared buffer flag and the 30 frames per second go in as arguments and
        // are looked for again in the record below. The GOP part comes from gop, which therefore
        // has to be filled first.
        ASSERT_EQ(SampleVencBuildChnAttr(96, c.picSize, SAMPLE_RC_AVBR, 1, true, &gop, 30, &a), 0);
        EXPECT_EQ(a.stVencAttr.enType, PT_H264);
        EXPECT_EQ(a.stVencAttr.u32PicWidth, c.w);
        EXPECT_EQ(a.stVencAttr.u32MaxPicHeight, c.h);
        EXPECT_EQ(a.stVencAttr.u32BufSize, c.buf);
        EXPECT_EQ(a.stVencAttr.u32Profile, 1u);
        EXPECT_EQ(a.stVencAttr.bByFrame, HI_TRUE);
        EXPECT_EQ(a.stVencAttr.stAttrH264e.bRcnRefShareBuf, HI_TRUE);
        EXPECT_EQ(a.stRcAttr.enRcMode, VENC_RC_MODE_H264AVBR);
        EXPECT_EQ(a.stRcAttr.stH264AVbr.u32Gop, 30u);
        // One second goes with GOP mode 0; RefusalsAndCorrections expects 3 for mode 2.
        EXPECT_EQ(a.stRcAttr.stH264AVbr.u32StatTime, 1u);
        EXPECT_EQ(a.stRcAttr.stH264AVbr.u32SrcFrameRate, 30u);
        EXPECT_EQ(a.stRcAttr.stH264AVbr.fr32DstFrameRate, 30u);
        EXPECT_EQ(a.stRcAttr.stH264AVbr.u32MaxBitRate, c.kbps);
        EXPECT_EQ(a.stGopAttr.enGopMode, VENC_GOPMODE_NORMALP);
        EXPECT_EQ(a.stGopAttr.stNormalP.s32IPQpDelta, 2);
    }
}

TEST(VencTables, RefusalsAndCorrections)
{
    VENC_CHN_ATTR_S a;
    VENC_GOP_ATTR_S gop;
    // One capture covers every call below, and the messages are searched for at the end. Each
    // names its own reason or value, so none can stand in for another.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SampleVencBuildChnAttr(96, 6, 7, 1, true, nullptr, 30, &a), -1);
    // An unsupported payload type gives this code, whereas the other refusals give -1, so a caller
    // has to test for non-zero and not for -1 alone.
    EXPECT_EQ(SampleVencBuildChnAttr(100, 6, 3, 1, true, nullptr, 30, &a), static_cast<int32_t>(0xA0088008u));
    EXPECT_EQ(SampleVencBuildChnAttr(1002, 6, SAMPLE_RC_AVBR, 0, false, nullptr, 30, &a), -1);
    EXPECT_EQ(SampleVencBuildChnAttr(96, 99, 3, 1, true, nullptr, 30, &a), -1);
    ASSERT_EQ(SAMPLE_COMM_VENC_GetGopAttr(4, &gop), 0);
    // Profile 0 is asked for together with GOP mode 4. The builder doesn't refuse the pair but
    // raises the profile to 1 and prints a note, so the record can differ from the request.
    ASSERT_EQ(SampleVencBuildChnAttr(96, 6, SAMPLE_RC_AVBR, 0, true, &gop, 30, &a), 0);
    EXPECT_EQ(a.stVencAttr.u32Profile, 1u);
    ASSERT_EQ(SAMPLE_COMM_VENC_GetGopAttr(2, &gop), 0);
    ASSERT_EQ(SampleVencBuildChnAttr(96, 6, SAMPLE_RC_CBR, 1, true, &gop, 30, &a), 0);
    EXPECT_EQ(a.stRcAttr.stH264Cbr.u32StatTime, 3u);
    EXPECT_EQ(a.stRcAttr.stH264Cbr.u32BitRate, 3072u);
    ASSERT_EQ(SampleVencBuildChnAttr(1002, 6, SAMPLE_RC_FIXQP, 0, false, nullptr, 30, &a), 0);
    EXPECT_EQ(a.stRcAttr.stMjpegFixQp.u32Qfactor, 95u);
    // Motion JPEG gets one byte per pixel, 921600 here, against 691200 for H.264 at the same size.
    EXPECT_EQ(a.stVencAttr.u32BufSize, 1280u * 720u);
    // JPEG needs neither a rate mode nor a GOP record, so null is accepted.
    ASSERT_EQ(SampleVencBuildChnAttr(26, 2, 0, 0, false, nullptr, 30, &a), 0);
    EXPECT_EQ(a.stVencAttr.enType, PT_JPEG);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("enRcMode(7) not support"), std::string::npos) << out;
    EXPECT_NE(out.find("cann't support this enType (100) in this version!"), std::string::npos);
    EXPECT_NE(out.find("cann't support other mode(3) in this version!"), std::string::npos);
    EXPECT_NE(out.find("H.264 base profile not support BIPREDB, so change profile to main profile!"),
              std::string::npos);
}

// ------------------------------------------------------------ NAL routing

std::vector<uint8_t> Unit(std::initializer_list<uint8_t> bytes, bool fourByteStart = true)
{
    std::vector<uint8_t> v = fourByteStart ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1};
    v.insert(v.end(), bytes);
    return v;
}

// Owns the bytes and the pack records that s points into. A copy would keep pointing at the
// original's packs, so the tests build one in place and keep it alive for the whole call.
struct Stream {
    std::vector<std::vector<uint8_t>> units;
    std::vector<VENC_PACK_S> packs;
    VENC_STREAM_S s = {};
    explicit Stream(std::vector<std::vector<uint8_t>> u, uint32_t offset = 0) : units(std::move(u))
    {
        packs.resize(units.size());
        for (size_t i = 0; i < units.size(); i++) {
            // The pack's bytes start at its offset.
            units[i].insert(units[i].begin(), offset, 0xEE);
            packs[i] = {};
            // The address is taken after the filler has gone in, because the insertion may move
            // the vector's storage.
            packs[i].pu8Addr = units[i].data();
            // The length includes the offset: a 9-byte unit behind an offset of 3 gives 12, of
            // which 9 are payload.
            packs[i].u32Len = static_cast<HI_U32>(units[i].size());
            packs[i].u32Offset = offset;
            // Each pack gets its own time, so a popped frame can be traced back: the fourth pack
            // carries 1003.
            packs[i].u64PTS = 1000 + i;
        }
        s.pstPack = packs.data();
        s.u32PackCount = static_cast<HI_U32>(packs.size());
    }
};

// The rings and the parameter set cache belong to the process, not to the fixture, so both are
// reset after each test to keep one test's frames from turning up in the next.
class NalRoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        entries_[0] = {96, 2, 64, 32, 0, 0, 0};
        entries_[1] = {96, 2, 64, 32, 0, 1, 0};
        // Only two rings exist, so streams 0 and 1 have one and stream 2 has none.
        FrameRingInit(entries_, 2);
        ParamSetCacheReset();
    }
    void TearDown() override
    {
        FrameRingReset();
        ParamSetCacheReset();
    }
    // Gives the length of the next frame, or 0 when the ring is empty, which lets the tests prove
    // that nothing more was queued.
    int32_t Pop(int32_t ring, FrameSlot *slot)
    {
        TaskInfo t;
        t.Payload = 96;
        t.index = ring;
        t.ring = ring;
        return FrameRingPop(&t, slot);
    }
    StreamEntry entries_[2];
};

TEST_F(NalRoutingTest, ParameterSetsToCacheSlicesToRing)
{
    // The low five bits of the first byte are the H.264 unit type: 0x67 is 7 (SPS), 0x68 is 8
    // (PPS), 0x06 is 6 (SEI) and 0x65 is 5 (IDR slice).
    Stream st({Unit({0x67, 0x42, 0x00, 0x1f, 0xAA}), Unit({0x68, 0xCE, 0x38}), Unit({0x06, 0x05, 0x01}),
               Unit({0x65, 0x88, 0x84, 0x00})},
              3);
    SAMPLE_COMM_VENC_DispatchNalUnits(1, &st.s);
    ParamSetCache c = ParamSetCacheGet(1);
    // The cached lengths leave out the start code. The profile text is the three bytes after 0x67,
    // written in hex.
    EXPECT_EQ(c.spsLen, 5);
    EXPECT_STREQ(c.profileLevelId, "42001f");
    EXPECT_EQ(c.ppsLen, 3);
    EXPECT_EQ(c.seiLen, 3);
    EXPECT_EQ(ParamSetCacheGet(0).spsLen, 0);
    FrameSlot slot;
    // Unlike the cached sets, a ring frame keeps its start code: 4 + 4 bytes. The comparison below
    // also shows that the three filler bytes were skipped.
    ASSERT_EQ(Pop(1, &slot), 8);
    EXPECT_EQ(slot.keyFrame, 1);
    EXPECT_EQ(slot.pts, 1003u);
    EXPECT_EQ(std::vector<uint8_t>(slot.data, slot.data + 8), Unit({0x65, 0x88, 0x84, 0x00}));
    EXPECT_EQ(Pop(1, &slot), 0);
    // The first argument of the dispatch picks the ring, so the other one stays empty.
    EXPECT_EQ(Pop(0, &slot), 0);
}

TEST_F(NalRoutingTest, SkipsWhatIsNotAUnit)
{
    // The most detailed level, so that the message about the odd unit type is not filtered out.
    LogSetLevel(LOG_LEVEL_TRACE);
    StderrCapture cap;
    // In order: a slice behind a three-byte start code, a start code with no unit, a type 9 unit,
    // and a good slice. The first three must be passed over without ending the loop, or the last
    // would be lost.
    Stream st({Unit({0x41, 0x9A}, false), Unit({}), Unit({0x09, 0x10}), Unit({0x41, 0x9A, 0x01})});
    SAMPLE_COMM_VENC_DispatchNalUnits(0, &st.s);
    std::string err = cap.Text();
    EXPECT_NE(err.find("Unexpectable packet type in video stream: 9"), std::string::npos) << err;
    FrameSlot slot;
    ASSERT_EQ(Pop(0, &slot), 7);  // only the last, a whole non-IDR slice
    EXPECT_EQ(slot.keyFrame, 0);
    EXPECT_EQ(Pop(0, &slot), 0);
}

TEST_F(NalRoutingTest, ThirdVideoStreamHasNoRing)
{
    StderrCapture cap;
    Stream st({Unit({0x67, 0x42, 0x00, 0x1f}), Unit({0x65, 0x88})});
    SAMPLE_COMM_VENC_DispatchNalUnits(2, &st.s);
    // The repeat is there to show that the message appears once and not for each stream handed
    // over.
    SAMPLE_COMM_VENC_DispatchNalUnits(2, &st.s);
    std::string err = cap.Text();
    size_t first = err.find("Video stream 2 has no ring");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("Video stream 2 has no ring", first + 1), std::string::npos) << "logged once";
    FrameSlot slot;
    EXPECT_EQ(Pop(0, &slot), 0);
    EXPECT_EQ(Pop(1, &slot), 0);
    // An index beyond the rings must not fall back to another stream's cache.
    EXPECT_EQ(ParamSetCacheGet(0).spsLen, 0);
    EXPECT_EQ(ParamSetCacheGet(1).spsLen, 0);
}

TEST_F(NalRoutingTest, H265UnitsStayOutOfTheH264Cache)
{
    // VPS 0x40, SPS 0x42, PPS 0x44, IDR_W_RADL 0x26, TRAIL_R 0x02.
    Stream st({Unit({0x40, 0x01, 0x0c}), Unit({0x42, 0x01, 0x01}), Unit({0x44, 0x01, 0xc1}), Unit({0x26, 0x01, 0xaf}),
               Unit({0x02, 0x01, 0xd0})});
    // The flag changes how the type is read: H.265 keeps it in bits 1 to 6, so 0x26 is 19, an IDR
    // picture. Read as H.264 it would be 0x26 & 0x1F = 6, and the picture would land in the SEI
    // cache.
    SAMPLE_COMM_VENC_DispatchNalUnits(0, &st.s, true);
    ParamSetCache c = ParamSetCacheGet(0);
    EXPECT_EQ(c.spsLen, 0);
    EXPECT_EQ(c.ppsLen, 0);
    EXPECT_EQ(c.seiLen, 0);
    FrameSlot slot;
    ASSERT_EQ(Pop(0, &slot), 7);
    // Every unit here is 7 bytes long, so length can't tell them apart. The key flags, first 1 and
    // then 0, show that the IDR picture came first and the trailing one second.
    EXPECT_EQ(slot.keyFrame, 1);
    ASSERT_EQ(Pop(0, &slot), 7);
    EXPECT_EQ(slot.keyFrame, 0);
}

// --------------------------------------------------------- bad-ISO watchdog

TEST(BadIsoWatchdog, AlternationFiresAndSteadinessClears)
{
    BadIsoWatchdog w;
    int fired = 0;
    int firstFire = -1;
    for (int i = 0; i < 40; i++) {
        // Even checks read 100 and odd ones 800, so the last check, number 39, leaves 800 as the
        // previous reading for the steady part below.
        bool f = BadIsoWatchdogStep(&w, i % 2 ? 800 : 100);
        if (f) {
            fired++;
            if (firstFire < 0) firstFire = i;
        }
    }
    // Checks 0 and 1 take the two levels; flips count from check 2 on.
    EXPECT_EQ(firstFire, 22);
    // With flips counted from check 2, check 22 is the 21st, so the alarm needs more than 20. From
    // there it holds through check 39, which makes 18.
    EXPECT_EQ(fired, 40 - 22);
    // It keeps firing while the readings settle.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(BadIsoWatchdogStep(&w, 800));
    EXPECT_FALSE(BadIsoWatchdogStep(&w, 800));  // the fourth unchanged reading in a row
    EXPECT_EQ(w.flips, 0u);
}

TEST(BadIsoWatchdog, ThirdLevelRestartsTheLevels)
{
    BadIsoWatchdog w;
    // The levels fill in order of arrival: 100 becomes the first and 200 the second.
    BadIsoWatchdogStep(&w, 100);
    BadIsoWatchdogStep(&w, 200);
    BadIsoWatchdogStep(&w, 300);  // last was 200 (the second level): a flip
    EXPECT_EQ(w.flips, 1u);
    BadIsoWatchdogStep(&w, 400);  // last 300 is neither level: both cleared
    EXPECT_EQ(w.firstIso, 0u);
    EXPECT_EQ(w.secondIso, 0u);
}

// --------------------------------------------------------- snapshot files

class HandleStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/h9_handle_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // The negation and the cast discard the result of system() without a warning about an unused
    // value.
    void TearDown() override { (void)!system(("rm -rf " + dir_).c_str()); }
    // Reads the whole file unchanged. A file that can't be opened comes back as an empty string.
    static std::string Read(const std::string &p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    std::string dir_;
};

TEST_F(HandleStreamTest, FileAndBuffer)
{
    // Two packs, each behind two filler bytes, must come out as one run of 3 + 4 = 7 bytes.
    Stream st({{0xFF, 0xD8, 0x01}, {0x02, 0x03, 0xFF, 0xD9}}, 2);
    std::string path = dir_ + "/snap.jpg";
    uint8_t *buf = nullptr;
    EXPECT_EQ(SAMPLE_COMM_VENC_HandleStream(path.c_str(), &buf, &st.s), 7);
    std::string want = "\xFF\xD8\x01\x02\x03\xFF\xD9";
    EXPECT_EQ(Read(path), want);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 7), want);
    // The helper allocates the buffer, and the caller has to free it.
    free(buf);
    struct stat sb;
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0644u);
    // Overwritten, not appended.
    Stream small({{0xFF, 0xD8}});
    // Only two bytes this time, so a file that wasn't cut to length would still show the tail of
    // the earlier seven.
    EXPECT_EQ(SAMPLE_COMM_VENC_HandleStream(path.c_str(), nullptr, &small.s), 2);
    EXPECT_EQ(Read(path), "\xFF\xD8");
    // With neither a file nor a buffer to fill, nothing is stored and the result is 0, not an
    // error.
    EXPECT_EQ(SAMPLE_COMM_VENC_HandleStream(nullptr, nullptr, &small.s), 0);
}

TEST_F(HandleStreamTest, UnusablePaths)
{
    Stream st({{0xFF, 0xD8, 0xFF, 0xD9}});
    std::string victim = dir_ + "/victim";
    { std::ofstream(victim) << "keep"; }
    std::string link = dir_ + "/link.jpg";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    std::string fifo = dir_ + "/fifo.jpg";
    // Nobody reads from this pipe, so an ordinary blocking open for writing would hang the test
    // here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string hard = dir_ + "/hard.jpg";
    // A second name for the same file. It is a regular file by type, so a check for symbolic links
    // alone wouldn't turn it down.
    ASSERT_EQ(::link(victim.c_str(), hard.c_str()), 0);
    for (const std::string &p : {dir_ + "/missing/snap.jpg", link, fifo, hard}) {
        StderrCapture cap;
        EXPECT_EQ(SAMPLE_COMM_VENC_HandleStream(p.c_str(), nullptr, &st.s), -1) << p;
        EXPECT_NE(cap.Text().find("SAMPLE_COMM_VENC_HandleStream: can not open file '" + p + "'"), std::string::npos);
        uint8_t *buf = nullptr;
        // Once a buffer is asked for, a path that can't be opened no longer fails the call: the
        // four bytes are still delivered. A caller can't tell from the result that no file was
        // written.
        EXPECT_EQ(SAMPLE_COMM_VENC_HandleStream(p.c_str(), &buf, &st.s), 4) << p;
        ASSERT_NE(buf, nullptr);
        free(buf);
    }
    // Both links lead to this file, so its content shows that neither was written through or
    // truncated.
    EXPECT_EQ(Read(victim), "keep");
}

TEST_F(HandleStreamTest, ShortWriteFails)
{
    std::vector<uint8_t> big(64 * 1024, 0x55);
    Stream st({big});
    std::string path = dir_ + "/snap.jpg";
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit lim = old;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again. 4096 bytes is well below the 64 KiB to be written.
    lim.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error the helper can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lim);
    StderrCapture cap;
    int32_t r = SAMPLE_COMM_VENC_HandleStream(path.c_str(), nullptr, &st.s);
    // The limit applies to the whole process, so it is lifted before any check can fail and write
    // its own output.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, -1);
    EXPECT_NE(cap.Text().find("write to '" + path + "' failed"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(HandleStreamTest, JpegThumbnail)
{
    // The thumbnail runs from the second FF D8 to the first FF D9 after it, both included: in the
    // first row, 6 of the 12 bytes. The other rows lack the inner start, lack an end, or hold more
    // than the size limit between the two.
    struct Case {
        std::string file;
        int ret;
        std::string thumb;
        const char *text;
    } cases[] = {
        {std::string("\xFF\xD8\x01\xFF\xD8\x07\x08\xFF\xD9\x02\xFF\xD9", 12), 0, std::string("\xFF\xD8\x07\x08\xFF\xD9", 6),
         ""},
        {std::string("\xFF\xD8\x01\x02\xFF\xD9", 6), -1, "", "get .thm 11 fail!"},
        {std::string("\xFF\xD8\x01\xFF\xD8\x07", 6), -1, "", "NO DCF info, get .thm 33 fail!"},
        {std::string("\xFF\xD8\x01\xFF\xD8", 5) + std::string(70000, 'x') + std::string("\xFF\xD9", 2), -1, "",
         "Thm is too large than MAX_THM_SIZE, get .thm 22 fail!"},
    };
    std::string jpg = dir_ + "/in.jpg", thm = dir_ + "/out.thm";
    for (const Case &c : cases) {
        std::ofstream(jpg, std::ios::binary) << c.file;
        // Removes the previous row's output, so a match can come only from this call.
        std::remove(thm.c_str());
        testing::internal::CaptureStdout();
        EXPECT_EQ(SAMPLE_COMM_VENC_SaveJpegThumb(jpg.c_str(), thm.c_str()), c.ret);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.ret == 0) {
            EXPECT_EQ(Read(thm), c.thumb);
        } else {
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        }
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VENC_SaveJpegThumb((dir_ + "/none.jpg").c_str(), thm.c_str()), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("not exist!"), std::string::npos);
}

TEST(VencFacilities, PlanarToSemiPlanar)
{
    // 4x2 picture: chroma planes 2x1 at stride 3, U then V.
    uint8_t uv[6] = {1, 2, 0, 5, 6, 0};
    // Converts in place with V before U: U is 1, 2 and V is 5, 6, each followed by one byte of
    // padding, and the result is 5, 1, 6, 2 with the padding gone.
    ASSERT_EQ(SAMPLE_COMM_VENC_PlanarToSemiPlanar(uv, uv + 3, 3, 4, 2), 0);
    EXPECT_EQ(uv[0], 5);
    EXPECT_EQ(uv[1], 1);
    EXPECT_EQ(uv[2], 6);
    EXPECT_EQ(uv[3], 2);
    uint8_t other[3];
    // The second plane must lie directly behind the first, at uv + 3 here. A separate array is
    // refused.
    EXPECT_EQ(SAMPLE_COMM_VENC_PlanarToSemiPlanar(uv, other, 3, 4, 2), -1);
}

TEST_F(HandleStreamTest, SaveStreamFromTheRingBuffer)
{
    uint8_t ring[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    VENC_STREAM_BUF_INFO_S info = {};
    // Ties physical 0x1000 to ring[0], so a pack's place is its address minus this base: 0x1001 is
    // index 1, the letter b.
    info.u64PhyAddr[0] = 0x1000;
    info.pUserAddr[0] = ring;
    info.u64BufSize[0] = 8;
    VENC_PACK_S packs[2] = {};
    packs[0].u64PhyAddr = 0x1001;  // "bc"
    packs[0].u32Len = 2;
    packs[1].u64PhyAddr = 0x1005;  // from its offset: "gh", then wrapped "abc"
    packs[1].u32Offset = 1;
    // The length counts the skipped byte, so 5 bytes are written: two up to the end of the ring
    // and three from its start.
    packs[1].u32Len = 6;
    VENC_STREAM_S s = {};
    s.pstPack = packs;
    s.u32PackCount = 2;
    std::string path = dir_ + "/ring.bin";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_EQ(SAMPLE_COMM_VENC_SaveStream_PhyAddr(f, &info, &s), 0);
    // Closing flushes the buffered bytes; the comparison below reads the file through its own
    // stream and might otherwise find it empty.
    fclose(f);
    EXPECT_EQ(Read(path), "bcghabc");
}

}  // namespace
