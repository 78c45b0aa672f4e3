// Identification of a supplied image on a scripted algorithm core: the
// gates, the retries and their action modes, the exit classification and
// the refusal mapping, the abnormal-image run, the outputs of a match, and
// the factory variant's differences.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_enroll_info.h"
#include "src/FpSensorLib/quorv_identify.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/FpSensorLib/sensorlib_script.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/enhance/ZqNonFingerSettings.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using sensorlib_test::HostLog;
using sensorlib_test::Script;
using sensorlib_test::ScriptedLibTest;

constexpr size_t kPixels = 80 * 64;

class IdentifyTest : public ScriptedLibTest {
 protected:
  void SetUp() override {
    ScriptedLibTest::SetUp();
    image_.assign(kPixels, 120);
    image_[7] = 33;
  }
  void Rating(uint8_t quality, uint8_t area, uint8_t cond) {
    Script().rating[0] = quality;
    Script().rating[1] = area;
    Script().rating[2] = cond;
  }
  int Identify() { return quorv_IdentifyByImage(image_.data(), 2, &fid_, &upd_); }

  std::vector<uint8_t> image_;
  uint8_t fid_ = 0;
  uint8_t upd_ = 9;
};

// Good values (60/80/60 against 30/30/30): the kept refusal reason of the
// first match decides the code when the later attempts fail plainly.
TEST_F(IdentifyTest, RefusalReasonOfTheFirstMatchIsMapped) {
  struct Case {
    int first;
    uint8_t quality;
    int expected;
  } cases[] = {
      {-3, 60, -6}, {-4, 60, -7}, {-5, 60, -9}, {-6, 60, -11}, {-7, 60, -12},
      {-1, 60, -2},  // a plain no-match everywhere
      {-3, 10, -6},  // the mapping overrides the low-quality classification
      {-1, 10, -3},  // without a reason the classification stays
  };
  for (const Case &c : cases) {
    Script() = sensorlib_test::CoreScript{};
    Script().verify = {c.first};
    Rating(c.quality, 80, 60);
    EXPECT_EQ(Identify(), c.expected) << "first match " << c.first << " quality " << +c.quality;
    EXPECT_EQ(fid_, QUORV_NO_FINGER);
    EXPECT_EQ(upd_, 0);
    EXPECT_EQ(savedVerifyRet, c.expected);
    EXPECT_EQ(gVerifyRet, c.expected) << "handed to the match report";
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
    EXPECT_EQ(Script().extra_calls, 1) << "the extra-template attempt ran";
  }
}

// A later reason replaces the kept one; a later plain failure does not.
TEST_F(IdentifyTest, LaterRefusalReplacesTheKeptReason) {
  struct Case {
    int first, second;
    int expected;
  } cases[] = {
      {-3, -7, -12},
      {-5, -1, -9},
      {-3, -2, -6},  // -2 is a plain failure, not a reason
  };
  quorv_SetImproveFeatureEn(1);
  for (const Case &c : cases) {
    Script() = sensorlib_test::CoreScript{};
    Script().judge = 1;
    Script().verify = {c.first, c.second};
    EXPECT_EQ(Identify(), c.expected) << c.first << " then " << c.second;
  }
}

// A retry whose extraction fails ends in the extraction's code: the first
// match's refusal reason is dropped with it. A retry that extracts and then
// fails plainly keeps the reason.
TEST_F(IdentifyTest, FailedRetryExtractionDropsTheKeptReason) {
  struct Case {
    const char *retry;
    int first;
    int retry_extraction;
    int expected;
  } cases[] = {
      {"re-identify", -3, -2, -1},   // out of memory
      {"re-identify", -3, -1, -2},   // no sample
      {"re-identify", -3, 0, -6},    // extracted: the reason stays
      {"enhancement", -4, -2, -1},
      {"enhancement", -4, -3, -2},
      {"enhancement", -4, 0, -7},
  };
  for (const Case &c : cases) {
    const bool reidentify = c.retry[0] == 'r';
    quorv_SetImproveFeatureEn(reidentify ? 1 : 0);
    quorv_FilterEnhanceEn(reidentify ? 0 : 1);
    quorv_SetImageWetCondThr(60);
    Script() = sensorlib_test::CoreScript{};
    Script().judge = reidentify ? 1 : 0;
    Script().verify = {c.first};
    Script().templates = {0, c.retry_extraction};
    EXPECT_EQ(Identify(), c.expected) << c.retry << " extraction " << c.retry_extraction;
    EXPECT_EQ(Script().template_had_record.size(), 2u) << c.retry;
    EXPECT_EQ(savedVerifyRet, c.expected) << c.retry;
    EXPECT_EQ(ZqGetImproveFRRFlag(), 0) << c.retry << ": the exit ends the re-identify";
  }
}

