// Video input of the sample layer on the emulated platform: the sensor
// catalogue, the MIPI receiver requests, the VI-VPSS mode, the VI device,
// pipes and channel and their edge cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform_testctl.h"
#include "sample_comm.h"
#include "sample_layer_test.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

namespace {

// Drives the sample layer's video input helpers against an emulated platform that records what
// reaches it. The catalogue and template tests compare lookups by sensor type with written-out
// expected values and use no fixture. The remaining tests run on a fixture that begins with the
// system up: they call a helper, then read the call log, the MIPI request list, the captured
// output or the resource counters. Faults are injected just ahead of the call they should hit.
// Loops that reuse the platform clear its log or reset it where earlier traffic would disturb the
// counts.
std::vector<uint8_t> U32(uint32_t v)
{
    // The least significant byte goes first, so 1 becomes 01 00 00 00. The result is compared with
    // the raw argument bytes recorded for a MIPI request.
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Tests on this fixture begin with the system initialised; the exit test at the end of the file
// relies on that when it expects sysInited to be 1 before the teardown.
class SampleVi : public SampleSysUpTest {
protected:
    SampleVi() : SampleSysUpTest(1382400) {}
};

}  // namespace

// -------------------------------------------------------- sensor catalogue

TEST(SampleSensorCatalogue, RowsMatchTheSensorTable)
{
    // One expected catalogue row. The pipe and channel size (pw, ph) is kept apart from the ISP
    // sensor size (iw, ih) because the two can differ: type 20 has 1536 lines in the pipe but 1944
    // in the ISP record, and type 24 has 720x288 against 1920x1080.
    struct Row {
        int32_t type, size, fps, intf;
        uint32_t pw, ph;
        int32_t fmt;
        uint32_t mask, iw, ih, ifps;
        int32_t bayer, wdr, in, dt, mwdr;
        bool twoRows;  // lanes chosen by the lane-divide mode
    };
    // The ISP and MIPI WDR values have separate columns because they need not agree. Type 7
    // expects 0 for the ISP and 3 for the receiver, type 9 expects 3 and 1. A change to one column
    // therefore says nothing about the other.
    const Row rows[] = {
        {0, 7, 30, 6, 1920, 1080, 19, 0xFFF00000, 1920, 1080, 30, 0, 0, 0, 2, 0, false},
        {1, 7, 30, 6, 1920, 1080, 18, 0xFFC00000, 1920, 1080, 30, 0, 3, 0, 2, 3, false},
        {2, 7, 30, 6, 1920, 1080, 19, 0xFFF00000, 1920, 1080, 30, 0, 0, 0, 2, 0, true},
        {3, 7, 30, 6, 1920, 1080, 19, 0xFFF00000, 1920, 1080, 30, 0, 3, 0, 1, 3, true},
        {4, 7, 30, 6, 1920, 1080, 19, 0xFFF00000, 1920, 1080, 30, 0, 0, 0, 2, 0, false},
        {5, 7, 30, 6, 1920, 1080, 18, 0xFFC00000, 1920, 1080, 30, 0, 3, 0, 2, 3, false},
        {6, 7, 30, 6, 1920, 1080, 19, 0xFFF00000, 1920, 1080, 30, 0, 0, 0, 2, 0, true},
        {7, 7, 30, 6, 1920, 1080, 19, 0xFFF00000, 1920, 1080, 30, 0, 0, 0, 1, 3, true},
        {8, 11, 30, 6, 2592, 1944, 19, 0xFFF00000, 2592, 1944, 30, 0, 0, 0, 2, 0, false},
        {9, 11, 30, 6, 2592, 1944, 18, 0xFFC00000, 2592, 1944, 30, 0, 3, 0, 1, 1, false},
        {10, 9, 30, 6, 2592, 1520, 19, 0xFFF00000, 2592, 1520, 30, 0, 0, 0, 2, 0, false},
        {11, 9, 30, 6, 2592, 1520, 18, 0xFFC00000, 2592, 1520, 30, 0, 3, 0, 1, 1, false},
        {12, 8, 30, 6, 2304, 1296, 18, 0xFFC00000, 2304, 1296, 30, 3, 0, 0, 1, 0, true},
        {13, 8, 20, 6, 2304, 1296, 18, 0xFFC00000, 2304, 1296, 20, 3, 0, 0, 1, 0, true},
        {14, 7, 30, 6, 1920, 1080, 19, 0xFFC00000, 1920, 1080, 30, 3, 0, 0, 1, 0, true},
        {15, 7, 30, 6, 1920, 1080, 18, 0xFFC00000, 1920, 1080, 30, 0, 0, 0, 1, 0, true},
        {16, 7, 30, 3, 1920, 1080, 18, 0xFFF00000, 1920, 1080, 30, 3, 0, 4, 1, 0, false},
        {17, 8, 30, 6, 2304, 1296, 18, 0xFFC00000, 2304, 1296, 30, 3, 0, 0, 1, 0, true},
        {18, 7, 30, 6, 1920, 1080, 18, 0xFFC00000, 1920, 1080, 30, 0, 0, 0, 1, 0, true},
        {19, 7, 30, 6, 1920, 1080, 18, 0xFFC00000, 1920, 1080, 30, 0, 0, 0, 1, 0, true},
        {20, 13, 30, 6, 2688, 1536, 19, 0xFFF00000, 2688, 1944, 30, 3, 0, 0, 2, 0, false},
        {21, 14, 30, 6, 2688, 1944, 19, 0xFFF00000, 2688, 1944, 30, 3, 0, 0, 2, 0, false},
        {22, 13, 30, 6, 2688, 1536, 18, 0xFFC00000, 2688, 1944, 30, 3, 3, 0, 1, 1, false},
        {23, 7, 30, 4, 1920, 1080, 26, 0xFF000000, 1920, 1080, 30, 0, 0, 7, 0, 0, false},
        {24, 7, 30, 0, 720, 288, 26, 0x7F800000, 1920, 1080, 30, 0, 0, 6, 0, 0, false},
        {25, 7, 30, 2, 1920, 1080, 26, 0xFF000000, 1920, 1080, 30, 0, 0, 0, 2, 0, false},
        {26, 7, 30, 6, 1920, 1080, 19, 0xFFF00000, 1920, 1080, 30, 0, 0, 0, 2, 0, false},
    };
    // Types 0 to 26 make 27 rows. A type added to the catalogue without an expected row here stops
    // the test at this point instead of going unchecked.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(kSampleSensorTypeCount));
    for (const Row &r : rows) {
        const SampleSensorRow &c = kSampleSensorCatalogue[r.type];
        SCOPED_TRACE("type " + std::to_string(r.type));
        // The row was fetched by position, so its own type field has to equal its index; a row
        // inserted out of order would shift all the rows after it and fail here.
        EXPECT_EQ(c.type, r.type);
        // No row expects a size of -1 or a rate of 0, so an output that the lookup leaves
        // unwritten shows up as a mismatch.
        int32_t size = -1;
        uint32_t fps = 0;
        EXPECT_EQ(SAMPLE_COMM_VI_GetSizeBySensor(r.type, &size), 0);
        EXPECT_EQ(size, r.size);
        EXPECT_EQ(SAMPLE_COMM_VI_GetFrameRateBySensor(r.type, &fps), 0);
        EXPECT_EQ(static_cast<int32_t>(fps), r.fps);

        VI_DEV_ATTR_S dev;
        // A fatal check, because the record is uninitialised and its fields mean nothing if the
        // lookup failed. The pipe, channel and ISP records below follow the same pattern.
        ASSERT_EQ(SAMPLE_COMM_VI_GetDevAttrBySns(r.type, &dev), 0);
        EXPECT_EQ(dev.enIntfMode, r.intf);
        EXPECT_EQ(dev.au32ComponentMask[0], r.mask);
        VI_PIPE_ATTR_S pipe;
        ASSERT_EQ(SAMPLE_COMM_VI_GetPipeAttrBySns(r.type, &pipe), 0);
        EXPECT_EQ(pipe.u32MaxW, r.pw);
        EXPECT_EQ(pipe.u32MaxH, r.ph);
        EXPECT_EQ(pipe.enPixFmt, r.fmt);
        // The bit width is derived from the pixel format rather than listed: format 18 goes with
        // 1, format 26 with 0, and the one remaining format, 19, with 2. A row with a new format
        // needs a new branch here.
        const int32_t bw = r.fmt == 18 ? 1 : r.fmt == 26 ? 0 : 2;
        EXPECT_EQ(pipe.enBitWidth, bw);
        VI_CHN_ATTR_S chn;
        ASSERT_EQ(SAMPLE_COMM_VI_GetChnAttrBySns(r.type, &chn), 0);
        EXPECT_EQ(chn.stSize.u32Width, r.pw);
        EXPECT_EQ(chn.stSize.u32Height, r.ph);

        ISP_PUB_ATTR_S isp;
        ASSERT_EQ(SAMPLE_COMM_ISP_GetPubAttrBySensor(r.type, &isp), 0);
        EXPECT_EQ(isp.stSnsSize.u32Width, r.iw);
        EXPECT_EQ(isp.stSnsSize.u32Height, r.ih);
        EXPECT_FLOAT_EQ(isp.f32FrameRate, static_cast<float>(r.ifps));
        EXPECT_EQ(isp.enBayer, r.bayer);
        EXPECT_EQ(isp.enWDRMode, r.wdr);
        // The ISP window normally follows the pipe size, so type 20 expects a 2688x1536 window
        // within a 2688x1944 sensor. Type 24 is the exception: its pipe is 720x288 but its window
        // stays at 1920x1080, the same as its sensor size.
        EXPECT_EQ(isp.stWndRect.u32Width, r.type == 24 ? 1920u : r.pw);
        EXPECT_EQ(isp.stWndRect.u32Height, r.type == 24 ? 1080u : r.ph);

        EXPECT_EQ(c.mipiInput, r.in);
        EXPECT_EQ(c.mipiDataType, r.dt);
        EXPECT_EQ(c.mipiWdr, r.mwdr);
        // Two-lane rows hold -1 in the last two positions and differ by mode: lanes 0 and 1 in
        // mode 1, lanes 0 and 2 in mode 0. Four-lane rows are the same in both modes, and types 23
        // and 24 hold zeros throughout.
        const int16_t two1[4] = {0, 1, -1, -1}, two0[4] = {0, 2, -1, -1}, four[4] = {0, 1, 2, 3},
                      none[4] = {0, 0, 0, 0};
        const int16_t *want1 = r.twoRows ? two1 : (r.type == 23 || r.type == 24) ? none : four;
        const int16_t *want0 = r.twoRows ? two0 : (r.type == 23 || r.type == 24) ? none : four;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c.lanesMode1[k], want1[k]) << "lane " << k;
            EXPECT_EQ(c.lanesMode0[k], want0[k]) << "lane " << k;
        }
    }
}

