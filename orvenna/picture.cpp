// get_picture / set_picture: flip and mirror of the processing channels, the
// ISP's exposure and sharpening. Every change is read, modify, write of the
// platform's record, so members a request leaves out keep their values.
#include "picture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "json.h"
#include "logger.h"
#include "main_globals.h"
#include "platform_texts.h"
#include "sample_venc.h"
#include "utils.h"

static const char kLogFile[] = "picture.c";

namespace {

constexpr VI_PIPE kIspPipe = 0;
constexpr VPSS_GRP kVpssGrp = 0;
// Mask for gain values, largest result 4194303. It is applied to gains taken from a request as
// well as to the gain ranges put in a reply.
constexpr uint32_t kLow22 = 0x3FFFFF;

// Scalar members of a record, read and written by their byte width.
enum class Kind { Int, Bool, Real };
// Describes one field by byte offset and width, so one table drives both reading and writing JSON.
// The width must equal the size of the real field, since LoadField and StoreField copy exactly
// that many bytes; too large a width would spill into the neighbouring field.
struct Member {
    const char *name;
    size_t offset;
    uint8_t width;  // bytes
    Kind kind;
};

// Widens the field to 32 bits without sign extension. memcpy is used because the address comes
// from a byte offset and a cast pointer would break the aliasing rules. A width other than 1 or 2
// is handled as 4.
uint32_t LoadField(const void *base, const Member &m)
{
    const uint8_t *p = static_cast<const uint8_t *>(base) + m.offset;
    switch (m.width) {
    case 1: return *p;
    case 2: {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    default: {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    }
}

// Mirror of LoadField. Narrow fields receive the low bits of v, so 300 in a one-byte field becomes
// 44.
void StoreField(void *base, const Member &m, uint32_t v)
{
    uint8_t *p = static_cast<uint8_t *>(base) + m.offset;
    switch (m.width) {
    case 1: *p = static_cast<uint8_t>(v); break;
    case 2: {
        uint16_t h = static_cast<uint16_t>(v);
        memcpy(p, &h, 2);
        break;
    }
    default: memcpy(p, &v, 4); break;
    }
}

// A real as the chip's integer: truncated toward zero, taken modulo 2^32.
bool RealToU32(json_t *v, uint32_t *out)
{
    // A missing key arrives as null and fails this test as well, so callers can pass a lookup
    // result straight in. *out is written only when the function returns true.
    if (!json_is_real(v)) return false;
    double d = json_real_value(v);
    // Converting a double that int64_t can't hold is undefined in C++, so NaN, infinities and
    // values near the 64-bit limits are turned away first. Going through int64_t keeps negative
    // input defined: -1.5 becomes -1 and then 4294967295.
    if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18) return false;
    *out = static_cast<uint32_t>(static_cast<int64_t>(d));
    return true;
}

// The _new setters take over the reference of the value just created, so nothing has to be
// released here. Keys appear in table order, and a Real field holding 16 is written as 16.0.
void MembersToJSON(json_t *obj, const void *base, const Member *members, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const Member &m = members[i];
        uint32_t v = LoadField(base, m);
        switch (m.kind) {
        case Kind::Int: json_object_set_new(obj, m.name, json_integer(v)); break;
        case Kind::Bool: json_object_set_new(obj, m.name, json_boolean(v != 0)); break;
        case Kind::Real: json_object_set_new(obj, m.name, json_real(v)); break;
        }
    }
}

// Members of another JSON type than their own are left alone.
void MembersFromJSON(json_t *obj, void *base, const Member *members, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const Member &m = members[i];
        // An absent key gives null, which fails each of the type tests below, so the field keeps
        // what the platform reported.
        json_t *v = json_object_get(obj, m.name);
        uint32_t u;
        switch (m.kind) {
        case Kind::Int:
            if (json_is_integer(v)) StoreField(base, m, static_cast<uint32_t>(json_integer_value(v)));
            break;
        case Kind::Bool:
            if (json_is_boolean(v)) StoreField(base, m, json_is_true(v) ? HI_TRUE : HI_FALSE);
            break;
        case Kind::Real:
            if (RealToU32(v, &u)) StoreField(base, m, u);
            break;
        }
    }
}

// Ties a JSON key to a field of ISP_AE_ATTR_S, so the base handed to the member functions must be
// that record and not the surrounding ISP_EXPOSURE_ATTR_S. The same table serves get and set:
// u16ISOCalCoef is reported as a real and also accepted only as one, so 256.0 is stored and 256 is
// ignored.
#define AE(name, field, width, kind) {name, offsetof(ISP_AE_ATTR_S, field), width, kind}
// The auto exposure's scalars, in reply order.
const Member kAutoExposure[] = {
    AE("u32GainThreshold", u32GainThreshold, 4, Kind::Int),
    AE("u8Speed", u8Speed, 1, Kind::Int),
    AE("u16BlackSpeedBias", u16BlackSpeedBias, 2, Kind::Int),
    AE("u8Tolerance", u8Tolerance, 1, Kind::Int),
    AE("u8Compensation", u8Compensation, 1, Kind::Int),
    AE("u16EVBias", u16EVBias, 2, Kind::Int),
    AE("enAEStrategyMode", enAEStrategyMode, 4, Kind::Int),
    AE("u16HistRatioSlope", u16HistRatioSlope, 2, Kind::Int),
    AE("u8MaxHistOffset", u8MaxHistOffset, 1, Kind::Int),
    AE("enAEMode", enAEMode, 4, Kind::Int),
    AE("bManualExpValue", bManualExpValue, 4, Kind::Bool),
    AE("u32ExpValue", u32ExpValue, 4, Kind::Int),
    AE("enFSWDRMode", enFSWDRMode, 4, Kind::Int),
    AE("bWDRQuick", bWDRQuick, 4, Kind::Bool),
    AE("u16ISOCalCoef", u16ISOCalCoef, 2, Kind::Real),
};
#undef AE

