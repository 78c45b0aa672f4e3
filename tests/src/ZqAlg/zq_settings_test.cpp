// Algorithm settings, detector thresholds, configuration dump and version
// texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/image/ZqAlloc.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVersion.h"
#include "src/enhance/ZqNonFingerSettings.h"
#include "src/features/ZqAlgMode.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"

namespace {

// Each test starts and ends with the load values of the settings and the algorithm mode, so
// globals that one test changes never reach the next; the teardown also resets the non-finger
// settings, which the quality setters change.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZqAlgSettingsResetForTest();
    ZqAlgModeResetForTest();
  }
  void TearDown() override {
    ZqAlgSettingsResetForTest();
    ZqAlgModeResetForTest();
    NonFingerSettingsResetForTest();
  }
};

// Every field of the settings as the library loads them.
void ExpectLoadValues() {
  // A reference to the global itself, so the checks read the live settings and not a snapshot
  // taken earlier.
  const ST_SensorInfor &s = gSensorInfor;
  EXPECT_EQ(s.cols, 96);
  EXPECT_EQ(s.rows, 96);
  EXPECT_EQ(s.enrollMaxTplCount, 16u);
  EXPECT_EQ(s.algMaxTplCount, 48u);
  EXPECT_EQ(s.algVerifyFarLevel, 15);
  EXPECT_EQ(s.algoMode, 1);
  EXPECT_EQ(s.updateOutsideEn, 1);
  EXPECT_EQ(s.updateFarLevel, 16);
  EXPECT_EQ(s.updateTemplateAreaThreshold, 16);
  EXPECT_EQ(s.templateExtraEn, 1);
  EXPECT_EQ(s.spaFilterEn, 1);
  EXPECT_EQ(s.maxFeatNum, 160);
  EXPECT_EQ(s.adjustMatchEn, 1);
  // Every other field is 0.
  const uint8_t zero_bytes[] = {s.frrImproveEn,        s.frrImproveLevel,       s.templateBuffEn,
                                s.foreignBodyTest,     s.smallSensor,           s.algBadPixBitRef,
                                s.multiAreaMatchEn,    s.binImageEnhance,       s.noneFingerNetModule,
                                s.trueFalseFingerNetModule, s.imageStretch,     s.classifierOn,
                                s.negativeTemplateBuffEn,   s.mulTemplateCrossCheckEn,
                                s.fullHomography};
  // One loop over the copied flag bytes checks each of them for zero; the signed threshold below
  // is checked on its own.
  for (uint8_t b : zero_bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(s.updateTemplateThreshold, 0);

  ST_AlgInfor a;
  // Filling the output with 0xAB means a field that ZqGetAlgInfo leaves unwritten fails its check
  // instead of passing on a chance zero.
  std::memset(&a, 0xAB, sizeof a);
  ZqGetAlgInfo(&a);
  EXPECT_EQ(a.intvls, 3);
  EXPECT_EQ(a.curvThr, 15);
  EXPECT_FLOAT_EQ(a.sigma, 1.6f);
  EXPECT_FLOAT_EQ(a.contrThr, 0.02f);
}

TEST_F(SettingsTest, LoadDefaults) {
  ExpectLoadValues();
  // With a null destination the call must return without writing; the test passes if it simply
  // returns.
  ZqGetAlgInfo(nullptr);  // ignored
}

// The fields are changed both through setters and by writing the globals directly, including the
// adaptive-level record, so one reset call has to restore all of them.
TEST_F(SettingsTest, ResetRestoresTheLoadValuesAndTheAdaptiveLevel) {
  ZqSetSensorColRow(56, 56);
  ZqSetFpEnrollMaxTplCnt(5);
  ZqSetAlgoMode(4);
  ZqSetTemplateBuffEn(1);
  ZqMaxFeatNumSet(200);
  gSensorInfor.algVerifyFarLevel = 20;
  gSensorInfor.updateFarLevel = 22;
  ZqAlgInfoSet(20, 0.1f);
  gAlgInfor.intvls = 9;
  gAutoMatchLevel.recallEn = 0;
  gAutoMatchLevel.continueFailMatchNum = 4;
  ZqAlgSettingsResetForTest();
  ExpectLoadValues();
  // The adaptive level starts again from the load levels 15 and 16.
  EXPECT_EQ(gAutoMatchLevel.cfgVerifyLevel, 15);
  EXPECT_EQ(gAutoMatchLevel.cfgUpdateLevel, 16);
  EXPECT_EQ(gAutoMatchLevel.recallEn, 1);
  EXPECT_EQ(gAutoMatchLevel.continueFailMatchNum, 0);
}

// Per the cases, the flag is set only for square sizes of 50, 52 or 56; unequal sides such as 56 x
// 52, a large square such as 96 x 96, and negative sizes all leave it 0.
TEST_F(SettingsTest, SensorSizeAndSmallSensorFlag) {
  struct Case {
    int16_t cols, rows;
    uint8_t small;
  };
  const Case cases[] = {{56, 56, 1}, {52, 52, 1}, {50, 50, 1}, {56, 52, 0},
                        {52, 56, 0}, {50, 56, 0}, {56, 50, 0}, {96, 96, 0},
                        {80, 128, 0}, {-56, -56, 0}};
  for (const Case &c : cases) {
    ZqSetSensorColRow(c.cols, c.rows);
    EXPECT_EQ(gSensorInfor.cols, c.cols);
    EXPECT_EQ(gSensorInfor.rows, c.rows);
    EXPECT_EQ(gSensorInfor.smallSensor, c.small) << c.cols << "x" << c.rows;
  }
  // -1 reads back as -1, not 65535, so the column count is held as a signed value.
  ZqSetSensorColRow(-1, 96);
  EXPECT_EQ(gSensorInfor.cols, -1) << "stored sign-extended";
}

// ZqSetAlgoMode keeps 0 to 5 and turns anything larger into 1, so 6 and 255 both give 1; the
// foreign-body flag becomes 0 or 1; the frr flag is switched on even by 0.
TEST_F(SettingsTest, SettersThatNormaliseTheirArgument) {
  struct Case {
    uint8_t in, algoMode;
  };
  for (const Case &c : {Case{0, 0}, Case{3, 3}, Case{5, 5}, Case{6, 1}, Case{255, 1}}) {
    ZqSetAlgoMode(c.in);
    EXPECT_EQ(gSensorInfor.algoMode, c.algoMode) << "ZqSetAlgoMode(" << int(c.in) << ")";
  }
  ZqSetForeignBodyTest(7);
  EXPECT_EQ(gSensorInfor.foreignBodyTest, 1);
  ZqSetForeignBodyTest(0);
  EXPECT_EQ(gSensorInfor.foreignBodyTest, 0);
  ZqSetFrrImprovedEn(0);
  EXPECT_EQ(gSensorInfor.frrImproveEn, 1) << "any argument turns it on";
}

// Every plain setter gets a value other than its load value, and the fields are read back through
// ZqCopySensorInfor into a 0xAB-filled copy, so any field the copy skips shows up as wrong.
TEST_F(SettingsTest, PlainSettersStoreTheirField) {
  ZqSetFpEnrollMaxTplCnt(48);
  ZqSetAlgMaxTplCnt(96);
  ZqSetFrrImproveLevel(3);
  ZqUpdateTemplateOutsideEn(0);
  ZqSetUpdateTemplateThreshold(-5);
  ZqSetUpdateTemplateAreaThreshold(30);
  ZqSetTemplateBuffEn(1);
  ZqSetTemplateExtraEn(0);
  ZqSpaFilterEn(0);
  ZqMaxFeatNumSet(400);
  ZqAlgBadPixBitRefSet(1);
  ZqSetMultiAreaMathEn(1);
  ZqSetBinImageEnhance(1);
  ZqSetNoneFingerNetModule(2);
  ZqSetTrueFalseFingerNetModule(3);
  ZqSetImageStretch(1);
  ZqSetClassifierOn(1);
  ZqSetNegativeTemplateBuffEn(1);
  ZqSetMulTemplateCrossCheckEn(2);
  ZqSetAdjustMatchEn(0);

  ST_SensorInfor s;
  std::memset(&s, 0xAB, sizeof s);
  ZqCopySensorInfor(&s);
  EXPECT_EQ(s.enrollMaxTplCount, 48u);
  EXPECT_EQ(s.algMaxTplCount, 96u);
  EXPECT_EQ(s.frrImproveLevel, 3);
  EXPECT_EQ(s.updateOutsideEn, 0);
  EXPECT_EQ(s.updateTemplateThreshold, -5);
  EXPECT_EQ(s.updateTemplateAreaThreshold, 30);
  EXPECT_EQ(s.templateBuffEn, 1);
  EXPECT_EQ(s.templateExtraEn, 0);
  EXPECT_EQ(s.spaFilterEn, 0);
  EXPECT_EQ(s.maxFeatNum, 400) << "kept whether or not the detector accepts it";
  EXPECT_EQ(s.algBadPixBitRef, 1);
  EXPECT_EQ(s.multiAreaMatchEn, 1);
  EXPECT_EQ(s.binImageEnhance, 1);
  EXPECT_EQ(s.noneFingerNetModule, 2);
  EXPECT_EQ(s.trueFalseFingerNetModule, 3);
  EXPECT_EQ(s.imageStretch, 1);
  EXPECT_EQ(s.classifierOn, 1);
  EXPECT_EQ(s.negativeTemplateBuffEn, 1);
  EXPECT_EQ(s.mulTemplateCrossCheckEn, 2);
  EXPECT_EQ(s.adjustMatchEn, 0);
  EXPECT_EQ(s.cols, 96) << "untouched fields copied too";
}

// Counts of 0 to 96 are accepted. Each refusal keeps the last accepted value and logs one line.
TEST_F(SettingsTest, TemplateCountsBeyondTheSlotsAreRefused) {
  ZqSetFpEnrollMaxTplCnt(48);
  ZqSetAlgMaxTplCnt(96);
  testing_support::LibLogCapture log;
  // Three values for each of two setters give six messages in call order. For example, n = -1 is
  // the second pass, so its ZqSetAlgMaxTplCnt message is m[3].
  for (int n : {97, -1, 1000}) {
    ZqSetFpEnrollMaxTplCnt(n);
    ZqSetAlgMaxTplCnt(n);
  }
  EXPECT_EQ(gSensorInfor.enrollMaxTplCount, 48u);
  EXPECT_EQ(gSensorInfor.algMaxTplCount, 96u);
  const std::vector<std::string> m = log.Messages();
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0], "ZqSetFpEnrollMaxTplCnt...count(= 97) out of 0..96, refused");
  EXPECT_EQ(m[3], "ZqSetAlgMaxTplCnt...count(= -1) out of 0..96, refused");
  // The accepted bounds 0 and 96 log nothing, so the message count stays at six.
  ZqSetAlgMaxTplCnt(0);
  EXPECT_EQ(gSensorInfor.algMaxTplCount, 0u);
  ZqSetFpEnrollMaxTplCnt(96);
  EXPECT_EQ(gSensorInfor.enrollMaxTplCount, 96u) << "every slot may be an enrolment's";
  ZqSetFpEnrollMaxTplCnt(0);
  EXPECT_EQ(gSensorInfor.enrollMaxTplCount, 0u) << "no slot at all is a count too";
  EXPECT_EQ(log.Messages().size(), 6u);
}

