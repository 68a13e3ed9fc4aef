// Direct-dial rules read from the settings store, and read again after the
// store changes (what ReloadDirectRules does).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

// Each case gets its own sandbox, so no stored value carries over. The probe looks up one house
// and flat before and after the reload, and its whole output is compared.
TEST(VelmoroDirectRules, LoadedFromTheStoreAndReloaded)
{
    // Flat 7 lies in both 1-40 and 1-10, so the same lookup gives gate-a under the first rules and
    // gate-b under the second.
    const std::string first = R"({"directMode":true,"directRules":{"12":{"1-40":"gate-a.example"}}})";
    const std::string second = R"({"directMode":false,"directRules":{"12":{"1-10":"gate-b.example:5070"}}})";
    struct Case {
        const char *name;
        std::string stored;  // "" none
        std::string next;    // stored before the reload; "-" deletes
        // One MODE/HOST line before the reload and one after; a host of "-" means none was found.
        std::string out;
        const char *log;
    } cases[] = {
        {"rules replaced by the reload", first, second,
         "MODE 1 HOST gate-a.example\nMODE 0 HOST gate-b.example:5070\n", ""},
        {"deleted value keeps the rules, direct mode off", first, "-",
         "MODE 1 HOST gate-a.example\nMODE 0 HOST gate-a.example\n",
         "Ошибка чтения параметров настройки прямых звонков"},
        {"broken value leaves nothing usable", first, "{\"directRules\":",
         "MODE 1 HOST gate-a.example\nMODE 0 HOST -\n", "Ошибка парсинга параметров настройки прямых звонков 1: "},
        {"no value at start", "", second, "MODE 0 HOST -\nMODE 0 HOST gate-b.example:5070\n",
         "Ошибка парсинга правил набора"},
    };
    for (const Case &c : cases) {
        SandboxOptions o;
        // With nothing stored the key is left out altogether, which tests a missing value, not an
        // empty one.
        if (!c.stored.empty()) o.storeValues = {{"gate_direct", c.stored}};
        Sandbox sb(o);
        // The sleep only keeps the sandbox occupied and outlasts the probe's 60 s limit.
        ASSERT_TRUE(sb.Start({"sleep", "300"}));
        ExecResult r = sb.Exec({Fixture("direct_rules_probe"), "12", "7", c.next}, 60s);
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.out, c.out) << c.name << "\n" << r.err;
        if (*c.log) {
            EXPECT_NE(r.err.find(c.log), std::string::npos) << c.name << "\n" << r.err;
        }
    }
}

}  // namespace
