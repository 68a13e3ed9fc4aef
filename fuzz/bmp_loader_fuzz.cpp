// Overlay pictures come from files on the device: the loader bounds everything by the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "loadbmp.h"

// Writes each input to a temporary file and runs the three picture loaders on it, aborting if a
// loaded picture claims more bytes than its buffer holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char path[] = "/tmp/bmp_fuzz_XXXXXX.bmp";
    // Created once and reused for later inputs; 4 is the length of the ".bmp" suffix.
    static int fd = mkstemps(path, 4);
    if (fd < 0) return 0;
    // Truncating first keeps a longer earlier input from leaving its tail behind.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    std::vector<uint8_t> buf(64 * 1024);
    OSD_LOGO_T logo{0, 0, 0, buf.data(), buf.size()};
    if (LoadImage(path, &logo) == 0 && static_cast<size_t>(logo.stride) * logo.height > buf.size()) abort();
    OSD_LOGO_T logo2{0, 0, 0, buf.data(), buf.size()};
    LoadImageEx(path, &logo2, OSD_COLOR_FMT_RGB1555);
    OSD_LOGO_T canvas{64, 64, 128, buf.data(), buf.size()};
    LoadCanvasEx(path, &canvas, OSD_COLOR_FMT_RGB1555);
    return 0;
}
