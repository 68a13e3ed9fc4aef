/*
 * Plays a random phrase of a group as the offline assistant's prompt. Scanning fills phrase_groups
 * with the file numbers found in each directory. A trigger only stores the group and posts an
 * event; the player thread starts later, through assistant_start, and reads the stored group then.
 */
#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logger.h"
#include "media.h"
#include "media_internal.h"

static const char kLogFile[] = "media/assistant.c";

PhraseGroup phrase_groups[kPhraseGroups];

namespace {

// Indexed by group; groups 1 and 3 share a directory, as do 2 and 4.
const char *const kGroupDirs[kPhraseGroups] = {
    "/media/assistant/button/neutral/", "/media/assistant/key/open/neutral/", "/media/assistant/key/error/neutral/",
    "/media/assistant/key/open/neutral/", "/media/assistant/key/error/neutral/"};

std::atomic<int> s_phraseGroup{0};

void AssistantThread()
{
    const PhraseGroup &g = phrase_groups[s_phraseGroup.load()];
    // An empty group plays nothing, yet the end event below is still posted, so the activity does
    // not hang.
    if (g.count > 0) {
        char path[256];
        int n = snprintf(path, sizeof path, "%s%d.wav", g.directory, g.numbers[rand() % g.count]);
        // A path cut by snprintf is not played.
        if (n > 0 && static_cast<size_t>(n) < sizeof path) assistant_play_file(path);
    }
    // The machine sends CMD_BYE and goes back to EMPTY when the type is still ASSISTANT; a later
    // prompt is not this player's to end.
    if (MediaStillMine()) MediaPost(EV_PROMPT_PLAYED);
}

}  // namespace

void assistant_scan_dir(int group, const char *directory)
{
    if (group < 0 || group >= kPhraseGroups || directory == nullptr) return;
    PhraseGroup &g = phrase_groups[group];
    // Emptied first, so a directory that cannot be opened leaves a count of 0, which
    // assistant_trigger turns away.
    g = PhraseGroup{};
    DIR *d = opendir(directory);
    if (d == nullptr) {
        LOGE("Ошибка открытия директории с фразами ассистента: %s", directory);
        return;
    }
    int count = 0;
    while (dirent *e = readdir(d)) {
        // Takes the leading digits: "12.wav" gives 12, while "." and ".." give 0 and are skipped.
        unsigned long v = strtoul(e->d_name, nullptr, 10);
        uint8_t number = static_cast<uint8_t>(v % 256);
        if (number == 0 || count >= 255) continue;
        g.numbers[count++] = number;
    }
    closedir(d);
    g.count = static_cast<uint8_t>(count);
    snprintf(g.directory, sizeof g.directory, "%s", directory);
}

void assistant_scan_all()
{
    for (int i = 0; i < kPhraseGroups; i++) assistant_scan_dir(i, kGroupDirs[i]);
}

void assistant_trigger(int group)
{
    const MediaHooks &h = MediaHooksNow();
    if (h.core == nullptr || group < 0 || group >= kPhraseGroups) return;
    // Refused during any other activity, so a prompt never cuts a call or a notification.
    if (h.core->type.load() != CALL_TYPE_EMPTY || h.core->assist_online.load() || phrase_groups[group].count == 0)
        return;
    s_phraseGroup = group;
    MediaPost(EV_PROMPT_TRIGGER);
}

void assistant_start()
{
    MediaStartPlayer(AssistantThread);
}

int assistant_play_file(const char *path)
{
    return media_play_file(path, CALL_TYPE_ASSISTANT, kLogFile);
}
