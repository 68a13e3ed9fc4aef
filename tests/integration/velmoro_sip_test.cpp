// velmoro's SIP user agent against sipp (registrar, called and calling peer)
// in the device sandbox.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

const std::string kSippDir = SourceDir() + "/tests/integration/sipp";
// Contains characters that have a meaning in SIP addresses, so a password put into an address
// without escaping would be cut or changed and the digest would not match.
constexpr const char kPassword[] = "p@ss;w%rd";  // what the registrar scenario checks

// COMMAND that starts sipp on `port` first and then `cmd` (tests/integration/sipp/with_sipp.sh).
std::vector<std::string> WithSipp(const std::string &port, const std::vector<std::string> &sippArgs,
                                  const std::vector<std::string> &cmd)
{
    // The script's argument order: port, output file, sipp's arguments, "--", then the command.
    // The "--" is what separates the two lists, so it must stay between them.
    std::vector<std::string> v{kSippDir + "/with_sipp.sh", port, "/run/sandbox/sipp.out"};
    v.insert(v.end(), sippArgs.begin(), sippArgs.end());
    v.push_back("--");
    v.insert(v.end(), cmd.begin(), cmd.end());
    return v;
}

// Has content only if sipp was started with -trace_msg and a -message_file of
// /run/sandbox/sipp.log, the same file seen from inside.
std::string SippLog(Sandbox &sb) { return ReadFile(sb.StateDir() + "/sipp.log"); }

// The first message of the log that starts with `start`, up to sipp's separator line.
std::string Message(const std::string &log, const std::string &start)
{
    // The text may match anywhere in the log, so pass the beginning of a start line. The result
    // ends at the next five dashes, or at the end of the log if there are none.
    size_t a = log.find(start);
    if (a == std::string::npos) return "";
    size_t e = log.find("-----", a);
    return log.substr(a, e == std::string::npos ? std::string::npos : e - a);
}

// Asks velmoro over the system bus and waits at most 5 s. The exit status tells whether a reply
// came, the printed reply holds the value, so callers check the status first and then decode the
// output with RegisterStatusByte.
ExecResult RegisterStatus(Sandbox &sb)
{
    return sb.Exec({"dbus-send", "--system", "--print-reply", "--reply-timeout=5000", "--dest=qe.tarvix.velmoro",
                    "/qe/tarvix/Method", "qe.tarvix.Method.GetSipRegisterStatus"});
}

// The lines of sipp's message log that start each SIP message.
std::vector<std::string> StartLines(const std::string &log)
{
    std::vector<std::string> v;
    // With multiline, ^ matches after each line break. The status branch stops before the carriage
    // return, so a reply is stored as "SIP/2.0 200 OK" and compares equal to a plain string. ACK
    // and INFO are not in the pattern and do not show up in the list.
    std::regex re("^(REGISTER sip:\\S+ SIP/2\\.0|SIP/2\\.0 [0-9]{3}[^\\r]*|INVITE \\S+ SIP/2\\.0|BYE \\S+ SIP/2\\.0)",
                  std::regex::multiline);
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        v.push_back((*it)[1]);
    return v;
}

// The server is port 5070, so a test that uses this account has to start its registrar scenario on
// that port.
SandboxOptions Account(const std::string &password)
{
    SandboxOptions o;
    o.storeValues = {{"velmoro_server", "127.0.0.1:5070"}, {"velmoro_login", "1001"}, {"velmoro_pass", password}};
    return o;
}

// Runs the full cycle once for each signal in a fresh sandbox: challenge, digest answer, status
// over D-Bus, stop, unregister. The message log is compared after the exit, when the last exchange
// is in it.
TEST(VelmoroSip, RegistersWithDigestAndUnregistersOnStopSignals)
{
    // The service manager stops with SIGTERM, a lost terminal sends SIGHUP: all stop like SIGINT.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Sandbox sb(Account(kPassword));
        ASSERT_TRUE(sb.Start(WithSipp("5070",
                                      {"-sf", kSippDir + "/registrar_digest.xml", "-i", "127.0.0.1", "-p", "5070",
                                       "-set", "exp", "3600", "-m", "1", "-trace_msg", "-message_file",
                                       "/run/sandbox/sipp.log"},
                                      {Velmoro()})))
            << sb.Stderr();
        ASSERT_TRUE(sb.WaitStderr("Baresip event REGISTER_OK", 30s)) << sb.Stderr();
        ExecResult r = RegisterStatus(sb);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(RegisterStatusByte(r.out), 1) << r.out;

        sb.Signal(sig);
        EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
        EXPECT_NE(sb.Stderr().find("Stop velmoro service: " + std::to_string(sig)), std::string::npos);
        // The scenario has to reach its end, including the REGISTER sent on the stop, for sipp to
        // report status 0.
        EXPECT_NE(ReadFile(sb.StateDir() + "/sipp.out").find("sipp status 0"), std::string::npos)
            << ReadFile(sb.StateDir() + "/sipp.out");

        std::string log = SippLog(sb);
        std::vector<std::string> lines = StartLines(log);
        // Three exchanges: the challenged REGISTER, the one with credentials, and the one that
        // unregisters. The last gets its 200 with no new 401 between, so it has to carry
        // credentials from the start.
        std::vector<std::string> expect = {"REGISTER sip:127.0.0.1:5070 SIP/2.0", "SIP/2.0 401 Unauthorized",
                                           "REGISTER sip:127.0.0.1:5070 SIP/2.0", "SIP/2.0 200 OK",
                                           "REGISTER sip:127.0.0.1:5070 SIP/2.0", "SIP/2.0 200 OK"};
        EXPECT_EQ(lines, expect) << log;
        EXPECT_NE(log.find("Authorization: Digest username=\"1001\", realm=\"panel.test\""), std::string::npos);
        // An expiry of 0 on the contact is how SIP removes a registration.
        EXPECT_TRUE(std::regex_search(log, std::regex("Contact: <sip:1001@127\\.0\\.0\\.1:5060>;expires=0")));
        // The header must not appear on two lines in a row; the next check makes sure it is there
        // at all.
        EXPECT_EQ(std::regex_search(log, std::regex("User-Agent: baresip v0\\.6\\.2 \\(\\?/\\?\\)\\r?\\nUser-Agent")),
                  false);
        EXPECT_NE(log.find("User-Agent: baresip v0.6.2 (?/?)"), std::string::npos);
        EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password went over the wire";
    }
}

