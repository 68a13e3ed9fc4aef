/*
 * Accepts RTSP connections, answers their requests and hands granted tracks to the RTP senders.
 * Each HandleRtspSession call is one pass: accept, one poll for the clients, then flush, receive,
 * handle and write for each. RtspHandleInput collects bytes in rxBuf and copies whole messages to
 * inBuf; RtspHandleRequest checks the login, and RtspStateMachine picks the handler, whose reply
 * waits in outBuf until RtspSessionMakeWrite gives it to the link. The client list and the
 * failed-login table are shared under RtspClientListMutex. PLAY needs a successful SETUP before
 * it.
 */
#include "rtspservice.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <shadow.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "logger.h"
#include "netutils.h"
#include "rtputils.h"

static const char kLogFile[] = "rtspservice.c";

// Held for a whole pass, the poll included, so RtspCloseAllClients and RtspClientCount may wait
// for a pass to end. It is not recursive: neither may be called from code that runs inside the
// pass.
std::mutex RtspClientListMutex;

namespace {

// head starts a singly linked list and count is its length. The two must change together, because
// the slot limits in AcceptPending go by count alone.
struct RtspServerState {
    RtspClient *head;
    int32_t count;
    int32_t lastReadLength;
};
RtspServerState gServer;

const char kShadowPath[] = "/etc/shadow";

void SeedRandomFromClock()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    srand(unsigned(tv.tv_sec * 1000 + tv.tv_usec / 1000));
}

// Constant-time comparison of two texts (the time depends on b's length only).
bool SecretEquals(const char *a, const char *b)
{
    size_t la = strlen(a);
    size_t lb = strlen(b);
    unsigned diff = la == lb ? 0u : 1u;
    for (size_t i = 0; i < lb; i++) {
        // Past the end of a, zeros are compared so that the loop still runs b's full length; the
        // differing lengths have already set diff.
        char ca = i < la ? a[i] : 0;
        diff |= unsigned(uint8_t(ca ^ b[i]));
    }
    return diff == 0;
}

// explicit_bzero is not optimised away, as a memset on memory that is never read again may be.
void ClearSecret(char *s, size_t n) { explicit_bzero(s, n); }

void RtspSetReady(RtspClient *c)
{
    if (c->state != RTSP_STATE_READY) {
        c->state = RTSP_STATE_READY;
        LOGI("RTSP session for client %s transfer to %s state!", c->peerText, RtspStateName(RTSP_STATE_READY));
    }
}

