// Voice prompts and forced notifications as the local audio player gets
// them: the stand-in player (tools/prompt-sink) records every datagram with
// the kernel's time of its arrival, the door controller's stand-in answers
// the prompt's CALL_TH like a handset. What reaches the player is the file's
// samples, converted, in 512-sample datagrams; a stop, the controller's BYE,
// a notification or a door call cuts what plays at its next datagram, and the
// next prompt plays.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "door_call_support.h"

using namespace harness;
using namespace door_call;

namespace {

namespace fs = std::filesystem;

constexpr const char kCallTh0[] = "DBusCmdReply 1600310000";  // CMD_CALL_TH for apartment 0
constexpr size_t kDatagram = 512;

void Le(std::string &s, uint32_t v, int width)
{
    for (int i = 0; i < width; i++) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An 8000 Hz mono PCM file; `chunk` (a whole chunk) goes between "fmt " and "data".
std::string Wav(int bits, const std::string &data, const std::string &chunk = "")
{
    std::string s = "RIFF";
    Le(s, static_cast<uint32_t>(36 + chunk.size() + data.size()), 4);
    s += "WAVEfmt ";
    Le(s, 16, 4);
    Le(s, 1, 2);
    Le(s, 1, 2);
    Le(s, 8000, 4);
    Le(s, 8000 * bits / 8, 4);
    Le(s, bits / 8, 2);
    Le(s, bits, 2);
    s += chunk + "data";
    Le(s, static_cast<uint32_t>(data.size()), 4);
    return s + data;
}

std::string Pcm16(size_t n, uint16_t (*sample)(size_t))
{
    std::string s;
    for (size_t i = 0; i < n; i++) Le(s, sample(i), 2);
    return s;
}

std::string Pcm8(size_t n, uint8_t (*sample)(size_t))
{
    std::string s;
    for (size_t i = 0; i < n; i++) s += static_cast<char>(sample(i));
    return s;
}

// What the player gets of 16-bit samples: the high byte, signed, plus 127;
// the loudest negative samples stop at 0 rather than wrapping to 255.
std::string Converted16(const std::string &data)
{
    std::string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        int v = static_cast<int8_t>(data[i + 1]) + 127;
        out += static_cast<char>(v < 0 ? 0 : v);
    }
    return out;
}

std::vector<std::string> Datagrams(const std::string &pcm8)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < pcm8.size(); at += kDatagram) out.push_back(pcm8.substr(at, kDatagram));
    return out;
}

// A 16-bit phrase of six full datagrams and a short one; it starts with the
// samples where the conversion has its edges.
const uint16_t kEdges[] = {0x0000, 0x7F00, 0x7FFF, 0xFF00, 0x8000, 0x80FF, 0x8100, 0x00FF, 0x0100, 0xFFFF};
const std::string kButton16 = Pcm16(6 * kDatagram + 100, [](size_t i) -> uint16_t {
    return i < std::size(kEdges) ? kEdges[i] : static_cast<uint16_t>(i * 40503);
});
// An 8-bit phrase, passed on as it is.
const std::string kKey8 = Pcm8(2 * kDatagram + 33, [](size_t i) { return static_cast<uint8_t>(i * 7 + 3); });
// A 16-bit phrase behind a "LIST" chunk; its last datagram holds one sample.
const std::string kError16 = Pcm16(kDatagram + 1, [](size_t i) { return static_cast<uint16_t>(0x9000 + i * 97); });
const std::string kList = std::string("LIST\x0a\0\0\0INFOINAM\0\0", 18);
// Twenty seconds: whatever cuts it comes long before its end.
const std::string kLong16 = Pcm16(20 * 8000, [](size_t i) { return static_cast<uint16_t>(i * 251); });
// A short notification, 8-bit.
const std::string kShort8 = Pcm8(kDatagram + 200, [](size_t i) { return static_cast<uint8_t>(i * 5 + 1); });

