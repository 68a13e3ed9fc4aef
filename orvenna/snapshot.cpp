// make_snapshot and the HTTP upload of motion snapshots.
#include "snapshot.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base64.h"
#include "json.h"
#include "logger.h"
#include "netutils.h"
#include "sample_comm_venc.h"
#include "sample_venc.h"
#include "write_file_atomic.h"

static const char kLogFile[] = "snapshot.c";

// Takes one picture, stores it at kSnapshotPath and replies with that path; each failure becomes a
// JSON error reply instead.
json_t *MakeSnapshot()
{
    int32_t chn = GetSnapChan();
    if (chn < 0) {
        const char *text = FormatErrorText("MakeSnapshot error: GetSnapChan return invalid value: %d", chn);
        return MakeJsonErrorReply(JSON_RESP_FAILED, json_string(text));
    }
    uint8_t *jpeg = nullptr;
    // ret has two meanings: above zero it is the picture's length in bytes, otherwise the call
    // produced no picture and ret goes into the error text.
    int32_t ret = SAMPLE_COMM_VENC_SnapProcess(chn, 1, nullptr, &jpeg);
    // Takes ownership before the checks, so the early returns below free the buffer too. It is
    // released with free, not delete.
    std::unique_ptr<uint8_t, decltype(&free)> owner(jpeg, &free);
    // An empty picture is no picture either.
    if (ret <= 0 || jpeg == nullptr) {
        const char *text = FormatErrorText(
            "MakeSnapshot error: SAMPLE_COMM_VENC_SnapProcess failed with error %#X! VENC chan = %d, snap_path = %s",
            static_cast<unsigned>(ret), chn, kSnapshotPath);
        return MakeJsonErrorReply(JSON_RESP_FAILED, json_string(text));
    }
    // The path is in the shared /tmp: whatever another user laid there (a
    // file, a symlink) is replaced by a new file, never written through.
    WriteFileResult w = WriteFileAtomic(kSnapshotPath,
                                        std::string_view(reinterpret_cast<const char *>(jpeg), static_cast<size_t>(ret)));
    if (!w.ok) {
        const char *text = FormatErrorText("MakeSnapshot error: cannot write %s: %s: %s", kSnapshotPath, w.step,
                                           strerror(w.err));
        LOGE("%s", text);
        return MakeJsonErrorReply(JSON_RESP_FAILED, json_string(text));
    }
    return MakeJsonReply(JSON_RESP_OK, json_string(kSnapshotPath));
}

// ------------------------------------------------------------- helpers

void FormatNow(char *buffer, size_t capacity, const char *format)
{
    if (buffer == nullptr || capacity == 0) {
        return;
    }
    memset(buffer, 0, capacity);
    time_t now = time(nullptr);
    struct tm local;
    // The reentrant form fills our own struct, so threads formatting a time at once do not
    // overwrite each other. The result is in the local time zone.
    localtime_r(&now, &local);
    strftime(buffer, capacity, format, &local);
}

// Returns the number after the HTTP version, or 0 when there is none: "HTTP/1.0 200 OK" gives 200,
// while a line that ends right after the version gives 0.
int ParseHttpStatus(const char *response)
{
    if (response == nullptr) {
        return 0;
    }
    const char *p = strstr(response, "HTTP/1.");
    if (p == nullptr) {
        return 0;
    }
    while (*p != '\0' && *p != ' ' && *p != '\r' && *p != '\n') {
        p++;
    }
    // The skip above also stops at a line end; going on from there would read a number from the
    // next header line.
    if (*p != ' ') {
        return 0;
    }
    while (*p == ' ') {
        p++;
    }
    char code[16] = {};
    size_t n = 0;
    // Copies at most 15 characters, so the zeroed array keeps its terminator however long the word
    // is.
    while (p[n] != '\0' && p[n] != ' ' && p[n] != '\r' && p[n] != '\n' && n + 1 < sizeof code) {
        code[n] = p[n];
        n++;
    }
    return atoi(code);
}

// Returns 1 with 12 characters in buffer, or 0. A name such as "cam0a1b2c3d4-x" becomes
// "CAM0A1B2C3D4". After a 0 the buffer may still hold a short name, so callers must go by the
// result.
int MacAddressFromHostname(const char *line, char *buffer, size_t capacity)
{
    // 12 characters and the terminator need 13 bytes.
    if (buffer == nullptr || capacity < 13) {
        return 0;
    }
    memset(buffer, 0, capacity);
    if (line == nullptr) {
        return 0;
    }
    size_t n = strcspn(line, "\r\n");
    if (n > capacity - 1) {
        n = capacity - 1;
    }
    memcpy(buffer, line, n);
    // The identifier is the host name's first 12 characters, its newline not among them.
    if (n < 12) {
        LOGE("GetMacAddress: undefined hostname '%s'", buffer);
        return 0;
    }
    buffer[12] = '\0';
    for (size_t i = 0; i < 12; i++) {
        // Plain ASCII arithmetic, so the identifier does not depend on the process locale.
        if (buffer[i] >= 'a' && buffer[i] <= 'z') {
            buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
        }
    }
    return 1;
}

