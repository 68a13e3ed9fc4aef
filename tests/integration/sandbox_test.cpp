// The device sandbox and its stand-ins: what every other integration test stands on.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

// dbus-send's "array:byte:" argument for a text with its terminating NUL.
std::string ByteArg(const std::string &text, bool nul = true)
{
    // Builds the list one byte at a time: the text "ab" becomes array:byte:0x61,0x62,0x00. An
    // empty text with nul set still gives one byte, 0x00.
    std::string arg = "array:byte:";
    // The NUL is added as a counted string of length 1, because appending the literal "\0" would
    // add nothing. StoreProtocol passes nul as false to send a request without its terminator.
    std::string bytes = nul ? text + std::string(1, '\0') : text;
    for (size_t i = 0; i < bytes.size(); i++) {
        // The longest piece is ",0xff", five characters and the NUL, so 8 bytes are enough.
        char b[8];
        // The cast keeps bytes from 0x80 up at two digits. Where char is signed they would
        // otherwise be widened as negative numbers and print as 0xffffff80 and the like, cut short
        // by the buffer.
        snprintf(b, sizeof b, "%s0x%02x", i ? "," : "", static_cast<unsigned char>(bytes[i]));
        arg += b;
    }
    return arg;
}

ExecResult StoreCall(Sandbox &sb, const std::string &member, const std::string &text, Duration timeout = 10s)
{
    // dbus-send gives up after 2000 ms, well inside the default 10 s for the whole run. A reply
    // that never comes therefore shows as dbus-send's own NoReply error, which StoreFaults looks
    // for, and not as a run that was cut off.
    return sb.Exec({"dbus-send", "--system", "--print-reply", "--reply-timeout=2000", "--dest=qe.tarvix.store",
                    "/qe/tarvix/Method", "qe.tarvix.Method." + member, ByteArg(text)},
                   timeout);
}

// Runs COMMAND in a fresh sandbox to its end.
struct Finished {
    // Empty when the command did not end within the time RunToEnd allows. An empty optional equals
    // no number, so a comparison with the expected status then fails.
    std::optional<int> status;
    std::string out, err, syslog, state;
};

Finished RunToEnd(const std::vector<std::string> &cmd, SandboxOptions opts = {})
{
    Sandbox sb(std::move(opts));
    Finished f;
    // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which a
    // function returning Finished cannot do. After a failed start the rest still runs and the
    // caller gets whatever was collected.
    EXPECT_TRUE(sb.Start(cmd)) << sb.Stderr();
    // The wait comes before the reads, so that the output and the syslog are taken once the
    // command has ended and not halfway through.
    f.status = sb.Wait(30s);
    f.out = sb.Stdout();
    f.err = sb.Stderr();
    f.syslog = sb.Syslog();
    return f;
}

std::vector<std::string> Lines(const std::string &text)
{
    // Splits at newlines and drops them. "a\n\nb\n" gives "a", "" and "b": empty lines in the
    // middle are kept, a final newline adds no extra line, and an empty text gives an empty list.
    std::vector<std::string> v;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // A last line without a newline runs to the end of the text. The start then moves one past
        // the size, which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        v.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return v;
}

}  // namespace

TEST(Sandbox, ExitStatusPassesThrough)
{
    // A command killed by a signal is reported the way a shell does it, as 128 plus the signal
    // number: 143 for SIGTERM (15) and 137 for SIGKILL (9). 255 is the largest status an exit can
    // carry.
    struct Case {
        std::string script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const auto &c : cases) {
        Finished f = RunToEnd({"bash", "-c", c.script});
        EXPECT_EQ(f.status, c.status) << c.script << "\n" << f.err;
    }
    // A program that cannot be found still counts as a successful start, since RunToEnd expects
    // Start to return true. The failure shows only in the status, 127, as in a shell.
    Finished missing = RunToEnd({"/no/such/program"});
    EXPECT_EQ(missing.status, 127);
}

TEST(Sandbox, SignalIsForwardedToCommand)
{
    for (int signo : {SIGTERM, SIGINT}) {
        // Each signal needs its own sandbox, because the trap ends the command.
        Sandbox sb;
        // The trap runs only when the shell itself gets the signal.
        ASSERT_TRUE(sb.Start({"bash", "-c", "trap 'echo got-$1; exit 7' TERM INT; echo up; while :; do sleep 0.05; done",
                              "x", std::to_string(signo)}));
        // The script sets its trap before it prints "up", so once "up" is seen the signal cannot
        // arrive too early and kill the shell by default action.
        ASSERT_TRUE(WaitFor([&] { return sb.Stdout().find("up") != std::string::npos; }, 10s));
        sb.Signal(signo);
        // The loop in the script never ends by itself, so 7 can only come from the trap. A shell
        // killed by the signal would give 143 or 130 instead.
        EXPECT_EQ(sb.Wait(20s), 7) << signo;
        EXPECT_NE(sb.Stdout().find("got-"), std::string::npos);
    }
}

TEST(Sandbox, SignalsAfterTheCommandEndedKeepItsStatus)
{
    // A program that ignores SIGINT and ends by itself; the sandbox keeps
    // getting SIGINT until it is gone, also while it cleans up.
    Sandbox sb;
    // An ignored signal stays ignored across exec, so the sleep started by this shell is not
    // interrupted by SIGINT either.
    ASSERT_TRUE(sb.Start({"bash", "-c", "trap '' INT; echo up; sleep 0.5"}));
    ASSERT_TRUE(WaitFor([&] { return sb.Stdout().find("up") != std::string::npos; }, 10s));
    std::optional<int> status;
    // Each round sends one signal and waits up to 1 ms, so the loop goes on for some 20 seconds at
    // least before it gives up. It stops at the first round in which Wait returns a status.
    for (int i = 0; i < 20000 && !status; i++) {
        sb.Signal(SIGINT);
        status = sb.Wait(1ms);
    }
    // The script's own status is 0, that of its last command. A sandbox that let a late SIGINT
    // decide the outcome would report something else, such as 130.
    EXPECT_EQ(status, 0);
}