int AppendF(char *buf, size_t size, int pos, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
// Appends at pos and returns the new end, which lets callers chain calls without checks. A text
// that does not fit is cut: with size 10 and pos 8, five characters give 9, and later appends
// leave it at 9.
int AppendF(char *buf, size_t size, int pos, const char *fmt, ...)
{
    if (pos < 0 || size_t(pos) >= size) {
        return pos;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + pos, size - size_t(pos), fmt, ap);
    va_end(ap);
    if (n < 0) {
        return pos;
    }
    return size_t(pos + n) < size ? pos + n : int(size) - 1;
}

// Answers PLAY and TEARDOWN. It must run while inBuf still holds the request, since the Date
// header is echoed from there.
int RtspSessionReply(RtspClient *c)
{
    char reply[512];
    int n = RtspStatusLine(reply, sizeof reply, 200, c->cseq);
    n += RtspCopyDate(reply + n, sizeof reply - size_t(n), c->inBuf);
    n = AppendF(reply, sizeof reply, n, "Session: %d\r\n\r\n", c->sessionId);
    RtspOutBufferWrite(reply, n, c);
    return 200;
}

int RtspOptions(RtspClient *c)
{
    char reply[512];
    int n = RtspStatusLine(reply, sizeof reply, 200, c->cseq);
    // PAUSE is listed for GStreamer's rtspsrc, which sends it when its pipeline stops (answered 455).
    n = AppendF(reply, sizeof reply, n, "Public: OPTIONS,DESCRIBE,SETUP,PLAY,PAUSE,TEARDOWN\r\n");
    n += RtspCopyDate(reply + n, sizeof reply - size_t(n), c->inBuf);
    n = AppendF(reply, sizeof reply, n, "\r\n");
    RtspOutBufferWrite(reply, n, c);
    return 200;
}

int RtspDescribe(RtspClient *c)
{
    char host[128];
    int32_t port = 0;
    char urlPath[255];
    // Only the result counts: host, port and path are not used below, as the reply is built from
    // the socket's own address.
    if (ParseUrl(c->inBuf, host, sizeof host, &port, urlPath, sizeof urlPath) != 0) {
        return 400;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char localIp[INET_ADDRSTRLEN];
    // The local end of this very connection is an address the client has already reached, also on
    // a machine with several interfaces.
    if (getsockname(c->fd, reinterpret_cast<sockaddr *>(&local), &len) != 0 || local.sin_family != AF_INET ||
        inet_ntop(AF_INET, &local.sin_addr, localIp, sizeof localIp) == nullptr) {
        LOGE("RtspDescribe: Failed to get local ip, send 500");
        return 500;
    }
    // Stores the channel in the client, where the stream lookup below and BuildSdp find it.
    if (RtspParseChannel(c) < 0) {
        return 400;
    }
    // A channel without an H.264 stream behind it has nothing to describe.
    if (VideoRingForChannel(c->channel) < 0) {
        return 404;
    }
    // Content-Base carries the path only: clients append the track to it, so
    // a query ("?token=...") must not come in between.
    char uri[256] = "";
    RtspRequestUri(c->inBuf, uri, sizeof uri);
    std::string path(RtspUriPathOf(uri));
    // The format below adds its own '/', so "a/b/" must lose its last one or Content-Base would
    // end in "a/b//".
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    char sdp[1024] = {0};
    // The SDP is built before the head because Content-Length needs its size.
    int sdpLen = BuildSdp(sdp, sizeof sdp, c, localIp);
    char reply[2048];
    int n = RtspStatusLine(reply, sizeof reply, 200, c->cseq);
    n += RtspCopyDate(reply + n, sizeof reply - size_t(n), c->inBuf);
    n = AppendF(reply, sizeof reply, n, "Content-Type: application/sdp\r\n");
    int localPort = ntohs(local.sin_port);
    // ffmpeg and rtspsrc build the SETUP URL from Content-Base: it must name a port other than 554.
    if (localPort == 554) {
        n = AppendF(reply, sizeof reply, n, "Content-Base: rtsp://%s/%s/\r\n", localIp, path.c_str());
    } else {
        n = AppendF(reply, sizeof reply, n, "Content-Base: rtsp://%s:%d/%s/\r\n", localIp, localPort, path.c_str());
    }
    n = AppendF(reply, sizeof reply, n, "Content-Length: %d\r\n\r\n%s", sdpLen, sdp);
    RtspOutBufferWrite(reply, n, c);
    return 200;
}

// Serves new tracks and repeated SETUPs alike. The session must already have its handle, since the
// SSRC is read from it.
void RtspSetupReply(RtspClient *c, const RtpSession *s)
{
    char reply[1024];
    int n = RtspStatusLine(reply, sizeof reply, 200, c->cseq);
    n += RtspCopyDate(reply + n, sizeof reply - size_t(n), c->inBuf);
    n = AppendF(reply, sizeof reply, n, "Session: %d\r\n", c->sessionId);
    const RtpTransport &t = s->transport;
    if (t.type == RTP_TRANSPORT_UDP) {
        char dest[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &t.destination, dest, sizeof dest);
        // RFC 2326: the SSRC parameter is eight hexadecimal digits.
        n = AppendF(reply, sizeof reply, n,
                    "Transport: RTP/AVP/UDP;unicast;server_port=%d-%d;client_port=%d-%d;SSRC=%08X;destination=%s\r\n",
                    t.serverRtpPort, t.serverRtcpPort, t.clientRtpPort, t.clientRtcpPort, s->handle->ssrc, dest);
    } else {
        n = AppendF(reply, sizeof reply, n, "Transport: RTP/AVP/TCP;interleaved=%d-%d;SSRC=%08X\r\n", t.clientRtpPort,
                    t.clientRtcpPort, s->handle->ssrc);
    }
    n = AppendF(reply, sizeof reply, n, "\r\n");
    RtspOutBufferWrite(reply, n, c);
}

// Whether the track is there to be set up: video of a channel with a stream,
// audio of the current codec while audio is being sent.
bool RtspTrackOffered(const RtspClient *c, int32_t payload)
{
    if (payload == 96) {
        return VideoRingForChannel(c->channel) >= 0;
    }
    if (!gAudioBeingSent.load()) {
        return false;
    }
    // Payload 98 is offered only while AAC mode is on, and the other audio payload only while it
    // is off.
    return (payload == 98) == (isAacMode.load() != 0);
}

// Returns the first session that carries this track. Video must match the channel too, so the
// videos of two channels are separate tracks, while audio is matched by payload type alone. The
// walk goes on after a hit because count has to cover the whole list for the track limit.
RtpSession *RtspFindTrack(RtspClient *c, int32_t payload, int32_t *count)
{
    *count = 0;
    RtpSession *found = nullptr;
    for (RtpSession *s = c->rtpSessions; s != nullptr; s = s->next) {
        (*count)++;
        const RtpHandle *h = s->handle;
        if (found == nullptr && h != nullptr && h->payloadType == payload && (payload != 96 || h->channel == c->channel)) {
            found = s;
        }
    }
    return found;
}

// For a session that is in neither the client's list nor the task list yet; it undoes a SETUP that
// failed half way.
void RtspFreeUnusedSession(RtpSession *s)
{
    RtpTransportClose(&s->transport);
    RtpHandleFree(s->handle);
    delete s;
}

// Cheap checks come first, then the transport, ports and handle. The session is linked only when
// all of these succeeded, so each error path merely frees it and the client's list gets no session
// without a handle.
int RtspSetup(RtspClient *c)
{
    int32_t payload = 0;
    int r = RtspParseTrack(c, &payload);
    // -3 means video without a readable channel (400); other failures mean that the URI names no
    // known track (501).
    if (r == -3) {
        return 400;
    }
    if (r != 0) {
        return 501;
    }
    int cs = RtspCheckSession(c);
    // Only a Session header that does not match is refused here. Having none is normal for the
    // first SETUP, which cannot know an id yet.
    if (cs == -1) {
        return 454;
    }
    if (!RtspTrackOffered(c, payload)) {
        LOGW("SETUP of a track that is not offered (payload %d, channel %d), send 404", payload, c->channel);
        return 404;
    }
    int32_t tracks = 0;
    if (RtpSession *same = RtspFindTrack(c, payload, &tracks)) {
        // The same track again (a client retrying): the one it has.
        RtspSetupReply(c, same);
        return 200;
    }
    if (tracks >= kRtspMaxTracks) {
        LOGW("Client %s asks for a track more than %d, send 453", c->peerText, kRtspMaxTracks);
        return 453;
    }
    RtpSession *s = RtpSessionNew();
    if (RtpParseTransport(&s->transport, c->inBuf, &c->peer) != 0) {
        RtspFreeUnusedSession(s);
        return 400;
    }
    if (s->transport.type == RTP_TRANSPORT_UDP) {
        if (s->transport.multicast) {
            LOGE("Multicast is not implemented now!");
            RtspFreeUnusedSession(s);
            return 501;
        }
        if (RtpTransportAllocPorts(&s->transport) != 0) {
            RtspFreeUnusedSession(s);
            return 500;
        }
    }
    s->handle = RtpHandleCreate(c, &s->transport, payload);
    if (s->handle == nullptr) {
        RtspFreeUnusedSession(s);
        return 500;
    }
    RtpSession *tail = RtpSessionListTail(c->rtpSessions);
    if (tail == nullptr) {
        c->rtpSessions = s;
    } else {
        tail->next = s;
    }
    // A SETUP that carries the current id keeps it, so the tracks of one client can share a
    // session.
    if (cs == 0) {
        c->sessionId = RtspNewSessionId();
    }
    // This comes after the handle and the id are set, because the sender threads walk the task
    // list and may meet the session at once.
    TaskListAddElement(s);
    RtspSetupReply(c, s);
    return 200;
}

int RtspPlay(RtspClient *c)
{
    int cs = RtspCheckSession(c);
    if (cs == -1) {
        return 454;
    }
    if (cs == 0) {
        LOGW("Session header not found in PLAY request! Send 400");
        return 400;
    }
    if (RtspStartRtpSessions(c) != 0) {
        return 500;
    }
    // The reply is queued only after the start succeeded; otherwise the 500 would follow a 200 for
    // the same request.
    RtspSessionReply(c);
    RtspSetReady(c);
    return 200;
}

int RtspTeardown(RtspClient *c)
{
    int cs = RtspCheckSession(c);
    if (cs == -1) {
        return 454;
    }
    if (cs == 0) {
        LOGW("Session header not found in TEARDOWN request! Send 400");
        return 400;
    }
    RtspCloseRtpSessions(c);
    RtspSessionReply(c);
    // Makes RtspHandleRequest return RTSP_CLOSE_AFTER_WRITE, so the connection ends once the reply
    // has been given its time to go out.
    c->closeAfterWrite = true;
    return 200;
}

// A handler that returns 200 has queued its own reply; with another code it has queued nothing,
// and RtspHandleRequest sends the error. A new handler must keep to this or the client gets two
// replies or none.
int RtspStateMachine(RtspClient *c, int method)
{
    if (c->state != RTSP_STATE_INIT && c->state != RTSP_STATE_READY) {
        LOGW("RtspStateMachine: Unknown state=%d, method code=%d", c->state, method);
        return 400;
    }
    switch (method) {
    case RTSP_OPTIONS:
        return RtspOptions(c);
    case RTSP_DESCRIBE:
        return RtspDescribe(c);
    case RTSP_SETUP: {
        int code = RtspSetup(c);
        if (code == 200) {
            RtspSetReady(c);
        }
        return code;
    }
    case RTSP_PLAY:
        return c->state == RTSP_STATE_READY ? RtspPlay(c) : 455;
    case RTSP_TEARDOWN:
        return RtspTeardown(c);
    default:
        return 455;
    }
}

// link is the address of the pointer that leads to c. After the call it already leads to the next
// client, so a loop must not advance it. The RTP sessions are closed before the client is freed
// because their handles point at its link and its dead flag.
void RtspClientUnlinkAndFree(RtspClient *c, RtspClient **link)
{
    *link = c->next;
    gServer.count--;
    RtspCloseRtpSessions(c);
    RtspClientFree(c);
}

// Hands the queued replies to the connection's link (after any RTP it holds).
// closing: waits, within the reply budget, until the link has sent everything.
bool RtspSessionMakeWrite(RtspClient *c, bool closing = false)
{
    // The link either took the bytes or is broken, so outBuf is emptied in both cases. As these
    // are replies and not RTP, a full queue does not drop them.
    if (c->outLen > 0) {
        int rc = RtspLinkSend(&c->link, c->fd, c->outBuf, c->outLen, false);
        memset(c->outBuf, 0, sizeof c->outBuf);
        c->outLen = 0;
        if (rc != 0) {
            LOGE("RtspSessionMakeWrite: TcpWrite() error: '%s'", strerror(errno));
            return false;
        }
    }
    // Without closing, what is left goes out on POLLOUT in later passes. With closing there is no
    // later pass, so it is flushed here; when the budget runs out the result is still true and the
    // caller closes anyway.
    for (int waited = 0; closing && c->link.queued.load() > 0 && waited < kReplyWriteBudgetMs; waited += kNetWaitMs) {
        MakeFdSelectReadWriteExcept(c->fd, 0, 1, 0);
        if (RtspLinkFlush(&c->link, c->fd) != 0) {
            return false;
        }
    }
    return true;
}

// Positive when b is later than a: from 1.900 s to 3.100 s is 2000 - 800 = 1200. Tests of the form
// MsBetween(now, until) > 0 therefore mean that the wait is still running.
int64_t MsBetween(const timespec &a, const timespec &b)
{
    return (int64_t(b.tv_sec) - a.tv_sec) * 1000 + (int64_t(b.tv_nsec) - a.tv_nsec) / 1000000;
}

// Monotonic, so setting the wall clock neither shortens nor stretches a wait or a time-out.
timespec Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

bool IsLoopback(const sockaddr_in &a) { return a.sin_addr.s_addr == htonl(INADDR_LOOPBACK); }

// ------------------------------------------------------------ password guesses

// Failed logins per address: after kGuessFree failures within a minute the
// address waits before its requests are looked at, 1 s doubling to 30 s. The
// call service on 127.0.0.1 never waits.
constexpr int kGuessFree = 10;
constexpr int kGuessWindowMs = 60000;
constexpr int kGuessFirstDelayMs = 1000;
constexpr int kGuessMaxDelayMs = 30000;
constexpr int kGuessAddresses = 64;

// One address with failed logins. failures == 0 marks a free slot, windowStart is the time of the
// first counted failure, and until is the end of the running wait.
struct GuessRecord {
    in_addr_t addr;
    int32_t failures;
    int32_t delayMs;
    timespec windowStart;
    timespec until;
};
GuessRecord gGuesses[kGuessAddresses];  // under RtspClientListMutex

// Returns the record of the address or prepares one for it. The whole table is searched even after
// a free slot turned up, since the address may stand further on. The first free slot is taken;
// without one, the record with the oldest windowStart gives way and its count is lost.
GuessRecord *GuessRecordFor(in_addr_t addr, const timespec &now)
{
    GuessRecord *spare = nullptr;
    for (GuessRecord &r : gGuesses) {
        if (r.failures > 0 && r.addr == addr) {
            // A quiet minute (and no wait running) forgives.
            if (MsBetween(r.windowStart, now) > kGuessWindowMs && MsBetween(r.until, now) > 0) {
                r = GuessRecord{addr, 0, 0, now, now};
            }
            return &r;
        }
        if (spare == nullptr || r.failures == 0 ||
            (spare->failures > 0 && MsBetween(r.windowStart, spare->windowStart) > 0)) {
            if (spare == nullptr || spare->failures != 0) {
                spare = &r;
            }
        }
    }
    *spare = GuessRecord{addr, 0, 0, now, now};
    return spare;
}

// Puts the wait on each open connection of the address, so that parallel connections do not each
// get tries of their own.
void HoldAddress(in_addr_t addr, const timespec &until)
{
    for (RtspClient *o = gServer.head; o != nullptr; o = o->next) {
        if (o->peer.sin_addr.s_addr == addr) {
            o->holdUntil = until;
        }
    }
}

// The first nine failures cost nothing. The tenth makes the address wait 1000 ms, the next ones
// 2000, 4000, 8000 and 16000, and from the fifteenth on it is 30000, because 32000 is capped.
void CountGuess(RtspClient *c)
{
    if (IsLoopback(c->peer)) {
        return;
    }
    timespec now = Now();
    GuessRecord *r = GuessRecordFor(c->peer.sin_addr.s_addr, now);
    if (r->failures == 0) {
        r->windowStart = now;
    }
    if (++r->failures < kGuessFree) {
        return;
    }
    r->delayMs = r->delayMs == 0 ? kGuessFirstDelayMs : std::min(r->delayMs * 2, kGuessMaxDelayMs);
    r->until = now;
    r->until.tv_sec += r->delayMs / 1000;
    r->until.tv_nsec += long(r->delayMs % 1000) * 1000000L;
    // Carries into seconds, since tv_nsec must stay below 1000000000.
    if (r->until.tv_nsec >= 1000000000L) {
        r->until.tv_sec++;
        r->until.tv_nsec -= 1000000000L;
    }
    LOGW("%d failed logins from %s within a minute, its requests wait %d ms", r->failures, c->peerText, r->delayMs);
    c->holdUntil = r->until;
    HoldAddress(r->addr, r->until);
}

// The wait running for an address (new connections start with it).
timespec GuessHoldFor(in_addr_t addr)
{
    for (const GuessRecord &r : gGuesses) {
        if (r.failures > 0 && r.addr == addr) {
            return r.until;
        }
    }
    // A zero time lies in the past of the monotonic clock, so an unknown address does not wait.
    return timespec{};
}

}  // namespace

// ------------------------------------------------------------ helpers

int RtspStatusLine(char *buf, size_t size, int code, int cseq)
{
    // Writes the CSeq line as well, so callers add only their own headers and the closing empty
    // line. The result counts the characters really stored, even when the text was cut.
    const char *text = RtspStatusText(code);
    int n = snprintf(buf, size, "%s %d %s\r\nCSeq: %d\r\n", "RTSP/1.0", code, text != nullptr ? text : "", cseq);
    if (n < 0) {
        return 0;
    }
    return size_t(n) < size ? n : int(size) - 1;
}

// All or nothing: a reply that does not fit leaves outBuf as it was and gives -5. RtspHandleInput
// makes room before each request for this reason.
int RtspOutBufferWrite(const char *data, int length, RtspClient *client)
{
    if (length < 0 || client->outLen + length > kRtspBufSize - 1) {
        LOGD("RtspOutBufferWrite(): not enough free space in out message buffer");
        return -5;
    }
    memcpy(client->outBuf + client->outLen, data, size_t(length));
    client->outLen += length;
    return 0;
}

void RtspSendError(int code, RtspClient *client)
{
    LOGD("Send %d status code to client %s", code, client->peerText);
    char buf[512] = {0};
    int n = RtspStatusLine(buf, sizeof buf, code, client->cseq);
    // The challenge tells the client to repeat its request with Basic credentials.
    if (code == 401) {
        n = AppendF(buf, sizeof buf, n, "WWW-Authenticate: Basic realm=\"%s\", charset=\"%s\"\r\n",
                    "Access to orvenna", "UTF-8");
    }
    n = AppendF(buf, sizeof buf, n, "\r\n");
    RtspOutBufferWrite(buf, n, client);
}

// Returns 0 and writes nothing when there is no usable Date, so callers can add the result to
// their position unchecked. The longest line is 6 + 127 + 2 = 135 characters, which fits in line.
int RtspCopyDate(char *dst, size_t size, const char *request)
{
    std::optional<std::string_view> v = RtspFindHeader(request, "Date");
    std::optional<RtspDateValue> d = v ? RtspParseDateValue(*v) : std::nullopt;
    if (!d) {
        return 0;
    }
    char line[160];
    int n = RtspFormatDate(line, sizeof line, *d);
    if (n <= 0 || size_t(n) + 1 > size) {
        return 0;
    }
    memcpy(dst, line, size_t(n) + 1);
    return n;
}

// 0 without a Session header, 1 when it names this client's session, -1 otherwise. The callers
// differ on 0: SETUP accepts it, PLAY and TEARDOWN answer 400.
int RtspCheckSession(RtspClient *client)
{
    int32_t id = 0;
    int r = RtspParseSessionHeader(client->inBuf, &id);
    if (r == 0) {
        return 0;
    }
    return r == 1 && id == client->sessionId ? 1 : -1;
}

int RtspParseChannel(RtspClient *client)
{
    int ch = RtspUriChannel(client->inBuf);
    if (ch < 0) {
        return -1;
    }
    // Written only on success, so a URI without a channel leaves the earlier one in place.
    client->channel = ch;
    return 0;
}

int RtspParseTrack(RtspClient *client, int32_t *payload)
{
    int p = RtspUriTrack(client->inBuf);
    if (p == 96) {
        if (RtspParseChannel(client) != 0) {
            return -3;
        }
        *payload = 96;
        return 0;
    }
    // Audio does not touch client->channel, which keeps the value of an earlier request.
    if (p == 8 || p == 98) {
        *payload = p;
        return 0;
    }
    const char *control = strstr(client->inBuf, "Control");
    if (control != nullptr) {
        // The text runs on into later headers: Authorization among them.
        char text[256];
        RtspRedactRequest(control, text, sizeof text);
        LOGW("Get SETUP with control attribute '%s'. Handle is not implemented now, send 501\n", text);
    } else {
        LOGW("Get SETUP without any control attribute. Handle is not implemented now, send 501\n");
    }
    return -1;
}

// Wipes only the credentials of the current request; the cached pair stays for the next one.
void RtspClearCredentials(RtspClient *client)
{
    ClearSecret(client->scheme, sizeof client->scheme);
    ClearSecret(client->user, sizeof client->user);
    ClearSecret(client->password, sizeof client->password);
}

int RtspParseAuthorization(RtspClient *client)
{
    RtspAuth auth;
    int r = RtspParseAuthorizationText(client->inBuf, client->peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK), &auth);
    if (r == 0) {
        memcpy(client->scheme, auth.scheme, sizeof client->scheme);
        memcpy(client->user, auth.user, sizeof client->user);
        memcpy(client->password, auth.password, sizeof client->password);
    }
    // Wiped on failure too, so that this stack copy does not outlive the call.
    ClearSecret(reinterpret_cast<char *>(&auth), sizeof auth);
    return r;
}

