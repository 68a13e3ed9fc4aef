// Motion detection on the emulated camera in the device sandbox: the scene's box
// switched on and off through the platform's control socket, the EVENT line, the
// upload at a loopback listener decoded by ffprobe, the outlines in the video an
// RTSP viewer (ffmpeg) decodes, get_md / set_md over the bus, the stored library
// parameters in the platform's record of the MD channel.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

const char kUrl[] = "rtsp://user:pass@127.0.0.1:554/";

// Records every request into /tmp/reqN.bin (renamed into place when whole) and
// answers with the status in /tmp/status (200 when absent).
const char kListener[] =
    "import os,socket\n"
    "s=socket.socket()\n"
    "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
    "s.bind(('127.0.0.1',8080))\n"
    "s.listen(4)\n"
    "open('/tmp/listening','w').close()\n"
    "n=0\n"
    "while True:\n"
    "  c,_=s.accept()\n"
    "  c.settimeout(10)\n"
    "  data=b''\n"
    "  try:\n"
    "    while True:\n"
    "      head=data.find(b'\\r\\n\\r\\n')\n"
    "      if head>=0:\n"
    "        i=data.find(b'Content-Length: ')\n"
    "        if i>=0 and len(data)>=head+4+int(data[i+16:data.find(b'\\r\\n',i)]): break\n"
    "      d=c.recv(65536)\n"
    "      if not d: break\n"
    "      data+=d\n"
    "  except Exception: pass\n"
    "  n+=1\n"
    "  open('/tmp/req%d.part'%n,'wb').write(data)\n"
    "  os.rename('/tmp/req%d.part'%n,'/tmp/req%d.bin'%n)\n"
    "  st=open('/tmp/status').read().strip() if os.path.exists('/tmp/status') else '200'\n"
    "  try: c.sendall(('HTTP/1.0 %s\\r\\n\\r\\n'%st).encode())\n"
    "  except Exception: pass\n"
    "  c.close()\n";


// The settings under which the box is found: the 640x480 analysis sees it as about
// 80x107 pixels, below the default area threshold.
std::vector<std::pair<std::string, std::string>> MotionOn(const std::string &url = "http://127.0.0.1:8080/md")
{
    return {{"md_enable", "1"},        {"md_logs_enable", "1"},    {"md_rects_enable", "1"},
            {"md_send_snapshot_enable", "1"}, {"md_area_thr", "2000"}, {"snap_send_url", url}};
}

struct Camera {
    DeviceDir dev;
    std::unique_ptr<Sandbox> sb;

