// Door calls when something is wrong: an apartment whose answer cannot be
// read, a camera that refuses or fails, a registrar that vanishes mid-call,
// direct-dial rules that are broken, the handset taking a ringing call and
// an apartment call replacing an assistant call. Each ends with the call
// gone on both sides, velmoro idle again and one good call.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "door_call_support.h"
#include "harness.h"

using namespace harness;
using namespace door_call;

namespace {

constexpr const char kIdleLine[] = "Changed type from CALL_OUTGOING to EMPTY";
constexpr const char kSetErr[] = "DBusCmdReply 060036";

// The apartment answers 200 OK with a body that is no description at all.
const std::string kUnreadableAnswer = Answer200(R"(this is no session description
m=audio not-a-port RTP/AVP 8
)") + "<recv request=\"ACK\" crlf=\"true\" />\n";

// The apartment's reply to an answer it cannot use: the panel ends the call
// with a BYE, the apartment answers it.
TEST(VelmoroDoorCallFaults, UnreadableAnswerFromTheApartmentEndsTheCall)
{
    Panel p(kUnreadableAnswer, kPanelBye);
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    p.Emit("UART_EVENT_DIAL", "2a00");
    ASSERT_TRUE(sb.WaitStderr("call: unreadable SDP answer (Bad message): the call is ended", 30s)) << sb.Stderr();
    // The apartment got its BYE: the call is over on its side.
    ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= 1; }, 30s)) << p.SippLog() << sb.Stderr();
    ASSERT_TRUE(sb.WaitStderr("Baresip event CALL_CLOSED", 30s)) << sb.Stderr();
    // No picture was started for it, the prepared stream is gone, the handset never heard an answer.
    EXPECT_TRUE(sb.WaitStderr("(Completed) RTSP: TEARDOWN", 30s)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("(Inited) RTSP: SETUP"), 0);
    EXPECT_EQ(p.Frames(kAnswerFrame), 0);
    // A call that never got answered waits for the controller's hang-up.
    p.Emit("UART_EVENT_BYE");
    ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
    EXPECT_EQ(p.Frames(kBye), 1);
    std::string log = p.SippLog();
    EXPECT_NE(log.find("BYE sip:"), std::string::npos) << log;
}

// A call to an apartment whose offer cannot be read gets 488 before anything
// rings; the next call to the apartment rings its handset as usual.
TEST(VelmoroDoorCallFaults, UnreadableOfferGets488ThenTheNextCallRings)
{
    Panel p(kBusy, "");
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    ASSERT_EQ(sb.StandinCtl({"uart", "handset", "50"}).status, 0);
    std::string offer = ReadFile(kSippDir + "/uac_offer.xml");
    offer.replace(offer.find("<!--HDRS-->"), 11, "");
    offer.replace(offer.find("<!--MEDIA-->"), 12, "this is no session description\nm=audio not-a-port RTP/AVP 8");
    offer.replace(offer.find("<!--ACTION-->"), 13, "");
    std::ofstream(sb.StateDir() + "/bad.xml") << offer;
    sb.Exec({"timeout", "60", "sipp", "-sf", "/run/sandbox/bad.xml", "-i", "127.0.0.1", "-p", "5090", "-mp", "7000",
             "-m", "1", "-s", "0042", "127.0.0.1:5060", "-nostdin", "-trace_msg", "-message_file",
             "/run/sandbox/bad.log", "-recv_timeout", "5000"},
            90s);
    EXPECT_NE(ReadFile(sb.StateDir() + "/bad.log").find("SIP/2.0 488 Not Acceptable Here"), std::string::npos)
        << ReadFile(sb.StateDir() + "/bad.log");
    EXPECT_TRUE(sb.WaitStderr("call: unreadable SDP offer (Bad message)", 10s)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("Changed type from EMPTY"), 0);
    EXPECT_EQ(p.Frames("DBusCmdReply 1600312a00"), 0);

    std::string good = ReadFile(kSippDir + "/uac_invite.xml");
    good.replace(good.find("<!--ACTION-->"), 13, "<pause milliseconds=\"300\" />");
    std::ofstream(sb.StateDir() + "/good.xml") << good;
    ExecResult r = sb.Exec({"timeout", "60", "sipp", "-sf", "/run/sandbox/good.xml", "-i", "127.0.0.1", "-p", "5090",
                            "-mp", "7000", "-m", "1", "-s", "0042", "127.0.0.1:5060", "-nostdin", "-trace_msg",
                            "-message_file", "/run/sandbox/good.log"},
                           90s);
    EXPECT_EQ(r.status, 0) << ReadFile(sb.StateDir() + "/good.log");
    EXPECT_EQ(p.Frames("DBusCmdReply 1600312a00"), 1);
    EXPECT_TRUE(sb.WaitStderr("Changed type from CALL_INCOMING to EMPTY", 10s)) << sb.Stderr();
    EXPECT_TRUE(WaitFor([&] { return p.Frames(kBye) == 1; }, 10s));
}

