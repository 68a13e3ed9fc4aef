// The stage table: its rows and their order, the runner's start/stop order
// and roll-back, and the wiring of the command line to the stages.
#include "pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argv.h"
#include "platform_testctl.h"
#include "rtsputils.h"

namespace {

// The whole list is compared, so adding, renaming or moving a row fails here. The names also serve
// as keys: the wiring tests below select ranges of rows by them.
TEST(PipelineStages, RowsInStartOrder)
{
    const std::vector<std::string> want = {"stop signals", "control", "stream table", "system and pools",
                                           "input and ISP", "processing", "motion", "encoder channels",
                                           "rings", "handlers", "pump", "scene", "audio", "senders",
                                           "listener", "night mode", "osd", "motion sender"};
    std::vector<std::string> got;
    for (const PipelineStage &s : PipelineStages()) got.push_back(s.name);
    EXPECT_EQ(got, want);
}

// A table of recording rows; row "c" may be told to fail.
std::vector<std::string> gCalls;
// Set anew for each case before the rows start, because RecStart reads it at call time.
bool gFailC = false;

// The letter is a template argument, so each row gets its own plain function without captured
// state. A failing start is recorded too, which shows that the runner did try row c.
template <char N>
bool RecStart(Pipeline &)
{
    if (N == 'c' && gFailC) {
        gCalls.push_back("start c (fails)");
        return false;
    }
    gCalls.push_back(std::string("start ") + N);
    return true;
}
template <char N>
void RecStop(Pipeline &)
{
    gCalls.push_back(std::string("stop ") + N);
}

// The names match the letters in the recorded calls, so a range such as "b" to "c" can be read
// directly in the expected lists.
constexpr PipelineStage kRec[] = {{"a", RecStart<'a'>, RecStop<'a'>},
                                  {"b", RecStart<'b'>, RecStop<'b'>},
                                  {"c", RecStart<'c'>, RecStop<'c'>},
                                  {"d", RecStart<'d'>, RecStop<'d'>}};

// Both ranges include their end rows. The stop range may be wider than the start range: starting b
// to c and stopping a to d must record only "stop c" and "stop b". For a failing start, calls
// holds the roll-back, and the later stop adds nothing.
struct RunnerCase {
    const char *name;
    bool failC;
    const char *first, *last;       // rows started
    const char *stopFirst, *stopLast;  // rows stopped afterwards
    bool ok;
    std::vector<std::string> calls;
};

const RunnerCase kRunnerCases[] = {
    {"all rows start in order and stop in reverse", false, "a", "d", "a", "d", true,
     {"start a", "start b", "start c", "start d", "stop d", "stop c", "stop b", "stop a"}},
    {"a failing row stops the rows before it, in reverse", true, "a", "d", "a", "d", false,
     {"start a", "start b", "start c (fails)", "stop b", "stop a"}},
    {"a range stops only its own started rows", false, "b", "c", "a", "d", true,
     {"start b", "start c", "stop c", "stop b"}},
    {"a partial stop leaves the other rows running", false, "a", "d", "c", "d", true,
     {"start a", "start b", "start c", "start d", "stop d", "stop c"}},
};

TEST(PipelineRunner, OrderAndRollBack)
{
    for (const RunnerCase &c : kRunnerCases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gFailC = c.failC;
        // A new Pipeline for each case keeps started rows from carrying over. The partial-stop
        // case ends with a and b still started.
        Pipeline p;
        EXPECT_EQ(StartPipelineRows(p, kRec, c.first, c.last), c.ok);
        StopPipelineRows(p, kRec, c.stopFirst, c.stopLast);
        EXPECT_EQ(gCalls, c.calls);
        // A second stop finds nothing started in that range.
        size_t n = gCalls.size();
        StopPipelineRows(p, kRec, c.stopFirst, c.stopLast);
        // This holds for the partial stop as well: a and b are still started, but they lie outside
        // c to d.
        EXPECT_EQ(gCalls.size(), n);
    }
}

// ------------------------------------------------------- option wiring

int gMdInits = 0;
// Counts its calls and ignores both arguments, so the test can tell whether the encoder row used
// the hook.
int32_t CountMdInit(uint32_t, uint32_t)
{
    gMdInits++;
    return 0;
}

// The args leave out the program name, which the test puts in front. An option that is not given
// is expected as -1 in streams and port.
struct WiringCase {
    std::vector<std::string> args;
    bool motionDetection, noiseReduction;
    int32_t streams, port;
};

// Only the value 1 switches a feature on: both 0 and 2 leave it off. The mixed rows show that
// neither option affects the other.
const WiringCase kWiringCases[] = {
    {{}, false, false, -1, -1},
    {{"-md", "1"}, true, false, -1, -1},
    {{"-nr", "1"}, false, true, -1, -1},
    {{"-md", "1", "-nr", "0"}, true, false, -1, -1},
    {{"-md", "0", "-nr", "1"}, false, true, -1, -1},
    {{"-md", "2"}, false, false, -1, -1},
    {{"-streams", "2", "-port", "8554", "-md", "1", "-nr", "1"}, true, true, 2, 8554},
};

class OptionWiring : public ::testing::Test {
protected:
    // Runs even when an ASSERT has left the test early, so the global pipeline does not leak into
    // the next test. The rows are stopped before the rings, caches and platform state that they
    // work with are reset. After a normal run the stop finds nothing left to do.
    void TearDown() override
    {
        SetVpssMotionHooks(VpssMotionHooks{});
        StopPipelineRows(gPipeline, PipelineStages(), "system and pools", "pump");
        FrameRingReset();
        ParamSetCacheReset();
        PlatformTestResetAll();
    }
};

TEST_F(OptionWiring, MdAndNrReachTheirStages)
{
    for (const WiringCase &c : kWiringCases) {
        std::vector<std::string> words = {"orvenna"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        Argv argv(words);
        std::string trace;
        for (const std::string &a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);

        Options o = ParseOptions(argv.argc(), argv.argv());
        EXPECT_EQ(o.streams, c.streams);
        EXPECT_EQ(o.port, c.port);
        Pipeline &p = gPipeline;
        // The pipeline is global, so both flags must be written on each pass, also when they are
        // off. Otherwise a case without options would inherit the flags of the one before it.
        ConfigurePipeline(p, o);
        EXPECT_EQ(p.motionDetection, c.motionDetection);
        EXPECT_EQ(p.noiseReduction, c.noiseReduction);

        // The motion-detection set-up runs in the encoder row only with -md 1.
        VpssMotionHooks hooks;
        hooks.init = CountMdInit;
        SetVpssMotionHooks(hooks);
        gMdInits = 0;
        std::vector<StreamEntry> e = {{96, 6, 0, 0, 0, 0, 0}, {1002, 6, 0, 0, 0, 0, 0}, {96, 2, 0, 0, 0, 0, 0}};
        p.entries = e.data();
        p.count = 3;
        testing::internal::CaptureStdout();
        // Without the motion row, whose hooks would replace the counting one.
        ASSERT_TRUE(StartPipelineRows(p, PipelineStages(), "system and pools", "processing"));
        ASSERT_TRUE(StartPipelineRows(p, PipelineStages(), "encoder channels", "encoder channels"));
        EXPECT_EQ(gMdInits, c.motionDetection ? 1 : 0);
        StopPipelineRows(p, PipelineStages(), "system and pools", "pump");
        testing::internal::GetCapturedStdout();
        // After the stop, the platform counters must be back at zero in each case, with motion
        // detection on or off.
        EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
        // The entries belong to a vector that dies at the end of this pass, while the pipeline
        // lives on.
        p.entries = nullptr;
        p.count = 0;
    }
}

// The stream rows on the platform: started as StartStreams does and stopped
// by the table in reverse, nothing stays behind; a second stop is harmless.
TEST_F(OptionWiring, StreamRowsLeaveNothingBehind)
{
    std::vector<StreamEntry> e = {{96, 6, 0, 0, 0, 0, 0}, {1002, 6, 0, 0, 0, 0, 0}, {96, 2, 0, 0, 0, 0, 0}};
    testing::internal::CaptureStdout();
    // Three entries give 2, which matches the two rows with payload 96 and not the table length.
    ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2);
    EXPECT_TRUE(gPipeline.handlers[1].joinable());
    EXPECT_TRUE(gPipeline.handlers[0].joinable());
    SAMPLE_VENC_Teardown();
    SAMPLE_VENC_Teardown();
    testing::internal::GetCapturedStdout();
    // No thread may still be joinable, since destroying or reassigning a joinable std::thread ends
    // the process.
    for (const std::thread &t : gPipeline.handlers) EXPECT_FALSE(t.joinable());
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
}

}  // namespace
