// The configuration record and its setters: defaults, clamps, what reaches
// the algorithm core and the sensor access layer, the per-size keypoint
// settings, setters without a record, and the getters.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "src/FpSensorLib/sensorlib_fixture.h"
#include "src/fake_chip.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_enroll.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_sensor_instance.h"
#include "src/Quorv_sensor/quorv_slide_instance.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/enhance/ZqNonFingerSettings.h"
#include "src/features/ZqAlgMode.h"
#include "src/quorv_base/quorv_log.h"

namespace {

using sensorlib_test::HostLog;
using sensorlib_test::SensorLibTest;

class ConfigTest : public SensorLibTest {
 protected:
  // Dereferences the global record, so it is only meaningful between Create and
  // quorv_SensorResourceDestroy.
  const QuorvConfigInfo &C() const { return *g_pQuorvConfigInfo; }
};

TEST_F(ConfigTest, CreateBuildsTheDefaultsAndHandsNothingOn) {
  Create();
  const QuorvConfigInfo &c = C();
  EXPECT_EQ(c.sensor_cols, 80u);
  EXPECT_EQ(c.sensor_rows, 64u);
  EXPECT_EQ(c.enroll_max_tpl, 12);
  EXPECT_EQ(c.alg_max_tpl, 48);
  EXPECT_EQ(c.enroll_quality, 30);
  EXPECT_EQ(c.verify_quality, 30);
  EXPECT_EQ(c.tips_p2, 80u);
  // The integer form is the scale as a percentage: 0.9 gives 90, as the verify side's 0.30 gives
  // 30.
  EXPECT_EQ(c.enroll_valid_area, 90);
  EXPECT_FLOAT_EQ(c.enroll_valid_area_scale, 0.9f);
  EXPECT_EQ(c.verify_valid_area, 30);
  EXPECT_EQ(c.verify_phy_area, 50);
  EXPECT_EQ(c.wet_area_percent, 2u);
  EXPECT_EQ(c.dirty_area, 75);
  EXPECT_EQ(c.dirty_quality, 50);
  EXPECT_EQ(c.dirty_cond, 40);
  EXPECT_EQ(c.image_repeat, 1);
  EXPECT_EQ(c.phy_area, 80);
  EXPECT_EQ(c.verify_small_area, 80);
  EXPECT_EQ(c.enroll_nonfinger_level, 1);
  EXPECT_FLOAT_EQ(c.cover_area, 0.7f);
  EXPECT_EQ(c.far_level, 14);
  EXPECT_EQ(c.update_far_level, 15);
  EXPECT_EQ(c.adjust_match, 1);
  EXPECT_EQ(c.log_level, 6);
  EXPECT_EQ(c.rubber_test, 0);
  // The record's defaults stay in the record: the core keeps its own.
  EXPECT_EQ(gSensorInfor.algVerifyFarLevel, 15);
  EXPECT_EQ(gSensorInfor.cols, 96);
  EXPECT_EQ(g_loglevel, 0u);
}

TEST_F(ConfigTest, RecreateFreesTheOldRecordAndStartsAgain) {
  Create();
  quorv_SetAlgFarLevel(3);
  quorv_SetImageQualityScore(77);
  // The second Create discards the far level 3 and quality 77, so the defaults 14 and 30 come
  // back.
  Create();
  EXPECT_EQ(C().far_level, 14);
  EXPECT_EQ(C().enroll_quality, 30);
  quorv_SensorResourceDestroy();
  EXPECT_EQ(g_pQuorvConfigInfo, nullptr);
  // A second destroy with the record already null must neither crash nor log an error the fixture
  // rejects.
  quorv_SensorResourceDestroy();  // repeatable
}

// The configuration's test reset puts back what the library was loaded with:
// no record, a slide image count of 0 and the identify optimisation 0, 5, 70.
TEST_F(ConfigTest, TestResetDestroysTheRecordAndPutsBackTheLoadValues) {
  Create();
  quorv_SetSlideEnrollGetImageCnt(9);
  quorv_SetOptimizeIdentifyLevel(3, 1, 2);
  quorv_ConfigResetForTest();
  EXPECT_EQ(g_pQuorvConfigInfo, nullptr);
  EXPECT_EQ(g_slideEnrollGetImageCnt, 0);
  EXPECT_EQ(g_quorvOptimizeIdentify.level, 0);
  EXPECT_EQ(g_quorvOptimizeIdentify.mean_score_thr, 5);
  EXPECT_EQ(g_quorvOptimizeIdentify.quality_limit, 70);
}

// One setter call and what it must leave behind.
struct SetterCase {
  const char *what;
  // Runs on a freshly created record with the core's settings reset, so each case sees only its
  // own calls.
  void (*call)();
  void (*check)(const QuorvConfigInfo &c);
  const char *warning;  // message the call must log, or nullptr
};

TEST_F(ConfigTest, ClampsAndHandOns) {
  // The rescan and slide setters write through the slide enrol instance, which must therefore
  // exist.
  ASSERT_NE(quorv_get_slide_enroll_instance(), nullptr);
  const SetterCase cases[] = {
      {"overlap 150 is capped", [] { quorv_SetRescanOverlapAreaThreshold(150); },
       [](const QuorvConfigInfo &c) { EXPECT_EQ(c.rescan_overlap, 100); }, nullptr},
      {"overlap 99 is kept", [] { quorv_SetRescanOverlapAreaThreshold(99); },
       [](const QuorvConfigInfo &c) { EXPECT_EQ(c.rescan_overlap, 99); }, nullptr},
      {"net version 3 becomes 1 in record and core", [] { quorv_SetNonFingerDetectVer(3); },
       [](const QuorvConfigInfo &c) {
         // Any version above 1 is stored as 1, in both the record and the core's
         // noneFingerNetModule, with a warning; version 1 passes silently.
         EXPECT_EQ(c.nonfinger_ver, 1);
         EXPECT_EQ(gSensorInfor.noneFingerNetModule, 1);
       },
       "quorv_SetNonFingerDetectVer...err: ver > 1, set ver = 1"},
      {"net version 1 is kept without a warning", [] { quorv_SetNonFingerDetectVer(1); },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.nonfinger_ver, 1);
         EXPECT_EQ(gSensorInfor.noneFingerNetModule, 1);
       },
       nullptr},
      {"three-argument non-finger setter", [] { quorv_SetNonFingerDetect(2, 3, 4); },
       [](const QuorvConfigInfo &c) {
         // The first argument is clamped like the one-argument version setter, the second becomes
         // nonfinger_type and the third becomes identify_nonfinger_level.
         EXPECT_EQ(c.nonfinger_ver, 1);
         EXPECT_EQ(gSensorInfor.noneFingerNetModule, 1);
         EXPECT_EQ(c.nonfinger_type, 3);
         EXPECT_EQ(c.identify_nonfinger_level, 4);
         EXPECT_EQ(c.enroll_nonfinger_level, 1) << "the enrol level is not this setter's";
       },
       "quorv_SetNonFingerDetect...err: ver > 1, set ver = 1"},
      // The warning's text says 1 although the stored mode is 2.
      {"fake mode 5 becomes 2", [] { quorv_SetFakeFingerDetect(5, 6, 7); },
       [](const QuorvConfigInfo &c) {
         // Modes above 2 are stored as 2 in both the record and the core; the second and third
         // arguments land in fake_second and fake_level unchanged.
         EXPECT_EQ(c.fake_mode, 2);
         EXPECT_EQ(gSensorInfor.trueFalseFingerNetModule, 2);
         EXPECT_EQ(c.fake_second, 6);
         EXPECT_EQ(c.fake_level, 7);
       },
       "quorv_SetFakeFingerDetect...err: mode > 1, set mode = 1"},
      {"one-argument fake mode", [] { quorv_SetTrueFalseFingerDetect(9); },
       [](const QuorvConfigInfo &c) {
         // The one-argument form clamps the same way but logs under its own name.
         EXPECT_EQ(c.fake_mode, 2);
         EXPECT_EQ(gSensorInfor.trueFalseFingerNetModule, 2);
       },
       "quorv_SetTrueFalseFingerDetect...err: mode > 1, set mode = 1"},
      {"fake mode 2 is kept without a warning", [] { quorv_SetFakeFingerDetect(2, 0, 1); },
       [](const QuorvConfigInfo &c) { EXPECT_EQ(c.fake_mode, 2); }, nullptr},
      {"identify net 7 becomes 2", [] { quorv_IdentifyNonFingerDetectNet(7); },
       [](const QuorvConfigInfo &c) { EXPECT_EQ(c.identify_nonfinger_net, 2); }, nullptr},
      {"identify net 0 after 1 is 0 again",
       [] {
         quorv_IdentifyNonFingerDetectNet(1);
         // Shows that 0 is stored as 0 and that each call overwrites the last.
         quorv_IdentifyNonFingerDetectNet(0);
       },
       [](const QuorvConfigInfo &c) { EXPECT_EQ(c.identify_nonfinger_net, 0); }, nullptr},
      {"MLOGO 1 and contrast 1 stay 1",
       [] {
         quorv_SetMLOGOEnhance(1);
         quorv_SetImageContrastEnhance(1, 0, 0);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.mlogo_enhance, 1);
         EXPECT_EQ(c.contrast_enhance, 1);
       },
       nullptr},
      {"MLOGO 0 and contrast 0 stay 0",
       [] {
         quorv_SetMLOGOEnhance(0);
         quorv_SetImageContrastEnhance(0, 0, 0);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.mlogo_enhance, 0);
         EXPECT_EQ(c.contrast_enhance, 0);
       },
       nullptr},
      {"MLOGO 9 becomes 1, contrast 5 becomes 1",
       [] {
         quorv_SetMLOGOEnhance(9);
         // Any nonzero first argument becomes 1 and 0 stays 0, while the contrast's second and
         // third arguments are kept as given (6, 7).
         quorv_SetImageContrastEnhance(5, 6, 7);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.mlogo_enhance, 1);
         EXPECT_EQ(c.contrast_enhance, 1);
         EXPECT_EQ(c.contrast_p1, 6);
         EXPECT_EQ(c.contrast_p2, 7);
       },
       nullptr},
      {"module type: all 16 bits to the core, the low byte kept",
       [] { quorv_SetModuleType(0x0102); },
       [](const QuorvConfigInfo &c) {
         // 0x0102 is 258: the core's gModuleType gets all 258 and the record keeps only the low
         // byte 2.
         EXPECT_EQ(c.module_type, 2);
         EXPECT_EQ(gModuleType, 0x0102);
       },
       nullptr},
      {"valid-area fractions in single precision",
       [] {
         // Both setters return 0 with a record present; without one they return -1 (see
         // RecordSettersWithoutARecordLogAndDoNothing).
         EXPECT_EQ(quorv_SetImageValidAreaScale(0.7f), 0);
         EXPECT_EQ(quorv_SetImageVerifyValidAreaScale(0.9f), 0);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.enroll_valid_area, 70) << "a double product would give 69";
         EXPECT_FLOAT_EQ(c.enroll_valid_area_scale, 0.7f);
         EXPECT_EQ(c.verify_valid_area, 90);
       },
       nullptr},
      {"record keeps the argument, the core applies its own range",
       [] { quorv_SetAlgoMode(7); },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.algo_mode, 7);
         // The record holds 7 unchanged, while the core turns any out-of-range mode into 1.
         EXPECT_EQ(gSensorInfor.algoMode, 1);
       },
       nullptr},
      {"algo mode 0 and the foreign-body switch on reach the core",
       [] {
         quorv_SetAlgoMode(0);
         quorv_SetForeignBodyAttackSwitch(1);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.algo_mode, 0);
         EXPECT_EQ(gSensorInfor.algoMode, 0) << "the core starts at 1";
         EXPECT_EQ(c.foreign_body, 1);
         EXPECT_EQ(gSensorInfor.foreignBodyTest, 1) << "the core starts at 0";
       },
       nullptr},
      {"far levels and template counts reach the core",
       [] {
         quorv_SetAlgFarLevel(20);
         quorv_SetUpdateTemplateFarLevel(21);
         quorv_SetEnrollMaxTpl(40);
         quorv_SetFpAlgMaxTpl(90);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.far_level, 20);
         EXPECT_EQ(gSensorInfor.algVerifyFarLevel, 20);
         EXPECT_EQ(c.update_far_level, 21);
         EXPECT_EQ(gSensorInfor.updateFarLevel, 21);
         // Only the core's counts are checked here; the record fields for these two show up in the
         // dump test.
         EXPECT_EQ(gSensorInfor.enrollMaxTplCount, 40u);
         EXPECT_EQ(gSensorInfor.algMaxTplCount, 90u);
       },
       nullptr},
      {"switches reach the core",
       [] {
         quorv_SpaEn(0);
         quorv_SetForeignBodyAttackSwitch(0);
         quorv_SetBadPixBitRef(1);
         quorv_SetTemplateExtraEn(0);
         quorv_SetAdjustMatchEn(0);
         quorv_SetClassifierOn(1);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(gSensorInfor.spaFilterEn, 0);
         EXPECT_EQ(gSensorInfor.foreignBodyTest, 0);
         EXPECT_EQ(gSensorInfor.algBadPixBitRef, 1);
         EXPECT_EQ(c.bad_pix_mode, 1);
         EXPECT_EQ(gSensorInfor.templateExtraEn, 0);
         EXPECT_EQ(gSensorInfor.adjustMatchEn, 0);
         EXPECT_EQ(gSensorInfor.classifierOn, 1);
       },
       nullptr},
      {"match and image switches reach record and core",
       [] {
         quorv_SetMultiAreaMatchEn(1);
         quorv_SetTemplateBuffEn(1);
         quorv_SetNegativeTemplateBuffEn(1);
         quorv_SetMulTemplateCrossCheckEn(1);
         quorv_UpdateTemplateOutsideEn(0);
         quorv_SetImageStretchEn(1);
         quorv_SetBinImageEnhance(1);
         // Cleared first, so reading 2 afterwards proves that the setter wrote it.
         g_debuginfo = 0;
         // Setting 2 keeps HostLog collecting, so the empty-log check after this case still means
         // something.
         quorv_DebugInfoSwitch(2);  // the host-callback logging the fixture uses
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.multi_area_match, 1);
         EXPECT_EQ(gSensorInfor.multiAreaMatchEn, 1);
         EXPECT_EQ(c.template_buff, 1);
         EXPECT_EQ(gSensorInfor.templateBuffEn, 1);
         EXPECT_EQ(c.negative_template_buff, 1);
         EXPECT_EQ(gSensorInfor.negativeTemplateBuffEn, 1);
         EXPECT_EQ(c.mul_template_cross_check, 1);
         EXPECT_EQ(gSensorInfor.mulTemplateCrossCheckEn, 1);
         EXPECT_EQ(c.update_outside, 0);
         EXPECT_EQ(gSensorInfor.updateOutsideEn, 0);
         EXPECT_EQ(c.image_stretch, 1);
         EXPECT_EQ(gSensorInfor.imageStretch, 1);
         EXPECT_EQ(c.bin_image_enhance, 1);
         EXPECT_EQ(gSensorInfor.binImageEnhance, 1);
         EXPECT_EQ(c.debug_info, 2);
         EXPECT_EQ(g_debuginfo, 2);
       },
       nullptr},
      {"non-finger level: type and threshold to the quality settings",
       [] { quorv_SetNoneFingerLevel(1, 3); },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.nonfinger_type, 1);
         EXPECT_EQ(c.enroll_nonfinger_level, 3);
         // Level 3 maps to threshold 0.4, matching the 40 % that levels 2 and above use in the
         // predictor test.
         EXPECT_EQ(gNoneFingerType, 1);
         EXPECT_FLOAT_EQ(gNoneFingerThr, 0.4f);
       },
       nullptr},
      {"logging settings become the library's",
       [] {
         quorv_PrintFuncTime(1);
         quorv_InitLogLevel(2);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(g_functimes, 1);
         EXPECT_EQ(c.log_level, 2);
         // InitLogLevel writes both the record and the library's g_loglevel; the loop set
         // g_loglevel to 0 just before.
         EXPECT_EQ(g_loglevel, 2u);
       },
       nullptr},
      {"rescan count and slide switches reach the slide instance",
       [] {
         quorv_SetImageRescanCnt(3);
         quorv_SetSlideEnrollEn(1);
         quorv_SetSlideIdentifyEn(1);
       },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.verify_rescan_cnt, 3);
         EXPECT_EQ(c.slide_enroll, 1);
         EXPECT_EQ(c.slide_identify, 1);
         // Each slide-instance field mirrors the record field checked above it.
         EXPECT_EQ(quorv_get_ZqSlideEnrollObjHandle()->verify_rescan_cont, 3);
         EXPECT_EQ(quorv_get_ZqSlideEnrollObjHandle()->slide_enroll_enable, 1);
         EXPECT_EQ(quorv_get_ZqSlideEnrollObjHandle()->slide_identify_enable, 1);
       },
       nullptr},
      {"filter enhance writes the switch and the wet threshold", [] { quorv_FilterEnhance(1, 80); },
       [](const QuorvConfigInfo &c) {
         EXPECT_EQ(c.filter_enhance, 1);
         // The second argument goes to wet_cond, which the dump prints back as
         // quorv_FilterEnhance(1, 80).
         EXPECT_EQ(c.wet_cond, 80);
       },
       nullptr},
  };
  for (const SetterCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record and reset core settings per case stop one case's hand-ons from satisfying the
    // next case's checks.
    Create();
    ZqAlgSettingsResetForTest();
    // Level 0 is the level at which the expected warnings are written to HostLog.
    g_loglevel = 0;
    c.call();
    c.check(C());
    if (c.warning != nullptr) {
      EXPECT_EQ(HostLog(), std::vector<std::string>{c.warning});
    } else {
      // The streamed front() is only evaluated when the check fails, that is, when the log has at
      // least one line.
      EXPECT_TRUE(HostLog().empty()) << HostLog().front();
    }
  }
}

