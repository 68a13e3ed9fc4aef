// The RTSP message layer: framing, header location and every header's
// parse/format pair. The unit table's rows run first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "rtsp_header_cases.h"
#include "rtspmessage.h"

namespace {

// Puts one text through framing, header lookup, the parse/format pairs and the URI helpers, and
// traps when a length, a view or a formatted size leaves its bounds. The unit table's rows take
// this path during static initialisation, and each fuzz input follows it later.
void Check(std::string_view text)
{
    int32_t len = RtspMessageLength(text);
    // -1 is an accepted result; otherwise the length may not exceed the bytes given.
    if (len < -1 || len > int32_t(text.size())) __builtin_trap();
    char buf[512];
    static const char *const kNames[] = {"CSeq", "Session", "Content-Length", "Date", "Authorization", "Transport"};
    for (const char *name : kNames) {
        std::optional<std::string_view> v = RtspFindHeader(text, name);
        if (!v) continue;
        // The value must be a view into the message itself, not into other storage.
        if (v->data() < text.data() || v->data() + v->size() > text.data() + text.size()) __builtin_trap();
        int n = 0;
        // Each parser is tried on each header's value, so the CSeq parser also sees dates and
        // credentials.
        if (auto c = RtspParseCSeqValue(*v)) n = RtspFormatCSeq(buf, sizeof buf, *c);
        if (auto s = RtspParseSessionValue(*v)) n = RtspFormatSession(buf, sizeof buf, *s);
        if (auto l = RtspParseContentLengthValue(*v)) n = RtspFormatContentLength(buf, sizeof buf, *l);
        if (auto d = RtspParseDateValue(*v)) n = RtspFormatDate(buf, sizeof buf, *d);
        if (auto a = RtspParseAuthorizationValue(*v)) n = RtspFormatAuthorization(buf, sizeof buf, *a);
        if (n < 0 || n >= int(sizeof buf)) __builtin_trap();
    }
    std::string path(RtspUriPathOf(text));
    std::string shown = RtspUriWithoutUserInfo(text);
    // The path is part of the URI, so it can't be longer than the input.
    if (path.size() > text.size()) __builtin_trap();
    (void)RtspParseRequestLine(text);
}

// The unit table's rows, once at start.
const bool gTableRun = [] {
    for (const RtspHeaderCase &c : RtspHeaderCases()) Check(c.message);
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Check(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
