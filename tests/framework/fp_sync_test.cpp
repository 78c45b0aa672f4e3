// Synchronous operations on emulated devices of a scripted imaging driver:
// results and their texts, stage counting, stops, polling errors and the
// process-wide identify stop left by the first synchronous open.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/fpi_img.h"
#include "framework/scripted_imaging_driver.h"
#include "framework/test_util.h"
#include "support/stderr_capture.h"

namespace {

using framework_test::Driver;
using framework_test::EnrolFivePresses;
using framework_test::FakeClock;
using framework_test::ImagingDeviceTest;
using framework_test::LinesStartingWith;
using testing_support::StderrCapture;
using Lines = std::vector<std::string>;

bool Has(const Lines &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A press whose capture the driver decides itself, completing the enrolment
// with a print of `items` samples it collected.
void QueueEnrollComplete(int items) {
  Driver().QueuePress([items](fp_img_dev *imgdev) {
    imgdev->enroll_data = fpi_print_data_new(imgdev->dev);
    for (int i = 0; i < items; ++i) {
      imgdev->enroll_data->prints =
          g_slist_prepend(imgdev->enroll_data->prints, fpi_print_data_item_new(4));
    }
    fpi_imgdev_end_action(imgdev, FP_ENROLL_COMPLETE);
  });
}

// A print enrolled on `dev` from five presses, samples 1 .. 5.
fp_print_data *Enrol(fp_dev *dev) {
  return EnrolFivePresses(dev, [](int i) { Driver().QueueSample(static_cast<unsigned char>(i + 1)); });
}

class SyncOps : public ImagingDeviceTest {
 protected:
  fp_dev *Open() {
    fp_dev *dev = fp_dev_open(Discovered());
    EXPECT_NE(dev, nullptr);
    return dev;
  }
};

TEST_F(SyncOps, OpenClearsTheIdentifyStopOfTheDriver) {
  EXPECT_NE(Driver().record.driver.identify_stop, nullptr);
  StderrCapture err;
  fp_dev *dev = Open();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  EXPECT_EQ(fpi_opened_dev_count(), 1u);
  EXPECT_EQ(Driver().record.driver.identify_stop, nullptr);
  EXPECT_NE(Driver().record.driver.verify_stop, nullptr) << "only the identify stop";
  fp_dev_close(dev);
  EXPECT_EQ(fpi_opened_dev_count(), 0u);
  EXPECT_EQ(Driver().events, (Lines{"open 90", "close"}));
  fp_dev_close(nullptr);
  EXPECT_EQ(LinesStartingWith(err.Lines(), "sync:"),
            (Lines{"sync:debug [fp_dev_open] ", "sync:debug [sync_open_cb] status 0",
                   "sync:debug [fp_dev_close] ", "sync:debug [sync_close_cb] "}));
}

TEST_F(SyncOps, FailedOpens) {
  struct Case {
    int open_return;
    int open_status;
    int closes;  // the device is closed again after a reported failure
  } cases[] = {{0, -5, 1}, {0, 3, 1}, {-19, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.open_status);
    Driver().events.clear();
    Driver().open_return = c.open_return;
    Driver().open_status = c.open_status;
    StderrCapture err;
    EXPECT_EQ(fp_dev_open(Discovered()), nullptr);
    EXPECT_EQ(Driver().Count("close"), c.closes);
    EXPECT_EQ(fpi_opened_dev_count(), 0u);
    EXPECT_NE(Driver().record.driver.identify_stop, nullptr);
  }
}

// The driver's open, wrapped by an open after which the clock fails: the
// open is under way and polling fails.
FakeClock *g_clock = nullptr;
int (*g_driver_open)(fp_dev *dev, unsigned long driver_data) = nullptr;
int OpenThenFailTheClock(fp_dev *dev, unsigned long driver_data) {
  int r = g_driver_open(dev, driver_data);
  g_clock->Fail(EIO);
  return r;
}

// A polling error while the open is under way abandons it: the call gives
// NULL, and the open, when it completes later, closes the device again.
TEST_F(SyncOps, PollingErrorAbandonsTheOpen) {
  FakeClock clock(1000000);
  g_clock = &clock;
  fp_driver *drv = &Driver().record.driver;
  g_driver_open = drv->open;
  drv->open = OpenThenFailTheClock;
  EXPECT_EQ(fp_dev_open(Discovered()), nullptr);
  EXPECT_EQ(Driver().Count("close"), 0);
  clock.Fail(0);
  Drain();
  EXPECT_EQ(fpi_opened_dev_count(), 0u);
  EXPECT_EQ(Driver().Count("close"), 1);
  EXPECT_NE(drv->identify_stop, nullptr) << "no open succeeded";
  drv->open = g_driver_open;
  g_clock = nullptr;
}

TEST_F(SyncOps, EnrollStagesUntilComplete) {
  fp_dev *dev = Open();
  for (int r : {FP_ENROLL_PASS, FP_ENROLL_RETRY, FP_ENROLL_PASS, FP_ENROLL_PASS, FP_ENROLL_PASS}) {
    Driver().QueueResult(r);
  }
  QueueEnrollComplete(5);

  StderrCapture err;
  std::vector<int> got, stages;
  fp_print_data *print = nullptr;
  for (int call = 0; call < 6; ++call) {
    got.push_back(fp_enroll_finger_img(dev, &print, nullptr));
    stages.push_back(dev->enroll_stage);
    if (call < 5) {
      EXPECT_EQ(print, nullptr);
    }
  }
  EXPECT_EQ(got, (std::vector<int>{3, 100, 3, 3, 3, 1}));
  EXPECT_EQ(stages, (std::vector<int>{1, 1, 2, 3, 4, -1}));
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->driver_id, 0x7e);
  EXPECT_EQ(g_slist_length(print->prints), 5u);
  fp_print_data_free(print);
  EXPECT_EQ(Driver().Count("activate 1"), 1);
  EXPECT_EQ(Driver().Count("deactivate"), 1);
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);