// An unknown type is not an error for these lookups: they return 0 with size 7, 30 frames per
// second and a width of 1920, the values that row 0 has. The types -1 and 27 sit directly outside
// the valid range of 0 to 26.
TEST(SampleSensorCatalogue, TypesOutsideTheCatalogue)
{
    for (int32_t type : {-1, 27, 100}) {
        int32_t size = -1;
        uint32_t fps = 0;
        EXPECT_EQ(SAMPLE_COMM_VI_GetSizeBySensor(type, &size), 0);
        EXPECT_EQ(size, 7);
        EXPECT_EQ(SAMPLE_COMM_VI_GetFrameRateBySensor(type, &fps), 0);
        EXPECT_EQ(fps, 30u);
        ISP_PUB_ATTR_S isp;
        EXPECT_EQ(SAMPLE_COMM_ISP_GetPubAttrBySensor(type, &isp), 0);
        EXPECT_EQ(isp.stSnsSize.u32Width, 1920u);
    }
    // Type 6 is valid, so the -1 can only come from the null output pointer.
    EXPECT_EQ(SAMPLE_COMM_VI_GetSizeBySensor(6, nullptr), -1);
    EXPECT_EQ(SAMPLE_COMM_VI_GetFrameRateBySensor(6, nullptr), -1);
    // The array starts as nines so that the expected 0, 1, 2 prove that the helper wrote all three
    // elements; a zero start would hide a missed first one.
    int32_t three = 0, triple[3] = {9, 9, 9};
    EXPECT_EQ(SAMPLE_COMM_VI_GetModeThreeBySensor(0, &three), 0);
    EXPECT_EQ(three, 3);
    EXPECT_EQ(SAMPLE_COMM_VI_GetTripleBySensor(0, triple), 0);
    EXPECT_EQ(triple[0], 0);
    EXPECT_EQ(triple[1], 1);
    EXPECT_EQ(triple[2], 2);
    EXPECT_EQ(SAMPLE_COMM_VI_GetModeThreeBySensor(0, nullptr), -1);
    EXPECT_EQ(SAMPLE_COMM_VI_GetTripleBySensor(0, nullptr), -1);
}

