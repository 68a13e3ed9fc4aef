/*
 * Composes the text that tells an RTSP client what it can receive: one H.264 track and, while
 * audio is being sent, one AAC or PCMA track. BuildSdp collects the live state, which is the
 * session id, the parameter sets of the client's channel and the audio flags, and passes it to
 * BuildSdpText. That function only formats its arguments, so equal inputs give equal text.
 */
#include "sdp.h"

#include <sys/time.h>

#include <cstdio>

#include "audiomode.h"
#include "framering.h"
#include "paramsets.h"
#include "rtspservice.h"

// ---------------------------------------------------------------------- SDP

void SdpMakeSessionIdText(char *out, size_t size)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Single precision on purpose: the id is a multiple of 256, stable for ~4 minutes.
    float now = float(tv.tv_sec);
    // The constant is itself a multiple of 256, so only the clock is rounded. 1700000000 gives
    // 3908988672, and so does 1700000060.
    float id = now + 2208988672.0f;
    snprintf(out, size, "%.0f", double(id));
}

int BuildSdpText(char *buf, size_t cap, const ParamSetCache &ps, bool aac, const char *peerIp, const char *localIp,
                 const char *sessionIdText, bool audio)
{
    // The local address goes into the origin line and the peer's into the connection line. The
    // trackID tells the codec: 0 video, 1 PCMA, 2 AAC.
    int n = snprintf(buf, cap,
                     "v=0\r\n"
                     "o=- %s %s IN IP4 %s\r\n"
                     "s=Unnamed\r\n"
                     "i=N/A\r\n"
                     "c=IN IP4 %s\r\n"
                     "a=recvonly\r\n"
                     "m=video 0 RTP/AVP 96\r\n"
                     "a=rtpmap:96 H264/90000\r\n"
                     "a=fmtp:96 packetization-mode=1;profile-level-id=%s;sprop-parameter-sets=%s,%s;\r\n"
                     "a=control:trackID=0\r\n"
                     "%s",
                     sessionIdText, sessionIdText, localIp, peerIp, ps.profileLevelId, ps.spsBase64, ps.ppsBase64,
                     !audio ? ""
                     : aac ? "m=audio 0 RTP/AVP 98\r\n"
                           "a=rtpmap:98 mpeg4-generic/8000/1\r\n"
                           "a=fmtp:98 streamtype=5; profile-level-id=15; mode=AAC-hbr; sizeLength=13; "
                           "indexLength=3; indexDeltaLength=3; config=1588;\r\n"
                           "a=control:trackID=2\r\n"
                         : "m=audio 0 RTP/AVP 8\r\n"
                           "a=rtpmap:8 PCMA/8000/1\r\n"
                           "a=control:trackID=1\r\n");
    if (n < 0) {
        return 0;
    }
    // snprintf returns the length it wanted: with cap 512 and 700 wanted, 511 characters are in
    // buf, and that is returned. cap must be at least 1.
    return size_t(n) < cap ? n : int(cap) - 1;
}

int BuildSdp(char *buf, size_t cap, const RtspClient *client, const char *localIp)
{
    static char SdpSessionIdText[32];
    SdpMakeSessionIdText(SdpSessionIdText, sizeof SdpSessionIdText);
    ParamSetCache ps = ParamSetCacheGet(VideoRingForChannel(client->channel));
    // Relaxed order is enough because the flag only chooses between two texts.
    return BuildSdpText(buf, cap, ps, isAacMode.load(std::memory_order_relaxed) != 0, client->peerText, localIp,
                        SdpSessionIdText, gAudioBeingSent.load());
}
