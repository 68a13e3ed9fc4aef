// The panel's sound: 8-bit PCM from the feeder on the audio socket reaches real viewers as
// G.711 A-law or AAC; set_audio/get_audio over the bus; the recording; a missing codec library.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

const char kUrl[] = "rtsp://user:pass@127.0.0.1:554/ch0";

std::string Feeder() { return SourceDir() + "/tools/audio-feeder"; }
std::string Listener() { return SourceDir() + "/tests/integration/rtp_listen.py"; }

// JSON command over the bus; the reply's text.
std::string Command(Sandbox &sb, const std::string &json) { return CameraCommand(sb, json); }

// orvenna in a sandbox with the feeder beside it.
struct Panel {
    std::unique_ptr<Sandbox> sb;
    std::vector<std::thread> feeders;

    explicit Panel(std::vector<std::string> args = {}, SandboxOptions opts = {}, const std::string &binary = Orvenna(),
                   const std::function<void(Sandbox &)> &before = nullptr)
    {
        sb = std::make_unique<Sandbox>(opts);
        if (before) before(*sb);
        std::vector<std::string> cmd{binary, "-loglevel", "debug"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        EXPECT_TRUE(sb->Start(cmd));
    }
    ~Panel()
    {
        // The feeders end with the sandbox (or find none); they use it until they return.
        sb->Stop();
        for (std::thread &t : feeders) t.join();
        sb.reset();
    }
    // The audio loop runs and viewers can connect.
    bool LoopStarted() { return sb->WaitStderr("Start audioLoop(): encode = ", 30s) && WaitRtspListening(*sb); }
    void Feed(std::vector<std::string> source, int seconds)
    {
        std::vector<std::string> argv{"python3", Feeder()};
        argv.insert(argv.end(), source.begin(), source.end());
        argv.insert(argv.end(), {"--seconds", std::to_string(seconds)});
        Sandbox *s = sb.get();
        feeders.emplace_back([s, argv, seconds] { s->Exec(argv, std::chrono::seconds(seconds + 30)); });
    }
    std::string AudioProbe()
    {
        ExecResult r = sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "a",
                                 "-show_entries", "stream=codec_name,profile,sample_rate,channels", "-of", "compact",
                                 kUrl},
                                60s);
        return r.out + r.err;
    }
    // Five seconds of the audio track decoded to 16-bit PCM; ffmpeg's stderr into *info.
    std::vector<int16_t> Record(const std::string &name, std::string *info = nullptr)
    {
        ExecResult r = sb->Exec({"ffmpeg", "-v", "info", "-nostdin", "-y", "-rtsp_transport", "tcp", "-i", kUrl, "-map",
                                 "0:a", "-t", "5", "-f", "s16le", "-ac", "1", "-ar", "8000", "/tmp/" + name},
                                90s);
        if (info) *info = r.err;
        std::string raw = ReadFile(sb->TmpPath(name));
        std::vector<int16_t> pcm(raw.size() / 2);
        memcpy(pcm.data(), raw.data(), pcm.size() * 2);
        return pcm;
    }
};

// Frequency (20 Hz steps, 100 .. 3900 Hz) with the most power: a plain DFT.
int PeakFrequency(const std::vector<int16_t> &pcm)
{
    int best = 0;
    double bestPower = -1;
    for (int f = 100; f <= 3900; f += 20) {
        double re = 0, im = 0;
        for (size_t i = 0; i < pcm.size(); i++) {
            double w = 2 * M_PI * f * double(i) / 8000.0;
            re += pcm[i] * std::cos(w);
            im += pcm[i] * std::sin(w);
        }
        double p = re * re + im * im;
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

struct RtpLine {
    int ch = -1, pt = -1, len = 0;
    uint32_t ts = 0;
    int64_t t = 0;
    std::string head;
};

std::vector<RtpLine> RtpLines(const std::string &out)
{
    std::vector<RtpLine> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("RTP ", 0) != 0) continue;
        RtpLine r;
        unsigned long ts = 0;
        long long t = 0;
        char head[64] = {};
        int m, seq;
        if (sscanf(line.c_str(), "RTP ch=%d pt=%d m=%d seq=%d ts=%lu t=%lld len=%d head=%63s", &r.ch, &r.pt, &m, &seq,
                   &ts, &t, &r.len, head) == 8) {
            r.ts = uint32_t(ts);
            r.t = t;
            r.head = head;
            v.push_back(r);
        }
    }
    return v;
}

