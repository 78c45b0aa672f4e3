// Identification under failing allocations: a failure never passes for a
// match, a failed copy of an accepted sample teaches the history nothing,
// and the pooling fallback reports -2 without keeping memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqVerifyByTemplate.h"
#include "src/ZqAlg/ZqVerifyByTemplateParts.h"
#include "src/heap_failure_at.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "zq_press_fixture.h"
#include "zq_synth_keypoints.h"

namespace {

using zq_test::Crop;
using zq_test::Press;

using VerifyAllocTest = zq_test::VerifyStoreTest;

TEST_F(VerifyAllocTest, FailuresAreNeverMatchesAndLeaveTheHistoryAlone) {
  const fingers::MasterFinger m = zq_test::PressMaster(1);
  Crop tpl = Press(m, 0, 0, 0);
  Crop probe = Press(m, 1, 10, -12, 0.1);
  Place(3, {tpl.sample.get()});
  // One clean run: the update record and the buffer now hold a sample each.
  ASSERT_EQ(Identify(probe.sample.get()).ret, 0);
  const int32_t blocks = ZqGetMallocCnts();
  const ST_QuorvMatchPriority &h = *gQuorvMatchPriority;
  const ST_SubTemplate &kept = gQuorvTempupdateInfor->updateVerifyTemplate;
  // Each allocation refused with all after it, or alone: a refused copy of
  // the sample into the update record is not mended by the buffer's copy
  // that follows it.
  for (testing_support::Refuse mode :
       {testing_support::Refuse::kFromThereOn, testing_support::Refuse::kOnlyThatOne}) {
    const bool alone = mode == testing_support::Refuse::kOnlyThatOne;
    bool copyFailed = false, reachedFull = false;
    for (int n = 0; n < 5000 && !reachedFull; ++n) {
      const uint32_t pos = h.fingerRingPos;
      Outcome o;
      bool fired;
      {
        testing_support::HeapFailureAt fail(n, mode);
        o = Identify(probe.sample.get());
        fired = fail.Fired();
      }
      SCOPED_TRACE(testing::Message() << "failure at " << n << (alone ? " alone" : " and later")
                                      << ", ret " << o.ret);
      // A sample copy that failed leaves its record without features.
      EXPECT_LE(ZqGetMallocCnts(), blocks);
      if (o.ret == 0) {
        EXPECT_EQ(o.fid, 3);
        EXPECT_EQ(h.fingerRingPos, (pos + 1) % ZQ_FINGER_RING_SIZE);
        // A match hands on the sample in the update record.
        ASSERT_NE(kept.pTemplateFeature, nullptr);
        ASSERT_EQ(kept.featBufSize, probe.sample->featBufSize);
        EXPECT_EQ(std::memcmp(kept.pTemplateFeature, probe.sample->pTemplateFeature,
                              kept.featBufSize),
                  0);
      } else {
        EXPECT_EQ(h.fingerRingPos, pos);
        if (o.fid == 3) {
          // Accepted, then the copy of the sample failed: the copy's code,
          // or -7 for a best score at the configured threshold.
          EXPECT_TRUE(o.ret == -2 || o.ret == -7);
          copyFailed = true;
        } else {
          EXPECT_EQ(o.fid, 255);
          EXPECT_TRUE(o.ret == -1 || o.ret == -2);
        }
      }
      if (!fired) {
        EXPECT_EQ(o.ret, 0);
        reachedFull = true;
      }
    }
    EXPECT_TRUE(copyFailed);
    EXPECT_TRUE(reachedFull);
  }
  ASSERT_EQ(Identify(probe.sample.get()).ret, 0);
  EXPECT_EQ(ZqGetMallocCnts(), blocks);
}

// The template buffer released, then the update record refused too (each
// by the library's own calls): identification still answers a match and a
// miss, and touches neither.
TEST_F(VerifyAllocTest, WithoutTheBufferOrTheUpdateRecordIdentificationStillAnswers) {
  const fingers::MasterFinger m = zq_test::PressMaster(1);
  Crop tpl = Press(m, 0, 0, 0);
  Crop probe = Press(m, 1, 10, -12, 0.1);
  Crop stranger = Press(zq_test::PressMaster(6), 0, 0, 0);
  Crop other = Press(zq_test::PressMaster(7), 0, 0, 0);
  // A sub-template compared without a match before the matching one.
  Place(3, {other.sample.get(), tpl.sample.get()});
  ZqReleaseTempalteBuf();
  ASSERT_EQ(gQuorvTempalteBufInfor, nullptr);
  for (bool record : {true, false}) {
    SCOPED_TRACE(record ? "no buffer" : "no buffer, no update record");
    if (!record) {
      testing_support::HeapFailureAt fail(0);
      ASSERT_EQ(ZqCreateTempupdateInfor(), -1);
      ASSERT_EQ(gQuorvTempupdateInfor, nullptr);
    }
    if (record) gQuorvTempupdateInfor->imageArea = 77;
    ZqResetMatchPriority(gQuorvMatchPriority);  // sub-template 0 is compared first
    Outcome o{};
    std::string acceptance;
    {
      testing_support::LibLogCapture log;
      o = Identify(probe.sample.get());
      for (const std::string &msg : log.Messages())
        if (msg.find("imgArea = ") != std::string::npos) acceptance = msg;
    }
    // The acceptance's debug line shows the record's image area, 0 without
    // a record.
    EXPECT_NE(acceptance.find(record ? "imgArea = 77," : "imgArea = 0,"), std::string::npos)
        << acceptance;
    EXPECT_EQ(o.ret, 0);
    EXPECT_EQ(o.fid, 3);
    EXPECT_EQ(o.upd, 1);
    EXPECT_EQ(gVerifyTemplateId, 1);  // after sub-template 0, compared in vain
    o = Identify(stranger.sample.get());
    EXPECT_LT(o.ret, 0);
    EXPECT_EQ(o.fid, 255);
    EXPECT_EQ(o.upd, 0);
    EXPECT_EQ(gQuorvTempalteBufInfor, nullptr);
  }
  // With the enrolled store released, identification finds no finger.
  ZqReleaseErollTemplate();
  ASSERT_EQ(gEnrolledTemplate[3], nullptr);
  {
    const Outcome o = Identify(probe.sample.get());
    EXPECT_EQ(o.ret, -1);
    EXPECT_EQ(o.fid, 255);
  }
  // Without the match history or the weak-area record (either one alone)
  // identification is refused.
  for (bool history : {true, false}) {
    SCOPED_TRACE(history ? "no history" : "no weak-area record");
    ASSERT_EQ(ZqCreateMatchPriority(), 0);
    ASSERT_EQ(ZqCreateAreaMatchToplogy(), 0);
    {
      testing_support::HeapFailureAt fail(0);
      ASSERT_EQ(history ? ZqCreateMatchPriority() : ZqCreateAreaMatchToplogy(), -1);
    }
    ASSERT_EQ(history ? static_cast<void *>(gQuorvMatchPriority)
                      : static_cast<void *>(gQuorvAreaMatchToplogy),
              nullptr);
    const Outcome o = Identify(probe.sample.get());
    EXPECT_EQ(o.ret, -1);
    EXPECT_EQ(o.fid, 0x5A5A);  // outputs untouched
  }
}

// Pooling needs two weak areas: with one, no pooling work array is made,
// so no single refused allocation ends the search with -2; with two, the
// pool's arrays are made and refusing one of them does. Enrolment's
// duplicate check keeps no copy of the sample, so -2 can come only from
// the pool. Each candidate holds six keypoints of the sample (6 of T 7).
TEST_F(VerifyAllocTest, PoolingStartsAtTwoWeakAreas) {
  std::vector<std::pair<float, float>> xy;
  for (int i = 0; i < 6; ++i) xy.emplace_back(8.0f + 9.1f * i, 6.0f + 6.3f * i);
  zq_test::IdentityScene scene(xy, 80);
  ZqSetMultiAreaMathEn(1);
  gQuorvActionMode = QUORV_ACTION_ENROLL;
  for (int areas : {1, 2}) {
    SCOPED_TRACE(testing::Message() << areas << " weak areas");
    ZqClearErollTemplate(0);
    Place(0, std::vector<const ST_SubTemplate *>(static_cast<size_t>(areas), &scene.tpl));
    ASSERT_EQ(Identify(&scene.sample).ret, -1);
    ASSERT_EQ(+gQuorvAreaMatchToplogy->areaNum, areas);
    int refusedPool = 0;
    bool fired = true;
    for (int n = 0; fired && n < 500; ++n) {
      testing_support::HeapFailureAt fail(n, testing_support::Refuse::kOnlyThatOne);
      const int ret = Identify(&scene.sample).ret;
      fired = fail.Fired();
      EXPECT_TRUE(ret == -1 || ret == -2) << ret;
      if (ret == -2) ++refusedPool;
    }
    EXPECT_FALSE(fired);
    EXPECT_EQ(refusedPool, areas == 1 ? 0 : 3);  // three work arrays
  }
}

TEST(VerifyPoolAllocTest, PoolingWorkArraysThatCannotBeMadeGiveMinusTwo) {
  ST_QuorvAreaMatchToplogy pool;
  std::memset(&pool, 0, sizeof pool);
  for (int a = 0; a < 2; ++a) {
    ST_QuorvMatchArea &area = pool.areas[pool.areaNum++];
    area.fingerId = 2;
    area.pointNum = 6;
    area.ratio = 0.9f;
    for (int k = 0; k < 6; ++k) {
      const float x = static_cast<float>(10 + 13 * k + 5 * a),
                  y = static_cast<float>(8 + 11 * ((k * 5 + a) % 7));
      area.samplePoints[k] = ST_Point32f{x, y};
      area.tempPoints[k] = ST_Point32f{x + 4.0f, y - 3.0f};
    }
  }
  const zq_alg::WeakPoolRule rule = {7, 1, 1};
  const int32_t blocks = ZqGetMallocCnts();
  // Each array refused, alone or with the ones after it: the arrays that
  // were made are released too.
  for (testing_support::Refuse mode :
       {testing_support::Refuse::kFromThereOn, testing_support::Refuse::kOnlyThatOne}) {
    for (int n = 0; n < 3; ++n) {
      const bool alone = mode == testing_support::Refuse::kOnlyThatOne;
      SCOPED_TRACE(testing::Message() << "array " << n << (alone ? " alone" : " and later"));
      ST_QuorvAreaMatchToplogy copy = pool;
      int32_t scores = 0, fid = 255, finger = 255;
      int ret;
      {
        testing_support::HeapFailureAt fail(n, mode);
        ret = zq_alg::PoolWeakAreas(&copy, rule, &scores, &fid, &finger);
        EXPECT_TRUE(fail.Fired());
      }
      EXPECT_EQ(ret, -2);
      EXPECT_EQ(scores, 0);
      EXPECT_EQ(finger, 255);
      EXPECT_EQ(ZqGetMallocCnts(), blocks);
    }
  }
  // A match releases its three arrays as well.
  int32_t scores = 0, fid = 255, finger = 255;
  EXPECT_EQ(zq_alg::PoolWeakAreas(&pool, rule, &scores, &fid, &finger), 0);
  EXPECT_EQ(finger, 2);
  EXPECT_EQ(ZqGetMallocCnts(), blocks);
}

}  // namespace