TEST(SampleSensorCatalogue, SensorInfoIsThePanelsImx307)
{
    ViInfo info;
    // The pattern makes stale bytes visible. Most of the expected values are zero, and a record
    // cleared beforehand would pass even if the helper never touched those fields.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(SAMPLE_COMM_VI_GetSensorInfo(&info), 0);
    EXPECT_EQ(info.sensorType, 6);
    EXPECT_EQ(info.sensorId, 0);
    EXPECT_EQ(info.busId, 0);
    EXPECT_EQ(info.mipiDev, 0);
    EXPECT_EQ(info.multiPipe, 0);
    EXPECT_EQ(info.vcNumConfigured, 0);
    EXPECT_EQ(info.snap, 0);
    EXPECT_EQ(info.doublePipe, 0);
    EXPECT_EQ(info.snapPipe, 0);
    EXPECT_EQ(info.snapPipeMode, 0);
    StdoutCapture out;
    EXPECT_EQ(SAMPLE_COMM_VI_GetSensorInfo(static_cast<ViInfo *>(nullptr)), -1);
    EXPECT_THAT(out.Text(), HasSubstr("SAMPLE_COMM_VI_GetSensorInfo: null ptr\n"));
}

// Rows are compared by position, so the order of the chip table is fixed here as well as its
// contents. The first two chips use lane-divide mode 0 and the last two mode 1.
TEST(SampleChipLanes, ChipIdentifiersGiveTheirLaneDivideMode)
{
    const SampleChipLaneRow want[] = {
        {0x3516E200u, 0}, {0x3518E300u, 0}, {0x3516E300u, 1}, {0x3516D200u, 1}};
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(kSampleChipLaneModes[i].chipId, want[i].chipId);
        EXPECT_EQ(kSampleChipLaneModes[i].laneDivideMode, want[i].laneDivideMode);
    }
}

// ------------------------------------------------------------ MIPI receiver

TEST_F(SampleVi, ComboRecordOfTheImx307IsTheTwoLaneRow)
{
    // Mode 0 selects the lanesMode0 entry of the catalogue, which is why lanes 0 and 2 are
    // expected below; a chip in mode 1 would give 0 and 1.
    EXPECT_EQ(SAMPLE_COMM_VI_GetMipiLaneMode(), 0);  // the emulated chip is a Hi3516EV200
    combo_dev_attr_t a;
    std::memset(&a, 0xEE, sizeof a);
    ASSERT_EQ(SAMPLE_COMM_VI_GetComboAttrBySns(6, 1, &a), 0);
    // The whole 136-byte record is compared, not just the named fields. Bytes without a put call,
    // 12 to 19 and 44 to 135, must come back as zero, so the helper has to clear the 0xEE fill
    // before it writes.
    std::vector<uint8_t> want(136, 0);
    // Copying with memcpy stores the value in the machine's own byte order, as the record itself
    // does, and works at any offset without alignment concerns.
    auto put32 = [&](size_t off, uint32_t v) { std::memcpy(&want[off], &v, 4); };
    auto put16 = [&](size_t off, int16_t v) { std::memcpy(&want[off], &v, 2); };
    put32(0, 1);     // device number
    put32(4, 0);     // MIPI input
    put32(8, 0);     // data rate
    put32(20, 1920);
    put32(24, 1080);
    put32(28, 2);    // 12-bit raw
    put32(32, 0);    // no WDR
    put16(36, 0);
    put16(38, 2);
    put16(40, -1);
    put16(42, -1);
    std::vector<uint8_t> got(reinterpret_cast<uint8_t *>(&a), reinterpret_cast<uint8_t *>(&a) + sizeof a);
    EXPECT_EQ(got, want);
}

TEST_F(SampleVi, UnknownChipLeavesTheComboRecordZeroedButTheDeviceNumber)
{
    // The next chip identifier read fails, so no lane mode can be chosen. The lookup still returns
    // 0 and tells of the problem only in its text, which means a caller cannot detect it from the
    // result.
    PlatformTestInjectFault("HI_MPI_SYS_GetChipId", 1, HI_ERR_SYS_NOT_SUPPORT);
    StdoutCapture out;
    combo_dev_attr_t a;
    std::memset(&a, 0xEE, sizeof a);
    ASSERT_EQ(SAMPLE_COMM_VI_GetComboAttrBySns(6, 3, &a), 0);
    EXPECT_THAT(out.Text(), HasSubstr("not support this chip"));
    EXPECT_EQ(a.devno, 3u);
    const auto *b = reinterpret_cast<const uint8_t *>(&a);
    // The device number fills the first four bytes, so the zero check starts at byte 4. No trace
    // of the 0xEE fill may remain after it.
    for (size_t k = 4; k < sizeof a; ++k) ASSERT_EQ(b[k], 0) << "byte " << k;
}

// Types 25 and 26 have catalogue rows that the other lookups use, but the combo lookup prints that
// it does not support 25. It still returns 0, with a four-lane MIPI record.
TEST_F(SampleVi, TypesAboveTwentyFourUseTheTypeZeroRow)
{
    StdoutCapture out;
    combo_dev_attr_t a;
    ASSERT_EQ(SAMPLE_COMM_VI_GetComboAttrBySns(25, 0, &a), 0);
    EXPECT_THAT(out.Text(), HasSubstr("not support enSnsType: 25\n"));
    EXPECT_EQ(a.input_mode, INPUT_MODE_MIPI);
    EXPECT_EQ(a.mipi_attr.input_data_type, DATA_TYPE_RAW_12BIT);
    EXPECT_EQ(a.mipi_attr.lane_id[3], 3);
}

