// JSON control commands: request parsing, dispatch by name, replies; JSON helpers.
#include "json.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>

#include "audio.h"
#include "codec.h"
#include "daynight.h"
#include "dbus.h"
#include "logger.h"
#include "md.h"
#include "osd.h"
#include "picture.h"
#include "write_file_atomic.h"
#include "snapshot.h"

// Turns the text of a JSON request into one handler call and a compact JSON reply, and holds the
// helpers that handlers use for arrays, merging and settings files. A request arrives through
// MethodCall from D-Bus or through JsonDispatchText as plain text; both parse it with
// JsonParseRequest and hand the tree to JsonRunRequest, which looks the command up in the table.
// The handler's reply belongs to JsonRunRequest, which serialises and releases it. MethodCall
// holds DbusLock while it reads the message and again while it sends, but not while the handler
// runs.
static const char kLogFile[] = "json.c";

// Handlers join their rows as their modules land; a row without a handler
// answers 501 so callers can tell "not yet" from an unknown name.
const JsonCommandEntry JsonCommandTable[] = {
    {"make_snapshot", MakeSnapshot, nullptr},
    {"get_osd", GetOsdParamsJSON, nullptr},
    {"set_osd", nullptr, SetOsdParamsFromJSON},
    {"get_md", GetMdParamsFromJSON, nullptr},
    {"set_md", nullptr, SetMdParamsFromJSON},
    {"get_codec", GetCodecParamsJSON, nullptr},
    {"set_codec", nullptr, SetCodecParamsFromJSON},
    {"get_picture", GetImageParamsJSON, nullptr},
    {"set_picture", nullptr, SetImageParamsFromJSON},
    {"get_resolution", GetResolutionJSON, nullptr},
    {"set_resolution", nullptr, SetResolutionFromJSON},
    {"set_audio", nullptr, SetAudioParamsFromJSON},
    {"get_audio", GetAudioParamsJSON, nullptr},
    {"set_whiteBlack", nullptr, SetWhiteBlackFromJSON},
    {"get_whiteBlack", GetWhiteBlackJSON, nullptr},
};
// Computed from the array, so a new row is found without touching a count; the header declares the
// table without a size.
const size_t JsonCommandCount = sizeof JsonCommandTable / sizeof JsonCommandTable[0];

// Each call of FormatErrorText overwrites the previous text, so a text that must last has to be
// copied first, as json_string does.
char ErrorTextBuffer[256];

const char *FormatErrorText(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length the whole text would have had, so 256 or more means it was cut
    // to 255 bytes; a text of exactly 255 fits and needs no repair.
    int n = vsnprintf(ErrorTextBuffer, sizeof ErrorTextBuffer, fmt, ap);
    va_end(ap);
    if (n >= static_cast<int>(sizeof ErrorTextBuffer)) {
        // Cut texts must stay valid UTF-8 (Russian texts, names from requests):
        // drop a multi-byte character the cut left incomplete.
        size_t len = sizeof ErrorTextBuffer - 1;
        size_t start = len;
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so that start - 1 ends on the byte
        // that opens the last character.
        while (start > 0 && (static_cast<uint8_t>(ErrorTextBuffer[start - 1]) & 0xC0) == 0x80) {
            start--;
        }
        if (start > 0) {
            uint8_t lead = static_cast<uint8_t>(ErrorTextBuffer[start - 1]);
            // The lead byte tells how long its character should be. With E2 82 as bytes 253 and
            // 254, start stops at 254, need is 3 and only 255 - 253 = 2 bytes are there, so the
            // text is ended at byte 253. A complete last character is kept.
            size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (lead >= 0xC0 && len - (start - 1) < need) {
                ErrorTextBuffer[start - 1] = '\0';
            }
        }
    }
    return ErrorTextBuffer;
}

