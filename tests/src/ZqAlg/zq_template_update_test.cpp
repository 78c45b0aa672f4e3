// Template update on enrolled and identified synthetic fingers: a related
// sample grows its finger, a full finger replaces by its conditions, the
// update record is consumed on every path, and an updated finger survives
// its blob.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqHmatrixOps.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqOverlap.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqTemplateUpdate.h"
#include "src/ZqAlg/ZqTplData.h"
#include "src/ZqAlg/ZqTplLoader.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqBinImg.h"
#include "zq_synth_keypoints.h"
#include "zq_update_fixture.h"

namespace {

using zq_update_test::Logged;
using zq_update_test::LogLines;
using zq_update_test::Master;
using zq_update_test::Press;
using zq_update_test::UpdateTest;

class TemplateUpdateTest : public UpdateTest {
 protected:
  // Finger f enrolled from four presses of master m on a grid of shifts.
  void EnrolFour(int f, const fingers::MasterFinger &m) {
    const double shifts[4][2] = {{0, 0}, {12, 0}, {0, 12}, {-12, -8}};
    std::vector<const ST_SubTemplate *> presses;
    for (int k = 0; k < 4; ++k) presses.push_back(Keep(Press(m, k, shifts[k][0], shifts[k][1])));
    Enroll(f, presses);
  }
  // The record holds no sample and names no finger.
  static void ExpectConsumed() {
    const ST_QuorvTempupdateInfor &r = Record();
    EXPECT_EQ(r.updateVerifyTemplate.pTemplateFeature, nullptr);
    EXPECT_EQ(r.updateVerifyTemplate.featBufSize, 0u);
    EXPECT_EQ(r.updateVerifyTemplate.nFeatureNum[0] + r.updateVerifyTemplate.nFeatureNum[1], 0);
    EXPECT_EQ(r.updateFingerId, 0);
    EXPECT_EQ(r.updateFlag, 0);
    EXPECT_EQ(r.updateTag, 0);
    EXPECT_EQ(r.updateReserved, 0);
    EXPECT_EQ(r.imageArea, 0);
  }
};

TEST_F(TemplateUpdateTest, IdentifiedSampleGrowsItsFingerByOneAndIsConsumed) {
  const fingers::MasterFinger m = Master(0);
  EnrolFour(3, m);
  EnrolFour(6, Master(1));
  ST_QuorvEnrollTemplate &f = Finger(3);
  const int coverageBefore = f.coverageArea;
  ST_SubTemplate *sample = Keep(Press(m, 10, 9, -10, 0.12));
  uint16_t finger = 255;
  ASSERT_EQ(Identify(sample, &finger), 0);
  ASSERT_EQ(finger, 3);
  ASSERT_EQ(Record().updateFlag, 1);
  gAutoMatchLevel.continueSucessUpdateNum = 4;

  uint32_t updated = 77;
  ASSERT_EQ(ZqTemplateUpdate(1, &updated), 0);
  EXPECT_EQ(updated, 3u);
  EXPECT_EQ(f.currentSubtemplatesNum, 5);
  EXPECT_EQ(gUpdateTemplateId, 4);
  EXPECT_EQ(int32_t{gQuorvMachInfo.updateIndex}, 4);
  EXPECT_EQ(int32_t{gQuorvMachInfo.updataMode}, 1);
  EXPECT_EQ(gAutoMatchLevel.continueSucessUpdateNum, 5);
  const ST_SubTemplate &added = f.subtemplates[4];
  ASSERT_EQ(added.featBufSize, sample->featBufSize);
  EXPECT_EQ(std::memcmp(added.pTemplateFeature, sample->pTemplateFeature, added.featBufSize), 0);
  EXPECT_EQ(added.extendArea, int32_t{gQuorvMachInfo.sampleExtendArea});
  EXPECT_EQ(f.coverageArea, coverageBefore + added.extendArea);
  EXPECT_LT(added.extendArea, 60) << "most of it is covered by the enrolled presses";
  // Related to the presses it overlaps: a code of 2 or 3 and a group.
  int related = 0;
  for (int i = 0; i < 4; ++i) related += ZqGetCoinFlg(added.coinFlg, static_cast<uint8_t>(i)) >= 2;
  EXPECT_GE(related, 2);
  EXPECT_LT(added.rootIndex, 4);
  EXPECT_TRUE(Logged("ZqTemplateUpdate...increase subtemplates, finger_id[3]->currentSubtemplatesNum= 5"));
  EXPECT_TRUE(Logged("ZqTemplateUpdate...update success, condition 1 : inc tpl, "
                     "fid[3]->curSubTplNum(=5) < max_tpls(=96)"));
  ExpectConsumed();

  // The record is spent: a second update has nothing to add.
  updated = 77;
  EXPECT_EQ(ZqTemplateUpdate(1, &updated), -1);
  EXPECT_EQ(updated, 77u);
  EXPECT_EQ(f.currentSubtemplatesNum, 5);
  EXPECT_EQ(gAutoMatchLevel.continueSucessUpdateNum, 0);
}

TEST_F(TemplateUpdateTest, UpdatesAfterEveryIdentificationAttachNoImpostorPress) {
  // Four enrolled fingers; presses of them and of four other fingers are
  // identified in turn, each followed by an update as the sensor library
  // runs it.
  for (int f = 0; f < 4; ++f) EnrolFour(f, Master(30 + f));
  struct Probe {
    int master, press;
    double dx, dy, rot;
  };
  std::vector<Probe> probes;
  for (int k = 0; k < 3; ++k) {
    for (int f = 0; f < 8; ++f) {
      probes.push_back({30 + f, 10 + k, (k % 2 ? 1 : -1) * (8.0 + 4 * k), 6.0 - 5 * k, 0.1 * (k - 1.5)});
    }
  }
  std::vector<ST_SubTemplate *> presses;
  for (const Probe &p : probes) presses.push_back(Keep(Press(Master(p.master), p.press, p.dx, p.dy, p.rot)));
  std::vector<int> counts(4);
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < probes.size(); ++i) {
      const Probe &p = probes[i];
      SCOPED_TRACE(testing::Message() << "round " << round << " master " << p.master << " press " << p.press);
      const bool genuine = p.master < 34;
      for (int f = 0; f < 4; ++f) counts[f] = Finger(f).currentSubtemplatesNum;
      uint16_t finger = 255;
      const int ret = Identify(presses[i], &finger);
      uint32_t updated = 255;
      const int up = ZqTemplateUpdate(1, &updated);
      if (!genuine) {
        EXPECT_NE(ret, 0);
        EXPECT_NE(up, 0);
        EXPECT_EQ(updated, 255u);
      } else if (ret == 0) {
        EXPECT_EQ(finger, p.master - 30);
        if (up == 0) {
          EXPECT_EQ(updated, finger);
        }
      }
      for (int f = 0; f < 4; ++f) {
        const int grown = up == 0 && static_cast<int>(updated) == f ? 1 : 0;
        EXPECT_EQ(Finger(f).currentSubtemplatesNum, counts[f] + grown) << "finger " << f;
      }
    }
  }
  int total = 0;
  for (int f = 0; f < 4; ++f) total += Finger(f).currentSubtemplatesNum;
  EXPECT_GT(total, 4 * 4 + 8) << "genuine presses grew their fingers";
}