int RtspCompareCachedCredentials(RtspClient *client)
{
    // An empty cachedUser means that no login has been cached on this connection yet.
    if (client->cachedUser[0] == '\0') {
        return -3;
    }
    bool same = strcmp(client->user, client->cachedUser) == 0;
    // SecretEquals stands to the left of && so that it also runs when the user already differs.
    same = SecretEquals(client->password, client->cachedPassword) && same;
    return same ? 0 : -3;
}

// Only for credentials that RtspCheckCredentials has just accepted: later requests on the
// connection that match them skip the password hashing.
void RtspCacheCredentials(RtspClient *client)
{
    memcpy(client->cachedUser, client->user, sizeof client->cachedUser);
    memcpy(client->cachedPassword, client->password, sizeof client->cachedPassword);
}

int RtspCountAuthFailure(RtspClient *client)
{
    // The old value is compared, so five failures are tolerated and the sixth gives -13, on which
    // the caller closes the connection.
    return client->authFailures++ < 5 ? 0 : -13;
}

// Copies the second field of the "root:" line. A field without a closing ':' or too long for out
// gives -1 and is not cut, since a shortened hash would be a different value.
int RtspReadRootHash(const char *path, char *out, size_t size)
{
    FILE *f = fopen(path, "re");
    if (f == nullptr) {
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    int result = -1;
    while ((len = getline(&line, &cap, f)) >= 0) {
        if (strncmp(line, "root:", 5) != 0) {
            continue;
        }
        const char *field = line + 5;
        size_t n = strcspn(field, ":\r\n");
        if (field[n] == ':' && n + 1 <= size) {
            memcpy(out, field, n);
            out[n] = '\0';
            result = 0;
        }
        break;
    }
    if (line != nullptr) {
        // getline reuses its buffer, so it is wiped over its full capacity and not just the length
        // of the last line.
        explicit_bzero(line, cap);
        free(line);
    }
    fclose(f);
    return result;
}

bool RtspIsCryptHash(const char *field)
{
    auto saltChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
    };
    size_t n = strlen(field);
    if (n == 13) {  // traditional DES
        for (size_t i = 0; i < n; i++) {
            if (!saltChar(field[i])) return false;
        }
        return true;
    }
    // "$id$salt$hash" (and "$id$rounds=N$salt$hash"); a leading '!' or '*' locks the account.
    if (n < 13 || field[0] != '$') {
        return false;
    }
    int dollars = 0;
    for (size_t i = 0; i < n; i++) {
        char c = field[i];
        if (c == '$') {
            dollars++;
        } else if (!saltChar(c) && c != '=' && c != ',') {
            return false;
        }
    }
    // "$6$salt$hashhash" passes with three '$' and text after the last one. A field that ends in
    // '$' has no hash and fails, as does one with a leading '!'.
    return dollars >= 3 && field[n - 1] != '$';
}

