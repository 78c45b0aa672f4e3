// Overlap of consecutive presses: the accumulated pixel count and the two
// verdicts on synthetic pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqRequiredImage.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/features/ZqAlgMode.h"
#include "src/lib_log_capture.h"
#include "zq_synth_keypoints.h"
#include "zq_alg_state.h"

namespace {

ST_FullHMatrix Rigid(float angle, float tx, float ty) {
  const float c = std::cos(angle), s = std::sin(angle);
  return ST_FullHMatrix{c, -s, tx, s, c, ty, 0.0f, 0.0f, 1.0f, angle};
}

TEST(RequiredImageCount, CountsPositionsMappedInsideWithoutRounding) {
  struct Case {
    ST_FullHMatrix H;
    uint32_t expected;
  } cases[] = {
      {Rigid(0, 0, 0), 96 * 96},
      {Rigid(0, 0.5f, 0), 96 * 96},    // 95.5 is still inside
      {Rigid(0, -0.5f, 0), 95 * 96},   // -0.5 is not: no rounding
      {Rigid(0, 48, -24), 48 * 72},
      {Rigid(0, 96, 0), 0},
      {Rigid(0, 0, 1), 95 * 96},  // row 95 lands on 96: outside
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZqRequiredImageOverlapCount(&c.H, 96, 96), c.expected) << c.H.a02 << "," << c.H.a12;
  // On 80 x 64 a move of 10 columns keeps 70 of the 80 columns, a move of
  // 10 rows 54 of the 64 rows.
  const Case wide[] = {
      {Rigid(0, 10, 0), 70 * 64},
      {Rigid(0, 0, 10), 80 * 54},
      {Rigid(0, -10, -4), 70 * 60},
  };
  for (const Case &c : wide)
    EXPECT_EQ(ZqRequiredImageOverlapCount(&c.H, 80, 64), c.expected) << c.H.a02 << "," << c.H.a12;

  // Shears on a 4 x 4 sensor: x + y below 4 holds for 10 of the 16 positions,
  // whichever axis the shear moves.
  const ST_FullHMatrix rowsShear{1, 0, 0, 1, 1, 0, 0, 0, 1, 0};     // y' = x + y
  const ST_FullHMatrix columnsShear{1, 1, 0, 0, 1, 0, 0, 0, 1, 0};  // x' = x + y
  EXPECT_EQ(ZqRequiredImageOverlapCount(&rowsShear, 4, 4), 10u);
  EXPECT_EQ(ZqRequiredImageOverlapCount(&columnsShear, 4, 4), 10u);
  // Sizes: no transform or no sensor counts nothing; a one-column sensor
  // counts its column.
  const ST_FullHMatrix id = Rigid(0, 0, 0);
  EXPECT_EQ(ZqRequiredImageOverlapCount(nullptr, 96, 96), 0u);
  EXPECT_EQ(ZqRequiredImageOverlapCount(&id, 0, 96), 0u);
  EXPECT_EQ(ZqRequiredImageOverlapCount(&id, 96, 0), 0u);
  EXPECT_EQ(ZqRequiredImageOverlapCount(&id, 1, 96), 96u);
  EXPECT_EQ(ZqRequiredImageOverlapCount(&id, 96, 1), 96u);
}

class RequiredImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    ZqSetSensorColRow(96, 96);
    ZqSetAlgFarLevel(14);
    ZqSetForeignBodyTest(1);
    gQuorvActionMode = QUORV_ACTION_ENROLL;
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    zq_test::ResetAlgorithmState();
  }
  static zq_test::SynthPairParams Params(uint64_t seed, int finger, float angle, float tx, float ty) {
    zq_test::SynthPairParams p;
    p.seed = seed;
    p.finger = finger;
    p.angle = angle;
    p.tx = tx;
    p.ty = ty;
    p.images = true;
    return p;
  }
};