// This registrar answers the credentials with another 401 instead of a 403. Answering each new
// challenge would loop without end, so velmoro has to treat the second one as a failure and wait.
TEST(VelmoroSip, NewChallengeToTheSameCredentialsIsAFailureThenBacksOff)
{
    Sandbox sb(Account("wrong"));
    ASSERT_TRUE(sb.Start(WithSipp("5070",
                                  {"-sf", kSippDir + "/registrar_rechallenge.xml", "-i", "127.0.0.1", "-p", "5070",
                                   "-m", "1", "-trace_msg", "-message_file", "/run/sandbox/sipp.log"},
                                  {Velmoro()})))
        << sb.Stderr();
    ASSERT_TRUE(sb.WaitStderr("next attempt in 30 s", 30s)) << sb.Stderr();
    EXPECT_NE(sb.Stderr().find("401 Unauthorized after credentials"), std::string::npos) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("REGISTER_OK"), 0);
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0);
    // sipp has finished its scenario (it waits for a third REGISTER a moment): the challenge was answered once.
    std::vector<std::string> lines = StartLines(SippLog(sb));
    // Two REGISTERs: the first one and the answer to the first challenge. A third would mean that
    // the second challenge was answered too.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "REGISTER sip:127.0.0.1:5070 SIP/2.0"), 2) << SippLog(sb);
}

TEST(VelmoroSip, RefreshesBeforeTheExpiryGrantedOnARewrittenContact)
{
    Sandbox sb(Account(kPassword));
    ASSERT_TRUE(sb.Start(WithSipp("5070",
                                  {"-sf", kSippDir + "/registrar_rewrite.xml", "-i", "127.0.0.1", "-p", "5070", "-set",
                                   "exp", "3", "-m", "1", "-trace_msg", "-message_file", "/run/sandbox/sipp.log"},
                                  {Velmoro()})))
        << sb.Stderr();
    // The number in this line is what the registrar granted, taken from a contact that differs
    // from the one velmoro sent.
    ASSERT_TRUE(sb.WaitStderr("registered for 3 s", 30s)) << sb.Stderr();
    // We asked for 3600 s; the registrar's 3 s must drive the refresh.
    EXPECT_TRUE(WaitFor([&] { return sb.CountStderr("Baresip event REGISTER_OK") >= 3; }, 60s)) << sb.Stderr();
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0);
    EXPECT_TRUE(std::regex_search(SippLog(sb), std::regex("Contact: <sip:1001@127\\.0\\.0\\.1:5060>;expires=0")));
}

// Names under .invalid are reserved and do not resolve, so each attempt fails before a REGISTER
// can be answered. What is tested is that the user agent keeps running and retries by itself.
TEST(VelmoroSip, UnreachableRegistrarAtStartIsRetriedAndTheStackStays)
{
    SandboxOptions o;
    o.storeValues = {{"velmoro_server", "registrar.invalid"}, {"velmoro_login", "1001"}, {"velmoro_pass", "x"}};
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({Velmoro()})) << sb.Stderr();
    ASSERT_TRUE(sb.WaitStderr("next attempt in 30 s", 60s)) << sb.Stderr();
    // Still listening: a PBX's keep-alive is answered, with Allow and Supported.
    ExecResult r = sb.Exec({"timeout", "60", "sipp", "-sf", kSippDir + "/uac_options.xml", "-i", "127.0.0.1", "-p",
                            "5090", "-m", "1", "-s", "0042", "127.0.0.1:5060", "-nostdin"},
                           90s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The second attempt comes on its own, with a longer wait after it.
    EXPECT_TRUE(sb.WaitStderr("next attempt in 60 s", 120s)) << sb.Stderr();
    EXPECT_EQ(sb.Stderr().find("baresip: set_credentials failed"), std::string::npos);
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
}

// Here the digest registrar grants the 4 s, while the test above uses one that rewrites the
// contact; the second REGISTER_OK can only come from a refresh.
TEST(VelmoroSip, ReRegistersBeforeExpiry)
{
    Sandbox sb(Account(kPassword));
    // The registrar grants 4 s: the account must refresh on its own.
    ASSERT_TRUE(sb.Start(WithSipp("5070",
                                  {"-sf", kSippDir + "/registrar_digest.xml", "-i", "127.0.0.1", "-p", "5070", "-set",
                                   "exp", "4", "-m", "1", "-trace_msg", "-message_file", "/run/sandbox/sipp.log"},
                                  {Velmoro()})))
        << sb.Stderr();
    ASSERT_TRUE(sb.WaitStderr("Baresip event REGISTER_OK", 30s)) << sb.Stderr();
    EXPECT_TRUE(WaitFor([&] { return sb.CountStderr("Baresip event REGISTER_OK") >= 2; }, 30s)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("Baresip event REGISTER_FAIL"), 0);
    sb.Signal(SIGINT);
    EXPECT_EQ(sb.Wait(30s), 0);
}

// A refusal after the digest answer must show in both places: as the REGISTER_FAIL event and as
// status 0 over D-Bus.
TEST(VelmoroSip, WrongPasswordIsForbidden)
{
    Sandbox sb(Account("wrong"));
    ASSERT_TRUE(sb.Start(WithSipp("5070",
                                  {"-sf", kSippDir + "/registrar_digest.xml", "-i", "127.0.0.1", "-p", "5070", "-set",
                                   "exp", "3600", "-m", "1", "-trace_msg", "-message_file", "/run/sandbox/sipp.log"},
                                  {Velmoro()})))
        << sb.Stderr();
    ASSERT_TRUE(sb.WaitStderr("Baresip event REGISTER_FAIL", 30s)) << sb.Stderr();
    ExecResult r = RegisterStatus(sb);
    // The D-Bus call itself succeeds; it is the byte in the reply that says "not registered".
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RegisterStatusByte(r.out), 0) << r.out;
    EXPECT_EQ(sb.Stderr().find("REGISTER_OK"), std::string::npos);
    sb.Signal(SIGINT);
    EXPECT_EQ(sb.Wait(30s), 0);
}

