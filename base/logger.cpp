/*
 * Delivers a printf-style log line to standard error, to syslog and to registered callbacks.
 * LogWrite wraps its arguments for LogWriteV, which holds the lock hook from the level check to
 * the last callback. The settings, the callback slots and the syslog socket all live in one
 * global, L. Quiet and the global level gate standard error and syslog together, whereas a
 * callback is gated by its own slot's level alone. The lock hook is optional: without one, LogLock
 * and LogUnlock do nothing.
 */
#include "logger.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// A slot with a null fn is free. LogWriteV stops at the first free one, so used slots must stay
// packed at the front.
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
    // When non-zero, standard error and syslog get nothing; callbacks still run.
    std::atomic<unsigned char> quiet;
    std::atomic<unsigned char> onlyLevel;
    LogCallbackSlot callbacks[kLogMaxCallbacks];
    int syslogOpened;
    // Our own syslog client (guarded by the logger lock): a non-blocking
    // datagram socket, so a daemon that stops reading costs lines, never a
    // blocked thread holding the lock.
    int syslogFd = -1;
    char syslogIdent[32];
    char syslogPath[108];
    unsigned long syslogDropped = 0;
};

// Static storage starts zeroed: level 0 lets levels 1 to 6 through, no lock hook is set and the
// callback slots are free.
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
// The empty first entry keeps level 0 valid, so in this table a level is its own index.
constexpr LevelInfo kLevels[] = {
    {"", ""},
    {"TRACE", "\033[94m"}, {"DEBUG", "\033[36m"}, {"INFO", "\033[32m"},
    {"WARN", "\033[33m"},  {"ERROR", "\033[31m"}, {"FATAL", "\033[35m"},
};
constexpr int kFirstLevel = 0;
constexpr const char kPrefix[] = "%s %s%-5s\033[0m \033[90m%s:%.4d:\033[0m ";
#endif
constexpr int kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);

// Subtracts kFirstLevel to get the index: INFO is 3, which gives 2 in the velmoro table and 3 in
// the other. A value outside the table, such as 7, gives null, so callers must check.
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

// Caller holds the logger lock.
bool SyslogConnect()
{
    if (L.syslogFd >= 0) {
        return true;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", L.syslogPath);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return false;
    }
    // Stored only once connected, so a failed attempt leaves syslogFd negative and the next line
    // free to try again.
    L.syslogFd = fd;
    return true;
}

// One datagram as syslog(3) writes it; false when it could not go now.
bool SyslogSendText(int priority, const char *text)
{
    char head[96];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%b %e %T", &tmv);
    // The number in angle brackets joins facility and severity: LOG_USER is 8 and LOG_WARNING is
    // 4, so a warning starts with <12>.
    int n = snprintf(head, sizeof head, "<%d>%s %s[%d]: ", LOG_USER | priority, stamp, L.syslogIdent,
                     static_cast<int>(getpid()));
    if (n < 0) {
        return false;
    }
    char msg[2048];
    int m = snprintf(msg, sizeof msg, "%s%s", head, text);
    if (m < 0) {
        return false;
    }
    // snprintf returns the length it wanted, not what it stored, so a cut message is sent as the
    // 2047 bytes held in msg.
    size_t len = static_cast<size_t>(m) < sizeof msg ? static_cast<size_t>(m) : sizeof msg - 1;
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!SyslogConnect()) {
            return false;
        }
        if (send(L.syslogFd, msg, len, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            return false;  // full: the line is dropped, never waited for
        }
        // The daemon went away (restarted): connect again once.
        close(L.syslogFd);
        L.syslogFd = -1;
    }
    return false;
}

// Reports earlier losses before the new line, with the logger lock held. After 3 dropped lines, a
// note that gets through resets the count to 0 and the line follows; if the note fails, the line
// is given up too and the count becomes 4.
void SyslogSend(int priority, const char *fmt, va_list ap)
{
    // Longer text is cut. At most 1899 bytes here and 95 of header fit the 2048-byte message in
    // SyslogSendText.
    char text[1900];
    vsnprintf(text, sizeof text, fmt, ap);
    if (L.syslogDropped > 0) {
        char note[96];
        snprintf(note, sizeof note, "logger: %lu lines dropped, syslog was not reading", L.syslogDropped);
        if (!SyslogSendText(LOG_WARNING, note)) {
            L.syslogDropped++;
            return;
        }
        L.syslogDropped = 0;
    }
    if (!SyslogSendText(priority, text)) {
        L.syslogDropped++;
    }
}

