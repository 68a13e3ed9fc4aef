/*
 * Wraps IPv4 TCP sockets for callers that must not hang on a slow peer: listening, accepting,
 * connecting, sending, receiving and turning addresses into text. Waiting goes through WaitFd, a
 * one-descriptor poll, which TcpConnect and TcpRead reach via MakeFdSelectReadWriteExcept and
 * TcpWrite calls directly. Sockets made by Listen and TcpConnect are non-blocking, so the waits
 * are bounded by kNetWaitMs and by the loops around them. Return conventions differ: descriptors
 * and TcpWrite fail with -1, while the address helpers fail with nullptr or 0. The address text
 * lives in one buffer per thread.
 */
#include "netutils.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "logger.h"

static const char kLogFile[] = "netutils.c";

namespace {

// Monotonic time keeps a deadline valid when the wall clock is set. The cast comes before the
// multiplication because a 32-bit time_t times 1000 would overflow after about 24 days; 12 s and
// 345678901 ns give 12345.
int64_t MonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Readiness with select's meaning: a pending error or hang-up counts as
// readable and writable, so the caller's next call reports it.
struct Readiness {
    bool readable = false;
    bool writable = false;
    bool exception = false;
};

// Uses poll rather than select, so descriptors at or above FD_SETSIZE work too. Asking for
// nothing, or passing a negative fd, returns at once without waiting.
Readiness WaitFd(int fd, bool rd, bool wr, bool ex, int timeoutMs)
{
    Readiness r;
    if (fd < 0 || !(rd || wr || ex)) return r;
    struct pollfd p = {};
    p.fd = fd;
    if (rd) p.events |= POLLIN;
    if (wr) p.events |= POLLOUT;
    if (ex) p.events |= POLLPRI;
    // A timeout, an invalid descriptor and a wait cut short by a signal all look the same to the
    // caller: nothing is ready.
    if (poll(&p, 1, timeoutMs) <= 0 || (p.revents & POLLNVAL)) return r;
    // poll reports these two even when they were not asked for. A refused connect therefore shows
    // up as writable to a caller that waits for write only.
    short bad = POLLERR | POLLHUP;
    r.readable = rd && (p.revents & (POLLIN | bad));
    r.writable = wr && (p.revents & (POLLOUT | bad));
    r.exception = ex && (p.revents & POLLPRI);
    return r;
}

// close may overwrite errno, and callers of Listen can still want the reason the earlier step
// failed.
void CloseKeepErrno(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

// Returns nullptr when the set is not wanted, which select accepts as "do not watch". The upper
// bound matters because FD_SET on a descriptor of FD_SETSIZE or more writes past the end of the
// set.
fd_set *MakeFdSet(int wanted, fd_set *set, int fd)
{
    if (!wanted || set == nullptr || fd < 0 || fd >= FD_SETSIZE) return nullptr;
    FD_ZERO(set);
    FD_SET(fd, set);
    return set;
}

// Waits at most kNetWaitMs once. The result is 1 for readable or writable; an exceptional
// condition alone is not reported through it.
int MakeFdSelectReadWriteExcept(int fd, int readWanted, int writeWanted, int exceptWanted)
{
    Readiness r = WaitFd(fd, readWanted != 0, writeWanted != 0, exceptWanted != 0, kNetWaitMs);
    if (r.readable || r.writable) {
        LOGT("MakeFdSelectReadWriteExcept: %d %d %d", r.readable ? 1 : 0, r.writable ? 1 : 0,
             r.exception ? 1 : 0);
        return 1;
    }
    return 0;
}

const char *GetSocketAddrIpString(const struct sockaddr *addr)
{
    thread_local char text[16];
    if (addr == nullptr || addr->sa_family != AF_INET) {
        LOGE("GetSocketAddrIpString: Unknown AFamily");
        return nullptr;
    }
    struct sockaddr_in in;
    memcpy(&in, addr, sizeof in);
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) == nullptr) return nullptr;
    return text;
}

// addrOut is optional and is written only for an IPv4 socket; otherwise it keeps its old contents,
// so check the result for nullptr before using it.
const char *GetLocalClientIpStringByFd(int fd, struct sockaddr_in *addrOut)
{
    struct sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0) {
        LOGE("GetLocalClientIpStringByFd: error getsockname() for %d fd: '%s'", fd, strerror(errno));
        return nullptr;
    }
    if (addrOut != nullptr && ss.ss_family == AF_INET) memcpy(addrOut, &ss, sizeof *addrOut);
    return GetSocketAddrIpString(reinterpret_cast<struct sockaddr *>(&ss));
}

