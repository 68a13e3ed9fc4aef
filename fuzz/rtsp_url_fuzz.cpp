// The request line: method, URL, channel and track; CSeq and Session headers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "rtsputils.h"

// Gives the same text to each request-line and header helper in turn and checks that results stay
// within the known methods, channels and tracks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    char host[128];
    char path[255];
    int32_t port = 0;
    int r = ParseUrl(text.c_str(), host, sizeof host, &port, path, sizeof path);
    // The lengths are read only after success, since host and path start uninitialised.
    if (r == 0 && (strlen(host) > 127 || strlen(path) > 254)) __builtin_trap();
    int m = RtspValidateMethod(text.c_str());
    if (m < -1 || m > 10) __builtin_trap();
    int ch = RtspUriChannel(text.c_str());
    if (ch < -1 || ch > 1) __builtin_trap();
    int tr = RtspUriTrack(text.c_str());
    // -1 stands beside the three accepted track numbers.
    if (tr != -1 && tr != 96 && tr != 8 && tr != 98) __builtin_trap();
    int32_t v = 0;
    RtspParseCSeq(text.c_str(), &v);
    RtspParseSessionHeader(text.c_str(), &v);
    char uri[256];
    RtspRequestUri(text.c_str(), uri, sizeof uri);
    return 0;
}
