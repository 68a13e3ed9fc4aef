// velmoro's D-Bus layer: one system-bus connection for the process, the
// byte-array payload, method calls with and without a reply.
#pragma once

#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>

// The bus connection shared by all threads (set by dbus_connect).
extern DBusConnection *dbus_conn;

// Gates the hex dumps: they are printed while it is 0. A static that is never
// freed, because dbus_thread may still read it while the service stops.
extern int dbus_verbose;

// 1 connected and primary owner of `name`, 0 on failure.
int dbus_connect(const char *name);
// The same on the bus at `address` (tests run their own bus).
int dbus_connect_address(const char *name, const char *address);
// Drops the connection reference (tests).
void dbus_disconnect();

int dbus_pack_payload(DBusMessage *msg, const void *bytes, size_t len);
// Copies at most `capacity` bytes of the byte-array argument into `buf`;
// returns the array's length (0: none or not a byte array). No NUL is added.
size_t dbus_unpack_payload(DBusMessage *msg, void *buf, size_t capacity);
// As above; `secret` masks the bytes in the DEBUG dump.
size_t dbus_unpack_payload_ex(DBusMessage *msg, void *buf, size_t capacity, bool secret);

DBusMessage *dbus_new_method_call(const char *dest, const char *member, const void *bytes,
                                  size_t len);
int dbus_proc(const char *dest, const char *member, const void *bytes, size_t len);
int dbus_cmd(const char *dest, const void *bytes, size_t len);
// Sends the first `reqlen` bytes of `buf`, waits up to 10 s for the reply and
// copies its payload back into `buf` (at most `capacity` bytes). Returns the
// reply's payload length, 0 on failure.
size_t dbus_func(const char *dest, const char *member, void *buf, size_t reqlen, size_t capacity);
size_t dbus_func_ex(const char *dest, const char *member, void *buf, size_t reqlen,
                    size_t capacity, bool secret);
// The reply time-out of dbus_func (10000 ms; tests shorten it).
void dbus_set_reply_timeout_ms(int ms);
size_t dbus_cmd_reply(const char *dest, void *buf, size_t reqlen, size_t capacity);
int dbus_emit_signal(const char *member, const void *bytes, size_t len);
int dbus_set_log_level(const char *dest, uint8_t level);

// The thread that reads the incoming queue (dbus_thread) announces itself, so
// that callers on other threads wait for the reader to hand their reply over
// instead of reading the connection themselves.
void dbus_reader_begin();
void dbus_reader_end();
// Called by the reader for a method return or an error reply it took off the
// queue. A reply to a call still waiting is handed to that caller (true); a
// late reply whose caller gave up is dropped (false). The message is not
// released here.
bool dbus_requeue_message(DBusMessage *msg);
