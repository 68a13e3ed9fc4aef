/*
 * Drives a serial device: opens it in raw mode, cuts the incoming bytes into CRC-checked frames on
 * a reader thread, and writes outgoing frames from the caller's thread. The reader fills port.rx,
 * then uart_handle_frame logs the content and passes a copy to the callback. The running and ended
 * flags bring the reader to a stop, and write_lock keeps the descriptor from being closed during a
 * write. Set the callback before opening the port, since it is stored without a lock.
 */
#include "uart_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dbus.h"
#include "logger.h"

/* lock order: write_lock, then the logger lock (a leaf) */

static const char kLogFile[] = "uart.c";

std::atomic<bool> uart_verbose_cmd{false};
std::atomic<bool> uart_verbose_mem{false};
std::atomic<bool> uart_verbose_audio{false};

namespace {

// How often a waiting reader looks at the running flag.
constexpr int kPollMs = 100;

// Kept for the getter and setter below. Frame decoding does not consult it; KeyLen judges by the
// payload length instead.
std::atomic<size_t> g_keySize{4};

// Number of header bytes that follow the first one, taken from its two lowest bits. AU (1) has 1,
// CMD (6, low bits 2) has 2, RDL (3) and WRL (7) have 5. Low bits of 0 give 0, which the receiver
// rejects.
unsigned HeaderSize(uint8_t first)
{
    unsigned h = first & 3;
    return h == 3 ? 5 : h;
}

bool DumpWanted()
{
    // Only the exact DEBUG level counts, and a nonzero dbus_verbose turns this dump off because
    // the whole frame is then printed elsewhere.
    return LogGetLevel() == LOG_LEVEL_DEBUG && dbus_verbose == 0;
}

uint16_t U16(const uint8_t *p)
{
    // Values arrive low byte first. Putting them together byte by byte works at any address, with
    // no alignment needed.
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t *p)
{
    // Each byte is widened before the shift; otherwise a top byte of 0x80 or more would be shifted
    // into the sign bit of an int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void CloseDevice(UartPort &port)
{
    // Taking the write lock waits for a write in progress to finish. The exchange leaves -1
    // behind, so when both the reader and uart_stop get here, only one of them closes the
    // descriptor.
    std::lock_guard<std::mutex> g(port.write_lock);
    int fd = port.fd.exchange(-1);
    if (fd >= 0) close(fd);
}

int SetAttributes(int fd, speed_t speed)
{
    struct termios tty;
    if (tcgetattr(fd, &tty) != 0) {
        // errno is saved first, because the logging call may change it.
        int e = errno;
        LOGE("Error %i from tcgetattr: %s", e, strerror(e));
        return -2;
    }
    // Frames are binary, so the terminal's text handling has to go. With ICRNL a payload byte 0x0D
    // would turn into 0x0A, and with IXON the bytes 0x11 and 0x13 would be swallowed as flow
    // control.
    tty.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tty.c_oflag &= ~tcflag_t(OPOST);
    tty.c_cflag &= ~tcflag_t(PARENB | CSTOPB | CSIZE);
    // Eight data bits, receiver on, and modem control lines ignored.
    tty.c_cflag |= CS8 | CREAD | CLOCAL;
    tty.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // A read returns as soon as one byte is there, with no timer; the waiting is done by poll in
    // uart_read_exact.
    tty.c_cc[VMIN] = 1;
    tty.c_cc[VTIME] = 0;
    cfsetispeed(&tty, speed);
    cfsetospeed(&tty, speed);
    // Input that came in under the old settings is dropped.
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &tty) != 0) {
        int e = errno;
        LOGE("Error %i from tcsetattr: %s", e, strerror(e));
        return -2;
    }
    return 0;
}

// Adapts the port to the UartSource function pointers, so uart_receive_frame does not depend on
// where its bytes come from.
int PortRead(void *ctx, uint8_t *buf, size_t n)
{
    return uart_read_exact(*static_cast<UartPort *>(ctx), buf, n);
}