// The driver fixture dials, answers and hangs up from a second thread.
std::vector<std::string> Driver(std::vector<std::string> extra)
{
    // No registrar runs on port 9, so the account stays unregistered; the call tests dial or are
    // dialled directly and do not need it.
    std::vector<std::string> v{Fixture("velmoro_sip_driver"), "-conf", "/etc/baresip", "-server", "127.0.0.1:9",
                               "-login", "1001", "-pass", "x"};
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

// Writes the scenario template with its ACTION filled into the state directory; returns its path inside.
std::string Scenario(Sandbox &sb, const std::string &tmpl, const std::string &action)
{
    // Only the first marker is replaced, and an empty action just removes it. A template without
    // the marker fails the test but is still written unchanged. The file name is fixed, so a
    // second call in the same sandbox replaces the first scenario.
    std::string text = ReadFile(kSippDir + "/" + tmpl);
    size_t at = text.find("<!--ACTION-->");
    EXPECT_NE(at, std::string::npos) << tmpl;
    if (at != std::string::npos) text.replace(at, strlen("<!--ACTION-->"), action);
    std::ofstream(sb.StateDir() + "/scenario.xml") << text;
    return "/run/sandbox/scenario.xml";
}

// Both cases make the same call and differ in who sends the BYE. The events must be the same
// either way: one CALL_ESTABLISHED, then one CALL_CLOSED with code 200.
TEST(VelmoroSip, OutgoingCallEndedByEitherSide)
{
    struct Case {
        const char *name;
        const char *scenario;
        bool localHangup;
    } cases[] = {
        {"panel hangs up", "uas_answer.xml", true},
        {"peer hangs up", "uas_answer_bye.xml", false},
    };
    for (const auto &c : cases) {
        Sandbox sb;
        // The template in which the peer hangs up has an action marker to clear; the other
        // scenario is used straight from the source tree.
        std::string sc = c.localHangup ? kSippDir + "/" + c.scenario : Scenario(sb, c.scenario, "");
        // The SSRC is above 2147483647, so it would come out negative in the offer if it passed
        // through a signed 32-bit integer on the way.
        std::vector<std::string> drv = {"-dial", "0042@127.0.0.1:5080", "-ssrc", "3735928559"};
        if (c.localHangup) drv.insert(drv.end(), {"-hangup", "1"});
        ASSERT_TRUE(sb.Start(WithSipp("5080",
                                      {"-sf", sc, "-i", "127.0.0.1", "-p", "5080", "-mp", "6000", "-m", "1",
                                       "-trace_msg", "-message_file", "/run/sandbox/sipp.log"},
                                      Driver(drv))))
            << c.name;
        ASSERT_TRUE(sb.WaitStderr("DRIVER closed code 200", 30s)) << c.name << "\n" << sb.Stderr();
        std::string err = sb.Stderr();
        // The endpoint is the peer's video port: sipp's media port 6000 carries audio, and video
        // is two above it, at 6002.
        EXPECT_NE(err.find("DRIVER endpoint 127.0.0.1:6002"), std::string::npos) << c.name << err;
        EXPECT_EQ(sb.CountStderr("EVENT CALL_ESTABLISHED"), 1) << c.name;
        EXPECT_EQ(sb.CountStderr("EVENT CALL_CLOSED"), 1) << c.name;
        // Compares positions in the log; the counts above already ensure that both texts are
        // there.
        EXPECT_LT(err.find("EVENT CALL_ESTABLISHED"), err.find("EVENT CALL_CLOSED")) << c.name;
        sb.Signal(SIGINT);
        EXPECT_EQ(sb.Wait(30s), 0) << c.name;
        // sipp's checks of the offer (video line, H.264 96, sendonly, telephone-event) passed.
        EXPECT_NE(ReadFile(sb.StateDir() + "/sipp.out").find("sipp status 0"), std::string::npos)
            << c.name << ReadFile(sb.StateDir() + "/sipp.out");
        std::string log = SippLog(sb);
        std::string invite = Message(log, "INVITE sip:0042");
        EXPECT_NE(invite.find("a=ssrc:3735928559 cname:"), std::string::npos) << invite;
        // Receivers take Baseline 1.0 without it; orvenna sends Main.
        EXPECT_NE(invite.find("a=fmtp:96 packetization-mode=1;profile-level-id=4d0028"), std::string::npos) << invite;
        // The order is the order of preference: 8 is PCMA, 0 is PCMU, and 101 carries the key
        // presses.
        EXPECT_TRUE(std::regex_search(invite, std::regex("m=audio [0-9]+ RTP/AVP 8 0 101")));
        EXPECT_NE(invite.find("User-Agent: baresip v0.6.2 (?/?)"), std::string::npos) << invite;
        std::vector<std::string> lines = StartLines(log);
        ASSERT_GE(lines.size(), 4u) << log;
        EXPECT_EQ(lines[0], "INVITE sip:0042@127.0.0.1:5080 SIP/2.0");
        // The target of the BYE shows who sent it: the panel's goes to the peer's contact on 5080,
        // the peer's goes to the panel's contact on 5060.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            c.localHangup ? std::string("BYE sip:127.0.0.1:5080;transport=UDP SIP/2.0")
                                          : std::string("BYE sip:1001@127.0.0.1:5060 SIP/2.0")),
                  lines.end())
            << c.name << log;
    }
}