// A phrase set of the test's own: DIR/media/assistant/<path> for each file, laid
// by the sandbox at /media/assistant; removed at the end.
class PhraseSet {
public:
    explicit PhraseSet(const std::vector<std::pair<std::string, std::string>> &files)
    {
        std::string tmpl = BinaryDir() + "/phrases_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        dir_ = mkdtemp(buf.data());
        for (const auto &[path, bytes] : files) {
            fs::path p = fs::path(dir_) / "media/assistant" / path;
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << bytes;
        }
    }
    ~PhraseSet() { fs::remove_all(dir_); }
    PhraseSet(const PhraseSet &) = delete;
    PhraseSet &operator=(const PhraseSet &) = delete;
    const std::string &Dir() const { return dir_; }

private:
    std::string dir_;
};

const std::vector<std::pair<std::string, std::string>> kGroupFiles = {
    {"button/neutral/1.wav", Wav(16, kButton16)},
    {"key/open/neutral/1.wav", Wav(8, kKey8)},
    {"key/error/neutral/1.wav", Wav(16, kError16, kList)},
};

// The long phrase on the button, the short notification beside it.
const std::vector<std::pair<std::string, std::string>> kLongFiles = {
    {"button/neutral/1.wav", Wav(16, kLong16)},
    {"short.wav", Wav(8, kShort8)},
};
const char kLongPath[] = "/media/assistant/button/neutral/1.wav";
const char kShortPath[] = "/media/assistant/short.wav";

std::string PlayRequest(const std::string &path, int repeat)
{
    return ToHex(R"({"path":")" + path + R"(","repeat":)" + std::to_string(repeat) + "}");
}

int64_t NowRealtimeNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// velmoro alone (the SIP server it is given is not there), with the prompt
// player's stand-in bound before it starts; the assistant is offline and the
// handset answers a CALL_TH after 50 ms unless told otherwise.
struct Speaker {
    Sandbox sb;
    bool ok = false;
    Speaker(const PhraseSet &phrases, const char *handsetMs = "50", const char *online = "0")
        : sb([&] {
              SandboxOptions o;
              o.storeValues = AccountValues();
              o.storeValues.push_back({"assist_enable", "1"});
              o.storeValues.push_back({"assist_online", online});
              o.extraArgs = {"--phrases", phrases.Dir()};
              return o;
          }())
    {
        if (handsetMs) {
            EXPECT_EQ(sb.StandinCtl({"uart", "handset", handsetMs}).status, 0);
        }
        ok = sb.Start({"sh", "-c",
                       "echo $$ > /run/sandbox/velmoro.pid; " + SourceDir() +
                           "/tools/prompt-sink --record /run/sandbox/sink.rec & "
                           "until [ -S /tmp/offline_au.sock ]; do sleep 0.02; done; exec " +
                           Velmoro() + " --debug=1"}) &&
             sb.WaitStderr("set_credentials success!", 30s);
        EXPECT_TRUE(ok) << sb.Stderr();
    }
    ~Speaker()
    {
        EXPECT_EQ(sb.Stop(), 0) << sb.Stderr();
        FailOnSanitizerReport(sb.Stderr(), "velmoro");
    }
    void Emit(const std::string &member, const std::string &hex = "")
    {
        EXPECT_EQ(sb.StandinCtl({"uart", "emit", member, hex}).status, 0) << member;
    }
    std::vector<SinkDatagram> Sink() { return SinkRecord(sb.StateDir() + "/sink.rec"); }
    std::vector<std::string> Frames() { return CallFrames(sb); }
    int FrameCount(const std::string &line)
    {
        auto v = Frames();
        return int(std::count(v.begin(), v.end(), line));
    }
};

// The leading datagrams that are the long phrase's, in its order.
size_t LongPrefix(const std::vector<SinkDatagram> &got)
{
    static const std::vector<std::string> want = Datagrams(Converted16(kLong16));
    size_t k = 0;
    while (k < got.size() && k < want.size() && got[k].bytes == want[k]) k++;
    return k;
}

