// set_osd's "data" on arbitrary JSON text, with the OSD drawing on the emulated platform,
// followed by a clock pass.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/unit/platform/platform_rig.h"
#include "faldor_font_writer.h"
#include "json.h"
#include "osd.h"
#include "parse_cla.h"
#include "regions.h"

namespace {
// Parses the input as JSON, hands it to the OSD setter and then runs a clock tick on whatever
// state the setter left. The emulated platform, stream table and font are set up on the first
// input and shared by the later ones, and nothing here resets the OSD in between.
std::vector<StreamEntry> Table = {{96, 6, 1280, 720, 0, 0, 3}, {1002, 6, 1280, 720, 0, 1, 3}, {96, 2, 640, 480, 1, 2, 3}};
}

// Once per process (fuzz_quiet.cpp owns LLVMFuzzerInitialize).
static int SetUpOnce()
{
    rig::InitSys(1382400, 460800);
    VENC_CHN_ATTR_S a0 = rig::H264Attr(1280, 720, 2048);
    VENC_CHN_ATTR_S a2 = rig::H264Attr(640, 480, 1024);
    HI_MPI_VENC_CreateChn(0, &a0);
    HI_MPI_VENC_CreateChn(2, &a2);
    // The stream table points into Table's storage, so that vector must not be resized afterwards.
    gStreamTable = StreamTable{Table.data(), 3, 0, 0};
    UpdateLargestVideoSize();
    InitOsdRegionAttr();
    // The pid keeps parallel fuzzing processes off each other's font file.
    std::string path = "/tmp/osd_set_fuzz_font_" + std::to_string(getpid()) + ".bin";
    WriteTestFile(path, TestFontBytes(TestFontLatinCyrillic()));
    OsdInitFrom(3, path.c_str());
    unlink(path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int once = SetUpOnce();
    (void)once;
    std::string text(reinterpret_cast<const char *>(data), size);
    json_error_t e;
    // JSON_DECODE_ANY lets bare numbers and strings through, so the setter also meets values that
    // are not objects.
    json_t *value = json_loadb(text.data(), text.size(), JSON_DECODE_ANY, &e);
    if (value == nullptr) {
        return 0;
    }
    json_t *reply = SetOsdParamsFromJSON(value);
    json_t *code = json_object_get(reply, "resp_code");
    if (!json_is_integer(code) || (json_integer_value(code) != 200 && json_integer_value(code) != 400)) {
        __builtin_trap();
    }
    json_decref(reply);
    json_decref(value);
    OsdClockTick();
    return 0;
}
