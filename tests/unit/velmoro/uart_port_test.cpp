// The serial-port module against a pty: the test holds the master side (the
// controller's end of the wire), the port opens the slave.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbus.h"
#include "logger.h"
#include "stderr_capture.h"
#include "uart/uart.h"
#include "uart/uart_port.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A guard against a hang, not a speed check.
constexpr auto kGiveUp = 30s;

// Lines the module logs, with their level.
struct LogSink {
    // Guards lines, since the port's reader thread logs while the test thread reads them.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> lines;

    // Runs on the thread that logs. Lines from other source files are dropped, so the tests see
    // the port module's output alone. The stored form is the level name, a space and the formatted
    // text, which is how the expected lines below are spelled.
    static void Record(LogEvent *ev)
    {
        if (strcmp(ev->file, "uart.c") != 0) return;
        char buf[1024];
        vsnprintf(buf, sizeof buf, ev->fmt, ev->ap);
        LogSink &s = *static_cast<LogSink *>(ev->userData);
        std::lock_guard<std::mutex> g(s.mu);
        s.lines.push_back(std::string(LogLevelName(ev->level)) + " " + buf);
        s.cv.notify_all();
    }
    // Returns the current end of the log as an index. Lines are appended and not removed, so a
    // mark stays valid, and a test that takes one before acting ignores what earlier tests logged.
    size_t Mark()
    {
        std::lock_guard<std::mutex> g(mu);
        return lines.size();
    }
    std::vector<std::string> Since(size_t mark)
    {
        std::lock_guard<std::mutex> g(mu);
        return std::vector<std::string>(lines.begin() + long(mark), lines.end());
    }
    bool WaitFor(size_t mark, const std::string &line)
    {
        std::unique_lock<std::mutex> l(mu);
        // The predicate scans from the mark each time, so a line logged before the wait began is
        // found as well. The result is false when kGiveUp passes without it.
        return cv.wait_for(l, kGiveUp, [&] {
            for (size_t i = mark; i < lines.size(); i++)
                if (lines[i] == line) return true;
            return false;
        });
    }
};

// Registers the callback once per process, on first use. The object is not deleted, because the
// logger keeps the pointer to it and reader threads may log at any time. It registers at TRACE, so
// DEBUG lines are recorded even while the fixture holds the log level at INFO.
LogSink &Sink()
{
    static LogSink *s = [] {
        auto *p = new LogSink;
        LogAddCallback(LogSink::Record, p, LOG_LEVEL_TRACE);
        LogSetQuiet(1);
        return p;
    }();
    return *s;
}

// Does `want` appear in `lines` in this order (other lines between)?
::testing::AssertionResult InOrder(const std::vector<std::string> &lines, const std::vector<std::string> &want)
{
    // One pass is enough: i moves on when a line equals the next one wanted. A logged line
    // satisfies at most one entry, so a text listed twice must have been logged twice. An empty
    // list passes at once.
    size_t i = 0;
    for (const auto &l : lines)
        if (i < want.size() && l == want[i]) i++;
    if (i == want.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const auto &l : lines) all += "  " + l + "\n";
    return ::testing::AssertionFailure() << "missing \"" << want[i] << "\" in order; logged:\n" << all;
}

std::string Hex(const Bytes &b)
{
    std::string s;
    char t[4];
    for (uint8_t c : b) {
        snprintf(t, sizeof t, "%s%02X", s.empty() ? "" : " ", c);
        s += t;
    }
    return s;
}

