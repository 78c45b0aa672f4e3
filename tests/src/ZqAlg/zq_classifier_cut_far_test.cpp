// The false-accept classifier: which table each sensor type consults, the
// override of a cut, the measurements it records, and its place in the
// rigid scorer; the pair record's feature vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqClassifierCutFar.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqAlgMode.h"
#include "src/lib_log_capture.h"
#include "src/quorv_base/quorv_host_callbacks.h"
#include "zq_synth_keypoints.h"
#include "zq_alg_state.h"
#include "zq_timing.h"

namespace {

class ClassifierTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    zq_test::ResetAlgorithmState();
  }
};

TEST_F(ClassifierTest, SensorTypeAndGateChooseTheTable) {
  struct Case {
    int type;
    uint8_t algoMode;
    int qt, qs, e;
    int table;
  };
  const Case cases[] = {
      {9, 1, 61, 61, 60, 1},  {9, 1, 60, 90, 60, 0},  {9, 1, 10, 10, 19, 1},
      {9, 1, 51, 90, 25, 1},  {9, 1, 51, 60, 26, 0},  {10, 1, 61, 61, 60, 2},
      {11, 1, 61, 61, 60, 3}, {8, 2, 61, 61, 60, 4},  {8, 1, 61, 61, 60, 5},
      {8, 0, 61, 61, 60, 0},  {8, 1, 90, 50, 20, 0},  {8, 1, 90, 50, 19, 5},
      {13, 1, 10, 10, 24, 6}, {13, 1, 51, 51, 34, 6}, {13, 1, 51, 51, 35, 0},
      {14, 1, 51, 51, 90, 8}, {14, 1, 41, 90, 34, 8}, {14, 1, 40, 90, 30, 0},
      {12, 1, 99, 99, 10, 0}, {16, 5, 99, 99, 10, 0},
      // Each quality bound on both sides, and the smaller quality's bound.
      {9, 1, 90, 60, 60, 0},  {9, 1, 50, 90, 25, 0},  {8, 1, 60, 90, 60, 0},
      {8, 1, 90, 60, 60, 0},  {13, 1, 61, 61, 60, 6}, {13, 1, 60, 90, 60, 0},
      {13, 1, 90, 60, 60, 0}, {13, 1, 50, 90, 34, 0}, {14, 1, 50, 90, 90, 0},
      {14, 1, 90, 50, 90, 0}, {14, 1, 10, 10, 24, 8},
      // Types 10 and 11 outside the gate consult no table.
      {10, 1, 60, 90, 60, 0}, {11, 1, 60, 90, 60, 0},
      // Each overlap bound just past it, with qualities that open no gate.
      {9, 1, 10, 10, 20, 0},  {13, 1, 10, 10, 25, 0}, {14, 1, 10, 10, 25, 0},
      {14, 1, 41, 90, 35, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(zq_alg::ClassifierTable(c.type, c.algoMode, c.qt, c.qs, c.e), c.table)
        << "type " << c.type << " mode " << int(c.algoMode) << " q " << c.qt << "/" << c.qs
        << " e " << c.e;
}

TEST_F(ClassifierTest, ACutIsOverriddenOnlyWhenTheImagesExcuseIt) {
  ST_MatchInfoTwo base{};
  base.uniformPct = 81;
  base.overlapHeight = 91;
  base.overlapWidth = 17;
  base.overlapPct = 20;
  struct Case {
    const char *what;
    int type;
    void (*edit)(ST_MatchInfoTwo *);
    int32_t in, out;
  };
  const Case cases[] = {
      {"type 9 excused", 9, [](ST_MatchInfoTwo *) {}, -11, 11},
      {"type 10 excused", 10, [](ST_MatchInfoTwo *) {}, -11, 11},
      {"type 11 never", 11, [](ST_MatchInfoTwo *) {}, -11, -11},
      {"uniformPct 80", 9, [](ST_MatchInfoTwo *r) { r->uniformPct = 80; }, -11, -11},
      {"height 90", 9, [](ST_MatchInfoTwo *r) { r->overlapHeight = 90; }, -11, -11},
      {"width 18", 9, [](ST_MatchInfoTwo *r) { r->overlapWidth = 18; }, -11, -11},
      {"overlapPct 19", 9, [](ST_MatchInfoTwo *r) { r->overlapPct = 19; }, -11, -11},
      {"no cut to excuse", 9, [](ST_MatchInfoTwo *) {}, 10, 10},
      {"type 13 low qualities", 13,
       [](ST_MatchInfoTwo *r) { r->overlapPct = 25, r->tplQuality = 69, r->sampleQuality = 69; },
       -11, 11},
      {"type 13 one poor", 13,
       [](ST_MatchInfoTwo *r) { r->overlapPct = 25, r->tplQuality = 90, r->sampleQuality = 59; },
       -11, 11},
      // The smaller quality is the template's as well: 59 excuses, 60 not.
      {"type 13 template poor", 13,
       [](ST_MatchInfoTwo *r) { r->overlapPct = 25, r->tplQuality = 59, r->sampleQuality = 90; },
       -11, 11},
      {"type 13 template just good", 13,
       [](ST_MatchInfoTwo *r) { r->overlapPct = 25, r->tplQuality = 60, r->sampleQuality = 90; },
       -11, -11},
      {"type 13 both good", 13,
       [](ST_MatchInfoTwo *r) { r->overlapPct = 25, r->tplQuality = 70, r->sampleQuality = 60; },
       -11, -11},
      {"type 13 sample quality 70", 13,
       [](ST_MatchInfoTwo *r) { r->overlapPct = 25, r->tplQuality = 69, r->sampleQuality = 70; },
       -11, -11},
      {"type 14 low qualities never", 14,
       [](ST_MatchInfoTwo *r) { r->overlapPct = 25, r->tplQuality = 69, r->sampleQuality = 69; },
       -11, -11},
      {"type 13 small overlap", 13,
       [](ST_MatchInfoTwo *r) { r->overlapPct = 24, r->tplQuality = 10, r->sampleQuality = 10; },
       -11, -11},
  };
  for (const Case &c : cases) {
    ST_MatchInfoTwo info = base;
    c.edit(&info);
    EXPECT_EQ(zq_alg::ClassifierOverride(c.in, c.type, info), c.out) << c.what;
  }
}

// One synthetic comparison for direct classifier calls: the sample against
// itself under the identity, so the overlap spans the whole sensor.
struct SelfPair {
  std::unique_ptr<zq_test::SynthPair> pair;
  ST_FullHMatrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  SelfPair() {
    zq_test::SynthPairParams p;
    p.seed = 4;
    p.images = true;
    pair = zq_test::MakeSynthPair(p);
    pair->sample.templateQuality = 90;
    pair->tpl.templateQuality = 90;
  }
};

TEST_F(ClassifierTest, RecordsTheImageMeasurementsAndCutsOnAMatchingRow) {
  SelfPair s;
  // Table 1's first row: ransacNum <= 6, recurPct <= 26, overlapPct <= 24,
  // uniformPct <= 88, matchScore <= 13. The template keypoints sit
  // elsewhere, so no sample keypoint recurs.
  const ST_SubTemplate &tplOther = s.pair->tpl;
  ST_SubTemplate tpl = s.pair->sample;
  tpl.pTemplateFeature = tplOther.pTemplateFeature;
  tpl.nFeatureNum[0] = tplOther.nFeatureNum[0];
  tpl.nFeatureNum[1] = tplOther.nFeatureNum[1];
  tpl.featBufSize = tplOther.featBufSize;
  gMatchInfoTwo.ransacNum = 6;
  gMatchInfoTwo.overlapPct = 21;
  gMatchInfoTwo.uniformPct = 70;
  gMatchInfoTwo.matchScore = 7;
  gMatchInfoTwo.overlapSize = 95 * 17;
  int32_t ret = 99;
  ZqClassifierCutFar(&s.pair->sample, &tpl, &s.identity, 9, 96, 96, &ret);
  EXPECT_EQ(ret, ZQ_CLS_CUT);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapHeight), 95);  // rows 0..95 compared
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.diffBlobSize), 0);     // identical images
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapWidth), 17);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.ransacDensity), 27);  // 600 / 22
  // On sensors that are not square the span counts rows, not columns: the
  // same images read as 96 columns by 56 rows span rows 0..55, read as 56
  // columns by 80 rows span rows 0..79.
  {
    const struct {
      int rows, cols, height;
    } sensors[] = {{56, 96, 55}, {80, 56, 79}};
    for (const auto &c : sensors) {
      SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
      gMatchInfoTwo.overlapHeight = 0;
      ret = 99;
      ZqClassifierCutFar(&s.pair->sample, &tpl, &s.identity, 9, c.rows, c.cols, &ret);
      EXPECT_EQ(ret, ZQ_CLS_CUT);
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapHeight), c.height);
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.diffBlobSize), 0);
    }
  }

  EXPECT_LE(static_cast<int>(gMatchInfoTwo.recurPct), 26);
  {
    // A 4 x 4 square (rows and columns 40..43) set in the sample and clear
    // in the template: one differing blob of 16 pixels.
    std::vector<uint64_t> smpBits = s.pair->sampleBits, tplBits = s.pair->sampleBits;
    for (int y = 40; y < 44; ++y)
      for (int x = 40; x < 44; ++x) {
        const int i = y * 96 + x;
        smpBits[i / 64] |= uint64_t{1} << (i % 64);
        tplBits[i / 64] &= ~(uint64_t{1} << (i % 64));
      }
    ST_SubTemplate smpSquare = s.pair->sample, tplSquare = tpl;
    smpSquare.templateBinDiscr = reinterpret_cast<uint8_t *>(smpBits.data());
    tplSquare.templateBinDiscr = reinterpret_cast<uint8_t *>(tplBits.data());
    ZqClassifierCutFar(&smpSquare, &tplSquare, &s.identity, 9, 96, 96, &ret);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.diffBlobSize), 16);
  }
  // Blank images but for a 4 x 4 square set in the sample at rows 88..91:
  // the transform maps the sample into the template, so the square is
  // compared where it lands there. Moved 10 rows down it falls off the
  // template and differs nowhere; moved 10 rows up it is a blob of 16.
  {
    std::vector<uint64_t> smpBits(s.pair->sampleBits.size(), 0),
        tplBits(s.pair->sampleBits.size(), 0);
    for (int y = 88; y < 92; ++y)
      for (int x = 40; x < 44; ++x) {
        const int i = y * 96 + x;
        smpBits[i / 64] |= uint64_t{1} << (i % 64);
      }
    ST_SubTemplate smpSquare = s.pair->sample, tplBlank = tpl;
    smpSquare.templateBinDiscr = reinterpret_cast<uint8_t *>(smpBits.data());
    tplBlank.templateBinDiscr = reinterpret_cast<uint8_t *>(tplBits.data());
    const struct {
      float rows;
      int diff;
    } moves[] = {{10.0f, 0}, {-10.0f, 16}};
    for (const auto &c : moves) {
      SCOPED_TRACE(testing::Message() << "moved " << c.rows << " rows");
      ST_FullHMatrix moved = s.identity;
      moved.a12 = c.rows;
      gMatchInfoTwo.diffBlobSize = 99;
      ZqClassifierCutFar(&smpSquare, &tplBlank, &moved, 9, 96, 96, &ret);
      EXPECT_EQ(static_cast<int>(gMatchInfoTwo.diffBlobSize), c.diff);
    }
  }
  // The same cut with the images' excuse: uniformPct above 80.
  gMatchInfoTwo.uniformPct = 85;
  ZqClassifierCutFar(&s.pair->sample, &tpl, &s.identity, 9, 96, 96, &ret);
  EXPECT_EQ(ret, ZQ_CLS_OVERRIDE);
  // Outside every row (matchScore 14): consulted, no row.
  gMatchInfoTwo.matchScore = 14;
  ZqClassifierCutFar(&s.pair->sample, &tpl, &s.identity, 9, 96, 96, &ret);
  EXPECT_EQ(ret, ZQ_CLS_NO_ROW);
  // Eleven inliers over an overlap under 1 %: a density of 1100.
  gMatchInfoTwo.ransacNum = 11;
  gMatchInfoTwo.overlapPct = 0;
  ZqClassifierCutFar(&s.pair->sample, &tpl, &s.identity, 9, 96, 96, &ret);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.ransacDensity), 1100);
  // Moved 95 rows, only row 0 is compared: a span of 0, which gives no
  // height and no width; moved 94, two rows span 1 and the width is the
  // whole overlap.
  using Shift = std::tuple<float, int, int>;  // rows moved, height, width
  for (const Shift &c : {Shift{95.0f, 0, 0}, Shift{94.0f, 1, 96}}) {
    ST_FullHMatrix moved = s.identity;
    moved.a12 = std::get<0>(c);
    gMatchInfoTwo.overlapSize = 96;
    ZqClassifierCutFar(&s.pair->sample, &tpl, &moved, 9, 96, 96, &ret);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapHeight), std::get<1>(c)) << std::get<0>(c);
    EXPECT_EQ(static_cast<int>(gMatchInfoTwo.overlapWidth), std::get<2>(c)) << std::get<0>(c);
  }
  // The sample against itself: every one of its keypoints recurs.
  gMatchInfoTwo.recurNum = 0;
  gMatchInfoTwo.recurPct = 0;
  ZqClassifierCutFar(&s.pair->sample, &s.pair->sample, &s.identity, 9, 96, 96, &ret);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recurNum),
            s.pair->sample.nFeatureNum[0] + s.pair->sample.nFeatureNum[1]);
  // All 57 of them, in percent of 57 + 1: 5700 / 58.
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.recurPct), 98);
}

