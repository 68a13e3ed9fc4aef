/* ISP tuning records used by the scene tuning: white balance, colour, tone, noise,
   defect pixels, black level and the calibration records. Included by hi_comm_isp.h. */
#ifndef HI_COMM_ISP_TUNE_H
#define HI_COMM_ISP_TUNE_H

/* Holds the tuning records for white balance, colour, tone, noise, defect pixels, black level and
   calibration, as plain data without any functions. Many of them follow one pattern: an enable
   flag, an operation type, and a manual and an automatic record, where the automatic one has a
   value for each of the ISP_AUTO_ISO_STRENGTH_NUM ISO levels. The types build on names from
   hi_comm_isp.h, such as ISP_OP_TYPE_E and the zone counts, so that header has to define them
   before including this one. */
#define ISP_DRC_TM_NODE_NUM 200
/* A curve of 256 equal segments needs 257 nodes, as both ends count. The gamma table's 1025 nodes
   likewise bound 1024 segments. */
#define ISP_PREGAMMA_NODE_NUM 257
#define ISP_GAMMA_NODE_NUM 1025
#define ISP_DEHAZE_LUT_NUM 256
/* The entries of a 3 x 3 matrix, stored flat. */
#define CCM_MATRIX_SIZE 9
#define CCM_MATRIX_NUM 7
#define ISP_CA_YRATIO_LUT_LENGTH 128
#define ISP_LDCI_GAUSS_LUT_NUM 16
#define ISP_BAYER_CHN_NUM 4
#define ISP_AWB_CURVE_PARA_NUM 6
#define ISP_GCAC_COEF_NUM 6

/* ---- White balance ---- */
typedef struct {
  /* The two greens of the Bayer tile have separate gains. Setting them differently makes
     neighbouring green pixels uneven, so they normally hold equal values. */
  HI_U16 u16Rgain;
  HI_U16 u16Grgain;
  HI_U16 u16Gbgain;
  HI_U16 u16Bgain;
} ISP_MWB_ATTR_S;

typedef enum HI_ENUM_INT { AWB_ALG_LOWCOST = 0, AWB_ALG_ADVANCE = 1, AWB_ALG_BUTT } ISP_AWB_ALG_TYPE_E;

