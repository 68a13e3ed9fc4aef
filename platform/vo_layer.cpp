// VO layer and channel attributes: this chip has no display path, so the kit answers its
// not-supported code (switching the device, layers and channels off still works, vo.cpp).
#include "internal.h"

extern "C" {
HI_S32 HI_MPI_VO_SetVideoLayerAttr(VO_LAYER l, const VO_VIDEO_LAYER_ATTR_S*) {
  PLAT_ENTER("HI_MPI_VO_SetVideoLayerAttr", "layer=%d", l);
  return HI_ERR_VO_NOT_SUPPORT;
}
HI_S32 HI_MPI_VO_GetVideoLayerAttr(VO_LAYER l, VO_VIDEO_LAYER_ATTR_S*) {
  PLAT_ENTER("HI_MPI_VO_GetVideoLayerAttr", "layer=%d", l);
  return HI_ERR_VO_NOT_SUPPORT;
}
HI_S32 HI_MPI_VO_SetChnAttr(VO_LAYER l, VO_CHN c, const VO_CHN_ATTR_S*) {
  PLAT_ENTER("HI_MPI_VO_SetChnAttr", "layer=%d chn=%d", l, c);
  return HI_ERR_VO_NOT_SUPPORT;
}
}
