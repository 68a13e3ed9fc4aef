#include "media.h"

#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "logger.h"
#include "media_internal.h"
#include "unix_socket.h"
#include "wav.h"

namespace {

MediaHooks s_hooks;
std::atomic<unsigned> s_playerSerial{0};  // the call type's serial when the running player started

// 59.7 ms between datagrams of 512 samples: a little faster than real time, so the player
// never runs dry.
void Pace()
{
    struct timespec t = {0, 59700000};
    while (nanosleep(&t, &t) != 0) {
    }
}

}  // namespace

std::atomic<bool> g_mediaStopping{false};

const MediaHooks &MediaHooksNow()
{
    return s_hooks;
}

bool MediaStillMine()
{
    return s_hooks.core != nullptr && s_hooks.core->type_serial.load() == s_playerSerial.load();
}

void MediaSetHooks(const MediaHooks &hooks)
{
    s_hooks = hooks;
    if (s_hooks.sink == nullptr) s_hooks.sink = kPromptSink;
}

namespace {

constexpr int kSendCut = -2;

// A player that reads at playback pace lets its queue fill up (it gets audio a little faster than
// real time): wait for room, but at most a second, and not past a change of type, so that neither
// a stuck player nor a cut play holds the player thread (the next start waits for it).
int Send(const uint8_t *data, size_t length, int type)
{
    for (int waited = 0;; waited += 10) {
        int n = UnixSocketSendTo(s_hooks.assist_socket, data, length, s_hooks.sink, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || waited >= 1000) return n;
        struct timespec t = {0, 10000000};
        nanosleep(&t, nullptr);
        if (s_hooks.core->type.load() != type || !MediaStillMine() || g_mediaStopping.load()) return kSendCut;
    }
}

}  // namespace

int media_play_file(const char *path, int type, const char *logFile)
{
    if (s_hooks.assist_socket <= 0) {
        LogWrite(LOG_LEVEL_ERROR, logFile, __LINE__, "Ошибка проигрывание сообщения (сокет закрыт)");
        return 1;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> f(path ? fopen(path, "rb") : nullptr, fclose);
    if (!f) return 1;
    WavFormat fmt;
    if (wav_open(f.get(), &fmt) != 0) return 1;
    const size_t readSize = static_cast<size_t>(fmt.blockAlign) * 512;  // blockAlign is 1 or 2
    uint8_t in[1024];
    uint8_t out[512];
    uint32_t remaining = fmt.dataSize;
    while (s_hooks.core != nullptr && s_hooks.core->type.load() == type && MediaStillMine() && remaining > 0 &&
           !g_mediaStopping.load()) {
        size_t want = readSize < remaining ? readSize : remaining;
        size_t got = fread(in, 1, want, f.get());
        if (got == 0) break;
        remaining -= static_cast<uint32_t>(got);
        memset(out, 0, sizeof out);
        size_t samples;
        if (fmt.blockAlign == 2) {
            samples = got / 2;
            for (size_t i = 0; i < samples; i++) out[i] = wav_sample16_to_u8(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
        } else {
            samples = got;
            memcpy(out, in, samples);
        }
        int sent = Send(out, samples, type);
        if (sent == kSendCut) break;
        if (sent < 0) {
            LogWrite(LOG_LEVEL_ERROR, logFile, __LINE__, "Ошибка отправки аудиофайла в сокет");
            break;
        }
        Pace();
    }
    return 0;
}

// ---- the player thread

namespace {

std::mutex s_playerLock;  // the thread handle; with s_wake, the sleeps
std::condition_variable s_wake;
std::thread s_player;
std::atomic<bool> s_playing{false};

}  // namespace

void MediaPost(CallEventKind kind)
{
    if (s_hooks.post != nullptr) s_hooks.post(kind);
}

bool MediaStartPlayer(void (*body)())
{
    unsigned serial = s_hooks.core != nullptr ? s_hooks.core->type_serial.load() : 0;
    std::thread last;
    {
        std::lock_guard<std::mutex> g(s_playerLock);
        if (g_mediaStopping.load()) return false;
        // A repeated answer: this activity's player runs already.
        if (s_playing.load() && s_playerSerial.load() == serial) return false;
        last = std::move(s_player);
    }
    // The last activity's player, cut by the change of type, ends at its next datagram or, waiting
    // between two plays, at once. The new one starts after it: a start that came while it wound down
    // would otherwise be lost, and the two would interleave their datagrams.
    s_wake.notify_all();
    if (last.joinable()) last.join();
    std::lock_guard<std::mutex> g(s_playerLock);
    if (g_mediaStopping.load()) return false;
    s_playerSerial = serial;
    s_playing = true;
    try {
        s_player = std::thread([body] {
            body();
            s_playing = false;
        });
    } catch (const std::system_error &) {
        s_playing = false;
        return false;
    }
    return true;
}

bool MediaSleep(int ms)
{
    std::unique_lock<std::mutex> lk(s_playerLock);
    return !s_wake.wait_for(lk, std::chrono::milliseconds(ms),
                            [] { return g_mediaStopping.load() || !MediaStillMine(); });
}

void media_init(const MediaHooks &hooks)
{
    MediaSetHooks(hooks);
    // No player yet: a file played from here on belongs to the current type.
    s_playerSerial = hooks.core != nullptr ? hooks.core->type_serial.load() : 0;
    g_mediaStopping = false;
}

void media_shutdown()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(s_playerLock);
        g_mediaStopping = true;
        t = std::move(s_player);
    }
    s_wake.notify_all();
    if (t.joinable()) t.join();
}