TEST(AudioAlaw, ToneReachesViewersAsPcmaWithItsPitch)
{
    Panel p;
    ASSERT_TRUE(p.LoopStarted()) << p.sb->Stderr();
    p.Feed({"tone", "--freq", "1000"}, 60);
    EXPECT_NE(p.AudioProbe().find("codec_name=pcm_alaw|profile=unknown|sample_rate=8000|channels=1"), std::string::npos)
        << p.AudioProbe();
    std::vector<int16_t> pcm = p.Record("alaw.raw");
    ASSERT_GE(pcm.size(), 30000u);
    EXPECT_EQ(PeakFrequency(pcm), 1000);

    // Both tracks in a copy of ten seconds.
    ExecResult r = p.sb->Exec({"ffmpeg", "-v", "error", "-nostdin", "-y", "-rtsp_transport", "tcp", "-i", kUrl, "-t",
                               "10", "-c", "copy", "/tmp/rec.mkv"},
                              90s);
    EXPECT_EQ(r.status, 0) << r.err;
    r = p.sb->Exec({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", "/tmp/rec.mkv"});
    EXPECT_NE(r.out.find("h264"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pcm_alaw"), std::string::npos) << r.out;
}

// A raw listener sees the A-law codes themselves, each block with its own length.
TEST(AudioAlaw, RawRtpCarriesTheCodesOfEachBlock)
{
    struct Case {
        const char *name;
        std::vector<std::string> source;
        int len;
        std::string head;
    } cases[] = {
        {"silence", {"constant", "--value", "128"}, 512, "d5d5d5d5d5d5d5d5"},
        {"lowest, short blocks", {"constant", "--value", "0", "--block", "100"}, 100, "2a2a2a2a2a2a2a2a"},
        {"highest, long blocks cut", {"constant", "--value", "255", "--block", "700"}, 512, "aaaaaaaaaaaaaaaa"},
    };
    for (const Case &c : cases) {
        Panel p;
        ASSERT_TRUE(p.LoopStarted()) << c.name;
        std::vector<std::string> src = c.source;
        p.Feed(src, 40);
        ExecResult r = p.sb->Exec({"python3", Listener(), kUrl, "--track", "1", "--packets", "12", "--seconds", "30"},
                                  60s);
        std::vector<RtpLine> lines = RtpLines(r.out);
        int matching = 0;
        for (const RtpLine &l : lines) {
            EXPECT_EQ(l.pt, 8) << c.name;
            if (l.head == c.head && l.len == c.len) matching++;
        }
        EXPECT_GE(matching, 8) << c.name << "\n" << r.out << r.err;
        if (c.len < 512) {
            EXPECT_TRUE(p.sb->WaitStderr("Underrun on audio socket: 100/512", 5s)) << c.name;
        }
    }
}

// Sixty seconds of both tracks: the audio clock (8 kHz) and the video clock (90 kHz) against
// the arrival times drift apart by less than 50 ms.
TEST(AudioAlaw, AudioAndVideoTimestampsKeepTheSameRate)
{
    Panel p;
    ASSERT_TRUE(p.LoopStarted());
    p.Feed({"tone"}, 100);
    ExecResult r =
        p.sb->Exec({"python3", Listener(), kUrl, "--track", "0", "--track", "1", "--seconds", "62"}, 120s);
    std::vector<RtpLine> lines = RtpLines(r.out);
    std::vector<RtpLine> audio, video;
    for (const RtpLine &l : lines) {
        if (l.ch == 0 && l.pt == 96) video.push_back(l);
        if (l.ch == 2 && l.pt == 8 && l.head != "0000000000000000") audio.push_back(l);
    }
    ASSERT_GE(audio.size(), 800u) << r.out.substr(0, 2000) << r.err;
    ASSERT_GE(video.size(), 1000u);
    // Offset of media time against arrival, the smallest over the first and last 50 packets
    // (the least delayed ones), in seconds.
    auto offsets = [](const std::vector<RtpLine> &v, double rate, bool last) {
        double best = 1e18;
        size_t from = last ? v.size() - 50 : 0;
        uint32_t ts0 = v.front().ts;
        int64_t t0 = v.front().t;
        for (size_t i = from; i < from + 50; i++) {
            double media = double(uint32_t(v[i].ts - ts0)) / rate;
            double wall = double(v[i].t - t0) / 1e9;
            best = std::min(best, wall - media);
        }
        return best;
    };
    double audioDrift = offsets(audio, 8000, true) - offsets(audio, 8000, false);
    double videoDrift = offsets(video, 90000, true) - offsets(video, 90000, false);
    double span = double(audio.back().t - audio.front().t) / 1e9;
    EXPECT_GE(span, 55);
    EXPECT_LT(std::fabs(audioDrift - videoDrift), 0.050) << "audio " << audioDrift << " video " << videoDrift;
}

// set_audio switches the codec: viewers are dropped, the next description offers AAC, which
// decodes as AAC-LC with the tone; and back. get_audio only reports.
TEST(AudioCodec, SetAudioSwitchesBetweenAlawAndAac)
{
    Panel p;
    ASSERT_TRUE(p.LoopStarted());
    p.Feed({"tone", "--freq", "1000"}, 150);
    EXPECT_EQ(Command(*p.sb, R"({"command":"get_audio"})"), R"({"resp_code":200,"data":{"aac_enable":false}})");

    struct Step {
        const char *request;
        const char *reply;
        bool drops;        // an open viewer is dropped
        const char *sdp;   // expected in the next description
        const char *store;
        const char *track;  // the audio track the description names before the step
    } steps[] = {
        {R"({"command":"set_audio","data":{"aac_enable":1}})", R"({"resp_code":200,"data":{"aac_enable":false}})",
         false, "a=rtpmap:8 PCMA/8000/1", "", "1"},
        {R"({"command":"set_audio","data":{"aac_enable":true}})", R"({"resp_code":200,"data":{"aac_enable":true}})",
         true, "a=rtpmap:98 mpeg4-generic/8000/1", "1\n", "1"},
        {R"({"command":"set_audio","data":{"aac_enable":true}})", R"({"resp_code":200,"data":{"aac_enable":true}})",
         false, "config=1588;", "1\n", "2"},
        {R"({"command":"set_audio","data":{"aac_enable":false}})", R"({"resp_code":200,"data":{"aac_enable":false}})",
         true, "a=rtpmap:8 PCMA/8000/1", "0\n", "2"},
    };
    for (const Step &s : steps) {
        std::string viewerOut;
        int before = p.sb->CountStderr("TaskListAddElement:");
        std::thread viewer([&] {
            viewerOut = p.sb->Exec({"python3", Listener(), kUrl, "--track", s.track, "--seconds", "8"}, 40s).out;
        });
        EXPECT_TRUE(WaitFor([&] { return p.sb->CountStderr("TaskListAddElement:") > before; }, 20s)) << s.request;
        EXPECT_EQ(Command(*p.sb, s.request), s.reply) << s.request;
        viewer.join();
        EXPECT_EQ(viewerOut.find("CLOSED") != std::string::npos, s.drops) << s.request << "\n" << viewerOut;
        ExecResult d = p.sb->Exec({"python3", Listener(), kUrl, "--describe-only"});
        EXPECT_NE(d.out.find(s.sdp), std::string::npos) << s.request << "\n" << d.out;
        if (*s.store) {
            EXPECT_EQ(p.sb->StandinCtl({"store", "get", "aac_enable"}).out, s.store) << s.request;
        }

        if (std::string(s.reply).find("true") != std::string::npos && s.drops) {
            EXPECT_EQ(Command(*p.sb, R"({"command":"get_audio"})"), R"({"resp_code":200,"data":{"aac_enable":true}})");
            EXPECT_NE(d.out.find("a=fmtp:98 streamtype=5; profile-level-id=15; mode=AAC-hbr; sizeLength=13; "
                                 "indexLength=3; indexDeltaLength=3; config=1588;"),
                      std::string::npos);
            std::string info;
            std::vector<int16_t> pcm = p.Record("aac.raw", &info);
            EXPECT_NE(info.find("aac (LC), 8000 Hz, mono"), std::string::npos) << info;
            ASSERT_GE(pcm.size(), 30000u) << info;
            EXPECT_EQ(PeakFrequency(pcm), 1000);
        }
    }
    EXPECT_NE(p.AudioProbe().find("codec_name=pcm_alaw|profile=unknown|sample_rate=8000|channels=1"), std::string::npos);
    p.sb->Signal(SIGTERM);
    EXPECT_EQ(p.sb->Wait(30s), 0);
}

// A stored "1" at start-up: the loop starts the AAC encoder and the first description offers AAC.
TEST(AudioCodec, StoredAacStartsInAac)
{
    SandboxOptions o;
    o.storeValues = {{"aac_enable", "1"}};
    Panel p({}, o);
    ASSERT_TRUE(p.LoopStarted());
    p.Feed({"tone"}, 60);
    EXPECT_NE(p.AudioProbe().find("codec_name=aac|profile=LC|sample_rate=8000|channels=1"), std::string::npos)
        << p.AudioProbe();
    EXPECT_EQ(Command(*p.sb, R"({"command":"get_audio"})"), R"({"resp_code":200,"data":{"aac_enable":true}})");
    p.sb->Signal(SIGTERM);
    EXPECT_EQ(p.sb->Wait(30s), 0);
    EXPECT_NE(p.sb->Stderr().find("HI_MPI_AENC_DestroyChn status = 0"), std::string::npos);
}

// -r 1 records to /tmp/mpp_rec.wav: the fixed 80-byte header, then the A-law codes.
TEST(AudioRecord, HeaderThenTheCodes)
{
    std::string header("RIFF\xF0\x22\x19\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1F\x00\x00\x40\x1F\x00\x00"
                       "\x01\x00\x08\x00LIST\x1A\x00\x00\x00INFOISFT\x0E\x00\x00\x00Lavf57.83.100\x00"
                       "data\xA9\x22\x19\x00\x80\x80",
                       80);
    struct Case {
        std::vector<std::string> args;
        char bits;
    } cases[] = {{{"-r", "1"}, 8}, {{"-r", "1", "-auDec", "1"}, 16}};
    for (const Case &c : cases) {
        Panel p(c.args);
        ASSERT_TRUE(p.LoopStarted());
        EXPECT_TRUE(p.sb->WaitStderr("START RECORD INPUT AUDIO!", 10s));
        p.Feed({"constant", "--value", "128"}, 30);
        std::string path = p.sb->TmpPath("mpp_rec.wav");
        EXPECT_TRUE(WaitFor([&] { return ReadFile(path).size() >= 80 + 2048; }, 20s));
        std::string got = ReadFile(path);
        ASSERT_GE(got.size(), 80u + 2048u);
        std::string want = header;
        want[34] = c.bits;
        EXPECT_EQ(got.substr(0, 80), want);
        EXPECT_EQ(got.substr(80, 2048), std::string(2048, '\xD5'));
    }
}

// A link planted at the recording's path is not followed; a socket path that cannot be bound
// ends the audio thread with its FATAL line while the video goes on.
TEST(AudioRecord, HostilePathsLoseNothing)
{
    {
        Panel p({"-r", "1"}, {}, Orvenna(), [](Sandbox &sb) {
            std::filesystem::create_directories(sb.StateDir() + "/tmp");
            std::filesystem::create_symlink("/tmp/victim", sb.TmpPath("mpp_rec.wav"));
        });
        ASSERT_TRUE(p.LoopStarted());
        EXPECT_TRUE(p.sb->WaitStderr("START RECORD INPUT AUDIO!", 10s));
        p.Feed({"silence"}, 10);
        EXPECT_NE(p.AudioProbe().find("codec_name=pcm_alaw"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(p.sb->TmpPath("victim")));
        EXPECT_TRUE(std::filesystem::is_symlink(p.sb->TmpPath("mpp_rec.wav")));
    }
    {
        Panel p({}, {}, Orvenna(), [](Sandbox &sb) {
            std::filesystem::create_directories(sb.TmpPath("orvenna.audio.sock/busy"));
        });
        EXPECT_TRUE(p.sb->WaitStderr("Failed to create socket", 30s)) << p.sb->Stderr();
        EXPECT_TRUE(WaitRtspListening(*p.sb)) << p.sb->Stderr();
        ExecResult r = p.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
                                   "-show_entries", "stream=codec_name", "-of", "csv=p=0", kUrl},
                                  60s);
        EXPECT_EQ(r.out, "h264\n") << r.err;
        p.sb->Signal(SIGTERM);
        EXPECT_EQ(p.sb->Wait(30s), 0);
    }
}

// StartAudioLoop / StopAudioLoop: the stop joins the loop, a later start serves again.
TEST(AudioLoop, StartStopStartJoinsAndServes)
{
    SandboxOptions o;
    o.store = false;
    o.uart = false;
    Sandbox sb(o);
    ASSERT_TRUE(sb.Start({Fixture("audio_loop_cycle")}));
    EXPECT_EQ(sb.Wait(60s), 0) << sb.Stdout() << sb.Stderr();
    EXPECT_NE(sb.Stdout().find("cycle 0 ok\ncycle 1 ok\ncycle 2 ok\n"), std::string::npos) << sb.Stdout();
    EXPECT_EQ(sb.CountStderr("Exit audio loop!"), 3);
    EXPECT_GE(sb.CountStderr("Underrun on audio socket: 100/512"), 3);
}

// Without the codec library (a copy of the program without its library folder, or with a
// library that lacks an entry point) the panel keeps its sound in A-law and its exit status.
TEST(AudioCodec, WithoutTheLibraryStaysInAlaw)
{
    struct Case {
        const char *name;
        const char *library;  // put at LIB/platform/libaacenc/libaacenc.so, or none
        const char *stored;
        std::vector<std::string> texts;  // on standard output
    } cases[] = {
        {"missing", nullptr, "1",
         {"dlopen libaacenc.so failed! libaacenc.so: cannot open shared object file: No such file or directory \n",
          "[Info]:load aenc lib fail!\n"}},
        {"no AACEncoderClose", "broken/libaacenc.so", "1",
         {"dlsym AACEncoderClose fail,error msg is ", "[Info]:find symbol error!\n"}},
        {"missing, stored A-law", nullptr, "0", {}},
    };
    for (const Case &c : cases) {
        std::string dir = BinaryDir() + "/audio_nolib_" + std::to_string(getpid()) + "_" + std::to_string(&c - cases);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/bin");
        std::filesystem::copy_file(Orvenna(), dir + "/bin/orvenna");
        if (c.library) {
            std::filesystem::create_directories(dir + "/platform/libaacenc");
            std::filesystem::copy_file(BinaryDir() + "/platform/libaacenc/" + c.library,
                                       dir + "/platform/libaacenc/libaacenc.so");
        }
        {
            SandboxOptions o;
            o.storeValues = {{"aac_enable", c.stored}};
            Panel p({}, o, dir + "/bin/orvenna");
            ASSERT_TRUE(p.LoopStarted()) << c.name << p.sb->Stderr();
            p.Feed({"tone"}, 60);
            if (std::string(c.stored) == "1") {
                EXPECT_TRUE(p.sb->WaitStderr("AAC encoder did not start: audio goes out as G.711 A-law", 10s))
                    << c.name;
            }
            EXPECT_NE(p.AudioProbe().find("codec_name=pcm_alaw"), std::string::npos) << c.name;
            EXPECT_EQ(Command(*p.sb, R"({"command":"get_audio"})"), R"({"resp_code":200,"data":{"aac_enable":false}})")
                << c.name;
            // Asking for AAC fails and leaves the store as it was.
            std::string reply = Command(*p.sb, R"({"command":"set_audio","data":{"aac_enable":true}})");
            EXPECT_EQ(reply, R"({"resp_code":500,"data":"AAC encoder did not start"})") << c.name;
            EXPECT_EQ(p.sb->StandinCtl({"store", "get", "aac_enable"}).out, std::string(c.stored) + "\n") << c.name;
            EXPECT_NE(p.AudioProbe().find("codec_name=pcm_alaw"), std::string::npos) << c.name;
            p.sb->Signal(SIGTERM);
            EXPECT_EQ(p.sb->Wait(30s), 0) << c.name;
            std::string out = p.sb->Stdout();
            for (const std::string &t : c.texts) EXPECT_NE(out.find(t), std::string::npos) << c.name << "\n" << out;
        }
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
