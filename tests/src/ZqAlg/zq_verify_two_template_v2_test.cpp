// Full-homography scoring on constructed sub-templates: keypoints at the
// same places on both sides (identity transform), identical bit images and
// a sample mask that controls the overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqRuleVectors.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqAlgMode.h"
#include "src/image/ZqMemoryManager.h"
#include "zq_synth_keypoints.h"
#include "zq_alg_state.h"
#include "zq_rule_observer.h"

namespace {

using Scene = zq_test::IdentityScene;

// n points spread over the left half of the sensor (hull area well above
// 100).
std::vector<std::pair<float, float>> Spread(int n) {
  std::vector<std::pair<float, float>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(6.0f + 5.3f * (i % 7), 8.0f + 9.7f * i);
  return v;
}

class VerifyV2Test : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    zq_test::ResetAlgorithmState();
  }
};

TEST_F(VerifyV2Test, FiveInliersScoreFiveWithoutImageWork) {
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  Scene s(Spread(5), 48);
  // Every field of the transform is written: no rotation, no projection.
  ST_FullHMatrix H{9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 5.0f};
  gQuorvMachInfo.binScore = 77;  // the report is written afresh
  gQuorvMachInfo.matchScore = 77;
  gQuorvMachInfo.recallScore = 77;
  gQuorvMachInfo.uniformSize = 77;
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 5);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.binScore), 5);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.matchScore), 5);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.recallScore), 0);  // no recall below 6 inliers
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.uniformSize), 0);
  EXPECT_EQ(H.a20, 0.0f);
  EXPECT_EQ(H.a21, 0.0f);
  EXPECT_NEAR(H.dtheta, 0.0f, 1e-4f);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 5);
  EXPECT_EQ(static_cast<float>(gQuorvMachInfo.ration), 0.0f);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.overlapsize), 0);
  EXPECT_NEAR(H.a00, 1.0f, 1e-4f);
  EXPECT_NEAR(H.a02, 0.0f, 1e-3f);
  EXPECT_EQ(H.a22, 1.0f);
}

// Score 8 at ovPct 50: the hull of the template inliers decides (area 99
// cuts to 1, 100 keeps 8); 12 inliers are past the confirmation rules.
TEST_F(VerifyV2Test, ConfirmationByHullAreaAndScoreRange) {
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  const auto &hull99 = zq_test::Hull99Points();
  const auto &hull100 = zq_test::Hull100Points();
  std::vector<std::pair<float, float>> hull99Nine = hull99;
  hull99Nine.emplace_back(13, 19);  // inside the 9 x 11 hull
  struct Case {
    const char *what;
    std::vector<std::pair<float, float>> xy;
    int expected;
    bool outlier = false;  // one more pair, far off the others' registration
    bool outlierFirst = false;  // that pair listed before the others
  };
  const Case cases[] = {
      {"8 inliers, hull 99", hull99, 1},
      {"8 inliers, hull 99, one pair off: not in the hull", hull99, 1, true},
      // Listed first, the pair off is still left out of the hull, and every
      // inlier keeps its own point.
      {"8 inliers, hull 99, one pair off listed first", hull99, 1, true, true},
      {"8 inliers, hull 100, one pair off listed first", hull100, 8, true, true},
      {"8 inliers, hull 100", hull100, 8},
      {"9 inliers, hull 99", hull99Nine, 9},
      // The hull's area sums whole triangles: a triangle of legs 18 and 11
      // is exactly 99 px.
      {"8 inliers, a triangle of 99 px", {{10, 10}, {28, 10}, {10, 21}, {12, 12}, {15, 13}, {18, 12}, {13, 15}, {20, 11}}, 1},
      {"8 inliers, a triangle of 100 px", {{10, 10}, {30, 10}, {10, 20}, {12, 12}, {15, 13}, {18, 12}, {13, 15}, {20, 11}}, 8},
      {"12 inliers", Spread(12), 12},
  };
  for (const Case &c : cases) {
    Scene s(c.xy, 48);
    if (c.outlier) {
      ST_Feature f{};
      f.ori = 0.3f;
      for (int w = 0; w < static_cast<int>(sizeof(f.descr) / sizeof(f.descr[0])); ++w)
        f.descr[w] = 0x2545F491u * static_cast<uint32_t>(w + 7);
      f.x = 80.0f;
      f.y = 80.0f;
      s.smpFeat.insert(c.outlierFirst ? s.smpFeat.begin() : s.smpFeat.end(), f);
      f.x = 30.0f;
      f.y = 85.0f;
      s.tplFeat.insert(c.outlierFirst ? s.tplFeat.begin() : s.tplFeat.end(), f);
      s.Rebuild();
    }
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected) << c.what;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), static_cast<int>(c.xy.size())) << c.what;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.overlapsize), 96 * 48) << c.what;  // ovPct 50
    EXPECT_FLOAT_EQ(static_cast<float>(gQuorvMachInfo.ration), 1.0f) << c.what;
  }
}

// A large overlap with few inliers is cut too (ovPct above 84, score <= 8).
TEST_F(VerifyV2Test, FullOverlapWithFewInliersIsCut) {
  Scene s(Spread(8), 96);
  ST_FullHMatrix H{};
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 1);
}

TEST_F(VerifyV2Test, RigidScorerHandsOverAndKeepsThePairRecord) {
  gSensorInfor.fullHomography = 1;
  Scene s(Spread(12), 48);
  gMatchInfoTwo.ransacNum = 33;
  gRebak = 1;
  ST_FullHMatrix H{};
  H.dtheta = 5.0f;
  EXPECT_EQ(ZqVerifyTwoTemplate(&s.sample, &s.tpl, &H, 1, 0), 12);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.ransacNum), 33);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.rebak), 1);
  EXPECT_NEAR(H.dtheta, 0.0f, 1e-3f);
}

TEST_F(VerifyV2Test, BadArgumentsAreRefused) {
  Scene s(Spread(8), 48);
  ST_FullHMatrix H{};
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(nullptr, &s.tpl, &H, 1, 0), -1);
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, nullptr, &H, 1, 0), -1);
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, nullptr, 1, 0), -1);
  // Counts beyond the feature buffers (eight keypoints' room), on either side.
  for (ST_SubTemplate *t : {&s.sample, &s.tpl}) {
    t->nFeatureNum[0] = 9;
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), -1);
    t->nFeatureNum[0] = 8;
  }
  // The second group's count counts too.
  for (ST_SubTemplate *t : {&s.sample, &s.tpl}) {
    t->nFeatureNum[1] = 1;
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), -1);
    t->nFeatureNum[1] = 0;
  }
  // No feature array on either side.
  for (ST_SubTemplate *t : {&s.sample, &s.tpl}) {
    ST_Feature *kept = t->pTemplateFeature;
    t->pTemplateFeature = nullptr;
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), -1);
    t->pTemplateFeature = kept;
  }
  // An image shorter than the sensor's, on either side.
  for (ST_SubTemplate *t : {&s.sample, &s.tpl}) {
    const uint32_t kept = t->binBufSize;
    t->binBufSize = 16;
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), -1);
    t->binBufSize = kept;
  }
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 8);
}


