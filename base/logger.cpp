#include "logger.h"

#include <pthread.h>
#include <syslog.h>

#include <atomic>
#include <cstring>

namespace {

struct LogCallbackSlot {
    LogCallbackFn fn;
    void *userData;
    int level;
};

struct LoggerState {
    void *lockUserData;
    LogLockFn lockFn;
    // Written by LogSetLevel from other threads without the lock.
    std::atomic<int> level;
    std::atomic<unsigned char> quiet;
    std::atomic<unsigned char> onlyLevel;
    LogCallbackSlot callbacks[kLogMaxCallbacks];
    int syslogOpened;
};

LoggerState L;

struct LevelInfo {
    const char *name;
    const char *colour;
};

#ifdef LOGGER_VELMORO
constexpr LevelInfo kLevels[] = {
    {"TRACE", "\033[94m"}, {"DEBUG", "\033[36m"}, {"INFO", "\033[32m"},
    {"WARN", "\033[33m"},  {"ERROR", "\033[31m"}, {"FATAL", "\033[35m"},
};
constexpr int kFirstLevel = 1;
constexpr const char kPrefix[] = "%s %s%-5s\033[0m \033[90m%s:%d:\033[0m ";
#else
constexpr LevelInfo kLevels[] = {
    {"", ""},
    {"TRACE", "\033[94m"}, {"DEBUG", "\033[36m"}, {"INFO", "\033[32m"},
    {"WARN", "\033[33m"},  {"ERROR", "\033[31m"}, {"FATAL", "\033[35m"},
};
constexpr int kFirstLevel = 0;
constexpr const char kPrefix[] = "%s %s%-5s\033[0m \033[90m%s:%.4d:\033[0m ";
#endif
constexpr int kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);

const LevelInfo *LevelAt(int level)
{
    int idx = level - kFirstLevel;
    if (idx < 0 || idx >= kLevelCount) {
        return nullptr;
    }
    return &kLevels[idx];
}

#ifdef LOGGER_VELMORO
int SyslogPriority(int level)
{
    switch (level) {
    case LOG_LEVEL_TRACE: return LOG_NOTICE;
    case LOG_LEVEL_DEBUG: return LOG_DEBUG;
    case LOG_LEVEL_INFO: return LOG_INFO;
    case LOG_LEVEL_WARN: return LOG_WARNING;
    case LOG_LEVEL_ERROR: return LOG_ERR;
    case LOG_LEVEL_FATAL: return LOG_CRIT;
    default: return LOG_INFO;
    }
}
#else
int SyslogPriority(int) { return LOG_INFO; }
#endif

void LogWriteV(int level, const char *file, int line, int newline, const char *fmt, va_list ap)
{
    LogLock();
    struct tm tmv;
    bool haveTime = false;
    auto localNow = [&]() -> struct tm * {
        if (!haveTime) {
            time_t now = time(nullptr);
            localtime_r(&now, &tmv);
            haveTime = true;
        }
        return &tmv;
    };

    int cur = L.level.load(std::memory_order_relaxed);
    bool pass = L.onlyLevel.load(std::memory_order_relaxed) ? level == cur : level >= cur;
    if (L.quiet.load(std::memory_order_relaxed) == 0 && pass) {
        char ts[16];
        strftime(ts, sizeof ts, "%H:%M:%S", localNow());
        const LevelInfo *li = LevelAt(level);
        fprintf(stderr, kPrefix, ts, li ? li->colour : "", li ? li->name : "", file, line);
        if (L.syslogOpened > 0) {
            va_list cp;
            va_copy(cp, ap);
            vsyslog(SyslogPriority(level), fmt, cp);
            va_end(cp);
        }
        va_list cp;
        va_copy(cp, ap);
        vfprintf(stderr, fmt, cp);
        va_end(cp);
        if (newline) {
            fputc('\n', stderr);
        }
        fflush(stderr);
    }

    for (auto &slot : L.callbacks) {
        if (slot.fn == nullptr) {
            break;
        }
        if (slot.level <= level) {
            LogEvent ev;
            va_copy(ev.ap, ap);
            ev.fmt = fmt;
            ev.file = file;
            ev.time = localNow();
            ev.userData = slot.userData;
            ev.line = line;
            ev.level = level;
            slot.fn(&ev);
            va_end(ev.ap);
        }
    }
    LogUnlock();
}

}  // namespace

