// The call state machine without SIP or D-Bus: the types and subtypes with
// their printed names, the one setter pair, and one table that maps
// {type, subtype, event} to the next state and the actions to run.
//
// The state changes on the SIP main loop only: dbus_thread and the prompt
// players turn what they receive into a CallEvent and post it there.
// Other threads read type, subtype and the flags through the atomics.
//
// lock order: stack lock -> RTSP client lock -> state_lock -> logger lock
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum CallType {
    CALL_TYPE_EMPTY = 0,
    CALL_TYPE_ASSISTANT = 1,
    CALL_TYPE_NOTIFICATION = 2,
    CALL_TYPE_CALL_INCOMING = 3,
    CALL_TYPE_CALL_OUTGOING = 4,
};

enum CallSubtype {
    CALL_SUBTYPE_IDLE = 0,
    CALL_SUBTYPE_DIAL = 1,
    CALL_SUBTYPE_WAIT = 2,
    CALL_SUBTYPE_ANSWER_SIP = 3,
    CALL_SUBTYPE_ANSWER_UART = 4,
};

// "EMPTY" ... "CALL_OUTGOING", "IDLE" ... "ANSWER_UART"; "Unknown state" outside.
const char *call_type_name(int type);
const char *call_subtype_name(int subtype);

// The part of CallState the machine reads and writes. type and subtype are
// written only by the setters, under state_lock; the flags are written on
// the main loop (sip_registered, bye_on_busy, apartment) or at start-up.
struct CallCore {
    std::atomic<int> type{CALL_TYPE_EMPTY};
    std::atomic<int> subtype{CALL_SUBTYPE_IDLE};
    std::atomic<bool> bye_on_busy{false};
    std::atomic<uint16_t> apartment{0};
    std::atomic<bool> video_enable{true};
    std::atomic<bool> direct_mode{false};
    std::atomic<bool> sip_registered{false};
    std::atomic<bool> assist_online{true};
    // One more at every change of type: a prompt player tells the activity it was started for
    // from a later one of the same type.
    std::atomic<unsigned> type_serial{0};
    std::recursive_mutex state_lock;  // taken only inside the two setters
};

// DEBUG "Changed type from %s to %s" on every call; EMPTY also sets IDLE.
void set_call_type(CallCore &c, CallType type);
// DEBUG "%s: changed subtype from %s to %s" when it differs.
void set_call_subtype(CallCore &c, CallSubtype subtype);
// set_call_type only when the type differs.
void change_call_type(CallCore &c, CallType type);
bool call_type_at_least(const CallCore &c, int n);

// The user part of a SIP URI: from after the last ":" before the first "@"
// that is not the first character, up to that "@". out holds 256 bytes,
// zeroed by the caller; at most 255 characters are copied.
void uri_user_part(const char *uri, char out[256]);
// An assist call's local user: 12 characters, "0" or "asterisk".
bool call_is_assist_user(const char *user);

enum CallEventKind {
    // SIP stack (main loop)
    EV_SIP_REGISTERED,      // event 1
    EV_SIP_UNREGISTERED,    // events 0, 2, 3
    EV_SIP_INCOMING,        // event 7, a call for an apartment handset
    EV_SIP_INCOMING_ASSIST, // event 7, local user is an assist user
    EV_SIP_ESTABLISHED,     // event 10
    EV_SIP_CLOSED,          // event 11, status other than 486
    EV_SIP_CLOSED_BUSY,     // event 11, status 486
    EV_SIP_DTMF,            // event 14
    EV_SIP_CLOSED_OTHER,    // event 11 for a call the state does not hold (one rejected at event 7)
    // door controller (dbus_thread)
    EV_UART_DIAL,
    EV_UART_TRYING_CALL,       // state byte without 0x10
    EV_UART_TRYING_CALL_DIAL,  // state byte with 0x10
    EV_UART_SOS,
    EV_UART_SOS_FAILED,
    EV_UART_CONCIERGE,
    EV_UART_CONSIERGE_FAILED,
    EV_UART_DIAL_GATE,
    EV_UART_ANSWER,
    EV_UART_BYE,
    EV_UART_OPEN_HANDSET,
    // prompts and notifications
    EV_PROMPT_TRIGGER,        // type EMPTY, offline, group not empty: checked by the sender
    EV_PROMPT_PLAYED,
    EV_NOTIFICATION_PLAY,     // a usable request
    EV_NOTIFICATION_EMPTY,    // an unusable request
    EV_NOTIFICATION_ENDED,
    EV_NOTIFICATION_STOP,
    // results of checked actions, raised by call_run
    EV_CALL_TH_REFUSED,
    EV_DIAL_OK,
    EV_DIAL_FAILED,
    EV_GATE_NO_HOST,
    EV_COUNT
};
const char *call_event_name(int kind);

