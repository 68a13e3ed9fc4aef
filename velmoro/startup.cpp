/*
 * Settles the service's start-up settings from three sources: a defaults file, a key store and the
 * command line. The loader reads the file's text and hands it to the parser, which fills a
 * defaults struct. The settings reader takes such a struct and falls back on it where the store
 * has no login or password, so loading has to come first. A command-line word overrides the store
 * for the configuration path alone.
 */
#include "startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logger.h"

static const char kLogFile[] = "main.c";

const char *get_arg_value(int argc, char **argv, const char *name)
{
    if (argc < 2 || !argv || !name) return nullptr;
    // Stopping before the last word keeps argv[i + 1] a real argument: a trailing "-conf_path"
    // with nothing after it yields nullptr.
    for (int i = 1; i < argc - 1; i++) {
        const char *w = argv[i];
        if (w && w[0] == '-' && strcmp(w + 1, name) == 0) return argv[i + 1];
    }
    return nullptr;
}

bool parse_velmoro_defaults(const std::string &text, VelmoroDefaults *out, std::string *err)
{
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        // A last line without a newline still counts; pos then passes the end and the loop stops.
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(pos, e - pos);
        pos = e + 1;
        lineNo++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) {
            if (err) *err = "line " + std::to_string(lineNo) + ": not key=value";
            return false;
        }
        // Only the first '=' splits, so "velmoro_pass=a=b" gives the value "a=b".
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Unsigned matters: as negative chars, UTF-8 bytes from 0x80 up would fail the < 0x20
        // test. Tabs are refused, even under unknown keys.
        for (unsigned char c : value) {
            if (c < 0x20 || c == 0x7f) {
                if (err) *err = "line " + std::to_string(lineNo) + ": control character";
                return false;
            }
        }
        // A repeated key overwrites the earlier value.
        if (key == "velmoro_login") out->login = value;
        else if (key == "velmoro_pass") out->password = value;
    }
    return true;
}

bool load_velmoro_defaults(const char *path, VelmoroDefaults *out)
{
    FILE *f = fopen(path, "r");
    if (!f) {
        LOGW("No defaults file %s: the account has no default login or password", path);
        return false;
    }
    std::string text;
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536) text.append(buf, n);
    fclose(f);
    std::string err;
    if (!parse_velmoro_defaults(text, out, &err)) {
        LOGE("Defaults file %s: %s", path, err.c_str());
        *out = VelmoroDefaults{};
        return false;
    }
    return true;
}

namespace {

// A store text that stays; missing or empty gives the fallback.
std::string TextOr(StoreGetFn get, const char *key, const std::string &fallback)
{
    char *v = get(nullptr, key);
    std::string r = (v && *v) ? std::string(v) : fallback;
    free(v);
    return r;
}

}  // namespace

void read_velmoro_settings(StoreGetFn get, const VelmoroDefaults &defs, int argc, char **argv,
                           VelmoroSettings *out)
{
    out->server = TextOr(get, "velmoro_server", kPlaceholderServer);
    out->login = TextOr(get, "velmoro_login", defs.login);
    out->password = TextOr(get, "velmoro_pass", defs.password);

    char *v = get(nullptr, "velmoro_video_enable");
    // Only the exact text "0" turns video off; "00" or a missing value leaves it on.
    out->video_enable = !(v && strcmp(v, "0") == 0);
    free(v);

    // A missing assist_enable counts as enabled, so assist_online is read then too.
    char *en = get(nullptr, "assist_enable");
    bool enabled = !(en && en[0] == '0');
    free(en);
    out->assist_online = true;
    // With assist_enable off, assist_online is not asked for and stays true.
    if (enabled) {
        char *on = get(nullptr, "assist_online");
        if (on && on[0] == '0') out->assist_online = false;
        free(on);
    }

    const char *arg = get_arg_value(argc, argv, "conf_path");
    // An empty argument falls through to the store.
    if (arg && *arg) {
        out->conf_path = arg;
        return;
    }
    char *p = get(nullptr, "baresip_conf_path");
    if (p && *p) {
        out->conf_path = p;
        LOGI("Use custom baresip config: %s", p);
    } else {
        out->conf_path = "/etc/baresip";
        LOGI("Use default baresip config: %s", out->conf_path.c_str());
    }
    free(p);
}
