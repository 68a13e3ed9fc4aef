/* Image signal processor: public attributes, exposure, sharpening and the other
   tuning records. */
#ifndef HI_COMM_ISP_H
#define HI_COMM_ISP_H

#include "hi_comm_video.h"

/* Defines the data records exchanged with the image signal processor for picture format, exposure,
   sharpening and status, along with its error codes. Settings that can run by themselves pair a
   manual record with an automatic one, and an operation type says which applies. In the sharpening
   records the manual form holds single values or curves, and the automatic form adds a last index
   for the ISO level. The tuning header is included at the very end because it uses the counts and
   the operation type defined here. */
#define ISP_AUTO_ISO_STRENGTH_NUM 16
#define ISP_SHARPEN_GAIN_NUM 32
#define ISP_SHARPEN_LUMA_NUM 32
/* With AE_ZONE_COLUMN this gives 15 x 17 = 255 zones, the size of the weight tables here and in
   the tuning header. */
#define AE_ZONE_ROW 15
#define AE_ZONE_COLUMN 17
#define ISP_AE_ROUTE_MAX_NODES 16
#define ISP_WDR_MAX_FRAME_NUM 4
/* One less than ISP_WDR_MAX_FRAME_NUM, as four exposures have three ratios between neighbours. */
#define ISP_EXP_RATIO_NUM 3

/* The BUTT entry is an end marker, not a mode: a value is in range when it is below OP_TYPE_BUTT. */
typedef enum HI_ENUM_INT { OP_TYPE_AUTO = 0, OP_TYPE_MANUAL = 1, OP_TYPE_BUTT } ISP_OP_TYPE_E;
/* Letters give the 2 x 2 colour tile row by row. Bit 0 of the value shifts the tile by one column
   and bit 1 by one row: from RGGB (0), one column gives GRBG (1), one row GBRG (2), and both BGGR
   (3). */
typedef enum HI_ENUM_INT { BAYER_RGGB = 0, BAYER_GRBG = 1, BAYER_GBRG = 2, BAYER_BGGR = 3, BAYER_BUTT } ISP_BAYER_FORMAT_E;

typedef struct {
  RECT_S stWndRect;
  SIZE_S stSnsSize;
  HI_FLOAT f32FrameRate;
  ISP_BAYER_FORMAT_E enBayer;
  WDR_MODE_E enWDRMode;
  HI_U8 u8SnsMode;
} ISP_PUB_ATTR_S;

typedef struct {
  HI_U8 u8BeBufNum;
  HI_U32 u32ProcParam;
  HI_U32 u32StatIntvl; /* statistics every n frames */
  HI_U32 u32UpdatePos;
  HI_U32 u32IntTimeOut;
  HI_U32 u32PwmNumber;
  HI_U32 u32PortIntDelay;
} ISP_CTRL_PARAM_S;

/* ---- Exposure ---- */
typedef struct {
  /* The maximum comes first, so a positional initialiser reads {max, min}. For an exposure time,
     {40000, 10} allows 10 microseconds to 40 ms. */
  HI_U32 u32Max;
  HI_U32 u32Min;
} ISP_AE_RANGE_S;

typedef enum HI_ENUM_INT { AE_EXP_HIGHLIGHT_PRIOR = 0, AE_EXP_LOWLIGHT_PRIOR = 1, AE_STRATEGY_MODE_BUTT } ISP_AE_STRATEGY_E;
typedef enum HI_ENUM_INT { AE_MODE_SLOW_SHUTTER = 0, AE_MODE_FIX_FRAME_RATE = 1, AE_MODE_BUTT } ISP_AE_MODE_E;
typedef enum HI_ENUM_INT { ISP_FSWDR_NORMAL_MODE = 0, ISP_FSWDR_LONG_FRAME_MODE, ISP_FSWDR_AUTO_LONG_FRAME_MODE, ISP_FSWDR_MODE_BUTT } ISP_FSWDR_MODE_E;
typedef enum HI_ENUM_INT { ISP_ANTIFLICKER_NORMAL_MODE = 0, ISP_ANTIFLICKER_AUTO_MODE = 1, ISP_ANTIFLICKER_MODE_BUTT } ISP_ANTIFLICKER_MODE_E;
typedef enum HI_ENUM_INT { ISP_PRIOR_FRAME_LONG = 0, ISP_PRIOR_FRAME_SHORT = 1, ISP_PRIOR_FRAME_BUTT } ISP_PRIOR_FRAME_E;

typedef struct {
  HI_BOOL bEnable;
  HI_U8 u8Frequency;
  ISP_ANTIFLICKER_MODE_E enMode;
} ISP_ANTIFLICKER_S;

