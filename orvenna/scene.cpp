/*
 * Starts and stops the scene engine. Starting fills each parameter set of a zeroed table, passes
 * the table to the engine, then selects a mode with one pipe entry filled; stopping pauses before
 * deinitialising.
 */
#include "scene.h"

#include <cstring>
#include <memory>

#include "hi_scene.h"
#include "logger.h"
#include "scene_builtin.h"

static const char kLogFile[] = "scene.c";

int32_t StartSceneAuto()
{
    auto table = std::make_unique<SceneParamSetTable>();
    memset(table.get(), 0, sizeof *table);
    for (auto &set : table->sets) {
        // Written first, because the 3DNR parse works on this set's static_3dnr.
        SceneWriteBuiltinSet(&set);
        Parse3dnrParamTexts(&set.static_3dnr);
    }
    if (HI_SCENE_Init(table.get()) != 0) {
        LOGI("HI_SCENE_Init failed\n");
        return -1;
    }
    SceneVideoMode mode;
    memset(&mode, 0, sizeof mode);
    mode.SCENE_MODE = 0;
    mode.pipes[0] = {1, 0, 0, 0, 0, 0, 0, 0, 1};  // one video pipe on main pipe 0
    if (HI_SCENE_SetSceneMode(&mode) != 0) {
        LOGI("HI_SRDK_SCENEAUTO_Start failed\n");
        return -1;
    }
    LOGI("The sceneauto is started\n");
    return 0;
}

void StopSceneAuto()
{
    if (HI_SCENE_Pause(1) != 0) LOGI("HI_SCENE_Pause failed\n");
    LOGI("The sceneauto is pause.\n");
    if (HI_SCENE_Deinit() != 0) LOGI("HI_SCENE_Deinit failed\n");
}
