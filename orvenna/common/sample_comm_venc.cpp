// Encoder helpers of the media sample layer: encoder channels with their rate
// control and GOP, the encoder stream pump that feeds the RTSP server, and
// JPEG snapshots.
#include "sample_comm_venc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dbus.h"
#include "logger.h"
#include "rtsputils.h"
#include "sample_comm.h"
#include "sample_comm_print.h"

// Turns a sample rate mode, picture size and frame rate into encoder channel attributes, creates
// the channels from them and moves their output onward. One pump thread polls the running
// channels, sorts the packs by NAL type and hands slices to the frame rings and parameter sets to
// a cache; an atomic flag and a wake pipe stop it. A second, optional thread takes frames from
// VPSS and sends them to the encoder together with QP tables. Snapshots poll their own JPEG
// channel under a lock per channel. Channels must exist before the pump starts, because it fetches
// their descriptors once at the beginning and ends if one is missing.
static const char kLogFile[] = "sample_comm_venc.c";


// Returned as it is by SampleVencBuildChnAttr for an unknown payload, so a caller can tell that
// case from the plain -1 of the other failures there.
static constexpr int32_t kErrVencNotSupport = static_cast<int32_t>(0xA0088008u);

// ------------------------------------------------------------ rate tables

namespace {

// Platform rate-control type per sample mode: H.264, H.265, MJPEG (-1 refused).
struct RcModeRow {
    int32_t h264, h265, mjpeg;
};
// The sample mode is used directly as the index, so the rows must stay in the order of the mode
// values. The H.264 and H.265 columns are filled in every row; -1 occurs for MJPEG alone, and
// SampleVencBuildChnAttr relies on that.
constexpr RcModeRow kRcModes[] = {
    {VENC_RC_MODE_H264CBR, VENC_RC_MODE_H265CBR, VENC_RC_MODE_MJPEGCBR},      // 0 CBR
    {VENC_RC_MODE_H264VBR, VENC_RC_MODE_H265VBR, VENC_RC_MODE_MJPEGVBR},      // 1 VBR
    {VENC_RC_MODE_H264CVBR, VENC_RC_MODE_H265CVBR, -1},                       // 2 CVBR
    {VENC_RC_MODE_H264AVBR, VENC_RC_MODE_H265AVBR, -1},                       // 3 AVBR
    {VENC_RC_MODE_H264QPMAP, VENC_RC_MODE_H265QPMAP, -1},                     // 4 QPMAP
    {VENC_RC_MODE_H264FIXQP, VENC_RC_MODE_H265FIXQP, VENC_RC_MODE_MJPEGFIXQP},  // 5 FIXQP
    {VENC_RC_MODE_H264QVBR, VENC_RC_MODE_H265QVBR, -1},                       // 6 QVBR
};

// Bit rate F * perFps / 30 + base (kbit/s); perFps 0 gives a fixed rate.
struct Rate {
    uint32_t perFps, base;
};
// Columns: H.264 CBR, VBR, AVBR, QVBR, then H.265 CBR, VBR, AVBR, QVBR.
struct RateRow {
    int32_t picSize;  // -1: every other code
    Rate col[8];
};
constexpr Rate R(uint32_t a, uint32_t b) { return {a, b}; }
constexpr Rate F(uint32_t v) { return {0, v}; }
// Looked up by picSize, not by position, so the order is free except for the last row, which
// RateRowFor uses as the default.
constexpr RateRow kRateRows[] = {
    {1, {F(512), R(2048, 15360), R(2048, 15360), R(1024, 2048), F(256), R(2048, 15360), R(2048, 15360), R(2048, 15360)}},
    {2, {R(512, 1024), R(512, 1024), R(512, 1024), R(512, 1024), R(512, 1024), R(512, 1024), R(512, 1024), R(512, 1024)}},
    {6, {R(1024, 2048), R(1024, 6144), R(1024, 2048), R(1024, 2048), R(1024, 2048), R(1024, 2048), R(1024, 2048),
         R(1024, 2048)}},
    {7, {R(2048, 2048), R(2048, 2048), R(2048, 2048), R(2048, 2048), R(2048, 2048), R(2048, 4096), R(2048, 2048),
         R(2048, 2048)}},
    {11, {R(3072, 3072), R(3072, 3072), R(3072, 3072), R(3072, 3072), R(3072, 3072), R(3072, 3072), R(3072, 3072),
          R(3072, 3072)}},
    {16, {R(5120, 5120), R(5120, 5120), R(5120, 5120), R(5120, 5120), R(5120, 5120), R(2048, 15360), R(5120, 5120),
          R(5120, 5120)}},
    {19, {F(512), R(2048, 15360), R(5120, 10240), R(5120, 10240), F(256), R(2048, 15360), R(2048, 15360),
          R(5120, 10240)}},
    {20, {F(512), R(2048, 15360), R(5120, 20480), R(5120, 20480), F(256), R(2048, 15360), R(2048, 15360),
          R(5120, 20480)}},
    {-1, {F(512), R(2048, 15360), R(2048, 15360), R(2048, 15360), F(256), R(2048, 15360), R(2048, 15360),
          R(2048, 15360)}},
};

const RateRow &RateRowFor(int32_t picSize)
{
    for (const RateRow &row : kRateRows) {
        if (row.picSize == picSize) {
            return row;
        }
    }
    // No row matched, so the -1 row at the end answers. A row added after it would silently become
    // the default.
    return kRateRows[std::size(kRateRows) - 1];
}

// Column of a sample mode in the rate table, -1 for modes without one.
int RateColumn(int32_t rcMode)
{
    switch (rcMode) {
    case SAMPLE_RC_CBR: return 0;
    case SAMPLE_RC_VBR: return 1;
    case SAMPLE_RC_AVBR: return 2;
    case SAMPLE_RC_QVBR: return 3;
    case SAMPLE_RC_CVBR: return 1;  // CVBR takes the VBR maximum
    default: return -1;
    }
}

// GOP table: mode and its three words.
struct GopRow {
    int32_t mode;
    int32_t w0, w1, w2;
};
// SAMPLE_COMM_VENC_GetGopAttr searches this by mode. ADVSMARTP has no row and is refused there,
// though a caller may still pass such a GOP of its own to SampleVencBuildChnAttr.
constexpr GopRow kGopRows[] = {
    {VENC_GOPMODE_NORMALP, 2, 0, 0},    // IPQpDelta
    {VENC_GOPMODE_DUALP, 3, 2, 4},      // SPInterval, SPQpDelta, IPQpDelta
    {VENC_GOPMODE_SMARTP, 90, 4, 2},    // BgInterval, BgQpDelta, ViQpDelta
    {VENC_GOPMODE_BIPREDB, 2, -2, 3},   // B frames, B QP delta, IPQpDelta
};

// Rounds up to a multiple of a, which must not be zero but need not be a power of two. Align(1080,
// 16) is 1095 / 16 * 16 = 1088.
uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

// Yields -1 both for a mode outside the table and for a payload without a column; PT_JPEG falls
// under the latter, as it has no rate control.
int32_t SampleRcModeToPlatform(int32_t payload, int32_t rcMode)
{
    if (rcMode < 0 || rcMode >= static_cast<int32_t>(std::size(kRcModes))) {
        return -1;
    }
    switch (payload) {
    case PT_H264: return kRcModes[rcMode].h264;
    case PT_H265: return kRcModes[rcMode].h265;
    case PT_MJPEG: return kRcModes[rcMode].mjpeg;
    default: return -1;
    }
}

// A result of 0 means that no rate applies: the mode has no column or the payload is not a video
// or MJPEG one. MJPEG reads the H.264 columns.
uint32_t SampleVencBitRate(int32_t payload, int32_t rcMode, int32_t picSize, uint32_t fps)
{
    int col = RateColumn(rcMode);
    if (col < 0) {
        return 0;
    }
    if (payload == PT_H265) {
        col += 4;
    } else if (payload != PT_H264 && payload != PT_MJPEG) {
        return 0;
    }
    const Rate &r = RateRowFor(picSize).col[col];
    // Multiplying before dividing keeps the precision at frame rates other than 30. For picSize 2,
    // H.264 CBR and 25 fps: 25 * 512 / 30 = 426, plus 1024 gives 1450 kbit/s.
    return fps * r.perFps / 30 + r.base;
}

int32_t SAMPLE_COMM_VENC_GetGopAttr(int32_t gopMode, VENC_GOP_ATTR_S *gop)
{
    if (gop == nullptr) {
        return -1;
    }
    for (const GopRow &row : kGopRows) {
        if (row.mode == gopMode) {
            // Clearing the whole record first leaves no stale bytes beyond the three words. On an
            // unknown mode this is not reached and the caller's record stays as it was.
            memset(gop, 0, sizeof *gop);
            gop->enGopMode = static_cast<VENC_GOP_MODE_E>(row.mode);
            gop->au32Word[0] = static_cast<HI_U32>(row.w0);
            // A negative delta such as the -2 of BIPREDB is stored as its two's complement bits,
            // so the signed field that overlays this word reads -2 again.
            gop->au32Word[1] = static_cast<HI_U32>(row.w1);
            gop->au32Word[2] = static_cast<HI_U32>(row.w2);
            return 0;
        }
    }
    VENC_PRT("not support the gop mode !\n");
    return -1;
}

// ------------------------------------------------------- encoder channels

int32_t SampleVencBuildChnAttr(int32_t payload, int32_t picSize, int32_t rcMode, uint32_t profile, bool shareBuf,
                               const VENC_GOP_ATTR_S *gopIn, uint32_t fps, VENC_CHN_ATTR_S *attr)
{
    // The payload and size checks come before attr is touched, so these failures leave it
    // unchanged; later ones leave it partly filled. attr itself must not be null.
    if (payload != PT_H264 && payload != PT_H265 && payload != PT_JPEG && payload != PT_MJPEG) {
        VENC_PRT("cann't support this enType (%d) in this version!\n", payload);
        return kErrVencNotSupport;
    }
    SIZE_S size = {};
    if (SAMPLE_COMM_SYS_GetPicSize(picSize, &size) != 0) {
        VENC_PRT("Get picture size failed!\n");
        return -1;
    }
    VENC_GOP_ATTR_S gop = {};
    if (gopIn != nullptr) {
        // Works on a copy, so the change of GOP mode further down does not reach the caller's
        // record. Without gopIn the GOP is all zero.
        gop = *gopIn;
    }
    memset(attr, 0, sizeof *attr);
    VENC_ATTR_S &v = attr->stVencAttr;
    v.enType = static_cast<PAYLOAD_TYPE_E>(payload);
    v.u32MaxPicWidth = size.u32Width;
    v.u32MaxPicHeight = size.u32Height;
    v.u32PicWidth = size.u32Width;
    v.u32PicHeight = size.u32Height;
    v.bByFrame = HI_TRUE;
    bool isVideo = payload == PT_H264 || payload == PT_H265;
    if (isVideo) {
        // Video gets three quarters of a byte per pixel, still pictures one byte per pixel of the
        // size rounded up to 16. For 1920x1080 that is 1555200 bytes here, already a multiple of
        // 64, against 1920 * 1088 = 2088960 in the other branch.
        v.u32BufSize = Align(size.u32Width * size.u32Height * 3 / 4, 64);
    } else {
        v.u32BufSize = Align(size.u32Width, 16) * Align(size.u32Height, 16);
    }

    // Has to run before the profile is stored below. H.265 keeps a profile of 0 even with BIPREDB.
    if (payload == PT_H264 && gop.enGopMode == VENC_GOPMODE_BIPREDB && profile == 0) {
        VENC_PRT("H.264 base profile not support BIPREDB, so change profile to main profile!\n");
        profile = 1;
    }
    v.u32Profile = profile;

    uint32_t statTime = 1;
    if (gop.enGopMode == VENC_GOPMODE_SMARTP) {
        // The statistics time follows the background interval of the GOP: the 90 from the GOP
        // table gives 3, while the other modes stay at 1.
        statTime = gop.stSmartP.u32BgInterval / 30;
    }

    VENC_RC_ATTR_S &rc = attr->stRcAttr;
    // JPEG leaves before rcMode is looked at, so a still channel accepts any value there, and its
    // GOP record stays zero.
    if (payload == PT_JPEG) {
        v.stAttrJpege.bSupportDCF = HI_FALSE;
        v.stAttrJpege.enReceiveMode = VENC_PIC_RECEIVE_SINGLE;
        return 0;  // no rate control
    }
    if (rcMode < 0 || rcMode >= static_cast<int32_t>(std::size(kRcModes))) {
        VENC_PRT("%s,%d,enRcMode(%d) not support\n", __FUNCTION__, __LINE__, rcMode);
        return -1;
    }
    // After the range check above, the result can be -1 for MJPEG alone. This is why the video
    // path below uses type without testing it again.
    int32_t type = SampleRcModeToPlatform(payload, rcMode);
    if (payload == PT_MJPEG) {
        if (type < 0) {
            VENC_PRT("cann't support other mode(%d) in this version!\n", rcMode);
            return -1;
        }
        rc.enRcMode = static_cast<VENC_RC_MODE_E>(type);
        // MJPEG takes its rate from the H.264 VBR column whatever its own mode is. At picSize 1
        // and 30 fps that is 2048 + 15360 = 17408 kbit/s for CBR and VBR alike; FIXQP does not use
        // it.
        uint32_t rate = SampleVencBitRate(PT_H264, SAMPLE_RC_VBR, picSize, fps);
        if (type == VENC_RC_MODE_MJPEGCBR) {
            rc.stMjpegCbr = {statTime, fps, fps, rate};
        } else if (type == VENC_RC_MODE_MJPEGVBR) {
            rc.stMjpegVbr = {statTime, fps, fps, rate};
        } else {
            rc.stMjpegFixQp = {fps, fps, 95};
        }
        return 0;
    }

    if (rcMode == SAMPLE_RC_QPMAP && gop.enGopMode == VENC_GOPMODE_ADVSMARTP) {
        VENC_PRT("advsmartp not support QPMAP, so change gopmode to smartp!\n");
        gop.enGopMode = VENC_GOPMODE_SMARTP;
    }
    if (payload == PT_H264) {
        v.stAttrH264e.bRcnRefShareBuf = shareBuf ? HI_TRUE : HI_FALSE;
    } else {
        v.stAttrH265e.bRcnRefShareBuf = shareBuf ? HI_TRUE : HI_FALSE;
    }
    // Stored only now, after the possible switch from ADVSMARTP to SMARTP, so the platform sees
    // the corrected mode.
    attr->stGopAttr = gop;

    rc.enRcMode = static_cast<VENC_RC_MODE_E>(type);
    uint32_t rate = SampleVencBitRate(payload, rcMode, picSize, fps);
    const uint32_t gopLen = 30;
    // The H.264 and H.265 records of a mode share one layout.
    switch (rcMode) {
    case SAMPLE_RC_CBR: rc.stH264Cbr = {gopLen, statTime, fps, fps, rate}; break;
    case SAMPLE_RC_VBR: rc.stH264Vbr = {gopLen, statTime, fps, fps, rate}; break;
    case SAMPLE_RC_AVBR: rc.stH264AVbr = {gopLen, statTime, fps, fps, rate}; break;
    case SAMPLE_RC_QVBR: rc.stH264QVbr = {gopLen, statTime, fps, fps, rate}; break;
    case SAMPLE_RC_CVBR:
        // The last two fields take the rate and a third of it, rounded down: 17408 gives 5802.
        rc.stH264CVbr = {gopLen, statTime, fps, fps, rate, 0, 1, rate, rate / 3};
        break;
    case SAMPLE_RC_FIXQP: rc.stH264FixQp = {gopLen, fps, fps, 25, 30, 32}; break;
    // The exception to the shared layout: the H.265 record ends with an extra field for the map
    // mode, so each payload needs its own initializer.
    case SAMPLE_RC_QPMAP:
        if (payload == PT_H264) {
            rc.stH264QpMap = {gopLen, statTime, fps, fps};
        } else {
            rc.stH265QpMap = {gopLen, statTime, fps, fps, VENC_RC_QPMAP_MODE_MEANQP};
        }
        break;
    default: break;
    }
    return 0;
}

// Sets the re-encode limit to 0 for CBR and VBR video by reading the current parameters, changing
// one field and writing them back, which preserves the rest. The channel must already exist. Other
// rate modes return 0 without a write.
int32_t SAMPLE_COMM_VENC_CloseReEncode(VENC_CHN chn)
{
    VENC_CHN_ATTR_S attr;
    if (HI_MPI_VENC_GetChnAttr(chn, &attr) != HI_SUCCESS) {
        VENC_PRT("GetChnAttr failed!\n");
        return -1;
    }
    VENC_RC_PARAM_S param;
    if (HI_MPI_VENC_GetRcParam(chn, &param) != HI_SUCCESS) {
        VENC_PRT("GetRcParam failed!\n");
        return -1;
    }
    // The parameter records overlay each other, so the member has to be picked by the mode the
    // channel really runs in, not by what the caller asked for.
    switch (attr.stRcAttr.enRcMode) {
    case VENC_RC_MODE_H264CBR: param.stParamH264Cbr.s32MaxReEncodeTimes = 0; break;
    case VENC_RC_MODE_H264VBR: param.stParamH264Vbr.s32MaxReEncodeTimes = 0; break;
    case VENC_RC_MODE_H265CBR: param.stParamH265Cbr.s32MaxReEncodeTimes = 0; break;
    case VENC_RC_MODE_H265VBR: param.stParamH265Vbr.s32MaxReEncodeTimes = 0; break;
    default: return 0;
    }
    if (HI_MPI_VENC_SetRcParam(chn, &param) != HI_SUCCESS) {
        VENC_PRT("SetRcParam failed!\n");
        return -1;
    }
    return 0;
}

// The frame rate comes from the type of the first sensor, so that must be configured beforehand.
// The channel exists on the platform but takes no frames until SAMPLE_COMM_VENC_Start turns
// reception on. Error values are mixed: -1, the not-supported code or a platform code.
int32_t SAMPLE_COMM_VENC_Creat(VENC_CHN chn, int32_t payload, int32_t picSize, int32_t rcMode, uint32_t profile,
                               bool shareBuf, const VENC_GOP_ATTR_S *gop)
{
    // Needed here for the log line and an early exit; SampleVencBuildChnAttr looks the size up
    // again for itself.
    SIZE_S size = {};
    if (SAMPLE_COMM_SYS_GetPicSize(picSize, &size) != 0) {
        VENC_PRT("Get picture size failed!\n");
        return -1;
    }
    ViConfig config = {};
    SAMPLE_COMM_VI_GetSensorInfo(&config);
    int32_t sensorType = config.infos[0].sensorType;
    if (sensorType == kSampleSensorUnset) {
        VENC_PRT("Not set SENSOR%d_TYPE !\n", 0);
        return 0;
    }
    uint32_t fps = 0;
    if (SAMPLE_COMM_VI_GetFrameRateBySensor(sensorType, &fps) != 0) {
        VENC_PRT("SAMPLE_COMM_VI_GetFrameRateBySensor failed!\n");
        return -1;
    }
    LOGD("SAMPLE_COMM_VENC_Creat:\nChn: %d\nPayload: %d\nResolution: %dx%d\nProfile: %d\nFramerate: %d\n"
         "*****************************",
         chn, payload, size.u32Width, size.u32Height, profile, fps);

    VENC_CHN_ATTR_S attr;
    int32_t ret = SampleVencBuildChnAttr(payload, picSize, rcMode, profile, shareBuf, gop, fps, &attr);
    if (ret != 0) {
        return ret;
    }
    ret = HI_MPI_VENC_CreateChn(chn, &attr);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_VENC_CreateChn [%d] faild with %#x! ===\n", chn, ret);
        return ret;
    }
    ret = SAMPLE_COMM_VENC_CloseReEncode(chn);
    if (ret != HI_SUCCESS) {
        // Gives the new channel back, so that a failed call leaves none behind and the same number
        // can be created again.
        HI_MPI_VENC_DestroyChn(chn);
        return ret;
    }
    return 0;
}

