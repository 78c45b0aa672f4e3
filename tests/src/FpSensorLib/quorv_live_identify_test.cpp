// Live identification: classification of weak captures, the action modes
// and the MCU interrupt mode around the rescans, the match, fake-finger and
// rescue outcomes, the slide identification, and a genuine press enrolment
// identified live.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "src/FpSensorLib/live_fixture.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_core_calls.h"
#include "src/FpSensorLib/quorv_enroll.h"
#include "src/FpSensorLib/quorv_hist_normalize.h"
#include "src/FpSensorLib/quorv_identify.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_image_queries.h"
#include "src/FpSensorLib/quorv_live_capture.h"
#include "src/FpSensorLib/quorv_live_enroll.h"
#include "src/FpSensorLib/quorv_live_identify.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/ZqAlg/ZqRequiredImage.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/image/ZqMemoryManager.h"

namespace sensorlib_test {
namespace {

// Ratings the host quality handler gives, one per capture: quality, area,
// cond. An empty script lets the algorithm core rate.
std::deque<std::vector<uint8_t>> &Ratings() {
  static std::deque<std::vector<uint8_t>> r;
  return r;
}
int HostRating(uint8_t *quality, uint8_t *area, uint8_t *cond, uint8_t *contrast) {
  if (Ratings().empty()) return -1;
  const std::vector<uint8_t> r = Ratings().front();
  Ratings().pop_front();
  *quality = r[0];
  *area = r[1];
  *cond = r[2];
  *contrast = 10;
  return 0;
}

// Scripted matcher: results in order (-1 past the end); a match reports
// finger 3 with update 1. Every call leaves `score` as the best score of
// finger 3, as the matcher does.
struct Matcher {
  std::vector<int> results;
  int32_t score = 0;
  std::vector<uint32_t> modes;  // gQuorvActionMode at each call
  ST_FullHMatrix h{};            // the registration every call reports
  std::vector<int32_t> scores = {};  // per call; `score` past the end
  std::vector<const ST_SubTemplate *> samples = {};  // the sample of each call
};
Matcher &M() {
  static Matcher m;
  return m;
}
int ScriptedVerify(const ST_SubTemplate *sample, uint16_t *fid, int16_t *upd, ST_FullHMatrix *h,
                   uint8_t) {
  Matcher &m = M();
  const size_t i = m.modes.size();
  m.modes.push_back(gQuorvActionMode);
  m.samples.push_back(sample);
  const int r = i < m.results.size() ? m.results[i] : -1;
  gVerifyScores = i < m.scores.size() ? m.scores[i] : m.score;
  gVerifyFingerId = gVerifyScores != 0 ? 3 : 255;
  *h = m.h;
  if (r == 0) {
    *fid = 3;
    *upd = 1;
  }
  return r;
}
// The images each extraction was given (80 x 64), and per extraction
// whether it had a quality record and the improve-FRR flag it ran under.
std::vector<std::vector<uint8_t>> &Extracted() {
  static std::vector<std::vector<uint8_t>> e;
  return e;
}
struct ExtractionCall {
  bool record;
  uint8_t improve;
  bool operator==(const ExtractionCall &o) const { return record == o.record && improve == o.improve; }
};
std::vector<ExtractionCall> &Extractions() {
  static std::vector<ExtractionCall> e;
  return e;
}
std::vector<const ST_SubTemplate *> &ExtractedSamples() {
  static std::vector<const ST_SubTemplate *> e;
  return e;
}
// Results of the extractions in order; 0 past the end.
std::deque<int32_t> &TemplateResults() {
  static std::deque<int32_t> r;
  return r;
}
// When set, each extraction leaves its image zeroed, as the real one leaves
// it rewritten.
bool g_extraction_rewrites = false;
int32_t ScriptedTemplate(uint8_t *image, ST_SubTemplate *sample, const uint8_t *record) {
  Extracted().emplace_back(image, image + kCols * kRows);
  ExtractedSamples().push_back(sample);
  Extractions().push_back({record != nullptr, ZqGetImproveFRRFlag()});
  if (g_extraction_rewrites) memset(image, 0, kCols * kRows);
  if (TemplateResults().empty()) return 0;
  const int32_t r = TemplateResults().front();
  TemplateResults().pop_front();
  return r;
}

// Presses of fingers 1, 2, ... (seed 1), rendered once.
const Frame &Press(int finger) {
  static std::map<int, Frame> frames;
  auto it = frames.find(finger);
  if (it == frames.end()) it = frames.emplace(finger, FingerFrame(finger)).first;
  return it->second;
}

// Scripted abnormal-image check: answers g_abnormal and records the size it
// was given, rows before columns.
int32_t g_abnormal = 0;
std::vector<std::pair<int, int>> &AbnormalSizes() {
  static std::vector<std::pair<int, int>> s;
  return s;
}
int32_t ScriptedAbnormal(const uint8_t *, int rows, int cols) {
  AbnormalSizes().emplace_back(rows, cols);
  return g_abnormal;
}

int g_fake_verdict = 0;
int FakeVerdict(const uint8_t *) { return g_fake_verdict; }
int g_status_calls = 0;
uint8_t FingerOn() {
  ++g_status_calls;
  return 1;
}

class LiveIdentifyTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    Ratings().clear();
    M() = Matcher{};
    Extracted().clear();
    Extractions().clear();
    ExtractedSamples().clear();
    TemplateResults().clear();
    g_extraction_rewrites = false;
    g_fake_verdict = 0;
    g_status_calls = 0;
    g_abnormal = 0;
    AbnormalSizes().clear();
    quorv_GetImgQualityByFwHandle(HostRating);
  }
  void TearDown() override {
    quorv_CoreCallsResetForTest();
    ZqMachInfoResetForTest();
    memset(fingerMachScores, 0, sizeof(fingerMachScores));
    memset(recentMachScores, 0, sizeof(recentMachScores));
    memset(successMachTimes, 0, sizeof(successMachTimes));
    LiveTest::TearDown();
  }
  // Extraction and matching scripted; the overlap check off.
  static void ScriptCore() {
    g_quorvCore.GetTemplate = ScriptedTemplate;
    g_quorvCore.VerifyByTemplate = ScriptedVerify;
    quorv_SetRescanOverlapAreaThreshold(99);
  }
  // n captures of distinct fingers, each rated `rating`.
  static void PushCaptures(int n, std::vector<uint8_t> rating) {
    for (int i = 0; i < n; ++i) {
      fake_sensor::PushCapture(0, Press(i + 1));
      Ratings().push_back(rating);
    }
  }
  int Identify() { return quorv_Identify(&fid_, &upd_); }
  uint8_t fid_ = 0, upd_ = 0;
};

TEST_F(LiveIdentifyTest, WeakCapturesAreClassifiedByTheBestValues) {
  // Two captures (N = 2) with the per-image gates on (force-identify 0):
  // the first weak capture rescans, the second ends the identification and
  // the classification judges the best values against the identify
  // thresholds (quality 30, area 30, cond 30). The classification logs the
  // raw result it replaces with the best values.
  struct Case {
    const char *name;
    std::vector<uint8_t> rating;
    int expected;
    const char *end_line;
    size_t matches;
    const char *exit_line;
  };
  const Case cases[] = {
      {"area low", {60, 10, 60}, -4, "quorv_NoneSlideIdentify...area is too small, ret = -4", 0,
       "quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 10, ret = -4"},
      {"area low, cond below its threshold", {60, 10, 10}, -5,
       "quorv_NoneSlideIdentify...area is too small, ret = -4", 0,
       "quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 10, ret = -4"},
      {"area low, cond at its threshold", {60, 10, 30}, -4,
       "quorv_NoneSlideIdentify...area is too small, ret = -4", 0,
       "quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 10, ret = -4"},
      {"quality low", {10, 80, 60}, -3, "quorv_NoneSlideIdentify...quality is too low, ret = -3",
       0, "quorv_NoneSlideIdentify...maxQuality = 10, maxArea = 80, ret = -3"},
      {"quality and area low", {10, 10, 60}, -4,
       "quorv_NoneSlideIdentify...quality is too low, ret = -3", 0,
       "quorv_NoneSlideIdentify...maxQuality = 10, maxArea = 10, ret = -3"},
      {"quality low, area at its threshold", {10, 30, 60}, -3,
       "quorv_NoneSlideIdentify...quality is too low, ret = -3", 0,
       "quorv_NoneSlideIdentify...maxQuality = 10, maxArea = 30, ret = -3"},
      {"quality and area at their thresholds are matched", {30, 30, 60}, -2,
       "quorv_NoneSlideIdentify...identify fail! ZqVerifyByTemplate() = -1, error, ret = -2, "
       "ret_2 = 2",
       2, "quorv_NoneSlideIdentify...maxQuality = 30, maxArea = 30, ret = -2"},
  };
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  quorv_SetForceIdentifyEnable(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostLog().clear();
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    PushCaptures(2, c.rating);
    EXPECT_EQ(Identify(), c.expected);
    EXPECT_EQ(M().modes.size(), c.matches);
    EXPECT_EQ(fid_, QUORV_NO_FINGER);
    EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 2);
    EXPECT_TRUE(Logged(c.end_line));
    EXPECT_TRUE(Logged(c.exit_line)) << c.exit_line;
    EXPECT_EQ(EnrollImages().size(), 0u);  // emptied at the end
    EXPECT_EQ(RescanImages().size(), 2u);  // the captures of this attempt
  }
}

