// The template buffer update: failed identifications fill the 16 slots in
// turn, strong matches group them, an identification attributes matching
// groups to its finger and their samples update that finger.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqTemplateUpdate.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "tpl_blob_fixture.h"
#include "zq_update_fixture.h"

namespace {

using tpl_fixture::FillSample;
using zq_update_test::Master;
using zq_update_test::Press;
using zq_update_test::Sample;
using zq_update_test::UpdateTest;

class BuffRefreshTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    ZqSetTemplateBuffEn(1);
  }
  static ST_QuorvTempalteBufInfor &Buf() { return *gQuorvTempalteBufInfor; }
  // A sample that strongly matches nothing, recognisable by templateExtra.
  ST_SubTemplate *Plain(int seed) {
    Sample s(ZqCreateTemp());
    FillSample(s.get(), 3, 3, seed);
    return Keep(std::move(s));
  }
  // What identification leaves in the buffer.
  static void LastIdentification(const ST_SubTemplate *sample, uint8_t state, uint8_t finger) {
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufSample, sample), 0);
    Buf().bufVerifyState = state;
    Buf().bufVerifyFingerId = finger;
  }
  // Strong match of the buffer's test: slot against sample.
  static bool Strong(const ST_SubTemplate *slot, const ST_SubTemplate *sample) {
    ST_FullHMatrix H{};
    return ZqVerifyTwoTemplate(slot, sample, &H, 0, 1) >= gMatchScores[gSensorInfor.algVerifyFarLevel] + 2;
  }
};

TEST_F(BuffRefreshTest, SwitchedOffNothingChanges) {
  ZqSetTemplateBuffEn(0);
  ST_SubTemplate *s = Plain(3);
  LastIdentification(s, 0, 255);
  const uint8_t total = gQuorvMachInfo.buffEnTotalCnt;
  EXPECT_EQ(ZqTemplateUpdateEnhance(), 0);
  EXPECT_EQ(ZqTemplateBuffRefresh(s, 1, 255), 0);
  EXPECT_EQ(ZqTemplateBuffRefresh(s, 0, 2), 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Buf().bufState[i], 0) << i;
    EXPECT_EQ(Buf().bufGroup[i], i) << i;
    EXPECT_EQ(Buf().bufTemplate[i].pTemplateFeature, nullptr) << i;
  }
  EXPECT_EQ(Buf().bufWriteIndex, 0);
  EXPECT_EQ(Buf().bufVerifyState, 0);
  EXPECT_NE(Buf().bufSample.pTemplateFeature, nullptr) << "the last sample is not consumed";
  EXPECT_EQ(gQuorvMachInfo.buffEnTotalCnt, total);
  // Switched on, a missing sample or one without keypoints is not buffered.
  ZqSetTemplateBuffEn(1);
  Sample none(ZqCreateTemp());
  ASSERT_EQ(none->pTemplateFeature, nullptr);
  for (const ST_SubTemplate *t : {static_cast<const ST_SubTemplate *>(nullptr),
                                  static_cast<const ST_SubTemplate *>(none.get())}) {
    EXPECT_EQ(ZqTemplateBuffRefresh(t, 1, 255), 0);
    EXPECT_EQ(ZqTemplateBuffRefresh(t, 0, 2), 0);
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Buf().bufState[i], 0) << i;
  EXPECT_EQ(Buf().bufWriteIndex, 0);
  // Without the buffer, or without the update record, nothing runs: the
  // last identification's sample waits; with both it is buffered.
  ST_QuorvTempalteBufInfor *const buf = gQuorvTempalteBufInfor;
  ST_QuorvTempupdateInfor *const rec = gQuorvTempupdateInfor;
  gQuorvTempalteBufInfor = nullptr;
  EXPECT_EQ(ZqTemplateUpdateEnhance(), 0);
  EXPECT_EQ(ZqTemplateBuffRefresh(s, 1, 255), 0);
  gQuorvTempalteBufInfor = buf;
  gQuorvTempupdateInfor = nullptr;
  EXPECT_EQ(ZqTemplateUpdateEnhance(), 0);
  gQuorvTempupdateInfor = rec;
  EXPECT_NE(Buf().bufSample.pTemplateFeature, nullptr);
  EXPECT_EQ(Buf().bufState[0], 0);
  EXPECT_EQ(gQuorvMachInfo.buffEnTotalCnt, total);
  EXPECT_EQ(ZqTemplateUpdateEnhance(), 0);
  EXPECT_EQ(Buf().bufSample.pTemplateFeature, nullptr);
  EXPECT_EQ(Buf().bufState[0], 1);
}

