// orvenna's control interface on the sandbox's system bus, driven with busctl,
// dbus-send and dbus-monitor: commands and replies, log level, payload sizes,
// the bus name, the night-mode event's sender, the store client's bytes, signals.
#include <signal.h>

#include <gtest/gtest.h>

#include <iterator>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

using Bytes = std::string;

Bytes Nul(const std::string &s)
{
    return s + std::string(1, '\0');
}

// busctl call of a qe.tarvix.Method member on qe.tarvix.camera with one byte array.
std::vector<std::string> CameraCall(const char *member, const Bytes &payload, bool expectReply = true,
                                    int timeoutSec = 5)
{
    std::vector<std::string> argv{"busctl",
                                  "--system",
                                  "--timeout=" + std::to_string(timeoutSec),
                                  std::string("--expect-reply=") + (expectReply ? "yes" : "no"),
                                  "call",
                                  "qe.tarvix.camera",
                                  "/qe/tarvix/Method",
                                  "qe.tarvix.Method",
                                  member,
                                  "ay",
                                  std::to_string(payload.size())};
    for (unsigned char c : payload) argv.push_back(std::to_string(c));
    return argv;
}

// "ay N b1 b2 ..." as printed by busctl -> the bytes; nullopt-like "<bad>" otherwise.
Bytes ParseBusctlBytes(const std::string &out)
{
    std::istringstream in(out);
    std::string sig;
    size_t n = 0;
    if (!(in >> sig >> n) || sig != "ay") return "<bad:" + out + ">";
    Bytes b;
    for (size_t i = 0; i < n; i++) {
        unsigned v;
        if (!(in >> v)) return "<bad:" + out + ">";
        b.push_back(static_cast<char>(v));
    }
    return b;
}

class Control : public ::testing::Test {
protected:
    void StartOrvenna(SandboxOptions opts = {}, std::vector<std::string> extra = {})
    {
        sb_ = std::make_unique<Sandbox>(std::move(opts));
        std::vector<std::string> cmd{Orvenna(), "-loglevel", "debug"};
        cmd.insert(cmd.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sb_->Start(cmd));
        // The service is up once a command is answered.
        ASSERT_TRUE(WaitFor([&] { return Reply(Nul(R"({"command":"get_resolution"})")) == kComingSoon || !sb_->Running(); },
                            20s))
            << sb_->Stderr();
        ASSERT_TRUE(sb_->Running()) << sb_->Stderr();
    }
    void TearDown() override
    {
        if (sb_ && sb_->Running()) {
            sb_->Signal(SIGTERM);
            sb_->Wait(20s);
        }
        sb_.reset();
    }
    Bytes Reply(const Bytes &payload, int timeoutSec = 5)
    {
        ExecResult r = sb_->Exec(CameraCall("DBusCmdReply", payload, true, timeoutSec), 30s);
        if (r.status != 0) return "<no reply: " + r.err + ">";
        return ParseBusctlBytes(r.out);
    }
    void SendNoReply(const char *member, const Bytes &payload)
    {
        ExecResult r = sb_->Exec(CameraCall(member, payload, false), 30s);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Everything sent before is handled once this returns (one message at a time, in order).
    void Sync() { ASSERT_EQ(Reply(Nul(R"({"command":"get_resolution"})")), kComingSoon); }

    const Bytes kComingSoon = R"({"resp_code":200,"data":"Coming soon"})";
    std::unique_ptr<Sandbox> sb_;
};

TEST_F(Control, CommandReplies)
{
    StartOrvenna();
    struct {
        const char *request;
        Bytes reply;
    } cases[] = {
        {R"({"command":"get_resolution"})", R"({"resp_code":200,"data":"Coming soon"})"},
        {R"({"command":"set_resolution","data":{}})", R"({"resp_code":200,"data":"Coming soon"})"},
        {R"({"command":"unknown_thing"})", R"({"resp_code":400,"data":"Неизвестная команда: unknown_thing"})"},
        {R"({"command":"reset_all","data":{}})", R"({"resp_code":400,"data":"Неизвестная команда: reset_all"})"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Reply(Nul(c.request)), c.reply) << c.request;
    }
    EXPECT_TRUE(sb_->WaitStderr("Unknown command: unknown_thing"));
}

TEST_F(Control, RefusedRequestsGetNoReplyAndErrorLine)
{
    StartOrvenna();
    struct {
        const char *request;
        const char *line;
    } cases[] = {
        {"this is not json", "MethodCall: json_loads error: 1: "},
        {"[1,2]", "MethodCall: json_loads error: "},
        {R"({"command":7})",
         "Ошибка парсинга JSON из D-Bus команды. JSON поле command отсутствует или не является строкой"},
        {R"({"data":{}})",
         "Ошибка парсинга JSON из D-Bus команды. JSON поле command отсутствует или не является строкой"},
        {R"({"command":"set_md"})",
         "Ошибка парсинга JSON из D-Bus команды. JSON поле data отсутствует или не является объектом"},
        {R"({"command":"set_osd","data":5})",
         "Ошибка парсинга JSON из D-Bus команды. JSON поле data отсутствует или не является объектом"},
    };
    // All callers wait side by side; each one's own time-out ends its wait.
    std::string script;
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string call;
        for (const auto &w : CameraCall("DBusCmdReply", Nul(cases[i].request), true, 3)) call += "'" + w + "' ";
        script += "( " + call + ">/dev/null 2>&1; echo " + std::to_string(i) + ":$? ) & ";
    }
    script += "wait";
    ExecResult r = sb_->Exec({"bash", "-c", script}, 60s);
    Sync();  // still serving, and every request above has been handled
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_NE(r.out.find(std::to_string(i) + ":"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(std::to_string(i) + ":0\n"), std::string::npos) << cases[i].request << " got a reply";
        EXPECT_GE(sb_->CountStderr(cases[i].line), 1) << cases[i].request << "\n" << sb_->Stderr();
    }
    EXPECT_EQ(sb_->CountStderr("Ошибка парсинга JSON из D-Bus команды. JSON поле command"), 2);
    EXPECT_EQ(sb_->CountStderr("Ошибка парсинга JSON из D-Bus команды. JSON поле data"), 2);
    EXPECT_EQ(sb_->CountStderr("MethodCall: json_loads error: "), 2);
}

