/*
 * Connects the call state machine to the SIP stack, the RTSP client, the door controller and the
 * store. Stack events are translated in ua_event_handler and run at once; events from elsewhere go
 * through call_post_event, which queues a copy that RunPosted runs later. Both routes end in
 * call_run, which calls back into call_executor for each action it does not run itself. The
 * actions share current_call, the server name, the SSRC and the list of replaced calls. Video has
 * to be prepared before dialling, because the dial passes on the SSRC found there.
 */
#include "call_state.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "direct.h"
#include "logger.h"
#include "media.h"
#include "rtsp/rtsp_client.h"
#include "sip.h"
#include "store/store.h"
#include "uart/uart.h"

static const char kLogFile[] = "sip.c";

CallState call_state;

namespace {

std::string g_server;     // main loop only (set before it runs)
uint32_t g_ssrc = 0;      // of the call being dialled
// Calls we ended to make room for another one: their CALL_CLOSED, which comes
// later from the stack, must not end the call that replaced them. Each
// holds a reference so its address cannot be taken by a newer call.
std::vector<struct call *> g_superseded;

// Call this before hanging up, so that the close event finds the call listed and the pointer stays
// valid. A fifth entry pushes out the oldest and releases its reference.
void Supersede(struct call *c)
{
    if (!c) return;
    g_superseded.push_back(static_cast<struct call *>(mem_ref(c)));
    // A ringing call that is rejected never closes: keep only the last few.
    if (g_superseded.size() > 4) {
        mem_deref(g_superseded.front());
        g_superseded.erase(g_superseded.begin());
    }
}

// Matches by address and gives back the reference taken by Supersede, so an entry answers for one
// close event only.
bool TakeSuperseded(struct call *c)
{
    for (auto it = g_superseded.begin(); it != g_superseded.end(); ++it) {
        if (*it == c) {
            mem_deref(c);
            g_superseded.erase(it);
            return true;
        }
    }
    return false;
}

// The store returns an allocated string that the caller must free; a missing key becomes an empty
// string.
std::string StoreText(const char *key)
{
    char *v = store_get_var(nullptr, key);
    std::string s = v ? v : "";
    free(v);
    return s;
}

void StopVideo()
{
    if (call_state.core.video_enable) rtsp_client_stop_stream();
}

// The exchange takes the call out in one step, so current_call is already empty when the hangup
// starts and a second run finds nothing to end.
void EndCurrentCall()
{
    struct call *c = call_state.current_call.exchange(nullptr);
    if (!c) return;
    Supersede(c);
    call_hangup(c, 0, nullptr);
    StopVideo();
}

// The reset comes first so that a call without video, or in direct mode, does not reuse the SSRC
// of the previous one. A failed lookup is only logged, and the dial goes ahead with 0.
void PrepareVideo()
{
    g_ssrc = 0;
    if (!call_state.core.video_enable || call_state.core.direct_mode) return;
    g_ssrc = sdp_find_attribute(kRtspVideoUrl);
    if (g_ssrc)
        LOGI("RTSP SDP SSRC attribute: %x", g_ssrc);
    else
        LOGE("Couldn't prepare stream. Perhaps orvenna was crashed.");
}

// Without a remote address from the call, or when the transport text does not fit, no stream is
// started and the call itself goes on.
void StartVideo(struct call *c)
{
    if (!call_state.core.video_enable) return;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    if (!c || call_get_raddress(c, &sa) != 0) {
        LOGW("Baresip endpoint: the peer took no video, nothing to stream");
        return;
    }
    char transport[128];
    if (call_video_transport(&sa, transport, sizeof transport)) rtsp_client_start_stream(transport);
}

// The stored keys may be null; call_dtmf_doors then uses its defaults, so with an empty store key
// "2" yields 2 and opens the second door only. If both stored keys are equal, one press opens both
// doors.
void DtmfOpen(const CallEvent &ev)
{
    char *d1 = store_get_var(nullptr, "dtmf_1");
    char *d2 = store_get_var(nullptr, "dtmf_2");
    unsigned doors = call_dtmf_doors(ev.key.c_str(), d1, d2);
    free(d1);
    free(d2);
    if ((doors & 1) && uart_send_open_door(1)) LOGI("Open main door by DTMF");
    if ((doors & 2) && uart_send_open_door(2)) LOGI("Open second door by DTMF");
}

void SendDigit()
{
    struct call *c = call_state.current_call;
    if (!c) return;
    std::string d1 = StoreText("dtmf_1");
    // Taken after the store read, so the stack is held just for the two sends. The release must
    // follow the digit to end the key press.
    SipThreadLock lock;
    call_send_digit(c, call_handset_digit(d1.c_str()));
    call_send_digit(c, KEYCODE_REL);
}

// Owns the event that call_post_event allocated and frees it once the row has run.
void RunPosted(void *arg)
{
    std::unique_ptr<CallEvent> ev(static_cast<CallEvent *>(arg));
    call_run(call_state.core, *ev, call_executor, nullptr);
}

void ReloadRules(void *) { load_direct_rules(call_state.core); }

}  // namespace

