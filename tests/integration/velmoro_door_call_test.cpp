// Door calls end to end: the door controller's stand-in presses the keypad,
// velmoro prepares orvenna's stream, dials the apartment (sipp, also the
// registrar), streams the camera to it once it answers, opens the door on its
// DTMF key and goes back to idle when either side hangs up.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "door_call_support.h"
#include "harness.h"

using namespace harness;
using namespace door_call;

namespace {

int Count(Sandbox &sb, const std::string &line)
{
    auto v = CallFrames(sb);
    return int(std::count(v.begin(), v.end(), line));
}

TEST(VelmoroDoorCall, KeypadToPictureThenDtmfOpensTheDoor)
{
    Panel p(kAnswer, kDtmfThenBye, true);
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    p.Emit("UART_EVENT_DIAL", "2a00");
    ASSERT_TRUE(WaitFor([&] { return p.Frames(kAnswerFrame) == 1; }, 30s)) << sb.Stderr();
    ASSERT_TRUE(sb.WaitStderr("(Completed) RTSP: PLAY", 30s)) << sb.Stderr();
    ASSERT_TRUE(WaitFor([&] { return p.Frames("DBusCmdReply 0e002201") == 1; }, 30s)) << sb.Stderr();
    ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitStderr("(Completed) RTSP: TEARDOWN", 30s)) << sb.Stderr();
    // The camera's picture decoded at the apartment's video port.
    EXPECT_TRUE(WaitFor([&] { return !ReadFile(sb.StateDir() + "/video.out").empty(); }, 120s));
    EXPECT_EQ(ReadFile(sb.StateDir() + "/video.out"), "ffmpeg status 0\n")
        << ReadFile(sb.StateDir() + "/video.out.log");

    std::string err = sb.Stderr();
    // In order: the prepared stream, the dial, the answer, the stream, the door.
    size_t at = 0;
    for (const std::string &step : std::vector<std::string>{"UART_EVENT_DIAL", "(Completed) RTSP: OPTIONS rtsp://127.0.0.1:554/ch1/trackID=0 -> 200",
          "(Completed) RTSP: DESCRIBE rtsp://127.0.0.1:554/ch1/trackID=0 -> 200", "RTSP SDP SSRC attribute: 5",
          "Calling to 42 flat...", "Calling sip:42@127.0.0.1:5070 through account", "Baresip event CALL_ESTABLISHED",
          std::string("Baresip endpoint: 127.0.0.1:") + kVideoPort,
          std::string("RTSP Transport: RTP/AVP/UDP;unicast;client_port=") + kVideoPort + "-12345;address=127.0.0.1",
          "(Completed) RTSP: SETUP", "(Completed) RTSP: PLAY", "Get SSRC change or DTMF event. Send open to UART... = 1",
          "Open main door by DTMF", "(Completed) RTSP: TEARDOWN", "CALL CLOSED. Answer type = CALL_OUTGOING, subtype = ANSWER_SIP, call_code = 200",
          "All calls are done for apartment 42", "CALL_OUTGOING: Sending BYE...", "Changed type from CALL_OUTGOING to EMPTY"}) {
        size_t f = err.find(step, at);
        EXPECT_NE(f, std::string::npos) << step << "\n" << err.substr(at, 6000);
        if (f != std::string::npos) at = f;
    }
    EXPECT_EQ(sb.CountStderr("Open second door by DTMF"), 0);
    // orvenna saw the Bearer token on every request (hidden in its log).
    EXPECT_EQ(sb.CountStderr("Authorization failed"), 0);
    EXPECT_GE(sb.CountStderr("Authorization: <hidden>") + sb.CountStderr("Authorization: Bearer <hidden>"), 5);

