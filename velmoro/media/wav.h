// WAV headers of the voice prompts: PCM, mono, 8000 Hz, 8 or 16 bits.
#pragma once

#include <cstdint>
#include <cstdio>

struct WavFormat {
    uint16_t audioFormat = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;  // bytes per sample: 1 or 2
    uint16_t bitsPerSample = 0;
    uint32_t dataSize = 0;    // size of the "data" chunk
};

// 0 with the file at the first sample, 1 (and an ERROR line) otherwise.
int wav_open(FILE *file, WavFormat *format);
int wav_read_fmt(FILE *file, WavFormat *format);

// One 16-bit sample for the player: the high byte plus 127 (silence 127), saturated so the
// loudest negative samples give 0 instead of wrapping to 255.
uint8_t wav_sample16_to_u8(uint16_t sample);