// The pointer to member lets one loop reach each range inside any ISP_AE_ATTR_S. The real flag
// shapes only the reply; ReadRangeFromJSON takes integers and reals for all ranges.
struct RangeMember {
    const char *name;
    ISP_AE_RANGE_S ISP_AE_ATTR_S::*range;
    bool real;  // gains: low 22 bits as reals
};
const RangeMember kRanges[] = {
    {"ExpTimeRange", &ISP_AE_ATTR_S::stExpTimeRange, false},
    {"AGainRange", &ISP_AE_ATTR_S::stAGainRange, true},
    {"DGainRange", &ISP_AE_ATTR_S::stDGainRange, true},
    {"ISPDGainRange", &ISP_AE_ATTR_S::stISPDGainRange, true},
    {"SysGainRange", &ISP_AE_ATTR_S::stSysGainRange, true},
};

// One manually settable quantity: its auto flag, its value, its current value.
struct ManualMember {
    // autoName is the key of a boolean that maps to opType, where true means OP_TYPE_AUTO. This
    // switch works per quantity, inside a record whose overall mode is manual.
    const char *autoName;
    const char *name;
    ISP_OP_TYPE_E ISP_ME_ATTR_S::*opType;
    HI_U32 ISP_ME_ATTR_S::*value;
    // Comes from the queried exposure state and not from the settings; it is what a reply shows
    // while the quantity is on automatic.
    HI_U32 ISP_EXP_INFO_S::*current;
    bool real;
};
// Adding a quantity here extends both the manual reply and the manual setter, since both loop over
// this table.
const ManualMember kManual[] = {
    {"AutoExpTime", "ExpTime", &ISP_ME_ATTR_S::enExpTimeOpType, &ISP_ME_ATTR_S::u32ExpTime, &ISP_EXP_INFO_S::u32ExpTime,
     false},
    {"AutoAGain", "AGain", &ISP_ME_ATTR_S::enAGainOpType, &ISP_ME_ATTR_S::u32AGain, &ISP_EXP_INFO_S::u32AGain, true},
    {"AutoDGain", "DGain", &ISP_ME_ATTR_S::enDGainOpType, &ISP_ME_ATTR_S::u32DGain, &ISP_EXP_INFO_S::u32DGain, true},
    {"AutoISPDGain", "ISPDGain", &ISP_ME_ATTR_S::enISPDGainOpType, &ISP_ME_ATTR_S::u32ISPDGain,
     &ISP_EXP_INFO_S::u32ISPDGain, true},
};

// Offsets count from the outer ISP_SHARPEN_ATTR_S. SM and the two SA macros below count from the
// manual or auto part inside it, so each table needs its matching base pointer; a wrong one would
// read and write unrelated bytes.
#define SH(name, field, width) {name, offsetof(ISP_SHARPEN_ATTR_S, field), width, Kind::Int}
// These four sit outside the manual and auto parts, so they are reported and set whatever the mode
// is.
const Member kSkin[] = {
    SH("u8SkinUmin", u8SkinUmin, 1),
    SH("u8SkinVmin", u8SkinVmin, 1),
    SH("u8SkinUmax", u8SkinUmax, 1),
    SH("u8SkinVmax", u8SkinVmax, 1),
};
#undef SH

#define SM(name, field, width) {name, offsetof(ISP_SHARPEN_MANUAL_ATTR_S, field), width, Kind::Int}
const Member kManualSharpen[] = {
    SM("u16TextureFreq", u16TextureFreq, 2), SM("u16EdgeFreq", u16EdgeFreq, 2),
    SM("u16MaxSharpGain", u16MaxSharpGain, 2), SM("u8OverShoot", u8OverShoot, 1),
    SM("u8UnderShoot", u8UnderShoot, 1),     SM("u8ShootSupStr", u8ShootSupStr, 1),
    SM("u8ShootSupAdj", u8ShootSupAdj, 1),   SM("u8DetailCtrl", u8DetailCtrl, 1),
    SM("u8DetailCtrlThr", u8DetailCtrlThr, 1), SM("u8EdgeFiltStr", u8EdgeFiltStr, 1),
    SM("u8EdgeFiltMaxCap", u8EdgeFiltMaxCap, 1), SM("u8RGain", u8RGain, 1),
    SM("u8GGain", u8GGain, 1),               SM("u8BGain", u8BGain, 1),
    SM("u8SkinGain", u8SkinGain, 1),         SM("u8WeakDetailGain", u8WeakDetailGain, 1),
};
#undef SM

