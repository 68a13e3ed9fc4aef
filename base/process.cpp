/*
 * Starts a program with posix_spawn in its own process group and watches it until it exits or its
 * time runs out. The loop in RunProcess polls the read end of the output pipe and a pidfd that
 * signals the exit, and takes pending output before it reaps. On a time-out it kills the group and
 * reaps the child; after a normal exit it drains what is still in the pipe. The result starts out
 * as a failure, so early returns leave started false and status -1.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "raii.h"

extern char **environ;

namespace {

// Gives -1 where the kernel lacks the call; RunProcess then limits each poll to 50 ms and finds
// the exit through waitpid.
int PidFdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Rounds down and stops at zero: 0.9 ms left gives 0, which RunProcess treats as expired.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string> &args, std::chrono::milliseconds timeout, bool captureOut,
                         size_t maxOut)
{
    ProcessResult r;
    if (args.empty()) {
        return r;
    }
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return r;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // Never blocks: a child's own child may hold the pipe open after it exits.
    fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureOut) {
        // The copy made by dup2 survives exec, while both original pipe ends carry O_CLOEXEC and
        // close in the child.
        posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // A process group of its own, so that a time-out ends what it started too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    // Without this and the defaults below, the child would inherit the signals its caller blocks
    // or ignores.
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t deflt;
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGPIPE);
    sigaddset(&deflt, SIGINT);
    sigaddset(&deflt, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> argv;
    // The pointers borrow from args, which outlives the spawn call.
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return r;
    }
    r.started = true;
    // The parent's copy must go, or the pipe would never report end of file.
    writeEnd.Reset();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    UniqueFd pidFd(PidFdOpen(pid));
    bool outOpen = true;
    bool exited = false;
    while (!exited) {
        pollfd p[2] = {{readEnd.Get(), static_cast<short>(outOpen ? POLLIN : 0), 0},
                       {pidFd.Get(), POLLIN, 0}};
        int wait = RemainingMs(deadline);
        int n = poll(p, 2, pidFd ? wait : (wait < 50 ? wait : 50));
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (outOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buf[1024];
            ssize_t got = read(readEnd.Get(), buf, sizeof buf);
            if (got > 0) {
                // Reading goes on past maxOut so that a talkative child does not block on a full
                // pipe. With 65000 of 65536 bytes held, 536 of a 1024-byte read are kept.
                size_t room = r.out.size() < maxOut ? maxOut - r.out.size() : 0;
                r.out.append(buf, static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                outOpen = false;
            }
        }
        int st = 0;
        // Output still coming: read it before reaping, the exit can wait a pass.
        if (!(outOpen && (p[0].revents & POLLIN) != 0)) {
            pid_t w = waitpid(pid, &st, WNOHANG);
            if (w == pid) {
                exited = true;
                r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                break;
            }
        }
        if (RemainingMs(deadline) == 0) {
            r.timedOut = true;
            kill(-pid, SIGKILL);
            // Reaps the killed child so that no zombie stays; a signal to the caller only restarts
            // the wait.
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            r.status = -1;
            break;
        }
    }
    // What the program left behind in its group (a time-out, or a background child) ends with it.
    if (r.timedOut) {
        kill(-pid, SIGKILL);
    }
    // Output written just before the exit.
    while (outOpen && !r.timedOut) {
        char buf[1024];
        ssize_t got = read(readEnd.Get(), buf, sizeof buf);
        // Zero is end of file. EAGAIN means the pipe is empty but something still holds it open,
        // which must not delay the return.
        if (got <= 0) {
            break;
        }
        size_t room = r.out.size() < maxOut ? maxOut - r.out.size() : 0;
        r.out.append(buf, static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room);
    }
    return r;
}