// Builds a frame body: the header word low byte first, then extra, which is the code of a command
// or the four address bytes of a memory frame, then the payload. num is not tied to the payload
// size, which lets a case announce 5000 bytes and carry 4096.
Bytes Body(unsigned id, unsigned num, const Bytes &extra, const Bytes &payload)
{
    uint16_t w = uart_header_word(id, num);
    Bytes b = {uint8_t(w & 0xFF), uint8_t(w >> 8)};
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Adds the four bytes that surround a body on the wire, AA 55 in front and the CRC behind.
Bytes Line(const Bytes &body)
{
    std::string s = uart_line_frame(body.data(), body.size());
    return Bytes(s.begin(), s.end());
}

// A complete command frame as the controller would send it. Cmd(UART_EVENT_DIAL, {5, 0}) has the
// body 16 00 64 05 00, since 2 * 8 + 6 = 0x16.
Bytes Cmd(uint8_t code, const Bytes &payload = {})
{
    return Line(Body(UART_FRAME_CMD, unsigned(payload.size()), {code}, payload));
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A message copied out of the callback, so that nothing queued for the test thread points into the
// port's own buffers.
struct Got {
    Bytes header;  // the bytes the header really has
    Bytes payload;
};

// A port opened on a fresh pty, its messages queued.
struct PtyPort {
    int master = -1;
    int peek = -1;
    std::string slave;
    std::unique_ptr<UartPort> port = uart_new();
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Got> got;

    // The two low bits of the first header byte give the header's length. AU has 1 and so 2 bytes,
    // CMD has 2 and so 3 bytes, and RDL and WRL both have 3, which stands for 6 bytes: the header
    // word plus a four-byte address.
    static void OnMessage(const UartMessage *m, void *user)
    {
        auto *self = static_cast<PtyPort *>(user);
        unsigned h = m->header[0] & 3;
        size_t hl = 1 + (h == 3 ? 5 : h);
        Got g{Bytes(m->header, m->header + hl), Bytes(m->buf, m->buf + m->buflen)};
        std::lock_guard<std::mutex> l(self->mu);
        self->got.push_back(std::move(g));
        self->cv.notify_all();
    }

    // Returns false with errno telling why if a pty step fails. The slave can't be opened before
    // grantpt and unlockpt have succeeded on the master.
    bool Open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        char name[128];
        if (ptsname_r(master, name, sizeof name) != 0) return false;
        slave = name;
        peek = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);  // input queue length only
        // Set before the port opens, so that the reader has somewhere to deliver its first frame.
        uart_set_callback(*port, OnMessage, this);
        return uart_open(*port, slave.c_str(), B115200) == 0;
    }
    ~PtyPort()
    {
        // This must come first. The reader calls OnMessage, which uses mu, cv and got, and those
        // members are declared after port, so they would be destroyed before it if the port were
        // left to its own destructor. Closing the master earlier would also make the reader see a
        // hang-up.
        port.reset();  // stops and joins the reader
        if (peek >= 0) close(peek);
        if (master >= 0) close(master);
    }

    // With a chunk size, each write waits until the reader has taken the
    // bytes before, so every chunk is a read of its own.
    void Send(const Bytes &b, size_t chunk = 0)
    {
        if (!chunk) chunk = b.size();
        for (size_t off = 0; off < b.size();) {
            size_t n = std::min(chunk, b.size() - off);
            // A pty may take fewer bytes than offered, as with the frames of over 4096 bytes, so
            // the offset advances by what was written and the loop offers the rest.
            ssize_t w = write(master, b.data() + off, n);
            ASSERT_GT(w, 0) << strerror(errno);
            off += size_t(w);
            if (chunk < b.size()) {
                ASSERT_TRUE(Drained());
            }
        }
    }
    // Polls the slave's input queue through peek, which asks for the queue length and takes no
    // bytes away from the reader. False means that bytes were still queued after kGiveUp.
    bool Drained()
    {
        auto until = std::chrono::steady_clock::now() + kGiveUp;
        int queued = 0;
        while (ioctl(peek, FIONREAD, &queued) == 0 && queued > 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }
    // Waits for a message whose header's code byte is `code`; returns what
    // arrived before it.
    bool WaitCode(uint8_t code, std::vector<Got> &before)
    {
        // The matching message is consumed but not returned, and later ones stay queued for the
        // next call. The frame type is tested along with the code, because in a memory frame the
        // third header byte belongs to the address.
        std::unique_lock<std::mutex> l(mu);
        for (;;) {
            while (!got.empty()) {
                Got g = std::move(got.front());
                got.pop_front();
                if (g.header.size() >= 3 && g.header[2] == code && (g.header[0] & 7) == UART_FRAME_CMD) return true;
                before.push_back(std::move(g));
            }
            // A timeout counts as failure just when nothing is queued, so a message that arrives
            // at the last moment is still looked at. The time limit starts afresh after each
            // wake-up.
            if (cv.wait_for(l, kGiveUp) == std::cv_status::timeout && got.empty()) return false;
        }
    }
    // Reads exactly n bytes from the master side.
    Bytes ReadMaster(size_t n)
    {
        // Asks for no more than is still missing, so the bytes of a following frame stay on the
        // line for the next call. On a timeout or a read error the result is shorter than n, and
        // the caller's comparison fails.
        Bytes out;
        while (out.size() < n) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, int(std::chrono::milliseconds(kGiveUp).count())) <= 0) break;
            uint8_t buf[512];
            ssize_t r = read(master, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
};

// Gives each test a fresh pty with a running port. The sink is installed before the port opens,
// and dbus_verbose and the log level are reset because they belong to the process and may have
// been changed by an earlier test.
class UartPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Sink();
        dbus_verbose = 0;
        LogSetLevel(LOG_LEVEL_INFO);
        ASSERT_TRUE(pty.Open()) << strerror(errno);
    }
    PtyPort pty;
};

// The sentinel each stream case ends with: a frame no case sends.
constexpr uint8_t kSentinel = 0x29;  // CMD_GET_VERSION

// One input stream and what must come of it: the messages exactly, in order, and the log lines as
// an ordered selection among others.
struct StreamCase {
    const char *name;
    Bytes stream;
    size_t chunk;  // bytes per write, 0 = one write
    std::vector<Got> messages;
    std::vector<std::string> lines;
    std::vector<std::string> starts = {};  // lines known by their beginning only
};

Bytes Filled(size_t n, uint8_t v)
{
    return Bytes(n, v);
}

// A frame whose header says 5000 but whose CRC is the one of the cut frame:
// it is delivered with the header saying 4096.
Bytes CutButValid()
{
    // The stream carries said, with the header 46 9C for 5000 bytes, but the CRC is computed over
    // cut, with the header 06 80 for 4096. The CRC therefore matches just if the reader rewrites
    // the header before it checks.
    Bytes said = Body(UART_FRAME_CMD, 5000, {0x33}, Filled(4096, 0x11));
    Bytes cut = Body(UART_FRAME_CMD, 4096, {0x33}, Filled(4096, 0x11));
    uint16_t crc = uart_crc16(kUartCrcStart, cut.data(), cut.size());
    return Cat({{0xAA, 0x55}, said, {uint8_t(crc & 0xFF), uint8_t(crc >> 8)}});
}

