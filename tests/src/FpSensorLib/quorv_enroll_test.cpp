// Enrolment of supplied frames against the real algorithm core: the gates in
// their order with ratings scripted through the host quality handler, the
// driver's whole enrol sequence on synthetic presses of one finger (with the
// tips refusal and the forced enrolment of the refused press), the
// duplicate refusal, the predictor thresholds and the enrol report.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fingers/synth_fingers.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_enroll.h"
#include "src/FpSensorLib/quorv_enroll_info.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_image_queries.h"
#include "src/FpSensorLib/quorv_image_rating.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/FpSensorLib/sensorlib_fixture.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/ZqAlg/ZqVerifyByTemplate.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"
#include "src/features/ZqAlgMode.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using sensorlib_test::HostLog;
using sensorlib_test::SensorLibTest;

constexpr int kSide = 96;

// Host services of the driver; the enrol path never reaches the sensor.
int SpiWrite(const uint8_t *, uint16_t) { return 0; }
int SpiRead(uint8_t *, uint8_t *, uint32_t) { return 0; }
void Usleep(uint32_t) {}
uint64_t Clock() { return 0; }

// A clock that moves 5 ms at each reading and notes the action mode it was
// read in.
struct SteppingClock {
  uint64_t now = 0;
  std::vector<uint32_t> modes;
};
SteppingClock g_clock;
uint64_t Step5() {
  g_clock.modes.push_back(gQuorvActionMode);
  return g_clock.now += 5;
}

// The number logged after `prefix`, or -1 when no line starts with it.
int LoggedNumber(const std::string &prefix) {
  for (const std::string &m : HostLog()) {
    if (m.compare(0, prefix.size(), prefix) == 0) return atoi(m.c_str() + prefix.size());
  }
  return -1;
}
int McuStatus() { return 0; }

// The scripted module rating and what the library saw while asking for it.
struct ScriptedRating {
  int ret = 0;
  uint8_t bytes[4] = {80, 95, 60, 10};
  uint32_t mode_seen = 99;
  int calls = 0;
  bool unregister = false;  // the handler takes itself off while rating
};
ScriptedRating g_rating;

int RatingHandler(uint8_t *q, uint8_t *a, uint8_t *c, uint8_t *x) {
  g_rating.mode_seen = gQuorvActionMode;
  ++g_rating.calls;
  if (g_rating.unregister) quorv_GetImgQualityByFwHandle(nullptr);
  *q = g_rating.bytes[0];
  *a = g_rating.bytes[1];
  *c = g_rating.bytes[2];
  *x = g_rating.bytes[3];
  return g_rating.ret;
}

fingers::MasterFinger Master(int finger) {
  return fingers::MakeMaster(fingers::PopulationFinger(43, finger));
}

// A full-contact press of m, its window centre moved by (dx, dy) from the
// pattern centre and turned by rotation.
std::vector<uint8_t> Press(const fingers::MasterFinger &m, int press, double dx, double dy,
                           double rotation = 0.0) {
  return fingers::FullContactPress(m, press, dx, dy, rotation, kSide, kSide).frame.gray;
}

class EnrollTest : public SensorLibTest {
 protected:
  void SetUp() override {
    SensorLibTest::SetUp();
    ResetCore();
    g_rating = ScriptedRating{};
    // The driver's order: five registrations, create, setters, init.
    quorv_InitFuncSpiWrite(SpiWrite);
    quorv_InitFuncSpiRead(SpiRead);
    quorv_InitFuncUsleep(Usleep);
    quorv_InitFuncGetSystemTime(Clock);
    quorv_InitFuncGetMcuStatus(McuStatus);
    Create();
    quorv_SetFpSensorColsRows(kSide, kSide);
    quorv_SetEnrollMaxTpl(12);
    quorv_SetFpAlgMaxTpl(48);
    quorv_SetAlgFarLevel(14);
    ASSERT_EQ(quorv_InitFpAlg(), 0);
    ASSERT_EQ(quorv_ClearEnrollPara(), 0);
    HostLog().clear();
  }
  void TearDown() override {
    ZqPredictorsSetForTest(nullptr, nullptr);
    quorv_InitFuncSpiWrite(nullptr);
    quorv_InitFuncSpiRead(nullptr);
    quorv_InitFuncUsleep(nullptr);
    quorv_InitFuncGetSystemTime(nullptr);
    quorv_InitFuncGetMcuStatus(nullptr);
    SensorLibTest::TearDown();
    ResetCore();
  }
  static void ResetCore() {
    ZqAlgModeResetForTest();
    ZqMachInfoResetForTest();
    ZqMatchInfoTwoResetForTest();
    ZqVerifyByTemplateResetForTest();
    quorv_EnrollResetForTest();
    gQuorvActionMode = 0;
  }
  const fingers::MasterFinger master_ = Master(0);
};