// Creates the channel and opens it for frames. Whatever code the creation returned is logged and
// reduced to -1.
int32_t SAMPLE_COMM_VENC_Start(VENC_CHN chn, int32_t payload, int32_t picSize, int32_t rcMode, uint32_t profile,
                               bool shareBuf, const VENC_GOP_ATTR_S *gop)
{
    int32_t ret = SAMPLE_COMM_VENC_Creat(chn, payload, picSize, rcMode, profile, shareBuf, gop);
    if (ret != HI_SUCCESS) {
        VENC_PRT("SAMPLE_COMM_VENC_Creat faild with %#x! \n", ret);
        return -1;
    }
    // -1 puts no limit on the number of frames, as a video channel needs;
    // SAMPLE_COMM_VENC_SnapProcess passes a picture count in the same field.
    VENC_RECV_PIC_PARAM_S recv = {-1};
    ret = HI_MPI_VENC_StartRecvFrame(chn, &recv);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_VENC_StartRecvPic faild with %#x! \n", ret);
        return -1;
    }
    return 0;
}

int32_t SAMPLE_COMM_VENC_Stop(VENC_CHN chn)
{
    // Reception has to end before the channel may be destroyed. If this step fails, the channel is
    // not destroyed and the caller gets -1.
    int32_t ret = HI_MPI_VENC_StopRecvPic(chn);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_VENC_StopRecvPic vechn[%d] failed with %#x!\n", chn, ret);
        return -1;
    }
    ret = HI_MPI_VENC_DestroyChn(chn);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_VENC_DestroyChn vechn[%d] failed with %#x!\n", chn, ret);
        return -1;
    }
    return 0;
}

