// Logging library shared by orvenna and velmoro. One source, two builds:
// velmoro's is compiled with LOGGER_VELMORO (no newline flag, unpadded line
// numbers, syslog priority by level, no LogParseArgs).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>

enum LogLevel {
    LOG_LEVEL_TRACE = 1,
    LOG_LEVEL_DEBUG = 2,
    LOG_LEVEL_INFO = 3,
    LOG_LEVEL_WARN = 4,
    LOG_LEVEL_ERROR = 5,
    LOG_LEVEL_FATAL = 6,
};

// What a callback sink receives; valid during the call only.
struct LogEvent {
    va_list ap;
    const char *fmt;
    const char *file;
    struct tm *time;
    void *userData;
    int line;
    int level;
};

using LogCallbackFn = void (*)(LogEvent *ev);
using LogLockFn = void (*)(int lock, void *userData);

constexpr int kLogMaxCallbacks = 32;

#ifdef LOGGER_VELMORO
void LogWrite(int level, const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
#else
void LogWrite(int level, const char *file, int line, int newline, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
// Parses -loglevel / -logonly: 0 when a level was set, -1 otherwise.
int LogParseArgs(int argc, char **argv);
#endif

void LogSetLock(LogLockFn fn, void *userData);
// The lock hook orvenna installs; userData is a pthread_mutex_t*.
void LogMutexLock(int lock, void *userData);
void LogLock();
void LogUnlock();
void LogSetLevel(int level);
void LogSetLevelOnly(int level);
int LogGetLevel();
void LogSetQuiet(int quiet);
const char *LogLevelName(int level);
int LogAddCallback(LogCallbackFn fn, void *userData, int level);
int LogAddFileCallback(FILE *file, int level);
void LogFileCallback(LogEvent *ev);
// Lines also go to syslog (/dev/log) without ever blocking: when the daemon
// does not read, lines are dropped and their count is sent once it reads again.
void LogOpenSyslog(const char *ident);
void LogOpenSyslogAt(const char *ident, const char *socketPath);  // tests
unsigned long LogSyslogDropped();  // lines dropped and not yet reported

// Each source file defines `static const char kLogFile[] = "name.c";`
// with the name the system has always printed for it.
#ifdef LOGGER_VELMORO
#define LOG_AT(lvl, ...) LogWrite((lvl), kLogFile, __LINE__, __VA_ARGS__)
#else
#define LOG_AT(lvl, ...) LogWrite((lvl), kLogFile, __LINE__, 1, __VA_ARGS__)
#endif
#define LOGT(...) LOG_AT(LOG_LEVEL_TRACE, __VA_ARGS__)
#define LOGD(...) LOG_AT(LOG_LEVEL_DEBUG, __VA_ARGS__)
#define LOGI(...) LOG_AT(LOG_LEVEL_INFO, __VA_ARGS__)
#define LOGW(...) LOG_AT(LOG_LEVEL_WARN, __VA_ARGS__)
#define LOGE(...) LOG_AT(LOG_LEVEL_ERROR, __VA_ARGS__)
#define LOGF(...) LOG_AT(LOG_LEVEL_FATAL, __VA_ARGS__)