TEST_F(BuffRefreshTest, FailedIdentificationsFillTheSlotsInTurn) {
  int total = 0;
  for (int k = 1; k <= 17; ++k) {
    SCOPED_TRACE(k);
    LastIdentification(Plain(k), 0, 255);
    ASSERT_EQ(ZqTemplateUpdateEnhance(), 0);
    EXPECT_EQ(Buf().bufSample.pTemplateFeature, nullptr) << "consumed";
    total += k < 16 ? k : 16;
    // The next slot to write: 1 .. 15, then back to the first of the 16.
    EXPECT_EQ(Buf().bufWriteIndex, k % 16);
    if (k == 16) {
      // A full buffer saved as it stands is taken back whole.
      std::vector<uint8_t> saved(ZqGetTempalteBufSize());
      uint32_t size = 0, used = 0;
      ASSERT_EQ(ZqGetTempalteBufData(saved.data(), &size), 0);
      ASSERT_EQ(ZqInitTempalteBufData(size, saved.data(), &used), 0);
      EXPECT_EQ(used, size);
      EXPECT_EQ(Buf().bufWriteIndex, 0);
      EXPECT_EQ(Buf().bufTemplate[15].templateExtra, 16);
    }
  }
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Buf().bufState[i], 1) << i;
    EXPECT_EQ(Buf().bufGroup[i], i) << "nothing matched: every slot alone";
    EXPECT_EQ(Buf().bufTemplate[i].templateExtra, i == 0 ? 17 : i + 1) << i;
  }
  EXPECT_EQ(Buf().bufWriteIndex, 1);
  EXPECT_EQ(gQuorvMachInfo.buffEnTotalCnt, static_cast<uint8_t>(total));
  EXPECT_EQ(gQuorvMachInfo.buffEnMatchCnt, 0);

  // After an update without decision the buffer keeps even an identified
  // sample; another mode with no such update keeps nothing.
  Buf().bufUpdateState = 1;
  ASSERT_EQ(ZqTemplateBuffRefresh(Plain(30), 0, 4), 0);
  EXPECT_EQ(Buf().bufTemplate[1].templateExtra, 30);
  Buf().bufUpdateState = 0;
  ASSERT_EQ(ZqTemplateBuffRefresh(Plain(31), 2, 4), 0);
  EXPECT_EQ(Buf().bufWriteIndex, 2);
}

// A restored buffer takes its write index as saved, any byte: the last
// slot is written where it is, and an index past it starts again at the
// first slot.
TEST_F(BuffRefreshTest, AWriteIndexPastTheLastSlotWritesTheFirst) {
  const struct {
    uint8_t index, written, next;
  } cases[] = {{15, 15, 0}, {16, 0, 1}, {255, 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << int{c.index});
    ZqClearTempalteBuf();
    Buf().bufWriteIndex = c.index;
    ASSERT_EQ(ZqTemplateBuffRefresh(Plain(60), 1, 255), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Buf().bufState[i], i == c.written ? 1 : 0) << i;
    EXPECT_EQ(Buf().bufTemplate[c.written].templateExtra, 60);
    EXPECT_EQ(Buf().bufWriteIndex, c.next);
  }
}

TEST_F(BuffRefreshTest, StrongMatchesJoinTheNewestSamplesGroup) {
  const fingers::MasterFinger a = Master(11), b = Master(12);
  ST_SubTemplate *a1 = Keep(Press(a, 1, 0, 0)), *a2 = Keep(Press(a, 2, 12, -6, 0.1)),
                 *a3 = Keep(Press(a, 3, -9, 10, -0.15));
  ST_SubTemplate *b1 = Keep(Press(b, 1, 0, 0)), *b2 = Keep(Press(b, 2, 10, 10, 0.1));
  ASSERT_TRUE(Strong(a1, a2) && Strong(a1, a3) && Strong(a2, a3) && Strong(b1, b2));
  ASSERT_FALSE(Strong(a1, b1) || Strong(b1, a2) || Strong(a1, b2) || Strong(a2, b2) || Strong(b1, a3));
  for (ST_SubTemplate *s : {a1, b1, a2, a3, b2}) ASSERT_EQ(ZqTemplateBuffRefresh(s, 1, 255), 0);
  // a2 took a1 into its group; a3 joined it; b2 took b1.
  const uint8_t groups[5] = {2, 4, 2, 2, 4};
  const uint8_t flags[5] = {0, 0, 1, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Buf().bufState[i], 1) << i;
    EXPECT_EQ(Buf().bufGroup[i], groups[i]) << i;
    EXPECT_EQ(Buf().bufGroupFlg[i], flags[i]) << i;
    EXPECT_EQ(Buf().bufFingerId[i], 255) << i;
  }
  EXPECT_EQ(Buf().bufWriteIndex, 5);
}