// Where no table is chosen the result is 0, also for sensor type 8 in
// algoMode 0 (the record's "chose no table").
TEST_F(ClassifierTest, NoTableGivesZeroAndFailuresWriteNothing) {
  SelfPair s;
  for (int type : {12, 8}) {
    ZqSetAlgoMode(0);
    int32_t ret = 99;
    ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, &s.identity, type, 96, 96, &ret);
    EXPECT_EQ(ret, ZQ_CLS_NOT_RUN) << type;
  }
  int32_t ret = 99;
  ST_SubTemplate noImage = s.pair->tpl;
  noImage.templateBinDiscr = nullptr;
  ZqClassifierCutFar(&s.pair->sample, &noImage, &s.identity, 9, 96, 96, &ret);
  EXPECT_EQ(ret, 99);
  ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, &s.identity, 9, 200, 200, &ret);
  EXPECT_EQ(ret, 99);  // images shorter than the size asked for
  ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, nullptr, 9, 96, 96, &ret);
  EXPECT_EQ(ret, 99);
  ZqClassifierCutFar(nullptr, &s.pair->tpl, &s.identity, 9, 96, 96, &ret);
  EXPECT_EQ(ret, 99);
  ZqClassifierCutFar(&s.pair->sample, nullptr, &s.identity, 9, 96, 96, &ret);
  EXPECT_EQ(ret, 99);
  ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, &s.identity, 9, 96, 96, nullptr);
  // A sensor of no columns or rows is refused; one column is classified.
  ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, &s.identity, 9, 96, 0, &ret);
  EXPECT_EQ(ret, 99);
  ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, &s.identity, 9, 0, 96, &ret);
  EXPECT_EQ(ret, 99);
  ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, &s.identity, 9, 96, 1, &ret);
  EXPECT_NE(ret, 99);
  ret = 99;
  ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, &s.identity, 9, 1, 96, &ret);
  EXPECT_NE(ret, 99);
  // A sensor of 257 x 256 = 65792 pixels needs 1028 words (8224 bytes) of
  // binarised image: a record one word short is refused, not read past.
  for (uint32_t binBytes : {8224u, 8216u}) {
    SCOPED_TRACE(testing::Message() << binBytes << " bytes of binarised image");
    std::vector<uint8_t> bits(binBytes, 0x55), mask(8224, 0xFF);
    ST_SubTemplate big = s.pair->sample;
    big.templateBinDiscr = bits.data();
    big.templatePixValid = mask.data();
    big.binBufSize = binBytes;
    big.maskBufSize = 8224;
    big.nFeatureNum[0] = big.nFeatureNum[1] = 0;
    ret = 99;
    ZqClassifierCutFar(&big, &big, &s.identity, 9, 257, 256, &ret);
    EXPECT_EQ(ret != 99, binBytes == 8224u);
  }
}

