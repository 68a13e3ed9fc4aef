// orvenna's RTSP/RTP server in the device sandbox, fed by the fixture producer,
// against real viewers (ffprobe, ffmpeg, gst-launch, libcurl) and a scripted probe.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

// ---------------------------------------------------------------- media

struct Clip {
    std::string h264;
    int width;
    int height;
};

// Made once per build directory; parallel tests share it (atomic rename).
std::string MakeMedia(const std::string &name, const std::vector<std::string> &ffmpegArgs)
{
    std::string dir = BinaryDir() + "/rtsp_media";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name;
    if (std::filesystem::exists(path)) return path;
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::vector<std::string> argv{"ffmpeg", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    argv.push_back(tmp);
    ExecResult r = Run(argv, 120s);
    EXPECT_EQ(r.status, 0) << r.err;
    std::filesystem::rename(tmp, path);
    return path;
}

Clip SmallClip()
{
    return {MakeMedia("small.h264",
                      {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-t", "3", "-c:v", "libx264", "-profile:v",
                       "main", "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p", "-x264-params",
                       "keyint=30:min-keyint=30:scenecut=0:repeat-headers=1:slices=1", "-f", "h264"}),
            640, 360};
}

// 1280x720, about 4 Mbit/s: fills a socket buffer quickly.
Clip BigClip()
{
    return {MakeMedia("big.h264",
                      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30,noise=alls=30:allf=t", "-t", "4", "-c:v",
                       "libx264", "-profile:v", "main", "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p", "-b:v", "4M",
                       "-maxrate", "4M", "-bufsize", "1M", "-x264-params",
                       "keyint=30:min-keyint=30:scenecut=0:repeat-headers=1:slices=1", "-f", "h264"}),
            1280, 720};
}

std::string AacFile()
{
    return MakeMedia("audio.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "3", "-ac", "1",
                                   "-c:a", "aac", "-b:a", "16k", "-f", "adts"});
}

// root's hash field of the device folder's shadow file: the Bearer token.
std::string RootHash()
{
    std::istringstream in(ReadFile(SourceDir() + "/tools/device/etc/shadow"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("root:", 0) == 0) return line.substr(5, line.find(':', 5) - 5);
    }
    return "";
}

const char kBasic[] = "Authorization: Basic dXNlcjpwYXNz";  // user:pass

// ---------------------------------------------------------------- server

struct Server {
    std::unique_ptr<Sandbox> sb;
    Clip clip;

    explicit Server(Clip c, SandboxOptions opts = {}, std::vector<std::string> extra = {}) : clip(std::move(c))
    {
        sb = std::make_unique<Sandbox>(std::move(opts));
        std::vector<std::string> cmd{Fixture("rtsp_fixture_server"), "-h264", clip.h264, "-width",
                                     std::to_string(clip.width), "-height", std::to_string(clip.height), "-loglevel",
                                     "debug"};
        cmd.insert(cmd.end(), extra.begin(), extra.end());
        EXPECT_TRUE(sb->Start(cmd));
        EXPECT_TRUE(sb->WaitStderr("fixture: serving", 20s)) << sb->Stderr();
    }
    ~Server()
    {
        if (sb->Running()) {
            EXPECT_EQ(sb->Stop(20s), 0) << sb->Stderr().substr(0, 3000);
        }
    }
    ExecResult Probe(const std::string &script, Duration timeout = 60s, std::vector<std::string> args = {})
    {
        std::vector<std::string> argv{Fixture("rtsp_probe")};
        argv.insert(argv.end(), args.begin(), args.end());
        return sb->Exec(argv, timeout, script);
    }
};

// Request text for the probe ("\n" line ends, no final empty line).
std::string Req(const std::string &method, const std::string &url, int cseq, const std::string &extra = "",
                const std::string &auth = kBasic)
{
    std::string r = method + " " + url + " RTSP/1.0\n";
    if (cseq >= 0) r += "CSeq: " + std::to_string(cseq) + "\n";
    r += extra;
    if (!auth.empty()) r += auth + "\n";
    r.pop_back();
    return r;
}

std::string Script(const std::vector<std::string> &blocks)
{
    std::string s;
    for (const std::string &b : blocks) s += b + "\n----\n";
    return s;
}

// Status codes of the replies in probe output, in order; "CLOSED" as 0.
std::vector<int> Statuses(const std::string &out)
{
    std::vector<int> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        int code;
        if (sscanf(line.c_str(), "RTSP/1.0 %d", &code) == 1) v.push_back(code);
        if (line == "CLOSED") v.push_back(0);
    }
    return v;
}

struct RtpLine {
    int pt, m;
    unsigned seq;
    uint32_t ts;
    std::string ssrc;
    size_t len;
    int nal;
    unsigned fu;
    std::string units;
};

std::vector<RtpLine> RtpLines(const std::string &out)
{
    std::vector<RtpLine> v;
    std::regex re("RTP pt=([0-9]+) m=([01]) seq=([0-9]+) ts=([0-9]+) ssrc=([0-9A-F]{8}) len=([0-9]+) nal=(-?[0-9]+)"
                  "(?: fu=([0-9a-f]{2}))?(?: stap=[0-9a-f]{2} units=(\\S*))?");
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) {
        const std::smatch &m = *it;
        v.push_back({std::stoi(m[1]), std::stoi(m[2]), unsigned(std::stoul(m[3])), uint32_t(std::stoul(m[4])), m[5],
                     size_t(std::stoul(m[6])), std::stoi(m[7]), m[8].matched ? unsigned(std::stoul(m[8], nullptr, 16)) : 0,
                     m[9].matched ? std::string(m[9]) : ""});
    }
    return v;
}

