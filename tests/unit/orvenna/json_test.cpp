// JSON commands: request refusals, dispatch by name, replies; array and merge helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "json.h"
#include "logger.h"
#include "stderr_capture.h"

namespace {

// For a request with replied false, only the log is checked; reply text is compared only for
// answered requests.
struct DispatchCase {
    const char *name;
    std::string request;
    bool replied;
    std::string reply;     // exact reply text when replied
    std::string logLine;   // expected in the log ("" = no check)
};

TEST(JsonDispatch, RequestsAndReplies)
{
    const std::string kNoCommand =
        "Ошибка парсинга JSON из D-Bus команды. JSON поле command отсутствует или не является строкой";
    const std::string kNoData =
        "Ошибка парсинга JSON из D-Bus команды. JSON поле data отсутствует или не является объектом";
    // A name containing "set_" anywhere needs data that is an object or an array, and this is
    // checked before the name is looked up. So "reset_all" without data gets no reply at all, but
    // with {} it gets as far as the lookup and is answered with code 400. Names without "set_"
    // have their data ignored, even when it is a number.
    const DispatchCase cases[] = {
        {"get_resolution", R"({"command":"get_resolution"})", true, R"({"resp_code":200,"data":"Coming soon"})",
         "ProcessRequest with command: get_resolution"},
        {"get_resolution ignores data", R"({"command":"get_resolution","data":5,"x":1})", true,
         R"({"resp_code":200,"data":"Coming soon"})", ""},
        {"set_resolution takes data", R"({"command":"set_resolution","data":{}})", true,
         R"({"resp_code":200,"data":"Coming soon"})", ""},
        {"set_resolution with array data", R"({"command":"set_resolution","data":[]})", true,
         R"({"resp_code":200,"data":"Coming soon"})", ""},
        {"unknown command", R"({"command":"reboot"})", true,
         R"({"resp_code":400,"data":"Неизвестная команда: reboot"})", "Unknown command: reboot"},
        {"unknown set-like command with data", R"({"command":"reset_all","data":{}})", true,
         R"({"resp_code":400,"data":"Неизвестная команда: reset_all"})", ""},
        {"names are exact", R"({"command":"GET_RESOLUTION"})", true,
         R"({"resp_code":400,"data":"Неизвестная команда: GET_RESOLUTION"})", ""},
        {"set_ without data", R"({"command":"set_md"})", false, "", kNoData},
        {"set_ with number data", R"({"command":"set_md","data":5})", false, "", kNoData},
        {"set_ with string data", R"({"command":"set_osd","data":"x"})", false, "", kNoData},
        {"set_ anywhere in the name", R"({"command":"reset_all"})", false, "", kNoData},
        {"command not a string", R"({"command":7})", false, "", kNoCommand},
        {"command missing", R"({"data":{}})", false, "", kNoCommand},
        {"command null", R"({"command":null})", false, "", kNoCommand},
        {"root an array", "[1,2]", false, "", "MethodCall: json_loads error: "},
        {"not JSON", "hello", false, "", "MethodCall: json_loads error: 1: "},
        {"truncated JSON", R"({"command":"get_)", false, "", "MethodCall: json_loads error: "},
        {"empty text", "", false, "", "MethodCall: json_loads error: "},
    };
    for (const auto &c : cases) {
        // Level 0 lets the low-level lines through that some rows look for, such as the one naming
        // the command.
        LogSetLevel(0);
        // Created anew for each row, so a message from one request cannot satisfy the check of the
        // next.
        StderrCapture cap;
        std::string reply = "untouched";
        bool ok = JsonDispatchText(c.request.c_str(), &reply);
        std::string err = cap.Text();
        EXPECT_EQ(ok, c.replied) << c.name << "\n" << err;
        if (c.replied) {
            EXPECT_EQ(reply, c.reply) << c.name;
        }
        if (!c.logLine.empty()) {
            EXPECT_NE(err.find(c.logLine), std::string::npos) << c.name << "\n" << err;
        }
        // Answered or refused, each request must leave at least one log line from json.c.
        EXPECT_NE(err.find("json.c:"), std::string::npos) << c.name << "\n" << err;
    }
    LogSetLevel(LOG_LEVEL_INFO);
}

TEST(JsonDispatch, TableHasTheFifteenCommandsInOrder)
{
    const char *names[] = {"make_snapshot", "get_osd",        "set_osd",   "get_md",        "set_md",
                           "get_codec",     "set_codec",      "get_picture", "set_picture", "get_resolution",
                           "set_resolution", "set_audio",     "get_audio", "set_whiteBlack", "get_whiteBlack"};
    // Fatal, because the loop uses the table's count to index names. A command added to the table
    // must be added to that list at the same position.
    ASSERT_EQ(JsonCommandCount, 15u);
    for (size_t i = 0; i < JsonCommandCount; i++) {
        EXPECT_STREQ(JsonCommandTable[i].name, names[i]);
        // A handler taking data must have set_ in its name, or it could get none.
        if (JsonCommandTable[i].set != nullptr) {
            EXPECT_NE(strstr(names[i], "set_"), nullptr) << names[i];
        }
    }
}

TEST(JsonDispatch, LongUnknownNameStaysValidText)
{
    // A 300-character Cyrillic name: the error text is cut to 255 bytes on a character boundary.
    std::string name;
    // Each letter takes two bytes in UTF-8, 600 in all. The message prefix takes 39, so 108
    // letters fit into the remaining 216 bytes of the 255.
    for (int i = 0; i < 300; i++) name += "я";
    std::string reply;
    ASSERT_TRUE(JsonDispatchText((R"({"command":")" + name + R"("})").c_str(), &reply));
    json_error_t e;
    // The JSON library rejects invalid UTF-8, so a letter cut in half would make this parse fail.
    json_t *r = json_loads(reply.c_str(), 0, &e);
    ASSERT_NE(r, nullptr) << reply;
    EXPECT_EQ(json_integer_value(json_object_get(r, "resp_code")), 400);
    // Borrowed from r, which is why r is released only after the last check on data.
    const char *data = json_string_value(json_object_get(r, "data"));
    ASSERT_NE(data, nullptr) << reply;
    EXPECT_LE(strlen(data), 255u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(data).rfind("Неизвестная команда: яя", 0), 0u);
    json_decref(r);
}

// Compact text of a value, which it releases.
std::string Dump(json_t *j)
{
    char *t = json_dumps(j, JSON_COMPACT);
    // Copied before the free, since json_dumps hands over a heap buffer that the caller must
    // release. Callers that still need the JSON value must not pass their only reference here.
    std::string s = t;
    free(t);
    json_decref(j);
    return s;
}

TEST(JsonReplyBuilders, CodesAndData)
{
    // Null data leaves the field out altogether; it does not become a JSON null.
    EXPECT_EQ(Dump(MakeJsonReply(200, nullptr)), R"({"resp_code":200})");
    // The packed object is not released here: the reply takes over its reference and frees it
    // along with itself.
    EXPECT_EQ(Dump(MakeJsonReply(200, json_pack("{s:i}", "a", 1))), R"({"resp_code":200,"data":{"a":1}})");
    // Data that is not an object goes in as it is, and its reference passes to the reply.
    EXPECT_EQ(Dump(MakeJsonErrorReply(500, json_string("bad"))), R"({"resp_code":500,"data":"bad"})");
    EXPECT_EQ(Dump(MakeJsonErrorReply(501, nullptr)), R"({"resp_code":501})");

    // An object stays with the caller; only a copy of its "Error" text goes in.
    json_t *element = json_pack("{s:i,s:s}", "Channel", 0, "Error", "bad gop");
    EXPECT_EQ(Dump(MakeJsonErrorReply(400, element)), R"({"resp_code":400,"data":"bad gop"})");
    // Checked after Dump has destroyed the reply, so a count of 1 shows that the reply neither
    // kept nor dropped a reference to the caller's object.
    EXPECT_EQ(element->refcount, 1u);
    EXPECT_STREQ(json_string_value(json_object_get(element, "Error")), "bad gop");
    // Without an "Error" member there is no text to copy, so the reply carries the code alone.
    json_t *plain = json_pack("{s:i}", "Channel", 0);
    EXPECT_EQ(Dump(MakeJsonErrorReply(400, plain)), R"({"resp_code":400})");
    EXPECT_EQ(plain->refcount, 1u);
    json_decref(element);
    json_decref(plain);
}

// Returns a new reference that the caller must release. JSON_DECODE_ANY also admits bare values,
// not only arrays and objects.
json_t *Parse(const char *text)
{
    json_error_t e;
    json_t *j = json_loads(text, JSON_DECODE_ANY, &e);
    EXPECT_NE(j, nullptr) << text;
    return j;
}

TEST(JsonArrays, FillFromJson)
{
    // Integers are cut to the element size: 256 becomes 0 in one byte, 65537 becomes 1 in two, and
    // 4294967297 becomes 1 in four. An element that is not an integer, 2.5 included, uses up its
    // index but leaves its slot alone, so in [1,"x",3] the 3 lands in slot 2. Multi-byte
    // expectations are written in little-endian order.
    const struct {
        const char *name;
        const char *json;
        size_t elementSize;
        size_t capacity;
        uint8_t expect[8];  // bytes of the destination after the call (starts 0xAA)
    } cases[] = {
        {"bytes", "[1,2,255]", 1, 4, {1, 2, 255, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"byte truncated", "[256,-1]", 1, 4, {0, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"mixed types leave slots", "[1,\"x\",3,null,2.5]", 1, 8, {1, 0xAA, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"16-bit truncated", "[65537,-2]", 2, 4, {1, 0, 0xFE, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"32-bit", "[-1,4294967297]", 4, 2, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
        {"too many elements: nothing written", "[1,2,3,4,5]", 1, 4, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"exactly capacity", "[9,9,9,9]", 2, 4, {9, 0, 9, 0, 9, 0, 9, 0}},
        {"not an array", "{\"a\":1}", 1, 4, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"unknown element size", "[1]", 3, 2, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const auto &c : cases) {
        uint8_t dest[8];
        // A fill value that no row writes, so untouched bytes can be told from written ones; the
        // full 8-byte comparison also catches writes past the intended elements.
        memset(dest, 0xAA, sizeof dest);
        json_t *j = Parse(c.json);
        FillArrayFromJSON(j, dest, c.elementSize, c.capacity);
        json_decref(j);
        EXPECT_EQ(memcmp(dest, c.expect, sizeof dest), 0) << c.name;
    }
}

TEST(JsonArrays, TooManyElementsWarns)
{
    LogSetLevel(0);
    StderrCapture cap;
    uint8_t dest[16] = {0};
    json_t *j = json_array();
    // Values start at 1, so any element written by mistake would show against the zeroed
    // destination.
    for (int i = 0; i < 17; i++) json_array_append_new(j, json_integer(i + 1));
    FillArrayFromJSON(j, dest, 1, 16);
    json_t *rows = Parse("[[1],[2],[3]]");
    // Three rows for room of two: the row limit is checked like the element limit, and nothing is
    // copied.
    FillArrayOfArraysFromJSON(rows, dest, 1, 2, 8);
    std::string err = cap.Text();
    EXPECT_NE(err.find("FillArrayFromJSON: Get JSON array with elements count 17, but our array is only 16 elements"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("FillArrayOfArraysFromJSON: Get JSON array with elements count 3, but our array is only 2 "
                       "elements"),
              std::string::npos)
        << err;
    for (uint8_t b : dest) EXPECT_EQ(b, 0);
    json_decref(j);
    json_decref(rows);
    LogSetLevel(LOG_LEVEL_INFO);
}

TEST(JsonArrays, FillRows)
{
    uint16_t dest[3][2] = {{7, 7}, {7, 7}, {7, 7}};
    // The surplus row rejects the whole input; the first three rows are not copied either, so dest
    // still holds its 7s for the next call.
    json_t *j = Parse("[[1,2],5,[3],[4,4,4]]");  // 4 rows for 3: nothing
    FillArrayOfArraysFromJSON(j, dest, 2, 3, 2);
    EXPECT_EQ(dest[0][0], 7);
    json_decref(j);
    j = Parse("[[1,2],5,[3,65536]]");
    // The arguments after dest are element size, rows and columns. The last value, 65536, does not
    // fit in 16 bits and is stored as 0.
    FillArrayOfArraysFromJSON(j, dest, 2, 3, 2);
    json_decref(j);
    EXPECT_EQ(dest[0][0], 1);
    EXPECT_EQ(dest[0][1], 2);
    EXPECT_EQ(dest[1][0], 7);  // not an array: row unchanged
    EXPECT_EQ(dest[1][1], 7);
    EXPECT_EQ(dest[2][0], 3);
    EXPECT_EQ(dest[2][1], 0);
}

TEST(JsonArrays, ToJson)
{
    const uint8_t bytes[] = {0, 1, 0xFF};
    EXPECT_EQ(Dump(ArrayToJSON(bytes, 1, 3)), "[0,1,255]");
    const uint16_t halves[] = {0xFFFF, 2};
    EXPECT_EQ(Dump(ArrayToJSON(halves, 2, 2)), "[65535,2]");
    // Four-byte elements are read as signed, unlike the one- and two-byte ones: 0xFFFFFFFF gives
    // -1, while 0xFFFF gives 65535.
    const uint32_t words[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u};
    EXPECT_EQ(Dump(ArrayToJSON(words, 4, 3)), "[-1,2147483647,-2147483648]");
    EXPECT_EQ(Dump(ArrayToJSON(bytes, 1, 0)), "[]");
    // The rows lie one after another in memory, so the call needs the column count to find where
    // the second row starts.
    const uint8_t grid[2][3] = {{1, 2, 3}, {250, 251, 252}};
    EXPECT_EQ(Dump(ArrayOfArraysToJSON(grid, 1, 2, 3)), "[[1,2,3],[250,251,252]]");

    // Round trip through Fill.
    int32_t back[3] = {0, 0, 0};
    json_t *j = ArrayToJSON(words, 4, 3);
    FillArrayFromJSON(j, back, 4, 3);
    json_decref(j);
    // Bytes are compared because the types differ in sign: 0xFFFFFFFF travels as -1 and comes back
    // as the same four bytes.
    EXPECT_EQ(memcmp(back, words, sizeof back), 0);
}

TEST(JsonMerge, Cases)
{
    // Objects merge key by key and keep members the source lacks; a value of another type is
    // replaced whole. Arrays merge only over the indexes both have: [1,2,3] with [9,2] becomes
    // [9,2,3]. Changes made inside arrays are not reported, so a result of 0 does not prove that
    // the destination stayed the same.
    const struct {
        const char *name;
        const char *dest;
        const char *src;
        int changed;
        const char *result;
    } cases[] = {
        {"new key", R"({"a":1})", R"({"b":2})", 1, R"({"a":1,"b":2})"},
        {"equal value", R"({"a":1})", R"({"a":1})", 0, R"({"a":1})"},
        {"changed value", R"({"a":1})", R"({"a":2})", 1, R"({"a":2})"},
        {"type change", R"({"a":1})", R"({"a":"1"})", 1, R"({"a":"1"})"},
        {"nested object", R"({"o":{"x":1,"y":2}})", R"({"o":{"y":3}})", 1, R"({"o":{"x":1,"y":3}})"},
        {"nested equal", R"({"o":{"x":1}})", R"({"o":{"x":1}})", 0, R"({"o":{"x":1}})"},
        {"arrays merge by index, never report change", R"({"a":[1,2,3]})", R"({"a":[9,2]})", 0,
         R"({"a":[9,2,3]})"},
        {"arrays do not grow", R"({"a":[1]})", R"({"a":[1,2,3]})", 0, R"({"a":[1]})"},
        {"objects inside arrays", R"({"a":[{"x":1,"y":1}]})", R"({"a":[{"y":5}]})", 0, R"({"a":[{"x":1,"y":5}]})"},
        {"array replaces object", R"({"a":{"x":1}})", R"({"a":[1]})", 1, R"({"a":[1]})"},
    };
    for (const auto &c : cases) {
        json_t *d = Parse(c.dest);
        json_t *s = Parse(c.src);
        // The destination is changed in place, and both values still belong to the test, which
        // releases each of them below.
        EXPECT_EQ(JsonMerge(d, s), c.changed) << c.name;
        char *t = json_dumps(d, JSON_COMPACT);
        // Comparing text also fixes the key order: a new key must come after the existing ones.
        EXPECT_STREQ(t, c.result) << c.name;
        free(t);
        json_decref(d);
        json_decref(s);
    }
    json_t *arr = Parse("[1]");
    json_t *obj = Parse(R"({"a":1})");
    // Both top-level values must be objects; an array on either side makes the call return 0.
    EXPECT_EQ(JsonMerge(arr, obj), 0);
    EXPECT_EQ(JsonMerge(obj, arr), 0);
    json_decref(arr);
    json_decref(obj);
}

}  // namespace