  Lines lines = err.Lines();
  EXPECT_EQ(LinesStartingWith(lines, "sync:debug [fp_enroll_finger_img] scripted will handle"),
            (Lines{"sync:debug [fp_enroll_finger_img] scripted will handle enroll stage 0/4",
                   "sync:debug [fp_enroll_finger_img] scripted will handle enroll stage 1/4",
                   "sync:debug [fp_enroll_finger_img] scripted will handle enroll stage 1/4",
                   "sync:debug [fp_enroll_finger_img] scripted will handle enroll stage 2/4",
                   "sync:debug [fp_enroll_finger_img] scripted will handle enroll stage 3/4",
                   "sync:debug [fp_enroll_finger_img] scripted will handle enroll stage 4/4"}));
  EXPECT_TRUE(Has(lines, "sync:debug [fp_enroll_finger_img] enroll stage passed"));
  EXPECT_TRUE(Has(lines, "sync:debug [fp_enroll_finger_img] enroll should retry"));
  EXPECT_TRUE(Has(lines, "sync:debug [fp_enroll_finger_img] enroll complete"));
  EXPECT_EQ(LinesStartingWith(lines, "sync:error"), Lines{}) << "a completion is no failure";
  EXPECT_TRUE(Has(lines, "sync:debug [fp_enroll_finger_img] ending enrollment"));

  // The next call starts a new enrolment.
  Driver().QueueResult(FP_ENROLL_PASS);
  EXPECT_EQ(fp_enroll_finger_img(dev, &print, nullptr), FP_ENROLL_PASS);
  EXPECT_EQ(Driver().Count("activate 1"), 2);
  EXPECT_EQ(dev->enroll_stage, 1);
}

