// Boot-environment access through the platform's fw_printenv/fw_setenv tools.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger.h"
#include "utils.h"

static const char kLogFile[] = "utils.c";

static const char kFwPrintenv[] = "/usr/sbin/fw_printenv";
static const char kFwSetenv[] = "/usr/sbin/fw_setenv";

// Variable names reach a program's argument list: keep them to plain words.
static bool ValidEnvName(const char *name)
{
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    for (const char *p = name; *p; p++) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Runs prog with its arguments, no shell; collects stdout when wanted. Exit status or -1.
static int RunTool(const char *const argv[], std::string *out)
{
    int pipefd[2] = {-1, -1};
    if (out != nullptr && pipe2(pipefd, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        if (out != nullptr) {
            close(pipefd[0]);
            close(pipefd[1]);
        }
        return -1;
    }
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            if (out == nullptr) {
                dup2(devnull, STDOUT_FILENO);
            }
        }
        if (out != nullptr) {
            dup2(pipefd[1], STDOUT_FILENO);
        }
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    if (out != nullptr) {
        close(pipefd[1]);
        char buf[512];
        for (;;) {
            ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n > 0) {
                // The tool prints a handful of short lines; more is not ours.
                if (out->size() < 65536) {
                    out->append(buf, static_cast<size_t>(n));
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        close(pipefd[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int FwEnvParseOutput(std::string_view output, const char *name, char *out, size_t capacity)
{
    size_t nameLen = strlen(name);
    while (!output.empty()) {
        size_t nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        // The line's newline, when it has one, is not part of the value.
        output = nl != std::string_view::npos ? output.substr(nl + 1) : std::string_view{};
        // Lines of up to 255 characters; the rest of a longer line is dropped, never
        // read as a line of its own (a long value could carry "name=" inside).
        if (line.size() > 255) {
            line = line.substr(0, 255);
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0 || line.substr(0, eq) != std::string_view(name, nameLen)) {
            continue;
        }
        std::string_view value = line.substr(eq + 1);
        if (!value.empty() && value.back() == '\r') {
            value.remove_suffix(1);
        }
        if (value.empty()) {
            LOGD("!token || !token_len. RETURN 0");
            return 0;
        }
        if (capacity == 0) {
            return 0;
        }
        size_t n = value.size() < capacity - 1 ? value.size() : capacity - 1;
        memcpy(out, value.data(), n);
        out[n] = '\0';
        return 1;
    }
    return 0;
}

int FwEnvGet(const char *name, char *out, size_t capacity)
{
    if (!ValidEnvName(name) || out == nullptr) {
        return 0;
    }
    const char *argv[] = {kFwPrintenv, name, nullptr};
    std::string output;
    if (RunTool(argv, &output) < 0) {
        return 0;
    }
    return FwEnvParseOutput(output, name, out, capacity);
}

int FwEnvLevelFromText(const char *text)
{
    long v = strtol(text, nullptr, 10);
    if (v == 0 || v >= 7) {
        return 3;
    }
    if (v < INT_MIN) {
        v = INT_MIN;  // keep it an int
    }
    return static_cast<int>(v);
}

int GetLogLevelFromFwEnv()
{
    char buf[10] = {0};
    FwEnvGet("log_level_orvenna", buf, sizeof buf);
    return FwEnvLevelFromText(buf);
}

int FwEnvSet(const char *name, const char *value)
{
    if (!ValidEnvName(name) || value == nullptr) {
        return 0;
    }
    const char *argv[] = {kFwSetenv, name, value, nullptr};
    RunTool(argv, nullptr);
    char back[256] = {0};
    if (!FwEnvGet(name, back, sizeof back)) {
        return 0;
    }
    return strcmp(back, value) == 0 ? 1 : 0;
}

int FwEnvSetIfChanged(const char *name, const char *value)
{
    char cur[64] = {0};
    FwEnvGet(name, cur, sizeof cur);
    if (value != nullptr && strcmp(cur, value) == 0) {
        return 0;
    }
    return FwEnvSet(name, value);
}
