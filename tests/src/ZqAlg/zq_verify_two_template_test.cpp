// Rigid two-template scoring: genuine and impostor pairs of synthetic
// fingers, the argument and bound checks, the foreign-body branch, the
// recall switch and the bin check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fingers/rng.h"
#include "src/lib_log_capture.h"
#include "src/quorv_base/quorv_host_callbacks.h"
#include "src/quorv_base/quorv_log.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqDescMatch.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchImages.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqRuleVectors.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqAlgMode.h"
#include "src/features/ZqBinImg.h"
#include "src/features/ZqMatchCheck.h"
#include "src/features/ZqRansac.h"
#include "zq_synth_keypoints.h"
#include "zq_alg_state.h"
#include "zq_timing.h"
#include "zq_rule_observer.h"

namespace {

using zq_test::MakeSynthPair;
using zq_test::SynthPairParams;

class VerifyTwoTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    zq_test::ResetAlgorithmState();
  }
};

// A host clock that starts at 1000 ms and steps 5 ms a read.
int gClockReads = 0;
uint64_t SteppingClock() { return 1000u + 5u * static_cast<uint64_t>(gClockReads++); }

SynthPairParams Motion(uint64_t seed, float angle, float tx, float ty) {
  SynthPairParams p;
  p.seed = seed;
  p.angle = angle;
  p.tx = tx;
  p.ty = ty;
  p.images = true;
  return p;
}

// Largest distance between H and the true motion over the sensor corners
// and centre.
float MotionError(const ST_FullHMatrix &H, const SynthPairParams &p) {
  const float c = std::cos(p.angle), s = std::sin(p.angle);
  float worst = 0.0f;
  const float pts[5][2] = {{0, 0}, {95, 0}, {0, 95}, {95, 95}, {48, 48}};
  for (const auto &q : pts) {
    const float X = H.a00 * q[0] + H.a01 * q[1] + H.a02;
    const float Y = H.a10 * q[0] + H.a11 * q[1] + H.a12;
    const float tx = c * q[0] - s * q[1] + p.tx, ty = s * q[0] + c * q[1] + p.ty;
    worst = std::fmax(worst, std::hypot(X - tx, Y - ty));
  }
  return worst;
}

TEST_F(VerifyTwoTemplateTest, GenuinePressesReachTheDriverThresholdWithTheirMotion) {
  ZqSetAlgFarLevel(14);  // T = 7, as the driver runs
  ZqSetForeignBodyTest(1);
  const int T = gMatchScores[14];
  const SynthPairParams cases[] = {
      Motion(11, 0.25f, 12.0f, -9.0f),  Motion(12, -0.30f, 20.0f, 8.0f),
      Motion(13, 0.12f, -25.0f, 10.0f), Motion(14, -0.06f, 8.0f, -28.0f),
      Motion(15, 0.34f, -14.0f, -18.0f), Motion(16, -0.20f, 30.0f, 2.0f),
  };
  for (const SynthPairParams &p : cases) {
    for (uint8_t recallEn : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "seed " << p.seed << " recallEn " << int(recallEn));
      auto pair = MakeSynthPair(p);
      ST_FullHMatrix H{};
      const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, recallEn, 0);
      EXPECT_GE(score, T);
      EXPECT_LT(MotionError(H, p), 1.5f);
      EXPECT_NEAR(H.dtheta, p.angle, 2.0f * 3.14159265f / 180.0f);
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.ransacNum), GetMachScore());
    }
  }
}

TEST_F(VerifyTwoTemplateTest, DifferentFingersStayBelowTheThreshold) {
  ZqSetAlgFarLevel(14);
  ZqSetForeignBodyTest(1);
  for (int f = 0; f < 5; ++f) {
    SynthPairParams a = Motion(40 + f, 0.1f, 10.0f, 5.0f);
    SynthPairParams b = Motion(60 + f, -0.1f, -6.0f, 12.0f);
    a.finger = 3;
    b.finger = 5 + f;
    auto pa = MakeSynthPair(a);
    auto pb = MakeSynthPair(b);
    for (uint8_t recallEn : {0, 1}) {
      ST_FullHMatrix H{};
      EXPECT_LT(ZqVerifyTwoTemplate(&pa->sample, &pb->tpl, &H, recallEn, 0), gMatchScores[14])
          << "finger " << b.finger << " recallEn " << int(recallEn);
    }
  }
}

// Acceptance case: far level 15, recall on, many inliers: the bin check and
// the recall are skipped and the score is the inlier count.
TEST_F(VerifyTwoTemplateTest, StrongComparisonWithRecallIsTheInlierCount) {
  ZqSetAlgFarLevel(15);
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  auto pair = MakeSynthPair(Motion(21, 0.25f, 12.0f, -9.0f));
  ST_FullHMatrix H{};
  const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
  ASSERT_GE(score, 15);
  EXPECT_EQ(score, static_cast<int>(gQuorvMachInfo.ransacScore));
  EXPECT_EQ(score, static_cast<int>(gMatchInfoTwo.ransacNum));
  EXPECT_EQ(score, static_cast<int>(gMatchInfoTwo.matchScore));
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.recallEn), 0);  // pass flag cleared: no recall
  EXPECT_LT(MotionError(H, pair->params), 0.5f);
  EXPECT_NEAR(H.dtheta, 0.25f, 0.01f);
  // The report of an identification carries the pair count and quarters.
  EXPECT_GT(static_cast<int>(gQuorvMachInfo.pointNum), score);
  EXPECT_GT(static_cast<int>(gQuorvMachInfo.overlapsize), 0);
  EXPECT_GE(static_cast<int>(gQuorvMachInfo.uniformSizeMaxValue), static_cast<int>(gQuorvMachInfo.uniformSizeMinValue));
  EXPECT_GT(static_cast<int>(gMatchInfoTwo.uniformPct), 50);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapPct), static_cast<int>(gQuorvMachInfo.overlapsize) * 100 / (96 * 96 + 1));
}

// With recall off every comparison that reaches inlierLimit runs the bin
// check: in identification it writes binScore and the pass flag stays 0.
TEST_F(VerifyTwoTemplateTest, RecallOffRunsTheBinCheckAndNoRecall) {
  ZqSetAlgFarLevel(15);
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  auto pair = MakeSynthPair(Motion(21, 0.25f, 12.0f, -9.0f));
  ST_FullHMatrix H{};
  const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 0, 0);
  EXPECT_GE(score, 8);
  EXPECT_LE(score, static_cast<int>(gQuorvMachInfo.ransacScore));  // the bin check never raises m
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.matchScore), score);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.recallEn), 0);
  // The cost of the steps is timed only with timing on and a clock
  // registered: the clock is read at the start and after each step, and
  // each line gives the time since the start (the clock steps 5 ms a read).
  // Otherwise the clock is not read and nothing is logged. The comparison
  // scores the same either way.
  const std::vector<std::string> costs = {
      "ZqVerifyTwoTemplate...CalBoolDescriDist cost time = 5 ms",
      "ZqVerifyTwoTemplate...ZqRansacNew cost time = 10 ms",
      "ZqVerifyTwoTemplate...ZqGetUniformRegSizeAll cost time = 15 ms",
      "ZqVerifyTwoTemplate...total cost time = 20 ms",
  };
  const struct {
    uint8_t on;
    bool clock;
    int reads;
  } cases[] = {{0, true, 0}, {1, false, 0}, {1, true, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "timing " << +c.on << ", clock " << c.clock);
    gClockReads = 0;
    std::vector<std::string> timed;
    int again = 0;
    {
      zq_test::ScopedTiming timing(c.on, c.clock ? SteppingClock : nullptr);
      testing_support::LibLogCapture log;
      again = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 0, 0);
      for (const std::string &m : log.Messages())
        if (m.find(" cost time = ") != std::string::npos) timed.push_back(m);
    }
    EXPECT_EQ(again, score);
    EXPECT_EQ(gClockReads, c.reads);
    EXPECT_EQ(timed, c.reads != 0 ? costs : std::vector<std::string>{});
  }
}

// Recall on below strongT: the bin check lets the recall count the sample
// keypoints that land on template keypoints, so the score can exceed m.
TEST_F(VerifyTwoTemplateTest, RecallCountsKeypointsLandingOnTheTemplate) {
  SynthPairParams p = Motion(31, 0.15f, 10.0f, 6.0f);
  p.trueCount = 18;
  auto pair = MakeSynthPair(p);
  // A level past the table (only a direct write gives one) reads as the top.
  for (uint8_t level : {28, ZQ_FAR_LEVEL_COUNT}) {
    SCOPED_TRACE(::testing::Message() << "level " << int(level));
    Reset();
    ZqSetAlgFarLevel(28);  // t = 20: strongT 20 is above the inlier count
    gSensorInfor.algVerifyFarLevel = level;
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    ST_FullHMatrix H{};
    const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
    ASSERT_LT(static_cast<int>(gQuorvMachInfo.ransacScore), 20);
    ASSERT_EQ(static_cast<int>(gQuorvMachInfo.recallEn), 1);
    // Every true keypoint inside the frame is recalled (positions within
    // 0.1 px, angles within 0.03 rad); a few outliers may land by chance.
    EXPECT_GE(score, 16);
    EXPECT_LE(score, 18 + 3);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.matchScore), score);
  }
}

// The recall compares orientations across the +-pi seam: a sample keypoint
// at 3.1 rad, registered by -0.4 rad, points at 3.5 rad, which is -2.78.
// Three template keypoints put where three such sample keypoints land count
// when turned 0.1 rad from that (below the 0.2 limit) and not when turned
// 0.3 rad, either way round, however the difference falls against the seam.
TEST_F(VerifyTwoTemplateTest, RecallComparesOrientationsAcrossTheSeam) {
  const float kAngle = -0.4f;
  SynthPairParams p = Motion(31, kAngle, 10.0f, 6.0f);
  p.trueCount = 18;
  const float c = std::cos(kAngle), s = std::sin(kAngle);
  const auto toTpl = [&](const ST_Feature &f, float *x, float *y) {
    *x = c * f.x - s * f.y + p.tx;
    *y = s * f.x + c * f.y + p.ty;
  };
  // An angle brought back within (-pi, pi].
  const auto wrap = [](float a) {
    const float pi = 3.14159265f;
    return a > pi ? a - 2.0f * pi : a <= -pi ? a + 2.0f * pi : a;
  };
  // A sample keypoint at 2.7 rad points at 3.1 once registered: a template
  // keypoint turned 0.1 rad from that lies past the seam, at -3.08.
  // Keypoints of either group are moved, or (group 0 or 1) of that one
  // alone: both groups wrap the registered angle alike.
  const struct {
    float smpOri, turn;
    int recalled;
    int group = -1;
  } rows[] = {{3.1f, 1.5f, 0}, {3.1f, -0.1f, 3}, {3.1f, 0.1f, 3}, {3.1f, 0.3f, 0},
              {3.1f, -0.3f, 0}, {2.7f, 0.1f, 3}, {2.7f, 0.3f, 0},
              {3.1f, -0.1f, 3, 1}, {3.1f, -0.3f, 0, 1}, {3.1f, 0.3f, 0, 1},
              {3.1f, -0.3f, 0, 0}};
  int base = -1;
  for (const auto &row : rows) {
    SCOPED_TRACE(::testing::Message() << "sample at " << row.smpOri << ", turned " << row.turn
                                      << ", group " << row.group);
    const float registered = wrap(row.smpOri - kAngle);
    Reset();
    ZqSetAlgFarLevel(28);  // t = 20: no strong registration, the recall runs
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    auto pair = MakeSynthPair(p);
    std::vector<ST_Feature> &smp = pair->sampleFeat, &tpl = pair->tplFeat;
    const int smp0 = pair->sample.nFeatureNum[0], tpl0 = pair->tpl.nFeatureNum[0];
    // Sample keypoints that land 4 px or more from every template keypoint,
    // and template keypoints no sample keypoint lands near: the outliers.
    const auto nearest = [&](float x, float y, const std::vector<ST_Feature> &in, bool mapped) {
      float best = 1e9f;
      for (const ST_Feature &g : in) {
        float gx = g.x, gy = g.y;
        if (mapped) toTpl(g, &gx, &gy);
        best = std::fmin(best, std::hypot(gx - x, gy - y));
      }
      return best;
    };
    std::vector<bool> taken(tpl.size(), false);
    int moved = 0;
    for (size_t i = 0; i < smp.size() && moved < 3; ++i) {
      float X, Y;
      toTpl(smp[i], &X, &Y);
      if (X < 4 || X > 92 || Y < 4 || Y > 92 || nearest(X, Y, tpl, false) < 4.0f) continue;
      const bool group0 = static_cast<int>(i) < smp0;
      if (row.group >= 0 && group0 != (row.group == 0)) continue;
      for (size_t j = 0; j < tpl.size(); ++j) {
        if (taken[j] || (static_cast<int>(j) < tpl0) != group0 ||
            nearest(tpl[j].x, tpl[j].y, smp, true) < 4.0f)
          continue;
        taken[j] = true;
        smp[i].ori = row.smpOri;
        tpl[j].x = X;
        tpl[j].y = Y;
        tpl[j].ori = wrap(registered + row.turn);
        ++moved;
        break;
      }
    }
    ASSERT_EQ(moved, 3);
    ST_FullHMatrix H{};
    const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
    ASSERT_NEAR(H.dtheta, kAngle, 0.03f);
    ASSERT_EQ(static_cast<int>(gQuorvMachInfo.recallEn), 1);
    if (base < 0) base = score;
    EXPECT_EQ(score - base, row.recalled);
  }
}

