// Voice prompts and forced notifications: WAV files played as 8-bit PCM datagrams to the
// local audio player. The players read the call type before every datagram; what changes the
// call state goes to the SIP main loop as an event.
#pragma once

#include <cstdint>
#include <string>

#include "call.h"

constexpr int kPhraseGroups = 5;
constexpr const char *kPromptSink = "/tmp/offline_au.sock";

struct PhraseGroup {
    uint8_t count = 0;
    uint8_t numbers[256] = {};
    char directory[256] = {};
};

struct NotificationRequest {
    std::string path;
    uint8_t repeat = 0;
};

// What the players need from the call service.
struct MediaHooks {
    CallCore *core = nullptr;                   // the type, the assistant's online flag
    int assist_socket = -1;                     // datagram socket bound to "/tmp/offline.sock"
    void (*post)(CallEventKind kind) = nullptr; // to the SIP main loop
    const char *sink = kPromptSink;             // where datagrams go (tests use their own)
};

void media_init(const MediaHooks &hooks);
// Stops a playing thread at its next datagram and waits for it.
void media_shutdown();

extern PhraseGroup phrase_groups[kPhraseGroups];

void assistant_scan_all();
void assistant_scan_dir(int group, const char *directory);
// Offline assistant: a prompt of the group, when nothing else happens and it has phrases.
void assistant_trigger(int group);
// Started when the controller answers the prompt's CALL_TH.
void assistant_start();
int assistant_play_file(const char *path);

void notification_start(const char *text);
void notification_thread_start();
int notification_play_file(const char *path);
void notification_stop();
void notification_reset();
NotificationRequest notification_request();

// Parses a NotificationForcedPlay text; false when it is not usable.
bool notification_parse(const char *text, NotificationRequest *out);
// Plays one file as `type`; 0 also when the type changed before the end. `logFile` names the
// source in the log lines.
int media_play_file(const char *path, int type, const char *logFile);
