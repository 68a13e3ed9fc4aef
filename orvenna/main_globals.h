// Process-wide values that main owns and other modules read.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

extern int32_t VpssChannelCount;   // result of StartStreams
extern int32_t MdOption;           // -md (1 = motion detection on, -1 absent)
extern int32_t RecordAudioOption;  // -r (1 = record input audio, -1 absent)
extern int32_t decodeFrom;         // 1 when -auDec > 0
extern int32_t AudioEncodeArg;     // -auEnc (-1 absent); the audio loop's argument
extern std::mutex AudioRingMutex;  // the audio ring's lock

// Set by MainSignalHandler (SIGINT/SIGTERM), read by the main loop.
extern std::atomic<int> StopRequest;
static_assert(std::atomic<int>::is_always_lock_free);

void MainSignalHandler(int signo);