    // The door controller got, in order: CMD_ANSWER, CMD_OPEN_DOOR 1, CMD_BYE.
    std::vector<std::string> frames = CallFrames(sb);
    std::vector<std::string> want = {kAnswerFrame, "DBusCmdReply 0e002201", kBye};
    EXPECT_EQ(frames, want);

    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
    std::string log = p.SippLog();
    size_t inv = log.find("INVITE sip:42@127.0.0.1:5070 SIP/2.0");
    ASSERT_NE(inv, std::string::npos) << log;
    std::string invite = log.substr(inv, log.find("-----", inv) - inv);
    EXPECT_TRUE(std::regex_search(invite, std::regex("m=audio [0-9]+ RTP/AVP 8 0 101"))) << invite;
    EXPECT_NE(invite.find("a=rtpmap:101 telephone-event/8000"), std::string::npos) << invite;
    EXPECT_NE(invite.find("a=ssrc:5 cname:"), std::string::npos) << invite;
    EXPECT_NE(p.SippOut().find("sipp status 0"), std::string::npos) << p.SippOut();
}

TEST(VelmoroDoorCall, HangUpsByEitherSideThenTheNextCall)
{
    struct Case {
        const char *name;
        std::string answer, action;
        const char *handsetAfter;  // UART_EVENT_BYE once this many of the line are in the log; null: none
        const char *line;
        const char *closed;        // the CALL CLOSED line
    } cases[] = {
        {"apartment hangs up after answer", kAnswer, ApartmentBye(300), nullptr, nullptr,
         "Answer type = CALL_OUTGOING, subtype = ANSWER_SIP, call_code = 200"},
        {"handset hangs up after answer", kAnswer, kPanelBye, "", "(Completed) RTSP: PLAY",
         "Answer type = EMPTY, subtype = IDLE, call_code = 200"},
        {"handset hangs up while the apartment rings", "", kPanelCancel, "", "Baresip event CALL_RINGING",
         "Answer type = EMPTY, subtype = IDLE"},
        // The controller ends a refused call itself (its UART_EVENT_BYE).
        {"apartment busy", kBusy, "", "", "call_code = 486",
         "Answer type = CALL_OUTGOING, subtype = WAIT, call_code = 486"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(c.answer, c.action);
        ASSERT_TRUE(p.ok);
        Sandbox &sb = *p.sb;
        for (int n = 1; n <= 2; n++) {
            SCOPED_TRACE(n);
            p.Emit("UART_EVENT_DIAL", "2a00");
            if (c.handsetAfter) {
                ASSERT_TRUE(WaitFor([&] { return sb.CountStderr(c.line) >= n; }, 30s)) << sb.Stderr();
                p.Emit("UART_EVENT_BYE");
            }
            ASSERT_TRUE(p.Idle(n)) << sb.Stderr();
            ASSERT_TRUE(WaitFor([&] { return p.Frames(kBye) == n; }, 30s)) << sb.Stderr();
            ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= n; }, 30s)) << p.SippLog();
            // The stream orvenna prepared is gone before the next visitor.
            ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("(Completed) RTSP: TEARDOWN") >= n; }, 30s))
                << sb.Stderr();
            EXPECT_TRUE(WaitFor([&] { return sb.CountStderr(c.closed) >= n; }, 30s)) << sb.Stderr();
        }
        EXPECT_EQ(sb.CountStderr("Calling sip:42@127.0.0.1:5070 through account"), 2);
        sb.Signal(SIGTERM);
        EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
        EXPECT_NE(p.SippOut().find("sipp status 0"), std::string::npos) << p.SippOut();
    }
}

std::string PlayKey(const std::string &key)
{
    return "<nop><action><exec play_pcap_audio=\"/usr/share/sip-tester/dtmf_2833_" + key +
           ".pcap\" /></action></nop>" + ApartmentBye(1500);
}

