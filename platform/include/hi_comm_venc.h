/* Video encoder: channel, rate control, GOP and stream records. */
#ifndef HI_COMM_VENC_H
#define HI_COMM_VENC_H

#include "hi_comm_video.h"

/* Lays out the records that set up an encoder channel, tune it, report its state and carry its
   output. A channel is described by VENC_CHN_ATTR_S, which joins the codec, the rate control and
   the GOP structure; VENC_RC_PARAM_S then holds the finer rate control limits. Encoded data is
   described by VENC_STREAM_S, which points to an array of packs. Many records hold a union whose
   valid member is chosen by a payload type or mode kept beside it or in another record, so that
   selector must be known before the union is read or written. */
#define VENC_MAX_PACK_INFO_NUM 7
/* Sizes the separate I, P and B threshold arrays in VENC_RC_PARAM_S, so a change here moves every
   field after the first array. */
#define VENC_MAX_QP_THRD 12

typedef enum HI_ENUM_INT {
  H264E_NALU_BSLICE = 0,
  H264E_NALU_PSLICE = 1,
  H264E_NALU_ISLICE = 2,
  H264E_NALU_IDRSLICE = 5,
  H264E_NALU_SEI = 6,
  H264E_NALU_SPS = 7,
  H264E_NALU_PPS = 8,
  H264E_NALU_BUTT
} H264E_NALU_TYPE_E;

/* Here too the values from 19 up are the standard's NAL unit types, while 0, 1 and 2 match the
   H.265 slice_type codes for B, P and I. */
typedef enum HI_ENUM_INT {
  H265E_NALU_BSLICE = 0,
  H265E_NALU_PSLICE = 1,
  H265E_NALU_ISLICE = 2,
  H265E_NALU_IDRSLICE = 19,
  H265E_NALU_VPS = 32,
  H265E_NALU_SPS = 33,
  H265E_NALU_PPS = 34,
  H265E_NALU_SEI = 39,
  H265E_NALU_BUTT
} H265E_NALU_TYPE_E;

typedef enum HI_ENUM_INT {
  JPEGE_PACK_ECS = 5,
  JPEGE_PACK_APP = 6,
  JPEGE_PACK_VDO = 7,
  JPEGE_PACK_PIC = 8,
  JPEGE_PACK_DCF = 9,
  JPEGE_PACK_DCF_PIC = 10,
  JPEGE_PACK_BUTT
} JPEGE_PACK_TYPE_E;

/* Nothing in the union says which codec applies, and the numbers overlap: a stored 7 is an SPS for
   H.264 but JPEGE_PACK_VDO for JPEG. Pick the member from the channel's payload type. */
typedef union {
  H264E_NALU_TYPE_E enH264EType;
  JPEGE_PACK_TYPE_E enJPEGEType;
  H265E_NALU_TYPE_E enH265EType;
} VENC_DATA_TYPE_U;

typedef struct {
  VENC_DATA_TYPE_U u32PackType;
  HI_U32 u32PackOffset;
  HI_U32 u32PackLength;
} VENC_PACK_INFO_S;

/* One pack of a stream: 136 bytes. Its bytes run from pu8Addr + u32Offset to pu8Addr + u32Len. */
typedef struct {
  HI_U64 u64PhyAddr;
  HI_U8* pu8Addr;
  HI_U32 u32Len;
  HI_U64 u64PTS;
  HI_BOOL bFrameEnd;
  VENC_DATA_TYPE_U DataType;
  /* u32Len is counted from pu8Addr, not from the offset, so the payload size is u32Len -
     u32Offset. With u32Len 1000 and u32Offset 64, 936 bytes start at pu8Addr + 64. */
  HI_U32 u32Offset;
  HI_U32 u32DataNum;
  /* There is room for seven entries, so an index taken from a count must stay below
     VENC_MAX_PACK_INFO_NUM. */
  VENC_PACK_INFO_S stPackInfo[VENC_MAX_PACK_INFO_NUM];
} VENC_PACK_S;

