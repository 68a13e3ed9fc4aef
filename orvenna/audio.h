// Audio input loop: 8-bit PCM datagrams from the panel's sound feeder on
// "/tmp/orvenna.audio.sock" become G.711 A-law (or AAC through AENC) in the
// audio ring; get_audio / set_audio read and switch the codec.
#pragma once

#include <jansson.h>

#include <array>
#include <atomic>
#include <cstdint>

constexpr const char *kAudioSocketPath = "/tmp/orvenna.audio.sock";
constexpr const char *kAudioRecordPath = "/tmp/mpp_rec.wav";
constexpr int kAudioBlockSize = 512;  // samples (bytes) of one full datagram, 64 ms
constexpr int kWavHeaderSize = 80;

// 1 while the loop runs; the loop ends at its next pass once it is cleared.
extern std::atomic<int32_t> AudioLoopRunning;

// G.711 A-law code of each 8-bit unsigned sample x, through (x - 128) * 256.
extern const std::array<uint8_t, 256> ALawTable;
// The 80 bytes of the recording's header; bits per sample 16 when decodeFrom is 1.
std::array<uint8_t, kWavHeaderSize> WavHeaderTemplate(int32_t decodeFrom);

// Thread body; arg points at the -auEnc value (-1 absent: convert; 0: raw PCM on).
void *audioLoop(void *encode);
// Starts the loop on a joinable thread (once; false when it cannot start or already runs)
// and logs its scheduling priority.
bool StartAudioLoop(int32_t *encode);
// Clears AudioLoopRunning and joins the thread (within one 60 ms wait); then closes the
// socket and the recording.
void StopAudioLoop();

json_t *GetAudioParamsJSON();
json_t *SetAudioParamsFromJSON(json_t *data);
