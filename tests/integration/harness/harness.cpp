// Integration-test harness: the device sandbox (tools/sandbox) as a child of the
// test, with its state directory, and host commands with collected output.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL (signal 9) gives 128 +
// 9 = 137.
int StatusCode(int st)
{
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

void IgnoreSigpipe()
{
    // A child that stops reading its stdin must not kill the test.
    static std::once_flag once;
    // With the signal ignored, writing to a closed pipe fails with EPIPE instead, which Run()
    // handles as the end of the input.
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// The pointers borrow the strings of `argv`, so that vector has to stay alive and unchanged until
// the exec. The closing null is the end mark the exec calls need.
std::vector<char *> CArgv(const std::vector<std::string> &argv)
{
    std::vector<char *> v;
    for (const auto &a : argv) v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Write ends of each running sandbox's lifeline pipe: the sandbox ends when
// its pipe closes, which happens at the latest when the test process dies.
std::mutex gLifelineLock;
// Start() adds an entry and CloseLifeline() removes it, both under the lock above. The key is the
// object's address, so one Sandbox has at most one open lifeline.
std::map<const Sandbox *, int> gLifelines;

// Does nothing when there is no entry, so the destructor may call it for a sandbox that never
// started, and Start() before a first run.
void CloseLifeline(const Sandbox *sb)
{
    std::lock_guard<std::mutex> lock(gLifelineLock);
    auto it = gLifelines.find(sb);
    if (it == gLifelines.end()) return;
    close(it->second);
    gLifelines.erase(it);
}

// mkdtemp() rewrites the X's in place, hence the writable, null-terminated copy of the template.
// An empty result means failure; Start() and the destructor both test for it.
std::string MakeStateDir()
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/panel-it-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};
    return buf.data();
}

}  // namespace

std::string SourceDir() { return PANEL_SOURCE_DIR; }
std::string BinaryDir() { return PANEL_BINARY_DIR; }
std::string Orvenna() { return BinaryDir() + "/orvenna/orvenna"; }
std::string Velmoro()
{
    // PANEL_VELMORO_BIN runs the call tests against another build (the ThreadSanitizer one).
    const char *bin = getenv("PANEL_VELMORO_BIN");
    return bin && *bin ? bin : BinaryDir() + "/velmoro/velmoro";
}
std::string Fixture(const std::string &name) { return BinaryDir() + "/fixtures/" + name; }
std::string SandboxTool() { return SourceDir() + "/tools/sandbox"; }

