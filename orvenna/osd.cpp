// OSD: up to three text lines with the date and clock over every H.264/H.265 stream,
// get_osd / set_osd.
#include "osd.h"

#include "picture.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json.h"
#include "logger.h"
#include "parse_cla.h"
#include "regions.h"
#include "sample_comm_region.h"
#include "utils.h"

static const char kLogFile[] = "osd.c";

static const char kDefaultFontPath[] = "/etc/default/orvenna/faldor_font_16.bin";

// A plain, non-recursive mutex. The outer entry points lock it, while SetOsdParams, OsdSet,
// OsdGetRegion, FormatLocalTime and the redraw functions only rely on the caller holding it.
// Locking it again inside one of those would deadlock.
std::mutex OsdMutex;
OsdLine OsdLines[kOsdLineCount];
FaldorFont OsdFont;

namespace {

// All guarded by OsdMutex.
bool Inited = false;
int32_t StreamCount = 0;
// A video stream owns kOsdLineCount neighbouring slots, one per text line. With three lines the
// first video stream has handles 0 to 2 and the second 3 to 5.
int32_t RegionMap[kOsdRegionPairs];  // stream index per pair, -1 free; pair k holds handle k
constexpr int kOsdBitmaps = kOsdMaxVideoStreams * kOsdLineCount;
BITMAP_S Bitmaps[kOsdBitmaps];
// Capacity of the pixel buffer in the Bitmaps entry of the same index. OsdSet hands it to the
// renderer together with the buffer, so the two must change together.
int32_t BitmapCapacity[kOsdBitmaps];
bool RegionMade[kOsdBitmaps];  // handed to handle_text_region: OsdStop destroys it
// Set when a line is rendered and cleared when it is hidden. The clock tick redraws only lines
// marked here.
bool LineShown[kOsdLineCount];
// Scratch results of FormatLocalTime, overwritten by each call; shared, hence usable only under
// OsdMutex.
time_t Now;
struct tm NowTm;
time_t (*TimeSource)() = nullptr;

std::thread ClockThread;
// Atomic because the clock loop tests it without holding ClockWaitMutex.
std::atomic<bool> ClockRun{false};
std::mutex ClockWaitMutex;
std::condition_variable ClockWake;

bool IsVideo(const StreamEntry &e) { return e.payload == PAYLOAD_H264 || e.payload == PAYLOAD_H265; }

// Bounds-checked access to the stream table: nullptr when the table has no entries or k is outside
// it, so callers can skip the stream.
const StreamEntry *Entry(int32_t k)
{
    StreamTable &t = gStreamTable;
    if (t.entries == nullptr || k < 0 || k >= t.count) {
        return nullptr;
    }
    return &t.entries[k];
}

// Cells of a text as the renderer decodes it (a lone lead byte at the end counts).
int32_t Cells(const char *text, size_t bytes)
{
    int32_t n = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t j = 0; j < bytes && p[j] != 0;) {
        // A byte from 0x80 up is taken as the first of a two-byte character. The bytes 41 D0 96
        // therefore give 2 cells: one step of 1, then one of 2.
        j += p[j] < 0x80 ? 1 : 2;
        n++;
    }
    return n;
}

