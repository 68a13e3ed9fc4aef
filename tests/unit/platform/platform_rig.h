// Test rig: brings the emulated platform up the way the camera does (SYS/VB, MIPI, VI, ISP,
// VPSS) and down again.
#pragma once

#include <fcntl.h>
#include <string.h>
#include <sys/prctl.h>

#include <atomic>
#include <thread>

#include "hi_platform.h"
#include "platform_testctl.h"

namespace rig {

// Describes the 1080p sensor input that StartMipi hands to the driver. The struct is
// value-initialised, so a field not set here stays zero.
inline combo_dev_attr_t Imx307Combo() {
  combo_dev_attr_t a{};
  a.devno = 0;
  a.input_mode = INPUT_MODE_MIPI;
  a.data_rate = MIPI_DATA_RATE_X1;
  a.img_rect = {0, 0, 1920, 1080};
  a.mipi_attr.input_data_type = DATA_TYPE_RAW_12BIT;
  a.mipi_attr.wdr_mode = HI_MIPI_WDR_MODE_NONE;
  // Two lanes carry data, 0 and 2, and -1 marks the unused slots. The array type is short to match
  // lane_id, because memcpy copies raw bytes and converts nothing.
  short lanes[4] = {0, 2, -1, -1};
  memcpy(a.mipi_attr.lane_id, lanes, sizeof lanes);
  return a;
}

// Opens and closes the device around each request, so no descriptor outlives the call. The driver
// receives the address of v, not its value. Callers treat a nonzero result as failure, whether it
// comes from the open (-1) or from the ioctl.
inline int MipiReq(unsigned long req, unsigned int v) {
  int fd = platform_dev_open("/dev/hi_mipi", O_RDWR);
  if (fd < 0) return -1;
  int r = platform_dev_ioctl(fd, req, &v);
  platform_dev_close(fd);
  return r;
}

// The clocks come on and both resets are asserted before the attributes are written, so the
// receiver is configured while it is held in reset. The receiver is then released before the
// sensor, so it is ready when data starts. The || chain stops at the first request that fails.
inline int StartMipi() {
  if (MipiReq(HI_MIPI_SET_HS_MODE, 0) || MipiReq(HI_MIPI_ENABLE_MIPI_CLOCK, 0) || MipiReq(HI_MIPI_RESET_MIPI, 0) ||
      MipiReq(HI_MIPI_ENABLE_SENSOR_CLOCK, 0) || MipiReq(HI_MIPI_RESET_SENSOR, 0))
    return -1;
  combo_dev_attr_t a = Imx307Combo();
  int fd = platform_dev_open("/dev/hi_mipi", O_RDWR);
  int r = platform_dev_ioctl(fd, HI_MIPI_SET_DEV_ATTR, &a);
  platform_dev_close(fd);
  if (r) return -1;
  return MipiReq(HI_MIPI_UNRESET_MIPI, 0) || MipiReq(HI_MIPI_UNRESET_SENSOR, 0) ? -1 : 0;
}

// Goes the other way from StartMipi: the sensor is put in reset before its clock goes, then the
// receiver likewise.
inline int StopMipi() {
  return MipiReq(HI_MIPI_RESET_SENSOR, 0) || MipiReq(HI_MIPI_DISABLE_SENSOR_CLOCK, 0) || MipiReq(HI_MIPI_RESET_MIPI, 0) ||
                 MipiReq(HI_MIPI_DISABLE_MIPI_CLOCK, 0)
             ? -1
             : 0;
}

// Leaves any earlier setup first, so a test can call it whatever ran before; those two results
// don't matter. The pool layout must be set before VB_Init, and SYS comes up last. The sizes are
// bytes per block: the tests pass 1382400 = 1280 * 720 * 3 / 2 and 460800 = 640 * 480 * 3 / 2, one
// 4:2:0 frame each.
inline HI_S32 InitSys(uint64_t pool0, uint64_t pool1, uint32_t blocks = 3) {
  HI_MPI_SYS_Exit();
  HI_MPI_VB_Exit();
  VB_CONFIG_S vb{};
  vb.u32MaxPoolCnt = 2;
  vb.astCommPool[0].u64BlkSize = pool0;
  vb.astCommPool[0].u32BlkCnt = blocks;
  vb.astCommPool[1].u64BlkSize = pool1;
  vb.astCommPool[1].u32BlkCnt = blocks;
  if (HI_S32 r = HI_MPI_VB_SetConfig(&vb)) return r;
  if (HI_S32 r = HI_MPI_VB_Init()) return r;
  return HI_MPI_SYS_Init();
}

inline ISP_PUB_ATTR_S PubAttr() {
  ISP_PUB_ATTR_S p{};
  p.stWndRect = {0, 0, 1920, 1080};
  p.stSnsSize = {1920, 1080};
  p.f32FrameRate = 30.0f;
  return p;
}

// VI device 0, pipe 0 and channel 0 in the camera's online mode, and the ISP of pipe 0 with
// its run thread.
struct Vi {
  // Joinable only once Start has got through its last step, which is how Stop knows whether there
  // is a run loop to end.
  std::thread isp;
  // Written by the ISP thread when its run loop returns, so read it only after Stop has joined
  // that thread. It stays -1 until then.
  HI_S32 ispResult = -1;