// Takes over the caller's reference to value. A null value gives a reply without a "data" member,
// not one with a JSON null.
json_t *MakeJsonReply(int code, json_t *value)
{
    json_t *reply = json_object();
    json_object_set_new(reply, "resp_code", json_integer(code));
    if (value != nullptr) {
        json_object_set_new(reply, "data", value);
    }
    return reply;
}

// A string becomes "data" and its reference passes to the reply; of an object only the string
// under "Error" is used. With anything else, null included, the reply carries the code alone.
json_t *MakeJsonErrorReply(int code, json_t *value)
{
    json_t *reply = json_object();
    json_object_set_new(reply, "resp_code", json_integer(code));
    if (json_is_string(value)) {
        json_object_set_new(reply, "data", value);
    } else if (json_is_object(value)) {
        json_t *err = json_object_get(value, "Error");
        if (json_is_string(err)) {
            // json_object_get only lends err, while json_object_set_new takes a reference over, so
            // the reply needs a copy of its own.
            json_object_set_new(reply, "data", json_copy(err));
        }
    }
    return reply;
}

// Parses a request; the root must be an object. nullptr (logged) otherwise.
static json_t *JsonParseRequest(const char *text)
{
    json_error_t err;
    json_t *root = json_loads(text, 0, &err);
    if (root == nullptr || !json_is_object(root)) {
        // A well-formed array is parsed without an error, so err has no reason in it; one is
        // filled in for the log line shared with real syntax errors.
        if (root != nullptr) {
            snprintf(err.text, sizeof err.text, "%s", "root is not an object");
            json_decref(root);
        }
        LOGE("MethodCall: json_loads error: %d: %s", err.line, err.text);
        return nullptr;
    }
    return root;
}

// Runs one parsed request. root stays the caller's and must outlive the call, since name and data
// point into it. False means that no reply text was produced and *replyText is untouched.
static bool JsonRunRequest(json_t *root, std::string *replyText)
{
    json_t *command = json_object_get(root, "command");
    if (!json_is_string(command)) {
        LOGE("Ошибка парсинга JSON из D-Bus команды. JSON поле command отсутствует или не является строкой");
        return false;
    }
    const char *name = json_string_value(command);
    LOGD("ProcessRequest with command: %s", name);

    json_t *data = json_object_get(root, "data");
    bool dataOk = json_is_object(data) || json_is_array(data);
    // Looks for "set_" anywhere in the name and runs before the table lookup: an unknown "set_foo"
    // without data is refused with no reply, while an unknown "foo" gets a 400.
    if (!dataOk && strstr(name, "set_") != nullptr) {
        LOGE("Ошибка парсинга JSON из D-Bus команды. JSON поле data отсутствует или не является объектом");
        return false;
    }

    json_t *reply = nullptr;
    const JsonCommandEntry *row = nullptr;
    for (size_t i = 0; i < JsonCommandCount; i++) {
        if (strcmp(JsonCommandTable[i].name, name) == 0) {
            row = &JsonCommandTable[i];
            break;
        }
    }
    if (row == nullptr) {
        LOGD("Unknown command: %s", name);
        // json_string copies the text out of the shared buffer. It refuses invalid UTF-8, which is
        // why FormatErrorText must not leave half a character at the end.
        reply = MakeJsonErrorReply(JSON_RESP_BAD_REQUEST, json_string(FormatErrorText("Неизвестная команда: %s", name)));
    } else if (row->set != nullptr) {
        // The rows with a set handler all have "set_" in their names, so the check above has
        // already made sure of data here. It may still be an array, which the handler has to
        // expect.
        reply = row->set(dataOk ? data : nullptr);
    } else if (row->get != nullptr) {
        reply = row->get();
    } else {
        LOGW("MethodCall: command %s is not implemented yet", name);
        reply = MakeJsonReply(JSON_RESP_NOT_SUPPORTED, nullptr);
    }
    if (reply == nullptr) {
        LOGE("MethodCall: command %s gave no reply", name);
        return false;
    }
    // The text is a separate malloc allocation, so the reply can be released at once and the text
    // is freed after it has been copied.
    char *text = json_dumps(reply, JSON_COMPACT);
    json_decref(reply);
    if (text == nullptr) {
        LOGE("MethodCall: reply of %s cannot be serialised", name);
        return false;
    }
    replyText->assign(text);
    free(text);
    return true;
}

