// Boot-environment access through the platform's fw_printenv/fw_setenv tools.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logger.h"
#include "process.h"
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

// The boot-environment tools answer at once; one that hangs (a flash that
// does not answer) must not hold start-up or a command for ever.
static constexpr std::chrono::seconds kToolTimeout{5};

// Runs the tool with its arguments, no shell; collects stdout when wanted. Exit status or -1.
static int RunTool(const std::vector<std::string> &argv, std::string *out)
{
    ProcessResult r = RunProcess(argv, kToolTimeout, out != nullptr);
    if (r.timedOut) {
        LOGW("%s: no answer within %d s, stopped", argv[0].c_str(), static_cast<int>(kToolTimeout.count()));
        return -1;
    }
    if (out != nullptr) {
        *out = std::move(r.out);
    }
    return r.started ? r.status : -1;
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
    std::string output;
    if (RunTool({kFwPrintenv, name}, &output) < 0) {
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
    RunTool({kFwSetenv, name, value}, nullptr);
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
