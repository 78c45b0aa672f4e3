// The result mapping, the brightness check and the enrolment counters of the
// per-action step, against the recording sensor library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bq_log.h"
#include "drivers/quorvanta/bq_config.h"
#include "drivers/quorvanta/quorvanta_action.h"
#include "framework/quorvanta_ctx.h"
#include "framework/fp_internal.h"
#include "framework/fpi_img.h"
#include "framework/fpi_print_data.h"
#include "support/minutiae_standin.h"
#include "support/sensorlib_standin.h"
#include "support/stderr_capture.h"

namespace {

namespace standin = sensorlib_standin;
using testing_support::StderrCapture;
using Trace = std::vector<std::string>;

class ActionTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    bq_config_reset();
    g_base_log_level = 1;
    imgdev_.dev = &dev_;
    ctx_.imgdev = &imgdev_;
    ctx_.module_type = 2;
    ctx_.pid = 0x3b11;
    ctx_.sensor_info.sensor.cols = 8;
    ctx_.sensor_info.sensor.rows = 4;
    ctx_.raw_image = frame_;
    quorvanta_ctx = &ctx_;
  }
  void TearDown() override { quorvanta_ctx = nullptr; }

  uint8_t frame_[32] = {};
  fp_dev dev_{};
  fp_img_dev imgdev_{};
  quorvanta_ctx_t ctx_{};
};

struct RemapCase {
  int e;
  int enrol;
  int other;
  const char *enrol_line;  // expected log text, "" for none
  const char *other_line;
};

const RemapCase kRemap[] = {
    {0, 3, 1, "", ""},
    {-1, 103, 103, "image error.", "image error."},
    {-2, 100, 0, "maybe the sensor is dirty.", "verify failure."},
    {-3, 100, 100, "low image quality.", "low image quality."},
    {-4, 102, 102, "low image coverage.", "low image coverage."},
    {-5, 102, 102, "it's not a fingerprint image.", "it's not a fingerprint image."},
    {-6, 101, -1, "the finger is moving too slow.", ""},
    {-7, 103, -1, "this finger has been enrolled2.", ""},
    {-8, 103, 103, "the finger is moving too fast.", "the finger is moving too fast."},
    {-9, 2, -1, "it's wet finger.", ""},
    {-10, 103, 103, "it's white image.", "it's white image."},
    {-11, -1, -1, "-11.", "-11."},
};

class RemapTest : public ActionTest, public testing::WithParamInterface<RemapCase> {};