// In the stray prefix case, AA AA 55, the second AA is reported as a bad second byte and yet
// begins the frame, so it must be looked at again as a first byte. In the last case the cut header
// 06 00 takes the next frame's AA as its code and 55 06 as its CRC. The check fails, the reader
// scans on from 00 20, and that next frame is lost.
std::vector<StreamCase> StreamCases()
{
    Bytes bye = Cmd(CMD_BYE);
    Bytes bad_crc = bye;
    // Flipping one bit of the last byte turns the received CRC from C0B7 into C1B7, the two values
    // in the logged line.
    bad_crc.back() ^= 0x01;
    Bytes dial = Cmd(UART_EVENT_DIAL, {0x05, 0x00});
    Bytes au = Line(Body(UART_FRAME_AU, 3, {}, {1, 2, 3}));
    Bytes rdl = Line(Body(UART_FRAME_RDL, 2, {0x00, 0xF0, 0x02, 0x00}, {9, 8}));
    Bytes big = Line(Body(UART_FRAME_CMD, 5000, {0x33}, Filled(5000, 0x11)));
    Bytes full = Line(Body(UART_FRAME_CMD, 4096, {0x33}, Filled(4096, 0x22)));
    Got byeMsg{{0x06, 0x00, 0x20}, {}};
    return {
        {"noise then a frame", Cat({{0x01, 0x02, 0xFF, 0x55}, bye}), 0, {byeMsg},
         {"ERROR PREFIX: bad first: 01", "ERROR PREFIX: bad first: 02", "ERROR PREFIX: bad first: FF",
          "ERROR PREFIX: bad first: 55"}},
        {"bad second byte", Cat({{0xAA, 0x00}, bye}), 0, {byeMsg}, {"ERROR PREFIX: bad second: 00"}},
        {"stray prefix byte right before a frame", Cat({{0xAA}, bye}), 0, {byeMsg},
         {"ERROR PREFIX: bad second: AA"}},
        {"header of type 0", Cat({{0xAA, 0x55, 0x00}, bye}), 0, {byeMsg}, {"ERROR HEADER: bad receive: 00"}},
        {"CRC mismatch", Cat({bad_crc, bye}), 0, {byeMsg},
         {"DEBUG CRC: cb: [C0B7] ce: [C1B7] (lr: 0 lb: 0) hsize: 2 header: [06 00] - bad"}},
        {"frames split over single-byte reads", Cat({dial, bye}), 1, {{{0x16, 0x00, 0x64}, {0x05, 0x00}}, byeMsg},
         {"INFO CMS handset call started for apartment 5"}},
        {"header announcing 5000 bytes is cut at 4096", Cat({big, bye}), 0, {byeMsg}, {},
         {"DEBUG CRC: cb: ["}},
        {"cut frame keeps the rewritten header", Cat({CutButValid(), bye}), 0,
         {{{0x06, 0x80, 0x33}, Filled(4096, 0x11)}, byeMsg}, {}},
        {"4096 bytes exactly", Cat({full, bye}), 0, {{{0x06, 0x80, 0x33}, Filled(4096, 0x22)}, byeMsg}, {}},
        {"4096 bytes in reads of 100", Cat({full, bye}), 100, {{{0x06, 0x80, 0x33}, Filled(4096, 0x22)}, byeMsg},
         {}},
        {"audio and memory frames", Cat({au, rdl, bye}), 0,
         {{{0x19, 0x00}, {1, 2, 3}}, {{0x13, 0x00, 0x00, 0xF0, 0x02, 0x00}, {9, 8}}, byeMsg},
         {"DEBUG Send new UART message to callback: hsize 3, id 3, num 2, cm_id 0. m.buflen 2",
          "DEBUG Send new UART message to callback: hsize 2, id 6, num 0, cm_id 32. m.buflen 0"}},
        {"event payload too short", Cat({Cmd(UART_EVENT_DIAL, {0x05}), bye}), 0,
         {{{0x0E, 0x00, 0x64}, {0x05}}, byeMsg}, {"ERROR UART_EVENT_DIAL: payload of 1 bytes is too short"}},
        {"a truncated frame swallows the start of the next", Cat({{0xAA, 0x55, 0x06, 0x00}, bye}), 0, {},
         {"ERROR PREFIX: bad first: 00", "ERROR PREFIX: bad first: 20"}, {"DEBUG CRC: cb: ["}},
    };
}

bool StartsWith(const std::string &s, const std::string &p)
{
    return s.compare(0, p.size(), p) == 0;
}

// All the cases run through one open port, so a reader left out of step by one case would spoil
// the next. The sentinel sent after each stream shows that the reader has found its way back to a
// frame start, and everything queued before it belongs to the case.
TEST_F(UartPortTest, StreamCasesResynchronise)
{
    for (const auto &c : StreamCases()) {
        SCOPED_TRACE(c.name);
        size_t mark = Sink().Mark();
        pty.Send(Cat({c.stream, Cmd(kSentinel)}), c.chunk);
        std::vector<Got> before;
        ASSERT_TRUE(pty.WaitCode(kSentinel, before)) << "the frame after the case never arrived";
        // Asserted, because the loop below indexes both lists by the same i.
        ASSERT_EQ(before.size(), c.messages.size());
        for (size_t i = 0; i < before.size(); i++) {
            EXPECT_EQ(Hex(before[i].header), Hex(c.messages[i].header)) << "message " << i;
            EXPECT_EQ(before[i].payload, c.messages[i].payload) << "message " << i;
        }
        std::vector<std::string> lines = Sink().Since(mark);
        EXPECT_TRUE(InOrder(lines, c.lines));
        for (const auto &p : c.starts) {
            bool found = false;
            for (const auto &l : lines) found = found || StartsWith(l, p);
            EXPECT_TRUE(found) << "no line starting with " << p;
        }
    }
}