bool PortEnded(void *ctx)
{
    auto *p = static_cast<UartPort *>(ctx);
    // Both a lost device and a requested stop count as the end.
    return p->ended || p->running <= 0;
}

// A key followed by `rest` bytes: 7-byte keys in the longer payloads.
size_t KeyLen(size_t len, size_t rest)
{
    // The longer key is tried first. With rest 2, nine bytes or more mean a 7-byte key, six to
    // eight a 4-byte key, and fewer than six no key at all.
    if (len >= 7 + rest) return 7;
    if (len >= 4 + rest) return 4;
    return 0;
}

std::string Fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut. The attribute on the declaration lets the compiler check the
// arguments against the format.
std::string Fmt(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// "| room: ..." and the like after the command's name in the DEBUG line.
std::string CommandDetail(uint8_t code, uint16_t word, const uint8_t *p, size_t len)
{
    switch (code) {
    case 0x64: case 0x65: case 0x6F: case 0x74:
        if (len >= 2) return Fmt("| room: %hu", U16(p));
        break;
    case 0x69: case 0x6A: case 0x80:
        // The word holds the length above three type bits, so a value under 64 means fewer than 8
        // payload bytes. Seven bytes in a CMD frame give 7 * 8 + 6 = 62 and are shown as a 4-byte
        // key; eight give 70 and are shown as a 7-byte key.
        if (word < 64) {
            if (len >= 4) return Fmt("| key: %08X", U32(p));
        } else if (len >= 7) {
            return Fmt("| key: %02X%02X%02X%02X%02X%02X%02X", p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
        }
        break;
    case 0x6B: case 0x6C: case 0x75: case 0x76:
        if (len >= 4) return Fmt("| pass: %d", int(U32(p)));
        break;
    case 0x6D: case 0x77: case 0x78:
        if (len >= 3) return Fmt("| room: %hu state: %02X", U16(p), p[2]);
        break;
    }
    return "";
}

void PrintU8Line(const char *heading, const uint8_t *p, size_t len)
{
    // The lock is held over all the printf calls so that log lines from other threads cannot land
    // between the heading and its bytes.
    LogLock();
    printf(">>> EVENT: %s\n", heading);
    for (size_t i = 0; i < len; i++) printf("%02X", p[i]);
    printf("\n");
    fflush(stdout);
    LogUnlock();
}

}  // namespace

UartPort::~UartPort()
{
    // Destroying a std::thread that is still joinable would terminate the process, so the reader
    // has to be dealt with before the members go.
    uart_stop(*this);
}

std::unique_ptr<UartPort> uart_new()
{
    return std::make_unique<UartPort>();
}

void uart_set_callback(UartPort &port, UartCallback cb, void *user)
{
    port.callback = cb;
    port.callback_user = user;
}

int uart_set_attributes(UartPort &port, speed_t speed)
{
    return SetAttributes(port.fd, speed);
}

int uart_open(UartPort &port, const char *path, speed_t speed)
{
    // O_NOCTTY keeps the device from becoming the controlling terminal of the process, and
    // O_CLOEXEC keeps programs started later from inheriting it.
    int fd = open(path, O_RDWR | O_NOCTTY | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        LOGE("Unable to open %s. Error %i: %s", path, e, strerror(e));
        return -2;
    }
    if (SetAttributes(fd, speed) != 0) {
        LOGE("Couldn't set attributes to uart");
        close(fd);
        return -2;
    }
    LOGI("Start listener thread");
    // A second open must not take the running port's device away.
    if (port.running > 0) {
        LOGI("UART is already running");
        LOGE("Couldn't spawn uart thread");
        close(fd);
        return -2;
    }
    // A reader that ended on a hang-up has let go of its device already.
    if (port.reader.joinable()) port.reader.join();
    // Both directions start empty, before the reader runs, so nothing the
    // controller sends after this call is thrown away.
    tcflush(fd, TCIOFLUSH);
    port.fd = fd;
    port.ended = false;
    // Set before the thread starts: the reader runs while it is above 0.
    port.running = 1;
    try {
        port.reader = std::thread(uart_reader_thread, &port);
    } catch (...) {
        // std::thread throws when no thread can be created. The flag and the device are put back,
        // so a later open can try again.
        port.running = 0;
        CloseDevice(port);
        LOGE("Couldn't spawn uart thread");
        return -2;
    }
    LOGI("UART port %s successfully opened!", path);
    return 0;
}

// Returns n only when all n bytes have arrived; otherwise it returns one of the kUart codes, and
// the bytes read so far are not put back. A stop request is noticed within about one poll interval
// of 100 ms.
int uart_read_exact(UartPort &port, uint8_t *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        // A stream of noise never lets poll time out: look at the flag each turn.
        if (port.running <= 0) return kUartStopped;
        int fd = port.fd;
        if (fd < 0) return kUartNothingRead;
        struct pollfd pfd = {fd, POLLIN, 0};
        int pr = poll(&pfd, 1, kPollMs);
        if (pr < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            LOGE("UART read failed: %s (%i)", strerror(e), e);
            // Setting ended makes the frame reader and the thread loop give up, not try the same
            // dead device again.
            port.ended = true;
            return kUartNothingRead;
        }
        if (pr == 0) {
            if (port.running <= 0) return kUartStopped;
            continue;
        }
        // A read that returns 0 does not set errno, so it is cleared here to keep an older EAGAIN
        // from being taken for this call's.
        errno = 0;
        ssize_t r = read(fd, buf + got, n - got);
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        if (r == 0) {
            if (errno == EAGAIN) {
                LOGW("UART blocked");
                return kUartBlocked;
            }
            LOGF("Read zero bytes from UART");
            port.ended = true;
            return kUartNothingRead;
        }
        // Neither case is a failure: the loop goes back to poll and keeps what it already has.
        if (errno == EINTR || errno == EAGAIN) continue;
        // A pty whose other side closed, or a serial adapter unplugged.
        int e = errno;
        LOGE("UART read failed: %s (%i)", strerror(e), e);
        port.ended = true;
        return kUartNothingRead;
    }
    return int(n);
}

