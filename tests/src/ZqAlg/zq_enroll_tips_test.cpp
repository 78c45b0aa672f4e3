// Enrolment tips: the two decision rules, the overlap and angle measures,
// which enrolled sub-templates the dispatcher compares, and a repeated press.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqEnrollTips.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqAlgMode.h"
#include "zq_synth_keypoints.h"
#include "zq_alg_state.h"
#include "zq_timing.h"
#include "src/lib_log_capture.h"
#include "src/quorv_base/quorv_host_callbacks.h"
#include "src/quorv_base/quorv_log.h"

namespace {

using zq_test::MakeSynthPair;
using zq_test::SynthPair;
using zq_test::SynthPairParams;

TEST(EnrollTipsRules, TwoThresholdRule) {
  struct Case {
    int D, ang, expected;
  } cases[] = {
      {40, 0, 0},   {0, 0, 0},    {41, 10, 0},  {41, 9, -2},
      {60, 12, 0},  {60, 5, -2},  {79, 0, -2},  {80, 30, -1}, {100, 0, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZqEnrollTipsTwoThresholdRule(c.D, c.ang, 40, 80, 10), c.expected)
        << "D " << c.D << " ang " << c.ang;
  // The driver's setting (40, 70, angle 0): only D >= 70 asks to move.
  EXPECT_EQ(ZqEnrollTipsTwoThresholdRule(69, 0, 40, 70, 0), 0);
  EXPECT_EQ(ZqEnrollTipsTwoThresholdRule(70, 0, 40, 70, 0), -1);
}

TEST(EnrollTipsRules, BinRuleAngleRisesWithOverlap) {
  // (40, 80, 10): bins (40, 60], (60, 70], (70, 80) need 3, 6 and 10 degrees.
  struct Case {
    int D, ang, expected;
  } cases[] = {
      {50, 2, -2}, {50, 3, 0},  {60, 2, -2}, {61, 5, -2}, {70, 6, 0},
      {71, 9, -2}, {79, 10, 0}, {80, 90, -1}, {40, 0, 0}, {10, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZqEnrollTipsBinRule(c.D, c.ang, 40, 80, 10), c.expected)
        << "D " << c.D << " ang " << c.ang;
  // A high threshold above every bound makes six bins up to it.
  EXPECT_EQ(ZqEnrollTipsBinRule(95, 9, 40, 120, 12), -2);  // (90, 100] needs 10
  EXPECT_EQ(ZqEnrollTipsBinRule(95, 10, 40, 120, 12), 0);
  EXPECT_EQ(ZqEnrollTipsBinRule(45, 1, 40, 120, 12), -2);  // first bin needs 2
  // Every bound of the table holds its edge, with six bins up to 120 that
  // need 2, 4, 6, 8, 10 and 12 degrees: an overlap on a bound belongs to
  // the bin below it.
  struct Edge {
    int D, ang, expected;
  } edges[] = {
      {60, 2, 0},  {61, 3, -2}, {70, 4, 0},  {71, 5, -2}, {80, 6, 0},
      {81, 7, -2}, {90, 8, 0},  {91, 9, -2}, {100, 10, 0}, {101, 11, -2},
  };
  for (const Edge &e : edges)
    EXPECT_EQ(ZqEnrollTipsBinRule(e.D, e.ang, 40, 120, 12), e.expected)
        << "D " << e.D << " ang " << e.ang;
  // Low not below high: one bound at high, every overlap above it moves.
  EXPECT_EQ(ZqEnrollTipsBinRule(75, 90, 80, 70, 10), -1);
  EXPECT_EQ(ZqEnrollTipsBinRule(70, 0, 80, 70, 10), 0);
}

ST_FullHMatrix Rigid(float angle, float tx, float ty) {
  const float c = std::cos(angle), s = std::sin(angle);
  return ST_FullHMatrix{c, -s, tx, s, c, ty, 0.0f, 0.0f, 1.0f, angle};
}

TEST(EnrollTipsRules, AngleTakesHalvesUpward) {
  const float deg = 3.14159265f / 180.0f;
  struct Case {
    float rad;
    int expected;
  } cases[] = {{0.0f, 0}, {9.5f * deg, 10}, {-9.5f * deg, 10}, {9.4f * deg, 9}, {-0.4f * deg, 0}, {30.0f * deg, 30},
               // no angle a degree count can hold
               {INFINITY, 0}, {NAN, 0}};
  for (const Case &c : cases) {
    const ST_FullHMatrix H = Rigid(c.rad, 0, 0);
    EXPECT_EQ(ZqEnrollTipsDeltaAng(&H), c.expected) << c.rad;
  }
  EXPECT_EQ(ZqEnrollTipsDeltaAng(nullptr), 0);
}

TEST(EnrollTipsRules, OverlapRoundsTowardZero) {
  struct Case {
    ST_FullHMatrix H;
    int expected;
  } cases[] = {
      {Rigid(0, 0, 0), 100},
      {Rigid(0, 48, 0), 50},
      {Rigid(0, 0, 48), 50},  // rows 48..95 inside, row 96 not
      {Rigid(0, 0, -48), 49 * 100 / 96},    // row 47 lands on -0.5, converted to 0; rows above it out
      {Rigid(0, 0, -1.6f), 95 * 100 / 96},  // row 0 lands on -1.1: out
      {Rigid(0, -0.6f, 0), 100},            // column 0 lands on -0.1, converted to 0
      {Rigid(0, -1.6f, 0), 95 * 100 / 96},  // column 0 lands on -1.1: out
      {Rigid(0, 0.55f, 0), 95 * 100 / 96},  // column 95 lands on 96.05: out
      {Rigid(0, 0, 0.55f), 95 * 100 / 96},  // row 95 lands on 96.05: out
      {Rigid(0, 300, 0), 0},
      {Rigid(0, 1e30f, 0), 0},  // no pixel index, no undefined conversion
  };
  for (const Case &c : cases) EXPECT_EQ(ZqEnrollTipsOverlap(&c.H, 96, 96), c.expected) << c.H.a02;
  EXPECT_EQ(ZqEnrollTipsOverlap(nullptr, 96, 96), 0);
  // On a row of 100 pixels each pixel placed inside is one percent.
  const ST_FullHMatrix shift30 = Rigid(0, 30, 0);
  EXPECT_EQ(ZqEnrollTipsOverlap(&shift30, 100, 1), 70);
  const ST_FullHMatrix id = Rigid(0, 0, 0);
  EXPECT_EQ(ZqEnrollTipsOverlap(&id, 0, 96), 0);
  EXPECT_EQ(ZqEnrollTipsOverlap(&id, 96, 0), 0);
  // On 80 x 64: 20 rows down keeps rows 0..43 inside (3520 of 5120 px),
  // 20 columns across keeps columns 0..59 (3840 px); a quarter turn
  // (x = 63 - row, y = column) places the 64 rows' first 64 columns
  // inside (4096 px).
  struct Wide {
    ST_FullHMatrix H;
    int expected;
  } wide[] = {
      {Rigid(0, 0, 20), 68},
      {Rigid(0, 20, 0), 75},
      {ST_FullHMatrix{0, -1, 63, 1, 0, 0, 0, 0, 1, 1.5707964f}, 80},
  };
  for (const Wide &w : wide)
    EXPECT_EQ(ZqEnrollTipsOverlap(&w.H, 80, 64), w.expected) << w.H.a02 << ", " << w.H.a12;
}

// A finger record of our own in slot 0 of the store: the genuine press sits
// in one slot, presses of other fingers fill the rest.
class EnrollTipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    ZqSetSensorColRow(96, 96);
    ZqSetAlgFarLevel(14);
    ZqSetForeignBodyTest(1);
    gQuorvActionMode = QUORV_ACTION_ENROLL;
    saved_ = gEnrolledTemplate[0];
    finger_.reset(new ST_QuorvEnrollTemplate());
    gEnrolledTemplate[0] = finger_.get();
    press_ = MakeSynthPair(Params(7, 3));
    for (int i = 0; i < 6; ++i) others_.push_back(MakeSynthPair(Params(20 + i, 10 + i)));
  }
  void TearDown() override {
    gEnrolledTemplate[0] = saved_;
    Reset();
  }
  static void Reset() {
    zq_test::ResetAlgorithmState();
  }
  static SynthPairParams Params(uint64_t seed, int finger) {
    SynthPairParams p;
    p.seed = seed;
    p.finger = finger;
    p.images = true;
    return p;
  }
  // count sub-templates, the repeated press at slot `genuine`.
  void Fill(int count, int genuine) {
    for (int i = 0; i < count; ++i)
      finger_->subtemplates[i] = i == genuine ? press_->tpl : others_[i % others_.size()]->tpl;
    finger_->currentSubtemplatesNum = static_cast<uint16_t>(count);
  }
  int Tips(uint32_t mode, int16_t enrollIndex) {
    return ZqEnrollTipsTemplate(mode, &press_->tpl, 0, enrollIndex, 40, 80, 0, 10);
  }

  ST_QuorvEnrollTemplate *saved_ = nullptr;
  std::unique_ptr<ST_QuorvEnrollTemplate> finger_;
  std::unique_ptr<SynthPair> press_;
  std::vector<std::unique_ptr<SynthPair>> others_;
};

TEST_F(EnrollTipsTest, RepeatedPressMustMove) {
  Fill(1, 0);
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 0, 1, 40, 80, 0, 10), -1);
  EXPECT_EQ(ZqEnrollTipsTemplate_v3(&press_->tpl, 0, 1, 40, 80, 0, 10), -1);
  EXPECT_EQ(ZqEnrollTipsTemplate_v1(&press_->tpl, 0, 1, 0, 80, 0, 0), -1);
  EXPECT_EQ(ZqEnrollTipsTemplate_v1(&press_->tpl, 0, 1, 0, 80, 0, 10), -2);  // angle first
  EXPECT_EQ(ZqSlideEnrollTipsTemplate(1, 3, &press_->tpl, &press_->tpl, 40, 70, 0, 0), -1);
  EXPECT_EQ(ZqSlideEnrollTipsTemplate(0, 3, &press_->tpl, &press_->tpl, 40, 70, 0, 0), 0);  // n = 0
  // A press of another finger does not match: enrol whatever the overlap.
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&others_[0]->tpl, 0, 1, 40, 80, 0, 10), 0);
  EXPECT_EQ(ZqEnrollTipsTemplate_v1(&others_[0]->tpl, 0, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(ZqSlideEnrollTipsTemplate_v1(&press_->tpl, &others_[0]->tpl, 40, 80, 0, 10), 0);
  EXPECT_EQ(ZqSlideEnrollTipsTemplate_v2(&press_->tpl, &others_[0]->tpl, 40, 80, 0, 10), 0);
  EXPECT_EQ(ZqSlideEnrollTipsTemplate((2u << 16) | 1, 3, &press_->tpl, &press_->tpl, 40, 80, 0, 10), -1);
  // The repeated press covers the whole sensor: an overlap bound of 100
  // percent is reached.
  EXPECT_EQ(ZqEnrollTipsTemplate_v1(&press_->tpl, 0, 1, 0, 100, 0, 0), -1);
  EXPECT_EQ(ZqEnrollTipsTemplate_v1(&press_->tpl, 0, 1, 0, 101, 0, 0), 0);
  // Every enrolled sub-template is compared until one asks to move.
  Fill(2, 1);
  EXPECT_EQ(ZqEnrollTipsAllTemplate(&press_->tpl, 0, 2, 0, 80, 0, 0), -1);
  Fill(2, 0);  // the first asks to move; the second alone would not
  EXPECT_EQ(ZqEnrollTipsAllTemplate(&press_->tpl, 0, 2, 0, 80, 0, 0), -1);
  EXPECT_EQ(ZqEnrollTipsAllTemplate(&press_->tpl, 0, 0, 0, 80, 0, 0), 0);  // nothing to compare
}

TEST_F(EnrollTipsTest, DispatcherComparesTheRightSubTemplates) {
  const uint32_t kRule0 = 0, kRule1 = 1u << 16, kBins = 2u << 16;
  struct Case {
    uint32_t mode;
    int count, genuine;
    int16_t enrollIndex;
    int expected;
  } cases[] = {
      {kRule1 | 2, 5, 2, 5, -1},  // rule 1, n = 2, five enrolled: index 2
      {kRule1 | 2, 5, 4, 5, 0},   // ... not the newest
      {kRule1 | 2, 2, 1, 2, -1},  // not more than n yet: the newest
      {kRule0 | 1, 5, 4, 5, -1},  // window of one: the newest only
      {kRule0 | 1, 5, 3, 5, 0},
      {kRule0 | 2, 5, 3, 5, -1},  // window of two: indexes 3 and 4
      {kRule0 | 2, 5, 2, 5, 0},
      {kRule0 | 2, 5, 4, 5, -1},  // a first comparison asking to enrol does not end the window
      {kRule0 | 2, 3, 1, 3, -1},  // three enrolled, window of two: indexes 1 and 2
      {kRule0 | 2, 3, 0, 3, 0},   // ... index 0 stays outside
      {kBins | 3, 5, 2, 5, -1},   // bins over indexes 2..4
      {kBins | 3, 5, 1, 5, 0},
      {kRule0 | 5, 1, 0, 0, 0},   // nothing enrolled yet: no comparison
      {kRule1 | 5, 1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Fill(c.count, c.genuine);
    EXPECT_EQ(Tips(c.mode, c.enrollIndex), c.expected)
        << "mode " << std::hex << c.mode << std::dec << " genuine " << c.genuine;
  }
}

TEST_F(EnrollTipsTest, BadArgumentsAreRefusedWithoutReadingBeyondTheFinger) {
  Fill(3, 0);
  EXPECT_EQ(ZqEnrollTipsTemplate(1, nullptr, 0, 3, 40, 80, 0, 10), -1);
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(nullptr, 0, 1, 40, 80, 0, 10), -1);
  EXPECT_EQ(ZqEnrollTipsTemplate_v3(nullptr, 0, 1, 40, 80, 0, 10), -1);
  EXPECT_EQ(ZqEnrollTipsTemplate_v1(nullptr, 0, 1, 0, 80, 0, 10), -1);
  EXPECT_EQ(ZqSlideEnrollTipsTemplate_v2(nullptr, &press_->tpl, 40, 80, 0, 10), -1);
  EXPECT_EQ(ZqSlideEnrollTipsTemplate_v2(&press_->tpl, nullptr, 40, 80, 0, 10), -1);
  EXPECT_EQ(ZqSlideEnrollTipsTemplate_v1(nullptr, &press_->tpl, 40, 80, 0, 10), -1);
  EXPECT_EQ(ZqSlideEnrollTipsTemplate_v1(&press_->tpl, nullptr, 40, 80, 0, 10), -1);
  // Slots past the count, unknown fingers and a store without the finger
  // have nothing to compare with.
  {
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 0, 4, 40, 80, 0, 10), 0);
    const std::vector<std::string> m = log.Messages();
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "ZqEnrollTipsTemplate_v2...fingerId = 0, tpl_index = 3, no such sub-template"),
              m.end());
  }
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 0, 200, 40, 80, 0, 10), 0);
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 12, 1, 40, 80, 0, 10), 0);
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, MAX_FINGERS_SUPPORTED, 1, 40, 80, 0, 10), 0);
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, -1, 1, 40, 80, 0, 10), 0);
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 1, 1, 40, 80, 0, 10), 0);  // no record
  EXPECT_EQ(ZqEnrollTipsTemplate(1, &press_->tpl, 0, -3, 40, 80, 0, 10), 0);
  EXPECT_EQ(ZqEnrollTipsTemplate(0, &press_->tpl, 0, 200, 40, 80, 0, 10), 0);  // n = 0: none
  // A count beyond the 96 slots reaches no slot past them.
  finger_->currentSubtemplatesNum = 200;
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 0, MAX_SUBTEMPLATES_PER_FINGER + 1, 40, 80, 0, 10), 0);
  // The last of the 96 slots is compared.
  Fill(MAX_SUBTEMPLATES_PER_FINGER, MAX_SUBTEMPLATES_PER_FINGER - 1);
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 0, MAX_SUBTEMPLATES_PER_FINGER, 40, 80, 0, 10), -1);
}