// The over-long frame: the CRC line shows the cut length and the rewritten
// header, and the rest of the payload is scanned as noise.
TEST_F(UartPortTest, OverLongFrameIsCutAndItsTailIsNoise)
{
    size_t mark = Sink().Mark();
    pty.Send(Cat({Line(Body(UART_FRAME_CMD, 5000, {0x33}, Filled(5000, 0x11))), Cmd(kSentinel)}));
    std::vector<Got> before;
    ASSERT_TRUE(pty.WaitCode(kSentinel, before));
    EXPECT_TRUE(before.empty());
    std::vector<std::string> lines = Sink().Since(mark);
    // The reader stores 4096 of the 5000 bytes and takes the next two, 11 11, as the CRC, which
    // does not match. The remaining 902 bytes are then logged one by one as bad first bytes.
    size_t crc = 0, noise = 0;
    for (const auto &l : lines) {
        if (StartsWith(l, "DEBUG CRC: cb: [") && l.find("(lr: 4096 lb: 4096) hsize: 2 header: [06 80] - bad") !=
                                                     std::string::npos)
            crc++;
        if (l == "ERROR PREFIX: bad first: 11") noise++;
    }
    EXPECT_EQ(crc, 1u);
    // 5000 - 4096 payload bytes, two of them taken as the CRC.
    EXPECT_EQ(noise, 5000u - 4096u - 2u);
}

// The payload is the key 78 56 34 12 followed by the word 0x8005. The line shows apartment 5, so
// the top bit is not part of the number. The dump on stdout keeps the bytes in the order they
// arrived, while the key in the log lines is reversed.
TEST_F(UartPortTest, EventLogsCommandLineAndDump)
{
    LogSetLevel(LOG_LEVEL_DEBUG);
    size_t mark = Sink().Mark();
    StdoutCapture out;
    pty.Send(Cat({Cmd(0x69, {0x78, 0x56, 0x34, 0x12, 0x05, 0x80}), Cmd(kSentinel)}));
    std::vector<Got> before;
    ASSERT_TRUE(pty.WaitCode(kSentinel, before));
    // Taken after the sentinel has arrived: the reader handles frames in order, so the event's
    // dump is already written by then.
    std::string text = out.Text();
    LogSetLevel(LOG_LEVEL_INFO);
    EXPECT_TRUE(InOrder(Sink().Since(mark),
                        {"DEBUG UART >> TTY: Receive command UART_EVENT_OPEN_KEY (Hex:0x69|Dec:105). | key: 12345678",
                         "INFO Opening door by RFID 00000012345678, apartment 5",
                         "DEBUG Send new UART message to callback: hsize 2, id 6, num 6, cm_id 105. m.buflen 6"}));
    EXPECT_NE(text.find(">>> EVENT: UART_EVENT_OPEN_KEY\n785634120580\n"), std::string::npos) << text;
}

