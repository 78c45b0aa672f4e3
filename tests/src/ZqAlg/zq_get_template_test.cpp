// Sample extraction: a sensor image becomes a sample sub-template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "fingers/nonfinger.h"
#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqPreFilters.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/ZqAlg/ZqTplData.h"
#include "src/enhance/ZqColumnStats.h"
#include "src/enhance/ZqGetFlag.h"
#include "src/enhance/ZqImageEnhance16u.h"
#include "src/features/ZqMatchCheck.h"
#include "src/features/ZqRepairGenBinImg.h"
#include "src/features/ZqAlgMode.h"
#include "src/image/ZqImage.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"
#include "zq_finger_image.h"

namespace {

// The driver's keypoint settings for a sensor size (curvature, contrast).
void ConfigureSensor(int cols, int rows, int curv, float contr) {
  ZqSetSensorColRow(static_cast<int16_t>(cols), static_cast<int16_t>(rows));
  ZqAlgInfoSet(static_cast<uint32_t>(curv), contr);
  ZqMaxFeatNumSet(160);
}

class GetTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZqAlgSettingsResetForTest();
    ZqAlgModeResetForTest();
    ZqGetTemplateResetForTest();
    ASSERT_EQ(ZqInitAlgorithm(), 0);
  }
  void TearDown() override {
    ZqReleaseTemp(sample_);
    sample_ = nullptr;
    ZqDestroyIntiAlg();
    ZqGetTemplateResetForTest();
    ZqAlgModeResetForTest();
    ZqAlgSettingsResetForTest();
  }
  // Another sensor size; the next Sample() is made for it.
  void UseSensor(int cols, int rows) {
    ZqReleaseTemp(sample_);
    sample_ = nullptr;
    ZqSetSensorColRow(static_cast<int16_t>(cols), static_cast<int16_t>(rows));
  }
  // A sample set up for the configured size (make it after configuring).
  ST_SubTemplate *Sample() {
    if (sample_ == nullptr) sample_ = ZqCreateTemp();
    return sample_;
  }
  ST_SubTemplate *sample_ = nullptr;
};

int CountBits(const uint8_t *p, size_t bytes) {
  int n = 0;
  for (size_t i = 0; i < bytes; ++i) n += __builtin_popcount(p[i]);
  return n;
}

TEST_F(GetTemplateTest, FingerAtEverySensorSizeObeysTheSampleInvariants) {
  struct Case {
    int cols, rows, curv;
    float contr;
  };
  const Case cases[] = {{96, 96, 10, 0.08f},  {80, 64, 15, 0.02f},  {64, 80, 15, 0.02f},
                        {64, 64, 15, 0.02f},  {80, 128, 15, 0.02f}, {128, 80, 15, 0.02f},
                        {88, 88, 15, 0.02f},  {56, 56, 20, 0.02f},  {52, 52, 20, 0.01f},
                        {50, 50, 20, 0.01f},  {80, 120, 15, 0.02f}, {128, 128, 10, 0.01f}};
  const uint8_t quality[4] = {80, 95, 70, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
    ConfigureSensor(c.cols, c.rows, c.curv, c.contr);
    ST_SubTemplate *s = ZqCreateTemp();
    ASSERT_NE(s, nullptr);
    s->coinFlg[3] = 0x5a;
    s->simpleHmatrix[7].tx = 4;
    s->rootIndex = 9;
    std::vector<uint8_t> img = zq_test::FingerImage(c.rows, c.cols, 2);
    const int32_t blocks = ZqGetMallocCnts();
    ASSERT_EQ(ZqGetTemplate(img.data(), s, quality), 0);
    EXPECT_EQ(ZqGetMallocCnts(), blocks + 1);  // the feature block only
    const int n0 = s->nFeatureNum[0], n1 = s->nFeatureNum[1];
    EXPECT_EQ(s->classNum, 2);
    EXPECT_GT(n0 + n1, 0);
    EXPECT_LE(n0 + n1, 160);
    EXPECT_EQ(s->featBufSize, 44u * static_cast<uint32_t>(n0 + n1));
    EXPECT_EQ(maxNum, n0);
    EXPECT_EQ(minNum, n1);
    EXPECT_EQ(s->templateQuality, 80);
    EXPECT_EQ(s->templateArea, 95);
    EXPECT_EQ(s->templateCond, 70);
    EXPECT_EQ(s->templateExtra, 0);
    EXPECT_EQ(gQuorvTempupdateInfor->imageArea, 95);
    const int pixels = c.cols * c.rows;
    EXPECT_EQ(s->binWordCnt & 0xFFFF, (pixels + 63) / 64);
    // Valid bits: most of a full press, none past the last pixel.
    const int valid = CountBits(s->templatePixValid, s->maskBufSize);
    EXPECT_GT(valid, pixels / 2);
    EXPECT_LE(valid, pixels);
    EXPECT_EQ(s->templatePixValid[pixels / 8] >> (pixels % 8), 0);
    for (int i = 0; i < n0 + n1; ++i) {
      const ST_Feature &f = s->pTemplateFeature[i];
      EXPECT_TRUE(f.x >= 0 && f.x < c.cols && f.y >= 0 && f.y < c.rows) << i;
    }
    EXPECT_EQ(s->coinFlg[3], 0);
    EXPECT_EQ(s->simpleHmatrix[7].tx, 0);
    EXPECT_EQ(s->rootIndex, 9);  // relations other than coincidence are kept
    // A second extraction into the same sample releases the first block.
    std::vector<uint8_t> again = zq_test::FingerImage(c.rows, c.cols, 2);
    ASSERT_EQ(ZqGetTemplate(again.data(), s, quality), 0);
    EXPECT_EQ(ZqGetMallocCnts(), blocks + 1);
    ZqReleaseTemp(s);
  }
}

// The valid mask by the three rules of modes 0 to 3, from the flag masks of
// the image as extraction receives it.
std::vector<uint8_t> ExpectedValidBits(const std::vector<uint8_t> &img, int rows, int cols) {
  const size_t n = img.size();
  std::vector<uint8_t> a(n), b(n), bits(n / 8 + 1, 0);
  EXPECT_EQ(ZqGetFlag(img.data(), rows, cols, a.data(), b.data()), 0);
  size_t valid = 0, both = 0, bOnly = 0;
  for (size_t i = 0; i < n; ++i) {
    valid += img[i] < 251;
    both += a[i] == 1 && b[i] == 1;
    bOnly += b[i] == 1;
  }
  const size_t w = n * 9 / 10, d = n / 5;
  const size_t diff = valid > both ? valid - both : both - valid;
  for (size_t i = 0; i < n; ++i) {
    bool set;
    if ((valid < w && both < w) || diff > d)
      set = img[i] < 251;
    else if (bOnly < w)
      set = a[i] == 1 && b[i] == 1;
    else
      set = a[i] == 1;
    if (set) bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | (1u << (i % 8)));
  }
  return bits;
}