TEST_F(LiveIdentifyTest, CaptureErrorsRescanOrEnd) {
  // What the reader answers, capture by capture (N = 2). A low area or
  // quality rescans while captures are left and otherwise ends classified by
  // the best values, all 0 here (cond 0 is below 30: not a finger, -5); a
  // missing finger or another error ends at once as it is.
  struct Case {
    const char *name;
    std::vector<int> reads;
    int expected;
    size_t matches;
    std::vector<const char *> lines;
  };
  const Case cases[] = {
      {"low quality, then a capture", {-3, 0}, -2, 1,
       {"quorv_NoneSlideIdentify...current image quality < thr, rescan again"}},
      {"low area, then a capture", {-4, 0}, -2, 1,
       {"quorv_NoneSlideIdentify...current image area < thr, rescan again"}},
      {"low quality on the last capture", {-3, -3}, -5, 0,
       {"quorv_NoneSlideIdentify...quality is too low, ret = -3",
        "quorv_NoneSlideIdentify...maxQuality = 0, maxArea = 0, ret = -3"}},
      {"low area on the last capture", {-4, -4}, -5, 0,
       {"quorv_NoneSlideIdentify...area is too small, ret = -4",
        "quorv_NoneSlideIdentify...maxQuality = 0, maxArea = 0, ret = -4"}},
      {"no finger", {-5}, -5, 0,
       {"quorv_NoneSlideIdentify...NOT finger image, value = -5, ret = -5"}},
      // Not classified, though the first capture's values would give -2.
      {"no finger on the second capture", {0, -5}, -5, 1,
       {"quorv_NoneSlideIdentify...NOT finger image, value = -5, ret = -5"}},
      {"another error", {-2}, -8, 0,
       {"quorv_NoneSlideIdentify...fail to get image, finger move too fast, ret = -8"}},
      // The finger-status handler reports the finger gone before the
      // second capture: -2, classified.
      {"finger gone", {0}, -2, 1,
       {"quorv_NoneSlideIdentify...fail to get image, finger off, ret = -2",
        "quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 80, ret = -2"}},
  };
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostLog().clear();
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    for (size_t i = 0; i < c.reads.size(); ++i) {
      fake_sensor::PushCapture(c.reads[i], Press(static_cast<int>(i) + 1));
      if (c.reads[i] == 0) Ratings().push_back({60, 80, 60});
    }
    // Finger on until the captures scripted are used up.
    quorv_GetFingerStatusHandle([]() -> uint8_t { return fake_sensor::PendingCaptures() > 0; });
    imageOverlap = 77;
    EXPECT_EQ(Identify(), c.expected);
    quorv_GetFingerStatusHandle(nullptr);
    // No verify left a score: no overlap.
    EXPECT_EQ(imageOverlap, 0);
    EXPECT_EQ(fake_sensor::Recorded().get_fp_image, static_cast<int>(c.reads.size()));
    EXPECT_EQ(M().modes.size(), c.matches);
    for (const char *line : c.lines) EXPECT_TRUE(Logged(line)) << line;
  }
}

TEST_F(LiveIdentifyTest, NonFingerVerdictsClassifyAFailure) {
  // A failed identification is not a finger (-5) when the non-finger
  // setting is 1 and the detector rejects the best quality image (the
  // first capture here), or when the setting is 0 and the last verify
  // itself answered -5. Otherwise the best values classify it (-2).
  struct Case {
    const char *name;
    uint8_t setting;
    int verdict;
    std::vector<int> verify;
    int expected;
    int asked;  // detector calls
  };
  const Case cases[] = {
      {"setting 1, rejected", 1, 1, {-1, -1}, -5, 1},
      {"setting 1, accepted", 1, 0, {-1, -1}, -2, 1},
      {"setting 1 ignores the verify's -5", 1, 0, {-5, -5}, -2, 1},
      {"setting 2 asks nobody", 2, 1, {-5, -5}, -2, 0},
      {"setting 0, the last verify -5", 0, 1, {-1, -5}, -5, 0},
      {"setting 0, an earlier verify -5", 0, 1, {-5, -1}, -2, 0},
  };
  static int verdict = 0;
  static std::vector<Frame> asked;
  g_quorvCore.IdentifyNonFinger = [](const uint8_t *image) {
    asked.emplace_back(image, image + kCols * kRows);
    return verdict;
  };
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{c.verify, 0, {}};
    verdict = c.verdict;
    asked.clear();
    quorv_IdentifyNonFingerDetect(c.setting);
    fake_sensor::PushCapture(0, Press(1));
    Ratings().push_back({70, 80, 60});
    fake_sensor::PushCapture(0, Press(2));
    Ratings().push_back({60, 80, 60});
    EXPECT_EQ(Identify(), c.expected);
    ASSERT_EQ(asked.size(), static_cast<size_t>(c.asked));
    if (c.asked > 0) {
      EXPECT_TRUE(asked[0] == Press(1));
    }
  }
  quorv_IdentifyNonFingerDetect(0);
}

TEST_F(LiveIdentifyTest, ImageOverlapFollowsTheLastScoredRegistration) {
  // The overlap of the last registration, in per cent of the sensor, once
  // the matcher left a score; 0 without one. A shift of 40 columns keeps
  // half of the 80.
  struct Case {
    int32_t score;
    float shift;
    uint8_t expected;
    std::vector<int32_t> scores = {};  // per verify, when they differ
  };
  ScriptCore();
  quorv_SetImageRescanCnt(1);
  // An improved retry follows every failed verify; the retry's score is the
  // last one.
  quorv_SetImproveFeatureEn(1);
  g_quorvCore.JudgeIsNeedToReIdentify = []() -> uint8_t { return 1; };
  for (const Case &c : {Case{0, 0.0f, 0}, Case{1, 0.0f, 100}, Case{20, 40.0f, 50},
                        Case{0, 40.0f, 50, {0, 20}}, Case{0, 40.0f, 0, {20, 0}}}) {
    SCOPED_TRACE(testing::Message() << c.score << " " << c.scores.size());
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{{-1, -1}, c.score, {}};
    M().scores = c.scores;
    M().h.a00 = M().h.a11 = M().h.a22 = 1.0f;
    M().h.a02 = c.shift;
    imageOverlap = 77;
    PushCaptures(1, {60, 80, 60});
    Identify();
    EXPECT_EQ(M().modes.size(), 2u);
    EXPECT_EQ(imageOverlap, c.expected);
  }
  quorv_SetImproveFeatureEn(0);
}

TEST_F(LiveIdentifyTest, AbnormalImageInModeTwoMatchesWithoutUpdate) {
  struct Case {
    uint8_t mode;
    int32_t abnormal;
    uint8_t upd;
  };
  ScriptCore();
  quorv_SetImageRescanCnt(1);
  g_quorvCore.AbnormalImageDetect = ScriptedAbnormal;
  for (const Case &c : {Case{1, 1, 1}, Case{2, 1, 0}, Case{2, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << +c.mode << " " << c.abnormal);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{{0}, 0, {}};
    g_abnormal = c.abnormal;
    AbnormalSizes().clear();
    abnormalImageCount = 0;
    quorv_SetAbnormalImgDetectMode(c.mode);
    PushCaptures(1, {60, 80, 60});
    EXPECT_EQ(Identify(), 0);
    EXPECT_EQ(fid_, 3);
    EXPECT_EQ(upd_, c.upd);
    // The check reads the 80 x 64 capture as 64 rows of 80 columns.
    EXPECT_EQ(AbnormalSizes(), (std::vector<std::pair<int, int>>{{kRows, kCols}}));
  }
  quorv_SetAbnormalImgDetectMode(0);
  abnormalImageCount = 0;
}

TEST_F(LiveIdentifyTest, TheLargestCondIsJudgedAgainstTheCondThreshold) {
  // One failed capture, cond threshold 1: a largest cond below it is not a
  // finger (-5), at it the other values classify (-2). A capture the reader
  // refused leaves no cond at all (0, nothing else rated: -5).
  struct Case {
    const char *name;
    int read;
    uint8_t cond;
    int expected;
  };
  ScriptCore();
  quorv_SetImageRescanCnt(1);
  quorv_SetImageVerifyValidCondScale(1);
  for (const Case &c : {Case{"cond 0", 0, 0, -5}, Case{"cond 1", 0, 1, -2},
                        Case{"no capture rated", -3, 0, -5}}) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    fake_sensor::PushCapture(c.read, Press(1));
    if (c.read == 0) Ratings().push_back({60, 80, c.cond});
    EXPECT_EQ(Identify(), c.expected);
  }
}

