// Motion detection's shared state under concurrent use, as in the program: two
// handler threads analysing and drawing, the D-Bus thread changing and reading the
// settings, and the snapshot sender taking requests.
#include <gtest/gtest.h>

#include "mmz_frame.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "json.h"
#include "logger.h"
#include "md.h"
#include "platform_testctl.h"
#include "sample_comm_ive.h"
#include "sample_venc.h"

namespace {

struct Frame : MmzFrame {
    using MmzFrame::MmzFrame;
    void Paint(uint32_t n)
    {
        uint8_t *y = reinterpret_cast<uint8_t *>(mem.u64VirAddr);
        memset(y, 128, stride * h * 3 / 2);
        // The square slides by 7 columns a frame. Its left edge stays below w / 2 and it is w / 4
        // wide, so it never runs past the end of the row.
        for (uint32_t r = h / 4; r < h / 2; r++) memset(y + r * stride + (n * 7) % (w / 2), 230, w / 4);
    }
};

void Set(const char *text)
{
    json_error_t e;
    json_t *d = json_loads(text, 0, &e);
    json_decref(SetMdParamsFromJSON(d));
    json_decref(d);
}

TEST(MdConcurrency, HandlersCommandsAndSenderTogether)
{
    PlatformTestResetAll();
    LogSetLevel(LOG_LEVEL_ERROR);
    MdResetForTests();
    MdVpssChn = 2;
    // Both shifts used by the commands thread, 1 and 2, are below the interval of 3, so frames
    // keep being compared whichever is in force.
    Set(R"({"md_enable":true,"md_rects_enable":true,"md_logs_enable":true,"md_send_snapshot_enable":true,)"
        R"("md_area_thr":100,"md_frame_int":3,"snap_send_url":"http://127.0.0.1:9/x"})");
    VpssHandlersRunning.store(1);
    ASSERT_EQ(MdSenderStart(), 0);
    std::atomic<bool> run{true};
    // Each thread owns its frame, so what the threads share is the detector's own state.
    auto handler = [&](int32_t chn, uint32_t w, uint32_t h) {
        Frame f(w, h);
        for (uint32_t n = 1; n <= 150; n++) {
            f.Paint(n);
            MdProcess(&f.info, chn);
        }
    };
    std::thread commands([&] {
        for (int i = 0; run; i++) {
            // The shift alternates between 1 and 2 while detection is enabled, which asks for
            // reinitialisation again and again while frames are being processed.
            Set(i % 2 ? R"({"md_frame_shift":2,"md_rect_color":"0x00FF00"})" : R"({"md_frame_shift":1,"md_max_rect_ratio":4.5})");
            json_decref(GetMdParamsFromJSON());
        }
    });
    std::thread small(handler, 2, 640, 480), large(handler, 1, 1280, 720);
    // The handlers finish first and only then is the commands thread stopped, so settings keep
    // changing during the whole analysis.
    small.join();
    large.join();
    run = false;
    commands.join();
    VpssHandlersRunning.store(0);
    MdStop();  // joins the sender
    MD_ATTR_S a;
    // After MdStop there are no current attributes and no platform channel left.
    EXPECT_FALSE(MdCurrentAttr(&a));
    EXPECT_EQ(PlatformTestCounters().mdChns, 0);
    MdResetForTests();
    PlatformTestResetAll();
}

}  // namespace
