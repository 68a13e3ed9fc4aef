/*
 * Loads scene parameter sets and video modes from one ini file through the HI_CONFACCESS calls.
 * Tables of items tie ini keys to an offset, width and shape inside SceneParamSet, and one generic
 * reader walks them, so a new set parameter is mostly a new table line. Order matters in these
 * tables: a count is stored in the set first and then read back to size the lists after it.
 * HI_SCENE_CreateParam opens the file, fills static working copies, hands them to the caller and
 * closes the file; a failed read below it travels up as -1.
 */
#include "scene_loader.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "confaccess.h"
#include "scene_3dnr.h"
#include "scene_debug.h"

// Scratch for one parsed list. The next parse overwrites it, so CopyList moves the values into the
// set straight away.
int64_t SceneValueBuffer[SCENE_VALUE_BUFFER_LEN];
int SceneDebugEnabled = 1;

namespace {

// Name under which the configuration is opened; the getters and the closing call must pass the
// same one.
const char kCfgName[] = "sceneparamini";

#define SCENE_PRINT SCENE_DEBUG

// Derives an item from the type of a field, so that width, sign and array sizes follow its
// declaration. A uint16_t[3][5] field gives width 2, 3 rows of 5 elements and a rowStride of 10; a
// plain number counts as an array of one.
template <typename T> constexpr SceneItem MakeItem(const char *key, SceneItemKind kind, size_t offset)
{
    using E = std::remove_all_extents_t<T>;
    SceneItem it{};
    it.key = key;
    it.kind = kind;
    it.offset = offset;
    it.width = static_cast<uint8_t>(sizeof(E));
    it.isSigned = std::is_signed_v<E>;
    it.stride = sizeof(E);
    it.scale = 1;
    if constexpr (std::rank_v<T> == 0) {
        it.length = 1;
    } else if constexpr (std::rank_v<T> == 1) {
        it.length = std::extent_v<T, 0>;
    } else {
        it.rows = std::extent_v<T, 0>;
        it.length = std::extent_v<T, 1>;
        it.rowStride = sizeof(std::remove_extent_t<T>);
    }
    return it;
}

// Names the items that hold the number of elements or rows and, for rows, the number of columns.
// CountOf looks the name up in the same reader; a name it does not find counts as 0, so nothing is
// stored. Without a name the whole extent of the field is used.
constexpr SceneItem WithCount(SceneItem it, const char *count, const char *colCount = nullptr)
{
    it.count = count;
    it.colCount = colCount;
    return it;
}
// Highest value accepted for a number; 0, the default, means no range check at all, not even for
// negative values.
constexpr SceneItem WithCap(SceneItem it, uint32_t cap)
{
    it.cap = cap;
    return it;
}
// For an ini key that differs from the field name, or a second key that fills the same field.
constexpr SceneItem WithKey(SceneItem it, const char *key)
{
    it.key = key;
    return it;
}

// The macros below turn the field name itself into the ini key, so renaming a field of
// SceneParamSet also changes the key that is looked up.
#define SP_T(mod, f) decltype(std::declval<SceneParamSet &>().mod.f)
#define SP_OFF(mod, f) offsetof(SceneParamSet, mod.f)
// A number item; CNT: a count item taking at most `cap`.
#define NUM(mod, f) MakeItem<SP_T(mod, f)>(#f, SceneItemKind::Number, SP_OFF(mod, f))
// A count must stand before the items that use it, because they read it back from the set.
#define CNT(mod, f, cap) WithCap(NUM(mod, f), cap)
// A list item, sized by the whole field or by a count item.
#define LIST(mod, f) MakeItem<SP_T(mod, f)>(#f, SceneItemKind::List, SP_OFF(mod, f))
#define LISTN(mod, f, count) WithCount(LIST(mod, f), count)
// A family of row items "f_%d".
#define ROWS(mod, f) MakeItem<SP_T(mod, f)>(#f, SceneItemKind::Rows, SP_OFF(mod, f))
// count limits the rows and colCount the values taken from a row; nullptr for colCount takes the
// full row.
#define ROWSN(mod, f, count, colCount) WithCount(ROWS(mod, f), count, colCount)

#define MS(f) NUM(module_state, f)
// This table has to be read before the others, since its DRC switches decide whether two later
// sections are read.
const SceneItem kModuleState[] = {
    MS(bDebug), MS(bStaticAE), MS(bAeWeightTab), MS(bStaticWdrExposure), MS(bStaticFsWdr), MS(bStaticAWB),
    MS(bStaticAWBEx), MS(bStaticCCM), MS(bStaticSaturation), MS(bStaticClut), MS(bStaticLdci), MS(bStaticDRC),
    MS(bStaticNr), MS(bStaticCa), MS(bStaticGlobalCac), MS(bStaticLocalCac), MS(bStaticDPC), MS(bStaticDehaze),
    MS(bStaticShading), MS(bDynamicIsoVenc), MS(bStaticCSC), MS(bStaticCrosstalk), MS(bStaticSharpen),
    MS(bStatic3DNR), MS(bStaticVenc), MS(bStaticPreGamma), MS(bDynamicFps), MS(bDynamicAE), MS(bDynamicWdrExposure),
    MS(bDynamicFSWDR), MS(bDynamicBLC), MS(bDynamicDehaze), MS(bDynamicDrc), MS(bDynamicLinearDrc),
    MS(bDynamicGamma), MS(bDynamicNr), MS(bDynamicDpc), MS(bDynamicCA), MS(bDynamicShading), MS(bDynamicLdci),
    MS(bDynamicFalseColor), MS(bDyanamic3DNR),
};
static_assert(std::size(kModuleState) == 42);

const SceneItem kStaticAe[] = {
    NUM(static_ae, AERunInterval), NUM(static_ae, AERouteExValid), NUM(static_ae, AutoSysGainMax),
    NUM(static_ae, AutoSpeed), NUM(static_ae, AutoTolerance), NUM(static_ae, AutoBlackDelayFrame),
    NUM(static_ae, AutoWhiteDelayFrame),
};
const SceneItem kAeWeight[] = {ROWS(static_aeweight, ExpWeight)};
// With TotalNum = 3 the four lists fill their first 3 elements; a longer text is cut and a shorter
// one is padded with zeros.
const SceneItem kAeRouteEx[] = {
    CNT(static_aerouteex, TotalNum, 16),
    LISTN(static_aerouteex, RouteEXIntTime, "TotalNum"),
    LISTN(static_aerouteex, RouteEXAGain, "TotalNum"),
    LISTN(static_aerouteex, RouteEXDGain, "TotalNum"),
    LISTN(static_aerouteex, RouteEXISPDGain, "TotalNum"),
};
const SceneItem kWdrExposure[] = {
    NUM(static_wdrexposure, ExpRatioType), NUM(static_wdrexposure, ExpRatioMax), NUM(static_wdrexposure, ExpRatioMin),
    LIST(static_wdrexposure, ExpRatio),    NUM(static_wdrexposure, RefRatioUp),  NUM(static_wdrexposure, RefRatioDn),
    NUM(static_wdrexposure, ExpTh),
};
const SceneItem kFsWdr[] = {NUM(static_FsWdr, WDRMergeMode)};
const SceneItem kAwb[] = {
    LIST(static_awb, AutoStaticWb), LIST(static_awb, AutoCurvePara), NUM(static_awb, AutoSpeed),
    NUM(static_awb, AutoLowColorTemp), LIST(static_awb, AutoCrMax), LIST(static_awb, AutoCrMin),
    LIST(static_awb, AutoCbMax), LIST(static_awb, AutoCbMin), NUM(static_awb, LumaHistEnable),
    NUM(static_awb, AWBSwitch),
};
const SceneItem kAwbEx[] = {
    NUM(static_awbex, ByPass),   NUM(static_awbex, Tolerance), NUM(static_awbex, OutThresh),
    NUM(static_awbex, LowStop),  NUM(static_awbex, HighStart), NUM(static_awbex, HighStop),
    NUM(static_awbex, MultiLightSourceEn), LIST(static_awbex, MultiCTWt),
};
// TotalNum gives both the length of AutoColorTemp and the number of AutoCCMTable_0, AutoCCMTable_1
// and further rows, so one table goes with one temperature.
const SceneItem kCcm[] = {
    NUM(static_ccm, CCMOpType), LIST(static_ccm, ManualCCMTable), NUM(static_ccm, ISOActEn),
    NUM(static_ccm, TempActEn), CNT(static_ccm, TotalNum, 7), LISTN(static_ccm, AutoColorTemp, "TotalNum"),
    ROWSN(static_ccm, AutoCCMTable, "TotalNum", nullptr),
};
const SceneItem kSaturation[] = {LIST(static_saturation, AutoSat)};
const SceneItem kLdci[] = {
    NUM(static_ldci, Enable),         NUM(static_ldci, LDCIOpType),     NUM(static_ldci, LDCIGaussLPFSigma),
    LIST(static_ldci, AutoHePosWgt),  LIST(static_ldci, AutoHePosSigma), LIST(static_ldci, AutoHePosMean),
    LIST(static_ldci, AutoHeNegWgt),  LIST(static_ldci, AutoHeNegSigma), LIST(static_ldci, AutoHeNegMean),
    LIST(static_ldci, AutoBlcCtrl),
};
const SceneItem kPreGamma[] = {NUM(static_pregamma, Enable), LIST(static_pregamma, Table)};
const SceneItem kStaticDrc[] = {
    NUM(static_drc, Enable),        NUM(static_drc, CurveSelect),   NUM(static_drc, DRCOpType),
    NUM(static_drc, DRCAutoStr),    NUM(static_drc, DRCAutoStrMin), NUM(static_drc, DRCAutoStrMax),
    LIST(static_drc, DRCToneMappingValue),
};
const SceneItem kStaticNr[] = {NUM(static_nr, Enable), LIST(static_nr, FineStr), LIST(static_nr, CoringWgt)};
const SceneItem kStaticCa[] = {NUM(static_ca, Enable), LIST(static_ca, IsoRatio)};
#define V(f) NUM(static_venc, f)
const SceneItem kVenc[] = {
    V(h265avbrChangePos), V(h265avbrMinIprop), V(h265avbrMaxIprop), V(h265avbrMaxReEncodeTimes),
    V(h265avbrMinStillPercent), V(h265avbrMaxStillQP), V(h265avbrMinStillPSNR), V(h265avbrMaxQp), V(h265avbrMinQp),
    V(h265avbrMaxIQp), V(h265avbrMinIQp), V(h265avbrMinQpDelta), V(h265avbrMotionSensitivity), V(h265avbrQpMapEn),
    V(h265avbrQpMapMode), V(h265cvbrMinIprop), V(h265cvbrMaxIprop), V(h265cvbrMaxReEncodeTimes), V(h265cvbrQpMapEn),
    V(h265cvbrQpMapMode), V(h265cvbrMaxQp), V(h265cvbrMinQp), V(h265cvbrMaxIQp), V(h265cvbrMinIQp),
    V(h265cvbrMinQpDelta), V(h265cvbrMaxQpDelta), V(h265cvbrExtraBitPercent), V(h265cvbrLongTermStatTimeUnit),
};
#undef V
const SceneItem kLocalCac[] = {
    NUM(static_localcac, LocalCacEnable), NUM(static_localcac, PurpleDetRange), NUM(static_localcac, VarThr),
    LIST(static_localcac, DePurpleCrStr), LIST(static_localcac, DePurpleCbStr),
};
const SceneItem kDpc[] = {NUM(static_dpc, DpcEnable), LIST(static_dpc, Strength), LIST(static_dpc, BlendRatio)};
const SceneItem kStaticDehaze[] = {
    NUM(static_dehaze, Enable), NUM(static_dehaze, DehazeOpType), NUM(static_dehaze, DehazeUserLutEnable),
    LIST(static_dehaze, DehazeLut),
};
const SceneItem kStaticShading[] = {NUM(static_shading, Enable)};
const SceneItem kCsc[] = {
    NUM(static_csc, Enable),   NUM(static_csc, Hue),        NUM(static_csc, Luma),
    NUM(static_csc, Contrast), NUM(static_csc, Saturation), NUM(static_csc, ColorGamut),
};
const SceneItem kSharpen[] = {
    NUM(static_sharpen, Enable),           ROWS(static_sharpen, AutoLumaWgt),     ROWS(static_sharpen, AutoTextureStr),
    ROWS(static_sharpen, AutoEdgeStr),     LIST(static_sharpen, AutoOverShoot),   LIST(static_sharpen, AutoUnderShoot),
    LIST(static_sharpen, AutoShootSupStr), LIST(static_sharpen, AutoShootSupAdj), LIST(static_sharpen, AutoTextureFreq),
    LIST(static_sharpen, AutoEdgeFreq),    LIST(static_sharpen, AutoDetailCtrl),  LIST(static_sharpen, AutoEdgeFiltStr),
    LIST(static_sharpen, AutoRGain),       LIST(static_sharpen, AutoBGain),       LIST(static_sharpen, AutoGGain),
    LIST(static_sharpen, AutoSkinGain),    LIST(static_sharpen, AutoMaxSharpGain),
    LIST(static_sharpen, AutoEdgeFiltMaxCap),
};
const SceneItem kDynFps[] = {
    CNT(dynamic_fps, fpsExpCount, 10),
    LISTN(dynamic_fps, fpsExpLtoHThresh, "fpsExpCount"),
    LISTN(dynamic_fps, fpsExpHtoLThresh, "fpsExpCount"),
    LISTN(dynamic_fps, fpsMaxExpTime, "fpsExpCount"),
    LISTN(dynamic_fps, fps, "fpsExpCount"),
    LISTN(dynamic_fps, VencGop, "fpsExpCount"),
};
const SceneItem kDynAe[] = {
    CNT(dynamic_ae, aeExpCount, 12),
    LISTN(dynamic_ae, aeExpLtoHThresh, "aeExpCount"),
    LISTN(dynamic_ae, aeExpHtoLThresh, "aeExpCount"),
    LISTN(dynamic_ae, AutoCompesation, "aeExpCount"),
    LISTN(dynamic_ae, AutoHistOffset, "aeExpCount"),
    LISTN(dynamic_ae, AutoExpRatioMax, "aeExpCount"),
    LISTN(dynamic_ae, AutoExpRatioMin, "aeExpCount"),
};
// aeExpCount also exists in dynamic_ae, but CountOf searches only the items of the running reader
// and finds the one at the top here.
const SceneItem kDynWdrExposure[] = {
    CNT(dynamic_wdrexposure, aeExpCount, 12),
    LISTN(dynamic_wdrexposure, aeExpLtoHThresh, "aeExpCount"),
    LISTN(dynamic_wdrexposure, aeExpHtoLThresh, "aeExpCount"),
    LISTN(dynamic_wdrexposure, ExpCompensation, "aeExpCount"),
    LISTN(dynamic_wdrexposure, MaxHistOffset, "aeExpCount"),
};
const SceneItem kDynVencBitrate[] = {
    CNT(dynamic_vencbitrate, IsoThreshCnt, 10),
    LISTN(dynamic_vencbitrate, IsoThreshLtoH, "IsoThreshCnt"),
    LISTN(dynamic_vencbitrate, ManualPercent, "IsoThreshCnt"),
};
// Sets a factor applied to list values before they are stored; ReadItem does not apply it to
// single numbers.
constexpr SceneItem Scaled(SceneItem it, uint32_t scale)
{
    it.scale = scale;
    return it;
}
// A RatioLtoHThresh text of "4,8" becomes 256 and 512 before it is stored.
const SceneItem kDynFsWdr[] = {
    LIST(dynamic_fswdr, ISOLtoHThresh),
    Scaled(LIST(dynamic_fswdr, RatioLtoHThresh), 64),
    ROWS(dynamic_fswdr, MdThrLowGain),
    ROWS(dynamic_fswdr, MdThrHigGain),
};
const SceneItem kDynDehaze[] = {
    CNT(dynamic_dehaze, ExpThreshCnt, 10),
    LISTN(dynamic_dehaze, ExpThreshLtoH, "ExpThreshCnt"),
    LISTN(dynamic_dehaze, ManualDehazeStr, "ExpThreshCnt"),
};
#define DRC(f) LISTN(dynamic_drc, f, "IsoCnt")
// Three counts size this section. With IsoCnt = 2 and RationCnt = 3, the rows AutoStrength_0 and
// AutoStrength_1 are read and 3 values are taken from each.
const SceneItem kDynDrc[] = {
    CNT(dynamic_drc, RationCnt, 7),
    LISTN(dynamic_drc, RationLevel, "RationCnt"),
    CNT(dynamic_drc, RefRatioCnt, 9),
    LISTN(dynamic_drc, RefRatioLtoH, "RefRatioCnt"),
    LISTN(dynamic_drc, RefRatioAlpha, "RefRatioCnt"),
    CNT(dynamic_drc, IsoCnt, 16),
    DRC(IsoLevel),
    NUM(dynamic_drc, Interval),
    NUM(dynamic_drc, Enable),
    DRC(LocalMixingBrightMax), DRC(LocalMixingBrightMin), DRC(LocalMixingDarkMax), DRC(LocalMixingDarkMin),
    DRC(DarkGainLmtY), DRC(DarkGainLmtC), DRC(DetailAdjustFactor), DRC(SpatialFltCoef), DRC(RangeFltCoef),
    DRC(GradRevMax), DRC(GradRevThr), DRC(Compress), DRC(Stretch),
    ROWSN(dynamic_drc, AutoStrength, "IsoCnt", "RationCnt"),
    LIST(dynamic_drc, DRCTMValueLow),
    LIST(dynamic_drc, DRCTMValueHigh),
};
#undef DRC
#define LDRC(f) LISTN(dynamic_linear_drc, f, "IsoCnt")
const SceneItem kDynLinearDrc[] = {
    NUM(dynamic_linear_drc, Enable),
    CNT(dynamic_linear_drc, IsoCnt, 16),
    LDRC(IsoLevel), LDRC(LocalMixingBrightMax), LDRC(LocalMixingBrightMin), LDRC(LocalMixingDarkMax),
    LDRC(LocalMixingDarkMin), LDRC(BrightGainLmt), LDRC(BrightGainLmtStep), LDRC(DarkGainLmtY), LDRC(DarkGainLmtC),
    LDRC(FltScaleCoarse), LDRC(FltScaleFine), LDRC(ContrastControl), LDRC(DetailAdjustFactor), LDRC(Asymmetry),
    LDRC(SecondPole), LDRC(Compress), LDRC(Stretch), LDRC(Strength),
};
#undef LDRC
// Read in two parts: the first six, then the Option 0 rows or the WDR items (see LoadDynamicGamma).
const SceneItem kDynGamma[] = {
    NUM(dynamic_gamma, Option),
    CNT(dynamic_gamma, TotalNum, 10),
    NUM(dynamic_gamma, Interval),
    LISTN(dynamic_gamma, gammaExpThreshLtoH, "TotalNum"),
    LISTN(dynamic_gamma, gammaExpThreshHtoL, "TotalNum"),
    ROWSN(dynamic_gamma, Table, "TotalNum", nullptr),
    CNT(dynamic_gamma, u8IsoCount, 16),
    CNT(dynamic_gamma, u8RatioCount, 11),
    ROWSN(dynamic_gamma, gammaIdx, "u8IsoCount", "u8RatioCount"),
    WithKey(ROWSN(dynamic_gamma, Table, "TotalNum", nullptr), "WDR_Table"),
};
// Items 0 to 4 are read in both cases, item 5 is the Table of Option 0, and items 6 to 9 serve the
// other options. RunReader slices the table by this number, so an item inserted before that point
// shifts the slices.
constexpr size_t kGammaCommon = 5;
const SceneItem kDynNr[] = {
    CNT(dynamic_nr, CoringRatioCount, 10),
    LISTN(dynamic_nr, CoringRatioIso, "CoringRatioCount"),
    ROWSN(dynamic_nr, CoringRatio, "CoringRatioCount", nullptr),
    LISTN(dynamic_nr, FrameShortStr, "CoringRatioCount"),
    LISTN(dynamic_nr, FrameLongStr, "CoringRatioCount"),
};
const SceneItem kDynShading[] = {
    CNT(dynamic_shading, ExpThreshCnt, 10),
    LISTN(dynamic_shading, ExpThreshLtoH, "ExpThreshCnt"),
    LISTN(dynamic_shading, ManualStrength, "ExpThreshCnt"),
};
const SceneItem kDynCa[] = {
    CNT(dynamic_ca, CACount, 16),
    LISTN(dynamic_ca, IsoThresh, "CACount"),
    ROWSN(dynamic_ca, CAYRatioLut, "CACount", nullptr),
};
// R, Gr, Gb and B each fill that member of the first BLCCount black-level records.
constexpr SceneItem BlackLevelMember(const char *key, size_t offset)
{
    // The array type only supplies the width of 4 and the limit of SCENE_3DNR_LEVELS elements; the
    // members this is used for must be 4 bytes wide.
    SceneItem it = MakeItem<uint32_t[SCENE_3DNR_LEVELS]>(key, SceneItemKind::List, offset);
    // Steps over whole records, so "10,20" under R goes to BlackLevel[0].R and BlackLevel[1].R and
    // passes over the other members between them.
    it.stride = sizeof(SceneBlackLevel);
    it.count = "BLCCount";
    return it;
}
const SceneItem kDynBlc[] = {
    CNT(dynamic_blc, BLCCount, 16),
    LISTN(dynamic_blc, IsoThresh, "BLCCount"),
    BlackLevelMember("R", offsetof(SceneParamSet, dynamic_blc.BlackLevel[0].R)),
    BlackLevelMember("Gr", offsetof(SceneParamSet, dynamic_blc.BlackLevel[0].Gr)),
    BlackLevelMember("Gb", offsetof(SceneParamSet, dynamic_blc.BlackLevel[0].Gb)),
    BlackLevelMember("B", offsetof(SceneParamSet, dynamic_blc.BlackLevel[0].B)),
};
const SceneItem kDynLdci[] = {
    CNT(dynamic_ldci, EnableCount, 6),
    LISTN(dynamic_ldci, EnableExpThreshLtoH, "EnableCount"),
    LISTN(dynamic_ldci, Enable, "EnableCount"),
    CNT(dynamic_ldci, ExpThreshCnt, 6),
    LISTN(dynamic_ldci, ExpThreshLtoH, "ExpThreshCnt"),
    LISTN(dynamic_ldci, ManualLDCIHePosWgt, "ExpThreshCnt"),
};
const SceneItem kDynFalseColor[] = {
    CNT(dynamic_falsecolor, TotalNum, 10),
    LISTN(dynamic_falsecolor, FalsecolorExpThresh, "TotalNum"),
    LISTN(dynamic_falsecolor, ManualStrength, "TotalNum"),
};
constexpr SceneItem Text3dnrRows()
{
    // The key starts with a digit and cannot be a field name, so it is spelled out here and not
    // taken from a macro.
    SceneItem it = MakeItem<Scene3dnrRecord[SCENE_3DNR_LEVELS]>("3DnrParam", SceneItemKind::Text3dnr,
                                                                offsetof(SceneParamSet, static_3dnr._3DnrParam));
    // MakeItem sees a one-dimensional array of records and sets no rows, so the row data is filled
    // in by hand. ReadItem passes a row to Scene3dnrScan and does not use width or stride for it.
    it.rows = SCENE_3DNR_LEVELS;
    it.rowStride = sizeof(Scene3dnrRecord);
    it.count = "3DNRCount";
    return it;
}
const SceneItem kStatic3dnr[] = {
    WithKey(CNT(static_3dnr, _3DNRCount, 16), "3DNRCount"),
    LISTN(static_3dnr, IsoThresh, "3DNRCount"),
    Text3dnrRows(),
};
// This table and kClut, kGlobalCac and kCrosstalk are not in kReaders; they are read only through
// their own SCENE_LoadStatic functions.
const SceneItem kAeRoute[] = {
    CNT(static_aeroute, TotalNum, 16),
    LISTN(static_aeroute, RouteIntTime, "TotalNum"),
    LISTN(static_aeroute, RouteSysGain, "TotalNum"),
};
const SceneItem kClut[] = {NUM(static_clut, Enable)};
#define GC(f) NUM(static_globalcac, f)
const SceneItem kGlobalCac[] = {
    GC(GlobalCacEnable), GC(VerCoordinate), GC(HorCoordinate), GC(ParamRedA),    GC(ParamRedB),
    GC(ParamRedC),       GC(ParamBlueA),    GC(ParamBlueB),    GC(ParamBlueC),   GC(VerNormShift),
    GC(VerNormFactor),   GC(HorNormShift),  GC(HorNormFactor), GC(CorVarThr),
};
#undef GC
const SceneItem kCrosstalk[] = {NUM(static_crosstalk, Enable)};

// The readers in the order in which they run. The first string is the name shown in debug lines,
// the second the ini section put before the keys.
const SceneReader kReaders[] = {
    {"SCENE_LoadModuleState", "module_state", kModuleState},
    {"SCENE_LoadStaticAE", "static_ae", kStaticAe},
    {"SCENE_LoadAeWeightTab", "static_aeweight", kAeWeight},
    {"SCENE_LoadStaticAeRouteEX", "static_aerouteex", kAeRouteEx},
    {"SCENE_LoadStaticWdrExposure", "static_wdrexposure", kWdrExposure},
    {"SCENE_LoadStaticFsWdr", "static_FsWdr", kFsWdr},
    {"SCENE_LoadStaticAWB", "static_awb", kAwb},
    {"SCENE_LoadStaticAWBEX", "static_awbex", kAwbEx},
    {"SCENE_LoadStaticCCM", "static_ccm", kCcm},
    {"SCENE_LoadStaticSaturation", "static_saturation", kSaturation},
    {"SCENE_LoadStaticLDCI", "static_ldci", kLdci},
    {"SCENE_LoadStaticPreGamma", "static_pregamma", kPreGamma},
    {"SCENE_LoadStaticDrc", "static_drc", kStaticDrc},
    {"SCENE_LoadStaticNr", "static_nr", kStaticNr},
    {"SCENE_LoadStaticCa", "static_ca", kStaticCa},
    {"SCENE_LoadStaticVENC", "static_venc", kVenc},
    {"SCENE_LoadStaticLocalCac", "static_localcac", kLocalCac},
    {"SCENE_LoadStaticDPC", "static_dpc", kDpc},
    {"SCENE_LoadStaticDehaze", "static_dehaze", kStaticDehaze},
    {"SCENE_LoadStaticShading", "static_shading", kStaticShading},
    {"SCENE_LoadStaticCSC", "static_csc", kCsc},
    {"SCENE_LoadStaticSharpen", "static_sharpen", kSharpen},
    {"SCENE_LoadDynamicFps", "dynamic_fps", kDynFps},
    {"SCENE_LoadDynamicAE", "dynamic_ae", kDynAe},
    {"SCENE_LoadDynamicWdrExposure", "dynamic_wdrexposure", kDynWdrExposure},
    {"SCENE_LoadDynamicVencBitrate", "dynamic_vencbitrate", kDynVencBitrate},
    {"SCENE_LoadDynamicFsWdr", "dynamic_fswdr", kDynFsWdr},
    {"SCENE_LoadDynamicDehaze", "dynamic_dehaze", kDynDehaze},
    {"SCENE_LoadDynamicDrc", "dynamic_drc", kDynDrc},
    {"SCENE_LoadDynamicLinearDrc", "dynamic_linear_drc", kDynLinearDrc},
    {"SCENE_LoadDynamicGamma", "dynamic_gamma", kDynGamma},
    {"SCENE_LoadDynamicNr", "dynamic_nr", kDynNr},
    {"SCENE_LoadDynamicShading", "dynamic_shading", kDynShading},
    {"SCENE_LoadDynamicCA", "dynamic_ca", kDynCa},
    {"SCENE_LoadDynamicBLC", "dynamic_blc", kDynBlc},
    {"SCENE_LoadDynamicLDCI", "dynamic_ldci", kDynLdci},
    {"SCENE_LoadDynamicFalseColor", "dynamic_falsecolor", kDynFalseColor},
    {"SCENE_LoadStatic3DNR", "static_3dnr", kStatic3dnr},
};
// Positions in kReaders, counted from 0; they must be corrected whenever a reader is added,
// removed or moved ahead of them.
constexpr size_t kReaderDrc = 28, kReaderLinearDrc = 29, kReaderGamma = 30;

// ---- storing into a set

uint8_t *At(SceneParamSet *set, size_t offset)
{
    return reinterpret_cast<uint8_t *>(set) + offset;
}

// Stores the low bits of v in an element of the item's width.
void Store(uint8_t *p, uint8_t width, int64_t v)
{
    // 300 in a 1-byte element becomes 44, and -1 in a 2-byte one becomes 0xFFFF. A width other
    // than 1, 2 or 4 is taken as 8.
    switch (width) {
    case 1: { uint8_t x = static_cast<uint8_t>(v); memcpy(p, &x, 1); break; }
    case 2: { uint16_t x = static_cast<uint16_t>(v); memcpy(p, &x, 2); break; }
    case 4: { uint32_t x = static_cast<uint32_t>(v); memcpy(p, &x, 4); break; }
    default: memcpy(p, &v, 8); break;
    }
}

// Reads an element back with its sign: the byte 0xFF is -1 for a signed item and 255 otherwise,
// which lets CountOf tell a negative count from a large one.
int64_t Load(const uint8_t *p, uint8_t width, bool isSigned)
{
    switch (width) {
    case 1: { uint8_t x; memcpy(&x, p, 1); return isSigned ? static_cast<int8_t>(x) : x; }
    case 2: { uint16_t x; memcpy(&x, p, 2); return isSigned ? static_cast<int16_t>(x) : x; }
    case 4: { uint32_t x; memcpy(&x, p, 4); return isSigned ? static_cast<int32_t>(x) : x; }
    default: { int64_t x; memcpy(&x, p, 8); return x; }
    }
}

// The current value of the reader's count item `key` (already read).
uint32_t CountOf(const SceneReader &r, const char *key, SceneParamSet *set, uint32_t limit)
{
    if (key == nullptr) return limit;
    // The count comes from the set, not from the ini text. If its key was absent there, the value
    // the set had before still applies.
    for (const auto &it : r.items) {
        if (it.kind == SceneItemKind::Number && strcmp(it.key, key) == 0) {
            int64_t v = Load(At(set, it.offset), it.width, it.isSigned);
            if (v < 0) return 0;
            // limit is the extent of the field being filled, so a count cannot carry a list past
            // the end of its field.
            return v > limit ? limit : static_cast<uint32_t>(v);
        }
    }
    return 0;
}

using TextPtr = std::unique_ptr<char, decltype(&free)>;

// Fetches an item's text; -1 with the reader's "Load" line when the fetch fails.
int FetchText(const char *reader, const char *module, const std::string &key, TextPtr &out)
{
    char buf[128];
    snprintf(buf, sizeof buf, "%s", key.c_str());
    char *text = nullptr;
    int32_t ret = HI_CONFACCESS_GetString(kCfgName, module, buf, nullptr, &text);
    if (ret != 0) {
        SCENE_PRINT(reader, " Load [%s] failed\n", buf);
        return -1;
    }
    out.reset(text);
    return 0;
}

// Stores the first k values of a text. The parse zeroes the rest of the buffer, so "5,6" with k =
// 4 stores 5, 6, 0, 0 and leaves no old values behind.
void CopyList(const SceneItem &it, uint8_t *base, uint32_t k, const char *text)
{
    SceneParseValueList(text, SceneValueBuffer);
    if (k > SCENE_VALUE_BUFFER_LEN) k = SCENE_VALUE_BUFFER_LEN;
    // The multiplication is done unsigned, where overflow wraps in a defined way; Store then keeps
    // the low bytes.
    for (uint32_t i = 0; i < k; i++) Store(base + i * it.stride, it.width,
              static_cast<int64_t>(static_cast<uint64_t>(SceneValueBuffer[i]) * it.scale));
}

// Reads one item into the set. An absent key is no error and leaves the field as it was; -1 comes
// from a failed fetch or from a number outside its cap.
int ReadItem(const SceneReader &r, const SceneItem &it, const char *module, SceneParamSet *set)
{
    const std::string key = std::string(r.section) + ":" + it.key;
    if (it.kind == SceneItemKind::Rows || it.kind == SceneItemKind::Text3dnr) {
        TextPtr text(nullptr, free);
        if (FetchText(r.name, module, key + "_0", text) != 0) return -1;
        if (!text) return 0;  // no row 0: the whole family is skipped
        // Named counts have been stored by earlier items of this reader; a family without them
        // uses the extents of the field.
        uint32_t rows = CountOf(r, it.count, set, it.rows);
        uint32_t cols = CountOf(r, it.colCount, set, it.length);
        for (uint32_t row = 0; row < rows; row++) {
            const std::string rowKey = key + "_" + std::to_string(row);
            char *t = nullptr;
            if (HI_CONFACCESS_GetString(kCfgName, module, rowKey.c_str(), nullptr, &t) != 0) {
                SCENE_PRINT(r.name, "load %s failed\n", rowKey.c_str());
                return -1;
            }
            TextPtr rowText(t, free);
            // A gap after row 0 is allowed: that row keeps its contents and the next ones are
            // still read.
            if (!rowText) continue;
            uint8_t *base = At(set, it.offset + row * it.rowStride);
            if (it.kind == SceneItemKind::Text3dnr)
                Scene3dnrScan(rowText.get(), reinterpret_cast<Scene3dnrRecord *>(base));
            else
                CopyList(it, base, cols, rowText.get());
        }
        return 0;
    }

    TextPtr text(nullptr, free);
    if (FetchText(r.name, module, key, text) != 0) return -1;
    // Compares addresses, which works because the item arrives by reference from the table that
    // r.items spans.
    if (&it == &r.items[0] && strcmp(r.name, "SCENE_LoadModuleState") == 0)
        printf("str = %s", text ? text.get() : "(null)");
    if (!text) return 0;
    if (it.kind == SceneItemKind::List) {
        CopyList(it, At(set, it.offset), CountOf(r, it.count, set, it.length), text.get());
        return 0;
    }
    // The text only showed that the key exists, which GetInt with its default of 0 could not tell
    // apart from a written 0; the number itself is read by the second call.
    text.reset();
    int32_t v = 0;
    // A count with cap 16 accepts 0 but fails for -1 and 17, and that failure ends the load; the
    // value is not clamped.
    if (HI_CONFACCESS_GetInt(kCfgName, module, key.c_str(), 0, &v) != 0 ||
        (it.cap > 0 && (v < 0 || static_cast<uint32_t>(v) > it.cap))) {
        SCENE_PRINT(r.name, "load %s failed\n", key.c_str());
        return -1;
    }
    Store(At(set, it.offset), it.width, v);
    return 0;
}

// Stops at the first failure; what earlier items stored stays in the set.
int ReadItems(const SceneReader &r, std::span<const SceneItem> items, const char *module, SceneParamSet *set)
{
    for (const auto &it : items)
        if (ReadItem(r, it, module, set) != 0) return -1;
    return 0;
}

int RunReader(const SceneReader &r, const char *module, SceneParamSet *set)
{
    if (module == nullptr || set == nullptr) return -1;
    // The gamma reader is recognised by its address in kReaders, so a copy of it would be read
    // straight through.
    if (&r == &kReaders[kReaderGamma]) {
        // Option 0 has exposure-level tables; any other value WDR tables named through gammaIdx.
        if (ReadItems(r, r.items.first(kGammaCommon), module, set) != 0) return -1;
        // The Option just stored picks the branch: the field Table is filled either from Table_0,
        // Table_1 and so on or from the WDR_Table rows, not from both.
        if (set->dynamic_gamma.Option == 0) return ReadItems(r, r.items.subspan(kGammaCommon, 1), module, set);
        return ReadItems(r, r.items.subspan(kGammaCommon + 1), module, set);
    }
    return ReadItems(r, r.items, module, set);
}

// Builds a temporary reader for a table outside kReaders; name is the caller's __func__ and shows
// up in its debug lines.
int32_t RunStandalone(const char *name, const char *section, std::span<const SceneItem> items, const char *module,
                      SceneParamSet *set)
{
    return RunReader(SceneReader{name, section, items}, module, set);
}

// ---- the video modes

const char *const kPipeFields[] = {"Enable",  "VcapPipeHdl", "MainPipeHdl",    "PipeChnHdl", "VpssHdl",
                                   "VportHdl", "VencHdl",    "PipeParamIndex", "PipeType"};

// Maps a position in kPipeFields to its member. Both lists have nine entries in the same order,
// and a change to one must be made in the other.
uint32_t *PipeField(ScenePipeAttr &p, int i)
{
    uint32_t *const fields[] = {&p.Enable,   &p.VcapPipeHdl, &p.MainPipeHdl,    &p.PipeChnHdl, &p.VpssHdl,
                                &p.VportHdl, &p.VencHdl,     &p.PipeParamIndex, &p.PipeType};
    return fields[i];
}

// A number item of the video modes: 1 when present and read into v, 0 when absent, -1 on failure.
int ReadModeNumber(const char *module, const std::string &key, const char *what, int32_t *v)
{
    // This fetch tells absent from present. The result 0 leaves v as the caller had it, so v must
    // not be used then.
    TextPtr text(nullptr, free);
    if (FetchText("SCENE_LoadVideoParam", module, key, text) != 0) return -1;
    if (!text) return 0;
    text.reset();
    if (HI_CONFACCESS_GetInt(kCfgName, module, key.c_str(), 0, v) != 0) {
        SCENE_PRINT("SCENE_LoadVideoParam", "load %s failed\n", what);
        return -1;
    }
    return 1;
}

// Working copies for one load at a time; being static, they keep two whole tables off the stack.
SceneParamSetTable s_loadSets;
SceneVideoModeTable s_loadModes;

}  // namespace