// Setters that only hand values on need the SPI, slide and sensor instances, not the record, so
// those three are created and Create is never called.
TEST_F(ConfigTest, HandOnOnlySettersWorkWithoutARecord) {
  ASSERT_NE(quorv_get_spi_instance(), nullptr);
  ASSERT_NE(quorv_get_slide_enroll_instance(), nullptr);
  ASSERT_NE(quorv_CreateSensorInstance(), nullptr);
  quorv_IcInfoSwitch(12);
  EXPECT_EQ(quorv_get_icinfo(), 12);
  // One chip-type call reaches the access layer's icinfo, the core's sensor type and gSensorName.
  EXPECT_EQ(ZqSensorTypeGet(), 12);
  EXPECT_EQ(gSensorName, 12);
  quorv_SetTransferBytesMax(7752);
  EXPECT_EQ(quorv_get_ZqSpiObjHandle()->TransferBytesMax, 7752);
  quorv_InitImageFilter(1);
  EXPECT_EQ(quorv_get_ZqSpiObjHandle()->imageFilterEn, 1);
  EXPECT_EQ(quorv_GetSensorInstanceHandle()->imageFilter, 1);
  quorv_InitStandardDeviationThr(15 * 15 + 1);
  // 15 * 15 + 1 = 226 is stored exactly, with no rounding to a square.
  EXPECT_EQ(quorv_get_ZqSlideEnrollObjHandle()->StandardDeviation_thr, 226);
  quorv_SetSlideEnrollGetImageCnt(7);
  EXPECT_EQ(g_slideEnrollGetImageCnt, 7);
  EXPECT_EQ(quorv_get_ZqSlideEnrollObjHandle()->slide_enroll_cont, 7);
  quorv_SetUpdateTemplateThreshold(60);
  EXPECT_EQ(gSensorInfor.updateTemplateThreshold, 60);
  quorv_SetUpdateTemplateAreaThreshold(15);  // the core starts at 16
  EXPECT_EQ(gSensorInfor.updateTemplateAreaThreshold, 15);
  EXPECT_EQ(quorv_Set4859HScanTimes(8), 0);  // the layer starts at 12
  EXPECT_EQ(g_FW4859HScanTimes, 8);
  EXPECT_EQ(quorv_SetFW4848FilterThr(0.36f), 0);  // the layer starts at 0.40
  EXPECT_EQ(quorv_get_fw4848_filter_thr(), 0.36f);
  quorv_SetMaxFeatNum(120);
  // maxFeatNum is set directly here, apart from the per-size keypoint cap that
  // quorv_SetFpSensorColsRows chooses.
  EXPECT_EQ(gSensorInfor.maxFeatNum, 120);
  EXPECT_EQ(quorv_SetFW4856BaseEnable(1), 0);
  EXPECT_EQ(quorv_get_FW4856BaseEnable(), 1);
}

