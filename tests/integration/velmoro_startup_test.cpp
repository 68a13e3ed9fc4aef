// velmoro's start-up and stop in the device sandbox.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

std::vector<std::string> GetVarKeys(Sandbox &sb)
{
    std::vector<std::string> keys;
    std::istringstream in(sb.StandinCtl({"store", "records"}).out);
    std::string member, hex;
    while (in >> member >> hex) {
        if (member != "GetVar") continue;
        keys.push_back(hex);
    }
    return keys;
}

// Builds the body expected for one read: "(null)", the key, each followed by a newline, then one
// NUL byte. The NUL comes from std::string(1, '\0') because appending the literal "\0" would add
// nothing. A one-letter key gives 10 bytes before hex encoding.
std::string GetVarHex(const std::string &key) { return ToHex(std::string("(null)\n") + key + "\n" + std::string(1, '\0')); }

// With --print-reply dbus-send waits for the answer and exits non-zero on an error or after 5
// seconds, so status 0 means the service handled the call. The other tests poll this as their sign
// that start-up is through.
ExecResult RegisterStatus(Sandbox &sb)
{
    return sb.Exec({"dbus-send", "--system", "--print-reply", "--reply-timeout=5000", "--dest=qe.tarvix.velmoro",
                    "/qe/tarvix/Method", "qe.tarvix.Method.GetSipRegisterStatus"});
}

TEST(VelmoroStartup, ReadsTheStoreInOrderAndStopsOnSigint)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({Velmoro()})) << sb.Stderr();
    ASSERT_TRUE(sb.WaitStderr("Start velmoro service", 30s)) << sb.Stderr();
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(sb.TmpPath("offline.sock")); }, 10s));
    EXPECT_TRUE(sb.WaitStderr("Use default baresip config: /etc/baresip")) << sb.Stderr();

    const std::vector<std::string> expect = {
        GetVarHex("velmoro_server"), GetVarHex("velmoro_login"), GetVarHex("velmoro_pass"),
        GetVarHex("velmoro_video_enable"), GetVarHex("assist_enable"), GetVarHex("assist_online"),
        GetVarHex("baresip_conf_path"),
    };
    std::vector<std::string> got = GetVarKeys(sb);
    // Must come before the resize below, which would pad a short list with empty strings. Reads
    // after these seven are allowed; only the leading part of the sequence is fixed.
    ASSERT_GE(got.size(), expect.size());
    got.resize(expect.size());
    EXPECT_EQ(got, expect);

    // Unregistered: the status byte is 0.
    ExecResult r = RegisterStatus(sb);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RegisterStatusByte(r.out), 0) << r.out;

    sb.Signal(SIGINT);
    // Exit status 0 shows that the signal was handled, as the default action of SIGINT would kill
    // the process. The number in the stop message is the signal's, 2 for SIGINT.
    EXPECT_EQ(sb.Wait(20s), 0);
    EXPECT_NE(sb.Stderr().find("Stop velmoro service: 2"), std::string::npos) << sb.Stderr();
    EXPECT_NE(sb.Syslog().find("Start velmoro service"), std::string::npos);
}

TEST(VelmoroStartup, SecondInstanceCannotOwnTheName)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({Velmoro()})) << sb.Stderr();
    // The first instance has to be up before the second is launched; otherwise the two would race
    // for the bus name and either could lose.
    ASSERT_TRUE(sb.WaitStderr("Start velmoro service", 30s)) << sb.Stderr();
    ExecResult second = sb.Exec({Velmoro()}, 60s);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("Не удалось инициализировать шину DBus"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("Ошибка регистрации в dbus, имя сервиса уже используется"), std::string::npos);
    // The failed second start must leave the first instance running.
    EXPECT_TRUE(sb.Running());
}

// Each row checks both directions: a line must appear when its flag is true and must be missing
// when it is false. The "4" rows differ only in --debug=1, which turns both lines from hidden to
// shown.
TEST(VelmoroStartup, LogLevelFromBootEnvironmentAndDebugWord)
{
    // "sip: no TLS transport" is a DEBUG line of the start-up.
    struct Case {
        const char *name;
        const char *env;  // log_level_velmoro, or nullptr
        bool debugWord;
        bool infoShown, debugShown;
    } cases[] = {
        {"unset gives INFO", nullptr, false, true, false},
        {"2 gives DEBUG", "2", false, true, true},
        {"4 hides INFO", "4", false, false, false},
        {"7 is out of range: INFO", "7", false, true, false},
        {"--debug=1 wins over the environment", "4", true, true, true},
    };
    for (const auto &c : cases) {
        SandboxOptions o;
        // A null env adds no entry at all, which is how the first row tests the unset variable.
        if (c.env) o.fwEnv.push_back({"log_level_velmoro", c.env});
        Sandbox sb(o);
        std::vector<std::string> cmd{Velmoro()};
        if (c.debugWord) cmd.push_back("--debug=1");
        ASSERT_TRUE(sb.Start(cmd)) << c.name;
        // The bus answers once start-up is through, whatever is logged.
        ASSERT_TRUE(WaitFor([&] { return RegisterStatus(sb).status == 0; }, 30s)) << c.name;
        std::string err = sb.Stderr();
        EXPECT_EQ(err.find("Start velmoro service") != std::string::npos, c.infoShown) << c.name << "\n" << err;
        EXPECT_EQ(err.find("sip: no TLS transport") != std::string::npos, c.debugShown) << c.name << "\n" << err;
        sb.Signal(SIGINT);
        EXPECT_EQ(sb.Wait(20s), 0) << c.name;
    }
}