const char *GetRemoteClientIpStringByFd(int fd, struct sockaddr_in *addrOut)
{
    struct sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    if (getpeername(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0) {
        LOGE("GetRemoteClientIpStringByFd: error getpeername() for %d fd: '%s'", fd, strerror(errno));
        return nullptr;
    }
    if (addrOut != nullptr && ss.ss_family == AF_INET) memcpy(addrOut, &ss, sizeof *addrOut);
    return GetSocketAddrIpString(reinterpret_cast<struct sockaddr *>(&ss));
}

// Returns 1 on success and 0 on failure, the reverse of the 0 and -1 used by TcpWrite.
int GetIpAddressFromString(const char *text, struct in_addr *out)
{
    const char *shown = text != nullptr ? text : "(null)";
    if (text == nullptr || out == nullptr) {
        LOGE("GetIpAddressFromString: Wrong IP address: %s", shown);
        return 0;
    }
    int r = inet_pton(AF_INET, text, out);
    if (r == 1) return 1;
    if (r == 0) {
        LOGE("GetIpAddressFromString: Wrong IP address: %s", shown);
    } else {
        LOGE("GetIpAddressFromString: Unsupported address type: AF_INET/%s", shown);
    }
    return 0;
}

int BindAddrToFd(int fd, int port, struct in_addr address)
{
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = address;
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        LOGE("BindAddrToFd: Failed to bind %d port to %d fd", port, fd);
        return 0;
    }
    // With port 0 the kernel picks a free port, so the real number is read back from the socket.
    // Success thus yields the port in use, and 0 is the failure result.
    struct sockaddr_in bound = {};
    socklen_t len = sizeof bound;
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&bound), &len) != 0) return port;
    return ntohs(bound.sin_port);
}

static int Listen(int port, bool quiet)
{
    // Close-on-exec: the helper scripts orvenna starts must not inherit it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (!quiet) {
            LOGE("socket() error in TcpListen");
        }
        return -1;
    }
    int on = 1;
    // Must precede bind to have effect: it lets a restarted program take the port while old
    // connections linger in TIME_WAIT. A failure here is tolerated, since bind may still succeed.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        if (!quiet) {
            LOGE("setsockopt SO_REUSEADDR error: %s", strerror(errno));
        }
    }
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        if (!quiet) {
            LOGE("bind(%u) error in TcpListen: %s", static_cast<unsigned>(port), strerror(errno));
        }
        CloseKeepErrno(fd);
        return -1;
    }
    // A non-blocking listener makes accept return at once with EAGAIN if the waiting connection
    // has vanished since the caller saw it.
    on = 1;
    if (ioctl(fd, FIONBIO, &on) != 0) {
        if (!quiet) {
            LOGE("ioctl() error in TcpListen");
        }
        CloseKeepErrno(fd);
        return -1;
    }
    if (listen(fd, 128) != 0) {
        if (!quiet) {
            LOGE("listen() error in TcpListen.");
        }
        CloseKeepErrno(fd);
        return -1;
    }
    return fd;
}

int TcpListen(int port) { return Listen(port, false); }

// Same steps without the log lines, for callers that expect failure; the cause remains in errno.
int TcpListenQuiet(int port) { return Listen(port, true); }