// Tests both directions in one call: the key leaves as an RTP event, sipp echoes it, and the
// returning packets must be read as a single key press, which then triggers the hang-up.
TEST(VelmoroSip, DigitGoesOutAsTelephoneEvent)
{
    Sandbox sb;
    // sipp echoes our RTP; the echoed telephone-event comes back as one key, then the panel hangs up.
    ASSERT_TRUE(sb.Start(WithSipp("5080",
                                  {"-sf", kSippDir + "/uas_answer.xml", "-i", "127.0.0.1", "-p", "5080", "-mp", "6000",
                                   "-rtp_echo", "-m", "1"},
                                  Driver({"-dial", "0042@127.0.0.1:5080", "-digit", "5", "-hangup_on_dtmf", "1"}))));
    ASSERT_TRUE(sb.WaitStderr("DRIVER closed code 200", 30s)) << sb.Stderr();
    std::string err = sb.Stderr();
    // If the event were absent, find would give npos and this comparison would still hold; the
    // count of 1 below covers that.
    EXPECT_LT(err.find("DRIVER sent digit 5"), err.find("EVENT CALL_DTMF_START [5]")) << err;
    EXPECT_EQ(sb.CountStderr("EVENT CALL_DTMF_START"), 1) << err;
    EXPECT_EQ(sb.CountStderr("EVENT CALL_CLOSED"), 1) << err;
    sb.Signal(SIGINT);
    EXPECT_EQ(sb.Wait(30s), 0);
}

// A call that is refused still has to end in one CALL_CLOSED, carrying the peer's 486, without a
// CALL_ESTABLISHED before it.
TEST(VelmoroSip, BusyPeerClosesWithItsCode)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start(WithSipp("5080",
                                  {"-sf", kSippDir + "/uas_busy.xml", "-i", "127.0.0.1", "-p", "5080", "-m", "1"},
                                  Driver({"-dial", "0042@127.0.0.1:5080"}))));
    ASSERT_TRUE(sb.WaitStderr("DRIVER closed code 486", 30s)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("EVENT CALL_CLOSED"), 1);
    EXPECT_EQ(sb.CountStderr("EVENT CALL_ESTABLISHED"), 0);
    EXPECT_NE(sb.Stderr().find("EVENT CALL_RINGING"), std::string::npos);
    sb.Signal(SIGINT);
    EXPECT_EQ(sb.Wait(30s), 0);
}

TEST(VelmoroSip, OutgoingCallWithoutVideo)
{
    Sandbox sb;
    std::string sc = Scenario(sb, "uas_answer_bye.xml", "");
    // Without video the offer has no video line: sipp's check of it must fail the call.
    ASSERT_TRUE(sb.Start(WithSipp("5080",
                                  {"-sf", sc, "-i", "127.0.0.1", "-p", "5080", "-mp", "6000", "-m", "1", "-trace_msg",
                                   "-message_file", "/run/sandbox/sipp.log"},
                                  Driver({"-dial", "0042@127.0.0.1:5080", "-video", "0", "-hangup", "1"}))));
    ASSERT_TRUE(sb.WaitStderr("DRIVER dial result 0", 30s)) << sb.Stderr();
    // sipp writes its log while the test runs, so the INVITE is waited for and not read straight
    // after the dial result.
    ASSERT_TRUE(WaitFor([&] { return SippLog(sb).find("INVITE sip:0042") != std::string::npos; }, 30s));
    sb.Signal(SIGINT);
    // The exit status is left unchecked: the call is meant to fail on sipp's side, and the test is
    // about the offer only.
    sb.Wait(30s);
    std::string invite = Message(SippLog(sb), "INVITE sip:0042");
    // Makes sure that an INVITE with a body was found; on an empty string the two "not there"
    // checks below would pass without proving anything.
    ASSERT_NE(invite.find("m=audio"), std::string::npos) << invite;
    EXPECT_EQ(invite.find("m=video"), std::string::npos) << invite;
    EXPECT_EQ(invite.find("a=ssrc"), std::string::npos) << invite;
}

// The same key press can arrive as RTP events or as a SIP INFO body, and each way has to give one
// CALL_DTMF_START with the right character. The driver is started first, because here it is the
// side being called.
TEST(VelmoroSip, IncomingCallAnsweredWithDtmf)
{
    struct Case {
        const char *name;
        std::string action;
        // The character expected between the brackets of the event.
        std::string key;
    } cases[] = {
        {"RFC 4733 key 1", "<nop><action><exec play_pcap_audio=\"/usr/share/sip-tester/dtmf_2833_1.pcap\" /></action></nop>"
                           "<pause milliseconds=\"1500\" />", "1"},
        {"RFC 4733 key #", "<nop><action><exec play_pcap_audio=\"/usr/share/sip-tester/dtmf_2833_pound.pcap\" /></action></nop>"
                           "<pause milliseconds=\"1500\" />", "#"},
        {"SIP INFO key 7", R"(<send retrans="500"><![CDATA[
INFO [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:caller@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
To: <sip:[service]@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 5 INFO
Max-Forwards: 70
Content-Type: application/dtmf-relay
Content-Length: [len]

Signal=7
Duration=160
]]></send><recv response="200" />)", "7"},
    };
    for (const auto &c : cases) {
        Sandbox sb;
        std::string sc = Scenario(sb, "uac_invite.xml", c.action);
        ASSERT_TRUE(sb.Start(Driver({"-answer", "1"}))) << c.name;
        ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << c.name << sb.Stderr();
        // The dialled user 0042 is not the login 1001, so the checks below show that the request's
        // own address is reported to the driver.
        ExecResult r = sb.Exec({"timeout", "60", "sipp", "-sf", sc, "-i", "127.0.0.1", "-p", "5090", "-mp", "7000",
                                "-m", "1", "-s", "0042", "127.0.0.1:5060", "-nostdin", "-trace_msg", "-message_file",
                                "/run/sandbox/sipp.log"},
                               90s);
        EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
        ASSERT_TRUE(sb.WaitStderr("DRIVER closed code", 30s)) << c.name << sb.Stderr();
        std::string err = sb.Stderr();
        EXPECT_NE(err.find("EVENT CALL_INCOMING [sip:0042@127.0.0.1:5060]"), std::string::npos) << c.name << err;
        EXPECT_NE(err.find("DRIVER request uri sip:0042@127.0.0.1:5060 local sip:0042@127.0.0.1:5060"),
                  std::string::npos)
            << c.name;
        // sipp's media port is 7000, so its video port is 7002.
        EXPECT_NE(err.find("DRIVER endpoint 127.0.0.1:7002"), std::string::npos) << c.name;
        // One key press sent as RTP events spans several packets, repeats of its end included;
        // they must be merged into one event.
        EXPECT_EQ(sb.CountStderr("EVENT CALL_DTMF_START"), 1) << c.name << err;
        EXPECT_NE(err.find("EVENT CALL_DTMF_START [" + c.key + "]"), std::string::npos) << c.name << err;
        EXPECT_EQ(sb.CountStderr("EVENT CALL_CLOSED"), 1) << c.name;
        sb.Signal(SIGINT);
        EXPECT_EQ(sb.Wait(30s), 0) << c.name;
    }
}

