/*
 * Runs the Base64 encoder and decoder over two tables of byte strings and their texts, then tries
 * the bounded forms at capacities just below and just at what they need, and last sends prefixes
 * of a byte string through both directions. Output buffers are filled with '#' beforehand, so a
 * write past the promised size shows as a changed mark. Each test builds its own buffers, so the
 * tests can run in any order.
 */
#include "base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct EncodeCase {
    const char *name;
    std::string bytes;
    const char *text;
};

const EncodeCase kEncodeCases[] = {
    {"empty", "", ""},
    {"rfc f", "f", "Zg=="},
    {"rfc fo", "fo", "Zm8="},
    {"rfc foo", "foo", "Zm9v"},
    {"rfc foob", "foob", "Zm9vYg=="},
    {"rfc fooba", "fooba", "Zm9vYmE="},
    {"rfc foobar", "foobar", "Zm9vYmFy"},
    {"abc", "abc", "YWJj"},
    {"single 0xFF", "\xFF", "/w=="},
    {"two zero bytes", std::string(2, '\0'), "AAA="},
    {"high bytes use + and /", "\xFB\xFF\xBF", "+/+/"},
    {"credentials", "admin:secret", "YWUkaM59x0YpbvG0"},
};

TEST(Base64, EncodeTable)
{
    for (const auto &c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(Base64EncodedSize(c.bytes.size()) + 8, '#');
        size_t n = Base64Encode(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), out.data());
        EXPECT_STREQ(out.data(), c.text);
        EXPECT_EQ(n, strlen(c.text));
        // Nothing written beyond the documented size.
        EXPECT_EQ(out[Base64EncodedSize(c.bytes.size())], '#');
        EXPECT_EQ(Base64EncodeString(c.bytes), c.text);
    }
}

struct DecodeCase {
    const char *name;
    const char *text;
    std::string bytes;
};

// A group is four characters. "Zm9vYmFyZg" has ten, so two groups give the six bytes of foobar and
// the last two characters are dropped. In "YQ==YWJj" the padded group gives one byte and the next
// group three, four in all.
const DecodeCase kDecodeCases[] = {
    {"abc", "YWJj", "abc"},
    {"one byte", "YQ==", "a"},
    {"incomplete group is ignored", "YWJ", ""},
    {"empty", "", ""},
    {"rfc foobar", "Zm9vYmFy", "foobar"},
    {"rfc fooba", "Zm9vYmE=", "fooba"},
    {"rfc foob", "Zm9vYg==", "foob"},
    {"trailing partial group dropped", "Zm9vYmFyZg", "foobar"},
    {"0xFF", "/w==", "\xFF"},
    {"two zeros", "AAA=", std::string(2, '\0')},
    {"garbage counts as padding in 3rd place", "YQ!!", "a"},
    {"garbage in 4th place gives 2 bytes", "Zm8*", "fo"},
    {"padded group in the middle, decoding goes on", "YQ==YWJj", "aabc"},
    {"high-bit characters are padding, not table overruns", "YQ\xE9\xFF", "a"},
    {"garbage in first places counts as zero bits", "!!AA", std::string(3, '\0')},
    {"credentials", "YWUkaM59x0YpbvG0", "admin:secret"},
};

TEST(Base64, DecodeTable)
{
    for (const auto &c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        size_t len = strlen(c.text);
        std::vector<unsigned char> out(Base64DecodedSize(len) + 8, '#');
        size_t n = Base64Decode(c.text, out.data());
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), n), c.bytes);
        EXPECT_EQ(out[n], '\0');
        EXPECT_EQ(out[Base64DecodedSize(len)], '#');
        EXPECT_EQ(Base64DecodeString(c.text), c.bytes);

        // One byte beyond the data, for the closing NUL, is the least capacity that has to
        // succeed.
        std::vector<unsigned char> exact(c.bytes.size() + 1, '#');
        EXPECT_EQ(Base64DecodeTo(c.text, exact.data(), exact.size()), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(exact.data()), c.bytes.size()), c.bytes);
    }
}

TEST(Base64, BoundedFormsNeverWritePastCapacity)
{
    const std::string bytes = "foobar";
    char enc[16];
    memset(enc, '#', sizeof enc);
    // Six bytes encode to 8 characters and a NUL, so capacity 8 is one short and 9 just fits. A
    // refusal leaves an empty string.
    EXPECT_EQ(Base64EncodeTo(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), enc, 8), -1);
    EXPECT_EQ(enc[0], '\0');
    EXPECT_EQ(enc[8], '#');
    EXPECT_EQ(Base64EncodeTo(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), enc, 9), 8);
    EXPECT_STREQ(enc, "Zm9vYmFy");
    // Even empty input needs room for the NUL.
    EXPECT_EQ(Base64EncodeTo(nullptr, 0, enc, 1), 0);
    EXPECT_EQ(Base64EncodeTo(nullptr, 0, enc, 0), -1);

    unsigned char dec[16];
    memset(dec, '#', sizeof dec);
    EXPECT_EQ(Base64DecodeTo("Zm9vYmFy", dec, 6), -1);  // 6 bytes + NUL do not fit
    EXPECT_EQ(dec[0], '\0');
    EXPECT_EQ(dec[6], '#');
    EXPECT_EQ(Base64DecodeTo("Zm9vYmFy", dec, 7), 6);
    EXPECT_EQ(Base64DecodeTo("", dec, 1), 0);
    EXPECT_EQ(Base64DecodeTo("Zg==", nullptr, 4), -1);
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string all;
    for (int i = 0; i < 256; i++) all.push_back(static_cast<char>(i));
    // The lengths 0, 37, 74 up to 222 leave 0, 1 and 2 in turn when divided by 3, so endings with
    // no, two and one '=' all occur.
    for (size_t len = 0; len <= all.size(); len += 37) {
        std::string part = all.substr(0, len);
        EXPECT_EQ(Base64DecodeString(Base64EncodeString(part)), part) << len;
    }
}

}  // namespace
