// The RTSP server's utilities, one header per concern; this header takes them all.
//   framering.h   frame rings between the pump/audio loop and the senders
//   paramsets.h   parameter-set cache
//   audiomode.h   audio codec setting and the "audio is being sent" flag
//   rtspmessage.h message framing, header locate/parse/format
//   sdp.h         the session description
// Here: status texts and the request parsers the server uses.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "audiomode.h"
#include "framering.h"
#include "paramsets.h"
#include "rtspmessage.h"
#include "sdp.h"

constexpr int kRtspBufSize = 4096;
constexpr int kSchemeSize = 20;
constexpr int kUserSize = 80;
// Bearer tokens (root's hash field: 106 chars for SHA-512) up to 235 chars.
constexpr int kTokenMax = 235;
constexpr int kPasswordSize = kTokenMax + 1;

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

