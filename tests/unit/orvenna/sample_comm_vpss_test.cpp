// VPSS group helpers of the sample layer on the emulated platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform_testctl.h"
#include "sample_comm.h"
#include "sample_layer_test.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

namespace {

// Drives the VPSS group start and stop helpers on the emulated platform. The fixture supplies one
// group record and three channel records, and an array of enable flags picks the channels. Tests
// start a group, then judge the outcome from the filtered call log, the printed text and the count
// of existing groups. A start or stop that fails once the group exists leaves it in place, so
// those tests stop it again before its number is reused.
std::vector<std::string> CallsOf(const std::string &op)
{
    std::vector<std::string> out;
    for (const auto &l : PlatformTestCallLog()) {
        // The name must be the whole line or be followed by a space, so an operation whose name
        // merely begins with op is not counted. Searching from position 0 tests only the start of
        // the line.
        if (l == op || l.rfind(op + " ", 0) == 0) out.push_back(l);
    }
    return out;
}

VPSS_GRP_ATTR_S GroupAttr()
{
    VPSS_GRP_ATTR_S g{};
    g.u32MaxW = 1920;
    g.u32MaxH = 1080;
    g.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    g.enDynamicRange = DYNAMIC_RANGE_SDR8;
    g.stFrameRate = {30, 30};
    g.bNrEn = HI_FALSE;
    return g;
}

// Fills three entries through the pointer that the array parameter really is, so the caller must
// provide room for three. The sizes differ to keep the channels distinct, and the largest equals
// the group's maximum.
void ChannelAttrs(VPSS_CHN_ATTR_S out[3])
{
    const SIZE_S sizes[3] = {{1920, 1080}, {1280, 720}, {640, 480}};
    for (int k = 0; k < 3; ++k) {
        VPSS_CHN_ATTR_S c{};
        c.enChnMode = VPSS_CHN_MODE_USER;
        c.u32Width = sizes[k].u32Width;
        c.u32Height = sizes[k].u32Height;
        c.enVideoFormat = VIDEO_FORMAT_LINEAR;
        c.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
        c.enDynamicRange = DYNAMIC_RANGE_SDR8;
        c.enCompressMode = COMPRESS_MODE_NONE;
        c.stFrameRate = {-1, -1};
        c.u32Depth = 1;
        c.stAspectRatio.enMode = ASPECT_RATIO_NONE;
        out[k] = c;
    }
}

class SampleVpss : public SampleSysUpTest {
protected:
    SampleVpss() : SampleSysUpTest(3110400) {}
    void SetUp() override
    {
        SampleSysUpTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        ChannelAttrs(chn_);
    }
    VPSS_GRP_ATTR_S grp_ = GroupAttr();
    VPSS_CHN_ATTR_S chn_[3];
};

}  // namespace

