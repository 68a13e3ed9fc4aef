// Video processing group helpers of the sample layer: start and stop one
// VPSS group with up to three channels.
#include <cstdio>

#include "logger.h"
#include "sample_comm.h"
#include "sample_comm_print.h"

// Builds a VPSS group up step by step and takes it down again. Both start functions check their
// pointers and share StartGroup; they differ only in the wrap attributes for channel 0. The stop
// function walks the same channel flags, so it must be given the flags used at the start. No state
// is kept here: group number and flags come from the caller each time.
[[maybe_unused]] static const char kLogFile[] = "sample_comm_vpss.c";

namespace {

// Only the value 1 selects a channel: flags of {1, 0, 2} use channel 0 alone. chn must stay below
// 3, the size of the arrays.
bool ChnWanted(const int32_t chnEnable[3], int chn)
{
    return chnEnable[chn] == 1;
}

// Creates the group, gives each wanted channel its attributes (and channel 0
// the wrap attributes, when there are any) and enables it, then starts the
// group; the first failure is reported for the caller and nothing is undone.
int32_t StartGroup(VPSS_GRP grp, const int32_t chnEnable[3], const VPSS_GRP_ATTR_S *grpAttr,
                   const VPSS_CHN_ATTR_S chnAttr[3], const VPSS_CHN_BUF_WRAP_S *wrapAttr, SampleCaller at)
{
    int32_t ret = HI_MPI_VPSS_CreateGrp(grp, grpAttr);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT_AT(at, "HI_MPI_VPSS_CreateGrp(grp:%d) failed with %#x!\n", grp, static_cast<unsigned>(ret));
        return -1;
    }
    for (int chn = 0; chn < VPSS_MAX_PHY_CHN_NUM; ++chn) {
        if (!ChnWanted(chnEnable, chn)) {
            continue;
        }
        ret = HI_MPI_VPSS_SetChnAttr(grp, chn, &chnAttr[chn]);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT_AT(at, "HI_MPI_VPSS_SetChnAttr failed with %#x\n", static_cast<unsigned>(ret));
            return -1;
        }
        // The wrap attributes go in between the channel's own attributes and its enabling. They
        // are skipped without notice when channel 0 is not wanted, because the loop never gets
        // here for it.
        if (chn == 0 && wrapAttr != nullptr) {
            ret = HI_MPI_VPSS_SetChnBufWrapAttr(grp, 0, wrapAttr);
            if (ret != HI_SUCCESS) {
                SAMPLE_PRT_AT(at, "HI_MPI_VPSS_SetChnBufWrapAttr failed with %#x\n", static_cast<unsigned>(ret));
                return -1;
            }
        }
        ret = HI_MPI_VPSS_EnableChn(grp, chn);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT_AT(at, "HI_MPI_VPSS_EnableChn failed with %#x\n", static_cast<unsigned>(ret));
            return -1;
        }
    }
    // The group starts only after each wanted channel is enabled; with no channel wanted it still
    // starts.
    ret = HI_MPI_VPSS_StartGrp(grp);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT_AT(at, "HI_MPI_VPSS_StartGrp failed with %#x\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

}  // namespace

int32_t SAMPLE_COMM_VPSS_Start(VPSS_GRP grp, const int32_t chnEnable[3], const VPSS_GRP_ATTR_S *grpAttr,
                               const VPSS_CHN_ATTR_S chnAttr[3])
{
    if (chnEnable == nullptr || grpAttr == nullptr || chnAttr == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    // The null stands for "no wrap attributes"; SAMPLE_HERE goes along for the messages StartGroup
    // prints.
    return StartGroup(grp, chnEnable, grpAttr, chnAttr, nullptr, SAMPLE_HERE);
}

int32_t SAMPLE_COMM_VPSS_WRAP_Start(VPSS_GRP grp, const int32_t chnEnable[3], const VPSS_GRP_ATTR_S *grpAttr,
                                    const VPSS_CHN_ATTR_S chnAttr[3], const VPSS_CHN_BUF_WRAP_S *wrapAttr)
{
    if (chnEnable == nullptr || grpAttr == nullptr || chnAttr == nullptr || wrapAttr == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    return StartGroup(grp, chnEnable, grpAttr, chnAttr, wrapAttr, SAMPLE_HERE);
}

// Undoes StartGroup backwards: channels, then the group, then its destruction. The first failure
// returns at once, so the steps behind it are not run.
int32_t SAMPLE_COMM_VPSS_Stop(VPSS_GRP grp, const int32_t chnEnable[3])
{
    if (chnEnable == nullptr) {
        SAMPLE_PRT("%s: null ptr\n", __FUNCTION__);
        return -1;
    }
    int32_t ret;
    for (int chn = 0; chn < VPSS_MAX_PHY_CHN_NUM; ++chn) {
        if (!ChnWanted(chnEnable, chn)) {
            continue;
        }
        ret = HI_MPI_VPSS_DisableChn(grp, chn);
        if (ret != HI_SUCCESS) {
            SAMPLE_PRT("failed with %#x!\n", static_cast<unsigned>(ret));
            return -1;
        }
    }
    ret = HI_MPI_VPSS_StopGrp(grp);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    ret = HI_MPI_VPSS_DestroyGrp(grp);
    if (ret != HI_SUCCESS) {
        SAMPLE_PRT("failed with %#x!\n", static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}