typedef enum HI_ENUM_INT { BASE_IDRSLICE = 0, BASE_PSLICE_REFTOIDR, BASE_PSLICE_REFBYBASE, BASE_PSLICE_REFBYENHANCE, ENHANCE_PSLICE_REFBYENHANCE, ENHANCE_PSLICE_NOTFORREF, ENHANCE_PSLICE_BUTT } H264E_REF_TYPE_E;
/* An alias rather than a second enum, so the same constants serve H.264 and H.265 stream
   information. */
typedef H264E_REF_TYPE_E H265E_REF_TYPE_E;

typedef struct {
  HI_U32 u32PicBytesNum;
  HI_U32 u32Inter16x16MbNum;
  HI_U32 u32Inter8x8MbNum;
  HI_U32 u32Intra16MbNum;
  HI_U32 u32Intra8MbNum;
  HI_U32 u32Intra4MbNum;
  H264E_REF_TYPE_E enRefType;
  HI_U32 u32UpdateAttrCnt;
  HI_U32 u32StartQp;
  HI_U32 u32MeanQp;
  HI_BOOL bPSkip;
} VENC_STREAM_INFO_H264_S;

typedef struct {
  HI_U32 u32PicBytesNum;
  HI_U32 u32Inter64x64CuNum;
  HI_U32 u32Inter32x32CuNum;
  HI_U32 u32Inter16x16CuNum;
  HI_U32 u32Inter8x8CuNum;
  HI_U32 u32Intra32x32CuNum;
  HI_U32 u32Intra16x16CuNum;
  HI_U32 u32Intra8x8CuNum;
  HI_U32 u32Intra4x4CuNum;
  H265E_REF_TYPE_E enRefType;
  HI_U32 u32UpdateAttrCnt;
  HI_U32 u32StartQp;
  HI_U32 u32MeanQp;
  HI_BOOL bPSkip;
} VENC_STREAM_INFO_H265_S;

typedef struct {
  HI_U32 u32PicBytesNum;
  HI_U32 u32UpdateAttrCnt;
  HI_U32 u32Qfactor;
} VENC_STREAM_INFO_JPEG_S;

typedef struct {
  VENC_PACK_S* pstPack; /* the caller's array of u32PackCount packs */
  HI_U32 u32PackCount;
  HI_U32 u32Seq;
  /* The codec decides which member is valid. Only u32PicBytesNum has the same place in all three;
     u32UpdateAttrCnt is the second field for JPEG, the eighth for H.264 and the eleventh for
     H.265, so reading through the wrong member yields a block count or other unrelated value. */
  union {
    VENC_STREAM_INFO_H264_S stH264Info;
    VENC_STREAM_INFO_JPEG_S stJpegInfo;
    VENC_STREAM_INFO_H265_S stH265Info;
  };
} VENC_STREAM_S;

typedef struct {
  HI_BOOL bRcnRefShareBuf;
} VENC_ATTR_H264_S;

typedef struct {
  HI_BOOL bRcnRefShareBuf;
} VENC_ATTR_H265_S;

typedef struct {
  HI_U8 u8LargeThumbNailNum;
  /* Two sizes fit, so u8LargeThumbNailNum must not exceed 2. */
  SIZE_S astLargeThumbNailSize[2];
} VENC_MPF_CFG_S;

typedef enum HI_ENUM_INT { VENC_PIC_RECEIVE_SINGLE = 0, VENC_PIC_RECEIVE_MULTI, VENC_PIC_RECEIVE_BUTT } VENC_PIC_RECEIVE_MODE_E;

typedef struct {
  HI_BOOL bSupportDCF;
  VENC_MPF_CFG_S stMPFCfg;
  VENC_PIC_RECEIVE_MODE_E enReceiveMode;
} VENC_ATTR_JPEG_S;

typedef struct {
  /* Gives the record a member, since standard C does not allow an empty struct. */
  HI_U32 u32Reserved;
} VENC_ATTR_MJPEG_S;