typedef struct {
  HI_BOOL bEnable;
  HI_U16 u16RefColorTemp;
  HI_U16 au16StaticWB[ISP_BAYER_CHN_NUM];
  /* Signed, unlike the gains and limits around it, so negative curve coefficients are kept. */
  HI_S32 as32CurvePara[ISP_AWB_CURVE_PARA_NUM];
  ISP_AWB_ALG_TYPE_E enAlgType;
  HI_U8 u8RGStrength;
  HI_U8 u8BGStrength;
  HI_U16 u16Speed;
  HI_U16 u16ZoneSel;
  HI_U16 u16HighColorTemp;
  HI_U16 u16LowColorTemp;
  HI_U16 au16CrMax[ISP_AUTO_ISO_STRENGTH_NUM]; /* per ISO level */
  HI_U16 au16CrMin[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16CbMax[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16CbMin[ISP_AUTO_ISO_STRENGTH_NUM];
  /* A 16-bit number, although its name reads like the HI_BOOL switches after it. */
  HI_U16 u16LumaHistEnable;
  HI_BOOL bShiftLimitEn;
  HI_BOOL bGainNormEn;
} ISP_AWB_ATTR_S;

typedef struct {
  HI_BOOL bByPass; /* the member the scene's AWB "ByPass" sets */
  ISP_OP_TYPE_E enOpType;
  ISP_MWB_ATTR_S stManual;
  ISP_AWB_ATTR_S stAuto;
} ISP_WB_ATTR_S;

typedef struct {
  HI_U8 u8Tolerance;
  HI_U8 u8ZoneRadius;
  HI_U16 u16CurveLLimit;
  HI_U16 u16CurveRLimit;
  HI_BOOL bExtraLightEn;
  HI_U32 u32OutThresh;
  HI_U16 u16LowStop;
  HI_U16 u16HighStart;
  HI_U16 u16HighStop;
  HI_BOOL bMultiLightSourceEn;
  /* Eight weights, with the size written as a literal; code that loops over them has no named
     count to use. */
  HI_U16 au16MultiCTWt[8];
  HI_BOOL bFineTunEn;
  HI_U8 u8FineTunStrength;
} ISP_AWB_ATTR_EX_S;

typedef struct {
  /* Has the same shape as au8Weight in ISP_AE_ATTR_S, 15 rows of 17 bytes, so one 255-byte table
     fits either. They are separate copies, and changing one leaves the other as it was. */
  HI_U8 au8Weight[AE_ZONE_ROW][AE_ZONE_COLUMN];
} ISP_AE_STATISTICS_CFG_S;

typedef struct {
  /* A plain 32-bit number despite the en prefix, so the compiler does not tie it to a set of named
     values. */
  HI_U32 enAWBSwitch; /* the scene's "AWBSwitch" */
  HI_U16 u16ZoneRow;
  HI_U16 u16ZoneCol;
  HI_U16 u16WhiteLevel;
  HI_U16 u16BlackLevel;
} ISP_WB_STATISTICS_CFG_S;

typedef struct {
  HI_U64 u64Key;
  ISP_AE_STATISTICS_CFG_S stAECfg;
  ISP_WB_STATISTICS_CFG_S stWBCfg;
} ISP_STATISTICS_CFG_S;

/* ---- Colour ---- */
typedef struct {
  HI_U8 u8Saturation;
} ISP_SATURATION_MANUAL_S;

typedef struct {
  HI_U8 au8Sat[ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_SATURATION_AUTO_S;

typedef struct {
  ISP_OP_TYPE_E enOpType;
  ISP_SATURATION_MANUAL_S stManual;
  ISP_SATURATION_AUTO_S stAuto;
} ISP_SATURATION_ATTR_S;

typedef struct {
  HI_BOOL bSatEn;
  HI_U16 au16CCM[CCM_MATRIX_SIZE];
} ISP_COLORMATRIX_MANUAL_S;

typedef struct {
  /* Each matrix carries the colour temperature it belongs to, which lets a table describe several
     light sources. */
  HI_U16 u16ColorTemp;
  HI_U16 au16CCM[CCM_MATRIX_SIZE];
} ISP_COLORMATRIX_PARAM_S;

typedef struct {
  HI_BOOL bISOActEn;
  HI_BOOL bTempActEn;
  /* Says how many entries of astCCMTab are filled, at most CCM_MATRIX_NUM (7). */
  HI_U16 u16CCMTabNum;
  ISP_COLORMATRIX_PARAM_S astCCMTab[CCM_MATRIX_NUM];
} ISP_COLORMATRIX_AUTO_S;

typedef struct {
  ISP_OP_TYPE_E enOpType;
  ISP_COLORMATRIX_MANUAL_S stManual;
  ISP_COLORMATRIX_AUTO_S stAuto;
} ISP_COLORMATRIX_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_U32 au32YRatioLut[ISP_CA_YRATIO_LUT_LENGTH];
  /* Signed, while the luma ratios above are unsigned, so the two tables cannot share a pointer
     type. */
  HI_S32 as32ISORatio[ISP_AUTO_ISO_STRENGTH_NUM]; /* 32-bit per level */
} ISP_CA_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_U8 u8Slope;
  HI_U8 u8SensiSlope;
  HI_U16 u16SensiThr;
  HI_U16 au16Strength[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16Threshold[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16NpOffset[ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_CR_ATTR_S;

/* Matrix and range are combined in one number: the even values 0 and 2 are limited range, the odd
   ones 1 and 3 full range, and values from 2 up select BT.709 instead of BT.601. */
typedef enum HI_ENUM_INT { CSC_MATRIX_BT601_LIMIT = 0, CSC_MATRIX_BT601_FULL, CSC_MATRIX_BT709_LIMIT, CSC_MATRIX_BT709_FULL, CSC_MATRIX_BUTT } ISP_CSC_MATRIX_E;

typedef struct {
  HI_BOOL bEnable;
  ISP_CSC_MATRIX_E enColorGamut;
  HI_U8 u8Hue;
  HI_U8 u8Luma;
  HI_U8 u8Contr;
  HI_U8 u8Satu;
  HI_BOOL bLimitedRangeEn;
  HI_BOOL bExtCscEn;
  HI_BOOL bCtModeEn;
} ISP_CSC_ATTR_S;

typedef struct {
  /* Carries only the switch; no table entries are passed with this record. */
  HI_BOOL bEnable;
} ISP_CLUT_ATTR_S;

/* ---- Tone ---- */
typedef enum HI_ENUM_INT { WDR_MERGE_MODE_MERGE = 0, WDR_MERGE_MODE_FUSION, WDR_MERGE_MODE_BUTT } ISP_WDR_MERGE_MODE_E;

typedef struct {
  ISP_WDR_MERGE_MODE_E enWDRMergeMode;
  /* The low and high thresholds are separate arrays sharing an index, so the pair for ISO level 3
     is au8MdThrLowGain[3] and au8MdThrHigGain[3]. */
  HI_U8 au8MdThrLowGain[ISP_AUTO_ISO_STRENGTH_NUM]; /* motion thresholds per ISO level */
  HI_U8 au8MdThrHigGain[ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_WDR_FS_ATTR_S;

/* Values are fixed explicitly, which keeps stored numeric settings valid if an entry is added
   before the end marker. */
typedef enum HI_ENUM_INT { DRC_CURVE_ASYMMETRY = 0, DRC_CURVE_CUBIC = 1, DRC_CURVE_USER = 2, DRC_CURVE_BUTT } ISP_DRC_CURVE_SELECT_E;

typedef struct {
  HI_U16 u16Strength;
} ISP_DRC_MANUAL_ATTR_S;

typedef struct {
  /* The current strength comes first, then the maximum, then the minimum; positional initialisers
     must keep that order. */
  HI_U16 u16Strength;
  HI_U16 u16StrengthMax;
  HI_U16 u16StrengthMin;
} ISP_DRC_AUTO_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  ISP_DRC_CURVE_SELECT_E enCurveSelect;
  HI_U8 u8PDStrength;
  HI_U8 u8LocalMixingBrightMax;
  HI_U8 u8LocalMixingBrightMin;
  HI_U8 u8LocalMixingBrightThr;
  /* Signed, like the dark slope and the detail adjust factor below; writing it from an unsigned
     byte above 127 turns the value negative. */
  HI_S8 s8LocalMixingBrightSlo;
  HI_U8 u8LocalMixingDarkMax;
  HI_U8 u8LocalMixingDarkMin;
  HI_U8 u8LocalMixingDarkThr;
  HI_S8 s8LocalMixingDarkSlo;
  HI_U8 u8DetailBrightStr;
  HI_U8 u8DetailDarkStr;
  HI_U8 u8DetailBrightStep;
  HI_U8 u8DetailDarkStep;
  HI_U8 u8BrightGainLmt;
  HI_U8 u8BrightGainLmtStep;
  HI_U8 u8DarkGainLmtY;
  HI_U8 u8DarkGainLmtC;
  HI_U8 u8FltScaleCoarse;
  HI_U8 u8FltScaleFine;
  HI_U8 u8ContrastControl;
  HI_S8 s8DetailAdjustFactor;
  HI_U8 u8SpatialFltCoef;
  HI_U8 u8RangeFltCoef;
  HI_U8 u8RangeAdaMax;
  HI_U8 u8Asymmetry;
  HI_U8 u8SecondPole;
  HI_U8 u8GradRevMax;
  HI_U8 u8GradRevThr;
  ISP_OP_TYPE_E enOpType;
  ISP_DRC_MANUAL_ATTR_S stManual;
  ISP_DRC_AUTO_ATTR_S stAuto;
  HI_U16 u16Compress;
  HI_U16 u16Stretch;
  /* One entry for each of the 200 curve nodes. A shorter source table must not be copied with the
     size of this array, or the copy reads past its end. */
  HI_U16 au16ToneMappingValue[ISP_DRC_TM_NODE_NUM];
} ISP_DRC_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_U16 u16MeshStr;
  HI_U16 u16BlendRatio;
} ISP_SHADING_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  /* These nodes are 32 bits wide while the gamma table's are 16, so values have to be converted
     one by one and not copied as bytes. */
  HI_U32 au32PreGamma[ISP_PREGAMMA_NODE_NUM];
} ISP_PREGAMMA_ATTR_S;

typedef enum HI_ENUM_INT { ISP_GAMMA_CURVE_DEFAULT = 0, ISP_GAMMA_CURVE_SRGB, ISP_GAMMA_CURVE_HDR, ISP_GAMMA_CURVE_USER_DEFINE, ISP_GAMMA_CURVE_BUTT } ISP_GAMMA_CURVE_TYPE_E;

typedef struct {
  HI_BOOL bEnable;
  /* All 1025 entries are part of the record, which makes it more than 2 KB; keep that in mind when
     placing several on a small thread stack. */
  HI_U16 u16Table[ISP_GAMMA_NODE_NUM];
  ISP_GAMMA_CURVE_TYPE_E enCurveType;
} ISP_GAMMA_ATTR_S;

typedef struct {
  HI_U8 u8strength;
} ISP_DEHAZE_MANUAL_ATTR_S;

typedef struct {
  /* Same layout as the manual record but a distinct type, so the two cannot be assigned to each
     other directly. */
  HI_U8 u8strength;
} ISP_DEHAZE_AUTO_ATTR_S;

/* The two 16-bit members after the strengths: the temporal filter increment and ratio. */
typedef struct {
  HI_BOOL bEnable;
  HI_BOOL bUserLutEnable;
  /* 256 entries cover the whole range of an 8-bit index, so a lookup by HI_U8 cannot leave the
     table. */
  HI_U8 au8DehazeLut[ISP_DEHAZE_LUT_NUM];
  ISP_OP_TYPE_E enOpType;
  ISP_DEHAZE_MANUAL_ATTR_S stManual;
  ISP_DEHAZE_AUTO_ATTR_S stAuto;
  HI_U16 u16TmprfltIncrCoef;
  HI_U16 u16TmprfltDecrCoef;
} ISP_DEHAZE_ATTR_S;

typedef struct {
  /* Weight, sigma and mean appear twice, once for the positive and once for the negative side, in
     the same order. */
  HI_U8 u8HePosWgt;
  HI_U8 u8HePosSigma;
  HI_U8 u8HePosMean;
  HI_U8 u8HeNegWgt;
  HI_U8 u8HeNegSigma;
  HI_U8 u8HeNegMean;
} ISP_LDCI_HE_WGT_ATTR_S;

typedef struct {
  ISP_LDCI_HE_WGT_ATTR_S stHeWgt;
  HI_U16 u16BlcCtrl;
} ISP_LDCI_MANUAL_ATTR_S;

typedef struct {
  /* The ISO index sits on the structure here: level 2 is astHeWgt[2].u8HePosWgt, whereas the noise
     records put the level on the member array itself. */
  ISP_LDCI_HE_WGT_ATTR_S astHeWgt[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16BlcCtrl[ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_LDCI_AUTO_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_U8 u8GaussLPFSigma;
  ISP_OP_TYPE_E enOpType;
  ISP_LDCI_MANUAL_ATTR_S stManual;
  ISP_LDCI_AUTO_ATTR_S stAuto;
  HI_U16 u16TprIncrCoef;
  HI_U16 u16TprDecrCoef;
} ISP_LDCI_ATTR_S;

/* ---- Noise, defects, chromatic aberration ---- */
typedef struct {
  HI_U8 au8ChromaStr[ISP_BAYER_CHN_NUM];
  HI_U8 u8FineStr;
  HI_U16 u16CoringWgt;
  HI_U16 au16CoarseStr[ISP_BAYER_CHN_NUM];
} ISP_NR_MANUAL_ATTR_S;

typedef struct {
  /* The Bayer channel comes first and the ISO level last: channel 1 at level 4 is
     au8ChromaStr[1][4]. au16CoarseStr has the same order, while the fine strength and coring
     weight are shared by the channels. */
  HI_U8 au8ChromaStr[ISP_BAYER_CHN_NUM][ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8FineStr[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16CoringWgt[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16CoarseStr[ISP_BAYER_CHN_NUM][ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_NR_AUTO_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_BOOL bLowPowerEnable;
  HI_BOOL bNrLscEnable;
  HI_U8 u8NrLscRatio;
  /* 33 nodes bound 32 segments, again counting both ends. */
  HI_U16 au16CoringRatio[33];
  HI_U8 au8WDRFrameStr[4]; /* short frame in slots 0 and 1, long frame in 2 and 3 */
  ISP_OP_TYPE_E enOpType;
  ISP_NR_MANUAL_ATTR_S stManual;
  ISP_NR_AUTO_ATTR_S stAuto;
} ISP_NR_ATTR_S;

typedef struct {
  HI_U16 u16Strength;
  HI_U16 u16BlendRatio;
} ISP_DP_DYNAMIC_MANUAL_ATTR_S;

typedef struct {
  /* Strength and blend ratio share the ISO index; entry n of both belongs to the same level. */
  HI_U16 au16Strength[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16BlendRatio[ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_DP_DYNAMIC_AUTO_ATTR_S;

/* The second member is the bright-pixel switch, the fourth the 8-bit soft threshold. */
typedef struct {
  HI_BOOL bEnable;
  HI_BOOL bSupTwinkleEn;
  HI_S8 s8SoftThr;
  HI_U8 u8SoftSlope;
  ISP_OP_TYPE_E enOpType;
  ISP_DP_DYNAMIC_MANUAL_ATTR_S stManual;
  ISP_DP_DYNAMIC_AUTO_ATTR_S stAuto;
} ISP_DP_DYNAMIC_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_U16 u16VerCoordinate;
  HI_U16 u16HorCoordinate;
  HI_S16 as16ParamRedA[3]; /* A, B, C */
  HI_S16 as16ParamBlueA[3];
  HI_U8 u8VerNormShift;
  HI_U8 u8VerNormFactor;
  HI_U8 u8HorNormShift;
  HI_U8 u8HorNormFactor;
  HI_U16 u16CorVarThr;
} ISP_GLOBAL_CAC_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_U16 u16PurpleDetRange;
  HI_U16 u16VarThr;
  /* Red and blue difference strengths are set separately for each ISO level, while the detection
     range and variance threshold above are single values for the whole record. */
  HI_U8 au8DePurpleCrStr[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8DePurpleCbStr[ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_LOCAL_CAC_ATTR_S;

typedef struct {
  HI_U8 au8AntiFalseColorThreshold[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8AntiFalseColorStrength[ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_ANTIFALSECOLOR_AUTO_ATTR_S;

typedef struct {
  HI_U8 u8AntiFalseColorThreshold;
  HI_U8 u8AntiFalseColorStrength;
} ISP_ANTIFALSECOLOR_MANUAL_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  ISP_OP_TYPE_E enOpType;
  /* The automatic record precedes the manual one here, the reverse of ISP_NR_ATTR_S and
     ISP_SATURATION_ATTR_S, so a positional initialiser copied from those would fill the wrong one. */
  ISP_ANTIFALSECOLOR_AUTO_ATTR_S stAuto;
  ISP_ANTIFALSECOLOR_MANUAL_ATTR_S stManual;
} ISP_ANTIFALSECOLOR_ATTR_S;

/* The first member is the operation type; the four levels R, Gr, Gb, B follow. */
typedef struct {
  ISP_OP_TYPE_E enOpType;
  HI_U16 au16BlackLevel[ISP_BAYER_CHN_NUM];
} ISP_BLACK_LEVEL_S;

/* ---- Calibration and picture information ---- */
typedef enum HI_ENUM_INT { ISP_FPN_TYPE_FRAME = 0, ISP_FPN_TYPE_LINE = 1, ISP_FPN_TYPE_BUTT } ISP_FPN_TYPE_E;

typedef struct {
  HI_U32 u32Iso;
  /* One offset per Bayer channel, to be kept together with the ISO value and the frame in this
     same record. */
  HI_U32 u32Offset[ISP_BAYER_CHN_NUM];
  HI_U32 u32FrmSize;
  VIDEO_FRAME_INFO_S stFpnFrmInfo;
} ISP_FPN_FRAME_INFO_S;

typedef struct {
  HI_U32 u32Threshold;
  HI_U32 u32FrameNum;
  ISP_FPN_TYPE_E enFpnType;
  /* Has the type of stFpnFrmInfo in ISP_FPN_ATTR_S, so a calibrated frame can be handed to the
     correction by plain assignment. */
  ISP_FPN_FRAME_INFO_S stFpnCaliFrame;
} ISP_FPN_CALIBRATE_ATTR_S;

typedef struct {
  HI_U32 u32Strength;
} ISP_FPN_MANUAL_ATTR_S;

typedef struct {
  HI_U32 u32Strength;
} ISP_FPN_AUTO_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  ISP_OP_TYPE_E enOpType;
  /* Should agree with the type used for calibration, because a frame pattern and a line pattern
     describe different noise. */
  ISP_FPN_TYPE_E enFpnType;
  ISP_FPN_FRAME_INFO_S stFpnFrmInfo;
  ISP_FPN_MANUAL_ATTR_S stManual;
  ISP_FPN_AUTO_ATTR_S stAuto;
} ISP_FPN_ATTR_S;

/* Leaves 31 characters and a NUL when the field is used as a string; longer text has to be cut
   before copying. */
#define DCF_DRSCRIPTION_LENGTH 32
#define DCF_CAPTURE_TIME_LENGTH 20
typedef struct {
  /* The text fields are unsigned bytes, so C string functions need a cast to char pointer. */
  HI_U8 au8ImageDescription[DCF_DRSCRIPTION_LENGTH];
  HI_U8 au8Make[DCF_DRSCRIPTION_LENGTH];
  HI_U8 au8Model[DCF_DRSCRIPTION_LENGTH];
  HI_U8 au8Software[DCF_DRSCRIPTION_LENGTH];
  HI_U8 u8LightSource;
  HI_U32 u32FocalLength;
  HI_U8 u8SceneType;
  HI_U8 u8CustomRendered;
  HI_U8 u8FocalLengthIn35mmFilm;
  HI_U8 u8SceneCaptureType;
  HI_U8 u8GainControl;
  HI_U8 u8Contrast;
  HI_U8 u8Saturation;
  HI_U8 u8Sharpness;
  HI_U8 u8MeteringMode;
} ISP_DCF_CONST_INFO_S;

typedef struct {
  /* Holds the values that vary with exposure, kept apart from the descriptive record so that they
     can be rewritten for a picture without touching the make, model and other fixed text. */
  HI_U32 u32ISOSpeedRatings;
  HI_U32 u32ExposureTime;
  HI_U32 u32ExposureBiasValue;
  HI_U8 u8ExposureProgram;
  HI_U32 u32FNumber;
  HI_U32 u32MaxApertureValue;
  HI_U8 u8ExposureMode;
  HI_U8 u8WhiteBalance;
} ISP_DCF_UPDATE_INFO_S;

typedef struct {
  ISP_DCF_CONST_INFO_S stIspDCFConstInfo;
  ISP_DCF_UPDATE_INFO_S stIspDCFUpdateInfo;
} ISP_DCF_INFO_S;

#endif
