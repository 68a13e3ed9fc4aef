// RTP side of the streaming server: the transport of one track, its sending
// handle, the task list the senders walk, the packetiser and the sender threads.
#pragma once

#include <netinet/in.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "rtsputils.h"

struct RtspClient;

// Write side of one RTSP connection: replies (main thread) and interleaved
// RTP (senders) go out whole under writeLock, so '$' frames never interleave.
// Nothing waits on a slow peer: what its socket does not take at once waits
// in the link's own queue (bounded for RTP; replies are always kept).
struct RtspLink {
    std::mutex writeLock;
    std::atomic<bool> broken{false};  // a write failed or stalled: close on the next pass
    std::atomic<int32_t> queued{0};   // bytes waiting in queue (read without the lock)
    std::string queue;                // under writeLock
    timespec lastProgress{};          // under writeLock: last time the socket took bytes
    uint32_t dropped = 0;             // under writeLock: RTP packets dropped for a full queue
};

// RTP bytes a link may hold for a viewer that reads slower than we send:
// more than one key frame of the main stream.
constexpr int32_t kLinkQueueMax = 768 * 1024;
// A link whose queue has not moved for this long is given up.
constexpr int kLinkStallMs = 5000;

// Sends or queues data on the link. rtp: may be dropped when the queue is
// full. 0 sent or queued, 1 dropped, -1 the link is broken.
int RtspLinkSend(RtspLink *link, int fd, const void *data, int32_t length, bool rtp);
// Hands the socket what it takes of the queue now; -1 when the link broke.
int RtspLinkFlush(RtspLink *link, int fd);
// Bytes an RTP send could queue now.
int32_t RtspLinkRoom(RtspLink *link);

enum RtpTransportType { RTP_TRANSPORT_NONE = 0, RTP_TRANSPORT_UDP = 1, RTP_TRANSPORT_TCP = 2 };

struct RtpTransport {
    int32_t type;
    in_addr destination;
    int32_t clientRtpPort;   // TCP: interleaved RTP channel
    int32_t clientRtcpPort;  // TCP: interleaved RTCP channel
    int32_t serverRtpPort;
    int32_t serverRtcpPort;
    int32_t rtpFd;
    int32_t rtcpFd;
    int32_t multicast;
};

struct RtpHandle {
    int32_t fd;  // not owned
    int32_t transportType;
    int32_t rtpChannel;
    sockaddr_in destination;
    int32_t channel;
    int32_t payloadType;
    uint32_t ssrc;
    uint32_t seq;
    uint32_t timestamp;
    // Monotonic times of the last two frames sent (the wall clock steps).
    timespec prevTime;
    timespec curTime;
    RtspLink *link;  // TCP: the connection's write side (owned by the client)
    // Video: capture time (encoder PTS, microseconds) the timestamp is based on.
    bool ptsBased;
    uint64_t basePts;
    uint32_t baseTimestamp;
    uint64_t lastPts;
    bool waitKeyFrame;  // packets were dropped: nothing until the next key frame
    int32_t refused;    // UDP: sends refused (the peer's ICMP) since firstRefusedMs
    int64_t firstRefusedMs;
    bool reapRefused;   // UDP: a session refused often enough ends (not the call service)
    std::atomic<bool> *dead;  // set when the session should end (owned by the client)
    int32_t rtcpFd;     // UDP: where the client's receiver reports come (not owned)
    bool sawRtcp;       // the client sends receiver reports
    int64_t lastRtcpMs; // monotonic time of the last one
};

struct RtpSession {
    RtpHandle *handle;
    RtpTransport transport;
    std::atomic<uint8_t> held;
    RtpSession *next;
};

constexpr int kRtpPacketSize = 1419;  // 4-byte interleave prefix + 12 header + payload
constexpr int kRtpMaxBody = 1400;     // NAL body bytes per packet / fragment
// Time budgets of writes on an RTSP connection.
constexpr int kRtpWriteBudgetMs = 500;
constexpr int kReplyWriteBudgetMs = 2000;

RtpSession *RtpSessionNew();
RtpSession *RtpSessionListTail(RtpSession *head);
RtpSession *RtspAddRtpSession(RtspClient *client);

// 0 or -4. The destination comes from "destination="/"address=" only for a
// client on 127.0.0.1; other clients are sent to their own address.
int RtpParseTransport(RtpTransport *transport, const char *request, const sockaddr_in *peer);
int RtpTransportAllocPorts(RtpTransport *transport);
void RtpTransportClose(RtpTransport *transport);
RtpHandle *RtpHandleCreate(RtspClient *client, RtpTransport *transport, int32_t payloadType);
void RtpHandleFree(RtpHandle *handle);
int RtspStartRtpSessions(RtspClient *client);
void RtspCloseRtpSessions(RtspClient *client);
int SendPacket(RtpHandle *handle, uint8_t *packet, int32_t length);

uint32_t GetRandom32();

// ---------------------------------------------------------------- task list

struct TaskListElement {
    TaskListElement *prev;
    TaskListElement *next;
    pthread_mutex_t mutex;
    RtpSession *session;
};

void TaskListAddElement(RtpSession *session);
void TaskListRemoveSession(RtpSession *session);
void TaskListRemoveElement(TaskListElement *element);
int TaskListCount();

// ------------------------------------------------------------------ senders

extern TaskInfo *AudioTaskInfo;

void StartRtpSenders(const StreamEntry *entries, int32_t count);
// Ends and joins the sender threads (tests and the fixture producer; the
// program's senders run until the process ends).
void StopRtpSenders();
void SetPayloadAudioRtsp();
void *RtpSenderThread(void *taskInfo);

// FU-A fragments sent in one UDP segmentation-offload call (under 64 KB).
constexpr int kGsoFragments = 44;
constexpr int kFuPacketSize = 12 + 2 + kRtpMaxBody;

// Per-sender state that one RtpSenderThread owns.
struct RtpSenderState {
    uint8_t stapBuf[kRtpPacketSize];
    uint8_t packetBuf[kRtpPacketSize];
    uint8_t gsoBuf[kGsoFragments * kFuPacketSize];  // full-size fragments back to back
    int32_t drift;
};

// Packetises one frame to one track; 0, or 1 on an unknown payload type, a
// malformed AAC frame or a packet that failed to go out.
int RtpSendFrame(RtpSenderState *st, RtpHandle *handle, const FrameSlot *frame, int32_t ring);
// Stamps a frame: video from its capture time (pts, microseconds) on the
// 90 kHz clock, audio by its samples; monotonic and continuous.
void RtpStampCapturedFrame(RtpHandle *handle, const FrameSlot &frame);
// A UDP client that sent receiver reports and then none for this long is gone.
constexpr int kRtcpSilenceMs = 60000;
// Reads the receiver reports waiting on the handle's RTCP socket (a sign of
// life); ends the session of a reporting client gone silent. 1 when it ended.
int RtpCheckReceiverReports(RtpHandle *handle);

// UDP sends refused within the window after which the session ends.
constexpr int kRtpRefusedMax = 5;
constexpr int kRtpRefusedWindowMs = 10000;
