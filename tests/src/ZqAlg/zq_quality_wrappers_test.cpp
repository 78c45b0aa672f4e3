// Quality and classifier wrappers of the algorithm core.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/enhance/ZqImgQuality.h"
#include "src/enhance/ZqNonFingerSettings.h"
#include "src/lib_log_capture.h"
#include "zq_finger_image.h"

namespace {

class QualityWrappersTest : public ::testing::Test {
 protected:
  void SetUp() override { ZqAlgSettingsResetForTest(); }
  void TearDown() override {
    ZqPredictorsSetForTest(nullptr, nullptr);
    ZqAlgSettingsResetForTest();
    NonFingerSettingsResetForTest();
  }
};

// A null image or record is refused before any scorer runs: the wrapper's
// own line is the only one logged (a scorer would log its own refusal).
TEST_F(QualityWrappersTest, NullInputLeavesRecordUntouched) {
  std::vector<uint8_t> img(96 * 96, 128);
  uint8_t map[96 * 96 / 8 + 1] = {};
  uint8_t out[4] = {9, 9, 9, 9};
  const std::string plain = "...input error, ret = -1";
  const std::string inter =
      "ZqGetImageQualityInter...(pImageBuff == NULL) || (pFpSensorImageInfo == NULL)";
  const struct {
    const char *what;
    std::function<int32_t()> call;
    std::string message;
  } cases[] = {
      {"plain, no image", [&] { return ZqGetImageQuality(nullptr, out); }, "ZqGetImageQuality" + plain},
      {"plain, no record", [&] { return ZqGetImageQuality(img.data(), nullptr); },
       "ZqGetImageQuality" + plain},
      {"rubber, no image", [&] { return ZqGetImageQualityRuber(nullptr, out); },
       "ZqGetImageQualityRuber" + plain},
      {"rubber, no record", [&] { return ZqGetImageQualityRuber(img.data(), nullptr); },
       "ZqGetImageQualityRuber" + plain},
      {"inter, no image", [&] { return ZqGetImageQualityInter(nullptr, map, out); }, inter},
      {"inter, no record", [&] { return ZqGetImageQualityInter(img.data(), map, nullptr); }, inter},
      {"inter rubber, no image", [&] { return ZqGetImageQualityInterRuber(nullptr, map, out); },
       inter},
      {"inter rubber, no record",
       [&] { return ZqGetImageQualityInterRuber(img.data(), map, nullptr); }, inter},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::LibLogCapture log;
    EXPECT_EQ(c.call(), -1);
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
  }
  for (uint8_t b : out) EXPECT_EQ(b, 9);
  for (uint8_t b : map) EXPECT_EQ(b, 0);
}

// The record is {quality, area, condition, contrast}. The general scorer
// writes no contrast byte; the ZE4850 family's (sensor name 8) does.
TEST_F(QualityWrappersTest, RecordOrderAndConfiguredSize) {
  // A non-square sensor: the wrapper must pass cols as width.
  ZqSetSensorColRow(80, 64);
  const std::vector<uint8_t> img = zq_test::FingerImage(64, 80);
  for (int name : {0, 8}) {
    SCOPED_TRACE(::testing::Message() << "sensor name " << name);
    ZqSetSensorName(name);
    uint8_t area = 0xEE, quality = 0xEE, cond = 0xEE, extra = 0xEE;
    const int32_t want = ZqImgQuality(img.data(), 80, 64, &area, &quality, &cond, &extra, nullptr);
    if (name == 8) {
      EXPECT_NE(extra, 0xEE);
    }
    uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ZqGetImageQuality(img.data(), out), want);
    EXPECT_EQ(out[0], quality);
    EXPECT_EQ(out[1], area);
    EXPECT_EQ(out[2], cond);
    EXPECT_EQ(out[3], extra);
    EXPECT_EQ(out[4], 0xEE);  // four bytes, no more
    EXPECT_GT(out[1], 50);    // a full press covers most of the sensor
    // The rubber-test scorer and the valid-map forms fill the same record
    // as their scorer called directly.
    uint8_t rub[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const int32_t rubber =
        ZqImgQualityRuber(img.data(), 80, 64, &rub[1], &rub[0], &rub[2], &rub[3], nullptr);
    struct Form {
      const char *name;
      int32_t ret, want;
      const uint8_t *record;
      uint8_t out[5];
    } forms[3] = {{"rubber", 0, rubber, rub, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
                  {"inter", 0, want, out, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
                  {"inter rubber", 0, rubber, rub, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}};
    forms[0].ret = ZqGetImageQualityRuber(img.data(), forms[0].out);
    forms[1].ret = ZqGetImageQualityInter(img.data(), nullptr, forms[1].out);
    forms[2].ret = ZqGetImageQualityInterRuber(img.data(), nullptr, forms[2].out);
    for (const Form &f : forms) {
      EXPECT_EQ(f.ret, f.want) << f.name;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(f.out[i], f.record[i]) << f.name << " " << i;
      EXPECT_EQ(f.out[4], 0xEE) << f.name;
    }
    EXPECT_GT(rub[1], 50);
  }
}

int32_t FailingPredictor(const uint8_t *, int32_t, int32_t, int32_t *cls, float *score) {
  *cls = 3;
  *score = 0.75f;
  return -4;
}

int32_t ClassTwoPredictor(const uint8_t *, int32_t rows, int32_t cols, int32_t *cls,
                          float *score) {
  *cls = 2;
  *score = static_cast<float>(rows * 1000 + cols);
  return 0;
}

TEST_F(QualityWrappersTest, PredictorFailureGivesClassZero) {
  std::vector<uint8_t> img(96 * 96, 128);
  float score = 0;
  ZqPredictorsSetForTest(FailingPredictor, FailingPredictor);
  EXPECT_EQ(ZqEnrollNonFingerPredict(img.data(), 96, 96, 0, 0, &score), 0);
  EXPECT_EQ(ZqIdentifyNonFingerPredict(img.data(), 96, 96, 0, 0, &score), 0);
  EXPECT_EQ(ZqFakeFingerPredict_Method2(img.data(), 96, 96, 0, &score), 0);
  EXPECT_FLOAT_EQ(score, 0.75f);

  ZqPredictorsSetForTest(ClassTwoPredictor, ClassTwoPredictor);
  EXPECT_EQ(ZqEnrollNonFingerPredict(img.data(), 64, 80, 0, 0, &score), 2);
  EXPECT_FLOAT_EQ(score, 64080.0f);
  EXPECT_EQ(ZqFakeFingerPredict_Method2(img.data(), 64, 80, 0, &score), 2);
}

TEST_F(QualityWrappersTest, UnparameterisedNetworksPredictClassZero) {
  std::vector<uint8_t> img = zq_test::FingerImage(96, 96);
  float score = 1.0f;
  EXPECT_EQ(ZqIdentifyNonFingerPredict(img.data(), 96, 96, 0, 0, &score), 0);
  EXPECT_EQ(ZqFakeFingerPredict_Method2(img.data(), 96, 96, 0, &score), 0);
  EXPECT_EQ(ZqIdentifyNonFingerDetect(nullptr), -1);
  EXPECT_EQ(ZqEnrollNonFingerDetect(nullptr), -1);
}

// The dirt check takes the width first: a 66 x 8 frame, white but for the
// two right-hand columns of rows 1..7 (value 100). Read so, one 2-pixel-wide
// edge block is dark, e = 16 * 100 / 528 = 3 %: not below a limit of 1 (not
// 1), below a limit of 4 (1). Read as 8 x 66, the dark pixels fall apart
// into pairs that the 3 x 3 median removes: no dark block, e = 0, below
// either limit (1).
TEST_F(QualityWrappersTest, DirtCheckTakesWidthThenHeight) {
  std::vector<uint8_t> img(66 * 8, 255);
  for (int y = 1; y < 8; ++y) img[y * 66 + 64] = img[y * 66 + 65] = 100;
  EXPECT_NE(ZqDirtyImageDetect(img.data(), 66, 8, 1), 1);
  EXPECT_EQ(ZqDirtyImageDetect(img.data(), 66, 8, 4), 1);
  EXPECT_EQ(ZqDirtyImageDetect(nullptr, 66, 8, 4), -1);
}

}  // namespace