    // orvenna with a 12-character host name (the upload's device id) behind the listener.
    Camera(std::vector<std::pair<std::string, std::string>> store, std::vector<std::string> args = {},
           const std::string &extraConf = "box_visible=0\n", std::vector<std::string> sandboxArgs = {})
        : dev("control_socket=1\n" + extraConf)
    {
        SandboxOptions opts;
        opts.extraArgs = std::move(sandboxArgs);
        opts.deviceDir = dev.Path();
        opts.storeValues = std::move(store);
        sb = std::make_unique<Sandbox>(opts);
        std::string cmd = Orvenna() + " -loglevel debug";
        for (auto &a : args) cmd += " " + a;
        std::string script = "python3 -c \"$0\" & while [ ! -e /tmp/listening ]; do sleep 0.05; done; "
                             "exec unshare -u sh -c \"hostname a1b2c3d4e5f6 && exec $1\"";
        EXPECT_TRUE(sb->Start({"sh", "-c", script, kListener, cmd}));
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
    std::string Ctl(const std::string &request) { return PlatformControl(*sb, request); }
    uint64_t Frames() { return strtoull(Ctl("frames").substr(3).c_str(), nullptr, 10); }
    // A JSON command over gdbus; the reply's text.
    std::string Command(const std::string &json) { return CameraCommand(*sb, json, 38); }
    // n decoded RGB frames of a stream as an RTSP viewer sees them.
    std::vector<std::string> Frames(const std::string &ch, int n, int w, int h)
    {
        std::string out = "/tmp/frames_" + ch + ".rgb";
        sb->Exec({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", kUrl + ch, "-frames:v", std::to_string(n),
                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", out},
                 60s);
        std::string all = ReadFile(sb->TmpPath(out.substr(5)));
        std::vector<std::string> frames;
        size_t size = static_cast<size_t>(w) * h * 3;
        for (size_t at = 0; at + size <= all.size(); at += size) frames.push_back(all.substr(at, size));
        return frames;
    }
    int Events() { return sb->CountStderr("EVENT: Detected motion in "); }
};

// Outline pixels of the panel's red (0xFF0000) after the encoder: lines two pixels
// thick, so the pixels four rows (columns) away on both sides are not red. The red
// colour bar is solid and has red neighbours on one side at least.
struct Outline {
    bool found = false;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

Outline FindOutline(const std::string &rgb, int w, int h)
{
    auto red = [&](int x, int y) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(rgb.data()) + (static_cast<size_t>(y) * w + x) * 3;
        return p[0] >= 150 && p[1] <= 90 && p[2] <= 90 && p[0] - p[1] >= 90;
    };
    Outline o;
    bool horizontal = false, vertical = false;
    const int kRun = 12;
    for (int y = 4; y < h - 4; y++) {
        int run = 0;
        for (int x = 0; x < w; x++) {
            run = red(x, y) && !red(x, y - 4) && !red(x, y + 4) ? run + 1 : 0;
            if (run >= kRun) {
                horizontal = true;
                o.x0 = std::min(o.x0, x - run + 1), o.x1 = std::max(o.x1, x);
                o.y0 = std::min(o.y0, y), o.y1 = std::max(o.y1, y);
            }
        }
    }
    for (int x = 4; x < w - 4; x++) {
        int run = 0;
        for (int y = 0; y < h; y++) {
            run = red(x, y) && !red(x - 4, y) && !red(x + 4, y) ? run + 1 : 0;
            if (run >= kRun) {
                vertical = true;
                o.x0 = std::min(o.x0, x), o.x1 = std::max(o.x1, x);
                o.y0 = std::min(o.y0, y - run + 1), o.y1 = std::max(o.y1, y);
            }
        }
    }
    o.found = horizontal && vertical;
    return o;
}

// The picture of a recorded upload, as ffprobe sees it.
std::string UploadedPicture(Camera &cam, const std::string &req)
{
    const std::string pre = "\"img_bytes\":\"";
    size_t at = req.find(pre);
    if (at == std::string::npos) return "<no img_bytes>";
    size_t end = req.find('"', at + pre.size());
    std::string path = cam.sb->StateDir() + "/upload.jpg";
    std::ofstream(path, std::ios::binary) << FromBase64(req.substr(at + pre.size(), end - at - pre.size()));
    return harness::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "compact",
                         path})
        .out;
}

