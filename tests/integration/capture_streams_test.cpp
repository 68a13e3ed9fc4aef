// orvenna on the emulated camera in the device sandbox: the live streams seen by
// real viewers, make_snapshot over the bus, the stream tables, the stop.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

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


struct Camera {
    DeviceDir dev;
    std::unique_ptr<Sandbox> sb;

    explicit Camera(std::vector<std::string> args = {}, const std::string &extraConf = "",
                    SandboxOptions opts = {})
        : dev("control_socket=1\ncounters_file=/tmp/counters.txt\n" + extraConf)
    {
        opts.deviceDir = dev.Path();
        sb = std::make_unique<Sandbox>(opts);
        std::vector<std::string> cmd{Orvenna(), "-loglevel", "debug"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        EXPECT_TRUE(sb->Start(cmd));
    }
    ~Camera()
    {
        sb->Stop();
    }
    bool Serving(int videoChannelsLast = 2)
    {
        return sb->WaitStderr("Start get stream ring for " + std::to_string(videoChannelsLast) + " chn", 30s) &&
               WaitRtspListening(*sb);
    }
    // One request on the platform's control socket, from inside the sandbox.
    std::string Ctl(const std::string &request) { return PlatformControl(*sb, request); }
    // make_snapshot over the bus; the reply's text.
    std::string Command(const std::string &json, int timeoutSec = 20) { return CameraCommand(*sb, json, timeoutSec); }
    // The same over dbus-send; the reply's text.
    std::string DbusSend(const std::string &json, int timeoutSec = 20)
    {
        std::string bytes;
        for (unsigned char c : json + std::string(1, '\0')) bytes += (bytes.empty() ? "" : ",") + std::to_string(c);
        ExecResult r = sb->Exec({"dbus-send", "--system", "--print-reply",
                                 "--reply-timeout=" + std::to_string(timeoutSec * 1000), "--dest=qe.tarvix.camera",
                                 "/qe/tarvix/Method", "qe.tarvix.Method.DBusCmdReply", "array:byte:" + bytes},
                                std::chrono::seconds(timeoutSec + 10));
        const std::string mark = "array of bytes \"";
        size_t at = r.out.find(mark);
        size_t end = r.out.rfind('"');
        if (r.status != 0 || at == std::string::npos || end <= at + mark.size() - 1) return "<" + r.out + r.err + ">";
        return r.out.substr(at + mark.size(), end - at - mark.size());
    }
    // Whether the stream pump's thread is alive (its name as the kernel keeps it).
    bool PumpThreadAlive()
    {
        return sb->Exec({"sh", "-c", "cat /proc/[0-9]*/task/*/comm 2>/dev/null | grep -qx GetVencStreamRi"}).status ==
               0;
    }
    ExecResult Probe(const std::string &ch, const std::string &transport)
    {
        return sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-select_streams", "v",
                         "-show_entries", "stream=codec_name,width,height", "-of", "compact", kUrl + ch},
                        60s);
    }
};

// ---------------------------------------------------------------- viewers

class LiveStreams : public ::testing::TestWithParam<const char *> {};