// Gives back the references still held. A late close of one of these calls is no longer recognised
// as belonging to a replaced call.
void call_release_superseded()
{
    for (struct call *c : g_superseded) mem_deref(c);
    g_superseded.clear();
}

void call_set_server(const char *server) { g_server = server ? server : ""; }

// False comes only from the checked actions: gate lookup, dial and the two CALL_TH sends. call_run
// uses it to choose the failure row. ev is writable because the gate lookup stores the host that a
// following dial reads.
bool call_executor(CallAction a, CallEvent &ev, void *)
{
    CallCore &core = call_state.core;
    struct call *evcall = static_cast<struct call *>(ev.call);
    switch (a) {
    case ACT_REJECT_INCOMING: call_hangup(evcall, 0, nullptr); return true;
    case ACT_STORE_CURRENT_CALL: call_state.current_call = evcall; return true;
    // Any other event kind, or a close without a call, clears whatever is stored.
    case ACT_CLEAR_CURRENT_CALL:
        // A close clears only its own call.
        if ((ev.kind == EV_SIP_CLOSED || ev.kind == EV_SIP_CLOSED_BUSY) && evcall &&
            call_state.current_call != evcall)
            return true;
        call_state.current_call = nullptr;
        return true;
    case ACT_END_CURRENT_CALL: EndCurrentCall(); return true;
    // Unlike EndCurrentCall, this leaves current_call set and does not stop the video. With no
    // current user agent it does nothing.
    case ACT_UA_HANGUP_CURRENT: {
        struct call *c = call_state.current_call;
        if (c && uag_current()) {
            Supersede(c);
            ua_hangup(uag_current(), c, 0, nullptr);
        }
        return true;
    }
    case ACT_REJECT_CURRENT_CALL: {
        struct call *c = call_state.current_call;
        if (c) {
            Supersede(c);
            call_hangup(c, 486, "Busy Here");
        }
        return true;
    }
    case ACT_SIP_ANSWER: sip_answer(); return true;
    case ACT_SIP_HANGUP_CURRENT: sip_hangup_current(); return true;
    case ACT_HANGUP_STORED_CALL:
        // Before the apartment answered, the dialled call is not stored yet:
        // it is still ringing there and must be cancelled too.
        if (!call_state.current_call && core.type == CALL_TYPE_CALL_OUTGOING)
            sip_hangup_current();
        else
            hangup_stored_call();
        return true;
    case ACT_START_VIDEO: StartVideo(evcall); return true;
    case ACT_STOP_VIDEO: StopVideo(); return true;
    case ACT_PREPARE_VIDEO: PrepareVideo(); return true;
    case ACT_LOOKUP_GATE_HOST: {
        char host[kDirectHostSize] = {};
        if (!direct_gate_host(core, ev.house, ev.apartment, g_server.c_str(), host)) return false;
        ev.host = host;
        return true;
    }
    // A user name that does not fit and a failed connect both report false. An empty event host
    // means the account's server.
    case ACT_DIAL: {
        char user[256];
        if (!call_dial_user(core, ev, user, sizeof user)) return false;
        const std::string &host = ev.host.empty() ? g_server : ev.host;
        return sip_connect(user, host.c_str(), g_ssrc) == 0;
    }
    case ACT_SEND_CALL_TH: return uart_send_call_th(core.apartment) != 0;
    case ACT_SEND_CALL_TH_PROMPT: return uart_send_call_th(0) != 0;
    case ACT_SEND_BYE: uart_send_bye(); return true;
    case ACT_SEND_ANSWER: uart_send_answer(); return true;
    case ACT_SEND_SET_ERR: uart_send_set_err(); return true;
    case ACT_DTMF_OPEN: DtmfOpen(ev); return true;
    case ACT_SEND_DIGIT: SendDigit(); return true;
    case ACT_START_ASSISTANT_THREAD: assistant_start(); return true;
    case ACT_START_NOTIFICATION_THREAD: notification_thread_start(); return true;
    case ACT_CLEAR_NOTIFICATION: notification_reset(); return true;
    default: return true;
    }
}

