// Region helpers of the media sample layer (the attach/detach pair the OSD uses).
#include "sample_comm_region.h"

#include "logger.h"
#include "regions.h"
#include "sample_comm_print.h"

static const char kLogFile[] = "sample_comm_region.c";

HI_S32 SAMPLE_REGION_AttachToChn(RGN_HANDLE handle, const MPP_CHN_S *chn, const RGN_CHN_ATTR_S *attr)
{
    HI_S32 ret = HI_MPI_RGN_AttachToChn(handle, chn, attr);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_RGN_AttachToChn failed with %#x (%s)!\n", static_cast<unsigned>(ret), GetRgnErrorText(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_REGION_DetachFromChn(RGN_HANDLE handle, const MPP_CHN_S *chn)
{
    HI_S32 ret = HI_MPI_RGN_DetachFromChn(handle, chn);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_RGN_DetachFromChn failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_REGION_Destroy(RGN_HANDLE handle)
{
    LOGD(" *** Call HI_MPI_RGN_Destriy for handle: %d \n", static_cast<int>(handle));
    HI_S32 ret = HI_MPI_RGN_Destroy(handle);
    if (ret != HI_SUCCESS) {
        VENC_PRT("HI_MPI_RGN_Destroy failed with %#x!\n", static_cast<unsigned>(ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}
