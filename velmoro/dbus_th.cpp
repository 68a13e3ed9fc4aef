#include "dbus_th.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "call_state.h"
#include "dbus.h"
#include "logger.h"
#include "sipstack.h"

static const char kLogFile[] = "dbus_th.c";

namespace {

constexpr const char kMethodIface[] = "qe.tarvix.Method";
std::atomic<bool> g_done{false};

void ReplyRegisterStatus(DBusMessage *msg)
{
    DBusMessage *reply = dbus_message_new_method_return(msg);
    uint8_t status = call_state.sip_registered ? 1 : 0;
    if (!reply || !dbus_pack_payload(reply, &status, 1)) {
        LOGE("Ошибка создания ответа со статусом sip регистрации");
    } else if (!dbus_connection_send(dbus_conn, reply, nullptr)) {
        LOGE("Ошибка отправки ответа со статусом sip регистрации");
    } else {
        dbus_connection_flush(dbus_conn);
    }
    if (reply) dbus_message_unref(reply);
}

void SetLibreLevel(void *arg) { re_set_log_level(static_cast<int>(reinterpret_cast<intptr_t>(arg))); }

}  // namespace

bool dbus_thread_done() { return g_done.load(); }

void dbus_handle_message(DBusMessage *msg)
{
    int type = dbus_message_get_type(msg);
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        // Only a caller still waiting gets it; a late reply is dropped so it
        // cannot block the queue.
        dbus_requeue_message(msg);
        return;
    }
    if (dbus_message_is_method_call(msg, kMethodIface, "GetSipRegisterStatus")) {
        ReplyRegisterStatus(msg);
    } else if (dbus_message_is_method_call(msg, kMethodIface, "DBusSetLogLevel")) {
        uint8_t level = 0;
        if (dbus_unpack_payload(msg, &level, 1) == 1) LogSetLevel(level);
    } else if (dbus_message_is_method_call(msg, kMethodIface, "DBusSetLogLevelLibre")) {
        uint8_t level = 0;
        if (dbus_unpack_payload(msg, &level, 1) == 1) {
            // Never wait for the stack's lock here: a SIP handler may be waiting for a
            // reply that only this thread hands over. The main loop does it.
            if (sipstack_post(SetLibreLevel, reinterpret_cast<void *>(static_cast<intptr_t>(level))) != 0)
                re_set_log_level(level);
        }
    }
    // Everything else is dropped.
}

void *dbus_thread(void *)
{
    dbus_reader_begin();
    while (!call_state.stop) {
        if (!dbus_conn) {
            usleep(10000);
            continue;
        }
        dbus_connection_read_write(dbus_conn, 0);
        DBusMessage *msg = dbus_connection_pop_message(dbus_conn);
        if (!msg) {
            usleep(10000);
            continue;
        }
        dbus_handle_message(msg);
        dbus_message_unref(msg);
    }
    dbus_reader_end();
    g_done = true;
    return nullptr;
}