// Retries only when a signal interrupts the call. On Linux the new socket does not inherit the
// listener's non-blocking mode, and the flag here adds close-on-exec alone.
int TcpAccept(int listenFd)
{
    int fd;
    do {
        fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

// Returns a connected, non-blocking socket that the caller must close, or -1. It takes a numeric
// address only, with no name lookup, and can block for up to ten waits of kNetWaitMs.
int TcpConnect(int port, const char *ip)
{
    const char *shown = ip != nullptr ? ip : "(null)";
    if (ip == nullptr || inet_addr(ip) == INADDR_NONE) {
        LOGD("TcpConnect: can not parse ip address: %s", shown);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        LOGD("TcpConnect: socket() error");
        return -1;
    }
    int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    on = 1;
    if (ioctl(fd, FIONBIO, &on) != 0) {
        LOGD("TcpConnect: ioctl() error");
        close(fd);
        return -1;
    }
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // Stricter than the inet_addr check above: a short form such as "127.1" passes there but is
    // rejected here.
    if (inet_pton(AF_INET, ip, &sa.sin_addr) != 1) {
        LOGD("TcpConnect: can not parse ip addres: %s", shown);
        close(fd);
        return -1;
    }
    LOGD("TcpConnect: Try to connect with %s:%d...", ip, port);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            LOGD("TcpConnect: connect() error: %s", strerror(errno));
            close(fd);
            return -1;
        }
        // Counts the waits that ended without readiness. Success on the tenth try leaves the
        // counter at 9, so 10 can only mean that all of them ran out.
        int waits = 0;
        while (waits < 10 && MakeFdSelectReadWriteExcept(fd, 0, 1, 0) == 0) waits++;
        if (waits == 10) {
            LOGD("TcpConnect: connect() error: %s", strerror(ETIMEDOUT));
            close(fd);
            return -1;
        }
        // Writable also means "failed" (refused, unreachable): the outcome is in SO_ERROR.
        int soErr = 0;
        socklen_t len = sizeof soErr;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
        if (soErr != 0) {
            LOGD("TcpConnect: connect() error: %s", strerror(soErr));
            close(fd);
            return -1;
        }
    }
    on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        LOGD("TcpConnect: setsockopt() SO_KEEPALIVE error");
        close(fd);
        return -1;
    }
    on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        // Saved first because strerror and the logging may change errno. Without TCP_NODELAY the
        // connection still works, only with possible delays on small packets, so the socket is
        // kept.
        int e = errno;
        LOGD("TcpConnect: setsockopt() TCP_NODELAY error: %d %s", e, strerror(e));
    }
    return fd;
}

// Sends the whole block or fails: 0 means all bytes were handed to the kernel. After -1 part of
// the data may already be on its way, and the count is not returned, so the stream cannot be
// resumed at a known position.
int TcpWrite(int fd, const void *data, int length, int budgetMs)
{
    if (length <= 0) return length == 0 ? 0 : -1;
    if (data == nullptr) return -1;
    const char *p = static_cast<const char *>(data);
    // One deadline covers the whole block, and progress does not extend it. With a budget of 0 or
    // less, sending goes on only until the socket buffer is first full.
    const int64_t deadline = MonotonicMs() + (budgetMs > 0 ? budgetMs : 0);
    int pos = 0;
    while (pos < length) {
        // MSG_NOSIGNAL: a viewer that went away must not raise SIGPIPE.
        ssize_t n = send(fd, p + pos, static_cast<size_t>(length - pos), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            pos += static_cast<int>(n);
            continue;
        }
        // A send that returns 0 leaves errno unset, so it is treated like a full buffer and
        // retried until the deadline.
        int e = n < 0 ? errno : EAGAIN;
        if (e == EINTR) continue;
        if (e != EAGAIN && e != EWOULDBLOCK) {
            LOGD("TcpWrite: send() error: %d %s. bufPos = %d, sended = %d", e, strerror(e), pos,
                 static_cast<int>(n));
            return -1;
        }
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) {
            // A peer that takes nothing must not hold the RTSP pass or a sender.
            LOGD("TcpWrite: send() error: %d %s. bufPos = %d, sended = %d", e, strerror(e), pos,
                 static_cast<int>(n));
            return -1;
        }
        // The last wait is cut to the time left: with 30 ms remaining and a longer kNetWaitMs, it
        // waits 30.
        int waitMs = left < kNetWaitMs ? static_cast<int>(left) : kNetWaitMs;
        // A wait without result is only logged; the loop tries send again and the deadline check
        // decides when to give up.
        if (!WaitFd(fd, false, true, false, waitMs).writable) {
            LOGD("TcpWrite: send() error: %d %s", e, strerror(e));
        }
    }
    return 0;
}

// Tries to fill the buffer and returns the bytes received. End of stream, an error and, on a
// non-blocking socket, silence for one wait all end it early: if 60 of 100 bytes arrive and then
// nothing, the result is 60.
int TcpRead(int fd, void *buffer, int size)
{
    if (buffer == nullptr || size <= 0) return 0;
    char *p = static_cast<char *>(buffer);
    int got = 0;
    while (got < size) {
        (void)MakeFdSelectReadWriteExcept(fd, 1, 0, 0);
        ssize_t n = read(fd, p + got, static_cast<size_t>(size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<int>(n);
    }
    return got;
}

int TcpClose(int fd)
{
    return close(fd);
}

void LogSocketSendBuffer(int fd)
{
    int size = 0;
    socklen_t len = sizeof size;
    // Linux reports twice the size that was requested with SO_SNDBUF, as it counts its own
    // bookkeeping space.
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0) {
        int e = errno;
        LOGE("getsockopt error: %d %s", e, strerror(e));
        return;
    }
    LOGI("Socket send buf len is %d", size);
}
