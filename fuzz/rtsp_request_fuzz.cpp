// One client's RTSP dialogue through the whole request handling: method, CSeq,
// authorisation, state table, replies. Messages are separated by "|||".
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "loopback.h"
#include "rtputils.h"
#include "rtspservice.h"
#include "rtsputils.h"

namespace {

// A connected loopback socket, so that DESCRIBE can read the local address.
int ConnectedSocket()
{
    static int fd = [] {
        int s = -1, c = -1;
        LoopbackTcpPair(&s, &c);  // the peer end stays open for the life of the process
        return s;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RtspClient *c = RtspClientNew(dup(ConnectedSocket()));
    if (c == nullptr) {
        return 0;
    }
    // "Basic dXNlcjpwYXNz" (user:pass) and root's Bearer token "$6$x$y...": passed before.
    strcpy(c->cachedUser, "user");
    strcpy(c->cachedPassword, "pass");
    std::string_view in(reinterpret_cast<const char *>(data), size);
    for (int n = 0; n < 8 && !in.empty(); n++) {
        size_t cut = in.find("|||");
        std::string_view msg = in.substr(0, cut);
        in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 3);
        size_t len = msg.size() < kRtspBufSize - 1 ? msg.size() : kRtspBufSize - 1;
        memcpy(c->inBuf, msg.data(), len);
        c->inBuf[len] = '\0';
        c->inLen = int32_t(len);
        RtspAfter after = RtspHandleInput(c);
        if (c->outLen < 0 || c->outLen > kRtspBufSize - 1) {
            __builtin_trap();
        }
        c->outLen = 0;
        if (after != RTSP_KEEP) {
            break;
        }
    }
    RtspCloseRtpSessions(c);
    if (TaskListCount() != 0) {
        __builtin_trap();
    }
    RtspClientFree(c);
    return 0;
}
