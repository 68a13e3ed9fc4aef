// Helpers over local (AF_UNIX) sockets, shared by orvenna and velmoro.
// Every helper reports failure as -1 with errno set and logs nothing.
//
// Names: a filesystem path of at most 107 characters, or an abstract name
// given as a text whose first byte is NUL followed by 1..106 characters.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>

constexpr size_t kUnixPathMax = 107;      // filesystem name, without NUL
constexpr size_t kUnixAbstractMax = 106;  // abstract name, without its leading NUL

// Clears addr's path field and fills it from path (the family is the caller's).
// 0, or -1 with EINVAL (empty abstract name, NULL) / ENAMETOOLONG.
int UnixSocketMakeAddr(struct sockaddr_un *addr, const char *path);
// Length to pass to the system for a filled address: 2 + the path's length for
// a filesystem name, the whole address for an abstract one.
socklen_t UnixSocketAddrLength(const struct sockaddr_un *addr);

// Stream socket (type OR-ed with flags) connected to path.
int UnixSocketConnect(const char *path, int flags);
// Datagram socket (type OR-ed with flags) bound to path after removing a stale
// file there; a NULL path gives an unbound socket for sending only.
int UnixSocketBind(const char *path, int flags);
// Connects an existing socket to path; NULL dissolves a datagram association.
int UnixSocketConnectExisting(int sock, const char *path);
int UnixSocketClose(int sock);
// how: bit 0 the reading side, bit 1 the writing side (1..3).
int UnixSocketShutdown(int sock, int how);
// type 1 stream (listening, backlog 128) or 2 datagram, bound to path.
int UnixSocketServer(const char *path, int type, int flags);
int UnixSocketAccept(int sock);
// One datagram into buffer (zeroed first). When senderSize > 0 the sender's
// path field is copied into sender (zeroed first), at most senderSize - 1 and
// 108 bytes, so the copy always ends with a NUL. Returns the bytes received.
int UnixSocketRecvFrom(int sock, void *buffer, size_t size, char *sender, size_t senderSize, int flags);
// One datagram to path. Returns the bytes sent.
int UnixSocketSendTo(int sock, const void *data, size_t length, const char *path, int flags);