TEST_F(GetTemplateTest, ValidMaskFollowsTheFlagRulesInModeTwo) {
  ZqSetAlgoMode(2);
  const uint8_t quality[4] = {60, 90, 50, 0};
  std::vector<uint8_t> full = zq_test::FingerImage(96, 96, 9);
  // Three inputs, one for each rule: a full press (flag A alone), a
  // saturated band (the plain threshold), a light press (flags A and B).
  std::vector<uint8_t> banded = full;
  for (size_t i = 20 * 96; i < 50 * 96; ++i) banded.at(i) = 255;
  std::vector<uint8_t> bright = full;
  for (uint8_t &v : bright) v = static_cast<uint8_t>(std::min(250, v + 60));
  // A band leaving exactly 90 % of the pixels below 251 (8294 of 9216),
  // and one pixel fewer: the flag rules take over at the edge, not below.
  std::vector<uint8_t> atNinety = full, belowNinety = full;
  std::fill(atNinety.begin() + 20 * 96, atNinety.begin() + 20 * 96 + 922, 255);
  std::fill(belowNinety.begin() + 20 * 96, belowNinety.begin() + 20 * 96 + 923, 255);
  // Saturating the first 920 pixels leaves 8294 flagged by A and B (90 %):
  // flag A alone; one more saturated pixel (8293), A and B. Three interior
  // pixels at 251 drop the pixels below 251 to 8293 with the flags
  // unchanged: the flag rules still hold while both flags cover 90 %, and
  // one more saturated pixel (8293) gives the plain threshold.
  std::vector<uint8_t> flagsAtNinety = full;
  std::fill(flagsAtNinety.begin(), flagsAtNinety.begin() + 920, 255);
  std::vector<uint8_t> flagsBelowNinety = flagsAtNinety;  // 8293: A and B
  flagsBelowNinety[920] = 255;
  std::vector<uint8_t> bothAtNinety = flagsAtNinety;
  for (int at : {50 * 96 + 30, 60 * 96 + 50, 70 * 96 + 70}) bothAtNinety[at] = 251;
  std::vector<uint8_t> bothBelowNinety = bothAtNinety;
  bothBelowNinety[920] = 255;
  // A flat 240 patch over the first 1846 pixels: all pixels below 251, 7373
  // under both flags, 1843 apart (20 %): the flag rules; one pixel more
  // (1844 apart), the plain threshold.
  std::vector<uint8_t> flatAtTwenty = full;
  std::fill(flatAtTwenty.begin(), flatAtTwenty.begin() + 1846, 240);
  std::vector<uint8_t> flatAboveTwenty = flatAtTwenty;
  flatAboveTwenty[1846] = 240;
  // A black band (dark: flag A clear, flag B set) and a pale one (flag B
  // clear): flags A and B, which leave the black band out.
  std::vector<uint8_t> blackAndPale = full;
  std::fill(blackAndPale.begin() + 10 * 96, blackAndPale.begin() + 16 * 96, 0);
  std::fill(blackAndPale.begin() + 60 * 96, blackAndPale.begin() + 72 * 96, 250);
  // Pale pixels first (flag B clear, flag A set) and black ones last (flag
  // A clear): flags A and B cover 7370 pixels, 1846 apart from the 9216
  // below 251, so the plain threshold holds; counting flag A over the first
  // 8818 pixels (as many as flag B covers) would find 7768 and take flag A.
  std::vector<uint8_t> paleThenBlack = full;
  std::fill(paleThenBlack.begin(), paleThenBlack.begin() + 400, 250);
  std::fill(paleThenBlack.end() - 1500, paleThenBlack.end(), 0);
  for (const std::vector<uint8_t> *src :
       {&full, &banded, &bright, &atNinety, &belowNinety, &flagsAtNinety, &flagsBelowNinety,
        &bothAtNinety, &bothBelowNinety, &flatAtTwenty, &flatAboveTwenty, &blackAndPale,
        &paleThenBlack}) {
    std::vector<uint8_t> img = *src;
    const std::vector<uint8_t> want = ExpectedValidBits(img, 96, 96);
    ASSERT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
    EXPECT_EQ(std::vector<uint8_t>(Sample()->templatePixValid,
                                   Sample()->templatePixValid + Sample()->maskBufSize),
              want);
    // The detector sees background 128 wherever the mask is clear.
    int notBackground = 0;
    for (size_t i = 0; i < img.size(); ++i)
      notBackground += ((want[i / 8] >> (i % 8)) & 1) == 0 && img[i] != 128;
    EXPECT_EQ(notBackground, 0);
  }
}

TEST_F(GetTemplateTest, SaturatedImageHasNoValidPixelAndNoKeypoints) {
  ZqSetAlgoMode(1);
  ST_SubTemplate *s = Sample();
  // A sample used before: its keypoints go with the failed extraction.
  std::vector<uint8_t> finger = zq_test::FingerImage(96, 96, 2);
  ASSERT_EQ(ZqGetTemplate(finger.data(), s, nullptr), 0);
  std::memset(s->templatePixValid, 0xff, s->maskBufSize);
  std::vector<uint8_t> img(96 * 96, 251);
  const int32_t blocks = ZqGetMallocCnts();
  EXPECT_EQ(ZqGetTemplate(img.data(), s, nullptr), -3);
  EXPECT_EQ(ZqGetMallocCnts(), blocks - 1);
  EXPECT_EQ(s->pTemplateFeature, nullptr);
  EXPECT_EQ(s->nFeatureNum[0] + s->nFeatureNum[1], 0);
  EXPECT_EQ(s->featBufSize, 0u);
  // The detector was handed only background.
  EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](uint8_t v) { return v == 128; }));
  std::vector<uint8_t> white(96 * 96, 255);
  EXPECT_EQ(ZqGetTemplate(white.data(), s, nullptr), -3);
}