// Each deciding edge of the 6..11 band held from both sides on the identity
// scene (pixel agreement 1, overlap = mask columns / 96 rounded): the
// overlap cuts at 20 % (low scores) and above 84 %, the rules from 7, "low"
// up to 8, the image work from 6 inliers, and the mode-4 lift of a 6 to a 7
// (overlap above 22 %, hull above 100).
TEST_F(VerifyV2Test, BandEdgesHeldFromBothSides) {
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  const std::vector<std::pair<float, float>> hull100six = {{10, 10}, {20, 10}, {10, 20},
                                                           {20, 20}, {12, 13}, {17, 16}};
  const std::vector<std::pair<float, float>> hull101six = {{10, 10}, {20, 10}, {10, 19},
                                                           {18, 23}, {12, 13}, {17, 16}};
  struct Case {
    const char *what;
    std::vector<std::pair<float, float>> xy;
    int maskCols;
    uint8_t algoMode;
    int expected;
    bool band = true;  // recall runs
  };
  // The last k points of Spread(8): not on one line (Spread(7) is).
  auto last = [](size_t k) {
    const auto v = Spread(8);
    return std::vector<std::pair<float, float>>(v.end() - static_cast<long>(k), v.end());
  };
  // n points on a 4-column grid inside the sensor.
  auto grid = [](int n) {
    std::vector<std::pair<float, float>> v;
    for (int i = 0; i < n; ++i) v.emplace_back(8.0f + 19.0f * (i % 4), 8.0f + 23.0f * (i / 4));
    return v;
  };
  const uint8_t m = gSensorInfor.algoMode;
  const Case cases[] = {
      {"6 inliers, image work runs", last(6), 48, m, 6},
      {"7 inliers, overlap 50", last(7), 48, m, 7},
      {"7 inliers, overlap 100: rules from 7", last(7), 96, m, 1},
      {"9 inliers, overlap 100: not low", Spread(9), 96, m, 9},
      {"8 inliers, overlap 84", Spread(8), 81, m, 8},
      {"8 inliers, overlap 85", Spread(8), 82, m, 1},
      {"8 inliers, overlap 20", Spread(8), 19, m, 1},
      {"8 inliers, overlap 21", Spread(8), 20, m, 8},
      {"9 inliers, overlap 20: not low", Spread(9), 19, m, 9},
      {"9 inliers, overlap 15: not low", Spread(9), 14, m, 9},
      {"mode 4, 6 inliers, overlap 50: lifted", last(6), 48, 4, 7},
      {"mode 4, 6 inliers, overlap 22", last(6), 21, 4, 6},
      {"mode 4, 6 inliers, overlap 23", last(6), 22, 4, 7},
      {"mode 4, 6 inliers, hull 100", hull100six, 48, 4, 6},
      {"mode 4, 6 inliers, hull 101: lifted", hull101six, 48, 4, 7},
      {"6 inliers, overlap 100: no rules below 7", last(6), 96, m, 6},
      {"mode 4, 6 inliers, overlap 85: lifted, then cut", last(6), 82, 4, 1},
      {"mode 4, 9 inliers: only a 6 is lifted", Spread(9), 48, 4, 9},
      {"11 inliers: in the band", grid(11), 48, m, 11},
      {"12 inliers: past the band", grid(12), 48, m, 12, false},
  };
  for (const Case &c : cases) {
    gSensorInfor.algoMode = c.algoMode;
    Scene s(c.xy, c.maskCols);
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected) << c.what;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.overlapsize), 96 * c.maskCols) << c.what;
    EXPECT_FLOAT_EQ(static_cast<float>(gQuorvMachInfo.ration), 1.0f) << c.what;
    EXPECT_EQ(gQuorvMachInfo.recallScore > 0, c.band) << c.what << " recall " << gQuorvMachInfo.recallScore;
  }
}


// Flips the bits at the first k pixels (row-major) of the columns below
// maskCols: against an equal image compared over those columns the pixel
// agreement becomes 1 - k / (96 * maskCols).
void Disagree(std::vector<uint64_t> *bits, int k, int maskCols) {
  for (int y = 0; y < 96 && k > 0; ++y)
    for (int x = 0; x < maskCols && k > 0; ++x, --k) {
      const int i = y * 96 + x;
      (*bits)[static_cast<size_t>(i / 64)] ^= uint64_t{1} << (i % 64);
    }
}

// The pixel agreement's edges, each held from both sides with k flipped
// pixels (agreement 1 - k / compared): below the floor (0.83, mode 4 0.81)
// the count is discounted to round(inliers x agreement); below 0.76 at an
// overlap above 74 % a score up to 9 is cut; with the foreign-body test on,
// a near-unmoved full overlap below 0.82 scores 0. Scores are read in
// verification, where the match record is left alone.
TEST_F(VerifyV2Test, PixelAgreementEdgesHeldFromBothSides) {
  struct Case {
    const char *what;
    std::vector<std::pair<float, float>> xy;
    int maskCols, flipped;
    uint8_t algoMode, foreignBody;
    int expected;
  };
  const auto v8 = Spread(8);
  const std::vector<std::pair<float, float>> six(v8.begin() + 2, v8.end());  // not on one line
  const uint8_t m = gSensorInfor.algoMode;
  const Case cases[] = {
      {"agreement 0.82997: discounted", Spread(12), 96, 1567, m, 0, 10},
      {"agreement 0.83008: kept", Spread(12), 96, 1566, m, 0, 12},
      {"mode 4, agreement 0.82: kept", Spread(12), 96, 1650, 4, 0, 12},
      {"mode 4, agreement 0.8099: discounted", Spread(12), 96, 1752, 4, 0, 10},
      {"overlap 75, agreement 0.75998: cut", Spread(12), 72, 1659, m, 0, 1},
      {"overlap 75, agreement 0.76013: 9", Spread(12), 72, 1658, m, 0, 9},
      {"overlap 74, agreement 0.75998: 9", Spread(12), 71, 1636, m, 0, 9},
      {"overlap 75, agreement 0.75998, 13 inliers: 10", Spread(13), 72, 1659, m, 0, 10},
      {"foreign body, agreement 0.81999: 0", Spread(12), 96, 1659, m, 1, 0},
      {"foreign body, agreement 0.82010: 10", Spread(12), 96, 1658, m, 1, 10},
      {"mode 4, 6 inliers, agreement 0.84006: lifted", six, 48, 737, 4, 0, 7},
      {"mode 4, 6 inliers, agreement 0.83984: not lifted", six, 48, 738, 4, 0, 6},
      {"no foreign-body test, agreement 0.81999: 10", Spread(12), 96, 1659, m, 0, 10},
  };
  for (const Case &c : cases) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDLE;
    gSensorInfor.algoMode = c.algoMode;
    gSensorInfor.foreignBodyTest = c.foreignBody;
    gQuorvMachInfo.ransacScore = 77;
    Scene s(c.xy, c.maskCols);
    Disagree(&s.smpBits, c.flipped, c.maskCols);
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected) << c.what;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 77) << c.what;
  }
}


