// The RTSP/1.0 server of orvenna: served from the main loop, no thread of its own.
#pragma once

#include <cstdint>
#include <mutex>

#include "rtsputils.h"

constexpr int kRtspMaxClients = 11;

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
// Handles freshly received bytes (interleaved frames and one request).
RtspAfter RtspHandleInput(RtspClient *client);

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
