// The IMX307 on two lanes: the sensor driver object and a synthetic 1920x1080 scene at
// 30 frames per second, exposed by the ISP's current exposure.
//
// Picture: a grey band at the top with the frame counter and clock, colour bars, a grey
// band at the bottom with the frame number as 32 black/white blocks (most significant
// first), a black-and-white checker marker in the top-left corner and a textured box.
#include <pthread.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <thread>

#include "internal.h"

namespace plat {
namespace {

// Runs one thread that, about 30 times a second, draws the test scene, scales it by lux and the
// ISP's exposure, reports its mean brightness back to the ISP and hands the picture to VI pipe 0.
// SensorUpdate starts or stops the thread to follow the ISP's state, and SensorStopAndJoin ends it
// regardless. The driver callbacks at the end are what the ISP side calls; they mostly record
// settings in SensorCtl, of which only the standby flag affects the picture loop. The drawing
// state lives in a Renderer owned by the thread, so it needs no lock.
constexpr uint32_t kW = 1920, kH = 1080;
constexpr uint32_t kBand = 136;  // height of the top and bottom bands
// The marker spans pixels 4 to 131 in both directions, so it fits inside the 136-line top band.
constexpr uint32_t kMarker = 128, kMarkerCell = 32, kMarkerPos = 4;
constexpr uint32_t kBox = 240;
constexpr uint64_t kFrameUs = 1000000 / 30;
// With lux 500 and an exposure of 4000 the gain is 2000000 / 2000000 = 1, which shows the scene at
// its nominal brightness.
constexpr double kExposureScale = 2000000.0;  // lux x exposure / scale = sensor gain
constexpr uint32_t kBitBlock = 24, kBitPitch = 40, kBitsX = 320, kBitsY = kH - kBand + 56;

struct Yuv {
  uint8_t y, u, v;
};

// BT.601 limited-range bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                          {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};

// 5x7 digits and a colon.
constexpr uint8_t kFont[11][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}};

// State shared by the thread and the callbacks. ctlMu serialises starting and joining, sleepMu
// goes with sleepCv for waking the loop, and regMu guards regs, bus and init. The two flags are
// atomic because the loop reads them without a lock.
struct SensorCtl {
  std::mutex ctlMu;  // start/stop of the thread
  std::thread thread;
  std::mutex sleepMu;
  std::condition_variable sleepCv;
  std::atomic<bool> stop{false};
  std::atomic<bool> standby{false};
  std::mutex regMu;
  std::map<uint32_t, uint8_t> regs;
  int bus[VI_MAX_PIPE_NUM] = {-1, -1};
  ISP_INIT_ATTR_S init[VI_MAX_PIPE_NUM] = {};
};

SensorCtl& Ctl() { return Global<SensorCtl>(); }

// Everything that carries over from frame to frame. It is created when the thread starts, so after
// a restart the frame number begins at 0 again and the box is back at its first position.
struct Renderer {
  std::vector<uint8_t> baseY, baseVU;  // one row of the bars
  std::vector<uint8_t> texture;        // kBox x kBox
  std::vector<std::shared_ptr<std::vector<uint8_t>>> buffers;
  double boxX = 400, boxY = 300, vx = 5, vy = 3;
  uint64_t frame = 0;

  Renderer() {
    baseY.resize(kW);
    baseVU.resize(kW);
    for (uint32_t x = 0; x < kW; ++x) {
      // Each bar is 1920 / 8 = 240 pixels wide: column 239 still gives bar 0 and column 240 gives
      // bar 1. The width is even, so no V/U pair spans two bars.
      const Yuv& c = kBars[x * 8 / kW];
      baseY[x] = c.y;
      if ((x & 1) == 0) {
        baseVU[x] = c.v;
        baseVU[x + 1] = c.u;
      }
    }
    texture.resize(kBox * kBox);
    // A fixed seed makes the texture the same in every run.
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kBox; ++y)
      for (uint32_t x = 0; x < kBox; ++x) {
        seed = seed * 1103515245u + 12345u;
        int stripe = ((x + y) / 12) % 2 ? 200 : 60;
        int ring = ((x / 30) + (y / 30)) % 2 ? 25 : -25;
        // Diagonal stripes, 30-pixel squares and noise from -12 to 11 are added up. The brightest
        // sum is 200 + 25 + 11 = 236, which the clamp brings to 235; the darkest is 60 - 25 - 12 =
        // 23.
        texture[y * kBox + x] = static_cast<uint8_t>(std::clamp(stripe + ring + static_cast<int>((seed >> 24) % 24) - 12, 16, 235));
      }
  }