TEST_F(RequiredImageTest, VerdictsFollowMatchAndOverlap) {
  auto same = zq_test::MakeSynthPair(Params(3, 3, 0.1f, 30, 8));
  auto other = zq_test::MakeSynthPair(Params(4, 9, 0.0f, 0, 0));
  // Same press twice: (nearly) full overlap; the fitted transform is not
  // exactly the identity, and the border is not rounded back in.
  const int self = ZqGetImageOverlap(&same->tpl, &same->tpl);
  EXPECT_GE(self, 98);
  EXPECT_EQ(ZqIsGetRequiredImage(&same->tpl, &same->tpl, static_cast<uint8_t>(self)), 0);
  // A press moved by (30, 8) and turned: the overlap of the true motion.
  const ST_FullHMatrix truth = Rigid(0.1f, 30, 8);
  const int expected = static_cast<int>(ZqRequiredImageOverlapCount(&truth, 96, 96) * 100 / (96 * 96));
  const int got = ZqGetImageOverlap(&same->tpl, &same->sample);
  EXPECT_NEAR(got, expected, 2);
  EXPECT_EQ(ZqIsGetRequiredImage(&same->tpl, &same->sample, static_cast<uint8_t>(got + 1)), 1);
  EXPECT_EQ(ZqIsGetRequiredImage(&same->tpl, &same->sample, static_cast<uint8_t>(got)), 0);
  // Another finger: no match.
  EXPECT_EQ(ZqIsGetRequiredImage(&same->tpl, &other->tpl, 10), 2);
  EXPECT_EQ(ZqGetImageOverlap(&same->tpl, &other->tpl), 0);
  EXPECT_EQ(ZqIsGetRequiredImage(nullptr, &same->tpl, 10), -1);
  EXPECT_EQ(ZqIsGetRequiredImage(&same->tpl, nullptr, 10), -1);
  EXPECT_EQ(ZqGetImageOverlap(nullptr, &same->tpl), -1);
  EXPECT_EQ(ZqGetImageOverlap(&same->tpl, nullptr), -1);
  // A one-pixel sensor: a pair that does not match covers nothing of it.
  ZqSetSensorColRow(1, 1);
  EXPECT_EQ(ZqGetImageOverlap(&same->tpl, &other->tpl), 0);
  // No sensor size yet: no area to divide by, no overlap.
  ZqSetSensorColRow(0, 0);
  EXPECT_EQ(ZqGetImageOverlap(&same->tpl, &same->tpl), 0);
}


// One finger pressed twice, the second press moved by (10, -4) with 15
// keypoints registering: the count at which a comparison that may recall
// skips the image check. The check between two presses compares without
// recall, so with the second press's ridges inverted (the images disagree
// everywhere) the pair is no match; with the ridges as pressed it matches,
// and the shift leaves 86 x 92 of 96 x 96 pixels shared (85 %).
TEST_F(RequiredImageTest, ComparisonWithoutRecallChecksTheImagesOfAStrongMatch) {
  std::vector<std::pair<float, float>> grid;
  for (int y = 10; y <= 66; y += 14)
    for (int x = 30; x <= 54; x += 12) grid.emplace_back(float(x), float(y));
  ASSERT_EQ(grid.size(), 15u);
  zq_test::SecondPress press(grid, 10, -4, 0.0f, {});
  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "ridges inverted" : "ridges as pressed");
    if (inverted)
      for (uint64_t &w : press.smpBits) w = ~w;
    EXPECT_EQ(ZqIsGetRequiredImage(&press.tpl, &press.sample, 85), inverted ? 2 : 0);
    EXPECT_EQ(ZqGetImageOverlap(&press.tpl, &press.sample), inverted ? 0 : 85);
  }
}