// The camera refuses the panel's token (401), or a server answers 500 to
// DESCRIBE or SETUP: the call goes on without picture and ends as usual.
TEST(VelmoroDoorCallFaults, CameraRefusalsCostThePictureNotTheCall)
{
    // orvenna itself: root's field locked in the sandbox's shadow file, so the
    // Bearer token velmoro sends is none orvenna takes.
    {
        SCOPED_TRACE("orvenna answers 401");
        Panel p(kAnswer, ApartmentBye(500));
        ASSERT_TRUE(p.ok);
        Sandbox &sb = *p.sb;
        ASSERT_EQ(sb.Exec({"sh", "-c", "cp /etc/shadow /run/sandbox/shadow.good && "
                                      "sed -i 's/^root:[^:]*:/root:!:/' /etc/shadow"})
                      .status,
                  0);
        p.Emit("UART_EVENT_DIAL", "2a00");
        ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("(Completed) RTSP: OPTIONS rtsp://127.0.0.1:554/ch1/trackID=0 -> 401"), 1)
            << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("RTSP: OPTIONS rtsp://127.0.0.1:554/ch1/trackID=0 - Authorization is required"), 1);
        EXPECT_EQ(sb.CountStderr("Couldn't prepare stream. Perhaps orvenna was crashed."), 1);
        EXPECT_EQ(sb.CountStderr("(Inited) RTSP: DESCRIBE"), 0);
        EXPECT_EQ(sb.CountStderr("(Inited) RTSP: SETUP"), 0);
        // Both sides ended it: the apartment's BYE was answered, the controller got CMD_BYE.
        EXPECT_EQ(p.Frames(kAnswerFrame), 1);
        ASSERT_TRUE(WaitFor([&] { return p.Frames(kBye) == 1; }, 30s)) << sb.Stderr();
        ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= 1; }, 30s)) << p.SippLog();
        // The offer carried no SSRC of the camera.
        std::string log = p.SippLog();
        EXPECT_EQ(log.find("a=ssrc:"), std::string::npos) << log;

        // Root's field back: the next call has its picture.
        ASSERT_EQ(sb.Exec({"cp", "/run/sandbox/shadow.good", "/etc/shadow"}).status, 0);
        p.Emit("UART_EVENT_DIAL", "2a00");
        ASSERT_TRUE(p.Idle(2)) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("(Completed) RTSP: PLAY rtsp://127.0.0.1:554/ch1/trackID=0 -> 200"), 1)
            << sb.Stderr();
        EXPECT_TRUE(sb.WaitStderr("(Completed) RTSP: TEARDOWN rtsp://127.0.0.1:554/ch1/trackID=0 -> 200", 30s));
        ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= 2; }, 30s)) << p.SippLog();
        EXPECT_EQ(p.Frames(kBye), 2);
    }

    // A stand-in server for the failures orvenna does not produce.
    struct Case {
        const char *name;
        const char *plan;
        std::vector<std::string> lines;  // in velmoro's log, in order
        bool ssrc;                        // the offer named the camera's SSRC
    } cases[] = {
        {"DESCRIBE answered 500",
         "DESCRIBE=500",
         {"(Completed) RTSP: DESCRIBE rtsp://127.0.0.1:554/ch1/trackID=0 -> 500",
          "Couldn't prepare stream. Perhaps orvenna was crashed.", "Baresip event CALL_ESTABLISHED",
          "(Completed) RTSP: SETUP", "(Completed) RTSP: TEARDOWN"},
         false},
        {"DESCRIBE answered 401",
         "DESCRIBE=401",
         {"(Completed) RTSP: DESCRIBE rtsp://127.0.0.1:554/ch1/trackID=0 -> 401",
          "Couldn't prepare stream. Perhaps orvenna was crashed.", "Baresip event CALL_ESTABLISHED",
          "All calls are done for apartment 42"},
         false},
        {"SETUP answered 500",
         "SETUP=500,PLAY=454",
         {"RTSP SDP SSRC attribute: 5", "Baresip event CALL_ESTABLISHED",
          "(Completed) RTSP: SETUP rtsp://127.0.0.1:554/ch1/trackID=0 -> 500",
          "(Completed) RTSP: PLAY rtsp://127.0.0.1:554/ch1/trackID=0 -> 454", "(Completed) RTSP: TEARDOWN"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelExtras x;
        x.camera = SourceDir() + "/tests/integration/rtsp_standin.py";
        x.ready = "rtsp stand-in: listening";
        x.env = {std::string("RTSP_PLAN=") + c.plan};
        Panel p(kAnswer, ApartmentBye(500), false, {}, {}, x);
        ASSERT_TRUE(p.ok);
        Sandbox &sb = *p.sb;
        for (int n = 1; n <= 2; n++) {
            SCOPED_TRACE(n);
            p.Emit("UART_EVENT_DIAL", "2a00");
            ASSERT_TRUE(p.Idle(n)) << sb.Stderr();
            ASSERT_TRUE(WaitFor([&] { return p.Frames(kBye) == n; }, 30s)) << sb.Stderr();
            ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= n; }, 30s)) << p.SippLog();
            EXPECT_EQ(p.Frames(kAnswerFrame), n);
        }
        std::string err = sb.Stderr();
        size_t at = 0;
        for (const std::string &step : c.lines) {
            size_t f = err.find(step, at);
            EXPECT_NE(f, std::string::npos) << step << "\n" << err.substr(at, 6000);
            if (f != std::string::npos) at = f;
        }
        // Every prepared client was closed: each call prepared anew.
        EXPECT_EQ(sb.CountStderr("RTSP instance is already created"), 0);
        EXPECT_EQ(sb.CountStderr("(Inited) RTSP: OPTIONS"), 2);
        EXPECT_EQ(sb.CountStderr("CALL CLOSED. Answer type = CALL_OUTGOING, subtype = ANSWER_SIP, call_code = 200"), 2);
        std::string log = p.SippLog();
        EXPECT_EQ(log.find("a=ssrc:") != std::string::npos, c.ssrc) << log;
    }
}

