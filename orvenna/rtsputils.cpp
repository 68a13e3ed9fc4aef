#include "rtsputils.h"

#include <strings.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base64.h"
#include "logger.h"

static const char kLogFile[] = "rtsputils.c";

// ------------------------------------------------------------ status texts

namespace {
struct StatusRow {
    const char *text;
    int code;
};
const StatusRow kRtspStatusTable[] = {
    {"Continue", 100},
    {"OK", 200},
    {"Created", 201},
    {"Accepted", 202},
    {"Non-Authoritative Information", 203},
    {"No Content", 204},
    {"Reset Content", 205},
    {"Partial Content", 206},
    {"Multiple Choices", 300},
    {"Moved Permanently", 301},
    {"Moved Temporarily", 302},
    {"Bad Request", 400},
    {"Unauthorized", 401},
    {"Payment Required", 402},
    {"Forbidden", 403},
    {"Not Found", 404},
    {"Method Not Allowed", 405},
    {"Not Acceptable", 406},
    {"Proxy Authentication Required", 407},
    {"Request Time-out", 408},
    {"Conflict", 409},
    {"Gone", 410},
    {"Length Required", 411},
    {"Precondition Failed", 412},
    {"Request Entity Too Large", 413},
    {"Request-URI Too Large", 414},
    {"Unsupported Media Type", 415},
    {"Bad Extension", 420},
    {"Invalid Parameter", 450},
    {"Parameter Not Understood", 451},
    {"Conference Not Found", 452},
    {"Not Enough Bandwidth", 453},
    {"Session Not Found", 454},
    {"Method Not Valid In This State", 455},
    {"Header Field Not Valid for Resource", 456},
    {"Invalid Range", 457},
    {"Parameter Is Read-Only", 458},
    {"Unsupported transport", 461},
    {"Internal Server Error", 500},
    {"Not Implemented", 501},
    {"Bad Gateway", 502},
    {"Service Unavailable", 503},
    {"Gateway Time-out", 504},
    {"RTSP Version Not Supported", 505},
    {"Option not supported", 551},
    {"Extended Error:", 911},
    {nullptr, -1},
};
const char *const kRtspStateNames[] = {"INIT", "READY", "PLAYING"};
}  // namespace

const char *RtspStatusText(int code)
{
    for (const StatusRow *r = kRtspStatusTable; r->text != nullptr; r++) {
        if (r->code == code) {
            return r->text;
        }
    }
    return nullptr;
}

const char *RtspStateName(int state)
{
    return state >= 0 && state <= 2 ? kRtspStateNames[state] : "UNKNOWN";
}

// ------------------------------------------------------------------ parsers

int RtspValidateMethod(const char *request)
{
    static const char *const kMethods[] = {"DESCRIBE", "ANNOUNCE", "GET_PARAMETER", "OPTIONS",
                                           "PAUSE",    "PLAY",     "RECORD",        "REDIRECT",
                                           "SETUP",    "SET_PARAMETER", "TEARDOWN"};
    std::optional<RtspRequestLine> line = RtspParseRequestLine(request);
    if (!line) {
        LOGE("RtspValidateMethod: can not scan method from incoming buffer! ('%s', '%s')", "", "");
        return -1;
    }
    for (int i = 0; i < int(sizeof kMethods / sizeof kMethods[0]); i++) {
        if (line->method == kMethods[i]) {
            return i;
        }
    }
    return -1;
}

int RtspParseCSeq(const char *request, int32_t *cseq)
{
    std::optional<std::string_view> v = RtspFindHeader(request, "CSeq");
    std::optional<int32_t> n = v ? RtspParseCSeqValue(*v) : std::nullopt;
    if (!n) {
        return -1;
    }
    *cseq = *n;
    return 0;
}