TEST_F(EnrollTest, GatesRefuseInOrderWithStrictThresholds) {
  quorv_GetImgQualityByFwHandle(RatingHandler);
  const std::vector<uint8_t> press = Press(master_, 0, 0, 0);
  struct Case {
    const char *what;
    uint8_t q, a;
    int ret;
    int frr_far;  // quorv_Enroll_frr_far takes a module rating of 0 as it is
    const char *line = nullptr;  // logged after "quorv_EnrollByImage...", when given
  };
  // Thresholds: quality 30, area 90.
  const Case cases[] = {
      {"quality and area at their thresholds pass", 30, 90, QUORV_OK, QUORV_OK,
       "image quality = 30 (thr = 30), area = 90 (thr = 90)"},
      {"quality one below", 29, 90, QUORV_ERR_LOW_QUALITY, QUORV_ERR_LOW_QUALITY,
       "poor image quality(= 29),threshold = 30, error, ret = -3"},
      {"area one below", 30, 89, QUORV_ERR_SMALL_AREA, QUORV_ERR_SMALL_AREA,
       "image area is too small(= 89),threshold = 90, error, ret = -4"},
      {"quality checked before area", 29, 89, QUORV_ERR_LOW_QUALITY, QUORV_ERR_LOW_QUALITY,
       "image quality = 29 (thr = 30), area = 89 (thr = 90)"},
      {"area 0 is not a finger, whatever the quality", 100, 0, QUORV_ERR_NOT_FINGER,
       QUORV_ERR_SMALL_AREA},
      {"quality 0 is not a finger", 0, 100, QUORV_ERR_NOT_FINGER, QUORV_ERR_LOW_QUALITY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_rating.bytes[0] = c.q;
    g_rating.bytes[1] = c.a;
    g_rating.mode_seen = 99;
    HostLog().clear();
    EXPECT_EQ(quorv_EnrollByImage(3, 0, press.data()), c.ret);
    if (c.line != nullptr) {
      EXPECT_TRUE(Logged(std::string("quorv_EnrollByImage...") + c.line)) << c.line;
    }
    EXPECT_EQ(g_rating.mode_seen, QUORV_ACTION_ENROLL);
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
    EXPECT_EQ(gEnrollInfo.enrollRet, c.ret);
    EXPECT_EQ(gEnrollInfo.quality, c.q) << "the rating is recorded on every path";
    EXPECT_EQ(gEnrollInfo.area, c.a);
    EXPECT_EQ(gEnrollInfo.cond, 60);
    EXPECT_EQ(gEnrollInfo.contrast, 10);
    EXPECT_EQ(gEnrollInfo.reserved0, 0xff);
    EXPECT_EQ(gEnrollInfo.fingerId, 3);
    EXPECT_EQ(gEnrollInfo.enrollIndex, 0);
    EXPECT_EQ(gEnrollInfo.forceEnrollRet, -1);
    EXPECT_EQ(gEnrollInfo.subTplsNum, c.ret == QUORV_OK ? 1 : 0);
    uint8_t area = 0, quality = 0, cond = 0;
    quorv_GetImageInfo(&area, &quality, &cond);
    EXPECT_EQ(quality, c.q);
    EXPECT_EQ(area, c.a);
    EXPECT_EQ(cond, 60);
    ZqCancelEnroll(3);

    ASSERT_EQ(quorv_Init_frr_far(), 0);
    g_rating.mode_seen = 99;
    EXPECT_EQ(quorv_Enroll_frr_far(press.data()), c.frr_far);
    EXPECT_EQ(g_rating.mode_seen, QUORV_ACTION_ENROLL);
    EXPECT_EQ(ZqGetSubtemplatesNum(0), c.frr_far == QUORV_OK ? 1 : 0);
  }
}

TEST_F(EnrollTest, AnIncompleteOrFailedModuleRatingIsMeasuredInstead) {
  const std::vector<uint8_t> press = Press(master_, 0, 0, 0);
  uint8_t measured[4];
  ASSERT_GE(ZqGetImageQuality(press.data(), measured), 0);
  ASSERT_GT(measured[0], 0);
  ASSERT_GT(measured[1], 0);
  quorv_GetImgQualityByFwHandle(RatingHandler);
  struct Case {
    int ret;
    uint8_t contrast;
  };
  for (const Case &c : {Case{-1, 10}, Case{0, 0xff}}) {
    g_rating.ret = c.ret;
    g_rating.bytes[0] = 1;  // would fail the quality gate if it were taken
    g_rating.bytes[3] = c.contrast;
    quorv_EnrollByImage(0, 0, press.data());
    EXPECT_EQ(gEnrollInfo.quality, measured[0]) << c.ret;
    EXPECT_EQ(gEnrollInfo.area, measured[1]) << c.ret;
    EXPECT_NE(gEnrollInfo.enrollRet, QUORV_ERR_LOW_QUALITY);
  }
}

// The rating itself: the module's four bytes stand only when it was asked,
// answered 0 or more, left none of them at 0xff and is still registered;
// anything else is dropped whole and the image is measured, or refused
// with -1 when there is no image buffer. The fifth byte is never rated.
TEST_F(EnrollTest, RatingTakesOnlyAWholeModuleRating) {
  const std::vector<uint8_t> press = Press(master_, 0, 0, 0);
  uint8_t measured[4] = {0xff, 0xff, 0xff, 0xff};  // the measure leaves byte 3 as it finds it
  ASSERT_GE(ZqGetImageQuality(press.data(), measured), 0);
  enum Buffers { kReady, kRecordOnly, kNone };
  enum Source { kModule, kMeasured, kRefused };
  struct Case {
    const char *what;
    Buffers buffers;
    bool handler;
    int ask;
    int ret;
    uint8_t bytes[4];
    bool unregister;
    Source source;
  };
  const Case cases[] = {
      {"whole rating, answer 0", kReady, true, 1, 0, {80, 95, 60, 10}, false, kModule},
      {"whole rating, answer 1", kReady, true, 1, 1, {80, 95, 60, 10}, false, kModule},
      {"0xfe is a rating", kReady, true, 1, 0, {0xfe, 0xfe, 0xfe, 0xfe}, false, kModule},
      {"answer -1", kReady, true, 1, -1, {80, 95, 60, 10}, false, kMeasured},
      {"quality unrated", kReady, true, 1, 0, {0xff, 95, 60, 10}, false, kMeasured},
      {"area unrated", kReady, true, 1, 0, {80, 0xff, 60, 10}, false, kMeasured},
      {"cond unrated", kReady, true, 1, 0, {80, 95, 0xff, 10}, false, kMeasured},
      {"contrast unrated", kReady, true, 1, 0, {80, 95, 60, 0xff}, false, kMeasured},
      {"not asked", kReady, true, 0, 0, {80, 95, 60, 10}, false, kMeasured},
      {"no handler", kReady, false, 1, 0, {80, 95, 60, 10}, false, kMeasured},
      {"handler gone while rating", kReady, true, 1, 0, {80, 95, 60, 10}, true, kMeasured},
      {"no image buffer, whole rating", kRecordOnly, true, 1, 0, {80, 95, 60, 10}, false,
       kModule},
      {"no image buffer, partial rating", kRecordOnly, true, 1, 0, {80, 95, 60, 0xff}, false,
       kRefused},
      {"no buffers, partial rating", kNone, true, 1, 0, {0xff, 95, 60, 10}, false, kRefused},
      {"no buffers, failed rating", kNone, true, 1, -1, {80, 95, 60, 10}, false, kRefused},
      {"no buffers, no handler", kNone, false, 1, 0, {80, 95, 60, 10}, false, kRefused},
  };
  {
    // Buffers without their image: nothing to measure.
    uint8_t *const image = g_fp_image_buf->g_fpImageBuf;
    g_fp_image_buf->g_fpImageBuf = nullptr;
    quorv_GetImgQualityByFwHandle(nullptr);
    uint8_t record[5] = {1, 2, 3, 4, 5};
    int from = 7;
    EXPECT_EQ(quorv_RateImage(record, 1, &from), -1) << "buffers without their image";
    EXPECT_EQ(std::vector<uint8_t>(record, record + 5), std::vector<uint8_t>(5, 0xff));
    EXPECT_EQ(from, 0);
    g_fp_image_buf->g_fpImageBuf = image;
  }
  Buffers now = kReady;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.buffers != now) {
      quorv_SensorResourceDestroy();
      if (c.buffers == kRecordOnly) Create();
      now = c.buffers;
    }
    if (now == kReady) memcpy(g_fp_image_buf->g_fpImageBuf, press.data(), press.size());
    g_rating = ScriptedRating{};
    g_rating.ret = c.ret;
    memcpy(g_rating.bytes, c.bytes, 4);
    g_rating.unregister = c.unregister;
    quorv_GetImgQualityByFwHandle(c.handler ? RatingHandler : nullptr);
    uint8_t record[5] = {1, 2, 3, 4, 5};
    int from = 7;
    const int ret = quorv_RateImage(record, c.ask, &from);
    EXPECT_EQ(g_rating.calls, c.handler && c.ask ? 1 : 0);
    EXPECT_EQ(record[4], 0xff);
    switch (c.source) {
      case kModule:
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(from, 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(record[i], c.bytes[i]) << i;
        break;
      case kMeasured:
        EXPECT_GE(ret, 0);
        EXPECT_EQ(from, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(record[i], measured[i]) << i;
        break;
      case kRefused:
        EXPECT_EQ(ret, -1);
        EXPECT_EQ(from, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(record[i], 0xff) << i;
        break;
    }
  }
  quorv_GetImgQualityByFwHandle(nullptr);
  uint8_t record[5];
  EXPECT_EQ(quorv_RateImage(record, 1, nullptr), -1) << "no place for the source needed";
}

TEST_F(EnrollTest, MissingImageOrBuffersGiveMinusOne) {
  template_cur = ZqCreateTemp();
  EXPECT_EQ(quorv_EnrollByImage(0, 0, nullptr), QUORV_ERR_INPUT);
  EXPECT_TRUE(Logged("image == NULL"));
  EXPECT_EQ(template_cur, nullptr) << "the current sample goes before the image is checked";
  EXPECT_EQ(gEnrollInfo.enrollRet, -1);
  // The forced enrolment resets the record before refusing the image too.
  gEnrollInfo.forceEnrollRet = 0;
  HostLog().clear();
  EXPECT_EQ(quorv_ForceEnrollByImage(0, 0, nullptr), QUORV_ERR_INPUT);
  EXPECT_TRUE(Logged("image == NULL"));
  EXPECT_EQ(gEnrollInfo.forceEnrollRet, -1);

  // A size change without a new initialisation: the buffers no longer fit.
  quorv_SetFpSensorColsRows(kSide, kSide + 8);
  const std::vector<uint8_t> big(kSide * (kSide + 8), 128);
  EXPECT_EQ(quorv_EnrollByImage(0, 0, big.data()), QUORV_ERR_INPUT);
  EXPECT_EQ(quorv_ForceEnrollByImage(0, 0, big.data()), QUORV_ERR_INPUT);
  EXPECT_EQ(quorv_Enroll_frr_far(big.data()), QUORV_ERR_INPUT);
  EXPECT_EQ(quorv_NoneSlideForceEnroll(0, 0, nullptr), -3);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);

  // Without the resources at all, or with the record but before the
  // buffers are made, nothing is read or written through them.
  for (const bool record : {false, true}) {
    quorv_SensorResourceDestroy();
    if (record) {
      Create();
      quorv_SetImageSaveEn(1);  // no buffer to save an image from
    }
    EXPECT_EQ(quorv_EnrollByImage(0, 0, big.data()), QUORV_ERR_INPUT) << record;
    EXPECT_EQ(quorv_ForceEnrollByImage(0, 0, big.data()), QUORV_ERR_INPUT) << record;
    EXPECT_EQ(quorv_Enroll_frr_far(big.data()), QUORV_ERR_INPUT) << record;
    EXPECT_EQ(quorv_NoneSlideForceEnroll(0, 0, nullptr), -3) << record;
    EXPECT_EQ(quorv_ForceEnroll(0, 0, nullptr), -3) << record;
    EXPECT_EQ(gEnrollInfo.forceEnrollFailed, 1);
    EXPECT_EQ(quorv_SlideForceEnroll(0, 0), 0);
    EXPECT_EQ(quorv_GetEnrollImageNum(), 0);
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
  }
}

TEST_F(EnrollTest, NonFingerFramesAreRefused) {
  fingers::NonFingerParams p;
  p.width = p.height = kSide;
  p.kind = fingers::NonFingerKind::kEmpty;
  const std::vector<uint8_t> empty = fingers::RenderNonFinger(p).gray;
  EXPECT_EQ(quorv_EnrollByImage(0, 0, empty.data()), QUORV_ERR_NOT_FINGER);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
  EXPECT_EQ(quorv_ForceEnrollByImage(0, 0, empty.data()), QUORV_ERR_NOT_FINGER);
  EXPECT_EQ(gEnrollInfo.forceEnrollRet, QUORV_ERR_NOT_FINGER);
  EXPECT_EQ(gEnrollInfo.enrollRet, -1) << "the forced variant writes its own field";
}

// The driver's enrolment: presses around the finger, a repeated press that
// must move, and the forced enrolment of exactly that press.
TEST_F(EnrollTest, DriverSequenceEnrolsOneFingerAndForcesTheRepeatedPress) {
  // Presses turned far enough from each other for the tips check to let
  // them in (a turn of at least 10 degrees where they overlap).
  const double poses[][3] = {{0, 0, 0}, {-16, -12, 0.3}, {16, 12, -0.3}, {-16, 12, 0.6}};
  int enrolled = 0;
  uint8_t index = 0;
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t> p = Press(master_, i, poses[i][0], poses[i][1], poses[i][2]);
    const int ret = quorv_EnrollByImage(0, index, p.data());
    ASSERT_TRUE(ret == QUORV_OK || ret == QUORV_ERR_MUST_MOVE) << i << ": " << ret;
    if (ret == QUORV_OK) {
      ++enrolled;
      ++index;
    }
    EXPECT_EQ(ZqGetSubtemplatesNum(0), enrolled);
  }
  ASSERT_GE(enrolled, 2);

  // The last press again overlaps the newest sub-template completely.
  const std::vector<uint8_t> again = Press(master_, 3, poses[3][0], poses[3][1], poses[3][2]);
  const int32_t heap = gMallocCnts;
  ASSERT_EQ(quorv_EnrollByImage(0, index, again.data()), QUORV_ERR_MUST_MOVE);
  EXPECT_EQ(gMallocCnts, heap) << "the refused sample is released";
  EXPECT_EQ(gEnrollInfo.enrollRet, QUORV_ERR_MUST_MOVE);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), enrolled);
  const QuorvImgeBuf *b = g_fp_image_buf;
  EXPECT_EQ(memcmp(b->g_forceEnrollBuf, again.data(), again.size()), 0);
  EXPECT_EQ(memcmp(b->g_fpImageBuf, again.data(), again.size()), 0);

  uint8_t scratch = 0;
  template_cur = ZqCreateTemp();
  gEnrollInfo.enrollIndex = 0xee;
  gEnrollInfo.maxNum = gEnrollInfo.minNum = 0;
  ASSERT_EQ(quorv_ForceEnroll(0, index, &scratch), QUORV_OK);
  EXPECT_EQ(gEnrollInfo.enrollIndex, index);
  EXPECT_GT(gEnrollInfo.maxNum, 0) << "the forced extraction's extrema";
  EXPECT_GT(gEnrollInfo.minNum, 0);
  EXPECT_EQ(template_cur, nullptr) << "the current sample is released";
  EXPECT_EQ(ZqGetSubtemplatesNum(0), enrolled + 1);
  EXPECT_EQ(gEnrollInfo.forceEnrollRet, 0);
  EXPECT_EQ(gEnrollInfo.forceEnrollFailed, 0);
  EXPECT_EQ(gEnrollInfo.enrollRet, QUORV_ERR_MUST_MOVE) << "left as the refused press wrote it";
  EXPECT_EQ(gEnrollInfo.subTplsNum, enrolled + 1);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);

  // A forced enrolment at an index that is not the next one fails, and
  // releases its sample.
  const int32_t before_refusal = gMallocCnts;
  ASSERT_EQ(quorv_ForceEnroll(0, 40, &scratch), QUORV_ERR_ALGORITHM);
  EXPECT_EQ(gEnrollInfo.forceEnrollFailed, 1);
  EXPECT_EQ(gMallocCnts, before_refusal);

  // Cancelling drops the kept images, also for a finger it refuses.
  for (const auto &[finger, expected] : {std::pair{10, -2}, {0, 0}}) {
    quorv_SaveRescanImage(again.data());
    quorv_SaveEnrollImage(again.data());
    EXPECT_EQ(quorv_CancelEnroll(static_cast<uint16_t>(finger)), expected);
    EXPECT_EQ(g_imageRescan, nullptr) << finger;
    EXPECT_EQ(quorv_GetEnrollImageNum(), 0) << finger;
  }
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
}