// A clock that counts its readings.
int gClockReads = 0;
uint64_t CountingClock() { return static_cast<uint64_t>(++gClockReads) * 3; }

// The host clock is read, and the cost logged, only with timing on and a
// clock registered, and only for a call whose arguments can be classified.
TEST_F(ClassifierTest, CostIsTimedOnlyWithTimingOnAndAClock) {
  SelfPair s;
  const struct {
    uint8_t on;
    bool clock;
    int reads;
  } cases[] = {{0, true, 0}, {1, false, 0}, {1, true, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "timing " << +c.on << ", clock " << c.clock);
    gClockReads = 0;
    int32_t ret = 99;
    std::vector<std::string> messages;
    {
      zq_test::ScopedTiming timing(c.on, c.clock ? CountingClock : nullptr);
      testing_support::LibLogCapture log;
      ZqClassifierCutFar(&s.pair->sample, &s.pair->tpl, &s.identity, 9, 96, 96, &ret);
      messages = log.Messages();
    }
    EXPECT_NE(ret, 99);
    EXPECT_EQ(gClockReads, c.reads);
    const bool logged = std::find(messages.begin(), messages.end(),
                                  "ZqClassifierCutFar...classifierOn cost time = 3 ms") !=
                        messages.end();
    EXPECT_EQ(logged, c.reads != 0);
  }
  // A sensor side outside 1..65535, or no transform, is refused before the
  // clock is read; the tallest and the widest sensor of one line (65535
  // pixels, images of 8192 bytes) are still classified and timed.
  std::vector<uint8_t> bits(8192, 0x55), mask(8192, 0xFF);
  ST_SubTemplate line = s.pair->sample;
  line.templateBinDiscr = bits.data();
  line.templatePixValid = mask.data();
  line.binBufSize = static_cast<uint32_t>(bits.size());
  line.maskBufSize = static_cast<uint32_t>(mask.size());
  line.nFeatureNum[0] = line.nFeatureNum[1] = 0;
  const struct {
    int rows, cols;
    bool transform;
    int reads;
  } sides[] = {{65535, 1, true, 2}, {1, 65535, true, 2}, {65536, 1, true, 0},
               {1, 65536, true, 0}, {0, 1, true, 0},     {1, 0, true, 0},
               {-1, 1, true, 0},    {1, -1, true, 0},    {1, 65535, false, 0}};
  for (const auto &c : sides) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.cols << " columns"
                                    << (c.transform ? "" : ", no transform"));
    gClockReads = 0;
    int32_t ret = 99;
    {
      zq_test::ScopedTiming timing(1, CountingClock);
      ZqClassifierCutFar(&line, &line, c.transform ? &s.identity : nullptr, 9, c.rows, c.cols,
                         &ret);
    }
    EXPECT_EQ(gClockReads, c.reads);
    EXPECT_EQ(ret != 99, c.reads != 0);
  }
}

