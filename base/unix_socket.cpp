/*
 * Creates, connects, binds and closes local sockets and moves single datagrams. The socket
 * functions that take a name pass it to FillAddr, which checks the length, clears the address and
 * leaves the path to UnixSocketMakeAddr. Names are settled before a stale file is unlinked, and
 * the unlink comes before bind, which fails on an existing file. When a call that opened a
 * descriptor fails later on, it leaves through CloseFail, so the caller sees the original errno
 * and no descriptor leaks.
 */
#include "unix_socket.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace {

bool IsAbstract(const char *path) { return path[0] == '\0'; }

// Length check of a filesystem name; abstract names are checked when filled.
bool PathTooLong(const char *path)
{
    // Looks at no more than 108 bytes: 107 characters pass, 108 are refused.
    return !IsAbstract(path) && strnlen(path, kUnixPathMax + 1) > kUnixPathMax;
}

// close may overwrite errno, so the cause of the failure is kept across it.
int CloseFail(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

// Removes a stale socket file; abstract names have none.
int UnlinkStale(const char *path)
{
    if (IsAbstract(path)) return 0;
    // A missing file is the normal first start, not an error.
    if (unlink(path) != 0 && errno != ENOENT) return -1;
    return 0;
}

}  // namespace

int UnixSocketMakeAddr(struct sockaddr_un *addr, const char *path)
{
    if (addr == nullptr || path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    memset(addr->sun_path, 0, sizeof addr->sun_path);
    if (!IsAbstract(path)) {
        // The field has 108 bytes and was just zeroed, so copying at most 107 leaves a closing
        // NUL. A longer name would be cut here, which is why FillAddr refuses it first.
        strncpy(addr->sun_path, path, kUnixPathMax);
        return 0;
    }
    // Counts one past the limit, so a result of 107 means too long without reading further.
    size_t len = strnlen(path + 1, kUnixAbstractMax + 1);
    if (len == 0) {
        errno = EINVAL;
        return -1;
    }
    if (len > kUnixAbstractMax) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Byte 0 stays NUL, which is what marks the name as abstract.
    memcpy(addr->sun_path + 1, path + 1, len);
    return 0;
}

// For /tmp/a this is 2 + 6 = 8. An abstract name takes the full 110 bytes and its trailing zeros
// count as part of the name, so both ends must pass the same length.
socklen_t UnixSocketAddrLength(const struct sockaddr_un *addr)
{
    if (addr->sun_path[0] == '\0') return sizeof(struct sockaddr_un);
    return static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) +
                                  strnlen(addr->sun_path, sizeof addr->sun_path));
}

namespace {

// The whole address for a name, refusing an over-long one before any use.
int FillAddr(struct sockaddr_un *addr, const char *path)
{
    if (PathTooLong(path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    *addr = {};
    addr->sun_family = AF_UNIX;
    return UnixSocketMakeAddr(addr, path);
}

}  // namespace

int UnixSocketConnect(const char *path, int flags)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | flags, 0);
    if (fd < 0) return -1;
    struct sockaddr_un addr;
    if (FillAddr(&addr, path) != 0) return CloseFail(fd);
    int r;
    // A signal can interrupt connect before it is done, so EINTR starts it again.
    do {
        r = connect(fd, reinterpret_cast<struct sockaddr *>(&addr), UnixSocketAddrLength(&addr));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return CloseFail(fd);
    return fd;
}

int UnixSocketBind(const char *path, int flags)
{
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path != nullptr) {
        // Check the name before anything is unlinked: a refused name must not
        // remove whatever lives at the path.
        if (FillAddr(&addr, path) != 0) return -1;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | flags, 0);
    if (fd < 0) return -1;
    if (path == nullptr) return fd;
    if (UnlinkStale(path) != 0) return CloseFail(fd);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), UnixSocketAddrLength(&addr)) != 0) {
        return CloseFail(fd);
    }
    return fd;
}