// Arrays of a sharpening record: rows x columns of width-byte values.
struct ArrayMember {
    // The key seen by clients, which need not match the field name: the luma weights are
    // "au8LumaWgt" in the manual table but "u8LumaWgt" in the auto table.
    const char *name;
    size_t offset;
    uint8_t width;
    size_t rows;  // 0: a plain array of `columns`
    size_t columns;
};
#define SA(name, field, width, rows, cols) {name, offsetof(ISP_SHARPEN_MANUAL_ATTR_S, field), width, rows, cols}
// Rows is 0 throughout, so these appear as flat arrays: manual mode has one set of values, where
// auto mode keeps kIso values per row.
const ArrayMember kManualSharpenArrays[] = {
    SA("au8LumaWgt", au8LumaWgt, 1, 0, ISP_SHARPEN_LUMA_NUM),
    SA("au16TextureStr", au16TextureStr, 2, 0, ISP_SHARPEN_GAIN_NUM),
    SA("au16EdgeStr", au16EdgeStr, 2, 0, ISP_SHARPEN_GAIN_NUM),
};
#undef SA
constexpr size_t kIso = ISP_AUTO_ISO_STRENGTH_NUM;
// Redefined for the auto record with the column count fixed to kIso. Rows above 0 give an array of
// arrays, with kIso values in each row; rows 0 gives one flat array of kIso values.
#define SA(name, field, width, rows) {name, offsetof(ISP_SHARPEN_AUTO_ATTR_S, field), width, rows, kIso}
const ArrayMember kAutoSharpenArrays[] = {
    SA("u8LumaWgt", au8LumaWgt, 1, ISP_SHARPEN_LUMA_NUM),
    SA("au16TextureStr", au16TextureStr, 2, ISP_SHARPEN_GAIN_NUM),
    SA("au16EdgeStr", au16EdgeStr, 2, ISP_SHARPEN_GAIN_NUM),
    SA("au16TextureFreq", au16TextureFreq, 2, 0),
    SA("au16EdgeFreq", au16EdgeFreq, 2, 0),
    SA("au16MaxSharpGain", au16MaxSharpGain, 2, 0),
    SA("au8OverShoot", au8OverShoot, 1, 0),
    SA("au8UnderShoot", au8UnderShoot, 1, 0),
    SA("au8ShootSupStr", au8ShootSupStr, 1, 0),
    SA("au8ShootSupAdj", au8ShootSupAdj, 1, 0),
    SA("au8DetailCtrl", au8DetailCtrl, 1, 0),
    SA("au8DetailCtrlThr", au8DetailCtrlThr, 1, 0),
    SA("au8EdgeFiltStr", au8EdgeFiltStr, 1, 0),
    SA("au8EdgeFiltMaxCap", au8EdgeFiltMaxCap, 1, 0),
    SA("au8RGain", au8RGain, 1, 0),
    SA("au8GGain", au8GGain, 1, 0),
    SA("au8BGain", au8BGain, 1, 0),
    SA("au8SkinGain", au8SkinGain, 1, 0),
    SA("au8WeakDetailGain", au8WeakDetailGain, 1, 0),
};
#undef SA

void ArraysToJSON(json_t *obj, const void *base, const ArrayMember *arrays, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const ArrayMember &a = arrays[i];
        const uint8_t *p = static_cast<const uint8_t *>(base) + a.offset;
        // The test on rows must match the one in ArraysFromJSON, so that a reply sent back as a
        // request has the shape the setter expects.
        json_object_set_new(obj, a.name,
                            a.rows ? ArrayOfArraysToJSON(p, a.width, a.rows, a.columns) : ArrayToJSON(p, a.width, a.columns));
    }
}

// Counterpart of ArraysToJSON. No type test happens here: the looked-up value goes to the fill
// helper as it is, null for an absent key.
void ArraysFromJSON(json_t *obj, void *base, const ArrayMember *arrays, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const ArrayMember &a = arrays[i];
        uint8_t *p = static_cast<uint8_t *>(base) + a.offset;
        json_t *v = json_object_get(obj, a.name);
        if (a.rows) {
            FillArrayOfArraysFromJSON(v, p, a.width, a.rows, a.columns);
        } else {
            FillArrayFromJSON(v, p, a.width, a.columns);
        }
    }
}

// json_string copies the text, so a shared buffer such as ErrorTextBuffer may be passed and reused
// afterwards. A second call on the same object replaces the earlier message.
void SetError(json_t *data, const char *text)
{
    json_object_set_new(data, "Error", json_string(text));
}

// Splits the outcome in two: the bool for the caller's branch, the platform's code in *err for its
// log line. attr is usable only after true.
bool ReadVpssChn(VPSS_CHN chn, VPSS_CHN_ATTR_S *attr, int32_t *err)
{
    *err = HI_MPI_VPSS_GetChnAttr(kVpssGrp, chn, attr);
    return *err == HI_SUCCESS;
}

