/*
 * Carries encoded video and audio frames from the frame rings to RTSP viewers as RTP, over UDP or
 * interleaved in the RTSP connection. The RTSP side parses the Transport header, allocates ports,
 * builds a handle and adds the session to a global task list; sessions start held and are served
 * once RtspStartRtpSessions releases them. Each sender thread pops frames from its ring, walks the
 * list under a read lock, and stamps, packetises and sends the frame for each matching session.
 * TCP viewers share a per-client queue that is flushed without blocking and drops RTP when full,
 * while dead UDP viewers are noticed through refused sends or missing receiver reports. Senders
 * only raise flags on the client; teardown takes the list's write lock before it frees anything a
 * sender may use.
 */
#include "rtputils.h"

#include <arpa/inet.h>
#include <netinet/udp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "audio.h"
#include "logger.h"
#include "netutils.h"
#include "parse_cla.h"
#include "rtspservice.h"

static const char kLogFile[] = "rtputils.c";

/* lock order: TaskListLock (read: senders; write: the RTSP thread's adds and
 * removals) -> TaskListElement::mutex (one sender at a time on a session) ->
 * RtspLink::writeLock (interleaved TCP writes). gTaskListHead and the
 * elements' prev/next are guarded by TaskListLock; a session's handle and
 * counters by its element's mutex. The logger lock is a leaf. */

uint32_t GetRandom32()
{
    uint32_t v = 0;
    // Retries until all four bytes arrive, so an interrupted call never yields a partly filled
    // value.
    while (getrandom(&v, sizeof v, 0) != ssize_t(sizeof v)) {
    }
    return v;
}

// ------------------------------------------------------------ links

