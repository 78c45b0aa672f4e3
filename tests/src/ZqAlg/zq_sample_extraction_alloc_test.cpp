// Refused allocations in the image checks, the pre-filters and sample
// extraction: each reports its code and leaves no block behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <vector>

#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqImageChecks.h"
#include "src/ZqAlg/ZqPreFilters.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/features/ZqAlgMode.h"
#include "src/features/ZqMatchCheck.h"
#include "src/image/ZqImage.h"
#include "src/heap_failure_at.h"
#include "src/image/ZqMemoryManager.h"
#include "zq_finger_image.h"

namespace {

using testing_support::HeapFailureAt;

// Runs op with heap allocation k refused, k = 0, 1, ... 63, then in steps
// of an eighth (the detector allocates thousands of blocks), until op no longer
// reaches it; each run must give okCode (a step whose failure is ignored)
// or one of `codes`, and leave no block behind once `after` has released
// what a success hands to the caller.
void SweepFailures(const char *name, const std::function<int32_t()> &op, int32_t okCode,
                   std::vector<int32_t> codes, const std::function<void()> &after = [] {},
                   testing_support::Refuse refuse = testing_support::Refuse::kFromThereOn) {
  codes.push_back(okCode);
  for (int k = 0; k < 1000000; k += k < 64 ? 1 : k / 8) {
    const int32_t blocks = ZqGetMallocCnts();
    int32_t ret;
    bool fired;
    {
      HeapFailureAt fail(k, refuse);
      ret = op();
      fired = fail.Fired();
    }
    after();
    EXPECT_EQ(ZqGetMallocCnts(), blocks) << name << " failing at " << k;
    if (!fired) {
      EXPECT_EQ(ret, okCode) << name;
      return;
    }
    EXPECT_NE(std::find(codes.begin(), codes.end(), ret), codes.end())
        << name << " failing at " << k << " gave " << ret;
  }
  ADD_FAILURE() << name << " never ran without a refusal";
}

// The heap blocks one run of op takes: the first k whose refusal alone the
// run no longer reaches.
int BlocksTaken(const std::function<int32_t()> &op, const std::function<void()> &after) {
  auto reaches = [&](int k) {
    HeapFailureAt fail(k, testing_support::Refuse::kOnlyThatOne);
    op();
    const bool fired = fail.Fired();
    after();
    return fired;
  };
  int lo = 0, hi = 64;
  while (reaches(hi)) lo = hi, hi *= 2;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (reaches(mid) ? lo : hi) = mid;
  }
  return hi;
}

TEST(SampleExtractionAllocTest, ChecksAndFiltersReportRefusedMemory) {
  ZqAlgSettingsResetForTest();
  const std::vector<uint8_t> finger = zq_test::FingerImage(64, 80);
  std::vector<uint8_t> img, out(64 * 80);
  std::vector<uint16_t> raw(64 * 80);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint16_t>(900 + finger[i] * 10);
  auto fresh = [&] { img = finger; return img.data(); };
  SweepFailures("ZqErosion", [&] { return ZqErosion(fresh(), 80, 64, 2); }, 0, {-2});
  SweepFailures("ZqLogoImageEnhance", [&] { return ZqLogoImageEnhance(fresh(), 80, 64); }, 0,
                {-2, -3});
  SweepFailures("ZqWetImageAreaPercent", [&] { return ZqWetImageAreaPercent(fresh(), 80, 64); },
                0, {-1, -2});
  SweepFailures("ZqBadPixselDetect",
                [&] { return ZqBadPixselDetect(fresh(), 64, 80, out.data()); }, 0, {-2, -3});
  uint8_t area = 0;
  SweepFailures("ZqGetWhiteAbnormal",
                [&] { return ZqGetWhiteAbnormal(fresh(), 80, 64, 200, 250, &area); }, 0, {-2, -3});
  SweepFailures("ZqBadPixRepair", [&] { return ZqBadPixRepair(fresh(), 80, 64); }, 0, {-2});
  SweepFailures("ZqNonLinearStretch_U8",
                [&] { return ZqNonLinearStretch_U8(fresh(), 64, 80, out.data()); }, 9,
                {-2, -3, -4, -5});
  SweepFailures("ZqNonLinearStretch",
                [&] { return ZqNonLinearStretch(raw.data(), 64, 80, out.data()); }, 9,
                {-2, -3, -4, -5});
  SweepFailures("ZqRootFilter", [&] { return ZqRootFilter(fresh(), 80, 64, 3, out.data()); }, 0,
                {-2, -3, -4, -6});
  SweepFailures("ZqImgAdaptHisteq",
                [&] { return ZqImgAdaptHisteq(fresh(), 80, 64, 0, 255, 12, 0.01f, 8, 256); }, 0,
                {-2});
}

