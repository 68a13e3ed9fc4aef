// Camera control commands on the running emulated pipeline: get/set_picture,
// get/set_codec and get/set_whiteBlack through the dispatcher, with platform
// faults armed, and the day/night decision.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec.h"
#include "daynight.h"
#include "json.h"
#include "logger.h"
#include "main_globals.h"
#include "parse_cla.h"
#include "picture.h"
#include "platform_testctl.h"
#include "rtsputils.h"
#include "sample_comm_venc.h"
#include "sample_venc.h"
#include "stderr_capture.h"

namespace {

// The value lies above INT32_MAX, so the cast makes it a negative int32_t. Replies and log lines
// print the same bits back as 0XA0078012 or 0xa0078012, which is what the tables below look for.
constexpr int32_t kFault = static_cast<int32_t>(0xA0078012u);

// True once the call log holds the pump's two buffer queries, each followed by its attribute query.
bool PumpSetUpDone()
{
    // queries counts the buffer queries, and pending holds from one of them until the next
    // attribute query. Names are matched as prefixes, so whatever follows the name in a log entry
    // does not matter.
    int queries = 0;
    bool pending = false;
    for (const std::string &c : PlatformTestCallLog()) {
        if (c.rfind("HI_MPI_VENC_GetStreamBufInfo", 0) == 0) {
            queries++;
            pending = true;
        } else if (pending && c.rfind("HI_MPI_VENC_GetChnAttr", 0) == 0) {
            pending = false;
        }
    }
    // A log that ends right after the second buffer query is not done yet, hence the check of
    // pending. SetUp polls this up to 500 times at 10 ms, about 5 seconds, and then goes on
    // whatever the answer.
    return queries >= 2 && !pending;
}

// Starts the emulated pipeline anew for each test and takes it down afterwards, so settings
// written by one test do not reach the next. Within a test they do stay, and many of the row
// tables below count on that.
class CameraControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is the process's before the pipeline starts, as main has it.
        gStreamTable.entries = e.data();
        // Must match the number of entries in e and the count given to StartStreams.
        gStreamTable.count = 3;
        PublishStreamTable();
        testing::internal::CaptureStdout();
        ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2);
        // Ends the capture and drops the text. Only one stdout capture can be open at a time, so
        // it has to be closed before the next SetUp opens another.
        testing::internal::GetCapturedStdout();
        // The pump asks each of its two channels for its attributes as it starts: let it be done
        // before a test counts the calls to arm a fault.
        for (int i = 0; i < 500 && !PumpSetUpDone(); i++) usleep(10000);
        // The flip and mirror tests rely on this count: their writes have to reach both processing
        // channels.
        VpssChannelCount = 2;
        NightModeReset();
    }
    void TearDown() override
    {
        // Every pointer got from these trees is borrowed, so they are released only here, when the
        // test body is over.
        for (json_t *j : parsed_) json_decref(j);
        NightModeReset();
        // The handlers and the encoders are stopped before the frame ring, the parameter cache and
        // the platform are reset, so the state is cleared after its users have been told to stop.
        StopVpssHandlers(3);
        SAMPLE_VENC_Teardown();
        FrameRingReset();
        ParamSetCacheReset();
        PlatformTestResetAll();
        // The table points into e, which is destroyed with the fixture, so the global must not
        // keep the address.
        gStreamTable.entries = nullptr;
        gStreamTable.count = 0;
        // Command leaves the level at 0, so it is put back for the tests that follow.
        LogSetLevel(LOG_LEVEL_INFO);
    }
    // One command through the dispatcher; the reply text. The log in *log.
    static std::string Command(const std::string &name, const std::string &data = "", std::string *log = nullptr)
    {
        // The data goes in as raw JSON and must be well formed already, with strings in their own
        // quotes. When it is empty the member is left out: Command("get_codec") sends only the
        // command name.
        std::string req = "{\"command\":\"" + name + "\"" + (data.empty() ? "" : ",\"data\":" + data) + "}";
        LogSetLevel(0);
        // The capture has to be open before the dispatch, or the command's log lines would be
        // missed. It closes when this function returns, so each command gets a log of its own.
        StderrCapture cap;
        // A starting text that is not empty lets the comparison tell a dispatcher that wrote no
        // reply from one that wrote an empty reply.
        std::string reply = "<none>";
        JsonDispatchText(req.c_str(), &reply);
        std::string err = cap.Text();
        if (log != nullptr) *log = err;
        return reply;
    }
    // Parsed replies live until the test ends.
    json_t *Parse(const std::string &text)
    {
        json_error_t err;
        json_t *root = json_loads(text.c_str(), 0, &err);
        // The fixture keeps the reference and the caller must not release it. Text that does not
        // parse gives null and is not kept; json_object_get on null gives null again, so a chain
        // of lookups on it fails in the checks and does not crash.
        if (root != nullptr) parsed_.push_back(root);
        return root;
    }
    std::vector<json_t *> parsed_;
    std::vector<StreamEntry> e = {{96, 6, 0, 0, 0, 0, 0}, {1002, 6, 0, 0, 0, 0, 0}, {96, 2, 0, 0, 0, 0, 0}};
};

// ------------------------------------------------------------------ picture

struct ErrorRow {
    const char *name;
    const char *fault;  // operation failing on its first call, or ""
    // Which call of the operation fails, counted from 1. With 2 the first call succeeds, so the
    // command gets further before it fails. Without an operation the number is not used.
    unsigned nth;
    const char *command;
    const char *data;
    std::string reply;    // exact
    const char *logLine;  // "" = no check
};

