// Door-controller and service signals: payload lengths, the event each one
// becomes, and the refusals.
#include "call_events.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "logger.h"
#include "stderr_capture.h"

namespace {

// The settings that Store answers from. It is shared by the tests in this file and one test may
// leave entries behind, so a test that depends on a setting fills it in first.
std::map<std::string, std::string> g_store;

// Returns the default only for a missing key. A key with an empty value gives an empty string, so
// the fallback for that case has to come from the decoder, which a test below checks.
std::string Store(const char *key, const char *def)
{
    auto it = g_store.find(key);
    return it == g_store.end() ? def : it->second;
}

// Pins the table by position, so a new signal must be added here at the same index.
TEST(CallSignals, TableOrderAndLengths)
{
    // A length of -1 accepts a payload of any size; other values must match exactly when the
    // signal is decoded.
    const std::vector<std::pair<std::string, int>> expect{
        {"NotificationForcedStop", -1},   {"NotificationForcedPlay", -1},  {"ReloadDirectRules", -1},
        {"UART_EVENT_DIAL", 2},           {"UART_EVENT_TRYING_CALL", 3},   {"UART_EVENT_SOS", 2},
        {"UART_EVENT_SOS_FAILED", 3},     {"UART_EVENT_CONCIERGE", 2},     {"UART_EVENT_CONSIERGE_FAILED", 3},
        {"UART_EVENT_DIAL_GATE", 4},      {"UART_EVENT_ANSWER", -1},       {"UART_EVENT_BYE", -1},
        {"UART_EVENT_OPEN_HANDSET", -1},  {"UART_EVENT_OPEN", 1},          {"UART_EVENT_ADD_KEY", -1},
        {"UART_EVENT_OPEN_KEY", -1},      {"UART_EVENT_RFID_OPEN_ENC", -1}, {"UART_EVENT_OPEN_KEY_FAILED", -1},
        {"UART_EVENT_OPEN_PASS", -1},     {"UART_EVENT_OPEN_PASS_FAILED", -1},
    };
    // ASSERT because the loop indexes expect by the table's count and would run past its end if
    // the two differed.
    ASSERT_EQ(kCallSignalCount, expect.size());
    for (size_t i = 0; i < kCallSignalCount; i++) {
        EXPECT_EQ(kCallSignals[i].member, expect[i].first) << i;
        EXPECT_EQ(kCallSignals[i].length, expect[i].second) << expect[i].first;
        // rfind with position 0 looks only at the start of the string, so this is a prefix test:
        // the flag must be set for exactly the members named UART_EVENT_.
        EXPECT_EQ(kCallSignals[i].from_uart, expect[i].first.rfind("UART_EVENT_", 0) == 0) << expect[i].first;
    }
}

// One row of the decode test: the input, the expected action and the expected log. The fields from
// kind to target count only when an event is posted; rows with another action put EV_COUNT and
// zeros there.
struct Case {
    const char *name;
    const char *member;
    std::vector<uint8_t> payload;
    // Copied to the core before decoding. It matters for the two failure signals, where an
    // unregistered core accepts payloads that a registered one refuses.
    bool registered;
    CallSignalAction what;
    CallEventKind kind;  // SIG_POST_EVENT
    uint16_t apartment, house;
    bool bye_on_busy;
    // Empty also means that the event must not be marked as named.
    std::string target;  // named calls
    int group;           // SIG_ASSISTANT_TRIGGER
    std::string log;     // a line that must be printed ("" none)
};

TEST(CallSignals, DecodeTable)
{
    // Only the concierge address is stored, so the SOS rows show the default target, "SOS". The
    // key's spelling must match the one the decoder asks for.
    g_store = {{"sip_consierge_addr", "concierge-desk"}};
    // Numbers arrive low byte first: {0x2A, 0x01} is 42 + 256 = 298. A gate call carries the house
    // before the apartment, so {12, 0, 7, 0} is house 12, apartment 7. In a trying call the third
    // byte selects the event: 0x13 has the dial bit, 0x00 doesn't. Length refusals are logged,
    // while an unknown member or the second door button is dropped silently.
    const Case cases[] = {
        {"dial", "UART_EVENT_DIAL", {0x2A, 0x00}, true, SIG_POST_EVENT, EV_UART_DIAL, 42, 0, false, "", -1, ""},
        {"dial, high byte", "UART_EVENT_DIAL", {0x2A, 0x01}, true, SIG_POST_EVENT, EV_UART_DIAL, 298, 0, false, "",
         -1, ""},
        {"dial with 3 bytes", "UART_EVENT_DIAL", {0x2A, 0, 0}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1,
         "UART_EVENT_DIAL: payload of 3 bytes refused, 2 expected"},
        {"dial without payload", "UART_EVENT_DIAL", {}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1,
         "UART_EVENT_DIAL: payload of 0 bytes refused, 2 expected"},
        {"trying call, no dial bit", "UART_EVENT_TRYING_CALL", {5, 0, 0x00}, true, SIG_POST_EVENT,
         EV_UART_TRYING_CALL, 5, 0, true, "", -1, "UART_EVENT_TRYING_CALL"},
        {"trying call, dial bit", "UART_EVENT_TRYING_CALL", {5, 0, 0x13}, true, SIG_POST_EVENT,
         EV_UART_TRYING_CALL_DIAL, 5, 0, true, "", -1, "UART_EVENT_TRYING_CALL"},
        {"trying call, 2 bytes", "UART_EVENT_TRYING_CALL", {5, 0}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1,
         "UART_EVENT_TRYING_CALL: payload of 2 bytes refused, 3 expected"},
        {"sos default target", "UART_EVENT_SOS", {0, 0}, true, SIG_POST_EVENT, EV_UART_SOS, 0, 0, false, "SOS", -1,
         ""},
        {"sos 3 bytes", "UART_EVENT_SOS", {0, 0, 0}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1,
         "UART_EVENT_SOS: payload of 3 bytes refused, 2 expected"},
        {"sos failed", "UART_EVENT_SOS_FAILED", {0, 0, 0}, true, SIG_POST_EVENT, EV_UART_SOS_FAILED, 0, 0, true,
         "SOS", -1, ""},
        {"sos failed, empty, registered", "UART_EVENT_SOS_FAILED", {}, true, SIG_DROP, EV_COUNT, 0, 0, false, "",
         -1, "UART_EVENT_SOS_FAILED: payload of 0 bytes refused, 3 expected"},
        {"sos failed, empty, unregistered", "UART_EVENT_SOS_FAILED", {}, false, SIG_POST_EVENT, EV_UART_SOS_FAILED,
         0, 0, true, "SOS", -1, ""},
        {"concierge from the store", "UART_EVENT_CONCIERGE", {1, 0}, true, SIG_POST_EVENT, EV_UART_CONCIERGE, 0, 0,
         false, "concierge-desk", -1, ""},
        {"consierge failed", "UART_EVENT_CONSIERGE_FAILED", {1, 0, 0}, true, SIG_POST_EVENT,
         EV_UART_CONSIERGE_FAILED, 0, 0, true, "concierge-desk", -1, ""},
        {"consierge failed, 1 byte, unregistered", "UART_EVENT_CONSIERGE_FAILED", {1}, false, SIG_POST_EVENT,
         EV_UART_CONSIERGE_FAILED, 0, 0, true, "concierge-desk", -1, ""},
        {"gate", "UART_EVENT_DIAL_GATE", {12, 0, 7, 0}, true, SIG_POST_EVENT, EV_UART_DIAL_GATE, 7, 12, true, "", -1,
         ""},
        {"gate 3 bytes", "UART_EVENT_DIAL_GATE", {12, 0, 7}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1,
         "UART_EVENT_DIAL_GATE: payload of 3 bytes refused, 4 expected"},
        {"answer with any payload", "UART_EVENT_ANSWER", {1, 2, 3}, true, SIG_POST_EVENT, EV_UART_ANSWER, 0, 0,
         false, "", -1, ""},
        {"bye", "UART_EVENT_BYE", {}, true, SIG_POST_EVENT, EV_UART_BYE, 0, 0, false, "", -1, ""},
        {"open handset", "UART_EVENT_OPEN_HANDSET", {9, 0}, true, SIG_POST_EVENT, EV_UART_OPEN_HANDSET, 0, 0, false,
         "", -1, ""},
        {"open main door button", "UART_EVENT_OPEN", {1}, true, SIG_ASSISTANT_TRIGGER, EV_COUNT, 0, 0, false, "", 0,
         ""},
        {"open second door button", "UART_EVENT_OPEN", {2}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1, ""},
        {"open with 2 bytes", "UART_EVENT_OPEN", {1, 0}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1,
         "UART_EVENT_OPEN: payload of 2 bytes refused, 1 expected"},
        {"key added", "UART_EVENT_ADD_KEY", {}, true, SIG_ASSISTANT_TRIGGER, EV_COUNT, 0, 0, false, "", 1, ""},
        {"key open", "UART_EVENT_OPEN_KEY", {1, 2, 3, 4, 5, 6}, true, SIG_ASSISTANT_TRIGGER, EV_COUNT, 0, 0, false,
         "", 1, ""},
        {"rfid open", "UART_EVENT_RFID_OPEN_ENC", {}, true, SIG_ASSISTANT_TRIGGER, EV_COUNT, 0, 0, false, "", 1, ""},
        {"key refused", "UART_EVENT_OPEN_KEY_FAILED", {}, true, SIG_ASSISTANT_TRIGGER, EV_COUNT, 0, 0, false, "", 2,
         ""},
        {"code open", "UART_EVENT_OPEN_PASS", {}, true, SIG_ASSISTANT_TRIGGER, EV_COUNT, 0, 0, false, "", 3, ""},
        {"code refused", "UART_EVENT_OPEN_PASS_FAILED", {}, true, SIG_ASSISTANT_TRIGGER, EV_COUNT, 0, 0, false, "",
         4, ""},
        {"stop notification", "NotificationForcedStop", {}, true, SIG_NOTIFICATION_STOP, EV_COUNT, 0, 0, false, "",
         -1, ""},
        {"reload rules", "ReloadDirectRules", {1}, true, SIG_RELOAD_DIRECT_RULES, EV_COUNT, 0, 0, false, "", -1, ""},
        {"empty notification", "NotificationForcedPlay", {0}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1,
         "NotificationForcedPlay: empty request refused"},
        {"unknown member", "UART_EVENT_CALL_FAILED", {1, 0}, true, SIG_DROP, EV_COUNT, 0, 0, false, "", -1, ""},
    };
    // At debug level the rows that expect a line can find it, and the rows that expect none must
    // be silent even here.
    LogSetLevel(LOG_LEVEL_DEBUG);
    for (const Case &c : cases) {
        // A new core for each row, so nothing carries over from the row before.
        CallCore core;
        core.sip_registered = c.registered;
        // Must exist before the decode call, or its output would go to the real stderr.
        StderrCapture cap;
        CallSignal s = call_signal_decode(core, c.member, c.payload.data(), c.payload.size(), Store);
        std::string out = cap.Text();
        EXPECT_EQ(s.what, c.what) << c.name;
        // An action other than a posted event leaves nothing in the event worth checking.
        if (c.what == SIG_POST_EVENT) {
            // Compares names and not enum values, so a failure prints readable text.
            EXPECT_STREQ(call_event_name(s.event.kind), call_event_name(c.kind)) << c.name;
            EXPECT_EQ(s.event.apartment, c.apartment) << c.name;
            EXPECT_EQ(s.event.house, c.house) << c.name;
            EXPECT_EQ(s.event.bye_on_busy, c.bye_on_busy) << c.name;
            EXPECT_EQ(s.event.named, !c.target.empty()) << c.name;
            EXPECT_EQ(s.event.target, c.target) << c.name;
        }
        // Checked for each row, so an action that isn't a trigger must leave the group at -1.
        EXPECT_EQ(s.group, c.group) << c.name;
        if (!c.log.empty()) {
            // Looks for the expected text anywhere in the output, so what the logger puts around
            // it doesn't matter.
            EXPECT_NE(out.find(c.log), std::string::npos) << c.name << "\n" << out;
        } else {
            EXPECT_EQ(out, "") << c.name;
        }
    }
    // Otherwise the debug level would carry over into the tests that follow.
    LogSetLevel(6);
}

// Checks both ends of the text handling: a short request that comes with its NUL, and one too long
// for the buffer.
TEST(CallSignals, NotificationTextTakesAtMost1023Bytes)
{
    CallCore core;
    std::string json = "{\"path\":\"/media/n.wav\",\"repeat\":2}";
    // The + 1 takes in the terminating NUL. The decoded text must equal the JSON without it.
    std::vector<uint8_t> p(json.c_str(), json.c_str() + json.size() + 1);  // with its NUL
    CallSignal s = call_signal_decode(core, "NotificationForcedPlay", p.data(), p.size(), Store);
    EXPECT_EQ(s.what, SIG_NOTIFICATION_START);
    EXPECT_EQ(s.text, json);
    std::vector<uint8_t> big(kCallSignalBuffer, 'x');
    s = call_signal_decode(core, "NotificationForcedPlay", big.data(), 5000, Store);
    // There is no NUL among these bytes, so the text ends only at the limit, one below the buffer
    // size.
    EXPECT_EQ(s.text.size(), kCallSignalBuffer - 1);
}

// Covers what the decoder does with stored addresses that are too long or empty.
TEST(CallSignals, TargetsCutAt63AndEmptyStoreValuesTakeTheDefault)
{
    CallCore core;
    core.sip_registered = true;
    const uint8_t p[2] = {0, 0};
    // The SOS address has 100 characters and must come out as the first 63. The concierge key
    // exists but is empty.
    g_store = {{"sip_sos_addr", std::string(100, 's')}, {"sip_consierge_addr", ""}};
    EXPECT_EQ(call_signal_decode(core, "UART_EVENT_SOS", p, 2, Store).event.target, std::string(63, 's'));
    // Store finds the key and returns "", so the "999" can only come from the decoder replacing an
    // empty value with its default.
    EXPECT_EQ(call_signal_decode(core, "UART_EVENT_CONCIERGE", p, 2, Store).event.target, "999");
    // Leaves the store empty for the tests after this one.
    g_store.clear();
}

// A door signal counts only if its sender is the current owner of the UART service. Without a
// known owner, empty or null, it is refused, and so is a null sender. The notification and reload
// signals pass from another sender, and even when there is no owner.
TEST(CallSignals, DoorEventsOnlyFromTheUartOwner)
{
    struct Case {
        const char *member, *sender, *owner;
        bool ok;
    } cases[] = {
        {"UART_EVENT_DIAL", ":1.5", ":1.5", true},
        {"UART_EVENT_DIAL", ":1.9", ":1.5", false},
        {"UART_EVENT_DIAL", ":1.9", "", false},
        {"UART_EVENT_DIAL", ":1.9", nullptr, false},
        {"UART_EVENT_BYE", nullptr, ":1.5", false},
        {"NotificationForcedPlay", ":1.9", ":1.5", true},
        {"ReloadDirectRules", ":1.9", "", true},
    };
    for (const Case &c : cases) {
        // The message replaces a null sender with text because a null char pointer must not be
        // streamed.
        EXPECT_EQ(call_signal_sender_ok(c.member, c.sender, c.owner), c.ok)
            << c.member << " " << (c.sender ? c.sender : "null");
    }
}

// Decoded events go through the table: a gate call and a DIAL reach the dial.
TEST(CallSignals, DecodedEventsDriveTheMachine)
{
    CallCore core;
    core.sip_registered = true;
    // Apartment 42, low byte first.
    const uint8_t p[2] = {0x2A, 0x00};
    CallSignal s = call_signal_decode(core, "UART_EVENT_DIAL", p, 2, Store);
    // The event is passed on to the machine below, so going on makes sense only if the decoder
    // really posted one.
    ASSERT_EQ(s.what, SIG_POST_EVENT);
    LogSetLevel(6);
    std::vector<CallEventKind> rows = call_run(core, s.event, nullptr, nullptr);
    // One posted event gives two rows: the run handles the dial and then its successful outcome,
    // in that order, within the same call.
    EXPECT_EQ(rows, (std::vector<CallEventKind>{EV_UART_DIAL, EV_DIAL_OK}));
    EXPECT_EQ(core.type, CALL_TYPE_CALL_OUTGOING);
    EXPECT_EQ(core.subtype, CALL_SUBTYPE_WAIT);
    // The number has come all the way from the two payload bytes into the core's state.
    EXPECT_EQ(core.apartment, 42);
    // A plain dial leaves this false, unlike the gate and trying call signals in the decode table,
    // which set it.
    EXPECT_FALSE(core.bye_on_busy);
}

}  // namespace
