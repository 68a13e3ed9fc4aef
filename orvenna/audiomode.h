// Audio codec and whether audio goes out at all.
#pragma once

#include <atomic>
#include <cstdint>

// Non-zero while the audio encoder produces AAC.
extern std::atomic<uint8_t> isAacMode;

// True while the audio loop delivers frames to the senders. Until it does the
// description offers no audio track: a recorder waiting for an audio track
// that never sends would never finish.
extern std::atomic<bool> gAudioBeingSent;

// Audio codec from the settings store key "aac_enable".
uint8_t ReadAacMode();
int GetAacFrameSamples();