// What the event brings; unused members stay at their defaults.
struct CallEvent {
    CallEventKind kind = EV_COUNT;
    uint16_t apartment = 0;  // dialled or called apartment; flat of a gate call
    uint16_t house = 0;      // gate calls
    bool bye_on_busy = false;
    bool named = false;      // SOS / concierge: target is the SIP user
    std::string target;      // SOS / concierge user
    std::string host;        // where to dial ("" = the account's server)
    std::string uri;         // incoming: the request URI text
    std::string user;        // incoming: its user part
    unsigned code = 0;       // closed: SIP status
    std::string key;         // DTMF key
    void *call = nullptr;    // the SIP call the event is about (opaque here)
};

enum CallAction {
    // run by call_run itself
    ACT_ENTER_NEXT,           // change_call_type(next) and set_call_subtype(next), as the row says
    ACT_SET_EMPTY,            // change_call_type(EMPTY) before the next state (assist call replaced)
    ACT_SET_APARTMENT,        // apartment = event.apartment
    ACT_CLEAR_APARTMENT,      // apartment = 0
    ACT_STORE_BYE_ON_BUSY,    // bye_on_busy = event.bye_on_busy
    ACT_SET_REGISTERED,
    ACT_CLEAR_REGISTERED,
    ACT_LOG_INCOMING_ASSIST,  // INFO "Incoming assist call"
    ACT_LOG_INCOMING_CALL,    // INFO "Incoming call to %s (%s)"
    ACT_LOG_CALL_CLOSED,      // INFO "CALL CLOSED. Answer type = %s, subtype = %s, call_code = %u"
    ACT_LOG_SIP_CALL_DONE,    // the "SIP call done ..." and "All calls are done ..." lines; apartment = 0
    ACT_LOG_INCOMING_BYE,     // DEBUG "CALL_INCOMING: Sending BYE..."
    ACT_LOG_OUTGOING_BYE,     // DEBUG "CALL_OUTGOING: Sending BYE..."
    ACT_LOG_ALL_CALLS_DONE,   // "All calls are done[ for apartment %u]"; apartment = 0
    ACT_LOG_REGISTRATION_FAIL,// ERROR "SIP registration fail"
    ACT_LOG_NO_SIP_SERVER,    // ERROR "Ошибка, sip сервер не задан"
    ACT_LOG_SIGNAL,           // INFO with the door controller's event name ("Open from handset!")
    ACT_LOG_DTMF,             // INFO "Get SSRC change or DTMF event. Send open to UART... = %s"
    ACT_SET_NOTIFICATION,     // change_call_type(NOTIFICATION) before an unusable request ends it
    // run by the SIP side through the executor
    ACT_REJECT_INCOMING,      // call_hangup(event.call, 0, none)
    ACT_STORE_CURRENT_CALL,   // current_call = event.call
    ACT_CLEAR_CURRENT_CALL,   // current_call = none (on EV_SIP_CLOSED: only when it is event.call)
    ACT_END_CURRENT_CALL,     // when current_call: call_hangup(it, 0), none, stop video when video_enable
    ACT_UA_HANGUP_CURRENT,    // ua_hangup of current_call (an assist call replaced)
    ACT_REJECT_CURRENT_CALL,  // call_hangup(current_call, 486) (CALL_TH refused)
    ACT_SIP_ANSWER,           // sip_answer: answer current_call
    ACT_SIP_HANGUP_CURRENT,   // sip_hangup_current (the handset took the call)
    ACT_HANGUP_STORED_CALL,   // hangup_stored_call
    ACT_START_VIDEO,          // endpoint line, transport text, rtsp_client_start_stream (video_enable)
    ACT_STOP_VIDEO,           // rtsp_client_stop_stream (video_enable)
    ACT_PREPARE_VIDEO,        // sdp_find_attribute when video_enable and not direct_mode; SSRC lines
    ACT_LOOKUP_GATE_HOST,     // checked: fills event.host (rules in direct mode or unregistered,
                              // else the account's server); false raises EV_GATE_NO_HOST
    ACT_DIAL,                 // checked: "Calling to ..." and sip_connect; raises EV_DIAL_OK / EV_DIAL_FAILED
    ACT_SEND_CALL_TH,         // checked: CMD_CALL_TH(apartment); false raises EV_CALL_TH_REFUSED
    ACT_SEND_CALL_TH_PROMPT,  // checked: CMD_CALL_TH(0) for a prompt or notification
    ACT_SEND_BYE,             // CMD_BYE
    ACT_SEND_ANSWER,          // CMD_ANSWER, no reply
    ACT_SEND_SET_ERR,         // CMD_SET_ERR
    ACT_DTMF_OPEN,            // the DTMF steps: dtmf_1 / dtmf_2, CMD_OPEN_DOOR 1 / 2
    ACT_SEND_DIGIT,           // when current_call: dtmf_1's first character, then key release
    ACT_START_ASSISTANT_THREAD,
    ACT_START_NOTIFICATION_THREAD,
    ACT_CLEAR_NOTIFICATION,   // the kept notification request is cleared
    ACT_COUNT
};
const char *call_action_name(int action);