TEST(VelmoroSip, FailedDialLeavesTheStackRunning)
{
    Sandbox sb;
    std::string sc = Scenario(sb, "uac_invite.xml", "");
    // The bracket in the address is not closed, so the dial fails while the address is read. The
    // driver also answers, which lets the same process show that it can still take a call.
    ASSERT_TRUE(sb.Start(Driver({"-dial", "0042@[not-an-address", "-answer", "1"})));
    ASSERT_TRUE(sb.WaitStderr("DRIVER dial result 1", 30s)) << sb.Stderr();
    // The stack still takes calls.
    ExecResult r = sb.Exec({"timeout", "60", "sipp", "-sf", sc, "-i", "127.0.0.1", "-p", "5090", "-mp", "7000", "-m",
                            "1", "-s", "0042", "127.0.0.1:5060", "-nostdin"},
                           90s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(sb.WaitStderr("DRIVER closed code 200", 30s)) << sb.Stderr();
    sb.Signal(SIGINT);
    EXPECT_EQ(sb.Wait(30s), 0);
}

// Both calls reach the driver, which answers the first and rejects the second. The danger is that
// the rejection closes or changes the call already up, so the events are counted for both calls
// together.
TEST(VelmoroSip, SecondIncomingCallRejectedWithoutTouchingTheFirst)
{
    Sandbox sb;
    // Two calls 100 ms apart; the first stays up for a while, then hangs up.
    std::string sc = Scenario(sb, "uac_invite.xml", "<pause milliseconds=\"2000\" />");
    ASSERT_TRUE(sb.Start(Driver({"-answer", "1", "-reject_second", "1"})));
    ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
    // Two calls in total, up to two at once, started at ten per second. The exit status is
    // ignored, as one of the calls is meant to be refused.
    sb.Exec({"timeout", "60", "sipp", "-sf", sc, "-i", "127.0.0.1", "-p", "5090", "-mp", "7000", "-m", "2", "-l", "2",
             "-r", "10", "-s", "0042", "127.0.0.1:5060", "-nostdin", "-trace_msg", "-message_file",
             "/run/sandbox/sipp.log"},
            90s);
    ASSERT_TRUE(sb.WaitStderr("DRIVER closed code", 30s)) << sb.Stderr();
    std::string err = sb.Stderr();
    EXPECT_EQ(sb.CountStderr("EVENT CALL_INCOMING"), 2) << err;
    EXPECT_NE(err.find("DRIVER rejected second call"), std::string::npos) << err;
    EXPECT_EQ(sb.CountStderr("EVENT CALL_ESTABLISHED"), 1) << err;
    // Only the first call closes, once, when its caller hangs up.
    EXPECT_EQ(sb.CountStderr("EVENT CALL_CLOSED"), 1) << err;
    // The rejection must come before the only close; in the other order the first call would have
    // ended before the second was handled.
    EXPECT_LT(err.find("DRIVER rejected second call"), err.find("EVENT CALL_CLOSED")) << err;
    EXPECT_NE(SippLog(sb).find("SIP/2.0 486 Busy Here"), std::string::npos);
    sb.Signal(SIGINT);
    EXPECT_EQ(sb.Wait(30s), 0);
}

}  // namespace

