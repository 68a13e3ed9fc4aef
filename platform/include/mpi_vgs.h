/* Video graphics engine operations. */
#ifndef MPI_VGS_H
#define MPI_VGS_H

#include "hi_comm_vgs.h"

HI_EXTERN_C_BEGIN
HI_S32 HI_MPI_VGS_BeginJob(VGS_HANDLE* phHandle);
/* Runs the job's tasks: covers are drawn into the task's output frame. */
HI_S32 HI_MPI_VGS_EndJob(VGS_HANDLE hHandle);
HI_S32 HI_MPI_VGS_CancelJob(VGS_HANDLE hHandle);
HI_S32 HI_MPI_VGS_AddCoverTask(VGS_HANDLE hHandle, const VGS_TASK_ATTR_S* pstTask, const VGS_ADD_COVER_S* pstVgsAddCover);
HI_S32 HI_MPI_VGS_AddCoverTaskArray(VGS_HANDLE hHandle, const VGS_TASK_ATTR_S* pstTask,
                                    const VGS_ADD_COVER_S astVgsAddCover[], HI_U32 u32ArraySize);
HI_EXTERN_C_END

#endif