int RtspParseSessionHeader(const char *request, int32_t *id)
{
    std::optional<std::string_view> v = RtspFindHeader(request, "Session");
    if (!v) {
        return 0;
    }
    std::optional<RtspSessionValue> s = RtspParseSessionValue(*v);
    if (!s) {
        return -1;
    }
    *id = s->id;
    return 1;
}

int RtspRequestUri(const char *request, char *uri, size_t size)
{
    std::optional<RtspRequestLine> line = RtspParseRequestLine(request);
    if (!line || line->uri.size() > 255) {
        return -1;
    }
    snprintf(uri, size, "%.*s", int(line->uri.size()), line->uri.data());
    return 0;
}

int ParseUrl(const char *request, char *host, size_t hostSize, int32_t *port, char *path, size_t pathSize)
{
    char url[255] = {0};
    if (sscanf(request, " %*s %254s ", url) != 1) {
        LOGE("ParseUrl: scan URL error");
        return -1;
    }
    static const char kScheme[] = "rtsp://";
    if (strncmp(url, kScheme, sizeof kScheme - 1) != 0) {
        return 1;
    }
    const char *h = url + sizeof kScheme - 1;
    const char *slash = strchr(h, '/');
    if (slash == nullptr) {
        return 1;
    }
    const char *colon = static_cast<const char *>(memchr(h, ':', size_t(slash - h)));
    const char *hostEnd = colon != nullptr ? colon : slash;
    size_t hostLen = size_t(hostEnd - h);
    if (hostLen > 127) {
        hostLen = 127;
    }
    if (host != nullptr && hostSize > 0) {
        snprintf(host, hostSize, "%.*s", int(hostLen), h);
    }
    int32_t p = 554;
    if (colon != nullptr) {
        p = int32_t(strtol(colon + 1, nullptr, 10));
    }
    if (port != nullptr) {
        *port = p;
    }
    const char *rest = slash + 1;
    while (*rest == ' ' || *rest == '\t') {
        rest++;
    }
    if (path != nullptr && pathSize > 0) {
        snprintf(path, pathSize, "%s", rest);
    }
    return 0;
}

namespace {

// Path of the request URI (after "rtsp://host[:port]/"), its query cut off.
bool UriPath(const char *request, char *path, size_t size)
{
    std::optional<RtspRequestLine> line = RtspParseRequestLine(request);
    if (!line || line->uri.size() > 255) {
        return false;
    }
    if (line->uri.size() >= 7 && strncasecmp(line->uri.data(), "rtsp://", 7) == 0 &&
        line->uri.find('/', 7) == std::string_view::npos) {
        return false;
    }
    std::string_view p = RtspUriPathOf(line->uri);
    snprintf(path, size, "%.*s", int(p.size()), p.data());
    return true;
}

// Calls fn for each '/'-separated segment of the path (query cut off).
template <typename Fn>
int ForEachSegment(const char *path, Fn fn)
{
    const char *p = path;
    while (*p != '\0' && *p != '?') {
        while (*p == '/') {
            p++;
        }
        const char *end = p;
        while (*end != '\0' && *end != '/' && *end != '?') {
            end++;
        }
        if (end > p) {
            int r = fn(p, size_t(end - p));
            if (r >= 0) {
                return r;
            }
        }
        p = end;
    }
    return -1;
}

}  // namespace

int RtspUriChannel(const char *request)
{
    char path[256];
    if (!UriPath(request, path, sizeof path)) {
        return -1;
    }
    return ForEachSegment(path, [](const char *s, size_t n) {
        if (n == 3 && memcmp(s, "ch0", 3) == 0) return 0;
        if (n == 3 && memcmp(s, "ch1", 3) == 0) return 1;
        return -1;
    });
}

int RtspUriTrack(const char *request)
{
    char path[256];
    if (!UriPath(request, path, sizeof path)) {
        return -1;
    }
    return ForEachSegment(path, [](const char *s, size_t n) {
        if (n == 9 && memcmp(s, "trackID=0", 9) == 0) return 96;
        if (n == 9 && memcmp(s, "trackID=1", 9) == 0) return 8;
        if (n == 9 && memcmp(s, "trackID=2", 9) == 0) return 98;
        return -1;
    });
}