// A second press of one finger, moved by (3, 2) and stretched sideways: the
// refits of larger stretches deviate in scale by 0.08 to 0.12 from the
// press, which mode 4 (scale limit 0.16) accepts and the other modes (0.1,
// scale difference 0.08) refuse, leaving them the triple's transform with
// its weaker pixel agreement: a discounted score, then the rules' cut.
TEST_F(VerifyV2Test, StretchedSecondPressByModeShapeLimits) {
  std::vector<std::pair<float, float>> xy;
  for (int i = 0; i < 14; ++i) xy.emplace_back(8.0f + static_cast<float>((i * 37) % 80), 6.0f + 6.3f * i);
  struct Case {
    float stretch;
    uint8_t algoMode;
    int inliers, expected;
  };
  const Case cases[] = {
      {4, 1, 14, 14}, {4, 4, 14, 14}, {8, 1, 13, 10}, {8, 4, 13, 13}, {10, 1, 10, 1}, {10, 4, 12, 12},
      {8, 3, 13, 10}, {10, 3, 10, 1}, {8, 5, 13, 10}, {10, 5, 10, 1},  // modes 3 and 5 keep the narrow limits
  };
  for (const Case &c : cases) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    gSensorInfor.algoMode = c.algoMode;
    zq_test::SecondPress s(xy, 3.0f, 2.0f, c.stretch, {});
    ST_FullHMatrix H{};
    SCOPED_TRACE(::testing::Message() << "stretch " << c.stretch << " mode " << int(c.algoMode));
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), c.inliers);
  }
}


// The foreign-body cut applies to a nearly unmoved press only: a sample
// shifted 7 columns at agreement 0.80 (1690 of the 88 x 96 compared pixels
// flipped) scores 0, one shifted 8 columns keeps round(12 x 0.8) = 10.
TEST_F(VerifyV2Test, ForeignBodyCutUpToAShiftOfEight) {
  std::vector<std::pair<float, float>> xy;
  for (int i = 0; i < 12; ++i) xy.emplace_back(14.0f + static_cast<float>((i * 29) % 70), 6.0f + 7.5f * i);
  const struct {
    int shift, expected;
  } cases[] = {{7, 0}, {8, 10}};
  for (const auto &c : cases) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    gSensorInfor.foreignBodyTest = 1;
    zq_test::ShiftedViews v(xy, {0, c.shift});
    Disagree(&v.bits[1], 1690, 96 - c.shift);
    ST_FullHMatrix H{};
    SCOPED_TRACE(::testing::Message() << "shift " << c.shift);
    gForeignBodyCutCnt = 0;
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&v.view[1], &v.view[0], &H, 1, 0), c.expected);
    EXPECT_EQ(gForeignBodyCutCnt, c.expected == 0 ? 1 : 0);  // each cut counted
    EXPECT_NEAR(H.a02, static_cast<float>(c.shift), 1e-3f);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 12);
  }
  // The same edge across the rows: a second press moved up 7 or 8 rows,
  // agreement about 0.80 (1690 of the 89 or 88 x 96 compared pixels
  // flipped).
  std::vector<std::pair<float, float>> rowsXy;
  for (int i = 0; i < 12; ++i) rowsXy.emplace_back(6.0f + 7.5f * i, 14.0f + static_cast<float>((i * 29) % 70));
  for (const auto &c : cases) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    gSensorInfor.foreignBodyTest = 1;
    zq_test::SecondPress s(rowsXy, 0.0f, static_cast<float>(c.shift), 0.0f, {});
    Disagree(&s.smpBits, 1690, 96);
    ST_FullHMatrix H{};
    SCOPED_TRACE(::testing::Message() << "row shift " << c.shift);
    gForeignBodyCutCnt = 0;
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected);
    EXPECT_EQ(gForeignBodyCutCnt, c.expected == 0 ? 1 : 0);
    EXPECT_NEAR(H.a12, static_cast<float>(c.shift), 1e-3f);
    EXPECT_NEAR(H.a02, 0.0f, 1e-3f);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 12);
  }
  // Moved both ways, each under 8: cut only while more than 90 % of the
  // sensor stays inside, 89 x 94 of 96 x 96 pixels (90.8 %) or 92 x 92
  // (91.8 %); 89 x 93 (89.9 %) and 91 x 91 (89.9 %) keep round(12 x 0.8).
  // The sample's first 18 rows flipped: agreement about 0.80. The pixels
  // inside count, not the pixels compared: a sample mask of 80 columns
  // compares 80 x 92, still cut.
  std::vector<std::pair<float, float>> bothXy;
  for (int i = 0; i < 12; ++i) bothXy.emplace_back(14.0f + static_cast<float>((i * 29) % 70), 10.0f + 7.5f * i);
  const struct {
    float dx, dy;
    int expected;
    int maskCols = 96;
  } both[] = {{7, 2, 0}, {7, 3, 10}, {4, 4, 0}, {5, 5, 10}, {4, 4, 0, 80}};
  for (const auto &c : both) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    gSensorInfor.foreignBodyTest = 1;
    zq_test::SecondPress s(bothXy, c.dx, c.dy, 0.0f, {});
    for (int y = 0; y < 96; ++y)
      for (int x = c.maskCols; x < 96; ++x) s.smpMask[(y * 96 + x) / 8] &= static_cast<uint8_t>(~(1u << ((y * 96 + x) % 8)));
    Disagree(&s.smpBits, 18 * 96, 96);
    ST_FullHMatrix H{};
    SCOPED_TRACE(::testing::Message() << "shift " << c.dx << ", " << c.dy << ", mask " << c.maskCols);
    gForeignBodyCutCnt = 0;
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected);
    EXPECT_EQ(gForeignBodyCutCnt, c.expected == 0 ? 1 : 0);
    EXPECT_NEAR(H.a02, c.dx, 1e-3f);
    EXPECT_NEAR(H.a12, c.dy, 1e-3f);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 12);
  }
}


// A second press whose keypoints all carry new descriptors, or a sample
// without keypoints: no pair, no transform, a score of 0 without image work.
TEST_F(VerifyV2Test, RenewedKeypointsGiveNoPairs) {
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  const auto xy = Spread(8);
  zq_test::SecondPress s(xy, 2.0f, 1.0f, 0.0f, {0, 1, 2, 3, 4, 5, 6, 7});
  ST_FullHMatrix H{};
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 0);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 0);
  EXPECT_EQ(static_cast<float>(gQuorvMachInfo.ration), 0.0f);
  // Nor does a sample without any keypoint.
  gQuorvMachInfo.ransacScore = 77;
  s.sample.nFeatureNum[0] = 0;
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 0);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 0);
}


// Twelve more sample keypoints, unpaired, in the sample's leftmost columns
// at orientations 0.5 and `second` (1.0: the orientations in the matched
// area vary by about 0.06) alternately.
void AddVariedStrays(Scene *s, float second = 1.0f) {
  for (int i = 0; i < 12; ++i) {
    ST_Feature f{};
    f.x = 3.0f + static_cast<float>(i % 3) * 3.0f;
    f.y = 5.0f + 7.0f * static_cast<float>(i);
    f.ori = i % 2 == 0 ? 0.5f : second;
    for (int w = 0; w < static_cast<int>(sizeof(f.descr) / sizeof(f.descr[0])); ++w)
      f.descr[w] = 0x9E3779B9u * static_cast<uint32_t>(i * 8 + w + 1);
    s->smpFeat.push_back(f);
  }
  s->sample = zq_test::SubTemplateOver(&s->smpFeat, static_cast<int>(s->smpFeat.size()), 0);
  zq_test::AttachImages(&s->sample, &s->smpBits, &s->smpMask);
}

