// orvenna's camera control in the device sandbox: get/set_picture and
// get/set_codec over the bus with real viewers watching the result, and the
// day/night switching with the door-controller stand-in and the ircut record.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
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


// One planar 4:2:0 picture.
struct Picture {
    int w = 0, h = 0;
    std::string yuv;
    bool Ok() const { return w > 0 && yuv.size() == static_cast<size_t>(w * h * 3 / 2); }
    // Standard deviation of luma in a square of side 80 at (x, y).
    double Spread(int x, int y) const
    {
        double sum = 0, sq = 0;
        int n = 0;
        for (int r = y; r < y + 80; r++) {
            for (int c = x; c < x + 80; c++) {
                double v = static_cast<unsigned char>(yuv[static_cast<size_t>(r) * w + c]);
                sum += v, sq += v * v, n++;
            }
        }
        double m = sum / n;
        return std::sqrt(sq / n - m * m);
    }
    // Where the scene's checker marker is: "TL", "TR", "BL", "BR" or "?".
    std::string Marker() const
    {
        struct Corner {
            const char *name;
            int x, y;
        } corners[] = {{"TL", 4, 4}, {"TR", w - 84, 4}, {"BL", 4, h - 84}, {"BR", w - 84, h - 84}};
        std::string found = "?";
        int count = 0;
        for (const Corner &c : corners) {
            if (Spread(c.x, c.y) > 60) {
                found = c.name;
                count++;
            }
        }
        return count == 1 ? found : "?";
    }
    // Largest distance of a chroma sample from 128.
    int ChromaSpread() const
    {
        int worst = 0;
        for (size_t i = static_cast<size_t>(w) * h; i < yuv.size(); i++) {
            worst = std::max(worst, std::abs(static_cast<unsigned char>(yuv[i]) - 128));
        }
        return worst;
    }
};

struct Camera {
    DeviceDir dev;
    std::unique_ptr<Sandbox> sb;

    explicit Camera(const std::vector<std::pair<std::string, std::string>> &uartReplies = {},
                    SandboxOptions opts = {})
        : dev("control_socket=1\n")
    {
        opts.deviceDir = dev.Path();
        sb = std::make_unique<Sandbox>(opts);
        for (const auto &r : uartReplies) sb->StandinCtl({"uart", "reply", r.first, r.second});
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
    std::string Ctl(const std::string &request) { return PlatformControl(*sb, request); }
    // A JSON command over busctl; the reply's text.
    std::string Command(const std::string &json) { return CameraCommand(*sb, json, 38); }
    // The first decoded picture of a new viewer of ch0 (1280x720).
    Picture Frame()
    {
        Picture p{1280, 720, ""};
        ExecResult r = sb->Exec({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", std::string(kUrl) + "ch0",
                                 "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", "/tmp/frame.yuv"},
                                60s);
        if (r.status == 0) p.yuv = ReadFile(sb->TmpPath("frame.yuv"));
        return p;
    }
    // make_snapshot, decoded (1280x720).
    Picture Snapshot()
    {
        Picture p{1280, 720, ""};
        std::string reply = Command(R"({"command":"make_snapshot"})");
        if (reply != R"({"resp_code":200,"data":"/tmp/snap.jpg"})") return p;
        ExecResult r = sb->Exec({"ffmpeg", "-v", "error", "-i", "/tmp/snap.jpg", "-pix_fmt", "yuvj420p", "-f",
                                 "rawvideo", "-y", "/tmp/snap.yuv"});
        if (r.status == 0) p.yuv = ReadFile(sb->TmpPath("snap.yuv"));
        return p;
    }
    // A new viewer still decodes a picture.
    bool VideoDecodes() { return Frame().Ok(); }
    std::string StoreValue(const std::string &key) { return harness::StoreValue(*sb, key); }
    bool WaitUartFrame(const std::string &hex, Duration timeout)
    {
        return WaitFor(
            [&] {
                for (const std::string &l : StandinRecords(*sb, "uart"))
                    if (l.find(hex) != std::string::npos) return true;
                return false;
            },
            timeout);
    }
    std::string IrCutLog() { return ReadFile(sb->StateDir() + "/ircut.log"); }
};

// ------------------------------------------------------------------ picture

TEST(CameraControlPicture, FlipAndMirrorAreStoredAndSeenByViewerAndSnapshot)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    Picture before = cam.Frame();
    ASSERT_TRUE(before.Ok());
    EXPECT_EQ(before.Marker(), "TL");

