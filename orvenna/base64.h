// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
// Used for the snapshot upload, the SDP sprop-parameter-sets and the
// credentials of a Basic RTSP authorisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Characters Base64Encode writes for count bytes, the terminating NUL included.
constexpr size_t Base64EncodedSize(size_t count) { return (count + 2) / 3 * 4 + 1; }
// Bytes Base64Decode may write for a text of textLen characters, NUL included:
// 3 per complete group of 4 plus 1.
constexpr size_t Base64DecodedSize(size_t textLen) { return textLen / 4 * 3 + 1; }

// Writes 4 characters per started group of 3 bytes and a NUL into out, which
// must hold Base64EncodedSize(count) characters. Returns the characters
// written, the NUL not counted.
size_t Base64Encode(const unsigned char *bytes, size_t count, char *out);

// Decodes text group by group. A character outside the alphabet ("=" included)
// counts as padding: a padded third character gives 1 byte, a padded fourth
// 2 bytes, else 3. An incomplete last group is ignored. out is NUL-terminated
// and must hold Base64DecodedSize(strlen(text)) bytes. Returns the bytes
// decoded, the NUL not counted.
size_t Base64Decode(const char *text, unsigned char *out);

// Bounded forms for callers that know their buffer: nothing is written past
// outCap; when the result does not fit (NUL included) they return -1 and
// leave out as an empty text (when outCap > 0).
int Base64EncodeTo(const unsigned char *bytes, size_t count, char *out, size_t outCap);
int Base64DecodeTo(std::string_view text, unsigned char *out, size_t outCap);

std::string Base64EncodeString(std::string_view bytes);
std::string Base64DecodeString(std::string_view text);
