// Our SIP user agent over libre: one account (registration with digest
// authentication), calls with an audio line (PCMA, PCMU, telephone-event)
// and an optional send-only H.264 video line, DTMF as RFC 4733 events or SIP
// INFO. The names follow the user-agent interface the call service was
// written against; events are numbered the same way.
#pragma once

#include <netinet/in.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// Without this libre's headers redefine bool, true and false, which clang rejects in C++.
#ifndef HAVE_STDBOOL_H
#define HAVE_STDBOOL_H 1
#endif
#include <re.h>
// libre's min/max macros break the standard library's min()/max() members.
#undef min
#undef max

struct ua;
struct call;
struct account;

enum ua_event {
    UA_EVENT_REGISTERING = 0,
    UA_EVENT_REGISTER_OK = 1,
    UA_EVENT_REGISTER_FAIL = 2,
    UA_EVENT_UNREGISTERING = 3,
    UA_EVENT_SHUTDOWN = 4,
    UA_EVENT_EXIT = 5,
    UA_EVENT_MWI_NOTIFY = 6,
    UA_EVENT_CALL_INCOMING = 7,
    UA_EVENT_CALL_RINGING = 8,
    UA_EVENT_CALL_PROGRESS = 9,
    UA_EVENT_CALL_ESTABLISHED = 10,
    UA_EVENT_CALL_CLOSED = 11,
    UA_EVENT_CALL_TRANSFER = 12,
    UA_EVENT_CALL_TRANSFER_FAILED = 13,
    UA_EVENT_CALL_DTMF_START = 14,
    UA_EVENT_CALL_DTMF_END = 15,
    UA_EVENT_MAX
};

// Every event reaches the handler on the main-loop thread.
using ua_event_h = void(struct ua *ua, enum ua_event ev, struct call *call, const char *prm,
                        void *arg);
using ua_exit_h = void(void *arg);

// Key value that releases a DTMF key in call_send_digit.
constexpr char KEYCODE_REL = 4;

// The stack's configuration (the `config` file of the configuration directory).
struct config {
    struct sa sip_listen;   // local SIP address; port 0 = not set
    uint16_t rtp_min;       // RTP port range
    uint16_t rtp_max;
    uint32_t reg_expires;   // REGISTER Expires
    // sip_trusted: further hosts whose INVITEs are taken (besides the SIP server).
    struct sa trusted[8];
    uint32_t trustedc;
};

// --- configuration ---
void conf_path_set(const char *path);
const char *conf_path_get();
// Reads <dir>/config: 0 read (or missing: defaults), EINVAL for a malformed line.
int conf_configure();
struct config *conf_config();
// Parses a config text into cfg (defaults for what it does not name).
// 0, or EINVAL with a message naming the line in err.
int conf_parse(const char *text, size_t len, struct config *cfg, char *err, size_t errsz);
void conf_defaults(struct config *cfg);
int conf_modules();
void conf_close();

// --- stack ---
int baresip_init(struct config *cfg, bool prefer_ipv6);
void baresip_close();
int ua_init(const char *software, bool udp, bool tcp, bool tls, bool prefer_ipv6);
void ua_close();
void module_app_unload();
void uag_set_exit_handler(ua_exit_h *exith, void *arg);
int uag_event_register(ua_event_h *h, void *arg);
void uag_event_unregister(ua_event_h *h);
const char *uag_event_str(enum ua_event ev);
void ua_stop_all(bool forced);
// The stack's own log level, 1 (trace) .. 6 (fatal).
void re_set_log_level(int level);

// --- account ---
// aor: "sip:user@host[:port];auth_pass=<password, percent-escaped>".
int ua_alloc(struct ua **uap, const char *aor);
struct account *ua_account(const struct ua *ua);
int ua_register(struct ua *ua);
void ua_unregister(struct ua *ua);
bool ua_isregistered(const struct ua *ua);
struct ua *uag_current();

