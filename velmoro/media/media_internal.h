// Shared by the prompt and notification players.
#pragma once

#include <atomic>

#include "media.h"

extern std::atomic<bool> g_mediaStopping;

const MediaHooks &MediaHooksNow();
void MediaSetHooks(const MediaHooks &hooks);
void MediaPost(CallEventKind kind);
// Starts `body` on the player thread unless this activity's player runs already (one at a time);
// the player of an activity that was cut is waited for first.
bool MediaStartPlayer(void (*body)());
// Sleeps up to ms; false when the service stops or the player's activity was cut meanwhile.
bool MediaSleep(int ms);
// True while the call type has not changed since the running player was started.
bool MediaStillMine();