// UART_RX_FRAME means port.rx holds a checked frame: header from offset 0, payload from 1 +
// rx_hsize, rx_len bytes long. UART_RX_BAD drops the frame and the caller tries again; UART_RX_END
// tells it to stop. For AA 55 16 00 31 2C 01 and a CRC, hsize is 2, the length is 0x16 >> 3 = 2,
// and the payload starts at offset 3.
UartFrameResult uart_receive_frame(UartPort &port, const UartSource &src)
{
    uint8_t b = 0;
    // 1. the first prefix byte
    for (;;) {
        b = 0;
        int r = src.read(src.ctx, &b, 1);
        if (r == kUartStopped) return UART_RX_END;
        if (r == 1 && b == 0xAA) break;
        LOGE("PREFIX: bad first: %02X", b);
        if (src.ended(src.ctx)) return UART_RX_END;
    }
    // 2. the second; a stray 0xAA just before a frame must not cost the frame,
    // so a second byte of 0xAA is taken as the next first byte
    int r;
    for (;;) {
        b = 0;
        r = src.read(src.ctx, &b, 1);
        if (r == kUartStopped) return UART_RX_END;
        if (r == 1 && b == 0x55) break;
        LOGE("PREFIX: bad second: %02X", b);
        if (src.ended(src.ctx)) return UART_RX_END;
        if (r != 1 || b != 0xAA) return UART_RX_BAD;
    }
    // 3. the first header byte
    memset(port.rx, 0, sizeof port.rx);
    port.rx_len = 0;
    port.rx_hsize = 0;
    r = src.read(src.ctx, port.rx, 1);
    if (r == kUartStopped) return UART_RX_END;
    // Types 0 and 4 have no header size, so they cannot start a frame.
    if (r != 1 || (port.rx[0] & 3) == 0) {
        LOGE("HEADER: bad receive: %02X", port.rx[0]);
        return src.ended(src.ctx) ? UART_RX_END : UART_RX_BAD;
    }
    // 4. the rest of the header
    unsigned hsize = HeaderSize(port.rx[0]);
    port.rx_hsize = hsize;
    // At least one byte is read here, so both bytes of the header word are present when the length
    // is taken from it.
    r = src.read(src.ctx, port.rx + 1, hsize);
    if (r == kUartStopped) return UART_RX_END;
    if (r != int(hsize)) {
        LOGE("HEADER: bad receive");
        return src.ended(src.ctx) ? UART_RX_END : UART_RX_BAD;
    }
    // 5. the payload, cut to what the receive area holds
    unsigned num = U16(port.rx) >> 3;
    if (num > kUartMaxPayload) {
        num = kUartMaxPayload;
        // The header word is rewritten with the shorter length and the same type, so that whoever
        // reads rx later finds the length that was actually stored.
        uint16_t w = uart_header_word(port.rx[0] & 7, num);
        port.rx[0] = uint8_t(w & 0xFF);
        port.rx[1] = uint8_t(w >> 8);
    }
    uint8_t *payload = port.rx + 1 + hsize;
    if (num) {
        r = src.read(src.ctx, payload, num);
        if (r == kUartStopped) return UART_RX_END;
        if (r != int(num)) {
            LOGE("BUFFER: bad receive");
            return src.ended(src.ctx) ? UART_RX_END : UART_RX_BAD;
        }
        port.rx_len = num;
    }
    // 6. the CRC
    uint8_t crc[2] = {0, 0};
    r = src.read(src.ctx, crc, 2);
    if (r == kUartStopped) return UART_RX_END;
    if (r != 2) {
        LOGE("CRC: bad receive");
        return src.ended(src.ctx) ? UART_RX_END : UART_RX_BAD;
    }
    // 7. the check the controller's seed gives
    uint16_t ce = U16(crc);
    // Runs over the header and the payload without the prefix, matching what uart_write_frame
    // sends.
    uint16_t cb = uart_crc16(kUartCrcStart, port.rx, 1 + hsize + port.rx_len);
    if (cb != ce) {
        LOGD("CRC: cb: [%04X] ce: [%04X] (lr: %d lb: %d) hsize: %d header: [%02X %02X] - bad", cb, ce,
             int(port.rx_len), int(num), int(hsize), port.rx[0], port.rx[1]);
        return UART_RX_BAD;
    }
    return UART_RX_FRAME;
}

