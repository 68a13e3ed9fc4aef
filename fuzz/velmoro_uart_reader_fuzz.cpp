// The serial frame reader over a byte stream: every frame it hands on must
// fit the receive area and carry the CRC the controller's seed gives; the
// event lines and the printers read only the payload that arrived.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbus.h"
#include "uart/uart.h"
#include "uart/uart_port.h"

namespace {

struct Mem {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

int MemRead(void *ctx, uint8_t *buf, size_t n)
{
    auto *m = static_cast<Mem *>(ctx);
    size_t k = m->size - m->pos < n ? m->size - m->pos : n;
    memcpy(buf, m->data + m->pos, k);
    m->pos += k;
    return k == n ? int(n) : kUartNothingRead;
}

bool MemEnded(void *ctx)
{
    auto *m = static_cast<Mem *>(ctx);
    return m->pos >= m->size;
}

void Check(const UartMessage *m, void *)
{
    if (m->buflen > kUartMaxPayload) abort();
    unsigned num = unsigned(m->header[0] | (m->header[1] << 8)) >> 3;
    if (num != m->buflen) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The printers write to standard output; keep the fuzzer's own text readable.
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (size < 1) return 0;
    // First byte: the verbose bits, so the printers run on what the reader found.
    uart_verbose_cmd = data[0] & 1;
    uart_verbose_mem = data[0] & 2;
    uart_verbose_audio = data[0] & 4;
    dbus_verbose = data[0] & 7;
    static auto port = uart_new();
    uart_set_callback(*port, Check, nullptr);
    port->running = 1;
    Mem m{data + 1, size - 1, 0};
    UartSource src{MemRead, MemEnded, &m};
    for (;;) {
        UartFrameResult r = uart_receive_frame(*port, src);
        if (r == UART_RX_END) break;
        if (r == UART_RX_FRAME) uart_handle_frame(*port);
    }
    port->running = 0;
    dbus_verbose = 0;
    return 0;
}
