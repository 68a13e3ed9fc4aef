// Image-engine helpers of the media sample layer: media-memory images and blocks,
// the luma copy of a video frame, and what motion detection needs around the
// motion library: the blob filter, blobs to rectangles, VGS outlines.
#pragma once

#include <cstdint>

#include "hi_platform.h"

// Room the motion module keeps for its rectangles.
constexpr uint16_t kMdMaxRects = 30;

// Four corners: top-left, top-right, bottom-right, bottom-left.
struct MdRect {
    POINT_S points[4];
};
struct MdRectList {
    uint16_t count;
    MdRect rects[kMdMaxRects];
};

// 0 or the platform's error; unknown types allocate nothing and give 0.
int32_t SAMPLE_COMM_IVE_CreateImage(IVE_IMAGE_S *image, IVE_IMAGE_TYPE_E type, uint32_t width, uint32_t height);
// 0 or -1.
int32_t SAMPLE_COMM_IVE_CreateMemInfo(IVE_MEM_INFO_S *mem, uint32_t size);
// Copies the frame's first plane into the image; instant waits for the engine.
int32_t SAMPLE_COMM_IVE_DmaImage(const VIDEO_FRAME_INFO_S *frame, IVE_DST_IMAGE_S *image, bool instant);
// Removes slots below the area threshold, of zero extent, or with a height/width
// ratio outside [1/ratio, ratio]; filtering twice changes nothing.
void FilterMdBlobs(IVE_CCBLOB_S *blob, uint32_t areaThreshold, float ratio);
// The kept slots in frame coordinates (even), at most `capacity` of them.
void MdBlobsToRects(const IVE_CCBLOB_S *blob, MdRectList *rects, uint32_t imageWidth, uint32_t imageHeight,
                    uint32_t frameWidth, uint32_t frameHeight, uint16_t capacity = kMdMaxRects);
// Outlines of the rectangles drawn into the frame in one VGS job; 0 or the error.
int32_t SAMPLE_COMM_VGS_FillRect(const VIDEO_FRAME_INFO_S *frame, const MdRectList *rects, uint32_t color);