// Messages the thread drops (signals it does not handle, stray replies) cost
// it no pass: a burst of them does not hold back the command behind it
// (300 of them at a pass each were a minute's backlog).
TEST_F(Control, DroppedMessagesDoNotDelayCommands)
{
    StartOrvenna();
    const std::string burst =
        "import dbus, dbus.lowlevel\n"
        "bus = dbus.SystemBus()\n"
        "for i in range(300):\n"
        "    m = dbus.lowlevel.SignalMessage('/junk', 'qe.tarvix.Junk', 'Noise')\n"
        "    m.set_destination('qe.tarvix.camera')\n"
        "    bus.send_message(m)\n"
        "bus.flush()\n";
    ExecResult r = sb_->Exec({"/usr/bin/python3", "-c", burst}, 60s);
    ASSERT_EQ(r.status, 0) << r.err;
    // Answered within the call's time-out, far below the backlog the burst made.
    EXPECT_EQ(Reply(Nul(R"({"command":"get_resolution"})"), 25), kComingSoon) << sb_->Stderr().substr(0, 2000);
}

TEST_F(Control, DBusCmdRunsWithoutReply)
{
    StartOrvenna();
    int before = sb_->CountStderr("ProcessRequest with command: get_resolution");
    SendNoReply("DBusCmd", Nul(R"({"command":"get_resolution"})"));
    EXPECT_TRUE(WaitFor([&] { return sb_->CountStderr("ProcessRequest with command: get_resolution") > before; }, 10s));
    // A call that waits for a reply to DBusCmd gets none.
    ExecResult r = sb_->Exec(CameraCall("DBusCmd", Nul(R"({"command":"get_resolution"})"), true, 2), 30s);
    EXPECT_NE(r.status, 0) << r.out;
}

TEST_F(Control, SetLogLevelHidesInfo)
{
    StartOrvenna();
    SendNoReply("DBusSetLogLevel", Nul("5"));
    Sync();
    sb_->Signal(SIGTERM);
    ASSERT_EQ(sb_->Wait(20s), 0) << sb_->Stderr();
    EXPECT_EQ(sb_->Stderr().find("Main signal handler"), std::string::npos) << sb_->Stderr();
    EXPECT_NE(sb_->Stderr().find("DbusSetLogLevel"), std::string::npos);
}

TEST_F(Control, LargePayloads)
{
    StartOrvenna();
    auto padded = [](size_t total) {
        std::string s = R"({"command":"get_resolution"})";
        s.append(total - 1 - s.size(), ' ');
        return Nul(s);
    };
    EXPECT_EQ(Reply(padded(10000)), kComingSoon);
    EXPECT_EQ(Reply(padded(10001)), kComingSoon);
}

TEST_F(Control, SecondOrvennaRunsWithoutControlInterface)
{
    StartOrvenna();
    // The second one logs to a file of its own in the sandbox's /tmp.
    const std::string script =
        "\"$0\" -loglevel debug 2>/tmp/second.err & p=$!; "
        "for i in $(seq 200); do grep -q 'имя сервиса уже используется' /tmp/second.err && break; sleep 0.1; done; "
        "sleep 0.5; kill -0 $p && echo alive; kill -TERM $p; wait $p; echo rc=$?";
    ExecResult r = sb_->Exec({"bash", "-c", script, Orvenna()}, 60s);
    std::string err = ReadFile(sb_->TmpPath("second.err"));
    EXPECT_NE(err.find("Ошибка регистрации в dbus, имя сервиса уже используется"), std::string::npos) << err;
    EXPECT_NE(r.out.find("alive"), std::string::npos) << r.out << err;
    // The first keeps the name and answers.
    Sync();
}