TEST_F(GetTemplateTest, NullArgumentsAndFreshQuality) {
  ST_SubTemplate *s = Sample();
  std::vector<uint8_t> img = zq_test::FingerImage(96, 96, 1);
  EXPECT_EQ(ZqGetTemplate(nullptr, s, nullptr), -1);
  EXPECT_EQ(ZqGetTemplate(img.data(), nullptr, nullptr), -1);
  // Without the caller's bytes the sample carries the measurement.
  uint8_t q[4] = {};
  ASSERT_EQ(ZqGetImageQualityInter(img.data(), nullptr, q), 0);
  ASSERT_EQ(ZqGetTemplate(img.data(), s, nullptr), 0);
  EXPECT_EQ(s->templateQuality, q[0]);
  EXPECT_EQ(s->templateArea, q[1]);
  EXPECT_EQ(s->templateCond, q[2]);
  // A record without a bit-image buffer gets its keypoints and claims no
  // bit-image words, whatever it claimed before.
  ST_SubTemplate bare = *s;
  bare.pTemplateFeature = nullptr;
  bare.templateBinDiscr = nullptr;
  bare.binWordCnt = 7;
  img = zq_test::FingerImage(96, 96, 1);
  ASSERT_EQ(ZqGetTemplate(img.data(), &bare, nullptr), 0);
  EXPECT_GT(bare.nFeatureNum[0] + bare.nFeatureNum[1], 0);
  EXPECT_EQ(bare.binWordCnt, 0);
  ZqSafeFree(bare.pTemplateFeature);
}

// A detector's own refusal is the extraction's answer, not taken for a
// press without keypoints: mode 5's detector works on a 1.5x enlargement of
// at most 65535 pixels, which a 170x170 sensor (255x255) fits and a 171x171
// one (257x257) does not. (The normalisation and smoothing, which refuse
// such widths themselves, are off.)
TEST_F(GetTemplateTest, ModeFiveRefusesASensorTooLargeForItsDetector) {
  ZqSetAlgoMode(5);
  ZqSetImproveFRRFlag(1);
  ZqSpaFilterEn(0);
  const uint8_t quality[4] = {60, 90, 50, 1};
  for (const auto &[side, ret] : {std::pair{170, 0}, std::pair{171, -1}}) {
    SCOPED_TRACE(side);
    ConfigureSensor(side, side, 15, 0.02f);
    ST_SubTemplate *s = ZqCreateTemp();
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> img(static_cast<size_t>(side) * side);
    for (int i = 0; i < side * side; ++i)  // slanted ridges
      img[i] = static_cast<uint8_t>(128 + 60 * std::sin((i % side) * 0.8 + (i / side) * 0.3));
    EXPECT_EQ(ZqGetTemplate(img.data(), s, quality), ret);
    EXPECT_EQ(s->pTemplateFeature != nullptr, ret == 0);
    ZqReleaseTemp(s);
  }
}

// The rating can exceed 100 (the condition scale reaches 255), while every
// blob reader refuses a record whose quality or condition is above 100: the
// sample stores such a rating as 100 and its record reads back. Either one
// above 100 is warned about with both values; area and extra byte are
// stored as given and warned about by nothing.
TEST_F(GetTemplateTest, RatingsAboveAHundredAreStoredAsAHundred) {
  struct Case {
    uint8_t given[4];
    uint8_t quality, cond;
    const char *warning;  // nullptr: none
  };
  const Case cases[] = {
      {{101, 90, 255, 7}, 100, 100,
       "ZqGetTemplate...Quality = 101, Condition = 255 above 100, taken as 100"},
      {{255, 90, 101, 7}, 100, 100,
       "ZqGetTemplate...Quality = 255, Condition = 101 above 100, taken as 100"},
      {{101, 90, 50, 7}, 100, 50,
       "ZqGetTemplate...Quality = 101, Condition = 50 above 100, taken as 100"},
      {{60, 90, 101, 7}, 60, 100,
       "ZqGetTemplate...Quality = 60, Condition = 101 above 100, taken as 100"},
      {{100, 90, 100, 7}, 100, 100, nullptr},
      {{100, 101, 100, 101}, 100, 100, nullptr},
      {{60, 90, 50, 7}, 60, 50, nullptr},
  };
  std::vector<uint8_t> img = zq_test::FingerImage(96, 96, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.given, c.given + 4)));
    ST_SubTemplate *s = Sample();
    std::vector<uint8_t> frame = img;
    std::vector<std::string> warnings;
    {
      testing_support::LibLogCapture log;
      ASSERT_EQ(ZqGetTemplate(frame.data(), s, c.given), 0);
      for (const std::string &m : log.Messages())
        if (m.find(" above ") != std::string::npos) warnings.push_back(m);
    }
    EXPECT_EQ(warnings, c.warning != nullptr ? std::vector<std::string>{c.warning}
                                             : std::vector<std::string>{});
    EXPECT_EQ(s->templateQuality, c.quality);
    EXPECT_EQ(s->templateArea, c.given[1]);
    EXPECT_EQ(s->templateCond, c.cond);
    EXPECT_EQ(s->templateExtra, c.given[3]);
    std::vector<uint8_t> rec(ZqGetSubTplDataSize(s));
    uint32_t off = 0;
    ASSERT_EQ(ZqQuorvTemplateToData(s, &off, rec.data()), 0);
    ST_SubTemplate *back = ZqCreateTemp();
    EXPECT_EQ(ZqDataToQuorvTemplate(rec.data(), static_cast<uint16_t>(rec.size()), back), 0);
    ZqReleaseTemp(back);
  }
}

TEST_F(GetTemplateTest, OtherModesExtractInTheSensorGrid) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  for (uint8_t mode : {0, 2, 3, 4, 5}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ZqSetAlgoMode(mode);
    ST_SubTemplate *s = Sample();
    std::vector<uint8_t> img = zq_test::FingerImage(96, 96, 3);
    const int32_t blocks = ZqGetMallocCnts() - (s->pTemplateFeature != nullptr ? 1 : 0);
    ASSERT_EQ(ZqGetTemplate(img.data(), s, quality), 0);
    EXPECT_EQ(ZqGetMallocCnts(), blocks + 1);
    const int n = s->nFeatureNum[0] + s->nFeatureNum[1];
    EXPECT_GT(n, 0);
    // Modes 4 and 5 detect on a 144x144 enlargement and report in the
    // sensor grid.
    float reach = 0.0f;
    for (int i = 0; i < n; ++i) {
      const ST_Feature &f = s->pTemplateFeature[i];
      EXPECT_TRUE(f.x >= 0 && f.x < 96 && f.y >= 0 && f.y < 96) << i;
      reach = std::max({reach, f.x, f.y});
    }
    // The finger fills the sensor: keypoints reach its last third.
    EXPECT_GT(reach, 64.0f);
    EXPECT_EQ(ZqJudgeIsNeedToReIdentify(), mode >= 4 ? 1 : 0);
  }
}