TEST_F(ConfigTest, RecordSettersWithoutARecordLogAndDoNothing) {
  // Runs with no Create at all, so each record setter finds no record.
  quorv_SetAlgFarLevel(20);
  EXPECT_EQ(gSensorInfor.algVerifyFarLevel, 15) << "nothing handed on either";
  quorv_SetFpSensorColsRows(128, 128);
  // 96 is the core's own default, untouched by the refused 128 x 128.
  EXPECT_EQ(gSensorInfor.cols, 96);
  EXPECT_EQ(quorv_SetImageValidAreaScale(0.7f), -1);
  EXPECT_EQ(quorv_SetImageBit(1), -1);
  // These four calls log and store nothing, so the predictors below find no levels to judge by.
  quorv_SetNonFingerDetectVer(2);
  quorv_SetNonFingerDetect(2, 1, 1);
  quorv_SetTrueFalseFingerDetect(2);
  quorv_SetFakeFingerDetect(2, 1, 1);
  // Without levels to judge by, every predictor answers "a real finger".
  const std::vector<uint8_t> img(64 * 80, 128);
  EXPECT_EQ(quorv_EnrollNonFingerPredict(img.data()), 0);
  EXPECT_EQ(quorv_IdentifyNonFingerPredict(img.data()), 0);
  EXPECT_EQ(quorv_FakeFingerPredict(img.data()), 0);
  // One missing-record line per refused setter, eight in call order; the predictors add none.
  EXPECT_EQ(HostLog(),
            (std::vector<std::string>{
                "quorv_SetAlgFarLevel...no config info, call quorv_SensorResourceCreate first!",
                "quorv_SetFpSensorColsRows...no config info, call quorv_SensorResourceCreate first!",
                "quorv_SetImageValidAreaScale...no config info, call quorv_SensorResourceCreate "
                "first!",
                "quorv_SetImageBit...no config info, call quorv_SensorResourceCreate first!",
                "quorv_SetNonFingerDetectVer...no config info, call quorv_SensorResourceCreate "
                "first!",
                "quorv_SetNonFingerDetect...no config info, call quorv_SensorResourceCreate "
                "first!",
                "quorv_SetTrueFalseFingerDetect...no config info, call "
                "quorv_SensorResourceCreate first!",
                "quorv_SetFakeFingerDetect...no config info, call quorv_SensorResourceCreate "
                "first!"}));
  Create();
  quorv_SensorResourceDestroy();
  HostLog().clear();
  quorv_SetRescanOverlapAreaThreshold(1);  // after destroy: no write through a stale record
  // The single line is the missing-record message.
  EXPECT_EQ(HostLog().size(), 1u);
}

