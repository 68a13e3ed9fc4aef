#include "call_state.h"

#include "logger.h"

static const char kLogFile[] = "sip.c";

CallState call_state;

void ua_event_handler(struct ua *, enum ua_event ev, struct call *call, const char *prm, void *)
{
    LOGI("Baresip event %s", uag_event_str(ev));
    switch (ev) {
    case UA_EVENT_REGISTERING:
    case UA_EVENT_REGISTER_FAIL:
    case UA_EVENT_UNREGISTERING:
        call_state.sip_registered = false;
        break;
    case UA_EVENT_REGISTER_OK:
        call_state.sip_registered = true;
        break;
    case UA_EVENT_CALL_ESTABLISHED:
        call_state.current_call = call;
        break;
    case UA_EVENT_CALL_CLOSED:
        if (call_state.current_call == call) call_state.current_call = nullptr;
        break;
    case UA_EVENT_CALL_DTMF_START:
        LOGI("Get SSRC change or DTMF event. Send open to UART... = %s", prm);
        break;
    default:
        break;
    }
}
