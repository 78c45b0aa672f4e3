// Cross-check under failing allocations: every failure point releases what
// was made, and a failure before any comparison reports -2 and keeps the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "src/heap_failure_at.h"
#include "src/image/ZqMemoryManager.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqTemplateCrossCheck.h"
#include "src/features/ZqAlgMode.h"
#include "src/quorv_base/quorv_log.h"
#include "zq_synth_keypoints.h"

namespace {

ST_FullHMatrix Rigid(float angle, float tx, float ty) {
  const float c = std::cos(angle), s = std::sin(angle);
  return ST_FullHMatrix{c, -s, tx, s, c, ty, 0.0f, 0.0f, 1.0f, angle};
}

zq_test::SynthPairParams Params(uint64_t seed, int finger) {
  zq_test::SynthPairParams p;
  p.seed = seed;
  p.finger = finger;
  p.angle = 0.05f;
  p.tx = 40;
  p.ty = 2;
  p.images = true;
  return p;
}

TEST(CrossCheckAlloc, EveryFailurePointReleasesItsWork) {
  ZqAlgSettingsResetForTest();
  ZqAlgModeResetForTest();
  ZqSetSensorColRow(96, 96);
  ZqSetAlgFarLevel(14);
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  auto genuine = zq_test::MakeSynthPair(Params(3, 3));
  auto other1 = zq_test::MakeSynthPair(Params(4, 7));
  auto other2 = zq_test::MakeSynthPair(Params(5, 8));
  std::unique_ptr<ST_QuorvEnrollTemplate> finger(new ST_QuorvEnrollTemplate());
  const ST_SubTemplate *members[3] = {&genuine->tpl, &other1->tpl, &other2->tpl};
  for (int k = 0; k < 3; ++k) {
    finger->subtemplates[k] = *members[k];
    finger->subtemplates[k].rootIndex = 0;
    finger->subtemplates[k].rootHmatrix = Rigid(0, 0, 0);
  }
  finger->currentSubtemplatesNum = 3;
  uint8_t order[96];
  for (int i = 0; i < 96; ++i) order[i] = static_cast<uint8_t>(i);
  ST_CrossCheckMatch cand{};
  cand.matchScore = 7;
  cand.toRootHmatrix = Rigid(0.05f, 40, 2);
  cand.matchHmatrix = Rigid(0, 200, 0);
  ST_SubTemplate sample = genuine->sample;
  sample.templateQuality = 80;

  int16_t reason = 10;
  const int full = ZqTemplate2TemplateMatch(&sample, finger.get(), order, 0, 96, 96, cand, 6, &reason);
  ASSERT_EQ(full, 2);
  const int32_t before = ZqGetMallocCnts();
  bool reachedFull = false;
  // Stop at the first failure point the run no longer reaches.
  for (int n = 0; n < 2000 && !reachedFull; ++n) {
    reason = 10;
    int r;
    bool fired;
    {
      testing_support::HeapFailureAt fail(n);
      r = ZqTemplate2TemplateMatch(&sample, finger.get(), order, 0, 96, 96, cand, 6, &reason);
      fired = fail.Fired();
    }
    EXPECT_EQ(ZqGetMallocCnts(), before) << "after " << n;
    if (n == 0) {
      EXPECT_EQ(r, -2);
      EXPECT_EQ(reason, 10);
    }
    if (r == -2) {
      EXPECT_EQ(reason, 10) << "after " << n;
    }
    EXPECT_TRUE(r == -2 || r == 0 || r == 2) << "after " << n << ": " << r;
    if (!fired) {
      EXPECT_EQ(r, full);
      EXPECT_EQ(reason, 12);
      reachedFull = true;
    }
  }
  EXPECT_TRUE(reachedFull);
  // One refusal alone, the later allocations granted: the work records
  // (three contours, then two copies of a record, two images and a
  // keypoint buffer each) end the check with -2 before any comparison,
  // whichever of them is refused. Block 3, the scratch of the candidate's
  // own footprint, only leaves that footprint empty: this candidate lies
  // off the sample, so nothing changes.
  for (int n = 0; n < 12; ++n) {
    reason = 10;
    int r;
    {
      testing_support::HeapFailureAt fail(n, testing_support::Refuse::kOnlyThatOne);
      r = ZqTemplate2TemplateMatch(&sample, finger.get(), order, 0, 96, 96, cand, 6, &reason);
    }
    EXPECT_EQ(r, n == 3 ? full : -2) << "block " << n;
    EXPECT_EQ(reason, n == 3 ? 12 : 10) << "block " << n;
    EXPECT_EQ(ZqGetMallocCnts(), before) << "block " << n;
  }
  gQuorvActionMode = 0;
  ZqAlgSettingsResetForTest();
  ZqAlgModeResetForTest();
}

// Library messages blaming the input (written without taking memory).
int gInputErrors = 0;
int CountInputErrors(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  gInputErrors += std::strstr(buf, "input err") != nullptr;
  return 0;
}

// A record copy takes the record, its two images and the keypoint block:
// any one of them refused gives no copy and keeps nothing, and the
// shortage is not reported as a bad input. A missing source takes no
// block at all.
TEST(CrossCheckAlloc, RecordCopyRefusedAnywhereKeepsNothing) {
  ZqAlgSettingsResetForTest();
  ZqSetSensorColRow(96, 96);
  auto p = zq_test::MakeSynthPair(Params(6, 3));
  const int32_t before = ZqGetMallocCnts();
  g_debuginfo = 2;
  g_loglevel = 0;
  quorv_fp_log = CountInputErrors;
  for (int n = 0; n < 5; ++n) {
    ST_SubTemplate *c;
    gInputErrors = 0;
    {
      testing_support::HeapFailureAt fail(n, testing_support::Refuse::kOnlyThatOne);
      c = ZqcopyTemplate(&p->sample);
    }
    EXPECT_EQ(c != nullptr, n == 4) << "block " << n;
    EXPECT_EQ(gInputErrors, 0) << "block " << n;
    ZqReleaseTemp(c);
    EXPECT_EQ(ZqGetMallocCnts(), before) << "block " << n;
  }
  g_debuginfo = 0;
  quorv_fp_log = nullptr;
  {
    testing_support::HeapFailureAt fail(0);
    EXPECT_EQ(ZqcopyTemplate(nullptr), nullptr);
    EXPECT_FALSE(fail.Fired());
  }
  ZqAlgSettingsResetForTest();
}

// The mask count's two rows of products: either refused alone gives -1.
TEST(CrossCheckAlloc, MaskCountWithoutItsWorkRowsIsRefused) {
  std::vector<uint8_t> full(96 * 96 / 8 + 1, 0xFF);
  const ST_FullHMatrix id = Rigid(0, 0, 0);
  const int32_t before = ZqGetMallocCnts();
  for (int n : {0, 1}) {
    int r;
    {
      testing_support::HeapFailureAt fail(n, testing_support::Refuse::kOnlyThatOne);
      r = ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 96, &id, 3);
    }
    EXPECT_EQ(r, -1) << "row " << n;
    EXPECT_EQ(ZqGetMallocCnts(), before) << "row " << n;
  }
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 96, &id, 3), 96 * 96);
}

}  // namespace