// Re-identify runs with the FRR flag at mode 4 and the verify-quickly
// option; the first match ran at the caller's mode with option 1.
TEST_F(IdentifyTest, RetriesRunInModeFourAfterTheCallersMode) {
  quorv_SetImproveFeatureEn(1);
  quorv_VerifyQuicklyEn(0);
  Script().judge = 1;
  Script().verify = {-1, 0};
  EXPECT_EQ(quorv_IdentifyByImage(image_.data(), 5, &fid_, &upd_), 0);
  EXPECT_EQ(Script().verify_modes, (std::vector<uint32_t>{5, 4}));
  EXPECT_EQ(Script().verify_options, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(Script().template_had_record, (std::vector<bool>{true, true}));
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);

  // An extraction may work on its image in place (the core's stretch does):
  // the re-identification extracts the frame as supplied again.
  Script() = sensorlib_test::CoreScript{};
  Script().judge = 1;
  Script().template_writes = 9;
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(Script().template_first_pixels, (std::vector<uint8_t>{120, 120}));

  Script() = sensorlib_test::CoreScript{};
  Script().judge = 0;  // algorithm mode not 4/5: no re-identify
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(Script().verify_modes.size(), 1u);

  Script() = sensorlib_test::CoreScript{};
  Script().judge = 1;
  quorv_SetImproveFeatureEn(0);  // the switch off: no re-identify either
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(Script().verify_modes.size(), 1u);
}