namespace {

// The driver with its own stack config (StateDir()/conf/config) and SIP server.
std::vector<std::string> DriverWith(Sandbox &sb, const std::string &config, const std::string &server,
                                    std::vector<std::string> extra)
{
    // Writes the configuration and returns the command, so calling it in the argument of Start
    // puts the file in place before the driver runs. The folder is /run/sandbox/conf inside the
    // sandbox.
    std::string dir = sb.StateDir() + "/conf";
    harness::Run({"mkdir", "-p", dir});
    std::ofstream(dir + "/config") << config;
    std::vector<std::string> v{Fixture("velmoro_sip_driver"), "-conf", "/run/sandbox/conf", "-server", server,
                               "-login", "1001", "-pass", "x"};
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

// Fills the scenario template's placeholders; returns its path inside the sandbox.
std::string Fill(Sandbox &sb, const std::string &tmpl, const std::vector<std::pair<std::string, std::string>> &subst)
{
    // Unlike Scenario, this takes several placeholders and ignores keys that the template does not
    // have, so one list can serve two templates.
    std::string text = ReadFile(kSippDir + "/" + tmpl);
    // Replaces each key wherever it occurs, in list order. A value must not contain its own key,
    // or the loop would not end; it may contain a key that comes later in the list.
    for (const auto &[key, value] : subst) {
        size_t at;
        while ((at = text.find(key)) != std::string::npos) text.replace(at, key.size(), value);
    }
    std::ofstream(sb.StateDir() + "/scenario.xml") << text;
    return "/run/sandbox/scenario.xml";
}

ExecResult Caller(Sandbox &sb, const std::string &scenario, const std::string &before = "")
{
    // Anything in "before" has to end with "&" so that it runs beside sipp. The shell keeps sipp's
    // status in rc, since wait would overwrite it, and then waits for the background listeners, so
    // their result files are complete when this returns.
    std::string cmd = before + "timeout 60 sipp -sf " + scenario +
                      " -i 127.0.0.1 -p 5090 -mp 7000 -m 1 -s 0042 127.0.0.1:5060 -nostdin -trace_msg"
                      " -message_file /run/sandbox/sipp.log; rc=$?; wait; exit $rc";
    return sb.Exec({"sh", "-c", cmd}, 120s);
}

// Must stay below kSippDir: constants in one file are initialised from top to bottom.
const std::string kProbe = kSippDir + "/rtp_probe.py";

TEST(VelmoroSipMedia, OfferWithoutRtpmapForStaticTypesGetsItsCodec)
{
    struct Case {
        const char *name;
        const char *media;
        // The payload type that must be seen both in the RTP packets received and in the answer.
        int pt;
    } cases[] = {
        {"PCMU as linphone offers it", "m=audio 7100 RTP/AVP 0 96\na=rtpmap:96 telephone-event/8000", 0},
        {"telephone-event listed first", "m=audio 7100 RTP/AVP 101 8\na=rtpmap:101 telephone-event/8000", 8},
    };
    // Kept outside the loop so that the starting values of the two calls can be compared at the
    // end.
    std::vector<std::string> firstSeq, firstTs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sb;
        std::string sc = Fill(sb, "uac_offer.xml", {{"<!--MEDIA-->", c.media}, {"<!--HDRS-->", ""},
                                                    {"<!--ACTION-->", "<pause milliseconds=\"1000\" />"}});
        ASSERT_TRUE(sb.Start(DriverWith(sb, "", "127.0.0.1:9", {"-answer", "1"})));
        ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
        // The listener takes port 7100, the one named in the offers above, so it sees the panel's
        // audio.
        ExecResult r = Caller(sb, sc, "python3 " + kProbe + " listen 7100 /run/sandbox/rtp.txt & ");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_TRUE(sb.WaitStderr("DRIVER closed code", 30s)) << sb.Stderr();
        std::string rtp = ReadFile(sb.StateDir() + "/rtp.txt");
        std::smatch m;
        // If no packet was recorded, nothing is stored, and the size check after the loop fails
        // instead of an index running past the end.
        if (std::regex_search(rtp, m, std::regex("seq=([0-9]+) ts=([0-9]+)"))) {
            firstSeq.push_back(m[1]);
            firstTs.push_back(m[2]);
        }
        EXPECT_NE(rtp.find("pt=" + std::to_string(c.pt) + " "), std::string::npos) << rtp;
        // RFC 3550: a random first timestamp.
        EXPECT_EQ(rtp.find(" ts=0\n"), std::string::npos) << rtp;
        std::string answer = Message(SippLog(sb), "SIP/2.0 200 OK");
        // The audio port must not be 0, which would mean a refused stream. The space before and
        // the character after the number make it match whole: 8 is not found in 18.
        EXPECT_TRUE(std::regex_search(answer, std::regex("m=audio [1-9][0-9]* RTP/AVP( [0-9]+)* " +
                                                         std::to_string(c.pt) + "[ \r\n]")))
            << answer;
        // No video offered: the state machine must not get the audio port as the video endpoint.
        EXPECT_NE(sb.Stderr().find("DRIVER no video endpoint"), std::string::npos) << sb.Stderr();
        sb.Signal(SIGTERM);
        EXPECT_EQ(sb.Wait(30s), 0);
    }
    // Random first sequence number and timestamp: two calls do not start alike.
    ASSERT_EQ(firstSeq.size(), 2u);
    EXPECT_NE(firstSeq[0], firstSeq[1]);
    EXPECT_NE(firstTs[0], firstTs[1]);
}

// A call that cannot work must be refused by the stack itself, before the driver hears of it and
// before a 180 is sent, or the panel would ring for nothing. Unusable audio gets 488, a required
// extension that is not supported gets 420.
TEST(VelmoroSipMedia, OffersWeCannotTakeAreRefusedBeforeRinging)
{
    struct Case {
        const char *name;
        const char *media;
        const char *hdrs;
        // Put into the scenario as the reply to expect, so sipp's status 0 confirms that this code
        // came.
        const char *code;
        const char *warn;
    } cases[] = {
        {"G.729 only", "m=audio 7100 RTP/AVP 18\na=rtpmap:18 G729/8000", "", "488", "has no usable audio"},
        {"SRTP only",
         "m=audio 7100 RTP/SAVP 0 8\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
         "", "488", "has no usable audio"},
        {"Require: 100rel", "m=audio 7100 RTP/AVP 0 8", "Require: 100rel\n", "420", "requires 100rel"},
        {"Require: timer", "m=audio 7100 RTP/AVP 0 8", "Require: timer\nSession-Expires: 1800\n", "420",
         "requires timer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sb;
        std::string sc = Fill(sb, "uac_offer_refused.xml", {{"<!--MEDIA-->", c.media}, {"<!--HDRS-->", c.hdrs},
                                                            {"<!--CODE-->", c.code}});
        // The driver would answer if it got the call, so the absence of CALL_INCOMING is the
        // stack's doing.
        ASSERT_TRUE(sb.Start(DriverWith(sb, "", "127.0.0.1:9", {"-answer", "1"})));
        ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
        ExecResult r = Caller(sb, sc);
        EXPECT_EQ(r.status, 0) << r.out << r.err << SippLog(sb);
        EXPECT_NE(sb.Stderr().find(c.warn), std::string::npos) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("EVENT CALL_INCOMING"), 0) << sb.Stderr();
        std::string log = SippLog(sb);
        EXPECT_EQ(log.find("SIP/2.0 180"), std::string::npos) << log;
        std::string reply = Message(log, std::string("SIP/2.0 ") + c.code);
        EXPECT_NE(reply.find("Allow: INVITE"), std::string::npos) << reply;
        // A 420 has to name the extension that was refused, so that the caller can try again
        // without it.
        if (std::string(c.code) == "420") {
            EXPECT_NE(reply.find("Unsupported: "), std::string::npos) << reply;
        }
        sb.Signal(SIGTERM);
        EXPECT_EQ(sb.Wait(30s), 0);
    }
}

// Calls the panel from a host that is not its SIP server. Without an entry in the configuration
// the stack answers 403 and the driver gets no event; with one the call goes through to a normal
// close.
TEST(VelmoroSipMedia, InviteOnlyFromTheServerOrATrustedHost)
{
    struct Case {
        const char *name;
        // In the second case the caller is the second of two list entries, after a comma and a
        // space, so reading only the first entry would not be enough.
        const char *config;
        bool taken;
    } cases[] = {
        {"foreign host", "", false},
        {"host the config trusts", "sip_trusted 127.0.0.3, 127.0.0.1\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sb;
        // The scenario is chosen by the expected outcome, and both get the same list; each uses
        // only the placeholders it has.
        std::string sc = Fill(sb, c.taken ? "uac_invite.xml" : "uac_offer_refused.xml",
                              {{"<!--ACTION-->", ""}, {"<!--CODE-->", "403"}, {"<!--HDRS-->", ""},
                               {"<!--MEDIA-->", "m=audio 7100 RTP/AVP 0 8"}});
        // The account's server is 127.0.0.2; the caller comes from 127.0.0.1.
        ASSERT_TRUE(sb.Start(DriverWith(sb, c.config, "127.0.0.2:9", {"-answer", "1"})));
        ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
        ExecResult r = Caller(sb, sc);
        EXPECT_EQ(r.status, 0) << r.out << r.err << SippLog(sb);
        if (c.taken) {
            EXPECT_TRUE(sb.WaitStderr("DRIVER closed code 200", 30s)) << sb.Stderr();
        } else {
            EXPECT_NE(sb.Stderr().find("INVITE from 127.0.0.1:5090 refused"), std::string::npos) << sb.Stderr();
            EXPECT_EQ(sb.CountStderr("EVENT CALL_INCOMING"), 0);
        }
        sb.Signal(SIGTERM);
        EXPECT_EQ(sb.Wait(30s), 0);
    }
}

// Keys can open a door, so they count only from the peer of an answered call. Each case sends one
// key from the wrong state or the wrong source and expects no event for it.
TEST(VelmoroSipMedia, DtmfOnlyFromTheAnsweredPeer)
{
    // Accepts 200, 481 or 405 as the reply: how the INFO is answered does not matter here, only
    // that no key event follows.
    const std::string info = R"(<send retrans="500"><![CDATA[
INFO sip:[service]@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:caller@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
To: <sip:[service]@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 2 INFO
Max-Forwards: 70
Content-Type: application/dtmf-relay
Content-Length: [len]

Signal=1
Duration=160
]]></send><recv response="200" optional="true" next="sent" /><recv response="481" optional="true" next="sent" />
<recv response="405" next="sent" /><label id="sent" />)";
    // The call's audio port is one of these two (config rtp_ports 10000-10003, video takes the other).
    const std::string spoof = "<nop><action><exec command=\"python3 " + kProbe +
                              " spoof 127.0.0.1 10000 10002\" /></action></nop><pause milliseconds=\"500\" />";
    struct Case {
        const char *name;
        const char *scenario;
        std::string action;
        // False leaves the call ringing until the caller ends it.
        bool answer;
    } cases[] = {
        {"INFO on a ringing call", "uac_ringing.xml", info, false},
        {"RTP key on a ringing call", "uac_ringing.xml", spoof, false},
        {"RTP key from a stranger on an answered call", "uac_invite.xml", spoof, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sb;
        std::string sc = Scenario(sb, c.scenario, c.action);
        std::vector<std::string> extra;
        if (c.answer) extra = {"-answer", "1"};
        // Four ports are just enough for audio and video with their RTCP ports, which is what lets
        // the spoofing script guess the audio port.
        ASSERT_TRUE(sb.Start(DriverWith(sb, "rtp_ports 10000-10003\n", "127.0.0.1:9", extra)));
        ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
        ExecResult r = Caller(sb, sc);
        EXPECT_EQ(r.status, 0) << r.out << r.err << SippLog(sb);
        // By the time the call has closed, the key has been sent and handled, so a count of 0 is
        // final and not just early.
        ASSERT_TRUE(sb.WaitStderr("DRIVER closed code", 30s)) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("EVENT CALL_DTMF_START"), 0) << sb.Stderr();
        sb.Signal(SIGTERM);
        EXPECT_EQ(sb.Wait(30s), 0);
    }
}

