// get_codec / set_codec: read, modify, write of each encoder channel's whole
// attribute record, so members a request leaves out keep their values.
#include "codec.h"

#include <cstring>

#include "json.h"
#include "logger.h"
#include "parse_cla.h"
#include "platform_texts.h"
#include "sample_comm_venc.h"

static const char kLogFile[] = "codec.c";

namespace {

// The words of a rate-control record that every mode but MJPEG has, and the
// bit rate of the modes that have one.
struct RcView {
    // These pointers lead into the record given to ViewOf, so a write through them changes that
    // record and they must not outlive it. All stay null for a mode ViewOf does not list.
    HI_U32 *gop = nullptr;
    HI_U32 *src = nullptr;
    HI_FR32 *dst = nullptr;
    HI_U32 *bitRate = nullptr;
};

// Picks the sub-record by enRcMode, so the mode must be set before the call. The seven H.264 and
// seven H.265 modes get a GOP and frame rates; FIXQP and QPMAP leave bitRate null.
RcView ViewOf(VENC_RC_ATTR_S &rc)
{
    RcView v;
    // Generic because each mode has its own struct type, with these three members named alike.
    auto common = [&v](auto &r) {
        v.gop = &r.u32Gop;
        v.src = &r.u32SrcFrameRate;
        v.dst = &r.fr32DstFrameRate;
    };
    switch (rc.enRcMode) {
    // What counts as the bit rate depends on the mode: the plain rate for CBR, the target for
    // QVBR, the maximum for VBR, AVBR and CVBR.
    case VENC_RC_MODE_H264CBR: common(rc.stH264Cbr), v.bitRate = &rc.stH264Cbr.u32BitRate; break;
    case VENC_RC_MODE_H264VBR: common(rc.stH264Vbr), v.bitRate = &rc.stH264Vbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H264AVBR: common(rc.stH264AVbr), v.bitRate = &rc.stH264AVbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H264QVBR: common(rc.stH264QVbr), v.bitRate = &rc.stH264QVbr.u32TargetBitRate; break;
    case VENC_RC_MODE_H264CVBR: common(rc.stH264CVbr), v.bitRate = &rc.stH264CVbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H264FIXQP: common(rc.stH264FixQp); break;
    case VENC_RC_MODE_H264QPMAP: common(rc.stH264QpMap); break;
    case VENC_RC_MODE_H265CBR: common(rc.stH265Cbr), v.bitRate = &rc.stH265Cbr.u32BitRate; break;
    case VENC_RC_MODE_H265VBR: common(rc.stH265Vbr), v.bitRate = &rc.stH265Vbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H265AVBR: common(rc.stH265AVbr), v.bitRate = &rc.stH265AVbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H265QVBR: common(rc.stH265QVbr), v.bitRate = &rc.stH265QVbr.u32TargetBitRate; break;
    case VENC_RC_MODE_H265CVBR: common(rc.stH265CVbr), v.bitRate = &rc.stH265CVbr.u32MaxBitRate; break;
    case VENC_RC_MODE_H265FIXQP: common(rc.stH265FixQp); break;
    case VENC_RC_MODE_H265QPMAP: common(rc.stH265QpMap); break;
    default: break;
    }
    return v;
}

struct RcName {
    const char *name;
    VENC_RC_MODE_E type;  // H.264
    int32_t sampleMode;   // the creation defaults' numbering
};
// Names are compared exactly, case included, and map to H.264 types only;
// SetRateControlParamsFromJSON turns H.265 channels away before it searches here.
const RcName kRcNames[] = {
    {"CBR", VENC_RC_MODE_H264CBR, SAMPLE_RC_CBR},       {"VBR", VENC_RC_MODE_H264VBR, SAMPLE_RC_VBR},
    {"AVBR", VENC_RC_MODE_H264AVBR, SAMPLE_RC_AVBR},    {"QVBR", VENC_RC_MODE_H264QVBR, SAMPLE_RC_QVBR},
    {"CVBR", VENC_RC_MODE_H264CVBR, SAMPLE_RC_CVBR},    {"FIXQP", VENC_RC_MODE_H264FIXQP, SAMPLE_RC_FIXQP},
    {"QPMAP", VENC_RC_MODE_H264QPMAP, SAMPLE_RC_QPMAP},
};

// Picture-size code of the stream on this encoder channel; -1 when none.
int32_t PicSizeOfChannel(VENC_CHN chn)
{
    StreamTable *t = GetStreamTable();
    for (int32_t i = 0; t != nullptr && i < t->count; i++) {
        if (t->entries[i].vencChn == chn) return t->entries[i].picSize;
    }
    return -1;
}

// A new rate-control mode starts from the record the channel would have been
// created with, not from the other mode's leftover words; the GOP, the frame
// rates and the bit rate carry over.
void SwitchRcMode(VENC_CHN chn, VENC_CHN_ATTR_S *attr, const RcName &to)
{
    // The view points into this copy, so the old values stay readable while the new record is put
    // together.
    VENC_RC_ATTR_S old = attr->stRcAttr;
    RcView from = ViewOf(old);
    VENC_RC_ATTR_S seeded;
    memset(&seeded, 0, sizeof seeded);
    int32_t picSize = PicSizeOfChannel(chn);
    // A mode without a view, or a source rate of 0, falls back to 30 frames per second for
    // building the defaults.
    uint32_t fps = from.src != nullptr && *from.src != 0 ? *from.src : 30;
    VENC_CHN_ATTR_S def;
    // Without a stream entry for the channel, or when the builder fails, seeded stays zeroed and
    // gets just the values set below.
    if (picSize >= 0 &&
        SampleVencBuildChnAttr(PT_H264, picSize, to.sampleMode, attr->stVencAttr.u32Profile, true, &attr->stGopAttr, fps,
                               &def) == 0) {
        seeded = def.stRcAttr;
    }
    // Must come before ViewOf, which chooses the sub-record by this field. Since the type comes
    // from kRcNames, the GOP and frame-rate pointers of v are not null.
    seeded.enRcMode = to.type;
    RcView v = ViewOf(seeded);
    if (from.gop != nullptr) {
        *v.gop = *from.gop;
        *v.src = *from.src;
        *v.dst = *from.dst;
    }
    // Copied when both modes have a rate: a QVBR target becomes the CBR rate. From FIXQP to CBR
    // the seeded default stays, and towards FIXQP the old rate is dropped.
    if (from.bitRate != nullptr && v.bitRate != nullptr) *v.bitRate = *from.bitRate;
    // Seeded without the size: the sample's statistics time.
    if (to.type != VENC_RC_MODE_H264FIXQP && seeded.stH264Cbr.u32StatTime == 0) seeded.stH264Cbr.u32StatTime = 1;
    attr->stRcAttr = seeded;
}

// Applies "GopMode" and its fields; 200, or 400 with the text in err.
int SetGopParamsFromJSON(json_t *element, VENC_CHN chn, VENC_CHN_ATTR_S *attr, json_t *err)
{
    json_t *mode = json_object_get(element, "GopMode");
    // Without a GopMode string the delta and interval members of the element are ignored too, and
    // the request still counts as fine.
    if (!json_is_string(mode)) return JSON_RESP_OK;
    const char *name = json_string_value(mode);
    // The GOP length bounds the intervals below. The caller applies RcMode and IFrameInterval
    // first, so on H.264 this is already the new length; other codecs use 30.
    int32_t g = attr->stVencAttr.enType == PT_H264 ? static_cast<int32_t>(GetH264GopLength(attr)) : 30;
    VENC_GOP_MODE_E want;
    if (strcmp(name, "NormalP") == 0) {
        want = VENC_GOPMODE_NORMALP;
    } else if (strcmp(name, "DualP") == 0) {
        want = VENC_GOPMODE_DUALP;
    } else if (strcmp(name, "SmartP") == 0) {
        want = VENC_GOPMODE_SMARTP;
    } else {
        json_object_set_new(err, "Error",
                            json_string(FormatErrorText("SetCodecParamsFromJSON: incorrect gopmode '%s' for %d channel!",
                                                        name, chn)));
        return JSON_RESP_BAD_REQUEST;
    }
    // A reference, so the edits land in the caller's record; the encoder sees them once the caller
    // writes that record back.
    VENC_GOP_ATTR_S &gop = attr->stGopAttr;
    // Another mode's words mean nothing here: start from the creation defaults.
    if (gop.enGopMode != want) SAMPLE_COMM_VENC_GetGopAttr(want, &gop);
    switch (want) {
    case VENC_GOPMODE_NORMALP: ClampIntFromJSON(element, "IPQpDelta", &gop.stNormalP.s32IPQpDelta, -10, 30); break;
    case VENC_GOPMODE_DUALP: {
        ClampIntFromJSON(element, "IPQpDelta", &gop.stDualP.s32IPQpDelta, -10, 30);
        ClampIntFromJSON(element, "SPQpDelta", &gop.stDualP.s32SPQpDelta, -10, 30);
        // The field is unsigned while the clamp works on int32_t, hence the detour; an absent
        // member writes the old value back. With a GOP of 50, a request for 80 becomes 50.
        int32_t sp = static_cast<int32_t>(gop.stDualP.u32SPInterval);
        ClampIntFromJSON(element, "SPInterval", &sp, 0, g);
        gop.stDualP.u32SPInterval = static_cast<HI_U32>(sp);
        break;
    }
    // SmartP, the one mode left, as want was set from three names.
    default: {
        ClampIntFromJSON(element, "BgQpDelta", &gop.stSmartP.s32BgQpDelta, -10, 30);
        ClampIntFromJSON(element, "ViQpDelta", &gop.stSmartP.s32ViQpDelta, -10, 30);
        int32_t bg = static_cast<int32_t>(gop.stSmartP.u32BgInterval);
        // Here the GOP length is the lower bound: with a GOP of 50, a request for 20 becomes 50.
        ClampIntFromJSON(element, "BgInterval", &bg, g, INT32_MAX);
        gop.stSmartP.u32BgInterval = static_cast<HI_U32>(bg);
        break;
    }
    }
    return JSON_RESP_OK;
}

}  // namespace

