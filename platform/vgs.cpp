// VGS: jobs of cover tasks drawn in place into NV21 frames of the platform's memory.
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "internal.h"
#include "mpi_vgs.h"

namespace plat {
namespace {

// The cover list is the task's own copy, but the pictures are held just by the addresses in the
// frame structs. Their memory can go away while the job waits, so it has to be checked again
// before drawing.
struct Task {
  VGS_TASK_ATTR_S task;
  std::vector<VGS_ADD_COVER_S> covers;
};

// The mutex guards both the counter and the map. A handle is valid as long as it has an entry in
// jobs; ending or cancelling the job removes it.
struct VgsState {
  std::mutex mu;
  VGS_HANDLE next = 1;
  std::map<VGS_HANDLE, std::vector<Task>> jobs;
};

VgsState& G() { return Global<VgsState>(); }

// Drawing target for one cover: the picture's planes and size plus the cover's colour already
// converted to YUV. Both planes share one stride.
struct Canvas {
  uint8_t* y;
  uint8_t* vu;
  uint32_t w, h, stride;
  uint8_t Y, U, V;
  // Clips to the picture, so callers may pass points outside it. One V,U pair serves a 2x2 block
  // of pixels: Dot(5, 3) writes luma at 3 * stride + 5 and chroma at 1 * stride + 4, which also
  // tints the block's three neighbours.
  void Dot(int x, int yy) {
    if (x < 0 || yy < 0 || x >= static_cast<int>(w) || yy >= static_cast<int>(h)) return;
    y[static_cast<size_t>(yy) * stride + x] = Y;
    uint8_t* c = vu + static_cast<size_t>(yy / 2) * stride + (x & ~1);
    c[0] = V;
    c[1] = U;
  }
  // The point is the top left corner, not the centre, so thickness grows right and down: t = 4 at
  // (10, 10) covers 10 to 13 both ways.
  void Square(int x, int yy, int t) {
    for (int dy = 0; dy < t; ++dy)
      for (int dx = 0; dx < t; ++dx) Dot(x + dx, yy + dy);
  }
  // Bresenham's algorithm with dy kept negative, so one error term serves all directions. From
  // (0,0) to (4,2) it stamps squares at (0,0), (1,1), (2,1), (3,2) and (4,2).
  void Line(POINT_S a, POINT_S b, int t) {
    int x0 = a.s32X, y0 = a.s32Y, x1 = b.s32X, y1 = b.s32Y;
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1, dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1, err = dx + dy;
    // Points passed by CoverOk lie within 0..8192, so a line takes at most 8193 steps and ends at
    // the break, well before this bound.
    for (int guard = 0; guard < 20000; ++guard) {
      Square(x0, y0, t);
      if (x0 == x1 && y0 == y1) break;
      // Both tests must use the error from before this step; the first one changes err.
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
};

bool FrameOk(const VIDEO_FRAME_INFO_S& f) {
  const VIDEO_FRAME_S& v = f.stVFrame;
  if (v.enCompressMode != COMPRESS_MODE_NONE) {
    SegLayout l;
    return SegLayoutOfFrame(v, &l);
  }
  // The strides must match because DrawPlain is given a single one for both planes. The casts keep
  // the plane sizes from overflowing 32 bits.
  return v.enPixelFormat == PIXEL_FORMAT_YVU_SEMIPLANAR_420 && v.u32Width >= 2 && v.u32Height >= 2 &&
         v.u32Width <= 8192 && v.u32Height <= 8192 && v.u32Stride[0] >= v.u32Width && v.u32Stride[1] == v.u32Stride[0] &&
         AddressKnown(v.u64VirAddr[0], static_cast<uint64_t>(v.u32Stride[0]) * v.u32Height) &&
         AddressKnown(v.u64VirAddr[1], static_cast<uint64_t>(v.u32Stride[1]) * (v.u32Height / 2));
}

bool CoverOk(const VGS_ADD_COVER_S& c) {
  // Position is not limited here: a rectangle may hang over the picture's edge, where Dot clips
  // it.
  if (c.enCoverType == VGS_COVER_TYPE_RECT) return c.stDstRect.u32Width <= 8192 && c.stDstRect.u32Height <= 8192;
  if (c.enCoverType != VGS_COVER_TYPE_QUAD_RANGLE) return false;
  for (const POINT_S& p : c.stQuadRangle.stPoint)
    if (p.s32X < 0 || p.s32Y < 0 || p.s32X > 8192 || p.s32Y > 8192) return false;
  // Thickness is checked for solid quadrangles too, though filling does not use it.
  return c.stQuadRangle.u32Thick >= 1 && c.stQuadRangle.u32Thick <= 16;
}

// Covers into a plain picture.
void DrawPlain(const Task& t, uint8_t* yPlane, uint8_t* vuPlane, uint32_t stride) {
  const VIDEO_FRAME_S& v = t.task.stImgOut.stVFrame;
  for (const VGS_ADD_COVER_S& c : t.covers) {
    // The colour is 0xRRGGBB, turned into limited range YUV with integer BT.601 weights. White
    // gives 235, 128, 128 and pure red 0xFF0000 gives 82, 90, 240.
    int r = (c.u32Color >> 16) & 255, g = (c.u32Color >> 8) & 255, b = c.u32Color & 255;
    Canvas cv{yPlane, vuPlane, v.u32Width, v.u32Height, stride,
              static_cast<uint8_t>(std::clamp(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8), 0, 255)),
              static_cast<uint8_t>(std::clamp(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8), 0, 255)),
              static_cast<uint8_t>(std::clamp(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8), 0, 255))};
    if (c.enCoverType == VGS_COVER_TYPE_RECT) {
      for (uint32_t y = 0; y < c.stDstRect.u32Height; ++y)
        for (uint32_t x = 0; x < c.stDstRect.u32Width; ++x)
          cv.Dot(c.stDstRect.s32X + static_cast<int>(x), c.stDstRect.s32Y + static_cast<int>(y));
      continue;
    }
    const VGS_QUADRANGLE_COVER_S& q = c.stQuadRangle;
    // Tests each pixel of the bounding box, borders included, against the four edges.
    if (q.bSolid) {
      int x0 = q.stPoint[0].s32X, x1 = x0, y0 = q.stPoint[0].s32Y, y1 = y0;
      for (const POINT_S& p : q.stPoint) x0 = std::min(x0, p.s32X), x1 = std::max(x1, p.s32X), y0 = std::min(y0, p.s32Y), y1 = std::max(y1, p.s32Y);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          bool inside = true;  // convex quadrangle: on one side of every edge
          int sign = 0;
          for (int i = 0; i < 4 && inside; ++i) {
            const POINT_S &a = q.stPoint[i], &b2 = q.stPoint[(i + 1) % 4];
            // The sign tells the side of edge a-b2 the pixel is on. For the square (0,0), (4,0),
            // (4,4), (0,4) and pixel (2,2), all four products are 8, so it is inside. Zero means
            // on the edge's line and counts for neither side, so border pixels are filled; either
            // winding order works.
            long cross = static_cast<long>(b2.s32X - a.s32X) * (y - a.s32Y) - static_cast<long>(b2.s32Y - a.s32Y) * (x - a.s32X);
            int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
            if (s != 0 && sign != 0 && s != sign) inside = false;
            if (s != 0) sign = s;
          }
          if (inside) cv.Dot(x, y);
        }
    } else {
      for (int i = 0; i < 4; ++i) cv.Line(q.stPoint[i], q.stPoint[(i + 1) % 4], static_cast<int>(q.u32Thick));
    }
  }
}

