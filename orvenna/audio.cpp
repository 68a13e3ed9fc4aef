// Audio input loop and its codec commands.
//
// lock order: EncoderLock (aac_adapter), then AudioRingMutex (frame ring).
#include "audio.h"

#include "audiomode.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "aac_adapter.h"
#include "json.h"
#include "logger.h"
#include "main_globals.h"
#include "netutils.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"
#include "unix_socket.h"
#include "utils.h"

static const char kLogFile[] = "audio.c";

std::atomic<int32_t> AudioLoopRunning{0};

namespace {

uint8_t ALawOfLinear(int16_t sample)
{
    // ITU-T G.711: 13-bit magnitude, segment number and four mantissa bits; even bits inverted.
    int v = sample;
    uint8_t sign = 0x80;
    if (v < 0) {
        v = -v - 1;
        sign = 0;
    }
    v >>= 3;
    uint8_t code;
    if (v < 32) {
        code = uint8_t(v >> 1);
    } else {
        int seg = 1;
        while ((v >> (seg + 4)) > 1 && seg < 7) {
            seg++;
        }
        code = uint8_t((seg << 4) | ((v >> seg) & 0x0F));
    }
    return uint8_t((code | sign) ^ 0x55);
}

constexpr uint8_t kWavHeader[kWavHeaderSize] = {
    'R', 'I', 'F', 'F', 0xF0, 0x22, 0x19, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0,
    1, 0, 8, 0, 'L', 'I', 'S', 'T', 26, 0, 0, 0, 'I', 'N', 'F', 'O',
    'I', 'S', 'F', 'T', 14, 0, 0, 0, 'L', 'a', 'v', 'f', '5', '7', '.', '8',
    '3', '.', '1', '0', '0', 0, 'd', 'a', 't', 'a', 0xA9, 0x22, 0x19, 0x00, 0x80, 0x80,
};

std::mutex gLoopCtl;       // StartAudioLoop / StopAudioLoop
std::thread gLoopThread;   // gLoopCtl

// The loop has chosen its codec (or ended): StartAudioLoop returns only then, so the senders
// started next see the codec the loop settled on.
std::mutex gDecidedLock;
std::condition_variable gDecidedCv;
bool gDecided = false;  // gDecidedLock
std::atomic<int> gLoopTid{0};

void SignalDecided()
{
    {
        std::lock_guard<std::mutex> lock(gDecidedLock);
        gDecided = true;
    }
    gDecidedCv.notify_all();
}

// Socket and recording of the running loop; the loop thread only.
struct LoopFiles {
    int sock = -1;
    int wav = -1;
    ~LoopFiles()
    {
        if (sock >= 0) {
            UnixSocketClose(sock);
        }
        if (wav >= 0) {
            close(wav);
        }
    }
};

void WriteAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            return;  // write errors of the recording are ignored
        }
        p += w;
        n -= size_t(w);
    }
}

// 512 samples of (x - 128) * 256 into the PCM frame; short blocks are padded with zeros.
void SubmitAac(const uint8_t *block, int len)
{
    AacEncoderState &st = gAacEncoder;
    int16_t samples[kAudioBlockSize] = {};
    for (int i = 0; i < len && i < kAudioBlockSize; i++) {
        samples[i] = int16_t((int(block[i]) - 128) * 256);
    }
    memcpy(st.pcmFrame.u64VirAddr[0], samples, sizeof samples);
    HI_S32 r = HI_MPI_AENC_SendFrame(0, &st.pcmFrame, nullptr);
    if (r != HI_SUCCESS) {
        LOGE("Ошибка отправки данных в энкодер AAC %#x!\n", unsigned(r));
    }
}

}  // namespace

const std::array<uint8_t, 256> ALawTable = [] {
    std::array<uint8_t, 256> t{};
    for (int x = 0; x < 256; x++) {
        t[size_t(x)] = ALawOfLinear(int16_t((x - 128) * 256));
    }
    return t;
}();

std::array<uint8_t, kWavHeaderSize> WavHeaderTemplate(int32_t decode)
{
    std::array<uint8_t, kWavHeaderSize> h;
    memcpy(h.data(), kWavHeader, sizeof kWavHeader);
    if (decode == 1) {
        h[34] = 16;
    }
    return h;
}

