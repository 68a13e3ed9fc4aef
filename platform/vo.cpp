// VO: the panel has no display; devices, layers and channels only keep their state, and
// switching off something that was never on succeeds.
#include "internal.h"

namespace plat {
namespace {
// Keeps on/off flags for two devices, two layers and 64 channels per layer in one state behind one
// mutex. The enable and disable calls check their ids and then set or clear a single flag, so
// repeating one changes nothing and succeeds. No call looks at another's flag: a channel can be
// switched on while its layer or device is off, and switching a layer off leaves its channel flags
// as they were. The setters for attributes, buffer length and partition mode check their arguments
// and store nothing.
struct VoState {
  std::mutex mu;
  bool dev[2] = {};
  bool layer[2] = {};
  bool chn[2][64] = {};
};
VoState& O() { return Global<VoState>(); }
}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

HI_S32 HI_MPI_VO_Enable(VO_DEV d) {
  PLAT_ENTER("HI_MPI_VO_Enable", "dev=%d", d);
  if (d < 0 || d >= 2) return HI_ERR_VO_INVALID_DEVID;
  std::lock_guard<std::mutex> lk(O().mu);
  O().dev[d] = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_Disable(VO_DEV d) {
  PLAT_ENTER("HI_MPI_VO_Disable", "dev=%d", d);
  if (d < 0 || d >= 2) return HI_ERR_VO_INVALID_DEVID;
  std::lock_guard<std::mutex> lk(O().mu);
  O().dev[d] = false;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetPubAttr(VO_DEV d, const VO_PUB_ATTR_S* a) {
  PLAT_ENTER("HI_MPI_VO_SetPubAttr", "dev=%d", d);
  if (d < 0 || d >= 2) return HI_ERR_VO_INVALID_DEVID;
  // The attributes are not looked at beyond this null check.
  if (!a) return HI_ERR_VO_NULL_PTR;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_EnableVideoLayer(VO_LAYER l) {
  PLAT_ENTER("HI_MPI_VO_EnableVideoLayer", "layer=%d", l);
  if (l < 0 || l >= 2) return HI_ERR_VO_INVALID_LAYERID;
  std::lock_guard<std::mutex> lk(O().mu);
  O().layer[l] = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_DisableVideoLayer(VO_LAYER l) {
  PLAT_ENTER("HI_MPI_VO_DisableVideoLayer", "layer=%d", l);
  if (l < 0 || l >= 2) return HI_ERR_VO_INVALID_LAYERID;
  std::lock_guard<std::mutex> lk(O().mu);
  O().layer[l] = false;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_EnableChn(VO_LAYER l, VO_CHN c) {
  PLAT_ENTER("HI_MPI_VO_EnableChn", "layer=%d chn=%d", l, c);
  // Both ids index chn directly, so these checks must come before the write; layer 1 with channel
  // 63 is the last valid pair.
  if (l < 0 || l >= 2) return HI_ERR_VO_INVALID_LAYERID;
  if (c < 0 || c >= 64) return HI_ERR_VO_INVALID_CHNID;
  std::lock_guard<std::mutex> lk(O().mu);
  O().chn[l][c] = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_DisableChn(VO_LAYER l, VO_CHN c) {
  PLAT_ENTER("HI_MPI_VO_DisableChn", "layer=%d chn=%d", l, c);
  if (l < 0 || l >= 2) return HI_ERR_VO_INVALID_LAYERID;
  if (c < 0 || c >= 64) return HI_ERR_VO_INVALID_CHNID;
  std::lock_guard<std::mutex> lk(O().mu);
  O().chn[l][c] = false;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetDisplayBufLen(VO_LAYER l, HI_U32 len) {
  PLAT_ENTER("HI_MPI_VO_SetDisplayBufLen", "layer=%d len=%u", l, len);
  if (l < 0 || l >= 2) return HI_ERR_VO_INVALID_LAYERID;
  // Lengths from 0 to 15 are accepted and 16 is refused.
  if (len > 15) return HI_ERR_VO_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetVideoLayerPartitionMode(VO_LAYER l, VO_PART_MODE_E m) {
  PLAT_ENTER("HI_MPI_VO_SetVideoLayerPartitionMode", "layer=%d mode=%d", l, m);
  if (l < 0 || l >= 2) return HI_ERR_VO_INVALID_LAYERID;
  if (m < VO_PART_MODE_SINGLE || m >= VO_PART_MODE_BUTT) return HI_ERR_VO_ILLEGAL_PARAM;
  return HI_SUCCESS;
}

}  // extern "C"
