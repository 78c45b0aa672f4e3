// The press enrolment and the dispatcher by slide-enrol mode: the failure
// table, what a press leaves in imageInfoBuf, the rescan list and
// gEnrollInfo, and the pruning of saved slide images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/FpSensorLib/live_fixture.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_enroll_info.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_live_capture.h"
#include "src/FpSensorLib/quorv_live_enroll.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/image/ZqMemoryManager.h"

namespace sensorlib_test {
namespace {

using PressEnrollTest = LiveTest;

// The press with its lower `blank` rows replaced by the empty sensor.
Frame PartlyCovered(const Frame &press, int blank) {
  Frame f = press;
  std::fill(f.end() - blank * kCols, f.end(), 215);
  return f;
}

std::vector<uint8_t> Rate(Frame f) {
  uint8_t q[4] = {255, 255, 255, 255};
  EXPECT_GE(ZqGetImageQuality(f.data(), q), 0);
  return std::vector<uint8_t>(q, q + 4);
}

TEST_F(PressEnrollTest, FailureTable) {
  const Frame press = FingerFrame(4);
  const Frame half = PartlyCovered(press, kRows / 2);
  ASSERT_LT(Rate(half)[1], 90);  // below the default area threshold
  struct Case {
    const char *name;
    int capture;
    Frame frame;
    std::function<void()> configure;
    int expected;
    const char *line = "";  // the refusal's own line, after the flow's name
  };
  const std::vector<Case> cases = {
      {"too fast", -8, press, [] {}, -8, "finger move too fast, ret = -8"},
      {"no finger", -5, press, [] {}, -5, "none finger image, error, ret = -5"},
      {"other capture failure", -13, press, [] {}, -13, "fail to get image, error, ret = -13"},
      {"quality and area low", 0, half, [] { quorv_SetImageQualityScore(101); }, -4},
      {"quality low", 0, press, [] { quorv_SetImageQualityScore(101); }, -3},
      {"area low", 0, half, [] {}, -4},
      {"too wet", 0, press, [] { quorv_SetImageValidCondScale(101); }, -3},
      {"not a finger", 0, EmptyFrame(),
       [] {
         quorv_SetImageValidAreaScale(0.0f);
         quorv_SetImageQualityScore(0);
         quorv_EnrollNonFingerDetect(1);
       },
       -5},
      {"no keypoints", 0, EmptyFrame(),
       [] {
         quorv_SetImageValidAreaScale(0.0f);
         quorv_SetImageQualityScore(0);
         quorv_SetImageValidCondScale(0);
       },
       -3, "ZqGetTemplate() = -3, error, ret = -3"},
  };
  ST_SubTemplate *const before = ZqCreateTemp();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quorv_SetImageQualityScore(30);
    quorv_SetImageValidAreaScale(0.9f);
    quorv_SetImageValidCondScale(20);
    quorv_EnrollNonFingerDetect(0);
    c.configure();
    template_cur = before;
    fake_sensor::PushCapture(c.capture, c.frame);
    memset(&gEnrollInfo, 0x11, sizeof(gEnrollInfo));
    successMachTimes[0] = successMachTimes[1] = 5;
    fingerMachScores[0][0] = fingerMachScores[1][0] = 6;
    recentMachScores[0] = recentMachScores[1] = 7;
    HostLog().clear();
    uint8_t out = 0x5a;
    EXPECT_EQ(quorv_NoneSlideEnroll(0, 0, &out), c.expected);
    // The attempt starts the finger's match history anew, and only its own.
    EXPECT_EQ(successMachTimes[0], 0);
    EXPECT_EQ(fingerMachScores[0][0], 0);
    EXPECT_EQ(recentMachScores[0], 0);
    EXPECT_EQ(successMachTimes[1], 5);
    EXPECT_EQ(fingerMachScores[1][0], 6);
    EXPECT_EQ(recentMachScores[1], 7);
    if (*c.line != '\0') {
      EXPECT_TRUE(Logged(std::string("quorv_NoneSlideEnroll...") + c.line)) << c.line;
    }
    // A too fast or missing finger has its own line only; without timing
    // no cost is logged.
    EXPECT_EQ(Logged("quorv_NoneSlideEnroll...fail to get image, error, ret = " +
                     std::to_string(c.capture)),
              c.capture == -13);
    for (const std::string &l : HostLog()) EXPECT_EQ(l.find("cost time"), std::string::npos) << l;
    // A failed capture rates nothing: every rating byte reads 255; a rated
    // press leaves its rating, and no fifth byte.
    const std::vector<uint8_t> q = c.capture < 0 ? std::vector<uint8_t>(4, 255) : Rate(c.frame);
    EXPECT_EQ(gEnrollInfo.quality, q[0]);
    EXPECT_EQ(gEnrollInfo.area, q[1]);
    EXPECT_EQ(gEnrollInfo.cond, q[2]);
    EXPECT_EQ(gEnrollInfo.contrast, q[3]);
    EXPECT_EQ(gEnrollInfo.reserved0, 255);
    EXPECT_EQ(template_cur, before);  // no sample was kept
    EXPECT_EQ(out, 0x5a);
    EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
    EXPECT_EQ(gQuorvActionMode, 0u);
    EXPECT_EQ(RescanImages(), std::vector<Frame>{c.frame});
  }
  // A sample made and then refused is freed: the press without keypoints
  // leaves nothing but its rescan image.
  quorv_DestroyRescanImage();
  const int32_t blocks = gMallocCnts;
  fake_sensor::PushCapture(0, EmptyFrame());
  uint8_t out = 0;
  EXPECT_EQ(quorv_NoneSlideEnroll(0, 0, &out), -3);
  quorv_DestroyRescanImage();
  EXPECT_EQ(gMallocCnts, blocks);
  // Buffers smaller than the configured size: nothing is captured, and
  // nothing is tried after the refusal.
  quorv_SetFpSensorColsRows(96, 96);
  HostLog().clear();
  EXPECT_EQ(quorv_NoneSlideEnroll(0, 0, &out), -1);
  EXPECT_FALSE(Logged("quorv_NoneSlideEnroll...fail to get image, error, ret = -1"));
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, static_cast<int>(cases.size()) + 1);
}

