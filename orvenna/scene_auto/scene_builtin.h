// The built-in scene parameters that start-up writes into each of the four sets.
#pragma once

#include <cstdint>

#include "scene_param.h"

// Writes the built-in values into one set (fields they do not name keep their values).
void SceneWriteBuiltinSet(SceneParamSet *s);
// Built-in 3DNR text of an ISO level 0..11, or NULL.
const char *SceneBuiltin3dnrText(int level);
// Fills the first `count` entries of the set's 3DNR records from the built-in texts; always 0.
int32_t Parse3dnrParamTexts(SceneStatic3dnr *module);

// Stores a comma-separated list into the last elements of an array, walking from its end
// (the text is written to). Width 1, 2, 4 or 8 bytes. The result is not used.
int32_t SceneParseNumberList(char *text, void *destination, int32_t count, int32_t unused, int32_t width);
// SceneParseNumberList on a copy of a read-only list.
void SceneBuiltinList(void *destination, int32_t count, int32_t width, const char *text);