// The store stand-in's records of one member ("MEMBER HEX" lines), as hex texts.
std::vector<std::string> StoreRecords(Sandbox &sb, const std::string &member, const std::string &hexPrefix = "")
{
    std::vector<std::string> out;
    std::istringstream in(sb.StandinCtl({"store", "records"}).out);
    std::string m, hex;
    while (in >> m >> hex) {
        if (m == member && hex.rfind(hexPrefix, 0) == 0) out.push_back(hex);
    }
    return out;
}

TEST_F(Control, NightEventOnlyFromTheDoorController)
{
    StartOrvenna();
    const std::string nightKey = ToHex("(null)\nNightMode\n");
    // A plain dbus-send from another connection changes nothing ...
    ExecResult r = sb_->Exec({"dbus-send", "--system", "--type=signal", "/qe/tarvix/Signal",
                              "qe.tarvix.Signal.UART_EVENT_CHANGE_FLAG_NIGHT", "array:byte:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sb_->WaitStderr("UART_EVENT_CHANGE_FLAG_NIGHT from"));
    // ... the door controller's own event is taken (byte 2 is not night: "0").
    ASSERT_EQ(sb_->StandinCtl({"uart", "emit", "UART_EVENT_CHANGE_FLAG_NIGHT", "02"}).status, 0);
    ASSERT_TRUE(WaitFor([&] { return !StoreRecords(*sb_, "SetVar", nightKey).empty(); }, 10s)) << sb_->Stderr();
    Sync();
    EXPECT_EQ(StoreRecords(*sb_, "SetVar", nightKey), std::vector<std::string>{ToHex(Nul("(null)\nNightMode\n0\n"))});
    ASSERT_EQ(sb_->StandinCtl({"uart", "emit", "UART_EVENT_CHANGE_FLAG_NIGHT", "01"}).status, 0);
    ASSERT_TRUE(WaitFor([&] { return StoreRecords(*sb_, "SetVar", nightKey).size() >= 2; }, 10s));
    EXPECT_EQ(StoreRecords(*sb_, "SetVar", nightKey)[1], ToHex(Nul("(null)\nNightMode\n1\n")));
    EXPECT_EQ(sb_->StandinCtl({"store", "get", "NightMode"}).out, "1\n");
}

TEST(ControlStore, RequestsArriveByteForByte)
{
    SandboxOptions opts;
    opts.storeValues = {{"NightMode", "1"}, {"Long", std::string(40, 'x')}};
    Sandbox sb(opts);
    ASSERT_TRUE(sb.Start({"sleep", "infinity"}));
    const std::string client = Fixture("store_client");

    ExecResult r = sb.Exec({client, "get", "NightMode"});
    EXPECT_EQ(r.out, "rc=1 value=1\n") << r.err;
    r = sb.Exec({client, "set", "key", "value"});
    EXPECT_EQ(r.out, "rc=1\n") << r.err;
    r = sb.Exec({client, "set", "key"});
    EXPECT_EQ(r.out, "rc=1\n") << r.err;
    EXPECT_EQ(StoreRecords(sb, "GetVar"), std::vector<std::string>{ToHex(Nul("(null)\nNightMode\n"))});
    EXPECT_EQ(ToHex(Nul("(null)\nNightMode\n")).size(), 2u * 18);
    EXPECT_EQ(StoreRecords(sb, "SetVar"),
              (std::vector<std::string>{ToHex(Nul("(null)\nkey\nvalue\n")), ToHex(Nul("(null)\nkey\n"))}));

    // Refused before sending: too long, or a newline that would add lines.
    struct {
        std::vector<std::string> args;
        const char *line;
    } refused[] = {
        {{"set", "key", std::string(256, 'v')}, "Ошибка записи параметра key:"},
        {{"set", "key", "1\nevil\n2"}, "Ошибка записи параметра key:1"},
        {{"get", "Night\nMode"}, "Ошибка чтения параметра Night"},
    };
    for (const auto &c : refused) {
        std::vector<std::string> argv{client};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        r = sb.Exec(argv);
        EXPECT_EQ(r.out, "rc=0\n") << c.args[1];
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
    EXPECT_EQ(StoreRecords(sb, "SetVar").size(), 2u);
    EXPECT_EQ(StoreRecords(sb, "GetVar").size(), 1u);

    // A value longer than the caller's room: error line, nothing copied.
    r = sb.Exec({client, "get", "Long", "32"});
    EXPECT_EQ(r.out, "rc=0\n");
    EXPECT_NE(r.err.find("Ошибка чтения параметра Long из хранилища"), std::string::npos) << r.err;
    r = sb.Exec({client, "bool", "NightMode"});
    EXPECT_EQ(r.out, "bool=1\n");
}

TEST(ControlStore, SilentStoreCostsOneTimeout)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({"sleep", "infinity"}));
    ASSERT_EQ(sb.StandinCtl({"store", "fault", "NightMode", "noreply"}).status, 0);
    ExecResult r = sb.Exec({Fixture("store_client"), "get", "NightMode"}, 30s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "rc=0\n");
    EXPECT_NE(r.err.find("DbusMethodCall: Dbus message send error: org.freedesktop.DBus.Error.NoReply"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Ошибка чтения параметра NightMode из хранилища"), std::string::npos) << r.err;
    ASSERT_EQ(sb.StandinCtl({"store", "fault", "NightMode", "error"}).status, 0);
    r = sb.Exec({Fixture("store_client"), "set", "NightMode", "1"}, 30s);
    EXPECT_EQ(r.out, "rc=0\n");
    EXPECT_NE(r.err.find("Ошибка записи параметра NightMode:1 в хранилище"), std::string::npos) << r.err;
}

TEST(ControlBootEnv, SetReadsBackAndSetIfChangedSkipsEqualValues)
{
    SandboxOptions opts;
    opts.fwEnv = {{"log_level_orvenna", "5"}};
    Sandbox sb(opts);
    ASSERT_TRUE(sb.Start({"sleep", "infinity"}));
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), Fixture("store_client"));
        ExecResult r = sb.Exec(args);
        return r.out;
    };
    struct {
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {{"fwget", "log_level_orvenna"}, "rc=1 value=5\n"},
        {{"fwget", "nothing"}, "rc=0\n"},
        // One argument, no shell: blanks, '=' and shell syntax stay as they are.
        {{"fwset", "sip_port", "a b=c"}, "rc=1\n"},
        {{"fwget", "sip_port"}, "rc=1 value=a b=c\n"},
        {{"fwset", "v", "$(touch /tmp/ran)"}, "rc=1\n"},
        {{"fwget", "v"}, "rc=1 value=$(touch /tmp/ran)\n"},
        {{"fwset", "x;touch", "1"}, "rc=0\n"},
        {{"fwget", "$(touch /tmp/ran)"}, "rc=0\n"},
        {{"fwset", "$(touch /tmp/ran)", "1"}, "rc=0\n"},
        // The tool refuses a newline; what is read back differs.
        {{"fwset", "multi", "a\nb"}, "rc=0\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.args), c.out) << c.args[0] << " " << c.args[1];
    }
    EXPECT_NE(sb.Exec({"test", "-e", "/tmp/ran"}).status, 0);
    EXPECT_EQ(sb.Exec({"fw_printenv", "sip_port"}).out, "sip_port=a b=c\n");

    // The tool replaces the file on every write: an unchanged inode means no write.
    auto inode = [&] { return sb.Exec({"stat", "-c", "%i", "/run/sandbox/fwenv"}).out; };
    const std::string before = inode();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(run({"fwupdate", "sip_port", "a b=c"}), "rc=0\n");
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(run({"fwupdate", "sip_port", "5070"}), "rc=1\n");
    EXPECT_NE(inode(), before);
    EXPECT_EQ(sb.Exec({"fw_printenv", "sip_port"}).out, "sip_port=5070\n");
}

TEST(ControlSignals, TwoDeadFlagsInOnePassGiveOneSignal)
{
    Sandbox sb;
    // A monitor first, then the fixture that owns the service name and sets the flag twice.
    const std::string script =
        "dbus-monitor --system \"type='signal',interface='qe.tarvix.Signal',member='OrvennaIsDead'\" "
        ">/tmp/mon.txt 2>&1 & m=$!; "
        "for i in $(seq 200); do grep -q NameAcquired /tmp/mon.txt && break; sleep 0.05; done; "
        "\"$0\" dead; kill $m; wait $m 2>/dev/null; cat /tmp/mon.txt";
    ASSERT_TRUE(sb.Start({"bash", "-c", script, Fixture("store_client")}));
    ASSERT_TRUE(sb.Wait(60s).has_value());
    std::string out = sb.Stdout();
    size_t count = 0;
    for (size_t p = out.find("member=OrvennaIsDead"); p != std::string::npos;
         p = out.find("member=OrvennaIsDead", p + 1)) {
        count++;
    }
    EXPECT_NE(out.find("sent"), std::string::npos) << out << sb.Stderr();
    EXPECT_EQ(count, 1u) << out;
    EXPECT_NE(out.find("path=/qe/tarvix/Signal; interface=qe.tarvix.Signal; member=OrvennaIsDead"),
              std::string::npos)
        << out;
}

}  // namespace