int32_t SAMPLE_COMM_VENC_GetFilePostfix(int32_t payload, char *out, size_t capacity)
{
    const char *text = nullptr;
    switch (payload) {
    case PT_JPEG: text = ".jpg"; break;
    case PT_H264: text = ".h264"; break;
    case PT_H265: text = ".h265"; break;
    case PT_MJPEG: text = ".mjp"; break;
    default: VENC_PRT("payload type err!\n"); return -1;
    }
    if (out == nullptr || capacity == 0) {
        return -1;
    }
    // Cuts the text to fit and always terminates it: ".h264" needs 6 bytes, and a capacity of 4
    // gives ".h2". The payload is checked first, so a wrong one leaves out untouched.
    snprintf(out, capacity, "%s", text);
    return 0;
}

int32_t SAMPLE_COMM_VENC_SaveStream(FILE *file, const VENC_STREAM_S *stream)
{
    for (HI_U32 i = 0; i < stream->u32PackCount; i++) {
        const VENC_PACK_S &p = stream->pstPack[i];
        printf(" -> SaveStream with stream pack: len=%u, offset=%u, adr=%p\n", p.u32Len, p.u32Offset,
               static_cast<void *>(p.pu8Addr));
        // The payload of a pack starts u32Offset bytes in: length 100 with offset 4 writes 96
        // bytes. An offset past the length would make the unsigned difference below wrap to a huge
        // number.
        if (p.u32Offset > p.u32Len) {
            continue;
        }
        fwrite(p.pu8Addr + p.u32Offset, p.u32Len - p.u32Offset, 1, file);
        fflush(file);
    }
    return 0;
}

namespace {

constexpr int32_t kQpmapMaxChannels = 2;

// The per-channel arrays run in parallel: index i names one VPSS channel, the encoder channel it
// feeds and its two tables. Only running is atomic. The other fields are written before the thread
// starts and the tables freed after it has been joined, so nothing may change them in between.
struct QpmapSendFrameArg {
    std::atomic<bool> running{false};
    VPSS_GRP grp = 0;
    int32_t count = 0;
    VPSS_CHN vpssChns[kQpmapMaxChannels] = {};
    VENC_CHN vencChns[kQpmapMaxChannels] = {};
    SIZE_S sizes[kQpmapMaxChannels] = {};
    uint64_t qpPhy[kQpmapMaxChannels] = {};
    void *qpVir[kQpmapMaxChannels] = {};
    uint64_t skipPhy[kQpmapMaxChannels] = {};
    void *skipVir[kQpmapMaxChannels] = {};
    uint32_t tableSize[kQpmapMaxChannels] = {};
};

// One instance serves the process, so one sender can run at a time. Static storage starts zeroed,
// which lets a null table pointer mean "not allocated".
QpmapSendFrameArg QpmapArg;
pthread_t QpmapThread;

// Walks all slots rather than count, and skips null ones, so it also cleans up after an allocation
// that stopped halfway. Clearing the pointers makes a second call free nothing.
void FreeQpmapTables(QpmapSendFrameArg *a)
{
    for (int32_t i = 0; i < kQpmapMaxChannels; i++) {
        if (a->qpVir[i] != nullptr) HI_MPI_SYS_MmzFree(a->qpPhy[i], a->qpVir[i]);
        if (a->skipVir[i] != nullptr) HI_MPI_SYS_MmzFree(a->skipPhy[i], a->skipVir[i]);
        a->qpVir[i] = a->skipVir[i] = nullptr;
    }
}

}  // namespace