TEST(VelmoroDoorCall, DtmfKeysOpenTheDoorsTheStoreNames)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> store;
        const char *key;
        std::vector<std::string> doors;  // CMD_OPEN_DOOR bodies
    } cases[] = {
        {"1 opens the main door by default", {}, "1", {"DBusCmdReply 0e002201"}},
        {"2 opens the second door by default", {}, "2", {"DBusCmdReply 0e002202"}},
        {"a key the store does not name opens nothing", {{"dtmf_1", "5"}}, "1", {}},
        {"the store's key for the second door", {{"dtmf_2", "9"}}, "9", {"DBusCmdReply 0e002202"}},
        {"one key for both doors", {{"dtmf_1", "3"}, {"dtmf_2", "3"}}, "3",
         {"DBusCmdReply 0e002201", "DBusCmdReply 0e002202"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(kAnswer, PlayKey(c.key), false, c.store);
        ASSERT_TRUE(p.ok);
        Sandbox &sb = *p.sb;
        p.Emit("UART_EVENT_DIAL", "2a00");
        ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
        ASSERT_TRUE(WaitFor([&] { return p.Frames(kBye) == 1; }, 30s)) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr(std::string("Send open to UART... = ") + c.key), 1) << sb.Stderr();
        std::vector<std::string> doors;
        for (const std::string &f : CallFrames(sb))
            if (f.rfind("DBusCmdReply 0e0022", 0) == 0) doors.push_back(f);
        EXPECT_EQ(doors, c.doors);
        EXPECT_EQ(sb.CountStderr("Open main door by DTMF"),
                  int(std::count(c.doors.begin(), c.doors.end(), "DBusCmdReply 0e002201")));
        EXPECT_EQ(sb.CountStderr("Open second door by DTMF"),
                  int(std::count(c.doors.begin(), c.doors.end(), "DBusCmdReply 0e002202")));
    }
}

TEST(VelmoroDoorCall, HandsetOpenKeySendsTheStoresDigitToTheApartment)
{
    // sipp echoes our RTP: the digit we send comes back as a key press.
    Panel p(kAnswer, ApartmentBye(4000), false, {{"dtmf_1", "7"}}, {"-rtp_echo"});
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    p.Emit("UART_EVENT_DIAL", "2a00");
    ASSERT_TRUE(WaitFor([&] { return p.Frames(kAnswerFrame) == 1; }, 30s)) << sb.Stderr();
    p.Emit("UART_EVENT_OPEN_HANDSET");
    EXPECT_TRUE(sb.WaitStderr("Open from handset!", 10s));
    EXPECT_TRUE(sb.WaitStderr("Send open to UART... = 7", 10s)) << sb.Stderr();
    ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
}

