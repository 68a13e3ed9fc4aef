/* Module identifiers, channel addresses and small records shared by every module. */
#ifndef HI_COMMON_H
#define HI_COMMON_H

#include "hi_type.h"
#include "hi_errno.h"

/* Supplies the vocabulary the other module headers build on: limits, handle types, module numbers,
   geometry and payload types. An MPP_CHN_S combines a module number with a device and a channel,
   so one record can address an endpoint in any module. The module numbers also go into the error
   codes, so changing one changes both addresses and codes. */
#define HI_CHIP_ID_3516EV200 0x3516E200u
#define MPP_VER_PRIX "_MPP_V"
#define VERSION_NAME_MAXLEN 64

#define VI_MAX_DEV_NUM 2
#define VI_MAX_PIPE_NUM 2
#define VI_MAX_CHN_NUM 1
#define VPSS_MAX_GRP_NUM 8
#define VPSS_MAX_PHY_CHN_NUM 3
#define VENC_MAX_CHN_NUM 16
#define RGN_HANDLE_MAX 128
#define VB_MAX_COMM_POOLS 16
#define VB_MAX_POOLS 256
#define MAX_MMZ_NAME_LEN 16
#define ISP_MAX_PIPE_NUM 2

/* The handle types are aliases of plain integers, so the compiler accepts a channel where a pipe
   is expected; argument order has to be checked by hand. */
typedef HI_S32 VI_DEV;
typedef HI_S32 VI_PIPE;
typedef HI_S32 VI_CHN;
typedef HI_S32 VPSS_GRP;
typedef HI_S32 VPSS_CHN;
typedef HI_S32 VENC_CHN;
typedef HI_S32 VO_DEV;
typedef HI_S32 VO_LAYER;
typedef HI_S32 VO_CHN;
typedef HI_S32 AVS_GRP;
typedef HI_S32 AVS_CHN;
typedef HI_S32 AUDIO_DEV;
typedef HI_S32 AI_CHN;
typedef HI_S32 AO_CHN;
typedef HI_S32 AENC_CHN;
typedef HI_S32 ADEC_CHN;
typedef HI_U32 RGN_HANDLE;
typedef HI_S32 IVE_HANDLE;
typedef HI_S32 MD_CHN;
typedef HI_S32 VGS_HANDLE;
/* An unsigned integer to the compiler: assigning 12.5 directly stores 12 and drops the fraction. */
typedef HI_U32 HI_FR32;

typedef enum HI_ENUM_INT {
  HI_ID_CMPI = 0,
  HI_ID_VB = 1,
  HI_ID_SYS = 2,
  HI_ID_RGN = 3,
  HI_ID_CHNL = 4,
  HI_ID_VDEC = 5,
  HI_ID_AVS = 6,
  HI_ID_VPSS = 7,
  HI_ID_VENC = 8,
  HI_ID_SVP = 9,
  /* Has the same value as HI_ID_SVP, so a switch cannot have a case for both. */
  HI_ID_VDA = 9,
  HI_ID_H264E = 10,
  HI_ID_JPEGE = 11,
  HI_ID_H265E = 13,
  HI_ID_JPEGD = 14,
  HI_ID_VO = 15,
  HI_ID_VI = 16,
  HI_ID_DIS = 17,
  HI_ID_VALG = 18,
  HI_ID_RC = 19,
  HI_ID_AIO = 20,
  HI_ID_AI = 21,
  HI_ID_AO = 22,
  HI_ID_AENC = 23,
  HI_ID_ADEC = 24,
  HI_ID_VPU = 25,
  HI_ID_PCIV = 26,
  HI_ID_PCIVFMW = 27,
  HI_ID_ISP = 28,
  HI_ID_IVE = 29,
  HI_ID_USER = 30,
  HI_ID_PROC = 33,
  HI_ID_LOG = 34,
  HI_ID_VFMW = 35,
  HI_ID_GDC = 37,
  HI_ID_PHOTO = 38,
  HI_ID_FB = 39,
  HI_ID_HDMI = 40,
  HI_ID_VOIE = 41,
  HI_ID_TDE_ID = 42,
  HI_ID_HDR = 43,
  HI_ID_PRORES = 44,
  HI_ID_VGS = 45,
  HI_ID_FD = 47,
  HI_ID_ODT = 48,
  HI_ID_VQA = 49,
  HI_ID_LPR = 50,
  HI_ID_FISHEYE = 51,
  HI_ID_TDE = 100,
  HI_ID_BUTT
} MOD_ID_E;