std::span<const SceneReader> SceneSetReaders()
{
    return kReaders;
}

// Splits a text at commas and bars and returns the number of pieces, which can be larger than out:
// "1,2|0x10" gives 1, 2, 16 and returns 3. An empty piece counts as 0, so "1,,2" gives 1, 0, 2.
int32_t SceneParseValueList(std::string_view text, std::span<int64_t> out)
{
    for (auto &v : out) v = 0;
    if (text.empty()) return 0;
    int32_t n = 0;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find_first_of(",|", pos);
        std::string_view piece = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // Only the first 19 characters of a number count.
        char buf[20];
        size_t len = piece.size() < 19 ? piece.size() : 19;
        memcpy(buf, piece.data(), len);
        buf[len] = '\0';
        int64_t v = 0;
        errno = 0;
        // An x selects base 16, and the two characters of the prefix are skipped unread: "0x1F" is
        // read from "1F" as 31. The prefix therefore has to open the piece.
        if (memchr(buf, 'x', len) != nullptr)
            v = len > 2 ? strtoll(buf + 2, nullptr, 16) : 0;
        else
            v = strtoll(buf, nullptr, 10);
        if (static_cast<size_t>(n) < out.size()) out[n] = v;
        n++;
        if (end == std::string_view::npos) break;
        pos = end + 1;
        if (pos >= text.size()) break;  // a separator at the end adds nothing
    }
    return n;
}

