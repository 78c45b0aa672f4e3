// The identification hold on its own: how many extractions it keeps, the
// key a frame is found by, and the figures a found extraction restores.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "src/FpSensorLib/quorv_sample_hold.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/FpSensorLib/sensorlib_fixture.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/image/ZqMemoryManager.h"

namespace {

constexpr size_t kBytes = 16;

class SampleHoldTest : public sensorlib_test::SensorLibTest {
 protected:
  void SetUp() override {
    SensorLibTest::SetUp();
    sample_ = ZqCreateTemp();
    ASSERT_NE(sample_, nullptr);
    quorv_HoldIdentifySamples(1);
  }
  void TearDown() override {
    quorv_HoldIdentifySamples(0);
    ZqReleaseTemp(sample_);
    ZqReleaseMatchRecords();
    SensorLibTest::TearDown();
  }

  // Frame k before its extraction, and as the extraction left it.
  static std::vector<uint8_t> Before(uint8_t k) { return std::vector<uint8_t>(kBytes, k); }
  static std::vector<uint8_t> After(uint8_t k) {
    return std::vector<uint8_t>(kBytes, static_cast<uint8_t>(200 + k));
  }
  // Keeps frame k with a sample whose quality byte is k + 1.
  void Keep(uint8_t k) {
    sample_->templateQuality = static_cast<uint8_t>(k + 1);
    const std::vector<uint8_t> b = Before(k), a = After(k);
    quorv::SampleHoldKeep(b.data(), a.data(), kBytes, nullptr, sample_);
  }
  // Looks frame k up into a fresh sample: its quality byte, 0 when not found.
  int Find(uint8_t k) {
    ST_SubTemplate *out = ZqCreateTemp();
    std::vector<uint8_t> img = Before(k);
    const bool found = quorv::SampleHoldFind(img.data(), kBytes, nullptr, out);
    const int quality = found ? out->templateQuality : 0;
    EXPECT_EQ(img, found ? After(k) : Before(k)) << "frame " << int(k);
    ZqReleaseTemp(out);
    return quality;
  }

  ST_SubTemplate *sample_ = nullptr;
};

// Eight extractions are kept (the most one frame needs); a ninth is not.
TEST_F(SampleHoldTest, KeepsEightExtractions) {
  for (uint8_t k = 0; k < 9; ++k) Keep(k);
  for (uint8_t k = 0; k < 8; ++k) EXPECT_EQ(Find(k), k + 1) << "frame " << int(k);
  EXPECT_EQ(Find(8), 0);
  quorv_HoldIdentifySamples(1);  // a new hold starts empty
  EXPECT_EQ(Find(0), 0);
}

// The key is the whole frame: a shorter frame that begins like a kept one,
// or no frame at all, is not found.
TEST_F(SampleHoldTest, OnlyTheWholeFrameIsFound) {
  Keep(3);
  std::vector<uint8_t> img = Before(3);
  EXPECT_FALSE(quorv::SampleHoldFind(img.data(), kBytes / 2, nullptr, sample_));
  EXPECT_EQ(img, Before(3));
  EXPECT_FALSE(quorv::SampleHoldFind(nullptr, kBytes, nullptr, sample_));
  EXPECT_EQ(Find(3), 4);
}

// Calls the hold must refuse do nothing at all: they keep no block, find
// nothing, leave the frame as it was and write no message.
TEST_F(SampleHoldTest, RefusedCallsTouchNothing) {
  struct Case {
    const char *what;
    bool hold;  // on, with frame 5 kept
    void (*call)(ST_SubTemplate *sample);
  } cases[] = {
      {"keep while the hold is off", false,
       [](ST_SubTemplate *sample) {
         const std::vector<uint8_t> b = Before(6), a = After(6);
         quorv::SampleHoldKeep(b.data(), a.data(), kBytes, nullptr, sample);
       }},
      {"keep without a sample", true,
       [](ST_SubTemplate *) {
         const std::vector<uint8_t> b = Before(6), a = After(6);
         quorv::SampleHoldKeep(b.data(), a.data(), kBytes, nullptr, nullptr);
       }},
      {"find a kept frame into no sample", true,
       [](ST_SubTemplate *) {
         std::vector<uint8_t> img = Before(5);
         EXPECT_FALSE(quorv::SampleHoldFind(img.data(), kBytes, nullptr, nullptr));
         EXPECT_EQ(img, Before(5));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    quorv_HoldIdentifySamples(c.hold ? 1 : 0);
    if (c.hold) Keep(5);
    sensorlib_test::HostLog().clear();
    const int32_t blocks = gMallocCnts;
    c.call(sample_);
    EXPECT_EQ(gMallocCnts, blocks);
    EXPECT_TRUE(sensorlib_test::HostLog().empty()) << sensorlib_test::HostLog().front();
  }
}

// A found extraction gives back the keypoint counts it set, and the image
// area when there was an update record to take it from.
TEST_F(SampleHoldTest, AFoundExtractionRestoresItsFigures) {
  maxNum = 41;
  minNum = 17;
  Keep(1);  // no update record yet
  ASSERT_EQ(ZqCreateTempupdateInfor(), 0);
  gQuorvTempupdateInfor->imageArea = 77;
  Keep(2);
  maxNum = 0;
  minNum = 0;
  gQuorvTempupdateInfor->imageArea = 33;
  EXPECT_EQ(Find(1), 2);
  EXPECT_EQ(maxNum, 41);
  EXPECT_EQ(minNum, 17);
  EXPECT_EQ(gQuorvTempupdateInfor->imageArea, 33) << "frame 1 had no area to restore";
  EXPECT_EQ(Find(2), 3);
  EXPECT_EQ(gQuorvTempupdateInfor->imageArea, 77);
  ZqReleaseMatchRecords();
  EXPECT_EQ(Find(2), 3) << "without an update record the area is left alone";
}

}  // namespace