// What the rules log: the reason of each answer, and one line per
// comparison of the sliding entry point, which compares the same pair
// min(n, count) times unless one asks to move. Cost lines need both the
// timing switch and a clock.
uint64_t FixedClock() { return 1000u; }

TEST_F(EnrollTipsTest, EachAnswerLogsItsReason) {
  Fill(1, 0);
  {
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 0, 1, 40, 80, 0, 10), -1);
    const std::vector<std::string> m = log.Messages();
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "ZqEnrollTipsTemplate_v2...DeltaOverlap( = 100) >= Threshold(= 80), ret = -1, "
                        "no need enroll"),
              m.end());
  }
  {
    // Below a high threshold of 101, an angle bar of 0 is always passed.
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqEnrollTipsTemplate_v2(&press_->tpl, 0, 1, 40, 101, 0, 0), 0);
    const std::vector<std::string> m = log.Messages();
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "ZqEnrollTipsTemplate_v2...DeltaAng(= 0) > Threshold(= 0), ret = 0, need enroll"),
              m.end());
  }
  {
    // The first variant gives the overlap in percent with two decimals.
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqEnrollTipsTemplate_v1(&press_->tpl, 0, 1, 0, 80, 0, 0), -1);
    const std::vector<std::string> m = log.Messages();
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "ZqEnrollTipsTemplate_v1...DeltaOverlap( = 100.00) > Threshold( = 80), ret = -1"),
              m.end());
  }
  {
    // The bin rule names the lower threshold an overlap did not pass.
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqEnrollTipsBinRule(40, 0, 40, 80, 10), 0);
    const std::vector<std::string> m = log.Messages();
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "ZqEnrollTipsBinRule...DeltaOverlap( = 40) <= 40, ret = 0, need enroll"),
              m.end());
  }
  {
    // A window of two at index 1 compares the first sub-template only.
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqEnrollTipsTemplate(2, &press_->tpl, 0, 1, 40, 80, 0, 10), -1);
    const std::vector<std::string> m = log.Messages();
    EXPECT_EQ(std::count(m.begin(), m.end(), "ZqEnrollTipsTemplate...ret = -1, tpl_index = 0"), 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), "ZqEnrollTipsTemplate...ret = 0, tpl_index = -1"), 0);
  }
  {
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqSlideEnrollTipsTemplate(3, 3, &others_[0]->tpl, &press_->tpl, 40, 80, 0, 10), 0);
    const std::vector<std::string> m = log.Messages();
    for (int i = 0; i < 3; ++i) {
      const std::string line = "ZqSlideEnrollTipsTemplate...ret = 0, tpl_index = " + std::to_string(i);
      EXPECT_EQ(std::count(m.begin(), m.end(), line), 1) << line;
    }
  }
  struct Case {
    uint8_t timing;
    bool clock;
    int cost_lines;
  } cases[] = {{0, true, 0}, {1, false, 0}, {1, true, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "timing " << +c.timing << " clock " << c.clock);
    testing_support::LibLogCapture log;
    {
      zq_test::ScopedTiming timing(c.timing, c.clock ? FixedClock : nullptr);
      EXPECT_EQ(ZqEnrollTipsAllTemplate(&press_->tpl, 0, 1, 0, 80, 0, 0), -1);
    }
    int cost = 0;
    for (const std::string &line : log.Messages())
      cost += line == "ZqEnrollTipsTemplate...ZqVerifyTwoTemplate cost time = 0 ms" ||
              line == "ZqEnrollTipsAllTemplate...ZqEnrollTipsTemplate cost time = 0 ms";
    EXPECT_EQ(cost, c.cost_lines);
    // The sliding entry point logs the same two costs.
    testing_support::LibLogCapture slideLog;
    {
      zq_test::ScopedTiming timing(c.timing, c.clock ? FixedClock : nullptr);
      EXPECT_EQ(ZqSlideEnrollTipsTemplate(1, 1, &press_->tpl, &press_->tpl, 40, 80, 0, 10), -1);
    }
    cost = 0;
    for (const std::string &line : slideLog.Messages())
      cost += line == "ZqSlideEnrollTipsTemplate_v1...ZqVerifyTwoTemplate cost time = 0 ms" ||
              line == "ZqSlideEnrollTipsTemplate...ZqEnrollTipsTemplate cost time = 0 ms";
    EXPECT_EQ(cost, c.cost_lines);
  }
}

