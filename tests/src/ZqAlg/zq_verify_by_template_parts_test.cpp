// The pieces of identification that stand alone: the search order from the
// match history, the classification of a failure, the extra-buffer refresh
// score and the weak-area pooling fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqVerifyByTemplateParts.h"

namespace {

using zq_alg::VerifyCuts;

TEST(VerifyOrderTest, FingersByHitsWithTiesAscendingAndStaleEntriesErased) {
  uint32_t ring[ZQ_FINGER_RING_SIZE];
  for (uint32_t &e : ring) e = ZQ_RING_EMPTY;
  const uint32_t written[] = {7, 2, 4, 7, 5, 2, 42, 4, 7, 2, 9, 10};
  std::memcpy(ring, written, sizeof written);
  // One flag past the fingers, false: entry 10 names no finger and must
  // neither count nor be taken for a stale one.
  bool valid[MAX_FINGERS_SUPPORTED + 1] = {};
  for (int f : {0, 1, 2, 5, 7, 9}) valid[f] = true;
  uint8_t order[MAX_FINGERS_SUPPORTED];
  zq_alg::FingerSearchOrder(ring, valid, order);
  // 2 and 7 have three hits each, 5 and 9 one; finger 4 is not valid and
  // counts nothing, whatever its hits.
  const uint8_t expected[] = {2, 7, 5, 9, 0, 1, 3, 4, 6, 8};
  EXPECT_EQ(std::memcmp(order, expected, sizeof expected), 0);
  const uint32_t after[] = {7, 2, 255, 7, 5, 2, 42, 255, 7, 2, 9, 10};
  EXPECT_EQ(std::memcmp(ring, after, sizeof after), 0);
  EXPECT_EQ(ring[12], ZQ_RING_EMPTY);
}

TEST(VerifyOrderTest, SubTemplatesByHitsKeepEveryHeldIndexInTheFirstRanks) {
  struct Case {
    const char *what;
    std::vector<uint32_t> ring;
    uint32_t count;
    std::vector<uint8_t> head;  // expected first ranks
    std::vector<int32_t> hits;
  };
  const Case cases[] = {
      {"empty history", {}, 4, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}},
      {"hits first, ties ascending", {3, 1, 3, 1, 2, 3}, 5, {3, 1, 2, 0, 4}, {3, 2, 1, 0, 0}},
      // Indexes a finger no longer holds (a template reloaded smaller) must
      // not push a held one past rank count - 1.
      {"stale indexes", {40, 40, 40, 2, 95, 95, 1, 2}, 3, {2, 1, 0, 3, 4}, {2, 1, 0, 0, 0}},
      {"foreign values", {ZQ_RING_EMPTY, 96, 1000, 0}, 2, {0, 1, 2}, {1, 0, 0}},
      // count itself is the first index the finger does not hold.
      {"index equal to count", {3, 3, 1, 2}, 3, {1, 2, 0, 3}, {1, 1, 0, 0}},
      // Past the 96 slots nothing counts, whatever count says.
      {"index 96 with a count above the slots", {96, 96, 95}, 200, {95, 0, 1}, {1, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t ring[ZQ_SUBTEMP_RING_SIZE];
    for (uint32_t &e : ring) e = ZQ_RING_EMPTY;
    for (size_t i = 0; i < c.ring.size(); ++i) ring[i] = c.ring[i];
    uint8_t order[MAX_SUBTEMPLATES_PER_FINGER];
    int32_t hits[MAX_SUBTEMPLATES_PER_FINGER];
    zq_alg::SubTemplateSearchOrder(ring, c.count, order, hits);
    for (size_t i = 0; i < c.head.size(); ++i) {
      EXPECT_EQ(order[i], c.head[i]) << "rank " << i;
      EXPECT_EQ(hits[i], c.hits[i]) << "rank " << i;
    }
    // A permutation of 0..95.
    bool seen[MAX_SUBTEMPLATES_PER_FINGER] = {};
    for (uint8_t s : order) {
      ASSERT_LT(s, MAX_SUBTEMPLATES_PER_FINGER);
      EXPECT_FALSE(seen[s]);
      seen[s] = true;
    }
  }
}

TEST(VerifyFailureTest, CutsAndTheConfiguredLevelClassifyAFailure) {
  struct Case {
    int ret;
    VerifyCuts cuts;
    int32_t best, cfgT;
    int expected;
  };
  const Case cases[] = {
      {-1, {0, 0, 0}, 3, 7, -1}, {-2, {0, 0, 0}, 0, 7, -2}, {-1, {2, 0, 0}, 3, 7, -3},
      {-1, {0, 1, 0}, 3, 7, -4}, {-1, {1, 1, 5}, 3, 7, -5}, {-1, {0, 0, 1}, 3, 7, -6},
      {-1, {3, 0, 1}, 3, 7, -3}, {-1, {0, 2, 1}, 3, 7, -4}, {-1, {1, 0, 0}, 7, 7, -7},
      {-2, {0, 0, 0}, 0, 0, -7}, {-1, {0, 0, 0}, 6, 7, -1}, {-1, {0, 0, 0}, 12, 7, -7},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zq_alg::ClassifyVerifyFailure(c.ret, c.cuts, c.best, c.cfgT), c.expected)
        << c.ret << " cuts " << c.cuts.classifier << "/" << c.cuts.crossCheck << "/"
        << c.cuts.foreignBody << " best " << c.best << " cfgT " << c.cfgT;
  }
}

// The update score of the level two stricter: level 14 refreshes from that
// of level 16 (8), 26 from that of 28 (20); the levels above 26 have none
// two stricter and take the strictest one's (20).
TEST(VerifyFailureTest, ExtraRefreshScoreStaysInsideTheTable) {
  const struct {
    uint8_t level;
    int32_t score;
  } cases[] = {{14, 8}, {0, 0}, {8, 2}, {25, 19}, {26, 20}, {27, 20}, {28, 20}, {29, 20}, {255, 20}};
  for (const auto &c : cases) EXPECT_EQ(zq_alg::ExtraRefreshScore(c.level), c.score) << +c.level;
}

// Weak matches of a sample, as the pairwise matcher leaves them: template
// points mapped into the sample and the sample points they pair with.
class WeakPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(&pool_, 0, sizeof pool_); }

  // Sample point i of a spread-out set.
  static ST_Point32f SamplePoint(int i) {
    return ST_Point32f{static_cast<float>(8 + (i * 37) % 80),
                       static_cast<float>(6 + (i * 53) % 84)};
  }
  // Adds an area of finger f holding pairs first..first+n-1 of one rigid
  // motion (angle a, shift dx, dy).
  // The sample points may be moved by (mx, my), the motion kept.
  void AddArea(int f, int first, int n, float ratio, float a = 0.12f, float dx = 6.0f,
               float dy = -4.0f, float mx = 0.0f, float my = 0.0f) {
    ST_QuorvMatchArea &area = pool_.areas[pool_.areaNum++];
    area.fingerId = f;
    area.pointNum = n;
    area.ratio = ratio;
    for (int k = 0; k < n; ++k) {
      ST_Point32f s = SamplePoint(first + k);
      s.x += mx;
      s.y += my;
      area.samplePoints[k] = s;
      area.tempPoints[k] = ST_Point32f{std::cos(a) * s.x - std::sin(a) * s.y + dx,
                                       std::sin(a) * s.x + std::cos(a) * s.y + dy};
    }
    pool_.totalPointNum += n;
  }
  // Puts sample point (sx, sy) at pair k of area, its template point under
  // the default motion of AddArea.
  static void Place(ST_QuorvMatchArea &area, int k, float sx, float sy) {
    area.samplePoints[k] = ST_Point32f{sx, sy};
    area.tempPoints[k] = ST_Point32f{std::cos(0.12f) * sx - std::sin(0.12f) * sy + 6.0f,
                                     std::sin(0.12f) * sx + std::cos(0.12f) * sy - 4.0f};
  }
  int Pool(const zq_alg::WeakPoolRule &rule) {
    return zq_alg::PoolWeakAreas(&pool_, rule, &scores_, &finger_id_, &finger_);
  }

  ST_QuorvAreaMatchToplogy pool_;
  int32_t scores_ = 3;
  int32_t finger_id_ = 255;
  int32_t finger_ = 255;
};