TEST_P(RemapTest, EnrolAndVerifyResultsWithTheirLogLine) {
  const RemapCase &c = GetParam();
  for (int action : {IMG_ACTION_ENROLL, IMG_ACTION_VERIFY}) {
    const bool enrol = action == IMG_ACTION_ENROLL;
    imgdev_.action = action;
    ctx_.result_reported = 0;
    StderrCapture err;
    EXPECT_EQ(remap_acquired_info(c.e), enrol ? c.enrol : c.other) << "action " << action;
    const std::string text = err.Text();
    const std::string line = enrol ? c.enrol_line : c.other_line;
    if (line.empty())
      EXPECT_EQ(text.find("quorvanta:core"), std::string::npos) << text;
    else
      EXPECT_NE(text.find(line), std::string::npos) << "action " << action << ": " << text;
    EXPECT_EQ(ctx_.result_reported, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RemapTest, testing::ValuesIn(kRemap),
                         [](const testing::TestParamInfo<RemapCase> &i) {
                           return "E" + std::to_string(-i.param.e);
                         });

TEST_F(ActionTest, ImageErrorRebuildsAndReconfiguresTheLibrary) {
  ctx_.sensor_info.sensor.rows = 128;
  imgdev_.action = IMG_ACTION_VERIFY;
  ASSERT_EQ(remap_acquired_info(-1), 103);
  const Trace calls = standin::Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "quorv_SensorResourceDestroy()");
  EXPECT_EQ(calls[1], "quorv_SensorResourceCreate()");
  EXPECT_EQ(calls[2], "quorv_SetFpSensorColsRows(80, 128)");
  EXPECT_EQ(calls.back(), "quorv_ShowSensorConfig()");
}

struct RecoveryFailCase {
  const char *name;
  int create, init;
  int enrol, other;
};

class RecoveryFailTest : public ActionTest,
                         public testing::WithParamInterface<RecoveryFailCase> {};

TEST_P(RecoveryFailTest, FailedRebuildGivesFailOrNoMemory) {
  standin::script().resource_create = GetParam().create;
  standin::script().init_fp_alg = GetParam().init;
  imgdev_.action = IMG_ACTION_ENROLL;
  EXPECT_EQ(remap_acquired_info(-1), GetParam().enrol);
  imgdev_.action = IMG_ACTION_IDENTIFY;
  EXPECT_EQ(remap_acquired_info(-1), GetParam().other);
}

INSTANTIATE_TEST_SUITE_P(Steps, RecoveryFailTest,
                         testing::Values(RecoveryFailCase{"Create", -1, 0, 2, -12},
                                         RecoveryFailCase{"Configure", 0, -4, 2, -12}),
                         [](const testing::TestParamInfo<RecoveryFailCase> &i) {
                           return std::string(i.param.name);
                         });

TEST(ImageAvgCheck, BrightnessClasses) {
  struct Case {
    int value;
    int expect;
  } cases[] = {{0, 2}, {59, 2}, {60, 4}, {79, 4}, {80, 0}, {180, 0},
               {181, 4}, {200, 4}, {201, 1}, {255, 1}};
  std::vector<uint8_t> frame(5120);
  for (const Case &c : cases) {
    frame.assign(frame.size(), static_cast<uint8_t>(c.value));
    EXPECT_EQ(image_avg_check(frame.data(), 5120), c.expect) << c.value;
  }
  // The mean is over the first n bytes only.
  frame.assign(frame.size(), 255);
  frame[0] = 0;
  EXPECT_EQ(image_avg_check(frame.data(), 1), 2);
  EXPECT_EQ(image_avg_check(frame.data(), 0), 2);
  // One byte is a frame of its own: a mid-grey one passes.
  frame[0] = 128;
  EXPECT_EQ(image_avg_check(frame.data(), 1), 0);
}

// Index of each enrolment image the library was given.
std::vector<std::string> EnrolCalls() { return standin::CallsStartingWith("quorv_EnrollByImage"); }

TEST_F(ActionTest, FirstStageStartsTheCountersAndTheTips) {
  ASSERT_EQ(libfp_enroll_by_image(0), 0);
  EXPECT_EQ(standin::Calls(),
            (Trace{"quorv_ClearEnrollPara()", "quorv_SetEnrollmentTipsEn(1)",
                   "quorv_SetEnrollmentTipsParameter(40, 70, 0, 10)",
                   "quorv_EnrollByImage(0, 0)"}));
  ASSERT_EQ(libfp_enroll_by_image(1), 0);
  EXPECT_EQ(standin::Calls().back(), "quorv_EnrollByImage(0, 1)");
}

// The first two move-too-slow results at stage 2 or later force-enrol the
// image at its index and report -6 (a retry), moving later images one index
// on; the third reports the force enrolment's own result.
TEST_F(ActionTest, MoveTooSlowForcesTheImageAndShiftsLaterIndices) {
  ASSERT_EQ(libfp_enroll_by_image(0), 0);
  ASSERT_EQ(libfp_enroll_by_image(1), 0);
  standin::ClearCalls();
  standin::script().enroll = {-6, -6, -6};
  standin::script().force_enroll = {0, 0, -3};
  EXPECT_EQ(libfp_enroll_by_image(2), -6);
  EXPECT_EQ(libfp_enroll_by_image(2), -6);
  EXPECT_EQ(libfp_enroll_by_image(2), -3);
  EXPECT_EQ(libfp_enroll_by_image(3), 0);
  EXPECT_EQ(EnrolCalls(), (Trace{"quorv_EnrollByImage(0, 2)", "quorv_EnrollByImage(0, 3)",
                                 "quorv_EnrollByImage(0, 4)", "quorv_EnrollByImage(0, 5)"}));
  EXPECT_EQ(standin::CallsStartingWith("quorv_ForceEnroll"),
            (Trace{"quorv_ForceEnroll(0, 2)", "quorv_ForceEnroll(0, 3)",
                   "quorv_ForceEnroll(0, 4)"}));
  EXPECT_EQ(standin::CallsStartingWith("quorv_SetEnrollmentTipsEn"),
            (Trace{"quorv_SetEnrollmentTipsEn(2)", "quorv_SetEnrollmentTipsEn(2)",
                   "quorv_SetEnrollmentTipsEn(2)"}));
}

TEST_F(ActionTest, MoveTooSlowAtTheFirstStagesForcesAtOnce) {
  standin::script().enroll = {-6};
  standin::script().force_enroll = {0};
  EXPECT_EQ(libfp_enroll_by_image(0), 0);
  EXPECT_EQ(standin::CallsStartingWith("quorv_SetEnrollmentTipsParameter").back(),
            "quorv_SetEnrollmentTipsParameter(50, 80, 0, 5)");
  EXPECT_EQ(libfp_enroll_by_image(1), 0);
  EXPECT_EQ(EnrolCalls().back(), "quorv_EnrollByImage(0, 1)") << "no index was added";
}

// The tips mode set on a move-too-slow result: 1 at stages 0 and 1 (forced
// at once), 2 at stages 2 to 4, 1 again from stage 5 on; the parameters
// are the same at every stage.
TEST_F(ActionTest, MoveTooSlowSetsTheTipsModeOfItsStage) {
  const std::pair<int, const char *> cases[] = {{1, "quorv_SetEnrollmentTipsEn(1)"},
                                                {2, "quorv_SetEnrollmentTipsEn(2)"},
                                                {4, "quorv_SetEnrollmentTipsEn(2)"},
                                                {5, "quorv_SetEnrollmentTipsEn(1)"}};
  for (const auto &[stage, tips] : cases) {
    standin::Reset();
    ASSERT_EQ(libfp_enroll_by_image(0), 0);
    standin::ClearCalls();
    standin::script().enroll = {-6};
    libfp_enroll_by_image(stage);
    EXPECT_EQ(standin::CallsStartingWith("quorv_SetEnrollmentTipsEn"), Trace{tips}) << stage;
    EXPECT_EQ(standin::CallsStartingWith("quorv_SetEnrollmentTipsParameter"),
              Trace{"quorv_SetEnrollmentTipsParameter(50, 80, 0, 5)"})
        << stage;
  }
}

TEST_F(ActionTest, ModuleType1EnrolsBothHalvesAndDoublesTheTips) {
  ctx_.module_type = 1;
  for (int i = 0; i < 32; i++) frame_[i] = static_cast<uint8_t>(i);
  standin::SetFrameBytes(16);
  ASSERT_EQ(libfp_enroll_by_image(0), 0);
  EXPECT_EQ(standin::CallsStartingWith("quorv_SetEnrollmentTipsEn"),
            Trace{"quorv_SetEnrollmentTipsEn(2)"});
  EXPECT_EQ(EnrolCalls(), (Trace{"quorv_EnrollByImage(0, 0)", "quorv_EnrollByImage(0, 1)"}));
  ASSERT_EQ(standin::Frames().size(), 2u);
  EXPECT_EQ(standin::Frames()[1][0], 16) << "the second half starts w*h/2 bytes in";
  // Each stage adds one extra image: stage 1 enrols indices 2 and 3.
  ASSERT_EQ(libfp_enroll_by_image(1), 0);
  EXPECT_EQ(EnrolCalls().back(), "quorv_EnrollByImage(0, 3)");
  // A first half the library refuses is retried with the second half.
  standin::script().enroll = {-3, 0};
  ASSERT_EQ(libfp_enroll_by_image(2), 0);
  EXPECT_EQ(EnrolCalls().back(), "quorv_EnrollByImage(0, 4)");
}

// The ten extra images are granted once, at index 0: with every half taken,
// stage s enrols at 2s until they and the first five are used up (stage 15),
// and stage 16 then follows on at 31.
TEST_F(ActionTest, ModuleType1GrantsItsTenExtraImagesOnce) {
  ctx_.module_type = 1;
  standin::SetFrameBytes(16);
  for (int stage = 0; stage <= 16; stage++) {
    ASSERT_EQ(libfp_enroll_by_image(stage), 0);
    const int first = stage <= 15 ? 2 * stage : 31;
    const Trace calls = EnrolCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "quorv_EnrollByImage(0, " + std::to_string(first) + ")")
        << "stage " << stage;
  }
}

}  // namespace