TEST_F(TemplateUpdateTest, UpdatedFingerIdentifiesTheSameAfterSaveAndReload) {
  const fingers::MasterFinger m = Master(2);
  EnrolFour(1, m);
  uint16_t finger = 255;
  ASSERT_EQ(Identify(Keep(Press(m, 11, -10, 9, -0.1)), &finger), 0);
  ASSERT_EQ(ZqTemplateUpdate(1, nullptr), 0);
  ASSERT_EQ(Finger(1).currentSubtemplatesNum, 5);

  std::vector<uint8_t> blob(ZqGetTplDataSize(1));
  uint8_t type = 0;
  uint32_t size = 0;
  ASSERT_EQ(ZqSaveTplData(1, &type, &size, blob.data()), 0);
  const ST_SubTemplate *probe = Keep(Press(m, 12, 14, 6, 0.2));
  ST_FullHMatrix before{}, after{};
  ASSERT_EQ(Identify(probe, &finger, &before), 0);
  const int32_t scoreBefore = gVerifyScores;
  const int32_t indexBefore = gVerifyTemplateId;

  ASSERT_EQ(ZqDelTpl(1), 0);
  ASSERT_EQ(ZqIniAlgTplData(1, type, size, blob.data()), 0);
  EXPECT_EQ(Finger(1).currentSubtemplatesNum, 5);
  finger = 255;
  ASSERT_EQ(Identify(probe, &finger, &after), 0);
  EXPECT_EQ(finger, 1);
  EXPECT_EQ(gVerifyScores, scoreBefore);
  EXPECT_EQ(gVerifyTemplateId, indexBefore);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(TemplateUpdateTest, EveryRefusalConsumesTheRecord) {
  const fingers::MasterFinger m = Master(3);
  EnrolFour(2, m);
  ST_SubTemplate *sample = Keep(Press(m, 10, 10, 10));
  struct Case {
    const char *what;
    int update;
    uint16_t flag, finger;
    bool features;
    uint8_t algoMode;
    uint16_t imageArea;
    const char *log;
    bool noFingerRecord = false;
  } cases[] = {
      {"update 0", 0, 1, 2, true, 1, 90, "ZqTemplateUpdate...error, update = 0, ret = -1"},
      {"no decision", 1, 0, 2, true, 1, 90, "ZqTemplateUpdate...error, update decision disable, ret = -1"},
      {"finger 10", 1, 1, 10, true, 1, 90, "ZqTemplateUpdate...finger_id > 9, error, ret = -1"},
      {"finger 2 without its record", 1, 1, 2, true, 1, 90, "ZqTemplateUpdate...finger_id > 9, error, ret = -1",
       true},
      {"mode 3, area 40", 1, 1, 2, true, 3, 40, "ZqTemplateUpdate...imageArea < 40, error, ret = -1"},
      {"no sample", 1, 1, 2, false, 1, 90, "ZqTemplateUpdate...continueSucessUpdateNum = 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LogLines().clear();
    gSensorInfor.algoMode = c.algoMode;
    if (c.features) Offer(sample, c.finger);
    Record().updateFlag = c.flag;
    Record().updateFingerId = c.finger;
    Record().imageArea = c.imageArea;
    Record().updateReserved = 7;
    gQuorvTempalteBufInfor->bufUpdateState = 1;
    gAutoMatchLevel.continueSucessUpdateNum = 3;
    ST_QuorvEnrollTemplate *const fingerRecord = gEnrolledTemplate[2];
    if (c.noFingerRecord) gEnrolledTemplate[2] = nullptr;
    uint32_t updated = 77;
    EXPECT_EQ(ZqTemplateUpdate(c.update, &updated), -1);
    gEnrolledTemplate[2] = fingerRecord;
    EXPECT_EQ(updated, 77u);
    EXPECT_TRUE(Logged(c.log));
    EXPECT_EQ(Finger(2).currentSubtemplatesNum, 4);
    EXPECT_EQ(gQuorvTempalteBufInfor->bufUpdateState, 0);
    EXPECT_EQ(gAutoMatchLevel.continueSucessUpdateNum, 0);
    ExpectConsumed();
  }
  // Without the algorithm state there is no record: nothing to update.
  ST_QuorvTempupdateInfor *const record = gQuorvTempupdateInfor;
  gQuorvTempupdateInfor = nullptr;
  gAutoMatchLevel.continueSucessUpdateNum = 3;
  uint32_t updated = 77;
  EXPECT_EQ(ZqTemplateUpdate(1, &updated), -1);
  gQuorvTempupdateInfor = record;
  EXPECT_EQ(updated, 77u);
  EXPECT_EQ(gAutoMatchLevel.continueSucessUpdateNum, 0);
  // Mode 3 lets an area of 41 through.
  gSensorInfor.algoMode = 3;
  Offer(sample, 2);
  Record().imageArea = 41;
  EXPECT_NE(ZqTemplateUpdate(1, nullptr), -1);
}

// The score the update reaches against tpl: forward, and the reverse
// comparison when the forward one is 5 or more and it does better.
int UpdateScore(const ST_SubTemplate *sample, const ST_SubTemplate *tpl) {
  ST_FullHMatrix H{};
  const int s = ZqVerifyTwoTemplate(sample, tpl, &H, 0, 1);
  if (s < 5) return s;
  const int r = ZqVerifyTwoTemplate(tpl, sample, &H, 0, 1);
  return r > s ? r : s;
}

class ReplacementTest : public TemplateUpdateTest {
 protected:
  // Puts copies of the presses into slots 0..count-1 of finger f, each its
  // own root without relations, and finalises the finger.
  void Fill(int f, const std::vector<ST_SubTemplate *> &presses, int count) {
    ST_QuorvEnrollTemplate &fr = Finger(f);
    for (int i = 0; i < count; ++i) {
      ST_SubTemplate &s = fr.subtemplates[i];
      ASSERT_EQ(ZqSubTemplateCopy(&s, presses[i % presses.size()]), 0);
      s.rootIndex = static_cast<uint16_t>(i);
      s.rootHmatrix = ST_FullHMatrix{};
      std::memset(s.simpleHmatrix, 0, sizeof s.simpleHmatrix);
      std::memset(s.coinFlg, 0, sizeof s.coinFlg);
      s.replacedFlg = 0;
    }
    fr.currentSubtemplatesNum = static_cast<uint16_t>(count);
    ASSERT_EQ(ZqSetTplValidFlag(static_cast<uint16_t>(f)), 0);
  }
  // A press of m far enough off `near` to reach only a weak score (1..19,
  // in *v) against it; NULL when none of the tried presses does.
  ST_SubTemplate *WeakPress(const fingers::MasterFinger &m, const ST_SubTemplate *near, int *v) {
    const double offsets[][2] = {{56, 0}, {0, 58}, {50, 44}, {60, 30}, {64, 0}, {45, 50}, {66, 20}, {0, 68}};
    for (int k = 0; k < 8; ++k) {
      ST_SubTemplate *s = Keep(Press(m, 20 + k, offsets[k][0], offsets[k][1], 0.1));
      *v = UpdateScore(s, near);
      if (*v >= 1 && *v <= 19) return s;
    }
    return nullptr;
  }
  // The condition named by the one success line logged, -1 when no line
  // or more than one names a condition.
  static int LoggedCondition() {
    int condition = -1, lines = 0;
    for (const std::string &l : LogLines()) {
      const size_t at = l.find(" success, condition ");
      if (at == std::string::npos) continue;
      ++lines;
      condition = l[at + 20] - '0';
    }
    return lines == 1 ? condition : -1;
  }
  // Finger 4's press at the origin (*near), a stranger's press (*other),
  // and a press of finger 4 scoring weakly (*v) against *near (*sample).
  void WeakScene(ST_SubTemplate **near, ST_SubTemplate **other, ST_SubTemplate **sample, int *v) {
    const fingers::MasterFinger m = Master(4);
    *near = Keep(Press(m, 0, 0, 0));
    *other = Keep(Press(Master(5), 0, 0, 0));
    *sample = WeakPress(m, *near, v);
    ASSERT_NE(*sample, nullptr) << "no press with a weak score";
  }
};

TEST_F(ReplacementTest, OneLevelOneRelationIsNoDecisionTwoQualify) {
  ST_SubTemplate *near = nullptr, *other = nullptr, *sample = nullptr;
  int v = 0;
  ASSERT_NO_FATAL_FAILURE(WeakScene(&near, &other, &sample, &v));
  ASSERT_LT(UpdateScore(sample, other), v);
  // Update level v + 9: v reaches the level below (code 1), not the level.
  ZqSetUpdateTemplateFarLevel(static_cast<uint8_t>(v + 9));

  // No decision, whether the finger has room (96) or is full (2).
  // Without a template buffer there is no buffer state to set.
  uint32_t updated = 77;
  const struct {
    uint32_t maxTpl;
    bool buffer;
  } noDecision[] = {{96, true}, {2, true}, {96, false}};
  for (const auto &c : noDecision) {
    SCOPED_TRACE(testing::Message() << c.maxTpl << (c.buffer ? "" : ", no buffer"));
    ZqSetAlgMaxTplCnt(c.maxTpl);
    LogLines().clear();
    Fill(4, {near, other}, 2);
    Offer(sample, 4);
    gQuorvTempalteBufInfor->bufUpdateState = 0;
    ST_QuorvTempalteBufInfor *const buffer = gQuorvTempalteBufInfor;
    if (!c.buffer) gQuorvTempalteBufInfor = nullptr;
    EXPECT_EQ(ZqTemplateUpdate(1, &updated), -2);
    gQuorvTempalteBufInfor = buffer;
    EXPECT_EQ(updated, 77u);
    EXPECT_EQ(Finger(4).currentSubtemplatesNum, 2);
    EXPECT_EQ(gQuorvTempalteBufInfor->bufUpdateState, c.buffer ? 1 : 0) << "no decision: the buffer may keep it";
    EXPECT_TRUE(Logged("ZqTemplateUpdate...update FAIL, ret = -2"));
  }
  ZqSetAlgMaxTplCnt(96);

  Fill(4, {near, near}, 2);
  Offer(sample, 4);
  ASSERT_EQ(ZqTemplateUpdate(1, &updated), 0);
  EXPECT_EQ(updated, 4u);
  ASSERT_EQ(Finger(4).currentSubtemplatesNum, 3);
  const ST_SubTemplate &added = Finger(4).subtemplates[2];
  EXPECT_EQ(ZqGetCoinFlg(added.coinFlg, 0), 1);
  EXPECT_EQ(ZqGetCoinFlg(added.coinFlg, 1), 1);
  EXPECT_EQ(added.rootIndex, 2) << "no match at the update level: a root of its own";
  const ST_FullHMatrix zero{};
  EXPECT_EQ(std::memcmp(&added.rootHmatrix, &zero, sizeof zero), 0);

  // Identification already compared slot 1 without a decision (code 1 in
  // the sample): the update compares slot 0 alone, one relation of code 1,
  // no decision.
  Fill(4, {near, near}, 2);
  Offer(sample, 4);
  ZqSetCoinFlg(Record().updateVerifyTemplate.coinFlg, 1, 1);
  EXPECT_EQ(ZqTemplateUpdate(1, &updated), -2);
  EXPECT_EQ(Finger(4).currentSubtemplatesNum, 2);

  // A full finger: the sample replaces a slot and is that slot's own root.
  ZqSetAlgMaxTplCnt(2);
  Fill(4, {near, near}, 2);
  Offer(sample, 4);
  ASSERT_EQ(ZqTemplateUpdate(1, &updated), 0);
  ASSERT_EQ(Finger(4).currentSubtemplatesNum, 2);
  const int x = gUpdateTemplateId;
  ASSERT_GE(x, 0);
  ASSERT_LT(x, 2);
  EXPECT_EQ(Finger(4).subtemplates[x].rootIndex, x);

  // A sample that arrives linked: at the update score v the weak press
  // joins a finger of `near` alone (code 2, under root 0, linked by its
  // move), and that sub-template's record is loaded as the next update
  // sample of finger 4 = {other, near, near}. Its stored code 2 against
  // slot 0 marks slot 0 compared; slots 1 and 2 relate with code 1 at
  // level v + 9. Related below the update level, it is a root of its own,
  // and the link it brought goes.
  ZqSetAlgMaxTplCnt(96);
  ZqSetUpdateTemplateFarLevel(static_cast<uint8_t>(v + 8));
  Fill(3, {near}, 1);
  Offer(sample, 3);
  ASSERT_EQ(ZqTemplateUpdate(1, nullptr), 0);
  const ST_SubTemplate &linked = Finger(3).subtemplates[1];
  ASSERT_EQ(linked.rootIndex, 0);
  ASSERT_GT(std::fabs(linked.rootHmatrix.a02) + std::fabs(linked.rootHmatrix.a12), 20.0f);
  std::vector<uint8_t> data(ZqGetTplSize(&linked));
  uint32_t offset = 0;
  ZqGetSubTplData(data.data(), &offset, &linked);
  ZqSetUpdateTemplateFarLevel(static_cast<uint8_t>(v + 9));
  Fill(4, {other, near, near}, 3);
  ASSERT_EQ(ZqLoadCurrentUpdateTemplate(4, 0, static_cast<uint16_t>(data.size()), data.data()), 0);
  ASSERT_EQ(ZqGetCoinFlg(Record().updateVerifyTemplate.coinFlg, 0), 2);
  ASSERT_EQ(ZqTemplateUpdate(1, &updated), 0);
  ASSERT_EQ(Finger(4).currentSubtemplatesNum, 4);
  const ST_SubTemplate &reloaded = Finger(4).subtemplates[3];
  EXPECT_EQ(ZqGetCoinFlg(reloaded.coinFlg, 0), 0) << "compared before";
  EXPECT_EQ(ZqGetCoinFlg(reloaded.coinFlg, 1), 1);
  EXPECT_EQ(ZqGetCoinFlg(reloaded.coinFlg, 2), 1);
  EXPECT_EQ(reloaded.rootIndex, 3);
  EXPECT_EQ(std::memcmp(&reloaded.rootHmatrix, &zero, sizeof zero), 0);
}

TEST_F(ReplacementTest, FullFingerRotatesThroughItsDynamicSlots) {
  ZqSetAlgMaxTplCnt(48);
  const fingers::MasterFinger m = Master(6);
  std::vector<ST_SubTemplate *> presses;
  const double grid[4][2] = {{0, 0}, {14, 0}, {0, 14}, {14, 14}};
  for (int k = 0; k < 4; ++k) presses.push_back(Keep(Press(m, k, grid[k][0], grid[k][1])));
  Fill(7, presses, 48);
  // The fixed slots added nearly everything: only the rotation may take
  // them.
  for (int i = 0; i < 32; ++i) Finger(7).subtemplates[i].extendArea = 99;
  for (int i = 32; i < 48; ++i) Finger(7).subtemplates[i].extendArea = 40;

  std::set<int> replaced;
  for (int k = 0; k < 17; ++k) {
    SCOPED_TRACE(k);
    Offer(Keep(Press(m, 30 + k, 7 + (k % 4) * 2, 9 - (k % 3) * 3, 0.05 * (k % 3))), 7);
    uint32_t updated = 77;
    ASSERT_EQ(ZqTemplateUpdate(1, &updated), 0);
    EXPECT_EQ(updated, 7u);
    EXPECT_EQ(int32_t{gQuorvMachInfo.updataMode}, 6);
    const int x = gUpdateTemplateId;
    EXPECT_EQ(int32_t{gQuorvMachInfo.updateIndex}, x);
    ASSERT_GE(x, 32);
    ASSERT_LT(x, 48);
    EXPECT_EQ(Finger(7).currentSubtemplatesNum, 48);
    EXPECT_EQ(Finger(7).subtemplates[x].replacedFlg, 1);
    if (k < 16) {
      EXPECT_TRUE(replaced.insert(x).second) << "slot " << x << " replaced twice in one cycle";
    } else {
      // A new cycle: the other marks were cleared.
      int marked = 0;
      for (int i = 32; i < 48; ++i) marked += Finger(7).subtemplates[i].replacedFlg;
      EXPECT_EQ(marked, 1);
    }
  }
  EXPECT_EQ(replaced.size(), 16u);
  EXPECT_TRUE(Logged("ZqTemplateUpdate...update success, condition 6:  replace dynamic subtemplate, "
                     "finger_id[7]"));
}

TEST_F(ReplacementTest, FingerHoldingMoreThanTheLimitIsUpdatedInPlace) {
  // A loaded template may hold more sub-templates than algMaxTplCount: every
  // one is compared (the work arrays hold them all), nothing is added, and
  // replacements rotate through the dynamic slots below the limit; the
  // slots past it stay as loaded.
  ZqSetAlgMaxTplCnt(48);
  const fingers::MasterFinger m = Master(6);
  std::vector<ST_SubTemplate *> presses;
  const double grid[4][2] = {{0, 0}, {14, 0}, {0, 14}, {14, 14}};
  for (int k = 0; k < 4; ++k) presses.push_back(Keep(Press(m, k, grid[k][0], grid[k][1])));
  Fill(7, presses, 60);
  for (int i = 0; i < 60; ++i) Finger(7).subtemplates[i].extendArea = 40;
  std::set<int> replaced;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    Offer(Keep(Press(m, 30 + k, 7 + k * 2, 9 - k * 3, 0.05 * k)), 7);
    uint32_t updated = 77;
    ASSERT_EQ(ZqTemplateUpdate(1, &updated), 0);
    EXPECT_EQ(updated, 7u);
    EXPECT_EQ(Finger(7).currentSubtemplatesNum, 60);
    const int x = gUpdateTemplateId;
    EXPECT_GE(x, 32);
    EXPECT_LT(x, 48);
    EXPECT_TRUE(replaced.insert(x).second);
  }
}

TEST_F(ReplacementTest, NearlyTheSamePressReplacesAFixedSlotThatAddsLess) {
  ZqSetAlgMaxTplCnt(3);  // K = 2: slots 0 and 1 fixed, 2 rotating
  const fingers::MasterFinger m = Master(8);
  ST_SubTemplate *base = Keep(Press(m, 0, 0, 0));
  ST_SubTemplate *other = Keep(Press(Master(9), 0, 0, 0));
  ST_SubTemplate *third = Keep(Press(Master(10), 0, 0, 0));
  Fill(1, {other, base, third}, 3);
  Finger(1).subtemplates[1].extendArea = 0;
  Finger(1).subtemplates[1].templateExtra = 0x5c;  // recognisable in the extra buffer
  const int coverage = Finger(1).coverageArea;
  ST_SubTemplate *sample = Keep(Press(m, 1, 3, 3, 0.09));
  Offer(sample, 1);
  ASSERT_EQ(ZqTemplateUpdate(1, nullptr), 0);
  EXPECT_EQ(int32_t{gQuorvMachInfo.updataMode}, 2);
  EXPECT_TRUE(Logged("ZqTemplateUpdate...update success, condition 2 : extend area is batter, replace template "
                     "fid[1]->subtemplates[1]"));
  EXPECT_EQ(LoggedCondition(), 2);
  EXPECT_EQ(gUpdateTemplateId, 1);
  const ST_SubTemplate &now = Finger(1).subtemplates[1];
  ASSERT_EQ(now.featBufSize, sample->featBufSize);
  EXPECT_EQ(std::memcmp(now.pTemplateFeature, sample->pTemplateFeature, now.featBufSize), 0);
  EXPECT_EQ(now.replacedFlg, 1);
  EXPECT_EQ(now.rootIndex, 1);
  EXPECT_EQ(ZqGetCoinFlg(now.coinFlg, 1), 0) << "no relation to itself";
  EXPECT_EQ(Finger(1).coverageArea, coverage) << "replacements add no coverage";
  // The replaced press went to the extra-template buffer under its finger.
  EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[0], 1);
  EXPECT_EQ(gQuorvTemplateExtraBufInfor->quorvTemplateExtraInfor[0].templateExtra, 0x5c);
}

