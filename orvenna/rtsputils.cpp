#include "rtsputils.h"

#include <strings.h>
#include <sys/time.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base64.h"
#include "logger.h"
#include "main_globals.h"
#include "parse_cla.h"
#include "utils.h"

static const char kLogFile[] = "rtsputils.c";

std::atomic<uint8_t> isAacMode{0};

// ---------------------------------------------------------------- frame rings

namespace {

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

void FrameRingInit(const StreamEntry *entries, int32_t count)
{
    int32_t k = 0;
    for (int32_t i = 0; entries != nullptr && i < count && k < kVideoRings; i++) {
        if (entries[i].payload != PAYLOAD_H264 && entries[i].payload != PAYLOAD_H265) {
            continue;
        }
        VideoRing &r = gVideoRings[k++];
        int64_t size = int64_t(entries[i].width) * entries[i].height;
        if (size <= 0 || size > (int64_t(1) << 28)) {
            LOGE("FrameRingInit: bad frame size %dx%d for ring %d", entries[i].width, entries[i].height, k - 1);
            continue;
        }
        for (FrameSlot &s : r.slots) {
            s = FrameSlot{new uint8_t[size], 0, 0, 0};
        }
        r.capacity = int32_t(size);
        r.count.store(0);
        r.readIndex = r.writeIndex = 0;
        r.holding = false;
    }
    std::lock_guard<std::mutex> lock(AudioRingMutex);
    gAudioRing.count = gAudioRing.readIndex = gAudioRing.writeIndex = 0;
    gAudioRing.holding = false;
}

void FrameRingReset()
{
    for (VideoRing &r : gVideoRings) {
        for (FrameSlot &s : r.slots) {
            delete[] s.data;
            s = FrameSlot{};
        }
        r.capacity = 0;
        r.count.store(0);
        r.readIndex = r.writeIndex = 0;
        r.holding = false;
    }
    std::lock_guard<std::mutex> lock(AudioRingMutex);
    gAudioRing.count = gAudioRing.readIndex = gAudioRing.writeIndex = 0;
    gAudioRing.holding = false;
}

int32_t FrameRingCapacity(int32_t k) { return ValidRing(k) ? gVideoRings[k].capacity : 0; }

int FrameRingPushVideo(int32_t k, const uint8_t *data, int32_t length, int32_t keyFrame, uint64_t pts)
{
    if (!ValidRing(k) || data == nullptr || length <= 0) {
        return -1;
    }
    VideoRing &r = gVideoRings[k];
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
    r.writeIndex ^= 1;
    r.count.fetch_add(1, std::memory_order_release);
    {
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
        int32_t n = length < kAudioFrameMax ? length : kAudioFrameMax;
        memcpy(s.data, data, size_t(n));
        s.length = n;
        gAudioRing.writeIndex ^= 1;
        gAudioRing.count++;
    }
    gAudioRing.queued.notify_one();
    return 0;
}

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
        int32_t held = r.holding ? 1 : 0;
        r.queued.wait_for(lock, timeout, [&] { return r.count.load(std::memory_order_acquire) > held; });
        return;
    }
    std::unique_lock<std::mutex> lock(AudioRingMutex);
    gAudioRing.queued.wait_for(lock, timeout,
                               [&] { return gAudioRing.count > (gAudioRing.holding ? 1 : 0); });
}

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

// ------------------------------------------------------- parameter-set cache

namespace {

struct CacheEntry {
    std::mutex lock;
    ParamSetCache ps;
};
CacheEntry gCache[kVideoRings];

enum UnitKind { UNIT_SEI, UNIT_SPS, UNIT_PPS };

int CacheSet(UnitKind kind, int32_t k, const uint8_t *unit, int32_t length)
{
    static const char *const kNames[] = {"SEI", "SPS", "PPS"};
    if (!ValidRing(k) || unit == nullptr || length <= 0) {
        return -1;
    }
    if (length > kParamSetMax) {
        // Logged once per size, the encoder repeats its units before every IDR.
        static std::atomic<int32_t> lastLogged[3];
        if (lastLogged[kind].exchange(length) != length) {
            LOGW("ParamSetCache: %s of %d bytes for stream %d does not fit in %d bytes, not cached", kNames[kind],
                 length, k, kParamSetMax);
        }
        return -1;
    }
    CacheEntry &e = gCache[k];
    std::lock_guard<std::mutex> lock(e.lock);
    ParamSetCache &ps = e.ps;
    uint8_t *dst = kind == UNIT_SEI ? ps.sei : kind == UNIT_SPS ? ps.sps : ps.pps;
    int32_t &len = kind == UNIT_SEI ? ps.seiLen : kind == UNIT_SPS ? ps.spsLen : ps.ppsLen;
    if (len == length && memcmp(dst, unit, size_t(length)) == 0) {
        return 0;
    }
    memcpy(dst, unit, size_t(length));
    len = length;
    if (kind == UNIT_SPS) {
        if (length > 3) {
            snprintf(ps.profileLevelId, sizeof ps.profileLevelId, "%02x%02x%02x", unit[1], unit[2], unit[3]);
        }
        Base64Encode(unit, size_t(length), ps.spsBase64);
    } else if (kind == UNIT_PPS) {
        Base64Encode(unit, size_t(length), ps.ppsBase64);
    }
    return 0;
}

}  // namespace

