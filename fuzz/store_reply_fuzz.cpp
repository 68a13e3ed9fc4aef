// Store replies as they come off the bus (payload reader and copy-out), and
// store request texts built from arbitrary keys and values.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "dbus.h"
#include "utils.h"

// Exercises both directions of the store's text protocol. The first input byte selects a raw wire
// message, a well-formed reply with arbitrary payload, or the building of a request. Both reply
// paths end in this check, which copies the text out under a capacity limit and then reads it
// again as an allocated string.
static void CheckReply(DBusMessage *m, size_t capacity)
{
    char out[300];
    // The non-zero fill means a terminator found within the capacity was written by the copy.
    memset(out, 0x55, sizeof out);
    // The lock covers both reads of the message and the release of the string.
    std::lock_guard<std::mutex> g(DbusLock);
    if (DbusCopyReplyText(m, out, capacity) && strlen(out) + 1 > capacity) {
        __builtin_trap();
    }
    char *text = DbusGetStringFromMessage(m);
    DbusFreeString(text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    uint8_t mode = data[0];
    const uint8_t *body = data + 1;
    size_t n = size - 1;
    // The upper six bits give the capacity: mode 0xFF gives 1 + 63 = 64, well inside the 300-byte
    // buffer.
    size_t capacity = 1 + (mode >> 2);  // 1..64
    switch (mode & 3) {
    case 0: {
        // A whole wire message from a peer.
        DBusError e;
        dbus_error_init(&e);
        DBusMessage *m = dbus_message_demarshal(reinterpret_cast<const char *>(body), static_cast<int>(n), &e);
        dbus_error_free(&e);
        if (m != nullptr) {
            CheckReply(m, capacity);
            dbus_message_unref(m);
        }
        break;
    }
    case 1: {
        // A well-formed reply with arbitrary payload bytes.
        DBusMessage *m = dbus_message_new_signal("/qe/tarvix/Signal", "qe.tarvix.Signal", "X");
        if (m != nullptr && DbusAppendByteArray(m, body, n)) {
            CheckReply(m, capacity);
        }
        if (m != nullptr) {
            dbus_message_unref(m);
        }
        break;
    }
    default: {
        // Key and value separated by the first NUL.
        std::string all(reinterpret_cast<const char *>(body), n);
        size_t cut = all.find('\0');
        std::string key = all.substr(0, cut);
        std::string value = cut == std::string::npos ? std::string() : all.substr(cut + 1);
        // The value also ends at its first NUL, matching what c_str() would pass on.
        value = value.substr(0, value.find('\0'));
        char req[kStoreRequestSize];
        // Mode 2 builds a read request without a value, mode 3 a write.
        bool read = (mode & 3) == 2;
        if (StoreBuildRequest(nullptr, key.c_str(), read ? nullptr : value.c_str(), read, req, sizeof req)) {
            size_t len = strlen(req);
            size_t lines = 0;
            for (size_t i = 0; i < len; i++) lines += req[i] == '\n';
            // A newline let through from a key or value would raise the count: a read with key
            // "a\nb" would give 3 lines instead of 2.
            if (len > 255 || lines != (read ? 2u : 3u) || req[len - 1] != '\n') {
                __builtin_trap();
            }
        }
        break;
    }
    }
    return 0;
}