// A compressed channel's frame is opened, drawn into and compressed again.
bool Draw(const Task& t) {
  const VIDEO_FRAME_S& v = t.task.stImgOut.stVFrame;
  if (v.enCompressMode == COMPRESS_MODE_NONE) {
    DrawPlain(t, reinterpret_cast<uint8_t*>(v.u64VirAddr[0]), reinterpret_cast<uint8_t*>(v.u64VirAddr[1]),
              v.u32Stride[0]);
    return true;
  }
  SegLayout l;
  if (!SegLayoutOfFrame(v, &l)) return false;
  // Rows of the scratch picture are rounded up to 16 bytes: width 1900 gives 1904.
  uint32_t stride = (v.u32Width + 15) / 16 * 16;
  std::vector<uint8_t> plain(static_cast<size_t>(stride) * v.u32Height * 3 / 2);
  uint8_t* y = plain.data();
  uint8_t* vu = y + static_cast<size_t>(stride) * v.u32Height;
  // On failure nothing is compressed back into the frame.
  if (!SegDecompress(l, y, vu, stride)) return false;
  DrawPlain(t, y, vu, stride);
  return SegCompress(y, vu, stride, l);
}

}  // namespace

// Drops open jobs undrawn. The handle counter runs on, so handles from before the reset are not
// given out again at once.
void VgsResetAll() {
  std::lock_guard<std::mutex> lk(G().mu);
  G().jobs.clear();
}