TEST_F(VerifyTwoTemplateTest, BadArgumentsAndOversizedInputAreRefused) {
  auto pair = MakeSynthPair(Motion(5, 0.2f, 5.0f, 5.0f));
  ST_FullHMatrix H{};
  gMatchInfoTwo.ransacNum = 77;
  EXPECT_EQ(ZqVerifyTwoTemplate(nullptr, &pair->tpl, &H, 1, 0), -1);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.ransacNum), 0);  // the pair record is cleared first
  EXPECT_EQ(ZqVerifyTwoTemplate(&pair->sample, nullptr, &H, 1, 0), -1);
  EXPECT_EQ(ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, nullptr, 1, 0), -1);

  struct Case {
    const char *what;
    void (*spoil)(ST_SubTemplate *sample, ST_SubTemplate *tpl);
  };
  const Case cases[] = {
      {"sample without features", [](ST_SubTemplate *s, ST_SubTemplate *) { s->pTemplateFeature = nullptr; }},
      {"template without features", [](ST_SubTemplate *, ST_SubTemplate *t) { t->pTemplateFeature = nullptr; }},
      {"sample feature buffer short", [](ST_SubTemplate *s, ST_SubTemplate *) { s->featBufSize -= 44; }},
      {"template feature buffer short", [](ST_SubTemplate *, ST_SubTemplate *t) { t->featBufSize -= 1; }},
      {"template image short", [](ST_SubTemplate *, ST_SubTemplate *t) { t->binBufSize = 8; }},
      {"sample mask missing", [](ST_SubTemplate *s, ST_SubTemplate *) { s->templatePixValid = nullptr; }},
      {"template image one byte short",
       [](ST_SubTemplate *, ST_SubTemplate *t) { t->binBufSize = ZqBinImgWordCount(96, 96) * 8u - 1u; }},
      {"sample mask one byte short", [](ST_SubTemplate *s, ST_SubTemplate *) { s->maskBufSize = 96 * 96 / 8 - 1; }},
  };
  for (const Case &c : cases) {
    auto p = MakeSynthPair(Motion(5, 0.2f, 5.0f, 5.0f));
    c.spoil(&p->sample, &p->tpl);
    EXPECT_EQ(ZqVerifyTwoTemplate(&p->sample, &p->tpl, &H, 1, 0), -1) << c.what;
  }
  // The full-homography scorer refuses them too, with H's last row and
  // angle already preset.
  gSensorInfor.fullHomography = 1;
  for (const Case &c : cases) {
    auto p = MakeSynthPair(Motion(5, 0.2f, 5.0f, 5.0f));
    c.spoil(&p->sample, &p->tpl);
    ST_FullHMatrix G{9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ZqVerifyTwoTemplate(&p->sample, &p->tpl, &G, 1, 0), -1) << c.what;
    EXPECT_EQ(G.a20, 0.0f) << c.what;
    EXPECT_EQ(G.a21, 0.0f) << c.what;
    EXPECT_EQ(G.a22, 1.0f) << c.what;
    EXPECT_EQ(G.dtheta, 0.0f) << c.what;
  }
  gSensorInfor.fullHomography = 0;
  {  // Image and mask buffers of exactly the sensor's size are enough.
    auto p = MakeSynthPair(Motion(5, 0.2f, 5.0f, 5.0f));
    const int whole = ZqVerifyTwoTemplate(&p->sample, &p->tpl, &H, 1, 0);
    ASSERT_GT(whole, 0);
    p->tpl.binBufSize = ZqBinImgWordCount(96, 96) * 8u;
    p->sample.maskBufSize = 96 * 96 / 8;
    EXPECT_EQ(ZqVerifyTwoTemplate(&p->sample, &p->tpl, &H, 1, 0), whole);
  }

  // More than 200 sample keypoints: refused, not read past the tables.
  std::vector<ST_Feature> many(201, pair->sampleFeat[0]);
  ST_SubTemplate big = zq_test::SubTemplateOver(&many, 101, 100);
  EXPECT_EQ(ZqVerifyTwoTemplate(&big, &pair->tpl, &H, 1, 0), -1);
  ST_SubTemplate ok = zq_test::SubTemplateOver(&many, 100, 100);
  EXPECT_GE(ZqVerifyTwoTemplate(&ok, &pair->tpl, &H, 1, 0), 0);
  // A sample of one group is compared by that group alone: the 100
  // keypoints of the second are neither counted nor read.
  big.classNum = 1;
  EXPECT_GE(ZqVerifyTwoTemplate(&big, &pair->tpl, &H, 1, 0), 0);
  // A record claiming three groups is compared by the two it holds.
  ok.classNum = 3;
  EXPECT_GE(ZqVerifyTwoTemplate(&ok, &pair->tpl, &H, 1, 0), 0);
}

// A template is compared in images only when its bits fill whole 64-bit
// words over every pixel and its mask has a bit for every pixel, each edge
// held from both sides: 9 pixels need one word and 2 mask bytes, 64 pixels
// one word and 8 bytes, 65 pixels two words and 9 bytes.
TEST_F(VerifyTwoTemplateTest, ImageBuffersMustCoverEveryPixelOfTheSensor) {
  struct Case {
    uint32_t cols, rows, bin, mask;
    bool covers;
  };
  const Case cases[] = {
      {3, 3, 8, 2, true},   {3, 3, 8, 1, false},  {3, 3, 7, 2, false},
      {8, 8, 8, 8, true},   {8, 8, 8, 7, false},  {13, 5, 16, 9, true},
      {13, 5, 15, 9, false}, {13, 5, 16, 8, false},
  };
  uint8_t bytes[16] = {};
  for (const Case &c : cases) {
    ST_SubTemplate t{};
    t.templateBinDiscr = bytes;
    t.templatePixValid = bytes;
    t.binBufSize = c.bin;
    t.maskBufSize = c.mask;
    EXPECT_EQ(zq_alg::CoversSensor(t, c.cols, c.rows), c.covers)
        << c.cols << "x" << c.rows << " bin " << c.bin << " mask " << c.mask;
  }
}

TEST_F(VerifyTwoTemplateTest, UnrelatedDescriptorsOrEdgeKeypointsScoreZero) {
  auto pair = MakeSynthPair(Motion(7, 0.25f, 12.0f, -9.0f));
  ST_FullHMatrix H{};
  // Independent random descriptors on the template: no pair passes.
  std::vector<ST_Feature> other = pair->tplFeat;
  fingers::Rng rng(99);
  for (ST_Feature &f : other)
    for (uint32_t &w : f.descr) w = static_cast<uint32_t>(rng.Next());
  ST_SubTemplate tpl = pair->tpl;
  tpl.pTemplateFeature = other.data();
  EXPECT_EQ(ZqVerifyTwoTemplate(&pair->sample, &tpl, &H, 1, 0), 0);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.uniformPct), 0) << "no registration: no agreement";
  // Sample keypoints on row 0 or column 0 are never paired.
  std::vector<ST_Feature> edge = pair->sampleFeat;
  for (size_t i = 0; i < edge.size(); ++i) (i % 2 ? edge[i].x : edge[i].y) = 0.0f;
  ST_SubTemplate sample = pair->sample;
  sample.pTemplateFeature = edge.data();
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  EXPECT_EQ(ZqVerifyTwoTemplate(&sample, &pair->tpl, &H, 1, 0), 0);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.pointNum), 0);
  // Nothing registered, no image compared: the report's quarters are empty.
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.uniformSizeMaxValue), 0);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.uniformSizeMinValue), 0);
  const float minMaxRatio = gQuorvMachInfo.minMaxRatio;  // a packed record
  EXPECT_EQ(minMaxRatio, 0.0f);
}

// The near-identity test of the foreign-body branch compares the signed
// angle: a clockwise press counts as near the identity, the same press
// turned the other way does not. With the template's bits inverted over a
// fifth of the sensor the first is cut to 0, the second keeps its inliers.
TEST_F(VerifyTwoTemplateTest, ForeignBodyCutUsesTheSignedRotation) {
  ZqSetAlgFarLevel(14);
  struct Case {
    float angle, tx, ty;
    uint8_t foreignBodyTest;
    bool cut;
    uint8_t farLevel;  // 14: t = 7; 3: t = 0; 4: t = 1
    int counted;       // foreign-body cuts counted (only at t = 0)
  };
  const Case cases[] = {
      {-0.09f, -4.0f, 4.0f, 1, true, 14, 0},   // negative: "near identity" however large
      {0.09f, 4.0f, -4.0f, 1, false, 14, 0},   // positive above 0.08: not near
      {-0.09f, -4.0f, 4.0f, 0, false, 14, 0},  // test off
      {0.03f, 1.0f, -1.0f, 1, true, 14, 0},    // small positive: near
      {0.07f, 1.0f, -1.0f, 1, true, 14, 0},    // positive just below 0.08: near
      {0.085f, 1.0f, -1.0f, 1, false, 14, 0},  // just above: not near
      {0.03f, 1.0f, -1.0f, 1, true, 3, 1},
      {0.03f, 1.0f, -1.0f, 1, true, 4, 0},
      // Shifts below 8 px along either axis are near, above are not (the
      // fit is within 0.03 px of the shift).
      {0.0f, 7.75f, 0.0f, 1, true, 14, 0},
      {0.0f, 8.25f, 0.0f, 1, false, 14, 0},
      {0.0f, 0.0f, -7.75f, 1, true, 14, 0},
      {0.0f, 0.0f, -8.25f, 1, false, 14, 0},
      // More than 90 % of the grid must land inside the frame: 90 columns
      // by 93 rows (8370 of 9216) are near, 89 by 93 (8277) are not, on
      // either side of the frame.
      {0.0f, 6.5f, 3.5f, 1, true, 14, 0},
      {0.0f, 7.5f, 3.5f, 1, false, 14, 0},
      {0.0f, -5.5f, -2.5f, 1, true, 14, 0},
      {0.0f, -6.5f, -2.5f, 1, false, 14, 0},
      // Every column of the grid counts once, also the third of each eight:
      // 90 columns by 92 rows (8280) are not near, 94 by 89 (8366) are,
      // with the frame's edge between columns 89 and 90, or 1 and 2.
      {0.0f, 6.5f, 4.5f, 1, false, 14, 0},
      {0.0f, -1.5f, 7.5f, 1, true, 14, 0},
      // And the fifth of each eight: 92 columns by 90 rows (8280) are not
      // near, with the edge between columns 91 and 92; 92 by 91 (8372) are,
      // with the edge between columns 3 and 4.
      {0.0f, 4.5f, 6.5f, 1, false, 14, 0},
      {0.0f, -3.5f, -4.5f, 1, true, 14, 0},
  };
  for (int plain : {0, 1}) {
    for (const Case &c : cases) {
      ZqVerifyTwoTemplatePlainForTest(plain);
      SCOPED_TRACE(::testing::Message() << (plain ? "plain" : "vector") << ", angle " << c.angle
                                        << " test " << int(c.foreignBodyTest) << " level "
                                        << int(c.farLevel) << " shift " << c.tx << ", " << c.ty);
      ZqSetAlgFarLevel(c.farLevel);
      gForeignBodyCutCnt = 0;
      ZqSetForeignBodyTest(c.foreignBodyTest);
      auto pair = MakeSynthPair(Motion(51, c.angle, c.tx, c.ty));
      // A foreign body over rows 0..18 of the template: its bits inverted.
      for (int i = 0; i < 96 * 19 / 64; ++i) pair->tplBits[i] = ~pair->tplBits[i];
      ST_FullHMatrix H{};
      const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
      if (c.cut) {
        EXPECT_EQ(score, 0);
      } else {
        EXPECT_GE(score, 15);
      }
      EXPECT_GE(static_cast<int>(gMatchInfoTwo.ransacNum), 15);
      EXPECT_EQ(gForeignBodyCutCnt, c.counted);
      ZqVerifyTwoTemplatePlainForTest(0);
    }
  }
}