void *audioLoop(void *arg)
{
    int32_t encode = arg != nullptr ? *static_cast<int32_t *>(arg) : -1;
    pthread_setname_np(pthread_self(), "audioLoop");
    gLoopTid.store(int(gettid()));
    AudioLoopRunning.store(1);
    uint8_t block[kAudioBlockSize] = {};
    LoopFiles files;
    files.sock = UnixSocketBind(kAudioSocketPath, 0);
    if (files.sock < 0) {
        LOGF("Failed to create socket");
        AudioLoopRunning.store(0);
        SignalDecided();
        return nullptr;
    }
    // The description offers the audio track from now on.
    gAudioBeingSent.store(true);
    LOGD("Start audioLoop(): encode = %d, decodeFrom=%d", encode, decodeFrom);
    FrameRingPushAudio(block, kAudioBlockSize);
    FrameRingPushAudio(block, kAudioBlockSize);
    if (RecordAudioOption == 1) {
        // A link planted at the fixed path must not redirect the recording.
        files.wav = open(kAudioRecordPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        LOGW("START RECORD INPUT AUDIO!");
        if (files.wav >= 0) {
            std::array<uint8_t, kWavHeaderSize> h = WavHeaderTemplate(decodeFrom);
            WriteAll(files.wav, h.data(), h.size());
        }
    }
    isAacMode.store(ReadAacMode());
    if (isAacMode.load() != 0 && StartAacEncoder() == 0) {
        // A stored "1" must not stop the panel for good: it keeps its sound in A-law.
        LOGE("AAC encoder did not start: audio goes out as G.711 A-law");
        isAacMode.store(0);
        SetPayloadAudioRtsp();
    }
    SignalDecided();

    while (AudioLoopRunning.load() != 0) {
        if (MakeFdSelectReadWriteExcept(files.sock, 1, 0, 0) == 0) {
            continue;
        }
        int len = UnixSocketRecvFrom(files.sock, block, kAudioBlockSize, nullptr, 0, 0);
        if (len <= 0) {
            LOGD("No data on audio socket!");
            continue;
        }
        if (len < kAudioBlockSize) {
            LOGD("Underrun on audio socket: %d/%d", len, kAudioBlockSize);
        }
        // One datagram is handled in the mode it started with.
        bool aac = isAacMode.load() != 0;
        if (encode != 0) {
            if (aac) {
                if (gAacEncoder.EncoderRunning.load() == 1) {
                    SubmitAac(block, len);
                }
            } else {
                for (int i = 0; i < len; i++) {
                    block[i] = ALawTable[block[i]];
                }
            }
        }
        if (files.wav >= 0) {
            WriteAll(files.wav, block, size_t(len));
        }
        if (!aac) {
            FrameRingPushAudio(block, len);
        } else {
            std::lock_guard<std::mutex> lock(gAacEncoder.EncoderLock);
            if (gAacEncoder.FrameReady) {
                FrameRingPushAudio(gAacEncoder.AacHandOver.data, gAacEncoder.AacHandOver.length);
                gAacEncoder.FrameReady = 0;
            }
        }
    }
    LOGI("Exit audio loop!");
    return nullptr;
}

bool StartAudioLoop(int32_t *encode)
{
    std::lock_guard<std::mutex> ctl(gLoopCtl);
    if (gLoopThread.joinable()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(gDecidedLock);
        gDecided = false;
    }
    try {
        gLoopThread = std::thread(audioLoop, encode);
    } catch (...) {
        LOGE("audioLoop thread cannot be started");
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(gDecidedLock);
        gDecidedCv.wait(lock, [] { return gDecided; });
    }
    sched_param param{};
    int policy = 0;
    int res = pthread_getschedparam(gLoopThread.native_handle(), &policy, &param);
    if (res != 0) {
        LOGI("%s", strerror(res));
    }
    LOGI("PID %d priority is %d (res = %d)", gLoopTid.load(), param.sched_priority, res);
    return true;
}

void StopAudioLoop()
{
    std::lock_guard<std::mutex> ctl(gLoopCtl);
    AudioLoopRunning.store(0);
    if (gLoopThread.joinable()) {
        gLoopThread.join();
    }
    gAudioBeingSent.store(false);
}

json_t *GetAudioParamsJSON()
{
    json_t *data = json_object();
    json_object_set_new(data, "aac_enable", json_boolean(isAacMode.load() != 0));
    return MakeJsonReply(JSON_RESP_OK, data);
}

json_t *SetAudioParamsFromJSON(json_t *data)
{
    json_t *v = json_is_object(data) ? json_object_get(data, "aac_enable") : nullptr;
    if (!json_is_boolean(v)) {
        return GetAudioParamsJSON();
    }
    uint8_t want = json_is_true(v) ? 1 : 0;
    if ((isAacMode.load() != 0 ? 1 : 0) == want) {
        return GetAudioParamsJSON();
    }
    // The encoder first: a refused start leaves the store and the A-law stream as they were.
    if (want == 1 && StartAacEncoder() == 0) {
        LOGE("set_audio: AAC encoder did not start, audio stays G.711 A-law");
        return MakeJsonErrorReply(JSON_RESP_FAILED, json_string("AAC encoder did not start"));
    }
    char text[4];
    snprintf(text, sizeof text, "%d", want);
    StoreSetVar(nullptr, "aac_enable", text);
    // Players reconnect and get a description with the new codec.
    RtspCloseAllClients();
    isAacMode.store(ReadAacMode());
    if (isAacMode.load() == 0) {
        StopAacEncoder();
    }
    SetPayloadAudioRtsp();
    return GetAudioParamsJSON();
}