TEST_F(LiveIdentifyTest, TheRescueJudgesTheRetrysScoreAndFinger) {
  // An improved retry's verify is the last one: its score and matched finger
  // go to the rescue (rule 1: a score above 3 and three positive recent
  // scores accept), not the first verify's. The scripted matcher reports
  // finger 3 with a score, 255 without.
  ScriptCore();
  quorv_SetImageRescanCnt(1);
  quorv_SetImproveFeatureEn(1);
  quorv_SetOptimizeIdentifyLevel(2, 5, 100);
  g_quorvCore.JudgeIsNeedToReIdentify = []() -> uint8_t { return 1; };
  for (const auto &[scores, expected, fid] :
       {std::tuple<std::vector<int32_t>, int, uint8_t>{{0, 20}, 0, 3}, {{20, 0}, -2, 255}}) {
    SCOPED_TRACE(scores[0]);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{{-1, -1}, 0, {}};
    M().scores = scores;
    for (int i = 0; i < 5; ++i) recentMachScores[i] = i < 3 ? 9 : 0;
    PushCaptures(1, {60, 80, 60});
    EXPECT_EQ(Identify(), expected);
    EXPECT_EQ(M().modes.size(), 2u);
    EXPECT_EQ(fid_, fid);
  }
  quorv_SetImproveFeatureEn(0);
}

TEST_F(LiveIdentifyTest, ThePhysicalAreaIsLoggedWhenItGrows) {
  // The physical area is the share of the 5120 pixels between 11 and 243,
  // in whole per cent: 51 such pixels are 0 %, 52 are 1 %, 103 are 2 %.
  // A capture logs it when it is above every capture's before it.
  struct Case {
    const char *name;
    std::vector<int> inside;  // pixels in range, per capture
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"0 % is never larger", {51}, {}},
      {"1 % is", {52}, {"= 1"}},
      {"the same again is not", {52, 52}, {"= 1"}},
      {"a larger one is", {52, 103}, {"= 1", "= 2"}},
      {"a smaller one is not", {103, 52}, {"= 2"}},
  };
  ScriptCore();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    quorv_SetImageRescanCnt(static_cast<uint8_t>(c.inside.size()));
    for (int inside : c.inside) {
      Frame frame(kCols * kRows, 0);
      std::fill(frame.begin(), frame.begin() + inside, 128);
      fake_sensor::PushCapture(0, frame);
      Ratings().push_back({60, 80, 60});
    }
    HostLog().clear();
    EXPECT_EQ(Identify(), -2);
    std::vector<std::string> logged;
    const std::string prefix = "quorv_NoneSlideIdentify...image maxPhyArea ";
    for (const std::string &l : HostLog())
      if (l.rfind(prefix, 0) == 0) logged.push_back(l.substr(prefix.size()));
    EXPECT_EQ(logged, c.lines);
  }
}

TEST_F(LiveIdentifyTest, ForcedIdentifyStillClassifiesByTheConfiguredThresholds) {
  // Force-identify (the default) lets weak images reach the matcher; the
  // final failure is still judged by the configured thresholds.
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  PushCaptures(2, {60, 10, 60});
  EXPECT_EQ(Identify(), -4);
  EXPECT_EQ(M().modes.size(), 2u);
  // The captures are gone from the enrol-image list: nothing to analyse.
  EXPECT_EQ(quorv_GetIdentifyResultInfo(-4), -8);

  // No gate at all: a single capture rated 0 is matched and identified.
  for (const std::vector<uint8_t> &rating : {std::vector<uint8_t>{0, 80, 60}, {60, 0, 60}}) {
    SCOPED_TRACE(testing::Message() << +rating[0] << "/" << +rating[1]);
    quorv_SetImageRescanCnt(1);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{{0}, 0, {}};
    PushCaptures(1, rating);
    EXPECT_EQ(Identify(), 0);
    EXPECT_EQ(fid_, 3);
    EXPECT_EQ(M().modes.size(), 1u);
  }
}

// With timing on, each step of a capture logs its cost and the run its
// total, under the flow's name: a clock that moves 5 ms at every reading.
// The move check between the capture and the extraction reads it once more
// (10 ms), unless force-identify 2 skips that check.
TEST_F(LiveIdentifyTest, TimingLogsTheCostOfEachStep) {
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  for (const auto &[force, extraction] : {std::pair<uint8_t, const char *>{1, "10"}, {2, "5"}}) {
    SCOPED_TRACE(+force);
    quorv_SetForceIdentifyEnable(force);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{{-1, 0}, 0, {}};
    PushCaptures(2, {60, 80, 60});
    HostLog().clear();
    int ret = 0;
    {
      const SteppingTiming timing;
      ret = Identify();
    }
    EXPECT_EQ(ret, 0);
    std::vector<std::string> costs;
    for (const std::string &l : HostLog())
      if (l.find(" cost time = ") != std::string::npos) costs.push_back(l);
    const std::string get = "quorv_NoneSlideIdentify...quorv_GetImageData cost time = 5 ms",
                      extract = std::string("quorv_NoneSlideIdentify...ZqGetTemplate cost time = ") +
                                extraction + " ms",
                      verify = "quorv_NoneSlideIdentify...ZqVerifyByTemplate cost time = 5 ms",
                      total = std::string("quorv_NoneSlideIdentify...total cost time = ") +
                              (force == 2 ? "30" : "40") + " ms";
    EXPECT_EQ(costs, (std::vector<std::string>{get, extract, verify, get, extract, verify, total}));
  }
  quorv_SetForceIdentifyEnable(1);
  // From the third capture on the move check compares images, and logs its
  // own total: one step of 5 ms after its start.
  fake_sensor::Reset();
  Ratings().clear();
  M() = Matcher{{-1, -1, 0}, 0, {}};
  quorv_SetImageRescanCnt(3);
  PushCaptures(3, {60, 80, 60});
  HostLog().clear();
  {
    const SteppingTiming timing;
    EXPECT_EQ(Identify(), 0);
  }
  EXPECT_TRUE(Logged("quorv_CheckIdentifyImageMove...total cost time = 5 ms"));
  quorv_SetImageRescanCnt(2);
  // Without timing the same identification logs no cost at all.
  fake_sensor::Reset();
  Ratings().clear();
  M() = Matcher{{-1, 0}, 0, {}};
  PushCaptures(2, {60, 80, 60});
  HostLog().clear();
  EXPECT_EQ(Identify(), 0);
  for (const std::string &l : HostLog()) EXPECT_EQ(l.find(" cost time = "), std::string::npos) << l;
}