// Starts and stops the receiver for two sensor types and compares the recorded requests one by
// one. The order matters: the attributes are sent while the receiver is held in reset, and the
// resets are released only afterwards.
TEST_F(SampleVi, StartAndStopMipiSendTheirRequestsInOrder)
{
    struct Req {
        uint32_t request;
        uint32_t arg;
    };
    struct Case {
        int32_t sensorType;
        std::vector<Req> start;
        std::vector<Req> stop;
    };
    // Type 6 sends eight requests to start and four to stop. Type 24 omits the sensor reset at the
    // start, leaving seven, and both sensor requests at the stop, leaving two.
    const Case cases[] = {
        {6,
         {{HI_MIPI_SET_HS_MODE, 0}, {HI_MIPI_ENABLE_MIPI_CLOCK, 0}, {HI_MIPI_RESET_MIPI, 0},
          {HI_MIPI_ENABLE_SENSOR_CLOCK, 0}, {HI_MIPI_RESET_SENSOR, 0}, {HI_MIPI_SET_DEV_ATTR, 0},
          {HI_MIPI_UNRESET_MIPI, 0}, {HI_MIPI_UNRESET_SENSOR, 0}},
         {{HI_MIPI_RESET_SENSOR, 0}, {HI_MIPI_DISABLE_SENSOR_CLOCK, 0}, {HI_MIPI_RESET_MIPI, 0},
          {HI_MIPI_DISABLE_MIPI_CLOCK, 0}}},
        // The BT.656 type has no sensor reset: the clock is still enabled and the sensor unreset.
        {24,
         {{HI_MIPI_SET_HS_MODE, 0}, {HI_MIPI_ENABLE_MIPI_CLOCK, 0}, {HI_MIPI_RESET_MIPI, 0},
          {HI_MIPI_ENABLE_SENSOR_CLOCK, 0}, {HI_MIPI_SET_DEV_ATTR, 0}, {HI_MIPI_UNRESET_MIPI, 0},
          {HI_MIPI_UNRESET_SENSOR, 0}},
         {{HI_MIPI_RESET_MIPI, 0}, {HI_MIPI_DISABLE_MIPI_CLOCK, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.sensorType));
        // The request list must be empty before each case; otherwise the twelve requests of the
        // first one would be counted in the second.
        PlatformTestResetAll();
        ViConfig cfg = PipelineViConfig();
        cfg.infos[0].sensorType = c.sensorType;
        StdoutCapture out;
        ASSERT_EQ(SAMPLE_COMM_VI_StartMIPI(&cfg), 0);
        auto reqs = PlatformTestMipiRequests();
        ASSERT_EQ(reqs.size(), c.start.size());
        for (size_t k = 0; k < reqs.size(); ++k) {
            EXPECT_EQ(reqs[k].request, c.start[k].request) << k;
            // This request carries the full 136-byte combo record, while the others carry a single
            // 32-bit value. The expected record comes from the same lookup that the start uses, so
            // this checks the transfer; the contents for type 6 are checked in the combo record
            // test.
            if (reqs[k].request == HI_MIPI_SET_DEV_ATTR) {
                combo_dev_attr_t want;
                SAMPLE_COMM_VI_GetComboAttrBySns(c.sensorType, 0, &want);
                ASSERT_EQ(reqs[k].arg.size(), 136u);
                EXPECT_EQ(std::memcmp(reqs[k].arg.data(), &want, 136), 0);
            } else {
                EXPECT_EQ(reqs[k].arg, U32(c.start[k].arg)) << k;
            }
        }
        ASSERT_EQ(SAMPLE_COMM_VI_StopMIPI(&cfg), 0);
        reqs = PlatformTestMipiRequests();
        // The list keeps growing from start to stop, so the stop requests begin at index
        // c.start.size(). For type 6 that is index 8 of 12 requests, for type 24 index 7 of 9.
        ASSERT_EQ(reqs.size(), c.start.size() + c.stop.size());
        for (size_t k = 0; k < c.stop.size(); ++k) {
            EXPECT_EQ(reqs[c.start.size() + k].request, c.stop[k].request) << k;
            EXPECT_EQ(reqs[c.start.size() + k].arg, U32(c.stop[k].arg)) << k;
        }
        EXPECT_THAT(out.Text(), ContainsRegex(R"(\[SAMPLE_COMM_VI_SetMipiAttr\]-[0-9]+: ============= MipiDev 0, SetMipiAttr enWDRMode: 0)"));
        EXPECT_EQ(PlatformTestCounters().devFds, 0) << "every request helper closes the node";
    }
}

// Fails each of the eight start requests in turn. The sent count equals the step's position in the
// start order: when the attribute request fails, five are on record. The failing request is not
// recorded, and neither later steps nor undo requests follow it.
TEST_F(SampleVi, FailedMipiRequestStopsTheStartWithBothTexts)
{
    struct Case {
        const char *op;
        const char *requestText;
        const char *stepText;
        size_t sent;  // requests before the failing one
    };
    const Case cases[] = {
        {"ioctl:HI_MIPI_SET_HS_MODE", "HI_MIPI_SET_HS_MODE failed", "SAMPLE_COMM_VI_SetMipiHsMode failed!", 0},
        {"ioctl:HI_MIPI_ENABLE_MIPI_CLOCK", "MIPI_ENABLE_CLOCK 0 failed\n", "SAMPLE_COMM_VI_EnableMipiClock failed!", 1},
        {"ioctl:HI_MIPI_RESET_MIPI", "RESET_MIPI 0 failed\n", "SAMPLE_COMM_VI_ResetMipi failed!", 2},
        {"ioctl:HI_MIPI_ENABLE_SENSOR_CLOCK", "HI_MIPI_ENABLE_SENSOR_CLOCK failed",
         "SAMPLE_COMM_VI_EnableSensorClock failed!", 3},
        {"ioctl:HI_MIPI_RESET_SENSOR", "HI_MIPI_RESET_SENSOR failed", "SAMPLE_COMM_VI_ResetSensor failed!", 4},
        {"ioctl:HI_MIPI_SET_DEV_ATTR", "MIPI_SET_DEV_ATTR failed", "SAMPLE_COMM_VI_SetMipiAttr failed!", 5},
        {"ioctl:HI_MIPI_UNRESET_MIPI", "UNRESET_MIPI 0 failed\n", "SAMPLE_COMM_VI_UnresetMipi failed!", 6},
        {"ioctl:HI_MIPI_UNRESET_SENSOR", "HI_MIPI_UNRESET_SENSOR failed", "SAMPLE_COMM_VI_UnresetSensor failed!", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        PlatformTestResetAll();
        PlatformTestInjectFault(c.op, 1, -1);
        const ViConfig cfg = PipelineViConfig();
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_VI_StartMIPI(&cfg), -1);
        const std::string text = out.Text();
        // Two messages are expected for one failure: the request helper's own text, matched right
        // after the colon that ends its line tag, and then the step text printed by StartMIPI.
        EXPECT_THAT(text, HasSubstr(std::string(": ") + c.requestText));
        EXPECT_THAT(text, HasSubstr(std::string("[SAMPLE_COMM_VI_StartMIPI]-")));
        EXPECT_THAT(text, HasSubstr(c.stepText));
        EXPECT_EQ(PlatformTestMipiRequests().size(), c.sent);
        EXPECT_EQ(PlatformTestCounters().devFds, 0) << "a failed request leaves the node closed";
    }
}

// ----------------------------------------------------------- VI-VPSS mode

TEST_F(SampleVi, SetParamWritesTheMasterModeOfPipeZero)
{
    const ViConfig cfg = PipelineViConfig();
    ASSERT_EQ(SAMPLE_COMM_VI_SetParam(&cfg), 0);
    const auto log = PlatformTestCallLog();
    // The log shows modes as numbers. The leading 3 belongs to pipe 0, and the read-back below
    // confirms that it stands for VI online with VPSS online.
    EXPECT_GE(FindLine(log, "HI_MPI_SYS_SetVIVPSSMode mode={3,"), 0);
    VI_VPSS_MODE_S mode{};
    ASSERT_EQ(HI_MPI_SYS_GetVIVPSSMode(&mode), 0);
    EXPECT_EQ(mode.aenMode[0], VI_ONLINE_VPSS_ONLINE);
}

TEST_F(SampleVi, SetParamReconcilesPipesForMultiPipeAndSnapshot)
{
    struct Case {
        int32_t pipes[2];
        int32_t master, multiPipe, snap, doublePipe, snapMode;
        VI_VPSS_MODE_E want[2];
    };
    // Master mode 1 reaches both listed pipes even with multiPipe at 0. Listing only pipe 1 leaves
    // pipe 0 at offline-offline while pipe 1 takes mode 2. With snap and doublePipe set, pipe 0
    // keeps master mode 3 and pipe 1 takes snapPipeMode 2 instead.
    const Case cases[] = {
        {{0, 1}, 0, 1, 0, 0, 0, {VI_OFFLINE_VPSS_OFFLINE, VI_OFFLINE_VPSS_OFFLINE}},
        {{0, 1}, 1, 0, 0, 0, 0, {VI_OFFLINE_VPSS_ONLINE, VI_OFFLINE_VPSS_ONLINE}},
        {{1, -1}, 2, 0, 0, 0, 0, {VI_OFFLINE_VPSS_OFFLINE, VI_ONLINE_VPSS_OFFLINE}},
        {{0, 1}, 3, 0, 1, 1, 2, {VI_ONLINE_VPSS_ONLINE, VI_ONLINE_VPSS_OFFLINE}},
    };
    for (const Case &c : cases) {
        PlatformTestResetAll();
        // The system is initialised again after the reset, before any mode is set or read. One
        // common pool with a single 4096-byte block is enough, since no frames are processed here.
        VB_CONFIG_S vb{};
        vb.u32MaxPoolCnt = 1;
        vb.astCommPool[0].u64BlkSize = 4096;
        vb.astCommPool[0].u32BlkCnt = 1;
        ASSERT_EQ(SAMPLE_COMM_SYS_Init(&vb), 0);
        ViConfig cfg = PipelineViConfig();
        ViInfo &i = cfg.infos[0];
        i.pipes[0] = c.pipes[0];
        i.pipes[1] = c.pipes[1];
        i.masterPipeMode = c.master;
        i.multiPipe = c.multiPipe;
        i.snap = c.snap;
        i.doublePipe = c.doublePipe;
        i.snapPipeMode = c.snapMode;
        ASSERT_EQ(SAMPLE_COMM_VI_SetParam(&cfg), 0);
        VI_VPSS_MODE_S mode{};
        ASSERT_EQ(HI_MPI_SYS_GetVIVPSSMode(&mode), 0);
        EXPECT_EQ(mode.aenMode[0], c.want[0]) << "master " << c.master;
        EXPECT_EQ(mode.aenMode[1], c.want[1]) << "master " << c.master;
    }
}

TEST_F(SampleVi, SetParamRefusesPipeNumbersOutsideTheModeRecord)
{
    // The first pipe must be 0 or 1; the second may also be -1 for none, as {1, -1} passes in the
    // test above. So 2 is one past the end, -2 is one below the accepted mark, and {7, 1} shows
    // that a good second pipe does not excuse a bad first one.
    const int32_t bad[][2] = {{-1, -1}, {2, -1}, {0, 2}, {0, -2}, {7, 1}, {INT32_MIN, -1}};
    for (const auto &p : bad) {
        ViConfig cfg = PipelineViConfig();
        cfg.infos[0].pipes[0] = p[0];
        cfg.infos[0].pipes[1] = p[1];
        PlatformTestClearCallLog();
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_VI_SetParam(&cfg), -1) << p[0] << "," << p[1];
        EXPECT_THAT(out.Text(), HasSubstr("[SAMPLE_COMM_VI_SetParam]-"));
        // FindLine gives -1 when no line matches. The pipe numbers are therefore checked before
        // the mode is written, and a refused configuration leaves the current mode alone.
        EXPECT_EQ(FindLine(PlatformTestCallLog(), "HI_MPI_SYS_SetVIVPSSMode"), -1);
    }
}

