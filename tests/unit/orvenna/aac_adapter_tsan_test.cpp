// Start/stop of the AAC encoder from two threads: a stop joins its collector, so a stop
// followed at once by a start leaves exactly one ReadyEnc on the stream record.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "aac_adapter.h"
#include "platform_testctl.h"

namespace {

bool WaitCount(int n)
{
    for (int i = 0; i < 2000; i++) {
        if (ReadyEncThreadCount() == n) {
            return true;
        }
        usleep(1000);
    }
    return false;
}

TEST(AacEncoderRestart, StopThenStartLeavesOneReadyEnc)
{
    PlatformTestResetAll();
    ASSERT_EQ(StartAacEncoder(), 1);
    ASSERT_TRUE(WaitCount(1));
    // A submitter on its own thread, as the audio loop is, while the D-Bus side restarts.
    std::atomic<bool> run{true};
    std::thread feeder([&] {
        while (run.load()) {
            if (gAacEncoder.EncoderRunning.load() == 1) {
                HI_MPI_AENC_SendFrame(0, &gAacEncoder.pcmFrame, nullptr);
            }
            std::lock_guard<std::mutex> lock(gAacEncoder.EncoderLock);
            gAacEncoder.FrameReady = 0;
        }
    });
    for (int round = 0; round < 5; round++) {
        StopAacEncoder();
        EXPECT_EQ(ReadyEncThreadCount(), 0) << round;
        ASSERT_EQ(StartAacEncoder(), 1) << round;
        EXPECT_TRUE(WaitCount(1)) << round;
        EXPECT_LE(ReadyEncThreadCount(), 1) << round;
    }
    run.store(false);
    feeder.join();
    StopAacEncoder();
    StopAacEncoder();  // the second stop only logs the kit's codes
    EXPECT_EQ(ReadyEncThreadCount(), 0);
    EXPECT_EQ(PlatformTestCounters().aencChns, 0);
}

}  // namespace