// The apartment and registrar vanishes mid-call: the handset's hang-up ends
// the call, velmoro sees its registration fail, and once the registrar is
// back it registers again and the next call works.
TEST(VelmoroDoorCallFaults, RegistrarVanishesMidCallThenComesBack)
{
    PanelExtras x;
    // A short registration, so the loss is found soon.
    x.scenario = {{"expires=3600", "expires=4"}, {"Expires: 3600", "Expires: 4"}};
    Panel p(kAnswer, kPanelBye, false, {}, {}, x);
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    p.Emit("UART_EVENT_DIAL", "2a00");
    ASSERT_TRUE(sb.WaitStderr("(Completed) RTSP: PLAY", 30s)) << sb.Stderr();
    ASSERT_TRUE(WaitFor([&] { return p.Frames(kAnswerFrame) == 1; }, 30s)) << sb.Stderr();

    // The registrar (and apartment) is gone.
    std::string sipp = PidOf(sb, "sipp.pid");
    ASSERT_FALSE(sipp.empty());
    ASSERT_EQ(sb.Exec({"kill", "-TERM", sipp}).status, 0);
    ASSERT_TRUE(WaitFor([&] { return sb.Exec({"kill", "-0", sipp}).status != 0; }, 30s));

    p.Emit("UART_EVENT_BYE");
    ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
    EXPECT_TRUE(WaitFor([&] { return p.Frames(kBye) == 1; }, 30s)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitStderr("(Completed) RTSP: TEARDOWN", 30s)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitStderr("All calls are done for apartment 42", 10s));
    ASSERT_TRUE(sb.WaitStderr("Baresip event REGISTER_FAIL", 120s)) << sb.Stderr();
    // The line names the lost registrar.
    EXPECT_EQ(sb.CountStderr("register: sip:1001@127.0.0.1:5070 failed: 408"), 1) << sb.Stderr();

    // A press while unregistered dials nothing.
    p.Emit("UART_EVENT_DIAL", "2a00");

    // The registrar comes back, with the same scenario: it answers and waits for the panel's BYE.
    std::ofstream(sb.StateDir() + "/apartment2.xml") << ReadFile(sb.StateDir() + "/apartment.xml");
    std::thread back([&] {
        sb.Exec({"sh", "-c",
                 "echo $$ > /run/sandbox/sipp2.pid; exec timeout 200 sipp -sf /run/sandbox/apartment2.xml -i "
                 "127.0.0.1 -p 5070 -mp 6000 -nostdin -trace_msg -message_file /run/sandbox/sipp2.log -trace_logs "
                 "-log_file /run/sandbox/sipp2.calls > /run/sandbox/sipp2.out 2>&1"},
                240s);
    });
    int okBefore = sb.CountStderr("Baresip event REGISTER_OK");
    bool back_ok = WaitFor([&] { return sb.CountStderr("Baresip event REGISTER_OK") > okBefore; }, 150s);
    if (back_ok) {
        p.Emit("UART_EVENT_DIAL", "2a00");
        EXPECT_TRUE(WaitFor([&] { return p.Frames(kAnswerFrame) == 2; }, 30s)) << sb.Stderr();
        EXPECT_TRUE(WaitFor([&] { return sb.CountStderr("(Completed) RTSP: PLAY") >= 2; }, 30s)) << sb.Stderr();
        p.Emit("UART_EVENT_BYE");
        EXPECT_TRUE(p.Idle(2)) << sb.Stderr();
        EXPECT_TRUE(WaitFor(
            [&] {
                std::string t = ReadFile(sb.StateDir() + "/sipp2.calls");
                return t.find("DONE") != std::string::npos;
            },
            30s))
            << ReadFile(sb.StateDir() + "/sipp2.log");
    }
    std::string pid2 = PidOf(sb, "sipp2.pid");
    if (!pid2.empty()) sb.Exec({"kill", "-TERM", pid2});
    back.join();
    ASSERT_TRUE(back_ok) << sb.Stderr();
    // The press while unregistered dialled nothing: two INVITEs in all.
    EXPECT_EQ(sb.CountStderr("Calling sip:42@127.0.0.1:5070 through account"), 2);
}