// Datagrams in [from, to) whose arrival is later than `t`.
int ArrivedAfter(const std::vector<SinkDatagram> &got, size_t from, size_t to, int64_t t)
{
    int n = 0;
    for (size_t i = from; i < to && i < got.size(); i++) n += got[i].arrivalNs > t;
    return n;
}

// With the assistant online the door's events play nothing and ring no handset.
TEST(VelmoroPrompts, OnlineAssistantPlaysNothing)
{
    PhraseSet phrases(kGroupFiles);
    Speaker sp(phrases, "50", "1");
    ASSERT_TRUE(sp.ok);
    const char *events[][2] = {{"UART_EVENT_OPEN", "01"},
                               {"UART_EVENT_OPEN_KEY", "0102030405"},
                               {"UART_EVENT_OPEN_PASS_FAILED", "31323334"}};
    int n = 0;
    for (const auto &e : events) {
        SCOPED_TRACE(e[0]);
        sp.Emit(e[0], e[1]);
        // A marker behind it that the main loop logs: once it is there, the press was handled.
        sp.Emit("UART_EVENT_ANSWER");
        n++;
        ASSERT_TRUE(WaitFor([&] { return sp.sb.CountStderr("UART_EVENT_ANSWER\n") >= n; }, 10s)) << sp.sb.Stderr();
    }
    EXPECT_EQ(sp.FrameCount(kCallTh0), 0);
    EXPECT_TRUE(sp.Sink().empty());
    EXPECT_EQ(sp.sb.CountStderr("Changed type from EMPTY to ASSISTANT"), 0);
}

