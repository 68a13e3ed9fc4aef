// Settings-store client and boot environment of orvenna.
#pragma once

#include <cstddef>
#include <string_view>

// Boot environment ("/usr/sbin/fw_printenv", "/usr/sbin/fw_setenv").
int FwEnvGet(const char *name, char *out, size_t capacity);
int GetLogLevelFromFwEnv();
int FwEnvSet(const char *name, const char *value);
int FwEnvSetIfChanged(const char *name, const char *value);
// Value of `name` in fw_printenv output (one name=value per line); 1 found, 0 not.
int FwEnvParseOutput(std::string_view output, const char *name, char *out, size_t capacity);
// Level from a log_level_* value text: 0, 7+, or not a number give 3.
int FwEnvLevelFromText(const char *text);
