// Byte-array payloads as velmoro's D-Bus layer unpacks them, from messages
// demarshalled from raw bytes.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>

#include "dbus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DBusError e;
    dbus_error_init(&e);
    DBusMessage *m = dbus_message_demarshal(reinterpret_cast<const char *>(data), static_cast<int>(size), &e);
    dbus_error_free(&e);
    if (!m) {
        // Not a message: use the bytes as a payload and read it back.
        m = dbus_message_new_method_call("qe.tarvix.velmoro", "/qe/tarvix/Method", "qe.tarvix.Method", "GetVar");
        if (!m) return 0;
        dbus_pack_payload(m, data, size);
    }
    unsigned char buf[516];
    dbus_unpack_payload(m, buf, sizeof buf);
    unsigned char one;
    dbus_unpack_payload(m, &one, 1);
    dbus_message_unref(m);
    return 0;
}