constexpr int kKeep = -1;  // next type or subtype: unchanged

struct CallStep {
    bool found = false;
    int next_type = kKeep;
    int next_subtype = kKeep;
    std::vector<CallAction> actions;
};

// The row for the current state and this event (pure: nothing changes).
CallStep call_lookup(const CallCore &c, const CallEvent &ev);

// Runs an action of the SIP side. For the checked actions the result says
// whether it succeeded; the others return true.
using CallExecutor = bool (*)(CallAction action, CallEvent &ev, void *arg);

// Looks up and runs the event's row in order: call_run's own actions here,
// the others through `exec`. A checked action that fails ends the row and
// runs the row of its failure event; ACT_DIAL's success runs EV_DIAL_OK's.
// Returns the rows run, in order (for the tests and the log).
std::vector<CallEventKind> call_run(CallCore &c, const CallEvent &ev, CallExecutor exec, void *arg);

// The SIP user of an outgoing call and its INFO "Calling to ..." line:
// named: the target; house 0 or direct mode: "%u" of the apartment; else
// "%04u%u" of house and apartment. 0 when it does not fit.
int call_dial_user(const CallCore &c, const CallEvent &ev, char *out, size_t outsz);

// The SETUP transport for the SIP peer's media address (IPv4, port in host
// order), after INFO "Baresip endpoint: %s:%d"; the second port is always
// 12345. 0 when it does not fit.
int call_video_transport(const struct sockaddr_in *peer, char *out, size_t outsz);

// Doors a DTMF key opens: bit 0 door 1 (key equals dtmf_1, "1" when the
// store has none), bit 1 door 2 (dtmf_2, "2"). Both can be set.
unsigned call_dtmf_doors(const char *key, const char *dtmf_1, const char *dtmf_2);
// The digit UART_EVENT_OPEN_HANDSET sends: dtmf_1's first character, '1'
// when the store has none.
char call_handset_digit(const char *dtmf_1);