// The rows run on one pipeline, one after another. The reply is compared whole, the log only by a
// piece of it. With HI_MPI_VPSS_GetChnAttr failing on call 1 the flip stops before any change; on
// call 2 the log already has "Set Flip to 1" and the reply names channel 1. With the second
// HI_MPI_VPSS_SetChnAttr failing, one write has gone through and the reply names channel 2.
TEST_F(CameraControl, PictureRefusalsAndFailuresAnswerTheirTexts)
{
    const ErrorRow rows[] = {
        {"flip not a bool", "", 1, "set_picture", R"({"Image":{"Flip":1}})",
         R"({"resp_code":400,"data":"Flip param must be bool value"})", ""},
        {"mirror not a bool", "", 1, "set_picture", R"({"Image":{"Mirror":"yes"}})",
         R"({"resp_code":400,"data":"Mirror param must be bool value"})", ""},
        {"exposure without mode", "", 1, "set_picture", R"({"Exposure":{}})",
         R"({"resp_code":400,"data":"Can not parse exposure mode!"})", ""},
        {"exposure mode a number", "", 1, "set_picture", R"({"Exposure":{"Mode":1}})",
         R"({"resp_code":400,"data":"Can not parse exposure mode!"})", ""},
        {"exposure mode unknown", "", 1, "set_picture", R"({"Exposure":{"Mode":"night"}})",
         R"({"resp_code":400,"data":"Unknown exposure mode: 'night'"})", ""},
        {"sharpness mode unknown", "", 1, "set_picture", R"({"Sharpness":{"Mode":"soft"}})",
         R"({"resp_code":400,"data":"Unknown sharpness mode: 'soft'!"})", ""},
        {"vpss read fails", "HI_MPI_VPSS_GetChnAttr", 1, "set_picture", R"({"Image":{"Flip":true}})",
         R"({"resp_code":500,"data":"Can't GET VPSS channel attr"})",
         "SetVpssFlipMirror: can't GET VPSS channel attr: 0XA0078012"},
        {"vpss channel read fails", "HI_MPI_VPSS_GetChnAttr", 2, "set_picture", R"({"Image":{"Flip":true}})",
         R"({"resp_code":500,"data":"Can't GET VPSS channel 1 attr"})", "Set Flip to 1"},
        {"vpss channel write fails", "HI_MPI_VPSS_SetChnAttr", 2, "set_picture", R"({"Image":{"Mirror":true}})",
         R"({"resp_code":500,"data":"Can't SET VPSS channel 2 attr"})", "Set Mirror to 1"},
        {"auto exposure read fails", "HI_MPI_ISP_GetExposureAttr", 1, "set_picture", R"({"Exposure":{"Mode":"auto"}})",
         R"({"resp_code":500})", "SetAutoExposureParamsFromJSON: HI_MPI_ISP_GetExposureAttr failed with 0xa0078012!"},
        {"auto exposure write fails", "HI_MPI_ISP_SetExposureAttr", 1, "set_picture", R"({"Exposure":{"Mode":"auto"}})",
         R"({"resp_code":500})", "SetAutoExposureParamsFromJSON: HI_MPI_ISP_SetExposureAttr failed with 0xa0078012!"},
        {"manual exposure read fails", "HI_MPI_ISP_GetExposureAttr", 1, "set_picture",
         R"({"Exposure":{"Mode":"manual"}})", R"({"resp_code":500})",
         "SetManualExposureParamsFromJSON: HI_MPI_ISP_GetExposureAttr failed with 0xa0078012!"},
        {"manual exposure write fails", "HI_MPI_ISP_SetExposureAttr", 1, "set_picture",
         R"({"Exposure":{"Mode":"manual"}})", R"({"resp_code":500})",
         "SetManualExposureParamsFromJSON: HI_MPI_ISP_SetExposureAttr failed with 0xa0078012!"},
        {"sharpen read fails", "HI_MPI_ISP_GetIspSharpenAttr", 1, "set_picture", R"({"Sharpness":{}})",
         R"({"resp_code":500,"data":"HI_MPI_ISP_GetIspSharpenAttr failed with error: 0XA0078012!"})", ""},
        {"sharpen write fails", "HI_MPI_ISP_SetIspSharpenAttr", 1, "set_picture", R"({"Sharpness":{"Mode":"auto"}})",
         R"({"resp_code":500,"data":"HI_MPI_ISP_SetIspSharpenAttr failed with error: 0XA0078012!"})",
         "SetAutoSharpnessParamsFromJSON"},
        {"get: vpss read fails", "HI_MPI_VPSS_GetChnAttr", 1, "get_picture", "",
         R"({"resp_code":500,"data":"GET VPSS chan attr failed!"})", "GetImageParamsJSON: GET VPSS chan attr failed!"},
        {"get: exposure read fails", "HI_MPI_ISP_GetExposureAttr", 1, "get_picture", "", R"({"resp_code":500})",
         "GetExposureParamsJSON: HI_MPI_ISP_GetExposureAttr failed with 0xa0078012!"},
        {"get: exposure info fails", "HI_MPI_ISP_QueryExposureInfo", 1, "get_picture", "", R"({"resp_code":500})",
         "GetAutoExposureParamsJSON: HI_MPI_ISP_QueryExposureInfo failed with error: 0xa0078012"},
        {"get: sharpen read fails", "HI_MPI_ISP_GetIspSharpenAttr", 1, "get_picture", "", R"({"resp_code":500})",
         "GetSharpnessParamsJSON failed with 0xa0078012!"},
    };
    for (const ErrorRow &r : rows) {
        // A fault that the last command did not reach would otherwise still be armed and hit this
        // row.
        PlatformTestClearFaults();
        if (*r.fault) PlatformTestInjectFault(r.fault, r.nth, kFault);
        std::string log;
        EXPECT_EQ(Command(r.command, r.data, &log), r.reply) << r.name << "\n" << log;
        if (*r.logLine) {
            EXPECT_NE(log.find(r.logLine), std::string::npos) << r.name << "\n" << log;
        }
    }
    PlatformTestClearFaults();
    // The picture is still there to be read afterwards.
    EXPECT_EQ(Command("get_picture").rfind(R"({"resp_code":200,"data":{"Image":)", 0), 0u);
}

// Sets the flags through the dispatcher, then checks them twice: in the reply, and in the
// attributes read straight from the platform, so a reply that only echoed the request would not
// pass.
TEST_F(CameraControl, FlipAndMirrorReachEveryChannelInUse)
{
    std::string reply = Command("set_picture", R"({"Image":{"Flip":true,"Mirror":false}})");
    json_t *root = Parse(reply);
    ASSERT_NE(root, nullptr) << reply;
    json_t *image = json_object_get(json_object_get(root, "data"), "Image");
    EXPECT_TRUE(json_is_true(json_object_get(image, "Flip"))) << reply;
    EXPECT_TRUE(json_is_false(json_object_get(image, "Mirror"))) << reply;
    // The default table uses processing channels 1 and 2.
    for (VPSS_CHN c = 1; c <= 2; c++) {
        VPSS_CHN_ATTR_S a;
        ASSERT_EQ(HI_MPI_VPSS_GetChnAttr(0, c, &a), 0);
        EXPECT_EQ(a.bFlip, HI_TRUE) << c;
        EXPECT_EQ(a.bMirror, HI_FALSE) << c;
    }
    // Asking for what already holds changes nothing and logs no change.
    std::string log;
    // Only Flip is sent, with the value it already has. The command still answers 200, but the log
    // must have no "Set Flip to" line, which a real change writes.
    reply = Command("set_picture", R"({"Image":{"Flip":true}})", &log);
    EXPECT_EQ(reply.rfind(R"({"resp_code":200,)", 0), 0u) << reply;
    EXPECT_EQ(log.find("Set Flip to"), std::string::npos) << log;
}

// Each row starts from the gain the row before left, so a refused value shows as the old number.
// The integer 2048 leaves 4096 in place, and 2048.9 is cut to 2048. 4196352 is 0x400800, and its
// low 22 bits are 0x800, which is 2048 again. A string is ignored like the integer, and all five
// commands answer 200.
TEST_F(CameraControl, ManualGainsAreTakenOnlyAsReals)
{
    struct Row {
        const char *data;
        uint32_t again;
    } rows[] = {
        {R"({"Exposure":{"Mode":"manual","AutoAGain":false,"AGain":4096.0}})", 4096},
        {R"({"Exposure":{"Mode":"manual","AGain":2048}})", 4096},  // an integer is ignored
        {R"({"Exposure":{"Mode":"manual","AGain":2048.9}})", 2048},
        {R"({"Exposure":{"Mode":"manual","AGain":4196352.0}})", 2048},  // 0x400800: low 22 bits
        {R"({"Exposure":{"Mode":"manual","AGain":"3000"}})", 2048},
    };
    for (const Row &r : rows) {
        std::string reply = Command("set_picture", r.data);
        EXPECT_EQ(reply.rfind(R"({"resp_code":200,)", 0), 0u) << r.data << "\n" << reply;
        ISP_EXPOSURE_ATTR_S a;
        ASSERT_EQ(HI_MPI_ISP_GetExposureAttr(0, &a), 0);
        EXPECT_EQ(a.enOpType, OP_TYPE_MANUAL);
        // Only the first row sends AutoAGain. The later ones leave it out, and the gain has to
        // stay manual.
        EXPECT_EQ(a.stManual.enAGainOpType, OP_TYPE_MANUAL);
        EXPECT_EQ(a.stManual.u32AGain, r.again) << r.data;
    }
    std::string reply = Command("get_picture");
    json_t *root = Parse(reply);
    json_t *exp = json_object_get(json_object_get(root, "data"), "Exposure");
    EXPECT_STREQ(json_string_value(json_object_get(exp, "Mode")), "manual") << reply;
    EXPECT_TRUE(json_is_false(json_object_get(exp, "AutoAGain"))) << reply;
    // No row sent AutoDGain, so it still reads true: the two gains are switched separately.
    EXPECT_TRUE(json_is_true(json_object_get(exp, "AutoDGain"))) << reply;
    EXPECT_DOUBLE_EQ(json_real_value(json_object_get(exp, "AGain")), 2048.0) << reply;
}

// Writes a full auto exposure record and compares the reply member by member with what was sent,
// after adjusting the expected values that the chip's fields change. Then it switches sharpness to
// manual and to auto, and checks that each mode answers with its own members.
TEST_F(CameraControl, AutoExposureAndSharpnessReadBackAsWritten)
{
    const std::string exposure =
        R"({"Mode":"auto","ExpTimeRange":{"Min":20,"Max":30000},"AGainRange":{"Min":1024.0,"Max":8192.7},)"
        R"("DGainRange":{"Min":1024,"Max":2048},"ISPDGainRange":{"Min":1024.0,"Max":4096.0},)"
        R"("SysGainRange":{"Min":1024.0,"Max":32768.0},"stAEDelayAttr":{"u16BDF":5,"u16WDF":3},)"
        R"("u32GainThreshold":8192,"u8Speed":80,"u8Tolerance":4,"u8Compensation":60,"u8MaxHistOffset":12,)"
        R"("u16BlackSpeedBias":150,"u16EVBias":1000,"u16HistRatioSlope":100,"enAEStrategyMode":1,"enAEMode":0,)"
        R"("enFSWDRMode":0,"u32ExpValue":500,"bManualExpValue":false,"bWDRQuick":true,"u16ISOCalCoef":7.9})";
    std::string reply = Command("set_picture", "{\"Exposure\":" + exposure + "}");
    ASSERT_EQ(reply.rfind(R"({"resp_code":200,)", 0), 0u) << reply;
    json_t *got = json_object_get(json_object_get(Parse(reply), "data"), "Exposure");
    // Loaded outside Parse, so the test owns this tree and releases it itself further down.
    json_t *want = json_loads(exposure.c_str(), 0, nullptr);
    // Written values come back; reals as the chip keeps them (truncated).
    json_object_set_new(json_object_get(want, "AGainRange"), "Max", json_real(8192.0));
    json_object_set_new(want, "u16ISOCalCoef", json_real(7.0));
    // These limits were sent as integers but come back as reals. json_equal never takes an integer
    // and a real as equal, even for the same number, so the expected values are turned into reals.
    // json_object_set_new takes over the new reference.
    json_object_set_new(json_object_get(want, "DGainRange"), "Min", json_real(1024.0));
    json_object_set_new(json_object_get(want, "DGainRange"), "Max", json_real(2048.0));
    const char *key;
    json_t *v;
    // Walks only the members that were sent, nested ranges being compared as whole objects. The
    // reply may have more, such as the measured values checked next, whose numbers are not fixed.
    json_object_foreach(want, key, v)
    {
        EXPECT_TRUE(json_equal(json_object_get(got, key), v)) << key << "\n" << reply;
    }
    for (const char *k : {"ExpTime", "AGain", "DGain", "Exposure", "ISO"}) {
        EXPECT_TRUE(json_is_integer(json_object_get(got, k))) << k;
    }
    json_decref(want);

    // Manual sharpening with its arrays; then auto with its tables.
    reply = Command("set_picture",
                    R"({"Sharpness":{"Mode":"manual","u8SkinUmin":90,"au8LumaWgt":[1,2,3],"au16EdgeStr":[700],)"
                    R"("u16TextureFreq":222,"u8OverShoot":77,"u8WeakDetailGain":9,"u8RGain":"x"}})");
    json_t *s = json_object_get(json_object_get(Parse(reply), "data"), "Sharpness");
    EXPECT_STREQ(json_string_value(json_object_get(s, "Mode")), "manual") << reply;
    EXPECT_EQ(json_integer_value(json_object_get(s, "u8SkinUmin")), 90);
    // Three weights were sent and the reply has all 32. A short array fills the first places, so
    // index 2 holds the 3, and the single au16EdgeStr value lands at index 0.
    EXPECT_EQ(json_array_size(json_object_get(s, "au8LumaWgt")), 32u);
    EXPECT_EQ(json_integer_value(json_array_get(json_object_get(s, "au8LumaWgt"), 2)), 3);
    EXPECT_EQ(json_integer_value(json_array_get(json_object_get(s, "au16EdgeStr"), 0)), 700);
    EXPECT_EQ(json_integer_value(json_object_get(s, "u16TextureFreq")), 222);
    EXPECT_EQ(json_integer_value(json_object_get(s, "u8OverShoot")), 77);
    EXPECT_EQ(json_integer_value(json_object_get(s, "u8WeakDetailGain")), 9);
    EXPECT_TRUE(json_is_true(json_object_get(s, "Enable (ReadOnly)")));

    reply = Command("set_picture", R"({"Sharpness":{"Mode":"auto","u8LumaWgt":[[5,6],[7]],"au8RGain":[11,12]}})");
    s = json_object_get(json_object_get(Parse(reply), "data"), "Sharpness");
    EXPECT_STREQ(json_string_value(json_object_get(s, "Mode")), "auto") << reply;
    json_t *luma = json_object_get(s, "u8LumaWgt");
    // In auto mode the weights are a table of 32 rows with 16 values each. The short rows [5,6]
    // and [7] fill their first places, giving 6 at row 0, column 1 and 7 at row 1, column 0.
    ASSERT_EQ(json_array_size(luma), 32u);
    EXPECT_EQ(json_array_size(json_array_get(luma, 0)), 16u);
    EXPECT_EQ(json_integer_value(json_array_get(json_array_get(luma, 0), 1)), 6);
    EXPECT_EQ(json_integer_value(json_array_get(json_array_get(luma, 1), 0)), 7);
    EXPECT_EQ(json_integer_value(json_array_get(json_object_get(s, "au8RGain"), 1)), 12);
    // The auto reply leaves out this manual member, so its stored value has to be read from the
    // platform.
    EXPECT_EQ(json_object_get(s, "u8OverShoot"), nullptr);
    ISP_SHARPEN_ATTR_S a;
    ASSERT_EQ(HI_MPI_ISP_GetIspSharpenAttr(0, &a), 0);
    EXPECT_EQ(a.stManual.u8OverShoot, 77);  // the manual record stays as it was
}

// Calls the helpers directly, without a pipeline. They return 1 only if the variable changed; a
// refused value and a value already there both return 0.
TEST(PictureHelpers, SaveJsonToVariable)
{
    struct UintRow {
        const char *json;
        // width is the size of the variable in bytes and max the largest value let in. The limit
        // is checked against the whole number, and only then is it cut to the width: 300 passes a
        // max of 1000 and is stored in one byte as 300 - 256 = 44, and 70000 in two bytes as 70000
        // - 65536 = 4464. Zero, negative numbers, strings and a width of 3 are refused.
        uint32_t width, max;
        uint32_t before, after;
        int changed;
    } uints[] = {
        {"5", 4, 100, 1, 5, 1},       {"-1", 4, 100, 1, 1, 0},  {"0", 4, 100, 1, 1, 0},
        {"101", 4, 100, 1, 1, 0},     {"5", 4, 100, 5, 5, 0},   {"300", 1, 1000, 1, 44, 1},
        {"70000", 2, 100000, 1, 4464, 1}, {"7", 3, 100, 1, 1, 0}, {"\"7\"", 4, 100, 1, 1, 0},
    };
    for (const UintRow &r : uints) {
        json_t *v = json_loads(r.json, JSON_DECODE_ANY, nullptr);
        uint32_t var = r.before;
        EXPECT_EQ(saveJsonUintToVariableAndFwEnv(v, &var, r.width, r.max), r.changed) << r.json << " w" << r.width;
        // Compares only the bytes the helper may write: width 1 gives 0xFF, width 2 gives 0xFFFF.
        // Width 4 is a case of its own because shifting a 32-bit value by 32 is undefined.
        uint32_t mask = r.width >= 4 ? 0xFFFFFFFFu : (1u << (8 * r.width)) - 1;
        EXPECT_EQ(var & mask, r.after & mask) << r.json;
        json_decref(v);
    }
    int32_t flag = 0;
    // json_true returns a shared constant that is not reference counted, so it is not in the
    // release loop at the end.
    json_t *t = json_true();
    EXPECT_EQ(saveJsonBoolToVariable(t, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(saveJsonBoolToVariable(t, &flag), 0);
    // Three characters and the NUL fill the buffer exactly, so "abc" is taken, while "abcd" would
    // need five bytes and is refused.
    char buf[4] = "ab";
    json_t *s = json_string("abc");
    EXPECT_EQ(saveJsonStringToVariable(s, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "abc");
    json_t *longer = json_string("abcd");
    EXPECT_EQ(saveJsonStringToVariable(longer, buf, sizeof buf), 0);
    uint32_t hex = 0;
    json_t *h = json_string("ff");
    EXPECT_EQ(saveJsonHexToVariable(h, &hex, 4), 1);
    EXPECT_EQ(hex, 255u);
    EXPECT_EQ(saveJsonHexToVariable(h, &hex, 4), 0);
    double d = 1.0;
    json_t *neg = json_real(-2.0);
    json_t *pos = json_real(2.5);
    EXPECT_EQ(saveJsonRealToVariable(neg, &d), 0);
    EXPECT_EQ(saveJsonRealToVariable(pos, &d), 1);
    EXPECT_DOUBLE_EQ(d, 2.5);
    for (json_t *j : {s, longer, h, neg, pos}) json_decref(j);
    EXPECT_EQ(RoundUpToEven(3), 4);
    EXPECT_EQ(RoundUpToEven(4), 4);
    // Up means towards the larger number, not away from zero, so -3 becomes -2 and not -4.
    EXPECT_EQ(RoundUpToEven(-3), -2);
}

// -------------------------------------------------------------------- codec

TEST_F(CameraControl, GetCodecDefaultsPerVideoChannel)
{
    // Channel 1 is not listed, as it is the JPEG channel and the reply covers video channels only.
    EXPECT_EQ(Command("get_codec"),
              R"({"resp_code":200,"data":{"Channels":[)"
              R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":30},)"
              R"({"Channel":2,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":30}]}})");
    // The first attribute read succeeds and the second fails. The reply is then the error alone,
    // without the channel that was already read.
    PlatformTestInjectFault("HI_MPI_VENC_GetChnAttr", 2, kFault);
    EXPECT_EQ(Command("get_codec"), R"({"resp_code":500,"data":"HI_MPI_VENC_GetChnAttr return 0XA0078012"})");
}

// The rows build on each other. The interval 50 set by "gop length 50" is still there in all later
// rows. In the dual P row, 500 for SPInterval comes down to 50 and -40 for IPQpDelta comes up to
// -10. In the smart P row, 99 for ViQpDelta becomes 30, which the next row still shows without
// sending it. Back in NormalP, IPQpDelta reads 2 and not the -10 from dual P. Moving or removing a
// row changes what the later ones expect.
TEST_F(CameraControl, SetCodecRowsAndClamps)
{
    struct Row {
        const char *name;
        const char *fault;
        const char *data;
        std::string reply;        // exact, or "" to check the channel below
        // This is channel 0 even when the row addresses another one. For the JPEG row it therefore
        // shows that a change sent to channel 1 left channel 0 alone.
        const char *channelJson;  // expected channel-0 object of the reply
        const char *logLine;
    } rows[] = {
        {"channels not an array", "", R"({"Channels":5})",
         R"({"resp_code":400,"data":"Корневой JSON должен содержать массив с именем Channels!"})", "", ""},
        {"no channels", "", R"({"x":1})",
         R"({"resp_code":400,"data":"Корневой JSON должен содержать массив с именем Channels!"})", "", ""},
        {"unknown channel", "", R"({"Channels":[{"Channel":9}]})",
         R"({"resp_code":500,"data":"SetCodecParamsFromJSON: can not get VENC chan attributes"})", "",
         "HI_MPI_VENC_GetChnAttr fail! Return 500"},
        {"unknown rc mode", "", R"({"Channels":[{"Channel":0,"RcMode":"ABR"}]})", R"({"resp_code":400})", "",
         "SetRateControlParamsFromJSON: incorrect rc mode: ABR!"},
        {"unknown gop mode", "", R"({"Channels":[{"Channel":0,"GopMode":"BiPredB"}]})",
         R"({"resp_code":400,"data":"SetCodecParamsFromJSON: incorrect gopmode 'BiPredB' for 0 channel!"})", "",
         "HI_MPI_VENC_GetChnAttr fail! Return 400"},
        {"write fails", "HI_MPI_VENC_SetChnAttr", R"({"Channels":[{"Channel":0}]})",
         R"({"resp_code":500,"data":"SetCodecParamsFromJSON: can not set VENC chan 0 attributes: 0XA0078012"})", "",
         ""},
        {"skipped elements", "", R"({"Channels":[1,{"Channel":"0"},{"RcMode":"CBR"}]})", "",
         R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":30})", ""},
        {"gop length 50", "", R"({"Channels":[{"Channel":0,"RcMode":"AVBR","IFrameInterval":50}]})", "",
         R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":50})", ""},
        {"interval 0 keeps the gop", "", R"({"Channels":[{"Channel":0,"RcMode":"AVBR","IFrameInterval":0}]})", "",
         R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":50})", ""},
        {"interval without rc mode is not read", "", R"({"Channels":[{"Channel":0,"IFrameInterval":7}]})", "",
         R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":50})", ""},
        {"dual p clamps", "", R"({"Channels":[{"Channel":0,"GopMode":"DualP","SPInterval":500,"IPQpDelta":-40}]})", "",
         R"({"Channel":0,"GopMode":"DualP","IPQpDelta":-10,"SPQpDelta":2,"SPInterval":50,"RcMode":"AVBR","IFrameInterval":50})",
         ""},
        {"smart p floor", "", R"({"Channels":[{"Channel":0,"GopMode":"SmartP","BgInterval":10,"ViQpDelta":99}]})", "",
         R"({"Channel":0,"GopMode":"SmartP","BgQpDelta":4,"ViQpDelta":30,"BgInterval":50,"RcMode":"AVBR","IFrameInterval":50})",
         ""},
        {"smart p above the floor", "", R"({"Channels":[{"Channel":0,"GopMode":"SmartP","BgInterval":1000}]})", "",
         R"({"Channel":0,"GopMode":"SmartP","BgQpDelta":4,"ViQpDelta":30,"BgInterval":1000,"RcMode":"AVBR","IFrameInterval":50})",
         ""},
        {"normal p from smart p", "", R"({"Channels":[{"Channel":0,"GopMode":"NormalP"}]})", "",
         R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":50})", ""},
        {"to cbr keeps gop", "", R"({"Channels":[{"Channel":0,"RcMode":"CBR"}]})", "",
         R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"CBR","IFrameInterval":50})", ""},
        {"a jpeg channel is accepted", "", R"({"Channels":[{"Channel":1,"RcMode":"CBR","GopMode":"NormalP"}]})", "",
         R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"CBR","IFrameInterval":50})", ""},
    };
    for (const Row &r : rows) {
        PlatformTestClearFaults();
        if (*r.fault) PlatformTestInjectFault(r.fault, 1, kFault);
        std::string log;
        std::string reply = Command("set_codec", r.data, &log);
        if (!r.reply.empty()) {
            EXPECT_EQ(reply, r.reply) << r.name << "\n" << log;
        } else {
            json_t *root = Parse(reply);
            ASSERT_NE(root, nullptr) << r.name << reply;
            EXPECT_EQ(json_integer_value(json_object_get(root, "resp_code")), 200) << r.name << reply;
            json_t *c0 = json_array_get(json_object_get(json_object_get(root, "data"), "Channels"), 0);
            // The reply's member order is kept, so the text can be compared directly. json_dumps
            // allocates the string and the caller has to free it.
            char *text = json_dumps(c0, JSON_COMPACT | JSON_PRESERVE_ORDER);
            EXPECT_STREQ(text, r.channelJson) << r.name;
            free(text);
        }
        if (*r.logLine) {
            EXPECT_NE(log.find(r.logLine), std::string::npos) << r.name << "\n" << log;
        }
    }
}

