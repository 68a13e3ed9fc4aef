// ISP helpers of the sample layer on the emulated platform: sensor
// registration, AE/AWB libraries, the run thread and its stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform_testctl.h"
#include "sample_comm.h"
#include "sample_layer_test.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

namespace {

// Waits for the thread to appear (or go); false when it never does.
bool WaitThreadNamed(const std::string &name, bool present)
{
    // Checks before it sleeps, so a state already reached returns at once; otherwise 5000 rounds
    // of 2 ms give the thread at least 10 seconds before the wait gives up.
    for (int i = 0; i < 5000; ++i) {
        if (ThreadNamed(name) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Waits until the ISP run loop of the platform has been entered (or left).
bool WaitIspRunning(int want)
{
    // The counter must equal want, not just reach it: with two pipes started, waiting for 1 could
    // see the state between the two loops and return too early.
    for (int i = 0; i < 5000; ++i) {
        if (PlatformTestCounters().ispRunning == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Returned by value, so a test can add a second pipe or change the WDR mode in its own copy.
ViInfo PipelineInfo() { return PipelineViConfig().infos[0]; }

// Stops the ISP pipes after each test, whether or not the test did so itself.
class SampleIsp : public PlatformResetTest {
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves the test body before its own stop call, so a run thread could
        // still be alive here. It has to end before the base class tears down.
        SAMPLE_COMM_ISP_StopBothPipes();
        PlatformResetTest::TearDown();
    }
};

}  // namespace

// Runs first: the registered-sensor table starts as {0, 1}.
TEST_F(SampleIsp, UnregisteringPipeOneBeforeAnyRegistrationNamesSensorOne)
{
    StdoutCapture out;
    // The argument is a pipe, not a sensor. Entry 1 of the table still holds sensor 1, which has
    // no driver object, so the call ends in -1 and the message names the sensor.
    EXPECT_EQ(SAMPLE_COMM_ISP_Sensor_UnRegiter_callback(1), -1);
    EXPECT_THAT(out.Text(),
                ContainsRegex(R"(\[SAMPLE_COMM_ISP_Sensor_UnRegiter_callback\]-[0-9]+: SAMPLE_COMM_ISP_Sensor_UnRegiter_callback: invalid sensor id: 1
)"));
    // FindOp gives -1 for an op that is not in the log: the driver was never reached.
    EXPECT_EQ(FindOp(PlatformTestCallLog(), "imx307_unregister_callback"), -1);
}

TEST_F(SampleIsp, OnlySensorZeroIsKnown)
{
    EXPECT_NE(SAMPLE_COMM_ISP_GetSensorObj(0), nullptr);
    // Covers an id below the range, one above it, and 1, which the table holds at start although
    // no driver stands behind it.
    for (int32_t id : {1, -1, 2}) EXPECT_EQ(SAMPLE_COMM_ISP_GetSensorObj(id), nullptr) << id;

    StdoutCapture out;
    // The second argument is the sensor. Pipe 0 is valid in both calls, so the refusal can only
    // come from sensor 1.
    EXPECT_EQ(SAMPLE_COMM_ISP_Sensor_Regiter_callback(0, 1), -1);
    EXPECT_EQ(SAMPLE_COMM_ISP_BindSns(0, 1, 6, 0), -1);
    const std::string text = out.Text();
    EXPECT_THAT(text, ContainsRegex(R"(\[SAMPLE_COMM_ISP_Sensor_Regiter_callback\]-[0-9]+: invalid sensor id: 1
)"));
    EXPECT_THAT(text, ContainsRegex(R"(\[SAMPLE_COMM_ISP_BindSns\]-[0-9]+: invalid sensor id: 1
)"));
    EXPECT_EQ(PlatformTestCounters().sensorsRegistered, 0);
    EXPECT_TRUE(PlatformTestCallLog().empty()) << "refused before any lookup";
}

TEST_F(SampleIsp, StopOnAPipeThatNeverRanDoesNothing)
{
    // Idle pipes and numbers such as -1 and 5 alike give 0 without a platform call, so a caller
    // may stop a pipe without asking first whether it runs.
    for (VI_PIPE pipe : {0, 1, -1, 5}) {
        EXPECT_EQ(SAMPLE_COMM_ISP_StopPipe(pipe), 0) << pipe;
        EXPECT_FALSE(SAMPLE_COMM_ISP_Running(pipe));
    }
    EXPECT_TRUE(PlatformTestCallLog().empty());
}

TEST_F(SampleIsp, StartRunsIsp0RunAndStopUndoesItInOrder)
{
    const ViInfo info = PipelineInfo();
    ASSERT_EQ(SAMPLE_COMM_VI_StartIsp(&info), 0);
    // Running is already true when StartIsp returns, while the thread's name and the platform's
    // run loop may show up later and are therefore polled.
    EXPECT_TRUE(SAMPLE_COMM_ISP_Running(0));
    ASSERT_TRUE(WaitThreadNamed("ISP0_RUN", true));
    ASSERT_TRUE(WaitIspRunning(1));

    // Copied only after both waits: HI_MPI_ISP_Run, the last op in the list below, could be absent
    // from an earlier copy.
    auto log = PlatformTestCallLog();
    const char *order[] = {"imx307_register_callback", "imx307_set_bus_info", "HI_MPI_AE_Register",
                           "HI_MPI_AWB_Register", "HI_MPI_ISP_MemInit", "HI_MPI_ISP_SetPubAttr",
                           "HI_MPI_ISP_Init", "HI_MPI_ISP_Run"};
    // Each search begins one past the previous hit, and -1 makes the first begin at 0. After a hit
    // at 4 the next op is sought from 5, so other calls may lie between but a swapped pair fails.
    // A missing op yields -1 and fails ASSERT_GT.
    int at = -1;
    for (const char *op : order) {
        const int i = FindOp(log, op, at + 1);
        ASSERT_GT(i, at) << op;
        at = i;
    }
    // The loop above has proved that these ops are in the log, so none of the indexes here can be
    // -1.
    EXPECT_THAT(log[FindOp(log, "imx307_register_callback")], HasSubstr("ae=hisi_ae_lib awb=hisi_awb_lib"));
    EXPECT_THAT(log[FindOp(log, "imx307_set_bus_info")], HasSubstr("bus=0"));
    EXPECT_THAT(log[FindOp(log, "HI_MPI_ISP_SetPubAttr")], HasSubstr("wnd=0,0,1920x1080 sns=1920x1080 fps=30.00"));
    PlatformCounters n = PlatformTestCounters();
    EXPECT_EQ(n.ispRunning, 1);
    EXPECT_EQ(n.sensorsRegistered, 1);

    // Drops the start-up calls, so the order checked next is made up of stop calls alone.
    PlatformTestClearCallLog();
    EXPECT_EQ(SAMPLE_COMM_VI_StopIsp(&info), 0);
    EXPECT_FALSE(SAMPLE_COMM_ISP_Running(0));
    log = PlatformTestCallLog();
    at = -1;
    // The reverse of the set-up: AWB was registered after AE and goes before it, and the sensor,
    // registered first, goes last.
    for (const char *op : {"HI_MPI_ISP_Exit", "HI_MPI_AWB_UnRegister", "HI_MPI_AE_UnRegister",
                           "imx307_unregister_callback"}) {
        const int i = FindOp(log, op, at + 1);
        ASSERT_GT(i, at) << op;
        at = i;
    }
    n = PlatformTestCounters();
    // One sum checks four counters; when it is not 0, the printed text shows which of them is left
    // over.
    EXPECT_EQ(n.ispRunning + n.ispPipes + n.sensorsRegistered + n.aeAwbLibs, 0) << PlatformTestCountersText();
    EXPECT_TRUE(WaitThreadNamed("ISP0_RUN", false));
}

TEST_F(SampleIsp, FailureBeforeTheRunThreadLeavesTheRegistrationsInPlace)
{
    struct Case {
        const char *op;
        const char *text;
        // Libraries still registered after the failure: 2 when the fault comes after both AE and
        // AWB, 1 when AWB itself fails, since AE went in before it.
        int libsLeft;
    };
    const Case cases[] = {
        {"HI_MPI_ISP_MemInit", "Init Ext memory failed with 0xa01c8041!\n", 2},
        {"HI_MPI_ISP_SetPubAttr", "SetPubAttr failed with 0xa01c8041!\n", 2},
        {"HI_MPI_ISP_Init", "ISP Init failed with 0xa01c8041!\n", 2},
        {"HI_MPI_AWB_Register", "SAMPLE_COMM_ISP_Awblib_Callback failed", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        // Without a reset, the counters and the fault of one row would carry over into the next.
        PlatformTestResetAll();
        PlatformTestInjectFault(c.op, 1, HI_ERR_ISP_MEM_NOT_INIT);
        const ViInfo info = PipelineInfo();
        StdoutCapture out;
        // StartIsp reports any of these failures as a plain -1; the platform's own code appears
        // only in the printed text, which the first three rows check.
        EXPECT_EQ(SAMPLE_COMM_VI_StartIsp(&info), -1);
        const std::string text = out.Text();
        EXPECT_THAT(text, ContainsRegex(std::string(R"(\[SAMPLE_COMM_VI_StartIsp\]-[0-9]+: )") + c.text));
        EXPECT_FALSE(SAMPLE_COMM_ISP_Running(0));
        EXPECT_EQ(PlatformTestCounters().sensorsRegistered, 1);
        EXPECT_EQ(PlatformTestCounters().aeAwbLibs, c.libsLeft);
        EXPECT_EQ(FindOp(PlatformTestCallLog(), "imx307_unregister_callback"), -1);
        // The caller can still undo them one by one.
        StdoutCapture quiet;
        // In the AWB row there is no AWB library to remove, so the results of these two calls are
        // not checked and the counters below decide.
        SAMPLE_COMM_ISP_Awblib_UnCallback(0);
        SAMPLE_COMM_ISP_Aelib_UnCallback(0);
        EXPECT_EQ(SAMPLE_COMM_ISP_Sensor_UnRegiter_callback(0), 0);
        // The pipe does not count as running, and the stop helper makes no platform call for a
        // pipe that never ran, so the exit is called directly.
        HI_MPI_ISP_Exit(0);
        quiet.Text();
        const PlatformCounters n = PlatformTestCounters();
        EXPECT_EQ(n.sensorsRegistered + n.aeAwbLibs + n.ispPipes, 0) << PlatformTestCountersText();
    }
}

TEST_F(SampleIsp, FailedLibraryRegistrationPrintsTheRedCheckLine)
{
    struct Case {
        const char *op;
        // Wraps each helper with pipe 0, so one loop can drive all four.
        std::function<int32_t()> call;
        const char *text;
        const char *helper;
    };
    const Case cases[] = {
        {"HI_MPI_AE_Register", [] { return SAMPLE_COMM_ISP_Aelib_Callback(0); }, "aelib register call back",
         "SAMPLE_COMM_ISP_Aelib_Callback"},
        {"HI_MPI_AE_UnRegister", [] { return SAMPLE_COMM_ISP_Aelib_UnCallback(0); }, "aelib unregister call back",
         "SAMPLE_COMM_ISP_Aelib_UnCallback"},
        {"HI_MPI_AWB_Register", [] { return SAMPLE_COMM_ISP_Awblib_Callback(0); }, "awblib register call back",
         "SAMPLE_COMM_ISP_Awblib_Callback"},
        {"HI_MPI_AWB_UnRegister", [] { return SAMPLE_COMM_ISP_Awblib_UnCallback(0); },
         "awblib unregister call back", "SAMPLE_COMM_ISP_Awblib_UnCallback"},
    };
    for (const Case &c : cases) {
        PlatformTestResetAll();
        // The code does not fit a positive int32_t; the cast gives the same negative value that
        // the helper returns. Unlike StartIsp, these helpers hand the platform's code back
        // unchanged.
        PlatformTestInjectFault(c.op, 1, static_cast<int32_t>(0xA01C8003u));
        StdoutCapture out;
        EXPECT_EQ(c.call(), static_cast<int32_t>(0xA01C8003u)) << c.op;
        // \033 is the raw escape byte, and the bracket after it is escaped for the regex. 31
        // switches the terminal to red and 39 back to its default colour. The line number is
        // matched as digits, so edits to the helper don't break the test.
        EXPECT_THAT(out.Text(), ContainsRegex(std::string("\033\\[0;31m") + c.text + " failed at " + c.helper +
                                              ": LINE: [0-9]+ with 0xa01c8003!\033\\[0;39m"))
            << c.op;
    }
}

TEST_F(SampleIsp, SharpnessAlreadySetMakesNoWrite)
{
    const ViInfo info = PipelineInfo();
    ASSERT_EQ(SAMPLE_COMM_VI_StartIsp(&info), 0);
    ISP_SHARPEN_ATTR_S a{};
    ASSERT_EQ(HI_MPI_ISP_GetIspSharpenAttr(0, &a), 0);
    // Read from the platform instead of assumed, so the test holds whichever way sharpening is set
    // at start.
    const uint32_t current = static_cast<uint32_t>(a.bEnable);

    PlatformTestClearCallLog();
    EXPECT_EQ(SAMPLE_COMM_ISP_SetSharpness(current), 0);
    EXPECT_EQ(FindOp(PlatformTestCallLog(), "HI_MPI_ISP_SetIspSharpenAttr"), -1);

    // The opposite value must cause a write: with current at 1, 0 is requested, and the read below
    // has to return 0.
    EXPECT_EQ(SAMPLE_COMM_ISP_SetSharpness(current ? 0 : 1), 0);
    EXPECT_GE(FindOp(PlatformTestCallLog(), "HI_MPI_ISP_SetIspSharpenAttr"), 0);
    ASSERT_EQ(HI_MPI_ISP_GetIspSharpenAttr(0, &a), 0);
    EXPECT_EQ(static_cast<uint32_t>(a.bEnable), current ? 0u : 1u);
    EXPECT_EQ(SAMPLE_COMM_VI_StopIsp(&info), 0);

    // Without an ISP the read fails and its code comes back.
    EXPECT_EQ(SAMPLE_COMM_ISP_SetSharpness(1), HI_ERR_ISP_MEM_NOT_INIT);
}

TEST_F(SampleIsp, SecondRunOnARunningPipeIsRefused)
{
    const ViInfo info = PipelineInfo();
    ASSERT_EQ(SAMPLE_COMM_VI_StartIsp(&info), 0);
    StdoutCapture out;
    // The refused call must not disturb the loop already running: a single StopIsp afterwards
    // still brings the counter to 0.
    EXPECT_NE(SAMPLE_COMM_ISP_Run(0), 0);
    out.Text();
    EXPECT_EQ(SAMPLE_COMM_VI_StopIsp(&info), 0);
    EXPECT_EQ(PlatformTestCounters().ispRunning, 0);
}

TEST_F(SampleIsp, EmptySensorSlotsAreReportedAndRegistrationStillCounts)
{
    // The driver object is the platform's; its slots are put back whatever happens here.
    struct Restore {
        // Saved on construction, so this object has to stand above the lines that clear the slots.
        // As a local it is destroyed before TearDown runs, which then finds the real driver
        // functions again.
        ISP_SNS_OBJ_S saved = stSnsImx307_2l_Obj;
        ~Restore() { stSnsImx307_2l_Obj = saved; }
    } restore;
    stSnsImx307_2l_Obj.pfnRegisterCallback = nullptr;
    stSnsImx307_2l_Obj.pfnUnRegisterCallback = nullptr;
    stSnsImx307_2l_Obj.pfnSetBusInfo = nullptr;

    StdoutCapture out;
    // A missing register or unregister slot is only printed and the call still returns 0, whereas
    // a missing bus slot makes BindSns fail with -1.
    EXPECT_EQ(SAMPLE_COMM_ISP_Sensor_Regiter_callback(0, 0), 0);
    EXPECT_EQ(SAMPLE_COMM_ISP_BindSns(0, 0, 6, 0), -1);
    EXPECT_EQ(SAMPLE_COMM_ISP_Sensor_UnRegiter_callback(0), 0);
    const std::string text = out.Text();
    EXPECT_THAT(text, ContainsRegex(
                          R"(\[SAMPLE_COMM_ISP_Sensor_Regiter_callback\]-[0-9]+: sensor_register_callback failed with HI_NULL!)"));
    EXPECT_THAT(text, ContainsRegex(R"(\[SAMPLE_COMM_ISP_BindSns\]-[0-9]+: not support set sensor bus info!)"));
    EXPECT_THAT(text, ContainsRegex(
                          R"(\[SAMPLE_COMM_ISP_Sensor_UnRegiter_callback\]-[0-9]+: sensor_unregister_callback failed with HI_NULL!)"));
    EXPECT_TRUE(PlatformTestCallLog().empty()) << "no driver was touched";
}

TEST_F(SampleIsp, UnderWdrOnlyTheFirstPipeGetsAnIspAndOnlyItIsStopped)
{
    struct Case {
        int32_t wdrMode;
        // Pipes expected to get an ISP, out of the two that every row configures.
        std::vector<VI_PIPE> ispPipes;
    };
    const Case cases[] = {
        {WDR_MODE_NONE, {0, 1}},
        {WDR_MODE_2To1_LINE, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("wdr " + std::to_string(c.wdrMode));
        PlatformTestResetAll();
        ViInfo info = PipelineInfo();
        info.pipes[1] = 1;
        info.wdrMode = c.wdrMode;
        StdoutCapture out;
        ASSERT_EQ(SAMPLE_COMM_VI_StartIsp(&info), 0) << out.Text();
        auto log = PlatformTestCallLog();
        EXPECT_EQ(CountLines(log, "HI_MPI_ISP_Init"), static_cast<int>(c.ispPipes.size()));
        EXPECT_EQ(CountLines(log, "imx307_register_callback"), static_cast<int>(c.ispPipes.size()));
        for (VI_PIPE pipe : {0, 1}) {
            // In the WDR row the list is {0}, so want is true for pipe 0 and false for pipe 1,
            // which must be neither running nor initialised.
            const bool want = std::find(c.ispPipes.begin(), c.ispPipes.end(), pipe) != c.ispPipes.end();
            EXPECT_EQ(SAMPLE_COMM_ISP_Running(pipe), want) << "pipe " << pipe;
            EXPECT_EQ(FindLine(log, "HI_MPI_ISP_Init pipe=" + std::to_string(pipe)) >= 0, want) << "pipe " << pipe;
        }
        EXPECT_THAT(log[FindOp(log, "HI_MPI_ISP_SetPubAttr")], HasSubstr("wdr=" + std::to_string(c.wdrMode)));
        // Waits for 2 loops without WDR and 1 with it, so that the stop below meets loops that
        // have really been entered.
        ASSERT_TRUE(WaitIspRunning(static_cast<int>(c.ispPipes.size())));

        PlatformTestClearCallLog();
        EXPECT_EQ(SAMPLE_COMM_VI_StopIsp(&info), 0);
        log = PlatformTestCallLog();
        EXPECT_EQ(CountLines(log, "HI_MPI_ISP_Exit"), static_cast<int>(c.ispPipes.size()));
        // Pipe 1 may be exited only in the row that gave it an ISP.
        EXPECT_EQ(FindLine(log, "HI_MPI_ISP_Exit pipe=1") >= 0, c.ispPipes.size() == 2);
        EXPECT_FALSE(SAMPLE_COMM_ISP_Running(0));
        EXPECT_FALSE(SAMPLE_COMM_ISP_Running(1));
        const PlatformCounters n = PlatformTestCounters();
        EXPECT_EQ(n.ispRunning + n.ispPipes + n.sensorsRegistered + n.aeAwbLibs, 0) << PlatformTestCountersText();
    }
}
