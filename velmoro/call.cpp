// The call state machine: setters, names and the transition table.
#include "call.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "logger.h"

// Drives a call by looking up each event in a table of rows and carrying out the ordered actions
// of the row found. call_run copies the event and asks call_lookup for the first row that fits the
// event, the current type and subtype, and a guard flag. Actions that only touch CallCore or the
// log are done by run_own, and the rest go to the caller's executor. The result of a dial, or the
// failure of a checked action, becomes a follow-up event that is looked up against the state as it
// then stands. The remaining helpers build dial and transport strings and compare DTMF keys.
static const char kLogFile[] = "sip.c";

namespace {

// Indexed directly by the numeric CallType, so the order must match the enum. The lookup function
// bounds the index with a literal 4, which has to grow together with this list.
const char *const kTypeNames[] = {"EMPTY", "ASSISTANT", "NOTIFICATION", "CALL_INCOMING", "CALL_OUTGOING"};
// Same arrangement as the type names: position equals the CallSubtype value, with the literal 4 in
// call_subtype_name as the upper bound.
const char *const kSubtypeNames[] = {"IDLE", "DIAL", "WAIT", "ANSWER_SIP", "ANSWER_UART"};

const char *const kEventNames[] = {
    "EV_SIP_REGISTERED",     "EV_SIP_UNREGISTERED",     "EV_SIP_INCOMING",         "EV_SIP_INCOMING_ASSIST",
    "EV_SIP_ESTABLISHED",    "EV_SIP_CLOSED",           "EV_SIP_CLOSED_BUSY",      "EV_SIP_DTMF",             "EV_SIP_CLOSED_OTHER",
    "EV_UART_DIAL",          "EV_UART_TRYING_CALL",     "EV_UART_TRYING_CALL_DIAL", "EV_UART_SOS",
    "EV_UART_SOS_FAILED",    "EV_UART_CONCIERGE",       "EV_UART_CONSIERGE_FAILED", "EV_UART_DIAL_GATE",
    "EV_UART_ANSWER",        "EV_UART_BYE",             "EV_UART_OPEN_HANDSET",    "EV_PROMPT_TRIGGER",
    "EV_PROMPT_PLAYED",      "EV_NOTIFICATION_PLAY",    "EV_NOTIFICATION_EMPTY",   "EV_NOTIFICATION_ENDED",
    "EV_NOTIFICATION_STOP",  "EV_CALL_TH_REFUSED",      "EV_DIAL_OK",              "EV_DIAL_FAILED",
    "EV_GATE_NO_HOST",
};

const char *const kActionNames[] = {
    "ENTER_NEXT", "SET_EMPTY", "SET_APARTMENT", "CLEAR_APARTMENT", "STORE_BYE_ON_BUSY", "SET_REGISTERED",
    "CLEAR_REGISTERED", "LOG_INCOMING_ASSIST", "LOG_INCOMING_CALL", "LOG_CALL_CLOSED", "LOG_SIP_CALL_DONE",
    "LOG_INCOMING_BYE", "LOG_OUTGOING_BYE", "LOG_ALL_CALLS_DONE", "LOG_REGISTRATION_FAIL", "LOG_NO_SIP_SERVER",
    "LOG_SIGNAL", "LOG_DTMF", "SET_NOTIFICATION", "REJECT_INCOMING", "STORE_CURRENT_CALL", "CLEAR_CURRENT_CALL",
    "END_CURRENT_CALL", "UA_HANGUP_CURRENT", "REJECT_CURRENT_CALL", "SIP_ANSWER", "SIP_HANGUP_CURRENT",
    "HANGUP_STORED_CALL", "START_VIDEO", "STOP_VIDEO", "PREPARE_VIDEO", "LOOKUP_GATE_HOST", "DIAL", "SEND_CALL_TH",
    "SEND_CALL_TH_PROMPT", "SEND_BYE", "SEND_ANSWER", "SEND_SET_ERR", "DTMF_OPEN", "SEND_DIGIT",
    "START_ASSISTANT_THREAD", "START_NOTIFICATION_THREAD", "CLEAR_NOTIFICATION",
};

// The arrays take their size from their initializers, so an event or action added without a name
// stops the build here. Only the count is checked: two names in swapped order still pass and would
// mislabel the log.
static_assert(sizeof kEventNames / sizeof kEventNames[0] == EV_COUNT, "one name per event");
static_assert(sizeof kActionNames / sizeof kActionNames[0] == ACT_COUNT, "one name per action");

}  // namespace

// Takes a plain int so that a value outside the enum can still be logged, as "Unknown state",
// without reading past the array.
const char *call_type_name(int type)
{
    return type >= 0 && type <= 4 ? kTypeNames[type] : "Unknown state";
}