// Takes channel 0 through the rate control modes in a fixed order, starting from AVBR, and reads
// the record back after each switch. FIXQP comes first so that CBR has to start from a record
// without a bit rate, and AVBR comes last so that its rate can be compared with the first one.
TEST_F(CameraControl, RateControlSwitchStartsFromTheCreationDefaults)
{
    VENC_CHN_ATTR_S a;
    ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &a), 0);
    ASSERT_EQ(a.stRcAttr.enRcMode, VENC_RC_MODE_H264AVBR);
    const uint32_t rate = a.stRcAttr.stH264AVbr.u32MaxBitRate;
    ASSERT_EQ(rate, 3072u);
    struct Row {
        const char *mode;
        VENC_RC_MODE_E type;
    } rows[] = {{"FIXQP", VENC_RC_MODE_H264FIXQP}, {"CBR", VENC_RC_MODE_H264CBR}, {"CVBR", VENC_RC_MODE_H264CVBR},
                {"QVBR", VENC_RC_MODE_H264QVBR},   {"VBR", VENC_RC_MODE_H264VBR}, {"AVBR", VENC_RC_MODE_H264AVBR}};
    for (const Row &r : rows) {
        std::string data = std::string(R"({"Channels":[{"Channel":0,"RcMode":")") + r.mode + R"(","IFrameInterval":40}]})";
        std::string reply = Command("set_codec", data);
        ASSERT_EQ(reply.rfind(R"({"resp_code":200,)", 0), 0u) << r.mode << reply;
        ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &a), 0);
        EXPECT_EQ(a.stRcAttr.enRcMode, r.type);
        // The interval is sent with each switch, and each mode keeps it in its own record, so this
        // also checks that the getter picks the right record for every mode.
        EXPECT_EQ(GetH264GopLength(&a), 40u) << r.mode;
        if (r.type == VENC_RC_MODE_H264FIXQP) {
            // The request named no QP, so these are the values the switch itself fills in. This
            // record is laid out differently from those of the other modes and needs its own
            // checks.
            const VENC_H264_FIXQP_S &q = a.stRcAttr.stH264FixQp;
            EXPECT_EQ(q.u32SrcFrameRate, 30u);
            EXPECT_EQ(q.fr32DstFrameRate, 30u);
            EXPECT_EQ(q.u32IQp, 25u);
            EXPECT_EQ(q.u32PQp, 30u);
            EXPECT_EQ(q.u32BQp, 32u);
        } else {
            const VENC_H264_CBR_S &c = a.stRcAttr.stH264Cbr;  // common layout of the rate modes
            EXPECT_EQ(c.u32StatTime, 1u) << r.mode;
            EXPECT_EQ(c.u32SrcFrameRate, 30u) << r.mode;
            EXPECT_EQ(c.fr32DstFrameRate, 30u) << r.mode;
        }
    }
    // After FIXQP (no bit rate) the CBR rate came from the defaults, not from the
    // FIXQP record's P QP (30) in the same word, and went on from there.
    EXPECT_EQ(a.stRcAttr.stH264AVbr.u32MaxBitRate, 3072u);
}

