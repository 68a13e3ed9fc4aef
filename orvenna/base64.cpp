/*
 * Converts between bytes and Base64 text, one group at a time: 3 bytes against 4 characters.
 * EncodeGroup and DecodeGroup hold the bit shuffling, and the public functions loop over them,
 * differing in where the output goes and who checks its size. The plain forms rely on the caller's
 * buffer being big enough, the bounded forms check it, and the string forms size their own. The
 * decode table is built at compile time from the alphabet.
 */
#include "base64.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kPad = 0xFF;

struct DecodeTable {
    unsigned char v[256];
    constexpr DecodeTable() : v()
    {
        for (int i = 0; i < 256; i++) v[i] = kPad;
        // Runs after the fill, so characters outside the alphabet, '=' among them, keep kPad.
        for (int i = 0; i < 64; i++) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};
constexpr DecodeTable kDecode;

// Encodes one group of 1..3 bytes into 4 characters.
void EncodeGroup(const unsigned char *in, size_t n, char *out)
{
    // Missing bytes count as zero bits: the single byte 77 gives indexes 19 and 16, so "TQ==".
    unsigned b0 = in[0];
    unsigned b1 = n > 1 ? in[1] : 0;
    unsigned b2 = n > 2 ? in[2] : 0;
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    out[2] = n > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
    out[3] = n > 2 ? kAlphabet[b2 & 0x3F] : '=';
}

// Decodes one group of 4 characters; returns the bytes it yields (1..3).
size_t DecodeGroup(const char *in, unsigned char *out)
{
    unsigned char c[4];
    for (int i = 0; i < 4; i++) c[i] = kDecode.v[static_cast<unsigned char>(in[i])];
    // The third character decides first: once it is padding, the fourth is not looked at.
    size_t n = c[2] == kPad ? 1 : (c[3] == kPad ? 2 : 3);
    unsigned v[4];
    for (int i = 0; i < 4; i++) v[i] = c[i] == kPad ? 0 : c[i];
    out[0] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
    if (n > 1) out[1] = static_cast<unsigned char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
    if (n > 2) out[2] = static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3]);
    return n;
}

}  // namespace

size_t Base64Encode(const unsigned char *bytes, size_t count, char *out)
{
    size_t pos = 0;
    for (size_t i = 0; i < count; i += 3) {
        EncodeGroup(bytes + i, count - i < 3 ? count - i : 3, out + pos);
        pos += 4;
    }
    out[pos] = '\0';
    return pos;
}

size_t Base64Decode(const char *text, unsigned char *out)
{
    size_t len = strlen(text);
    size_t pos = 0;
    for (size_t i = 0; i + 4 <= len; i += 4) pos += DecodeGroup(text + i, out + pos);
    out[pos] = '\0';
    return pos;
}

int Base64EncodeTo(const unsigned char *bytes, size_t count, char *out, size_t outCap)
{
    if (out == nullptr || outCap == 0) return -1;
    // The count limit is tested first, so the size formula cannot wrap and the result fits an int.
    if (count > (static_cast<size_t>(INT32_MAX) / 4) * 3 - 3 || Base64EncodedSize(count) > outCap) {
        out[0] = '\0';
        return -1;
    }
    if (count > 0 && bytes == nullptr) {
        out[0] = '\0';
        return -1;
    }
    return static_cast<int>(Base64Encode(bytes, count, out));
}

int Base64DecodeTo(std::string_view text, unsigned char *out, size_t outCap)
{
    if (out == nullptr || outCap == 0) return -1;
    if (text.size() / 4 * 3 >= static_cast<size_t>(INT32_MAX)) {
        out[0] = '\0';
        return -1;
    }
    size_t pos = 0;
    // Decoding goes through this scratch group because the length is known only afterwards: "QQ=="
    // yields 1 byte and fits an outCap of 2.
    unsigned char group[3];
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        size_t n = DecodeGroup(text.data() + i, group);
        if (pos + n + 1 > outCap) {
            out[0] = '\0';
            return -1;
        }
        memcpy(out + pos, group, n);
        pos += n;
    }
    out[pos] = '\0';
    return static_cast<int>(pos);
}

std::string Base64EncodeString(std::string_view bytes)
{
    // Sized with room for the NUL that Base64Encode writes; the resize then drops it.
    std::string out(Base64EncodedSize(bytes.size()), '\0');
    size_t n = Base64Encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out.data());
    out.resize(n);
    return out;
}

std::string Base64DecodeString(std::string_view text)
{
    std::string out;
    out.reserve(Base64DecodedSize(text.size()));
    unsigned char group[3];
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        size_t n = DecodeGroup(text.data() + i, group);
        out.append(reinterpret_cast<const char *>(group), n);
    }
    return out;
}
