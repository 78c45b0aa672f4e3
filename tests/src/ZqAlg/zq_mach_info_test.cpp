// Match results: the report record, the kept values with their getters and
// clearers, and the text report.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/features/ZqAlgMode.h"

namespace {

// Each test starts and ends with the algorithm settings, the algorithm mode and every kept match
// value back at their reset state, so values set by one test cannot leak into the next.
class MachInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZqAlgSettingsResetForTest();
    ZqAlgModeResetForTest();
    ZqMachInfoResetForTest();
  }
  void TearDown() override {
    ZqAlgSettingsResetForTest();
    ZqAlgModeResetForTest();
    ZqMachInfoResetForTest();
  }
  // Reads the report through SaveMachInfo and checks that the returned pointer, the written length
  // and GetMachInfoLenght all agree with the text actually in gMachInfoBuf. The length starts at
  // -1 so that a call that never writes it fails the strlen check.
  static std::string Report() {
    int32_t len = -1;
    const char *text = SaveMachInfo(&len);
    EXPECT_EQ(text, gMachInfoBuf);
    EXPECT_EQ(len, static_cast<int32_t>(std::strlen(gMachInfoBuf)));
    EXPECT_EQ(GetMachInfoLenght(), len);
    return std::string(gMachInfoBuf, static_cast<size_t>(len));
  }
};

// The text SaveMachInfo writes right after ClearMachInfo: the result reads -2, the ids read 255
// and every count, score and float reads 0. With subTempNum 0 the sub-template list after
// "subTempIndex = " is empty.
const char kClearedReport[] =
    "matchRet = -2\n"
    "area = 0, quality = 0, cond = 0\n"
    "maxNum = 0, minNum = 0, all = 0\n"
    "fingerId = 255, matchIndex = 255, matchExtra = 0, sampleExtendArea = 0, updataMode = 0, "
    "updateIndex = 255\n"
    "buffEnTotalCnt = 0, buffEnMatchCnt = 0, buffEnUpdateCnt = 0, updateIndex = 255\n"
    "subTempNum = 0\n"
    "subTempIndex = \n"
    "continueSucessUpdateNum = 0, continueSucessMatchNum = 0\n"
    "ransacScore = 0, binScore = 0, recallScore = 0, recallEn = 0, matchScoreThr = 0\n"
    "uniformSizeMaxValue = 0, uniformSizeMinValue = 0, minMaxRatio = 0.000000\n"
    "uniformSize = 0, overlapSize = 0, ration = 0.000000\n"
    "H_matrix = 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, "
    "0.000000, 0.000000, 0.000000, \n";

// The record as both resetters leave it: the five ids 255, every other
// byte 0.
ST_QuorvMachInfo ResetRecordWanted() {
  // Zeroing the whole struct first covers any padding bytes, which the memcmp checks below compare
  // too.
  ST_QuorvMachInfo want;
  std::memset(&want, 0, sizeof want);
  want.fingerId = 255;
  want.matchIndex = 255;
  want.extraFingerId = 255;
  want.extraIndex = 255;
  want.updateIndex = 255;
  return want;
}

// ClearMachInfo has to reset the record, maxNum and minNum, the result and the text buffer
// together. The 0x5A and 'X' fills make any byte it skips show up in the checks.
TEST_F(MachInfoTest, ClearedReportText) {
  std::memset(&gQuorvMachInfo, 0x5A, sizeof gQuorvMachInfo);
  maxNum = 4;
  minNum = 5;
  SetVerifyRet(0);
  std::memset(gMachInfoBuf, 'X', sizeof gMachInfoBuf);
  ClearMachInfo();
  EXPECT_EQ(GetMachInfoLenght(), 0);
  for (char c : gMachInfoBuf) ASSERT_EQ(c, '\0') << "the whole text is cleared";
  const ST_QuorvMachInfo want = ResetRecordWanted();
  EXPECT_EQ(std::memcmp(&gQuorvMachInfo, &want, sizeof want), 0);
  EXPECT_EQ(Report(), kClearedReport);
  // A null length pointer makes SaveMachInfo return null.
  EXPECT_EQ(SaveMachInfo(nullptr), nullptr);

  // The record alone: the text, the counts and the result stay.
  std::memset(&gQuorvMachInfo, 0x5A, sizeof gQuorvMachInfo);
  maxNum = 4;
  SetVerifyRet(7);
  // ZqResetMachInfoRecord touches only the record: maxNum, the result set just before and the
  // report text written by Report() above all stay.
  ZqResetMachInfoRecord();
  EXPECT_EQ(std::memcmp(&gQuorvMachInfo, &want, sizeof want), 0);
  EXPECT_EQ(maxNum, 4);
  EXPECT_EQ(gVerifyRet, 7);
  EXPECT_EQ(std::string(gMachInfoBuf), kClearedReport);
}

