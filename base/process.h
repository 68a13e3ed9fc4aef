// Runs a program from an argument list (no shell: names and values are never
// interpreted) with a time-out, collecting its standard output.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ProcessResult {
    bool started = false;   // the program could be started
    bool timedOut = false;  // killed (with its process group) at the time-out
    int status = -1;        // exit status; -1 when killed by a signal or not started
    std::string out;        // standard output, up to the limit given
};

// argv[0] is the program's absolute path. Standard input is /dev/null;
// standard output is collected when captureOut, else sent to /dev/null;
// standard error is the caller's.
ProcessResult RunProcess(const std::vector<std::string> &argv, std::chrono::milliseconds timeout,
                         bool captureOut = true, size_t maxOut = 65536);