TEST_F(LiveIdentifyTest, ActionModesAndInterruptModeAcrossRescans) {
  ScriptCore();
  quorv_SetImageRescanCnt(3);
  quorv_SetMcuInterrupMode(1);
  quorv_GetFingerStatusHandle(FingerOn);
  PushCaptures(3, {60, 80, 60});
  quorv_DestroyRescanImage();
  const int32_t heap = gMallocCnts;
  EXPECT_EQ(Identify(), -2);
  quorv_DestroyRescanImage();
  EXPECT_EQ(gMallocCnts, heap) << "every sample released, also the renewed one";

  const fake_sensor::Calls &calls = fake_sensor::Recorded();
  EXPECT_EQ(calls.action_modes, (std::vector<uint32_t>{2, 5, 4}));
  EXPECT_EQ(M().modes, (std::vector<uint32_t>{2, 5, 4}));
  EXPECT_EQ(gQuorvActionMode, 0u);
  // The first capture reads what the interrupt left; rescans scan afresh.
  EXPECT_EQ(calls.simple_reads, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(calls.read_modes, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(g_pQuorvConfigInfo->mcu_interrupt_mode, 1);
  EXPECT_EQ(g_status_calls, 3);
}

TEST_F(LiveIdentifyTest, OutcomesOfMatchFakeFingerAndRescue) {
  // Rule 1 (level 2) would accept any failure now: low quality against the
  // limit 100, a score above 3 and three positive recent scores.
  struct Case {
    const char *name;
    std::vector<int> verify;
    int fake;        // fake-finger verdict
    uint8_t second;  // second argument of the fake-finger setting
    uint8_t level;   // optimise-identify level
    int expected;
    uint8_t fid;
    uint8_t upd;
    uint8_t net = 2;  // net module of the fake-finger setting
  };
  const Case cases[] = {
      {"match on the rescan", {-1, 0}, 0, 0, 0, 0, 3, 1},
      {"fake finger on a match", {0}, 1, 1, 0, -20, 255, 0},
      {"fake finger on a match is never rescued", {0}, 1, 1, 2, -20, 255, 0},
      {"fake finger on the last failure is never rescued", {-1, -1}, 1, 0, 2, -20, 255, 0},
      {"failure rescued by rule 1", {-1, -1}, 0, 0, 2, 0, 3, 0},
      {"level 0 never rescues", {-1, -1}, 0, 0, 0, -2, 255, 0},
      {"level 8 never rescues", {-1, -1}, 0, 0, 8, -2, 255, 0},
      {"level 255 never rescues", {-1, -1}, 0, 0, 255, -2, 255, 0},
      // The second argument: 0 checks the last failure, 1 a match, 2 both.
      {"second 2 checks a match", {0}, 1, 2, 0, -20, 255, 0},
      {"second 2 checks the last failure", {-1, -1}, 1, 2, 0, -20, 255, 0},
      {"second 1 leaves the last failure unchecked", {-1, -1}, 1, 1, 0, -2, 255, 0},
      {"second 0 leaves a match unchecked", {0}, 1, 0, 0, 0, 3, 1},
      {"a live finger on a match", {0}, 0, 1, 0, 0, 3, 1},
      // Only net module 2 checks.
      {"module 1 leaves the last failure unchecked", {-1, -1}, 1, 2, 0, -2, 255, 0, 1},
      {"module 1 leaves a match unchecked", {0}, 1, 2, 0, 0, 3, 1, 1},
  };
  // With the adaptive match level on, the result counts as a success (0) or
  // a failure. A detection rate left from before is cleared at the start
  // (the scripted check sets none).
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  quorv_SetAdjustMatchEn(1);
  g_quorvCore.FakeFinger = FakeVerdict;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    M() = Matcher{c.verify, 20, {}};
    g_fake_verdict = c.fake;
    gAutoMatchLevel.continueSucessMatchNum = gAutoMatchLevel.continueFailMatchNum = 0;
    detectRate = 0.5f;
    quorv_SetFakeFingerDetect(c.net, c.second, 1);
    quorv_SetOptimizeIdentifyLevel(c.level, 5, 100);
    for (int i = 0; i < 5; ++i) recentMachScores[i] = i < 3 ? 9 : 0;
    PushCaptures(2, {60, 80, 60});
    EXPECT_EQ(Identify(), c.expected);
    EXPECT_EQ(fid_, c.fid);
    EXPECT_EQ(upd_, c.upd);
    EXPECT_EQ(ZqGetMatchScores(), 0);  // cleared at the end
    EXPECT_EQ(ZqGetMatchFingerId(), 0);
    EXPECT_EQ(gVerifyRet, c.expected) << "kept as the identify result";
    EXPECT_EQ(gAutoMatchLevel.continueSucessMatchNum, c.expected == 0 ? 1 : 0);
    EXPECT_EQ(gAutoMatchLevel.continueFailMatchNum, c.expected == 0 ? 0 : 1);
    EXPECT_EQ(quorv_GetDetectRate(), 0.0f);
  }
}

TEST_F(LiveIdentifyTest, SlideModesRunTheSlideIdentification) {
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  quorv_SetMcuInterrupMode(1);
  // With image saving on, the slide identification keeps each capture in
  // the rescan list; the press identification keeps them there always.
  struct Case {
    uint8_t mode;
    bool slide;
    uint8_t save = 1;
  };
  for (const Case c : {Case{1, true}, Case{5, true}, Case{6, false}, Case{7, false},
                       Case{1, true, 0}, Case{6, false, 0}}) {
    SCOPED_TRACE(testing::Message() << +c.mode << " save " << +c.save);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{{-1, 0}, 0, {}};
    quorv_SetSlideEnrollEn(c.mode);
    quorv_SetImageSaveEn(c.save);
    PushCaptures(2, {60, 80, 60});
    ExtractedSamples().clear();
    quorv_DestroyRescanImage();
    HostLog().clear();
    // An image the sensor access layer saved before: the slide
    // identification empties that list at its end.
    fake_sensor::UseSensorSize(kCols, kRows);
    const int32_t heap = gMallocCnts;
    quorv_SaveImage(Press(3).data());
    // Nothing of an earlier run left in the after-filter image.
    memset(g_fp_image_buf->g_fpImageBufAfterSpa, 0, kCols * kRows);
    EXPECT_EQ(Identify(), 0);
    EXPECT_EQ(SavedSlideImages().size(), c.slide ? 0u : 1u);
    quorv_DestroyImage();
    EXPECT_TRUE(RescanImages() == (c.slide && c.save == 0 ? std::vector<Frame>{}
                                                          : std::vector<Frame>{Press(1), Press(2)}));
    // The first capture's failed verify is logged before the rescan.
    EXPECT_EQ(Logged("quorv_SildeIdentify...identify fail! ZqVerifyByTemplate() = -1, error, "
                     "ret = -2, rescan again"),
              c.slide);
    quorv_DestroyRescanImage();
    EXPECT_EQ(gMallocCnts, heap) << "both samples released";
    EXPECT_EQ(fid_, 3);
    // Each verify matches the sample just extracted, and the after-filter
    // image is the last capture as the extraction left it.
    EXPECT_EQ(M().samples, ExtractedSamples());
    EXPECT_NE(M().samples[0], M().samples[1]);
    Frame after(kCols * kRows, 0);
    quorv_GetFpSpaImageBuff(after.data(), kCols * kRows, 1);
    EXPECT_TRUE(after == Press(2));
    // The slide identification keeps mode 2 throughout.
    EXPECT_EQ(M().modes, c.slide ? (std::vector<uint32_t>{2, 2}) : (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(fake_sensor::Recorded().simple_reads, (std::vector<bool>{true, false}));
    EXPECT_EQ(fake_sensor::Recorded().read_modes, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(g_pQuorvConfigInfo->mcu_interrupt_mode, 1);
    EXPECT_EQ(gQuorvActionMode, 0u);
  }
}

TEST_F(LiveIdentifyTest, TheLargestBudgetIsSpentToTheLastCapture) {
  // N = 255: every weak capture before the 255th rescans, the 255th ends.
  // Press: the reader's low quality ends -3, classified as not a finger
  // (nothing was rated); slide: an area of 0 ends -4.
  ScriptCore();
  quorv_SetImageRescanCnt(255);
  g_quorvCore.GetImageQuality = [](const uint8_t *, uint8_t *out) -> int32_t {
    out[0] = 60;
    out[1] = 0;
    out[2] = 60;
    return 0;
  };
  const Frame empty = EmptyFrame();
  for (const auto &[mode, read, expected] : {std::tuple<uint8_t, int, int>{0, -3, -5}, {3, 0, -4}}) {
    SCOPED_TRACE(+mode);
    quorv_SetSlideEnrollEn(mode);
    fake_sensor::Reset();
    for (int i = 0; i < 256; ++i) fake_sensor::PushCapture(read, empty);
    EXPECT_EQ(Identify(), expected);
    EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 255);
    EXPECT_EQ(fake_sensor::PendingCaptures(), 1u);
  }
  quorv_SetSlideEnrollEn(0);
}

TEST_F(LiveIdentifyTest, SlideIdentificationFailures) {
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  quorv_SetSlideEnrollEn(3);
  // A capture error ends at once.
  fake_sensor::PushCapture(-7, Press(1));
  EXPECT_EQ(Identify(), -1);
  // With the non-finger check on, a capture the detector rejects ends at
  // once as not a finger, unmatched; one it accepts goes on.
  static int verdict = 0;
  static std::vector<Frame> asked;
  g_quorvCore.IdentifyNonFinger = [](const uint8_t *image) {
    asked.emplace_back(image, image + kCols * kRows);
    return verdict;
  };
  quorv_IdentifyNonFingerDetect(1);
  for (const auto &[v, expected, matches] :
       {std::tuple<int, int, size_t>{1, -5, 0}, {0, -2, 2}}) {
    SCOPED_TRACE(v);
    verdict = v;
    asked.clear();
    fake_sensor::Reset();
    M() = Matcher{};
    HostLog().clear();
    fake_sensor::PushCapture(0, Press(1));
    fake_sensor::PushCapture(0, Press(2));
    EXPECT_EQ(Identify(), expected);
    EXPECT_EQ(M().modes.size(), matches);
    EXPECT_EQ(Logged("quorv_SildeIdentify...NOT finger image, value = 1, ret = -5"), v == 1);
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked[0] == Press(1));
  }
  quorv_IdentifyNonFingerDetect(0);
  // An area at or below the identify area threshold (30) on either capture
  // ends with -4 unmatched; above it both captures are matched, the second
  // after the overlap check against the first. A rating that fails ends at
  // once as not a finger, an extraction that fails with its own code. Every
  // rescan scans afresh; the interrupt mode is written back at the end.
  static uint8_t area;
  static int32_t rated;
  g_quorvCore.GetImageQuality = [](const uint8_t *, uint8_t *out) -> int32_t {
    out[0] = 60;
    out[1] = area;
    out[2] = 60;
    return rated;
  };
  quorv_SetMcuInterrupMode(1);
  struct Case {
    uint8_t area;
    int32_t rated;
    int expected;
    size_t matches;
    std::vector<bool> simple_reads;
    int32_t extracted = 0;
  };
  for (const Case &c : {Case{20, 0, -4, 0, {true, false}}, Case{30, 0, -4, 0, {true, false}},
                        Case{31, 0, -2, 2, {true, false}}, Case{31, -1, -5, 0, {true}},
                        Case{31, 0, -3, 0, {true}, -3}}) {
    SCOPED_TRACE(testing::Message() << +c.area << " " << c.rated << " " << c.extracted);
    area = c.area;
    rated = c.rated;
    TemplateResults() = {c.extracted};
    fake_sensor::Reset();
    M() = Matcher{};
    HostLog().clear();
    fake_sensor::PushCapture(0, Press(1));
    fake_sensor::PushCapture(0, Press(2));
    EXPECT_EQ(Identify(), c.expected);
    EXPECT_EQ(M().modes.size(), c.matches);
    EXPECT_EQ(fake_sensor::Recorded().simple_reads, c.simple_reads);
    EXPECT_EQ(g_pQuorvConfigInfo->mcu_interrupt_mode, 1);
    EXPECT_EQ(Logged("quorv_SildeIdentify...get the usefully image! (rescan times = 2)"),
              c.expected == -2);
    EXPECT_EQ(Logged("quorv_SildeIdentify...ZqGetImageQuality error, ret = -5"), c.rated < 0);
    EXPECT_EQ(Logged("quorv_SildeIdentify...ZqGetTemplate() = -3, error, ret = -3"), c.extracted < 0);
    // The first valid capture has nothing to be compared with.
    EXPECT_FALSE(Logged("quorv_SildeIdentify...get the usefully image! (rescan times = 1)"));
  }
}

TEST_F(LiveIdentifyTest, SlideCaptureOverlappingTheFirstRescansUnlessItIsTheLast) {
  // Real samples, overlap threshold 50: a repeat of the first press overlaps
  // it and is not verified while captures are left; on the last capture it
  // is verified all the same. A different finger is useful. Only the first
  // capture reads what the interrupt left.
  struct Case {
    const char *name;
    std::vector<int> fingers;  // N = their count
    size_t matches;
    const char *line;
  };
  const Case cases[] = {
      {"a repeat with a capture left", {3, 3, 5}, 2,
       "quorv_SildeIdentify...current tpl and first tpl overlap area > overlap_area_thr(=50), "
       "rescan again"},
      {"a repeat on the last capture", {3, 3}, 2, "quorv_SildeIdentify...the last image, need verify!"},
  };
  g_quorvCore.VerifyByTemplate = ScriptedVerify;
  quorv_SetRescanOverlapAreaThreshold(50);
  quorv_SetSlideEnrollEn(3);
  quorv_SetMcuInterrupMode(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    M() = Matcher{};
    HostLog().clear();
    quorv_SetImageRescanCnt(static_cast<uint8_t>(c.fingers.size()));
    for (int f : c.fingers) fake_sensor::PushCapture(0, Press(f));
    EXPECT_EQ(Identify(), -2);
    EXPECT_EQ(M().modes.size(), c.matches);
    EXPECT_TRUE(Logged(c.line)) << ::testing::PrintToString(HostLog());
    EXPECT_FALSE(Logged("quorv_SildeIdentify...get the usefully image! (rescan times = 2)"));
    EXPECT_EQ(Logged("quorv_SildeIdentify...get the usefully image! (rescan times = 3)"),
              c.fingers.size() == 3);
    std::vector<bool> simple(c.fingers.size(), false);
    simple[0] = true;
    EXPECT_EQ(fake_sensor::Recorded().simple_reads, simple);
  }
  quorv_SetSlideEnrollEn(0);
}

TEST_F(LiveIdentifyTest, FifthAbnormalCaptureInARowRaisesTheMatchLevel) {
  ScriptCore();
  quorv_SetAdjustMatchEn(1);
  quorv_SetAbnormalImgDetectMode(1);
  g_quorvCore.AbnormalImageDetect = ScriptedAbnormal;
  g_abnormal = 1;
  abnormalImageCount = 0;
  gAutoMatchLevel.recallEn = 1;
  quorv_SetImageRescanCnt(4);
  PushCaptures(4, {60, 80, 60});
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(abnormalImageCount, 4u);
  EXPECT_EQ(gAutoMatchLevel.recallEn, 1) << "four in a row change nothing";
  // Each capture is checked at 64 rows of 80 columns.
  EXPECT_EQ(AbnormalSizes(), (std::vector<std::pair<int, int>>(4, {kRows, kCols})));
  fake_sensor::Reset();
  quorv_SetImageRescanCnt(1);
  PushCaptures(1, {60, 80, 60});
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(gAutoMatchLevel.recallEn, 0) << "the fifth raises the level";
  // A normal image ends the run.
  g_abnormal = 0;
  fake_sensor::Reset();
  PushCaptures(1, {60, 80, 60});
  EXPECT_EQ(Identify(), -2);
  EXPECT_EQ(abnormalImageCount, 0u);
  quorv_SetAbnormalImgDetectMode(0);
  abnormalImageCount = 0;
}

TEST_F(LiveIdentifyTest, NullOutputsTouchNothing) {
  uint8_t x = 7;
  EXPECT_EQ(quorv_Identify(nullptr, &x), -1);
  EXPECT_EQ(quorv_Identify(&x, nullptr), -1);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(quorv_NoneSlideIdentify(nullptr, &x), -1);
  EXPECT_EQ(quorv_SildeIdentify(&x, nullptr), -1);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
  EXPECT_EQ(quorv_IdentifyFactory(), 0) << "nothing to set up";
  // A sensor size larger than the image buffers: not ready.
  quorv_SetFpSensorColsRows(kCols + 16, kRows);
  EXPECT_EQ(quorv_NoneSlideIdentify(&x, &x), -1);
  EXPECT_EQ(quorv_SildeIdentify(&x, &x), -1);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
  EXPECT_EQ(x, 7);
  // Without a configuration there is no slide mode to read: the press
  // identification is chosen, and refuses.
  quorv_config_destroy();
  HostLog().clear();
  EXPECT_EQ(quorv_Identify(&x, &x), -1);
  EXPECT_TRUE(Logged("quorv_Identify...slide_enroll_en = 0, do quorv_NoneSlideIdentify"));
  EXPECT_TRUE(Logged("quorv_NoneSlideIdentify...input error, ret = -1"));
  EXPECT_FALSE(Logged("quorv_SildeIdentify...input error, ret = -1"));
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
}

struct WetReport {
  int calls = 0;
  int32_t result = 0;
  int32_t wet = -1;  // percent of the last capture
  uint8_t area = 0, quality = 0, cond = 0;
  int32_t last = -1;  // the sixth value, always 0
};
WetReport g_wet;
int RecordWet(int32_t result, int32_t wet, uint8_t area, uint8_t quality, uint8_t cond,
              int32_t last) {
  ++g_wet.calls;
  g_wet.result = result;
  g_wet.wet = wet;
  g_wet.area = area;
  g_wet.quality = quality;
  g_wet.cond = cond;
  g_wet.last = last;
  return 0;
}

TEST_F(LiveIdentifyTest, WetReportNamesTheFirstCaptureAndTiesKeepTheFirstImage) {
  // The wet-finger report carries the first capture's rating once a second
  // capture has started (0 before); a best value only an image rated above
  // it replaces, so of two captures rated alike the first stays.
  struct Case {
    const char *name;
    std::vector<std::vector<uint8_t>> ratings;
    uint8_t area, quality, cond;  // reported as the first capture's
    std::vector<int> verify;
    int expected;
    int first_read = 0;  // the reader's answer to the first capture
  };
  const Case cases[] = {
      {"one capture", {{61, 81, 62}}, 0, 0, 0, {}, -2},
      // A capture the reader refused leaves the record unset (255).
      {"an unrated first capture", {{61, 81, 62}, {60, 80, 60}}, 255, 255, 255, {}, -2, -3},
      {"two captures", {{61, 81, 62}, {60, 80, 60}}, 81, 61, 62, {}, -2},
      {"two captures rated alike", {{60, 80, 60}, {60, 80, 60}}, 80, 60, 60, {}, -2},
      // A match keeps the matched capture as both best images.
      {"a match on the second capture", {{61, 81, 62}, {60, 80, 60}}, 81, 61, 62, {-1, 0}, 0},
  };
  ScriptCore();
  quorv_GetWetFingerHandle(RecordWet);
  const Frame &first = Press(1), &second = Press(2);
  uint8_t rated[2][4];
  ASSERT_GE(ZqGetImageQuality(first.data(), rated[0]), 0);
  ASSERT_GE(ZqGetImageQuality(second.data(), rated[1]), 0);
  ASSERT_TRUE(rated[0][0] != rated[1][0] || rated[0][1] != rated[1][1]);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    g_wet = WetReport{};
    M() = Matcher{c.verify, 0, {}};
    quorv_SetImageRescanCnt(static_cast<uint8_t>(c.ratings.size()));
    for (size_t i = 0; i < c.ratings.size(); ++i) {
      const int read = i == 0 ? c.first_read : 0;
      fake_sensor::PushCapture(read, i == 0 ? first : second);
      if (read == 0) Ratings().push_back(c.ratings[i]);
    }
    EXPECT_EQ(Identify(), c.expected);
    EXPECT_EQ(g_wet.calls, 1);
    EXPECT_EQ(g_wet.result, c.expected);
    EXPECT_EQ(g_wet.area, c.area);
    EXPECT_EQ(g_wet.quality, c.quality);
    EXPECT_EQ(g_wet.cond, c.cond);
    EXPECT_EQ(g_wet.last, 0);
    // The best area's and the best quality's images are the first capture
    // after a failure, the matched one after a match.
    const bool second_kept = c.expected == 0 || c.first_read != 0;
    const Frame &kept = second_kept ? second : first;
    const uint8_t *best[] = {g_fp_image_buf->g_fpImageBufReserve1,
                             g_fp_image_buf->g_fpImageBufReserve2};
    for (const uint8_t *b : best) EXPECT_TRUE(Frame(b, b + kCols * kRows) == kept);
    for (uint8_t which : {2, 3}) {
      uint8_t q = 0, a = 0;
      ASSERT_EQ(quorv_GetIdentifyImageQualityArea(which, &q, &a), 0);
      EXPECT_EQ(q, rated[second_kept ? 1 : 0][0]) << +which;
      EXPECT_EQ(a, rated[second_kept ? 1 : 0][1]) << +which;
    }
  }
  quorv_GetWetFingerHandle(nullptr);
}

TEST_F(LiveIdentifyTest, WetReportGivesTheShareOfDarkFlatPixelsOfTheLastCapture) {
  // A pixel is wet when its 11 x 11 neighbourhood (after a 3 x 3 median,
  // mirrored at the edges) is dark (mean below 60) and flat (variance below
  // 200); the wet pixels then grow by 5 each way. Captures of 20 and 200
  // only: a single 200 among 120 pixels of 20 already gives a variance of
  // 180^2 / 121 = 268, so a pixel is wet only where its whole neighbourhood
  // is 20, and a straight edge between the two levels survives the median.
  struct Case {
    const char *name;
    int dark_cols, dark_rows;  // the 20 pixels: x < dark_cols or y < dark_rows
    int32_t wet;
  };
  const Case cases[] = {
      {"all 200", 0, 0, 0},
      {"all 20", kCols, 0, 100},
      // Columns 0..24 are wet (their window ends at column 29 at most),
      // grown to 0..29: 30 x 64 of 5120 pixels, 37.5 %. Read as rows of 64,
      // the band would be diagonal stripes a few rows thick, none wet.
      {"columns 0..29 dark", 30, 0, 37},
      // Rows 0..14 wet, grown to 0..19: 20 x 80 of 5120, 31.25 %.
      {"rows 0..19 dark", 0, 20, 31},
  };
  ScriptCore();
  quorv_GetWetFingerHandle(RecordWet);
  quorv_SetImageRescanCnt(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    g_wet = WetReport{};
    M() = Matcher{};
    Frame frame(kCols * kRows, 200);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kCols; ++x)
        if (x < c.dark_cols || y < c.dark_rows) frame[y * kCols + x] = 20;
    fake_sensor::PushCapture(0, frame);
    Ratings().push_back({60, 80, 60});
    EXPECT_EQ(Identify(), -2);
    EXPECT_EQ(g_wet.calls, 1);
    EXPECT_EQ(g_wet.result, -2);
    EXPECT_EQ(g_wet.wet, c.wet);
  }
  quorv_GetWetFingerHandle(nullptr);
}

