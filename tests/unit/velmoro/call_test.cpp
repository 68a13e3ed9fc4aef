// The call state machine alone: every transition of the table, with the
// actions the SIP side is asked to run, in order.
#include "call.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "logger.h"
#include "stderr_capture.h"

namespace {

// Starting state of the call core for one case. Rows fill it by position, so {OUT, WAIT, true,
// true, false, 42} means assist online, registered, no bye_on_busy, apartment 42. Reordering the
// fields would silently change the meaning of the rows. The defaults give the usual online and
// registered core, so a row spells out just what differs.
struct Start {
    int type;
    int subtype;
    bool assist_online = true;
    bool registered = true;
    bool bye_on_busy = false;
    uint16_t apartment = 0;
};

// Test double for the SIP side. It is passed through call_run as the opaque argument and filled by
// Exec; done keeps the call order and repeats, while fail is looked up by value.
struct Recorder {
    std::vector<CallAction> done;
    std::set<CallAction> fail;  // checked actions that fail
};

// Executor handed to call_run. An action is recorded before its result is decided, so a failing
// action still shows up in the expected text. The return value is what the machine branches on,
// and ev is a mutable reference so that a lookup can pass its host on to later steps.
bool Exec(CallAction a, CallEvent &ev, void *arg)
{
    // The pointer is used unchecked, so a null argument is acceptable just for events whose
    // transition runs no action.
    auto *r = static_cast<Recorder *>(arg);
    r->done.push_back(a);
    if (a == ACT_LOOKUP_GATE_HOST && !r->fail.count(a)) ev.host = "gate.example";
    return !r->fail.count(a);
}

// Writes the fields directly instead of using the setters. set_call_type logs, and moving to EMPTY
// through it puts the subtype back to IDLE, so combinations such as EMPTY with WAIT could not be
// set up that way.
void Prepare(CallCore &c, const Start &s)
{
    c.type = s.type;
    c.subtype = s.subtype;
    c.assist_online = s.assist_online;
    c.sip_registered = s.registered;
    c.bye_on_busy = s.bye_on_busy;
    c.apartment = s.apartment;
}

// Builds an event with just its kind and apartment; the remaining fields keep the defaults of
// CallEvent. Events that need a house, a target or bye_on_busy set them on the returned value.
CallEvent Ev(CallEventKind k, uint16_t apt = 0)
{
    CallEvent e;
    e.kind = k;
    e.apartment = apt;
    return e;
}

// Chooses the event kind from the SIP status as well as storing it: 486 becomes
// EV_SIP_CLOSED_BUSY, while 200 and 404 become EV_SIP_CLOSED. The code itself is kept because the
// closing log line prints it.
CallEvent Closed(unsigned code)
{
    CallEvent e = Ev(code == 486 ? EV_SIP_CLOSED_BUSY : EV_SIP_CLOSED);
    e.code = code;
    return e;
}

// Joins the names with single spaces and no trailing one, so one string comparison checks which
// actions ran, how often and in what order. An empty list gives "", which is how a row states that
// nothing was run.
std::string Names(const std::vector<CallAction> &v)
{
    std::string s;
    for (CallAction a : v) s += std::string(s.empty() ? "" : " ") + call_action_name(a);
    return s;
}

// Short int aliases keep a table row readable and match the int columns of Start and Case.
constexpr int EMPTY = CALL_TYPE_EMPTY, ASSIST = CALL_TYPE_ASSISTANT, NOTIF = CALL_TYPE_NOTIFICATION,
              IN = CALL_TYPE_CALL_INCOMING, OUT = CALL_TYPE_CALL_OUTGOING;
constexpr int IDLE = CALL_SUBTYPE_IDLE, DIAL = CALL_SUBTYPE_DIAL, WAIT = CALL_SUBTYPE_WAIT,
              ASIP = CALL_SUBTYPE_ANSWER_SIP, AUART = CALL_SUBTYPE_ANSWER_UART;

// One row: start state, event, actions made to fail, then the expected action text and final
// state. The failing action belongs in the expected text too, because Exec records it before
// refusing.
struct Case {
    const char *name;
    Start start;
    CallEvent ev;
    std::set<CallAction> fail;
    std::string actions;  // what the SIP side runs
    int type, subtype;
    int apartment = -1;  // -1: not checked
};

// Runs a single event from a fresh core per row, so rows are independent and can be added or moved
// freely. The action text and the final state are both checked, because several transitions run
// the same actions and differ just in where they end.
TEST(CallMachine, TransitionTable)
{
    // Events shared by rows or needing more than Ev can set. Each row stores its own copy, so they
    // must be complete before the table is built.
    CallEvent in42 = Ev(EV_SIP_INCOMING, 42);
    CallEvent gate = Ev(EV_UART_DIAL_GATE, 7);
    gate.house = 12;
    gate.bye_on_busy = true;
    // Paired rows pin down the branches. A dial ends in WAIT when ACT_DIAL succeeds but stays in
    // DIAL when it fails. A refused SEND_CALL_TH adds REJECT_CURRENT_CALL and CLEAR_CURRENT_CALL
    // and returns to EMPTY. An outgoing call closed with 486 sends BYE with bye_on_busy set, and
    // otherwise stays OUT/WAIT. A final apartment of 0 shows that the number was cleared, as when
    // a talking call for 42 is hung up; the same hangup while ringing leaves 42 in place.
    const Case cases[] = {
        // make_outgoing_call through the door controller's events
        {"dial while idle", {EMPTY, IDLE}, Ev(EV_UART_DIAL, 42), {},
         "END_CURRENT_CALL PREPARE_VIDEO DIAL", OUT, WAIT, 42},
        {"dial that fails to connect stays DIAL", {EMPTY, IDLE}, Ev(EV_UART_DIAL, 42), {ACT_DIAL},
         "END_CURRENT_CALL PREPARE_VIDEO DIAL", OUT, DIAL, 42},
        {"dial while unregistered does nothing", {EMPTY, IDLE, true, false}, Ev(EV_UART_DIAL, 42), {}, "", EMPTY,
         IDLE, 0},
        {"dial during a call ends it first", {IN, WAIT}, Ev(EV_UART_DIAL, 5), {},
         "END_CURRENT_CALL PREPARE_VIDEO DIAL", OUT, WAIT, 5},
        {"trying call without the dial bit", {EMPTY, IDLE}, Ev(EV_UART_TRYING_CALL, 3), {}, "", OUT, DIAL, 0},
        {"trying call with the dial bit", {EMPTY, IDLE}, Ev(EV_UART_TRYING_CALL_DIAL, 3), {},
         "END_CURRENT_CALL PREPARE_VIDEO DIAL", OUT, WAIT, 3},
        {"trying call with the dial bit, unregistered", {EMPTY, IDLE, true, false}, Ev(EV_UART_TRYING_CALL_DIAL, 3),
         {}, "SEND_SET_ERR", OUT, DIAL, 0},
        {"SOS", {EMPTY, IDLE, true, true, false, 9}, Ev(EV_UART_SOS), {}, "PREPARE_VIDEO DIAL", OUT, WAIT, 0},
        {"SOS unregistered dropped", {EMPTY, IDLE, true, false}, Ev(EV_UART_SOS), {}, "", EMPTY, IDLE},
        {"SOS_FAILED unregistered", {EMPTY, IDLE, true, false}, Ev(EV_UART_SOS_FAILED), {}, "SEND_SET_ERR", EMPTY,
         IDLE},
        {"SOS_FAILED", {EMPTY, IDLE}, Ev(EV_UART_SOS_FAILED), {}, "PREPARE_VIDEO DIAL", OUT, WAIT},
        {"concierge", {EMPTY, IDLE}, Ev(EV_UART_CONCIERGE), {}, "PREPARE_VIDEO DIAL", OUT, WAIT},
        {"concierge unregistered dropped", {EMPTY, IDLE, true, false}, Ev(EV_UART_CONCIERGE), {}, "", EMPTY, IDLE},
        {"consierge failed unregistered", {EMPTY, IDLE, true, false}, Ev(EV_UART_CONSIERGE_FAILED), {},
         "SEND_SET_ERR", EMPTY, IDLE},
        {"consierge failed", {EMPTY, IDLE}, Ev(EV_UART_CONSIERGE_FAILED), {}, "PREPARE_VIDEO DIAL", OUT, WAIT},
        {"gate call with a host", {EMPTY, IDLE}, gate, {}, "LOOKUP_GATE_HOST PREPARE_VIDEO DIAL", OUT, WAIT, 7},
        {"gate call without a host", {EMPTY, IDLE}, gate, {ACT_LOOKUP_GATE_HOST},
         "LOOKUP_GATE_HOST SEND_SET_ERR", EMPTY, IDLE, 0},

        // SIP event 10
        {"outgoing answered by the apartment", {OUT, WAIT}, Ev(EV_SIP_ESTABLISHED), {},
         "STORE_CURRENT_CALL START_VIDEO SEND_ANSWER", OUT, ASIP},
        {"incoming established", {IN, WAIT}, Ev(EV_SIP_ESTABLISHED), {}, "STORE_CURRENT_CALL START_VIDEO", IN,
         WAIT},

        // SIP event 11
        {"assist call closed", {ASSIST, IDLE}, Closed(200), {},
         "CLEAR_CURRENT_CALL STOP_VIDEO SEND_BYE", EMPTY, IDLE},
        {"incoming closed after answer", {IN, ASIP, true, true, false, 42}, Closed(200), {},
         "CLEAR_CURRENT_CALL STOP_VIDEO SEND_BYE", EMPTY, IDLE, 0},
        {"incoming closed busy", {IN, WAIT}, Closed(486), {}, "CLEAR_CURRENT_CALL STOP_VIDEO SEND_BYE", EMPTY,
         IDLE},
        {"outgoing busy, bye_on_busy 1", {OUT, WAIT, true, true, true}, Closed(486), {},
         "CLEAR_CURRENT_CALL STOP_VIDEO SEND_BYE", EMPTY, IDLE},
        {"outgoing busy, bye_on_busy 0 stays", {OUT, WAIT, true, true, false}, Closed(486), {},
         "CLEAR_CURRENT_CALL STOP_VIDEO", OUT, WAIT},
        {"outgoing closed after answer", {OUT, ASIP, true, true, false, 42}, Closed(200), {},
         "CLEAR_CURRENT_CALL STOP_VIDEO SEND_BYE", EMPTY, IDLE, 0},
        {"outgoing failing before answer stays", {OUT, WAIT, true, true, true, 42}, Closed(404), {},
         "CLEAR_CURRENT_CALL STOP_VIDEO", OUT, WAIT, 42},
        {"outgoing closed after the handset took it", {OUT, AUART, true, true, false, 42}, Closed(200), {},
         "CLEAR_CURRENT_CALL STOP_VIDEO", OUT, AUART, 42},
        {"closed while idle", {EMPTY, IDLE}, Closed(200), {}, "CLEAR_CURRENT_CALL STOP_VIDEO", EMPTY, IDLE},
        {"a rejected second call closes during a talk", {OUT, ASIP, true, true, true, 42}, Ev(EV_SIP_CLOSED_OTHER),
         {}, "", OUT, ASIP, 42},
        {"a rejected second call closes while ringing", {OUT, WAIT, true, true, true}, Ev(EV_SIP_CLOSED_OTHER), {},
         "", OUT, WAIT},

        // SIP event 7
        {"incoming to an apartment", {EMPTY, IDLE}, in42, {}, "STORE_CURRENT_CALL SEND_CALL_TH", IN, WAIT, 42},
        {"incoming, CALL_TH refused: 486 and no current call", {EMPTY, IDLE}, in42, {ACT_SEND_CALL_TH},
         "STORE_CURRENT_CALL SEND_CALL_TH REJECT_CURRENT_CALL CLEAR_CURRENT_CALL", EMPTY, IDLE},
        {"incoming while busy is rejected", {IN, WAIT}, in42, {}, "REJECT_INCOMING", IN, WAIT},
        {"incoming during an outgoing call is rejected", {OUT, ASIP}, in42, {}, "REJECT_INCOMING", OUT, ASIP},
        {"incoming replaces an online assist call", {ASSIST, IDLE}, in42, {},
         "UA_HANGUP_CURRENT CLEAR_CURRENT_CALL STOP_VIDEO SEND_BYE STORE_CURRENT_CALL SEND_CALL_TH", IN, WAIT, 42},
        {"incoming ends an offline prompt", {ASSIST, IDLE, false}, in42, {},
         "SEND_BYE STORE_CURRENT_CALL SEND_CALL_TH", IN, WAIT, 42},
        {"incoming during a notification", {NOTIF, IDLE}, in42, {}, "STORE_CURRENT_CALL SEND_CALL_TH", IN, WAIT, 42},
        {"assist call while idle and online", {EMPTY, IDLE, true, true, false, 9}, Ev(EV_SIP_INCOMING_ASSIST), {},
         "STORE_CURRENT_CALL SEND_CALL_TH", ASSIST, IDLE, 0},
        {"assist call, CALL_TH refused", {EMPTY, IDLE}, Ev(EV_SIP_INCOMING_ASSIST), {ACT_SEND_CALL_TH},
         "STORE_CURRENT_CALL SEND_CALL_TH REJECT_CURRENT_CALL CLEAR_CURRENT_CALL", EMPTY, IDLE},
        {"assist call while offline is rejected", {EMPTY, IDLE, false}, Ev(EV_SIP_INCOMING_ASSIST), {},
         "REJECT_INCOMING", EMPTY, IDLE},
        {"assist call during an outgoing call is rejected", {OUT, WAIT}, Ev(EV_SIP_INCOMING_ASSIST), {},
         "REJECT_INCOMING", OUT, WAIT},

        // SIP event 14 and the handset's open key
        {"DTMF in any state", {OUT, ASIP}, Ev(EV_SIP_DTMF), {}, "DTMF_OPEN", OUT, ASIP},
        {"open from handset", {OUT, ASIP}, Ev(EV_UART_OPEN_HANDSET), {}, "SEND_DIGIT", OUT, ASIP},

        // UART_EVENT_ANSWER
        {"handset answers a ringing outgoing call", {OUT, WAIT}, Ev(EV_UART_ANSWER), {}, "SIP_HANGUP_CURRENT", OUT,
         AUART},
        {"handset answer after the apartment answered", {OUT, ASIP}, Ev(EV_UART_ANSWER), {}, "", OUT, ASIP},
        {"handset answers an incoming call", {IN, WAIT}, Ev(EV_UART_ANSWER), {}, "SIP_ANSWER", IN, WAIT},
        {"handset answers an assist call", {ASSIST, IDLE}, Ev(EV_UART_ANSWER), {}, "SIP_ANSWER", ASSIST, IDLE},
        {"controller answers a prompt", {ASSIST, IDLE, false}, Ev(EV_UART_ANSWER), {}, "START_ASSISTANT_THREAD",
         ASSIST, IDLE},
        {"controller answers a notification", {NOTIF, IDLE}, Ev(EV_UART_ANSWER), {}, "START_NOTIFICATION_THREAD",
         NOTIF, IDLE},
        {"answer while idle", {EMPTY, IDLE}, Ev(EV_UART_ANSWER), {}, "", EMPTY, IDLE},

        // UART_EVENT_BYE
        {"handset hangs up a talking call", {OUT, ASIP, true, true, false, 42}, Ev(EV_UART_BYE), {},
         "HANGUP_STORED_CALL SEND_BYE", EMPTY, IDLE, 0},
        {"handset hangs up after taking the call", {OUT, AUART, true, true, false, 42}, Ev(EV_UART_BYE), {},
         "HANGUP_STORED_CALL SEND_BYE", EMPTY, IDLE, 0},
        {"handset hangs up a ringing call", {OUT, WAIT, true, true, false, 42}, Ev(EV_UART_BYE), {},
         "HANGUP_STORED_CALL SEND_BYE", EMPTY, IDLE, 42},
        {"bye while idle", {EMPTY, IDLE}, Ev(EV_UART_BYE), {}, "HANGUP_STORED_CALL SEND_BYE", EMPTY, IDLE},

        // prompts and notifications
        {"prompt trigger while idle and offline", {EMPTY, IDLE, false}, Ev(EV_PROMPT_TRIGGER), {},
         "SEND_CALL_TH_PROMPT", ASSIST, IDLE},
        {"prompt trigger refused", {EMPTY, IDLE, false}, Ev(EV_PROMPT_TRIGGER), {ACT_SEND_CALL_TH_PROMPT},
         "SEND_CALL_TH_PROMPT REJECT_CURRENT_CALL CLEAR_CURRENT_CALL", EMPTY, IDLE},
        {"prompt trigger while online does nothing", {EMPTY, IDLE, true}, Ev(EV_PROMPT_TRIGGER), {}, "", EMPTY,
         IDLE},
        {"prompt trigger while busy does nothing", {IN, WAIT, false}, Ev(EV_PROMPT_TRIGGER), {}, "", IN, WAIT},
        {"prompt played", {ASSIST, IDLE, false}, Ev(EV_PROMPT_PLAYED), {}, "SEND_BYE", EMPTY, IDLE},
        {"prompt played after a call took over", {IN, WAIT}, Ev(EV_PROMPT_PLAYED), {}, "", IN, WAIT},
        {"notification while idle", {EMPTY, IDLE}, Ev(EV_NOTIFICATION_PLAY), {}, "SEND_CALL_TH_PROMPT", NOTIF,
         IDLE},
        {"notification cuts a prompt", {ASSIST, IDLE, false}, Ev(EV_NOTIFICATION_PLAY), {}, "SEND_CALL_TH_PROMPT",
         NOTIF, IDLE},
        {"notification refused", {EMPTY, IDLE}, Ev(EV_NOTIFICATION_PLAY), {ACT_SEND_CALL_TH_PROMPT},
         "SEND_CALL_TH_PROMPT CLEAR_NOTIFICATION", EMPTY, IDLE},
        {"notification during a call ignored", {OUT, WAIT}, Ev(EV_NOTIFICATION_PLAY), {}, "", OUT, WAIT},
        {"unusable notification request", {EMPTY, IDLE}, Ev(EV_NOTIFICATION_EMPTY), {}, "CLEAR_NOTIFICATION", EMPTY,
         IDLE},
        {"notification ended", {NOTIF, IDLE}, Ev(EV_NOTIFICATION_ENDED), {}, "SEND_BYE", EMPTY, IDLE},
        {"notification stopped", {NOTIF, IDLE}, Ev(EV_NOTIFICATION_STOP), {}, "SEND_BYE", EMPTY, IDLE},
        {"stop without a notification", {OUT, WAIT}, Ev(EV_NOTIFICATION_STOP), {}, "", OUT, WAIT},

        // registration
        {"registered", {EMPTY, IDLE, true, false}, Ev(EV_SIP_REGISTERED), {}, "", EMPTY, IDLE},
    };
    LogSetLevel(6);
    for (const Case &c : cases) {
        CallCore core;
        Prepare(core, c.start);
        // A new recorder per row keeps the actions of one case out of the next one's text.
        Recorder r;
        r.fail = c.fail;
        call_run(core, c.ev, Exec, &r);
        EXPECT_EQ(Names(r.done), c.actions) << c.name;
        // Compares names instead of numbers so that a failure prints readable states. The expected
        // column holds valid constants, so a state out of range, which reads "Unknown state",
        // still fails.
        EXPECT_STREQ(call_type_name(core.type), call_type_name(c.type)) << c.name;
        EXPECT_STREQ(call_subtype_name(core.subtype), call_subtype_name(c.subtype)) << c.name;
        // The core's apartment cannot be negative, which leaves -1 free as the marker for rows
        // that do not care; 0 is a real expectation and is checked.
        if (c.apartment >= 0) {
            EXPECT_EQ(core.apartment, c.apartment) << c.name;
        }
    }
}

// Guards against holes in the transition table: each event must find a row in 5 types x 5 subtypes
// x 8 flag sets, which is 200 states, including pairs the machine may not reach by itself. Only
// the lookup is made, so no action runs and no state changes. The bounds of 4 are written out, so
// a new type or subtype needs them raised, while new events are covered through EV_COUNT.
TEST(CallMachine, EveryEventHasARowInEveryState)
{
    for (int k = 0; k < EV_COUNT; k++) {
        for (int t = 0; t <= 4; t++) {
            for (int s = 0; s <= 4; s++) {
                // The three low bits stand for assist_online, registered and bye_on_busy. For
                // example, flags = 5 is binary 101: online, not registered, bye_on_busy set.
                for (int flags = 0; flags < 8; flags++) {
                    CallCore core;
                    Prepare(core, {t, s, bool(flags & 1), bool(flags & 2), bool(flags & 4)});
                    EXPECT_TRUE(call_lookup(core, Ev(CallEventKind(k))).found)
                        << call_event_name(k) << " in " << call_type_name(t) << "/" << call_subtype_name(s);
                }
            }
        }
    }
}

// Both events go through the same core, so the second check proves that the flag is cleared again
// and was not just left at a default.
TEST(CallMachine, RegistrationFlagFollowsTheStack)
{
    CallCore core;
    // Exec would dereference the null recorder if it were called, so this also requires that
    // registration changes run no actions.
    call_run(core, Ev(EV_SIP_REGISTERED), Exec, nullptr);
    EXPECT_TRUE(core.sip_registered);
    call_run(core, Ev(EV_SIP_UNREGISTERED), Exec, nullptr);
    EXPECT_FALSE(core.sip_registered);
}

// Follows bye_on_busy from the dialling event into the core and on to a later close, which the
// single-event table cannot show.
TEST(CallMachine, ByeOnBusyIsStoredByTheDial)
{
    CallCore core;
    // The core has to be registered here: without registration this event runs just SEND_SET_ERR
    // and places no call. bye_on_busy starts out false, so a true value afterwards can come only
    // from the event.
    Prepare(core, {EMPTY, IDLE});
    CallEvent e = Ev(EV_UART_SOS_FAILED);
    e.bye_on_busy = true;
    // With no executor given, the test relies on nothing but the state left in the core.
    call_run(core, e, nullptr, nullptr);
    EXPECT_TRUE(core.bye_on_busy);
    // The same call closed busy then ends with BYE.
    Recorder r;
    // Must run on the same core. With the flag still false, an outgoing call closed with 486 would
    // stop after STOP_VIDEO and keep its type.
    call_run(core, Closed(486), Exec, &r);
    EXPECT_EQ(Names(r.done), "CLEAR_CURRENT_CALL STOP_VIDEO SEND_BYE");
    EXPECT_EQ(core.type, EMPTY);
}

// The log lines of the transitions, in the order they are printed.
TEST(CallMachine, LogLinesInOrder)
{
    // The lines are fragments searched for in the output, not whole log lines, so prefixes and
    // extra lines in between are tolerated.
    struct Case {
        const char *name;
        Start start;
        CallEvent ev;
        std::vector<std::string> lines;
    } cases[] = {
        {"apartment call closed after answer", {IN, ASIP, true, true, false, 42}, Closed(200),
         {"CALL CLOSED. Answer type = CALL_INCOMING, subtype = ANSWER_SIP, call_code = 200",
          "SIP call done for apartment 42, handset is down", "All calls are done for apartment 42",
          "CALL_INCOMING: Sending BYE...", "Changed type from CALL_INCOMING to EMPTY",
          "EMPTY: changed subtype from ANSWER_SIP to IDLE"}},
        {"outgoing closed after answer, no apartment", {OUT, ASIP}, Closed(200),
         {"CALL CLOSED. Answer type = CALL_OUTGOING, subtype = ANSWER_SIP, call_code = 200",
          "SIP call done, handset is down", "All calls are done", "CALL_OUTGOING: Sending BYE...",
          "Changed type from CALL_OUTGOING to EMPTY"}},
        {"handset bye", {OUT, AUART, true, true, false, 7}, Ev(EV_UART_BYE),
         {"UART_EVENT_BYE", "All calls are done for apartment 7", "Changed type from CALL_OUTGOING to EMPTY"}},
        {"gate without host", {EMPTY, IDLE}, Ev(EV_UART_DIAL_GATE), {"UART_EVENT_DIAL_GATE",
                                                                    "Ошибка, sip сервер не задан"}},
        {"sos failed unregistered", {EMPTY, IDLE, true, false}, Ev(EV_UART_SOS_FAILED), {"SIP registration fail"}},
        {"assist call", {EMPTY, IDLE}, Ev(EV_SIP_INCOMING_ASSIST),
         {"Incoming assist call", "Changed type from EMPTY to ASSISTANT"}},
        {"open from handset", {OUT, ASIP}, Ev(EV_UART_OPEN_HANDSET), {"Open from handset!"}},
    };
    for (const Case &c : cases) {
        CallCore core;
        Prepare(core, c.start);
        Recorder r;
        // Makes the gate row take its path without a host. The other rows do not run this action,
        // so the setting has no effect on them.
        r.fail = {ACT_LOOKUP_GATE_HOST};
        LogSetLevel(LOG_LEVEL_DEBUG);
        // Created once the core and level are ready and scoped to one pass of the loop, so each
        // case searches just the output of its own transition.
        StderrCapture cap;
        call_run(core, c.ev, Exec, &r);
        std::string out = cap.Text();
        // The next search starts here, which is what enforces the order. If "UART_EVENT_BYE", 14
        // characters long, is found at offset 20, the following line is looked for from 34 on, and
        // an earlier occurrence does not count.
        size_t at = 0;
        for (const std::string &l : c.lines) {
            size_t p = out.find(l, at);
            EXPECT_NE(p, std::string::npos) << c.name << ": " << l << "\n" << out;
            // After a miss the position stays put, so one absent line is reported once and does
            // not make the lines after it fail as well.
            if (p != std::string::npos) at = p + l.size();
        }
    }
    // The level outlives the test body, so it goes back to the value the table test runs with.
    LogSetLevel(6);
}

// Checks when the setters print. The two blocks share one core: the second depends on the
// ASSISTANT/WAIT state that the first leaves behind.
TEST(CallSetters, LogOnlyWhatTheyShould)
{
    CallCore core;
    LogSetLevel(LOG_LEVEL_DEBUG);
    {
        StderrCapture cap;
        set_call_type(core, CALL_TYPE_ASSISTANT);
        // This repeat and the change_call_type after it both go from ASSISTANT to ASSISTANT, yet
        // the checks below accept exactly one such line for the two together.
        set_call_type(core, CALL_TYPE_ASSISTANT);
        change_call_type(core, CALL_TYPE_ASSISTANT);
        set_call_subtype(core, CALL_SUBTYPE_WAIT);
        // Setting the same subtype again must stay silent; the search after the first subtype line
        // checks this.
        set_call_subtype(core, CALL_SUBTYPE_WAIT);
        std::string out = cap.Text();
        size_t first = out.find("Changed type from EMPTY to ASSISTANT");
        EXPECT_NE(first, std::string::npos) << out;
        size_t second = out.find("Changed type from ASSISTANT to ASSISTANT");
        EXPECT_NE(second, std::string::npos) << out;
        // Starting one character past the first match finds a second copy if there is one, without
        // hitting the same text again.
        EXPECT_EQ(out.find("Changed type from ASSISTANT to ASSISTANT", second + 1), std::string::npos) << out;
        size_t sub = out.find("ASSISTANT: changed subtype from IDLE to WAIT");
        EXPECT_NE(sub, std::string::npos) << out;
        // "ASSISTANT: " takes 11 characters, so "changed subtype" begins at sub + 11. Searching
        // from sub + 20 skips that occurrence and reports just a further change.
        EXPECT_EQ(out.find("changed subtype", sub + 20), std::string::npos) << out;
    }
    {
        StderrCapture cap;
        set_call_type(core, CALL_TYPE_EMPTY);
        std::string out = cap.Text();
        // The line already carries the name EMPTY, so the type has to change before the subtype is
        // reset. Swapping these two steps in the setter would print ASSISTANT here.
        EXPECT_NE(out.find("EMPTY: changed subtype from WAIT to IDLE"), std::string::npos) << out;
        EXPECT_EQ(core.subtype, CALL_SUBTYPE_IDLE);
    }
    LogSetLevel(6);
    // The core is EMPTY at this point. An equal type counts as "at least", while a higher one does
    // not.
    EXPECT_TRUE(call_type_at_least(core, CALL_TYPE_EMPTY));
    EXPECT_FALSE(call_type_at_least(core, CALL_TYPE_NOTIFICATION));
}

// The array index is the numeric value, so this fixes the numbering as well as the spelling: 0 is
// EMPTY and IDLE, 4 is CALL_OUTGOING and ANSWER_UART. The other tests build their failure messages
// and action texts from these names.
TEST(CallNames, TypesSubtypesAndOutOfRange)
{
    const char *types[] = {"EMPTY", "ASSISTANT", "NOTIFICATION", "CALL_INCOMING", "CALL_OUTGOING"};
    const char *subs[] = {"IDLE", "DIAL", "WAIT", "ANSWER_SIP", "ANSWER_UART"};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(call_type_name(i), types[i]);
        EXPECT_STREQ(call_subtype_name(i), subs[i]);
    }
    // Takes the value just below the range, the first one past its end and one far outside; each
    // must give the fallback text instead of reading beyond a name table.
    for (int bad : {-1, 5, 100}) {
        EXPECT_STREQ(call_type_name(bad), "Unknown state");
        EXPECT_STREQ(call_subtype_name(bad), "Unknown state");
    }
    // Fails when an enumerator is added before the count without a name. The explicit names below
    // also catch entries that have a name but sit in the wrong place.
    for (int a = 0; a < ACT_COUNT; a++) EXPECT_STRNE(call_action_name(a), "ACT_UNKNOWN");
    for (int k = 0; k < EV_COUNT; k++) EXPECT_STRNE(call_event_name(k), "EV_UNKNOWN");
    EXPECT_STREQ(call_event_name(EV_GATE_NO_HOST), "EV_GATE_NO_HOST");
    EXPECT_STREQ(call_event_name(EV_SIP_CLOSED_OTHER), "EV_SIP_CLOSED_OTHER");
    EXPECT_STREQ(call_action_name(ACT_CLEAR_NOTIFICATION), "CLEAR_NOTIFICATION");
    EXPECT_STREQ(call_action_name(ACT_SEND_DIGIT), "SEND_DIGIT");
}