// Each gate passes a press rated exactly at its threshold and refuses it one
// step above.
TEST_F(PressEnrollTest, GatesPassAtTheirThresholds) {
  const Frame full = FingerFrame(4);
  const Frame press = PartlyCovered(full, kRows / 4);
  const std::vector<uint8_t> q = Rate(press);
  ASSERT_LT(q[0], 255);
  ASSERT_LT(q[1], 100);
  ASSERT_LT(q[2], 255);
  struct Case {
    const char *name;
    int quality, area, cond;  // thresholds as steps above the press's rating
    int expected;
    uint8_t nonfinger = 0;  // the non-finger check
  } cases[] = {
      {"all three at the rating", 0, 0, 0, 0},
      {"a finger passes the non-finger check", 0, 0, 0, 0, 1},
      {"quality one above", 1, 0, 0, -3},
      {"area one above", 0, 1, 0, -4},
      {"cond one above", 0, 0, 1, -3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quorv_SetImageQualityScore(static_cast<uint8_t>(q[0] + c.quality));
    quorv_SetImageValidAreaScale((static_cast<float>(q[1] + c.area) + 0.5f) / 100.0f);
    quorv_SetImageValidCondScale(static_cast<uint8_t>(q[2] + c.cond));
    quorv_EnrollNonFingerDetect(c.nonfinger);
    fake_sensor::PushCapture(0, press);
    HostLog().clear();
    uint8_t out = 0;
    EXPECT_EQ(quorv_NoneSlideEnroll(0, 0, &out), c.expected);
    EXPECT_EQ(ZqGetSubtemplatesNum(0), c.expected == 0 ? 1 : 0);
    // A refusal names the rating and the threshold it failed.
    const char *what = c.area != 0 ? "image area is too small" : c.quality != 0 ? "poor image quality"
                                                                               : "image is too wet";
    const int rating = c.area != 0 ? q[1] : c.quality != 0 ? q[0] : q[2];
    if (c.expected != 0) {
      EXPECT_TRUE(Logged("quorv_NoneSlideEnroll..." + std::string(what) + "(= " + std::to_string(rating) +
                         "),threshold = " + std::to_string(rating + 1) + ", error, ret = " +
                         std::to_string(c.expected)));
    }
    ZqCancelEnroll(0);
  }
}

TEST_F(PressEnrollTest, AcceptedPressIsTheOnlyImageOfTheAttempt) {
  quorv_SaveRescanImage(EmptyFrame().data());  // left from an earlier attempt
  ASSERT_EQ(quorv_SetImageInfoBuf_v2(1, 9, 9, 9, 9, 9), 0);
  const Frame press = FingerFrame(5);
  fake_sensor::PushCapture(0, press);
  uint8_t out = 0;
  std::fill(g_fp_image_buf->g_fpImageBufAfterSpa, g_fp_image_buf->g_fpImageBufAfterSpa + kCols * kRows, 0);
  ASSERT_EQ(quorv_Enroll(3, 0, &out), 0);
  // The image the extraction worked on is kept after it.
  EXPECT_EQ(Frame(g_fp_image_buf->g_fpImageBufAfterSpa, g_fp_image_buf->g_fpImageBufAfterSpa + kCols * kRows),
            Frame(g_fp_image_buf->g_fpImageBufAlg, g_fp_image_buf->g_fpImageBufAlg + kCols * kRows));
  EXPECT_NE(Frame(g_fp_image_buf->g_fpImageBufAfterSpa, g_fp_image_buf->g_fpImageBufAfterSpa + kCols * kRows),
            Frame(kCols * kRows, 0));

  EXPECT_EQ(RescanImages(), std::vector<Frame>{press});
  std::vector<uint8_t> info(quorv_ImageInfoCapacity() * 8 + 5);
  ASSERT_EQ(quorv_GetImageInfoBuf(info.data()), 0);
  const std::vector<uint8_t> q = Rate(press);
  uint32_t sum = 0;
  for (uint8_t p : press) sum += p;
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[1], q[1]);  // area
  EXPECT_EQ(info[2], q[0]);  // quality
  EXPECT_EQ(info[3], q[2]);  // cond
  uint32_t stored = 0;
  for (int b = 0; b < 4; ++b) stored |= static_cast<uint32_t>(info[5 + b]) << (8 * b);
  EXPECT_EQ(stored, sum);
  EXPECT_EQ(info[9], 0);  // entry 1 of the earlier attempt is gone

  EXPECT_EQ(gEnrollInfo.quality, q[0]);
  EXPECT_EQ(gEnrollInfo.area, q[1]);
  EXPECT_EQ(gEnrollInfo.cond, q[2]);
  EXPECT_EQ(gEnrollInfo.contrast, q[3]);
  EXPECT_EQ(gEnrollInfo.reserved0, 255);
  // The extraction's extrema: the kept sample's counts of its two kinds of
  // keypoints, in that order.
  ASSERT_NE(template_cur, nullptr);
  ASSERT_NE(template_cur->nFeatureNum[0], template_cur->nFeatureNum[1]);
  EXPECT_GT(gEnrollInfo.maxNum, 0);
  EXPECT_GT(gEnrollInfo.minNum, 0);
  EXPECT_EQ(gEnrollInfo.maxNum, template_cur->nFeatureNum[0]);
  EXPECT_EQ(gEnrollInfo.minNum, template_cur->nFeatureNum[1]);
  EXPECT_EQ(gEnrollInfo.enrollRet, 0);
  EXPECT_EQ(gEnrollInfo.forceEnrollFailed, 0);
  EXPECT_EQ(gEnrollInfo.fingerId, 3);
  EXPECT_EQ(gEnrollInfo.subTplsNum, 1);
  EXPECT_EQ(ZqGetSubtemplatesNum(3), 1);
  EXPECT_NE(template_cur, nullptr);
  EXPECT_EQ(gQuorvActionMode, 0u);

  // A finger id past 8 bits has no sub-templates, whatever finger its low
  // byte names (3 holds one).
  EXPECT_EQ(quorv_Enroll(256 + 3, 0, &out), -1);  // nothing to capture
  EXPECT_EQ(gEnrollInfo.fingerId, 3);
  EXPECT_EQ(gEnrollInfo.maxNum, 0);  // the extrema of the enrolment before are cleared
  EXPECT_EQ(gEnrollInfo.minNum, 0);
  EXPECT_EQ(gEnrollInfo.subTplsNum, 0);
  fake_sensor::PushCapture(0, FingerFrame(6));
  ASSERT_EQ(quorv_Enroll(0, 0, &out), 0);
  EXPECT_EQ(gEnrollInfo.subTplsNum, 1);
  EXPECT_EQ(quorv_Enroll(256, 0, &out), -1);  // the first id past 8 bits, not finger 0
  EXPECT_EQ(gEnrollInfo.subTplsNum, 0);

  // A host's rating fills the four rated bytes; the fifth stays unrated.
  g_quorvImgQualityHandler = [](uint8_t *q, uint8_t *a, uint8_t *c, uint8_t *contrast) {
    *q = 90;
    *a = 95;
    *c = 60;
    *contrast = 33;
    return 0;
  };
  fake_sensor::PushCapture(0, FingerFrame(6));
  quorv_Enroll(1, 0, &out);
  g_quorvImgQualityHandler = nullptr;
  EXPECT_EQ(gEnrollInfo.quality, 90);
  EXPECT_EQ(gEnrollInfo.contrast, 33);
  EXPECT_EQ(gEnrollInfo.reserved0, 255);
}