int RtspCheckCredentials(RtspClient *client)
{
    bool loopback = client->peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    if (loopback && strcmp(client->scheme, "Bearer") == 0) {
        char hash[512];
        if (RtspReadRootHash(kShadowPath, hash, sizeof hash) != 0) {
            return -13;
        }
        // A locked or empty root field ("!", "*", "") is no secret: never a token.
        bool ok = RtspIsCryptHash(hash) && SecretEquals(client->password, hash);
        explicit_bzero(hash, sizeof hash);
        return ok ? 0 : -13;
    }
    struct spwd entry;
    struct spwd *sp = nullptr;
    // The strings of the shadow entry lie in this buffer and sp points into it, so it may be wiped
    // only after the comparison below.
    std::unique_ptr<char[]> buf(new char[4096]);
    if (getspnam_r(client->user, &entry, buf.get(), 4096, &sp) != 0 || sp == nullptr || sp->sp_pwdp == nullptr) {
        explicit_bzero(buf.get(), 4096);
        return -13;
    }
    std::unique_ptr<crypt_data> cd(new crypt_data{});
    // The stored hash doubles as the setting: crypt_r takes the method and the salt from it, so
    // the right password yields the same text again.
    const char *out = crypt_r(client->password, sp->sp_pwdp, cd.get());
    // crypt_r reports failure by null or by a text that starts with '*', neither of which may
    // count as a match.
    bool ok = out != nullptr && out[0] != '*' && SecretEquals(out, sp->sp_pwdp);
    explicit_bzero(cd.get(), sizeof *cd);
    explicit_bzero(buf.get(), 4096);
    return ok ? 0 : -13;
}

