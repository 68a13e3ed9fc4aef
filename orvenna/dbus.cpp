// orvenna's system-bus connection: the qe.tarvix.camera service, the D-Bus
// thread and the client calls to the store and the door controller.
#include "dbus.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "json.h"
#include "logger.h"
#include "raii.h"
#include "utils.h"

// Holds one private bus connection and shares it between the D-Bus thread and callers in other
// threads. DbusInit opens it, claims the service name and learns who owns the door controller's
// name; DbusThread then sends flagged signals, reads messages and passes them to Dispatch, until a
// stop request or a lost connection. The client calls send a byte array and block for the reply
// under DbusLock, the lock that also guards DbusRecvBuffer. Handlers start without it because they
// lock for themselves. UartOwnerLock may be taken while DbusLock is held, and not the other way
// round.
static const char kLogFile[] = "dbus.c";

DbusState gDbus{};
std::mutex DbusLock;
// One byte larger than the longest text kept here, so that a full buffer still gets its
// terminator. Its content counts only while DbusLock is held; the next message overwrites it.
char DbusRecvBuffer[kDbusRecvBufferSize + 1];

static const char kCameraMatchRule[] = "type='signal',interface='qe.tarvix.Signal'";
// Night-mode events are taken only from the door controller's connection.
static const char kUartOwnerMatchRule[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='qe.tarvix.uart'";

// Enough for the largest payload the helpers take (65535 bytes) in one pass.
static const int kReadChunksPerPass = 40;

static std::atomic<bool> DbusStopRequested{false};
// Lets DbusStopThread see that the loop has ended and the connection is no longer used by it.
static std::atomic<bool> DbusThreadRunning{false};
static std::atomic<DbusNightModeFn> NightModeHandler{nullptr};

static std::mutex UartOwnerLock;
static std::string UartOwner;  // unique name of qe.tarvix.uart's owner, "" when none

// libdbus leaves name and message null in an unset error record.
static const char *ErrText(const char *s)
{
    return s != nullptr ? s : "";
}


static void SetUartOwner(const char *owner)
{
    std::lock_guard<std::mutex> g(UartOwnerLock);
    UartOwner = owner != nullptr ? owner : "";
}

// An empty owner matches nobody, so night events are refused while the door controller is off the
// bus.
static bool IsUartOwner(const char *sender)
{
    std::lock_guard<std::mutex> g(UartOwnerLock);
    return sender != nullptr && !UartOwner.empty() && UartOwner == sender;
}

// Copies as much as fits and terminates it: with a capacity of 8 the first 7 characters arrive. A
// null or zero-sized target is left alone.
void DbusGetUartOwner(char *out, size_t capacity)
{
    if (out == nullptr || capacity == 0) {
        return;
    }
    std::lock_guard<std::mutex> g(UartOwnerLock);
    size_t n = UartOwner.size() < capacity - 1 ? UartOwner.size() : capacity - 1;
    memcpy(out, UartOwner.data(), n);
    out[n] = '\0';
}

void DbusSetNightModeHandler(DbusNightModeFn fn)
{
    NightModeHandler.store(fn);
}

// Caller holds DbusLock. Asks the bus who owns qe.tarvix.uart now.
static void QueryUartOwner(DBusConnection *conn)
{
    DBusMessage *call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                     "GetNameOwner");
    if (call == nullptr) {
        return;
    }
    DbusMessageRef callRef(call);
    const char *name = kDbusUartName;
    if (!dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        return;
    }
    DbusErrorScope e;
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(conn, call, kDbusCallTimeoutMs, &e.err);
    if (reply == nullptr) {
        SetUartOwner("");  // no door controller on the bus yet
        return;
    }
    DbusMessageRef replyRef(reply);
    const char *owner = nullptr;
    if (dbus_message_get_args(reply, &e.err, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
        SetUartOwner(owner);
    }
}

void DbusInit()
{
    DbusInitAt(kDbusSystemBusAddress);
}

void DbusInitAt(const char *address)
{
    std::lock_guard<std::mutex> g(DbusLock);
    DbusErrorScope e;

    // A private connection belongs to whoever opened it: libdbus wants it closed before the last
    // reference goes, as below and in DbusStopThread.
    DBusConnection *conn = dbus_connection_open_private(address, &e.err);
    if (conn != nullptr) {
        // Losing the bus must not end the process: the stream goes on.
        dbus_connection_set_exit_on_disconnect(conn, FALSE);
        if (!dbus_bus_register(conn, &e.err)) {
            dbus_connection_close(conn);
            dbus_connection_unref(conn);
            conn = nullptr;
        }
    }
    if (conn == nullptr) {
        LOGE("Ошибка соединения с dbus: %s", ErrText(e.err.name));
        return;
    }
    // Stored before the name is claimed. If a later step fails, connected is not set: DbusThread
    // and DbusCmdReplyCall then do nothing, while DbusMethodCall, which looks only at the pointer,
    // can still send.
    gDbus.connection = conn;

    // Without allow-replacement nobody can take the name from a running
    // orvenna, and without queueing a refused orvenna does not inherit it
    // later while its D-Bus thread has already ended.
    int ret = dbus_bus_request_name(conn, kDbusCameraName,
                                    DBUS_NAME_FLAG_REPLACE_EXISTING | DBUS_NAME_FLAG_DO_NOT_QUEUE, &e.err);
    if (dbus_error_is_set(&e.err)) {
        LOGE("Ошибка регистрации в dbus: %s", ErrText(e.err.name));
        return;
    }
    if (ret != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        LOGE("Ошибка регистрации в dbus, имя сервиса уже используется");
        return;
    }
    dbus_bus_add_match(conn, kCameraMatchRule, &e.err);
    // libdbus expects an unset error record for each call, so the second rule is added only if the
    // first one went through.
    if (!dbus_error_is_set(&e.err)) {
        // Follow the door controller's owner before asking for it, so no change is missed.
        dbus_bus_add_match(conn, kUartOwnerMatchRule, &e.err);
    }
    dbus_connection_flush(conn);
    if (dbus_error_is_set(&e.err)) {
        LOGE("Ошибка регистрации в dbus: %s", ErrText(e.err.name));
        return;
    }
    QueryUartOwner(conn);
    // Set last, since it lets DbusThread loop and DbusCmdReplyCall send.
    gDbus.connected.store(1);
}

// Turns a message's first argument, which must be an array of bytes, into a terminated string;
// other or empty content gives null. Short payloads land in the shared DbusRecvBuffer, longer ones
// in a malloc copy, so the caller must hold DbusLock until it is done with the text and hand it to
// DbusFreeString.
char *DbusGetStringFromMessage(DBusMessage *message)
{
    DBusMessageIter it;
    if (message == nullptr || !dbus_message_iter_init(message, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&it) != DBUS_TYPE_BYTE) {
        // The error record is never filled here: both texts print empty.
        LOGW("DbusGetStringFromMessage: %s - %s", "", "");
        return nullptr;
    }
    DBusMessageIter sub;
    dbus_message_iter_recurse(&it, &sub);
    const uint8_t *bytes = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&sub, &bytes, &count);
    if (count <= 0 || bytes == nullptr) {
        return nullptr;
    }
    size_t n = static_cast<size_t>(count);
    if (n > kDbusMaxPayload) {
        LOGW("DbusGetStringFromMessage: payload of %zu bytes is longer than %zu, dropped", n, kDbusMaxPayload);
        return nullptr;
    }
    if (n <= kDbusRecvBufferSize) {
        memset(DbusRecvBuffer, 0, sizeof DbusRecvBuffer);
        memcpy(DbusRecvBuffer, bytes, n);
        DbusRecvBuffer[n] = '\0';
        return DbusRecvBuffer;
    }
    char *copy = static_cast<char *>(malloc(n + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    memcpy(copy, bytes, n);
    copy[n] = '\0';
    return copy;
}

// Tells the two kinds of text apart by address: the shared buffer is left alone and a malloc copy
// is freed. Null is accepted.
void DbusFreeString(char *text)
{
    if (text != nullptr && text != DbusRecvBuffer) {
        free(text);
    }
}

// Appends the bytes as one array argument and returns 1, or 0 on failure. After a failure the
// message may be incomplete and must not be sent; DbusNewMethodCall drops it.
int DbusAppendByteArray(DBusMessage *message, const void *bytes, size_t count)
{
    if (count > kDbusMaxPayload) {
        LOGE("DbusAppendByteArray: payload of %zu bytes is longer than %zu, not sent", count, kDbusMaxPayload);
        return 0;
    }
    DBusMessageIter it;
    DBusMessageIter sub;
    dbus_message_iter_init_append(message, &it);
    if (!dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &sub)) {
        LOGE("Ошибка создания контейнера dbus сообщения");
        return 0;
    }
    static const uint8_t kNone = 0;
    // libdbus is given a valid address even for an empty array, so bytes may be null when count is
    // 0.
    const uint8_t *p = count > 0 ? static_cast<const uint8_t *>(bytes) : &kNone;
    if (!dbus_message_iter_append_fixed_array(&sub, DBUS_TYPE_BYTE, &p, static_cast<int>(count))) {
        LOGE("Ошибка добавления параметров к dbus сообшению");
        dbus_message_iter_abandon_container(&it, &sub);
        return 0;
    }
    if (!dbus_message_iter_close_container(&it, &sub)) {
        LOGE("Ошибка закрытия контейнера dbus сообшения");
        return 0;
    }
    return 1;
}

DBusMessage *DbusNewMethodCall(const char *destination, const char *member, const void *bytes, size_t count)
{
    DBusMessage *msg = dbus_message_new_method_call(destination, kDbusMethodPath, kDbusMethodInterface, member);
    if (msg == nullptr) {
        LOGE("Ошибка создания dbus сообщения");
        return nullptr;
    }
    if (!DbusAppendByteArray(msg, bytes, count)) {
        dbus_message_unref(msg);
        return nullptr;
    }
    return msg;
}

// A reply without usable bytes counts as empty text and still succeeds. The terminator must fit:
// "12" needs a capacity of 3, and with 2 the result is 0 and out is not written. Null out skips
// the copy.
int DbusCopyReplyText(DBusMessage *reply, char *out, size_t capacity)
{
    char *text = DbusGetStringFromMessage(reply);
    const char *t = text != nullptr ? text : "";
    int result = 1;
    if (out != nullptr) {
        size_t len = strlen(t);
        if (len + 1 > capacity) {
            result = 0;
        } else {
            memcpy(out, t, len + 1);
        }
    }
    DbusFreeString(text);
    return result;
}

int DbusMethodCall(const char *destination, const char *member, const char *text, char *out, size_t capacity)
{
    if (text == nullptr) {
        return 0;
    }
    // The terminating zero is sent too: "abc" travels as 4 bytes.
    size_t count = strlen(text) + 1;
    // The lock covers the wait for the reply as well, so other callers and the D-Bus thread stand
    // still for up to kDbusCallTimeoutMs, and the reply text can use DbusRecvBuffer.
    std::lock_guard<std::mutex> g(DbusLock);
    if (gDbus.connection == nullptr) {
        return 0;
    }
    DBusMessage *msg = DbusNewMethodCall(destination, member, text, count);
    if (msg == nullptr) {
        return 0;
    }
    DbusMessageRef msgRef(msg);
    DbusErrorScope e;
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(gDbus.connection, msg, kDbusCallTimeoutMs, &e.err);
    if (reply == nullptr) {
        if (dbus_error_is_set(&e.err)) {
            LOGE("DbusMethodCall: Dbus message send error: %s, %s", ErrText(e.err.name), ErrText(e.err.message));
        } else {
            LOGE("DbusMethodCall: Dbus message send error");
        }
        return 0;
    }
    DbusMessageRef replyRef(reply);
    if (out == nullptr) {
        return 1;
    }
    return DbusCopyReplyText(reply, out, capacity);
}

// buffer carries the request out and the reply back. Returns -1 without a connection, 0 on failure
// or an empty reply, else the full length of the reply, which can exceed what was copied: 5 bytes
// into a buffer of 3 copy 3 and return 5. A caller that needs an exact size compares the result,
// as GetNightModeFromUart does.
int DbusCmdReplyCall(DBusConnection *connection, const char *destination, uint8_t *buffer, size_t length)
{
    if (gDbus.connected.load() != 1 || connection == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> g(DbusLock);
    DBusMessage *msg = DbusNewMethodCall(destination, "DBusCmdReply", buffer, length);
    if (msg == nullptr) {
        return 0;
    }
    DbusMessageRef msgRef(msg);
    DbusErrorScope e;
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(connection, msg, kDbusCallTimeoutMs, &e.err);
    if (reply == nullptr) {
        LOGE("Ошибка отправки dbus сообшения %s.%s: %s", ErrText(destination), "DBusCmdReply", ErrText(e.err.name));
        return 0;
    }
    DbusMessageRef replyRef(reply);
    DBusMessageIter it;
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&it) != DBUS_TYPE_BYTE) {
        LOGE("Ошибка при получении ответа на dbus сообщение: %s", ErrText(e.err.message));
        return 0;
    }
    DBusMessageIter sub;
    dbus_message_iter_recurse(&it, &sub);
    const uint8_t *bytes = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&sub, &bytes, &count);
    if (buffer != nullptr && length > 0) {
        // The request is already in the message, so the buffer can be cleared; a short reply then
        // leaves zeros behind it.
        memset(buffer, 0, length);
        size_t n = count > 0 ? static_cast<size_t>(count) : 0;
        if (n > length) {
            n = length;
        }
        if (n > 0 && bytes != nullptr) {
            memcpy(buffer, bytes, n);
        }
    }
    return count > 0 ? count : 0;
}