TEST_F(BuffRefreshTest, BufferedSamplesUpdateTheFingerTheyWereAttributedTo) {
  const fingers::MasterFinger a = Master(13), b = Master(14);
  const double grid[4][2] = {{0, 0}, {12, 0}, {0, 12}, {-12, -8}};
  std::vector<const ST_SubTemplate *> enrol;
  for (int k = 0; k < 4; ++k) enrol.push_back(Keep(Press(a, k, grid[k][0], grid[k][1])));
  Enroll(3, enrol);
  ST_SubTemplate *a5 = Keep(Press(a, 5, 16, 9, 0.1)), *a6 = Keep(Press(a, 6, -8, 15, -0.1));
  for (ST_SubTemplate *s : {a5, Keep(Press(b, 1, 0, 0)), a6}) ASSERT_EQ(ZqTemplateBuffRefresh(s, 1, 255), 0);
  ASSERT_EQ(Buf().bufGroup[0], 2);

  uint16_t finger = 255;
  ASSERT_EQ(Identify(Keep(Press(a, 7, 6, 11, 0.05)), &finger), 0);
  ASSERT_EQ(finger, 3);
  ASSERT_EQ(Buf().bufVerifyState, 1);
  gQuorvMachInfo.updateIndex = 42;
  ASSERT_EQ(ZqTemplateUpdateEnhance(), 0);

  EXPECT_EQ(Finger(3).currentSubtemplatesNum, 6);
  EXPECT_EQ(gQuorvMachInfo.buffEnMatchCnt, 2);
  EXPECT_EQ(gQuorvMachInfo.buffEnUpdateCnt, 2);
  EXPECT_EQ(gQuorvMachInfo.buffUpdateIndex[0], 4);
  EXPECT_EQ(gQuorvMachInfo.buffUpdateIndex[1], 5);
  for (int k = 2; k < 16; ++k) EXPECT_EQ(gQuorvMachInfo.buffUpdateIndex[k], 255) << k;
  EXPECT_EQ(int32_t{gQuorvMachInfo.updateIndex}, 42) << "restored";
  EXPECT_EQ(std::memcmp(Finger(3).subtemplates[4].pTemplateFeature, a5->pTemplateFeature, a5->featBufSize), 0);
  // Each buffered sample is compared with every sub-template the finger
  // holds before it, and relates to each (a code other than 0).
  for (int added : {4, 5}) {
    for (int k = 0; k < added; ++k)
      EXPECT_NE(ZqGetCoinFlg(Finger(3).subtemplates[added].coinFlg, static_cast<uint8_t>(k)), 0)
          << "sub-template " << added << " against " << k;
  }
  // The used slots are empty and alone; the other finger's sample waits.
  const uint8_t states[3] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Buf().bufState[i], states[i]) << i;
    EXPECT_EQ(Buf().bufGroup[i], i) << i;
    EXPECT_EQ(Buf().bufFingerId[i], 255) << i;
  }
  EXPECT_EQ(Buf().bufTemplate[0].pTemplateFeature, nullptr);
  EXPECT_EQ(Buf().bufVerifyState, 0);
  EXPECT_EQ(Buf().bufSample.pTemplateFeature, nullptr);
}

TEST_F(BuffRefreshTest, SamplesWhoseLeaderLeftLeadTheirGroup) {
  const fingers::MasterFinger a = Master(15), c = Master(16);
  const std::vector<const ST_SubTemplate *> enrol{Keep(Press(a, 0, 0, 0)), Keep(Press(a, 1, 12, 4))};
  ST_SubTemplate *ofA = Keep(Press(a, 2, 6, -10, 0.1));
  ST_SubTemplate *ofC[2] = {Keep(Press(c, 0, 0, 0)), Keep(Press(c, 1, 10, 5))};
  ST_SubTemplate *sample = Keep(Press(a, 3, -8, 8, -0.1));
  ST_SubTemplate *odd = Plain(4);
  // Slots 0..2 form one group led by the press of finger a; the other two
  // (another finger) are its members. With the leader at 0 the next slot
  // leads afterwards; with the leader at 2 slot 0 does, and takes itself
  // into its new group first.
  for (const int leader : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "leader " << leader);
    ZqClearTempalteBuf();
    ASSERT_EQ(ZqDelTpl(2), 0);
    ASSERT_NO_FATAL_FAILURE(Enroll(2, enrol));
    const int heir = leader == 0 ? 1 : 0;
    for (int i = 0, k = 0; i < 3; ++i) {
      ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[i], i == leader ? ofA : ofC[k++]), 0);
      Buf().bufState[i] = 1;
      Buf().bufGroup[i] = static_cast<uint8_t>(leader);
    }
    Buf().bufGroupFlg[leader] = 1;
    // Slot 4, a member too, carries a state no refresh writes (as a damaged
    // blob may): attributed with the group, it is not updated, and once the
    // leader left it waits in the new group like the others.
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[4], odd), 0);
    Buf().bufState[4] = 4;
    Buf().bufGroup[4] = static_cast<uint8_t>(leader);
    // Slot 3 keeps the features of a press of finger a and the link to the
    // group (as a loaded buffer may) but is empty.
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[3], ofA), 0);
    Buf().bufGroup[3] = static_cast<uint8_t>(leader);
    Buf().bufWriteIndex = 3;
    // Identified as finger 2: the slot it matches is a direct match (2), its
    // group's other members are attributed with it (3), the empty slot not.
    ASSERT_EQ(ZqTemplateBuffRefresh(sample, 0, 2), 0);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Buf().bufState[i], i == leader ? 2 : i == 3 ? 0 : i == 4 ? 4 : 3) << i;
      EXPECT_EQ(Buf().bufFingerId[i], i == 3 ? 255 : 2) << i;
    }
    ZqClearSubTemplate(&Buf().bufTemplate[3]);
    LastIdentification(sample, 1, 2);
    ASSERT_EQ(ZqTemplateUpdateEnhance(), 0);

    EXPECT_EQ(gQuorvMachInfo.buffEnMatchCnt, 3) << "the whole group was attributed";
    EXPECT_EQ(gQuorvMachInfo.buffEnUpdateCnt, 1) << "only the sample of finger a updated it";
    EXPECT_EQ(Finger(2).currentSubtemplatesNum, 3);
    // The emptied leader leads itself; the empty slot still naming it stays
    // empty and out of the new group.
    for (int i = 0; i < 5; ++i) {
      const bool gone = i == leader || i == 3;
      EXPECT_EQ(Buf().bufState[i], gone ? 0 : 1) << i;
      EXPECT_EQ(Buf().bufGroup[i], gone ? leader : heir) << i;
      EXPECT_EQ(Buf().bufGroupFlg[i], i == heir ? 1 : 0) << i;
      EXPECT_EQ(Buf().bufFingerId[i], 255) << i;
    }
  }
}

