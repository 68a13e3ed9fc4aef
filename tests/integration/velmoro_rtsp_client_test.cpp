// The call service's RTSP client against the real orvenna in the sandbox:
// the dialogue a door call holds, with the Bearer token from the device's
// shadow file, and what happens when orvenna refuses or is not there.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

// The text searched for after each method name, in the client's log as well as in orvenna's
// stderr, so a change of channel path or track has to be made here too.
const char kUrl[] = "rtsp://127.0.0.1:554/ch1/trackID=0";

// Takes the second colon-separated field of the root line: in "root:abc:1" the next colon is at 8,
// so substr(5, 3) gives "abc". Without a root line the result is empty, which callers must rule
// out before they search a log for it, because an empty string is found in any text.
std::string RootHash()
{
    std::istringstream in(ReadFile(SourceDir() + "/tools/device/etc/shadow"));
    std::string line;
    while (std::getline(in, line)) {
        // With no second colon find gives npos, and npos - 5 is still longer than any line, so the
        // rest of the line is taken.
        if (line.rfind("root:", 0) == 0) return line.substr(5, line.find(':', 5) - 5);
    }
    return "";
}

struct Camera {
    std::unique_ptr<Sandbox> sb;
    // Returns once orvenna has its stream rings and its RTSP port is open, so Client can be called
    // straight away. EXPECT is used because the ASSERT macros return from the function, which a
    // constructor does not allow; a failed start is recorded and the test goes on.
    explicit Camera(SandboxOptions o = {})
    {
        sb = std::make_unique<Sandbox>(std::move(o));
        EXPECT_TRUE(sb->Start({Orvenna(), "-loglevel", "debug"}));
        EXPECT_TRUE(sb->WaitStderr("Start get stream ring for 2 chn", 60s)) << sb->Stderr().substr(0, 4000);
        EXPECT_TRUE(WaitRtspListening(*sb)) << sb->Stderr().substr(0, 4000);
    }
    // Runs on an early return from a failed ASSERT too, so orvenna does not outlive its test.
    ~Camera()
    {
        sb->Stop();
    }
    // Runs the fixture in the same sandbox as orvenna, which lets the loopback URL reach it. The
    // argument list is a copy, so {"call", "30"} becomes {fixture, "call", "30"} without touching
    // the caller's vector.
    ExecResult Client(std::vector<std::string> args)
    {
        args.insert(args.begin(), Fixture("rtsp_client_run"));
        return sb->Exec(args, 90s);
    }
};

