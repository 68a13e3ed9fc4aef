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

// Settings-store client (qe.tarvix.store). group is always nullptr ("(null)" on the wire).
int StoreGetVar(const char *group, const char *key, char *out, size_t capacity);
int StoreSetVar(const char *group, const char *key, const char *value);
bool StoreGetBool(const char *key);
int StoreRewriteInt(const char *key);
// Request text of GetVar (value == nullptr and read) or SetVar into out
// (capacity kStoreRequestSize). 0 when a field holds a newline or the text
// does not fit in 255 characters.
constexpr size_t kStoreRequestSize = 256;
int StoreBuildRequest(const char *group, const char *key, const char *value, bool read, char *out,
                      size_t capacity);