typedef struct {
  PAYLOAD_TYPE_E enType;
  HI_U32 u32MaxPicWidth;
  HI_U32 u32MaxPicHeight;
  HI_U32 u32BufSize;
  HI_U32 u32Profile; /* H.264: 0 baseline, 1 main, 2 high */
  HI_BOOL bByFrame;
  HI_U32 u32PicWidth;
  HI_U32 u32PicHeight;
  /* enType selects the member. The H.264 and H.265 members have the same layout, but in the JPEG
     member the same first word is bSupportDCF, so setting bRcnRefShareBuf on a JPEG channel would
     change that flag instead. */
  union {
    VENC_ATTR_H264_S stAttrH264e;
    VENC_ATTR_H265_S stAttrH265e;
    VENC_ATTR_MJPEG_S stAttrMjpege;
    VENC_ATTR_JPEG_S stAttrJpege;
  };
} VENC_ATTR_S;

/* The mode names the codec as well as the method: 1 to 7 are H.264, 8 to 10 MJPEG and 11 to 17
   H.265. An H.265 mode is its H.264 counterpart plus 10, as CVBR 5 and 15 show. Zero is no mode,
   so a cleared record still needs one set. */
typedef enum HI_ENUM_INT {
  VENC_RC_MODE_H264CBR = 1,
  VENC_RC_MODE_H264VBR = 2,
  VENC_RC_MODE_H264AVBR = 3,
  VENC_RC_MODE_H264QVBR = 4,
  VENC_RC_MODE_H264CVBR = 5,
  VENC_RC_MODE_H264FIXQP = 6,
  VENC_RC_MODE_H264QPMAP = 7,
  VENC_RC_MODE_MJPEGCBR = 8,
  VENC_RC_MODE_MJPEGVBR = 9,
  VENC_RC_MODE_MJPEGFIXQP = 10,
  VENC_RC_MODE_H265CBR = 11,
  VENC_RC_MODE_H265VBR = 12,
  VENC_RC_MODE_H265AVBR = 13,
  VENC_RC_MODE_H265QVBR = 14,
  VENC_RC_MODE_H265CVBR = 15,
  VENC_RC_MODE_H265FIXQP = 16,
  VENC_RC_MODE_H265QPMAP = 17,
  VENC_RC_MODE_BUTT
} VENC_RC_MODE_E;

/* Bit rates in kbit/s. */
typedef struct {
  HI_U32 u32Gop;
  HI_U32 u32StatTime;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  HI_U32 u32BitRate;
} VENC_H264_CBR_S;

typedef struct {
  HI_U32 u32Gop;
  HI_U32 u32StatTime;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  /* Sits where the CBR record has u32BitRate and the QVBR record has u32TargetBitRate. The first
     four fields agree across the three, but this word is a ceiling here, not the rate to hold. */
  HI_U32 u32MaxBitRate;
} VENC_H264_VBR_S;

typedef VENC_H264_VBR_S VENC_H264_AVBR_S;

typedef struct {
  HI_U32 u32Gop;
  HI_U32 u32StatTime;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  HI_U32 u32TargetBitRate;
} VENC_H264_QVBR_S;

typedef struct {
  HI_U32 u32Gop;
  HI_U32 u32StatTime;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  HI_U32 u32MaxBitRate;
  /* The fields before this one repeat the VBR record in the same order; the long-term and
     short-term limits are added behind them. */
  HI_U32 u32ShortTermStatTime;
  HI_U32 u32LongTermStatTime;
  HI_U32 u32LongTermMaxBitrate;
  HI_U32 u32LongTermMinBitrate;
} VENC_H264_CVBR_S;

/* There is no u32StatTime here, so the source frame rate is the second word, not the third as in
   the CBR and VBR records. */
typedef struct {
  HI_U32 u32Gop;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  HI_U32 u32IQp;
  HI_U32 u32PQp;
  HI_U32 u32BQp;
} VENC_H264_FIXQP_S;

typedef struct {
  HI_U32 u32Gop;
  HI_U32 u32StatTime;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
} VENC_H264_QPMAP_S;

/* These aliases let code that fills an H.264 record fill the H.265 one too. QPMAP is the exception
   and has its own record below, because H.265 adds enQpMapMode. */
