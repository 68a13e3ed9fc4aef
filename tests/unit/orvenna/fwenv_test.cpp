// Boot environment: fw_printenv output lines and the log level taken from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logger.h"
#include "stderr_capture.h"
#include "utils.h"

namespace {

// When found is 0, value stays null and is not read; the test then checks that the output buffer
// was left alone.
struct ParseCase {
    const char *name;
    const char *output;
    int found;
    const char *value;  // when found
};

TEST(FwEnvParse, OutputLines)
{
    // The expected values assume the 10-byte buffer below. Of the 15 digits in the long value,
    // nine fit beside the terminating NUL, which gives "123456789" and still counts as found.
    const ParseCase cases[] = {
        {"value with newline", "log_level_orvenna=5\n", 1, "5"},
        {"last line without newline", "log_level_orvenna=5", 1, "5"},
        {"among other lines", "bootdelay=1\nlog_level_orvenna=4\nipaddr=10.0.0.2\n", 1, "4"},
        {"value holding '='", "log_level_orvenna=a=b=c\n", 1, "a=b=c"},
        {"first matching line wins", "log_level_orvenna=2\nlog_level_orvenna=6\n", 1, "2"},
        {"longer name is another variable", "log_level_orvenna_x=5\n", 0, nullptr},
        {"shorter name is another variable", "log_level_orvenn=5\n", 0, nullptr},
        {"line without '='", "log_level_orvenna\n", 0, nullptr},
        {"no such line", "bootdelay=1\n", 0, nullptr},
        {"empty output", "", 0, nullptr},
        {"tool's error text", "## Error: \"log_level_orvenna\" not defined\n", 0, nullptr},
        {"two-character value keeps both", "log_level_orvenna=-2\n", 1, "-2"},
        {"long value cut to capacity", "log_level_orvenna=123456789012345\n", 1, "123456789"},
        {"name inside a long line is no line", nullptr, 0, nullptr},
    };
    // "bootargs=" is 9 characters and 291 x's follow, so the name begins at offset 300 of a single
    // line. A search that accepted the name anywhere but at a line start would wrongly return 6.
    // The row with null output selects this text.
    const std::string longLine = "bootargs=" + std::string(300 - 9, 'x') + "log_level_orvenna=6\n";
    for (const auto &c : cases) {
        char out[10] = "unchanged";
        int r = FwEnvParseOutput(c.output ? c.output : longLine.c_str(), "log_level_orvenna", out, sizeof out);
        EXPECT_EQ(r, c.found) << c.name;
        if (c.found) {
            EXPECT_STREQ(out, c.value) << c.name;
        } else {
            // A miss must not touch the buffer, so a caller can put a default there first.
            EXPECT_STREQ(out, "unchanged") << c.name;
        }
    }
}

TEST(FwEnvParse, EmptyValueLogsDebugAndFails)
{
    // Set before the call so that the debug message reaches the capture; the level outlives the
    // test and is therefore put back at the end.
    LogSetLevel(0);
    StderrCapture cap;
    char out[10] = "unchanged";
    EXPECT_EQ(FwEnvParseOutput("log_level_orvenna=\n", "log_level_orvenna", out, sizeof out), 0);
    std::string err = cap.Text();
    EXPECT_NE(err.find("!token || !token_len. RETURN 0"), std::string::npos) << err;
    EXPECT_NE(err.find("utils.c:"), std::string::npos) << err;
    EXPECT_STREQ(out, "unchanged");
    LogSetLevel(LOG_LEVEL_INFO);
}

TEST(FwEnvLevel, FromValueText)
{
    // Only 1 to 6 pass among non-negative numbers; 0, 7, 99 and text without a leading number
    // become 3. Negative numbers pass unchanged, and "4x" yields 4 because parsing stops at the
    // first non-digit.
    const struct {
        const char *text;
        int level;
    } cases[] = {
        {"5", 5}, {"1", 1}, {"6", 6}, {"0", 3}, {"7", 3}, {"99", 3}, {"abc", 3}, {"", 3}, {"-2", -2}, {"4x", 4},
        {"-99999999", -99999999},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FwEnvLevelFromText(c.text), c.level) << '"' << c.text << '"';
    }
}

TEST(FwEnvLevel, OutputToLevel)
{
    // What GetLogLevelFromFwEnv makes of each output of the tool.
    const struct {
        const char *output;
        int level;
    } cases[] = {
        {"log_level_orvenna=5\n", 5},  {"log_level_orvenna=0\n", 3}, {"log_level_orvenna=7\n", 3},
        {"log_level_orvenna=abc\n", 3}, {"", 3},                      {"log_level_orvenna=-2\n", -2},
        {"log_level_orvenna=\n", 3},
    };
    for (const auto &c : cases) {
        // Zero-filled because a failed parse writes nothing: the ignored result then shows up as
        // an empty string, which maps to 3.
        char buf[10] = {0};
        FwEnvParseOutput(c.output, "log_level_orvenna", buf, sizeof buf);
        EXPECT_EQ(FwEnvLevelFromText(buf), c.level) << c.output;
    }
}

TEST(FwEnvGet, RefusesNamesThatAreNotPlainWords)
{
    // Spaces, shell characters, a newline, a path and '=' must each be refused, as must the empty
    // name, with the buffer unchanged.
    const char *names[] = {"", "a b", "x;reboot", "$(id)", "a\nb", "../x", "name=1"};
    for (const char *n : names) {
        char out[16] = "unchanged";
        EXPECT_EQ(FwEnvGet(n, out, sizeof out), 0) << n;
        EXPECT_STREQ(out, "unchanged") << n;
    }
    EXPECT_EQ(FwEnvSet("x;reboot", "1"), 0);
}

}  // namespace