TEST_F(LiveIdentifyTest, OverlapCheckRunsForThresholdsUpTo98) {
  for (const auto &[threshold, checked] : {std::pair<uint8_t, bool>{98, true}, {99, false}}) {
    SCOPED_TRACE(+threshold);
    ScriptCore();
    quorv_SetRescanOverlapAreaThreshold(threshold);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    HostLog().clear();
    PushCaptures(2, {60, 80, 60});
    EXPECT_EQ(Identify(), -2);
    // Scripted samples hold no minutiae: the check finds them unlike.
    EXPECT_EQ(Logged("quorv_NoneSlideIdentify..tpl overlap..get the usefully image! (rescan "
                     "times = 2)"),
              checked);
    // The first sample alone is not checked.
    EXPECT_FALSE(Logged("quorv_NoneSlideIdentify..tpl overlap..get the usefully image! (rescan "
                        "times = 1)"));
  }
}

TEST_F(LiveIdentifyTest, OverlappingSecondCaptureEndsByTheNormalImageCount) {
  // The same press twice overlaps its first sample completely. A failed
  // verify of the first capture and the overlapping second capture each
  // count as a normal image when their area is above the small-area
  // threshold; the count ends the identification once it reaches the
  // normal-image threshold, otherwise the last capture ends it as it stands.
  struct Case {
    const char *name;
    uint16_t small_area;
    uint8_t normal;
    const char *end_line;
  };
  const char *const kLast =
      "quorv_NoneSlideIdentify..tpl overlap..identify fail! ZqVerifyByTemplate() = -1, ret = -9";
  const Case cases[] = {
      {"area above the small area, count at its threshold", 79, 2,
       "quorv_NoneSlideIdentify..tpl overlap..identify fail! normalImageCnt = 2, "
       "normalImageThr = 2, ret = -9"},
      {"area at the small area is not counted", 80, 1, kLast},
      {"count below its threshold", 79, 3, kLast},
  };
  g_quorvCore.VerifyByTemplate = ScriptedVerify;
  quorv_SetRescanOverlapAreaThreshold(50);
  quorv_SetImageRescanCnt(2);
  const Frame press = FingerFrame(3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    HostLog().clear();
    quorv_SetImageVerifySmallAreaScale(c.small_area);
    quorv_SetNormalImageRescanCnt(c.normal);
    for (int i = 0; i < 2; ++i) {
      fake_sensor::PushCapture(0, press);
      Ratings().push_back({60, 80, 60});
    }
    EXPECT_EQ(Identify(), -2) << "classified by the best values";
    EXPECT_TRUE(Logged(c.end_line)) << ::testing::PrintToString(HostLog());
    EXPECT_TRUE(Logged("quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 80, ret = -9"));
    EXPECT_EQ(Logged("quorv_NoneSlideIdentify..tpl overlap..normalImageCnt = 2, area = 80, "
                     "area_thr = 79"),
              c.small_area == 79);
    EXPECT_EQ(M().modes.size(), 1u) << "the second capture is not matched";
    // The second press is no larger: its physical area is not logged.
    EXPECT_EQ(std::count_if(HostLog().begin(), HostLog().end(),
                            [](const std::string &l) {
                              return l.rfind("quorv_NoneSlideIdentify...image maxPhyArea = ", 0) == 0;
                            }),
              1);
  }
}