// Clamps in the wide JSON type before narrowing, so 5000000000 ends at max instead of wrapping. A
// missing member, a non-integer one or a null object leaves out as it was.
void ClampIntFromJSON(json_t *object, const char *key, int32_t *out, int32_t min, int32_t max)
{
    json_t *v = json_object_get(object, key);
    if (!json_is_integer(v) || out == nullptr) return;
    json_int_t i = json_integer_value(v);
    if (i < min) i = min;
    if (i > max) i = max;
    *out = static_cast<int32_t>(i);
}

uint32_t GetH264GopLength(const VENC_CHN_ATTR_S *attr)
{
    // ViewOf needs a record it may point into for writing, so the const input is copied first.
    VENC_RC_ATTR_S rc = attr->stRcAttr;
    // This range matches the H.264 cases of ViewOf, which keeps the dereference below from meeting
    // a null pointer.
    if (rc.enRcMode < VENC_RC_MODE_H264CBR || rc.enRcMode > VENC_RC_MODE_H264QPMAP) return 0;
    return *ViewOf(rc).gop;
}

uint32_t GetGopLength(const VENC_CHN_ATTR_S *attr)
{
    VENC_RC_ATTR_S rc = attr->stRcAttr;
    // Codec and mode must agree: an H.265 channel whose record carries an H.264 mode yields 0.
    bool h264 = attr->stVencAttr.enType == PT_H264 && rc.enRcMode >= VENC_RC_MODE_H264CBR &&
                rc.enRcMode <= VENC_RC_MODE_H264QPMAP;
    bool h265 = attr->stVencAttr.enType == PT_H265 && rc.enRcMode >= VENC_RC_MODE_H265CBR &&
                rc.enRcMode <= VENC_RC_MODE_H265QPMAP;
    if (!h264 && !h265) return 0;
    return *ViewOf(rc).gop;
}