TEST_F(GetTemplateTest, ImproveFrrFlagSkipsNormalisationOnlyInModesFourAndFive) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  const std::vector<uint8_t> finger = zq_test::FingerImage(96, 96, 4);
  auto extract = [&](uint8_t mode, uint8_t flag) {
    ZqSetAlgoMode(mode);
    ZqSetImproveFRRFlag(flag);
    std::vector<uint8_t> img = finger;
    EXPECT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
    return img;  // the image as the detector saw it
  };
  EXPECT_EQ(ZqGetImproveFRRFlag(), 0);  // off in a fresh state, until set
  // The identification modes 4 and 5 normalise unless the flag is set; the
  // other modes never do, so the flag changes nothing there.
  for (uint8_t mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(extract(mode, 0) != extract(mode, 1), mode >= 4);
  }
  // Without the smoothing filter, the skipped normalisation leaves the
  // image as given.
  ZqSpaFilterEn(0);
  EXPECT_EQ(extract(4, 1), finger);
  EXPECT_NE(extract(4, 0), finger);
}

// The steps before the mask on the sensors 80 x 64 and 96 x 56: the
// stretch (when on) is the very first step, so an extraction of the image
// with it on sees what one of the stretched image with it off sees; and in
// mode 4 without smoothing the detector sees the image normalised over its
// own rows and columns. In modes 4 and 5 a flat patch 24 rows high and 40
// columns wide, off the middle, is invalid 6 pixels in from each edge,
// where neither the 11-pixel mean nor the 9-pixel variance window reaches
// the ridges beside it (its middle 12 x 28 pixels), while
// the finger's pixels 8 or more away from it stay valid almost everywhere.
TEST_F(GetTemplateTest, EarlyStepsAndTheRidgeMaskHoldOnOblongSensors) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  ZqSpaFilterEn(0);
  const struct {
    int cols, rows;
    uint8_t mode;
  } cases[] = {{80, 64, 1}, {96, 56, 4}, {80, 64, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << ", " << c.cols << " x " << c.rows);
    UseSensor(c.cols, c.rows);
    ZqSetAlgoMode(c.mode);
    const std::vector<uint8_t> given = zq_test::FingerImage(c.rows, c.cols, 8);
    std::vector<uint8_t> stretched = given;
    ASSERT_EQ(ZqNonLinearStretch_U8(given.data(), c.rows, c.cols, stretched.data()), 9);
    std::vector<uint8_t> on = given, off = stretched;
    ZqSetImageStretch(1);
    ASSERT_EQ(ZqGetTemplate(on.data(), Sample(), quality), 0);
    const std::vector<uint8_t> maskOn(Sample()->templatePixValid,
                                      Sample()->templatePixValid + Sample()->maskBufSize);
    ZqSetImageStretch(0);
    ASSERT_EQ(ZqGetTemplate(off.data(), Sample(), quality), 0);
    EXPECT_EQ(on, off);
    EXPECT_EQ(maskOn, std::vector<uint8_t>(Sample()->templatePixValid,
                                           Sample()->templatePixValid + Sample()->maskBufSize));
    if (c.mode == 1) continue;
    if (c.mode == 4) {
      std::vector<uint8_t> normalised = given, seen = given;
      ASSERT_EQ(ZqNormalizeAndEnhance(normalised.data(), c.rows, c.cols), 0);
      ASSERT_EQ(ZqGetTemplate(seen.data(), Sample(), quality), 0);
      EXPECT_EQ(seen, normalised);
    }
    const int top = 14, left = 22;  // the patch: rows 14-37, columns 22-61
    std::vector<uint8_t> img = given;
    for (int y = top; y < top + 24; ++y) std::fill_n(img.begin() + y * c.cols + left, 40, 150);
    ASSERT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
    const uint8_t *valid = Sample()->templatePixValid;
    auto bit = [&](int y, int x) {
      const int i = y * c.cols + x;
      return (valid[i / 8] >> (i % 8)) & 1;
    };
    int core = 0, far = 0, farValid = 0;
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x) {
        if (y >= top + 6 && y < top + 18 && x >= left + 6 && x < left + 34) core += !bit(y, x);
        if (y < top - 8 || y >= top + 32 || x < left - 8 || x >= left + 48) {
          ++far;
          farValid += bit(y, x);
        }
      }
    EXPECT_EQ(core, 12 * 28);
    EXPECT_GT(farValid, far * 9 / 10);
  }
}

// Mode 5 hands the detector the pixels at 251 and above as background 128;
// mode 4 hands it its enhanced image. Both keep the finger's pixels valid.
TEST_F(GetTemplateTest, OnlyModeFiveBlanksTheSaturatedPixels) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  for (uint8_t mode : {4, 5}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ZqSetAlgoMode(mode);
    std::vector<uint8_t> img = zq_test::FingerImage(96, 96, 5);
    std::fill(img.begin() + 20 * 96, img.begin() + 30 * 96, 255);
    ASSERT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
    const bool blank = std::all_of(img.begin() + 20 * 96, img.begin() + 30 * 96,
                                   [](uint8_t v) { return v == 128; });
    EXPECT_EQ(blank, mode == 5);
    // Both keep as valid the finger's pixels, not the saturated band.
    const uint8_t *valid = Sample()->templatePixValid;
    EXPECT_EQ(CountBits(valid + 20 * 96 / 8, 10 * 96 / 8), 0);
    EXPECT_GT(CountBits(valid, 96 * 96 / 8), 96 * 96 / 2);
  }
}

