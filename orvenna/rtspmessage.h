// The RTSP message layer: where a message ends, the header lines of its head
// and, for each header the server reads or writes, a locate step, a
// parse(value) and a format(record).
//
// Header names are matched at the start of a header line without regard to
// case ("cseq: 2", "CSeq:2"); a header's name inside another header's value
// ("User-Agent: CSeq 9") is never taken for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Largest head (request line and headers) and body the server takes.
constexpr int32_t kRtspMessageMax = 4095;

// Length of the first whole message at the front of data: its head up to the
// empty line (CRLF CRLF, or LF LF from lenient clients) plus the body that
// Content-Length announces. 0 while it is not complete; -1 when it can never
// be taken (head or body beyond kRtspMessageMax, unreadable Content-Length).
int32_t RtspMessageLength(std::string_view data);

// Value of the first header line named `name` (blanks around it cut off), or
// nothing. Looks at the head only: the request line and the body are not headers.
std::optional<std::string_view> RtspFindHeader(std::string_view message, std::string_view name);

// The request line's method, URI and version words.
struct RtspRequestLine {
    std::string_view method;
    std::string_view uri;
    std::string_view version;
};
std::optional<RtspRequestLine> RtspParseRequestLine(std::string_view message);

// The path of a request URI ("rtsp://host[:port]/a/b?q" -> "a/b"), its query cut off.
std::string_view RtspUriPathOf(std::string_view uri);
// The URI with any "user:password@" taken out of its authority.
std::string RtspUriWithoutUserInfo(std::string_view uri);

// ---------------------------------------------------------------- headers

// CSeq: a decimal number.
std::optional<int32_t> RtspParseCSeqValue(std::string_view value);
int RtspFormatCSeq(char *buf, size_t size, int32_t cseq);

// Session: "id[;timeout=N]"; the server's ids are decimal numbers.
struct RtspSessionValue {
    int32_t id;
};
std::optional<RtspSessionValue> RtspParseSessionValue(std::string_view value);
int RtspFormatSession(char *buf, size_t size, const RtspSessionValue &s);

// Content-Length: a decimal number of body bytes.
std::optional<int32_t> RtspParseContentLengthValue(std::string_view value);
int RtspFormatContentLength(char *buf, size_t size, int32_t length);

// Date: echoed as the client sent it (up to 127 characters).
struct RtspDateValue {
    char text[128];
};
std::optional<RtspDateValue> RtspParseDateValue(std::string_view value);
int RtspFormatDate(char *buf, size_t size, const RtspDateValue &d);

// Authorization: "scheme token" (the token's meaning is the server's business).
struct RtspAuthorizationValue {
    std::string_view scheme;
    std::string_view token;
};
std::optional<RtspAuthorizationValue> RtspParseAuthorizationValue(std::string_view value);
int RtspFormatAuthorization(char *buf, size_t size, const RtspAuthorizationValue &a);

// Transport: located here; its parameters are read by RtpParseTransport (rtputils.h)
// and the reply's is written by the SETUP handler.