namespace {

using Bytes = std::vector<uint8_t>;

// The item bytes of a template: slot, 0, type 1, blob length (LE), blob.
Bytes TemplateItem(uint8_t slot, const Bytes &blob) {
  Bytes item(7 + blob.size(), 0);
  item[0] = slot;
  item[2] = 1;
  item[3] = static_cast<uint8_t>(blob.size());
  for (size_t i = 0; i < blob.size(); i++) item[7 + i] = blob[i];
  return item;
}

// Prints of a stored gallery, freed with the gallery; NULL-terminated.
class Prints {
 public:
  ~Prints() {
    for (fp_print_data *p : prints_)
      if (p != nullptr) fp_print_data_free(p);
  }
  // A print of driver `driver_id` holding `item`; no item at all for NULL.
  fp_print_data *Add(uint16_t driver_id, const Bytes *item) {
    fp_print_data *p = fpi_print_data_new_fields(driver_id, 0, FP_PRINT_DATA_MINUTIAE);
    if (item != nullptr) {
      fp_print_data_item *it = fpi_print_data_item_new(item->size());
      std::copy(item->begin(), item->end(), it->data);
      p->prints = g_slist_prepend(p->prints, it);
    }
    prints_.insert(prints_.end() - 1, p);
    return p;
  }
  fp_print_data **get() { return prints_.data(); }

