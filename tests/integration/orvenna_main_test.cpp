// orvenna's process frame: log format and level sources, command-line errors, stop on signals.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

// The RTSP socket is opened after the stop handlers are installed, so a
// connectable port means SIGTERM now goes through the orderly stop.
bool WaitListening(Sandbox &sb, int port = 554, Duration timeout = 20s)
{
    std::string probe = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port);
    return WaitFor([&] { return sb.Exec({"bash", "-c", probe}, 5s).status == 0 || !sb.Running(); }, timeout) &&
           sb.Running();
}

struct StopResult {
    std::optional<int> status;
    std::string err;
    std::string syslog;
};

StopResult RunAndStop(SandboxOptions opts, std::vector<std::string> args, int signo = SIGTERM)
{
    Sandbox sb(std::move(opts));
    std::vector<std::string> cmd{Orvenna()};
    cmd.insert(cmd.end(), args.begin(), args.end());
    EXPECT_TRUE(sb.Start(cmd));
    EXPECT_TRUE(WaitListening(sb)) << sb.Stderr();
    sb.Signal(signo);
    StopResult r;
    r.status = sb.Wait(30s);
    r.err = sb.Stderr();
    sb.WaitSyslog("Main signal handler", 2s);
    r.syslog = sb.Syslog();
    return r;
}

TEST(OrvennaMain, StopLineFormatAndSyslogCopy)
{
    StopResult r = RunAndStop({}, {"-loglevel", "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::regex line("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2} \033\\[32mINFO \033\\[0m \033\\[90mmain\\.c:[0-9]{4}:\033\\[0m "
                    "Main signal handler\n");
    EXPECT_TRUE(std::regex_search(r.err, line)) << r.err;
    EXPECT_NE(r.syslog.find("ORVENNA"), std::string::npos) << r.syslog;
    EXPECT_NE(r.syslog.find("Main signal handler"), std::string::npos) << r.syslog;
}

TEST(OrvennaMain, LevelFromBootEnvironment)
{
    struct Case {
        const char *value;  // nullptr: variable absent
        bool infoShown;
    } cases[] = {{"5", false}, {"4", false}, {"3", true}, {"0", true}, {"7", true}, {"abc", true}, {nullptr, true}};
    for (const auto &c : cases) {
        SandboxOptions opts;
        if (c.value) opts.fwEnv.push_back({"log_level_orvenna", c.value});
        StopResult r = RunAndStop(opts, {});
        EXPECT_EQ(r.status, 0) << (c.value ? c.value : "absent");
        EXPECT_EQ(r.err.find("Main signal handler") != std::string::npos, c.infoShown)
            << (c.value ? c.value : "absent") << "\n" << r.err;
    }
}

TEST(OrvennaMain, CommandLineLevelWinsOverBootEnvironment)
{
    struct Case {
        std::vector<std::string> args;
        bool infoShown;
    } cases[] = {
        {{"-loglevel", "debug"}, true},
        {{"-loglevel", "error"}, false},
        {{"-logonly", "warning"}, false},
        {{"-logonly", "info"}, true},
    };
    for (const auto &c : cases) {
        SandboxOptions opts;
        opts.fwEnv.push_back({"log_level_orvenna", c.infoShown ? "6" : "1"});
        StopResult r = RunAndStop(opts, c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err.find("Main signal handler") != std::string::npos, c.infoShown)
            << c.args[0] << " " << c.args[1] << "\n" << r.err;
    }
}

TEST(OrvennaMain, BadLevelWordFallsBackToBootEnvironment)
{
    SandboxOptions opts;
    opts.fwEnv.push_back({"log_level_orvenna", "5"});
    StopResult r = RunAndStop(opts, {"-loglevel", "loud"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Can not parse log level argument: 'loud'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Main signal handler"), std::string::npos) << r.err;
}

TEST(OrvennaMain, CommandLineErrorsExit)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *text;
    } cases[] = {
        {{"-streams", "1", "-port", "5", "-r", "720P", "-f", "h264"}, 1, "Usage: "},
        {{"-streams", "1", "-r", "999P", "-f", "h264"}, 1, "Can not parse resolution: 999P"},
        {{"-streams", "1", "-r", "720P", "-f", "vp8"}, 1,
         "Can not parse format: vp8\nSupported formats: (h/H)264/5, (m)jpeg/(M)JPEG"},
        {{"-streams", "3", "-r", "720P", "VGA", "-f", "h264", "mjpeg", "h264"}, 3,
         "Not enough parameters for 3 streams count!!!"},
    };
    for (const auto &c : cases) {
        Sandbox sb;
        std::vector<std::string> cmd{Orvenna()};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(sb.Start(cmd));
        EXPECT_EQ(sb.Wait(30s), c.status) << c.text << "\n" << sb.Stderr();
        EXPECT_NE(sb.Stderr().find(c.text), std::string::npos) << sb.Stderr();
    }
}

TEST(OrvennaMain, SecondSignalDuringStopChangesNothing)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({Orvenna(), "-loglevel", "info"}));
    ASSERT_TRUE(WaitListening(sb)) << sb.Stderr();
    sb.Signal(SIGTERM);
    sb.Signal(SIGINT);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("Main signal handler"), 1) << sb.Stderr();
}

TEST(OrvennaMain, PortOption)
{
    struct Case {
        std::vector<std::string> args;
        int port;
    } cases[] = {{{"-port", "0"}, 554}, {{"-port", "-5"}, 554}, {{"-port", "65590"}, 54}, {{"-port", "65536"}, 554},
                 {{"-port", "8554"}, 8554}};
    for (const auto &c : cases) {
        Sandbox sb;
        std::vector<std::string> cmd{Orvenna()};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(sb.Start(cmd));
        EXPECT_TRUE(WaitListening(sb, c.port)) << c.args[1] << "\n" << sb.Stderr();
        sb.Signal(SIGINT);
        EXPECT_EQ(sb.Wait(30s), 0);
    }
}

}  // namespace
