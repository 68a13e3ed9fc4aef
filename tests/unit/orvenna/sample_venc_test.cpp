// Stream planning: processing channels, sizes and pools from the stream table.
#include "sample_venc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The inputs a row chooses for one stream. The test sets the other five fields of the StreamEntry
// to 0, so what it finds in them afterwards was put there by the planner.
struct Entry {
    int32_t payload, picSize;
};

// One row: a stream table and the plan expected from it. vpssIndex and codes run parallel to
// table, with one element per stream, while sizes has one element per distinct processing size.
struct PlanCase {
    const char *name;
    std::vector<Entry> table;
    int32_t vpssCount, firstVpssChn;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    // For each stream, the position in sizes it is fed from. In the default table streams 0 and 1
    // share 1280x720 and get 0, and stream 2 gets 1 for 640x480.
    std::vector<int32_t> vpssIndex;
    std::vector<int32_t> codes;  // picSize after clamping / snapping
    // One flag for each of the three processing channels. In these rows the flag of channel 0 is 1
    // exactly when firstVpssChn is 0, and the other two stay 0.
    std::vector<int32_t> compress;
    // Block bytes for the first two sizes. An uncompressed block is width * height * 3 / 2, so
    // 1280x720 gives 1382400 and 640x480 gives 460800. With a single size the second pool is 0,
    // and a third size gets no pool of its own.
    uint64_t pool0, pool1;
    int32_t smallestIndex;
    // Table positions of the video streams in order, leaving out the snapshot stream. The default
    // table has its snapshot at position 1, hence {0, 2}.
    std::vector<int32_t> video;
    // Last and with a default, so that a row can leave it out. The row with the 4K sensor is the
    // one that sets it.
    int32_t sensorCode = 7;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name as the
// parameter value instead of a dump of the object's bytes.
void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.name; }

// The size that belongs to code 7, for the test that calls the planner without looking the sensor
// up first.
const SIZE_S kSensor = {1920, 1080};

// In "four sizes", 1280x720 has 921600 pixels: 1152000 fewer than 1920x1080 but 820224 more than
// 352x288, so it snaps to the smallest. Width alone would decide the other way, with a distance of
// 640 against 928, so the row also pins the measure used for "nearer".
const PlanCase kCases[] = {
    {"default table", {{96, 6}, {1002, 6}, {96, 2}}, 2, 1, {{1280, 720}, {640, 480}}, {0, 0, 1}, {6, 6, 2},
     {0, 0, 0}, 1382400, 460800, 1, {0, 2}},
    // Both sizes above or at the sensor are one size after clamping.
    {"4K and 1080P", {{96, 16}, {96, 7}}, 1, 0, {{1920, 1080}}, {0, 0}, {7, 7}, {1, 0, 0}, 2032056, 0, 0, {0, 1}},
    {"1080P and 720P", {{96, 7}, {96, 6}}, 2, 0, {{1920, 1080}, {1280, 720}}, {0, 1}, {7, 6}, {1, 0, 0}, 2032056,
     1382400, 1, {0, 1}},
    // The middle sizes snap to the nearer of the largest and the smallest.
    {"four sizes", {{96, 7}, {96, 6}, {96, 2}, {26, 0}}, 2, 0, {{1920, 1080}, {352, 288}}, {0, 1, 1, 1},
     {7, 0, 0, 0}, {1, 0, 0}, 2032056, 152064, 1, {0, 1, 2}},
    {"four sizes on a 4K sensor", {{96, 16}, {96, 11}, {96, 7}, {96, 6}}, 2, 0, {{3840, 2160}, {1280, 720}},
     {0, 0, 1, 1}, {16, 16, 6, 6}, {1, 0, 0}, 8128104, 1382400, 1, {0, 1, 2, 3}, 16},
    // Three sizes below the sensor still fit channels 0..2.
    {"three sizes below the sensor", {{96, 6}, {96, 2}, {1002, 0}}, 3, 0, {{1280, 720}, {640, 480}, {352, 288}},
     {0, 1, 2}, {6, 2, 0}, {1, 0, 0}, 908936, 460800, 2, {0, 1}},
    {"no snapshot stream", {{96, 6}, {96, 6}}, 1, 1, {{1280, 720}}, {0, 0}, {6, 6}, {0, 0, 0}, 1382400, 0, 0,
     {0, 1}},
    {"H.265 and JPEG", {{265, 2}, {26, 2}}, 1, 1, {{640, 480}}, {0, 0}, {2, 2}, {0, 0, 0}, 460800, 0, 0, {0}},
};

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