// Eight inliers at a small overlap: with the area's orientations all alike
// the cut reaches 20 %, with varied ones only 15 %. The recall reported is
// the keypoints that land within 1.5 px of a template keypoint: the three
// of the sample's valid left columns (x 6, 11.3 and 6) and, of the twelve
// strays beside them, only the one at (6, 75), 0.9 px from (6, 75.9). The
// variety's bar is 0.03: strays at 0.5 and 0.76 reach it, at 0.5 and 0.75
// they fall short.
TEST_F(VerifyV2Test, SmallOverlapCutByOrientationVariety) {
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  const struct {
    const char *what;
    bool varied;
    int maskCols, expected, recall;
    float second = 1.0f;  // the strays' second orientation
  } cases[] = {
      {"alike, overlap 16", false, 15, 1, 3},
      {"varied, overlap 16", true, 15, 8, 4},
      {"varied, overlap 15", true, 14, 1, 4},
      {"varied just enough, overlap 16", true, 15, 8, 4, 0.76f},
      {"varied just too little, overlap 16", true, 15, 1, 4, 0.75f},
  };
  for (const auto &c : cases) {
    Scene s(Spread(8), c.maskCols);
    if (c.varied) AddVariedStrays(&s, c.second);
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected) << c.what;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 8) << c.what;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.recallScore), c.recall) << c.what;
  }
}


// Mode 4 lifts a six-inlier score with alike orientations only when the
// pairs' mean descriptor similarity is above 215: each sample keypoint with
// 40 of its 256 bits flipped gives 216 (lifted to 7), with 41 gives 215.
// The mean is rounded: five pairs at 216 and one at 213 sum to 1293, a mean
// of 215.5 that rounds up to 216; one at 212 leaves 215.33. Varied
// orientations in the matched area lift without the similarity.
TEST_F(VerifyV2Test, Mode4LiftByDescriptorSimilarity) {
  const auto v8 = Spread(8);
  const std::vector<std::pair<float, float>> six(v8.begin() + 2, v8.end());
  const struct {
    int flipped, firstFlipped, expected;
    bool varied;
  } cases[] = {{40, 40, 7, false}, {41, 41, 6, false}, {40, 43, 7, false}, {40, 44, 6, false}, {41, 41, 7, true}};
  for (const auto &c : cases) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    gSensorInfor.algoMode = 4;
    Scene s(six, 48);
    if (c.varied) AddVariedStrays(&s);
    for (ST_Feature &f : s.smpFeat) {
      const int flipped = &f == &s.smpFeat[0] ? c.firstFlipped : c.flipped;
      for (int b = 0; b < flipped; ++b) f.descr[b / 32] ^= 1u << (b % 32);
    }
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected) << c.flipped << " " << c.firstFlipped;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 6) << c.flipped << " " << c.firstFlipped;
  }
}

// Seven pairs on random bit images that agree under the identity, with
// keypoint positions off by a pixel or two: the exact fit of a triple of
// pairs is off too, the fits over more correspondences find the identity
// again (every pixel onto itself, agreement 1, score 7 kept). Template
// keypoints off by 1, -0.5, -0.5, 1, -1, -1, 1 px in x, a pattern with no
// net shift, stretch or shear: the least-squares fit over the seven pairs.
// Sample keypoints all 1 px to the right: every fit of the pairs is a 1 px
// shift (agreement about 0.57, round(7 x 0.57) = 4), unless twenty more
// keypoints in place, which no descriptor pairs, pull the keypoint refit
// back under half a pixel.
TEST_F(VerifyV2Test, FitsOverMoreCorrespondencesReplaceTheTripleFit) {
  // No three of them on a line (such a triple fits the identity).
  const std::vector<std::pair<float, float>> xy = {{24, 28}, {68, 24}, {48, 52}, {36, 46},
                                                   {10, 18}, {44, 38}, {52, 20}};
  const float tplOff[] = {1, -0.5f, -0.5f, 1, -1, -1, 1};
  struct Case {
    const char *what;
    bool tplOffsets, sampleShift;
    int unpaired;
    int expected;
    float a02;  // the registration's shift, within 0.3 px
    float ration;
  };
  const Case cases[] = {
      {"template keypoints off, no net shift", true, false, 0, 7, 0.0f, 1.0f},
      {"sample keypoints shifted, nothing else", false, true, 0, 4, -1.0f, 0.0f},
      {"sample keypoints shifted, twenty unpaired in place", false, true, 20, 7, -0.3f, 1.0f},
  };
  for (const Case &c : cases) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    Scene s(xy, 48);
    for (size_t i = 0; i < xy.size(); ++i) {
      if (c.tplOffsets) s.tplFeat[i].x += tplOff[i];
      if (c.sampleShift) s.smpFeat[i].x += 1.0f;
    }
    for (int i = 0; i < c.unpaired; ++i) {
      ST_Feature f{};
      f.x = 8.0f + 17.0f * static_cast<float>(i % 5);
      f.y = 10.0f + 19.0f * static_cast<float>(i / 5) + 3.0f * static_cast<float>(i % 5);
      f.ori = 0.3f;
      for (int w = 0; w < static_cast<int>(sizeof(f.descr) / sizeof(f.descr[0])); ++w)
        f.descr[w] = 0x9E3779B9u * static_cast<uint32_t>(i * 8 + w + 1);
      s.smpFeat.push_back(f);
      for (int w = 0; w < static_cast<int>(sizeof(f.descr) / sizeof(f.descr[0])); ++w)
        f.descr[w] ^= 0x5A5A5A5Au * static_cast<uint32_t>(w + 3);  // no descriptor pair
      s.tplFeat.push_back(f);
    }
    s.Rebuild();
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected) << c.what;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 7) << c.what;
    EXPECT_NEAR(H.a02, c.a02, 0.3f) << c.what;
    EXPECT_NEAR(H.a00, 1.0f, 0.01f) << c.what;
    EXPECT_NEAR(H.a11, 1.0f, 0.01f) << c.what;
    if (c.ration > 0.0f) {
      EXPECT_FLOAT_EQ(static_cast<float>(gQuorvMachInfo.ration), c.ration) << c.what;
    }
  }
}

// The figures each comparison hands to the trace observer: the pairs as
// one window, the registration's inliers, compared and agreeing pixels, the
// count after the pixel discount, the band's count before its cuts and the
// cut, and no rescue.
ZqVerifyTrace gTrace;
int gTraces = 0;
void KeepTrace(const ZqVerifyTrace *t) {
  gTrace = *t;
  ++gTraces;
}