TEST_F(EnrollTest, AFingerAlreadyEnrolledIsRefusedWhenTheCheckIsOn) {
  const double offsets[][2] = {{0, 0}, {-20, -16}, {20, 16}, {-20, 16}, {20, -16}, {0, 20}};
  uint8_t index = 0;
  quorv_SetEnrollmentTipsEn(0);
  for (int i = 0; i < 6; ++i) {
    const std::vector<uint8_t> p = Press(master_, i, offsets[i][0], offsets[i][1]);
    ASSERT_EQ(quorv_EnrollByImage(0, index++, p.data()), QUORV_OK) << i;
  }
  // An index that is not the next one: the enrolment itself refuses.
  const std::vector<uint8_t> skipped = Press(master_, 6, 0, -20);
  EXPECT_EQ(quorv_EnrollByImage(0, 9, skipped.data()), QUORV_ERR_ALGORITHM);
  EXPECT_EQ(gEnrollInfo.enrollRet, QUORV_ERR_ALGORITHM);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 6);
  ASSERT_EQ(quorv_SetTplValid(0), 0);

  const std::vector<uint8_t> probe = Press(master_, 9, 6, -4, 0.1);
  quorv_EnrollmentDuplicateCheckEn(1);
  EXPECT_EQ(quorv_EnrollByImage(1, 0, probe.data()), QUORV_ERR_ENROLLED);
  EXPECT_EQ(ZqGetSubtemplatesNum(1), 0);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);

  const std::vector<uint8_t> other = Press(Master(3), 0, 0, 0);
  EXPECT_EQ(quorv_EnrollByImage(1, 0, other.data()), QUORV_OK) << "a new finger goes on";
  EXPECT_EQ(quorv_SetTplValid(12), -1);
}