// Takes no lock and touches no D-Bus object. The parsed tree is released whether or not the
// command succeeded.
bool JsonDispatchText(const char *text, std::string *reply)
{
    if (text == nullptr || reply == nullptr) {
        return false;
    }
    json_t *root = JsonParseRequest(text);
    if (root == nullptr) {
        return false;
    }
    bool ok = JsonRunRequest(root, reply);
    json_decref(root);
    return ok;
}

// A reply is sent only when the command produced one, replyFlag is exactly 1, there is a
// connection and the message does not forbid a reply. The command itself has run by then, so its
// effects stay even if no reply goes out.
void MethodCall(DBusMessage *message, DBusConnection *connection, int replyFlag)
{
    json_t *root = nullptr;
    {
        // The receive buffer is shared: parse before letting go of the lock.
        std::lock_guard<std::mutex> g(DbusLock);
        char *text = DbusGetStringFromMessage(message);
        if (text == nullptr) {
            LOGE("MethodCall: get NULL string from DbusGetStringFromMessage");
            return;
        }
        root = JsonParseRequest(text);
        // The parsed tree keeps its own copies of the strings, so the text can go while the lock
        // is still held.
        DbusFreeString(text);
    }
    if (root == nullptr) {
        return;
    }
    // Handlers make store calls of their own: the lock is not held here.
    std::string reply;
    bool ok = JsonRunRequest(root, &reply);
    json_decref(root);
    // A caller that asked for no reply would only get the bus's refusal of it.
    if (!ok || replyFlag != 1 || connection == nullptr || dbus_message_get_no_reply(message)) {
        return;
    }
    std::lock_guard<std::mutex> g(DbusLock);
    DBusMessage *ret = dbus_message_new_method_return(message);
    if (ret == nullptr) {
        LOGE("Ошибка отправки ответа в DBus");
        return;
    }
    // Replies go without a terminating NUL.
    if (!DbusAppendByteArray(ret, reply.data(), reply.size())) {
        LOGE("Ошибка добавления тела сообщения в ответ");
    } else if (!dbus_connection_send(connection, ret, nullptr)) {
        LOGE("Ошибка отправки ответа в DBus");
    } else {
        // Sending only queues the message; the flush blocks until the queue has been written out,
        // with DbusLock still held.
        dbus_connection_flush(connection);
    }
    // The connection holds its own reference to a queued message, so ours is dropped on success
    // and failure alike.
    dbus_message_unref(ret);
}

// Keeps the low bytes of v: into one byte 300 is stored as 44 and -1 as 255. memcpy is used
// because the destination need not be aligned; element sizes other than 1, 2 and 4 store nothing.
static void StoreElement(void *destination, size_t index, size_t elementSize, json_int_t v)
{
    uint8_t *p = static_cast<uint8_t *>(destination) + index * elementSize;
    switch (elementSize) {
    case 1: {
        uint8_t b = static_cast<uint8_t>(v);
        memcpy(p, &b, 1);
        break;
    }
    case 2: {
        uint16_t h = static_cast<uint16_t>(v);
        memcpy(p, &h, 2);
        break;
    }
    case 4: {
        uint32_t w = static_cast<uint32_t>(v);
        memcpy(p, &w, 4);
        break;
    }
    default:
        break;
    }
}