    struct Row {
        const char *data;
        const char *marker;
        const char *flip, *mirror;  // store values afterwards
    } rows[] = {
        {R"({"Image":{"Flip":true}})", "BL", "1", "<absent>"},
        {R"({"Image":{"Flip":false,"Mirror":true}})", "TR", "0", "1"},
        {R"({"Image":{"Flip":true}})", "BR", "1", "1"},
        {R"({"Image":{"Flip":false,"Mirror":false}})", "TL", "0", "0"},
    };
    for (const Row &r : rows) {
        std::string reply = cam.Command(std::string(R"({"command":"set_picture","data":)") + r.data + "}");
        EXPECT_EQ(reply.rfind(R"({"resp_code":200,"data":{"Image":)", 0), 0u) << r.data << reply;
        EXPECT_EQ(cam.StoreValue("FlipImage"), r.flip) << r.data;
        EXPECT_EQ(cam.StoreValue("MirrorImage"), r.mirror) << r.data;
        Picture f = cam.Frame();
        ASSERT_TRUE(f.Ok()) << r.data;
        EXPECT_EQ(f.Marker(), r.marker) << r.data << " (viewer)";
        Picture s = cam.Snapshot();
        ASSERT_TRUE(s.Ok()) << r.data;
        EXPECT_EQ(s.Marker(), r.marker) << r.data << " (snapshot)";
    }
}