// Chip 17 is refused and 16 stays. A cap of 301 is refused by the detector, which keeps 300, yet
// the setting still stores 301. A valid-region value of 7 reads back as switch 1, while the
// bad-pixel value passes through unchanged.
TEST_F(SettingsTest, DetectorSettersAreForwarded) {
  ZqChipNameSet(16);
  EXPECT_EQ(ZqSensorTypeGet(), 16);
  ZqChipNameSet(17);  // refused by the detector settings
  EXPECT_EQ(ZqSensorTypeGet(), 16);

  ZqMaxFeatNumSet(300);
  EXPECT_EQ(ZqGetKpNum(), 300);
  EXPECT_EQ(gSensorInfor.maxFeatNum, 300);
  ZqMaxFeatNumSet(301);
  EXPECT_EQ(ZqGetKpNum(), 300) << "the detector keeps its cap";
  EXPECT_EQ(gSensorInfor.maxFeatNum, 301) << "the setting stores it all the same";

  ZqValidBitRefSet(7);
  EXPECT_EQ(ZqGetKpValidRegionSwitch(), 1);
  ZqBadPixBitRefSet(7);
  EXPECT_EQ(ZqGetBadPixInValidRegion(), 7);
}

TEST_F(SettingsTest, QualitySettersAreForwarded) {
  ZqSetSensorName(8);
  ZqSetModuleType(2);
  EXPECT_EQ(gSensorName, 8);
  EXPECT_EQ(gModuleType, 2);

  struct Case {
    uint8_t type, level;
    float thr;
  };
  // Each level up to 8 has its own threshold, a tenth per step from 0.1;
  // beyond 8 the middle one.
  const Case cases[] = {{0, 0, 0.1f}, {1, 1, 0.2f}, {1, 2, 0.3f}, {0, 3, 0.4f},
                        {1, 4, 0.5f}, {0, 5, 0.6f}, {0, 6, 0.7f}, {1, 7, 0.8f},
                        {1, 8, 0.9f}, {0, 9, 0.5f}, {1, 255, 0.5f}};
  // Each level sets both the type and the threshold. For example, level 4 gives 0.5, and so do
  // levels 9 and 255.
  for (const Case &c : cases) {
    ZqSetNoneFingerLevel(c.type, c.level);
    EXPECT_EQ(gNoneFingerType, c.type) << "level " << int(c.level);
    EXPECT_FLOAT_EQ(gNoneFingerThr, c.thr) << "level " << int(c.level);
  }
}

