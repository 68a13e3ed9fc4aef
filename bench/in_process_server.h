// The streaming program's RTSP server run inside a benchmark's own process:
// one 720p H.264 stream whose frames the benchmark pushes from a file.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "annexb.h"
#include "netutils.h"
#include "parse_cla.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

// The NAL units of an Annex B file (empty if it cannot be read).
inline std::vector<Bytes> ReadNals(const char *file)
{
    std::ifstream in(file, std::ios::binary);
    return SplitNals(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

struct Listener {
    int fd = -1;
    int port = 0;  // on 127.0.0.1's side of the sandbox, chosen by the kernel
};

// The stream table, the frame ring and the RTP senders of stream 0, and a
// listening socket the benchmark passes to HandleRtspSession.
inline Listener StartInProcessServer()
{
    static StreamEntry table[] = {{PAYLOAD_H264, 0, 1280, 720, 0, 0, 0}};
    gStreamTable.entries = table;
    gStreamTable.count = 1;
    PublishStreamTable();
    FrameRingInit(table, 1);
    StartRtpSenders(table, 1);
    Listener l;
    l.fd = TcpListen(0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (l.fd >= 0 && getsockname(l.fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) l.port = ntohs(a.sin_port);
    return l;
}

// A parameter set goes to the cache (false); a slice becomes one Annex B
// frame for FrameRingPushVideo (true, `key` for an IDR); anything else is skipped.
inline bool NalToFrame(const Bytes &n, Bytes *frame, bool *key)
{
    if (n.empty()) return false;
    int type = n[0] & 0x1f;
    if (type == 7) ParamSetCacheSetSps(0, n.data(), int32_t(n.size()));
    if (type == 8) ParamSetCacheSetPps(0, n.data(), int32_t(n.size()));
    if (type != 1 && type != 5) return false;
    frame->assign(4 + n.size(), 0);
    (*frame)[3] = 1;
    memcpy(frame->data() + 4, n.data(), n.size());
    *key = type == 5;
    return true;
}

}  // namespace bench