/* {module, device, channel}: one end of a binding or the target of an attachment. */
typedef struct {
  MOD_ID_E enModId;
  HI_S32 s32DevId;
  HI_S32 s32ChnId;
} MPP_CHN_S;

#define BIND_DEST_MAXNUM 64
typedef struct {
  /* Counts the filled entries of astMppChn and must not exceed BIND_DEST_MAXNUM. */
  HI_U32 u32Num;
  MPP_CHN_S astMppChn[BIND_DEST_MAXNUM];
} MPP_BIND_DEST_S;

typedef struct {
  HI_U32 u32Width;
  HI_U32 u32Height;
} SIZE_S;

typedef struct {
  HI_S32 s32X;
  HI_S32 s32Y;
} POINT_S;

/* The origin is signed but the size is unsigned, so adding them directly gives an unsigned result:
   an x of -16 plus a width of 8 becomes 4294967288, not -8. Convert the size first when the origin
   may be negative. */
typedef struct {
  HI_S32 s32X;
  HI_S32 s32Y;
  HI_U32 u32Width;
  HI_U32 u32Height;
} RECT_S;

typedef struct {
  HI_S32 s32SrcFrameRate; /* -1: no control */
  HI_S32 s32DstFrameRate;
} FRAME_RATE_CTRL_S;

typedef struct {
  HI_CHAR aVersion[VERSION_NAME_MAXLEN];
} MPP_VERSION_S;

typedef enum HI_ENUM_INT {
  /* Zero, so a cleared record selects automatic operation. */
  OPERATION_MODE_AUTO = 0,
  OPERATION_MODE_MANUAL = 1,
  OPERATION_MODE_BUTT
} OPERATION_MODE_E;

typedef enum HI_ENUM_INT {
  WDR_MODE_NONE = 0,
  WDR_MODE_BUILT_IN,
  WDR_MODE_QUDRA,
  WDR_MODE_2To1_LINE,
  WDR_MODE_2To1_FRAME,
  WDR_MODE_2To1_FRAME_FULL_RATE,
  WDR_MODE_3To1_LINE,
  WDR_MODE_3To1_FRAME,
  WDR_MODE_3To1_FRAME_FULL_RATE,
  WDR_MODE_4To1_LINE,
  WDR_MODE_4To1_FRAME,
  WDR_MODE_4To1_FRAME_FULL_RATE,
  WDR_MODE_BUTT
} WDR_MODE_E;

typedef enum HI_ENUM_INT {
  DATA_RATE_X1 = 0,
  DATA_RATE_X2 = 1,
  DATA_RATE_BUTT
} DATA_RATE_E;

/* Some names share a number, such as PT_G721 and PT_G726 at 2, so the number alone cannot tell
   them apart. The values also have gaps, so being below PT_BUTT does not prove that a value is a
   listed type. */
typedef enum HI_ENUM_INT {
  PT_PCMU = 0,
  PT_G721 = 2,
  PT_G726 = 2,
  PT_G723 = 4,
  PT_PCMA = 8,
  PT_G711A = 8,
  PT_G711U = 0,
  PT_G722 = 9,
  PT_S16BE_STEREO = 10,
  PT_S16BE_MONO = 11,
  PT_QCELP = 12,
  PT_CN = 13,
  PT_MPEGAUDIO = 14,
  PT_G728 = 15,
  PT_LPCM = 23,
  PT_JPEG = 26,
  PT_H261 = 31,
  PT_MPEGVIDEO = 32,
  PT_MPEG2TS = 33,
  PT_H263 = 34,
  PT_SPEG = 35,
  PT_MPEG2VIDEO = 36,
  PT_AAC = 37,
  PT_WMA9STD = 38,
  PT_HEAAC = 39,
  PT_PCM_VOICE = 40,
  PT_PCM_AUDIO = 41,
  PT_MP3 = 43,
  PT_ADPCMA = 49,
  PT_AEC = 50,
  PT_X_LD = 95,
  PT_H264 = 96,
  PT_D_GSM_HR = 200,
  PT_G726_16 = 205,
  PT_ADPCM_IMA = 231,
  /* Does not fit in eight bits: cut to a byte, 265 becomes 9, which is PT_G722. */
  PT_H265 = 265,
  PT_MP4VIDEO = 1000,
  PT_MP4AUDIO = 1001,
  PT_MJPEG = 1002,
  PT_BUTT
} PAYLOAD_TYPE_E;

#endif