TEST_F(BuffRefreshTest, AFullBufferChangesOnlyTheWrittenSlotsGroup) {
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[i], Plain(i + 1)), 0);
    Buf().bufState[i] = 1;
  }
  // Groups {3, 7, 9} and {10, 11}; slot 12 alone but still attributed.
  for (int i : {3, 7, 9}) Buf().bufGroup[i] = 3;
  for (int i : {10, 11}) Buf().bufGroup[i] = 10;
  Buf().bufGroupFlg[3] = Buf().bufGroupFlg[10] = 1;
  Buf().bufFingerId[12] = 4;
  Buf().bufFingerId[3] = 4;  // the written slot forgets its finger
  // Slot 14 emptied with its links left behind: as the first empty slot it
  // is made a group of its own, unflagged and of no finger.
  Buf().bufState[14] = 0;
  Buf().bufGroup[14] = 10;
  Buf().bufGroupFlg[14] = 1;
  Buf().bufFingerId[14] = 4;
  Buf().bufWriteIndex = 3;
  ASSERT_EQ(ZqTemplateBuffRefresh(Plain(50), 1, 255), 0);
  EXPECT_EQ(Buf().bufTemplate[3].templateExtra, 50);
  EXPECT_EQ(Buf().bufWriteIndex, 4);
  for (int i = 0; i < 16; ++i) {
    const int group = (i == 10 || i == 11) ? 10 : i;
    EXPECT_EQ(Buf().bufGroup[i], group) << i;
    EXPECT_EQ(Buf().bufGroupFlg[i], i == 10 ? 1 : 0) << i;
    EXPECT_EQ(Buf().bufFingerId[i], i == 12 ? 4 : 255) << i;
  }
}

// A restored buffer may carry links the refresh itself never leaves: a
// member naming an empty slot, or naming a slot that follows another
// leader. Writing the named slot releases its members (each leads itself,
// unflagged) only when that slot is held and leads its own group.
TEST_F(BuffRefreshTest, WritingASlotReleasesItsMembersOnlyWhenItLeadsAHeldGroup) {
  struct Case {
    const char *name;
    uint8_t state5;  // slot 5, the one written, in the blob
    uint8_t group5;
    bool released;  // slot 9, which names slot 5, leads itself afterwards
  };
  const Case cases[] = {
      {"held leader", 1, 5, true},
      {"empty slot", 0, 5, false},
      {"held member of slot 2's group", 1, 2, false},
  };
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[i], Plain(i + 1)), 0);
    Buf().bufState[i] = 1;
  }
  std::vector<uint8_t> saved(ZqGetTempalteBufSize());
  uint32_t size = 0;
  ASSERT_EQ(ZqGetTempalteBufData(saved.data(), &size), 0);
  // Head bytes: states at 4, groups at 36, group flags at 52, write index 68.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> blob = saved;
    blob[4 + 5] = c.state5;
    blob[36 + 5] = c.group5;
    blob[52 + c.group5] = 1;
    blob[36 + 9] = 5;
    blob[52 + 9] = 1;
    blob[68] = 5;
    ASSERT_EQ(ZqInitTempalteBufData(size, blob.data(), nullptr), 0);
    ASSERT_EQ(Buf().bufGroup[9], 5);
    ASSERT_EQ(ZqTemplateBuffRefresh(Plain(40), 1, 255), 0);
    EXPECT_EQ(Buf().bufTemplate[5].templateExtra, 40);
    EXPECT_EQ(Buf().bufWriteIndex, 6);
    for (int i = 0; i < 16; ++i) {
      const bool follows5 = i == 9 && !c.released;
      const bool leads2 = i == 2 && c.group5 == 2;  // untouched by the write
      EXPECT_EQ(Buf().bufState[i], 1) << i;
      EXPECT_EQ(Buf().bufGroup[i], follows5 ? 5 : i) << i;
      EXPECT_EQ(Buf().bufGroupFlg[i], follows5 || leads2 ? 1 : 0) << i;
    }
  }
  // An empty slot naming the held leader 5 is no member: its link stays as
  // it was (slot 7, empty too, is the first empty slot and leads itself).
  std::vector<uint8_t> blob = saved;
  blob[4 + 7] = 0;
  blob[4 + 9] = 0;
  blob[36 + 7] = 5;
  blob[36 + 9] = 5;
  blob[52 + 7] = 1;
  blob[52 + 9] = 1;
  blob[68] = 5;
  ASSERT_EQ(ZqInitTempalteBufData(size, blob.data(), nullptr), 0);
  ASSERT_EQ(ZqTemplateBuffRefresh(Plain(41), 1, 255), 0);
  EXPECT_EQ(Buf().bufTemplate[5].templateExtra, 41);
  const int slots[3] = {7, 5, 9};
  const uint8_t states[3] = {0, 1, 0}, groups[3] = {7, 5, 5}, flags[3] = {0, 0, 1};
  for (int k = 0; k < 3; ++k) {
    const int i = slots[k];
    EXPECT_EQ(Buf().bufState[i], states[k]) << i;
    EXPECT_EQ(Buf().bufGroup[i], groups[k]) << i;
    EXPECT_EQ(Buf().bufGroupFlg[i], flags[k]) << i;
  }
}