namespace {

int64_t MsSince(const timespec &t, const timespec &now)
{
    // The nanosecond part may be negative and corrects the seconds: from 10.9 s to 12.1 s gives
    // 2000 - 800 = 1200 ms.
    return (int64_t(now.tv_sec) - t.tv_sec) * 1000 + (int64_t(now.tv_nsec) - t.tv_nsec) / 1000000;
}

// Under writeLock: what the socket takes of the queue without waiting.
int FlushLocked(RtspLink *link, int fd, const timespec &now)
{
    size_t sent = 0;
    while (sent < link->queue.size()) {
        // Never blocks, since senders call this while holding TaskListLock, and a wait here would
        // hold up the other viewers and the RTSP thread. MSG_NOSIGNAL turns a closed peer into an
        // error return instead of SIGPIPE.
        ssize_t r = send(fd, link->queue.data() + sent, link->queue.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            sent += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Sticky: once broken is set, RtspLinkSend and RtspLinkFlush refuse the link. A stream cut
        // in the middle of a packet could not be resynchronised by the peer.
        link->broken.store(true);
        return -1;
    }
    if (sent > 0) {
        // Only the bytes the socket took are removed, so the rest of a half-sent packet stays in
        // front and the framing holds.
        link->queue.erase(0, sent);
        link->lastProgress = now;
    }
    // An empty queue restarts the stall clock, so idle time is not counted as a stall. Only a
    // backlog of which nothing was taken for more than kLinkStallMs breaks the link.
    if (link->queue.empty()) {
        link->lastProgress = now;
    } else if (MsSince(link->lastProgress, now) > kLinkStallMs) {
        // A peer that takes nothing for this long is gone or frozen.
        link->broken.store(true);
        return -1;
    }
    link->queued.store(int32_t(link->queue.size()));
    return 0;
}

}  // namespace

// Returns 0 when the data was sent or queued, 1 when an RTP packet was dropped, and -1 when the
// link is unusable. Queued bytes go out first, which keeps RTSP replies and RTP packets whole and
// in order on the shared socket.
int RtspLinkSend(RtspLink *link, int fd, const void *data, int32_t length, bool rtp)
{
    if (link == nullptr || length < 0) return -1;
    std::lock_guard<std::mutex> lock(link->writeLock);
    if (link->broken.load()) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (link->queue.empty()) link->lastProgress = now;
    if (FlushLocked(link, fd, now) != 0) return -1;
    // The decision falls before any byte of the packet is queued, so a drop removes a whole
    // packet. Data that is not RTP skips the limit: a lost RTSP reply would leave the client
    // waiting, so the queue can grow past kLinkQueueMax.
    if (rtp && link->queue.size() + size_t(length) > size_t(kLinkQueueMax)) {
        // Logs only when the counter was 0, not for each packet.
        if (link->dropped++ == 0) {
            LOGW("RTSP link on fd %d: the viewer does not keep up, packets dropped up to its next key frame", fd);
        }
        return 1;
    }
    link->queue.append(static_cast<const char *>(data), size_t(length));
    return FlushLocked(link, fd, now);
}

// Pushes out the backlog without adding to it, for when the socket can take more. The link must
// not be null here, unlike in RtspLinkSend.
int RtspLinkFlush(RtspLink *link, int fd)
{
    std::lock_guard<std::mutex> lock(link->writeLock);
    if (link->broken.load()) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return FlushLocked(link, fd, now);
}

int32_t RtspLinkRoom(RtspLink *link)
{
    // Reads the atomic size without writeLock, so the answer is an estimate that another thread
    // may change at once. Replies can push the queue past the limit, hence the clamp to 0.
    int32_t q = link->queued.load();
    return q >= kLinkQueueMax ? 0 : kLinkQueueMax - q;
}

// ------------------------------------------------------------ sessions

RtpSession *RtpSessionNew()
{
    RtpSession *s = new RtpSession{};
    s->transport.rtpFd = -1;
    s->transport.rtcpFd = -1;
    // Held from birth, so a session already on the task list gets no frames until
    // RtspStartRtpSessions clears the flag.
    s->held.store(1);
    return s;
}

// Returns null for an empty list, which RtspAddRtpSession uses to tell a first session from a
// later one.
RtpSession *RtpSessionListTail(RtpSession *head)
{
    while (head != nullptr && head->next != nullptr) {
        head = head->next;
    }
    return head;
}

// Appends, so the list keeps the order of creation. The client's list owns the session until
// RtspCloseRtpSessions deletes it.
RtpSession *RtspAddRtpSession(RtspClient *client)
{
    RtpSession *s = RtpSessionNew();
    RtpSession *tail = RtpSessionListTail(client->rtpSessions);
    if (tail == nullptr) {
        client->rtpSessions = s;
    } else {
        tail->next = s;
    }
    return s;
}

// ------------------------------------------------------------ transport

namespace {

int ParseTransportType(RtpTransport *t, const char *text)
{
    const char *p = strstr(text, "RTP/AVP");
    if (p == nullptr) {
        LOGE("ParseTransportType: can not find valid transport in header");
        return 0;
    }
    p += 7;
    // A bare "RTP/AVP;" means UDP, the default lower transport in RTSP. Any other suffix leaves
    // type as it was.
    if (*p == ';' || strncmp(p, "/UDP", 4) == 0) {
        t->type = RTP_TRANSPORT_UDP;
    } else if (strncmp(p, "/TCP", 4) == 0) {
        t->type = RTP_TRANSPORT_TCP;
    } else {
        char rest[64];
        snprintf(rest, sizeof rest, "%.*s", int(strcspn(p, "\r\n")), p);
        LOGE("ParseTransportType: can not parse transport type from string: '%s'", rest);
    }
    return 0;
}

bool ValidPort(int p) { return p > 0 && p < 65536; }

}  // namespace

// Fills the transport from the client's header and returns 0, or -4 when a needed parameter is
// missing or invalid. Fields may already have been changed when it fails.
int RtpParseTransport(RtpTransport *transport, const char *request, const sockaddr_in *peer)
{
    const char *t = strstr(request, "Transport");
    if (t == nullptr) {
        LOGE("RtpParseTransport: can not find Transport header in request");
        return -4;
    }
    // Only this header line counts: a later header must not supply parameters.
    char line[512];
    // Copies up to the end of the line, and at most 511 characters. Parameters beyond that are not
    // seen.
    snprintf(line, sizeof line, "%.*s", int(strcspn(t, "\r\n")), t);
    ParseTransportType(transport, line);
    if (transport->type == RTP_TRANSPORT_UDP) {
        const char *cp = strstr(line, "client_port=");
        if (cp == nullptr) {
            return -4;
        }
        int rtp = 0;
        int rtcp = 0;
        if (sscanf(cp, "client_port=%d-%d", &rtp, &rtcp) != 2 || !ValidPort(rtp) || !ValidPort(rtcp)) {
            LOGE("ParseClientPorts: can not scan ports. Now RTP is %d, RTCP is %d", rtp, rtcp);
            return -4;
        }
        transport->clientRtpPort = rtp;
        transport->clientRtcpPort = rtcp;
        transport->multicast = strstr(line, "multicast") != nullptr ? 1 : 0;
        // The default target is the host that made the request. A destination in the header
        // replaces it only for a loopback peer.
        transport->destination = peer->sin_addr;
        const char *d = strstr(line, "destination=");
        // Length of the matched key, so that d + skip points at the value: 12 for "destination=",
        // 8 for "address=".
        size_t skip = 12;
        if (d == nullptr) {
            // The call service's RTSP client names the RTP peer with address=.
            d = strstr(line, "address=");
            skip = 8;
        }
        if (d != nullptr) {
            char text[16] = {0};
            // Fifteen characters is the longest dotted IPv4 text, and with the terminator it fills
            // the 16 bytes. A value that does not parse rejects the request, even from a client
            // whose destination would not be used.
            sscanf(d + skip, "%15[^; \t]", text);
            LOGI("ParseDestination: find destination/address attr. Scanned address = %s", text);
            in_addr addr{};
            if (GetIpAddressFromString(text, &addr) != 1) {
                return -4;
            }
            // The call service on this device asks for RTP to the SIP peer; anyone
            // else gets its stream at its own address.
            if (peer->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
                transport->destination = addr;
            } else if (addr.s_addr != peer->sin_addr.s_addr) {
                char peerText[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &peer->sin_addr, peerText, sizeof peerText);
                LOGW("ParseDestination: client %s asked for RTP to %s, sending to the client", peerText, text);
            }
        }
        return 0;
    }
    if (transport->type == RTP_TRANSPORT_TCP) {
        const char *ip = strstr(line, "interleaved=");
        if (ip == nullptr) {
            return -4;
        }
        int rtp = 0;
        int rtcp = 0;
        // Channel numbers must fit in one byte, because SendPacket writes the RTP channel into a
        // single byte of the interleave prefix.
        if (sscanf(ip, "interleaved=%d-%d", &rtp, &rtcp) != 2 || rtp < 0 || rtp > 255 || rtcp < 0 || rtcp > 255) {
            LOGE("ParseInterleaved: can not scan channels. Now RTP chan is %d, RTCP is %d", rtp, rtcp);
            return -4;
        }
        // For TCP the port fields hold channel numbers; RtpHandleCreate copies the first into
        // rtpChannel.
        transport->clientRtpPort = rtp;
        transport->clientRtcpPort = rtcp;
        return 0;
    }
    return 0;
}

// Opens one socket each for RTP and RTCP and tries to bind them to an even port and the odd one
// after it. On success the transport owns both; on failure both are closed and the transport is
// untouched.
int RtpTransportAllocPorts(RtpTransport *transport)
{
    int rtpFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (rtpFd < 0) {
        LOGE("RtpTransportAllocPorts: socket() for RtpFd failed");
        return -1;
    }
    int rtcpFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (rtcpFd < 0) {
        LOGE("RtpTransportAllocPorts: socket() for RtcpFd failed");
        close(rtpFd);
        return -1;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char ip[INET_ADDRSTRLEN];
    // Neither socket is bound yet, so this reads the wildcard address, which the binds below then
    // use.
    if (getsockname(rtpFd, reinterpret_cast<sockaddr *>(&local), &len) != 0 ||
        inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip) == nullptr) {
        close(rtpFd);
        close(rtcpFd);
        return -1;
    }
    LOGD("RtpTransportAllocPorts: successfully get local ip: %s on FD %d", ip, rtpFd);
    for (int attempt = 0; attempt < 5; attempt++) {
        // Fresh randomness per try: a clock seed repeats within the same millisecond.
        int port = int(GetRandom32() / 4294967295.0 * 60531.0);
        if (port & 1) {
            port++;
        }
        int bound = BindAddrToFd(rtpFd, port, local.sin_addr);
        if (bound == 0 || (bound & 1)) {
            continue;
        }
        // Gives up instead of trying another pair, because the RTP socket already has its port and
        // cannot be bound a second time.
        if (BindAddrToFd(rtcpFd, bound + 1, local.sin_addr) == 0) {
            break;
        }
        transport->serverRtpPort = bound;
        transport->serverRtcpPort = bound + 1;
        transport->rtpFd = rtpFd;
        transport->rtcpFd = rtcpFd;
        return 0;
    }
    close(rtpFd);
    close(rtcpFd);
    return -1;
}

// For TCP there is nothing to close, since the packets use the client's RTSP socket. Setting the
// descriptors to -1 makes a second call harmless. RtpHandle keeps copies of these numbers, so no
// sender may still be using the handle.
void RtpTransportClose(RtpTransport *transport)
{
    if (transport->type != RTP_TRANSPORT_UDP) {
        return;
    }
    if (transport->rtpFd > 0) {
        close(transport->rtpFd);
    }
    if (transport->rtcpFd > 0) {
        close(transport->rtcpFd);
    }
    transport->rtpFd = -1;
    transport->rtcpFd = -1;
}

// Builds the state the senders need for one track. The handle borrows everything: descriptors from
// the transport or client, and pointers to the client's rtpDead flag or link. The client must
// therefore outlive it. A transport that is neither UDP nor TCP yields null.
RtpHandle *RtpHandleCreate(RtspClient *client, RtpTransport *transport, int32_t payloadType)
{
    RtpHandle *h = new (std::nothrow) RtpHandle{};
    if (h == nullptr) {
        printf("RtpHandleCreate: Failed to alloc RTP handle\n");
        return nullptr;
    }
    h->transportType = transport->type;
    if (transport->type == RTP_TRANSPORT_UDP) {
        h->destination.sin_family = AF_INET;
        h->destination.sin_port = htons(uint16_t(transport->clientRtpPort));
        h->destination.sin_addr = transport->destination;
        h->fd = transport->rtpFd;
        // Connected, so the peer's ICMP "port unreachable" comes back as ECONNREFUSED.
        if (connect(h->fd, reinterpret_cast<const sockaddr *>(&h->destination), sizeof h->destination) != 0) {
            LOGD("RtpHandleCreate: connect() of the RTP socket failed: '%s'", strerror(errno));
        }
        // The call service's peer is not ours to judge: it keeps its stream.
        h->reapRefused = client->peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK);
        h->dead = &client->rtpDead;
        h->rtcpFd = transport->rtcpFd;
    } else if (transport->type == RTP_TRANSPORT_TCP) {
        h->destination = client->peer;
        h->fd = client->fd;
        h->rtpChannel = transport->clientRtpPort;
        // All TCP tracks of a client share this one link, so its writeLock keeps audio and video
        // packets from mixing on the socket.
        h->link = &client->link;
    } else {
        delete h;
        return nullptr;
    }
    h->payloadType = payloadType;
    h->ssrc = GetRandom32();
    h->channel = client->channel;
    uint32_t ts;
    // Picks a random start between 10,000,000 and 100,000,000. Small values are redrawn and large
    // ones divided: 4,000,000,000 becomes 400,000,000, then 40,000,000.
    do {
        ts = GetRandom32();
    } while (ts < 10000000u);
    while (ts > 100000000u) {
        ts /= 10;
    }
    h->timestamp = ts;
    return h;
}