// Takes a frame from each VPSS channel in turn, attaches the two tables and sends it to the paired
// encoder channel. The flag is tested between channels as well, so a stop does not have to wait
// for the full round.
void *SAMPLE_COMM_QpmapSendFrameProc(void *argp)
{
    auto *a = static_cast<QpmapSendFrameArg *>(argp);
    prctl(PR_SET_NAME, "QpmapSendFrame", 0, 0, 0);
    while (a->running.load()) {
        for (int32_t i = 0; i < a->count && a->running.load(); i++) {
            VIDEO_FRAME_INFO_S frame;
            // Waits up to 1000 ms. A time-out moves on to the next channel, so one silent source
            // delays the others but does not end the thread.
            if (HI_MPI_VPSS_GetChnFrame(a->grp, a->vpssChns[i], &frame, 1000) != HI_SUCCESS) {
                continue;
            }
            // Both tables are filled with one value across the whole picture, so every block gets
            // the same treatment. The CPU writes through the virtual address, while the encoder is
            // given the physical one below.
            memset(a->qpVir[i], 0x5E, a->tableSize[i]);
            memset(a->skipVir[i], 0x88, a->tableSize[i]);
            USER_FRAME_INFO_S user = {};
            user.stUserFrame = frame;
            user.stUserRcInfo.bQpMapValid = HI_TRUE;
            user.stUserRcInfo.bSkipWeightValid = HI_TRUE;
            user.stUserRcInfo.u32BlkQpMapMode = 0;
            user.stUserRcInfo.u64QpMapPhyAddr = a->qpPhy[i];
            user.stUserRcInfo.u64SkipWeightPhyAddr = a->skipPhy[i];
            int32_t ret = HI_MPI_VENC_SendFrameEx(a->vencChns[i], &user, -1);
            if (ret != HI_SUCCESS) {
                VENC_PRT("HI_MPI_VENC_SendFrameEx failed with %#x!\n", ret);
            }
            // Runs whether or not the send worked. A frame that is not given back stays taken from
            // the VPSS channel, which would soon run out of them.
            HI_MPI_VPSS_ReleaseChnFrame(a->grp, a->vpssChns[i], &frame);
        }
    }
    return nullptr;
}

int32_t SAMPLE_COMM_VENC_StartQpmapSendFrame(VPSS_GRP grp, const VPSS_CHN *vpssChns, const VENC_CHN *vencChns,
                                             int32_t count, const SIZE_S *sizes)
{
    if (count > kQpmapMaxChannels) {
        VENC_PRT("Current func'SAMPLE_COMM_QpmapSendFrameProc' not support Venc channal num(%d) > %d\n", count,
                 kQpmapMaxChannels);
        return -1;
    }
    // The tables of a running sender must not be replaced under its thread, so a second start is
    // refused until SAMPLE_COMM_VENC_StopQpmapSendFrame has run.
    if (QpmapArg.running.load() || count <= 0) {
        return -1;
    }
    QpmapArg.grp = grp;
    QpmapArg.count = count;
    for (int32_t i = 0; i < count; i++) {
        QpmapArg.vpssChns[i] = vpssChns[i];
        QpmapArg.vencChns[i] = vencChns[i];
        QpmapArg.sizes[i] = sizes[i];
        // One byte per 16x16 block.
        uint32_t blocks = ((sizes[i].u32Width + 15) / 16) * ((sizes[i].u32Height + 15) / 16);
        // Partial blocks at the edges count as whole ones: 1920x1080 gives 120 * 68 = 8160 bytes
        // for each of the two tables.
        QpmapArg.tableSize[i] = blocks;
        if (HI_MPI_SYS_MmzAlloc(&QpmapArg.qpPhy[i], &QpmapArg.qpVir[i], "QpMap", nullptr, blocks) != HI_SUCCESS ||
            HI_MPI_SYS_MmzAlloc(&QpmapArg.skipPhy[i], &QpmapArg.skipVir[i], "SkipWeight", nullptr, blocks) !=
                HI_SUCCESS) {
            VENC_PRT("HI_MPI_SYS_MmzAlloc err!\n");
            FreeQpmapTables(&QpmapArg);
            return -1;
        }
        VPSS_CHN_ATTR_S chn;
        if (HI_MPI_VPSS_GetChnAttr(grp, vpssChns[i], &chn) == HI_SUCCESS) {
            // VPSS keeps frames for HI_MPI_VPSS_GetChnFrame only when the depth is not zero. A
            // failure here does not stop the start.
            chn.u32Depth = 3;
            HI_MPI_VPSS_SetChnAttr(grp, vpssChns[i], &chn);
        }
    }
    // Must be set before the thread exists, or the thread could see false and leave its loop at
    // once.
    QpmapArg.running.store(true);
    if (pthread_create(&QpmapThread, nullptr, SAMPLE_COMM_QpmapSendFrameProc, &QpmapArg) != 0) {
        QpmapArg.running.store(false);
        FreeQpmapTables(&QpmapArg);
        return -1;
    }
    return 0;
}

int32_t SAMPLE_COMM_VENC_StopQpmapSendFrame()
{
    if (QpmapArg.running.load()) {
        QpmapArg.running.store(false);
        // The join comes before the free because the thread writes into the tables until it ends.
        // A true flag implies a created thread, as a failed start resets it.
        pthread_join(QpmapThread, nullptr);
        FreeQpmapTables(&QpmapArg);
    }
    return 0;
}

// ------------------------------------------------------------ stream pump

namespace {

VencStreamRingArg PumpArg;
pthread_t PumpThread;
// A plain bool without a lock, so SAMPLE_COMM_VENC_StartGetStreamRing and
// SAMPLE_COMM_VENC_StopGetStreamRing must not run at the same time.
bool PumpThreadStarted = false;
std::mutex PumpHooksLock;
VencPumpHooks PumpHooks;
std::atomic<uint64_t> PumpPasses{0};
std::atomic<bool> PumpAlive{false};
// -1 means that no pipe is open. The pump polls the read end next to the encoder descriptors, and
// the stop call writes one byte to the other end.
int PumpWakePipe[2] = {-1, -1};
std::atomic<VencPushObserver> PushObserver{nullptr};

// Pushes one slice into ring k and reports it to the observer if the ring took it. The observer
// runs on the calling thread, here the pump, so a slow one holds up all streams.
void PushSlice(int32_t k, const uint8_t *bytes, uint32_t len, int32_t key, uint64_t pts)
{
    VencPushObserver fn = PushObserver.load(std::memory_order_relaxed);
    uint64_t pushedUs = 0;
    if (fn != nullptr) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Read before the push, so the time does not include the push itself, and skipped when
        // nobody observes. 12 s and 345678000 ns become 12345678 microseconds.
        pushedUs = static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    }
    if (FrameRingPushVideo(k, bytes, static_cast<int32_t>(len), key, pts) == 0 && fn != nullptr) {
        fn(k, pts, key, pushedUs);
    }
}

// Hands out a copy, so the hooks are called without holding the lock and a hook may itself call
// SAMPLE_COMM_VENC_SetPumpHooks.
VencPumpHooks CurrentHooks()
{
    std::lock_guard<std::mutex> lock(PumpHooksLock);
    return PumpHooks;
}

}  // namespace

// A null pointer turns observation off. A slice already being pushed may still reach the previous
// function, as PushSlice loads the pointer once per slice.
void SAMPLE_COMM_VENC_SetPushObserver(VencPushObserver fn) { PushObserver.store(fn); }

// May be called while the pump runs. The pump works on its own copy and picks up the new hooks at
// its next refresh, every 15th or 350th pass; loadNightModeThresholds is called just once, when
// the pump starts.
void SAMPLE_COMM_VENC_SetPumpHooks(const VencPumpHooks &hooks)
{
    std::lock_guard<std::mutex> lock(PumpHooksLock);
    PumpHooks = hooks;
}

