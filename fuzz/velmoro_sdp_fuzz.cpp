// Session descriptions: parse, and for whatever parses, write and parse again;
// the second text must read back to the same text, and a copy writes
// what the original writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdp/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sdp_session *s = nullptr;
    uint32_t flags = 0;
    if (sdp_session_parse(reinterpret_cast<const char *>(data), size, nullptr, &s, &flags) != 0) return 0;
    sdp_attribute_find(s->media.empty() ? nullptr : &s->media.front().attributes, "ssrc");
    char *text = sdp_session_to_str(s, nullptr);
    sdp_session *copy = sdp_session_copy(s);
    sdp_session_free(s);
    // The copy writes the same text.
    char *copied = copy ? sdp_session_to_str(copy, nullptr) : nullptr;
    if (text && copied && strcmp(text, copied) != 0) abort();
    free(copied);
    if (text) {
        sdp_session *again = nullptr;
        if (sdp_session_parse(text, strlen(text), nullptr, &again, &flags) == 0) {
            char *text2 = sdp_session_to_str(again, nullptr);
            sdp_session *again2 = nullptr;
            if (text2 && sdp_session_parse(text2, strlen(text2), nullptr, &again2, &flags) == 0) {
                char *text3 = sdp_session_to_str(again2, nullptr);
                if (text3 && strcmp(text2, text3) != 0) abort();
                free(text3);
            }
            sdp_session_free(again2);
            free(text2);
        }
        sdp_session_free(again);
        free(text);
    }
    sdp_session_free(copy);
    return 0;
}
