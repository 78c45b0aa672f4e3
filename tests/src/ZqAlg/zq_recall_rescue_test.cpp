// The measurements of the recall rescue on constructed pairs and images,
// the bound of its recall list, and when the scorer runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqRecallRescue.h"
#include "src/ZqAlg/ZqRuleVectors.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqAlgMode.h"
#include "src/enhance/ZqFastAtan2.h"
#include "src/features/ZqFeature.h"
#include "src/image/ZqMemoryManager.h"
#include "zq_synth_keypoints.h"
#include "zq_alg_state.h"
#include "zq_rule_observer.h"

namespace {

const ST_FullHMatrix kShift = {1, 0, 5, 0, 1, -3, 0, 0, 1, 0};  // x + 5, y - 3

ST_MatchPoint Pt(float x, float y, uint16_t sim = 0) { return ST_MatchPoint{x, y, 0.0f, 0, sim}; }

TEST(RecallRescueTest, Kin2CountsPairsConsistentWithTheTransform) {
  // L1 distances after the shift: 0, 7.9, 8 (not below 8), 20.
  const ST_MatchPoint smp[] = {Pt(10, 10, 200), Pt(20, 20, 181), Pt(30, 30, 170), Pt(40, 40, 250)};
  const ST_MatchPoint tpl[] = {Pt(15, 7), Pt(29.9f, 17), Pt(43, 27), Pt(65, 37)};
  int32_t num = -1, avr = -1;
  getKin2AndMatchNum1AvrKin2(tpl, smp, 4, &kShift, &num, &avr);
  EXPECT_EQ(num, 2);
  EXPECT_EQ(avr, 190);  // 381 / 2, truncated
  getKin2AndMatchNum1AvrKin2(tpl, smp, 1, &kShift, &num, &avr);
  EXPECT_EQ(num, 1);
  EXPECT_EQ(avr, 200);
  getKin2AndMatchNum1AvrKin2(tpl, smp, 0, &kShift, &num, &avr);
  EXPECT_EQ(num, 0);
  EXPECT_EQ(avr, 0);
  // Each pair is judged on its own points, after one that is not counted.
  const ST_MatchPoint smpLate[] = {smp[2], smp[0]}, tplLate[] = {tpl[2], tpl[0]};
  getKin2AndMatchNum1AvrKin2(tplLate, smpLate, 2, &kShift, &num, &avr);
  EXPECT_EQ(num, 1);
  EXPECT_EQ(avr, 200);
  // A missing input or output writes nothing.
  for (int nulled = 0; nulled < 5; ++nulled) {
    num = avr = -5;
    getKin2AndMatchNum1AvrKin2(nulled == 0 ? nullptr : tpl, nulled == 1 ? nullptr : smp, 4,
                               nulled == 2 ? nullptr : &kShift, nulled == 3 ? nullptr : &num,
                               nulled == 4 ? nullptr : &avr);
    EXPECT_EQ(num, -5) << nulled;
    EXPECT_EQ(avr, -5) << nulled;
  }
}

TEST(RecallRescueTest, InlierMeanSkipsIndexesPastTheCopy) {
  std::vector<ST_MatchPoint> smp(ZQ_RESCUE_PAIRS, Pt(1, 1, 100));
  smp[3].sim = 201;
  const uint16_t idx[] = {0, 3, 170, 60000};
  int32_t out = -1;
  EXPECT_EQ(getMatchNum1Avr(smp.data(), 4, idx, &out), 150);  // 301 / 2, truncated
  EXPECT_EQ(out, 150);
  // The indexes point into the copy, not into the inliers: entry 3 of the
  // copy counts for the second of two inliers.
  EXPECT_EQ(getMatchNum1Avr(smp.data(), 2, idx, &out), 150);
  EXPECT_EQ(getMatchNum1Avr(smp.data(), 0, idx, &out), 0);
  EXPECT_EQ(getMatchNum1Avr(nullptr, 4, idx, nullptr), 0);
  out = -1;
  EXPECT_EQ(getMatchNum1Avr(smp.data(), 4, nullptr, &out), 0) << "no indexes, no inliers";
  EXPECT_EQ(out, 0);
}

// A sample against itself: every keypoint has its own twin, so each one
// not yet listed is recalled with similarity 256.
TEST(RecallRescueTest, RecallAppendsNewKeypointsAndStopsAtTheCopyBound) {
  zq_test::SynthPairParams p;
  p.seed = 2;
  auto pair = zq_test::MakeSynthPair(p);
  const ST_SubTemplate &s = pair->sample;
  const int n = s.nFeatureNum[0] + s.nFeatureNum[1];
  const ST_FullHMatrix id = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const ST_MatchPoint sentinel = Pt(-7, -7, 7);
  {
    // Two keypoints listed already: the rest is recalled.
    std::vector<ST_MatchPoint> list(ZQ_RESCUE_PAIRS + 1, sentinel);
    list[0] = Pt(s.pTemplateFeature[0].x, s.pTemplateFeature[0].y);
    list[1] = Pt(s.pTemplateFeature[5].x, s.pTemplateFeature[5].y);
    int32_t num = -1, avr = -1, strong = -1;
    getMatchNumRecall(&s, &s, 2, list.data(), &id, 96, 96, &num, &avr, &strong);
    EXPECT_EQ(num, n - 2);
    EXPECT_EQ(avr, 256);
    EXPECT_EQ(strong, n - 2);
    EXPECT_EQ(list[2].x, s.pTemplateFeature[1].x);
  }
  {
    // A sample keypoint within reach of two template keypoints is recalled
    // once, with the first of them.
    std::vector<ST_Feature> sf(1), tf(2);
    sf[0] = ST_Feature{40, 40, 0.0f, {}};
    tf[0] = tf[1] = sf[0];
    tf[1].x = 41.0f;
    for (int b = 0; b < 66; ++b) ZqFeatureSetDescrBit(&tf[0], static_cast<uint32_t>(b * 3), 1);
    const ST_SubTemplate one = zq_test::SubTemplateOver(&sf, 1, 0);
    const ST_SubTemplate two = zq_test::SubTemplateOver(&tf, 2, 0);
    std::vector<ST_MatchPoint> list(ZQ_RESCUE_PAIRS + 1, sentinel);
    int32_t num = -1, avr = -1, strong = -1;
    getMatchNumRecall(&one, &two, 0, list.data(), &id, 96, 96, &num, &avr, &strong);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(avr, 190);  // 66 bits off the first
    EXPECT_EQ(strong, 0);
    EXPECT_EQ(list[1].x, sentinel.x);
  }
  {
    // 168 entries listed: room for two more, the last slot never written.
    std::vector<ST_MatchPoint> list(ZQ_RESCUE_PAIRS + 1, sentinel);
    for (int i = 0; i < 168; ++i) list[i] = Pt(-1, -1);
    int32_t num = -1, avr = -1, strong = -1;
    getMatchNumRecall(&s, &s, 168, list.data(), &id, 96, 96, &num, &avr, &strong);
    EXPECT_EQ(num, 2);
    EXPECT_EQ(list[ZQ_RESCUE_PAIRS].x, sentinel.x);
  }
  {
    // A sample that counts one group is recalled over that group only; one
    // that counts none, not at all.
    ASSERT_GT(s.nFeatureNum[1], 0);
    for (uint8_t groups : {1, 0}) {
      ST_SubTemplate one = s;
      one.classNum = groups;
      std::vector<ST_MatchPoint> list(ZQ_RESCUE_PAIRS + 1, sentinel);
      int32_t num = -1, avr = -1, strong = -1;
      getMatchNumRecall(&one, &s, 0, list.data(), &id, 96, 96, &num, &avr, &strong);
      EXPECT_EQ(num, groups == 1 ? s.nFeatureNum[0] : 0);
    }
    // A record that claims three groups is recalled over two: the keypoints
    // stored past its counted one (twins of the template's second group)
    // are not looked at.
    std::vector<ST_Feature> sf(4), tf(3);
    const float at[][2] = {{40, 40}, {60, 60}, {20, 20}, {80, 20}};
    for (size_t i = 0; i < sf.size(); ++i) sf[i] = ST_Feature{at[i][0], at[i][1], 0.0f, {}};
    for (size_t i = 0; i < tf.size(); ++i) tf[i] = sf[i];
    ST_SubTemplate three = zq_test::SubTemplateOver(&sf, 1, 0);
    three.classNum = 3;
    const ST_SubTemplate t = zq_test::SubTemplateOver(&tf, 1, 2);
    std::vector<ST_MatchPoint> list(ZQ_RESCUE_PAIRS + 1, sentinel);
    int32_t num = -1, avr = -1, strong = -1;
    getMatchNumRecall(&three, &t, 0, list.data(), &id, 96, 96, &num, &avr, &strong);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(list[1].x, sentinel.x);
  }
  {
    // A missing input, output or feature array recalls nothing and writes
    // nothing.
    ST_SubTemplate bare = s;
    bare.pTemplateFeature = nullptr;
    for (int nulled = 0; nulled < 9; ++nulled) {
      std::vector<ST_MatchPoint> list(ZQ_RESCUE_PAIRS + 1, sentinel);
      int32_t num = -5, avr = -5, strong = -5;
      getMatchNumRecall(nulled == 0 ? nullptr : nulled == 7 ? &bare : &s,
                        nulled == 1 ? nullptr : nulled == 8 ? &bare : &s, 0,
                        nulled == 2 ? nullptr : list.data(), nulled == 3 ? nullptr : &id, 96, 96,
                        nulled == 4 ? nullptr : &num, nulled == 5 ? nullptr : &avr,
                        nulled == 6 ? nullptr : &strong);
      EXPECT_EQ(num, -5) << nulled;
      EXPECT_EQ(avr, -5) << nulled;
      EXPECT_EQ(strong, -5) << nulled;
      EXPECT_EQ(list[0].x, sentinel.x) << nulled;
    }
  }
}

// One sample keypoint against one template keypoint under the identity:
// recalled only inside the frame, within 2.5 px on each axis and 0.4 rad.
TEST(RecallRescueTest, RecallTakesAKeypointOnlyInsideEachBound) {
  struct Case {
    const char *what;
    float sx, sy, sori;  // sample keypoint
    float tx, ty, tori;  // template keypoint
    int flips;           // descriptor bits that differ
    int32_t num, avr, strong;
    float dtheta = 0.0f;  // rotation H records (positions still the identity)
  };
  const Case cases[] = {
      {"2.4 px apart", 40, 40, 0, 42.4f, 40, 0, 0, 1, 256, 1},
      {"2.5 px apart in x", 40, 40, 0, 42.5f, 40, 0, 0, 0, 0, 0},
      {"2.5 px apart in y", 40, 40, 0, 40, 37.5f, 0, 0, 0, 0, 0},
      {"0.4 rad apart", 40, 40, 0, 40, 40, 0.4f, 0, 1, 256, 1},
      {"0.4 rad apart, the sample turned the other way", 40, 40, 0.4f, 40, 40, 0, 0, 1, 256, 1},
      {"similarity 190 is not strong", 40, 40, 0, 40, 40, 0, 66, 1, 190, 0},
      {"similarity 191 is", 40, 40, 0, 40, 40, 0, 65, 1, 191, 1},
      {"on column 0", 0, 40, 0, 0, 40, 0, 0, 1, 256, 1},
      {"on row 0", 40, 0, 0, 40, 0, 0, 0, 1, 256, 1},
      {"on column 96, outside", 96, 40, 0, 95, 40, 0, 0, 0, 0, 0},
      {"on row 96, outside", 40, 96, 0, 40, 95, 0, 0, 0, 0, 0},
      {"on column -0.5, outside", -0.5f, 40, 0, 0, 40, 0, 0, 0, 0, 0},
      {"on row -0.5, outside", 40, -0.5f, 0, 40, 0, 0, 0, 0, 0, 0},
      // Orientation 3 turned by +1 rad is -2.28 after wrapping: 0.72 rad
      // from -3, 0.22 from -2.5; likewise -3 turned by -1 rad.
      {"turned past pi, 0.72 rad apart", 40, 40, 3.0f, 40, 40, -3.0f, 0, 0, 0, 0, -1.0f},
      {"turned past pi, 0.22 rad apart", 40, 40, 3.0f, 40, 40, -2.5f, 0, 1, 256, 1, -1.0f},
      {"turned past -pi, 0.72 rad apart", 40, 40, -3.0f, 40, 40, 3.0f, 0, 0, 0, 0, 1.0f},
      {"turned past -pi, 0.22 rad apart", 40, 40, -3.0f, 40, 40, 2.5f, 0, 1, 256, 1, 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ST_Feature> sf(1), tf(1);
    sf[0] = ST_Feature{c.sx, c.sy, c.sori, {}};
    tf[0] = ST_Feature{c.tx, c.ty, c.tori, {}};
    for (int b = 0; b < c.flips; ++b) ZqFeatureSetDescrBit(&tf[0], static_cast<uint32_t>(b * 3), 1);
    const ST_SubTemplate s = zq_test::SubTemplateOver(&sf, 1, 0);
    const ST_SubTemplate t = zq_test::SubTemplateOver(&tf, 1, 0);
    std::vector<ST_MatchPoint> list(ZQ_RESCUE_PAIRS + 1, Pt(-7, -7, 7));
    int32_t num = -1, avr = -1, strong = -1;
    const ST_FullHMatrix H = {1, 0, 0, 0, 1, 0, 0, 0, 1, c.dtheta};
    getMatchNumRecall(&s, &t, 0, list.data(), &H, 96, 96, &num, &avr, &strong);
    EXPECT_EQ(num, c.num);
    EXPECT_EQ(avr, c.avr);
    EXPECT_EQ(strong, c.strong);
  }
}

TEST(RecallRescueTest, PointSimIsTheShareNearConsistentPairs) {
  zq_test::SynthPairParams p;
  p.seed = 2;
  p.images = true;
  auto pair = zq_test::MakeSynthPair(p);
  const ST_FullHMatrix id = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  // One consistent pair at (48, 48): its 7 x 7 neighbourhood (49 pixels) of
  // the 9216 common pixels, 0 percent; a grid of pairs every 7 px covers all.
  std::vector<ST_MatchPoint> pts;
  for (int y = 3; y < 96; y += 7)
    for (int x = 3; x < 96; x += 7) pts.push_back(Pt(static_cast<float>(x), static_cast<float>(y)));
  uint8_t pct = 77;
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, 1, pts.data(), pts.data(), &id, 96, 96, &pct), 0);
  EXPECT_EQ(pct, 49 * 100 / 9216);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, static_cast<int>(pts.size()), pts.data(),
                        pts.data(), &id, 96, 96, &pct),
            0);
  EXPECT_EQ(pct, 100);
  // Pairs 8 px apart under H (their distances summed over both axes) are
  // not consistent, 7 px apart they are: of the 89 columns (or rows)
  // compared, those near the pairs whose sample point maps past the frame
  // (at 94 + 7) stay unmarked, 84 * 100 / 89 = 94 percent.
  struct Apart {
    float dx, dy;
    uint8_t pct;
  };
  for (const Apart &a : {Apart{8, 0, 0}, Apart{0, 8, 0}, Apart{4, 4, 0}, Apart{7, 0, 94},
                         Apart{0, 7, 94}}) {
    const ST_FullHMatrix off = {1, 0, a.dx, 0, 1, a.dy, 0, 0, 1, 0};
    EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, static_cast<int>(pts.size()), pts.data(),
                          pts.data(), &off, 96, 96, &pct),
              0);
    EXPECT_EQ(pct, a.pct) << a.dx << ", " << a.dy;
  }
  // Nothing of the template maps inside the sample: no pixel compared.
  const ST_FullHMatrix away = {1, 0, 200, 0, 1, 0, 0, 0, 1, 0};
  pct = 77;
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, static_cast<int>(pts.size()), pts.data(),
                        pts.data(), &away, 96, 96, &pct),
            0);
  EXPECT_EQ(pct, 0);
  // Pairs on the frame's first column or row count; pairs that round onto
  // column or row 96 are outside. A column of pairs every 7 rows covers
  // columns 0..3 of the 96 x 96 pixels: 384 * 100 / 9216 = 4 percent.
  // Under a shift of 0.6 px the template's edge column (or row) facing it
  // lands 0.6 px outside the sample, rounds to -1 or 96 and is not
  // compared: a column of pairs at 3 (or 92) then has columns 1..6 (or
  // 89..94) near of the 95 compared, 576 * 100 / 9120 = 6 percent.
  struct Edge {
    const char *what;
    float x0, y0, dx, dy;
    uint8_t pct;
    float hx = 0.0f, hy = 0.0f;  // H: x + hx, y + hy
  };
  const Edge edges[] = {
      {"column 0", 0, 3, 0, 7, 4},
      {"row 0", 3, 0, 7, 0, 4},
      {"x 95.6 rounds to column 96", 95.6f, 3, 0, 7, 0},
      {"y 95.6 rounds to row 96", 3, 95.6f, 7, 0, 0},
      {"column 0 maps to x -0.6", 3, 3, 0, 7, 6, 0.6f, 0},
      {"row 0 maps to y -0.6", 3, 3, 7, 0, 6, 0, 0.6f},
      {"column 95 maps to x 95.6", 92, 3, 0, 7, 6, -0.6f, 0},
      {"row 95 maps to y 95.6", 3, 92, 7, 0, 6, 0, -0.6f},
      // A pair is marked only when its sample point maps inside the frame:
      // at x -0.4 it does (columns 0..3 near of the 95 compared, 4
      // percent), at x -0.6 it does not.
      {"pairs mapped to x -0.4", 0.2f, 3, 0, 7, 4, -0.6f, 0},
      {"pairs mapped to x -0.6", 0.2f, 3, 0, 7, 0, -0.8f, 0},
  };
  for (const Edge &e : edges) {
    std::vector<ST_MatchPoint> line;
    for (int k = 0; k < 14; ++k) line.push_back(Pt(e.x0 + e.dx * k, e.y0 + e.dy * k));
    const ST_FullHMatrix H = {1, 0, e.hx, 0, 1, e.hy, 0, 0, 1, 0};
    pct = 77;
    EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, static_cast<int>(line.size()), line.data(),
                          line.data(), &H, 96, 96, &pct),
              0)
        << e.what;
    EXPECT_EQ(pct, e.pct) << e.what;
  }
  // A sensor of one row, one column or one pixel is measured like any
  // other: pairs every 7 px along it cover all of it, 100 percent (on 1 x 1
  // the one pixel compared is the pair's own). On 96 x 56, pairs every 7
  // rows down column 3 cover its columns 0..6, 392 of the 5376 pixels: 7
  // percent; so do pairs every 7 columns along row 3 of 56 x 96.
  struct Narrow {
    int rows, cols;
    float x0, y0, dx, dy;
    int pairs;
    uint8_t pct = 100;
  };
  for (const Narrow &nw : {Narrow{1, 1, 0, 0, 0, 0, 1}, Narrow{96, 1, 0, 3, 0, 7, 14},
                           Narrow{1, 96, 3, 0, 7, 0, 14}, Narrow{56, 96, 3, 3, 0, 7, 8, 7},
                           Narrow{96, 56, 3, 3, 7, 0, 8, 7}}) {
    std::vector<ST_MatchPoint> line;
    for (int k = 0; k < nw.pairs; ++k) line.push_back(Pt(nw.x0 + nw.dx * k, nw.y0 + nw.dy * k));
    pct = 77;
    EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, nw.pairs, line.data(), line.data(), &id,
                          nw.rows, nw.cols, &pct),
              0)
        << nw.rows << " x " << nw.cols;
    EXPECT_EQ(pct, nw.pct) << nw.rows << " x " << nw.cols;
  }
  for (const bool down : {false, true}) {
    // On 16 x 16 under x + 1 (240 template pixels compared, column 0 maps
    // off the sample): the pair whose sample point (-0.6, 8) lies off the
    // frame is not marked, though it maps near its template point; only
    // the first pair's 7 x 7 are: 49 * 100 / 240 = 20 percent. The entries
    // past the count are never read. Likewise across the rows under y + 1.
    auto P = [down](float a, float b) { return down ? Pt(b, a) : Pt(a, b); };
    std::vector<ST_MatchPoint> smp(16, Pt(5, 5)), tpl(16, Pt(5, 5));
    smp[0] = P(8, 8);
    tpl[0] = P(9, 8);
    smp[1] = P(-0.6f, 8);
    tpl[1] = P(3, 8);
    const ST_FullHMatrix moved = {1, 0, down ? 0.0f : 1.0f, 0, 1, down ? 1.0f : 0.0f, 0, 0, 1, 0};
    pct = 77;
    EXPECT_EQ(
        getPointSim(&pair->sample, &pair->tpl, 2, tpl.data(), smp.data(), &moved, 16, 16, &pct), 0);
    EXPECT_EQ(pct, 20) << down;
  }
  pct = 77;
  EXPECT_EQ(getPointSim(&pair->sample, nullptr, 1, pts.data(), pts.data(), &id, 96, 96, &pct), -1);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, 1, pts.data(), pts.data(), &id, 0, 96, &pct), -1);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, 1, pts.data(), pts.data(), &id, 96, 0, &pct), -1);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, 1, pts.data(), pts.data(), &id, 200, 96, &pct),
            -1);
  EXPECT_EQ(pct, 77);
  const int n = static_cast<int>(pts.size());
  EXPECT_EQ(getPointSim(nullptr, &pair->tpl, n, pts.data(), pts.data(), &id, 96, 96, &pct), -1);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, n, nullptr, pts.data(), &id, 96, 96, &pct), -1);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, n, pts.data(), nullptr, &id, 96, 96, &pct), -1);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, n, pts.data(), pts.data(), nullptr, 96, 96, &pct),
            -1);
  EXPECT_EQ(pct, 77);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, n, pts.data(), pts.data(), &id, 96, 96, nullptr),
            -1);
  // A pool too small for the 96 x 96 work images.
  ZqSetMemoryPoolEnable(1);
  ASSERT_EQ(ZqInitMemBlock(4096), 0);
  EXPECT_EQ(getPointSim(&pair->sample, &pair->tpl, n, pts.data(), pts.data(), &id, 96, 96, &pct),
            -2);
  EXPECT_EQ(pct, 77);
  ZqDestroyMemBlock();
  ZqSetMemoryPoolEnable(0);
}