// The planner reports in two places: the plan it fills and the entries it rewrites in place. Both
// are compared with the row, and the entries are also checked against the size lookup.
TEST_P(PlanTest, Plans)
{
    const PlanCase &c = GetParam();
    std::vector<StreamEntry> entries;
    for (const Entry &e : c.table) entries.push_back({e.payload, e.picSize, 0, 0, 0, 0, 0});
    StreamPlan plan;
    SIZE_S sensor;
    // The sensor size comes from the same lookup the planner's codes use, so the size and the code
    // passed below agree.
    ASSERT_EQ(SAMPLE_COMM_SYS_GetPicSize(c.sensorCode, &sensor), 0);
    ASSERT_EQ(PlanStreams(entries.data(), static_cast<int32_t>(entries.size()), sensor, c.sensorCode, &plan), 0);
    EXPECT_EQ(plan.vpssCount, c.vpssCount);
    EXPECT_EQ(plan.firstVpssChn, c.firstVpssChn);
    EXPECT_LE(plan.firstVpssChn + plan.vpssCount, 3) << "there is no processing channel 3";
    for (size_t i = 0; i < c.sizes.size(); i++) {
        EXPECT_EQ(plan.sizes[i].u32Width, c.sizes[i].first) << i;
        EXPECT_EQ(plan.sizes[i].u32Height, c.sizes[i].second) << i;
    }
    for (size_t i = 0; i < entries.size(); i++) {
        // The index is relative to sizes and not a channel number; the channel follows by adding
        // firstVpssChn. For stream 2 of the default table that is 1 + 1 = 2.
        EXPECT_EQ(entries[i].vpssIndex, c.vpssIndex[i]) << i;
        EXPECT_EQ(entries[i].picSize, c.codes[i]) << i;
        EXPECT_EQ(entries[i].vencChn, static_cast<int32_t>(i));
        SIZE_S s;
        // The entry's width and height must match its code after clamping or snapping, not the
        // code the table asked for. A planner that changed one without the other fails here.
        ASSERT_EQ(SAMPLE_COMM_SYS_GetPicSize(entries[i].picSize, &s), 0);
        EXPECT_EQ(static_cast<uint32_t>(entries[i].width), s.u32Width) << i;
        EXPECT_EQ(static_cast<uint32_t>(entries[i].height), s.u32Height) << i;
    }
    for (int k = 0; k < 3; k++) EXPECT_EQ(plan.compress[k], c.compress[k]) << k;
    // The pool count stays 2 even when one size is in use; the second pool then has block size 0
    // but still a block count of 3.
    EXPECT_EQ(plan.pools.poolCount, 2u);
    EXPECT_EQ(plan.pools.blockSize[0], c.pool0);
    EXPECT_EQ(plan.pools.blockSize[1], c.pool1);
    EXPECT_EQ(plan.pools.blockCount[0], 3u);
    EXPECT_EQ(plan.pools.blockCount[1], 3u);
    EXPECT_EQ(plan.smallestIndex, c.smallestIndex);
    // An ASSERT, because the loop below takes its bound from the row and must not read positions
    // the plan did not fill.
    ASSERT_EQ(plan.videoCount, static_cast<int32_t>(c.video.size()));
    for (size_t i = 0; i < c.video.size(); i++) EXPECT_EQ(plan.videoPositions[i], c.video[i]);
}