// An array longer than capacity is refused whole; a shorter one leaves the tail alone, and an
// element that is not an integer leaves its slot as it was. [5, null, 7] over {1, 2, 3, 4} gives
// {5, 2, 7, 4}.
void FillArrayFromJSON(json_t *array, void *destination, size_t elementSize, size_t capacity)
{
    if (!json_is_array(array) || destination == nullptr) {
        return;
    }
    size_t count = json_array_size(array);
    if (count > capacity) {
        LOGW("FillArrayFromJSON: Get JSON array with elements count %d, but our array is only %d elements",
             static_cast<int>(count), static_cast<int>(capacity));
        return;
    }
    for (size_t i = 0; i < count; i++) {
        json_t *v = json_array_get(array, i);
        if (json_is_integer(v)) {
            StoreElement(destination, i, elementSize, json_integer_value(v));
        }
    }
}

void FillArrayOfArraysFromJSON(json_t *array, void *destination, size_t elementSize, size_t rows, size_t columns)
{
    if (!json_is_array(array) || destination == nullptr) {
        return;
    }
    size_t count = json_array_size(array);
    if (count > rows) {
        LOGW("FillArrayOfArraysFromJSON: Get JSON array with elements count %d, but our array is only %d elements",
             static_cast<int>(count), static_cast<int>(rows));
        return;
    }
    for (size_t i = 0; i < count; i++) {
        json_t *row = json_array_get(array, i);
        if (json_is_array(row)) {
            // Rows lie one after another without gaps: with 3 columns of 2 bytes, row 2 starts at
            // byte 12. A row that is too long is refused by itself and the other rows are still
            // stored.
            FillArrayFromJSON(row, static_cast<uint8_t *>(destination) + i * elementSize * columns, elementSize,
                              columns);
        }
    }
}

// Elements of 1 and 2 bytes are read as unsigned, those of 4 bytes as signed: 0xFF gives 255 but
// 0xFFFFFFFF gives -1. A null source or an unsupported size gives an empty array.
json_t *ArrayToJSON(const void *source, size_t elementSize, size_t count)
{
    json_t *array = json_array();
    const uint8_t *p = static_cast<const uint8_t *>(source);
    for (size_t i = 0; i < count && p != nullptr; i++) {
        json_int_t v = 0;
        switch (elementSize) {
        case 1:
            v = p[i];
            break;
        case 2: {
            uint16_t h;
            memcpy(&h, p + i * 2, 2);
            v = h;
            break;
        }
        case 4: {
            int32_t w;
            memcpy(&w, p + i * 4, 4);
            v = w;
            break;
        }
        default:
            return array;
        }
        json_array_append_new(array, json_integer(v));
    }
    return array;
}

json_t *ArrayOfArraysToJSON(const void *source, size_t elementSize, size_t rows, size_t columns)
{
    json_t *array = json_array();
    const uint8_t *p = static_cast<const uint8_t *>(source);
    for (size_t i = 0; i < rows && p != nullptr; i++) {
        json_array_append_new(array, ArrayToJSON(p + i * elementSize * columns, elementSize, columns));
    }
    return array;
}

// Keys found only in destination stay. Merging {"b":{"c":3}} into {"a":1,"b":{"c":2}} gives
// {"a":1,"b":{"c":3}} and returns 1, because the result of a nested object is passed up.
int JsonMergeObjects(json_t *destination, json_t *source)
{
    if (!json_is_object(destination) || !json_is_object(source)) {
        return 0;
    }
    int changed = 0;
    const char *key;
    json_t *v;
    json_object_foreach(source, key, v)
    {
        json_t *d = json_object_get(destination, key);
        if (d != nullptr && json_is_array(d) && json_is_array(v)) {
            JsonMergeArrays(d, v);
        } else if (d != nullptr && json_is_object(d) && json_is_object(v)) {
            changed |= JsonMergeObjects(d, v);
        } else if (d != nullptr && json_equal(d, v)) {
            // unchanged
        } else {
            // Adds a new key or replaces a value of another type or content. json_object_set takes
            // its own reference, so both trees then share v and the caller still releases source.
            json_object_set(destination, key, v);
            changed = 1;
        }
    }
    return changed;
}