// Leaves the values in SceneValueBuffer and returns the number of pieces; NULL acts as an empty
// text, which zeroes the buffer and returns 0.
int32_t SCENE_ParseValueList(const char *text)
{
    return SceneParseValueList(text ? std::string_view(text) : std::string_view(), SceneValueBuffer);
}

// Returns 0 without reading when the switch is off or state is NULL, so 0 does not prove that the
// section was read.
int32_t SCENE_LoadThreadDrc(const char *pszModule, const SceneModuleState *state, SceneParamSet *set)
{
    if (state == nullptr || state->bDynamicDrc == 0) return 0;
    return RunReader(kReaders[kReaderDrc], pszModule, set);
}

int32_t SCENE_LoadThreadLinearDrc(const char *pszModule, const SceneModuleState *state, SceneParamSet *set)
{
    if (state == nullptr || state->bDynamicLinearDrc == 0) return 0;
    return RunReader(kReaders[kReaderLinearDrc], pszModule, set);
}

// Like the three functions after it, reads a section that SCENE_LoadSceneParam leaves out. The
// configuration must already be open, since nothing here opens it.
int32_t SCENE_LoadStaticAERoute(const char *pszModule, SceneParamSet *set)
{
    return RunStandalone(__func__, "static_aeroute", kAeRoute, pszModule, set);
}
int32_t SCENE_LoadStaticClut(const char *pszModule, SceneParamSet *set)
{
    return RunStandalone(__func__, "static_clut", kClut, pszModule, set);
}
int32_t SCENE_LoadStaticGlobalCac(const char *pszModule, SceneParamSet *set)
{
    return RunStandalone(__func__, "static_globalcac", kGlobalCac, pszModule, set);
}
int32_t SCENE_LoadStaticCrossTalk(const char *pszModule, SceneParamSet *set)
{
    return RunStandalone(__func__, "static_crosstalk", kCrosstalk, pszModule, set);
}