TEST_F(WeakPoolTest, AreasOfOneFingerTogetherPassTheRule) {
  struct Case {
    const char *what;
    uint8_t adjust, successRun;
    float ratio;
    int expected;
    int32_t threshold = 7;
    int otherPoints = 6;  // points of the other finger's area ahead
  };
  // The group holds 14 points, all of them inliers.
  const Case cases[] = {
      // Its one point is no reason to take the next area into its group.
      {"a single point of another finger ahead", 1, 0, 0.9f, 0, 7, 1},
      {"agreeing areas", 1, 0, 0.9f, 0},
      {"ratio exactly at the limit", 1, 0, 0.85f, 0},
      {"weak agreement, no success run", 1, 0, 0.8f, -1},
      {"weak agreement after successes", 1, 2, 0.8f, 0},
      {"fixed level asks for T + 2", 0, 0, 0.1f, 0},
      {"adaptive level, points and inliers exactly T", 1, 0, 0.9f, 0, 14},
      {"fixed level, inliers exactly T + 2", 0, 0, 0.9f, -1, 12},
      {"fixed level, inliers T + 3", 0, 0, 0.9f, 0, 11},
      {"a level setting other than 0 and 1 never accepts", 2, 1, 0.9f, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    scores_ = 3;
    finger_id_ = 255;
    finger_ = 255;
    AddArea(4, 0, c.otherPoints, 0.75f, -0.3f, 2.0f, 9.0f);  // another finger, its own motion
    AddArea(2, 0, 5, 0.75f);
    AddArea(2, 5, 5, c.ratio);
    AddArea(2, 10, 4, 0.72f);
    EXPECT_EQ(Pool({c.threshold, c.adjust, c.successRun}), c.expected);
    EXPECT_EQ(finger_, c.expected == 0 ? 2 : 255);
    // The three areas of finger 2 register as one: 14 inliers beat the
    // kept score even when the group is not accepted.
    EXPECT_EQ(scores_, 14);
    EXPECT_EQ(finger_id_, 2);
    for (int a = 0; a < pool_.areaNum; ++a) EXPECT_EQ(pool_.areas[a].usedFlg, 1) << a;
  }
}

TEST_F(WeakPoolTest, DuplicatesAndSmallGroupsDoNotMakeAMatch) {
  // Two areas of finger 1 that saw the same seven places (within 2 px):
  // fourteen consistent pairs, seven distinct, below T + 2 = 9 with the
  // fixed level.
  AddArea(1, 0, 7, 0.9f);
  AddArea(1, 0, 7, 0.9f, 0.12f, 6.0f, -4.0f, 1.6f, -1.4f);
  // A finger whose group has fewer points than T is not registered.
  AddArea(6, 20, 6, 0.95f);
  EXPECT_EQ(Pool({7, 0, 0}), -1);
  EXPECT_EQ(scores_, 7);
  EXPECT_EQ(finger_id_, 1);
  // With the adaptive level seven inliers reach T.
  SetUp();
  scores_ = 9;
  finger_id_ = 5;
  AddArea(1, 0, 7, 0.9f);
  AddArea(1, 0, 7, 0.9f, 0.12f, 6.0f, -4.0f, -2.0f, 2.0f);
  EXPECT_EQ(Pool({7, 1, 0}), 0);
  EXPECT_EQ(finger_, 1);
  EXPECT_EQ(scores_, 9);  // a higher kept score stays
  EXPECT_EQ(finger_id_, 5);
  // A group below T points is not registered, so it cannot raise the kept
  // score either; two points registered give no inliers (three at least
  // make a registration), which meets only a threshold of 0.
  const struct {
    int points;
    int32_t threshold;
    int expected;
  } small[] = {{6, 7, -1}, {2, 2, -1}, {2, 0, 0}};
  for (const auto &c : small) {
    SCOPED_TRACE(testing::Message() << c.points << " points, T " << c.threshold);
    SetUp();
    scores_ = 0;
    finger_id_ = 255;
    finger_ = 255;
    AddArea(6, 20, c.points, 0.95f);
    EXPECT_EQ(Pool({c.threshold, 1, 1}), c.expected);
    EXPECT_EQ(finger_, c.expected == 0 ? 6 : 255);
    EXPECT_EQ(scores_, 0);
    EXPECT_EQ(finger_id_, 255);
  }
  // Moved 3 px on one axis, the second area's places are new ones: twice
  // seven points of one motion, well above T + 2.
  const float moves[][2] = {{3.0f, 0.0f}, {0.0f, -3.0f}};
  for (const auto &mv : moves) {
    SCOPED_TRACE(testing::Message() << "moved " << mv[0] << ", " << mv[1]);
    SetUp();
    scores_ = 0;
    AddArea(1, 0, 7, 0.9f);
    AddArea(1, 0, 7, 0.9f, 0.12f, 6.0f, -4.0f, mv[0], mv[1]);
    EXPECT_EQ(Pool({7, 0, 0}), 0);
    EXPECT_GT(scores_, 9);
  }
}

TEST_F(WeakPoolTest, PointsOnTheAxesCountAndUsedAreasAreNotTakenAgain) {
  // Test points with one coordinate 0 are real points, each with a
  // duplicate within 2 px; only a test point (0, 0) means none, even where
  // its template point lies on the motion, and it hides no point near it.
  // Either axis may come first, right after a dropped duplicate. The
  // group's ratio, also a whole 1, does not let a used area in.
  const struct {
    bool columnAxisFirst;
    float ratio;
  } cases[] = {{true, 0.9f}, {false, 0.9f}, {true, 1.0f}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.columnAxisFirst ? "(0, 40) first" : "(40, 0) first")
                                    << ", ratio " << c.ratio);
    SetUp();
    AddArea(2, 0, 14, c.ratio);
    ST_QuorvMatchArea &area = pool_.areas[0];
    const int first = c.columnAxisFirst ? 8 : 10, second = c.columnAxisFirst ? 10 : 8;
    Place(area, first, 0.0f, 40.0f);
    Place(area, first + 1, 1.0f, 41.0f);
    Place(area, second, 40.0f, 0.0f);
    Place(area, second + 1, 41.0f, 2.0f);
    Place(area, 12, 0.0f, 0.0f);
    Place(area, 13, 1.0f, 2.0f);
    // An area of the finger marked used before the call adds nothing.
    AddArea(2, 20, 6, c.ratio);
    pool_.areas[1].usedFlg = 1;
    // Eight spread points, the two axis points and (1, 2): 11 inliers, one
    // above the kept score, which they replace.
    scores_ = 10;
    finger_id_ = 255;
    EXPECT_EQ(Pool({7, 0, 0}), 0);
    EXPECT_EQ(finger_, 2);
    EXPECT_EQ(scores_, 11);
    EXPECT_EQ(finger_id_, 2);
    // The same inliers again do not replace a kept score that equals them.
    scores_ = 11;
    finger_id_ = 255;
    for (ST_QuorvMatchArea &a : pool_.areas) a.usedFlg = 0;
    pool_.areas[1].usedFlg = 1;
    EXPECT_EQ(Pool({7, 0, 0}), 0);
    EXPECT_EQ(finger_id_, 255);
  }
}

