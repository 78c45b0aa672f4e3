// Descriptor similarity, pair selection, the affine search over triples,
// and composing and inverting stored transforms.
#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fingers/rng.h"
#include "src/ZqAlg/ZqCalcHMat.h"
#include "src/ZqAlg/ZqDescMatch.h"
#include "src/ZqAlg/ZqHmatrixOps.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/features/ZqAlgMode.h"
#include "zq_synth_keypoints.h"

namespace {

constexpr float kPi = 3.14159265358979f;

class DescMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZqAlgSettingsResetForTest();
    ZqAlgModeResetForTest();
  }
  void TearDown() override {
    ZqAlgSettingsResetForTest();
    ZqAlgModeResetForTest();
  }
};

// A keypoint at (x, y) whose descriptor is `base` with its first `flips`
// bits inverted: its similarity to `base` is 256 - flips.
ST_Feature Kp(float x, float y, uint32_t base, int flips, float ori = 0.0f) {
  ST_Feature f{};
  f.x = x;
  f.y = y;
  f.ori = ori;
  for (uint32_t &w : f.descr) w = base;
  for (int i = 0; i < flips; ++i) f.descr[i / 32] ^= 1u << (i % 32);
  return f;
}

TEST_F(DescMatchTest, TableCountsEqualBitsAndSimilaritySumsThem) {
  for (int b = 0; b < 256; ++b) EXPECT_EQ(invHMTableAlg[b], 8 - std::popcount(unsigned(b))) << b;

  fingers::Rng rng(3);
  ST_Feature a{}, b{};
  for (int w = 0; w < ZQ_DESCR_WORDS; ++w) a.descr[w] = static_cast<uint32_t>(rng.Next());
  b = a;
  EXPECT_EQ(ZqCalcDescSim(&a, &b), 256u);
  for (uint32_t &w : b.descr) w = ~w;
  EXPECT_EQ(ZqCalcDescSim(&a, &b), 0u);
  for (int trial = 0; trial < 20; ++trial) {
    for (int w = 0; w < ZQ_DESCR_WORDS; ++w) b.descr[w] = static_cast<uint32_t>(rng.Next());
    uint32_t diff = 0;
    for (int w = 0; w < ZQ_DESCR_WORDS; ++w) diff += std::popcount(a.descr[w] ^ b.descr[w]);
    EXPECT_EQ(ZqCalcDescSim(&a, &b), 256u - diff);
  }
  EXPECT_EQ(ZqCalcDescSim(nullptr, &b), 0u);
  EXPECT_EQ(ZqCalcDescSim(&a, nullptr), 0u);
}

TEST_F(DescMatchTest, BestAndSecondStayWithinTheKeypointGroup) {
  // Template group 0: similarities 250, 240, 250 (a tie: the first stays
  // best), 200 to the sample's group-0 keypoint. Group 1: an exact copy of
  // that keypoint (out of its reach) and 230 to the sample's group-1 one.
  std::vector<ST_Feature> tpl = {Kp(0, 0, 0xA5A5A5A5u, 6),  Kp(1, 0, 0xA5A5A5A5u, 16),
                                 Kp(2, 0, 0xA5A5A5A5u, 6),  Kp(3, 0, 0xA5A5A5A5u, 56),
                                 Kp(4, 0, 0xA5A5A5A5u, 0),  Kp(5, 0, 0x0F0F0F0Fu, 26)};
  std::vector<ST_Feature> smp = {Kp(0, 0, 0xA5A5A5A5u, 0), Kp(0, 1, 0x0F0F0F0Fu, 0)};
  ST_SubTemplate t = zq_test::SubTemplateOver(&tpl, 4, 2);
  ST_SubTemplate s = zq_test::SubTemplateOver(&smp, 1, 1);
  uint16_t sims[ZQ_MATCH_MAX_SAMPLE_KP][2], idx[ZQ_MATCH_MAX_SAMPLE_KP][2];
  uint16_t count = 99;
  ASSERT_EQ(ZqCalcHanmDistance(&s, &t, sims, idx, &count), 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sims[0][0], 250);
  EXPECT_EQ(sims[0][1], 250);
  EXPECT_EQ(idx[0][0], 0);
  EXPECT_EQ(idx[0][1], 2);
  EXPECT_EQ(sims[1][0], 230);
  EXPECT_EQ(idx[1][0], 5);
  EXPECT_EQ(sims[1][1], 128);  // 0x0F against 0xA5: half the bits agree
  EXPECT_EQ(idx[1][1], 4);

  // An empty template group gives zeros; classNum 0 processes nothing.
  ST_SubTemplate t0 = zq_test::SubTemplateOver(&tpl, 4, 0);
  ASSERT_EQ(ZqCalcHanmDistance(&s, &t0, sims, idx, &count), 2);
  EXPECT_EQ(sims[1][0], 0);
  EXPECT_EQ(sims[1][1], 0);
  s.classNum = 0;
  EXPECT_EQ(ZqCalcHanmDistance(&s, &t, sims, idx, &count), 0);
  EXPECT_EQ(count, 0);
  s.classNum = 2;

  // A record counting more groups than the two it holds is scanned over
  // those two.
  s.classNum = 3;
  EXPECT_EQ(ZqCalcHanmDistance(&s, &t, sims, idx, &count), 2);
  EXPECT_EQ(sims[1][0], 230);
  s.classNum = 2;

  // Without a feature array a side has no keypoints: a template without one
  // gives zeros, a sample without one gives no rows.
  ST_SubTemplate bare = t;
  bare.pTemplateFeature = nullptr;
  sims[0][0] = sims[1][0] = 99;
  EXPECT_EQ(ZqCalcHanmDistance(&s, &bare, sims, idx, &count), 2);
  EXPECT_EQ(sims[0][0], 0);
  EXPECT_EQ(sims[1][0], 0);
  bare = s;
  bare.pTemplateFeature = nullptr;
  EXPECT_EQ(ZqCalcHanmDistance(&bare, &t, sims, idx, &count), 0);
  EXPECT_EQ(count, 0);

  // A refused call leaves no stale count behind; the count is optional.
  struct Refused {
    const char *what;
    const ST_SubTemplate *sample, *tpl;
    uint16_t (*sims)[2];
    uint16_t (*idx)[2];
  };
  const Refused refused[] = {{"no sample", nullptr, &t, sims, idx},
                             {"no template", &s, nullptr, sims, idx},
                             {"no similarity table", &s, &t, nullptr, idx},
                             {"no index table", &s, &t, sims, nullptr}};
  for (const Refused &r : refused) {
    count = 7;
    EXPECT_EQ(ZqCalcHanmDistance(r.sample, r.tpl, r.sims, r.idx, &count), 0) << r.what;
    EXPECT_EQ(count, 0) << r.what;
  }
  EXPECT_EQ(ZqCalcHanmDistance(&s, &t, sims, idx, nullptr), 2);
}

