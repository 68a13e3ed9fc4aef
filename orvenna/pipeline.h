// orvenna's start-up as a table of stages. Each row starts one part of the
// program and stops it again; the rows run in order and stop in reverse, and
// they fill the one pipeline record below instead of file statics.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

#include "parse_cla.h"
#include "sample_venc.h"

// What main takes from the command line; Run wires it to the stages.
struct Options {
    int32_t streams = -1;     // -streams (-1 absent: the default table)
    int32_t md = -1;          // -md (1 = motion detection)
    int32_t nr = -1;          // -nr (1 = noise reduction)
    int32_t record = -1;      // -r
    int32_t auEnc = -1;       // -auEnc
    int32_t auDec = -1;       // -auDec
    int32_t port = -1;        // -port
    int argc = 0;             // the -r/-f lists are read from here by the stream-table row
    char **argv = nullptr;
};
Options ParseOptions(int argc, char **argv);

// Everything the stages set up, in one place. Fields are written by the main
// thread while stages start or stop; other threads read only the atomics.
struct Pipeline {
    // From the options.
    Options options;
    bool noiseReduction = false;
    bool motionDetection = false;

    // The stream table (the process's own gStreamTable, or a test's).
    StreamEntry *entries = nullptr;
    int32_t count = 0;
    bool ownsTable = false;  // the stream-table row allocated it

    // Sensor and plan ("system and pools").
    ViConfig vi = {};
    int32_t sensorType = 0;
    int32_t sensorCode = 0;
    SIZE_S sensor = {0, 0};
    StreamPlan plan = {};
    int32_t firstVpssChn = 0;
    int32_t vpssInUse = 0;  // channels enabled by "processing"
    bool mirror = false;
    bool flip = false;
    // A failure after the processing group ends the set-up there: the later
    // stream rows start nothing, the program goes on with what runs.
    bool chainBroken = false;
    bool vencStarted[16] = {};
    std::atomic<int32_t> snapChannel{-1};  // read by the snapshot path

    // "handlers": one thread per processing channel in use, joined by its stop.
    std::thread handlers[kVpssMaxChannels];
    VpssHandlerArg *handlerArgs[kVpssMaxChannels] = {};

    // "control", "listener".
    std::thread dbusThread;
    int listenFd = -1;

    // Which rows have started (bit i = row i of the table in use).
    uint64_t startedRows = 0;
    int32_t result = 0;  // StartStreams' answer: processing channels in use
};

extern Pipeline gPipeline;

struct PipelineStage {
    const char *name;
    // false: the program cannot go on (the rows started so far are stopped).
    bool (*start)(Pipeline &p);
    void (*stop)(Pipeline &p);
};

// The program's rows, in start order:
//   stop signals, control, stream table, system and pools, input and ISP,
//   processing, motion, encoder channels, rings, handlers, pump, scene, audio,
//   senders, listener, night mode, osd, motion sender.
// To add a feature (OSD, motion, audio, scene): write its Start.../Stop...
// pair in the feature's own file (start returns false only when the program
// cannot run without it; stop must be safe after a start that did nothing),
// declare them here and add one row to kPipelineStages in pipeline.cpp at the
// point where what it needs is already running. Nothing else changes: the
// reverse stop, the failure roll-back and the tests follow the table.
std::span<const PipelineStage> PipelineStages();

// Starts rows first..last (names, inclusive) of the table; on a failing row
// stops the rows of this range started so far, in reverse. true when all ran.
bool StartPipelineRows(Pipeline &p, std::span<const PipelineStage> table, const char *first, const char *last);
// Stops the started rows of first..last in reverse order.
void StopPipelineRows(Pipeline &p, std::span<const PipelineStage> table, const char *first, const char *last);

// Copies the options into the record: -nr and -md become the two flags.
void ConfigurePipeline(Pipeline &p, const Options &o);

// The whole program after option parsing: starts every row, serves RTSP on
// the main thread until SIGINT/SIGTERM, stops every row. The exit status.
int Run(const Options &o);

// The stream rows' own start/stop pairs (sample_venc.cpp).
bool StartSystemStage(Pipeline &p);
void StopSystemStage(Pipeline &p);
bool StartInputStage(Pipeline &p);
void StopInputStage(Pipeline &p);
bool StartProcessingStage(Pipeline &p);
void StopProcessingStage(Pipeline &p);
bool StartEncoderStage(Pipeline &p);
void StopEncoderStage(Pipeline &p);
bool StartRingsStage(Pipeline &p);
void StopRingsStage(Pipeline &p);
bool StartHandlersStage(Pipeline &p);
void StopHandlersStage(Pipeline &p);
bool StartPumpStage(Pipeline &p);
void StopPumpStage(Pipeline &p);