json_t *GetCodecParamsJSON()
{
    json_t *data = json_object();
    json_t *channels = nullptr;
    StreamTable *t = GetStreamTable();
    for (int32_t i = 0; t != nullptr && i < t->count; i++) {
        const StreamEntry &e = t->entries[i];
        // Streams with another payload have no entry in the reply. If none is left, "Channels" is
        // missing altogether rather than empty.
        if (e.payload != PAYLOAD_H264 && e.payload != PAYLOAD_H265) continue;
        VENC_CHN_ATTR_S attr;
        int32_t ret = HI_MPI_VENC_GetChnAttr(e.vencChn, &attr);
        if (ret != HI_SUCCESS) {
            // data owns the channel array and all entries added so far, so this one release frees
            // them.
            json_decref(data);
            return MakeJsonErrorReply(JSON_RESP_FAILED,
                                      json_string(FormatErrorText("HI_MPI_VENC_GetChnAttr return %#X", ret)));
        }
        const VENC_GOP_ATTR_S &g = attr.stGopAttr;
        // One channel with another GOP mode empties the whole reply: entries already gathered are
        // dropped and the answer is 200 with an empty object.
        if (g.enGopMode != VENC_GOPMODE_NORMALP && g.enGopMode != VENC_GOPMODE_DUALP &&
            g.enGopMode != VENC_GOPMODE_SMARTP) {
            json_decref(data);
            return MakeJsonReply(JSON_RESP_OK, json_object());
        }
        json_t *c = json_object();
        json_object_set_new(c, "Channel", json_integer(e.vencChn));
        json_object_set_new(c, "GopMode", json_string(GetGopModeName(g.enGopMode)));
        switch (g.enGopMode) {
        case VENC_GOPMODE_NORMALP: json_object_set_new(c, "IPQpDelta", json_integer(g.stNormalP.s32IPQpDelta)); break;
        case VENC_GOPMODE_DUALP:
            json_object_set_new(c, "IPQpDelta", json_integer(g.stDualP.s32IPQpDelta));
            json_object_set_new(c, "SPQpDelta", json_integer(g.stDualP.s32SPQpDelta));
            json_object_set_new(c, "SPInterval", json_integer(g.stDualP.u32SPInterval));
            break;
        default:
            json_object_set_new(c, "BgQpDelta", json_integer(g.stSmartP.s32BgQpDelta));
            json_object_set_new(c, "ViQpDelta", json_integer(g.stSmartP.s32ViQpDelta));
            json_object_set_new(c, "BgInterval", json_integer(g.stSmartP.u32BgInterval));
            break;
        }
        json_object_set_new(c, "RcMode", json_string(GetVencRcModeName(attr.stRcAttr.enRcMode)));
        json_object_set_new(c, "IFrameInterval", json_integer(GetGopLength(&attr)));
        // Created with the first entry and handed to data at once; channels is just a borrowed
        // pointer afterwards.
        if (channels == nullptr) {
            channels = json_array();
            json_object_set_new(data, "Channels", channels);
        }
        json_array_append_new(channels, c);
    }
    return MakeJsonReply(JSON_RESP_OK, data);
}