// The vector paths of the comparison (the foreign-body grid, the
// uniform-region check, the registration) against the plain ones, over motions on both sides
// of the foreign-body test's 90 % share of the grid: same score, transform
// and records, bit for bit.
TEST_F(VerifyTwoTemplateTest, VectorPathsGiveThePlainComparisonBitForBit) {
  ZqSetAlgFarLevel(14);
  ZqSetForeignBodyTest(1);
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  struct Run {
    int score;
    ST_FullHMatrix H;
    ST_MatchInfoTwo two;
    ST_QuorvMachInfo mach;
  };
  const auto compare = [](const zq_test::SynthPair &pair, bool plain) {
    ZqVerifyTwoTemplatePlainForTest(plain ? 1 : 0);
    ZqUniformRegionPlainForTest(plain ? 1 : 0);
    ZqRansacPlainForTest(plain ? 1 : 0);
    Run r{};
    r.score = ZqVerifyTwoTemplate(&pair.sample, &pair.tpl, &r.H, 1, 0);
    r.two = gMatchInfoTwo;
    r.mach = gQuorvMachInfo;
    ZqVerifyTwoTemplatePlainForTest(0);
    ZqUniformRegionPlainForTest(0);
    ZqRansacPlainForTest(0);
    return r;
  };
  const float motions[][3] = {{0.0f, 0.0f, 0.0f},   {0.02f, 4.5f, -4.5f}, {-0.01f, 5.0f, 5.0f},
                              {0.03f, -5.5f, 5.5f}, {0.07f, 7.5f, 0.0f},  {-0.2f, 6.0f, -3.0f},
                              {0.3f, 12.0f, -9.0f}};
  int cut = 0, kept = 0;
  for (const auto &m : motions) {
    SCOPED_TRACE(::testing::Message() << "motion " << m[0] << " " << m[1] << " " << m[2]);
    auto pair = MakeSynthPair(Motion(61, m[0], m[1], m[2]));
    // A foreign body over the template's first rows, so that the test cuts.
    for (int i = 0; i < 96 * 19 / 64; ++i) pair->tplBits[i] = ~pair->tplBits[i];
    const Run plain = compare(*pair, true), lanes = compare(*pair, false);
    EXPECT_EQ(lanes.score, plain.score);
    EXPECT_EQ(std::memcmp(&lanes.H, &plain.H, sizeof(plain.H)), 0);
    EXPECT_EQ(std::memcmp(&lanes.two, &plain.two, sizeof(plain.two)), 0);
    EXPECT_EQ(std::memcmp(&lanes.mach, &plain.mach, sizeof(plain.mach)), 0);
    (plain.score == 0 ? cut : kept) += 1;
  }
  // Both outcomes of the foreign-body test are among the motions.
  EXPECT_GT(cut, 0);
  EXPECT_GT(kept, 0);
}

// Sensor type 10: a large overlap with a low report score is cut to 0 when
// both sides are of good quality (above 80).
TEST_F(VerifyTwoTemplateTest, SensorType10CutsLargeOverlapsWithLowScores) {
  ZqSetAlgFarLevel(6);  // t = 3
  ZqSensorTypeSet(10);
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  SynthPairParams p = Motion(61, 0.05f, 2.0f, 1.0f);
  p.trueCount = 8;
  const int qualities[][2] = {{90, 80}, {90, 81}, {80, 90}, {81, 90}};  // sample, template
  for (const auto &q : qualities) {
    SCOPED_TRACE(::testing::Message() << "qualities " << q[0] << ", " << q[1]);
    auto pair = MakeSynthPair(p);
    pair->sample.templateQuality = static_cast<uint8_t>(q[0]);
    pair->tpl.templateQuality = static_cast<uint8_t>(q[1]);
    ST_FullHMatrix H{};
    const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 0, 0);
    ASSERT_GT(static_cast<int>(gQuorvMachInfo.overlapsize), 0.6 * 96 * 96);
    ASSERT_LE(static_cast<int>(gQuorvMachInfo.matchScore), 8);
    ASSERT_GT(static_cast<int>(gQuorvMachInfo.matchScore), 0);
    if (q[0] > 80 && q[1] > 80) {
      EXPECT_EQ(score, 0);
    } else {
      EXPECT_EQ(score, static_cast<int>(gQuorvMachInfo.matchScore));
    }
  }
  // Good quality on both sides. With the overlap above 0.6 of the sensor a
  // report score of 8 (8 true keypoints) is cut and 9 kept; pressed 40 px to
  // the side, between half and 0.6 of it, 7 is cut and 8 kept.
  const SynthPairParams side = Motion(61, 0.0f, 40.0f, 1.0f);
  const struct {
    const SynthPairParams *motion;
    int n;
    double minShare, maxShare;  // of the sensor's area
    int want;
  } rows[] = {
      {&p, 8, 0.6, 1.01, 0}, {&p, 9, 0.6, 1.01, 9}, {&side, 7, 0.5, 0.6, 0}, {&side, 8, 0.5, 0.6, 8},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(::testing::Message() << r.n << " true keypoints" << (r.motion == &side ? ", 40 px aside" : ""));
    SynthPairParams params = *r.motion;
    params.trueCount = r.n;
    auto pair = MakeSynthPair(params);
    pair->sample.templateQuality = 90;
    pair->tpl.templateQuality = 90;
    ST_FullHMatrix H{};
    const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 0, 0);
    ASSERT_GT(static_cast<int>(gQuorvMachInfo.overlapsize), r.minShare * 96 * 96);
    ASSERT_LT(static_cast<int>(gQuorvMachInfo.overlapsize), r.maxShare * 96 * 96);
    ASSERT_EQ(static_cast<int>(gQuorvMachInfo.matchScore), r.n);
    EXPECT_EQ(score, r.want);
  }
}

// The area cut at its edges, on presses at the identity whose overlap is
// set pixel by pixel: the sample's mask loses its last pixels. Of the
// 9216-pixel frame 0.6 is 5529.6 and half is 4608, so 5530 pixels are
// above 0.6 and 5529 are not, 4609 above half and 4608 not. Identical
// images leave the report score at the n registered pairs; the cut needs
// sensor type 10. On an 80 x 64 sensor 0.6 of the 5120 pixels is 3072
// exactly, which is not above it.
TEST_F(VerifyTwoTemplateTest, SensorType10AreaCutHoldsAtItsEdges) {
  const struct {
    uint16_t sensorType;
    size_t n;  // keypoints of the press, all registered
    int overlap;
    int want;
    int16_t cols = 96, rows = 96;
  } cases[] = {
      {10, 8, 5530, 0}, {10, 8, 5529, 8}, {10, 9, 5530, 9},  // 0.6 of the frame and 8
      {10, 7, 4609, 0}, {10, 7, 4608, 7}, {10, 8, 4609, 8},  // half of it and 7
      {9, 8, 5530, 8},  {11, 8, 5530, 8},  {9, 7, 4609, 7}, {11, 7, 4609, 7},
      {10, 8, 3073, 0, 80, 64}, {10, 8, 3072, 8, 80, 64},
  };
  std::vector<std::pair<float, float>> nine = zq_test::Hull100Points();
  nine.emplace_back(18.0f, 19.0f);
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "sensor type " << c.sensorType << ", " << c.n
                                      << " keypoints, overlap " << c.overlap << " of " << c.cols
                                      << " x " << c.rows);
    Reset();
    ZqSetAlgFarLevel(6);  // t = 3
    ZqSetSensorColRow(c.cols, c.rows);
    ZqSensorTypeSet(c.sensorType);
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    std::vector<std::pair<float, float>> xy = nine;
    xy.resize(c.n);
    zq_test::IdentityScene scene(xy, 96);
    for (int i = c.overlap; i < c.cols * c.rows; ++i)
      scene.smpMask[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
    scene.sample.templateQuality = 81;
    scene.tpl.templateQuality = 81;
    ST_FullHMatrix H{};
    const int score = ZqVerifyTwoTemplate(&scene.sample, &scene.tpl, &H, 0, 0);
    ASSERT_EQ(static_cast<int>(gQuorvMachInfo.overlapsize), c.overlap);
    ASSERT_EQ(static_cast<int>(gQuorvMachInfo.matchScore), static_cast<int>(c.n));
    EXPECT_EQ(score, c.want);
  }
  ZqSetSensorColRow(96, 96);
}

TEST_F(VerifyTwoTemplateTest, DirectionFlagGoesToThePairRecord) {
  auto pair = MakeSynthPair(Motion(8, 0.2f, 6.0f, 3.0f));
  ST_FullHMatrix H{};
  gRebak = 11;
  ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.rebak), 11);
}