TEST_F(SyncOps, EnrollResults) {
  struct Case {
    int driver_result;
    int returned;
    bool ends;
    std::string line;
  } cases[] = {
      {FP_ENROLL_FAIL, 2, true, "sync:error [fp_enroll_finger_img] enroll failed"},
      {101, 101, false, "sync:debug [fp_enroll_finger_img] swipe was too short, enroll should retry"},
      {102, 102, false,
       "sync:debug [fp_enroll_finger_img] finger was not centered, enroll should retry"},
      {103, 103, false, "sync:debug [fp_enroll_finger_img] scan failed, remove finger and retry"},
      {0, -22, true, "sync:error [fp_enroll_finger_img] unrecognised return code 0"},
      {7, -22, true, "sync:error [fp_enroll_finger_img] unrecognised return code 7"},
      {-4, -22, true, "sync:error [fp_enroll_finger_img] unrecognised return code -4"},
  };
  fp_dev *dev = Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.driver_result);
    int deactivations = Driver().Count("deactivate");
    Driver().QueueResult(c.driver_result);
    StderrCapture err;
    EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), c.returned);
    EXPECT_TRUE(Has(err.Lines(), c.line)) << testing::PrintToString(err.Lines());
    EXPECT_TRUE(Has(err.Lines(),
                    "sync:debug [sync_enroll_cb] result " + std::to_string(c.driver_result)));
    EXPECT_EQ(Has(err.Lines(), "sync:debug [enroll_stop_cb] "), c.ends) << "the stop completed";
    EXPECT_EQ(dev->enroll_stage, c.ends ? -1 : 0);
    // An ended enrolment leaves no pointer to its released result.
    EXPECT_EQ(dev->enroll_stage_cb_data == nullptr, c.ends);
    EXPECT_EQ(Driver().Count("deactivate"), deactivations + (c.ends ? 1 : 0));
    if (!c.ends) {
      // A failure ends the running enrolment.
      Driver().QueueResult(FP_ENROLL_FAIL);
      EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), FP_ENROLL_FAIL);
      EXPECT_EQ(dev->enroll_stage, -1);
      EXPECT_EQ(dev->enroll_stage_cb_data, nullptr);
    }
    EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  }

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' allocator keeps no statistics
  // Many ended enrolments leave the heap as it was: none keeps its record.
  auto enrolment = [dev] {
    Driver().events.clear();  // the driver's own record of the calls
    Driver().QueueResult(FP_ENROLL_FAIL);
    StderrCapture quiet;
    EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), FP_ENROLL_FAIL);
  };
  // A 24-byte record kept per enrolment would be 3 KB or more.
  EXPECT_LT(framework_test::HeapGrowth(10, 100, enrolment), 2048u);
#endif
}

TEST_F(SyncOps, EnrollBeyondTheDriversStages) {
  Driver().nr_enroll_stages = 2;
  fp_dev *dev = Open();
  for (int i = 0; i < 3; ++i) Driver().QueueResult(FP_ENROLL_PASS);
  EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), FP_ENROLL_PASS);
  EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), FP_ENROLL_PASS);
  StderrCapture err;
  EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), -22);
  EXPECT_TRUE(Has(err.Lines(), "sync:error [fp_enroll_finger_img] exceeding number of enroll "
                               "stages for device claimed by driver scripted (2 stages)"));
  EXPECT_EQ(dev->enroll_stage, -1);
  EXPECT_EQ(Driver().Count("deactivate"), 1);
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
}

TEST_F(SyncOps, EnrollStartFailureKeepsNoEnrolment) {
  fp_dev *dev = Open();
  Driver().activate_return = -16;
  EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), -16);
  EXPECT_EQ(dev->enroll_stage, -1);
  Driver().activate_return = 0;
  Driver().activate_status = -5;
  dev->state = DEV_STATE_INITIALIZED;
  EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), -22) << "the started failure";
  EXPECT_EQ(dev->enroll_stage, -1);
}

TEST_F(SyncOps, PollingErrorEndsTheEnrolment) {
  FakeClock clock(1000000);
  fp_dev *dev = Open();
  Driver().QueueResult(FP_ENROLL_PASS);
  Driver().QueueResult(FP_ENROLL_PASS);  // its finger wait stays pending
  ASSERT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), FP_ENROLL_PASS);
  ASSERT_GT(Driver().Pending(), 0u);

  clock.Fail(EIO);
  EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), -EIO);
  EXPECT_EQ(dev->enroll_stage, -1);
  EXPECT_EQ(Driver().Count("deactivate"), 1);
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);

  clock.Fail(0);
  Driver().QueueResult(FP_ENROLL_PASS);
  EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), FP_ENROLL_PASS);
  EXPECT_EQ(Driver().Count("activate 1"), 2) << "a new enrolment";
}

