// Identification against the extra-template buffer: a match names the
// slot's finger and slot, a miss leaves the report of the identification
// before it or names the best candidate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqVerifyByTemplate.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqAlgMode.h"
#include "src/lib_log_capture.h"
#include "zq_press_fixture.h"
#include "zq_synth_keypoints.h"

namespace {

using zq_test::Crop;
using zq_test::Press;

class VerifyExtraTest : public zq_test::VerifyStoreTest {
 protected:
  // What the identification before the extra search left in the report.
  static void PlantReport(int32_t recallScore) {
    ZqResetMachInfoRecord();
    gQuorvMachInfo.recallScore = recallScore;
    // The identification before named its best candidate.
    gQuorvMachInfo.fingerId = 2;
    gQuorvMachInfo.matchIndex = 7;
    gQuorvMachInfo.matchScore = 4;
    gQuorvMachInfo.overlapsize = 1234;
    std::memset(&gMatchInfoTwoDebug, 0, sizeof gMatchInfoTwoDebug);
    gMatchInfoTwoDebug.ransacNum = 4;
  }
  // Extra slot i holds the probe's keypoints (not the slot it matched).
  static void ExpectSlotHolds(int i, const Crop &probe) {
    const ST_SubTemplate &slot = gQuorvTemplateExtraBufInfor->quorvTemplateExtraInfor[i];
    ASSERT_EQ(slot.featBufSize, probe.sample->featBufSize);
    EXPECT_EQ(std::memcmp(slot.pTemplateFeature, probe.sample->pTemplateFeature, slot.featBufSize),
              0);
  }
  // Fills extra slots 0..n-1 with presses of masters that are not the probe's.
  static void FillWithStrangers(int n) {
    for (int i = 0; i < n; ++i) {
      Crop c = Press(zq_test::PressMaster(10 + i), 0, 0, 0);
      ASSERT_EQ(ZqRefreshTemplateExtraInfor(c.sample.get(), 7), 0);
    }
  }
};

TEST_F(VerifyExtraTest, EmptyBufferMissesAndRestoresTheReport) {
  Crop probe = Press(zq_test::PressMaster(0), 1, 0, 0);
  PlantReport(5);
  ST_QuorvMachInfo before;
  ASSERT_EQ(GetMachInfo(&before), 0);
  const Outcome o = [&] {
    Outcome r{0, 0x5A5A, 0x5A, {}};
    r.ret = ZqVerifyByTemplateExtra(probe.sample.get(), &r.fid, &r.upd, &r.H, 0);
    return r;
  }();
  EXPECT_EQ(o.ret, -2);
  EXPECT_EQ(o.fid, 255);
  EXPECT_EQ(o.upd, 0);
  EXPECT_EQ(std::memcmp(&gQuorvMachInfo, &before, sizeof before), 0);
  EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, -101);
  EXPECT_EQ(+gMatchInfoTwoDebug.ransacNum, 4);
  EXPECT_EQ(+gMatchInfoTwoDebug.sampleQuality, 80);
  EXPECT_EQ(+gMatchInfoTwoDebug.sampleExtra, 3);
  uint16_t fid;
  int16_t upd;
  ST_FullHMatrix H;
  for (auto fn : {ZqVerifyByTemplateExtra_Debug, ZqVerifyByTemplateExtra_Release}) {
    EXPECT_EQ(fn(nullptr, &fid, &upd, &H, 0), -2);
    EXPECT_EQ(fn(probe.sample.get(), nullptr, &upd, &H, 0), -2);
    EXPECT_EQ(fn(probe.sample.get(), &fid, nullptr, &H, 0), -2);
    EXPECT_EQ(fn(probe.sample.get(), &fid, &upd, nullptr, 0), -2);
  }
}