// A press whose keypoints all sit 10.5 columns right and 4.5 rows below
// the reference's (ridge images blank on both sides, so they agree at any
// move). The comparison carries the sample's pixels into the reference's
// frame, 10.5 columns left and 4.5 rows up: columns from 11 and rows from
// 5 land inside. On 80 x 64 that is 69 x 59 = 4071 of 5120 px (79 %), on
// 96 x 56 85 x 51 = 4335 of 5376 (80 %). The other way round (the
// reference's pixels into the sample's frame) would keep 70 x 60 and 86 x
// 52 (82 % and 83 %); columns and rows traded, 53 x 75 and 45 x 91 (77 %
// and 76 %).
TEST_F(RequiredImageTest, AMovedPressOnSensorsThatAreNotSquare) {
  std::vector<std::pair<float, float>> grid;
  for (int y = 14; y <= 44; y += 10)
    for (int x = 14; x <= 54; x += 13) grid.emplace_back(float(x), float(y));
  const struct {
    int16_t cols, rows;
    int overlap;
  } cases[] = {{80, 64, 79}, {96, 56, 80}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
    ZqSetSensorColRow(c.cols, c.rows);
    zq_test::IdentityScene scene(grid, 96);
    for (ST_Feature &f : scene.smpFeat) {
      f.x += 10.5f;
      f.y += 4.5f;
    }
    std::fill(scene.smpBits.begin(), scene.smpBits.end(), 0);
    std::fill(scene.tplBits.begin(), scene.tplBits.end(), 0);
    std::fill(scene.smpMask.begin(), scene.smpMask.end(), 0xFF);
    scene.Rebuild();
    EXPECT_EQ(ZqGetImageOverlap(&scene.tpl, &scene.sample), c.overlap);
    EXPECT_EQ(ZqIsGetRequiredImage(&scene.tpl, &scene.sample, static_cast<uint8_t>(c.overlap)), 0);
    EXPECT_EQ(ZqIsGetRequiredImage(&scene.tpl, &scene.sample, static_cast<uint8_t>(c.overlap + 1)), 1);
  }
}

// Constructed pairs under the full-homography scorer, whose scores are
// exact: keypoints at the same places on both sides, identical images,
// the sample's mask over the left half.
// Eight in a hull of 100 px score 8, in a hull of 99 px 1 (still a match),
// none in common 0; the identity keeps the whole sensor, so the overlap
// is exactly 100 percent. On a sensor of one pixel the scene still
// matches, and its one pixel is the whole sensor: 100 percent again.
TEST_F(RequiredImageTest, ExactScoresAtTheMatchAndOverlapEdges) {
  gSensorInfor.fullHomography = 1;
  const auto &hull99 = zq_test::Hull99Points();
  const auto &hull100 = zq_test::Hull100Points();
  struct Case {
    const char *what;
    const std::vector<std::pair<float, float>> *xy;
    bool noCommon;
    uint8_t thr;
    int verdict, overlap;
    int16_t side = 96;  // of the square sensor
  };
  const Case cases[] = {
      {"score 8, overlap exactly the bar", &hull100, false, 100, 0, 100},
      {"score 8, bar above the overlap", &hull100, false, 101, 1, 100},
      {"score 1 is a match", &hull99, false, 100, 0, 100},
      {"no keypoint in common", &hull100, true, 10, 2, 0},
      {"one-pixel sensor, overlap exactly the bar", &hull100, false, 100, 0, 100, 1},
      {"one-pixel sensor, bar above the overlap", &hull100, false, 101, 1, 100, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZqSetSensorColRow(c.side, c.side);
    zq_test::IdentityScene scene(*c.xy, 48);
    if (c.noCommon) scene.tpl.nFeatureNum[0] = 0;
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqIsGetRequiredImage(&scene.tpl, &scene.sample, c.thr), c.verdict);
    EXPECT_EQ(ZqGetImageOverlap(&scene.tpl, &scene.sample), c.overlap);
    // The verdict's line gives the overlap in percent too.
    const std::vector<std::string> m = log.Messages();
    const std::string area = "matchArea(= " + std::to_string(c.overlap) + ")";
    EXPECT_EQ(std::count_if(m.begin(), m.end(),
                            [&](const std::string &l) {
                              return l.rfind("ZqIsGetRequiredImage..", 0) == 0 && l.find(area) != std::string::npos;
                            }),
              c.verdict == 2 ? 0 : 1);
  }
}

}  // namespace