// With timing on, each step logs its cost and the flow its total, the sum
// of the steps: a clock that moves 5 ms at every reading (the extraction
// reads it too).
TEST_F(PressEnrollTest, TimingLogsTheCostOfEachStep) {
  quorv_EnrollmentDuplicateCheckEn(1);
  fake_sensor::PushCapture(0, FingerFrame(5));
  HostLog().clear();
  uint8_t out = 0;
  int ret = 0;
  {
    const SteppingTiming timing;
    ret = quorv_NoneSlideEnroll(0, 0, &out);
  }
  EXPECT_EQ(ret, 0);
  // The cost logged after `prefix`, or -1 when no line has it.
  auto cost = [](const std::string &prefix) {
    for (const std::string &l : HostLog())
      if (l.rfind(prefix, 0) == 0) return std::atoi(l.c_str() + prefix.size());
    return -1;
  };
  int sum = 0;
  for (const char *step :
       {"quorv_GetImageData", "ZqGetTemplate", "ZqVerifyByTemplate", "ZqEnrollTipsTemplate", "ZqEnrollByTemplate"}) {
    const int ms = cost(std::string("quorv_NoneSlideEnroll...") + step + " cost time = ");
    EXPECT_GE(ms, 5) << step;
    sum += ms;
  }
  EXPECT_EQ(cost("quorv_NoneSlideEnroll...total cost time = "), sum);
}