TEST_P(LiveStreams, DefaultStreamsProbeDecodeAndMove)
{
    const std::string transport = GetParam();
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    struct Want {
        const char *ch;
        const char *line;
    } wants[] = {{"ch0", "stream|codec_name=h264|width=1280|height=720"},
                 {"ch1", "stream|codec_name=h264|width=640|height=480"}};
    for (const Want &w : wants) {
        ExecResult r = cam.Probe(w.ch, transport);
        EXPECT_EQ(r.status, 0) << w.ch << "\n" << r.err;
        EXPECT_NE(r.out.find(w.line), std::string::npos) << w.ch << "\n" << r.out << r.err;

        r = cam.sb->Exec({"gst-launch-1.0", "rtspsrc", std::string("location=rtsp://127.0.0.1:554/") + w.ch,
                          "user-id=user", "user-pw=pass", "protocols=" + transport, "!", "rtph264depay", "!",
                          "avdec_h264", "!", "fakesink", "num-buffers=100"},
                         90s);
        EXPECT_NE(r.out.find("Got EOS from element"), std::string::npos) << w.ch << ": 100 decoded frames\n"
                                                                         << r.out << r.err;

        // Two decoded pictures a second apart differ: the scene's counter and clock run.
        std::string raw = "/tmp/" + std::string(w.ch) + transport + ".gray";
        r = cam.sb->Exec({"ffmpeg", "-v", "error", "-rtsp_transport", transport, "-i", kUrl + std::string(w.ch),
                          "-vf", "select=eq(n\\,0)+eq(n\\,30)", "-vsync", "0", "-frames:v", "2", "-pix_fmt", "gray",
                          "-f", "rawvideo", "-y", raw},
                         60s);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string pics = ReadFile(cam.sb->TmpPath(raw.substr(5)));
        ASSERT_EQ(pics.size() % 2, 0u);
        ASSERT_GT(pics.size(), 0u) << w.ch;
        EXPECT_NE(pics.substr(0, pics.size() / 2), pics.substr(pics.size() / 2)) << w.ch << ": the picture moves";
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, LiveStreams, ::testing::Values("udp", "tcp"));

// Every NAL unit of the given type in an Annex B byte stream.
std::vector<std::string> Units(const std::string &s, int type)
{
    std::vector<std::string> out;
    size_t i = 0;
    const std::string sc("\0\0\1", 3);
    while ((i = s.find(sc, i)) != std::string::npos) {
        size_t start = i + 3;
        size_t next = s.find(sc, start);
        size_t end = next == std::string::npos ? s.size() : next;
        while (end > start && s[end - 1] == '\0') end--;
        if (start < s.size() && (s[start] & 0x1f) == type) out.push_back(s.substr(start, end - start));
        i = start;
    }
    return out;
}

TEST(CaptureSdp, ParameterSetsMatchTheInBandOnes)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    for (const char *ch : {"ch0", "ch1"}) {
        // A DESCRIBE with Basic credentials (user:pass), again until the
        // first key frame has filled the cache (the SDP is served before it).
        ExecResult r;
        std::string sets;
        ASSERT_TRUE(WaitFor(
            [&] {
                r = cam.sb->Exec({"python3", "-c",
                                  "import socket,sys\n"
                                  "s=socket.create_connection(('127.0.0.1',554),10)\n"
                                  "s.sendall(('DESCRIBE rtsp://127.0.0.1:554/%s RTSP/1.0\\r\\nCSeq: 1\\r\\n'"
                                  "'Accept: application/sdp\\r\\nAuthorization: Basic dXNlcjpwYXNz\\r\\n\\r\\n'"
                                  "%sys.argv[1]).encode())\n"
                                  "out=b''\n"
                                  "while b'a=control' not in out:\n"
                                  "  d=s.recv(4096)\n"
                                  "  if not d: break\n"
                                  "  out+=d\n"
                                  "sys.stdout.write(out.decode())\n",
                                  ch},
                                 30s);
                size_t at = r.out.find("sprop-parameter-sets=");
                if (at == std::string::npos) return false;
                sets = r.out.substr(at + 21, r.out.find_first_of(";\r\n", at) - at - 21);
                return sets != ",";
            },
            20s))
            << r.out << r.err;
        std::string sps = FromBase64(sets.substr(0, sets.find(',')));
        std::string pps = FromBase64(sets.substr(sets.find(',') + 1));
        ASSERT_FALSE(sps.empty());
        ASSERT_FALSE(pps.empty());

        std::string out = std::string("/tmp/") + ch + ".h264";
        r = cam.sb->Exec({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", kUrl + std::string(ch), "-c",
                          "copy", "-frames:v", "70", "-f", "h264", "-y", out},
                         60s);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string es = ReadFile(cam.sb->TmpPath(out.substr(5)));
        std::vector<std::string> spss = Units(es, 7), ppss = Units(es, 8);
        ASSERT_GE(spss.size(), 2u) << ch << ": SPS in band before every key frame";
        for (const std::string &u : spss) EXPECT_EQ(u, sps) << ch;
        for (const std::string &u : ppss) EXPECT_EQ(u, pps) << ch;
    }
}