TEST(CallUri, UserPartAndAssistUsers)
{
    struct Case {
        const char *uri;
        const char *user;
    } cases[] = {
        {"sip:1234@host", "1234"},
        {"1234@host", "1234"},
        {"sip:0042@10.0.0.1:5060", "0042"},
        {"@host", ""},
        {"sip:host", ""},
        {"sips:a:b@c", "b"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char out[256] = {};
        uri_user_part(c.uri, out);
        EXPECT_STREQ(out, c.user) << c.uri;
    }
    // The call passes no length, so the 256-byte buffer is part of the contract: 300 characters
    // are cut to 255 plus the terminator.
    std::string longuser = "sip:" + std::string(300, 'u') + "@h";
    char out[256] = {};
    uri_user_part(longuser.c_str(), out);
    EXPECT_EQ(strlen(out), 255u);
    EXPECT_TRUE(call_is_assist_user("0"));
    EXPECT_TRUE(call_is_assist_user("asterisk"));
    // Twelve letters count as an assist user and eleven do not, so these two lines mark the
    // boundary from both sides.
    EXPECT_TRUE(call_is_assist_user("abcdefghijkl"));
    EXPECT_FALSE(call_is_assist_user("abcdefghijk"));
    EXPECT_FALSE(call_is_assist_user("42"));
}

// Shows how the dialled user is put together. House 12 and apartment 5 give "0012" followed by
// "5", so "00125". Four digits is a minimum width: house 12345 is kept whole and gives "123457".
// With house 0 or in direct mode the apartment stands alone, and a named event uses its target
// text instead.
TEST(CallDialUser, NamedHouseAndDirect)
{
    struct Case {
        bool named;
        const char *target;
        uint16_t house, apartment;
        bool direct;
        const char *user;
    } cases[] = {
        {true, "SOS", 0, 0, false, "SOS"},
        {false, "", 0, 42, false, "42"},
        {false, "", 12, 5, false, "00125"},
        {false, "", 12, 7, true, "7"},
        {false, "", 12345, 7, false, "123457"},
    };
    for (const Case &c : cases) {
        CallCore core;
        core.apartment = c.apartment;
        core.direct_mode = c.direct;
        CallEvent e;
        e.named = c.named;
        e.target = c.target;
        e.house = c.house;
        char out[64];
        // A fatal check, because out is not initialised and must not be read if the call failed.
        ASSERT_EQ(call_dial_user(core, e, out, sizeof out), 1);
        EXPECT_STREQ(out, c.user);
    }
    CallCore core;
    CallEvent e;
    e.named = true;
    // 100 characters cannot fit into 64 bytes; the result must be 0 and not a shortened name,
    // which would dial somebody else.
    e.target = std::string(100, 'x');
    char small[64];
    EXPECT_EQ(call_dial_user(core, e, small, sizeof small), 0);
}

// Checks the transport text built from the peer address, the log line that goes with it, and the
// two refusals: a buffer that is too small and a null address.
TEST(CallVideo, TransportForThePeer)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Stored in network byte order, as sockaddr_in requires; the expected text shows 40002, so the
    // port has to be converted back when it is printed.
    a.sin_port = htons(40002);
    inet_pton(AF_INET, "192.168.1.20", &a.sin_addr);
    char out[128];
    LogSetLevel(LOG_LEVEL_DEBUG);
    StderrCapture cap;
    ASSERT_EQ(call_video_transport(&a, out, sizeof out), 1);
    EXPECT_STREQ(out, "RTP/AVP/UDP;unicast;client_port=40002-12345;address=192.168.1.20");
    EXPECT_NE(cap.Text().find("Baresip endpoint: 192.168.1.20:40002"), std::string::npos);
    LogSetLevel(6);
    char small[20];
    EXPECT_EQ(call_video_transport(&a, small, sizeof small), 0);
    EXPECT_EQ(call_video_transport(nullptr, out, sizeof out), 0);
}

// The result is a bit mask: 1 for the first door, 2 for the second, 3 for both, 0 for none.
// Without configured keys "1" and "2" open the doors. A configured key replaces the default, so
// with "5" for the first door "1" gives 0, and one key set for both doors gives 3.
TEST(CallDtmf, DoorsForAKey)
{
    struct Case {
        const char *key, *d1, *d2;
        unsigned doors;
    } cases[] = {
        {"1", nullptr, nullptr, 1}, {"2", nullptr, nullptr, 2}, {"1", "5", nullptr, 0}, {"5", "5", nullptr, 1},
        {"3", "3", "3", 3},         {"9", nullptr, nullptr, 0}, {"#", "#", "*", 1},     {"*", "#", "*", 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(call_dtmf_doors(c.key, c.d1, c.d2), c.doors) << c.key;
    }
    // A null or empty setting falls back to '1', the key that opens the first door by default.
    // From a longer setting just the first character is sent, so "57" gives '5'.
    EXPECT_EQ(call_handset_digit(nullptr), '1');
    EXPECT_EQ(call_handset_digit(""), '1');
    EXPECT_EQ(call_handset_digit("57"), '5');
}

}  // namespace
