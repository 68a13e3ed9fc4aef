// Audio helpers of the media sample layer: AI/AO/AENC/ADEC set-up, the inner codec behind
// /dev/acodec, the audio binds and the pump threads between them. A device engineer's
// tools; no flow of orvenna starts them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hi_platform.h"

// The kit's codec attribute records the sample layer fills.
typedef enum { ADPCM_TYPE_DVI4 = 0, ADPCM_TYPE_IMA = 1, ADPCM_TYPE_ORG_DVI4 = 2 } ADPCM_TYPE_E;
typedef enum { G726_16K = 0, G726_24K, G726_32K, G726_40K, MEDIA_G726_16K, MEDIA_G726_24K, MEDIA_G726_32K,
               MEDIA_G726_40K } G726_BPS_E;
struct AENC_ATTR_ADPCM_S { ADPCM_TYPE_E enADPCMType; };
struct AENC_ATTR_G726_S { G726_BPS_E enG726bps; };
struct AENC_ATTR_LPCM_S { HI_U32 resv; };
struct ADEC_ATTR_ADPCM_S { ADPCM_TYPE_E enADPCMType; };
struct ADEC_ATTR_G711_S { HI_U32 resv; };
struct ADEC_ATTR_G726_S { G726_BPS_E enG726bps; };
struct ADEC_ATTR_LPCM_S { HI_U32 resv; };

// The sample layer's payload numbering (the kit's): its codec switch keys on these.
constexpr int32_t SAMPLE_PT_G711A = 19;
constexpr int32_t SAMPLE_PT_G711U = 20;
constexpr int32_t SAMPLE_PT_G726 = 21;
constexpr int32_t SAMPLE_PT_LPCM = 23;
constexpr int32_t SAMPLE_PT_AAC = 37;
constexpr int32_t SAMPLE_PT_ADPCMA = 49;

enum SAMPLE_AUDIO_VQE_TYPE_E { SAMPLE_AUDIO_VQE_TYPE_NONE = 0, SAMPLE_AUDIO_VQE_TYPE_RECORD = 1,
                               SAMPLE_AUDIO_VQE_TYPE_TALK = 2 };

HI_S32 SAMPLE_INNER_CODEC_CfgAudio(AUDIO_SAMPLE_RATE_E enSample);
HI_S32 SAMPLE_COMM_AUDIO_CfgAcodec(const AIO_ATTR_S *pstAioAttr);

HI_S32 SAMPLE_COMM_AUDIO_StartAi(AUDIO_DEV AiDevId, HI_U32 u32AiChnCnt, const AIO_ATTR_S *pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enOutSampleRate, HI_BOOL bResampleEn, const HI_VOID *pstAiVqeAttr,
                                 HI_U32 u32AiVqeType, AUDIO_DEV AoDevId);
HI_S32 SAMPLE_COMM_AUDIO_StopAi(AUDIO_DEV AiDevId, HI_U32 u32AiChnCnt, HI_BOOL bResampleEn, HI_BOOL bVqeEn);
HI_S32 SAMPLE_COMM_AUDIO_StartAo(AUDIO_DEV AoDevId, HI_U32 u32AoChnCnt, const AIO_ATTR_S *pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enInSampleRate, HI_BOOL bResampleEn);
HI_S32 SAMPLE_COMM_AUDIO_StopAo(AUDIO_DEV AoDevId, HI_U32 u32AoChnCnt, HI_BOOL bResampleEn);
// enType in the sample layer's numbering (SAMPLE_PT_*).
HI_S32 SAMPLE_COMM_AUDIO_StartAenc(HI_U32 u32AencChnCnt, const AIO_ATTR_S *pstAioAttr, int32_t enType);
HI_S32 SAMPLE_COMM_AUDIO_StopAenc(HI_U32 u32AencChnCnt);
HI_S32 SAMPLE_COMM_AUDIO_StartAdec(ADEC_CHN AdChn, int32_t enType);
HI_S32 SAMPLE_COMM_AUDIO_StopAdec(ADEC_CHN AdChn);

HI_S32 SAMPLE_COMM_AUDIO_BindAdecToAo(AUDIO_DEV AoDev, AO_CHN AoChn, ADEC_CHN AdChn);
HI_S32 SAMPLE_COMM_AUDIO_UnbindAdecFromAo(AUDIO_DEV AoDev, AO_CHN AoChn, ADEC_CHN AdChn);
HI_S32 SAMPLE_COMM_AUDIO_BindAiToAo(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn);
HI_S32 SAMPLE_COMM_AUDIO_UnbindAiFromAo(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn);
HI_S32 SAMPLE_COMM_AUDIO_BindAiToAenc(AUDIO_DEV AiDev, AI_CHN AiChn, AENC_CHN AeChn);
HI_S32 SAMPLE_COMM_AUDIO_UnbindAiFromAenc(AUDIO_DEV AiDev, AI_CHN AiChn, AENC_CHN AeChn);

// The pumps. The file handed to the AENC and ADEC threads belongs to the thread from then on.
HI_S32 SAMPLE_COMM_AUDIO_StartAiAoThread(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn);
HI_S32 SAMPLE_COMM_AUDIO_StartAiAencThread(AUDIO_DEV AiDev, AI_CHN AiChn, AENC_CHN AeChn);
HI_S32 SAMPLE_COMM_AUDIO_StartAencAdecThread(AENC_CHN AeChn, ADEC_CHN AdChn, FILE *pAecFd);
HI_S32 SAMPLE_COMM_AUDIO_StartFileAdecThread(ADEC_CHN AdChn, FILE *pAdcFd);
HI_S32 SAMPLE_COMM_AUDIO_StartAoVolThread(AUDIO_DEV AoDev);
HI_S32 SAMPLE_COMM_AUDIO_DestoryTrdAi(AUDIO_DEV AiDev, AI_CHN AiChn);
HI_S32 SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(AENC_CHN AeChn);
HI_S32 SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(ADEC_CHN AdChn);
HI_S32 SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(AUDIO_DEV AoDev);
HI_S32 SAMPLE_COMM_AUDIO_DestoryAllTrd();