TEST(Motion, BoxOnGivesEventUploadAndOutlinesBoxOffEndsThem)
{
    Camera cam(MotionOn());
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ASSERT_TRUE(cam.sb->WaitStderr("MdInit DONE!", 10s)) << cam.sb->Stderr();
    ASSERT_EQ(cam.Events(), 0) << cam.sb->Stderr();

    ASSERT_EQ(cam.Ctl("box on").substr(0, 3), "ok ");
    ASSERT_TRUE(cam.sb->WaitStderr("EVENT: Detected motion in ", 5s)) << cam.sb->Stderr();
    std::smatch m;
    std::string err = cam.sb->Stderr();
    ASSERT_TRUE(std::regex_search(err, m,
                                  std::regex("md\\.c:\\d{4}:\x1b\\[0m EVENT: Detected motion in (\\d+) areas\\. Min area "
                                             "size = (\\d+), max area size = (\\d+)\n")))
        << err;
    EXPECT_EQ(m[1], "1");
    // The box and its 5-pixel step, in whole blocks of the analysed picture.
    EXPECT_GE(std::stoul(m[2]), 2000u);
    EXPECT_LE(std::stoul(m[3]), 20000u);

    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(cam.sb->TmpPath("req1.bin")); }, 10s)) << cam.sb->Stderr();
    std::string req = ReadFile(cam.sb->TmpPath("req1.bin"));
    EXPECT_EQ(req.substr(0, 19), "POST /md HTTP/1.0\r\n") << req.substr(0, 200);
    EXPECT_NE(req.find("{\"df_id\":\"A1B2C3D4E5F6\",\"img_bytes\":\""), std::string::npos);
    EXPECT_NE(UploadedPicture(cam, req).find("stream|codec_name=mjpeg|width=1280|height=720"), std::string::npos);

    // Outlines on the analysed channel and, scaled, on the 720-line one, around a box-sized place.
    struct View {
        const char *ch;
        int w, h;
    };
    for (const View &v : {View{"ch1", 640, 480}, View{"ch0", 1280, 720}}) {
        SCOPED_TRACE(v.ch);
        // A viewer that joins between key frames may get a few concealed pictures first.
        std::vector<std::string> frames = cam.Frames(v.ch, 15, v.w, v.h);
        ASSERT_EQ(frames.size(), 15u) << cam.sb->Stderr().substr(0, 2000);
        int outlined = 0, boxSized = 0;
        for (const std::string &f : frames) {
            Outline o = FindOutline(f, v.w, v.h);
            if (!o.found) continue;
            outlined++;
            // The box is 240x240 sensor pixels: 1/3 (ch1: 80x107) or 2/3 (ch0: 160x160) of it.
            // On a loaded machine a result may cover part of the box only (frames skipped),
            // but most of them cover all of it, and none is larger.
            int bw = 240 * v.w / 1920, bh = 240 * v.h / 1080;
            if (o.x1 - o.x0 >= bw * 3 / 4 && o.y1 - o.y0 >= bh * 3 / 4) boxSized++;
            EXPECT_LE(o.x1 - o.x0, bw * 2) << o.x0 << "," << o.y0 << "-" << o.x1 << "," << o.y1;
            EXPECT_LE(o.y1 - o.y0, bh * 2);
        }
        EXPECT_GE(outlined, 8);
        EXPECT_GE(boxSized * 2, outlined);
    }

    // Box off: the first result without blobs takes the outlines away, then nothing moves.
    ASSERT_EQ(cam.Ctl("box off").substr(0, 3), "ok ");
    ASSERT_TRUE(WaitFor(
        [&] {
            auto f = cam.Frames("ch1", 1, 640, 480);
            return f.size() == 1 && !FindOutline(f[0], 640, 480).found;
        },
        20s));
    int events = cam.Events();
    uint64_t from = cam.Frames();
    ASSERT_TRUE(WaitFor([&] { return cam.Frames() >= from + 300; }, 30s));  // 10 s of scene
    EXPECT_EQ(cam.Events(), events) << cam.sb->Stderr();
    for (const std::string &f : cam.Frames("ch0", 5, 1280, 720)) EXPECT_FALSE(FindOutline(f, 1280, 720).found);
}

const char kDefaultMd[] =
    "{\"resp_code\":200,\"data\":{\"md_enable\":false,\"md_area_thr\":30000,\"md_send_snapshot_enable\":false,"
    "\"md_send_snapshot_interval\":1,\"md_rects_enable\":false,\"md_logs_enable\":false,\"md_rect_color\":"
    "\"0xFF0000\",\"md_frame_int\":30,\"md_frame_shift\":1,\"md_max_rect_ratio\":8.0,\"snap_send_url\":\"\"}}";