// Calls the codec helpers on a hand-made attribute record, with no encoder running.
TEST(CodecHelpers, GopLengthIsReadForTheChannelsCodec)
{
    VENC_CHN_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.stVencAttr.enType = PT_H265;
    a.stRcAttr.enRcMode = VENC_RC_MODE_H265FIXQP;
    a.stRcAttr.stH265FixQp.u32Gop = 25;
    EXPECT_EQ(GetGopLength(&a), 25u);
    // The H.264 getter answers 0 for an H.265 channel and does not read the other codec's record.
    EXPECT_EQ(GetH264GopLength(&a), 0u);
    a.stVencAttr.enType = PT_H264;
    a.stRcAttr.enRcMode = VENC_RC_MODE_H264FIXQP;
    a.stRcAttr.stH264FixQp.u32Gop = 12;
    EXPECT_EQ(GetGopLength(&a), 12u);
    EXPECT_EQ(GetH264GopLength(&a), 12u);
    a.stVencAttr.enType = PT_MJPEG;
    a.stRcAttr.enRcMode = VENC_RC_MODE_MJPEGCBR;
    // The record still has the 12 written above, so the 0 comes from the codec type and not from
    // an empty field.
    EXPECT_EQ(GetGopLength(&a), 0u);

    // H.265 channels take no rate-control change; other types ignore it.
    json_t *el = json_loads(R"({"Channel":0,"RcMode":"VBR"})", 0, nullptr);
    a.stVencAttr.enType = PT_H265;
    EXPECT_EQ(SetRateControlParamsFromJSON(el, 0, &a), 501);
    a.stVencAttr.enType = PT_JPEG;
    EXPECT_EQ(SetRateControlParamsFromJSON(el, 0, &a), 200);
    json_decref(el);

    struct ClampRow {
        // Only integers are taken: a string, the real 5.0 and a missing key leave the value as it
        // was. 99999999999 has to be limited while still 64 bits wide; cut to 32 bits first it
        // would be 1215752191, which is inside the range and would pass unnoticed.
        const char *json;
        int32_t before, min, max, after;
    } rows[] = {{R"({"k":-40})", 0, -10, 30, -10}, {R"({"k":99})", 0, -10, 30, 30}, {R"({"k":5})", 0, -10, 30, 5},
                {R"({"k":"5"})", 1, -10, 30, 1},   {R"({"k":5.0})", 1, -10, 30, 1}, {R"({})", 1, -10, 30, 1},
                {R"({"k":99999999999})", 0, 0, 2147483647, 2147483647}};
    for (const ClampRow &r : rows) {
        json_t *o = json_loads(r.json, 0, nullptr);
        int32_t v = r.before;
        ClampIntFromJSON(o, "k", &v, r.min, r.max);
        EXPECT_EQ(v, r.after) << r.json;
        json_decref(o);
    }
}

