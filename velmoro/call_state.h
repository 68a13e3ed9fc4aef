// The call service's one CallState and the SIP event handler.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "sipstack.h"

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

struct CallState {
    std::atomic<bool> stop{false};
    std::atomic<int> type{CALL_TYPE_EMPTY};
    std::atomic<int> subtype{CALL_SUBTYPE_IDLE};
    bool bye_on_busy = false;
    uint16_t apartment = 0;
    std::atomic<struct call *> current_call{nullptr};  // written on the main loop, read by dbus_thread
    int assist_socket = -1;
    bool video_enable = true;
    bool direct_mode = false;
    std::atomic<bool> sip_registered{false};
    pthread_mutex_t state_lock;
    bool assist_online = true;
};

extern CallState call_state;

void ua_event_handler(struct ua *ua, enum ua_event ev, struct call *call, const char *prm, void *arg);