const char *call_subtype_name(int subtype)
{
    return subtype >= 0 && subtype <= 4 ? kSubtypeNames[subtype] : "Unknown state";
}

const char *call_event_name(int kind)
{
    return kind >= 0 && kind < EV_COUNT ? kEventNames[kind] : "EV_UNKNOWN";
}

const char *call_action_name(int action)
{
    return action >= 0 && action < ACT_COUNT ? kActionNames[action] : "ACT_UNKNOWN";
}

// Bumps type_serial on every call, even when the type stays the same; go through change_call_type
// where an unchanged type should leave the serial alone.
void set_call_type(CallCore &c, CallType type)
{
    // The lock has to be recursive, because the EMPTY case below calls set_call_subtype, which
    // locks state_lock again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(c.state_lock);
    // Logged before the assignment, since c.type still holds the old value here.
    LOGD("Changed type from %s to %s", call_type_name(c.type), call_type_name(type));
    c.type = type;
    c.type_serial++;
    // Entering EMPTY always resets the subtype, so no DIAL, WAIT or ANSWER value survives into the
    // next call.
    if (type == CALL_TYPE_EMPTY) set_call_subtype(c, CALL_SUBTYPE_IDLE);
}

// Setting the current subtype again does nothing and logs nothing. The log line is prefixed with
// the type, so when both change, the type should be set first.
void set_call_subtype(CallCore &c, CallSubtype subtype)
{
    std::lock_guard<std::recursive_mutex> lock(c.state_lock);
    int old = c.subtype;
    if (old == subtype) return;
    LOGD("%s: changed subtype from %s to %s", call_type_name(c.type), call_subtype_name(old),
         call_subtype_name(subtype));
    c.subtype = subtype;
}

// Leaves type_serial and the log untouched when the type is already right. A new dial during an
// outgoing call therefore keeps its serial, while the subtype can still go back to DIAL.
void change_call_type(CallCore &c, CallType type)
{
    if (c.type != type) set_call_type(c, type);
}

// Relies on the numeric order of CallType, which the name table above follows: from 3 upwards are
// the two real calls, incoming and outgoing.
bool call_type_at_least(const CallCore &c, int n)
{
    return c.type >= n;
}

// Copies what lies between the last ':' before the first usable '@' and that '@'. For
// "sip:1203@host", from becomes 4 and '@' is at 8, so the 4 characters "1203" are copied. No
// terminator is written, and a null uri or one without '@' writes nothing, so the caller must pass
// out filled with zeros.
void uri_user_part(const char *uri, char out[256])
{
    if (!uri) return;
    size_t from = 0;
    for (size_t i = 0; uri[i]; i++) {
        if (uri[i] == ':') from = i + 1;
        // An '@' at index 0 has nothing in front of it and is passed over; the scan goes on to a
        // later one.
        if (uri[i] == '@' && i > 0) {
            size_t n = i > from ? i - from : 0;
            // Longer names are cut to 255 bytes, which leaves the last byte of the 256 for the
            // caller's zero.
            if (n > 255) n = 255;
            memcpy(out, uri + from, n);
            return;
        }
    }
}

// The length test looks at no characters, so any user of exactly 12 bytes counts as assist,
// besides the two fixed names. Null gives false.
bool call_is_assist_user(const char *user)
{
    return user && (strlen(user) == 12 || strcmp(user, "0") == 0 || strcmp(user, "asterisk") == 0);
}

// ---------------------------------------------------------------- the table

