/*
 * Exercises the Unix socket wrappers against the real kernel, from address building alone to bind,
 * connect, accept, datagram transfer, shutdown and close. A name is a filesystem path, or an
 * abstract name when its first byte is NUL, and a null path given to bind yields a nameless
 * datagram socket. Every fixture test gets its own temporary directory for socket files, and Fd
 * closes the descriptors it is given when the scope ends. Refusals come back as -1, often checked
 * with errno, and OpenFdCount is compared before and after them to catch descriptors left open.
 */
#include "unix_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Counts the entries of /proc/self/fd, skipping the dot names. Reading the directory needs a
// descriptor that lists itself, hence the one taken off. Tests compare two counts and do not rely
// on an absolute number.
int OpenFdCount()
{
    DIR *d = opendir("/proc/self/fd");
    int n = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') n++;
    }
    closedir(d);
    return n - 1;  // the directory's own descriptor
}

// Sole owner of a descriptor. A negative value, as returned by a failed call, is left alone, so a
// result can be wrapped before it is checked. Copying is deleted because two owners would close
// the same number twice.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) close(fd); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// An abstract name no other test process uses: NUL, then the text.
std::string AbstractName(const char *tag)
{
    // The process id separates parallel test processes and the counter separates names within one
    // process.
    static std::atomic<int> seq{0};
    return std::string(1, '\0') + "h7-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(seq++);
}

class UnixSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/usockXXXXXX";
        // mkdtemp replaces the X characters in place, which is why tmpl is a writable array and is
        // copied to dir_ only afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d)) {
                // Closing a bound socket does not remove its file, and rmdir takes only an empty
                // directory, so leftovers are unlinked first. Subdirectories are not handled;
                // tests must create files only.
                if (e->d_name[0] != '.') unlink((dir_ + "/" + e->d_name).c_str());
            }
            closedir(d);
        }
        rmdir(dir_.c_str());
    }
    // A path in this test's directory with exactly len characters.
    std::string PathOfLength(size_t len)
    {
        // The directory name has 16 characters and the slash makes 17, so a length of 107 appends
        // 90 's' characters. The requested length must be greater than 17.
        std::string p = dir_ + "/";
        EXPECT_LT(p.size(), len);
        p.append(len - p.size(), 's');
        return p;
    }
    std::string Path(const char *name) { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(UnixSocketTest, MakeAddrNamesAndLengths)
{
    struct Case {
        const char *name;
        std::string path;
        int rc;
        int err;
        socklen_t length;
    };
    // Filesystem names have a length of 2 bytes of family plus the characters, without the NUL:
    // 107 gives 109 and 1 gives 3. Abstract names use the full structure, 2 + 108 = 110, however
    // short they are. Strings with a leading NUL are built with an explicit size, because a plain
    // literal would end at that NUL.
    const Case cases[] = {
        {"filesystem 107", std::string(107, 'a'), 0, 0, 109},
        {"filesystem 1", "a", 0, 0, 3},
        {"filesystem longer is cut to 107", std::string(120, 'b'), 0, 0, 109},
        {"abstract 1", std::string("\0x", 2), 0, 0, 110},
        {"abstract 106", std::string(1, '\0') + std::string(106, 'c'), 0, 0, 110},
        {"abstract 107 too long", std::string(1, '\0') + std::string(107, 'c'), -1, ENAMETOOLONG, 0},
        {"abstract empty", std::string(1, '\0'), -1, EINVAL, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sockaddr_un a;
        // A non-zero fill makes the padding check below meaningful: zeros behind the name can only
        // come from the function under test.
        memset(&a, 0xAA, sizeof a);
        a.sun_family = AF_UNIX;
        errno = 0;
        EXPECT_EQ(UnixSocketMakeAddr(&a, c.path.c_str()), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(errno, c.err);
            continue;
        }
        EXPECT_EQ(UnixSocketAddrLength(&a), c.length);
        // A path is capped at 107 bytes so that the last byte of sun_path stays NUL, which turns
        // 120 characters into 107. For an abstract name size() already includes the leading NUL,
        // so 106 characters use 107 bytes.
        size_t used = c.path[0] ? std::min<size_t>(c.path.size(), 107) : c.path.size();
        EXPECT_EQ(memcmp(a.sun_path, c.path.data(), used), 0);
        for (size_t i = used; i < sizeof a.sun_path; i++) ASSERT_EQ(a.sun_path[i], 0) << i;
    }
    sockaddr_un a = {};
    EXPECT_EQ(UnixSocketMakeAddr(&a, nullptr), -1);
}

// Address building cuts long paths, but the calls that use a path must refuse them instead. The
// two names here differ only in length, so cutting the 108-character one to 107 would give exactly
// the path of the bound socket, and a send or connect could reach the wrong peer.
TEST_F(UnixSocketTest, PathOf107BindsAnd108FailsEverywhereWithoutLeaks)
{
    std::string ok = PathOfLength(107);
    Fd bound(UnixSocketBind(ok.c_str(), 0));
    ASSERT_GE(bound.fd, 0) << strerror(errno);
    sockaddr_un a = {};
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(bound.fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    EXPECT_EQ(std::string(a.sun_path), ok);

    // A file at the too-long path must survive the refused bind.
    std::string tooLong = PathOfLength(108);
    int f = open(tooLong.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(f, 0);
    close(f);

    // Taken after the bound socket is open and the plain file is closed, so the refused calls
    // alone can change the count.
    const int before = OpenFdCount();
    errno = 0;
    // Bind replaces an existing file at its path, so the length has to be checked before anything
    // is removed. The stat below proves that order.
    EXPECT_EQ(UnixSocketBind(tooLong.c_str(), 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    struct stat st;
    EXPECT_EQ(stat(tooLong.c_str(), &st), 0) << "refused bind removed the file";
    errno = 0;
    EXPECT_EQ(UnixSocketServer(tooLong.c_str(), SOCK_DGRAM, 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    EXPECT_EQ(UnixSocketConnect(tooLong.c_str(), 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    // The descriptor is a working one, so the path is the only reason left for the refusal.
    EXPECT_EQ(UnixSocketSendTo(bound.fd, "x", 1, tooLong.c_str(), 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    EXPECT_EQ(UnixSocketConnectExisting(bound.fd, tooLong.c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(OpenFdCount(), before);
}

TEST_F(UnixSocketTest, FailuresLeaveNoDescriptor)
{
    const int before = OpenFdCount();
    std::string noDir = dir_ + "/missing/dir/sock";
    std::string nobody = Path("nobody");
    std::string emptyAbstract(1, '\0');
    struct Case {
        const char *name;
        int rc;
    };
    // The calls run while this array is being initialised, in the order written, and the loop
    // afterwards only compares stored results. Type 5 stands for a type that is neither stream nor
    // datagram.
    const Case cases[] = {
        {"connect to nothing", UnixSocketConnect(nobody.c_str(), 0)},
        {"connect NULL", UnixSocketConnect(nullptr, 0)},
        {"connect empty abstract", UnixSocketConnect(emptyAbstract.c_str(), 0)},
        {"bind in missing dir", UnixSocketBind(noDir.c_str(), 0)},
        {"bind empty abstract", UnixSocketBind(emptyAbstract.c_str(), 0)},
        {"server in missing dir", UnixSocketServer(noDir.c_str(), SOCK_STREAM, 0)},
        {"server bad type", UnixSocketServer(nobody.c_str(), 5, 0)},
        {"server NULL", UnixSocketServer(nullptr, SOCK_STREAM, 0)},
        {"bad flags", UnixSocketBind(nobody.c_str(), 0x40000000)},
        {"accept on -1", UnixSocketAccept(-1)},
        {"close -1", UnixSocketClose(-1)},
        {"connect existing -1", UnixSocketConnectExisting(-1, nobody.c_str())},
    };
    for (const auto &c : cases) EXPECT_EQ(c.rc, -1) << c.name;
    EXPECT_EQ(OpenFdCount(), before);

    // Repeated outside the table because later calls there may overwrite errno.
    errno = 0;
    EXPECT_EQ(UnixSocketBind(emptyAbstract.c_str(), 0), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(UnixSocketTest, AbstractNameOfOneCharacterIsPaddedWithZeros)
{
    // One character is all the name has: make it unlikely to clash by trying a few.
    for (char ch = 'A'; ch <= 'Z'; ch++) {
        std::string name = std::string(1, '\0') + ch;
        int fd = UnixSocketBind(name.c_str(), 0);
        // A failed bind is taken to mean that another process holds this letter, so the next one
        // is tried.
        if (fd < 0) continue;
        Fd s(fd);
        sockaddr_un a = {};
        socklen_t len = sizeof a;
        ASSERT_EQ(getsockname(s.fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
        // The kernel compares abstract names over their full given length, zeros included. Bind
        // and send must therefore use the same padded length, or the datagram below would not find
        // its receiver.
        EXPECT_EQ(len, sizeof(sockaddr_un));
        EXPECT_EQ(a.sun_path[0], 0);
        EXPECT_EQ(a.sun_path[1], ch);
        for (size_t i = 2; i < sizeof a.sun_path; i++) ASSERT_EQ(a.sun_path[i], 0) << i;

        Fd tx(UnixSocketBind(nullptr, 0));
        ASSERT_GE(tx.fd, 0);
        EXPECT_EQ(UnixSocketSendTo(tx.fd, "hi", 2, name.c_str(), 0), 2);
        char buf[8];
        // buf is not initialised, so the string comparison also relies on the receive call placing
        // a NUL after the two bytes.
        EXPECT_EQ(UnixSocketRecvFrom(s.fd, buf, sizeof buf, nullptr, 0, 0), 2);
        EXPECT_EQ(std::string(buf), "hi");
        return;
    }
    GTEST_SKIP() << "every one-character abstract name is taken";
}

TEST_F(UnixSocketTest, DatagramsBetweenBoundAndSendOnlySockets)
{
    std::string rxPath = Path("rx");
    std::string txPath = Path("tx");
    Fd rx(UnixSocketBind(rxPath.c_str(), 0));
    ASSERT_GE(rx.fd, 0);

    // Unbound sender (NULL path): the receiver sees an empty sender name.
    Fd anon(UnixSocketBind(nullptr, 0));
    ASSERT_GE(anon.fd, 0);
    EXPECT_EQ(UnixSocketSendTo(anon.fd, "one", 3, rxPath.c_str(), 0), 3);
    char buf[16];
    char sender[200];
    // Stale 'x' bytes would show if the sender buffer were left unwritten for a nameless peer.
    memset(sender, 'x', sizeof sender);
    EXPECT_EQ(UnixSocketRecvFrom(rx.fd, buf, sizeof buf, sender, sizeof sender, 0), 3);
    EXPECT_EQ(std::string(buf), "one");
    EXPECT_EQ(sender[0], 0);

    // Bound sender: its path comes back, cut to the buffer and NUL-terminated.
    Fd tx(UnixSocketBind(txPath.c_str(), 0));
    ASSERT_GE(tx.fd, 0);
    EXPECT_EQ(UnixSocketSendTo(tx.fd, "two", 3, rxPath.c_str(), 0), 3);
    EXPECT_EQ(UnixSocketRecvFrom(rx.fd, buf, sizeof buf, sender, sizeof sender, 0), 3);
    EXPECT_EQ(std::string(sender), txPath);
    EXPECT_EQ(sender[150], 0);  // zeroed beyond the 108-byte path field

    // Six bytes hold five characters and the NUL, so the expected sender is "/tmp/".
    char shortSender[6];
    EXPECT_EQ(UnixSocketSendTo(tx.fd, "three", 5, rxPath.c_str(), 0), 5);
    EXPECT_EQ(UnixSocketRecvFrom(rx.fd, buf, sizeof buf, shortSender, sizeof shortSender, 0), 5);
    EXPECT_EQ(std::string(shortSender), txPath.substr(0, 5));

    // A datagram longer than the buffer is cut.
    EXPECT_EQ(UnixSocketSendTo(tx.fd, "0123456789abcdefXYZ", 19, rxPath.c_str(), 0), 19);
    // With a size of 4 all four bytes are data, so the next check passes the length explicitly.
    EXPECT_EQ(UnixSocketRecvFrom(rx.fd, buf, 4, nullptr, 0, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(buf[4], 'e');  // beyond the given size nothing was touched (left from "three")

    // Nothing pending on a non-blocking receive.
    EXPECT_EQ(UnixSocketRecvFrom(rx.fd, buf, sizeof buf, nullptr, 0, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(UnixSocketTest, RebindingReplacesTheStaleSocketFile)
{
    std::string p = Path("stale");
    // Held as a plain int because the test closes it halfway, and an Fd would close the number
    // again.
    int first = UnixSocketBind(p.c_str(), 0);
    ASSERT_GE(first, 0);
    close(first);  // leaves the file behind
    // A plain bind on an existing path fails with EADDRINUSE, so the wrapper has to remove the old
    // file first.
    Fd again(UnixSocketBind(p.c_str(), 0));
    EXPECT_GE(again.fd, 0) << strerror(errno);
    // The server call replaces the file too, here even while the previous socket is still open.
    Fd server(UnixSocketServer(p.c_str(), SOCK_DGRAM, 0));
    EXPECT_GE(server.fd, 0) << strerror(errno);
}

TEST_F(UnixSocketTest, StreamServerAcceptConnectShutdown)
{
    std::string p = Path("stream");
    Fd srv(UnixSocketServer(p.c_str(), SOCK_STREAM, 0));
    ASSERT_GE(srv.fd, 0);
    Fd cli(UnixSocketConnect(p.c_str(), SOCK_CLOEXEC));
    ASSERT_GE(cli.fd, 0);
    EXPECT_TRUE(fcntl(cli.fd, F_GETFD) & FD_CLOEXEC);
    // Connecting before accepting works in one thread because the kernel completes the connection
    // in the listen queue.
    Fd acc(UnixSocketAccept(srv.fd));
    ASSERT_GE(acc.fd, 0);

    // The accepted values are not those of shutdown(2): 0 is refused here, and 2 below ends the
    // writing side. Refused values must leave the connection as it was.
    for (int how : {0, 4, -1, 7}) {
        EXPECT_EQ(UnixSocketShutdown(acc.fd, how), -1) << how;
    }
    EXPECT_EQ(UnixSocketShutdown(-1, 1), -1);
    // Untouched by the refused calls: the connection still carries data.
    ASSERT_EQ(write(cli.fd, "a", 1), 1);
    char c = 0;
    ASSERT_EQ(read(acc.fd, &c, 1), 1);

    EXPECT_EQ(UnixSocketShutdown(acc.fd, 2), 0);
    EXPECT_EQ(read(cli.fd, &c, 1), 0);  // end of stream after the writing side closed
    // Shutting down again is allowed although the writing side has already ended.
    EXPECT_EQ(UnixSocketShutdown(acc.fd, 3), 0);

    // A duplicate gives a descriptor to close by hand while cli keeps its own. The second close
    // must fail because the number is no longer open.
    int extra = dup(cli.fd);
    EXPECT_EQ(UnixSocketClose(extra), 0);
    EXPECT_EQ(UnixSocketClose(extra), -1);
}

TEST_F(UnixSocketTest, ConnectExistingAndDissolve)
{
    std::string a = Path("a");
    std::string b = AbstractName("b");
    Fd rxA(UnixSocketBind(a.c_str(), 0));
    Fd rxB(UnixSocketBind(b.c_str(), 0));
    ASSERT_GE(rxA.fd, 0);
    ASSERT_GE(rxB.fd, 0);
    Fd tx(UnixSocketBind(nullptr, 0));
    ASSERT_EQ(UnixSocketConnectExisting(tx.fd, a.c_str()), 0);
    ASSERT_EQ(send(tx.fd, "A", 1, 0), 1);
    char buf[4];
    EXPECT_EQ(UnixSocketRecvFrom(rxA.fd, buf, sizeof buf, nullptr, 0, 0), 1);
    // A null path dissolves the association without closing the socket, so the same descriptor can
    // be connected again, this time to an abstract name.
    EXPECT_EQ(UnixSocketConnectExisting(tx.fd, nullptr), 0);
    EXPECT_EQ(send(tx.fd, "A", 1, 0), -1);  // no association any more
    EXPECT_EQ(UnixSocketConnectExisting(tx.fd, b.c_str()), 0);
    ASSERT_EQ(send(tx.fd, "B", 1, 0), 1);
    EXPECT_EQ(UnixSocketRecvFrom(rxB.fd, buf, sizeof buf, nullptr, 0, 0), 1);
    EXPECT_EQ(buf[0], 'B');
}

}  // namespace