typedef struct {
  HI_BOOL bEnable;
  HI_U8 u8LumaDiff;
} ISP_SUBFLICKER_S;

typedef struct {
  HI_U16 u16BlackDelayFrame;
  HI_U16 u16WhiteDelayFrame;
} ISP_AE_DELAY_S;

/* Gains are in 1/1024 steps (1024 = 1x); exposure times in microseconds. */
typedef struct {
  ISP_AE_RANGE_S stExpTimeRange;
  ISP_AE_RANGE_S stAGainRange;
  ISP_AE_RANGE_S stDGainRange;
  ISP_AE_RANGE_S stISPDGainRange;
  ISP_AE_RANGE_S stSysGainRange;
  HI_U32 u32GainThreshold;
  HI_U8 u8Speed;
  HI_U16 u16BlackSpeedBias;
  HI_U8 u8Tolerance;
  HI_U8 u8Compensation; /* target luminance, 8-bit scale */
  HI_U16 u16EVBias;     /* 1024 = no bias */
  ISP_AE_STRATEGY_E enAEStrategyMode;
  HI_U16 u16HistRatioSlope;
  HI_U8 u8MaxHistOffset;
  ISP_AE_MODE_E enAEMode;
  ISP_ANTIFLICKER_S stAntiflicker;
  ISP_SUBFLICKER_S stSubflicker;
  ISP_AE_DELAY_S stAEDelayAttr;
  HI_BOOL bManualExpValue;
  HI_U32 u32ExpValue;
  ISP_FSWDR_MODE_E enFSWDRMode;
  HI_BOOL bWDRQuick;
  HI_U16 u16ISOCalCoef;
  /* Indexed by row first, then column; swapping the two would run past the 15 rows. */
  HI_U8 au8Weight[AE_ZONE_ROW][AE_ZONE_COLUMN];
} ISP_AE_ATTR_S;

/* Each of the four quantities has its own switch, so one can be fixed by hand while the others
   stay automatic, for example a manual exposure time with automatic gains. */
typedef struct {
  ISP_OP_TYPE_E enExpTimeOpType;
  ISP_OP_TYPE_E enAGainOpType;
  ISP_OP_TYPE_E enDGainOpType;
  ISP_OP_TYPE_E enISPDGainOpType;
  HI_U32 u32ExpTime;
  HI_U32 u32AGain;
  HI_U32 u32DGain;
  HI_U32 u32ISPDGain;
} ISP_ME_ATTR_S;

/* Holds the manual and automatic records side by side rather than in a union, so changing enOpType
   does not overwrite the settings of the other mode. */
typedef struct {
  HI_BOOL bByPass;
  ISP_OP_TYPE_E enOpType;
  HI_U8 u8AERunInterval;
  HI_BOOL bHistStatAdjust;
  HI_BOOL bAERouteExValid;
  ISP_ME_ATTR_S stManual;
  ISP_AE_ATTR_S stAuto;
  ISP_PRIOR_FRAME_E enPriorFrame;
  HI_BOOL bAEGainSepCfg;
  HI_BOOL bAdvanceAE;
} ISP_EXPOSURE_ATTR_S;

/* The stops between the two named ones have no enumerators. BUTT follows the last entry and is
   therefore 11. */
typedef enum HI_ENUM_INT { ISP_IRIS_F_NO_32_0 = 0, ISP_IRIS_F_NO_1_0 = 10, ISP_IRIS_F_NO_BUTT } ISP_IRIS_F_NO_E;

typedef struct {
  HI_U32 u32IntTime;
  HI_U32 u32SysGain;
  ISP_IRIS_F_NO_E enIrisFNO;
  HI_U32 u32IrisFNOLin;
} ISP_AE_ROUTE_NODE_S;

typedef struct {
  /* Tells how many entries of the fixed array are in use. It must not exceed
     ISP_AE_ROUTE_MAX_NODES, and entries beyond it carry no meaning. */
  HI_U32 u32TotalNum;
  ISP_AE_ROUTE_NODE_S astRouteNode[ISP_AE_ROUTE_MAX_NODES];
} ISP_AE_ROUTE_S;

/* Differs from ISP_AE_ROUTE_NODE_S in splitting the single system gain into analog, digital and
   ISP digital gain. */
typedef struct {
  HI_U32 u32IntTime;
  HI_U32 u32Again;
  HI_U32 u32Dgain;
  HI_U32 u32IspDgain;
  ISP_IRIS_F_NO_E enIrisFNO;
  HI_U32 u32IrisFNOLin;
} ISP_AE_ROUTE_EX_NODE_S;

