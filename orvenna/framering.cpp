/*
 * Hands encoded frames from producers to consumers through small rings, one for each video stream
 * and one for audio. A push copies the frame into a slot and drops it when the ring is full; a pop
 * lends out a pointer into the slot, which stays counted as occupied until the consumer's next
 * pop. Video rings rely on an atomic count between one producer and one consumer, while the audio
 * ring is guarded by AudioRingMutex. FrameRingInit has to provide the slot buffers before video
 * pushes can succeed, and FrameRingReset frees them, so neither may overlap with use of the rings.
 */
#include "framering.h"

#include <time.h>

#include <condition_variable>
#include <cstring>

#include "logger.h"
#include "main_globals.h"
#include "parse_cla.h"

static const char kLogFile[] = "rtsputils.c";

// ---------------------------------------------------------------- frame rings

namespace {

// The count is what both sides share: a release update of it publishes or gives back a slot, and
// the acquire load on the other side makes the slot's contents visible. The indices need no
// atomics because each belongs to one side.
struct VideoRing {
    FrameSlot slots[kRingSlots];
    int32_t capacity;  // bytes per slot buffer, 0 without buffers
    std::atomic<int32_t> count;  // queued + held slots
    int32_t readIndex;   // consumer only
    int32_t writeIndex;  // producer only
    bool holding;        // consumer only: a slot is handed out
    std::mutex waitLock;
    std::condition_variable queued;
};

struct AudioSlot {
    uint8_t data[kAudioSlotSize];
    int32_t length;
};

struct AudioRingState {
    AudioSlot slots[kRingSlots];
    int32_t count;  // queued + held
    int32_t readIndex;
    int32_t writeIndex;
    bool holding;
    std::condition_variable queued;  // with AudioRingMutex
};

VideoRing gVideoRings[kVideoRings];
AudioRingState gAudioRing;

bool ValidRing(int32_t k) { return k >= 0 && k < kVideoRings; }

}  // namespace

namespace {

// Writes the indices of both sides without synchronisation, so producer and consumer must be idle.
void EmptyRing(VideoRing &r)
{
    r.count.store(0);
    r.readIndex = r.writeIndex = 0;
    r.holding = false;
}

void EmptyAudioRing()
{
    std::lock_guard<std::mutex> lock(AudioRingMutex);
    gAudioRing.count = gAudioRing.readIndex = gAudioRing.writeIndex = 0;
    gAudioRing.holding = false;
}

}  // namespace

// Assigns rings to the H264 and H265 entries in table order. Existing buffer pointers are
// overwritten, so FrameRingReset must come before a repeated call.
void FrameRingInit(const StreamEntry *entries, int32_t count)
{
    int32_t k = 0;
    for (int32_t i = 0; entries != nullptr && i < count && k < kVideoRings; i++) {
        if (entries[i].payload != PAYLOAD_H264 && entries[i].payload != PAYLOAD_H265) {
            continue;
        }
        // The ring number is used up even if the size is then refused. This keeps numbering in
        // step with VideoRingForChannel; the refused ring keeps capacity 0 after a reset and
        // rejects pushes.
        VideoRing &r = gVideoRings[k++];
        // One byte per pixel is the upper limit for an encoded frame: 1920 x 1080 gives slots of
        // 2073600 bytes.
        int64_t size = int64_t(entries[i].width) * entries[i].height;
        if (size <= 0 || size > (int64_t(1) << 28)) {
            LOGE("FrameRingInit: bad frame size %dx%d for ring %d", entries[i].width, entries[i].height, k - 1);
            continue;
        }
        for (FrameSlot &s : r.slots) {
            s = FrameSlot{new uint8_t[size], 0, 0, 0};
        }
        r.capacity = int32_t(size);
        EmptyRing(r);
    }
    EmptyAudioRing();
}

// Pointers obtained from FrameRingPop for video dangle after this call.
void FrameRingReset()
{
    for (VideoRing &r : gVideoRings) {
        for (FrameSlot &s : r.slots) {
            delete[] s.data;
            s = FrameSlot{};
        }
        r.capacity = 0;
        EmptyRing(r);
    }
    EmptyAudioRing();
}

int32_t FrameRingCapacity(int32_t k) { return ValidRing(k) ? gVideoRings[k].capacity : 0; }

int FrameRingPushVideo(int32_t k, const uint8_t *data, int32_t length, int32_t keyFrame, uint64_t pts)
{
    if (!ValidRing(k) || data == nullptr || length <= 0) {
        return -1;
    }
    VideoRing &r = gVideoRings[k];
    // The acquire pairs with the release in FrameRingPop, so the consumer has finished with a slot
    // before it is overwritten here.
    if (r.capacity == 0 || r.count.load(std::memory_order_acquire) >= kRingSlots) {
        return -1;
    }
    if (length > r.capacity) {
        LOGW("FrameRingPushVideo: frame of %d bytes exceeds ring %d slot of %d bytes, dropped", length, k, r.capacity);
        return -1;
    }
    FrameSlot &s = r.slots[r.writeIndex];
    memcpy(s.data, data, size_t(length));
    s.keyFrame = keyFrame ? 1 : 0;
    s.length = length;
    s.pts = pts;
    // Flipping between 0 and 1 fits a ring of exactly two slots; another kRingSlots would need a
    // modulo step here and in the other push and pop paths.
    r.writeIndex ^= 1;
    // Must follow the slot writes, since the consumer may read the slot as soon as it sees the new
    // count.
    r.count.fetch_add(1, std::memory_order_release);
    {
        // The empty locked section closes a gap: the count changes outside waitLock, so without it
        // the notify could fall between a waiter's check of the count and its going to sleep, and
        // be lost.
        std::lock_guard<std::mutex> lock(r.waitLock);
    }
    r.queued.notify_one();
    return 0;
}

