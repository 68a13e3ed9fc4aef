// Motion detection on the smallest processing channel: two luma captures
// md_frame_shift frames apart every md_frame_int frames, compared by the motion
// library; kept blobs become an EVENT line, outlines in every channel's video and
// a snapshot upload request.
//
// lock order: motion lock, then the platform's own locks; the logger is never
// called under the motion lock (lines are kept and written after it).
#include "md.h"

#include <pthread.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "json.h"
#include "logger.h"
#include "platform_texts.h"
#include "sample_comm_ive.h"
#include "sample_venc.h"
#include "snapshot.h"
#include "utils.h"

// Detects motion on one processing channel and shows the result on the video of each channel.
// MdStart loads the settings and installs the hooks; MdProcess then gets frames on the handler
// threads, where the motion channel's thread captures and compares and each thread turns the
// newest result into its own rectangles. MdLock guards the shared settings, images and result,
// while drawing works on thread-local data after it is released. Handlers change the settings and
// leave a reinit request that the motion channel's next frame carries out. A separate thread
// uploads snapshots, and MdStop ends it before the detector is freed.
static const char kLogFile[] = "md.c";

namespace {

// ---------------------------------------------------------------- state

std::mutex MdLock;  // guards everything below except the atomics

MdSettings Settings;
// Lets MdEnabled answer without waiting for MdLock; it is stored under that lock whenever
// Settings.enable may have changed.
std::atomic<bool> EnableFlag{false};  // copy of Settings.enable for the handlers

// One slot holds the reference and the other the later capture; both have the size of the frame
// that started the detector.
IVE_IMAGE_S Images[2];
// The result of the latest comparison, shared by the handler threads and read under MdLock.
IVE_MEM_INFO_S BlobMem;
// Its width and height are also the coordinate space of the blobs when rectangles are made for
// other channels.
MD_ATTR_S Attr;
// -1 means there is no library channel; ReinitLocked then leaves the request pending.
MD_CHN Chn = -1;
bool Inited = false;
bool ReinitRequested = false;
// A flag and not a counter: several results before the sender's next round lead to one upload.
std::atomic<bool> SnapshotRequested{false};

// Counts frames of the motion channel only, so intervals measured with it do not depend on how
// many channels are running.
uint32_t FramesSeen = 0;
uint32_t LastRefFrame = 0;
bool RefTaken = false;  // no comparison before the first reference (frame 1 would meet an empty image)
// Number of the latest comparison. A thread whose handled value is lower has not yet looked at the
// current blobs.
uint32_t Results = 0;
uint32_t MinArea = 0, MaxArea = 0;  // of the last EVENT line

// Each handler thread: its reference slot, results turned into rectangles,
// rectangles, and the frame from which its next EVENT or drawing-failure line may go.
struct ThreadState {
    int refSlot = 0;
    // Set to Results after a result is processed. A thread that falls behind, say at 4 when
    // Results is 6, takes the newest blobs once and goes on from 6.
    uint32_t handled = 0;
    // Kept between results, so the same outlines go on each frame until the next comparison
    // replaces or clears them.
    MdRectList rects = {};
    uint32_t nextLogFrame = 0;
};
thread_local ThreadState Local;

// Sender thread.
std::mutex SenderLock;  // guards SenderStop and the wake-up
std::condition_variable SenderWake;
// The condition the sender's wait tests, so a stop request made before the wait begins is not
// lost.
bool SenderStop = false;
pthread_t SenderThread;
bool SenderStarted = false;  // main thread only

// ------------------------------------------------------- deferred log lines

struct PendingLine {
    int level;
    // Source line of the MDLOG call, kept so that the delayed entry still names the place it came
    // from.
    int line;
    std::string text;
};
// Points to the line list of the LockedSection active on this thread, or is null outside one;
// being thread-local, it needs no lock.
thread_local std::vector<PendingLine> *Pending = nullptr;

void MdLogAt(int level, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Formats at once, so the arguments need not outlive the call, and cuts the text to 511
// characters. Inside a LockedSection the line is queued, otherwise it is written directly.
void MdLogAt(int level, int line, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (Pending != nullptr) {
        Pending->push_back(PendingLine{level, line, text});
    } else {
        LogWrite(level, kLogFile, line, 1, "%s", text);
    }
}
#define MDLOG(lvl, ...) MdLogAt((lvl), __LINE__, __VA_ARGS__)

// The motion lock with the lines written under it sent once it is released.
class LockedSection {
public:
    // MdLock is not recursive, so a thread must not open a second section inside the first; this
    // is why functions called under the lock are the ones ending in Locked.
    LockedSection() : lock_(MdLock) { Pending = &lines_; }
    ~LockedSection()
    {
        // The order matters: queueing ends first, then the lock is released by hand, then the
        // lines are written. Left to its own destructor, lock_ would be released only after this
        // body and the logger would run under the lock.
        Pending = nullptr;
        lock_.unlock();
        for (const PendingLine &l : lines_) {
            LogWrite(l.level, kLogFile, l.line, 1, "%s", l.text.c_str());
        }
    }
    LockedSection(const LockedSection &) = delete;
    LockedSection &operator=(const LockedSection &) = delete;

private:
    std::vector<PendingLine> lines_;
    std::unique_lock<std::mutex> lock_;
};

// Gives 4, 8 and 16 for modes 0, 1 and 2, the range to which the settings code limits sad.
uint16_t CclStep(int32_t sad) { return static_cast<uint8_t>(1u << (sad + 2)); }

// Reads Settings, so the caller holds MdLock.
void FillAttr(MD_ATTR_S *a, uint32_t width, uint32_t height)
{
    memset(a, 0, sizeof *a);
    a->enAlgMode = static_cast<MD_ALG_MODE_E>(Settings.alg);
    a->enSadMode = static_cast<IVE_SAD_MODE_E>(Settings.sad);
    a->enSadOutCtrl = static_cast<IVE_SAD_OUT_CTRL_E>(Settings.sadCtl);
    a->u32Width = width;
    a->u32Height = height;
    a->u16SadThr = Settings.sadThr;
    uint16_t s = CclStep(Settings.sad);
    a->stCclCtrl.enMode = IVE_CCL_MODE_4C;
    // The smallest component is one block: 4 * 4 = 16, 8 * 8 = 64 or 16 * 16 = 256.
    a->stCclCtrl.u16InitAreaThr = static_cast<uint16_t>(s * s);
    a->stCclCtrl.u16Step = s;
    // In the unsigned 0.16 fixed-point format of these fields 0x8000 is 32768 / 65536 = 0.5, so
    // both weights are equal.
    a->stAddCtrl.u0q16X = 0x8000;
    a->stAddCtrl.u0q16Y = 0x8000;
}

// Clearing both addresses makes a second call do nothing, which lets UninitLocked run on a
// detector that was only partly set up.
void FreeMem(HI_U64 *phys, HI_U64 *vir)
{
    if (*phys != 0 && *vir != 0) {
        HI_MPI_SYS_MmzFree(*phys, reinterpret_cast<HI_VOID *>(*vir));
        *phys = 0;
        *vir = 0;
    }
}

// Also the clean-up of a failed InitLocked, so it must cope with images or blob memory that were
// not allocated yet. An error from the library is logged and the state is reset all the same.
void UninitLocked()
{
    for (IVE_IMAGE_S &img : Images) {
        FreeMem(&img.au64PhyAddr[0], &img.au64VirAddr[0]);
        memset(&img, 0, sizeof img);
    }
    FreeMem(&BlobMem.u64PhyAddr, &BlobMem.u64VirAddr);
    int32_t ret = HI_IVS_MD_Exit();
    if (ret != HI_SUCCESS) {
        MDLOG(LOG_LEVEL_WARN, "MdUninit: HI_IVS_MD_Exit fail with error %#X", static_cast<unsigned>(ret));
    }
    Chn = -1;
    Inited = false;
}

// Allocates the images and the blob memory before creating the channel, and undoes everything when
// one of these steps fails. Inited is set last, so a failed start is tried again on a later motion
// frame while motion is enabled.
int32_t InitLocked(uint32_t width, uint32_t height)
{
    for (int i = 0; i < 2; i++) {
        int32_t ret = SAMPLE_COMM_IVE_CreateImage(&Images[i], IVE_IMAGE_TYPE_U8C1, width, height);
        if (ret != HI_SUCCESS) {
            MDLOG(LOG_LEVEL_WARN, "MdInit: SAMPLE_COMM_IVE_CreateImage[%d] failed with error %#X", i,
                  static_cast<unsigned>(ret));
            UninitLocked();
            return ret;
        }
    }
    if (SAMPLE_COMM_IVE_CreateMemInfo(&BlobMem, kMdBlobSize) != HI_SUCCESS) {
        MDLOG(LOG_LEVEL_WARN, "MdInit: SAMPLE_COMM_IVE_CreateMemInfo failed with error %#X", static_cast<unsigned>(-1));
        UninitLocked();
        return -1;
    }
    // Until the first comparison a handler thread may look at this memory; zeroed, it reads as a
    // result without regions.
    memset(reinterpret_cast<void *>(BlobMem.u64VirAddr), 0, kMdBlobSize);
    FillAttr(&Attr, width, height);
    int32_t ret = HI_IVS_MD_Init();
    // Only logged here: whether the start succeeds is decided by the channel creation below.
    if (ret != HI_SUCCESS) {
        MDLOG(LOG_LEVEL_WARN, "MdInit: HI_IVS_MD_Init failed with error %#X", static_cast<unsigned>(ret));
    }
    Chn = 0;
    ret = HI_IVS_MD_CreateChn(Chn, &Attr);
    if (ret != HI_SUCCESS) {
        MDLOG(LOG_LEVEL_WARN, "MdInit: HI_IVS_MD_CreateChn fail with error: %#X", static_cast<unsigned>(ret));
        UninitLocked();
        return ret;
    }
    MDLOG(LOG_LEVEL_INFO, "MdInit DONE!");
    Inited = true;
    RefTaken = false;  // fresh images hold no picture yet
    return 0;
}

// Recreates the channel with the current library parameters and keeps the images, so the width and
// height already in attr must be valid. The caller holds MdLock.
void ReinitLocked(MD_ATTR_S *attr)
{
    MDLOG(LOG_LEVEL_INFO, "Reinit motion detector");
    if (Chn == -1) {
        return;  // the request stays for the next channel
    }
    int32_t ret = HI_IVS_MD_DestroyChn(Chn);
    if (ret != HI_SUCCESS) {
        MDLOG(LOG_LEVEL_WARN, "HI_IVS_MD_DestroyChn(%d) failed with error: %#X", Chn, static_cast<unsigned>(ret));
    } else {
        attr->enAlgMode = static_cast<MD_ALG_MODE_E>(Settings.alg);
        attr->enSadMode = static_cast<IVE_SAD_MODE_E>(Settings.sad);
        attr->enSadOutCtrl = static_cast<IVE_SAD_OUT_CTRL_E>(Settings.sadCtl);
        attr->u16SadThr = Settings.sadThr;
        // The block size follows the SAD mode: the component step must too.
        uint16_t s = CclStep(Settings.sad);
        attr->stCclCtrl.u16InitAreaThr = static_cast<uint16_t>(s * s);
        attr->stCclCtrl.u16Step = s;
        ret = HI_IVS_MD_CreateChn(Chn, attr);
        if (ret != HI_SUCCESS) {
            MDLOG(LOG_LEVEL_WARN, "HI_IVS_MD_CreateChn(%d) fail with error: %#X", Chn, static_cast<unsigned>(ret));
        }
    }
    // Cleared after one attempt whatever its outcome, so a failing reinit is not repeated on each
    // frame.
    ReinitRequested = false;
}

// Valid only after InitLocked succeeded and while MdLock is held, since UninitLocked frees the
// memory behind it.
IVE_CCBLOB_S *Blob() { return reinterpret_cast<IVE_CCBLOB_S *>(BlobMem.u64VirAddr); }

// ---------------------------------------------------------------- settings

// Store reads: a failed read is an absent key.
bool ReadKey(const char *key, char *value, size_t capacity)
{
    memset(value, 0, capacity);
    // An empty value counts as absent too, so the caller keeps its default.
    return StoreGetVar(nullptr, key, value, capacity) && value[0] != '\0';
}

// Texts that go into a request line or the store as they are.
bool PlainText(const char *s)
{
    // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, pass; where char is signed they
    // would be negative and fall under the 0x20 test. An empty text passes.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != 0; p++) {
        if (*p <= 0x20 || *p == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- interface

void MdLoadSettings()
{
    // Starts from the defaults and is filled without the lock, because store reads may be slow.
    // The finished copy replaces Settings in one step, so frame threads do not see half-loaded
    // values.
    MdSettings s;
    char v[128];
    if (ReadKey("md_enable", v, sizeof v)) s.enable = strtol(v, nullptr, 10) != 0;
    if (ReadKey("md_area_thr", v, sizeof v)) {
        long long n = strtoll(v, nullptr, 10);
        if (n > 0) s.areaThr = static_cast<uint32_t>(n);
    }
    if (ReadKey("md_send_snapshot_enable", v, sizeof v)) s.sendSnapshot = strtol(v, nullptr, 10) != 0;
    if (ReadKey("md_rects_enable", v, sizeof v)) s.rects = strtol(v, nullptr, 10) != 0;
    if (ReadKey("md_logs_enable", v, sizeof v)) s.logs = strtol(v, nullptr, 10) != 0;
    if (ReadKey("md_rect_color", v, sizeof v)) {
        // Base 16 takes the colour with or without "0x". Zero, which is also the result for text
        // that is no number, leaves the default.
        long c = strtol(v, nullptr, 16);
        if (c != 0) s.rectColor = static_cast<uint32_t>(c);
    }
    if (ReadKey("md_frame_int", v, sizeof v)) {
        uint32_t n = static_cast<uint32_t>(strtoul(v, nullptr, 10));
        if (n != 0) s.frameInt = n;
    }
    if (ReadKey("md_frame_shift", v, sizeof v)) {
        long n = strtol(v, nullptr, 10);
        if (n > 0) s.frameShift = static_cast<uint32_t>(n);
    }
    if (ReadKey("md_max_rect_ratio", v, sizeof v)) {
        double r = atof(v);
        if (r > 0) s.maxRectRatio = r;
    }
    if (ReadKey("snap_send_url", v, sizeof v)) {
        snprintf(s.snapUrl, sizeof s.snapUrl, "%s", v);
    }
    if (ReadKey("md_alg", v, sizeof v) && strtol(v, nullptr, 10) > 0) s.alg = 1;
    if (ReadKey("md_sad", v, sizeof v)) {
        long n = strtol(v, nullptr, 10);
        // Too large a mode is limited, not dropped: 7 becomes 2. Zero, a negative number or plain
        // text leaves the default.
        if (n > 0) s.sad = n > 2 ? 2 : static_cast<int32_t>(n);
    }
    if (ReadKey("md_sad_ctl", v, sizeof v)) {
        long n = strtol(v, nullptr, 10);
        if (n > 0) s.sadCtl = n > 4 ? 4 : static_cast<int32_t>(n);
    }
    if (ReadKey("md_sad_thr", v, sizeof v)) {
        long n = strtol(v, nullptr, 10);
        // Above 255 the threshold falls back to 32 and is not limited to 255: 300 gives 32.
        if (n > 0) s.sadThr = static_cast<uint16_t>(n <= 255 ? n : 32);
    }
    if (ReadKey("md_send_snapshot_interval", v, sizeof v)) {
        long n = strtol(v, nullptr, 10);
        // Outside 1 to 20 seconds the value is ignored and the default stays, unlike the limited
        // modes above.
        if (n >= 1 && n <= 20) s.snapshotInterval = static_cast<uint32_t>(n);
    }
    LockedSection g;
    Settings = s;
    EnableFlag.store(s.enable);
    // Loaded after an earlier MdInit: the channel takes the library's parameters.
    if (Inited) {
        ReinitRequested = true;
    }
}

// Returns 0 at once when the detector already runs, even for another size; the images then keep
// the size of the first call.
int32_t MdInit(uint32_t width, uint32_t height)
{
    LockedSection g;
    return Inited ? 0 : InitLocked(width, height);
}

void MdUninit()
{
    LockedSection g;
    UninitLocked();
}

// Null stands for the attributes of the running channel.
void MdReinit(MD_ATTR_S *attr)
{
    LockedSection g;
    ReinitLocked(attr != nullptr ? attr : &Attr);
}

bool MdEnabled() { return EnableFlag.load(); }

// Skips regions with area 0. When none is left, or blob is null, the minimum is 0xFFFFFFFF and the
// maximum 0, so a minimum above the maximum means "no regions". Either output may be null.
void MdAreaRange(const IVE_CCBLOB_S *blob, uint32_t *min, uint32_t *max)
{
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    if (blob != nullptr) {
        for (const IVE_REGION_S &r : blob->astRegion) {
            if (r.u32Area == 0) continue;
            if (r.u32Area < lo) lo = r.u32Area;
            if (r.u32Area > hi) hi = r.u32Area;
        }
    }
    if (min != nullptr) *min = lo;
    if (max != nullptr) *max = hi;
}

// Runs in two parts: under MdLock it captures, compares and refreshes this thread's rectangles,
// and after the lock it draws them. A null frame returns -1; library failures are logged and still
// return 0.
int32_t MdProcess(const VIDEO_FRAME_INFO_S *frame, int32_t vpssChn)
{
    if (frame == nullptr) {
        return -1;
    }
    ThreadState &t = Local;
    bool draw = false;
    uint32_t color = 0;
    uint32_t seen = 0;
    {
        LockedSection g;
        if (!Inited) {
            // Only a frame of the motion channel may start the detector, because its size becomes
            // the size of the images; other channels leave until that has happened.
            if (!Settings.enable || vpssChn != MdVpssChn) {
                return 0;
            }
            MDLOG(LOG_LEVEL_INFO, "MdProcess: MD not inited, but enabled. Make MdInit...");
            if (InitLocked(frame->stVFrame.u32Width, frame->stVFrame.u32Height) != 0) {
                return 0;
            }
        }
        if (vpssChn == MdVpssChn) {
            // Done between comparisons and under the lock, so the channel is not replaced while a
            // comparison is using it.
            if (ReinitRequested) {
                ReinitLocked(&Attr);
            }
            FramesSeen++;
            const uint32_t shift = Settings.frameShift, every = Settings.frameInt;
            // With an interval of 10 and a shift of 2 the references are frames 8, 18 and 28, and
            // the comparisons fall on 10, 20 and 30. The shift has to be smaller than the
            // interval, otherwise the next reference replaces this one before its comparison is
            // due.
            if (every != 0 && (FramesSeen + shift) % every == 0) {
                int32_t ret = SAMPLE_COMM_IVE_DmaImage(frame, &Images[0], true);
                if (ret != HI_SUCCESS) {
                    MDLOG(LOG_LEVEL_INFO, "MdProcess: SAMPLE_COMM_IVE_DmaImage fail with error %#x",
                          static_cast<unsigned>(ret));
                }
                t.refSlot = 0;
                LastRefFrame = FramesSeen;
                RefTaken = true;
            }
            if (RefTaken && LastRefFrame + shift == FramesSeen) {
                IVE_IMAGE_S &cur = Images[1 - t.refSlot];
                int32_t ret = SAMPLE_COMM_IVE_DmaImage(frame, &cur, true);
                if (ret != HI_SUCCESS) {
                    MDLOG(LOG_LEVEL_INFO, "MdProcess: SAMPLE_COMM_IVE_DmaImage fail with error %#x",
                          static_cast<unsigned>(ret));
                }
                // Compares the later capture with the reference and writes the regions into
                // BlobMem, which the other threads can reach only after this section ends.
                ret = HI_IVS_MD_Process(Chn, &cur, &Images[t.refSlot], nullptr, &BlobMem);
                if (ret != HI_SUCCESS) {
                    MDLOG(LOG_LEVEL_INFO, "MdProcess: HI_IVS_MD_Process fail with error %#x", static_cast<unsigned>(ret));
                }
                Results++;  // after a failure the previous result stands
            }
        }
        // FramesSeen may change once the lock is released, so the drawing part works with this
        // copy.
        seen = FramesSeen;
        if (Results != 0 && Results > t.handled) {
            IVE_CCBLOB_S *blob = Blob();
            FilterMdBlobs(blob, Settings.areaThr, static_cast<float>(Settings.maxRectRatio));
            if (blob->u8RegionNum != 0) {
                if (Settings.rects) {
                    // Both sizes are passed because blobs are measured in the detection image,
                    // while the rectangles are for this channel's frame.
                    MdBlobsToRects(blob, &t.rects, Attr.u32Width, Attr.u32Height, frame->stVFrame.u32Width,
                                   frame->stVFrame.u32Height);
                }
                // Limited to the motion channel, so a result leads to one EVENT line and one
                // snapshot request and not to one per channel.
                if (vpssChn == MdVpssChn) {
                    if (Settings.logs && FramesSeen >= t.nextLogFrame) {
                        MdAreaRange(blob, &MinArea, &MaxArea);
                        uint32_t kept = 0;
                        for (const IVE_REGION_S &r : blob->astRegion) kept += r.u32Area != 0 ? 1 : 0;
                        MDLOG(LOG_LEVEL_INFO, "EVENT: Detected motion in %u areas. Min area size = %u, max area size = %u",
                              kept, MinArea, MaxArea);
                        t.nextLogFrame = FramesSeen + kMdEventIntervalFrames;
                    }
                    if (Settings.sendSnapshot) {
                        SnapshotRequested.store(true);
                    }
                }
            } else {
                // No region was left after filtering: emptying the list makes the old outlines
                // disappear from this channel.
                t.rects.count = 0;
            }
            t.handled = Results;
        }
        // Tested on each frame, so switching rectangles off takes effect at once, without waiting
        // for the next result.
        draw = t.rects.count != 0 && Settings.rects;
        color = Settings.rectColor;
    }
    // The thread's own list and frame: drawn outside the lock.
    if (draw) {
        int32_t ret = SAMPLE_COMM_VGS_FillRect(frame, &t.rects, color);
        if (ret != HI_SUCCESS && seen >= t.nextLogFrame) {
            LOGW("MdProcess: SAMPLE_COMM_VGS_FillRect failed with error: %s", GetMppErrorText(ret));
            // One line per EVENT interval, not one per frame.
            t.nextLogFrame = seen + kMdEventIntervalFrames;
        }
    }
    return 0;
}

// Makes at most one upload per interval. It ends as soon as it finds no running handlers, so it
// has to be started after them.
void *MdSnapshotSenderThread(void *)
{
    for (;;) {
        if (VpssHandlersRunning.load() == 0) {
            break;
        }
        uint32_t interval;
        std::string url;
        {
            // Copied under the lock so that a slow upload does not hold up the frame threads.
            std::lock_guard<std::mutex> g(MdLock);
            interval = Settings.snapshotInterval;
            url = Settings.snapUrl;
        }
        // Clears the flag before the upload, so motion seen meanwhile leads to another one in the
        // next round. With an empty URL the request is dropped and not kept for later.
        if (SnapshotRequested.exchange(false) && !url.empty()) {
            // The upload speaks HTTP only: another scheme would get an HTTP request it never asked for.
            size_t scheme = url.find("://");
            if (scheme != std::string::npos && strncasecmp(url.c_str(), "http://", 7) != 0) {
                LOGW("MdSnapshotSenderThread: snap_send_url is not an http URL: %s", url.c_str());
            } else {
                SendSnapshotHTTP(url.c_str());
            }
        }
        std::unique_lock<std::mutex> lk(SenderLock);
        // Returns true only for a stop request; when the interval runs out it returns false and
        // the loop starts its next round.
        if (SenderWake.wait_for(lk, std::chrono::seconds(interval), [] { return SenderStop; })) {
            break;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- JSON

namespace {

// Builds a new object for the caller, who holds MdLock. The colour is padded to six hex digits:
// 0xFF00 becomes "0x00FF00".
json_t *MdParamsLocked()
{
    json_t *d = json_object();
    char color[16];
    snprintf(color, sizeof color, "0x%06X", Settings.rectColor);
    json_object_set_new(d, "md_enable", json_boolean(Settings.enable));
    json_object_set_new(d, "md_area_thr", json_integer(Settings.areaThr));
    json_object_set_new(d, "md_send_snapshot_enable", json_boolean(Settings.sendSnapshot));
    json_object_set_new(d, "md_send_snapshot_interval", json_integer(Settings.snapshotInterval));
    json_object_set_new(d, "md_rects_enable", json_boolean(Settings.rects));
    json_object_set_new(d, "md_logs_enable", json_boolean(Settings.logs));
    json_object_set_new(d, "md_rect_color", json_string(color));
    json_object_set_new(d, "md_frame_int", json_integer(Settings.frameInt));
    json_object_set_new(d, "md_frame_shift", json_integer(Settings.frameShift));
    json_object_set_new(d, "md_max_rect_ratio", json_real(Settings.maxRectRatio));
    json_object_set_new(d, "snap_send_url", json_string(Settings.snapUrl));
    return d;
}

using StoreWrites = std::vector<std::pair<std::string, std::string>>;

bool TakeBool(json_t *data, const char *key, bool *var, StoreWrites *w)
{
    json_t *v = json_object_get(data, key);
    // Only true and false count, so 1 or "1" is ignored. A value equal to the current one returns
    // false and causes no store write.
    if (!json_is_boolean(v) || json_is_true(v) == *var) return false;
    *var = json_is_true(v);
    w->emplace_back(key, *var ? "1" : "0");
    return true;
}

// An integer whose low 32 bits are not 0 and, unsigned, at most max.
bool TakeUint(json_t *data, const char *key, uint32_t *var, uint32_t max, StoreWrites *w)
{
    json_t *v = json_object_get(data, key);
    if (!json_is_integer(v)) return false;
    // Only the low 32 bits are kept, so -1 becomes 4294967295 and a maximum of 90 refuses it. A
    // refused value leaves the setting alone and raises no error.
    uint32_t n = static_cast<uint32_t>(json_integer_value(v));
    if (n == 0 || n > max || n == *var) return false;
    *var = n;
    w->emplace_back(key, std::to_string(n));
    return true;
}

}  // namespace

json_t *GetMdParamsFromJSON()
{
    LOGD("GetMdParamsFromJSON...");
    json_t *d;
    {
        std::lock_guard<std::mutex> g(MdLock);
        // A plain lock is enough, as nothing in MdParamsLocked logs; the log calls here stay
        // outside it.
        d = MdParamsLocked();
    }
    LOGD("Exit GetMdParamsFromJSON...");
    return MakeJsonReply(JSON_RESP_OK, d);
}

// Each value is taken on its own: one that is out of range or of the wrong type is passed over
// while the others apply. The reply lists the values now in force, which is how a caller sees what
// was accepted.
json_t *SetMdParamsFromJSON(json_t *data)
{
    LOGD("SetMdParamsFromJSON...");
    // An array (the dispatcher lets it through) has no members: nothing changes.
    if (!json_is_object(data)) {
        LOGD("Exit SetMdParamsFromJSON...");
        return GetMdParamsFromJSON();
    }
    // The URL becomes the upload's request line and the colour a store value as
    // they are: control characters and blanks are refused before anything changes.
    for (const char *key : {"snap_send_url", "md_rect_color"}) {
        json_t *v = json_object_get(data, key);
        if (json_is_string(v) && !PlainText(json_string_value(v))) {
            LOGW("SetMdParamsFromJSON: %s with control characters or blanks refused", key);
            return MakeJsonErrorReply(JSON_RESP_BAD_REQUEST,
                                      json_string(FormatErrorText("%s: control characters or blanks", key)));
        }
    }
    StoreWrites writes;
    {
        LockedSection g;
        MdSettings &s = Settings;
        // Remembered before md_enable is applied further down, so the reinit test can compare both
        // states.
        const bool wasEnabled = s.enable;
        TakeUint(data, "md_area_thr", &s.areaThr, 0xFFFFFFFFu, &writes);
        TakeBool(data, "md_send_snapshot_enable", &s.sendSnapshot, &writes);
        TakeUint(data, "md_send_snapshot_interval", &s.snapshotInterval, 20, &writes);
        TakeBool(data, "md_rects_enable", &s.rects, &writes);
        TakeBool(data, "md_logs_enable", &s.logs, &writes);
        json_t *v = json_object_get(data, "md_rect_color");
        if (json_is_string(v)) {
            long c = strtol(json_string_value(v), nullptr, 16);
            if (c > 0 && static_cast<uint32_t>(c) != s.rectColor) {
                s.rectColor = static_cast<uint32_t>(c);
                // Stores the caller's own text; MdLoadSettings reads it back in base 16 as well.
                writes.emplace_back("md_rect_color", json_string_value(v));
            }
        }
        TakeUint(data, "md_frame_int", &s.frameInt, 90, &writes);
        v = json_object_get(data, "md_max_rect_ratio");
        // Needs a JSON number with a fraction or exponent: 2.0 is taken, while 2 is an integer and
        // ignored.
        if (json_is_real(v) && json_real_value(v) > 0 && json_real_value(v) != s.maxRectRatio) {
            s.maxRectRatio = json_real_value(v);
            char text[64];
            // "%f" keeps six decimals, so 1.2345678 is stored as 1.234568 while the running value
            // stays exact until the settings are loaded again.
            snprintf(text, sizeof text, "%f", s.maxRectRatio);
            writes.emplace_back("md_max_rect_ratio", text);
        }
        v = json_object_get(data, "snap_send_url");
        // A URL that does not fit is ignored, not cut. An empty one is accepted and stops the
        // uploads, since the sender skips it.
        if (json_is_string(v) && strlen(json_string_value(v)) < sizeof s.snapUrl &&
            strcmp(json_string_value(v), s.snapUrl) != 0) {
            snprintf(s.snapUrl, sizeof s.snapUrl, "%s", json_string_value(v));
            writes.emplace_back("snap_send_url", s.snapUrl);
        }
        bool shiftChanged = TakeUint(data, "md_frame_shift", &s.frameShift, 30, &writes);
        TakeBool(data, "md_enable", &s.enable, &writes);
        EnableFlag.store(s.enable);
        // A new shift asks for a reinit only if motion was on before this request and still is.
        if (shiftChanged && wasEnabled && s.enable) {
            ReinitRequested = true;
        }
    }
    // Store calls take up to a second each: never under the motion lock, which
    // every handler thread waits on.
    for (const auto &w : writes) {
        StoreSetVar(nullptr, w.first.c_str(), w.second.c_str());
    }
    LOGD("Exit SetMdParamsFromJSON...");
    return GetMdParamsFromJSON();
}

json_t *GetMdAlgParamsFromJSON()
{
    json_t *d = json_object();
    std::lock_guard<std::mutex> g(MdLock);
    json_object_set_new(d, "md_alg", json_integer(Settings.alg));
    json_object_set_new(d, "md_sad", json_integer(Settings.sad));
    json_object_set_new(d, "md_sad_ctl", json_integer(Settings.sadCtl));
    json_object_set_new(d, "md_sad_thr", json_integer(Settings.sadThr));
    return MakeJsonReply(JSON_RESP_OK, d);
}

// Changes the library parameters for the running process only: nothing goes to the store, so they
// last until the settings are loaded again.
json_t *SetMdAlgParamsFromJSON(json_t *data)
{
    {
        LockedSection g;
        MdSettings &s = Settings;
        bool changed = false;
        auto take = [&](const char *key, auto map, auto *var) {
            json_t *v = json_object_get(data, key);
            if (!json_is_integer(v)) return;
            // The value is mapped into its range before the comparison, so an input that maps to
            // the current value causes no reinit. -1 turns into 4294967295 and so gives alg 1, sad
            // 2, sadCtl 4 and threshold 32.
            auto n = map(static_cast<uint32_t>(json_integer_value(v)));
            if (n != *var) {
                *var = n;
                changed = true;
            }
        };
        take("md_alg", [](uint32_t n) { return static_cast<int32_t>(n != 0 ? 1 : 0); }, &s.alg);
        take("md_sad", [](uint32_t n) { return static_cast<int32_t>(n > 1 ? 2 : n); }, &s.sad);
        take("md_sad_ctl", [](uint32_t n) { return static_cast<int32_t>(n > 3 ? 4 : n); }, &s.sadCtl);
        // 0 is no threshold the library takes.
        take("md_sad_thr", [](uint32_t n) { return static_cast<uint16_t>(n > 255 ? 32 : (n == 0 ? 1 : n)); },
             &s.sadThr);
        // One request covers all four parameters, so changing several of them recreates the
        // channel once.
        if (changed) {
            ReinitRequested = true;
        }
    }
    return GetMdParamsFromJSON();
}

uint16_t MdLevelStep(uint16_t a, uint16_t b, uint16_t c)
{
    // Goes c tenths of the way from b towards a. The division comes first and drops the remainder:
    // a = 10, b = 65, c = 3 gives 65 - 3 * 5 = 50. With b below a the tenth is negative and the
    // result rises from b.
    return static_cast<uint16_t>(b - c * ((b - a) / 10));
}

// ---------------------------------------------------------------- stages

namespace {

bool HookEnabled() { return MdEnabled(); }
int32_t HookInit(uint32_t w, uint32_t h) { return MdInit(w, h); }

}  // namespace

// Loads the settings before installing the hooks, so the first frame already meets the stored
// values. The detector itself is created later, through the init hook or by the first motion
// frame.
int32_t MdStart()
{
    MdLoadSettings();
    VpssMotionHooks hooks;
    hooks.enabled = HookEnabled;
    hooks.process = MdProcess;
    hooks.init = HookInit;
    SetVpssMotionHooks(hooks);
    return 0;
}

int32_t MdSenderStart()
{
    if (SenderStarted) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(SenderLock);
        // Reset before the thread is created; after an earlier MdStop the flag is still true and a
        // new sender would end after its first round.
        SenderStop = false;
    }
    if (pthread_create(&SenderThread, nullptr, MdSnapshotSenderThread, nullptr) != 0) {
        LOGE("MdSenderStart: the snapshot sender cannot start");
        return -1;
    }
    SenderStarted = true;
    return 0;
}

// Ends the sender, removes the hooks and frees the detector last; taking MdLock for that waits for
// a section of MdProcess that is still running.
void MdStop()
{
    if (SenderStarted) {
        {
            std::lock_guard<std::mutex> g(SenderLock);
            // Set under SenderLock so the notification cannot fall between the sender's test of
            // the flag and its going to sleep.
            SenderStop = true;
        }
        SenderWake.notify_all();
        // May take as long as an upload that is already under way.
        pthread_join(SenderThread, nullptr);
        SenderStarted = false;
    }
    SetVpssMotionHooks(VpssMotionHooks{});
    LockedSection g;
    if (Inited) {
        UninitLocked();
    }
}

MdSettings MdCurrentSettings()
{
    std::lock_guard<std::mutex> g(MdLock);
    return Settings;
}

// Returns false and leaves *attr alone while no detector is running.
bool MdCurrentAttr(MD_ATTR_S *attr)
{
    std::lock_guard<std::mutex> g(MdLock);
    if (!Inited || attr == nullptr) return false;
    *attr = Attr;
    return true;
}

void MdResetForTests()
{
    MdStop();
    LockedSection g;
    Settings = MdSettings{};
    EnableFlag.store(false);
    ReinitRequested = false;
    SnapshotRequested.store(false);
    FramesSeen = LastRefFrame = Results = 0;
    RefTaken = false;
    MinArea = MaxArea = 0;
    // Resets the calling thread only. Another thread keeps its handled count, and with Results
    // back at 0 it passes over new results until Results exceeds that count.
    Local = ThreadState{};
}