// The sample against itself under the identity: 20 listed pairs (all
// consistent), the rest of its keypoints recalled, the pairs' neighbourhood
// share measured, and the seven values written to the pair record.
TEST(RecallRescueTest, LocalFeatureChainsItsStepsIntoThePairRecord) {
  ZqMatchInfoTwoResetForTest();
  zq_test::SynthPairParams p;
  p.seed = 2;
  p.images = true;
  auto pair = zq_test::MakeSynthPair(p);
  const ST_SubTemplate &s = pair->sample;
  const int n = s.nFeatureNum[0] + s.nFeatureNum[1];
  const ST_FullHMatrix id = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<ST_MatchPoint> tplPts(ZQ_RESCUE_PAIRS), smpPts(ZQ_RESCUE_PAIRS);
  std::vector<uint16_t> idx(ZQ_RESCUE_PAIRS);
  for (int i = 0; i < 20; ++i) {
    const ST_Feature &f = s.pTemplateFeature[i];
    tplPts[i] = smpPts[i] = Pt(f.x, f.y, static_cast<uint16_t>(180 + i));
    idx[i] = static_cast<uint16_t>(i);
  }
  int32_t kin2 = 0, kin2Avr = 0, num1 = 0, recall = 0, recallAvr = 0, strong = 0, flag = 0;
  uint8_t pointSim = 0;
  getLocalFeature(tplPts.data(), smpPts.data(), idx.data(), 20, 10, &id, &s, &s, 96, 96, &kin2,
                  &kin2Avr, &num1, &recall, &recallAvr, &strong, &pointSim, 9, 5, 180, &flag);
  EXPECT_EQ(kin2, 20);
  EXPECT_EQ(kin2Avr, (180 + 199) * 20 / 2 / 20);
  EXPECT_EQ(recall, n - 20);
  EXPECT_EQ(recallAvr, 256);
  EXPECT_GT(pointSim, 5);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(num1, (180 + 189) * 10 / 2 / 10);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.kin2Num), kin2);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recallNum), recall);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.pointSimPct), pointSim);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.matchNum1Avr), num1);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recallStrongNum), strong);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.kin2Avr), 189);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recallAvrSim), 256);
  // The copy is read up to the count given: 100 of its 170 entries, all
  // consistent, whatever the sensor's width.
  {
    std::vector<ST_MatchPoint> all(ZQ_RESCUE_PAIRS, Pt(20, 20, 200));
    std::vector<uint16_t> none(ZQ_RESCUE_PAIRS, 0);
    int32_t k2 = 0, k2Avr = 0, n1 = 0, rn = 0, ravr = 0, st = 0, fl = 0;
    uint8_t ps = 0;
    getLocalFeature(all.data(), all.data(), none.data(), 100, 10, &id, &s, &s, 96, 96, &k2,
                    &k2Avr, &n1, &rn, &ravr, &st, &ps, 200, 100, 255, &fl);
    EXPECT_EQ(k2, 100);
  }
  // Too few consistent pairs: no recall, and the similarity bar blocks the
  // flag; the skipped values stay the caller's zeros.
  kin2 = kin2Avr = num1 = recall = recallAvr = strong = flag = 0;
  pointSim = 0;
  getLocalFeature(tplPts.data(), smpPts.data(), idx.data(), 9, 5, &id, &s, &s, 96, 96, &kin2,
                  &kin2Avr, &num1, &recall, &recallAvr, &strong, &pointSim, 9, 90, 180, &flag);
  EXPECT_EQ(kin2, 9);
  EXPECT_EQ(recall, 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(num1, 0);
  // A missing input or output: nothing measured, neither outputs nor the
  // pair record written.
  for (int nulled = 0; nulled < 14; ++nulled) {
    ZqMatchInfoTwoResetForTest();
    gMatchInfoTwo.kin2Num = 77;
    gMatchInfoTwo.recallNum = 77;
    kin2 = kin2Avr = num1 = recall = recallAvr = strong = flag = 15;
    pointSim = 15;
    auto P = [nulled](auto *ptr, int k) -> decltype(ptr) { return k == nulled ? nullptr : ptr; };
    getLocalFeature(P(tplPts.data(), 0), P(smpPts.data(), 1), P(idx.data(), 2), 20, 10, P(&id, 3),
                    P(&s, 4), P(&s, 5), 96, 96, P(&kin2, 6), P(&kin2Avr, 7), P(&num1, 8),
                    P(&recall, 9), P(&recallAvr, 10), P(&strong, 11), P(&pointSim, 12), 9, 5, 180,
                    P(&flag, 13));
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.kin2Num), 77) << nulled;
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recallNum), 77) << nulled;
    for (int32_t v : {kin2, kin2Avr, num1, recall, recallAvr, strong, flag}) EXPECT_EQ(v, 15) << nulled;
    EXPECT_EQ(pointSim, 15) << nulled;
  }
}

class RescueGateTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    zq_test::ResetAlgorithmState();
  }
};

// A near miss on sensor type 9 in identification: the rescue measures it
// only with the classifier on and recallEn exactly 1.
TEST_F(RescueGateTest, RescueRunsOnlyWithClassifierAndRecall) {
  ZqSetAlgFarLevel(28);  // t = 20: a 12-keypoint pair misses it
  ZqSensorTypeSet(9);
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  zq_test::SynthPairParams p;
  p.seed = 12;
  p.trueCount = 12;
  p.images = true;
  auto pair = zq_test::MakeSynthPair(p);
  struct Case {
    uint8_t classifierOn, recallEn;
    bool measured;
  };
  for (const Case &c : {Case{0, 1, false}, Case{1, 0, false}, Case{1, 2, false}, Case{1, 1, true}}) {
    ZqMatchInfoTwoResetForTest();
    ZqSetClassifierOn(c.classifierOn);
    ST_FullHMatrix H{};
    const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, c.recallEn, 0);
    SCOPED_TRACE(::testing::Message() << "classifier " << int(c.classifierOn) << " recallEn "
                                      << int(c.recallEn));
    const int code = gMatchInfoTwo.rescueCode;
    const int kin2 = gMatchInfoTwo.kin2Num;
    if (c.measured) {
      // Raised by a rule (to the threshold), or measured for table 7.
      EXPECT_TRUE(code == 1 || code == 21 || code == 22 || kin2 > 0) << code;
      EXPECT_EQ(score, code != 0 ? 20 : static_cast<int>(gMatchInfoTwo.matchScore));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(kin2, 0);
      EXPECT_LT(score, 20);
    }
  }
}


