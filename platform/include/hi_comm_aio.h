/* Audio frames, streams and the audio input/output device records. */
#ifndef HI_COMM_AIO_H
#define HI_COMM_AIO_H

#include "hi_common.h"

typedef enum HI_ENUM_INT {
  AUDIO_SAMPLE_RATE_8000 = 8000,
  AUDIO_SAMPLE_RATE_12000 = 12000,
  AUDIO_SAMPLE_RATE_11025 = 11025,
  AUDIO_SAMPLE_RATE_16000 = 16000,
  AUDIO_SAMPLE_RATE_22050 = 22050,
  AUDIO_SAMPLE_RATE_24000 = 24000,
  AUDIO_SAMPLE_RATE_32000 = 32000,
  AUDIO_SAMPLE_RATE_44100 = 44100,
  AUDIO_SAMPLE_RATE_48000 = 48000,
  AUDIO_SAMPLE_RATE_64000 = 64000,
  AUDIO_SAMPLE_RATE_96000 = 96000,
  AUDIO_SAMPLE_RATE_BUTT
} AUDIO_SAMPLE_RATE_E;

typedef enum HI_ENUM_INT { AUDIO_BIT_WIDTH_8 = 0, AUDIO_BIT_WIDTH_16 = 1, AUDIO_BIT_WIDTH_24 = 2, AUDIO_BIT_WIDTH_BUTT } AUDIO_BIT_WIDTH_E;
typedef enum HI_ENUM_INT { AUDIO_SOUND_MODE_MONO = 0, AUDIO_SOUND_MODE_STEREO = 1, AUDIO_SOUND_MODE_BUTT } AUDIO_SOUND_MODE_E;
typedef enum HI_ENUM_INT { AIO_MODE_I2S_MASTER = 0, AIO_MODE_I2S_SLAVE, AIO_MODE_PCM_SLAVE_STD, AIO_MODE_PCM_SLAVE_NSTD, AIO_MODE_PCM_MASTER_STD, AIO_MODE_PCM_MASTER_NSTD, AIO_MODE_BUTT } AIO_MODE_E;
typedef enum HI_ENUM_INT { AIO_I2STYPE_INNERCODEC = 0, AIO_I2STYPE_INNERHDMI, AIO_I2STYPE_EXTERN, AIO_I2STYPE_BUTT } AIO_I2STYPE_E;

typedef struct {
  AUDIO_SAMPLE_RATE_E enSamplerate;
  AUDIO_BIT_WIDTH_E enBitwidth;
  AIO_MODE_E enWorkmode;
  AUDIO_SOUND_MODE_E enSoundmode;
  HI_U32 u32EXFlag;
  HI_U32 u32FrmNum;
  HI_U32 u32PtNumPerFrm;
  HI_U32 u32ChnCnt;
  HI_U32 u32ClkSel;
  AIO_I2STYPE_E enI2sType;
} AIO_ATTR_S;

/* One block of PCM: channel 0 data in u64VirAddr[0] (the second channel for stereo), u32Len
   bytes per channel. */
typedef struct {
  AUDIO_BIT_WIDTH_E enBitwidth;
  AUDIO_SOUND_MODE_E enSoundmode;
  HI_U8* u64VirAddr[2];
  HI_U64 u64PhyAddr[2];
  HI_U64 u64TimeStamp;
  HI_U32 u32Seq;
  HI_U32 u32Len;
  HI_U32 u32PoolId[2];
} AUDIO_FRAME_S;

typedef struct {
  AUDIO_FRAME_S stRefFrame;
  HI_BOOL bValid;
  HI_BOOL bSysBind;
} AEC_FRAME_S;

typedef struct {
  HI_U8* pStream;
  HI_U64 u64PhyAddr;
  HI_U32 u32Len;
  HI_U64 u64TimeStamp;
  HI_U32 u32Seq;
} AUDIO_STREAM_S;

typedef struct {
  HI_U32 u32FadeInRate;
  HI_U32 u32FadeOutRate;
  HI_BOOL bFade;
} AUDIO_FADE_S;

typedef enum HI_ENUM_INT { VQE_WORKSTATE_COMMON = 0, VQE_WORKSTATE_MUSIC = 1, VQE_WORKSTATE_NOISY = 2 } VQE_WORKSTATE_E;

/* Voice quality enhancement settings: the switches and working rate are kept; the
   algorithm blocks are not emulated. */
typedef struct {
  HI_U32 u32OpenMask;
  HI_S32 s32WorkSampleRate;
  HI_S32 s32FrameSample;
  VQE_WORKSTATE_E enWorkstate;
  HI_U8 au8Reserved[512];
} AI_TALKVQE_CONFIG_S;

typedef struct {
  HI_U32 u32OpenMask;
  HI_S32 s32WorkSampleRate;
  HI_S32 s32FrameSample;
  VQE_WORKSTATE_E enWorkstate;
  HI_S32 s32InChNum;
  HI_S32 s32OutChNum;
  HI_U8 au8Reserved[512];
} AI_RECORDVQE_CONFIG_S;

/* User queue of an AI channel: frames GetFrame may hold at once (0: none, at most 30). */
typedef struct {
  HI_U32 u32UsrFrmDepth;
} AI_CHN_PARAM_S;

#define HI_ERR_AI_INVALID_DEVID HI_DEF_ERR(HI_ID_AI, EN_ERR_INVALID_DEVID)
#define HI_ERR_AI_NOT_SUPPORT HI_DEF_ERR(HI_ID_AI, EN_ERR_NOT_SUPPORT)
#define HI_ERR_AO_INVALID_DEVID HI_DEF_ERR(HI_ID_AO, EN_ERR_INVALID_DEVID)
#define HI_ERR_AO_NOT_SUPPORT HI_DEF_ERR(HI_ID_AO, EN_ERR_NOT_SUPPORT)

#endif