// GoogleTest accepts letters, digits and underscores in test names, so "H.265 and JPEG" becomes
// "H_265_and_JPEG". Names must stay distinct after this replacement. The cast is needed because
// isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Table, PlanTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// A picture code without a known size must end the planning with -1 and a message on stdout. Code
// 40 stands in the first entry, so no valid stream comes before it.
TEST(PlanStreamsTest, UnknownCodeRefused)
{
    StreamEntry e[1] = {{96, 40, 0, 0, 0, 0, 0}};
    StreamPlan plan;
    testing::internal::CaptureStdout();
    EXPECT_EQ(PlanStreams(e, 1, kSensor, 7, &plan), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SAMPLE_COMM_SYS_GetPicSize failed!"), std::string::npos);
}

TEST(PicBufferSizeTest, BlockSizes)
{
    // Worked rows: 1281 wide with align 16 becomes 1296, and 1296 * 720 * 3 / 2 = 1399680. Align 0
    // behaves as 8, and an odd height is made even: 104 * 102 * 2 = 21216. Align 2000 is cut to
    // 1024: 1024 * 64 = 65536. The rows with compress 1 come out smaller than width * height * 3 /
    // 2.
    struct Case {
        uint32_t w, h;
        int32_t fmt, compress;
        uint32_t align;
        uint64_t size;
    } cases[] = {
        {1280, 720, 26, 0, 8, 1382400},   {640, 480, 26, 0, 8, 460800},     {1920, 1080, 26, 1, 8, 2032056},
        {2592, 1944, 26, 1, 8, 4968208},  {1281, 720, 26, 0, 16, 1399680}, {100, 101, 25, 0, 0, 21216},
        {64, 64, 40, 0, 2000, 65536},     {64, 64, 33, 0, 8, 8192},        {64, 64, 20, 0, 8, 12288},
    };
    for (const Case &c : cases) {
        PicBufferSize b;
        GetPicBufferSize(c.w, c.h, c.fmt, c.compress, c.align, &b);
        EXPECT_EQ(b.size, c.size) << c.w << "x" << c.h << " fmt " << c.fmt << " cmp " << c.compress;
    }
}

TEST(FullLinesTest, BySensorType)
{
    // The last two rows both expect 0 but for different reasons: type 21 is known and refused for
    // its resolution, type 2 is not supported at all. The two messages checked below tell them
    // apart.
    struct Case {
        int32_t type, lines;
    } cases[] = {{0, 1125}, {6, 1125}, {16, 1125}, {8, 1875}, {11, 1375}, {12, 1600}, {17, 1350}, {19, 1108},
                 {21, 0},   {2, 0}};
    testing::internal::CaptureStdout();
    for (const Case &c : cases) EXPECT_EQ(GetFullLinesStdFromSensorType(c.type), c.lines) << c.type;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: sensor type 21 resolution out of limits, not support ring!\n"), std::string::npos);
    EXPECT_NE(out.find("Error: Not support this sensor now! ==> 2\n"), std::string::npos);
}

}  // namespace

// ------------------------------------------------ on the emulated platform

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "logger.h"
#include "platform_testctl.h"
#include "rtsputils.h"
#include "sample_comm_venc.h"
#include "stderr_capture.h"

namespace {

class StartStreamsTest : public ::testing::Test {
protected:
    // Handlers stop first because they grab from the channels the teardown removes. The platform
    // reset comes last, so that it also drops faults a test left behind. Some tests have already
    // stopped and torn down by then, so both calls must bear being repeated.
    void TearDown() override
    {
        StopVpssHandlers(3);
        SAMPLE_VENC_Teardown();
        FrameRingReset();
        ParamSetCacheReset();
        PlatformTestResetAll();
    }
    // The table outlives the pipeline, as the program's own does.
    std::vector<StreamEntry> e = {{96, 6, 0, 0, 0, 0, 0}, {1002, 6, 0, 0, 0, 0, 0}, {96, 2, 0, 0, 0, 0, 0}};
    // Waits (bounded) for a frame in ring k; its key flag, or -1.
    static int WaitFrame(int32_t k)
    {
        TaskInfo t;
        t.Payload = 96;
        t.index = k;
        t.ring = k;
        // At most 100 waits of 100 ms, about 10 seconds. The result of the wait is ignored: the
        // pop decides whether a frame is there, so an early wake-up just costs one more round.
        for (int i = 0; i < 100; i++) {
            FrameRingWait(&t, std::chrono::milliseconds(100));
            FrameSlot slot;
            if (FrameRingPop(&t, &slot) > 0) return slot.keyFrame;
        }
        return -1;
    }
};

// Walks the whole life of the pipeline: start, frames on both rings, snapshots alone and in
// parallel, a refused snapshot, then stop and teardown with nothing left allocated.
TEST_F(StartStreamsTest, DefaultTableStreamsSnapsAndTearsDown)
{
    testing::internal::CaptureStdout();
    // The return value alone does not prove that streams run, since a failed bind also gives 2 in
    // the next test. The state checks below make the difference.
    ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2) << testing::internal::GetCapturedStdout();
    EXPECT_EQ(GetSnapChan(), 1);
    // Matches the plan for this table, where firstVpssChn 1 plus smallestIndex 1 gives channel 2.
    EXPECT_EQ(MdVpssChn, 2);
    EXPECT_EQ(e[0].state, 3);
    EXPECT_EQ(e[1].state, 1);
    EXPECT_EQ(e[2].state, 3);
    EXPECT_GE(WaitFrame(0), 0);
    // Ring 1 serves the second video stream although that stream sits at table position 2, because
    // the snapshot stream between them takes no ring.
    EXPECT_GE(WaitFrame(1), 0);
    EXPECT_GT(ParamSetCacheGet(0).spsLen, 0);
    EXPECT_GT(ParamSetCacheGet(1).ppsLen, 0);

