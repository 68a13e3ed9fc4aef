// Every field of the parameter records has the width and shape that the parameter files and the
// tuning code expect: a wrong member type here would silently cut values on load.
#include "scene_param.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include <cstring>
#include <string>

#include "scene_loader.h"

// module, field, type
#define SCENE_FIELDS(X) \
    X(static_ae, AERouteExValid, uint32_t) \
    X(static_ae, AERunInterval, uint8_t) \
    X(static_ae, AutoSysGainMax, uint32_t) \
    X(static_ae, AutoSpeed, uint8_t) \
    X(static_ae, AutoTolerance, uint8_t) \
    X(static_ae, AutoBlackDelayFrame, uint16_t) \
    X(static_ae, AutoWhiteDelayFrame, uint16_t) \
    X(static_aeroute, TotalNum, uint32_t) \
    X(static_aeroute, RouteIntTime, uint32_t[16]) \
    X(static_aeroute, RouteSysGain, uint32_t[16]) \
    X(static_aerouteex, TotalNum, uint32_t) \
    X(static_aerouteex, RouteEXIntTime, uint32_t[16]) \
    X(static_aerouteex, RouteEXAGain, uint32_t[16]) \
    X(static_aerouteex, RouteEXDGain, uint32_t[16]) \
    X(static_aerouteex, RouteEXISPDGain, uint32_t[16]) \
    X(static_aeweight, ExpWeight, uint8_t[15][17]) \
    X(static_wdrexposure, ExpRatioType, uint8_t) \
    X(static_wdrexposure, ExpRatioMax, uint32_t) \
    X(static_wdrexposure, ExpRatioMin, uint32_t) \
    X(static_wdrexposure, ExpRatio, uint32_t[3]) \
    X(static_wdrexposure, RefRatioUp, uint32_t) \
    X(static_wdrexposure, RefRatioDn, uint32_t) \
    X(static_wdrexposure, ExpTh, uint32_t) \
    X(static_FsWdr, WDRMergeMode, uint32_t) \
    X(static_awb, AutoStaticWb, uint16_t[4]) \
    X(static_awb, AutoCurvePara, uint32_t[6]) \
    X(static_awb, AutoSpeed, uint16_t) \
    X(static_awb, AutoLowColorTemp, uint16_t) \
    X(static_awb, AutoCrMax, uint16_t[16]) \
    X(static_awb, AutoCrMin, uint16_t[16]) \
    X(static_awb, AutoCbMax, uint16_t[16]) \
    X(static_awb, AutoCbMin, uint16_t[16]) \
    X(static_awb, LumaHistEnable, uint16_t) \
    X(static_awb, AWBSwitch, uint16_t) \
    X(static_awbex, ByPass, uint32_t) \
    X(static_awbex, Tolerance, uint8_t) \
    X(static_awbex, OutThresh, uint32_t) \
    X(static_awbex, LowStop, uint16_t) \
    X(static_awbex, HighStart, uint16_t) \
    X(static_awbex, HighStop, uint16_t) \
    X(static_awbex, MultiLightSourceEn, uint32_t) \
    X(static_awbex, MultiCTWt, uint16_t[8]) \
    X(static_ccm, CCMOpType, uint8_t) \
    X(static_ccm, ManualCCMTable, uint16_t[9]) \
    X(static_ccm, ISOActEn, uint32_t) \
    X(static_ccm, TempActEn, uint32_t) \
    X(static_ccm, TotalNum, uint32_t) \
    X(static_ccm, AutoColorTemp, uint16_t[7]) \
    X(static_ccm, AutoCCMTable, uint16_t[7][9]) \
    X(static_saturation, AutoSat, uint8_t[16]) \
    X(static_clut, Enable, uint32_t) \
    X(static_ldci, Enable, uint32_t) \
    X(static_ldci, LDCIOpType, uint8_t) \
    X(static_ldci, LDCIGaussLPFSigma, uint8_t) \
    X(static_ldci, AutoHePosWgt, uint8_t[16]) \
    X(static_ldci, AutoHePosSigma, uint8_t[16]) \
    X(static_ldci, AutoHePosMean, uint8_t[16]) \
    X(static_ldci, AutoHeNegWgt, uint8_t[16]) \
    X(static_ldci, AutoHeNegSigma, uint8_t[16]) \
    X(static_ldci, AutoHeNegMean, uint8_t[16]) \
    X(static_ldci, AutoBlcCtrl, uint8_t[16]) \
    X(static_drc, Enable, uint32_t) \
    X(static_drc, CurveSelect, uint8_t) \
    X(static_drc, DRCOpType, uint8_t) \
    X(static_drc, DRCAutoStr, uint16_t) \
    X(static_drc, DRCAutoStrMin, uint16_t) \
    X(static_drc, DRCAutoStrMax, uint16_t) \
    X(static_drc, DRCToneMappingValue, uint16_t[200]) \
    X(static_nr, Enable, uint32_t) \
    X(static_nr, FineStr, uint8_t[16]) \
    X(static_nr, CoringWgt, uint16_t[16]) \
    X(static_ca, Enable, uint32_t) \
    X(static_ca, IsoRatio, uint16_t[16]) \
    X(static_pregamma, Enable, uint32_t) \
    X(static_pregamma, Table, uint32_t[257]) \
    X(static_globalcac, GlobalCacEnable, uint32_t) \
    X(static_globalcac, VerCoordinate, uint16_t) \
    X(static_globalcac, ParamBlueC, uint16_t) \
    X(static_globalcac, HorNormFactor, uint8_t) \
    X(static_globalcac, CorVarThr, uint16_t) \
    X(static_localcac, LocalCacEnable, uint32_t) \
    X(static_localcac, PurpleDetRange, uint16_t) \
    X(static_localcac, VarThr, uint16_t) \
    X(static_localcac, DePurpleCrStr, uint8_t[16]) \
    X(static_localcac, DePurpleCbStr, uint8_t[16]) \
    X(static_dpc, DpcEnable, uint32_t) \
    X(static_dpc, Strength, uint16_t[16]) \
    X(static_dpc, BlendRatio, uint16_t[16]) \
    X(static_dehaze, Enable, uint32_t) \
    X(static_dehaze, DehazeOpType, uint8_t) \
    X(static_dehaze, DehazeUserLutEnable, uint32_t) \
    X(static_dehaze, DehazeLut, uint8_t[256]) \
    X(static_shading, Enable, uint32_t) \
    X(static_csc, Enable, uint32_t) \
    X(static_csc, Hue, uint8_t) \
    X(static_csc, Luma, uint8_t) \
    X(static_csc, Contrast, uint8_t) \
    X(static_csc, Saturation, uint8_t) \
    X(static_csc, ColorGamut, uint32_t) \
    X(static_crosstalk, Enable, uint32_t) \
    X(static_sharpen, Enable, uint32_t) \
    X(static_sharpen, AutoLumaWgt, uint8_t[32][16]) \
    X(static_sharpen, AutoTextureStr, uint16_t[32][16]) \
    X(static_sharpen, AutoEdgeStr, uint16_t[32][16]) \
    X(static_sharpen, AutoOverShoot, uint8_t[16]) \
    X(static_sharpen, AutoUnderShoot, uint8_t[16]) \
    X(static_sharpen, AutoShootSupStr, uint8_t[16]) \
    X(static_sharpen, AutoShootSupAdj, uint8_t[16]) \
    X(static_sharpen, AutoTextureFreq, uint16_t[16]) \
    X(static_sharpen, AutoEdgeFreq, uint16_t[16]) \
    X(static_sharpen, AutoDetailCtrl, uint8_t[16]) \
    X(static_sharpen, AutoEdgeFiltStr, uint8_t[16]) \
    X(static_sharpen, AutoEdgeFiltMaxCap, uint8_t[16]) \
    X(static_sharpen, AutoRGain, uint8_t[16]) \
    X(static_sharpen, AutoBGain, uint8_t[16]) \
    X(static_sharpen, AutoGGain, uint8_t[16]) \
    X(static_sharpen, AutoSkinGain, uint8_t[16]) \
    X(static_sharpen, AutoMaxSharpGain, uint16_t[16]) \
    X(static_3dnr, _3DNRCount, uint32_t) \
    X(static_3dnr, IsoThresh, uint32_t[16]) \
    X(dynamic_fps, fpsExpCount, uint8_t) \
    X(dynamic_fps, fpsExpLtoHThresh, uint32_t[10]) \
    X(dynamic_fps, fpsExpHtoLThresh, uint32_t[10]) \
    X(dynamic_fps, fps, uint32_t[10]) \
    X(dynamic_fps, VencGop, uint32_t[10]) \
    X(dynamic_fps, fpsMaxExpTime, uint32_t[10]) \
    X(dynamic_ae, aeExpCount, uint8_t) \
    X(dynamic_ae, AutoExpRatioMax, uint32_t[12]) \
    X(dynamic_ae, AutoExpRatioMin, uint32_t[12]) \
    X(dynamic_ae, aeExpLtoHThresh, uint64_t[12]) \
    X(dynamic_ae, aeExpHtoLThresh, uint64_t[12]) \
    X(dynamic_ae, AutoCompesation, uint8_t[12]) \
    X(dynamic_ae, AutoHistOffset, uint8_t[12]) \
    X(dynamic_wdrexposure, aeExpCount, uint8_t) \
    X(dynamic_wdrexposure, aeExpLtoHThresh, uint64_t[12]) \
    X(dynamic_wdrexposure, aeExpHtoLThresh, uint64_t[12]) \
    X(dynamic_wdrexposure, ExpCompensation, uint32_t[12]) \
    X(dynamic_wdrexposure, MaxHistOffset, uint32_t[12]) \
    X(dynamic_fswdr, ISOLtoHThresh, uint32_t[16]) \
    X(dynamic_fswdr, RatioLtoHThresh, uint32_t[11]) \
    X(dynamic_fswdr, MdThrLowGain, uint8_t[11][16]) \
    X(dynamic_fswdr, MdThrHigGain, uint8_t[11][16]) \
    X(dynamic_dehaze, ExpThreshCnt, uint32_t) \
    X(dynamic_dehaze, ManualDehazeStr, uint8_t[10]) \
    X(dynamic_drc, RationCnt, uint32_t) \
    X(dynamic_drc, RationLevel, uint32_t[7]) \
    X(dynamic_drc, IsoCnt, uint32_t) \
    X(dynamic_drc, IsoLevel, uint32_t[16]) \
    X(dynamic_drc, Interval, uint32_t) \
    X(dynamic_drc, Enable, uint32_t) \
    X(dynamic_drc, LocalMixingBrightMax, uint8_t[16]) \
    X(dynamic_drc, LocalMixingBrightMin, uint8_t[16]) \
    X(dynamic_drc, LocalMixingDarkMax, uint8_t[16]) \
    X(dynamic_drc, LocalMixingDarkMin, uint8_t[16]) \
    X(dynamic_drc, DarkGainLmtY, uint8_t[16]) \
    X(dynamic_drc, DarkGainLmtC, uint8_t[16]) \
    X(dynamic_drc, DetailAdjustFactor, int8_t[16]) \
    X(dynamic_drc, SpatialFltCoef, uint8_t[16]) \
    X(dynamic_drc, RangeFltCoef, uint8_t[16]) \
    X(dynamic_drc, GradRevMax, uint8_t[16]) \
    X(dynamic_drc, GradRevThr, uint8_t[16]) \
    X(dynamic_drc, Compress, uint8_t[16]) \
    X(dynamic_drc, Stretch, uint8_t[16]) \
    X(dynamic_drc, AutoStrength, uint16_t[16][7]) \
    X(dynamic_drc, RefRatioCnt, uint32_t) \
    X(dynamic_drc, RefRatioLtoH, uint32_t[9]) \
    X(dynamic_drc, RefRatioAlpha, uint32_t[9]) \
    X(dynamic_drc, DRCTMValueLow, uint16_t[200]) \
    X(dynamic_drc, DRCTMValueHigh, uint16_t[200]) \
    X(dynamic_linear_drc, IsoCnt, uint32_t) \
    X(dynamic_linear_drc, IsoLevel, uint32_t[16]) \
    X(dynamic_linear_drc, Enable, uint32_t) \
    X(dynamic_linear_drc, Strength, uint16_t[16]) \
    X(dynamic_gamma, Option, uint8_t) \
    X(dynamic_gamma, Interval, uint32_t) \
    X(dynamic_gamma, TotalNum, uint32_t) \
    X(dynamic_gamma, u8IsoCount, uint8_t) \
    X(dynamic_gamma, u8RatioCount, uint8_t) \
    X(dynamic_gamma, gammaExpThreshLtoH, uint64_t[10]) \
    X(dynamic_gamma, gammaExpThreshHtoL, uint64_t[10]) \
    X(dynamic_gamma, Table, uint16_t[10][1025]) \
    X(dynamic_gamma, gammaIdx, uint16_t[16][11]) \
    X(dynamic_nr, CoringRatioCount, uint32_t) \
    X(dynamic_nr, CoringRatioIso, uint32_t[10]) \
    X(dynamic_nr, CoringRatio, uint16_t[10][33]) \
    X(dynamic_nr, FrameShortStr, uint8_t[10]) \
    X(dynamic_nr, FrameLongStr, uint8_t[10]) \
    X(dynamic_ca, CACount, uint32_t) \
    X(dynamic_ca, IsoThresh, uint32_t[16]) \
    X(dynamic_ca, CAYRatioLut, uint32_t[16][128]) \
    X(dynamic_blc, BLCCount, uint32_t) \
    X(dynamic_blc, IsoThresh, uint32_t[16]) \
    X(dynamic_shading, ExpThreshCnt, uint32_t) \
    X(dynamic_shading, ExpThreshLtoH, uint64_t[10]) \
    X(dynamic_shading, ManualStrength, uint16_t[10]) \
    X(dynamic_vencbitrate, IsoThreshCnt, uint32_t) \
    X(dynamic_vencbitrate, IsoThreshLtoH, uint32_t[10]) \
    X(dynamic_vencbitrate, ManualPercent, uint16_t[10]) \
    X(dynamic_ldci, EnableCount, uint32_t) \
    X(dynamic_ldci, Enable, uint8_t[6]) \
    X(dynamic_ldci, EnableExpThreshLtoH, uint64_t[6]) \
    X(dynamic_ldci, ExpThreshCnt, uint32_t) \
    X(dynamic_ldci, ManualLDCIHePosWgt, uint8_t[6]) \
    X(dynamic_ldci, ExpThreshLtoH, uint64_t[6]) \
    X(dynamic_falsecolor, TotalNum, uint32_t) \
    X(dynamic_falsecolor, ManualStrength, uint8_t[10]) \
    X(dynamic_dehaze, ExpThreshLtoH, uint64_t[10]) \
    X(dynamic_falsecolor, FalsecolorExpThresh, uint32_t[10]) \
    X(static_globalcac, HorCoordinate, uint16_t) \
    X(static_globalcac, ParamRedA, uint16_t) \
    X(static_globalcac, ParamRedB, uint16_t) \
    X(static_globalcac, ParamRedC, uint16_t) \
    X(static_globalcac, ParamBlueA, uint16_t) \
    X(static_globalcac, ParamBlueB, uint16_t) \
    X(static_globalcac, VerNormShift, uint8_t) \
    X(static_globalcac, VerNormFactor, uint8_t) \
    X(static_globalcac, HorNormShift, uint8_t) \
    X(dynamic_linear_drc, LocalMixingBrightMax, uint8_t[16]) \
    X(dynamic_linear_drc, LocalMixingBrightMin, uint8_t[16]) \
    X(dynamic_linear_drc, LocalMixingDarkMax, uint8_t[16]) \
    X(dynamic_linear_drc, LocalMixingDarkMin, uint8_t[16]) \
    X(dynamic_linear_drc, BrightGainLmt, uint8_t[16]) \
    X(dynamic_linear_drc, BrightGainLmtStep, uint8_t[16]) \
    X(dynamic_linear_drc, DarkGainLmtY, uint8_t[16]) \
    X(dynamic_linear_drc, DarkGainLmtC, uint8_t[16]) \
    X(dynamic_linear_drc, FltScaleCoarse, uint8_t[16]) \
    X(dynamic_linear_drc, FltScaleFine, uint8_t[16]) \
    X(dynamic_linear_drc, ContrastControl, uint8_t[16]) \
    X(dynamic_linear_drc, Asymmetry, uint8_t[16]) \
    X(dynamic_linear_drc, SecondPole, uint8_t[16]) \
    X(dynamic_linear_drc, Compress, uint8_t[16]) \
    X(dynamic_linear_drc, Stretch, uint8_t[16]) \
    X(dynamic_linear_drc, DetailAdjustFactor, int8_t[16]) \
    X(static_venc, h265avbrChangePos, uint32_t) \
    X(static_venc, h265avbrMinIprop, uint32_t) \
    X(static_venc, h265avbrMaxIprop, uint32_t) \
    X(static_venc, h265avbrMaxReEncodeTimes, uint32_t) \
    X(static_venc, h265avbrMinStillPercent, uint32_t) \
    X(static_venc, h265avbrMaxStillQP, uint32_t) \
    X(static_venc, h265avbrMinStillPSNR, uint32_t) \
    X(static_venc, h265avbrMaxQp, uint32_t) \
    X(static_venc, h265avbrMinQp, uint32_t) \
    X(static_venc, h265avbrMaxIQp, uint32_t) \
    X(static_venc, h265avbrMinIQp, uint32_t) \
    X(static_venc, h265avbrMinQpDelta, uint32_t) \
    X(static_venc, h265avbrMotionSensitivity, uint32_t) \
    X(static_venc, h265avbrQpMapEn, uint32_t) \
    X(static_venc, h265avbrQpMapMode, uint32_t) \
    X(static_venc, h265cvbrMinIprop, uint32_t) \
    X(static_venc, h265cvbrMaxIprop, uint32_t) \
    X(static_venc, h265cvbrMaxReEncodeTimes, uint32_t) \
    X(static_venc, h265cvbrQpMapEn, uint32_t) \
    X(static_venc, h265cvbrQpMapMode, uint32_t) \
    X(static_venc, h265cvbrMaxQp, uint32_t) \
    X(static_venc, h265cvbrMinQp, uint32_t) \
    X(static_venc, h265cvbrMaxIQp, uint32_t) \
    X(static_venc, h265cvbrMinIQp, uint32_t) \
    X(static_venc, h265cvbrMinQpDelta, uint32_t) \
    X(static_venc, h265cvbrMaxQpDelta, uint32_t) \
    X(static_venc, h265cvbrExtraBitPercent, uint32_t) \
    X(static_venc, h265cvbrLongTermStatTimeUnit, uint32_t) \
    X(dynamic_blc, BlackLevel[0].R, uint32_t) \
    X(dynamic_blc, BlackLevel[0].Gr, uint32_t) \
    X(dynamic_blc, BlackLevel[0].Gb, uint32_t) \
    X(dynamic_blc, BlackLevel[0].B, uint32_t)