int ParamSetCacheSetSei(int32_t k, const uint8_t *unit, int32_t length) { return CacheSet(UNIT_SEI, k, unit, length); }
int ParamSetCacheSetSps(int32_t k, const uint8_t *unit, int32_t length) { return CacheSet(UNIT_SPS, k, unit, length); }
int ParamSetCacheSetPps(int32_t k, const uint8_t *unit, int32_t length) { return CacheSet(UNIT_PPS, k, unit, length); }

ParamSetCache ParamSetCacheGet(int32_t k)
{
    if (!ValidRing(k)) {
        return ParamSetCache{};
    }
    std::lock_guard<std::mutex> lock(gCache[k].lock);
    return gCache[k].ps;
}

void ParamSetCacheReset()
{
    for (CacheEntry &e : gCache) {
        std::lock_guard<std::mutex> lock(e.lock);
        e.ps = ParamSetCache{};
    }
}

static int ReadAacEnableSetting(char *out, size_t size)
{
    return StoreGetVar(nullptr, "aac_enable", out, size) ? 0 : -1;
}

uint8_t ReadAacMode()
{
    char value[5] = {0};
    if (ReadAacEnableSetting(value, sizeof value) != 0 || memchr(value, '\0', sizeof value) == nullptr) {
        value[0] = '\0';
    }
    return uint8_t(atoi(value));
}

int GetAacFrameSamples() { return 1024; }

// ------------------------------------------------------------ status texts

namespace {
struct StatusRow {
    const char *text;
    int code;
};
const StatusRow kRtspStatusTable[] = {
    {"Continue", 100},
    {"OK", 200},
    {"Created", 201},
    {"Accepted", 202},
    {"Non-Authoritative Information", 203},
    {"No Content", 204},
    {"Reset Content", 205},
    {"Partial Content", 206},
    {"Multiple Choices", 300},
    {"Moved Permanently", 301},
    {"Moved Temporarily", 302},
    {"Bad Request", 400},
    {"Unauthorized", 401},
    {"Payment Required", 402},
    {"Forbidden", 403},
    {"Not Found", 404},
    {"Method Not Allowed", 405},
    {"Not Acceptable", 406},
    {"Proxy Authentication Required", 407},
    {"Request Time-out", 408},
    {"Conflict", 409},
    {"Gone", 410},
    {"Length Required", 411},
    {"Precondition Failed", 412},
    {"Request Entity Too Large", 413},
    {"Request-URI Too Large", 414},
    {"Unsupported Media Type", 415},
    {"Bad Extension", 420},
    {"Invalid Parameter", 450},
    {"Parameter Not Understood", 451},
    {"Conference Not Found", 452},
    {"Not Enough Bandwidth", 453},
    {"Session Not Found", 454},
    {"Method Not Valid In This State", 455},
    {"Header Field Not Valid for Resource", 456},
    {"Invalid Range", 457},
    {"Parameter Is Read-Only", 458},
    {"Unsupported transport", 461},
    {"Internal Server Error", 500},
    {"Not Implemented", 501},
    {"Bad Gateway", 502},
    {"Service Unavailable", 503},
    {"Gateway Time-out", 504},
    {"RTSP Version Not Supported", 505},
    {"Option not supported", 551},
    {"Extended Error:", 911},
    {nullptr, -1},
};
const char *const kRtspStateNames[] = {"INIT", "READY", "PLAYING"};
}  // namespace

const char *RtspStatusText(int code)
{
    for (const StatusRow *r = kRtspStatusTable; r->text != nullptr; r++) {
        if (r->code == code) {
            return r->text;
        }
    }
    return nullptr;
}

const char *RtspStateName(int state)
{
    return state >= 0 && state <= 2 ? kRtspStateNames[state] : "UNKNOWN";
}

// ------------------------------------------------------------------ parsers

int RtspValidateMethod(const char *request)
{
    static const char *const kMethods[] = {"DESCRIBE", "ANNOUNCE", "GET_PARAMETER", "OPTIONS",
                                           "PAUSE",    "PLAY",     "RECORD",        "REDIRECT",
                                           "SETUP",    "SET_PARAMETER", "TEARDOWN"};
    char method[17] = {0};
    char url[256] = {0};
    if (sscanf(request, " %16s %255s", method, url) < 2) {
        LOGE("RtspValidateMethod: can not scan method from incoming buffer! ('%s', '%s')", method, url);
        return -1;
    }
    for (int i = 0; i < int(sizeof kMethods / sizeof kMethods[0]); i++) {
        if (strcmp(method, kMethods[i]) == 0) {
            return i;
        }
    }
    return -1;
}

