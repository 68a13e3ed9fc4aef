// Interleaved '$' frames and requests from a client arriving in arbitrary
// pieces: the first byte of each piece is its length.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"

// Feeds one client a series of pieces, so that frames and requests get split at arbitrary points.
// The client keeps its skip count and partial frame header between calls, and both are checked
// after each piece.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RtspClient *c = new RtspClient{};
    c->fd = -1;
    c->sessionId = -1;
    c->peer.sin_family = AF_INET;
    c->peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    strcpy(c->peerText, "127.0.0.1");
    strcpy(c->cachedUser, "user");
    strcpy(c->cachedPassword, "pass");
    size_t i = 0;
    while (i < size) {
        size_t n = data[i++];
        size_t piece = n * 17;  // pieces up to 4335 bytes
        if (piece > size - i) piece = size - i;
        // One byte of inBuf stays free for the terminator written below.
        if (piece > kRtspBufSize - 1) piece = kRtspBufSize - 1;
        memcpy(c->inBuf, data + i, piece);
        c->inBuf[piece] = '\0';
        c->inLen = int32_t(piece);
        i += piece;
        RtspAfter after = RtspHandleInput(c);
        // 65539 is the 4-byte frame header plus the largest 16-bit payload length, 65535.
        if (c->interleavedSkip < 0 || c->interleavedSkip > 65539) __builtin_trap();
        if (c->interleavedHeadLen < 0 || c->interleavedHeadLen > 3) __builtin_trap();
        // Pending replies are dropped so they don't pile up across pieces.
        c->outLen = 0;
        if (after != RTSP_KEEP) break;
    }
    RtspCloseRtpSessions(c);
    RtspClientFree(c);
    return 0;
}