TEST_F(VerifyV2Test, TraceReportsEachStage) {
  struct Case {
    const char *what;
    std::vector<std::pair<float, float>> xy;
    int maskCols, flipped;
    uint8_t foreignBody;
    // inliers, compared, agreeing, foreign-body cut, checked, band ran,
    // count before the cuts, list or rule cut, score
    int inliers, overlap, agreeing, fbCut, checked, recallRan, recalled, cut, score;
    uint8_t algoMode = 0;  // 0: the default mode
  };
  const auto v8 = Spread(8);
  const std::vector<std::pair<float, float>> six(v8.begin() + 2, v8.end());  // not on one line
  const std::vector<std::pair<float, float>> seven(v8.begin() + 1, v8.end());
  const Case cases[] = {
      {"five pairs: no image work", Spread(5), 48, 0, 0, 5, 0, 0, 0, 5, 0, 5, 0, 5},
      {"twelve pairs: past the band", Spread(12), 48, 0, 0, 12, 4608, 4608, 0, 12, 0, 12, 0, 12},
      {"eight pairs in a hull of 98 px: cut", zq_test::Hull99Points(), 48, 0, 0, 8, 4608, 4608, 0, 8, 1, 8, 1, 1},
      {"eight pairs over 50 %: kept", zq_test::Hull100Points(), 48, 0, 0, 8, 4608, 4608, 0, 8, 1, 8, 0, 8},
      {"twelve pairs, agreement 0.80: discounted", Spread(12), 96, 1659, 0, 12, 9216, 7557, 0, 10, 1, 10, 0, 10},
      {"foreign body", Spread(12), 96, 1659, 1, 12, 9216, 7557, 1, 10, 0, 10, 0, 0},
      {"mode 4 lifts six to seven", six, 48, 0, 0, 6, 4608, 4608, 0, 6, 1, 7, 0, 7, 4},
      // Agreement 0.80: round(6 x 0.8) = 5 is below the band, round(7 x 0.8) = 6 in it.
      {"six pairs discounted to 5", six, 48, 922, 0, 6, 4608, 3686, 0, 5, 0, 5, 0, 5},
      {"seven pairs discounted to 6", seven, 48, 922, 0, 7, 4608, 3686, 0, 6, 1, 6, 0, 6},
  };
  for (const Case &c : cases) {
    Reset();
    gSensorInfor.foreignBodyTest = c.foreignBody;
    if (c.algoMode != 0) gSensorInfor.algoMode = c.algoMode;
    Scene s(c.xy, c.maskCols);
    Disagree(&s.smpBits, c.flipped, c.maskCols);
    ST_FullHMatrix H{};
    gTraces = 0;
    gZqVerifyTraceHook = KeepTrace;
    const int ret = ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0);
    gZqVerifyTraceHook = nullptr;
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ret, c.score);
    ASSERT_EQ(gTraces, 1);
    const ZqVerifyTrace &t = gTrace;
    EXPECT_EQ(t.sample, &s.sample);
    EXPECT_EQ(t.tpl, &s.tpl);
    EXPECT_EQ(t.H, &H);
    const int pairs = static_cast<int>(c.xy.size());
    EXPECT_EQ(t.descPairs, pairs);
    EXPECT_EQ(t.binnedPairs, pairs);
    EXPECT_EQ(t.largestWindow, pairs);
    EXPECT_EQ(t.windowPairs, pairs);
    EXPECT_EQ(t.inliers, c.inliers);
    EXPECT_EQ(t.overlap, c.overlap);
    EXPECT_EQ(t.uniformSize, c.agreeing);
    EXPECT_EQ(t.foreignBodyCut, c.fbCut);
    EXPECT_EQ(t.checked, c.checked);
    EXPECT_EQ(t.recallRan, c.recallRan);
    EXPECT_EQ(t.recalled, c.recalled);
    EXPECT_EQ(t.classifierRet, c.cut ? ZQ_CLS_CUT : ZQ_CLS_NOT_RUN);
    EXPECT_EQ(t.rescueCode, 0);
    EXPECT_EQ(t.score, c.score);
  }
}

// Chip 10 in mode 4 looks a comparison in the band up in its false-accept
// list (row: at most 6 inliers, 22 recalled, similarity 86, overlap 66 %,
// orientation variance 9, one branch): six keypoints on blank images whose
// sample disagrees in one solid block of rows, so that the thinned image has
// no branches (mode 4 lifts the six to 7 first). A hit cuts the score to 1
// and counts a refusal when identifying; similarity 87, overlap 67 % or a
// seventh keypoint is past the row.
TEST_F(VerifyV2Test, FalseAcceptListCutsAMatchingComparison) {
  const auto v8 = Spread(8);
  const std::vector<std::pair<float, float>> six(v8.begin() + 2, v8.end());
  const std::vector<std::pair<float, float>> seven(v8.begin() + 1, v8.end());
  struct Case {
    const char *what;
    std::vector<std::pair<float, float>> xy;
    int maskCols, flipped;  // flipped of 96 x maskCols compared pixels
    uint32_t action;
    int expected, refusals;
    bool blank = true;  // false: the scene's random images, full of branches
    uint16_t sensorType = 10;
    uint8_t mode = 4;
    int recalled = 7;  // the count the rules see: six lifted to 7 in mode 4 only
    bool oriSpread = false;  // ten unpaired sample keypoints more in the overlap
    // What the list is asked, where given: inliers, recalled, similarity,
    // overlap and orientation variance in percent, branches.
    std::vector<int32_t> heard = {};
  };
  const Case cases[] = {
      {"similarity 86, identifying", six, 48, 645, QUORV_ACTION_IDENTIFY, 1, 1},
      {"similarity 86, verifying", six, 48, 645, QUORV_ACTION_IDLE, 1, 0},
      {"similarity 87", six, 48, 599, QUORV_ACTION_IDENTIFY, 7, 0},
      {"seven keypoints", seven, 48, 645, QUORV_ACTION_IDENTIFY, 7, 0},
      {"overlap 66", six, 63, 847, QUORV_ACTION_IDENTIFY, 1, 1},
      {"overlap 67", six, 64, 860, QUORV_ACTION_IDENTIFY, 7, 0},
      {"similarity 86, random images", six, 48, 645, QUORV_ACTION_IDENTIFY, 7, 0, false},
      // The list is chip 10's in mode 4: another chip, or mode 5, keeps the count.
      {"similarity 86, chip 9", six, 48, 645, QUORV_ACTION_IDENTIFY, 7, 0, true, 9},
      {"similarity 86, mode 5", six, 48, 645, QUORV_ACTION_IDENTIFY, 6, 0, true, 10, 5, 6},
      // Chip 14's list in mode 5 holds this comparison too, but the rules cut
      // it first (overlap 19 %, no orientation spread): no refusal is counted.
      {"overlap 19, chip 14, mode 5", seven, 18, 225, QUORV_ACTION_IDENTIFY, 1, 0, true, 14, 5},
      // With orientations spread (variance 0.048) the rules keep it, the list
      // of chip 14 in mode 5 cuts it; chip 9 has no list. The list is asked
      // about 7 inliers, the 3 keypoints recalled inside the sample's 18
      // columns, 1 - 225 / (96 x 18) = 87 % alike, 18 / 96 = 19 % overlap,
      // 4.8 % variance and no branch on the blank images.
      {"overlap 19, spread, chip 14", seven, 18, 225, QUORV_ACTION_IDENTIFY, 1, 1, true, 14, 5, 7, true,
       {7, 3, 87, 19, 5, 0}},
      {"overlap 19, spread, chip 9", seven, 18, 225, QUORV_ACTION_IDENTIFY, 7, 0, true, 9, 5, 7, true},
  };
  for (const Case &c : cases) {
    Reset();
    gQuorvActionMode = c.action;
    ZqSensorTypeSet(c.sensorType);
    ZqSetAlgoMode(c.mode);
    ZqSetClassifierOn(1);
    gNumRefusedByClassifier = 0;
    Scene s(c.xy, c.maskCols);
    if (c.oriSpread) {
      // Away from every template keypoint; with the three paired ones inside
      // the overlap (at 0.3), eight at 0.3 and five at 0.75.
      for (int k = 0; k < 10; ++k) {
        ST_Feature f{};
        f.x = 2.0f + 3.0f * static_cast<float>(k % 5);
        f.y = 40.0f + 4.0f * static_cast<float>(k);
        f.ori = k % 2 ? 0.75f : 0.3f;
        for (int w = 0; w < static_cast<int>(sizeof(f.descr) / sizeof(f.descr[0])); ++w)
          f.descr[w] = 0x9E3779B9u * static_cast<uint32_t>(k * 8 + w + 7001);
        s.smpFeat.push_back(f);
      }
      s.Rebuild();
    }
    if (c.blank) {
      std::fill(s.smpBits.begin(), s.smpBits.end(), 0);
      std::fill(s.tplBits.begin(), s.tplBits.end(), 0);
    }
    Disagree(&s.smpBits, c.flipped, c.maskCols);
    ST_FullHMatrix H{};
    gTraces = 0;
    gZqVerifyTraceHook = KeepTrace;
    std::vector<ZqRuleVector> seen;
    ZqSetRuleVectorObserverForTest(zq_test::KeepRuleVector, &seen);
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected) << c.what;
    ZqSetRuleVectorObserverForTest(nullptr, nullptr);
    gZqVerifyTraceHook = nullptr;
    if (!c.heard.empty()) {
      ASSERT_EQ(seen.size(), 1u) << c.what;
      EXPECT_EQ(seen[0].list, 2) << c.what;
      EXPECT_EQ(std::vector<int32_t>(seen[0].vec, seen[0].vec + seen[0].n), c.heard) << c.what;
    }
    ASSERT_EQ(gTraces, 1) << c.what;
    EXPECT_EQ(gTrace.classifierRet, c.expected == 1 ? ZQ_CLS_CUT : ZQ_CLS_NOT_RUN) << c.what;
    EXPECT_EQ(gTrace.recalled, c.recalled) << c.what;  // before the list
    EXPECT_EQ(gNumRefusedByClassifier, c.refusals) << c.what;
  }
}

