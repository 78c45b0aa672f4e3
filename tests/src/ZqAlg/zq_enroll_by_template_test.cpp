// Enrolment: the argument checks and what they leave in the finger, and
// crops of one synthetic master enrolled end to end (coincidence codes,
// added areas, root groups against the crops' true geometry).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fingers/synth_fingers.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqEnrollByTemplate.h"
#include "src/ZqAlg/ZqEnrollSpeedFastJustify.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqHmatrixOps.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqOverlap.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/ZqAlg/ZqTemplateUpdate.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqBinImg.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"
#include "zq_press_fixture.h"
#include "zq_synth_keypoints.h"

namespace {

const int kSide = 96;

using zq_test::Crop;
using zq_test::Press;
using zq_test::SamplePtr;

// The identification fixture's store, in the enrol action mode.
class EnrollTest : public zq_test::VerifyStoreTest {
 protected:
  void SetUp() override {
    VerifyStoreTest::SetUp();
    gQuorvActionMode = QUORV_ACTION_ENROLL;
  }

  static ST_QuorvEnrollTemplate &Finger(int f) { return *gEnrolledTemplate[f]; }

  static fingers::MasterFinger Master(int finger) { return zq_test::PressMaster(finger, 40); }

  // Enrols A, B and D into slots 0-2 of finger 9 as one group under A, then
  // strips A's and D's keypoints, so that a later sample can match B only.
  static void EnrolGroupMatchedThroughB(const Crop &a, const Crop &b, const Crop &d) {
    ST_QuorvEnrollTemplate &f = Finger(9);
    uint8_t out = 0;
    ASSERT_EQ(ZqEnrollByTemplate(a.sample.get(), 9, 0, &out), 0);
    ASSERT_EQ(ZqEnrollByTemplate(b.sample.get(), 9, 1, &out), 0);
    ASSERT_EQ(ZqEnrollByTemplate(d.sample.get(), 9, 2, &out), 0);
    ASSERT_EQ(f.subtemplates[1].rootIndex, 0);
    ASSERT_EQ(f.subtemplates[2].rootIndex, 0);
    for (int slot : {0, 2}) {
      ST_SubTemplate &t = f.subtemplates[slot];
      ZqSafeFree(t.pTemplateFeature);
      t.pTemplateFeature = nullptr;
      t.featBufSize = 0;
      t.nFeatureNum[0] = t.nFeatureNum[1] = 0;
    }
  }
};

TEST_F(EnrollTest, FirstSampleStartsTheFingerAfresh) {
  const fingers::MasterFinger m = Master(0);
  Crop a = Press(m, 0, 0, 0);
  // What an earlier use of the sample record may have left in it.
  a.sample->rootIndex = 7;
  a.sample->rootHmatrix = ST_FullHMatrix{1, 0, 5, 0, 1, 5, 0, 0, 1, 0};
  std::memset(a.sample->coinFlg, 0xAA, sizeof a.sample->coinFlg);
  a.sample->simpleHmatrix[3].tx = 9;
  ST_QuorvEnrollTemplate &f = Finger(2);
  f.currentSubtemplatesNum = 5;
  f.validFlg = 1;
  f.coverageArea = 250;
  f.enrollResult = 0x1234;
  uint8_t out = 0;
  ASSERT_EQ(ZqEnrollByTemplate(a.sample.get(), 2, 0, &out), 0);
  EXPECT_EQ(out, 0x34);
  EXPECT_EQ(f.currentSubtemplatesNum, 1);
  EXPECT_EQ(f.validFlg, 0);
  const ST_SubTemplate &s = f.subtemplates[0];
  EXPECT_EQ(s.rootIndex, 0);
  const ST_FullHMatrix zero{};
  EXPECT_EQ(std::memcmp(&s.rootHmatrix, &zero, sizeof zero), 0);
  for (int i = 0; i < ZQ_COIN_FLG_BYTES; ++i) EXPECT_EQ(s.coinFlg[i], 0) << i;
  EXPECT_EQ(s.simpleHmatrix[3].tx, 0);
  // The whole valid area is new: its share of the sensor, truncated.
  const uint32_t valid = ZqGetTemplateValidPixelNum(&s);
  EXPECT_GT(valid, 0u);
  EXPECT_EQ(s.extendArea, valid * 100 / (kSide * kSide));
  EXPECT_EQ(f.coverageArea, s.extendArea);  // the earlier coverage is gone
  // The sample's keypoints went into the slot.
  EXPECT_EQ(s.featBufSize, a.sample->featBufSize);
  EXPECT_EQ(std::memcmp(s.pTemplateFeature, a.sample->pTemplateFeature, s.featBufSize), 0);
}

// On the smallest sensors the first sample adds exactly the share of its
// valid pixels: a single valid pixel is the whole of a 1 x 1 sensor. A
// second sample without keypoints relates to nothing (no overlap, not even
// on one pixel) and adds the same share again.
TEST_F(EnrollTest, FirstSampleAddsItsShareOfTinySensors) {
  struct Case {
    int16_t cols, rows;
    uint32_t valid;
    int area;
  } cases[] = {{1, 1, 1, 100}, {1, 1, 0, 0}, {2, 1, 1, 50}, {3, 1, 2, 66}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << " x " << c.rows << ", " << c.valid << " valid");
    ZqDestroyIntiAlg();
    ZqSetSensorColRow(c.cols, c.rows);
    ASSERT_EQ(ZqInitAlgorithm(), 0);
    SamplePtr smp(ZqCreateTemp());
    ASSERT_NE(smp, nullptr);
    for (uint32_t i = 0; i < c.valid; ++i) ZqPixBitMapSetBit(smp->templatePixValid, i, 1);
    uint8_t out = 0;
    ASSERT_EQ(ZqEnrollByTemplate(smp.get(), 1, 0, &out), 0);
    EXPECT_EQ(Finger(1).subtemplates[0].extendArea, c.area);
    EXPECT_EQ(Finger(1).coverageArea, c.area);
    ASSERT_EQ(ZqEnrollByTemplate(smp.get(), 1, 1, &out), 0);
    EXPECT_EQ(ZqGetCoinFlg(Finger(1).subtemplates[1].coinFlg, 0), 0);
    EXPECT_EQ(Finger(1).subtemplates[1].rootIndex, 1);
    EXPECT_EQ(Finger(1).subtemplates[1].extendArea, c.area);
  }
}