// A sample that joins one group and then matches a member of another merges
// the second group into the first; a sample alone that matches only a
// member (not the leader) joins the member's group; a slot matching nothing
// keeps its group.
TEST_F(BuffRefreshTest, ASampleMatchingTwoGroupsMergesThem) {
  const fingers::MasterFinger a = Master(17);
  const struct {
    const char *name;
    bool firstOfA;  // slot 0 a press of finger a, else a plain sample
    uint8_t before[6], flagsBefore[6], groups[6], flags[6];
    bool lastOfA = false;  // slot 5 as well
  } cases[] = {
      // Group 0 = {0, 1}, group 2 = {2, 3 (a)}, slot 5 alone. Slot 4 took
      // the sample and joined group 0; group 2 moved over to it.
      {"leader of group 0 and member of group 2", true, {0, 0, 2, 2, 4, 5}, {1, 0, 1, 0, 0, 0},
       {0, 0, 0, 0, 0, 5}, {1, 0, 0, 0, 0, 0}},
      // As above, member 3 carrying a stale flag: it is cleared as it moves.
      {"a member with a flag moves without it", true, {0, 0, 2, 2, 4, 5}, {1, 0, 1, 1, 0, 0},
       {0, 0, 0, 0, 0, 5}, {1, 0, 0, 0, 0, 0}},
      {"member of group 2 alone", false, {0, 0, 2, 2, 4, 5}, {1, 0, 1, 0, 0, 0},
       {0, 0, 2, 2, 2, 5}, {1, 0, 1, 0, 0, 0}},
      // Group 1 = {1, 2, 3 (a)}: slot 4 joins its leader 1, not member 3.
      {"member of group 1 alone", false, {0, 1, 1, 1, 4, 5}, {0, 1, 0, 0, 0, 0},
       {0, 1, 1, 1, 1, 5}, {0, 1, 0, 0, 0, 0}},
      // Slot 4 joins group 2 through member 3; lone slot 5 then joins the
      // same group, whose leader 2 keeps the flag: slot 4 gets none.
      {"member of group 2, then a lone slot", false, {0, 0, 2, 2, 4, 5}, {1, 0, 1, 0, 0, 0},
       {0, 0, 2, 2, 2, 2}, {1, 0, 1, 0, 0, 0}, true},
      // Slot 0 alone: it joins the sample's new group, which then leads
      // and takes group 2 over.
      {"lone slot, then member of group 2", true, {0, 1, 2, 2, 4, 5}, {0, 0, 1, 0, 0, 0},
       {4, 1, 4, 4, 4, 5}, {0, 0, 0, 0, 1, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ZqClearTempalteBuf();
    ST_SubTemplate *slots[6] = {c.firstOfA ? Keep(Press(a, 0, 0, 0)) : Plain(0), Plain(1), Plain(2),
                                Keep(Press(a, 1, 10, -6, 0.1)), Plain(4),
                                c.lastOfA ? Keep(Press(a, 0, 0, 0)) : Plain(5)};
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[i], slots[i]), 0);
      Buf().bufState[i] = 1;
      Buf().bufGroup[i] = c.before[i];
      Buf().bufGroupFlg[i] = c.flagsBefore[i];
    }
    // Empty slot 7 names group 2, as a restored buffer may: being empty it
    // moves with no group.
    Buf().bufGroup[7] = 2;
    Buf().bufWriteIndex = 4;
    ST_SubTemplate *sample = Keep(Press(a, 2, -8, 9, -0.1));
    ASSERT_EQ(Strong(slots[0], sample), c.firstOfA);
    ASSERT_TRUE(Strong(slots[3], sample));
    ASSERT_EQ(Strong(slots[5], sample), c.lastOfA);
    ASSERT_EQ(ZqTemplateBuffRefresh(sample, 1, 255), 0);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Buf().bufState[i], 1) << i;
      EXPECT_EQ(Buf().bufGroup[i], c.groups[i]) << i;
      EXPECT_EQ(Buf().bufGroupFlg[i], c.flags[i]) << i;
    }
    EXPECT_EQ(Buf().bufTemplate[4].templateExtra, sample->templateExtra);
    EXPECT_EQ(Buf().bufGroup[7], 2);
  }
}

