// Motion detection over frames of the platform's memory: the capture cadence, the
// lazy start, re-initialisation with the library's parameters, outlines at each
// channel's scale, the EVENT interval, and set_md's refusals.
#include "md.h"

#include <gtest/gtest.h>

#include "mmz_frame.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "platform_testctl.h"
#include "sample_comm_ive.h"
#include "sample_venc.h"
#include "stderr_capture.h"

namespace {

// The channel whose frames are analysed. Other channels, such as 1 in these tests, only get
// outlines drawn.
constexpr int32_t kMdChn = 2;

// An NV21 frame in media memory: grey, with a square whose brightness is given.
struct Frame : MmzFrame {
    using MmzFrame::MmzFrame;
    // The scene of frame n: the square (in 640x480 terms: 160..319, 120..279) changes every frame.
    void Paint(uint32_t n)
    {
        // The luma plane is stride * h bytes and the interleaved chroma plane half of that; 128 in
        // chroma means no colour.
        memset(Y(), 128, stride * h);
        memset(Y() + stride * h, 128, stride * h / 2);
        // The value stays within 100 to 219. As 53 and 120 share no factor, two frames less than
        // 120 apart differ: frames 1, 2 and 3 give 153, 206 and 139.
        uint8_t v = static_cast<uint8_t>(100 + (n * 53) % 120);  // never the outline's 82
        for (uint32_t y = h / 4; y < h / 4 + h / 3; y++) memset(Y() + y * stride + w / 4, v, w / 4);
    }
    bool Outlined() const
    {
        // The drawn outline: red's luma 82 on the square's top edge.
        const uint8_t *p = reinterpret_cast<const uint8_t *>(mem.u64VirAddr);
        // Looks at the middle of the top edge, column 240 and row 120 at 640x480. The row is
        // rounded down to an even one and its neighbour is accepted too, so an outline on either
        // row of the pair is found.
        uint32_t y = (h / 4) & ~1u, x = w / 4 + w / 8;
        return p[y * stride + x] == 82 || p[(y + 1) * stride + x] == 82;
    }
};

json_t *Parse(const char *text)
{
    json_error_t e;
    json_t *j = json_loads(text, 0, &e);
    // An ASSERT would need a void function, so a parse failure is recorded here and the null is
    // still returned. The caller owns the result.
    EXPECT_NE(j, nullptr) << text;
    return j;
}

// Takes over the caller's reference to reply and releases it, so the object must not be used
// afterwards. The text from json_dumps is freed separately.
std::string Dump(json_t *reply)
{
    char *t = json_dumps(reply, JSON_COMPACT);
    std::string s = t != nullptr ? t : "";
    free(t);
    json_decref(reply);
    return s;
}

std::string SetMd(const char *data)
{
    json_t *d = Parse(data);
    std::string r = Dump(SetMdParamsFromJSON(d));
    // The setter does not take over its argument, so it is released here, while the reply's
    // reference went to Dump.
    json_decref(d);
    return r;
}

class Md : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformTestResetAll();
        MdResetForTests();
        // Set once for each test. The tests that call MdResetForTests again inside a loop rely on
        // this value surviving it.
        MdVpssChn = kMdChn;
    }
    void TearDown() override
    {
        MdResetForTests();
        PlatformTestResetAll();
    }
};

// Frames 1..n of the analysed channel; the first frame with an outline (0: none).
uint32_t FirstOutlined(Frame &f, uint32_t n)
{
    // Counting starts at 1 to match the cadence after a reset. The loop stops at the first
    // outline, so later frames are not processed and a caller can go on from exactly that frame.
    for (uint32_t i = 1; i <= n; i++) {
        f.Paint(i);
        MdProcess(&f.info, kMdChn);
        if (f.Outlined()) return i;
    }
    return 0;
}