int GetMacAddress(char *buffer, size_t capacity)
{
    // The name "hostname" would print, without a shell or a search path.
    char name[256] = {};
    // gethostname need not terminate a name it cuts short; the byte held back from it stays zero
    // and ends the string.
    if (gethostname(name, sizeof name - 1) != 0) {
        LOGE("GetMacAddress: can not get hostname");
        return 0;
    }
    return MacAddressFromHostname(name, buffer, capacity);
}

int GetMacAddressChecked(char *buffer, size_t capacity)
{
    // One byte stricter than GetMacAddress, which accepts a buffer of 13.
    if (capacity < 14) {
        return 0;
    }
    return GetMacAddress(buffer, capacity);
}

// Splits "cam:8080/up/x" into host "cam", port 8080 and path "up/x". Port and slash are both
// required, with no default port. out is written only after the last check, so a -1 leaves it as
// it was.
int ParseSnapshotUrl(const char *url, SnapshotUrl *out)
{
    if (url == nullptr) {
        return -1;
    }
    // Looks at no more than 129 bytes: enough to tell a URL of 128, which is accepted, from a
    // longer one.
    size_t len = strnlen(url, kSnapshotUrlMax + 1);
    if (len > kSnapshotUrlMax) {
        return -1;
    }
    const char *host = url;
    // The scheme is dropped without being compared with anything; it only has to be skipped so
    // that its colon is not taken for the one before the port.
    const char *scheme = strstr(url, "://");
    if (scheme != nullptr) {
        host = scheme + 3;
    }
    const char *colon = strchr(host, ':');
    if (colon == nullptr) {
        LOGD("SendSnapshotHTTP: can not parse port from URL string: %s. Interrupt...", host);
        return -1;
    }
    const char *portText = colon + 1;
    const char *slash = strchr(portText, '/');
    if (slash == nullptr) {
        LOGD("SendSnapshotHTTP: can not parse path from URL string: %s. Interrupt...", portText);
        return -1;
    }
    // Ten digits reach 9999999999, too much for 32 bits but not for 64, so the sum cannot
    // overflow.
    uint64_t port = 0;
    size_t digits = 0;
    for (const char *p = portText; p < slash && *p >= '0' && *p <= '9' && digits < 10; p++, digits++) {
        port = port * 10 + static_cast<uint64_t>(*p - '0');
    }
    // The port is narrowed to 16 bits below, where 65536 would turn into 0; testing the remainder
    // refuses that along with a plain 0.
    if (digits == 0 || port % 65536 == 0) {
        LOGD("SendSnapshotHTTP: can not parse port from URL string: %s. Interrupt...", portText);
        return -1;
    }
    // The path goes into the request line: no blanks, no control characters.
    for (const char *p = slash + 1; *p != '\0'; p++) {
        // Unsigned, so bytes from 0x80 up compare as large values and pass. A CR or LF let through
        // would end the request line and begin a header.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F) {
            LOGD("SendSnapshotHTTP: can not parse path from URL string: %s. Interrupt...", portText);
            return -1;
        }
    }
    // The host is copied into the Host header, so it gets the same test as the path.
    for (const char *p = host; p < colon; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F) {
            LOGD("SendSnapshotHTTP: can not parse port from URL string: %s. Interrupt...", host);
            return -1;
        }
    }
    out->host.assign(host, static_cast<size_t>(colon - host));
    out->port = static_cast<uint16_t>(port % 65536);
    out->path.assign(slash + 1);
    return 0;
}

void AppendJsonEscaped(std::string *out, std::string_view text)
{
    // With a signed char, UTF-8 bytes would be negative, fall below 0x20 and be escaped one by
    // one; as unsigned they are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': *out += "\\\""; break;
        case '\\': *out += "\\\\"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04x", c);
                *out += esc;
            } else {
                *out += static_cast<char>(c);
            }
        }
    }
}