void ua_event_handler(struct ua *, enum ua_event ev, struct call *call, const char *prm, void *)
{
    LOGI("Baresip event %s", uag_event_str(ev));
    CallEvent e;
    e.call = call;
    switch (ev) {
    case UA_EVENT_REGISTERING:
    case UA_EVENT_REGISTER_FAIL:
    case UA_EVENT_UNREGISTERING: e.kind = EV_SIP_UNREGISTERED; break;
    case UA_EVENT_REGISTER_OK: e.kind = EV_SIP_REGISTERED; break;
    case UA_EVENT_CALL_INCOMING: {
        char local[256] = {};
        uri_user_part(call_localuri(call), local);
        if (call_is_assist_user(local)) {
            e.kind = EV_SIP_INCOMING_ASSIST;
            e.user = local;
            break;
        }
        e.kind = EV_SIP_INCOMING;
        char *text = nullptr;
        const struct uri *ru = call_request_uri(call);
        if (ru && re_sdprintf(&text, "%H", uri_encode, ru) == 0 && text) {
            char user[256] = {};
            uri_user_part(text, user);
            e.uri = text;
            e.user = user;
        } else {
            e.user = "0";
        }
        // text is still null when there was no request URI; mem_deref accepts that.
        mem_deref(text);
        // A user part without leading digits gives apartment 0, while "12" gives 12.
        e.apartment = static_cast<uint16_t>(strtoul(e.user.c_str(), nullptr, 10));
        break;
    }
    case UA_EVENT_CALL_ESTABLISHED: e.kind = EV_SIP_ESTABLISHED; break;
    case UA_EVENT_CALL_CLOSED: {
        // Read before TakeSuperseded, which may drop a reference to this call.
        e.code = call_scode(call);
        struct call *cur = call_state.current_call;
        // If call A was replaced by B, A's close becomes EV_SIP_CLOSED_OTHER and B carries on.
        // With nothing stored, an unlisted call counts as the current one, which covers an
        // outgoing call that ends before it was answered.
        if (TakeSuperseded(call) || (cur && cur != call))
            e.kind = EV_SIP_CLOSED_OTHER;
        else
            e.kind = e.code == 486 ? EV_SIP_CLOSED_BUSY : EV_SIP_CLOSED;
        break;
    }
    case UA_EVENT_CALL_DTMF_START:
        e.kind = EV_SIP_DTMF;
        e.key = prm ? prm : "";
        break;
    default: return;
    }
    call_run(call_state.core, e, call_executor, nullptr);
}

// The event is copied to the heap because the caller's may be gone by the time the main loop gets
// to it. Ownership passes to RunPosted only when the post succeeds; otherwise the copy is deleted
// here.
bool call_post_event(const CallEvent &ev)
{
    auto *p = new CallEvent(ev);
    if (sipstack_post(RunPosted, p) != 0) {
        delete p;
        LOGW("%s dropped: the SIP stack is not running", call_event_name(ev.kind));
        return false;
    }
    return true;
}

void call_post_kind(CallEventKind kind)
{
    CallEvent ev;
    ev.kind = kind;
    call_post_event(ev);
}

// Normally the reload runs on the main loop; if the post fails, it runs at once on the calling
// thread.
void call_reload_direct_rules()
{
    if (sipstack_post(ReloadRules, nullptr) != 0) load_direct_rules(call_state.core);
}

// An entry with a port must match in address and port, so one for port 5060 does not match the
// same address on 5062. An entry without a port matches on address alone. A null source or an
// empty rule list gives false.
bool call_trusted_host(const struct sa *src)
{
    if (!src) return false;
    for (const std::string &h : direct_rule_hosts()) {
        struct sa rule;
        if (sa_decode(&rule, h.c_str(), h.size()) == 0) {
            if (sa_cmp(&rule, src, SA_ALL)) return true;
        } else if (sa_set_str(&rule, h.c_str(), 0) == 0) {
            // A literal without a port; names are not resolved here.
            if (sa_cmp(&rule, src, SA_ADDR)) return true;
        }
    }
    return false;
}
