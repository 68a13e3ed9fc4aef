// An NV21 picture in media memory, as the processing group hands one out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "sample_comm_ive.h"

// Sizes an NV21 picture and allocates both planes as one block of media memory, freed once on
// destruction. Width is rounded up to a multiple of 16 to give the stride, so 100 becomes 112.
// Copying is disabled because two owners would free the same block twice.
struct MmzFrame {
    IVE_MEM_INFO_S mem{};
    VIDEO_FRAME_INFO_S info{};
    uint32_t w, h, stride;
    MmzFrame(uint32_t width, uint32_t height) : w(width), h(height), stride((width + 15) / 16 * 16)
    {
        EXPECT_EQ(SAMPLE_COMM_IVE_CreateMemInfo(&mem, stride * h * 3 / 2), 0);
        VIDEO_FRAME_S &v = info.stVFrame;
        v.u32Width = w;
        v.u32Height = h;
        v.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
        v.u32Stride[0] = v.u32Stride[1] = stride;
        v.u64PhyAddr[0] = v.u64VirAddr[0] = mem.u64PhyAddr;
        // The interleaved chroma plane follows stride * h bytes of luma and takes half as much
        // again, which is where the 3 / 2 in the allocation comes from.
        v.u64PhyAddr[1] = v.u64VirAddr[1] = mem.u64PhyAddr + stride * h;
    }
    ~MmzFrame() { HI_MPI_SYS_MmzFree(mem.u64PhyAddr, reinterpret_cast<void *>(mem.u64VirAddr)); }
    MmzFrame(const MmzFrame &) = delete;
    MmzFrame &operator=(const MmzFrame &) = delete;
    uint8_t *Y() { return reinterpret_cast<uint8_t *>(mem.u64VirAddr); }
};
