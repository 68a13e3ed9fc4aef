// The scene setters: parameter-set values into the ISP, the 3D noise reduction and the encoder.
#pragma once

#include <cstdint>

#include "hi_comm_venc.h"
#include "hi_type.h"
#include "scene_param.h"

using SceneStaticSetter = HI_S32 (*)(HI_U32 pipe, HI_U8 index);
// (pipe, ISO or luminance flag, current value, previous value, parameter index)
using SceneDynamicSetter = HI_S32 (*)(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);

HI_S32 SCENE_CopyParamSets(const SceneParamSetTable *table, int count);
HI_S32 SCENE_SetSetterPause(HI_U32 flag);
// The frame-rate override words the engine holds.
void SCENE_SetFpsOverride(const HI_U32 words[4]);
const SceneParamSet *SCENE_SetterParamSet(HI_U8 index);
// Back to the state at program start: the pause word, frame-rate levels, gamma, DRC and rate-control histories (tests).
void SCENE_ResetDynamicHistory();

HI_S32 SCENE_GetLevelIndex(HI_U32 value, HI_S32 count, const HI_U32 *thresholds);
HI_S32 SCENE_GetLevelIndex64(HI_U64 value, HI_S32 count, const HI_U64 *thresholds);
HI_U32 SCENE_Interpolate(HI_U32 x, HI_U32 x0, HI_U32 y0, HI_U32 x1, HI_U32 y1);
// The same with signed values (negative 3DNR words and DRC factors).
HI_S32 SCENE_InterpolateSigned(HI_U32 x, HI_U32 x0, HI_S32 y0, HI_U32 x1, HI_S32 y1);
HI_U32 SCENE_TimeFilter(HI_U32 current, HI_U32 target, HI_U32 interval, HI_U32 step);
HI_S32 SCENE_IsoToLogIndex(HI_U32 iso);

// Applied once per main pipe.
HI_S32 HI_SCENE_SetStaticAE(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetAeWeightTab(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticAWB(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticAWBEX(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticSaturation(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticWDRExposure(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticSharpen(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticCA(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticVENC(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticCrosstalk(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticFSWDR(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticDRC(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticShading(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticPregamma(HI_U32 pipe, HI_U8 index);
// Applied once per pipe.
HI_S32 HI_SCENE_SetStaticCCM(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticDeHaze(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticNr(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticCSC(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticLDCI(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticGlobalCac(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticLocalCac(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticDPC(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticClut(HI_U32 pipe, HI_U8 index);
HI_S32 HI_SCENE_SetStaticNothing(HI_U32 pipe, HI_U8 index);

// Exposure- or ISO-driven.
HI_S32 HI_SCENE_SetDynamicFps(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicAE(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicFalseColor(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicShading(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicNr(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicCA(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicDpc(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicBLC(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicLDCI(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicDehaze(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicVencBitrate(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicLinearDRC(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicVideoGamma(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicPhotoGamma(HI_U32 pipe, HI_U32 iso, HI_U64 cur, HI_U64 prev, HI_U8 index);
HI_S32 HI_SCENE_SetDynamicFsWdr(HI_U32 pipe, HI_U32 iso, HI_U32 prevIso, HI_U8 index, HI_U32 ratio);
HI_S32 HI_SCENE_SetDynamicDRC(HI_U32 pipe, HI_U8 index, HI_U32 ratio, HI_U32 iso);
HI_S32 HI_SCENE_SetDynamic3DNR(HI_U32 group, HI_U32 iso, HI_U8 index);
HI_S32 HI_SCENE_Set3DNR(HI_U32 group, const Scene3dnrRecord *record, HI_U8 index);
HI_S32 HI_SCENE_SetRCParam(HI_U32 channel, HI_U8 index);
// Rate-control limits by bits per macroblock; payload 96 H.264, 265 H.265.
HI_S32 SCENE_SetQpByBitsPerMb(HI_U32 width, HI_U32 height, HI_U32 bitRate, HI_U32 payload, VENC_RC_PARAM_S *rcParam);
// The 3DNR record built for an ISO between two levels (what HI_SCENE_SetDynamic3DNR applies).
void SCENE_Build3dnrRecord(const SceneStatic3dnr &module, HI_U32 iso, Scene3dnrRecord *out);
