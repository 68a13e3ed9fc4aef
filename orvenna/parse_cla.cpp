/*
 * Turns the command line into the table of streams and answers questions about that table.
 * ParseStreamLists walks the arguments and fills one entry per stream through ParsePicSize and
 * ParseStreamFormat, which end the process on a word they don't know. The result belongs in
 * gStreamTable, and its entries and count must be in place before PublishStreamTable, because
 * other threads then read them through GetStreamTable without a lock. Lookups that use
 * GetStreamTable give their "not found" answer until that moment, while UpdateLargestVideoSize
 * works on gStreamTable directly and so also runs before publication.
 */
#include "parse_cla.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logger.h"

static const char kLogFile[] = "parse_cla.c";

// The D-Bus thread already runs when the command line is read: end without
// static destructors, as the other exits of main do.
[[noreturn]] static void ExitUsage()
{
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

StreamTable gStreamTable;
static std::atomic<bool> gStreamTablePublished{false};

// The release store pairs with the acquire load in GetStreamTable: a thread that sees true also
// sees the table contents written before this call. Entries filled in afterwards have no such
// guarantee.
void PublishStreamTable() { gStreamTablePublished.store(true, std::memory_order_release); }

StreamTable *GetStreamTable()
{
    if (!gStreamTablePublished.load(std::memory_order_acquire) || gStreamTable.entries == nullptr) {
        return nullptr;
    }
    return &gStreamTable;
}

int32_t GetIntOption(int argc, char **argv, const char *name)
{
    // Stopping at argc - 1 keeps argv[i + 1] a real argument, so an option without a value counts
    // as absent. The first match wins. A value that is not a number reads as 0 through atoi, which
    // differs from the -1 for an absent option.
    for (int i = 1; i < argc - 1; i++) {
        if (argv[i][0] == '-' && strcmp(argv[i] + 1, name) == 0) {
            return atoi(argv[i + 1]);
        }
    }
    return -1;
}

double GetFloatOption(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc - 1; i++) {
        if (argv[i][0] == '-' && strcmp(argv[i] + 1, name) == 0) {
            double v = atof(argv[i + 1]);
            printf("%s -> %f\n", argv[i + 1], v);
            return v;
        }
    }
    return -1.0;
}

const char *GetPicSizeName(uint32_t picSize)
{
    // The position in this list is the picSize number kept in StreamEntry, so reordering it
    // changes what stored numbers mean. The last name, at index 22, lies outside kPicSizeCount and
    // can't be chosen by ParsePicSize.
    static const char *const kNames[] = {
        "CIF_352x288", "360P_640x360", "VGA_640x480", "360P_640x360", "PAL_720x576",
        "NTSC_720x480", "720P_1280x720", "1080P_1920x1080", "2304x1296", "2592x1520",
        "2592x1536", "2592x1944", "2688x1520", "2688x1536", "2688x1944",
        "2716x1524", "3840x2160", "4096x2160", "3000x3000", "4000x3000",
        "7680x4320", "8640x3840", "BUTTER",
    };
    if (picSize < sizeof(kNames) / sizeof(kNames[0])) {
        return kNames[picSize];
    }
    return "Unknown!";
}

int32_t ParsePicSize(const char *text)
{
    for (int32_t i = 0; i < kPicSizeCount; i++) {
        // A substring is enough and the lowest index wins: "720P" gives 6, but "720" already
        // matches PAL_720x576 and gives 4.
        if (strstr(GetPicSizeName(static_cast<uint32_t>(i)), text) != nullptr) {
            return i;
        }
    }
    LOGW("Can not parse resolution: %s\n", text);
    ExitUsage();
}

