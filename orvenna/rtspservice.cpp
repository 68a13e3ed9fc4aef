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

#include "logger.h"
#include "netutils.h"
#include "rtputils.h"

static const char kLogFile[] = "rtspservice.c";

std::mutex RtspClientListMutex;

namespace {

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
        char ca = i < la ? a[i] : 0;
        diff |= unsigned(uint8_t(ca ^ b[i]));
    }
    return diff == 0;
}

void ClearSecret(char *s, size_t n) { explicit_bzero(s, n); }

void RtspSetReady(RtspClient *c)
{
    if (c->state != RTSP_STATE_READY) {
        c->state = RTSP_STATE_READY;
        LOGI("RTSP session for client %s transfer to %s state!", c->peerText, RtspStateName(RTSP_STATE_READY));
    }
}

int AppendF(char *buf, size_t size, int pos, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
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
    char path[255];
    if (ParseUrl(c->inBuf, host, sizeof host, &port, path, sizeof path) != 0) {
        return 400;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char localIp[INET_ADDRSTRLEN];
    if (getsockname(c->fd, reinterpret_cast<sockaddr *>(&local), &len) != 0 || local.sin_family != AF_INET ||
        inet_ntop(AF_INET, &local.sin_addr, localIp, sizeof localIp) == nullptr) {
        LOGE("RtspDescribe: Failed to get local ip, send 500");
        return 500;
    }
    if (RtspParseChannel(c) < 0) {
        return 400;
    }
    char sdp[1024] = {0};
    int sdpLen = BuildSdp(sdp, sizeof sdp, c, localIp);
    size_t pathLen = strlen(path);
    while (pathLen > 0 && path[pathLen - 1] == '/') {
        path[--pathLen] = '\0';
    }
    char reply[2048];
    int n = RtspStatusLine(reply, sizeof reply, 200, c->cseq);
    n += RtspCopyDate(reply + n, sizeof reply - size_t(n), c->inBuf);
    n = AppendF(reply, sizeof reply, n, "Content-Type: application/sdp\r\n");
    int localPort = ntohs(local.sin_port);
    // ffmpeg and rtspsrc build the SETUP URL from Content-Base: it must name a port other than 554.
    if (localPort == 554) {
        n = AppendF(reply, sizeof reply, n, "Content-Base: rtsp://%s/%s/\r\n", localIp, path);
    } else {
        n = AppendF(reply, sizeof reply, n, "Content-Base: rtsp://%s:%d/%s/\r\n", localIp, localPort, path);
    }
    n = AppendF(reply, sizeof reply, n, "Content-Length: %d\r\n\r\n%s", sdpLen, sdp);
    RtspOutBufferWrite(reply, n, c);
    return 200;
}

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

int RtspSetup(RtspClient *c)
{
    int32_t payload = 0;
    int r = RtspParseTrack(c, &payload);
    if (r == -3) {
        return 400;
    }
    if (r != 0) {
        return 501;
    }
    RtpSession *s = RtspAddRtpSession(c);
    if (RtpParseTransport(&s->transport, c->inBuf, &c->peer) != 0) {
        return 400;
    }
    if (s->transport.type == RTP_TRANSPORT_UDP) {
        if (s->transport.multicast) {
            LOGE("Multicast is not implemented now!");
            return 501;
        }
        if (RtpTransportAllocPorts(&s->transport) != 0) {
            return 500;
        }
    }
    s->handle = RtpHandleCreate(c, &s->transport, payload);
    if (s->handle == nullptr) {
        return 500;
    }
    int cs = RtspCheckSession(c);
    if (cs == -1) {
        return 454;
    }
    if (cs == 0) {
        c->sessionId = RtspNewSessionId();
    }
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
    c->closeAfterWrite = true;
    return 200;
}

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

void RtspClientUnlinkAndFree(RtspClient *c, RtspClient **link)
{
    *link = c->next;
    gServer.count--;
    RtspCloseRtpSessions(c);
    RtspClientFree(c);
}

// Writes the queued replies whole, under the connection's write lock.
bool RtspSessionMakeWrite(RtspClient *c)
{
    if (c->outLen <= 0) {
        return true;
    }
    int rc;
    {
        std::lock_guard<std::mutex> lock(c->link.writeLock);
        rc = c->link.broken.load() ? -1 : TcpWrite(c->fd, c->outBuf, c->outLen, kReplyWriteBudgetMs);
    }
    if (rc != 0) {
        LOGE("RtspSessionMakeWrite: TcpWrite() error: '%s'", strerror(errno));
        return false;
    }
    memset(c->outBuf, 0, sizeof c->outBuf);
    c->outLen = 0;
    return true;
}

}  // namespace