// Checks the interval on the frames themselves and not on the attributes: sets 10, then reads ring
// 0 as a consumer and measures the distance between key frames.
TEST_F(CameraControl, KeyFramesFollowTheNewInterval)
{
    ASSERT_EQ(Command("set_codec", R"({"Channels":[{"Channel":0,"RcMode":"AVBR","IFrameInterval":10}]})")
                  .rfind(R"({"resp_code":200,)", 0),
              0u);
    TaskInfo t;
    t.Payload = 96;
    t.index = 0;
    t.ring = 0;
    // Frames of ring 0 until three key frames: two full GOPs between them.
    std::vector<int> keys;
    int n = 0;
    // At most 400 waits of 100 ms, so a stream without key frames ends in the check below and does
    // not hang the test.
    for (int i = 0; i < 400 && keys.size() < 3; i++) {
        FrameRingWait(&t, std::chrono::milliseconds(100));
        FrameSlot slot;
        while (FrameRingPop(&t, &slot) > 0) {
            // n numbers the frames popped, key frames and others, so the difference of two entries
            // is the length of a GOP in frames.
            if (slot.keyFrame) keys.push_back(n);
            n++;
        }
    }
    ASSERT_GE(keys.size(), 3u);
    // The stretch before the second key frame may have begun under the old interval of 30, so the
    // one after it is measured. Key frames at 5, 15 and 25 would give 25 - 15 = 10.
    EXPECT_EQ(keys[2] - keys[1], 10);
}