std::string Base64(const std::string &in)
{
    static const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        unsigned v = unsigned(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= unsigned(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
        out += a[v >> 18 & 63];
        out += a[v >> 12 & 63];
        out += i + 1 < in.size() ? a[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? a[v & 63] : '=';
    }
    return out;
}

// First SPS and PPS of an Annex B file.
std::pair<std::string, std::string> ParamSets(const std::string &path)
{
    std::string s = ReadFile(path);
    std::string sps, pps;
    for (size_t i = 0; i + 4 < s.size() && (sps.empty() || pps.empty());) {
        size_t start = s.find(std::string("\0\0\1", 3), i);
        if (start == std::string::npos) break;
        start += 3;
        size_t next = s.find(std::string("\0\0\1", 3), start);
        size_t end = next == std::string::npos ? s.size() : next;
        while (end > start && s[end - 1] == '\0') end--;
        int type = s[start] & 0x1f;
        if (type == 7 && sps.empty()) sps = s.substr(start, end - start);
        if (type == 8 && pps.empty()) pps = s.substr(start, end - start);
        i = start;
    }
    return {sps, pps};
}

// ---------------------------------------------------------------- viewers

class Viewers : public ::testing::TestWithParam<const char *> {};

TEST_P(Viewers, FfprobeFfmpegAndGstreamer)
{
    const std::string transport = GetParam();
    Server s(SmallClip());
    ExecResult r = s.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-show_entries",
                               "stream=codec_name,width,height,sample_rate,channels", "-of", "compact",
                               "rtsp://user:pass@127.0.0.1:554/ch0"},
                              60s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stream|codec_name=h264|width=640|height=360"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stream|codec_name=pcm_alaw|sample_rate=8000|channels=1"), std::string::npos) << r.out;

    for (const char *ch : {"ch0", "ch1"}) {
        r = s.sb->Exec({"ffmpeg", "-v", "error", "-xerror", "-rtsp_transport", transport, "-i",
                        std::string("rtsp://user:pass@127.0.0.1:554/") + ch, "-t", "10", "-f", "null", "-"},
                       90s);
        EXPECT_EQ(r.status, 0) << ch << "\n" << r.err;
    }

    r = s.sb->Exec({"gst-launch-1.0", "rtspsrc", "location=rtsp://127.0.0.1:554/ch0", "user-id=user", "user-pw=pass",
                    "protocols=" + transport, "!", "rtph264depay", "!", "avdec_h264", "!", "fakesink",
                    "num-buffers=100"},
                   90s);
    EXPECT_NE(r.out.find("Got EOS from element"), std::string::npos) << "100 decoded frames\n" << r.out << r.err;
    // PAUSE is listed in OPTIONS but answered 455; rtspsrc sends it when the
    // pipeline stops after its 100 frames and reports that one refusal.
    if (r.status != 0) {
        std::string all = r.out + r.err;
        EXPECT_NE(all.find("Method Not Valid In This State (455)"), std::string::npos) << all;
        // Nothing else went wrong: only that refusal and its follow-up.
        std::regex errorLine("ERROR: from element [^:]*:[^:]*:[^:]*: ([^\n]*)");
        for (std::sregex_iterator it(all.begin(), all.end(), errorLine), end; it != end; ++it) {
            std::string what = (*it)[1];
            EXPECT_TRUE(what == "Unhandled error" || what == "Could not write to resource.") << all;
        }
        EXPECT_EQ(all.find("gst_rtspsrc_play"), std::string::npos) << all;
    }
    // Its TEARDOWN, often in the same segment as the PAUSE, is handled (the server may read it a pass
    // after gst has gone).
    const std::regex teardown("Get request:\nTEARDOWN rtsp://127\\.0\\.0\\.1/ch0/ RTSP/1\\.0\r\n"
                              "CSeq: [0-9]+\r\nUser-Agent: GStreamer");
    // When gst itself says its last write failed (it gave up on the connection after the 455), there
    // was no TEARDOWN to answer.
    const bool gstWrote = (r.out + r.err).find("Could not write to resource.") == std::string::npos;
    std::string log;
    bool seen = WaitFor([&] {
        log = s.sb->Stderr();
        return std::regex_search(log, teardown);
    }, 10s);
    EXPECT_TRUE(seen || !gstWrote) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, Viewers, ::testing::Values("udp", "tcp"));

TEST(RtspAac, FfprobeSeesAacWhenTheStoreSaysSo)
{
    SandboxOptions o;
    o.storeValues = {{"aac_enable", "1"}};
    Server s(SmallClip(), o, {"-aac", AacFile()});
    for (const char *transport : {"udp", "tcp"}) {
        ExecResult r = s.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-show_entries",
                                   "stream=codec_name,sample_rate,channels", "-of", "compact",
                                   "rtsp://user:pass@127.0.0.1:554/ch0"},
                                  60s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("stream|codec_name=h264"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("stream|codec_name=aac|sample_rate=8000|channels=1"), std::string::npos) << r.out;
    }
}

// ---------------------------------------------------------------- SDP

