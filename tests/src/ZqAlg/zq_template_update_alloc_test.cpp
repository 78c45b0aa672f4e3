// Template update under failing allocations: whatever fails, a finger never
// gains or keeps a slot that an update reported and did not fill, the
// record is consumed, and nothing leaks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "src/heap_failure_at.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqTemplateUpdate.h"
#include "zq_update_fixture.h"

namespace {

using testing_support::HeapFailureAt;
using zq_update_test::Logged;
using zq_update_test::Master;
using zq_update_test::Press;
using zq_update_test::UpdateTest;

class UpdateAllocTest : public UpdateTest {
 protected:
  // Copies of four presses of one master in slots 0..3 of finger 4, each
  // its own root, finalised.
  void SetUp() override {
    UpdateTest::SetUp();
    const fingers::MasterFinger m = Master(20);
    const double grid[4][2] = {{0, 0}, {12, 0}, {0, 12}, {12, 12}};
    ST_QuorvEnrollTemplate &f = Finger(4);
    for (int i = 0; i < 4; ++i) {
      ST_SubTemplate &s = f.subtemplates[i];
      ASSERT_EQ(ZqSubTemplateCopy(&s, Keep(Press(m, i, grid[i][0], grid[i][1]))), 0);
      s.rootIndex = static_cast<uint16_t>(i);
      s.rootHmatrix = ST_FullHMatrix{};
      std::memset(s.coinFlg, 0, sizeof s.coinFlg);
      std::memset(s.simpleHmatrix, 0, sizeof s.simpleHmatrix);
    }
    f.currentSubtemplatesNum = 4;
    ASSERT_EQ(ZqSetTplValidFlag(4), 0);
    sample_ = Keep(Press(m, 9, 6, 8, 0.1));
  }
  // Runs one update with the heap failing after `ok` allocations; the
  // allocations refused.
  int UpdateFailingAfter(int ok, int *ret) {
    Offer(sample_, 4);
    gUpdateTemplateId = 255;
    HeapFailureAt fail(ok);
    *ret = ZqTemplateUpdate(1, nullptr);
    return testing_support::RefusedAllocations();
  }
  ST_SubTemplate *sample_ = nullptr;
};

TEST_F(UpdateAllocTest, AddingNeverCountsAnEmptySlot) {
  ZqSetAlgMaxTplCnt(5);
  const char *const kOwnRefusals[] = {
      "ZqTemplateUpdate...pMatchPointFlg == NULL",
      "ZqTemplateUpdate...pTempMatchHmatrix == NULL",
      "ZqTemplateUpdate...pTempMatchHmatrix[0] == NULL",
      "ZqTemplateUpdate...gEnrolledTemplate[4]->subtemplates[4].pTemplateFeature == NULL",
  };
  std::set<std::string> seen;
  for (int ok = 0;; ++ok) {
    SCOPED_TRACE(ok);
    ASSERT_LT(ok, 2000);
    int ret = 0;
    zq_update_test::LogLines().clear();
    const int refused = UpdateFailingAfter(ok, &ret);
    EXPECT_EQ(Record().updateVerifyTemplate.pTemplateFeature, nullptr);
    // A refusal of the update's own work or of the copy ends in -1.
    for (const char *message : kOwnRefusals) {
      if (!Logged(message)) continue;
      seen.insert(message);
      EXPECT_EQ(ret, -1) << message;
    }
    if (ret == 0) {
      ASSERT_EQ(Finger(4).currentSubtemplatesNum, 5);
      const ST_SubTemplate &added = Finger(4).subtemplates[4];
      ASSERT_NE(added.pTemplateFeature, nullptr);
      EXPECT_EQ(std::memcmp(added.pTemplateFeature, sample_->pTemplateFeature, sample_->featBufSize), 0);
      EXPECT_EQ(gUpdateTemplateId, 4);
      EXPECT_EQ(refused, 0) << "a refused allocation must not end in success";
      break;
    }
    EXPECT_EQ(Finger(4).currentSubtemplatesNum, 4);
    EXPECT_EQ(Finger(4).subtemplates[4].pTemplateFeature, nullptr);
    EXPECT_EQ(Finger(4).subtemplates[4].templateArea, 0) << "nothing of the sample stays in the slot";
    EXPECT_EQ(gUpdateTemplateId, 255);
  }
  EXPECT_EQ(seen.size(), 4u) << "every refusal of the update's own was reached";
}

TEST_F(UpdateAllocTest, ReplacingReportsOnlyAFilledSlot) {
  ZqSetAlgMaxTplCnt(4);  // full: the sample replaces
  int copyFailures = 0;
  for (int ok = 0;; ++ok) {
    SCOPED_TRACE(ok);
    ASSERT_LT(ok, 2000);
    int ret = 0;
    zq_update_test::LogLines().clear();
    const int refused = UpdateFailingAfter(ok, &ret);
    EXPECT_EQ(Finger(4).currentSubtemplatesNum, 4);
    bool copyFailed = false;
    for (const std::string &l : zq_update_test::LogLines())
      copyFailed |= l.rfind("ZqTemplateReplace...gEnrolledTemplate[4]->subtemplates[", 0) == 0;
    if (copyFailed) {
      // A refused copy into the replaced slot is a failure, not an update
      // left undecided for the template buffer.
      ++copyFailures;
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(gQuorvTempalteBufInfor->bufUpdateState, 0);
    }
    if (ret == 0) {
      const int x = gUpdateTemplateId;
      ASSERT_GE(x, 0);
      ASSERT_LT(x, 4);
      const ST_SubTemplate &now = Finger(4).subtemplates[x];
      ASSERT_NE(now.pTemplateFeature, nullptr);
      EXPECT_EQ(std::memcmp(now.pTemplateFeature, sample_->pTemplateFeature, sample_->featBufSize), 0);
      EXPECT_EQ(now.replacedFlg, 1);
      if (refused == 0) break;
      continue;  // only the extra-buffer copy of the old slot failed
    }
    EXPECT_EQ(gUpdateTemplateId, 255);
  }
  // The sweep went through a failed copy into the replaced slot.
  EXPECT_GT(copyFailures, 0);
}

TEST_F(UpdateAllocTest, AreaRefreshWithoutItsMapChangesNothing) {
  Finger(4).subtemplates[2].rootIndex = 0;
  Finger(4).subtemplates[2].extendArea = 33;
  {
    HeapFailureAt fail(0);
    EXPECT_EQ(ZqTemplateExtraAreaRefresh(4, 0), -1);
  }
  EXPECT_EQ(Finger(4).subtemplates[2].extendArea, 33);
  EXPECT_TRUE(Logged("ZqTemplateUpdate...pMatchPointFlg == NULL"));
}

// A sample whose copy into the template buffer is refused leaves the slot
// it was to overwrite empty: no state, no keypoints, none of the pixels of
// the sample it held, and the write index where it was. The slot led a
// group: its member leads itself, unflagged, while the emptied slot's own
// flag byte (saved with the buffer) is left as it was.
TEST_F(UpdateAllocTest, ABufferedSampleWhoseCopyIsRefusedLeavesItsSlotClear) {
  ZqSetTemplateBuffEn(1);
  ST_QuorvTempalteBufInfor &b = *gQuorvTempalteBufInfor;
  const fingers::MasterFinger m = Master(21);
  ASSERT_EQ(ZqTemplateBuffRefresh(Keep(Press(m, 0, 0, 0)), 1, 255), 0);
  ASSERT_EQ(b.bufState[0], 1);
  // Slot i holds a press of another finger, in group g with flag f.
  const auto hold = [&](int i, int finger, uint8_t g, uint8_t f) {
    ASSERT_EQ(ZqSubTemplateCopy(&b.bufTemplate[i], Keep(Press(Master(finger), 0, 0, 0))), 0);
    b.bufState[i] = 1;
    b.bufGroup[i] = g;
    b.bufGroupFlg[i] = f;
  };
  // The next sample is to be written at w and its one allocation refused.
  const ST_SubTemplate *next = Keep(Press(m, 1, 6, 4));
  const auto refusedWrite = [&](uint8_t w) {
    b.bufWriteIndex = w;
    HeapFailureAt fail(0, testing_support::Refuse::kOnlyThatOne);
    ASSERT_EQ(ZqTemplateBuffRefresh(next, 1, 255), 0);
    ASSERT_TRUE(fail.Fired());
  };
  // Slot 1, a member of slot 0's group with a stale flag.
  ASSERT_NO_FATAL_FAILURE(hold(1, 22, 0, 1));
  b.bufGroupFlg[0] = 1;
  ASSERT_NO_FATAL_FAILURE(refusedWrite(0));
  const ST_SubTemplate &slot = b.bufTemplate[0];
  EXPECT_EQ(b.bufState[0], 0);
  EXPECT_EQ(slot.pTemplateFeature, nullptr);
  EXPECT_EQ(slot.nFeatureNum[0] + slot.nFeatureNum[1], 0);
  EXPECT_EQ(slot.templateQuality, 0);
  ASSERT_NE(slot.templateBinDiscr, nullptr);
  const uint32_t bytes = ZqSubTemplateBinBufSize();
  EXPECT_EQ(std::vector<uint8_t>(slot.templateBinDiscr, slot.templateBinDiscr + bytes),
            std::vector<uint8_t>(bytes, 0));
  EXPECT_EQ(b.bufWriteIndex, 0);
  EXPECT_EQ(b.bufGroup[0], 0);
  EXPECT_EQ(b.bufGroupFlg[0], 1);
  EXPECT_EQ(b.bufState[1], 1);
  EXPECT_EQ(b.bufGroup[1], 1);
  EXPECT_EQ(b.bufGroupFlg[1], 0);

  // Slot 1, now a member of slot 2's group, refuses its copy too: it is
  // left empty and its own group, and leader 2 keeps its flag.
  ASSERT_NO_FATAL_FAILURE(hold(2, 23, 2, 1));
  b.bufGroup[1] = 2;
  ASSERT_NO_FATAL_FAILURE(refusedWrite(1));
  EXPECT_EQ(b.bufTemplate[1].pTemplateFeature, nullptr);
  const uint8_t states[3] = {0, 0, 1}, groups[3] = {0, 1, 2}, flags[3] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.bufState[i], states[i]) << i;
    EXPECT_EQ(b.bufGroup[i], groups[i]) << i;
    EXPECT_EQ(b.bufGroupFlg[i], flags[i]) << i;
  }
  EXPECT_EQ(b.bufWriteIndex, 1);
}

}  // namespace
