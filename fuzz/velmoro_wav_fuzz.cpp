// Prompt and notification files come from the device's folders and from other services' requests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    WavFormat w;
    if (wav_open(f, &w) == 0) {
        if (w.blockAlign != 1 && w.blockAlign != 2) abort();
        if (w.sampleRate != 8000 || w.channels != 1 || w.audioFormat != 1) abort();
        uint8_t buf[1024];
        while (fread(buf, 1, static_cast<size_t>(w.blockAlign) * 512, f) > 0) {
        }
    }
    fclose(f);
    return 0;
}