int RtspParseAuthorizationText(const char *request, bool fromLoopback, RtspAuth *out)
{
    *out = RtspAuth{};
    std::optional<std::string_view> v = RtspFindHeader(request, "Authorization");
    std::optional<RtspAuthorizationValue> a = v ? RtspParseAuthorizationValue(*v) : std::nullopt;
    if (!a) {
        return -13;
    }
    const char *scheme = a->scheme.data();
    size_t schemeLen = a->scheme.size();
    if (schemeLen > kSchemeSize - 1) {
        return -13;
    }
    bool basic = a->scheme == "Basic";
    bool bearer = a->scheme == "Bearer";
    if (!basic && !bearer) {
        return -13;
    }
    const char *token = a->token.data();
    size_t tokenLen = a->token.size();
    if (tokenLen > kTokenMax) {
        return -13;
    }
    memcpy(out->scheme, scheme, schemeLen);
    if (fromLoopback && bearer) {
        snprintf(out->user, sizeof out->user, "0");
        memcpy(out->password, token, tokenLen);
        out->password[tokenLen] = '\0';
        return 0;
    }
    char text[kTokenMax + 1];
    memcpy(text, token, tokenLen);
    text[tokenLen] = '\0';
    unsigned char raw[Base64DecodedSize(kTokenMax)];
    Base64Decode(text, raw);
    const char *decoded = reinterpret_cast<const char *>(raw);
    const char *colon = strchr(decoded, ':');
    if (colon == nullptr) {
        return -13;
    }
    size_t userLen = size_t(colon - decoded);
    size_t passLen = strlen(colon + 1);
    if (userLen < 1 || userLen > kUserSize - 1 || passLen < 1 || passLen > kUserSize - 1) {
        return -13;
    }
    memcpy(out->user, decoded, userLen);
    out->user[userLen] = '\0';
    memcpy(out->password, colon + 1, passLen + 1);
    return 0;
}

void RtspRedactRequest(const char *request, char *out, size_t size)
{
    if (size == 0) {
        return;
    }
    size_t o = 0;
    const char *p = request;
    auto put = [&](const char *s, size_t n) {
        size_t room = size - 1 - o;
        if (n > room) n = room;
        memcpy(out + o, s, n);
        o += n;
    };
    while (*p != '\0') {
        const char *eol = strstr(p, "\r\n");
        size_t lineLen = eol != nullptr ? size_t(eol - p) : strlen(p);
        static const char kName[] = "Authorization:";
        const char *a = nullptr;
        for (const char *q = p; q + (sizeof kName - 1) <= p + lineLen; q++) {
            if (strncasecmp(q, kName, sizeof kName - 1) == 0) {
                a = q;
                break;
            }
        }
        if (a != nullptr) {
            put(p, size_t(a - p) + sizeof kName - 1);
            put(" <hidden>", 9);
        } else {
            // "rtsp://user:password@host/...": the user information is hidden too.
            std::string line(p, lineLen);
            for (size_t at = line.find("://"); at != std::string::npos; at = line.find("://", at + 3)) {
                size_t start = at + 3;
                size_t end = line.find_first_of("/?# \t", start);
                size_t cut = line.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
                if (cut != std::string::npos && cut >= start && (end == std::string::npos || cut < end)) {
                    line.replace(start, cut - start, "<hidden>");
                }
            }
            put(line.data(), line.size());
        }
        if (eol == nullptr) {
            break;
        }
        put("\r\n", 2);
        p = eol + 2;
    }
    out[o] = '\0';
}

int32_t RtspInterleavedFrameSize(const uint8_t *data, int32_t length)
{
    if (length < 4) {
        return 0;
    }
    return 4 + ((int32_t(data[2]) << 8) | data[3]);
}