// --------------------------------------------------------------- snapshots

TEST(CaptureSnapshot, MakeSnapshotWritesA720pJpeg)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    EXPECT_EQ(cam.DbusSend(R"({"command":"make_snapshot"})"), R"({"resp_code":200,"data":"/tmp/snap.jpg"})");
    ExecResult r = cam.sb->Exec({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                                 "compact", "/tmp/snap.jpg"});
    EXPECT_NE(r.out.find("stream|codec_name=mjpeg|width=1280|height=720"), std::string::npos) << r.out << r.err;
    // Again: the file is replaced, the channel works on.
    EXPECT_EQ(cam.Command(R"({"command":"make_snapshot"})"), R"({"resp_code":200,"data":"/tmp/snap.jpg"})");
}

// /tmp is everyone's: what another user laid at the picture's path is
// replaced, never written through, and a path that cannot be replaced says why.
TEST(CaptureSnapshot, WhatLiesAtThePathIsReplacedNotFollowed)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ASSERT_EQ(cam.sb->Exec({"sh", "-c", "echo keep > /tmp/victim && ln -s /tmp/victim /tmp/snap.jpg"}).status, 0);
    EXPECT_EQ(cam.Command(R"({"command":"make_snapshot"})"), R"({"resp_code":200,"data":"/tmp/snap.jpg"})");
    EXPECT_EQ(ReadFile(cam.sb->TmpPath("victim")), "keep\n");
    EXPECT_FALSE(std::filesystem::is_symlink(cam.sb->TmpPath("snap.jpg")));
    std::string jpeg = ReadFile(cam.sb->TmpPath("snap.jpg"));
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

    ASSERT_EQ(cam.sb->Exec({"sh", "-c", "rm /tmp/snap.jpg && mkdir -p /tmp/snap.jpg/x"}).status, 0);
    EXPECT_EQ(cam.Command(R"({"command":"make_snapshot"})"),
              R"({"resp_code":500,"data":"MakeSnapshot error: cannot write /tmp/snap.jpg: rename: Is a directory"})");
}

// A 1080P JPEG stream is bound to processing channel 0, whose frames are
// compressed: the snapshot is triggered on it and the encoder reads them.
TEST(CaptureSnapshot, FromTheCompressedChannel)
{
    Camera cam({"-streams", "2", "-r", "1080P", "1080P", "-f", "h264", "jpeg"});
    ASSERT_TRUE(cam.Serving(0)) << cam.sb->Stderr();
    EXPECT_NE(cam.sb->Stderr().find("Compr mode 1"), std::string::npos) << cam.sb->Stderr();
    EXPECT_EQ(cam.Command(R"({"command":"make_snapshot"})"), R"({"resp_code":200,"data":"/tmp/snap.jpg"})");
    ExecResult r = cam.sb->Exec({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                                 "compact", "/tmp/snap.jpg"});
    EXPECT_NE(r.out.find("stream|codec_name=mjpeg|width=1920|height=1080"), std::string::npos) << r.out << r.err;
    // The video of the same channel decodes.
    r = cam.sb->Exec({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", kUrl + std::string("ch0"), "-frames:v",
                      "30", "-f", "null", "-"},
                     60s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(cam.sb->CountStderr("HI_MPI_VENC_SendFrame to VENC chan"), 0) << cam.sb->Stderr();
}

TEST(CaptureSnapshot, NoSnapshotStream)
{
    Camera cam({"-streams", "2", "-r", "720P", "VGA", "-f", "h264", "h264"});
    ASSERT_TRUE(cam.Serving(1)) << cam.sb->Stderr();
    EXPECT_EQ(cam.Command(R"({"command":"make_snapshot"})"),
              R"({"resp_code":500,"data":"MakeSnapshot error: GetSnapChan return invalid value: -1"})");
}

TEST(CaptureSnapshot, PausedSensorTimesOut)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ASSERT_EQ(cam.Ctl("pause"), "ok\n");
    EXPECT_EQ(cam.Command(R"({"command":"make_snapshot"})", 30),
              R"({"resp_code":500,"data":"MakeSnapshot error: SAMPLE_COMM_VENC_SnapProcess failed with error )"
              R"(0XFFFFFFFF! VENC chan = 1, snap_path = /tmp/snap.jpg"})");
    EXPECT_NE(cam.sb->Stdout().find("[SAMPLE_COMM_VENC_SnapProcess]"), std::string::npos);
    EXPECT_NE(cam.sb->Stdout().find("snap time out!"), std::string::npos) << cam.sb->Stdout();
    ASSERT_EQ(cam.Ctl("resume"), "ok\n");
    EXPECT_EQ(cam.Command(R"({"command":"make_snapshot"})"), R"({"resp_code":200,"data":"/tmp/snap.jpg"})");
}