// Fills one set from one module. A failing reader ends the run while the sections before it stay
// stored, so a set is incomplete after -1.
int32_t SCENE_LoadSceneParam(const char *pszModule, SceneParamSet *pstSceneParam)
{
    if (pszModule == nullptr || pstSceneParam == nullptr) return -1;
    for (size_t i = 0; i < std::size(kReaders); i++) {
        const SceneReader &r = kReaders[i];
        // The test sits inside the loop because reader 0 has only just stored these switches. With
        // a switch off, the fields of its section stay as they were.
        if (i == kReaderDrc && pstSceneParam->module_state.bDynamicDrc == 0) continue;
        if (i == kReaderLinearDrc && pstSceneParam->module_state.bDynamicLinearDrc == 0) continue;
        if (RunReader(r, pszModule, pstSceneParam) != 0) {
            const char *name = (i == kReaderDrc || i == kReaderLinearDrc) ? "SCENE_LoadThreadDrc" : r.name;
            SCENE_PRINT(__func__, "%s failed\n", name);
            return -1;
        }
    }
    return 0;
}

int32_t SCENE_LoadSceneConf(SceneParamSetTable *pstSceneParam, int32_t count)
{
    // A count of 0 is valid and loads nothing.
    if (pstSceneParam == nullptr || count < 0 || count > SCENE_PARAM_SETS) return -1;
    for (int32_t i = 0; i < count; i++) {
        const std::string module = "scene_param_" + std::to_string(i);
        if (SCENE_LoadSceneParam(module.c_str(), &pstSceneParam->sets[i]) != 0) {
            SCENE_PRINT(__func__, "load scene[%d] config failed\n", i);
            return -1;
        }
    }
    return 0;
}