TEST(Motion, DefaultGetMdAndRefusedSetMd)
{
    Camera cam({});
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    EXPECT_EQ(cam.Command("{\"command\":\"get_md\"}"), kDefaultMd);

    // Each changes nothing: the reply is the unchanged settings (or 400) and no SetVar reaches the store.
    struct Case {
        const char *name;
        const char *data;
        int code;
    };
    const Case cases[] = {
        {"frame_int 0", R"({"md_frame_int":0})", 200},
        {"frame_int 91", R"({"md_frame_int":91})", 200},
        {"frame_int -1", R"({"md_frame_int":-1})", 200},
        {"frame_shift 31", R"({"md_frame_shift":31})", 200},
        {"frame_shift 0", R"({"md_frame_shift":0})", 200},
        {"interval 21", R"({"md_send_snapshot_interval":21})", 200},
        {"interval 0", R"({"md_send_snapshot_interval":0})", 200},
        {"integer ratio", R"({"md_max_rect_ratio":8})", 200},
        {"ratio 0.0", R"({"md_max_rect_ratio":0.0})", 200},
        {"negative ratio", R"({"md_max_rect_ratio":-2.5})", 200},
        {"area 0", R"({"md_area_thr":0})", 200},
        {"area 2^32", R"({"md_area_thr":4294967296})", 200},
        {"enable as number", R"({"md_enable":1})", 200},
        {"enable as string", R"({"md_enable":"true"})", 200},
        {"rects as null", R"({"md_rects_enable":null})", 200},
        {"colour as number", R"({"md_rect_color":255})", 200},
        {"colour zero", R"({"md_rect_color":"0"})", 200},
        {"colour not hex", R"({"md_rect_color":"red"})", 200},
        {"url as number", R"({"snap_send_url":5})", 200},
        {"url of 128", nullptr, 200},
        {"url with a blank", R"({"snap_send_url":"http://127.0.0.1:8080/a b","md_enable":true})", 400},
        {"url with CR LF", R"({"snap_send_url":"http://127.0.0.1:8080/a\r\nX: y","md_enable":true})", 400},
        {"url with a tab", R"({"snap_send_url":"http://127.0.0.1:8080/\ta"})", 400},
        {"colour with a newline", R"({"md_rect_color":"FF\n00","md_enable":true})", 400},
        {"colour with a blank", R"({"md_rect_color":" FF0000"})", 400},
        {"unknown member", R"({"md_sad":2})", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = c.data != nullptr ? c.data : "{\"snap_send_url\":\"http://" + std::string(121, 'a') + "\"}";
        std::string reply = cam.Command("{\"command\":\"set_md\",\"data\":" + data + "}");
        if (c.code == 200) {
            EXPECT_EQ(reply, kDefaultMd);
        } else {
            EXPECT_EQ(reply.substr(0, 17), "{\"resp_code\":400,") << reply;
            EXPECT_NE(reply.find("control characters or blanks"), std::string::npos) << reply;
        }
        EXPECT_EQ(cam.Command("{\"command\":\"get_md\"}"), kDefaultMd);
    }
    // Store writes of this module (other modules may write their own keys).
    auto mdSets = [&] {
        std::vector<std::string> sets;
        for (const std::string &r : StandinRecords(*cam.sb, "store"))
            if (r.substr(0, 7) == "SetVar " &&
                (r.find(ToHex("\nmd_")) != std::string::npos || r.find(ToHex("\nsnap_")) != std::string::npos))
                sets.push_back(r);
        return sets;
    };
    EXPECT_EQ(mdSets(), std::vector<std::string>{});

    // A taken change is stored at once, in the store's form; -1 is 4294967295.
    EXPECT_NE(cam.Command(R"({"command":"set_md","data":{"md_area_thr":-1,"md_max_rect_ratio":2.5}})")
                  .find("\"md_area_thr\":4294967295"),
              std::string::npos);
    EXPECT_EQ(mdSets(), (std::vector<std::string>{"SetVar " + ToHex(std::string("(null)\nmd_area_thr\n4294967295\n") + '\0'),
                                              "SetVar " + ToHex(std::string("(null)\nmd_max_rect_ratio\n2.500000\n") + '\0')}));
}

TEST(Motion, StoredSadModeSetsTheSixteenPixelStep)
{
    Camera cam({{"md_sad", "2"}, {"md_sad_thr", "300"}}, {"-md", "1"});
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ASSERT_TRUE(cam.sb->WaitStderr("MdInit DONE!", 10s));
    std::string log = cam.Ctl("calllog");
    // 16x16 blocks, the component step 16 from an initial 256, the threshold above 255 as 32.
    EXPECT_NE(log.find("HI_IVS_MD_CreateChn chn=0 size=640x480 alg=0 sad=2 thr=32 outctl=4 ccl=0/256/16 add=32768/32768\n"),
              std::string::npos)
        << log;
}

TEST(Motion, SlowStoreWritesDoNotHoldTheHandlers)
{
    // Every write waits out the client's one-second budget: set_md with all eleven
    // members changed spends about eleven seconds in the store.
    auto store = MotionOn();
    Camera cam(store, {}, "box_visible=1\n", {"--store-fault", "SetVar:*=delay:1500"});
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ASSERT_TRUE(cam.sb->WaitStderr("EVENT: Detected motion in ", 10s)) << cam.sb->Stderr();
    std::atomic<bool> done{false};
    std::string reply;
    std::thread set([&] {
        reply = cam.Command(R"({"command":"set_md","data":{"md_area_thr":2001,"md_send_snapshot_enable":false,)"
                            R"("md_send_snapshot_interval":2,"md_rects_enable":false,"md_logs_enable":true,)"
                            R"("md_rect_color":"0x00FF00","md_frame_int":31,"md_max_rect_ratio":7.5,)"
                            R"("snap_send_url":"http://127.0.0.1:8080/x","md_frame_shift":2,"md_enable":true}})");
        done = true;
    });
    // The handlers analyse and log on while the writes go on.
    int events = cam.Events();
    bool more = WaitFor([&] { return cam.Events() >= events + 2; }, 20s);
    bool stillWriting = !done;
    set.join();
    EXPECT_TRUE(more) << cam.sb->Stderr();
    EXPECT_TRUE(stillWriting);
    EXPECT_NE(reply.find("\"md_frame_int\":31"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"md_rect_color\":\"0x00FF00\""), std::string::npos) << reply;
}

TEST(Motion, FailingUploadsAndDrawingCostALineAndTheVideoGoesOn)
{
    // Nothing listens on 8081; the listener on 8080 answers as /tmp/status says.
    struct Case {
        const char *name;
        const char *url;
        const char *status;
        const char *line;
    };
    const Case cases[] = {
        {"no answer", "http://127.0.0.1:8081/md", "200", "SendSnapshotHTTP: can not connect with server"},
        {"answers 500", "http://127.0.0.1:8080/md", "500", "SendSnapshotHTTP: get response with code 500"},
        {"not http", "ftp://127.0.0.1:8080/md", "200", "snap_send_url is not an http URL: ftp://127.0.0.1:8080/md"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first VGS job fails: one line, then the outlines come back. Without EVENT lines,
        // whose interval the failure line shares, on the analysed channel.
        auto store = MotionOn(c.url);
        store[1].second = "0";
        Camera cam(store, {}, "box_visible=0\nfault=HI_MPI_VGS_BeginJob 1 0xA02D800D\n");
        ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
        cam.sb->Exec({"sh", "-c", std::string("echo ") + c.status + " > /tmp/status"});
        ASSERT_EQ(cam.Ctl("box on").substr(0, 3), "ok ");
        ASSERT_TRUE(cam.sb->WaitStderr("MdProcess: SAMPLE_COMM_VGS_FillRect failed with error: ", 10s))
            << cam.sb->Stderr();
        ASSERT_TRUE(WaitFor([&] { return cam.sb->CountStderr(c.line) >= 2; }, 15s)) << cam.sb->Stderr();
        EXPECT_EQ(cam.Events(), 0);
        EXPECT_EQ(cam.sb->CountStderr("MdProcess: SAMPLE_COMM_VGS_FillRect failed"), 1);
        int outlined = 0;
        for (const std::string &f : cam.Frames("ch1", 10, 640, 480)) outlined += FindOutline(f, 640, 480).found;
        EXPECT_GE(outlined, 5);
    }
}

}  // namespace