int32_t RtspNewSessionId()
{
    SeedRandomFromClock();
    // The + 1 keeps ids positive, so they differ from the -1 that a client holds before its first
    // SETUP.
    int32_t id = int32_t(rand() * 10.0 / 100001.0) + 1;
    LOGI("Generate new session id: %d", id);
    return id;
}

// ------------------------------------------------------------ clients

RtspClient *RtspClientNew(int fd)
{
    // Only IPv4 peers are taken. On nullptr the descriptor is still open and remains the caller's
    // to close.
    RtspClient *c = new RtspClient{};
    c->fd = fd;
    c->sessionId = -1;
    c->state = RTSP_STATE_INIT;
    socklen_t len = sizeof c->peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&c->peer), &len) != 0 || c->peer.sin_family != AF_INET) {
        delete c;
        return nullptr;
    }
    inet_ntop(AF_INET, &c->peer.sin_addr, c->peerText, sizeof c->peerText);
    // Interleaved RTP: small packets must not wait for Nagle.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A viewer that vanished (power, network) is found within about a minute:
    // keep-alive probes on a quiet connection, a time-out on unacknowledged data.
    int idle = 20, interval = 5, count = 6;
    // Milliseconds, while the keep-alive values are in seconds. On Linux this time-out also
    // decides when unanswered keep-alive probes end the connection, in place of the probe count.
    unsigned userTimeoutMs = 30000;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    c->acceptedAt = Now();
    c->partialSince = c->acceptedAt;
    return c;
}