// The scorer hands the rescue its best window's pairs and inliers. An
// 80 x 64 press at the identity, the sample valid over its first maskCols
// columns only: fourteen keypoints 7 px apart there, the sample's i-th
// descriptor i bits off its twin (similarity 256 - i), so the pairs' mean
// similarity is (14 * 256 - 91) / 14 = 249. Their 7 x 7 neighbourhoods
// cover 686 pixels: of the 30 x 64 = 1920 common ones 35 %, of 34 x 64 =
// 2176 31 %, of 35 x 64 = 2240 30 %. Above 30 % table 7's measurements are
// all taken: fourteen pairs consistent with the transform, none left to
// recall, and no row of the table holds them, so the near miss is raised.
// At 30 % the inliers' mean is not taken and the near miss stays.
TEST_F(RescueGateTest, ScorerHandsTheRescueItsWindowsPairsAndInliers) {
  const struct {
    int maskCols;
    int share, overlapPct;  // overlapPct: common pixels * 100 / 5121
    bool measured;
  } cases[] = {{30, 35, 37, true}, {34, 31, 42, true}, {35, 30, 43, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maskCols << " valid columns");
    Reset();
    ZqSetAlgFarLevel(23);  // t = 15: fourteen inliers are a near miss
    ZqSensorTypeSet(9);
    ZqSetClassifierOn(1);
    ZqSetSensorColRow(80, 64);
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    std::vector<std::pair<float, float>> xy;
    for (int i = 0; i < 14; ++i)
      xy.emplace_back(static_cast<float>(4 + 7 * (i % 4)), static_cast<float>(4 + 7 * (i / 4)));
    zq_test::IdentityScene scene(xy, 96);
    for (int i = 0; i < 14; ++i)
      for (int b = 0; b < i; ++b)
        ZqFeatureSetDescrBit(&scene.smpFeat[i], static_cast<uint32_t>(b * 5),
                             1 - ZqFeatureDescrBit(&scene.smpFeat[i], static_cast<uint32_t>(b * 5)));
    std::fill(scene.smpMask.begin(), scene.smpMask.end(), 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < c.maskCols; ++x)
        scene.smpMask[(y * 80 + x) / 8] |= 1u << ((y * 80 + x) % 8);
    scene.Rebuild();
    std::vector<ZqRuleVector> seen;
    ZqSetRuleVectorObserverForTest(zq_test::KeepRuleVector, &seen);
    ST_FullHMatrix H{};
    const int score = ZqVerifyTwoTemplate(&scene.sample, &scene.tpl, &H, 1, 0);
    ZqSetRuleVectorObserverForTest(nullptr, nullptr);
    // The record is packed: its fields are read by value, never bound to a
    // reference.
    EXPECT_EQ(score, c.measured ? 15 : 14);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.rescueCode), c.measured ? 1 : 0);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.kin2Num), 14);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.matchNum1Avr), c.measured ? 249 : 0);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.pointSimPct), c.share);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recallNum), 0);
    // Inliers, consistent pairs, overlap, share, the pairs' mean
    // similarity, nothing recalled, none strong.
    std::vector<int32_t> table7;
    for (const ZqRuleVector &v : seen)
      if (v.kind == ZQ_RULE_TABLE7) table7.assign(v.vec, v.vec + v.n);
    EXPECT_EQ(table7, c.measured ? (std::vector<int32_t>{14, 14, c.overlapPct, c.share, 249, 0, 0})
                                 : std::vector<int32_t>{});
  }
  ZqSetSensorColRow(96, 96);
}


