/*
 * Writes new content beside the target and renames it into place. A failure up to and including
 * the rename removes any temporary file, leaves the target as it was and returns the step with its
 * errno; after the rename the result is ok whatever the folder's fsync returns.
 */
#include "write_file_atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "raii.h"

namespace {

// Reads errno, so it must run before another call can change it.
WriteFileResult Fail(const char *step)
{
    WriteFileResult r;
    r.err = errno;
    r.step = step;
    return r;
}

}  // namespace

WriteFileResult WriteFileAtomic(const std::string &path, std::string_view data, unsigned mode)
{
    size_t slash = path.rfind('/');
    // a.txt gives ".", /a.txt gives "/" and /etc/a.txt gives "/etc".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    // mkstemp: a fresh name nobody else can have laid a file or link on.
    std::string tmpl = path + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd) {
        return Fail("open");
    }
    const std::string tmp(name.data());
    // Fail comes before unlink, which could replace errno.
    auto failAndUnlink = [&tmp](const char *step) {
        WriteFileResult r = Fail(step);
        unlink(tmp.c_str());
        return r;
    };
    // mkostemp creates the file as 0600; fchmod sets the mode without the umask.
    if (fchmod(fd.Get(), static_cast<mode_t>(mode)) != 0) {
        return failAndUnlink("chmod");
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd.Get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return failAndUnlink("write");
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd.Get()) != 0) {
        return failAndUnlink("fsync");
    }
    // Release keeps the destructor from closing the same number twice.
    if (close(fd.Release()) != 0) {
        return failAndUnlink("close");
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        return failAndUnlink("rename");
    }
    UniqueFd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd) {
        fsync(dirFd.Get());  // the rename itself is durable; a folder that refuses fsync (tmpfs) is no error
    }
    WriteFileResult ok;
    ok.ok = true;
    return ok;
}
