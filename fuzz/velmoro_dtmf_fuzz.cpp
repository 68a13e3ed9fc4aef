// DTMF from the SIP peer: INFO bodies and RFC 4733 payloads.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sipstack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const char *sub = (data[0] & 1) ? "dtmf-relay" : "dtmf";
    dtmf_info_key(sub, reinterpret_cast<const char *>(data + 1), size - 1);
    struct dtmf_rx rx {};
    // Packets of 8 bytes: timestamp then payload.
    for (size_t off = 1; off + 8 <= size; off += 8) {
        uint32_t ts;
        memcpy(&ts, data + off, 4);
        dtmf_rx_packet(&rx, ts, data + off + 4, 4);
    }
    return 0;
}
