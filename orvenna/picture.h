// Picture control commands: flip and mirror of the processing channels, the
// ISP's exposure and sharpening (get_picture / set_picture), and the small
// JSON-to-variable helpers of the settings handlers.
#pragma once

#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "hi_platform.h"

json_t *GetImageParamsJSON();
json_t *SetImageParamsFromJSON(json_t *data);

// Each adds its object to `data`; the result is a reply code (200 when filled).
int GetExposureParamsJSON(json_t *data);
int GetAutoExposureParamsJSON(json_t *exposure, const ISP_EXPOSURE_ATTR_S *attr);
int GetManualExposureParamsJSON(json_t *exposure, const ISP_EXPOSURE_ATTR_S *attr);
int GetSharpnessParamsJSON(json_t *data);
// Applies data's "Sharpness"; on a failure data's "Error" holds the text.
int SetSharpnessParamsFromJSON(json_t *data);
void SetAutoSharpnessParamsFromJSON(json_t *sharpness, ISP_SHARPEN_AUTO_ATTR_S *attr);
void SetManualSharpnessParamsFromJSON(json_t *sharpness, ISP_SHARPEN_MANUAL_ATTR_S *attr);

// "Min" and "Max": integers as they are, reals truncated to their low 22 bits.
void ReadRangeFromJSON(json_t *object, ISP_AE_RANGE_S *range);
json_t *MakeIntRangeJSON(uint32_t min, uint32_t max);
json_t *MakeRealRangeJSON(double min, double max);

// Sets the asked flags on every processing channel in use. 1, or 0 with the
// reason in ErrorTextBuffer.
int SetVpssFlipMirror(std::optional<bool> flip, std::optional<bool> mirror);

int saveJsonBoolToVariable(json_t *value, int32_t *flag);
int saveJsonUintToVariableAndFwEnv(json_t *value, void *variable, uint32_t width, uint32_t maximum);
int saveJsonStringToVariable(json_t *value, char *buffer, size_t capacity);
int saveJsonHexToVariable(json_t *value, uint32_t *variable, uint32_t width);
int saveJsonRealToVariable(json_t *value, double *variable);

// No flow calls these two.
void LoadPictureFile();
void SetSharpnessByIso(uint32_t iso);

int RoundUpToEven(int x);
