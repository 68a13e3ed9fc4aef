// The RTSP/1.0 server of orvenna: served from the main loop, no thread of its own.
#pragma once

#include <netinet/in.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "rtputils.h"
#include "rtsputils.h"

constexpr int kRtspMaxClients = 11;
// Of those, the last is kept for the call service on 127.0.0.1.
constexpr int kRtspMaxRemoteClients = kRtspMaxClients - 1;
// A connection that has sent no authorised request by then is closed; a
// request that has not ended by then too.
constexpr int kRtspLoginTimeoutMs = 10000;
// Connections accepted (or refused) per pass: a flood is refused in batches
// and the connected clients are served in the same pass.
constexpr int kRtspAcceptsPerPass = 64;
// Tracks one connection may set up: its channel's video and audio.
constexpr int kRtspMaxTracks = 2;

// One RTSP connection. Fields are the main loop's (under RtspClientListMutex)
// except link (its own lock) and rtpDead (set by the senders).
struct RtspClient {
    char inBuf[kRtspBufSize];  // the request being handled, NUL-terminated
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
    uint8_t interleavedHead[3];  // unused: cut '$' headers wait in rxBuf
    int32_t interleavedHeadLen;
    bool closeAfterWrite;
    // Bytes received and not handled yet: pipelined requests, a request cut
    // by the network, '$' frames.
    char rxBuf[kRtspBufSize];
    int32_t rxLen;
    timespec acceptedAt;
    timespec partialSince;  // rxLen > 0 since then
    timespec holdUntil;     // password guesses from this address: wait until then
    bool authorised;        // an authorised request was answered
    std::atomic<bool> rtpDead{false};  // a UDP viewer's sends were refused: end the session
    RtspLink link;
    RtpSession *rtpSessions;
    RtspClient *next;
};

extern std::mutex RtspClientListMutex;

// One pass: accept at most one connection, serve each client that has input.
void HandleRtspSession(int listenFd);
// Closes every client (D-Bus thread, audio codec change).
void RtspCloseAllClients();
int RtspClientCount();

// What the handling of one received message asks for.
enum RtspAfter { RTSP_KEEP = 0, RTSP_CLOSE = 1, RTSP_CLOSE_AFTER_WRITE = 2 };

// Creates a client for a connected socket (nullptr when getpeername fails).
RtspClient *RtspClientNew(int fd);
void RtspClientFree(RtspClient *client);
// Handles the request in client->inBuf (inLen bytes), queueing replies in outBuf.
RtspAfter RtspHandleRequest(RtspClient *client);
// Handles freshly received bytes (inBuf, inLen) after those kept from before:
// interleaved frames are skipped, every whole request answered in order, a
// partial one kept for the next read.
RtspAfter RtspHandleInput(RtspClient *client);
// Whether kept bytes hold a whole request (or '$' frame) not handled yet.
bool RtspHasPendingRequest(const RtspClient *client);

int RtspStatusLine(char *buf, size_t size, int code, int cseq);
int RtspOutBufferWrite(const char *data, int length, RtspClient *client);
void RtspSendError(int code, RtspClient *client);
int RtspCopyDate(char *dst, size_t size, const char *request);
int RtspCheckSession(RtspClient *client);
int RtspParseChannel(RtspClient *client);
int RtspParseTrack(RtspClient *client, int32_t *payload);
int RtspParseAuthorization(RtspClient *client);
int RtspCheckCredentials(RtspClient *client);
int RtspCompareCachedCredentials(RtspClient *client);
void RtspCacheCredentials(RtspClient *client);
void RtspClearCredentials(RtspClient *client);
int RtspCountAuthFailure(RtspClient *client);
int32_t RtspNewSessionId();

// Root's hash field of a shadow file: 0 found, -1 unreadable or no root line.
int RtspReadRootHash(const char *path, char *out, size_t size);
// Whether a shadow hash field is a real crypt hash (not "!", "*", "", "!$6$...").
bool RtspIsCryptHash(const char *field);