float g_predictScore = 0.0f;

// Ignores the image and sizes, always reports class 1 with the score in g_predictScore, and
// returns 0.
int32_t ScriptedPredict(const uint8_t *, int32_t, int32_t, int32_t *cls, float *score) {
  *cls = 1;
  *score = g_predictScore;
  return 0;
}

// The configured levels judge the CNN scores: level 0 wants 60 %, 1 wants
// 50 %, 2 and above 40 %, the percentage truncated in single precision.
// The fake-finger score is kept for the caller like the non-finger one.
TEST_F(ConfigTest, PredictorLevelsJudgeTheTruncatedPercentage) {
  Create();
  // Both the non-finger and the fake-finger predictor call ScriptedPredict until the reset at the
  // end of the test.
  ZqPredictorsSetForTest(ScriptedPredict, ScriptedPredict);
  quorv_SetNonFingerDetectVer(1);
  struct Case {
    uint8_t level;
    float score;  // truncated percentage in the comment
    int verdict;
  };
  // Worked: at level 0, 0.605 gives 60.5, truncated to 60, which reaches 60 and gives verdict 1;
  // 0.595 truncates to 59 and gives 0. Levels 12 and 255 behave like level 2.
  const Case cases[] = {
      {0, 0.595f, 0},  // 59
      {0, 0.605f, 1},  // 60
      {1, 0.495f, 0},  // 49
      {1, 0.505f, 1},  // 50
      {2, 0.395f, 0},  // 39
      {3, 0.405f, 1},  // 40
      {12, 0.395f, 0},
      {255, 0.405f, 1},
  };
  const std::vector<uint8_t> img(64 * 80, 128);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.level) << " " << c.score);
    g_predictScore = c.score;
    // The same level is written to all three judges: the enrol level here, the identify level as
    // the third argument below, and the fake level as the last.
    quorv_SetNoneFingerLevel(0, c.level);
    quorv_SetNonFingerDetect(1, 0, c.level);
    quorv_SetFakeFingerDetect(2, 0, c.level);
    // detectRate is zeroed before each predictor, so an equal value afterwards shows that this
    // call wrote the score through unchanged.
    detectRate = 0.0f;
    EXPECT_EQ(quorv_EnrollNonFingerPredict(img.data()), c.verdict);
    detectRate = 0.0f;
    EXPECT_EQ(quorv_IdentifyNonFingerPredict(img.data()), c.verdict);
    EXPECT_EQ(detectRate, c.score);
    detectRate = 0.0f;
    EXPECT_EQ(quorv_FakeFingerPredict(img.data()), c.verdict);
    EXPECT_EQ(detectRate, c.score);
  }
  ZqPredictorsSetForTest(nullptr, nullptr);
}

