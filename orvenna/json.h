// JSON command dispatcher of the control interface and the JSON helpers of the handlers.
#pragma once

#include <dbus/dbus.h>
#include <jansson.h>

#include <cstddef>
#include <string>

enum JsonRespCode {
    JSON_RESP_OK = 200,
    JSON_RESP_BAD_REQUEST = 400,
    JSON_RESP_FAILED = 500,
    JSON_RESP_NOT_SUPPORTED = 501,
};

// Handlers run on the D-Bus thread and return a new reply the dispatcher owns.
using JsonGetHandler = json_t *(*)();
using JsonSetHandler = json_t *(*)(json_t *data);

// One row per command, in dispatch order. A row with neither handler answers 501.
struct JsonCommandEntry {
    const char *name;
    JsonGetHandler get;  // handler that takes no "data"
    JsonSetHandler set;  // handler that gets the request's "data"
};
extern const JsonCommandEntry JsonCommandTable[];
extern const size_t JsonCommandCount;

// Shared by the handlers (D-Bus thread only); a formatted text is cut to 255 characters.
extern char ErrorTextBuffer[256];
const char *FormatErrorText(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void MethodCall(DBusMessage *message, DBusConnection *connection, int replyFlag);
// Steps of MethodCall between the payload and the method return: parses the
// request, runs its command and serialises the reply. False when the request
// is refused (logged, no reply); otherwise *reply holds the compact reply text.
bool JsonDispatchText(const char *text, std::string *reply);

json_t *MakeJsonReply(int code, json_t *value);
json_t *MakeJsonErrorReply(int code, json_t *value);

void FillArrayFromJSON(json_t *array, void *destination, size_t elementSize, size_t capacity);
void FillArrayOfArraysFromJSON(json_t *array, void *destination, size_t elementSize, size_t rows, size_t columns);
json_t *ArrayToJSON(const void *source, size_t elementSize, size_t count);
json_t *ArrayOfArraysToJSON(const void *source, size_t elementSize, size_t rows, size_t columns);

int JsonMergeObjects(json_t *destination, json_t *source);
int JsonMergeArrays(json_t *destination, json_t *source);
int JsonMerge(json_t *destination, json_t *source);

// Settings files under /oem/orvenna/.
json_t *ReadFileToJson(const char *name);
void WriteJsonToFile(json_t *value, const char *name);
// The same in another folder (dir ends with '/'); the two above use /oem/orvenna/.
json_t *ReadFileToJsonIn(const std::string &dir, const char *name);
void WriteJsonToFileIn(const std::string &dir, json_t *value, const char *name);