// Each group's events play that group's phrase: the player gets the file's
// samples (16-bit ones converted, 8-bit ones as they are) in datagrams of
// 512 samples in file order, the last one shorter, between CALL_TH(0) and
// CMD_BYE. The spacing of the 16-bit phrase's datagrams is printed
// (bench/prompt_pacing.sh measures it over a long file).
TEST(VelmoroPrompts, EachGroupsPhraseReachesThePlayerSampleForSample)
{
    PhraseSet phrases(kGroupFiles);
    Speaker sp(phrases);
    ASSERT_TRUE(sp.ok);
    const std::string button = Converted16(kButton16), key = kKey8, error = Converted16(kError16);
    struct Case {
        const char *signal;
        const char *hex;
        const std::string *pcm;  // what the player gets; null: no prompt
    } cases[] = {
        {"UART_EVENT_OPEN", "01", &button},
        {"UART_EVENT_OPEN", "02", nullptr},  // the second door has no phrase
        {"UART_EVENT_ADD_KEY", "0102030405", &key},
        {"UART_EVENT_OPEN_KEY", "0102030405", &key},
        {"UART_EVENT_RFID_OPEN_ENC", "0102030405", &key},
        {"UART_EVENT_OPEN_KEY_FAILED", "0102030405", &error},
        {"UART_EVENT_OPEN_PASS", "31323334", &key},
        {"UART_EVENT_OPEN_PASS_FAILED", "31323334", &error},
    };
    int plays = 0, answers = 0;
    size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.signal) + " " + c.hex);
        sp.Emit(c.signal, c.hex);
        if (!c.pcm) {
            // A marker behind it that the main loop logs: once it is there, the press was handled.
            sp.Emit("UART_EVENT_ANSWER");
            answers++;
            ASSERT_TRUE(WaitFor([&] { return sp.sb.CountStderr("UART_EVENT_ANSWER\n") >= plays + answers; }, 10s))
                << sp.sb.Stderr();
            EXPECT_EQ(sp.FrameCount(kCallTh0), plays);
            EXPECT_EQ(sp.Sink().size(), seen);
            continue;
        }
        plays++;
        ASSERT_TRUE(WaitFor([&] { return sp.FrameCount(kBye) == plays; }, 30s)) << sp.sb.Stderr();
        // The line comes after the player's CMD_BYE: wait for this play's own.
        ASSERT_TRUE(WaitFor([&] { return sp.sb.CountStderr("Changed type from ASSISTANT to EMPTY") >= plays; }, 10s));
        EXPECT_EQ(sp.sb.CountStderr("Changed type from ASSISTANT to EMPTY"), plays);
        const std::vector<std::string> want = Datagrams(*c.pcm);
        ASSERT_TRUE(WaitFor([&] { return sp.Sink().size() >= seen + want.size(); }, 10s));
        std::vector<SinkDatagram> got = sp.Sink();
        ASSERT_EQ(got.size(), seen + want.size());
        for (size_t i = 0; i < want.size(); i++) {
            const std::string &b = got[seen + i].bytes;
            EXPECT_EQ(b.size(), i + 1 < want.size() ? kDatagram : c.pcm->size() % kDatagram) << i;
            EXPECT_EQ(b, want[i]) << "datagram " << i;
        }
        if (c.pcm == &button) {
            // The spacing, for the record (bench/prompt_pacing.sh measures it properly).
            std::vector<double> gaps;
            for (size_t i = seen + 1; i < got.size(); i++) gaps.push_back((got[i].arrivalNs - got[i - 1].arrivalNs) / 1e6);
            double mean = 0, var = 0;
            for (double g : gaps) mean += g / gaps.size();
            for (double g : gaps) var += (g - mean) * (g - mean) / gaps.size();
            printf("spacing of %zu datagrams: mean %.2f ms, spread (sd) %.2f ms\n", got.size() - seen, mean,
                   std::sqrt(var));
            RecordProperty("spacing_mean_ms", std::to_string(mean));
            const std::string &b = got[seen].bytes;
            // The edges: 0 -> 127, 0x7F00 and 0x7FFF -> 254, 0xFF00 -> 126, 0x8000 -> 0.
            EXPECT_EQ(b.substr(0, 5), std::string("\x7f\xfe\xfe\x7e\x00", 5));
        }
        seen = got.size();
    }
    std::vector<std::string> frames = sp.Frames();
    std::vector<std::string> want;
    for (int i = 0; i < plays; i++) {
        want.push_back(kCallTh0);
        want.push_back(kBye);
    }
    EXPECT_EQ(frames, want);
    EXPECT_EQ(sp.sb.CountStderr("Ошибка отправки аудиофайла в сокет"), 0);
    EXPECT_EQ(sp.sb.CountStderr("Ошибка проверки заголовка аудиофайла"), 0);
}

