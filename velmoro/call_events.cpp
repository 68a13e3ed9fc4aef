/*
 * Turns one bus signal, given as a member name and payload bytes, into a CallSignal telling the
 * caller what to do. The name is looked up in kCallSignals, the row's length is checked, and a
 * chain of name tests then builds the result. Nothing is posted or sent here, and the only call
 * state read is the registration flag. call_signal_decode does not check who sent the signal, so a
 * caller has to ask call_signal_sender_ok itself.
 */
#include "call_events.h"

#include <cstring>

#include "logger.h"

static const char kLogFile[] = "dbus_th.c";

// The fixed lengths are what make the byte indexing in call_signal_decode valid: bytes[2] of a
// trying call needs 3, bytes + 2 of a gate call needs 4. A new signal needs both a row here and a
// branch there, otherwise it decodes to SIG_DROP.
const CallSignalRow kCallSignals[] = {
    {"NotificationForcedStop", kAnyLength, false},
    {"NotificationForcedPlay", kAnyLength, false},  // a non-empty text
    {"ReloadDirectRules", kAnyLength, false},
    {"UART_EVENT_DIAL", 2, true},
    {"UART_EVENT_TRYING_CALL", 3, true},
    {"UART_EVENT_SOS", 2, true},
    {"UART_EVENT_SOS_FAILED", 3, true},
    {"UART_EVENT_CONCIERGE", 2, true},
    {"UART_EVENT_CONSIERGE_FAILED", 3, true},
    {"UART_EVENT_DIAL_GATE", 4, true},
    {"UART_EVENT_ANSWER", kAnyLength, true},
    {"UART_EVENT_BYE", kAnyLength, true},
    {"UART_EVENT_OPEN_HANDSET", kAnyLength, true},
    {"UART_EVENT_OPEN", 1, true},
    {"UART_EVENT_ADD_KEY", kAnyLength, true},
    {"UART_EVENT_OPEN_KEY", kAnyLength, true},
    {"UART_EVENT_RFID_OPEN_ENC", kAnyLength, true},
    {"UART_EVENT_OPEN_KEY_FAILED", kAnyLength, true},
    {"UART_EVENT_OPEN_PASS", kAnyLength, true},
    {"UART_EVENT_OPEN_PASS_FAILED", kAnyLength, true},
};
const size_t kCallSignalCount = sizeof kCallSignals / sizeof kCallSignals[0];

namespace {

const CallSignalRow *find_row(const char *member)
{
    if (!member) return nullptr;
    for (const CallSignalRow &r : kCallSignals) {
        if (strcmp(r.member, member) == 0) return &r;
    }
    return nullptr;
}

// Low byte first, put together byte by byte so that neither alignment nor host byte order matters:
// 0x2C 0x01 gives 44 + 256 = 300.
uint16_t u16(const uint8_t *b)
{
    return uint16_t(b[0] | (b[1] << 8));
}

CallSignal post(CallEventKind k)
{
    CallSignal s;
    s.what = SIG_POST_EVENT;
    s.event.kind = k;
    return s;
}

CallSignal trigger(int group)
{
    CallSignal s;
    s.what = SIG_ASSISTANT_TRIGGER;
    s.group = group;
    return s;
}

void refuse(const CallSignalRow &r, size_t len)
{
    LOGW("%s: payload of %zu bytes refused, %d expected", r.member, len, r.length);
}

// A null reader and an empty stored value both end at def, so the target is not left empty. The
// cut to 63 characters leaves one byte for the terminating zero.
CallSignal named_call(CallEventKind k, bool bye_on_busy, CallStoreRead store, const char *key, const char *def)
{
    CallSignal s = post(k);
    s.event.named = true;
    s.event.bye_on_busy = bye_on_busy;
    std::string target = store ? store(key, def) : def;
    if (target.empty()) target = def;
    // The target goes into a 64-byte buffer on the device.
    if (target.size() > 63) target.resize(63);
    s.event.target = target;
    return s;
}

}  // namespace

// A name without a row passes, since decoding drops it anyway. For a from_uart row, a missing
// sender or an absent owner counts as a mismatch.
bool call_signal_sender_ok(const char *member, const char *sender, const char *uart_owner)
{
    const CallSignalRow *r = find_row(member);
    if (!r || !r->from_uart) return true;
    return sender && uart_owner && *uart_owner && strcmp(sender, uart_owner) == 0;
}

