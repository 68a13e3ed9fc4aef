// orvenna's D-Bus connection: the control service, its thread and the client calls.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

inline constexpr char kDbusCameraName[] = "qe.tarvix.camera";
inline constexpr char kDbusStoreName[] = "qe.tarvix.store";
inline constexpr char kDbusUartName[] = "qe.tarvix.uart";
inline constexpr char kDbusMethodPath[] = "/qe/tarvix/Method";
inline constexpr char kDbusMethodInterface[] = "qe.tarvix.Method";
inline constexpr char kDbusSignalPath[] = "/qe/tarvix/Signal";
inline constexpr char kDbusSignalInterface[] = "qe.tarvix.Signal";
// The device's system bus; fixed, never taken from the environment.
inline constexpr char kDbusSystemBusAddress[] = "unix:path=/var/run/dbus/system_bus_socket";

inline constexpr int kDbusCallTimeoutMs = 1000;
inline constexpr size_t kDbusRecvBufferSize = 10000;
// Payload byte counts travel as unsigned 16-bit numbers.
inline constexpr size_t kDbusMaxPayload = 65535;
inline constexpr int kDbusMaxQueued = 10;

struct DbusState {
    int32_t queuedCount;
    DBusMessage *queued[kDbusMaxQueued];
    DBusConnection *connection;
    std::atomic<int32_t> motionFlag;
    std::atomic<int32_t> deadFlag;
    std::atomic<int32_t> connected;
    int32_t motionSent;
    int32_t deadSent;
};

extern DbusState gDbus;
// The one lock around every use of the connection and of the receive buffer.
extern std::mutex DbusLock;
// Shared receive buffer of DbusGetStringFromMessage (plus the terminator).
extern char DbusRecvBuffer[kDbusRecvBufferSize + 1];

void DbusInit();
// Same, on another bus address (tests run a private bus).
void DbusInitAt(const char *address);
void *DbusThread(void *arg);
// Makes DbusThread end after its current pass (tests).
void DbusStopThread();
// Asks DbusThread to end after its current pass, without waiting (its owner joins it).
void DbusRequestStop();

// Caller holds DbusLock. Text in DbusRecvBuffer (1-10000 bytes), a heap copy
// (longer; free it, see DbusFreeString), or nullptr.
char *DbusGetStringFromMessage(DBusMessage *message);
void DbusFreeString(char *text);
int DbusAppendByteArray(DBusMessage *message, const void *bytes, size_t count);
DBusMessage *DbusNewMethodCall(const char *destination, const char *member, const void *bytes, size_t count);
// Caller holds DbusLock. Copies the reply text of `reply` into out; 1 / 0.
int DbusCopyReplyText(DBusMessage *reply, char *out, size_t capacity);
int DbusMethodCall(const char *destination, const char *member, const char *text, char *out, size_t capacity);
int DbusCmdReplyCall(DBusConnection *connection, const char *destination, uint8_t *buffer, size_t length);
void DbusQueueSignal(const char *member);
void DbusSetMotionFlag();
void DbusSetDeadFlag();

// The night-mode event's action; the day/night module installs ChangeNightMode
// here. Without one, the event only stores NightMode.
using DbusNightModeFn = void (*)(int32_t flag);
void DbusSetNightModeHandler(DbusNightModeFn fn);
// Current unique name of qe.tarvix.uart as tracked by the D-Bus thread ("" = none).
void DbusGetUartOwner(char *out, size_t capacity);