TEST_F(DescMatchTest, PairSearchSimilaritiesEqualTheTableSums) {
  // Random descriptors, and the extremes: identical and complementary.
  fingers::Rng rng(17);
  std::vector<ST_Feature> tpl(40), smp(30);
  for (auto *v : {&tpl, &smp})
    for (ST_Feature &f : *v)
      for (uint32_t &w : f.descr) w = static_cast<uint32_t>(rng.Next() >> (rng.Below(4) * 8));
  smp[0] = tpl[3];
  for (int w = 0; w < ZQ_DESCR_WORDS; ++w) smp[1].descr[w] = ~tpl[25].descr[w];
  ST_SubTemplate t = zq_test::SubTemplateOver(&tpl, 20, 20);
  ST_SubTemplate s = zq_test::SubTemplateOver(&smp, 15, 15);
  uint16_t sims[ZQ_MATCH_MAX_SAMPLE_KP][2], idx[ZQ_MATCH_MAX_SAMPLE_KP][2], count = 0;
  ASSERT_EQ(ZqCalcHanmDistance(&s, &t, sims, idx, &count), 30);
  for (int n = 0; n < 30; ++n) {
    const int first = n < 15 ? 0 : 20;
    uint32_t best = 0, second = 0;
    for (int k = first; k < first + 20; ++k) {
      const uint32_t sim = ZqCalcDescSim(&smp[n], &tpl[k]);
      if (sim > best) {
        second = best;
        best = sim;
      } else if (sim > second) {
        second = sim;
      }
    }
    EXPECT_EQ(sims[n][0], best) << n;
    EXPECT_EQ(sims[n][1], second) << n;
    EXPECT_EQ(sims[n][0], ZqCalcDescSim(&smp[n], &tpl[idx[n][0]])) << n;
    EXPECT_EQ(sims[n][1], ZqCalcDescSim(&smp[n], &tpl[idx[n][1]])) << n;
  }
  EXPECT_EQ(sims[0][0], 256);
  EXPECT_EQ(idx[0][0], 3);
  EXPECT_EQ(ZqCalcDescSim(&smp[1], &tpl[25]), 0u);
}

// The vector scans (eight or sixteen sample keypoints at a time, where the
// processor has them) give the tables of the plain one to the last entry,
// ties included:
// random descriptors, descriptors drawn from a pool of four with a few
// bits flipped (many equal similarities), and all descriptors identical.
TEST_F(DescMatchTest, VectorScansGiveThePlainScansTablesIncludingTies) {
  enum Draw { kRandom, kFewDistinct, kAllEqual };
  struct Case {
    int s0, s1, t0, t1, classNum;
    Draw draw;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 2, kRandom},        {15, 17, 16, 0, 2, kRandom},
      {16, 16, 33, 31, 2, kFewDistinct}, {0, 40, 5, 40, 2, kFewDistinct},
      {150, 120, 255, 255, 2, kRandom}, {255, 255, 200, 3, 2, kFewDistinct},
      {47, 9, 60, 60, 1, kFewDistinct}, {33, 18, 29, 40, 2, kAllEqual},
  };
  fingers::Rng rng(41);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.s0 << "+" << c.s1 << " vs " << c.t0 << "+" << c.t1
                                    << " draw " << c.draw);
    ST_Feature pool[4];
    for (ST_Feature &f : pool)
      for (uint32_t &w : f.descr) w = static_cast<uint32_t>(rng.Next());
    auto fill = [&](std::vector<ST_Feature> *v) {
      for (ST_Feature &f : *v) {
        if (c.draw == kRandom) {
          for (uint32_t &w : f.descr) w = static_cast<uint32_t>(rng.Next());
        } else if (c.draw == kAllEqual) {
          f = pool[0];
        } else {
          f = pool[rng.Below(4)];
          for (uint64_t flips = rng.Below(3); flips > 0; --flips) {
            const uint64_t bit = rng.Below(ZQ_DESCR_BITS);
            f.descr[bit / 32] ^= 1u << (bit % 32);
          }
        }
      }
    };
    std::vector<ST_Feature> smp(c.s0 + c.s1), tpl(c.t0 + c.t1);
    fill(&smp);
    fill(&tpl);
    ST_SubTemplate s = zq_test::SubTemplateOver(&smp, c.s0, c.s1);
    ST_SubTemplate t = zq_test::SubTemplateOver(&tpl, c.t0, c.t1);
    s.classNum = static_cast<uint8_t>(c.classNum);

    // The plain scan first, then each vector scan the processor has.
    const int32_t lanes[] = {1, 8, 16};
    uint16_t sims[3][ZQ_MATCH_MAX_SAMPLE_KP][2], idx[3][ZQ_MATCH_MAX_SAMPLE_KP][2], count[3];
    const int rows = std::min(c.s0 + (c.classNum > 1 ? c.s1 : 0), ZQ_MATCH_MAX_SAMPLE_KP);
    for (int k = 0; k < 3; ++k) {
      if (ZqCalcHanmDistanceLanesForTest(lanes[k]) == 0) {
        ZqCalcHanmDistanceLanesForTest(0);
        continue;
      }
      memset(sims[k], 0xEE, sizeof(sims[k]));
      memset(idx[k], 0xEE, sizeof(idx[k]));
      EXPECT_EQ(ZqCalcHanmDistance(&s, &t, sims[k], idx[k], &count[k]), count[k]);
      ZqCalcHanmDistanceLanesForTest(0);
      ASSERT_EQ(count[k], rows) << lanes[k] << " lanes";
      // Every entry, also the untouched ones past the rows.
      for (int n = 0; n < ZQ_MATCH_MAX_SAMPLE_KP; ++n)
        for (int col = 0; col < 2; ++col) {
          ASSERT_EQ(sims[k][n][col], sims[0][n][col]) << lanes[k] << " lanes, row " << n;
          ASSERT_EQ(idx[k][n][col], idx[0][n][col]) << lanes[k] << " lanes, row " << n;
        }
    }
    if (c.draw == kAllEqual && rows > 0) {
      // All similar alike: the first two template keypoints of the group.
      EXPECT_EQ(sims[0][0][0], 256);
      EXPECT_EQ(idx[0][0][0], 0);
      EXPECT_EQ(idx[0][0][1], 1);
    }
  }
}

TEST_F(DescMatchTest, SampleKeypointsBeyondTheTablesAreNotProcessed) {
  std::vector<ST_Feature> smp(250, Kp(0, 0, 0x12345678u, 0));
  std::vector<ST_Feature> tpl = {Kp(0, 0, 0x12345678u, 0)};
  ST_SubTemplate s = zq_test::SubTemplateOver(&smp, 125, 125);
  ST_SubTemplate t = zq_test::SubTemplateOver(&tpl, 1, 0);
  // One row past the 200 the matcher sizes: a guard the call must not touch.
  uint16_t sims[ZQ_MATCH_MAX_SAMPLE_KP + 1][2], idx[ZQ_MATCH_MAX_SAMPLE_KP + 1][2];
  sims[ZQ_MATCH_MAX_SAMPLE_KP][0] = 0xBEEF;
  uint16_t count = 0;
  EXPECT_EQ(ZqCalcHanmDistance(&s, &t, sims, idx, &count), ZQ_MATCH_MAX_SAMPLE_KP);
  EXPECT_EQ(sims[ZQ_MATCH_MAX_SAMPLE_KP][0], 0xBEEF);

  // Pair selection reads no row past the sample's keypoints either: a
  // sample of 2 + 1 keypoints, a table of five acceptable rows.
  std::vector<ST_Feature> three;
  for (int i = 0; i < 5; ++i) three.push_back(Kp(10.0f * static_cast<float>(i), 0, 0, 0));
  ST_SubTemplate s3 = zq_test::SubTemplateOver(&three, 2, 1);
  const uint16_t five[5][2] = {{200, 0}, {201, 0}, {202, 0}, {203, 0}, {204, 0}};
  const uint16_t at[5][2] = {};
  ST_MatchPair pairs[ZQ_MATCH_MAX_PAIRS];
  uint16_t np = 0;
  ZqGetMatchPairs(&s3, nullptr, five, at, 5, pairs, &np);
  ASSERT_EQ(np, 3);
  EXPECT_EQ(pairs[0].sampleIdx, 2);  // 202, the last row inside
}