TEST_F(VerifyTwoTemplateTest, SubTemplateByIdChecksTheStoreFirst) {
  auto pair = MakeSynthPair(Motion(9, 0.2f, 6.0f, 3.0f));
  ST_FullHMatrix H{};
  // No store set up: every lookup gives 0.
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 0, 0, &H, 1, 0), 0);
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 0, -1, &H, 1, 0), 0);
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, -1, 0, &H, 1, 0), 0);
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 0, 10, &H, 1, 0), 0);
  EXPECT_EQ(ZqVerifySubTemplate(nullptr, 0, 0, &H, 1, 0), 0);
  // Finger 9 (the last id) holds the pair's template as its one finalised
  // sub-template: compared as such. Without a sample or a transform, past
  // the sub-templates held or before the first, with finger id 10 or when
  // the finger is not finalised, nothing is compared: 0.
  const int direct = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
  ASSERT_GT(direct, 0);
  const ST_FullHMatrix directH = H;  // the press's motion onto the template
  // The record sits right after a copy of the template, so that a look-up
  // before the first sub-template would find one.
  struct Guarded {
    ST_SubTemplate before;
    ST_QuorvEnrollTemplate finger;
  };
  static_assert(offsetof(Guarded, finger) == sizeof(ST_SubTemplate), "no padding");
  auto guarded = std::make_unique<Guarded>();
  guarded->before = pair->tpl;
  ST_QuorvEnrollTemplate *finger = &guarded->finger;
  finger->subtemplates[0] = pair->tpl;
  finger->currentSubtemplatesNum = 1;
  finger->validFlg = 1;
  gEnrolledTemplate[9] = finger;
  H = ST_FullHMatrix{};
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 0, 9, &H, 1, 0), direct);
  EXPECT_EQ(std::memcmp(&H, &directH, sizeof(H)), 0) << "the sample is compared onto the template";
  gEnrolledTemplate[0] = finger;  // and finger 0, the first id
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 0, 0, &H, 1, 0), direct);
  // A second sub-template is compared by its index, the recall on or off.
  finger->subtemplates[1] = pair->tpl;
  finger->currentSubtemplatesNum = 2;
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 1, 0, &H, 1, 0), direct);
  finger->currentSubtemplatesNum = 1;
  gEnrolledTemplate[0] = nullptr;
  EXPECT_EQ(ZqVerifySubTemplate(nullptr, 0, 9, &H, 1, 0), 0);
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 0, 9, nullptr, 1, 0), 0);
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 1, 9, &H, 1, 0), 0);
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, -1, 9, &H, 1, 0), 0);
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 0, 10, &H, 1, 0), 0);
  finger->validFlg = 0;
  EXPECT_EQ(ZqVerifySubTemplate(&pair->sample, 0, 9, &H, 1, 0), 0);
  gEnrolledTemplate[9] = nullptr;
}

}  // namespace
namespace {

ZqVerifyTrace gLastTrace;
void KeepTrace(const ZqVerifyTrace *t) { gLastTrace = *t; }
// Scores `sample` against `tpl` with the trace hook on, from a cleared
// gLastTrace; the trace of the run is left there.
int TracedVerify(const ST_SubTemplate &sample, const ST_SubTemplate &tpl, ST_FullHMatrix *H,
                 uint8_t recallEn = 1) {
  gZqVerifyTraceHook = KeepTrace;
  gLastTrace = ZqVerifyTrace{};
  const int score = ZqVerifyTwoTemplate(&sample, &tpl, H, recallEn, 0);
  gZqVerifyTraceHook = nullptr;
  return score;
}

// Keypoints of a second press: a 6 x 6 grid over the window, and a block of
// 15 near the middle columns, where the sideways stretch moves them little.
std::vector<std::pair<float, float>> Grid() {
  std::vector<std::pair<float, float>> xy;
  for (int y = 8; y < 96; y += 16)
    for (int x = 8; x < 96; x += 16) xy.emplace_back(float(x), float(y));
  return xy;
}
std::vector<std::pair<float, float>> Middle(int n) {
  std::vector<std::pair<float, float>> xy;
  for (int y = 10; y < 80 && static_cast<int>(xy.size()) < n; y += 14)
    for (int x = 30; x <= 54 && static_cast<int>(xy.size()) < n; x += 12) xy.emplace_back(float(x), float(y));
  return xy;
}
// Middle(14) with its fourth and fifth keypoints, (30, 24) and (42, 24),
// in turn.
std::vector<std::pair<float, float>> MiddleSwapped() {
  std::vector<std::pair<float, float>> xy = Middle(14);
  std::swap(xy[3], xy[4]);
  return xy;
}
// Middle(14) and one more keypoint at (x, y).
std::vector<std::pair<float, float>> MiddleAnd(float x, float y) {
  std::vector<std::pair<float, float>> xy = Middle(14);
  xy.emplace_back(x, y);
  return xy;
}

// A second press that scores in the middle: the registration keeps m0 of
// its inliers (8 .. 14, below the strong count 15), the bin check passes it
// and the recall counts u keypoints landing on the template. Mode 3 adds
// only the area weight's share of u - m0 when u > m0; every other mode
// scores u. The weight is the compared share of the sensor less 0.25:
// 7912 of 9216 pixels give 0.6085.
TEST_F(VerifyTwoTemplateTest, SecondPressScoresItsRecallByMode) {
  std::vector<int> renewed18, renewed20;
  for (int i = 0; i < 20; ++i) (i < 18 ? renewed18 : renewed20).push_back((i * 7) % 36);
  renewed20.insert(renewed20.begin(), renewed18.begin(), renewed18.end());
  struct Case {
    const char *name;
    std::vector<std::pair<float, float>> xy;
    float dx, dy, stretch;  // the press's shift and stretch
    std::vector<int> renewed;
    float nudgeX, nudgeY;  // the first renewed keypoint moved in the sample
    float nudgeOri;  // else 0: its angle, with the template's at 0
    int m0;
    int score[6];  // by algorithm mode 0 .. 5
  };
  const Case cases[] = {
      // 20 of 36 descriptors renewed, 2 px stretch: 30 keypoints in the
      // sample, 14 registered, all 30 recalled; mode 3: 14 + 0.6085 x 16.
      {"stretched press, u = 30", Grid(), 10, -4, 2.0f, renewed20, 0, 0, 0, 14, {30, 30, 30, 23, 30, 30}},
      // Two renewed fewer: 15 registered is the strong count, no recall.
      {"m0 = 15", Grid(), 10, -4, 2.0f, renewed18, 0, 0, 0, 15, {15, 15, 15, 15, 15, 15}},
      {"u == m0", Middle(14), 10, -4, 2.0f, {}, 0, 0, 0, 14, {14, 14, 14, 14, 14, 14}},
      // A keypoint in the first one's column and an earlier one's row is a
      // place of its own.
      {"u == m0, (30, 24) after (42, 24)", MiddleSwapped(), 10, -4, 2.0f, {}, 0, 0, 0, 14,
       {14, 14, 14, 14, 14, 14}},
      // The inlier limit, 6: six registered reach the bin check and (but in
      // mode 3) the recall, five do not.
      {"m0 = 6", Middle(6), 10, -4, 2.0f, {}, 0, 0, 0, 6, {6, 6, 6, 6, 6, 6}},
      {"m0 = 5", Middle(5), 10, -4, 2.0f, {}, 0, 0, 0, 5, {5, 5, 5, 5, 5, 5}},
      // One more recalled than registered: mode 3 adds 0.6085 x 1, truncated.
      {"u == m0 + 1", Middle(15), 10, -4, 2.0f, {7}, 0, 0, 0, 14, {15, 15, 15, 14, 15, 15}},
      // Unstretched, the registration is the exact shift: a keypoint
      // 1.5 px or 0.2 rad off is at the recall's edges.
      {"renewed 1.25 px off", Middle(15), 10, -4, 0.0f, {7}, 1.25f, 0, 0, 14, {15, 15, 15, 14, 15, 15}},
      {"renewed 1.5 px off", Middle(15), 10, -4, 0.0f, {7}, 1.5f, 0, 0, 14, {14, 14, 14, 14, 14, 14}},
      {"renewed 1.5 px lower", Middle(15), 10, -4, 0.0f, {7}, 0, 1.5f, 0, 14, {14, 14, 14, 14, 14, 14}},
      // The sample's keypoint lands on the frame's edges: columns and rows
      // 0 are inside, 96 outside (the template keypoint is within 1 px).
      {"lands at column 95.5", MiddleAnd(95, 40), 10, -4, 0.0f, {14}, 0.5f, 0, 0, 14, {15, 15, 15, 14, 15, 15}},
      {"lands at column 96", MiddleAnd(95, 40), 10, -4, 0.0f, {14}, 1.0f, 0, 0, 14, {14, 14, 14, 14, 14, 14}},
      {"lands at row 0", MiddleAnd(42, 0.5f), 10, -4, 0.0f, {14}, 0, -0.5f, 0, 14, {15, 15, 15, 14, 15, 15}},
      {"lands at row -0.5", MiddleAnd(42, 0.5f), 10, -4, 0.0f, {14}, 0, -1.0f, 0, 14, {14, 14, 14, 14, 14, 14}},
      // Pressed the other way, the sample reaches row 96 and column 0.
      {"lands at column 0", MiddleAnd(0.5f, 40), -10, 4, 0.0f, {14}, -0.5f, 0, 0, 14, {15, 15, 15, 14, 15, 15}},
      {"lands at column -0.5", MiddleAnd(0.5f, 40), -10, 4, 0.0f, {14}, -1.0f, 0, 0, 14, {14, 14, 14, 14, 14, 14}},
      {"lands at row 95.5", MiddleAnd(42, 95), -10, 4, 0.0f, {14}, 0, 0.5f, 0, 14, {15, 15, 15, 14, 15, 15}},
      {"lands at row 96", MiddleAnd(42, 95), -10, 4, 0.0f, {14}, 0, 1.0f, 0, 14, {14, 14, 14, 14, 14, 14}},
      {"renewed 0.2 rad off", Middle(15), 10, -4, 0.0f, {7}, 0, 0, 0.2f, 14, {15, 15, 15, 14, 15, 15}},
      {"renewed 0.25 rad off", Middle(15), 10, -4, 0.0f, {7}, 0, 0, 0.25f, 14, {14, 14, 14, 14, 14, 14}},
  };
  for (const Case &c : cases) {
    for (uint8_t mode = 0; mode <= 5; ++mode) {
      SCOPED_TRACE(::testing::Message() << c.name << ", mode " << int(mode));
      Reset();
      ZqSetAlgoMode(mode);
      zq_test::SecondPress press(c.xy, c.dx, c.dy, c.stretch, c.renewed);
      if (!c.renewed.empty()) {
        // The renewed keypoint keeps its place in the sample's list.
        ST_Feature &f = press.smpFeat[static_cast<size_t>(c.renewed[0])];
        f.x += c.nudgeX;
        f.y += c.nudgeY;
        if (c.nudgeOri != 0.0f) {  // template keypoint at 0, so the angle is exact
          press.tplFeat[static_cast<size_t>(c.renewed[0])].ori = 0.0f;
          f.ori = c.nudgeOri;
        }
      }
      ST_FullHMatrix H{};
      const int score = TracedVerify(press.sample, press.tpl, &H);
      EXPECT_EQ(gLastTrace.inliers, c.m0);
      EXPECT_EQ(gLastTrace.checked, c.m0);
      // Mode 3's bin check recalls only above 7 inliers.
      const int floor = mode == 3 ? 8 : 6;
      EXPECT_EQ(gLastTrace.recallRan, c.m0 >= floor && c.m0 < 15 ? 1 : 0);
      EXPECT_EQ(score, c.score[mode]);
    }
  }
  // A registered pair turned 0.25 rad stays an inlier (the registration
  // tests positions) but is not recalled: u = m0 - 1 = 13, the score in
  // every mode, mode 3 included (its weighted share only adds when u > m0).
  for (uint8_t mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(::testing::Message() << "a turned inlier, mode " << int(mode));
    Reset();
    ZqSetAlgoMode(mode);
    zq_test::SecondPress press(Middle(14), 10, -4, 0.0f, {});
    press.tplFeat[7].ori = 0.0f;  // template keypoint at 0, so the angle is exact
    press.smpFeat[7].ori = 0.25f;
    ST_FullHMatrix H{};
    const int score = TracedVerify(press.sample, press.tpl, &H);
    EXPECT_EQ(gLastTrace.inliers, 14);
    EXPECT_EQ(gLastTrace.recallRan, 1);
    EXPECT_EQ(score, 13);
  }
  // The strong count is 15, or the threshold when that is higher: the
  // press of the "m0 = 15" row is strong at level 23 (threshold 15); at
  // level 24 (threshold 16) it is checked and all 30 of its keypoints are
  // recalled, as in the first row.
  for (uint8_t level : {23, 24}) {
    SCOPED_TRACE(::testing::Message() << "m0 = 15 at level " << int(level));
    Reset();
    ZqSetAlgFarLevel(level);
    zq_test::SecondPress press(Grid(), 10, -4, 2.0f, renewed18);
    ST_FullHMatrix H{};
    EXPECT_EQ(TracedVerify(press.sample, press.tpl, &H), level == 23 ? 15 : 30);
    EXPECT_EQ(gLastTrace.inliers, 15);
    EXPECT_EQ(gLastTrace.recallRan, level == 23 ? 0 : 1);
  }
  // The foreign-body test on, a press near the identity: six registered
  // take its branch (no bin check, no recall), five are refused before it.
  // With the sample's ridges inverted the branch cuts the six to 0; the five
  // never reach it.
  for (bool inverted : {false, true}) {
    for (int n : {6, 5}) {
      SCOPED_TRACE(::testing::Message() << n << " keypoints near the identity"
                                        << (inverted ? ", ridges inverted" : ""));
      Reset();
      ZqSetAlgoMode(1);
      ZqSetForeignBodyTest(1);
      zq_test::SecondPress press(Middle(n), 2, -1, 0.0f, {});
      if (inverted)
        for (uint64_t &w : press.smpBits) w = ~w;
      const bool cut = inverted && n == 6;
      ST_FullHMatrix H{};
      EXPECT_EQ(TracedVerify(press.sample, press.tpl, &H), cut ? 0 : n);
      EXPECT_EQ(gLastTrace.inliers, n);
      EXPECT_EQ(gLastTrace.foreignBodyCut, cut ? 1 : 0);
      EXPECT_EQ(gLastTrace.recallRan, 0);
    }
  }
  // Pairs turned against each other fall into orientation bins of 0.1745
  // rad: the last window holds bins 16 and 17, a half turn (bin 18) is
  // counted but never registered. Orientations out of any keypoint's range
  // (a turn past 3 pi folds to a negative one) or not numbers at all are
  // not binned.
  for (float turn : {17.5f / 5.729578f, 3.14159265f, 10.0f, std::nanf("")}) {
    SCOPED_TRACE(::testing::Message() << "pairs turned by " << turn);
    Reset();
    zq_test::SecondPress press(Middle(10), 10, -4, 0.0f, {});
    for (ST_Feature &f : press.tplFeat) f.ori = 0.0f;
    for (ST_Feature &f : press.smpFeat) f.ori = turn;
    ST_FullHMatrix H{};
    TracedVerify(press.sample, press.tpl, &H);
    const bool binned = turn < 4.0f, registered = turn < 3.1f;  // false for NaN
    EXPECT_EQ(gLastTrace.binnedPairs, binned ? 10 : 0);
    EXPECT_EQ(gLastTrace.largestWindow, registered ? 10 : 0);
    EXPECT_EQ(gLastTrace.windowPairs, registered ? 10 : 0);  // no window registered, none best
    EXPECT_EQ(gLastTrace.inliers, registered ? 10 : 0);
  }
  // A window holds two neighbouring bins, never two bins apart: five pairs
  // turned 0.05 rad (bin 0) and five turned 0.36 rad (bin 2) fill windows
  // of five. A window lists its pairs in the sample's order, whichever bin
  // they lie in: ten pairs turned 0.1 and 0.2 rad in turn (bins 0 and 1)
  // are registered as the same ten all turned 0.1 rad, and the area record
  // keeps their points in the same order.
  const auto turned = [](int kind, ST_QuorvAreaMatchToplogy *area) {
    Reset();
    gQuorvAreaMatchToplogy = area;
    zq_test::SecondPress press(Middle(10), 10, -4, 0.0f, {});
    for (ST_Feature &f : press.tplFeat) f.ori = 0.0f;
    for (size_t i = 0; i < press.smpFeat.size(); ++i)
      press.smpFeat[i].ori = kind == 0 ? 0.1f : kind == 1 ? (i % 2 == 0 ? 0.1f : 0.2f) : (i < 5 ? 0.05f : 0.36f);
    ST_FullHMatrix H{};
    TracedVerify(press.sample, press.tpl, &H);
    gQuorvAreaMatchToplogy = nullptr;
  };
  {
    ST_QuorvAreaMatchToplogy oneBin{}, inTurn{}, apart{};
    turned(0, &oneBin);
    EXPECT_EQ(gLastTrace.inliers, 10);
    turned(1, &inTurn);
    EXPECT_EQ(gLastTrace.largestWindow, 10);
    EXPECT_EQ(gLastTrace.inliers, 10);
    EXPECT_EQ(std::memcmp(inTurn.samplePoints, oneBin.samplePoints, 10 * sizeof(oneBin.samplePoints[0])), 0);
    EXPECT_EQ(std::memcmp(inTurn.tempPoints, oneBin.tempPoints, 10 * sizeof(oneBin.tempPoints[0])), 0);
    turned(2, &apart);
    EXPECT_EQ(gLastTrace.binnedPairs, 10);
    EXPECT_EQ(gLastTrace.largestWindow, 5);
    EXPECT_EQ(gLastTrace.inliers, 5);
  }
  // A later window wins with more inliers than the first window's, even
  // when it holds no more pairs than the first: nine pairs turned 0.05 rad
  // (bin 0), three of them moved apart, register six; eight turned 0.36 rad
  // (bin 2) register all eight.
  {
    SCOPED_TRACE("a later window with more inliers");
    Reset();
    std::vector<std::pair<float, float>> xy;
    for (int i = 0; i < 17; ++i)
      xy.emplace_back(static_cast<float>(10 + 15 * (i % 5)), static_cast<float>(10 + 15 * (i / 5)));
    zq_test::IdentityScene scene(xy, 96);
    const float moved[3][2] = {{20, 0}, {0, 20}, {-9, 13}};
    for (int i = 0; i < 17; ++i) {
      scene.tplFeat[i].ori = 0.0f;
      scene.smpFeat[i].ori = i < 9 ? 0.05f : 0.36f;
      if (i >= 6 && i < 9) {
        scene.smpFeat[i].x += moved[i - 6][0];
        scene.smpFeat[i].y += moved[i - 6][1];
      }
    }
    scene.Rebuild();
    ST_FullHMatrix H{};
    TracedVerify(scene.sample, scene.tpl, &H);
    EXPECT_EQ(gLastTrace.binnedPairs, 17);
    EXPECT_EQ(gLastTrace.largestWindow, 9);
    EXPECT_EQ(gLastTrace.windowPairs, 8);
    EXPECT_EQ(gLastTrace.inliers, 8);
  }
  // The small-sensor registration finds the same fourteen inliers.
  {
    SCOPED_TRACE("small sensor");
    Reset();
    gSensorInfor.smallSensor = 1;
    zq_test::SecondPress press(Middle(14), 10, -4, 0.0f, {});
    ST_FullHMatrix H{};
    TracedVerify(press.sample, press.tpl, &H);
    EXPECT_EQ(gLastTrace.inliers, 14);
    EXPECT_NEAR(H.a02, 10.0f, 0.1f);
    EXPECT_NEAR(H.a12, -4.0f, 0.1f);
  }
  // A pair whose sample keypoint lies on column 0 (or row 0) is left out of
  // the bins; the pairs after it keep their own template keypoints. The
  // first keypoint sits at (10, 40) on the template, (0, 44) in the press.
  for (const auto &first : {std::pair<float, float>{10, 40}, std::pair<float, float>{40, -4}}) {
    SCOPED_TRACE(::testing::Message() << "first keypoint at " << first.first << ", " << first.second);
    Reset();
    std::vector<std::pair<float, float>> xy = Middle(14);
    xy.insert(xy.begin(), first);
    zq_test::SecondPress press(xy, 10, -4, 0.0f, {});
    ASSERT_TRUE(press.smpFeat[0].x == 0.0f || press.smpFeat[0].y == 0.0f);
    press.tplFeat[0].ori = 1.5f;  // the left-out pair's turn is not the next one's
    ST_FullHMatrix H{};
    TracedVerify(press.sample, press.tpl, &H);
    EXPECT_EQ(gLastTrace.descPairs, 15);
    EXPECT_EQ(gLastTrace.binnedPairs, 14);
    EXPECT_EQ(gLastTrace.inliers, 14);
  }
  // A sample keypoint listed twice gives one pair: its second copy, the
  // last of the press, finds the first among the pairs kept (the tenth),
  // by the plain comparison as by the one eight pairs at a time.
  for (int plain : {0, 1}) {
    SCOPED_TRACE(plain ? "a keypoint listed twice, plain" : "a keypoint listed twice, eight at a time");
    Reset();
    zq_test::SecondPress press(Grid(), 10, -4, 0.0f, {});
    const int n = static_cast<int>(press.smpFeat.size());
    ASSERT_GT(n, 16);
    press.smpFeat.push_back(press.smpFeat[9]);
    press.sample = zq_test::SubTemplateOver(&press.smpFeat, n + 1, 0);
    zq_test::AttachImages(&press.sample, &press.smpBits, &press.smpMask);
    ZqVerifyTwoTemplatePlainForTest(plain);
    ST_FullHMatrix H{};
    TracedVerify(press.sample, press.tpl, &H);
    ZqVerifyTwoTemplatePlainForTest(0);
    EXPECT_EQ(gLastTrace.descPairs, n);
  }
  // The recall counts a place once: the renewed keypoint moved onto the
  // first one's place and angle in the press lands on the same template
  // keypoint, and 14 registered score 14, not 15.
  {
    SCOPED_TRACE("renewed keypoint on the first one's place");
    Reset();
    zq_test::SecondPress press(Middle(15), 10, -4, 0.0f, {7});
    press.smpFeat[7].x = press.smpFeat[0].x;
    press.smpFeat[7].y = press.smpFeat[0].y;
    press.smpFeat[7].ori = press.smpFeat[0].ori;
    ST_FullHMatrix H{};
    EXPECT_EQ(TracedVerify(press.sample, press.tpl, &H), 14);
    EXPECT_EQ(gLastTrace.inliers, 14);
    EXPECT_EQ(gLastTrace.recallRan, 1);
  }
  // Sensor type 9, identification: the rescue's list vector carries the
  // area of the hull of the inliers' template keypoints. Registered by a
  // plain shift: nine keypoints on a 24 x 28 rectangle give 672, eight (its
  // corner (54, 38) left out) give 672 - 12 x 14 / 2 = 588.
  for (int n : {9, 8}) {
    const int area = n == 9 ? 672 : 588;
    SCOPED_TRACE(::testing::Message() << "hull of " << n << " inliers");
    Reset();
    ZqSetAlgFarLevel(28);  // t = 20
    ZqSensorTypeSet(9);
    ZqSetClassifierOn(1);
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    zq_test::SecondPress press(Middle(n), 10, -4, 0.0f, {});
    std::vector<ZqRuleVector> seen;
    ZqSetRuleVectorObserverForTest(zq_test::KeepRuleVector, &seen);
    ST_FullHMatrix H{};
    ZqVerifyTwoTemplate(&press.sample, &press.tpl, &H, 1, 0);
    ZqSetRuleVectorObserverForTest(nullptr, nullptr);
    int lists = 0;
    for (const ZqRuleVector &v : seen) {
      if (v.kind != ZQ_RULE_FR_LIST0) continue;
      ++lists;
      EXPECT_EQ(v.vec[0], n);  // inliers
      EXPECT_EQ(v.vec[2], area);
    }
    EXPECT_EQ(lists, 1);
    // Below t with 99 % agreement over 85 % of the sensor, the rescue
    // measures the registered pairs for rule table 7: all of them, at the
    // similarity of identical descriptors.
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.kin2Num), n);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.kin2Avr), 256);
  }
  // The pooled-area record keeps the registration of at most 14 inliers
  // (with more than 0.7 of the compared pixels agreeing), else it is empty.
  for (int n : {14, 15}) {
    SCOPED_TRACE(::testing::Message() << n << " registered, area record");
    Reset();
    ST_QuorvAreaMatchToplogy area{};
    gQuorvAreaMatchToplogy = &area;
    zq_test::SecondPress press(Middle(n), 10, -4, 0.0f, {});
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate(&press.sample, &press.tpl, &H, 1, 0), n);
    gQuorvAreaMatchToplogy = nullptr;
    EXPECT_EQ(static_cast<int>(area.pointNum), n <= 14 ? n : 0);
    if (n > 14) {
      EXPECT_EQ(area.samplePoints[0].x, 0.0f) << "no point kept";
    } else {
      EXPECT_GT(area.lastRatio, 0.7f);
      EXPECT_LE(area.lastRatio, 1.0f) << "a share of the compared pixels";
      EXPECT_GT(area.samplePoints[n - 1].x, 0.0f);  // the inliers' sample points, all kept
      // Each inlier's template point is brought back by the inverse of the
      // registration, a shift by (-10, 4): onto its sample point.
      for (int l = 0; l < n; ++l) {
        EXPECT_NEAR(area.tempPoints[l].x, area.samplePoints[l].x, 0.01f) << l;
        EXPECT_NEAR(area.tempPoints[l].y, area.samplePoints[l].y, 0.01f) << l;
      }
    }
  }
  // It keeps one only above 0.7 agreement: eight pairs at the identity,
  // the sample's bits flipped on its first 2764 pixels, leave 6452 of the
  // 9216 agreeing, 6452 / 9217 = 0.70001, kept; one pixel more, 6451 /
  // 9217 = 0.69990, not.
  for (int flipped : {2764, 2765}) {
    SCOPED_TRACE(::testing::Message() << flipped << " pixels flipped, area record");
    Reset();
    ST_QuorvAreaMatchToplogy area{};
    gQuorvAreaMatchToplogy = &area;
    zq_test::IdentityScene scene(zq_test::Hull100Points(), 96);
    for (int i = 0; i < flipped; ++i) scene.smpBits[i / 64] ^= uint64_t{1} << (i % 64);
    ST_FullHMatrix H{};
    TracedVerify(scene.sample, scene.tpl, &H);
    gQuorvAreaMatchToplogy = nullptr;
    ASSERT_EQ(gLastTrace.uniformSize, 9216 - flipped);
    EXPECT_EQ(static_cast<int>(area.pointNum), flipped == 2764 ? 8 : 0);
  }
  // Under a turned registration too, each inlier's template point is
  // brought back onto its sample point (within the keypoints' 0.1 px).
  {
    SCOPED_TRACE("turned press, area record");
    Reset();
    ST_QuorvAreaMatchToplogy area{};
    gQuorvAreaMatchToplogy = &area;
    SynthPairParams p = Motion(31, 0.15f, 10.0f, 6.0f);
    p.trueCount = 12;
    auto pair = MakeSynthPair(p);
    ST_FullHMatrix H{};
    ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
    gQuorvAreaMatchToplogy = nullptr;
    ASSERT_GE(static_cast<int>(area.pointNum), 6);
    for (int l = 0; l < area.pointNum; ++l) {
      EXPECT_NEAR(area.tempPoints[l].x, area.samplePoints[l].x, 0.3f) << l;
      EXPECT_NEAR(area.tempPoints[l].y, area.samplePoints[l].y, 0.3f) << l;
    }
  }
  // One paired keypoint 1.5 px off sideways: the registration of modes 2
  // to 4 (|dx| + |dy| < 2.5) keeps it, the others' (|dx| and |dy| < 1.2)
  // leave it out, and the recall's 1.5 px does not bring it back.
  for (uint8_t mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(::testing::Message() << "a pair 1.5 px off, mode " << int(mode));
    Reset();
    ZqSetAlgoMode(mode);
    zq_test::SecondPress press(Middle(15), 10, -4, 0.0f, {});
    press.smpFeat[7].x += 1.5f;
    const int want = mode >= 2 && mode <= 4 ? 15 : 14;
    ST_FullHMatrix H{};
    EXPECT_EQ(TracedVerify(press.sample, press.tpl, &H), want);
    EXPECT_EQ(gLastTrace.inliers, want);
  }
  // The sample's ridges inverted: its keypoints register, its image
  // disagrees with the template everywhere. Only a comparison that may
  // recall and registers 15 (the strong count) skips the image check; every
  // other one is checked, and an image that disagrees scores 0.
  const struct {
    int n;
    uint8_t recallEn;
    int score;
  } disagreeing[] = {{15, 1, 15}, {14, 1, 0}, {15, 0, 0}, {14, 0, 0}};
  for (const auto &c : disagreeing) {
    SCOPED_TRACE(::testing::Message() << c.n << " registered, inverted ridges, recallEn "
                                      << int(c.recallEn));
    Reset();
    zq_test::SecondPress press(Middle(c.n), 10, -4, 0.0f, {});
    for (uint64_t &w : press.smpBits) w = ~w;
    ST_FullHMatrix H{};
    EXPECT_EQ(TracedVerify(press.sample, press.tpl, &H, c.recallEn), c.score);
    EXPECT_EQ(gLastTrace.inliers, c.n);
  }
  // The quarters of the compared pixels, in the sample's row order: the
  // first (rows 4 to 26 of the press) holds 1978 of the 7912. With the
  // sample's ridges inverted from row 28 on only that one agrees, and it is
  // the report's largest; inverted above row 27 it is the smallest.
  for (bool upper : {false, true}) {
    SCOPED_TRACE(upper ? "ridges inverted above row 27" : "ridges inverted from row 28");
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    zq_test::SecondPress press(Middle(14), 10, -4, 0.0f, {});
    const size_t from = upper ? 0 : 96 * 28 / 64, to = upper ? 96 * 27 / 64 : press.smpBits.size();
    for (size_t w = from; w < to; ++w) press.smpBits[w] = ~press.smpBits[w];
    ST_FullHMatrix H{};
    ZqVerifyTwoTemplate(&press.sample, &press.tpl, &H, 0, 0);
    const int hi = gQuorvMachInfo.uniformSizeMaxValue, lo = gQuorvMachInfo.uniformSizeMinValue;
    EXPECT_NEAR(hi, 1978, 20);  // but for a few rendered pixels
    EXPECT_LE(lo, upper ? 40 : 20);  // row 26 is inverted up to column 63
    // Four times the largest quarter over the compared pixels and one.
    const float minMaxRatio = gQuorvMachInfo.minMaxRatio;  // a packed record
    EXPECT_FLOAT_EQ(minMaxRatio, static_cast<float>(4 * hi) / 7913.0f);
  }
  // The match report is written by enrolment and identification, not by a
  // plain verification. Five registered are below the inlier limit (6): the
  // report's score is 0 when fewer than 0.72 of the compared pixels agree
  // (ridges inverted), else the inlier count. The quarters' sizes belong to
  // identification; enrolment writes them 0. Fourteen registered are
  // checked against the image, and the report keeps the checked score.
  // The min-max ratio of identification is the largest quarter's agreement
  // over a quarter of the compared pixels: about 1 where the images agree
  // (but for a few rendered pixels), about 0 where they disagree.
  const struct {
    uint32_t action;
    int n;
    bool inverted;
    int score;
    int ransacScore, matchScore;  // 77: left as it was
    bool quarters;
    float minMaxRatio;
  } reports[] = {
      {QUORV_ACTION_ENROLL, 5, false, 5, 5, 5, false, 0.0f},
      {QUORV_ACTION_ENROLL, 5, true, 5, 5, 0, false, 0.0f},
      {QUORV_ACTION_IDENTIFY, 5, false, 5, 5, 5, true, 1.0f},
      {QUORV_ACTION_IDENTIFY, 5, true, 5, 5, 0, true, 0.0f},
      {QUORV_ACTION_IDLE, 5, false, 5, 77, 77, false, 77.0f},
      {QUORV_ACTION_IDENTIFY, 14, true, 0, 14, 0, true, 0.0f},
      {QUORV_ACTION_ENROLL, 14, true, 0, 14, 0, false, 0.0f},
  };
  for (const auto &c : reports) {
    SCOPED_TRACE(::testing::Message() << "report, action " << c.action << ", " << c.n
                                      << (c.inverted ? " registered, inverted" : " registered"));
    Reset();
    gQuorvActionMode = c.action;
    gQuorvMachInfo.ransacScore = 77;
    gQuorvMachInfo.matchScore = 77;
    gQuorvMachInfo.uniformSizeMinValue = 77;
    gQuorvMachInfo.uniformSizeMaxValue = 77;
    gQuorvMachInfo.minMaxRatio = 77.0f;
    zq_test::SecondPress press(Middle(c.n), 10, -4, 0.0f, {});
    if (c.inverted)
      for (uint64_t &w : press.smpBits) w = ~w;
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate(&press.sample, &press.tpl, &H, 0, 0), c.score);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), c.ransacScore);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.matchScore), c.matchScore);
    const float minMaxRatio = gQuorvMachInfo.minMaxRatio;  // a packed record
    EXPECT_NEAR(minMaxRatio, c.minMaxRatio, 0.01f);
    if (c.quarters) {
      EXPECT_GT(static_cast<int>(gQuorvMachInfo.uniformSizeMinValue), 0);
      // Read by value: the report is packed, so its fields may lie unaligned.
      const int lo = gQuorvMachInfo.uniformSizeMinValue, hi = gQuorvMachInfo.uniformSizeMaxValue;
      EXPECT_GE(hi, lo);
    } else if (c.action == QUORV_ACTION_ENROLL) {
      EXPECT_EQ(static_cast<int>(gQuorvMachInfo.uniformSizeMinValue), 0);
      EXPECT_EQ(static_cast<int>(gQuorvMachInfo.uniformSizeMaxValue), 0);
    } else {
      EXPECT_EQ(static_cast<int>(gQuorvMachInfo.uniformSizeMinValue), 77);
    }
  }
}

}  // namespace
namespace {

// The pair record's overlap share is the compared pixels (both masks set,
// mapped inside the frame) in whole percents of the sensor's 9216 pixels
// + 1: 9125 are 99 %, 9124 are 98 %. A comparison that registers nothing
// is checked against the images only at a level whose threshold is 0
// (level 3), under the caller's transform and with the masks: 48 valid
// columns of the sample are 4608 pixels; at level 4 (threshold 1) it is
// refused before any image is compared. With binarised-image enhancement
// the frame loses two pixels on each side: 92 x 92 = 8464 pixels are
// compared at the identity, 8464 * 100 / 9217 = 91 %. On an 80 x 64
// sensor, under the caller's transform one column to the right, the images
// all bright, 79 x 64 = 5056 pixels are compared by the bin check (the
// share, taken before it, stays 0). The sample's pixels are the ones
// mapped: with its 48 valid columns moved one column right onto the
// template's, all 48 x 96 = 4608 land on valid template pixels.
TEST_F(VerifyTwoTemplateTest, ComparedPixelsAreCountedUnderBothMasks) {
  const struct {
    int maskCols, cleared;  // valid columns of the sample, then pixels cleared from the first
    bool paired;            // descriptors shared, else the template's renewed
    uint8_t level;
    int overlap, overlapPct;
    const char *binCheck;  // the bin check's line, nullptr: not run
    uint8_t enhance = 0;
    int16_t cols = 96, rows = 96;
    float shift = 0.0f;  // the caller's transform moves this many columns right
  } cases[] = {
      {96, 91, true, 14, 9125, 99,
       "ZqVerifyTwoTemplate...after BinCheck, m = 8, uniformSize = 9125, overLapSize[0] = 9125"},
      {96, 92, true, 14, 9124, 98,
       "ZqVerifyTwoTemplate...after BinCheck, m = 8, uniformSize = 9124, overLapSize[0] = 9124"},
      {48, 0, false, 3, 4608, 0,
       "ZqVerifyTwoTemplate...after BinCheck, m = 0, uniformSize = 4608, overLapSize[0] = 4608"},
      {48, 0, false, 4, 0, 0, nullptr},
      {96, 0, true, 14, 8464, 91,
       "ZqVerifyTwoTemplate...after BinCheck, m = 8, uniformSize = 8464, overLapSize[0] = 8464", 1},
      {96, 0, false, 3, 5056, 0,
       "ZqVerifyTwoTemplate...after BinCheck, m = 0, uniformSize = 5056, overLapSize[0] = 5056", 0,
       80, 64, 1.0f},
      {48, 0, false, 3, 4608, 0,
       "ZqVerifyTwoTemplate...after BinCheck, m = 0, uniformSize = 4608, overLapSize[0] = 4608", 0,
       96, 96, 1.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maskCols << " columns less " << c.cleared
                                      << (c.paired ? ", paired" : ", unpaired") << ", level "
                                      << int(c.level) << ", enhancement " << int(c.enhance));
    Reset();
    ZqSetAlgFarLevel(c.level);
    ZqSetBinImageEnhance(c.enhance);
    ZqSetSensorColRow(c.cols, c.rows);
    zq_test::IdentityScene scene(zq_test::Hull100Points(), c.maskCols);
    if (c.shift != 0.0f)
      for (auto *bits : {&scene.smpBits, &scene.tplBits}) std::fill(bits->begin(), bits->end(), ~uint64_t{0});
    for (int i = 0; i < c.cleared; ++i) scene.smpMask[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
    if (!c.paired) {
      fingers::Rng rng(77);
      for (ST_Feature &f : scene.tplFeat)
        for (uint32_t &w : f.descr) w = static_cast<uint32_t>(rng.Next());
    }
    gZqVerifyTraceHook = KeepTrace;
    gLastTrace = ZqVerifyTrace{};
    ST_FullHMatrix H{1.0f, 0.0f, c.shift, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::vector<std::string> binCheck;
    {
      testing_support::LibLogCapture log;
      ZqVerifyTwoTemplate(&scene.sample, &scene.tpl, &H, 1, 0);
      for (const std::string &m : log.Messages())
        if (m.find("after BinCheck") != std::string::npos) binCheck.push_back(m);
    }
    gZqVerifyTraceHook = nullptr;
    // The bin check logs the pixels it compared, the overlap itself.
    EXPECT_EQ(binCheck, c.binCheck != nullptr ? std::vector<std::string>{c.binCheck}
                                              : std::vector<std::string>{});
    EXPECT_EQ(gLastTrace.inliers, c.paired ? 8 : 0);
    EXPECT_EQ(gLastTrace.overlap, c.overlap);
    EXPECT_EQ(gLastTrace.uniformSize, c.overlap) << "identical images agree everywhere";
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapPct), c.overlapPct);
    ZqSetSensorColRow(96, 96);
  }
  // The foreign-body test compares every pixel mapped inside, masks or not:
  // the sample's bits inverted outside its 48 valid columns cut a press at
  // the identity to 0; with the test off the masks hide them.
  for (uint8_t test : {1, 0}) {
    SCOPED_TRACE(::testing::Message() << "foreign-body test " << int(test));
    Reset();
    ZqSetAlgFarLevel(14);
    ZqSetForeignBodyTest(test);
    zq_test::IdentityScene scene(zq_test::Hull100Points(), 48);
    for (int y = 0; y < 96; ++y)
      for (int x = 48; x < 96; ++x) scene.smpBits[(y * 96 + x) / 64] ^= uint64_t{1} << ((y * 96 + x) % 64);
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate(&scene.sample, &scene.tpl, &H, 1, 0), test ? 0 : 8);
  }
}

