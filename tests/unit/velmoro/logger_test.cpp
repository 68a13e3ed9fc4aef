/*
 * Pins down the exact form of a log line and the names of levels 1 to 6.
 */
#include "logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "stderr_capture.h"

namespace {

TEST(VelmoroLogger, PrefixUnpaddedAndAlwaysEnded)
{
    LogSetLevel(0);
    StderrCapture cap;
    LogWrite(LOG_LEVEL_INFO, "sip.c", 7, "reg %s", "ok");
    std::string out = cap.Text();
    // The format passed in has no newline, so the one at the end must come from LogWrite.
    std::regex re("^[0-9]{2}:[0-9]{2}:[0-9]{2} \033\\[32mINFO \033\\[0m \033\\[90msip\\.c:7:\033\\[0m reg ok\n$");
    EXPECT_TRUE(std::regex_match(out, re)) << out;
}

TEST(VelmoroLogger, LevelTableHasNoZeroEntry)
{
    EXPECT_STREQ(LogLevelName(1), "TRACE");
    EXPECT_STREQ(LogLevelName(6), "FATAL");
    EXPECT_STREQ(LogLevelName(0), "");
    EXPECT_STREQ(LogLevelName(7), "");
}

}  // namespace
