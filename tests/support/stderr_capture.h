// Captures what the process writes to standard error or standard output during a scope.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Points a file descriptor at a temporary file and puts it back when the text is read or the scope
// ends, whichever comes first. Working on the descriptor also catches output written past the
// stdio stream. Reading ends the capture, so later output goes to the real destination.
class StreamCapture {
public:
    StreamCapture(FILE *stream, int fd) : stream_(stream), fd_(fd)
    {
        // Text still buffered from before the capture would otherwise be flushed into the file.
        fflush(stream_);
        file_ = tmpfile();
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    ~StreamCapture()
    {
        Restore();
        if (file_) fclose(file_);
    }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    std::string Text()
    {
        Restore();
        std::string out;
        rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        return out;
    }

private:
    void Restore()
    {
        // A saved_ of -1 marks the descriptor as already put back, which lets both Text() and the
        // destructor call this.
        if (saved_ >= 0) {
            fflush(stream_);
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
    }
    FILE *stream_;
    int fd_;
    FILE *file_ = nullptr;
    int saved_ = -1;
};

struct StderrCapture : StreamCapture {
    StderrCapture() : StreamCapture(stderr, STDERR_FILENO) {}
};

struct StdoutCapture : StreamCapture {
    StdoutCapture() : StreamCapture(stdout, STDOUT_FILENO) {}
};