// The scan hook takes the widest scan, the plain one, and a vector scan of
// 8 or 16 lanes where the processor has it; nothing else.
TEST_F(DescMatchTest, ScanHookTakesOnlyTheScansTheProcessorHas) {
  const bool eight = __builtin_cpu_supports("avx2");
  const bool sixteen = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
  const std::pair<int32_t, int32_t> answers[] = {{0, 1}, {1, 1},  {8, eight}, {16, sixteen}, {2, 0},
                                                 {7, 0}, {9, 0},  {15, 0},    {17, 0},       {-1, 0}};
  for (const auto &a : answers) EXPECT_EQ(ZqCalcHanmDistanceLanesForTest(a.first), a.second) << a.first;
  ZqCalcHanmDistanceLanesForTest(0);
}

// Pair selection from hand-written tables.
struct PairFixture {
  std::vector<ST_Feature> smp;
  std::vector<uint16_t> best, second;
  void Add(float x, float y, uint16_t b, uint16_t s) {
    smp.push_back(Kp(x, y, 0, 0));
    best.push_back(b);
    second.push_back(s);
  }
  std::vector<ST_MatchPair> Run() {
    ST_SubTemplate s = zq_test::SubTemplateOver(&smp, static_cast<int>(smp.size()), 0);
    std::vector<uint16_t> sims(2 * smp.size()), idx(2 * smp.size());
    for (size_t i = 0; i < smp.size(); ++i) {
      sims[2 * i] = best[i];
      sims[2 * i + 1] = second[i];
      idx[2 * i] = static_cast<uint16_t>(1000 + i);
      idx[2 * i + 1] = 0;
    }
    ST_MatchPair pairs[ZQ_MATCH_MAX_PAIRS];
    uint16_t n = 999;
    ZqGetMatchPairs(&s, nullptr, reinterpret_cast<uint16_t(*)[2]>(sims.data()),
                    reinterpret_cast<uint16_t(*)[2]>(idx.data()),
                    static_cast<uint16_t>(smp.size()), pairs, &n);
    return std::vector<ST_MatchPair>(pairs, pairs + n);
  }
};

TEST_F(DescMatchTest, PairAcceptanceByBestAndRatioOfSecond) {
  struct Case {
    uint8_t algoMode;
    uint16_t sensorType;
    uint16_t best, second;
    bool accepted;
  };
  const Case cases[] = {
      {1, 2, 160, 157, true},   {1, 2, 160, 158, false},  // 59/60 of the best
      {1, 2, 159, 0, false},    {1, 2, 256, 251, true},   {1, 2, 256, 252, false},
      {5, 16, 160, 156, true},  {5, 16, 160, 157, false},  // 49/50 on type 16 in mode 5
      {5, 2, 160, 157, true},   {4, 16, 160, 157, true},
      // Exactly 59/60 (240 x 59 == 236 x 60) is refused, one below accepted;
      // likewise exactly 49/50 on type 16 in mode 5.
      {1, 2, 240, 236, false},  {1, 2, 240, 235, true},
      {5, 16, 200, 196, false}, {5, 16, 200, 195, true},
      // Ratios just below 59/60 and 49/50 (above 58/59 and 48/49): accepted.
      {1, 2, 177, 174, true},   {5, 16, 196, 192, true},
  };
  for (const Case &c : cases) {
    ZqSetAlgoMode(c.algoMode);
    ZqSensorTypeSet(c.sensorType);
    PairFixture f;
    f.Add(10, 10, c.best, c.second);
    const std::vector<ST_MatchPair> p = f.Run();
    ASSERT_EQ(p.size(), c.accepted ? 1u : 0u) << c.best << "/" << c.second << " mode " << +c.algoMode;
    if (c.accepted) {
      EXPECT_EQ(p[0].sampleIdx, 0);
      EXPECT_EQ(p[0].templateIdx, 1000);
      EXPECT_EQ(p[0].bestSim, c.best);
      EXPECT_EQ(p[0].secondSim, c.second);
    }
  }
  // Each row is held to its own second, also after rows not taken: row 0
  // (best 150, not above 159) is refused, row 1's second 199 refuses it,
  // row 2 passes with its second 150 (59/60 of 200 is 196.7).
  ZqSetAlgoMode(1);
  ZqSensorTypeSet(2);
  PairFixture f;
  f.Add(10, 10, 150, 0);
  f.Add(20, 20, 200, 199);
  f.Add(30, 30, 200, 150);
  const std::vector<ST_MatchPair> p = f.Run();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].sampleIdx, 2);
  EXPECT_EQ(p[0].secondSim, 150);
}

// Missing inputs leave no pairs and never read a table.
TEST_F(DescMatchTest, PairSearchWithoutATableGivesNoPairs) {
  std::vector<ST_Feature> smp = {Kp(10, 10, 0, 0)};
  ST_SubTemplate s = zq_test::SubTemplateOver(&smp, 1, 0);
  uint16_t sims[1][2] = {{200, 0}}, idx[1][2] = {{7, 0}};
  ST_MatchPair pairs[ZQ_MATCH_MAX_PAIRS];
  struct Case {
    const char *name;
    const ST_SubTemplate *sample;
    const uint16_t (*sims)[2];
    const uint16_t (*idx)[2];
    ST_MatchPair *pairs;
    uint16_t expected;
  } cases[] = {
      {"all given", &s, sims, idx, pairs, 1},
      {"no sample", nullptr, sims, idx, pairs, 0},
      {"no similarities", &s, nullptr, idx, pairs, 0},
      {"no indexes", &s, sims, nullptr, pairs, 0},
      {"no pair array", &s, sims, idx, nullptr, 0},
  };
  for (const Case &c : cases) {
    uint16_t n = 999;
    ZqGetMatchPairs(c.sample, nullptr, c.sims, c.idx, 1, c.pairs, &n);
    EXPECT_EQ(n, c.expected) << c.name;
  }
  ZqGetMatchPairs(&s, nullptr, sims, idx, 1, pairs, nullptr);  // no count: nothing to do
}