TEST(RtspSdp, ByteForByteInBothAudioModes)
{
    Clip clip = SmallClip();
    auto [sps, pps] = ParamSets(clip.h264);
    ASSERT_GT(sps.size(), 21u) << "a real x264 SPS";
    char plid[8];
    snprintf(plid, sizeof plid, "%02x%02x%02x", uint8_t(sps[1]), uint8_t(sps[2]), uint8_t(sps[3]));
    std::string video = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;profile-level-id=" +
                        std::string(plid) + ";sprop-parameter-sets=" + Base64(sps) + "," + Base64(pps) +
                        ";\r\na=control:trackID=0\r\n";
    struct Case {
        const char *name;
        bool aac;
        std::string audio;
    } cases[] = {
        {"A-law", false, "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000/1\r\na=control:trackID=1\r\n"},
        {"AAC", true,
         "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 mpeg4-generic/8000/1\r\na=fmtp:98 streamtype=5; profile-level-id=15; "
         "mode=AAC-hbr; sizeLength=13; indexLength=3; indexDeltaLength=3; config=1588;\r\na=control:trackID=2\r\n"},
    };
    for (const Case &c : cases) {
        SandboxOptions o;
        if (c.aac) o.storeValues = {{"aac_enable", "1"}};
        Server s(clip, o, c.aac ? std::vector<std::string>{"-aac", AacFile()} : std::vector<std::string>{});
        // The cache fills with the first key frame.
        ASSERT_TRUE(s.sb->WaitStderr("fixture: first frame pushed", 10s));
        ExecResult r = s.Probe(Script({Req("DESCRIBE", "rtsp://127.0.0.1:554/ch0", 2, "Accept: application/sdp\n")}));
        std::smatch m;
        std::regex re("Content-Length: ([0-9]+)\r\n\r\n(v=0\r\no=- ([0-9]+) ([0-9]+) IN IP4 127\\.0\\.0\\.1\r\n[\\s\\S]*)>>>");
        ASSERT_TRUE(std::regex_search(r.out, m, re)) << r.out;
        std::string sdp = m[2];
        EXPECT_EQ(size_t(std::stoul(m[1])), sdp.size()) << c.name;
        EXPECT_EQ(m[3], m[4]);
        EXPECT_EQ(std::stoull(m[3]) % 256, 0u) << c.name;
        std::string expect = "v=0\r\no=- " + std::string(m[3]) + " " + std::string(m[3]) +
                             " IN IP4 127.0.0.1\r\ns=Unnamed\r\ni=N/A\r\nc=IN IP4 127.0.0.1\r\na=recvonly\r\n" + video +
                             c.audio;
        EXPECT_EQ(sdp, expect) << c.name;
        EXPECT_NE(r.out.find("Content-Base: rtsp://127.0.0.1/ch0/\r\n"), std::string::npos) << r.out;
    }
}

TEST(RtspStreams, H265EntryFirstShiftsTheRings)
{
    // Table: H.265, H.264, H.264, JPEG. ch0 is the first H.264 entry (ring 1);
    // the second H.264 entry has no ring (only two exist) and is not served.
    Server s(SmallClip(), {}, {"-h265first", "1"});
    ASSERT_TRUE(s.sb->WaitStderr("fixture: first frame pushed", 10s));
    ExecResult r = s.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                               "stream=codec_name,width,height", "-of", "compact", "rtsp://user:pass@127.0.0.1:554/ch0"},
                              60s);
    EXPECT_NE(r.out.find("stream|codec_name=h264|width=640|height=360"), std::string::npos) << r.out << r.err;
    EXPECT_NE(s.sb->Stderr().find("StartRtpSenders: no ring for H.264 stream 1, it is not served"), std::string::npos);
    // ch1 has no stream behind it: not found, rather than a description with nothing in it.
    r = s.Probe(Script({Req("DESCRIBE", "rtsp://127.0.0.1:554/ch1", 1, "Accept: application/sdp\n"),
                        Req("SETUP", "rtsp://127.0.0.1:554/ch1/trackID=0", 2,
                            "Transport: RTP/AVP;unicast;client_port=%P-12345\n")}));
    EXPECT_EQ(Statuses(r.out), (std::vector<int>{404, 404})) << r.out;
}

// ---------------------------------------------------------------- the call service

TEST(RtspCallService, BearerDialogueSendsRtpToTheGivenPort)
{
    Server s(SmallClip());
    const std::string token = RootHash();
    ASSERT_GT(token.size(), 100u) << "SHA-512 crypt hash";
    const std::string bearer = "Authorization: Bearer " + token;
    const std::string url = "rtsp://127.0.0.1:554/ch1/trackID=0";

    // The whole dialogue through libcurl, on one handle as the call service holds it.
    ExecResult c = s.sb->Exec({Fixture("rtsp_curl_dialogue"), url, bearer, "30"}, 60s);
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_EQ(c.out, "OPTIONS 200\nDESCRIBE 200\nSETUP 200\nPLAY 200\nRTP 30\nTEARDOWN 200\nCLOSED 1\n") << c.err;

    // The same requests byte for byte, with the replies' headers checked.

    ExecResult r = s.Probe(Script({
        Req("OPTIONS", url, 1, "", bearer),
        Req("DESCRIBE", url, 2, "Accept: application/sdp\n", bearer),
        Req("SETUP", url, 3, "Transport: RTP/AVP/UDP;unicast;client_port=%P-12345;address=127.0.0.1\n", bearer),
        Req("PLAY", url, 4, "Session: %S\n", bearer),
        "@rtp 60",
        Req("TEARDOWN", url, 5, "Session: %S\n", bearer),
        "@closed",
    }));
    EXPECT_EQ(Statuses(r.out), (std::vector<int>{200, 200, 200, 200, 200, 0})) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("UDPPORT ([0-9]+)")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("client_port=" + std::string(m[1]) +
                                                    "-12345;SSRC=[0-9A-F]{8};destination=127\\.0\\.0\\.1\r\n")))
        << r.out;
    std::vector<RtpLine> rtp = RtpLines(r.out);
    ASSERT_EQ(rtp.size(), 60u) << r.out;
    std::regex ssrcRe("SSRC=([0-9A-F]{8})");
    ASSERT_TRUE(std::regex_search(r.out, m, ssrcRe));
    for (const RtpLine &p : rtp) {
        EXPECT_EQ(p.pt, 96);
        EXPECT_EQ(p.ssrc, m[1]);
    }
    // The token never reaches the log.
    EXPECT_EQ(s.sb->Stderr().find(token), std::string::npos);
    EXPECT_NE(s.sb->Stderr().find("Authorization: <hidden>"), std::string::npos);
}

// ---------------------------------------------------------------- RTP

