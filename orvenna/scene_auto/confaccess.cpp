/*
 * Keeps named INI configurations in memory and serves typed reads and string writes by
 * configuration, module and item. Loading parses a main INI file that names the modules, parses
 * one further INI file for each, and only then links the result into a shared list. The typed
 * getters all go through the string getter, which finds the module under lock and hands out a heap
 * copy for them to convert. With no configuration registered, reads, writes and removal answer
 * HI_CONFACCESS_ENOTINIT once their arguments pass the checks.
 */
#include "confaccess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "iniparser.h"

// lock order: s_listLock, then a configuration's lock

namespace {

struct ConfAccessModule {
    std::string name;
    std::string dir;
    std::string path;
    // Not null in a linked module: loading skips a module whose file fails to parse.
    IniPtr dict;
};

// Held through unique_ptr in the list, since a mutex can be neither moved nor copied; its address
// therefore stays the same while other configurations come and go.
struct ConfAccessConfig {
    std::string name;
    std::string path;
    IniPtr dict;
    std::list<ConfAccessModule> modules;  // newest first; guarded by lock
    std::mutex lock;
};

std::mutex s_listLock;
std::list<std::unique_ptr<ConfAccessConfig>> s_configs;  // newest first; guarded by s_listLock
// Goes up and down with the length of s_configs. Zero lets callers tell HI_CONFACCESS_ENOTINIT
// (nothing loaded) from HI_CONFACCESS_ECFG_NOTEXIST (others loaded, but not this one).
int32_t s_s32CONFACCESSCount = 0;                        // guarded by s_listLock

// The ## drops the comma before an empty argument list, so a call with just a format string still
// compiles.
#define CONF_LOG(fmt, ...) printf("CONFACCESS(%s-%d:%d): " fmt, __func__, __LINE__, 1, ##__VA_ARGS__)

#define CONF_CHECK_PTR(p)                \
    do {                                 \
        if ((p) == nullptr) {            \
            CONF_LOG("null pointer\n");  \
            return HI_CONFACCESS_EINVAL; \
        }                                \
    } while (0)

// Returns from the enclosing function, so it may be used under a lock_guard, whose destructor then
// unlocks. #expr puts the failed condition's source text in the log.
#define CONF_CHECK_EXPR(expr, code)                                   \
    do {                                                              \
        if (!(expr)) {                                                \
            CONF_LOG("\33[0;32;31m expr[%s] false\33[m\n", #expr);   \
            return (code);                                            \
        }                                                             \
    } while (0)

// Names are compared on their first 33 characters.
bool SameName(const std::string &a, const char *b)
{
    // The public functions accept only names shorter than this limit, so the terminator of b falls
    // inside the compared range and a mere prefix doesn't match.
    return strncmp(a.c_str(), b, HI_CONFACCESS_NAME_MAX_LEN) == 0;
}

// The caller must hold s_listLock. The pointer stays valid after that lock is released only if the
// configuration's own lock was taken first.
ConfAccessConfig *FindConfigLocked(const char *name)
{
    for (auto &c : s_configs)
        if (SameName(c->name, name)) return c.get();
    return nullptr;
}

std::string DirectoryOf(const std::string &path)
{
    // "/etc/a/main.ini" gives "/etc/a", "main.ini" gives ".", and "/main.ini" gives "/", where the
    // plain substr would give an empty string.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Runs fn on the named module's dictionary under its configuration's lock.
template <typename Fn> int32_t WithModule(const char *cfgName, const char *module, Fn fn)
{
    // The list lock covers just the lookup, so a long fn on one configuration doesn't hold up work
    // on the others.
    std::unique_lock<std::mutex> list(s_listLock);
    ConfAccessConfig *cfg = FindConfigLocked(cfgName);
    if (cfg == nullptr) return HI_CONFACCESS_ECFG_NOTEXIST;
    // Taken before the list lock goes, so a Deinit cannot free it under us.
    std::lock_guard<std::mutex> g(cfg->lock);
    list.unlock();
    // The newest module comes first, so if two share a name, the one listed later in the main file
    // is found. The code fn returns is passed on unchanged.
    for (auto &m : cfg->modules)
        if (SameName(m.name, module)) return fn(m);
    return HI_CONFACCESS_EMOD_NOTEXIST;
}

int32_t CONFACCESS_Init(const char *pszCfgName, const char *pszCfgPath, int32_t *ps32ModuleNum)
{
    std::unique_ptr<ConfAccessConfig> cfg(new (std::nothrow) ConfAccessConfig);
    if (!cfg) {
        CONF_LOG("null pointer\n");
        return HI_CONFACCESS_ENOMEM;
    }
    // Declared after cfg and so destroyed before it: an early return unlocks the mutex before the
    // configuration holding it is freed.
    std::unique_lock<std::mutex> g(cfg->lock);
    cfg->name = pszCfgName;
    cfg->path = pszCfgPath;
    cfg->dict.reset(IniLoad(pszCfgPath));
    if (!cfg->dict) {
        CONF_LOG("load %s failed\n", pszCfgPath);
        return -1;
    }
    const std::string dir = DirectoryOf(cfg->path);
    // Reports the number the main file declares, not the number loaded: with module_num 3 and one
    // unreadable module file, the caller gets 3 while two modules are linked. A missing key gives
    // 0 and a configuration without modules.
    int count = IniGetInt(cfg->dict.get(), "module:module_num", 0);
    *ps32ModuleNum = count;
    try {
        // Keys count from 1. With main file "/etc/main.ini", module1 = "ae" leads to the key
        // "ae:cfg_filename"; if that holds "ae.ini", the module is loaded from "/etc/ae.ini".
        for (int i = 1; i <= count; i++) {
            const std::string nameKey = "module:module" + std::to_string(i);
            const char *name = IniGetString(cfg->dict.get(), nameKey.c_str(), nullptr);
            // A module that can't be resolved or loaded is logged and skipped; the rest still load
            // and the call can still succeed.
            if (name == nullptr) {
                CONF_LOG("Load %s failed\n", nameKey.c_str());
                continue;
            }
            const std::string fileKey = std::string(name) + ":cfg_filename";
            const char *file = IniGetString(cfg->dict.get(), fileKey.c_str(), nullptr);
            if (file == nullptr) {
                CONF_LOG("Load %s failed\n", fileKey.c_str());
                continue;
            }
            ConfAccessModule m;
            m.name = name;
            m.dir = dir;
            m.path = dir + "/" + file;
            // A cut path would open another file.
            if (m.path.size() >= HI_CONFACCESS_PATH_MAX_LEN) {
                CONF_LOG("Load %s failed\n", m.path.c_str());
                continue;
            }
            m.dict.reset(IniLoad(m.path.c_str()));
            if (!m.dict) {
                CONF_LOG("Load %s failed\n", m.path.c_str());
                continue;
            }
            cfg->modules.push_front(std::move(m));
        }
    } catch (const std::bad_alloc &) {
        CONF_LOG("malloc failed\n");
        return HI_CONFACCESS_ENOMEM;
    }
    // Released before s_listLock is taken, as the lock order wants the list lock first.
    g.unlock();

    std::lock_guard<std::mutex> list(s_listLock);
    // Another Init of the same name may have finished while this one loaded.
    if (FindConfigLocked(pszCfgName) != nullptr) return HI_CONFACCESS_EREINIT;
    // From here other threads can find the configuration, which is complete by now, so none sees
    // it half loaded.
    s_configs.push_front(std::move(cfg));
    s_s32CONFACCESSCount++;
    return 0;
}

}  // namespace

int32_t HI_CONFACCESS_Init(const char *pszCfgName, const char *pszCfgPath, int32_t *ps32ModuleNum)
{
    CONF_CHECK_PTR(pszCfgName);
    CONF_CHECK_PTR(pszCfgPath);
    CONF_CHECK_PTR(ps32ModuleNum);
    CONF_CHECK_EXPR(strlen(pszCfgName) < HI_CONFACCESS_NAME_MAX_LEN, HI_CONFACCESS_EINVAL);
    CONF_CHECK_EXPR(strlen(pszCfgPath) < HI_CONFACCESS_PATH_MAX_LEN, HI_CONFACCESS_EINVAL);
    {
        // Turns away a name already in use before any file is read. The lock is dropped again for
        // the load, so slow file access doesn't block readers; that gap is why CONFACCESS_Init
        // looks a second time.
        std::lock_guard<std::mutex> list(s_listLock);
        if (FindConfigLocked(pszCfgName) != nullptr) return HI_CONFACCESS_EREINIT;
    }
    int32_t ret = CONFACCESS_Init(pszCfgName, pszCfgPath, ps32ModuleNum);
    if (ret != 0) CONF_LOG("\33[0;32;31m [%s] failed[%08x]\33[m\n", "AddCfg", static_cast<unsigned>(ret));
    return ret;
}

int32_t HI_CONFACCESS_Deinit(const char *pszCfgName)
{
    CONF_CHECK_PTR(pszCfgName);
    CONF_CHECK_EXPR(strlen(pszCfgName) < HI_CONFACCESS_NAME_MAX_LEN, HI_CONFACCESS_EINVAL);
    // Declared outside the block so that the configuration is destroyed after both guards have
    // unlocked; its mutex must not be held when it is freed.
    std::unique_ptr<ConfAccessConfig> gone;
    {
        std::lock_guard<std::mutex> list(s_listLock);
        CONF_CHECK_EXPR(s_s32CONFACCESSCount > 0, HI_CONFACCESS_ENOTINIT);
        for (auto it = s_configs.begin(); it != s_configs.end(); ++it) {
            if (!SameName((*it)->name, pszCfgName)) continue;
            gone = std::move(*it);
            s_configs.erase(it);
            s_s32CONFACCESSCount--;
            break;
        }
        // Once unlinked, no new reader can find it, so at most those already holding its lock
        // remain to be waited for.
        if (!gone) return HI_CONFACCESS_ECFG_NOTEXIST;
        // Waits for a reader that locked it before it was unlinked.
        std::lock_guard<std::mutex> g(gone->lock);
    }
    return 0;
}

int32_t HI_CONFACCESS_GetString(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                const char *pszDefault, char **ppszValue)
{
    CONF_CHECK_PTR(pszCfgName);
    CONF_CHECK_PTR(pszModule);
    CONF_CHECK_PTR(pszConfItem);
    CONF_CHECK_PTR(ppszValue);
    CONF_CHECK_EXPR(strlen(pszCfgName) < HI_CONFACCESS_NAME_MAX_LEN, HI_CONFACCESS_EINVAL);
    CONF_CHECK_EXPR(strlen(pszModule) < HI_CONFACCESS_NAME_MAX_LEN, HI_CONFACCESS_EINVAL);
    CONF_CHECK_EXPR(strlen(pszConfItem) < HI_CONFACCESS_KEY_MAX_LEN, HI_CONFACCESS_EINVAL);
    printf("CHECK COMPLETE GETSTRING \n");
    {
        // Checked in a scope of its own, because WithModule locks the same non-recursive mutex. If
        // the last configuration goes in between, WithModule answers HI_CONFACCESS_ECFG_NOTEXIST.
        std::lock_guard<std::mutex> list(s_listLock);
        CONF_CHECK_EXPR(s_s32CONFACCESSCount > 0, HI_CONFACCESS_ENOTINIT);
    }
    return WithModule(pszCfgName, pszModule, [&](ConfAccessModule &m) -> int32_t {
        // Copied while the configuration is still locked, as a later write or Deinit could change
        // or free the dictionary's text. The caller owns the copy and releases it with free().
        const char *v = IniGetString(m.dict.get(), pszConfItem, pszDefault);
        char *copy = nullptr;
        // An absent item with a null default isn't an error: the result is 0 with a null
        // *ppszValue. On failure *ppszValue is left untouched.
        if (v != nullptr && (copy = strdup(v)) == nullptr) return HI_CONFACCESS_ENOMEM;
        *ppszValue = copy;
        return 0;
    });
}

int32_t HI_CONFACCESS_GetStringNoDefault(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                         char **ppszValue)
{
    return HI_CONFACCESS_GetString(pszCfgName, pszModule, pszConfItem, nullptr, ppszValue);
}

namespace {

// The typed readers: the item's text through conv, the default when it is absent.
template <typename T, typename Conv>
int32_t GetTyped(const char *func, int line, const char *cfg, const char *module, const char *item, T def, T *out,
                 Conv conv)
{
    // func and line come from the public getter, so the log names that one and not this shared
    // template.
    if (out == nullptr) {
        printf("CONFACCESS(%s-%d:%d): null pointer\n", func, line, 1);
        return HI_CONFACCESS_EINVAL;
    }
    char *text = nullptr;
    // The null default makes an absent item come back as null text, which sets it apart from an
    // item that is present but empty.
    int32_t ret = HI_CONFACCESS_GetString(cfg, module, item, nullptr, &text);
    if (ret != 0) {
        printf("CONFACCESS(%s-%d:%d): \33[0;32;31m ret[%08x]\33[m\n", func, line, 1, static_cast<unsigned>(ret));
        return ret;
    }
    // The text comes from strdup, so it needs free and not delete; the owner also covers each way
    // out after this point.
    std::unique_ptr<char, decltype(&free)> owned(text, free);
    *out = text == nullptr ? def : conv(text, def);
    return 0;
}

}  // namespace

int32_t HI_CONFACCESS_GetInt(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                             int32_t s32Default, int32_t *ps32Value)
{
    // The default applies just to an absent item. Text that doesn't start with a number, such as
    // "abc", gives 0 from atoi.
    return GetTyped<int32_t>(__func__, __LINE__, pszCfgName, pszModule, pszConfItem, s32Default, ps32Value,
                             [](const char *t, int32_t) { return static_cast<int32_t>(atoi(t)); });
}

int32_t HI_CONFACCESS_GetLonglong(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                  int32_t s32Default, int64_t *ps64Value)
{
    // The 32-bit default is widened to int64_t, while the stored text is read at full 64-bit
    // width.
    return GetTyped<int64_t>(__func__, __LINE__, pszCfgName, pszModule, pszConfItem, s32Default, ps64Value,
                             [](const char *t, int64_t) { return static_cast<int64_t>(atoll(t)); });
}

int32_t HI_CONFACCESS_GetDouble(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                double dDefault, double *pdValue)
{
    return GetTyped<double>(__func__, __LINE__, pszCfgName, pszModule, pszConfItem, dDefault, pdValue,
                            [](const char *t, double) { return atof(t); });
}

int32_t HI_CONFACCESS_GetBool(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                              int32_t bDefault, int32_t *pbValue)
{
    return GetTyped<int32_t>(__func__, __LINE__, pszCfgName, pszModule, pszConfItem, bDefault, pbValue,
                             [](const char *t, int32_t def) {
                                 // A negative result means the text wasn't recognised as a
                                 // boolean; unlike in the numeric getters, the default then
                                 // replaces present text too.
                                 int b = IniBoolFromText(t);
                                 return b < 0 ? def : b;
                             });
}

int32_t HI_CONFACCESS_SetString(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                const char *pszValue)
{
    CONF_CHECK_PTR(pszCfgName);
    CONF_CHECK_PTR(pszModule);
    CONF_CHECK_PTR(pszConfItem);
    CONF_CHECK_PTR(pszValue);
    CONF_CHECK_EXPR(strlen(pszCfgName) < HI_CONFACCESS_NAME_MAX_LEN, HI_CONFACCESS_EINVAL);
    CONF_CHECK_EXPR(strlen(pszModule) < HI_CONFACCESS_NAME_MAX_LEN, HI_CONFACCESS_EINVAL);
    CONF_CHECK_EXPR(strlen(pszConfItem) < HI_CONFACCESS_KEY_MAX_LEN, HI_CONFACCESS_EINVAL);
    {
        std::lock_guard<std::mutex> list(s_listLock);
        CONF_CHECK_EXPR(s_s32CONFACCESSCount > 0, HI_CONFACCESS_ENOTINIT);
    }
    // Runs under the same configuration lock as the reads, so a reader copies either the old text
    // or the new, not a mixture.
    return WithModule(pszCfgName, pszModule, [&](ConfAccessModule &m) -> int32_t {
        if (IniSetEntry(m.dict.get(), pszConfItem, pszValue) != 0) {
            printf("CONFACCESS(%s-%d:%d): module[%s] confitem[%s] not exist\n", "HI_CONFACCESS_SetString", __LINE__, 1,
                   pszModule, pszConfItem);
            return HI_CONFACCESS_EITEM_NOTEXIST;
        }
        return 0;
    });
}