    uint8_t *jpeg = nullptr;
    int32_t n = SAMPLE_COMM_VENC_SnapProcess(GetSnapChan(), 1, nullptr, &jpeg);
    ASSERT_GT(n, 100);
    ASSERT_NE(jpeg, nullptr);
    // FF D8 is the marker every JPEG file starts with. The buffer belongs to the caller, who
    // releases it with free.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    free(jpeg);
    // Two snapshots on one channel at once both get their picture.
    int32_t sizes[2] = {0, 0};
    {
        std::vector<std::thread> ts;
        for (int i = 0; i < 2; i++) {
            // Each thread writes its own element of sizes, and the main thread reads them after
            // the joins, so no lock is needed.
            ts.emplace_back([&sizes, i] {
                uint8_t *p = nullptr;
                sizes[i] = SAMPLE_COMM_VENC_SnapProcess(GetSnapChan(), 1, nullptr, &p);
                free(p);
            });
        }
        for (auto &t : ts) t.join();
    }
    EXPECT_GT(sizes[0], 100);
    EXPECT_GT(sizes[1], 100);
    // A video channel is no snapshot channel: its frames belong to the pump.
    EXPECT_EQ(SAMPLE_COMM_VENC_SnapProcess(0, 1, nullptr, &jpeg), -1);
    // Asks for another frame after the refused snapshot, to show that the refusal did not disturb
    // stream 0.
    EXPECT_GE(WaitFrame(0), 0);

    StopVpssHandlers(2);
    SAMPLE_VENC_Teardown();
    testing::internal::GetCapturedStdout();
    // Counted before the fixture's TearDown, whose platform reset would otherwise hide a resource
    // the teardown forgot.
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
}

TEST_F(StartStreamsTest, LateFailureStartsNoHandlersAndTheStopJoinsNone)
{
    // The first bind is the video input's to the processing group.
    PlatformTestInjectFault("HI_MPI_SYS_Bind", 1, static_cast<int32_t>(0xA0028006u));
    // Lets the handlers' stop message through, should there be one; the check that it is absent
    // would mean little with debug lines filtered out.
    LogSetLevel(LOG_LEVEL_DEBUG);
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartStreams(e.data(), 3, false, false), 2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("VI Bind VPSS err for 0xa0028006!"), std::string::npos) << out;
    for (const StreamEntry &s : e) EXPECT_EQ(s.state, 0);
    StderrCapture cap;
    StopVpssHandlers(2);
    EXPECT_EQ(cap.Text().find("Stop VPSS handler"), std::string::npos) << "no thread was started";
    testing::internal::CaptureStdout();
    SAMPLE_VENC_Teardown();
    testing::internal::GetCapturedStdout();
    // A start that broke off halfway has already made some objects, and the ordinary teardown must
    // release those too.
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
}

