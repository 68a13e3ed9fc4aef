// The OSD's overlay regions: shared attribute records, error texts, create/size/fill/attach.
#pragma once

#include <cstdint>

#include "hi_platform.h"

extern RGN_ATTR_S OsdRegionAttr;
extern MPP_CHN_S OsdVencChn;
extern RGN_CHN_ATTR_S OsdChnAttr;

void InitOsdRegionAttr();
void FillOverlayChnAttr(RGN_CHN_ATTR_S *record, RGN_TYPE_E type);
void FillOverlayRegionAttr(RGN_ATTR_S *record, RGN_TYPE_E type);
const char *GetRgnErrorText(int32_t code);

// The region's bitmap record (owned by the OSD), nullptr for an unknown handle.
BITMAP_S *OsdBitmapFor(int32_t region);

// 1 shown on the stream's encoder channel, 0 attach failed, negative an earlier error.
int32_t handle_text_region(int32_t region, int32_t stream);
int32_t bind_text_to_region(int32_t region, const BITMAP_S *bitmap);
int32_t attach_region_to_all_streams(int32_t region, MPP_CHN_S *chn, const RGN_CHN_ATTR_S *attr);
int32_t detach_region_from_all_streams(int32_t region, MPP_CHN_S *chn);
