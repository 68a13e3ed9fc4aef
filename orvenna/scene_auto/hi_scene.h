// The scene engine: the parameter sets and the video mode, the static settings applied once per
// scene mode, and the four tuning threads that follow each main pipe's exposure and ISO.
#pragma once

#include <cstdint>

#include "hi_type.h"
#include "scene_param.h"

#define HI_SCENE_EINVAL 0x80000001
#define HI_SCENE_ENOTINIT 0x80000002
#define HI_SCENE_ENULLPTR 0x80000003
#define HI_SCENE_EOUTOFRANGE 0x80000004
#define HI_SCENE_EINTER 0x80000005
#define HI_SCENE_EINITIALIZED 0x80000006

HI_S32 HI_SCENE_Init(const SceneParamSetTable *table);
HI_S32 HI_SCENE_SetSceneMode(const SceneVideoMode *mode);
HI_S32 HI_SCENE_Pause(HI_U32 flag);
HI_S32 HI_SCENE_Deinit();
HI_S32 HI_SCENE_GetSceneMode(SceneVideoMode *mode);
HI_S32 HI_SCENE_SetSceneInitExp(HI_U32 iso, HI_U64 exposure);
HI_S32 HI_SCENE_SetSceneFps(const HI_U32 words[4]);
HI_S32 HI_SCENE_GetSceneFps(HI_U32 words[4]);

// For tests: the measured values of a main pipe and whether a thread runs.
struct SceneMainPipeView {
    HI_U32 mainPipe, pipeCount, iso;
    HI_U64 exposure;
};
int SceneMainPipeCount();
SceneMainPipeView SceneMainPipe(int i);
bool SceneThreadRunning(int thread);  // 0 Normal, 1 Luminance, 2 NotLinear, 3 Venc