// The driver's deactivation, wrapped by one after which the clock fails: the
// stop is under way when polling fails.
void (*g_driver_deactivate)(fp_img_dev *imgdev) = nullptr;
void DeactivateThenFailTheClock(fp_img_dev *imgdev) {
  g_driver_deactivate(imgdev);
  g_clock->Fail(EIO);
}

// A polling error while the operation stops: the call still returns the
// driver's result, and the stop's callback is unhooked (its flag lived on the
// call's stack), so the stop completing later reaches no callback.
TEST_F(SyncOps, PollingErrorWhileStoppingUnhooksTheStop) {
  FakeClock clock(1000000);
  g_clock = &clock;
  fp_dev *dev = Open();
  fp_print_data *enrolled = Enrol(dev);
  ASSERT_NE(enrolled, nullptr);
  struct Case {
    const char *name;
    int driver_result;
    std::function<int()> run;
    std::function<fp_operation_stop_cb()> slot;
    std::string stop_line;
  } cases[] = {
      {"verify", FP_VERIFY_MATCH, [&] { return fp_verify_finger_img(dev, enrolled, nullptr); },
       [&] { return dev->verify_stop_cb; }, "sync:debug [verify_stop_cb] "},
      {"capture", 1, [&] { return fp_dev_img_capture(dev, 0, nullptr); },
       [&] { return dev->capture_stop_cb; }, "sync:debug [capture_stop_cb] "},
      {"enroll", FP_ENROLL_FAIL, [&] { return fp_enroll_finger_img(dev, nullptr, nullptr); },
       [&] { return dev->enroll_stop_cb; }, "sync:debug [enroll_stop_cb] "},
  };
  fp_img_driver *record = &Driver().record;
  g_driver_deactivate = record->deactivate;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    record->deactivate = DeactivateThenFailTheClock;
    Driver().QueueResult(c.driver_result);
    StderrCapture err;
    EXPECT_EQ(c.run(), c.driver_result);
    EXPECT_EQ(c.slot(), nullptr) << "the stop keeps no callback";
    record->deactivate = g_driver_deactivate;
    clock.Fail(0);
    Drain();
    EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED) << "the stop completed";
    EXPECT_FALSE(Has(err.Lines(), c.stop_line)) << testing::PrintToString(err.Lines());
  }
  fp_print_data_free(enrolled);
  g_clock = nullptr;
}

TEST_F(SyncOps, VerifyResults) {
  struct Case {
    int driver_result;
    int returned;
    std::string line;
  } cases[] = {
      {0, 0, "sync:debug [fp_verify_finger_img] result: no match"},
      {1, 1, "sync:debug [fp_verify_finger_img] result: match"},
      {100, 100, "sync:debug [fp_verify_finger_img] verify should retry"},
      {101, 101, "sync:debug [fp_verify_finger_img] swipe was too short, verify should retry"},
      {102, 102, "sync:debug [fp_verify_finger_img] finger was not centered, verify should retry"},
      {103, 103, "sync:debug [fp_verify_finger_img] scan failed, remove finger and retry"},
      {7, -22, "sync:error [fp_verify_finger_img] unrecognised return code 7"},
      {-4, -22, "sync:error [fp_verify_finger_img] unrecognised return code -4"},
  };
  fp_dev *dev = Open();
  fp_print_data *enrolled = Enrol(dev);
  ASSERT_NE(enrolled, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.driver_result);
    int deactivations = Driver().Count("deactivate");
    Driver().QueueResult(c.driver_result);
    StderrCapture err;
    EXPECT_EQ(fp_verify_finger_img(dev, enrolled, nullptr), c.returned);
    Lines lines = err.Lines();
    EXPECT_TRUE(Has(lines, "sync:debug [fp_verify_finger_img] to be handled by scripted"));
    EXPECT_TRUE(Has(lines, c.line)) << testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "sync:debug [fp_verify_finger_img] ending verification"));
    EXPECT_TRUE(Has(lines, "sync:debug [verify_stop_cb] "));
    // Each result logs its own line alone: none runs on into the next.
    EXPECT_EQ(LinesStartingWith(lines, "sync:"),
              (Lines{"sync:debug [fp_verify_finger_img] to be handled by scripted", c.line,
                     "sync:debug [fp_verify_finger_img] ending verification",
                     "sync:debug [verify_stop_cb] "}));
    EXPECT_EQ(Driver().Count("deactivate"), deactivations + 1);
    EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
    EXPECT_EQ(dev->verify_data, enrolled);
    EXPECT_EQ(g_slist_length(enrolled->prints), 5u) << "verification leaves the print whole";
  }
  fp_print_data_free(enrolled);
}

