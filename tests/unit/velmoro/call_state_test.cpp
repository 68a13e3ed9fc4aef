// The INVITE source check of the direct-dial hosts, over the loaded rules.
#include <gtest/gtest.h>

#include <string>

#include "call_state.h"
#include "direct.h"

namespace {

struct Rules {
    explicit Rules(const char *text)
    {
        CallCore core;
        load_direct_rules_text(core, text);
    }
    ~Rules() { direct_rules_clear(); }
};

bool Trusted(const char *addr, uint16_t port)
{
    struct sa src;
    EXPECT_EQ(sa_set_str(&src, addr, port), 0) << addr;
    return call_trusted_host(&src);
}

TEST(CallTrustedHost, RuleHostsByAddressAndPort)
{
    Rules r(R"({"directMode":true,"directRules":{
        "12":{"1-40":"10.0.0.5","41-80":"10.0.0.6:5070"},
        "3":{"1-9":"[fd00::7]:5062","10-20":"gate.example.org","21-30":7}}})");
    struct Case {
        const char *addr;
        uint16_t port;
        bool trusted;
    } cases[] = {
        {"10.0.0.5", 5060, true},   // no port in the rule: any port
        {"10.0.0.5", 40000, true},
        {"10.0.0.6", 5070, true},
        {"10.0.0.6", 5060, false},  // the rule names its port
        {"fd00::7", 5062, true},
        {"fd00::7", 5060, false},
        {"10.0.0.7", 5060, false},
        {"127.0.0.1", 5060, false}, // names are not resolved; a number is not a host
    };
    for (const Case &c : cases) EXPECT_EQ(Trusted(c.addr, c.port), c.trusted) << c.addr << ":" << c.port;
    EXPECT_FALSE(call_trusted_host(nullptr));
}

TEST(CallTrustedHost, NothingWithoutUsableRules)
{
    for (const char *text : {static_cast<const char *>(nullptr), "", "[1,2]", R"({"directRules":5})",
                             R"({"directRules":{"1":"10.0.0.5"}})"}) {
        Rules r(text);
        EXPECT_FALSE(Trusted("10.0.0.5", 5060)) << (text ? text : "(none)");
    }
}

}  // namespace
