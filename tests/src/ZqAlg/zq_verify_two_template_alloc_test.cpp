// Work memory of two-template scoring: every refused allocation gives -2
// and leaves nothing allocated; a window is registered only from four pairs.
#include <gtest/gtest.h>

#include <vector>

#include "fingers/rng.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchImages.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/heap_failure_at.h"
#include "src/image/ZqMemoryManager.h"
#include "src/ZqAlg/ZqRuleVectors.h"
#include "src/features/ZqAlgMode.h"
#include "zq_alg_state.h"
#include "zq_rule_observer.h"
#include "zq_synth_keypoints.h"

namespace {

using testing_support::HeapFailureAt;

// Blocks the scorer takes before any registration: four pair arrays and the
// consensus indexes (the pool falls back to the heap).
constexpr int kScorerBlocks = 5;

// The pair both scorer tests refuse memory to: one finger pressed twice,
// with images, that matches.
auto ScoredPair() {
  zq_test::SynthPairParams p;
  p.seed = 3;
  p.images = true;
  return zq_test::MakeSynthPair(p);
}

TEST(VerifyTwoTemplateAllocTest, EveryRefusedAllocationGivesMinusTwoAndLeavesNothing) {
  ZqAlgSettingsResetForTest();
  ZqSetAlgFarLevel(14);
  auto pair = ScoredPair();
  const int32_t baseline = ZqGetMallocCnts();
  ST_FullHMatrix H{};
  ASSERT_GE(ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 0, 0), 7);
  for (int nth = 0;; ++nth) {
    int ret;
    bool fired;
    {
      HeapFailureAt fail(nth);
      ret = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 0, 0);
      fired = fail.Fired();
    }
    ASSERT_EQ(ZqGetMallocCnts(), baseline) << "allocation " << nth;
    if (!fired) {
      EXPECT_GE(ret, 7);
      EXPECT_GT(nth, kScorerBlocks);
      break;
    }
    EXPECT_EQ(ret, -2) << "allocation " << nth;
  }
  ZqAlgSettingsResetForTest();
}

// With the classifier and the recall on, the scorer first takes four rescue
// images: each of them refused alone, the later blocks granted, gives -2 and
// leaves nothing allocated.
TEST(VerifyTwoTemplateAllocTest, ARefusedRescueImageGivesMinusTwo) {
  ZqAlgSettingsResetForTest();
  ZqSetAlgFarLevel(14);
  ZqSetClassifierOn(1);
  auto pair = ScoredPair();
  const int32_t baseline = ZqGetMallocCnts();
  ST_FullHMatrix H{};
  ASSERT_GE(ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0), 7);
  for (int nth = 0; nth < 4; ++nth) {
    int ret;
    {
      HeapFailureAt fail(nth, testing_support::Refuse::kOnlyThatOne);
      ret = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
      ASSERT_TRUE(fail.Fired()) << "allocation " << nth;
    }
    EXPECT_EQ(ret, -2) << "only allocation " << nth;
    ASSERT_EQ(ZqGetMallocCnts(), baseline) << "only allocation " << nth;
  }
  ZqAlgSettingsResetForTest();
}

// The scorers' four byte images: taken again, the earlier four go back
// first; one of them refused, none is kept (each of the four in turn).
TEST(VerifyTwoTemplateAllocTest, MatchImagesKeepOnlyTheLastTakeAndNothingRefused) {
  const int32_t baseline = ZqGetMallocCnts();
  {
    zq_alg::MatchImages img;
    ASSERT_TRUE(img.Take(8, 8));
    EXPECT_EQ(ZqGetMallocCnts(), baseline + 4);
    ASSERT_TRUE(img.Take(3, 5));
    EXPECT_EQ(ZqGetMallocCnts(), baseline + 4) << "the first four given back";
    for (int nth = 0; nth < 4; ++nth) {
      bool taken;
      {
        HeapFailureAt fail(nth, testing_support::Refuse::kOnlyThatOne);
        taken = img.Take(8, 8);
        EXPECT_TRUE(fail.Fired()) << "image " << nth;
      }
      EXPECT_FALSE(taken) << "image " << nth;
      EXPECT_EQ(ZqGetMallocCnts(), baseline) << "image " << nth;
      EXPECT_EQ(img.tplBin, nullptr) << "image " << nth;
      EXPECT_EQ(img.smpBin, nullptr) << "image " << nth;
      EXPECT_EQ(img.tplMask, nullptr) << "image " << nth;
      EXPECT_EQ(img.smpMask, nullptr) << "image " << nth;
    }
  }
  EXPECT_EQ(ZqGetMallocCnts(), baseline);
}

// k keypoints with identical descriptors on both sides, all one orientation
// bin: a window of k pairs.
// Blocks one call takes: the first allocation it no longer reaches.
template <class Call>
int BlocksTaken(Call call) {
  for (int nth = 0;; ++nth) {
    HeapFailureAt fail(nth);
    call();
    if (!fail.Fired()) return nth;
  }
}

// The images are compared once after the registration; the bin check that
// follows (recall off) works on that comparison and takes no block more
// than the strong comparison (recall on) that skips it.
TEST(VerifyTwoTemplateAllocTest, TheBinCheckReusesTheImageComparison) {
  ZqAlgSettingsResetForTest();
  ZqSetAlgFarLevel(14);  // t = 7, strong count 15
  auto pair = ScoredPair();
  ZqVerifyTrace trace[2] = {};
  int blocks[2] = {};
  for (uint8_t recallEn : {0, 1}) {
    static ZqVerifyTrace *last;
    last = &trace[recallEn];
    gZqVerifyTraceHook = [](const ZqVerifyTrace *t) { *last = *t; };
    ST_FullHMatrix H{};
    ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, recallEn, 0);
    gZqVerifyTraceHook = nullptr;
    blocks[recallEn] = BlocksTaken([&] { ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, recallEn, 0); });
  }
  ASSERT_GE(trace[1].inliers, 15) << "a strong comparison";
  EXPECT_EQ(trace[0].inliers, trace[1].inliers);
  EXPECT_GT(trace[0].overlap, 0) << "the images were compared";
  EXPECT_EQ(blocks[0], blocks[1]);
  ZqAlgSettingsResetForTest();
}