TEST_F(SyncOps, VerifyRefusesMissingAndForeignPrints) {
  fp_dev *dev = Open();
  fp_print_data *foreign = Enrol(dev);
  ASSERT_NE(foreign, nullptr);
  foreign->driver_id = 0x23;
  const int activations = Driver().Count("activate 1");
  StderrCapture err;
  EXPECT_EQ(fp_verify_finger_img(dev, foreign, nullptr), -22);
  EXPECT_EQ(fp_verify_finger_img(dev, nullptr, nullptr), -22);
  EXPECT_EQ(err.Lines(),
            (Lines{"fp:debug [fpi_print_data_compatible] driver ID mismatch: 7e vs 23",
                   "sync:error [fp_verify_finger_img] print is not compatible with device",
                   "sync:error [fp_verify_finger_img] no print given"}));
  EXPECT_EQ(Driver().Count("activate 1"), activations) << "neither started a verification";
  fp_print_data_free(foreign);

  fp_print_data *own = Enrol(dev);
  ASSERT_NE(own, nullptr);
  Driver().activate_return = -16;
  StderrCapture refused;
  EXPECT_EQ(fp_verify_finger_img(dev, own, nullptr), -16);
  EXPECT_TRUE(Has(refused.Lines(), "sync:debug [fp_verify_finger_img] verify_start error -16"));
  EXPECT_EQ(dev->state, DEV_STATE_ERROR);
  fp_print_data_free(own);
}

TEST_F(SyncOps, IdentifyResults) {
  struct Case {
    int driver_result;
    size_t offset;
    int returned;
    size_t offset_out;
    std::string line;
  } cases[] = {
      {1, 2, 1, 2, "sync:debug [fp_identify_finger_img] result: match at offset 2"},
      {0, 2, 0, 99, "sync:debug [fp_identify_finger_img] result: no match"},
      {100, 0, 100, 99, "sync:debug [fp_identify_finger_img] identify should retry"},
      {101, 0, 101, 99,
       "sync:debug [fp_identify_finger_img] swipe was too short, identify should retry"},
      {102, 0, 102, 99,
       "sync:debug [fp_identify_finger_img] finger was not centered, identify should retry"},
      {103, 0, 103, 99, "sync:debug [fp_identify_finger_img] scan failed, remove finger and retry"},
      {-4, 0, -22, 99, "sync:error [fp_identify_finger_img] unrecognised return code -4"},
  };
  fp_dev *dev = Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.driver_result);
    Driver().QueuePress([c](fp_img_dev *imgdev) {
      imgdev->identify_match_offset = c.offset;
      fpi_imgdev_end_action(imgdev, c.driver_result);
    });
    size_t offset = 99;
    StderrCapture err;
    EXPECT_EQ(fp_identify_finger_img(dev, nullptr, &offset, nullptr), c.returned);
    EXPECT_EQ(offset, c.offset_out);
    Lines lines = err.Lines();
    EXPECT_TRUE(Has(lines, "sync:debug [fp_identify_finger_img] to be handled by scripted"));
    EXPECT_TRUE(Has(lines, c.line)) << testing::PrintToString(lines);
    // Each result logs its own line alone: none runs on into the next.
    EXPECT_EQ(LinesStartingWith(lines, "sync:"),
              (Lines{"sync:debug [fp_identify_finger_img] to be handled by scripted", c.line,
                     "sync:debug [identify_stop_cb] identify_stop_cb entet",
                     "sync:debug [identify_stop_cb] identify_stop_cb leave"}));
    // The stop completes inside fp_async_identify_stop.
    EXPECT_EQ(LinesStartingWith(lines, "sync:debug [identify_stop_cb]"),
              (Lines{"sync:debug [identify_stop_cb] identify_stop_cb entet",
                     "sync:debug [identify_stop_cb] identify_stop_cb leave"}));
    EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  }
  EXPECT_EQ(Driver().Count("deactivate"), 0) << "identify stops do not deactivate";

  Driver().activate_return = -16;
  StderrCapture err;
  EXPECT_EQ(fp_identify_finger_img(dev, nullptr, nullptr, nullptr), -16);
  EXPECT_TRUE(Has(err.Lines(), "sync:error [fp_identify_finger_img] identify_start error -16"));
  EXPECT_TRUE(LinesStartingWith(err.Lines(), "async:debug [fp_async_identify_stop]").empty())
      << "no stop after a failed start";
}

