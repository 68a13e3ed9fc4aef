#include "sys_pipe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logger.h"

static const char kLogFile[] = "sys_pipe.c";

namespace {

constexpr const char kPrintenv[] = "/usr/sbin/fw_printenv";
constexpr const char kSetenv[] = "/usr/sbin/fw_setenv";

// Runs argv without a shell (names and values are never interpreted) and
// returns a stream on its standard output; *pid receives the child.
FILE *OpenArgv(const std::vector<std::string> &args, pid_t *pid)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t p = fork();
    if (p < 0) {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    if (p == 0) {
        dup2(fds[1], STDOUT_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    FILE *f = fdopen(fds[0], "r");
    if (!f) {
        close(fds[0]);
        waitpid(p, nullptr, 0);
        return nullptr;
    }
    *pid = p;
    return f;
}

int CloseArgv(FILE *f, pid_t pid)
{
    fclose(f);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void LogPipeLines(FILE *f)
{
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        if (n > 0) LOGI("PIPE: %s", line);
    }
}

int RunArgv(const std::vector<std::string> &args)
{
    pid_t pid = -1;
    FILE *f = OpenArgv(args, &pid);
    if (!f) {
        LOGE("Не удалось выполнить команду: %s", args[0].c_str());
        return 1;
    }
    LogPipeLines(f);
    CloseArgv(f, pid);
    return 0;
}

}  // namespace

int fw_env_match_line(const char *line, const char *name, char *out, size_t outsz)
{
    const char *eq = strchr(line, '=');
    if (!eq) return -1;
    size_t nlen = strlen(name);
    if (static_cast<size_t>(eq - line) != nlen || strncmp(line, name, nlen) != 0) return -1;
    const char *v = eq + 1;
    const char *end = strchr(v, '=');
    if (!end) end = v + strlen(v);
    // The line end is not part of the value (a last line may have none).
    while (end > v && (end[-1] == '\n' || end[-1] == '\r')) end--;
    size_t len = static_cast<size_t>(end - v);
    if (outsz == 0) return -1;
    if (len >= outsz) len = outsz - 1;
    memcpy(out, v, len);
    out[len] = '\0';
    return static_cast<int>(len);
}

char *fw_env_get(const char *name)
{
    pid_t pid = -1;
    FILE *f = OpenArgv({kPrintenv}, &pid);
    if (!f) return nullptr;
    char *result = nullptr;
    char line[256];
    char value[256];
    bool midLine = false;
    while (fgets(line, sizeof line, f)) {
        bool whole = strchr(line, '\n') != nullptr;
        // Only the start of a line names a variable.
        if (!midLine && !result) {
            int n = fw_env_match_line(line, name, value, sizeof value);
            if (n > 0) result = strdup(value);
            else if (n == 0) result = nullptr;
        }
        midLine = !whole;
    }
    CloseArgv(f, pid);
    return result;
}

int fw_env_set(const char *name, const char *value)
{
    if (!value || !*value) {
        RunArgv({kSetenv, name});
        RunArgv({"/bin/sync"});
        return 1;
    }
    RunArgv({kSetenv, name, value});
    RunArgv({"/bin/sync"});
    char *back = fw_env_get(name);
    int ok = (!back || strcmp(back, value) == 0) ? 1 : 0;
    free(back);
    return ok;
}

int log_level_from_text(const char *value)
{
    if (!value || !*value) return LOG_LEVEL_INFO;
    long v = strtol(value, nullptr, 10);
    if (v != 0 && v <= 6 && v >= -1000000) return static_cast<int>(v);
    return LOG_LEVEL_INFO;
}

int log_level_from_env(const char *word)
{
    char name[24];
    snprintf(name, sizeof name, "log_level_%s", word);
    char *v = fw_env_get(name);
    int level = log_level_from_text(v);
    free(v);
    return level;
}

int sys_pipe_run(const char *command)
{
    FILE *f = popen(command, "r");
    if (!f) {
        LOGE("Не удалось выполнить команду: %s", command);
        return 1;
    }
    LogPipeLines(f);
    pclose(f);
    return 0;
}

int sys_pipe_run_sync(const char *command)
{
    int rc = sys_pipe_run(command);
    sys_pipe_run("sync");
    return rc;
}
