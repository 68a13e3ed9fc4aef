// RTP side of the streaming server: the transport of one track, its sending
// handle, the task list the senders walk, the packetiser and the sender threads.
#pragma once

#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "rtsputils.h"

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
// Advances the handle's timestamp for a frame sent now (monotonic clock).
void RtpStampFrame(RtpSenderState *st, RtpHandle *handle, int32_t frameLength, const timespec &now);
