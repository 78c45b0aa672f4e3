// libFuzzer target: a stored template, damaged but passing the loader (its
// CRC recomputed), loaded as the quorvanta driver loads it and scored by the
// real matcher. The template is a real one: five presses of a synthetic
// finger enrolled through the sensor library, configured by the driver's
// alg_do_config, and saved by the driver's bq_sensor_save_template. Input:
// byte 0 the mode (bit 0: the CRC left as it is; bit 1: the driver's
// gallery identification of a frame, else the matcher called directly on
// the probe's sample with the template imported into the library's slots;
// bit 2: the damaged template after the good one instead of before), then
// edits of 6 bytes each: a 32-bit offset into the blob, a count of bytes
// and the value written there (count 0 writes the value as a single byte;
// 1..255 fill that many bytes).
// Whatever loads must not break the matcher; an identification names only
// a template of the list; the undamaged copy of the template, offered
// beside the damaged one, answers for the probe (a press of the same
// finger) unless the damaged one does; the heap blocks are all returned.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drivers/quorvanta/quorvanta_tpl.h"
#include "fingers/synth_fingers.h"
#include "framework/quorvanta_ctx.h"
#include "fuzz/sensorlib_setup.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/ZqAlg/ZqCrc16.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/ZqAlg/ZqVerifyByTemplate.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/image/ZqMemoryManager.h"

namespace {

constexpr int kSide = 96;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Seeds {
  std::vector<uint8_t> blob;   // the stored template, without its head
  uint8_t type = 0;
  std::vector<uint8_t> probe;  // another press of the finger: matches the template
  ST_SubTemplate *sample = nullptr;  // the probe's sample (kept over every input)
  int32_t blocks = 0;  // heap blocks between inputs
};

std::vector<uint8_t> Press(const fingers::MasterFinger &m, int press, double dx, double dy) {
  return fingers::FullContactPress(m, press, dx, dy, 0.0, kSide, kSide).frame.gray;
}

const Seeds &Setup() {
  static Seeds *seeds = [] {
    auto *s = new Seeds;
    const fingers::MasterFinger master = fingers::MakeMaster(fingers::PopulationFinger(43, 0));
    quorvanta_ctx_t ctx{};
    fuzz::OpenLibrary(fuzz::Device::kBridge4842, &ctx);
    quorv_ClearEnrollPara();
    const double offsets[][2] = {{0, 0}, {8, 0}, {-8, 0}, {0, 8}, {0, -8}};
    uint8_t index = 0;
    for (int i = 0; i < 5; ++i) {
      std::vector<uint8_t> f = Press(master, i, offsets[i][0], offsets[i][1]);
      int r = quorv_EnrollByImage(0, index, f.data());
      uint8_t out = 0;
      if (r == QUORV_ERR_MUST_MOVE) r = quorv_ForceEnroll(0, index, &out);
      if (r == 0) ++index;
    }
    Check(index >= 3);
    std::vector<uint8_t> buf(QUORVANTA_TPL_BUF_SIZE);
    Check(bq_sensor_save_template(buf.data()) == 0);
    const uint32_t len = buf[3] | buf[4] << 8 | buf[5] << 16 | static_cast<uint32_t>(buf[6]) << 24;
    s->type = buf[2];
    s->blob.assign(buf.begin() + QUORVANTA_TPL_HEAD, buf.begin() + QUORVANTA_TPL_HEAD + len);
    s->probe = Press(master, 7, 3, -3);
    s->sample = ZqCreateTemp();
    std::vector<uint8_t> img = s->probe;
    Check(ZqGetTemplate(img.data(), s->sample, nullptr) == 0);
    fuzz::CloseLibrary();
    s->blocks = ZqGetMallocCnts();
    return s;
  }();
  return *seeds;
}

std::vector<uint8_t> Item(const std::vector<uint8_t> &blob, uint8_t type) {
  std::vector<uint8_t> item(QUORVANTA_TPL_HEAD);
  quorvanta_tpl_write_head(item.data(), 0, type, static_cast<uint32_t>(blob.size()));
  item.insert(item.end(), blob.begin(), blob.end());
  return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Seeds &seeds = Setup();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> blob = seeds.blob;
  for (size_t i = 1; i + 5 < size; i += 6) {
    const uint32_t off = data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                         static_cast<uint32_t>(data[i + 3]) << 24;
    const size_t at = off % blob.size();
    const size_t count = data[i + 4] == 0 ? 1 : data[i + 4];
    for (size_t k = 0; k < count && at + k < blob.size(); ++k) blob[at + k] = data[i + 5];
  }
  if (!(mode & 1)) {
    const size_t n = blob.size() - 2;
    const uint16_t crc = ZqCalCrc16(blob.data(), static_cast<uint32_t>(n));
    blob[n] = static_cast<uint8_t>(crc);
    blob[n + 1] = static_cast<uint8_t>(crc >> 8);
  }
  const std::vector<uint8_t> damaged = Item(blob, seeds.type);
  const std::vector<uint8_t> good = Item(seeds.blob, seeds.type);
  quorvanta_tpl d{}, g{};
  Check(quorvanta_tpl_parse(damaged.data(), damaged.size(), &d) == 0);
  Check(quorvanta_tpl_parse(good.data(), good.size(), &g) == 0);
  const bool good_first = (mode & 4) != 0;
  const quorvanta_tpl *list[] = {good_first ? &g : &d, good_first ? &d : &g, nullptr};

  quorvanta_ctx_t ctx{};
  fuzz::OpenLibrary(fuzz::Device::kBridge4842, &ctx);
  std::vector<uint8_t> frame = seeds.probe;
  ctx.raw_image = frame.data();
  if (mode & 2) {
    // The driver's gallery identification of the probe frame.
    uint32_t fid = 99;
    const int e = bq_sensor_identify_by_templates(list, &fid);
    Check(e == 0 && fid <= 1);
  } else {
    // The two templates in the library's slots (1 and 2, as the enrolment's
    // gallery), then the matcher on the probe's sample.
    const int loaded = bq_sensor_template_import(list);
    uint16_t fid = 0x5A5A;
    int16_t upd = 0x5A;
    ST_FullHMatrix H{};
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    const int r = ZqVerifyByTemplate(seeds.sample, &fid, &upd, &H, 0);
    Check(r <= 0 && r >= -7);
    if (r == 0) {
      Check((fid == 1 || fid == 2) && (upd == 0 || upd == 1));
      // A refused damaged template leaves the good one in slot 1.
      Check(loaded == 0 || fid == 1);
    } else {
      Check(fid == QUORV_NO_FINGER && upd == 0);
    }
  }
  fuzz::CloseLibrary();
  Check(ZqGetMallocCnts() == seeds.blocks);
  return 0;
}
