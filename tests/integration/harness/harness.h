// Integration-test harness: runs a real program inside the device sandbox
// (tools/sandbox) and lets a test talk to it with real clients.
//
//   Sandbox sb;                         // fresh state dir, default device folder
//   sb.Start({Orvenna(), "-md", "0"});  // COMMAND runs inside the sandbox
//   ASSERT_TRUE(sb.WaitStderr("Start", 10s));
//   auto r = sb.Exec({"dbus-send", "--system", ...});   // runs inside, same namespaces
//   sb.Signal(SIGTERM);
//   EXPECT_EQ(sb.Wait(10s), 0);
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

std::string SourceDir();          // the repository
std::string BinaryDir();          // the CMake build directory
std::string Orvenna();            // path of the orvenna binary
std::string Velmoro();            // path of the velmoro binary
std::string Fixture(const std::string &name);  // build/fixtures/NAME
std::string SandboxTool();        // tools/sandbox

struct ExecResult {
    int status = -1;              // exit status, or 128+signal
    std::string out;              // standard output
    std::string err;              // standard error
};

// Runs a host command (not in a sandbox) and collects its output.
ExecResult Run(const std::vector<std::string> &argv, Duration timeout = 30s,
               const std::string &stdinText = "");

struct SandboxOptions {
    std::string deviceDir;        // empty: tools/device (the shipped default device folder)
    bool store = true;            // start the settings-store stand-in
    bool uart = true;             // start the door-controller stand-in
    bool shareNet = false;        // keep the host's network namespace
    // Store values laid into the stand-in before the command starts: key -> value.
    std::vector<std::pair<std::string, std::string>> storeValues;
    // Boot-environment lines name=value laid before the command starts.
    std::vector<std::pair<std::string, std::string>> fwEnv;
    std::vector<std::string> extraArgs;  // further tools/sandbox options
};

class Sandbox {
public:
    explicit Sandbox(SandboxOptions opts = {});
    ~Sandbox();  // kills whatever still runs and removes the state directory
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // Starts COMMAND inside the sandbox; returns once the sandbox is ready
    // (bus, stand-ins up) and COMMAND has been started. False on failure.
    bool Start(const std::vector<std::string> &command);

    // Runs a further command inside the running sandbox's namespaces.
    ExecResult Exec(const std::vector<std::string> &argv, Duration timeout = 30s,
                    const std::string &stdinText = "");

    // Standard error / output of COMMAND so far.
    std::string Stderr() const;
    std::string Stdout() const;
    // Lines the sandbox's syslog receiver got so far (one message a line).
    std::string Syslog() const;

    // Wait until COMMAND's stderr (or syslog) contains `needle`; false on time-out.
    bool WaitStderr(const std::string &needle, Duration timeout = 10s) const;
    bool WaitSyslog(const std::string &needle, Duration timeout = 10s) const;
    // Counts of non-overlapping occurrences in stderr.
    int CountStderr(const std::string &needle) const;

    void Signal(int signo);                 // to COMMAND
    // Exit status of COMMAND (or 128+signal); nullopt on time-out.
    std::optional<int> Wait(Duration timeout = 10s);
    bool Running() const;
    // SIGTERM to COMMAND when it still runs, then its exit status (nullopt on
    // time-out or when it had already ended).
    std::optional<int> Stop(Duration timeout = 30s);

    // The state directory shared with the sandbox (records of the stand-ins,
    // the sandbox's /tmp as StateDir()+"/tmp").
    const std::string &StateDir() const { return state_; }
    std::string TmpPath(const std::string &rel) const { return state_ + "/tmp/" + rel; }

    // Stand-in control (tools/standin-ctl): records and orders.
    ExecResult StandinCtl(const std::vector<std::string> &args);

private:
    SandboxOptions opts_;
    std::string state_;
    int pid_ = -1;
    std::optional<int> status_;
};

// Polls `pred` every 20 ms until it holds or the time-out passes.
bool WaitFor(const std::function<bool()> &pred, Duration timeout);

std::string ReadFile(const std::string &path);
// Adds a test failure when text holds a sanitizer report (ASan, LSan, UBSan, TSan).
void FailOnSanitizerReport(const std::string &text, const std::string &what);

}  // namespace harness

namespace harness {

// Notes on the functions above:
// - Run and Sandbox::Exec put the command in a process group of its own and
//   kill that group when the command ends or times out (status -1 then), so
//   nothing it left in the background outlives the call. Inside a TEST body
//   write harness::Run (testing::Test has a Run of its own).
// - Sandbox state directories are made under $TMPDIR (default /tmp).
// - Start may be called again once COMMAND has ended (Wait returned): the new
//   run keeps the state (store values, boot environment, syslog.log, records);
//   Stdout()/Stderr() then show the new run only.

// Standard Base64 decoding, written apart from the program's own coder so the
// tests check it rather than share its faults; stops at the first padding.
std::string FromBase64(const std::string &in);

// Lower-case hex of bytes, as tools/standin-ctl prints the records.
std::string ToHex(const std::string &bytes);
// The status byte of velmoro's GetSipRegisterStatus as dbus-send prints it
// (0 or 1; -1 when the reply holds no byte array).
int RegisterStatusByte(const std::string &dbusSendReply);
// "MEMBER HEX" lines of a stand-in's records ("store" or "uart"), oldest first.
std::vector<std::string> StandinRecords(Sandbox &sb, const std::string &who);

// A copy of the default device folder under the build, removed again; with a platform
// configuration (etc/default/orvenna/platform.conf) when one is given.
class DeviceDir {
public:
    explicit DeviceDir(const std::string &platformConf = "", const std::string &prefix = "dev");
    ~DeviceDir();
    DeviceDir(const DeviceDir &) = delete;
    DeviceDir &operator=(const DeviceDir &) = delete;
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// One JSON command to orvenna over the bus (DBusCmdReply, busctl); the reply's text, or
// "<what busctl said>" when there was none.
std::string CameraCommand(Sandbox &sb, const std::string &json, int timeoutSec = 20);
// A value of the settings-store stand-in, or "<absent>".
std::string StoreValue(Sandbox &sb, const std::string &key);
// One request of the emulated platform's control socket inside the sandbox; its answer.
std::string PlatformControl(Sandbox &sb, const std::string &request);
// Waits until a socket in the sandbox listens on TCP `port` (orvenna opens its RTSP port a few
// stages after the stream pump's line, late under ThreadSanitizer). Connects to nothing.
bool WaitRtspListening(Sandbox &sb, Duration timeout = 30s, int port = 554);

}  // namespace harness