 private:
  std::vector<fp_print_data *> prints_{nullptr};
};

constexpr int kUntouched = 77;

// Without an image device or a driver context the step leaves the device
// alone; the result mapping and the tips then follow the non-enrolment rows.
TEST_F(ActionTest, MissingDeviceOrContextLeavesEverythingAlone) {
  imgdev_.action = IMG_ACTION_CAPTURE;
  imgdev_.action_result = kUntouched;
  quorvanta_image_captured(nullptr, nullptr);
  quorvanta_ctx = nullptr;
  quorvanta_image_captured(&imgdev_, nullptr);
  EXPECT_EQ(imgdev_.action_result, kUntouched);
  quorvanta_ctx = &ctx_;
  quorvanta_image_captured(&imgdev_, nullptr);
  EXPECT_EQ(imgdev_.action_result, 0) << "a capture with both present reports 0";

  imgdev_.action = IMG_ACTION_ENROLL;
  ctx_.result_reported = 0;
  EXPECT_EQ(remap_acquired_info(0), 3);
  ctx_.imgdev = nullptr;
  EXPECT_EQ(remap_acquired_info(0), 1) << "no image device: not an enrolment";
  EXPECT_EQ(remap_acquired_info(-9), -1);
  EXPECT_EQ(ctx_.result_reported, 1);
  quorvanta_ctx = nullptr;
  EXPECT_EQ(remap_acquired_info(0), 1) << "no context: not an enrolment";
  EXPECT_EQ(remap_acquired_info(-7), -1);
}

TEST_F(ActionTest, EnrolmentWithoutContextOrFrameIsRefusedUntouched) {
  ctx_.raw_image = nullptr;
  EXPECT_EQ(libfp_enroll_by_image(0), QUORV_ERR_INPUT);
  ctx_.raw_image = frame_;
  quorvanta_ctx = nullptr;
  EXPECT_EQ(libfp_enroll_by_image(0), QUORV_ERR_INPUT);
  EXPECT_TRUE(standin::Calls().empty());
}

// The tips mode doubles on module type 1 only, and stays as given without a
// context.
TEST_F(ActionTest, TipsModeDoublesOnModuleType1Only) {
  const std::pair<int, const char *> cases[] = {
      {0, "quorv_SetEnrollmentTipsEn(3)"},
      {1, "quorv_SetEnrollmentTipsEn(6)"},
      {2, "quorv_SetEnrollmentTipsEn(3)"},
      {-1, "quorv_SetEnrollmentTipsEn(3)"}};  // -1: no context
  for (const auto &[type, tips] : cases) {
    standin::Reset();
    ctx_.module_type = type;
    quorvanta_ctx = type < 0 ? nullptr : &ctx_;
    EXPECT_EQ(enrollment_tips_parameter_restore(3, 40, 70, 10), 0);
    EXPECT_EQ(standin::Calls(),
              (Trace{tips, "quorv_SetEnrollmentTipsParameter(40, 70, 0, 10)"}))
        << type;
  }
}

TEST(ImageAvgCheck, MissingFrameIsTooDark) {
  EXPECT_EQ(image_avg_check(nullptr, 1), 2);
  EXPECT_EQ(image_avg_check(nullptr, 5120), 2);
}

// A second half the library refuses does not use up an extra image: the next
// stage enrols at the index after the first half.
TEST_F(ActionTest, ModuleType1RefusedSecondHalfKeepsTheExtraImage) {
  ctx_.module_type = 1;
  standin::SetFrameBytes(16);
  standin::script().enroll = {0, -3};
  ASSERT_EQ(libfp_enroll_by_image(0), 0);
  ASSERT_EQ(libfp_enroll_by_image(1), 0);
  EXPECT_EQ(EnrolCalls(), (Trace{"quorv_EnrollByImage(0, 0)", "quorv_EnrollByImage(0, 1)",
                                 "quorv_EnrollByImage(0, 1)", "quorv_EnrollByImage(0, 2)"}));
}

// Verification answers no match, without asking the library, when the
// device holds no print, a print without items or an item that is not a
// template; a template item is verified.
TEST_F(ActionTest, VerifyWithoutAUsableTemplateIsNoMatch) {
  imgdev_.action = IMG_ACTION_VERIFY;
  const Bytes good = TemplateItem(3, {0x11, 0x22});
  const Bytes shortened(good.begin(), good.end() - 1);
  standin::script().match_template = Bytes{0x11, 0x22};
  Prints prints;
  struct Row {
    const char *name;
    fp_print_data *print;
    int result;
  } rows[] = {{"no print", nullptr, 0},
              {"no item", prints.Add(35, nullptr), 0},
              {"short item", prints.Add(35, &shortened), 0},
              {"template", prints.Add(35, &good), 1}};
  for (const Row &r : rows) {
    standin::ClearCalls();
    dev_.verify_data = r.print;
    imgdev_.action_result = kUntouched;
    quorvanta_image_captured(&imgdev_, nullptr);
    EXPECT_EQ(imgdev_.action_result, r.result) << r.name;
    EXPECT_EQ(standin::CallsStartingWith("quorv_IdentifyByImage").size(), r.result == 1 ? 1u : 0u)
        << r.name;
  }
}

struct IdentifyRow {
  const char *name;
  bool with_driver;        // the device's driver has id 35
  std::vector<int> kinds;  // per print: 0 template of driver 35, 7 of driver 7, -1 no item
  int match;               // gallery position holding the matching blob, -1 none
  int result;
  size_t offset;
};

// Blob of gallery position i.
Bytes BlobOf(int i) { return {static_cast<uint8_t>(i), 0x5A}; }

// 300 prints, the first without an item.
std::vector<int> LongGallery() {
  std::vector<int> kinds(300, 0);
  kinds[0] = -1;
  return kinds;
}

class IdentifyStepTest : public ActionTest, public testing::WithParamInterface<IdentifyRow> {};

TEST_P(IdentifyStepTest, GalleryPrintsAnswerUnderTheirPosition) {
  const IdentifyRow &r = GetParam();
  fp_driver driver{};
  driver.id = 35;
  dev_.driver = r.with_driver ? &driver : nullptr;
  imgdev_.action = IMG_ACTION_IDENTIFY;
  Prints prints;
  std::vector<Bytes> items;
  items.reserve(r.kinds.size());
  for (size_t i = 0; i < r.kinds.size(); i++) {
    items.push_back(TemplateItem(0, BlobOf(static_cast<int>(i))));
    const int kind = r.kinds[i];
    prints.Add(kind == 7 ? 7 : 35, kind < 0 ? nullptr : &items.back());
  }
  dev_.identify_gallery = r.kinds.empty() ? nullptr : prints.get();
  if (r.match >= 0) standin::script().match_template = BlobOf(r.match);
  imgdev_.identify_match_offset = 1000;
  StderrCapture err;
  quorvanta_image_captured(&imgdev_, nullptr);
  EXPECT_EQ(imgdev_.action_result, r.result);
  EXPECT_EQ(imgdev_.identify_match_offset, r.offset);
  const std::string log = err.Text();
  for (size_t i = 0; i < r.kinds.size(); i++) {
    const bool skipped = r.kinds[i] < 0 || (r.kinds[i] == 7 && r.with_driver);
    EXPECT_EQ(log.find("gallery print " + std::to_string(i) + " skipped") != std::string::npos,
              skipped)
        << i << "\n" << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IdentifyStepTest,
    testing::Values(
        // No gallery at all: the library refuses the empty list.
        IdentifyRow{"NoGallery", true, {}, -1, -1, 255},
        // Without a driver record no print is another driver's.
        IdentifyRow{"NoDriverTakesEveryPrint", false, {7, 7, 0}, 1, 1, 1},
        IdentifyRow{"OtherDriversPrintSkipped", true, {0, 7, 0}, 2, 1, 2},
        IdentifyRow{"PrintWithoutItemSkipped", true, {-1, 0, 0}, 2, 1, 2},
        IdentifyRow{"NoMatch", true, {-1, 0}, -1, 0, 255},
        IdentifyRow{"NothingUsable", true, {-1, 7}, 1, 0, 255},
        // Past 255 prints a miss still reports no finger, not the position
        // of the 256th loaded template.
        IdentifyRow{"LongGalleryNoMatch", true, LongGallery(), -1, 0, 255}),
    [](const testing::TestParamInfo<IdentifyRow> &i) { return std::string(i.param.name); });

// The last enrolment stage completes with the library's saved template as
// the only item of a new print; the last image must hold minutiae, whether
// detected then or before, or the enrolment fails without a print.
TEST_F(ActionTest, LastStageNeedsAnImageWithMinutiae) {
  struct Row {
    const char *name;
    bool image;
    bool detected_before;  // minutiae detected before the stage
    int detection;         // result scripted for a detection at the stage
    int minutiae;          // minutiae it hands out
    int result;
  } rows[] = {{"no image", false, false, 0, 1, 2},
              {"detection fails", true, false, -1, 1, 2},
              {"no minutiae", true, false, 0, 0, 2},
              {"minutiae", true, false, 0, 1, 1},
              {"minutiae before", true, true, -1, 1, 1}};
  fp_driver driver{};
  driver.id = 35;
  driver.type = DRIVER_IMAGING;
  dev_.driver = &driver;
  dev_.nr_enroll_stages = 1;
  imgdev_.action = IMG_ACTION_ENROLL;
  for (const Row &r : rows) {
    standin::Reset();
    minutiae_standin::Reset();
    standin::script().saved = {7, {0xC1, 0xC2, 0xC3}};
    fp_img *img = nullptr;
    if (r.image) {
      img = fpi_img_new(16);
      img->width = 4;
      img->height = 4;
    }
    if (r.detected_before) {
      minutiae_standin::ScriptDetection({{1, 2, 30}});
      ASSERT_EQ(fpi_img_detect_minutiae(img), 1);
    }
    std::vector<minutiae_standin::Minutia> found;
    for (int i = 0; i < r.minutiae; i++) found.push_back({1, 2, 30});
    minutiae_standin::ScriptDetection(found, r.detection);
    imgdev_.enroll_stage = 0;
    quorvanta_image_captured(&imgdev_, img);
    EXPECT_EQ(imgdev_.action_result, r.result) << r.name;
    if (r.result == 1) {
      ASSERT_NE(imgdev_.enroll_data, nullptr) << r.name;
      EXPECT_EQ(imgdev_.enroll_data->driver_id, 35);
      ASSERT_EQ(g_slist_length(imgdev_.enroll_data->prints), 1u);
      const auto *item =
          static_cast<const fp_print_data_item *>(imgdev_.enroll_data->prints->data);
      EXPECT_EQ(Bytes(item->data, item->data + item->length),
                (Bytes{0, 0, 7, 3, 0, 0, 0, 0xC1, 0xC2, 0xC3}));
      fp_print_data_free(imgdev_.enroll_data);
      imgdev_.enroll_data = nullptr;
    } else {
      EXPECT_EQ(imgdev_.enroll_data, nullptr) << r.name;
    }
    if (img != nullptr) fp_img_free(img);
  }
}

}  // namespace