TEST(VelmoroDoorCall, DoorEventsFromAnotherConnectionChangeNothing)
{
    Panel p(kBusy, "");
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    ExecResult r = sb.Exec({"dbus-send", "--system", "--type=signal", "/qe/tarvix/Signal",
                            "qe.tarvix.Signal.UART_EVENT_DIAL", "array:byte:0x2a,0x00"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(sb.WaitStderr("UART_EVENT_DIAL from :", 10s)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitStderr("ignored: not the owner of qe.tarvix.uart", 10s));
    EXPECT_EQ(sb.CountStderr("Calling sip:"), 0);
    // The door controller's own press still dials.
    p.Emit("UART_EVENT_DIAL", "2a00");
    EXPECT_TRUE(sb.WaitStderr("call_code = 486", 30s)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("Calling sip:42@127.0.0.1:5070 through account"), 1);
    p.Emit("UART_EVENT_BYE");
    EXPECT_TRUE(p.Idle(1)) << sb.Stderr();
}

// The other calls the keypad starts, with the account registered (the
// apartment is busy: the controller ends each with UART_EVENT_BYE) and not.
TEST(VelmoroDoorCall, SosConciergeAndTryingCalls)
{
    struct Case {
        const char *signal;
        const char *hex;
        const char *dialled;  // the SIP URI's user when registered; null: no call
        bool setErrUnregistered;
    } cases[] = {
        {"UART_EVENT_SOS", "0000", "SOS", false},
        {"UART_EVENT_SOS_FAILED", "000000", "SOS", true},
        {"UART_EVENT_CONCIERGE", "0000", "999", false},
        {"UART_EVENT_CONSIERGE_FAILED", "000000", "999", true},
        {"UART_EVENT_TRYING_CALL", "2a0010", "42", true},
        {"UART_EVENT_TRYING_CALL", "2a0000", nullptr, false},
    };
    {
        SCOPED_TRACE("registered");
        Panel p(kBusy, "");
        ASSERT_TRUE(p.ok);
        Sandbox &sb = *p.sb;
        int calls = 0, n = 0;
        std::map<std::string, int> users;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.signal) + " " + c.hex);
            n++;
            p.Emit(c.signal, c.hex);
            if (c.dialled) {
                calls++;
                users[c.dialled]++;
                ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("call_code = 486") >= calls; }, 30s)) << sb.Stderr();
                EXPECT_EQ(sb.CountStderr(std::string("Calling sip:") + c.dialled + "@127.0.0.1:5070 through account"),
                          users[c.dialled]);
            } else {
                ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("changed subtype from IDLE to DIAL") >= n; }, 10s))
                    << sb.Stderr();
            }
            // The _FAILED and trying calls end on the 486 (bye_on_busy); the others on the controller's BYE.
            p.Emit("UART_EVENT_BYE");
            ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("Changed type from CALL_OUTGOING to EMPTY") >= n; }, 30s))
                << sb.Stderr();
        }
        EXPECT_EQ(sb.CountStderr("Calling sip:"), calls);
        EXPECT_EQ(p.Frames("DBusCmdReply 060036"), 0);
    }
    {
        SCOPED_TRACE("not registered");
        SandboxOptions o;
        o.storeValues = {{"velmoro_server", "127.0.0.1:5070"}, {"velmoro_login", "1001"}, {"velmoro_pass", "x"}};
        Sandbox sb(o);
        ASSERT_TRUE(sb.Start({Velmoro(), "--debug=1"}));
        ASSERT_TRUE(sb.WaitStderr("set_credentials success!", 30s)) << sb.Stderr();
        int errs = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.signal) + " " + c.hex);
            if (c.setErrUnregistered) errs++;
            ASSERT_EQ(sb.StandinCtl({"uart", "emit", c.signal, c.hex}).status, 0);
            // A marker behind it that the main loop logs: once it is there, the case is done.
            ASSERT_EQ(sb.StandinCtl({"uart", "emit", "UART_EVENT_ANSWER"}).status, 0);
            int n = int(&c - cases) + 1;
            ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("UART_EVENT_ANSWER\n") >= n; }, 10s)) << sb.Stderr();
            EXPECT_EQ(Count(sb, "DBusCmdReply 060036"), errs);
        }
        EXPECT_EQ(sb.CountStderr("SIP registration fail"), errs);
        EXPECT_EQ(sb.CountStderr("Calling sip:"), 0);
        sb.Signal(SIGTERM);
        EXPECT_EQ(sb.Wait(30s), 0);
    }
}

// Gate calls: house 12, flat 7. With direct mode the rule's host is dialled
// as the flat alone and no stream is prepared; after the store changes and
// ReloadDirectRules, the account's server gets house and flat.
TEST(VelmoroDoorCall, GateCallsFollowTheDirectRules)
{
    const std::string direct = R"({"directMode":true,"directRules":{"12":{"1-40":"127.0.0.1:5070"}}})";
    const std::string viaServer = R"({"directMode":false,"directRules":{"12":{"1-40":"127.0.0.2:5070"}}})";
    Panel p(kBusy, "", false, {{"gate_direct", direct}});
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    p.Emit("UART_EVENT_DIAL_GATE", "0c000700");
    ASSERT_TRUE(sb.WaitStderr("call_code = 486", 30s)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("Calling sip:7@127.0.0.1:5070 through account"), 1) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("(Inited) RTSP: OPTIONS"), 0);
    // A gate call ends itself after a 486.
    ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
    EXPECT_EQ(p.Frames(kBye), 1);

    // A house the rules do not name: the error frame, no call.
    p.Emit("UART_EVENT_DIAL_GATE", "0d000700");
    EXPECT_TRUE(WaitFor([&] { return p.Frames("DBusCmdReply 060036") == 1; }, 30s)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitStderr("Ошибка, sip сервер не задан", 10s));

    ASSERT_EQ(sb.StandinCtl({"store", "set", "gate_direct", viaServer}).status, 0);
    ASSERT_EQ(sb.StandinCtl({"uart", "emit", "ReloadDirectRules", ""}).status, 0);
    // Registered and direct mode off: the account's server, house and flat, with the stream prepared.
    // (The reload and the press come from one connection: they run in order.)
    p.Emit("UART_EVENT_DIAL_GATE", "0c000700");
    ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("call_code = 486") >= 2; }, 30s)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("Calling sip:00127@127.0.0.1:5070 through account"), 1) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("Calling to 12 house 7 flat..."), 1);
    EXPECT_EQ(sb.CountStderr("(Completed) RTSP: OPTIONS"), 1);
}

