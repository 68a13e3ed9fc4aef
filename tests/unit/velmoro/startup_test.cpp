/*
 * Table-driven checks of the startup code: finding a command-line option, reading the settings
 * from a key store, parsing the defaults text, and matching boot-environment lines and log levels.
 * The settings test puts a fake getter in place of the store. For each case it loads g_store,
 * clears g_asked, calls the reader, and then compares both the resulting settings and the sequence
 * of keys asked. Those two globals carry over between cases unless they are reset first. The other
 * tests hand their input over directly and share no state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "startup.h"
#include "sys_pipe.h"

namespace {

// The result is the word after the first argument that is exactly one dash plus the name. Slot 0
// is not searched, so {"-conf_path", "/argv0"} gives null, and so does an option that ends the
// list with no word after it. When the option occurs twice the first one wins: "/a", not "/b".
TEST(GetArgValue, FirstOptionWordFollowedByAWord)
{
    struct Case {
        std::vector<const char *> argv;
        const char *expect;
    } cases[] = {
        {{"velmoro", "-conf_path", "/x"}, "/x"},
        {{"velmoro", "-conf_path"}, nullptr},
        {{"velmoro"}, nullptr},
        {{"velmoro", "--conf_path", "/x"}, nullptr},
        {{"velmoro", "conf_path", "/x"}, nullptr},
        {{"-conf_path", "/argv0"}, nullptr},
        {{"velmoro", "-conf_path", "/a", "-conf_path", "/b"}, "/a"},
        {{"velmoro", "-other", "-conf_path", "/y"}, "/y"},
    };
    for (auto &c : cases) {
        const char *got = get_arg_value(static_cast<int>(c.argv.size()), const_cast<char **>(c.argv.data()),
                                        "conf_path");
        if (c.expect) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.expect);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

// A store stand-in that records the order of the keys asked.
std::map<std::string, std::string> g_store;
// A key read twice would appear twice here, so comparing the whole vector catches repeated and
// superfluous reads as well as a wrong order.
std::vector<std::string> g_asked;
// Returns a heap copy made by strdup, or null for a key the store lacks. A key stored as "" comes
// back as an empty text, which lets the cases tell "missing" from "empty".
char *FakeGet(const char *group, const char *key)
{
    EXPECT_EQ(group, nullptr);
    g_asked.push_back(key);
    auto it = g_store.find(key);
    return it == g_store.end() ? nullptr : strdup(it->second.c_str());
}

// A path given on the command line keeps baresip_conf_path from being asked at all, while
// "-conf_path" with no value falls back to the store. With assist_enable "0" the key assist_online
// is not read, and the setting stays true although the store holds "0". Video goes off for "0" but
// not for "00".
TEST(VelmoroSettings, ReadInOrderWithDefaults)
{
    struct Case {
        const char *name;
        std::map<std::string, std::string> store;
        std::vector<const char *> argv;
        std::string server, login, pass, conf;
        bool video, online;
        std::vector<std::string> asked;
    } cases[] = {
        {"empty store", {}, {"velmoro"}, "sip.invalid", "dl", "dp", "/etc/baresip", true, true,
         {"velmoro_server", "velmoro_login", "velmoro_pass", "velmoro_video_enable", "assist_enable",
          "assist_online", "baresip_conf_path"}},
        {"all set",
         {{"velmoro_server", "pbx"}, {"velmoro_login", "l"}, {"velmoro_pass", "p"},
          {"velmoro_video_enable", "0"}, {"assist_enable", "1"}, {"assist_online", "0"},
          {"baresip_conf_path", "/c"}},
         {"velmoro"}, "pbx", "l", "p", "/c", false, false,
         {"velmoro_server", "velmoro_login", "velmoro_pass", "velmoro_video_enable", "assist_enable",
          "assist_online", "baresip_conf_path"}},
        {"empty texts give defaults", {{"velmoro_login", ""}, {"velmoro_pass", ""}, {"velmoro_server", ""}},
         {"velmoro", "-conf_path", "/x"}, "sip.invalid", "dl", "dp", "/x", true, true,
         {"velmoro_server", "velmoro_login", "velmoro_pass", "velmoro_video_enable", "assist_enable",
          "assist_online"}},
        {"video 00 stays on", {{"velmoro_video_enable", "00"}}, {"velmoro", "-conf_path", "/x"}, "sip.invalid",
         "dl", "dp", "/x", true, true,
         {"velmoro_server", "velmoro_login", "velmoro_pass", "velmoro_video_enable", "assist_enable",
          "assist_online"}},
        {"assist disabled does not read online", {{"assist_enable", "0"}, {"assist_online", "0"}},
         {"velmoro", "-conf_path", "/x"}, "sip.invalid", "dl", "dp", "/x", true, true,
         {"velmoro_server", "velmoro_login", "velmoro_pass", "velmoro_video_enable", "assist_enable"}},
        {"assist missing reads online", {{"assist_online", "0"}}, {"velmoro", "-conf_path", "/x"},
         "sip.invalid", "dl", "dp", "/x", true, false,
         {"velmoro_server", "velmoro_login", "velmoro_pass", "velmoro_video_enable", "assist_enable",
          "assist_online"}},
        {"option without value uses the store", {{"baresip_conf_path", "/s"}}, {"velmoro", "-conf_path"},
         "sip.invalid", "dl", "dp", "/s", true, true,
         {"velmoro_server", "velmoro_login", "velmoro_pass", "velmoro_video_enable", "assist_enable",
          "assist_online", "baresip_conf_path"}},
    };
    // Just the login and password fallbacks are passed in; "sip.invalid" and "/etc/baresip" are
    // expected without the test supplying them.
    VelmoroDefaults defs{"dl", "dp"};
    for (auto &c : cases) {
        g_store = c.store;
        g_asked.clear();
        VelmoroSettings s;
        read_velmoro_settings(FakeGet, defs, static_cast<int>(c.argv.size()),
                              const_cast<char **>(c.argv.data()), &s);
        EXPECT_EQ(s.server, c.server) << c.name;
        EXPECT_EQ(s.login, c.login) << c.name;
        EXPECT_EQ(s.password, c.pass) << c.name;
        EXPECT_EQ(s.conf_path, c.conf) << c.name;
        EXPECT_EQ(s.video_enable, c.video) << c.name;
        EXPECT_EQ(s.assist_online, c.online) << c.name;
        EXPECT_EQ(g_asked, c.asked) << c.name;
    }
}

// A line splits at its first '=', so "velmoro_pass=a=b" yields "a=b", and the carriage return
// before the newline is dropped. Comment lines and unknown keys such as "other" are accepted.
TEST(VelmoroDefaultsFile, KeyValueLines)
{
    VelmoroDefaults d;
    std::string err;
    ASSERT_TRUE(parse_velmoro_defaults("# shipped\nvelmoro_login=quorbix\nvelmoro_pass=quorbix\nother=1\n", &d, &err));
    EXPECT_EQ(d.login, "quorbix");
    EXPECT_EQ(d.password, "quorbix");
    VelmoroDefaults e;
    EXPECT_TRUE(parse_velmoro_defaults("velmoro_pass=a=b\r\n", &e, &err));
    EXPECT_EQ(e.password, "a=b");
    // A line without '=' fails and the error text names its line, counted from 1. A control byte
    // inside a value fails too.
    EXPECT_FALSE(parse_velmoro_defaults("velmoro_login quorbix\n", &e, &err));
    EXPECT_NE(err.find("line 1"), std::string::npos);
    EXPECT_FALSE(parse_velmoro_defaults("velmoro_login=a\x01\n", &e, &err));
}

// The result is the length of the value, or -1 when the name differs. An empty value is a match of
// length 0, and a second '=' ends the value, so "4=junk" gives "4".
TEST(BootEnvironment, LineMatchesOnlyTheExactName)
{
    struct Case {
        const char *line;
        int len;
        const char *value;
    } cases[] = {
        {"log_level_velmoro=2\n", 1, "2"},
        {"log_level_velmoro=2", 1, "2"},
        {"log_level_velmoro_old=5\n", -1, nullptr},
        {"xlog_level_velmoro=5\n", -1, nullptr},
        {"log_level_velmoro\n", -1, nullptr},
        {"log_level_velmoro=\n", 0, ""},
        {"log_level_velmoro=4=junk\n", 1, "4"},
        {"log_level_velmoro=-1\r\n", 2, "-1"},
    };
    for (const auto &c : cases) {
        // The "?" filler proves that a match with an empty value really writes an empty string to
        // the buffer.
        char out[64] = "?";
        EXPECT_EQ(fw_env_match_line(c.line, "log_level_velmoro", out, sizeof out), c.len) << c.line;
        if (c.value) {
            EXPECT_STREQ(out, c.value) << c.line;
        }
    }
}

// Levels 1, 2 and 6 are taken as they are, and so is -1, while 0, 7 and text without a number
// become 3. Digits at the start are enough: "5x" gives 5.
TEST(BootEnvironment, LogLevelValues)
{
    struct Case {
        const char *value;
        int level;
    } cases[] = {
        {nullptr, 3}, {"", 3}, {"2", 2}, {"6", 6}, {"1", 1}, {"7", 3}, {"0", 3}, {"-1", -1}, {"abc", 3}, {"5x", 5},
    };
    for (const auto &c : cases) EXPECT_EQ(log_level_from_text(c.value), c.level) << (c.value ? c.value : "null");
}

}  // namespace
