// Motion detection: the motion library on one processing channel, the EVENT line,
// outlines drawn into the video, and snapshot uploads; get_md / set_md.
#pragma once

#include <jansson.h>

#include <cstdint>

#include "hi_platform.h"

constexpr uint32_t kMdBlobSize = 3052;       // the library's connected-component record
constexpr uint32_t kMdEventIntervalFrames = 60;

// Settings (store keys in md.cpp). Guarded by the motion lock; md_enable is also
// kept in an atomic for the handler threads' per-frame look.
struct MdSettings {
    bool enable = false;
    uint32_t areaThr = 30000;
    bool sendSnapshot = false;
    uint32_t snapshotInterval = 1;
    bool rects = false;
    bool logs = false;
    uint32_t rectColor = 0xFF0000;
    uint32_t frameInt = 30;
    uint32_t frameShift = 1;
    double maxRectRatio = 8.0;
    char snapUrl[128] = "";
    int32_t alg = 0;
    int32_t sad = 0;
    int32_t sadCtl = 4;
    uint16_t sadThr = 200;
};

void MdLoadSettings();
int32_t MdInit(uint32_t width, uint32_t height);
void MdUninit();
void MdReinit(MD_ATTR_S *attr);
int32_t MdProcess(const VIDEO_FRAME_INFO_S *frame, int32_t vpssChn);
void MdAreaRange(const IVE_CCBLOB_S *blob, uint32_t *min, uint32_t *max);
void *MdSnapshotSenderThread(void *arg);
bool MdEnabled();

json_t *GetMdParamsFromJSON();
json_t *SetMdParamsFromJSON(json_t *data);
// Not reachable by command: the library's own parameters.
json_t *GetMdAlgParamsFromJSON();
json_t *SetMdAlgParamsFromJSON(json_t *data);
uint16_t MdLevelStep(uint16_t a, uint16_t b, uint16_t c);

// Start-up and shutdown. MdStart (before the pipeline: settings, then the handler
// hooks, so MdInit sees the stored library parameters); MdSenderStart once the
// handlers run; MdStop after the handlers stopped: joins the sender, releases MD.
int32_t MdStart();
int32_t MdSenderStart();
void MdStop();

// For tests: a copy of the settings, and the channel attributes MdInit made.
MdSettings MdCurrentSettings();
bool MdCurrentAttr(MD_ATTR_S *attr);
// Back to the defaults, MD released (tests run several scenarios in one process).
void MdResetForTests();