TEST(CameraControlPicture, RefusalsAndPlatformFailuresAnswerAndTheStreamGoesOn)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    struct Row {
        const char *fault;  // "OP N CODE" armed first, or ""
        const char *request;
        std::string reply;  // exact, or a prefix when it ends in '*'
    } rows[] = {
        {"", R"({"command":"set_picture","data":{"Image":{"Flip":1}}})",
         R"({"resp_code":400,"data":"Flip param must be bool value"})"},
        {"", R"({"command":"set_picture","data":{"Image":{"Mirror":0}}})",
         R"({"resp_code":400,"data":"Mirror param must be bool value"})"},
        {"", R"({"command":"set_picture","data":{"Exposure":{"Mode":true}}})",
         R"({"resp_code":400,"data":"Can not parse exposure mode!"})"},
        {"", R"({"command":"set_picture","data":{"Exposure":{"Mode":"night"}}})",
         R"({"resp_code":400,"data":"Unknown exposure mode: 'night'"})"},
        {"", R"({"command":"set_picture","data":{"Sharpness":{"Mode":"x"}}})",
         R"({"resp_code":400,"data":"Unknown sharpness mode: 'x'!"})"},
        {"HI_MPI_VPSS_GetChnAttr 1 0xA0078012", R"({"command":"set_picture","data":{"Image":{"Flip":true}}})",
         R"({"resp_code":500,"data":"Can't GET VPSS channel attr"})"},
        {"HI_MPI_VPSS_SetChnAttr 1 0xA0078012", R"({"command":"set_picture","data":{"Image":{"Mirror":true}}})",
         R"({"resp_code":500,"data":"Can't SET VPSS channel 1 attr"})"},
        {"HI_MPI_ISP_GetExposureAttr 1 0xA01C8012", R"({"command":"set_picture","data":{"Exposure":{"Mode":"auto"}}})",
         R"({"resp_code":500})"},
        {"HI_MPI_ISP_SetExposureAttr 1 0xA01C8012",
         R"({"command":"set_picture","data":{"Exposure":{"Mode":"manual"}}})", R"({"resp_code":500})"},
        {"HI_MPI_ISP_GetIspSharpenAttr 1 0xA01C8012", R"({"command":"set_picture","data":{"Sharpness":{}}})",
         R"({"resp_code":500,"data":"HI_MPI_ISP_GetIspSharpenAttr failed with error: 0XA01C8012!"})"},
        {"HI_MPI_ISP_SetIspSharpenAttr 1 0xA01C8012", R"({"command":"set_picture","data":{"Sharpness":{}}})",
         R"({"resp_code":500,"data":"HI_MPI_ISP_SetIspSharpenAttr failed with error: 0XA01C8012!"})"},
        {"HI_MPI_VPSS_GetChnAttr 1 0xA0078012", R"({"command":"get_picture"})",
         R"({"resp_code":500,"data":"GET VPSS chan attr failed!"})"},
        {"HI_MPI_ISP_GetExposureAttr 1 0xA01C8012", R"({"command":"get_picture"})", R"({"resp_code":500})"},
        // (A failing exposure query is a unit row: the pump's watchdog asks for it too.)
        {"HI_MPI_ISP_GetIspSharpenAttr 1 0xA01C8012", R"({"command":"get_picture"})", R"({"resp_code":500})"},
        {"HI_MPI_VENC_GetChnAttr 1 0xA0088006", R"({"command":"get_codec"})",
         R"({"resp_code":500,"data":"HI_MPI_VENC_GetChnAttr return 0XA0088006"})"},
        {"", R"({"command":"set_codec","data":{"Channels":{}}})",
         R"({"resp_code":400,"data":"Корневой JSON должен содержать массив с именем Channels!"})"},
        {"", R"({"command":"set_codec","data":{"Channels":[{"Channel":0,"RcMode":"H265CBR"}]}})",
         R"({"resp_code":400})"},
        {"", R"({"command":"set_codec","data":{"Channels":[{"Channel":0,"GopMode":"LowDelayB"}]}})",
         R"({"resp_code":400,"data":"SetCodecParamsFromJSON: incorrect gopmode 'LowDelayB' for 0 channel!"})"},
        {"", R"({"command":"set_codec","data":{"Channels":[{"Channel":7}]}})",
         R"({"resp_code":500,"data":"SetCodecParamsFromJSON: can not get VENC chan attributes"})"},
        {"HI_MPI_VENC_SetChnAttr 1 0xA0088003", R"({"command":"set_codec","data":{"Channels":[{"Channel":0}]}})",
         R"({"resp_code":500,"data":"SetCodecParamsFromJSON: can not set VENC chan 0 attributes: 0XA0088003"})"},
    };
    for (const Row &r : rows) {
        cam.Ctl("clearfaults");
        if (*r.fault) {
            ASSERT_EQ(cam.Ctl(std::string("fault ") + r.fault), "ok\n");
        }
        EXPECT_EQ(cam.Command(r.request), r.reply) << r.request;
        cam.Ctl("clearfaults");
        EXPECT_TRUE(cam.VideoDecodes()) << r.request;
    }
    // A manual gain: the integer is ignored, the real truncated.
    std::string reply = cam.Command(
        R"({"command":"set_picture","data":{"Exposure":{"Mode":"manual","AutoAGain":false,"AGain":4096.0}}})");
    EXPECT_NE(reply.find(R"("AGain":4096.0)"), std::string::npos) << reply;
    reply = cam.Command(R"({"command":"set_picture","data":{"Exposure":{"Mode":"manual","AGain":2048}}})");
    EXPECT_NE(reply.find(R"("AGain":4096.0)"), std::string::npos) << reply;
    reply = cam.Command(R"({"command":"set_picture","data":{"Exposure":{"Mode":"manual","AGain":2048.9}}})");
    EXPECT_NE(reply.find(R"("AGain":2048.0)"), std::string::npos) << reply;
    EXPECT_TRUE(cam.VideoDecodes());
}

// -------------------------------------------------------------------- codec

TEST(CameraControlCodec, DefaultsAndKeyFramesEveryTenAfterIFrameInterval10)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    EXPECT_EQ(cam.Command(R"({"command":"get_codec"})"),
              R"({"resp_code":200,"data":{"Channels":[)"
              R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":30},)"
              R"({"Channel":2,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":30}]}})");
    std::string reply =
        cam.Command(R"({"command":"set_codec","data":{"Channels":[{"Channel":0,"RcMode":"AVBR","IFrameInterval":10},)"
                    R"({"Channel":2,"GopMode":"DualP","SPInterval":500,"IPQpDelta":-40}]}})");
    EXPECT_NE(reply.find(R"({"Channel":0,"GopMode":"NormalP","IPQpDelta":2,"RcMode":"AVBR","IFrameInterval":10})"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find(R"({"Channel":2,"GopMode":"DualP","IPQpDelta":-10,"SPQpDelta":2,"SPInterval":30,)"),
              std::string::npos)
        << reply;
    reply = cam.Command(R"({"command":"set_codec","data":{"Channels":[{"Channel":2,"GopMode":"SmartP","BgInterval":10}]}})");
    EXPECT_NE(reply.find(R"("BgInterval":30)"), std::string::npos) << reply;

    ExecResult r = cam.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
                                 "-read_intervals", "%+#45", "-show_entries", "packet=flags", "-of", "csv=p=0",
                                 std::string(kUrl) + "ch0"},
                                60s);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> keys;
    std::istringstream in(r.out);
    std::string line;
    for (int n = 0; std::getline(in, line); n++) {
        if (!line.empty() && line[0] == 'K') keys.push_back(n);
    }
    ASSERT_GE(keys.size(), 3u) << r.out;
    for (size_t i = 1; i < keys.size(); i++) EXPECT_EQ(keys[i] - keys[i - 1], 10) << r.out;

    // CBR keeps the channel's rate (1280x720: 3072 kbit/s), and a viewer measures it over
    // the next 10 s; FIXQP on the moving scene gives another rate.
    auto measure = [&] {
        ExecResult m = cam.sb->Exec({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
                                     "-read_intervals", "%+12", "-show_entries", "packet=size,pts_time", "-of",
                                     "csv=p=0", std::string(kUrl) + "ch0"},
                                    90s);
        std::istringstream lines(m.out);
        std::string l;
        double first = -1;
        uint64_t bytes = 0;
        while (std::getline(lines, l)) {
            double t = std::atof(l.c_str());
            size_t comma = l.find(',');
            if (comma == std::string::npos) continue;
            if (first < 0) first = t;
            // Seconds 1 to 11 of the viewer: the first key frame's second is left out.
            if (t >= first + 1 && t < first + 11) bytes += std::strtoull(l.c_str() + comma + 1, nullptr, 10);
        }
        return bytes * 8 / 10 / 1000;  // kbit/s
    };
    reply = cam.Command(R"({"command":"set_codec","data":{"Channels":[{"Channel":0,"RcMode":"CBR"}]}})");
    EXPECT_NE(reply.find(R"("RcMode":"CBR","IFrameInterval":10)"), std::string::npos) << reply;
    uint64_t cbr = measure();
    EXPECT_GE(cbr, 3072u * 85 / 100);
    EXPECT_LE(cbr, 3072u * 115 / 100);
    reply = cam.Command(R"({"command":"set_codec","data":{"Channels":[{"Channel":0,"RcMode":"FIXQP"}]}})");
    uint64_t fixqp = measure();
    EXPECT_TRUE(fixqp < cbr * 85 / 100 || fixqp > cbr * 115 / 100) << cbr << " " << fixqp;
    EXPECT_TRUE(cam.VideoDecodes());
}