// Each row becomes one compile-time check. std::declval gives an lvalue of SceneParamSet without
// constructing one, which is allowed because decltype never evaluates its operand. For a plain
// member access, decltype yields the declared type, array bounds included, with no reference
// added. The match is exact: uint32_t[10] against uint32_t[16] fails, and so does uint8_t against
// int8_t. A row must end in a member name, as BlackLevel[0].R does. One ending in a subscript
// would give a reference type and could not match a plain type.
#define FIELD_TYPE(mod, f, ...) \
    static_assert(std::is_same_v<decltype(std::declval<SceneParamSet &>().mod.f), __VA_ARGS__>, #mod "." #f);
// Every row yields its own static_assert with its own text, such as "static_ae.AutoSpeed", so
// several wrong fields are reported by name in one build. The macro supplies the semicolons. The
// check runs one way: a row naming a member that does not exist fails to compile, but a member
// added to a record without a row here goes unnoticed.
SCENE_FIELDS(FIELD_TYPE)
static_assert(std::is_same_v<decltype(SceneStatic3dnr::_3DnrParam), Scene3dnrRecord[16]>);
// 658 * 4 is 2632 bytes, so the array of 16 checked above takes 42112. The record's own members
// have no rows in the list, and this total is the only check on them. It counts padding as well,
// so it trips when a change moves the total, but not when two members of equal size swap places or
// one grows by what another loses.
static_assert(sizeof(Scene3dnrRecord) == 658 * 4);
// The rows look at R, Gr, Gb and B of element 0 only. This line fixes the number of elements, 16,
// the same as the IsoThresh row of dynamic_blc. Naming a non-static member through its class is
// valid here because decltype does not evaluate it, so no object is needed.
static_assert(std::is_same_v<decltype(SceneDynamicBlc::BlackLevel), SceneBlackLevel[16]>);
// The product binds first: 8 * 9 * 4 is 288, plus 4 makes 292 bytes. Padding counts towards
// sizeof, so the check also fails if a wider or differently aligned member makes the compiler
// insert gaps, even when the members alone would still add up.
static_assert(sizeof(SceneVideoMode) == 4 + 8 * 9 * 4);

namespace {

// The run-time half of a row: the same names as in the compile-time check, but as text. Both
// pointers refer to string literals made by the preprocessor, so nothing owns or frees them and
// they stay valid for the whole run.
struct FieldName {
    // Compared with the section of a reader by strcmp, so spelling and case must agree exactly:
    // static_FsWdr has capitals where dynamic_fswdr has none.
    const char *module;
    // Still in C++ spelling, for example _3DNRCount or BlackLevel[0].Gr. It must go through KeyOf
    // before it is compared with a reader's key.
    const char *field;
};
// Turns a row into a brace initialiser for FieldName. The type lands in the variadic part and is
// dropped, since the run-time test compares names only. The comma after the last entry is legal in
// an initialiser list.
#define FIELD_NAME(mod, f, ...) {#mod, #f},
// Built from the same list as the static_asserts, so a row added once is checked for its type at
// compile time and for its reader at run time. Entries keep the order of the rows, and the order
// has no meaning: rows of one module, such as static_globalcac, may stand far apart.
const FieldName kFields[] = {SCENE_FIELDS(FIELD_NAME)};

// The file key of a field: a leading underscore stands for a name that starts with a digit;
// the black-level members are read by their own names.
std::string KeyOf(const char *field)
{
    // Exactly one underscore is dropped: _3DNRCount becomes 3DNRCount. An empty name is harmless,
    // because its first character is the terminator and the text is taken as it is.
    std::string k = field[0] == '_' ? field + 1 : field;
    // The last dot is the one that matters, since what follows it is the member's own name. In
    // BlackLevel[0].Gr it sits at index 13.
    size_t dot = k.rfind('.');
    // A plain member has no dot and is its own key. Otherwise the text after the dot is the key:
    // substr(14) of BlackLevel[0].Gr gives Gr. The array name and index are lost, so element 0
    // stands for the whole array in the lookup.
    return dot == std::string::npos ? k : k.substr(dot + 1);
}

// Looks up each row among the readers: the section must equal the module, and one of its items
// must carry the key that KeyOf makes from the field. This catches a field that was added to a
// record but is not read from the files. It compares names only, so it does not show that the item
// stores into that member or with that width, and an item that has no row is not reported.
TEST(SceneParamLayout, EveryFieldOfALoadedModuleHasAnItem)
{
    // Modules that no set load reads keep their own readers.
    const char *unread[] = {"static_aeroute", "static_clut", "static_globalcac", "static_crosstalk"};
    // Counts the rows that were really looked up, for the check after the loop.
    int checked = 0;
    for (const auto &f : kFields) {
        bool skip = false;
        // The comparison takes the whole name, so the entry static_aeroute does not also skip
        // static_aerouteex. With the present list 19 rows are skipped: 3 of static_aeroute, 1 of
        // static_clut, 14 of static_globalcac and 1 of static_crosstalk. A module added to this
        // list loses its run-time check but keeps its type check.
        for (const char *u : unread) skip = skip || strcmp(u, f.module) == 0;
        if (skip) continue;
        // Reset for every row and kept across the readers, so a match in any reader of the section
        // is enough.
        bool found = false;
        // The loop does not stop at the first reader whose section fits, so a section split over
        // several readers would be searched in full.
        for (const auto &r : SceneSetReaders()) {
            // A module for which no reader has the section leaves found false, so every one of its
            // rows fails below. A new module therefore needs either a reader or an entry in the
            // unread list.
            if (strcmp(r.section, f.module) != 0) continue;
            // KeyOf returns a std::string, so == compares the characters and not the pointers.
            // Once found is true, the short circuit keeps later items from clearing it.
            for (const auto &it : r.items) found = found || KeyOf(f.field) == it.key;
        }
        // EXPECT rather than ASSERT lets the loop go on, so one run names every field without an
        // item. The message shows the C++ spelling, for example dynamic_blc:BlackLevel[0].R, which
        // can be searched for in the list above.
        EXPECT_TRUE(found) << f.module << ":" << f.field;
        // Reached for a missing field too, because the expectation above does not leave the loop.
        // The count tells how many rows were examined, not how many passed.
        checked++;
    }
    // Without this the test would pass with nothing examined, for instance after the list was cut
    // short or the unread list grew too far. At least 201 rows must get past the skip.
    EXPECT_GT(checked, 200);
}

}  // namespace
