// Identification against the enrolled store: presses of synthetic fingers
// extracted by the library's own front end, enrolled or placed in the
// store, then searched at the driver's configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fingers/synth_fingers.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqEnrollByTemplate.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqTplData.h"
#include "src/ZqAlg/ZqTplLoader.h"
#include "src/ZqAlg/ZqVerifyByTemplate.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqAlgMode.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"
#include "src/quorv_base/quorv_host_callbacks.h"
#include "zq_alg_state.h"
#include "zq_timing.h"
#include "zq_press_fixture.h"
#include "zq_synth_keypoints.h"

namespace {

using zq_test::Crop;
using zq_test::MotionError;
using zq_test::Press;

fingers::MasterFinger Master(int finger) { return zq_test::PressMaster(finger); }

using VerifyByTemplateTest = zq_test::VerifyStoreTest;

TEST_F(VerifyByTemplateTest, NullArgumentsAreRefusedAfterTheKeptResultsAreCleared) {
  const fingers::MasterFinger m = Master(0);
  Crop p = Press(m, 0, 0, 0);
  uint16_t fid = 7;
  int16_t upd = 1;
  ST_FullHMatrix H{};
  struct Case {
    const char *what;
    const ST_SubTemplate *sample;
    uint16_t *fid;
    int16_t *upd;
    ST_FullHMatrix *H;
  };
  const Case cases[] = {{"sample", nullptr, &fid, &upd, &H},
                        {"finger id", p.sample.get(), nullptr, &upd, &H},
                        {"update flag", p.sample.get(), &fid, nullptr, &H},
                        {"transform", p.sample.get(), &fid, &upd, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gVerifyScores = 9;
    gVerifyScore = 18;
    gVerifyFingerId = 3;
    gVerifyTemplateId = 4;
    gNumRefusedByClassifier = 2;
    gMulCheckFar = 1;
    gForeignBodyCutCnt = 5;
    gQuorvMachInfo.fingerId = 4;
    gQuorvMachInfo.matchScore = 12;
    gLastMatchScore = 12;
    SaveMachScore(14);
    std::memset(&gMatchHmatrix, 0x3F, sizeof gMatchHmatrix);  // an earlier match's transform
    gQuorvMatchPriority->fingerRingPos = 7;
    EXPECT_EQ(ZqVerifyByTemplate(c.sample, c.fid, c.upd, c.H, 0), -1);
    const ST_FullHMatrix none{};
    EXPECT_EQ(std::memcmp(&gMatchHmatrix, &none, sizeof none), 0);
    EXPECT_EQ(gVerifyScores, 0);
    EXPECT_EQ(gVerifyScore, 0);
    EXPECT_EQ(GetMachScore(), 0);
    EXPECT_EQ(gLastMatchScore, 0);
    EXPECT_EQ(gVerifyFingerId, 255);
    EXPECT_EQ(gVerifyTemplateId, 255);
    EXPECT_EQ(gNumRefusedByClassifier + gMulCheckFar + gForeignBodyCutCnt, 0);
    EXPECT_EQ(+gQuorvMachInfo.fingerId, 255);
    EXPECT_EQ(+gQuorvMachInfo.matchScore, 0);
    EXPECT_EQ(fid, 7);  // outputs untouched
    EXPECT_EQ(upd, 1);
    EXPECT_EQ(gQuorvMatchPriority->fingerRingPos, 7u);  // history untouched
  }
}

TEST_F(VerifyByTemplateTest, EmptyStoreComparesNothingAndKeepsTheSampleForTheBuffer) {
  const fingers::MasterFinger m = Master(1);
  Crop p = Press(m, 0, 0, 0);
  // Levels 0 to 3 ask for a score of 0, which the empty search reaches.
  const struct {
    uint8_t level;
    int expected;
  } cases[] = {{14, -1}, {4, -1}, {3, -7}, {0, -7}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << +c.level);
    ZqSetAlgFarLevel(c.level);
    gMatchInfoTwo.ransacNum = 77;  // any comparison clears the pair record
    gMatchInfoTwoDebug.ransacNum = 66;  // the saved pair of an earlier search is not kept
    gQuorvTempalteBufInfor->bufVerifyState = 9;
    gQuorvTempalteBufInfor->bufUpdateState = 9;
    gQuorvTempalteBufInfor->bufVerifyFingerId = 4;
    // Marks of an earlier match in the update record.
    uint8_t *marks = gQuorvTempupdateInfor->updateVerifyTemplate.coinFlg;
    std::memset(marks, 0x55, ZQ_COIN_FLG_BYTES);
    p.sample->templateArea = 61;
    p.sample->templateCond = 44;
    const Outcome o = Identify(p.sample.get());
    EXPECT_EQ(o.ret, c.expected);
    EXPECT_EQ(o.fid, 255);
    EXPECT_EQ(o.upd, 0);
    EXPECT_EQ(+gMatchInfoTwo.ransacNum, 77);
    EXPECT_EQ(gQuorvTempupdateInfor->updateFingerId, 255);
    int marked = 0;
    for (int i = 0; i < 96; ++i) marked += ZqGetCoinFlg(marks, static_cast<uint8_t>(i)) != 0;
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(gQuorvTempalteBufInfor->bufVerifyState, 0);
    EXPECT_EQ(gQuorvTempalteBufInfor->bufUpdateState, 0);
    EXPECT_EQ(gQuorvTempalteBufInfor->bufVerifyFingerId, 255);
    EXPECT_EQ(+gMatchInfoTwoDebug.ransacNum, 0);
    const ST_SubTemplate &kept = gQuorvTempalteBufInfor->bufSample;
    ASSERT_EQ(kept.featBufSize, p.sample->featBufSize);
    EXPECT_EQ(std::memcmp(kept.pTemplateFeature, p.sample->pTemplateFeature, kept.featBufSize), 0);
    // The report carries the sample's quality bytes and the threshold.
    EXPECT_EQ(+gQuorvMachInfo.quality, 80);
    EXPECT_EQ(+gQuorvMachInfo.area, 61);
    EXPECT_EQ(+gQuorvMachInfo.cond, 44);
    EXPECT_EQ(+gQuorvMachInfo.extraQuality, 3);
    EXPECT_EQ(+gQuorvMachInfo.matchScoreThr, gMatchScores[c.level]);
    EXPECT_EQ(+gMatchInfoTwoDebug.sampleQuality, 80);
  }
}

TEST_F(VerifyByTemplateTest, OnlyTheFirstIdentificationOfTheProcessResetsTheHistory) {
  const fingers::MasterFinger m = Master(1);
  Crop p = Press(m, 0, 0, 0);
  ST_QuorvMatchPriority &h = *gQuorvMatchPriority;
  const auto plant = [&h] {
    h.fingerRing[0] = 1;
    h.fingerRingPos = 7;
    h.subTempRing[4][2] = 3;
    h.subTempRingPos[4] = 5;
  };
  plant();
  Identify(p.sample.get());
  EXPECT_EQ(h.fingerRing[0], ZQ_RING_EMPTY);
  EXPECT_EQ(h.fingerRingPos, 0u);
  EXPECT_EQ(h.subTempRing[4][2], ZQ_RING_EMPTY);
  EXPECT_EQ(h.subTempRingPos[4], 0u);
  plant();
  Identify(p.sample.get());
  // Finger 1 is not valid: its entry is erased; the rest stays.
  EXPECT_EQ(h.fingerRing[0], 255u);
  EXPECT_EQ(h.fingerRingPos, 7u);
  EXPECT_EQ(h.subTempRing[4][2], 3u);
  EXPECT_EQ(h.subTempRingPos[4], 5u);
}

// Five fingers, eight crops each, enrolled; held-out presses identified.
TEST_F(VerifyByTemplateTest, HeldOutPressFindsItsFingerAndImpostorsFindNone) {
  struct Offset {
    double dx, dy;
  };
  const Offset grid[8] = {{-18, -18}, {0, -18}, {18, -18}, {-18, 0},
                          {0, 0},     {18, 0},  {-18, 18}, {0, 18}};
  std::vector<std::vector<Crop>> crops(5);
  for (int f = 0; f < 5; ++f) {
    const fingers::MasterFinger m = Master(f);
    for (int i = 0; i < 8; ++i) crops[f].push_back(Press(m, i, grid[i].dx, grid[i].dy));
    Enroll(f, crops[f]);
  }
  const int T = gMatchScores[14];

  // A held-out press of finger 3, moved and turned.
  const fingers::MasterFinger m3 = Master(3);
  Crop probe = Press(m3, 20, 10, 12, 0.12);
  Outcome o = Identify(probe.sample.get());
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 3);
  EXPECT_EQ(o.upd, 1);
  EXPECT_GE(gVerifyScores, T);
  EXPECT_EQ(gVerifyFingerId, 3);
  const int best = gVerifyTemplateId;
  ASSERT_TRUE(best >= 0 && best < 8) << best;
  EXPECT_LT(MotionError(o.H, probe, crops[3][best]), 2.0);
  EXPECT_EQ(std::memcmp(&o.H, &gMatchHmatrix, sizeof o.H), 0);
  EXPECT_EQ(gVerifyScore, 2 * gVerifyScores);