TEST_F(EnrollTest, ChecksRefuseAndLeaveTheFingerAsItWas) {
  const fingers::MasterFinger m = Master(1);
  Crop a = Press(m, 0, 0, 0);
  ST_QuorvEnrollTemplate &f = Finger(0);
  const char *const kNull = "ZqEnrollByTemplate...quorv_template = NULL, ret = -1";
  const char *const kFinger = "ZqEnrollByTemplate...finger_id > 9, ret = -1";
  const char *const kNegative = "ZqEnrollByTemplate...enroll_index < 0, ret = -1";
  struct Case {
    const char *what;
    bool nullSample;
    int16_t finger, index;
    uint16_t countBefore;
    int expected;
    uint16_t countAfter;
    const char *error;  // the error line the refusal logs
    int maxCount = 16;
    bool otherSize = false;  // a sample made for another sensor size
  } cases[] = {
      {"null sample at index 0 still resets", true, 0, 0, 4, -1, 0, kNull},
      {"null sample", true, 0, 4, 4, -1, 4, kNull},
      {"finger above 9", false, 10, 4, 4, -1, 4, kFinger},
      // The largest id lies far past the ten fingers' records.
      {"largest finger id", false, INT16_MAX, 4, 4, -1, 4, kFinger},
      {"negative finger", false, -1, 4, 4, -1, 4, kFinger},
      // The most negative id lies far before them.
      {"most negative finger id", false, INT16_MIN, 4, 4, -1, 4, kFinger},
      {"finger above 9 at index 0", false, 10, 0, 4, -1, 4, kFinger},
      {"largest finger id at index 0", false, INT16_MAX, 0, 4, -1, 4, kFinger},
      {"negative finger at index 0", false, -1, 0, 4, -1, 4, kFinger},
      {"most negative finger id at index 0", false, INT16_MIN, 0, 4, -1, 4, kFinger},
      {"negative index", false, 0, -1, 4, -1, 4, kNegative},
      {"most negative index", false, 0, INT16_MIN, 4, -1, 4, kNegative},
      {"index above 95", false, 0, 96, 4, -3, 4,
       "ZqEnrollByTemplate...enroll_index > 95, ret = -3"},
      {"index above the enrol maximum", false, 0, 16, 16, -4, 16,
       "ZqEnrollByTemplate...enroll_index > 15, ret = -4"},
      {"finger full", false, 0, 15, 16, -5, 16,
       "ZqEnrollByTemplate...gEnrolledTemplate[0]->currentSubtemplatesNum(=16) >= "
       "MAX_SUBTEMPLATES_PER_FINGER(=96) or gSensorInfor.enrollMaxTplCount(=16)"},
      {"gap after the count", false, 0, 6, 4, -1, 4,
       "ZqEnrollByTemplate...enroll_index(= 6) != currentSubtemplatesNum(= 4), ret = -1"},
      {"slot already held", false, 0, 3, 4, -1, 4,
       "ZqEnrollByTemplate...enroll_index(= 3) != currentSubtemplatesNum(= 4), ret = -1"},
      {"last slot", false, 0, 15, 15, 0, 16, nullptr},
      {"slot 95 of 96", false, 0, 95, 95, 0, 96, nullptr, 96},
      {"96 held of 96", false, 0, 95, 96, -5, 96,
       "ZqEnrollByTemplate...gEnrolledTemplate[0]->currentSubtemplatesNum(=96) >= "
       "MAX_SUBTEMPLATES_PER_FINGER(=96) or gSensorInfor.enrollMaxTplCount(=96)",
       96},
      // A maximum past the 96 slots (only a direct write gives one): the
      // slots still bound the count.
      {"96 held, maximum 200", false, 0, 5, 96, -5, 96,
       "ZqEnrollByTemplate...gEnrolledTemplate[0]->currentSubtemplatesNum(=96) >= "
       "MAX_SUBTEMPLATES_PER_FINGER(=96) or gSensorInfor.enrollMaxTplCount(=200)",
       200},
      {"slot 95, maximum 200", false, 0, 95, 95, 0, 96, nullptr, 200},
      {"sample of another sensor size", false, 0, 4, 4, -6, 4,
       "ZqEnrollByTemplate...ZqSubTemplateCopy() err, ret = -1", 16, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZqSetFpEnrollMaxTplCnt(c.maxCount);
    if (c.maxCount > MAX_SUBTEMPLATES_PER_FINGER) gSensorInfor.enrollMaxTplCount = c.maxCount;
    ZqClearErollTemplate(0);
    f.currentSubtemplatesNum = c.countBefore;
    f.coverageArea = 40;
    uint8_t out = 0x5A;
    const uint32_t maskBytes = a.sample->maskBufSize;
    if (c.otherSize) a.sample->maskBufSize = maskBytes / 2;
    std::vector<std::string> logged;
    {
      testing_support::LibLogCapture log;
      EXPECT_EQ(
          ZqEnrollByTemplate(c.nullSample ? nullptr : a.sample.get(), c.finger, c.index, &out),
          c.expected);
      logged = log.Messages();
    }
    a.sample->maskBufSize = maskBytes;
    EXPECT_EQ(f.currentSubtemplatesNum, c.countAfter);
    if (c.expected != 0) {
      EXPECT_EQ(out, 0x5A);  // written only on success
      EXPECT_NE(std::find(logged.begin(), logged.end(), c.error), logged.end()) << c.error;
    }
    if (c.index == 0 && c.finger == 0) {
      EXPECT_EQ(f.coverageArea, 0);
    }
  }
}

TEST_F(EnrollTest, OverlappingCropsOfOneMasterRelateToEachOther) {
  const fingers::MasterFinger m = Master(2);
  std::vector<Crop> crops;
  crops.push_back(Press(m, 0, 0, 0));
  crops.push_back(Press(m, 1, 20, 0));
  crops.push_back(Press(m, 2, 0, 20));
  ST_QuorvEnrollTemplate &f = Finger(3);
  for (int k = 0; k < 3; ++k) {
    uint8_t out = 0xFF;
    ASSERT_EQ(ZqEnrollByTemplate(crops[k].sample.get(), 3, static_cast<int16_t>(k), &out), 0) << k;
    EXPECT_EQ(out, 0);
  }
  EXPECT_EQ(f.currentSubtemplatesNum, 3);
  for (int k = 1; k < 3; ++k) {
    for (int i = 0; i < k; ++i)
      EXPECT_GE(ZqGetCoinFlg(f.subtemplates[k].coinFlg, static_cast<uint8_t>(i)), 2) << k << "/" << i;
    // All three in one group under crop 0.
    EXPECT_EQ(f.subtemplates[k].rootIndex, 0) << k;
  }
}

TEST_F(EnrollTest, CodesFollowTheScoreThresholdsAndTheLowestIndexWinsATie) {
  zq_test::SynthPairParams p;
  p.trueCount = 13;
  p.tx = -10;  // an overlap of about 70 %
  p.ty = -20;
  p.images = true;
  auto pair = zq_test::MakeSynthPair(p);
  ST_FullHMatrix H{};
  const int s = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 0, 1);
  ASSERT_GT(s, 5);
  ASSERT_LT(s, 20);  // so that an update level has exactly this score
  const uint8_t atScore = static_cast<uint8_t>(s + 8);
  ASSERT_EQ(gUpdateScores[atScore], s);
  // Under the full-homography scorer eight inliers on a hull of area 99
  // score exactly 1; under the rigid one four keypoints in common score 0
  // (the samples' masks cover half the sensor, below code 3). Update level
  // 9 asks for score 1, levels up to 8 for 0, level 10 for 2.
  zq_test::IdentityScene one(zq_test::Hull99Points(), 48);
  zq_test::IdentityScene zero({{10, 10}, {40, 12}, {20, 50}, {60, 70}}, 48);
  struct Case {
    const ST_SubTemplate *tpl, *smp;
    uint8_t verifyLevel, updateLevel;
    int code, root;
    uint8_t fullHomography = 0;
    bool written = false;  // levels written straight into the settings
  } cases[] = {
      // exactly the update score
      {&pair->tpl, &pair->sample, 14, atScore, 2, 0},
      // one short: the verify level's lower score
      {&pair->tpl, &pair->sample, 14, static_cast<uint8_t>(atScore + 1), 1, 1},
      // verify level 0 never gives 1
      {&pair->tpl, &pair->sample, 0, static_cast<uint8_t>(atScore + 1), 0, 1},
      // gUpdateScores[L - 1] == s
      {&pair->tpl, &pair->sample, static_cast<uint8_t>(atScore + 1), 28, 1, 1},
      // gUpdateScores[L - 1] == s + 1
      {&pair->tpl, &pair->sample, static_cast<uint8_t>(atScore + 2), 28, 0, 1},
      // score 1 beats the best score's start of 0: the sample joins slot 0
      {&one.tpl, &one.sample, 14, 9, 2, 0, 1},
      {&one.tpl, &one.sample, 10, 10, 1, 1, 1},
      {&one.tpl, &one.sample, 11, 10, 0, 1, 1},
      // score 0 reaches an update score of 0 but is no best match
      {&zero.tpl, &zero.sample, 14, 8, 2, 1},
      // Levels past the table (only a direct write gives one) read as the
      // top level 28: scores 19 and 20 are out of reach of score 1.
      {&one.tpl, &one.sample, 29, 29, 0, 1, 1, true},
      {&one.tpl, &one.sample, 255, 255, 0, 1, 1, true},
  };
  ST_QuorvEnrollTemplate &f = Finger(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "levels " << int(c.verifyLevel) << "/" << int(c.updateLevel)
                                      << (c.tpl == &pair->tpl ? "" : ", score 0 or 1"));
    ZqSetAlgFarLevel(c.verifyLevel);
    ZqSetUpdateTemplateFarLevel(c.updateLevel);
    if (c.written) {
      gSensorInfor.algVerifyFarLevel = c.verifyLevel;
      gSensorInfor.updateFarLevel = c.updateLevel;
    }
    gSensorInfor.fullHomography = c.fullHomography;
    ASSERT_EQ(ZqVerifyTwoTemplate(c.smp, c.tpl, &H, 0, 1),
              c.tpl == &one.tpl ? 1 : c.tpl == &zero.tpl ? 0 : s);
    uint8_t out = 0;
    ASSERT_EQ(ZqEnrollByTemplate(c.tpl, 4, 0, &out), 0);
    ASSERT_EQ(ZqEnrollByTemplate(c.smp, 4, 1, &out), 0);
    EXPECT_EQ(ZqGetCoinFlg(f.subtemplates[1].coinFlg, 0), c.code);
    EXPECT_EQ(f.subtemplates[1].rootIndex, c.root);
  }
  gSensorInfor.fullHomography = 0;
  // Two equal best scores: two roots holding the same press.
  ZqSetAlgFarLevel(14);
  ZqSetUpdateTemplateFarLevel(16);
  uint8_t out = 0;
  ASSERT_EQ(ZqEnrollByTemplate(&pair->tpl, 4, 0, &out), 0);
  ASSERT_EQ(ZqSubTemplateCopy(&f.subtemplates[1], &pair->tpl), 0);
  f.subtemplates[1].rootIndex = 1;
  f.currentSubtemplatesNum = 2;
  ASSERT_EQ(ZqEnrollByTemplate(&pair->sample, 4, 2, &out), 0);
  EXPECT_EQ(ZqGetCoinFlg(f.subtemplates[2].coinFlg, 0), 2);
  EXPECT_EQ(ZqGetCoinFlg(f.subtemplates[2].coinFlg, 1), 2);
  EXPECT_EQ(f.subtemplates[2].rootIndex, 0);
}