int SetRateControlParamsFromJSON(json_t *element, VENC_CHN chn, VENC_CHN_ATTR_S *attr)
{
    json_t *mode = json_object_get(element, "RcMode");
    // IFrameInterval takes effect only together with RcMode: an element carrying the interval
    // alone returns here with the GOP unchanged.
    if (!json_is_string(mode)) return JSON_RESP_OK;
    PAYLOAD_TYPE_E type = attr->stVencAttr.enType;
    // Reached only when the element names a mode, so an H.265 channel can still have its GOP
    // structure changed by a request without RcMode.
    if (type == PT_H265) return JSON_RESP_NOT_SUPPORTED;
    if (type != PT_H264) return JSON_RESP_OK;
    const char *name = json_string_value(mode);
    for (const RcName &r : kRcNames) {
        if (strcmp(r.name, name) != 0) continue;
        // Naming the current mode again keeps the record with all its tuning; only a real change
        // reseeds it.
        if (attr->stRcAttr.enRcMode != r.type) SwitchRcMode(chn, attr, r);
        json_t *iv = json_object_get(element, "IFrameInterval");
        // An interval of 0 is ignored and the GOP length kept from before stands.
        if (json_is_integer(iv) && json_integer_value(iv) != 0) {
            *ViewOf(attr->stRcAttr).gop = static_cast<HI_U32>(json_integer_value(iv));
        }
        return JSON_RESP_OK;
    }
    LOGW("SetRateControlParamsFromJSON: incorrect rc mode: %s!", name);
    return JSON_RESP_BAD_REQUEST;
}

