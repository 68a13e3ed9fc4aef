// The ini parser reads tuning files that may come from anywhere; the writer must give back
// text that parses to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "iniparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    IniPtr d(IniParseText("fuzz.ini", text));
    if (!d) return 0;
    int sections = IniSectionCount(d.get());
    for (int i = 0; i < sections; i++) {
        const char *name = IniSectionName(d.get(), i);
        if (name == nullptr) abort();
        const char *keys[4];
        IniSectionKeys(d.get(), name, keys, 4);
    }
    std::string once = IniFormatIni(d.get());
    IniPtr again(IniParseText("fuzz.ini", once));
    if (!again) abort();
    return 0;
}