void RtpHandleFree(RtpHandle *handle) { delete handle; }

// Releases all sessions of the client to the senders, and returns -1 if none was set up.
int RtspStartRtpSessions(RtspClient *client)
{
    LOGD("RtspStartRtpSessions for RTSP %p", static_cast<void *>(client));
    if (client->rtpSessions == nullptr) {
        return -1;
    }
    for (RtpSession *s = client->rtpSessions; s != nullptr; s = s->next) {
        s->held.store(0);
    }
    return 0;
}

// Ends all sessions of a client. The caller must not hold TaskListLock, because the removal takes
// it for writing.
void RtspCloseRtpSessions(RtspClient *client)
{
    LOGD("RtspCloseRtpSessions for RTSP %p", static_cast<void *>(client));
    RtpSession *s = client->rtpSessions;
    while (s != nullptr) {
        RtpSession *next = s->next;
        LOGD("RtpSessionDelete");
        // Must come first: the write lock waits for senders in the middle of a pass, and
        // afterwards none can reach the session. Closing the socket or freeing the handle earlier
        // would pull them away from a running send.
        TaskListRemoveSession(s);
        RtpTransportClose(&s->transport);
        RtpHandleFree(s->handle);
        delete s;
        s = next;
    }
    client->rtpSessions = nullptr;
}

