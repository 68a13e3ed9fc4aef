// Settings-store client: request texts and refusals before anything is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logger.h"
#include "stderr_capture.h"
#include "utils.h"

namespace {

TEST(StoreRequest, Texts)
{
    // The limit counts the whole request, not just the value. "(null)\nk\n\n" is 10 characters, so
    // v255 gets 245 of them and the text comes to exactly 255. One more "v" makes 256, which must
    // be refused.
    const std::string v255(255 - std::string("(null)\nk\n\n").size(), 'v');
    const std::string v256 = v255 + "v";
    const struct {
        const char *name;
        const char *key;
        const char *value;
        bool read;
        int ok;
        std::string text;
    } cases[] = {
        {"read", "NightMode", nullptr, true, 1, "(null)\nNightMode\n"},
        {"write", "NightMode", "1", false, 1, "(null)\nNightMode\n1\n"},
        {"write without value removes the key", "FlipImage", nullptr, false, 1, "(null)\nFlipImage\n"},
        {"empty value is a value line", "FlipImage", "", false, 1, "(null)\nFlipImage\n\n"},
        {"255 characters fit", "k", v255.c_str(), false, 1, "(null)\nk\n" + v255 + "\n"},
        {"256 characters do not", "k", v256.c_str(), false, 0, ""},
        {"newline in key", "Night\nMode", nullptr, true, 0, ""},
        {"newline in value", "k", "1\nother\n2", false, 0, ""},
        {"key only a newline", "\n", "1", false, 0, ""},
    };
    // Filling the buffer with 'x' first means the string comparison only passes if the builder
    // writes its own terminator. For refused requests just the return code is checked, so nothing
    // here fixes what the buffer then holds.
    for (const auto &c : cases) {
        char out[kStoreRequestSize];
        memset(out, 'x', sizeof out);
        int r = StoreBuildRequest(nullptr, c.key, c.value, c.read, out, sizeof out);
        EXPECT_EQ(r, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(std::string(out), c.text) << c.name;
        }
    }
    char out[kStoreRequestSize];
    // A missing key is refused, while a missing group is accepted above and written as "(null)".
    // The group line gets the same newline check as key and value, since a newline in it would
    // shift the lines after it.
    EXPECT_EQ(StoreBuildRequest(nullptr, nullptr, "1", false, out, sizeof out), 0);
    EXPECT_EQ(StoreBuildRequest("grp\n", "k", "1", false, out, sizeof out), 0);
}

// Without a bus connection every call fails with its error line and leaves out alone.
TEST(StoreClient, FailsWithErrorLineWhenNothingAnswers)
{
    LogSetLevel(LOG_LEVEL_INFO);
    StderrCapture cap;
    // Preset text shows that a failed read does not touch the caller's buffer.
    char out[8] = "keep";
    EXPECT_EQ(StoreGetVar(nullptr, "NightMode", out, sizeof out), 0);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(StoreSetVar(nullptr, "NightMode", "1"), 0);
    EXPECT_EQ(StoreSetVar(nullptr, "FlipImage", nullptr), 0);
    // The builder refuses this value, yet the caller gets the same write error line as for a
    // missing bus, with the raw newline in it.
    EXPECT_EQ(StoreSetVar(nullptr, "k", "a\nb"), 0);
    // False is also the result of a failed read, so the log line checked below is what tells of
    // the failure.
    EXPECT_FALSE(StoreGetBool("FlipImage"));
    EXPECT_EQ(StoreRewriteInt("RebootByBadIso"), 0);
    std::string err = cap.Text();
    EXPECT_NE(err.find("Ошибка чтения параметра NightMode из хранилища"), std::string::npos) << err;
    EXPECT_NE(err.find("Ошибка записи параметра NightMode:1 в хранилище"), std::string::npos) << err;
    EXPECT_NE(err.find("Ошибка записи параметра FlipImage:(null) в хранилище"), std::string::npos) << err;
    EXPECT_NE(err.find("Ошибка записи параметра k:a\nb в хранилище"), std::string::npos) << err;
    EXPECT_NE(err.find("Ошибка чтения параметра FlipImage из хранилища"), std::string::npos) << err;
    EXPECT_NE(err.find("Ошибка чтения параметра RebootByBadIso из хранилища"), std::string::npos) << err;
    EXPECT_NE(err.find("utils.c:"), std::string::npos) << err;
}

}  // namespace