// ---- the rescue's own rules, on scenes where each measurement is set ----

// The smallest shear along x (H = {1, s, 0; 0, 1, 0}) whose matrix shear
// reads exactly 3 degrees.
const float kShear3 = 0x1.b3a5fp-5f;

// A rescue scene, 96 x 96, the sample's mask over its first maskCols
// columns. `pairs` keypoints, two to each 7-row band at columns 3 and 10,
// form the rescue copy (each pair the same point on both sides, similarity
// 200); their orientations alternate 0.5 and 1.5 (a variance of 0.25 once
// ten of them are inside both masks). `extra` more keypoints at column 60
// are there to be recalled, their template twins `flips` descriptor bits
// off (similarity 256 - flips); they alternate alike, or all point at
// extraOri where given. Without tplKeypoints the template has none:
// neither refit finds a correspondence and nothing is recalled. Both images
// are bright but for `crosses` dark plus signs (the sample's bin-feature
// count; the template has tplCrosses where given), so every transform
// agrees on all compared pixels. The hull set is
// a right triangle with legs legX and legY (area legX * legY / 2), its
// sample side 200 px to the left, so that its fit maps nothing inside,
// unless hullAligned. The template's mask covers its first tplMaskCols
// columns; the sample's bits are inverted on every other pixel (a
// checkerboard) of its first noisyCols columns, so that comparing only
// there agrees on half the pixels. With decoyDx the template holds, ahead
// of its own keypoints (after them with decoysAfter), a copy of each moved
// by decoyDx columns; with
// stripes both images are dark on every fifth column (0, 5, 10, ...). The
// sensor is 96 columns wide and `rows` high (the images keep their 96-pixel
// rows; the crosses sit in its last 26 rows); hullRowOff puts an aligned
// hull set's sample side that many rows above its template side. With
// decoyDx2 one more copy, moved by decoyDx2 columns, is listed ahead of all.
struct RescueScene {
  struct Shape {
    int pairs = 10, extra = 2, flips = 0, crosses = 0, maskCols = 14;
    bool tplKeypoints = true, hullAligned = false;
    int legX = 40, legY = 20;
    int tplMaskCols = 96, noisyCols = 0;
    float decoyDx = 0.0f;
    bool decoysAfter = false, stripes = false;
    int tplCrosses = -1;
    int hullPoints = 3;     // the hull set: the triangle's first points
    bool tplMasked = true;  // false: the template has no mask
    float extraOri = -1.0f;
    int rows = 96;
    float hullRowOff = 0.0f;
    float decoyDx2 = 0.0f;
    int maskRows = 96;  // the sample's mask covers its first maskRows rows only
    int tplMaskRows = 96;  // and the template's its first tplMaskRows
    float hullColOff = 0.0f;  // an aligned hull set's sample side this far left
  };

  std::unique_ptr<zq_test::IdentityScene> scene;
  ZqRescueData data{};
  std::vector<std::vector<uint8_t>> work;
  ZqRescueImages images{};
  std::vector<ST_MatchPoint> list;