// ------------------------------------------------------------ helpers

int RtspStatusLine(char *buf, size_t size, int code, int cseq)
{
    const char *text = RtspStatusText(code);
    int n = snprintf(buf, size, "%s %d %s\r\nCSeq: %d\r\n", "RTSP/1.0", code, text != nullptr ? text : "", cseq);
    if (n < 0) {
        return 0;
    }
    return size_t(n) < size ? n : int(size) - 1;
}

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
    if (code == 401) {
        n = AppendF(buf, sizeof buf, n, "WWW-Authenticate: Basic realm=\"%s\", charset=\"%s\"\r\n",
                    "Access to orvenna", "UTF-8");
    }
    n = AppendF(buf, sizeof buf, n, "\r\n");
    RtspOutBufferWrite(buf, n, client);
}

int RtspCopyDate(char *dst, size_t size, const char *request)
{
    const char *d = strstr(request, "Date:");
    if (d == nullptr) {
        return 0;
    }
    const char *eol = strstr(d, "\r\n");
    if (eol == nullptr) {
        return 0;
    }
    size_t n = size_t(eol - d) + 2;
    if (n + 1 > size) {
        return 0;
    }
    memcpy(dst, d, n);
    dst[n] = '\0';
    return int(n);
}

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
    ClearSecret(reinterpret_cast<char *>(&auth), sizeof auth);
    return r;
}

int RtspCompareCachedCredentials(RtspClient *client)
{
    if (client->cachedUser[0] == '\0') {
        return -3;
    }
    bool same = strcmp(client->user, client->cachedUser) == 0;
    same = SecretEquals(client->password, client->cachedPassword) && same;
    return same ? 0 : -3;
}

void RtspCacheCredentials(RtspClient *client)
{
    memcpy(client->cachedUser, client->user, sizeof client->cachedUser);
    memcpy(client->cachedPassword, client->password, sizeof client->cachedPassword);
}

int RtspCountAuthFailure(RtspClient *client)
{
    return client->authFailures++ < 5 ? 0 : -13;
}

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
    std::unique_ptr<char[]> buf(new char[4096]);
    if (getspnam_r(client->user, &entry, buf.get(), 4096, &sp) != 0 || sp == nullptr || sp->sp_pwdp == nullptr) {
        explicit_bzero(buf.get(), 4096);
        return -13;
    }
    std::unique_ptr<crypt_data> cd(new crypt_data{});
    const char *out = crypt_r(client->password, sp->sp_pwdp, cd.get());
    bool ok = out != nullptr && out[0] != '*' && SecretEquals(out, sp->sp_pwdp);
    explicit_bzero(cd.get(), sizeof *cd);
    explicit_bzero(buf.get(), 4096);
    return ok ? 0 : -13;
}

int32_t RtspNewSessionId()
{
    SeedRandomFromClock();
    int32_t id = int32_t(rand() * 10.0 / 100001.0) + 1;
    LOGI("Generate new session id: %d", id);
    return id;
}

// ------------------------------------------------------------ clients

RtspClient *RtspClientNew(int fd)
{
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
    return c;
}

void RtspClientFree(RtspClient *client)
{
    if (client == nullptr) {
        return;
    }
    LOGI("\tClose TCP connection: %d (%s)", client->fd, client->peerText);
    if (client->fd >= 0) {
        close(client->fd);
    }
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
    if (RtspParseCSeq(c->inBuf, &cseq) != 0) {
        LOGD("Error in HandleRtspSession");
        return RTSP_CLOSE;
    }
    c->cseq = cseq;

    RtspClearCredentials(c);
    int auth = RtspParseAuthorization(c);
    if (auth == 0 && RtspCompareCachedCredentials(c) != 0) {
        auth = RtspCheckCredentials(c);
        if (auth == 0) {
            RtspCacheCredentials(c);
        }
    }
    RtspClearCredentials(c);
    if (auth != 0) {
        LOGI("Authorization failed [%s]", c->peerText);
        RtspSendError(401, c);
        if (RtspCountAuthFailure(c) != 0) {
            LOGD("Error in HandleRtspSession");
            return RTSP_CLOSE_AFTER_WRITE;
        }
        return RTSP_KEEP;
    }

    c->closeAfterWrite = false;
    int code = RtspStateMachine(c, method);
    if (code != 200) {
        RtspSendError(code, c);
    }
    return c->closeAfterWrite ? RTSP_CLOSE_AFTER_WRITE : RTSP_KEEP;
}

