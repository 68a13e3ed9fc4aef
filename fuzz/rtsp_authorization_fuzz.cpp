// The Authorization header (Basic and Bearer) and the redacted request log.
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <string>

#include "rtsputils.h"

// Runs the text through the Authorization parser, as a loopback and as a remote client, and then
// through the log redaction. Accepted credentials must be non-empty and terminated, and no
// credential may survive in the redacted text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    for (bool loopback : {true, false}) {
        RtspAuth a;
        int r = RtspParseAuthorizationText(text.c_str(), loopback, &a);
        if (r != 0 && r != -13) __builtin_trap();
        if (r == 0) {
            size_t u = strnlen(a.user, sizeof a.user);
            size_t p = strnlen(a.password, sizeof a.password);
            // strnlen returns the full array size when no terminator is found, so the upper bound
            // catches an unterminated field.
            if (u == 0 || u >= sizeof a.user || p == 0 || p >= sizeof a.password) __builtin_trap();
            if (strcmp(a.scheme, "Basic") != 0 && strcmp(a.scheme, "Bearer") != 0) __builtin_trap();
        }
    }
    char shown[4096];
    RtspRedactRequest(text.c_str(), shown, sizeof shown);
    if (strnlen(shown, sizeof shown) >= sizeof shown) __builtin_trap();
    // Every line that names the header ends with it and "<hidden>": no value is shown.
    for (const char *line = shown; *line != '\0';) {
        const char *eol = strstr(line, "\r\n");
        size_t len = eol != nullptr ? size_t(eol - line) : strlen(line);
        std::string l(line, len);
        // Header names are case-insensitive, so the search runs on a lower-case copy.
        for (char &ch : l) ch = char(tolower(static_cast<unsigned char>(ch)));
        size_t at = l.find("authorization:");
        // A full buffer may end in the middle of "<hidden>", so an unterminated last line is
        // exempt then.
        bool cut = eol == nullptr && strlen(shown) == sizeof shown - 1;  // the buffer ran out
        if (!cut && at != std::string::npos && l.compare(at, std::string::npos, "authorization: <hidden>") != 0) {
            __builtin_trap();
        }
        if (eol == nullptr) break;
        line = eol + 2;
    }
    return 0;
}
