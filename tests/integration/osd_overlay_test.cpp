// The OSD as viewers see it: orvenna on the emulated camera in the device sandbox, frames
// grabbed from RTSP with ffmpeg and compared with a rendering of the text from the same
// font file, and get_osd / set_osd over the bus.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

const char kUrl[] = "rtsp://user:pass@127.0.0.1:554/";

std::string FontFile() { return BinaryDir() + "/fonts/faldor_font_16.bin"; }

// The font file read here on its own (not through the program's loader).
struct Font {
    std::vector<uint16_t> rows;  // 16 per code
    uint32_t slots = 0;
    bool Load(const std::string &path)
    {
        std::string b = ReadFile(path);
        auto u16 = [&](size_t o) { return uint16_t(uint8_t(b[o]) | uint8_t(b[o + 1]) << 8); };
        auto u32 = [&](size_t o) { return uint32_t(u16(o)) | uint32_t(u16(o + 2)) << 16; };
        if (b.size() < 24) return false;
        uint32_t n = u32(20);
        if (n == 0 || 24 + 16 * size_t(n) > b.size()) return false;
        slots = u16(24 + 16 * (n - 1) + 2);
        rows.assign(size_t(slots) * 16, 0);
        for (uint32_t i = 0; i < n; i++) {
            size_t d = 24 + 16 * size_t(i);
            uint32_t first = u16(d), start = u32(d + 8), end = u32(d + 12);
            for (uint32_t g = 0; start + (g + 1) * 32 <= end && first + g < slots && start + (g + 1) * 32 <= b.size(); g++)
                for (int r = 0; r < 16; r++)
                    rows[(first + g) * 16 + r] = uint16_t(uint8_t(b[start + g * 32 + 2 * r]) << 8 | uint8_t(b[start + g * 32 + 2 * r + 1]));
        }
        return true;
    }
    bool On(char c, int row, int col) const
    {
        auto code = uint8_t(c);
        return code < slots && (rows[code * 16 + row] & (0x8000 >> col));
    }
};

struct Frame {
    int w = 0, h = 0;
    std::string y;  // grey bytes
    int At(int x, int yy) const { return uint8_t(y[size_t(yy) * w + x]); }
};

// Share of the box's pixels that agree with the text drawn black on white at (x0, y0).
double Match(const Frame &f, const Font &font, const std::string &text, int x0, int y0, int scale, int firstCell = 0,
             int cells = -1)
{
    if (cells < 0) cells = int(text.size()) - firstCell;
    long agree = 0, total = 0;
    for (int c = firstCell; c < firstCell + cells; c++)
        for (int r = 0; r < 16 * scale; r++)
            for (int p = 0; p < 16 * scale; p++) {
                int x = x0 + (c * 16) * scale + p, yy = y0 + r;
                if (x >= f.w || yy >= f.h) continue;
                bool on = font.On(text[c], r / scale, p / scale);
                bool dark = f.At(x, yy) < 128;
                agree += on == dark;
                total++;
            }
    return total ? double(agree) / total : 0;
}

std::string Clock(time_t t)
{
    struct tm tm;
    localtime_r(&t, &tm);
    char b[64];
    strftime(b, sizeof b, " %d-%m-%Y %H:%M:%S", &tm);
    return b;
}

struct Seen {
    std::string text;
    double match = 0;
    time_t t = 0;
};

// The clock text of [from, to] that the frame shows best, with its match.
Seen BestClock(const Frame &f, const Font &font, time_t from, time_t to, int x0, int y0, int scale,
               const std::string &prefix = "")
{
    Seen best;
    for (time_t t = from; t <= to; t++) {
        std::string s = prefix + Clock(t);
        double m = Match(f, font, s, x0, y0, scale);
        if (m > best.match) best = {s, m, t};
    }
    return best;
}