// A sample that has joined a group and then matches another member of that
// same group leaves the group as it is: the leader keeps its flag, so a
// later sample joins that leader instead of taking it over. A member of
// another group, one step away, brings its whole group over. Slot 0 (a
// press, flagged) leads; slot 3 (a press) is a member of group 0 or of
// group 2; slots 1 and 2 are plain samples.
TEST_F(BuffRefreshTest, ASampleMatchingItsOwnGroupAgainChangesNoGroup) {
  const fingers::MasterFinger a = Master(17);
  ST_SubTemplate *const lead = Keep(Press(a, 0, 0, 0)), *const member = Keep(Press(a, 1, 10, -6, 0.1));
  ST_SubTemplate *const first = Keep(Press(a, 2, -8, 9, -0.1)), *const later = Keep(Press(a, 3, 6, 8, 0.05));
  ST_SubTemplate *const plain[2] = {Plain(1), Plain(2)};
  for (const ST_SubTemplate *s : {first, later}) {
    ASSERT_TRUE(Strong(lead, s) && Strong(member, s));
    ASSERT_FALSE(Strong(plain[0], s) || Strong(plain[1], s));
  }
  ASSERT_TRUE(Strong(first, later));
  const struct {
    const char *name;
    uint8_t before[4], flagsBefore[4];
  } cases[] = {
      {"member of the sample's own group", {0, 1, 0, 0}, {1, 0, 0, 0}},
      {"member of group 2", {0, 1, 2, 2}, {1, 0, 1, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ZqClearTempalteBuf();
    ST_SubTemplate *const slots[4] = {lead, plain[0], plain[1], member};
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[i], slots[i]), 0);
      Buf().bufState[i] = 1;
      Buf().bufGroup[i] = c.before[i];
      Buf().bufGroupFlg[i] = c.flagsBefore[i];
    }
    Buf().bufWriteIndex = 4;
    // Slot 4 joins the flagged leader 0 first; slot 3 is then already in
    // group 0, or brings group 2 (slots 2 and 3) into it unflagged.
    ASSERT_EQ(ZqTemplateBuffRefresh(first, 1, 255), 0);
    const uint8_t groups[5] = {0, 1, 0, 0, 0}, flags[5] = {1, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Buf().bufGroup[i], groups[i]) << i;
      EXPECT_EQ(Buf().bufGroupFlg[i], flags[i]) << i;
    }
    // Slot 5 meets leader 0 still flagged and joins it; an unflagged leader
    // would have followed slot 5 and taken the group along.
    ASSERT_EQ(ZqTemplateBuffRefresh(later, 1, 255), 0);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Buf().bufState[i], 1) << i;
      EXPECT_EQ(Buf().bufGroup[i], i == 1 ? 1 : 0) << i;
      EXPECT_EQ(Buf().bufGroupFlg[i], i == 0 ? 1 : 0) << i;
    }
  }
}