// Presses with payloads of the wrong length are refused with a line and
// change nothing; a camera that is gone costs the picture, not the call.
TEST(VelmoroDoorCall, BadPressesAndALostCameraLeaveCallsWorking)
{
    Panel p(kAnswer, ApartmentBye(300));
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    struct Bad {
        const char *signal, *hex, *line;
    } bad[] = {
        {"UART_EVENT_DIAL", "2a0000", "UART_EVENT_DIAL: payload of 3 bytes refused, 2 expected"},
        {"UART_EVENT_DIAL", "", "UART_EVENT_DIAL: payload of 0 bytes refused, 2 expected"},
        {"UART_EVENT_DIAL_GATE", "0c00", "UART_EVENT_DIAL_GATE: payload of 2 bytes refused, 4 expected"},
        {"UART_EVENT_TRYING_CALL", "2a00", "UART_EVENT_TRYING_CALL: payload of 2 bytes refused, 3 expected"},
        {"UART_EVENT_SOS", "00", "UART_EVENT_SOS: payload of 1 bytes refused, 2 expected"},
    };
    for (const Bad &b : bad) {
        p.Emit(b.signal, b.hex);
        EXPECT_TRUE(sb.WaitStderr(b.line, 10s)) << b.signal << " " << b.hex;
    }
    EXPECT_EQ(sb.CountStderr("Calling sip:"), 0);
    EXPECT_EQ(sb.CountStderr("Changed type from EMPTY"), 0);

    p.Emit("UART_EVENT_DIAL", "2a00");
    ASSERT_TRUE(p.Idle(1)) << sb.Stderr();

    // The camera goes away.
    std::string pid = PidOf(sb, "orvenna.pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(sb.Exec({"kill", "-TERM", pid}).status, 0);
    ASSERT_TRUE(WaitFor([&] { return sb.Exec({"kill", "-0", pid}).status != 0; }, 30s));
    for (int n = 2; n <= 3; n++) {
        SCOPED_TRACE(n);
        p.Emit("UART_EVENT_DIAL", "2a00");
        ASSERT_TRUE(p.Idle(n)) << sb.Stderr();
        ASSERT_TRUE(WaitFor([&] { return p.Frames(kBye) == n; }, 30s)) << sb.Stderr();
        EXPECT_EQ(p.Frames(kAnswerFrame), n);
        EXPECT_EQ(sb.CountStderr("Couldn't prepare stream. Perhaps orvenna was crashed."), n - 1);
        ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= n; }, 30s)) << p.SippLog();
    }
    EXPECT_GE(sb.CountStderr("Failed to curl_easy_perform."), 2);
}