  // The update record holds the sample, marked against every sub-template
  // tried before the match (the order is 0..7 without history).
  const ST_QuorvTempupdateInfor &rec = *gQuorvTempupdateInfor;
  EXPECT_EQ(rec.updateFingerId, 3);
  EXPECT_EQ(rec.updateFlag, 1);
  EXPECT_EQ(rec.updateTag, gVerifyScores);
  ASSERT_EQ(rec.updateVerifyTemplate.featBufSize, probe.sample->featBufSize);
  EXPECT_EQ(std::memcmp(rec.updateVerifyTemplate.pTemplateFeature, probe.sample->pTemplateFeature,
                        probe.sample->featBufSize),
            0);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ZqGetCoinFlg(rec.updateVerifyTemplate.coinFlg, static_cast<uint8_t>(i)),
              i < best ? 1 : 0)
        << i;
  EXPECT_EQ(gQuorvTempalteBufInfor->bufVerifyState, 1);
  EXPECT_EQ(gQuorvTempalteBufInfor->bufVerifyFingerId, 3);

  // The history learned the match; the report lists finger 3's order.
  const ST_QuorvMatchPriority &h = *gQuorvMatchPriority;
  EXPECT_EQ(h.fingerRing[0], 3u);
  EXPECT_EQ(h.fingerRingPos, 1u);
  EXPECT_EQ(h.subTempRing[3][0], static_cast<uint32_t>(best));
  EXPECT_EQ(h.subTempRingPos[3], 1u);
  std::string report = Report();
  EXPECT_NE(report.find("fingerId = 3, matchIndex = " + std::to_string(best) + ", matchExtra = 0"),
            std::string::npos)
      << report;
  EXPECT_NE(
      report.find("subTempNum = 8\nsubTempIndex = 0-0, 1-0, 2-0, 3-0, 4-0, 5-0, 6-0, 7-0, \n"),
      std::string::npos)
      << report;

  // Another press of finger 3: the learned sub-template leads the order.
  Crop again = Press(m3, 21, -8, 6, -0.08);
  o = Identify(again.sample.get());
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 3);
  report = Report();
  EXPECT_NE(report.find("subTempIndex = " + std::to_string(best) + "-1, "), std::string::npos)
      << report;

  // Presses of masters that were never enrolled.
  for (int stranger = 5; stranger < 8; ++stranger) {
    SCOPED_TRACE(testing::Message() << "master " << stranger);
    const fingers::MasterFinger ms = Master(stranger);
    Crop imp = Press(ms, 3, 6, -6, 0.05);
    o = Identify(imp.sample.get());
    EXPECT_LT(o.ret, 0);
    EXPECT_EQ(o.fid, 255);
    EXPECT_EQ(o.upd, 0);
    EXPECT_LT(gVerifyScores, T);
    EXPECT_EQ(gQuorvTempupdateInfor->updateFingerId, 255);
    EXPECT_EQ(gQuorvTempupdateInfor->updateFlag, 0);
  }
  // The failures taught the history nothing.
  EXPECT_EQ(h.fingerRingPos, 2u);
}

// Two fingers holding presses of one master: the earlier finger in the
// search order wins, whatever the later one would score.
TEST_F(VerifyByTemplateTest, ThresholdIsInclusiveAndTheEarlierFingerWinsATie) {
  const fingers::MasterFinger m = Master(2);
  Crop probe = Press(m, 0, 0, 0);
  Crop moved = Press(m, 1, 44, -30, 0.3);  // a weak genuine match
  ZqSetForeignBodyTest(0);
  ST_FullHMatrix h{};
  const int weak = ZqVerifyTwoTemplate(probe.sample.get(), moved.sample.get(), &h, 1, 0);
  const int same = ZqVerifyTwoTemplate(probe.sample.get(), probe.sample.get(), &h, 1, 0);
  ASSERT_GE(weak, gMatchScores[14]);
  ASSERT_GT(same, weak);
  Place(2, {moved.sample.get()});
  Place(6, {probe.sample.get()});

  Outcome o = Identify(probe.sample.get());
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 2);
  EXPECT_EQ(gVerifyScores, weak);

  // Finger 6 has the longer history now: it is searched first.
  ST_QuorvMatchPriority &hist = *gQuorvMatchPriority;
  hist.fingerRing[10] = 6;
  hist.fingerRing[11] = 6;
  o = Identify(probe.sample.get());
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 6);
  EXPECT_EQ(gVerifyScores, same);

  // The level whose threshold is exactly the weak score accepts it; one
  // above rejects (the reverse comparison cannot lift it there either).
  ZqDelTpl(6);
  int level = -1;
  for (int l = 0; l < ZQ_FAR_LEVEL_COUNT; ++l)
    if (gMatchScores[l] == weak) level = l;
  ASSERT_GE(level, 0);
  ASSERT_LT(level, ZQ_FAR_LEVEL_COUNT - 1);
  ZqSetAlgFarLevel(static_cast<uint8_t>(level));
  ASSERT_EQ(ZqVerifyTwoTemplate(probe.sample.get(), moved.sample.get(), &h, 1, 0), weak);
  o = Identify(probe.sample.get());
  EXPECT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 2);
  EXPECT_EQ(gVerifyScores, weak);
  ZqSetAlgFarLevel(static_cast<uint8_t>(level + 1));
  const int forward = ZqVerifyTwoTemplate(probe.sample.get(), moved.sample.get(), &h, 1, 0);
  const int reverse = ZqVerifyTwoTemplate(moved.sample.get(), probe.sample.get(), &h, 1, 0);
  ASSERT_LT(std::max(forward, reverse), gMatchScores[level + 1]);
  o = Identify(probe.sample.get());
  EXPECT_EQ(o.ret, -1);
  EXPECT_EQ(o.fid, 255);
  EXPECT_EQ(gVerifyScores, std::max(forward, reverse));
}

// Every finger's first-ranked sub-template is tried before any finger's
// second: finger 0 holds a stranger first and press A second, finger 1
// holds press B. Both presses match the probe, but finger 1's first rank
// comes before finger 0's second, so finger 1 is found and the update is
// prepared for it.
TEST_F(VerifyByTemplateTest, FirstRanksOfAllFingersComeBeforeAnySecondRank) {
  const fingers::MasterFinger m = Master(2), other = Master(6);
  Crop stranger = Press(other, 0, 0, 0);
  Crop pressA = Press(m, 0, 0, 0);
  Crop pressB = Press(m, 2, -8, 6, -0.1);
  Crop probe = Press(m, 1, 10, 8, 0.05);
  ST_FullHMatrix h{};
  ASSERT_GE(ZqVerifyTwoTemplate(probe.sample.get(), pressA.sample.get(), &h, 1, 0),
            gMatchScores[14]);
  ASSERT_GE(ZqVerifyTwoTemplate(probe.sample.get(), pressB.sample.get(), &h, 1, 0),
            gMatchScores[14]);
  Place(0, {stranger.sample.get(), pressA.sample.get()});
  Place(1, {pressB.sample.get()});

  const Outcome o = Identify(probe.sample.get());
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 1);
  EXPECT_EQ(o.upd, 1);
  EXPECT_EQ(gVerifyFingerId, 1);
  EXPECT_EQ(gVerifyTemplateId, 0);
  EXPECT_EQ(gQuorvTempupdateInfor->updateFingerId, 1);
  EXPECT_EQ(gQuorvMatchPriority->fingerRing[0], 1u);
}

