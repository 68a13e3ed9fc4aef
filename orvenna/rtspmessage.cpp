/*
 * Finds where an RTSP message ends in a byte buffer, and reads or writes single headers of its
 * head. RtspMessageLength does the framing: HeadLength measures the head, then RtspFindHeader
 * supplies the body length. The parse functions take a value as RtspFindHeader returns it and
 * yield nothing for text they cannot accept, while the format functions write one whole header
 * line with its CRLF. No state is kept here, and returned views point into the caller's buffer, so
 * they last only as long as that buffer is unchanged.
 */
#include "rtspmessage.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view v)
{
    while (!v.empty() && Blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && (Blank(v.back()) || v.back() == '\r')) v.remove_suffix(1);
    return v;
}

// Length of the head: bytes up to and including its empty line; 0 when not complete.
size_t HeadLength(std::string_view data)
{
    // "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n" has its last header's '\n' at index 28, so the
    // result is 28 + 3 = 31, the whole text.
    for (size_t i = 0; i < data.size(); i++) {
        if (data[i] != '\n') continue;
        // An empty line follows: "\n\n" or "\n\r\n".
        if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
    }
    return 0;
}

std::optional<int32_t> Decimal(std::string_view v, int32_t max)
{
    v = Trim(v);
    // At most ten digits keep n below 10^10, so the 64-bit sum cannot overflow before it is
    // compared with max. Signs are refused, hence a result is between 0 and max.
    if (v.empty() || v.size() > 10) return std::nullopt;
    int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > max) return std::nullopt;
    return int32_t(n);
}

// snprintf returns the length it wanted, not what it stored: with size 16 and n 20 this gives 15,
// the characters really in the buffer.
int Put(char *, size_t size, int n)
{
    if (n < 0 || size == 0) return 0;
    return size_t(n) < size ? n : int(size) - 1;
}

}  // namespace

int32_t RtspMessageLength(std::string_view data)
{
    size_t head = HeadLength(data);
    if (head == 0) {
        // 4095 bytes without an empty line still wait for more; 4096 give -1.
        return data.size() > size_t(kRtspMessageMax) ? -1 : 0;
    }
    if (head > size_t(kRtspMessageMax)) return -1;
    int32_t body = 0;
    if (std::optional<std::string_view> cl = RtspFindHeader(data.substr(0, head), "Content-Length")) {
        std::optional<int32_t> n = RtspParseContentLengthValue(*cl);
        // Head and body are limited separately, so a message of up to 8190 bytes can be accepted.
        if (!n || *n > kRtspMessageMax) return -1;
        body = *n;
    }
    // With a head of 60 bytes and Content-Length 10, 69 buffered bytes give 0 and 70 or more give
    // 70.
    if (data.size() < head + size_t(body)) return 0;
    return int32_t(head) + body;
}