// What cuts a long play short: it stops at its next datagram (at most one
// more arrives after the type changed), the state goes back to EMPTY, the
// player thread ends, and the next notification, asked for at once, plays
// whole.
TEST(VelmoroPrompts, StopByeAndNotificationCutAPlayAtItsNextDatagram)
{
    struct Case {
        const char *name;
        bool prompt;           // the long play is an offline prompt (else a notification of it, 3 times)
        const char *signal;    // what cuts it
        std::string hex;
        const char *change;    // the type change that cuts it
        bool replaces;         // the cut is the next notification itself
        std::vector<std::string> frames;
    } cases[] = {
        {"NotificationForcedStop mid-play", false, "NotificationForcedStop", "",
         "Changed type from NOTIFICATION to EMPTY", false, {kCallTh0, kBye, kCallTh0, kBye}},
        {"a forced notification replaces an offline prompt", true, "NotificationForcedPlay",
         PlayRequest(kShortPath, 2), "Changed type from ASSISTANT to NOTIFICATION", true, {kCallTh0, kCallTh0, kBye}},
        {"the controller ends a prompt", true, "UART_EVENT_BYE", "", "Changed type from ASSISTANT to EMPTY", false,
         {kCallTh0, kBye, kCallTh0, kBye}},
        {"the controller ends a notification", false, "UART_EVENT_BYE", "",
         "Changed type from NOTIFICATION to EMPTY", false, {kCallTh0, kBye, kCallTh0, kBye}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PhraseSet phrases(kLongFiles);
        // The controller answers each CALL_TH at once: the next play starts while the cut one winds down.
        Speaker sp(phrases, "0");
        ASSERT_TRUE(sp.ok);
        long idle = UsageOf(sp.sb, "velmoro.pid").threads;
        if (c.prompt)
            sp.Emit("UART_EVENT_OPEN", "01");
        else
            sp.Emit("NotificationForcedPlay", PlayRequest(kLongPath, 3));
        ASSERT_TRUE(WaitFor([&] { return LongPrefix(sp.Sink()) >= 2; }, 30s)) << sp.sb.Stderr();
        sp.Emit(c.signal, c.hex);
        ASSERT_TRUE(sp.sb.WaitStderr(c.change, 10s)) << sp.sb.Stderr();
        int64_t cut = NowRealtimeNs();
        if (!c.replaces) sp.Emit("NotificationForcedPlay", PlayRequest(kShortPath, 2));
        int byes = int(std::count(c.frames.begin(), c.frames.end(), kBye));
        ASSERT_TRUE(WaitFor([&] { return sp.FrameCount(kBye) == byes; }, 30s)) << sp.sb.Stderr();
        EXPECT_TRUE(sp.sb.WaitStderr("Changed type from NOTIFICATION to EMPTY", 10s));
        EXPECT_EQ(sp.Frames(), c.frames);

        const std::vector<std::string> shortPlay = Datagrams(kShort8);
        std::vector<SinkDatagram> got;
        size_t k = 0;
        ASSERT_TRUE(WaitFor([&] {
            got = sp.Sink();
            k = LongPrefix(got);
            return got.size() >= k + 2 * shortPlay.size();
        }, 10s)) << got.size() << " datagrams, " << k << " of the long play\n" << sp.sb.Stderr();
        EXPECT_LE(ArrivedAfter(got, 0, k, cut), 1) << "the long play went on after it was cut";
        ASSERT_EQ(got.size(), k + 2 * shortPlay.size());
        for (size_t i = 0; i < 2 * shortPlay.size(); i++)
            EXPECT_EQ(got[k + i].bytes, shortPlay[i % shortPlay.size()]) << "datagram " << i << " of the next play";
        // No player is left behind.
        EXPECT_TRUE(WaitFor([&] { return UsageOf(sp.sb, "velmoro.pid").threads == idle; }, 10s))
            << UsageOf(sp.sb, "velmoro.pid").threads << " threads, " << idle << " when idle";
        const int ends = c.prompt ? 1 : 2;
        WaitFor([&] { return sp.sb.CountStderr("Changed type from NOTIFICATION to EMPTY") >= ends; }, 10s);
        EXPECT_EQ(sp.sb.CountStderr("Changed type from NOTIFICATION to EMPTY"), ends);
    }
}

// Requests that cannot play: the call type goes to NOTIFICATION and straight
// back, nothing reaches the controller or the player; the next one plays.
TEST(VelmoroPrompts, UnusableNotificationRequestsSendNothing)
{
    PhraseSet phrases(kLongFiles);
    Speaker sp(phrases);
    ASSERT_TRUE(sp.ok);
    struct Case {
        const char *name;
        std::string hex;
        const char *line;  // what shows it was handled
    } cases[] = {
        {"repeat 0", PlayRequest(kShortPath, 0), "Changed type from NOTIFICATION to EMPTY"},
        {"repeat 256 (kept as a byte)", PlayRequest(kShortPath, 256), "Changed type from NOTIFICATION to EMPTY"},
        {"repeat as text", ToHex(R"({"path":"/media/assistant/short.wav","repeat":"2"})"),
         "Changed type from NOTIFICATION to EMPTY"},
        {"no path", ToHex(R"({"repeat":2})"), "Changed type from NOTIFICATION to EMPTY"},
        {"empty path", PlayRequest("", 2), "Changed type from NOTIFICATION to EMPTY"},
        {"a control character in the path", PlayRequest("/media/assistant/short.wav\\n", 2),
         "Changed type from NOTIFICATION to EMPTY"},
        {"not an object", ToHex(R"(["/media/assistant/short.wav",2])"), "Changed type from NOTIFICATION to EMPTY"},
        {"not JSON", ToHex("{\"path\":"), "Changed type from NOTIFICATION to EMPTY"},
        {"no text at all", "", "NotificationForcedPlay: empty request refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int before = sp.sb.CountStderr(c.line);
        sp.Emit("NotificationForcedPlay", c.hex);
        ASSERT_TRUE(WaitFor([&] { return sp.sb.CountStderr(c.line) > before; }, 10s)) << sp.sb.Stderr();
        EXPECT_TRUE(sp.Frames().empty());
    }
    EXPECT_EQ(sp.sb.CountStderr("Changed type from EMPTY to NOTIFICATION"), int(std::size(cases)) - 1);
    sp.Emit("NotificationForcedPlay", PlayRequest(kShortPath, 1));
    ASSERT_TRUE(WaitFor([&] { return sp.FrameCount(kBye) == 1; }, 30s)) << sp.sb.Stderr();
    EXPECT_EQ(sp.Frames(), (std::vector<std::string>{kCallTh0, kBye}));
    ASSERT_TRUE(WaitFor([&] { return sp.Sink().size() >= Datagrams(kShort8).size(); }, 10s));
    std::vector<SinkDatagram> got = sp.Sink();
    ASSERT_EQ(got.size(), Datagrams(kShort8).size());
    EXPECT_EQ(got[0].bytes + got[1].bytes, kShort8);
}

// An incoming call for an apartment rings its handset (CALL_INCOMING, nobody
// picks up): a notification asked for meanwhile is dropped, not kept for later.
TEST(VelmoroPrompts, NotificationDuringAnIncomingCallIsIgnored)
{
    PhraseSet phrases(kLongFiles);
    Speaker sp(phrases, nullptr);
    ASSERT_TRUE(sp.ok);
    std::string sc = ReadFile(kSippDir + "/uac_invite.xml");
    sc.replace(sc.find("<!--ACTION-->"), 13, "");
    std::ofstream(sp.sb.StateDir() + "/caller.xml") << sc;
    std::thread caller([&] {
        sp.sb.Exec({"timeout", "60", "sipp", "-sf", "/run/sandbox/caller.xml", "-i", "127.0.0.1", "-p", "5090", "-mp",
                    "7000", "-m", "1", "-s", "0042", "127.0.0.1:5060", "-nostdin", "-trace_msg", "-message_file",
                    "/run/sandbox/caller.log"},
                   90s);
    });
    EXPECT_TRUE(sp.sb.WaitStderr("Changed type from EMPTY to CALL_INCOMING", 30s)) << sp.sb.Stderr();
    EXPECT_TRUE(WaitFor([&] { return sp.FrameCount("DBusCmdReply 1600312a00") == 1; }, 10s));
    sp.Emit("NotificationForcedPlay", PlayRequest(kShortPath, 1));
    // The controller ends the call; then a marker the main loop logs.
    sp.Emit("UART_EVENT_BYE");
    sp.Emit("UART_EVENT_ANSWER");
    EXPECT_TRUE(sp.sb.WaitStderr("UART_EVENT_ANSWER\n", 10s)) << sp.sb.Stderr();
    EXPECT_TRUE(sp.sb.WaitStderr("Changed type from CALL_INCOMING to EMPTY", 10s));
    caller.join();
    EXPECT_EQ(sp.sb.CountStderr("to NOTIFICATION"), 0) << sp.sb.Stderr();
    EXPECT_EQ(sp.Frames(), (std::vector<std::string>{"DBusCmdReply 1600312a00", kBye}));
    EXPECT_TRUE(sp.Sink().empty());
}

// A door call arriving while a prompt or a notification plays: the play stops
// at its next datagram without CMD_BYE of its own, the call goes ahead (the
// apartment answers and hangs up), the player thread ends, and afterwards a
// notification plays.
TEST(VelmoroPrompts, DoorCallCutsAPlayAndGoesAhead)
{
    struct Case {
        const char *name;
        const char *signal;
        std::string hex;
        const char *change;
    } cases[] = {
        {"offline prompt", "UART_EVENT_OPEN", "01", "Changed type from ASSISTANT to CALL_OUTGOING"},
        {"notification", "NotificationForcedPlay", PlayRequest(kLongPath, 2),
         "Changed type from NOTIFICATION to CALL_OUTGOING"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PhraseSet phrases(kLongFiles);
        PanelExtras media;
        media.phrases = phrases.Dir();
        media.sink = true;
        Panel p(kAnswer, ApartmentBye(300), false, {{"assist_enable", "1"}, {"assist_online", "0"}}, {}, media);
        ASSERT_TRUE(p.ok);
        Sandbox &sb = *p.sb;
        ASSERT_EQ(sb.StandinCtl({"uart", "handset", "50"}).status, 0);
        auto sink = [&] { return SinkRecord(sb.StateDir() + "/sink.rec"); };
        long idle = UsageOf(sb, "velmoro.pid").threads;
        p.Emit(c.signal, c.hex);
        ASSERT_TRUE(WaitFor([&] { return LongPrefix(sink()) >= 2; }, 30s)) << sb.Stderr();
        p.Emit("UART_EVENT_DIAL", "2a00");
        ASSERT_TRUE(sb.WaitStderr(c.change, 10s)) << sb.Stderr();
        int64_t cut = NowRealtimeNs();
        ASSERT_TRUE(p.Idle(1)) << sb.Stderr();
        EXPECT_EQ(sb.CountStderr("CALL CLOSED. Answer type = CALL_OUTGOING, subtype = ANSWER_SIP, call_code = 200"), 1)
            << sb.Stderr();
        EXPECT_TRUE(WaitFor([&] { return UsageOf(sb, "velmoro.pid").threads == idle; }, 10s))
            << UsageOf(sb, "velmoro.pid").threads << " threads, " << idle << " when idle";
        std::vector<SinkDatagram> got = sink();
        size_t k = LongPrefix(got);
        EXPECT_EQ(k, got.size()) << "only the long play reached the player";
        EXPECT_LE(ArrivedAfter(got, 0, k, cut), 1) << "the play went on during the call";
        std::vector<std::string> want = {kCallTh0, kAnswerFrame, kBye};
        EXPECT_EQ(CallFrames(sb), want);

        // Idle again: a notification plays whole.
        p.Emit("NotificationForcedPlay", PlayRequest(kShortPath, 1));
        ASSERT_TRUE(WaitFor([&] { return p.Frames(kBye) == 2; }, 30s)) << sb.Stderr();
        ASSERT_TRUE(WaitFor([&] { return sink().size() >= k + Datagrams(kShort8).size(); }, 10s));
        got = sink();
        ASSERT_EQ(got.size(), k + 2);
        EXPECT_EQ(got[k].bytes + got[k + 1].bytes, kShort8);
        EXPECT_TRUE(sb.WaitStderr("Changed type from NOTIFICATION to EMPTY", 10s));
        EXPECT_EQ(sb.Stop(), 0) << sb.Stderr();
        FailOnSanitizerReport(sb.Stderr(), "the panel");
    }
}

}  // namespace