// Reads the modes and their pipes with one key per number. Absent keys leave their member alone,
// so the table should be zeroed first, as HI_SCENE_CreateParam does.
int32_t SCENE_LoadVideoParam(const char *pszModule, SceneVideoModeTable *pstVideoMode)
{
    if (pszModule == nullptr || pstVideoMode == nullptr) return -1;
    for (int m = 0; m < SCENE_VIDEO_MODES; m++) {
        SceneVideoMode &mode = pstVideoMode->modes[m];
        int32_t v = 0;
        int got = ReadModeNumber(pszModule, "pipe_comm_" + std::to_string(m) + ":SCENE_MODE", "pipe_comm:SCENE_MODE", &v);
        if (got < 0) return -1;
        // Only the low byte is kept: 257 becomes 1.
        if (got > 0) mode.SCENE_MODE = static_cast<uint8_t>(v);
        for (int p = 0; p < SCENE_PIPES; p++) {
            const std::string section = "pipe_" + std::to_string(m) + "_" + std::to_string(p) + ":";
            for (int f = 0; f < static_cast<int>(std::size(kPipeFields)); f++) {
                const std::string what = std::string("pipe:") + kPipeFields[f];
                got = ReadModeNumber(pszModule, section + kPipeFields[f], what.c_str(), &v);
                if (got < 0) return -1;
                // Without this, the v of an earlier key would be stored for an absent one. Below,
                // PipeParamIndex is cut to its low byte, while the other fields keep all 32 bits.
                if (got == 0) continue;
                *PipeField(mode.pipes[p], f) =
                    strcmp(kPipeFields[f], "PipeParamIndex") == 0 ? static_cast<uint8_t>(v) : static_cast<uint32_t>(v);
            }
        }
    }
    return 0;
}