// Keeps the first `valid` pixels of t's mask (row-major) and clears the rest.
void KeepValidPixels(ST_SubTemplate *t, uint32_t valid) {
  std::memset(t->templatePixValid, 0, t->maskBufSize);
  for (uint32_t i = 0; i < valid; ++i) t->templatePixValid[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

TEST_F(EnrollTest, CodeThreeOnlyAboveEightyPercentOverlap) {
  // The same press twice maps every pixel onto itself: the pair overlap is
  // the valid pixels. On an 80 x 80 sensor, 80 % is 5120 pixels.
  const int side = 80;
  ZqSetSensorColRow(side, side);
  ASSERT_EQ(ZqInitAlgorithm(), 0);
  const fingers::MasterFinger m = Master(5);
  Crop a = Press(m, 0, 0, 0, 0.0, side);
  struct Case {
    uint32_t valid;
    int code;
  } cases[] = {{5120, 2}, {5121, 3}, {side * side, 3}};
  ST_QuorvEnrollTemplate &f = Finger(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.valid);
    KeepValidPixels(a.sample.get(), c.valid);
    uint8_t out = 0;
    ASSERT_EQ(ZqEnrollByTemplate(a.sample.get(), 1, 0, &out), 0);
    ASSERT_EQ(ZqEnrollByTemplate(a.sample.get(), 1, 1, &out), 0);
    EXPECT_EQ(ZqGetCoinFlg(f.subtemplates[1].coinFlg, 0), c.code);
    // Nothing of the repeat is new.
    EXPECT_EQ(f.subtemplates[1].extendArea, 0);
    EXPECT_EQ(f.coverageArea, static_cast<int32_t>(c.valid * 100 / (side * side)));
  }
}

// A group moves once, along the first related member's way. Slots 0-2 are
// one group under 0 (links all the identity); the sample relates to 1
// (identity) and 2 (a shift of 30 px that disagrees with the links) with
// code 2 and score 8; slot 3 is the new root.
TEST_F(EnrollTest, RootRefreshMovesAGroupOnceAlongItsFirstRelatedMember) {
  ST_QuorvEnrollTemplate &f = Finger(3);
  ZqClearErollTemplate(3);
  const ST_FullHMatrix id{1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  ST_FullHMatrix shift = id;
  shift.a02 = 30;
  for (int i = 0; i < 4; ++i) {
    f.subtemplates[i].rootIndex = static_cast<uint16_t>(i == 3 ? 3 : 0);
    f.subtemplates[i].rootHmatrix = id;
  }
  f.currentSubtemplatesNum = 4;
  uint8_t codes[ZQ_COIN_FLG_BYTES] = {};
  ZqSetCoinFlg(codes, 1, 2);
  ZqSetCoinFlg(codes, 2, 2);
  const uint8_t scores[3] = {0, 8, 8};
  ST_FullHMatrix toSlot[3] = {id, id, shift};
  ST_FullHMatrix *ways[3] = {&toSlot[0], &toSlot[1], &toSlot[2]};
  ASSERT_EQ(ZqEnrollTempateRootRefresh(3, codes, scores, ways, 3, 3, &id), 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.subtemplates[i].rootIndex, 3);
    EXPECT_NEAR(f.subtemplates[i].rootHmatrix.a02, 0.0, 1e-4) << "the way through slot 1";
    EXPECT_NEAR(f.subtemplates[i].rootHmatrix.a12, 0.0, 1e-4);
  }
  // Without a way to slot 1 the group moves along slot 2's (its inverse
  // shifts by -30); without any ways nothing moves.
  for (int i = 0; i < 3; ++i) {
    f.subtemplates[i].rootIndex = 0;
    f.subtemplates[i].rootHmatrix = id;
  }
  ways[1] = nullptr;
  ASSERT_EQ(ZqEnrollTempateRootRefresh(3, codes, scores, ways, 3, 3, &id), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.subtemplates[i].rootIndex, 3) << i;
    EXPECT_NEAR(f.subtemplates[i].rootHmatrix.a02, -30.0, 1e-4) << i;
  }
  for (int i = 0; i < 3; ++i) f.subtemplates[i].rootIndex = 0;
  ASSERT_EQ(ZqEnrollTempateRootRefresh(3, codes, scores, nullptr, 3, 3, &id), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.subtemplates[i].rootIndex, 0) << i;
  // A sample compared with slot 0 alone moves slot 0 alone.
  uint8_t first[ZQ_COIN_FLG_BYTES] = {};
  ZqSetCoinFlg(first, 0, 2);
  const uint8_t eight[1] = {8};
  ways[0] = &toSlot[0];
  ASSERT_EQ(ZqEnrollTempateRootRefresh(3, first, eight, ways, 1, 3, &id), 0);
  EXPECT_EQ(f.subtemplates[0].rootIndex, 3);
  EXPECT_EQ(f.subtemplates[1].rootIndex, 0);
  // A root held by the finger but past the compared slots still ties its
  // group together: slots 0-2 under root 3 of five held, three compared,
  // the sample related to slot 1 only. All three compared members move
  // under the new root 4; root 3 was not compared and stays.
  f.currentSubtemplatesNum = 5;
  for (int i = 0; i < 4; ++i) {
    f.subtemplates[i].rootIndex = 3;
    f.subtemplates[i].rootHmatrix = id;
  }
  uint8_t onlyOne[ZQ_COIN_FLG_BYTES] = {};
  ZqSetCoinFlg(onlyOne, 1, 2);
  const uint8_t oneScore[3] = {0, 8, 0};
  ways[1] = &toSlot[1];
  ASSERT_EQ(ZqEnrollTempateRootRefresh(3, onlyOne, oneScore, ways, 3, 4, &id), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.subtemplates[i].rootIndex, i < 3 ? 4 : 3) << i;
  ZqClearErollTemplate(3);
}