struct Camera {
    DeviceDir dev;
    std::unique_ptr<Sandbox> sb;
    explicit Camera(SandboxOptions opts = {})
    {
        opts.deviceDir = dev.Path();
        sb = std::make_unique<Sandbox>(opts);
        EXPECT_TRUE(sb->Start({Orvenna(), "-loglevel", "debug"}));
    }
    ~Camera()
    {
        sb->Stop();
    }
    // Streaming, and the last stage (after the night mode and the overlays) under way.
    bool Serving()
    {
        return sb->WaitStderr("Start get stream ring for 2 chn", 30s) &&
               sb->WaitStderr("stage \"motion sender\": start", 30s);
    }
    // A JSON command over the bus (busctl prints the reply's bytes in decimal); the reply's text.
    std::string Command(const std::string &json) { return CameraCommand(*sb, json); }
    // A value of the settings-store stand-in.
    std::string StoreValue(const std::string &key) { return harness::StoreValue(*sb, key); }
    // n grey frames of a channel, one each `every` frames of the stream.
    std::vector<Frame> Grab(const std::string &ch, int w, int h, int n, const std::string &name, int every = 1)
    {
        std::string out = "/tmp/" + name;
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", kUrl + ch};
        if (every > 1) argv.insert(argv.end(), {"-vf", "select=not(mod(n\\," + std::to_string(every) + "))"});
        argv.insert(argv.end(), {"-vsync", "passthrough", "-frames:v", std::to_string(n), "-pix_fmt", "gray", "-f", "rawvideo", "-y", out});
        ExecResult r = sb->Exec(argv, 90s);
        EXPECT_EQ(r.status, 0) << r.err;
        return Frames(sb->TmpPath(name), w, h);
    }
    static std::vector<Frame> Frames(const std::string &path, int w, int h)
    {
        std::string all = ReadFile(path);
        std::vector<Frame> v;
        for (size_t o = 0; o + size_t(w) * h <= all.size(); o += size_t(w) * h) v.push_back({w, h, all.substr(o, size_t(w) * h)});
        return v;
    }
};

class OsdViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(font.Load(FontFile())) << "the build makes " << FontFile() << " from unifont";
    }
    Font font;
};

TEST_F(OsdViewTest, ClockLineOnBothStreamsMatchesTheFontAndTicksOnlyInTheSeconds)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    struct {
        const char *ch;
        int w, h, x, y, scale;
    } rows[] = {{"ch0", 1280, 720, 50, 50, 2}, {"ch1", 640, 480, 34, 34, 1}};
    for (const auto &r : rows) {
        time_t from = time(nullptr);
        // Frames 0 and 90 of the viewer's stream: 3 s apart at 30 fps.
        std::vector<Frame> f = cam.Grab(r.ch, r.w, r.h, 2, std::string(r.ch) + ".raw", 90);
        time_t to = time(nullptr);
        ASSERT_EQ(f.size(), 2u) << r.ch;
        auto a = BestClock(f[0], font, from - 1, to, r.x, r.y, r.scale);
        auto b = BestClock(f[1], font, from - 1, to + 1, r.x, r.y, r.scale);
        EXPECT_GE(a.match, 0.9) << r.ch << " shows '" << a.text << "'";
        EXPECT_GE(b.match, 0.9) << r.ch << " shows '" << b.text << "'";
        // The box: 20 cells of 16 x scale, white outside the glyphs' dark pixels, and its edges.
        int bw = 20 * 16 * r.scale, bh = 16 * r.scale;
        EXPECT_GT(Match(f[0], font, a.text, r.x, r.y, r.scale), 0.9);
        long whiteRight = 0;
        for (int yy = r.y; yy < r.y + bh; yy++) whiteRight += f[0].At(r.x + bw - 1, yy) > 128;
        EXPECT_GT(whiteRight, bh / 2) << r.ch << ": the box reaches x " << r.x + bw - 1;
        // Between the two frames only the seconds cells (18, 19) change, unless a minute passed.
        if (a.text.substr(0, 18) == b.text.substr(0, 18)) {
            EXPECT_NE(a.text, b.text);
            for (int c = 0; c < 18; c++) {
                long same = 0, n = 0;
                for (int yy = r.y; yy < r.y + bh; yy++)
                    for (int x = r.x + c * 16 * r.scale; x < r.x + (c + 1) * 16 * r.scale; x++, n++)
                        same += (f[0].At(x, yy) < 128) == (f[1].At(x, yy) < 128);
                EXPECT_GE(double(same) / n, 0.95) << r.ch << " cell " << c;
            }
        }
    }
}