int UnixSocketConnectExisting(int sock, const char *path)
{
    if (sock < 0) {
        errno = EBADF;
        return -1;
    }
    if (path == nullptr) {
        // A zero address of family AF_UNSPEC dissolves the association.
        struct sockaddr_storage none = {};
        // The zeroed storage already carries AF_UNSPEC, which is 0; 16 bytes is the size of a
        // plain sockaddr.
        return connect(sock, reinterpret_cast<struct sockaddr *>(&none), 16) == 0 ? 0 : -1;
    }
    struct sockaddr_un addr;
    if (FillAddr(&addr, path) != 0) return -1;
    return connect(sock, reinterpret_cast<struct sockaddr *>(&addr), UnixSocketAddrLength(&addr)) == 0 ? 0 : -1;
}

int UnixSocketClose(int sock)
{
    if (sock < 0) {
        errno = EBADF;
        return -1;
    }
    return close(sock) == 0 ? 0 : -1;
}

// With how 3 the reading side goes first; if that fails, the writing side is left as it was.
int UnixSocketShutdown(int sock, int how)
{
    if (sock < 0 || how < 1 || how > 3) {
        errno = sock < 0 ? EBADF : EINVAL;
        return -1;
    }
    if ((how & 1) && shutdown(sock, SHUT_RD) != 0) return -1;
    if ((how & 2) && shutdown(sock, SHUT_WR) != 0) return -1;
    return 0;
}

int UnixSocketServer(const char *path, int type, int flags)
{
    if (path == nullptr || (type != SOCK_STREAM && type != SOCK_DGRAM)) {
        errno = EINVAL;
        return -1;
    }
    struct sockaddr_un addr;
    if (FillAddr(&addr, path) != 0) return -1;
    int fd = socket(AF_UNIX, type | flags, 0);
    if (fd < 0) return -1;
    if (UnlinkStale(path) != 0) return CloseFail(fd);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), UnixSocketAddrLength(&addr)) != 0) {
        return CloseFail(fd);
    }
    // Only a stream socket needs listen; a datagram one can receive once it is bound.
    if (type == SOCK_STREAM && listen(fd, 128) != 0) return CloseFail(fd);
    return fd;
}

// On Linux the new descriptor does not take over the listener's SOCK_NONBLOCK or SOCK_CLOEXEC, so
// a caller that wants them must set them.
int UnixSocketAccept(int sock)
{
    if (sock < 0) {
        errno = EBADF;
        return -1;
    }
    int fd;
    do {
        fd = accept(sock, nullptr, nullptr);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

int UnixSocketRecvFrom(int sock, void *buffer, size_t size, char *sender, size_t senderSize, int flags)
{
    if ((buffer == nullptr && size > 0) || (sender == nullptr && senderSize > 0)) {
        errno = EINVAL;
        return -1;
    }
    // Bytes past the received length stay zero, so a text shorter than the buffer ends with a NUL.
    if (size > 0) memset(buffer, 0, size);
    if (senderSize > 0) memset(sender, 0, senderSize);
    struct sockaddr_un from = {};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(sock, buffer, size, flags, reinterpret_cast<struct sockaddr *>(&from), &fromLen);
    if (n < 0) return -1;
    if (senderSize > 0) {
        // Any local process may send here: keep the copy NUL-terminated.
        size_t copy = senderSize - 1 < sizeof from.sun_path ? senderSize - 1 : sizeof from.sun_path;
        // A senderSize of 32 copies 31 bytes and one of 200 copies 108; the zeroed rest ends the
        // text. An abstract sender's name begins with NUL, so it looks empty when read as a C
        // string.
        memcpy(sender, from.sun_path, copy);
    }
    return static_cast<int>(n);
}

int UnixSocketSendTo(int sock, const void *data, size_t length, const char *path, int flags)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct sockaddr_un addr;
    if (FillAddr(&addr, path) != 0) return -1;
    // The whole zero-filled address works for both kinds: a filesystem name ends at its first NUL,
    // and an abstract one needs the full length.
    ssize_t n = sendto(sock, data, length, flags | MSG_NOSIGNAL, reinterpret_cast<struct sockaddr *>(&addr),
                       sizeof addr);
    return n < 0 ? -1 : static_cast<int>(n);
}
