// Typed access to a configuration: a top ini file and the module ini files it lists.
#pragma once

#include <cstdint>

// Limits of the names and paths (a text must be shorter than these).
#define HI_CONFACCESS_NAME_MAX_LEN 33
#define HI_CONFACCESS_PATH_MAX_LEN 256
#define HI_CONFACCESS_KEY_MAX_LEN 128

#define HI_CONFACCESS_EINVAL 0x80100000
#define HI_CONFACCESS_ENOTINIT 0x80100001
#define HI_CONFACCESS_EREINIT 0x80100002
#define HI_CONFACCESS_ENOMEM 0x80100003
#define HI_CONFACCESS_ECFG_NOTEXIST 0x80100004
#define HI_CONFACCESS_EMOD_NOTEXIST 0x80100005
#define HI_CONFACCESS_EITEM_NOTEXIST 0x80100006

int32_t HI_CONFACCESS_Init(const char *pszCfgName, const char *pszCfgPath, int32_t *ps32ModuleNum);
int32_t HI_CONFACCESS_Deinit(const char *pszCfgName);
// *ppszValue: a copy of the item's value (or of the default, or NULL); free() it.
int32_t HI_CONFACCESS_GetString(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                const char *pszDefault, char **ppszValue);
int32_t HI_CONFACCESS_GetStringNoDefault(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                         char **ppszValue);
int32_t HI_CONFACCESS_GetInt(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                             int32_t s32Default, int32_t *ps32Value);
int32_t HI_CONFACCESS_GetLonglong(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                  int32_t s32Default, int64_t *ps64Value);
int32_t HI_CONFACCESS_GetDouble(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                double dDefault, double *pdValue);
int32_t HI_CONFACCESS_GetBool(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                              int32_t bDefault, int32_t *pbValue);
int32_t HI_CONFACCESS_SetString(const char *pszCfgName, const char *pszModule, const char *pszConfItem,
                                const char *pszValue);