// A file that can't be opened reads as empty, so callers can poll a log before it exists but can't
// tell a missing file from an empty one.
std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The predicate is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep. A slow predicate can overrun the timeout, since it isn't
// interrupted.
bool WaitFor(const std::function<bool()> &pred, Duration timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// One poll loop feeds stdin and drains both outputs, so a child that fills one pipe can't block
// while the harness waits on another. The status is the StatusCode() of the child, or -1 on a
// time-out; output gathered up to then is kept. If the pipes or the fork fail, the result is
// returned as it was constructed.
ExecResult Run(const std::vector<std::string> &argv, Duration timeout, const std::string &stdinText)
{
    ExecResult r;
    if (argv.empty()) return r;
    IgnoreSigpipe();
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) return r;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return r;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return r;
    }
    // Built before the fork so that the child needn't allocate memory: in a threaded test another
    // thread may hold the allocator's lock at that moment.
    std::vector<char *> cargv = CArgv(argv);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so a time-out takes its children too
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execvp(cargv[0], cargv.data());
        const char msg[] = "harness: exec failed\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    // The parent has to drop the child's ends. While it held a write end of the output pipes
    // itself, reading them would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]), close(out[0]), close(err[0]);
        return r;
    }
    // Parent and child both set the group, so it exists whichever of them runs first. If the child
    // has already called exec, this call fails harmlessly because the child has done it.
    setpgid(pid, pid);

    size_t written = 0;
    int inFd = in[1];
    // Closing at once gives a child that reads stdin an immediate end of file instead of a hang.
    if (stdinText.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // POLLOUT only promises some room. A blocking write of a text larger than that would stall
        // the loop and leave the outputs undrained.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int fds[2] = {out[0], err[0]};
    std::string *sinks[2] = {&r.out, &r.err};
    auto deadline = Clock::now() + timeout;
    std::optional<Clock::time_point> exitedAt;
    int status = 0;
    bool reaped = false;
    bool timedOut = false;
    for (;;) {
        // Once reaped, the pid is not waited for again, and `status` keeps the value collected
        // here.
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            exitedAt = Clock::now();
        }
        // Both conditions are needed: a child can exit with output still in the pipes, or close
        // its outputs and keep running.
        if (fds[0] < 0 && fds[1] < 0 && reaped) break;
        auto now = Clock::now();
        if (now >= deadline) {
            // A child that exited before the deadline keeps its real status, even if something
            // else still holds its pipes open.
            timedOut = !reaped;
            break;
        }
        // Output pipes held open by a left-behind grandchild: give up shortly after the exit.
        if (exitedAt && now - *exitedAt > 500ms) break;
        pollfd p[3];
        int n = 0;
        // Maps the packed poll array back to its streams: 0 is stdout, 1 stderr, 2 stdin. With
        // stdout already closed, p[0] is stderr and idx[0] is 1.
        int idx[3];
        for (int i = 0; i < 2; i++)
            if (fds[i] >= 0) p[n] = {fds[i], POLLIN, 0}, idx[n++] = i;
        if (inFd >= 0) p[n] = {inFd, POLLOUT, 0}, idx[n++] = 2;
        // The 20 ms limit brings the loop back to the exit and deadline checks when no pipe is
        // active. With no descriptors left it is a plain sleep until the child is reaped.
        int rc = poll(p, n, 20);
        if (rc < 0 && errno != EINTR) break;
        for (int k = 0; k < n && rc > 0; k++) {
            if (!p[k].revents) continue;
            if (idx[k] == 2) {
                ssize_t w = write(inFd, stdinText.data() + written, stdinText.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A lasting error such as EPIPE counts as everything written, so stdin is closed
                // below and the output is still collected.
                if (w < 0 && errno != EAGAIN && errno != EINTR) written = stdinText.size();
                if (written >= stdinText.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[idx[k]], buf, sizeof buf);
            if (got > 0) {
                sinks[idx[k]]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fds[idx[k]]);
                fds[idx[k]] = -1;
            }
        }
    }
    // Runs after a normal exit too, to end grandchildren left in the group. It must come before
    // the blocking waitpid(), which would otherwise wait on a child that is still running.
    kill(-pid, SIGKILL);
    if (!reaped) waitpid(pid, &status, 0);
    for (int fd : fds)
        if (fd >= 0) close(fd);
    if (inFd >= 0) close(inFd);
    r.status = timedOut ? -1 : StatusCode(status);
    return r;
}

Sandbox::Sandbox(SandboxOptions opts) : opts_(std::move(opts)), state_(MakeStateDir()) {}

// The sanitizer builds of the programs print their reports on stderr (a
// leak at exit, a race, undefined behaviour): any of them fails the test.
void FailOnSanitizerReport(const std::string &text, const std::string &what)
{
    static const char *const kMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                         "WARNING: ThreadSanitizer", "runtime error:"};
    for (const char *mark : kMarks) {
        size_t at = text.find(mark);
        if (at != std::string::npos) {
            // Shows up to 200 characters of lead-in: a mark at 1000 prints from 800, one at 50
            // prints from the start. The failure is non-fatal, so this can be called from the
            // destructor.
            ADD_FAILURE() << what << ": sanitizer report\n" << text.substr(at > 200 ? at - 200 : 0, 6000);
            return;
        }
    }
}

// The order matters: the processes end first, then stderr is searched for reports, and only then
// is the state directory that holds it removed.
Sandbox::~Sandbox()
{
    if (pid_ > 0 && !status_) {
        // Killing the sandbox's init ends every process inside at once.
        std::string initPid = ReadFile(state_ + "/init.pid");
        if (!initPid.empty()) {
            pid_t ip = static_cast<pid_t>(atoi(initPid.c_str()));
            // atoi() gives 0 for text that isn't a number, and kill(0) would hit the test's own
            // process group; pid 1 is the system's init.
            if (ip > 1) kill(ip, SIGKILL);
        }
        if (!Wait(10s)) {
            kill(pid_, SIGKILL);
            int st = 0;
            waitpid(pid_, &st, 0);
        }
    }
    CloseLifeline(this);
    if (state_.empty()) return;
    FailOnSanitizerReport(Stderr(), "sandbox command");
    if (getenv("PANEL_KEEP_STATE")) {
        fprintf(stderr, "harness: state kept in %s\n", state_.c_str());
        return;
    }
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(state_, ec);
}

