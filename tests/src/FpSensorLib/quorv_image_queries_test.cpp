// The capture-and-rate queries: the two quality gates against the enrol
// quality threshold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/FpSensorLib/live_fixture.h"
#include "src/FpSensorLib/quorv_image_queries.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/enhance/ZqNonFingerSettings.h"

namespace sensorlib_test {
namespace {

using ImageQueriesTest = LiveTest;

// Both gates capture one press: 0 when its quality reaches the threshold,
// -1 below it or for a failed capture, each reported in the gate's name.
TEST_F(ImageQueriesTest, QualityGatesHoldACaptureAgainstTheEnrolThreshold) {
  const Frame press = FingerFrame(2);
  Frame copy = press;
  uint8_t rating[4] = {0, 0, 0, 0};
  ASSERT_GE(ZqGetImageQuality(copy.data(), rating), 0);
  const int quality = rating[0];
  ASSERT_GT(quality, 0);
  ASSERT_LT(quality, 255);

  struct Gate {
    std::string name;
    int (*gate)(void);
  };
  const Gate gates[] = {{"quorv_ImageQuality", quorv_ImageQuality},
                        {"quorv_verify_image_quality_frr_far", quorv_verify_image_quality_frr_far}};
  for (const Gate &g : gates) {
    SCOPED_TRACE(g.name);
    HostLog().clear();
    quorv_SetImageQualityScore(static_cast<uint8_t>(quality));
    fake_sensor::PushCapture(0, press);
    EXPECT_EQ(g.gate(), 0);
    EXPECT_TRUE(Logged(g.name + "...get image quality ok!"));

    quorv_SetImageQualityScore(static_cast<uint8_t>(quality + 1));
    fake_sensor::PushCapture(0, press);
    EXPECT_EQ(g.gate(), -1);
    EXPECT_TRUE(Logged(g.name + "...quality(=" + std::to_string(quality) +
                       ") < enroll_quality_threshold(=" + std::to_string(quality + 1) + ")"));

    fake_sensor::PushCapture(-3, press);
    EXPECT_EQ(g.gate(), -1);
    EXPECT_TRUE(Logged(g.name + "...get image error, GetFpImage = -3"));
  }
}

// The rubber-test switch picks the scorer of a sent image: on sensor code
// 16 the rubber scorer rates a press otherwise than the plain one, and the
// switch at 1 (only) gives the rubber quality, area and cond.
TEST_F(ImageQueriesTest, RubberTestSwitchPicksTheScorer) {
  const uint16_t saved = gSensorName;
  SetSensorName(16);
  Frame press = FingerFrame(2);
  uint8_t plain[4] = {0, 0, 0, 0}, rubber[4] = {0, 0, 0, 0};
  ASSERT_GE(ZqGetImageQuality(press.data(), plain), 0);
  ASSERT_GE(ZqGetImageQualityRuber(press.data(), rubber), 0);
  ASSERT_NE(std::vector<uint8_t>(plain, plain + 3), std::vector<uint8_t>(rubber, rubber + 3))
      << "the press must tell the scorers apart";
  struct Case {
    uint8_t rubber_test;
    const uint8_t *expected;
  } cases[] = {{0, plain}, {1, rubber}, {2, plain}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rubber_test " << +c.rubber_test);
    quorv_SetRuberTestEnable(c.rubber_test);
    uint8_t q = 0, a = 0, cond = 0, contrast = 0;
    ASSERT_EQ(quorv_SendImageAndGetImgInfo(press.data(), &q, &a, &cond, &contrast), 0);
    EXPECT_EQ((std::vector<uint8_t>{q, a, cond}), std::vector<uint8_t>(c.expected, c.expected + 3));
  }
  quorv_SetRuberTestEnable(0);
  SetSensorName(saved);
}

}  // namespace
}  // namespace sensorlib_test