// Bytes the controller sees for each frame, and whole frames under
// concurrent writers.
TEST_F(UartPortTest, WriterBytes)
{
    // The line is four bytes longer than the body, two for the prefix and two for the CRC. Each
    // frame is read off completely, so the next comparison starts on an empty line.
    struct {
        const char *name;
        Bytes body;
        const char *line;
    } cases[] = {
        {"bye", {0x06, 0x00, 0x20}, "AA 55 06 00 20 B7 C0"},
        {"call to apartment 5", {0x16, 0x00, 0x31, 0x05, 0x00}, "AA 55 16 00 31 05 00 E5 36"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(uart_write_frame(*pty.port, c.body.data(), c.body.size()), 0);
        EXPECT_EQ(Hex(pty.ReadMaster(c.body.size() + 4)), c.line);
    }
    size_t mark = Sink().Mark();
    const Bytes bye = {0x06, 0x00, 0x20};
    ASSERT_EQ(uart_write_frame(*pty.port, bye.data(), bye.size()), 0);
    EXPECT_TRUE(InOrder(Sink().Since(mark), {"DEBUG TTY >> UART: Send command CMD_BYE (Hex:0x20|Dec:32)"}));
    pty.ReadMaster(7);
}

// The two frames differ in length, 9 and 8 bytes, and in their third byte, so the stream can be
// cut back into frames without knowing the order of the writers. The test thread reads while both
// of them write, 200 * (9 + 8) = 3400 bytes in all.
TEST_F(UartPortTest, ConcurrentWritersKeepFramesWhole)
{
    constexpr int kFrames = 200;
    Bytes a = Body(UART_FRAME_CMD, 2, {CMD_CALL_TH}, {0x05, 0x00});
    Bytes b = Body(UART_FRAME_CMD, 1, {CMD_OPEN_DOOR}, {0x02});
    std::thread ta([&] { for (int i = 0; i < kFrames; i++) uart_write_frame(*pty.port, a.data(), a.size()); });
    std::thread tb([&] { for (int i = 0; i < kFrames; i++) uart_write_frame(*pty.port, b.data(), b.size()); });
    Bytes la = Line(a), lb = Line(b);
    Bytes all = pty.ReadMaster(kFrames * (la.size() + lb.size()));
    // Both threads are joined before any check that can leave the test, since destroying a
    // joinable std::thread ends the process.
    ta.join();
    tb.join();
    // Every frame must start where the last one ended; a position that matches neither frame means
    // that two writes were mixed.
    int na = 0, nb = 0;
    for (size_t off = 0; off < all.size();) {
        if (std::equal(la.begin(), la.end(), all.begin() + long(off)) && off + la.size() <= all.size()) {
            na++;
            off += la.size();
        } else if (off + lb.size() <= all.size() && std::equal(lb.begin(), lb.end(), all.begin() + long(off))) {
            nb++;
            off += lb.size();
        } else {
            FAIL() << "frames interleaved at byte " << off;
        }
    }
    EXPECT_EQ(na, kFrames);
    EXPECT_EQ(nb, kFrames);
}

// A body needs at least the header and the code, so two bytes are refused with EINVAL, and so is a
// null pointer. After a stop the descriptor is gone and the same call gives EBADF. All three
// return -2, so the log line is what tells them apart.
TEST_F(UartPortTest, WriterRefusals)
{
    const Bytes shortBody = {0x06, 0x00};
    size_t mark = Sink().Mark();
    EXPECT_EQ(uart_write_frame(*pty.port, shortBody.data(), shortBody.size()), -2);
    EXPECT_EQ(uart_write_frame(*pty.port, nullptr, 3), -2);
    uart_stop(*pty.port);
    const Bytes bye = {0x06, 0x00, 0x20};
    EXPECT_EQ(uart_write_frame(*pty.port, bye.data(), bye.size()), -2);
    EXPECT_TRUE(InOrder(Sink().Since(mark), {"ERROR Error: write to UART failed Invalid argument (22)",
                                             "ERROR Error: write to UART failed Invalid argument (22)",
                                             "ERROR Error: write to UART failed Bad file descriptor (9)"}));
}

// The reader ends when stopped while idle, and on its own when the other end
// of the line goes away; the port can then be stopped and opened again.
TEST_F(UartPortTest, ReaderEndsOnStopAndOnHangUp)
{
    // The reader is idle here, waiting for a byte that won't come, and the stop must still end and
    // join it.
    uart_stop(*pty.port);
    EXPECT_FALSE(pty.port->reader.joinable());
    EXPECT_EQ(pty.port->running, 0);
    EXPECT_EQ(pty.port->fd, -1);

    PtyPort other;
    ASSERT_TRUE(other.Open());
    size_t mark = Sink().Mark();
    // Closing the master is the hang-up. The field is set to -1 straight after, so the destructor
    // does not close the same number again, which could by then belong to another file.
    close(other.master);
    other.master = -1;
    ASSERT_TRUE(Sink().WaitFor(mark, "FATAL Read zero bytes from UART"));
    // The ended port opens again on another line without a stop.
    PtyPort third;
    ASSERT_TRUE(third.Open());
    // The port that third opened has to go first, or two readers would share the bytes arriving on
    // one slave.
    third.port.reset();
    third.port = std::move(other.port);
    // The moved port still carries the callback data of other, so it is pointed at third;
    // otherwise the sentinel would land in the wrong queue.
    uart_set_callback(*third.port, PtyPort::OnMessage, &third);
    ASSERT_EQ(uart_open(*third.port, third.slave.c_str(), B115200), 0);
    third.Send(Cmd(kSentinel));
    std::vector<Got> before;
    EXPECT_TRUE(third.WaitCode(kSentinel, before));
    uart_stop(*third.port);
    EXPECT_EQ(third.port->fd, -1);
    // One failed read, not a loop of them on a line that is gone.
    std::vector<std::string> lines = Sink().Since(mark);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "FATAL Read zero bytes from UART"), 1);
    // The log shows that the failed read still passes a zero byte to the prefix check before the
    // reader ends.
    EXPECT_TRUE(InOrder(lines, {"FATAL Read zero bytes from UART", "ERROR PREFIX: bad first: 00"}));
}

// Three ways to fail, each returning -2: the port is already running, the path does not exist, and
// /dev/null opens but is no terminal, so tcgetattr fails with error 25. The second port is a
// separate object, and the final sentinel shows that the running one was not disturbed.
TEST_F(UartPortTest, OpenFailures)
{
    size_t mark = Sink().Mark();
    EXPECT_EQ(uart_open(*pty.port, pty.slave.c_str(), B115200), -2);
    auto p = uart_new();
    EXPECT_EQ(uart_open(*p, "/nonexistent/tty", B9600), -2);
    EXPECT_EQ(uart_open(*p, "/dev/null", B9600), -2);
    EXPECT_TRUE(InOrder(Sink().Since(mark),
                        {"INFO Start listener thread", "INFO UART is already running", "ERROR Couldn't spawn uart thread",
                         "ERROR Unable to open /nonexistent/tty. Error 2: No such file or directory",
                         "ERROR Error 25 from tcgetattr: Inappropriate ioctl for device",
                         "ERROR Couldn't set attributes to uart"}));
    // The running port still reads.
    pty.Send(Cmd(kSentinel));
    std::vector<Got> before;
    EXPECT_TRUE(pty.WaitCode(kSentinel, before));
}

TEST(UartPortLine, AttributesAreRaw)
{
    Sink();
    PtyPort pty;
    ASSERT_TRUE(pty.Open());
    // Terminal attributes belong to the device and not to the descriptor, so a second descriptor
    // on the slave sees what the port has set.
    int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CSIZE), tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    // With VMIN 1 and VTIME 0 a read blocks until at least one byte is there and has no timeout.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
}

