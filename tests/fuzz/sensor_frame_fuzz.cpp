// libFuzzer target: sensor frames through the sensor library as the
// quorvanta driver uses it: the library configured by the driver's
// alg_do_config, a frame enrolled with quorv_EnrollByImage (and a shifted
// copy at the next index, forced when the library asks the finger to move),
// the template saved by the driver (A), and beside it the template of a
// synthetic finger enrolled on the same device (B). Then the driver's
// identification of the frames over the list B, A, B, and a second frame
// checked by the enrolment's duplicate check with the templates imported as
// its gallery.
// Input: byte 0 picks the device (bits 0-1, see fuzz::Device) and the steps
// (bit 2: the shifted copy is enrolled too; bit 3: the duplicate checks);
// bytes 1 and 2 are the shift's dx and dy (signed, within +-15); the rest is
// the first frame (cols x rows bytes, a shorter rest repeated to fill it)
// and, when longer than one frame, the second frame (the bytes after the
// first, repeated). Without them the second frame is the shifted copy.
// Checks, from what the driver and the library promise:
// - every call keeps its documented results (never the bad-input code on a
//   frame of the right size);
// - on each device, before any input, a second press of B's finger is
//   identified by B and refused as its duplicate, and a press of a third
//   finger is neither (what a wrong answer of the library shows on);
// - the identification of a frame over B, A, B agrees with the verification
//   of the frame by A and by B on their own: it matches exactly when one of
//   them does and names a list index holding a template that does;
// - the duplicate check over the gallery B, A, B refuses a frame exactly
//   when its check against A alone or against B alone refuses it, and
//   otherwise ends the enrolment as both of those do;
// - the library's heap blocks are all returned when it is destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drivers/quorvanta/quorvanta_tpl.h"
#include "framework/quorvanta_ctx.h"
#include "fuzz/sensorlib_setup.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using fuzz::Check;
using fuzz::FrameResult;

// The frame moved by (dx, dy), uncovered pixels white (no finger).
std::vector<uint8_t> Shifted(const std::vector<uint8_t> &frame, int cols, int rows, int dx,
                             int dy) {
  std::vector<uint8_t> out(frame.size(), 255);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const int sx = x - dx, sy = y - dy;
      if (sx >= 0 && sx < cols && sy >= 0 && sy < rows) out[y * cols + x] = frame[sy * cols + sx];
    }
  }
  return out;
}

// The driver's enrolment of one capture at `index`: a request to move is
// answered by forcing the frame in, as the driver does at its first stages.
int Enrol(uint8_t index, std::vector<uint8_t> *frame, quorvanta_ctx_t *ctx) {
  ctx->raw_image = frame->data();
  int r = quorv_EnrollByImage(0, index, ctx->raw_image);
  Check(FrameResult(r));
  if (r == QUORV_ERR_MUST_MOVE) {
    uint8_t out = 0xA5;
    r = quorv_ForceEnroll(0, index, &out);
    Check(FrameResult(r));
  }
  return r;
}

// The first capture of a new enrolment whose duplicate check searches the
// templates of `list` (imported as the driver imports a gallery).
int EnrolAgainst(const quorvanta_tpl *const *list, std::vector<uint8_t> *frame,
                 quorvanta_ctx_t *ctx) {
  Check(bq_sensor_template_import(list) == 0);
  quorv_ClearEnrollPara();
  ctx->raw_image = frame->data();
  const int r = quorv_EnrollByImage(0, 0, ctx->raw_image);
  Check(FrameResult(r));
  return r;
}