// Caller holds DbusLock.
void DbusQueueSignal(const char *member)
{
    if (gDbus.connection == nullptr || gDbus.queuedCount >= kDbusMaxQueued) {
        return;
    }
    DBusMessage *sig = dbus_message_new_signal(kDbusSignalPath, kDbusSignalInterface, member);
    if (sig == nullptr) {
        return;
    }
    dbus_connection_send(gDbus.connection, sig, nullptr);
    // dbus_connection_send takes its own reference; this one is kept until the pass in DbusThread
    // has done its writing and releases it.
    gDbus.queued[gDbus.queuedCount++] = sig;
}

// Only leaves a note for DbusThread, without taking DbusLock, so it does not wait for a running
// call. Several requests before the next pass merge into one signal.
void DbusSetMotionFlag()
{
    gDbus.motionFlag.store(1);
}

void DbusSetDeadFlag()
{
    gDbus.deadFlag.store(1);
}

static void HandleSetLogLevel(DBusMessage *msg)
{
    LOGD("DbusSetLogLevel");
    int level = 0;
    bool have = false;
    {
        std::lock_guard<std::mutex> g(DbusLock);
        char *text = DbusGetStringFromMessage(msg);
        if (text != nullptr) {
            level = atoi(text);
            have = true;
        }
        DbusFreeString(text);
    }
    if (have) {
        LogSetLevel(level);
    }
}

