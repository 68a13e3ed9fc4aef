// The scene engine's parameter records: one SceneParamSet per parameter index, four of them in a
// SceneParamSetTable, and the video mode that says which pipe uses which set. Plain values, no
// pointers: copied whole. Module and field names are the section and key names of the parameter
// files (a name that starts with a digit gets a leading underscore here).
#pragma once

#include <cstdint>

// One record is 658 * 4 = 2632 bytes, so the 16 records of SceneStatic3dnr come to 42112 bytes,
// the largest single part of a SceneParamSet.
constexpr int SCENE_3DNR_WORDS = 658;
constexpr int SCENE_3DNR_LEVELS = 16;
// Lengths of the tables at the end of the header: sets are indexed 0 to 3, pipes 0 to 7 and video
// modes 0 to 6.
constexpr int SCENE_PARAM_SETS = 4;
constexpr int SCENE_PIPES = 8;
constexpr int SCENE_VIDEO_MODES = 7;

// Bare words without field names: a reader finds a value only by its position, so the order must
// survive every copy. The struct around the array lets a record be assigned whole, which a plain
// array does not allow.
struct Scene3dnrRecord {
    int32_t words[SCENE_3DNR_WORDS];
};

// Each flag fills a 32-bit word, so there is no padding and flag k lies at byte 4 * k: bDebug at
// 0, the last one at 164. The spelling bDyanamic3DNR is the key's own.
struct SceneModuleState {
    uint32_t bDebug, bAeWeightTab, bStaticAE, bStaticGlobalCac, bStaticLocalCac, bStaticDPC, bStaticWdrExposure,
        bStaticFsWdr, bStaticAWB, bStaticAWBEx, bStaticDRC, bStaticDehaze, bStaticLdci, bStaticSaturation, bStaticCCM,
        bStaticNr, bStaticShading, bStaticCSC, bStaticSharpen, bStaticClut, bStaticCa, bStaticCrosstalk, bStatic3DNR,
        bStaticVenc, bStaticPreGamma, bDynamicFps, bDynamicAE, bDynamicWdrExposure, bDynamicIsoVenc, bDynamicFSWDR,
        bDynamicDrc, bDynamicLinearDrc, bDynamicDehaze, bDynamicLdci, bDynamicNr, bDynamicDpc, bDynamicBLC,
        bDynamicCA, bDynamicShading, bDynamicGamma, bDynamicFalseColor, bDyanamic3DNR;
};
// 42 flags of 4 bytes make 168. A flag added, dropped or narrowed stops the build until the count
// is adjusted; two flags swapped do not, because the size stays the same.
static_assert(sizeof(SceneModuleState) == 42 * 4);

// Mixed widths leave padding: AERunInterval is at byte 4 and AutoSysGainMax at byte 8, with three
// bytes of no defined value between them. Compare records like this field by field, since memcmp
// may find equal settings different.
struct SceneStaticAe {
    uint32_t AERouteExValid;
    uint8_t AERunInterval;
    uint32_t AutoSysGainMax;
    uint8_t AutoSpeed;
    uint8_t AutoTolerance;
    uint16_t AutoBlackDelayFrame;
    uint16_t AutoWhiteDelayFrame;
};

// Index i of both arrays is one node of the route, and TotalNum says how many nodes count. A loop
// bounded by a TotalNum above 16 would run past the arrays.
struct SceneStaticAeRoute {
    uint32_t TotalNum;  // at most 16
    uint32_t RouteIntTime[16];
    uint32_t RouteSysGain[16];
};

// One node is spread over four arrays here, so inserting or moving a node means moving the same
// index in all of them.
struct SceneStaticAeRouteEx {
    uint32_t TotalNum;  // at most 16
    uint32_t RouteEXIntTime[16];
    uint32_t RouteEXAGain[16];
    uint32_t RouteEXDGain[16];
    uint32_t RouteEXISPDGain[16];
};

// Row first: ExpWeight[r][c] is byte r * 17 + c, so [1][0] is byte 17 and [14][16] is byte 254,
// the last.
struct SceneStaticAeWeight {
    uint8_t ExpWeight[15][17];
};

struct SceneStaticWdrExposure {
    uint8_t ExpRatioType;
    uint32_t ExpRatioMax;
    uint32_t ExpRatioMin;
    uint32_t ExpRatio[3];
    uint32_t RefRatioUp;
    uint32_t RefRatioDn;
    uint32_t ExpTh;
};