// B, the other finger's template, per device (made once, at start-up),
// after the checks of the library's answers on real presses: a second press
// of B's finger is identified by B and refused as its duplicate, a press of
// a third finger is neither.
const std::vector<uint8_t> &Other(fuzz::Device device) {
  static std::vector<uint8_t> *items[4] = {};
  auto &item = items[static_cast<int>(device)];
  if (item != nullptr) return *item;
  item = new std::vector<uint8_t>(fuzz::FingerItem(device, 1));
  quorvanta_ctx_t ctx{};
  fuzz::OpenLibrary(device, &ctx);
  const quorvanta_tpl b = fuzz::Parse(*item);
  const quorvanta_tpl *only_b[] = {&b, nullptr};
  for (int finger : {1, 2}) {
    std::vector<uint8_t> press = fuzz::FingerPress(device, finger, 8, 4, -3, 0.05);
    ctx.raw_image = press.data();
    uint32_t fid = 99;
    const int e = fuzz::CheckGalleryAgrees(only_b, &fid);
    Check(finger == 1 ? e == 0 && fid == 0 : e != 0);
    const int r = EnrolAgainst(only_b, &press, &ctx);
    Check((r == QUORV_ERR_ENROLLED) == (finger == 1));
  }
  fuzz::CloseLibrary();
  return *item;
}

}  // namespace

// The other finger of every device and the checks on its presses take
// seconds, more on a loaded machine: before the first input, outside its
// time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  for (int d = 0; d < 4; ++d) Other(static_cast<fuzz::Device>(d));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  const int dx = static_cast<int8_t>(data[1]) % 16;
  const int dy = static_cast<int8_t>(data[2]) % 16;
  const uint8_t *pixels = data + 3;
  const size_t n = size - 3;
  const auto device = static_cast<fuzz::Device>(mode & 3);
  const std::vector<uint8_t> &other = Other(device);

  const int32_t blocks = ZqGetMallocCnts();
  quorvanta_ctx_t ctx{};
  fuzz::OpenLibrary(device, &ctx);
  const int cols = ctx.sensor_info.sensor.cols, rows = ctx.sensor_info.sensor.rows;
  const size_t bytes = static_cast<size_t>(cols) * rows;
  std::vector<uint8_t> first(bytes);
  for (size_t i = 0; i < bytes; ++i) first[i] = pixels[i % n];
  std::vector<uint8_t> shifted = Shifted(first, cols, rows, dx, dy);
  std::vector<uint8_t> second = shifted;
  if (n > bytes) {
    for (size_t i = 0; i < bytes; ++i) second[i] = pixels[bytes + i % (n - bytes)];
  }

  // The enrolment: the first capture, then the shifted copy when asked.
  quorv_ClearEnrollPara();
  const int r0 = Enrol(0, &first, &ctx);
  const int r1 = mode & 4 ? Enrol(1, &shifted, &ctx) : QUORV_ERR_ALGORITHM;

  if (r0 == 0 || r1 == 0) {
    const std::vector<uint8_t> item = fuzz::SavedItem();
    const quorvanta_tpl a = fuzz::Parse(item), b = fuzz::Parse(other);
    const quorvanta_tpl *gallery[] = {&b, &a, &b, nullptr};
    const quorvanta_tpl *only_a[] = {&a, nullptr};
    const quorvanta_tpl *only_b[] = {&b, nullptr};

    // Identification of each frame over B, A, B.
    for (std::vector<uint8_t> *f : {&first, &second}) {
      ctx.raw_image = f->data();
      uint32_t fid = 99;
      fuzz::CheckGalleryAgrees(gallery, &fid);
    }

    if (mode & 8) {
      // The duplicate check of the second frame over the gallery agrees
      // with its checks against each template alone.
      const int ra = EnrolAgainst(only_a, &second, &ctx);
      const int rb = EnrolAgainst(only_b, &second, &ctx);
      const int rg = EnrolAgainst(gallery, &second, &ctx);
      if (ra == QUORV_ERR_ENROLLED || rb == QUORV_ERR_ENROLLED) {
        Check(rg == QUORV_ERR_ENROLLED);
      } else {
        Check(rg == ra && rg == rb);
      }
    }
  }
  fuzz::CloseLibrary();
  Check(ZqGetMallocCnts() == blocks);
  return 0;
}