  // Returns a buffer no picture is using. A count of 1 means that only the pool still holds it.
  // When all four pooled buffers are out, an extra one is allocated that is freed with its last
  // picture. Contents are left over from an earlier frame, so Render has to write every byte.
  std::shared_ptr<std::vector<uint8_t>> Buffer() {
    for (auto& b : buffers)
      if (b.use_count() == 1) return b;
    auto b = std::make_shared<std::vector<uint8_t>>(kW * kH * 3 / 2);
    if (buffers.size() < 4) buffers.push_back(b);
    return b;
  }
};

// Fills a luma rectangle and clips it at the right and bottom edges. x0 must not exceed kW, or the
// unsigned kW - x0 wraps.
void FillRect(uint8_t* y, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t v) {
  for (uint32_t r = y0; r < y0 + h && r < kH; ++r) memset(y + r * kW + x0, v, std::min(w, kW - x0));
}

// Sets neutral chroma under a rectangle given in luma pixels. Rows are halved but w stays as it
// is, since w / 2 V/U pairs take w bytes.
void FillChroma(uint8_t* vu, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  for (uint32_t r = y0 / 2; r < (y0 + h) / 2 && r < kH / 2; ++r) memset(vu + r * kW + (x0 & ~1u), 128, std::min(w, kW - x0));
}

// Each character takes 6 * scale columns, five for the glyph and one as a gap. Characters without
// a glyph, such as the space, only advance the position.
void DrawText(uint8_t* y, const char* s, uint32_t x0, uint32_t y0, uint32_t scale, uint8_t fg) {
  for (; *s; ++s, x0 += 6 * scale) {
    int g = *s == ':' ? 10 : (*s >= '0' && *s <= '9' ? *s - '0' : -1);
    if (g < 0) continue;
    for (uint32_t r = 0; r < 7; ++r)
      for (uint32_t c = 0; c < 5; ++c)
        if (kFont[g][r] & (0x10 >> c)) FillRect(y, x0 + c * scale, y0 + r * scale, scale, scale, fg);
  }
}

