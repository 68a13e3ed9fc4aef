// The stack's thread lock used from another thread while the main loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sipstack.h"

namespace {

std::atomic<bool> g_running{false};

struct tmr g_tick;

// Keeps the loop turning so that it sees re_cancel from the other thread.
void Tick(void *)
{
    g_running = true;
    tmr_start(&g_tick, 10, Tick, nullptr);
}

TEST(SipThreadLock, NestedUseOnOneThreadEntersOnce)
{
    std::thread loop([] {
        ASSERT_EQ(libre_init(), 0);
        sipstack_main_thread_set();
        tmr_init(&g_tick);
        tmr_start(&g_tick, 0, Tick, nullptr);
        re_main(nullptr);
        tmr_cancel(&g_tick);
        libre_close();
    });
    while (!g_running) std::this_thread::yield();
    {
        SipThreadLock outer;
        EXPECT_TRUE(outer.entered);
        EXPECT_EQ(sipstack_lock_depth(), 1);
        {
            // A helper that locks again on the same thread must not wait for itself.
            SipThreadLock inner;
            EXPECT_FALSE(inner.entered);
            EXPECT_EQ(sipstack_lock_depth(), 2);
        }
        EXPECT_EQ(sipstack_lock_depth(), 1);
        re_cancel();
    }
    EXPECT_EQ(sipstack_lock_depth(), 0);
    loop.join();
}

}  // namespace
