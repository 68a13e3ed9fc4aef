// orvenna: capture, encode and serve the panel camera's video over RTSP.
#include <pthread.h>
#include <signal.h>

#include "logger.h"
#include "pipeline.h"
#include "utils.h"

static pthread_mutex_t LoggerMutex = PTHREAD_MUTEX_INITIALIZER;

int main(int argc, char **argv)
{
    // A viewer or upload server that closes mid-write must not kill us.
    signal(SIGPIPE, SIG_IGN);

    // 1. Locks (AudioRingMutex is statically initialised), logger lock hook.
    LogSetLock(LogMutexLock, &LoggerMutex);
    // 2.
    LogOpenSyslog("ORVENNA");
    // 3.
    if (LogParseArgs(argc, argv) < 0) {
        LogSetLevel(GetLogLevelFromFwEnv());
    }
    // 4.-15. The stage table (pipeline.cpp), then RTSP until SIGINT/SIGTERM.
    int status = Run(ParseOptions(argc, argv));
    return status;
}
