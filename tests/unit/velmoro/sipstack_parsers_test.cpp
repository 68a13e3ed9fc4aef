/*
 * Tests the SIP stack's text and packet helpers, mostly with tables of inputs and expected
 * results: the configuration parser, DTMF keys from INFO bodies and RTP events, the texts that go
 * into SIP URIs, event names and RTP pacing. No call is set up; the sip_connect cases all end in a
 * refusal. Most helpers depend on their arguments alone, but the DTMF receiver keeps state from
 * packet to packet, and the log level and H.264 profile are set for the whole program, so those
 * tests set them again at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logger.h"
#include "sip.h"
#include "sipstack.h"
#include "stderr_capture.h"

namespace {

// When rc is not 0, only the error text is checked and the remaining fields are ignored.
struct ConfCase {
    const char *name;
    const char *text;
    int rc;
    const char *listen;  // expected "addr:port" or nullptr for unset
    uint16_t rtpMin, rtpMax;
};

TEST(SipConfig, ParsesTheStackFile)
{
    const ConfCase cases[] = {
        {"empty file gives defaults", "", 0, nullptr, 10000, 20000},
        {"comments and blanks", "# sip\n\n   \t\n#x y\n", 0, nullptr, 10000, 20000},
        {"listen and ports", "sip_listen\t127.0.0.1:5070\nrtp_ports 30000-30010\n", 0,
         "127.0.0.1:5070", 30000, 30010},
        {"crlf lines and trailing blanks", "sip_listen 10.0.0.2:5060  \r\nrtp_ports 1-2\r\n", 0,
         "10.0.0.2:5060", 1, 2},
        {"other stack keys are left alone", "module_path /usr/lib\naudio_player alsa,default\n", 0,
         nullptr, 10000, 20000},
        {"key without value", "sip_listen\n", EINVAL, nullptr, 0, 0},
        {"listen without port", "sip_listen 127.0.0.1\n", EINVAL, nullptr, 0, 0},
        {"listen port out of range", "sip_listen 127.0.0.1:70000\n", EINVAL, nullptr, 0, 0},
        {"listen not an address", "sip_listen panel:5060\n", EINVAL, nullptr, 0, 0},
        {"ports reversed", "rtp_ports 20-10\n", EINVAL, nullptr, 0, 0},
        {"ports not numbers", "rtp_ports a-b\n", EINVAL, nullptr, 0, 0},
        {"ports single", "rtp_ports 10000\n", EINVAL, nullptr, 0, 0},
        {"control character", "sip_listen 127.0.0.1:5060\x01\n", EINVAL, nullptr, 0, 0},
        {"zero expiry", "sip_reg_expires 0\n", EINVAL, nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        // Left uninitialised on purpose of the check: conf_parse must fill in the defaults itself,
        // such as ports 10000 to 20000 for an empty text.
        struct config cfg;
        char err[160] = "";
        int rc = conf_parse(c.text, strlen(c.text), &cfg, err, sizeof err);
        EXPECT_EQ(rc, c.rc) << c.name;
        if (rc != 0) {
            EXPECT_NE(std::string(err).find("line"), std::string::npos) << c.name << ": " << err;
            continue;
        }
        if (c.listen) {
            char a[64];
            sa_ntop(&cfg.sip_listen, a, sizeof a);
            EXPECT_EQ(std::string(a) + ":" + std::to_string(sa_port(&cfg.sip_listen)), c.listen) << c.name;
        } else {
            // A port of 0 marks a listen address that was never set.
            EXPECT_EQ(sa_port(&cfg.sip_listen), 0) << c.name;
        }
        EXPECT_EQ(cfg.rtp_min, c.rtpMin) << c.name;
        EXPECT_EQ(cfg.rtp_max, c.rtpMax) << c.name;
    }
}

TEST(SipConfig, ErrorNamesTheLine)
{
    const char text[] = "sip_listen 127.0.0.1:5060\n# ok\nrtp_ports nonsense\n";
    struct config cfg;
    char err[160] = "";
    ASSERT_EQ(conf_parse(text, strlen(text), &cfg, err, sizeof err), EINVAL);
    EXPECT_NE(std::string(err).find("line 3"), std::string::npos) << err;
}

TEST(SipDtmf, InfoBodies)
{
    struct Case {
        const char *subtype;
        const char *body;
        // 0 means no key. Signal accepts the key itself or the event number, so 10 gives '*' and
        // 11 gives '#', while 55 is refused and not cut down to '5'.
        char key;
    } cases[] = {
        {"dtmf-relay", "Signal=5\r\nDuration=160\r\n", '5'},
        {"dtmf-relay", "Signal= #\nDuration=100", '#'},
        {"dtmf-relay", "signal=*\n", '*'},
        {"dtmf-relay", "Duration=160\r\nSignal=9\r\n", '9'},
        {"dtmf-relay", "Signal=10\r\n", '*'},
        {"dtmf-relay", "Signal=11\r\n", '#'},
        {"dtmf-relay", "Signal=a\r\n", 'A'},
        {"dtmf-relay", "Signal=\r\n", 0},
        {"dtmf-relay", "Signal=55\r\n", 0},
        {"dtmf-relay", "Signal=x\r\n", 0},
        {"dtmf-relay", "Duration=160\r\n", 0},
        {"dtmf-relay", "", 0},
        {"dtmf", "3\r\n", '3'},
        {"dtmf", "33", 0},
        {"plain", "Signal=5", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dtmf_info_key(c.subtype, c.body, strlen(c.body)), c.key) << c.subtype << " " << c.body;
    }
    EXPECT_EQ(dtmf_info_key(nullptr, "Signal=1", 8), 0);
}

TEST(SipDtmf, OneEventPerKeyPress)
{
    // One press: several packets with one timestamp, the end packet three times.
    struct Pkt {
        uint32_t ts;
        // The top bit of flags (0x80) marks the end of the event, so 0x8a is the end packet for
        // 0x0a.
        uint8_t ev, flags;
        char expect;
    } seq[] = {
        {1000, 1, 0x0a, '1'}, {1000, 1, 0x0a, 0}, {1000, 1, 0x8a, 0}, {1000, 1, 0x8a, 0},
        {1000, 1, 0x8a, 0},   {2000, 1, 0x0a, '1'}, {2000, 1, 0x8a, 0}, {3000, 11, 0x0a, '#'},
        {3000, 10, 0x0a, '*'}, {4000, 16, 0x0a, 0},
    };
    // Starts zeroed and lives across the whole sequence, since a repeat can only be recognised
    // from the packets before it. A new timestamp is a new press even for the same key; at 3000
    // the event changes from 11 to 10 and is reported as well.
    struct dtmf_rx rx {};
    for (const auto &p : seq) {
        // Follows the RTP telephone-event layout: event, flags and volume, then a two-byte
        // duration, here 0x0140 = 320.
        uint8_t payload[4] = {p.ev, p.flags, 0x01, 0x40};
        EXPECT_EQ(dtmf_rx_packet(&rx, p.ts, payload, sizeof payload), p.expect) << p.ts << "/" << int(p.ev);
    }
    // One byte short of the four-byte event, so it must be ignored even though its timestamp is
    // new.
    uint8_t shortPkt[3] = {1, 0, 0};
    EXPECT_EQ(dtmf_rx_packet(&rx, 5000, shortPkt, sizeof shortPkt), 0);
}

TEST(SipUriText, RefusesWhatCannotStandInAUri)
{
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"1001", true},           {"sip.example.org", true}, {"10.0.0.1:5060", true},
        {"", false},              {"a b", false},            {"a\tb", false},
        {"a\r\nVia: x", false},   {"a<b", false},            {"a>b", false},
        {"a\"b", false},          {"\x7f", false},
    };
    // White space, control characters, angle brackets and quotes would end or split the URI or its
    // header line; a colon is allowed so that "host:port" passes.
    for (const auto &c : cases) EXPECT_EQ(sip_uri_text_ok(c.text), c.ok) << c.text;
    EXPECT_FALSE(sip_uri_text_ok(nullptr));
}

TEST(SipAor, PasswordEscapedAndNeverShown)
{
    char aor[kAorMax + 1], shown[300];
    // '@', ';' and '%' have a meaning inside the URI, so the password carries them as %40, %3B and
    // %25. The second buffer gets the form for display, with eight stars whatever the password's
    // length (nine characters here).
    ASSERT_EQ(sip_build_aor("sip.example.org", "1001", "p@ss;w%rd", aor, sizeof aor, shown, sizeof shown), 0);
    EXPECT_STREQ(aor, "sip:1001@sip.example.org;auth_pass=p%40ss%3Bw%25rd");
    EXPECT_STREQ(shown, "sip:1001@sip.example.org;auth_pass=********");
    EXPECT_EQ(std::string(shown).find("p@ss"), std::string::npos);

    // The display form is optional: null with size 0 leaves it out.
    ASSERT_EQ(sip_build_aor("10.0.0.1:5070", "quorbix", "quorbix", aor, sizeof aor, nullptr, 0), 0);
    EXPECT_STREQ(aor, "sip:quorbix@10.0.0.1:5070;auth_pass=quorbix");
}

TEST(SipAor, RefusesUnfitOrOverlongTexts)
{
    char aor[kAorMax + 1];
    struct Case {
        const char *name;
        std::string server, login, pass;
    } cases[] = {
        {"blank in login", "h", "a b", "p"},
        {"at in login", "h", "a@b", "p"},
        {"semicolon in server", "h;x=y", "u", "p"},
        {"empty server", "", "u", "p"},
        {"control in server", "h\r\n", "u", "p"},
        {"too long", std::string(200, 'h'), "u", std::string(60, '%')},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sip_build_aor(c.server.c_str(), c.login.c_str(), c.pass.c_str(), aor, sizeof aor,
                                nullptr, 0),
                  -1)
            << c.name;
    }
    // The longest AOR that fits is kept whole.
    std::string host(kAorMax - strlen("sip:u@;auth_pass=p"), 'h');
    // The fixed parts and the one-letter login and password take 18 characters, so this host fills
    // the limit exactly. One more letter must give -1, not a shortened address.
    EXPECT_EQ(sip_build_aor(host.c_str(), "u", "p", aor, sizeof aor, nullptr, 0), 0);
    EXPECT_EQ(strlen(aor), kAorMax);
    host += "h";
    EXPECT_EQ(sip_build_aor(host.c_str(), "u", "p", aor, sizeof aor, nullptr, 0), -1);
}

TEST(SipConnect, StoredTextsUnfitForAUriNeverReachTheStack)
{
    struct Case {
        std::string user, host;
        const char *line;
    } cases[] = {
        {"00 42", "pbx", "Calling refused: unfit SIP user or host"},
        {"0042", "pbx\r\nVia: x", "Calling refused: unfit SIP user or host"},
        {"<0042>", "pbx", "Calling refused: unfit SIP user or host"},
        {"0042\"", "pbx", "Calling refused: unfit SIP user or host"},
        {"0042@evil", "pbx", "Calling refused: unfit SIP user or host"},
        {"0042", "pbx;transport=tcp", "Calling refused: unfit SIP user or host"},
        {"", "pbx", "Calling refused: unfit SIP user or host"},
        {"0042", std::string(kDialUriMax, 'h'), "Calling refused: SIP URI longer than 255 characters"},
    };
    // The refusals are looked for in the log output, so the level must let them through.
    LogSetLevel(LOG_LEVEL_INFO);
    for (const auto &c : cases) {
        StderrCapture cap;
        EXPECT_EQ(sip_connect(c.user.c_str(), c.host.c_str(), 5), 1) << c.user << "@" << c.host;
        std::string err = cap.Text();
        EXPECT_NE(err.find(c.line), std::string::npos) << c.user << "@" << c.host << "\n" << err;
        // That text must be missing from the log, which shows that the refusal came before an
        // account was chosen.
        EXPECT_EQ(err.find("through account"), std::string::npos) << err;
    }
    LogSetLevel(0);
}

TEST(SipEvents, NamesOfTheEventsTheServiceActsOn)
{
    EXPECT_STREQ(uag_event_str(UA_EVENT_REGISTER_OK), "REGISTER_OK");
    // The numbers are pinned as well as the names, so a shifted enum value shows up here.
    EXPECT_EQ(UA_EVENT_CALL_INCOMING, 7);
    EXPECT_EQ(UA_EVENT_CALL_ESTABLISHED, 10);
    EXPECT_EQ(UA_EVENT_CALL_CLOSED, 11);
    EXPECT_EQ(UA_EVENT_CALL_DTMF_START, 14);
    EXPECT_STREQ(uag_event_str(UA_EVENT_CALL_DTMF_START), "CALL_DTMF_START");
    // A value outside the enum gives "?", so the result can be printed without a null check.
    EXPECT_STREQ(uag_event_str(static_cast<enum ua_event>(99)), "?");
}

}  // namespace

namespace {

TEST(SipConfig, TrustedHosts)
{
    struct Case {
        const char *name;
        const char *text;
        int rc;
        // Addresses may be split by commas or blanks, and an IPv6 address may stand in brackets.
        // Eight is the most that fit; a ninth fails the whole parse instead of being dropped.
        uint32_t count;
        const char *first;
    } cases[] = {
        {"none", "", 0, 0, nullptr},
        {"commas and blanks", "sip_trusted 192.0.2.7, 198.51.100.1 [2001:db8::1]\n", 0, 3, "192.0.2.7"},
        {"a host name is refused", "sip_trusted pbx.example\n", EINVAL, 0, nullptr},
        {"more than eight", "sip_trusted 1.1.1.1 1.1.1.2 1.1.1.3 1.1.1.4 1.1.1.5 1.1.1.6 1.1.1.7 1.1.1.8 1.1.1.9\n",
         EINVAL, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        struct config cfg;
        char err[160] = "";
        EXPECT_EQ(conf_parse(c.text, strlen(c.text), &cfg, err, sizeof err), c.rc) << err;
        // After a failed parse the contents of cfg are not looked at.
        if (c.rc) continue;
        EXPECT_EQ(cfg.trustedc, c.count);
        if (c.first) {
            char a[64] = "";
            sa_ntop(&cfg.trusted[0], a, sizeof a);
            EXPECT_STREQ(a, c.first);
        }
    }
}

TEST(SipVideo, ProfileLevelIdIsSixHexDigits)
{
    struct Case {
        const char *id;
        int rc;
    } cases[] = {{"4d0028", 0}, {"42E01F", 0}, {"4d002", EINVAL}, {"4d00281", EINVAL}, {"4d00zz", EINVAL},
                 {"4d;0=1", EINVAL}, {nullptr, EINVAL}};
    for (const auto &c : cases) EXPECT_EQ(sipstack_set_h264_profile(c.id), c.rc) << (c.id ? c.id : "(null)");
    // The last id accepted in the loop was 42E01F, so a fixed profile is set again for whatever
    // runs next.
    sipstack_set_h264_profile("4d0028");
}

// The sender's loop as the stack runs it: wake-ups come late by a varying amount,
// every due packet goes out, and the count follows the clock over a 10-minute call.
TEST(SipRtpPacing, NoDriftOverTenMinutesOfLateTimers)
{
    uint64_t start = 1000, next = start, now = start;
    uint64_t sent = 0;
    uint32_t lateness[] = {0, 1, 3, 7, 2, 0, 11, 4, 1, 9};
    size_t i = 0;
    while (now < start + 600000) {
        // Gives the number of packets whose time has come, counting the one due at next itself: 59
        // ms late at 20 ms each is 59 / 20 + 1 = 3.
        uint32_t due = rtp_pace_due(next, now, 20);
        sent += due;
        // Moves on from the planned time and not from now, so lateness never adds up: a wake-up at
        // 1041 for 1040 still plans 1060.
        next += static_cast<uint64_t>(due) * 20;
        ASSERT_GT(next, now);
        now = next + lateness[i++ % 10];  // the timer is set for `next` and fires late
    }
    // One packet per 20 ms of the call, the first at its start.
    // Every 20 ms slot that began by the last wake-up got its packet, none more.
    EXPECT_GE(sent, (now - start) / 20);
    // The loop can end with a wake-up whose packet is not yet counted, and the bounds allow for
    // either side. Here 30000 packets go out in the 600000 ms.
    EXPECT_LE(sent, (now - start) / 20 + 1);
    // One ms early nothing is due, and exactly on time one packet is.
    EXPECT_EQ(rtp_pace_due(100, 99, 20), 0u);
    EXPECT_EQ(rtp_pace_due(100, 100, 20), 1u);
    EXPECT_EQ(rtp_pace_due(100, 159, 20), 3u);
}

}  // namespace