// Broken direct-dial rules, then a gate call: the rules' error line, the
// controller's error frame, no call to a host made from them; then good rules
// and a good gate call.
TEST(VelmoroDoorCallFaults, MalformedGateRulesThenAGoodGateCall)
{
    const std::string longHost(128, 'h');
    struct Case {
        const char *name;
        std::string rules;
        std::string line;   // velmoro's line
        bool viaServer;     // direct mode off: the account's server is called (house and flat)
    } cases[] = {
        {"not JSON", R"({"directMode":true,"directRules":{"12":)",
         "Ошибка парсинга параметров настройки прямых звонков 1: ", true},
        {"not an object", R"([1,2,3])", "Ошибка парсинга параметров настройки прямых звонков 0: not an object", true},
        {"empty", "", "Ошибка чтения параметров настройки прямых звонков", true},
        {"directRules not an object", R"({"directMode":true,"directRules":[1]})", "Ошибка парсинга правил набора",
         false},
        {"house not an object", R"({"directMode":true,"directRules":{"12":"127.0.0.1:5070"}})",
         "Ошибка при вызове, правило набора для номера дома не задано: 12", false},
        {"host not a text", R"({"directMode":true,"directRules":{"12":{"1-40":5070}}})",
         "Ошибка, sip сервер не задан", false},
        {"host of 128 characters", R"({"directMode":true,"directRules":{"12":{"1-40":")" + longHost + R"("}}})",
         "Direct rule 1-40 of house 12: host longer than 127 characters refused", false},
        {"range text of 10 characters", R"({"directMode":true,"directRules":{"12":{"0000001-40":"127.0.0.1:5070"}}})",
         "range longer than 9 characters, skipped", false},
        {"host that is no URI host", R"({"directMode":true,"directRules":{"12":{"1-40":"evil@127.0.0.1;x=y"}}})",
         "Direct rule 1-40 of house 12: host cannot stand in a SIP URI, refused", false},
        {"directMode as a text", R"({"directMode":"true","directRules":{"12":{"1-40":"127.0.0.2:5070"}}})", "",
         true},
    };
    Panel p(kBusy, "", false, {{"gate_direct", R"({"directMode":true})"}});
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    int errs = 0, serverCalls = 0, reloads = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int before = c.line.empty() ? 0 : sb.CountStderr(c.line);
        int noServer = sb.CountStderr("Ошибка, sip сервер не задан");
        ASSERT_EQ(sb.StandinCtl({"store", "set", "gate_direct", c.rules}).status, 0);
        p.Emit("ReloadDirectRules");
        reloads++;
        p.Emit("UART_EVENT_DIAL_GATE", "0c000700");
        if (c.viaServer) {
            serverCalls++;
            // Registered with direct mode off: the account's server, house and flat; a gate call ends on its 486.
            ASSERT_TRUE(p.Idle(serverCalls)) << sb.Stderr();
            EXPECT_EQ(sb.CountStderr("Calling sip:00127@127.0.0.1:5070 through account"), serverCalls);
        } else {
            errs++;
            ASSERT_TRUE(WaitFor([&] { return p.Frames(kSetErr) == errs; }, 30s)) << sb.Stderr();
            EXPECT_EQ(sb.CountStderr("Ошибка, sip сервер не задан"), noServer + 1);
        }
        if (!c.line.empty()) {
            EXPECT_GT(sb.CountStderr(c.line), before) << sb.Stderr();
        }
        // No call was made to anything the rules named, and the state never left idle for one.
        EXPECT_EQ(sb.CountStderr("Calling sip:"), serverCalls) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("Changed type from EMPTY"), serverCalls);
        EXPECT_EQ(p.Frames(kSetErr), errs);
    }
    EXPECT_EQ(sb.CountStderr("Calling to 12 house 7 flat..."), serverCalls);

    // Good rules: the gate call goes to the rule's host as the flat alone.
    ASSERT_EQ(sb.StandinCtl({"store", "set", "gate_direct",
                             R"({"directMode":true,"directRules":{"12":{"1-40":"127.0.0.1:5070"}}})"})
                  .status,
              0);
    p.Emit("ReloadDirectRules");
    p.Emit("UART_EVENT_DIAL_GATE", "0c000700");
    ASSERT_TRUE(p.Idle(serverCalls + 1)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("Calling sip:7@127.0.0.1:5070 through account"), 1) << sb.Stderr();
    EXPECT_EQ(p.Frames(kSetErr), errs);
    ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= serverCalls + 1; }, 30s)) << p.SippLog();
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
}

