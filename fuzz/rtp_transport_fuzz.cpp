// The Transport header of a SETUP request.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "rtputils.h"

// Parses the same header text for a loopback peer and for a LAN peer, because only the former may
// name a foreign RTP destination. The result must be 0 or -4, and on 0 the ports must be in range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    for (const char *peerIp : {"127.0.0.1", "192.168.1.5"}) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        inet_pton(AF_INET, peerIp, &peer.sin_addr);
        RtpTransport t{};
        int r = RtpParseTransport(&t, text.c_str(), &peer);
        if (r != 0 && r != -4) __builtin_trap();
        if (r == 0 && t.type == RTP_TRANSPORT_UDP) {
            if (t.clientRtpPort <= 0 || t.clientRtpPort > 65535) __builtin_trap();
            // Only the local call service may send RTP elsewhere.
            if (peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK) && t.destination.s_addr != peer.sin_addr.s_addr)
                __builtin_trap();
        }
        // For TCP the field is a one-byte interleaved channel, so 0 is valid here.
        if (r == 0 && t.type == RTP_TRANSPORT_TCP && (t.clientRtpPort < 0 || t.clientRtpPort > 255)) __builtin_trap();
    }
    return 0;
}