// --- calls ---
// Dials uri. video: add the video line; video_send: offer it send-only with
// ssrc in its a=ssrc (our camera stream is sent by another process).
int ua_connect(struct ua *ua, struct call **callp, const char *from_uri, const char *uri,
               int video, int video_send, uint32_t ssrc);
// Answers call, or the ringing incoming call when call is null.
int ua_answer(struct ua *ua, struct call *call);
// Ends call (or the current one when null); CALL_CLOSED follows once.
void ua_hangup(struct ua *ua, struct call *call, uint16_t scode, const char *reason);
// Rejects a ringing incoming call (no event), or ends any other call as ua_hangup.
void call_hangup(struct call *call, uint16_t scode, const char *reason);
const char *call_localuri(const struct call *call);
uint16_t call_scode(const struct call *call);
// The peer's video address and port, network order; ENOENT when the peer has
// no video line or rejected it (never the audio address).
int call_get_raddress(const struct call *call, struct sockaddr_in *sa);
// The URI an incoming INVITE was addressed to.
const struct uri *call_request_uri(const struct call *call);
// Sends one RFC 4733 key ('0'-'9', '*', '#', 'A'-'D'); KEYCODE_REL ends it.
int call_send_digit(struct call *call, char key);

// Incoming calls: whether the answer carries our send-only video line, and its SSRC (0: no a=ssrc).
void ua_set_incoming_video(bool on, uint32_t ssrc);
// Profile and level of the H.264 we send, six hex digits as orvenna's description
// names them ("4d0028"); EINVAL for anything else. Until set: orvenna's fixed Main profile.
int sipstack_set_h264_profile(const char *profile_level_id);
// INVITEs are taken from the SIP server, the config's sip_trusted hosts, and the
// hosts this check accepts (the direct-dial rules fill it). Others get 403.
void sip_set_trusted_host_check(bool (*check)(const struct sa *src));

// --- threads ---
// Other threads hold this around every use of the stack; leaving wakes the main loop.
struct SipThreadLock {
    SipThreadLock();
    ~SipThreadLock();
    SipThreadLock(const SipThreadLock &) = delete;
    SipThreadLock &operator=(const SipThreadLock &) = delete;
    bool entered;
};
// Marks the calling thread as the one that runs re_main.
void sipstack_main_thread_set();
// Runs fn(arg) on the main loop soon; callable from any thread, never waits for the
// stack's lock (threads that deliver D-Bus replies must not). 0, or an error when the stack is down.
int sipstack_post(void (*fn)(void *arg), void *arg);
// Depth of SipThreadLock on the calling thread (nested locks enter the stack once).
int sipstack_lock_depth();

// --- signals ---
// Signal numbers posted with sipstack_signal_post (async-signal-safe) are
// delivered to h on the main loop, outside signal context.
int sipstack_signals_init(void (*h)(int signo));
void sipstack_signal_post(int signo);
// Stops listening on the signal pipe (before the main loop's state goes).
void sipstack_signals_close();

// --- wire helpers (pure) ---
// RFC 4733 telephone-event code -> key, 0 when unknown.
char dtmf_code_key(int code);
struct dtmf_rx {
    bool have;
    uint32_t ts;
    int code;
};
// One received telephone-event payload; returns the key of a new press, else 0.
char dtmf_rx_packet(struct dtmf_rx *st, uint32_t ts, const uint8_t *p, size_t n);
// The key of a SIP INFO body ("application/dtmf-relay" Signal=..., or
// "application/dtmf" with the key alone), 0 when none.
char dtmf_info_key(const char *subtype, const char *body, size_t len);
// Packets due at now_ms when the next one was due at next_ms, one every ptime ms.
uint32_t rtp_pace_due(uint64_t next_ms, uint64_t now_ms, uint32_t ptime);
// True when s may stand in a SIP URI we build (no controls, blanks or <>").
bool sip_uri_text_ok(const char *s);
// Percent-escapes a password for the AOR's auth_pass parameter.
int sip_escape_param(char *out, size_t outsz, const char *in);