// A fixed slot that stored code 3 against the other fixed slot (it nearly
// repeats it) is replaced first, by condition 3, when it added less than
// the sample adds; a slot that stored code 3 only against itself or
// anything else does not count. The sample relates with code 1 to both.
// (Finger 0, the first finger, replaces like any other.) Then condition 5,
// in the same scene.
TEST_F(ReplacementTest, FixedSlotRepeatingAnotherFixedSlotIsReplacedFirst) {
  ST_SubTemplate *near = nullptr, *other = nullptr, *sample = nullptr;
  int v = 0;
  ASSERT_NO_FATAL_FAILURE(WeakScene(&near, &other, &sample, &v));
  ZqSetUpdateTemplateFarLevel(static_cast<uint8_t>(v + 9));
  ZqSetAlgMaxTplCnt(3);  // K = 2: slots 0 and 1 fixed, 2 rotating
  const struct {
    const char *what;
    int holder, against;  // holder stored code 3 against `against`
    int slot, mode;
  } cases[] = {
      {"slot 1 repeats slot 0", 1, 0, 1, 3},
      {"slot 0 repeats slot 1", 0, 1, 0, 3},
      {"slot 1 marked against itself", 1, 1, 0, 4},
      {"slot 1 marked against the rotating slot", 1, 2, 0, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LogLines().clear();
    Fill(0, {near, near, other}, 3);
    ST_QuorvEnrollTemplate &f = Finger(0);
    f.subtemplates[0].extendArea = 1;
    f.subtemplates[1].extendArea = 2;
    f.subtemplates[2].extendArea = 50;
    ZqSetCoinFlg(f.subtemplates[c.holder].coinFlg, static_cast<uint8_t>(c.against), 3);
    Offer(sample, 0);
    ASSERT_EQ(ZqTemplateUpdate(1, nullptr), 0);
    ASSERT_GT(int{gQuorvMachInfo.sampleExtendArea}, 4);
    EXPECT_EQ(gUpdateTemplateId, c.slot);
    EXPECT_EQ(int32_t{gQuorvMachInfo.updataMode}, c.mode);
    EXPECT_EQ(LoggedCondition(), c.mode);
  }
  // Nothing worth replacing: the sample goes to the extra-template buffer
  // under its finger, when that buffer is switched on.
  for (uint8_t extraOn : {1, 0}) {
    SCOPED_TRACE(::testing::Message() << "extra buffer " << int{extraOn});
    ZqSetTemplateExtraEn(extraOn);
    ZqClearExtraTempalteBuf(0);  // the replacements above put theirs there
    Fill(0, {near, near, other}, 3);
    for (int i = 0; i < 3; ++i) {
      Finger(0).subtemplates[i].extendArea = 100;
      Finger(0).subtemplates[i].templateArea = 100;
    }
    sample->templateExtra = 0x4d;
    Offer(sample, 0);
    EXPECT_EQ(ZqTemplateUpdate(1, nullptr), -1);
    EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[0], extraOn ? 0 : 255);
    if (extraOn) {
      EXPECT_EQ(gQuorvTemplateExtraBufInfor->quorvTemplateExtraInfor[0].templateExtra, 0x4d);
    }
  }
  // Condition 5: with no slot left by conditions 2 to 4, a fixed slot that
  // added no more than the sample adds (e, from the update just above) and
  // whose finger area is below the sample's (and below 100) is replaced,
  // the smallest area first; areas equal to the sample's leave the rotating
  // slot 2 to condition 6. Fixed slots that added exactly e are not taken
  // by condition 4 (more than 2 above).
  const uint8_t e = gQuorvMachInfo.sampleExtendArea;
  const uint8_t area = sample->templateArea;
  ASSERT_GT(e, 0);
  ASSERT_GE(area, 3);
  const struct {
    const char *what;
    uint8_t area0, area1;
    uint16_t extend0;
    int slot, mode;
  } byArea[] = {
      {"both below the sample's area: the smaller", static_cast<uint8_t>(area - 1),
       static_cast<uint8_t>(area - 2), e, 1, 5},
      {"equal areas: the lower index", static_cast<uint8_t>(area - 1), static_cast<uint8_t>(area - 1), e, 0,
       5},
      {"slot 0 added more than the sample", static_cast<uint8_t>(area - 2), static_cast<uint8_t>(area - 1),
       static_cast<uint16_t>(e + 1), 1, 5},
      {"areas equal to the sample's", area, area, e, 2, 6},
  };
  for (const auto &c : byArea) {
    SCOPED_TRACE(c.what);
    LogLines().clear();
    Fill(0, {near, near, other}, 3);
    ST_QuorvEnrollTemplate &f = Finger(0);
    f.subtemplates[0].extendArea = c.extend0;
    f.subtemplates[1].extendArea = e;
    f.subtemplates[2].extendArea = 50;
    f.subtemplates[0].templateArea = c.area0;
    f.subtemplates[1].templateArea = c.area1;
    Offer(sample, 0);
    ASSERT_EQ(ZqTemplateUpdate(1, nullptr), 0);
    EXPECT_EQ(int32_t{gQuorvMachInfo.sampleExtendArea}, e);
    EXPECT_EQ(gUpdateTemplateId, c.slot);
    EXPECT_EQ(int32_t{gQuorvMachInfo.updataMode}, c.mode);
    EXPECT_EQ(Logged("ZqTemplateUpdate...update success, condition 5: replace no usefull subtemplate, "
                     "finger_id[0]"),
              c.mode == 5);
    EXPECT_EQ(LoggedCondition(), c.mode);
  }
}