// The samples matched directly (state 2) update the finger before the ones
// only grouped with them (state 3); a member left alone by its leader leads
// a group of one, with no flag. Slots of no finger are not offered to the
// update at all: the run of successful updates goes on from 5 to 7. Run
// again with only that group waiting, now named for fingers past the store
// (10, the first, and 15), nothing is offered to the update either: the run
// stays at 7, and the codes the update record held are cleared all the
// same.
TEST_F(BuffRefreshTest, DirectMatchesUpdateFirstAndALoneMemberHasNoFlag) {
  const fingers::MasterFinger a = Master(18), c = Master(19);
  Enroll(2, std::vector<const ST_SubTemplate *>{Keep(Press(a, 0, 0, 0)), Keep(Press(a, 1, 12, 4))});
  // Group 1 = {0 (state 3), 1 (state 2, leader), 2 (state 3, no finger)}.
  ST_SubTemplate *slots[3] = {Keep(Press(a, 2, 6, -10, 0.1)), Keep(Press(a, 3, -8, 8, -0.1)),
                              Keep(Press(c, 0, 0, 0))};
  const uint8_t states[3] = {3, 2, 3}, fingerIds[3] = {2, 2, 255};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[i], slots[i]), 0);
    Buf().bufState[i] = states[i];
    Buf().bufGroup[i] = 1;
    Buf().bufFingerId[i] = fingerIds[i];
  }
  Buf().bufGroupFlg[1] = 1;
  // The leader's sample still carries the codes of its failed
  // identification: the update compares every sub-template afresh.
  std::memset(Buf().bufTemplate[1].coinFlg, 0xFF, ZQ_COIN_FLG_BYTES);
  // Group 4 = {3 (state 3), 4 (state 2, leader)}, of no finger: nothing
  // updates, the leader stays and keeps its member.
  for (int i : {3, 4}) {
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[i], Plain(i)), 0);
    Buf().bufState[i] = i == 4 ? 2 : 3;
    Buf().bufGroup[i] = 4;
  }
  Buf().bufGroupFlg[4] = 1;
  Buf().bufWriteIndex = 3;
  Buf().bufVerifyState = 2;  // no identification to consume
  gSensorInfor.adjustMatchEn = 1;
  gAutoMatchLevel.continueSucessUpdateNum = 5;
  ASSERT_EQ(ZqTemplateUpdateEnhance(), 0);

  EXPECT_EQ(gAutoMatchLevel.continueSucessUpdateNum, 7);
  EXPECT_EQ(gQuorvMachInfo.buffEnMatchCnt, 5);
  ASSERT_EQ(gQuorvMachInfo.buffEnUpdateCnt, 2);
  ASSERT_EQ(Finger(2).currentSubtemplatesNum, 4);
  EXPECT_EQ(std::memcmp(Finger(2).subtemplates[2].pTemplateFeature, slots[1]->pTemplateFeature,
                        slots[1]->featBufSize), 0) << "state 2 first";
  EXPECT_EQ(std::memcmp(Finger(2).subtemplates[3].pTemplateFeature, slots[0]->pTemplateFeature,
                        slots[0]->featBufSize), 0);
  const uint8_t after[5] = {0, 0, 1, 1, 1}, groups[5] = {0, 1, 2, 4, 4}, flags[5] = {0, 0, 0, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Buf().bufState[i], after[i]) << i;
    EXPECT_EQ(Buf().bufGroup[i], groups[i]) << i;
    EXPECT_EQ(Buf().bufGroupFlg[i], flags[i]) << i;
  }

  Buf().bufState[3] = 3;
  Buf().bufState[4] = 2;
  Buf().bufFingerId[3] = 15;
  Buf().bufFingerId[4] = 10;
  ST_SubTemplate &pending = gQuorvTempupdateInfor->updateVerifyTemplate;
  std::memset(pending.coinFlg, 0xAA, ZQ_COIN_FLG_BYTES);
  ASSERT_EQ(ZqTemplateUpdateEnhance(), 0);
  EXPECT_EQ(gQuorvMachInfo.buffEnMatchCnt, 2);
  EXPECT_EQ(gQuorvMachInfo.buffEnUpdateCnt, 0);
  EXPECT_EQ(gAutoMatchLevel.continueSucessUpdateNum, 7);
  const uint8_t none[ZQ_COIN_FLG_BYTES] = {};
  EXPECT_EQ(std::memcmp(pending.coinFlg, none, ZQ_COIN_FLG_BYTES), 0);
}

// A single attributed sample is enough for an update run: it updates its
// finger and leaves its slot. With none attributed nothing is run: the
// update record keeps its codes and a stale finger id in a waiting slot
// stays, as does the finger.
TEST_F(BuffRefreshTest, OneAttributedSampleIsEnoughForAnUpdate) {
  const fingers::MasterFinger a = Master(18);
  const std::vector<const ST_SubTemplate *> enrol{Keep(Press(a, 0, 0, 0)), Keep(Press(a, 1, 12, 4))};
  ST_SubTemplate *const sample = Keep(Press(a, 3, -8, 8, -0.1));
  ST_SubTemplate &pending = gQuorvTempupdateInfor->updateVerifyTemplate;
  const uint8_t none[ZQ_COIN_FLG_BYTES] = {};
  for (const uint8_t attributed : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "attributed " << int{attributed});
    ZqClearTempalteBuf();
    ZqDelTpl(2);
    ASSERT_NO_FATAL_FAILURE(Enroll(2, enrol));
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[0], sample), 0);
    Buf().bufState[0] = attributed ? 2 : 1;
    Buf().bufGroup[0] = 0;
    Buf().bufFingerId[0] = 2;
    Buf().bufVerifyState = 2;  // no identification to consume
    std::memset(pending.coinFlg, 0xAA, ZQ_COIN_FLG_BYTES);
    ASSERT_EQ(ZqTemplateUpdateEnhance(), 0);
    EXPECT_EQ(gQuorvMachInfo.buffEnMatchCnt, attributed);
    EXPECT_EQ(gQuorvMachInfo.buffEnUpdateCnt, attributed);
    EXPECT_EQ(Finger(2).currentSubtemplatesNum, 2 + attributed);
    EXPECT_EQ(Buf().bufState[0], attributed ? 0 : 1);
    EXPECT_EQ(Buf().bufFingerId[0], attributed ? 255 : 2);
    EXPECT_EQ(std::memcmp(pending.coinFlg, none, ZQ_COIN_FLG_BYTES) == 0, attributed == 1);
  }
}