// ---------------------------------------------------------------- day/night

TEST(CameraControlNight, DarknessAndLightSwitchTheCameraAndTellTheController)
{
    // The controller says night at start-up: state 1, sensor value 0x1234.
    Camera cam(std::vector<std::pair<std::string, std::string>>{{"35", "013412"}});
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ASSERT_TRUE(cam.sb->WaitStderr("Get night mode: state = 1. Value from sensor = 4660", 20s)) << cam.sb->Stderr();
    ASSERT_TRUE(WaitFor([&] { return cam.IrCutLog().rfind("1\n", 0) == 0; }, 20s)) << cam.IrCutLog();
    EXPECT_EQ(cam.Snapshot().ChromaSpread(), 0);
    // The first decision of the pump is reported whatever it is: the default scene is day.
    ASSERT_TRUE(cam.WaitUartFrame("0e003c00", 90s)) << cam.sb->Stderr();
    ASSERT_TRUE(WaitFor([&] { return cam.IrCutLog() == "1\n0\n"; }, 20s)) << cam.IrCutLog();
    EXPECT_GT(cam.Snapshot().ChromaSpread(), 40);

    cam.sb->StandinCtl({"uart", "clear-records"});
    ASSERT_EQ(cam.Ctl("brightness 3"), "ok\n");
    ASSERT_TRUE(cam.WaitUartFrame("0e003c01", 120s)) << cam.sb->Stderr();
    ASSERT_TRUE(WaitFor([&] { return cam.IrCutLog() == "1\n0\n1\n"; }, 20s)) << cam.IrCutLog();
    Picture f = cam.Frame();
    ASSERT_TRUE(f.Ok());
    EXPECT_LE(f.ChromaSpread(), 2) << "decoded video is grey";
    EXPECT_EQ(cam.Snapshot().ChromaSpread(), 0) << "the next JPEG is grey";
    std::string reply = cam.Command(R"({"command":"get_whiteBlack"})");
    EXPECT_EQ(reply.rfind(R"({"resp_code":200,"data":{"state":true,"threshold":{"exposureCurrent":)", 0), 0u) << reply;

    cam.sb->StandinCtl({"uart", "clear-records"});
    ASSERT_EQ(cam.Ctl("brightness 2000"), "ok\n");
    ASSERT_TRUE(cam.WaitUartFrame("0e003c00", 120s)) << cam.sb->Stderr();
    ASSERT_TRUE(WaitFor([&] { return cam.IrCutLog() == "1\n0\n1\n0\n"; }, 20s)) << cam.IrCutLog();
    EXPECT_GT(cam.Frame().ChromaSpread(), 40) << "colour is back";
    // One report per change.
    int reports = 0;
    for (const std::string &l : StandinRecords(*cam.sb, "uart")) reports += l.find("0e003c") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST(CameraControlNight, StartUpFallsBackToTheStoreThenToDay)
{
    struct Row {
        const char *name;
        const char *reply;     // the controller's answer to 06 00 35
        const char *nightMode; // store value, or nullptr
        const char *want;      // "ChangeNightMode: N"
    } rows[] = {
        {"three bytes, night", "013412", nullptr, "ChangeNightMode: 1"},
        {"three bytes, day", "003412", "1", "ChangeNightMode: 0"},
        {"two bytes, store night", "0134", "1", "ChangeNightMode: 1"},
        {"no reply, store night", "none", "1", "ChangeNightMode: 1"},
        {"error, store empty", "error", nullptr, "ChangeNightMode: 0"},
    };
    for (const Row &r : rows) {
        SandboxOptions opts;
        if (r.nightMode) opts.storeValues.push_back({"NightMode", r.nightMode});
        Camera cam({{"35", r.reply}}, opts);
        ASSERT_TRUE(cam.sb->WaitStderr("ChangeNightMode: ", 30s)) << r.name << cam.sb->Stderr();
        std::string err = cam.sb->Stderr();
        EXPECT_NE(err.find(r.want), std::string::npos) << r.name;
        std::string first = err.substr(err.find("ChangeNightMode: "), 18);
        EXPECT_EQ(first, r.want) << r.name;
        ASSERT_TRUE(WaitFor([&] { return !cam.IrCutLog().empty(); }, 20s)) << r.name;
        EXPECT_EQ(cam.IrCutLog(), std::string(r.want).substr(17) + "\n") << r.name;
    }
}

TEST(CameraControlNight, ControllerEventSwitchesThePictureAndThresholdsAreStored)
{
    Camera cam;
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    ASSERT_TRUE(WaitFor([&] { return cam.IrCutLog() == "0\n"; }, 20s)) << cam.IrCutLog();
    EXPECT_EQ(cam.Command(R"({"command":"get_whiteBlack"})"),
              R"({"resp_code":200,"data":{"state":false,"threshold":{"exposureCurrent":0,"exposureLight":22000,)"
              R"("exposureNight":250000}}})");
    EXPECT_EQ(cam.Command(R"({"command":"set_whiteBlack","data":{"threshold":{"exposureNight":150000}}})"),
              R"({"resp_code":200,"data":{"state":false,"threshold":{"exposureCurrent":0,"exposureLight":22000,)"
              R"("exposureNight":150000}}})");
    EXPECT_EQ(cam.StoreValue("exposureNight"), "150000");
    cam.Command(R"({"command":"set_whiteBlack","data":{"threshold":{"exposureLight":"1","exposureNight":-5}}})");
    EXPECT_EQ(cam.StoreValue("exposureLight"), "<absent>");
    EXPECT_EQ(cam.StoreValue("exposureNight"), "150000");

    cam.sb->StandinCtl({"uart", "emit", "UART_EVENT_CHANGE_FLAG_NIGHT", "01"});
    ASSERT_TRUE(WaitFor([&] { return cam.IrCutLog() == "0\n1\n"; }, 20s)) << cam.IrCutLog();
    EXPECT_EQ(cam.StoreValue("NightMode"), "1");
    EXPECT_EQ(cam.Snapshot().ChromaSpread(), 0);
    cam.sb->StandinCtl({"uart", "emit", "UART_EVENT_CHANGE_FLAG_NIGHT", "00"});
    ASSERT_TRUE(WaitFor([&] { return cam.IrCutLog() == "0\n1\n0\n"; }, 20s)) << cam.IrCutLog();
    EXPECT_EQ(cam.StoreValue("NightMode"), "0");
    EXPECT_GT(cam.Snapshot().ChromaSpread(), 40);
}

TEST(CameraControlNight, FlippingIsoReportsOrvennaIsDead)
{
    SandboxOptions opts;
    opts.storeValues.push_back({"RebootByBadIso", "7"});
    Camera cam({}, opts);
    ASSERT_TRUE(cam.Serving()) << cam.sb->Stderr();
    cam.sb->StandinCtl({"store", "clear-records"});
    // The monitor's own exit ends it once the first signal is in.
    std::string seen;
    std::thread monitor([&] {
        seen = cam.sb
                   ->Exec({"python3", "-c",
                           "import subprocess,sys\n"
                           "p=subprocess.Popen(['dbus-monitor','--system',\"type='signal',member='OrvennaIsDead'\"],"
                           "stdout=subprocess.PIPE,text=True)\n"
                           "for l in p.stdout:\n"
                           "  if 'member=OrvennaIsDead' in l:\n"
                           "    print(l.strip()); break\n"
                           "p.kill()\n"},
                          120s)
                   .out;
    });
    // Give the monitor its match rule before the flips start: wait for it on the bus.
    WaitFor([&] { return cam.sb->Exec({"sh", "-c", "pgrep -x dbus-monitor"}).status == 0; }, 20s);
    ASSERT_EQ(cam.Ctl("iso 100 6400"), "ok\n");
    monitor.join();
    EXPECT_NE(seen.find("member=OrvennaIsDead"), std::string::npos) << seen;
    bool rewritten = false;
    for (const std::string &l : StandinRecords(*cam.sb, "store")) {
        // SetVar of RebootByBadIso with its own value written back.
        if (l.rfind("SetVar ", 0) == 0 && l.find(ToHex("RebootByBadIso\n7")) != std::string::npos) rewritten = true;
    }
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(cam.StoreValue("RebootByBadIso"), "7");
    EXPECT_TRUE(cam.VideoDecodes());
}

}  // namespace