// Reply code of one exposure variant.
int SetAutoExposureParamsFromJSON(json_t *exposure)
{
    ISP_EXPOSURE_ATTR_S attr;
    int32_t ret = HI_MPI_ISP_GetExposureAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("SetAutoExposureParamsFromJSON: HI_MPI_ISP_GetExposureAttr failed with %#x!\n", ret);
        return JSON_RESP_FAILED;
    }
    // Changes only the local copy; the switch to automatic takes effect with the Set call below.
    // The manual part of the record travels back unchanged, so its values survive the switch.
    attr.enOpType = OP_TYPE_AUTO;
    ISP_AE_ATTR_S &au = attr.stAuto;
    for (const RangeMember &r : kRanges) {
        json_t *v = json_object_get(exposure, r.name);
        // A range given as something other than an object is passed over without an error, and the
        // current limits stay.
        if (json_is_object(v)) ReadRangeFromJSON(v, &(au.*r.range));
    }
    json_t *delay = json_object_get(exposure, "stAEDelayAttr");
    if (json_is_object(delay)) {
        // The JSON keys are short forms: u16BDF feeds u16BlackDelayFrame and u16WDF feeds
        // u16WhiteDelayFrame. The reply in GetAutoExposureParamsJSON uses the same pair.
        json_t *b = json_object_get(delay, "u16BDF");
        json_t *w = json_object_get(delay, "u16WDF");
        if (json_is_integer(b)) au.stAEDelayAttr.u16BlackDelayFrame = static_cast<HI_U16>(json_integer_value(b));
        if (json_is_integer(w)) au.stAEDelayAttr.u16WhiteDelayFrame = static_cast<HI_U16>(json_integer_value(w));
    }
    MembersFromJSON(exposure, &au, kAutoExposure, std::size(kAutoExposure));
    // Ranges, delays and scalars go out in this one call, so a refusal leaves none of them half
    // applied from this function's side.
    ret = HI_MPI_ISP_SetExposureAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("SetAutoExposureParamsFromJSON: HI_MPI_ISP_SetExposureAttr failed with %#x!\n", ret);
        return JSON_RESP_FAILED;
    }
    return JSON_RESP_OK;
}

int SetManualExposureParamsFromJSON(json_t *exposure)
{
    ISP_EXPOSURE_ATTR_S attr;
    int32_t ret = HI_MPI_ISP_GetExposureAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("SetManualExposureParamsFromJSON: HI_MPI_ISP_GetExposureAttr failed with %#x!\n", ret);
        return JSON_RESP_FAILED;
    }
    // Selects manual mode for the exposure as a whole; the loop below can still leave single
    // quantities on automatic through their own flags.
    attr.enOpType = OP_TYPE_MANUAL;
    ISP_ME_ATTR_S &me = attr.stManual;
    for (const ManualMember &m : kManual) {
        json_t *a = json_object_get(exposure, m.autoName);
        // Setting a value doesn't clear this flag. A request that wants a fixed gain while
        // AutoAGain is on must send "AutoAGain": false together with the value.
        if (json_is_boolean(a)) me.*m.opType = json_is_true(a) ? OP_TYPE_AUTO : OP_TYPE_MANUAL;
        json_t *v = json_object_get(exposure, m.name);
        uint32_t u;
        // Exposure time is taken as an integer only, gains as reals only: "ExpTime": 10000 and
        // "AGain": 2048.0 are stored, while "AGain": 2048 leaves the gain as it was.
        if (!m.real && json_is_integer(v)) {
            me.*m.value = static_cast<HI_U32>(json_integer_value(v));
        } else if (m.real && RealToU32(v, &u)) {
            // Gains come only as reals; an integer is not taken.
            me.*m.value = u & kLow22;
        }
    }
    ret = HI_MPI_ISP_SetExposureAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("SetManualExposureParamsFromJSON: HI_MPI_ISP_SetExposureAttr failed with %#x!\n", ret);
        return JSON_RESP_FAILED;
    }
    return JSON_RESP_OK;
}

int SetExposureParamsFromJSON(json_t *data, json_t *err)
{
    json_t *exposure = json_object_get(data, "Exposure");
    // A request without an Exposure object is valid and changes nothing here. Once the object is
    // present, Mode is required, because it decides which half of the record the other keys belong
    // to.
    if (!json_is_object(exposure)) return JSON_RESP_OK;
    json_t *mode = json_object_get(exposure, "Mode");
    if (!json_is_string(mode)) {
        SetError(err, "Can not parse exposure mode!");
        return JSON_RESP_BAD_REQUEST;
    }
    const char *m = json_string_value(mode);
    if (strcmp(m, "auto") == 0) return SetAutoExposureParamsFromJSON(exposure);
    if (strcmp(m, "manual") == 0) return SetManualExposureParamsFromJSON(exposure);
    SetError(err, FormatErrorText("Unknown exposure mode: '%s'", m));
    return JSON_RESP_BAD_REQUEST;
}

}  // namespace

// Fills a range from an object with Min and Max. Each end is handled alone, so a request may move
// just one of them. Integers are stored in full, which suits the exposure time, while reals are
// truncated and cut to 22 bits as gains. Whether Min stays below Max is not tested here.
void ReadRangeFromJSON(json_t *object, ISP_AE_RANGE_S *range)
{
    struct {
        const char *name;
        HI_U32 *out;
    } ends[] = {{"Min", &range->u32Min}, {"Max", &range->u32Max}};
    for (auto &e : ends) {
        json_t *v = json_object_get(object, e.name);
        uint32_t u;
        if (json_is_integer(v)) {
            *e.out = static_cast<HI_U32>(json_integer_value(v));
        } else if (RealToU32(v, &u)) {
            *e.out = u & kLow22;
        }
    }
}

// Returns a new reference; the callers hand it straight to json_object_set_new, which takes it
// over.
json_t *MakeIntRangeJSON(uint32_t min, uint32_t max)
{
    json_t *o = json_object();
    json_object_set_new(o, "Min", json_integer(min));
    json_object_set_new(o, "Max", json_integer(max));
    return o;
}

json_t *MakeRealRangeJSON(double min, double max)
{
    json_t *o = json_object();
    json_object_set_new(o, "Min", json_real(min));
    json_object_set_new(o, "Max", json_real(max));
    return o;
}