TEST_F(PressEnrollTest, RejectionsAfterExtractionKeepThePressAsCurrentSample) {
  const Frame press = FingerFrame(6);
  fake_sensor::PushCapture(0, press);
  uint8_t out = 0;
  ASSERT_EQ(quorv_NoneSlideEnroll(0, 0, &out), 0);
  ST_SubTemplate *const first = template_cur;

  // The same press again at index 1: the tips check wants a move.
  fake_sensor::PushCapture(0, press);
  EXPECT_EQ(quorv_NoneSlideEnroll(0, 1, &out), -6);
  EXPECT_NE(template_cur, first);
  EXPECT_EQ(Frame(g_fp_image_buf->g_forceEnrollBuf, g_fp_image_buf->g_forceEnrollBuf + kCols * kRows),
            press);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 1);

  // A finger that can take no more sub-templates refuses the sample (-2);
  // the sample stays the current one.
  quorv_SetEnrollmentTipsEn(0);
  fake_sensor::PushCapture(0, press);
  HostLog().clear();
  EXPECT_EQ(quorv_NoneSlideEnroll(0, 13, &out), -2);
  EXPECT_TRUE(Logged("quorv_NoneSlideEnroll...fail to enroll! ZqEnrollByTemplate() = -1, ret = -2"));
  EXPECT_NE(template_cur, nullptr);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 1);

  // With the duplicate check on, a finger no valid record holds is new.
  quorv_EnrollmentDuplicateCheckEn(1);
  fake_sensor::PushCapture(0, press);
  HostLog().clear();
  EXPECT_EQ(quorv_NoneSlideEnroll(1, 0, &out), 0);
  EXPECT_TRUE(Logged("quorv_NoneSlideEnroll...The finger is new, not existence!"));
  ZqCancelEnroll(1);

  // With the duplicate check on, the finger is found in slot 0.
  quorv_SetEnrollmentTipsEn(0);
  quorv_EnrollmentDuplicateCheckEn(1);
  quorv_SetTplValid(0);
  fake_sensor::PushCapture(0, press);
  EXPECT_EQ(quorv_NoneSlideEnroll(1, 0, &out), -7);
  EXPECT_EQ(ZqGetSubtemplatesNum(1), 0);
  EXPECT_EQ(gQuorvActionMode, 0u);
}