// The handset picks up while the apartment still rings: the SIP leg is
// cancelled, the visitor talks to the handset until it hangs up. An answer
// after the apartment took the call changes nothing.
TEST(VelmoroDoorCallFaults, HandsetTakesOverARingingDoorCall)
{
    Panel p("", kPanelCancel);
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    for (int n = 1; n <= 2; n++) {
        SCOPED_TRACE(n);
        p.Emit("UART_EVENT_DIAL", "2a00");
        ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("Baresip event CALL_RINGING") >= n; }, 30s)) << sb.Stderr();
        p.Emit("UART_EVENT_ANSWER");
        ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("CALL_OUTGOING: changed subtype from WAIT to ANSWER_UART") >= n; },
                            30s))
            << sb.Stderr();
        // The apartment's leg is cancelled and the stream prepared for it torn down.
        ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= n; }, 30s)) << p.SippLog();
        ASSERT_TRUE(WaitFor([&] { return sb.CountStderr("(Completed) RTSP: TEARDOWN") >= n; }, 30s)) << sb.Stderr();
        EXPECT_TRUE(WaitFor(
            [&] { return sb.CountStderr("CALL CLOSED. Answer type = CALL_OUTGOING, subtype = ANSWER_UART") >= n; },
            30s))
            << sb.Stderr();
        // The handset's call goes on until it hangs up.
        EXPECT_EQ(sb.CountStderr(kIdleLine), n - 1);
        EXPECT_EQ(p.Frames(kBye), n - 1);
        p.Emit("UART_EVENT_BYE");
        ASSERT_TRUE(p.Idle(n)) << sb.Stderr();
        EXPECT_TRUE(WaitFor([&] { return p.Frames(kBye) == n; }, 30s));
        EXPECT_EQ(sb.CountStderr("All calls are done for apartment 42"), n);
    }
    EXPECT_EQ(p.Frames(kAnswerFrame), 0);
    EXPECT_EQ(sb.CountStderr("(Inited) RTSP: SETUP"), 0);
    EXPECT_EQ(sb.CountStderr("Calling sip:42@127.0.0.1:5070 through account"), 2);
}