// The registration's angle is reported signed, within half a turn either
// way: five keypoints (no image work) turned about the sensor's middle.
TEST_F(VerifyV2Test, RegistrationAngleIsSignedWithinHalfATurn) {
  const struct {
    float degrees, dtheta;
  } cases[] = {{179.5f, 3.1329f}, {180.5f, -3.1329f}, {-5.73f, -0.1000f}, {5.73f, 0.1000f}};
  const std::vector<std::pair<float, float>> xy = {{20, 20}, {70, 25}, {30, 70}, {75, 72}, {48, 45}};
  for (const auto &c : cases) {
    Reset();
    Scene s(xy, 48);
    const float r = c.degrees * 3.14159265f / 180.0f;
    for (size_t i = 0; i < xy.size(); ++i) {
      const float x = xy[i].first - 48.0f, y = xy[i].second - 48.0f;
      s.tplFeat[i].x = 48.0f + cosf(r) * x - sinf(r) * y;
      s.tplFeat[i].y = 48.0f + sinf(r) * x + cosf(r) * y;
    }
    ST_FullHMatrix H{};
    SCOPED_TRACE(::testing::Message() << c.degrees << " degrees");
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 5);
    EXPECT_NEAR(H.dtheta, c.dtheta, 0.005f);
    EXPECT_NEAR(H.a00, cosf(r), 1e-3f);
    EXPECT_NEAR(H.a01, -sinf(r), 1e-3f);
    EXPECT_NEAR(H.a10, sinf(r), 1e-3f);
    EXPECT_NEAR(H.a11, cosf(r), 1e-3f);
  }
}

// The match report is written in enrolment and in every identification
// flow, and left alone otherwise.
TEST_F(VerifyV2Test, MatchReportOnlyInEnrolmentAndIdentification) {
  const struct {
    uint32_t action;
    bool written;
  } cases[] = {{QUORV_ACTION_ENROLL, true},
               {QUORV_ACTION_IDENTIFY, true},
               {QUORV_ACTION_IDENTIFY_RETRY, true},
               {QUORV_ACTION_IDENTIFY_RESCAN, true},
               {QUORV_ACTION_IDLE, false}};
  for (const auto &c : cases) {
    Reset();
    gQuorvActionMode = c.action;
    gQuorvMachInfo.ransacScore = 77;
    gQuorvMachInfo.matchScore = 77;
    Scene s(Spread(5), 48);
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 5) << c.action;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), c.written ? 5 : 77) << c.action;
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.matchScore), c.written ? 5 : 77) << c.action;
  }
}

// The pixels compared are those of the sensor's columns and rows that the
// registration maps inside them, all valid on both sides here: a press
// moved 10 columns and 4 rows leaves (cols - 10) x (rows - 4) of them, on
// sensors that are not square as on the square one. The sample's bits are
// the template's under the move, so the eight pairs keep their count and
// reach the recall: a sample keypoint is recalled when its own pixel is
// valid in the sample and the pixel it moves to is valid in the template.
// A template valid on its first 50 columns keeps the five keypoints that
// land left of column 50 (those at template columns 50, 55 and 60 are out,
// though their sample pixels at 40, 45 and 50 lie inside those columns);
// one valid on its first 31 rows keeps the five that land above row 31
// (the one at template row 33 is out, its sample pixel at row 29 is not).
TEST_F(VerifyV2Test, ComparedPixelsOfAMovedPressOnEachSensor) {
  const std::vector<std::pair<float, float>> xy = {{20, 10}, {35, 14}, {50, 12}, {25, 30},
                                                   {45, 33}, {60, 28}, {30, 50}, {55, 48}};
  const struct {
    int16_t cols, rows;
    int tplCols, tplRows;  // the template's valid columns and rows
    int overlap, recall;
  } cases[] = {{80, 64, 80, 64, 70 * 60, 8},  {96, 56, 96, 56, 86 * 52, 8},
               {96, 96, 96, 96, 86 * 92, 8},  {80, 64, 50, 64, 40 * 60, 5},
               {96, 56, 50, 56, 40 * 52, 5},  {80, 64, 80, 31, 70 * 27, 5},
               {96, 56, 96, 31, 86 * 27, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << " x " << c.rows << ", template valid "
                                      << c.tplCols << " x " << c.tplRows);
    Reset();
    ZqSetSensorColRow(c.cols, c.rows);
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    Scene s(xy, 96);
    for (ST_Feature &f : s.smpFeat) {
      f.x -= 10.0f;
      f.y -= 4.0f;
    }
    // Images packed row by row over the sensor's own columns.
    auto bit = [&](const std::vector<uint64_t> &v, int x, int y) {
      const int i = y * c.cols + x;
      return (v[static_cast<size_t>(i / 64)] >> (i % 64)) & 1u;
    };
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x) {
        const int i = y * c.cols + x;
        const uint64_t b = x + 10 < c.cols && y + 4 < c.rows ? bit(s.tplBits, x + 10, y + 4) : 0;
        uint64_t &w = s.smpBits[static_cast<size_t>(i / 64)];
        w = (w & ~(uint64_t{1} << (i % 64))) | (b << (i % 64));
        if (x >= c.tplCols || y >= c.tplRows)
          s.tplMask[static_cast<size_t>(i / 8)] &= static_cast<uint8_t>(~(1u << (i % 8)));
      }
    s.Rebuild();
    ST_FullHMatrix H{};
    ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0);
    EXPECT_NEAR(H.a02, 10.0f, 0.01f);
    EXPECT_NEAR(H.a12, 4.0f, 0.01f);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 8);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.overlapsize), c.overlap);
    EXPECT_FLOAT_EQ(static_cast<float>(gQuorvMachInfo.ration), 1.0f);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.recallScore), c.recall);
  }
}