// The inlier limit is 5 on a 56 x 56 sensor and 6 on every other one, also
// on one of 56 rows or 56 columns alone: five registered pairs of a press
// at the identity are checked against the images and recalled only on the
// 56 x 56 sensor; six are on the usual one. A threshold below the limit
// takes its place: five pairs reach a threshold of 5 (level 11) and are
// recalled on the usual sensor too, but not a threshold of 6 (level 13).
TEST_F(VerifyTwoTemplateTest, InlierLimitIsFiveOnA56By56Sensor) {
  const struct {
    int16_t cols, rows;
    size_t n;
    int recallRan;
    uint8_t level = 14;  // t = 7, above either limit
  } cases[] = {{56, 56, 5, 1},     {96, 56, 5, 0},     {56, 96, 5, 0},
               {96, 96, 6, 1},     {96, 96, 5, 1, 11}, {96, 96, 5, 0, 13},
               {80, 64, 5, 1, 11}, {80, 64, 5, 0, 13}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << " x " << c.rows << ", " << c.n
                                      << " pairs, level " << int(c.level));
    Reset();
    ZqSetAlgFarLevel(c.level);
    ZqSetSensorColRow(c.cols, c.rows);
    std::vector<std::pair<float, float>> xy = zq_test::Hull100Points();
    xy.resize(c.n);
    zq_test::IdentityScene scene(xy, 96);
    ST_FullHMatrix H{};
    TracedVerify(scene.sample, scene.tpl, &H);
    EXPECT_EQ(gLastTrace.inliers, static_cast<int>(c.n));
    EXPECT_EQ(gLastTrace.recallRan, c.recallRan);
  }
  ZqSetSensorColRow(96, 96);
}