int GetAutoExposureParamsJSON(json_t *exposure, const ISP_EXPOSURE_ATTR_S *attr)
{
    // Two sources meet in this reply: info holds what the sensor and ISP are using at the moment,
    // attr holds the configured limits. The query comes first so that a failure returns before any
    // key is added.
    ISP_EXP_INFO_S info;
    int32_t ret = HI_MPI_ISP_QueryExposureInfo(kIspPipe, &info);
    if (ret != HI_SUCCESS) {
        LOGI("GetAutoExposureParamsJSON: HI_MPI_ISP_QueryExposureInfo failed with error: %#x", ret);
        return JSON_RESP_FAILED;
    }
    json_object_set_new(exposure, "ExpTime", json_integer(info.u32ExpTime));
    json_object_set_new(exposure, "AGain", json_integer(info.u32AGain));
    json_object_set_new(exposure, "DGain", json_integer(info.u32DGain));
    json_object_set_new(exposure, "Exposure", json_integer(info.u32Exposure));
    json_object_set_new(exposure, "ISO", json_integer(info.u32ISO));
    const ISP_AE_ATTR_S &au = attr->stAuto;
    for (const RangeMember &r : kRanges) {
        const ISP_AE_RANGE_S &v = au.*r.range;
        // Gain limits pass through the same 22-bit mask as on input and are sent as reals, so a
        // client can return them unchanged.
        json_object_set_new(exposure, r.name,
                            r.real ? MakeRealRangeJSON(v.u32Min & kLow22, v.u32Max & kLow22)
                                   : MakeIntRangeJSON(v.u32Min, v.u32Max));
    }
    json_t *delay = json_object();
    json_object_set_new(delay, "u16BDF", json_integer(au.stAEDelayAttr.u16BlackDelayFrame));
    json_object_set_new(delay, "u16WDF", json_integer(au.stAEDelayAttr.u16WhiteDelayFrame));
    json_object_set_new(exposure, "stAEDelayAttr", delay);
    MembersToJSON(exposure, &au, kAutoExposure, std::size(kAutoExposure));
    return JSON_RESP_OK;
}

// Reports the manual settings with the live state mixed in. Exposure and ISO come from the query,
// and each entry of kManual adds its auto flag and its value.
int GetManualExposureParamsJSON(json_t *exposure, const ISP_EXPOSURE_ATTR_S *attr)
{
    ISP_EXP_INFO_S info;
    int32_t ret = HI_MPI_ISP_QueryExposureInfo(kIspPipe, &info);
    if (ret != HI_SUCCESS) {
        LOGI("GetManualExposureParamsJSON: HI_MPI_ISP_QueryExposureInfo failed with error: %#x", ret);
        return JSON_RESP_FAILED;
    }
    json_object_set_new(exposure, "Exposure", json_integer(info.u32Exposure));
    json_object_set_new(exposure, "ISO", json_integer(info.u32ISO));
    const ISP_ME_ATTR_S &me = attr->stManual;
    for (const ManualMember &m : kManual) {
        bool isAuto = me.*m.opType == OP_TYPE_AUTO;
        json_object_set_new(exposure, m.autoName, json_boolean(isAuto));
        // On automatic the stored manual value isn't in use, so the current one is shown instead.
        // With a stored gain of 1024 and a current gain of 3000, the reply says 3000 while the
        // flag is true and 1024 once it is false.
        uint32_t v = isAuto ? info.*m.current : me.*m.value;
        json_object_set_new(exposure, m.name, m.real ? json_real(v) : json_integer(v));
    }
    return JSON_RESP_OK;
}

int GetExposureParamsJSON(json_t *data)
{
    json_t *exposure = json_object();
    // data owns the object from here on, and the local pointer stays valid as long as data lives.
    // Attaching it first means an error text set below already reaches the reply.
    json_object_set_new(data, "Exposure", exposure);
    ISP_EXPOSURE_ATTR_S attr;
    int32_t ret = HI_MPI_ISP_GetExposureAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("GetExposureParamsJSON: HI_MPI_ISP_GetExposureAttr failed with %#x!\n", ret);
        SetError(exposure, "HI_MPI_ISP_GetExposureAttr failed!");
        return JSON_RESP_FAILED;
    }
    int code;
    if (attr.enOpType == OP_TYPE_AUTO) {
        json_object_set_new(exposure, "Mode", json_string("auto"));
        code = GetAutoExposureParamsJSON(exposure, &attr);
    } else if (attr.enOpType == OP_TYPE_MANUAL) {
        json_object_set_new(exposure, "Mode", json_string("manual"));
        code = GetManualExposureParamsJSON(exposure, &attr);
    } else {
        return 0;
    }
    // Mode was added before the values were read, so on failure it is taken out again and the
    // reply doesn't name a mode without its values.
    if (code != JSON_RESP_OK) json_object_del(exposure, "Mode");
    return code;
}

