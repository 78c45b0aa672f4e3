// libFuzzer target: a stored template, damaged but passing the loader (its
// CRC recomputed), loaded as the quorvanta driver loads it beside the
// undamaged templates of two fingers, and scored by the real matcher. The
// templates are real ones: five presses of a synthetic finger each (A and
// B), enrolled through the sensor library configured by the driver's
// alg_do_config and saved by the driver's bq_sensor_save_template.
// Input: byte 0 the mode, then edits of 6 bytes each: a 32-bit offset into
// the blob, a count of bytes and the value written there (count 0 writes
// the value as a single byte; 1..255 fill that many bytes). Mode bits:
//   0     the CRC left as it is (else recomputed after the edits);
//   1     the driver's identification of the probe frame too;
//   2-3   the probe: a press of A, of B, of a third finger C, another of A;
//   4     the damaged template is a copy of B (else of A);
//   5-6   its position in the list (0, 1, 2; 3: no damaged template);
//   7     B listed before A.
// Checks: whatever loads must not break the matcher; the matcher over the
// loaded list agrees with the matcher over each template loaded alone (a
// match exactly when one of them matches, in a slot holding one that does,
// and the no-match outputs otherwise), and so does the driver's
// identification with the driver's verification by each template; the
// heap blocks are all returned.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drivers/quorvanta/quorvanta_tpl.h"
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

using fuzz::Check;
constexpr fuzz::Device kDevice = fuzz::Device::kBridge4842;

struct Seeds {
  std::vector<uint8_t> a, b;               // the two fingers' print items
  std::vector<uint8_t> probes[4];          // A, B, C, A again
  ST_SubTemplate *samples[4] = {};         // the probes' samples (kept over every input)
  int32_t blocks = 0;                      // heap blocks between inputs
};

const Seeds &Setup() {
  static Seeds *seeds = [] {
    auto *s = new Seeds;
    s->a = fuzz::FingerItem(kDevice, 0);
    s->b = fuzz::FingerItem(kDevice, 1);
    s->probes[0] = fuzz::FingerPress(kDevice, 0, 7, 3, -3, 0.0);
    s->probes[1] = fuzz::FingerPress(kDevice, 1, 7, -3, 3, 0.0);
    s->probes[2] = fuzz::FingerPress(kDevice, 2, 7, 0, 0, 0.0);
    s->probes[3] = fuzz::FingerPress(kDevice, 0, 9, -5, 4, 0.1);
    quorvanta_ctx_t ctx{};
    fuzz::OpenLibrary(kDevice, &ctx);
    // Each probe is identified by its own finger's template only.
    const quorvanta_tpl a = fuzz::Parse(s->a), b = fuzz::Parse(s->b);
    const quorvanta_tpl *list[] = {&a, &b, nullptr};
    const bool want[4][2] = {{true, false}, {false, true}, {false, false}, {true, false}};
    for (int p = 0; p < 4; ++p) {
      ctx.raw_image = s->probes[p].data();
      uint32_t fid = 99;
      std::vector<bool> alone;
      fuzz::CheckGalleryAgrees(list, &fid, &alone);
      Check(alone[0] == want[p][0] && alone[1] == want[p][1]);
      s->samples[p] = ZqCreateTemp();
      std::vector<uint8_t> img = s->probes[p];
      Check(ZqGetTemplate(img.data(), s->samples[p], nullptr) == 0);
    }
    fuzz::CloseLibrary();
    s->blocks = ZqGetMallocCnts();
    return s;
  }();
  return *seeds;
}

// The matcher on `sample` over the templates now in the library's slots;
// *slot gets the slot it names.
int Match(const ST_SubTemplate *sample, uint16_t *slot) {
  *slot = 0x5A5A;
  int16_t upd = 0x5A;
  ST_FullHMatrix H{};
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  const int r = ZqVerifyByTemplate(sample, slot, &upd, &H, 0);
  Check(r <= 0 && r >= -7);
  if (r == 0) {
    Check(upd == 0 || upd == 1);
  } else {
    Check(*slot == QUORV_NO_FINGER && upd == 0);
  }
  return r;
}

// The matcher over the templates of `list` imported together (slots 1 on,
// as the enrolment's gallery) agrees with the matcher over each of them
// imported alone.
void CheckScoresAgree(const ST_SubTemplate *sample, const quorvanta_tpl *const *list) {
  std::vector<bool> loads, matches;
  for (size_t i = 0; list[i] != nullptr; ++i) {
    const quorvanta_tpl *one[] = {list[i], nullptr};
    loads.push_back(bq_sensor_template_import(one) == 0);
    uint16_t slot = 0;
    const int r = Match(sample, &slot);
    Check(r != 0 || (loads.back() && slot == 1));
    matches.push_back(r == 0);
  }
  bool all = true, any = false;
  for (size_t i = 0; i < loads.size(); ++i) {
    all = all && loads[i];
    any = any || matches[i];
  }
  Check((bq_sensor_template_import(list) == 0) == all);
  uint16_t slot = 0;
  const int r = Match(sample, &slot);
  Check((r == 0) == any);
  if (r != 0) return;
  // A template that does not load leaves its slot to the next one.
  uint16_t next = 1;
  for (size_t i = 0; i < loads.size(); ++i) {
    if (!loads[i]) continue;
    if (next == slot) {
      Check(matches[i]);
      return;
    }
    ++next;
  }
  Check(false);  // a slot that holds no template of the list
}

std::vector<uint8_t> Item(const std::vector<uint8_t> &blob, uint8_t type) {
  std::vector<uint8_t> item(QUORVANTA_TPL_HEAD);
  quorvanta_tpl_write_head(item.data(), 0, type, static_cast<uint32_t>(blob.size()));
  item.insert(item.end(), blob.begin(), blob.end());
  return item;
}

}  // namespace

// The fingers and the start-up checks take seconds, more on a loaded
// machine: before the first input, outside its time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Seeds &seeds = Setup();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const int probe = (mode >> 2) & 3;
  const std::vector<uint8_t> &source = mode & 16 ? seeds.b : seeds.a;
  std::vector<uint8_t> blob(source.begin() + QUORVANTA_TPL_HEAD, source.end());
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
  const std::vector<uint8_t> damaged = Item(blob, source[2]);
  const quorvanta_tpl d = fuzz::Parse(damaged), a = fuzz::Parse(seeds.a),
                      b = fuzz::Parse(seeds.b);
  std::vector<const quorvanta_tpl *> list = {mode & 128 ? &b : &a, mode & 128 ? &a : &b};
  const int at = (mode >> 5) & 3;
  if (at < 3) list.insert(list.begin() + at, &d);
  list.push_back(nullptr);

  quorvanta_ctx_t ctx{};
  fuzz::OpenLibrary(kDevice, &ctx);
  CheckScoresAgree(seeds.samples[probe], list.data());
  if (mode & 2) {
    std::vector<uint8_t> frame = seeds.probes[probe];
    ctx.raw_image = frame.data();
    uint32_t fid = 99;
    fuzz::CheckGalleryAgrees(list.data(), &fid);
  }
  fuzz::CloseLibrary();
  Check(ZqGetMallocCnts() == seeds.blocks);
  return 0;
}