int CountVgsJobs() {
  std::lock_guard<std::mutex> lk(G().mu);
  return static_cast<int>(G().jobs.size());
}

}  // namespace plat

using namespace plat;

extern "C" {

HI_S32 HI_MPI_VGS_BeginJob(VGS_HANDLE* h) {
  PLAT_ENTER_QUIET("HI_MPI_VGS_BeginJob");
  if (!h) return HI_ERR_VGS_NULL_PTR;
  std::lock_guard<std::mutex> lk(G().mu);
  // Limits open jobs, not tasks; a caller must end or cancel each one to free its place.
  if (G().jobs.size() >= 128) return HI_ERR_VGS_NOBUF;
  VGS_HANDLE id = G().next++;
  if (G().next <= 0) G().next = 1;
  // Creates the empty entry that later calls look up.
  G().jobs[id];
  *h = id;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VGS_AddCoverTaskArray(VGS_HANDLE h, const VGS_TASK_ATTR_S* task, const VGS_ADD_COVER_S covers[], HI_U32 n) {
  PLAT_ENTER_QUIET("HI_MPI_VGS_AddCoverTaskArray");
  if (!task || !covers) return HI_ERR_VGS_NULL_PTR;
  if (n == 0 || n > VGS_MAX_COVER_NUM) return HI_ERR_VGS_ILLEGAL_PARAM;
  // Plain and segment-compressed pictures only.
  for (const VIDEO_FRAME_INFO_S* f : {&task->stImgOut, &task->stImgIn}) {
    COMPRESS_MODE_E m = f->stVFrame.enCompressMode;
    if (m != COMPRESS_MODE_NONE && m != COMPRESS_MODE_SEG) return HI_ERR_VGS_NOT_SUPPORT;
  }
  // The input picture must be valid too, although covers are drawn into the output picture.
  if (!FrameOk(task->stImgOut) || !FrameOk(task->stImgIn)) return HI_ERR_VGS_ILLEGAL_PARAM;
  for (HI_U32 i = 0; i < n; ++i)
    if (!CoverOk(covers[i])) return HI_ERR_VGS_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lk(G().mu);
  auto it = G().jobs.find(h);
  if (it == G().jobs.end()) return HI_ERR_VGS_ILLEGAL_PARAM;
  // Copies the covers, so the caller may reuse its array after the call. A rejected task leaves
  // the job open with its earlier tasks.
  it->second.push_back(Task{*task, std::vector<VGS_ADD_COVER_S>(covers, covers + n)});
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VGS_AddCoverTask(VGS_HANDLE h, const VGS_TASK_ATTR_S* task, const VGS_ADD_COVER_S* cover) {
  return HI_MPI_VGS_AddCoverTaskArray(h, task, cover, 1);
}

// Takes the job out under the lock and draws after releasing it, so a long drawing does not block
// other jobs. The handle is spent whatever the result, even for an empty job.
HI_S32 HI_MPI_VGS_EndJob(VGS_HANDLE h) {
  PLAT_ENTER_QUIET("HI_MPI_VGS_EndJob");
  std::vector<Task> tasks;
  {
    std::lock_guard<std::mutex> lk(G().mu);
    auto it = G().jobs.find(h);
    if (it == G().jobs.end()) return HI_ERR_VGS_ILLEGAL_PARAM;
    tasks = std::move(it->second);
    G().jobs.erase(it);
  }
  if (tasks.empty()) return HI_ERR_VGS_BUF_EMPTY;
  // Tasks run in the order added. A failure stops the rest, but pictures already drawn keep their
  // covers.
  for (const Task& t : tasks) {
    if (!FrameOk(t.task.stImgOut)) return HI_ERR_VGS_ILLEGAL_PARAM;  // freed since it was added
    if (!Draw(t)) return HI_ERR_VGS_ILLEGAL_PARAM;  // a compressed picture that does not read back
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VGS_CancelJob(VGS_HANDLE h) {
  PLAT_ENTER_QUIET("HI_MPI_VGS_CancelJob");
  std::lock_guard<std::mutex> lk(G().mu);
  return G().jobs.erase(h) ? HI_SUCCESS : HI_ERR_VGS_ILLEGAL_PARAM;
}

}  // extern "C"