// Gives the readable text for an event. An empty result means either that the code has no text or
// that the payload is too short; uart_handle_frame tells the two apart with HasEventLine.
std::string uart_event_line(uint8_t code, const uint8_t *p, size_t len)
{
    // Reads a key followed by a 15-bit apartment number. rest counts all bytes required after the
    // key, the two of the apartment included, so further fields begin at p[kl + 2].
    auto keyed = [&](size_t rest, size_t &kl, std::string &key, int &apt) {
        kl = KeyLen(len, rest);
        if (!kl) return false;
        key = uart_format_key(kl, p);
        apt = U16(p + kl) & 0x7FFF;
        return true;
    };
    size_t kl = 0;
    std::string key;
    int apt = 0;
    switch (code) {
    case 0x64: case 0x65: case 0x6F:
        if (len >= 2) return Fmt("CMS handset call started for apartment %u", unsigned(U16(p)));
        break;
    case 0x66:
        if (len >= 2) return Fmt("CMS handset talk started for apartment %u", unsigned(U16(p)));
        break;
    case 0x67:
        // Any value other than 1 is reported as the second door.
        if (len >= 1) return p[0] == 1 ? "Main door button press" : "Second door button press";
        break;
    case 0x68:
        if (len >= 2)
            return Fmt("CMS handset call done for apartment %u, handset is down", unsigned(U16(p)));
        break;
    case 0x69: case 0x80:
        if (keyed(2, kl, key, apt)) return Fmt("Opening door by RFID %s, apartment %d", key.c_str(), apt);
        break;
    case 0x6A:
        kl = KeyLen(len, 0);
        if (kl) return Fmt("RFID %s is not present in database", uart_format_key(kl, p).c_str());
        break;
    case 0x6B:
        // The entered code fills the first four bytes, and the apartment follows at offset 4.
        if (len >= 6) return Fmt("Opening door by code %u, apartment %u", U32(p), unsigned(U16(p + 4)));
        break;
    case 0x6C:
        if (len >= 4) return Fmt("Got invalid code %u from MC", U32(p));
        break;
    case 0x6D: case 0x78: case 0x6E: case 0x70:
        if (len >= 2)
            return Fmt("CMS handset is not connected for apartment %u, aborting CMS call", unsigned(U16(p)));
        break;
    case 0x71:
        if (len >= 2) {
            // Here two bytes come before the key, so they are taken off the length and the key is
            // read from offset 2.
            kl = KeyLen(len - 2, 0);
            if (kl) return Fmt("RFID %s is added by Auto Collect Mode", uart_format_key(kl, p + 2).c_str());
        }
        break;
    case 0x7A:
        if (len >= 2) return Fmt("Opening door by CMS handset for apartment %u", unsigned(U16(p)));
        break;
    case 0x7C:
        // Three bytes follow the key: two for the apartment and one for the sector.
        if (keyed(3, kl, key, apt))
            return Fmt("RFID %s, apartment %d, failed authorization by %d sector", key.c_str(), apt,
                       p[kl + 2]);
        break;
    case 0x81: case 0x88:
        if (keyed(4, kl, key, apt))
            return Fmt("RFID %s, apartment %d, %s (sector: %d, block: %d)", key.c_str(), apt,
                       code == 0x81 ? "mifare markup write success"
                                    : "increment failed: block is not specified or is specified incorrectly",
                       p[kl + 2], p[kl + 3]);
        break;
    case 0x82:
        if (keyed(3, kl, key, apt))
            return Fmt("RFID %s, apartment %d, %s failed: the key was removed early", key.c_str(), apt,
                       p[kl + 2] ? "increment" : "mifare markup");
        break;
    case 0x83: case 0x87:
        if (keyed(4, kl, key, apt))
            return Fmt("RFID %s, apartment %d, %s failed: %s (sector: %d) ", key.c_str(), apt,
                       p[kl + 2] ? "increment" : "mifare markup",
                       code == 0x83 ? "authorization failed" : "access bits do not allow the operation",
                       p[kl + 3]);
        break;
    case 0x84:
        if (keyed(2, kl, key, apt)) return Fmt("RFID %s, apartment %d, mifare markup was uploaded", key.c_str(), apt);
        break;
    case 0x85:
        // Eight bytes follow the key: apartment (2), sector, block and the new counter value (4).
        // That makes 12 bytes with a 4-byte key and 15 with a 7-byte one. The old value is not
        // sent but worked out as one less.
        if (keyed(8, kl, key, apt)) {
            uint32_t c = U32(p + kl + 4);
            // The counter wraps like the controller's; no signed overflow here.
            return Fmt("RFID %s, apartment %d, increment success:\"%d\" => \"%d\" (sector: %d, block: %d)",
                       key.c_str(), apt, int32_t(c - 1), int32_t(c), p[kl + 2], p[kl + 3]);
        }
        break;
    case 0x86:
        if (keyed(2, kl, key, apt))
            return Fmt("RFID %s, apartment %d, not free space for save state of sectors", key.c_str(), apt);
        break;
    case 0x89:
        if (keyed(2, kl, key, apt))
            return Fmt("RFID %s, apartment %d, open the door failed (flag openByError = 0)", key.c_str(), apt);
        break;
    }
    return "";
}