struct SceneStaticFsWdr {
    uint32_t WDRMergeMode;
};

// No count accompanies the four 16-entry limit arrays, so nothing in the record marks an entry as
// unused.
struct SceneStaticAwb {
    uint16_t AutoStaticWb[4];
    uint32_t AutoCurvePara[6];
    uint16_t AutoSpeed;
    uint16_t AutoLowColorTemp;
    uint16_t AutoCrMax[16];
    uint16_t AutoCrMin[16];
    uint16_t AutoCbMax[16];
    uint16_t AutoCbMin[16];
    uint16_t LumaHistEnable;
    uint16_t AWBSwitch;
};

struct SceneStaticAwbEx {
    uint32_t ByPass;
    uint8_t Tolerance;
    uint32_t OutThresh;
    uint16_t LowStop;
    uint16_t HighStart;
    uint16_t HighStop;
    uint32_t MultiLightSourceEn;
    uint16_t MultiCTWt[8];
};

// Two sources of nine-value tables: the single ManualCCMTable, and the automatic ones, where row i
// of AutoCCMTable goes with AutoColorTemp[i]. With TotalNum 3, rows 0 to 2 count.
struct SceneStaticCcm {
    uint8_t CCMOpType;
    uint16_t ManualCCMTable[9];
    uint32_t ISOActEn;
    uint32_t TempActEn;
    uint32_t TotalNum;  // at most 7
    uint16_t AutoColorTemp[7];
    uint16_t AutoCCMTable[7][9];
};

struct SceneStaticSaturation {
    uint8_t AutoSat[16];
};

struct SceneStaticClut {
    uint32_t Enable;
};

struct SceneStaticLdci {
    uint32_t Enable;
    uint8_t LDCIOpType;
    uint8_t LDCIGaussLPFSigma;
    uint8_t AutoHePosWgt[16];
    uint8_t AutoHePosSigma[16];
    uint8_t AutoHePosMean[16];
    uint8_t AutoHeNegWgt[16];
    uint8_t AutoHeNegSigma[16];
    uint8_t AutoHeNegMean[16];
    uint8_t AutoBlcCtrl[16];
};

struct SceneStaticDrc {
    uint32_t Enable;
    uint8_t CurveSelect;
    uint8_t DRCOpType;
    uint16_t DRCAutoStr;
    uint16_t DRCAutoStrMin;
    uint16_t DRCAutoStrMax;
    // Same length and element type as DRCTMValueLow and DRCTMValueHigh of SceneDynamicDrc, so the
    // three curves line up entry by entry; a new length has to be given to all of them.
    uint16_t DRCToneMappingValue[200];
};

struct SceneStaticNr {
    uint32_t Enable;
    uint8_t FineStr[16];
    uint16_t CoringWgt[16];
};

struct SceneStaticCa {
    uint32_t Enable;
    uint16_t IsoRatio[16];
};

struct SceneStaticPreGamma {
    uint32_t Enable;
    uint32_t Table[257];
};

// Two groups that share ten name endings, such as MaxQp and MinIprop, so check the prefix when
// editing. The h265avbr group has 15 words, the h265cvbr group 13.
struct SceneStaticVenc {
    uint32_t h265avbrChangePos, h265avbrMinIprop, h265avbrMaxIprop, h265avbrMaxReEncodeTimes, h265avbrMinStillPercent,
        h265avbrMaxStillQP, h265avbrMinStillPSNR, h265avbrMaxQp, h265avbrMinQp, h265avbrMaxIQp, h265avbrMinIQp,
        h265avbrMinQpDelta, h265avbrMotionSensitivity, h265avbrQpMapEn, h265avbrQpMapMode;
    uint32_t h265cvbrMinIprop, h265cvbrMaxIprop, h265cvbrMaxReEncodeTimes, h265cvbrQpMapEn, h265cvbrQpMapMode,
        h265cvbrMaxQp, h265cvbrMinQp, h265cvbrMaxIQp, h265cvbrMinIQp, h265cvbrMinQpDelta, h265cvbrMaxQpDelta,
        h265cvbrExtraBitPercent, h265cvbrLongTermStatTimeUnit;
};
// 15 + 13 words give 112 bytes. As with the flags, this catches a changed number of fields but not
// a changed order.
static_assert(sizeof(SceneStaticVenc) == 28 * 4);

