/*
 * Drives the logger through its global settings and checks what reaches stderr, the registered
 * callbacks, a file and a syslog socket. Most tests set a level, capture stderr, log a few lines
 * and search the text. The level, the quiet flag and the callback slots outlive a test, so tests
 * set what they depend on and the one that fills the slots expects to find them all free. The
 * syslog test stands in for the daemon with a local datagram socket that it leaves unread until
 * the queue is full.
 */
#include "logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "argv.h"
#include "stderr_capture.h"

namespace {

static const char kLogFile[] = "main.c";

TEST(Logger, PrefixFormat)
{
    LogSetLevel(0);
    StderrCapture cap;
    LogWrite(LOG_LEVEL_WARN, "main.c", 7, 1, "hello %d", 42);
    std::string out = cap.Text();
    // The line number is padded to four digits, 7 giving 0007, and a blank follows WARN before the
    // colour is reset. In the literal, \033 is the escape byte itself while \\[ gives the regex an
    // escaped bracket.
    std::regex re("^[0-9]{2}:[0-9]{2}:[0-9]{2} \033\\[33mWARN \033\\[0m \033\\[90mmain\\.c:0007:\033\\[0m hello 42\n$");
    EXPECT_TRUE(std::regex_match(out, re)) << out;
}

TEST(Logger, NewlineFlagZeroLeavesLineOpen)
{
    LogSetLevel(0);
    StderrCapture cap;
    LogWrite(LOG_LEVEL_INFO, "x.c", 12345, 0, "part");
    std::string out = cap.Text();
    EXPECT_NE(out.find("x.c:12345:\033[0m part"), std::string::npos) << out;
    // The text ends with the t of "part", so no newline was added. The number 12345 above is wider
    // than the padding and is printed whole.
    EXPECT_EQ(out.back(), 't');
}

TEST(Logger, FilterNormalAndOnly)
{
    StderrCapture cap;
    // Level 4 is WARN: INFO (3) is held back while WARN and ERROR (5) pass. With LogSetLevelOnly
    // the same number lets WARN through and stops ERROR as well.
    LogSetLevel(4);
    LOGI("info-hidden");
    LOGW("warn-shown");
    LOGE("error-shown");
    LogSetLevelOnly(4);
    LOGW("only-warn");
    LOGE("only-error-hidden");
    LogSetLevel(0);
    std::string out = cap.Text();
    EXPECT_EQ(out.find("info-hidden"), std::string::npos);
    EXPECT_NE(out.find("warn-shown"), std::string::npos);
    EXPECT_NE(out.find("error-shown"), std::string::npos);
    EXPECT_NE(out.find("only-warn"), std::string::npos);
    EXPECT_EQ(out.find("only-error-hidden"), std::string::npos);
}

TEST(Logger, LevelNames)
{
    EXPECT_STREQ(LogLevelName(0), "");
    EXPECT_STREQ(LogLevelName(1), "TRACE");
    EXPECT_STREQ(LogLevelName(6), "FATAL");
    // Names exist for 1 to 6. Outside that range the result is an empty string and not a null
    // pointer, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(LogLevelName(7), "");
    EXPECT_STREQ(LogLevelName(-1), "");
}

int gCalls[3];
// The user pointer carries the counter's index itself and is never dereferenced.
void CountCb(LogEvent *ev) { gCalls[reinterpret_cast<intptr_t>(ev->userData)]++; }

TEST(Logger, QuietStillFeedsCallbacksAndSlotsRunOut)
{
    // Slots are never freed, so this test owns all 32 of them.
    ASSERT_EQ(LogAddCallback(CountCb, reinterpret_cast<void *>(0), LOG_LEVEL_TRACE), 0);
    ASSERT_EQ(LogAddCallback(CountCb, reinterpret_cast<void *>(1), LOG_LEVEL_ERROR), 0);
    LogSetQuiet(1);
    LogSetLevel(0);
    {
        StderrCapture cap;
        // INFO is below the second callback's ERROR threshold and reaches only the first; the
        // ERROR line reaches both. That gives the counts 2 and 1 below.
        LOGI("quiet");
        LOGE("quiet-error");
        EXPECT_EQ(cap.Text(), "");
    }
    LogSetQuiet(0);
    EXPECT_EQ(gCalls[0], 2);
    EXPECT_EQ(gCalls[1], 1);
    // Two slots are already taken, so filling starts at 2. Threshold 99 lies above FATAL (6),
    // which keeps these fillers from firing on later log lines.
    for (int i = 2; i < kLogMaxCallbacks; i++) {
        ASSERT_EQ(LogAddCallback(CountCb, reinterpret_cast<void *>(2), 99), 0);
    }
    EXPECT_EQ(LogAddCallback(CountCb, reinterpret_cast<void *>(2), 99), -1);
}

TEST(Logger, FileSinkFormat)
{
    FILE *f = tmpfile();
    LogEvent ev{};
    struct tm t{};
    // struct tm counts years from 1900 and months from 0, so 126 and 11 stand for December 2026.
    t.tm_year = 126; t.tm_mon = 11; t.tm_mday = 21; t.tm_hour = 10; t.tm_min = 2; t.tm_sec = 3;
    ev.fmt = "v=%d";
    ev.file = "a.c";
    ev.time = &t;
    ev.userData = f;
    ev.line = 9;
    ev.level = LOG_LEVEL_ERROR;
    // A va_list can only be started in a variadic function, hence this wrapper. Its parameter v is
    // just the named argument va_start needs; the 5 after it is what %d prints.
    auto call = [&](int v, ...) {
        va_start(ev.ap, v);
        LogFileCallback(&ev);
        va_end(ev.ap);
    };
    call(0, 5);
    // C requires a reposition between writing and reading the same stream.
    rewind(f);
    char buf[128] = {0};
    fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_STREQ(buf, "2026-12-21 10:02:03 ERROR a.c:9: v=5\n");
}

TEST(LogParseArgs, Table)
{
    // A failed parse must leave the level at the 0 set before each case. Options that have nothing
    // to do with logging are skipped, but a command line without any log option gives -1. When an
    // option is repeated the first one counts, so fatal (6) wins over trace.
    struct Case {
        std::vector<std::string> argv;
        int result;
        int level;
        bool onlyWarnShown;  // for logonly cases
    } cases[] = {
        {{"orvenna", "-loglevel", "debug"}, 0, 2, false},
        {{"orvenna", "-md", "1", "-logonly", "warning"}, 0, 4, true},
        {{"orvenna", "-loglevel", "loud"}, -1, 0, false},
        {{"orvenna", "-loglevel"}, -1, 0, false},
        {{"orvenna", "-port", "5"}, -1, 0, false},
        {{"orvenna", "-loglevel", "fatal", "-loglevel", "trace"}, 0, 6, false},
    };
    for (auto &c : cases) {
        LogSetLevel(0);
        Argv a(c.argv);
        StderrCapture cap;
        EXPECT_EQ(LogParseArgs(a.argc(), a.argv()), c.result);
        EXPECT_EQ(LogGetLevel(), c.level);
        // The level reads back as the plain number 4, so the "only" filter shows just in what gets
        // printed.
        if (c.onlyWarnShown) {
            LOGE("not-this");
            LOGW("this");
        }
        std::string out = cap.Text();
        if (c.onlyWarnShown) {
            EXPECT_EQ(out.find("not-this"), std::string::npos);
            // "this" is also the tail of "not-this", so this check proves something only together
            // with the one before it.
            EXPECT_NE(out.find("this"), std::string::npos);
        }
        if (c.argv.size() == 3 && c.argv[2] == "loud") {
            EXPECT_NE(out.find("Can not parse log level argument: 'loud'"), std::string::npos) << out;
        }
    }
    LogSetLevel(0);
}

}  // namespace