TEST_F(Md, CaptureCadence)
{
    struct Case {
        const char *name;
        const char *settings;
        uint32_t frames;
        uint32_t firstOutlined;
    };
    // The reference is copied at frame interval - shift and compared at frame interval: 30 - 1 =
    // 29 and 10 - 3 = 7. With a shift equal to or above the interval no frame before the
    // comparison qualifies, so nothing is ever outlined.
    const Case cases[] = {
        {"defaults: reference 29, compared with 30", R"({})", 40, 30},
        {"every 10, 3 apart: reference 7, compared with 10", R"({"md_frame_int":10,"md_frame_shift":3})", 20, 10},
        {"every 5, 1 apart", R"({"md_frame_int":5})", 20, 5},
        {"shift equal to the interval: never compared", R"({"md_frame_int":10,"md_frame_shift":10})", 60, 0},
        {"shift above the interval: never compared", R"({"md_frame_int":10,"md_frame_shift":25})", 60, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MdResetForTests();
        SetMd(R"({"md_rects_enable":true,"md_area_thr":100})");
        SetMd(c.settings);
        Frame f(640, 480);
        // These settings leave md_enable off, so there is no lazy start and the detector is
        // initialised by hand.
        ASSERT_EQ(MdInit(640, 480), 0);
        EXPECT_EQ(FirstOutlined(f, c.frames), c.firstOutlined);
    }
}

TEST_F(Md, EnabledAtRunTimeStartsOnTheNextFrameOfTheAnalysedChannelWithItsSize)
{
    SetMd(R"({"md_enable":true})");
    EXPECT_TRUE(MdEnabled());
    MD_ATTR_S a;
    Frame other(1280, 720), mine(320, 240);
    other.Paint(1);
    mine.Paint(1);
    StderrCapture err;
    // A frame of another channel must not start the detector, or it would be set up for 1280x720
    // instead of the analysed size.
    MdProcess(&other.info, 1);
    EXPECT_FALSE(MdCurrentAttr(&a));
    MdProcess(&mine.info, kMdChn);
    ASSERT_TRUE(MdCurrentAttr(&a));
    EXPECT_EQ(a.u32Width, 320u);
    EXPECT_EQ(a.u32Height, 240u);
    std::string text = err.Text();
    EXPECT_NE(text.find("MdProcess: MD not inited, but enabled. Make MdInit..."), std::string::npos) << text;
    EXPECT_NE(text.find("MdInit DONE!"), std::string::npos) << text;
}

TEST_F(Md, AFailedInitIsTriedAgainOnTheNextFrame)
{
    SetMd(R"({"md_enable":true})");
    // Only the first call fails, so the second frame finds the platform working and the retry
    // succeeds.
    PlatformTestInjectFault("HI_IVS_MD_CreateChn", 1, HI_ERR_IVE_NOTREADY);
    Frame f(640, 480);
    f.Paint(1);
    StderrCapture err;
    MdProcess(&f.info, kMdChn);
    MD_ATTR_S a;
    EXPECT_FALSE(MdCurrentAttr(&a));
    EXPECT_EQ(PlatformTestCounters().mmzAllocs, 1);  // only the frame: images and blob memory released
    MdProcess(&f.info, kMdChn);
    EXPECT_TRUE(MdCurrentAttr(&a));
    std::string text = err.Text();
    EXPECT_NE(text.find("MdInit: HI_IVS_MD_CreateChn fail with error: 0XA01D8010"), std::string::npos) << text;
}

TEST_F(Md, ReinitTakesTheLibraryParametersAndTheirStep)
{
    ASSERT_EQ(MdInit(640, 480), 0);
    MD_ATTR_S a;
    ASSERT_TRUE(MdCurrentAttr(&a));
    // The step and the initial area follow the block mode: 4x4 blocks give step 4 and area 4 * 4 =
    // 16. The weight 0x8000 is one half in 0.16 fixed point, 32768 / 65536.
    EXPECT_EQ(a.enSadMode, IVE_SAD_MODE_MB_4X4);
    EXPECT_EQ(a.stCclCtrl.u16Step, 4);
    EXPECT_EQ(a.stCclCtrl.u16InitAreaThr, 16);
    EXPECT_EQ(a.stAddCtrl.u0q16X, 0x8000);
    // None of these numbers is taken as it stands. They end up as the 16x16 mode, a threshold of
    // 32, the THRESH output and the REF algorithm, as checked below.
    json_t *d = Parse(R"({"md_sad":7,"md_sad_thr":300,"md_sad_ctl":9,"md_alg":-4})");
    json_decref(SetMdAlgParamsFromJSON(d));
    json_decref(d);
    Frame f(640, 480);
    f.Paint(1);
    StderrCapture err;
    // The setter does not touch the running detector. The next analysed frame rebuilds it, so the
    // new attributes are visible only after this call.
    MdProcess(&f.info, kMdChn);
    ASSERT_TRUE(MdCurrentAttr(&a));
    EXPECT_EQ(a.enSadMode, IVE_SAD_MODE_MB_16X16);
    EXPECT_EQ(a.stCclCtrl.u16Step, 16);
    // 16x16 blocks give 16 * 16 = 256.
    EXPECT_EQ(a.stCclCtrl.u16InitAreaThr, 256);
    EXPECT_EQ(a.u16SadThr, 32);
    EXPECT_EQ(a.enSadOutCtrl, IVE_SAD_OUT_CTRL_THRESH);
    EXPECT_EQ(a.enAlgMode, MD_ALG_MODE_REF);
    EXPECT_NE(err.Text().find("Reinit motion detector"), std::string::npos);
    // The old channel was destroyed on the way; a leak would leave two.
    EXPECT_EQ(PlatformTestCounters().mdChns, 1);
}

TEST_F(Md, ShiftChangeWhileEnabledReinitialises)
{
    struct Case {
        const char *name;
        const char *before, *change;
        bool reinit;
    };
    // The default shift is 1, so sending 1 is no change. In the last case a single message changes
    // the shift and switches detection off, and the detector is then left as it is.
    const Case cases[] = {
        {"enabled, shift changed", R"({"md_enable":true})", R"({"md_frame_shift":2})", true},
        {"enabled, shift the same", R"({"md_enable":true})", R"({"md_frame_shift":1})", false},
        {"off, shift changed", R"({})", R"({"md_frame_shift":2})", false},
        {"shift changed while switched off", R"({"md_enable":true})", R"({"md_frame_shift":2,"md_enable":false})",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MdResetForTests();
        // Initialised before it is enabled. Otherwise the first frame would take the lazy start,
        // and there would be no running detector to reinitialise.
        ASSERT_EQ(MdInit(640, 480), 0);
        SetMd(c.before);
        SetMd(c.change);
        Frame f(640, 480);
        f.Paint(1);
        StderrCapture err;
        MdProcess(&f.info, kMdChn);
        EXPECT_EQ(err.Text().find("Reinit motion detector") != std::string::npos, c.reinit);
    }
}

TEST_F(Md, OutlinesAtEachChannelsScaleAndOneEventPerSixtyFrames)
{
    SetMd(R"({"md_rects_enable":true,"md_logs_enable":true,"md_area_thr":100,"md_frame_int":5})");
    ASSERT_EQ(MdInit(640, 480), 0);
    Frame f(640, 480);
    StderrCapture err;
    std::vector<bool> big;
    for (uint32_t i = 1; i <= 130; i++) {
        f.Paint(i);
        MdProcess(&f.info, kMdChn);
        // The 720-line channel's handler, on its own thread, after each analysed frame.
        if (i == 10) {
            std::thread([&] {
                Frame g(1280, 720);
                for (int k = 0; k < 2; k++) {
                    // At 1280x720 the square's corner moves from (160, 120) to (320, 180), twice
                    // as far in x and 1.5 times in y. The outline is found only if the rectangle
                    // is scaled by each axis separately.
                    g.Paint(1);
                    MdProcess(&g.info, 1);
                    big.push_back(g.Outlined());
                }
            }).join();
        }
    }
    EXPECT_EQ(big, (std::vector<bool>{true, true}));  // kept until a result without blobs
    std::string text = err.Text();
    // Counts the occurrences by searching again from one character after each hit.
    size_t n = 0;
    for (size_t at = text.find("EVENT: Detected motion in 1 areas."); at != std::string::npos;
         at = text.find("EVENT: Detected motion in 1 areas.", at + 1))
        n++;
    EXPECT_EQ(n, 3u) << text;  // frames 5, 65, 125
}

TEST_F(Md, OutlinesGoWithTheFirstResultWithoutBlobs)
{
    SetMd(R"({"md_rects_enable":true,"md_area_thr":100,"md_frame_int":5})");
    ASSERT_EQ(MdInit(640, 480), 0);
    Frame f(640, 480);
    // Leaves the cadence right after frame 5, so the loop below continues with frame 6.
    ASSERT_EQ(FirstOutlined(f, 5), 5u);
    for (uint32_t i = 6; i <= 9; i++) {
        // Painting wipes the outline out of the buffer, so each check shows that MdProcess drew
        // the kept rectangles again. Frame 9 becomes the reference and frame 10 shows the same
        // picture.
        f.Paint(1);  // still from here on
        MdProcess(&f.info, kMdChn);
        EXPECT_TRUE(f.Outlined()) << i;
    }
    f.Paint(1);
    MdProcess(&f.info, kMdChn);  // frame 10: compared with 9, nothing moved
    EXPECT_FALSE(f.Outlined());
}

TEST_F(Md, RectanglesAndLogsAreSwitchedApart)
{
    struct Case {
        const char *settings;
        bool outlined, event;
    };
    const Case cases[] = {
        {R"({"md_rects_enable":false,"md_logs_enable":true})", false, true},
        {R"({"md_rects_enable":true,"md_logs_enable":false})", true, false},
        {R"({"md_rects_enable":false,"md_logs_enable":false})", false, false},
    };
    // Frame 5 is the first comparison, with frame 4 as its reference, so five frames are enough to
    // show both the outline and the event.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        MdResetForTests();
        SetMd(R"({"md_area_thr":100,"md_frame_int":5})");
        SetMd(c.settings);
        ASSERT_EQ(MdInit(640, 480), 0);
        Frame f(640, 480);
        StderrCapture err;
        EXPECT_EQ(FirstOutlined(f, 5) == 5, c.outlined);
        std::string text = err.Text();
        // The kept areas are counted with or without rectangles.
        EXPECT_EQ(text.find("EVENT: Detected motion in 1 areas.") != std::string::npos, c.event) << text;
    }
}

TEST_F(Md, EngineFailuresAreLoggedAndThePreviousResultStands)
{
    struct Case {
        const char *name;
        const char *op;
        unsigned nth;  // of the operation's calls over frames 1..10 (every 5: reference 4, compared 5, ...)
        const char *line;
        bool outlinedAt10;
    };
    // Each interval makes two DMA copies, reference then current: frames 4 and 5 are calls 1 and
    // 2, frames 9 and 10 are calls 3 and 4. The first three faults therefore hit the second
    // interval, and the outline seen at frame 10 is the one kept from frame 5. The last fault
    // spoils a single drawing, and later frames draw again.
    const Case cases[] = {
        {"reference copy", "HI_MPI_IVE_DMA", 3, "MdProcess: SAMPLE_COMM_IVE_DmaImage fail with error 0xa01d8012", true},
        {"current copy", "HI_MPI_IVE_DMA", 4, "MdProcess: SAMPLE_COMM_IVE_DmaImage fail with error 0xa01d8012", true},
        {"analysis", "HI_IVS_MD_Process", 2, "MdProcess: HI_IVS_MD_Process fail with error 0xa01d8012", true},
        {"outline of frame 5", "HI_MPI_VGS_BeginJob", 1, "MdProcess: SAMPLE_COMM_VGS_FillRect failed with error: ",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MdResetForTests();
        PlatformTestResetAll();
        SetMd(R"({"md_rects_enable":true,"md_area_thr":100,"md_frame_int":5})");
        ASSERT_EQ(MdInit(640, 480), 0);
        // Injected after MdInit, so the count of calls begins with the frames.
        PlatformTestInjectFault(c.op, c.nth, HI_ERR_IVE_BUSY);
        Frame f(640, 480);
        StderrCapture err;
        bool outlined = false;
        for (uint32_t i = 1; i <= 10; i++) {
            f.Paint(i);
            MdProcess(&f.info, kMdChn);
            // Overwritten on each pass, so the value compared after the loop belongs to frame 10.
            outlined = f.Outlined();
        }
        std::string text = err.Text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_EQ(outlined, c.outlinedAt10);
    }
}

TEST_F(Md, DefaultReplyAndSetMdTable)
{
    // Compared as a whole string, so the order of the members and the form of the numbers count as
    // well as the values.
    const std::string def =
        "{\"resp_code\":200,\"data\":{\"md_enable\":false,\"md_area_thr\":30000,\"md_send_snapshot_enable\":false,"
        "\"md_send_snapshot_interval\":1,\"md_rects_enable\":false,\"md_logs_enable\":false,\"md_rect_color\":"
        "\"0xFF0000\",\"md_frame_int\":30,\"md_frame_shift\":1,\"md_max_rect_ratio\":8.0,\"snap_send_url\":\"\"}}";
    EXPECT_EQ(Dump(GetMdParamsFromJSON()), def);
    struct Case {
        const char *name;
        const char *data;
        const char *changed;  // the member as the reply shows it afterwards; nullptr: nothing changes
        int code;
    };
    // A number out of range or a value of the wrong type is ignored and still answered with 200.
    // The area keeps its low 32 bits: -1 becomes 4294967295, 2^32 + 5 becomes 5, and 2^32 becomes
    // 0, which is ignored. A malformed colour or url gives 400 and refuses the whole message,
    // including the valid md_frame_int sent beside the url.
    const Case cases[] = {
        {"frame_int 0", R"({"md_frame_int":0})", nullptr, 200},
        {"frame_int 91", R"({"md_frame_int":91})", nullptr, 200},
        {"frame_int 90", R"({"md_frame_int":90})", "\"md_frame_int\":90", 200},
        {"frame_shift 31", R"({"md_frame_shift":31})", nullptr, 200},
        {"frame_shift 30", R"({"md_frame_shift":30})", "\"md_frame_shift\":30", 200},
        {"interval 21", R"({"md_send_snapshot_interval":21})", nullptr, 200},
        {"interval 20", R"({"md_send_snapshot_interval":20})", "\"md_send_snapshot_interval\":20", 200},
        {"integer ratio", R"({"md_max_rect_ratio":8})", nullptr, 200},
        {"real ratio", R"({"md_max_rect_ratio":2.5})", "\"md_max_rect_ratio\":2.5", 200},
        {"area -1", R"({"md_area_thr":-1})", "\"md_area_thr\":4294967295", 200},
        {"area 2^32", R"({"md_area_thr":4294967296})", nullptr, 200},
        {"area 2^32+5", R"({"md_area_thr":4294967301})", "\"md_area_thr\":5", 200},
        {"bool as integer", R"({"md_logs_enable":1})", nullptr, 200},
        {"bool", R"({"md_logs_enable":true})", "\"md_logs_enable\":true", 200},
        {"colour 0x00ff00", R"({"md_rect_color":"0x00ff00"})", "\"md_rect_color\":\"0x00FF00\"", 200},
        {"colour 0", R"({"md_rect_color":"0"})", nullptr, 200},
        {"colour with a blank", R"({"md_rect_color":"FF 00"})", nullptr, 400},
        {"url of 127", nullptr, "\"snap_send_url\":\"http://", 200},
        {"url with a blank", R"({"snap_send_url":"http://h:1/a b","md_frame_int":5})", nullptr, 400},
        {"url with DEL", "{\"snap_send_url\":\"http://h:1/a\x7f\"}", nullptr, 400},
        {"url with LF", R"({"snap_send_url":"http://h:1/\n"})", nullptr, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MdResetForTests();
        // The one case without data is built here: 7 characters of scheme and 120 letters make a
        // url of 127.
        std::string data = c.data != nullptr ? c.data : "{\"snap_send_url\":\"http://" + std::string(120, 'a') + "\"}";
        std::string reply = SetMd(data.c_str());
        if (c.code == 400) {
            // rfind with position 0 tests for a prefix; the wording of the error is left open.
            EXPECT_EQ(reply.rfind("{\"resp_code\":400,\"data\":\"", 0), 0u) << reply;
            // Each case starts from a reset, so equality with the defaults shows that no part of
            // the refused message was stored.
            EXPECT_EQ(Dump(GetMdParamsFromJSON()), def);
        } else if (c.changed == nullptr) {
            EXPECT_EQ(reply, def);
        } else {
            EXPECT_NE(reply, def);
            EXPECT_NE(reply.find(c.changed), std::string::npos) << reply;
        }
    }
}

}  // namespace
