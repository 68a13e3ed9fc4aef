/*
 * Connects the process to a bus under a service name and moves payloads over it as one byte-array
 * argument. Calls and signals are filled by dbus_pack_payload, and replies are read by
 * dbus_unpack_payload_ex. A call that needs its reply goes through SendAndWait, which either lets
 * libdbus block on the connection or parks the caller until dbus_requeue_message hands the reply
 * over by serial. dbus_reader_begin and dbus_reader_end switch between the two ways, with the
 * state behind that switch guarded by g_waitMu. Connecting comes first: the sending functions
 * return 0 while dbus_conn is null.
 */
#include "dbus.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>

#include "logger.h"
#include "raii.h"

static const char kLogFile[] = "dbus.c";

DBusConnection *dbus_conn = nullptr;
int dbus_verbose = 0;

namespace {

constexpr const char kMethodPath[] = "/qe/tarvix/Method";
constexpr const char kMethodIface[] = "qe.tarvix.Method";
constexpr const char kSignalPath[] = "/qe/tarvix/Signal";
constexpr const char kSignalIface[] = "qe.tarvix.Signal";
// Signals are broadcast, so the bus delivers them only to connections with a matching rule. Method
// calls and replies are addressed to this connection and need none.
constexpr const char kMatchRule[] = "type='signal',interface='qe.tarvix.Signal'";
// Atomic because the setter takes no lock and SendAndWait reads it after dropping g_waitMu in its
// blocking branch.
std::atomic<int> g_replyTimeoutMs{10000};

// Callers waiting for a reply that the reader thread takes off the queue.
struct Waiter {
    // Carries one reference, taken in dbus_requeue_message, which passes to the caller of
    // SendAndWait.
    DBusMessage *reply = nullptr;
    bool done = false;
};
std::mutex g_waitMu;
std::condition_variable g_waitCv;
// Keyed by the serial of the sent call. The pointers lead into stack frames of SendAndWait, so an
// entry must be erased under g_waitMu before that frame ends.
std::map<dbus_uint32_t, Waiter *> g_waiters;
bool g_readerRunning = false;
// Holds a thread id only once dbus_reader_begin has run, so g_readerRunning has to be tested
// first, as SendAndWait does.
pthread_t g_reader;
// Callers inside libdbus's own blocking wait: the reader must not take
// messages off the queue until they are out, or it would take their reply.
int g_blockingCalls = 0;

bool DumpWanted()
{
    return LogGetLevel() == LOG_LEVEL_DEBUG && dbus_verbose == 0;
}

// Both callers hold LogLock around it, so the dump stays in one piece. Bytes 0x0A 0xFF print as
// 0AFF; secret data prints the same eight asterisks whatever n is, which keeps the length out of
// the dump too.
void DumpBytes(const unsigned char *p, size_t n, bool secret)
{
    if (secret) {
        fputs("********", stdout);
    } else {
        for (size_t i = 0; i < n; i++) printf("%02X", p[i]);
    }
    fputc('\n', stdout);
}

int ConnectOn(DBusConnection *conn, const char *name, DBusError *err)
{
    int rc = dbus_bus_request_name(conn, name, 0, err);
    if (dbus_error_is_set(err)) {
        LOGE("Ошибка регистрации имени %s в DBus: %s", name, err->name);
        return 0;
    }
    // With flags 0 the bus may queue us behind the present owner of the name. That does not set
    // err, so the reply code needs its own check.
    if (rc != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        LOGE("Ошибка регистрации в dbus, имя сервиса уже используется");
        return 0;
    }
    // Passing err makes libdbus wait for the bus's answer, so a refused rule shows up in the check
    // below.
    dbus_bus_add_match(conn, kMatchRule, err);
    dbus_connection_flush(conn);
    if (dbus_error_is_set(err)) {
        LOGE("Ошибка добавления фильтра сигналов: %s", err->name);
        return 0;
    }
    return 1;
}

int Connect(const char *name, const char *address)
{
    // Sets up libdbus locking before the connection exists, because several threads use it later.
    // Repeated calls have no effect.
    dbus_threads_init_default();
    DbusErrorScope eg;
    DBusConnection *conn = nullptr;
    if (address) {
        // A connection opened by address is not yet known to the bus, so it is registered here;
        // dbus_bus_get does that itself.
        conn = dbus_connection_open_private(address, &eg.err);
        if (conn && !dbus_bus_register(conn, &eg.err)) {
            dbus_connection_close(conn);
            dbus_connection_unref(conn);
            conn = nullptr;
        }
    } else {
        conn = dbus_bus_get(DBUS_BUS_SYSTEM, &eg.err);
    }
    if (dbus_error_is_set(&eg.err)) {
        LOGE("Ошибка соединения с dbus: %s", eg.err.name);
    }
    if (!conn) return 0;
    // Bus connections by default end the process when the bus goes away; this turns that off.
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    if (!ConnectOn(conn, name, &eg.err)) {
        // Only the private connection is closed here. The one from dbus_bus_get is shared inside
        // libdbus, and a user of it may only drop its reference.
        if (address) dbus_connection_close(conn);
        dbus_connection_unref(conn);
        return 0;
    }
    // Published only after the name and the match rule are in place, so a non-null dbus_conn is
    // ready for use. No lock guards the pointer: connect before other threads send.
    dbus_conn = conn;
    return 1;
}

// Sends `msg` and waits for its reply. Without a reader thread (start-up) or
// on the reader itself, libdbus reads the connection for us; otherwise the
// reader hands the reply over by serial.
DBusMessage *SendAndWait(DBusMessage *msg, DBusError *err)
{
    std::unique_lock<std::mutex> lk(g_waitMu);
    // The reader itself must take the blocking branch: parked on g_waitCv it would wait for a
    // hand-over that only it can make. The count is raised before the lock is dropped, so
    // dbus_reader_begin cannot miss this call.
    if (!g_readerRunning || pthread_equal(g_reader, pthread_self())) {
        g_blockingCalls++;
        lk.unlock();
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(dbus_conn, msg, g_replyTimeoutMs.load(), err);
        lk.lock();
        g_blockingCalls--;
        g_waitCv.notify_all();
        return reply;
    }
    Waiter w;
    dbus_uint32_t serial = 0;
    // The lock is held across the send so that the reader cannot see the
    // reply before the waiter is recorded.
    if (!dbus_connection_send(dbus_conn, msg, &serial)) return nullptr;
    // The serial is assigned by the send, so the waiter cannot be recorded any earlier.
    g_waiters[serial] = &w;
    dbus_connection_flush(dbus_conn);
    // Waiting releases g_waitMu, which lets the reader deliver. The predicate is needed because
    // notify_all wakes every waiter, including those whose reply has not come.
    bool got = g_waitCv.wait_for(lk, std::chrono::milliseconds(g_replyTimeoutMs.load()),
                                 [&] { return w.done; });
    // From here on a reply with this serial counts as late. Since w lives on this stack, leaving
    // the entry behind would give the reader a dangling pointer.
    g_waiters.erase(serial);
    if (!got) return nullptr;
    DBusMessage *reply = w.reply;
    // Turns an error reply into err plus nullptr, as the blocking libdbus call does, so callers
    // see one contract for both branches.
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        dbus_set_error_from_message(err, reply);
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

}  // namespace

// Affects calls that start waiting afterwards; one already waiting keeps the value it loaded.
void dbus_set_reply_timeout_ms(int ms) { g_replyTimeoutMs = ms; }

int dbus_connect(const char *name) { return Connect(name, nullptr); }

int dbus_connect_address(const char *name, const char *address) { return Connect(name, address); }

void dbus_disconnect()
{
    if (!dbus_conn) return;
    dbus_connection_close(dbus_conn);
    dbus_connection_unref(dbus_conn);
    dbus_conn = nullptr;
}

// Appends a single argument of type "ay". A null pointer is meant for len 0, and len must fit an
// int. After a failure the message is half built and must be dropped, not sent.
int dbus_pack_payload(DBusMessage *msg, const void *bytes, size_t len)
{
    DBusMessageIter it, arr;
    dbus_message_iter_init_append(msg, &it);
    if (!dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &arr)) {
        LOGE("Ошибка создания контейнера dbus сообщения");
        return 0;
    }
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    static const unsigned char kEmpty[1] = {0};
    // libdbus wants a valid pointer even for an empty array.
    if (!p) p = kEmpty;
    if (!dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &p, static_cast<int>(len))) {
        LOGE("Ошибка добавления параметров к dbus сообшению");
        dbus_message_iter_abandon_container(&it, &arr);
        return 0;
    }
    if (!dbus_message_iter_close_container(&it, &arr)) {
        LOGE("Ошибка закрытия контейнера dbus сообшения");
        return 0;
    }
    if (DumpWanted()) {
        LogLock();
        const char *member = dbus_message_get_member(msg);
        if (member) {
            const char *iface = dbus_message_get_interface(msg);
            printf(">>> TO DBUS: %s.%s\n", iface ? iface : "", member);
        } else {
            printf(">>> TO DBUS\n");
        }
        DumpBytes(p, len, false);
        fflush(stdout);
        LogUnlock();
    }
    return 1;
}