TEST(RtspRtp, PacketsOneByOneAtAUdpListener)
{
    Server s(BigClip());
    ExecResult r = s.Probe(Script({
        Req("SETUP", "rtsp://127.0.0.1:554/ch0/trackID=0", 3, "Transport: RTP/AVP;unicast;client_port=%P-12345\n"),
        Req("PLAY", "rtsp://127.0.0.1:554/ch0", 4, "Session: %S\n"),
        "@rtp 1500",
    }), 90s);
    std::vector<RtpLine> rtp = RtpLines(r.out);
    ASSERT_EQ(rtp.size(), 1500u) << r.out.substr(0, 2000);
    auto [sps, pps] = ParamSets(BigClip().h264);
    const std::string units = "7:" + std::to_string(sps.size()) + ",8:" + std::to_string(pps.size()) + ",";
    int staps = 0;
    int fuStarts = 0;
    bool inFu = false;
    for (size_t i = 0; i < rtp.size(); i++) {
        const RtpLine &p = rtp[i];
        SCOPED_TRACE("packet " + std::to_string(i));
        ASSERT_EQ(p.ssrc, rtp[0].ssrc);
        if (i > 0) {
            ASSERT_EQ(p.seq, (rtp[i - 1].seq + 1) & 0xffff) << "no gap, no reorder on loopback";
        }
        if (p.nal == 24) {
            staps++;
            EXPECT_EQ(p.m, 0) << "STAP-A does not end the access unit";
            EXPECT_EQ(p.units, units) << "SPS and PPS (the device encoder writes no SEI)";
            ASSERT_LT(i + 1, rtp.size());
            EXPECT_EQ(rtp[i + 1].ts, p.ts) << "the IDR's timestamp";
            EXPECT_TRUE(rtp[i + 1].nal == 5 || (rtp[i + 1].nal == 28 && (rtp[i + 1].fu & 0x1f) == 5));
        } else if (p.nal == 28) {
            bool start = p.fu & 0x80, end = p.fu & 0x40;
            EXPECT_EQ(start, !inFu);
            if (start) fuStarts++;
            if (!end) {
                EXPECT_EQ(p.len, 1414u) << "full fragments carry 1400 body bytes";
            }
            EXPECT_EQ(p.m, end ? 1 : 0);
            if (inFu) {
                EXPECT_EQ(p.ts, rtp[i - 1].ts);
            }
            inFu = !end;
        } else {
            EXPECT_FALSE(inFu);
            EXPECT_LE(p.len, 1413u) << "single NAL packets up to 1401 NAL bytes";
            EXPECT_EQ(p.m, 1);
        }
        if (i > 0 && rtp[i - 1].m == 1) {
            EXPECT_NE(p.ts, rtp[i - 1].ts) << "a new access unit, a new timestamp";
            EXPECT_LT(uint32_t(p.ts - rtp[i - 1].ts), 90000u * 2) << "forward";
        }
    }
    EXPECT_GE(staps, 1);
    EXPECT_GE(fuStarts, 10);
}

// ---------------------------------------------------------------- edge cases