// Only the re-identify extracts with the FRR flag: the first extraction
// and the enhancement's after a failed re-identify run without it.
TEST_F(IdentifyTest, OnlyTheReIdentifyExtractsWithTheFrrFlag) {
  quorv_SetImproveFeatureEn(1);
  quorv_FilterEnhanceEn(1);
  quorv_SetImageWetCondThr(60);
  Script().judge = 1;
  Script().verify = {-1, -1, 0};
  EXPECT_EQ(Identify(), 0);
  EXPECT_EQ(Script().template_frr, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(Script().verify_modes.size(), 3u) << "first match, re-identify, enhancement";
  EXPECT_EQ(ZqGetImproveFRRFlag(), 0);
}

TEST_F(IdentifyTest, MatchReportsTheFingerAndKeepsTheImage) {
  // A failed identification first (the backup copy made once); then
  // neither a failure nor a match leaves a sample behind.
  ASSERT_EQ(Identify(), -2);
  int32_t heap = gMallocCnts;
  ASSERT_EQ(Identify(), -2);
  EXPECT_EQ(gMallocCnts, heap) << "a failure releases its sample";
  Script() = sensorlib_test::CoreScript{};
  Script().verify = {0};
  Script().fid = 0x0107;  // only the low byte is reported
  Script().upd = 1;
  heap = gMallocCnts;
  ASSERT_EQ(Identify(), 0);
  EXPECT_EQ(gMallocCnts, heap) << "a match releases its sample";
  EXPECT_EQ(fid_, 7);
  EXPECT_EQ(upd_, 1);
  EXPECT_EQ(savedVerifyRet, 0);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
  EXPECT_EQ(std::vector<uint8_t>(g_fp_image_buf->g_fpImageBufReserve1,
                                 g_fp_image_buf->g_fpImageBufReserve1 + kPixels),
            image_);
  EXPECT_EQ(std::vector<uint8_t>(g_fp_image_buf->g_fpImageBufReserve2,
                                 g_fp_image_buf->g_fpImageBufReserve2 + kPixels),
            image_);
  EXPECT_EQ(g_quorvLastImageInfo.quality, 60);
  EXPECT_EQ(Script().extra_calls, 0);

  quorv_SetAdjustMatchEn(1);
  const uint8_t successes = gAutoMatchLevel.continueSucessMatchNum;
  quorv_UpdateAutoLevel();
  EXPECT_EQ(gAutoMatchLevel.continueSucessMatchNum, successes + 1) << "0 was handed on";
  EXPECT_EQ(savedVerifyRet, -2);
}

TEST_F(IdentifyTest, ExtraTemplateAttemptCanMatchAndIsSwitchable) {
  Script().extra = 0;
  Script().fid = 4;
  EXPECT_EQ(Identify(), 0);
  EXPECT_EQ(fid_, 4);
  quorv_SetTemplateExtraEn(0);
  Script() = sensorlib_test::CoreScript{};
  Script().extra = 0;
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(Script().extra_calls, 0);
}

// Force-identify zeroes the first gates; the exit classification still
// judges the image against the configured thresholds. Each rating is held
// against its own threshold: where the quality and area thresholds differ,
// a value between them passes one and fails the other.
TEST_F(IdentifyTest, FirstGatesAndTheExitClassification) {
  struct Case {
    uint8_t force;
    uint8_t quality, area, cond;
    int expected;
    size_t matches;
    uint8_t qthr = 30, athr = 30;
  } cases[] = {
      {1, 10, 80, 60, -3, 1}, {1, 10, 10, 60, -4, 1}, {1, 60, 10, 60, -4, 1},
      {1, 10, 30, 60, -3, 1},  // quality low with the area at its threshold
      {1, 60, 80, 29, -3, 1},  // cond below its threshold
      {1, 60, 80, 30, -2, 1},  // equal passes
      {0, 10, 80, 60, -3, 0}, {0, 10, 10, 60, -4, 0}, {0, 60, 10, 60, -4, 0},
      {0, 30, 30, 60, -2, 1},  // equal to both gates: on to the match
      {0, 29, 80, 60, -3, 0},
      // Area threshold 50 above the quality threshold 30.
      {1, 60, 40, 60, -4, 1, 30, 50}, {1, 60, 50, 60, -2, 1, 30, 50},
      {1, 20, 40, 60, -4, 1, 30, 50},  // poor quality and an area below its own threshold
      {1, 60, 60, 40, -2, 1, 30, 50},  // a cond below the area threshold, not its own (30)
      {0, 60, 40, 60, -4, 0, 30, 50}, {0, 60, 50, 60, -2, 1, 30, 50},
      // Quality threshold 50 above the area threshold 30.
      {1, 40, 60, 60, -3, 1, 50, 30}, {1, 50, 60, 60, -2, 1, 50, 30},
      {1, 40, 40, 60, -3, 1, 50, 30},  // poor quality, the area above its own threshold
      {0, 40, 60, 60, -3, 0, 50, 30}, {0, 50, 60, 60, -2, 1, 50, 30},
  };
  for (const Case &c : cases) {
    Script() = sensorlib_test::CoreScript{};
    quorv_SetForceIdentifyEnable(c.force);
    quorv_SetImageVerifyQualityScore(c.qthr);
    quorv_SetImageVerifyValidAreaScale(c.athr / 100.0f);
    Rating(c.quality, c.area, c.cond);
    HostLog().clear();
    EXPECT_EQ(Identify(), c.expected)
        << "force " << +c.force << " q/a/c " << +c.quality << "/" << +c.area << "/" << +c.cond;
    EXPECT_EQ(Script().verify_modes.size(), c.matches);
    // The first gates log the thresholds they applied: none when forced.
    const std::string qthr = c.force != 0 ? "0" : std::to_string(c.qthr);
    const std::string athr = c.force != 0 ? "0" : std::to_string(c.athr);
    EXPECT_TRUE(Logged("quorv_IdentifyByImage...image quality = " + std::to_string(c.quality) + " (thr = " +
                       qthr + "), area = " + std::to_string(c.area) + " (thr = " + athr + ")"))
        << ::testing::PrintToString(HostLog());
  }
}

TEST_F(IdentifyTest, RatingFailuresAndTheHostHandler) {
  struct Case {
    int ret;
    uint8_t quality, area;
    int expected;
  } cases[] = {{-2, 60, 80, -1}, {-1, 60, 80, -5}, {-3, 60, 80, -5},
               // -5 for a zero value, which the exit classification then
               // judges like any other rating
               {0, 0, 80, -3}, {0, 60, 0, -4}, {0, 0, 0, -4}};
  for (const Case &c : cases) {
    Script() = sensorlib_test::CoreScript{};
    Script().quality_ret = c.ret;
    Rating(c.quality, c.area, 60);
    EXPECT_EQ(Identify(), c.expected) << c.ret << " " << +c.quality << " " << +c.area;
    EXPECT_TRUE(Script().verify_modes.empty());
  }

  // A handler leaving a byte unset, and one that fails even though it wrote
  // every byte, are ignored, with a warning naming -1 and what they wrote.
  struct Ignored {
    const char *what;
    QuorvImgQualityHandler handler;
    const char *warning;
  } ignored[] = {
      {"cond left at 255",
       [](uint8_t *q, uint8_t *a, uint8_t *, uint8_t *contrast) {
         *q = 90;
         *a = 90;
         *contrast = 1;
         return 0;
       },
       "quorv_IdentifyByImage...quorv_GetImgQualityByFw() = -1, area = 90, "
       "quality = 90, cond = 255, contrast = 1"},
      {"contrast left at 255",
       [](uint8_t *q, uint8_t *a, uint8_t *c, uint8_t *) {
         *q = 90;
         *a = 90;
         *c = 90;
         return 0;
       },
       "quorv_IdentifyByImage...quorv_GetImgQualityByFw() = -1, area = 90, "
       "quality = 90, cond = 90, contrast = 255"},
      {"area left at 255",
       [](uint8_t *q, uint8_t *, uint8_t *c, uint8_t *contrast) {
         *q = 90;
         *c = 90;
         *contrast = 1;
         return 0;
       },
       "quorv_IdentifyByImage...quorv_GetImgQualityByFw() = -1, area = 255, "
       "quality = 90, cond = 90, contrast = 1"},
      {"quality left at 255",
       [](uint8_t *, uint8_t *a, uint8_t *c, uint8_t *contrast) {
         *a = 90;
         *c = 90;
         *contrast = 1;
         return 0;
       },
       "quorv_IdentifyByImage...quorv_GetImgQualityByFw() = -1, area = 90, "
       "quality = 255, cond = 90, contrast = 1"},
      {"result -1",
       [](uint8_t *q, uint8_t *a, uint8_t *c, uint8_t *contrast) {
         *q = 77;
         *a = 66;
         *c = 55;
         *contrast = 0;
         return -1;
       },
       "quorv_IdentifyByImage...quorv_GetImgQualityByFw() = -1, area = 66, "
       "quality = 77, cond = 55, contrast = 0"},
  };
  for (const Ignored &c : ignored) {
    quorv_GetImgQualityByFwHandle(c.handler);
    Script() = sensorlib_test::CoreScript{};
    HostLog().clear();
    Identify();
    EXPECT_EQ(Script().quality_calls, 1) << c.what;
    EXPECT_EQ(g_quorvLastImageInfo.quality, 60) << c.what << ": the core's rating";
    EXPECT_TRUE(Logged(c.warning)) << c.what << ::testing::PrintToString(HostLog());
  }

  // A complete rating from a handler that withdraws itself while answering
  // is not taken either: no warning, the core rates the image.
  quorv_GetImgQualityByFwHandle([](uint8_t *q, uint8_t *a, uint8_t *c, uint8_t *contrast) {
    *q = 77;
    *a = 66;
    *c = 55;
    *contrast = 33;
    quorv_GetImgQualityByFwHandle(nullptr);
    return 0;
  });
  Script() = sensorlib_test::CoreScript{};
  HostLog().clear();
  Identify();
  EXPECT_EQ(Script().quality_calls, 1) << "withdrawn";
  EXPECT_EQ(g_quorvLastImageInfo.quality, 60) << "withdrawn: the core's rating";
  EXPECT_FALSE(Logged("quorv_IdentifyByImage...quorv_GetImgQualityByFw() = -1, area = 66, "
                      "quality = 77, cond = 55, contrast = 33"));

  // A complete rating from the handler is taken, and handed whole to the
  // extraction.
  quorv_GetImgQualityByFwHandle([](uint8_t *q, uint8_t *a, uint8_t *c, uint8_t *contrast) {
    *q = 77;
    *a = 66;
    *c = 55;
    *contrast = 33;
    return 0;
  });
  Script() = sensorlib_test::CoreScript{};
  HostLog().clear();
  Identify();
  EXPECT_EQ(Script().quality_calls, 0);
  EXPECT_FALSE(Logged("quorv_IdentifyByImage...quorv_GetImgQualityByFw() = -1, area = 66, "
                      "quality = 77, cond = 55, contrast = 33"))
      << "a complete rating with result 0 is no warning";
  EXPECT_EQ(g_quorvLastImageInfo.quality, 77);
  EXPECT_EQ(g_quorvLastImageInfo.area, 66);
  EXPECT_EQ(g_quorvLastImageInfo.cond, 55);
  ASSERT_FALSE(Script().template_records.empty());
  EXPECT_EQ(Script().template_records[0], (std::vector<uint8_t>{77, 66, 55, 33}));
}

TEST_F(IdentifyTest, BadPixelRepairAndExtractionFailures) {
  quorv_SetBadPixBitRef(2);
  struct Repair {
    int ret;
    int expected;
    int ratings;  // a repaired image goes on to the rating
  } repairs[] = {{-2, -1, 0}, {-1, -2, 0}, {-3, -2, 0}, {0, -2, 1}};
  for (const Repair &r : repairs) {
    Script() = sensorlib_test::CoreScript{};
    Script().repair = r.ret;
    EXPECT_EQ(Identify(), r.expected) << "repair " << r.ret;
    EXPECT_EQ(Script().quality_calls, r.ratings) << "repair " << r.ret;
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
  }
  quorv_SetBadPixBitRef(0);
  for (const auto &[extract, expected] : {std::pair{-2, -1}, {-3, -2}, {-1, -2}}) {
    Script() = sensorlib_test::CoreScript{};
    Script().template_ret = extract;
    EXPECT_EQ(Identify(), expected) << "extraction " << extract;
    EXPECT_TRUE(Script().verify_modes.empty());
  }
}

// With filter enhance 1 and the wet threshold at 50, cond 60 skips the
// enhancement; cond 50 gets the root filter and an extraction that
// measures the enhanced image itself.
TEST_F(IdentifyTest, EnhancementRetryRunsOnlyAtOrBelowTheWetCond) {
  quorv_FilterEnhanceEn(1);
  quorv_SetImageWetCondThr(50);
  Rating(60, 80, 60);
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(Script().root_calls, 0);
  EXPECT_EQ(Script().verify_modes.size(), 1u);

  // The enhanced sample is matched with option 1 whatever verify-quickly
  // says; that setting is the re-identification's alone.
  quorv_VerifyQuicklyEn(0);
  Script() = sensorlib_test::CoreScript{};
  Rating(60, 80, 50);
  Script().verify = {-1, 0};
  EXPECT_EQ(Identify(), 0);
  EXPECT_EQ(Script().root_calls, 1);
  EXPECT_EQ(Script().root_cols, 80);
  EXPECT_EQ(Script().root_rows, 64);
  EXPECT_EQ(Script().template_had_record, (std::vector<bool>{true, false}));
  EXPECT_EQ(Script().verify_modes, (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(Script().verify_options, (std::vector<uint8_t>{1, 1}));

  // A work-allocation failure of the enhancement match is a resource
  // failure, and it drops the first match's reason.
  Script() = sensorlib_test::CoreScript{};
  Rating(60, 80, 50);
  Script().verify = {-3, -2};
  EXPECT_EQ(Identify(), -1);
  EXPECT_EQ(Script().extra_calls, 0);
}

TEST_F(IdentifyTest, ContrastEnhanceNormalisesTheImageBeforeTheRetry) {
  quorv_SetImageContrastEnhance(1, 0, 0);
  Rating(60, 80, 40);
  image_.assign(kPixels, 100);  // flat: normalises to all 0
  Script().verify = {-1, 0};
  ASSERT_EQ(Identify(), 0);
  EXPECT_EQ(Script().root_calls, 0) << "filter enhance is off";
  EXPECT_EQ(std::vector<uint8_t>(g_fp_image_buf->g_fpImageBufReserve1,
                                 g_fp_image_buf->g_fpImageBufReserve1 + kPixels),
            std::vector<uint8_t>(kPixels, 0))
      << "the kept image is the enhanced one";
  // The retry's sample comes from the enhanced image, the first from the
  // image as supplied.
  EXPECT_EQ(Script().template_first_pixels, (std::vector<uint8_t>{100, 0}));

  // The stretch clips 0.1 % of the 5120 pixels at either end, five. The
  // four darkest at 0 and the fifth at 50, the four brightest at 255 and
  // the fifth at 200, the rest half 100, half 150: the ends are the levels
  // past the fifth, 51 and 199, so 100 maps to 49 x 255 / 148 = 84.4 and
  // 150 to 99 x 255 / 148 = 170.6, both truncated. Four clipped would put
  // the ends at 1 and 254, six into the bulk.
  image_.assign(kPixels, 100);
  std::fill(image_.begin() + kPixels / 2, image_.end(), 150);
  std::fill(image_.begin(), image_.begin() + 4, 0);
  image_[4] = 50;
  image_[kPixels - 5] = 200;
  std::fill(image_.end() - 4, image_.end(), 255);
  std::vector<uint8_t> stretched(kPixels, 84);
  std::fill(stretched.begin() + kPixels / 2, stretched.end(), 170);
  std::fill(stretched.begin(), stretched.begin() + 5, 0);
  std::fill(stretched.end() - 5, stretched.end(), 255);
  Script() = sensorlib_test::CoreScript{};
  Rating(60, 80, 40);
  Script().verify = {-1, 0};
  ASSERT_EQ(Identify(), 0);
  EXPECT_EQ(std::vector<uint8_t>(g_fp_image_buf->g_fpImageBufReserve1,
                                 g_fp_image_buf->g_fpImageBufReserve1 + kPixels),
            stretched);
}

// While a hold is on, a frame extracted before is not extracted again: the
// first extraction, the re-identification's and the enhancement's are each
// keyed by the image, the quality record, the re-identify flag and the
// action mode. Without a hold, or after it, every call extracts.
// The first extraction runs in the caller's mode, the later two in the retry
// mode, the re-identification's alone with the flag set; a first pass in the
// retry mode (a later rescan) differs from the re-identification by the flag
// only.
TEST_F(IdentifyTest, HeldExtractionsAreReusedForTheSameFrameOnly) {
  quorv_SetImproveFeatureEn(1);
  quorv_FilterEnhanceEn(1);
  quorv_SetImageWetCondThr(60);
  Script().judge = 1;
  std::vector<uint8_t> other = image_;
  other[100] = 7;
  struct Step {
    const char *what;
    int hold;  // -1: leave as it is
    const std::vector<uint8_t> *image;
    uint8_t cond;
    int mode;            // action mode of the identification, 2 unless named
    size_t extractions;  // new GetTemplate calls of this identification
  } steps[] = {
      {"no hold", 0, &image_, 60, 2, 3},
      {"no hold, again", -1, &image_, 60, 2, 3},
      {"first in a hold", 1, &image_, 60, 2, 3},
      {"same frame", -1, &image_, 60, 2, 0},
      {"another frame", -1, &other, 60, 2, 3},
      {"the first frame again", -1, &image_, 60, 2, 0},
      // The rating record differs: the first two extractions are new, the
      // enhancement's (no record) is held.
      {"another rating", -1, &image_, 59, 2, 2},
      // Another mode: only the first extraction is new.
      {"another action mode", -1, &image_, 60, QUORV_ACTION_IDENTIFY_RESCAN, 1},
      // Same frame, record and mode as the re-identification: the flag
      // alone keeps the two apart.
      {"a first pass in the retry mode", 1, &image_, 60, QUORV_ACTION_IDENTIFY_RETRY, 3},
      {"a new hold drops the kept ones", 1, &image_, 60, 2, 3},
      {"hold off", 0, &image_, 60, 2, 3},
  };
  for (const Step &st : steps) {
    if (st.hold >= 0) quorv_HoldIdentifySamples(st.hold);
    Rating(60, 80, st.cond);
    const size_t before = Script().template_had_record.size();
    const size_t matches = Script().verify_modes.size();
    EXPECT_EQ(quorv_IdentifyByImage(st.image->data(), st.mode, &fid_, &upd_), -2) << st.what;
    EXPECT_EQ(Script().template_had_record.size() - before, st.extractions) << st.what;
    EXPECT_EQ(Script().verify_modes.size() - matches, 3u) << st.what << ": every match runs";
  }

  // A failed extraction is not kept.
  quorv_HoldIdentifySamples(1);
  Script().template_ret = -1;
  EXPECT_EQ(Identify(), -2);
  Script().template_ret = 0;
  const size_t before = Script().template_had_record.size();
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(Script().template_had_record.size() - before, 3u);
  quorv_HoldIdentifySamples(0);
}

TEST_F(IdentifyTest, FifthAbnormalImageInARowRaisesTheMatchLevel) {
  quorv_SetAdjustMatchEn(1);
  quorv_SetAbnormalImgDetectMode(1);
  gAutoMatchLevel.recallEn = 1;
  Script().abnormal = 0x100;  // only the low byte counts: normal
  Identify();
  EXPECT_EQ(abnormalImageCount, 0u);
  Script().abnormal = 1;
  for (int i = 1; i <= 4; ++i) Identify();
  EXPECT_EQ(abnormalImageCount, 4u);
  EXPECT_EQ(gAutoMatchLevel.recallEn, 1) << "four in a row change nothing";
  Identify();
  EXPECT_EQ(gAutoMatchLevel.recallEn, 0) << "the fifth raises the level";
  Script().abnormal = 0;
  Identify();
  EXPECT_EQ(abnormalImageCount, 0u) << "a normal image starts the run again";
  quorv_SetAbnormalImgDetectMode(0);
  Script().abnormal = 1;
  Identify();
  EXPECT_EQ(abnormalImageCount, 0u) << "mode 0 leaves the count alone";
}

TEST_F(IdentifyTest, AbnormalMatchAsksForNoUpdateOnlyInModeTwo) {
  Script().upd = 1;
  struct Case {
    int abnormal;
    uint8_t mode;
    uint8_t expected_upd;
  } cases[] = {{1, 2, 0}, {1, 1, 1}, {0, 2, 1}};
  for (const Case &c : cases) {
    Script().abnormal = c.abnormal;
    quorv_SetAbnormalImgDetectMode(c.mode);
    Script().verify = {0};
    Script().verify_modes.clear();
    ASSERT_EQ(Identify(), 0);
    EXPECT_EQ(upd_, c.expected_upd) << "abnormal " << c.abnormal << " mode " << +c.mode;
  }
  Script().abnormal = 1;
  // A match in the extra-template attempt keeps the matcher's flag.
  quorv_SetAbnormalImgDetectMode(2);
  Script().verify = {};
  Script().verify_modes.clear();
  Script().extra = 0;
  ASSERT_EQ(Identify(), 0);
  EXPECT_EQ(upd_, 1);
}

TEST_F(IdentifyTest, NullArgumentsReturnAtOnce) {
  quorv_SetVerifyRet(5);
  gQuorvActionMode = 7;
  template_cur = ZqCreateTemp();
  quorv_SaveRescanImage(image_.data());
  detectRate = 0.5f;
  EXPECT_EQ(quorv_IdentifyByImage(image_.data(), 2, nullptr, &upd_), -1);
  EXPECT_EQ(detectRate, 0.0f) << "the last rate is dropped before the check";
  EXPECT_EQ(quorv_IdentifyByImage(nullptr, 2, &fid_, &upd_), -1);
  fid_ = 7;
  EXPECT_EQ(quorv_IdentifyByImage(image_.data(), 2, &fid_, nullptr), -1);
  EXPECT_EQ(fid_, 7) << "nothing is written";
  EXPECT_EQ(gQuorvActionMode, 7u);
  EXPECT_EQ(savedVerifyRet, 5);
  EXPECT_EQ(template_cur, nullptr) << "released before the check";
  EXPECT_EQ(g_imageRescan, nullptr);
  gQuorvActionMode = QUORV_ACTION_IDLE;
}

// Without the configuration record, or with the record but before the
// image buffers are made, nothing is read and the answer is -1.
TEST_F(IdentifyTest, WithoutResourcesOrBuffersIsRefused) {
  for (const bool record : {false, true}) {
    quorv_SensorResourceDestroy();
    if (record) {
      Create();
      // An area threshold of 300 no rating reaches: nothing was rated, so
      // nothing may be classified.
      quorv_SetImageVerifyValidAreaScale(3.0f);
    }
    ASSERT_EQ(g_fp_image_buf, nullptr);
    Script() = sensorlib_test::CoreScript{};
    gQuorvActionMode = 7;
    EXPECT_EQ(quorv_IdentifyByImage(image_.data(), 2, &fid_, &upd_), -1) << "record " << record;
    EXPECT_EQ(savedVerifyRet, -1);
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
    EXPECT_EQ(fid_, QUORV_NO_FINGER);
    EXPECT_EQ(Script().quality_calls, 0);
    EXPECT_TRUE(Script().verify_modes.empty());
  }
}

// The sensor size changed after the buffers were made: refused instead of
// copying past them.
TEST_F(IdentifyTest, SizeLargerThanTheWorkBuffersIsRefused) {
  quorv_SetFpSensorColsRows(96, 96);
  std::vector<uint8_t> big(96 * 96, 120);
  EXPECT_EQ(quorv_IdentifyByImage(big.data(), 2, &fid_, &upd_), -1);
  EXPECT_TRUE(Script().verify_modes.empty());
  EXPECT_TRUE(Logged("quorv_IdentifyByImage...image buffers hold 5120 bytes, not 96 x 96, ret = -1"))
      << ::testing::PrintToString(HostLog());
}

TEST_F(IdentifyTest, FactoryVariantDiffers) {
  // No refusal mapping, no extra attempt, no classification.
  Script().verify = {-3};
  Rating(60, 80, 10);
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), -2);
  EXPECT_EQ(Script().extra_calls, 0);
  EXPECT_EQ(Script().verify_modes, (std::vector<uint32_t>{2}));

  // Always the configured gates; the extraction's own code.
  Script() = sensorlib_test::CoreScript{};
  Rating(10, 80, 60);
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), -3);
  Rating(60, 29, 60);
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), -4);
  EXPECT_TRUE(Script().verify_modes.empty());
  Rating(60, 80, 60);
  Script() = sensorlib_test::CoreScript{};
  Script().template_ret = -3;
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), -3);
  Script().quality_ret = -2;
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), -5);

  // A repair that runs out of memory is the algorithm's failure (-2) here,
  // a resource failure (-1) for identification.
  quorv_SetBadPixBitRef(2);
  Script() = sensorlib_test::CoreScript{};
  Script().repair = -2;
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), -2);
  EXPECT_EQ(Identify(), -1);
  quorv_SetBadPixBitRef(0);

  // So is an enhancement match that runs out of work memory: a plain
  // failure of the factory variant.
  quorv_FilterEnhanceEn(1);
  quorv_SetImageWetCondThr(60);
  Script() = sensorlib_test::CoreScript{};
  Script().verify = {-1, -2};
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), -2);
  EXPECT_EQ(Script().verify_modes.size(), 2u) << "the enhancement's match ran";
  Script() = sensorlib_test::CoreScript{};
  Script().verify = {-1, -2};
  EXPECT_EQ(Identify(), -1);
  quorv_FilterEnhanceEn(0);

  // Only identification keeps its sample in the backup.
  ASSERT_NE(template_backup, nullptr);
  template_backup->templateQuality = 77;
  Script() = sensorlib_test::CoreScript{};
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), -2);
  EXPECT_EQ(template_backup->templateQuality, 77);
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(template_backup->templateQuality, 0) << "the fresh sample's";

  // A NULL image goes through the exit, which also ends a re-identify.
  gQuorvActionMode = 9;
  ZqSetImproveFRRFlag(1);
  detectRate = 0.5f;
  EXPECT_EQ(quorv_Identify_frr_far(nullptr), -1);
  EXPECT_EQ(detectRate, 0.0f);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
  EXPECT_EQ(savedVerifyRet, -1);
  EXPECT_EQ(ZqGetImproveFRRFlag(), 0);

  // template_cur survives it.
  template_cur = ZqCreateTemp();
  Script() = sensorlib_test::CoreScript{};
  Script().verify = {0};
  EXPECT_EQ(quorv_Identify_frr_far(image_.data()), 0);
  EXPECT_NE(template_cur, nullptr);
}

