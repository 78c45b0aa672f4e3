// The capture-and-rate queries: the two quality gates against the enrol
// quality threshold, the reader each sensor-image type picks, the rating
// queries of a capture, of a sent image and of the identified images, and
// the white-area forwarder's limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/FpSensorLib/live_fixture.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_image_queries.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/ZqAlg/ZqMachInfo.h"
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

    // A failed capture is not rated: the gate stops at the error.
    HostLog().clear();
    fake_sensor::PushCapture(-3, press);
    EXPECT_EQ(g.gate(), -1);
    EXPECT_TRUE(Logged(g.name + "...get image error, GetFpImage = -3"));
    for (const std::string &line : HostLog()) {
      EXPECT_EQ(line.find("quality(="), std::string::npos) << line;
      EXPECT_EQ(line.find("quality ok"), std::string::npos) << line;
    }
  }
  // Every capture is a scan (read mode 0).
  EXPECT_EQ(fake_sensor::Recorded().read_modes, std::vector<uint32_t>(6, 0));
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image_simple, 0);
}

// Each sensor-image type asks its own reader and answers the reader's
// result: 0 a scan, 2 the enrol slide, 3 the verify slide, any other type
// a read without a scan. A NULL buffer asks none.
TEST_F(ImageQueriesTest, SensorImageTypesPickTheirReader) {
  fake_sensor::UseSensorSize(kCols, kRows);
  const Frame press = FingerFrame(2);
  struct Case {
    int type;  // -1: quorv_GetFpImage, -2: quorv_GetFpImageSimple
    int scans, simple, enrol_slides, verify_slides;
  } cases[] = {
      {0, 1, 0, 0, 0},  {1, 0, 1, 0, 0},  {2, 0, 0, 1, 0},  {3, 0, 0, 0, 1},
      {4, 0, 1, 0, 0},  {255, 0, 1, 0, 0}, {-1, 1, 0, 0, 0}, {-2, 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    fake_sensor::Reset();
    fake_sensor::UseSensorSize(kCols, kRows);
    fake_sensor::PushCapture(7, press);
    fake_sensor::PushSlide(8, {press});
    Frame buf(press.size(), 0);
    const int ret = c.type == -1   ? quorv_GetFpImage(buf.data())
                    : c.type == -2 ? quorv_GetFpImageSimple(buf.data())
                                   : quorv_GetSensorImage(static_cast<uint8_t>(c.type), buf.data());
    EXPECT_EQ(ret, c.scans + c.simple > 0 ? 7 : 8);
    EXPECT_EQ(buf, press);
    const fake_sensor::Calls &r = fake_sensor::Recorded();
    EXPECT_EQ(r.get_fp_image, c.scans);
    EXPECT_EQ(r.get_fp_image_simple, c.simple);
    EXPECT_EQ(r.slide_enroll, c.enrol_slides);
    EXPECT_EQ(r.slide_verify, c.verify_slides);
    EXPECT_EQ(r.read_modes, std::vector<uint32_t>(c.scans + c.simple, 0));
  }
  fake_sensor::Reset();
  EXPECT_EQ(quorv_GetSensorImage(0, nullptr), -1);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
}

// The capture queries answer the quality or the area of a scanned press,
// and -1 (logged in their own names) for a failed capture, a capture of
// result 0 being a success; with buffers that no longer fit the sensor
// nothing is captured.
TEST_F(ImageQueriesTest, CaptureQueriesAnswerTheRatingOfTheScan) {
  const Frame press = FingerFrame(2);
  Frame copy = press;
  uint8_t rating[4] = {0, 0, 0, 0};
  ASSERT_GE(ZqGetImageQuality(copy.data(), rating), 0);
  ASSERT_NE(rating[0], rating[1]) << "the press must tell quality from area";
  struct Case {
    std::string name;
    int (*query)(void);
    int rated;
    std::string error;  // after the name, for a capture that fails with -3
  } cases[] = {
      {"quorv_GetImageQuality", quorv_GetImageQuality, rating[0], "...get image error, GetFpImage = -3"},
      {"quorv_GetImageArea", quorv_GetImageArea, rating[1], "...get image error, GetFpImage() = -3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    fake_sensor::PushCapture(0, press);
    EXPECT_EQ(c.query(), c.rated);
    fake_sensor::PushCapture(3, press);
    EXPECT_EQ(c.query(), c.rated);
    HostLog().clear();
    fake_sensor::PushCapture(-3, press);
    EXPECT_EQ(c.query(), -1);
    EXPECT_TRUE(Logged(c.name + c.error));
    EXPECT_EQ(fake_sensor::Recorded().read_modes, std::vector<uint32_t>(3, 0));
  }
  // A new size without a new initialisation: the buffers no longer fit.
  fake_sensor::Reset();
  quorv_SetFpSensorColsRows(kCols, kRows + 8);
  fake_sensor::PushCapture(0, press);
  EXPECT_EQ(quorv_GetImageQuality(), -1);
  EXPECT_EQ(quorv_GetImageArea(), -1);
  EXPECT_EQ(quorv_ImageQuality(), -1);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);

  // Buffers without a configuration record: nothing is captured.
  quorv_SetFpSensorColsRows(kCols, kRows);
  QuorvConfigInfo *const config = g_pQuorvConfigInfo;
  g_pQuorvConfigInfo = nullptr;
  fake_sensor::Reset();
  fake_sensor::PushCapture(0, press);
  EXPECT_EQ(quorv_GetImageQuality(), -1);
  EXPECT_EQ(quorv_GetImageArea(), -1);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
  g_pQuorvConfigInfo = config;

  // A record whose buffers were never made: nothing is captured either.
  quorv_SensorResourceDestroy();
  Create();
  ASSERT_EQ(g_fp_image_buf, nullptr);
  fake_sensor::Reset();
  fake_sensor::PushCapture(0, press);
  EXPECT_EQ(quorv_GetImageQuality(), -1);
  EXPECT_EQ(quorv_GetImageArea(), -1);
  EXPECT_EQ(quorv_ImageQuality(), -1);
  EXPECT_EQ(quorv_verify_image_quality_frr_far(), -1);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
}

// The sent-image queries refuse each missing pointer (-1, outputs left as
// they were); the full query starts its outputs at 0xff, so the contrast
// this sensor's scorer does not rate stays 255.
TEST_F(ImageQueriesTest, SentImageQueriesRefuseEachMissingPointer) {
  Frame press = FingerFrame(2);
  uint8_t rating[4] = {0, 0, 0, 0};
  ASSERT_GE(ZqGetImageQuality(press.data(), rating), 0);
  for (int missing = 0; missing <= 5; ++missing) {
    SCOPED_TRACE(testing::Message() << "missing " << missing);
    uint8_t v[4] = {7, 7, 7, 7};
    const uint8_t *image = missing == 0 ? nullptr : press.data();
    uint8_t *q = missing == 1 ? nullptr : &v[0], *a = missing == 2 ? nullptr : &v[1];
    uint8_t *cond = missing == 3 ? nullptr : &v[2], *contrast = missing == 4 ? nullptr : &v[3];
    const int full = quorv_SendImageAndGetImgInfo(image, q, a, cond, contrast);
    if (missing <= 4) {
      EXPECT_EQ(full, -1);
      EXPECT_EQ(std::vector<uint8_t>(v, v + 4), std::vector<uint8_t>(4, 7));
    } else {
      EXPECT_EQ(full, 0);
      EXPECT_EQ(std::vector<uint8_t>(v, v + 4),
                (std::vector<uint8_t>{rating[0], rating[1], rating[2], 255}));
    }
    std::fill(v, v + 4, 7);
    const int two = quorv_SendImageAndGetQualityArea(image, q, a);
    if (missing <= 2) {
      EXPECT_EQ(two, -1);
      EXPECT_EQ(std::vector<uint8_t>(v, v + 4), std::vector<uint8_t>(4, 7));
    } else {
      EXPECT_EQ(two, 0);
      EXPECT_EQ(std::vector<uint8_t>(v, v + 2), std::vector<uint8_t>(rating, rating + 2));
    }
    std::fill(v, v + 4, 7);
    const int three = quorv_SendImageAndGetQualityAreaCond(image, q, a, cond);
    if (missing <= 3) {
      EXPECT_EQ(three, -1);
      EXPECT_EQ(std::vector<uint8_t>(v, v + 4), std::vector<uint8_t>(4, 7));
    } else {
      EXPECT_EQ(three, 0);
      EXPECT_EQ(std::vector<uint8_t>(v, v + 3), std::vector<uint8_t>(rating, rating + 3));
    }
  }
}

// The identified images' rating: image 2 is the first reserve image, any
// other number the second; outputs start at 0, and without the buffers
// (or an output) the query answers -1.
TEST_F(ImageQueriesTest, IdentifiedImageQueryPicksTheReserveImage) {
  Frame press = FingerFrame(2);
  uint8_t rating[4] = {0, 0, 0, 0};
  ASSERT_GE(ZqGetImageQuality(press.data(), rating), 0);
  const Frame blank(press.size(), 215);
  for (const int first : {1, 0}) {
    memcpy(g_fp_image_buf->g_fpImageBufReserve1, (first ? press : blank).data(), press.size());
    memcpy(g_fp_image_buf->g_fpImageBufReserve2, (first ? blank : press).data(), press.size());
    for (const uint8_t which : {0, 1, 2, 3, 255}) {
      SCOPED_TRACE(testing::Message() << "press in reserve " << (first ? 1 : 2) << ", which " << +which);
      uint8_t q = 7, a = 7;
      ASSERT_EQ(quorv_GetIdentifyImageQualityArea(which, &q, &a), 0);
      const bool press_read = (which == 2) == (first == 1);
      EXPECT_EQ(q, press_read ? rating[0] : 0);
      EXPECT_EQ(a, press_read ? rating[1] : 0);
    }
  }
  // The valid area of the configured 80 x 64 frame, rows first.
  uint8_t area = 0, want = 0;
  const int32_t rated = ZqGetValidArea(press.data(), kRows, kCols, &want);
  ASSERT_GE(rated, 0);
  ASSERT_GT(want, 0);
  EXPECT_EQ(quorv_GetValidArea(press.data(), &area), rated);
  EXPECT_EQ(area, want);
  uint8_t q = 7, a = 7;
  EXPECT_EQ(quorv_GetIdentifyImageQualityArea(2, nullptr, &a), -1);
  EXPECT_EQ(quorv_GetIdentifyImageQualityArea(2, &q, nullptr), -1);
  quorv_SensorResourceDestroy();
  EXPECT_EQ(quorv_GetIdentifyImageQualityArea(2, &q, &a), -1);
  EXPECT_EQ(q, 0);
  EXPECT_EQ(a, 0);
  uint8_t out = 7;
  EXPECT_EQ(quorv_GetValidArea(press.data(), &out), -1) << "no record, no size";
}

// A sent image passes when its quality and its area each lie above their
// thresholds; the image is rated, so a threshold one below its own
// reading passes and one at it fails.
TEST_F(ImageQueriesTest, SentImagePassesAboveBothThresholds) {
  const Frame press = FingerFrame(2);
  uint8_t r[4] = {0, 0, 0, 0};
  ASSERT_GE(ZqGetImageQuality(press.data(), r), 0);
  ASSERT_GT(r[0], 0);
  ASSERT_GT(r[1], 0);
  const struct {
    int dq, da;  // thresholds as offsets from the reading
    int expected;
  } cases[] = {{-1, -1, 0}, {0, -1, -1}, {-1, 0, -1}, {0, 0, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dq << " " << c.da);
    EXPECT_EQ(quorv_VerifyImagebuf(press.data(), static_cast<uint16_t>(r[0] + c.dq),
                                   static_cast<uint16_t>(r[1] + c.da)),
              c.expected);
  }
}

// The extremum query hands on the keypoint counts of the last extraction,
// the first kind's as the maximum; the clear sets both to 0.
TEST_F(ImageQueriesTest, ExtremumIsTheLastExtractionsKeypointCounts) {
  maxNum = 12;
  minNum = 5;
  int32_t mx = 0, mn = 0;
  quorv_GetExtremum(&mx, &mn);
  EXPECT_EQ(mx, 12);
  EXPECT_EQ(mn, 5);
  quorv_ClearExtremum();
  quorv_GetExtremum(&mx, &mn);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(mn, 0);
}

// Pixels strictly between 200 and 250 are white: a flat frame of 201 or
// 249 is all white, one of 200 or 250 has none.
TEST_F(ImageQueriesTest, WhiteAreaCountsPixelsStrictlyBetween200And250) {
  struct Case {
    uint8_t level;
    bool white;
  } cases[] = {{200, false}, {201, true}, {249, true}, {250, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(+c.level);
    Frame flat(kCols * kRows, c.level);
    uint8_t area = 7;
    EXPECT_EQ(quorv_GetWhiteAbnormal(flat.data(), kCols, kRows, &area), 0);
    EXPECT_EQ(area != 0, c.white) << +area;
  }
  // A white band down the two left columns, the rest dark: 128 pixels in
  // one piece on the 80 x 64 frame. Read as 64 columns by 80 rows it
  // would fall apart into pairs of pixels, none of them white area.
  Frame band(kCols * kRows, 0);
  for (int y = 0; y < kRows; ++y) band[y * kCols] = band[y * kCols + 1] = 220;
  uint8_t area = 0;
  EXPECT_EQ(quorv_GetWhiteAbnormal(band.data(), kCols, kRows, &area), 0);
  EXPECT_NE(area, 0);
  EXPECT_EQ(quorv_GetEnrollStatus(), nullptr);
  EXPECT_EQ(quorv_getEnroll_status(), nullptr);
}

// The filter entries take rows before columns, then the radius or the
// pads; each is held on a non-square fixture worked out by hand.
TEST_F(ImageQueriesTest, FilterEntriesTakeRowsThenColumnsThenTheirSettings) {
  // 3 x 3 mean of 3 rows by 4 columns, 90 at row 1, column 2, all else 0.
  // A pixel gets 10 for each time its window, reflected without the edge
  // (-1 -> 1, 4 -> 2), takes that one: rows 0 and 2 take row 1 twice,
  // column 3 takes column 2 twice, column 0 never.
  std::vector<uint8_t> dot(3 * 4, 0), mean(3 * 4, 0xee);
  dot[1 * 4 + 2] = 90;
  ASSERT_EQ(quorv_MeanImage(dot.data(), 3, 4, 1, mean.data()), 0);
  EXPECT_EQ(mean, (std::vector<uint8_t>{0, 20, 20, 40, 0, 10, 10, 20, 0, 20, 20, 40}));

  // 2 rows by 3 columns, one row on top and bottom and two columns on the
  // left and right, the edge repeated (-1 -> 0, -2 -> 1, 3 -> 2, 4 -> 1):
  // 4 rows of 7, and the bytes past them stay.
  std::vector<uint8_t> small = {1, 2, 3, 4, 5, 6}, padded(4 * 7 + 4, 0xee);
  ASSERT_EQ(quorv_MirrorFillU8(small.data(), 2, 3, 1, 2, padded.data()), 0);
  EXPECT_EQ(padded, (std::vector<uint8_t>{2, 1, 1, 2, 3, 3, 2,  //
                                          2, 1, 1, 2, 3, 3, 2,  //
                                          5, 4, 4, 5, 6, 6, 5,  //
                                          5, 4, 4, 5, 6, 6, 5,  //
                                          0xee, 0xee, 0xee, 0xee}));

  // A 6-row, 8-column frame that changes only from column to column has
  // no surface left once each column's mean is taken off: a flat result.
  // Read as 8 rows of 6 its columns would vary.
  std::vector<uint16_t> raw(6 * 8);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint16_t>(1000 + 100 * (i % 8));
  std::vector<uint8_t> flat(6 * 8);
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = i % 2 ? 0 : 255;
  ASSERT_EQ(quorv_DealCurveSurfData(raw.data(), 6, 8, flat.data()), 0);
  EXPECT_EQ(flat, std::vector<uint8_t>(flat.size(), flat[0]));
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
  // Without the record there is no switch to read: the plain scorer rates.
  quorv_SensorResourceDestroy();
  uint8_t q = 0, a = 0;
  ASSERT_EQ(quorv_SendImageAndGetQualityArea(press.data(), &q, &a), 0);
  EXPECT_EQ((std::vector<uint8_t>{q, a}), std::vector<uint8_t>(plain, plain + 2));
  quorv_SetRuberTestEnable(0);
  SetSensorName(saved);
}

}  // namespace
}  // namespace sensorlib_test