// Eight keypoints at the same places on both sides in a hull of 100 px
// score exactly 8 under the full-homography scorer, over the whole sensor
// (the identity): a match at T 8 counts and asks to move; at T 9 it is no
// match and the press is enrolled.
TEST_F(EnrollTipsTest, ExactScoreCountsFromTheThreshold) {
  gSensorInfor.fullHomography = 1;
  zq_test::IdentityScene scene(
      {{10, 10}, {20, 10}, {10, 20}, {20, 20}, {12, 13}, {17, 12}, {14, 18}, {16, 16}}, 48);
  finger_->subtemplates[0] = scene.tpl;
  finger_->currentSubtemplatesNum = 1;
  struct Case {
    uint8_t level;  // T = gMatchScores[level]
    int expected;
  } cases[] = {{15, -1}, {17, 0}};
  for (const Case &c : cases) {
    ZqSetAlgFarLevel(c.level);
    EXPECT_EQ(ZqEnrollTipsTemplate_v2(&scene.sample, 0, 1, 40, 80, 0, 10), c.expected)
        << "T " << +gMatchScores[c.level];
  }
  // Nineteen such keypoints score 19. The level's threshold is 19 at level
  // 27 and 20 at the top level 28; a level past the table (only a direct
  // write gives one) reads as the top.
  std::vector<std::pair<float, float>> xy;
  for (int i = 0; i < 19; ++i)
    xy.push_back({10.0f + static_cast<float>(i * 7 % 31), 10.0f + static_cast<float>(i * 11 % 29)});
  zq_test::IdentityScene nineteen(xy, 48);
  finger_->subtemplates[0] = nineteen.tpl;
  for (const Case &c : {Case{27, -1}, Case{28, 0}, Case{29, 0}, Case{255, 0}}) {
    gSensorInfor.algVerifyFarLevel = c.level;
    EXPECT_EQ(ZqEnrollTipsTemplate_v2(&nineteen.sample, 0, 1, 40, 80, 0, 10), c.expected)
        << "level " << +c.level;
  }
  // A sensor of one row: the identity places the whole row inside it, an
  // overlap of 100 %; a sensor of no rows has no overlap to measure.
  ZqSetAlgFarLevel(15);
  struct Size {
    int cols, rows, expected;
  } sizes[] = {{96, 1, -1}, {1, 96, -1}, {96, 0, 0}, {0, 96, 0}};
  for (const Size &z : sizes) {
    gSensorInfor.cols = z.cols;
    gSensorInfor.rows = z.rows;
    EXPECT_EQ(ZqEnrollTipsTemplate_v2(&nineteen.sample, 0, 1, 40, 80, 0, 10), z.expected)
        << z.cols << " x " << z.rows;
  }
  // The tips compare with recall on: 15 or more inliers then skip the bin
  // check, so a press whose binarised images disagree with the sub-template
  // (every bit inverted) still counts as a match (rigid scorer, no
  // foreign-body test).
  ZqSetSensorColRow(96, 96);
  gSensorInfor.fullHomography = 0;
  ZqSetForeignBodyTest(0);
  for (uint64_t &w : nineteen.smpBits) w = ~w;
  nineteen.Rebuild();
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&nineteen.sample, 0, 1, 40, 80, 0, 10), -1);
  // Below 15 inliers the recall runs: a press stretched 2 px whose
  // descriptors are renewed at 20 of its 36 keypoints registers 14 of
  // them, and the recall finds all 30 that stay on the sensor. At level 24
  // (threshold 16) only the recall makes it a match, one that asks to move.
  std::vector<std::pair<float, float>> grid;
  for (int y = 8; y < 96; y += 16)
    for (int x = 8; x < 96; x += 16) grid.emplace_back(static_cast<float>(x), static_cast<float>(y));
  std::vector<int> renewed;
  for (int i = 0; i < 20; ++i) renewed.push_back(i * 7 % 36);
  zq_test::SecondPress stretched(grid, 10, -4, 2.0f, renewed);
  finger_->subtemplates[0] = stretched.tpl;
  ZqSetAlgFarLevel(24);
  EXPECT_EQ(ZqEnrollTipsTemplate_v2(&stretched.sample, 0, 1, 40, 80, 0, 10), -1);
}