// -------------------------------------------------------------- life cycle

TEST(CaptureLifecycle, StopTearsDownInOrderAndLeavesNothing)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    cam.sb->Signal(SIGTERM);
    ASSERT_EQ(cam.sb->Wait(30s), 0) << cam.sb->Stderr();
    std::string err = cam.sb->Stderr();
    const char *order[] = {"Main signal handler", "Stop VPSS handler", "Stop VPSS handler",
                           "SAMPLE_VENC_HandleSig: all processes successfully finished!"};
    size_t at = 0;
    for (const char *line : order) {
        size_t p = err.find(line, at);
        ASSERT_NE(p, std::string::npos) << line << "\n" << err.substr(at);
        at = p + 1;
    }
    std::string counters = ReadFile(cam.sb->TmpPath("counters.txt"));
    ASSERT_FALSE(counters.empty()) << "the platform's counters at exit";
    std::istringstream in(counters);
    std::string kv;
    while (std::getline(in, kv)) {
        if (kv.empty()) continue;
        EXPECT_EQ(kv.substr(kv.find('=') + 1), "0") << kv;
    }
}

TEST(CaptureLifecycle, StopWithAViewerWatching)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ExecResult viewer;
    std::thread t([&] {
        viewer = cam.sb->Exec({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", kUrl + std::string("ch0"), "-t",
                               "60", "-f", "null", "-"},
                              90s);
    });
    EXPECT_TRUE(cam.sb->WaitStderr("transfer to", 30s)) << cam.sb->Stderr();
    cam.sb->Signal(SIGTERM);
    EXPECT_EQ(cam.sb->Wait(30s), 0) << cam.sb->Stderr();
    t.join();
    EXPECT_EQ(cam.sb->CountStderr("Main signal handler"), 1);
    EXPECT_EQ(cam.sb->CountStderr("SAMPLE_VENC_HandleSig: all processes successfully finished!"), 1);
    std::string counters = ReadFile(cam.sb->TmpPath("counters.txt"));
    EXPECT_NE(counters.find("vencChns=0"), std::string::npos) << counters;
    EXPECT_NE(counters.find("vpssGroups=0"), std::string::npos) << counters;
}

TEST(CaptureLifecycle, VpssFaultAtStartExits3)
{
    Camera cam({}, "fault=HI_MPI_VPSS_CreateGrp 1 0xA0078012\n");
    EXPECT_EQ(cam.sb->Wait(30s), 3) << cam.sb->Stderr();
    std::string out = cam.sb->Stdout();
    EXPECT_NE(out.find("HI_MPI_VPSS_CreateGrp(grp:0) failed with 0xa0078012!"), std::string::npos) << out;
    EXPECT_NE(out.find("Init VPSS err for 0xa0078012!"), std::string::npos) << out;
    // A device shows only its log: the failing steps are there too, at ERROR.
    EXPECT_TRUE(cam.sb->WaitSyslog("Init VPSS err for 0xa0078012!", 10s)) << cam.sb->Syslog();
    EXPECT_NE(cam.sb->Syslog().find("HI_MPI_VPSS_CreateGrp(grp:0) failed with 0xa0078012!"), std::string::npos);
    EXPECT_NE(cam.sb->Stderr().find("ERROR"), std::string::npos) << cam.sb->Stderr();
}