TEST_F(VerifyByTemplateTest, FiftyMatchesWrapTheFingerRing) {
  const fingers::MasterFinger a = Master(3), b = Master(4);
  Crop tplA = Press(a, 0, 0, 0), tplB = Press(b, 0, 0, 0);
  Crop probeA = Press(a, 1, 10, 8, 0.05), probeB = Press(b, 1, -9, 10, -0.05);
  Place(1, {tplA.sample.get()});
  Place(8, {tplB.sample.get()});
  const ST_QuorvMatchPriority &h = *gQuorvMatchPriority;
  for (int i = 0; i < ZQ_FINGER_RING_SIZE; ++i) {
    const Outcome o = Identify(probeA.sample.get());
    ASSERT_EQ(o.ret, 0) << i;
    ASSERT_EQ(o.fid, 1) << i;
  }
  EXPECT_EQ(h.fingerRingPos, 0u);
  for (uint32_t e : h.fingerRing) EXPECT_EQ(e, 1u);
  EXPECT_EQ(h.subTempRingPos[1], 10u);  // 50 entries through a ring of 20
  for (uint32_t e : h.subTempRing[1]) EXPECT_EQ(e, 0u);

  const Outcome o = Identify(probeB.sample.get());
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 8);
  EXPECT_EQ(h.fingerRing[0], 8u);  // the oldest entry went first
  EXPECT_EQ(h.fingerRing[1], 1u);
  EXPECT_EQ(h.fingerRingPos, 1u);
}

// A history that names sub-templates a finger no longer holds must not
// hide the ones it holds.
TEST_F(VerifyByTemplateTest, StaleHistoryDoesNotHideAHeldSubTemplate) {
  const fingers::MasterFinger m = Master(0), other = Master(6);
  Crop foreign = Press(other, 0, 0, 0);
  Crop tpl = Press(m, 0, 0, 0);
  Crop probe = Press(m, 1, 12, 9, 0.1);
  // The first identification of the process resets the history: past it,
  // the planted history stays.
  ASSERT_EQ(Identify(foreign.sample.get()).ret, -1);
  Place(5, {foreign.sample.get(), tpl.sample.get()});
  for (uint32_t &e : gQuorvMatchPriority->subTempRing[5]) e = 90;
  const Outcome o = Identify(probe.sample.get());
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 5);
  EXPECT_EQ(gVerifyTemplateId, 1);
}

// A comparison that fails with an error scores nothing, even where the
// level asks for no score at all.
TEST_F(VerifyByTemplateTest, ComparisonErrorsAreNeverAccepted) {
  const fingers::MasterFinger m = Master(1);
  Crop tpl = Press(m, 0, 0, 0);
  Crop probe = Press(m, 1, 10, 10);
  Place(4, {tpl.sample.get()});
  ST_SubTemplate &broken = gEnrolledTemplate[4]->subtemplates[0];
  ZqSafeFree(broken.pTemplateFeature);
  broken.pTemplateFeature = nullptr;
  broken.featBufSize = 0;
  for (uint8_t level : {14, 0}) {
    SCOPED_TRACE(testing::Message() << "level " << +level);
    ZqSetAlgFarLevel(level);
    const Outcome o = Identify(probe.sample.get());
    EXPECT_EQ(o.ret, level == 0 ? -7 : -1);
    EXPECT_EQ(o.fid, 255);
    EXPECT_EQ(gVerifyFingerId, 255);
    EXPECT_EQ(gQuorvMatchPriority->fingerRingPos, 0u);
    EXPECT_EQ(gQuorvMatchPriority->fingerRing[0], ZQ_RING_EMPTY);
  }
}

}  // namespace

namespace {

// What an identification produced, to compare bit for bit.
struct Result {
  int ret;
  uint16_t fid;
  int16_t upd;
  int32_t score, sub;
  ST_FullHMatrix H;
  ST_QuorvMachInfo report;
};

Result IdentifyFresh(const ST_SubTemplate *probe) {
  ZqResetMatchPriority(gQuorvMatchPriority);  // the same history every time
  Result r{};
  r.ret = ZqVerifyByTemplate(probe, &r.fid, &r.upd, &r.H, 0);
  r.score = gVerifyScores;
  r.sub = gVerifyTemplateId;
  GetMachInfo(&r.report);
  return r;
}

TEST_F(VerifyByTemplateTest, SavedDeletedAndReloadedFingersIdentifyBitForBit) {
  std::vector<std::vector<Crop>> crops(2);
  for (int f = 0; f < 2; ++f) {
    const fingers::MasterFinger m = Master(f + 5);
    for (int i = 0; i < 4; ++i)
      crops[f].push_back(Press(m, i, 16.0 * (i % 2) - 8, 16.0 * (i / 2) - 8));
    Enroll(f + 1, crops[f]);
  }
  std::vector<Crop> probes;
  probes.push_back(Press(Master(5), 9, 5, 9, 0.1));
  probes.push_back(Press(Master(6), 9, -9, 4, -0.1));
  probes.push_back(Press(Master(7), 9, 0, 0));
  std::vector<Result> before;
  for (const Crop &p : probes) before.push_back(IdentifyFresh(p.sample.get()));
  ASSERT_EQ(before[0].ret, 0);
  ASSERT_EQ(before[1].ret, 0);
  EXPECT_EQ(before[0].fid, 1);
  EXPECT_EQ(before[1].fid, 2);
  EXPECT_LT(before[2].ret, 0);

  for (int f = 1; f <= 2; ++f) {
    std::vector<uint8_t> blob(ZqGetTplDataSize(static_cast<uint16_t>(f)));
    uint8_t type = 0;
    uint32_t size = 0;
    ASSERT_EQ(ZqSaveTplData(static_cast<int16_t>(f), &type, &size, blob.data()), 0);
    ASSERT_EQ(ZqDelTpl(static_cast<uint16_t>(f)), 0);
    ASSERT_EQ(ZqIniAlgTplData(static_cast<int16_t>(f), type, size, blob.data()), 0);
  }
  for (size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE(i);
    const Result after = IdentifyFresh(probes[i].sample.get());
    EXPECT_EQ(after.ret, before[i].ret);
    EXPECT_EQ(after.fid, before[i].fid);
    EXPECT_EQ(after.upd, before[i].upd);
    EXPECT_EQ(after.score, before[i].score);
    EXPECT_EQ(after.sub, before[i].sub);
    EXPECT_EQ(std::memcmp(&after.H, &before[i].H, sizeof after.H), 0);
    EXPECT_EQ(std::memcmp(&after.report, &before[i].report, sizeof after.report), 0);
  }
}

}  // namespace