// Works through the channels in order and stops at the first failure. Channels handled before it
// keep their new settings; there is no rollback.
json_t *SetCodecParamsFromJSON(json_t *data)
{
    json_t *channels = json_object_get(data, "Channels");
    if (!json_is_array(channels)) {
        return MakeJsonErrorReply(JSON_RESP_BAD_REQUEST,
                                  json_string("Корневой JSON должен содержать массив с именем Channels!"));
    }
    size_t i;
    json_t *element;
    json_array_foreach(channels, i, element)
    {
        json_t *chnValue = json_object_get(element, "Channel");
        // A non-object element yields a null member, so looking it up before this test does no
        // harm; such elements are skipped without an error.
        if (!json_is_object(element) || !json_is_integer(chnValue)) continue;
        json_int_t chnWide = json_integer_value(chnValue);
        // A plain cast could land on a real channel: 4294967296 would become 0. Out-of-range
        // numbers turn into -1 instead.
        VENC_CHN chn = chnWide < INT32_MIN || chnWide > INT32_MAX ? -1 : static_cast<VENC_CHN>(chnWide);
        VENC_CHN_ATTR_S attr;
        if (HI_MPI_VENC_GetChnAttr(chn, &attr) != HI_SUCCESS) {
            LOGI("HI_MPI_VENC_GetChnAttr fail! Return 500");
            return MakeJsonErrorReply(JSON_RESP_FAILED,
                                      json_string("SetCodecParamsFromJSON: can not get VENC chan attributes"));
        }
        // Rate control goes before the GOP fields because their limits depend on the GOP length
        // set here.
        int code = SetRateControlParamsFromJSON(element, chn, &attr);
        if (code != JSON_RESP_OK) {
            LOGW("HI_MPI_VENC_GetChnAttr fail! Return %d", code);
            return MakeJsonErrorReply(code, element);
        }
        json_t *err = json_object();
        code = SetGopParamsFromJSON(element, chn, &attr, err);
        if (code != JSON_RESP_OK) {
            LOGW("HI_MPI_VENC_GetChnAttr fail! Return %d", code);
            json_t *reply = MakeJsonErrorReply(code, err);
            json_decref(err);
            return reply;
        }
        json_decref(err);
        // The one write to the encoder for this channel, made after both steps accepted the
        // element, so a rejected element leaves its channel untouched.
        int32_t ret = HI_MPI_VENC_SetChnAttr(chn, &attr);
        if (ret != HI_SUCCESS) {
            return MakeJsonErrorReply(
                JSON_RESP_FAILED,
                json_string(FormatErrorText("SetCodecParamsFromJSON: can not set VENC chan %d attributes: %#X", chn, ret)));
        }
    }
    // Answers with the settings read back from the encoder, not with an echo of the request.
    return GetCodecParamsJSON();
}

json_t *GetResolutionJSON()
{
    return MakeJsonReply(JSON_RESP_OK, json_string("Coming soon"));
}

json_t *SetResolutionFromJSON(json_t *data)
{
    (void)data;
    return MakeJsonReply(JSON_RESP_OK, json_string("Coming soon"));
}

void LoadCodecFile()
{
    json_t *root = ReadFileToJson("codec");
    json_t *reply = SetCodecParamsFromJSON(root);
    // The outcome is discarded: a rejected file leaves no trace here except what the setter logs.
    json_decref(reply);
    json_decref(root);
}
