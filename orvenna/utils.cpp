// Settings-store client: GetVar / SetVar requests to qe.tarvix.store.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbus.h"
#include "logger.h"
#include "utils.h"

static const char kLogFile[] = "utils.c";

// The store reads its request line by line: a newline inside a field would
// add lines of the caller's choosing.
static bool FieldOk(const char *s)
{
    // A null field passes here; StoreBuildRequest decides what null means for each field.
    return s == nullptr || strchr(s, '\n') == nullptr;
}

// Returns 1 with a complete request in out, or 0. Reading "fps" without a group gives
// "(null)\nfps\n", 11 bytes.
int StoreBuildRequest(const char *group, const char *key, const char *value, bool read, char *out, size_t capacity)
{
    if (key == nullptr || out == nullptr || capacity == 0 || !FieldOk(group) || !FieldOk(key) || !FieldOk(value)) {
        return 0;
    }
    const char *g = group != nullptr ? group : "(null)";
    int n;
    if (read || value == nullptr) {
        n = snprintf(out, capacity, "%s\n%s\n", g, key);
    } else {
        n = snprintf(out, capacity, "%s\n%s\n%s\n", g, key, value);
    }
    // A cut request could name another key or value, so it is emptied, not sent. The limit of 255
    // characters holds even for a larger buffer.
    if (n < 0 || static_cast<size_t>(n) + 1 > capacity || n > 255) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int StoreGetVar(const char *group, const char *key, char *out, size_t capacity)
{
    char request[kStoreRequestSize];
    // The bus is called only when the request could be built; both failures end in the same log
    // line and result.
    if (!StoreBuildRequest(group, key, nullptr, true, request, sizeof request) ||
        !DbusMethodCall(kDbusStoreName, "GetVar", request, out, capacity)) {
        LOGE("Ошибка чтения параметра %s из хранилища", key != nullptr ? key : "(null)");
        return 0;
    }
    return 1;
}

int StoreSetVar(const char *group, const char *key, const char *value)
{
    char request[kStoreRequestSize];
    if (!StoreBuildRequest(group, key, value, false, request, sizeof request) ||
        !DbusMethodCall(kDbusStoreName, "SetVar", request, nullptr, 0)) {
        LOGE("Ошибка записи параметра %s:%s в хранилище", key != nullptr ? key : "(null)",
             value != nullptr ? value : "(null)");
        return 0;
    }
    return 1;
}

bool StoreGetBool(const char *key)
{
    char value[64] = {0};
    if (!StoreGetVar(nullptr, key, value, sizeof value)) {
        return false;
    }
    // A failed read and any number but 1 are both false: "1" and "01" are true, "2" and "true" are
    // not.
    return value[0] != '\0' && atoi(value) == 1;
}

// Reads a setting and stores it back in plain decimal: "007" becomes "7", and text without a
// leading number becomes "0". A failed read writes nothing.
int StoreRewriteInt(const char *key)
{
    char value[32] = {0};
    if (!StoreGetVar(nullptr, key, value, sizeof value)) {
        return 0;
    }
    long v = strtol(value, nullptr, 10);
    // Written back with %d: keep the number in the 32-bit range.
    if (v > INT_MAX) {
        v = INT_MAX;
    } else if (v < INT_MIN) {
        v = INT_MIN;
    }
    // The longest result, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", static_cast<int>(v));
    return StoreSetVar(nullptr, key, text);
}
