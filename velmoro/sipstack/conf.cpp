// Configuration file of the SIP stack and the small wire parsers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger.h"
#include "sipstack.h"

static const char kLogFile[] = "sipstack.c";

namespace {

std::string g_confPath = "/etc/baresip";
struct config g_config;
bool g_configRead = false;

// Five digits keep v at 99999 or less, so the sum cannot overflow before the range check. Zero,
// signs and blanks are refused.
bool ParseU16(const std::string &s, uint16_t *out)
{
    if (s.empty() || s.size() > 5) return false;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v == 0 || v > 65535) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// Nine digits give at most 999999999, which fits 32 bits without a further check. Zero passes
// here, so conf_parse refuses it itself for sip_reg_expires.
bool ParseU32(const std::string &s, uint32_t *out)
{
    if (s.empty() || s.size() > 9) return false;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

bool ParseListen(const std::string &v, struct sa *out)
{
    // "a.b.c.d:port" or "[v6]:port"
    size_t colon = v.rfind(':');
    // The port follows the last colon, which leaves the colons inside an IPv6 address in the host
    // part.
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = v.substr(0, colon);
    uint16_t port = 0;
    if (!ParseU16(v.substr(colon + 1), &port)) return false;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    struct sa sa;
    if (sa_set_str(&sa, host.c_str(), port) != 0) return false;
    *out = sa;
    return true;
}

// 10000-20000 is accepted, and so is a range of one port; 10000 - 20000 is not, because ParseU16
// takes no blanks. The outputs change only when both ends are good.
bool ParsePorts(const std::string &v, uint16_t *lo, uint16_t *hi)
{
    size_t dash = v.find('-');
    if (dash == std::string::npos) return false;
    uint16_t a = 0, b = 0;
    if (!ParseU16(v.substr(0, dash), &a) || !ParseU16(v.substr(dash + 1), &b) || a > b) return false;
    *lo = a;
    *hi = b;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void conf_path_set(const char *path) { g_confPath = path ? path : ""; }

const char *conf_path_get() { return g_confPath.c_str(); }

// The zero fill also leaves the listen port at 0 and the list of further hosts empty; ua_init
// reads port 0 as a request to pick the address itself.
void conf_defaults(struct config *cfg)
{
    memset(cfg, 0, sizeof *cfg);
    sa_init(&cfg->sip_listen, AF_INET);
    cfg->rtp_min = 10000;
    cfg->rtp_max = 20000;
    cfg->reg_expires = 3600;
}

// Takes one key and value per line, split at the first run of blanks. Parsing stops at the first
// bad line with cfg partly filled, so the caller must discard it on error, as conf_configure does.
// A # counts as a comment only at the start of a line; after a value it belongs to the value, so
// sip_reg_expires 60 # x is refused.
int conf_parse(const char *text, size_t len, struct config *cfg, char *err, size_t errsz)
{
    conf_defaults(cfg);
    size_t pos = 0;
    int lineNo = 0;
    auto fail = [&](const char *why, const std::string &line) {
        if (err && errsz) snprintf(err, errsz, "line %d: %s: '%.60s'", lineNo, why, line.c_str());
        return EINVAL;
    };
    while (pos < len) {
        size_t end = pos;
        while (end < len && text[end] != '\n') end++;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        lineNo++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (char c : line) {
            unsigned char u = static_cast<unsigned char>(c);
            // The message leaves the line's text out here, so control bytes do not reach the log.
            // Bytes from 0x80 up pass, which lets UTF-8 through.
            if ((u < 0x20 && c != '\t') || u == 0x7f) return fail("control character", "");
        }
        size_t i = 0;
        while (i < line.size() && IsBlank(line[i])) i++;
        if (i == line.size() || line[i] == '#') continue;
        size_t k = i;
        while (k < line.size() && !IsBlank(line[k])) k++;
        std::string key = line.substr(i, k - i);
        while (k < line.size() && IsBlank(line[k])) k++;
        size_t ve = line.size();
        while (ve > k && IsBlank(line[ve - 1])) ve--;
        std::string value = line.substr(k, ve - k);
        if (value.empty()) return fail("key without a value", line);
        if (key == "sip_listen") {
            if (!ParseListen(value, &cfg->sip_listen)) return fail("sip_listen wants address:port", line);
        } else if (key == "rtp_ports") {
            if (!ParsePorts(value, &cfg->rtp_min, &cfg->rtp_max))
                return fail("rtp_ports wants min-max", line);
        } else if (key == "sip_trusted") {
            // Addresses separated by commas or blanks.
            size_t q = 0;
            while (q < value.size()) {
                while (q < value.size() && (value[q] == ',' || IsBlank(value[q]))) q++;
                size_t e = q;
                while (e < value.size() && value[e] != ',' && !IsBlank(value[e])) e++;
                if (e == q) break;
                std::string h = value.substr(q, e - q);
                q = e;
                if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
                // trustedc carries on from line to line, so several sip_trusted lines add up and
                // the limit covers them together.
                if (cfg->trustedc >= sizeof cfg->trusted / sizeof cfg->trusted[0])
                    return fail("sip_trusted names more than 8 hosts", line);
                if (sa_set_str(&cfg->trusted[cfg->trustedc], h.c_str(), 0) != 0)
                    return fail("sip_trusted wants IP addresses", line);
                cfg->trustedc++;
            }
        } else if (key == "sip_reg_expires") {
            if (!ParseU32(value, &cfg->reg_expires) || cfg->reg_expires == 0)
                return fail("sip_reg_expires wants seconds", line);
        }
        // Other keys of the stack's usual file are not ours to judge.
    }
    return 0;
}

// A missing file is a normal start with defaults. One that exists but cannot be read or parsed is
// an error, and g_config still holds defaults afterwards, not a half-read mixture.
int conf_configure()
{
    std::string path = g_confPath + "/config";
    FILE *f = fopen(path.c_str(), "r");
    if (!f) {
        conf_defaults(&g_config);
        g_configRead = true;
        if (errno != ENOENT) {
            LOGW("config: cannot read %s: %s", path.c_str(), strerror(errno));
            return errno;
        }
        LOGI("config: %s not found, using defaults", path.c_str());
        return 0;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 1024 * 1024) text.append(buf, n);
    fclose(f);
    char err[160] = "";
    int rc = conf_parse(text.data(), text.size(), &g_config, err, sizeof err);
    g_configRead = true;
    if (rc) {
        LOGE("config: %s: %s", path.c_str(), err);
        conf_defaults(&g_config);
        return rc;
    }
    return 0;
}

// Returns the shared object, not a copy. Until conf_configure has run, and again after conf_close,
// each call resets it to defaults, so changes made through the pointer would be lost.
struct config *conf_config()
{
    if (!g_configRead) conf_defaults(&g_config);
    return &g_config;
}

int conf_modules() { return 0; }

void conf_close() { g_configRead = false; }

void module_app_unload() {}

// The packet due at next_ms itself is the +1. With next_ms 1000, now_ms 1045 and ptime 20, 45 / 20
// + 1 = 3: those of 1000, 1020 and 1040.
uint32_t rtp_pace_due(uint64_t next_ms, uint64_t now_ms, uint32_t ptime)
{
    if (ptime == 0 || now_ms < next_ms) return 0;
    return static_cast<uint32_t>((now_ms - next_ms) / ptime + 1);
}

char dtmf_code_key(int code)
{
    static const char kKeys[] = "0123456789*#ABCD";
    if (code < 0 || code > 15) return 0;
    return kKeys[code];
}

// The first packet seen of a press reports the key, whichever one it is, so losing the start
// packet does not lose the key. Pressing the same key again brings a new timestamp and counts
// again. Unknown codes leave the state untouched.
char dtmf_rx_packet(struct dtmf_rx *st, uint32_t ts, const uint8_t *p, size_t n)
{
    if (!st || !p || n < 4) return 0;
    int code = p[0];
    char key = dtmf_code_key(code);
    if (!key) return 0;
    // All packets of one press share its RTP timestamp (the end packet is sent three times).
    if (st->have && st->ts == ts && st->code == code) return 0;
    st->have = true;
    st->ts = ts;
    st->code = code;
    return key;
}

// In the relay form the first Signal line decides, even when its value is no key. Signal=5
// followed by a Duration line gives 5, and 11 gives #. Letters a to d come back in upper case.
char dtmf_info_key(const char *subtype, const char *body, size_t len)
{
    if (!subtype || !body) return 0;
    std::string b(body, len);
    auto valid = [](char c) -> char {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') return c;
        if (c >= 'A' && c <= 'D') return c;
        if (c >= 'a' && c <= 'd') return static_cast<char>(c - 'a' + 'A');
        return 0;
    };
    auto trim = [](std::string s) {
        size_t a = 0, e = s.size();
        while (a < e && (IsBlank(s[a]) || s[a] == '\r' || s[a] == '\n')) a++;
        while (e > a && (IsBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) e--;
        return s.substr(a, e - a);
    };
    if (strcasecmp(subtype, "dtmf-relay") == 0) {
        size_t pos = 0;
        while (pos <= b.size()) {
            size_t e = b.find('\n', pos);
            if (e == std::string::npos) e = b.size();
            std::string line = b.substr(pos, e - pos);
            pos = e + 1;
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            if (strcasecmp(trim(line.substr(0, eq)).c_str(), "Signal") != 0) continue;
            std::string v = trim(line.substr(eq + 1));
            if (v.size() == 1) return valid(v[0]);
            if (v == "10") return '*';
            if (v == "11") return '#';
            return 0;
        }
        return 0;
    }
    if (strcasecmp(subtype, "dtmf") == 0) {
        std::string v = trim(b);
        if (v.size() == 1) return valid(v[0]);
        if (v == "10") return '*';
        if (v == "11") return '#';
    }
    return 0;
}

// Reading unsigned bytes matters: as signed chars, UTF-8 bytes would be negative and fail the 0x20
// test.
bool sip_uri_text_ok(const char *s)
{
    if (!s || !*s) return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (*p <= 0x20 || *p == 0x7f || *p == '<' || *p == '>' || *p == '"') return false;
    }
    return true;
}

// Returns the escaped length: a b becomes a%20b, 5 characters, and needs outsz of at least 6 for
// the terminator. On -1 the buffer may hold an unterminated beginning and must not be used.
int sip_escape_param(char *out, size_t outsz, const char *in)
{
    static const char kHex[] = "0123456789ABCDEF";
    size_t o = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(in); *p; p++) {
        bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                     strchr("-_.!~*'()", *p) != nullptr;
        size_t need = plain ? 1 : 3;
        if (o + need >= outsz) return -1;
        if (plain) {
            out[o++] = static_cast<char>(*p);
        } else {
            out[o++] = '%';
            out[o++] = kHex[*p >> 4];
            out[o++] = kHex[*p & 15];
        }
    }
    if (o >= outsz) return -1;
    out[o] = '\0';
    return static_cast<int>(o);
}