namespace {

// A UDP send failed: the peer's ICMP "port unreachable" shows as ECONNREFUSED
// on the connected socket. Enough of them in a row end the session.
void CountUdpFailure(RtpHandle *h, int err)
{
    // Other failures, such as a full socket buffer, say nothing about whether the viewer still
    // exists. A short send arrives here as 0.
    if (err != ECONNREFUSED) return;
    // A refused send clears the socket's error, so they alternate with good
    // ones: counted within a window, not in a row.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t nowMs = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // The first refusal, or one later than the window allows, starts a new window. This way
    // scattered refusals over a long session never add up.
    if (h->refused == 0 || nowMs - h->firstRefusedMs > kRtpRefusedWindowMs) {
        h->refused = 0;
        h->firstRefusedMs = nowMs;
    }
    // Testing for equality makes this fire once per window, though more refusals may follow.
    // Loopback clients are counted but not reaped.
    if (++h->refused == kRtpRefusedMax && h->reapRefused && h->dead != nullptr) {
        char ip[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &h->destination.sin_addr, ip, sizeof ip);
        LOGW("RTP to %s:%d refused %d times, the viewer is gone", ip, ntohs(h->destination.sin_port),
             kRtpRefusedMax);
        // Only flags the client. Closing its sessions from here would deadlock: the sender holds
        // TaskListLock for reading, and the removal needs it for writing.
        h->dead->store(true);
    }
}

}  // namespace