TEST_F(EnrollTest, SlideModesForceTheKeptImage) {
  const std::vector<uint8_t> kept = Press(master_, 1, 0, 0);
  const std::vector<uint8_t> other = Press(master_, 2, 20, 0, 0.5);
  QuorvImgeBuf *b = g_fp_image_buf;
  uint8_t scratch = 0;
  // Modes up to 5 enrol the last frame as it is. Without image saving the
  // rescan list is emptied, and without timing no costs are logged.
  memcpy(b->g_forceEnrollBuf, kept.data(), kept.size());
  memcpy(b->g_fpImageBuf, other.data(), other.size());
  quorv_SetSlideEnrollEn(5);
  quorv_SaveRescanImage(other.data());
  HostLog().clear();
  ASSERT_EQ(quorv_ForceEnroll(5, 0, &scratch), QUORV_OK);
  EXPECT_EQ(memcmp(b->g_fpImageBuf, other.data(), other.size()), 0) << "mode 5 keeps the frame";
  EXPECT_EQ(g_imageRescan, nullptr);
  for (const std::string &m : HostLog()) EXPECT_EQ(m.find("cost time"), std::string::npos) << m;
  // The enrolment runs in enrol mode: every clock reading after the first
  // sees it. With timing on, each step costs the time the clock moved while
  // it ran, at least one reading of 5 ms.
  g_clock = SteppingClock{};
  quorv_InitFuncGetSystemTime(Step5);
  ZqCancelEnroll(5);
  ASSERT_EQ(quorv_ForceEnroll(5, 0, &scratch), QUORV_OK);
  ASSERT_GE(g_clock.modes.size(), 3u);
  EXPECT_EQ(g_clock.modes.front(), QUORV_ACTION_IDLE);
  for (size_t i = 1; i < g_clock.modes.size(); ++i) EXPECT_EQ(g_clock.modes[i], QUORV_ACTION_ENROLL) << i;
  InitPrintFuncTime(1);
  HostLog().clear();
  ZqCancelEnroll(5);
  ASSERT_EQ(quorv_ForceEnroll(5, 0, &scratch), QUORV_OK);
  InitPrintFuncTime(0);
  const int extraction = LoggedNumber("quorv_NoneSlideForceEnroll...ZqGetTemplate cost time = ");
  const int enrolment = LoggedNumber("quorv_NoneSlideForceEnroll...ZqEnrollByTemplate cost time = ");
  const int total = LoggedNumber("quorv_NoneSlideForceEnroll...total cost time = ");
  EXPECT_GE(extraction, 5) << ::testing::PrintToString(HostLog());
  EXPECT_GE(enrolment, 5);
  EXPECT_GT(total, extraction + enrolment) << "the last reading comes after both";
  // Timing on without a clock: the flow has nothing to measure.
  quorv_InitFuncGetSystemTime(nullptr);
  InitPrintFuncTime(1);
  HostLog().clear();
  ZqCancelEnroll(5);
  ASSERT_EQ(quorv_ForceEnroll(5, 0, &scratch), QUORV_OK);
  InitPrintFuncTime(0);
  for (const std::string &m : HostLog())
    EXPECT_FALSE(m.find("quorv_NoneSlideForceEnroll...") == 0 && m.find("cost time") != std::string::npos) << m;
  quorv_InitFuncGetSystemTime(Clock);

  quorv_SetSlideEnrollEn(6);
  quorv_SetImageSaveEn(1);
  ASSERT_EQ(quorv_ForceEnroll(4, 0, &scratch), QUORV_OK);
  EXPECT_EQ(gEnrollInfo.fingerId, 4);
  EXPECT_EQ(memcmp(b->g_fpImageBuf, kept.data(), kept.size()), 0) << "restored before enrolling";
  EXPECT_EQ(ZqGetSubtemplatesNum(4), 1);
  uint8_t n = 0;
  ASSERT_EQ(quorv_GetFpImageNum(&n), 0);
  EXPECT_EQ(n, 0) << "one kept image, numbered 0";
  std::vector<uint8_t> saved(kept.size());
  quorv_GetFpImageBuffOnly(saved.data(), static_cast<uint16_t>(saved.size()), 0);
  EXPECT_EQ(saved, kept);

  const uint32_t level = g_loglevel;
  g_loglevel = 0;  // the debug line of each save
  HostLog().clear();
  EXPECT_EQ(quorv_SlideForceEnroll(0, 3), 0);
  EXPECT_TRUE(Logged("quorv_SlideForceEnroll...save force enroll image, enroll_index = 3"));
  ASSERT_EQ(quorv_GetEnrollImageNum(), 1);
  quorv_GetEnrollImageBuffOnly(saved.data(), static_cast<uint16_t>(saved.size()), 1);
  EXPECT_EQ(saved, kept);

  // Without the force-enrol buffer there is nothing to save.
  uint8_t *const force = b->g_forceEnrollBuf;
  b->g_forceEnrollBuf = nullptr;
  HostLog().clear();
  EXPECT_EQ(quorv_SlideForceEnroll(0, 4), 0);
  b->g_forceEnrollBuf = force;
  EXPECT_EQ(quorv_GetEnrollImageNum(), 1);
  EXPECT_FALSE(Logged("quorv_SlideForceEnroll...save force enroll image, enroll_index = 4"));
  g_fp_image_buf = nullptr;  // nor without any buffers
  EXPECT_EQ(quorv_SlideForceEnroll(0, 5), 0);
  g_fp_image_buf = b;
  EXPECT_EQ(quorv_GetEnrollImageNum(), 1);
  EXPECT_FALSE(Logged("quorv_SlideForceEnroll...save force enroll image, enroll_index = 5"));
  g_loglevel = level;
}