TEST_F(VerifyExtraTest, MatchNamesTheSlotAndItsFinger) {
  const fingers::MasterFinger m = zq_test::PressMaster(2);
  Crop kept = Press(m, 0, 0, 0);
  Crop probe = Press(m, 1, 12, -9, 0.1);
  FillWithStrangers(5);
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(kept.sample.get(), 4), 0);
  ASSERT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[5], 4);
  // Without a sample or a transform a held slot is not compared: no search
  // ran, so none is recorded as missed.
  for (auto fn : {ZqVerifyByTemplateExtra_Debug, ZqVerifyByTemplateExtra_Release}) {
    uint16_t fid;
    int16_t upd;
    ST_FullHMatrix H;
    PlantReport(3);
    EXPECT_EQ(fn(nullptr, &fid, &upd, &H, 0), -2);
    EXPECT_EQ(fn(probe.sample.get(), &fid, &upd, nullptr, 0), -2);
    EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, 0);
    EXPECT_EQ(+gQuorvMachInfo.recallScore, 3);
  }
  PlantReport(3);
  Outcome o{0, 0x5A5A, 0x5A, {}};
  o.ret = ZqVerifyByTemplateExtra(probe.sample.get(), &o.fid, &o.upd, &o.H, 0);
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 4);
  EXPECT_EQ(o.upd, 0);
  // H is the transform of the match, not that of the second look.
  EXPECT_LT(zq_test::MotionError(o.H, probe, kept), 2.0);
  const ST_QuorvMachInfo &r = gQuorvMachInfo;
  EXPECT_EQ(+r.fingerId, 255);
  EXPECT_EQ(+r.matchIndex, 255);
  EXPECT_EQ(+r.extraFingerId, 4);
  EXPECT_EQ(+r.extraIndex, 5);
  EXPECT_GE(+r.recallScore, gMatchScores[14]);
  EXPECT_EQ(+r.matchScoreThr, gMatchScores[14]);
  ST_FullHMatrix reported = r.H_matrix;
  EXPECT_EQ(std::memcmp(&reported, &o.H, sizeof o.H), 0);
  EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, 3 + 1000);
  EXPECT_EQ(+gMatchInfoTwoDebug.tplQuality, 80);
  EXPECT_EQ(+gMatchInfoTwoDebug.sampleQuality, 80);
  const std::string report = Report();
  EXPECT_NE(report.find("fingerId = 4, matchIndex = 5, matchExtra = 1"), std::string::npos)
      << report;

  // The release variant finds the same slot and leaves the report alone.
  PlantReport(3);
  ST_QuorvMachInfo before;
  ASSERT_EQ(GetMachInfo(&before), 0);
  o.ret = ZqVerifyByTemplateExtra_Release(probe.sample.get(), &o.fid, &o.upd, &o.H, 0);
  ASSERT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 4);
  EXPECT_EQ(+gQuorvMachInfo.extraFingerId, +before.extraFingerId);
  EXPECT_EQ(+gQuorvMachInfo.recallScore, 3);
  EXPECT_EQ(+gMatchInfoTwoDebug.ransacNum, 4);
  // Nor does it write the match's transform into the report (packed
  // fields, read by value).
  const ST_FullHMatrix reportedAfter = gQuorvMachInfo.H_matrix, reportedBefore = before.H_matrix;
  EXPECT_EQ(std::memcmp(&reportedAfter, &reportedBefore, sizeof reportedAfter), 0);
}