// Going by the cases, curvThr changes only for 10 < curv < 30 and contrThr only for 0.001 < contr
// < 0.2. Each bound is checked on its own, so {20, -0.1} stores 20 and keeps 0.02.
TEST_F(SettingsTest, AlgInfoSetStoresOnlyInsideTheOpenBounds) {
  struct Case {
    uint32_t curv;
    float contr;
    int32_t wantCurv;
    float wantContr;
  };
  const Case cases[] = {
      {10, 0.2f, 15, 0.02f},       // both bounds are exclusive
      {11, 0.0011f, 11, 0.0011f},  // both inside
      {29, 0.199f, 29, 0.199f},
      {30, 0.001f, 15, 0.02f},
      {0, 0.0f, 15, 0.02f},
      {20, -0.1f, 20, 0.02f},      // one in, one out
      {4000000000u, 0.1f, 15, 0.1f},
  };
  for (const Case &c : cases) {
    // Reset before each case, so a refused value shows as 15 or 0.02 rather than as the previous
    // case's result.
    gAlgInfor.curvThr = 15;
    gAlgInfor.contrThr = 0.02f;
    ZqAlgInfoSet(c.curv, c.contr);
    EXPECT_EQ(gAlgInfor.curvThr, c.wantCurv) << c.curv << ", " << c.contr;
    EXPECT_FLOAT_EQ(gAlgInfor.contrThr, c.wantContr) << c.curv << ", " << c.contr;
    EXPECT_EQ(gAlgInfor.intvls, 3);
    EXPECT_FLOAT_EQ(gAlgInfor.sigma, 1.6f);
  }
}