namespace {

// A condition beyond type and subtype. A guarded row stands before the G_NONE row that serves as
// its fallback: EV_UART_DIAL dials under G_REGISTERED, and the next row, with no actions, swallows
// the event when unregistered. Swapping the two would make the guarded row unreachable.
enum Guard { G_NONE, G_ASSIST_ONLINE, G_ASSIST_OFFLINE, G_REGISTERED, G_UNREGISTERED, G_BYE_ON_BUSY };

// Turns an enum value into a single bit, so one row can cover several states: IN | OUT is 0x08 |
// 0x10 = 0x18.
constexpr unsigned T(int t) { return 1u << t; }
// Bits 0 to 4, one for each of the five types. A sixth type would need this mask widened, or the
// catch-all rows would miss it.
constexpr unsigned kAnyType = 0x1F;
constexpr unsigned kAnySub = 0x1F;
constexpr unsigned E = T(CALL_TYPE_EMPTY), AS = T(CALL_TYPE_ASSISTANT), NO = T(CALL_TYPE_NOTIFICATION),
                   IN = T(CALL_TYPE_CALL_INCOMING), OUT = T(CALL_TYPE_CALL_OUTGOING);
// These are subtype bits and share their numbers with the type bits: SIP and IN are both 0x08. The
// compiler cannot tell them apart, so the column they are written in matters.
constexpr unsigned SIP = T(CALL_SUBTYPE_ANSWER_SIP), UART = T(CALL_SUBTYPE_ANSWER_UART);

// One transition. Copying a Row copies only the view of its action list, not the actions; the
// lists live as long as the static table does.
struct Row {
    CallEventKind event;
    // Mask of the types the row accepts, tested against the one bit of the current type.
    unsigned types;
    // Mask of accepted subtypes. Rows naming SIP or UART must precede the kAnySub row of the same
    // event, as EV_UART_BYE does, to be reached at all.
    unsigned subtypes;
    Guard guard;
    // Applied only when ACT_ENTER_NEXT runs, not when the row is chosen. A row that changes state
    // must therefore list that action.
    int next_type;
    int next_subtype;
    // Run strictly in order. Where ACT_ENTER_NEXT stands decides which state the others see:
    // ACT_LOG_CALL_CLOSED comes before it in order to print the type and subtype that are ending.
    std::initializer_list<CallAction> actions;
};

constexpr int K = kKeep;
// Plain enum values for the next_type column, not the masks E, AS and so on. Mixing them up
// compiles: E is 1, which as a plain value means ASSISTANT.
constexpr int EMPTY = CALL_TYPE_EMPTY, ASSIST = CALL_TYPE_ASSISTANT, NOTIF = CALL_TYPE_NOTIFICATION,
              INCOMING = CALL_TYPE_CALL_INCOMING, OUTGOING = CALL_TYPE_CALL_OUTGOING;
constexpr int IDLE = CALL_SUBTYPE_IDLE, DIAL = CALL_SUBTYPE_DIAL, WAIT = CALL_SUBTYPE_WAIT,
              ANSWER_SIP = CALL_SUBTYPE_ANSWER_SIP, ANSWER_UART = CALL_SUBTYPE_ANSWER_UART;

// First matching row wins. Rows that dial end with make_outgoing_call's
// steps: ENTER_NEXT (CALL_OUTGOING / DIAL), STORE_BYE_ON_BUSY, PREPARE_VIDEO, DIAL.
const Row kRows[] = {
    {EV_SIP_REGISTERED, kAnyType, kAnySub, G_NONE, K, K, {ACT_SET_REGISTERED}},
    {EV_SIP_UNREGISTERED, kAnyType, kAnySub, G_NONE, K, K, {ACT_CLEAR_REGISTERED}},

    {EV_SIP_INCOMING_ASSIST, E, kAnySub, G_ASSIST_ONLINE, ASSIST, K,
     {ACT_LOG_INCOMING_ASSIST, ACT_CLEAR_APARTMENT, ACT_ENTER_NEXT, ACT_STORE_CURRENT_CALL, ACT_SEND_CALL_TH}},
    {EV_SIP_INCOMING_ASSIST, kAnyType, kAnySub, G_NONE, K, K, {ACT_REJECT_INCOMING}},

    {EV_SIP_INCOMING, IN | OUT, kAnySub, G_NONE, K, K, {ACT_REJECT_INCOMING}},
    {EV_SIP_INCOMING, AS, kAnySub, G_ASSIST_ONLINE, INCOMING, WAIT,
     {ACT_SET_APARTMENT, ACT_LOG_INCOMING_CALL, ACT_UA_HANGUP_CURRENT, ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO,
      ACT_SEND_BYE, ACT_SET_EMPTY, ACT_ENTER_NEXT, ACT_STORE_CURRENT_CALL, ACT_SEND_CALL_TH}},
    {EV_SIP_INCOMING, AS, kAnySub, G_NONE, INCOMING, WAIT,
     {ACT_SET_APARTMENT, ACT_LOG_INCOMING_CALL, ACT_SEND_BYE, ACT_SET_EMPTY, ACT_ENTER_NEXT, ACT_STORE_CURRENT_CALL,
      ACT_SEND_CALL_TH}},
    {EV_SIP_INCOMING, E | NO, kAnySub, G_NONE, INCOMING, WAIT,
     {ACT_SET_APARTMENT, ACT_LOG_INCOMING_CALL, ACT_ENTER_NEXT, ACT_STORE_CURRENT_CALL, ACT_SEND_CALL_TH}},

    // The controller did not ring the handset: the caller gets 486, nothing is left ringing.
    {EV_CALL_TH_REFUSED, AS | IN, kAnySub, G_NONE, EMPTY, IDLE,
     {ACT_ENTER_NEXT, ACT_REJECT_CURRENT_CALL, ACT_CLEAR_CURRENT_CALL}},
    {EV_CALL_TH_REFUSED, NO, kAnySub, G_NONE, EMPTY, IDLE, {ACT_ENTER_NEXT, ACT_CLEAR_NOTIFICATION}},
    {EV_CALL_TH_REFUSED, E, kAnySub, G_NONE, K, K, {ACT_REJECT_CURRENT_CALL, ACT_CLEAR_CURRENT_CALL}},
    {EV_CALL_TH_REFUSED, kAnyType, kAnySub, G_NONE, K, K, {}},

    {EV_SIP_ESTABLISHED, OUT, kAnySub, G_NONE, K, ANSWER_SIP,
     {ACT_STORE_CURRENT_CALL, ACT_START_VIDEO, ACT_ENTER_NEXT, ACT_SEND_ANSWER}},
    {EV_SIP_ESTABLISHED, kAnyType, kAnySub, G_NONE, K, K, {ACT_STORE_CURRENT_CALL, ACT_START_VIDEO}},

    {EV_SIP_CLOSED_BUSY, AS | IN, kAnySub, G_NONE, EMPTY, IDLE,
     {ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO, ACT_LOG_CALL_CLOSED, ACT_LOG_INCOMING_BYE, ACT_SEND_BYE,
      ACT_ENTER_NEXT}},
    {EV_SIP_CLOSED_BUSY, OUT, kAnySub, G_BYE_ON_BUSY, EMPTY, IDLE,
     {ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO, ACT_LOG_CALL_CLOSED, ACT_LOG_OUTGOING_BYE, ACT_SEND_BYE,
      ACT_ENTER_NEXT}},
    {EV_SIP_CLOSED_BUSY, kAnyType, kAnySub, G_NONE, K, K,
     {ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO, ACT_LOG_CALL_CLOSED}},

    {EV_SIP_CLOSED, AS | IN, SIP, G_NONE, EMPTY, IDLE,
     {ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO, ACT_LOG_CALL_CLOSED, ACT_LOG_SIP_CALL_DONE, ACT_LOG_INCOMING_BYE,
      ACT_SEND_BYE, ACT_ENTER_NEXT}},
    {EV_SIP_CLOSED, OUT, SIP, G_NONE, EMPTY, IDLE,
     {ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO, ACT_LOG_CALL_CLOSED, ACT_LOG_SIP_CALL_DONE, ACT_LOG_OUTGOING_BYE,
      ACT_SEND_BYE, ACT_ENTER_NEXT}},
    {EV_SIP_CLOSED, kAnyType, SIP, G_NONE, K, K,
     {ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO, ACT_LOG_CALL_CLOSED, ACT_LOG_SIP_CALL_DONE}},
    {EV_SIP_CLOSED, AS | IN, kAnySub, G_NONE, EMPTY, IDLE,
     {ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO, ACT_LOG_CALL_CLOSED, ACT_LOG_INCOMING_BYE, ACT_SEND_BYE,
      ACT_ENTER_NEXT}},
    // An outgoing call that ends before it was answered stays until UART_EVENT_BYE.
    {EV_SIP_CLOSED, kAnyType, kAnySub, G_NONE, K, K, {ACT_CLEAR_CURRENT_CALL, ACT_STOP_VIDEO, ACT_LOG_CALL_CLOSED}},

    {EV_SIP_DTMF, kAnyType, kAnySub, G_NONE, K, K, {ACT_LOG_DTMF, ACT_DTMF_OPEN}},
    // A rejected second call ending must not end the call in progress.
    {EV_SIP_CLOSED_OTHER, kAnyType, kAnySub, G_NONE, K, K, {ACT_LOG_CALL_CLOSED}},

    {EV_UART_DIAL, kAnyType, kAnySub, G_REGISTERED, OUTGOING, DIAL,
     {ACT_LOG_SIGNAL, ACT_END_CURRENT_CALL, ACT_SET_APARTMENT, ACT_ENTER_NEXT, ACT_STORE_BYE_ON_BUSY,
      ACT_PREPARE_VIDEO, ACT_DIAL}},
    {EV_UART_DIAL, kAnyType, kAnySub, G_NONE, K, K, {}},

    {EV_UART_TRYING_CALL, kAnyType, kAnySub, G_NONE, OUTGOING, DIAL, {ACT_ENTER_NEXT}},
    {EV_UART_TRYING_CALL_DIAL, kAnyType, kAnySub, G_REGISTERED, OUTGOING, DIAL,
     {ACT_ENTER_NEXT, ACT_END_CURRENT_CALL, ACT_SET_APARTMENT, ACT_STORE_BYE_ON_BUSY, ACT_PREPARE_VIDEO, ACT_DIAL}},
    {EV_UART_TRYING_CALL_DIAL, kAnyType, kAnySub, G_NONE, OUTGOING, DIAL,
     {ACT_ENTER_NEXT, ACT_LOG_REGISTRATION_FAIL, ACT_SEND_SET_ERR}},

    {EV_UART_SOS, kAnyType, kAnySub, G_REGISTERED, OUTGOING, DIAL,
     {ACT_LOG_SIGNAL, ACT_CLEAR_APARTMENT, ACT_ENTER_NEXT, ACT_STORE_BYE_ON_BUSY, ACT_PREPARE_VIDEO, ACT_DIAL}},
    {EV_UART_SOS, kAnyType, kAnySub, G_NONE, K, K, {}},
    {EV_UART_CONCIERGE, kAnyType, kAnySub, G_REGISTERED, OUTGOING, DIAL,
     {ACT_LOG_SIGNAL, ACT_CLEAR_APARTMENT, ACT_ENTER_NEXT, ACT_STORE_BYE_ON_BUSY, ACT_PREPARE_VIDEO, ACT_DIAL}},
    {EV_UART_CONCIERGE, kAnyType, kAnySub, G_NONE, K, K, {}},
    {EV_UART_SOS_FAILED, kAnyType, kAnySub, G_UNREGISTERED, K, K, {ACT_LOG_REGISTRATION_FAIL, ACT_SEND_SET_ERR}},
    {EV_UART_SOS_FAILED, kAnyType, kAnySub, G_NONE, OUTGOING, DIAL,
     {ACT_LOG_SIGNAL, ACT_CLEAR_APARTMENT, ACT_ENTER_NEXT, ACT_STORE_BYE_ON_BUSY, ACT_PREPARE_VIDEO, ACT_DIAL}},
    {EV_UART_CONSIERGE_FAILED, kAnyType, kAnySub, G_UNREGISTERED, K, K,
     {ACT_LOG_REGISTRATION_FAIL, ACT_SEND_SET_ERR}},
    {EV_UART_CONSIERGE_FAILED, kAnyType, kAnySub, G_NONE, OUTGOING, DIAL,
     {ACT_LOG_SIGNAL, ACT_CLEAR_APARTMENT, ACT_ENTER_NEXT, ACT_STORE_BYE_ON_BUSY, ACT_PREPARE_VIDEO, ACT_DIAL}},

    {EV_UART_DIAL_GATE, kAnyType, kAnySub, G_NONE, OUTGOING, DIAL,
     {ACT_LOG_SIGNAL, ACT_LOOKUP_GATE_HOST, ACT_SET_APARTMENT, ACT_ENTER_NEXT, ACT_STORE_BYE_ON_BUSY,
      ACT_PREPARE_VIDEO, ACT_DIAL}},
    {EV_GATE_NO_HOST, kAnyType, kAnySub, G_NONE, K, K, {ACT_LOG_NO_SIP_SERVER, ACT_SEND_SET_ERR}},

    {EV_DIAL_OK, OUT, kAnySub, G_NONE, K, WAIT, {ACT_ENTER_NEXT}},
    {EV_DIAL_OK, kAnyType, kAnySub, G_NONE, K, K, {}},
    {EV_DIAL_FAILED, kAnyType, kAnySub, G_NONE, K, K, {}},

    {EV_UART_ANSWER, OUT, SIP, G_NONE, K, K, {ACT_LOG_SIGNAL}},
    {EV_UART_ANSWER, OUT, kAnySub, G_NONE, K, ANSWER_UART, {ACT_LOG_SIGNAL, ACT_ENTER_NEXT, ACT_SIP_HANGUP_CURRENT}},
    {EV_UART_ANSWER, IN, kAnySub, G_NONE, K, K, {ACT_LOG_SIGNAL, ACT_SIP_ANSWER}},
    {EV_UART_ANSWER, NO, kAnySub, G_NONE, K, K, {ACT_LOG_SIGNAL, ACT_START_NOTIFICATION_THREAD}},
    {EV_UART_ANSWER, AS, kAnySub, G_ASSIST_ONLINE, K, K, {ACT_LOG_SIGNAL, ACT_SIP_ANSWER}},
    {EV_UART_ANSWER, AS, kAnySub, G_NONE, K, K, {ACT_LOG_SIGNAL, ACT_START_ASSISTANT_THREAD}},
    {EV_UART_ANSWER, kAnyType, kAnySub, G_NONE, K, K, {ACT_LOG_SIGNAL}},

    {EV_UART_BYE, kAnyType, SIP | UART, G_NONE, EMPTY, IDLE,
     {ACT_LOG_SIGNAL, ACT_HANGUP_STORED_CALL, ACT_SEND_BYE, ACT_LOG_ALL_CALLS_DONE, ACT_ENTER_NEXT}},
    {EV_UART_BYE, kAnyType, kAnySub, G_NONE, EMPTY, IDLE,
     {ACT_LOG_SIGNAL, ACT_HANGUP_STORED_CALL, ACT_SEND_BYE, ACT_ENTER_NEXT}},

    {EV_UART_OPEN_HANDSET, kAnyType, kAnySub, G_NONE, K, K, {ACT_LOG_SIGNAL, ACT_SEND_DIGIT}},

    {EV_PROMPT_TRIGGER, E, kAnySub, G_ASSIST_OFFLINE, ASSIST, K, {ACT_ENTER_NEXT, ACT_SEND_CALL_TH_PROMPT}},
    {EV_PROMPT_TRIGGER, kAnyType, kAnySub, G_NONE, K, K, {}},
    {EV_PROMPT_PLAYED, AS, kAnySub, G_NONE, EMPTY, IDLE, {ACT_SEND_BYE, ACT_ENTER_NEXT}},
    {EV_PROMPT_PLAYED, kAnyType, kAnySub, G_NONE, K, K, {}},
    {EV_NOTIFICATION_PLAY, E | AS, kAnySub, G_NONE, NOTIF, K, {ACT_ENTER_NEXT, ACT_SEND_CALL_TH_PROMPT}},
    {EV_NOTIFICATION_PLAY, kAnyType, kAnySub, G_NONE, K, K, {}},
    {EV_NOTIFICATION_EMPTY, E | AS, kAnySub, G_NONE, EMPTY, IDLE,
     {ACT_SET_NOTIFICATION, ACT_ENTER_NEXT, ACT_CLEAR_NOTIFICATION}},
    {EV_NOTIFICATION_EMPTY, kAnyType, kAnySub, G_NONE, K, K, {}},
    {EV_NOTIFICATION_ENDED, NO, kAnySub, G_NONE, EMPTY, IDLE, {ACT_SEND_BYE, ACT_ENTER_NEXT}},
    {EV_NOTIFICATION_ENDED, kAnyType, kAnySub, G_NONE, K, K, {}},
    {EV_NOTIFICATION_STOP, NO, kAnySub, G_NONE, EMPTY, IDLE, {ACT_SEND_BYE, ACT_ENTER_NEXT}},
    {EV_NOTIFICATION_STOP, kAnyType, kAnySub, G_NONE, K, K, {}},
};

// Evaluated during lookup, before any action of the row has run, so a row cannot satisfy its own
// guard.
bool guard_ok(const CallCore &c, Guard g)
{
    switch (g) {
    case G_NONE: return true;
    case G_ASSIST_ONLINE: return c.assist_online;
    case G_ASSIST_OFFLINE: return !c.assist_online;
    case G_REGISTERED: return c.sip_registered;
    case G_UNREGISTERED: return !c.sip_registered;
    // Set by ACT_STORE_BYE_ON_BUSY when the call was dialled. If true, a busy close of an outgoing
    // call sends BYE and returns to EMPTY; if false, the call record is cleared but the type stays
    // CALL_OUTGOING.
    case G_BYE_ON_BUSY: return c.bye_on_busy;
    }
    // Reached only by a value outside the enum; its row is then skipped.
    return false;
}

// Names the executor actions whose result matters to call_run. A false from any other action is
// ignored and the row carries on.
bool checked(CallAction a)
{
    return a == ACT_LOOKUP_GATE_HOST || a == ACT_DIAL || a == ACT_SEND_CALL_TH || a == ACT_SEND_CALL_TH_PROMPT;
}

const char *signal_line(CallEventKind k)
{
    switch (k) {
    case EV_UART_DIAL: return "UART_EVENT_DIAL";
    case EV_UART_SOS: return "UART_EVENT_SOS";
    case EV_UART_SOS_FAILED: return "UART_EVENT_SOS_FAILED";
    case EV_UART_CONCIERGE: return "UART_EVENT_CONCIERGE";
    case EV_UART_CONSIERGE_FAILED: return "UART_EVENT_CONSIERGE_FAILED";
    case EV_UART_DIAL_GATE: return "UART_EVENT_DIAL_GATE";
    case EV_UART_ANSWER: return "UART_EVENT_ANSWER";
    case EV_UART_BYE: return "UART_EVENT_BYE";
    case EV_UART_OPEN_HANDSET: return "Open from handset!";
    default: return call_event_name(k);
    }
}

// call_run's own actions.
bool run_own(CallCore &c, const CallStep &step, CallAction a, const CallEvent &ev)
{
    switch (a) {
    case ACT_ENTER_NEXT:
        // Type before subtype, because entering EMPTY forces IDLE and would wipe a subtype set
        // earlier. kKeep leaves that half of the state as it is.
        if (step.next_type != kKeep) change_call_type(c, CallType(step.next_type));
        if (step.next_subtype != kKeep) set_call_subtype(c, CallSubtype(step.next_subtype));
        return true;
    // Used ahead of ACT_ENTER_NEXT when an incoming call replaces an assistant call: the type
    // passes through EMPTY, so the subtype is reset to IDLE and type_serial rises by two instead
    // of one.
    case ACT_SET_EMPTY: change_call_type(c, CALL_TYPE_EMPTY); return true;
    // Lets EV_NOTIFICATION_EMPTY pass through NOTIFICATION on its way to EMPTY. Starting from
    // EMPTY, ACT_ENTER_NEXT alone would change nothing, as change_call_type skips an equal type.
    case ACT_SET_NOTIFICATION: change_call_type(c, CALL_TYPE_NOTIFICATION); return true;
    case ACT_SET_APARTMENT: c.apartment = ev.apartment; return true;
    case ACT_CLEAR_APARTMENT: c.apartment = 0; return true;
    case ACT_STORE_BYE_ON_BUSY: c.bye_on_busy = ev.bye_on_busy; return true;
    case ACT_SET_REGISTERED: c.sip_registered = true; return true;
    case ACT_CLEAR_REGISTERED: c.sip_registered = false; return true;
    case ACT_LOG_INCOMING_ASSIST: LOGI("Incoming assist call"); return true;
    case ACT_LOG_INCOMING_CALL: LOGI("Incoming call to %s (%s)", ev.uri.c_str(), ev.user.c_str()); return true;
    case ACT_LOG_CALL_CLOSED:
        LOGI("CALL CLOSED. Answer type = %s, subtype = %s, call_code = %u", call_type_name(c.type),
             call_subtype_name(c.subtype), ev.code);
        return true;
    // More than a log line: it also resets the apartment to 0, which stands for "no apartment" and
    // selects the shorter messages.
    case ACT_LOG_SIP_CALL_DONE: {
        unsigned apt = c.apartment;
        if (apt) {
            LOGI("SIP call done for apartment %u, handset is down", apt);
            LOGI("All calls are done for apartment %u", apt);
            c.apartment = 0;
        } else {
            LOGI("SIP call done, handset is down");
            LOGI("All calls are done");
        }
        return true;
    }
    case ACT_LOG_INCOMING_BYE: LOGD("CALL_INCOMING: Sending BYE..."); return true;
    case ACT_LOG_OUTGOING_BYE: LOGD("CALL_OUTGOING: Sending BYE..."); return true;
    // Clears the apartment too. Only the EV_UART_BYE row for answered subtypes uses it; a BYE in
    // any other subtype leaves the number in place.
    case ACT_LOG_ALL_CALLS_DONE: {
        unsigned apt = c.apartment;
        if (apt) {
            LOGI("All calls are done for apartment %u", apt);
            c.apartment = 0;
        } else {
            LOGI("All calls are done");
        }
        return true;
    }
    case ACT_LOG_REGISTRATION_FAIL: LOGE("SIP registration fail"); return true;
    case ACT_LOG_NO_SIP_SERVER: LOGE("Ошибка, sip сервер не задан"); return true;
    case ACT_LOG_SIGNAL: LOGI("%s", signal_line(ev.kind)); return true;
    case ACT_LOG_DTMF: LOGI("Get SSRC change or DTMF event. Send open to UART... = %s", ev.key.c_str()); return true;
    default: return false;  // not ours
    }
}

}  // namespace