TEST_F(VerifyExtraTest, MissReportsTheBestCandidateOnlyWhenItBeatsTheIdentification) {
  // A weak genuine candidate below the strictest level's threshold, after
  // strangers that score less.
  const fingers::MasterFinger m = zq_test::PressMaster(2);
  Crop probe = Press(m, 0, 0, 0);
  Crop weak = Press(m, 1, 44, -30, 0.3);
  FillWithStrangers(2);
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(weak.sample.get(), 6), 0);
  ZqSetAlgFarLevel(28);
  const int T = gMatchScores[28];
  ST_FullHMatrix h{};
  const int best = std::max(ZqVerifyTwoTemplate(probe.sample.get(), weak.sample.get(), &h, 1, 1),
                            ZqVerifyTwoTemplate(weak.sample.get(), probe.sample.get(), &h, 1, 1));
  ASSERT_GT(best, 0);
  ASSERT_LT(best, T);
  struct Case {
    int32_t before;  // recallScore of the identification before
    int32_t rescue;
  } cases[] = {{0, -102}, {best - 1, -102}, {best, -101}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    PlantReport(c.before);
    Outcome o{0, 0x5A5A, 0x5A, {}};
    o.ret = ZqVerifyByTemplateExtra(probe.sample.get(), &o.fid, &o.upd, &o.H, 0);
    EXPECT_EQ(o.ret, -2);
    EXPECT_EQ(o.fid, 255);
    EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, c.rescue);
    if (c.rescue == -102) {
      EXPECT_EQ(+gQuorvMachInfo.recallScore, best);
      EXPECT_EQ(+gQuorvMachInfo.matchScoreThr, T);
      EXPECT_EQ(+gQuorvMachInfo.extraIndex, 64);
      EXPECT_EQ(+gQuorvMachInfo.extraFingerId, gQuorvTemplateExtraBufInfor->extraWriteIndex);
      EXPECT_EQ(+gQuorvMachInfo.fingerId, 255);
      EXPECT_EQ(+gQuorvMachInfo.matchIndex, 255);
    } else {
      EXPECT_EQ(+gQuorvMachInfo.recallScore, c.before);
      EXPECT_EQ(+gQuorvMachInfo.overlapsize, 1234);
      EXPECT_EQ(+gQuorvMachInfo.extraIndex, 255);
    }
  }
}

TEST_F(VerifyExtraTest, ThresholdAndRefreshScoreAtTheirEdges) {
  // One slot of finger 4 holding a press of the probe's finger. The probe
  // presses below score (forward / reverse, in the comparison and the
  // second-look modes): k 0: 18/16 and 18/16; k 2: 18/19 and 18/19;
  // k 3: 17/17 and 17/17; k 1: 28/28 with the recall, 13/12 without it.
  // Level 24 asks for 16 and refreshes from 18, level 26 asks for 18 and
  // refreshes from 20. The second look runs without the recall.
  const fingers::MasterFinger m = zq_test::PressMaster(2);
  Crop kept = Press(m, 0, 0, 0);
  struct Case {
    const char *what;
    int k;
    uint8_t level;
    uint8_t slotId;
    int ret;
    int32_t recall;   // reported score on a match
    bool refreshed;   // a second slot holds the probe afterwards
    bool release = false;
  };
  const Case cases[] = {
      {"forward score exactly T; the higher reverse is not looked at", 2, 26, 4, 0, 18, false},
      {"second look exactly the refresh score, its weaker reverse not taken", 0, 24, 4, 0, 18,
       true},
      {"a slot of finger 10 names no finger", 3, 14, 10, -2, 0, false},
      {"a match by the recall; 13/12 without it refreshes nothing", 1, 24, 4, 0, 28, false},
      {"release: second look exactly the refresh score", 0, 24, 4, 0, 0, true, true},
      {"release: a miss leaves the report and pair records", 3, 14, 10, -2, 0, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int16_t f = 0; f < MAX_FINGERS_SUPPORTED; ++f) ZqClearExtraTempalteBuf(f);
    std::memset(gQuorvTemplateExtraBufInfor->extraFingerId, 255,
                sizeof gQuorvTemplateExtraBufInfor->extraFingerId);
    ASSERT_EQ(ZqRefreshTemplateExtraInfor(kept.sample.get(), 4), 0);
    gQuorvTemplateExtraBufInfor->extraFingerId[0] = c.slotId;
    const int k = c.k;
    Crop probe = Press(m, 1 + k, 30 + 3 * k, -20 + 2 * k, 0.2 + 0.02 * k);
    ST_FullHMatrix forward{};
    ZqVerifyTwoTemplate(probe.sample.get(), kept.sample.get(), &forward, 1, 1);
    ZqSetAlgFarLevel(c.level);
    PlantReport(0);
    Outcome o{0, 0x5A5A, 0x5A, {}};
    o.ret = (c.release ? ZqVerifyByTemplateExtra_Release : ZqVerifyByTemplateExtra)(
        probe.sample.get(), &o.fid, &o.upd, &o.H, 0);
    EXPECT_EQ(o.ret, c.ret);
    EXPECT_EQ(o.fid, c.ret == 0 ? 4 : 255);
    if (c.ret == 0 || c.release) {
      EXPECT_EQ(+gQuorvMachInfo.recallScore, c.recall);
    }
    if (c.release) {
      EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, 0);
      EXPECT_EQ(+gMatchInfoTwoDebug.sampleQuality, 0);
    }
    if (c.slotId == 4) {
      EXPECT_EQ(std::memcmp(&o.H, &forward, sizeof forward), 0);
    }
    EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[1], c.refreshed ? 4 : 255);
    if (c.refreshed) ExpectSlotHolds(1, probe);
  }

  // A refresh that cannot copy the probe (the free slot's image size is
  // not the probe's) logs its failure under the refresh the variant calls:
  // the debug variant its own, the release variant the plain one.
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "release, a failed refresh" : "debug, a failed refresh");
    for (int16_t f = 0; f < MAX_FINGERS_SUPPORTED; ++f) ZqClearExtraTempalteBuf(f);
    std::memset(gQuorvTemplateExtraBufInfor->extraFingerId, 255,
                sizeof gQuorvTemplateExtraBufInfor->extraFingerId);
    ASSERT_EQ(ZqRefreshTemplateExtraInfor(kept.sample.get(), 4), 0);
    ST_SubTemplate &free = gQuorvTemplateExtraBufInfor->quorvTemplateExtraInfor[1];
    const uint32_t size = free.binBufSize;
    free.binBufSize = size + 8;
    Crop probe = Press(m, 1, 30, -20, 0.2);  // k 0 above: refreshed at level 24
    ZqSetAlgFarLevel(24);
    PlantReport(0);
    Outcome o{0, 0x5A5A, 0x5A, {}};
    std::vector<std::string> messages;
    {
      testing_support::LibLogCapture log;
      o.ret = (release ? ZqVerifyByTemplateExtra_Release : ZqVerifyByTemplateExtra)(
          probe.sample.get(), &o.fid, &o.upd, &o.H, 0);
      messages = log.Messages();
    }
    free.binBufSize = size;
    EXPECT_EQ(o.ret, 0);
    EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[1], 255);
    const std::string want =
        std::string(release ? "ZqRefreshTemplateExtraInfor" : "ZqRefreshTemplateExtraInforInVerify") +
        "...gQuorvTemplateExtraBufInfor->quorvTemplateExtraInfor[1].pTemplateFeature == NULL";
    EXPECT_NE(std::find(messages.begin(), messages.end(), want), messages.end()) << want;
  }
}