int GetSharpnessParamsJSON(json_t *data)
{
    ISP_SHARPEN_ATTR_S attr;
    int32_t ret = HI_MPI_ISP_GetIspSharpenAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        LOGE("GetSharpnessParamsJSON failed with %#x!\n", ret);
        // On failure "Sharpness" is a plain string in place of the usual object, so clients have
        // to check its type.
        json_object_set_new(data, "Sharpness", json_string("HI_MPI_ISP_GetIspSharpenAttr failed with error!"));
        return JSON_RESP_FAILED;
    }
    json_t *s = json_object();
    json_object_set_new(data, "Sharpness", s);
    // SetSharpnessParamsFromJSON doesn't look at this key. In this code the flag is switched by
    // SetSharpnessByIso.
    json_object_set_new(s, "Enable (ReadOnly)", json_boolean(attr.bEnable != HI_FALSE));
    MembersToJSON(s, &attr, kSkin, std::size(kSkin));
    // Only the active half of the record is reported; the values kept for the other mode stay out
    // of the reply.
    if (attr.enOpType == OP_TYPE_MANUAL) {
        json_object_set_new(s, "Mode", json_string("manual"));
        ArraysToJSON(s, &attr.stManual, kManualSharpenArrays, std::size(kManualSharpenArrays));
        MembersToJSON(s, &attr.stManual, kManualSharpen, std::size(kManualSharpen));
    } else if (attr.enOpType == OP_TYPE_AUTO) {
        json_object_set_new(s, "Mode", json_string("auto"));
        ArraysToJSON(s, &attr.stAuto, kAutoSharpenArrays, std::size(kAutoSharpenArrays));
    } else {
        return 0;
    }
    return JSON_RESP_OK;
}

// attr is the auto part of a record the caller has already read, so arrays missing from the
// request keep their values. Nothing reaches the platform until the caller writes the whole
// record.
void SetAutoSharpnessParamsFromJSON(json_t *sharpness, ISP_SHARPEN_AUTO_ATTR_S *attr)
{
    ArraysFromJSON(sharpness, attr, kAutoSharpenArrays, std::size(kAutoSharpenArrays));
}

// Same contract as the auto variant, with the manual tables: three arrays plus the scalars.
void SetManualSharpnessParamsFromJSON(json_t *sharpness, ISP_SHARPEN_MANUAL_ATTR_S *attr)
{
    ArraysFromJSON(sharpness, attr, kManualSharpenArrays, std::size(kManualSharpenArrays));
    MembersFromJSON(sharpness, attr, kManualSharpen, std::size(kManualSharpen));
}

// Reads "Sharpness" from data and also writes "Error" into data, which is why
// SetImageParamsFromJSON passes a separate object instead of the request.
int SetSharpnessParamsFromJSON(json_t *data)
{
    json_t *s = json_object_get(data, "Sharpness");
    if (!json_is_object(s)) return JSON_RESP_OK;
    ISP_SHARPEN_ATTR_S attr;
    int32_t ret = HI_MPI_ISP_GetIspSharpenAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        SetError(data, FormatErrorText("HI_MPI_ISP_GetIspSharpenAttr failed with error: %#X!", ret));
        return JSON_RESP_FAILED;
    }
    MembersFromJSON(s, &attr, kSkin, std::size(kSkin));
    json_t *mode = json_object_get(s, "Mode");
    // Unlike the exposure, Mode is optional here. Without it only the skin limits are changed, and
    // arrays or scalars in the request are skipped because it isn't clear which half they belong
    // to.
    if (json_is_string(mode)) {
        const char *m = json_string_value(mode);
        if (strcmp(m, "auto") == 0) {
            LOGI("SetAutoSharpnessParamsFromJSON");
            attr.enOpType = OP_TYPE_AUTO;
            SetAutoSharpnessParamsFromJSON(s, &attr.stAuto);
        } else if (strcmp(m, "manual") == 0) {
            LOGI("SetManualSharpnessParamsFromJSON");
            attr.enOpType = OP_TYPE_MANUAL;
            SetManualSharpnessParamsFromJSON(s, &attr.stManual);
        } else {
            // Leaving before the Set call means an unknown mode writes nothing, not even the skin
            // limits already placed in the local copy.
            SetError(data, FormatErrorText("Unknown sharpness mode: '%s'!", m));
            return JSON_RESP_BAD_REQUEST;
        }
    }
    ret = HI_MPI_ISP_SetIspSharpenAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        SetError(data, FormatErrorText("HI_MPI_ISP_SetIspSharpenAttr failed with error: %#X!", ret));
        return JSON_RESP_FAILED;
    }
    return JSON_RESP_OK;
}

// Returns 1 on success or when nothing had to change, 0 on failure with the reason left in
// ErrorTextBuffer for the caller. An empty optional means "not requested", which differs from
// false: false switches the flip or mirror off.
int SetVpssFlipMirror(std::optional<bool> flip, std::optional<bool> mirror)
{
    VPSS_CHN_ATTR_S attr;
    int32_t ret;
    if (!ReadVpssChn(GetFirstVpssChn(), &attr, &ret)) {
        LOGE("SetVpssFlipMirror: can't GET VPSS channel attr: %#X", ret);
        FormatErrorText("Can't GET VPSS channel attr");
        return 0;
    }
    // The first channel stands for all of them: if it already has the wanted value, the change is
    // neither stored nor sent to the other channels.
    bool changeFlip = flip.has_value() && *flip != (attr.bFlip != HI_FALSE);
    bool changeMirror = mirror.has_value() && *mirror != (attr.bMirror != HI_FALSE);
    // Stored first: the next start applies it even when a channel refuses it now.
    if (changeFlip) {
        LOGI("Set Flip to %d", *flip ? 1 : 0);
        StoreSetVar(nullptr, "FlipImage", *flip ? "1" : "0");
    }
    if (changeMirror) {
        LOGI("Set Mirror to %d", *mirror ? 1 : 0);
        StoreSetVar(nullptr, "MirrorImage", *mirror ? "1" : "0");
    }
    if (!changeFlip && !changeMirror) return 1;
    // A channel count of 0 is treated as 1, so the first channel is still updated. Otherwise first
    // = 1 with a count of 3 covers channels 1, 2 and 3.
    int32_t count = VpssChannelCount > 0 ? VpssChannelCount : 1;
    for (int32_t first = GetFirstVpssChn(), k = first; k < first + count; k++) {
        // Each channel's own record is read again before it is written. Reusing the first one
        // would copy its remaining attributes onto the others.
        if (!ReadVpssChn(k, &attr, &ret)) {
            FormatErrorText("Can't GET VPSS channel %d attr", k);
            return 0;
        }
        if (changeFlip) attr.bFlip = *flip ? HI_TRUE : HI_FALSE;
        if (changeMirror) attr.bMirror = *mirror ? HI_TRUE : HI_FALSE;
        if (HI_MPI_VPSS_SetChnAttr(kVpssGrp, k, &attr) != HI_SUCCESS) {
            FormatErrorText("Can't SET VPSS channel %d attr", k);
            // The loop ends at the first refusal; channels handled before it keep the new setting.
            return 0;
        }
    }
    return 1;
}