// A copy of the device folder whose shadow "file" is a folder.
struct NoShadowDevice {
    std::string path;
    NoShadowDevice()
    {
        // The process id keeps test processes that run side by side out of each other's folder.
        // Leftovers under the same name are removed first, since the recursive copy fails on files
        // that already exist.
        path = BinaryDir() + "/rtsp_media/device-velmoro-noshadow-" + std::to_string(getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(BinaryDir() + "/rtsp_media");
        std::filesystem::copy(SourceDir() + "/tools/device", path, std::filesystem::copy_options::recursive);
        std::filesystem::remove(path + "/etc/shadow");
        // A folder cannot be read as a file even by root, whom permission bits would not stop.
        std::filesystem::create_directory(path + "/etc/shadow");
    }
    // The folder must outlive the sandbox that uses it: declare this object before the Camera, so
    // that it is destroyed after it.
    ~NoShadowDevice() { std::filesystem::remove_all(path); }
};

TEST(VelmoroRtspClient, DoorCallDialogueStreamsToThePeerPort)
{
    Camera cam;
    const std::string token = RootHash();
    ASSERT_GT(token.size(), 20u);
    ExecResult r = cam.Client({"call", "30"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::smatch m;
    // regex_match has to cover the whole output, so an extra or absent line fails too. The first
    // group is the RTP port the client announced, which the checks below look for on both sides.
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("SSRC 5\nCLIENT 1\nPORT ([0-9]+)\nRTP 30 ([0-9A-F]{8})\nCLIENT 0\n")))
        << r.out << r.err;
    const std::string port = m[1];
    // orvenna's description names no ssrc: the default and its warning.
    EXPECT_NE(r.err.find("sdp_find_attribute: Baresip SDP not present the ssrc attribute. Return 5"),
              std::string::npos);
    // Each request and its completion, in order, in the client's log.
    size_t at = 0;
    // The search restarts at the position of the last match, which is what enforces the order.
    // After a miss the position stays where it was, so one absent step does not make the later
    // ones fail as well.
    for (std::string step : {"(Inited) RTSP: OPTIONS ", "(Completed) RTSP: OPTIONS ", "(Inited) RTSP: DESCRIBE ",
                             "(Completed) RTSP: DESCRIBE ", "(Inited) RTSP: SETUP ", "RTSP Transport: ",
                             "(Completed) RTSP: SETUP ", "(Inited) RTSP: PLAY ", "(Completed) RTSP: PLAY ",
                             "(Inited) RTSP: TEARDOWN ", "(Completed) RTSP: TEARDOWN "}) {
        // The transport step is the one without the URL: for port 40000 it expects
        // "client_port=40000-12345". Completion lines also need the 200 added below.
        std::string want = step == "RTSP Transport: "
                               ? step + "RTP/AVP/UDP;unicast;client_port=" + port + "-12345;address=127.0.0.1"
                               : step + kUrl;
        if (step.rfind("(Completed)", 0) == 0) want += " -> 200";
        size_t p = r.err.find(want, at);
        EXPECT_NE(p, std::string::npos) << want << "\n" << r.err;
        if (p != std::string::npos) at = p;
    }
    // What orvenna received: our agent, the Bearer scheme, the peer's ports.
    std::string srv = cam.sb->Stderr();
    for (std::string want : {std::string("OPTIONS ") + kUrl + " RTSP/1.0", std::string("DESCRIBE ") + kUrl,
                             std::string("Accept: application/sdp"), std::string("User-Agent: velmoro-rtsp-client/1.0"),
                             "Transport: RTP/AVP/UDP;unicast;client_port=" + port + "-12345;address=127.0.0.1",
                             std::string("PLAY ") + kUrl, std::string("TEARDOWN ") + kUrl}) {
        EXPECT_NE(srv.find(want), std::string::npos) << want;
    }
    EXPECT_EQ(srv.find("Authorization failed"), std::string::npos);
    // One header for each of the five requests: OPTIONS, DESCRIBE, SETUP, PLAY and TEARDOWN. Both
    // masked forms are accepted, and as neither contains the other, no header is counted twice.
    EXPECT_EQ(cam.sb->CountStderr("Authorization: <hidden>") + cam.sb->CountStderr("Authorization: Bearer <hidden>"),
              5);
    // The token is in neither log.
    EXPECT_EQ(r.err.find(token), std::string::npos);
    EXPECT_EQ(r.out.find(token), std::string::npos);
    EXPECT_EQ(srv.find(token), std::string::npos);
}

TEST(VelmoroRtspClient, SecondPreparationWhileOneExistsSendsNothing)
{
    Camera cam;
    ExecResult r = cam.Client({"twice"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SSRC 5\nCLIENT 1\nSSRC 0\nCLIENT 1\nCLIENT 0\n");
    // The client's output shows only that its state is unchanged; the single OPTIONS on the
    // server's side shows that nothing more was sent.
    EXPECT_EQ(cam.sb->CountStderr(std::string("OPTIONS ") + kUrl + " RTSP/1.0"), 1);
}

TEST(VelmoroRtspClient, RefusalsAndAnAbsentServer)
{
    // Unreadable shadow file: no token, orvenna answers 401, the client closes.
    {
        NoShadowDevice dev;
        SandboxOptions o;
        o.deviceDir = dev.path;
        Camera cam(o);
        ExecResult r = cam.Client({"find"});
        ASSERT_EQ(r.status, 0) << r.err;
        // CLIENT 0 appears before the stop as well as after it: a refusal closes the client,
        // unlike the failed connection further down, which leaves it at 1.
        EXPECT_EQ(r.out, "SSRC 0\nCLIENT 0\nCLIENT 0\n");
        EXPECT_NE(r.err.find(std::string("RTSP: OPTIONS ") + kUrl + " - Authorization is required"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("DESCRIBE"), std::string::npos);
        EXPECT_EQ(cam.sb->CountStderr("Authorization: "), 0) << "no header without a token";
    }
    // Nothing listens on 554: libcurl's error; the client stays until the stop.
    {
        Sandbox sb;
        // The sleep only keeps the sandbox alive for Exec; no RTSP server runs in it.
        ASSERT_TRUE(sb.Start({"sleep", "120"}));
        ExecResult r = sb.Exec({Fixture("rtsp_client_run"), "find"}, 60s);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "SSRC 0\nCLIENT 1\nCLIENT 0\n");
        EXPECT_NE(r.err.find("Failed to curl_easy_perform. Error: "), std::string::npos) << r.err;
        // Code 7 is libcurl's "could not connect", which tells a refused connection from a
        // time-out.
        EXPECT_NE(r.err.find("(CURLcode: 7)"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("(Completed) RTSP: OPTIONS"), std::string::npos);
        sb.Signal(SIGTERM);
        sb.Wait(10s);
    }
}

}  // namespace