namespace {

// The members of finger 3's group besides sub-template 0, placed by the
// stored transforms (shift sx, +10 and -10 px) whether or not that is where
// they lie.
void JoinGroup(float sx) {
  for (int k = 1; k < 3; ++k) {
    ST_SubTemplate &t = gEnrolledTemplate[3]->subtemplates[k];
    t.rootIndex = 0;
    t.rootHmatrix = ST_FullHMatrix{1, 0, sx, 0, 1, k == 1 ? 10.0f : -10.0f, 0, 0, 1, 0};
  }
}

// A weak-looking match (matchScore at most 8) is confirmed by the other
// members of its group when the cross-check is on.
TEST_F(VerifyByTemplateTest, CrossCheckDecidesWeakLookingMatches) {
  const fingers::MasterFinger m = Master(2);
  Crop probe = Press(m, 0, 0, 0);
  Crop weak = Press(m, 1, 43, -30, 0.2);
  Crop near1 = Press(m, 7, -6, 7), near2 = Press(m, 17, 5, 1, -0.1);
  Crop other1 = Press(Master(11), 0, 0, 0), other2 = Press(Master(12), 0, 0, 0);
  ZqSetMulTemplateCrossCheckEn(1);
  struct Case {
    const char *what;
    const ST_SubTemplate *a, *b;
    float sx;
    bool crossCheck;
    int32_t sub, cuts;
    int16_t upd;
    uint16_t code, count;
  };
  const Case cases[] = {
      {"cross-check off", near1.sample.get(), near2.sample.get(), 8, false, 0, 0, 1, 0, 0},
      // Members that cover the match but see nothing of the sample: only
      // weak support, so no template update.
      {"weak support", other1.sample.get(), other2.sample.get(), -30, true, 0, 0, 0, 12, 1},
      // A member that matches the sample elsewhere than its stored place
      // rejects sub-template 0; the search goes on and accepts member 1.
      {"rejected, then a later one", near1.sample.get(), near2.sample.get(), 8, true, 1, 1, 1,
       static_cast<uint16_t>(-31), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZqSetMulTemplateCrossCheckEn(c.crossCheck ? 1 : 0);
    ZqClearErollTemplate(3);
    Place(3, {weak.sample.get(), c.a, c.b});
    JoinGroup(c.sx);
    ZqResetMatchPriority(gQuorvMatchPriority);
    ZqClearSubTemplate(&gQuorvTempalteBufInfor->bufSample);
    const Outcome o = Identify(probe.sample.get());
    ASSERT_EQ(o.ret, 0);
    EXPECT_EQ(o.fid, 3);
    EXPECT_EQ(o.upd, c.upd);
    // Only a match that updates hands the sample on to the buffer.
    EXPECT_EQ(gQuorvTempalteBufInfor->bufSample.featBufSize,
              c.upd == 1 ? probe.sample->featBufSize : 0u);
    EXPECT_EQ(gVerifyTemplateId, c.sub);
    EXPECT_EQ(gMulCheckFar, c.cuts);
    EXPECT_EQ(+gQuorvMachInfo.crossCheckCode, c.code);
    EXPECT_EQ(+gQuorvMachInfo.crossCheckCnt, c.count);
    EXPECT_EQ(gQuorvTempupdateInfor->updateFlag, c.upd);
    EXPECT_EQ(gQuorvTempalteBufInfor->bufVerifyState, c.upd);
    // A rejected candidate counts as compared: the update skips it.
    EXPECT_EQ(ZqGetCoinFlg(gQuorvTempupdateInfor->updateVerifyTemplate.coinFlg, 0), c.cuts);
  }

  // A far press of the finger (5 inliers alone) stored 60 columns left of
  // and 30 rows below where it lies: each of the two candidates that reach
  // the threshold is rejected by the other, so nothing matches, and the
  // buffer marks the sample as rejected instead of keeping it. So it is
  // where the two are the finger's 11th and 12th sub-templates, after ten
  // groups of a stranger's press: a rejection marks the finger, whatever
  // the rank it came at.
  Crop far = Press(m, 8, -60, 25, -0.1);
  Crop stranger = Press(Master(11), 0, 0, 0);
  ZqSetMulTemplateCrossCheckEn(1);
  for (size_t ahead : {0u, 10u}) {
    SCOPED_TRACE(testing::Message() << ahead << " groups ahead");
    std::vector<const ST_SubTemplate *> held(ahead, stranger.sample.get());
    held.push_back(weak.sample.get());
    held.push_back(far.sample.get());
    ZqClearErollTemplate(3);
    Place(3, held);
    ST_SubTemplate &farMember = gEnrolledTemplate[3]->subtemplates[ahead + 1];
    farMember.rootIndex = static_cast<uint16_t>(ahead);
    farMember.rootHmatrix = ST_FullHMatrix{1, 0, -60, 0, 1, 30, 0, 0, 1, 0};
    ZqResetMatchPriority(gQuorvMatchPriority);
    ZqClearSubTemplate(&gQuorvTempalteBufInfor->bufSample);
    const Outcome o = Identify(probe.sample.get());
    EXPECT_EQ(o.ret, -7);  // the best score reached the configured threshold
    EXPECT_EQ(o.fid, 255);
    EXPECT_EQ(o.upd, 0);
    EXPECT_EQ(gMulCheckFar, 2);
    EXPECT_EQ(gQuorvTempalteBufInfor->bufVerifyState, 255);
    EXPECT_EQ(gQuorvTempalteBufInfor->bufSample.featBufSize, 0u);
  }
  ST_SubTemplate &member = gEnrolledTemplate[3]->subtemplates[1];

  // A member seeing much of the sample beside the candidate's overlap
  // confirms it by the weighted count of the candidate's matchScore and its
  // own (code 21).
  Crop beside = Press(m, 7, 30, 30, 0.1);
  ZqClearErollTemplate(3);
  Place(3, {weak.sample.get(), beside.sample.get()});
  member.rootIndex = 0;
  member.rootHmatrix = ST_FullHMatrix{1, 0, 8, 0, 1, 10, 0, 0, 1, 0};
  ZqResetMatchPriority(gQuorvMatchPriority);
  const Outcome confirmed = Identify(probe.sample.get());
  EXPECT_EQ(confirmed.ret, 0);
  EXPECT_EQ(gVerifyTemplateId, 0);
  EXPECT_EQ(+gQuorvMachInfo.crossCheckCode, 21);

  // The rejected sub-template 0 stays rejected when an unrelated finger is
  // searched right after it and scores nothing, also at the loosest level
  // (a threshold of 1): the search goes on to member 1, as at the default.
  Crop other = Press(Master(11), 0, 0, 0);
  ZqSetMulTemplateCrossCheckEn(1);
  for (int level : {-1, 4}) {
    SCOPED_TRACE(testing::Message() << "far level " << level);
    if (level >= 0) ZqSetAlgFarLevel(static_cast<uint8_t>(level));
    ZqClearErollTemplate(3);
    Place(3, {weak.sample.get(), near1.sample.get(), near2.sample.get()});
    JoinGroup(8);
    Place(5, {other.sample.get()});
    ZqResetMatchPriority(gQuorvMatchPriority);
    const Outcome o = Identify(probe.sample.get());
    ASSERT_EQ(o.ret, 0);
    EXPECT_EQ(o.fid, 3);
    EXPECT_EQ(gVerifyTemplateId, 1);
    EXPECT_EQ(gVerifyScores, 45);
    EXPECT_EQ(gMulCheckFar, 1);
  }
  ZqClearErollTemplate(5);
}

}  // namespace

namespace {

// Two presses of the finger beside the probe score 15 and 16 (T 20),
// leaving 12 and 10 points whose pooled areas match (22). Once another
// finger's candidate was rejected by the cross-check (the weak press and
// the far one stored 60 columns off, as above), the search answers no
// match: the weak areas are not pooled after a rejection, and the failure
// names the rejected best score of 20.
TEST_F(VerifyByTemplateTest, NoWeakAreasArePooledAfterACrossCheckRejection) {
  const fingers::MasterFinger m = Master(2);
  Crop probe = Press(m, 0, 0, 0);
  Crop weak = Press(m, 1, 43, -30, 0.2);
  Crop far = Press(m, 8, -60, 25, -0.1);
  Crop area1 = Press(m, 1, 40, 40, 0), area2 = Press(m, 4, -40, -40, 0.15);
  ZqSetAlgFarLevel(28);
  ZqSetMulTemplateCrossCheckEn(1);
  ZqSetMultiAreaMathEn(1);
  gAutoMatchLevel.continueSucessMatchNum = 1;
  struct Case {
    bool rejected;
    int ret;
    uint16_t fid;
    int32_t scores, cuts;
    int areas, points;
  };
  const Case cases[] = {{false, 0, 5, 22, 0, 2, 22}, {true, -7, 255, 20, 1, 4, 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rejected ? "after a rejection" : "no rejection");
    ZqClearErollTemplate(3);
    Place(5, {area1.sample.get(), area2.sample.get()});
    if (c.rejected) {
      Place(3, {weak.sample.get(), far.sample.get()});
      ST_SubTemplate &member = gEnrolledTemplate[3]->subtemplates[1];
      member.rootIndex = 0;
      member.rootHmatrix = ST_FullHMatrix{1, 0, -60, 0, 1, 30, 0, 0, 1, 0};
    }
    ZqResetMatchPriority(gQuorvMatchPriority);
    const Outcome o = Identify(probe.sample.get());
    EXPECT_EQ(o.ret, c.ret);
    EXPECT_EQ(o.fid, c.fid);
    EXPECT_EQ(o.upd, 0);
    EXPECT_EQ(gVerifyScores, c.scores);
    EXPECT_EQ(gMulCheckFar, c.cuts);
    EXPECT_EQ(+gQuorvAreaMatchToplogy->areaNum, c.areas);
    EXPECT_EQ(gQuorvAreaMatchToplogy->totalPointNum, c.points);
  }
}

}  // namespace

namespace {

// Only the identify family hands the sample on to the update and keeps the
// report; enrolment's duplicate check only learns the answer.
TEST_F(VerifyByTemplateTest, ActionModeDecidesWhatTheMatchHandsOn) {
  const fingers::MasterFinger m = Master(4);
  Crop tpl = Press(m, 0, 0, 0);
  Crop probe = Press(m, 1, 9, 11, 0.1);
  Place(7, {tpl.sample.get()});
  // Quality bytes of the template unlike the sample's {80, 95, 70, 3}.
  ST_SubTemplate &held = gEnrolledTemplate[7]->subtemplates[0];
  held.templateQuality = 66, held.templateArea = 77, held.templateCond = 44, held.templateExtra = 5;
  const struct {
    uint32_t mode;
    bool handsOn, clearsReport;
  } cases[] = {{QUORV_ACTION_IDLE, false, false},
               {QUORV_ACTION_ENROLL, false, true},
               {QUORV_ACTION_IDENTIFY, true, true},
               {QUORV_ACTION_IDENTIFY_RETRY, true, true},
               {QUORV_ACTION_IDENTIFY_RESCAN, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    ZqResetMachInfoRecord();
    gQuorvMachInfo.updateIndex = 17;
    ZqClearSubTemplate(&gQuorvTempupdateInfor->updateVerifyTemplate);
    std::memset(&gMatchInfoTwoDebug, 0, sizeof gMatchInfoTwoDebug);
    gQuorvActionMode = c.mode;
    const Outcome o = Identify(probe.sample.get());
    ASSERT_EQ(o.ret, 0);
    EXPECT_EQ(o.fid, 7);
    EXPECT_EQ(o.upd, 1);
    EXPECT_EQ(gQuorvTempupdateInfor->updateFingerId, c.handsOn ? 7 : 255);
    EXPECT_EQ(gQuorvTempupdateInfor->updateFlag, c.handsOn ? 1 : 0);
    EXPECT_EQ(gQuorvTempupdateInfor->updateVerifyTemplate.featBufSize,
              c.handsOn ? probe.sample->featBufSize : 0u);
    EXPECT_EQ(+gQuorvMachInfo.updateIndex, c.clearsReport ? 255 : 17);
    EXPECT_EQ(+gQuorvMachInfo.fingerId, c.handsOn ? 7 : 255);
    EXPECT_EQ(+gQuorvMachInfo.recallScore, c.handsOn ? gVerifyScores : 0);
    // The kept pair record: the matched template's bytes and the sample's.
    const ST_MatchInfoTwo &kept = gMatchInfoTwoDebug;
    const int tplBytes[] = {kept.tplQuality, kept.tplArea, kept.tplCond, kept.tplExtra};
    const int smpBytes[] = {kept.sampleQuality, kept.sampleArea, kept.sampleCond,
                            kept.sampleExtra};
    const int tplWant[] = {66, 77, 44, 5}, smpWant[] = {80, 95, 70, 3};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(tplBytes[i], c.handsOn ? tplWant[i] : 0) << i;
      EXPECT_EQ(smpBytes[i], c.handsOn ? smpWant[i] : 0) << i;
    }
  }
}

}  // namespace

namespace {

// Six presses around the probe, each too far off to reach the strictest
// threshold alone without recall: their weak matches pooled together do.
TEST_F(VerifyByTemplateTest, WeakMatchesOfOneFingerPooledTogetherMatch) {
  const fingers::MasterFinger m = Master(3);
  Crop probe = Press(m, 0, 0, 0);
  const double around[6][2] = {{40, 40}, {-40, 40}, {40, -40}, {-40, -40}, {0, 48}, {48, 0}};
  std::vector<Crop> crops;
  std::vector<const ST_SubTemplate *> samples;
  for (int i = 0; i < 6; ++i) {
    crops.push_back(Press(m, i + 1, around[i][0], around[i][1], 0.05 * i));
    samples.push_back(crops.back().sample.get());
  }
  Place(3, samples);
  ZqSetAlgFarLevel(28);
  const int T = gMatchScores[28];
  for (uint8_t pooling : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "pooling " << +pooling);
    ZqSetMultiAreaMathEn(pooling);
    gAutoMatchLevel.recallEn = 0;  // as while the levels are raised
    gAutoMatchLevel.continueSucessMatchNum = 1;
    const Outcome o = Identify(probe.sample.get());
    EXPECT_GT(+gQuorvAreaMatchToplogy->areaNum, 1);
    if (pooling == 0) {
      EXPECT_EQ(o.ret, -1);
      EXPECT_EQ(o.fid, 255);
      EXPECT_LT(gVerifyScores, T);
      continue;
    }
    ASSERT_EQ(o.ret, 0);
    EXPECT_EQ(o.fid, 3);
    EXPECT_EQ(o.upd, 0);  // a pooled match never updates the template
    EXPECT_GE(gVerifyScores, T);
    EXPECT_EQ(gVerifyFingerId, 3);
    EXPECT_EQ(gQuorvTempupdateInfor->updateFlag, 0);
    // Nothing else of an acceptance: the history learns nothing.
    EXPECT_EQ(gQuorvMatchPriority->fingerRingPos, 0u);
    EXPECT_EQ(gQuorvMatchPriority->fingerRing[0], ZQ_RING_EMPTY);
  }
}

}  // namespace