CallSignal call_signal_decode(const CallCore &core, const char *member, const uint8_t *bytes, size_t len,
                              CallStoreRead store)
{
    const CallSignalRow *r = find_row(member);
    if (!r) return {};
    // Null bytes are accepted with length 0, as for a signal that carries no payload.
    if (len && !bytes) return {};
    const std::string m = r->member;

    if (m == "UART_EVENT_TRYING_CALL") LOGI("UART_EVENT_TRYING_CALL");  // before the payload is looked at
    // The _FAILED calls answer an unregistered account with CMD_SET_ERR whatever the payload.
    bool failed_call = m == "UART_EVENT_SOS_FAILED" || m == "UART_EVENT_CONSIERGE_FAILED";
    // An unregistered account skips the length test for the two _FAILED names; their branches
    // never touch the bytes, so any length will do.
    if (r->length != kAnyLength && len != size_t(r->length) && !(failed_call && !core.sip_registered)) {
        refuse(*r, len);
        return {};
    }

    if (m == "NotificationForcedStop") return CallSignal{SIG_NOTIFICATION_STOP, {}, {}, -1};
    if (m == "NotificationForcedPlay") {
        // len can be larger than what bytes holds, so the copy is capped at 1023. The text then
        // ends at its first zero byte, and a payload that starts with one is refused as empty.
        size_t n = len < kCallSignalBuffer - 1 ? len : kCallSignalBuffer - 1;
        std::string text(reinterpret_cast<const char *>(bytes), n);
        text.resize(strnlen(text.c_str(), n));
        if (text.empty()) {
            LOGW("NotificationForcedPlay: empty request refused");
            return {};
        }
        CallSignal s;
        s.what = SIG_NOTIFICATION_START;
        s.text = text;
        return s;
    }
    if (m == "ReloadDirectRules") return CallSignal{SIG_RELOAD_DIRECT_RULES, {}, {}, -1};
    if (m == "UART_EVENT_DIAL") {
        CallSignal s = post(EV_UART_DIAL);
        s.event.apartment = u16(bytes);
        return s;
    }
    if (m == "UART_EVENT_TRYING_CALL") {
        // Only bit 0x10 of the state byte is looked at. Bytes 0x0C 0x00 0x10 give apartment 12 and
        // EV_UART_TRYING_CALL_DIAL.
        bool dial = bytes[2] & 0x10;
        CallSignal s = post(dial ? EV_UART_TRYING_CALL_DIAL : EV_UART_TRYING_CALL);
        s.event.apartment = u16(bytes);
        s.event.bye_on_busy = true;
        return s;
    }
    if (m == "UART_EVENT_SOS") return named_call(EV_UART_SOS, false, store, "sip_sos_addr", "SOS");
    if (m == "UART_EVENT_SOS_FAILED") return named_call(EV_UART_SOS_FAILED, true, store, "sip_sos_addr", "SOS");
    if (m == "UART_EVENT_CONCIERGE")
        return named_call(EV_UART_CONCIERGE, false, store, "sip_consierge_addr", "999");
    if (m == "UART_EVENT_CONSIERGE_FAILED")
        return named_call(EV_UART_CONSIERGE_FAILED, true, store, "sip_consierge_addr", "999");
    if (m == "UART_EVENT_DIAL_GATE") {
        // The house comes first: bytes 5, 0, 12, 0 mean house 5, apartment 12.
        CallSignal s = post(EV_UART_DIAL_GATE);
        s.event.house = u16(bytes);
        s.event.apartment = u16(bytes + 2);
        s.event.bye_on_busy = true;
        return s;
    }
    if (m == "UART_EVENT_ANSWER") return post(EV_UART_ANSWER);
    if (m == "UART_EVENT_BYE") return post(EV_UART_BYE);
    if (m == "UART_EVENT_OPEN_HANDSET") return post(EV_UART_OPEN_HANDSET);
    if (m == "UART_EVENT_OPEN") return bytes[0] == 1 ? trigger(0) : CallSignal{};
    if (m == "UART_EVENT_ADD_KEY" || m == "UART_EVENT_OPEN_KEY" || m == "UART_EVENT_RFID_OPEN_ENC") return trigger(1);
    if (m == "UART_EVENT_OPEN_KEY_FAILED") return trigger(2);
    if (m == "UART_EVENT_OPEN_PASS") return trigger(3);
    if (m == "UART_EVENT_OPEN_PASS_FAILED") return trigger(4);
    return {};
}