// The foreign-body test maps the sensor's own grid, its columns by its
// rows: a press at the identity whose ridges disagree everywhere is near
// the identity and cut on 80 x 64 and 96 x 56 alike, plain or eight pixels
// at a time. The sample moved 2 columns right maps the grid's columns 2 to
// 86 of 87 inside: the last 7, past the last group of eight, count as much
// as the others. Moved 5 rows down as well, 85 x 59 of 87 x 64 pixels
// (90.07 %) are still near the identity, and 85 x 58 (88.5 %) are not.
// Moved half a column and 4.5 rows, column 0 maps to -0.5, outside, and
// the first group of eight starts there: 86 x 59 (91.1 %) are near the
// identity, and one row more off, 86 x 58 (89.6 %), not. So each of the
// first group's eight columns in turn is the first inside: on 71 x 71 (90 %
// is 4536.9 pixels) moved i + 0.5 columns and k rows off, (70 - i) x
// (71 - k) pixels stay inside, 4544 to 4556 with i + k = 6, near the
// identity, and 4480 to 4489 with i + k = 7, not; on 96 x 96 (8294.4)
// moved 7.5 columns, 88 x 95 = 8360 are near and 88 x 94 = 8272 not.
TEST_F(VerifyTwoTemplateTest, ForeignBodyGridIsTheSensorsColumnsByRows) {
  const struct {
    int16_t cols, rows;
    float dx, dy;  // sample keypoints moved right and down
    int cut;
  } cases[] = {{80, 64, 0, 0, 1}, {96, 56, 0, 0, 1}, {87, 64, 2, 0, 1}, {87, 64, 2, 5, 1},
               {87, 64, 2, 6, 0}, {87, 64, 0.5f, 4.5f, 1}, {87, 64, 0.5f, 5.5f, 0},
               {71, 71, 0.5f, 5.5f, 1}, {71, 71, 0.5f, 6.5f, 0}, {71, 71, 1.5f, 4.5f, 1},
               {71, 71, 1.5f, 5.5f, 0}, {71, 71, 2.5f, 3.5f, 1}, {71, 71, 2.5f, 4.5f, 0},
               {71, 71, 3.5f, 2.5f, 1}, {71, 71, 3.5f, 3.5f, 0}, {71, 71, 4.5f, 1.5f, 1},
               {71, 71, 4.5f, 2.5f, 0}, {71, 71, 5.5f, 0.5f, 1}, {71, 71, 5.5f, 1.5f, 0},
               {71, 71, 6.5f, 0, 1},    {71, 71, 6.5f, 0.5f, 0}, {96, 96, 7.5f, 0.5f, 1},
               {96, 96, 7.5f, 1.5f, 0}};
  for (int plain : {0, 1}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(::testing::Message() << c.cols << " x " << c.rows << ", moved " << c.dx << ", "
                                        << c.dy << (plain ? ", plain" : ""));
      Reset();
      ZqSetAlgFarLevel(14);
      ZqSetForeignBodyTest(1);
      ZqSetSensorColRow(c.cols, c.rows);
      ZqVerifyTwoTemplatePlainForTest(plain);
      zq_test::IdentityScene scene(zq_test::Hull100Points(), 96);
      for (ST_Feature &f : scene.smpFeat) {
        f.x += c.dx;
        f.y += c.dy;
      }
      scene.Rebuild();
      for (uint64_t &w : scene.smpBits) w = ~w;
      ST_FullHMatrix H{};
      const int score = TracedVerify(scene.sample, scene.tpl, &H);
      ZqVerifyTwoTemplatePlainForTest(0);
      EXPECT_EQ(gLastTrace.inliers, 8);
      EXPECT_EQ(gLastTrace.foreignBodyCut, c.cut);
      if (c.cut) {
        EXPECT_EQ(score, 0);
      }
      EXPECT_NEAR(H.a02, -c.dx, 1e-3f);
      EXPECT_NEAR(H.a12, -c.dy, 1e-3f);
    }
  }
}