namespace {

// A candidate below the threshold is compared the other way round too; the
// higher reverse score is taken with its transform turned back.
TEST_F(VerifyByTemplateTest, HigherReverseScoreIsTakenWithItsInverseTransform) {
  const fingers::MasterFinger m = Master(3);
  Crop probe = Press(m, 0, 0, 0);
  Crop tpl = Press(m, 1, 20, -14, 0.14);
  Place(4, {tpl.sample.get()});
  ZqSetAlgFarLevel(20);
  gAutoMatchLevel.recallEn = 0;  // as while the levels are raised
  const int T = gMatchScores[20];
  ST_FullHMatrix h{};
  const int forward = ZqVerifyTwoTemplate(probe.sample.get(), tpl.sample.get(), &h, 0, 0);
  const int reverse = ZqVerifyTwoTemplate(tpl.sample.get(), probe.sample.get(), &h, 0, 0);
  ASSERT_GE(forward, 1);
  ASSERT_LT(forward, T);
  ASSERT_GE(reverse, T);
  gRebak = 9;
  const Outcome o = Identify(probe.sample.get());
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 4);
  EXPECT_EQ(gVerifyScores, reverse);
  EXPECT_EQ(gRebak, 1);
  EXPECT_EQ(+gMatchInfoTwoDebug.rebak, 1);  // the kept pair record is the reverse one
  EXPECT_LT(MotionError(o.H, probe, tpl), 2.0);  // still sample -> template
}

}  // namespace