// Each row pairs a source for the directory with the log texts that must and must not appear. In
// the first row the store says /etc/other, yet the config file is looked up in /tmp/conf, so the
// command line wins over the store.
TEST(VelmoroStartup, ConfigurationDirectoryChoice)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *storePath;
        const char *configText;  // written to the sandbox's /tmp/conf/config, or nullptr
        std::vector<std::string> present, absent;
    } cases[] = {
        {"command line, no log line, missing file means defaults", {"-conf_path", "/tmp/conf"}, "/etc/other",
         nullptr, {"config: /tmp/conf/config not found, using defaults", "set_credentials success!"},
         {"Use custom baresip config", "Use default baresip config"}},
        {"store key", {}, "/tmp/conf", "sip_listen 127.0.0.1:5062\n",
         {"Use custom baresip config: /tmp/conf", "set_credentials success!"}, {"Use default baresip config"}},
        {"option without a word falls back to the store", {"-conf_path"}, "/tmp/conf", "rtp_ports 10000-10100\n",
         {"Use custom baresip config: /tmp/conf"}, {}},
        {"malformed line stops the stack, the service runs on", {"-conf_path", "/tmp/conf"}, nullptr,
         "sip_listen nowhere\n",
         {"config: /tmp/conf/config: line 1: sip_listen wants address:port", "baresip: init failed"},
         {"set_credentials success!"}},
    };
    for (const auto &c : cases) {
        SandboxOptions o;
        if (c.storePath) o.storeValues.push_back({"baresip_conf_path", c.storePath});
        o.storeValues.push_back({"velmoro_server", "127.0.0.1:5099"});
        Sandbox sb(o);
        // Made for every row, so in the first one the directory exists and only the config file is
        // missing.
        std::filesystem::create_directories(sb.TmpPath("conf"));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the service starts.
        if (c.configText) std::ofstream(sb.TmpPath("conf/config")) << c.configText;
        std::vector<std::string> cmd{Velmoro()};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(sb.Start(cmd)) << c.name;
        // Holds for the malformed row too: the service has to answer on the bus although baresip
        // failed to initialise.
        ASSERT_TRUE(WaitFor([&] { return RegisterStatus(sb).status == 0; }, 30s)) << c.name << sb.Stderr();
        std::string err = sb.Stderr();
        for (const auto &p : c.present) EXPECT_NE(err.find(p), std::string::npos) << c.name << ": " << p << "\n" << err;
        for (const auto &a : c.absent) EXPECT_EQ(err.find(a), std::string::npos) << c.name << ": " << a;
        sb.Signal(SIGINT);
        EXPECT_EQ(sb.Wait(20s), 0) << c.name;
    }
}

// Covers two kinds of failure, a store that is absent and one that is present but answers with
// errors. Both must lead to the same log lines, the same socket and a normal stop.
TEST(VelmoroStartup, StoreFailingStartsWithAllDefaults)
{
    struct Case {
        const char *name;
        bool store;
        std::vector<std::string> extraArgs;
    } cases[] = {
        {"no store on the bus", false, {}},
        {"store answers every read with an error", true, {"--store-fault", "*=error"}},
    };
    for (const auto &c : cases) {
        SandboxOptions o;
        o.store = c.store;
        o.extraArgs = c.extraArgs;
        Sandbox sb(o);
        ASSERT_TRUE(sb.Start({Velmoro()})) << c.name;
        ASSERT_TRUE(WaitFor([&] { return RegisterStatus(sb).status == 0; }, 30s)) << c.name << sb.Stderr();
        std::string err = sb.Stderr();
        // Login and password from the shipped defaults file, the placeholder server.
        for (const char *p : {"Ошибка чтения параметра (null)/velmoro_server из хранилища",
                              "Ошибка чтения параметра (null)/assist_online из хранилища",
                              "Use default baresip config: /etc/baresip", "Start velmoro service",
                              "Baresip AOR: sip:quorbix@sip.invalid;auth_pass=********"})
            EXPECT_NE(err.find(p), std::string::npos) << c.name << ": " << p << "\n" << err;
        EXPECT_TRUE(std::filesystem::exists(sb.TmpPath("offline.sock"))) << c.name;
        sb.Signal(SIGINT);
        EXPECT_EQ(sb.Wait(20s), 0) << c.name;
    }
}

// Runs with --debug=1 so that the more detailed output is searched as well, and looks for the
// password both as plain text and as hex.
TEST(VelmoroStartup, PasswordNeverReachesTheLog)
{
    SandboxOptions o;
    o.storeValues = {{"velmoro_server", "127.0.0.1:5099"}, {"velmoro_login", "1001"}, {"velmoro_pass", "s3cretpw"}};
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({Velmoro(), "--debug=1"}));
    // Seeing the masked line first proves that the configured login was used and that the line
    // which could carry the password was really written. Without it the searches below could pass
    // on an empty log.
    ASSERT_TRUE(sb.WaitStderr("Baresip AOR: sip:1001@127.0.0.1:5099;auth_pass=********", 30s)) << sb.Stderr();
    ASSERT_TRUE(WaitFor([&] { return RegisterStatus(sb).status == 0; }, 30s));
    sb.Signal(SIGINT);
    EXPECT_EQ(sb.Wait(20s), 0);
    // Searched after the process has exited, so what it logs while stopping is included.
    for (const std::string &text : {sb.Stderr(), sb.Stdout(), sb.Syslog()}) {
        EXPECT_EQ(text.find("s3cretpw"), std::string::npos);
        EXPECT_EQ(text.find(ToHex("s3cretpw")), std::string::npos);
        EXPECT_EQ(text.find("73336372657470"), std::string::npos);  // upper-case dumps
    }
}

}  // namespace
