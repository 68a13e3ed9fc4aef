/*
 * Checks that an open stdio stream is a WAV file of the one kind the player can use, and leaves it
 * at the first byte of sample data. wav_open reads strictly forwards: the RIFF and WAVE marks, the
 * format chunk through wav_read_fmt, then chunk after chunk until the data chunk turns up. A
 * failure gives 1 and leaves the stream wherever reading stopped. A separate conversion narrows
 * 16-bit samples to the player's unsigned bytes.
 */
#include "wav.h"

#include <cstring>

#include "logger.h"

static const char kLogFile[] = "media/wav.c";

namespace {

// Assembles up to 4 little-endian bytes whatever the host's byte order: 40 1F gives 0x1F, then
// 0x1F40, which is 8000. A width above 4 would overrun b; a short read leaves *v unchanged.
bool ReadLe(FILE *f, uint32_t *v, int width)
{
    uint8_t b[4] = {};
    if (fread(b, 1, static_cast<size_t>(width), f) != static_cast<size_t>(width)) return false;
    *v = 0;
    for (int i = width - 1; i >= 0; i--) *v = (*v << 8) | b[i];
    return true;
}

bool ReadId(FILE *f, char id[5])
{
    // Clearing all five bytes keeps id a terminated string even after a short read, so wav_open
    // can log it with %s on failure.
    memset(id, 0, 5);
    return fread(id, 1, 4, f) == 4;
}

}  // namespace

int wav_read_fmt(FILE *file, WavFormat *format)
{
    uint32_t v = 0;
    if (!ReadLe(file, &v, 4)) {
        LOGE("Ошибка чтения поля subchunk1Size");
        return 1;
    }
    // The reads below consume exactly 2+2+4+4+2+2 = 16 bytes, and wav_open expects the next chunk
    // id right behind them.
    if (v != 16) {
        LOGE("Длина заголовка не соответствует PCM формату");
        return 1;
    }
    if (!ReadLe(file, &v, 2)) {
        LOGE("Ошибка чтения поля audioFormat");
        return 1;
    }
    format->audioFormat = static_cast<uint16_t>(v);
    if (v != 1) {
        LOGE("Аудио формат заголовка не соответствует PCM");
        return 1;
    }
    if (!ReadLe(file, &v, 2)) {
        LOGE("Ошибка чтения поля numChannels");
        return 1;
    }
    format->channels = static_cast<uint16_t>(v);
    if (v != 1) {
        LOGE("Неподдерживаемое количество каналов: %d", static_cast<int>(v));
        return 1;
    }
    if (!ReadLe(file, &v, 4)) {
        LOGE("Ошибка чтения поля sampleRate");
        return 1;
    }
    format->sampleRate = v;
    if (v != 8000) {
        LOGE("Неподдерживаемая частота дискретизации: %d", static_cast<int>(v));
        return 1;
    }
    if (!ReadLe(file, &v, 4)) {
        LOGE("Ошибка чтения поля byteRate");
        return 1;
    }
    format->byteRate = v;
    if (!ReadLe(file, &v, 2)) {
        LOGE("Ошибка чтения поля blockAlign");
        return 1;
    }
    format->blockAlign = static_cast<uint16_t>(v);
    if (!ReadLe(file, &v, 2)) {
        LOGE("Ошибка чтения поля bitsPerSample");
        return 1;
    }
    format->bitsPerSample = static_cast<uint16_t>(v);
    return 0;
}

int wav_open(FILE *file, WavFormat *format)
{
    if (file == nullptr || format == nullptr) return 1;
    char id[5];
    if (!ReadId(file, id) || memcmp(id, "RIFF", 4) != 0) {
        LOGE("Ошибка чтения поля chunkId или поле задано неверно: %s", id);
        return 1;
    }
    uint32_t size = 0;
    if (!ReadLe(file, &size, 4)) {
        LOGE("Ошибка чтения поля chunkSize");
        return 1;
    }
    if (!ReadId(file, id) || memcmp(id, "WAVE", 4) != 0) {
        LOGE("Ошибка чтения поля chunkId или поле задано неверно: %s", id);
        return 1;
    }
    if (!ReadId(file, id)) {
        LOGE("Ошибка чтения поля subchunk1Id");
        return 1;
    }
    // The player takes one or two bytes per sample; any other block would not fit its buffer.
    if (memcmp(id, "fmt ", 4) != 0 || wav_read_fmt(file, format) != 0 ||
        (format->blockAlign != 1 && format->blockAlign != 2)) {
        LOGE("Ошибка проверки заголовка аудиофайла");
        return 1;
    }
    for (;;) {
        if (!ReadId(file, id)) {
            LOGE("Ошибка чтения id чанка");
            return 1;
        }
        if (!ReadLe(file, &size, 4)) {
            LOGE("Ошибка чтения размера чанка: %s", id);
            return 1;
        }
        format->dataSize = size;
        if (memcmp(id, "data", 4) == 0) return 0;
        // A chunk that claims to run past the end fails at the next read.
        if (fseek(file, static_cast<long>(size), SEEK_CUR) != 0) {
            LOGE("Ошибка чтения id чанка");
            return 1;
        }
    }
}

uint8_t wav_sample16_to_u8(uint16_t sample)
{
    // The cast restores the sign of the high byte. 0x8000 gives -128 + 127 = -1, stored as 0;
    // 0x0000 gives 127 and 0x7FFF gives 254, so the top needs no clamp.
    int hi = static_cast<int8_t>(sample >> 8);
    int v = hi + 127;
    return static_cast<uint8_t>(v < 0 ? 0 : v);
}
