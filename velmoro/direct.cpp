/*
 * Keeps the direct-dial rules as one parsed JSON document and picks the host of a gate call from
 * it. Loading a text swaps the whole document and sets core.direct_mode; a lookup then walks
 * "directRules" by house number and by flat range. g_lock is held for the whole of a lookup,
 * because the JSON pointers it uses belong to the document. Results leave as copies, so a caller
 * never holds a pointer into a document that a reload frees.
 */
#include "direct.h"

#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "logger.h"
#include "store/store.h"

static const char kLogFile[] = "direct.c";

namespace {

// Loaded on dbus_thread, looked up on the main loop: one lock for the document.
std::mutex g_lock;
json_t *g_rules = nullptr;  // guarded by g_lock

// Takes over the caller's reference to doc. The old document is released after the lock is
// dropped: once the pointer is swapped, no lookup can reach it.
void replace_rules(json_t *doc)
{
    json_t *old;
    {
        std::lock_guard<std::mutex> l(g_lock);
        old = g_rules;
        g_rules = doc;
    }
    if (old) json_decref(old);
}

// Host characters a SIP URI can carry as its host part (name, IPv4,
// [IPv6], :port).
bool host_ok(const char *h)
{
    if (!*h) return false;
    for (const char *p = h; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!(isalnum(c) || strchr(".-_:[]", c))) return false;
    }
    return true;
}

// Five digits at most, so v cannot overflow before the range check: "65535" passes, "70000" is
// refused there.
bool number_u16(const char *s, size_t n, uint16_t &out)
{
    if (n == 0 || n > 5) return false;
    unsigned v = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + unsigned(s[i] - '0');
    }
    if (v > 0xFFFF) return false;
    out = uint16_t(v);
    return true;
}

// "first-second" as strtok would split it at "-".
bool range_of(const char *name, uint16_t &first, uint16_t &second)
{
    const char *p = name;
    const char *tok[2];
    size_t len[2];
    for (int i = 0; i < 2; i++) {
        while (*p == '-') p++;
        if (!*p) return false;
        tok[i] = p;
        while (*p && *p != '-') p++;
        len[i] = size_t(p - tok[i]);
    }
    // Text after the second number is ignored, and a key with one number, such as "12", has
    // already failed in the loop.
    return number_u16(tok[0], len[0], first) && number_u16(tok[1], len[1], second);
}

}  // namespace

// An empty text leaves the loaded rules in place and only turns direct mode off. A text that does
// not parse replaces them with null, so later lookups find no rule.
void load_direct_rules_text(CallCore &core, const char *text)
{
    core.direct_mode = false;
    if (!text || !*text) {
        LOGE("Ошибка чтения параметров настройки прямых звонков");
        return;
    }
    json_error_t err;
    json_t *doc = json_loads(text, 0, &err);
    replace_rules(doc);
    if (!doc || !json_is_object(doc)) {
        LOGE("Ошибка парсинга параметров настройки прямых звонков %d: %s", doc ? 0 : err.line,
             doc ? "not an object" : err.text);
        return;
    }
    if (json_is_true(json_object_get(doc, "directMode"))) core.direct_mode = true;
}

void load_direct_rules(CallCore &core)
{
    char *text = store_get_var(nullptr, "gate_direct");
    load_direct_rules_text(core, text);
    free(text);
}

void direct_rules_clear()
{
    replace_rules(nullptr);
}

int direct_rule_lookup(uint16_t house, uint16_t flat, char *host)
{
    std::lock_guard<std::mutex> l(g_lock);
    json_t *rules = g_rules ? json_object_get(g_rules, "directRules") : nullptr;
    if (!json_is_object(rules)) {
        LOGE("Ошибка парсинга правил набора");
        return 0;
    }
    char name[8];
    snprintf(name, sizeof name, "%u", unsigned(house));
    json_t *h = json_object_get(rules, name);
    if (!json_is_object(h)) {
        LOGE("Ошибка при вызове, правило набора для номера дома не задано: %s", name);
        return 0;
    }
    const char *key;
    json_t *value;
    json_object_foreach(h, key, value)
    {
        // "1000-1099" has nine characters and still counts; "10000-10099" is skipped.
        if (strlen(key) > 9) {
            LOGW("Direct rule \"%.16s...\" of house %s: range longer than 9 characters, skipped", key, name);
            continue;
        }
        uint16_t first, second;
        if (!range_of(key, first, second) || first == 0 || second == 0) continue;
        // Both ends belong to the range: with key "1-50", flats 1 and 50 match and 51 goes on to
        // the next key. A value that is not a string is passed over too.
        if (flat < first || flat > second || !json_is_string(value)) continue;
        const char *v = json_string_value(value);
        if (strlen(v) >= kDirectHostSize) {
            LOGW("Direct rule %s of house %s: host longer than %zu characters refused", key, name,
                 kDirectHostSize - 1);
            // A refused host ends the search, so a later range that also holds this flat is not
            // tried.
            return 0;
        }
        if (!host_ok(v)) {
            LOGW("Direct rule %s of house %s: host cannot stand in a SIP URI, refused", key, name);
            return 0;
        }
        memcpy(host, v, strlen(v) + 1);
        break;
    }
    // When no range matched, this reads what the caller put there, hence the zeroed buffer the
    // function requires.
    return host[0] ? 1 : 0;
}

int direct_gate_host(const CallCore &core, uint16_t house, uint16_t flat, const char *server, char *host)
{
    if (core.direct_mode || !core.sip_registered) return direct_rule_lookup(house, flat, host);
    if (!server || !*server || strlen(server) >= kDirectHostSize) return 0;
    memcpy(host, server, strlen(server) + 1);
    return 1;
}

std::vector<std::string> direct_rule_hosts()
{
    std::vector<std::string> out;
    std::lock_guard<std::mutex> l(g_lock);
    json_t *rules = g_rules ? json_object_get(g_rules, "directRules") : nullptr;
    if (!json_is_object(rules)) return out;
    const char *house;
    json_t *ranges;
    json_object_foreach(rules, house, ranges)
    {
        if (!json_is_object(ranges)) continue;
        const char *range;
        json_t *value;
        json_object_foreach(ranges, range, value)
        {
            // Null for a value that is not a string, which the next line skips.
            const char *v = json_string_value(value);
            if (v && *v && strlen(v) < kDirectHostSize) out.emplace_back(v);
        }
    }
    return out;
}