// Presses of one finger that score (forward / reverse, at the strictest
// level, T 20) 5/22, 5/17, 19/5 and 32/20 (19/20 in the second look,
// which refreshes from 20). The comparison back is taken only when
// it scores higher: its score, its pair record (direction 11) and its
// report, with H the inverse of its transform; else the forward
// comparison's report stays. The release variant takes the reverse score
// whatever it is and keeps neither record (only the matcher writes them).
TEST_F(VerifyExtraTest, TheReverseComparisonReplacesOnlyALowerForwardScore) {
  const fingers::MasterFinger m = zq_test::PressMaster(2);
  Crop kept = Press(m, 0, 0, 0);
  struct Case {
    const char *what;
    int press;
    double dx, dy, rotation;
    int ret;
    int32_t score;  // reported
    uint8_t rebak;
    bool reverse;   // the report is that of the comparison back
    int releaseRet;
    bool refreshed = false;  // a second slot holds the probe afterwards
    uint8_t level = 28;
  };
  const Case cases[] = {
      {"the reverse reaches T", 3, 30, -40, 0.45, 0, 22, 11, true, 0},
      {"a higher reverse below T is the best candidate", 1, 44, -40, 0.2, -2, 17, 11, true, -2},
      {"a lower reverse is not taken", 2, 44, -30, 0.45, -2, 19, 10, false, -2},
      {"a level past the table asks the strictest T", 2, 44, -30, 0.45, -2, 19, 10, false, -2,
       false, 29},
      {"the second look back reaches the refresh score", 3, 30, -20, 0.3, 0, 32, 10, false, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZqSetAlgFarLevel(28);
    // No setter goes past 28; the level is written as a loaded setting would be.
    gSensorInfor.algVerifyFarLevel = c.level;
    for (int16_t f = 0; f < MAX_FINGERS_SUPPORTED; ++f) ZqClearExtraTempalteBuf(f);
    ASSERT_EQ(ZqRefreshTemplateExtraInfor(kept.sample.get(), 4), 0);
    Crop probe = Press(m, c.press, c.dx, c.dy, c.rotation);
    // The overlap each direction reports.
    ST_FullHMatrix h{};
    ZqVerifyTwoTemplate(probe.sample.get(), kept.sample.get(), &h, 1, 1);
    const int32_t forwardOverlap = gQuorvMachInfo.overlapsize;
    ST_FullHMatrix back{};  // the slot -> sample transform of the comparison back
    ZqVerifyTwoTemplate(kept.sample.get(), probe.sample.get(), &back, 1, 1);
    const int32_t reverseOverlap = gQuorvMachInfo.overlapsize;
    ASSERT_NE(forwardOverlap, reverseOverlap);
    PlantReport(0);
    Outcome o{0, 0x5A5A, 0x5A, {}};
    o.ret = ZqVerifyByTemplateExtra(probe.sample.get(), &o.fid, &o.upd, &o.H, 0);
    EXPECT_EQ(o.ret, c.ret);
    EXPECT_EQ(+gQuorvMachInfo.recallScore, c.score);
    EXPECT_EQ(+gMatchInfoTwoDebug.rebak, c.rebak);
    EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, c.ret == 0 ? 1000 : -102);
    EXPECT_EQ(+gQuorvMachInfo.overlapsize, c.reverse ? reverseOverlap : forwardOverlap);
    const ST_FullHMatrix reported = gQuorvMachInfo.H_matrix;  // a packed field, read by value
    EXPECT_LT(zq_test::MotionError(reported, probe, kept), 2.0);
    if (c.reverse) {
      // H undoes the transform back (the forward one, as near the truth,
      // is not it).
      for (const auto &pt : {std::pair<float, float>{10, 10}, {80, 20}, {40, 85}}) {
        const float x = o.H.a00 * pt.first + o.H.a01 * pt.second + o.H.a02;
        const float y = o.H.a10 * pt.first + o.H.a11 * pt.second + o.H.a12;
        EXPECT_NEAR(back.a00 * x + back.a01 * y + back.a02, pt.first, 0.02f);
        EXPECT_NEAR(back.a10 * x + back.a11 * y + back.a12, pt.second, 0.02f);
      }
    }
    EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[1], c.refreshed ? 4 : 255);
    if (c.refreshed) ExpectSlotHolds(1, probe);

    PlantReport(3);
    o.ret = ZqVerifyByTemplateExtra_Release(probe.sample.get(), &o.fid, &o.upd, &o.H, 0);
    EXPECT_EQ(o.ret, c.releaseRet);
    EXPECT_EQ(+gQuorvMachInfo.recallScore, 3);
    EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, 0);
  }
}

