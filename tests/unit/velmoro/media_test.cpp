/*
 * Checks the reading of WAV files, the sending of their samples as datagrams, and the requests and
 * threads behind prompts and notifications. The fixture binds a socket as the receiving player and
 * hands its path, a sending socket and an event hook to media_init. Tests write a file, play it,
 * then compare what Received takes from the socket and what the hook put in s_events. Playing
 * depends on the call type in core_, and no state machine runs here, so the tests set that type
 * themselves. The event list is locked because player threads post to it too.
 */
#include "media.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "stderr_capture.h"
#include "media_internal.h"
#include "unix_socket.h"
#include "wav.h"

namespace {

namespace fs = std::filesystem;

// Appends the low byte first, as WAV needs: 44100 (0xAC44) in width 4 becomes 44 AC 00 00.
void Le(std::string &s, uint32_t v, int width)
{
    for (int i = 0; i < width; i++) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The defaults describe a valid 8-bit mono file at 8000 Hz, so a test changes just the field it is
// about.
struct WavSpec {
    uint16_t format = 1, channels = 1;
    uint32_t rate = 8000;
    uint16_t blockAlign = 1, bits = 8;
    std::string before;       // chunks between "fmt " and "data"
    std::string samples;      // the data bytes
    int64_t dataSize = -1;    // declared size (-1: the real one)
    uint32_t fmtSize = 16;
};

// Without extra chunks the header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk
// and 8 for the data heading. The truncating cases count on these offsets. fmtSize changes only
// the declared length; the body stays at 16 bytes.
std::string Wav(const WavSpec &w)
{
    std::string s = "RIFF";
    Le(s, 36 + static_cast<uint32_t>(w.samples.size()), 4);
    s += "WAVEfmt ";
    Le(s, w.fmtSize, 4);
    Le(s, w.format, 2);
    Le(s, w.channels, 2);
    Le(s, w.rate, 4);
    Le(s, w.rate * w.blockAlign, 4);
    Le(s, w.blockAlign, 2);
    Le(s, w.bits, 2);
    s += w.before;
    s += "data";
    Le(s, w.dataSize < 0 ? static_cast<uint32_t>(w.samples.size()) : static_cast<uint32_t>(w.dataSize), 4);
    s += w.samples;
    return s;
}

std::string Samples16(const std::vector<uint16_t> &v)
{
    std::string s;
    for (uint16_t x : v) Le(s, x, 2);
    return s;
}

class Media : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/media_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sinkPath_ = dir_ + "/au.sock";
        // Non-blocking, so that Received ends when the queue is empty instead of waiting for more.
        sink_ = UnixSocketBind(sinkPath_.c_str(), SOCK_NONBLOCK);
        ASSERT_GE(sink_, 0);
        sender_ = UnixSocketBind(nullptr, 0);
        ASSERT_GE(sender_, 0);
        s_events.clear();
        MediaHooks h;
        h.core = &core_;
        h.assist_socket = sender_;
        // The hook captures nothing and so cannot reach the fixture object; that is why the event
        // list and its lock are static and the list is cleared for each test.
        h.post = [](CallEventKind k) {
            std::lock_guard<std::mutex> g(s_eventsLock);
            s_events.push_back(k);
        };
        // Points into sinkPath_, a member that stays unchanged until after media_shutdown.
        h.sink = sinkPath_.c_str();
        media_init(h);
    }
    void TearDown() override
    {
        // Comes before the closes, since a player may still be using the sockets.
        media_shutdown();
        close(sink_);
        close(sender_);
        fs::remove_all(dir_);
    }
    std::string Write(const std::string &name, const std::string &bytes)
    {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Every datagram the sink has received so far.
    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        char buf[2048];
        for (;;) {
            // One recv returns one datagram, so the sizes seen here are the sizes sent; the buffer
            // is larger than the 512 bytes the tests expect at most.
            ssize_t n = recv(sink_, buf, sizeof buf, 0);
            if (n < 0) break;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }

    CallCore core_;
    std::string dir_, sinkPath_;
    int sink_ = -1, sender_ = -1;
    static std::mutex s_eventsLock;
    static std::vector<CallEventKind> s_events;
};
std::mutex Media::s_eventsLock;
std::vector<CallEventKind> Media::s_events;

// The expected bytes are the signed high byte plus 127, held at 0 from below. 0xFF00 is -1 and
// gives 126, while 0x8000 is -128 and would give -1, so it becomes 0. The low byte has no effect:
// 0x7F00 and 0x7FFF both give 254.
TEST(Wav, SixteenBitSamplesForThePlayer)
{
    const struct {
        uint16_t in;
        uint8_t out;
    } cases[] = {{0, 127}, {0x7F00, 254}, {0x7FFF, 254}, {0xFF00, 126}, {0x8000, 0}, {0x8100, 0}, {0x0100, 128}};
    for (const auto &c : cases) EXPECT_EQ(wav_sample16_to_u8(c.in), c.out) << std::hex << c.in;
}

struct HeaderCase {
    const char *name;
    std::string bytes;
    int result;
    // With nullptr the header must be accepted without a word on stderr.
    const char *line;  // ERROR text, or nullptr
};

TEST_F(Media, HeaderTable)
{
    WavSpec stereo;
    stereo.channels = 2;
    WavSpec hz;
    hz.rate = 44100;
    WavSpec list;
    list.before = "LIST" + std::string("\x04\0\0\0", 4) + "INFO";
    list.samples = "abc";
    WavSpec wide;
    wide.blockAlign = 4;
    WavSpec skip;
    // The chunk declares 65535 bytes in a file of 52, so skipping it lands past the end and
    // reading the next chunk id fails.
    skip.before = "junk" + std::string("\xff\xff\x00\x00", 4);
    WavSpec fmt;
    fmt.fmtSize = 18;
    // The cuts follow the layout: byteRate sits at bytes 28 to 31, so 30 bytes leave half of it,
    // and 36 bytes end right after the format chunk.
    const HeaderCase cases[] = {
        {"8-bit", Wav(WavSpec{}), 0, nullptr},
        {"LIST chunk before data", Wav(list), 0, nullptr},
        {"not RIFF", "RIFX" + Wav(WavSpec{}).substr(4), 1, "Ошибка чтения поля chunkId или поле задано неверно: RIFX"},
        {"44100 Hz", Wav(hz), 1, "Неподдерживаемая частота дискретизации: 44100"},
        {"stereo", Wav(stereo), 1, "Неподдерживаемое количество каналов: 2"},
        {"four bytes per sample", Wav(wide), 1, "Ошибка проверки заголовка аудиофайла"},
        {"fmt of 18 bytes", Wav(fmt), 1, "Длина заголовка не соответствует PCM формату"},
        {"truncated in fmt", Wav(WavSpec{}).substr(0, 30), 1, "Ошибка чтения поля byteRate"},
        {"chunk skipping past the end", Wav(skip).substr(0, 44 + 8), 1, "Ошибка чтения id чанка"},
        {"no data chunk", Wav(WavSpec{}).substr(0, 36), 1, "Ошибка чтения id чанка"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = Write("h.wav", c.bytes);
        FILE *f = fopen(p.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        WavFormat w;
        StderrCapture err;
        EXPECT_EQ(wav_open(f, &w), c.result);
        std::string text = err.Text();
        fclose(f);
        if (c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

TEST_F(Media, SixteenBitFileGoesOutIn512SampleDatagrams)
{
    std::vector<uint16_t> v(1100);
    // Steps of 61 run past 65535 before the end, so the samples cover both positive and negative
    // values.
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint16_t>(i * 61);
    WavSpec w;
    w.blockAlign = 2;
    w.bits = 16;
    w.samples = Samples16(v);
    std::string p = Write("16.wav", Wav(w));
    core_.type = CALL_TYPE_ASSISTANT;
    EXPECT_EQ(assistant_play_file(p.c_str()), 0);
    // The play runs in the calling thread, so its datagrams are already queued when it returns.
    auto got = Received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), 512u);
    EXPECT_EQ(got[1].size(), 512u);
    // 1100 samples become 1100 bytes, one for each: 512, 512 and the remaining 76.
    EXPECT_EQ(got[2].size(), 76u);
    std::string all = got[0] + got[1] + got[2];
    for (size_t i = 0; i < v.size(); i++) ASSERT_EQ(static_cast<uint8_t>(all[i]), wav_sample16_to_u8(v[i])) << i;
}

TEST_F(Media, EightBitFilePassesUnchangedAndAChangedTypeStops)
{
    WavSpec w;
    w.samples = std::string(600, '\x80') + "\x01\xfe";
    w.dataSize = 5000;  // larger than the file: what is there plays
    std::string p = Write("8.wav", Wav(w));
    core_.type = CALL_TYPE_NOTIFICATION;
    EXPECT_EQ(notification_play_file(p.c_str()), 0);
    auto got = Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::string(512, '\x80'));
    // The file holds 602 bytes, so after the first 512 there are 90 left: 88 of the filler and the
    // two end values.
    EXPECT_EQ(got[1], std::string(88, '\x80') + "\x01\xfe");
    // The wrong type sends nothing; a missing file fails without a line.
    EXPECT_EQ(assistant_play_file(p.c_str()), 0);
    EXPECT_TRUE(Received().empty());
    StderrCapture err;
    EXPECT_EQ(notification_play_file((dir_ + "/none.wav").c_str()), 1);
    EXPECT_EQ(err.Text(), "");
}

TEST_F(Media, PhraseDirectories)
{
    fs::create_directories(dir_ + "/p");
    // Just 1.wav and 2.wav count: a name without the ending and the numbers 0 and 256 are left
    // out.
    for (const char *n : {"1.wav", "2.wav", "readme", "256.wav", "0.wav"}) Write(std::string("p/") + n, "x");
    assistant_scan_dir(0, (dir_ + "/p/").c_str());
    EXPECT_EQ(phrase_groups[0].count, 2);
    EXPECT_STREQ(phrase_groups[0].directory, (dir_ + "/p/").c_str());
    StderrCapture err;
    assistant_scan_dir(1, (dir_ + "/missing/").c_str());
    EXPECT_EQ(phrase_groups[1].count, 0);
    EXPECT_NE(err.Text().find("Ошибка открытия директории с фразами ассистента: " + dir_ + "/missing/"),
              std::string::npos);

    // Offline, nothing else going on: the prompt is asked of the machine.
    core_.assist_online = false;
    // Of the three triggers only this one may post: group 1 is empty, and the last comes while the
    // assistant is online.
    assistant_trigger(0);
    assistant_trigger(1);  // no phrases
    core_.assist_online = true;
    assistant_trigger(0);  // online
    std::lock_guard<std::mutex> g(s_eventsLock);
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0], EV_PROMPT_TRIGGER);
}

// The repeat count is cut to one byte before it is checked: 257 becomes 1 and is accepted, 256
// becomes 0 and is refused like a plain 0. A path that is missing, empty or holds a line break is
// refused too.
TEST(Notification, RequestTable)
{
    const struct {
        const char *text;
        bool ok;
        uint8_t repeat;
    } cases[] = {
        {R"({"path":"/media/n.wav","repeat":3})", true, 3},
        {R"({"path":"/media/n.wav","repeat":0})", false, 0},
        {R"({"path":"/media/n.wav","repeat":256})", false, 0},
        {R"({"path":"/media/n.wav","repeat":257})", true, 1},
        {R"({"path":"","repeat":1})", false, 1},
        {R"({"repeat":1})", false, 1},
        {R"({"path":"/a\nb.wav","repeat":1})", false, 1},
        {R"(["path","repeat"])", false, 0},
        {"not json", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        NotificationRequest r;
        EXPECT_EQ(notification_parse(c.text, &r), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.repeat, c.repeat);
        }
    }
}

// Follows one request through: the start stores it and posts the play event, the test sets the
// type, and the thread plays 700 bytes twice before posting the end.
TEST_F(Media, NotificationPlaysItsRepeatsThenEnds)
{
    WavSpec w;
    w.samples = std::string(700, '\x40');
    std::string p = Write("n.wav", Wav(w));
    notification_start((R"({"path":")" + p + R"(","repeat":2})").c_str());
    {
        std::lock_guard<std::mutex> g(s_eventsLock);
        ASSERT_EQ(s_events.size(), 1u);
        EXPECT_EQ(s_events[0], EV_NOTIFICATION_PLAY);
    }
    EXPECT_EQ(notification_request().repeat, 2);
    core_.type = CALL_TYPE_NOTIFICATION;  // what the machine does on the request
    notification_thread_start();
    EXPECT_FALSE(MediaStartPlayer([] {}));  // a repeated answer starts no second player
    // Polls for up to ten seconds, releasing the lock between looks so that the player can post
    // its event.
    for (int i = 0; i < 1000; i++) {
        {
            std::lock_guard<std::mutex> g(s_eventsLock);
            if (s_events.size() == 2) break;
        }
        usleep(10000);
    }
    {
        std::lock_guard<std::mutex> g(s_eventsLock);
        ASSERT_EQ(s_events.size(), 2u);
        EXPECT_EQ(s_events[1], EV_NOTIFICATION_ENDED);
    }
    auto got = Received();
    ASSERT_EQ(got.size(), 4u);  // two plays of two datagrams
    EXPECT_EQ(got[0].size(), 512u);
    EXPECT_EQ(got[1].size(), 188u);
    EXPECT_EQ(got[3].size(), 188u);
    // Read right after the end event shows up, so the player has to clear the request before it
    // posts that event.
    EXPECT_EQ(notification_request().repeat, 0);  // cleared at the end
}

// A stop cuts a notification while the controller answers the next one at
// once: the next one's player waits for the cut one, which leaves the next
// request and its end alone.
TEST_F(Media, NotificationAskedForWhileTheCutOneWindsDownPlays)
{
    // The long file fills 40 datagrams a play and the short one two, and their fill bytes differ,
    // so what arrives shows who sent it.
    WavSpec longer, shorter;
    longer.samples = std::string(40 * 512, '\x11');
    shorter.samples = std::string(700, '\x22');
    std::string pl = Write("long.wav", Wav(longer)), ps = Write("short.wav", Wav(shorter));
    notification_start((R"({"path":")" + pl + R"(","repeat":3})").c_str());
    set_call_type(core_, CALL_TYPE_NOTIFICATION);
    notification_thread_start();
    std::vector<std::string> got;
    // Waits for the first datagram, so that the stop falls in the middle of a play and not before
    // it.
    for (int i = 0; i < 500 && got.empty(); i++) {
        usleep(10000);
        for (std::string &d : Received()) got.push_back(d);
    }
    ASSERT_FALSE(got.empty());
    change_call_type(core_, CALL_TYPE_EMPTY);  // the stop
    notification_start((R"({"path":")" + ps + R"(","repeat":1})").c_str());
    change_call_type(core_, CALL_TYPE_NOTIFICATION);
    notification_thread_start();
    for (int i = 0; i < 1000; i++) {
        {
            std::lock_guard<std::mutex> g(s_eventsLock);
            if (s_events.size() >= 3) break;
        }
        usleep(10000);
    }
    for (std::string &d : Received()) got.push_back(d);
    {
        std::lock_guard<std::mutex> g(s_eventsLock);
        // Two requests but one end: the cut notification must not post its own, which would look
        // like the end of the next one.
        std::vector<CallEventKind> want = {EV_NOTIFICATION_PLAY, EV_NOTIFICATION_PLAY, EV_NOTIFICATION_ENDED};
        EXPECT_EQ(s_events, want);
    }
    // Counts the leading datagrams of the long file. Fewer than 40 means that it was cut within
    // its first pass, and exactly two must follow, which together make up the whole short file.
    size_t k = 0;
    while (k < got.size() && got[k] == std::string(512, '\x11')) k++;
    EXPECT_LT(k, 40u) << "the cut play went on";
    ASSERT_EQ(got.size(), k + 2);
    EXPECT_EQ(got[k] + got[k + 1], shorter.samples);
    EXPECT_EQ(notification_request().repeat, 0);  // its own request, cleared at its end
}

// A player that stops reading: once its queue is full the play waits a
// while for room, then ends with the send error instead of hanging.
TEST_F(Media, APlayerThatStopsReadingEndsThePlay)
{
    WavSpec w;
    // 200 datagrams are more than the queue takes while nobody reads, so the play has to run into
    // a full one.
    w.samples = std::string(200 * 512, '\x33');
    std::string p = Write("stuck.wav", Wav(w));
    core_.type = CALL_TYPE_ASSISTANT;
    StderrCapture err;
    // A failed send still returns 0, unlike a file that cannot be opened; the error line is the
    // only sign of it.
    EXPECT_EQ(assistant_play_file(p.c_str()), 0);
    EXPECT_NE(err.Text().find("Ошибка отправки аудиофайла в сокет"), std::string::npos) << err.Text();
    auto got = Received();
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), 200u);
}

// During a call the request posts nothing at all. When idle, a text that cannot be parsed posts
// EV_NOTIFICATION_EMPTY, so the single event seen belongs to the second request.
TEST_F(Media, NotificationDuringACallIsIgnored)
{
    core_.type = CALL_TYPE_CALL_INCOMING;
    notification_start(R"({"path":"/x.wav","repeat":1})");
    core_.type = CALL_TYPE_EMPTY;
    notification_start("garbage");
    std::lock_guard<std::mutex> g(s_eventsLock);
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0], EV_NOTIFICATION_EMPTY);
}

}  // namespace