TEST_F(EnrollTest, ForcedEnrolmentByImageSkipsAllButTheRating) {
  quorv_GetImgQualityByFwHandle(RatingHandler);
  g_rating.bytes[0] = 1;  // never asked: a quality of 1 would fail any gate
  quorv_EnrollNonFingerDetect(1);
  quorv_EnrollmentDuplicateCheckEn(1);
  const std::vector<uint8_t> p = Press(master_, 0, 0, 0);
  ASSERT_EQ(quorv_ForceEnrollByImage(5, 0, p.data()), QUORV_OK);
  ASSERT_EQ(quorv_ForceEnrollByImage(5, 1, p.data()), QUORV_OK) << "no tips check";
  EXPECT_EQ(g_rating.mode_seen, 99u);
  EXPECT_EQ(gEnrollInfo.forceEnrollRet, 0);
  EXPECT_EQ(gEnrollInfo.subTplsNum, 2);
  EXPECT_GT(gEnrollInfo.quality, 1);
  EXPECT_EQ(quorv_ForceEnrollByImage(5, 7, p.data()), QUORV_ERR_ALGORITHM) << "not the next index";
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);

  // What was enrolled is the press itself: it identifies as finger 5.
  ASSERT_EQ(quorv_SetTplValid(5), 0);
  quorv_GetImgQualityByFwHandle(nullptr);
  uint8_t fid = 0, upd = 0;
  EXPECT_EQ(quorv_IdentifyByImage(p.data(), QUORV_ACTION_IDENTIFY, &fid, &upd), 0);
  EXPECT_EQ(fid, 5);
}

TEST_F(EnrollTest, FrrFarEnrolmentAdvancesItsOwnIndex) {
  EXPECT_EQ(quorv_Enroll_frr_far(nullptr), QUORV_ERR_INPUT);
  for (const std::string &m : HostLog()) {
    EXPECT_EQ(m.find("quorv_Enroll_frr_far"), std::string::npos) << "refused silently: " << m;
  }
  const double poses[][3] = {{0, 0, 0}, {-16, -12, 0.3}, {16, 12, -0.3}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(quorv_Enroll_frr_far(Press(master_, i, poses[i][0], poses[i][1], poses[i][2]).data()),
              QUORV_OK)
        << i;
    EXPECT_EQ(g_quorvInternalEnrollIndex, i + 1);
    EXPECT_NE(template_cur, nullptr) << "the sample stays current";
  }
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 3);
  // The tips check of the current sample, the press just enrolled as
  // sub-template 2: it must move; without a current sample there is
  // nothing to check.
  const QuorvConfigInfo *cfg = g_pQuorvConfigInfo;
  ASSERT_NE(cfg->tips_mode, 0);
  EXPECT_NE(quorv_EnrollTipsTemplate(cfg->tips_mode, 0, 3, cfg->tips_p1, cfg->tips_p2, cfg->tips_p3,
                                     cfg->tips_p4),
            0);
  ST_SubTemplate *const current = template_cur;
  template_cur = nullptr;
  EXPECT_EQ(quorv_EnrollTipsTemplate(cfg->tips_mode, 0, 3, cfg->tips_p1, cfg->tips_p2, cfg->tips_p3,
                                     cfg->tips_p4),
            0);
  template_cur = current;
  const std::vector<uint8_t> again = Press(master_, 2, 16, 12, -0.3);
  EXPECT_EQ(quorv_Enroll_frr_far(again.data()), QUORV_ERR_MUST_MOVE);
  EXPECT_EQ(memcmp(g_fp_image_buf->g_forceEnrollBuf, again.data(), again.size()), 0);
  EXPECT_EQ(g_quorvInternalEnrollIndex, 3);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);

  EXPECT_EQ(quorv_Init_frr_far(), 0);
  EXPECT_EQ(g_quorvInternalEnrollIndex, 0);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
  ASSERT_EQ(quorv_Enroll_frr_far(Press(master_, 0, 0, 0).data()), QUORV_OK);
  ASSERT_EQ(g_quorvInternalEnrollIndex, 1);
  // The same enrolment once more from a fresh start holds no more heap:
  // the sample it makes current replaces and releases the one before.
  const int32_t once = gMallocCnts;
  ASSERT_EQ(quorv_Init_frr_far(), 0);
  ASSERT_EQ(quorv_Enroll_frr_far(Press(master_, 0, 0, 0).data()), QUORV_OK);
  EXPECT_EQ(gMallocCnts, once);

  // A rated frame without keypoints: the extraction's code comes back, its
  // sample is released and the current one stays.
  quorv_GetImgQualityByFwHandle(RatingHandler);
  ST_SubTemplate *const kept = template_cur;
  const std::vector<uint8_t> blank(kSide * kSide, 128);
  EXPECT_EQ(quorv_Enroll_frr_far(blank.data()), -3);
  EXPECT_EQ(gMallocCnts, once);
  EXPECT_EQ(template_cur, kept);
  EXPECT_EQ(g_quorvInternalEnrollIndex, 1);
  quorv_GetImgQualityByFwHandle(nullptr);

  // The finger cancelled behind its back: slot 1 is no longer the next one,
  // so the enrolment fails (-2) and the index stays; its sample is current.
  ASSERT_EQ(quorv_CancelEnroll(0), 0);
  EXPECT_EQ(quorv_Enroll_frr_far(Press(master_, 1, -16, -12, 0.3).data()), QUORV_ERR_ALGORITHM);
  EXPECT_EQ(g_quorvInternalEnrollIndex, 1);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
  EXPECT_NE(template_cur, nullptr);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
  EXPECT_EQ(quorv_ClearEnrollPara(), 0);
  EXPECT_EQ(g_quorvInternalEnrollIndex, 0);
  quorv_SensorResourceDestroy();
  EXPECT_EQ(template_cur, nullptr);
}