typedef VENC_H264_CBR_S VENC_H265_CBR_S;
typedef VENC_H264_VBR_S VENC_H265_VBR_S;
typedef VENC_H264_AVBR_S VENC_H265_AVBR_S;
typedef VENC_H264_QVBR_S VENC_H265_QVBR_S;
typedef VENC_H264_CVBR_S VENC_H265_CVBR_S;
typedef VENC_H264_FIXQP_S VENC_H265_FIXQP_S;
typedef enum HI_ENUM_INT { VENC_RC_QPMAP_MODE_MEANQP = 0, VENC_RC_QPMAP_MODE_MINQP, VENC_RC_QPMAP_MODE_MAXQP, VENC_RC_QPMAP_MODE_BUTT } VENC_RC_QPMAP_MODE_E;
typedef struct {
  HI_U32 u32Gop;
  HI_U32 u32StatTime;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  VENC_RC_QPMAP_MODE_E enQpMapMode;
} VENC_H265_QPMAP_S;

/* No GOP length is kept because each MJPEG picture is coded on its own. The fields therefore start
   one word earlier than in the H.264 CBR record. */
typedef struct {
  HI_U32 u32StatTime;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  HI_U32 u32BitRate;
} VENC_MJPEG_CBR_S;

typedef struct {
  HI_U32 u32StatTime;
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  HI_U32 u32MaxBitRate;
} VENC_MJPEG_VBR_S;

typedef struct {
  HI_U32 u32SrcFrameRate;
  HI_FR32 fr32DstFrameRate;
  HI_U32 u32Qfactor;
} VENC_MJPEG_FIXQP_S;

typedef struct {
  VENC_RC_MODE_E enRcMode;
  /* enRcMode selects the member, so mode 12 means stH265Vbr. When the mode changes, fill the whole
     new member: going from H.264 CBR to FIXQP, an old u32StatTime of 1 would be read as a source
     frame rate of 1. */
  union {
    VENC_H264_CBR_S stH264Cbr;
    VENC_H264_VBR_S stH264Vbr;
    VENC_H264_AVBR_S stH264AVbr;
    VENC_H264_QVBR_S stH264QVbr;
    VENC_H264_CVBR_S stH264CVbr;
    VENC_H264_FIXQP_S stH264FixQp;
    VENC_H264_QPMAP_S stH264QpMap;
    VENC_MJPEG_CBR_S stMjpegCbr;
    VENC_MJPEG_VBR_S stMjpegVbr;
    VENC_MJPEG_FIXQP_S stMjpegFixQp;
    VENC_H265_CBR_S stH265Cbr;
    VENC_H265_VBR_S stH265Vbr;
    VENC_H265_AVBR_S stH265AVbr;
    VENC_H265_QVBR_S stH265QVbr;
    VENC_H265_CVBR_S stH265CVbr;
    VENC_H265_FIXQP_S stH265FixQp;
    VENC_H265_QPMAP_S stH265QpMap;
  };
} VENC_RC_ATTR_S;

typedef enum HI_ENUM_INT {
  VENC_GOPMODE_NORMALP = 0,
  VENC_GOPMODE_DUALP = 1,
  VENC_GOPMODE_SMARTP = 2,
  VENC_GOPMODE_ADVSMARTP = 3,
  VENC_GOPMODE_BIPREDB = 4,
  VENC_GOPMODE_LOWDELAYB = 5,
  VENC_GOPMODE_BUTT
} VENC_GOP_MODE_E;

typedef struct {
  HI_S32 s32IPQpDelta;
} VENC_GOP_NORMALP_S;

typedef struct {
  HI_U32 u32SPInterval;
  HI_S32 s32SPQpDelta;
  HI_S32 s32IPQpDelta;
} VENC_GOP_DUALP_S;

typedef struct {
  HI_U32 u32BgInterval;
  HI_S32 s32BgQpDelta;
  HI_S32 s32ViQpDelta;
} VENC_GOP_SMARTP_S;

/* Shares the SMARTP layout, so only enGopMode tells the two modes apart. */
typedef VENC_GOP_SMARTP_S VENC_GOP_ADVSMARTP_S;