void RtspClientFree(RtspClient *client)
{
    if (client == nullptr) {
        return;
    }
    LOGI("\tClose TCP connection: %d (%s)", client->fd, client->peerText);
    if (client->fd >= 0) {
        // Unread input at close() makes the kernel reset the connection, and a
        // reset can discard our last reply before the peer reads it (rtspsrc's
        // RTCP arrives right behind its TEARDOWN): read what is there first.
        char sink[4096];
        // At most 16 reads of 4096 bytes, 64 KB in all, so a peer that keeps sending cannot hold
        // up the pass.
        for (int i = 0; i < 16 && recv(client->fd, sink, sizeof sink, MSG_DONTWAIT) > 0; i++) {
        }
        shutdown(client->fd, SHUT_WR);
        close(client->fd);
    }
    // delete does not clear memory, so the passwords are overwritten first.
    explicit_bzero(client->cachedPassword, sizeof client->cachedPassword);
    explicit_bzero(client->password, sizeof client->password);
    delete client;
}

RtspAfter RtspHandleRequest(RtspClient *c)
{
    {
        // Never log credentials: the header's value is replaced.
        static thread_local char shown[kRtspBufSize];
        RtspRedactRequest(c->inBuf, shown, sizeof shown);
        LOGD("RtspHandleInputMessage: Get request:\n%s", shown);
    }
    int method = RtspValidateMethod(c->inBuf);
    if (method < 0) {
        LOGD("Send 400: Unsupported method");
        RtspSendError(400, c);
        return RTSP_KEEP;
    }
    int32_t cseq = 0;
    // A reply has to repeat the CSeq, so a request without a readable one gets none and the
    // connection is closed.
    if (RtspParseCSeq(c->inBuf, &cseq) != 0) {
        LOGD("Error in HandleRtspSession");
        return RTSP_CLOSE;
    }
    c->cseq = cseq;

    // Cleared first, so that a request whose Authorization cannot be parsed does not run on the
    // previous one's credentials.
    RtspClearCredentials(c);
    int auth = RtspParseAuthorization(c);
    // The system's password check runs only when the cached pair does not match.
    if (auth == 0 && RtspCompareCachedCredentials(c) != 0) {
        auth = RtspCheckCredentials(c);
        if (auth == 0) {
            RtspCacheCredentials(c);
        }
    }
    RtspClearCredentials(c);
    if (auth != 0) {
        LOGI("Authorization failed [%s]", c->peerText);
        // A failure counts twice: per address, which delays further requests, and per connection,
        // which ends it at the sixth. A header that fails to parse counts like a wrong password.
        CountGuess(c);
        RtspSendError(401, c);
        if (RtspCountAuthFailure(c) != 0) {
            LOGD("Error in HandleRtspSession");
            return RTSP_CLOSE_AFTER_WRITE;
        }
        return RTSP_KEEP;
    }

    // From here on the login time limit in ClosingReason no longer applies to this connection.
    c->authorised = true;
    c->closeAfterWrite = false;
    int code = RtspStateMachine(c, method);
    if (code != 200) {
        RtspSendError(code, c);
    }
    return c->closeAfterWrite ? RTSP_CLOSE_AFTER_WRITE : RTSP_KEEP;
}

namespace {

// Removes n bytes from the front, n being at most rxLen. The ranges may overlap, hence memmove.
void RxDrop(RtspClient *c, int32_t n)
{
    memmove(c->rxBuf, c->rxBuf + n, size_t(c->rxLen - n));
    c->rxLen -= n;
}

// Room needed in outBuf before another request is handled (DESCRIBE's reply).
constexpr int32_t kReplyRoom = 2100;

}  // namespace

// Tells whether rxBuf alone gives the next pass something to do, as poll does not report bytes
// that were already read from the socket.
bool RtspHasPendingRequest(const RtspClient *c)
{
    if (c->rxLen <= 0 || c->interleavedSkip > 0) {
        return false;
    }
    if (c->rxBuf[0] == '$') {
        return c->rxLen >= 4 && RtspInterleavedFrameSize(reinterpret_cast<const uint8_t *>(c->rxBuf), c->rxLen) <= c->rxLen;
    }
    // -1 counts as pending too, so that an unreadable request still gets its 400.
    return RtspMessageLength(std::string_view(c->rxBuf, size_t(c->rxLen))) != 0;
}

