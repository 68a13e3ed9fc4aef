// Loopback sockets for tests and fuzz targets that talk to the code over real descriptors.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket of the given type bound to an ephemeral port on 127.0.0.1; *addr
// gets the bound address. A stream socket listens.
inline int LoopbackBound(int type, sockaddr_in *addr)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    *addr = {};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof *addr;
    if (bind(fd, reinterpret_cast<sockaddr *>(addr), sizeof *addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(addr), &len) != 0 ||
        (type == SOCK_STREAM && listen(fd, 4) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A connected TCP pair on the loopback: *server is the accepted end.
inline bool LoopbackTcpPair(int *server, int *peer)
{
    sockaddr_in a;
    int l = LoopbackBound(SOCK_STREAM, &a);
    if (l < 0) return false;
    *peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = *peer >= 0 && connect(*peer, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    *server = ok ? accept(l, nullptr, nullptr) : -1;
    close(l);
    return ok && *server >= 0;
}

// A TCP connection to port on 127.0.0.1 (with a receive buffer of rcvbuf bytes
// when it is set), or -1.
inline int LoopbackConnect(int port, int rcvbuf = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
