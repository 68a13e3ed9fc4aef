/*
 * Reads and writes boot-environment variables by running external tools, and turns one such
 * variable into a log level. The environment tools are started from argument lists with a time
 * limit, while general commands go through popen and the shell. A lookup prints the whole
 * environment and matches it line by line; storing a value runs sync and then a lookup to compare
 * the result.
 */
#include "sys_pipe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "logger.h"
#include "process.h"

static const char kLogFile[] = "sys_pipe.c";

namespace {

constexpr const char kPrintenv[] = "/usr/sbin/fw_printenv";
constexpr const char kSetenv[] = "/usr/sbin/fw_setenv";

// The boot-environment tools answer at once; one that hangs must not hold
// start-up for ever.
constexpr std::chrono::seconds kToolTimeout{5};

// Runs argv without a shell (names and values are never interpreted); its
// standard output, nullopt when it could not run or did not end in time.
std::optional<std::string> RunArgvOutput(const std::vector<std::string> &args)
{
    ProcessResult r = RunProcess(args, kToolTimeout);
    if (r.timedOut) {
        LOGW("%s: no answer within %d s, stopped", args[0].c_str(), static_cast<int>(kToolTimeout.count()));
        return std::nullopt;
    }
    if (!r.started) return std::nullopt;
    return std::move(r.out);
}

void LogOutputLines(const std::string &out)
{
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        // A last line without a newline runs to the end of the text, so it is logged too.
        std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? out.size() : nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (!line.empty()) LOGI("PIPE: %s", line.c_str());
    }
}

void LogPipeLines(FILE *f)
{
    char line[1024];
    // A line longer than 1023 bytes arrives in pieces, and each piece becomes its own log entry.
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        if (n > 0) LOGI("PIPE: %s", line);
    }
}

// 0 means that the program was started and ended in time, whatever it printed.
int RunArgv(const std::vector<std::string> &args)
{
    std::optional<std::string> out = RunArgvOutput(args);
    if (!out) {
        LOGE("Не удалось выполнить команду: %s", args[0].c_str());
        return 1;
    }
    LogOutputLines(*out);
    return 0;
}

}  // namespace

int fw_env_match_line(const char *line, const char *name, char *out, size_t outsz)
{
    const char *eq = strchr(line, '=');
    if (!eq) return -1;
    size_t nlen = strlen(name);
    // The lengths are compared first, so the name "log" does not match the line "log_level=3".
    if (static_cast<size_t>(eq - line) != nlen || strncmp(line, name, nlen) != 0) return -1;
    const char *v = eq + 1;
    const char *end = strchr(v, '=');
    if (!end) end = v + strlen(v);
    // The line end is not part of the value (a last line may have none).
    while (end > v && (end[-1] == '\n' || end[-1] == '\r')) end--;
    size_t len = static_cast<size_t>(end - v);
    if (outsz == 0) return -1;
    // A value too long for the buffer is cut, and the length returned is that of the cut text.
    if (len >= outsz) len = outsz - 1;
    memcpy(out, v, len);
    out[len] = '\0';
    return static_cast<int>(len);
}

char *fw_env_get(const char *name)
{
    std::optional<std::string> out = RunArgvOutput({kPrintenv});
    if (!out) return nullptr;
    char *result = nullptr;
    char value[256];
    size_t at = 0;
    while (at < out->size() && !result) {
        size_t nl = out->find('\n', at);
        size_t end = nl == std::string::npos ? out->size() : nl + 1;
        // Only the start of a line names a variable; the first 255 bytes of it.
        size_t len = end - at < 255 ? end - at : 255;
        std::string line = out->substr(at, len);
        at = end;
        int n = fw_env_match_line(line.c_str(), name, value, sizeof value);
        // An empty value gives 0 and a foreign line gives -1; neither ends the search, which is
        // why an empty variable comes back as nullptr.
        if (n > 0) result = strdup(value);
    }
    return result;
}

int fw_env_set(const char *name, const char *value)
{
    // Given a name alone, the tool deletes the variable, so there is nothing to read back and the
    // answer is 1.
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
    // strtol gives 0 for text without leading digits, so 0 means no usable number. "5" gives 5 and
    // "-2" gives -2, while "9" and "abc" fall back to the INFO level.
    if (v != 0 && v <= 6 && v >= -1000000) return static_cast<int>(v);
    return LOG_LEVEL_INFO;
}

int log_level_from_env(const char *word)
{
    char name[24];
    // The prefix takes 10 characters, which leaves room for 13 of the word.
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
    // The sync runs even when the command could not be started, and only the command's result is
    // returned.
    sys_pipe_run("sync");
    return rc;
}