TEST_F(SyncOps, CaptureResults) {
  struct Case {
    int driver_result;
    int returned;
    std::string line;
  } cases[] = {
      {0, 0, "sync:debug [fp_dev_img_capture] result: complete"},
      {1, 1, "sync:debug [fp_dev_img_capture] result: fail"},
      {-5, -22, "sync:error [fp_dev_img_capture] unrecognised return code -5"},
  };
  fp_dev *dev = Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.driver_result);
    Driver().QueueResult(c.driver_result);
    StderrCapture err;
    EXPECT_EQ(fp_dev_img_capture(dev, 0, nullptr), c.returned);
    EXPECT_TRUE(Has(err.Lines(), c.line)) << testing::PrintToString(err.Lines());
    EXPECT_TRUE(Has(err.Lines(), "sync:debug [fp_dev_img_capture] ending capture"));
    EXPECT_TRUE(Has(err.Lines(), "sync:debug [capture_stop_cb] "));
    // Each result logs its own line alone: none runs on into the next.
    EXPECT_EQ(LinesStartingWith(err.Lines(), "sync:"),
              (Lines{"sync:debug [fp_dev_img_capture] to be handled by scripted", c.line,
                     "sync:debug [fp_dev_img_capture] ending capture",
                     "sync:debug [capture_stop_cb] "}));
    EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  }

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' allocator keeps no statistics
  // Many captures leave the heap as it was: no capture keeps its record.
  auto capture = [dev] {
    Driver().events.clear();  // the driver's own record of the calls
    Driver().QueueResult(1);
    StderrCapture quiet;
    EXPECT_EQ(fp_dev_img_capture(dev, 0, nullptr), 1);
  };
  // A 16-byte record kept per capture would be 3 KB or more.
  EXPECT_LT(framework_test::HeapGrowth(10, 100, capture), 2048u);
#endif

  // Imaging devices capture only with a finger.
  {
    StderrCapture err;
    EXPECT_EQ(fp_dev_img_capture(dev, 1, nullptr), -95);
    EXPECT_TRUE(Has(err.Lines(), "sync:debug [fp_dev_img_capture] capture_start error -95"));
  }
  EXPECT_EQ(dev->state, DEV_STATE_ERROR);

  Driver().record.driver.capture_start = nullptr;
  StderrCapture err;
  EXPECT_EQ(fp_dev_img_capture(dev, 0, nullptr), -95);
  EXPECT_EQ(err.Lines(), (Lines{"sync:debug [fp_dev_img_capture] image capture is not supported "
                                "on scripted device"}));
}

// The driver's close, wrapped by a close that first reports the end of the
// running enrolment.
void (*g_driver_close)(fp_dev *dev) = nullptr;
void CloseReportingTheEnrolmentsEnd(fp_dev *dev) {
  fpi_drvcb_enroll_stage_completed(dev, -4, nullptr, nullptr);
  g_driver_close(dev);
}