// Six time-outs without frames: the WARNs, then the dead flag once (the
// outside supervisor acts on OrvennaIsDead) and an ERROR; the pump waits on,
// and the video comes back with the frames.
TEST(CaptureLifecycle, PausedSensorRaisesTheDeadFlagOnceAndVideoResumes)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ASSERT_TRUE(cam.PumpThreadAlive());
    // Watch the bus for the signal from the start.
    ExecResult mon;
    std::thread monitor([&] {
        mon = cam.sb->Exec({"timeout", "-s", "INT", "40", "dbus-monitor", "--system",
                            "type='signal',interface='qe.tarvix.Signal',member='OrvennaIsDead'"},
                           60s);
    });
    ASSERT_EQ(cam.Ctl("pause"), "ok\n");
    for (int n = 6; n >= 1; n--) {
        std::string line = "Get VENC stream time out, retry " + std::to_string(n) + " times...";
        EXPECT_TRUE(cam.sb->WaitStderr(line, 20s)) << line;
    }
    EXPECT_TRUE(cam.sb->WaitStderr("no frames after 6 time-outs, raising OrvennaIsDead", 20s)) << cam.sb->Stderr();
    EXPECT_TRUE(cam.PumpThreadAlive()) << "the pump waits on";
    ASSERT_EQ(cam.Ctl("resume"), "ok\n");
    EXPECT_TRUE(cam.sb->WaitStderr("Get VENC stream: frames again", 40s)) << cam.sb->Stderr();
    ExecResult r = cam.Probe("ch0", "tcp");
    EXPECT_NE(r.out.find("codec_name=h264"), std::string::npos) << r.out << r.err;
    cam.sb->Exec({"pkill", "-INT", "dbus-monitor"});
    monitor.join();
    EXPECT_EQ(cam.sb->CountStderr("Get VENC stream time out, retry"), 6);
    EXPECT_EQ(cam.sb->CountStderr("raising OrvennaIsDead"), 1);
    size_t signals = 0;
    for (size_t p = mon.out.find("member=OrvennaIsDead"); p != std::string::npos;
         p = mon.out.find("member=OrvennaIsDead", p + 1)) {
        signals++;
    }
    EXPECT_EQ(signals, 1u) << mon.out;
}

// A boot-environment tool that never answers is stopped after 5 s with a
// WARN, and start-up goes on with the fallback log level.
TEST(CaptureLifecycle, HangingFwPrintenvIsStoppedAndStartUpGoesOn)
{
    DeviceDir dev("");
    std::filesystem::remove(dev.Path() + "/usr/sbin/fw_printenv");
    std::ofstream(dev.Path() + "/usr/sbin/fw_printenv") << "#!/bin/sh\nexec sleep 600\n";
    std::filesystem::permissions(dev.Path() + "/usr/sbin/fw_printenv", std::filesystem::perms::owner_all);
    SandboxOptions opts;
    opts.deviceDir = dev.Path();
    Sandbox sb(opts);
    ASSERT_TRUE(sb.Start({Orvenna()}));
    EXPECT_TRUE(sb.WaitStderr("/usr/sbin/fw_printenv: no answer within 5 s, stopped", 30s)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitStderr("Start get stream ring for 2 chn", 120s)) << sb.Stderr();
    // The stopped tool is gone, not left behind.
    EXPECT_NE(sb.Exec({"sh", "-c", "pgrep -x sleep"}).status, 0);
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(60s), 0) << sb.Stderr();
}