int32_t ParseStreamFormat(const char *text)
{
    static const struct {
        const char *word;
        int32_t payload;
    } kFormats[] = {
        {"h264", PAYLOAD_H264}, {"H264", PAYLOAD_H264}, {"h265", PAYLOAD_H265}, {"H265", PAYLOAD_H265},
        {"JPEG", PAYLOAD_JPEG}, {"jpeg", PAYLOAD_JPEG}, {"MJPEG", PAYLOAD_MJPEG}, {"mjpeg", PAYLOAD_MJPEG},
    };
    for (const auto &f : kFormats) {
        if (strcmp(text, f.word) == 0) {
            return f.payload;
        }
    }
    LOGW("Can not parse format: %s\nSupported formats: (h/H)264/5, (m)jpeg/(M)JPEG\n", text);
    ExitUsage();
}

StreamEntry *ParseStreamLists(int argc, char **argv, int32_t count)
{
    // mode tells which list a bare word belongs to, and values is the entry it goes to. With count
    // 2, "-r 720P VGA -f h264 mjpeg" fills entry 0 with size 6 and H.264, entry 1 with size 2 and
    // MJPEG. Both lists write into the same entries, so their order on the command line doesn't
    // matter.
    enum { MODE_NONE, MODE_RESOLUTIONS, MODE_FORMATS } mode = MODE_NONE;
    if (count <= 0) {
        return nullptr;
    }
    // One encoder channel per stream, and the encoder has 16.
    if (count > kMaxStreams) {
        LOGE("-streams %d: at most %d streams can be encoded", count, kMaxStreams);
        return nullptr;
    }
    // calloc leaves width, height, channel and state at zero for later setup. The block passes to
    // the caller, and free is its matching release.
    auto *entries = static_cast<StreamEntry *>(calloc(static_cast<size_t>(count), sizeof(StreamEntry)));
    if (entries == nullptr) {
        return nullptr;
    }
    int32_t values = 0;
    bool warnedExtra = false;

    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        if (w[0] == '-') {
            if (i == argc - 1) {
                LOGW("Find incomplete CLA input for parameter: %s. Skip this...\n", w);
                return entries;
            }
            // A new option closes the list before it, so that list must have filled all entries by
            // now; otherwise the whole table is dropped.
            if (mode != MODE_NONE && values < count) {
                LOGW("Not enough parameters for %d streams count!!!", count);
                free(entries);
                return nullptr;
            }
            switch (w[1]) {
            case 'r':
                mode = MODE_RESOLUTIONS;
                values = 0;
                warnedExtra = false;
                break;
            case 'f':
                mode = MODE_FORMATS;
                values = 0;
                warnedExtra = false;
                break;
            case 'c':
            case 'l':
            case 'm':
            case 's':
                // Without this step the option's value would be taken as a list word, or as an
                // option if it starts with a dash. Only the first letter after the dash is
                // compared, so "-streams" lands here as 's'.
                i++;  // skipped together with its value
                break;
            default:
                fprintf(stderr,
                        "Usage: %s [-c count -r [resolutions...] -f [formats...] [-b [bitrates]]] "
                        "[-md {1|0}] [-{loglevel|logonly} level]\n",
                        argv[0]);
                ExitUsage();
            }
            continue;
        }
        if (mode == MODE_NONE) {
            continue;
        }
        if (values >= count) {
            // The table holds exactly count entries; extra values are dropped.
            if (!warnedExtra) {
                LOGW("More values than %d streams, ignoring: %s", count, w);
                warnedExtra = true;
            }
            continue;
        }
        if (mode == MODE_RESOLUTIONS) {
            entries[values].picSize = ParsePicSize(w);
        } else {
            entries[values].payload = ParseStreamFormat(w);
        }
        values++;
    }
    return entries;
}

StreamEntry *NewDefaultStreamTable()
{
    // Three streams: H.264 at 720P, MJPEG at 720P and H.264 at 640x480, given as indexes into the
    // names of GetPicSizeName. Width and height stay zero here.
    auto *entries = static_cast<StreamEntry *>(calloc(3, sizeof(StreamEntry)));
    if (entries == nullptr) {
        return nullptr;
    }
    entries[0].payload = PAYLOAD_H264;
    entries[0].picSize = 6;
    entries[1].payload = PAYLOAD_MJPEG;
    entries[1].picSize = 6;
    entries[2].payload = PAYLOAD_H264;
    entries[2].picSize = 2;
    return entries;
}