namespace {

// Two presses of one finger below the strictest threshold (T 20), each
// compared both ways with the kept press: press 1 scores 5 forward and 17
// back, press 2 scores 19 forward and 5 back; the two directions report
// different overlaps (and for press 2 match scores of 7 and 5). The failed
// search's report is that of the direction that scored higher, so a lower
// comparison back leaves the forward one's.
TEST_F(VerifyByTemplateTest, ReportOfAWeakCandidateIsThatOfItsHigherDirection) {
  const fingers::MasterFinger m = Master(2);
  Crop kept = Press(m, 0, 0, 0);
  struct Case {
    const char *what;
    int press;
    double dx, dy, rotation;
    int32_t score, overlap;
    uint8_t matchScore;
  };
  const Case cases[] = {
      {"higher back: the reverse report", 1, 44, -40, 0.2, 17, 2920, 7},
      {"lower back: the forward report", 2, 44, -30, 0.45, 19, 3483, 7},
  };
  ZqClearErollTemplate(4);
  Place(4, {kept.sample.get()});
  ZqSetAlgFarLevel(28);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Crop probe = Press(m, c.press, c.dx, c.dy, c.rotation);
    ZqResetMatchPriority(gQuorvMatchPriority);
    const Outcome o = Identify(probe.sample.get());
    EXPECT_EQ(o.ret, -1);
    EXPECT_EQ(gVerifyScores, c.score);
    EXPECT_EQ(gVerifyFingerId, 4);
    EXPECT_EQ(+gQuorvMachInfo.recallScore, c.score);
    EXPECT_EQ(+gQuorvMachInfo.overlapsize, c.overlap);
    EXPECT_EQ(+gQuorvMachInfo.matchScore, c.matchScore);
    EXPECT_EQ(gLastMatchScore, c.matchScore);
  }
}

}  // namespace

namespace {

// n keypoints spread over the left half of the sensor (hull area well
// above 100).
std::vector<std::pair<float, float>> Spread(int n) {
  std::vector<std::pair<float, float>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(6.0f + 5.3f * (i % 7), 8.0f + 9.7f * i);
  return v;
}

// n keypoints (up to 21) over the left half, rows 4.3 px apart.
std::vector<std::pair<float, float>> Dense(int n) {
  std::vector<std::pair<float, float>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(6.0f + 5.3f * (i % 7), 6.0f + 4.3f * i);
  return v;
}

// Constructed sub-templates under the full-homography scorer, whose
// scores are exact: keypoints at the same places on both sides, identical
// bit images, the sample's mask over the left half. Five keypoints score 5
// (no image work), 19 and 20 in rows score 19 and 20, eight in a hull of
// 100 px score 8 and in a hull of 99 px are cut to 1; the scene scores the
// same compared either way. A candidate
// from 1 to below T is compared back (the last comparison then ran in
// reverse); a reverse score only equal to the forward one leaves the
// forward pair record kept; a candidate at T is accepted as it is.
TEST_F(VerifyByTemplateTest, ExactScoresAtTheReverseComparisonEdges) {
  const auto &hull99 = zq_test::Hull99Points();
  const auto &hull100 = zq_test::Hull100Points();
  struct Case {
    const char *what;
    std::vector<std::pair<float, float>> xy;
    uint8_t level;  // T = gMatchScores[level]
    int ret;
    int32_t scores;
    uint8_t rebak;      // direction of the last comparison
    uint8_t keptRebak;  // direction of the kept pair record
  };
  const Case cases[] = {
      {"score 1 below T 7", hull99, 14, -1, 1, 1, 0},
      {"score 5 below T 7, 5 back", Spread(5), 14, -1, 5, 1, 0},
      {"score 8 at T 8", hull100, 15, 0, 8, 0, 0},
      {"score 8 below T 9", hull100, 17, -1, 8, 1, 0},
      {"score 1 at T 1", hull99, 4, 0, 1, 0, 0},
      // A level past the table asks the strictest threshold, 20.
      {"score 20 at T 20, past the table", Dense(20), 29, 0, 20, 0, 0},
      {"score 19 below T 20, past the table", Dense(19), 29, -1, 19, 1, 0},
  };
  gSensorInfor.fullHomography = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zq_test::IdentityScene scene(c.xy, 48);
    ZqSetAlgFarLevel(std::min<uint8_t>(c.level, 28));
    // No setter goes past 28; the level is written as a loaded setting would be.
    gSensorInfor.algVerifyFarLevel = c.level;
    ZqClearErollTemplate(3);
    Place(3, {&scene.tpl});
    ZqResetMatchPriority(gQuorvMatchPriority);
    gRebak = 9;
    const Outcome o = Identify(&scene.sample);
    EXPECT_EQ(o.ret, c.ret);
    EXPECT_EQ(o.fid, c.ret == 0 ? 3 : 255);
    EXPECT_EQ(gVerifyScores, c.scores);
    EXPECT_EQ(gVerifyFingerId, 3);
    EXPECT_EQ(gRebak, c.rebak);
    EXPECT_EQ(+gMatchInfoTwoDebug.rebak, c.keptRebak);
  }
}

}  // namespace
namespace {
// The same kind of scenes under the rigid scorer, which scores n
// keypoints at the same places n (its raw inlier count n too); the
// sample's mask covers 80 of the 96 columns.
TEST_F(VerifyByTemplateTest, RigidScenesAtTheCrossCheckTieAndPoolEdges) {
  std::vector<std::pair<float, float>> xy;
  for (int i = 0; i < 14; ++i) xy.emplace_back(8.0f + 9.1f * (i % 8), 6.0f + 6.3f * i);
  zq_test::IdentityScene scene(xy, 80);

  // Sub-template 0 holds the first n keypoints (a match of n), sub-template
  // 1 of its group all 14: a matchScore of 8 is cross-checked, and the
  // member's 14 raw inliers confirm it (reason 11); 9 is taken unchecked.
  // The report keeps the candidate's comparison, not the cross-check's,
  // also in enrolment's duplicate check, which does not restore it at the
  // end.
  ZqSetMulTemplateCrossCheckEn(1);
  for (uint32_t mode : {QUORV_ACTION_IDENTIFY, QUORV_ACTION_ENROLL}) {
    for (const auto &c : {std::pair<int, int>{8, 11}, std::pair<int, int>{9, 0}}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", matchScore " << c.first);
      gQuorvActionMode = mode;
      ST_SubTemplate cand = scene.tpl;
      cand.nFeatureNum[0] = static_cast<uint8_t>(c.first);
      ZqClearErollTemplate(0);
      Place(0, {&cand, &scene.tpl});
      gEnrolledTemplate[0]->subtemplates[1].rootIndex = 0;
      ZqResetMatchPriority(gQuorvMatchPriority);
      const Outcome o = Identify(&scene.sample);
      ASSERT_EQ(o.ret, 0);
      EXPECT_EQ(o.fid, 0);
      EXPECT_EQ(o.upd, 1);
      EXPECT_EQ(gVerifyTemplateId, 0);
      EXPECT_EQ(gVerifyScores, c.first);
      EXPECT_EQ(+gQuorvMachInfo.matchScore, c.first);
      EXPECT_EQ(gLastMatchScore, c.first);
      if (mode != QUORV_ACTION_IDENTIFY) continue;
      EXPECT_EQ(+gQuorvMachInfo.crossCheckCnt, c.second != 0 ? 1 : 0);
      EXPECT_EQ(+gQuorvMachInfo.crossCheckCode, c.second);
    }
  }
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  ZqSetMulTemplateCrossCheckEn(0);

  // Sensor type 10 cuts 8 inliers over a large overlap of two high-quality
  // sub-templates to 0: two fingers holding the same one tie on the raw
  // count, and the failed search names the earlier of them.
  {
    const uint16_t type = ZqSensorTypeGet();
    ZqSensorTypeSet(10);
    ST_SubTemplate smp = scene.sample, tpl = scene.tpl;
    smp.nFeatureNum[0] = tpl.nFeatureNum[0] = 8;
    smp.templateQuality = tpl.templateQuality = 90;
    ZqClearErollTemplate(0);
    Place(0, {&tpl});
    Place(1, {&tpl});
    ZqResetMatchPriority(gQuorvMatchPriority);
    const Outcome o = Identify(&smp);
    EXPECT_EQ(o.ret, -1);
    EXPECT_EQ(gVerifyScores, 0);
    EXPECT_EQ(GetMachScore(), 8);
    EXPECT_EQ(gVerifyFingerId, 0);
    EXPECT_EQ(gVerifyTemplateId, 0);
    EXPECT_EQ(+gQuorvMachInfo.fingerId, 0);
    ZqSensorTypeSet(type);
    ZqClearErollTemplate(1);
  }

