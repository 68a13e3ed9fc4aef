/* AE library registration. */
#ifndef MPI_AE_H
#define MPI_AE_H

#include "hi_comm_3a.h"

/* Attaches an AE library, identified by ALG_LIB_S, to one pipe and detaches it. */
HI_EXTERN_C_BEGIN
HI_S32 HI_MPI_AE_Register(VI_PIPE ViPipe, ALG_LIB_S* pstAeLib);
HI_S32 HI_MPI_AE_UnRegister(VI_PIPE ViPipe, ALG_LIB_S* pstAeLib);
HI_EXTERN_C_END

#endif