int32_t GetVencChnByPayload(int32_t payload)
{
    StreamTable *t = GetStreamTable();
    if (t == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < t->count; i++) {
        if (t->entries[i].payload == payload) {
            return t->entries[i].vencChn;
        }
    }
    return -1;
}

int32_t GetJpegVencChn() { return GetVencChnByPayload(PAYLOAD_JPEG); }

static bool IsVideoPayload(int32_t payload) { return payload == PAYLOAD_H264 || payload == PAYLOAD_H265; }

void UpdateLargestVideoSize()
{
    StreamTable &t = gStreamTable;
    if (t.entries == nullptr) {
        return;
    }
    // The search starts from the stored pair, so streams that exceed it in neither dimension leave
    // it alone. Width and height are taken together from one entry, never mixed from two.
    uint32_t w = t.largestWidth;
    uint32_t h = t.largestHeight;
    for (int32_t i = 0; i < t.count; i++) {
        const StreamEntry &e = t.entries[i];
        if (!IsVideoPayload(e.payload)) {
            continue;
        }
        auto ew = static_cast<uint32_t>(e.width);
        auto eh = static_cast<uint32_t>(e.height);
        if (eh > h || ew > w) {
            w = ew;
            h = eh;
        }
    }
    if (w != t.largestWidth || h != t.largestHeight) {
        t.largestWidth = w;
        t.largestHeight = h;
    }
}

VideoSize GetSmallestVideoSize()
{
    // This start value is also the answer when no table is published or it has no H.264/H.265
    // stream, so callers must be ready for 1000000x1000000.
    VideoSize best{1000000, 1000000};
    StreamTable *t = GetStreamTable();
    if (t == nullptr) {
        return best;
    }
    for (int32_t i = 0; i < t->count; i++) {
        const StreamEntry &e = t->entries[i];
        if (!IsVideoPayload(e.payload)) {
            continue;
        }
        auto ew = static_cast<uint32_t>(e.width);
        auto eh = static_cast<uint32_t>(e.height);
        if (eh < best.height || ew < best.width) {
            best = {ew, eh};
        }
    }
    return best;
}

int32_t GetLargestSizeIndex(const VideoSize *list, int32_t n)
{
    VideoSize best{0, 0};
    // An empty list gives 0 as well, so n has to be checked before the result is used as an index.
    // Among equal sizes the first one stays.
    int32_t result = 0;
    for (int32_t i = 0; i < n; i++) {
        if (list[i].height > best.height || list[i].width > best.width) {
            best = list[i];
            result = i;
        }
    }
    return result;
}

int32_t GetSmallestSizeIndex(const VideoSize *list, int32_t n)
{
    VideoSize best{1000000, 1000000};
    int32_t result = 0;
    for (int32_t i = 0; i < n; i++) {
        if (list[i].height < best.height || list[i].width < best.width) {
            best = list[i];
            result = i;
        }
    }
    return result;
}

int32_t RtspPortFromOption(int32_t value)
{
    // Catches the -1 that GetIntOption returns for a missing option. Above the range the value
    // wraps: 70000 becomes 4464.
    if (value < 1) {
        return 554;
    }
    value %= 65536;
    return value == 0 ? 554 : value;
}

int32_t FindSnapStream(int32_t n)
{
    StreamTable *t = GetStreamTable();
    if (t == nullptr) {
        return -1;
    }
    // seen counts only the JPEG and MJPEG entries, while the result is an index into the whole
    // table: in the default table n = 0 gives 1 and n = 1 gives -1.
    int32_t seen = 0;
    for (int32_t i = 0; i < t->count; i++) {
        int32_t p = t->entries[i].payload;
        if (p == PAYLOAD_JPEG || p == PAYLOAD_MJPEG) {
            if (seen == n) {
                return i;
            }
            seen++;
        }
    }
    return -1;
}