TEST(SampleExtractionAllocTest, ExtractionFreesEverythingOnEveryFailure) {
  ZqAlgSettingsResetForTest();
  ZqAlgModeResetForTest();
  ASSERT_EQ(ZqInitAlgorithm(), 0);
  ZqAlgBadPixBitRefSet(1);
  ZqSetImageStretch(1);
  ST_SubTemplate *s = ZqCreateTemp();
  ASSERT_NE(s, nullptr);
  const std::vector<uint8_t> finger = zq_test::FingerImage(96, 96, 7);
  std::vector<uint8_t> img;
  const uint8_t quality[4] = {70, 90, 60, 0};
  const auto extract = [&] {
    img = finger;
    const int32_t ret = ZqGetTemplate(img.data(), s, quality);
    if (ret != 0) {
      EXPECT_EQ(s->pTemplateFeature, nullptr);
      EXPECT_EQ(s->featBufSize, 0u);
    } else {
      EXPECT_NE(s->pTemplateFeature, nullptr);
      EXPECT_GT(s->nFeatureNum[0] + s->nFeatureNum[1], 0);
    }
    return ret;
  };
  // The feature block of a success belongs to the sample.
  const auto release = [&] {
    ZqSafeFree(s->pTemplateFeature);
    s->pTemplateFeature = nullptr;
  };
  SweepFailures("ZqGetTemplate", extract, 0, {-2, -3}, release);
  // One block refused, the later ones granted: a step that went on without
  // its block would show here. Without the stretch, every block up to the
  // extraction's work areas is refused in turn, one at a time.
  ZqSetImageStretch(0);
  SweepFailures("ZqGetTemplate, one block", extract, 0, {-2, -3}, release,
                testing_support::Refuse::kOnlyThatOne);
  // Block k refused alone, k = 0 .. 19, without the bad-pixel map: the
  // first twelve are the extraction's own (six work areas, then images A,
  // B and the enlargement L, header and pixels each), checked before any
  // step runs, also L in the modes that never read it. Then mode 1 runs the
  // flag step (six blocks, fatal) and the smoothing (whose refusal is
  // ignored); mode 4 the normalisation (two, fatal), the smoothing (four,
  // ignored) and the contrast step (fatal).
  ZqAlgBadPixBitRefSet(0);
  const struct {
    uint8_t mode;
    int32_t codes[20];
  } steps[] = {
      {1, {-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, 0, 0}},
      {4, {-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, 0, 0, 0, 0, -2, -2}},
  };
  for (const auto &row : steps) {
    ZqSetAlgoMode(row.mode);
    for (int k = 0; k < 20; ++k) {
      const int32_t blocks = ZqGetMallocCnts();
      int32_t ret;
      {
        HeapFailureAt fail(k, testing_support::Refuse::kOnlyThatOne);
        ret = extract();
      }
      release();
      EXPECT_EQ(ret, row.codes[k]) << "mode " << int{row.mode} << ", block " << k;
      EXPECT_EQ(ZqGetMallocCnts(), blocks);
    }
  }
  // The last blocks, from the end back: the bit image's (a refusal there
  // is ignored), the sample's feature block and the detector's second array
  // (each fatal, -2), then the detector's blocks before its arrays exist
  // (no keypoints: -3, the slide extraction -1). A bright-dot lattice has
  // keypoints of one kind only, so the detector's first array is empty when
  // its second is refused: a refusal all the same, not a press without
  // keypoints. A success always has keypoints.
  std::vector<uint8_t> dots(96 * 96, 60);
  for (int y = 4; y < 96; y += 8)
    for (int x = 4; x < 96; x += 8) dots[y * 96 + x] = 200;
  for (size_t i = 0; i < dots.size(); ++i) dots[i] = static_cast<uint8_t>(dots[i] + i * 7919 % 13);
  ZqAlgInfoSet(29, 0.002f);
  ZqSetAlgoMode(1);
  ZqSpaFilterEn(0);
  const auto keptOnSuccess = [&](int32_t ret) {
    if (ret == 0) {
      EXPECT_NE(s->pTemplateFeature, nullptr);
      EXPECT_GT(s->nFeatureNum[0] + s->nFeatureNum[1], 0);
    } else {
      EXPECT_EQ(s->pTemplateFeature, nullptr);
    }
    return ret;
  };
  const std::function<int32_t()> full = [&] {
    img = dots;
    const int32_t ret = keptOnSuccess(ZqGetTemplate(img.data(), s, quality));
    if (ret == 0) {
      EXPECT_EQ(s->nFeatureNum[0], 0);  // the lattice: keypoints of one kind
    }
    return ret;
  };
  const std::function<int32_t()> slide = [&] {
    img = finger;
    return keptOnSuccess(ZqGetTemplateForEnroll(img.data(), s));
  };
  const struct {
    const char *name;
    const std::function<int32_t()> *op;
    int32_t noKeypoints;
  } ends[] = {{"ZqGetTemplate", &full, -3}, {"ZqGetTemplateForEnroll", &slide, -1}};
  for (const auto &e : ends) {
    SCOPED_TRACE(e.name);
    const int n = BlocksTaken(*e.op, release);
    std::vector<int32_t> codes;
    for (int k = n - 20; k < n; ++k) {
      const int32_t blocks = ZqGetMallocCnts();
      {
        HeapFailureAt fail(k, testing_support::Refuse::kOnlyThatOne);
        codes.push_back((*e.op)());
      }
      release();
      EXPECT_EQ(ZqGetMallocCnts(), blocks);
    }
    while (!codes.empty() && codes.back() == 0) codes.pop_back();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(codes.end() - 3, codes.end()),
              (std::vector<int32_t>{e.noKeypoints, -2, -2}));
  }
  ZqReleaseTemp(s);
  ZqDestroyIntiAlg();
  ZqAlgModeResetForTest();
  ZqAlgSettingsResetForTest();
}