// A second press under a linear map A (scale deviations sx, sy, shear h):
// the sample's random bits are the template's under A, seven keypoint pairs
// follow A with the template side off by +-0.5 px in a pattern of no net
// shift, stretch or shear. Every triple's exact fit is a little off, the fit
// over the seven pairs is A itself: taken only within the mode's shape
// limits (scale deviations below 0.1, their difference below 0.08, shear
// below 3.5 degrees; mode 4 also 0.16, 0.16, 3.5 or 0.1, 0.1, 8), with
// agreement near 1 and the score 7. Past them a fit half a pixel or more
// off A's shift stays (the scale rows past 0.1 already lose a pair in the
// triple search, whose own limits are narrower), and its weaker agreement
// discounts the score.
// Copies the template's mask into the sample's through map, which takes a
// sample pixel (x, y) to its template pixel; a pixel mapped off the 96 x 96
// sensor keeps its bit.
template <typename Map>
void MapTemplateMask(Scene *s, Map map) {
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      const auto [tx, ty] = map(x, y);
      if (tx < 0 || tx >= 96 || ty < 0 || ty >= 96) continue;
      const int si = y * 96 + x, ti = ty * 96 + tx;
      const uint64_t bit = (s->tplBits[static_cast<size_t>(ti / 64)] >> (ti % 64)) & 1u;
      uint64_t &w = s->smpBits[static_cast<size_t>(si / 64)];
      w = (w & ~(uint64_t{1} << (si % 64))) | (bit << (si % 64));
    }
}

TEST_F(VerifyV2Test, ShapeLimitsOfTheFitOverAllPairs) {
  struct Case {
    const char *what;
    uint8_t algoMode;
    float sx, sy, h;
    bool rows;  // the pattern along the rows (noise in y, shear of y by x)
    bool kept;
  };
  const Case cases[] = {
      {"x scale 0.09", 1, 0.09f, 0.05f, 0, false, true},
      {"x scale 0.11", 1, 0.11f, 0.05f, 0, false, false},
      {"y scale 0.09", 1, 0.05f, 0.09f, 0, true, true},
      {"y scale 0.11", 1, 0.05f, 0.11f, 0, true, false},
      {"scale difference 0.075", 1, 0.075f, 0, 0, false, true},
      {"scale difference 0.085", 1, 0.085f, 0, 0, false, false},
      {"shear 3.3 degrees", 1, 0, 0, 0.058f, false, true},
      {"shear 3.7 degrees", 1, 0, 0, 0.064f, false, false},
      {"mode 4, x scale 0.11: the strict limits", 4, 0.11f, 0.05f, 0, false, true},
      {"mode 4, shear 7.4 degrees: the loose limits", 4, 0, 0, 0.13f, false, true},
      {"mode 4, shear 8.3 degrees", 4, 0, 0, 0.145f, false, false},
      // Sheared 5.7 degrees, past the strict limits: the loose ones bound
      // the scale deviations (0.09 kept, 0.12 not) and their difference
      // (x 0.05 against y about -0.045 kept, x 0.06 against about -0.055 not).
      {"mode 4, shear 5.7 degrees, x scale 0.09", 4, 0.09f, 0, 0.1f, false, true},
      {"mode 4, shear 5.7 degrees, x scale 0.12", 4, 0.12f, 0.03f, 0.1f, false, false},
      {"mode 4, shear 5.7 degrees, scale difference 0.095", 4, 0.05f, -0.04f, 0.1f, false, true},
      {"mode 4, shear 5.7 degrees, scale difference 0.115", 4, 0.06f, -0.05f, 0.1f, false, false},
  };
  const float off[] = {0.5f, -0.25f, -0.25f, 0.5f, -0.5f, -0.5f, 0.5f};
  for (const Case &c : cases) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    gSensorInfor.algoMode = c.algoMode;
    std::vector<std::pair<float, float>> xy = {{24, 28}, {68, 24}, {48, 52}, {36, 46},
                                               {10, 18}, {44, 38}, {52, 20}};
    if (c.rows)
      for (auto &p : xy) std::swap(p.first, p.second);
    Scene s(xy, 48);
    const float a00 = 1 + c.sx, a01 = c.rows ? 0 : c.h, a10 = c.rows ? c.h : 0, a11 = 1 + c.sy;
    for (size_t i = 0; i < xy.size(); ++i) {
      s.tplFeat[i].x = a00 * xy[i].first + a01 * xy[i].second + (c.rows ? 0 : off[i]);
      s.tplFeat[i].y = a10 * xy[i].first + a11 * xy[i].second + (c.rows ? off[i] : 0);
    }
    MapTemplateMask(&s, [&](int x, int y) {
      return std::pair{static_cast<int>(lroundf(a00 * static_cast<float>(x) + a01 * static_cast<float>(y))),
                       static_cast<int>(lroundf(a10 * static_cast<float>(x) + a11 * static_cast<float>(y)))};
    });
    ST_FullHMatrix H{};
    SCOPED_TRACE(c.what);
    const int ret = ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0);
    if (c.kept) {
      EXPECT_EQ(ret, 7);
      EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 7);
      EXPECT_NEAR(H.a00, a00, 2e-3f);
      EXPECT_NEAR(H.a01, a01, 2e-3f);
      EXPECT_NEAR(H.a10, a10, 2e-3f);
      EXPECT_NEAR(H.a11, a11, 2e-3f);
      EXPECT_NEAR(H.a02, 0.0f, 0.05f);
      EXPECT_NEAR(H.a12, 0.0f, 0.05f);
    } else {
      EXPECT_LT(ret, 7);
      EXPECT_GT(fabsf(H.a02) + fabsf(H.a12), 0.5f);
    }
  }
}