// Draws one complete frame, back to front: bars, bands, marker, text and number blocks, then the
// box, which covers whatever lies below it. Luma goes through lutY, so the gain affects the whole
// scene alike.
PictureRef Render(Renderer& rd, double gain) {
  auto buf = rd.Buffer();
  uint8_t* Y = buf->data();
  uint8_t* VU = Y + kW * kH;
  uint8_t lutY[256], lutC[256];
  // Chroma gain stops at 1: a dark scene fades towards grey, while a bright one does not gain
  // colour.
  double cg = std::min(gain, 1.0);
  for (int i = 0; i < 256; ++i) {
    // The gain works on the distance from black level 16, so black stays black. At gain 0.5 a
    // value of 128 becomes 16 + 112 * 0.5 = 72; at gain 2 white 235 would be 454 and saturates at
    // 255.
    lutY[i] = static_cast<uint8_t>(std::clamp(16.0 + (i - 16) * gain, 0.0, 255.0));
    lutC[i] = static_cast<uint8_t>(std::clamp(128.0 + (i - 128) * cg, 0.0, 255.0));
  }
  // Bars: one mapped row, copied.
  std::vector<uint8_t> rowY(kW), rowVU(kW);
  for (uint32_t x = 0; x < kW; ++x) {
    rowY[x] = lutY[rd.baseY[x]];
    rowVU[x] = lutC[rd.baseVU[x]];
  }
  for (uint32_t r = kBand; r < kH - kBand; ++r) memcpy(Y + r * kW, rowY.data(), kW);
  for (uint32_t r = kBand / 2; r < (kH - kBand) / 2; ++r) memcpy(VU + r * kW, rowVU.data(), kW);
  // Bands.
  uint8_t grey = lutY[128];
  FillRect(Y, 0, 0, kW, kBand, grey);
  FillRect(Y, 0, kH - kBand, kW, kBand, grey);
  FillChroma(VU, 0, 0, kW, kBand);
  FillChroma(VU, 0, kH - kBand, kW, kBand);
  // Orientation marker.
  for (uint32_t cy = 0; cy < kMarker / kMarkerCell; ++cy)
    for (uint32_t cx = 0; cx < kMarker / kMarkerCell; ++cx)
      FillRect(Y, kMarkerPos + cx * kMarkerCell, kMarkerPos + cy * kMarkerCell, kMarkerCell, kMarkerCell,
               lutY[(cx + cy) % 2 ? 16 : 235]);
  // Frame counter and clock.
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv;
  localtime_r(&ts.tv_sec, &tmv);
  char text[64];
  // The modulo keeps the counter at eight digits. The text then has 17 characters of 72 pixels and
  // ends at column 480 + 1224 = 1704, inside the frame.
  snprintf(text, sizeof text, "%08llu %02d:%02d:%02d", static_cast<unsigned long long>(rd.frame % 100000000ull), tmv.tm_hour,
           tmv.tm_min, tmv.tm_sec);
  DrawText(Y, text, 480, 26, 12, lutY[235]);
  // Frame number as blocks.
  for (uint32_t b = 0; b < 32; ++b) {
    // Shows the low 32 bits of the frame number. For frame 5 only blocks 29 and 31 are white.
    bool one = (rd.frame >> (31 - b)) & 1;
    FillRect(Y, kBitsX + b * kBitPitch, kBitsY, kBitBlock, kBitBlock, lutY[one ? 235 : 16]);
  }
  // Textured box.
  SceneState& sc = Scene();
  // Reading a requested position also clears it, so it is applied once and normal movement goes on
  // from there. Both coordinates must be set; if either is negative the request has no effect.
  int fx = sc.boxX.exchange(-1), fy = sc.boxY.exchange(-1);
  if (fx >= 0 && fy >= 0) {
    rd.boxX = fx;
    rd.boxY = fy;
  } else if (sc.boxMoving) {
    rd.boxX += rd.vx;
    rd.boxY += rd.vy;
    if (rd.boxX < 0 || rd.boxX > kW - kBox) rd.vx = -rd.vx, rd.boxX = std::clamp(rd.boxX, 0.0, double(kW - kBox));
    if (rd.boxY < kBand || rd.boxY > kH - kBand - kBox)
      rd.vy = -rd.vy, rd.boxY = std::clamp(rd.boxY, double(kBand), double(kH - kBand - kBox));
  }
  // Even coordinates keep the box's luma and its V/U pairs aligned. A requested position may lie
  // over a band, so this clamp uses the whole frame.
  uint32_t bx = static_cast<uint32_t>(std::clamp(rd.boxX, 0.0, double(kW - kBox))) & ~1u;
  uint32_t by = static_cast<uint32_t>(std::clamp(rd.boxY, 0.0, double(kH - kBox))) & ~1u;
  for (uint32_t r = 0; r < kBox && sc.boxVisible; ++r) {
    uint8_t* d = Y + (by + r) * kW + bx;
    const uint8_t* s = rd.texture.data() + r * kBox;
    for (uint32_t c = 0; c < kBox; ++c) d[c] = lutY[s[c]];
  }
  for (uint32_t r = 0; r < kBox / 2 && sc.boxVisible; ++r) {
    uint8_t* d = VU + (by / 2 + r) * kW + bx;
    for (uint32_t c = 0; c < kBox; c += 2) {
      d[c] = lutC[160];
      d[c + 1] = lutC[96];
    }
  }
  auto pic = std::make_shared<Picture>();
  pic->width = kW;
  pic->height = kH;
  pic->stride = kW;
  pic->y = Y;
  pic->vu = VU;
  pic->pts = NowUs();
  pic->timeRef = static_cast<uint32_t>(rd.frame * 2);
  // y and vu are bare pointers into the buffer; this reference keeps it alive and out of the
  // pool's reach until the last holder lets the picture go.
  pic->own = buf;
  return pic;
}

// Averages one sample per 16x16 block, taken at its middle: 120 x 67 = 8040 reads for a full
// frame. A picture too small to hold a sample gives 0.
uint32_t MeanLuma(const Picture& p) {
  uint64_t sum = 0, n = 0;
  for (uint32_t r = 8; r < p.height; r += 16)
    for (uint32_t c = 8; c < p.width; c += 16) sum += p.y[r * p.stride + c], ++n;
  return n ? static_cast<uint32_t>(sum / n) : 0;
}