// The fields are set to distinct values so that a field printed in the wrong place shows up in the
// expected text.
TEST_F(MachInfoTest, FullReportText) {
  ST_QuorvMachInfo &m = gQuorvMachInfo;
  ClearMachInfo();
  SetVerifyRet(0);
  m.area = 88;
  m.quality = 71;
  m.cond = 40;
  // The "all" column is maxNum plus minNum: 120 + 95 = 215.
  maxNum = 120;
  minNum = 95;
  m.fingerId = 2;
  m.matchIndex = 17;
  m.sampleExtendArea = 6;
  m.updataMode = 3;
  m.updateIndex = 30;
  // buffEnUpdateCnt picks how many entries of buffUpdateIndex are printed; with 2, only entries 0
  // and 1 appear, as "updateIndex = 4, 9, ".
  m.buffEnTotalCnt = 5;
  m.buffEnMatchCnt = 2;
  m.buffEnUpdateCnt = 2;
  m.buffUpdateIndex[0] = 4;
  m.buffUpdateIndex[1] = 9;
  m.subTempNum = 3;
  // Each sub-template prints as index-score, for example 17 with score 6 gives "17-6, ".
  // subTempNum = 3 limits the list to these three pairs.
  const uint8_t idx[3] = {17, 0, 5};
  const int32_t hits[3] = {6, 2, 0};
  for (int i = 0; i < 3; ++i) {
    m.subTempIndex[i] = idx[i];
    m.subTempScore[i] = hits[i];
  }
  // These counters come from gAutoMatchLevel, not from the record. Their line prints only while
  // the adaptive match level is enabled, as the end of this test shows.
  gAutoMatchLevel.continueSucessUpdateNum = 1;
  gAutoMatchLevel.continueSucessMatchNum = 4;
  m.ransacScore = 15;
  m.binScore = 14;
  m.recallScore = 16;
  m.recallEn = 1;
  m.matchScoreThr = 7;
  m.uniformSizeMaxValue = 300;
  m.uniformSizeMinValue = 12;
  m.minMaxRatio = 0.25f;
  m.uniformSize = 410;
  m.overlapsize = 5000;
  // %f keeps six decimals, so 0.0819836 rounds to 0.081984.
  m.ration = 0.0819836f;
  const float h[10] = {1.0f, -0.5f, 12.25f, 0.5f, 1.0f, -3.5f, 0.0f, 0.0f, 1.0f, 0.125f};
  std::memcpy(&m.H_matrix, h, sizeof h);
  // The 'X' fill checks that the report also zeroes everything after its own terminator, not just
  // one byte.
  std::memset(gMachInfoBuf, 'X', sizeof gMachInfoBuf);

  EXPECT_EQ(Report(),
            "matchRet = 0\n"
            "area = 88, quality = 71, cond = 40\n"
            "maxNum = 120, minNum = 95, all = 215\n"
            "fingerId = 2, matchIndex = 17, matchExtra = 0, sampleExtendArea = 6, "
            "updataMode = 3, updateIndex = 30\n"
            "buffEnTotalCnt = 5, buffEnMatchCnt = 2, buffEnUpdateCnt = 2, updateIndex = 4, 9, \n"
            "subTempNum = 3\n"
            "subTempIndex = 17-6, 0-2, 5-0, \n"
            "continueSucessUpdateNum = 1, continueSucessMatchNum = 4\n"
            "ransacScore = 15, binScore = 14, recallScore = 16, recallEn = 1, matchScoreThr = 7\n"
            "uniformSizeMaxValue = 300, uniformSizeMinValue = 12, minMaxRatio = 0.250000\n"
            "uniformSize = 410, overlapSize = 5000, ration = 0.081984\n"
            "H_matrix = 1.000000, -0.500000, 12.250000, 0.500000, 1.000000, -3.500000, "
            "0.000000, 0.000000, 1.000000, 0.125000, \n");
  // Nothing of an earlier text stays behind the report.
  for (size_t i = std::strlen(gMachInfoBuf); i < sizeof gMachInfoBuf; ++i) {
    ASSERT_EQ(gMachInfoBuf[i], '\0') << "byte " << i;
  }

  // Without the adaptive level the counters line goes.
  ZqSetAdjustMatchEn(0);
  // With ZqSetAdjustMatchEn(0) the whole continueSucess line drops out of the report.
  EXPECT_EQ(Report().find("continueSucess"), std::string::npos);
}