// A root the sample did not relate to covers it once, through the first
// related member of its group. Slot 0 is another finger's press (valid in
// the left 48 columns); slots 1 and 2 are the sample's press (valid in the
// top 10 rows) in slot 0's group, slot 2's link a half turn on purpose, so
// a second way to the root would cover the sample's right half. The
// sample, valid everywhere, keeps 9216 - 5088 = 4128 px new: 44 %.
TEST_F(EnrollTest, UnrelatedRootCoversOnceThroughTheFirstRelatedMember) {
  Crop p = Press(Master(6), 0, 0, 0), stranger = Press(Master(7), 0, 0, 0);
  ST_QuorvEnrollTemplate &f = Finger(2);
  uint8_t out = 0;
  ASSERT_EQ(ZqEnrollByTemplate(stranger.sample.get(), 2, 0, &out), 0);
  ASSERT_EQ(ZqEnrollByTemplate(p.sample.get(), 2, 1, &out), 0);
  ASSERT_EQ(ZqEnrollByTemplate(p.sample.get(), 2, 2, &out), 0);
  const ST_FullHMatrix id{1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    f.subtemplates[i].rootIndex = 0;
    f.subtemplates[i].rootHmatrix = id;
  }
  f.subtemplates[2].rootHmatrix = ST_FullHMatrix{-1, 0, 95, 0, -1, 95, 0, 0, 1, 3.1415927f};
  for (uint32_t k = 0; k < kSide * kSide; ++k) {
    ZqPixBitMapSetBit(f.subtemplates[0].templatePixValid, k, k % kSide < 48);
    ZqPixBitMapSetBit(f.subtemplates[1].templatePixValid, k, k / kSide < 10);
    ZqPixBitMapSetBit(f.subtemplates[2].templatePixValid, k, k / kSide < 10);
    ZqPixBitMapSetBit(p.sample->templatePixValid, k, 1);
  }
  ASSERT_EQ(ZqEnrollByTemplate(p.sample.get(), 2, 3, &out), 0);
  const ST_SubTemplate &s = f.subtemplates[3];
  EXPECT_EQ(ZqGetCoinFlg(s.coinFlg, 0), 0);
  EXPECT_GE(ZqGetCoinFlg(s.coinFlg, 1), 2);
  EXPECT_GE(ZqGetCoinFlg(s.coinFlg, 2), 2);
  EXPECT_EQ(s.rootIndex, 0);
  EXPECT_EQ(s.extendArea, 44);
}

// Slot 0 valid in the top 10 rows, slot 1 in the left 48 columns and the
// sample everywhere: the masks of the two cover tests below.
void MaskTopRowsAndLeftColumns(ST_QuorvEnrollTemplate &f, ST_SubTemplate *sample) {
  for (uint32_t k = 0; k < kSide * kSide; ++k) {
    ZqPixBitMapSetBit(f.subtemplates[0].templatePixValid, k, k / kSide < 10);
    ZqPixBitMapSetBit(f.subtemplates[1].templatePixValid, k, k % kSide < 48);
    ZqPixBitMapSetBit(sample->templatePixValid, k, 1);
  }
}