// Merges by position and keeps the length of destination: [9,8] into [1,2,3] gives [9,8,3], while
// [4,5] into [1] gives [4].
int JsonMergeArrays(json_t *destination, json_t *source)
{
    if (!json_is_array(destination) || !json_is_array(source)) {
        return 0;
    }
    for (size_t i = 0; i < json_array_size(source); i++) {
        json_t *v = json_array_get(source, i);
        if (v == nullptr) {
            break;
        }
        json_t *d = json_array_get(destination, i);
        if (d == nullptr) {
            continue;
        }
        if (json_is_array(d) && json_is_array(v)) {
            JsonMergeArrays(d, v);
        } else if (json_is_object(d) && json_is_object(v)) {
            JsonMergeObjects(d, v);
        } else if (!json_equal(d, v)) {
            json_array_set(destination, i, v);
        }
    }
    return 0;
}

int JsonMerge(json_t *destination, json_t *source)
{
    if (json_is_object(destination) && json_is_object(source)) {
        return JsonMergeObjects(destination, source);
    }
    return 0;
}

static const char kSettingsDir[] = "/oem/orvenna/";

// Joins the two parts as they are, so dir has to bring its own trailing slash.
static std::string SettingsPath(const std::string &dir, const char *name)
{
    return dir + (name != nullptr ? name : "");
}

json_t *ReadFileToJson(const char *name) { return ReadFileToJsonIn(kSettingsDir, name); }

void WriteJsonToFile(json_t *value, const char *name) { WriteJsonToFileIn(kSettingsDir, value, name); }

// Returns a new object the caller must release. A file that cannot be opened, does not parse or
// has another root yields an empty object, so callers can look up keys without a null check but
// cannot tell these cases apart.
json_t *ReadFileToJsonIn(const std::string &dir, const char *name)
{
    std::string path = SettingsPath(dir, name);
    // "r+" does not create a missing file, and it also fails on a file that may not be written.
    FILE *f = fopen(path.c_str(), "r+");
    if (f == nullptr) {
        LOGW("ReadFileToJson: Cannot open file: %s", name);
        return json_object();
    }
    json_error_t err;
    json_t *root = json_loadf(f, 0, &err);
    fclose(f);
    if (root == nullptr || !json_is_object(root)) {
        if (root != nullptr) {
            snprintf(err.text, sizeof err.text, "%s", "root is not an object");
            json_decref(root);
        }
        LOGE("ReadFileToJson: json_loadf error: %d: %s", err.line, err.text);
        return json_object();
    }
    return root;
}

void WriteJsonToFileIn(const std::string &dir, json_t *value, const char *name)
{
    std::string path = SettingsPath(dir, name);
    // Asked before the write, since afterwards the file exists either way and the "create new
    // file" line could not be decided.
    bool existed = access(path.c_str(), F_OK) == 0;
    // Settings: a crash mid-write must leave the old file, never half a new one.
    char *text = value != nullptr ? json_dumps(value, JSON_COMPACT) : nullptr;
    // Frees the malloc'd text on each way out, the early returns included.
    std::unique_ptr<char, decltype(&free)> owner(text, &free);
    if (text == nullptr) {
        // No text (no value, or not an object or array): an empty file would lose the stored one.
        LOGW("WriteJsonToFile: %s: the value has no JSON text, the file is kept", path.c_str());
        return;
    }
    WriteFileResult w = WriteFileAtomic(path, text);
    if (!w.ok) {
        LOGW("WriteJsonToFile: Cannot open file: %s", name);
        LOGW("WriteJsonToFile: %s: %s failed: %s", path.c_str(), w.step, strerror(w.err));
        return;
    }
    if (!existed) {
        LOGI("WriteJsonToFile: create new file: %s", name);
    }
}