// The finger line shows the extra match, with matchExtra = 1, when fingerId or matchIndex is 255
// and the extra pair is in range. The cases accept finger 9 and index 63 and refuse finger 10 and
// index 64. When both primary ids are set, the primary pair is shown.
TEST_F(MachInfoTest, FingerLineNamesTheMatchThatExists) {
  struct Case {
    int32_t fingerId, matchIndex, extraFingerId, extraIndex;
    const char *head;
  };
  const Case cases[] = {
      {255, 255, 3, 12, "fingerId = 3, matchIndex = 12, matchExtra = 1,"},
      {255, 255, 3, 63, "fingerId = 3, matchIndex = 63, matchExtra = 1,"},
      {255, 255, 3, 64, "fingerId = 255, matchIndex = 255, matchExtra = 0,"},
      {255, 255, 9, 12, "fingerId = 9, matchIndex = 12, matchExtra = 1,"},
      {255, 255, 10, 12, "fingerId = 255, matchIndex = 255, matchExtra = 0,"},
      {255, 255, 255, 255, "fingerId = 255, matchIndex = 255, matchExtra = 0,"},
      // Signed comparisons: a negative extra slot counts as a match.
      {255, 255, 0, -1, "fingerId = 0, matchIndex = -1, matchExtra = 1,"},
      {1, 4, 3, 12, "fingerId = 1, matchIndex = 4, matchExtra = 0,"},
      {1, 255, 3, 12, "fingerId = 3, matchIndex = 12, matchExtra = 1,"},
      {255, 4, 3, 12, "fingerId = 3, matchIndex = 12, matchExtra = 1,"},
  };
  for (const Case &c : cases) {
    ClearMachInfo();
    gQuorvMachInfo.fingerId = c.fingerId;
    gQuorvMachInfo.matchIndex = c.matchIndex;
    gQuorvMachInfo.extraFingerId = c.extraFingerId;
    gQuorvMachInfo.extraIndex = c.extraIndex;
    const std::string r = Report();
    // Searching for a leading newline pins the head to the start of a line, so the text cannot
    // match inside another line.
    EXPECT_NE(r.find(std::string("\n") + c.head), std::string::npos)
        << c.fingerId << " " << c.matchIndex << " " << c.extraFingerId << " " << c.extraIndex
        << "\n" << r;
  }
}

