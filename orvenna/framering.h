// The frame rings between the encoder's stream pump (and the audio loop) and
// the RTP senders: two slots per ring, one producer, one consumer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

struct StreamEntry;

struct FrameSlot {
    uint8_t *data;      // points into the ring's slot buffer
    int32_t keyFrame;   // 1 for an IDR slice
    int32_t length;     // bytes in data, start code included
    uint64_t pts;       // encoder time stamp (microseconds)
};

constexpr int kRingSlots = 2;
constexpr int kVideoRings = 2;
constexpr int kAudioSlotSize = 527;
constexpr int kAudioFrameMax = 512;

// Sender argument. Payload is switched by the D-Bus thread (set_audio) while
// the audio sender reads it.
struct TaskInfo {
    std::atomic<int32_t> Payload;  // 96 video, 8 A-law, 98 AAC
    int32_t index;                 // video: ordinal among the H.264 entries; audio: 0
    int32_t ring;                  // video ring (and cache entry) of that stream, -1 none
};

void FrameRingInit(const StreamEntry *entries, int32_t count);
// Frees the ring buffers again (tests and the fixture producer only).
void FrameRingReset();
int FrameRingPushVideo(int32_t k, const uint8_t *data, int32_t length, int32_t keyFrame, uint64_t pts);
int FrameRingPushAudio(const uint8_t *data, int32_t length);
// Oldest queued frame of the task's ring into *out; its length, 0 when empty.
int32_t FrameRingPop(TaskInfo *taskInfo, FrameSlot *out);
// Waits up to `timeout` for a frame to be queued in the task's ring.
void FrameRingWait(TaskInfo *taskInfo, std::chrono::milliseconds timeout);
// Slot buffer size of video ring k (0: ring without buffers).
int32_t FrameRingCapacity(int32_t k);

// Video ring of the n-th H.264 entry of the stream table: its position among
// the H.264/H.265 entries, or -1 when there is no such entry or no ring for it.
int32_t VideoRingForChannel(const StreamEntry *entries, int32_t count, int32_t n);
int32_t VideoRingForChannel(int32_t n);  // over the published stream table