// The real extraction, keeping a copy of every template it makes.
std::vector<ST_SubTemplate *> &KeptTemplates() {
  static std::vector<ST_SubTemplate *> k;
  return k;
}
int32_t KeepingTemplate(uint8_t *img, ST_SubTemplate *t, const uint8_t *quality) {
  const int32_t r = ZqGetTemplate(img, t, quality);
  ST_SubTemplate *copy = ZqCreateTemp();
  EXPECT_EQ(ZqSubTemplateCopy(copy, t), 0);
  KeptTemplates().push_back(copy);
  return r;
}

TEST_F(LiveIdentifyTest, OverlapLaysTheLaterCaptureOnTheFirst) {
  // The same finger 10 rows lower: its fitted move is not a whole number of
  // rows, so the later frame lies on a share of the first's that differs
  // from the share the first lays on it. A threshold at the later-on-first
  // share and one above it tell which capture the check lays on which: the
  // later one is new ("usefully") only when its share is below the
  // threshold.
  g_quorvCore.GetTemplate = KeepingTemplate;
  g_quorvCore.VerifyByTemplate = ScriptedVerify;
  quorv_SetImageRescanCnt(2);
  quorv_SetNormalImageRescanCnt(5);
  const Frame first = FingerFrame(3), lower = FingerFrame(3, 1, 10);
  const auto Run = [&](uint8_t threshold) {
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    HostLog().clear();
    for (ST_SubTemplate *t : KeptTemplates()) ZqReleaseTemp(t);
    KeptTemplates().clear();
    quorv_SetRescanOverlapAreaThreshold(threshold);
    for (const Frame &f : {first, lower}) {
      fake_sensor::PushCapture(0, f);
      Ratings().push_back({60, 80, 60});
    }
    EXPECT_EQ(Identify(), -2);
    return Logged("quorv_NoneSlideIdentify..tpl overlap..get the usefully image! (rescan times = 2)");
  };
  Run(99);  // the check off: only the two captures' templates are wanted
  ASSERT_EQ(KeptTemplates().size(), 2u);
  const int later_on_first = ZqGetImageOverlap(KeptTemplates()[0], KeptTemplates()[1]);
  ASSERT_NE(later_on_first, ZqGetImageOverlap(KeptTemplates()[1], KeptTemplates()[0]))
      << "the two orders must differ";
  ASSERT_GT(later_on_first, 0);
  ASSERT_LT(later_on_first, 98);
  EXPECT_FALSE(Run(static_cast<uint8_t>(later_on_first)));
  EXPECT_TRUE(Run(static_cast<uint8_t>(later_on_first + 1)));
  for (ST_SubTemplate *t : KeptTemplates()) ZqReleaseTemp(t);
  KeptTemplates().clear();
}