// The bit image is the extraction's last step, and a refusal there is
// ignored: the sample keeps its keypoints and claims no bit-image words,
// as a builder that never ran leaves none. The small sensor's builder
// (56 x 56: 49 words) takes its work areas before it counts.
TEST(SampleExtractionAllocTest, ABitImageNotBuiltClaimsNoWords) {
  ZqAlgSettingsResetForTest();
  ZqAlgModeResetForTest();
  ASSERT_EQ(ZqInitAlgorithm(), 0);
  ZqSetSensorColRow(56, 56);
  ZqAlgInfoSet(20, 0.02f);
  ST_SubTemplate *s = ZqCreateTemp();
  ASSERT_NE(s, nullptr);
  const std::vector<uint8_t> finger = zq_test::FingerImage(56, 56, 3);
  std::vector<uint8_t> img;
  const uint8_t quality[4] = {70, 90, 60, 0};
  const auto extract = [&] {
    img = finger;
    return ZqGetTemplate(img.data(), s, quality);
  };
  const auto release = [&] {
    ZqSafeFree(s->pTemplateFeature);
    s->pTemplateFeature = nullptr;
  };
  ASSERT_EQ(extract(), 0);
  EXPECT_EQ(s->binWordCnt, 49);
  release();
  // The builder's first block: as many blocks before the run's end as the
  // builder takes on its own.
  const ST_Size size{56, 56};
  ST_Image *alone = ZqCreateImage(&size, 8);
  ASSERT_NE(alone, nullptr);
  std::vector<uint64_t> bits(49);
  uint64_t *words = bits.data();
  uint16_t count = 0;
  const int builder = BlocksTaken(
      [&] { return ZqGenBinImgForSamllSensor(alone, &words, &count); }, [] {});
  ZqReleaseImage(&alone);
  const int n = BlocksTaken(extract, release);
  int32_t ret;
  {
    HeapFailureAt fail(n - builder, testing_support::Refuse::kOnlyThatOne);
    ret = extract();
    EXPECT_TRUE(fail.Fired());
  }
  EXPECT_EQ(ret, 0);
  EXPECT_GT(s->nFeatureNum[0] + s->nFeatureNum[1], 0);
  EXPECT_EQ(s->binWordCnt, 0);
  release();
  ZqReleaseTemp(s);
  ZqDestroyIntiAlg();
  ZqAlgModeResetForTest();
  ZqAlgSettingsResetForTest();
}

}  // namespace