TEST_F(ClassifierTest, ScorerRecordsTheClassifierAndCutsToOne) {
  ZqSetAlgFarLevel(14);
  gQuorvActionMode = QUORV_ACTION_IDENTIFY;
  zq_test::SynthPairParams p;
  p.seed = 12;
  p.trueCount = 12;
  p.images = true;
  auto pair = zq_test::MakeSynthPair(p);
  pair->sample.templateQuality = 90;
  pair->tpl.templateQuality = 90;
  ST_FullHMatrix H{};
  const int plain = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
  ASSERT_GE(plain, 7);
  ASSERT_LE(static_cast<int>(gMatchInfoTwo.ransacNum), 14);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.classifierRet), 0);  // classifier off

  ZqSetClassifierOn(1);
  ZqSensorTypeSet(12);
  EXPECT_EQ(ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0), plain);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.classifierRet), 0);
  EXPECT_EQ(static_cast<int>(gMatchInfoTwo.rescueCode), 0);

  ZqSensorTypeSet(9);
  const int32_t refusedBefore = GetNumRefusedByClassifier();
  const int score = ZqVerifyTwoTemplate(&pair->sample, &pair->tpl, &H, 1, 0);
  const int ret = gMatchInfoTwo.classifierRet;
  ASSERT_TRUE(ret == ZQ_CLS_NO_ROW || ret == ZQ_CLS_CUT || ret == ZQ_CLS_OVERRIDE) << ret;
  EXPECT_EQ(score, ret == ZQ_CLS_CUT ? 1 : plain);
  EXPECT_EQ(GetNumRefusedByClassifier() - refusedBefore, ret == ZQ_CLS_CUT ? 1 : 0);
  EXPECT_GT(static_cast<int>(gMatchInfoTwo.overlapHeight), 0);
}