TEST_F(PressEnrollTest, DispatchFollowsTheSlideEnrolMode) {
  // Nothing is scripted: every capture answers -1, which the press path
  // returns unchanged and the slide engines report as -5.
  struct Case {
    uint8_t mode;
    const char *line;
    int expected;
  };
  const Case cases[] = {
      {0, "quorv_Enroll...slide_enroll_en = 0, do quorv_NoneSlideEnroll", -1},
      {8, "quorv_Enroll...slide_enroll_en = 8, do quorv_NoneSlideEnroll", -1},
      {255, "quorv_Enroll...slide_enroll_en = 255, do quorv_NoneSlideEnroll", -1},
      {3, "quorv_Enroll...slide_enroll_en = 3, do quorv_SlideEnroll_V3", -5},
      {1, "quorv_Enroll...slide_enroll_en = 1, do quorv_SlideEnroll_V1", -5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    HostLog().clear();
    quorv_SetSlideEnrollEn(c.mode);
    memset(&gEnrollInfo, 0x11, sizeof(gEnrollInfo));
    detectRate = 0.5f;  // left by an earlier detection
    uint8_t out = 0x5a;
    EXPECT_EQ(quorv_Enroll(0, 0, &out), c.expected);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(detectRate, 0.0f) << "the last detection's rate is dropped";
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(gEnrollInfo.quality, 255);  // nothing rated
    EXPECT_EQ(gEnrollInfo.reserved0, 255);
    EXPECT_EQ(gEnrollInfo.maxNum, 0);  // cleared, and nothing extracted
    EXPECT_EQ(gEnrollInfo.minNum, 0);
    EXPECT_EQ(gEnrollInfo.enrollRet, c.expected);
    EXPECT_EQ(gEnrollInfo.forceEnrollFailed, 1);
    EXPECT_EQ(gEnrollInfo.fingerId, 0);  // whichever engine ran
    EXPECT_EQ(gEnrollInfo.enrollIndex, 0);
  }
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 4);  // the press paths and V3
  EXPECT_EQ(fake_sensor::Recorded().slide_enroll, 1);
  // An engine enrols the finger and index it is given: V3 takes a press
  // into finger 2's first slot.
  quorv_SetSlideEnrollEn(3);
  fake_sensor::PushCapture(0, FingerFrame(5));
  uint8_t out = 0;
  EXPECT_EQ(quorv_Enroll(2, 0, &out), 0);
  EXPECT_EQ(ZqGetSubtemplatesNum(2), 1);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
}

TEST_F(PressEnrollTest, NullOutputChangesNothing) {
  EXPECT_EQ(quorv_EnrollFactory(), 0);  // the factory enrolment has nothing to do
  memset(&gEnrollInfo, 0x11, sizeof(gEnrollInfo));
  EXPECT_EQ(quorv_Enroll(0, 0, nullptr), -1);
  QuorvEnrollInfo same;
  memset(&same, 0x11, sizeof(same));
  EXPECT_EQ(memcmp(&gEnrollInfo, &same, sizeof(same)), 0);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
}