// In modes 4 and 5 a pixel is valid only where it touches the sensor and
// the image has ridges: a flat grey patch (contact, no texture) is not.
TEST_F(GetTemplateTest, FlatContactIsNotValidInModesFourAndFive) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  for (uint8_t mode : {4, 5}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ZqSetAlgoMode(mode);
    std::vector<uint8_t> img = zq_test::FingerImage(96, 96, 5);
    for (int y = 30; y < 70; ++y) std::fill_n(img.begin() + y * 96 + 30, 40, 150);
    ASSERT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
    const uint8_t *valid = Sample()->templatePixValid;
    auto bit = [&](int y, int x) { return (valid[(y * 96 + x) / 8] >> ((y * 96 + x) % 8)) & 1; };
    int inPatch = 0, outside = 0;
    for (int y = 38; y < 62; ++y)
      for (int x = 38; x < 62; ++x) inPatch += bit(y, x);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 96; ++x) outside += bit(y, x);
    EXPECT_EQ(inPatch, 0);
    EXPECT_GT(outside, 20 * 96 / 2);
    // Across the patch's middle row: the variance window (9 pixels) still
    // sees the ridges from 3 columns inside each edge, and only from there;
    // a wider window reaches further in.
    int core = 0;
    for (int x = 30; x < 70; ++x) core += !bit(50, x);
    EXPECT_EQ(core, 34);
    // A step between two flat halves of the patch (columns 30-49 and
    // 50-69): the local mean is taken over 11 pixels, so a step of 60 grey
    // levels leaves the patch's inner columns (33-65) invalid, and one of
    // 140 makes valid only the 14 columns 44-57 about it.
    for (const auto &[left, right, from, to] :
         {std::tuple{100, 160, 0, 0}, std::tuple{100, 240, 44, 58}}) {
      SCOPED_TRACE(testing::Message() << left << " | " << right);
      img = zq_test::FingerImage(96, 96, 5);
      for (int y = 30; y < 70; ++y)
        for (int x = 30; x < 70; ++x) img[y * 96 + x] = static_cast<uint8_t>(x < 50 ? left : right);
      ASSERT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
      valid = Sample()->templatePixValid;
      for (int x = 33; x < 66; ++x) EXPECT_EQ(bit(50, x), x >= from && x < to) << "column " << x;
    }
  }
}

// With the bad-pixel map on, keypoints on the saturated band's pixels are
// dropped and those away from it kept.
TEST_F(GetTemplateTest, BadPixelMapDropsKeypointsOnSaturatedPixels) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  std::vector<uint8_t> finger = zq_test::FingerImage(96, 96, 5);
  std::fill(finger.begin() + 40 * 96, finger.begin() + 60 * 96, 255);
  struct Count {
    int nearBand = 0, farFromBand = 0;
  };
  auto extract = [&](uint8_t on) {
    ZqSetBadPixInValidRegion(on);
    ZqAlgBadPixBitRefSet(on);
    std::vector<uint8_t> img = finger;
    EXPECT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
    Count c;
    for (int i = 0; i < Sample()->nFeatureNum[0] + Sample()->nFeatureNum[1]; ++i) {
      const float y = Sample()->pTemplateFeature[i].y;
      c.nearBand += y >= 37 && y < 63;
      c.farFromBand += y < 30 || y >= 70;
    }
    return c;
  };
  const Count off = extract(0), on = extract(1);
  EXPECT_LT(on.nearBand, off.nearBand);
  EXPECT_GE(on.farFromBand, off.farFromBand);
}

// With the valid-region switch on, a sample whose valid area is below 100
// keeps only keypoints next to valid pixels: none inside a saturated band.
// A full area (100) keeps every keypoint, as does the switch off.
TEST_F(GetTemplateTest, ValidRegionFilterActsBelowAFullArea) {
  std::vector<uint8_t> finger = zq_test::FingerImage(96, 96, 5);
  std::fill(finger.begin() + 40 * 96, finger.begin() + 60 * 96, 255);
  const struct {
    uint8_t regionSwitch, area;
    bool inBand;  // keypoints inside the band
  } cases[] = {{1, 99, false}, {1, 100, true}, {0, 99, true}, {1, 50, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "switch " << int{c.regionSwitch} << ", area " << int{c.area});
    ZqObtainKeyPointInValidRegion(c.regionSwitch);
    const uint8_t quality[4] = {60, c.area, 50, 1};
    std::vector<uint8_t> img = finger;
    ASSERT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
    int inBand = 0;
    for (int i = 0; i < Sample()->nFeatureNum[0] + Sample()->nFeatureNum[1]; ++i) {
      const float y = Sample()->pTemplateFeature[i].y;
      inBand += y >= 41 && y < 61;  // the row above is in the band
    }
    EXPECT_EQ(inBand > 0, c.inBand) << inBand;
  }
}

// The descriptor conversion an extraction leaves in force for the next:
// modes 2 and 3 choose 0 and 1, modes 0 and 1 keep the one in force; the
// slide extraction chooses 0 in modes 2 to 4 and keeps it otherwise.
TEST_F(GetTemplateTest, ModesChooseTheDescriptorConversion) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  const struct {
    bool slide;
    uint8_t mode, before, after;
  } cases[] = {
      {false, 0, 0, 0}, {false, 0, 1, 1}, {false, 1, 1, 1}, {false, 2, 1, 0}, {false, 3, 0, 1},
      {false, 4, 1, 0}, {false, 5, 1, 1}, {false, 5, 0, 0},
      {true, 0, 1, 1},  {true, 1, 1, 1},  {true, 2, 1, 0},  {true, 3, 1, 0},  {true, 4, 1, 0},
  };
  const std::vector<uint8_t> finger = zq_test::FingerImage(96, 96, 6);
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.slide ? "slide" : "full") << " mode " << int{c.mode}
                                      << " from " << int{c.before});
    ZqSetAlgoMode(c.mode);
    gAlgMode.histToDescrVariant = c.before;
    std::vector<uint8_t> img = finger;
    if (c.slide)
      ASSERT_GE(ZqGetTemplateForEnroll(img.data(), Sample()), 0);
    else
      ASSERT_EQ(ZqGetTemplate(img.data(), Sample(), quality), 0);
    EXPECT_EQ(gAlgMode.histToDescrVariant, c.after);
  }
}

// The smoothing before detection sharpens against a tent of neighbours:
// a straight step between two flat halves moves the pixels within its
// reach of the step and no others, 4 columns on each side in mode 3 and 5
// in the other modes of that family. Modes 4 and 5 (here without their
// normalisation) then even out the contrast over a 7-pixel box after a
// small blur, which moves 4 more columns on the dark side and 3 more on
// the bright one. On the sensors 80 x 64 and 96 x 56 the step stays
// straight down the middle column in every row, so neither filter takes
// the rows for columns. The slide extraction smooths as modes other than
// 3 do.
TEST_F(GetTemplateTest, SmoothingReachFollowsTheMode) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  const struct {
    uint8_t mode;
    int left, right;  // columns moved on the dark and on the bright side
    int cols = 96, rows = 96;
    bool slide = false;
  } cases[] = {{0, 5, 5}, {1, 5, 5}, {2, 5, 5}, {3, 4, 4},
               {0, 5, 5},  // again after mode 3
               {4, 9, 8}, {5, 9, 8},
               {1, 5, 5, 80, 64}, {3, 4, 4, 96, 56}, {4, 9, 8, 80, 64}, {5, 9, 8, 96, 56},
               {3, 5, 5, 96, 96, true}, {1, 5, 5, 80, 64, true}, {0, 5, 5, 96, 56, true}};
  ZqSetImproveFRRFlag(1);
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.slide ? "slide" : "full") << " mode " << int{c.mode}
                                      << ", " << c.cols << " x " << c.rows);
    UseSensor(c.cols, c.rows);
    ZqSetAlgoMode(c.mode);
    const int half = c.cols / 2;
    std::vector<uint8_t> img(static_cast<size_t>(c.cols) * c.rows);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<int>(i % c.cols) < half ? 80 : 180;
    // A straight step has no keypoint.
    EXPECT_EQ(c.slide ? ZqGetTemplateForEnroll(img.data(), Sample())
                      : ZqGetTemplate(img.data(), Sample(), quality),
              c.slide ? -1 : -3);
    for (int y = 0; y < c.rows; ++y) {
      const uint8_t *row = &img[static_cast<size_t>(y) * c.cols];
      int left = 0, right = 0;
      for (int x = 0; x < half; ++x) left += row[x] != row[0];
      for (int x = half; x < c.cols; ++x) right += row[x] != row[c.cols - 1];
      ASSERT_EQ(left, c.left) << "row " << y;
      ASSERT_EQ(right, c.right) << "row " << y;
      ASSERT_EQ(std::memcmp(row, img.data(), c.cols), 0) << "row " << y;
    }
  }
}

