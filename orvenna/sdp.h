// The session description of DESCRIBE.
#pragma once

#include <cstddef>

#include "paramsets.h"

struct RtspClient;

// Writes the description into buf (cap bytes); its length.
int BuildSdp(char *buf, size_t cap, const RtspClient *client, const char *localIp);
// The same from explicit inputs (tests).
// audio: whether the audio track is offered (only while audio is being sent).
int BuildSdpText(char *buf, size_t cap, const ParamSetCache &ps, bool aac, const char *peerIp,
                 const char *localIp, const char *sessionIdText, bool audio = true);
void SdpMakeSessionIdText(char *out, size_t size);
