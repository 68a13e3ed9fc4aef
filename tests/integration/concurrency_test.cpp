// orvenna under load from several real clients at once: three viewers (one of
// them ends its session with a TEARDOWN mid-stream), bus commands while the
// streams run, then the stop. Run in every build; the ThreadSanitizer and
// AddressSanitizer builds make it the race and leak check of the real program
// (the harness fails on a report).
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

const char kUrl[] = "rtsp://user:pass@127.0.0.1:554/";

ExecResult BusCommand(Sandbox &sb, const std::string &json)
{
    std::string bytes;
    for (unsigned char c : json + std::string(1, '\0')) bytes += (bytes.empty() ? "" : ",") + std::to_string(c);
    return sb.Exec({"dbus-send", "--system", "--print-reply", "--reply-timeout=20000", "--dest=qe.tarvix.camera",
                    "/qe/tarvix/Method", "qe.tarvix.Method.DBusCmdReply", "array:byte:" + bytes},
                   60s);
}

TEST(Concurrency, ViewersTeardownAndBusCommandsWhileStreaming)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({Orvenna(), "-loglevel", "info"}));
    ASSERT_TRUE(sb.WaitStderr("Start get stream ring for 2 chn", 60s)) << sb.Stderr();
    ASSERT_TRUE(WaitRtspListening(sb)) << sb.Stderr();

    struct Viewer {
        std::vector<std::string> argv;
        ExecResult r;
    };
    std::vector<Viewer> viewers = {
        {{"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", std::string(kUrl) + "ch0", "-an", "-frames:v", "150",
          "-f", "null", "-"}, {}},
        {{"ffmpeg", "-v", "error", "-rtsp_transport", "udp", "-i", std::string(kUrl) + "ch1", "-an", "-frames:v", "150",
          "-f", "null", "-"}, {}},
        // rtspsrc stops after its buffers: TEARDOWN while the others stream.
        {{"gst-launch-1.0", "rtspsrc", "location=rtsp://127.0.0.1:554/ch0", "user-id=user", "user-pw=pass",
          "protocols=tcp", "!", "rtph264depay", "!", "fakesink", "num-buffers=40"}, {}},
    };
    std::vector<std::thread> threads;
    for (Viewer &v : viewers) {
        threads.emplace_back([&sb, &v] { v.r = sb.Exec(v.argv, 120s); });
    }
    // Bus commands while the viewers run.
    EXPECT_TRUE(WaitFor([&] { return sb.CountStderr("transfer to") >= 2; }, 60s)) << sb.Stderr();
    for (const char *json : {R"({"command":"make_snapshot"})", R"({"command":"get_resolution"})",
                             R"({"command":"make_snapshot"})"}) {
        ExecResult r = BusCommand(sb, json);
        EXPECT_EQ(r.status, 0) << json << "\n" << r.err;
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(viewers[0].r.status, 0) << viewers[0].r.err;
    EXPECT_EQ(viewers[1].r.status, 0) << viewers[1].r.err;
    EXPECT_NE(viewers[2].r.out.find("Got EOS"), std::string::npos) << viewers[2].r.out << viewers[2].r.err;

    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(60s), 0) << sb.Stderr();
    EXPECT_EQ(sb.CountStderr("SAMPLE_VENC_HandleSig: all processes successfully finished!"), 1) << sb.Stderr();
}

}  // namespace
