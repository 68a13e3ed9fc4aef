// Command line and stream table of orvenna.
#pragma once

#include <atomic>
#include <cstdint>

enum StreamPayload : int32_t {
    PAYLOAD_H264 = 96,
    PAYLOAD_H265 = 265,
    PAYLOAD_JPEG = 26,
    PAYLOAD_MJPEG = 1002,
};

enum StreamState : int32_t {
    STREAM_STATE_NONE = 0,
    STREAM_STATE_CREATED = 1,
    STREAM_STATE_STREAMING = 3,
};

// One configured stream: seven 32-bit fields in this order.
struct StreamEntry {
    int32_t payload;
    int32_t picSize;
    int32_t width;
    int32_t height;
    int32_t vpssIndex;
    int32_t vencChn;
    int32_t state;
};

struct StreamTable {
    StreamEntry *entries;
    int32_t count;
    uint32_t largestWidth;
    uint32_t largestHeight;
};

struct VideoSize {
    uint32_t width;
    uint32_t height;
};

constexpr int kPicSizeCount = 22;  // selectable picture sizes 0..21
constexpr int32_t kMaxStreams = 16;  // the encoder's channel count

// The process's table. main builds it, then publishes it; threads started
// before that (the D-Bus thread) see an empty table until then.
extern StreamTable gStreamTable;
void PublishStreamTable();
StreamTable *GetStreamTable();  // nullptr while unpublished

int32_t GetIntOption(int argc, char **argv, const char *name);
double GetFloatOption(int argc, char **argv, const char *name);
const char *GetPicSizeName(uint32_t picSize);
int32_t ParsePicSize(const char *text);
int32_t ParseStreamFormat(const char *text);
// count zeroed entries from the -r/-f lists, or nullptr ("no table").
StreamEntry *ParseStreamLists(int argc, char **argv, int32_t count);
StreamEntry *NewDefaultStreamTable();

int32_t GetVencChnByPayload(int32_t payload);
int32_t GetJpegVencChn();
void UpdateLargestVideoSize();
VideoSize GetSmallestVideoSize();
int32_t GetLargestSizeIndex(const VideoSize *list, int32_t n);
int32_t GetSmallestSizeIndex(const VideoSize *list, int32_t n);
// The RTSP port from the -port value: below 1 (or absent) 554, else modulo
// 65536, and 554 again when that leaves 0 (65536 would bind a random port).
int32_t RtspPortFromOption(int32_t value);
// Index of the (n+1)-th JPEG/MJPEG entry, -1 when there is none.
int32_t FindSnapStream(int32_t n);