// Detects an exposure that keeps jumping between two ISO values. The first two distinct values are
// remembered, 0 marking a free slot, and each jump between them counts as a flip. From a zeroed
// state, 100, 200, 100, 200 gives flips 0, 0, 1, 2, so with steady alternation the 23rd check is
// the first to reach 21 and return true. It stays true on later calls until the value settles.
bool BadIsoWatchdogStep(BadIsoWatchdog *w, uint32_t iso)
{
    if (iso == w->last) {
        w->steady++;
    } else {
        // "Steady" counts unchanged checks in a row.
        w->steady = 0;
        if (w->firstIso == 0) {
            w->firstIso = iso;
        } else if (w->secondIso == 0) {
            w->secondIso = iso;
        } else if (iso == w->firstIso) {
            w->flips++;
        } else if (iso == w->secondIso) {
            if (w->last == w->firstIso) {
                w->flips++;
            }
        } else if (w->last == w->secondIso) {
            // Leaving the second value for a third one still counts as a flip; leaving the first
            // one for a third does not.
            w->flips++;
        } else if (w->last != w->firstIso) {
            // Two different values in a row that are neither of the remembered pair mean the pair
            // is out of date. Both slots are freed to learn a new pair, while the flips counted so
            // far remain.
            w->firstIso = 0;
            w->secondIso = 0;
        }
    }
    w->last = iso;
    // The fourth unchanged check in a row means the exposure has settled, which wipes the flips.
    if (w->steady > 3) {
        w->flips = 0;
        w->steady = 0;
    }
    return w->flips > 20;
}

// Sorts the packs of one stream by the NAL type in their first header byte. k is the position in
// the pump's channel list, not the encoder channel number. Only the first NAL unit of a pack is
// looked at, so each pack must hold a single one.
int32_t SAMPLE_COMM_VENC_DispatchNalUnits(int32_t k, const VENC_STREAM_S *stream, bool h265)
{
    // Only two video rings exist; a further stream is encoded but not served.
    static std::atomic<uint32_t> loggedRings{0};
    bool hasRing = k >= 0 && k < kVideoRings;
    if (!hasRing && k >= 0 && k < 32) {
        uint32_t bit = 1u << k;
        // fetch_or returns the earlier bits, so the warning appears once per stream for the life
        // of the process. k = 3 uses bit 8; from 32 on the shift would be undefined, which is why
        // such streams are left out above.
        if ((loggedRings.fetch_or(bit) & bit) == 0) {
            LOGW("Video stream %d has no ring: its frames are not served", k);
        }
    }
    for (HI_U32 i = 0; i < stream->u32PackCount; i++) {
        const VENC_PACK_S &p = stream->pstPack[i];
        if (p.pu8Addr == nullptr || p.u32Offset >= p.u32Len) {
            continue;
        }
        const uint8_t *bytes = p.pu8Addr + p.u32Offset;
        uint32_t len = p.u32Len - p.u32Offset;
        // Requires the four-byte start code 00 00 00 01 and at least one byte after it, the one
        // that holds the type. Packs with the three-byte form are skipped.
        if (len < 5 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 1) {
            continue;
        }
        if (h265) {
            // Slices go to the ring; H.265 parameter sets have no place in the H.264 cache.
            uint32_t type = (bytes[4] >> 1) & 0x3F;
            // Types below 32 are slices, and 16 to 21 are the random access pictures a decoder can
            // start from. A header byte of 0x26 gives 0x26 >> 1 = 19, an IDR slice, so key is 1;
            // 0x40 gives 32, a VPS.
            if (type < 32) {
                if (hasRing) {
                    int32_t key = (type >= 16 && type <= 21) ? 1 : 0;
                    PushSlice(k, bytes, len, key, p.u64PTS);
                }
            } else if (type < H265E_NALU_VPS || type > H265E_NALU_PPS) {
                // Type 40 is the suffix SEI. Both SEI kinds are expected and dropped without a log
                // line.
                if (type != H265E_NALU_SEI && type != 40) {
                    LOGI("Unexpectable packet type in video stream: %u", type);
                }
            }
            continue;
        }
        // H.264 keeps the type in the low five bits: 0x65 gives 5, an IDR slice, and 0x67 gives 7,
        // an SPS.
        uint32_t type = bytes[4] & 0x1F;
        switch (type) {
        case 1:
        case 5:
            if (hasRing) {
                // Slices keep their start code in the ring, while the parameter sets below are
                // cached without it, hence bytes + 4 there.
                PushSlice(k, bytes, len, type == 5 ? 1 : 0, p.u64PTS);
            }
            break;
        case 6:
            if (hasRing) ParamSetCacheSetSei(k, bytes + 4, static_cast<int32_t>(len - 4));
            break;
        case 7:
            if (hasRing) ParamSetCacheSetSps(k, bytes + 4, static_cast<int32_t>(len - 4));
            break;
        case 8:
            if (hasRing) ParamSetCacheSetPps(k, bytes + 4, static_cast<int32_t>(len - 4));
            break;
        default: LOGI("Unexpectable packet type in video stream: %u", type); break;
        }
    }
    return 0;
}

void *SAMPLE_COMM_VENC_GetVencStreamRingProc(void *argp)
{
    auto *arg = static_cast<VencStreamRingArg *>(argp);
    prctl(PR_SET_NAME, "GetVencStreamRing", 0, 0, 0);
    PumpAlive.store(true);
    // The destructor clears PumpAlive on each way out, including the early returns, so
    // SAMPLE_COMM_VENC_PumpRunning does not report a pump that gave up during setup.
    struct Alive {
        ~Alive() { PumpAlive.store(false); }
    } alive;

    int32_t count = arg->count;
    if (count > kVencPumpMaxChannels || count < 0) {
        printf("[%s]-%d: input count invaild\n", "SAMPLE_COMM_VENC_GetVencStreamRingProc", __LINE__);
        return nullptr;
    }
    // Entry i belongs to channels[i], so skipped channels still take a place; the extra last entry
    // is for the wake pipe.
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    std::vector<bool> isH265(static_cast<size_t>(count), false);
    for (int32_t i = 0; i < count; i++) {
        int32_t chn = arg->channels[i];
        if (chn < 0) {
            fds[i] = {-1, 0, 0};  // a channel that did not start: poll skips it
            continue;
        }
        int fd = HI_MPI_VENC_GetFd(chn);
        if (fd < 0) {
            VENC_PRT("HI_MPI_VENC_GetFd failed with %#x!\n", fd);
            return nullptr;
        }
        fds[i] = {fd, POLLIN, 0};
        VENC_STREAM_BUF_INFO_S bufInfo;
        int32_t ret = HI_MPI_VENC_GetStreamBufInfo(chn, &bufInfo);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_VENC_GetStreamBufInfo failed with %#x!\n", ret);
            return nullptr;
        }
        VENC_CHN_ATTR_S attr;
        // The codec is read once, so a channel must not be recreated with another payload while
        // the pump runs. If the query fails, the stream is treated as H.264.
        if (HI_MPI_VENC_GetChnAttr(chn, &attr) == HI_SUCCESS && attr.stVencAttr.enType == PT_H265) {
            isH265[i] = true;
        }
    }
    // Wakes the wait when the pump is stopped.
    fds[count] = {PumpWakePipe[0], POLLIN, 0};

    VencPumpHooks hooks = CurrentHooks();
    if (hooks.loadNightModeThresholds) {
        hooks.loadNightModeThresholds();
    }
    // Local to the thread, so each start of the pump begins with fresh ISO history.
    BadIsoWatchdog watchdog;
    int allowance = 6;
    int waitMs = 2000;
    bool deadRaised = false;
    VENC_PACK_S *packs = nullptr;
    HI_U32 packCap = 0;

    // n counts passes, not time, and a time-out or an interrupted wait counts too. Starting at 1
    // keeps the exposure hooks out of the very first pass.
    for (uint64_t n = 1; arg->running.load() == 1; n++) {
        PumpPasses.store(n);
        if (n % 15 == 0 || n % 350 == 0) {
            // Refreshed just before the hooks may be used, so one that was replaced or removed is
            // not called from an old copy.
            hooks = CurrentHooks();
        }
        if (n % 15 == 0 && hooks.getExposureInfo) {
            if (BadIsoWatchdogStep(&watchdog, hooks.getExposureInfo(0)) && hooks.onBadIso) {
                hooks.onBadIso();
            }
        }
        if (n % 350 == 0 && hooks.getExposureInfo && hooks.updateNightModeByExposure) {
            hooks.updateNightModeByExposure(hooks.getExposureInfo(1));
        }

        int r = poll(fds.data(), fds.size(), waitMs);
        if (r < 0) {
            if (errno != EINTR) {
                LOGW("SAMPLE_COMM_VENC_GetVencStreamRingProc: select failed!\n");
            }
            continue;
        }
        // Tested before the streams so that a stop wins over waiting video. The byte is left
        // unread; the pipe is closed by the stop call.
        if (fds[count].revents != 0) {
            break;  // stopped
        }
        // Six time-outs of 2 s use up the allowance, so the dead flag is raised after about 12 s,
        // once per outage. From then on the wait doubles: 4, 8, then 16 s, where it stays.
        if (r == 0) {
            if (allowance >= 1) {
                LOGW("Get VENC stream time out, retry %d times...\n", allowance);
                allowance--;
            }
            if (allowance == 0 && !deadRaised) {
                // The supervisor outside restarts us on this signal; meanwhile
                // keep waiting, less often: the video comes back with the frames.
                LOGE("Get VENC stream: no frames after 6 time-outs, raising OrvennaIsDead");
                DbusSetDeadFlag();
                deadRaised = true;
            }
            if (allowance == 0 && waitMs < 16000) {
                waitMs *= 2;
            }
            continue;
        }
        if (deadRaised) {
            LOGI("Get VENC stream: frames again");
        }
        // Any descriptor event ends the outage: the short wait and the full allowance return, and
        // the dead flag can be raised again.
        deadRaised = false;
        waitMs = 2000;
        allowance = 6;
        auto passStart = std::chrono::steady_clock::now();
        bool failed = false;
        for (int32_t i = 0; i < count; i++) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            int32_t chn = arg->channels[i];
            VENC_CHN_STATUS_S status;
            int32_t ret = HI_MPI_VENC_QueryStatus(chn, &status);
            if (ret != HI_SUCCESS) {
                VENC_PRT("HI_MPI_VENC_QueryStatus chn[%d] failed with %#x!\n", chn, ret);
                failed = true;
                break;
            }
            if (status.u32CurPacks == 0) {
                continue;
            }
            if (status.u32CurPacks > packCap) {
                // The array grows to the largest pack count seen and is reused for all channels.
                // The result goes into a separate pointer because realloc leaves the old block
                // valid on failure, and packs must still be freed at the end.
                auto *grown = static_cast<VENC_PACK_S *>(realloc(packs, sizeof(VENC_PACK_S) * status.u32CurPacks));
                if (grown == nullptr) {
                    VENC_PRT("malloc stream pack failed!\n");
                    break;
                }
                packs = grown;
                packCap = status.u32CurPacks;
            }
            VENC_STREAM_S stream = {};
            stream.pstPack = packs;
            stream.u32PackCount = status.u32CurPacks;
            ret = HI_MPI_VENC_GetStream(chn, &stream, -1);
            if (ret != HI_SUCCESS) {
                VENC_PRT("HI_MPI_VENC_GetStream %dch failed with %#x!\n", chn, ret);
                failed = true;
                break;
            }
            // Has to finish before ReleaseStream, since the pack addresses point into the
            // encoder's own stream buffer, which that call gives back.
            SAMPLE_COMM_VENC_DispatchNalUnits(i, &stream, isH265[i]);
            ret = HI_MPI_VENC_ReleaseStream(chn, &stream);
            if (ret != HI_SUCCESS) {
                VENC_PRT("HI_MPI_VENC_ReleaseStream failed!\n");
                failed = true;
                break;
            }
        }
        // A channel that fails at once on every pass (its fd stays readable)
        // must not spin the pump: wait as the handlers do, woken by a stop.
        if (failed && std::chrono::steady_clock::now() - passStart < std::chrono::milliseconds(20)) {
            // Pauses up to 50 ms, on the pipe rather than with a sleep, so a stop cuts it short. A
            // failing pass that already took 20 ms or more needs no extra pause.
            pollfd wake = {PumpWakePipe[0], POLLIN, 0};
            poll(&wake, 1, 50);
        }
    }
    free(packs);
    return nullptr;
}

