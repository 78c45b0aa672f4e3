// The configuration dump: the exact script of a new record, the values it
// reads from the record and the library settings, and when it stays silent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/FpSensorLib/sensorlib_fixture.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"
#include "src/image/ZqMemoryManager.h"
#include "src/quorv_base/quorv_log.h"

namespace {

using sensorlib_test::HostLog;
using sensorlib_test::SensorLibTest;

// `name` padded with blanks to 34 columns, then "= " and the value.
std::string VersionLine(std::string name, const std::string &value) {
  // resize pads a shorter name with blanks and cuts a longer one: "neon config" (11 characters)
  // gets 23 blanks before "= NEON OFF".
  name.resize(34, ' ');
  return name + "= " + value;
}

// The dump of a record holding the defaults, the SPI instance's default chip
// type 2, slide-enrol image count 0 and the optimisation defaults 0, 5, 70.
std::vector<std::string> DefaultDump() {
  // These are the script lines in dump order. LinesFollowTheSettings addresses them by 1-based
  // index, so inserting or removing a line shifts every index used there.
  std::vector<std::string> lines = {
      "//............Sensor And Algo Config............",
      "// Support Max Finger Number = 10",
      "// 1. sensor config.",
      "quorv_SensorResourceCreate();",
      "quorv_SetFpSensorColsRows(80, 64);",
      "quorv_IcInfoSwitch(2);",
      "quorv_SetImageBit(0);",
      "quorv_SetModuleType(0);",
      "quorv_SetAlgoMode(0);",
      "quorv_SetNonFingerDetect(0, 0, 1);",
      "quorv_SetFakeFingerDetect(0, 0, 1);",
      "quorv_SetForeignBodyAttackSwitch(1);",
      "quorv_SpaEn(1);",
      "quorv_SetBadPixBitRef(0);",
      "quorv_SetValidBitRef(0);",
      "quorv_SetTemplateExtraEn(1);",
      "quorv_SetAdjustMatchEn(1);",
      "// 2. enroll config.",
      "quorv_SetSlideEnrollEn(0);",
      "quorv_EnrollNonFingerDetect(0);",
      "quorv_EnrollNonFingerDetectNet(0);",
      "quorv_EnrollmentDuplicateCheckEn(0);",
      "quorv_SetFpAlgMaxTpl(48);",
      "quorv_SetEnrollMaxTpl(12);",
      "quorv_SetImageValidAreaScale(0.90);",
      "quorv_SetImageQualityScore(30);",
      "quorv_SetImageValidCondScale(20);",
      "quorv_SetEnrollmentTipsEn(1);",
      "quorv_SetEnrollmentTipsParameter(40, 80, 0, 10);",
      "// 3 identify config.",
      "quorv_IdentifyNonFingerDetect(0);",
      "quorv_IdentifyNonFingerDetectNet(0);",
      "quorv_SetAlgFarLevel((zq_far_t)14);",
      "quorv_SetImageVerifyValidAreaScale(0.30);",
      "quorv_SetImageVerifyQualityScore(30);",
      "quorv_SetImageVerifyValidCondScale(30);",
      "quorv_SetImageRescanCnt(2);",
      "quorv_SetNormalImageRescanCnt(5);",
      "quorv_SetRescanOverlapAreaThreshold(80);",
      "quorv_SetForceIdentifyEnable(1);",
      "quorv_SetMultiAreaMatchEn(0);",
      "quorv_SetMulTemplateCrossCheckEn(0);",
      "quorv_SetTemplateBuffEn(0);",
      "quorv_SetNegativeTemplateBuffEn(0);",
      "quorv_SetClassifierOn(0);",
      "quorv_SetAbnormalImgDetectMode(0);",
      "// 4. update config.",
      "quorv_SetUpdateTemplateFarLevel((zq_far_t)15);",
      "quorv_UpdateTemplateOutsideEn(1);",
      "quorv_SetSmallAreaImageUpdateEn(1);",
      "// 5. image pre-process config.",
      "quorv_SetBinImageEnhance(0);",
      "quorv_SetImageContrastEnhance(0, 0, 0);",
      "quorv_SetImageStretchEn(0);",
      "quorv_FilterEnhance(0, 50);",
      "quorv_SetImproveFeatureEn(0);",
      "// 6. other config.",
      "quorv_DebugInfoSwitch(0);",
      "quorv_SetLogLevel(6);",
      "quorv_PrintFuncTime(0);",
      "quorv_SetImageSaveEn(0);",
      "quorv_SetMcuInterrupMode(0);",
      "quorv_SetMcuStateCheckMode(1);",
      "quorv_SetTransferBytesMax(7752);",
      "quorv_SetSlideEnrollGetImageCnt(0);",
      "quorv_InitStandardDeviationThr(15 * 15);",
      "quorv_SetOneSlideEnrollMaxTpls(12);",
      "quorv_SetSlideEnrollArealapThreshold(60);",
      "quorv_SetSlideEnrollSpeedThreshold(60);",
      "quorv_SetSlideVerifySpeedThreshold(60);",
      "// 7. invalid config.",
      "quorv_SetImageNoiseFilter(0);",
      "quorv_SetMLOGOEnhance(0);",
      "quorv_SetOptimizeIdentifyLevel(0, 5, 70);",
      "quorv_SetDirtyParameter(1, 20, 20);",
      "quorv_VerifyQuicklyEn(1);",
      "quorv_SetImprovedLevel(15);",
      "quorv_SetImprovedFrrEn(1);",
      "quorv_SetUpdateTemplateAreaThreshold(15);",
      "quorv_SetUpdateTemplateThreshold(60);",
      "// 8. glob config and ai config.",
      "quorv_SetRuberTestEnable(0);",
      "quorv_SetMemoryPoolEnable(0);",
      "quorv_InitFpAlg();",
      "// 9. print config.",
      "quorv_ShowSensorConfig();",
      "//............end............",
  };
  EXPECT_EQ(lines.size(), 87u);
  lines.push_back(VersionLine("neon config", "NEON OFF"));
  lines.push_back(VersionLine("algo_core_version", "v2.2.2.5-r4830-x86_64_64bit-20230526"));
  lines.push_back(VersionLine("algo_api_version", "v1.5.7a-r4832-x86_64_64bit-20230526"));
  lines.push_back(VersionLine("none_finger_version", "v1.1.3.a-r4830-x86_64_64bit-20230526"));
  lines.push_back(VersionLine("fake_finger_version", "v1.1.2.6-r4830-x86_64_64bit-20230526"));
  lines.push_back(VersionLine("classifier_version", "v1.1.1.5-r4830-x86_64_64bit-20230526"));
  return lines;
}

class ShowSensorConfigTest : public SensorLibTest {
 protected:
  void SetUp() override {
    SensorLibTest::SetUp();
    // The chip-type line is read from the sensor access layer, so the SPI instance must exist
    // before any dump.
    ASSERT_NE(quorv_get_spi_instance(), nullptr);
    Create();
    // Level 3 is the highest level at which the dump is still written; with level 4 or 6 it stays
    // silent.
    g_loglevel = 3;
  }
};

TEST_F(ShowSensorConfigTest, ANewRecordDumpsTheDefaultScript) {
  // gMallocCnts is snapshotted so the check below catches a dump that leaves an allocation
  // outstanding.
  const int32_t heap = gMallocCnts;
  quorv_ShowSensorConfig();
  EXPECT_EQ(HostLog(), DefaultDump());
  EXPECT_EQ(gMallocCnts, heap) << "the version texts' buffer is given back";
}

// Each row changes settings and names the dump lines (1-based) that change.
struct DumpCase {
  const char *what;
  // Runs after the loop has put the record and the out-of-record settings back to their defaults.
  void (*configure)();
  // Each pair is a 1-based dump line and its full expected text.
  std::vector<std::pair<int, std::string>> changed;
};

TEST_F(ShowSensorConfigTest, LinesFollowTheSettings) {
  const DumpCase cases[] = {
      {"module type shows its low byte", [] { quorv_SetModuleType(0x0102); },
       {{8, "quorv_SetModuleType(2);"}}},
      {"valid-area fractions with two decimals",
       [] {
         // 0.7f and 0.35f are printed with two decimals as 0.70 and 0.35.
         quorv_SetImageValidAreaScale(0.7f);
         quorv_SetImageVerifyValidAreaScale(0.35f);
       },
       {{25, "quorv_SetImageValidAreaScale(0.70);"},
        {34, "quorv_SetImageVerifyValidAreaScale(0.35);"}}},
      // The second value is the non-finger type, the field the setter's
      // second argument writes, so the line sets back what it shows.
      {"non-finger line shows version, type and identify level",
       [] {
         quorv_SetNonFingerDetect(1, 3, 4);
         quorv_SetNoneFingerLevel(3, 7);
       },
       {{10, "quorv_SetNonFingerDetect(1, 3, 4);"}}},
      {"chip type comes from the sensor access layer", [] { quorv_IcInfoSwitch(12); },
       {{6, "quorv_IcInfoSwitch(12);"}}},
      {"settings outside the record",
       [] {
         quorv_SetSlideEnrollGetImageCnt(2);
         // These values live outside the record, which is why the loop resets them by hand before
         // each case.
         quorv_SetOptimizeIdentifyLevel(3, 6, 71);
       },
       {{65, "quorv_SetSlideEnrollGetImageCnt(2);"},
        {74, "quorv_SetOptimizeIdentifyLevel(3, 6, 71);"}}},
      {"constant lines stay constant",
       [] {
         quorv_SetDirtyParameter(9, 9, 9);
         quorv_SetTransferBytesMax(1014);
         quorv_InitStandardDeviationThr(7);
       },
       {{75, "quorv_SetDirtyParameter(1, 20, 20);"}}},
      {"several arguments and the log level field",
       [] {
         quorv_FilterEnhance(1, 80);
         // The first argument is clamped to 1 while the other two are shown as given, hence (1, 5,
         // 6).
         quorv_SetImageContrastEnhance(4, 5, 6);
         quorv_SetEnrollmentTipsParameter(40, 70, 1, 9);
         // The log level line shows the record's log_level, 3 here, not the default 6.
         quorv_InitLogLevel(3);
       },
       {{55, "quorv_FilterEnhance(1, 80);"},
        {53, "quorv_SetImageContrastEnhance(1, 5, 6);"},
        {29, "quorv_SetEnrollmentTipsParameter(40, 70, 1, 9);"},
        {59, "quorv_SetLogLevel(3);"}}},
  };
  for (const DumpCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Create rebuilds the record with defaults; the next three calls reset settings the record
    // does not hold, so a previous case's chip type 12 or optimisation 3, 6, 71 cannot leak
    // forward.
    Create();
    quorv_SetSlideEnrollGetImageCnt(0);
    quorv_optimize_identify_reset();
    quorv_set_icinfo(2);
    c.configure();
    // Set after configure because InitLogLevel also writes g_loglevel, and the dump needs a level
    // of at most 3.
    g_loglevel = 3;
    // Drops anything the setters logged, so only the dump's own lines are compared.
    HostLog().clear();
    quorv_ShowSensorConfig();
    std::vector<std::string> want = DefaultDump();
    // Converts the 1-based line numbers to vector indices.
    for (const auto &[line, text] : c.changed) want[line - 1] = text;
    EXPECT_EQ(HostLog(), want);
  }
}

TEST_F(ShowSensorConfigTest, WritesNothingOutsideModesOneAndTwoOrAboveThreshold3) {
  struct Case {
    uint8_t debuginfo;
    uint32_t loglevel;
  } cases[] = {{2, 4}, {0, 3}, {3, 0}, {2, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "g_debuginfo " << int(c.debuginfo) << ", level "
                                    << c.loglevel);
    HostLog().clear();
    g_debuginfo = c.debuginfo;
    g_loglevel = c.loglevel;
    quorv_ShowSensorConfig();
    EXPECT_TRUE(HostLog().empty());
  }
}

TEST_F(ShowSensorConfigTest, WithoutARecordOnlyReportsIt) {
  quorv_SensorResourceDestroy();
  // Level 0 is within the threshold, so the single missing-record line is written and nothing else
  // is.
  g_loglevel = 0;
  HostLog().clear();
  quorv_ShowSensorConfig();
  EXPECT_EQ(HostLog(), std::vector<std::string>{
                           "quorv_ShowSensorConfig...no config info, call "
                           "quorv_SensorResourceCreate first!"});
}

}  // namespace
