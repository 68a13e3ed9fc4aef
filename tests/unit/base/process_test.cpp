// The argv process runner: exit status, output, no shell, the time-out that
// ends the program and what it started.
#include "process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct RunCase {
    const char *name;
    std::vector<std::string> argv;
    bool started;
    bool timedOut;
    int status;
    std::string out;
};

const RunCase kCases[] = {
    {"exit status and output", {"/bin/sh", "-c", "printf 'a=1\\nb=2\\n'; exit 3"}, true, false, 3, "a=1\nb=2\n"},
    // Arguments are never a shell's: the text reaches the program as it is.
    {"no shell", {"/bin/echo", "$(id)", ";", "x"}, true, false, 0, "$(id) ; x\n"},
    {"missing program", {"/nonexistent/tool"}, false, false, -1, ""},
    {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$"}, true, false, -1, ""},
    {"stdin is empty", {"/bin/cat"}, true, false, 0, ""},
    {"hangs: stopped at the time-out", {"/bin/sleep", "60"}, true, true, -1, ""},
    {"output before it hangs is kept up to the stop", {"/bin/sh", "-c", "echo early; exec sleep 60"}, true, true, -1,
     "early\n"},
    // A child left in the background holding the output does not hold the runner.
    {"background child", {"/bin/sh", "-c", "sleep 60 & echo done"}, true, false, 0, "done\n"},
};

TEST(RunProcess, Table)
{
    for (const RunCase &c : kCases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = RunProcess(c.argv, 700ms);
        EXPECT_EQ(r.started, c.started);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(RunProcess, OutputLimitAndDiscard)
{
    ProcessResult r = RunProcess({"/bin/sh", "-c", "head -c 100000 /dev/zero"}, 10s, true, 1000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 1000u);
    r = RunProcess({"/bin/echo", "hidden"}, 10s, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// The time-out ends the whole process group: nothing the program started lives on.
TEST(RunProcess, TimeOutEndsTheGroup)
{
    ProcessResult r = RunProcess({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, 500ms);
    ASSERT_TRUE(r.timedOut);
    pid_t child = static_cast<pid_t>(atoi(r.out.c_str()));
    ASSERT_GT(child, 1) << r.out;
    // Reaped by init once killed; a signal-0 probe finds it gone or a zombie not ours.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; i++) {
        gone = kill(child, 0) != 0;
        if (!gone) {
            std::string stat;
            FILE *f = fopen(("/proc/" + std::to_string(child) + "/stat").c_str(), "r");
            if (f == nullptr) {
                gone = true;
            } else {
                char buf[512] = {0};
                size_t n = fread(buf, 1, sizeof buf - 1, f);
                fclose(f);
                std::string s(buf, n);
                size_t close = s.rfind(')');
                gone = close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'Z';
            }
        }
        if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "background child " << child << " outlived the time-out";
}

}  // namespace