// Closing a device ends the synchronous enrolment still running on it: the
// enrolment's record goes with the device, and a report the driver makes
// while the device closes reaches no callback. When the driver refused the
// enrolment's stop (it lost its enrolment), the ended enrolment's record was
// already released and the close releases nothing more.
TEST_F(SyncOps, CloseEndsARunningEnrolment) {
  fp_driver *drv = &Driver().record.driver;
  g_driver_close = drv->close;
  drv->close = CloseReportingTheEnrolmentsEnd;
  for (bool refused_stop : {false, true}) {
    SCOPED_TRACE(refused_stop);
    Driver().events.clear();
    fp_dev *dev = Open();
    ASSERT_NE(dev, nullptr);
    Driver().QueueResult(FP_ENROLL_PASS);
    ASSERT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), FP_ENROLL_PASS);
    auto enroll_start = drv->enroll_start;
    if (refused_stop) {
      drv->enroll_start = nullptr;
      Driver().QueueResult(FP_ENROLL_FAIL);
      EXPECT_EQ(fp_enroll_finger_img(dev, nullptr, nullptr), FP_ENROLL_FAIL);
      EXPECT_EQ(dev->enroll_stage, -1);
      EXPECT_EQ(dev->enroll_stage_cb_data, nullptr);
      drv->enroll_start = enroll_start;
    }
    StderrCapture err;
    fp_dev_close(dev);
    EXPECT_EQ(fpi_opened_dev_count(), 0u);
    EXPECT_EQ(Driver().Count("close"), 1);
    EXPECT_TRUE(Has(err.Lines(), "async:debug [fpi_drvcb_enroll_stage_completed] ignoring enroll "
                                 "result as no callback is subscribed"))
        << testing::PrintToString(err.Lines());
  }
  drv->close = g_driver_close;
}