TEST_F(SampleVi, ConfigurationsThatIndexOutsideTheDeviceListAreRefused)
{
    struct Case {
        int32_t count;
        int32_t id;
    };
    // The first two cases spoil the device count and the last two the device identifier, in each
    // case by going above or below what a list with one device at index 0 allows.
    for (const Case c : {Case{2, 0}, Case{-1, 0}, Case{1, 1}, Case{1, -1}}) {
        ViConfig cfg = PipelineViConfig();
        cfg.workingViCount = c.count;
        cfg.workingViIds[0] = c.id;
        PlatformTestClearCallLog();
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), -1);
        EXPECT_EQ(SAMPLE_COMM_VI_StopVi(&cfg), -1);
        EXPECT_EQ(SAMPLE_COMM_VI_SetParam(&cfg), -1);
        // The request list must still be empty after all three calls: the configuration is checked
        // before the receiver is touched, even by the stop.
        EXPECT_TRUE(PlatformTestMipiRequests().empty());
    }
    StdoutCapture out;
    EXPECT_EQ(SAMPLE_COMM_VI_StartVi(nullptr), -1);
    EXPECT_EQ(SAMPLE_COMM_VI_StopVi(nullptr), -1);
    EXPECT_EQ(SAMPLE_COMM_VI_StartMIPI(nullptr), -1);
    const std::string text = out.Text();
    EXPECT_THAT(text, HasSubstr("SAMPLE_COMM_VI_StartVi: null ptr\n"));
    EXPECT_THAT(text, HasSubstr("SAMPLE_COMM_VI_StopVi: null ptr\n"));
}

// ------------------------------------------------------ device, pipes, chn