// The recall counts a sample keypoint when it lands inside the sensor's
// columns and rows, once, however many template keypoints lie within its
// 1.5 px. A press at the identity whose ten keypoints all register (images
// identical, so the bin check lets the recall run): on a sensor that is not
// square, keypoints past the last row are not recalled, and keypoints past
// the rows' count but inside the columns are.
TEST_F(VerifyTwoTemplateTest, RecallCountsKeypointsInsideTheSensorOnce) {
  using Points = std::vector<std::pair<float, float>>;
  // 80 x 64 (the default sensor): six inside 64 x 64, three in columns
  // 64-79 above row 64, one in rows 64-79 left of column 64.
  const Points wide = {{10, 10}, {30, 10}, {50, 10}, {10, 40}, {30, 40},
                       {50, 40}, {70, 10}, {70, 30}, {74, 50}, {30, 70}};
  // 96 x 56: five inside 56 x 56, three in columns 56-95, two in rows 56-95.
  const Points flat = {{10, 10}, {30, 10}, {45, 30}, {10, 45}, {30, 45},
                       {60, 10}, {80, 30}, {90, 50}, {20, 60}, {40, 80}};
  const struct {
    const char *name;
    int16_t cols, rows;
    const Points &xy;
    Points twins;  // more template keypoints (random descriptors, same angle)
    int score;
  } cases[] = {
      {"80 x 64", 80, 64, wide, {}, 6 + 3},
      {"96 x 56", 96, 56, flat, {}, 5 + 3},
      {"96 x 96", 96, 96, wide, {}, 10},
      // A second template keypoint 0.5 px from the first one's place adds
      // nothing.
      {"80 x 64, a template keypoint 0.5 px from another", 80, 64, wide, {{10.5f, 10}}, 9},
      {"96 x 96, a template keypoint 0.5 px from another", 96, 96, wide, {{10.5f, 10}}, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    ZqSetAlgFarLevel(14);  // t = 7: ten inliers are below the strong count 15
    ZqSetSensorColRow(c.cols, c.rows);
    zq_test::IdentityScene scene(c.xy, 96);
    fingers::Rng rng(5);
    for (const auto &p : c.twins) {
      ST_Feature f = scene.tplFeat[0];
      f.x = p.first;
      f.y = p.second;
      for (uint32_t &w : f.descr) w = static_cast<uint32_t>(rng.Next());
      scene.tplFeat.push_back(f);
    }
    scene.Rebuild();
    ST_FullHMatrix H{};
    EXPECT_EQ(TracedVerify(scene.sample, scene.tpl, &H), c.score);
    EXPECT_EQ(gLastTrace.inliers, 10);
    EXPECT_EQ(gLastTrace.recallRan, 1);
  }
}

// The false-accept classifier measures a comparison (the overlap height
// among others) only when the score reaches the threshold t and the
// registration kept at most 14 inliers. Type 2 has no rule table, so the
// score is left as it is. Recall off: the score is the inlier count.
TEST_F(VerifyTwoTemplateTest, ClassifierMeasuresScoresAtTheThresholdWithFewInliers) {
  struct Case {
    int n;             // keypoints of the press, all registered
    uint8_t farLevel;  // 22: t = 14, 23: t = 15, 15: t = 8
    bool measured;
  };
  const Case cases[] = {{14, 22, true}, {14, 23, false}, {14, 15, true}, {15, 15, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " keypoints, level " << int(c.farLevel));
    zq_test::ResetAlgorithmState();
    ZqSensorTypeSet(2);
    ZqSetClassifierOn(1);
    ZqSetAlgFarLevel(c.farLevel);
    zq_test::SecondPress press(Middle(c.n), 10, -4, 0.0f, {});
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate(&press.sample, &press.tpl, &H, 0, 0), c.n);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.ransacNum), c.n);
    if (c.measured) {
      EXPECT_GT(static_cast<int>(gMatchInfoTwo.overlapHeight), 0);
    } else {
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapHeight), 0);
    }
  }
}