// A sub-template the sample related to covers it through its own transform
// only, not again through the group. Slot 1's stored link to its root 0 is
// a half turn on purpose, so a second way through the group would cover
// the sample's right half. All three are one press (identity); slot 0 is
// valid in the top 10 rows, slot 1 in the left 48 columns, the sample
// everywhere: 9216 - (960 + 4608 - 480) = 4128 px stay new, 44.8 %, 44 in
// whole percent.
TEST_F(EnrollTest, RelatedSubTemplateCoversOnlyThroughItsOwnTransform) {
  Crop a = Press(Master(6), 0, 0, 0);
  ST_QuorvEnrollTemplate &f = Finger(2);
  uint8_t out = 0;
  ASSERT_EQ(ZqEnrollByTemplate(a.sample.get(), 2, 0, &out), 0);
  ASSERT_EQ(ZqEnrollByTemplate(a.sample.get(), 2, 1, &out), 0);
  ASSERT_EQ(f.subtemplates[1].rootIndex, 0);
  f.subtemplates[1].rootHmatrix = ST_FullHMatrix{-1, 0, 95, 0, -1, 95, 0, 0, 1, 3.1415927f};
  MaskTopRowsAndLeftColumns(f, a.sample.get());
  ASSERT_EQ(ZqEnrollByTemplate(a.sample.get(), 2, 2, &out), 0);
  const ST_SubTemplate &s = f.subtemplates[2];
  EXPECT_GE(ZqGetCoinFlg(s.coinFlg, 0), 2);
  EXPECT_GE(ZqGetCoinFlg(s.coinFlg, 1), 2);
  EXPECT_EQ(s.rootIndex, 0);
  EXPECT_EQ(s.extendArea, 44);
}

// A member of the joined group that the sample did not match covers the
// sample through the way to the root and back out to the member. Slot 0 is
// the sample's press (valid in the top 10 rows), slot 1 another finger's
// press in slot 0's group, 30 px to the left of it (valid in its left 48
// columns). The sample, valid everywhere, joins slot 0; slot 1 covers its
// columns 29..77 (column 29 lands on -0.5, which truncates to 0): 4704 px,
// 490 of them in the top rows, so 9216 - 5174 = 4042 px stay new, 43.9 %.
// Mapping slot 1's mask the other way would cover columns 29..47 only.
TEST_F(EnrollTest, UnmatchedGroupMemberCoversThroughTheRoot) {
  Crop p = Press(Master(6), 0, 0, 0), stranger = Press(Master(7), 0, 0, 0);
  ST_QuorvEnrollTemplate &f = Finger(2);
  uint8_t out = 0;
  ASSERT_EQ(ZqEnrollByTemplate(p.sample.get(), 2, 0, &out), 0);
  ASSERT_EQ(ZqEnrollByTemplate(stranger.sample.get(), 2, 1, &out), 0);
  ASSERT_EQ(ZqGetCoinFlg(f.subtemplates[1].coinFlg, 0), 0);
  f.subtemplates[1].rootIndex = 0;
  f.subtemplates[1].rootHmatrix = ST_FullHMatrix{1, 0, 30, 0, 1, 0, 0, 0, 1, 0};
  MaskTopRowsAndLeftColumns(f, p.sample.get());
  ASSERT_EQ(ZqEnrollByTemplate(p.sample.get(), 2, 2, &out), 0);
  const ST_SubTemplate &s = f.subtemplates[2];
  EXPECT_GE(ZqGetCoinFlg(s.coinFlg, 0), 2);
  EXPECT_EQ(ZqGetCoinFlg(s.coinFlg, 1), 0);
  EXPECT_EQ(s.rootIndex, 0);
  EXPECT_EQ(s.extendArea, 43);
}

// A rigid pose: pixel coordinates of one press onto a common plane.
struct Pose {
  double angle, tx, ty;
};

ST_FullHMatrix PoseMatrix(const Pose &p) {
  const float c = static_cast<float>(std::cos(p.angle)), s = static_cast<float>(std::sin(p.angle));
  return ST_FullHMatrix{c, -s, static_cast<float>(p.tx), s, c, static_cast<float>(p.ty),
                        0, 0, 1, static_cast<float>(p.angle)};
}

// The transform from press a onto press b.
ST_FullHMatrix Between(const Pose &a, const Pose &b) {
  ST_FullHMatrix inv, out;
  const ST_FullHMatrix pa = PoseMatrix(a), pb = PoseMatrix(b);
  ZqHmatrixInv(&inv, &pb);
  ZqHmatrixConverse(&out, &pa, &inv);
  return out;
}

// Largest distance between where H and truth send the corners and centre
// of the sensor.
double MapError(const ST_FullHMatrix &H, const ST_FullHMatrix &truth) {
  double worst = 0;
  const double pts[5][2] = {{0, 0}, {95, 0}, {0, 95}, {95, 95}, {48, 48}};
  for (const auto &q : pts) {
    const double x = q[0], y = q[1];
    worst = std::fmax(worst, std::hypot(H.a00 * x + H.a01 * y + H.a02 -
                                            (truth.a00 * x + truth.a01 * y + truth.a02),
                                        H.a10 * x + H.a11 * y + H.a12 -
                                            (truth.a10 * x + truth.a11 * y + truth.a12)));
  }
  return worst;
}

