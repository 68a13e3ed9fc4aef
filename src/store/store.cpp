/*
 * Reads and writes named settings by sending newline-separated text to a store service over the
 * bus. Both functions share one static buffer that carries the request out and the reply back, so
 * each holds the mutex until the reply has been copied or judged. A reply length of zero counts as
 * failure in both.
 */
#include "store/store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dbus.h"
#include "logger.h"

static const char kLogFile[] = "store.c";

namespace {

constexpr const char kStore[] = "qe.tarvix.store";
constexpr size_t kBufSize = 1024;

// One request at a time: the buffer belongs to a request until its reply is out.
std::mutex g_storeMu;
char g_buf[kBufSize];

const char *Text(const char *s) { return s ? s : "(null)"; }

}  // namespace

char *store_get_var(const char *group, const char *key)
{
    std::lock_guard<std::mutex> lk(g_storeMu);
    memset(g_buf, 0, sizeof g_buf);
    int n = snprintf(g_buf, sizeof g_buf, "%s\n%s\n", Text(group), Text(key));
    size_t got = 0;
    // snprintf returns the length the whole text needs, so a request that did not fit is never
    // sent cut short; got stays 0 and the error path is taken.
    if (n > 0 && static_cast<size_t>(n) < sizeof g_buf) {
        // The password's reply is masked in the debug dumps.
        bool secret = key && strcmp(key, "velmoro_pass") == 0;
        got = dbus_func_ex(kStore, "GetVar", g_buf, static_cast<size_t>(n) + 1, sizeof g_buf - 1,
                           secret);
    }
    if (got == 0) {
        LOGE("Ошибка чтения параметра %s/%s из хранилища", Text(group), Text(key));
        return nullptr;
    }
    // At most 1023 bytes are kept, so the terminator falls inside the buffer.
    size_t len = got < sizeof g_buf - 1 ? got : sizeof g_buf - 1;
    g_buf[len] = '\0';
    return strdup(g_buf);
}

int store_set_var(const char *group, const char *key, const char *value)
{
    std::lock_guard<std::mutex> lk(g_storeMu);
    memset(g_buf, 0, sizeof g_buf);
    int n = value ? snprintf(g_buf, sizeof g_buf, "%s\n%s\n%s\n", Text(group), Text(key), value)
                  : snprintf(g_buf, sizeof g_buf, "%s\n%s\n", Text(group), Text(key));
    size_t got = 0;
    if (n > 0 && static_cast<size_t>(n) < sizeof g_buf) {
        got = dbus_func(kStore, "SetVar", g_buf, static_cast<size_t>(n) + 1, sizeof g_buf - 1);
    }
    if (got == 0) {
        LOGE("Ошибка записи параметра %s/%s в хранилище", Text(group), Text(key));
        return 0;
    }
    return 1;
}