// A driver that reports twice before the caller has collected the first
// report: the call returns the second report with its image (and print), and
// the first report's image and print are released (the sanitizer build
// checks).
TEST_F(SyncOps, ASecondReportReplacesAnUncollectedFirst) {
  fp_dev *dev = Open();
  fp_print_data *enrolled = Enrol(dev);
  ASSERT_NE(enrolled, nullptr);
  fp_print_data *second_print = nullptr;
  fp_print_data *print_out = nullptr;
  size_t offset = 99;
  struct Case {
    const char *name;
    std::function<void(fp_dev *, bool second, fp_img *)> report;
    std::function<int(fp_img **)> run;
    int returned;
  } cases[] = {
      {"enroll",
       [&](fp_dev *d, bool second, fp_img *img) {
         fp_print_data *print = fpi_print_data_new(d);
         if (second) second_print = print;
         fpi_drvcb_enroll_stage_completed(d, FP_ENROLL_COMPLETE, print, img);
       },
       [&](fp_img **img) { return fp_enroll_finger_img(dev, &print_out, img); },
       FP_ENROLL_COMPLETE},
      {"verify",
       [](fp_dev *d, bool second, fp_img *img) {
         fpi_drvcb_report_verify_result(d, second ? FP_VERIFY_MATCH : FP_VERIFY_RETRY, img);
       },
       [&](fp_img **img) { return fp_verify_finger_img(dev, enrolled, img); }, FP_VERIFY_MATCH},
      {"capture",
       [](fp_dev *d, bool second, fp_img *img) {
         fpi_drvcb_report_capture_result(d, second ? 0 : 1, img);
       },
       [&](fp_img **img) { return fp_dev_img_capture(dev, 0, img); }, 0},
      {"identify",
       [](fp_dev *d, bool second, fp_img *img) {
         fpi_drvcb_report_identify_result(d, second ? FP_VERIFY_MATCH : FP_VERIFY_RETRY,
                                          second ? 2 : 1, img);
       },
       [&](fp_img **img) { return fp_identify_finger_img(dev, nullptr, &offset, img); },
       FP_VERIFY_MATCH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fp_img *second_img = nullptr;
    Driver().QueuePress([&](fp_img_dev *imgdev) {
      c.report(imgdev->dev, false, fpi_img_new(4));
      second_img = fpi_img_new(4);
      c.report(imgdev->dev, true, second_img);
    });
    fp_img *img = nullptr;
    EXPECT_EQ(c.run(&img), c.returned);
    EXPECT_NE(img, nullptr);
    EXPECT_EQ(img, second_img);
    EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
    fp_img_free(img);
  }
  EXPECT_NE(print_out, nullptr);
  EXPECT_EQ(print_out, second_print);
  EXPECT_EQ(offset, 2u);
  fp_print_data_free(print_out);
  fp_print_data_free(enrolled);
}

// The first synchronous open changes the driver record for the whole
// process: an identify stop on any device of that driver, even one opened
// asynchronously afterwards, completes before it returns and leaves the
// imaging device active.
class IdentifyStopPin : public ImagingDeviceTest {
 protected:
  IdentifyStopPin() : ImagingDeviceTest(2) {}
};

TEST_F(IdentifyStopPin, LaterDevicesStopAtOnce) {
  fp_dev *first = fp_dev_open(Discovered(0));
  ASSERT_NE(first, nullptr);
  fp_print_data *enrolled = Enrol(first);
  ASSERT_NE(enrolled, nullptr);
  const int deactivations = Driver().Count("deactivate");
  fp_dev *second = OpenAsync(1);
  ASSERT_NE(second, nullptr);

  Driver().QueueResult(FP_VERIFY_NO_MATCH);
  ASSERT_EQ(fp_async_identify_start(second, nullptr, nullptr, nullptr), 0);
  Drain();
  ASSERT_EQ(second->state, DEV_STATE_IDENTIFY_DONE);
  bool stopped = false;
  auto on_stop = [](fp_dev *, void *data) { *static_cast<bool *>(data) = true; };
  EXPECT_EQ(fp_async_identify_stop(second, on_stop, &stopped), 0);
  EXPECT_EQ(Driver().Count("deactivate"), deactivations);
  // Without the pin the stop is still under way: the blocking verify below
  // would then wait for ever, so end here.
  ASSERT_TRUE(stopped) << "the stop did not complete inside the call";
  ASSERT_EQ(second->state, DEV_STATE_INITIALIZED);
  EXPECT_EQ(ImgDev(second)->action, IMG_ACTION_IDENTIFY) << "the imaging device stays active";

  // The next action starts afresh on the still active imaging device.
  Driver().QueueResult(FP_VERIFY_MATCH);
  EXPECT_EQ(fp_verify_finger_img(second, enrolled, nullptr), FP_VERIFY_MATCH);
  fp_print_data_free(enrolled);
  EXPECT_EQ(Driver().Count("deactivate"), deactivations + 1);
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' allocator keeps no statistics
// The heap checks above count what every call keeps, not a cache that is
// filled once, whenever that comes: as a helper thread's first allocations
// come late on a loaded machine, here at a chosen call.
TEST(HeapGrowthCheck, CountsWhatEveryCallKeepsNotWhatIsKeptOnce) {
  constexpr int kWarm = 10, kRuns = 100;
  constexpr int kCalls = kWarm + framework_test::kHeapGrowthWindows * kRuns;
  struct Case {
    const char *name;
    int once_at;      // the call that keeps 4 KB once (-1: none)
    size_t per_call;  // bytes every call keeps
    bool counted;     // the growth reaches 2 KB
  } cases[] = {
      {"nothing kept", -1, 0, false},
      {"once, at the first measured call", kWarm, 0, false},
      {"once, in the middle of the calls", kWarm + kRuns + kRuns / 2, 0, false},
      {"once, at the last call", kCalls - 1, 0, false},
      {"24 bytes a call", -1, 24, true},
      {"24 bytes a call, and once in the middle", kWarm + kRuns, 24, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<void *> kept;
    kept.reserve(kCalls + 1);
    int call = 0;
    auto step = [&] {
      if (call == c.once_at) kept.push_back(malloc(4096));
      if (c.per_call != 0) kept.push_back(malloc(c.per_call));
      ++call;
    };
    const size_t growth = framework_test::HeapGrowth(kWarm, kRuns, step);
    EXPECT_EQ(call, kCalls);
    EXPECT_EQ(growth >= 2048u, c.counted) << growth;
    for (void *p : kept) free(p);
  }
}
#endif

}  // namespace
