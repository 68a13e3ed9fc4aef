// The signals dbus_thread handles, in the order they are matched, with the
// payload each one takes, and the algorithm that turns one into a call event
// (posted to the SIP main loop) or a direct action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "call.h"

enum CallSignalAction {
    SIG_DROP,                 // nothing to do
    SIG_POST_EVENT,           // post `event` to the main loop (call_run)
    SIG_NOTIFICATION_STOP,    // notification_stop()
    SIG_NOTIFICATION_START,   // notification_start(text)
    SIG_RELOAD_DIRECT_RULES,  // load_direct_rules()
    SIG_ASSISTANT_TRIGGER,    // assistant_trigger(group)
};

struct CallSignal {
    CallSignalAction what = SIG_DROP;
    CallEvent event;
    std::string text;
    int group = -1;
};

constexpr int kAnyLength = -1;  // the payload is not read

struct CallSignalRow {
    const char *member;
    int length;      // exact payload length, or kAnyLength
    bool from_uart;  // taken only from the owner of qe.tarvix.uart
};

// The table in matching order.
extern const CallSignalRow kCallSignals[];
extern const size_t kCallSignalCount;

// Receive buffer: a payload is read into this many bytes at most; a
// notification text takes at most kCallSignalBuffer - 1 of them.
constexpr size_t kCallSignalBuffer = 1024;

// Store reads for the SOS and concierge targets: the value of `key`, or
// `def` when the store has none.
using CallStoreRead = std::string (*)(const char *key, const char *def);

// `len` is the payload's full length; `bytes` holds its first
// min(len, kCallSignalBuffer) bytes. `core` is read for the registration
// test of the _FAILED calls. A payload of a wrong length gets a WARN line.
CallSignal call_signal_decode(const CallCore &core, const char *member, const uint8_t *bytes, size_t len,
                              CallStoreRead store);

// False for a door-controller event whose sender is not the current owner
// of qe.tarvix.uart (`uart_owner`: its unique name, "" or null when none).
bool call_signal_sender_ok(const char *member, const char *sender, const char *uart_owner);