// Refreshing added areas re-compares a related pair without a stored
// transform: the earlier sub-template covers the later one only when it
// scores at least the verify level's score (7 at level 14, 8 at 15).
TEST_F(ReplacementTest, AddedAreaRefreshCountsAPairFromTheVerifyScore) {
  ST_SubTemplate *near = nullptr, *later = nullptr;
  ASSERT_NO_FATAL_FAILURE(PairScoringSeven(&near, &later));
  const uint32_t valid = ZqGetTemplateValidPixelNum(later);
  const struct {
    uint8_t level;
    bool covered;
  } cases[] = {{14, true}, {15, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int{c.level});
    Fill(3, {near, later}, 2);
    ST_SubTemplate &s1 = Finger(3).subtemplates[1];
    s1.rootIndex = 255;  // no root to cover it
    ZqSetCoinFlg(s1.coinFlg, 0, 1);
    ZqSetAlgFarLevel(c.level);
    ASSERT_EQ(ZqTemplateExtraAreaRefresh(3, 1), 0);
    if (c.covered) {
      EXPECT_LT(s1.extendArea, valid * 100 / (96 * 96) - 10);
    } else {
      EXPECT_EQ(s1.extendArea, valid * 100 / (96 * 96));
    }
  }
}

// A sample related at the update level is marked code 3 against a
// sub-template only when they share more than 80 % of the frame. On frames
// where 80 % is a whole number of pixels, exactly 80 % stays code 2. The
// sample is the sub-template's own press (identity transform) with valid
// pixels 0 .. shared - 1 only; the sub-template is valid everywhere.
// In the rows with a mate the two masks trade places (the sample is valid
// everywhere), and slot 1, another finger's press the sample does not
// relate to, sits in slot 0's group at the same place: a code-3 slot still
// lets its group cover the 1023 pixels it leaves, and nothing is added.
TEST_F(ReplacementTest, CodeThreeNeedsMoreThanEightyPercentOfTheFrame) {
  const fingers::MasterFinger m = Master(11);
  const struct {
    int32_t cols, rows;
    uint32_t shared;
    int code;
    bool mate = false;
  } cases[] = {
      {80, 64, 4096, 2}, {80, 64, 4097, 3}, {50, 50, 2000, 2}, {50, 50, 2001, 3},
      {96, 96, 7372, 2}, {96, 96, 7373, 3}, {80, 64, 4097, 3, true},
  };
  const int32_t cols = gSensorInfor.cols, rows = gSensorInfor.rows;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << ", " << c.shared << " shared");
    ST_SubTemplate *tpl = Keep(Press(m, 0, 0, 0));
    ST_SubTemplate *sample = Keep(Press(m, 0, 0, 0));
    for (uint32_t i = 0; i < tpl->maskBufSize * 8u; ++i)
      ZqPixBitMapSetBit(tpl->templatePixValid, i, c.mate ? i < c.shared : 1);
    for (uint32_t i = 0; i < sample->maskBufSize * 8u; ++i)
      ZqPixBitMapSetBit(sample->templatePixValid, i, c.mate || i < c.shared ? 1 : 0);
    if (c.mate) {
      ST_SubTemplate *stranger = Keep(Press(Master(12), 0, 0, 0));
      for (uint32_t i = 0; i < stranger->maskBufSize * 8u; ++i)
        ZqPixBitMapSetBit(stranger->templatePixValid, i, 1);
      Fill(5, {tpl, stranger}, 2);
      Finger(5).subtemplates[1].rootIndex = 0;
      Finger(5).subtemplates[1].rootHmatrix = ST_FullHMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    } else {
      Fill(5, {tpl}, 1);
    }
    Offer(sample, 5);
    gSensorInfor.cols = c.cols;
    gSensorInfor.rows = c.rows;
    const int ret = ZqTemplateUpdate(1, nullptr);
    gSensorInfor.cols = cols;
    gSensorInfor.rows = rows;
    ASSERT_EQ(ret, 0);
    const int added = c.mate ? 2 : 1;
    ASSERT_EQ(Finger(5).currentSubtemplatesNum, added + 1);
    EXPECT_EQ(ZqGetCoinFlg(Finger(5).subtemplates[added].coinFlg, 0), c.code);
    if (c.mate) {
      EXPECT_EQ(ZqGetCoinFlg(Finger(5).subtemplates[added].coinFlg, 1), 0);
      EXPECT_EQ(Finger(5).subtemplates[added].extendArea, 0);
    }
  }
}

