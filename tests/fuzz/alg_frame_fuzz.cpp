// libFuzzer target: a 96 x 96 sensor frame through the algorithm library as
// the product drives it: extraction, enrolment of the sample into one finger
// (and, when asked, of a shifted copy's sample), then identification of each
// sample. Input: the frame's 9216 bytes (a shorter input is repeated to fill
// it), then optional bytes: the shift's dx and dy (signed, within +-15) and
// the mode (bit 0: the driver's fixed quality bytes instead of a fresh
// measurement; bit 1: the shifted copy too, which doubles the run; bit 2: a
// second frame, the bytes after the mode repeated to fill it, identified
// against the enrolled finger: another press of a finger scores in the
// middle, where the keypoint recall runs). Every call must keep its
// documented results, an identification may name only the one finger
// enrolled, and the library's heap blocks must all be returned when it is
// torn down.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/check.h"
#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqEnrollByTemplate.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVerifyByTemplate.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/zq_alg_state.h"
#include "src/image/ZqMemoryManager.h"

namespace {

constexpr int kSide = 96;
constexpr size_t kFrame = kSide * kSide;
constexpr uint16_t kNoFinger = 255;

using fuzz::Check;

// The driver's configuration on the product's sensor, the state made afresh.
void SetUp() {
  zq_test::ResetAlgorithmState();
  ZqVerifyByTemplateResetForTest();
  ZqSetSensorColRow(kSide, kSide);
  ZqSetAlgFarLevel(14);
  ZqSetUpdateTemplateFarLevel(16);
  ZqSetForeignBodyTest(1);
  ZqSetAlgMaxTplCnt(96);
  ZqSetFpEnrollMaxTplCnt(48);
  Check(ZqInitAlgorithm() == 0);
}

void TearDown() {
  ZqDestroyIntiAlg();
  ZqVerifyByTemplateResetForTest();
  zq_test::ResetAlgorithmState();
}

// The frame moved by (dx, dy), uncovered pixels white (no finger).
std::vector<uint8_t> Shifted(const std::vector<uint8_t> &frame, int dx, int dy) {
  std::vector<uint8_t> out(kFrame, 255);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int sx = x - dx, sy = y - dy;
      if (sx >= 0 && sx < kSide && sy >= 0 && sy < kSide) out[y * kSide + x] = frame[sy * kSide + sx];
    }
  }
  return out;
}

// Extraction into a new sample; NULL (nothing held) when it fails. The image
// is a copy: extraction works on it in place.
ST_SubTemplate *Extract(std::vector<uint8_t> img, const uint8_t *quality) {
  ST_SubTemplate *s = ZqCreateTemp();
  Check(s != nullptr);
  const int32_t r = ZqGetTemplate(img.data(), s, quality);
  if (r == 0) return s;
  Check(r < 0);
  ZqReleaseTemp(s);
  return nullptr;
}

void Identify(const ST_SubTemplate *s, bool enrolled) {
  uint16_t fid = 0x5A5A;
  int16_t upd = 0x5A;
  ST_FullHMatrix H{};
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  const int r = ZqVerifyByTemplate(s, &fid, &upd, &H, 0);
  Check(r <= 0 && r >= -7);
  if (r == 0) {
    Check(enrolled && fid == 0 && (upd == 0 || upd == 1));
  } else {
    Check(fid == kNoFinger && upd == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> frame(kFrame);
  for (size_t i = 0; i < kFrame; ++i) frame[i] = data[i % size];
  const uint8_t *tail = size > kFrame ? data + kFrame : nullptr;
  const size_t extra = size > kFrame ? size - kFrame : 0;
  const int dx = extra > 0 ? static_cast<int8_t>(tail[0]) % 16 : 3;
  const int dy = extra > 1 ? static_cast<int8_t>(tail[1]) % 16 : -2;
  static const uint8_t kQuality[4] = {80, 95, 70, 3};
  const uint8_t mode = extra > 2 ? tail[2] : 0;
  const uint8_t *quality = (mode & 1) ? kQuality : nullptr;

  const int32_t blocks = ZqGetMallocCnts();
  SetUp();
  ST_SubTemplate *a = Extract(frame, quality);
  ST_SubTemplate *b = (mode & 2) ? Extract(Shifted(frame, dx, dy), quality) : nullptr;

  gQuorvActionMode = QUORV_ACTION_ENROLL;
  int16_t count = 0;
  for (const ST_SubTemplate *s : {a, b}) {
    if (s == nullptr) continue;
    uint8_t out = 0xA5;
    const int r = ZqEnrollByTemplate(s, 0, count, &out);
    Check(r == 0 || r == -2);
    if (r == 0) ++count;
  }
  Check(ZqGetSubtemplatesNum(0) == count);
  if (count > 0) Check(ZqSetTplValidFlag(0) == 0);

  ST_SubTemplate *c = nullptr;
  if ((mode & 4) && extra > 3) {
    std::vector<uint8_t> other(kFrame);
    for (size_t i = 0; i < kFrame; ++i) other[i] = tail[3 + i % (extra - 3)];
    c = Extract(other, quality);
  }
  for (const ST_SubTemplate *s : {a, b, c}) {
    if (s != nullptr) Identify(s, count > 0);
  }
  ZqReleaseTemp(a);
  ZqReleaseTemp(b);
  ZqReleaseTemp(c);
  Check(ZqDelTpl(0) == 0);
  Check(ZqGetSubtemplatesNum(0) == 0);
  TearDown();
  Check(ZqGetMallocCnts() == blocks);
  return 0;
}