TEST_F(EnrollTest, RatingQueriesRefuseWhatTheyCannotRate) {
  const std::vector<uint8_t> p = Press(master_, 0, 0, 0);
  uint8_t out[4];
  ASSERT_GE(ZqGetImageQuality(p.data(), out), 0);
  EXPECT_EQ(quorv_VerifyImagebuf(p.data(), out[0], 0), -1) << "quality equal to the threshold";
  EXPECT_EQ(quorv_VerifyImagebuf(p.data(), out[0] - 1, out[1] - 1), 0);
  EXPECT_EQ(quorv_VerifyImagebuf(p.data(), out[0] - 1, out[1]), -1) << "area equal to the threshold";
  EXPECT_EQ(quorv_VerifyImagebuf(nullptr, 0, 0), -1) << "no rating, no pass";

  uint8_t q = 9, a = 9, c = 9;
  ASSERT_EQ(quorv_SendImageAndGetQualityArea(p.data(), &q, &a), 0);
  EXPECT_EQ(q, out[0]);
  EXPECT_EQ(a, out[1]);
  EXPECT_EQ(quorv_SendImageAndGetQualityArea(p.data(), nullptr, &a), -1);
  ASSERT_EQ(quorv_SendImageAndGetQualityAreaCond(p.data(), &q, &a, &c), 0);
  EXPECT_EQ(q, out[0]);
  EXPECT_EQ(a, out[1]);
  EXPECT_EQ(c, out[2]);

  std::vector<uint8_t> dst(QUORV_SPI_IMAGE_BUF_SIZE + 1, 0xaa);
  EXPECT_EQ(quorv_GetSensorImageBeforeFilter(dst.data(), QUORV_SPI_IMAGE_BUF_SIZE + 1), -1);
  EXPECT_EQ(dst[0], 0xaa);
  ZqSpiObj *spi = quorv_get_ZqSpiObjHandle();
  ASSERT_NE(spi, nullptr);
  ASSERT_NE(spi->imageBuf, nullptr);
  for (uint32_t i = 0; i < QUORV_SPI_IMAGE_BUF_SIZE; ++i) spi->imageBuf[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(quorv_GetSensorImageBeforeFilter(dst.data(), QUORV_SPI_IMAGE_BUF_SIZE), 0);
  EXPECT_EQ(dst[1], 7);
  EXPECT_EQ(dst[QUORV_SPI_IMAGE_BUF_SIZE - 1], static_cast<uint8_t>((QUORV_SPI_IMAGE_BUF_SIZE - 1) * 7));
  EXPECT_EQ(dst[QUORV_SPI_IMAGE_BUF_SIZE], 0xaa) << "len bytes, no more";
  uint8_t *const pixels = spi->imageBuf;
  spi->imageBuf = nullptr;
  std::fill(dst.begin(), dst.end(), 0xaa);
  EXPECT_EQ(quorv_GetSensorImageBeforeFilter(dst.data(), 16), 0) << "no image, nothing copied";
  EXPECT_EQ(dst[0], 0xaa);
  spi->imageBuf = pixels;
  EXPECT_EQ(quorv_GetSensorImageBeforeFilter(nullptr, 1), -1);
  EXPECT_EQ(quorv_GetSensorImage(0, nullptr), -1);
  EXPECT_EQ(quorv_SendImageAndGetQualityArea(nullptr, &q, &a), -1);
  EXPECT_EQ(quorv_SendImageAndGetQualityArea(p.data(), &q, nullptr), -1);

  // Image 2 is the first reserve image, any other the second.
  memcpy(g_fp_image_buf->g_fpImageBufReserve1, p.data(), p.size());
  memset(g_fp_image_buf->g_fpImageBufReserve2, 0, p.size());
  ASSERT_EQ(quorv_GetIdentifyImageQualityArea(2, &q, &a), 0);
  EXPECT_EQ(q, out[0]);
  EXPECT_EQ(a, out[1]);

  // Without the SPI object there is nothing to copy: 0, and dst as it was.
  quorv_destroy_spi_instance();
  dst.assign(dst.size(), 0xaa);
  EXPECT_EQ(quorv_GetSensorImageBeforeFilter(dst.data(), 16), 0);
  EXPECT_EQ(dst[0], 0xaa);
}

// --- Predictors --------------------------------------------------------------

float g_score = 0.0f;
bool g_write_score = true;

int32_t ScriptedPredict(const uint8_t *, int32_t, int32_t, int32_t *cls, float *score) {
  *cls = 1;
  if (!g_write_score) return -1;
  *score = g_score;
  return 0;
}

TEST_F(EnrollTest, PredictorVerdictsUseTheLevelThresholdInSinglePrecision) {
  ZqPredictorsSetForTest(ScriptedPredict, ScriptedPredict);
  quorv_SetNonFingerDetectVer(1);
  quorv_SetFakeFingerDetect(2, 0, 0);
  g_write_score = true;
  struct Case {
    uint8_t level;
    float score;
    int verdict;
  };
  const Case cases[] = {
      {0, 0.59f, 0}, {0, 0.60f, 1}, {1, 0.49f, 0}, {1, 0.50f, 1},
      {2, 0.39f, 0}, {2, 0.40f, 1}, {11, 0.39f, 0}, {200, 0.40f, 1},
  };
  const std::vector<uint8_t> img(kSide * kSide, 128);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.level) << " " << c.score);
    g_score = c.score;
    quorv_SetNoneFingerLevel(0, c.level);
    quorv_SetNonFingerDetect(1, 0, c.level);
    quorv_SetFakeFingerDetect(2, 0, c.level);
    detectRate = 0.0f;
    EXPECT_EQ(quorv_EnrollNonFingerPredict(img.data()), c.verdict);
    EXPECT_EQ(detectRate, c.score);
    EXPECT_EQ(quorv_IdentifyNonFingerPredict(img.data()), c.verdict);
    EXPECT_EQ(quorv_FakeFingerPredict(img.data()), c.verdict);
  }
}

