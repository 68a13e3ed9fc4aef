// Region helpers of the media sample layer (the attach/detach pair the OSD uses).
#pragma once

#include "hi_platform.h"

HI_S32 SAMPLE_REGION_AttachToChn(RGN_HANDLE handle, const MPP_CHN_S *chn, const RGN_CHN_ATTR_S *attr);
HI_S32 SAMPLE_REGION_DetachFromChn(RGN_HANDLE handle, const MPP_CHN_S *chn);
HI_S32 SAMPLE_REGION_Destroy(RGN_HANDLE handle);
