// velmoro against the registrar users actually run: Debian's kamailio as
// registrar and proxy in the device sandbox, digest accounts in its text
// database (tests/integration/kamailio).
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

// The shell command in WithKamailio uses this path inside the sandbox, so the source tree has to
// be visible there under the same name.
const std::string kKamDir = SourceDir() + "/tests/integration/kamailio";
const std::string kSippDir = SourceDir() + "/tests/integration/sipp";

// COMMAND: kamailio in the background (ready once it listens on 5070), then velmoro.
std::vector<std::string> WithKamailio()
{
    // The whole chain up to the "&" runs in the background, copy included, so the loop starts at
    // once and polls the UDP port. Kamailio works on a copy of the account database. The final
    // exec puts velmoro in the shell's place, so that Signal reaches it and Wait returns its exit
    // status.
    std::string sh = "mkdir -p /run/sandbox/kamrun && cp -r " + kKamDir +
                     "/db /run/sandbox/kamdb && "
                     "kamailio -f " + kKamDir +
                     "/kamailio.cfg -DD -E -Y /run/sandbox/kamrun -P /run/sandbox/kamrun/k.pid -m 16 -M 4 "
                     "> /run/sandbox/kam.log 2>&1 & "
                     "until ss -Hlun 'sport = :5070' | grep -q .; do sleep 0.02; done; exec " + Velmoro();
    return {"sh", "-c", sh};
}

// The configuration path names the folder that StackConfig fills from outside the sandbox, so the
// two belong together.
SandboxOptions Account(Sandbox *, const std::string &password)
{
    SandboxOptions o;
    o.storeValues = {{"velmoro_server", "127.0.0.1:5070"},
                     {"velmoro_login", "1001"},
                     {"velmoro_pass", password},
                     {"baresip_conf_path", "/run/sandbox/conf"}};
    return o;
}

// StateDir() is seen as /run/sandbox inside. Call this before Start, so that the file is there
// when velmoro comes up; an empty text still creates the file.
void StackConfig(Sandbox &sb, const std::string &text)
{
    harness::Run({"mkdir", "-p", sb.StateDir() + "/conf"});
    std::ofstream(sb.StateDir() + "/conf/config") << text;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// or the search would not move on.
int Count(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) n++;
    return n;
}

TEST(VelmoroKamailio, RegistersRefreshesTakesProxiedCallsAndUnregisters)
{
    Sandbox sb(Account(nullptr, "s3cret-1001"));
    // A short expiry makes the refresh happen within the test's 30 s wait.
    StackConfig(sb, "sip_reg_expires 4\n");
    ASSERT_TRUE(sb.Start(WithKamailio())) << sb.Stderr();
    ASSERT_TRUE(sb.WaitStderr("Baresip event REGISTER_OK", 30s)) << sb.Stderr() << ReadFile(sb.StateDir() + "/kam.log");
    // Refreshed on its own before the 4 s run out.
    EXPECT_TRUE(WaitFor([&] { return sb.CountStderr("Baresip event REGISTER_OK") >= 2; }, 30s)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("REGISTER_FAIL"), 0) << sb.Stderr();

    // A call through the proxy reaches velmoro (its source is the SIP server) and rings.
    std::ofstream(sb.StateDir() + "/ring.xml") << [] {
        std::string t = ReadFile(kSippDir + "/uac_ringing.xml");
        // The marker is 13 characters long; it is cut out because this call needs no extra action
        // while ringing.
        size_t at = t.find("<!--ACTION-->");
        if (at != std::string::npos) t.replace(at, 13, "");
        return t;
    }();
    // The caller dials port 5070, kamailio, and not velmoro's 5060, so the call arrives only if
    // the registered contact is looked up and used.
    ExecResult r = sb.Exec({"timeout", "60", "sipp", "-sf", "/run/sandbox/ring.xml", "-i", "127.0.0.1", "-p", "5090",
                            "-mp", "7000", "-m", "1", "-s", "1001", "127.0.0.1:5070", "-nostdin"},
                           90s);
    EXPECT_EQ(r.status, 0) << r.out << r.err << ReadFile(sb.StateDir() + "/kam.log");
    EXPECT_NE(sb.Stderr().find("Baresip event CALL_INCOMING"), std::string::npos) << sb.Stderr();
    EXPECT_EQ(sb.Stderr().find("refused: not the SIP server"), std::string::npos) << sb.Stderr();

    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
    // Read after velmoro has exited, because the line with expiry 0, the removal of the
    // registration, is written during the stop.
    std::string kam = ReadFile(sb.StateDir() + "/kam.log");
    EXPECT_NE(kam.find("KAMTEST relay INVITE to sip:1001@127.0.0.1:5060"), std::string::npos) << kam;
    EXPECT_NE(kam.find("KAMTEST saved sip:1001@127.0.0.1:5070 expires [0]"), std::string::npos) << kam;
}

TEST(VelmoroKamailio, WrongPasswordIsAnsweredOnceThenBacksOff)
{
    Sandbox sb(Account(nullptr, "wrong"));
    StackConfig(sb, "");
    ASSERT_TRUE(sb.Start(WithKamailio())) << sb.Stderr();
    // Waiting for this line and then stopping keeps the second attempt, 30 s later, out of the
    // REGISTER count below.
    ASSERT_TRUE(sb.WaitStderr("next attempt in 30 s", 30s)) << sb.Stderr() << ReadFile(sb.StateDir() + "/kam.log");
    EXPECT_NE(sb.Stderr().find("401 Unauthorized after credentials"), std::string::npos) << sb.Stderr();
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
    std::string kam = ReadFile(sb.StateDir() + "/kam.log");
    // The first REGISTER and the one answer to its challenge, no flood.
    EXPECT_EQ(Count(kam, "KAMTEST REGISTER from"), 2) << kam;
    EXPECT_EQ(Count(kam, "KAMTEST saved"), 0) << kam;
}

}  // namespace