// A comparison the classifier cuts to 1 one way and not the other: six
// points of a finger at a shift of 50 (overlap 22 %), a sample of 20 more
// unpaired points and 4 of every 32 of its ridge bits flipped; chip 9,
// level 13 (T 6). Forward 1, back 6: a score of 1 is compared back, and
// the reverse 6 matches.
TEST_F(VerifyExtraTest, AForwardScoreOfOneIsComparedBack) {
  ZqSensorTypeSet(9);
  ZqSetClassifierOn(1);
  ZqSetAlgFarLevel(13);
  const auto noisy = zq_test::NoisyShiftedPress(50, 4);
  zq_test::SecondPress &press = *noisy;
  ST_FullHMatrix h{};
  ASSERT_EQ(ZqVerifyTwoTemplate(&press.sample, &press.tpl, &h, 1, 1), 1);
  ASSERT_EQ(ZqVerifyTwoTemplate(&press.tpl, &press.sample, &h, 1, 1), 6);
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(&press.tpl, 3), 0);
  PlantReport(0);
  Outcome o{0, 0x5A5A, 0x5A, {}};
  o.ret = ZqVerifyByTemplateExtra(&press.sample, &o.fid, &o.upd, &o.H, 0);
  EXPECT_EQ(o.ret, 0);
  EXPECT_EQ(o.fid, 3);
  EXPECT_EQ(+gQuorvMachInfo.recallScore, 6);
  EXPECT_EQ(+gMatchInfoTwoDebug.rebak, 11);
  // The transform back, inverted: the sample lies 50 px up and left.
  EXPECT_NEAR(o.H.a02, 50.0f, 1.0f);
  EXPECT_NEAR(o.H.a12, 50.0f, 1.0f);
}