TEST(RtspEdges, RequestsAndAuthorisationTable)
{
    const std::string u = "rtsp://127.0.0.1:554/ch0";
    const std::string v = u + "/trackID=0";
    const std::string udp = "Transport: RTP/AVP;unicast;client_port=%P-12345\n";
    auto basic = [](const std::string &userPass) { return "Authorization: Basic " + Base64(userPass); };
    struct Case {
        const char *name;
        std::vector<std::string> blocks;
        std::vector<int> statuses;  // 0: connection closed
        std::string expect;         // a text the output must hold
    } cases[] = {
        {"play before setup", {Req("PLAY", u, 1, "Session: 1\n")}, {455}, ""},
        {"play in ready without session, with a wrong one",
         {Req("SETUP", v, 1, udp), Req("PLAY", u, 2), Req("PLAY", u, 3, "Session: 999999\n"),
          Req("PLAY", u, 4, "Session: %S\n")},
         {200, 400, 454, 200},
         ""},
        {"teardown with a wrong session keeps all",
         {Req("SETUP", v, 1, udp), Req("TEARDOWN", u, 2, "Session: 999999\n"), Req("PLAY", u, 3, "Session: %S\n"),
          Req("TEARDOWN", u, 4, "Session: %S\n"), "@closed"},
         {200, 454, 200, 200, 0},
         ""},
        {"unknown method answers 400 with the previous CSeq",
         {Req("FETCH", u, 5), Req("OPTIONS", u, 6), Req("FETCH", u, 7)},
         {400, 200, 400},
         "RTSP/1.0 400 Bad Request\r\nCSeq: 0\r\n\r\n"},
        {"no CSeq drops the connection", {Req("OPTIONS", u, -1)}, {0}, ""},
        // A request split across two segments 0.3 s apart waits for its end.
        {"a request split before its Authorization line",
         {"@raw OPTIONS rtsp://127.0.0.1:554/ch0 RTSP/1.0\\r\\nCSeq: 5\\r\\n", "@sleep 300", kBasic},
         {200},
         "CSeq: 5\r\n"},
        {"two OPTIONS in one write get two replies, in order",
         {"@raw OPTIONS " + u + " RTSP/1.0\\r\\nCSeq: 1\\r\\n" + kBasic + "\\r\\n\\r\\nOPTIONS " + u +
              " RTSP/1.0\\r\\nCSeq: 2\\r\\n" + kBasic + "\\r\\n\\r\\n",
          "@reply", "@reply"},
         {200, 200},
         "CSeq: 2\r\n"},
        {"header names in any case, blank-free, and inside other values",
         {"@raw OPTIONS " + u + " RTSP/1.0\\r\\nUser-Agent: CSeq 9\\r\\ncseq:3\\r\\n" + kBasic + "\\r\\n\\r\\n",
          "@reply"},
         {200},
         "CSeq: 3\r\n"},
        {"a query string: the path decides",
         {Req("DESCRIBE", u + "?token=abc", 1), Req("SETUP", u + "/trackID=0?token=abc", 2, udp)},
         {200, 200},
         "Content-Base: rtsp://127.0.0.1/ch0/\r\n"},
        {"the AAC track while A-law is sent is not there",
         {Req("SETUP", u + "/trackID=2", 1, udp)},
         {404},
         ""},
        {"the same track again reuses it, a third track is refused",
         {Req("SETUP", v, 1, udp), Req("SETUP", v, 2, udp + "Session: %S\n"),
          Req("SETUP", u + "/trackID=1", 3, udp + "Session: %S\n"),
          Req("SETUP", "rtsp://127.0.0.1:554/ch1/trackID=0", 4, udp + "Session: %S\n")},
         {200, 200, 200, 453},
         ""},
        {"a request after a longer one sees none of its headers",
         {Req("SETUP", v, 1, udp), Req("OPTIONS", u, 2, "X-Pad: " + std::string(300, 'p') + "\nSession: %S\n"),
          Req("PLAY", u, 3)},
         {200, 200, 400},
         ""},
        {"setup naming no track", {Req("SETUP", u + "/stream=0", 1, udp)}, {501}, ""},
        // Its WARN line quotes the request from "Control" on, headers after it included.
        {"setup naming no track, Cache-Control before the credentials",
         {Req("SETUP", u + "/stream=0", 1, "Cache-Control: no-cache\n" + udp)},
         {501},
         ""},
        {"video setup without a channel", {Req("SETUP", "rtsp://127.0.0.1:554/live/trackID=0", 1, udp)}, {400}, ""},
        {"multicast", {Req("SETUP", v, 1, "Transport: RTP/AVP/UDP;multicast;client_port=5000-5001\n")}, {501}, ""},
        {"tcp interleaved",
         {Req("SETUP", v, 1, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\n"), Req("PLAY", u, 2, "Session: %S\n"),
          "@interleaved 20"},
         {200, 200},
         "Transport: RTP/AVP/TCP;interleaved=0-1;SSRC="},
        {"methods without a handler answer 455",
         {Req("ANNOUNCE", u, 1), Req("PAUSE", u, 2), Req("GET_PARAMETER", u, 3), Req("SET_PARAMETER", u, 4),
          Req("RECORD", u, 5), Req("REDIRECT", u, 6)},
         {455, 455, 455, 455, 455, 455},
         ""},
        {"interleaved frame from the client gets no reply",
         {"@raw $\\x01\\x00\\x08RTCPRTCP", Req("OPTIONS", u, 9)},
         {200},
         "CSeq: 9"},
        {"six refusals close the connection",
         {Req("OPTIONS", u, 1, "", basic("user:bad")), Req("OPTIONS", u, 2, "", basic("user:bad")),
          Req("OPTIONS", u, 3, "", basic("user:bad")), Req("OPTIONS", u, 4, "", basic("user:bad")),
          Req("OPTIONS", u, 5, "", basic("user:bad")), Req("OPTIONS", u, 6, "", basic("user:bad")), "@closed"},
         {401, 401, 401, 401, 401, 401, 0},
         "WWW-Authenticate: Basic realm=\"Access to orvenna\", charset=\"UTF-8\"\r\n"},
        {"five refusals, a good request, then the next refusal closes",
         {Req("OPTIONS", u, 1, "", ""), Req("OPTIONS", u, 2, "", ""), Req("OPTIONS", u, 3, "", ""),
          Req("OPTIONS", u, 4, "", ""), Req("OPTIONS", u, 5, "", ""), Req("OPTIONS", u, 6),
          Req("OPTIONS", u, 7, "", ""), "@closed"},
         {401, 401, 401, 401, 401, 200, 401, 0},
         ""},
        {"basic variants",
         {Req("OPTIONS", u, 1, "", basic("user:pass")), Req("OPTIONS", u, 2, "", basic("root:root")),
          Req("OPTIONS", u, 3, "", basic("userpass")), Req("OPTIONS", u, 4, "", basic(":pass")),
          Req("OPTIONS", u, 5, "", basic("user:")), Req("OPTIONS", u, 6, "", basic("nobody:pass")),
          Req("OPTIONS", u, 7, "", "Authorization: basic " + Base64("user:pass")), Req("OPTIONS", u, 8)},
         {200, 200, 401, 401, 401, 401, 401, 200},
         ""},
        {"other schemes", {Req("OPTIONS", u, 1, "", "Authorization: Digest " + Base64("user:pass"))}, {401}, ""},
        {"bearer from loopback: root's field only",
         {Req("OPTIONS", u, 1, "", "Authorization: Bearer " + RootHash()),
          Req("OPTIONS", u, 2, "", "Authorization: Bearer " + RootHash() + "x"),
          Req("OPTIONS", u, 3, "", "Authorization: Bearer ch0")},
         {200, 401, 401},
         ""},
    };
    Server s(SmallClip());
    for (const Case &c : cases) {
        ExecResult r = s.Probe(Script(c.blocks));
        EXPECT_EQ(Statuses(r.out), c.statuses) << c.name << "\n" << r.out;
        if (!c.expect.empty()) {
            EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.name << "\n" << r.out;
        }
    }
    if (::testing::Test::HasFailure()) return;
    // The tcp case's interleaved packets carry channel 0 and '$' framing.
    ExecResult r = s.Probe(Script({Req("SETUP", v, 1, "Transport: RTP/AVP/TCP;interleaved=2-3\n"),
                                   Req("PLAY", u, 2, "Session: %S\n"), "@interleaved 30"}));
    EXPECT_EQ(RtpLines(r.out).size(), 30u) << r.out;
    EXPECT_EQ(r.out.find("NOT-INTERLEAVED"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("CH 0 "), std::string::npos);
    EXPECT_NE(r.out.find("CH 2 RTP pt=96"), std::string::npos) << r.out;

    // No credential reaches the request log.
    std::string log = s.sb->Stderr();
    EXPECT_NE(log.find("RtspHandleInputMessage: Get request:"), std::string::npos);
    EXPECT_NE(log.find("Get SETUP with control attribute 'Control: no-cache"), std::string::npos) << log;
    EXPECT_EQ(log.find(Base64("user:pass")), std::string::npos);
    EXPECT_EQ(log.find(RootHash()), std::string::npos);
}

TEST(RtspEdges, EleventhConnectionServedTwelfthClosed)
{
    Server s(SmallClip());
    // One probe holds eleven connections (its own and ten more) for a while.
    std::thread holder([&] {
        s.Probe(Script({"@open 10", Req("OPTIONS", "rtsp://127.0.0.1:554/ch0", 1), "@sleep 8000"}), 30s);
    });
    bool eleven = WaitFor([&] { return s.sb->CountStderr("Added new RTSP client") >= 11; }, 20s);
    EXPECT_TRUE(eleven) << s.sb->Stderr();
    if (eleven) {
        ExecResult r = s.Probe(Script({"@closed"}));
        EXPECT_NE(r.out.find("CLOSED"), std::string::npos) << r.out;
        EXPECT_TRUE(s.sb->WaitStderr("Exceed the MAX client count, ignore connection", 5s));
    }
    holder.join();
}

TEST(RtspEdges, UnreadableShadowRefusesEveryone)
{
    // A device folder whose shadow "file" cannot be read as a file.
    std::string dev = BinaryDir() + "/rtsp_media/device-noshadow-" + std::to_string(getpid());
    std::filesystem::remove_all(dev);
    std::filesystem::copy(SourceDir() + "/tools/device", dev, std::filesystem::copy_options::recursive);
    std::filesystem::remove(dev + "/etc/shadow");
    std::filesystem::create_directory(dev + "/etc/shadow");
    {
        SandboxOptions o;
        o.deviceDir = dev;
        Server s(SmallClip(), o);
        const std::string u = "rtsp://127.0.0.1:554/ch0";
        ExecResult r = s.Probe(Script({Req("OPTIONS", u, 1, "", "Authorization: Bearer " + RootHash()),
                                       Req("OPTIONS", u, 2)}));
        EXPECT_EQ(Statuses(r.out), (std::vector<int>{401, 401})) << r.out;
    }
    std::filesystem::remove_all(dev);
}

// ---------------------------------------------------------------- robustness

TEST(RtspRobustness, StalledTcpViewerDoesNotStallOthers)
{
    Server s(BigClip());
    const std::string u = "rtsp://127.0.0.1:554/ch0";
    // A TCP viewer that plays and then never reads again.
    auto stalledViewer = [&] {
        s.Probe(Script({Req("SETUP", u + "/trackID=0", 1, "Transport: RTP/AVP/TCP;interleaved=0-1\n"),
                        Req("PLAY", u, 2, "Session: %S\n"), "@stall 8000"}),
                60s, {"-rcvbuf", "4096"});
    };
    std::thread first(stalledViewer);
    // Meanwhile a UDP viewer gets its stream.
    ExecResult r = s.Probe(Script({Req("SETUP", u + "/trackID=0", 1, "Transport: RTP/AVP;unicast;client_port=%P-12345\n"),
                                   Req("PLAY", u, 2, "Session: %S\n"), "@rtp 300"}));
    std::vector<RtpLine> rtp = RtpLines(r.out);
    EXPECT_EQ(rtp.size(), 300u) << r.out.substr(0, 1000);
    for (size_t i = 1; i < rtp.size(); i++) {
        ASSERT_EQ(rtp[i].seq, (rtp[i - 1].seq + 1) & 0xffff);
    }
    // The server gives up on the stalled one once a write stalls.
    EXPECT_TRUE(WaitFor([&] { return s.sb->CountStderr("Close TCP connection") >= 2; }, 30s)) << s.sb->Stderr();
    first.join();

    // With another stalled viewer playing, closing all clients (what the D-Bus
    // set_audio command does) and a D-Bus command both complete.
    std::thread second(stalledViewer);
    EXPECT_TRUE(WaitFor([&] { return s.sb->CountStderr("RtspStartRtpSessions for RTSP") >= 3; }, 20s));
    s.sb->Signal(SIGUSR1);
    EXPECT_TRUE(s.sb->WaitStderr("fixture: all RTSP clients closed in", 10s));
    std::string cmd = std::string(R"({"command":"get_resolution"})") + '\0';
    std::vector<std::string> busctl{"busctl", "--system", "--timeout=5", "call", "qe.tarvix.camera",
                                    "/qe/tarvix/Method", "qe.tarvix.Method", "DBusCmdReply", "ay",
                                    std::to_string(cmd.size())};
    for (unsigned char ch : cmd) busctl.push_back(std::to_string(ch));
    ExecResult d = s.sb->Exec(busctl, 20s);
    EXPECT_EQ(d.status, 0) << "a D-Bus command is answered\n" << d.err;
    second.join();

    // And the server goes on serving.
    ExecResult p = s.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries", "stream=codec_name",
                               "-of", "compact", "rtsp://user:pass@127.0.0.1:554/ch0"},
                              60s);
    EXPECT_NE(p.out.find("codec_name=h264"), std::string::npos) << p.err;
}