TEST(VelmoroDoorCallFaults, HandsetAnswerAfterTheApartmentAnsweredChangesNothing)
{
    Panel p(kAnswer, ApartmentBye(1500));
    ASSERT_TRUE(p.ok);
    Sandbox &sb = *p.sb;
    p.Emit("UART_EVENT_DIAL", "2a00");
    ASSERT_TRUE(sb.WaitStderr("(Completed) RTSP: PLAY", 30s)) << sb.Stderr();
    p.Emit("UART_EVENT_ANSWER");
    ASSERT_TRUE(sb.WaitStderr("UART_EVENT_ANSWER\n", 10s)) << sb.Stderr();
    ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("ANSWER_UART"), 0);
    EXPECT_EQ(sb.CountStderr("CALL CLOSED. Answer type = CALL_OUTGOING, subtype = ANSWER_SIP, call_code = 200"), 1);
    ASSERT_TRUE(WaitFor([&] { return p.CallsDone() >= 1; }, 30s)) << p.SippLog();
    EXPECT_EQ(p.Frames(kBye), 1);
}

// An assistant call the handset answered, replaced by a call to an
// apartment: the assistant's caller is hung up, the handset hears BYE and
// then the new call's CALL_TH; it answers that one.
TEST(VelmoroDoorCallFaults, ApartmentCallReplacesAnAssistantCall)
{
    SandboxOptions o;
    o.storeValues = {{"velmoro_server", "127.0.0.1:5070"}, {"velmoro_login", "1001"}, {"velmoro_pass", "x"},
                     {"assist_enable", "1"}, {"assist_online", "1"}};
    Sandbox sb(o);
    ASSERT_EQ(sb.StandinCtl({"uart", "handset", "50"}).status, 0);
    ASSERT_TRUE(sb.Start({Velmoro(), "--debug=1"}));
    ASSERT_TRUE(sb.WaitStderr("set_credentials success!", 30s)) << sb.Stderr();

    // The assistant's caller waits for the panel's BYE.
    std::string sc = ReadFile(kSippDir + "/uac_invite.xml");
    std::string first = sc;
    first.replace(first.find("<!--ACTION-->"), 13, std::string(kPanelBye) + "<nop next=\"fin\" />");
    first.replace(first.find("</scenario>"), 11, "<label id=\"fin\" />\n</scenario>");
    std::ofstream(sb.StateDir() + "/assist.xml") << first;
    std::string second = sc;
    second.replace(second.find("<!--ACTION-->"), 13, "<pause milliseconds=\"500\" />");
    std::ofstream(sb.StateDir() + "/apartment.xml") << second;

    ExecResult assist;
    std::thread t([&] {
        assist = sb.Exec({"timeout", "60", "sipp", "-sf", "/run/sandbox/assist.xml", "-i", "127.0.0.1", "-p", "5090",
                          "-mp", "7000", "-m", "1", "-s", "asterisk", "127.0.0.1:5060", "-nostdin", "-trace_msg",
                          "-message_file", "/run/sandbox/assist.log"},
                         90s);
    });
    bool answered = WaitFor([&] { return sb.CountStderr("Changed type from EMPTY to ASSISTANT") == 1; }, 30s) &&
                    WaitFor([&] { return ReadFile(sb.StateDir() + "/assist.log").find("SIP/2.0 200 OK") !=
                                         std::string::npos; },
                            30s);
    ExecResult apt;
    if (answered) {
        apt = sb.Exec({"timeout", "60", "sipp", "-sf", "/run/sandbox/apartment.xml", "-i", "127.0.0.1", "-p", "5092",
                       "-mp", "7100", "-m", "1", "-s", "0042", "127.0.0.1:5060", "-nostdin", "-trace_msg",
                       "-message_file", "/run/sandbox/apartment.log"},
                      90s);
    }
    t.join();
    ASSERT_TRUE(answered) << sb.Stderr();
    EXPECT_EQ(assist.status, 0) << ReadFile(sb.StateDir() + "/assist.log");
    EXPECT_EQ(apt.status, 0) << ReadFile(sb.StateDir() + "/apartment.log");
    EXPECT_NE(ReadFile(sb.StateDir() + "/apartment.log").find("SIP/2.0 200 OK"), std::string::npos);
    ASSERT_TRUE(sb.WaitStderr("Changed type from CALL_INCOMING to EMPTY", 30s)) << sb.Stderr();

    std::string err = sb.Stderr();
    size_t at = 0;
    for (const std::string &step : std::vector<std::string>{
             "Incoming assist call", "Changed type from EMPTY to ASSISTANT", "Incoming call to sip:0042@",
             "Changed type from ASSISTANT to EMPTY", "Changed type from EMPTY to CALL_INCOMING",
             "CALL_INCOMING: changed subtype from IDLE to WAIT", "Changed type from CALL_INCOMING to EMPTY"}) {
        size_t f = err.find(step, at);
        EXPECT_NE(f, std::string::npos) << step << "\n" << err.substr(at, 6000);
        if (f != std::string::npos) at = f;
    }
    // The handset: CALL_TH for the assistant, BYE, CALL_TH for apartment 42, BYE at the end.
    std::vector<std::string> frames;
    for (const std::string &f : CallFrames(sb))
        if (f.find(" 160031") != std::string::npos || f.find(" 060020") != std::string::npos) frames.push_back(f);
    std::vector<std::string> want = {"DBusCmdReply 1600310000", kBye, "DBusCmdReply 1600312a00", kBye};
    EXPECT_EQ(frames, want);
    // The replaced call's close did not end the new one.
    EXPECT_EQ(sb.CountStderr("Changed type from CALL_INCOMING to EMPTY"), 1);
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
}

}  // namespace