// Called by the sender before each frame. Returns 1 when the viewer is considered gone, and the
// frame is then not sent.
int RtpCheckReceiverReports(RtpHandle *h)
{
    if (h->transportType != RTP_TRANSPORT_UDP || h->rtcpFd <= 0) {
        return 0;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t nowMs = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    uint8_t buf[1500];
    // Bounded, so a flood of datagrams on the RTCP port cannot hold up the sender; the rest waits
    // for the next frame.
    for (int i = 0; i < 8; i++) {
        ssize_t n = recv(h->rtcpFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        // RTCP version 2, a report type (SR 200, RR 201): the client is there.
        if (n >= 8 && (buf[0] >> 6) == 2 && (buf[1] == 200 || buf[1] == 201)) {
            h->sawRtcp = true;
            h->lastRtcpMs = nowMs;
        }
    }
    // Silence counts only against a client that has reported before, since some players never send
    // RTCP.
    if (h->sawRtcp && h->reapRefused && h->dead != nullptr && nowMs - h->lastRtcpMs > kRtcpSilenceMs) {
        // The flag is shared by the client's tracks, so the exchange lets only the first one to
        // notice write the warning.
        if (!h->dead->exchange(true)) {
            LOGW("No receiver report for %d s from a client that sent them, the viewer is gone", kRtcpSilenceMs / 1000);
        }
        return 1;
    }
    return 0;
}

// Every packet buffer has four spare bytes in front of the RTP header. UDP skips them and length
// counts RTP bytes only; TCP uses them for the interleave prefix and length includes them. Returns
// 0, or -1 if the packet was not accepted.
int SendPacket(RtpHandle *handle, uint8_t *packet, int32_t length)
{
    if (handle->transportType == RTP_TRANSPORT_UDP) {
        ssize_t r = sendto(handle->fd, packet + 4, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr *>(&handle->destination), sizeof handle->destination);
        if (r != ssize_t(length)) {
            CountUdpFailure(handle, r < 0 ? errno : 0);
            LOGD("SendPacket: %d fd  from %p %u bytes ERROR", handle->fd, static_cast<void *>(packet),
                 unsigned(length));
            return -1;
        }
        return 0;
    }
    if (handle->transportType == RTP_TRANSPORT_TCP) {
        RtspLink *link = handle->link;
        if (link == nullptr || link->broken.load()) {
            return -1;
        }
        // RTSP interleaved framing: '$', the channel, then the RTP size in big-endian order
        // without these four bytes. A length of 1016 gives 1012, written as 03 F4.
        packet[0] = '$';
        packet[1] = uint8_t(handle->rtpChannel);
        packet[2] = uint8_t((length - 4) >> 8);
        packet[3] = uint8_t(length - 4);
        int r = RtspLinkSend(link, handle->fd, packet, length, true);
        if (r == 1) {
            // The viewer has now missed part of the stream, and SendH264 holds back further video
            // until a key frame fits.
            handle->waitKeyFrame = true;
        }
        return r == 0 ? 0 : -1;
    }
    LOGD("SendPacket: invalid transport: %d", handle->transportType);
    return -1;
}

// ---------------------------------------------------------------- task list

namespace {
// Head of a doubly linked list with one element per session; the elements point to sessions but do
// not own them.
TaskListElement *gTaskListHead = nullptr;
// Writer preference: the RTSP pass must not starve behind a stream of senders.
pthread_rwlock_t TaskListLock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

// Releases the lock at the end of the scope, so early returns cannot leave it held.
struct ReadLock {
    ReadLock() { pthread_rwlock_rdlock(&TaskListLock); }
    ~ReadLock() { pthread_rwlock_unlock(&TaskListLock); }
};
struct WriteLock {
    WriteLock() { pthread_rwlock_wrlock(&TaskListLock); }
    ~WriteLock() { pthread_rwlock_unlock(&TaskListLock); }
};

TaskListElement *TaskListNewElement(RtpSession *session)
{
    TaskListElement *e = new TaskListElement{};
    pthread_mutex_init(&e->mutex, nullptr);
    e->session = session;
    return e;
}

// Caller holds TaskListLock for writing. A sender takes an element's mutex
// only under the read lock, so none is held now: the neighbours' links are
// changed without their mutexes (taking e, prev and next in turn was a
// lock-order inversion between two removals).
void RemoveLocked(TaskListElement *e)
{
    TaskListElement *prev = e->prev;
    TaskListElement *next = e->next;
    if (prev != nullptr) {
        prev->next = next;
    } else {
        // A null prev marks the first element, so the head has to move on.
        gTaskListHead = next;
    }
    if (next != nullptr) {
        next->prev = prev;
    }
    pthread_mutex_destroy(&e->mutex);
    delete e;
}
}  // namespace

void TaskListAddElement(RtpSession *session)
{
    // Allocated before the lock is taken, which keeps the time senders are shut out short.
    TaskListElement *e = TaskListNewElement(session);
    LOGD("TaskListAddElement: %p task with %p sess", static_cast<void *>(e), static_cast<void *>(session));
    WriteLock lock;
    if (gTaskListHead == nullptr) {
        gTaskListHead = e;
        // The first element keeps a null prev, which RemoveLocked relies on to recognise the head.
        return;
    }
    TaskListElement *tail = gTaskListHead;
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = e;
    e->prev = tail;
}

// Removes the session's element if there is one; a session that was never added is ignored. Once
// this returns, no sender is using the session.
void TaskListRemoveSession(RtpSession *session)
{
    WriteLock lock;
    for (TaskListElement *e = gTaskListHead; e != nullptr; e = e->next) {
        if (e->session == session) {
            RemoveLocked(e);
            // Has to leave here: e has been deleted, and the loop step would read its next
            // pointer.
            return;
        }
    }
}

// The element must still be on the list, since this does not search for it. Null is ignored.
void TaskListRemoveElement(TaskListElement *element)
{
    if (element == nullptr) {
        return;
    }
    WriteLock lock;
    RemoveLocked(element);
}

int TaskListCount()
{
    ReadLock lock;
    int n = 0;
    for (TaskListElement *e = gTaskListHead; e != nullptr; e = e->next) {
        n++;
    }
    return n;
}

// ---------------------------------------------------------------- packetiser

namespace {

void RtpHeaderAt(uint8_t *p, const RtpHandle *h, bool marker)
{
    // 0x80 is RTP version 2 with no padding, extension or contributing sources. The marker shares
    // the next byte with the payload type: 96 with the marker gives 0xE0. Multi-byte fields are
    // big-endian.
    p[0] = 0x80;
    p[1] = uint8_t((marker ? 0x80 : 0) | (h->payloadType & 0x7f));
    p[2] = uint8_t(h->seq >> 8);
    p[3] = uint8_t(h->seq);
    p[4] = uint8_t(h->timestamp >> 24);
    p[5] = uint8_t(h->timestamp >> 16);
    p[6] = uint8_t(h->timestamp >> 8);
    p[7] = uint8_t(h->timestamp);
    p[8] = uint8_t(h->ssrc >> 24);
    p[9] = uint8_t(h->ssrc >> 16);
    p[10] = uint8_t(h->ssrc >> 8);
    p[11] = uint8_t(h->ssrc);
}

// 12-byte RTP header at buf + 4 (after the interleave prefix).
void WriteRtpHeader(uint8_t *buf, const RtpHandle *h, bool marker) { RtpHeaderAt(buf + 4, h, marker); }

// 1 until the kernel refuses UDP segmentation offload once.
std::atomic<int> gGsoUsable{1};

// Sends `count` fragments laid back to back in buf (all kFuPacketSize bytes
// but the last) as one UDP call the kernel splits into datagrams.
int SendGso(RtpHandle *h, const uint8_t *buf, size_t bytes, int count)
{
    iovec iov{const_cast<uint8_t *>(buf), bytes};
    msghdr msg{};
    msg.msg_name = &h->destination;
    msg.msg_namelen = sizeof h->destination;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    // A single fragment is an ordinary datagram and needs no segment size.
    if (count > 1) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_UDP;
        cm->cmsg_type = UDP_SEGMENT;
        cm->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        // The kernel cuts the buffer at this size, so every fragment but the last must be exactly
        // this long. SendH264 writes 14 + kRtpMaxBody bytes for those, and the two must stay
        // equal.
        uint16_t size = kFuPacketSize;
        memcpy(CMSG_DATA(cm), &size, sizeof size);
    }
    ssize_t r = sendmsg(h->fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r == ssize_t(bytes)) {
        return 0;
    }
    // These errors mean the segmentation request itself was refused. The switch is process-wide,
    // so all UDP sessions use single packets from then on.
    if (r < 0 && count > 1 && (errno == EINVAL || errno == EIO || errno == ENOPROTOOPT || errno == EOPNOTSUPP)) {
        gGsoUsable.store(0);
        return 1;  // not sent: the caller falls back to one call per packet
    }
    CountUdpFailure(h, r < 0 ? errno : 0);
    LOGD("SendPacket: %d fd  from %p %u bytes ERROR", h->fd, static_cast<const void *>(buf), unsigned(bytes));
    return -1;
}

// Sends rtpBytes (header included) from buf; seq advances per packet.
int SendRtp(RtpHandle *h, uint8_t *buf, int32_t rtpBytes)
{
    int32_t len = rtpBytes + (h->transportType == RTP_TRANSPORT_TCP ? 4 : 0);
    int r = SendPacket(h, buf, len);
    // Advances even when the send failed, so the receiver sees a gap in the numbers and knows a
    // packet was lost.
    h->seq++;
    return r;
}

// Packs SEI, SPS and PPS into one aggregation packet (STAP-A) ahead of a key frame, so a viewer
// can start decoding there.
int SendStapA(RtpSenderState *st, RtpHandle *h, int32_t ring)
{
    ParamSetCache ps = ParamSetCacheGet(ring);
    // Clients need both SPS and PPS; a STAP-A without them is useless.
    if (ps.spsLen == 0 || ps.ppsLen == 0) {
        return 0;
    }
    struct Unit {
        const uint8_t *data;
        int32_t len;
    } units[3] = {{ps.sei, ps.seiLen}, {ps.sps, ps.spsLen}, {ps.pps, ps.ppsLen}};
    uint8_t *buf = st->stapBuf;
    memset(buf, 0, sizeof st->stapBuf);
    // Units start after the 4-byte prefix, the 12-byte RTP header and the STAP-A header byte,
    // which is written last because it depends on the units.
    int32_t pos = 4 + 12 + 1;
    uint8_t nri = 0;
    uint8_t f = 0;
    for (const Unit &u : units) {
        // A missing unit, or one that does not fit in the packet, is left out and the next is
        // tried.
        if (u.len <= 0 || pos + 2 + u.len > kRtpPacketSize) {
            continue;
        }
        // Each unit follows its 16-bit big-endian size. An SPS of 10 bytes and a PPS of 4 move pos
        // from 17 to 29, then 35.
        buf[pos] = uint8_t(u.len >> 8);
        buf[pos + 1] = uint8_t(u.len);
        memcpy(buf + pos + 2, u.data, size_t(u.len));
        pos += 2 + u.len;
        uint8_t unri = (u.data[0] >> 5) & 3;
        if (unri > nri) nri = unri;
        f |= u.data[0] & 0x80;
    }
    // Marker 0: the access unit ends with the slice that follows.
    WriteRtpHeader(buf, h, false);
    // Type 24 with the highest NRI and any F bit of the units: an SPS starting with 0x67 has NRI
    // 3, which gives 0x78.
    buf[16] = uint8_t(f | (nri << 5) | 24);
    return SendRtp(h, buf, pos - 4);
}

// Sends one NAL unit, whole if it fits and as FU-A fragments if not. Returns 0 when all of it was
// accepted, 1 when it was skipped or cut short.
int SendH264(RtpSenderState *st, RtpHandle *h, const FrameSlot *frame, int32_t ring)
{
    // Start code and NAL header at least; a header-only unit goes in one packet.
    if (frame->length < 5) {
        return 1;
    }
    // A viewer whose queue overflowed gets nothing that needs what it missed.
    if (h->waitKeyFrame) {
        // Resumes only at a key frame for which the queue has room, with two packets to spare for
        // what goes out besides the frame. Starting with less would overflow again at once.
        if (!frame->keyFrame || (h->link != nullptr && RtspLinkRoom(h->link) < frame->length + kRtpPacketSize * 2)) {
            return 1;
        }
        h->waitKeyFrame = false;
    }
    if (frame->keyFrame) {
        SendStapA(st, h, ring);
    }
    // Assumes a 4-byte start code in front of each unit. With a 3-byte one the NAL header would be
    // lost.
    const uint8_t *nal = frame->data + 4;
    int32_t nalLen = frame->length - 4;
    uint8_t header = nal[0];
    const uint8_t *body = nal + 1;
    int32_t bodyLen = nalLen - 1;
    uint8_t *buf = st->packetBuf;
    memset(buf, 0, sizeof st->packetBuf);
    // Small enough for a single packet, with the NAL header as the first payload byte and the
    // marker set to end the access unit.
    if (bodyLen <= kRtpMaxBody) {
        WriteRtpHeader(buf, h, true);
        memcpy(buf + 16, nal, size_t(nalLen));
        return SendRtp(h, buf, 12 + nalLen) == 0 ? 0 : 1;
    }
    uint8_t type = header & 0x1f;
    if (type == 24) {
        LOGE("Invalid FU NAL type: %d. Nalubytes=%x, Nalubytes&0x1f=%x", type, header, type);
    }
    int32_t off = 0;
    // UDP: the fragments of a chunk go out in one call (UDP_SEGMENT).
    while (h->transportType == RTP_TRANSPORT_UDP && gGsoUsable.load(std::memory_order_relaxed) && off < bodyLen) {
        uint8_t *g = st->gsoBuf;
        size_t bytes = 0;
        int count = 0;
        int32_t chunkOff = off;
        // Saved together with chunkOff so that a refused chunk can be rewound.
        uint32_t seq0 = h->seq;
        while (off < bodyLen && count < kGsoFragments) {
            int32_t n = bodyLen - off > kRtpMaxBody ? kRtpMaxBody : bodyLen - off;
            bool last = off + n == bodyLen;
            uint8_t *p = g + bytes;
            RtpHeaderAt(p, h, last);
            // The original NAL header is not sent but split over two bytes: the indicator keeps F
            // and NRI with type 28, and the next byte holds the start and end flags and the real
            // type. For 0x65 that is 0x7C, then 0x85 first, 0x05 in the middle and 0x45 last.
            p[12] = uint8_t((header & 0xe0) | 28);
            p[13] = uint8_t((off == 0 ? 0x80 : 0) | (last ? 0x40 : 0) | type);
            memcpy(p + 14, body + off, size_t(n));
            bytes += size_t(14 + n);
            h->seq++;
            off += n;
            count++;
        }
        int r = SendGso(h, g, bytes, count);
        if (r == 1) {
            // Offload refused: this chunk again, one packet at a time.
            off = chunkOff;
            // Nothing of this chunk was sent, so its numbers are used again; otherwise the
            // receiver would report a loss that never happened.
            h->seq = seq0;
            break;
        }
        if (r != 0) {
            // The rest of the unit is dropped, since a decoder cannot use it with a hole in the
            // middle.
            return 1;
        }
    }
    // Continues from off, so chunks already sent are not repeated. A body of two and a half times
    // kRtpMaxBody takes three fragments: start flag, no flag, end flag with marker.
    while (off < bodyLen) {
        int32_t n = bodyLen - off > kRtpMaxBody ? kRtpMaxBody : bodyLen - off;
        bool first = off == 0;
        bool last = off + n == bodyLen;
        WriteRtpHeader(buf, h, last);
        buf[16] = uint8_t((header & 0xe0) | 28);
        buf[17] = uint8_t((first ? 0x80 : 0) | (last ? 0x40 : 0) | type);
        memcpy(buf + 18, body + off, size_t(n));
        if (SendRtp(h, buf, 12 + 2 + n) != 0) {
            return 1;
        }
        off += n;
    }
    return 0;
}

int SendAlaw(RtpSenderState *st, RtpHandle *h, const FrameSlot *frame)
{
    h->waitKeyFrame = false;  // every audio frame stands alone
    uint8_t *buf = st->packetBuf;
    memset(buf, 0, sizeof st->packetBuf);
    int32_t n = frame->length;
    // The 16 bytes are the prefix and the RTP header. Audio is not fragmented, so a longer frame
    // is skipped.
    if (n <= 0 || n > kRtpPacketSize - 16) {
        return 1;
    }
    WriteRtpHeader(buf, h, true);
    memcpy(buf + 16, frame->data, size_t(n));
    return SendRtp(h, buf, 12 + n) == 0 ? 0 : 1;
}

int SendAac(RtpSenderState *st, RtpHandle *h, const FrameSlot *frame)
{
    h->waitKeyFrame = false;
    const uint8_t *a = frame->data;
    int32_t avail = frame->length;
    // Seven bytes is the shortest ADTS header, and its sync word is twelve set bits.
    if (avail < 7 || a[0] != 0xFF || (a[1] & 0xF0) != 0xF0) {
        LOGE("Ошибка парсинга ADTS заголовка!\n");
        return 1;
    }
    // The 13-bit length covers header and data and is spread over three bytes. With 0x80, 0x2E,
    // 0x7F it is 0 + 368 + 3 = 371, which leaves 364 bytes of data after a 7-byte header.
    int32_t frameLength = ((a[3] & 0x03) << 11) | (a[4] << 3) | (a[5] >> 5);
    // protection_absent 0: a 2-byte CRC follows the 7 header bytes.
    int32_t headerLen = (a[1] & 0x01) ? 7 : 9;
    // Rejects a frame without data, one that claims more than the slot holds, and one that does
    // not fit in a packet. The 20 bytes are prefix, RTP header and the four AU bytes below.
    if (frameLength <= headerLen || frameLength > avail || frameLength - headerLen > kRtpPacketSize - 20) {
        LOGE("Ошибка парсинга ADTS заголовка!\n");
        return 1;
    }
    int32_t n = frameLength - headerLen;
    uint8_t *buf = st->packetBuf;
    memset(buf, 0, sizeof st->packetBuf);
    WriteRtpHeader(buf, h, true);
    // 0x0010 says that 16 bits of AU header follow: a 13-bit size and a 3-bit index of 0. A size
    // of 364 is written as 0B 60. The ADTS header itself is left out.
    buf[16] = 0x00;
    buf[17] = 0x10;
    buf[18] = uint8_t(n >> 5);
    buf[19] = uint8_t((n << 3) & 0xFF);
    memcpy(buf + 20, a + headerLen, size_t(n));
    return SendRtp(h, buf, 16 + n) == 0 ? 0 : 1;
}

}  // namespace

// Picks the packetiser by the handle's payload type. A type without a case returns 1 and sends
// nothing.
int RtpSendFrame(RtpSenderState *st, RtpHandle *handle, const FrameSlot *frame, int32_t ring)
{
    switch (handle->payloadType) {
    case 96:
        return SendH264(st, handle, frame, ring);
    case 8:
        return SendAlaw(st, handle, frame);
    case 98:
        return SendAac(st, handle, frame);
    default:
        return 1;
    }
}

// Must run once for each captured frame of a released session, even if the frame is then not sent.
// Audio counts samples here, so a missed call would shift its clock against the video.
void RtpStampCapturedFrame(RtpHandle *h, const FrameSlot &frame)
{
    if (h->payloadType == 96 || h->payloadType == 97) {
        // 90 kHz from the capture time; a clock that steps back (encoder
        // restart) starts a new base one frame period on.
        if (!h->ptsBased || frame.pts < h->lastPts) {
            if (h->ptsBased) {
                // 3000 ticks of the 90 kHz clock are 1/30 s. Without this step the new base would
                // repeat the last timestamp.
                h->timestamp += 3000;
            }
            h->ptsBased = true;
            h->basePts = frame.pts;
            h->baseTimestamp = h->timestamp;
        }
        h->lastPts = frame.pts;
        // Microseconds times 9/100 give 90 kHz ticks: 40,000 us is 3600. Counting from the base
        // each time keeps rounding from adding up: 33,333 us gives 2999, but 66,667 us gives 6000.
        h->timestamp = h->baseTimestamp + uint32_t((frame.pts - h->basePts) * 9 / 100);
        return;
    }
    // Audio: its own 8 kHz clock, one step per frame by its samples. The first
    // frame keeps the random start.
    if (!h->ptsBased) {
        h->ptsBased = true;
        return;
    }
    // A-law has one byte per sample, so a 320-byte frame moves the clock by 320, or 40 ms. AAC
    // frames have a fixed sample count whatever their size.
    int32_t step = h->payloadType == 8 ? frame.length : h->payloadType == 98 ? GetAacFrameSamples() : 0;
    if (step > 0) {
        h->timestamp += uint32_t(step);
    }
}

// ------------------------------------------------------------------ senders

TaskInfo *AudioTaskInfo = nullptr;

namespace {
// Must be true before a sender thread starts, or its loop would end at once.
std::atomic<bool> gSendersRun{false};
// Never destroyed: the senders run until the process ends (_exit).
std::vector<std::thread> *gSenderThreads = nullptr;
// Owns the TaskInfo records. The threads hold raw pointers to them, so they may be deleted only
// after the join.
std::vector<TaskInfo *> *gSenderTasks = nullptr;
}  // namespace

// Switches the audio sender to the codec in use, and does nothing while no senders exist. Sessions
// set up with the other payload type no longer match and get no more audio.
void SetPayloadAudioRtsp()
{
    if (AudioTaskInfo == nullptr) {
        return;
    }
    AudioTaskInfo->Payload.store(isAacMode.load() ? 98 : 8);
    LOGD("SetPayloadAudioRtsp taskInfo->Payload: %d", AudioTaskInfo->Payload.load());
    LOGD("isAacMode: %d", isAacMode.load());
}

// Body of one sender, serving a single ring. It owns its packet buffers, so senders share no
// scratch memory.
void *RtpSenderThread(void *arg)
{
    TaskInfo *ti = static_cast<TaskInfo *>(arg);
    RtpSenderState *st = new RtpSenderState{};
    while (gSendersRun.load(std::memory_order_relaxed)) {
        FrameSlot frame{};
        if (FrameRingPop(ti, &frame) == 0) {
            // Waits at most 50 ms, so a stop request is noticed even when no frames arrive.
            FrameRingWait(ti, std::chrono::milliseconds(50));
            continue;
        }
        // Read once per frame, so a codec switch during the pass cannot split the frame between
        // two kinds of session.
        int32_t payload = ti->Payload.load(std::memory_order_relaxed);
        // Held for the whole pass: no element, session or handle can be freed while the loop uses
        // it.
        pthread_rwlock_rdlock(&TaskListLock);
        for (TaskListElement *e = gTaskListHead; e != nullptr; e = e->next) {
            RtpSession *s = e->session;
            RtpHandle *h = s->handle;
            // Fixed fields first: only the one sender that serves a track locks it.
            if (h == nullptr || h->payloadType != payload) {
                continue;
            }
            // Video goes only to viewers of this encoder channel. Audio has no such test, because
            // one sender serves them all.
            if ((payload == 96 || payload == 97) && h->channel != ti->index) {
                continue;
            }
            pthread_mutex_lock(&e->mutex);
            // A held session is not stamped either, so its clock starts with the first frame after
            // release.
            if (s->held.load() == 0) {
                RtpStampCapturedFrame(h, frame);
                if (RtpCheckReceiverReports(h) == 0) {
                    RtpSendFrame(st, h, &frame, ti->ring);
                }
            }
            pthread_mutex_unlock(&e->mutex);
        }
        pthread_rwlock_unlock(&TaskListLock);
    }
    // Give the held slot back so a restarted sender finds a consistent ring.
    FrameSlot dummy{};
    FrameRingPop(ti, &dummy);
    delete st;
    return nullptr;
}

// Starts one thread per served H.264 stream and one for audio.
void StartRtpSenders(const StreamEntry *entries, int32_t count)
{
    if (gSenderThreads == nullptr) {
        gSenderThreads = new std::vector<std::thread>;
        gSenderTasks = new std::vector<TaskInfo *>;
    }
    if (gSendersRun.exchange(true)) {
        return;  // already running
    }
    // Counts H.264 entries only, and handles are matched against this number. In a table of H.264,
    // another codec, H.264, the last entry is stream 1.
    int32_t n = 0;
    for (int32_t i = 0; entries != nullptr && i < count; i++) {
        if (entries[i].payload != PAYLOAD_H264) {
            continue;
        }
        int32_t ring = VideoRingForChannel(entries, count, n);
        if (n >= 2 || ring < 0) {
            LOGW("StartRtpSenders: no ring for H.264 stream %d, it is not served", n);
            // Counted although not served, so that later streams keep their numbers.
            n++;
            continue;
        }
        TaskInfo *ti = new TaskInfo{};
        ti->Payload.store(96);
        ti->index = n;
        ti->ring = ring;
        gSenderTasks->push_back(ti);
        // The record is complete before the thread that reads it starts.
        gSenderThreads->emplace_back(RtpSenderThread, ti);
        n++;
    }
    // A running audio loop has chosen the codec already (A-law when AAC failed to start).
    if (AudioLoopRunning.load() == 0) {
        isAacMode.store(ReadAacMode());
    }
    TaskInfo *audio = new TaskInfo{};
    audio->Payload.store(8);
    audio->index = 0;
    audio->ring = -1;
    // Must be set before SetPayloadAudioRtsp, which returns early on null. That call in turn
    // precedes the thread, so the first frame is matched with the right codec.
    AudioTaskInfo = audio;
    gSenderTasks->push_back(audio);
    SetPayloadAudioRtsp();
    gSenderThreads->emplace_back(RtpSenderThread, audio);
}

// Does nothing if the senders are not running. The caller must not hold TaskListLock for writing:
// a sender waiting for the read lock could never finish, and the join would hang.
void StopRtpSenders()
{
    if (gSenderThreads == nullptr || !gSendersRun.exchange(false)) {
        return;
    }
    // All threads have to end before the records are deleted, since each still uses its TaskInfo
    // after leaving the loop.
    for (std::thread &t : *gSenderThreads) {
        t.join();
    }
    gSenderThreads->clear();
    for (TaskInfo *t : *gSenderTasks) {
        delete t;
    }
    gSenderTasks->clear();
    AudioTaskInfo = nullptr;
}
