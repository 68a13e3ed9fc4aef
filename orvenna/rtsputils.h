// Frame rings, the parameter-set cache, the SDP text and the small parsers of
// the RTSP server (one per wire format).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct StreamEntry;
struct RtpSession;

// ---------------------------------------------------------------- frame rings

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

// Non-zero while the audio encoder produces AAC.
extern std::atomic<uint8_t> isAacMode;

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

// ------------------------------------------------------- parameter-set cache

// x264 writes SPS units of 23-26 bytes; room for far bigger ones.
constexpr int kParamSetMax = 256;
constexpr int kParamSetBase64Max = ((kParamSetMax + 2) / 3) * 4 + 1;

struct ParamSetCache {
    char profileLevelId[12];
    int32_t seiLen, spsLen, ppsLen;
    uint8_t sei[kParamSetMax], sps[kParamSetMax], pps[kParamSetMax];
    char spsBase64[kParamSetBase64Max], ppsBase64[kParamSetBase64Max];
};

// Returns 0 stored (or unchanged), -1 refused (bad index, empty or too long).
int ParamSetCacheSetSei(int32_t k, const uint8_t *unit, int32_t length);
int ParamSetCacheSetSps(int32_t k, const uint8_t *unit, int32_t length);
int ParamSetCacheSetPps(int32_t k, const uint8_t *unit, int32_t length);
// A consistent copy of entry k; an empty record for an index without entry.
ParamSetCache ParamSetCacheGet(int32_t k);
void ParamSetCacheReset();

// Audio codec from the settings store key "aac_enable".
uint8_t ReadAacMode();
int GetAacFrameSamples();

// -------------------------------------------------------------- RTSP client

// Write side of one RTSP connection: replies (main thread) and interleaved
// RTP (senders) go out whole under writeLock, so '$' frames never interleave.
struct RtspLink {
    std::mutex writeLock;
    std::atomic<bool> broken{false};  // a write failed or stalled: close on the next pass
};

constexpr int kRtspBufSize = 4096;
constexpr int kSchemeSize = 20;
constexpr int kUserSize = 80;
// Bearer tokens (root's hash field: 106 chars for SHA-512) up to 235 chars.
constexpr int kTokenMax = 235;
constexpr int kPasswordSize = kTokenMax + 1;

struct RtspClient {
    char inBuf[kRtspBufSize];
    int32_t inLen;
    char outBuf[kRtspBufSize];
    int32_t outLen;
    int32_t fd;
    sockaddr_in peer;
    char peerText[16];
    int32_t channel;
    int32_t state;
    int32_t sessionId;
    int32_t cseq;
    int32_t authFailures;
    char scheme[kSchemeSize];
    char user[kUserSize];
    char password[kPasswordSize];
    char cachedUser[kUserSize];
    char cachedPassword[kPasswordSize];
    int32_t interleavedSkip;  // bytes of a client '$' frame still to discard
    uint8_t interleavedHead[3];  // start of a '$' frame header cut by a read
    int32_t interleavedHeadLen;
    bool closeAfterWrite;
    RtspLink link;
    RtpSession *rtpSessions;
    RtspClient *next;
};

enum RtspMethod {
    RTSP_DESCRIBE = 0,
    RTSP_ANNOUNCE = 1,
    RTSP_GET_PARAMETER = 2,
    RTSP_OPTIONS = 3,
    RTSP_PAUSE = 4,
    RTSP_PLAY = 5,
    RTSP_RECORD = 6,
    RTSP_REDIRECT = 7,
    RTSP_SETUP = 8,
    RTSP_SET_PARAMETER = 9,
    RTSP_TEARDOWN = 10,
};

enum RtspState { RTSP_STATE_INIT = 0, RTSP_STATE_READY = 1, RTSP_STATE_PLAYING = 2 };

const char *RtspStatusText(int code);
const char *RtspStateName(int state);

// ------------------------------------------------------------------ parsers

// Method code of the request line, -1 when unknown or unreadable.
int RtspValidateMethod(const char *request);
// The CSeq value; 0 found, -1 missing or not a number.
int RtspParseCSeq(const char *request, int32_t *cseq);
// "Session" header: 0 none, 1 a number read into *id, -1 present but unreadable.
int RtspParseSessionHeader(const char *request, int32_t *id);
// Request URI (second word of the request line) into uri; 0 or -1.
int RtspRequestUri(const char *request, char *uri, size_t size);
// 0 ok, -1 no URL word, 1 not an rtsp:// URL with a path.
int ParseUrl(const char *request, char *host, size_t hostSize, int32_t *port, char *path, size_t pathSize);
// Channel (0 "ch0", 1 "ch1") named by a path segment of the request URI; -1 none.
int RtspUriChannel(const char *request);
// Payload of the track the request URI names ("trackID=0" 96, 1: 8, 2: 98); -1 none.
int RtspUriTrack(const char *request);

struct RtspAuth {
    char scheme[kSchemeSize];
    char user[kUserSize];
    char password[kPasswordSize];
};
// Reads the "Authorization: " header; 0 understood, -13 refused.
int RtspParseAuthorizationText(const char *request, bool fromLoopback, RtspAuth *out);
// Copy of the request for the log with the Authorization value replaced.
void RtspRedactRequest(const char *request, char *out, size_t size);

// Length of the interleaved frame at the front of data ("$", channel, 16-bit
// length): total bytes the frame occupies, or 0 when fewer than 4 bytes.
int32_t RtspInterleavedFrameSize(const uint8_t *data, int32_t length);

// ---------------------------------------------------------------------- SDP

// Writes the description into buf (cap bytes); its length.
int BuildSdp(char *buf, size_t cap, const RtspClient *client, const char *localIp);
// The same from explicit inputs (tests).
int BuildSdpText(char *buf, size_t cap, const ParamSetCache &ps, bool aac, const char *peerIp,
                 const char *localIp, const char *sessionIdText);
void SdpMakeSessionIdText(char *out, size_t size);