// The INFO line of each event, with 4- and 7-byte keys.
TEST(UartEvents, InfoLines)
{
    const Bytes k4 = {0x78, 0x56, 0x34, 0x12};
    const Bytes k7 = {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0xA1};
    auto with = [](Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Numbers are low byte first: 06 01 is apartment 262, and 39 30 00 00 is code 12345. An empty
    // line stands for a code that logs nothing or for a payload too short for its text, such as
    // five bytes where 0x69 needs a four-byte key and a two-byte apartment. For 0x82, 0x83 and
    // 0x87 the byte after the apartment selects the wording, 1 for increment and 0 for markup.
    struct {
        uint8_t code;
        Bytes payload;
        const char *line;
    } cases[] = {
        {0x64, {0x05, 0x00}, "CMS handset call started for apartment 5"},
        {0x65, {0x06, 0x01}, "CMS handset call started for apartment 262"},
        {0x6F, {0x01, 0x00}, "CMS handset call started for apartment 1"},
        {0x66, {0x07, 0x00}, "CMS handset talk started for apartment 7"},
        {0x67, {0x01}, "Main door button press"},
        {0x67, {0x02}, "Second door button press"},
        {0x68, {0x08, 0x00}, "CMS handset call done for apartment 8, handset is down"},
        {0x69, with(k4, {0x05, 0x80}), "Opening door by RFID 00000012345678, apartment 5"},
        {0x80, with(k7, {0x0C, 0x00}), "Opening door by RFID A1020304050607, apartment 12"},
        {0x6A, k4, "RFID 00000012345678 is not present in database"},
        {0x6A, k7, "RFID A1020304050607 is not present in database"},
        {0x6B, {0x39, 0x30, 0x00, 0x00, 0x03, 0x00}, "Opening door by code 12345, apartment 3"},
        {0x6C, {0x39, 0x30, 0x00, 0x00}, "Got invalid code 12345 from MC"},
        {0x6D, {0x05, 0x00, 0x10}, "CMS handset is not connected for apartment 5, aborting CMS call"},
        {0x78, {0x05, 0x00, 0x00}, "CMS handset is not connected for apartment 5, aborting CMS call"},
        {0x6E, {0x09, 0x00}, "CMS handset is not connected for apartment 9, aborting CMS call"},
        {0x70, {0x09, 0x00}, "CMS handset is not connected for apartment 9, aborting CMS call"},
        {0x77, {0x05, 0x00, 0x00}, ""},
        {0x71, with({0x00, 0x00}, k4), "RFID 00000012345678 is added by Auto Collect Mode"},
        {0x74, {0x05, 0x00}, ""},
        {0x75, {0x01, 0x00, 0x00, 0x00}, ""},
        {0x7B, {0x01, 0x00, 0x02, 0x00}, ""},
        {0x7A, {0x0B, 0x00}, "Opening door by CMS handset for apartment 11"},
        {0x7C, with(k4, {0x05, 0x00, 0x03}), "RFID 00000012345678, apartment 5, failed authorization by 3 sector"},
        {0x81, with(k4, {0x05, 0x00, 0x03, 0x02}),
         "RFID 00000012345678, apartment 5, mifare markup write success (sector: 3, block: 2)"},
        {0x88, with(k7, {0x05, 0x00, 0x03, 0x02}),
         "RFID A1020304050607, apartment 5, increment failed: block is not specified or is specified incorrectly "
         "(sector: 3, block: 2)"},
        {0x82, with(k4, {0x05, 0x00, 0x01}), "RFID 00000012345678, apartment 5, increment failed: the key was removed early"},
        {0x82, with(k4, {0x05, 0x00, 0x00}),
         "RFID 00000012345678, apartment 5, mifare markup failed: the key was removed early"},
        {0x83, with(k4, {0x05, 0x00, 0x01, 0x04}),
         "RFID 00000012345678, apartment 5, increment failed: authorization failed (sector: 4) "},
        {0x87, with(k4, {0x05, 0x00, 0x00, 0x04}),
         "RFID 00000012345678, apartment 5, mifare markup failed: access bits do not allow the operation (sector: 4) "},
        {0x84, with(k4, {0x05, 0x00}), "RFID 00000012345678, apartment 5, mifare markup was uploaded"},
        {0x85, with(k4, {0x05, 0x00, 0x03, 0x02, 0x0A, 0x00, 0x00, 0x00}),
         "RFID 00000012345678, apartment 5, increment success:\"9\" => \"10\" (sector: 3, block: 2)"},
        {0x85, with(k4, {0x05, 0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x80}),
         "RFID 00000012345678, apartment 5, increment success:\"2147483647\" => \"-2147483648\" (sector: 3, block: 2)"},
        {0x86, with(k4, {0x05, 0x00}), "RFID 00000012345678, apartment 5, not free space for save state of sectors"},
        {0x89, with(k4, {0x05, 0x00}), "RFID 00000012345678, apartment 5, open the door failed (flag openByError = 0)"},
        // too short for its line
        {0x64, {0x05}, ""},
        {0x69, {0x01, 0x02, 0x03, 0x04, 0x05}, ""},
        {0x85, with(k4, {0x05, 0x00, 0x03}), ""},
        {0x20, {}, ""},
    };
    // Code 0x85 carries just the new value, and the old one is printed as one less: 10 gives "9"
    // => "10". The second 0x85 case sits on the edge of a signed 32-bit number, where the
    // predecessor of -2147483648 must come out as 2147483647.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.code));
        EXPECT_EQ(uart_event_line(c.code, c.payload.data(), c.payload.size()), c.line);
    }
}