// The counts run past what the record lists, and the extreme floats make %f print dozens of
// digits. Together they push the text past ZQ_MACH_INFO_BUF_SIZE, so the report has to stop early.
TEST_F(MachInfoTest, OversizedCountsAndExtremeValuesStayInsideTheBuffer) {
  ClearMachInfo();
  ST_QuorvMachInfo &m = gQuorvMachInfo;
  m.subTempNum = 255;  // more than the 96 listed entries
  m.buffEnUpdateCnt = 200;
  for (int i = 0; i < 96; ++i) {
    m.subTempIndex[i] = 95;
    // INT32_MIN makes every entry "95--2147483648, ", the longest pair a sub-template can print.
    m.subTempScore[i] = std::numeric_limits<int32_t>::min();
  }
  for (uint8_t &u : m.buffUpdateIndex) u = 7;
  m.extraQuality = 0xEE;  // right after the update list
  m.minMaxRatio = -std::numeric_limits<float>::max();
  m.ration = std::numeric_limits<float>::max();
  float h[10];
  for (float &v : h) v = -std::numeric_limits<float>::max();
  std::memcpy(&m.H_matrix, h, sizeof h);
  std::memset(gMachInfoBuf, 'X', sizeof gMachInfoBuf);

  int32_t len = 0;
  ASSERT_NE(SaveMachInfo(&len), nullptr);
  // The report has to leave room for the terminator, so len stays below the buffer size.
  ASSERT_LT(len, ZQ_MACH_INFO_BUF_SIZE);
  EXPECT_EQ(gMachInfoBuf[len], '\0');
  const std::string r(gMachInfoBuf, static_cast<size_t>(len));
  // Only the 16 kept update indexes and the 96 listed sub-templates print.
  EXPECT_NE(r.find("updateIndex = 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, \n"),
            std::string::npos);
  EXPECT_EQ(r.find("238"), std::string::npos);
  size_t listed = 0;
  for (size_t at = r.find("95--2147483648, "); at != std::string::npos;
       at = r.find("95--2147483648, ", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 96u);
  // The text ends after the last piece that fitted whole.
  EXPECT_EQ(r.back(), ' ');
  EXPECT_EQ(r.substr(r.size() - 2), ", ");
  // find equal to rfind also holds when H_matrix is absent, so this only checks that the matrix
  // line is not written twice.
  EXPECT_EQ(r.find("H_matrix = "), r.rfind("H_matrix = "));
}

TEST_F(MachInfoTest, RecordCopies) {
  ClearMachInfo();
  gQuorvMachInfo.binScore = 11;
  gQuorvMachInfo.crossCheckCnt = 3;
  ST_QuorvMachInfo out;
  // The 0x55 fill shows any byte that GetMachInfo fails to copy.
  std::memset(&out, 0x55, sizeof out);
  EXPECT_EQ(GetMachInfo(&out), 0);
  EXPECT_EQ(std::memcmp(&out, &gQuorvMachInfo, sizeof out), 0);
  EXPECT_EQ(GetMachInfo(nullptr), -1);
  ST_QuorvMachInfo out2;
  ZqCompyMatchInf(&out2);
  EXPECT_EQ(std::memcmp(&out2, &gQuorvMachInfo, sizeof out2), 0);
  const uint8_t *raw = reinterpret_cast<const uint8_t *>(&out);
  // These byte offsets tie the test to the layout of ST_QuorvMachInfo; reordering or resizing its
  // fields breaks both checks.
  EXPECT_EQ(raw[3], 255) << "fingerId at byte 3, little-endian";
  EXPECT_EQ(raw[620], 3) << "crossCheckCnt in the last two bytes";
}

// The clearers do not share one value: the finger id clears to 0, while both template ids clear to
// 255.
TEST_F(MachInfoTest, IdentifierClearers) {
  gVerifyFingerId = 4;
  gVerifyTemplateId = 9;
  gUpdateTemplateId = 12;
  EXPECT_EQ(ZqGetMatchFingerId(), 4);
  EXPECT_EQ(ZqGetMachTemplateId(), 9);
  EXPECT_EQ(ZqGetUpdateTemplateId(), 12);
  ZqClearMatchFingerId();
  ZqClearMachTemplateId();
  ZqClearUpdateTemplateId();
  EXPECT_EQ(ZqGetMatchFingerId(), 0);
  EXPECT_EQ(ZqGetMachTemplateId(), 255);
  EXPECT_EQ(ZqGetUpdateTemplateId(), 255);
}

// Each getter returns its global unchanged, and each clearer sets it to 0.
TEST_F(MachInfoTest, ScoresCountersAndExtremum) {
  gVerifyScores = 13;
  gVerifyScore = 26;
  SaveMachScore(17);
  gNumRefusedByClassifier = 2;
  gMulCheckFar = 5;
  EXPECT_EQ(ZqGetMatchScores(), 13);
  EXPECT_EQ(ZqGetVerifyScore(), 26);
  EXPECT_EQ(GetMachScore(), 17);
  EXPECT_EQ(GetNumRefusedByClassifier(), 2);
  EXPECT_EQ(GetmulCheckFar(), 5);
  ZqClearMatchScores();
  ZqClearVerifyScore();
  ClearMachScore();
  ClearNumRefusedByClassifier();
  ClearmulCheckFar();
  EXPECT_EQ(ZqGetMatchScores(), 0);
  EXPECT_EQ(ZqGetVerifyScore(), 0);
  EXPECT_EQ(GetMachScore(), 0);
  EXPECT_EQ(GetNumRefusedByClassifier(), 0);
  EXPECT_EQ(GetmulCheckFar(), 0);

  // Mode 4 on sensor type 10 reports the last match's own score.
  gVerifyScores = 9;
  gLastMatchScore = 14;
  struct Case {
    uint8_t mode;
    uint16_t type;
    int32_t score;
  };
  // Only mode 4 together with sensor type 10 makes ZqGetMatchScores return gLastMatchScore (14).
  // Changing either one, as in (4, 8), (5, 10) or (1, 10), gives gVerifyScores (9).
  for (const Case &c : {Case{4, 10, 14}, Case{4, 8, 9}, Case{5, 10, 9}, Case{1, 10, 9}}) {
    ZqSetAlgoMode(c.mode);
    ZqSensorTypeSet(c.type);
    EXPECT_EQ(ZqGetMatchScores(), c.score) << "mode " << int(c.mode) << ", type " << c.type;
  }

  maxNum = 140;
  minNum = 60;
  int32_t mx = 0, mn = 0;
  // ZqGetExtremum copies maxNum and minNum; a null pointer skips that one output.
  ZqGetExtremum(&mx, &mn);
  EXPECT_EQ(mx, 140);
  EXPECT_EQ(mn, 60);
  ZqClearExtremum();
  ZqGetExtremum(&mx, nullptr);
  EXPECT_EQ(mx, 0);
  mn = 7;
  ZqGetExtremum(nullptr, &mn);
  EXPECT_EQ(mn, 0);

  // The outputs are bytes, so 0x10F (271) keeps only its low byte, 0x0F = 15.
  gQuorvMachInfo.ransacScore = 0x10F;  // low bytes only
  gQuorvMachInfo.binScore = 8;
  gQuorvMachInfo.recallScore = 21;
  uint8_t r = 0, b = 0, c = 0;
  // The return value is recallScore whatever outputs are passed, even when all three are null.
  EXPECT_EQ(ZqGetSampleVerifyScore(&r, &b, &c), 21);
  EXPECT_EQ(r, 0x0F);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(c, 21);
  // Each output may be left out on its own; the others are still written.
  uint8_t only = 0;
  EXPECT_EQ(ZqGetSampleVerifyScore(nullptr, &only, nullptr), 21);
  EXPECT_EQ(only, 8);
  only = 0;
  EXPECT_EQ(ZqGetSampleVerifyScore(&only, nullptr, nullptr), 21);
  EXPECT_EQ(only, 0x0F);
  only = 0;
  EXPECT_EQ(ZqGetSampleVerifyScore(nullptr, nullptr, &only), 21);
  EXPECT_EQ(only, 21);
  EXPECT_EQ(ZqGetSampleVerifyScore(nullptr, nullptr, nullptr), 21);
}

TEST_F(MachInfoTest, MatchHmatrixAndVerifyFarLevel) {
  const float h[10] = {1, 0, 3, 0, 1, 4, 0, 0, 1, 0};
  std::memcpy(&gMatchHmatrix, h, sizeof h);
  ST_FullHMatrix out;
  EXPECT_EQ(ZqGetMatchHmatrix(&out), 0);
  EXPECT_EQ(std::memcmp(&out, h, sizeof h), 0);
  // A null output pointer returns -1; the copy is the ten floats of gMatchHmatrix.
  EXPECT_EQ(ZqGetMatchHmatrix(nullptr), -1);
  ZqClearMatchHmatrix();
  ASSERT_EQ(ZqGetMatchHmatrix(&out), 0);
  const float zero[10] = {};
  EXPECT_EQ(std::memcmp(&out, zero, sizeof zero), 0);

  struct Case {
    uint8_t level, score;
  };
  // Each FAR level maps to a fixed score: 14 gives 7, 15 gives 8, 20 gives 12 and 28, the top
  // level, gives 20.
  for (const Case &c : {Case{14, 7}, Case{15, 8}, Case{20, 12}, Case{28, 20}}) {
    ZqSetAlgFarLevel(c.level);
    uint8_t level = 0, score = 0;
    ZqGetVerifyFarLevel(&level, &score);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(score, c.score);
  }
  // A level past the top one (the setter refuses it, the settings record
  // can hold it) is reported as it is, with the top level's score.
  for (uint8_t past : {29, 255}) {
    // Writing the settings record directly bypasses ZqSetAlgFarLevel, which would refuse these
    // values.
    gSensorInfor.algVerifyFarLevel = past;
    uint8_t level = 0, score = 0;
    ZqGetVerifyFarLevel(&level, &score);
    EXPECT_EQ(level, past);
    EXPECT_EQ(score, 20) << int(past);
  }
}

// Every kept value as the getters and the globals show it.
struct KeptValues {
  // A snapshot of every value the match code keeps, taken through its getter where one exists and
  // read from the global otherwise.
  int32_t verifyRet, scores, lastMatchScore, verifyScore, fingerId, templateId, updateId;
  int32_t maxNum, minNum, machScore, refused, mulCheckFar, foreignBodyCuts;
  float h[10];
  uint8_t record[sizeof(ST_QuorvMachInfo)];
  char text[ZQ_MACH_INFO_BUF_SIZE];
  // The thirteen scalars above, in their order.
  std::vector<int32_t> Scalars() const {
    return {verifyRet, scores,    lastMatchScore, verifyScore, fingerId, templateId,      updateId,
            maxNum,    minNum,    machScore,      refused,     mulCheckFar, foreignBodyCuts};
  }
};

// Reading the scores and ids through their getters also tests those getters against the load
// values.
KeptValues Kept() {
  KeptValues k;
  k.verifyRet = gVerifyRet;
  k.scores = gVerifyScores;
  k.lastMatchScore = gLastMatchScore;
  k.verifyScore = ZqGetVerifyScore();
  k.fingerId = ZqGetMatchFingerId();
  k.templateId = ZqGetMachTemplateId();
  k.updateId = ZqGetUpdateTemplateId();
  ZqGetExtremum(&k.maxNum, &k.minNum);
  k.machScore = GetMachScore();
  k.refused = GetNumRefusedByClassifier();
  k.mulCheckFar = GetmulCheckFar();
  k.foreignBodyCuts = gForeignBodyCutCnt;
  std::memcpy(k.h, &gMatchHmatrix, sizeof k.h);
  std::memcpy(k.record, &gQuorvMachInfo, sizeof k.record);
  std::memcpy(k.text, gMachInfoBuf, sizeof k.text);
  return k;
}

// Before any comparison nothing is kept: result -2, scores, counts and the
// transform 0, the three ids 255, the record and the text all zero bytes.
// The test hook brings every one of them back after they were all set.
TEST(MachInfoLoadTest, NothingIsKeptAtLoadAndTheHookRestoresIt) {
  // Having no fixture, this test first sees whatever earlier tests left. That matches the load
  // state only because every MachInfoTest TearDown runs the same reset hook.
  const KeptValues load = Kept();
  // At load the finger id is 255, unlike ZqClearMatchFingerId, which leaves 0.
  const std::vector<int32_t> want = {-2, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(load.Scalars(), want);
  for (float v : load.h) EXPECT_EQ(v, 0.0f);
  for (uint8_t b : load.record) ASSERT_EQ(b, 0);
  for (char c : load.text) ASSERT_EQ(c, 0);

  // Each global gets a distinct non-zero value, so a value the hook misses, or a swap between two
  // of them, fails the comparison.
  gVerifyRet = 3, gVerifyScores = 4, gLastMatchScore = 5, gVerifyScore = 6;
  gVerifyFingerId = 7, gVerifyTemplateId = 8, gUpdateTemplateId = 9;
  maxNum = 10, minNum = 11, gMachScore = 12, gNumRefusedByClassifier = 13;
  gMulCheckFar = 14, gForeignBodyCutCnt = 15;
  // 0x3F bytes make every float non-zero, so a skipped transform reset shows.
  std::memset(&gMatchHmatrix, 0x3F, sizeof gMatchHmatrix);
  std::memset(&gQuorvMachInfo, 0x5A, sizeof gQuorvMachInfo);
  std::memset(gMachInfoBuf, 'X', sizeof gMachInfoBuf);
  ZqMachInfoResetForTest();
  const KeptValues again = Kept();
  EXPECT_EQ(std::memcmp(again.h, load.h, sizeof again.h), 0);
  EXPECT_EQ(std::memcmp(again.record, load.record, sizeof again.record), 0);
  EXPECT_EQ(std::memcmp(again.text, load.text, sizeof again.text), 0);
  EXPECT_EQ(again.Scalars(), want);
}

TEST(ActionModeTest, IdentifyFamilyIsModes2And4And5) {
  EXPECT_EQ(gQuorvActionMode, 0u) << "idle at load";
  // Modes 0 to 7 are all checked, so any mode outside 2, 4 and 5 that counts as an identify mode
  // fails.
  for (uint32_t mode = 0; mode < 8; ++mode) {
    const bool identify = mode == 2 || mode == 4 || mode == 5;
    EXPECT_EQ(quorv_IsIdentifyMode(mode) != 0, identify) << "mode " << mode;
  }
}

}  // namespace