typedef struct {
  HI_U32 u32TotalNum;
  ISP_AE_ROUTE_EX_NODE_S astRouteExNode[ISP_AE_ROUTE_MAX_NODES];
} ISP_AE_ROUTE_EX_S;

/* Current exposure. u32Exposure is the tenth 32-bit member:
   exposure time (us) x total gain / 1024. ISO = 100 x total gain / 1024. */
typedef struct {
  HI_U32 u32ExpTime;
  HI_U32 u32ShortExpTime;
  HI_U32 u32MedianExpTime;
  HI_U32 u32LongExpTime;
  /* Gains multiply, so each product has to be divided by 1024 again: 2048 (2x) times 2048 (2x) /
     1024 = 4096, which is 4x. */
  HI_U32 u32AGain;
  HI_U32 u32DGain;
  HI_U32 u32AGainSF;
  HI_U32 u32DGainSF;
  HI_U32 u32ISPDGain;
  /* With 10000 us and a total gain of 4096 this is 10000 x 4096 / 1024 = 40000. The product before
     the division may exceed 32 bits: 40000 us at 131072 (128x) gives 5242880000, so work it out in
     64 bits. Inserting a member above would move this one from its place. */
  HI_U32 u32Exposure;
  HI_BOOL bExposureIsMAX;
  HI_S16 s16HistError;
  HI_U8 u8AveLum;
  HI_U32 u32LinesPer500ms;
  HI_U32 u32PirisFNO;
  /* 25 frames per second are stored as 2500, which leaves room for rates such as 29.97 (2997). */
  HI_U32 u32Fps; /* frames per second x 100 */
  /* For a total gain of 4096 this is 100 x 4096 / 1024 = 400. */
  HI_U32 u32ISO;
  HI_U32 u32ISOSF;
  HI_U32 u32ISOCalibrate;
  HI_U32 u32RefExpRatio;
  HI_U16 u16WdrExpCoef;
  HI_U32 u32FirstStableTime;
  HI_U32 u32QuickStarIso;
  /* Both route tables are embedded by value, so copying this record copies 2 x 16 nodes even when
     few are in use. */
  ISP_AE_ROUTE_S stAERoute;
  ISP_AE_ROUTE_EX_S stAERouteEx;
} ISP_EXP_INFO_S;

typedef struct {
  ISP_OP_TYPE_E enExpRatioType;
  HI_U32 au32ExpRatio[ISP_EXP_RATIO_NUM];
  HI_U32 u32ExpRatioMax;
  HI_U32 u32ExpRatioMin;
  HI_U16 u16Tolerance;
  HI_U16 u16Speed;
  HI_U16 u16RatioBias;
  HI_U32 u32HighLightTarget;
  HI_U32 u32LowLightTarget;
  HI_U32 u32RefRatioUp;
  HI_U32 u32RefRatioDn;
  HI_U32 u32ExpTh;
} ISP_WDR_EXPOSURE_ATTR_S;

/* A and B coefficients follow the first four words. */
typedef struct {
  HI_BOOL bEnable;
  HI_BOOL bIRMode;
  ISP_OP_TYPE_E enSmartExpType;
  ISP_OP_TYPE_E enOpType;
  HI_U16 u16ExpCoef;
  HI_U16 u16ExpCoefMax;
  HI_U16 u16ExpCoefMin;
  HI_U8 u8SmartInterval;
  HI_U8 u8SmartSpeed;
  HI_U16 u16SmartDelayNum;
} ISP_SMART_EXPOSURE_ATTR_S;

typedef struct {
  HI_BOOL bEnable;
  HI_BOOL bAvailable;
  HI_U8 u8Luma;
} ISP_SMART_ROI_S;

#define SMART_CLASS_MAX 2
typedef struct {
  ISP_SMART_ROI_S stROI[SMART_CLASS_MAX];
} ISP_SMART_INFO_S;

/* ---- Sharpening ---- */
typedef struct {
  HI_U8 au8LumaWgt[ISP_SHARPEN_LUMA_NUM];
  HI_U16 au16TextureStr[ISP_SHARPEN_GAIN_NUM];
  HI_U16 au16EdgeStr[ISP_SHARPEN_GAIN_NUM];
  HI_U16 u16TextureFreq;
  HI_U16 u16EdgeFreq;
  HI_U8 u8OverShoot;
  HI_U8 u8UnderShoot;
  HI_U8 u8ShootSupStr;
  HI_U8 u8ShootSupAdj;
  HI_U8 u8DetailCtrl;
  HI_U8 u8DetailCtrlThr;
  HI_U8 u8EdgeFiltStr;
  HI_U8 u8EdgeFiltMaxCap;
  HI_U8 u8RGain;
  HI_U8 u8GGain;
  HI_U8 u8BGain;
  HI_U8 u8SkinGain;
  HI_U16 u16MaxSharpGain;
  HI_U8 u8WeakDetailGain;
} ISP_SHARPEN_MANUAL_ATTR_S;