// The result is 1 when a number was read, 0 when there is no "--verbose=" and -1 when the text
// after it is not a usable int. Bit 1 selects commands, bit 2 memory and bit 4 audio, so 5 turns
// on commands and audio. The option is also found inside a longer word, as "x--verbose=7" shows.
TEST(UartVerbose, ParseTable)
{
    Sink();
    struct {
        std::vector<const char *> argv;
        int result;
        int word;
        bool cmd, mem, audio;
    } cases[] = {
        {{"velmoro"}, 0, 0, false, false, false},
        {{"velmoro", "--verbose=5"}, 1, 5, true, false, true},
        {{"velmoro", "-x", "--verbose=2"}, 1, 2, false, true, false},
        {{"velmoro", "x--verbose=7"}, 1, 7, true, true, true},
        {{"velmoro", "--verbose=0"}, 1, 0, false, false, false},
        {{"velmoro", "--verbose=abc"}, -1, 0, false, false, false},
        {{"velmoro", "--verbose="}, -1, 0, false, false, false},
        {{"velmoro", "--verbose=99999999999"}, -1, 0, false, false, false},
        {{"velmoro", "--verbose"}, 0, 0, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv.back());
        // These variables are global to the process, so they are cleared before each case;
        // otherwise a case that expects no change could pass or fail on the values left by the
        // previous one.
        dbus_verbose = 0;
        uart_verbose_cmd = uart_verbose_mem = uart_verbose_audio = false;
        std::vector<char *> argv;
        for (const char *a : c.argv) argv.push_back(const_cast<char *>(a));
        EXPECT_EQ(uart_parse_verbose(int(argv.size()), argv.data()), c.result);
        EXPECT_EQ(dbus_verbose, c.word);
        EXPECT_EQ(uart_verbose_cmd, c.cmd);
        EXPECT_EQ(uart_verbose_mem, c.mem);
        EXPECT_EQ(uart_verbose_audio, c.audio);
    }
    dbus_verbose = 0;
    uart_verbose_cmd = uart_verbose_mem = uart_verbose_audio = false;
}

// The size starts at 4, and a refused value, here 0 or 65, leaves the current one in place. It is
// set back to 4 at the end because the size is shared by the whole process and the key table below
// is laid out for four-byte keys.
TEST(UartPrinters, KeySize)
{
    EXPECT_EQ(uart_get_key_size(), 4u);
    EXPECT_EQ(uart_set_key_size(7), 0);
    EXPECT_EQ(uart_get_key_size(), 7u);
    EXPECT_EQ(uart_set_key_size(0), -1);
    EXPECT_EQ(uart_set_key_size(65), -1);
    EXPECT_EQ(uart_get_key_size(), 7u);
    EXPECT_EQ(uart_set_key_size(4), 0);
}

// The arguments are the number of columns, the dashes in each, and the left, middle and right
// corner. Three columns of two give three pairs of dashes, and one column of zero leaves just the
// two corners.
TEST(UartPrinters, TableLine)
{
    StdoutCapture out;
    uart_print_table_line(3, 2, "┌", "┬", "┐");
    uart_print_table_line(1, 0, "└", "┴", "┘");
    uart_print_table_line(1000, 1000, "<", "+", ">");  // cut at the line buffer
    std::string text = out.Text();
    // Finds the end of the second line, so the first two are compared exactly and the third by its
    // length alone. That length is in bytes, and a box-drawing character takes three of them in
    // UTF-8.
    size_t nl = text.find('\n', text.find('\n', 0) + 1);
    EXPECT_EQ(text.substr(0, nl + 1), "┌──┬──┬──┐\n└┘\n");
    EXPECT_LT(text.size() - nl - 1, 1020u);
}