TEST_F(StartStreamsTest, HandlerGrabFailuresArePacedLoggedAndOutlived)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2);
    ASSERT_GE(WaitFrame(0), 0);
    LogSetLevel(LOG_LEVEL_DEBUG);
    uint64_t before;
    std::string err;
    {
        StderrCapture cap;
        // The next 400 grabs fail at once. Unpaced, both handlers use them up
        // in a few milliseconds; paced, each makes a try per 50 ms.
        for (unsigned n = 1; n <= 400; n++) {
            PlatformTestInjectFault("HI_MPI_VPSS_GetChnFrame", n, static_cast<int32_t>(0xA007800Eu));
        }
        // Two handlers at one try per 50 ms make about 20 failures in this time. The limit of 100
        // leaves room for a slow machine and is still far below the 400 an unpaced loop would use
        // up.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PlatformTestClearFaults();
        before = VpssHandlerFrames();
        err = cap.Text();
    }
    size_t fails = 0;
    // Stepping at by one after each hit lets find go on to the next message instead of returning
    // the same one again.
    for (size_t at = 0; (at = err.find("HI_MPI_VPSS_GetChnFrame for VPSS chan ", at)) != std::string::npos; at++) {
        fails++;
    }
    EXPECT_GT(fails, 0u) << err;
    EXPECT_LT(fails, 100u) << "a handler spins on a failing grab";
    EXPECT_NE(err.find("HI_MPI_VPSS_GetChnFrame for VPSS chan 1 failed with error: 0XA007800E!"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("ReleaseChnFrame"), std::string::npos) << "nothing grabbed, nothing released\n" << err;
    // The handlers go on once grabs work again.
    for (int i = 0; i < 100 && VpssHandlerFrames() <= before + 2; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(VpssHandlerFrames(), before + 2);
    testing::internal::GetCapturedStdout();
}

// The pump's calls into the control core, with the pass each came on.
struct PumpCall {
    char what;  // 'l' thresholds loaded, 'i' ISO read, 'e' exposure read, 'n' night check, 'b' bad ISO
    uint64_t pass;
};
// The hooks run while the test thread is waiting and counting, so each access to the list goes
// through this lock.
std::mutex PumpCallsLock;
std::vector<PumpCall> PumpCalls;
void RecordPumpCall(char what)
{
    std::lock_guard<std::mutex> lock(PumpCallsLock);
    // The pass number is read inside the hook, which ties the call to the pass that made it; read
    // later by the test, it would have moved on.
    PumpCalls.push_back({what, SAMPLE_COMM_VENC_PumpPasses()});
}
size_t CountPumpCalls(char what)
{
    std::lock_guard<std::mutex> lock(PumpCallsLock);
    size_t n = 0;
    for (const PumpCall &c : PumpCalls) n += c.what == what ? 1 : 0;
    return n;
}

// Replaces the control core with recording hooks, lets the pump run to its first night check, and
// then replays the recorded calls against the expected pass numbers.
TEST_F(StartStreamsTest, PumpRunsTheWatchdogEvery15thAndTheNightCheckEvery350thPass)
{
    {
        std::lock_guard<std::mutex> lock(PumpCallsLock);
        PumpCalls.clear();
    }
    VencPumpHooks hooks;
    hooks.loadNightModeThresholds = [] { RecordPumpCall('l'); };
    hooks.getExposureInfo = [](int32_t which) -> uint32_t {
        // Static so that the count survives between calls without a capture. Even reads give 100
        // and odd ones 800, which makes every check after the first a flip.
        static uint32_t isoReads = 0;
        RecordPumpCall(which == 0 ? 'i' : 'e');
        // An ISO that flips between two levels at every check.
        return which == 0 ? (isoReads++ % 2 ? 800u : 100u) : 5000u;
    };
    hooks.updateNightModeByExposure = [](uint32_t) { RecordPumpCall('n'); };
    hooks.onBadIso = [] { RecordPumpCall('b'); };
    // Set before the start, because the thresholds are loaded before the first pass and that call
    // would otherwise be missed.
    SAMPLE_COMM_VENC_SetPumpHooks(hooks);
    testing::internal::CaptureStdout();
    ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2);
    // Waits up to 60 seconds and ends at the first night check. If none comes, night stays 0 and
    // the comparison with 350 fails.
    for (int i = 0; i < 600 && CountPumpCalls('n') == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The pump is stopped before its hooks are replaced, so none of them is called while they
    // change or while the list is examined.
    SAMPLE_COMM_VENC_StopGetStreamRing();
    SAMPLE_COMM_VENC_SetPumpHooks(VencPumpHooks{});
    testing::internal::GetCapturedStdout();
    std::lock_guard<std::mutex> lock(PumpCallsLock);
    ASSERT_FALSE(PumpCalls.empty());
    EXPECT_EQ(PumpCalls[0].what, 'l');
    EXPECT_EQ(PumpCalls[0].pass, 0u) << "before the first pass";
    uint64_t nextIso = 15, firstBad = 0, night = 0;
    for (size_t i = 1; i < PumpCalls.size(); i++) {
        const PumpCall &c = PumpCalls[i];
        if (c.what == 'i') {
            // The expected value moves by exactly 15 per read, so a skipped or an extra check
            // shows up as well as a late one.
            EXPECT_EQ(c.pass, nextIso);
            nextIso += 15;
        } else if (c.what == 'b') {
            if (firstBad == 0) firstBad = c.pass;
        } else if (c.what == 'e') {
            EXPECT_EQ(c.pass % 350, 0u);
        } else if (c.what == 'n') {
            if (night == 0) night = c.pass;
        } else {
            ADD_FAILURE() << "unexpected call " << c.what;
        }
    }
    EXPECT_EQ(night, 350u);
    // Two checks take the levels; the 21st flip after them fires, and so does every later check.
    EXPECT_EQ(firstBad, 345u);
}

TEST_F(StartStreamsTest, TwoPicturesAskedTheSecondWaitTimesOut)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2);
    testing::internal::GetCapturedStdout();
    char dir[] = "/tmp/snap_two_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/snap.jpg";
    testing::internal::CaptureStdout();
    // The call returns -1 although one of the two pictures was taken, so a caller must not
    // conclude from the failure that no file was written.
    EXPECT_EQ(SAMPLE_COMM_VENC_SnapProcess(GetSnapChan(), 2, path.c_str(), nullptr), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("snap time out!"), std::string::npos) << out;
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string jpeg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(jpeg.size(), 100u) << "the first picture is stored";
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    std::filesystem::remove_all(dir);
}