struct SceneStaticGlobalCac {
    uint32_t GlobalCacEnable;
    uint16_t VerCoordinate;
    uint16_t HorCoordinate;
    uint16_t ParamRedA, ParamRedB, ParamRedC, ParamBlueA, ParamBlueB, ParamBlueC;
    uint8_t VerNormShift, VerNormFactor, HorNormShift, HorNormFactor;
    uint16_t CorVarThr;
};

struct SceneStaticLocalCac {
    uint32_t LocalCacEnable;
    uint16_t PurpleDetRange;
    uint16_t VarThr;
    uint8_t DePurpleCrStr[16];
    uint8_t DePurpleCbStr[16];
};

struct SceneStaticDpc {
    uint32_t DpcEnable;
    uint16_t Strength[16];
    uint16_t BlendRatio[16];
};

struct SceneStaticDehaze {
    uint32_t Enable;
    uint8_t DehazeOpType;
    uint32_t DehazeUserLutEnable;
    uint8_t DehazeLut[256];
};

struct SceneStaticShading {
    uint32_t Enable;
};

struct SceneStaticCsc {
    uint32_t Enable;
    uint8_t Hue;
    uint8_t Luma;
    uint8_t Contrast;
    uint8_t Saturation;
    uint32_t ColorGamut;
};

struct SceneStaticCrosstalk {
    uint32_t Enable;
};

// The 16 is the second index of the three two-dimensional tables, matching the flat arrays: column
// i of AutoLumaWgt belongs with AutoOverShoot[i].
struct SceneStaticSharpen {
    uint32_t Enable;
    uint8_t AutoLumaWgt[32][16];
    uint16_t AutoTextureStr[32][16];
    uint16_t AutoEdgeStr[32][16];
    uint8_t AutoOverShoot[16];
    uint8_t AutoUnderShoot[16];
    uint8_t AutoShootSupStr[16];
    uint8_t AutoShootSupAdj[16];
    uint16_t AutoTextureFreq[16];
    uint16_t AutoEdgeFreq[16];
    uint8_t AutoDetailCtrl[16];
    uint8_t AutoEdgeFiltStr[16];
    uint8_t AutoEdgeFiltMaxCap[16];
    uint8_t AutoRGain[16];
    uint8_t AutoBGain[16];
    uint8_t AutoGGain[16];
    uint8_t AutoSkinGain[16];
    uint16_t AutoMaxSharpGain[16];
};

// One count covers both arrays: threshold i goes with record i, so the two have to be sorted or
// shortened together.
struct SceneStatic3dnr {
    uint32_t _3DNRCount;  // at most 16
    uint32_t IsoThresh[SCENE_3DNR_LEVELS];
    Scene3dnrRecord _3DnrParam[SCENE_3DNR_LEVELS];
};

// A level found in the thresholds gives the index for fps, VencGop and fpsMaxExpTime alike.
struct SceneDynamicFps {
    uint8_t fpsExpCount;  // at most 10
    uint32_t fpsExpLtoHThresh[10];
    uint32_t fpsExpHtoLThresh[10];
    uint32_t fps[10];
    uint32_t VencGop[10];
    uint32_t fpsMaxExpTime[10];
};

// Thresholds are 64-bit while the ratios are 32-bit: a threshold passed through a 32-bit variable
// loses everything from 4294967296 up. Each level has an LtoH and an HtoL value, so the points for
// going up and coming down can differ.
struct SceneDynamicAe {
    uint8_t aeExpCount;  // at most 12
    uint32_t AutoExpRatioMax[12];
    uint32_t AutoExpRatioMin[12];
    uint64_t aeExpLtoHThresh[12];
    uint64_t aeExpHtoLThresh[12];
    uint8_t AutoCompesation[12];
    uint8_t AutoHistOffset[12];
};

// Laid out like SceneDynamicAe, but the two value arrays are 32-bit here and 8-bit there; values
// above 255 do not survive a copy from this record to that one.
struct SceneDynamicWdrExposure {
    uint8_t aeExpCount;  // at most 12
    uint64_t aeExpLtoHThresh[12];
    uint64_t aeExpHtoLThresh[12];
    uint32_t ExpCompensation[12];
    uint32_t MaxHistOffset[12];
};

