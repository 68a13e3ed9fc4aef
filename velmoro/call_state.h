// The call service's one CallState, the SIP event handler and the executor of
// the machine's SIP-side actions. Everything here runs on the SIP main loop;
// other threads hand their events over with call_post_event.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "call.h"
#include "sipstack.h"

struct CallState {
    std::atomic<bool> stop{false};
    CallCore core;  // type, subtype, flags, state_lock
    // Written on the main loop; read by dbus_thread and hangup_stored_call.
    std::atomic<struct call *> current_call{nullptr};
    int assist_socket = -1;
};

extern CallState call_state;

void ua_event_handler(struct ua *ua, enum ua_event ev, struct call *call, const char *prm, void *arg);

// Runs the SIP-side actions of call_run (main loop only).
bool call_executor(CallAction action, CallEvent &ev, void *arg);

// Runs `ev` through the machine on the main loop, from any thread. False
// when the stack is down (the event is dropped with a line).
bool call_post_event(const CallEvent &ev);
void call_post_kind(CallEventKind kind);

// Drops the references to the calls ended to make room for another (main
// loop, before the stack's calls are freed at shutdown).
void call_release_superseded();

// The account's SIP server: the host of apartment, SOS and concierge calls.
void call_set_server(const char *server);

// Reads gate_direct again, on the main loop where the rules are used.
void call_reload_direct_rules();

// True when `src` is the address of a host the direct-dial rules dial (IPv4
// or IPv6 literals; with the rule's port when it names one): their INVITEs
// are taken like the SIP server's.
bool call_trusted_host(const struct sa *src);