std::string BuildSnapshotRequest(const SnapshotUrl &url, const char *deviceId, const char *timeText,
                                 const uint8_t *jpeg, size_t length)
{
    // Base64 contains no quotes or backslashes, so this text can go into the JSON string without
    // escaping.
    std::string b64 = Base64EncodeString(std::string_view(reinterpret_cast<const char *>(jpeg), length));
    std::string body;
    body.reserve(b64.size() + 96);
    char part[128];
    // The id is the host name: whatever it holds must leave the body valid JSON.
    body += "{\"df_id\":\"";
    AppendJsonEscaped(&body, deviceId != nullptr ? deviceId : "");
    body += "\",";
    body += "\"img_bytes\":\"";
    body += b64;
    // timeText is not escaped, so it must hold nothing that JSON would have to escape. The fixed
    // text takes 14 characters, which leaves room for 113 in part.
    snprintf(part, sizeof part, "\",\"time\":\"%s\"}\r\n", timeText);
    body += part;

    // The head is built after the body because Content-Length needs the finished size, its closing
    // CRLF included.
    std::string req;
    req.reserve(body.size() + url.host.size() + url.path.size() + 128);
    // SnapshotUrl::path lacks its leading slash, so it is put back here; an empty path gives "/".
    req += "POST /" + url.path + " HTTP/1.0\r\n";
    req += "Host: " + url.host + "\r\n";
    req += "Connection: keep-alive\r\n";
    req += "Content-type: application/json\r\n";
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n";
    req += body;
    return req;
}

// ------------------------------------------------------------- upload

void SendSnapshotData(const char *url, const uint8_t *jpeg, int32_t length)
{
    if (jpeg == nullptr || length <= 0) {
        LOGE("SendSnapshotHTTP: get snapshot failed: bufLen = %d, buf = %p", length, static_cast<const void *>(jpeg));
        return;
    }
    char timeText[32];
    // This format gives 17 characters, so it fits with its terminator.
    FormatNow(timeText, sizeof timeText, "%y-%m-%d %H:%M:%S");
    char id[32];
    if (GetMacAddress(id, sizeof id) == 0) {
        return;
    }
    SendSnapshotRequest(url, jpeg, length, id, timeText);
}

void SendSnapshotRequest(const char *url, const uint8_t *jpeg, int32_t length, const char *deviceId,
                         const char *timeText)
{
    if (jpeg == nullptr || length <= 0) {
        return;
    }
    // Used only in the log line below; the request takes its length from the encoded string
    // itself.
    size_t b64Len = Base64EncodedSize(static_cast<size_t>(length)) - 1;
    SnapshotUrl target;
    if (ParseSnapshotUrl(url, &target) != 0) {
        return;
    }
    std::string request;
    // The encoded picture, the body and the request exist at the same time, each about 4/3 of the
    // picture: 30000 bytes need some 120000. Running out of memory costs this one upload, not the
    // process.
    try {
        request = BuildSnapshotRequest(target, deviceId, timeText, jpeg, static_cast<size_t>(length));
    } catch (const std::bad_alloc &) {
        LOGE("SendSnapshotHTTP: malloc encode buffer failed");
        return;
    }
    LOGD("SendSnapshotHTTP: try to send %d bytes of Base64 encoded (%d raw size) image to server: %s:%u/%s",
         static_cast<int>(b64Len), length, target.host.c_str(), target.port, target.path.c_str());
    int fd = TcpConnect(target.port, target.host.c_str());
    if (fd <= 0) {
        LOGD("SendSnapshotHTTP: can not connect with server");
        return;
    }
    // Zero means success. After a failed write the code still reads, so a reply the server did
    // send is logged and the socket reaches TcpClose.
    if (TcpWrite(fd, request.data(), static_cast<int>(request.size())) == 0) {
        LOGD("SendSnapshotHTTP: send data successfull!");
    }
    // Sized by the picture, not by the reply. Reading one byte less leaves room for the terminator
    // that ParseHttpStatus relies on.
    std::vector<char> response(static_cast<size_t>(length));
    int n = TcpRead(fd, response.data(), length - 1);
    if (n < 0) {
        LOGD("SendSnapshotHTTP: read response error: %d", n);
    } else {
        response[static_cast<size_t>(n)] = '\0';
        int code = ParseHttpStatus(response.data());
        if (code > 0) {
            LOGI("SendSnapshotHTTP: get response with code %d", code);
        }
    }
    TcpClose(fd);
}

void SendSnapshotHTTP(const char *url)
{
    // The snapshot channel: another channel may be a video stream whose
    // frames a snapshot would take.
    uint8_t *jpeg = nullptr;
    // Starts as a failure, so a missing snapshot channel takes the same error path as a failed
    // capture.
    int32_t length = -1;
    int32_t chn = GetSnapChan();
    if (chn >= 0) {
        length = SAMPLE_COMM_VENC_SnapProcess(chn, 1, nullptr, &jpeg);
    }
    std::unique_ptr<uint8_t, decltype(&free)> owner(jpeg, &free);
    if (length <= 0 || jpeg == nullptr) {
        LOGE("SendSnapshotHTTP: get snapshot failed: bufLen = %d, buf = %p", length, static_cast<void *>(jpeg));
        return;
    }
    // The upload finishes before this returns, so the picture is still owned while it is being
    // sent.
    SendSnapshotData(url, jpeg, length);
}
