#include <jansson.h>

#include <cstring>
#include <mutex>

#include "logger.h"
#include "media.h"
#include "media_internal.h"

static const char kLogFile[] = "media/notification.c";

namespace {

std::mutex s_requestLock;
NotificationRequest s_request;  // guarded by s_requestLock
unsigned s_requestSerial = 0;   // guarded by s_requestLock; one more for every request kept

void Clear()
{
    std::lock_guard<std::mutex> g(s_requestLock);
    s_request = NotificationRequest{};
}

// A player that was cut clears only its own request, not one kept since for the next play.
void ClearIf(unsigned serial)
{
    std::lock_guard<std::mutex> g(s_requestLock);
    if (s_requestSerial == serial) s_request = NotificationRequest{};
}

bool StillNotification()
{
    const MediaHooks &h = MediaHooksNow();
    return h.core != nullptr && h.core->type.load() == CALL_TYPE_NOTIFICATION && MediaStillMine();
}

void NotificationThread()
{
    NotificationRequest req;
    unsigned serial;
    {
        std::lock_guard<std::mutex> g(s_requestLock);
        req = s_request;
        serial = s_requestSerial;
    }
    if (!StillNotification()) {
        ClearIf(serial);
        return;
    }
    for (int i = 0; i < req.repeat; i++) {
        int r = notification_play_file(req.path.c_str());
        if (!MediaSleep(r == 0 ? 1000 : 5000)) break;
        if (i + 1 < req.repeat && !StillNotification()) {
            ClearIf(serial);
            return;  // cut by a call or a stop: no CMD_BYE from here
        }
    }
    ClearIf(serial);
    // The machine sends CMD_BYE and goes back to EMPTY when the type is still NOTIFICATION; a later
    // notification is not this player's to end.
    if (MediaStillMine()) MediaPost(EV_NOTIFICATION_ENDED);
}

}  // namespace

bool notification_parse(const char *text, NotificationRequest *out)
{
    if (text == nullptr || out == nullptr) return false;
    json_error_t err;
    json_t *root = json_loads(text, 0, &err);
    if (root == nullptr) return false;
    bool ok = false;
    if (json_is_object(root)) {
        const char *path = json_string_value(json_object_get(root, "path"));
        json_t *repeat = json_object_get(root, "repeat");
        out->path = path ? path : "";
        out->repeat = json_is_integer(repeat) ? static_cast<uint8_t>(json_integer_value(repeat)) : 0;
        // A path is opened as given: no control characters in it.
        bool clean = !out->path.empty();
        for (unsigned char c : out->path) clean = clean && c >= 0x20 && c != 0x7F;
        ok = clean && out->repeat != 0;
    }
    json_decref(root);
    return ok;
}

void notification_start(const char *text)
{
    const MediaHooks &h = MediaHooksNow();
    if (h.core == nullptr || call_type_at_least(*h.core, CALL_TYPE_NOTIFICATION)) return;
    NotificationRequest req;
    if (!notification_parse(text, &req)) {
        Clear();
        MediaPost(EV_NOTIFICATION_EMPTY);
        return;
    }
    {
        std::lock_guard<std::mutex> g(s_requestLock);
        s_request = req;
        s_requestSerial++;
    }
    MediaPost(EV_NOTIFICATION_PLAY);
}

void notification_thread_start()
{
    MediaStartPlayer(NotificationThread);
}

int notification_play_file(const char *path)
{
    return media_play_file(path, CALL_TYPE_NOTIFICATION, kLogFile);
}

void notification_stop()
{
    if (StillNotification()) MediaPost(EV_NOTIFICATION_STOP);
}

void notification_reset()
{
    Clear();
}

NotificationRequest notification_request()
{
    std::lock_guard<std::mutex> g(s_requestLock);
    return s_request;
}