TEST(Sandbox, DeviceFilesAtTheirFixedPaths)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    std::string shadow = sb.Exec({"cat", "/etc/shadow"}).out;
    EXPECT_EQ(shadow, ReadFile(SourceDir() + "/tools/device/etc/shadow"));
    // rfind with position 0 can match only at the very start, so this is a prefix test. $6$ marks
    // a SHA-512 crypt hash.
    EXPECT_EQ(shadow.rfind("root:$6$", 0), 0u) << shadow;
    // The leading newline ties "user:" to the start of a line, so that a longer account name
    // ending in "user" does not match.
    EXPECT_NE(shadow.find("\nuser:$6$"), std::string::npos);
    // The test account's password is "pass".
    auto crypt = sb.Exec({"bash", "-c",
                          "h=$(grep '^user:' /etc/shadow | cut -d: -f2); s=$(echo \"$h\" | cut -d'$' -f3); "
                          "[ \"$(openssl passwd -6 -salt \"$s\" pass)\" = \"$h\" ]"});
    // The hash field has the form $6$salt$hash. Cut at the dollar signs, its first piece is empty,
    // the second is 6 and the third is the salt. Hashing "pass" again with that salt must give the
    // whole field back.
    EXPECT_EQ(crypt.status, 0) << crypt.err;
    // Host files under the laid directories are still there.
    EXPECT_EQ(sb.Exec({"test", "-x", "/usr/bin/dbus-send"}).status, 0);
    EXPECT_EQ(sb.Exec({"test", "-x", "/etc/ircut"}).status, 0);
    EXPECT_EQ(sb.Exec({"test", "-x", "/usr/sbin/fw_printenv"}).status, 0);
}

TEST(Sandbox, CustomDeviceFolderAndPrivateTmp)
{
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/panel-dev-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string devDir = tmpl;
    std::filesystem::create_directories(devDir + "/etc/default/orvenna");
    std::filesystem::create_directories(devDir + "/tmp");
    {
        // Both streams are temporaries, closed and flushed at the end of their statement. The
        // files are therefore complete before the sandbox starts.
        std::ofstream(devDir + "/etc/default/orvenna/marker") << "device-marker\n";
        std::ofstream(devDir + "/tmp/seed") << "seeded\n";
    }
    {
        // The inner scope ends the sandbox before the folder it was started from is removed below.
        SandboxOptions o;
        o.deviceDir = devDir;
        Sandbox sb(o);
        ASSERT_TRUE(sb.Start({"sleep", "600"})) << sb.Stderr();
        EXPECT_EQ(sb.Exec({"cat", "/etc/default/orvenna/marker"}).out, "device-marker\n");
        EXPECT_EQ(sb.Exec({"cat", "/tmp/seed"}).out, "seeded\n");
        // Without the shipped folder, /etc/shadow is the host's own (or absent), not the device's.
        EXPECT_NE(sb.Exec({"cat", "/etc/shadow"}).out, ReadFile(SourceDir() + "/tools/device/etc/shadow"));
        // The sandbox's /tmp is STATE/tmp, in both directions.
        EXPECT_EQ(sb.Exec({"bash", "-c", "echo inside > /tmp/from-inside"}).status, 0);
        // TmpPath gives the host's path for a name in the sandbox's /tmp, so a file written inside
        // is read here without going through Exec.
        EXPECT_EQ(ReadFile(sb.TmpPath("from-inside")), "inside\n");
        std::ofstream(sb.TmpPath("from-host")) << "host\n";
        EXPECT_EQ(sb.Exec({"cat", "/tmp/from-host"}).out, "host\n");
    }
    std::filesystem::remove_all(devDir);
}

TEST(Sandbox, BootEnvironment)
{
    SandboxOptions o;
    o.fwEnv = {{"log_level_orvenna", "5"}, {"bootdelay", "1"}};
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    // The cases run in order on one sandbox, and later ones depend on what earlier ones left.
    // Several values are joined by a space ("a b" and "c" become "a b c"), a name without a value
    // deletes the variable, and fw_printenv without names lists what remains. A missing name sets
    // status 1 but does not stop the names after it from being printed.
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string out, err;
    } cases[] = {
        {{"fw_printenv", "log_level_orvenna"}, 0, "log_level_orvenna=5\n", ""},
        {{"fw_printenv", "nothing"}, 1, "", "## Error: \"nothing\" not defined\n"},
        {{"fw_printenv", "nothing", "bootdelay"}, 1, "bootdelay=1\n", "## Error: \"nothing\" not defined\n"},
        {{"fw_setenv", "sip_port", "5070"}, 0, "", ""},
        {{"fw_printenv", "sip_port"}, 0, "sip_port=5070\n", ""},
        {{"fw_setenv", "sip_port", "a b", "c"}, 0, "", ""},
        {{"fw_printenv", "sip_port"}, 0, "sip_port=a b c\n", ""},
        {{"fw_setenv", "log_level_orvenna"}, 0, "", ""},
        {{"fw_printenv", "log_level_orvenna"}, 1, "", "## Error: \"log_level_orvenna\" not defined\n"},
        {{"fw_printenv"}, 0, "bootdelay=1\nsip_port=a b c\n", ""},
    };
    for (const auto &c : cases) {
        // The cases name the tools briefly; the full path is put in front here so that the lookup
        // does not depend on PATH.
        std::vector<std::string> argv{"/usr/sbin/" + c.argv[0]};
        argv.insert(argv.end(), c.argv.begin() + 1, c.argv.end());
        ExecResult r = sb.Exec(argv);
        EXPECT_EQ(r.status, c.status) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "");
        EXPECT_EQ(r.out, c.out) << argv[0];
        EXPECT_EQ(r.err, c.err) << argv[0];
    }
    // The writable file lives in the state directory.
    EXPECT_EQ(ReadFile(sb.StateDir() + "/fwenv"), "bootdelay=1\nsip_port=a b c\n");
}

TEST(Sandbox, IrcutRecordsItsCalls)
{
    Sandbox sb;
    // The three calls cover a plain call, one with its output thrown away and one from a nested
    // shell. The record must hold all of them in order, whatever happens to the tool's standard
    // output.
    ASSERT_TRUE(sb.Start({"bash", "-c", "/etc/ircut 1; /etc/ircut 0 >/dev/null; sh -c '/etc/ircut 1'; exit 0"}));
    EXPECT_EQ(sb.Wait(20s), 0);
    EXPECT_EQ(ReadFile(sb.StateDir() + "/ircut.log"), "1\n0\n1\n");
}