TEST_F(SampleVi, ChannelIsEnabledOnlyInTheOfflineModes)
{
    struct Case {
        int32_t master;
        bool enabled;
    };
    // The SetParam cases above show modes 0 and 2 with VPSS offline, and modes 1 and 3 with VPSS
    // online. For those four it is the VPSS half that decides whether the channel is enabled;
    // modes 4 and 5 repeat the even and odd pattern.
    const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("master " + std::to_string(c.master));
        PlatformTestClearCallLog();
        ViConfig cfg = PipelineViConfig();
        cfg.infos[0].masterPipeMode = c.master;
        ASSERT_EQ(SAMPLE_COMM_VI_CreateVi(&cfg), 0);
        auto log = PlatformTestCallLog();
        EXPECT_EQ(FindLine(log, "HI_MPI_VI_EnableChn pipe=0 chn=0") >= 0, c.enabled);
        const int dev = FindLine(log, "HI_MPI_VI_SetDevAttr dev=0");
        ASSERT_GE(dev, 0);
        // Modes 4 and 5 also change the device record: the data rate goes out as 1, where modes 0
        // to 3 send 0.
        EXPECT_THAT(log[dev], HasSubstr(c.master >= 4 ? "rate=1" : "rate=0"));
        PlatformTestClearCallLog();
        ASSERT_EQ(SAMPLE_COMM_VI_DestroyVi(&cfg), 0);
        log = PlatformTestCallLog();
        // DestroyVi has no record of what was enabled other than the configuration it is given, so
        // this expects it to apply the same mode rule as CreateVi. Callers should pass the same
        // configuration to both.
        EXPECT_EQ(FindLine(log, "HI_MPI_VI_DisableChn") >= 0, c.enabled);
        EXPECT_GE(FindLine(log, "HI_MPI_VI_DestroyPipe pipe=0"), 0);
        EXPECT_GE(FindLine(log, "HI_MPI_VI_DisableDev dev=0"), 0);
        const PlatformCounters n = PlatformTestCounters();
        EXPECT_EQ(n.viDevsEnabled + n.viPipes + n.viChnsEnabled, 0) << PlatformTestCountersText();
    }
}

TEST_F(SampleVi, WdrGivesOnlyTheFirstPipeAChannel)
{
    ViConfig cfg = PipelineViConfig();
    cfg.infos[0].pipes[1] = 1;
    cfg.infos[0].wdrMode = WDR_MODE_2To1_LINE;
    // Mode 0 makes CreateVi enable the channel, so that the teardown below has exactly one to
    // disable. The pipeline's own mode would leave none.
    cfg.infos[0].masterPipeMode = 0;
    ASSERT_EQ(SAMPLE_COMM_VI_CreateVi(&cfg), 0);
    auto log = PlatformTestCallLog();
    EXPECT_GE(FindLine(log, "HI_MPI_VI_SetDevBindPipe dev=0 num=2 pipes=0,1"), 0);
    // Both pipes are bound and created, but only pipe 0 gets channel attributes. The teardown has
    // to mirror that with one channel disabled and two pipes destroyed.
    EXPECT_EQ(CountLines(log, "HI_MPI_VI_SetChnAttr"), 1);
    EXPECT_GE(FindLine(log, "HI_MPI_VI_SetChnAttr pipe=0"), 0);
    EXPECT_EQ(CountLines(log, "HI_MPI_VI_CreatePipe"), 2);
    PlatformTestClearCallLog();
    SAMPLE_COMM_VI_DestroyVi(&cfg);
    log = PlatformTestCallLog();
    EXPECT_EQ(CountLines(log, "HI_MPI_VI_DisableChn"), 1);
    EXPECT_EQ(CountLines(log, "HI_MPI_VI_DestroyPipe"), 2);
}

TEST_F(SampleVi, FailedStepsOfCreateViUndoWhatTheyStarted)
{
    struct Case {
        const char *op;
        const char *text;
        const char *stepText;
    };
    // The cases follow the order of creation, so each later one has more to undo. Enabling the
    // channel is not among them because the pipeline configuration's mode never reaches that call.
    const Case cases[] = {
        {"HI_MPI_VI_SetDevAttr", "HI_MPI_VI_SetDevAttr failed with 0xa0108003!\n", "SAMPLE_COMM_VI_StartDev failed !"},
        {"HI_MPI_VI_SetDevBindPipe", "HI_MPI_VI_SetDevBindPipe failed with 0xa0108003!\n",
         "SAMPLE_COMM_VI_BindPipeDev failed !"},
        {"HI_MPI_VI_CreatePipe", "HI_MPI_VI_CreatePipe failed with 0xa0108003!\n",
         "SAMPLE_COMM_VI_StartViPipe failed !"},
        {"HI_MPI_VI_StartPipe", "HI_MPI_VI_StartPipe failed with 0xa0108003!\n", "SAMPLE_COMM_VI_StartViPipe failed !"},
        {"HI_MPI_VI_SetChnAttr", "HI_MPI_VI_SetChnAttr failed with 0xa0108003!\n", "SAMPLE_COMM_VI_StartViChn failed !"},
    };
    // The platform is not reset between cases; each one starts from what the previous undo left
    // behind, so a leaked device or pipe would also disturb the cases after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        PlatformTestClearCallLog();
        PlatformTestInjectFault(c.op, 1, HI_ERR_VI_INVALID_PARA);
        const ViConfig cfg = PipelineViConfig();
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_VI_CreateVi(&cfg), -1);
        const std::string text = out.Text();
        EXPECT_THAT(text, HasSubstr(c.text));
        // The step text is joined into the pattern unescaped. That works as long as the texts hold
        // no characters with a special meaning in a regular expression.
        EXPECT_THAT(text, ContainsRegex(std::string(R"(\[SAMPLE_COMM_VI_CreateSingleVi\]-[0-9]+: )") + c.stepText));
        EXPECT_THAT(text, ContainsRegex(R"(\[SAMPLE_COMM_VI_CreateVi\]-[0-9]+: SAMPLE_COMM_VI_CreateSingleVi failed !)"));
        const PlatformCounters n = PlatformTestCounters();
        EXPECT_EQ(n.viDevsEnabled + n.viPipes + n.viChnsEnabled, 0) << PlatformTestCountersText();
    }
}

// --------------------------------------------- IMX307 two-lane templates