// A cut of the false-accept classifier (sensor type 9, table 1) leaves a
// score of 1, below every threshold but the lowest. The press: six keypoints
// registered under a shift of (d, d), twenty more sample keypoints with no
// partner (recurrence 6 of 26: 22 %), qualities 90, and the sample's bits
// flipped at random so the uniform share falls. Table 1's first row cuts at
// 6 inliers or fewer, overlap 24 % or less and uniform share 88 % or less:
// a shift of 50 overlaps 22 %, of 40 34 %; 3 flips in 32 leave a share of
// 89 %, 4 in 32 85 %.
TEST_F(VerifyTwoTemplateTest, AClassifierCutScoresOne) {
  const struct {
    int shift, flips;
    int score, classifier;
    int pixels, width;  // compared pixels; their mean width, pixels / row span
  } rows[] = {{50, 4, 1, ZQ_CLS_CUT, 2116, 47},
              {50, 3, 6, ZQ_CLS_NO_ROW, 2116, 47},
              {40, 4, 6, ZQ_CLS_NO_ROW, 3136, 57}};
  for (const auto &row : rows) {
    SCOPED_TRACE(::testing::Message() << "shift " << row.shift << ", flips " << row.flips);
    zq_test::ResetAlgorithmState();
    ZqSensorTypeSet(9);
    ZqSetClassifierOn(1);
    ZqSetAlgFarLevel(13);  // t = 6
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    const auto noisy = zq_test::NoisyShiftedPress(row.shift, row.flips);
    zq_test::SecondPress &press = *noisy;
    const int32_t refused = GetNumRefusedByClassifier();
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate(&press.sample, &press.tpl, &H, 0, 0), row.score);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.ransacNum), 6);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recurPct), 22);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.classifierRet), row.classifier);
    EXPECT_EQ(GetNumRefusedByClassifier() - refused, row.classifier == ZQ_CLS_CUT ? 1 : 0);
    // The measurements the classifier read: the compared pixels (the
    // windows overlap 46 x 46 at a shift of 50, 56 x 56 at 40), the span
    // of their rows (last minus first) and the mean width over it.
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapSize), row.pixels);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapHeight), row.shift == 50 ? 45 : 55);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapWidth), row.width);
  }
}

}  // namespace
namespace {

// One sample keypoint against two template keypoints whose descriptors
// differ from its own in disjoint bits: similarities best and second. The
// pair is kept when second < best - margin, the margin by best / 32 and
// mode: 176 (row 5) needs 6 in modes 0, 1 and 5 and 2 in modes 2 to 4;
// 200 (row 6) needs 3 in mode 0 and 2 in the others.
TEST_F(VerifyTwoTemplateTest, SecondBestMarginsByMode) {
  struct Case {
    int best, second;
    int kept[6];  // pairs kept by mode 0 .. 5
  };
  const Case cases[] = {
      {176, 172, {0, 0, 1, 1, 1, 0}},
      {176, 169, {1, 1, 1, 1, 1, 1}},
      // Each margin of the band held from both sides: 6 (170 dropped, 169
      // kept above) and 2 (173 kept, 174 dropped).
      {176, 170, {0, 0, 1, 1, 1, 0}},
      {176, 173, {0, 0, 1, 1, 1, 0}},
      {176, 174, {0, 0, 0, 0, 0, 0}},
      {200, 197, {0, 1, 1, 1, 1, 1}},
      {200, 198, {0, 0, 0, 0, 1, 0}},  // mode 4 keeps any best above 189 less 1
      {200, 199, {0, 0, 0, 0, 0, 0}},
      // The margin belongs to the best score's band of 32, not the
      // second's: a best of 192 needs a second at least 4 below in mode 0
      // and 3 below in the others, a best of 224 at least 3 below in modes
      // 0, 1 and 5 and 2 below in 2 to 4, although each second lies in the
      // band below, whose margins are wider.
      {192, 188, {1, 1, 1, 1, 1, 1}},
      {192, 189, {0, 1, 1, 1, 1, 1}},
      {224, 221, {1, 1, 1, 1, 1, 1}},
      {224, 222, {0, 0, 1, 1, 1, 0}},
      {224, 223, {0, 0, 0, 0, 1, 0}},  // modes 2 and 3 need 1 below, mode 4 keeps any
      // The least best kept is 160, whatever the margin.
      {159, 150, {0, 0, 0, 0, 0, 0}},
      {160, 150, {1, 1, 1, 1, 1, 1}},
      // Mode 4's own rule: best above 189 and second below best - 1, or
      // best above 220 whatever the second.
      {189, 187, {0, 0, 0, 0, 0, 0}},
      {190, 188, {0, 0, 0, 0, 1, 0}},
      {220, 219, {0, 0, 0, 0, 0, 0}},
      {221, 220, {0, 0, 0, 0, 1, 0}},
      // An identical descriptor (best 256, a band of its own) needs a
      // second only 1 below in every mode; one equal to it keeps the pair
      // in mode 4 alone.
      {256, 254, {1, 1, 1, 1, 1, 1}},
      {256, 255, {0, 0, 0, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    for (uint8_t mode = 0; mode <= 5; ++mode) {
      SCOPED_TRACE(::testing::Message() << c.best << "/" << c.second << ", mode " << int(mode));
      Reset();
      ZqSetAlgoMode(mode);
      fingers::Rng rng(5);
      ST_Feature smp{};
      smp.x = 40.0f;
      smp.y = 30.0f;
      for (uint32_t &w : smp.descr) w = static_cast<uint32_t>(rng.Next());
      ST_Feature near = smp, far = smp;
      far.x = 60.0f;
      // Bits [0, 256 - best) flipped in one, the next 256 - second in the other.
      const int a = 256 - c.best, b = 256 - c.second;
      for (int k = 0; k < a; ++k) near.descr[k / 32] ^= 1u << (k % 32);
      for (int k = a; k < a + b; ++k) far.descr[k / 32] ^= 1u << (k % 32);
      std::vector<ST_Feature> smpFeat = {smp}, tplFeat = {near, far};
      std::vector<uint64_t> smpBits, tplBits;
      std::vector<uint8_t> smpMask, tplMask;
      ST_SubTemplate sample = zq_test::SubTemplateOver(&smpFeat, 1, 0);
      ST_SubTemplate tpl = zq_test::SubTemplateOver(&tplFeat, 2, 0);
      zq_test::AttachImages(&sample, &smpBits, &smpMask);
      zq_test::AttachImages(&tpl, &tplBits, &tplMask);
      ASSERT_EQ(ZqCalcDescSim(&smp, &near), static_cast<uint32_t>(c.best));
      ASSERT_EQ(ZqCalcDescSim(&smp, &far), static_cast<uint32_t>(c.second));
      gZqVerifyTraceHook = KeepTrace;
      ST_FullHMatrix H{};
      gLastTrace = ZqVerifyTrace{};
      ZqVerifyTwoTemplate(&sample, &tpl, &H, 1, 0);
      gZqVerifyTraceHook = nullptr;
      EXPECT_EQ(gLastTrace.descPairs, c.kept[mode]);
    }
  }
  // A pair is dropped only when all four of its coordinates repeat a kept
  // one. Sample side: keypoints at (40, 30) twice, (40, 50) and (60, 30),
  // all with descriptor D, pair with the template's only keypoint. Template
  // side: three sample keypoints at (40, 30) with D, D' and D'' (D with
  // words 0 or 1 inverted) pair with template keypoints D at (40, 30), D' at
  // (60, 30) and D'' at (40, 50). Three pairs are kept in each, on the plain
  // path as on the vector one.
  fingers::Rng rng(5);
  ST_Feature d{};
  for (uint32_t &w : d.descr) w = static_cast<uint32_t>(rng.Next());
  const auto at = [&d](float x, float y, int inverted) {
    ST_Feature f = d;
    f.x = x;
    f.y = y;
    if (inverted >= 0) f.descr[inverted] = ~f.descr[inverted];
    return f;
  };
  const struct {
    const char *name;
    std::vector<ST_Feature> smp, tpl;
  } scenes[] = {
      {"sample side", {at(40, 30, -1), at(40, 30, -1), at(40, 50, -1), at(60, 30, -1)}, {at(40, 30, -1)}},
      {"template side", {at(40, 30, -1), at(40, 30, 0), at(40, 30, 1)},
       {at(40, 30, -1), at(60, 30, 0), at(40, 50, 1)}},
  };
  for (const auto &sc : scenes) {
    for (int plain : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << sc.name << (plain ? ", plain" : ", vector"));
      Reset();
      std::vector<ST_Feature> smpFeat = sc.smp, tplFeat = sc.tpl;
      std::vector<uint64_t> smpBits, tplBits;
      std::vector<uint8_t> smpMask, tplMask;
      ST_SubTemplate sample = zq_test::SubTemplateOver(&smpFeat, static_cast<int>(smpFeat.size()), 0);
      ST_SubTemplate tpl = zq_test::SubTemplateOver(&tplFeat, static_cast<int>(tplFeat.size()), 0);
      zq_test::AttachImages(&sample, &smpBits, &smpMask);
      zq_test::AttachImages(&tpl, &tplBits, &tplMask);
      ZqVerifyTwoTemplatePlainForTest(plain);
      gZqVerifyTraceHook = KeepTrace;
      ST_FullHMatrix H{};
      gLastTrace = ZqVerifyTrace{};
      ZqVerifyTwoTemplate(&sample, &tpl, &H, 1, 0);
      gZqVerifyTraceHook = nullptr;
      ZqVerifyTwoTemplatePlainForTest(0);
      EXPECT_EQ(gLastTrace.descPairs, 3);
    }
  }
}

}  // namespace