void SensorLoop() {
  Renderer rd;
  SensorCtl& ctl = Ctl();
  uint64_t next = NowUs();
  uint64_t lastPts = 0;
  while (!ctl.stop) {
    {
      std::unique_lock<std::mutex> lk(ctl.sleepMu);
      // A due time already in the past gives a zero wait. The predicate ends the wait early when a
      // stop is requested.
      ctl.sleepCv.wait_for(lk, std::chrono::microseconds(next > NowUs() ? next - NowUs() : 0),
                           [&] { return ctl.stop.load(); });
    }
    if (ctl.stop) break;
    uint64_t now = NowUs();
    next += kFrameUs;
    // A short delay is caught up by drawing the next frame sooner. When the loop is more than two
    // periods late, as at 100000 us for a frame due at 0, the schedule restarts at 133333 instead
    // of sending a burst.
    if (now > next + kFrameUs) next = now + kFrameUs;  // fell behind: keep the cadence from now
    // Skipped periods do not advance the frame number, so a receiver sees no gap in it after a
    // pause.
    if (Scene().paused || ctl.standby || !ViPipeStreaming(0)) continue;
    ExposureNow e = IspCurrentExposure(0);
    double gain = std::clamp(Scene().lux.load() * static_cast<double>(e.Exposure()) / kExposureScale, 0.0, 32.0);
    PictureRef pic = Render(rd, gain);
    // Frame rate times 100 from the spacing of timestamps: 33333 us gives 3000. The first frame
    // has no predecessor and reports 3000 as well. After a one-second pause the value is 100, as
    // lastPts is not updated while frames are skipped.
    uint32_t fps100 = lastPts ? static_cast<uint32_t>(100000000ull / std::max<uint64_t>(pic->pts - lastPts, 1)) : 3000;
    lastPts = pic->pts;
    // Counted after drawing, so the first picture shows 0 and Scene().frames holds the number of
    // pictures drawn.
    ++rd.frame;
    Scene().frames = rd.frame;
    // The brightness is measured on the picture with the gain applied, which closes the exposure
    // loop: what the ISP sets next is read at the top of a later round.
    IspFrameMeasured(0, MeanLuma(*pic), std::min<uint32_t>(fps100, 12000));
    ViDeliverFrame(0, pic);
  }
}

bool PipeOk(VI_PIPE p) { return p >= 0 && p < VI_MAX_PIPE_NUM; }

// Marks the pipe as having a sensor, after checking that both algorithm libraries are named. The
// names are used only for the checks and the log, where %.20s limits how much is printed.
HI_S32 SnsRegister(VI_PIPE pipe, ALG_LIB_S* ae, ALG_LIB_S* awb) {
  PLAT_ENTER("imx307_register_callback", "pipe=%d ae=%.20s awb=%.20s", pipe, ae ? ae->acLibName : "", awb ? awb->acLibName : "");
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  if (!ae || !awb) return HI_ERR_ISP_NULL_PTR;
  if (ae->acLibName[0] == 0 || awb->acLibName[0] == 0) return HI_ERR_ISP_ILLEGAL_PARAM;
  IspSensorRegister(pipe, true);
  return HI_SUCCESS;
}