// ---------------------------------------------------------------- day/night

TEST_F(CameraControl, ExposureDecidesNightWithHysteresis)
{
    struct Step {
        // Between the two thresholds, 22000 and 250000, the state stays as it was. So 100000 is
        // day in the first step but night in the third, after 300000 has switched it over. 22001
        // still holds night, and 22000 itself already switches back to day.
        uint32_t exposure;
        uint8_t state;
        int32_t lastSent;
    } steps[] = {{100000, 0, 0}, {300000, 1, 1}, {100000, 1, 1}, {250000, 1, 1}, {22001, 1, 1}, {22000, 0, 0},
                 {20000, 0, 0}};
    for (const Step &s : steps) {
        UpdateNightModeByExposure(s.exposure);
        EXPECT_EQ(gNightMode.state.load(), s.state) << s.exposure;
        EXPECT_EQ(gNightMode.lastSentState.load(), s.lastSent) << s.exposure;
        EXPECT_EQ(gNightMode.nightFlag.load(), s.state) << s.exposure;
        // All three encoder channels have to turn grey together, the JPEG channel included, so
        // stills match the video.
        for (VENC_CHN c : {0, 1, 2}) {
            VENC_CHN_PARAM_S p;
            ASSERT_EQ(HI_MPI_VENC_GetChnParam(c, &p), 0);
            EXPECT_EQ(p.bColor2Grey, s.state ? HI_TRUE : HI_FALSE) << s.exposure << " chn " << c;
        }
        EXPECT_EQ(gNightMode.exposureCurrent.load(), s.exposure);
    }
    StopNightMode();
}