TEST_F(EnrollTest, RootRefreshMovesEveryWellMatchedGroupUnderTheNewRoot) {
  // Groups before: {0: 1, 2}, {3: 4, 7}, {5: 6}, {8}, {9}. The sample
  // joined root 0; it matched 4 and 5 well, 8 with score 7 and 9 with code 1.
  const Pose poses[10] = {{0.0, 0, 0},     {0.1, 20, 5},  {-0.2, -15, 10}, {0.3, 60, -20},
                          {0.25, 45, -5},  {-0.1, 10, 50}, {0.05, 25, 60},  {0.35, 70, 0},
                          {0.0, -40, -40}, {0.2, 5, -30}};
  const Pose sample{0.15, 30, 20};
  const int roots[10] = {0, 0, 0, 3, 3, 5, 5, 3, 8, 9};
  ST_QuorvEnrollTemplate &f = Finger(6);
  f.currentSubtemplatesNum = 10;
  for (int k = 0; k < 10; ++k) {
    f.subtemplates[k].rootIndex = static_cast<uint16_t>(roots[k]);
    f.subtemplates[k].rootHmatrix = roots[k] == k ? ST_FullHMatrix{} : Between(poses[k], poses[roots[k]]);
  }
  uint8_t codes[ZQ_COIN_FLG_BYTES] = {};
  uint8_t scores[MAX_SUBTEMPLATES_PER_FINGER] = {};
  std::vector<ST_FullHMatrix> toTpl(10);
  std::vector<ST_FullHMatrix *> toTplPtr(10);
  for (int k = 0; k < 10; ++k) {
    toTpl[k] = Between(sample, poses[k]);
    toTplPtr[k] = &toTpl[k];
  }
  struct Rel {
    int index, code, score;
  } rels[] = {{1, 2, 12}, {4, 2, 8}, {5, 3, 30}, {8, 2, 7}, {9, 1, 30}};
  for (const Rel &r : rels) {
    ZqSetCoinFlg(codes, static_cast<uint8_t>(r.index), static_cast<uint8_t>(r.code));
    scores[r.index] = static_cast<uint8_t>(r.score);
  }
  const ST_FullHMatrix toRoot = Between(sample, poses[0]);
  // Slot 10, beyond the count, still names 9 as its root and carries a
  // well-matched code with a way: it is no sub-template, and 9 stays.
  f.subtemplates[10].rootIndex = 9;
  ZqSetCoinFlg(codes, 10, 2);
  scores[10] = 30;
  toTpl.push_back(Between(sample, poses[9]));
  toTplPtr.clear();
  for (ST_FullHMatrix &t : toTpl) toTplPtr.push_back(&t);
  const ST_QuorvEnrollTemplate before = f;
  // Also with a count larger than the finger holds: only its slots move.
  for (uint32_t n : {10u, 11u, 96u, 1000u}) {
    SCOPED_TRACE(n);
    for (int k = 0; k < 10; ++k) {
      f.subtemplates[k].rootIndex = before.subtemplates[k].rootIndex;
      f.subtemplates[k].rootHmatrix = before.subtemplates[k].rootHmatrix;
    }
    ASSERT_EQ(ZqEnrollTempateRootRefresh(6, codes, scores, toTplPtr.data(), n, 0, &toRoot), 0);
    const bool movedExpected[10] = {false, false, false, true, true, true, true, true, false, false};
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      const ST_SubTemplate &s = f.subtemplates[k];
      if (!movedExpected[k]) {
        EXPECT_EQ(s.rootIndex, before.subtemplates[k].rootIndex);
        EXPECT_EQ(std::memcmp(&s.rootHmatrix, &before.subtemplates[k].rootHmatrix,
                              sizeof s.rootHmatrix), 0);
        continue;
      }
      EXPECT_EQ(s.rootIndex, 0);
      const ST_FullHMatrix truth = Between(poses[k], poses[0]);
      EXPECT_LT(MapError(s.rootHmatrix, truth), 1e-3);
      EXPECT_NEAR(s.rootHmatrix.dtheta, poses[k].angle - poses[0].angle, 1e-5);
    }
  }
  // A root index naming no held slot (10 here, or beyond) ties nothing
  // together: the well-matched 8 moves alone, 9 with the same stale root
  // stays where it was.
  for (uint16_t stale : {10, 11}) {
    SCOPED_TRACE(::testing::Message() << "stale root " << stale);
    for (int k = 8; k < 10; ++k) {
      f.subtemplates[k].rootIndex = stale;
      f.subtemplates[k].rootHmatrix = ST_FullHMatrix{};
    }
    uint8_t staleScores[MAX_SUBTEMPLATES_PER_FINGER] = {};
    std::memcpy(staleScores, scores, sizeof staleScores);
    staleScores[8] = 8;
    ASSERT_EQ(ZqEnrollTempateRootRefresh(6, codes, staleScores, toTplPtr.data(), 10, 0, &toRoot), 0);
    EXPECT_EQ(f.subtemplates[8].rootIndex, 0);
    EXPECT_LT(MapError(f.subtemplates[8].rootHmatrix, Between(poses[8], poses[0])), 1e-3);
    EXPECT_EQ(f.subtemplates[9].rootIndex, stale);
  }
  // Missing inputs and unknown fingers change nothing.
  const ST_QuorvEnrollTemplate after = f;
  EXPECT_EQ(ZqEnrollTempateRootRefresh(6, nullptr, scores, toTplPtr.data(), 10, 0, &toRoot), 0);
  EXPECT_EQ(ZqEnrollTempateRootRefresh(6, codes, nullptr, toTplPtr.data(), 10, 0, &toRoot), 0);
  EXPECT_EQ(ZqEnrollTempateRootRefresh(6, codes, scores, toTplPtr.data(), 10, 0, nullptr), 0);
  EXPECT_EQ(ZqEnrollTempateRootRefresh(10, codes, scores, toTplPtr.data(), 10, 0, &toRoot), 0);
  EXPECT_EQ(ZqEnrollTempateRootRefresh(-1, codes, scores, toTplPtr.data(), 10, 0, &toRoot), 0);
  EXPECT_EQ(std::memcmp(&after, &f, sizeof f), 0);
}

// Largest distance between where H sends pixels of crop `from` and where
// they truly lie in crop `to`, over a grid of pixels seen in both.
double CropMapError(const ST_FullHMatrix &H, const fingers::Impression &from,
                    const fingers::Impression &to, int *checked, bool anywhere = false) {
  double worst = 0;
  *checked = 0;
  for (int y = 4; y < kSide; y += 8) {
    for (int x = 4; x < kSide; x += 8) {
      const fingers::Point t = to.FromMaster(from.ToMaster(x, y));
      if (!anywhere && (t.x < 0 || t.y < 0 || t.x > kSide - 1 || t.y > kSide - 1)) continue;
      ++*checked;
      const double X = H.a00 * x + H.a01 * y + H.a02, Y = H.a10 * x + H.a11 * y + H.a12;
      worst = std::fmax(worst, std::hypot(X - t.x, Y - t.y));
    }
  }
  return worst;
}

// Pixels of crop a inside crop b's window (as a share of the sensor, in
// percent), and of those inside none of `earlier`'s windows.
bool Inside(const fingers::Impression &a, const fingers::Impression &b, int x, int y) {
  const fingers::Point t = b.FromMaster(a.ToMaster(x, y));
  return t.x >= -0.5 && t.y >= -0.5 && t.x < kSide - 0.5 && t.y < kSide - 0.5;
}

int TrueOverlap(const fingers::Impression &a, const fingers::Impression &b) {
  int n = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) n += Inside(a, b, x, y);
  return n * 100 / (kSide * kSide);
}

int TrueNewArea(const fingers::Impression &a, const std::vector<const fingers::Impression *> &earlier) {
  int n = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      bool seen = false;
      for (const fingers::Impression *e : earlier) seen = seen || Inside(a, *e, x, y);
      n += !seen;
    }
  }
  return n * 100 / (kSide * kSide);
}

