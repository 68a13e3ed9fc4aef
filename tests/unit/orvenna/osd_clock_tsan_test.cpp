// The clock thread draws while set_osd replaces the lines and their bitmaps from another
// thread (the D-Bus thread's part), and get_osd reads them: one OSD lock for all.
#include <gtest/gtest.h>
#include <jansson.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../platform/platform_rig.h"
#include "faldor_font_writer.h"
#include "logger.h"
#include "osd.h"
#include "parse_cla.h"
#include "platform_testctl.h"
#include "regions.h"

namespace {

std::atomic<time_t> FastClock{1767225000};
std::thread::id MainThread;
std::atomic<int> ClockLooks{0};
time_t Tick()  // a new second at every look
{
    if (std::this_thread::get_id() != MainThread) ClockLooks++;
    return FastClock.fetch_add(1);
}

TEST(OsdClockThread, DrawsWhileSetOsdChangesTheLines)
{
    LogSetQuiet(1);
    LogSetLevel(LOG_LEVEL_FATAL);
    ASSERT_EQ(rig::InitSys(1382400, 460800), HI_SUCCESS);
    VENC_CHN_ATTR_S a0 = rig::H264Attr(1280, 720, 2048), a2 = rig::H264Attr(640, 480, 1024);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(0, &a0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(2, &a2), HI_SUCCESS);
    std::vector<StreamEntry> table = {{96, 6, 1280, 720, 0, 0, 3}, {1002, 6, 1280, 720, 0, 1, 3}, {96, 2, 640, 480, 1, 2, 3}};
    gStreamTable = StreamTable{table.data(), 3, 0, 0};
    UpdateLargestVideoSize();
    InitOsdRegionAttr();
    std::string font = std::string(testing::TempDir()) + "osd_tsan_font_" + std::to_string(getpid());
    ASSERT_TRUE(WriteTestFile(font, TestFontBytes(TestFontLatinCyrillic())));
    ASSERT_EQ(OsdInitFrom(3, font.c_str()), 1);
    MainThread = std::this_thread::get_id();
    OsdSetTimeSource(Tick);
    OsdClockStart();
    const char *sets[] = {
        R"([{"text":"a"},{"text":"bb","time":{"enable":true,"format":"%T"}},{"text":"c","date":{"enable":true}}])",
        R"([{"text":"\u041f\u043e\u0434\u044a\u0435\u0437\u0434 2","size":1},{"text":""},{"text":"long line of text"}])",
        R"([{"time":{"format":"%-S"},"size":2},{"text":"x"},{"date":{"format":"%d \u0434\u0435\u043a"}}])",
    };
    // Until the clock thread has redrawn a good number of times in between.
    for (int round = 0; round < 60 || (ClockLooks < 40 && round < 100000); round++) {
        json_error_t e;
        json_t *data = json_loads(sets[round % 3], 0, &e);
        ASSERT_NE(data, nullptr);
        json_t *reply = SetOsdParamsFromJSON(data);
        EXPECT_EQ(json_integer_value(json_object_get(reply, "resp_code")), 200);
        json_decref(reply);
        json_decref(data);
        json_decref(GetOsdParamsJSON());
    }
    EXPECT_GE(ClockLooks.load(), 40);
    OsdStop();
    OsdSetTimeSource(nullptr);
    PlatformRegionDump d;
    EXPECT_FALSE(PlatformTestDumpRegion(0, &d));  // the stop destroyed the regions
    PlatformTestResetAll();
    gStreamTable = StreamTable{};
    unlink(font.c_str());
}

}  // namespace
