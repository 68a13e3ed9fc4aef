// Loads scene parameter sets and video modes from a directory of ini files (a top file
// "config_cfgaccess_hd.ini" naming "scene_param_0" ... and "scene_mode").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "scene_param.h"

constexpr int SCENE_VALUE_BUFFER_LEN = 5000;
extern int64_t SceneValueBuffer[SCENE_VALUE_BUFFER_LEN];
// Scene debug lines go to standard output while this is set (always).
extern int SceneDebugEnabled;

int32_t HI_SCENE_CreateParam(const char *pszDirName, SceneParamSetTable *pstSceneParam,
                             SceneVideoModeTable *pstVideoMode);
int32_t SCENE_LoadSceneConf(SceneParamSetTable *pstSceneParam, int32_t count);
int32_t SCENE_LoadSceneParam(const char *pszModule, SceneParamSet *pstSceneParam);
int32_t SCENE_LoadVideoConf(SceneVideoModeTable *pstVideoMode);
int32_t SCENE_LoadVideoParam(const char *pszModule, SceneVideoModeTable *pstVideoMode);
int32_t SCENE_LoadThreadDrc(const char *pszModule, const SceneModuleState *state, SceneParamSet *set);
int32_t SCENE_LoadThreadLinearDrc(const char *pszModule, const SceneModuleState *state, SceneParamSet *set);

// Readers of the modules that no set load calls; each fills its module of `set`.
int32_t SCENE_LoadStaticAERoute(const char *pszModule, SceneParamSet *set);
int32_t SCENE_LoadStaticClut(const char *pszModule, SceneParamSet *set);
int32_t SCENE_LoadStaticGlobalCac(const char *pszModule, SceneParamSet *set);
int32_t SCENE_LoadStaticCrossTalk(const char *pszModule, SceneParamSet *set);

// Parses "1,2|0x10,,5" into SceneValueBuffer (cleared first); returns how many numbers.
int32_t SCENE_ParseValueList(const char *text);
// The same into any buffer (numbers past its end are counted, not stored).
int32_t SceneParseValueList(std::string_view text, std::span<int64_t> out);

// One item of a module: what the loader reads and where it goes. Exposed for tests.
enum class SceneItemKind : uint8_t { Number, List, Rows, Text3dnr };
struct SceneItem {
    const char *key;        // the field name (for rows: the name before "_%d")
    SceneItemKind kind;
    size_t offset;          // of the first element in SceneParamSet
    uint8_t width;          // bytes of one element
    bool isSigned;
    uint32_t length;        // elements of a list, or of one row
    uint32_t rows;          // rows of a two-dimensional field
    size_t stride;          // bytes from one element to the next
    size_t rowStride;       // bytes from one row to the next
    const char *count;      // the count item that sizes the list (or the rows), if any
    const char *colCount;   // the count item that sizes each row, if any
    uint32_t cap;           // a count item: the largest value taken
    uint32_t scale;         // stored value = number x scale
};
struct SceneReader {
    const char *name;
    const char *section;
    std::span<const SceneItem> items;
};
// The readers in the order a set is loaded.
std::span<const SceneReader> SceneSetReaders();