// What each printer writes, by verbose bits and frame kind.
TEST(UartPrinters, PrintedText)
{
    const char *kSend = "\033[35mSend to UART:\033[0m\n";
    const char *kRecv = "\033[36mRecv from UART:\033[0m\n";
    // Puts the address in the four bytes after the header word, low byte first: 0x2F000 becomes 00
    // F0 02 00 and is printed as 192512.
    auto mem = [](unsigned id, uint32_t addr, const Bytes &payload) {
        return Body(id, unsigned(payload.size()),
                    {uint8_t(addr), uint8_t(addr >> 8), uint8_t(addr >> 16), uint8_t(addr >> 24)}, payload);
    };
    // Three records of six bytes, a four-byte code and a two-byte apartment. FF FF FF FF is shown
    // as 99999, while A0 86 01 00 is 100000, one digit too many for the column's usual five, and
    // is printed in red.
    Bytes codes = {0x39, 0x30, 0x00, 0x00, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00,
                   0xA0, 0x86, 0x01, 0x00, 0x05, 0x00};
    // Two records of a four-byte key and an apartment word. 05 80 is printed as 5(1), the top bit
    // going into the brackets, and 06 00 as 6(0).
    Bytes keys = {0x78, 0x56, 0x34, 0x12, 0x05, 0x80, 0x01, 0x02, 0x03, 0x04, 0x06, 0x00};
    // Two ten-byte records, with the first and the last byte set so that a shift at either end
    // would show in the table.
    Bytes flats(20, 0);
    flats[0] = 0x01;
    flats[19] = 0xAB;
    Bytes cfg(16);
    for (size_t i = 0; i < cfg.size(); i++) cfg[i] = uint8_t(i);
    struct {
        const char *name;
        int verbose;
        Bytes body;
        size_t hl;
        UartDirection dir;
        std::string err, out;
    } cases[] = {
        {"command sent", 1, Body(UART_FRAME_CMD, 0, {CMD_BYE}, {}), 3, UART_SEND, kSend, "    CMD: CMD_BYE \n"},
        {"command with data received", 1, Body(UART_FRAME_CMD, 2, {CMD_CALL_TH}, {5, 200}), 3, UART_RECV, kRecv,
         "    CMD: CMD_CALL_TH with data: [5 200]\n"},
        {"unnamed code", 1, Body(UART_FRAME_CMD, 0, {0x3C}, {}), 3, UART_SEND, kSend, "    CMD: UNKNOWN_EVENT \n"},
        {"command not selected", 6, Body(UART_FRAME_CMD, 0, {CMD_BYE}, {}), 3, UART_SEND, "", ""},
        {"short memory read", 2, mem(UART_FRAME_RDL, 0x2F000, {1, 2, 3, 4}), 6, UART_SEND, kSend,
         "    RDL: 4 bytes on 192512 address\n\n\n"},
        {"memory not selected", 1, mem(UART_FRAME_WRL, 0x2F000, {1}), 6, UART_SEND, "", ""},
        {"audio", 4, Body(UART_FRAME_AU, 100, {}, Bytes(100, 7)), 2, UART_RECV, kRecv, "    100 audio bytes\n\n"},
        {"audio not selected", 3, Body(UART_FRAME_AU, 1, {}, {7}), 2, UART_RECV, "", ""},
        {"unknown frame type", 7, Body(2, 0, {0}, {}), 3, UART_RECV, "", ""},
        {"memory at an unlisted address", 2, mem(UART_FRAME_WRL, 0x10000, Bytes(12, 0)), 6, UART_SEND, kSend,
         "\n...print_big_array: unknown type"},
        {"opening codes", 2, mem(UART_FRAME_RDL, 0x6E000, codes), 6, UART_RECV, kRecv,
         "    Коды открытия (страница 2):\n"
         "┌─────────────┬─────────────┬─────────────┐\n"
         "│ 12345     3 │ 99999     4 │ \033[31m100000\033[0m     5 │\n"
         "└─────────────┴─────────────┴─────────────┘\n"},
        {"keys", 2, mem(UART_FRAME_RDL, 0x48000, keys), 6, UART_RECV, kRecv,
         "    Ключи (страница 1):\n"
         "┌──────────────────┬──────────────────┐\n"
         "│78563412     5(1) │ 1 2 3 4     6(0) │\n"
         "└──────────────────┴──────────────────┘\n"},
        {"apartments, second page", 2, mem(UART_FRAME_WRL, 0x30000, flats), 6, UART_SEND, kSend,
         "    Квартиры (страница 2):\n"
         "│ ГМТ ГЗТ ГЮ  ГЗП СПТ СОТ  ИНД С А Номер │ ГМТ ГЗТ ГЮ  ГЗП СПТ СОТ  ИНД С А Номер │\n"
         "┌────────────────────────────────────────┬────────────────────────────────────────┐\n"
         "│ 01 00 00 00 00 00 00 00 00 00          │ 00 00 00 00 00 00 00 00 00 AB          │\n"
         "└────────────────────────────────────────┴────────────────────────────────────────┘\n"},
        {"general settings", 2, mem(UART_FRAME_RDL, 0x92000, cfg), 6, UART_RECV, kRecv,
         "    Общая конфигурация:\nUID устройства:           000102030405060708090A0B0C0D0E0F\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same bits as in the verbose option: 6 leaves commands out and 3 leaves audio out,
        // and then neither stream gets any text. A frame of type 2 prints nothing even with all
        // three bits set.
        uart_verbose_cmd = c.verbose & 1;
        uart_verbose_mem = c.verbose & 2;
        uart_verbose_audio = c.verbose & 4;
        // The direction heading goes to stderr and the frame itself to stdout, so each stream is
        // captured on its own, afresh for every case.
        StderrCapture err;
        StdoutCapture out;
        print_big_array(c.body.data(), c.body.data() + c.hl, c.body.size() - c.hl, c.dir);
        EXPECT_EQ(out.Text(), c.out);
        EXPECT_EQ(err.Text(), c.err);
    }
    // Left on, these flags would carry over into tests that run later in the same process.
    uart_verbose_cmd = uart_verbose_mem = uart_verbose_audio = false;
}

// Called directly, uart_print_frame writes its line although the verbose flags are off, so the
// selection is made by its caller. The address bytes 00 20 09 00 are 0x92000, or 598016.
TEST(UartPrinters, FrameLineWithoutVerbose)
{
    StdoutCapture out;
    Bytes b = Body(UART_FRAME_WRL, 3, {0x00, 0x20, 0x09, 0x00}, {1, 2, 3});
    uart_print_frame(b.data(), b.data() + 6, 3);
    b = Body(UART_FRAME_AU, 2, {}, {1, 2});
    uart_print_frame(b.data(), b.data() + 2, 2);
    EXPECT_EQ(out.Text(), "    WRL: 3 bytes on 598016 address\n\n\n    AU: \n");
}

}  // namespace
