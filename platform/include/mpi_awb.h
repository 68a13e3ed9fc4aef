/* AWB library registration. */
#ifndef MPI_AWB_H
#define MPI_AWB_H

#include "hi_comm_3a.h"

/* Attaches an AWB library, identified by ALG_LIB_S, to one pipe and detaches it. */
HI_EXTERN_C_BEGIN
HI_S32 HI_MPI_AWB_Register(VI_PIPE ViPipe, ALG_LIB_S* pstAwbLib);
HI_S32 HI_MPI_AWB_UnRegister(VI_PIPE ViPipe, ALG_LIB_S* pstAwbLib);
HI_EXTERN_C_END

#endif