// A coordinate beyond the 16-bit range is taken as 0, not wrapped into it:
// a pair whose sample point lies 65536 columns right or left of a place on
// the motion is no inlier. An area of a negative point count adds none.
TEST_F(WeakPoolTest, CoordinatesBeyondSixteenBitsAndNegativeCountsAddNoPoints) {
  for (float x : {40.0f + 65536.0f, 40.0f - 65536.0f}) {
    SCOPED_TRACE(x);
    SetUp();
    scores_ = 3;
    AddArea(2, 0, 13, 0.9f);
    Place(pool_.areas[0], 12, 40.0f, 3.0f);
    pool_.areas[0].samplePoints[12].x = x;
    EXPECT_EQ(Pool({7, 0, 0}), 0);
    EXPECT_EQ(scores_, 12);
  }
  // At the edges of the range: a column up to 32766 and down to -32767 is
  // kept (a point far off the motion), 32767 and -32768 are taken as 0,
  // which puts the pair on the motion at (0, 3).
  const struct {
    float x;
    int32_t inliers;
  } edges[] = {{32766.0f, 12}, {32767.0f, 13}, {-32767.0f, 12}, {-32768.0f, 13}};
  for (const auto &e : edges) {
    SCOPED_TRACE(e.x);
    SetUp();
    scores_ = 3;
    AddArea(2, 0, 13, 0.9f);
    Place(pool_.areas[0], 12, 0.0f, 3.0f);
    pool_.areas[0].samplePoints[12].x = e.x;
    EXPECT_EQ(Pool({7, 0, 0}), 0);
    EXPECT_EQ(scores_, e.inliers);
  }
  // Both coordinates beyond the range: (0, 0), no point, even where the
  // template point lies on the motion at (1, 1).
  SetUp();
  scores_ = 3;
  AddArea(2, 0, 13, 0.9f);
  Place(pool_.areas[0], 12, 1.0f, 1.0f);
  pool_.areas[0].samplePoints[12] = ST_Point32f{70000.0f, -70000.0f};
  EXPECT_EQ(Pool({7, 0, 0}), 0);
  EXPECT_EQ(scores_, 12);
  SetUp();
  scores_ = 3;
  AddArea(2, 0, 12, 0.9f);
  AddArea(2, 12, 1, 0.9f);
  pool_.areas[1].pointNum = -5;
  EXPECT_EQ(Pool({7, 0, 0}), 0);
  EXPECT_EQ(scores_, 12);
}