TEST_F(DescMatchTest, OnePairPerPositionTheHigherBestWins) {
  PairFixture f;
  f.Add(5, 5, 170, 0);
  f.Add(7, 7, 200, 0);
  f.Add(5, 5, 190, 0);  // same position as row 0, better: replaces it
  f.Add(7, 7, 180, 0);  // same position as row 1, worse: dropped
  f.Add(9, 9, 190, 0);
  f.Add(9, 9, 190, 0);  // same position as row 4, equal: the first stays
  const std::vector<ST_MatchPair> p = f.Run();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].sampleIdx, 1);  // 200
  EXPECT_EQ(p[1].sampleIdx, 2);  // 190, listed before row 4's equal 190 (stable)
  EXPECT_EQ(p[2].sampleIdx, 4);
}

// Positions are the same when both coordinates differ by less than one
// millionth. 1e-6f lies 11922829 / 2^72 below the double 1e-6, so a
// coordinate of minus that gap is exactly one millionth away (two pairs),
// and the float next to it toward 0 is a shade closer (one pair).
TEST_F(DescMatchTest, PositionsOneMillionthApartAreTwo) {
  const float near = 1e-6f;
  const float apart = static_cast<float>(static_cast<double>(near) - 1e-6);
  ASSERT_EQ(apart, -11922829.0f / 4722366482869645213696.0f);  // 2^72
  const float closer = std::nextafter(apart, 0.0f);
  struct Case {
    const char *what;
    float x0, y0, x1, y1;
    size_t pairs;
  } cases[] = {
      {"columns 1e-6 apart", near, 40, apart, 40, 2},
      {"columns just under 1e-6 apart", near, 40, closer, 40, 1},
      {"rows 1e-6 apart", 40, near, 40, apart, 2},
      {"rows just under 1e-6 apart", 40, near, 40, closer, 1},
  };
  for (const Case &c : cases) {
    PairFixture f;
    f.Add(c.x0, c.y0, 170, 0);
    f.Add(c.x1, c.y1, 190, 0);
    const std::vector<ST_MatchPair> p = f.Run();
    ASSERT_EQ(p.size(), c.pairs) << c.what;
    EXPECT_EQ(p[0].sampleIdx, 1) << c.what;  // the better one, alone or first
  }
}

TEST_F(DescMatchTest, SixtyPairsAtMostTheLowestGivesWay) {
  PairFixture f;
  for (int i = 0; i < 60; ++i) f.Add(static_cast<float>(i), 0, static_cast<uint16_t>(170 + i % 3), 0);
  f.Add(100, 0, 170, 0);  // not above the lowest: dropped
  f.Add(101, 0, 240, 0);  // replaces row 0, the first of the lowest
  f.Add(102, 0, 172, 0);  // replaces row 3
  f.Add(103, 0, 170, 0);  // equal to the lowest left (row 6): dropped
  const std::vector<ST_MatchPair> p = f.Run();
  ASSERT_EQ(p.size(), 60u);
  EXPECT_EQ(p[0].sampleIdx, 61);
  for (size_t i = 1; i < p.size(); ++i) {
    EXPECT_GE(p[i - 1].bestSim, p[i].bestSim);
    if (p[i - 1].bestSim == p[i].bestSim && p[i - 1].sampleIdx != 62 && p[i].sampleIdx != 62) {
      EXPECT_LT(p[i - 1].sampleIdx, p[i].sampleIdx);
    }
    EXPECT_NE(p[i].sampleIdx, 0);
    EXPECT_NE(p[i].sampleIdx, 3);
    EXPECT_NE(p[i].sampleIdx, 60);
    EXPECT_NE(p[i].sampleIdx, 63);
  }
}

// Pairs (A sample, B template) with B = T(A) for T of the given linear part.
struct AffineCase {
  float a00, a01, a10, a11, tx, ty, dOri;
};

void MakePairs(const AffineCase &t, int inliers, int outliers, uint64_t seed,
               std::vector<ST_MatchPoint> *A, std::vector<ST_MatchPoint> *B,
               std::vector<int> *isInlier) {
  fingers::Rng rng(seed);
  for (int i = 0; i < inliers + outliers; ++i) {
    ST_MatchPoint a{}, b{};
    a.x = static_cast<float>(rng.Uniform(0, 96));
    a.y = static_cast<float>(rng.Uniform(0, 96));
    a.ori = static_cast<float>(rng.Uniform(-2.5, 2.5));
    const bool in = i < inliers;
    if (in) {
      b.x = t.a00 * a.x + t.a01 * a.y + t.tx;
      b.y = t.a10 * a.x + t.a11 * a.y + t.ty;
      b.ori = a.ori + t.dOri;
    } else {
      b.x = static_cast<float>(rng.Uniform(0, 96));
      b.y = static_cast<float>(rng.Uniform(0, 96));
      b.ori = static_cast<float>(rng.Uniform(-2.5, 2.5));
    }
    A->push_back(a);
    B->push_back(b);
    isInlier->push_back(in);
  }
  // Interleave: outliers among the best-ranked pairs too.
  for (size_t i = A->size(); i > 1; --i) {
    const uint32_t j = rng.Below(static_cast<uint32_t>(i));
    std::swap((*A)[i - 1], (*A)[j]);
    std::swap((*B)[i - 1], (*B)[j]);
    std::swap((*isInlier)[i - 1], (*isInlier)[j]);
  }
}

TEST_F(DescMatchTest, AffineSearchRecoversTheTransformAndItsInliers) {
  const float c = 1.03f * std::cos(0.3f), s = 1.03f * std::sin(0.3f);
  const AffineCase t = {c, -s, s, c, 5.0f, -7.0f, 0.3f};
  std::vector<ST_MatchPoint> A, B;
  std::vector<int> in;
  MakePairs(t, 20, 10, 11, &A, &B, &in);
  ST_HMatrix h;
  uint8_t flags[ZQ_HMAT_MAX_PAIRS];
  int16_t n = -1;
  ZqCalcHMat(A.data(), B.data(), static_cast<uint16_t>(A.size()), &h, flags, &n);
  ASSERT_EQ(n, 20);
  EXPECT_NEAR(h.a00, t.a00, 1e-3);
  EXPECT_NEAR(h.a01, t.a01, 1e-3);
  EXPECT_NEAR(h.a02, t.tx, 1e-3);
  EXPECT_NEAR(h.a10, t.a10, 1e-3);
  EXPECT_NEAR(h.a11, t.a11, 1e-3);
  EXPECT_NEAR(h.a12, t.ty, 1e-3);
  for (size_t i = 0; i < A.size(); ++i) EXPECT_EQ(flags[i], in[i]) << i;
  for (size_t i = A.size(); i < ZQ_HMAT_MAX_PAIRS; ++i) EXPECT_EQ(flags[i], 0);
}