// One call goes through three re-INVITEs: held with sendonly, then inactive, then resumed on
// another port. One listener on each port shows where the panel's audio goes in each phase.
TEST(VelmoroSipMedia, HoldStopsOurAudioAndANewAddressIsFollowed)
{
    // Builds one complete re-INVITE, from the request through its 200 to the ACK. The ACK repeats
    // the CSeq of its INVITE, and the version in the o= line rises with each offer, so CSeq 2
    // gives 2353687639 and CSeq 3 gives 2353687640; with an unchanged version the offer could be
    // taken for the old one.
    auto reinvite = [](int cseq, int port, const char *dir) {
        return std::string(R"(<send retrans="500"><![CDATA[
INVITE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:caller@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
To: <sip:[service]@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: )") + std::to_string(cseq) + R"( INVITE
Contact: <sip:caller@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=caller 53655765 )" + std::to_string(2353687637 + cseq) + R"( IN IP4 [local_ip]
s=-
c=IN IP4 [media_ip]
t=0 0
m=audio )" + std::to_string(port) + R"( RTP/AVP 8 0 101
a=rtpmap:8 PCMA/8000
a=rtpmap:101 telephone-event/8000
a=)" + dir + R"(

]]></send><recv response="100" optional="true" /><recv response="200" /><send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:caller@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
To: <sip:[service]@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: )" + std::to_string(cseq) + R"( ACK
Max-Forwards: 70
Content-Length: 0

]]></send>)";
    };
    Sandbox sb;
    // The "held" file is created only after the first hold has been accepted, so audio sent before
    // that is not counted against the hold. Each later pause gives wrongly sent packets time to
    // arrive.
    std::string action = "<pause milliseconds=\"300\" />" + reinvite(2, 7100, "sendonly") +
                         "<nop><action><exec command=\"touch /run/sandbox/held\" /></action></nop>"
                         "<pause milliseconds=\"1000\" />" +
                         reinvite(3, 7100, "inactive") + "<pause milliseconds=\"1000\" />" +
                         reinvite(4, 7200, "sendrecv") + "<pause milliseconds=\"500\" />";
    std::string sc = Fill(sb, "uac_offer.xml",
                          {{"<!--MEDIA-->", "m=audio 7100 RTP/AVP 8 0 101\na=rtpmap:101 telephone-event/8000"},
                           {"<!--HDRS-->", ""}, {"<!--ACTION-->", action}});
    ASSERT_TRUE(sb.Start(DriverWith(sb, "", "127.0.0.1:9", {"-answer", "1"})));
    ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
    // The first listener gets the path of the "held" file, to tell packets before the hold from
    // those after it; the second waits on the port that only the last re-INVITE names.
    ExecResult r = Caller(sb, sc,
                          "python3 " + kProbe + " listen 7100 /run/sandbox/a.txt /run/sandbox/held & python3 " +
                              kProbe + " listen 7200 /run/sandbox/b.txt & ");
    EXPECT_EQ(r.status, 0) << r.out << r.err << SippLog(sb);
    ASSERT_TRUE(sb.WaitStderr("DRIVER closed code", 30s)) << sb.Stderr();
    std::string a = ReadFile(sb.StateDir() + "/a.txt"), b = ReadFile(sb.StateDir() + "/b.txt");
    EXPECT_NE(a.find("count="), std::string::npos) << a;
    // Without this check, "held=0" would also be true for a call that had no audio at all.
    EXPECT_EQ(a.find("count=0\n"), std::string::npos) << "audio flowed before the hold: " << a;
    EXPECT_NE(a.find("held=0\n"), std::string::npos) << "audio went on through the hold: " << a;
    EXPECT_EQ(b.find("count=0\n"), std::string::npos) << "the resumed call's new port got nothing: " << b;
    EXPECT_NE(b.find("pt=8 "), std::string::npos) << b;
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0);
}