TEST(VerifyTwoTemplateAllocTest, AWindowIsRegisteredFromFourPairsNotThree) {
  ZqAlgSettingsResetForTest();
  ZqSetAlgFarLevel(14);
  fingers::Rng rng(17);
  for (int k : {3, 4}) {
    std::vector<ST_Feature> feats(k);
    for (int i = 0; i < k; ++i) {
      feats[i].x = 10.0f + 17.0f * i;
      feats[i].y = 20.0f + 11.0f * i;
      feats[i].ori = 0.5f;
      for (uint32_t &w : feats[i].descr) w = static_cast<uint32_t>(rng.Next());
    }
    std::vector<ST_Feature> tplFeats = feats;
    ST_SubTemplate sample = zq_test::SubTemplateOver(&feats, k, 0);
    ST_SubTemplate tpl = zq_test::SubTemplateOver(&tplFeats, k, 0);
    ST_FullHMatrix H{};
    ASSERT_EQ(ZqVerifyTwoTemplate(&sample, &tpl, &H, 0, 0), 0) << k;  // too few to register
    HeapFailureAt fail(kScorerBlocks);  // the registration's first block
    const int ret = ZqVerifyTwoTemplate(&sample, &tpl, &H, 0, 0);
    EXPECT_EQ(fail.Fired(), k == 4) << k;
    EXPECT_EQ(ret, k == 4 ? -2 : 0) << k;
  }
  ZqAlgSettingsResetForTest();
}


// The full-homography scorer on eight identical keypoints with images: a
// refusal of one of its own seven blocks (three work arrays, four images)
// gives -2, and every call, refused anywhere or not, gives back all it took.
TEST(VerifyTwoTemplateAllocTest, FullHomographyScorerGivesBackEveryBlock) {
  ZqAlgSettingsResetForTest();
  zq_test::IdentityScene s(zq_test::Hull100Points(), 48);
  const int32_t baseline = ZqGetMallocCnts();
  ST_FullHMatrix H{};
  ASSERT_EQ(ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0), 8);
  ASSERT_EQ(ZqGetMallocCnts(), baseline);
  for (int nth = 0;; ++nth) {
    int ret;
    bool fired;
    {
      HeapFailureAt fail(nth);
      ret = ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0);
      fired = fail.Fired();
    }
    ASSERT_EQ(ZqGetMallocCnts(), baseline) << "allocation " << nth;
    if (!fired) {
      EXPECT_EQ(ret, 8);
      EXPECT_GE(nth, 7);
      break;
    }
    if (nth < 7) {
      EXPECT_EQ(ret, -2) << "allocation " << nth;
    }
  }
  // Each of the seven refused alone, the later ones granted: still -2.
  for (int nth = 0; nth < 7; ++nth) {
    int ret;
    {
      HeapFailureAt fail(nth, testing_support::Refuse::kOnlyThatOne);
      ret = ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0);
    }
    EXPECT_EQ(ret, -2) << "only allocation " << nth;
    ASSERT_EQ(ZqGetMallocCnts(), baseline) << "only allocation " << nth;
  }
  ZqAlgSettingsResetForTest();
}

// The full-homography scorer counts the branches of the compared sample's
// skeleton for the false-accept list (its sixth element); the thinning's
// work block is the last the scorer takes. Refused alone, the count is
// none (0), not a count left from somewhere: seven keypoints over the
// scene's random images, which have branches, on sensor type 10 in mode 4.
TEST(VerifyTwoTemplateAllocTest, ARefusedThinningCountsNoBranches) {
  zq_test::ResetAlgorithmState();
  ZqSensorTypeSet(10);
  ZqSetAlgoMode(4);
  ZqSetClassifierOn(1);
  std::vector<std::pair<float, float>> seven;
  for (int i = 1; i < 8; ++i) seven.emplace_back(6.0f + 5.3f * (i % 7), 8.0f + 9.7f * i);
  zq_test::IdentityScene s(seven, 48);
  std::vector<ZqRuleVector> seen;
  ZqSetRuleVectorObserverForTest(zq_test::KeepRuleVector, &seen);
  const auto run = [&] {
    ST_FullHMatrix H{};
    return ZqVerifyTwoTemplate_v2(&s.sample, &s.tpl, &H, 1, 0);
  };
  ASSERT_EQ(run(), 7);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].list, 1);
  EXPECT_GT(seen[0].vec[5], 0);
  // The first block whose refusal alone the run no longer reaches.
  int n = 7;
  for (;; ++n) {
    HeapFailureAt fail(n, testing_support::Refuse::kOnlyThatOne);
    run();
    if (!fail.Fired()) break;
  }
  seen.clear();
  int ret;
  {
    HeapFailureAt fail(n - 1, testing_support::Refuse::kOnlyThatOne);
    ret = run();
  }
  EXPECT_EQ(ret, 7);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].vec[5], 0);
  ZqSetRuleVectorObserverForTest(nullptr, nullptr);
  zq_test::ResetAlgorithmState();
}

}  // namespace