// Keypoint settings chosen for a size: contrast threshold, curvature
// threshold the core ends with (it keeps 25 when offered 10) and cap.
struct SizeCase {
  // cols and rows are uint8_t, so the cases stay below 256 on each side.
  uint8_t cols, rows;
  float contrast;
  int curvature;
  uint16_t keypoints;
  // Whether quorv_SetFpSensorColsRows logs an "Image size" line at level 3.
  bool size_line;
};

TEST_F(ConfigTest, SensorSizeSelectsTheKeypointSettings) {
  ASSERT_NE(quorv_get_spi_instance(), nullptr);
  ASSERT_NE(quorv_CreateSensorInstance(), nullptr);
  // Sizes outside every list, such as 53 x 52, 49 x 48 or 57 x 56, all get 0.04, 15 and 200; 80 x
  // 120, 120 x 80 and 80 x 134 share 0.02, 15 and 200.
  const SizeCase cases[] = {
      {80, 128, 0.02f, 15, 160, false}, {128, 128, 0.01f, 25, 160, true},
      {100, 100, 0.04f, 15, 200, false}, {64, 128, 0.02f, 15, 160, false},
      {96, 96, 0.08f, 25, 160, false},   {56, 56, 0.02f, 20, 160, false},
      {50, 50, 0.01f, 20, 160, false},   {36, 120, 0.01f, 25, 160, true},
      {134, 80, 0.02f, 15, 200, false},  {88, 88, 0.02f, 15, 160, false},
      {96, 64, 0.04f, 15, 200, false},  {80, 96, 0.04f, 15, 200, false},  // one side of 96
      // Every size of the lists, and sizes one off them (the default).
      {64, 80, 0.02f, 15, 160, false},   {80, 64, 0.02f, 15, 160, false},
      {64, 64, 0.02f, 15, 160, false},   {128, 64, 0.02f, 15, 160, false},
      {128, 80, 0.02f, 15, 160, false},  {52, 52, 0.01f, 20, 160, false},
      {53, 52, 0.04f, 15, 200, false},   {40, 48, 0.01f, 25, 160, true},
      {112, 112, 0.01f, 25, 160, true},  {49, 48, 0.04f, 15, 200, false},
      {80, 120, 0.02f, 15, 200, false},  {120, 80, 0.02f, 15, 200, false},
      {80, 134, 0.02f, 15, 200, false},  {81, 134, 0.04f, 15, 200, false},
      {56, 57, 0.04f, 15, 200, false},   {57, 56, 0.04f, 15, 200, false},
  };
  Create();
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.cols) << " x " << int(c.rows));
    // Puts curvature 25 and contrast 0.1 back before each size, so no case inherits the previous
    // one's keypoint settings.
    ZqAlgInfoSet(25, 0.1f);
    HostLog().clear();
    g_loglevel = 3;
    // One call writes the record, the core, the SPI instance and the sensor instance, all checked
    // below.
    quorv_SetFpSensorColsRows(c.cols, c.rows);
    EXPECT_EQ(C().sensor_cols, c.cols);
    EXPECT_EQ(C().sensor_rows, c.rows);
    EXPECT_EQ(gSensorInfor.cols, c.cols);
    EXPECT_EQ(gSensorInfor.rows, c.rows);
    EXPECT_EQ(quorv_get_ZqSpiObjHandle()->imagewidth, c.cols);
    EXPECT_EQ(quorv_get_ZqSpiObjHandle()->imageheight, c.rows);
    EXPECT_EQ(quorv_GetSensorInstanceHandle()->cols, c.cols);
    ST_AlgInfor alg{};
    ZqGetAlgInfo(&alg);
    EXPECT_FLOAT_EQ(alg.contrThr, c.contrast);
    EXPECT_EQ(alg.curvThr, c.curvature);
    EXPECT_EQ(gSensorInfor.maxFeatNum, c.keypoints);
    std::vector<std::string> want;
    if (c.size_line) {
      // The logged line keeps its trailing newline, e.g. "Image size: 128 x 128\n".
      want.push_back("Image size: " + std::to_string(c.cols) + " x " + std::to_string(c.rows) +
                     "\n");
    }
    EXPECT_EQ(HostLog(), want);
  }
}