// Reads a setting from within a SIP handler while the D-Bus thread has work for the stack. If the
// two waited for each other, the read would end in its time-out with an empty value.
TEST(VelmoroSipMedia, StoreReadFromASipHandlerWhileDbusThreadHasStackWork)
{
    SandboxOptions o;
    // The store holds just this one value, the one the handler's read has to bring back.
    o.storeValues = {{"velmoro_login", "1001"}};
    Sandbox sb(o);
    std::string sc = Scenario(sb, "uac_invite.xml", "");
    ASSERT_TRUE(sb.Start(DriverWith(sb, "", "127.0.0.1:9", {"-answer", "1", "-dbus", "1"})));
    ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
    ExecResult r = Caller(sb, sc);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(sb.WaitStderr("DRIVER store read from handler", 30s)) << sb.Stderr();
    // Answered, not the reply time-out's empty result.
    EXPECT_NE(sb.Stderr().find("DRIVER store read from handler: '1001'"), std::string::npos) << sb.Stderr();
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0);
}

// The caller does offer video in this scenario's other uses, so the answer must leave it out
// because of the driver's own setting, and the driver must not be given a video endpoint.
TEST(VelmoroSipMedia, AnswerWithVideoOffHasNoVideoSsrc)
{
    Sandbox sb;
    std::string sc = Scenario(sb, "uac_invite.xml", "");
    ASSERT_TRUE(sb.Start(DriverWith(sb, "", "127.0.0.1:9", {"-answer", "1", "-video", "0"})));
    ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
    ExecResult r = Caller(sb, sc);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string answer = Message(SippLog(sb), "SIP/2.0 200 OK");
    ASSERT_NE(answer.find("m=audio"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("a=ssrc"), std::string::npos) << answer;
    // Only a port that is not 0 is ruled out: SDP refuses an offered stream by answering it with
    // port 0.
    EXPECT_FALSE(std::regex_search(answer, std::regex("m=video [1-9]"))) << answer;
    EXPECT_NE(sb.Stderr().find("DRIVER no video endpoint"), std::string::npos);
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0);
}

// Checks how the listening address is chosen: from sip_listen if it is set, otherwise from the
// default route, with loopback as the last resort. In both cases an OPTIONS request must get its
// reply.
TEST(VelmoroSipMedia, ListensOnAllAddressesAndAnswersKeepAlives)
{
    struct Case {
        const char *name;
        const char *config;
        // The log line includes the reason for the choice, so the right address picked for the
        // wrong reason fails as well.
        const char *line;
    } cases[] = {
        {"sip_listen 0.0.0.0:5060", "sip_listen 0.0.0.0:5060\n", "sip: listening on 0.0.0.0:5060 (sip_listen)"},
        {"no sip_listen, no default route", "", "sip: listening on 127.0.0.1:5060 (no sip_listen and no default route)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sb;
        ASSERT_TRUE(sb.Start(DriverWith(sb, c.config, "127.0.0.1:9", {})));
        ASSERT_TRUE(sb.WaitStderr("DRIVER running", 30s)) << sb.Stderr();
        EXPECT_NE(sb.Stderr().find(c.line), std::string::npos) << sb.Stderr();
        // This scenario has no placeholders to fill, so its path in the source tree is passed
        // directly.
        ExecResult r = Caller(sb, kSippDir + "/uac_options.xml");
        EXPECT_EQ(r.status, 0) << r.out << r.err << SippLog(sb);
        sb.Signal(SIGTERM);
        EXPECT_EQ(sb.Wait(30s), 0);
    }
}

}  // namespace