// The test hook leaves both pair records, the last comparison's and
// identification's copy, all zero bytes.
TEST_F(ClassifierTest, ResetHookZeroesBothPairRecords) {
  std::memset(&gMatchInfoTwo, 0x5A, sizeof gMatchInfoTwo);
  std::memset(&gMatchInfoTwoDebug, 0xA5, sizeof gMatchInfoTwoDebug);
  ZqMatchInfoTwoResetForTest();
  const ST_MatchInfoTwo zero{};
  EXPECT_EQ(std::memcmp(&gMatchInfoTwo, &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&gMatchInfoTwoDebug, &zero, sizeof zero), 0);
}

TEST_F(ClassifierTest, FeatureVectorsAndQualityBytesComeFromTheRecord) {
  ST_MatchInfoTwo r{};
  r.sampleQuality = 1, r.tplQuality = 2, r.diffBlobSize = 3, r.recurPct = 4, r.overlapPct = 5;
  r.uniformPct = 6, r.overlapHeight = 7, r.ransacNum = 8, r.matchScore = 9;
  r.kin2Num = 10, r.pointSimPct = 11, r.matchNum1Avr = 12, r.recallAvrSim = 13;
  r.recallStrongNum = 14;
  std::vector<int32_t> v(ZQ_DATA_T_LEN, -1);
  ZqGetDataT(v.data(), r);
  const std::vector<int32_t> want = {1, 2, 3, 4, 5, 6, 7, 8, -1, 9};
  EXPECT_EQ(std::vector<int32_t>(v.begin() + 8, v.begin() + 18), want);
  EXPECT_EQ(v[7], -1);
  EXPECT_EQ(v[18], -1);
  std::vector<int32_t> w(ZQ_DATA_T_V2_LEN, -1);
  ZqGetDataT_v2(w.data(), r);
  const std::vector<int32_t> want2 = {8, 10, 5, 11, 12, 13, 14};
  EXPECT_EQ(std::vector<int32_t>(w.begin() + 50, w.begin() + 57), want2);
  EXPECT_EQ(w[49], -1);
  EXPECT_EQ(w[57], -1);
  // No vector to fill: both readers ignore the call instead of writing
  // through a null pointer.
  ZqGetDataT(nullptr, r);
  ZqGetDataT_v2(nullptr, r);

  ST_SubTemplate t{};
  t.templateQuality = 70, t.templateArea = 71, t.templateCond = 72, t.templateExtra = 73;
  ST_MatchInfoTwo q{};
  ZqSaveTempCharater(&t, &q, 0);
  EXPECT_EQ(q.sampleQuality + q.sampleArea + q.sampleCond + q.sampleExtra, 70 + 71 + 72 + 73);
  EXPECT_EQ(q.tplQuality, 0);
  ZqSaveTempCharater(&t, &q, 1);
  EXPECT_EQ(q.tplQuality + q.tplArea + q.tplCond + q.tplExtra, 70 + 71 + 72 + 73);
  ST_MatchInfoTwo before = q;
  ZqSaveTempCharater(&t, &q, 2);
  ZqSaveTempCharater(nullptr, &q, 0);
  EXPECT_EQ(memcmp(&before, &q, sizeof(q)), 0);
  // No record to fill: ignored for either side, not written through.
  ZqSaveTempCharater(&t, nullptr, 0);
  ZqSaveTempCharater(&t, nullptr, 1);
}

}  // namespace