// The result is the full array length, so a caller can detect truncation: with capacity 4 and 10
// bytes received, 4 are copied and 10 is returned. An empty array gives 0, just like a wrong type.
size_t dbus_unpack_payload_ex(DBusMessage *msg, void *buf, size_t capacity, bool secret)
{
    DBusMessageIter it, arr;
    // The element type must be checked before the fixed-array read below, which is valid only for
    // fixed-size elements.
    if (!dbus_message_iter_init(msg, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&it) != DBUS_TYPE_BYTE) {
        LOGE("Ошибка при получении ответа на dbus сообщение: %s", "");
        return 0;
    }
    dbus_message_iter_recurse(&it, &arr);
    const unsigned char *p = nullptr;
    int n = 0;
    dbus_message_iter_get_fixed_array(&arr, &p, &n);
    size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    if (buf && capacity > 0 && len > 0) memcpy(buf, p, len < capacity ? len : capacity);
    if (DumpWanted()) {
        LogLock();
        const char *iface = dbus_message_get_interface(msg);
        // Method calls and signals name an interface here, while a method return has none and is
        // labelled as an answer.
        if (iface) {
            const char *member = dbus_message_get_member(msg);
            printf(">>> FROM DBUS: %s.%s\n", iface, member ? member : "");
        } else {
            printf(">>> ANSWER DBUS\n");
        }
        if (len > 0) DumpBytes(p, len, secret);
        fflush(stdout);
        LogUnlock();
    }
    return len;
}

