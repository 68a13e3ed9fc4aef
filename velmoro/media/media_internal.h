// Shared by the prompt and notification players.
#pragma once

#include <atomic>

#include "media.h"

extern std::atomic<bool> g_mediaStopping;

const MediaHooks &MediaHooksNow();
void MediaSetHooks(const MediaHooks &hooks);
void MediaPost(CallEventKind kind);
// Starts `body` on the player thread unless one plays already (one activity at a time).
bool MediaStartPlayer(void (*body)());
// Sleeps up to ms; false when the service stops.
bool MediaSleep(int ms);