  explicit RescueScene(const Shape &sh) {
    std::vector<std::pair<float, float>> xy;
    for (int j = 0; j < sh.pairs; ++j)
      xy.emplace_back(static_cast<float>(3 + 7 * (j % 2)), static_cast<float>(3 + 7 * (j / 2)));
    for (int j = 0; j < sh.extra; ++j) xy.emplace_back(60.0f, static_cast<float>(10 + 10 * j));
    scene = std::make_unique<zq_test::IdentityScene>(xy, sh.maskCols);
    zq_test::IdentityScene &sc = *scene;
    for (size_t i = 0; i < xy.size(); ++i)
      sc.smpFeat[i].ori = sc.tplFeat[i].ori =
          static_cast<int>(i) >= sh.pairs && sh.extraOri >= 0.0f ? sh.extraOri
                                                                 : (i % 2 == 0 ? 0.5f : 1.5f);
    for (int j = 0; j < sh.extra; ++j)
      for (int b = 0; b < sh.flips; ++b)
        ZqFeatureSetDescrBit(&sc.tplFeat[sh.pairs + j], static_cast<uint32_t>(b * 3),
                             1 - ZqFeatureDescrBit(&sc.tplFeat[sh.pairs + j],
                                                      static_cast<uint32_t>(b * 3)));
    if (sh.decoyDx != 0.0f) {
      const std::vector<ST_Feature> twins = sc.tplFeat;
      std::vector<ST_Feature> decoys = twins;
      for (ST_Feature &f : decoys) f.x += sh.decoyDx;
      sc.tplFeat.insert(sh.decoysAfter ? sc.tplFeat.end() : sc.tplFeat.begin(), decoys.begin(),
                        decoys.end());
      if (sh.decoyDx2 != 0.0f) {
        decoys = twins;
        for (ST_Feature &f : decoys) f.x += sh.decoyDx2;
        sc.tplFeat.insert(sc.tplFeat.begin(), decoys.begin(), decoys.end());
      }
      sc.Rebuild();
    }
    if (!sh.tplKeypoints) sc.tpl.nFeatureNum[0] = 0;
    for (auto *bits : {&sc.smpBits, &sc.tplBits}) {
      for (uint64_t &w : *bits) w = ~uint64_t{0};
      const int crosses = bits == &sc.tplBits && sh.tplCrosses >= 0 ? sh.tplCrosses : sh.crosses;
      for (int c = 0; c < crosses; ++c) {
        const int cx = 30 + 14 * (c % 4), cy = sh.rows - 26 + 14 * (c / 4);
        for (int d = -3; d <= 3; ++d) {
          Dark(bits, cx + d, cy);
          Dark(bits, cx, cy + d);
        }
      }
    }
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) {
        const int i = y * 96 + x;
        if (x < sh.noisyCols && (x + y) % 2 == 0) sc.smpBits[i / 64] ^= uint64_t{1} << (i % 64);
        if (sh.stripes && x % 5 == 0) {
          Dark(&sc.smpBits, x, y);
          Dark(&sc.tplBits, x, y);
        }
        if (x >= sh.tplMaskCols) sc.tplMask[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
        if (y >= sh.maskRows) sc.smpMask[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
        if (y >= sh.tplMaskRows) sc.tplMask[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
      }
    for (int i = 0; i < sh.pairs; ++i) {
      data.tplPts[i] = data.smpPts[i] = Pt(xy[i].first, xy[i].second, 200);
      data.idx[i] = static_cast<uint16_t>(i);
    }
    data.count = static_cast<uint16_t>(sh.pairs);
    const ST_Point32f hull[3] = {{10, 10}, {10.0f + sh.legX, 10}, {10, 10.0f + sh.legY}};
    for (int i = 0; i < 3; ++i) {
      data.hullTpl[i] = hull[i];
      data.hullSmp[i] = ST_Point32f{hull[i].x - (sh.hullAligned ? sh.hullColOff : 200.0f),
                                    hull[i].y - sh.hullRowOff};
    }
    data.hullCount = sh.hullPoints;
    work.assign(ZQ_RESCUE_IMAGES, std::vector<uint8_t>(96 * 96));
    for (int i = 0; i < ZQ_RESCUE_IMAGES; ++i) images.img[i] = work[i].data();
    if (!sh.tplMasked) sc.tpl.templatePixValid = nullptr;
    list.assign(xy.size() + ZQ_RESCUE_PAIRS, Pt(-7, -7));
  }

  static void Dark(std::vector<uint64_t> *bits, int x, int y) {
    const int i = y * 96 + x;
    (*bits)[i / 64] &= ~(uint64_t{1} << (i % 64));
  }
};

class RescueRulesTest : public zq_test::RuleObserverTest {};

// Look-ups the observer heard of.
constexpr unsigned kL0 = 1, kL1 = 2, kT7 = 4;

// Each row one step from the row above it, or at an edge, of a near miss
// (threshold 20) that a rule raises. Without identification table 7 stays
// out; best 4 keeps the lists out of the table 7 rows.
TEST_F(RescueRulesTest, RulesRaiseANearMissOnlyInsideTheirGates) {
  struct Case {
    const char *what;
    RescueScene::Shape shape;
    float shear = 0.0f;  // H = {sx, shear, hx; 0, 1, 0}
    float hx = 0.0f;
    float sx = 1.0f;
    uint16_t sensorType = 9;
    bool identify = false;
    int32_t score = 19, best = 5;
    float ratio = 0.9f;
    int16_t compared = 3000;
    int32_t inl = 6;
    uint8_t uniformPct = 0, overlapPct = 0;
    int32_t code = 0;
    unsigned heard = 0;
    // The pair record table 7's measurements leave, where given.
    int32_t strong = -1, num1 = -1, pointSim = -1, recalled = -1;
    // The share table 7's vector holds, when heard.
    int32_t share = 36;
    bool observed = true;
    int32_t sim = -1;  // the similarity list 0 is offered, in percent, where given,
    int32_t gain = 0;  // and its gain over the ratio
  };
  using Shape = RescueScene::Shape;
  const Shape dead{.tplKeypoints = false};  // nothing refits: the chosen transform is H
  const Shape alive{};                       // the refits find the identity, similarity 1
  const Shape tied{.hullAligned = true};     // so does the hull fit
  const float belowShear3 = std::nextafter(kShear3, 0.0f);
  const float justAbove06 = std::nextafter(0.6f, 1.0f);
  const float justBelow1 = std::nextafter(1.0f, 0.0f);
  const Case cases[] = {
      // List 0: {5, 3000, 400, 90, 0, 25} is at or above its row {5, 2507, 180, 83, 0, 7}.
      {.what = "list 0 raises the near miss", .shape = dead, .code = 21, .heard = kL0},
      {.what = "another sensor type", .shape = dead, .sensorType = 8},
      {.what = "score at the threshold", .shape = dead, .score = 20},
      {.what = "a near miss from 0", .shape = dead, .score = 0, .code = 21, .heard = kL0},
      {.what = "best 4", .shape = dead, .best = 4},
      {.what = "best 49", .shape = dead, .best = 49, .code = 21, .heard = kL0},
      {.what = "best 50", .shape = dead, .best = 50},
      // With the refits' similarity 1 the gain is 0.4: {5, 3000, 400, 100, 40, 25}.
      {.what = "ratio 0.6", .shape = alive, .ratio = 0.6f},
      {.what = "ratio just above 0.6", .shape = alive, .ratio = justAbove06, .code = 21, .heard = kL0},
      {.what = "shear of exactly 3 degrees", .shape = dead, .shear = kShear3},
      {.what = "shear just below 3", .shape = dead, .shear = belowShear3, .code = 21, .heard = kL0},
      // Columns scaled by 1.12 against rows by 1: scale deviations 0.12 apart.
      {.what = "scale deviations 0.12 apart", .shape = dead, .sx = 1.12f},
      {.what = "scale deviations 0.119 apart", .shape = dead, .sx = 1.119f, .code = 21,
       .heard = kL0},
      // Every fit reaches similarity 1: with a ratio of 1 none is better than
      // H, whose shear keeps list 0 out; one step lower the hull fit is.
      {.what = "fits equal to the ratio", .shape = tied, .shear = kShear3, .ratio = 1.0f},
      {.what = "hull fit above the ratio", .shape = tied, .shear = kShear3, .ratio = justBelow1,
       .code = 21, .heard = kL0},
      // Both refits compare inside both masks: over the sample's 14 columns
      // (or the template's) the checkerboard agrees on half the pixels, a
      // similarity no better than the ratio 0.7, so no row of list 0 holds.
      // Over the whole frame it would agree on 93 %, which list 0 raises.
      {.what = "refits within the sample's mask", .shape = {.noisyCols = 14}, .ratio = 0.7f,
       .heard = kL0},
      {.what = "refits within the template's mask",
       .shape = {.maskCols = 96, .tplMaskCols = 14, .noisyCols = 14}, .ratio = 0.7f, .heard = kL0},
      // H is 0.6 columns off: the first refit pairs each keypoint with its
      // twin (its decoy 3.1 columns away is not near) and finds the
      // identity (similarity 1, list 0 raises). From there the second pairs
      // each with its decoy 2.5 columns to the left, a fit under which the
      // stripes agree on 7 of the 12 columns compared (0.58): the better
      // first fit is kept.
      {.what = "first refit better than the second", .shape = {.decoyDx = -2.5f, .stripes = true},
       .hx = 0.6f, .ratio = 0.7f, .code = 21, .heard = kL0},
      // The other way round: H 3.1 columns off reaches only the decoys, 2.5
      // columns to the right (8 of 14 columns agree, 0.57); from that fit
      // the second refit pairs each keypoint with its twin, listed first,
      // and finds the identity: the better second fit is kept.
      {.what = "second refit better than the first",
       .shape = {.decoyDx = 2.5f, .decoysAfter = true, .stripes = true}, .hx = 3.1f, .ratio = 0.7f,
       .code = 21, .heard = kL0},
      // A refit below the ratio is not taken, even when the second finds
      // nothing better: H 1.5 columns to the left reaches the decoys, listed
      // first, 4 columns to the left of the twins; under that fit the
      // stripes agree on 6 of the 10 columns compared (0.6), and from it the
      // keypoints of column 3 fall off the frame, leaving 7 pairs, too few
      // for the second. H's own 0.9 stays and list 0 raises.
      {.what = "first refit below the ratio, second none",
       .shape = {.decoyDx = -4.0f, .stripes = true}, .hx = -1.5f, .code = 21, .heard = kL0},
      // The second refit compares each sample pixel in the sample's mask
      // with its image in the template's: H 11.5 columns to the right
      // reaches the decoys 12.5 to the right (stripes at 0.57), and from
      // there the first copy, 15 to the right, where the stripes fall in
      // place over the sample's 14 valid columns (similarity 1, raised).
      // No template pixel inside the sample's mask is reached from there.
      {.what = "second refit 15 columns over",
       .shape = {.decoyDx = 12.5f, .stripes = true, .decoyDx2 = 15.0f}, .hx = 11.5f,
       .ratio = 0.7f, .code = 21, .heard = kL0},
      // That first refit compares the sample's bits with the template's
      // under it: with the sample's first two columns a checkerboard (its
      // column 0 a stripe), still 0.6 over columns 4..13, below the ratio.
      {.what = "first refit over the sample's own bits",
       .shape = {.noisyCols = 2, .decoyDx = -4.0f, .stripes = true}, .hx = -1.5f, .ratio = 0.62f,
       .heard = kL0, .sim = 62},
      // The hull fit maps the sample onto the template: its sample side 5
      // columns left, the stripes in place, the checkerboard of the
      // sample's first 7 columns (not its stripe at 0 and 5) compared in
      // full, 240 of 1344 pixels off: 0.82 (list 0 raises it all the same).
      {.what = "hull fit five columns over",
       .shape = {.tplKeypoints = false, .hullAligned = true, .noisyCols = 7, .stripes = true,
                 .hullColOff = 5},
       .ratio = 0.7f, .code = 21, .heard = kL0, .sim = 82, .gain = 12},
      // So does the hull fit (no refit finds a correspondence here).
      {.what = "hull fit within the sample's mask",
       .shape = {.tplKeypoints = false, .hullAligned = true, .noisyCols = 14}, .ratio = 0.7f,
       .heard = kL0},
      {.what = "hull fit within the template's mask",
       .shape = {.maskCols = 96, .tplKeypoints = false, .hullAligned = true, .tplMaskCols = 14,
                 .noisyCols = 14},
       .ratio = 0.7f, .heard = kL0},
      {.what = "hull fit without the checkerboard",
       .shape = {.maskCols = 96, .tplKeypoints = false, .hullAligned = true, .tplMaskCols = 14},
       .ratio = 0.7f, .code = 21, .heard = kL0},
      {.what = "the same scene without the checkerboard", .shape = {.maskCols = 96, .tplMaskCols = 14},
       .ratio = 0.7f, .code = 21, .heard = kL0},
      // List 1's gate, each row one step out of it. The gate's edges cannot
      // change a score: every row of list 1 needs more than each of them
      // (FrList.NoListOneRowReachesTheRescueGate), so on both sides the near
      // miss stays. What differs is only the vector the fitting tool is
      // offered, which the observer shows.
      {.what = "list 1 gate", .shape = {.crosses = 6, .tplKeypoints = false, .legX = 20, .legY = 10},
       .ratio = 0.8f, .compared = 1000, .heard = kL0 | kL1},
      {.what = "ratio 0.76", .shape = {.crosses = 6, .tplKeypoints = false, .legX = 20, .legY = 10},
       .ratio = 0.76f, .compared = 1000, .heard = kL0},
      {.what = "compared 999", .shape = {.crosses = 6, .tplKeypoints = false, .legX = 20, .legY = 10},
       .ratio = 0.8f, .compared = 999, .heard = kL0},
      {.what = "hull area 99", .shape = {.crosses = 6, .tplKeypoints = false, .legX = 18, .legY = 11},
       .ratio = 0.8f, .compared = 1000, .heard = kL0},
      {.what = "bin count 5", .shape = {.crosses = 5, .tplKeypoints = false, .legX = 20, .legY = 10},
       .ratio = 0.8f, .compared = 1000, .heard = kL0},
      // {7, 4000, 400, 78, 0, 25} is below every row of list 0; with the bin
      // count {7, 4000, 400, 78, 8, 25} is above row {7, 3874, 307, 77, 8, 4} of list 1.
      // The count is the sample's own crosses, whatever the template holds.
      {.what = "sample crosses 6, template 5",
       .shape = {.crosses = 6, .tplKeypoints = false, .legX = 20, .legY = 10, .tplCrosses = 5},
       .ratio = 0.8f, .compared = 1000, .heard = kL0 | kL1},
      {.what = "sample crosses 5, template 6",
       .shape = {.crosses = 5, .tplKeypoints = false, .legX = 20, .legY = 10, .tplCrosses = 6},
       .ratio = 0.8f, .compared = 1000, .heard = kL0},
      // The variance takes only keypoints inside both masks: the two at
      // column 60, turned to 2.5, lie outside the sample's (first row) or
      // the template's (second row) and leave it at 0.25.
      {.what = "turned keypoints outside the sample's mask",
       .shape = {.tplKeypoints = false, .extraOri = 2.5f},
       .code = 21, .heard = kL0},
      {.what = "turned keypoints outside the template's mask",
       .shape = {.maskCols = 96, .tplKeypoints = false, .tplMaskCols = 14, .extraOri = 2.5f},
       .code = 21, .heard = kL0},
      // On a sensor 96 x 56 as on the square one: the crosses are counted
      // over the frame's own rows, and the hull fit, one row down, is
      // compared along them, the stripes in place (similarity 1, raised).
      {.what = "list 1 gate, 96 x 56",
       .shape = {.crosses = 6, .tplKeypoints = false, .legX = 20, .legY = 10, .rows = 56},
       .ratio = 0.8f, .compared = 1000, .heard = kL0 | kL1},
      {.what = "hull fit a row down, 96 x 56",
       .shape = {.tplKeypoints = false, .hullAligned = true, .stripes = true, .rows = 56,
                 .hullRowOff = 1},
       .ratio = 0.7f, .code = 21, .heard = kL0},
      {.what = "list 1 raises what list 0 does not",
       .shape = {.crosses = 8, .tplKeypoints = false}, .best = 7, .ratio = 0.78f, .compared = 4000,
       .code = 22, .heard = kL0 | kL1},
      // Table 7: ten consistent pairs (kin2 10) near 36 % of the common
      // area, two keypoints recalled at similarity 181; no row of the table
      // holds an overlap above 30 with a share above 30.
      {.what = "table 7 raises the near miss", .shape = {.flips = 75}, .identify = true, .best = 4,
       .uniformPct = 66, .overlapPct = 31, .code = 1, .heard = kT7, .recalled = 2},
      {.what = "verification", .shape = {.flips = 75}, .best = 4, .uniformPct = 66, .overlapPct = 31},
      {.what = "table 7 at the threshold", .shape = {.flips = 75}, .identify = true, .score = 20,
       .best = 4, .uniformPct = 66, .overlapPct = 31},
      {.what = "5 inliers", .shape = {.flips = 75}, .identify = true, .best = 4, .inl = 5,
       .uniformPct = 66, .overlapPct = 31},
      // Outside the gate nothing is measured: no keypoint recalled.
      {.what = "uniform 65 %", .shape = {.flips = 75}, .identify = true, .best = 4, .uniformPct = 65,
       .overlapPct = 31, .recalled = 0},
      {.what = "overlap 30 %", .shape = {.flips = 75}, .identify = true, .best = 4, .uniformPct = 66,
       .overlapPct = 30, .recalled = 0},
      // No recall, so the share is measured: 441 pixels near the nine pairs
      // of the 14 x 96 common ones, 32 %.
      {.what = "kin2 9", .shape = {.pairs = 9, .flips = 75}, .identify = true, .best = 4,
       .uniformPct = 66, .overlapPct = 31, .strong = 0, .pointSim = 32, .recalled = 0},
      // Not above 180: the share is not measured, nor the inliers' mean.
      {.what = "recall similarity 180", .shape = {.flips = 76}, .identify = true, .best = 4,
       .uniformPct = 66, .overlapPct = 31, .num1 = 0, .pointSim = 0},
      {.what = "nothing recalled", .shape = {.extra = 0}, .identify = true, .best = 4,
       .uniformPct = 66, .overlapPct = 31, .code = 1, .heard = kT7},
      // 490 pixels near the pairs of 17 x 96 common ones: 30 %; of 16 x 96: 31 %.
      {.what = "point share 30 %", .shape = {.flips = 75, .maskCols = 17}, .identify = true,
       .best = 4, .uniformPct = 66, .overlapPct = 31, .num1 = 0, .pointSim = 30},
      {.what = "point share 31 %", .shape = {.flips = 75, .maskCols = 16}, .identify = true,
       .best = 4, .uniformPct = 66, .overlapPct = 31, .code = 1, .heard = kT7, .share = 31},
      // A list raise goes first; table 7 is measured for the observer only
      // and the pair record keeps what the lists left ({5, 3000, 400, 100, 10, 25}).
      {.what = "list 0 before table 7", .shape = {.flips = 75}, .identify = true,
       .uniformPct = 66, .overlapPct = 31, .code = 21, .heard = kL0 | kT7},
      // Without an observer it is not measured at all: nothing is recalled
      // into the rescue copy.
      {.what = "list 0 before table 7, unobserved", .shape = {.flips = 75}, .identify = true,
       .uniformPct = 66, .overlapPct = 31, .code = 21, .observed = false},
      // A hull set of one point has no area: {5, 3000, 0, 90, 0, 25} is below
      // every row of list 0.
      {.what = "hull of one point", .shape = {.tplKeypoints = false, .hullPoints = 1},
       .heard = kL0},
      // The work images still hold the last comparison's pixels; a template
      // without a mask has no valid pixel, so no keypoint counts towards the
      // variance: {5, 3000, 400, 90, 0, 0} is below every row of list 0.
      {.what = "a template without a mask", .shape = {.tplKeypoints = false, .tplMasked = false},
       .heard = kL0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    RescueScene sc(c.shape);
    sc.data.inl = c.inl;
    gMatchInfoTwo.uniformPct = c.uniformPct;
    gMatchInfoTwo.overlapPct = c.overlapPct;
    gMatchInfoTwo.ransacNum = 6;
    const ST_FullHMatrix H = {c.sx, c.shear, c.hx, 0, 1, 0, 0, 0, 1, 0};
    if (c.shear != 0.0f) {
      const ST_HMatrix h = {1, c.shear, 0, 0, 1, 0};
      float angle, shear, sdx, sdy;
      ZqCalcMatrixInfo(&h, &angle, &shear, &sdx, &sdy);
      if (c.shear == kShear3) {
        ASSERT_EQ(shear, 3.0f);
      } else {
        ASSERT_LT(shear, 3.0f);
      }
    }
    ZqSetSensorColRow(96, static_cast<int16_t>(c.shape.rows));
    const zq_alg::RescueInput in = {&sc.scene->sample, &sc.scene->tpl, &H,       &sc.data,
                                    &sc.images,        sc.list.data(),   20,       c.best,
                                    c.ratio,           c.compared,       c.sensorType, c.identify,
                                    c.shape.rows,      96};
    for (std::vector<uint8_t> &w : sc.work) std::fill(w.begin(), w.end(), 1);
    std::vector<ZqRuleVector> seen;
    if (c.observed) ZqSetRuleVectorObserverForTest(zq_test::KeepRuleVector, &seen);
    int32_t code = -1;
    const int32_t score = zq_alg::RecallRescue(in, c.score, &code);
    ZqSetRuleVectorObserverForTest(nullptr, nullptr);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(score, c.code != 0 ? 20 : c.score);
    unsigned heard = 0;
    for (const ZqRuleVector &v : seen) {
      EXPECT_EQ(v.list, 0);
      EXPECT_EQ(v.n, v.kind == ZQ_RULE_TABLE7 ? 7 : 6);
      EXPECT_EQ(v.score, c.score);
      EXPECT_EQ(v.threshold, 20);
      if (v.kind == ZQ_RULE_FR_LIST0) {
        heard |= kL0;
        EXPECT_EQ(v.vec[2], c.shape.hullPoints < 3 ? 0 : c.shape.legX * c.shape.legY / 2);
        EXPECT_EQ(v.vec[5], c.shape.tplMasked ? 25 : 0);  // orientation variance x 100
        if (c.sim >= 0) {
          EXPECT_EQ(v.vec[3], c.sim);
          EXPECT_EQ(v.vec[4], c.gain);
        }
      } else if (v.kind == ZQ_RULE_FR_LIST1) {
        heard |= kL1;
        EXPECT_EQ(v.vec[2], c.shape.legX * c.shape.legY / 2);  // hull area
        EXPECT_EQ(v.vec[4], c.shape.crosses);                  // bin-feature count
        EXPECT_EQ(v.vec[0], c.best);
        EXPECT_EQ(v.vec[1], c.compared);
        EXPECT_EQ(v.vec[3], lroundf(c.ratio * 100.0f));  // the ratio in percent
        EXPECT_EQ(v.vec[5], 25);
      } else if (v.kind == ZQ_RULE_TABLE7) {
        heard |= kT7;
        // Inliers 6, kin2 10, overlap, share, the pairs' similarity 200,
        // the recalled twins' similarity, none of them strong.
        const int32_t recalledSim = c.shape.extra > 0 ? 256 - c.shape.flips : 0;
        const int32_t want[7] = {6, 10, c.overlapPct, c.share, 200, recalledSim, 0};
        for (int k = 0; k < 7; ++k) EXPECT_EQ(v.vec[k], want[k]) << "column " << k;
      }
    }
    EXPECT_EQ(heard, c.heard);
    if (!c.observed) {
      EXPECT_EQ(sc.data.smpPts[sc.data.count].x, 0.0f);
    }
    if (c.strong >= 0) {
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recallStrongNum), c.strong);
    }
    if (c.num1 >= 0) {
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.matchNum1Avr), c.num1);
    }
    if (c.recalled >= 0) {
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recallNum), c.recalled);
    }
    if (c.pointSim >= 0) {
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.pointSimPct), c.pointSim);
    }
    if (c.code == 21 && c.identify) {
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.kin2Num), 0);
    }
  }
}


