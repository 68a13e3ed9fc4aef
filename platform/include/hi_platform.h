/* Everything of the emulated media platform. */
#ifndef HI_PLATFORM_H
#define HI_PLATFORM_H

#include "hi_type.h"
#include "hi_errno.h"
#include "hi_common.h"
#include "hi_comm_video.h"
#include "hi_comm_sys.h"
#include "hi_comm_vb.h"
#include "hi_comm_vi.h"
#include "hi_mipi.h"
#include "hi_comm_isp.h"
#include "hi_comm_3a.h"
#include "hi_comm_sns.h"
#include "hi_comm_vpss.h"
#include "hi_comm_venc.h"
#include "hi_comm_rgn.h"
#include "hi_comm_vo.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vi.h"
#include "mpi_isp.h"
#include "mpi_ae.h"
#include "mpi_awb.h"
#include "mpi_vpss.h"
#include "mpi_venc.h"
#include "mpi_region.h"
#include "mpi_vo.h"
#include "platform_dev.h"

#endif
