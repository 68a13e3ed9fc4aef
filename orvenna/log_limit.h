// Keeps a repeated log line from flooding the log (and syslog): the first one
// is logged, the repeats are counted and reported once a minute. One limiter
// per line and per thread that logs it (no lock).
#pragma once

#include <chrono>
#include <cstdint>

struct RepeatedLine {
    std::chrono::steady_clock::time_point nextReport{};
    uint64_t held = 0;  // repeats not yet reported
    bool active = false;

    // true when the line is to be logged now: its first time, or the first
    // time after a minute (*heldBack = the repeats since the last one logged).
    bool Due(uint64_t *heldBack)
    {
        auto now = std::chrono::steady_clock::now();
        if (!active || now >= nextReport) {
            *heldBack = held;
            held = 0;
            active = true;
            nextReport = now + std::chrono::minutes(1);
            return true;
        }
        held++;
        return false;
    }
    // The condition is over: the next occurrence is logged at once.
    void Clear()
    {
        active = false;
        held = 0;
    }
};
