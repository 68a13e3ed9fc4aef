// The stage table, its runner and Run: orvenna after option parsing.
#include "pipeline.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>

#include "aac_adapter.h"
#include "audio.h"
#include "daynight.h"
#include "dbus.h"
#include "logger.h"
#include "main_globals.h"
#include "md.h"
#include "netutils.h"
#include "osd.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"
#include "scene.h"

static const char kLogFile[] = "main.c";

Pipeline gPipeline;

namespace {

// ---------------------------------------------------------------- control

bool StartControlStage(Pipeline &p)
{
    // The D-Bus thread starts even without a connection (it then ends at once).
    DbusInit();
    try {
        p.dbusThread = std::thread(DbusThread, nullptr);
    } catch (const std::system_error &) {
        LOGE("DbusThread: thread not started, control interface stopped");
    }
    return true;
}

void StopControlStage(Pipeline &p)
{
    DbusRequestStop();
    if (p.dbusThread.joinable()) {
        p.dbusThread.join();
    }
    DbusStopThread();  // closes the connection; the thread has ended
}

// ----------------------------------------------------------- stream table

bool StartStreamTableStage(Pipeline &p)
{
    const Options &o = p.options;
    if (o.streams > 0) {
        gStreamTable.entries = ParseStreamLists(o.argc, o.argv, o.streams);
        if (gStreamTable.entries == nullptr) {
            return false;
        }
        gStreamTable.count = o.streams;
    } else {
        gStreamTable.count = 3;
        gStreamTable.entries = NewDefaultStreamTable();
    }
    PublishStreamTable();
    p.entries = gStreamTable.entries;
    p.count = gStreamTable.count;
    p.ownsTable = true;
    return true;
}

void StopStreamTableStage(Pipeline &p)
{
    // The table stays published: the D-Bus thread, stopped after this row,
    // may still look a stream up. It is freed by Run once every row stopped.
    (void)p;
}

// ----------------------------------------------------------- stop signals

void IgnoreStopSignals()
{
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
}

bool StartSignalsStage(Pipeline &p)
{
    (void)p;
    struct sigaction sa = {};
    sa.sa_handler = MainSignalHandler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}

void StopSignalsStage(Pipeline &p)
{
    (void)p;
    IgnoreStopSignals();
}

// ---------------------------------------------------------------- senders

bool StartSendersStage(Pipeline &p)
{
    StartRtpSenders(p.entries, p.count);
    return true;
}

void StopSendersStage(Pipeline &p)
{
    (void)p;
    StopRtpSenders();
}

// --------------------------------------------------------------- listener

bool StartListenerStage(Pipeline &p)
{
    // Without a listening socket the loop still runs; Run retries the listen.
    p.listenFd = TcpListen(RtspPortFromOption(p.options.port));
    return true;
}

void StopListenerStage(Pipeline &p)
{
    if (p.listenFd >= 0) {
        close(p.listenFd);
        p.listenFd = -1;
    }
}

// ---------------------------------------------------------------- features

// Settings and the handlers' hooks before the encoder rows, whose set-up makes the MD
// channel with the stored library parameters; released after the handlers stopped.
bool StartMotionStage(Pipeline &)
{
    MdStart();
    return true;
}

void StopMotionStage(Pipeline &) { MdStop(); }

// The program runs on without scene tuning.
bool StartSceneStage(Pipeline &)
{
    StartSceneAuto();
    return true;
}

void StopSceneStage(Pipeline &) { StopSceneAuto(); }

bool StartAudioStage(Pipeline &)
{
    StartAudioLoop(&AudioEncodeArg);
    return true;
}

void StopAudioStage(Pipeline &)
{
    StopAacEncoder();
    StopAudioLoop();
}

bool StartNightModeStage(Pipeline &)
{
    InitNightMode();
    return true;
}

void StopNightModeStage(Pipeline &) { StopNightMode(); }

bool StartOsdStage(Pipeline &p)
{
    OsdStart(p.count);
    return true;
}

// The clock draws into regions the encoder rows destroy.
void StopOsdStage(Pipeline &) { OsdStop(); }

bool StartMotionSenderStage(Pipeline &)
{
    MdSenderStart();
    return true;
}

// MdStop (the motion row) joins the sender.
void StopMotionSenderStage(Pipeline &) {}

constexpr PipelineStage kPipelineStages[] = {
    // First: a stop asked for during start-up is kept and served once the
    // rows are up, instead of killing the process half set up.
    {"stop signals", StartSignalsStage, StopSignalsStage},
    {"control", StartControlStage, StopControlStage},
    {"stream table", StartStreamTableStage, StopStreamTableStage},
    // StartStreams: system and pools .. pump.
    {"system and pools", StartSystemStage, StopSystemStage},
    {"input and ISP", StartInputStage, StopInputStage},
    {"processing", StartProcessingStage, StopProcessingStage},
    {"motion", StartMotionStage, StopMotionStage},
    {"encoder channels", StartEncoderStage, StopEncoderStage},
    {"rings", StartRingsStage, StopRingsStage},
    {"handlers", StartHandlersStage, StopHandlersStage},
    {"pump", StartPumpStage, StopPumpStage},
    {"scene", StartSceneStage, StopSceneStage},
    {"audio", StartAudioStage, StopAudioStage},
    {"senders", StartSendersStage, StopSendersStage},
    {"listener", StartListenerStage, StopListenerStage},
    {"night mode", StartNightModeStage, StopNightModeStage},
    {"osd", StartOsdStage, StopOsdStage},
    {"motion sender", StartMotionSenderStage, StopMotionSenderStage},
};
static_assert(std::size(kPipelineStages) <= 64, "startedRows has one bit per row");

// Index of the row named name, or table.size().
size_t RowIndex(std::span<const PipelineStage> table, const char *name)
{
    for (size_t i = 0; i < table.size(); i++) {
        if (strcmp(table[i].name, name) == 0) {
            return i;
        }
    }
    return table.size();
}

}  // namespace