// With the identify non-finger check on, only the factory variant asks the
// predictor. Its threshold is a finger probability: none lies above 1, so
// every image is refused as no finger; every one lies above 0.
TEST_F(IdentifyTest, OnlyTheFactoryVariantAsksTheNonFingerPredictor) {
  quorv_IdentifyNonFingerDetect(1);
  struct Case {
    bool factory;
    float threshold;
    int expected;
    size_t matches;
  } cases[] = {
      {true, 1.0f, -5, 0},
      {true, 0.0f, -2, 1},
      {false, 1.0f, -2, 1},
  };
  for (const Case &c : cases) {
    SetNoneFingerThr(0, c.threshold);
    Script() = sensorlib_test::CoreScript{};
    EXPECT_EQ(c.factory ? quorv_Identify_frr_far(image_.data()) : Identify(), c.expected)
        << "factory " << c.factory << " threshold " << c.threshold;
    EXPECT_EQ(Script().verify_modes.size(), c.matches);
  }
}

TEST_F(IdentifyTest, AccessorsReadAndClear) {
  detectRate = 0.25f;
  EXPECT_EQ(quorv_GetDetectRate(), 0.25f);
  EXPECT_EQ(quorv_GetDetectRate(), 0.0f);
  imageOverlap = 200;
  int overlap = 0;
  EXPECT_EQ(quorv_GetImageOverlap(&overlap), 200);
  EXPECT_EQ(overlap, 200);
  quorv_ClearImageOverlap();
  EXPECT_EQ(quorv_GetImageOverlap(&overlap), 0);

  // The match's three sample scores, low bytes only; the recall byte is
  // also the result. Any NULL output: -1 and no byte written.
  gQuorvMachInfo.ransacScore = 0x123;
  gQuorvMachInfo.binScore = 0x45;
  gQuorvMachInfo.recallScore = 0x167;
  for (const int missing : {0, 1, 2}) {
    uint8_t bytes[3] = {7, 7, 7};
    uint8_t *out[3] = {&bytes[0], &bytes[1], &bytes[2]};
    out[missing] = nullptr;
    EXPECT_EQ(quorv_GetSampleVerifyScore(out[0], out[1], out[2]), -1) << "NULL output " << missing;
    EXPECT_EQ(bytes[0], 7) << "NULL output " << missing;
    EXPECT_EQ(bytes[1], 7) << "NULL output " << missing;
    EXPECT_EQ(bytes[2], 7) << "NULL output " << missing;
  }
  uint8_t a = 7, b = 7, c = 7;
  EXPECT_EQ(quorv_GetSampleVerifyScore(&a, &b, &c), 0x67);
  EXPECT_EQ(a, 0x23);
  EXPECT_EQ(b, 0x45);
  EXPECT_EQ(c, 0x67);

  // Clearing the match scores answers 0 and leaves no score to read.
  gVerifyScores = 57;
  EXPECT_EQ(quorv_GetMatchScores(), 57);
  EXPECT_EQ(quorv_ClearMatchScores(), 0);
  EXPECT_EQ(quorv_GetMatchScores(), 0);
}

