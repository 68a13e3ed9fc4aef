// velmoro's only reader of D-Bus traffic: its methods and the signals of other services.
#pragma once

void *dbus_thread(void *arg);
// True once dbus_thread has left its loop (after the stop flag).
bool dbus_thread_done();
// One incoming message, as the loop handles it (tests drive this directly).
void dbus_handle_message(struct DBusMessage *msg);
