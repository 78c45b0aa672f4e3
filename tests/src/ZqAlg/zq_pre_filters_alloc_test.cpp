// The pre-filters with one heap block refused and every later one granted:
// a step that went on without its block would answer success or crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/ZqAlg/ZqPreFilters.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/heap_failure_at.h"
#include "src/image/ZqMemoryManager.h"
#include "zq_finger_image.h"

namespace {

using testing_support::HeapFailureAt;
using testing_support::Refuse;

// The answers of op with block k alone refused, for k = 0, 1, ... up to the
// first k op no longer reaches, with repeats dropped: one answer per step,
// whatever the number of blocks a step takes. Every run leaves no block
// behind.
std::vector<int32_t> AnswersWithOneBlockRefused(const std::function<int32_t()> &op) {
  std::vector<int32_t> answers;
  for (int k = 0; k < 200; ++k) {
    const int32_t blocks = ZqGetMallocCnts();
    HeapFailureAt fail(k, Refuse::kOnlyThatOne);
    const int32_t ret = op();
    EXPECT_EQ(ZqGetMallocCnts(), blocks) << "block " << k;
    if (!fail.Fired()) return answers;
    if (answers.empty() || answers.back() != ret) answers.push_back(ret);
  }
  ADD_FAILURE() << "more than 200 blocks";
  return answers;
}

TEST(PreFiltersAllocTest, EachRefusedBlockGivesItsStepsCode) {
  ZqAlgSettingsResetForTest();
  const int rows = 64, cols = 80;
  ZqSetSensorColRow(cols, rows);
  const std::vector<uint8_t> finger = zq_test::FingerImage(rows, cols);
  std::vector<uint8_t> img, out(rows * cols);
  std::vector<uint16_t> raw(finger.begin(), finger.end());
  for (uint16_t &v : raw) v = static_cast<uint16_t>(900 + 10 * v);
  auto fresh = [&] {
    img = finger;
    return img.data();
  };
  // The stretches: work blocks -2, 3 x 3 box -3, 5 x 5 box -4, equalisation
  // -2, blur -5.
  const std::vector<int32_t> stretch = {-2, -3, -4, -2, -5};
  struct Case {
    const char *name;
    std::function<int32_t()> op;
    std::vector<int32_t> want;
  } cases[] = {
      {"ZqBadPixRepair", [&] { return ZqBadPixRepair(fresh(), cols, rows); }, {-2}},
      {"ZqNonLinearStretch_U8",
       [&] { return ZqNonLinearStretch_U8(fresh(), rows, cols, out.data()); }, stretch},
      {"ZqNonLinearStretch", [&] { return ZqNonLinearStretch(raw.data(), rows, cols, out.data()); },
       stretch},
      // Work blocks, mean removal, forward FFT, inverse FFT.
      {"ZqRootFilter", [&] { return ZqRootFilter(fresh(), cols, rows, 3, out.data()); },
       {-2, -3, -4, -6}},
      // Smoothing, work block, box mean, local stretch.
      {"ZqImageSmooth", [&] { return ZqImageSmooth(fresh(), rows, cols, out.data()); },
       {-2, -3, -4, -5}},
      // 80 columns in 12 tiles: a padded copy.
      {"ZqImgAdaptHisteq",
       [&] { return ZqImgAdaptHisteq(fresh(), cols, rows, 0, 255, 12, 0.01f, 8, 256); }, {-2}},
      // 80 x 64 in 8 x 8 tiles: equalised in place, no copy; the one block
      // is the equaliser's own, whose failure is not checked.
      {"ZqImgAdaptHisteq, whole tiles",
       [&] { return ZqImgAdaptHisteq(fresh(), cols, rows, 0, 255, 8, 0.01f, 8, 256); }, {0}},
      // 1 when the image changed. Its three work blocks: untouched; the
      // quality scorer's: its failure is not checked, the smoothing runs;
      // the flags': untouched; the smoothing's: the later steps still run.
      {"ZqforUserSpa",
       [&] {
         ZqforUserSpa(fresh(), cols, rows);
         return int32_t{img != finger};
       },
       {0, 1, 0, 1}},
  };
  for (const Case &c : cases) EXPECT_EQ(AnswersWithOneBlockRefused(c.op), c.want) << c.name;
}

}  // namespace