  // Twenty-one weak candidates (6 of T 7): the pool keeps twenty areas.
  {
    ST_SubTemplate smp = scene.sample, tpl = scene.tpl;
    smp.nFeatureNum[0] = tpl.nFeatureNum[0] = 6;
    ZqClearErollTemplate(0);
    Place(0, std::vector<const ST_SubTemplate *>(21, &tpl));
    ZqResetMatchPriority(gQuorvMatchPriority);
    const Outcome o = Identify(&smp);
    EXPECT_EQ(o.ret, -1);
    EXPECT_EQ(gVerifyScores, 6);
    EXPECT_EQ(+gQuorvAreaMatchToplogy->areaNum, ZQ_AREAS_MAX);
    EXPECT_EQ(gQuorvAreaMatchToplogy->totalPointNum, 120);  // six points in each
  }

  // Three candidates of 6 (T 7): keypoints 0-5 in finger 0, keypoints 0-5
  // and 6-11 in finger 1. The pooled areas of finger 1 match (12 inliers),
  // but the best candidate stays the first of the tie, finger 0: only its
  // one compared sub-template is marked in the update record.
  {
    ST_SubTemplate first = scene.tpl, second = scene.tpl;
    first.nFeatureNum[0] = second.nFeatureNum[0] = 6;
    first.featBufSize = second.featBufSize = 6 * ZQ_FEATURE_BYTES;
    second.pTemplateFeature += 6;
    ST_SubTemplate smp = scene.sample;
    smp.nFeatureNum[0] = 12;
    const uint8_t pooling = gSensorInfor.multiAreaMatchEn;
    ZqSetMultiAreaMathEn(1);
    ZqClearErollTemplate(0);
    Place(0, {&first});
    Place(1, {&first, &second});
    ZqResetMatchPriority(gQuorvMatchPriority);
    const Outcome o = Identify(&smp);
    ASSERT_EQ(o.ret, 0);
    EXPECT_EQ(o.fid, 1);
    EXPECT_EQ(o.upd, 0);
    EXPECT_EQ(gVerifyScores, 12);
    const uint8_t *flags = gQuorvTempupdateInfor->updateVerifyTemplate.coinFlg;
    EXPECT_EQ(ZqGetCoinFlg(flags, 0), 1);
    EXPECT_EQ(ZqGetCoinFlg(flags, 1), 0);
    ZqSetMultiAreaMathEn(pooling);
    ZqClearErollTemplate(1);
  }