// Moves new bytes from inBuf to rxBuf and takes whole items off its front: interleaved frames,
// blank lines, requests. The loop ends when the rest is incomplete and no input is left, or when a
// request ends the connection; requests behind a TEARDOWN are not answered.
RtspAfter RtspHandleInput(RtspClient *c)
{
    const char *in = c->inBuf;
    int32_t inLen = c->inLen;
    bool wasEmpty = c->rxLen == 0;
    RtspAfter after = RTSP_KEEP;
    // Requests are answered in order; what is not whole yet waits for its end.
    while (after == RTSP_KEEP) {
        if (inLen > 0) {
            int32_t n = std::min(inLen, int32_t(sizeof c->rxBuf) - c->rxLen);
            memcpy(c->rxBuf + c->rxLen, in, size_t(n));
            c->rxLen += n;
            in += n;
            inLen -= n;
        }
        if (c->interleavedSkip > 0) {
            int32_t n = std::min(c->rxLen, c->interleavedSkip);
            RxDrop(c, n);
            c->interleavedSkip -= n;
            if (c->rxLen == 0 && inLen == 0) break;
            continue;
        }
        // Blank lines between requests (keep-alives of some clients).
        int32_t blanks = 0;
        while (blanks < c->rxLen && (c->rxBuf[blanks] == '\r' || c->rxBuf[blanks] == '\n')) blanks++;
        if (blanks > 0) {
            RxDrop(c, blanks);
            continue;
        }
        if (c->rxLen == 0) {
            if (inLen == 0) break;
            continue;
        }
        if (c->rxBuf[0] == '$') {
            if (c->rxLen < 4) {
                if (inLen == 0) break;
                continue;
            }
            int32_t size = RtspInterleavedFrameSize(reinterpret_cast<const uint8_t *>(c->rxBuf), c->rxLen);
            if (size <= c->rxLen) {
                RxDrop(c, size);
            } else {
                // The frame need not fit in the buffer: with a size of 1000 and 300 bytes here,
                // these are dropped and the next 700 are skipped as they arrive.
                c->interleavedSkip = size - c->rxLen;
                c->rxLen = 0;
            }
            continue;
        }
        int32_t len = RtspMessageLength(std::string_view(c->rxBuf, size_t(c->rxLen)));
        if (len < 0) {
            LOGW("Request from %s too long or unreadable, send 400 and close", c->peerText);
            // Without a usable length the start of the next request cannot be found, so the
            // connection cannot go on.
            RtspSendError(400, c);
            c->rxLen = 0;
            return RTSP_CLOSE_AFTER_WRITE;
        }
        if (len == 0) {
            if (inLen == 0) break;
            continue;
        }
        // Replies of several requests gather in outBuf. It is emptied when less than kReplyRoom is
        // left, since a reply that does not fit would be refused whole.
        if (c->outLen > kRtspBufSize - kReplyRoom && !RtspSessionMakeWrite(c)) {
            return RTSP_CLOSE;
        }
        memcpy(c->inBuf, c->rxBuf, size_t(len));
        // The handlers read inBuf as zero-terminated text, so it must hold this one request and
        // nothing of the next.
        c->inBuf[len] = '\0';
        c->inLen = len;
        RxDrop(c, len);
        after = RtspHandleRequest(c);
    }
    // The time stays as it was while an unfinished rest remains, so a request sent in drips cannot
    // renew its limit: begun at 0 s and continued at 5 s, it still counts from 0 s.
    if (wasEmpty || c->rxLen == 0) {
        c->partialSince = Now();
    }
    // The buffer held the whole request, with its Authorization header.
    memset(c->inBuf, 0, sizeof c->inBuf);
    c->inLen = 0;
    return after;
}

// ------------------------------------------------------------ the pass