std::span<const PipelineStage> PipelineStages() { return kPipelineStages; }

bool StartPipelineRows(Pipeline &p, std::span<const PipelineStage> table, const char *first, const char *last)
{
    size_t from = RowIndex(table, first);
    size_t to = RowIndex(table, last);
    for (size_t i = from; i <= to && i < table.size(); i++) {
        LOGD("stage \"%s\": start", table[i].name);
        if (!table[i].start(p)) {
            LOGD("stage \"%s\": failed", table[i].name);
            StopPipelineRows(p, table, first, table[i].name);
            return false;
        }
        p.startedRows |= uint64_t{1} << i;
    }
    return true;
}

void StopPipelineRows(Pipeline &p, std::span<const PipelineStage> table, const char *first, const char *last)
{
    size_t from = RowIndex(table, first);
    size_t to = RowIndex(table, last);
    if (to >= table.size() && table.size() > 0) {
        to = table.size() - 1;
    }
    for (size_t i = to + 1; i-- > from;) {
        uint64_t bit = uint64_t{1} << i;
        if ((p.startedRows & bit) == 0) {
            continue;
        }
        LOGD("stage \"%s\": stop", table[i].name);
        table[i].stop(p);
        p.startedRows &= ~bit;
    }
}

Options ParseOptions(int argc, char **argv)
{
    Options o;
    o.streams = GetIntOption(argc, argv, "streams");
    o.md = GetIntOption(argc, argv, "md");
    o.nr = GetIntOption(argc, argv, "nr");
    o.record = GetIntOption(argc, argv, "r");
    o.auEnc = GetIntOption(argc, argv, "auEnc");
    o.auDec = GetIntOption(argc, argv, "auDec");
    o.port = GetIntOption(argc, argv, "port");
    o.argc = argc;
    o.argv = argv;
    return o;
}

void ConfigurePipeline(Pipeline &p, const Options &o)
{
    p.options = o;
    p.noiseReduction = o.nr == 1;
    p.motionDetection = o.md == 1;
    MdOption = o.md;
    RecordAudioOption = o.record;
    AudioEncodeArg = o.auEnc;
    decodeFrom = o.auDec > 0 ? 1 : 0;
}

namespace {

// The RTSP port may be held by another program (an old instance going down):
// keep trying once a second, saying so every 30 s, until the listen succeeds.
void RetryListen(Pipeline &p, std::chrono::steady_clock::time_point &nextTry,
                 std::chrono::steady_clock::time_point &nextLine)
{
    auto now = std::chrono::steady_clock::now();
    if (now < nextTry) {
        return;
    }
    nextTry = now + std::chrono::seconds(1);
    int port = RtspPortFromOption(p.options.port);
    p.listenFd = TcpListenQuiet(port);
    if (p.listenFd >= 0) {
        LOGI("RTSP port %d: listening", port);
        return;
    }
    if (now >= nextLine) {
        LOGW("RTSP port %d cannot be opened, retrying every second", port);
        nextLine = now + std::chrono::seconds(30);
    }
}

}  // namespace

int Run(const Options &o)
{
    Pipeline &p = gPipeline;
    ConfigurePipeline(p, o);
    auto rows = PipelineStages();
    const char *first = rows.front().name;
    const char *last = rows.back().name;
    int status = 0;
    if (!StartPipelineRows(p, rows, first, last)) {
        status = 3;
    } else {
        VpssChannelCount = p.result;
        auto nextTry = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        auto nextLine = nextTry;
        // The main thread serves RTSP until a stop is requested.
        while (StopRequest.load() == 0) {
            if (p.listenFd < 0) {
                RetryListen(p, nextTry, nextLine);
            }
            HandleRtspSession(p.listenFd);
            if (StopRequest.load() != 0) {
                break;
            }
            usleep(100000);
        }
        LOGI("Main signal handler");
        IgnoreStopSignals();
        StopPipelineRows(p, rows, first, last);
        LOGW("SAMPLE_VENC_HandleSig: all processes successfully finished!");
    }
    if (p.ownsTable) {
        free(gStreamTable.entries);
        gStreamTable.entries = nullptr;
        gStreamTable.count = 0;
        p.ownsTable = false;
    }
    p.entries = nullptr;
    p.count = 0;
    return status;
}
