// The door-controller stand-in's handset mode: a confirmed CMD_CALL_TH is
// picked up by the analog handset after the delay the test sets, and the
// emitted events are recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

// Prints every qe.tarvix.Signal signal to standard error as "SIGNAL member hex".
const char kListener[] =
    "import sys, dbus, dbus.mainloop.glib\n"
    "from gi.repository import GLib\n"
    "dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)\n"
    "bus = dbus.SystemBus()\n"
    "def got(*args, **kw):\n"
    "    data = bytes(args[0]).hex() if args else '-'\n"
    "    sys.stderr.write('SIGNAL %s %s\\n' % (kw['member'], data or '-'))\n"
    "    sys.stderr.flush()\n"
    "bus.add_signal_receiver(got, dbus_interface='qe.tarvix.Signal', member_keyword='member', byte_arrays=True)\n"
    "sys.stderr.write('listening\\n')\n"
    "sys.stderr.flush()\n"
    "GLib.MainLoop().run()\n";

std::vector<std::string> Emitted(Sandbox &sb)
{
    std::vector<std::string> v;
    std::string out = sb.StandinCtl({"uart", "emitted"}).out;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        v.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

TEST(UartHandset, AnswersConfirmedCallsAfterTheDelay)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({"python3", "-c", kListener}));
    ASSERT_TRUE(sb.WaitStderr("listening", 20s));
    struct Case {
        const char *name;
        const char *handset;  // "off" or a delay
        const char *reply;    // the controller's reply to CALL_TH
        std::string body;     // dbus-send bytes
        const char *answer;   // the emitted event's payload, "" none
    } cases[] = {
        {"apartment 42 after 50 ms", "50", "01", "0x16,0x00,0x31,0x2a,0x00", "2a00"},
        {"apartment 298 at once", "0", "01", "0x16,0x00,0x31,0x2a,0x01", "2a01"},
        {"refused call is not answered", "0", "empty", "0x16,0x00,0x31,0x05,0x00", ""},
        {"other commands ring nothing", "0", "01", "0x06,0x00,0x20", ""},
        {"handset mode off", "off", "01", "0x16,0x00,0x31,0x07,0x00", ""},
    };
    std::vector<std::string> expected;
    int n = 0;
    for (const Case &c : cases) {
        ASSERT_EQ(sb.StandinCtl({"uart", "handset", c.handset}).status, 0) << c.name;
        ASSERT_EQ(sb.StandinCtl({"uart", "reply", "31", c.reply}).status, 0) << c.name;
        ExecResult r = sb.Exec({"dbus-send", "--system", "--print-reply", "--reply-timeout=5000",
                                "--dest=qe.tarvix.uart", "/qe/tarvix/Method", "qe.tarvix.Method.DBusCmdReply",
                                "array:byte:" + c.body});
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        if (*c.answer) {
            EXPECT_TRUE(sb.WaitStderr(std::string("SIGNAL UART_EVENT_ANSWER ") + c.answer, 10s)) << c.name;
            expected.push_back(std::string("UART_EVENT_ANSWER ") + c.answer + " handset");
        }
        // A marker after each case: whatever the handset would emit for it
        // comes before the marker (timers of 0 ms run first).
        std::string marker = "MARK" + std::to_string(n++);
        ASSERT_EQ(sb.StandinCtl({"uart", "emit", marker, ""}).status, 0);
        ASSERT_TRUE(sb.WaitStderr("SIGNAL " + marker, 10s));
        expected.push_back(marker + " - ctl");
    }
    EXPECT_EQ(Emitted(sb), expected);
    EXPECT_EQ(sb.CountStderr("SIGNAL UART_EVENT_ANSWER"), 2);
}

}  // namespace
