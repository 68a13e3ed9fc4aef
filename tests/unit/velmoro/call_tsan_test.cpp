// The main loop changes the call state while dbus_thread and a prompt
// player read it: the readers only see whole values (run under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "call.h"
#include "call_events.h"
#include "logger.h"

namespace {

// Accepts an action without carrying it out, so call_run exercises the state changes alone.
bool Exec(CallAction, CallEvent &, void *)
{
    return true;
}

TEST(CallMachineThreads, MainLoopWritesOthersRead)
{
    LogSetLevel(6);
    CallCore core;
    core.sip_registered = true;
    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    std::thread reader([&] {
        const uint8_t dial[2] = {0x2A, 0};
        while (!done) {
            // The two values are loaded separately and may come from different events, so each is
            // checked against its own range and never as a pair.
            int t = core.type, s = core.subtype;
            EXPECT_GE(t, CALL_TYPE_EMPTY);
            EXPECT_LE(t, CALL_TYPE_CALL_OUTGOING);
            EXPECT_GE(s, CALL_SUBTYPE_IDLE);
            EXPECT_LE(s, CALL_SUBTYPE_ANSWER_UART);
            if (call_type_at_least(core, CALL_TYPE_NOTIFICATION)) seen++;
            CallSignal sig = call_signal_decode(core, "UART_EVENT_DIAL", dial, 2, nullptr);
            EXPECT_EQ(sig.what, SIG_POST_EVENT);
            (void)core.apartment.load();
            (void)core.bye_on_busy.load();
        }
    });
    const CallEventKind cycle[] = {EV_UART_DIAL, EV_SIP_ESTABLISHED, EV_SIP_DTMF, EV_SIP_CLOSED,
                                   EV_UART_BYE,  EV_SIP_INCOMING,    EV_UART_ANSWER, EV_SIP_CLOSED};
    // 20000 events are 2500 full rounds of the eight, so the last is EV_SIP_CLOSED at index 7 and
    // the type must end up empty.
    for (int i = 0; i < 20000; i++) {
        CallEvent e;
        e.kind = cycle[i % 8];
        e.apartment = uint16_t(i);
        call_run(core, e, Exec, nullptr);
    }
    // The reader holds references to locals of this test, so it has to be stopped and joined
    // before they go.
    done = true;
    reader.join();
    EXPECT_EQ(core.type, CALL_TYPE_EMPTY);
}

}  // namespace