TEST_F(EnrollTest, EightCropsOfOneMasterEndToEnd) {
  // Two rows of crops 80 px apart at first (no relation across), then crops
  // between them that tie the groups together; the last one nearly repeats
  // the first.
  const fingers::MasterFinger m = Master(7);
  const double grid[8][2] = {{-40, -16}, {40, -16}, {-40, 16}, {40, 16},
                             {0, -16},   {0, 16},   {-20, 0},  {-30, -16}};
  std::vector<Crop> crops;
  for (int k = 0; k < 8; ++k) crops.push_back(Press(m, k, grid[k][0], grid[k][1]));
  ST_QuorvEnrollTemplate &f = Finger(5);
  std::vector<const fingers::Impression *> earlier;
  bool merged = false;
  int32_t coverage = 0;
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(::testing::Message() << "crop " << k);
    uint16_t rootsBefore[8];
    for (int i = 0; i < k; ++i) rootsBefore[i] = f.subtemplates[i].rootIndex;
    uint8_t out = 0xFF;
    ASSERT_EQ(ZqEnrollByTemplate(crops[k].sample.get(), 5, static_cast<int16_t>(k), &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(f.currentSubtemplatesNum, k + 1);
    const ST_SubTemplate &s = f.subtemplates[k];
    for (int i = 0; i < k; ++i) {
      merged = merged || f.subtemplates[i].rootIndex != rootsBefore[i];
      const int overlap = TrueOverlap(crops[k].imp, crops[i].imp);
      const int code = ZqGetCoinFlg(s.coinFlg, static_cast<uint8_t>(i));
      SCOPED_TRACE(::testing::Message() << "against " << i << ", overlap " << overlap);
      if (overlap >= 30) {
        EXPECT_GE(code, 2);
      }
      if (code >= 2) {
        // The way to i is kept (packed to about a pixel): it sends this crop
        // onto crop i.
        ST_FullHMatrix way{};
        ZqGetFullHmatrix(&way, &s.simpleHmatrix[i]);
        int checked = 0;
        EXPECT_LT(CropMapError(way, crops[k].imp, crops[i].imp, &checked), 3.0);
      }
      if (overlap >= 85) {
        EXPECT_EQ(code, 3);
      } else if (overlap <= 75) {
        EXPECT_NE(code, 3);
      }
    }
    // The area nothing earlier covered, and only that, is added.
    EXPECT_NEAR(s.extendArea, TrueNewArea(crops[k].imp, earlier), 3);
    EXPECT_EQ(f.coverageArea, coverage + s.extendArea);
    coverage = f.coverageArea;
    earlier.push_back(&crops[k].imp);
  }
  // The two rows became one group, by moving a group under another root.
  EXPECT_TRUE(merged);
  const uint16_t root = f.subtemplates[0].rootIndex;
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(::testing::Message() << "crop " << k);
    const ST_SubTemplate &s = f.subtemplates[k];
    EXPECT_EQ(s.rootIndex, root);
    if (s.rootIndex == k) continue;
    int checked = 0;
    EXPECT_LT(CropMapError(s.rootHmatrix, crops[k].imp, crops[s.rootIndex].imp, &checked), 1.5);
    EXPECT_GE(checked, 8);
  }
}

// A sample that joins a group through a member ties in the other groups it
// matched well, wherever they sit. P0 and P1 (20 px apart) are one group
// under P0; slots 2 and 3 hold another finger; Q in slot 4 lies 75 px
// from P1 and is a root of its own. A sample S between P1 and Q, turned by
// 0.25 rad, joins P0 through P1 and brings Q along. Both ways to P0 are
// checked against the crops' true geometry: composing S's way to P1 and
// P1's way to P0 in the other order misplaces S by about 5 px.
TEST_F(EnrollTest, JoiningThroughAMemberBringsAlongTheOtherMatchedGroups) {
  const fingers::MasterFinger m = Master(3);
  Crop p0 = Press(m, 0, -45, 0), p1 = Press(m, 1, -25, 0), q = Press(m, 2, 50, 0);
  Crop s = Press(m, 3, 5, 0, 0.25);
  Crop other0 = Press(Master(9), 0, 0, 0), other1 = Press(Master(9), 1, 0, 20);
  ST_QuorvEnrollTemplate &f = Finger(7);
  const ST_SubTemplate *order[6] = {p0.sample.get(), p1.sample.get(), other0.sample.get(),
                                    other1.sample.get(), q.sample.get(), s.sample.get()};
  uint8_t out = 0;
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(ZqEnrollByTemplate(order[k], 7, static_cast<int16_t>(k), &out), 0) << k;
    if (k == 4) {
      ASSERT_EQ(f.subtemplates[1].rootIndex, 0);
      ASSERT_EQ(f.subtemplates[4].rootIndex, 4);
    }
  }
  EXPECT_GE(ZqGetCoinFlg(f.subtemplates[5].coinFlg, 1), 2);
  EXPECT_GE(ZqGetCoinFlg(f.subtemplates[5].coinFlg, 4), 2);
  // Q shares no pixel with P0: the ways are checked over the whole window.
  const struct {
    int slot;
    const Crop *crop;
  } moved[] = {{5, &s}, {4, &q}};
  for (const auto &mv : moved) {
    SCOPED_TRACE(mv.slot);
    const ST_SubTemplate &t = f.subtemplates[mv.slot];
    EXPECT_EQ(t.rootIndex, 0);
    int checked = 0;
    EXPECT_LT(CropMapError(t.rootHmatrix, mv.crop->imp, p0.imp, &checked, true), 1.5);
  }
  // The other finger's two presses stay a group of their own.
  EXPECT_EQ(f.subtemplates[2].rootIndex, 2);
  EXPECT_EQ(f.subtemplates[3].rootIndex, 2);
}

TEST_F(EnrollTest, AddedAreaCountsRootsAndGroupMembersTheSampleWasNotComparedWith) {
  // A at (0, 0) with B at (40, 0) and D at (0, 40) in its group; A and D
  // lose their keypoints, so a sample C matches B only.
  // - C at (20, 30) joins the group through B: it adds C less B (45 %)
  //   unless A counts through B's root transform (31 %) and D through the
  //   group (6 %).
  // - C at (-30, 20) overlaps B by 21 %; with the update score set above
  //   its score it is a weak match: C stays a root of its own and adds C
  //   less B (78 %) unless A counts through B's root transform (45 %).
  const fingers::MasterFinger m = Master(8);
  Crop a = Press(m, 0, 0, 0), b = Press(m, 1, 40, 0), d = Press(m, 2, 0, 40);
  Crop joins = Press(m, 3, 20, 30), apart = Press(m, 4, -30, 20);
  // - With B's root index stale, naming the slot C goes into, C joins that
  //   index and adds C less B: C never covers itself.
  // - In a full 96-slot finger whose group leader A sits in slot 94, the
  //   last earlier slot, A still counts through B's root transform.
  // - With C turned by 0.25 rad, the way from C to A is C's way to B first
  //   and B's root transform after it; the other order moves A by about
  //   10 px across the 40 px between A and B.
  Crop turned = Press(m, 4, -30, 20, 0.25);
  struct Case {
    Crop *sample;
    int code, root;
    std::vector<const fingers::Impression *> covering;
    bool staleRootOfB = false;
    int16_t index = 3;
  } cases[] = {
      {&joins, 2, 0, {&a.imp, &b.imp, &d.imp}},
      {&apart, 1, 3, {&a.imp, &b.imp}},
      {&joins, 2, 3, {&b.imp}, true},
      {&apart, 1, 95, {&a.imp, &b.imp}, false, 95},
      {&turned, 1, 3, {&a.imp, &b.imp}},
  };
  ST_QuorvEnrollTemplate &f = Finger(9);
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::Message() << "sample "
                                      << (k.sample == &joins ? "joins" : k.sample == &apart ? "apart" : "turned")
                                      << (k.staleRootOfB ? ", stale root" : ""));
    uint8_t out = 0;
    ASSERT_NO_FATAL_FAILURE(EnrolGroupMatchedThroughB(a, b, d));
    if (k.staleRootOfB) f.subtemplates[1].rootIndex = 3;
    if (k.index == 95) {
      ZqSetFpEnrollMaxTplCnt(96);
      for (int slot = 3; slot < 96; ++slot) ZqClearSubTemplate(&f.subtemplates[slot]);
      std::swap(f.subtemplates[0], f.subtemplates[94]);
      for (int slot : {1, 2, 94}) f.subtemplates[slot].rootIndex = 94;
      f.currentSubtemplatesNum = 95;
    }
    if (k.code == 1) {
      ST_FullHMatrix H{};
      const int score = ZqVerifyTwoTemplate(k.sample->sample.get(), &f.subtemplates[1], &H, 0, 1);
      ASSERT_GE(score, gUpdateScores[13]);
      ASSERT_LT(score, 20);
      ZqSetUpdateTemplateFarLevel(static_cast<uint8_t>(score + 9));
    }
    ASSERT_EQ(ZqEnrollByTemplate(k.sample->sample.get(), 9, k.index, &out), 0);
    ZqSetUpdateTemplateFarLevel(16);
    const ST_SubTemplate &s = f.subtemplates[k.index];
    EXPECT_EQ(ZqGetCoinFlg(s.coinFlg, 0), 0);
    EXPECT_EQ(ZqGetCoinFlg(s.coinFlg, 1), k.code);
    EXPECT_EQ(ZqGetCoinFlg(s.coinFlg, 2), 0);
    EXPECT_EQ(s.rootIndex, k.root);
    EXPECT_NEAR(s.extendArea, TrueNewArea(k.sample->imp, k.covering), 2);
  }
}