TEST_F(DescMatchTest, ShapeLimitsDependOnTheMode) {
  struct Case {
    float sx, sy;
    bool mode1, mode4;
  };
  const Case cases[] = {
      {1.03f, 1.03f, true, true},
      {0.93f, 0.93f, true, true},
      {1.09f, 1.09f, false, true},   // scale deviation 0.09: above 0.08, below 0.12
      {1.0f, 1.07f, false, true},    // axis difference 0.07: above 0.06
      {1.11f, 1.11f, false, false},  // squared lengths 1.23 apart: no triple passes
  };
  for (const Case &c : cases) {
    for (int mode : {1, 4}) {
      ZqSetAlgoMode(static_cast<uint8_t>(mode));
      const AffineCase t = {c.sx, 0.0f, 0.0f, c.sy, 3.0f, 2.0f, -0.1f};
      std::vector<ST_MatchPoint> A, B;
      std::vector<int> in;
      MakePairs(t, 12, 0, 5, &A, &B, &in);
      ST_HMatrix h;
      uint8_t flags[ZQ_HMAT_MAX_PAIRS];
      int16_t n = -1;
      ZqCalcHMat(A.data(), B.data(), static_cast<uint16_t>(A.size()), &h, flags, &n);
      const bool expected = mode == 1 ? c.mode1 : c.mode4;
      if (c.sx == 1.0f) {
        // The anisotropic map still lets triples whose lengths barely change
        // through the length test; the shape test decides.
        EXPECT_EQ(n == 12, expected) << c.sx << "," << c.sy << " mode " << mode;
      } else {
        EXPECT_EQ(n, expected ? 12 : 0) << c.sx << "," << c.sy << " mode " << mode;
      }
    }
  }
}