TEST(RtspRobustness, ViewerKilledMidStreamLeavesTheServerServing)
{
    Server s(SmallClip());
    for (const char *transport : {"tcp", "udp"}) {
        ExecResult k = s.sb->Exec({"timeout", "-s", "KILL", "3", "ffmpeg", "-v", "error", "-rtsp_transport", transport,
                                   "-i", "rtsp://user:pass@127.0.0.1:554/ch0", "-f", "null", "-"},
                                  30s);
        EXPECT_EQ(k.status, 137) << k.err;
    }
    EXPECT_TRUE(WaitFor([&] { return s.sb->CountStderr("Close TCP connection") >= 2; }, 10s)) << s.sb->Stderr();
    ExecResult p = s.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", "udp", "-show_entries", "stream=codec_name",
                               "-of", "compact", "rtsp://user:pass@127.0.0.1:554/ch1"},
                              60s);
    EXPECT_NE(p.out.find("codec_name=h264"), std::string::npos) << p.err;
    EXPECT_TRUE(s.sb->Running());
}

// ---------------------------------------------------------------- hostile network

// ffprobe on a URL with a query string; credentials in URLs never reach the log.
TEST(RtspHostile, QueryStringPlaysAndUrlCredentialsAreHidden)
{
    Server s(SmallClip());
    ExecResult r = s.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                               "stream=codec_name,width,height", "-of", "compact",
                               "rtsp://user:pass@127.0.0.1:554/ch0?token=abc"},
                              60s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("stream|codec_name=h264|width=640|height=360"), std::string::npos) << r.out << r.err;
    ExecResult p = s.Probe(Script({Req("OPTIONS", "rtsp://admin:s3cret@127.0.0.1:554/ch0", 1)}));
    EXPECT_EQ(Statuses(p.out), (std::vector<int>{200})) << p.out;
    std::string log = s.sb->Stderr();
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("user:pass@"), std::string::npos);
    EXPECT_NE(log.find("rtsp://<hidden>@127.0.0.1:554/ch0"), std::string::npos);
}