// Constructed slots under the full-homography scorer, whose scores are
// exact and the same both ways: five keypoints at the same places score 5
// (below T 7), keypoints elsewhere 0. A score of 0 is not compared back; a
// reverse score only equal to the forward one leaves the forward pair
// record (direction 10); of two slots with the same score the earlier one
// is the best candidate.
TEST_F(VerifyExtraTest, ExactScoresAtTheReverseAndBestCandidateEdges) {
  gSensorInfor.fullHomography = 1;
  std::vector<std::pair<float, float>> five, elsewhere;
  for (int i = 0; i < 5; ++i) {
    five.emplace_back(6.0f + 5.3f * i, 8.0f + 9.7f * i);
    elsewhere.emplace_back(70.0f + 3.1f * i, 12.0f + 15.3f * i);
  }
  zq_test::IdentityScene scene(five, 48), other(elsewhere, 48);
  auto clear = [] {
    for (int16_t f = 0; f < MAX_FINGERS_SUPPORTED; ++f) ZqClearExtraTempalteBuf(f);
    std::memset(gQuorvTemplateExtraBufInfor->extraFingerId, 255,
                sizeof gQuorvTemplateExtraBufInfor->extraFingerId);
  };
  {
    SCOPED_TRACE("two slots scoring 5");
    clear();
    scene.tpl.templateQuality = 90;
    ASSERT_EQ(ZqRefreshTemplateExtraInfor(&scene.tpl, 4), 0);
    scene.tpl.templateQuality = 77;
    ASSERT_EQ(ZqRefreshTemplateExtraInfor(&scene.tpl, 4), 0);
    int first = -1;
    for (int i = ZQ_EXTRA_BUF_SLOTS - 1; i >= 0; --i)
      if (gQuorvTemplateExtraBufInfor->extraFingerId[i] == 4) first = i;
    ASSERT_GE(first, 0);
    const int firstQuality = gQuorvTemplateExtraBufInfor->quorvTemplateExtraInfor[first].templateQuality;
    PlantReport(0);
    Outcome o{0, 0x5A5A, 0x5A, {}};
    o.ret = ZqVerifyByTemplateExtra(&scene.sample, &o.fid, &o.upd, &o.H, 0);
    EXPECT_EQ(o.ret, -2);
    EXPECT_EQ(+gQuorvMachInfo.recallScore, 5);
    EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, -102);
    EXPECT_EQ(+gMatchInfoTwoDebug.rebak, 10);
    EXPECT_EQ(+gMatchInfoTwoDebug.tplQuality, firstQuality);
  }
  {
    SCOPED_TRACE("one slot scoring 0");
    clear();
    ASSERT_EQ(ZqRefreshTemplateExtraInfor(&other.tpl, 4), 0);
    PlantReport(0);
    Outcome o{0, 0x5A5A, 0x5A, {}};
    o.ret = ZqVerifyByTemplateExtra(&scene.sample, &o.fid, &o.upd, &o.H, 0);
    EXPECT_EQ(o.ret, -2);
    EXPECT_EQ(+gMatchInfoTwoDebug.rescueCode, -101);
    EXPECT_EQ(gRebak, 10);
  }
}

}  // namespace
