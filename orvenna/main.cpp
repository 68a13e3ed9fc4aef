// orvenna: capture, encode and serve the panel camera's video over RTSP.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio.h"
#include "aac_adapter.h"
#include "daynight.h"
#include "dbus.h"
#include "logger.h"
#include "main_globals.h"
#include "md.h"
#include "netutils.h"
#include "osd.h"
#include "scene.h"
#include "parse_cla.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "sample_venc.h"
#include "utils.h"

static const char kLogFile[] = "main.c";

static pthread_mutex_t LoggerMutex;

static void InstallStopHandlers()
{
    struct sigaction sa = {};
    sa.sa_handler = MainSignalHandler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Detached threads may still be running: end without static destructors.
[[noreturn]] static void ExitProcess(int status)
{
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

[[noreturn]] static void Shutdown(int signo)
{
    LOGI("Main signal handler");
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);

    OsdStop();  // the clock draws into regions the teardown destroys
    // 3.
    StopAacEncoder();
    // 4.
    StopSceneAuto();
    // 5.
    StopVpssHandlers(VpssChannelCount);
    // 6. Motion detection: the snapshot sender joined, the MD channel released.
    MdStop();
    // 7. Tears the pipeline down and ends the process.
    SAMPLE_VENC_HandleSig(signo);
}

int main(int argc, char **argv)
{
    // A viewer or upload server that closes mid-write must not kill us.
    signal(SIGPIPE, SIG_IGN);

    // 1. Locks (AudioRingMutex is statically initialised), logger lock hook.
    pthread_mutex_init(&LoggerMutex, nullptr);
    LogSetLock(LogMutexLock, &LoggerMutex);
    // 2.
    LogOpenSyslog("ORVENNA");
    // 3.
    if (LogParseArgs(argc, argv) < 0) {
        LogSetLevel(GetLogLevelFromFwEnv());
    }
    // 4. The D-Bus thread starts even without a connection (it then ends at once).
    DbusInit();
    pthread_t dbusThread;
    if (pthread_create(&dbusThread, nullptr, DbusThread, nullptr) == 0) {
        pthread_detach(dbusThread);
    }

    // 5.
    int32_t streamCount = GetIntOption(argc, argv, "streams");
    MdOption = GetIntOption(argc, argv, "md");
    int32_t nrOption = GetIntOption(argc, argv, "nr");
    RecordAudioOption = GetIntOption(argc, argv, "r");
    AudioEncodeArg = GetIntOption(argc, argv, "auEnc");
    if (GetIntOption(argc, argv, "auDec") > 0) {
        decodeFrom = 1;
    }

    // 6.
    if (streamCount > 0) {
        gStreamTable.entries = ParseStreamLists(argc, argv, streamCount);
        if (gStreamTable.entries == nullptr) {
            ExitProcess(3);
        }
        gStreamTable.count = streamCount;
    } else {
        gStreamTable.count = 3;
        gStreamTable.entries = NewDefaultStreamTable();
    }
    PublishStreamTable();

    // The motion settings come before the pipeline: its MdInit takes the stored
    // library parameters.
    MdStart();
    // 7. The pipeline; it creates the frame rings before its pump delivers.
    VpssChannelCount = StartStreams(gStreamTable.entries, gStreamTable.count, nrOption == 1, MdOption == 1);
    if (VpssChannelCount == 0) {
        ExitProcess(3);
    }

    // 8. Scene tuning; the program runs on without it.
    StartSceneAuto();
    // 9. The audio loop (its priority is logged by StartAudioLoop).
    StartAudioLoop(&AudioEncodeArg);

    // 10.
    InstallStopHandlers();

    // 11.
    StartRtpSenders(gStreamTable.entries, gStreamTable.count);
    // 12. Without a listening socket the loop still runs; no viewer can connect.
    int listenFd = TcpListen(RtspPortFromOption(GetIntOption(argc, argv, "port")));
    // 13./14. Region attributes, largest size, OsdInit and the clock thread.
    OsdStart(gStreamTable.count);
    // 14.
    MdSenderStart();
    // 13.
    InitNightMode();

    // 15. The main thread serves RTSP until a stop is requested.
    for (;;) {
        HandleRtspSession(listenFd);
        int signo = StopRequest.load();
        if (signo != 0) {
            Shutdown(signo);
        }
        usleep(100000);
    }
}