TEST_F(SettingsTest, MemoryPoolSwitchIsForwarded) {
  // With the pool on, the block comes from the pool; the count is taken after that allocation.
  ZqSetMemoryPoolEnable(1);
  EXPECT_EQ(ZqInitMemBlock(4096), 0);
  void *p = ZqSafeAllocInMemBlock(16);
  const int32_t counted = ZqGetMallocCnts();
  ASSERT_NE(p, nullptr);
  ZqSafeFreeInMemBlock(p);
  ZqDestroyMemBlock();
  ZqSetMemoryPoolEnable(0);
  // With the pool off, the same call allocates from the heap, and the count rises by exactly one.
  void *q = ZqSafeAllocInMemBlock(16);
  EXPECT_EQ(ZqGetMallocCnts(), counted + 1) << "switch off: blocks come from the heap";
  ZqSafeFreeInMemBlock(q);
}

// ZqAlloc adds one to the heap block count and ZqFree takes it away. The last of the 40 bytes
// reads 0, and the max and total heap sizes both report 0 here.
TEST_F(SettingsTest, HeapFiguresAndWrappers) {
  const int32_t base = ZqGetHeapMallocCnts();
  void *p = ZqAlloc(40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ZqGetHeapMallocCnts(), base + 1);
  EXPECT_EQ(static_cast<unsigned char *>(p)[39], 0);
  ZqFree(p);
  EXPECT_EQ(ZqGetHeapMallocCnts(), base);
  EXPECT_EQ(ZqGetMaxHeapMemorySize(), 0);
  EXPECT_EQ(ZqGetTotalHeapMemorySize(), 0);
}

TEST(AlgConfigTest, ShowAlgConfigLogsTheNeonLine) {
  // ZqShowAlgConfig must log exactly one line, with its label padded by 23 spaces before the
  // value.
  testing_support::LibLogCapture log;
  ZqShowAlgConfig();
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(testing_support::IsLibNoteLine(
      lines[0], "neon config" + std::string(23, ' ') + "= NEON OFF"))
      << lines[0];
  // At this level the info line is dropped, so the capture still holds the single line from the
  // first call.
  g_loglevel = 4;  // the line is an info line
  ZqShowAlgConfig();
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(VersionTest, TextsAreExact) {
  struct Case {
    void (*fn)(char *);
    const char *text;
  };
  const Case cases[] = {
      {ZqCoreVersion, "v2.2.2.5-r4830-x86_64_64bit-20230526"},
      {ZqNoneFingerVersion, "v1.1.3.a-r4830-x86_64_64bit-20230526"},
      {ZqTrueFalseFingerVersion, "v1.1.2.6-r4830-x86_64_64bit-20230526"},
      {ZqClassifierVersion, "v1.1.1.5-r4830-x86_64_64bit-20230526"},
  };
  for (const Case &c : cases) {
    // The 'X' fill shows how far each function writes. The text is 36 characters, so buf[36] is
    // its NUL and buf[37] must still be 'X'.
    char buf[64];
    std::memset(buf, 'X', sizeof buf);
    c.fn(buf);
    EXPECT_EQ(std::string(buf), c.text);
    EXPECT_EQ(std::strlen(buf), 36u);
    EXPECT_EQ(buf[37], 'X') << "nothing past the NUL";
    // A null buffer is ignored; the test passes if the call returns.
    c.fn(nullptr);  // ignored
  }
}

}  // namespace