// The steps of the local measurements at their bars, on the table 7 scene:
// ten consistent pairs near 36 % of the common area, two keypoints to
// recall at similarity 256 (or nothing to recall).
TEST_F(RescueRulesTest, LocalFeatureStepsRunOnlyAboveTheirBars) {
  struct Case {
    const char *what;
    int extra, kin2Min, recallSimMin, pointSimMin;
    int32_t recallNum, recallAvr;
    uint8_t pointSim;
    int32_t flag;
    float hx = 0.0f;  // H: x + hx
  };
  const Case cases[] = {
      {"all steps run", 2, 9, 255, 35, 2, 256, 36, 1},
      {"kin2 at its bar: no recall, so the share is measured", 2, 10, 255, 35, 0, 0, 36, 1},
      {"recall similarity at its bar: no share", 2, 9, 256, 35, 2, 256, 0, 0},
      {"nothing recalled: the share is measured", 0, 9, 255, 35, 0, 0, 36, 1},
      {"share at its bar: no flag", 2, 9, 255, 36, 2, 256, 36, 0},
      // H two columns over: the template's columns 2..15 are compared with
      // the sample's 14 valid ones, 420 of those 1344 pixels near the pairs
      // (columns 2..13, rows 0..34): 31 %.
      {"H two columns over", 2, 9, 255, 30, 2, 256, 31, 1, 2.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RescueScene sc(RescueScene::Shape{.extra = c.extra});
    ZqRescueData &d = sc.data;
    int32_t kin2 = 0, kin2Avr = 0, num1 = 0, recall = 0, recallAvr = 0, strong = 0, flag = 0;
    uint8_t pointSim = 0;
    const ST_FullHMatrix id = {1, 0, c.hx, 0, 1, 0, 0, 0, 1, 0};
    getLocalFeature(d.tplPts, d.smpPts, d.idx, d.count, 6, &id, &sc.scene->sample, &sc.scene->tpl,
                    96, 96, &kin2, &kin2Avr, &num1, &recall, &recallAvr, &strong, &pointSim,
                    c.kin2Min, c.pointSimMin, c.recallSimMin, &flag);
    EXPECT_EQ(kin2, 10);
    EXPECT_EQ(recall, c.recallNum);
    EXPECT_EQ(recallAvr, c.recallAvr);
    EXPECT_EQ(pointSim, c.pointSim);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(num1, c.flag == 1 ? 200 : 0);
  }
}

// A pair counts towards the share only when its template point lies in the
// template's mask and its sample point in the sample's. The template
// pixels compared are those of columns 0..3 (384); a pair at template
// (3, 48) covers 4 x 7 of them: 7 %, truncated. A sample (or template)
// valid on its first 48 rows leaves 4 x 48 of them, a pair at row 24 14 %.
TEST_F(RescueRulesTest, PointShareTakesPairsInsideBothMasks) {
  struct Case {
    const char *what;
    int maskCols, tplMaskCols;
    float dx, sx, tx;  // H: x + dx; the pair's sample and template columns
    uint8_t pct;
    float row = 48;  // the pair's row
    int maskRows = 96, tplMaskRows = 96;
  };
  const Case cases[] = {
      {"sample point on the sample mask's last column", 14, 96, -10, 13, 3, 7},
      {"sample point one column past it", 14, 96, -10, 14, 3, 0},
      {"template point on the template mask's last column", 96, 4, 0, 3, 3, 7},
      {"template point one column past it", 96, 4, 0, 4, 4, 0},
      // 7 of the 96 pixels of column 0: 7.3 %, truncated.
      {"a single column compared", 96, 1, 0, 0, 0, 7},
      {"sample valid on its first 48 rows", 96, 4, 0, 3, 3, 14, 24, 48},
      {"template valid on its first 48 rows", 96, 4, 0, 3, 3, 14, 24, 96, 48},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RescueScene sc(RescueScene::Shape{
        .maskCols = c.maskCols, .tplMaskCols = c.tplMaskCols, .maskRows = c.maskRows,
        .tplMaskRows = c.tplMaskRows});
    const ST_FullHMatrix H = {1, 0, c.dx, 0, 1, 0, 0, 0, 1, 0};
    const ST_MatchPoint smp = Pt(c.sx, c.row), tpl = Pt(c.tx, c.row);
    uint8_t pct = 77;
    EXPECT_EQ(getPointSim(&sc.scene->sample, &sc.scene->tpl, 1, &tpl, &smp, &H, 96, 96, &pct), 0);
    EXPECT_EQ(pct, c.pct);
  }
}

}  // namespace
