/*
 * Drives the TCP, address-text and descriptor-wait helpers against real loopback sockets and
 * pipes, and checks both their return values and the messages they log. Ports come from the
 * kernel: a test binds to port 0, reads the number back, connects with TcpConnect and takes the
 * other end with AcceptWait or TcpAccept. Descriptors are mostly held by Fd owners, so a test that
 * leaves early through an ASSERT still closes them. Where a message is checked, the StderrCapture
 * has to be created before the call that logs it.
 */
#include "netutils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "logger.h"
#include "stderr_capture.h"

namespace {

// Sole owner of one descriptor, where a negative value means nothing is owned. Copying is deleted
// because two owners would close the same number twice, and the second close could hit a
// descriptor opened in between.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { if (fd >= 0) close(fd); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
    // nothing.
    int release() { int f = fd; fd = -1; return f; }
};

in_addr Loopback()
{
    in_addr a;
    // s_addr is kept in network byte order while INADDR_LOOPBACK is a host-order constant, hence
    // the conversion.
    a.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A loopback TCP socket bound to an ephemeral port; listening when asked.
int BoundSocket(int *port, bool listening)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr = Loopback();
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    // sin_port was left at 0, so the kernel picked the port during bind and the number can only be
    // read back afterwards.
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    *port = ntohs(sa.sin_port);
    if (listening) {
        EXPECT_EQ(listen(fd, 8), 0);
    }
    // The caller owns the descriptor; the tests wrap it in an Fd at once.
    return fd;
}

// Blocks until the listening socket has a connection, then accepts it.
int AcceptWait(int listenFd)
{
    pollfd p = {listenFd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, -1), 1);
    return accept(listenFd, nullptr, nullptr);
}

// Counts open descriptors by asking for their flags: F_GETFD gives -1 on a number that is not
// open, so each open one adds 1. Numbers from 1024 up are not looked at, so the result is for
// comparing before and after, not a full total.
int OpenFdCount()
{
    int n = 0;
    for (int fd = 0; fd < 1024; fd++) n += fcntl(fd, F_GETFD) != -1;
    return n;
}