// Scans from the top and stops at the first match, so specific rows must come before general ones.
// It changes nothing in CallCore.
CallStep call_lookup(const CallCore &c, const CallEvent &ev)
{
    CallStep step;
    int type = c.type, subtype = c.subtype;
    // An out-of-range value yields an empty mask, which no row can match, and also keeps the shift
    // within the valid range.
    unsigned tb = type >= 0 && type <= 4 ? T(type) : 0, sb = subtype >= 0 && subtype <= 4 ? T(subtype) : 0;
    for (const Row &r : kRows) {
        if (r.event != ev.kind || !(r.types & tb) || !(r.subtypes & sb) || !guard_ok(c, r.guard)) continue;
        step.found = true;
        step.next_type = r.next_type;
        step.next_subtype = r.next_subtype;
        // Copies the actions out, so the step does not depend on the table row.
        step.actions.assign(r.actions.begin(), r.actions.end());
        return step;
    }
    return step;
}

// Returns the kinds of the events handled, in order. A gate dial whose host lookup fails gives
// EV_UART_DIAL_GATE, EV_GATE_NO_HOST; a successful dial gives EV_UART_DIAL, EV_DIAL_OK. A kind is
// recorded even if no row matched it.
std::vector<CallEventKind> call_run(CallCore &c, const CallEvent &in, CallExecutor exec, void *arg)
{
    std::vector<CallEventKind> rows;
    CallEvent ev = in;
    // At most a row and the row of its result: a chain cannot loop.
    for (int depth = 0; depth < 4; depth++) {
        CallStep step = call_lookup(c, ev);
        rows.push_back(ev.kind);
        if (!step.found) break;
        // EV_COUNT is not a real event, so it can mean that no follow-up is due.
        CallEventKind follow = EV_COUNT;
        for (CallAction a : step.actions) {
            if (run_own(c, step, a, ev)) continue;
            // Without an executor every outside action counts as successful, so the state changes
            // can be run on their own.
            bool ok = exec ? exec(a, ev, arg) : true;
            // Both outcomes are reported. EV_DIAL_OK moves an outgoing call from DIAL to WAIT,
            // while EV_DIAL_FAILED has an empty row and leaves the state alone. There is no break
            // here because ACT_DIAL is the last action in its rows.
            if (a == ACT_DIAL) {
                follow = ok ? EV_DIAL_OK : EV_DIAL_FAILED;
            } else if (checked(a) && !ok) {
                // The rest of the row is dropped. After a failed host lookup the apartment and
                // type are thus still the old ones. ACT_SEND_CALL_TH comes after ACT_ENTER_NEXT,
                // so a refused incoming call is already CALL_INCOMING and finds the row that
                // rejects it and returns to EMPTY.
                follow = a == ACT_LOOKUP_GATE_HOST ? EV_GATE_NO_HOST : EV_CALL_TH_REFUSED;
                break;
            }
        }
        if (follow == EV_COUNT) break;
        // Only the kind is replaced; the follow-up row works with the same event data, such as the
        // close code and the URI.
        ev.kind = follow;
    }
    return rows;
}