TEST_F(EnrollTest, APredictorThatCannotDecideMeansFinger) {
  ZqPredictorsSetForTest(ScriptedPredict, ScriptedPredict);
  quorv_SetNonFingerDetectVer(1);
  quorv_EnrollNonFingerDetect(1);
  quorv_SetFakeFingerDetect(2, 0, 0);
  g_write_score = false;
  detectRate = 0.7f;
  const std::vector<uint8_t> img(kSide * kSide, 128);
  EXPECT_EQ(quorv_EnrollNonFingerPredict(img.data()), 0);
  EXPECT_EQ(detectRate, 0.0f);
  EXPECT_EQ(quorv_IdentifyNonFingerPredict(img.data()), 0);
  EXPECT_EQ(quorv_FakeFingerPredict(img.data()), 0);
  quorv_SetFakeFingerDetect(1, 0, 0);
  g_write_score = true;
  g_score = 1.0f;
  EXPECT_EQ(quorv_FakeFingerPredict(img.data()), 0) << "the fake CNN runs in mode 2 only";
  g_write_score = false;

  // The enrol gate: a finger press passes the undecided predictor.
  EXPECT_EQ(quorv_EnrollByImage(0, 0, Press(master_, 0, 0, 0).data()), QUORV_OK);
  g_write_score = true;
  g_score = 0.9f;
  EXPECT_EQ(quorv_EnrollByImage(0, 1, Press(master_, 1, 0, 0).data()), QUORV_ERR_NOT_FINGER);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 1) << "a press judged no finger is not enrolled";
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
}

// --- The FRR/FAR enrolment's own rules ------------------------------------------

// Each switch of the FRR/FAR enrolment on one press, from a fresh start: the
// bad-pixel repair runs in mode 2 only, the non-finger check with the enrol
// check set to 1 only, the tips check unless it is off, and the duplicate
// check against the valid fingers unless it is off.
TEST_F(EnrollTest, FrrFarEnrolmentFollowsItsSwitches) {
  ZqPredictorsSetForTest(ScriptedPredict, ScriptedPredict);
  quorv_SetNonFingerDetectVer(1);
  g_write_score = true;
  // Stuck pixels on the diagonal; no other pixel of the press is 255.
  std::vector<uint8_t> press = Press(master_, 0, 0, 0);
  for (uint8_t &v : press) v = v == 255 ? 254 : v;
  for (int i = 0; i < kSide; ++i) press[i * kSide + i] = 255;
  const auto stuck = [] {
    const uint8_t *img = g_fp_image_buf->g_fpImageBuf;
    return static_cast<int>(std::count(img, img + kSide * kSide, 255));
  };

  struct Case {
    const char *what;
    uint8_t bad_pix_mode;
    uint8_t nonfinger;   // the enrol non-finger check; the predictor says "not a finger"
    uint32_t tips_mode;
    uint8_t duplicate;   // duplicate check on or off
    bool first;          // the same press enrolled into finger 0 just before
    bool other;          // the same finger enrolled as finger 1 and valid
    int ret;
    int stuck;           // 255 pixels left in the frame buffer
  };
  const Case cases[] = {
      {"repair mode 1", 1, 0, 1, 0, false, false, QUORV_OK, kSide},
      {"repair mode 2", 2, 0, 1, 0, false, false, QUORV_OK, 0},
      {"repair mode 3", 3, 0, 1, 0, false, false, QUORV_OK, kSide},
      {"non-finger check 0", 0, 0, 1, 0, false, false, QUORV_OK, kSide},
      {"non-finger check 1", 0, 1, 1, 0, false, false, QUORV_ERR_NOT_FINGER, kSide},
      {"non-finger check 2", 0, 2, 1, 0, false, false, QUORV_OK, kSide},
      {"tips on, the same press again", 0, 0, 1, 0, true, false, QUORV_ERR_MUST_MOVE, kSide},
      {"tips off, the same press again", 0, 0, 0, 0, true, false, QUORV_OK, kSide},
      {"duplicate check off", 0, 0, 1, 0, false, true, QUORV_OK, kSide},
      {"duplicate check on", 0, 0, 1, 1, false, true, QUORV_ERR_ENROLLED, kSide},
      {"duplicate check on, a new finger", 0, 0, 1, 1, false, false, QUORV_OK, kSide},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    quorv_SetBadPixBitRef(0);
    quorv_SetEnrollmentTipsEn(1);
    quorv_EnrollmentDuplicateCheckEn(0);
    quorv_EnrollNonFingerDetect(0);
    ASSERT_EQ(quorv_CancelEnroll(1), 0);
    ASSERT_EQ(quorv_Init_frr_far(), 0);
    if (c.first) {
      ASSERT_EQ(quorv_Enroll_frr_far(press.data()), QUORV_OK);
    }
    if (c.other) {
      ASSERT_EQ(quorv_EnrollByImage(1, 0, press.data()), QUORV_OK);
      ASSERT_EQ(quorv_SetTplValid(1), 0);
    }
    quorv_SetBadPixBitRef(c.bad_pix_mode);
    quorv_EnrollNonFingerDetect(c.nonfinger);
    quorv_SetEnrollmentTipsEn(c.tips_mode);
    quorv_EnrollmentDuplicateCheckEn(c.duplicate);
    g_score = 0.9f;
    const int index = g_quorvInternalEnrollIndex;
    quorv_SaveRescanImage(press.data());
    HostLog().clear();
    EXPECT_EQ(quorv_Enroll_frr_far(press.data()), c.ret);
    EXPECT_EQ(stuck(), c.stuck);
    EXPECT_EQ(g_quorvInternalEnrollIndex, index + (c.ret == QUORV_OK ? 1 : 0));
    EXPECT_EQ(g_imageRescan, nullptr);
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
    EXPECT_EQ(Logged("quorv_Enroll_frr_far...The finger is new, not existence!"),
              c.duplicate == 1 && c.ret == QUORV_OK);
    // The tips check runs (and logs its entry) only when tips are on and
    // the frame got as far as its sample.
    EXPECT_EQ(Logged("ZqEnrollTipsTemplate...enter!"),
              c.tips_mode != 0 && c.ret != QUORV_ERR_NOT_FINGER);
    // The predictor's score stays only when the check asked it; the next
    // enrolment starts from 0 again.
    EXPECT_EQ(detectRate, c.nonfinger == 1 ? 0.9f : 0.0f);
    g_score = 0.0f;
    EXPECT_EQ(quorv_Enroll_frr_far(nullptr), QUORV_ERR_INPUT);
    EXPECT_EQ(detectRate, 0.0f);
  }
  // Starting over also clears the score.
  quorv_EnrollNonFingerDetect(1);
  g_score = 0.7f;
  EXPECT_EQ(quorv_Enroll_frr_far(press.data()), QUORV_ERR_NOT_FINGER);
  ASSERT_EQ(detectRate, 0.7f);
  EXPECT_EQ(quorv_Init_frr_far(), 0);
  EXPECT_EQ(detectRate, 0.0f);
}

