/*
 * Checks how the direct-call settings are read from JSON and how a house and flat are then matched
 * to a host. Rules builds the settings text, load_direct_rules_text takes it in, and
 * direct_rule_lookup searches what was stored. The mode flag lives in the CallCore, but the rules
 * are shared by the whole process, so a load replaces those of the case before and each test ends
 * by clearing them. The last test carries the result on to the host and user that a gate call
 * would dial.
 */
#include "direct.h"

#include <gtest/gtest.h>

#include <string>

#include "logger.h"
#include "stderr_capture.h"

namespace {

// One question to the loaded rules. An empty host means that the lookup must return 0 and leave
// the zeroed buffer empty.
struct Lookup {
    uint16_t house, flat;
    const char *host;  // "" when none
};

// direct is the mode expected after the load, not an input; the input is in json. log needs to be
// just a part of the printed text.
struct Case {
    const char *name;
    std::string json;
    bool direct;
    std::vector<Lookup> lookups;
    const char *log;  // a line printed by the load or the lookups ("" none checked)
};

// The ranges and the mode are pasted in as raw JSON, so a case can pass members of a wrong type.
// Rules("1", "\"1-9\":\"a\"") gives {"directMode":false,"directRules":{"1":{"1-9":"a"}}}.
std::string Rules(const std::string &house, const std::string &ranges, const std::string &mode = "false")
{
    return "{\"directMode\":" + mode + ",\"directRules\":{\"" + house + "\":{" + ranges + "}}}";
}

TEST(DirectRules, LoadAndLookupTable)
{
    // One case points at the second character of this string to get a host of 127 characters, so
    // the string must outlive the table.
    const std::string longHost(128, 'h');
    // Bounds are inclusive and members are tried in order: flat 15 fits both 1-20 and 10-30 and
    // gets the first. A member of ten characters, such as 00001-0009, or a value that is not a
    // text is passed over and the search goes on. A refused host ends it instead: with a host of
    // 128 characters under 1-9, flat 3 gets nothing although 1-10 would also fit.
    const Case cases[] = {
        {"range 1-40 of house 12", Rules("12", "\"1-40\":\"gate.example\""), false,
         {{12, 7, "gate.example"}, {12, 1, "gate.example"}, {12, 40, "gate.example"}, {12, 41, ""}, {12, 0, ""},
          {13, 7, ""}},
         ""},
        {"0-10 never matches", Rules("1", "\"0-10\":\"a\""), false, {{1, 0, ""}, {1, 5, ""}, {1, 10, ""}}, ""},
        {"5-5 matches 5 only", Rules("1", "\"5-5\":\"a\""), false, {{1, 4, ""}, {1, 5, "a"}, {1, 6, ""}}, ""},
        {"10-5 matches nothing", Rules("1", "\"10-5\":\"a\""), false, {{1, 5, ""}, {1, 7, ""}, {1, 10, ""}}, ""},
        {"overlaps: first member wins", Rules("1", "\"1-20\":\"first\",\"10-30\":\"second\""), false,
         {{1, 15, "first"}, {1, 25, "second"}}, ""},
        {"leading minus and double minus", Rules("1", "\"-3-4\":\"a\",\"6--8\":\"b\""), false,
         {{1, 3, "a"}, {1, 7, "b"}}, ""},
        {"one bound only", Rules("1", "\"5\":\"a\",\"5-\":\"b\""), false, {{1, 5, ""}}, ""},
        {"house 0 under the name 0", Rules("0", "\"1-9\":\"zero\""), false, {{0, 3, "zero"}}, ""},
        {"directMode true", Rules("1", "\"1-9\":\"a\"", "true"), true, {{1, 3, "a"}}, ""},
        {"directMode as text true stays off", Rules("1", "\"1-9\":\"a\"", "\"true\""), false, {{1, 3, "a"}}, ""},
        {"directMode 1 stays off", Rules("1", "\"1-9\":\"a\"", "1"), false, {}, ""},
        {"value not a text does not match", Rules("1", "\"1-9\":5,\"1-20\":\"b\""), false, {{1, 3, "b"}}, ""},
        {"member longer than 9 skipped", Rules("1", "\"00001-0009\":\"a\",\"1-9\":\"b\""), false, {{1, 3, "b"}},
         "range longer than 9 characters"},
        {"host of 127 characters taken", Rules("1", "\"1-9\":\"" + longHost.substr(1) + "\""), false,
         {{1, 3, longHost.c_str() + 1}}, ""},
        {"host of 128 characters refused", Rules("1", "\"1-9\":\"" + longHost + "\",\"1-10\":\"b\""), false,
         {{1, 3, ""}}, "host longer than 127 characters refused"},
        {"host that cannot stand in a URI", Rules("1", "\"1-9\":\"a b>\""), false, {{1, 3, ""}},
         "host cannot stand in a SIP URI"},
        {"host with user part", Rules("1", "\"1-9\":\"x@evil\""), false, {{1, 3, ""}},
         "host cannot stand in a SIP URI"},
        {"host with port and IPv6", Rules("1", "\"1-9\":\"[::1]:5070\""), false, {{1, 3, "[::1]:5070"}}, ""},
        {"no directRules", "{\"directMode\":true}", true, {{1, 1, ""}}, "Ошибка парсинга правил набора"},
        {"no rules for the house", Rules("1", "\"1-9\":\"a\""), false, {{2, 1, ""}},
         "Ошибка при вызове, правило набора для номера дома не задано: 2"},
        {"not JSON", "{\"directMode\":", false, {{1, 1, ""}},
         "Ошибка парсинга параметров настройки прямых звонков 1: "},
        {"not an object", "[1,2]", false, {{1, 1, ""}}, "Ошибка парсинга параметров настройки прямых звонков"},
    };
    LogSetLevel(LOG_LEVEL_DEBUG);
    for (const Case &c : cases) {
        CallCore core;
        // Starts from the opposite of the expected mode, so the check passes only if the load
        // itself wrote the flag, even for text that is not JSON.
        core.direct_mode = !c.direct;
        // The capture spans the load and the lookups, because some lines, such as the one for a
        // refused host, are printed by either step.
        StderrCapture cap;
        load_direct_rules_text(core, c.json.c_str());
        EXPECT_EQ(core.direct_mode, c.direct) << c.name;
        for (const Lookup &l : c.lookups) {
            char host[kDirectHostSize] = {};
            int r = direct_rule_lookup(l.house, l.flat, host);
            EXPECT_EQ(r, *l.host ? 1 : 0) << c.name << " " << l.house << "/" << l.flat;
            EXPECT_STREQ(host, l.host) << c.name << " " << l.house << "/" << l.flat;
        }
        std::string out = cap.Text();
        if (*c.log) {
            EXPECT_NE(out.find(c.log), std::string::npos) << c.name << "\n" << out;
        }
    }
    LogSetLevel(6);
    direct_rules_clear();
}

// A null and an empty text count as a missing value: an error is printed and direct mode goes off,
// but the rules of the last load still answer.
TEST(DirectRules, MissingValueKeepsTheRulesButTurnsDirectModeOff)
{
    CallCore core;
    load_direct_rules_text(core, Rules("1", "\"1-9\":\"a\"", "true").c_str());
    ASSERT_TRUE(core.direct_mode);
    LogSetLevel(LOG_LEVEL_DEBUG);
    for (const char *missing : {static_cast<const char *>(nullptr), ""}) {
        StderrCapture cap;
        load_direct_rules_text(core, missing);
        EXPECT_NE(cap.Text().find("Ошибка чтения параметров настройки прямых звонков"), std::string::npos);
        EXPECT_FALSE(core.direct_mode);
        char host[kDirectHostSize] = {};
        EXPECT_EQ(direct_rule_lookup(1, 3, host), 1);
        EXPECT_STREQ(host, "a");
    }
    // A text that does not parse replaces them with nothing usable.
    {
        StderrCapture cap;
        load_direct_rules_text(core, "nonsense");
        char host[kDirectHostSize] = {};
        EXPECT_EQ(direct_rule_lookup(1, 3, host), 0);
    }
    LogSetLevel(6);
    direct_rules_clear();
}

// House 12, flats 1-40 to H: who is called, and as which user.
TEST(DirectRules, GateCallHostAndUser)
{
    // The host depends on both flags, the user on direct mode alone. Unregistered with direct mode
    // off still calls H, but as 00127; the server is used only when registered with direct mode
    // off.
    struct Case {
        bool direct, registered;
        const char *host, *user;
    } cases[] = {
        {true, true, "H", "7"},
        {true, false, "H", "7"},
        {false, false, "H", "00127"},
        {false, true, "sip.server", "00127"},
    };
    LogSetLevel(6);
    for (const Case &c : cases) {
        CallCore core;
        load_direct_rules_text(core, Rules("12", "\"1-40\":\"H\"", c.direct ? "true" : "false").c_str());
        core.sip_registered = c.registered;
        char host[kDirectHostSize] = {};
        ASSERT_EQ(direct_gate_host(core, 12, 7, "sip.server", host), 1);
        EXPECT_STREQ(host, c.host);
        CallEvent e;
        e.kind = EV_UART_DIAL_GATE;
        e.house = 12;
        // The house comes from the event but the flat from the core, so both have to be set before
        // the user is built.
        core.apartment = 7;
        char user[64];
        ASSERT_EQ(call_dial_user(core, e, user, sizeof user), 1);
        EXPECT_STREQ(user, c.user);
    }
    direct_rules_clear();
}

}  // namespace
