// Owners for the handles both programs use: a descriptor, a stdio stream, a
// jansson value, a D-Bus message, error record and connection. Each frees its
// handle once, on every path out of the scope that holds it.
#pragma once

#include <dbus/dbus.h>
#include <jansson.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

// Base of the owners: one handle, moved never copied, released by Free.
template <class T, T Null, void (*Free)(T)>
class Owned {
public:
    Owned() = default;
    explicit Owned(T h) : h_(h) {}
    ~Owned() { Reset(); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    Owned(Owned &&o) noexcept : h_(std::exchange(o.h_, Null)) {}
    Owned &operator=(Owned &&o) noexcept
    {
        if (this != &o) {
            Reset(std::exchange(o.h_, Null));
        }
        return *this;
    }
    T Get() const { return h_; }
    explicit operator bool() const { return h_ != Null; }
    // Gives the handle up without freeing it.
    T Release() { return std::exchange(h_, Null); }
    void Reset(T h = Null)
    {
        T old = std::exchange(h_, h);
        if (old != Null) {
            Free(old);
        }
    }

private:
    T h_ = Null;
};

namespace base_detail {
inline void CloseFd(int fd) { close(fd); }
inline void CloseFile(FILE *f) { fclose(f); }
inline void DecRefJson(json_t *j) { json_decref(j); }
inline void UnrefMessage(DBusMessage *m) { dbus_message_unref(m); }
// A private connection is closed before its last reference goes.
inline void ClosePrivateConnection(DBusConnection *c)
{
    dbus_connection_close(c);
    dbus_connection_unref(c);
}
}  // namespace base_detail

using UniqueFd = Owned<int, -1, base_detail::CloseFd>;
using UniqueFile = Owned<FILE *, nullptr, base_detail::CloseFile>;
using JsonRef = Owned<json_t *, nullptr, base_detail::DecRefJson>;
using DbusMessageRef = Owned<DBusMessage *, nullptr, base_detail::UnrefMessage>;
using DbusPrivateConnection = Owned<DBusConnection *, nullptr, base_detail::ClosePrivateConnection>;

// A DBusError that is initialised on creation and freed on every way out.
struct DbusErrorScope {
    DBusError err;
    DbusErrorScope() { dbus_error_init(&err); }
    ~DbusErrorScope() { dbus_error_free(&err); }
    DbusErrorScope(const DbusErrorScope &) = delete;
    DbusErrorScope &operator=(const DbusErrorScope &) = delete;
    bool IsSet() const { return dbus_error_is_set(&err); }
    // libdbus leaves name and message null in an unset record.
    const char *Name() const { return err.name != nullptr ? err.name : ""; }
    const char *Message() const { return err.message != nullptr ? err.message : ""; }
};
