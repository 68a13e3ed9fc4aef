#include "main_globals.h"

int32_t VpssChannelCount = 0;
int32_t MdOption = -1;
int32_t RecordAudioOption = -1;
int32_t decodeFrom = 0;
int32_t AudioEncodeArg = -1;
std::mutex AudioRingMutex;
std::atomic<int> StopRequest{0};

// Only records the request; all shutdown work runs on the main thread.
void MainSignalHandler(int signo) { StopRequest.store(signo); }