size_t dbus_unpack_payload(DBusMessage *msg, void *buf, size_t capacity)
{
    return dbus_unpack_payload_ex(msg, buf, capacity, false);
}

// The caller owns the returned message. A null result covers both a failed creation and a failed
// packing.
DBusMessage *dbus_new_method_call(const char *dest, const char *member, const void *bytes,
                                  size_t len)
{
    DBusMessage *msg = dbus_message_new_method_call(dest, kMethodPath, kMethodIface, member);
    if (!msg) {
        LOGE("Ошибка создания dbus сообщения");
        return nullptr;
    }
    if (!dbus_pack_payload(msg, bytes, len)) {
        dbus_message_unref(msg);
        return nullptr;
    }
    return msg;
}

// Returns 1 once the message is queued and flushed, which says nothing about the receiver. The
// call is not marked as needing no reply, so an answer may still arrive; dbus_requeue_message
// finds no waiter for it.
int dbus_proc(const char *dest, const char *member, const void *bytes, size_t len)
{
    if (!dbus_conn) return 0;
    DbusMessageRef msg(dbus_new_method_call(dest, member, bytes, len));
    if (!msg.Get()) return 0;
    if (!dbus_connection_send(dbus_conn, msg.Get(), nullptr)) {
        LOGE("dbus_proc: Ошибка отправки dbus сообшения %s адресату %s", member, dest);
        return 0;
    }
    dbus_connection_flush(dbus_conn);
    return 1;
}

int dbus_cmd(const char *dest, const void *bytes, size_t len)
{
    return dbus_proc(dest, "DBusCmd", bytes, len);
}

size_t dbus_func_ex(const char *dest, const char *member, void *buf, size_t reqlen,
                    size_t capacity, bool secret)
{
    if (!dbus_conn) {
        LOGE("dbus_func: Ошибка отправки dbus сообшения %s адресату %s", member, dest);
        return 0;
    }
    DbusMessageRef req(dbus_new_method_call(dest, member, buf, reqlen));
    if (!req.Get()) return 0;
    DbusErrorScope eg;
    DbusMessageRef reply(SendAndWait(req.Get(), &eg.err));
    if (!reply.Get()) {
        // When the hand-over times out err stays unset, so the shorter message below is logged.
        if (dbus_error_is_set(&eg.err)) {
            LOGE("dbus_func: Ошибка отправки dbus сообшения %s адресату %s: %s, %s", member, dest,
                 eg.err.name, eg.err.message ? eg.err.message : "");
        } else {
            LOGE("dbus_func: Ошибка отправки dbus сообшения %s адресату %s", member, dest);
        }
        return 0;
    }
    // The request was copied into the message, so its bytes can be cleared now. With reqlen 8 and
    // a 3-byte reply, bytes 3 to 7 end up zero instead of keeping old request data. Earlier
    // failures leave buf untouched.
    memset(buf, 0, reqlen);
    return dbus_unpack_payload_ex(reply.Get(), buf, capacity, secret);
}