TEST_F(CameraControl, WhiteBlackThresholds)
{
    // Before any measurement the current exposure is 0, and the thresholds are the defaults the
    // steps of the test above rely on.
    EXPECT_EQ(Command("get_whiteBlack"),
              R"({"resp_code":200,"data":{"state":false,"threshold":{"exposureCurrent":0,"exposureLight":22000,)"
              R"("exposureNight":250000}}})");
    struct Row {
        const char *data;
        // The thresholds expected after the row, whether it changed them or not. Only the first
        // and the last row are taken. A string, a negative number and anything from 2147483648 up
        // are ignored; 4294967296 would otherwise become 0 in 32 bits.
        uint32_t light, night;
    } rows[] = {
        {R"({"threshold":{"exposureNight":150000}})", 22000, 150000},
        {R"({"threshold":{"exposureNight":"160000"}})", 22000, 150000},
        {R"({"threshold":{"exposureLight":-1}})", 22000, 150000},
        {R"({"threshold":{"exposureLight":4294967296}})", 22000, 150000},
        {R"({"threshold":{"exposureLight":2147483648}})", 22000, 150000},
        {R"({"threshold":5})", 22000, 150000},
        {R"({"threshold":{"exposureLight":300000,"exposureNight":1000}})", 300000, 1000},
    };
    for (const Row &r : rows) {
        std::string reply = Command("set_whiteBlack", r.data);
        EXPECT_EQ(gNightMode.exposureLight.load(), r.light) << r.data;
        EXPECT_EQ(gNightMode.exposureNight.load(), r.night) << r.data;
        // The reply carries the thresholds now in force, so a refused value shows up there as the
        // old number and not as an error.
        EXPECT_NE(reply.find("\"exposureNight\":" + std::to_string(r.night)), std::string::npos) << reply;
    }
    // Light above night is not checked: night wins the comparison.
    UpdateNightModeByExposure(2000);
    // 2000 is above the night threshold of 1000 and also below the light threshold of 300000, so
    // both conditions hold and the result depends on which one is tried first.
    EXPECT_EQ(gNightMode.state.load(), 1);
    StopNightMode();
}

// The argument selects the value to return. With 0 it follows the ISO sequence set below, and 2 is
// not a known choice and gives 0.
TEST_F(CameraControl, ExposureQuery)
{
    EXPECT_GT(GetExposureInfo(1), 0u);
    EXPECT_GT(GetExposureInfo(0), 0u);
    EXPECT_EQ(GetExposureInfo(2), 0u);
    PlatformTestSetIsoSequence({100, 6400});
    EXPECT_EQ(GetExposureInfo(0), 100u);
    EXPECT_EQ(GetExposureInfo(0), 6400u);
    // The sequence of two starts over after its last value, so the third read gives 100 again.
    EXPECT_EQ(GetExposureInfo(0), 100u);
    PlatformTestInjectFault("HI_MPI_ISP_QueryExposureInfo", 1, kFault);
    LogSetLevel(0);
    StderrCapture cap;
    // A failed query also returns 0, the same as an unknown choice, so only the log line tells the
    // two apart.
    EXPECT_EQ(GetExposureInfo(1), 0u);
    EXPECT_NE(cap.Text().find("GetExposureInfo: HI_MPI_ISP_QueryExposureInfo error: "), std::string::npos);
}

}  // namespace