TEST(SampleImx307Templates, DevicePipeAndChannelRecordsFieldByField)
{
    VI_DEV_ATTR_S d;
    ASSERT_EQ(SAMPLE_COMM_VI_GetDevAttrBySns(6, &d), 0);
    EXPECT_EQ(d.enIntfMode, VI_MODE_MIPI);
    EXPECT_EQ(d.enWorkMode, 0);
    EXPECT_EQ(d.au32ComponentMask[0], 0xFFF00000u);
    EXPECT_EQ(d.au32ComponentMask[1], 0u);
    EXPECT_EQ(d.enScanMode, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d.as32AdChnId[k], -1);
    EXPECT_EQ(d.enDataSeq, 4);
    EXPECT_EQ(d.stSynCfg.enVsync, 1);
    EXPECT_EQ(d.stSynCfg.enVsyncNeg, 1);
    EXPECT_EQ(d.stSynCfg.enHsync, 0);
    EXPECT_EQ(d.stSynCfg.enHsyncNeg, 0);
    EXPECT_EQ(d.stSynCfg.enVsyncValid, 1);
    EXPECT_EQ(d.stSynCfg.enVsyncValidNeg, 0);
    const VI_TIMING_BLANK_S &t = d.stSynCfg.stTimingBlank;
    // The fields are gathered into an array so that one loop can check them; a failure prints the
    // index, so 4 means u32VsyncVact. The order has to match wantBlanks.
    const uint32_t blanks[9] = {t.u32HsyncHfb,  t.u32HsyncAct,  t.u32HsyncHbb,  t.u32VsyncVfb, t.u32VsyncVact,
                                t.u32VsyncVbb,  t.u32VsyncVbfb, t.u32VsyncVbact, t.u32VsyncVbbb};
    // The active counts are 1280 and 720 although the maximum size checked below is 1920x1080.
    // They belong to the template and must not be derived from the sensor size.
    const uint32_t wantBlanks[9] = {0, 1280, 0, 0, 720, 0, 0, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(blanks[k], wantBlanks[k]) << k;
    EXPECT_EQ(d.enInputDataType, 1);
    EXPECT_EQ(d.bDataReverse, HI_FALSE);
    EXPECT_EQ(d.stMaxSize.u32Width, 1920u);
    EXPECT_EQ(d.stMaxSize.u32Height, 1080u);
    EXPECT_EQ(d.stBasAttr.stSacleAttr.stBasSize.u32Width, 1920u);
    EXPECT_EQ(d.stBasAttr.stSacleAttr.stBasSize.u32Height, 1080u);
    EXPECT_EQ(d.stBasAttr.stRephaseAttr.enHRephaseMode, 0);
    EXPECT_EQ(d.stBasAttr.stRephaseAttr.enVRephaseMode, 0);
    EXPECT_EQ(d.stWDRAttr.u32CacheLine, 1080u);
    EXPECT_EQ(d.enDataRate, 0);

    VI_PIPE_ATTR_S p;
    ASSERT_EQ(SAMPLE_COMM_VI_GetPipeAttrBySns(6, &p), 0);
    EXPECT_EQ(p.enPipeBypassMode, 0);
    EXPECT_EQ(p.bYuvSkip, HI_FALSE);
    EXPECT_EQ(p.bIspBypass, HI_FALSE);
    EXPECT_EQ(p.u32MaxW, 1920u);
    EXPECT_EQ(p.u32MaxH, 1080u);
    EXPECT_EQ(p.enPixFmt, 19);
    EXPECT_EQ(p.enCompressMode, 0);
    EXPECT_EQ(p.enBitWidth, 2);
    EXPECT_EQ(p.bNrEn, HI_FALSE);
    // The noise reduction block has a format and bit width of its own, 26 and 0, next to the
    // pipe's 19 and 2. They are expected even though bNrEn is false.
    EXPECT_EQ(p.stNrAttr.enPixFmt, 26);
    EXPECT_EQ(p.stNrAttr.enBitWidth, 0);
    EXPECT_EQ(p.stNrAttr.enNrRefSource, 0);
    EXPECT_EQ(p.stNrAttr.enCompressMode, 0);
    EXPECT_EQ(p.bSharpenEn, HI_FALSE);
    EXPECT_EQ(p.stFrameRate.s32SrcFrameRate, -1);
    EXPECT_EQ(p.stFrameRate.s32DstFrameRate, -1);
    EXPECT_EQ(p.bDiscardProPic, HI_FALSE);

    VI_CHN_ATTR_S c;
    ASSERT_EQ(SAMPLE_COMM_VI_GetChnAttrBySns(6, &c), 0);
    EXPECT_EQ(c.stSize.u32Width, 1920u);
    EXPECT_EQ(c.stSize.u32Height, 1080u);
    EXPECT_EQ(c.bMirror, HI_FALSE);
    EXPECT_EQ(c.bFlip, HI_FALSE);
    EXPECT_EQ(c.u32Depth, 0u);
    EXPECT_EQ(c.stFrameRate.s32SrcFrameRate, -1);
    EXPECT_EQ(c.stFrameRate.s32DstFrameRate, -1);

    ISP_PUB_ATTR_S i;
    ASSERT_EQ(SAMPLE_COMM_ISP_GetPubAttrBySensor(6, &i), 0);
    EXPECT_EQ(i.stWndRect.s32X, 0);
    EXPECT_EQ(i.stWndRect.s32Y, 0);
    EXPECT_EQ(i.stWndRect.u32Width, 1920u);
    EXPECT_EQ(i.stWndRect.u32Height, 1080u);
    EXPECT_FLOAT_EQ(i.f32FrameRate, 30.0f);
    EXPECT_EQ(i.enBayer, 0);
    EXPECT_EQ(i.enWDRMode, 0);
    EXPECT_EQ(i.u8SnsMode, 0);
}

TEST_F(SampleVi, ConfigurationFieldsReachTheKitRecords)
{
    // The pipeline's device: MIPI, WDR from the configuration; the channel takes the four channel words.
    ViConfig cfg = PipelineViConfig();
    cfg.infos[0].chnPixelFormat = 26;
    ASSERT_EQ(SAMPLE_COMM_VI_CreateVi(&cfg), 0);
    const auto log = PlatformTestCallLog();
    const int dev = FindLine(log, "HI_MPI_VI_SetDevAttr");
    ASSERT_GE(dev, 0);
    // The whole line is compared, so a change in any printed device attribute fails here. The
    // other log checks match only as much of the line as they need.
    EXPECT_EQ(log[dev], "HI_MPI_VI_SetDevAttr dev=0 intf=6 mask=0xfff00000 size=1920x1080 wdr=0 rate=0");
    EXPECT_GE(FindLine(log, "HI_MPI_VI_SetDevBindPipe dev=0 num=1 pipes=0"), 0);
    EXPECT_GE(FindLine(log, "HI_MPI_VI_CreatePipe pipe=0 size=1920x1080 fmt=19 bw=2"), 0);
    EXPECT_GE(FindLine(log, "HI_MPI_VI_StartPipe pipe=0"), 0);
    // The size comes from the sensor template, while format 26 is the value put into the
    // configuration above.
    EXPECT_GE(FindLine(log, "HI_MPI_VI_SetChnAttr pipe=0 chn=0 size=1920x1080 fmt=26"), 0);
    // The channel gets its attributes but no enable, because the pipeline's mode has VPSS online.
    EXPECT_EQ(FindLine(log, "HI_MPI_VI_EnableChn"), -1);
    SAMPLE_COMM_VI_DestroyVi(&cfg);
}

TEST_F(SampleVi, ModeSwitchRebuildsVideoInputUnderTheRunningIsp)
{
    const ViConfig cfg = PipelineViConfig();
    StdoutCapture out;
    ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
    ASSERT_EQ(SAMPLE_COMM_VI_SwitchMode_StopVI(&cfg), 0);
    EXPECT_EQ(PlatformTestCounters().viPipes, 0);
    // The log is cleared after the first start and stop, so the calls found below can only come
    // from the rebuild.
    PlatformTestClearCallLog();
    ASSERT_EQ(SAMPLE_COMM_VI_SwitchMode(&cfg), 0);
    const auto log = PlatformTestCallLog();
    const int create = FindLine(log, "HI_MPI_VI_CreatePipe pipe=0");
    const int pub = FindLine(log, "HI_MPI_ISP_SetPubAttr pipe=0");
    const int start = FindLine(log, "HI_MPI_VI_StartPipe pipe=0");
    ASSERT_GE(create, 0);
    // A missing line has index -1. With create known to be 0 or more, these comparisons prove that
    // the calls were made as well as that they came in order.
    EXPECT_GT(pub, create);
    EXPECT_GT(start, pub) << "pipes start only after the ISP reports the switch";
    EXPECT_EQ(PlatformTestCounters().viPipes, 1);
    ASSERT_EQ(SAMPLE_COMM_VI_StopVi(&cfg), 0);
    const std::string text = out.Text();
    EXPECT_THAT(text, ContainsRegex(R"(\[SAMPLE_COMM_VI_SwitchISPMode\]-[0-9]+: SAMPLE_COMM_VI_CreateIsp enWDRMode is 0!)"));
    EXPECT_THAT(text, HasSubstr("Switch finish!"));
    // The sum now includes the ISP, the sensor registration and the AE and AWB libraries: after a
    // mode switch, the full stop has to release these as well as the device and pipes.
    const PlatformCounters n = PlatformTestCounters();
    EXPECT_EQ(n.viDevsEnabled + n.viPipes + n.ispRunning + n.sensorsRegistered + n.aeAwbLibs, 0)
        << PlatformTestCountersText();
}

TEST_F(SampleVi, FailedMipiStopIsReportedByTheStopThatRanIt)
{
    struct Case {
        const char *stop;
        int32_t (*call)(const ViConfig *);
    };
    const Case cases[] = {
        {"SAMPLE_COMM_VI_StopVi", SAMPLE_COMM_VI_StopVi},
        {"SAMPLE_COMM_VI_SwitchMode_StopVI", SAMPLE_COMM_VI_SwitchMode_StopVI},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stop);
        const ViConfig cfg = PipelineViConfig();
        StdoutCapture out;
        ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
        // The fault is injected only after the start has succeeded, because starting also sends a
        // sensor reset. Set any earlier, it would hit the start and the stop would then run
        // without it.
        PlatformTestInjectFault("ioctl:HI_MIPI_RESET_SENSOR", 1, -1);
        EXPECT_EQ(c.call(&cfg), -1);
        const std::string text = out.Text();
        EXPECT_THAT(text, ContainsRegex(R"(\[SAMPLE_COMM_VI_StopMIPI\]-[0-9]+: SAMPLE_COMM_VI_ResetSensor failed!)"));
        EXPECT_THAT(text, ContainsRegex(std::string(R"(\[)") + c.stop + R"(\]-[0-9]+: SAMPLE_COMM_VI_StopMIPI failed !)"));
        // The mode-switch stop leaves the ISP running, so it is stopped here before the next case
        // starts video input again.
        SAMPLE_COMM_ISP_StopBothPipes();
    }
}