typedef struct {
  HI_U32 u32BFrmNum;
  HI_S32 s32BQpDelta;
  HI_S32 s32IPQpDelta;
} VENC_GOP_BIPREDB_S;

/* Four 32-bit words: the mode, then three words of the mode. */
typedef struct {
  VENC_GOP_MODE_E enGopMode;
  union {
    VENC_GOP_NORMALP_S stNormalP;
    VENC_GOP_DUALP_S stDualP;
    VENC_GOP_SMARTP_S stSmartP;
    VENC_GOP_ADVSMARTP_S stAdvSmartP;
    VENC_GOP_BIPREDB_S stBipredB;
    /* Raw view as long as the largest members. s32IPQpDelta is word 0 for NORMALP but word 2 for
       DUALP and BIPREDB, so a value left from one mode can land in another field after a switch;
       clearing all three words first avoids that. */
    HI_U32 au32Word[3];
  };
} VENC_GOP_ATTR_S;

/* The parts must agree on the codec: a stVencAttr.enType of PT_H265 belongs with an enRcMode from
   11 to 17. */
typedef struct {
  VENC_ATTR_S stVencAttr;
  VENC_RC_ATTR_S stRcAttr;
  VENC_GOP_ATTR_S stGopAttr;
} VENC_CHN_ATTR_S;

/* -1: no limit. */
typedef struct {
  HI_S32 s32RecvPicNum;
} VENC_RECV_PIC_PARAM_S;

typedef struct {
  HI_U32 u32LeftPics;
  HI_U32 u32LeftStreamBytes;
  HI_U32 u32LeftStreamFrames;
  /* Gives the number of VENC_PACK_S entries the pstPack array needs to hold that frame. */
  HI_U32 u32CurPacks; /* packs of the oldest queued frame */
  HI_U32 u32LeftRecvPics;
  HI_U32 u32LeftEncPics;
  HI_BOOL bJpegSnapEnd;
  /* Statistics of the last encoded frame; u32MeanQp is the thirteenth word. */
  HI_U32 u32CurFrameBytes;
  HI_U32 u32CurFrameCount;
  HI_U32 u32StartQp;
  HI_U32 u32MinQp;
  HI_U32 u32MaxQp;
  HI_U32 u32MeanQp;
} VENC_CHN_STATUS_S;

/* The three arrays run in parallel: index i gives the physical address, the user address and the
   size of the same buffer. */
typedef struct {
  HI_U64 u64PhyAddr[4];
  HI_VOID* pUserAddr[4];
  HI_U64 u64BufSize[4];
} VENC_STREAM_BUF_INFO_S;

typedef struct {
  HI_BOOL bEnable;
  RECT_S stRect;
} VENC_CROP_INFO_S;

typedef struct {
  HI_S32 s32SrcFrmRate;
  HI_S32 s32DstFrmRate;
} VENC_FRAME_RATE_S;

typedef struct {
  HI_BOOL bColor2Grey; /* chroma planes encoded as 128 */
  HI_U32 u32Priority;
  HI_U32 u32MaxStrmCnt;
  HI_U32 u32PollWakeUpFrmCnt;
  VENC_CROP_INFO_S stCropCfg;
  VENC_FRAME_RATE_S stFrameRate;
} VENC_CHN_PARAM_S;

typedef struct {
  HI_U32 u32MinIprop;
  HI_U32 u32MaxIprop;
  HI_S32 s32MaxReEncodeTimes;
  HI_BOOL bQpMapEn;
  VENC_RC_QPMAP_MODE_E enQpMapMode;
  HI_U32 u32MaxQp;
  HI_U32 u32MinQp;
  HI_U32 u32MaxIQp;
  HI_U32 u32MinIQp;
} VENC_PARAM_H264_CBR_S;