TEST_F(EnrollTest, UpdateCountsTheGroupBehindTheMatchedSubTemplate) {
  // The scene above: A, B and D in one group, A and D without keypoints, a
  // sample C at (20, 30) that matches B only. An update adds C less what
  // the sub-templates after B in B's group cover, reached through the root
  // transforms, wherever the root lies: A first (only D is after B), B
  // after its root A, or B the root itself.
  const fingers::MasterFinger m = Master(8);
  Crop a = Press(m, 0, 0, 0), b = Press(m, 1, 40, 0), d = Press(m, 2, 0, 40);
  Crop c = Press(m, 3, 20, 30);
  enum Layout { kRootFirst, kRootAfterB, kBIsRoot };
  struct Case {
    const char *what;
    Layout layout;
    std::vector<const fingers::Impression *> covering;
  } cases[] = {
      {"A, B, D under A", kRootFirst, {&b.imp, &d.imp}},
      {"B, A, D under A", kRootAfterB, {&b.imp, &a.imp, &d.imp}},
      {"B, A, D under B", kBIsRoot, {&b.imp, &a.imp, &d.imp}},
  };
  ST_QuorvEnrollTemplate &f = Finger(9);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_NO_FATAL_FAILURE(EnrolGroupMatchedThroughB(a, b, d));
    if (k.layout != kRootFirst) {
      const ST_FullHMatrix bToA = f.subtemplates[1].rootHmatrix, dToA = f.subtemplates[2].rootHmatrix;
      std::swap(f.subtemplates[0], f.subtemplates[1]);  // B in slot 0, A in slot 1
      if (k.layout == kRootAfterB) {
        for (int slot = 0; slot < 3; ++slot) f.subtemplates[slot].rootIndex = 1;
      } else {
        for (int slot = 0; slot < 3; ++slot) f.subtemplates[slot].rootIndex = 0;
        f.subtemplates[0].rootHmatrix = ST_FullHMatrix{};
        f.subtemplates[1].rootHmatrix = zq_hmatrix::Inv(bToA);
        f.subtemplates[2].rootHmatrix = zq_hmatrix::Then(dToA, zq_hmatrix::Inv(bToA));
      }
    }
    ASSERT_EQ(ZqSetTplValidFlag(9), 0);
    gQuorvActionMode = QUORV_ACTION_IDLE;
    ST_QuorvTempupdateInfor &r = *gQuorvTempupdateInfor;
    ASSERT_EQ(ZqSubTemplateCopy(&r.updateVerifyTemplate, c.sample.get()), 0);
    std::memset(r.updateVerifyTemplate.coinFlg, 0, sizeof r.updateVerifyTemplate.coinFlg);
    r.updateFingerId = 9;
    r.updateFlag = 1;
    ASSERT_EQ(ZqTemplateUpdate(1, nullptr), 0);
    ASSERT_EQ(f.currentSubtemplatesNum, 4);
    const ST_SubTemplate &added = f.subtemplates[3];
    const int bSlot = k.layout == kRootFirst ? 1 : 0;
    EXPECT_GE(ZqGetCoinFlg(added.coinFlg, static_cast<uint8_t>(bSlot)), 2);
    EXPECT_EQ(ZqGetCoinFlg(added.coinFlg, static_cast<uint8_t>(1 - bSlot)), 0);
    EXPECT_EQ(ZqGetCoinFlg(added.coinFlg, 2), 0);
    EXPECT_NEAR(added.extendArea, TrueNewArea(c.imp, k.covering), 2);
    ZqClearErollTemplate(9);
    gQuorvActionMode = QUORV_ACTION_ENROLL;
  }
}

// The movement judgement between two enrolment frames reads them as rows of
// `width`: on 96 x 80 windows of one press, 4 rows down is within the 15 px
// a still finger may wander (read as 80 x 96, those 384 bytes would be 5
// rows down and 16 columns back, 16.8 px), and 25 columns across is a move.
TEST(EnrollSpeedJudgement, ReadsFramesAsRowsOfTheirWidth) {
  constexpr int kW = 96, kH = 80, kBigW = 160, kBigH = 140;
  fingers::ImpressionParams ip;
  ip.width = kBigW;
  ip.height = kBigH;
  ip.contact.radius = 1.6;
  const std::vector<uint8_t> big =
      fingers::Render(fingers::MakeMaster(fingers::PopulationFinger(33, 5)), ip).frame.gray;
  const auto window = [&big](int x0, int y0) {
    std::vector<uint8_t> w(kW * kH);
    for (int r = 0; r < kH; ++r)
      std::copy_n(&big[(y0 + r) * kBigW + x0], kW, &w[r * kW]);
    return w;
  };
  const std::vector<uint8_t> at = window(30, 20);
  struct Case {
    const char *what;
    std::vector<uint8_t> other;
    int32_t want;
  } cases[] = {
      {"still", window(30, 20), 0},
      {"4 rows down", window(30, 24), 0},
      {"25 columns across", window(55, 20), 2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZqEnrollSpeedFastJustify(at.data(), c.other.data(), kW, kH), c.want) << c.what;
}

}  // namespace