int PortOf(int fd)
{
    sockaddr_in sa = {};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

// A connected pair over loopback TCP with small buffers on both ends.
struct TcpPair {
    Fd writer, reader;
    TcpPair()
    {
        int port = 0;
        Fd lst(BoundSocket(&port, true));
        // Connecting before accepting works on one thread, because the kernel finishes the
        // handshake for a listening socket and queues the connection until AcceptWait takes it.
        writer.fd = TcpConnect(port, "127.0.0.1");
        EXPECT_GE(writer.fd, 0);
        reader.fd = AcceptWait(lst.fd);
        // With little room in the kernel, a large TcpWrite soon fills both buffers and has to wait
        // for the other end, which is the situation the write tests need.
        int small = 4096;
        setsockopt(writer.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(reader.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
};

class NetutilsTest : public ::testing::Test {
protected:
    // Fixes the log level before each test, since many of them compare logged text and a level
    // left by another test could change what is printed.
    void SetUp() override { LogSetLevel(0); }
};

TEST_F(NetutilsTest, ListenOnBusyPortLogsBindErrorAndFails)
{
    int port = 0;
    // This socket must stay open until TcpListen has returned; it is what makes the port busy and
    // bind fail with EADDRINUSE.
    Fd busy(BoundSocket(&port, true));
    StderrCapture cap;
    EXPECT_EQ(TcpListen(port), -1);
    std::string out = cap.Text();
    EXPECT_NE(out.find("bind(" + std::to_string(port) + ") error in TcpListen: " + strerror(EADDRINUSE)),
              std::string::npos) << out;
}

TEST_F(NetutilsTest, ListenSocketIsNonBlockingAndAcceptReturnsAtOnce)
{
    Fd lst(TcpListen(0));
    ASSERT_GE(lst.fd, 0);
    // No client has connected yet, so a blocking listener would hang here. errno is looked at
    // straight afterwards, before another system call can replace it.
    EXPECT_EQ(TcpAccept(lst.fd), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;

    Fd client(TcpConnect(PortOf(lst.fd), "127.0.0.1"));
    ASSERT_GE(client.fd, 0);
    pollfd p = {lst.fd, POLLIN, 0};
    // TcpAccept does not wait, so the test first waits until the connection is queued; otherwise
    // the accept could come too early and return -1.
    ASSERT_EQ(poll(&p, 1, -1), 1);
    Fd served(TcpAccept(lst.fd));
    EXPECT_GE(served.fd, 0);
}

TEST_F(NetutilsTest, ConnectToListeningPortGivesNonBlockingNoDelaySocket)
{
    int port = 0;
    Fd lst(BoundSocket(&port, true));
    StderrCapture cap;
    Fd c(TcpConnect(port, "127.0.0.1"));
    std::string out = cap.Text();
    ASSERT_GE(c.fd, 0) << out;
    EXPECT_NE(out.find("TcpConnect: Try to connect with 127.0.0.1:" + std::to_string(port) + "..."),
              std::string::npos) << out;
    EXPECT_TRUE(fcntl(c.fd, F_GETFL) & O_NONBLOCK);
    int v = 0;
    socklen_t len = sizeof v;
    getsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &v, &len);
    EXPECT_NE(v, 0);
    getsockopt(c.fd, SOL_SOCKET, SO_KEEPALIVE, &v, &len);
    EXPECT_NE(v, 0);
    Fd served(AcceptWait(lst.fd));
    EXPECT_GE(served.fd, 0);
}

TEST_F(NetutilsTest, ConnectToClosedPortFails)
{
    // Bound but not listening: the kernel answers with a reset.
    int port = 0;
    // Holding the port also keeps another process from listening on it, which would let the
    // connect succeed.
    Fd closed(BoundSocket(&port, false));
    StderrCapture cap;
    EXPECT_EQ(TcpConnect(port, "127.0.0.1"), -1);
    std::string out = cap.Text();
    EXPECT_NE(out.find(std::string("TcpConnect: connect() error: ") + strerror(ECONNREFUSED)), std::string::npos)
        << out;
}

TEST_F(NetutilsTest, ConnectToPeerThatNeverAnswersGivesUp)
{
    // A listener whose accept queue is full drops further SYNs: the connect
    // stays in progress, and TcpConnect gives up after its ten waits.
    int port = 0;
    Fd lst(BoundSocket(&port, false));
    // On Linux a backlog of 0 still admits one finished connection, so the single queued client
    // below is enough to fill the queue. It is never accepted, and the queue stays full.
    ASSERT_EQ(listen(lst.fd, 0), 0);
    Fd queued(TcpConnect(port, "127.0.0.1"));
    ASSERT_GE(queued.fd, 0);
    StderrCapture cap;
    // Counted after the capture is set up, so that any descriptors it holds are in both counts.
    // Equal counts then show that the failed connect closed its own socket.
    const int before = OpenFdCount();
    EXPECT_EQ(TcpConnect(port, "127.0.0.1"), -1);
    EXPECT_EQ(OpenFdCount(), before);
    std::string out = cap.Text();
    EXPECT_NE(out.find(std::string("TcpConnect: connect() error: ") + strerror(ETIMEDOUT)), std::string::npos)
        << out;
}

TEST_F(NetutilsTest, ConnectRejectsBadAddresses)
{
    // An octet above 255, an empty text, a host name and a fifth part: each must be refused as an
    // address, so "localhost" is not looked up.
    for (const char *bad : {"999.1.1.1", "", "localhost", "1.2.3.4.5"}) {
        SCOPED_TRACE(bad);
        StderrCapture cap;
        EXPECT_EQ(TcpConnect(554, bad), -1);
        EXPECT_NE(cap.Text().find(std::string("TcpConnect: can not parse ip address: ") + bad), std::string::npos);
    }
    EXPECT_EQ(TcpConnect(554, nullptr), -1);
}

TEST_F(NetutilsTest, WriteToSlowReaderCompletes)
{
    TcpPair pair;
    std::string data(100 * 1024, '\0');
    // i * 7 alone repeats every 256 bytes; the slowly growing i / 251 breaks that up, so a lost or
    // doubled block shows. Byte 0 is 0, while byte 256 is 1792 + 1 = 1793, whose low byte is 1.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 251);
    std::string got;
    std::thread reader([&] {
        char buf[1024];
        while (got.size() < data.size()) {
            pollfd p = {pair.reader.fd, POLLIN, 0};
            if (poll(&p, 1, -1) != 1) break;
            ssize_t n = recv(pair.reader.fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            std::this_thread::yield();
        }
    });
    // A generous budget: this checks completion, not speed.
    int rc = TcpWrite(pair.writer.fd, data.data(), static_cast<int>(data.size()), 60000);
    // got belongs to the reader thread until this join; only then may the main thread compare it.
    reader.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(got == data);
}

TEST_F(NetutilsTest, WriteToPeerThatNeverReadsGivesUpAfterBudget)
{
    TcpPair pair;
    // 8 MiB is far more than the two sockets can buffer while nobody reads, so the write gets
    // stuck and the budget of 200 has to end it. The logged error is EAGAIN as a number, not as
    // text.
    std::vector<char> data(8 * 1024 * 1024, 'x');
    StderrCapture cap;
    EXPECT_EQ(TcpWrite(pair.writer.fd, data.data(), static_cast<int>(data.size()), 200), -1);
    std::string out = cap.Text();
    EXPECT_NE(out.find("TcpWrite: send() error: " + std::to_string(EAGAIN)), std::string::npos) << out;
}

TEST_F(NetutilsTest, WriteToClosedPeerFailsWithoutSigpipe)
{
    struct sigaction dfl = {}, old = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);  // a raised SIGPIPE would end this test program
    TcpPair pair;
    // release() takes the descriptor out of the pair first, so that the pair's destructor does not
    // close the same number again.
    close(pair.reader.release());
    std::vector<char> data(64 * 1024, 'y');
    int rc = 0;
    // The first writes may still succeed, because the kernel accepts the bytes before the peer's
    // reset arrives. The loop therefore repeats until a write fails, with 100 tries as the bound.
    for (int i = 0; i < 100 && rc == 0; i++) rc = TcpWrite(pair.writer.fd, data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(rc, -1);
    // Signal handling is shared by the whole process, so the earlier setting is put back for the
    // tests that follow.
    sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(NetutilsTest, WriteOfNothingSucceedsAndBadArgumentsFail)
{
    // A length of 0 succeeds even with descriptor -1: there is nothing to send. The next calls
    // each have one byte or a negative length to refuse.
    EXPECT_EQ(TcpWrite(-1, "x", 0), 0);
    EXPECT_EQ(TcpWrite(-1, nullptr, 1), -1);
    EXPECT_EQ(TcpWrite(-1, "x", -1), -1);
    EXPECT_EQ(TcpWrite(-1, "x", 1), -1);
}

TEST_F(NetutilsTest, ReadStopsAtEndOfStreamOrFullBuffer)
{
    TcpPair pair;
    // The roles are swapped here: the accepted end sends, and the non-blocking end made by
    // TcpConnect is the one under test for reading.
    ASSERT_EQ(TcpWrite(pair.reader.fd, "hello world", 11), 0);
    char buf[5];
    // The connected socket is non-blocking: TcpRead waits before each read.
    pollfd p = {pair.writer.fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, -1), 1);
    EXPECT_EQ(TcpRead(pair.writer.fd, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Ending the sending side makes TcpRead return 0 once the data is used up, which stops the
    // loop below. Of the 11 bytes sent, 5 are already read and the 6 of " world" remain.
    shutdown(pair.reader.fd, SHUT_WR);
    char rest[64];
    int n = 0, total = 0;
    while ((n = TcpRead(pair.writer.fd, rest + total, static_cast<int>(sizeof rest) - total)) > 0) total += n;
    EXPECT_EQ(std::string(rest, static_cast<size_t>(total)), " world");
}

TEST_F(NetutilsTest, BindPortZeroGivesChosenPortAndBindFailureLogs)
{
    Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    int port = BindAddrToFd(s.fd, 0, Loopback());
    EXPECT_GT(port, 0);
    EXPECT_EQ(port, PortOf(s.fd));

    Fd other(socket(AF_INET, SOCK_DGRAM, 0));
    StderrCapture cap;
    // The first socket still holds this address and port, so the bind fails. Failure is reported
    // as 0 here, not -1, because a successful call returns the port.
    EXPECT_EQ(BindAddrToFd(other.fd, port, Loopback()), 0);
    std::string out = cap.Text();
    EXPECT_NE(out.find("BindAddrToFd: Failed to bind " + std::to_string(port) + " port to " +
                       std::to_string(other.fd) + " fd"),
              std::string::npos) << out;
}

TEST_F(NetutilsTest, AddressTexts)
{
    Fd unconnected(socket(AF_INET, SOCK_STREAM, 0));
    {
        // The inner scope ends this capture before the next one starts.
        StderrCapture cap;
        EXPECT_EQ(GetRemoteClientIpStringByFd(unconnected.fd), nullptr);
        std::string out = cap.Text();
        EXPECT_NE(out.find("GetRemoteClientIpStringByFd: error getpeername() for " + std::to_string(unconnected.fd) +
                           " fd: '" + strerror(ENOTCONN) + "'"),
                  std::string::npos) << out;
    }
    {
        StderrCapture cap;
        EXPECT_EQ(GetLocalClientIpStringByFd(-1), nullptr);
        EXPECT_NE(cap.Text().find("GetLocalClientIpStringByFd: error getsockname() for -1 fd: '"), std::string::npos);
    }

    TcpPair pair;
    sockaddr_in peer = {};
    const char *remote = GetRemoteClientIpStringByFd(pair.writer.fd, &peer);
    ASSERT_NE(remote, nullptr);
    EXPECT_STREQ(remote, "127.0.0.1");
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_STREQ(GetLocalClientIpStringByFd(pair.writer.fd), "127.0.0.1");

    // Only the family matters: an IPv6 address is refused with a null result and a message.
    sockaddr_in6 v6 = {};
    v6.sin6_family = AF_INET6;
    StderrCapture cap;
    EXPECT_EQ(GetSocketAddrIpString(reinterpret_cast<sockaddr *>(&v6)), nullptr);
    EXPECT_NE(cap.Text().find("GetSocketAddrIpString: Unknown AFamily"), std::string::npos);
}

TEST_F(NetutilsTest, AddressTextBufferBelongsToEachThread)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "10.1.2.3", &a.sin_addr);
    const char *mine = GetSocketAddrIpString(reinterpret_cast<sockaddr *>(&a));
    std::thread([] {
        sockaddr_in b = {};
        b.sin_family = AF_INET;
        inet_pton(AF_INET, "192.168.200.201", &b.sin_addr);
        EXPECT_STREQ(GetSocketAddrIpString(reinterpret_cast<sockaddr *>(&b)), "192.168.200.201");
    }).join();
    // mine was returned before the other thread converted its own address and was joined. With one
    // buffer for the whole process it would now read 192.168.200.201.
    EXPECT_STREQ(mine, "10.1.2.3");
}

TEST_F(NetutilsTest, IpAddressFromStringTable)
{
    struct Case {
        const char *text;
        int result;
        // Null means that nothing at all may be logged for this text.
        const char *log;
    };
    const Case cases[] = {
        {"127.0.0.1", 1, nullptr},
        {"255.255.255.255", 1, nullptr},
        {"1.2.3", 0, "GetIpAddressFromString: Wrong IP address: 1.2.3"},
        {"256.0.0.1", 0, "GetIpAddressFromString: Wrong IP address: 256.0.0.1"},
        {"", 0, "GetIpAddressFromString: Wrong IP address: "},
        {"::1", 0, "GetIpAddressFromString: Wrong IP address: ::1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        in_addr out = {};
        StderrCapture cap;
        EXPECT_EQ(GetIpAddressFromString(c.text, &out), c.result);
        std::string log = cap.Text();
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
    in_addr out = {};
    EXPECT_EQ(GetIpAddressFromString(nullptr, &out), 0);
}

TEST_F(NetutilsTest, ReadinessWaitWorksAboveDescriptor1023)
{
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    const int high = 1500;
    // A descriptor number must be below the soft limit, so 1500 needs a limit of at least 1501.
    // The soft limit is raised to the hard one if that is enough; otherwise the test is skipped.
    if (rl.rlim_cur <= static_cast<rlim_t>(high)) {
        rlimit raised = rl;
        raised.rlim_cur = rl.rlim_max;
        if (rl.rlim_max <= static_cast<rlim_t>(high) || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            GTEST_SKIP() << "cannot open descriptors above 1023 here";
        }
    }
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Fd wr(p[1]);
    // dup2 places the read end at exactly 1500, above the 1024 descriptors an fd_set can hold, so
    // the wait cannot rest on select with a plain fd_set.
    Fd rd(dup2(p[0], high));
    close(p[0]);
    ASSERT_EQ(rd.fd, high);
    EXPECT_EQ(MakeFdSelectReadWriteExcept(rd.fd, 1, 0, 0), 0);
    ASSERT_EQ(write(wr.fd, "z", 1), 1);
    EXPECT_EQ(MakeFdSelectReadWriteExcept(rd.fd, 1, 0, 0), 1);
    EXPECT_EQ(MakeFdSelectReadWriteExcept(wr.fd, 0, 1, 0), 1);
    EXPECT_EQ(MakeFdSelectReadWriteExcept(wr.fd, 1, 0, 0), 0);  // asked for the wrong direction
    fd_set set;
    // An fd_set has no bit for 1500, so MakeFdSet must refuse it rather than write past the set. A
    // first argument of 0 also gives null, even for descriptor 5.
    EXPECT_EQ(MakeFdSet(1, &set, high), nullptr);
    EXPECT_EQ(MakeFdSet(1, &set, 5), &set);
    EXPECT_TRUE(FD_ISSET(5, &set));
    EXPECT_EQ(MakeFdSet(0, &set, 5), nullptr);
    setrlimit(RLIMIT_NOFILE, &rl);
}

TEST_F(NetutilsTest, SendBufferLog)
{
    Fd s(socket(AF_INET, SOCK_STREAM, 0));
    StderrCapture cap;
    LogSocketSendBuffer(s.fd);
    // Descriptor -1 makes getsockopt fail with EBADF, so one capture holds both the normal message
    // and the error message.
    LogSocketSendBuffer(-1);
    std::string out = cap.Text();
    EXPECT_NE(out.find("Socket send buf len is "), std::string::npos) << out;
    EXPECT_NE(out.find("getsockopt error: " + std::to_string(EBADF) + " "), std::string::npos) << out;
}

}  // namespace