// In modes 0 to 2 both extractions see the same image in their finest
// octave: every keypoint of the slide extraction (stricter contrast, one
// octave, at most 50, the curvature limit 15 of the full one) is a keypoint
// of the full one, with the same place, orientation and descriptor; and the
// keypoints of one sample carry descriptors of their own. With the full
// extraction's curvature limit at 14, some slide keypoints are too
// edge-like for it. A faint press (the finger's contrast cut to 0.12 about
// grey 128) has fewer keypoints than the slide cap: with the full
// extraction's contrast limit at the slide's own 0.04, the two find the
// same 27 keypoints, and at 0.05 the full one finds none of them.
TEST_F(GetTemplateTest, SlideKeypointsAreKeypointsOfTheFullExtraction) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  auto distinct = [](const ST_SubTemplate *s) {
    std::vector<std::vector<uint32_t>> d;
    for (int i = 0; i < s->nFeatureNum[0] + s->nFeatureNum[1]; ++i)
      d.emplace_back(s->pTemplateFeature[i].descr, s->pTemplateFeature[i].descr + 8);
    std::sort(d.begin(), d.end());
    return static_cast<int>(std::unique(d.begin(), d.end()) - d.begin());
  };
  const std::vector<uint8_t> finger = zq_test::FingerImage(96, 96, 3);
  std::vector<uint8_t> faint = finger;
  for (uint8_t &v : faint) v = static_cast<uint8_t>(128 + 0.12 * (v - 128.0));
  const struct {
    uint8_t mode;
    uint32_t fullCurv;
    bool allFound;
    float fullContr = 0.02f;
    bool isFaint = false;
  } cases[] = {{0, 15, true}, {1, 15, true}, {2, 15, true}, {0, 14, false},
               {0, 15, true, 0.04f, true}, {0, 15, false, 0.05f, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << ", curvature " << c.fullCurv
                                      << ", contrast " << c.fullContr << (c.isFaint ? ", faint" : ""));
    ZqSetAlgoMode(c.mode);
    ZqAlgInfoSet(c.fullCurv, c.fullContr);
    const std::vector<uint8_t> &given = c.isFaint ? faint : finger;
    std::vector<uint8_t> img = given;
    const int32_t fullRet = ZqGetTemplate(img.data(), Sample(), quality);
    ASSERT_EQ(fullRet, c.fullContr > 0.04f ? -3 : 0);
    ST_SubTemplate *slide = ZqCreateTemp();
    ASSERT_NE(slide, nullptr);
    img = given;
    ASSERT_EQ(ZqGetTemplateForEnroll(img.data(), slide), 0);
    const int nf = fullRet == 0 ? Sample()->nFeatureNum[0] + Sample()->nFeatureNum[1] : 0;
    const int ns = slide->nFeatureNum[0] + slide->nFeatureNum[1];
    // A full press has more than the slide cap, the faint one 27.
    EXPECT_EQ(ns, c.isFaint ? 27 : 50);
    if (c.isFaint && c.allFound) {
      EXPECT_EQ(nf, ns);
    }
    int found = 0;
    for (int i = 0; i < ns; ++i) {
      const ST_Feature &a = slide->pTemplateFeature[i];
      found += std::any_of(Sample()->pTemplateFeature, Sample()->pTemplateFeature + nf,
                           [&](const ST_Feature &b) {
                             return a.x == b.x && a.y == b.y && a.ori == b.ori &&
                                    std::memcmp(a.descr, b.descr, sizeof(a.descr)) == 0;
                           });
    }
    if (c.allFound)
      EXPECT_EQ(found, ns);
    else
      EXPECT_LT(found, ns);
    if (nf > 0) {
      EXPECT_GT(distinct(Sample()), nf * 9 / 10);
    }
    EXPECT_GT(distinct(slide), ns * 9 / 10);
    ZqReleaseTemp(slide);
  }
}

// Nine bright blobs of one size on a dark ground. Each octave of the
// detector answers to blobs of one band of sizes, and a coarser octave sees
// the dark gaps between blobs as spots of their own; so the blobs a mode
// finds, and whether it finds anything between them, tell its octaves.
// The blobs lie 32 pixels apart from (16, 16) on, each at least 8 pixels
// inside the sensor's edge.
std::vector<uint8_t> BlobLattice(double radius, int cols = 96, int rows = 96) {
  std::vector<uint8_t> img(static_cast<size_t>(cols) * rows);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      double v = 60;
      for (int cy = 16; cy < rows - 8; cy += 32)
        for (int cx = 16; cx < cols - 8; cx += 32)
          v += 150 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * radius * radius));
      img[y * cols + x] = static_cast<uint8_t>(std::min(250.0, v + 0.5));
    }
  return img;
}