// The modes have a module of their own, which is why HI_SCENE_CreateParam counts one module less
// for the sets.
int32_t SCENE_LoadVideoConf(SceneVideoModeTable *pstVideoMode)
{
    if (SCENE_LoadVideoParam("scene_mode", pstVideoMode) != 0) {
        SCENE_PRINT(__func__, "load videomode config failed\n");
        return -1;
    }
    return 0;
}

// The only function here that opens and closes the configuration; the SCENE_Load functions rely on
// it being open.
int32_t HI_SCENE_CreateParam(const char *pszDirName, SceneParamSetTable *pstSceneParam,
                             SceneVideoModeTable *pstVideoMode)
{
    if (pszDirName == nullptr || pstSceneParam == nullptr || pstVideoMode == nullptr) {
        SCENE_PRINT(__func__, "Null Pointer.");
        return -1;
    }
    const std::string path = std::string(pszDirName) + "/config_cfgaccess_hd.ini";
    // A cut path would open another file.
    if (path.size() > 127) {
        SCENE_PRINT(__func__, "load ini [%s] failed [%08x]\n", path.c_str(), static_cast<unsigned>(HI_CONFACCESS_EINVAL));
        return -1;
    }
    int32_t count = 0;
    int32_t ret = HI_CONFACCESS_Init(kCfgName, path.c_str(), &count);
    if (ret != 0) {
        SCENE_PRINT(__func__, "load ini [%s] failed [%08x]\n", path.c_str(), static_cast<unsigned>(ret));
        return -1;
    }
    printf("NUM MODULE = %u\n", static_cast<unsigned>(count));

    // Every failure closes the configuration again, so the next load can open it.
    auto fail = [&]() {
        SCENE_PRINT("HI_SCENE_CreateParam", "SCENE_LoadConf failed!\n");
        HI_CONFACCESS_Deinit(kCfgName);
        return -1;
    };
    // Absent keys leave their fields alone, so without this a second load would show values of the
    // first.
    memset(&s_loadSets, 0, sizeof s_loadSets);
    // One module is set aside for the video modes: count 3 loads scene_param_0 and scene_param_1,
    // and count 1 loads no set.
    if (count < 1 || count > SCENE_PARAM_SETS + 1 || SCENE_LoadSceneConf(&s_loadSets, count - 1) != 0) return fail();
    memset(&s_loadModes, 0, sizeof s_loadModes);
    if (SCENE_LoadVideoConf(&s_loadModes) != 0) return fail();
    // The caller's records change only when the whole load succeeded.
    *pstSceneParam = s_loadSets;
    *pstVideoMode = s_loadModes;

    // The caller's records are already filled here, so a failing close returns -1 with the new
    // contents in them.
    ret = HI_CONFACCESS_Deinit(kCfgName);
    if (ret != 0) {
        SCENE_PRINT(__func__, "load ini [%s] failed [%08x]\n", path.c_str(), static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}
