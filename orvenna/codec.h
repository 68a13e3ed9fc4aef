// Codec control commands: get_codec / set_codec (rate control, key-frame
// interval and GOP structure of the H.264/H.265 channels) and the resolution
// placeholders.
#pragma once

#include <jansson.h>

#include <cstdint>

#include "hi_platform.h"

json_t *GetCodecParamsJSON();
json_t *SetCodecParamsFromJSON(json_t *data);
// Applies "RcMode" and "IFrameInterval" of one element to attr; a reply code
// (200, 400 for an unknown name, 501 on an H.265 channel).
int SetRateControlParamsFromJSON(json_t *element, VENC_CHN chn, VENC_CHN_ATTR_S *attr);
// An integer member clamped to [min, max] into out; otherwise out is unchanged.
void ClampIntFromJSON(json_t *object, const char *key, int32_t *out, int32_t min, int32_t max);
// GOP length of the H.264 rate-control settings (types 1-7), else 0.
uint32_t GetH264GopLength(const VENC_CHN_ATTR_S *attr);
// GOP length for the channel's own codec: H.264 types 1-7, H.265 types 11-17, else 0.
uint32_t GetGopLength(const VENC_CHN_ATTR_S *attr);
json_t *GetResolutionJSON();
json_t *SetResolutionFromJSON(json_t *data);
// No flow calls it.
void LoadCodecFile();