TEST_F(PressEnrollTest, SlideImageCountPrunesBlanksAndUnmovedNeighbours) {
  EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), -1);  // nothing saved

  for (int i = 0; i < 3; ++i) quorv_SaveImage(EmptyFrame().data());
  EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), -1);
  EXPECT_EQ(SavedSlideImages().size(), 0u);

  const Frame a = FingerFrame(7), b = FingerFrame(8);
  for (const Frame &f : {EmptyFrame(), a, a, a, b}) quorv_SaveImage(f.data());
  EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), 2);
  EXPECT_EQ(SavedSlideImages(), (std::vector<Frame>{a, b}));
  // Each image is compared with the one just before it, not with the first:
  // a after b moved.
  quorv_DestroyImage();
  for (const Frame &f : {a, b, a}) quorv_SaveImage(f.data());
  EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), 3);
  EXPECT_EQ(SavedSlideImages(), (std::vector<Frame>{a, b, a}));
  quorv_DestroyImage();
  quorv_SaveImage(a.data());
  EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), 1);  // a lone finger image

  // Neighbours are compared over the 9 x 9 pixels around the centre (row
  // 32, column 40, the largest odd square of at most 11 on an even side): a
  // frame changed only in the ring just inside that square moved, one
  // changed only in the ring just outside it did not.
  auto inverted_ring = [](Frame f, int inner, int outer) {
    for (int y = kRows / 2 - outer; y <= kRows / 2 + outer; ++y)
      for (int x = kCols / 2 - outer; x <= kCols / 2 + outer; ++x)
        if (std::abs(y - kRows / 2) > inner || std::abs(x - kCols / 2) > inner)
          f[y * kCols + x] = static_cast<uint8_t>(255 - f[y * kCols + x]);
    return f;
  };
  const Frame inside = inverted_ring(a, 3, 4), outside = inverted_ring(a, 4, 5);
  for (const auto &[second, expected] :
       {std::pair{inside, std::vector<Frame>{a, inside}}, {outside, std::vector<Frame>{a}}}) {
    SCOPED_TRACE(second == inside ? "changed inside the window" : "changed outside the window");
    quorv_DestroyImage();
    for (const Frame &f : {a, second}) quorv_SaveImage(f.data());
    EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), static_cast<int>(expected.size()));
    EXPECT_EQ(SavedSlideImages(), expected);
  }

  // The last images go while their area is at or below the enrol area
  // threshold: the last one at exactly its area goes, one below it stays.
  const Frame wide = a, narrow = PartlyCovered(b, kRows / 4);
  const int area = Rate(narrow)[1];
  ASSERT_GT(Rate(wide)[1], area);
  for (const auto &[threshold, expected] :
       {std::pair{area, std::vector<Frame>{wide}}, {area - 1, std::vector<Frame>{wide, narrow}}}) {
    SCOPED_TRACE(threshold);
    quorv_SetImageValidAreaScale((static_cast<float>(threshold) + 0.5f) / 100.0f);
    quorv_DestroyImage();
    for (const Frame &f : {wide, narrow}) quorv_SaveImage(f.data());
    EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), static_cast<int>(expected.size()));
    EXPECT_EQ(SavedSlideImages(), expected);
  }
  // The first image too goes at the threshold.
  quorv_SetImageValidAreaScale((static_cast<float>(area) + 0.5f) / 100.0f);
  quorv_DestroyImage();
  quorv_SaveImage(narrow.data());
  EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), -1);
  // Buffers smaller than the configured size: nothing is pruned.
  quorv_SaveImage(wide.data());
  quorv_SetFpSensorColsRows(96, 96);
  HostLog().clear();
  EXPECT_EQ(quorv_GetSlideEnrollImageCnt(), -1);
  EXPECT_TRUE(Logged("quorv_GetSlideEnrollImageCnt...input error, ret = -1"));
  EXPECT_EQ(SavedSlideImages(), std::vector<Frame>{wide});
}

}  // namespace
}  // namespace sensorlib_test