// Events whose INFO line needs a payload of some length.
static bool HasEventLine(uint8_t code)
{
    // This list has to match the cases in uart_event_line. A code missing here would have its
    // short payloads pass without an error line.
    switch (code) {
    case 0x64: case 0x65: case 0x66: case 0x67: case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C:
    case 0x6D: case 0x6E: case 0x6F: case 0x70: case 0x71: case 0x78: case 0x7A: case 0x7C: case 0x80:
    case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87: case 0x88: case 0x89:
        return true;
    }
    return false;
}

// Runs on the reader thread for each frame that passed the CRC check. The message is a per-thread
// static that the next frame overwrites, so a callback that needs the data later must copy it.
void uart_handle_frame(UartPort &port)
{
    // 8. the message
    static thread_local UartMessage m;
    memcpy(m.header, port.rx, kUartMaxHeader);
    m.buflen = port.rx_len;
    const uint8_t *payload = port.rx + 1 + port.rx_hsize;
    memcpy(m.buf, payload, m.buflen);
    // Clears what a longer earlier message left behind the new payload.
    if (m.buflen < sizeof m.buf) memset(m.buf + m.buflen, 0, sizeof m.buf - m.buflen);

    unsigned id = port.rx[0] & 7;
    uint16_t word = U16(port.rx);
    unsigned num = word >> 3;
    // In verbose mode this full dump takes the place of the DEBUG lines below.
    if (dbus_verbose != 0) print_big_array(port.rx, payload, m.buflen, UART_RECV);
    // 9. a command or event
    if (id == UART_FRAME_CMD) {
        uint8_t code = port.rx[2];
        if (dbus_verbose == 0) {
            LOGD("UART >> TTY: Receive command %s (Hex:0x%x|Dec:%i). %s", uart_code_name(code), code, code,
                 CommandDetail(code, word, payload, m.buflen).c_str());
        }
        if (DumpWanted()) PrintU8Line(uart_code_name(code), payload, m.buflen);
        std::string line = uart_event_line(code, payload, m.buflen);
        if (!line.empty()) {
            LOGI("%s", line.c_str());
        } else if (HasEventLine(code)) {
            LOGE("%s: payload of %zu bytes is too short", uart_code_name(code), m.buflen);
        }
    }
    // 10. the callback
    if (port.callback) {
        if (id != UART_FRAME_AU && dbus_verbose == 0) {
            LOGD("Send new UART message to callback: hsize %d, id %d, num %d, cm_id %d. m.buflen %d", int(id & 3),
                 int(id), int(num), int(port.rx[2]), int(m.buflen));
        }
        // No further bytes are read from the device until the callback returns, so a slow callback
        // delays all later frames.
        port.callback(&m, port.callback_user);
    }
}