void LogWriteV(int level, const char *file, int line, int newline, const char *fmt, va_list ap)
{
    LogLock();
    struct tm tmv;
    bool haveTime = false;
    // Reads the clock at most once per line, and only if a sink needs it, so standard error and
    // the callbacks show the same time.
    auto localNow = [&]() -> struct tm * {
        if (!haveTime) {
            time_t now = time(nullptr);
            localtime_r(&now, &tmv);
            haveTime = true;
        }
        return &tmv;
    };

    int cur = L.level.load(std::memory_order_relaxed);
    // With the level at 3 (INFO), the normal mode passes 3 to 6 and the only mode passes just 3.
    bool pass = L.onlyLevel.load(std::memory_order_relaxed) ? level == cur : level >= cur;
    if (L.quiet.load(std::memory_order_relaxed) == 0 && pass) {
        char ts[16];
        strftime(ts, sizeof ts, "%H:%M:%S", localNow());
        const LevelInfo *li = LevelAt(level);
        fprintf(stderr, kPrefix, ts, li ? li->colour : "", li ? li->name : "", file, line);
        if (L.syslogOpened > 0) {
            va_list cp;
            // Formatting consumes a va_list, so syslog, standard error and each callback work on a
            // copy of their own.
            va_copy(cp, ap);
            SyslogSend(SyslogPriority(level), fmt, cp);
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

    // Callbacks run with the lock held: one that logs would ask for the lock again and can hang on
    // a non-recursive mutex.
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

// Acts on the first -loglevel or -logonly that has a word after it and looks no further. For
// example, -logonly warning calls LogSetLevelOnly(4), while an unknown word is logged and gives
// -1. Words must match exactly, so warn is refused.
int LogParseArgs(int argc, char **argv)
{
    // LOGE expands to a use of kLogFile, so that name must exist in this scope.
    static const char kLogFile[] = "logger.c";
    static const struct {
        const char *word;
        int level;
    } kWords[] = {{"trace", 1}, {"debug", 2}, {"info", 3}, {"warning", 4}, {"error", 5}, {"fatal", 6}};

    // Stops one short of the end so that argv[i + 1] is a real argument.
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

// These are plain stores, so set the hook before other threads log. Replacing it between LogLock
// and LogUnlock would lock one object and unlock another.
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

// Lets this one level through to standard error and syslog; a later LogSetLevel ends the mode.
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

// Takes the first free slot, or returns -1 when all 32 are used. Nothing here frees a slot again.
int LogAddCallback(LogCallbackFn fn, void *userData, int level)
{
    for (auto &slot : L.callbacks) {
        if (slot.fn == nullptr) {
            slot.userData = userData;
            slot.level = level;
            // Set last, because a non-null fn is what marks the slot as used.
            slot.fn = fn;
            return 0;
        }
    }
    return -1;
}

// The stream travels as userData and is not closed by the logger, so it must stay open as long as
// lines are logged.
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

void LogOpenSyslog(const char *ident) { LogOpenSyslogAt(ident, "/dev/log"); }

// Can be called again to change the name or the socket: closing the old descriptor makes
// SyslogConnect open the new path instead of returning early.
void LogOpenSyslogAt(const char *ident, const char *socketPath)
{
    LogLock();
    snprintf(L.syslogIdent, sizeof L.syslogIdent, "%s", ident != nullptr ? ident : "");
    snprintf(L.syslogPath, sizeof L.syslogPath, "%s", socketPath != nullptr ? socketPath : "/dev/log");
    if (L.syslogFd >= 0) {
        close(L.syslogFd);
        L.syslogFd = -1;
    }
    L.syslogDropped = 0;
    // A failure here is not final: syslogOpened is set anyway, and SyslogSendText tries to connect
    // again with the next line.
    SyslogConnect();
    L.syslogOpened = 1;
    LogUnlock();
}

// Takes the lock because senders change the count under it.
unsigned long LogSyslogDropped()
{
    LogLock();
    unsigned long n = L.syslogDropped;
    LogUnlock();
    return n;
}