// Builds the user to dial and returns 1 only if it fitted completely. The number comes from
// c.apartment, not from the event, so the apartment must be set or cleared before the dial, as the
// dialling rows do.
int call_dial_user(const CallCore &c, const CallEvent &ev, char *out, size_t outsz)
{
    int n;
    if (ev.named) {
        n = snprintf(out, outsz, "%s", ev.target.c_str());
        if (n >= 0 && size_t(n) < outsz) LOGI("Calling to %s flat...", out);
    } else if (ev.house == 0 || c.direct_mode) {
        n = snprintf(out, outsz, "%u", unsigned(c.apartment));
        if (n >= 0 && size_t(n) < outsz) LOGI("Calling to %s flat...", out);
    } else {
        // The house is padded to at least four digits and the apartment is not padded: house 12,
        // apartment 45 gives "001245".
        n = snprintf(out, outsz, "%04u%u", unsigned(ev.house), unsigned(c.apartment));
        if (n >= 0 && size_t(n) < outsz) LOGI("Calling to %u house %u flat...", unsigned(ev.house), unsigned(c.apartment));
    }
    // snprintf returns the length it needed without the terminator, so a result equal to outsz
    // already means the text was cut.
    return n >= 0 && size_t(n) < outsz ? 1 : 0;
}