typedef struct {
  /* The curve position is the first index and the ISO level the second, so the curve for one level
     is not contiguous and cannot be copied with a single memcpy into the manual record. */
  HI_U8 au8LumaWgt[ISP_SHARPEN_LUMA_NUM][ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16TextureStr[ISP_SHARPEN_GAIN_NUM][ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16EdgeStr[ISP_SHARPEN_GAIN_NUM][ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16TextureFreq[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16EdgeFreq[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8OverShoot[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8UnderShoot[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8ShootSupStr[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8ShootSupAdj[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8DetailCtrl[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8DetailCtrlThr[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8EdgeFiltStr[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8EdgeFiltMaxCap[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8RGain[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8GGain[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8BGain[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8SkinGain[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U16 au16MaxSharpGain[ISP_AUTO_ISO_STRENGTH_NUM];
  HI_U8 au8WeakDetailGain[ISP_AUTO_ISO_STRENGTH_NUM];
} ISP_SHARPEN_AUTO_ATTR_S;

/* bEnable is the first member. */
typedef struct {
  HI_BOOL bEnable;
  /* The bounds run U min, V min, U max, V max: both minimums come before the maximums, which
     matters for positional initialisers. */
  HI_U8 u8SkinUmin;
  HI_U8 u8SkinVmin;
  HI_U8 u8SkinUmax;
  HI_U8 u8SkinVmax;
  ISP_OP_TYPE_E enOpType;
  ISP_SHARPEN_MANUAL_ATTR_S stManual;
  ISP_SHARPEN_AUTO_ATTR_S stAuto;
} ISP_SHARPEN_ATTR_S;

/* ---- State ---- */
typedef struct {
  HI_U16 au16TextureStr[ISP_SHARPEN_GAIN_NUM];
  HI_U16 au16EdgeStr[ISP_SHARPEN_GAIN_NUM];
  HI_U16 u16TextureFreq;
  HI_U16 u16EdgeFreq;
  HI_U8 u8OverShoot;
  HI_U8 u8UnderShoot;
  HI_U8 u8ShootSupStr;
  HI_U8 u8NrLscRatio;
  HI_U16 au16CoarseStr[4];
  HI_U8 au8WDRFrameStr[4];
  /* An array of four in spite of its u16 prefix, as is u32WDRExpRatioActual with three entries
     below. */
  HI_U16 u16ChromaStr[4];
  HI_U16 u16FineStr;
  HI_U16 u16CoringWgt;
  HI_U16 u16DeHazeStrengthActual;
  HI_U16 u16DrcStrengthActual;
  HI_U32 u32WDRExpRatioActual[ISP_EXP_RATIO_NUM];
  HI_BOOL bWDRSwitchFinish;
  HI_BOOL bResSwitchFinish;
  HI_U16 au16BLActual[4];
} ISP_INNER_STATE_INFO_S;

#define HI_ERR_ISP_ILLEGAL_PARAM HI_DEF_ERR(HI_ID_ISP, EN_ERR_ILLEGAL_PARAM)
#define HI_ERR_ISP_NULL_PTR HI_DEF_ERR(HI_ID_ISP, EN_ERR_NULL_PTR)
#define HI_ERR_ISP_NOT_SUPPORT HI_DEF_ERR(HI_ID_ISP, EN_ERR_NOT_SUPPORT)
/* The codes from here to 0x44 are specific to the ISP and written as numbers; other modules may
   give the same numbers another meaning. */
#define HI_ERR_ISP_NOT_INIT HI_DEF_ERR(HI_ID_ISP, 0x40)
#define HI_ERR_ISP_MEM_NOT_INIT HI_DEF_ERR(HI_ID_ISP, 0x41)
#define HI_ERR_ISP_ATTR_NOT_CFG HI_DEF_ERR(HI_ID_ISP, 0x42)
#define HI_ERR_ISP_SNS_UNREGISTER HI_DEF_ERR(HI_ID_ISP, 0x43)
#define HI_ERR_ISP_INVALID_ADDR HI_DEF_ERR(HI_ID_ISP, 0x44)

#include "hi_comm_isp_tune.h"

#endif
