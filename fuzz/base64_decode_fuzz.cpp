// Base64Decode runs on the credentials of every Basic RTSP authorisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t len = strlen(text.c_str());  // the C form stops at the first NUL

    // Exactly the documented size, so ASan sees any write past it.
    std::vector<unsigned char> out(Base64DecodedSize(len));
    size_t n = Base64Decode(text.c_str(), out.data());
    if (n >= out.size() || out[n] != '\0') abort();

    std::string viaString = Base64DecodeString(std::string_view(text.c_str(), len));
    if (viaString.size() != n || memcmp(viaString.data(), out.data(), n) != 0) abort();

    // The bounded form agrees when the buffer fits and refuses when it does not.
    std::vector<unsigned char> exact(n + 1);
    if (Base64DecodeTo(std::string_view(text.c_str(), len), exact.data(), exact.size()) != static_cast<int>(n)) abort();
    if (n > 0) {
        std::vector<unsigned char> small(n);
        if (Base64DecodeTo(std::string_view(text.c_str(), len), small.data(), small.size()) != -1) abort();
    }

    // Whatever decodes re-encodes to the canonical text of the same bytes.
    std::string bytes(reinterpret_cast<const char *>(out.data()), n);
    if (Base64DecodeString(Base64EncodeString(bytes)) != bytes) abort();
    return 0;
}