  // Keypoints whose orientations differ by 0.3 rad are inliers of the
  // registration but are not recalled, so six inliers score the number of
  // keypoints whose orientations agree. Finger 1 holds keypoints 0-5 and
  // 6-11 as two sub-templates, `agree` of each with the sample's
  // orientation (T 7, without the foreign-body test, which would leave the
  // count unrecalled). A candidate of 2 leaves its six points to the pool,
  // and the twelve pooled register: a match of 12. A candidate cut to 1
  // leaves none, and one of 0 is no candidate. The recall is off only
  // where the levels are adjusted and the adjustment turned it off: then
  // the six inliers score 6 whatever their orientations.
  {
    ZqSetForeignBodyTest(0);
    const uint8_t pooling = gSensorInfor.multiAreaMatchEn;
    ZqSetMultiAreaMathEn(1);
    const struct {
      int agree;
      uint8_t adjust, recall;
      int ret;
      uint16_t fid;
      int32_t scores;
      int areas;
    } cases[] = {{0, 1, 1, -1, 255, 0, 0}, {1, 1, 1, -1, 255, 1, 0}, {2, 1, 1, 0, 1, 12, 2},
                 {1, 0, 0, -1, 255, 1, 0}, {1, 1, 0, 0, 1, 12, 2}};
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.agree << " of each six agreeing, adjustment "
                                      << +c.adjust << ", recall " << +c.recall);
      ZqSetAdjustMatchEn(c.adjust);
      gAutoMatchLevel.recallEn = c.recall;
      zq_test::IdentityScene turned(xy, 80);
      for (int i = 0; i < 12; ++i) turned.tplFeat[i].ori = i % 6 < c.agree ? 0.3f : 0.6f;
      turned.Rebuild();
      ST_SubTemplate first = turned.tpl, second = turned.tpl, smp = turned.sample;
      first.nFeatureNum[0] = second.nFeatureNum[0] = 6;
      first.featBufSize = second.featBufSize = 6 * ZQ_FEATURE_BYTES;
      second.pTemplateFeature += 6;
      smp.nFeatureNum[0] = 12;
      ZqClearErollTemplate(0);
      ZqClearErollTemplate(1);
      Place(1, {&first, &second});
      ZqResetMatchPriority(gQuorvMatchPriority);
      const Outcome o = Identify(&smp);
      EXPECT_EQ(o.ret, c.ret);
      EXPECT_EQ(o.fid, c.fid);
      EXPECT_EQ(o.upd, 0);
      EXPECT_EQ(gVerifyScores, c.scores);
      EXPECT_EQ(+gQuorvAreaMatchToplogy->areaNum, c.areas);
      EXPECT_EQ(gQuorvAreaMatchToplogy->totalPointNum, 6 * c.areas);
    }
    ZqSetAdjustMatchEn(1);
    gAutoMatchLevel.recallEn = 1;
    ZqSetMultiAreaMathEn(pooling);

    // Finger 0 scores 2 with six raw inliers, then finger 1 scores 0 with
    // seven (keypoints 6-12): the failed search still names the candidate
    // that scored, and the last match score is its report's, not the last
    // comparison's.
    zq_test::IdentityScene turned(xy, 80);
    for (int i = 0; i < 14; ++i) turned.tplFeat[i].ori = i < 2 ? 0.3f : 0.6f;
    turned.Rebuild();
    ST_SubTemplate two = turned.tpl, none = turned.tpl, smp = turned.sample;
    two.nFeatureNum[0] = 6;
    none.nFeatureNum[0] = 7;
    two.featBufSize = 6 * ZQ_FEATURE_BYTES;
    none.featBufSize = 7 * ZQ_FEATURE_BYTES;
    none.pTemplateFeature += 6;
    smp.nFeatureNum[0] = 13;
    ZqClearErollTemplate(1);
    Place(0, {&two});
    Place(1, {&none});
    ZqResetMatchPriority(gQuorvMatchPriority);
    const Outcome o = Identify(&smp);
    EXPECT_EQ(o.ret, -1);
    EXPECT_EQ(gVerifyScores, 2);
    EXPECT_EQ(GetMachScore(), 7);
    EXPECT_EQ(gVerifyFingerId, 0);
    EXPECT_EQ(+gQuorvMachInfo.fingerId, 0);
    EXPECT_EQ(+gQuorvMachInfo.recallScore, 2);
    EXPECT_EQ(+gQuorvMachInfo.matchScore, 6);
    EXPECT_EQ(gLastMatchScore, 6);

    // Finger 1 alone: identification names it for its raw inliers, with a
    // score of 0; the duplicate check of enrolment names no candidate that
    // scored nothing. Before any candidate scored, the search's debug line
    // names none.
    ZqClearErollTemplate(0);
    for (uint32_t mode : {QUORV_ACTION_IDENTIFY, QUORV_ACTION_ENROLL}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode);
      gQuorvActionMode = mode;
      ZqResetMatchPriority(gQuorvMatchPriority);
      std::string best;
      {
        testing_support::LibLogCapture log;
        EXPECT_EQ(Identify(&smp).ret, -1);
        for (const std::string &msg : log.Messages())
          if (msg.find("MaxMatchSccores = ") != std::string::npos) best = msg;
      }
      EXPECT_NE(best.find("MaxMatchSccores = 0, MatchIndex = 255, MatchIndexSubTemplate = 255"),
                std::string::npos)
          << best;
      const int named = mode == QUORV_ACTION_IDENTIFY ? 1 : 255;
      EXPECT_EQ(gVerifyScores, 0);
      EXPECT_EQ(gVerifyFingerId, named);
      EXPECT_EQ(gVerifyTemplateId, mode == QUORV_ACTION_IDENTIFY ? 0 : 255);
      EXPECT_EQ(+gQuorvMachInfo.fingerId, named);
      if (mode == QUORV_ACTION_IDENTIFY) {
        EXPECT_EQ(+gQuorvMachInfo.recallScore, 0);
      }
    }
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    ZqClearErollTemplate(1);
  }
}
}  // namespace
namespace {
// A candidate scoring only 1 still reaches the cross-check with its own
// place. One finger seen at columns 0 (the candidate, sub-template 0),
// 30 (the sample) and 60 (a member of the candidate's group): the sample
// shares with the candidate only eight keypoints in a hull of 99 px (cut
// to 1, accepted at T 1), and with the member ten more. Stored at its true
// place the member lies beside the candidate's overlap and confirms it
// (code 71); stored 60 columns the other way it shows too little of the
// sensor to be compared, and the check says nothing. Stored 20 columns
// beyond its true place, the member's own score alone decides: all its ten
// keypoints are strong support (code 81), its first nine are not. Where
// the group's root is the lone view turned a quarter about the origin, the
// candidate reaches the member through the root: sample to candidate
// first, then candidate to root, then root to member.
TEST_F(VerifyByTemplateTest, ScoreOneCandidateIsCrossCheckedWhereItLies) {
  std::vector<std::pair<float, float>> xy;
  for (const auto &p : zq_test::Hull99Points()) xy.emplace_back(p.first + 30.0f, p.second);
  for (int i = 0; i < 10; ++i) xy.emplace_back(100.0f + 3.1f * (i % 8), 8.0f + 8.5f * i);
  zq_test::ShiftedViews v(xy, {0, 60, 30});
  // With `lead`, the candidate and its member are sub-templates 1 and 2,
  // after a group of its own holding one keypoint of the candidate (which
  // scores nothing and would confirm nothing).
  struct Case {
    float memberColumn;  // the member's stored place in the candidate
    uint8_t memberKeypoints;
    bool lead;
    int count;
    int code;
    bool turnedRoot = false;  // the lone view is the root of both
  };
  const Case cases[] = {{60.0f, 10, false, 1, 71},
                        {-60.0f, 10, false, 0, 0},
                        {80.0f, 10, false, 1, 81},
                        {80.0f, 9, false, 0, 0},
                        {60.0f, 10, true, 1, 71},
                        {60.0f, 10, true, 1, 71, true}};
  ASSERT_EQ(v.feat[1].size(), 10u);
  gSensorInfor.fullHomography = 1;
  ZqSetMulTemplateCrossCheckEn(1);
  ZqSetAlgFarLevel(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "member at column " << c.memberColumn << " with "
                                    << +c.memberKeypoints << " keypoints"
                                    << (c.lead ? ", after another group" : "")
                                    << (c.turnedRoot ? ", the root turned" : ""));
    ST_SubTemplate held = v.view[1], lone = v.view[0];
    held.nFeatureNum[0] = c.memberKeypoints;
    held.featBufSize = c.memberKeypoints * ZQ_FEATURE_BYTES;
    lone.nFeatureNum[0] = 1;
    lone.featBufSize = ZQ_FEATURE_BYTES;
    ZqClearErollTemplate(0);
    if (c.lead)
      Place(0, {&lone, &v.view[0], &held});
    else
      Place(0, {&v.view[0], &held});
    const int cand = c.lead ? 1 : 0;
    ST_SubTemplate &member = gEnrolledTemplate[0]->subtemplates[cand + 1];
    member.rootIndex = static_cast<uint16_t>(cand);
    member.rootHmatrix = ST_FullHMatrix{};
    member.rootHmatrix.a00 = member.rootHmatrix.a11 = member.rootHmatrix.a22 = 1.0f;
    member.rootHmatrix.a02 = c.memberColumn;
    if (c.turnedRoot) {
      // Candidate to root: (x, y) -> (-y, x). Member to root: first the
      // member's column shift into the candidate, then the same turn.
      const float halfPi = 1.5707964f;
      ST_SubTemplate &candidate = gEnrolledTemplate[0]->subtemplates[cand];
      candidate.rootIndex = 0;
      candidate.rootHmatrix = ST_FullHMatrix{0, -1, 0, 1, 0, 0, 0, 0, 1, halfPi};
      member.rootIndex = 0;
      member.rootHmatrix = ST_FullHMatrix{0, -1, 0, 1, 0, c.memberColumn, 0, 0, 1, halfPi};
    }
    ZqResetMatchPriority(gQuorvMatchPriority);
    const Outcome o = Identify(&v.view[2]);
    ASSERT_EQ(o.ret, 0);
    EXPECT_EQ(o.fid, 0);
    EXPECT_EQ(o.upd, 1);
    EXPECT_EQ(gVerifyScores, 1);
    EXPECT_EQ(gVerifyTemplateId, cand);
    EXPECT_NEAR(o.H.a02, 30.0f, 0.5f);
    const ST_FullHMatrix reported = gQuorvMachInfo.H_matrix;  // a packed field, read by value
    EXPECT_NEAR(reported.a02, 30.0f, 0.5f);
    EXPECT_EQ(+gQuorvMachInfo.crossCheckCnt, c.count);
    EXPECT_EQ(+gQuorvMachInfo.crossCheckCode, c.code);
  }
  // Below a threshold of 7 the same candidate fails. Weak candidates of the
  // full-homography comparison pool nothing, as it leaves no points: not
  // this score of 1, nor nine of the member's keypoints scoring 9 below the
  // 20 of level 28.
  ZqSetAlgFarLevel(14);
  ZqClearErollTemplate(0);
  Place(0, {&v.view[0]});
  ZqResetMatchPriority(gQuorvMatchPriority);
  const Outcome o = Identify(&v.view[2]);
  EXPECT_EQ(o.ret, -1);
  EXPECT_EQ(gVerifyScores, 1);
  EXPECT_EQ(+gQuorvAreaMatchToplogy->areaNum, 0);
  ST_SubTemplate nine = v.view[1];
  nine.nFeatureNum[0] = 9;
  nine.featBufSize = 9 * ZQ_FEATURE_BYTES;
  ZqSetAlgFarLevel(28);
  ZqClearErollTemplate(0);
  Place(0, {&nine});
  ZqResetMatchPriority(gQuorvMatchPriority);
  const Outcome weak = Identify(&v.view[2]);
  EXPECT_EQ(weak.ret, -1);
  EXPECT_EQ(gVerifyScores, 9);
  EXPECT_EQ(+gQuorvAreaMatchToplogy->areaNum, 0);
  ZqSetMulTemplateCrossCheckEn(0);
}
}  // namespace
namespace {
// A clock that moves 5 ms each time it is read.
uint64_t gClockMs = 0;
uint64_t SteppingClock() { return gClockMs += 5; }

// Each comparison's cost is logged only with timing on and a clock
// registered; with timing off the clock is not read, and with timing on
// and no clock nothing is logged.
TEST_F(VerifyByTemplateTest, ComparisonCostIsTimedOnlyWithTimingOnAndAClock) {
  const fingers::MasterFinger m = Master(4);
  Crop tpl = Press(m, 0, 0, 0);
  Crop probe = Press(m, 1, 9, 11, 0.1);
  Place(7, {tpl.sample.get()});
  const struct {
    uint8_t on;
    bool clock, logged;
  } cases[] = {{0, true, false}, {1, false, false}, {1, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "timing " << +c.on << ", clock " << c.clock);
    int cost = -1;
    const uint64_t before = gClockMs;
    {
      zq_test::ScopedTiming timing(c.on, c.clock ? SteppingClock : nullptr);
      testing_support::LibLogCapture log;
      ASSERT_EQ(Identify(probe.sample.get()).ret, 0);
      const std::string head = "ZqVerifyByTemplate...ZqVerifySubTemplate cost time = ";
      for (const std::string &msg : log.Messages()) {
        const size_t at = msg.find(head);
        if (at != std::string::npos) cost = std::stoi(msg.substr(at + head.size()));
      }
    }
    // Only where the cost is logged is the clock read at all.
    EXPECT_EQ(gClockMs != before, c.logged);
    // The clock is read on both sides of the comparison, so it moved.
    if (c.logged)
      EXPECT_GT(cost, 0);
    else
      EXPECT_EQ(cost, -1);
  }
}
}  // namespace