// Both gain tables take the ratio level first and the ISO level second: MdThrLowGain[2][5] belongs
// to RatioLtoHThresh[2] and ISOLtoHThresh[5].
struct SceneDynamicFsWdr {
    uint32_t ISOLtoHThresh[16];
    // Fixed point with six fraction bits: a 4 in the file is held as 256. A ratio compared with
    // these must be scaled by 64 too.
    uint32_t RatioLtoHThresh[11];  // 64 times the file's numbers
    uint8_t MdThrLowGain[11][16];
    uint8_t MdThrHigGain[11][16];
};

struct SceneDynamicDehaze {
    uint32_t ExpThreshCnt;  // at most 10
    uint64_t ExpThreshLtoH[10];
    uint8_t ManualDehazeStr[10];
};

// Three independent scales share this record, each with its own count: RationCnt, IsoCnt and
// RefRatioCnt. An index found on one scale means nothing on another.
struct SceneDynamicDrc {
    uint32_t RationCnt;  // at most 7
    uint32_t RationLevel[7];
    uint32_t IsoCnt;  // at most 16
    uint32_t IsoLevel[16];
    uint32_t Interval;
    uint32_t Enable;
    uint8_t LocalMixingBrightMax[16];
    uint8_t LocalMixingBrightMin[16];
    uint8_t LocalMixingDarkMax[16];
    uint8_t LocalMixingDarkMin[16];
    uint8_t DarkGainLmtY[16];
    uint8_t DarkGainLmtC[16];
    // Signed, unlike its neighbours: read as uint8_t, -1 would become 255.
    int8_t DetailAdjustFactor[16];
    uint8_t SpatialFltCoef[16];
    uint8_t RangeFltCoef[16];
    uint8_t GradRevMax[16];
    uint8_t GradRevThr[16];
    uint8_t Compress[16];
    uint8_t Stretch[16];
    // ISO level first, ratio level second, the reverse of the tables in SceneDynamicFsWdr. IsoCnt
    // bounds the row and RationCnt the column.
    uint16_t AutoStrength[16][7];
    uint32_t RefRatioCnt;  // at most 9
    uint32_t RefRatioLtoH[9];
    uint32_t RefRatioAlpha[9];
    uint16_t DRCTMValueLow[200];
    uint16_t DRCTMValueHigh[200];
};

struct SceneDynamicLinearDrc {
    uint32_t IsoCnt;  // at most 16
    uint32_t IsoLevel[16];
    uint32_t Enable;
    uint8_t LocalMixingBrightMax[16];
    uint8_t LocalMixingBrightMin[16];
    uint8_t LocalMixingDarkMax[16];
    uint8_t LocalMixingDarkMin[16];
    uint8_t BrightGainLmt[16];
    uint8_t BrightGainLmtStep[16];
    uint8_t DarkGainLmtY[16];
    uint8_t DarkGainLmtC[16];
    uint8_t FltScaleCoarse[16];
    uint8_t FltScaleFine[16];
    uint8_t ContrastControl[16];
    int8_t DetailAdjustFactor[16];
    uint8_t Asymmetry[16];
    uint8_t SecondPole[16];
    uint8_t Compress[16];
    uint8_t Stretch[16];
    uint16_t Strength[16];
};

struct SceneDynamicGamma {
    uint8_t Option;  // 0: tables by exposure level; else WDR tables through gammaIdx
    uint32_t Interval;
    uint32_t TotalNum;     // at most 10
    uint8_t u8IsoCount;    // at most 16
    uint8_t u8RatioCount;  // at most 11
    uint64_t gammaExpThreshLtoH[10];
    uint64_t gammaExpThreshHtoL[10];
    // Ten tables of 1025 two-byte entries take 20500 bytes, whether TotalNum is 1 or 10.
    uint16_t Table[10][1025];
    // Row by ISO level, column by ratio level; the value is a row number of Table, so it has to
    // stay below 10 although the type holds more. Several cells may name the same table.
    uint16_t gammaIdx[16][11];
};

struct SceneDynamicNr {
    uint32_t CoringRatioCount;  // at most 10
    uint32_t CoringRatioIso[10];
    uint16_t CoringRatio[10][33];
    uint8_t FrameShortStr[10];
    uint8_t FrameLongStr[10];
};

struct SceneDynamicCa {
    uint32_t CACount;  // at most 16
    uint32_t IsoThresh[16];
    uint32_t CAYRatioLut[16][128];
};

struct SceneBlackLevel {
    uint32_t R, Gr, Gb, B;
};

struct SceneDynamicBlc {
    uint32_t BLCCount;  // at most 16
    uint32_t IsoThresh[16];
    SceneBlackLevel BlackLevel[16];
};

