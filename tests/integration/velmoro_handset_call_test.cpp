// Calls that ring the analog handset through the door controller: an
// incoming SIP call to an apartment, and the offline assistant's prompt after
// the door was opened by button. The stand-in's handset mode picks up.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

const std::string kSippDir = SourceDir() + "/tests/integration/sipp";

// `more` is appended after the account's own values without a check for duplicates, so a repeated
// key stays in the list twice.
SandboxOptions Account(std::vector<std::pair<std::string, std::string>> more = {})
{
    SandboxOptions o;
    o.storeValues = {{"velmoro_server", "127.0.0.1:5070"}, {"velmoro_login", "1001"}, {"velmoro_pass", "x"}};
    o.storeValues.insert(o.storeValues.end(), more.begin(), more.end());
    return o;
}

// Matches whole records, not prefixes, and reads them afresh on each call, so it can be polled
// inside WaitFor.
int Count(Sandbox &sb, const std::string &line)
{
    auto v = StandinRecords(sb, "uart");
    return int(std::count(v.begin(), v.end(), line));
}

TEST(VelmoroHandsetCall, IncomingCallRingsTheApartmentHandset)
{
    struct Case {
        const char *name;
        const char *user;    // the called user
        const char *online;  // assist_online
        const char *reply;   // the controller's reply to CALL_TH
        const char *status;  // the caller's final answer
        // The last two bytes are the apartment, low byte first: user 0042 is 42 = 0x2a, giving
        // 2a00. Assistant calls ring apartment 0, giving 0000.
        const char *callTh;  // the CALL_TH body, "" none
        // Null means the call is refused before it gets a type. A ring the controller refuses
        // still has one, since the type is set all the same.
        const char *type;    // the type the call had
    } cases[] = {
        {"handset picks up", "0042", "1", "01", "SIP/2.0 200 OK", "DBusCmdReply 1600312a00", "CALL_INCOMING"},
        {"controller refuses to ring", "0042", "1", "empty", "SIP/2.0 486 Busy Here", "DBusCmdReply 1600312a00",
         "CALL_INCOMING"},
        {"assist call while online", "asterisk", "1", "01", "SIP/2.0 200 OK", "DBusCmdReply 1600310000", "ASSISTANT"},
        {"assist call while offline", "asterisk", "0", "01", "SIP/2.0 486 Busy Here", "", nullptr},
        {"12-character assist user", "a1b2c3d4e5f6", "1", "01", "SIP/2.0 200 OK", "DBusCmdReply 1600310000",
         "ASSISTANT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new sandbox per case keeps earlier cases out of the counts below.
        Sandbox sb(Account({{"assist_enable", "1"}, {"assist_online", c.online}}));
        ASSERT_EQ(sb.StandinCtl({"uart", "handset", "50"}).status, 0);
        ASSERT_EQ(sb.StandinCtl({"uart", "reply", "31", c.reply}).status, 0);
        ASSERT_TRUE(sb.Start({Velmoro(), "--debug=1"}));
        ASSERT_TRUE(sb.WaitStderr("set_credentials success!", 30s)) << sb.Stderr();
        std::string sc = ReadFile(kSippDir + "/uac_invite.xml");
        // 13 is the length of the marker "<!--ACTION-->". Without the marker in the scenario,
        // find() gives npos and replace() throws.
        sc.replace(sc.find("<!--ACTION-->"), 13, "<pause milliseconds=\"300\" />");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // sipp reads it.
        std::ofstream(sb.StateDir() + "/caller.xml") << sc;
        // The inner 60 s timeout ends a stuck sipp before the outer 90 s limit. The verdict comes
        // from the message log, not from sipp's exit status.
        sb.Exec({"timeout", "60", "sipp", "-sf", "/run/sandbox/caller.xml", "-i", "127.0.0.1", "-p", "5090", "-mp",
                 "7000", "-m", "1", "-s", c.user, "127.0.0.1:5060", "-nostdin", "-trace_msg", "-message_file",
                 "/run/sandbox/sipp.log"},
                90s);
        std::string log = ReadFile(sb.StateDir() + "/sipp.log");
        EXPECT_NE(log.find(c.status), std::string::npos) << log;
        if (std::string(c.user) == "0042") {
            EXPECT_TRUE(sb.WaitStderr("Incoming call to sip:0042@127.0.0.1:5060 (0042)", 10s)) << sb.Stderr();
        }
        EXPECT_EQ(Count(sb, c.callTh), *c.callTh ? 1 : 0);
        bool answered = std::string(c.status) == "SIP/2.0 200 OK";
        if (c.type) {
            EXPECT_TRUE(sb.WaitStderr(std::string("Changed type from ") + c.type + " to EMPTY", 10s)) << sb.Stderr();
        } else {
            EXPECT_EQ(sb.CountStderr("Changed type from EMPTY"), 0) << sb.Stderr();
        }
        if (answered) {
            EXPECT_TRUE(sb.WaitStderr("UART_EVENT_ANSWER", 10s));
        }
        // The handset is put down only for a call it carried.
        EXPECT_TRUE(WaitFor([&] { return Count(sb, "DBusCmdReply 060020") == (answered ? 1 : 0); }, 10s))
            << sb.Stderr();
        // Shutdown is part of the test: SIGTERM must lead to exit status 0 within 30 s.
        sb.Signal(SIGTERM);
        EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
    }
}

TEST(VelmoroHandsetCall, OfflinePromptAfterTheButtonOpenedTheDoor)
{
    Sandbox sb(Account({{"assist_enable", "1"}, {"assist_online", "0"}}));
    ASSERT_EQ(sb.StandinCtl({"uart", "handset", "50"}).status, 0);
    ASSERT_TRUE(sb.Start({"sh", "-c",
                          SourceDir() + "/tools/prompt-sink --record /run/sandbox/sink.rec & exec " + Velmoro() +
                              " --debug=1"}));
    ASSERT_TRUE(sb.WaitStderr("set_credentials success!", 30s)) << sb.Stderr();
    ASSERT_EQ(sb.StandinCtl({"uart", "emit", "UART_EVENT_OPEN", "01"}).status, 0);
    // CALL_TH(0), the handset picks up, the phrase plays, CMD_BYE.
    ASSERT_TRUE(WaitFor([&] { return Count(sb, "DBusCmdReply 060020") == 1; }, 30s)) << sb.Stderr();
    // This line follows the BYE frame, so waiting for it lets the first play finish before the
    // next press.
    EXPECT_TRUE(sb.WaitStderr("Changed type from ASSISTANT to EMPTY", 10s)) << sb.Stderr();
    std::vector<std::string> frames = StandinRecords(sb, "uart");
    std::vector<std::string> want = {"DBusCmdReply 1600310000", "DBusCmdReply 060020"};
    // Comparing the whole list also catches extra or misordered frames, which a count of one frame
    // would miss.
    EXPECT_EQ(frames, want);
    std::string rec = ReadFile(sb.StateDir() + "/sink.rec");
    EXPECT_FALSE(rec.empty()) << "no datagram reached the audio player";
    // The next press plays again.
    ASSERT_EQ(sb.StandinCtl({"uart", "emit", "UART_EVENT_OPEN", "01"}).status, 0);
    // The total covers both presses: one BYE from each.
    EXPECT_TRUE(WaitFor([&] { return Count(sb, "DBusCmdReply 060020") == 2; }, 30s)) << sb.Stderr();
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
}

TEST(VelmoroHandsetCall, ForcedNotificationPlaysItsRepeatsThenHangsUp)
{
    // No assistant settings are given: a forced notification plays without them.
    Sandbox sb(Account());
    ASSERT_EQ(sb.StandinCtl({"uart", "handset", "50"}).status, 0);
    ASSERT_TRUE(sb.Start({"sh", "-c",
                          SourceDir() + "/tools/prompt-sink --record /run/sandbox/sink.rec & exec " + Velmoro() +
                              " --debug=1"}));
    ASSERT_TRUE(sb.WaitStderr("set_credentials success!", 30s)) << sb.Stderr();
    std::string json = R"({"path":"/media/assistant/button/neutral/1.wav","repeat":2})";
    ASSERT_EQ(sb.StandinCtl({"uart", "emit", "NotificationForcedPlay", ToHex(json)}).status, 0);
    ASSERT_TRUE(WaitFor([&] { return Count(sb, "DBusCmdReply 060020") == 1; }, 60s)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitStderr("Changed type from NOTIFICATION to EMPTY", 10s)) << sb.Stderr();
    std::vector<std::string> frames = StandinRecords(sb, "uart");
    // Both repeats share one ring: "repeat":2 still gives a single CALL_TH and a single BYE, not a
    // pair for each.
    std::vector<std::string> want = {"DBusCmdReply 1600310000", "DBusCmdReply 060020"};
    EXPECT_EQ(frames, want);
    EXPECT_FALSE(ReadFile(sb.StateDir() + "/sink.rec").empty());
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
}

}  // namespace