#ifdef LOGGER_VELMORO
void LogWrite(int level, const char *file, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogWriteV(level, file, line, 1, fmt, ap);
    va_end(ap);
}
#else
void LogWrite(int level, const char *file, int line, int newline, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogWriteV(level, file, line, newline, fmt, ap);
    va_end(ap);
}

int LogParseArgs(int argc, char **argv)
{
    static const char kLogFile[] = "logger.c";
    static const struct {
        const char *word;
        int level;
    } kWords[] = {{"trace", 1}, {"debug", 2}, {"info", 3}, {"warning", 4}, {"error", 5}, {"fatal", 6}};

    for (int i = 1; i < argc - 1; i++) {
        const char *w = argv[i];
        if (w[0] != '-') {
            continue;
        }
        bool normal = strcmp(w + 1, "loglevel") == 0;
        bool only = strcmp(w + 1, "logonly") == 0;
        if (!normal && !only) {
            continue;
        }
        const char *value = argv[i + 1];
        for (const auto &kw : kWords) {
            if (strcmp(value, kw.word) == 0) {
                if (only) {
                    LogSetLevelOnly(kw.level);
                } else {
                    LogSetLevel(kw.level);
                }
                return 0;
            }
        }
        LOGE("Can not parse log level argument: '%s'", value);
        return -1;
    }
    return -1;
}
#endif

void LogSetLock(LogLockFn fn, void *userData)
{
    L.lockUserData = userData;
    L.lockFn = fn;
}

void LogMutexLock(int lock, void *userData)
{
    auto *m = static_cast<pthread_mutex_t *>(userData);
    if (lock) {
        pthread_mutex_lock(m);
    } else {
        pthread_mutex_unlock(m);
    }
}

void LogLock()
{
    if (L.lockFn) {
        L.lockFn(1, L.lockUserData);
    }
}

void LogUnlock()
{
    if (L.lockFn) {
        L.lockFn(0, L.lockUserData);
    }
}

void LogSetLevel(int level)
{
    L.level = level;
    L.onlyLevel = 0;
}

void LogSetLevelOnly(int level)
{
    L.level = level;
    L.onlyLevel = 1;
}

int LogGetLevel() { return L.level; }

void LogSetQuiet(int quiet) { L.quiet = static_cast<unsigned char>(quiet != 0); }

const char *LogLevelName(int level)
{
    const LevelInfo *li = LevelAt(level);
    return li ? li->name : "";
}

int LogAddCallback(LogCallbackFn fn, void *userData, int level)
{
    for (auto &slot : L.callbacks) {
        if (slot.fn == nullptr) {
            slot.userData = userData;
            slot.level = level;
            slot.fn = fn;
            return 0;
        }
    }
    return -1;
}

int LogAddFileCallback(FILE *file, int level) { return LogAddCallback(LogFileCallback, file, level); }

void LogFileCallback(LogEvent *ev)
{
    auto *fp = static_cast<FILE *>(ev->userData);
    char ts[32];
    strftime(ts, sizeof ts, "%Y-%m-%d %H:%M:%S", ev->time);
    const char *name = LogLevelName(ev->level);
    fprintf(fp, "%s %-5s %s:%d: ", ts, name, ev->file, ev->line);
    vfprintf(fp, ev->fmt, ev->ap);
    fputc('\n', fp);
    fflush(fp);
}

void LogOpenSyslog(const char *ident)
{
    openlog(ident, LOG_PID, LOG_USER);
    L.syslogOpened = 1;
}