std::optional<std::string_view> RtspFindHeader(std::string_view message, std::string_view name)
{
    size_t head = HeadLength(message);
    // Cutting at the empty line keeps body text from being read as headers. A head that is not
    // complete is searched as it stands.
    if (head != 0) message = message.substr(0, head);
    size_t eol = message.find('\n');
    if (eol == std::string_view::npos || name.empty()) return std::nullopt;
    size_t pos = eol + 1;  // the request line is no header
    while (pos < message.size()) {
        size_t end = message.find('\n', pos);
        std::string_view line = message.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        // The name only has to be a prefix here; the ':' test below then refuses longer names, so
        // "Content-Length-X: 5" does not answer for "Content-Length".
        if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
            std::string_view rest = line.substr(name.size());
            while (!rest.empty() && Blank(rest.front())) rest.remove_prefix(1);
            if (!rest.empty() && rest.front() == ':') return Trim(rest.substr(1));
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<RtspRequestLine> RtspParseRequestLine(std::string_view message)
{
    size_t eol = message.find('\n');
    std::string_view line = message.substr(0, eol);
    auto word = [&line]() {
        while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
        size_t n = 0;
        while (n < line.size() && !Blank(line[n]) && line[n] != '\r') n++;
        std::string_view w = line.substr(0, n);
        line.remove_prefix(n);
        return w;
    };
    // Braced initialisers are evaluated from left to right, which is what hands the words to
    // method, uri and version in order. A missing version stays empty and is accepted.
    RtspRequestLine r{word(), word(), word()};
    if (r.method.empty() || r.uri.empty()) return std::nullopt;
    return r;
}

std::string_view RtspUriPathOf(std::string_view uri)
{
    if (uri.size() >= 7 && strncasecmp(uri.data(), "rtsp://", 7) == 0) {
        size_t slash = uri.find('/', 7);
        uri = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
    }
    uri = uri.substr(0, uri.find_first_of("?#"));
    while (!uri.empty() && uri.front() == '/') uri.remove_prefix(1);
    return uri;
}

std::string RtspUriWithoutUserInfo(std::string_view uri)
{
    size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return std::string(uri);
    size_t start = scheme + 3;
    size_t end = uri.find_first_of("/?#", start);
    std::string_view authority = uri.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(uri);
    std::string out(uri.substr(0, start));
    out += "<hidden>";
    out += uri.substr(start + at);
    return out;
}

std::optional<int32_t> RtspParseCSeqValue(std::string_view value) { return Decimal(value, INT32_MAX); }

int RtspFormatCSeq(char *buf, size_t size, int32_t cseq) { return Put(buf, size, snprintf(buf, size, "CSeq: %d\r\n", cseq)); }

std::optional<RtspSessionValue> RtspParseSessionValue(std::string_view value)
{
    value = Trim(value.substr(0, value.find(';')));
    std::optional<int32_t> id = Decimal(value, INT32_MAX);
    if (!id) return std::nullopt;
    return RtspSessionValue{*id};
}

int RtspFormatSession(char *buf, size_t size, const RtspSessionValue &s)
{
    return Put(buf, size, snprintf(buf, size, "Session: %d\r\n", s.id));
}

std::optional<int32_t> RtspParseContentLengthValue(std::string_view value) { return Decimal(value, INT32_MAX); }

int RtspFormatContentLength(char *buf, size_t size, int32_t length)
{
    return Put(buf, size, snprintf(buf, size, "Content-Length: %d\r\n", length));
}

std::optional<RtspDateValue> RtspParseDateValue(std::string_view value)
{
    value = Trim(value);
    RtspDateValue d{};
    // The record is zeroed and the value is shorter than the array, so the text ends in a zero, as
    // the %s in RtspFormatDate needs.
    if (value.empty() || value.size() >= sizeof d.text) return std::nullopt;
    memcpy(d.text, value.data(), value.size());
    return d;
}

int RtspFormatDate(char *buf, size_t size, const RtspDateValue &d)
{
    return Put(buf, size, snprintf(buf, size, "Date: %s\r\n", d.text));
}

std::optional<RtspAuthorizationValue> RtspParseAuthorizationValue(std::string_view value)
{
    value = Trim(value);
    size_t n = 0;
    while (n < value.size() && !Blank(value[n])) n++;
    std::string_view scheme = value.substr(0, n);
    std::string_view rest = Trim(value.substr(n));
    size_t t = 0;
    while (t < rest.size() && !Blank(rest[t])) t++;
    if (scheme.empty() || t == 0) return std::nullopt;
    return RtspAuthorizationValue{scheme, rest.substr(0, t)};
}

int RtspFormatAuthorization(char *buf, size_t size, const RtspAuthorizationValue &a)
{
    // The views carry no terminating zero, so their lengths must be passed along.
    return Put(buf, size,
               snprintf(buf, size, "Authorization: %.*s %.*s\r\n", int(a.scheme.size()), a.scheme.data(),
                        int(a.token.size()), a.token.data()));
}