// What identification keeps between calls starts empty: no kept result
// (-2), no abnormal image in a row, no overlap. The test hook puts back
// exactly that after identifications have written all three.
const struct {
  int32_t verify_ret = savedVerifyRet;
  uint32_t abnormal = abnormalImageCount;
  uint8_t overlap = imageOverlap;
} kKeptAtLoad;

TEST_F(IdentifyTest, KeptStateStartsEmptyAndTheResetHookEmptiesIt) {
  EXPECT_EQ(kKeptAtLoad.verify_ret, -2);
  EXPECT_EQ(kKeptAtLoad.abnormal, 0u);
  EXPECT_EQ(kKeptAtLoad.overlap, 0);

  quorv_SetAbnormalImgDetectMode(1);
  Script().abnormal = 1;
  Script().verify = {-1, -1, 0};
  for (int i = 0; i < 3; ++i) Identify();
  ASSERT_EQ(savedVerifyRet, 0);
  ASSERT_EQ(abnormalImageCount, 3u);
  imageOverlap = 50;  // written by the live identification only
  quorv_IdentifyResetForTest();
  EXPECT_EQ(savedVerifyRet, -2);
  EXPECT_EQ(abnormalImageCount, 0u);
  int overlap = 9;
  EXPECT_EQ(quorv_GetImageOverlap(&overlap), 0);
  EXPECT_EQ(overlap, 0);
}

}  // namespace