TEST_F(DescMatchTest, AffineSearchWithoutATripleGivesZero) {
  const AffineCase t = {1, 0, 0, 1, 1, 1, 0};
  for (int pairs : {0, 1, 2}) {
    std::vector<ST_MatchPoint> A, B;
    std::vector<int> in;
    MakePairs(t, pairs, 0, 3, &A, &B, &in);
    ST_HMatrix h = {9, 9, 9, 9, 9, 9};
    uint8_t flags[ZQ_HMAT_MAX_PAIRS];
    for (uint8_t &f : flags) f = 7;
    int16_t n = -1;
    ZqCalcHMat(A.data(), B.data(), static_cast<uint16_t>(pairs), &h, flags, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(h.a00, 0.0f);
    EXPECT_EQ(h.a11, 0.0f);
    EXPECT_EQ(h.a02, 0.0f);
    for (uint8_t f : flags) EXPECT_EQ(f, 0);
  }
  // Orientation differences too far apart: no triple is considered.
  std::vector<ST_MatchPoint> A, B;
  std::vector<int> in;
  MakePairs(t, 6, 0, 4, &A, &B, &in);
  for (size_t i = 0; i < B.size(); ++i) B[i].ori = A[i].ori + 0.6f * static_cast<float>(i);
  ST_HMatrix h;
  uint8_t flags[ZQ_HMAT_MAX_PAIRS];
  int16_t n = -1;
  ZqCalcHMat(A.data(), B.data(), 6, &h, flags, &n);
  EXPECT_EQ(n, 0);
}

ST_MatchPoint Pt(float x, float y, float ori = 0.0f) { return {x, y, ori, 0, 0}; }

struct SearchResult {
  ST_HMatrix h;
  uint8_t flags[ZQ_HMAT_MAX_PAIRS];
  int16_t n;
};

SearchResult Search(const std::vector<ST_MatchPoint> &A, const std::vector<ST_MatchPoint> &B) {
  SearchResult r;
  r.n = -1;
  ZqCalcHMat(A.data(), B.data(), static_cast<uint16_t>(A.size()), &r.h, r.flags, &r.n);
  return r;
}

// A triangle of three pairs mapped by (x, y) -> (a00 x + a01 y + 5,
// a11 y - 3): one well-spread triple, whose fit is exact. `rot` turns the
// order of the corners, so that the side along x is in turn (0, 2), (1, 2)
// and (0, 1). The tall triangle has no side along x: its sides (30, 40),
// (-30, 40) and (0, 80) take only 36 % of a stretch of x into their
// squared lengths, so the shape limits, not the lengths, decide there.
void Triangle(float a00, float a01, float a11, int rot, std::vector<ST_MatchPoint> *A,
              std::vector<ST_MatchPoint> *B, bool tall = false) {
  const float wide[3][2] = {{10, 20}, {30, 80}, {50, 20}};
  const float high[3][2] = {{40, 10}, {70, 50}, {40, 90}};
  const float (&corners)[3][2] = tall ? high : wide;
  for (int i = 0; i < 3; ++i) {
    const float *p = corners[(i + rot) % 3];
    A->push_back(Pt(p[0], p[1]));
    B->push_back(Pt(a00 * p[0] + a01 * p[1] + 5.0f, a11 * p[1] - 3.0f));
  }
}

TEST_F(DescMatchTest, TheOnlyTripleMustPassEveryTest) {
  // Orientation: one pair's difference is `dOri`, the others' 0, so the
  // mean is dOri / 3 and that pair is 2 dOri / 3 from it: 0.5 is 0.33 off
  // and 0.45 is 0.30 off (both above 15 degrees, 0.2618), 0.35 is 0.23 off.
  struct OriCase {
    int odd;
    float dOri;
    int16_t inliers;
  };
  // Pair 3, off the triangle but on its motion, counts as an inlier only
  // within 15 degrees of the mean: 0.25 is, 0.5 is not.
  // Pair -1 stands for all three: the same difference of 1.4 everywhere
  // is its own mean, each pair 0 off it.
  const OriCase oris[] = {{0, 0.5f, 0},   {1, 0.5f, 0},  {2, 0.5f, 0},   {0, 0.45f, 0},
                          {1, 0.45f, 0},  {2, -0.45f, 0}, {1, 0.35f, 3}, {2, -0.35f, 3},
                          {3, 0.5f, 3},   {3, 0.25f, 4},  {-1, 1.4f, 3}, {-1, -1.4f, 3}};
  for (const OriCase &c : oris) {
    std::vector<ST_MatchPoint> A, B;
    Triangle(1, 0, 1, 0, &A, &B);
    if (c.odd == 3) {
      A.push_back(Pt(70, 60));
      B.push_back(Pt(75, 57));
    }
    for (int i = 0; i < static_cast<int>(B.size()); ++i)
      if (i == c.odd || (c.odd == -1 && i < 3)) B[i].ori = -c.dOri;
    const SearchResult r = Search(A, B);
    EXPECT_EQ(r.n, c.inliers) << "pair " << c.odd << " off by " << c.dOri;
  }
  // Inlier error: pair 3, beside corner 0, lies `off` px along x from where
  // the motion puts it: 2 px (4 squared) counts, 2.2 px (4.84) does not,
  // on either side of 4.5. Triples with pair 3 bend their fit and do not
  // count more, so the first, exact one stays (a02 = 5).
  for (const float off : {2.0f, 2.2f}) {
    std::vector<ST_MatchPoint> A, B;
    Triangle(1, 0, 1, 0, &A, &B);
    A.push_back(Pt(12, 22));
    B.push_back(Pt(17.0f + off, 19));
    const SearchResult r = Search(A, B);
    EXPECT_EQ(r.n, off < 2.1f ? 4 : 3) << off;
    EXPECT_NEAR(r.h.a02, 5.0f, 1e-3) << off;
    EXPECT_EQ(r.flags[3], off < 2.1f ? 1 : 0) << off;
  }
  // Shape: each axis is held on its own (one axis 0.085 off, the other
  // 0.03), and the shear: the y axis tilted by 4 degrees (3.96 as measured)
  // is above 3.5 but below the 5 of mode 4's loose limits; 3 degrees passes.
  // Axes 0.11 apart pass mode 4's strict limit of 0.12 (not its loose 0.1),
  // 0.13 apart neither.
  // Mode 4 passes a triple within either of its two sets of limits (strict:
  // axes 0.12, difference 0.12, shear 3.5; loose: 0.1, 0.1, 5), so each
  // limit is held where the other set refuses: a tilt of y by 4 degrees
  // (a01 = tan 4 a11, 3.96 measured) is past the strict shear, a difference
  // of 0.11 past the loose one. Past the loose axis limit (0.11, tall
  // triangle) the strict one passes without a tilt, not with it; an axis
  // 0.09 off passes the loose limits with the tilt; 0.13 passes neither.
  // Differences 0.09 and 0.11 under the tilt: only 0.09 passes. Axes 0.11
  // apart with a tilt of 3 degrees (2.96 measured) pass the strict limits;
  // a tilt of 4.5 degrees (4.46) passes the loose 5.
  struct ShapeCase {
    float a00, a01, a11;
    bool tall;
    int16_t mode1, mode4;
  };
  const ShapeCase shapes[] = {
      {1.03f, 0, 1.085f, false, 0, 3},        {1.085f, 0, 1.03f, false, 0, 3},
      {1.03f, 0, 1.075f, false, 3, 3},        {1.075f, 0, 1.03f, false, 3, 3},
      {1.0f, 0.0699f, 1.0f, false, 0, 3},     {1.0f, 0.0524f, 1.0f, false, 3, 3},
      {1.06f, 0, 0.95f, false, 0, 3},         {1.065f, 0, 0.935f, false, 0, 0},
      {1.11f, 0, 1.03f, true, 0, 3},          {1.11f, 0.0710f, 1.015f, true, 0, 0},
      {1.09f, 0.0720f, 1.03f, true, 0, 3},    {1.13f, 0, 1.03f, true, 0, 0},
      {1.05f, 0.0671f, 0.96f, false, 0, 3},   {1.06f, 0.0664f, 0.95f, false, 0, 0},
      {1.06f, 0.0498f, 0.95f, false, 0, 3},   {1.0f, 0.0787f, 1.0f, false, 0, 3}};
  for (const ShapeCase &c : shapes) {
    for (uint8_t mode : {1, 4}) {
      ZqSetAlgoMode(mode);
      std::vector<ST_MatchPoint> A, B;
      Triangle(c.a00, c.a01, c.a11, 0, &A, &B, c.tall);
      EXPECT_EQ(Search(A, B).n, mode == 1 ? c.mode1 : c.mode4)
          << c.a00 << " " << c.a01 << " " << c.a11 << " mode " << +mode;
    }
  }
  // Lengths, in mode 4 whose shape limits pass a stretch of x by 0.11: the
  // side along x stretched by 1.11 has squared lengths 1.23 apart (above
  // 1.2, refused); by 1.09, 1.19 apart; the other two sides barely change.
  // Shrunk: by 0.90 the sample side is 1.23 times the template side
  // (refused), by 0.93 1.16 times. Shrunk by 0.912870884 the template side
  // is 1333.33325 squared against the sample's 1600: 1.2 times it as the
  // floats fall, which is not below 1.2 (refused); the same pair read the
  // other way round would be taken.
  ZqSetAlgoMode(4);
  for (int rot = 0; rot < 3; ++rot) {
    for (float scaleX : {1.09f, 1.11f, 0.93f, 0.90f, 0.912870884f}) {
      std::vector<ST_MatchPoint> A, B;
      Triangle(scaleX, 0, 1, rot, &A, &B);
      const SearchResult r = Search(A, B);
      const bool agree = scaleX == 1.09f || scaleX == 0.93f;
      EXPECT_EQ(r.n, agree ? 3 : 0) << "stretch " << scaleX << " order " << rot;
    }
  }
}

// Pairs of two motions: the first `early` pairs follow one, the next 25 a
// second whose orientation differs by 1.2 rad, so no triple mixes them.
TEST_F(DescMatchTest, AffineSearchStopsOnceMoreThanNineteenAreFound) {
  const AffineCase t1 = {std::cos(0.2f), -std::sin(0.2f), std::sin(0.2f), std::cos(0.2f), 4, 6, 0.2f};
  const AffineCase t2 = {std::cos(-0.3f), -std::sin(-0.3f), std::sin(-0.3f), std::cos(-0.3f), -8, 3,
                         -1.0f};
  struct Case {
    int early;
    int16_t inliers;
    float tx;
  };
  // 19 found first is not enough: the search goes on to the 25; 20 ends it.
  const Case cases[] = {{19, 25, -8.0f}, {20, 20, 4.0f}};
  for (const Case &c : cases) {
    std::vector<ST_MatchPoint> A, B, A2, B2;
    std::vector<int> in, in2;
    MakePairs(t1, c.early, 0, 21, &A, &B, &in);
    MakePairs(t2, 25, 0, 22, &A2, &B2, &in2);
    A.insert(A.end(), A2.begin(), A2.end());
    B.insert(B.end(), B2.begin(), B2.end());
    const SearchResult r = Search(A, B);
    EXPECT_EQ(r.n, c.inliers) << c.early << " first";
    EXPECT_NEAR(r.h.a02, c.tx, 1e-3) << c.early << " first";
  }
}

// Five pairs moved by (3, 2), pair 0 by `noise` px more along x. Every
// triple keeps all five; the triple (0, 1, 2) comes first and carries the
// noise into its fit (mean error 0.209 noise^2), triples without pair 0
// are exact (0.2 noise^2). The exact fit replaces the first only when its
// error is lower by more than 0.01: at 1.5 px (0.020 lower), not at 1 px
// (0.009), where the first triple's fit keeps a02 = 3 + 9/7.
TEST_F(DescMatchTest, AnEqualCountIsReplacedOnlyByAClearlyLowerError) {
  struct Case {
    float noise, a02;
  };
  // 1.1 px: 0.0109 lower, just past the margin.
  const Case cases[] = {{1.0f, 3.0f + 9.0f / 7.0f}, {1.1f, 3.0f}, {1.5f, 3.0f}};
  for (const Case &c : cases) {
    const std::vector<ST_MatchPoint> A = {Pt(10, 10), Pt(80, 10), Pt(10, 80), Pt(80, 80), Pt(30, 45)};
    std::vector<ST_MatchPoint> B;
    for (const ST_MatchPoint &a : A) B.push_back(Pt(a.x + 3.0f, a.y + 2.0f));
    B[0].x += c.noise;
    const SearchResult r = Search(A, B);
    EXPECT_EQ(r.n, 5) << c.noise;
    EXPECT_NEAR(r.h.a02, c.a02, 1e-3) << c.noise;
    EXPECT_NEAR(r.h.a12, 2.0f, 1e-3) << c.noise;
  }
}

// Three pairs on one row fit no affine: the search takes the identity,
// under which each row's pairs are 5 px off, and counts one inlier per
// row, pair 6 for the first row, pair 7 for the second (orientation 1 rad
// apart, so no triple mixes the rows; a triple with pair 6 or 7 would have
// to flip y). Of these two single inliers, the one closer to its partner
// wins, the second only when its error is lower.
TEST_F(DescMatchTest, StraightTriplesTieOnOneInlierAndTheLowerErrorWins) {
  struct Case {
    float err6, err7;
    int winner;
  };
  const Case cases[] = {{1.0f, 0.0f, 7}, {0.0f, 1.0f, 6}};
  for (const Case &c : cases) {
    std::vector<ST_MatchPoint> A, B;
    for (float row : {50.0f, 70.0f}) {
      const float ori = row == 50.0f ? 0.0f : -1.0f;
      for (float x : {10.0f, 30.0f, 50.0f}) {
        A.push_back(Pt(x, row));
        B.push_back(Pt(x, row + 5.0f, ori));
      }
    }
    A.push_back(Pt(30, 52));
    B.push_back(Pt(30.0f + c.err6, 52));
    A.push_back(Pt(30, 72));
    B.push_back(Pt(30.0f + c.err7, 72, -1.0f));
    const SearchResult r = Search(A, B);
    EXPECT_EQ(r.n, 1) << c.winner;
    EXPECT_EQ(r.h.a00, 1.0f) << c.winner;
    EXPECT_EQ(r.h.a12, 0.0f) << c.winner;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.flags[i], i == c.winner ? 1 : 0) << c.winner << " " << i;
  }
}