// Fails unless the pipe was registered before, so a second unregister returns an error.
HI_S32 SnsUnregister(VI_PIPE pipe, ALG_LIB_S* ae, ALG_LIB_S* awb) {
  PLAT_ENTER("imx307_unregister_callback", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  if (!ae || !awb) return HI_ERR_ISP_NULL_PTR;
  if (!IspSensorRegistered(pipe)) return HI_ERR_ISP_SNS_UNREGISTER;
  IspSensorRegister(pipe, false);
  return HI_SUCCESS;
}

HI_S32 SnsSetBus(VI_PIPE pipe, ISP_SNS_COMMBUS_U bus) {
  PLAT_ENTER("imx307_set_bus_info", "pipe=%d bus=%d", pipe, bus.s8I2cDev);
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(Ctl().regMu);
  Ctl().bus[pipe] = bus.s8I2cDev;
  return HI_SUCCESS;
}

// The flag is shared by all pipes, so standby on any valid pipe pauses the picture loop until
// SnsRestart. The thread itself keeps running.
HI_VOID SnsStandby(VI_PIPE pipe) {
  OpEnter("imx307_standby", "pipe=%d", pipe);
  if (PipeOk(pipe)) Ctl().standby = true;
}

HI_VOID SnsRestart(VI_PIPE pipe) {
  OpEnter("imx307_restart", "pipe=%d", pipe);
  if (PipeOk(pipe)) Ctl().standby = false;
}

// Stores a value of one byte for addresses 0x3000 to 0x3FFF and returns -1 for anything else. The
// picture does not depend on the stored registers.
HI_S32 SnsWriteReg(VI_PIPE pipe, HI_S32 addr, HI_S32 data) {
  if (OpEnter("imx307_write_register", "pipe=%d addr=%#x data=%#x", pipe, addr, data)) return -1;
  if (!PipeOk(pipe) || addr < 0x3000 || addr > 0x3FFF || data < 0 || data > 0xFF) return -1;
  std::lock_guard<std::mutex> lk(Ctl().regMu);
  Ctl().regs[static_cast<uint32_t>(addr)] = static_cast<uint8_t>(data);
  return 0;
}

HI_S32 SnsReadReg(VI_PIPE, HI_S32) { return 0; }

HI_S32 SnsSetInit(VI_PIPE pipe, ISP_INIT_ATTR_S* a) {
  PLAT_ENTER("imx307_set_init", "pipe=%d", pipe);
  if (!PipeOk(pipe)) return HI_ERR_ISP_ILLEGAL_PARAM;
  if (!a) return HI_ERR_ISP_NULL_PTR;
  std::lock_guard<std::mutex> lk(Ctl().regMu);
  Ctl().init[pipe] = *a;
  return HI_SUCCESS;
}

}  // namespace

// Runs while the ISP of pipe 0 is initialised; a frame is delivered only while the receiver,
// device and pipe stream.
void SensorUpdate() {
  SensorCtl& ctl = Ctl();
  std::lock_guard<std::mutex> lk(ctl.ctlMu);
  // The ISP state is read under ctlMu, so of several concurrent calls the last one to get the lock
  // acts on the newest state. Calls that find the thread already as wanted do nothing.
  bool want = IspInited(0);
  if (want && !ctl.thread.joinable()) {
    // Must be cleared before the thread starts, since the loop tests it first and would otherwise
    // end at once after an earlier stop.
    ctl.stop = false;
    ctl.thread = std::thread(SensorLoop);
    pthread_setname_np(ctl.thread.native_handle(), "platform_sensor");
  } else if (!want && ctl.thread.joinable() && ctl.thread.get_id() != std::this_thread::get_id()) {
    {
      // Setting the flag under sleepMu keeps it from falling between the loop's check and its
      // sleep, where the notification would be lost and the stop would wait for the next frame
      // time.
      std::lock_guard<std::mutex> sl(ctl.sleepMu);
      ctl.stop = true;
    }
    ctl.sleepCv.notify_all();
    ctl.thread.join();
  }
}

// Stops the thread whatever the ISP's state, then clears the standby flag and the registers. Bus
// numbers and init attributes are kept. The thread is joined first, so no picture is still being
// drawn when the state is reset.
void SensorStopAndJoin() {
  SensorCtl& ctl = Ctl();
  std::lock_guard<std::mutex> lk(ctl.ctlMu);
  if (ctl.thread.joinable() && ctl.thread.get_id() != std::this_thread::get_id()) {
    {
      std::lock_guard<std::mutex> sl(ctl.sleepMu);
      ctl.stop = true;
    }
    ctl.sleepCv.notify_all();
    ctl.thread.join();
  }
  ctl.standby = false;
  std::lock_guard<std::mutex> rl(ctl.regMu);
  ctl.regs.clear();
}

}  // namespace plat

extern "C" {
// The entries are matched by position, so their order has to follow the members of ISP_SNS_OBJ_S.
ISP_SNS_OBJ_S stSnsImx307_2l_Obj = {
    plat::SnsRegister, plat::SnsUnregister, plat::SnsSetBus, plat::SnsStandby, plat::SnsRestart,
    nullptr,  // mirror/flip is done by VPSS on this board
    plat::SnsWriteReg, plat::SnsReadReg, plat::SnsSetInit,
};
}