// The RTSP port held by another program: the line once, then a listen every
// second (a WARN every 30 s) until the port is free, and viewers get in.
TEST(CaptureLifecycle, RtspPortInUseIsRetriedUntilFree)
{
    Sandbox sb;
    const std::string holder =
        "import socket, os, time\n"
        "s = socket.socket()\n"
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('0.0.0.0', 554))\n"
        "s.listen(1)\n"
        "open('/tmp/held', 'w').close()\n"
        "while not os.path.exists('/tmp/release'):\n"
        "    time.sleep(0.05)\n";
    ASSERT_TRUE(sb.Start({"bash", "-c",
                          "python3 -c \"$1\" & until [ -f /tmp/held ]; do sleep 0.05; done; exec \"$0\" -loglevel info",
                          Orvenna(), holder}));
    ASSERT_TRUE(sb.WaitStderr("bind(554) error in TcpListen", 60s)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitStderr("RTSP port 554 cannot be opened, retrying every second", 10s)) << sb.Stderr();
    ASSERT_EQ(sb.Exec({"touch", "/tmp/release"}).status, 0);
    EXPECT_TRUE(sb.WaitStderr("RTSP port 554: listening", 30s)) << sb.Stderr();
    ExecResult r = sb.Exec({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
                            "-show_entries", "stream=codec_name", "-of", "compact", std::string(kUrl) + "ch0"},
                           60s);
    EXPECT_NE(r.out.find("codec_name=h264"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sb.CountStderr("bind(554) error in TcpListen"), 1) << "retries are quiet";
    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(60s), 0) << sb.Stderr();
}

// -------------------------------------------------------------- stream tables

struct TableCase {
    const char *name;
    std::vector<std::string> args;
    int lastVideoChn;
    std::vector<std::pair<const char *, const char *>> probes;
};

void PrintTo(const TableCase &c, std::ostream *os) { *os << c.name; }

class StreamTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(StreamTables, StartAndServe)
{
    const TableCase &c = GetParam();
    Camera cam(c.args);
    ASSERT_TRUE(cam.Serving(c.lastVideoChn)) << cam.sb->Stderr() << cam.sb->Stdout();
    for (const auto &[ch, line] : c.probes) {
        ExecResult r = cam.Probe(ch, "tcp");
        EXPECT_NE(r.out.find(line), std::string::npos) << ch << "\n" << r.out << r.err;
    }
    // The handlers feed only encoder channels that exist: no frame is sent in
    // vain (a refused H.265 channel once cost a WARN per frame).
    EXPECT_EQ(cam.sb->CountStderr("HI_MPI_VENC_SendFrame to VENC chan"), 0) << cam.sb->Stderr();
}

const TableCase kTables[] = {
    {"1080P and 720P",
     {"-streams", "2", "-r", "1080P", "720P", "-f", "h264", "h264"},
     1,
     {{"ch0", "width=1920|height=1080"}, {"ch1", "width=1280|height=720"}}},
    {"above the sensor",
     {"-streams", "2", "-r", "3840x2160", "1080P", "-f", "h264", "h264"},
     1,
     {{"ch0", "width=1920|height=1080"}, {"ch1", "width=1920|height=1080"}}},
    {"three sizes below the sensor",
     {"-streams", "3", "-r", "720P", "VGA", "CIF", "-f", "h264", "h264", "jpeg"},
     1,
     {{"ch0", "width=1280|height=720"}, {"ch1", "width=640|height=480"}}},
    // The emulated encoder has no H.265: the H.264 stream is served all the same.
    {"refused H.265 before H.264",
     {"-streams", "2", "-r", "720P", "VGA", "-f", "h265", "h264"},
     1,
     {{"ch0", "width=640|height=480"}}},
    {"four sizes",
     {"-streams", "4", "-r", "1080P", "720P", "VGA", "CIF", "-f", "h264", "h264", "h264", "mjpeg"},
     2,
     {{"ch0", "width=1920|height=1080"}, {"ch1", "width=352|height=288"}}},
};

INSTANTIATE_TEST_SUITE_P(Tables, StreamTables, ::testing::ValuesIn(kTables), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