int RtspParseCSeq(const char *request, int32_t *cseq)
{
    const char *p = strstr(request, "CSeq");
    if (p == nullptr) {
        return -1;
    }
    char word[255];
    int value = 0;
    if (sscanf(p, "%254s %d", word, &value) != 2) {
        return -1;
    }
    *cseq = value;
    return 0;
}

int RtspParseSessionHeader(const char *request, int32_t *id)
{
    const char *p = strstr(request, "Session");
    if (p == nullptr) {
        return 0;
    }
    int value = 0;
    if (sscanf(p, "%*s %d", &value) != 1) {
        return -1;
    }
    *id = value;
    return 1;
}

int RtspRequestUri(const char *request, char *uri, size_t size)
{
    char buf[256] = {0};
    if (sscanf(request, " %*s %255s", buf) != 1) {
        return -1;
    }
    snprintf(uri, size, "%s", buf);
    return 0;
}

int ParseUrl(const char *request, char *host, size_t hostSize, int32_t *port, char *path, size_t pathSize)
{
    char url[255] = {0};
    if (sscanf(request, " %*s %254s ", url) != 1) {
        LOGE("ParseUrl: scan URL error");
        return -1;
    }
    static const char kScheme[] = "rtsp://";
    if (strncmp(url, kScheme, sizeof kScheme - 1) != 0) {
        return 1;
    }
    const char *h = url + sizeof kScheme - 1;
    const char *slash = strchr(h, '/');
    if (slash == nullptr) {
        return 1;
    }
    const char *colon = static_cast<const char *>(memchr(h, ':', size_t(slash - h)));
    const char *hostEnd = colon != nullptr ? colon : slash;
    size_t hostLen = size_t(hostEnd - h);
    if (hostLen > 127) {
        hostLen = 127;
    }
    if (host != nullptr && hostSize > 0) {
        snprintf(host, hostSize, "%.*s", int(hostLen), h);
    }
    int32_t p = 554;
    if (colon != nullptr) {
        p = int32_t(strtol(colon + 1, nullptr, 10));
    }
    if (port != nullptr) {
        *port = p;
    }
    const char *rest = slash + 1;
    while (*rest == ' ' || *rest == '\t') {
        rest++;
    }
    if (path != nullptr && pathSize > 0) {
        snprintf(path, pathSize, "%s", rest);
    }
    return 0;
}

namespace {

// Path of the request URI (after "rtsp://host[:port]/"), or the URI itself
// for a bare path.
bool UriPath(const char *request, char *path, size_t size)
{
    char uri[256];
    if (RtspRequestUri(request, uri, sizeof uri) != 0) {
        return false;
    }
    const char *p = uri;
    if (strncmp(p, "rtsp://", 7) == 0) {
        p = strchr(p + 7, '/');
        if (p == nullptr) {
            return false;
        }
    }
    snprintf(path, size, "%s", p);
    return true;
}

// Calls fn for each '/'-separated segment of the path (query cut off).
template <typename Fn>
int ForEachSegment(const char *path, Fn fn)
{
    const char *p = path;
    while (*p != '\0' && *p != '?') {
        while (*p == '/') {
            p++;
        }
        const char *end = p;
        while (*end != '\0' && *end != '/' && *end != '?') {
            end++;
        }
        if (end > p) {
            int r = fn(p, size_t(end - p));
            if (r >= 0) {
                return r;
            }
        }
        p = end;
    }
    return -1;
}

}  // namespace

int RtspUriChannel(const char *request)
{
    char path[256];
    if (!UriPath(request, path, sizeof path)) {
        return -1;
    }
    return ForEachSegment(path, [](const char *s, size_t n) {
        if (n == 3 && memcmp(s, "ch0", 3) == 0) return 0;
        if (n == 3 && memcmp(s, "ch1", 3) == 0) return 1;
        return -1;
    });
}

int RtspUriTrack(const char *request)
{
    char path[256];
    if (!UriPath(request, path, sizeof path)) {
        return -1;
    }
    return ForEachSegment(path, [](const char *s, size_t n) {
        if (n == 9 && memcmp(s, "trackID=0", 9) == 0) return 96;
        if (n == 9 && memcmp(s, "trackID=1", 9) == 0) return 8;
        if (n == 9 && memcmp(s, "trackID=2", 9) == 0) return 98;
        return -1;
    });
}