RtspAfter RtspHandleInput(RtspClient *c)
{
    // A '$' header cut by the previous read goes in front of this one.
    uint8_t work[kRtspBufSize + sizeof c->interleavedHead];
    int32_t len = 0;
    if (c->interleavedHeadLen > 0) {
        memcpy(work, c->interleavedHead, size_t(c->interleavedHeadLen));
        len = c->interleavedHeadLen;
        c->interleavedHeadLen = 0;
    }
    memcpy(work + len, c->inBuf, size_t(c->inLen));
    len += c->inLen;
    uint8_t *p = work;
    // The rest of a client '$' frame (RTCP) that did not fit in the last read.
    if (c->interleavedSkip > 0) {
        int32_t n = len < c->interleavedSkip ? len : c->interleavedSkip;
        p += n;
        len -= n;
        c->interleavedSkip -= n;
    }
    while (len > 0 && p[0] == '$') {
        if (len < 4) {
            memcpy(c->interleavedHead, p, size_t(len));
            c->interleavedHeadLen = len;
            len = 0;
            break;
        }
        int32_t size = RtspInterleavedFrameSize(p, len);
        if (size <= len) {
            p += size;
            len -= size;
            continue;
        }
        c->interleavedSkip = size - len;
        len = 0;
    }
    RtspAfter after = RTSP_KEEP;
    if (len > 0) {
        if (len > kRtspBufSize - 1) {
            len = kRtspBufSize - 1;
        }
        memcpy(c->inBuf, p, size_t(len));
        c->inBuf[len] = '\0';
        c->inLen = len;
        after = RtspHandleRequest(c);
    }
    memset(c->inBuf, 0, sizeof c->inBuf);
    c->inLen = 0;
    return after;
}

// ------------------------------------------------------------ the pass

void HandleRtspSession(int listenFd)
{
    int fd = listenFd >= 0 ? TcpAccept(listenFd) : -1;
    std::lock_guard<std::mutex> lock(RtspClientListMutex);
    RtspClient **tailLink = &gServer.head;
    while (*tailLink != nullptr) {
        tailLink = &(*tailLink)->next;
    }
    if (fd >= 0) {
        if (gServer.count > kRtspMaxClients - 1) {
            LOGW("Exceed the MAX client count, ignore connection %d", fd);
            close(fd);
            return;
        }
        RtspClient *c = RtspClientNew(fd);
        if (c == nullptr) {
            close(fd);
        } else {
            *tailLink = c;
            gServer.count++;
            LOGD("Added new RTSP client: %dFd (%s) RtspSess=%p", fd, c->peerText, static_cast<void *>(c));
        }
    }

    // One wait for all clients: a silent viewer costs no time of the others.
    struct pollfd pfds[kRtspMaxClients];
    int n = 0;
    for (RtspClient *c = gServer.head; c != nullptr && n < kRtspMaxClients; c = c->next) {
        pfds[n++] = pollfd{c->fd, POLLIN, 0};
    }
    if (n > 0) {
        poll(pfds, nfds_t(n), 60);
    }

    int i = 0;
    RtspClient **link = &gServer.head;
    while (*link != nullptr) {
        RtspClient *c = *link;
        LOGT("HandleRtspSession(%p)", static_cast<void *>(c));
        short revents = i < n && pfds[i].fd == c->fd ? pfds[i].revents : 0;
        i++;
        // An interleaved write that stalled or failed broke the connection.
        if (c->link.broken.load()) {
            LOGD("Error in HandleRtspSession");
            RtspClientUnlinkAndFree(c, link);
            continue;
        }
        if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            link = &c->next;
            continue;
        }
        ssize_t got = recv(c->fd, c->inBuf, kRtspBufSize - 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            link = &c->next;
            continue;
        }
        if (got <= 0) {
            if (got < 0) {
                LOGE("RtspSessionMakeRead: recv() error: '%s'", strerror(errno));
            }
            RtspClientUnlinkAndFree(c, link);
            continue;
        }
        gServer.lastReadLength = int32_t(got);
        c->inLen = int32_t(got);
        c->inBuf[got] = '\0';
        RtspAfter after = RtspHandleInput(c);
        if (after == RTSP_CLOSE) {
            RtspClientUnlinkAndFree(c, link);
            continue;
        }
        bool written = RtspSessionMakeWrite(c);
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
        RtspClientUnlinkAndFree(gServer.head, &gServer.head);
    }
}

int RtspClientCount()
{
    std::lock_guard<std::mutex> lock(RtspClientListMutex);
    return gServer.count;
}