TEST_F(ConfigTest, ImageBitKeepsTheModeWhenTheMcuIsBusy) {
  testing_support::FakeChip chip(2);
  Create();
  EXPECT_EQ(quorv_SetImageBit(1), 0);
  EXPECT_EQ(C().image_bit, 1);
  EXPECT_EQ(quorv_get_ZqSpiObjHandle()->imagebit, 1u);
  // From here the MCU never reports ready, so the calls that need it return -1.
  chip.mcu_ready = [](int) { return false; };
  EXPECT_EQ(quorv_SetImageBit(0), -1);
  EXPECT_EQ(C().image_bit, 0) << "stored although the MCU refused";
  EXPECT_EQ(quorv_SetMcuStateCheckMode(1), -1);
  // The bit status is also unavailable while the MCU is busy.
  EXPECT_EQ(quorv_GetImageBitStatus(), -1);
}

TEST_F(ConfigTest, NetworkParametersReachTheClassifiers) {
  static const float weights[2] = {0.5f, 0.25f};
  static const int16_t layers[12] = {};
  ST_QuorvNetParam param{};
  strcpy(param.version, "nf-v3");
  // net_len must equal sizeof(NetFunctionSt): one byte less is refused with -2.
  param.net_len = sizeof(NetFunctionSt);
  param.net = NetFunctionSt{3, 2, 12, weights, layers};
  struct Case {
    const char *what;
    int (*set)(const ST_QuorvNetParam *);
    const char *name;
  } cases[] = {{"no-finger", quorv_SetNoneFingerNetParam, "quorv_SetNoneFingerNetParam"},
               {"fake-finger", quorv_SetFakeFingerNetParam, "quorv_SetFakeFingerNetParam"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HostLog().clear();
    // A null parameter is refused with -1 and one error line.
    EXPECT_EQ(c.set(nullptr), -1);
    EXPECT_EQ(HostLog(), std::vector<std::string>{std::string(c.name) +
                                                   "...err: pNet = null, ret = -1"});
    HostLog().clear();
    param.net_len = sizeof(NetFunctionSt) - 1;
    EXPECT_EQ(c.set(&param), -2);
    param.net_len = sizeof(NetFunctionSt);
    EXPECT_EQ(c.set(&param), 0);
    EXPECT_EQ(HostLog().back(), std::string(c.name) + "...net version = nf-v3");
    // A version text that fills its field is not read past the field.
    memset(param.version, 'x', sizeof(param.version));
    EXPECT_EQ(c.set(&param), 0);
    // 84 is the length of the x-filled field, so the logged version holds exactly the field and
    // nothing after it.
    EXPECT_EQ(HostLog().back(), std::string(c.name) + "...net version = " + std::string(84, 'x'));
    // Restores a terminated version for the next setter's case.
    strcpy(param.version, "nf-v3");
  }
}

TEST_F(ConfigTest, VersionTextsLibraryTypeAndTheKeptGetters) {
  struct Case {
    void (*get)(char *);
    const char *text;
  } cases[] = {{quorv_GetLibVersion, "v1.5.7a-r4832-x86_64_64bit-20230526"},
               {quorv_GetZQLibVersion, "Quorv ALG fp_vantor v2.2.2.5 Alpha"},
               {quorv_GetAlgLibVersion, "v2.2.2.5-r4830-x86_64_64bit-20230526"},
               {quorv_GetClassifierVersion, "v1.1.1.5-r4830-x86_64_64bit-20230526"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    char buf[64];
    // Pre-filling with 0x5a lets the checks see whether any byte past the terminator was written.
    memset(buf, 0x5a, sizeof(buf));
    c.get(buf);
    const size_t n = strlen(c.text);
    EXPECT_EQ(std::string(buf), c.text);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(buf[n + 1], 0x5a) << "nothing written past the NUL";
    // A null buffer must be accepted without writing anything.
    c.get(nullptr);
  }
  EXPECT_EQ(quorv_GetLibType(), -96);
  // Getters kept in the interface without anything to report.
  int (*const kept[])(void) = {quorv_get_fw_config,        quorv_get_fw_config_tmp,
                               quorv_get_android_config,   quorv_get_android_config_tmp,
                               quorv_get_Histogram_buf,    quorv_get_debuginfo,
                               quorv_get_debuginfo_tmp,    quorv_VerifySensorFactory};
  // The index is streamed so a failing getter can be identified.
  for (size_t i = 0; i < sizeof(kept) / sizeof(kept[0]); ++i) EXPECT_EQ(kept[i](), 0) << i;
}

}  // namespace
