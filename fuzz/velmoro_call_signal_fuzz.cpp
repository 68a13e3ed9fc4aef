// Door-controller and service signals: the first byte picks the member (and
// the registration flag), the rest is the payload; the decoded event goes
// through the call table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "call.h"
#include "call_events.h"

static std::string Store(const char *, const char *def)
{
    return def;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    CallCore core;
    core.sip_registered = data[0] & 0x80;
    core.assist_online = data[0] & 0x40;
    const CallSignalRow &row = kCallSignals[(data[0] & 0x3F) % kCallSignalCount];
    CallSignal s = call_signal_decode(core, row.member, data + 1, size - 1, Store);
    if (s.what == SIG_POST_EVENT) call_run(core, s.event, nullptr, nullptr);
    return 0;
}
