// Still pictures: the make_snapshot command and the HTTP upload of a motion
// snapshot.
#pragma once

#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char kSnapshotPath[] = "/tmp/snap.jpg";
constexpr size_t kSnapshotUrlMax = 128;

// Handler of make_snapshot.
json_t *MakeSnapshot();

// One upload of a picture of the snapshot channel to url ([scheme://]host:port/path).
void SendSnapshotHTTP(const char *url);
// The upload of a picture already taken (steps after the snapshot).
void SendSnapshotData(const char *url, const uint8_t *jpeg, int32_t length);
// Steps from the URL on, with the device identifier and time text given.
void SendSnapshotRequest(const char *url, const uint8_t *jpeg, int32_t length, const char *deviceId,
                         const char *timeText);

struct SnapshotUrl {
    std::string host;
    uint16_t port = 0;
    std::string path;  // without its leading '/'
};
// 0, or -1 (logged) when the URL cannot be used.
int ParseSnapshotUrl(const char *url, SnapshotUrl *out);

// Appends text as the inside of a JSON string (quotes, backslashes and
// control characters escaped).
void AppendJsonEscaped(std::string *out, std::string_view text);

// The whole request: head and body.
std::string BuildSnapshotRequest(const SnapshotUrl &url, const char *deviceId, const char *timeText,
                                 const uint8_t *jpeg, size_t length);

// Device identifier: the first 12 characters of the host name, upper case.
int GetMacAddress(char *buffer, size_t capacity);
int GetMacAddressChecked(char *buffer, size_t capacity);
// The same rule over a host-name line as the command prints it.
int MacAddressFromHostname(const char *line, char *buffer, size_t capacity);
void FormatNow(char *buffer, size_t capacity, const char *format);
int ParseHttpStatus(const char *response);