// An identification attributes only the slots it matches and their groups:
// a slot outside every group (group 255) stays out even beside a matched
// slot of that kind, and fingers attributed before are forgotten. Matched
// slot 3 brings its member 4 along (group 4, not the finger's number 2).
TEST_F(BuffRefreshTest, AttributionReachesOnlyMatchedSlotsAndTheirGroups) {
  const fingers::MasterFinger a = Master(20);
  ST_SubTemplate *slots[5] = {Keep(Press(a, 0, 0, 0)), Plain(1), Plain(2), Keep(Press(a, 2, -8, 9, -0.1)),
                              Plain(4)};
  const uint8_t groups[5] = {255, 255, 2, 4, 4}, stale[5] = {7, 7, 9, 7, 7};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(ZqSubTemplateCopy(&Buf().bufTemplate[i], slots[i]), 0);
    Buf().bufState[i] = 1;
    Buf().bufGroup[i] = groups[i];
    Buf().bufFingerId[i] = stale[i];
  }
  ST_SubTemplate *sample = Keep(Press(a, 1, 10, -6, 0.1));
  ASSERT_TRUE(Strong(slots[0], sample));
  ASSERT_TRUE(Strong(slots[3], sample));
  ASSERT_FALSE(Strong(slots[4], sample));
  ASSERT_EQ(ZqTemplateBuffRefresh(sample, 0, 2), 0);
  const uint8_t states[5] = {2, 1, 1, 2, 3}, owners[5] = {2, 255, 255, 2, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Buf().bufState[i], states[i]) << i;
    EXPECT_EQ(Buf().bufFingerId[i], owners[i]) << i;
  }
  // Finger 2 holds nothing, so the update that follows takes no sample: the
  // matched slots wait again, and the one outside every group leads none.
  Buf().bufVerifyState = 2;  // no identification to consume
  ASSERT_EQ(ZqTemplateUpdateEnhance(), 0);
  EXPECT_EQ(gQuorvMachInfo.buffEnUpdateCnt, 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Buf().bufState[i], 1) << i;
    EXPECT_EQ(Buf().bufGroup[i], groups[i]) << i;
    EXPECT_EQ(Buf().bufGroupFlg[i], 0) << i;
  }
}

// A strong match needs the verify level's score + 2: a pair scoring 7
// groups at levels 11 and 12 (5 + 2), not at level 13 (6 + 2). A level past
// the table (only a direct write gives one) reads as the top, 20 + 2.
// Each comparison's line shows the update level's score beside it, the
// top's (20) for an update level past the table too; an empty slot's line
// shows a score of 0.
TEST_F(BuffRefreshTest, StrongMatchStartsAtTheLevelScorePlusTwo) {
  ST_SubTemplate *near = nullptr, *sample = nullptr;
  ASSERT_NO_FATAL_FAILURE(PairScoringSeven(&near, &sample));
  const struct {
    uint8_t level;
    bool grouped;
    uint8_t update;
    const char *line;
  } cases[] = {
      {12, true, 16, "ZqTemplateBuffRefresh...match score = 7, thr = 8"},
      {13, false, 27, "ZqTemplateBuffRefresh...match score = 7, thr = 19"},
      {ZQ_FAR_LEVEL_COUNT, false, 28, "ZqTemplateBuffRefresh...match score = 7, thr = 20"},
      {12, true, ZQ_FAR_LEVEL_COUNT, "ZqTemplateBuffRefresh...match score = 7, thr = 20"},
      {13, false, 255, "ZqTemplateBuffRefresh...match score = 7, thr = 20"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << int{c.level} << ", update " << int{c.update});
    ZqClearTempalteBuf();
    Buf().bufWriteIndex = 0;
    ZqSetAlgFarLevel(c.level);
    gSensorInfor.algVerifyFarLevel = c.level;
    gSensorInfor.updateFarLevel = c.update;
    ASSERT_EQ(ZqTemplateBuffRefresh(near, 1, 255), 0);
    zq_update_test::LogLines().clear();
    ASSERT_EQ(ZqTemplateBuffRefresh(sample, 1, 255), 0);
    EXPECT_EQ(Buf().bufGroup[0], c.grouped ? 1 : 0);
    EXPECT_EQ(Buf().bufGroupFlg[1], c.grouped ? 1 : 0);
    EXPECT_TRUE(zq_update_test::Logged(c.line));
    // The 14 empty slots are compared too, each scoring 0.
    int empty = 0;
    for (const std::string &l : zq_update_test::LogLines())
      empty += l.rfind("ZqTemplateBuffRefresh...match score = 0, thr = ", 0) == 0;
    EXPECT_EQ(empty, 14);
  }
}

}  // namespace