// ------------------------------------------------------------ syslog

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

namespace {

// A syslog daemon that has stopped reading: a bound datagram socket with a
// small buffer nobody reads until the test says so.
struct StalledSyslog {
    std::string path;
    int fd = -1;
    StalledSyslog()
    {
        // The process id keeps test runs at the same time from sharing a path.
        path = (std::filesystem::temp_directory_path() / ("logger_syslog_" + std::to_string(getpid()))).string();
        // bind fails if the path exists, so a leftover from a killed run is removed first.
        unlink(path.c_str());
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    }
    ~StalledSyslog()
    {
        close(fd);
        // Closing a Unix socket leaves its name in the file system.
        unlink(path.c_str());
    }
    // Each recv returns one datagram, which is one log line. MSG_DONTWAIT makes an empty queue an
    // error instead of a wait, and that ends the loop.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> got;
        char buf[4096];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) break;
            got.emplace_back(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

TEST(LoggerSyslog, FullSocketDropsLinesAndReportsTheCount)
{
    StalledSyslog daemon;
    LogSetLevel(LOG_LEVEL_INFO);
    LogSetQuiet(0);
    LogOpenSyslogAt("ORVENNA", daemon.path.c_str());
    const int kLines = 3000;
    {
        StderrCapture cap;
        // Far more than the socket holds: before, the first full queue blocked here for good.
        for (int i = 0; i < kLines; i++) LOGI("line %d", i);
    }
    std::vector<std::string> first = daemon.Drain();
    ASSERT_FALSE(first.empty());
    ASSERT_LT(first.size(), static_cast<size_t>(kLines)) << "the buffer was meant to fill";
    EXPECT_NE(first[0].find("ORVENNA["), std::string::npos) << first[0];
    EXPECT_NE(first[0].find("]: line 0"), std::string::npos) << first[0];
    // Has to be read before the next log line, which reports the count and sets it back to zero.
    unsigned long dropped = LogSyslogDropped();
    // Every line was either delivered or counted as dropped; none is lost without trace.
    EXPECT_EQ(dropped + first.size(), static_cast<unsigned long>(kLines));
    {
        StderrCapture cap;
        LOGI("after");
    }
    std::vector<std::string> second = daemon.Drain();
    // With room in the queue again, one call sends two datagrams: the report of the loss first,
    // then the line itself.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[0].find("logger: " + std::to_string(dropped) + " lines dropped, syslog was not reading"),
              std::string::npos)
        << second[0];
    EXPECT_NE(second[1].find("]: after"), std::string::npos) << second[1];
    EXPECT_EQ(LogSyslogDropped(), 0u);
    LogOpenSyslogAt("ORVENNA", "/nonexistent/log");  // leave no socket to this test's daemon
}

}  // namespace