TEST_F(GetTemplateTest, BlobLatticeShowsTheOctavesOfEachMode) {
  const uint8_t quality[4] = {60, 100, 50, 1};
  ZqSetImproveFRRFlag(1);  // mode 4 detects on the image as given
  ZqSpaFilterEn(0);
  const struct {
    bool slide;
    uint8_t mode;
    double radius;
    int32_t ret;
    int centres;  // blob centres with a keypoint; none lies elsewhere
  } cases[] = {
      // Full extraction, two octaves of the doubled image: the blobs, not
      // the gaps (a third octave finds those too).
      {false, 0, 2.0, 0, 9}, {false, 1, 2.0, 0, 9}, {false, 3, 2.0, 0, 9},
      // Mode 4, one octave of the 1.5x enlargement: doubling it or a second
      // octave adds keypoints off the centres.
      {false, 4, 2.0, 0, 9}, {false, 4, 4.0, 0, 9},
      // Slide enrolment, one octave: a blob of radius 2 is already too
      // coarse (a second octave finds all nine).
      {true, 0, 2.0, -1, 0}, {true, 1, 2.0, -1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.slide ? "slide" : "full") << " mode " << int{c.mode}
                                      << " radius " << c.radius);
    ZqSetAlgoMode(c.mode);
    std::vector<uint8_t> img = BlobLattice(c.radius);
    ST_SubTemplate *s = Sample();
    ASSERT_EQ(c.slide ? ZqGetTemplateForEnroll(img.data(), s) : ZqGetTemplate(img.data(), s, quality),
              c.ret);
    bool hit[9] = {};
    for (int i = 0; i < s->nFeatureNum[0] + s->nFeatureNum[1]; ++i) {
      const ST_Feature &f = s->pTemplateFeature[i];
      const int cx = static_cast<int>(f.x / 32), cy = static_cast<int>(f.y / 32);
      const bool atCentre = std::hypot(f.x - (cx * 32 + 16), f.y - (cy * 32 + 16)) < 1.5;
      EXPECT_TRUE(atCentre) << f.x << "," << f.y;
      if (atCentre) hit[cy * 3 + cx] = true;
    }
    EXPECT_EQ(std::count(hit, hit + 9, true), c.centres);
  }
  // Mode 4 on sensors 66 and 58 columns wide, whose images keep rows padded
  // to 4 bytes: the enlargement is made from the pixels, not the padding,
  // so the four blobs are found where they are. On 80 x 64 the lattice has
  // two rows of two blobs, on 96 x 56 one row of three (the second row's
  // centre, 48, is less than 8 rows from the edge): an enlargement with
  // its rows and columns traded finds them elsewhere.
  const struct {
    int cols, rows, blobs;
  } sensors[] = {{66, 66, 4}, {58, 58, 4}, {80, 64, 4}, {96, 56, 3}};
  for (const auto &sensor : sensors) {
    SCOPED_TRACE(::testing::Message() << sensor.cols << " x " << sensor.rows);
    ConfigureSensor(sensor.cols, sensor.rows, 15, 0.02f);
    ZqSetAlgoMode(4);
    ST_SubTemplate *s = ZqCreateTemp();
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> img = BlobLattice(2.0, sensor.cols, sensor.rows);
    EXPECT_EQ(ZqGetTemplate(img.data(), s, quality), 0);
    bool hit[9] = {};
    for (int i = 0; i < s->nFeatureNum[0] + s->nFeatureNum[1]; ++i) {
      const ST_Feature &f = s->pTemplateFeature[i];
      const int cx = static_cast<int>(f.x / 32), cy = static_cast<int>(f.y / 32);
      const bool atCentre = std::hypot(f.x - (cx * 32 + 16), f.y - (cy * 32 + 16)) < 1.5;
      EXPECT_TRUE(atCentre) << f.x << "," << f.y;
      if (atCentre) hit[cy * 3 + cx] = true;
    }
    EXPECT_EQ(std::count(hit, hit + 9, true), sensor.blobs);
    ZqReleaseTemp(s);
  }
}

// The sample's binarised image: without the enhancement the plain bits of
// the image the detector saw (in modes 4 and 5 once it is ridge-enhanced),
// with it the repaired bits of the image before the valid mask; on the
// sensors 80 x 64 and 96 x 56 as well, where a ridge enhancement or a bit
// image of the rows taken for columns gives other bits.
TEST_F(GetTemplateTest, BinaryImageFollowsTheEnhancementSwitch) {
  const uint8_t quality[4] = {60, 90, 50, 1};
  ZqSpaFilterEn(0);
  const struct {
    uint8_t mode, enhance;
    int cols = 96, rows = 96;
  } cases[] = {{1, 0}, {1, 1}, {4, 0}, {5, 0}, {4, 0, 80, 64}, {5, 0, 96, 56}, {1, 0, 80, 64},
               {1, 1, 96, 56}};
  for (const auto &c : cases) {
    const uint8_t enhance = c.enhance;
    SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << ", enhance " << int{enhance}
                                      << ", " << c.cols << " x " << c.rows);
    UseSensor(c.cols, c.rows);
    ZqSetAlgoMode(c.mode);
    ZqSetBinImageEnhance(enhance);
    const std::vector<uint8_t> given = zq_test::FingerImage(c.rows, c.cols, 7);
    std::vector<uint8_t> seen = given;
    ASSERT_EQ(ZqGetTemplate(seen.data(), Sample(), quality), 0);
    if (c.mode >= 4) {
      ASSERT_EQ(f4851_image_enhance(seen.data(), c.rows, c.cols), 0);
    }
    const ST_Size size{c.rows, c.cols};
    ST_Image *img = ZqCreateImage(&size, 8);
    ASSERT_NE(img, nullptr);
    const std::vector<uint8_t> &src = enhance ? given : seen;
    for (int y = 0; y < c.rows; ++y)
      std::memcpy(img->imageData + y * img->rowBytes, &src[static_cast<size_t>(y) * c.cols],
                  static_cast<size_t>(c.cols));
    std::vector<uint64_t> want(static_cast<size_t>(c.cols) * c.rows / 64 + 1, 0);
    uint64_t *words = want.data();
    uint16_t count = 0;
    ASSERT_EQ(enhance ? ZqRepairGenBinImgForSamllSensor(img, &words, &count) : ZqGenBinImg(img, &words, &count), 0);
    ZqReleaseImage(&img);
    ASSERT_EQ(Sample()->binWordCnt & 0xFFFF, count);
    EXPECT_EQ(std::memcmp(Sample()->templateBinDiscr, want.data(), count * 8u), 0);
  }
}