// The added area is the share of the sample's pixels nothing covers. A
// group member the sample did not relate to covers it once, through the
// first related member of its group; a related member covers it only
// through its own transform. The members' links disagree on purpose (slot
// 1 claims a half turn from its root), so a second way through the group
// would cover the sample's other half. The sample and the related slots
// are one press (identity), the sample valid everywhere, the slots only in
// the top 10 rows or the left 48 columns: covered are 960 + 4608 - 480 =
// 5088 of 9216 px, and the rest, 44.8 %, rounds to 45. A slot valid in
// its top 84 rows leaves 1152 px, exactly 12.5 %, which rounds to 13.
// When slot 0 keeps only 30 keypoints of its second group it still relates
// but scores below slot 1, whose half-turn link then roots the sample; the
// unrelated root is still reached through slot 0 (identity), covering the
// left half slot 0 already covers, not the right half the half turn would.
// A slot 0 keeping only n keypoints of its first group and none of its
// second scores n (identity): at update level 16 a 6 both ways relates
// with code 1 and covers the unrelated slot 1 through the group (slot 1's
// top 10 rows, half-turned, are the sample's bottom 10: 960 + 480 + 480 =
// 5568 px covered, 39.6 % left, 40); a 5 relates nothing and reaches no
// member, so only slot 2's left half covers the sample (50). With slot 0
// (the root) scoring 5, slot 1 reaches slot 2 through the root: slot 1's
// half turn, then back from the root along slot 2's 20-column shift, so
// sample pixel (x, y) lies at (115 - x, 95 - y) in slot 2. Slot 2 valid in
// its top 84 rows then covers columns 20..95 of rows 12..95 (6384 px) and
// slot 1 the top 10 rows: 1872 px, 20.3 %, stay new (the half turn alone
// would leave 2 %, the shift alone 29 %). With slot 1's window 8 columns
// further right, sample pixel (x, y) lies at (x - 8, y) in slot 1, so at
// (123 - x, 95 - y) in slot 2: slot 2 covers columns 28..95 of rows 12..95
// (5712 px), slot 1 columns 8..95 of the top 10 rows (880 px): 2624 px,
// 28.5 %, stay new (turning first and moving by the 8 columns after would
// leave 13.9 %).
TEST_F(ReplacementTest, AddedAreaCountsEachPixelOnceThroughTheFirstRelatedGroupMember) {
  const fingers::MasterFinger m = Master(11);
  enum Valid { kTop, kLeft, kTop84 };
  const ST_FullHMatrix id{1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const ST_FullHMatrix halfTurn{-1, 0, 95, 0, -1, 95, 0, 0, 1, 3.1415927f};
  const ST_FullHMatrix stale{1, 0, -20, 0, 1, 0, 0, 0, 1, 0};
  const struct {
    const char *what;
    Valid valid[3];
    int stranger;  // the slot holding another finger's press the sample does not relate to (-1: none)
    int count;
    int added;
    uint16_t root = 0;  // the group's root
    int keep0 = 0;      // keypoints of its second group slot 0 keeps (0: all)
    int score0 = 0;     // keypoints of its first group slot 0 keeps, none of its second (0: all)
    bool shift2 = false;  // slot 2 linked to the root by the 20-column shift
    double right1 = 0;    // columns slot 1's window lies right of the sample's
  } cases[] = {
      {"slot 1 related, linked by a half turn", {kTop, kLeft, kTop}, -1, 2, 45},
      {"slot 2 unrelated, reached from slot 0 and from slot 1", {kTop, kTop, kLeft}, 2, 3, 45},
      {"one slot leaving 12.5 %", {kTop84, kTop, kTop}, -1, 1, 13},
      {"slot 2 the unrelated root after its members", {kTop, kTop, kLeft}, 2, 3, 45, 2},
      {"slot 2 the unrelated root, slot 0 related but slot 1 the best", {kLeft, kTop, kLeft}, 2, 3,
       45, 2, 30},
      {"slot 0 scoring 6, code 1, reaches unrelated slot 1", {kLeft, kTop, kTop}, 1, 3, 40, 0, 0, 6},
      {"slot 0 scoring 5 relates nothing, reaches no member", {kLeft, kTop, kLeft}, 1, 3, 50, 0, 0, 5},
      {"slot 0 the unrelated root, slot 1 reaches unrelated slot 2 through it",
       {kTop, kTop, kTop84}, 2, 3, 20, 0, 0, 5, true},
      {"as above, slot 1's window 8 columns right", {kTop, kTop, kTop84}, 2, 3, 28, 0, 0, 5, true, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ST_SubTemplate *> slots;
    for (int i = 0; i < c.count; ++i) {
      ST_SubTemplate *t = Keep(Press(i == c.stranger ? Master(12) : m, 0, i == 1 ? c.right1 : 0, 0));
      for (uint32_t k = 0; k < t->maskBufSize * 8u; ++k) {
        const uint32_t row = k / 96, col = k % 96;
        const bool valid = c.valid[i] == kTop ? row < 10 : c.valid[i] == kLeft ? col < 48 : row < 84;
        ZqPixBitMapSetBit(t->templatePixValid, k, valid);
      }
      slots.push_back(t);
    }
    ST_SubTemplate *sample = Keep(Press(m, 0, 0, 0));
    for (uint32_t k = 0; k < sample->maskBufSize * 8u; ++k) ZqPixBitMapSetBit(sample->templatePixValid, k, 1);
    Fill(5, slots, c.count);
    for (int i = 0; i < c.count; ++i) {
      Finger(5).subtemplates[i].rootIndex = c.root;
      // A root's own link is never read: a stale one (20 columns) that would
      // cover 28 of slot 2's columns instead of 48 changes nothing.
      Finger(5).subtemplates[i].rootHmatrix =
          (i == c.root && i != 0) || (i == 2 && c.shift2) ? stale : i == 1 ? halfTurn : id;
    }
    if (c.keep0 != 0) Finger(5).subtemplates[0].nFeatureNum[1] = static_cast<uint8_t>(c.keep0);
    if (c.score0 != 0) {
      Finger(5).subtemplates[0].nFeatureNum[0] = static_cast<uint8_t>(c.score0);
      Finger(5).subtemplates[0].nFeatureNum[1] = 0;
    }
    Offer(sample, 5);
    ASSERT_EQ(ZqTemplateUpdate(1, nullptr), 0);
    ASSERT_EQ(Finger(5).currentSubtemplatesNum, c.count + 1);
    const ST_SubTemplate &added = Finger(5).subtemplates[c.count];
    for (int i = 0; i < c.count; ++i) {
      const int code = ZqGetCoinFlg(added.coinFlg, static_cast<uint8_t>(i));
      if (i == 0 && c.score0 != 0) {
        EXPECT_EQ(code, c.score0 >= 6 ? 1 : 0);
      } else {
        EXPECT_EQ(code >= 2, i != c.stranger) << i;
      }

      EXPECT_EQ(Finger(5).subtemplates[i].rootIndex, c.root) << "one group: nothing moves";
    }
    EXPECT_EQ(added.rootIndex, c.root);
    EXPECT_EQ(added.extendArea, c.added);
  }
}

// A comparison that fails (slot 0 claims more keypoints than its buffer
// holds) counts as a score of 0: at update level 9 (update score 1, the
// level below 0) that still relates with code 1, no more; at level 16 it
// relates nothing. Slot 1 is the sample's own press.
TEST_F(ReplacementTest, AFailedComparisonCountsAsScoreZero) {
  const fingers::MasterFinger m = Master(13);
  ST_SubTemplate *press = Keep(Press(m, 0, 0, 0));
  const struct {
    uint8_t level;
    int code;
  } cases[] = {{9, 1}, {16, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int{c.level});
    Fill(6, {press}, 2);
    ST_SubTemplate &broken = Finger(6).subtemplates[0];
    const uint16_t keypoints = broken.nFeatureNum[0];
    broken.nFeatureNum[0] = static_cast<uint16_t>(broken.featBufSize);
    ST_FullHMatrix H{};
    ASSERT_LT(ZqVerifySubTemplate(press, 0, 6, &H, 0, 1), 0);
    ZqSetUpdateTemplateFarLevel(c.level);
    Offer(press, 6);
    const int ret = ZqTemplateUpdate(1, nullptr);
    broken.nFeatureNum[0] = keypoints;
    ASSERT_EQ(ret, 0);
    ASSERT_EQ(Finger(6).currentSubtemplatesNum, 3);
    EXPECT_EQ(ZqGetCoinFlg(Finger(6).subtemplates[2].coinFlg, 0), c.code);
    EXPECT_GE(ZqGetCoinFlg(Finger(6).subtemplates[2].coinFlg, 1), 2);
  }
}

// The best match is the highest score at the update level above 0. Under
// the full-homography comparison eight inliers on a hull of 99 px score
// exactly 1; under the rigid one four keypoints in common score 0 (masks
// over half the sensor: code 2, not 3). At update level 9 (update score 1)
// the 1 is the best match and the sample joins slot 0's group; at level 8
// (update score 0) the 0 relates as well but is no best match, and the
// sample is a root of its own. At level 10 the 1 reaches the level below
// (code 1); at level 11 it reaches only two levels below, which needs a
// reverse score as well, and a forward 1 earns no reverse comparison:
// nothing relates. Both slots hold the template.
TEST_F(ReplacementTest, AScoreOfOneAtEachLevelEdgeAndAScoreOfZero) {
  zq_test::IdentityScene one(zq_test::Hull99Points(), 48);
  zq_test::IdentityScene zero({{10, 10}, {40, 12}, {20, 50}, {60, 70}}, 48);
  const struct {
    const char *what;
    zq_test::IdentityScene *scene;
    uint8_t fullHomography, level;
    int score, ret, code, root;
  } cases[] = {
      {"score 1 at update score 1", &one, 1, 9, 1, 0, 2, 0},
      {"score 0 at update score 0", &zero, 0, 8, 0, 0, 2, 2},
      {"score 1 at update score 2", &one, 1, 10, 1, 0, 1, 2},
      {"score 1 at update score 3", &one, 1, 11, 1, -2, 0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gSensorInfor.fullHomography = c.fullHomography;
    ST_FullHMatrix H{};
    ASSERT_EQ(ZqVerifyTwoTemplate(&c.scene->sample, &c.scene->tpl, &H, 0, 1), c.score);
    ZqSetUpdateTemplateFarLevel(c.level);
    Fill(2, {&c.scene->tpl}, 2);
    Offer(&c.scene->sample, 2);
    ASSERT_EQ(ZqTemplateUpdate(1, nullptr), c.ret);
    if (c.ret != 0) {
      EXPECT_EQ(Finger(2).currentSubtemplatesNum, 2);
      continue;
    }
    ASSERT_EQ(Finger(2).currentSubtemplatesNum, 3);
    const ST_SubTemplate &added = Finger(2).subtemplates[2];
    EXPECT_EQ(ZqGetCoinFlg(added.coinFlg, 0), c.code);
    EXPECT_EQ(ZqGetCoinFlg(added.coinFlg, 1), c.code);
    EXPECT_EQ(added.rootIndex, c.root);
  }
}

TEST_F(ReplacementTest, ModeTwoSkipsAWeakUpdateUnlessUpdatesOrMatchesHaveBeenSucceeding) {
  gSensorInfor.algoMode = 2;
  const fingers::MasterFinger m = Master(17);
  ST_SubTemplate *near = Keep(Press(m, 0, 0, 0));
  int v = 0;
  ST_SubTemplate *sample = WeakPress(m, near, &v);
  ASSERT_NE(sample, nullptr) << "no press with a weak score";
  ASSERT_GE(v, 2);
  // The update score v - margin: the sample qualifies (code 2), and with a
  // margin of 1 its best score v is at most that score + 1. The run of
  // successful updates (kept only with adjustMatchEn) counts up to 255 and
  // restarts at 0 after anything but a success.
  const struct {
    uint8_t algoMode, adjust, updates, matches;
    int margin;
    int ret;
    uint8_t updatesAfter;
    bool stranger;  // another finger's press, scoring 0
  } cases[] = {
      {2, 1, 0, 2, 1, -2, 0, false},  {2, 1, 1, 0, 1, 0, 2, false},    {2, 1, 0, 3, 1, 0, 1, false},
      {1, 1, 0, 0, 1, 0, 1, false},   {2, 0, 0, 0, 1, 0, 0, false},    {2, 1, 0, 2, 1, -2, 0, true},
      {2, 1, 0, 2, 2, 0, 1, false},   {1, 1, 254, 0, 1, 0, 255, false}, {1, 1, 255, 0, 1, 0, 255, false},
      {2, 0, 9, 0, 1, 0, 9, false},
  };
  ST_SubTemplate *stranger = Keep(Press(Master(18), 0, 0, 0));
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.algoMode) << " adjust " << int(c.adjust)
                                    << " updates " << int(c.updates) << " matches " << int(c.matches)
                                    << " margin " << c.margin << (c.stranger ? " stranger" : ""));
    LogLines().clear();
    ZqSetUpdateTemplateFarLevel(static_cast<uint8_t>(v + 8 - c.margin));
    Fill(2, {near}, 1);
    gSensorInfor.algoMode = c.algoMode;
    gSensorInfor.adjustMatchEn = c.adjust;
    gAutoMatchLevel.continueSucessUpdateNum = c.updates;
    gAutoMatchLevel.continueSucessMatchNum = c.matches;
    Offer(c.stranger ? stranger : sample, 2);
    uint32_t updated = 77;
    EXPECT_EQ(ZqTemplateUpdate(1, &updated), c.ret);
    EXPECT_EQ(Finger(2).currentSubtemplatesNum, c.ret == 0 ? 2 : 1);
    EXPECT_EQ(gAutoMatchLevel.continueSucessUpdateNum, c.updatesAfter);
    if (c.ret == -2) {
      EXPECT_EQ(updated, 77u) << "decided before the relations";
      char line[256];
      snprintf(line, sizeof line,
               "ZqTemplateUpdate...NO need update, ucMaxMatchPointNum( = %d) <= updateFarLevel + 1( = %d), "
               "continueSucessUpdateNum( = 0) < 1, continueSucessMatchNum( = 2) < 3",
               c.stranger ? 0 : v, v);
      EXPECT_TRUE(Logged(line));
    }
  }
}