TEST_F(OsdViewTest, GetOsdDefaultsAndSetOsdAnswersAndStores)
{
    SandboxOptions opts;
    opts.storeValues = {{"osd_ypos", "60"}};
    Camera cam(opts);
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    // The old single-line key has moved to line 1's key.
    EXPECT_EQ(cam.StoreValue("osd_ypos1"), "60");
    EXPECT_EQ(cam.StoreValue("osd_ypos"), "<absent>");
    cam.Command(R"({"command":"set_osd","data":[{"position":{"y":50}}]})");
    EXPECT_EQ(cam.Command(R"({"command":"get_osd"})"),
              R"({"resp_code":200,"data":[)"
              R"({"size":2,"text":"","color":"0x000000","date":{"enable":true,"format":"%d-%m-%Y"},)"
              R"("time":{"enable":true,"format":"%H:%M:%S"},"position":{"x":50,"y":50},)"
              R"("background":{"enable":true,"color":"0xFFFFFF"}},)"
              R"({"size":2,"text":"","color":"0x000000","date":{"enable":false,"format":""},)"
              R"("time":{"enable":false,"format":""},"position":{"x":50,"y":92},)"
              R"("background":{"enable":false,"color":"0xFFFFFF"}},)"
              R"({"size":2,"text":"","color":"0x000000","date":{"enable":false,"format":""},)"
              R"("time":{"enable":false,"format":""},"position":{"x":50,"y":134},)"
              R"("background":{"enable":false,"color":"0xFFFFFF"}}]})");
    std::string cyr101;
    for (int i = 0; i < 101; i++) cyr101 += "\xD0\x96";
    struct {
        const char *name;
        std::string data;
        std::string reply;
    } refusals[] = {
        {"four", "[{},{},{},{}]", R"({"resp_code":400,"data":"Допускается максимум 3 элементов массива"})"},
        {"long_text", R"([{},{"text":")" + cyr101 + R"("}])",
         R"({"resp_code":400,"data":"Элемент 1: допускается максимум 100 символов в поле text"})"},
    };
    for (const auto &c : refusals) {
        EXPECT_EQ(cam.Command(R"({"command":"set_osd","data":)" + c.data + "}"), c.reply) << c.name;
    }
    EXPECT_EQ(cam.StoreValue("osd_str2"), "<absent>");
    std::string reply = cam.Command(R"({"command":"set_osd","data":[{"position":{"x":25}}]})");
    EXPECT_NE(reply.find(R"("position":{"x":26,"y":50})"), std::string::npos) << reply;
    EXPECT_EQ(cam.StoreValue("osd_xpos1"), "26");
    EXPECT_TRUE(cam.sb->Running());
}

TEST_F(OsdViewTest, EmptyLineOneAndLineTwoDrawn)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    std::string reply = cam.Command(
        R"({"command":"set_osd","data":[{},{"text":""},{"text":"LINE 2","background":{"enable":true}}]})");
    ASSERT_NE(reply.find(R"("text":"LINE 2")"), std::string::npos) << reply;
    std::vector<Frame> f = cam.Grab("ch0", 1280, 720, 1, "line2.raw");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_GE(Match(f[0], font, "LINE 2", 50, 134, 2), 0.9);
    EXPECT_EQ(cam.StoreValue("osd_str3"), "LINE 2");
}