json_t *GetImageParamsJSON()
{
    json_t *data = json_object();
    VPSS_CHN_ATTR_S attr;
    int32_t ret;
    if (!ReadVpssChn(GetFirstVpssChn(), &attr, &ret)) {
        LOGE("GetVpssFlipMirror: can't GET VPSS channel attr: %#X", ret);
        LOGE("GetImageParamsJSON: GET VPSS chan attr failed!");
        SetError(data, "GET VPSS chan attr failed!");
        json_t *reply = MakeJsonErrorReply(JSON_RESP_FAILED, data);
        // The error path drops its own reference after the reply is made, whereas the success path
        // below hands data over to MakeJsonReply and must not release it.
        json_decref(data);
        return reply;
    }
    json_t *image = json_object();
    json_object_set_new(image, "Flip", json_boolean(attr.bFlip != HI_FALSE));
    json_object_set_new(image, "Mirror", json_boolean(attr.bMirror != HI_FALSE));
    json_object_set_new(data, "Image", image);
    int code = GetExposureParamsJSON(data);
    // Exposure and sharpness are read in turn, and the first failing part decides the reply code.
    // data then still carries what was gathered so far, including that part's error text.
    if (code == JSON_RESP_OK) code = GetSharpnessParamsJSON(data);
    if (code == JSON_RESP_OK) return MakeJsonReply(JSON_RESP_OK, data);
    json_t *reply = MakeJsonErrorReply(code, data);
    json_decref(data);
    return reply;
}

json_t *SetImageParamsFromJSON(json_t *data)
{
    // Collects the error text for the reply. It is separate from data, which belongs to the caller
    // and is not released here.
    json_t *err = json_object();
    int code = JSON_RESP_OK;
    json_t *image = json_object_get(data, "Image");
    if (json_is_object(image)) {
        json_t *f = json_object_get(image, "Flip");
        json_t *m = json_object_get(image, "Mirror");
        // Both types are checked before either value is applied, so a bad Mirror also keeps a good
        // Flip from being set. A JSON null isn't the same as an absent key: it is present, not a
        // boolean, and therefore refused.
        if (f != nullptr && !json_is_boolean(f)) {
            SetError(err, "Flip param must be bool value");
            code = JSON_RESP_BAD_REQUEST;
        } else if (m != nullptr && !json_is_boolean(m)) {
            SetError(err, "Mirror param must be bool value");
            code = JSON_RESP_BAD_REQUEST;
        } else {
            std::optional<bool> flip, mirror;
            if (f != nullptr) flip = json_is_true(f);
            if (m != nullptr) mirror = json_is_true(m);
            if (!SetVpssFlipMirror(flip, mirror)) {
                SetError(err, ErrorTextBuffer);
                code = JSON_RESP_FAILED;
            }
        }
    }
    // Image, exposure and sharpness are applied in this order, and a failing part stops those
    // after it. Parts already applied are not rolled back, so an error reply can follow a flip
    // that has taken effect.
    if (code == JSON_RESP_OK) code = SetExposureParamsFromJSON(data, err);
    if (code == JSON_RESP_OK) {
        // The sharpening part reports into a copy, so the request stays as it came.
        json_t *scratch = json_object();
        json_t *s = json_object_get(data, "Sharpness");
        if (s != nullptr) json_object_set(scratch, "Sharpness", s);
        code = SetSharpnessParamsFromJSON(scratch);
        json_t *e = json_object_get(scratch, "Error");
        // json_object_set adds a reference of its own, so the text outlives the release of scratch
        // on the next line. json_object_set_new would be wrong here, as e is only borrowed from
        // scratch.
        if (e != nullptr) json_object_set(err, "Error", e);
        json_decref(scratch);
    }
    json_t *reply;
    if (code == JSON_RESP_OK) {
        // The state is read back from the platform, so the reply shows the values in force and not
        // an echo of the request.
        reply = GetImageParamsJSON();
    } else {
        reply = MakeJsonErrorReply(code, err);
    }
    json_decref(err);
    return reply;
}