void uart_reader_thread(UartPort *port)
{
    UartSource src{PortRead, PortEnded, port};
    while (port->running > 0 && !port->ended) {
        UartFrameResult r = uart_receive_frame(*port, src);
        if (r == UART_RX_FRAME) uart_handle_frame(*port);
    }
    // Clearing the flag lets uart_open accept the port again after a hang-up. The reader closes
    // the device itself, and a later uart_stop then finds -1 and closes nothing.
    port->running = 0;
    CloseDevice(*port);
}

int uart_write_frame(UartPort &port, const uint8_t *body, size_t len)
{
    // The shortest body is three bytes and the longest 2 + 4 + 8191 = 8197, a six-byte header with
    // the largest payload the length field can express.
    if (!body || len < 3 || len > 2 + 4 + 0x1FFF) {
        LOGE("Error: write to UART failed %s (%i)", strerror(EINVAL), EINVAL);
        return -2;
    }
    unsigned id = body[0] & 7;
    unsigned hl = 1 + HeaderSize(body[0]);
    if (dbus_verbose != 0) {
        // Without this test a body shorter than its header would make len - hl wrap to a huge
        // count.
        if (len >= hl) print_big_array(body, body + hl, len - hl, UART_SEND);
    } else if (id == UART_FRAME_CMD) {
        LOGD("TTY >> UART: Send command %s (Hex:0x%x|Dec:%i)", uart_code_name(body[2]), body[2], body[2]);
    }
    // One buffer, so a short write cannot split the frame around another.
    std::vector<uint8_t> line;
    line.reserve(len + 4);
    line.push_back(0xAA);
    line.push_back(0x55);
    line.insert(line.end(), body, body + len);
    uint16_t crc = uart_crc16(kUartCrcStart, body, len);
    line.push_back(uint8_t(crc & 0xFF));
    line.push_back(uint8_t(crc >> 8));

    int err = 0;
    {
        // Held until the last byte is out, so frames from two threads cannot mix on the line. The
        // descriptor is read under the same lock, and CloseDevice cannot close it in between.
        std::lock_guard<std::mutex> g(port.write_lock);
        int fd = port.fd;
        size_t off = 0;
        if (fd < 0) err = EBADF;
        while (!err && off < line.size()) {
            ssize_t w = write(fd, line.data() + off, line.size() - off);
            if (w > 0) {
                // write may take only part of the data; the next turn goes on from the offset
                // reached.
                off += size_t(w);
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else {
                // A result of 0 sets no errno, so it is reported as EIO; going round again could
                // loop without end.
                err = w < 0 ? errno : EIO;
            }
        }
    }
    if (err) {
        LOGE("Error: write to UART failed %s (%i)", strerror(err), err);
        return -2;
    }
    return 0;
}

// Clears the flag, waits for the reader and then closes the device. Calling it again does no harm,
// since there is no thread left to join and the descriptor is already -1.
void uart_stop(UartPort &port)
{
    port.running = 0;
    if (port.reader.joinable()) {
        // A thread cannot join itself. It is detached instead, and closes the device when its loop
        // ends after the callback returns, so the port has to stay alive until then.
        if (port.reader.get_id() == std::this_thread::get_id()) {
            port.reader.detach();  // a callback stopping its own port
            return;
        }
        port.reader.join();
    }
    CloseDevice(port);
}

int uart_parse_verbose(int argc, char **argv)
{
    // The first argument that contains the option decides; later ones are not looked at. Returns 1
    // when a value was taken, -1 when it was bad and 0 when the option is absent.
    for (int i = 0; i < argc && argv && argv[i]; i++) {
        const char *w = strstr(argv[i], "--verbose=");
        if (!w) continue;
        const char *num = w + strlen("--verbose=");
        char *end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise look like a bad value.
        errno = 0;
        long v = strtol(num, &end, 10);
        // Rejects an empty number, trailing text, negative values and anything too large for an
        // int, before any setting is changed.
        if (end == num || *end != '\0' || errno == ERANGE || v < 0 || v > INT_MAX) {
            LOGE("Bad verbose value: %s", num);
            return -1;
        }
        dbus_verbose = int(v);
        // The bits are independent: 5 = 4 + 1 turns on cmd and audio and leaves mem off. The whole
        // number also goes to dbus_verbose, so any nonzero value switches on the frame dumps.
        uart_verbose_cmd = (v & 1) != 0;
        uart_verbose_mem = (v & 2) != 0;
        uart_verbose_audio = (v & 4) != 0;
        return 1;
    }
    return 0;
}

int uart_set_key_size(size_t size)
{
    // The controller stores 4- or 7-byte keys; a record must fit one page.
    if (size < 1 || size > 64) return -1;
    g_keySize = size;
    return 0;
}

size_t uart_get_key_size()
{
    return g_keySize;
}
