// Start-up pieces of the call service: command line, settings, defaults file.
#pragma once

#include <string>

// The word after the first argv[1..argc-2] word that is "-" + name; nullptr when none.
const char *get_arg_value(int argc, char **argv, const char *name);

// Built-in texts the service falls back on come from this file ("key=value"
// lines), so that no login or password is compiled in.
constexpr const char kVelmoroDefaultsFile[] = "/etc/default/velmoro/defaults";
// A server that can never be reached stands in until the store names one.
constexpr const char kPlaceholderServer[] = "sip.invalid";

struct VelmoroDefaults {
    std::string login;
    std::string password;
};
// Parses the defaults text; unknown keys are ignored. False on a malformed line.
bool parse_velmoro_defaults(const std::string &text, VelmoroDefaults *out, std::string *err);
bool load_velmoro_defaults(const char *path, VelmoroDefaults *out);

struct VelmoroSettings {
    std::string server;
    std::string login;
    std::string password;
    bool video_enable = true;
    bool assist_online = true;
    std::string conf_path;
};

// The settings read at start-up, in the order the store is asked. `get`
// returns a heap text (freed here) or nullptr, like store_get_var.
using StoreGetFn = char *(*)(const char *group, const char *key);
void read_velmoro_settings(StoreGetFn get, const VelmoroDefaults &defs, int argc, char **argv,
                           VelmoroSettings *out);