// Returns 1 only when the flag really changed, so a caller can tell whether there is anything to
// act on. A wrong type and an equal value both give 0. The other saveJson functions below follow
// the same rule.
int saveJsonBoolToVariable(json_t *value, int32_t *flag)
{
    if (!json_is_boolean(value) || flag == nullptr) return 0;
    int32_t v = json_is_true(value) ? 1 : 0;
    if (v == *flag) return 0;
    *flag = v;
    return 1;
}

// Writes the variable and nothing else; keeping the value beyond that is up to the caller. width
// must be the size of the variable in bytes, and maximum should fit that width, since the value is
// narrowed to it: with width 1 a maximum above 255 would let 300 through as 44. Zero is refused,
// so this function can't be used to reset a value.
int saveJsonUintToVariableAndFwEnv(json_t *value, void *variable, uint32_t width, uint32_t maximum)
{
    if (!json_is_integer(value) || variable == nullptr) return 0;
    json_int_t i = json_integer_value(value);
    uint32_t v = static_cast<uint32_t>(i);
    if (i == 0 || v > maximum) return 0;
    switch (width) {
    case 1: {
        auto *p = static_cast<uint8_t *>(variable);
        if (*p == static_cast<uint8_t>(v)) return 0;
        *p = static_cast<uint8_t>(v);
        return 1;
    }
    case 2: {
        auto *p = static_cast<uint16_t *>(variable);
        if (*p == static_cast<uint16_t>(v)) return 0;
        *p = static_cast<uint16_t>(v);
        return 1;
    }
    case 4: {
        auto *p = static_cast<uint32_t *>(variable);
        if (*p == v) return 0;
        *p = v;
        return 1;
    }
    default:
        LOGW("saveJsonUintToVariableAndFwEnv: get pointer to variable with unsupported lenght = %u", width);
        return 0;
    }
}

int saveJsonStringToVariable(json_t *value, char *buffer, size_t capacity)
{
    if (!json_is_string(value) || buffer == nullptr || capacity == 0) return 0;
    const char *s = json_string_value(value);
    size_t n = json_string_length(value);
    // The terminator needs a place, so a buffer of 20 takes at most 19 bytes. Comparing strlen
    // with the JSON length refuses strings with an embedded zero byte, which would otherwise be
    // cut short. An equal string counts as no change, while an empty one is accepted and clears
    // the buffer.
    if (n >= capacity || strlen(s) != n || strncmp(buffer, s, capacity) == 0) return 0;
    memcpy(buffer, s, n + 1);
    return 1;
}

int saveJsonHexToVariable(json_t *value, uint32_t *variable, uint32_t width)
{
    if (!json_is_string(value) || variable == nullptr || width != 4) return 0;
    // Base 16 accepts the digits with or without a 0x prefix: "ff8000" and "0xff8000" both give
    // 16744448. Text without leading hex digits gives 0 and is refused below along with a real
    // zero.
    long v = strtol(json_string_value(value), nullptr, 16);
    if (v <= 0 || static_cast<uint32_t>(v) == *variable) return 0;
    *variable = static_cast<uint32_t>(v);
    return 1;
}

int saveJsonRealToVariable(json_t *value, double *variable)
{
    if (!json_is_real(value) || variable == nullptr) return 0;
    double v = json_real_value(value);
    // Written as !(v > 0) so that NaN is refused together with zero and negative numbers. The type
    // test above takes reals only, so 2.0 is accepted and the integer 2 is not.
    if (!(v > 0) || v == *variable) return 0;
    *variable = v;
    return 1;
}

// Applies the saved picture settings by the same route as a set_picture request, so the same
// checks hold for both. If root is null, jansson's lookups give null too and no section is
// applied. The reply is not needed and is released, as is the parsed file.
void LoadPictureFile()
{
    json_t *root = ReadFileToJson("picture");
    json_t *reply = SetImageParamsFromJSON(root);
    json_decref(reply);
    json_decref(root);
}

void SetSharpnessByIso(uint32_t iso)
{
    static ISP_SHARPEN_ATTR_S attr;
    int32_t ret = HI_MPI_ISP_GetIspSharpenAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        LOGD("SetSharpnessByIso: HI_MPI_ISP_GetIspSharpenAttr failed with %s!", GetMppErrorText(ret));
        return;
    }
    // The gap between the two limits stops the sharpening from toggling when the ISO hovers around
    // one value: it goes off at 3200 and comes back only below 2000. At 2500 the present state
    // stays, whichever it is.
    if (iso >= 3200 && attr.bEnable) {
        LOGI("SetSharpnessByIso: detect high ISO with enabled sharpness! Switch it OFF...");
        attr.bEnable = HI_FALSE;
    } else if (iso < 2000 && !attr.bEnable) {
        LOGI("SetSharpnessByIso: detect low ISO with disabled sharpness! Switch it ON...");
        attr.bEnable = HI_TRUE;
    } else {
        // Nothing to change, so the platform isn't written; repeated calls at a steady ISO cost
        // only the read above.
        return;
    }
    ret = HI_MPI_ISP_SetIspSharpenAttr(kIspPipe, &attr);
    if (ret != HI_SUCCESS) {
        LOGD("SetSharpnessByIso: HI_MPI_ISP_SetIspSharpenAttr failed with %s!", GetMppErrorText(ret));
    }
}

int RoundUpToEven(int x)
{
    // Comparing with 0 instead of 1 also covers negative odd numbers, whose remainder is -1: 5
    // becomes 6 and -3 becomes -2.
    return (x % 2 != 0) ? x + 1 : x;
}