TEST_F(DescMatchTest, AffineSearchWithMissingInputsOrOutputs) {
  std::vector<ST_MatchPoint> A, B;
  Triangle(1, 0, 1, 0, &A, &B);
  ASSERT_EQ(Search(A, B).n, 3);
  // After a search that found a transform, one that finds none still
  // reports all zeros: nothing is left over from the earlier one.
  const SearchResult none = Search({A[0], A[1]}, {B[0], B[1]});
  EXPECT_EQ(none.n, 0);
  const float *m = &none.h.a00;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], 0.0f) << i;
  // A or B missing: no pairs.
  for (int missing : {0, 1}) {
    ST_HMatrix h = {9, 9, 9, 9, 9, 9};
    uint8_t flags[ZQ_HMAT_MAX_PAIRS];
    std::memset(flags, 7, sizeof flags);
    int16_t n = -1;
    ZqCalcHMat(missing == 0 ? nullptr : A.data(), missing == 1 ? nullptr : B.data(), 3, &h, flags,
               &n);
    EXPECT_EQ(n, 0) << missing;
    EXPECT_EQ(h.a00, 0.0f) << missing;
    EXPECT_EQ(h.a02, 0.0f) << missing;
    for (uint8_t f : flags) EXPECT_EQ(f, 0) << missing;
  }
  // One output missing: nothing is written to the other two.
  for (int missing : {0, 1, 2}) {
    ST_HMatrix h = {9, 9, 9, 9, 9, 9};
    uint8_t flags[ZQ_HMAT_MAX_PAIRS];
    std::memset(flags, 7, sizeof flags);
    int16_t n = -1;
    ZqCalcHMat(A.data(), B.data(), 3, missing == 0 ? nullptr : &h, missing == 1 ? nullptr : flags,
               missing == 2 ? nullptr : &n);
    EXPECT_EQ(h.a02, 9.0f) << missing;
    EXPECT_EQ(flags[0], 7) << missing;
    EXPECT_EQ(n, -1) << missing;
  }
}

// The exact fit of three pairs: pairs past the third are not used, and no
// pairs (missing arrays, a count of 0 or below) give the identity.
TEST_F(DescMatchTest, AffineFitTakesAtMostTheFirstThreePairs) {
  // (x, y) -> (y + 7, -x + 2), then two pairs that fit nothing.
  const ST_MatchPoint src[5] = {Pt(10, 20), Pt(50, 20), Pt(30, 80), Pt(60, 60), Pt(5, 90)};
  const ST_MatchPoint dst[5] = {Pt(27, -8), Pt(27, -48), Pt(87, -28), Pt(0, 0), Pt(90, 90)};
  struct Case {
    bool src, dst;
    int n;
    ST_HMatrix expected;
  };
  const ST_HMatrix turn = {0, 1, 7, -1, 0, 2}, identity = {1, 0, 0, 0, 1, 0};
  const Case cases[] = {{true, true, 3, turn},        {true, true, 4, turn},
                        {true, true, 5, turn},        {false, true, 3, identity},
                        {true, false, 3, identity},   {true, true, 0, identity},
                        {true, true, -1, identity}};
  for (const Case &c : cases) {
    ST_HMatrix h = {9, 9, 9, 9, 9, 9};
    ZqGetAffineTrans(c.src ? src : nullptr, c.dst ? dst : nullptr, c.n, &h);
    const float *got = &h.a00, *want = &c.expected.a00;
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(got[i], want[i], 1e-4) << "n " << c.n << " src " << c.src << " dst " << c.dst
                                          << " entry " << i;
  }
  ZqGetAffineTrans(src, dst, 3, nullptr);
}

ST_FullHMatrix Rigid(float angle, float tx, float ty) {
  return {std::cos(angle), -std::sin(angle), tx, std::sin(angle), std::cos(angle), ty,
          0.0f, 0.0f, 1.0f, angle};
}

void Apply(const ST_FullHMatrix &h, float x, float y, float *ox, float *oy) {
  *ox = h.a00 * x + h.a01 * y + h.a02;
  *oy = h.a10 * x + h.a11 * y + h.a12;
}

