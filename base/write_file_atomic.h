// Replaces a file so that a reader (or a crash) sees the old content or the
// new, never a part: a temporary file in the same folder, fsync, rename over
// the path (a symlink there is replaced, not followed), fsync of the folder.
#pragma once

#include <string>
#include <string_view>

struct WriteFileResult {
    bool ok = false;
    int err = 0;           // errno of the failing step
    const char *step = "";  // "open", "write", "fsync", "rename", ...
};

// mode: permission bits of the new file.
WriteFileResult WriteFileAtomic(const std::string &path, std::string_view data, unsigned mode = 0644);