static void HandleNightEvent(DBusMessage *msg)
{
    const char *sender = dbus_message_get_sender(msg);
    // The sender in a message is a unique name such as :1.7, so it is compared with the owner's
    // unique name and not with kDbusUartName.
    if (!IsUartOwner(sender)) {
        LOGW("UART_EVENT_CHANGE_FLAG_NIGHT from %s ignored: not the owner of %s", ErrText(sender), kDbusUartName);
        return;
    }
    int32_t flag = 0;
    {
        std::lock_guard<std::mutex> g(DbusLock);
        char *text = DbusGetStringFromMessage(msg);
        if (text == nullptr) {
            return;
        }
        // Only the first byte counts; a payload of a single zero byte arrives as an empty text and
        // gives 0.
        flag = static_cast<uint8_t>(text[0]);
        DbusFreeString(text);
    }
    // DbusLock is free again here: the handler and the store call may need it, and a std::mutex
    // must not be locked twice by one thread.
    DbusNightModeFn fn = NightModeHandler.load();
    if (fn != nullptr) {
        fn(flag);
    }
    StoreSetVar(nullptr, "NightMode", flag == 1 ? "1" : "0");
}

static void HandleNameOwnerChanged(DBusMessage *msg)
{
    const char *name = nullptr;
    const char *oldOwner = nullptr;
    const char *newOwner = nullptr;
    DbusErrorScope e;
    if (!dbus_message_get_args(msg, &e.err, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner, DBUS_TYPE_STRING,
                               &newOwner, DBUS_TYPE_INVALID)) {
        return;
    }
    if (strcmp(name, kDbusUartName) == 0) {
        // newOwner is empty when the name was given up, and IsUartOwner then refuses each sender.
        SetUartOwner(newOwner);
        LOGD("%s owner: '%s'", kDbusUartName, newOwner);
    }
}