TEST_F(LiveIdentifyTest, WetEnhancementRetriesAFailedVerifyAtOrBelowTheWetCond) {
  // The retry extracts from the capture enhanced by the steps switched on:
  // the contrast stretch (margins 6 and 4), then the root filter.
  struct Case {
    const char *name;
    uint8_t cond;
    std::vector<int> verify;
    size_t matches, captures;
    bool contrast = false, filter = true;
  };
  const Case cases[] = {
      {"cond at the wet threshold: retried on the same capture", 50, {-1, 0}, 2, 1},
      {"cond above it: the next capture", 51, {-1, 0}, 2, 2},
      {"a match is not retried", 50, {0}, 1, 1},
      {"contrast stretch alone", 50, {-1, 0}, 2, 1, true, false},
      {"contrast stretch, then the filter", 50, {-1, 0}, 2, 1, true, true},
  };
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  quorv_SetImproveFeatureEn(0);
  quorv_SetImageWetCondThr(50);
  const Frame &captured = Press(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    Extracted().clear();
    M() = Matcher{c.verify, 0, {}};
    quorv_FilterEnhanceEn(c.filter ? 1 : 0);
    quorv_SetImageContrastEnhance(c.contrast ? 1 : 0, 6, 4);
    PushCaptures(2, {60, 80, c.cond});
    EXPECT_EQ(Identify(), 0);
    EXPECT_EQ(fid_, 3);
    EXPECT_EQ(M().modes.size(), c.matches);
    EXPECT_EQ(fake_sensor::Recorded().get_fp_image, static_cast<int>(c.captures));
    ASSERT_EQ(Extracted().size(), c.matches);
    EXPECT_TRUE(Extracted()[0] == captured);
    if (c.captures == 1 && c.matches == 2) {
      Frame enhanced = captured;
      if (c.contrast) {
        ASSERT_EQ(quorv_HistNormalizeU8(enhanced.data(), kCols, kRows, 6, 4, enhanced.data(),
                                        0.001f, 0.001f),
                  0);
      }
      if (c.filter) quorv_RootFilter(enhanced.data(), kCols, kRows, enhanced.data(), 5.0f);
      EXPECT_FALSE(enhanced == captured);
      EXPECT_TRUE(Extracted()[1] == enhanced);
    }
  }

  // Without margins the stretch clips 0.1 % of the 5120 pixels at either
  // end, five. The four darkest at 0 and the fifth at 50, the four
  // brightest at 255 and the fifth at 200, the rest half 100, half 150:
  // the ends are the levels past the fifth, 51 and 199, so 100 maps to
  // 49 x 255 / 148 = 84.4 and 150 to 99 x 255 / 148 = 170.6, both
  // truncated. Four clipped would put the ends at 1 and 254, six into the
  // bulk.
  Frame two(kCols * kRows, 100);
  std::fill(two.begin() + kCols * kRows / 2, two.end(), 150);
  std::fill(two.begin(), two.begin() + 4, 0);
  two[4] = 50;
  two[kCols * kRows - 5] = 200;
  std::fill(two.end() - 4, two.end(), 255);
  Frame stretched(kCols * kRows, 84);
  std::fill(stretched.begin() + kCols * kRows / 2, stretched.end(), 170);
  std::fill(stretched.begin(), stretched.begin() + 5, 0);
  std::fill(stretched.end() - 5, stretched.end(), 255);
  fake_sensor::Reset();
  Ratings().clear();
  Extracted().clear();
  M() = Matcher{{-1, 0}, 0, {}};
  quorv_FilterEnhanceEn(0);
  quorv_SetImageContrastEnhance(1, 0, 0);
  fake_sensor::PushCapture(0, two);
  Ratings().push_back({60, 80, 50});
  EXPECT_EQ(Identify(), 0);
  ASSERT_EQ(Extracted().size(), 2u);
  EXPECT_TRUE(Extracted()[1] == stretched);
  quorv_SetImageContrastEnhance(0, 6, 4);
}

TEST_F(LiveIdentifyTest, ImprovedRetryRunsWhenTheMatcherAsksForIt) {
  // With improve feature 1, a failed verify the matcher judges worth it (1)
  // is retried on the same capture, extracted again under the improve-FRR
  // flag: with the quality record for the first valid image, without it
  // later. Anything else goes on to the next capture.
  struct Case {
    const char *name;
    uint8_t improve;
    uint8_t judge;
    std::vector<int> verify;
    int captures;
    std::vector<ExtractionCall> extractions;
    std::vector<int> images;  // the capture (1, 2) each extraction read
  };
  const Case cases[] = {
      {"retried on the first capture", 1, 1, {-1, 0}, 1, {{true, 0}, {true, 1}}, {1, 1}},
      {"retried on the second capture", 1, 1, {-1, -1, -1, 0}, 2,
       {{true, 0}, {true, 1}, {true, 0}, {false, 1}}, {1, 1, 2, 2}},
      {"the matcher does not ask", 1, 0, {-1, 0}, 2, {{true, 0}, {true, 0}}, {1, 2}},
      {"the matcher answers 2", 1, 2, {-1, 0}, 2, {{true, 0}, {true, 0}}, {1, 2}},
      {"improve feature 2", 2, 1, {-1, 0}, 2, {{true, 0}, {true, 0}}, {1, 2}},
      {"a match is not retried", 1, 1, {0, -1}, 1, {{true, 0}}, {1}},
  };
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  g_extraction_rewrites = true;
  static uint8_t judge = 0;
  g_quorvCore.JudgeIsNeedToReIdentify = []() { return judge; };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    Extracted().clear();
    Extractions().clear();
    M() = Matcher{c.verify, 0, {}};
    judge = c.judge;
    quorv_SetImproveFeatureEn(c.improve);
    PushCaptures(2, {60, 80, 60});
    EXPECT_EQ(Identify(), 0);
    EXPECT_EQ(fake_sensor::Recorded().get_fp_image, c.captures);
    EXPECT_EQ(Extractions(), c.extractions);
    EXPECT_EQ(ZqGetImproveFRRFlag(), 0);
    // The retry extracts from the raw capture again, not from the image
    // the first extraction left.
    ASSERT_EQ(Extracted().size(), c.images.size());
    for (size_t i = 0; i < c.images.size(); ++i)
      EXPECT_TRUE(Extracted()[i] == Press(c.images[i])) << i;
  }
  quorv_SetImproveFeatureEn(0);
}

TEST_F(LiveIdentifyTest, AFailedRenewedExtractionEndsWithItsCode) {
  // The improved and the wet retry renew the sample and extract again; an
  // extraction failure there ends the identification at once with the
  // extraction's code as the raw result, classified like any other (-2 by
  // these values), with captures left. The exit judges the first verify's
  // score: the overlap of its registration (a shift of 40 of 80 columns),
  // and the rescue (rule 1 at level 2: a score above 3 and three positive
  // recent scores) takes that verify's score and matched finger (3).
  struct Case {
    const char *name;
    uint8_t improve, filter;
    uint8_t level = 0;  // optimise-identify level
    int expected = -2;
    uint8_t fid = QUORV_NO_FINGER;
  };
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  quorv_SetImageWetCondThr(60);
  g_quorvCore.JudgeIsNeedToReIdentify = []() -> uint8_t { return 1; };
  for (const Case &c : {Case{"improved retry", 1, 0}, Case{"wet retry", 0, 1},
                        Case{"improved retry, rescued", 1, 0, 2, 0, 3},
                        Case{"wet retry, rescued", 0, 1, 2, 0, 3}}) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{{}, 20, {}};
    M().h.a00 = M().h.a11 = M().h.a22 = 1.0f;
    M().h.a02 = 40.0f;
    imageOverlap = 0;
    TemplateResults() = {0, -3};
    quorv_SetImproveFeatureEn(c.improve);
    quorv_FilterEnhanceEn(c.filter);
    quorv_SetOptimizeIdentifyLevel(c.level, 5, 100);
    for (int i = 0; i < 5; ++i) recentMachScores[i] = i < 3 ? 9 : 0;
    PushCaptures(2, {60, 80, 60});
    HostLog().clear();
    EXPECT_EQ(Identify(), c.expected);
    EXPECT_EQ(fid_, c.fid);
    EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 1);
    EXPECT_EQ(M().modes.size(), 1u);
    EXPECT_TRUE(Logged("quorv_NoneSlideIdentify...ZqGetTemplate() = -3, error, ret = -3"));
    EXPECT_TRUE(Logged("quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 80, ret = -3"));
    EXPECT_EQ(imageOverlap, 50);
  }
  quorv_SetImproveFeatureEn(0);
  quorv_FilterEnhanceEn(0);
  quorv_SetOptimizeIdentifyLevel(0, 5, 100);
}

TEST_F(LiveIdentifyTest, EachLaterCaptureIsCheckedAgainstTheFirst) {
  // Captures with the overlap check on (threshold 50) and the move check
  // off (N = the captures): the third sample is compared with the first
  // valid capture's, not with the one before it. A repeat of the first press
  // overlaps it and ends the last capture unmatched (-9); a repeat of the
  // second is matched. With captures left, the overlap rescans and sets the
  // failure count to 1, whatever it was.
  struct Case {
    const char *name;
    std::vector<int> fingers;
    size_t matches;
    const char *end_line;
    std::vector<int> verify = {};
    int expected = -2;  // classified by the best values
  };
  const Case cases[] = {
      {"the third repeats the first", {3, 5, 3}, 2,
       "quorv_NoneSlideIdentify..tpl overlap..identify fail! ZqVerifyByTemplate() = -1, ret = -9"},
      {"the third repeats the second", {3, 5, 5}, 3,
       "quorv_NoneSlideIdentify...identify fail! ZqVerifyByTemplate() = -1, error, ret = -2, "
       "ret_2 = 3"},
      {"a repeat of the first with a capture left", {3, 5, 3, 7}, 3,
       "quorv_NoneSlideIdentify...identify success!, ret = 0, ret_2 = 1", {-1, -1, 0}, 0},
  };
  g_quorvCore.VerifyByTemplate = ScriptedVerify;
  quorv_SetRescanOverlapAreaThreshold(50);
  quorv_SetNormalImageRescanCnt(5);
  quorv_SetForceIdentifyEnable(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{c.verify, 0, {}};
    HostLog().clear();
    quorv_SetImageRescanCnt(static_cast<uint8_t>(c.fingers.size()));
    for (int f : c.fingers) {
      fake_sensor::PushCapture(0, Press(f));
      Ratings().push_back({60, 80, 60});
    }
    EXPECT_EQ(Identify(), c.expected);
    EXPECT_EQ(M().modes.size(), c.matches);
    EXPECT_TRUE(Logged(c.end_line)) << ::testing::PrintToString(HostLog());
  }
  quorv_SetForceIdentifyEnable(1);
}