// A release that fails once is tried again and the frame goes back to its
// pool; one that keeps failing is counted and logged once, not per frame.
TEST_F(StartStreamsTest, FailedReleaseIsRetriedAndALostFrameCountedOnce)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(WaitFrame(0), 0);
    LogSetLevel(LOG_LEVEL_DEBUG);
    // The counter may already hold losses from earlier, so the checks work with the difference to
    // this value.
    uint64_t lostBefore = VpssLostFrames();
    {
        StderrCapture cap;
        PlatformTestInjectFault("HI_MPI_VPSS_ReleaseChnFrame", 1, static_cast<int32_t>(0xA007800Eu));
        uint64_t at = VpssHandlerFrames();
        // Ten more frames within at most 4 seconds show that the handlers got past the failed
        // release, and the loss counter then shows that the retry succeeded.
        for (int i = 0; i < 200 && VpssHandlerFrames() < at + 10; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GE(VpssHandlerFrames(), at + 10);
        EXPECT_EQ(VpssLostFrames(), lostBefore) << "a single failure is retried\n" << cap.Text();
        EXPECT_EQ(cap.Text().find("could not be released"), std::string::npos) << cap.Text();
    }
    std::string err;
    {
        StderrCapture cap;
        // Every try fails for a while: frames are lost, the line comes once per channel.
        for (unsigned n = 1; n <= 120; n++) {
            PlatformTestInjectFault("HI_MPI_VPSS_ReleaseChnFrame", n, static_cast<int32_t>(0xA007800Eu));
        }
        for (int i = 0; i < 200 && VpssLostFrames() < lostBefore + 4; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Faults not used up by now would otherwise hit the releases made after the check,
        // including those during the stop.
        PlatformTestClearFaults();
        err = cap.Text();
    }
    EXPECT_GE(VpssLostFrames(), lostBefore + 4);
    size_t lines = 0;
    for (size_t at = 0; (at = err.find("a frame could not be released", at)) != std::string::npos; at++) lines++;
    EXPECT_GE(lines, 1u) << err;
    // At least four frames were lost by now, so at most two lines proves that the message does not
    // come per frame.
    EXPECT_LE(lines, 2u) << "one line per channel\n" << err;
}

// A channel whose status query keeps failing leaves its descriptor readable:
// paced, the pump makes a pass per 50 ms instead of thousands.
TEST_F(StartStreamsTest, PumpBacksOffOnAPersistentChannelError)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2);
    ASSERT_GE(WaitFrame(0), 0);
    for (unsigned n = 1; n <= 4000; n++) {
        PlatformTestInjectFault("HI_MPI_VENC_QueryStatus", n, static_cast<int32_t>(0xA008800Eu));
    }
    uint64_t before = SAMPLE_COMM_VENC_PumpPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Paced, 500 ms hold about 10 passes. The limit of 100 allows for scatter, while a pump that
    // spins would go far beyond it.
    uint64_t passes = SAMPLE_COMM_VENC_PumpPasses() - before;
    PlatformTestClearFaults();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HI_MPI_VENC_QueryStatus chn[0] failed with 0xa008800e!"), std::string::npos) << out.substr(0, 500);
    EXPECT_LT(passes, 100u) << "the pump spins on a failing channel";
    EXPECT_GE(WaitFrame(0), 0) << "frames flow again";
}