TEST_F(DescMatchTest, ComposeAppliesTheFirstThenTheSecondAndWrapsTheAngle) {
  const ST_FullHMatrix a = Rigid(0.4f, 3.0f, -2.0f);
  const ST_FullHMatrix b = Rigid(-1.1f, -5.0f, 7.5f);
  ST_FullHMatrix ab;
  ZqHmatrixConverse(&ab, &a, &b);
  for (float x : {0.0f, 17.0f, 80.0f}) {
    for (float y : {0.0f, 40.0f}) {
      float x1, y1, x2, y2, xc, yc;
      Apply(a, x, y, &x1, &y1);
      Apply(b, x1, y1, &x2, &y2);
      Apply(ab, x, y, &xc, &yc);
      EXPECT_NEAR(xc, x2, 1e-4);
      EXPECT_NEAR(yc, y2, 1e-4);
    }
  }
  EXPECT_NEAR(ab.a20, 0.0f, 1e-7);
  EXPECT_NEAR(ab.a21, 0.0f, 1e-7);
  EXPECT_NEAR(ab.a22, 1.0f, 1e-7);
  EXPECT_NEAR(ab.dtheta, 0.4f - 1.1f, 1e-6);

  struct Case {
    float a, b, expected;
  };
  // The sum is brought into (-pi, pi]: a half turn either way is pi, and a
  // sum just past it (3.6) loses a whole turn.
  const Case wraps[] = {{3.0f, 3.0f, 6.0f - 2 * kPi}, {-3.0f, -3.0f, 2 * kPi - 6.0f},
                        {2.0f, 1.0f, 3.0f},           {-2.0f, -1.0f, -3.0f},
                        {1.8f, 1.8f, 3.6f - 2 * kPi}, {-1.8f, -1.8f, 2 * kPi - 3.6f},
                        {kPi, 0.0f, kPi},             {-kPi, 0.0f, kPi}};
  for (const Case &c : wraps) {
    const ST_FullHMatrix p = Rigid(c.a, 0, 0), q = Rigid(c.b, 0, 0);
    ST_FullHMatrix r;
    ZqHmatrixConverse(&r, &p, &q);
    EXPECT_NEAR(r.dtheta, c.expected, 1e-5) << c.a << " + " << c.b;
  }
  // In place.
  ST_FullHMatrix inPlace = a;
  ZqHmatrixConverse(&inPlace, &inPlace, &b);
  EXPECT_NEAR(inPlace.a02, ab.a02, 1e-5);
  EXPECT_NEAR(inPlace.a12, ab.a12, 1e-5);

  // All nine entries, the third row too: the second times the first.
  const ST_FullHMatrix p = {1, 2, 0, 0, 1, 3, 1, 0, 1, 0.0f};
  const ST_FullHMatrix q = {2, 0, 1, 1, 1, 0, 0, 1, 2, 0.0f};
  ST_FullHMatrix qp;
  ZqHmatrixConverse(&qp, &p, &q);
  const float want[9] = {3, 4, 1, 1, 3, 3, 2, 1, 5};
  for (int i = 0; i < 9; ++i) EXPECT_EQ((&qp.a00)[i], want[i]) << i;
  // Nowhere to write: nothing happens.
  ZqHmatrixConverse(nullptr, &p, &q);
}

TEST_F(DescMatchTest, InverseComposesToTheIdentity) {
  const ST_FullHMatrix rigid = Rigid(0.7f, 12.5f, -30.0f);
  // The general inverse of the full-homography mode, on a sheared map.
  const ST_FullHMatrix affine = {1.05f, 0.1f, -4.0f, -0.2f, 0.97f, 6.0f, 0.0f, 0.0f, 1.0f, -0.2f};
  struct Case {
    ST_FullHMatrix h;
    uint8_t full;
  };
  for (const Case &c : {Case{rigid, 0}, Case{affine, 1}}) {
    gSensorInfor.fullHomography = c.full;
    ST_FullHMatrix inv, id1, id2;
    ZqHmatrixInv(&inv, &c.h);
    EXPECT_EQ(inv.dtheta, -c.h.dtheta);
    ZqHmatrixConverse(&id1, &inv, &c.h);
    ZqHmatrixConverse(&id2, &c.h, &inv);
    for (const ST_FullHMatrix &id : {id1, id2}) {
      const float *m = &id.a00;
      const float expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5) << i << " full " << +c.full;
      EXPECT_NEAR(id.dtheta, 0.0f, 1e-7);
    }
  }
  // The rigid form ignores what is not rigid: it is not the inverse of a
  // sheared map.
  gSensorInfor.fullHomography = 0;
  ST_FullHMatrix inv, id;
  ZqHmatrixInv(&inv, &affine);
  ZqHmatrixConverse(&id, &inv, &affine);
  EXPECT_GT(std::fabs(id.a00 - 1.0f) + std::fabs(id.a01), 1e-2);
  // In place, and NULL.
  ST_FullHMatrix self = rigid;
  ZqHmatrixInv(&self, &self);
  ZqHmatrixInv(&inv, &rigid);
  EXPECT_EQ(self.a02, inv.a02);
  EXPECT_EQ(self.a12, inv.a12);
  ZqHmatrixInv(nullptr, &rigid);
  ZqHmatrixInv(&self, nullptr);
  EXPECT_EQ(self.a02, inv.a02);
  ZqHmatrixConverse(&self, nullptr, &rigid);
  ZqHmatrixConverse(&self, &rigid, nullptr);
  EXPECT_EQ(self.a02, inv.a02);
}

// The whole chain on keypoints of one synthetic finger seen twice.
TEST_F(DescMatchTest, PairsOfASyntheticFingerRecoverItsRigidMotion) {
  struct Case {
    uint64_t seed;
    float angle, tx, ty;
  };
  const Case cases[] = {{1, 0.25f, 6.5f, -4.25f}, {2, -0.5f, -10.0f, 8.0f}, {3, 0.05f, 0.5f, 12.0f}};
  for (const Case &c : cases) {
    zq_test::SynthPairParams p;
    p.seed = c.seed;
    p.angle = c.angle;
    p.tx = c.tx;
    p.ty = c.ty;
    p.trueCount = 42;
    p.sampleOutliers = 18;  // 30 % of the sample
    p.tplOutliers = 18;
    auto pair = zq_test::MakeSynthPair(p);

    uint16_t sims[ZQ_MATCH_MAX_SAMPLE_KP][2], idx[ZQ_MATCH_MAX_SAMPLE_KP][2], count = 0;
    ASSERT_EQ(ZqCalcHanmDistance(&pair->sample, &pair->tpl, sims, idx, &count), 60);
    ST_MatchPair pairs[ZQ_MATCH_MAX_PAIRS];
    uint16_t np = 0;
    ZqGetMatchPairs(&pair->sample, &pair->tpl, sims, idx, count, pairs, &np);
    ASSERT_GE(np, 20) << "seed " << c.seed;
    std::vector<ST_MatchPoint> A(np), B(np);
    for (int i = 0; i < np; ++i) {
      const ST_Feature &s = pair->sampleFeat[pairs[i].sampleIdx];
      const ST_Feature &t = pair->tplFeat[pairs[i].templateIdx];
      A[i] = {s.x, s.y, s.ori, 0, pairs[i].bestSim};
      B[i] = {t.x, t.y, t.ori, 0, 0};
    }
    ST_HMatrix h;
    uint8_t flags[ZQ_HMAT_MAX_PAIRS];
    int16_t n = 0;
    ZqCalcHMat(A.data(), B.data(), np, &h, flags, &n);
    EXPECT_GE(n, 15) << "seed " << c.seed;
    const float angle = std::atan2(h.a10, h.a00);
    EXPECT_NEAR(angle, c.angle, 0.5f * kPi / 180.0f) << "seed " << c.seed;
    // Centre, edges and corners of the frame land within half a pixel of
    // where the true motion puts them.
    for (float x : {0.0f, 48.0f, 95.0f}) {
      for (float y : {0.0f, 48.0f, 95.0f}) {
        const float ex = std::cos(c.angle) * x - std::sin(c.angle) * y + c.tx;
        const float ey = std::sin(c.angle) * x + std::cos(c.angle) * y + c.ty;
        const float gx = h.a00 * x + h.a01 * y + h.a02, gy = h.a10 * x + h.a11 * y + h.a12;
        EXPECT_NEAR(gx, ex, 0.5f) << "seed " << c.seed << " at " << x << "," << y;
        EXPECT_NEAR(gy, ey, 0.5f) << "seed " << c.seed << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