TEST_F(SampleVpss, OnlyEntriesOfExactlyOneAreHandled)
{
    struct Case {
        int32_t enable[3];
        std::vector<std::string> chns;  // channels given attributes, enabled and disabled
    };
    // The flags are compared with exactly 1: in {2, 1, -1} only channel 1 is handled, though 2 and
    // -1 are nonzero. With no channel chosen the group is still created and started.
    const Case cases[] = {
        {{1, 1, 1}, {"chn=0", "chn=1", "chn=2"}},
        {{0, 1, 1}, {"chn=1", "chn=2"}},
        {{2, 1, -1}, {"chn=1"}},
        {{0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        PlatformTestClearCallLog();
        ASSERT_EQ(SAMPLE_COMM_VPSS_Start(2, c.enable, &grp_, chn_), 0);
        const auto set = CallsOf("HI_MPI_VPSS_SetChnAttr");
        const auto en = CallsOf("HI_MPI_VPSS_EnableChn");
        ASSERT_EQ(set.size(), c.chns.size());
        ASSERT_EQ(en.size(), c.chns.size());
        // Calls are matched by position, so the channels must be handled in ascending order.
        for (size_t k = 0; k < c.chns.size(); ++k) {
            EXPECT_THAT(set[k], HasSubstr("grp=2 " + c.chns[k]));
            EXPECT_THAT(en[k], HasSubstr("grp=2 " + c.chns[k]));
        }
        EXPECT_EQ(CallsOf("HI_MPI_VPSS_StartGrp").size(), 1u);
        EXPECT_EQ(PlatformTestCounters().vpssGroups, 1);

        PlatformTestClearCallLog();
        ASSERT_EQ(SAMPLE_COMM_VPSS_Stop(2, c.enable), 0);
        EXPECT_EQ(CallsOf("HI_MPI_VPSS_DisableChn").size(), c.chns.size());
        EXPECT_EQ(PlatformTestCounters().vpssGroups, 0);
    }
}

TEST_F(SampleVpss, WrapAttributesGoToChannelZeroBetweenItsAttributesAndItsEnable)
{
    const int32_t enable[3] = {1, 1, 0};
    // 1080 / 4 gives 270, a quarter of the height of channel 0.
    VPSS_CHN_BUF_WRAP_S wrap{HI_TRUE, 1080 / 4, 0};
    ASSERT_EQ(SAMPLE_COMM_VPSS_WRAP_Start(0, enable, &grp_, chn_, &wrap), 0);
    const auto log = PlatformTestCallLog();
    std::vector<std::string> ops;
    for (const auto &l : log) {
        // Reduces a line to the operation and its channel. The five characters cover "chn=" and
        // one digit, which is enough for channels 0 to 2.
        if (l.rfind("HI_MPI_VPSS_", 0) == 0) ops.push_back(l.substr(0, l.find(' ')) + (l.find("chn=") != std::string::npos ? " " + l.substr(l.find("chn="), 5) : ""));
    }
    const std::vector<std::string> want = {
        "HI_MPI_VPSS_CreateGrp",        "HI_MPI_VPSS_SetChnAttr chn=0", "HI_MPI_VPSS_SetChnBufWrapAttr chn=0",
        "HI_MPI_VPSS_EnableChn chn=0",  "HI_MPI_VPSS_SetChnAttr chn=1", "HI_MPI_VPSS_EnableChn chn=1",
        "HI_MPI_VPSS_StartGrp",
    };
    EXPECT_EQ(ops, want);
    ASSERT_EQ(SAMPLE_COMM_VPSS_Stop(0, enable), 0);
}

TEST_F(SampleVpss, CreateGroupFaultComesBackWithItsCode)
{
    const int32_t enable[3] = {0, 1, 1};
    PlatformTestInjectFault("HI_MPI_VPSS_CreateGrp", 1, HI_ERR_VPSS_NOMEM);
    StdoutCapture out;
    EXPECT_EQ(SAMPLE_COMM_VPSS_Start(0, enable, &grp_, chn_), -1);
    // The pattern is anchored at both ends and contains the line break, so this message must be
    // the only output.
    EXPECT_THAT(out.Text(), ContainsRegex(R"(^\[SAMPLE_COMM_VPSS_Start\]-[0-9]+: HI_MPI_VPSS_CreateGrp\(grp:0\) failed with 0xa007800c!
$)"));
    EXPECT_TRUE(CallsOf("HI_MPI_VPSS_SetChnAttr").empty());
    EXPECT_EQ(PlatformTestCounters().vpssGroups, 0);
}

TEST_F(SampleVpss, FailedStartStepsReportTheirTextAndUndoNothing)
{
    struct Case {
        const char *op;
        const char *text;
    };
    const Case cases[] = {
        {"HI_MPI_VPSS_SetChnAttr", "HI_MPI_VPSS_SetChnAttr failed with 0xa0078003\n"},
        {"HI_MPI_VPSS_EnableChn", "HI_MPI_VPSS_EnableChn failed with 0xa0078003\n"},
        {"HI_MPI_VPSS_StartGrp", "HI_MPI_VPSS_StartGrp failed with 0xa0078003\n"},
    };
    const int32_t enable[3] = {0, 1, 1};
    for (const Case &c : cases) {
        PlatformTestInjectFault(c.op, 1, HI_ERR_VPSS_ILLEGAL_PARAM);
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_VPSS_Start(0, enable, &grp_, chn_), -1) << c.op;
        EXPECT_THAT(out.Text(), ContainsRegex(std::string(R"(\[SAMPLE_COMM_VPSS_Start\]-[0-9]+: )") + c.text))
            << c.op;
        // The group outlives the failed start, so the caller has to stop it; without that, the
        // next case could not create group 0 afresh.
        EXPECT_EQ(PlatformTestCounters().vpssGroups, 1) << c.op;
        const int32_t all[3] = {1, 1, 1};
        // Channels that were never enabled are disabled without complaint at teardown.
        EXPECT_EQ(SAMPLE_COMM_VPSS_Stop(0, all), 0) << c.op;
        EXPECT_EQ(PlatformTestCounters().vpssGroups, 0) << c.op;
    }
}

TEST_F(SampleVpss, FailedDisableLeavesTheGroupStartedAndExisting)
{
    const int32_t enable[3] = {1, 1, 1};
    ASSERT_EQ(SAMPLE_COMM_VPSS_Start(0, enable, &grp_, chn_), 0);
    // The second argument picks which call fails. Channel 0 is disabled, channel 1 fails and
    // channel 2 is never tried, which gives the two logged calls below.
    PlatformTestInjectFault("HI_MPI_VPSS_DisableChn", 2, HI_ERR_VPSS_BUSY);
    PlatformTestClearCallLog();
    StdoutCapture out;
    EXPECT_EQ(SAMPLE_COMM_VPSS_Stop(0, enable), -1);
    EXPECT_THAT(out.Text(), ContainsRegex(R"(\[SAMPLE_COMM_VPSS_Stop\]-[0-9]+: failed with 0xa0078012!
)"));
    EXPECT_EQ(CallsOf("HI_MPI_VPSS_DisableChn").size(), 2u);
    EXPECT_TRUE(CallsOf("HI_MPI_VPSS_StopGrp").empty());
    EXPECT_EQ(PlatformTestCounters().vpssGroups, 1);
    // The group still answers: it was neither stopped nor destroyed.
    VPSS_GRP_ATTR_S back{};
    EXPECT_EQ(HI_MPI_VPSS_GetGrpAttr(0, &back), 0);
    // The fault is used up, so the repeated stop succeeds although channel 0 was already disabled.
    EXPECT_EQ(SAMPLE_COMM_VPSS_Stop(0, enable), 0);
    EXPECT_EQ(PlatformTestCounters().vpssGroups, 0);
}

TEST_F(SampleVpss, StopFailuresAtGroupStopAndDestroy)
{
    for (const char *op : {"HI_MPI_VPSS_StopGrp", "HI_MPI_VPSS_DestroyGrp"}) {
        const int32_t enable[3] = {0, 1, 0};
        ASSERT_EQ(SAMPLE_COMM_VPSS_Start(1, enable, &grp_, chn_), 0);
        PlatformTestInjectFault(op, 1, HI_ERR_VPSS_BUSY);
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_VPSS_Stop(1, enable), -1) << op;
        EXPECT_THAT(out.Text(), HasSubstr("failed with 0xa0078012!\n")) << op;
        // The group still counts as existing whichever of the two steps failed. The second stop
        // runs the whole sequence again, so it must cope with a group that is already stopped.
        EXPECT_EQ(PlatformTestCounters().vpssGroups, 1) << op;
        EXPECT_EQ(SAMPLE_COMM_VPSS_Stop(1, enable), 0) << op;
    }
}