int RtspParseAuthorizationText(const char *request, bool fromLoopback, RtspAuth *out)
{
    *out = RtspAuth{};
    static const char kHeader[] = "Authorization: ";
    const char *h = strstr(request, kHeader);
    if (h == nullptr) {
        return -13;
    }
    const char *eol = strstr(h, "\r\n");
    if (eol == nullptr) {
        return -13;
    }
    const char *p = h + sizeof kHeader - 2;  // just after "Authorization:"
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (p < eol && blank(*p)) p++;
    const char *scheme = p;
    while (p < eol && !blank(*p)) p++;
    size_t schemeLen = size_t(p - scheme);
    if (schemeLen == 0 || schemeLen > kSchemeSize - 1) {
        return -13;
    }
    bool basic = schemeLen == 5 && memcmp(scheme, "Basic", 5) == 0;
    bool bearer = schemeLen == 6 && memcmp(scheme, "Bearer", 6) == 0;
    if (!basic && !bearer) {
        return -13;
    }
    while (p < eol && blank(*p)) p++;
    const char *token = p;
    while (p < eol && !blank(*p)) p++;
    size_t tokenLen = size_t(p - token);
    if (tokenLen == 0 || tokenLen > kTokenMax) {
        return -13;
    }
    memcpy(out->scheme, scheme, schemeLen);
    if (fromLoopback && bearer) {
        snprintf(out->user, sizeof out->user, "0");
        memcpy(out->password, token, tokenLen);
        out->password[tokenLen] = '\0';
        return 0;
    }
    char text[kTokenMax + 1];
    memcpy(text, token, tokenLen);
    text[tokenLen] = '\0';
    unsigned char raw[Base64DecodedSize(kTokenMax)];
    Base64Decode(text, raw);
    const char *decoded = reinterpret_cast<const char *>(raw);
    const char *colon = strchr(decoded, ':');
    if (colon == nullptr) {
        return -13;
    }
    size_t userLen = size_t(colon - decoded);
    size_t passLen = strlen(colon + 1);
    if (userLen < 1 || userLen > kUserSize - 1 || passLen < 1 || passLen > kUserSize - 1) {
        return -13;
    }
    memcpy(out->user, decoded, userLen);
    out->user[userLen] = '\0';
    memcpy(out->password, colon + 1, passLen + 1);
    return 0;
}

void RtspRedactRequest(const char *request, char *out, size_t size)
{
    if (size == 0) {
        return;
    }
    size_t o = 0;
    const char *p = request;
    auto put = [&](const char *s, size_t n) {
        size_t room = size - 1 - o;
        if (n > room) n = room;
        memcpy(out + o, s, n);
        o += n;
    };
    while (*p != '\0') {
        const char *eol = strstr(p, "\r\n");
        size_t lineLen = eol != nullptr ? size_t(eol - p) : strlen(p);
        static const char kName[] = "Authorization:";
        const char *a = nullptr;
        for (const char *q = p; q + (sizeof kName - 1) <= p + lineLen; q++) {
            if (strncasecmp(q, kName, sizeof kName - 1) == 0) {
                a = q;
                break;
            }
        }
        if (a != nullptr) {
            put(p, size_t(a - p) + sizeof kName - 1);
            put(" <hidden>", 9);
        } else {
            put(p, lineLen);
        }
        if (eol == nullptr) {
            break;
        }
        put("\r\n", 2);
        p = eol + 2;
    }
    out[o] = '\0';
}

int32_t RtspInterleavedFrameSize(const uint8_t *data, int32_t length)
{
    if (length < 4) {
        return 0;
    }
    return 4 + ((int32_t(data[2]) << 8) | data[3]);
}

// ---------------------------------------------------------------------- SDP

void SdpMakeSessionIdText(char *out, size_t size)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Single precision on purpose: the id is a multiple of 256, stable for ~4 minutes.
    float now = float(tv.tv_sec);
    float id = now + 2208988672.0f;
    snprintf(out, size, "%.0f", double(id));
}

int BuildSdpText(char *buf, size_t cap, const ParamSetCache &ps, bool aac, const char *peerIp, const char *localIp,
                 const char *sessionIdText)
{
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
                     aac ? "m=audio 0 RTP/AVP 98\r\n"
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
    return size_t(n) < cap ? n : int(cap) - 1;
}

int BuildSdp(char *buf, size_t cap, const RtspClient *client, const char *localIp)
{
    static char SdpSessionIdText[32];
    SdpMakeSessionIdText(SdpSessionIdText, sizeof SdpSessionIdText);
    ParamSetCache ps = ParamSetCacheGet(VideoRingForChannel(client->channel));
    return BuildSdpText(buf, cap, ps, isAacMode.load(std::memory_order_relaxed) != 0, client->peerText, localIp,
                        SdpSessionIdText);
}