TEST_F(OsdViewTest, MissingFontLogsAndSetOsdStillAnswers)
{
    SandboxOptions opts;
    opts.extraArgs = {"--font", "none"};
    Camera cam(opts);
    ASSERT_TRUE(cam.sb->WaitStderr("Cannot open font file: /etc/default/orvenna/faldor_font_16.bin", 30s))
        << cam.sb->Stderr();
    ASSERT_TRUE(cam.Serving());
    std::string reply = cam.Command(R"({"command":"set_osd","data":[{"text":"no font"}]})");
    EXPECT_EQ(reply.substr(0, 17), R"({"resp_code":200,)") << reply;
    EXPECT_NE(reply.find(R"("text":"no font")"), std::string::npos) << reply;
    EXPECT_TRUE(cam.sb->WaitStderr("Set OSD params error: OSD not inited"));
    EXPECT_EQ(cam.StoreValue("osd_str1"), "no font");
}

TEST_F(OsdViewTest, SetOsdWhileViewingShowsTheNewTextAndKeepsTheVideoGoing)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    // The viewer keeps the line's rows (0..63) and the sensor's frame-number band (440..455).
    const int w = 640, h = 80, frames = 300;
    const std::string raw = cam.sb->TmpPath("view.raw");
    time_t from = time(nullptr);
    std::thread viewer([&] {
        cam.sb->Exec({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", std::string(kUrl) + "ch1",
                      "-filter_complex", "[0:v]split[a][b];[a]crop=640:64:0:0[t];[b]crop=640:16:0:440[u];[t][u]vstack",
                      "-vsync", "passthrough", "-frames:v", std::to_string(frames), "-pix_fmt", "gray", "-f", "rawvideo", "-y", "/tmp/view.raw"},
                     90s);
    });
    auto have = [&] {
        struct stat st;
        return stat(raw.c_str(), &st) == 0 ? long(st.st_size / (w * h)) : 0L;
    };
    ASSERT_TRUE(WaitFor([&] { return have() >= 30; }, 60s));
    time_t asked = time(nullptr);
    std::string reply = cam.Command(R"({"command":"set_osd","data":[{"text":"NEW"}]})");
    time_t answered = time(nullptr);
    ASSERT_NE(reply.find(R"("text":"NEW")"), std::string::npos) << reply;
    viewer.join();
    time_t to = time(nullptr);
    std::vector<Frame> f = Camera::Frames(raw, w, h);
    ASSERT_EQ(f.size(), size_t(frames));
    // Each frame's own clock tells when it was drawn: up to the second of the request the
    // clock alone from x 34, from the second after the answer "NEW" before it.
    int olds = 0, news = 0;
    for (int i = 0; i < frames; i += 3) {
        Seen old = BestClock(f[i], font, from - 1, to, 34, 34, 1);
        Seen fresh = BestClock(f[i], font, from - 1, to, 34, 34, 1, "NEW");
        bool isNew = fresh.match > old.match;
        const Seen &shown = isNew ? fresh : old;
        EXPECT_GE(shown.match, 0.9) << "frame " << i << ": '" << shown.text << "'";
        if (shown.t < asked) {
            EXPECT_FALSE(isNew) << "frame " << i << " at " << shown.text;
        }
        if (shown.t > answered) {
            EXPECT_TRUE(isNew) << "frame " << i << " at " << old.text;
        }
        (isNew ? news : olds)++;
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 10);
    // The viewer's frames are the sensor's frames in order, the change of text included: no
    // stall and no restart. A loaded machine may cost the odd single frame anywhere, as a
    // busy chip does, so a step of two is allowed, a few times.
    auto number = [](const Frame &fr) {
        uint32_t v = 0;
        for (int b = 0; b < 32; b++) v = v << 1 | (fr.At((332 + 40 * b) / 3, 64 + 9) > 128);
        return v;
    };
    int missed = 0;
    for (int i = 1; i < frames; i++) {
        uint32_t step = number(f[i]) - number(f[i - 1]);
        EXPECT_TRUE(step == 1 || step == 2) << "frame " << i << ": step " << step;
        missed += step == 2;
    }
    EXPECT_LE(missed, frames / 20);
}

}  // namespace