struct SceneDynamicShading {
    uint32_t ExpThreshCnt;  // at most 10
    uint64_t ExpThreshLtoH[10];
    uint16_t ManualStrength[10];
};

struct SceneDynamicVencBitrate {
    uint32_t IsoThreshCnt;  // at most 10
    uint32_t IsoThreshLtoH[10];
    uint16_t ManualPercent[10];
};

// Two separate scales: EnableCount bounds Enable and its thresholds, ExpThreshCnt bounds
// ManualLDCIHePosWgt and its own. Look up each with its own exposure thresholds, as the indices
// need not agree.
struct SceneDynamicLdci {
    uint32_t EnableCount;  // at most 6
    uint8_t Enable[6];
    uint64_t EnableExpThreshLtoH[6];
    uint32_t ExpThreshCnt;  // at most 6
    uint8_t ManualLDCIHePosWgt[6];
    uint64_t ExpThreshLtoH[6];
};

struct SceneDynamicFalseColor {
    uint32_t TotalNum;  // at most 10
    uint32_t FalsecolorExpThresh[10];
    uint8_t ManualStrength[10];
};

// More than 70 KB, mostly the 3DNR records and the gamma tables. Pass it by reference or pointer,
// and mind the stack of a thread that holds one as a local.
struct SceneParamSet {
    SceneModuleState module_state;
    SceneStaticAe static_ae;
    SceneStaticAeRoute static_aeroute;
    SceneStaticAeRouteEx static_aerouteex;
    SceneStaticAeWeight static_aeweight;
    SceneStaticWdrExposure static_wdrexposure;
    SceneStaticFsWdr static_FsWdr;
    SceneStaticAwb static_awb;
    SceneStaticAwbEx static_awbex;
    SceneStaticCcm static_ccm;
    SceneStaticSaturation static_saturation;
    SceneStaticClut static_clut;
    SceneStaticLdci static_ldci;
    SceneStaticDrc static_drc;
    SceneStaticNr static_nr;
    SceneStaticCa static_ca;
    SceneStaticPreGamma static_pregamma;
    SceneStaticVenc static_venc;
    SceneStaticGlobalCac static_globalcac;
    SceneStaticLocalCac static_localcac;
    SceneStaticDpc static_dpc;
    SceneStaticDehaze static_dehaze;
    SceneStaticShading static_shading;
    SceneStaticCsc static_csc;
    SceneStaticCrosstalk static_crosstalk;
    SceneStaticSharpen static_sharpen;
    SceneStatic3dnr static_3dnr;
    SceneDynamicFps dynamic_fps;
    SceneDynamicAe dynamic_ae;
    SceneDynamicWdrExposure dynamic_wdrexposure;
    SceneDynamicFsWdr dynamic_fswdr;
    SceneDynamicDehaze dynamic_dehaze;
    SceneDynamicDrc dynamic_drc;
    SceneDynamicLinearDrc dynamic_linear_drc;
    SceneDynamicGamma dynamic_gamma;
    SceneDynamicNr dynamic_nr;
    SceneDynamicCa dynamic_ca;
    SceneDynamicBlc dynamic_blc;
    SceneDynamicShading dynamic_shading;
    SceneDynamicVencBitrate dynamic_vencbitrate;
    SceneDynamicLdci dynamic_ldci;
    SceneDynamicFalseColor dynamic_falsecolor;
};

// Over 280 KB for the four sets; static or heap storage suits it better than a stack.
struct SceneParamSetTable {
    SceneParamSet sets[SCENE_PARAM_SETS];
};

struct ScenePipeAttr {
    uint32_t Enable;
    uint32_t MainPipeHdl;
    uint32_t VcapPipeHdl;
    uint32_t PipeChnHdl;
    uint32_t VencHdl;
    uint32_t VpssHdl;
    uint32_t VportHdl;
    // Picks the entry of SceneParamSetTable::sets. The value can reach 255 while sets ends at 3,
    // so a range check belongs before the indexing. Several pipes may name the same set.
    uint32_t PipeParamIndex;  // an 8-bit value in a 32-bit slot
    uint32_t PipeType;
};

struct SceneVideoMode {
    uint32_t SCENE_MODE;  // 0 linear, 1 WDR, 2 HDR
    ScenePipeAttr pipes[SCENE_PIPES];
};

struct SceneVideoModeTable {
    SceneVideoMode modes[SCENE_VIDEO_MODES];
};