bool Ascii(const char *s)
{
    for (; *s != 0; s++) {
        if (static_cast<unsigned char>(*s) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Builds the composed line from the line's text, date text and time text; false when
// it would not fit MAX_OSD_LEN (the line is left as it was).
bool Compose(OsdLine &L, int32_t *reached)
{
    // The line is assembled in a local buffer and copied to the record only once each enabled part
    // has fitted, which is what leaves the record intact on failure.
    char out[MAX_OSD_LEN];
    size_t len = strlen(L.text);
    *reached = static_cast<int32_t>(len);
    if (len + 1 > sizeof out) {
        return false;
    }
    memcpy(out, L.text, len);
    int32_t datePos = 0, timePos = 0, dateOff = 0, timeOff = 0;
    // Adds a space and one part, noting where the part starts both as a cell (for drawing) and as
    // a byte (for patching the composed text). After "Cam" both are 4. After three two-byte
    // letters the cell is 4 but the byte offset is 7.
    auto append = [&](const char *part, int32_t *pos, int32_t *off) {
        size_t n = strlen(part);
        *reached = static_cast<int32_t>(len + 1 + n);
        // The sum covers the separating space, the part and the terminating NUL. The reached
        // length was stored before this test so that the caller can log it, without the NUL.
        if (len + 1 + n + 1 > sizeof out) {
            return false;
        }
        out[len++] = ' ';
        *pos = Cells(out, len);
        *off = static_cast<int32_t>(len);
        memcpy(out + len, part, n);
        len += n;
        return true;
    };
    if (L.dateEnabled && !append(L.dateText, &datePos, &dateOff)) {
        return false;
    }
    if (L.timeEnabled && !append(L.timeText, &timePos, &timeOff)) {
        return false;
    }
    out[len] = '\0';
    memcpy(L.composed, out, len + 1);
    L.datePosition = datePos;
    L.timePosition = timePos;
    L.dateOffset = dateOff;
    L.timeOffset = timeOff;
    L.dateLength = static_cast<int32_t>(strlen(L.dateText));
    L.timeLength = static_cast<int32_t>(strlen(L.timeText));
    // From here on length counts cells, not the bytes OsdSetLineText stored. RedrawPart relies on
    // this when it checks the bitmap width.
    L.length = Cells(out, len);
    return true;
}

// Scales the configured size by the stream's height relative to the largest one, rounding down but
// not below 1. With a largest height of 1080, size 4 on a 720-line stream gives 2880 / 1080 = 2,
// and size 2 on a 480-line stream gives 0, raised to 1. A negative size turns into a huge unsigned
// one, which OsdSet then refuses as too large for the picture.
int32_t ScaleFor(const OsdLine &L, const StreamEntry &e)
{
    uint64_t H = gStreamTable.largestHeight;
    uint64_t h = static_cast<uint32_t>(e.height);
    uint64_t size = static_cast<uint32_t>(L.size);
    uint64_t s = H ? size * h / H : size;
    if (s < 1) {
        s = 1;
    }
    return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

// Both x and y are scaled by the height ratio, then rounded up to an even number. For 50 on a
// 720-line stream with a largest height of 1080, 36000 / 1080 = 33 becomes 34. The 64-bit
// arithmetic keeps the product from overflowing before the range check.
int32_t ScaledPos(int32_t v, const StreamEntry &e)
{
    int64_t H = gStreamTable.largestHeight;
    int64_t h = static_cast<uint32_t>(e.height);
    int64_t p = H ? static_cast<int64_t>(v) * h / H : v;
    p += p & 1;
    if (p > INT32_MAX || p < INT32_MIN) {
        return INT32_MAX - 1;  // far outside any picture: the attach refuses it
    }
    return static_cast<int32_t>(p);
}

// Renders line j on stream k with that stream's scale and position.
int32_t DrawLineOn(int32_t k, int32_t j)
{
    const StreamEntry *e = Entry(k);
    if (e == nullptr) {
        return 0;
    }
    const OsdLine &L = OsdLines[j];
    // The position goes through the shared OsdChnAttr record instead of an argument of OsdSet, so
    // it has to be stored afresh for this stream before each draw.
    OsdChnAttr.unChnAttr.stOverlayChn.stPoint.s32X = ScaledPos(L.x, *e);
    OsdChnAttr.unChnAttr.stOverlayChn.stPoint.s32Y = ScaledPos(L.y, *e);
    return OsdSet(k, j, ScaleFor(L, *e));
}

// An empty line is taken off every stream it was shown on.
void HideLine(int32_t j)
{
    // Cleared first so that the clock stops updating the line, even if no stream has a region for
    // it.
    LineShown[j] = false;
    for (int32_t k = 0; k < StreamCount; k++) {
        const StreamEntry *e = Entry(k);
        if (e == nullptr || !IsVideo(*e)) {
            continue;
        }
        // The map is searched directly because a stream without regions is normal here, whereas
        // OsdGetRegion would log a warning for it.
        int32_t r = -1;
        for (int p = 0; p < kOsdRegionPairs; p++) {
            if (RegionMap[p] == k) {
                r = p + j;
                break;
            }
        }
        if (r < 0 || r >= kOsdBitmaps) {
            continue;
        }
        // The stream index doubles as the encoder channel number. Only the attachment is undone:
        // the bitmap and the RegionMade mark stay, so the line can be drawn again and OsdStop
        // still destroys the region. The result is ignored, since the line may not be attached at
        // all.
        MPP_CHN_S chn{HI_ID_VENC, 0, k};
        HI_MPI_RGN_DetachFromChn(static_cast<RGN_HANDLE>(r), &chn);
    }
}

// Draws the line on each video stream and carries on after a refusal. The result is only ever
// lowered to 0, so the caller must start it at 1 and can accumulate it over several lines.
void RenderLineEverywhere(int32_t j, int32_t *result)
{
    LineShown[j] = true;
    for (int32_t k = 0; k < StreamCount; k++) {
        const StreamEntry *e = Entry(k);
        if (e == nullptr || !IsVideo(*e)) {
            continue;
        }
        if (DrawLineOn(k, j) == 0) {
            *result = 0;
        }
    }
}

// Copies just the settings; the composed text, cell positions and pixel colours in L stay for the
// drawing code to renew. L and P must be different records, because OsdSetLineText clears the
// target before it reads the source.
void CopyLineFields(OsdLine &L, const OsdLine &P)
{
    L.bgColor = P.bgColor;
    L.bgEnabled = P.bgEnabled;
    // Size 0 means "not set" and takes the default size.
    L.size = P.size == 0 ? 2 : P.size;
    L.color = P.color;
    OsdSetLineFormat(L.dateFormat, P.dateFormat);
    OsdSetLineFormat(L.timeFormat, P.timeFormat);
    OsdSetLineText(&L, P.text);
    // Rounding up to even is done in 64 bits so that INT32_MAX + 1 does not overflow; in that one
    // case the odd value is kept.
    int64_t x = P.x, y = P.y;
    x += x & 1;
    y += y & 1;
    L.x = x > INT32_MAX ? P.x : static_cast<int32_t>(x);
    L.y = y > INT32_MAX ? P.y : static_cast<int32_t>(y);
    L.dateEnabled = P.dateEnabled;
    L.timeEnabled = P.timeEnabled;
}

// Prints the values as received, before CopyLineFields replaces a zero size or rounds positions.
void LogParams(const OsdLine *p)
{
    LOGI("*** Set OSD params:");
    LOGI("Text:");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("%s", p[j].text);
    LOGI("%s", "");
    LOGI("Color:");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("%#x", static_cast<unsigned>(p[j].color));
    LOGI("%s", "");
    LOGI("Background:");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("%d", p[j].bgEnabled);
    LOGI("%s", "");
    LOGI("Background color: ");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("%#x", static_cast<unsigned>(p[j].bgColor));
    LOGI("%s", "");
    LOGI("Size:");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("%d", p[j].size);
    LOGI("%s", "");
    LOGI("Position:");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("x%d=%d, y%d=%d", j, p[j].x, j, p[j].y);
    LOGI("%s", "");
    LOGI("Date enabled:");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("%d", p[j].dateEnabled);
    LOGI("%s", "");
    LOGI("Date format:");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("'%s'", p[j].dateFormat);
    LOGI("%s", "");
    LOGI("Time enabled:");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("'%d'", p[j].timeEnabled);
    LOGI("%s", "");
    LOGI("Time format: ");
    for (int j = 0; j < kOsdLineCount; j++) LOGI("'%s'", p[j].timeFormat);
    LOGI("%s", "");
}

// Colour texts: hexadecimal as a whole ("0x" allowed), masked to 24 bits; -1 when refused.
int64_t ParseColour(const char *s, bool whole)
{
    if (s == nullptr) {
        return -1;
    }
    char *end = nullptr;
    long long v = strtoll(s, &end, 16);
    // With whole set, a text without digits or with trailing characters is refused. Without it,
    // such text yields whatever hex prefix was read, or 0 if there was none.
    if (whole && (end == s || *end != '\0')) {
        return -1;
    }
    if (v < 0) {
        return -1;
    }
    // Extra high digits are dropped, not refused: 0x1FF8000 becomes 0xFF8000.
    return v & 0xFFFFFF;
}

// Redraws the changed cells of a date or time part; re-renders the line when the part
// changes length or holds non-ASCII bytes (one byte is one cell only for ASCII).
int32_t RedrawPart(int32_t count, int32_t line, bool isDate)
{
    OsdLine &L = OsdLines[line];
    char fresh[30];
    size_t cap = isDate ? sizeof L.dateText : sizeof L.timeText;
    FormatLocalTime(fresh, cap, isDate ? L.dateFormat : L.timeFormat);
    char *stored = isDate ? L.dateText : L.timeText;
    // The usual way out: the clock ticks about ten times a second, while a format ending in
    // seconds changes once a second.
    if (strcmp(fresh, stored) == 0) {
        return 0;
    }
    bool sameShape = strlen(fresh) == strlen(stored) && Ascii(fresh) && Ascii(stored);
    if (!sameShape) {
        char old[30];
        // Compose reads the part from the record, so the new text has to be stored before the
        // call, with a copy kept for undoing it.
        memcpy(old, stored, cap);
        memcpy(stored, fresh, cap);
        int32_t reached = 0;
        if (!Compose(L, &reached)) {
            // Left as drawn; the record keeps the text it shows.
            memcpy(stored, old, cap);
            LOGW("textlen(%d) > MAX_OSD_LEN, str = %s", reached, L.text);
            return 0;
        }
        int32_t result = 1;
        RenderLineEverywhere(line, &result);
        return 0;
    }
    // pos is a cell index used for drawing and off a byte index into the composed text. They
    // differ when the line's own text holds two-byte characters.
    int32_t pos = isDate ? L.datePosition : L.timePosition;
    int32_t off = isDate ? L.dateOffset : L.timeOffset;
    int32_t ret = 0;
    for (int32_t k = 0; k < count; k++) {
        const StreamEntry *e = Entry(k);
        if (e == nullptr || !IsVideo(*e)) {
            continue;
        }
        int32_t r = OsdGetRegion(k, line);
        if (r < 0 || r >= kOsdBitmaps) {
            LOGW("Region not set for streams %d, str %d", k, line);
            // OsdInitFrom hands out slots in stream order and stops when they run out, so once one
            // video stream has none, later ones have none either.
            break;
        }
        BITMAP_S &bm = Bitmaps[r];
        int32_t scale = ScaleFor(L, *e);
        size_t pixels = static_cast<size_t>(bm.u32Width) * bm.u32Height;
        // A bitmap left from a failed render has another shape: draw nothing into it.
        bool fits = bm.pData != nullptr &&
                    static_cast<uint64_t>(bm.u32Width) == static_cast<uint64_t>(L.length) * 16 * scale &&
                    static_cast<uint64_t>(bm.u32Height) == 16u * static_cast<uint64_t>(scale);
        // For example, a line of 23 cells at scale 2 needs a bitmap of exactly 736 by 32 pixels.
        if (!fits) {
            continue;
        }
        // Going from 12:00:09 to 12:00:10 draws only the last two characters. If the time starts
        // at cell 15, those are cells 21 and 22.
        for (size_t i = 0; fresh[i] != 0; i++) {
            auto b = static_cast<unsigned char>(fresh[i]);
            if (b == static_cast<unsigned char>(stored[i])) {
                continue;
            }
            const uint16_t *g = FaldorGlyph(&OsdFont, b);
            if (g != nullptr) {
                DrawFaldorGlyph(L.fgPixel, L.bgPixel, static_cast<uint16_t *>(bm.pData), pixels, g, L.length,
                                pos + static_cast<int32_t>(i), scale);
            }
        }
        // The bitmap is submitted once per stream, after its changed cells are drawn, so no
        // half-updated time is sent.
        HI_S32 s = HI_MPI_RGN_SetBitMap(static_cast<RGN_HANDLE>(r), &bm);
        if (s != HI_SUCCESS) {
            LOGI("HI_MPI_RGN_SetBitMap[%d] failed with error: '%s!'", k, GetRgnErrorText(s));
            ret = s;
            break;
        }
    }
    // Must wait until the stream loop is over: each stream finds its changed cells by comparing
    // with the old text.
    memcpy(stored, fresh, cap);
    // Patched in place without a terminator, which works only because the new part has the old
    // one's length. It keeps the composed text right for the next full render by OsdSet.
    memcpy(L.composed + off, fresh, strlen(fresh));
    return ret;
}

// Reads the stored settings into a parameter set (store calls: no OSD lock held).
void ReadStoredParams(OsdLine params[kOsdLineCount])
{
    static const char *const kOldKeys[] = {"osd_str",      "osd_size",     "osd_xpos", "osd_ypos", "osd_date_fmt",
                                           "osd_time_fmt", "osd_date",     "osd_time", "osd_color"};
    char value[512];
    // Settings under a key without a line number belong to the first line, so osd_str moves to
    // osd_str1, replacing a value already there. This must come before the reads below, which look
    // only at numbered keys.
    for (const char *key : kOldKeys) {
        value[0] = '\0';
        if (StoreGetVar(nullptr, key, value, sizeof value) && value[0] != '\0') {
            std::string moved = std::string(key) + "1";
            StoreSetVar(nullptr, moved.c_str(), value);
            StoreSetVar(nullptr, key, nullptr);
        }
    }
    // Returns the shared value buffer, which the next read overwrites. The statements below
    // therefore use value right after their own read. Line numbers in keys start at 1, and a
    // failed lookup reads as an empty text.
    auto read = [&](const char *base, int n) {
        char key[64];
        snprintf(key, sizeof key, "%s%d", base, n);
        value[0] = '\0';
        if (!StoreGetVar(nullptr, key, value, sizeof value)) {
            value[0] = '\0';
        }
        value[sizeof value - 1] = '\0';
        return value;
    };
    for (int j = 0; j < kOsdLineCount; j++) {
        OsdLine &P = params[j];
        int n = j + 1;
        OsdSetLineText(&P, read("osd_str", n));
        if (read("osd_size", n)[0] != '\0' && atoi(value) != 0) P.size = atoi(value);
        if (read("osd_xpos", n)[0] != '\0' && atoi(value) != 0) P.x = atoi(value);
        if (read("osd_ypos", n)[0] != '\0' && atoi(value) != 0) P.y = atoi(value);
        // A format under two characters cannot hold a strftime conversion such as %H and counts as
        // not set, leaving the default.
        if (strlen(read("osd_date_fmt", n)) >= 2) OsdSetLineFormat(P.dateFormat, value);
        if (strlen(read("osd_time_fmt", n)) >= 2) OsdSetLineFormat(P.timeFormat, value);
        // Unlike the size, a stored 0 matters here: it switches off the date that the first line
        // shows by default.
        if (read("osd_date", n)[0] != '\0') P.dateEnabled = atoi(value);
        if (read("osd_time", n)[0] != '\0') P.timeEnabled = atoi(value);
        if (strlen(read("osd_color", n)) >= 2) {
            // Stored colours are parsed leniently: unreadable text becomes black instead of being
            // refused.
            int64_t c = ParseColour(value, false);
            P.color = c < 0 ? 0 : static_cast<int32_t>(c);
        }
        if (read("osd_background", n)[0] != '\0') P.bgEnabled = atoi(value);
        if (strlen(read("osd_color_background", n)) >= 2) {
            int64_t c = ParseColour(value, false);
            P.bgColor = c < 0 ? 0 : static_cast<int32_t>(c);
        }
    }
}

// Pointer and capacity are reset together, so the next OsdSet offers the renderer no buffer
// instead of a freed one. Entries without pixels are harmless, as free accepts a null pointer.
void FreeBitmaps()
{
    for (int r = 0; r < kOsdBitmaps; r++) {
        free(Bitmaps[r].pData);
        Bitmaps[r] = BITMAP_S{};
        BitmapCapacity[r] = 0;
    }
}

}  // namespace

// Keeps the top five bits of each channel: 0xFF8040 gives 0x7C00 | 0x200 | 0x08 = 0x7E08. The
// alpha bit, 0x8000, is left clear for the caller to add.
uint16_t Rgb888ToArgb1555(uint32_t rgb)
{
    return static_cast<uint16_t>(((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F));
}

// A null source goes back to the system clock. The source is called with OsdMutex held, so it must
// not call functions that lock it.
void OsdSetTimeSource(time_t (*source)())
{
    std::lock_guard<std::mutex> lk(OsdMutex);
    TimeSource = source;
}

// Formats the current local time and returns the bytes written. 0 means an empty result, whether
// the text did not fit or the format produced nothing; the buffer is then all zeros.
int32_t FormatLocalTime(char *buffer, size_t size, const char *format)
{
    Now = TimeSource != nullptr ? TimeSource() : time(nullptr);
    localtime_r(&Now, &NowTm);
    memset(buffer, 0, size);
    if (size == 0) {
        return 0;
    }
    size_t n = strftime(buffer, size, format, &NowTm);
    if (n == 0) {
        memset(buffer, 0, size);  // the contents are undefined when the text does not fit
    }
    return static_cast<int32_t>(n);
}

// A text that does not fit empties the line instead of being cut, which avoids splitting a
// two-byte character. The length set here is in bytes until Compose replaces it with cells. The
// text must not point into the record's own buffer.
void OsdSetLineText(OsdLine *record, const char *text)
{
    memset(record->text, 0, sizeof record->text);
    size_t n = strlen(text);
    if (n <= sizeof record->text - 1) {
        record->length = static_cast<int32_t>(n);
        memcpy(record->text, text, n);
    } else {
        record->length = 0;
    }
}

// A format over 19 characters leaves the field as it was, since the twentieth byte is needed for
// the terminator.
void OsdSetLineFormat(char field[20], const char *format)
{
    size_t n = strlen(format);
    if (n <= 19) {
        memset(field, 0, 20);
        memcpy(field, format, n);
    }
}

// Only the first line shows anything by default, namely date and time on a white background; the
// others have no text and stay hidden until one is set.
void OsdDefaultLines(OsdLine lines[kOsdLineCount])
{
    for (int j = 0; j < kOsdLineCount; j++) {
        OsdLine &L = lines[j];
        L = OsdLine{};
        L.size = 2;
        L.x = 50;
        // Lines start at 50, 92 and 134. Text of size 2 is 32 pixels high, so 10 pixels remain
        // between lines at full scale.
        L.y = 50 + 42 * j;
        L.color = 0x000000;
        L.bgColor = 0xFFFFFF;
        L.bgEnabled = j == 0;
        L.dateEnabled = j == 0;
        L.timeEnabled = j == 0;
        if (j == 0) {
            OsdSetLineFormat(L.dateFormat, "%d-%m-%Y");
            OsdSetLineFormat(L.timeFormat, "%H:%M:%S");
        }
    }
}

bool OsdInitialised()
{
    std::lock_guard<std::mutex> lk(OsdMutex);
    return Inited;
}

int32_t OsdGetRegion(int32_t stream, int32_t line)
{
    for (int p = 0; p < kOsdRegionPairs; p++) {
        if (RegionMap[p] == stream) {
            return p + line;
        }
    }
    LOGW("For video streams %d not set regions", stream);
    return -1;
}

// The pointer leads into the shared table, and a later OsdSet or OsdStop replaces or frees the
// pixels behind it. Use it only while OsdMutex is held.
BITMAP_S *OsdBitmapFor(int32_t region)
{
    if (region < 0 || region >= kOsdBitmaps) {
        return nullptr;
    }
    return &Bitmaps[region];
}

// Renders the composed line into the region's bitmap and passes it on to the stream. Returns 0
// when nothing could be drawn, otherwise the result of handle_text_region, where a negative value
// is an error.
int32_t OsdSet(int32_t stream, int32_t line, int32_t scale)
{
    int32_t region = OsdGetRegion(stream, line);
    const StreamEntry *e = Entry(stream);
    if (region < 0 || region >= kOsdBitmaps || e == nullptr || line < 0 || line >= kOsdLineCount) {
        return 0;
    }
    OsdLine &L = OsdLines[line];
    // Wide lines or large sizes: a bitmap larger than the picture is refused.
    uint64_t w = static_cast<uint64_t>(Cells(L.composed, sizeof L.composed)) * 16 * static_cast<uint32_t>(scale);
    uint64_t h = 16ull * static_cast<uint32_t>(scale);
    // At scale 2 a 23-cell line needs 736 by 32 pixels, so a picture 704 pixels wide refuses it.
    if (scale <= 0 || w > static_cast<uint32_t>(e->width) || h > static_cast<uint32_t>(e->height)) {
        LOGW("OSD line %d of %llux%llu does not fit the picture %dx%d of stream %d", line,
             static_cast<unsigned long long>(w), static_cast<unsigned long long>(h), e->width, e->height, stream);
        return 0;
    }
    BITMAP_S &bm = Bitmaps[region];
    FaldorText req{};
    req.scale = scale;
    // Bit 15 is the alpha bit of ARGB1555. It is set for the text and for an enabled background; a
    // disabled background is pixel 0, with alpha clear.
    req.fgPixel = static_cast<uint16_t>(Rgb888ToArgb1555(static_cast<uint32_t>(L.color)) | 0x8000);
    req.bgPixel = L.bgEnabled ? static_cast<uint16_t>(Rgb888ToArgb1555(static_cast<uint32_t>(L.bgColor)) | 0x8000) : 0;
    auto *old = static_cast<uint16_t *>(bm.pData);
    // The present buffer and its capacity are offered for reuse; the renderer may come back with
    // another buffer, which is handled below.
    req.data = old;
    req.capacity = BitmapCapacity[region];
    GetFaldorText(&req, &OsdFont, L.composed);
    if (req.data == nullptr) {
        LOGE("In GetFaldorText with reg=%d, str='%s', font size = %d get text.data field = NULL!!!", region,
             L.composed, scale);
        return 0;
    }
    // Saved so that RedrawPart draws single glyphs in the same colours without converting them
    // again.
    L.fgPixel = req.fgPixel;
    L.bgPixel = req.bgPixel;
    if (req.data != old) {
        LOGD("Reallocate bitmap for region %d. Old pointer is %p, new pointer is %p", region,
             static_cast<void *>(old), static_cast<void *>(req.data));
    }
    bm.enPixelFormat = PIXEL_FORMAT_ARGB_1555;
    bm.u32Width = req.width;
    bm.u32Height = req.height;
    bm.pData = req.data;
    BitmapCapacity[region] = req.capacity;
    // Marked before the call, so that OsdStop destroys the region even if the call fails halfway.
    RegionMade[region] = true;
    int32_t res = handle_text_region(region, stream);
    if (res < 0) {
        LOGD("Return from OsdSet on handle_text_region result = %d", res);
    }
    // The old buffer is released only after the region has been handed the new one.
    if (old != nullptr && old != req.data) {
        free(old);
    }
    return res;
}

// Takes over the settings and draws all lines again. Returns 1 when no line was refused, 0
// otherwise; one refused line does not keep the others from being drawn.
int32_t SetOsdParams(const OsdLine params[kOsdLineCount])
{
    if (!Inited) {
        LOGW("Set OSD params error: OSD not inited");
        // Nothing is drawn, but get_osd shows what the store now holds.
        for (int j = 0; j < kOsdLineCount; j++) {
            CopyLineFields(OsdLines[j], params[j]);
        }
        return 0;
    }
    LogParams(params);
    int32_t result = 1;
    for (int j = 0; j < kOsdLineCount; j++) {
        OsdLine &L = OsdLines[j];
        CopyLineFields(L, params[j]);
        // Cleared first so that a disabled part leaves no old text behind and gets length 0 in
        // Compose.
        memset(L.dateText, 0, sizeof L.dateText);
        memset(L.timeText, 0, sizeof L.timeText);
        if (L.dateEnabled) {
            FormatLocalTime(L.dateText, sizeof L.dateText, L.dateFormat);
        }
        if (L.timeEnabled) {
            FormatLocalTime(L.timeText, sizeof L.timeText, L.timeFormat);
        }
        int32_t reached = 0;
        if (!Compose(L, &reached)) {
            LOGI("textlen(%d) > MAX_OSD_LEN, str = %s", reached, params[j].text);
            // The composed text is emptied and the line hidden, but its settings remain, so
            // get_osd still reports them.
            L.composed[0] = '\0';
            L.length = 0;
            HideLine(j);
            result = 0;
            continue;
        }
        if (L.composed[0] == '\0') {
            HideLine(j);  // an empty line shows nothing; the lines after it still draw
            continue;
        }
        RenderLineEverywhere(j, &result);
    }
    return result;
}

int32_t OsdInit(int32_t count)
{
    char path[128] = {0};
    // A stored path shorter than two characters counts as not set.
    if (!StoreGetVar(nullptr, "font_file_path", path, sizeof path) || strlen(path) < 2) {
        snprintf(path, sizeof path, "%s", kDefaultFontPath);
    }
    path[sizeof path - 1] = '\0';
    return OsdInitFrom(count, path);
}

int32_t OsdInitFrom(int32_t count, const char *path)
{
    // The font and the stored settings are read into locals before the lock is taken, so slow file
    // and store access does not hold up other users of the OSD.
    FaldorFont font;
    int32_t loaded = LoadFaldorFont(&font, path);

    OsdLine params[kOsdLineCount];
    OsdDefaultLines(params);
    ReadStoredParams(params);

    std::lock_guard<std::mutex> lk(OsdMutex);
    OsdDefaultLines(OsdLines);
    if (loaded < 0) {
        // No OSD, but get_osd still shows the stored lines.
        SetOsdParams(params);
        return loaded;
    }
    OsdFont = std::move(font);
    StreamCount = count;
    for (int p = 0; p < kOsdRegionPairs; p++) {
        // Free slots need -1 because 0 is a valid stream index.
        RegionMap[p] = -1;
    }
    int next = 0;
    bool warned = false;
    for (int32_t k = 0; k < count; k++) {
        const StreamEntry *e = Entry(k);
        if (e == nullptr || !IsVideo(*e)) {
            continue;
        }
        // Slots are given out only as a full set, so a stream has regions for all its lines or for
        // none. Further video streams run without OSD, with a single warning.
        if (next + kOsdLineCount > kOsdMaxVideoStreams * kOsdLineCount) {
            if (!warned) {
                LOGW("Video streams more than reg!");
                warned = true;
            }
            break;
        }
        for (int j = 0; j < kOsdLineCount; j++) {
            RegionMap[next++] = k;
        }
    }
    FreeBitmaps();
    for (bool &s : LineShown) s = false;
    // Must be set before SetOsdParams, which otherwise just copies the settings and draws nothing.
    Inited = true;
    return SetOsdParams(params);
}

void OsdClockTick()
{
    std::lock_guard<std::mutex> lk(OsdMutex);
    if (!Inited) {
        return;
    }
    for (int i = 0; i < kOsdLineCount; i++) {
        if (!LineShown[i]) {
            continue;
        }
        // The date goes first: if its length changes, the line is composed again and the time's
        // position moves, and the time redraw then uses the new position.
        if (OsdLines[i].dateEnabled) {
            OsdRedrawDate(StreamCount, i);
        }
        if (OsdLines[i].timeEnabled && LineShown[i]) {
            OsdRedrawTime(StreamCount, i);
        }
    }
}

int32_t OsdRedrawDate(int32_t count, int32_t line) { return RedrawPart(count, line, true); }
int32_t OsdRedrawTime(int32_t count, int32_t line) { return RedrawPart(count, line, false); }

// ---------------------------------------------------------------- clock thread

void OsdClockStart()
{
    // A joinable thread is already running, so a second start does nothing.
    if (ClockThread.joinable()) {
        return;
    }
    // Set before the thread exists; otherwise its loop could see false and end at once.
    ClockRun = true;
    ClockThread = std::thread([] {
        pthread_setname_np(pthread_self(), "OsdClockThread");
        while (ClockRun.load()) {
            // The tick runs before ClockWaitMutex is taken, so the two mutexes are not held
            // together.
            OsdClockTick();
            std::unique_lock<std::mutex> lk(ClockWaitMutex);
            // Sleeps up to 100 ms but wakes at once on a stop; the predicate also covers spurious
            // wake-ups. A new second thus shows about 100 ms late at most, plus drawing time.
            ClockWake.wait_for(lk, std::chrono::milliseconds(100), [] { return !ClockRun.load(); });
        }
    });
}

void OsdClockStop()
{
    {
        // Changing the flag under the wait mutex closes the gap between the thread's test of the
        // flag and its sleep, in which the notification would be lost.
        std::lock_guard<std::mutex> lk(ClockWaitMutex);
        ClockRun = false;
    }
    ClockWake.notify_all();
    if (ClockThread.joinable()) {
        // The caller must not hold OsdMutex here: the thread may be waiting for it inside a tick,
        // and the join would not return.
        ClockThread.join();
    }
}

int32_t OsdStart(int32_t count)
{
    // OsdInit already draws, using the region attributes and the largest height, so both set-up
    // calls come before it.
    InitOsdRegionAttr();
    UpdateLargestVideoSize();
    int32_t r = OsdInit(count);
    // Started even if the font failed to load: the ticks return early as long as Inited is false.
    OsdClockStart();
    return r;
}

void OsdStop()
{
    // Comes before the lock, because joining the clock thread while holding OsdMutex would
    // deadlock. After it no tick can touch the regions being destroyed.
    OsdClockStop();
    std::lock_guard<std::mutex> lk(OsdMutex);
    Inited = false;
    // The regions go before the encoder channels they are attached to.
    for (int r = 0; r < kOsdBitmaps; r++) {
        if (RegionMade[r]) {
            SAMPLE_REGION_Destroy(static_cast<RGN_HANDLE>(r));
            RegionMade[r] = false;
        }
    }
    // The pixels are freed last, once the regions that used them are gone.
    FreeBitmaps();
}

// ---------------------------------------------------------------- get_osd / set_osd

namespace {

// The caller holds OsdMutex and receives a new reference. The "_new" setters take over the
// reference they are given, so nothing is released here. For text that is not valid UTF-8,
// json_string returns null and the member is left out.
json_t *LinesToJson()
{
    json_t *array = json_array();
    char colour[16];
    for (const OsdLine &L : OsdLines) {
        json_t *o = json_object();
        json_object_set_new(o, "size", json_integer(L.size));
        json_object_set_new(o, "text", json_string(L.text));
        // Six digits with leading zeros, so 0xFF reads "0x0000FF", a form that ParseColour accepts
        // back.
        snprintf(colour, sizeof colour, "0x%06X", static_cast<unsigned>(L.color));
        json_object_set_new(o, "color", json_string(colour));
        json_t *date = json_object();
        json_object_set_new(date, "enable", json_boolean(L.dateEnabled != 0));
        json_object_set_new(date, "format", json_string(L.dateFormat));
        json_object_set_new(o, "date", date);
        json_t *tm = json_object();
        json_object_set_new(tm, "enable", json_boolean(L.timeEnabled != 0));
        json_object_set_new(tm, "format", json_string(L.timeFormat));
        json_object_set_new(o, "time", tm);
        json_t *pos = json_object();
        json_object_set_new(pos, "x", json_integer(L.x));
        json_object_set_new(pos, "y", json_integer(L.y));
        json_object_set_new(o, "position", pos);
        json_t *bg = json_object();
        json_object_set_new(bg, "enable", json_boolean(L.bgEnabled != 0));
        snprintf(colour, sizeof colour, "0x%06X", static_cast<unsigned>(L.bgColor));
        json_object_set_new(bg, "color", json_string(colour));
        json_object_set_new(o, "background", bg);
        json_array_append_new(array, o);
    }
    return array;
}

// The store keeps one value a line: no control characters, no embedded NUL.
bool CleanString(json_t *s)
{
    const char *v = json_string_value(s);
    // The JSON length also counts an embedded NUL, where strlen would stop early and miss it.
    // Bytes from 0x80 up pass, so UTF-8 text is accepted.
    size_t n = json_string_length(s);
    for (size_t i = 0; i < n; i++) {
        auto c = static_cast<unsigned char>(v[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// Returns the name to show in the error reply, or nullptr if the strings are acceptable. For
// nested members that is the outer name, such as "date" instead of "format". Members that are
// absent or not strings are passed over.
const char *DirtyMember(json_t *element)
{
    static const char *const kTop[] = {"text", "color"};
    for (const char *name : kTop) {
        json_t *v = json_object_get(element, name);
        if (json_is_string(v) && !CleanString(v)) return name;
    }
    static const std::pair<const char *, const char *> kNested[] = {
        {"date", "format"}, {"time", "format"}, {"background", "color"}};
    for (const auto &[obj, name] : kNested) {
        json_t *o = json_object_get(element, obj);
        json_t *v = json_is_object(o) ? json_object_get(o, name) : nullptr;
        if (json_is_string(v) && !CleanString(v)) return obj;
    }
    return nullptr;
}

using StoreWrites = std::vector<std::pair<std::string, std::string>>;

// Merges one JSON element into P and collects a store write for each changed setting. Absent
// members and those of the wrong type leave their field alone, so a request may carry just what
// should change. n starts at 1 and forms the key suffix, as in osd_size1.
void ApplyElement(json_t *el, int n, OsdLine &P, StoreWrites &writes)
{
    auto key = [n](const char *base) { return std::string(base) + std::to_string(n); };
    auto flag = [&](json_t *obj, const char *base, int32_t &field) {
        json_t *v = json_object_get(obj, "enable");
        if (!json_is_boolean(v)) return;
        int32_t f = json_is_true(v) ? 1 : 0;
        // A field holding some other non-zero value, such as 5 from the store, is normalised to 1
        // and written back.
        if ((field != 0 ? 1 : 0) != f || field != f) {
            field = f;
            writes.emplace_back(key(base), f ? "1" : "0");
        }
    };
    auto colour = [&](json_t *v, const char *base, int32_t &field) {
        if (!json_is_string(v)) return;
        int64_t c = ParseColour(json_string_value(v), true);
        if (c < 0 || c == field) return;
        field = static_cast<int32_t>(c);
        // The store receives the text as sent, while the field holds the masked number;
        // ReadStoredParams masks it again on loading.
        writes.emplace_back(key(base), json_string_value(v));
    };
    auto format = [&](json_t *obj, const char *base, char field[20]) {
        json_t *v = json_object_get(obj, "format");
        if (!json_is_string(v) || strcmp(json_string_value(v), field) == 0) return;
        OsdSetLineFormat(field, json_string_value(v));
        writes.emplace_back(key(base), json_string_value(v));
    };
    auto position = [&](json_t *obj, const char *name, const char *base, int32_t &field) {
        json_t *v = json_object_get(obj, name);
        if (!json_is_integer(v)) return;
        int64_t p = static_cast<int32_t>(json_integer_value(v));
        // Rounded up to even before the comparison, so sending 33 when 34 is already set causes no
        // write.
        p += p & 1;
        if (p > INT32_MAX || p == field) return;
        field = static_cast<int32_t>(p);
        writes.emplace_back(key(base), std::to_string(p));
    };

    json_t *v = json_object_get(el, "size");
    if (json_is_integer(v)) {
        auto s = static_cast<int32_t>(json_integer_value(v));
        if (s > 0 && s != P.size) {
            P.size = s;
            writes.emplace_back(key("osd_size"), std::to_string(s));
        }
    }
    v = json_object_get(el, "text");
    if (json_is_string(v) && strcmp(json_string_value(v), P.text) != 0) {
        OsdSetLineText(&P, json_string_value(v));
        writes.emplace_back(key("osd_str"), json_string_value(v));
    }
    colour(json_object_get(el, "color"), "osd_color", P.color);
    json_t *o = json_object_get(el, "date");
    if (json_is_object(o)) {
        flag(o, "osd_date", P.dateEnabled);
        format(o, "osd_date_fmt", P.dateFormat);
    }
    o = json_object_get(el, "time");
    if (json_is_object(o)) {
        flag(o, "osd_time", P.timeEnabled);
        format(o, "osd_time_fmt", P.timeFormat);
    }
    o = json_object_get(el, "position");
    if (json_is_object(o)) {
        position(o, "x", "osd_xpos", P.x);
        position(o, "y", "osd_ypos", P.y);
    }
    o = json_object_get(el, "background");
    if (json_is_object(o)) {
        flag(o, "osd_background", P.bgEnabled);
        colour(json_object_get(o, "color"), "osd_color_background", P.bgColor);
    }
}

}  // namespace

json_t *GetOsdParamsJSON()
{
    std::lock_guard<std::mutex> lk(OsdMutex);
    return MakeJsonReply(JSON_RESP_OK, LinesToJson());
}

json_t *SetOsdParamsFromJSON(json_t *data)
{
    bool isArray = json_is_array(data);
    if (isArray) {
        // This limit also protects the loop below, which uses the element's index to address
        // params.
        if (json_array_size(data) > static_cast<size_t>(kOsdLineCount)) {
            return MakeJsonErrorReply(JSON_RESP_BAD_REQUEST,
                                      json_string(FormatErrorText("Допускается максимум %d элементов массива",
                                                                  kOsdLineCount)));
        }
        // The whole request is checked before anything changes, so one bad element rejects it with
        // no line altered.
        for (size_t i = 0; i < json_array_size(data); i++) {
            json_t *el = json_array_get(data, i);
            if (el == nullptr) {
                break;
            }
            json_t *text = json_object_get(el, "text");
            // Counts characters instead of bytes, so two-byte letters do not halve the allowed
            // length.
            if (json_is_string(text) && Utf8CharCount(json_string_value(text)) > kOsdMaxTextChars) {
                return MakeJsonErrorReply(
                    JSON_RESP_BAD_REQUEST,
                    json_string(FormatErrorText("Элемент %d: допускается максимум %d символов в поле text",
                                                static_cast<int>(i), kOsdMaxTextChars)));
            }
            if (const char *bad = DirtyMember(el)) {
                return MakeJsonErrorReply(
                    JSON_RESP_BAD_REQUEST,
                    json_string(FormatErrorText("Элемент %d: недопустимые символы в поле %s", static_cast<int>(i), bad)));
            }
        }
    }
    StoreWrites writes;
    json_t *reply;
    {
        std::lock_guard<std::mutex> lk(OsdMutex);
        OsdLine params[kOsdLineCount];
        // Starting from the current lines keeps what the request does not mention. Data that is
        // not an array changes no setting, but the lines are still drawn again and returned.
        memcpy(params, OsdLines, sizeof params);
        for (size_t i = 0; isArray && i < json_array_size(data); i++) {
            json_t *el = json_array_get(data, i);
            // An element that is not an object still uses up its position, so the second line
            // alone can be changed by sending an empty object first.
            if (json_is_object(el)) {
                ApplyElement(el, static_cast<int>(i) + 1, params[i], writes);
            }
        }
        SetOsdParams(params);
        // Built under the same lock as the change, so the reply shows the result of this request
        // and not of a concurrent one.
        reply = MakeJsonReply(JSON_RESP_OK, LinesToJson());
    }
    // Store writes take up to a second each: never under the OSD lock (the clock waits on it).
    for (const auto &[key, value] : writes) {
        StoreSetVar(nullptr, key.c_str(), value.c_str());
    }
    return reply;
}