TEST_F(GetTemplateTest, SlideEnrolmentCapsAndRestoresDetectorSettings) {
  ST_SubTemplate *s = Sample();
  ZqKpNumSet(120);
  ZqObtainKeyPointInValidRegion(1);
  ZqSetBadPixInValidRegion(1);
  std::vector<uint8_t> img = zq_test::FingerImage(96, 96, 5);
  ASSERT_GE(ZqGetTemplateForEnroll(img.data(), s), 0);
  EXPECT_LE(s->nFeatureNum[0] + s->nFeatureNum[1], 50);
  EXPECT_GT(s->nFeatureNum[0] + s->nFeatureNum[1], 0);
  EXPECT_EQ(s->binWordCnt & 0xFFFF, 96 * 96 / 64);
  EXPECT_EQ(ZqGetKpNum(), 120);
  EXPECT_EQ(ZqGetKpValidRegionSwitch(), 1);
  EXPECT_EQ(ZqGetBadPixInValidRegion(), 1);
  const int32_t blocks = ZqGetMallocCnts();

  // Mode 5 runs no detector: -1, and the settings are still restored. The
  // sample's earlier keypoints are released, and it claims none.
  ZqSetAlgoMode(5);
  std::vector<uint8_t> img5 = zq_test::FingerImage(96, 96, 5);
  EXPECT_EQ(ZqGetTemplateForEnroll(img5.data(), s), -1);
  EXPECT_EQ(s->pTemplateFeature, nullptr);
  EXPECT_EQ(s->nFeatureNum[0] + s->nFeatureNum[1], 0);
  EXPECT_EQ(s->featBufSize, 0u);
  EXPECT_EQ(ZqGetMallocCnts(), blocks - 1);
  EXPECT_EQ(ZqGetKpNum(), 120);
  EXPECT_EQ(ZqGetKpValidRegionSwitch(), 1);
  EXPECT_EQ(ZqGetBadPixInValidRegion(), 1);
  EXPECT_EQ(ZqGetTemplateForEnroll(nullptr, s), -1);

  // The smoothing filter switch: the detector sees the image as given
  // only with it off.
  ZqSetAlgoMode(1);
  for (uint8_t spa : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(spa));
    ZqSpaFilterEn(spa);
    std::vector<uint8_t> frame = zq_test::FingerImage(96, 96, 5);
    ASSERT_GE(ZqGetTemplateForEnroll(frame.data(), s), 0);
    EXPECT_EQ(frame == zq_test::FingerImage(96, 96, 5), spa == 0);
  }
}

TEST_F(GetTemplateTest, NonFingerFramesAreRefusedByTheImageGates) {
  for (fingers::NonFingerKind kind : {fingers::NonFingerKind::kEmpty,
                                      fingers::NonFingerKind::kFlatObject,
                                      fingers::NonFingerKind::kWhite}) {
    SCOPED_TRACE(fingers::NonFingerKindName(kind));
    fingers::NonFingerParams p;
    p.kind = kind;
    std::vector<uint8_t> img = fingers::RenderNonFinger(p).gray;
    uint8_t q[4] = {};
    ZqGetImageQuality(img.data(), q);
    const int32_t detect = ZqIdentifyNonFingerDetect(img.data());
    // Either the no-finger check or the quality gate turns the frame away.
    // Both the no-finger check and the area gate turn the frame away.
    EXPECT_EQ(detect, -5);
    EXPECT_LT(q[1], 40);
  }
  std::vector<uint8_t> finger = zq_test::FingerImage(96, 96, 6);
  uint8_t q[4] = {};
  ZqGetImageQuality(finger.data(), q);
  EXPECT_EQ(ZqIdentifyNonFingerDetect(finger.data()), 0);
  EXPECT_GT(q[1], 40);
}

}  // namespace

namespace {

// A lattice of small bright dots on a dark ground: keypoints of one kind.
std::vector<uint8_t> DotLattice(int rows, int cols, int step) {
  std::vector<uint8_t> img(rows * cols, 60);
  for (int y = step / 2; y < rows; y += step)
    for (int x = step / 2; x < cols; x += step) {
      img[y * cols + x] = 200;
      if (x + 1 < cols) img[y * cols + x + 1] = 170;
      if (y + 1 < rows) img[(y + 1) * cols + x] = 170;
    }
  return img;
}

TEST_F(GetTemplateTest, KeypointGroupAboveAByteIsRefused) {
  // A cap above 255 lets one group outgrow its byte count: the sample
  // would silently lose keypoints, so the extraction is refused. The
  // lattice's keypoints are all of one kind, so the cap is that group's
  // size: 255 still fits the byte, 256 does not.
  ConfigureSensor(128, 128, 29, 0.002f);
  ZqSpaFilterEn(0);
  const uint8_t quality[4] = {60, 100, 50, 0};
  std::vector<uint8_t> lattice = DotLattice(128, 128, 8);
  for (size_t i = 0; i < lattice.size(); ++i)
    lattice[i] = static_cast<uint8_t>(lattice[i] + (i * 7919 % 13));
  const struct {
    bool inverted;  // dark dots on a bright ground: keypoints of the other kind
    uint16_t cap;
    int32_t ret;
    int stored;  // keypoints in the sample
  } cases[] = {{false, 300, ZQ_ERR_FEATURE_COUNT, 0}, {false, 256, ZQ_ERR_FEATURE_COUNT, 0},
               {false, 255, 0, 255}, {false, 160, 0, 160},
               {true, 256, ZQ_ERR_FEATURE_COUNT, 0}, {true, 255, 0, 255}, {true, 1, 0, 1},
               {false, 1, 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.inverted ? "dark dots, cap " : "bright dots, cap ") << c.cap);
    ST_SubTemplate *s = Sample();
    ZqMaxFeatNumSet(c.cap);
    std::vector<uint8_t> img = lattice;
    if (c.inverted)
      for (uint8_t &p : img) p = static_cast<uint8_t>(255 - p);
    ASSERT_EQ(ZqGetTemplate(img.data(), s, quality), c.ret);
    EXPECT_EQ(c.inverted ? maxNum : minNum, c.cap) << "one group takes the whole cap";
    EXPECT_EQ(c.inverted ? minNum : maxNum, 0);
    if (c.ret != 0) {
      EXPECT_EQ(s->pTemplateFeature, nullptr);
      EXPECT_EQ(s->featBufSize, 0u);
      continue;
    }
    EXPECT_EQ(s->nFeatureNum[c.inverted ? 0 : 1], c.stored);
    EXPECT_EQ(s->nFeatureNum[c.inverted ? 1 : 0], 0);
    EXPECT_EQ(s->featBufSize, static_cast<uint32_t>(c.stored) * 44u);
    // Every stored keypoint is the detector's: on a dot, with a descriptor.
    for (int i = 0; i < c.stored; ++i) {
      const ST_Feature &f = s->pTemplateFeature[i];
      EXPECT_GT(f.x, 2.0f) << i;
      EXPECT_GT(f.y, 2.0f) << i;
      EXPECT_TRUE(std::any_of(f.descr, f.descr + 8, [](uint32_t w) { return w != 0; })) << i;
    }
  }
}

}  // namespace
