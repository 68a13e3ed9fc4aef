// Small IPv4 socket helpers: readiness wait, address texts, the RTSP
// listening socket, accept, bounded connect, whole-buffer write and read.
#pragma once

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstdint>

// Readiness waits and connect steps use this time-out.
constexpr int kNetWaitMs = 60;
// Default total time TcpWrite may spend on one call.
constexpr int kTcpWriteDefaultBudgetMs = 2000;

// When wanted, clears set and sets fd's bit, returning set; else (or for a
// descriptor a 1024-bit set cannot hold) nullptr.
fd_set *MakeFdSet(int wanted, fd_set *set, int fd);

// Waits up to 60 ms. 1 when fd became readable and reading was wanted, or
// writable and writing was wanted; else 0 (errors included). Any descriptor
// value is safe.
int MakeFdSelectReadWriteExcept(int fd, int readWanted, int writeWanted, int exceptWanted);

// Dotted text of an AF_INET address, in a buffer of the calling thread that is
// valid until its next call; nullptr for other families.
const char *GetSocketAddrIpString(const struct sockaddr *addr);
const char *GetLocalClientIpStringByFd(int fd, struct sockaddr_in *addrOut = nullptr);
const char *GetRemoteClientIpStringByFd(int fd, struct sockaddr_in *addrOut = nullptr);

// 1 when text is a dotted IPv4 address (stored in *out), else 0.
int GetIpAddressFromString(const char *text, struct in_addr *out);

// Binds fd to address:port (port in host order). Returns the port actually
// bound (port 0 gives the one the system chose), or 0 on failure.
int BindAddrToFd(int fd, int port, struct in_addr address);

// Non-blocking listening socket on INADDR_ANY:port, or -1.
int TcpListen(int port);
// The same without its error lines (the listen retry logs for itself).
int TcpListenQuiet(int port);
// One pending connection, or -1 at once when none is pending.
int TcpAccept(int listenFd);
// A connected non-blocking TCP socket to ip:port, or -1 (refused, no answer
// within 10 waits of 60 ms, bad address).
int TcpConnect(int port, const char *ip);
// Sends all length bytes, waiting in 60 ms steps while the peer is slow, but no
// longer than budgetMs in total. 0 when everything was sent; -1 on an error or
// when the budget ran out (part of the data may then be sent: the caller should
// drop the connection).
int TcpWrite(int fd, const void *data, int length, int budgetMs = kTcpWriteDefaultBudgetMs);
// Reads until size bytes, end of stream or an error; waits up to 60 ms for
// readability before each read. Returns the bytes read.
int TcpRead(int fd, void *buffer, int size);
int TcpClose(int fd);
void LogSocketSendBuffer(int fd);