namespace {

std::atomic<uint64_t> gAcceptFailures{0};

void CountAcceptFailure(int err)
{
    static timespec lastLog{};
    uint64_t n = ++gAcceptFailures;
    timespec now = Now();
    // Logs the first failure and then at most one every 30 s; the running total covers those in
    // between.
    if (n == 1 || MsBetween(lastLog, now) > 30000) {
        LOGE("accept() of an RTSP connection failed: '%s' (%llu failures so far)", strerror(err),
             static_cast<unsigned long long>(n));
        lastLog = now;
    }
}

// Refuses a connection the server has no slot for: 503, then the close. The
// first of a pass is logged, the others counted.
void RefuseConnection(int fd, int *refused)
{
    if ((*refused)++ == 0) {
        LOGW("Exceed the MAX client count, ignore connection %d", fd);
    }
    // CSeq is 0 because the request is not read. The send neither waits nor raises SIGPIPE, and
    // its result does not matter as the close follows anyway.
    static const char k503[] = "RTSP/1.0 503 Service Unavailable\r\nCSeq: 0\r\n\r\n";
    (void)send(fd, k503, sizeof k503 - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    close(fd);
}

// Accepts what is pending (a batch at most), refusing beyond the slots.
void AcceptPending(int listenFd, RtspClient **tailLink)
{
    int refused = 0;
    // The destructor reports on both ways out of the function, the return inside the loop
    // included. The first refusal has its own log line, hence n - 1.
    struct Report {
        int *n;
        ~Report()
        {
            if (*n > 1) LOGW("Exceed the MAX client count: %d more connections refused", *n - 1);
        }
    } report{&refused};
    // The limit keeps a burst of connections from holding up the clients already served; the rest
    // stay in the listen queue until the next pass.
    for (int k = 0; k < kRtspAcceptsPerPass; k++) {
        errno = 0;
        int fd = TcpAccept(listenFd);
        if (fd < 0) {
            // errno was set to 0 before the call, so a failure that leaves it untouched is treated
            // like an empty queue and not counted.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != 0) {
                CountAcceptFailure(errno);
            }
            return;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        bool loopback = getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 && IsLoopback(peer);
        // The last slot is the call service's: its door-call video must get through.
        if (gServer.count >= kRtspMaxClients || (!loopback && gServer.count >= kRtspMaxRemoteClients)) {
            RefuseConnection(fd, &refused);
            continue;
        }
        RtspClient *c = RtspClientNew(fd);
        if (c == nullptr) {
            close(fd);
            continue;
        }
        // A new connection takes over the wait of its address, so reconnecting does not cut it
        // short.
        c->holdUntil = GuessHoldFor(c->peer.sin_addr.s_addr);
        *tailLink = c;
        tailLink = &c->next;
        gServer.count++;
        LOGD("Added new RTSP client: %dFd (%s) RtspSess=%p", fd, c->peerText, static_cast<void *>(c));
    }
}

// Why a client is closed before its input is looked at; nullptr when it is not.
const char *ClosingReason(RtspClient *c, const timespec &now)
{
    // Other threads only set these flags; the client is closed here in the pass, which owns the
    // list.
    if (c->link.broken.load()) {
        return "its link broke";
    }
    if (c->rtpDead.load()) {
        return "its RTP is refused";
    }
    if (!c->authorised && MsBetween(c->acceptedAt, now) > kRtspLoginTimeoutMs) {
        return "no authorised request in time";
    }
    // A whole request that waits because of a hold is not unfinished, so RtspHasPendingRequest
    // exempts it.
    if (c->rxLen > 0 && !RtspHasPendingRequest(c) && MsBetween(c->partialSince, now) > kRtspLoginTimeoutMs) {
        return "a request did not end in time";
    }
    return nullptr;
}

}  // namespace

void HandleRtspSession(int listenFd)
{
    std::lock_guard<std::mutex> lock(RtspClientListMutex);
    // Ends at the null pointer behind the last client, or at head itself when the list is empty,
    // so appending needs no special case.
    RtspClient **tailLink = &gServer.head;
    while (*tailLink != nullptr) {
        tailLink = &(*tailLink)->next;
    }
    if (listenFd >= 0) {
        AcceptPending(listenFd, tailLink);
    }

    // One wait for all clients: a silent viewer costs no time of the others.
    timespec now = Now();
    struct pollfd pfds[kRtspMaxClients];
    int n = 0;
    int timeoutMs = 60;
    for (RtspClient *c = gServer.head; c != nullptr && n < kRtspMaxClients; c = c->next) {
        // A held client is not polled for input, as its unread request would wake every poll at
        // once. Its queued RTP still goes out, and poll reports hang-ups and errors regardless.
        bool held = MsBetween(now, c->holdUntil) > 0;
        short events = held ? 0 : POLLIN;
        if (c->link.queued.load() > 0) {
            events |= POLLOUT;
        }
        // Input already in rxBuf raises no POLLIN, so the poll must not wait for it.
        if (!held && RtspHasPendingRequest(c)) {
            timeoutMs = 0;
        }
        pfds[n++] = pollfd{c->fd, events, 0};
    }
    if (n > 0) {
        poll(pfds, nfds_t(n), timeoutMs);
    }
    // Taken again because the poll may have waited up to 60 ms, and a hold may have ended
    // meanwhile.
    now = Now();

    int i = 0;
    RtspClient **link = &gServer.head;
    while (*link != nullptr) {
        RtspClient *c = *link;
        LOGT("HandleRtspSession(%p)", static_cast<void *>(c));
        // The list order is the poll order: clients leave the list only in this loop, and i
        // advances for those as well.
        short revents = i < n && pfds[i].fd == c->fd ? pfds[i].revents : 0;
        i++;
        if (const char *why = ClosingReason(c, now)) {
            LOGD("Error in HandleRtspSession");
            LOGI("Closing RTSP connection of %s: %s", c->peerText, why);
            RtspClientUnlinkAndFree(c, link);
            continue;
        }
        // Flushing comes before the hold check, so a viewer that has to wait with its requests
        // keeps receiving.
        if ((revents & POLLOUT) != 0 && RtspLinkFlush(&c->link, c->fd) != 0) {
            RtspClientUnlinkAndFree(c, link);
            continue;
        }
        if (MsBetween(now, c->holdUntil) > 0) {
            link = &c->next;
            continue;
        }
        bool pending = RtspHasPendingRequest(c);
        if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0 && !pending) {
            link = &c->next;
            continue;
        }
        // Stays 0 when only earlier bytes are pending; RtspHandleInput then works on rxBuf alone.
        c->inLen = 0;
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // One byte is kept for the terminating zero. Hang-ups and errors also lead here, so
            // that recv tells whether the peer has closed.
            ssize_t got = recv(c->fd, c->inBuf, kRtspBufSize - 1, MSG_DONTWAIT);
            // Nothing to read after all: go on only if rxBuf already holds a request. A result of
            // 0 instead means that the peer has closed.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                got = 0;
                if (!pending) {
                    link = &c->next;
                    continue;
                }
            } else if (got <= 0) {
                if (got < 0) {
                    LOGE("RtspSessionMakeRead: recv() error: '%s'", strerror(errno));
                }
                RtspClientUnlinkAndFree(c, link);
                continue;
            }
            gServer.lastReadLength = int32_t(got);
            c->inLen = int32_t(got);
            c->inBuf[got] = '\0';
        }
        RtspAfter after = RtspHandleInput(c);
        // RTSP_CLOSE drops replies still in outBuf, while RTSP_CLOSE_AFTER_WRITE first gives them
        // their time below.
        if (after == RTSP_CLOSE) {
            RtspClientUnlinkAndFree(c, link);
            continue;
        }
        bool written = RtspSessionMakeWrite(c, after == RTSP_CLOSE_AFTER_WRITE);
        if (!written || after == RTSP_CLOSE_AFTER_WRITE) {
            if (!written) {
                LOGD("Error in HandleRtspSession");
            }
            RtspClientUnlinkAndFree(c, link);
            continue;
        }
        link = &c->next;
    }
}

void RtspCloseAllClients()
{
    std::lock_guard<std::mutex> lock(RtspClientListMutex);
    while (gServer.head != nullptr) {
        // The first argument is passed by value, so it still names the old head after the function
        // has moved gServer.head on.
        RtspClientUnlinkAndFree(gServer.head, &gServer.head);
    }
}

int RtspClientCount()
{
    std::lock_guard<std::mutex> lock(RtspClientListMutex);
    return gServer.count;
}