TEST_F(StartStreamsTest, FailedReEncodeSetUpLeavesNoChannel)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(StartStreams(e.data(), 3, false, false), 2);
    // Channel 5 is not in the stream table, so the count of encoder channels can change through
    // the call under test alone. The GOP attributes are borrowed from running channel 0.
    int before = PlatformTestCounters().vencChns;
    VENC_GOP_ATTR_S gop;
    ASSERT_EQ(SAMPLE_COMM_VENC_GetGopAttr(0, &gop), 0);
    // CBR is a mode whose re-encode count is written back.
    PlatformTestInjectFault("HI_MPI_VENC_SetRcParam", 1, static_cast<int32_t>(0xA0088003u));
    EXPECT_EQ(SAMPLE_COMM_VENC_Creat(5, 96, 2, SAMPLE_RC_CBR, 1, true, &gop), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SetRcParam failed!"), std::string::npos) << out;
    EXPECT_EQ(PlatformTestCounters().vencChns, before);
}

TEST_F(StartStreamsTest, VpssFaultEndsTheSetUp)
{
    PlatformTestInjectFault("HI_MPI_VPSS_CreateGrp", 1, static_cast<int32_t>(0xA0078012u));
    testing::internal::CaptureStdout();
    // A failure this early returns 0, while the failed bind in the test further up returns 2: the
    // result depends on how far the set-up came.
    EXPECT_EQ(StartStreams(e.data(), 3, false, false), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Init VPSS err for 0xa0078012!"), std::string::npos) << out;
    // Nothing was started, so the stop joins nothing.
    StopVpssHandlers(3);
}

}  // namespace

namespace {

// Feeds the three prompts from a string instead of the keyboard. In "zq" the z is complained about
// and the same line still yields q, which is 6; in "z\nf\n" the first line has nothing valid, so
// the next one is read and f gives 5.
TEST(SamplePrompts, LastValidCharacterWins)
{
    struct Case {
        int which;  // 0 gop, 1 rc, 2 intra refresh
        const char *input;
        int32_t ret, mode;
        const char *invalid;  // expected complaint, "" none
    } cases[] = {
        {1, "x\n", 0, 2, ""},
        {1, "zq\n", 0, 6, "input rcmode: z, is invaild!\n"},
        {1, "\nva\n", 0, 3, ""},
        {1, "z\nf\n", 0, 5, "input rcmode: z, is invaild!\n"},
        {0, "2\n", 0, 2, ""},
        {0, "3\n1\n", 0, 1, "input rcmode: 3, is invaild!\n"},
        {2, "c\n", 0, 1, ""},
        {2, "x\nr\n", 0, 0, "input IntraRefresh Mode: x, is invaild!\n"},
        {1, "", -1, -7, ""},
    };
    for (const Case &c : cases) {
        size_t n = strlen(c.input);
        FILE *in = fmemopen(const_cast<char *>(c.input), n > 0 ? n : 1, "r");  // size 0 is refused
        ASSERT_NE(in, nullptr);
        // A value none of the prompts produces. The empty input expects it unchanged, which shows
        // that a prompt returning -1 leaves the caller's variable alone.
        int32_t mode = -7;
        testing::internal::CaptureStdout();
        int32_t r = c.which == 0 ? SAMPLE_VENC_GetGopMode(in, &mode)
                    : c.which == 1 ? SAMPLE_VENC_GetRcMode(in, &mode)
                                   : SAMPLE_VENC_GetIntraRefreshMode(in, &mode);
        std::string out = testing::internal::GetCapturedStdout();
        fclose(in);
        EXPECT_EQ(r, c.ret) << c.input;
        EXPECT_EQ(mode, c.mode) << c.input;
        if (c.invalid[0] != '\0') {
            EXPECT_NE(out.find(c.invalid), std::string::npos) << out;
        }
    }
}

}  // namespace
