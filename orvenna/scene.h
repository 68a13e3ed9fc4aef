// The program's entry into the scene engine: built-in parameter sets, one video pipe.
#pragma once

#include <cstdint>

int32_t StartSceneAuto();
void StopSceneAuto();