// Without audio the description has no audio track: a 10 s recording ends.
TEST(RtspHostile, NoAudioTrackWhileSilentSoARecordingEnds)
{
    Server s(SmallClip(), {}, {"-noaudio", "1"});
    ExecResult r = s.sb->Exec({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "compact",
                               "rtsp://user:pass@127.0.0.1:554/ch0"},
                              60s);
    EXPECT_EQ(r.out, "stream|codec_type=video\n") << r.err;
    // Ends on its own (harness time-out well above the 10 s).
    r = s.sb->Exec({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", "rtsp://user:pass@127.0.0.1:554/ch0",
                    "-t", "10", "-c", "copy", "-y", "/tmp/rec.mkv"},
                   90s);
    EXPECT_EQ(r.status, 0) << r.err;
    ExecResult d = s.sb->Exec({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                               "/tmp/rec.mkv"});
    EXPECT_NEAR(atof(d.out.c_str()), 10.0, 1.0) << d.out << d.err;
    // Frame times follow the capture clock: no "non monotonically increasing dts" warnings.
    EXPECT_EQ(r.err.find("monoton"), std::string::npos) << r.err;
}

// Idle strangers and a connection flood while a viewer plays: the viewer's
// frames and replies keep coming, the call service still gets in.
TEST(RtspHostile, IdleConnectionsAndAFloodTakeNothingFromOthers)
{
    Server s(SmallClip());
    const std::string u = "rtsp://127.0.0.1:554/ch0";
    ExecResult viewer;
    std::thread play([&] {
        viewer = s.Probe(Script({Req("SETUP", u + "/trackID=0", 1, "Transport: RTP/AVP;unicast;client_port=%P-12345\n"),
                                 Req("PLAY", u, 2, "Session: %S\n"), "@rtp 200", Req("OPTIONS", u, 3), "@rtp 200",
                                 Req("OPTIONS", u, 4), "@rtp 200", Req("OPTIONS", u, 5)}),
                         90s, {"-bind", "127.0.0.2"});
    });
    ASSERT_TRUE(s.sb->WaitStderr("RtspStartRtpSessions for RTSP", 20s));
    // Ten idle connections of a stranger (its own and nine more): one too many.
    std::thread idle([&] { s.Probe(Script({"@open 10", "@sleep 14000"}), 60s, {"-bind", "127.0.0.4"}); });
    // Nine taken beside the viewer, the tenth refused: the remote slots are full.
    EXPECT_TRUE(s.sb->WaitStderr("Exceed the MAX client count", 20s));
    // The call service's dialogue on its kept slot.
    ExecResult c = s.sb->Exec({Fixture("rtsp_curl_dialogue"), "rtsp://127.0.0.1:554/ch1/trackID=0",
                               "Authorization: Bearer " + RootHash(), "30"},
                              60s);
    EXPECT_EQ(c.out, "OPTIONS 200\nDESCRIBE 200\nSETUP 200\nPLAY 200\nRTP 30\nTEARDOWN 200\nCLOSED 1\n") << c.err;
    // 15 connects a second for three seconds from another one.
    std::thread flood([&] {
        std::vector<std::string> blocks;
        for (int i = 0; i < 45; i++) {
            blocks.push_back("@open 1");
            blocks.push_back("@sleep 66");
        }
        s.Probe(Script(blocks), 60s, {"-bind", "127.0.0.3"});
    });
    flood.join();
    play.join();
    EXPECT_EQ(Statuses(viewer.out), (std::vector<int>{200, 200, 200, 200, 200})) << viewer.out;
    std::vector<RtpLine> rtp = RtpLines(viewer.out);
    EXPECT_EQ(rtp.size(), 600u);
    // The strangers' idle connections are closed once their login time is up.
    EXPECT_TRUE(WaitFor(
        [&] {
            return s.sb->CountStderr("no authorised request in time") >= s.sb->CountStderr("(127.0.0.4) RtspSess");
        },
        30s));
    EXPECT_GE(s.sb->CountStderr("(127.0.0.4) RtspSess"), 9);
    idle.join();
}