enum DispatchResult { kDispatchGone, kDispatchHandled, kDispatchDropped };

// What the thread did with msg: handled it, dropped it, or saw the connection go.
static DispatchResult Dispatch(DBusMessage *msg, DBusConnection *conn)
{
    // DbusLock must not be held on entry, as the handlers take it.
    int type = dbus_message_get_type(msg);
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        // A reply whose caller already gave up: nobody waits for it any more.
        LOGD("DbusThread: reply to serial %u dropped, nobody waits for it", dbus_message_get_reply_serial(msg));
        return kDispatchDropped;
    }
    if (dbus_message_is_method_call(msg, kDbusMethodInterface, "DBusCmdReply")) {
        MethodCall(msg, conn, 1);
    } else if (dbus_message_is_method_call(msg, kDbusMethodInterface, "DBusCmd")) {
        MethodCall(msg, conn, 0);
    } else if (dbus_message_is_method_call(msg, kDbusMethodInterface, "DBusSetLogLevel")) {
        HandleSetLogLevel(msg);
    } else if (dbus_message_is_signal(msg, kDbusSignalInterface, "UART_EVENT_CHANGE_FLAG_NIGHT")) {
        HandleNightEvent(msg);
    } else if (dbus_message_is_signal(msg, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
               dbus_message_has_sender(msg, DBUS_SERVICE_DBUS)) {
        HandleNameOwnerChanged(msg);
    } else if (dbus_message_is_signal(msg, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        // libdbus puts this local signal into the queue itself when the connection breaks.
        return kDispatchGone;
    } else {
        return kDispatchDropped;
    }
    return kDispatchHandled;
}

static bool SocketReadable(DBusConnection *conn)
{
    int fd = -1;
    if (!dbus_connection_get_unix_fd(conn, &fd) || fd < 0) {
        return false;
    }
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// One pass takes the lock, sends, reads and pops one message, then releases the lock before
// dispatching it. Callers in other threads get their turn between passes.
void *DbusThread(void *arg)
{
    (void)arg;
    DbusThreadRunning.store(true);
    while (gDbus.connected.load() == 1 && !DbusStopRequested.load()) {
        DBusMessage *msg = nullptr;
        DBusConnection *conn = nullptr;
        bool alive = true;
        {
            std::lock_guard<std::mutex> g(DbusLock);
            conn = gDbus.connection;
            // Taking the flag clears it, so a request made during this pass waits for the next one.
            if (gDbus.motionFlag.exchange(0) != 0) {
                DbusQueueSignal("MotionDetected");
                gDbus.motionSent = 1;
            }
            if (gDbus.deadFlag.exchange(0) != 0) {
                DbusQueueSignal("OrvennaIsDead");
                gDbus.deadSent = 1;
            }
            // libdbus reads about 2 KB per call: keep reading, without waiting, until a
            // whole message is in, so a large command does not take many passes.
            alive = dbus_connection_read_write(conn, 0);
            for (int i = 0; alive && i < kReadChunksPerPass && SocketReadable(conn) &&
                            dbus_connection_get_dispatch_status(conn) != DBUS_DISPATCH_DATA_REMAINS;
                 i++) {
                alive = dbus_connection_read_write(conn, 0);
            }
            alive = alive && dbus_connection_get_is_connected(conn);
            for (int i = gDbus.queuedCount - 1; i >= 0; i--) {
                dbus_message_unref(gDbus.queued[i]);
                gDbus.queued[i] = nullptr;
            }
            gDbus.queuedCount = 0;
            gDbus.motionSent = 0;
            gDbus.deadSent = 0;
            msg = dbus_connection_pop_message(conn);
        }
        // Stands for an empty pass too, so the loop sleeps when there was no message.
        DispatchResult done = kDispatchHandled;
        if (msg != nullptr) {
            DbusMessageRef ref(msg);
            done = Dispatch(msg, conn);
            if (done == kDispatchGone) {
                alive = false;
            }
        }
        // Looked at after the dispatch, so a message already read before the connection broke is
        // still handled.
        if (!alive) {
            LOGE("DbusThread: connection to the system bus lost, control interface stopped");
            gDbus.connected.store(0);
            break;
        }
        // A message dropped unread costs no pass: junk sent to the camera must
        // not delay the commands behind it. Handled ones keep the pace.
        if (done == kDispatchDropped) {
            continue;
        }
        usleep(200000);
    }
    DbusThreadRunning.store(false);
    return nullptr;
}

void DbusRequestStop() { DbusStopRequested.store(true); }

// Must not be called from the D-Bus thread, which would then wait for its own end. Afterwards
// DbusInit and DbusThread can run again: the flags and the owner are back at their start values.
void DbusStopThread()
{
    DbusStopRequested.store(true);
    while (DbusThreadRunning.load()) {
        usleep(10000);
    }
    // The thread has left its loop and no longer uses the connection outside the lock, so it can
    // be closed.
    std::lock_guard<std::mutex> g(DbusLock);
    if (gDbus.connection != nullptr) {
        dbus_connection_close(gDbus.connection);
        dbus_connection_unref(gDbus.connection);
        gDbus.connection = nullptr;
    }
    gDbus.connected.store(0);
    gDbus.motionFlag.store(0);
    gDbus.deadFlag.store(0);
    SetUartOwner("");
    DbusStopRequested.store(false);
}