// Twenty full areas of one finger hold 280 points of one motion, more than
// the registration takes (255): the group registers no inliers, and its
// areas, used by it, are not registered again one by one.
TEST_F(WeakPoolTest, AGroupPastTheRegistrationLimitIsNotRegistered) {
  for (int a = 0; a < 20; ++a) {
    ST_QuorvMatchArea &area = pool_.areas[pool_.areaNum++];
    area.fingerId = 2;
    area.pointNum = 14;
    area.ratio = 0.9f;
    for (int k = 0; k < 14; ++k)
      Place(area, k, 4.0f + 4.0f * static_cast<float>(a), 4.0f + 4.0f * static_cast<float>(k));
  }
  scores_ = 0;
  EXPECT_EQ(Pool({7, 1, 1}), -1);
  EXPECT_EQ(scores_, 0);
  EXPECT_EQ(finger_, 255);
}

// The group is registered from the template's side: a pair counts where
// the sample point, mapped into the template, lands within a pixel of the
// template point on each of the template's axes. Twelve pairs of a motion
// turned 0.3 rad, the last template point moved off it: 1.5 columns right
// and 0.5 rows up it is no inlier, 1.5 right and 1.5 down it is one (seen
// from the sample's side, turned by 0.3, the two answers trade places).
TEST_F(WeakPoolTest, InliersAreCountedOnTheTemplatesAxes) {
  const struct {
    float dx, dy;
    int32_t inliers;
  } cases[] = {{1.5f, -0.5f, 11}, {1.5f, 1.5f, 12}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "moved " << c.dx << ", " << c.dy);
    SetUp();
    scores_ = 0;
    AddArea(2, 0, 12, 0.9f, 0.3f);
    pool_.areas[0].tempPoints[11].x += c.dx;
    pool_.areas[0].tempPoints[11].y += c.dy;
    EXPECT_EQ(Pool({7, 0, 0}), 0);
    EXPECT_EQ(scores_, c.inliers);
  }
}

TEST_F(WeakPoolTest, AreasOfDifferentMotionsDoNotAddUp) {
  // Eight points each under two unrelated motions of the same finger.
  AddArea(3, 0, 8, 0.9f, 0.1f, 5.0f, 5.0f);
  AddArea(3, 8, 8, 0.9f, -0.4f, -20.0f, 30.0f);
  EXPECT_EQ(Pool({12, 1, 1}), -1);
  EXPECT_LE(scores_, 8);
}

}  // namespace