// Formats the peer's endpoint as an RTSP-style transport value. Returns 0 for a null peer, a
// non-IPv4 family or a buffer that is too small; only with 1 is out complete.
int call_video_transport(const struct sockaddr_in *peer, char *out, size_t outsz)
{
    if (!peer || peer->sin_family != AF_INET) return 0;
    char addr[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &peer->sin_addr, addr, sizeof addr)) return 0;
    // sin_port is in network byte order and would print swapped on a little-endian machine without
    // this conversion.
    int port = ntohs(peer->sin_port);
    LOGI("Baresip endpoint: %s:%d", addr, port);
    int n = snprintf(out, outsz, "RTP/AVP/UDP;unicast;client_port=%d-12345;address=%s", port, addr);
    return n > 0 && size_t(n) < outsz ? 1 : 0;
}

// Returns a bit set: 1 for the first door, 2 for the second, and 3 if both are configured with the
// same key. The whole string must match. A null setting falls back to "1" or "2", whereas an empty
// one is compared as it is.
unsigned call_dtmf_doors(const char *key, const char *dtmf_1, const char *dtmf_2)
{
    if (!key) return 0;
    unsigned doors = 0;
    if (strcmp(key, dtmf_1 ? dtmf_1 : "1") == 0) doors |= 1;
    if (strcmp(key, dtmf_2 ? dtmf_2 : "2") == 0) doors |= 2;
    return doors;
}

// Only the first character of the setting is used. Unlike in call_dtmf_doors, an empty setting
// falls back to '1' just as null does, so the result is never a zero character.
char call_handset_digit(const char *dtmf_1)
{
    return dtmf_1 && *dtmf_1 ? dtmf_1[0] : '1';
}