// Returns true once the sandbox has created its `ready` file. It returns false if the sandbox ends
// first, if 60 s pass, if setup fails, or if the previous run is still going.
bool Sandbox::Start(const std::vector<std::string> &command)
{
    if (state_.empty() || command.empty()) return false;
    // A finished sandbox may start again on the same state (settings kept);
    // the earlier run's output moves to stdout.prev.log / stderr.prev.log.
    if (pid_ > 0 && !Wait(0ms)) return false;
    if (pid_ > 0) {
        // Has to precede the renames, because Stderr() reads the stderr.log that is about to move.
        FailOnSanitizerReport(Stderr(), "sandbox command (earlier run)");
        rename((state_ + "/stdout.log").c_str(), (state_ + "/stdout.prev.log").c_str());
        rename((state_ + "/stderr.log").c_str(), (state_ + "/stderr.prev.log").c_str());
    }
    std::vector<std::string> argv{SandboxTool(), "--state", state_};
    if (!opts_.deviceDir.empty()) argv.insert(argv.end(), {"--device", opts_.deviceDir});
    if (!opts_.store) argv.push_back("--no-store");
    if (!opts_.uart) argv.push_back("--no-uart");
    if (opts_.shareNet) argv.push_back("--share-net");
    // For example, the pair velmoro_login and 1001 becomes `--store-value velmoro_login=1001`.
    for (const auto &[k, v] : opts_.storeValues) argv.insert(argv.end(), {"--store-value", k + "=" + v});
    for (const auto &[k, v] : opts_.fwEnv) argv.insert(argv.end(), {"--fwenv", k + "=" + v});
    argv.insert(argv.end(), {"--font", BinaryDir() + "/fonts/faldor_font_16.bin"});  // this build's OSD font
    argv.insert(argv.end(), opts_.extraArgs.begin(), opts_.extraArgs.end());
    argv.push_back("--");
    argv.insert(argv.end(), command.begin(), command.end());

    std::string ready = state_ + "/ready";
    unlink(ready.c_str());  // left by an earlier run on this state
    int out = open((state_ + "/stdout.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open((state_ + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int nul = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || nul < 0) {
        if (out >= 0) close(out);
        if (err >= 0) close(err);
        if (nul >= 0) close(nul);
        return false;
    }
    int life[2];
    if (pipe2(life, O_CLOEXEC) != 0) {
        close(out), close(err), close(nul);
        return false;
    }
    // The lifeline ends the sandbox with the test process, whatever kills it
    // (a ctest time-out, a crash).
    argv.insert(argv.begin() + 1, {"--lifeline", std::to_string(life[0])});
    // Taken only after the last insert, since inserting can move the strings these pointers refer
    // to.
    std::vector<char *> cargv = CArgv(argv);
    pid_t pid = fork();
    if (pid == 0) {
        // Only the read end survives the exec, under the number passed with --lifeline. The write
        // end still closes on exec; if the sandbox inherited it, the pipe would stay open after
        // the test died.
        fcntl(life[0], F_SETFD, 0);
        dup2(nul, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    close(out);
    close(err);
    close(nul);
    close(life[0]);
    if (pid < 0) {
        close(life[1]);
        return false;
    }
    CloseLifeline(this);  // an earlier run's
    {
        std::lock_guard<std::mutex> lock(gLifelineLock);
        // The earlier descriptor has to be closed before this assignment, which would overwrite
        // its number and leak it.
        gLifelines[this] = life[1];
    }
    pid_ = pid;
    // Running() trusts a stored status over the pid, so the old one must go before the wait below.
    status_.reset();
    bool ok = WaitFor([&] { return access(ready.c_str(), F_OK) == 0 || !Running(); }, 60s);
    // The wait also ends when the sandbox dies, so the file is checked again to tell the two
    // outcomes apart.
    return ok && access(ready.c_str(), F_OK) == 0;
}

ExecResult Sandbox::Exec(const std::vector<std::string> &argv, Duration timeout, const std::string &stdinText)
{
    std::vector<std::string> full{SourceDir() + "/tools/sandbox-exec", state_, "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return Run(full, timeout, stdinText);
}

std::string Sandbox::Stderr() const { return ReadFile(state_ + "/stderr.log"); }
std::string Sandbox::Stdout() const { return ReadFile(state_ + "/stdout.log"); }
std::string Sandbox::Syslog() const { return ReadFile(state_ + "/syslog.log"); }

bool Sandbox::WaitStderr(const std::string &needle, Duration timeout) const
{
    // Once the sandbox has ended its output no longer grows: one last look.
    bool found = WaitFor([&] { return Stderr().find(needle) != std::string::npos || !Running(); }, timeout);
    // `found` may only mean that the sandbox ended. Reading again also catches text written
    // between the last read and the exit.
    return found && Stderr().find(needle) != std::string::npos;
}

bool Sandbox::WaitSyslog(const std::string &needle, Duration timeout) const
{
    bool found = WaitFor([&] { return Syslog().find(needle) != std::string::npos || !Running(); }, timeout);
    return found && Syslog().find(needle) != std::string::npos;
}

int Sandbox::CountStderr(const std::string &needle) const
{
    // An empty needle would match without moving `pos`, and the loop below would not end. Matches
    // are counted without overlap.
    if (needle.empty()) return 0;
    std::string text = Stderr();
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size()))
        n++;
    return n;
}

void Sandbox::Signal(int signo)
{
    // After the status is collected the system may give the pid to another process, so no signal
    // is sent then.
    if (pid_ > 0 && !status_) kill(pid_, signo);
}

// The status is stored, so later calls return the same value. Empty means never started or still
// running at the deadline; a zero timeout makes a single check, as Start() does.
std::optional<int> Sandbox::Wait(Duration timeout)
{
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = StatusCode(st);
            return status_;
        }
        if (r < 0) {
            // The child can't be waited for, so -1 is stored as its final status and later calls
            // don't try again.
            status_ = -1;
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// Also returns empty when the sandbox had already ended; Wait() then gives its status. If SIGTERM
// isn't enough within the timeout the sandbox keeps running, and the destructor kills it.
std::optional<int> Sandbox::Stop(Duration timeout)
{
    if (!Running()) return std::nullopt;
    Signal(SIGTERM);
    return Wait(timeout);
}

bool Sandbox::Running() const
{
    if (pid_ <= 0 || status_) return false;
    siginfo_t info;
    memset(&info, 0, sizeof info);
    // WNOWAIT: look without reaping, Wait() collects the status.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    // With WNOHANG, waitid() succeeds even if the child hasn't exited and leaves si_pid at 0,
    // which means still running.
    return info.si_pid == 0;
}

ExecResult Sandbox::StandinCtl(const std::vector<std::string> &args)
{
    std::vector<std::string> full{SourceDir() + "/tools/standin-ctl", state_};
    full.insert(full.end(), args.begin(), args.end());
    return Run(full, 30s);
}

std::string ToHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would index before the table. Byte 0x3C gives "3c", in
    // lower case.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::vector<std::string> StandinRecords(Sandbox &sb, const std::string &who)
{
    std::vector<std::string> lines;
    std::istringstream in(sb.StandinCtl({who, "records"}).out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

int RegisterStatusByte(const std::string &reply)
{
    size_t at = reply.find("array of bytes");
    if (at == std::string::npos) return -1;
    // Cuts off what precedes the array, so digits there can't be taken for the status. The result
    // is 1, 0, or -1 when neither form is found.
    std::string out = reply.substr(at);
    if (out.find("01") != std::string::npos) return 1;
    // dbus-send prints a lone zero byte as "" + \0
    if (out.find("\"\" + \\0") != std::string::npos || out.find("00") != std::string::npos) return 0;
    return -1;
}

std::string FromBase64(const std::string &in)
{
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned v = 0;
    for (char c : in) {
        size_t p = abc.find(c);
        // Stops at the first character outside the alphabet, which includes the = padding. "TWE="
        // carries 18 bits: it yields "Ma", and the 2 bits left over are dropped.
        if (p == std::string::npos) break;
        v = (v << 6) | static_cast<unsigned>(p);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((v >> bits) & 0xFF));
        }
    }
    return out;
}

DeviceDir::DeviceDir(const std::string &platformConf, const std::string &prefix)
{
    std::string tmpl = BinaryDir() + "/" + prefix + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
    // Symbolic links are copied as links, not followed. Each DeviceDir gets its own tree, so
    // writing platform.conf below leaves the source tree alone.
    std::filesystem::copy(SourceDir() + "/tools/device", path_,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    if (!platformConf.empty()) {
        std::filesystem::create_directories(path_ + "/etc/default/orvenna");
        std::ofstream(path_ + "/etc/default/orvenna/platform.conf") << platformConf;
    }
}

DeviceDir::~DeviceDir() { std::filesystem::remove_all(path_); }

std::string CameraCommand(Sandbox &sb, const std::string &json, int timeoutSec)
{
    std::vector<std::string> argv{"busctl", "--system", "--timeout=" + std::to_string(timeoutSec), "call",
                                  "qe.tarvix.camera", "/qe/tarvix/Method", "qe.tarvix.Method", "DBusCmdReply", "ay"};
    // The JSON goes out with a closing zero byte, as a count and then one decimal per byte: "{}"
    // becomes 3 123 125 0.
    std::string payload = json + std::string(1, '\0');
    argv.push_back(std::to_string(payload.size()));
    for (unsigned char c : payload) argv.push_back(std::to_string(c));
    // Allows 10 s more than busctl's own time-out, so that busctl gives up first and its message
    // reaches the caller.
    ExecResult r = sb.Exec(argv, std::chrono::seconds(timeoutSec + 10));
    std::istringstream in(r.out);
    std::string sig;
    size_t n = 0;
    // A good reply prints as `ay`, a count and the decimals. Anything else comes back in angle
    // brackets with both outputs, so a failed comparison shows the cause.
    if (!(in >> sig >> n) || sig != "ay") return "<" + r.out + r.err + ">";
    std::string b;
    for (size_t i = 0; i < n; i++) {
        unsigned v;
        in >> v;
        b.push_back(static_cast<char>(v));
    }
    while (!b.empty() && b.back() == '\0') b.pop_back();
    return b;
}

std::string StoreValue(Sandbox &sb, const std::string &key)
{
    ExecResult r = sb.StandinCtl({"store", "get", key});
    // Any non-zero status reads as absent, which keeps a missing key distinct from an empty value.
    if (r.status != 0) return "<absent>";
    std::string v = r.out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

bool WaitRtspListening(Sandbox &sb, Duration timeout, int port)
{
    char state[32];
    // The kernel lists ports in upper-case hex, so port 554 searches for ":022A 00000000:0000 0A".
    snprintf(state, sizeof state, ":%04X 00000000:0000 0A", port);  // any local address, LISTEN
    return WaitFor([&] { return sb.Exec({"grep", "-q", state, "/proc/net/tcp", "/proc/net/tcp6"}).status == 0; },
                   timeout);
}

std::string PlatformControl(Sandbox &sb, const std::string &request)
{
    // The request travels as an argument, so it needs no quoting inside the script. Shutting down
    // the write side marks its end, and the answer is read until the other side closes. A Python
    // error goes to stderr, so the caller gets an empty string.
    return sb
        .Exec({"python3", "-c",
               "import socket,sys\n"
               "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
               "s.connect('/tmp/platform.ctl')\n"
               "s.sendall((sys.argv[1]+'\\n').encode())\n"
               "s.shutdown(socket.SHUT_WR)\n"
               "out=b''\n"
               "while True:\n"
               "  d=s.recv(65536)\n"
               "  if not d: break\n"
               "  out+=d\n"
               "sys.stdout.write(out.decode())\n",
               request})
        .out;
}

}  // namespace harness
