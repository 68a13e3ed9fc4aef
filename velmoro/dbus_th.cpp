#include "dbus_th.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "call_events.h"
#include "call_state.h"
#include "dbus.h"
#include "logger.h"
#include "media.h"
#include "sipstack.h"
#include "store/store.h"
#include "uart/uart.h"

static const char kLogFile[] = "dbus_th.c";

namespace {

constexpr const char kMethodIface[] = "qe.tarvix.Method";
constexpr const char kSignalIface[] = "qe.tarvix.Signal";
// Door-controller events are taken only from the connection that owns its name.
constexpr const char kUartOwnerMatchRule[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='qe.tarvix.uart'";
std::atomic<bool> g_done{false};

std::mutex g_ownerLock;
std::string g_uartOwner;  // unique name of qe.tarvix.uart's owner, "" when none; guarded by g_ownerLock

void SetUartOwner(const char *owner)
{
    std::lock_guard<std::mutex> g(g_ownerLock);
    g_uartOwner = owner ? owner : "";
}

std::string UartOwner()
{
    std::lock_guard<std::mutex> g(g_ownerLock);
    return g_uartOwner;
}

// On the reader thread before it announces itself: libdbus reads the replies.
void FollowUartOwner()
{
    DBusError err;
    dbus_error_init(&err);
    // Follow the changes first, so that none falls between the question and its answer.
    dbus_bus_add_match(dbus_conn, kUartOwnerMatchRule, &err);
    if (dbus_error_is_set(&err)) {
        LOGE("Ошибка добавления фильтра сигналов: %s", err.name);
        dbus_error_free(&err);
    }
    DBusMessage *call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                     "GetNameOwner");
    if (!call) return;
    const char *name = kUartService;
    DBusMessage *reply = nullptr;
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        reply = dbus_connection_send_with_reply_and_block(dbus_conn, call, 5000, &err);
    dbus_message_unref(call);
    const char *owner = nullptr;
    if (reply && dbus_message_get_args(reply, &err, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
        SetUartOwner(owner);
    } else {
        SetUartOwner("");  // no door controller on the bus yet
    }
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&err);
    LOGD("%s owner: '%s'", kUartService, UartOwner().c_str());
}

void HandleNameOwnerChanged(DBusMessage *msg)
{
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    DBusError err;
    dbus_error_init(&err);
    if (dbus_message_get_args(msg, &err, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner, DBUS_TYPE_STRING,
                              &newOwner, DBUS_TYPE_INVALID) &&
        strcmp(name, kUartService) == 0) {
        SetUartOwner(newOwner);
        LOGD("%s owner: '%s'", kUartService, newOwner);
    }
    dbus_error_free(&err);
}

std::string StoreRead(const char *key, const char *def)
{
    char *v = store_get_var(nullptr, key);
    std::string s = v && *v ? v : def;
    free(v);
    return s;
}

void HandleSignal(DBusMessage *msg)
{
    const char *member = dbus_message_get_member(msg);
    const char *sender = dbus_message_get_sender(msg);
    std::string owner = UartOwner();
    if (!call_signal_sender_ok(member, sender, owner.c_str())) {
        LOGW("%s from %s ignored: not the owner of %s", member, sender ? sender : "(none)", kUartService);
        return;
    }
    static uint8_t buf[kCallSignalBuffer];
    memset(buf, 0, sizeof buf);
    // Events without an argument ("none read") are not an unpacking error.
    DBusMessageIter it;
    size_t len = 0;
    if (dbus_message_iter_init(msg, &it) && dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_INVALID)
        len = dbus_unpack_payload(msg, buf, sizeof buf);
    CallSignal s = call_signal_decode(call_state.core, member, buf, len, StoreRead);
    switch (s.what) {
    // The machine runs on the main loop: never enter the stack from here.
    case SIG_POST_EVENT: call_post_event(s.event); break;
    case SIG_NOTIFICATION_STOP: notification_stop(); break;
    case SIG_NOTIFICATION_START: notification_start(s.text.c_str()); break;
    case SIG_RELOAD_DIRECT_RULES: call_reload_direct_rules(); break;
    case SIG_ASSISTANT_TRIGGER: assistant_trigger(s.group); break;
    case SIG_DROP: break;
    }
}

void ReplyRegisterStatus(DBusMessage *msg)
{
    DBusMessage *reply = dbus_message_new_method_return(msg);
    uint8_t status = call_state.core.sip_registered ? 1 : 0;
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
    } else if (dbus_message_is_signal(msg, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        const char *sender = dbus_message_get_sender(msg);
        if (sender && strcmp(sender, DBUS_SERVICE_DBUS) == 0) HandleNameOwnerChanged(msg);
    } else if (type == DBUS_MESSAGE_TYPE_SIGNAL && dbus_message_has_interface(msg, kSignalIface)) {
        HandleSignal(msg);
    }
    // Everything else is dropped.
}

void *dbus_thread(void *)
{
    while (!call_state.stop && !dbus_conn) usleep(10000);
    if (dbus_conn) FollowUartOwner();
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