// A measured rating (no host handler) must give quality and area above 0:
// frames whose rating the sensor's scorer gives, for a ZE4850-family sensor
// (8, 9) and the general one (0). Cond does not count here.
TEST_F(EnrollTest, FrrFarMeasuredRatingNeedsQualityAndArea) {
  std::vector<uint8_t> band(kSide * kSide, 0);  // a bright band of 9 rows, right half
  for (int y = 0; y < 9; ++y)
    for (int x = kSide / 2; x < kSide; ++x) band[y * kSide + x] = 40;
  std::vector<uint8_t> step(kSide * kSide, 0);  // dark left, brighter right half
  for (int y = 0; y < kSide; ++y)
    for (int x = kSide / 2; x < kSide; ++x) step[y * kSide + x] = 40;
  const std::vector<uint8_t> grey(kSide * kSide, 128), white(kSide * kSide, 255);
  struct Case {
    const char *what;
    uint8_t chip;
    const std::vector<uint8_t> *frame;
    uint8_t quality, area, cond;  // the rating the scorer gives
    int ret;
  };
  const Case cases[] = {
      {"quality 0, full area", 8, &grey, 0, 100, 0, QUORV_ERR_NOT_FINGER},
      {"quality 1, full area: a finger, too poor", 8, &band, 1, 100, 1, QUORV_ERR_LOW_QUALITY},
      {"area 0, quality 5", 9, &white, 5, 0, 0, QUORV_ERR_NOT_FINGER},
      {"cond 0, quality 5, full area", 9, &grey, 5, 100, 0, QUORV_ERR_LOW_QUALITY},
      {"cond 0, quality 19, area 8", 0, &step, 19, 8, 0, QUORV_ERR_LOW_QUALITY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    quorv_IcInfoSwitch(c.chip);
    uint8_t r[4] = {255, 255, 255, 255};
    std::vector<uint8_t> copy = *c.frame;
    ASSERT_EQ(ZqGetImageQuality(copy.data(), r), 0);
    ASSERT_EQ(r[0], c.quality);
    ASSERT_EQ(r[1], c.area);
    ASSERT_EQ(r[2], c.cond);
    HostLog().clear();
    EXPECT_EQ(quorv_Enroll_frr_far(c.frame->data()), c.ret);
    EXPECT_EQ(Logged("quorv_Enroll_frr_far...ZqGetImageQuality error, NOT finger image, ret = -5"),
              c.ret == QUORV_ERR_NOT_FINGER);
    EXPECT_EQ(g_quorvInternalEnrollIndex, 0);
  }
  quorv_IcInfoSwitch(0);
}

// --- The report ------------------------------------------------------------------

// The record as the process loaded it, before any test or fixture ran.
const QuorvEnrollInfo g_enroll_info_at_load = gEnrollInfo;

// The record's fields in their order.
std::vector<int> Fields(const QuorvEnrollInfo &e) {
  return {e.quality,   e.area,           e.cond,     e.contrast,          e.reserved0,
          e.enrollRet, e.forceEnrollRet, e.fingerId, e.enrollIndex,       e.subTplsNum,
          e.maxNum,    e.minNum,         e.forceEnrollFailed, e.reserved1[0], e.reserved1[1]};
}

// Every byte of the report buffer past the text's n characters is zero.
bool ReportTailIsZero(int32_t n) {
  for (size_t i = static_cast<size_t>(n); i < sizeof gEnrollInfoBuf; ++i) {
    if (gEnrollInfoBuf[i] != 0) return false;
  }
  return true;
}

TEST_F(EnrollTest, ReportAfterAResetAndAfterAnEnrolment) {
  // Before any enrolment the record says none happened: every byte 0xff,
  // enrollRet and forceEnrollRet -1 (a 0 there would report an enrolment).
  const std::vector<int> none = {255, 255, 255, 255, 255, -1, -1, 255,
                                 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(Fields(g_enroll_info_at_load), none);
  uint8_t unset[sizeof(QuorvEnrollInfo)];
  memset(unset, 0xff, sizeof unset);

  int32_t n = 77;
  quorv_EnrollInfoReset();
  const QuorvEnrollInfo before = gEnrollInfo;
  EXPECT_EQ(memcmp(&before, unset, sizeof unset), 0);
  EXPECT_EQ(quorv_SaveEnrollInfo(nullptr), nullptr);
  EXPECT_EQ(memcmp(&before, &gEnrollInfo, sizeof before), 0);

  const std::string reset =
      "enrollRet = -1\nforceEnrollRet = -1\nisEnroll = False\nfingerId = 255\n"
      "enrollIndex = 255\nsubTplsNum = 255\narea = 255, quality = 255, cond = 255\n"
      "maxNum = 255, minNum = 255, all = 510\n";
  ASSERT_EQ(quorv_SaveEnrollInfo(&n), gEnrollInfoBuf);
  EXPECT_EQ(std::string(gEnrollInfoBuf), reset);
  EXPECT_EQ(n, static_cast<int32_t>(reset.size()));
  EXPECT_TRUE(ReportTailIsZero(n));

  quorv_GetImgQualityByFwHandle(RatingHandler);
  g_rating.bytes[0] = 81;
  g_rating.bytes[1] = 97;
  g_rating.bytes[2] = 44;
  ASSERT_EQ(quorv_EnrollByImage(2, 0, Press(master_, 0, 0, 0).data()), QUORV_OK);
  int32_t maxNum = 0, minNum = 0;
  ZqGetExtremum(&maxNum, &minNum);
  char tail[80];
  snprintf(tail, sizeof tail, "maxNum = %d, minNum = %d, all = %d\n", maxNum & 0xff,
           minNum & 0xff, (maxNum & 0xff) + (minNum & 0xff));
  const std::string want = std::string("enrollRet = 0\nforceEnrollRet = -1\nisEnroll = True\n") +
                           "fingerId = 2\nenrollIndex = 0\nsubTplsNum = 1\n" +
                           "area = 97, quality = 81, cond = 44\n" + tail;
  EXPECT_EQ(std::string(quorv_SaveEnrollInfo(&n)), want);
  EXPECT_TRUE(ReportTailIsZero(n)) << "nothing of the longer report before is left";
  EXPECT_EQ(gEnrollInfo.enrollRet, -1) << "reported once, then reset";

  // A press refused before extraction reports no extrema of the one before,
  // and no detection rate either.
  ASSERT_GT(maxNum + minNum, 0);
  detectRate = 0.5f;
  g_rating.bytes[0] = 1;
  ASSERT_EQ(quorv_EnrollByImage(2, 1, Press(master_, 0, 0, 0).data()), QUORV_ERR_LOW_QUALITY);
  EXPECT_EQ(detectRate, 0.0f);
  EXPECT_NE(std::string(quorv_SaveEnrollInfo(&n)).find("maxNum = 0, minNum = 0, all = 0\n"),
            std::string::npos)
      << gEnrollInfoBuf;

  // A forced enrolment alone also counts as enrolled: enrollRet stays -1
  // from its reset, forceEnrollRet is 0.
  ASSERT_EQ(quorv_ForceEnrollByImage(2, 1, Press(master_, 0, 0, 0).data()), QUORV_OK);
  EXPECT_EQ(std::string(quorv_SaveEnrollInfo(&n)).substr(0, 50),
            "enrollRet = -1\nforceEnrollRet = 0\nisEnroll = True\n");
}

}  // namespace