// Starts the single pump thread. A return of 0 means the thread was created; it checks the
// channels itself afterwards, so SAMPLE_COMM_VENC_PumpRunning shows whether it is still at work.
int32_t SAMPLE_COMM_VENC_StartGetStreamRing(const int32_t *channels, int32_t count)
{
    if (PumpThreadStarted) {
        return -1;  // started once
    }
    // Bounds the logging and copying to 16 entries; the count itself is passed on unchanged for
    // the thread to judge.
    int32_t n = count < 0 ? 0 : (count > 16 ? 16 : count);
    for (int32_t i = 0; i < n; i++) {
        LOGI("Start get stream ring for %d chn", channels[i]);
    }
    // A pipe left over from a start whose thread could not be created is used again. Non-blocking
    // mode keeps the write in the stop call from ever hanging.
    if (PumpWakePipe[0] < 0 && pipe2(PumpWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        PumpWakePipe[0] = PumpWakePipe[1] = -1;
        return -1;
    }
    // Set before the thread is created, because the loop runs only while this reads 1.
    PumpArg.running.store(1);
    for (int32_t i = 0; i < n; i++) {
        PumpArg.channels[i] = channels[i];
    }
    PumpArg.count = count;  // the thread refuses more than 15
    PumpPasses.store(0);
    int ret = pthread_create(&PumpThread, nullptr, SAMPLE_COMM_VENC_GetVencStreamRingProc, &PumpArg);
    if (ret != 0) {
        PumpArg.running.store(0);
        return ret;
    }
    PumpThreadStarted = true;
    return 0;
}

// The order matters: clear the flag, wake the poll, join, then close the pipe. Closing earlier
// would take a descriptor away from a thread still polling it. The thread does not reset the flag
// when it ends by itself, so it is still joined here; a second call finds 0 and does nothing.
int32_t SAMPLE_COMM_VENC_StopGetStreamRing()
{
    if (PumpArg.running.load() == 1) {
        PumpArg.running.store(0);
        if (PumpWakePipe[1] >= 0) {
            char c = 1;
            (void)!write(PumpWakePipe[1], &c, 1);
        }
        if (PumpThreadStarted) {
            pthread_join(PumpThread, nullptr);
            PumpThreadStarted = false;
        }
        if (PumpWakePipe[0] >= 0) {
            // Closing the pipe also discards the unread wake byte, which would otherwise end the
            // next pump on its first pass.
            close(PumpWakePipe[0]);
            close(PumpWakePipe[1]);
            PumpWakePipe[0] = PumpWakePipe[1] = -1;
        }
    }
    return 0;
}

// Goes back to 0 on each start and also advances on time-outs, so a value that stands still for
// longer than the 16 s wait means the thread is held up somewhere.
uint64_t SAMPLE_COMM_VENC_PumpPasses() { return PumpPasses.load(); }
bool SAMPLE_COMM_VENC_PumpRunning() { return PumpAlive.load(); }

// ---------------------------------------------------------- JPEG snapshots

int32_t SAMPLE_COMM_VENC_SnapStart(VENC_CHN chn, const SIZE_S *size, bool supportDcf)
{
    // Only creates the channel. Reception is left off, since SAMPLE_COMM_VENC_SnapProcess turns it
    // on for the pictures it wants.
    VENC_CHN_ATTR_S attr = {};
    attr.stVencAttr.enType = PT_JPEG;
    attr.stVencAttr.u32MaxPicWidth = size->u32Width;
    attr.stVencAttr.u32MaxPicHeight = size->u32Height;
    attr.stVencAttr.u32PicWidth = size->u32Width;
    attr.stVencAttr.u32PicHeight = size->u32Height;
    // One byte per pixel of the size rounded up to 16 in both directions, the same rule as for
    // still pictures in SampleVencBuildChnAttr.
    attr.stVencAttr.u32BufSize = Align(size->u32Width, 16) * Align(size->u32Height, 16);
    attr.stVencAttr.bByFrame = HI_TRUE;
    attr.stVencAttr.u32Profile = 0;
    attr.stVencAttr.stAttrJpege.bSupportDCF = supportDcf ? HI_TRUE : HI_FALSE;
    attr.stVencAttr.stAttrJpege.stMPFCfg.u8LargeThumbNailNum = 0;
    attr.stVencAttr.stAttrJpege.enReceiveMode = VENC_PIC_RECEIVE_SINGLE;
    int32_t ret = HI_MPI_VENC_CreateChn(chn, &attr);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_VENC_CreateChn [%d] faild with %#x!\n", chn, ret);
        return ret;
    }
    return 0;
}

int32_t SAMPLE_COMM_VENC_SnapStop(VENC_CHN chn)
{
    // A snapshot channel stops like any other.
    return SAMPLE_COMM_VENC_Stop(chn);
}

