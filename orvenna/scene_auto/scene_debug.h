// Debug lines of the scene layer: "(function-site:1): " and a message on standard output, while
// SceneDebugEnabled is set (it always is).
#pragma once

#include <cstdio>

extern int SceneDebugEnabled;

#define SCENE_DEBUG(func, fmt, ...)                                                          \
    do {                                                                                     \
        if (SceneDebugEnabled) printf("(%s-%d:%d): " fmt, func, __LINE__, 1, ##__VA_ARGS__); \
    } while (0)