typedef struct {
  /* This extra first field moves the rest down one word; the other fields follow the order of the
     CBR parameters. */
  HI_S32 s32ChangePos;
  HI_U32 u32MinIprop;
  HI_U32 u32MaxIprop;
  HI_S32 s32MaxReEncodeTimes;
  HI_BOOL bQpMapEn;
  VENC_RC_QPMAP_MODE_E enQpMapMode;
  HI_U32 u32MaxQp;
  HI_U32 u32MinQp;
  HI_U32 u32MaxIQp;
  HI_U32 u32MinIQp;
} VENC_PARAM_H264_VBR_S;

/* Member order as the scene tuning's AVBR fields: change position first. */
typedef struct {
  HI_S32 s32ChangePos;
  HI_U32 u32MinIprop;
  HI_U32 u32MaxIprop;
  HI_S32 s32MaxReEncodeTimes;
  /* From here the layout leaves that of the VBR parameters, where the fifth field is bQpMapEn. The
     AVBR channel attributes are an alias of the VBR ones, but these parameters are not, so the two
     cannot be filled by the same code. */
  HI_S32 s32MinStillPercent;
  HI_U32 u32MaxStillQP;
  HI_U32 u32MinStillPSNR;
  HI_U32 u32MaxQp;
  HI_U32 u32MinQp;
  HI_U32 u32MaxIQp;
  HI_U32 u32MinIQp;
  HI_U32 u32MinQpDelta;
  HI_U32 u32MotionSensitivity;
  HI_BOOL bQpMapEn;
  VENC_RC_QPMAP_MODE_E enQpMapMode;
} VENC_PARAM_H264_AVBR_S;

typedef struct {
  HI_U32 u32MinIprop;
  HI_U32 u32MaxIprop;
  HI_S32 s32MaxReEncodeTimes;
  HI_BOOL bQpMapEn;
  VENC_RC_QPMAP_MODE_E enQpMapMode;
  HI_U32 u32MaxQp;
  HI_U32 u32MinQp;
  HI_U32 u32MaxIQp;
  HI_U32 u32MinIQp;
  /* The nine fields above match the CBR parameters in order; the ones from here on exist only for
     CVBR. */
  HI_U32 u32MinQpDelta;
  HI_U32 u32MaxQpDelta;
  HI_U32 u32ExtraBitPercent;
  HI_U32 u32LongTermStatTimeUnit;
} VENC_PARAM_H264_CVBR_S;

typedef struct {
  HI_U32 u32MinIprop;
  HI_U32 u32MaxIprop;
  HI_S32 s32MaxReEncodeTimes;
  HI_BOOL bQpMapEn;
  /* With no enQpMapMode before it, this field is one word earlier than in the CBR parameters. */
  HI_U32 u32MaxQp;
  HI_U32 u32MinQp;
  HI_U32 u32MaxIQp;
  HI_U32 u32MinIQp;
  HI_S32 s32BitPercentUL;
  HI_S32 s32BitPercentLL;
  HI_S32 s32PsnrFluctuateUL;
  HI_S32 s32PsnrFluctuateLL;
} VENC_PARAM_H264_QVBR_S;

typedef VENC_PARAM_H264_CBR_S VENC_PARAM_H265_CBR_S;
typedef VENC_PARAM_H264_VBR_S VENC_PARAM_H265_VBR_S;
typedef VENC_PARAM_H264_AVBR_S VENC_PARAM_H265_AVBR_S;
typedef VENC_PARAM_H264_CVBR_S VENC_PARAM_H265_CVBR_S;
typedef VENC_PARAM_H264_QVBR_S VENC_PARAM_H265_QVBR_S;

typedef struct {
  HI_U32 u32MaxQfactor;
  HI_U32 u32MinQfactor;
} VENC_PARAM_MJPEG_CBR_S;
typedef VENC_PARAM_MJPEG_CBR_S VENC_PARAM_MJPEG_VBR_S;