  // Returns at the first failing step and undoes nothing itself; Stop is the matching teardown. A
  // MIPI failure gives -1, the other steps give their own code.
  HI_S32 Start() {
    VI_VPSS_MODE_S mode{};
    mode.aenMode[0] = VI_ONLINE_VPSS_ONLINE;
    if (HI_S32 r = HI_MPI_SYS_SetVIVPSSMode(&mode)) return r;
    if (StartMipi()) return -1;
    VI_DEV_ATTR_S dev{};
    dev.enIntfMode = VI_MODE_MIPI;
    // The top twelve bits are set, in line with the 12-bit raw data chosen in Imx307Combo and in
    // the pipe below.
    dev.au32ComponentMask[0] = 0xFFF00000;
    dev.enScanMode = VI_SCAN_PROGRESSIVE;
    dev.enDataSeq = VI_DATA_SEQ_YUYV;
    dev.enInputDataType = VI_DATA_TYPE_RGB;
    dev.stMaxSize = {1920, 1080};
    dev.stWDRAttr.u32CacheLine = 1080;
    if (HI_S32 r = HI_MPI_VI_SetDevAttr(0, &dev)) return r;
    if (HI_S32 r = HI_MPI_VI_EnableDev(0)) return r;
    // The count is 1, so only pipe 0 is bound and the -1 is filler.
    VI_DEV_BIND_PIPE_S bind{1, {0, -1}};
    if (HI_S32 r = HI_MPI_VI_SetDevBindPipe(0, &bind)) return r;
    VI_PIPE_ATTR_S pipe{};
    pipe.u32MaxW = 1920;
    pipe.u32MaxH = 1080;
    pipe.enPixFmt = PIXEL_FORMAT_RGB_BAYER_12BPP;
    pipe.enBitWidth = DATA_BITWIDTH_12;
    pipe.stNrAttr.enPixFmt = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    // A rate of -1 on both sides leaves the frame rate uncontrolled, so the pipe drops nothing.
    pipe.stFrameRate = {-1, -1};
    if (HI_S32 r = HI_MPI_VI_CreatePipe(0, &pipe)) return r;
    if (HI_S32 r = HI_MPI_VI_StartPipe(0)) return r;
    VI_CHN_ATTR_S chn{};
    chn.stSize = {1920, 1080};
    chn.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    chn.stFrameRate = {-1, -1};
    if (HI_S32 r = HI_MPI_VI_SetChnAttr(0, 0, &chn)) return r;
    // The sensor and both algorithm libraries have to be registered before the ISP is initialised.
    // Stop builds the same id and name pairs again to unregister them.
    ALG_LIB_S ae{0, HI_AE_LIB_NAME}, awb{0, HI_AWB_LIB_NAME};
    if (HI_S32 r = stSnsImx307_2l_Obj.pfnRegisterCallback(0, &ae, &awb)) return r;
    ISP_SNS_COMMBUS_U bus{};
    bus.s8I2cDev = 0;
    if (HI_S32 r = stSnsImx307_2l_Obj.pfnSetBusInfo(0, bus)) return r;
    if (HI_S32 r = HI_MPI_AE_Register(0, &ae)) return r;
    if (HI_S32 r = HI_MPI_AWB_Register(0, &awb)) return r;
    if (HI_S32 r = HI_MPI_ISP_MemInit(0)) return r;
    ISP_PUB_ATTR_S pub = PubAttr();
    if (HI_S32 r = HI_MPI_ISP_SetPubAttr(0, &pub)) return r;
    if (HI_S32 r = HI_MPI_ISP_Init(0)) return r;
    // HI_MPI_ISP_Run blocks until HI_MPI_ISP_Exit, so it needs its own thread. The lambda keeps a
    // pointer to this object, which must therefore stay where it is until Stop.
    isp = std::thread([this] {
      // PR_SET_NAME names the calling thread, so it has to be called from inside the lambda.
      prctl(PR_SET_NAME, "ISP0_RUN");
      ispResult = HI_MPI_ISP_Run(0);
    });
    return HI_SUCCESS;
  }

