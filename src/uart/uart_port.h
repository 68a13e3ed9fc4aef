// The door controller's serial line driven directly: open and line set-up,
// the reader thread that finds frames in the byte stream, the writer, and the
// debug printers. The call service normally reaches the controller through
// the UART service; a device engineer uses this module on the bench.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "uart.h"

// A payload longer than this is cut: the controller never sends more.
constexpr size_t kUartMaxPayload = 4096;
// First header byte and up to 5 more (second byte and a 32-bit address).
constexpr size_t kUartMaxHeader = 6;
constexpr size_t kUartRxSize = kUartMaxHeader + kUartMaxPayload;

// uart_read_exact results besides the count.
constexpr int kUartBlocked = -11;
constexpr int kUartNothingRead = -5;
// The running flag dropped while waiting for bytes.
constexpr int kUartStopped = -4;

// What the callback receives for every good frame.
struct UartMessage {
    uint8_t header[kUartMaxHeader];  // as received (a cut length rewritten)
    size_t buflen;                   // payload bytes
    uint8_t buf[kUartMaxPayload];
};

using UartCallback = void (*)(const UartMessage *m, void *user);

struct UartPort {
    // Set by uart_open before the reader starts; closed under write_lock.
    std::atomic<int> fd{-1};
    std::atomic<int> running{0};
    // The device reported its end (hang-up, read error): the reader stops.
    std::atomic<bool> ended{false};
    // Receive area: first header byte, hsize more, then the payload. Touched
    // by the reader thread only.
    uint8_t rx[kUartRxSize] = {};
    size_t rx_len = 0;     // payload bytes read
    unsigned rx_hsize = 0; // header bytes after the first
    // Set before uart_open; called on the reader thread.
    UartCallback callback = nullptr;
    void *callback_user = nullptr;
    std::thread reader;
    std::mutex write_lock;  // one frame's prefix, body and CRC stay together

    UartPort() = default;
    UartPort(const UartPort &) = delete;
    UartPort &operator=(const UartPort &) = delete;
    ~UartPort();
};

std::unique_ptr<UartPort> uart_new();
void uart_set_callback(UartPort &port, UartCallback cb, void *user);
// 0, or -2 on any failure (logged).
int uart_open(UartPort &port, const char *path, speed_t speed);
int uart_set_attributes(UartPort &port, speed_t speed);
// Reads exactly n bytes: n, kUartBlocked, kUartNothingRead or kUartStopped.
int uart_read_exact(UartPort &port, uint8_t *buf, size_t n);
// Thread entry: frames until the running flag drops or the device ends.
void uart_reader_thread(UartPort *port);
// AA 55, body, CRC low byte first under the write lock: 0 or -2.
int uart_write_frame(UartPort &port, const uint8_t *body, size_t len);
// Clears the running flag and waits for the reader, which ends within one
// poll period; the device is closed afterwards.
void uart_stop(UartPort &port);

// Where the reader's bytes come from: the device, or memory in tests and the
// fuzzer. read returns n or a negative code; ended says no more bytes come.
struct UartSource {
    int (*read)(void *ctx, uint8_t *buf, size_t n);
    bool (*ended)(void *ctx);
    void *ctx;
};
enum UartFrameResult {
    UART_RX_END = -1,   // the source ended or the port stops
    UART_RX_BAD = 0,    // framing error, logged; look for the next 0xAA
    UART_RX_FRAME = 1,  // port.rx holds a frame whose CRC matched
};
// Steps from the prefix to the CRC check on port.rx.
UartFrameResult uart_receive_frame(UartPort &port, const UartSource &src);
// The message, the command's log lines and the callback for the frame in port.rx.
void uart_handle_frame(UartPort &port);
// The INFO line the reader logs for an event ("" when the event has none or
// its payload is too short for it).
std::string uart_event_line(uint8_t code, const uint8_t *payload, size_t len);

// Verbose word (the D-Bus layer's dbus_verbose) and its three bits.
extern std::atomic<bool> uart_verbose_cmd;
extern std::atomic<bool> uart_verbose_mem;
extern std::atomic<bool> uart_verbose_audio;
// Looks for a word containing "--verbose=": 1 found and set, 0 none, -1 a
// number that does not read.
int uart_parse_verbose(int argc, char **argv);
// Key record width of the key table printer: 0 set, -1 refused.
int uart_set_key_size(size_t size);
size_t uart_get_key_size();

enum UartDirection { UART_RECV = 0, UART_SEND = 1 };
// `body` starts at the header word; `payload`/`len` the frame's data.
void uart_print_frame(const uint8_t *body, const uint8_t *payload, size_t len);
void uart_print_table_line(unsigned cells, unsigned width, const char *left, const char *mid,
                           const char *right);
void print_big_array(const uint8_t *body, const uint8_t *payload, size_t len, UartDirection dir);