// A TCP viewer that stops reading costs only itself: a UDP viewer meanwhile
// misses no frame and no key frame.
TEST(RtspHostile, StalledTcpViewerCostsOnlyItself)
{
    Server s(BigClip());
    const std::string u = "rtsp://127.0.0.1:554/ch0";
    std::thread stalled([&] {
        s.Probe(Script({Req("SETUP", u + "/trackID=0", 1, "Transport: RTP/AVP/TCP;interleaved=0-1\n"),
                        Req("PLAY", u, 2, "Session: %S\n"), "@stall 12000"}),
                60s, {"-rcvbuf", "4096"});
    });
    ASSERT_TRUE(s.sb->WaitStderr("RtspStartRtpSessions for RTSP", 20s));
    ExecResult r = s.Probe(Script({Req("SETUP", u + "/trackID=0", 1, "Transport: RTP/AVP;unicast;client_port=%P-12345\n"),
                                   Req("PLAY", u, 2, "Session: %S\n"), "@rtp 2500"}),
                           90s);
    stalled.join();
    std::vector<RtpLine> rtp = RtpLines(r.out);
    ASSERT_EQ(rtp.size(), 2500u) << r.out.substr(0, 1000);
    int keyFrames = 0, frames = 0;
    for (size_t i = 1; i < rtp.size(); i++) {
        ASSERT_EQ(rtp[i].seq, (rtp[i - 1].seq + 1) & 0xffff) << i;
        if (rtp[i].nal == 24) keyFrames++;
        if (rtp[i - 1].m == 1) {
            frames++;
            // Capture-time stamps: a frame lost anywhere shows as a double step.
            uint32_t step = rtp[i].ts - rtp[i - 1].ts;
            EXPECT_TRUE(step == 2999 || step == 3000 || step == 3001) << "packet " << i << " step " << step;
        }
    }
    EXPECT_GE(frames, 100);
    // One key frame each 30 frames, none missing.
    EXPECT_GE(keyFrames, frames / 30 - 1) << frames;
    EXPECT_TRUE(s.sb->WaitStderr("the viewer does not keep up, packets dropped up to its next key frame", 5s));
}

// A UDP viewer whose port answers "unreachable" is ended; 200 SETUPs of one
// track on one connection give one copy; a stranger guessing passwords waits.
TEST(RtspHostile, RefusedUdpTrackFloodAndGuesses)
{
    Server s(SmallClip());
    const std::string u = "rtsp://127.0.0.1:554/ch0";
    ExecResult r = s.Probe(Script({Req("SETUP", u + "/trackID=0", 1, "Transport: RTP/AVP;unicast;client_port=9-10\n"),
                                   Req("PLAY", u, 2, "Session: %S\n"), "@closed"}),
                           60s, {"-bind", "127.0.0.2"});
    EXPECT_NE(r.out.find("CLOSED"), std::string::npos) << r.out;
    EXPECT_TRUE(s.sb->WaitStderr("refused 5 times, the viewer is gone", 10s));

    std::vector<std::string> blocks;
    for (int i = 1; i <= 200; i++) {
        blocks.push_back(Req("SETUP", u + "/trackID=0", i,
                             "Transport: RTP/AVP;unicast;client_port=%P-12345\n" + std::string(i > 1 ? "Session: %S\n" : "")));
    }
    int before = s.sb->CountStderr("TaskListAddElement");
    r = s.Probe(Script(blocks), 120s);
    std::vector<int> st = Statuses(r.out);
    EXPECT_EQ(st, std::vector<int>(200, 200));
    EXPECT_EQ(s.sb->CountStderr("TaskListAddElement") - before, 1) << "one copy of the stream";

    // Ten failures from one address within a minute: that address waits. The
    // call service's address never does.
    std::vector<std::string> bad;
    for (int i = 1; i <= 6; i++) bad.push_back(Req("OPTIONS", u, i, "", "Authorization: Basic " + Base64("user:bad")));
    s.Probe(Script(bad), 60s);
    s.Probe(Script(bad), 60s);
    EXPECT_EQ(s.sb->CountStderr("failed logins from"), 0);
    s.Probe(Script(bad), 60s, {"-bind", "127.0.0.5"});
    r = s.Probe(Script(bad), 60s, {"-bind", "127.0.0.5"});
    EXPECT_EQ(Statuses(r.out), (std::vector<int>{401, 401, 401, 401, 401, 401})) << "answered, later";
    EXPECT_TRUE(s.sb->WaitStderr("failed logins from 127.0.0.5 within a minute, its requests wait 1000 ms", 5s));
    EXPECT_TRUE(s.sb->WaitStderr("failed logins from 127.0.0.5 within a minute, its requests wait 2000 ms", 5s));
}

// Viewers whose traffic vanishes (dropped in the sandbox's network) are found
// by keep-alive and ended; the call service keeps working.
TEST(RtspHostile, VanishedUdpViewersAreReaped)
{
    Server s(SmallClip());
    const std::string u = "rtsp://127.0.0.1:554/ch0";
    std::vector<std::thread> viewers;
    for (const char *ip : {"127.0.0.6", "127.0.0.7"}) {
        viewers.emplace_back([&s, u, ip] {
            s.Probe(Script({Req("SETUP", u + "/trackID=0", 1, "Transport: RTP/AVP;unicast;client_port=%P-12345\n"),
                            Req("PLAY", u, 2, "Session: %S\n"), "@rtp 30", "@sleep 75000"}),
                    150s, {"-bind", ip});
        });
    }
    ASSERT_TRUE(WaitFor([&] { return s.sb->CountStderr("RtspStartRtpSessions for RTSP") >= 2; }, 20s));
    ExecResult n = s.sb->Exec({"sh", "-c",
                               "nft add table ip vanish && "
                               "nft add chain ip vanish out '{ type filter hook output priority 0; }' && "
                               "nft add rule ip vanish out ip daddr '{ 127.0.0.6, 127.0.0.7 }' drop"});
    ASSERT_EQ(n.status, 0) << n.err;
    EXPECT_TRUE(WaitFor([&] { return s.sb->CountStderr("recv() error: 'Connection timed out'") >= 2; }, 120s))
        << s.sb->Stderr().substr(s.sb->Stderr().size() > 3000 ? s.sb->Stderr().size() - 3000 : 0);
    ExecResult c = s.sb->Exec({Fixture("rtsp_curl_dialogue"), "rtsp://127.0.0.1:554/ch1/trackID=0",
                               "Authorization: Bearer " + RootHash(), "30"},
                              60s);
    EXPECT_EQ(c.out, "OPTIONS 200\nDESCRIBE 200\nSETUP 200\nPLAY 200\nRTP 30\nTEARDOWN 200\nCLOSED 1\n") << c.err;
    for (std::thread &t : viewers) t.join();
}

}  // namespace