// A genuine press moved 35 px and turned 0.25 rad: its overlap lies in a
// low bin of the bin rule, whose angle bar there is a fraction of the 30
// degrees the two-threshold rule asks. Mode 0 takes the two-threshold
// rule (no need to enrol), mode 2 the bin rule (enrol). The sliding entry
// point picks its rule from the same mode bits.
TEST_F(EnrollTipsTest, ModeChoosesTheRule) {
  SynthPairParams p = Params(7, 3);
  p.tx = 35.0f;
  p.ty = 0.0f;
  auto moved = MakeSynthPair(p);
  finger_->subtemplates[0] = moved->tpl;
  finger_->currentSubtemplatesNum = 1;
  // Rule 1 of the press dispatcher is the two-threshold rule too; the
  // sliding entry point takes the bin rule for every mode but 0.
  const uint32_t kRule0 = 0, kRule1 = 1u << 16, kBins = 2u << 16;
  struct Case {
    uint32_t mode;
    int expected, slide;
  } cases[] = {{kRule0 | 1, -2, -2}, {kBins | 1, 0, 0}, {kRule1 | 1, -2, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(ZqEnrollTipsTemplate(c.mode, &moved->sample, 0, 1, 40, 95, 0, 30), c.expected)
        << "mode " << std::hex << c.mode;
    EXPECT_EQ(ZqSlideEnrollTipsTemplate(c.mode, 1, &moved->sample, &moved->tpl, 40, 95, 0, 30),
              c.slide)
        << "slide, mode " << std::hex << c.mode;
  }
  // The sliding entry point measures how much of the sample lies on the
  // reference. Moved 35 px across without a turn, the sample's columns
  // 0..60 land inside: 63 %. The reference's columns 34..95 would land on
  // the sample (column 34 on -0.5, which truncates to 0): 64 %. At a
  // lower threshold of 63 either rule enrols the press; at 62 the angle
  // decides.
  p.angle = 0.0f;
  auto straight = MakeSynthPair(p);
  for (uint32_t mode : {kRule0 | 1, kBins | 1}) {
    EXPECT_EQ(ZqSlideEnrollTipsTemplate(mode, 1, &straight->sample, &straight->tpl, 63, 95, 0, 30), 0)
        << std::hex << mode;
    EXPECT_EQ(ZqSlideEnrollTipsTemplate(mode, 1, &straight->sample, &straight->tpl, 62, 95, 0, 30), -2)
        << std::hex << mode;
  }
  // The overlap is measured on the configured frame with its columns
  // across: on 96 x 48 the 35 px move along the rows keeps the press above
  // a lower threshold of 55 % (59 %), so the small angle decides; measured
  // on a frame with rows and columns traded it falls to 51 % and the press
  // would be enrolled.
  gSensorInfor.cols = 96;
  gSensorInfor.rows = 48;
  EXPECT_EQ(ZqEnrollTipsTemplate(kRule0 | 1, &moved->sample, 0, 1, 55, 95, 0, 30), -2);
}

}  // namespace
