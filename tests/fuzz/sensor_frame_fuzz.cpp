// libFuzzer target: sensor frames through the sensor library as the
// quorvanta driver uses it: the library configured by the driver's
// alg_do_config, a frame enrolled with quorv_EnrollByImage (and a shifted
// copy at the next index, forced when the library asks the finger to move),
// the template saved and loaded back through the driver's template calls,
// then a second frame checked against it by the enrolment's duplicate check
// (the template imported as the gallery) and identified through
// quorv_IdentifyByImage.
// Input: byte 0 picks the device (bits 0-1, see fuzz::Device) and the steps
// (bit 2: the shifted copy is enrolled too; bit 3: the second frame is
// enrolled against the imported gallery); bytes 1 and 2 are the shift's dx
// and dy (signed, within +-15); the rest is the first frame (cols x rows
// bytes, a shorter rest repeated to fill it) and, when longer than one
// frame, the second frame (the bytes after the first, repeated). Without
// them the second frame is the shifted copy.
// Every call must keep its documented results (never the bad-input code on
// a frame of the right size), an identification may name only the one
// template offered, and the library's heap blocks must all be returned when
// it is destroyed.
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

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A documented result of an enrolment or identification of a whole frame.
bool FrameResult(int r) { return r <= 0 && r >= QUORV_ERR_IDENTIFY_12 && r != QUORV_ERR_INPUT; }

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  const int dx = static_cast<int8_t>(data[1]) % 16;
  const int dy = static_cast<int8_t>(data[2]) % 16;
  const uint8_t *pixels = data + 3;
  const size_t n = size - 3;

  const int32_t blocks = ZqGetMallocCnts();
  quorvanta_ctx_t ctx{};
  fuzz::OpenLibrary(static_cast<fuzz::Device>(mode & 3), &ctx);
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
  int enrolled = Enrol(0, &first, &ctx) == 0 ? 1 : 0;
  if (mode & 4) enrolled += Enrol(1, &shifted, &ctx) == 0 ? 1 : 0;

  std::vector<uint8_t> item;
  if (enrolled > 0) {
    std::vector<uint8_t> buf(QUORVANTA_TPL_BUF_SIZE);
    Check(bq_sensor_save_template(buf.data()) == 0);
    quorvanta_tpl t{};
    const uint32_t len = buf[3] | buf[4] << 8 | buf[5] << 16 | static_cast<uint32_t>(buf[6]) << 24;
    item.assign(buf.begin(), buf.begin() + QUORVANTA_TPL_HEAD + len);
    Check(quorvanta_tpl_parse(item.data(), item.size(), &t) == 0);
    const quorvanta_tpl *list[] = {&t, nullptr};
    if (mode & 8) {
      // A new enrolment whose first capture is the second frame, with the
      // stored template as the gallery its duplicate check searches.
      Check(bq_sensor_template_import(list) == 0);
      quorv_ClearEnrollPara();
      Enrol(0, &second, &ctx);
    }
    // Identification of the second frame over the stored template.
    ctx.raw_image = second.data();
    uint32_t fid = 99;
    const int e = bq_sensor_identify_by_templates(list, &fid);
    Check(FrameResult(e));
    Check(e != 0 || fid == 0);
    Check(e == 0 || fid == 99);
  }
  fuzz::CloseLibrary();
  Check(ZqGetMallocCnts() == blocks);
  return 0;
}