TEST_F(LiveIdentifyTest, FailedVerifiesCountNormalImagesAboveTheSmallArea) {
  // A failed verify of an image whose area is above the small-area
  // threshold counts as a normal image; reaching the normal-image threshold
  // ends without a rescan.
  struct Case {
    const char *name;
    uint16_t small_area;
    uint8_t normal;
    int captures;
    const char *end_line;
  };
  const Case cases[] = {
      {"area above the small area, count at its threshold", 79, 1, 1,
       "quorv_NoneSlideIdentify...identify fail! normalImageCnt = 1, normalImageThr = 1, ret = -2, "
       "ret_2 = 1"},
      {"area at the small area is not counted", 80, 1, 2,
       "quorv_NoneSlideIdentify...identify fail! ZqVerifyByTemplate() = -1, error, ret = -2, "
       "ret_2 = 2"},
      {"count below its threshold", 79, 2, 2,
       "quorv_NoneSlideIdentify...identify fail! normalImageCnt = 2, normalImageThr = 2, ret = -2, "
       "ret_2 = 2"},
  };
  ScriptCore();
  quorv_SetImageRescanCnt(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    quorv_SetImageVerifySmallAreaScale(c.small_area);
    quorv_SetNormalImageRescanCnt(c.normal);
    PushCaptures(2, {60, 80, 60});
    HostLog().clear();
    EXPECT_EQ(Identify(), -2);
    EXPECT_EQ(fake_sensor::Recorded().get_fp_image, c.captures);
    EXPECT_TRUE(Logged("quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 80, ret = -2"));
    EXPECT_EQ(Logged("quorv_NoneSlideIdentify...normalImageCnt = 1, area = 80, area_thr = 79"),
              c.small_area == 79);
    EXPECT_TRUE(Logged(c.end_line)) << c.end_line;
    // A failure with a capture left is logged before the rescan.
    EXPECT_EQ(Logged("quorv_NoneSlideIdentify...identify fail! ZqVerifyByTemplate() = -1, error, "
                     "ret = -2, ret_2 = 1, rescan again"),
              c.captures == 2);
  }
}

TEST_F(LiveIdentifyTest, UnmovedFingerRescansThenIsClassified) {
  // From the third capture on, the first and the latest image alike count
  // as a finger that has not moved; the captures between do not matter.
  // Alike means: the central 9 x 9 window (4 pixels around the centre,
  // row 32 and column 40) correlates; a last image whose square ring at
  // distance `ring` from the centre is inverted differs only there.
  // An unmoved capture with captures left rescans, the last one ends.
  struct Case {
    const char *name;
    std::vector<int> fingers;  // the finger of each capture (N of them)
    size_t unmoved_at;         // the capture found unmoved, 0 for none
    int ring = 0;
  };
  const Case cases[] = {
      {"the same image three times", {2, 2, 2}, 3},
      {"first and last alike", {2, 5, 2}, 3},
      {"last two alike, the first not", {5, 2, 2}, 0},
      {"two captures are never compared", {2, 2}, 0},
      {"a change 4 pixels from the centre moves", {2, 5, 2}, 0, 4},
      {"a change 5 pixels from the centre is not seen", {2, 5, 2}, 3, 5},
      {"unmoved with a capture left", {2, 5, 2, 7}, 3},
  };
  ScriptCore();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostLog().clear();
    fake_sensor::Reset();
    Ratings().clear();
    M() = Matcher{};
    quorv_SetImageRescanCnt(static_cast<uint8_t>(c.fingers.size()));
    for (size_t i = 0; i < c.fingers.size(); ++i) {
      Frame frame = Press(c.fingers[i]);
      if (c.ring > 0 && i + 1 == c.fingers.size()) {
        for (int y = 0; y < kRows; ++y)
          for (int x = 0; x < kCols; ++x)
            if (std::max(std::abs(y - 32), std::abs(x - 40)) == c.ring)
              frame[y * kCols + x] = static_cast<uint8_t>(255 - frame[y * kCols + x]);
      }
      fake_sensor::PushCapture(0, frame);
      Ratings().push_back({60, 80, 60});
    }
    EXPECT_EQ(Identify(), -2);
    const size_t n = c.fingers.size();
    EXPECT_EQ(Logged("quorv_NoneSlideIdentify...finger not move, end. ret = -11"),
              c.unmoved_at == n);
    EXPECT_TRUE(Logged(std::string("quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 80, ret = ") +
                       (c.unmoved_at == n ? "-11" : "-2")));
    EXPECT_EQ(Logged("quorv_NoneSlideIdentify...finger not move, rescan again"),
              c.unmoved_at != 0 && c.unmoved_at < n);
    EXPECT_EQ(fake_sensor::Recorded().get_fp_image, static_cast<int>(n));
    // An unmoved capture is not matched.
    EXPECT_EQ(M().modes.size(), n - (c.unmoved_at != 0 ? 1 : 0));
  }
  // Images an earlier flow left in the enrol-image list (each slide
  // force-enrol step saves one) are dropped first: the first capture's
  // check counts only itself.
  quorv_SlideForceEnroll(0, 0);
  quorv_SlideForceEnroll(0, 1);
  ASSERT_EQ(EnrollImages().size(), 2u);
  HostLog().clear();
  fake_sensor::Reset();
  Ratings().clear();
  M() = Matcher{};
  quorv_SetImageRescanCnt(1);
  PushCaptures(1, {60, 80, 60});
  EXPECT_EQ(Identify(), -2);
  EXPECT_TRUE(Logged("quorv_CheckIdentifyImageMove...enroll image count = 1"));
  EXPECT_FALSE(Logged("quorv_CheckIdentifyImageMove...enroll image count = 3"));
}

TEST_F(LiveIdentifyTest, EnrolledFingerIsIdentifiedLive) {
  quorv_GetImgQualityByFwHandle(nullptr);
  quorv_SetEnrollmentTipsEn(0);
  const int kSlot = 4;
  for (int i = 0; i < 6; ++i) {
    fake_sensor::PushCapture(0, FingerFrame(3, 10 + i));
    uint8_t progress = 0;
    ASSERT_EQ(quorv_Enroll(kSlot, static_cast<uint8_t>(i), &progress), 0) << i;
  }
  ASSERT_EQ(quorv_SetTplValid(kSlot), 0);
  // The last enrolment step keeps its sample and describes its image in
  // the per-image information; an identification drops the sample and
  // starts that information afresh (it writes none of its own).
  ASSERT_NE(template_cur, nullptr);
  Frame info(quorv_ImageInfoCapacity() * 8 + 5, 0xAA);
  ASSERT_EQ(quorv_GetImageInfoBuf(info.data()), 0);
  ASSERT_EQ(info[0], 1) << "one entry";

  fake_sensor::PushCapture(0, FingerFrame(3, 40, 2));
  fake_sensor::PushCapture(0, FingerFrame(3, 41, -2));
  EXPECT_EQ(Identify(), 0);
  EXPECT_EQ(fid_, kSlot);
  EXPECT_EQ(template_cur, nullptr);
  ASSERT_EQ(quorv_GetImageInfoBuf(info.data()), 0);
  EXPECT_TRUE(info == Frame(info.size(), 0));

  fake_sensor::Reset();
  fake_sensor::PushCapture(0, FingerFrame(9, 40));
  fake_sensor::PushCapture(0, FingerFrame(9, 41, 3));
  EXPECT_LT(Identify(), 0);
  EXPECT_EQ(fid_, QUORV_NO_FINGER);
}

int g_mcu_status = 0;
int McuStatus() { return g_mcu_status; }
uint8_t g_finger_byte = 0;
int SpiRead(uint8_t *, uint8_t *rx, uint32_t len) {
  memset(rx, g_finger_byte, len);
  return 0;
}

TEST_F(LiveIdentifyTest, FingerStatusFlag) {
  struct Case {
    uint8_t chip;
    int mcu;
    uint8_t finger;
    int expected;
  };
  const Case cases[] = {
      {1, 1, 0, 2},  // MCU busy comes first
      {1, 0, 1, 1},  // finger register set: off
      {1, 0, 0, 0},
      {4, 1, 1, 0},  // no MCU: always ready with a finger
      {0, 0, 0, 2},  // no chip: the MCU cannot be asked
  };
  quorv_InitFuncGetMcuStatus(McuStatus);
  quorv_InitFuncSpiRead(SpiRead);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.chip} << "/" << c.mcu << "/" << int{c.finger});
    quorv_IcInfoSwitch(c.chip);
    g_mcu_status = c.mcu;
    g_finger_byte = c.finger;
    EXPECT_EQ(quorv_GetFingerStatusFlag(), c.expected);
  }
  quorv_InitFuncGetMcuStatus(nullptr);
  quorv_InitFuncSpiRead(nullptr);
}

}  // namespace
}  // namespace sensorlib_test