size_t dbus_func(const char *dest, const char *member, void *buf, size_t reqlen, size_t capacity)
{
    return dbus_func_ex(dest, member, buf, reqlen, capacity, false);
}

size_t dbus_cmd_reply(const char *dest, void *buf, size_t reqlen, size_t capacity)
{
    return dbus_func(dest, "DBusCmdReply", buf, reqlen, capacity);
}

int dbus_emit_signal(const char *member, const void *bytes, size_t len)
{
    if (!dbus_conn) return 0;
    DbusMessageRef sig(dbus_message_new_signal(kSignalPath, kSignalIface, member));
    if (!sig.Get()) {
        LOGE("Ошибка создания сигнала %s", member);
        return 0;
    }
    // Without data the signal carries no argument at all, unlike a method call, which then carries
    // an empty array.
    if (bytes && len != 0 && !dbus_pack_payload(sig.Get(), bytes, len)) return 0;
    if (!dbus_connection_send(dbus_conn, sig.Get(), nullptr)) {
        LOGE("Недостаточно памяти для отправки сигнала %s", member);
        return 0;
    }
    dbus_connection_flush(dbus_conn);
    return 1;
}

int dbus_set_log_level(const char *dest, uint8_t level)
{
    const char *to = dest;
    const char *member = "DBusSetLogLevel";
    // The level for this one name is sent to another service under its own member name; the error
    // log below still shows the name the caller gave.
    if (strcmp(dest, "qe.tarvix.libre") == 0) {
        to = "qe.tarvix.velmoro";
        member = "DBusSetLogLevelLibre";
    }
    if (!dbus_proc(to, member, &level, 1)) {
        LOGE("dbus_set_log_level: Ошибка отправки dbus сообшения адресату %s", dest);
        return 0;
    }
    return 1;
}

// Must run on the reader thread itself, since it records pthread_self, and before that thread
// takes its first message.
void dbus_reader_begin()
{
    std::unique_lock<std::mutex> lk(g_waitMu);
    g_reader = pthread_self();
    // New callers wait for the reader from here on; those already blocking
    // in libdbus finish first (each within its reply time-out).
    g_readerRunning = true;
    // The wait releases g_waitMu, which finishing callers need to lower the count. With the flag
    // already set, other threads can no longer raise it.
    g_waitCv.wait(lk, [] { return g_blockingCalls == 0; });
}

void dbus_reader_end()
{
    std::lock_guard<std::mutex> lk(g_waitMu);
    // New calls block in libdbus again. Callers already parked are not woken by this.
    g_readerRunning = false;
}

bool dbus_requeue_message(DBusMessage *msg)
{
    const char *from = dbus_message_get_sender(msg);
    const char *to = dbus_message_get_destination(msg);
    // A message that is no reply gives 0, which is never a valid serial, so it matches no waiter.
    dbus_uint32_t serial = dbus_message_get_reply_serial(msg);
    std::lock_guard<std::mutex> lk(g_waitMu);
    auto it = g_waiters.find(serial);
    // The done test covers a second reply that arrives before the waiter has woken; storing it
    // would lose the reference to the first.
    if (it == g_waiters.end() || it->second->done) {
        LOGD("Drop late D-Bus reply %u (nobody waits for it)", serial);
        return false;
    }
    if (from && to) {
        LOGD("Return D-Bus message from %s to %s to incoming queue", from, to);
    } else if (from) {
        LOGD("Return D-Bus message from %s to incoming queue", from);
    } else if (to) {
        LOGD("Return D-Bus message to %s to incoming queue", to);
    } else {
        LOGD("Return D-Bus message to incoming queue");
    }
    // The waiter gets a reference of its own, so the reader still releases the one it holds.
    dbus_message_ref(msg);
    it->second->reply = msg;
    it->second->done = true;
    g_waitCv.notify_all();
    return true;
}