int FrameRingPushAudio(const uint8_t *data, int32_t length)
{
    if (data == nullptr || length <= 0) {
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(AudioRingMutex);
        if (gAudioRing.count >= kRingSlots) {
            return -1;
        }
        AudioSlot &s = gAudioRing.slots[gAudioRing.writeIndex];
        // Unlike video, an overlong audio frame is cut to kAudioFrameMax and still queued.
        int32_t n = length < kAudioFrameMax ? length : kAudioFrameMax;
        memcpy(s.data, data, size_t(n));
        s.length = n;
        gAudioRing.writeIndex ^= 1;
        gAudioRing.count++;
    }
    gAudioRing.queued.notify_one();
    return 0;
}

// Returns the length of the next frame, or 0 if there is none. Each call first gives back the slot
// lent by the previous one, so that frame's data must no longer be used, even when this call
// returns 0.
int32_t FrameRingPop(TaskInfo *taskInfo, FrameSlot *out)
{
    if (taskInfo == nullptr || out == nullptr) {
        return 0;
    }
    if (taskInfo->Payload.load(std::memory_order_relaxed) == 96) {
        int32_t k = taskInfo->ring;
        if (!ValidRing(k)) {
            return 0;
        }
        VideoRing &r = gVideoRings[k];
        // With two frames queued, the first pop leaves the count at 2 and the producer stays
        // blocked; the second pop lowers it to 1 and lends the other slot.
        if (r.holding) {
            r.holding = false;
            r.count.fetch_sub(1, std::memory_order_release);
        }
        if (r.count.load(std::memory_order_acquire) == 0) {
            return 0;
        }
        *out = r.slots[r.readIndex];
        r.readIndex ^= 1;
        r.holding = true;
        return out->length;
    }
    std::lock_guard<std::mutex> lock(AudioRingMutex);
    if (gAudioRing.holding) {
        gAudioRing.holding = false;
        gAudioRing.count--;
    }
    if (gAudioRing.count == 0) {
        return 0;
    }
    // The pointer outlives the lock. The slot stays counted while held, so FrameRingPushAudio
    // cannot choose it for writing.
    AudioSlot &s = gAudioRing.slots[gAudioRing.readIndex];
    *out = FrameSlot{s.data, 0, s.length, 0};
    gAudioRing.readIndex ^= 1;
    gAudioRing.holding = true;
    return s.length;
}

void FrameRingWait(TaskInfo *taskInfo, std::chrono::milliseconds timeout)
{
    if (taskInfo->Payload.load(std::memory_order_relaxed) == 96) {
        if (!ValidRing(taskInfo->ring)) {
            struct timespec ts = {0, long(timeout.count()) * 1000000L};
            nanosleep(&ts, nullptr);
            return;
        }
        VideoRing &r = gVideoRings[taskInfo->ring];
        std::unique_lock<std::mutex> lock(r.waitLock);
        // A held slot is still in the count but is not new data: while holding one, the wait ends
        // only at a count of 2. Reading `holding` here requires the caller to be the ring's
        // consumer.
        int32_t held = r.holding ? 1 : 0;
        r.queued.wait_for(lock, timeout, [&] { return r.count.load(std::memory_order_acquire) > held; });
        return;
    }
    std::unique_lock<std::mutex> lock(AudioRingMutex);
    gAudioRing.queued.wait_for(lock, timeout,
                               [&] { return gAudioRing.count > (gAudioRing.holding ? 1 : 0); });
}

// Finds the ring of the n-th H264 entry, counting from 0. H265 entries advance the ring index but
// not the channel: for H265, H264 and n = 0 the index is 1. Gives -1 if there is no such entry or
// its index has no ring.
int32_t VideoRingForChannel(const StreamEntry *entries, int32_t count, int32_t n)
{
    int32_t videoIndex = 0;
    int32_t h264Index = 0;
    for (int32_t i = 0; entries != nullptr && i < count; i++) {
        int32_t p = entries[i].payload;
        if (p != PAYLOAD_H264 && p != PAYLOAD_H265) {
            continue;
        }
        if (p == PAYLOAD_H264) {
            if (h264Index == n) {
                return videoIndex < kVideoRings ? videoIndex : -1;
            }
            h264Index++;
        }
        videoIndex++;
    }
    return -1;
}

int32_t VideoRingForChannel(int32_t n)
{
    StreamTable *t = GetStreamTable();
    if (t == nullptr) {
        return -1;
    }
    return VideoRingForChannel(t->entries, t->count, n);
}

