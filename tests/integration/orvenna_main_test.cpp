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

const char kDebugTag[] = "\033[36mDEBUG\033[0m ";
const char kWarnTag[] = "\033[33mWARN \033[0m ";

TEST(OrvennaMain, StopLineFormatAndSyslogCopy)
{
    StopResult r = RunAndStop({}, {"-loglevel", "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::regex line("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2} \033\\[32mINFO \033\\[0m \033\\[90mmain\\.c:[0-9]{4}:\033\\[0m "
                    "Main signal handler\n");
    EXPECT_TRUE(std::regex_search(r.err, line)) << r.err;
    // The syslog copy: the message alone, ident ORVENNA with the PID, user facility
    // at info whatever the level (a WARN line included).
    std::regex copy("(^|\n)<14>[^\n]* ORVENNA\\[[0-9]+\\]: Main signal handler\n");
    EXPECT_TRUE(std::regex_search(r.syslog, copy)) << r.syslog;
    std::regex warnLine("\033\\[33mWARN \033\\[0m \033\\[90m[^:]+:[0-9]{4}:\033\\[0m ([^\n]+)\n");
    std::smatch warn;
    ASSERT_TRUE(std::regex_search(r.err, warn, warnLine)) << r.err;
    EXPECT_NE(r.syslog.find("]: " + warn[1].str() + "\n"), std::string::npos) << r.syslog;
    size_t pos = 0, lines = 0;
    while (pos < r.syslog.size()) {
        size_t end = r.syslog.find('\n', pos);
        std::string l = r.syslog.substr(pos, end - pos);
        pos = end == std::string::npos ? r.syslog.size() : end + 1;
        if (l.find(" ORVENNA[") == std::string::npos) continue;
        lines++;
        EXPECT_EQ(l.rfind("<14>", 0), 0u) << l;
        EXPECT_EQ(l.find('\033'), std::string::npos) << l;
    }
    EXPECT_GT(lines, 1u);
}

TEST(OrvennaMain, LevelFromBootEnvironment)
{
    // INFO and DEBUG lines tell level 3 from 4 and above and from 2 and below
    // (level 0 would let everything through).
    struct Case {
        const char *value;  // nullptr: variable absent
        bool infoShown;
        bool debugShown;
    } cases[] = {{"5", false, false}, {"4", false, false}, {"3", true, false}, {"2", true, true},
                 {"0", true, false},  {"7", true, false},  {"abc", true, false}, {"-2", true, true},
                 {nullptr, true, false}};
    for (const auto &c : cases) {
        SandboxOptions opts;
        if (c.value) opts.fwEnv.push_back({"log_level_orvenna", c.value});
        StopResult r = RunAndStop(opts, {});
        const char *name = c.value ? c.value : "absent";
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err.find("Main signal handler") != std::string::npos, c.infoShown) << name << "\n" << r.err;
        EXPECT_EQ(r.err.find(kDebugTag) != std::string::npos, c.debugShown) << name << "\n" << r.err;
    }
}

TEST(OrvennaMain, CommandLineLevelWinsOverBootEnvironment)
{
    struct Case {
        std::vector<std::string> args;
        bool infoShown;
        bool debugShown;
        bool warnShown;
    } cases[] = {
        {{"-loglevel", "debug"}, true, true, true},
        {{"-loglevel", "error"}, false, false, false},
        {{"-logonly", "warning"}, false, false, true},
        {{"-logonly", "info"}, true, false, false},
    };
    for (const auto &c : cases) {
        SandboxOptions opts;
        opts.fwEnv.push_back({"log_level_orvenna", c.infoShown ? "6" : "1"});
        StopResult r = RunAndStop(opts, c.args);
        std::string name = c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err.find("Main signal handler") != std::string::npos, c.infoShown) << name << "\n" << r.err;
        EXPECT_EQ(r.err.find(kDebugTag) != std::string::npos, c.debugShown) << name << "\n" << r.err;
        EXPECT_EQ(r.err.find(kWarnTag) != std::string::npos, c.warnShown) << name << "\n" << r.err;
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
        std::string text;
    } cases[] = {
        {{"-streams", "1", "-port", "5", "-r", "720P", "-f", "h264"}, 1,
         "Usage: " + Orvenna() +
             " [-c count -r [resolutions...] -f [formats...] [-b [bitrates]]] [-md {1|0}] "
             "[-{loglevel|logonly} level]\n"},
        {{"-streams", "1", "-r", "999P", "-f", "h264"}, 1, "Can not parse resolution: 999P"},
        {{"-streams", "1", "-r", "720P", "-f", "vp8"}, 1,
         "Can not parse format: vp8\nSupported formats: (h/H)264/5, (m)jpeg/(M)JPEG"},
        {{"-streams", "3", "-r", "720P", "VGA", "-f", "h264", "mjpeg", "h264"}, 3,
         "Not enough parameters for 3 streams count!!!"},
        // More streams than encoder channels: said, not a silent exit.
        {{"-streams", "2147483647"}, 3, "-streams 2147483647: at most 16 streams can be encoded"},
        {{"-streams", "17"}, 3, "-streams 17: at most 16 streams can be encoded"},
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
    // A second signal right behind the first, and one once the stop has begun.
    for (bool afterStopLine : {false, true}) {
        SCOPED_TRACE(afterStopLine ? "SIGINT after the stop line" : "SIGINT right after SIGTERM");
        Sandbox sb;
        ASSERT_TRUE(sb.Start({Orvenna(), "-loglevel", "info"}));
        ASSERT_TRUE(WaitListening(sb)) << sb.Stderr();
        sb.Signal(SIGTERM);
        if (afterStopLine) {
            EXPECT_TRUE(sb.WaitStderr("Main signal handler", 30s)) << sb.Stderr();
        }
        sb.Signal(SIGINT);
        EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("Main signal handler"), 1) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("SAMPLE_VENC_HandleSig: all processes successfully finished!"), 1) << sb.Stderr();
    }
}

TEST(OrvennaMain, PortOption)
{
    struct Case {
        std::vector<std::string> args;
        int port;
    } cases[] = {{{"-port", "0"}, 554}, {{"-port", "-5"}, 554}, {{"-port", "65590"}, 54}, {{"-port", "65536"}, 554},
                 {{"-port", "8554"}, 8554},
                 // A stream count of 0 or below takes the default table: no stream lists are
                 // read, so -port is no usage error there.
                 {{"-streams", "0", "-port", "8554"}, 8554}, {{"-streams", "-2", "-port", "8554"}, 8554}};
    for (const auto &c : cases) {
        Sandbox sb;
        std::vector<std::string> cmd{Orvenna()};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(sb.Start(cmd));
        EXPECT_TRUE(WaitListening(sb, c.port)) << c.args[1] << "\n" << sb.Stderr();
        // The default table's two H.264 streams are channels 0 and 2.
        EXPECT_EQ(sb.CountStderr("Start get stream ring for "), 2) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("Start get stream ring for 2 chn"), 1) << sb.Stderr();
        sb.Signal(SIGINT);
        EXPECT_EQ(sb.Wait(30s), 0);
    }
}

}  // namespace