// A call for an apartment while a door call runs gets 486 and leaves the door call alone.
TEST(VelmoroDoorCall, IncomingCallDuringADoorCallIsBusy)
{
    Panel p(kAnswer, ApartmentBye(3000));
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    p.Emit("UART_EVENT_DIAL", "2a00");
    ASSERT_TRUE(WaitFor([&] { return p.Frames(kAnswerFrame) == 1; }, 30s)) << sb.Stderr();
    std::string sc = ReadFile(kSippDir + "/uac_invite.xml");
    sc.replace(sc.find("<!--ACTION-->"), 13, "");
    std::ofstream(sb.StateDir() + "/caller.xml") << sc;
    sb.Exec({"timeout", "60", "sipp", "-sf", "/run/sandbox/caller.xml", "-i", "127.0.0.1", "-p", "5090", "-mp", "7000",
             "-m", "1", "-s", "0043", "127.0.0.1:5060", "-nostdin", "-trace_msg", "-message_file",
             "/run/sandbox/caller.log"},
            90s);
    EXPECT_NE(ReadFile(sb.StateDir() + "/caller.log").find("SIP/2.0 486 Busy Here"), std::string::npos);
    // The door call goes on and ends as usual.
    ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("CALL CLOSED. Answer type = CALL_OUTGOING, subtype = ANSWER_SIP, call_code = 200"), 1);
    EXPECT_EQ(p.Frames("DBusCmdReply 1600312b00"), 0);
    EXPECT_EQ(p.Frames(kBye), 1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Freed memory waits in the sanitizer's quarantine, so the resident size says
// nothing there; LeakSanitizer checks the programs at exit instead.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// 200 door calls in a row: dial, answer, DTMF, hang-up by the handset and by
// the apartment in turn. Every one completes, and neither program grows.
TEST(VelmoroDoorCall, SoakOfTwoHundredCalls)
{
    // Apartment 43 waits for the panel's BYE; 42 hangs up itself.
    const std::string action =
        "<nop><action><exec play_pcap_audio=\"/usr/share/sip-tester/dtmf_2833_1.pcap\" /></action></nop>"
        "<nop test=\"panelside\" next=\"waitbye\" />" +
        ApartmentBye(400) + "<nop next=\"fin\" />" + "<label id=\"waitbye\" />" + kPanelBye +
        "<label id=\"fin\" />";
    Panel p(kAnswer, action);
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    constexpr int kCalls = 200;
    Usage v10, o10;
    for (int n = 1; n <= kCalls; n++) {
        SCOPED_TRACE(n);
        p.Emit("UART_EVENT_DIAL", n % 2 ? "2b00" : "2a00");
        if (n % 2) {
            ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("(Completed) RTSP: PLAY") >= n; }, 30s)) << sb.Stderr();
            p.Emit("UART_EVENT_BYE");
        }
        ASSERT_TRUE(p.Idle(n)) << sb.Stderr().substr(sb.Stderr().size() > 20000 ? sb.Stderr().size() - 20000 : 0);
        ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= n; }, 30s)) << p.SippOut();
        ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("(Completed) RTSP: TEARDOWN") >= n; }, 30s));
        if (n == 10) {
            v10 = UsageOf(sb, "velmoro.pid");
            o10 = UsageOf(sb, "orvenna.pid");
        }
    }
    Usage v = UsageOf(sb, "velmoro.pid"), o = UsageOf(sb, "orvenna.pid");
    EXPECT_EQ(v.fds, v10.fds);
    EXPECT_EQ(v.threads, v10.threads);
    EXPECT_EQ(o.fds, o10.fds);
    EXPECT_EQ(o.threads, o10.threads);
    if (!kSanitized) {
        EXPECT_LE(v.rss, v10.rss + 2048) << "velmoro grew from " << v10.rss << " kB";
        EXPECT_LE(o.rss, o10.rss + 4096) << "orvenna grew from " << o10.rss << " kB";
    }
    EXPECT_GT(v10.fds, 0);
    EXPECT_EQ(sb.CountStderr("Calling sip:42@127.0.0.1:5070 through account"), kCalls / 2);
    EXPECT_EQ(sb.CountStderr("Calling sip:43@127.0.0.1:5070 through account"), kCalls / 2);
    EXPECT_EQ(sb.CountStderr("All calls are done for apartment 42"), kCalls / 2);
    EXPECT_EQ(sb.CountStderr("(Completed) RTSP: SETUP"), kCalls);
    // No session is left at orvenna: each SETUP was torn down.
    EXPECT_EQ(sb.CountStderr("(Completed) RTSP: TEARDOWN"), kCalls);
    EXPECT_GT(sb.CountStderr("Open main door by DTMF"), 0);
}

}  // namespace