TEST_F(SampleVi, ChipIdentifierChoosesTheLaneRowAndTheReceiverStaysInModeZero)
{
    struct Case {
        uint32_t chipId;
        int32_t laneMode;
        int16_t lanes[4];
    };
    // Chips in mode 0 get lanes 0 and 2, chips in mode 1 get lanes 0 and 1. The last identifier is
    // not in the chip table, so it gives mode -1 and a record whose lanes are all zero.
    const Case cases[] = {
        {0x3516E200u, 0, {0, 2, -1, -1}}, {0x3518E300u, 0, {0, 2, -1, -1}}, {0x3516E300u, 1, {0, 1, -1, -1}},
        {0x3516D200u, 1, {0, 1, -1, -1}}, {0x3516A300u, -1, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.chipId);
        PlatformTestResetAll();
        PlatformTestSetChipId(c.chipId);
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_VI_GetMipiLaneMode(), c.laneMode);
        const ViConfig cfg = PipelineViConfig();
        // The result is kept and checked only in the branch for known chips; for the unknown one
        // the test looks at the text and the record instead.
        const int32_t ret = SAMPLE_COMM_VI_StartMIPI(&cfg);
        const auto reqs = PlatformTestMipiRequests();
        // The attribute request is the sixth in the start order for this sensor, so six entries
        // must exist before index 5 is read.
        ASSERT_GE(reqs.size(), 6u);
        EXPECT_EQ(reqs[0].request, static_cast<uint32_t>(HI_MIPI_SET_HS_MODE));
        // The receiver mode is sent as 0 even for chips whose lane-divide mode is 1. The chip
        // affects only which lane row goes into the attribute record.
        EXPECT_EQ(reqs[0].arg, U32(0));
        // The attribute request is sent even when the chip is unknown.
        ASSERT_EQ(reqs[5].request, static_cast<uint32_t>(HI_MIPI_SET_DEV_ATTR));
        combo_dev_attr_t sent;
        ASSERT_EQ(reqs[5].arg.size(), sizeof sent);
        std::memcpy(&sent, reqs[5].arg.data(), sizeof sent);
        EXPECT_EQ(std::memcmp(sent.mipi_attr.lane_id, c.lanes, sizeof c.lanes), 0)
            << sent.mipi_attr.lane_id[0] << "," << sent.mipi_attr.lane_id[1] << "," << sent.mipi_attr.lane_id[2]
            << "," << sent.mipi_attr.lane_id[3];
        if (c.laneMode < 0) {
            EXPECT_THAT(out.Text(), HasSubstr("not support this chip"));
            // A zero width shows that the record was sent cleared, not filled from the sensor's
            // row.
            EXPECT_EQ(sent.img_rect.width, 0u);
        } else {
            EXPECT_EQ(ret, 0);
            EXPECT_EQ(sent.img_rect.width, 1920u);
            EXPECT_EQ(SAMPLE_COMM_VI_StopMIPI(&cfg), 0);
        }
    }
}

TEST_F(SampleVi, ExitMppOnlyActsOnANegativeValue)
{
    EXPECT_EQ(SAMPLE_COMM_VI_ExitMpp(0), 0);
    EXPECT_EQ(SAMPLE_COMM_VI_ExitMpp(5), 0);
    EXPECT_EQ(PlatformTestCounters().sysInited, 1);
    // Zero and positive values left the system up, as the counter above shows. A negative value
    // shuts down the system and the video buffers and makes the call return -1, so it has to come
    // last.
    EXPECT_EQ(SAMPLE_COMM_VI_ExitMpp(-1), -1);
    EXPECT_EQ(PlatformTestCounters().sysInited, 0);
    EXPECT_EQ(PlatformTestCounters().vbInited, 0);
}
