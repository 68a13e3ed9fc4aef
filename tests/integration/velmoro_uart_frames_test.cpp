// The frames of the call flows as the door-controller service receives them
// over the bus, and what its replies make of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

TEST(VelmoroUartFrames, BodiesAtTheControllerAndReplyLengths)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> replies;  // code -> reply
        const char *apartment;
        std::string out;
        std::vector<std::string> records;
    } cases[] = {
        {"defaults", {}, "42",
         "CALL_TH 1\nBYE 1\nSET_ERR 1\nOPEN_DOOR1 1\nOPEN_DOOR2 1\nANSWER 1\n",
         {"DBusCmdReply 1600312a00", "DBusCmdReply 060020", "DBusCmdReply 060036", "DBusCmdReply 0e002201",
          "DBusCmdReply 0e002202", "DBusCmd 060021"}},
        // Longer replies are cut to the frame; refusals and silence give 0.
        {"refused and long replies", {{"31", "empty"}, {"20", "0102030405060708"}, {"36", "error"}, {"22", "none"}},
         "298", "CALL_TH 0\nBYE 8\nSET_ERR 0\nOPEN_DOOR1 0\nOPEN_DOOR2 0\nANSWER 1\n",
         {"DBusCmdReply 1600312a01", "DBusCmdReply 060020", "DBusCmdReply 060036", "DBusCmdReply 0e002201",
          "DBusCmdReply 0e002202", "DBusCmd 060021"}},
    };
    for (const Case &c : cases) {
        Sandbox sb;
        ASSERT_TRUE(sb.Start({"sleep", "300"}));
        for (const auto &[code, reply] : c.replies) ASSERT_EQ(sb.StandinCtl({"uart", "reply", code, reply}).status, 0);
        ExecResult r = sb.Exec({Fixture("uart_frames_send"), c.apartment}, 60s);
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.out, c.out) << c.name << r.err;
        EXPECT_TRUE(WaitFor([&] { return StandinRecords(sb, "uart").size() == c.records.size(); }, 10s)) << c.name;
        EXPECT_EQ(StandinRecords(sb, "uart"), c.records) << c.name;
    }
}

}  // namespace