TEST(Sandbox, SyslogLinesReachTheTest)
{
    Sandbox sb;
    // The closing sleep keeps the command running, so the messages are read from a live sandbox
    // and not after its end.
    ASSERT_TRUE(sb.Start({"bash", "-c", "logger -t X hello; logger -p local0.err -t ORVENNA 'two words'; sleep 600"}));
    // The second logger starts only after the first has ended, so waiting for the later message is
    // enough before counting both lines.
    ASSERT_TRUE(sb.WaitSyslog("ORVENNA", 10s)) << sb.Syslog();
    auto lines = Lines(sb.Syslog());
    ASSERT_EQ(lines.size(), 2u) << sb.Syslog();
    // The number in angle brackets is the facility times 8 plus the severity. logger's default
    // user.notice gives 1*8+5 = 13, and local0.err below gives 16*8+3 = 131.
    EXPECT_EQ(lines[0].rfind("<13>", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("X: hello"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("<131>", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("ORVENNA: two words"), std::string::npos) << lines[1];
}

TEST(Sandbox, PrivateBusWithBothStandIns)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    for (const char *name : {"qe.tarvix.store", "qe.tarvix.uart"}) {
        ExecResult r = sb.Exec({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", std::string("string:") + name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("boolean true"), std::string::npos) << name << "\n" << r.out;
    }
    // The same socket under both of its names.
    EXPECT_EQ(sb.Exec({"test", "-S", "/run/dbus/system_bus_socket"}).status, 0);
    EXPECT_EQ(sb.Exec({"test", "-S", "/var/run/dbus/system_bus_socket"}).status, 0);
    // Only the sandbox's own processes are visible.
    ExecResult ps = sb.Exec({"bash", "-c", "ls -d /proc/[0-9]* | wc -l"});
    // The glob gives one entry for each visible process, and the probe's own processes may be
    // among them. The limit leaves room for those, while a view of the host's processes would
    // normally go well over it.
    EXPECT_LT(std::stoi(ps.out), 12) << ps.out;
}

TEST(Sandbox, OptionalStandInsStayOff)
{
    SandboxOptions o;
    o.store = false;
    o.uart = false;
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    for (const char *name : {"qe.tarvix.store", "qe.tarvix.uart"}) {
        ExecResult r = sb.Exec({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", std::string("string:") + name});
        EXPECT_NE(r.out.find("boolean false"), std::string::npos) << name << "\n" << r.out;
    }
}

TEST(Sandbox, StoreProtocol)
{
    SandboxOptions o;
    o.storeValues = {{"NightMode", "1"}, {"exposureLight", "22000"}};
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    // The cases share one store and build on each other. A request is a first line, a key and, for
    // SetVar, a value, each ended by a newline. SetVar without a value line removes the key, while
    // an empty value line stores an empty string. GetVar tells these apart: an empty array for a
    // key that is not there, a lone NUL for an empty value. An empty reply field matches any
    // output.
    struct Case {
        std::string member, text;
        bool ok;
        std::string reply;  // dbus-send's rendering of the returned array
    } cases[] = {
        {"GetVar", "(null)\nNightMode\n", true, "array of bytes \"1\" + \\0"},
        {"GetVar", "(null)\nunknownKey\n", true, "array [\n   ]"},
        {"SetVar", "(null)\nFlipImage\n1\n", true, ""},
        {"GetVar", "(null)\nFlipImage\n", true, "array of bytes \"1\" + \\0"},
        {"SetVar", "(null)\nFlipImage\n", true, ""},
        {"GetVar", "(null)\nFlipImage\n", true, "array [\n   ]"},
        {"SetVar", "(null)\nEmpty\n\n", true, ""},
        {"GetVar", "(null)\nEmpty\n", true, "array of bytes \"\" + \\0"},
        {"GetVar", "(null)\n", false, "InvalidArgs"},
        {"GetVar", "(null)\nNightMode\n1\n", false, "InvalidArgs"},
    };
    std::vector<std::string> expected;
    for (const auto &c : cases) {
        ExecResult r = StoreCall(sb, c.member, c.text);
        EXPECT_EQ(r.status == 0, c.ok) << c.text << "\n" << r.out << r.err;
        // Both streams are searched because dbus-send prints replies to standard output and errors
        // to standard error.
        EXPECT_NE((r.out + r.err).find(c.reply), std::string::npos) << c.text << "\n" << r.out << r.err;
        // This is added for refused requests as well as answered ones, since the store is expected
        // to record what it received and not only what it accepted.
        expected.push_back(c.member + " " + ToHex(c.text + std::string(1, '\0')));
    }
    // Without the NUL the request is refused, and still recorded.
    ExecResult noNul = sb.Exec({"dbus-send", "--system", "--print-reply", "--dest=qe.tarvix.store", "/qe/tarvix/Method",
                                "qe.tarvix.Method.GetVar", ByteArg("(null)\nNightMode\n", false)});
    EXPECT_NE(noNul.status, 0);
    expected.push_back("GetVar " + ToHex("(null)\nNightMode\n"));
    // Comparing the whole list also checks the order and that nothing extra was recorded. It has
    // to stay ahead of the StoreCall further down, which would add a record of its own.
    EXPECT_EQ(StandinRecords(sb, "store"), expected);

    // The control tool prints the value and a newline, so a stored empty string shows as a bare
    // newline with the key present. The removed FlipImage gives status 1 instead.
    EXPECT_EQ(sb.StandinCtl({"store", "get", "Empty"}).out, "\n");
    EXPECT_EQ(sb.StandinCtl({"store", "get", "FlipImage"}).status, 1);
    EXPECT_EQ(sb.StandinCtl({"store", "set", "osd_text", "Door 1"}).status, 0);
    EXPECT_NE(StoreCall(sb, "GetVar", "(null)\nosd_text\n").out.find("\"Door 1\" + \\0"), std::string::npos);
    auto sender = sb.StandinCtl({"store", "records", "--sender"}).out;
    // ":1." begins the unique names that the bus daemon gives to connections, so with this option
    // a record also carries its caller.
    EXPECT_NE(sender.find(" :1."), std::string::npos) << sender;
}

TEST(Sandbox, StoreFaults)
{
    SandboxOptions o;
    o.storeValues = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    ASSERT_EQ(sb.StandinCtl({"store", "fault", "a", "error"}).status, 0);
    // A call on this key ends only when StoreCall's 2000 ms reply limit runs out. The 300 ms delay
    // on the next key stays well below that limit, so its call must still succeed.
    ASSERT_EQ(sb.StandinCtl({"store", "fault", "b", "noreply"}).status, 0);
    ASSERT_EQ(sb.StandinCtl({"store", "fault", "c", "delay:300"}).status, 0);
    ExecResult a = StoreCall(sb, "GetVar", "(null)\na\n");
    EXPECT_NE(a.status, 0);
    EXPECT_NE(a.err.find("org.freedesktop.DBus.Error.Failed"), std::string::npos) << a.err;
    ExecResult b = StoreCall(sb, "GetVar", "(null)\nb\n");
    EXPECT_NE(b.status, 0);
    EXPECT_NE(b.err.find("NoReply"), std::string::npos) << b.err;
    ExecResult c = StoreCall(sb, "GetVar", "(null)\nc\n");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("\"3\" + \\0"), std::string::npos);
    // A failed write changes nothing; clearing the fault restores the key.
    EXPECT_NE(StoreCall(sb, "SetVar", "(null)\na\n9\n").status, 0);
    ASSERT_EQ(sb.StandinCtl({"store", "fault", "a", "none"}).status, 0);
    EXPECT_NE(StoreCall(sb, "GetVar", "(null)\na\n").out.find("\"1\" + \\0"), std::string::npos);
    // The five are the three reads, the failed write and the read after clearing. Calls that met a
    // fault are recorded like any others.
    EXPECT_EQ(StandinRecords(sb, "store").size(), 5u);
    // A fault on one method only.
    ASSERT_EQ(sb.StandinCtl({"store", "fault", "SetVar:b", "error"}).status, 0);
    // Clearing the fault on "b" must leave the one on "SetVar:b" in place: the write that follows
    // still fails, while the read after it works and finds the old value 2 and not 7.
    ASSERT_EQ(sb.StandinCtl({"store", "fault", "b", "none"}).status, 0);
    EXPECT_NE(StoreCall(sb, "SetVar", "(null)\nb\n7\n").status, 0);
    EXPECT_NE(StoreCall(sb, "GetVar", "(null)\nb\n").out.find("\"2\" + \\0"), std::string::npos);
    // An unknown kind of fault is refused with a failing status, so a misspelt order in a test
    // does not pass unnoticed.
    EXPECT_NE(sb.StandinCtl({"store", "fault", "a", "sometimes"}).status, 0);
}

TEST(Sandbox, StoreSurvivesRestarts)
{
    {
        Sandbox sb;
        ASSERT_TRUE(sb.Start({"bash", "-c", "echo first >&2; dbus-send --system --print-reply --dest=qe.tarvix.store "
                                            "/qe/tarvix/Method qe.tarvix.Method.SetVar " +
                                                ByteArg("(null)\nNightMode\n1\n")}));
        // The first run must be over before the same object is started again, because Start
        // returns false while a command is running, as the last check of this block shows.
        EXPECT_EQ(sb.Wait(20s), 0);
        ASSERT_TRUE(sb.Start({"bash", "-c", "echo second >&2; exec sleep 600"}));
        EXPECT_TRUE(sb.WaitStderr("second"));
        // Standard error begins anew with each start, so the text of the first run is no longer
        // counted. The store's values, by contrast, carry over.
        EXPECT_EQ(sb.CountStderr("first"), 0);
        EXPECT_NE(StoreCall(sb, "GetVar", "(null)\nNightMode\n").out.find("\"1\" + \\0"), std::string::npos);
        EXPECT_FALSE(sb.Start({"true"}));  // still running
    }
    char tmpl[] = "/tmp/panel-state-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string state = tmpl;
    // Starts the sandbox tool directly, one new process for each call, with the state folder as
    // the only link between calls. Extra options have to come before "--", since what follows it
    // is the command.
    auto run = [&](const std::string &script, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{SandboxTool(), "--state", state};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {"--", "bash", "-c", script});
        return harness::Run(argv, 60s);
    };
    std::string set = "dbus-send --system --print-reply --dest=qe.tarvix.store /qe/tarvix/Method "
                      "qe.tarvix.Method.SetVar " + ByteArg("(null)\nNightMode\n1\n");
    std::string get = "dbus-send --system --print-reply --dest=qe.tarvix.store /qe/tarvix/Method "
                      "qe.tarvix.Method.GetVar " + ByteArg("(null)\nNightMode\n");
    EXPECT_EQ(run(set).status, 0);
    ExecResult second = run(get);
    EXPECT_NE(second.out.find("\"1\" + \\0"), std::string::npos) << second.out << second.err;
    // Values laid at start join what is kept.
    ExecResult third = run(get + " && fw_printenv x", {"--store-value", "other=2", "--fwenv", "x=y"});
    EXPECT_NE(third.out.find("x=y"), std::string::npos) << third.out << third.err;
    // The sandbox has ended by now, so the values are read from the state folder alone. NightMode
    // comes from the first run and "other" from the option given to the third.
    EXPECT_EQ(harness::Run({SourceDir() + "/tools/standin-ctl", state, "store", "values"}).out, "NightMode=1\nother=2\n");
    std::filesystem::remove_all(state);
}

TEST(Sandbox, DoorControllerRepliesAndRecords)
{
    SandboxOptions o;
    // The two entries use different spellings: the command byte with or without 0x, and the reply
    // bytes with or without spaces. The second also holds its reply back for 200 ms.
    o.extraArgs = {"--uart-reply", "0x31=01 02", "--uart-reply", "34=delay:200:0a0b"};
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    ASSERT_EQ(sb.StandinCtl({"uart", "reply", "22", "empty"}).status, 0);
    ASSERT_EQ(sb.StandinCtl({"uart", "reply", "20", "none"}).status, 0);
    ASSERT_EQ(sb.StandinCtl({"uart", "reply", "0x2a", "error"}).status, 0);
    // The third byte of a command frame picks the reply: 0x31 gets the laid 01 02, and 0x36, for
    // which nothing is laid, gets the default 01. The last case also has 0x35 as its third byte
    // but a first byte of 0x01, so it gets the default and not 00 00 00.
    struct Case {
        std::string body;
        std::string method;
        bool answered;
        std::string reply;
    } cases[] = {
        {"0x06,0x00,0x35", "DBusCmdReply", true, "00 00 00"},           // night-mode query: day by default
        {"0x16,0x00,0x31,0x05,0x00", "DBusCmdReply", true, "01 02"},      // laid at start
        {"0x0e,0x00,0x22,0x01", "DBusCmdReply", true, "array [\n   ]"}, // empty
        {"0x06,0x00,0x20", "DBusCmdReply", false, "NoReply"},
        {"0x06,0x00,0x36", "DBusCmdReply", true, "01"},
        {"0x06,0x00,0x34", "DBusCmdReply", true, "0a 0b"},  // delayed
        {"0x06,0x00,0x2a", "DBusCmdReply", false, "org.freedesktop.DBus.Error.Failed"},
        {"0x01,0x00,0x35", "DBusCmdReply", true, "01"},  // not a command frame: the default reply
    };
    std::vector<std::string> expected;
    for (const auto &c : cases) {
        // The 1500 ms limit ends the call that is never answered, and is still far above the 200
        // ms delay.
        ExecResult r = sb.Exec({"dbus-send", "--system", "--print-reply", "--reply-timeout=1500", "--dest=qe.tarvix.uart",
                                "/qe/tarvix/Method", "qe.tarvix.Method." + c.method, "array:byte:" + c.body});
        EXPECT_EQ(r.status == 0, c.answered) << c.body << r.err;
        EXPECT_NE((r.out + r.err).find(c.reply), std::string::npos) << c.body << "\n" << r.out << r.err;
        std::string hex;
        // Each byte takes five characters, "0x06,", of which the two after "0x" are kept:
        // "0x06,0x00,0x35" becomes 060035. This works only while every byte in a case is written
        // with two digits.
        for (size_t i = 0; i < c.body.size(); i += 5) hex += c.body.substr(i + 2, 2);
        expected.push_back(c.method + " " + hex);
    }
    // DBusCmd: delivered, never answered.
    EXPECT_EQ(sb.Exec({"dbus-send", "--system", "--type=method_call", "--dest=qe.tarvix.uart", "/qe/tarvix/Method",
                       "qe.tarvix.Method.DBusCmd",
                       "array:byte:0x06,0x00,0x21"})
                  .status,
              0);
    expected.push_back("DBusCmd 060021");
    EXPECT_TRUE(WaitFor([&] { return StandinRecords(sb, "uart").size() == expected.size(); }, 10s));
    EXPECT_EQ(StandinRecords(sb, "uart"), expected);
    // The 3-byte night answer, set while running.
    ASSERT_EQ(sb.StandinCtl({"uart", "reply", "35", "013412"}).status, 0);
    // The same query as the first case, which got 00 00 00 there. The reply set at run time must
    // have taken its place.
    ExecResult night = sb.Exec({"dbus-send", "--system", "--print-reply", "--dest=qe.tarvix.uart", "/qe/tarvix/Method",
                                "qe.tarvix.Method.DBusCmdReply", "array:byte:0x06,0x00,0x35"});
    EXPECT_NE(night.out.find("01 34 12"), std::string::npos) << night.out;
    // A reply that is not hexadecimal is refused.
    EXPECT_NE(sb.StandinCtl({"uart", "reply", "35", "xyz"}).status, 0);
}

TEST(Sandbox, DoorControllerSignalReachesSubscribers)
{
    Sandbox sb;
    // The monitor is the sandbox's main command, so its output collects in Stdout, apart from the
    // output of the Exec calls below.
    ASSERT_TRUE(sb.Start({"dbus-monitor", "--system", "type='signal',interface='qe.tarvix.Signal'"}));
    // dbus-monitor prints its own NameAcquired first: then it is subscribed.
    ASSERT_TRUE(WaitFor([&] { return sb.Stdout().find("NameAcquired") != std::string::npos; }, 10s)) << sb.Stdout();
    // Signals carry the sender's unique name and not its well-known one, so the unique name has to
    // be asked for before the two can be compared.
    std::string owner = sb.Exec({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", "string:qe.tarvix.uart"})
                            .out;
    size_t q = owner.find("string \"");
    ASSERT_NE(q, std::string::npos) << owner;
    // The offset 8 is the length of the text 'string "'. From 'string ":1.5"' this takes what lies
    // between the quotes, :1.5.
    std::string unique = owner.substr(q + 8, owner.find('"', q + 8) - q - 8);
    ASSERT_EQ(sb.StandinCtl({"uart", "emit", "UART_EVENT_CHANGE_FLAG_NIGHT", "01"}).status, 0);
    ASSERT_EQ(sb.StandinCtl({"uart", "emit", "UART_EVENT_DIAL", "0500"}).status, 0);
    // The bus delivers messages from one sender in order, so once the later signal shows, the
    // earlier one has been printed too.
    ASSERT_TRUE(WaitFor([&] { return sb.Stdout().find("member=UART_EVENT_DIAL") != std::string::npos; }, 10s))
        << sb.Stdout();
    // One copy is taken here, because the positions found below must all refer to the same text
    // while the monitor may still be printing.
    std::string out = sb.Stdout();
    size_t night = out.find("member=UART_EVENT_CHANGE_FLAG_NIGHT");
    ASSERT_NE(night, std::string::npos) << out;
    // From the stand-in's own connection, on the controller's path and interface.
    size_t lineStart = out.rfind('\n', night);
    // Cuts out the header line around the match, from after the newline before it to the newline
    // behind it, so that sender and path are checked on this signal's line and on no other.
    std::string line = out.substr(lineStart + 1, out.find('\n', night) - lineStart - 1);
    EXPECT_NE(line.find("sender=" + unique), std::string::npos) << line;
    EXPECT_NE(line.find("path=/qe/tarvix/Signal; interface=qe.tarvix.Signal"), std::string::npos) << line;
    // The search starts at the night signal, which leaves out whatever the monitor printed before
    // it.
    EXPECT_NE(out.find("array of bytes [\n      01\n   ]", night), std::string::npos) << out;
    EXPECT_NE(out.find("array of bytes [\n      05 00\n   ]", night), std::string::npos) << out;
    // A name with spaces is not a valid D-Bus member name, so the order must fail.
    EXPECT_NE(sb.StandinCtl({"uart", "emit", "not a member", "01"}).status, 0);
}

TEST(Sandbox, RemovedPathsAreAbsentInsideOnly)
{
    SandboxOptions o;
    o.extraArgs = {"--remove", "/etc/shadow", "--remove", "/etc/default"};
    // Each check has its own exit status, so a failure tells which path was wrong: 1 and 2 for a
    // path that is still there, 3 for a tool that went missing along with them.
    Finished f = RunToEnd({"bash", "-c", "test -e /etc/shadow && exit 1; test -e /etc/default && exit 2; "
                                         "test -x /usr/sbin/fw_printenv || exit 3; exit 0"},
                          o);
    EXPECT_EQ(f.status, 0) << f.err;
    // Looks at the host's own file, so the test needs a host that has /etc/shadow.
    EXPECT_TRUE(std::filesystem::exists("/etc/shadow"));
    // The assignment replaces the earlier removals, so only the missing path is asked for.
    o.extraArgs = {"--remove", "/etc/no-such-file"};
    Sandbox bad(o);
    // When the setup fails, Start returns false, yet the status and the error text can still be
    // read. 125 stands for a failure of the sandbox itself, as opposed to one of the command.
    EXPECT_FALSE(bad.Start({"true"}));
    EXPECT_EQ(bad.Wait(20s), 125);
    EXPECT_NE(bad.Stderr().find("/etc/no-such-file"), std::string::npos) << bad.Stderr();
}

TEST(Sandbox, HostIsUntouched)
{
    // The process id in the name keeps test runs side by side from meeting each other's files.
    std::string probe = "panel-sandbox-probe-" + std::to_string(getpid());
    std::vector<std::string> paths = {"/etc/" + probe, "/usr/sbin/" + probe, "/media/" + probe,
                                      "/run/" + probe, "/var/tmp/" + probe, "/root/" + probe};
    std::string script;
    // Each write must succeed inside the sandbox, or the script ends with 9. Without that, the
    // checks on the host would also pass if nothing had been written at all.
    for (const auto &p : paths) script += "echo x > " + p + " || exit 9; ";
    script += "echo x > /tmp/" + probe + "; echo x > /etc/shadow || exit 8; exit 0";
    Finished f = RunToEnd({"bash", "-c", script});
    EXPECT_EQ(f.status, 0) << f.err;
    for (const auto &p : paths) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    EXPECT_FALSE(std::filesystem::exists("/tmp/" + probe));
    // And the sandbox's own /tmp was STATE/tmp, gone with the state.
    EXPECT_NE(ReadFile("/etc/shadow"), "x\n");
}

TEST(Sandbox, SideBySideAndNothingLeftBehind)
{
    // Counts host processes by their first argument, which in /proc ends at the first NUL.
    // Comparing only that part leaves out a shell that merely carries the tag in its script text.
    auto countProcs = [](const std::string &needle) {
        int n = 0;
        for (const auto &e : std::filesystem::directory_iterator("/proc")) {
            std::string cmd = ReadFile(e.path().string() + "/cmdline");
            if (cmd.substr(0, cmd.find('\0')) == needle) n++;
        }
        return n;
    };
    std::string tag = "panel-side-" + std::to_string(getpid());
    std::string initA, initB;
    {
        Sandbox a, b;
        // Both bind port 554 on their own loopback and own /tmp path.
        std::string serve = "exec -a " + tag + " /usr/bin/python3 -c 'import socket,sys,time\n"
                            "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                            "s.bind((\"127.0.0.1\", 554)); s.listen(1); open(\"/tmp/listening\",\"w\").close()\n"
                            "time.sleep(600)'";
        ASSERT_TRUE(a.Start({"bash", "-c", serve}));
        ASSERT_TRUE(b.Start({"bash", "-c", serve}));
        // The script creates this file after bind and listen, so its presence means that the port
        // was taken successfully in that sandbox.
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(a.TmpPath("listening")); }, 10s)) << a.Stderr();
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(b.TmpPath("listening")); }, 10s)) << b.Stderr();
        EXPECT_TRUE(a.Running());
        EXPECT_TRUE(b.Running());
        ASSERT_EQ(a.StandinCtl({"store", "set", "k", "A"}).status, 0);
        // Status 1 means the key is not there: a value set in one sandbox's store does not appear
        // in the other's.
        EXPECT_EQ(b.StandinCtl({"store", "get", "k"}).status, 1);
        // Processes inside a sandbox can be seen from the host, one under this tag for each
        // sandbox. The same count must drop to 0 after the scope.
        EXPECT_EQ(countProcs(tag), 2);
        // Read while both sandboxes are up, into strings declared outside the scope, so that the
        // ids can still be checked after the destructors have run.
        initA = ReadFile(a.StateDir() + "/init.pid");
        initB = ReadFile(b.StateDir() + "/init.pid");
        EXPECT_FALSE(initA.empty());
        EXPECT_NE(initA, initB);
    }
    // The destructors ended both sandboxes with everything inside them.
    EXPECT_EQ(countProcs(tag), 0);
    // atoi stops at the first character that is not a digit, which keeps a trailing newline in the
    // file out of the path.
    for (const auto &pid : {initA, initB})
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/ns"));
}

TEST(Sandbox, EndsWhenItsLifelineCloses)
{
    // What happens when a test process dies: the write end it held closes.
    std::string tag = "panel-orphan-" + std::to_string(getpid());
    char tmpl[] = "/tmp/panel-life-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string state = tmpl;
    // The sandbox gets the number of the read end and this process keeps the write end. Closing
    // the write end is the event under test.
    int life[2];
    ASSERT_EQ(pipe(life), 0);
    std::vector<std::string> argv{SandboxTool(), "--state", state, "--lifeline", std::to_string(life[0]), "--",
                                  "bash", "-c", "exec -a " + tag + " sleep 600"};
    // execv wants an array of writable pointers ended by a null. The pointers lead into argv, so
    // argv must not change once they are taken. All of this is prepared before the fork, which
    // leaves the child little to do.
    std::vector<char *> cargv;
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child has to drop its copy of the write end. If the sandbox held it open, the pipe
        // would never report its end and closing the other copy would have no effect.
        close(life[1]);
        execv(cargv[0], cargv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output that the
        // child inherited from the test process.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(life[0]);
    auto alive = [&] {
        for (const auto &e : std::filesystem::directory_iterator("/proc")) {
            std::string cmd = ReadFile(e.path().string() + "/cmdline");
            if (cmd.substr(0, cmd.find('\0')) == tag) return true;
        }
        return false;
    };
    // The command must be seen running first, or its absence at the end would prove nothing.
    EXPECT_TRUE(WaitFor(alive, 20s));
    close(life[1]);
    int st = 0;
    EXPECT_EQ(waitpid(pid, &st, 0), pid);
    // The sandbox exits by itself with 128+9 = 137, the status of a killed command. It is not
    // killed by a signal itself, hence the check for a normal exit.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 128 + SIGKILL) << st;
    // Checked at once, without polling: by the time the sandbox can be waited for, the command
    // must already be gone.
    EXPECT_FALSE(alive());
    std::filesystem::remove_all(state);
}

TEST(Sandbox, CommandEndKillsEverythingInside)
{
    std::string tag = "panel-left-" + std::to_string(getpid());
    // The shell ends while its background sleep still has ten minutes to go. The result must be
    // the shell's 4 and must not wait for the sleep, which RunToEnd's 30 s limit would catch.
    Finished f = RunToEnd({"bash", "-c", "(exec -a " + tag + " sleep 600) & disown; exit 4"});
    EXPECT_EQ(f.status, 4);
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::string cmd = ReadFile(e.path().string() + "/cmdline");
        EXPECT_NE(cmd.substr(0, cmd.find('\0')), tag) << e.path();
    }
}

TEST(Sandbox, StandInStopsAndStartsAgain)
{
    SandboxOptions o;
    o.storeValues = {{"kept", "yes"}};
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    auto hasOwner = [&](const char *name) {
        return sb.Exec({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", std::string("string:") + name})
                   .out.find("boolean true") != std::string::npos;
    };
    for (const char *who : {"store", "uart"}) {
        std::string name = std::string("qe.tarvix.") + who;
        ASSERT_EQ(sb.StandinCtl({who, "stop"}).status, 0) << who;
        // The name is released before the order returns.
        EXPECT_FALSE(hasOwner(name.c_str())) << who;
        ExecResult gone = StoreCall(sb, "GetVar", "(null)\nkept\n");
        if (std::string(who) == "store") {
            EXPECT_NE(gone.err.find("ServiceUnknown"), std::string::npos) << gone.err;
        }
        ASSERT_EQ(sb.StandinCtl({who, "start"}).status, 0) << who;
        EXPECT_TRUE(hasOwner(name.c_str())) << who;
    }
    EXPECT_NE(StoreCall(sb, "GetVar", "(null)\nkept\n").out.find("\"yes\" + \\0"), std::string::npos);
    EXPECT_EQ(sb.StandinCtl({"uart", "emit", "UART_EVENT_BYE"}).status, 0);
}

TEST(Sandbox, SharedNetworkKeepsTheHostNamespace)
{
    // The link's text names the namespace, so two processes share a network namespace exactly when
    // the texts are equal.
    std::string hostNet = std::filesystem::read_symlink("/proc/self/ns/net").string();
    for (bool share : {false, true}) {
        SandboxOptions o;
        o.shareNet = share;
        Sandbox sb(o);
        ASSERT_TRUE(sb.Start({"sleep", "600"})) << sb.Stderr();
        ExecResult r = sb.Exec({"readlink", "/proc/self/ns/net"});
        // Compares two truth values: the texts must be equal when the network is shared and must
        // differ when it is not.
        EXPECT_EQ(r.out == hostNet + "\n", share) << r.out << r.err;
        // Either way the device's files, bus and stand-ins are there.
        EXPECT_EQ(sb.Exec({"cat", "/etc/shadow"}).out, ReadFile(SourceDir() + "/tools/device/etc/shadow"));
        EXPECT_EQ(sb.StandinCtl({"uart", "emit", "UART_EVENT_BYE"}).status, 0);
        EXPECT_EQ(sb.Exec({"fw_printenv"}).status, 0);
    }
}

TEST(Sandbox, OneSandboxPerState)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    ExecResult second = harness::Run({SandboxTool(), "--state", sb.StateDir(), "--", "true"});
    EXPECT_EQ(second.status, 125);
    EXPECT_NE(second.err.find("already runs"), std::string::npos) << second.err;
    // The refused second start must not have disturbed the first sandbox, which still runs and
    // still takes commands.
    EXPECT_TRUE(sb.Running());
    EXPECT_EQ(sb.Exec({"true"}).status, 0);
}

TEST(Sandbox, DefaultStateIsRemovedAndExecNeedsARunningSandbox)
{
    char tmpl[] = "/tmp/panel-tmpdir-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string tmpdir = tmpl;
    // With no --state given, the tool picks its own folder under the TMPDIR set here. The script
    // writes a file, a log message and a boot variable, so that there is something to clear away
    // when the sandbox ends.
    ExecResult r = harness::Run({"env", "TMPDIR=" + tmpdir, SandboxTool(), "--", "bash", "-c",
                                 "echo x > /tmp/f; logger -t T m; fw_setenv a b; echo \"${TMPDIR:-unset} $PATH\""});
    EXPECT_EQ(r.status, 0) << r.err;
    // The host's TMPDIR and PATH do not reach the command; the state went with the sandbox.
    EXPECT_EQ(r.out, "unset /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n");
    EXPECT_TRUE(std::filesystem::is_empty(tmpdir));
    std::filesystem::remove_all(tmpdir);

    Sandbox sb;
    ASSERT_TRUE(sb.Start({"true"}));
    EXPECT_EQ(sb.Wait(20s), 0);
    // Once the command has ended, Exec gives the sandbox's own failure status 125 and not the 0
    // that "true" would return.
    EXPECT_EQ(sb.Exec({"true"}).status, 125);
}

TEST(Sandbox, BusPolicyLetsRootWorkAndKeepsOthersOut)
{
    // Without a user namespace (shared network) other users exist inside.
    SandboxOptions o;
    o.shareNet = true;
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    // Prints one word for each outcome: ok, taken or the name of the D-Bus error. request_name
    // returns 1 for a new owner, and the flag makes a name in use fail at once where it would
    // otherwise queue. With introspect=False the proxy sends no introspection call before the one
    // being tested.
    const std::string probe =
        "import dbus, sys\n"
        "bus = dbus.SystemBus()\n"
        "op, arg = sys.argv[1], sys.argv[2]\n"
        "try:\n"
        "    if op == 'own':\n"
        "        r = bus.request_name(arg, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)\n"
        "        print('ok' if r == 1 else 'taken')\n"
        "    else:\n"
        "        o = bus.get_object(arg, '/qe/tarvix/Method', introspect=False)\n"
        "        m = 'GetVar' if arg == 'qe.tarvix.store' else 'DBusCmdReply'\n"
        "        o.get_dbus_method(m, 'qe.tarvix.Method')(dbus.ByteArray(b'(null)\\nk\\n\\0'), timeout=5)\n"
        "        print('ok')\n"
        "except dbus.exceptions.DBusException as e:\n"
        "    print(e.get_dbus_name())\n";
    // Each case runs in its own process, and a name is released when its owner disconnects. The
    // later attempts on camera and velmoro are therefore refused by the policy and not because the
    // name is still held.
    struct Case {
        bool root;
        std::string op, arg, result;
    } cases[] = {
        {true, "own", "qe.tarvix.camera", "ok"},
        {true, "own", "qe.tarvix.velmoro", "ok"},
        {true, "own", "qe.tarvix.store", "taken"},
        {true, "own", "qe.tarvix.somebody", "org.freedesktop.DBus.Error.AccessDenied"},
        {true, "call", "qe.tarvix.store", "ok"},
        {true, "call", "qe.tarvix.uart", "ok"},
        {false, "own", "qe.tarvix.camera", "org.freedesktop.DBus.Error.AccessDenied"},
        {false, "own", "qe.tarvix.velmoro", "org.freedesktop.DBus.Error.AccessDenied"},
        {false, "call", "qe.tarvix.store", "org.freedesktop.DBus.Error.AccessDenied"},
        {false, "call", "qe.tarvix.uart", "org.freedesktop.DBus.Error.AccessDenied"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv;
        // setpriv changes user and group, drops the supplementary groups and then runs the rest of
        // the line, so the probe connects with nothing left of root's identity.
        if (!c.root) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(), {"/usr/bin/python3", "-c", probe, c.op, c.arg});
        ExecResult r = sb.Exec(argv);
        EXPECT_EQ(r.out, c.result + "\n") << (c.root ? "root " : "nobody ") << c.op << " " << c.arg << "\n" << r.err;
    }
}

// A checkout under /tmp or /var/tmp (where the sandbox lays its private
// folders) still runs: its tools, bus policy and build stay visible inside.
TEST(Sandbox, RunsFromACheckoutUnderTmpOrVarTmp)
{
    for (const char *base : {"/tmp", "/var/tmp"}) {
        SCOPED_TRACE(base);
        std::string tmpl = std::string(base) + "/panel_clone_XXXXXX";
        // mkdtemp needs a writable text ended by a NUL. The vector is built from the string's
        // characters alone, so the NUL is added by hand.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        std::string clone = buf.data();
        namespace fs = std::filesystem;
        // Symbolic links are copied as links, so the clone keeps the shape of the source tree.
        auto opts = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
        fs::copy(SourceDir() + "/tools", clone + "/tools", opts);
        fs::copy(SourceDir() + "/dbus", clone + "/dbus", opts);
        fs::create_directories(clone + "/build");
        // cat shows that the policy file can be read from inside, and its output is thrown away.
        // The only output left is the number of bus entries naming the store, which must be 1.
        std::ofstream(clone + "/build/check.sh") << "#!/bin/sh\ncat " << clone << "/dbus/sandbox/system.conf >/dev/null"
                                                 << " && busctl --system list --no-pager | grep -c qe.tarvix.store\n";
        // The script is run directly as the command, so it needs its execute bit, which a newly
        // written file does not have.
        fs::permissions(clone + "/build/check.sh", fs::perms::owner_all);
        // Runs the clone's own copy of the tool, so that its paths lead into the folder under test
        // and not back to the source tree.
        ExecResult r = harness::Run({clone + "/tools/sandbox", "--", clone + "/build/check.sh"}, 60s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "1\n") << r.err;
        fs::remove_all(clone);
    }
}

// From inside the sandbox STATE is /run/sandbox, and every order works there.
TEST(Sandbox, StandinCtlWorksFromInside)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({"sleep", "600"}));
    // The source tree is visible inside under the same path as outside, so one path serves Exec
    // and the host alike.
    const std::string ctl = SourceDir() + "/tools/standin-ctl";
    for (const char *who : {"store", "uart"}) {
        SCOPED_TRACE(who);
        ExecResult r = sb.Exec({ctl, "/run/sandbox", who, "stop"});
        EXPECT_EQ(r.status, 0) << r.err;
        r = sb.Exec({ctl, "/run/sandbox", who, "start"});
        EXPECT_EQ(r.status, 0) << r.err;
        r = sb.Exec({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.GetNameOwner", std::string("string:qe.tarvix.") + who});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(sb.Exec({ctl, "/run/sandbox", "store", "set", "k", "v"}).status, 0);
    // Set from inside through /run/sandbox and read from the host through the state folder: both
    // paths must lead to the same store.
    EXPECT_EQ(sb.StandinCtl({"store", "get", "k"}).out, "v\n");
    // Called without arguments, the tool must mention the path to use from inside in its error
    // text.
    EXPECT_NE(harness::Run({ctl}).err.find("/run/sandbox from inside the sandbox"), std::string::npos);
}