// Where a relation's score sits against the update level's scores
// decides its code. The update score of level L is L - 8 (from level 9 to
// the top level, 28: 20); at level 1 it is 0, with no level below, so any
// score relates with code 2.
// Pair "5/7" scores 5 forward and 7 reverse: the reverse comparison runs
// from a forward 5 on, below the update score, and its 7 counts; a forward
// 4 (only the full-homography comparison scores one here) earns none. Pair
// "6/6" scores 6 both ways: two levels below, both scores together still
// relate it, while "6/5", 5 the other way, is one short. (The scores are
// those at the rows' levels.) The sample is offered to two copies of the
// same press (each its own root): one relation of code 1 alone would not
// qualify. A refused update names no updated slot. A code-2 relation of
// score 8 or more moves the other copy's group under the sample's root (the
// other copy is the same press: the way there is the identity); at 7 the
// other copy stays its own root.
TEST_F(ReplacementTest, ScoresAtEachLevelEdgeDecideTheCodes) {
  struct Pair {
    int master, press;
    double dx, dy;
    int forward, reverse;
    bool fullHomography = false;  // scored by the full-homography comparison
  };
  const Pair fiveSeven{21, 22, 50, 44, 5, 7}, sixSix{21, 24, 64, 0, 6, 6}, sixFive{21, 22, 62, 10, 6, 5},
             sixEight{21, 23, 62, 10, 6, 8},
             zeroEight{21, 22, 60, 30, 0, 8}, nineteen{21, 23, 32, 20, 19, 19},
             nineteenTwenty{21, 24, 44, 0, 19, 20}, fourEightFull{21, 22, 50, 10, 4, 8, true};
  const struct {
    const char *what;
    const Pair *pair;
    uint8_t level;
    uint8_t algoMode;
    int ret, code, root, copyRoot;
  } cases[] = {
      {"reverse 7 at update score 7: code 2, the lower index wins the tie", &fiveSeven, 15, 1, 0, 2, 0, 1},
      {"level 1, update score 0, no level below: forward 5 alone is code 2", &fiveSeven, 1, 1, 0, 2, 0, 1},
      {"top level 28, update score 20: 19 both ways is code 1", &nineteen, 28, 1, 0, 1, 2, 1},
      {"top level 28: forward 19, reverse 20 is code 2", &nineteenTwenty, 28, 1, 0, 2, 0, 0},
      {"full homography, forward 4: no reverse comparison, its 8 does not count", &fourEightFull, 16, 1, -2, 0,
       -1, 1},
      {"reverse 8 at update score 8: code 2, the copy joins root 0", &sixEight, 16, 1, 0, 2, 0, 0},
      {"update score 8, level below 7: code 1", &fiveSeven, 16, 1, 0, 1, 2, 1},
      {"forward 0: no reverse comparison, its 8 does not count", &zeroEight, 16, 1, -2, 0, -1, 1},
      {"level below 8, forward 5 short of 6: nothing", &fiveSeven, 17, 1, -2, 0, -1, 1},
      {"two below is 6, both ways 6: code 1", &sixSix, 16, 1, 0, 1, 2, 1},
      {"two below is 7: nothing", &sixSix, 17, 1, -2, 0, -1, 1},
      {"two below is 6, reverse 5: nothing", &sixFive, 16, 1, -2, 0, -1, 1},
      {"mode 2, forward 5 at update score 5: no reverse, 5 <= 5 + 1 is weak", &fiveSeven, 13, 2, -2, 0, -1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fingers::MasterFinger m = Master(c.pair->master);
    ST_SubTemplate *near = Keep(Press(m, 0, 0, 0));
    ST_SubTemplate *sample = Keep(Press(m, c.pair->press, c.pair->dx, c.pair->dy, 0.1));
    gSensorInfor.algoMode = c.algoMode;
    gSensorInfor.fullHomography = c.pair->fullHomography ? 1 : 0;
    ST_FullHMatrix H{};
    ASSERT_EQ(ZqVerifyTwoTemplate(sample, near, &H, 0, 1), c.pair->forward);
    ASSERT_EQ(ZqVerifyTwoTemplate(near, sample, &H, 0, 1), c.pair->reverse);
    Fill(3, {near}, 2);
    ZqSetUpdateTemplateFarLevel(c.level);
    gSensorInfor.adjustMatchEn = 1;
    gAutoMatchLevel.raisedUpdateLevel = c.level;
    gAutoMatchLevel.continueSucessUpdateNum = 0;
    gAutoMatchLevel.continueSucessMatchNum = 0;
    Offer(sample, 3);
    uint32_t updated = 77;
    ASSERT_EQ(ZqTemplateUpdate(1, &updated), c.ret);
    if (c.ret != 0) {
      EXPECT_EQ(updated, 77u);
      EXPECT_EQ(gUpdateTemplateId, 255);
      EXPECT_EQ(Finger(3).currentSubtemplatesNum, 2);
      continue;
    }
    EXPECT_EQ(updated, 3u);
    ASSERT_EQ(Finger(3).currentSubtemplatesNum, 3);
    const ST_SubTemplate &added = Finger(3).subtemplates[2];
    EXPECT_EQ(ZqGetCoinFlg(added.coinFlg, 0), c.code);
    EXPECT_EQ(ZqGetCoinFlg(added.coinFlg, 1), c.code);
    // Every relation keeps its way to the slot: the 0.1 rad move.
    for (int i = 0; i < 2; ++i) {
      ST_FullHMatrix toSlot{};
      ZqGetFullHmatrix(&toSlot, &added.simpleHmatrix[i]);
      EXPECT_NEAR(std::fabs(std::atan2(toSlot.a10, toSlot.a00)), 0.1, 0.05) << "slot " << i;
    }
    EXPECT_EQ(added.rootIndex, c.root);
    const ST_SubTemplate &copy = Finger(3).subtemplates[1];
    EXPECT_EQ(copy.rootIndex, c.copyRoot);
    if (c.copyRoot == 0) {
      EXPECT_NEAR(copy.rootHmatrix.a00, 1.0, 0.01);
      EXPECT_NEAR(copy.rootHmatrix.a10, 0.0, 0.01);
      EXPECT_NEAR(copy.rootHmatrix.a02, 0.0, 0.5);
      EXPECT_NEAR(copy.rootHmatrix.a12, 0.0, 0.5);
    }
    if (c.root != 2) {
      // The way to the root is the rigid move of the 0.1 rad press.
      const ST_FullHMatrix &T = added.rootHmatrix;
      EXPECT_NEAR(T.a00 * T.a00 + T.a10 * T.a10, 1.0, 0.02);
      EXPECT_NEAR(std::fabs(std::atan2(T.a10, T.a00)), 0.1, 0.05);
    }
  }
}

}  // namespace