// The shape limits of the keypoint refit, one axis at a time: a second
// press under a stretch A about the sensor's middle (sample point p at
// template point 48 + A (p - 48)), its random bits the template's under A.
// Nine keypoint pairs in the middle 16 x 16 px sit in place on both sides
// (the registration is the identity), 40 more keypoints around them on an
// 8 px grid follow A and have no descriptor partner; under the identity
// each lies within 3 px of its image, so the refit over all 49 finds nearly
// A. Mode 4 (scale limit 0.16) shows the refit's own scale deviations; the
// other modes take the refit only with both below 0.1 (their difference
// here about 0.06, inside 0.08): a score of 9 at agreement near 1. One axis
// past 0.1 leaves the identity, whose weaker agreement discounts the score;
// so does, in mode 4, a difference of the two past 0.16.
TEST_F(VerifyV2Test, ShapeLimitsOfTheKeypointRefit) {
  struct Case {
    const char *what;
    uint8_t algoMode;
    float sx, sy;   // A's scale deviations
    float refitX;   // the refit's scale deviations when taken (0: the identity stays)
    float refitY;
  };
  const Case cases[] = {
      {"x: refit 0.1018, mode 4", 4, 0.105f, 0.04f, 0.1018f, 0.0388f},
      {"x: refit 0.1018", 1, 0.105f, 0.04f, 0, 0},
      {"x: refit 0.0950", 1, 0.098f, 0.04f, 0.0950f, 0.0388f},
      {"y: refit 0.1018, mode 4", 4, 0.04f, 0.105f, 0.0388f, 0.1018f},
      {"y: refit 0.1018", 1, 0.04f, 0.105f, 0, 0},
      {"y: refit 0.0950", 1, 0.04f, 0.098f, 0.0388f, 0.0950f},
      // Mode 4 bounds the difference of the two deviations by 0.16 (the
      // loose 0.1 does not reach these): x stretched, y shrunk.
      {"x up, y down: refit difference 0.1454, mode 4", 4, 0.075f, -0.075f, 0.0727f, -0.0727f},
      {"x up, y down: refit difference about 0.165, mode 4", 4, 0.085f, -0.085f, 0, 0},
  };
  for (const Case &c : cases) {
    Reset();
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    gSensorInfor.algoMode = c.algoMode;
    std::vector<std::pair<float, float>> pairs, grid;
    for (int j = -3; j <= 3; ++j)
      for (int i = -3; i <= 3; ++i)
        (std::abs(i) <= 1 && std::abs(j) <= 1 ? pairs : grid).emplace_back(48.0f + 8.0f * static_cast<float>(i), 48.0f + 8.0f * static_cast<float>(j));
    Scene s(pairs, 96);
    const float a00 = 1 + c.sx, a11 = 1 + c.sy;
    for (size_t i = 0; i < grid.size(); ++i) {
      ST_Feature f{};
      f.x = grid[i].first;
      f.y = grid[i].second;
      f.ori = 0.3f;
      for (int w = 0; w < static_cast<int>(sizeof(f.descr) / sizeof(f.descr[0])); ++w)
        f.descr[w] = 0x9E3779B9u * static_cast<uint32_t>(static_cast<int>(i) * 8 + w + 1);
      s.smpFeat.push_back(f);
      f.x = 48.0f + a00 * (grid[i].first - 48.0f);
      f.y = 48.0f + a11 * (grid[i].second - 48.0f);
      for (int w = 0; w < static_cast<int>(sizeof(f.descr) / sizeof(f.descr[0])); ++w)
        f.descr[w] ^= 0x5A5A5A5Au * static_cast<uint32_t>(w + 3);  // no descriptor pair
      s.tplFeat.push_back(f);
    }
    s.Rebuild();
    MapTemplateMask(&s, [&](int x, int y) {
      return std::pair{static_cast<int>(lroundf(48.0f + a00 * static_cast<float>(x - 48))),
                       static_cast<int>(lroundf(48.0f + a11 * static_cast<float>(y - 48)))};
    });
    ST_FullHMatrix H{};
    SCOPED_TRACE(c.what);
    const int ret = ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0);
    EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 9);
    if (c.refitX > 0.0f) {
      EXPECT_EQ(ret, 9);
      EXPECT_GT(static_cast<float>(gQuorvMachInfo.ration), 0.95f);
      EXPECT_NEAR(H.a00, 1 + c.refitX, 2e-4f);
      EXPECT_NEAR(H.a11, 1 + c.refitY, 2e-4f);
    } else {
      // round(9 x agreement), the agreement about 0.61 under the identity
      EXPECT_LT(ret, 7);
      EXPECT_LT(static_cast<float>(gQuorvMachInfo.ration), 0.7f);
      EXPECT_EQ(H.a00, 1.0f);
      EXPECT_EQ(H.a11, 1.0f);
      EXPECT_EQ(H.a02, 0.0f);
    }
  }
}

// A sensor of one pixel: its overlap is that pixel, 100 % when compared.
// Six pairs in mode 4 are lifted to 7 by the overlap above 22 %, then cut to
// 1 by the overlap above 84 %.
TEST_F(VerifyV2Test, OnePixelSensorComparesItsPixel) {
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  gSensorInfor.algoMode = 4;
  ZqSetSensorColRow(1, 1);
  const auto v8 = Spread(8);
  Scene s(std::vector<std::pair<float, float>>(v8.begin() + 2, v8.end()), 48);
  ST_FullHMatrix H{};
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 1);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.overlapsize), 1);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 6);
}

// Fills the sample up to 200 keypoints with unpaired ones in the sensor's
// right half.
void FillSampleTo200(Scene *s) {
  for (int i = 0; s->smpFeat.size() < 200; ++i) {
    ST_Feature f{};
    f.x = 50.0f + static_cast<float>(i % 12) * 3.5f;
    f.y = 2.0f + static_cast<float>(i / 12) * 5.5f;
    f.ori = 1.2f;
    for (int w = 0; w < static_cast<int>(sizeof(f.descr) / sizeof(f.descr[0])); ++w)
      f.descr[w] = 0x9E3779B9u * static_cast<uint32_t>(i * 8 + w + 101);
    s->smpFeat.push_back(f);
  }
  s->sample = zq_test::SubTemplateOver(&s->smpFeat, 200, 0);
  zq_test::AttachImages(&s->sample, &s->smpBits, &s->smpMask);
}

// The most sample keypoints the descriptor search takes, 200: eight pairs
// among 192 unpaired keypoints score as the eight alone (overlap 50 %).
TEST_F(VerifyV2Test, TwoHundredSampleKeypoints) {
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  Scene s(Spread(8), 48);
  FillSampleTo200(&s);
  ST_FullHMatrix H{};
  EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 8);
  EXPECT_EQ(static_cast<int>(gQuorvMachInfo.ransacScore), 8);
}

// Work memory from the pool: two 800-byte tables, a 16-byte entry for each
// sample keypoint and four 96 x 96 byte images, each block 28 bytes more in
// the pool (24 for alignment, 4 for its size), the pool's own first 4 bytes,
// and one byte more than the last block takes: 38745 bytes for five
// keypoints (no image work below six inliers), one byte less is refused.
// Every call gives all of it back: the pool's whole room (its size less
// 33) can be taken again, also after 200 sample keypoints filled both
// tables to their last row.
TEST_F(VerifyV2Test, WorkMemoryFromThePool) {
  struct Case {
    const char *what;
    int keypoints;  // 5, or 8 pairs among 200 sample keypoints
    int32_t pool;
    int expected;
    uint16_t side = 96;  // of the square sensor
  };
  const Case cases[] = {
      {"five keypoints, the work memory", 5, 38745, 5},
      {"five keypoints, one byte less", 5, 38744, -2},
      {"200 sample keypoints", 200, 65536, 8},
      // One pixel: 1600 + 3200 + 4 bytes and seven blocks.
      {"200 sample keypoints, one pixel", 200, 5005, 1, 1},
      {"200 sample keypoints, one pixel, no room for the list", 200, 2000, -2, 1},
  };
  for (const Case &c : cases) {
    Reset();
    ZqSetSensorColRow(c.side, c.side);
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    Scene s(Spread(c.keypoints == 5 ? 5 : 8), 48);
    if (c.keypoints == 200) FillSampleTo200(&s);
    ZqSetMemoryPoolEnable(1);
    ASSERT_EQ(ZqInitMemBlock(c.pool), 0);
    const int32_t counted = ZqGetMallocCnts();
    ST_FullHMatrix H{};
    EXPECT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), c.expected) << c.what;
    EXPECT_EQ(ZqGetMallocCnts(), counted) << c.what << ": nothing from the heap";
    void *all = ZqSafeAllocInMemBlock(c.pool - 33);
    EXPECT_NE(all, nullptr) << c.what << ": the pool is free again";
    ZqSafeFreeInMemBlock(all);
    ZqDestroyMemBlock();
    ZqSetMemoryPoolEnable(0);
  }
}

}  // namespace