namespace {

// A root process writes into world-writable /tmp: no symbolic links, no
// FIFOs or devices, no hard links to other files, and truncation only after
// those checks.
int OpenSnapshotFile(const char *path)
{
    // O_NONBLOCK matters for the open itself: a FIFO without a reader would otherwise block here
    // before its type could be checked.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    // The checks use the open descriptor, so they describe the very file that will be written,
    // whatever happens to the path meanwhile. fchmod sets 0644 even if the umask or an older file
    // had other bits.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
        ftruncate(fd, 0) != 0 || fchmod(fd, 0644) != 0) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        // Non-blocking mode was wanted for the open alone; WriteAll would treat EAGAIN as a
        // failure.
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// Repeats short writes until everything is out and retries when a signal interrupts. A return of 0
// from write counts as failure, otherwise the loop might not end. After false, part of the data
// may already be in the file.
bool WriteAll(int fd, const uint8_t *data, size_t len)
{
    while (len > 0) {
        ssize_t w = write(fd, data, len);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        data += w;
        len -= static_cast<size_t>(w);
    }
    return true;
}

// One lock per encoder channel, so snapshots on different channels run side by side. The channel
// number must be range-checked before it is used as the index.
std::mutex SnapLocks[VENC_MAX_CHN_NUM];

}  // namespace

// Writes the picture to a file, to a new buffer, or both, and returns its size in bytes, 0 if
// neither was asked for, -1 on failure. The buffer comes from malloc and belongs to the caller,
// who must free it. A file that cannot be opened is tolerated if a buffer was requested, whereas a
// failed write is not.
int32_t SAMPLE_COMM_VENC_HandleStream(const char *path, uint8_t **out, const VENC_STREAM_S *stream)
{
    int fd = -1;
    if (path != nullptr) {
        fd = OpenSnapshotFile(path);
        if (fd < 0) {
            LOGI("SAMPLE_COMM_VENC_HandleStream: can not open file '%s'", path);
            if (out == nullptr) {
                return -1;
            }
        }
    }
    if (fd < 0 && out == nullptr) {
        return 0;
    }
    size_t total = 0;
    bool writeFailed = false;
    for (HI_U32 i = 0; i < stream->u32PackCount; i++) {
        const VENC_PACK_S &p = stream->pstPack[i];
        if (p.pu8Addr == nullptr || p.u32Offset > p.u32Len) {
            continue;
        }
        size_t len = p.u32Len - p.u32Offset;
        if (fd >= 0 && !writeFailed && !WriteAll(fd, p.pu8Addr + p.u32Offset, len)) {
            LOGE("SAMPLE_COMM_VENC_HandleStream: write to '%s' failed: %s", path, strerror(errno));
            writeFailed = true;
        }
        // Counted even after a write error and without a file, as the sum sizes the buffer below.
        // Packs of 100 bytes with offset 4 and 50 with offset 0 give 96 + 50 = 146.
        total += len;
    }
    if (fd >= 0) {
        // Some file systems report a failed write only on close, so its result counts as well.
        if (close(fd) != 0 && !writeFailed) {
            LOGE("SAMPLE_COMM_VENC_HandleStream: write to '%s' failed: %s", path, strerror(errno));
            writeFailed = true;
        }
    }
    // A truncated picture is no picture.
    if (writeFailed) {
        return -1;
    }
    if (out != nullptr) {
        // At least one byte is requested because malloc(0) may return null, which would look like
        // lack of memory.
        auto *buf = static_cast<uint8_t *>(malloc(total > 0 ? total : 1));
        if (buf == nullptr) {
            return -1;
        }
        size_t at = 0;
        for (HI_U32 i = 0; i < stream->u32PackCount; i++) {
            const VENC_PACK_S &p = stream->pstPack[i];
            // Must stay the same test as in the first loop: copying a pack that was not counted
            // there would run past the buffer.
            if (p.pu8Addr == nullptr || p.u32Offset > p.u32Len) {
                continue;
            }
            memcpy(buf + at, p.pu8Addr + p.u32Offset, p.u32Len - p.u32Offset);
            at += p.u32Len - p.u32Offset;
        }
        *out = buf;
    }
    return static_cast<int32_t>(total);
}

// Takes count pictures from a JPEG channel made by SAMPLE_COMM_VENC_SnapStart and returns the
// result of the last SAMPLE_COMM_VENC_HandleStream call. The caller waits here, up to 10 s per
// picture, and owns the buffer left in out. *out is cleared first, so it holds no stale pointer
// after an early failure.
int32_t SAMPLE_COMM_VENC_SnapProcess(VENC_CHN chn, uint32_t count, const char *path, uint8_t **out)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    // Has to come before the lock, which is indexed by chn.
    if (chn < 0 || chn >= VENC_MAX_CHN_NUM) {
        LOGD("SAMPLE_COMM_VENC_SnapProcess: no VENC chan %d", chn);
        return -1;
    }
    // Taking pictures from a video channel would steal its stream and stop it.
    VENC_CHN_ATTR_S attr;
    int32_t ret = HI_MPI_VENC_GetChnAttr(chn, &attr);
    if (ret != HI_SUCCESS || attr.stVencAttr.enType != PT_JPEG) {
        LOGE("SAMPLE_COMM_VENC_SnapProcess: VENC chan %d is not a JPEG channel", chn);
        return -1;
    }
    // Two snapshots on one channel would stop each other's reception.
    std::lock_guard<std::mutex> lock(SnapLocks[chn]);

    VENC_RECV_PIC_PARAM_S recv = {static_cast<HI_S32>(count)};
    ret = HI_MPI_VENC_StartRecvFrame(chn, &recv);
    if (ret != HI_SUCCESS) {
        LOGD("HI_MPI_VENC_StartRecvFrame for VENC chan %d failed with %#x!", chn, ret);
        return -1;
    }
    // A failed snapshot must not leave reception running: a late picture would
    // be handed to the next caller.
    auto fail = [chn]() {
        HI_MPI_VENC_StopRecvPic(chn);
        return -1;
    };

    MPP_CHN_S dest = {HI_ID_VENC, 0, chn};
    MPP_CHN_S src = {};
    // Looks for the VPSS channel that feeds this encoder. Snap frames are triggered only if its
    // output is compressed. An unbound channel or a failed query is no error; the code then simply
    // waits for a picture. Reception is already on at this point, so a triggered frame finds the
    // encoder ready.
    if (HI_MPI_SYS_GetBindbyDest(&dest, &src) == HI_SUCCESS && src.enModId == HI_ID_VPSS) {
        VPSS_CHN_ATTR_S vpssAttr;
        if (HI_MPI_VPSS_GetChnAttr(src.s32DevId, src.s32ChnId, &vpssAttr) == HI_SUCCESS &&
            vpssAttr.enCompressMode != COMPRESS_MODE_NONE) {
            ret = HI_MPI_VPSS_TriggerSnapFrame(src.s32DevId, src.s32ChnId, count);
            if (ret != HI_SUCCESS) {
                VENC_PRT("call HI_MPI_VPSS_TriggerSnapFrame Grp = %d, ChanId = %d, SnapCnt = %d return failed(0x%x)!\n",
                         src.s32DevId, src.s32ChnId, count, ret);
                return fail();
            }
        }
    }

    int fd = HI_MPI_VENC_GetFd(chn);
    if (fd < 0) {
        VENC_PRT("HI_MPI_VENC_GetFd faild with%#x!\n", fd);
        return fail();
    }
    // Remains -1 if no picture gets handled, for instance with a count of 0.
    int32_t result = -1;
    for (uint32_t i = 0; i < count; i++) {
        pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, 10000);
        if (r < 0) {
            VENC_PRT("snap select failed!\n");
            return fail();
        }
        if (r == 0) {
            VENC_PRT("snap time out!\n");
            return fail();
        }
        if ((pfd.revents & POLLIN) == 0) {
            continue;
        }
        VENC_CHN_STATUS_S status;
        ret = HI_MPI_VENC_QueryStatus(chn, &status);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_VENC_QueryStatus failed with %#x!\n", ret);
            return fail();
        }
        if (status.u32CurPacks == 0) {
            VENC_PRT("NOTE: Current  frame is NULL!\n");
            return fail();
        }
        // Sized from the status just queried, because GetStream fills the array it is given up to
        // u32PackCount. It lives for one picture.
        std::vector<VENC_PACK_S> packs(status.u32CurPacks);
        VENC_STREAM_S stream = {};
        stream.pstPack = packs.data();
        stream.u32PackCount = status.u32CurPacks;
        ret = HI_MPI_VENC_GetStream(chn, &stream, -1);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_VENC_GetStream failed with %#x!\n", ret);
            return fail();
        }
        if (out != nullptr && *out != nullptr) {
            free(*out);  // only the last picture is handed over
            *out = nullptr;
        }
        // Copies or writes the bytes before the stream is released. A failure does not leave the
        // loop here, so that the stream is given back in either case.
        result = SAMPLE_COMM_VENC_HandleStream(path, out, &stream);
        if (result == 0) {
            LOGE("SAMPLE_COMM_VENC_HandleStream failed!");
        }
        ret = HI_MPI_VENC_ReleaseStream(chn, &stream);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_VENC_ReleaseStream failed with %#x!\n", ret);
            if (out != nullptr) {
                // The picture was already copied when the release failed; freeing it leaves the
                // caller with -1 and nothing to free.
                free(*out);
                *out = nullptr;
            }
            return fail();
        }
        ret = HI_MPI_VENC_StopRecvPic(chn);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_VENC_StopRecvPic failed with %#x!\n", ret);
            if (out != nullptr) {
                free(*out);
                *out = nullptr;
            }
            return -1;
        }
    }
    return result;
}