typedef struct {
  HI_U32 u32ThrdI[VENC_MAX_QP_THRD];
  HI_U32 u32ThrdP[VENC_MAX_QP_THRD];
  HI_U32 u32ThrdB[VENC_MAX_QP_THRD];
  HI_U32 u32DirectionThrd;
  HI_U32 u32RowQpDelta;
  HI_S32 s32FirstFrameStartQp;
  /* No selector is stored here: the member must follow the enRcMode in the channel's attributes.
     The FIXQP and QPMAP modes have no member. */
  union {
    VENC_PARAM_H264_CBR_S stParamH264Cbr;
    VENC_PARAM_H264_VBR_S stParamH264Vbr;
    VENC_PARAM_H264_AVBR_S stParamH264AVbr;
    VENC_PARAM_H264_QVBR_S stParamH264QVbr;
    VENC_PARAM_H264_CVBR_S stParamH264CVbr;
    VENC_PARAM_H265_CBR_S stParamH265Cbr;
    VENC_PARAM_H265_VBR_S stParamH265Vbr;
    VENC_PARAM_H265_AVBR_S stParamH265AVbr;
    VENC_PARAM_H265_QVBR_S stParamH265QVbr;
    VENC_PARAM_H265_CVBR_S stParamH265CVbr;
    VENC_PARAM_MJPEG_CBR_S stParamMjpegCbr;
    VENC_PARAM_MJPEG_VBR_S stParamMjpegVbr;
  };
} VENC_RC_PARAM_S;

typedef struct {
  HI_U32 u32Qfactor; /* 1..99 */
  /* Each table has 64 entries, one for every coefficient of the 8x8 block that JPEG transforms. */
  HI_U8 au8YQt[64];
  HI_U8 au8CbQt[64];
  HI_U8 au8CrQt[64];
  HI_U32 u32MCUPerECS;
} VENC_JPEG_PARAM_S;

/* A frame with a QP map (HI_MPI_VENC_SendFrameEx). */
typedef struct {
  /* Each flag goes with one address below: this one with u64QpMapPhyAddr, bSkipWeightValid with
     u64SkipWeightPhyAddr. */
  HI_BOOL bQpMapValid;
  HI_BOOL bSkipWeightValid;
  HI_U32 u32BlkQpMapMode;
  HI_U64 u64QpMapPhyAddr;
  HI_U64 u64SkipWeightPhyAddr;
} USER_RC_INFO_S;

typedef struct {
  VIDEO_FRAME_INFO_S stUserFrame;
  USER_RC_INFO_S stUserRcInfo;
} USER_FRAME_INFO_S;

/* Each code joins the module number with a shared reason, so compare whole codes: an empty buffer
   reported by VENC differs from one reported by VGS. */
#define HI_ERR_VENC_INVALID_CHNID HI_DEF_ERR(HI_ID_VENC, EN_ERR_INVALID_CHNID)
#define HI_ERR_VENC_ILLEGAL_PARAM HI_DEF_ERR(HI_ID_VENC, EN_ERR_ILLEGAL_PARAM)
#define HI_ERR_VENC_EXIST HI_DEF_ERR(HI_ID_VENC, EN_ERR_EXIST)
#define HI_ERR_VENC_UNEXIST HI_DEF_ERR(HI_ID_VENC, EN_ERR_UNEXIST)
#define HI_ERR_VENC_NULL_PTR HI_DEF_ERR(HI_ID_VENC, EN_ERR_NULL_PTR)
#define HI_ERR_VENC_NOT_CONFIG HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_CONFIG)
#define HI_ERR_VENC_NOT_SUPPORT HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_SUPPORT)
#define HI_ERR_VENC_NOT_PERM HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOT_PERM)
#define HI_ERR_VENC_NOMEM HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOMEM)
#define HI_ERR_VENC_NOBUF HI_DEF_ERR(HI_ID_VENC, EN_ERR_NOBUF)
#define HI_ERR_VENC_BUF_EMPTY HI_DEF_ERR(HI_ID_VENC, EN_ERR_BUF_EMPTY)
#define HI_ERR_VENC_BUF_FULL HI_DEF_ERR(HI_ID_VENC, EN_ERR_BUF_FULL)
#define HI_ERR_VENC_SYS_NOTREADY HI_DEF_ERR(HI_ID_VENC, EN_ERR_SYS_NOTREADY)
#define HI_ERR_VENC_BUSY HI_DEF_ERR(HI_ID_VENC, EN_ERR_BUSY)

#endif