  void Stop() {
    // Exit makes the run loop return, and only then can join finish. A thread left joinable would
    // end the program when the object is destroyed.
    if (isp.joinable()) {
      HI_MPI_ISP_Exit(0);
      isp.join();
    }
    ALG_LIB_S ae{0, HI_AE_LIB_NAME}, awb{0, HI_AWB_LIB_NAME};
    HI_MPI_AWB_UnRegister(0, &awb);
    HI_MPI_AE_UnRegister(0, &ae);
    stSnsImx307_2l_Obj.pfnUnRegisterCallback(0, &ae, &awb);
    // Start sets this channel's attributes but never enables it; the VI state test shows that
    // disabling such a channel succeeds.
    HI_MPI_VI_DisableChn(0, 0);
    HI_MPI_VI_StopPipe(0);
    HI_MPI_VI_DestroyPipe(0);
    HI_MPI_VI_DisableDev(0);
    StopMipi();
  }
};

// The depth is the number of frames queued for HI_MPI_VPSS_GetChnFrame, which Feeder and the state
// tests rely on.
inline VPSS_CHN_ATTR_S VpssChn(uint32_t w, uint32_t h, uint32_t depth = 1) {
  VPSS_CHN_ATTR_S c{};
  c.enChnMode = VPSS_CHN_MODE_USER;
  c.u32Width = w;
  c.u32Height = h;
  c.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
  // Equal source and destination rates drop no frames. A test that wants fewer overwrites this, as
  // with {30, 15} for half of them.
  c.stFrameRate = {25, 25};
  c.u32Depth = depth;
  return c;
}

// Both arrays need three entries, one per channel, and the index is the channel number. VI is
// bound last, so frames start to arrive only when the channels and the group are ready.
inline HI_S32 StartGroup(const VPSS_CHN_ATTR_S* chns, const bool* enable) {
  VPSS_GRP_ATTR_S g{};
  g.u32MaxW = 1920;
  g.u32MaxH = 1080;
  g.enPixelFormat = PIXEL_FORMAT_YVU_SEMIPLANAR_420;
  g.stFrameRate = {30, 30};
  g.stNrAttr = {VPSS_NR_TYPE_VIDEO, COMPRESS_MODE_FRAME, NR_MOTION_MODE_NORMAL};
  if (HI_S32 r = HI_MPI_VPSS_CreateGrp(0, &g)) return r;
  for (int c = 0; c < 3; ++c) {
    if (!enable[c]) continue;
    if (HI_S32 r = HI_MPI_VPSS_SetChnAttr(0, c, &chns[c])) return r;
    if (HI_S32 r = HI_MPI_VPSS_EnableChn(0, c)) return r;
  }
  if (HI_S32 r = HI_MPI_VPSS_StartGrp(0)) return r;
  MPP_CHN_S src{HI_ID_VI, 0, 0}, dst{HI_ID_VPSS, 0, 0};
  return HI_MPI_SYS_Bind(&src, &dst);
}

// Unbinds first so that no new frames come in during the teardown. It isn't told which channels
// were enabled, so it disables all three.
inline void StopGroup() {
  MPP_CHN_S src{HI_ID_VI, 0, 0}, dst{HI_ID_VPSS, 0, 0};
  HI_MPI_SYS_UnBind(&src, &dst);
  for (int c = 0; c < 3; ++c) HI_MPI_VPSS_DisableChn(0, c);
  HI_MPI_VPSS_StopGrp(0);
  HI_MPI_VPSS_DestroyGrp(0);
}

inline VENC_CHN_ATTR_S H264Attr(uint32_t w, uint32_t h, uint32_t maxKbps, uint32_t gop = 30) {
  VENC_CHN_ATTR_S a{};
  a.stVencAttr.enType = PT_H264;
  a.stVencAttr.u32MaxPicWidth = a.stVencAttr.u32PicWidth = w;
  a.stVencAttr.u32MaxPicHeight = a.stVencAttr.u32PicHeight = h;
  // Three quarters of a byte per pixel, rounded up to a multiple of 64: 100 x 50 gives 3750, which
  // becomes 3776, while 640 x 480 gives 230400 and stays as it is.
  a.stVencAttr.u32BufSize = (w * h * 3 / 4 + 63) / 64 * 64;
  a.stVencAttr.u32Profile = 1;
  a.stVencAttr.bByFrame = HI_TRUE;
  a.stVencAttr.stAttrH264e.bRcnRefShareBuf = HI_TRUE;
  a.stRcAttr.enRcMode = VENC_RC_MODE_H264AVBR;
  // Only the AVBR parameters are filled in. A caller that changes enRcMode must also fill in the
  // parameters of the new mode, as the rate control test does.
  a.stRcAttr.stH264AVbr = {gop, 1, 30, 30, maxKbps};
  a.stGopAttr.enGopMode = VENC_GOPMODE_NORMALP;
  a.stGopAttr.stNormalP.s32IPQpDelta = 2;
  return a;
}

inline VENC_CHN_ATTR_S JpegAttr(uint32_t w, uint32_t h) {
  VENC_CHN_ATTR_S a{};
  a.stVencAttr.enType = PT_JPEG;
  a.stVencAttr.u32MaxPicWidth = a.stVencAttr.u32PicWidth = w;
  a.stVencAttr.u32MaxPicHeight = a.stVencAttr.u32PicHeight = h;
  // Each side is rounded up to 16 before multiplying: 1920 x 1080 gives 1920 * 1088 = 2088960.
  a.stVencAttr.u32BufSize = ((w + 15) / 16 * 16) * ((h + 15) / 16 * 16);
  a.stVencAttr.bByFrame = HI_TRUE;
  return a;
}

// The bytes of one stream, packs back to back.
inline std::vector<uint8_t> Concat(const VENC_STREAM_S& s) {
  std::vector<uint8_t> out;
  // u32Len counts from pu8Addr and includes the offset, so a pack with length 100 and offset 4
  // adds 96 bytes.
  for (uint32_t i = 0; i < s.u32PackCount; ++i)
    out.insert(out.end(), s.pstPack[i].pu8Addr + s.pstPack[i].u32Offset, s.pstPack[i].pu8Addr + s.pstPack[i].u32Len);
  return out;
}

// Feeds encoder channel venc from VPSS channel chn, like the camera's handler threads.
struct Feeder {
  // Atomic because the destructor clears it while the worker reads it. It is declared before the
  // thread, so it is already true when the worker starts.
  std::atomic<bool> run{true};
  std::thread t;
  Feeder(int chn, int venc) {
    t = std::thread([this, chn, venc] {
      while (run) {
        VIDEO_FRAME_INFO_S f;
        // The timeout lets the loop look at run again even when no frames come, which keeps the
        // destructor from waiting forever.
        if (HI_MPI_VPSS_GetChnFrame(0, chn, &f, 200) != HI_SUCCESS) continue;
        // The result is ignored on purpose of the next line: the frame goes back to VPSS whether
        // or not the encoder took it, or its block would stay held.
        HI_MPI_VENC_SendFrame(venc, &f, 200);
        HI_MPI_VPSS_ReleaseChnFrame(0, chn, &f);
      }
    });
  }
  ~Feeder() {
    // Must come before the join, since the worker leaves its loop only when it sees the flag
    // cleared.
    run = false;
    t.join();
  }
};

}  // namespace rig