// ------------------------------------------------- uncalled sample facilities

int32_t SAMPLE_COMM_VENC_MemConfig()
{
    // Sets the memory configuration of encoder channels 0 to 63, naming no particular zone. It
    // stops at the first failure, and the channels done before that keep their setting.
    for (int32_t i = 0; i < 64; i++) {
        MPP_CHN_S chn = {HI_ID_VENC, 0, i};
        int32_t ret = HI_MPI_SYS_SetMemConfig(&chn, nullptr);
        if (ret != HI_SUCCESS) {
            VENC_PRT("HI_MPI_SYS_SetMemConfig with %#x!\n", ret);
            return -1;
        }
    }
    return 0;
}

// Saves packs by physical address: the distance from the start of the stream buffer is applied to
// its user mapping. Only the first buffer of bufInfo is used. Packs that start outside it are
// skipped without an error.
int32_t SAMPLE_COMM_VENC_SaveStream_PhyAddr(FILE *file, const VENC_STREAM_BUF_INFO_S *bufInfo,
                                            const VENC_STREAM_S *stream)
{
    const uint64_t base = bufInfo->u64PhyAddr[0];
    const uint64_t size = bufInfo->u64BufSize[0];
    const auto *user = static_cast<const uint8_t *>(bufInfo->pUserAddr[0]);
    for (HI_U32 i = 0; i < stream->u32PackCount; i++) {
        const VENC_PACK_S &p = stream->pstPack[i];
        if (p.u32Offset > p.u32Len || user == nullptr || size == 0) {
            continue;
        }
        uint64_t start = p.u64PhyAddr + p.u32Offset;
        uint64_t len = p.u32Len - p.u32Offset;
        // Testing below base first keeps the subtraction from wrapping.
        if (start < base || start - base >= size) {
            continue;
        }
        uint64_t at = start - base;
        // A pack may wrap past the end of the ring stream buffer.
        uint64_t first = at + len > size ? size - at : len;
        // With a size of 1000, a pack of 150 bytes at 900 is written as 100 bytes from there and
        // 50 from the buffer start. fwrite returns 0 for an empty pack, so that is not taken as an
        // error.
        if (fwrite(user + at, first, 1, file) != 1 && first > 0) {
            VENC_PRT("fwrite err %d\n", errno);
            return -1;
        }
        if (first < len && fwrite(user, len - first, 1, file) != 1) {
            VENC_PRT("fwrite err %d\n", errno);
            return -1;
        }
        fflush(file);
    }
    return 0;
}

// Copies the embedded thumbnail of a JPEG to a file of its own. It searches the raw bytes for the
// start and end marks and does not parse JPEG segments.
int32_t SAMPLE_COMM_VENC_SaveJpegThumb(const char *jpegPath, const char *thmPath)
{
    FILE *in = fopen(jpegPath, "rb");
    if (in == nullptr) {
        VENC_PRT("file %s not exist!\n", jpegPath);
        return -1;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    fclose(in);
    // The thumbnail is the second picture: an FF D8 after the file's own start.
    size_t start = std::string::npos;
    // Begins at 2 to pass the file's own start mark. Writing the bound as i + 1 < size also copes
    // with an empty file, where size - 1 would wrap.
    for (size_t i = 2; i + 1 < data.size(); i++) {
        if (data[i] == 0xFF && data[i + 1] == 0xD8) {
            start = i;
            break;
        }
    }
    if (start == std::string::npos) {
        VENC_PRT("get .thm 11 fail!\n");
        return -1;
    }
    size_t end = std::string::npos;
    for (size_t i = start + 2; i + 1 < data.size(); i++) {
        if (data[i] == 0xFF && data[i + 1] == 0xD9) {
            // Points just past the two mark bytes. With the start at 300 and FF D9 at 5000, end is
            // 5002 and 4702 bytes are copied.
            end = i + 2;
            break;
        }
    }
    if (end == std::string::npos) {
        VENC_PRT("NO DCF info, get .thm 33 fail!\n");
        return -1;
    }
    if (end - start > 65536) {
        VENC_PRT("Thm is too large than MAX_THM_SIZE, get .thm 22 fail!\n");
        return -1;
    }
    FILE *out = fopen(thmPath, "wb");
    if (out == nullptr || fwrite(data.data() + start, end - start, 1, out) != 1) {
        if (out != nullptr) fclose(out);
        VENC_PRT("fail to get thm\n");
        return -1;
    }
    // Buffered data may reach the disk only now, so a failed close means an incomplete thumbnail.
    if (fclose(out) != 0) {
        VENC_PRT("fail to get thm\n");
        return -1;
    }
    return 0;
}

// Reads one planar 4:2:0 frame: all of Y, then U, then V. Rows in the file are packed, while rows
// in memory are stride or strideC bytes apart and their padding is not touched. A 1920x1080 frame
// takes 2073600 + 2 * 518400 = 3110400 bytes. A short file returns -1 with the rows read so far
// left in place.
int32_t SAMPLE_COMM_VENC_ReadYuvFrame(FILE *file, uint8_t *y, uint8_t *u, uint8_t *v, uint32_t width,
                                      uint32_t height, uint32_t stride, uint32_t strideC)
{
    for (uint32_t r = 0; r < height; r++) {
        if (fread(y + static_cast<size_t>(r) * stride, width, 1, file) != 1) return -1;
    }
    for (uint32_t r = 0; r < height / 2; r++) {
        if (fread(u + static_cast<size_t>(r) * strideC, width / 2, 1, file) != 1) return -1;
    }
    for (uint32_t r = 0; r < height / 2; r++) {
        if (fread(v + static_cast<size_t>(r) * strideC, width / 2, 1, file) != 1) return -1;
    }
    return 0;
}

// Interleaves the two chroma planes in place, V first. Output rows are twice as long as input rows
// and together cover both planes, which is why v must start exactly where the U plane ends.
int32_t SAMPLE_COMM_VENC_PlanarToSemiPlanar(uint8_t *u, uint8_t *v, uint32_t strideC, uint32_t width,
                                            uint32_t height)
{
    const size_t plane = static_cast<size_t>(strideC) * (height / 2);
    if (v != u + plane) {
        return -1;
    }
    std::vector<uint8_t> tu, tv;
    try {
        // Copies are needed because output row 0 already overwrites input rows 0 and 1 of U,
        // before row 1 has been read.
        tu.assign(u, u + plane);
        tv.assign(v, v + plane);
    } catch (const std::bad_alloc &) {
        VENC_PRT("malloc buf failed\n");
        return -1;
    }
    for (uint32_t r = 0; r < height / 2; r++) {
        uint8_t *line = u + static_cast<size_t>(r) * 2 * strideC;
        for (uint32_t c = 0; c < width / 2; c++) {
            // For c = 0 this sets byte 0 to the first V sample and byte 1 to the first U sample.
            // Bytes of the row beyond the picture width keep their old content.
            line[2 * c] = tv[static_cast<size_t>(r) * strideC + c];
            line[2 * c + 1] = tu[static_cast<size_t>(r) * strideC + c];
        }
    }
    return 0;
}
