// The imaging-device layer's action cycle with a scripted imaging driver on
// an emulated device: the sensing states asked of the driver, finger reports
// out of turn, re-arming after enrol results and misuse lines.
#include <glib.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/fpi_img.h"
#include "framework/scripted_imaging_driver.h"
#include "support/stderr_capture.h"

namespace {

using framework_test::Driver;
using framework_test::ImagingDeviceTest;
using framework_test::IsBugLine;
using framework_test::LinesStartingWith;
using testing_support::StderrCapture;
using Lines = std::vector<std::string>;

using ImgDevLayer = ImagingDeviceTest;

std::vector<int> g_results;
void OnImg(fp_dev *, int result, fp_img *, void *) { g_results.push_back(result); }
void OnEnroll(fp_dev *, int result, fp_print_data *print, fp_img *, void *) {
  g_results.push_back(result);
  fp_print_data_free(print);
}

void OnIdentify(fp_dev *, int result, size_t offset, fp_img *, void *) {
  g_results.push_back(result);
  g_results.push_back(static_cast<int>(offset));
}

// One press of each action, step by step: the action states, the sensing
// states asked of the driver, the layer's debug lines and the result; a
// reported result is not kept for a later report.
TEST_F(ImgDevLayer, OnePressStepByStep) {
  struct Case {
    int action;
    int result;                // ended by the driver
    std::vector<int> reported;  // to the application
  } cases[] = {
      {IMG_ACTION_VERIFY, FP_VERIFY_MATCH, {FP_VERIFY_MATCH}},
      {IMG_ACTION_IDENTIFY, FP_VERIFY_MATCH, {FP_VERIFY_MATCH, 0}},
      {IMG_ACTION_CAPTURE, -5, {-5}},
  };
  StderrCapture open_err;
  fp_dev *dev = OpenAsync();
  EXPECT_EQ(LinesStartingWith(open_err.Lines(), "fp:debug [fpi_imgdev"),
            Lines{"fp:debug [fpi_imgdev_open_complete] status 0"});
  fp_img_dev *imgdev = ImgDev(dev);
  EXPECT_EQ(imgdev->dev, dev);
  EXPECT_EQ(imgdev->usb_handle, dev->usb_handle);
  EXPECT_NE(imgdev->usb_handle, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action);
    Driver().events.clear();
    g_results.clear();
    Driver().QueueResult(c.result);
    const std::string action = std::to_string(c.action);
    StderrCapture start_err;
    switch (c.action) {
      case IMG_ACTION_VERIFY:
        ASSERT_EQ(fp_async_verify_start(dev, nullptr, OnImg, nullptr), 0);
        break;
      case IMG_ACTION_IDENTIFY:
        ASSERT_EQ(fp_async_identify_start(dev, nullptr, OnIdentify, nullptr), 0);
        break;
      default:
        ASSERT_EQ(fp_async_capture_start(dev, 0, OnImg, nullptr), 0);
        break;
    }
    EXPECT_EQ(imgdev->action, c.action);
    EXPECT_EQ(LinesStartingWith(start_err.Lines(), "fp:"),
              Lines{"fp:debug [generic_acquire_start] action " + action});
    struct Expect {
      int action_state;
      Lines events;
      std::string line;  // the layer's line of the step that follows
    } steps[] = {
        {IMG_ACQUIRE_STATE_ACTIVATING, {"activate 1"}, "[fpi_imgdev_activate_complete] status 0"},
        {IMG_ACQUIRE_STATE_AWAIT_FINGER_ON,
         {"activate 1", "state 1"},
         "[fpi_imgdev_report_finger_status] finger on sensor"},
        {IMG_ACQUIRE_STATE_AWAIT_IMAGE,
         {"activate 1", "state 1", "state 2"},
         "[fpi_imgdev_end_action] result " + std::to_string(c.result)},
        {IMG_ACQUIRE_STATE_AWAIT_FINGER_OFF,
         {"activate 1", "state 1", "state 2", "state 3"},
         "[fpi_imgdev_report_finger_status] finger removed"},
    };
    for (const Expect &e : steps) {
      SCOPED_TRACE(e.action_state);
      EXPECT_EQ(imgdev->action_state, e.action_state);
      EXPECT_EQ(Driver().events, e.events);
      EXPECT_TRUE(g_results.empty());
      StderrCapture err;
      Step();
      EXPECT_EQ(LinesStartingWith(err.Lines(), "fp:"), Lines{"fp:debug " + e.line});
    }
    EXPECT_EQ(g_results, c.reported);
    EXPECT_EQ(imgdev->action_result, 0);
    EXPECT_EQ(Driver().Pending(), 0u) << "the action waits for no further finger";

    switch (c.action) {
      case IMG_ACTION_VERIFY:
        ASSERT_EQ(fp_async_verify_stop(dev, nullptr, nullptr), 0);
        break;
      case IMG_ACTION_IDENTIFY:
        ASSERT_EQ(fp_async_identify_stop(dev, nullptr, nullptr), 0);
        break;
      default:
        ASSERT_EQ(fp_async_capture_stop(dev, nullptr, nullptr), 0);
        break;
    }
    EXPECT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_DEACTIVATING);
    Step();
    EXPECT_EQ(imgdev->action, IMG_ACTION_NONE);
    EXPECT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_NONE);
    EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  }
}

TEST_F(ImgDevLayer, FingerReportsOutOfTurnAreIgnored) {
  fp_dev *dev = OpenAsync();
  fp_img_dev *imgdev = ImgDev(dev);
  g_results.clear();
  ASSERT_EQ(fp_async_capture_start(dev, 0, OnImg, nullptr), 0);
  struct Case {
    int action_state;
    bool present;
  } cases[] = {
      {IMG_ACQUIRE_STATE_ACTIVATING, true},        {IMG_ACQUIRE_STATE_ACTIVATING, false},
      {IMG_ACQUIRE_STATE_AWAIT_FINGER_ON, false},  {IMG_ACQUIRE_STATE_AWAIT_IMAGE, true},
      {IMG_ACQUIRE_STATE_AWAIT_IMAGE, false},      {IMG_ACQUIRE_STATE_AWAIT_FINGER_OFF, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.action_state << " " << c.present);
    imgdev->action_state = c.action_state;
    imgdev->action_result = 1;
    Driver().events.clear();
    StderrCapture err;
    fpi_imgdev_report_finger_status(imgdev, c.present);
    EXPECT_EQ(err.Lines(),
              (Lines{std::string("fp:debug [fpi_imgdev_report_finger_status] ") +
                         (c.present ? "finger on sensor" : "finger removed"),
                     "fp:debug [fpi_imgdev_report_finger_status] ignoring status report"}));
    EXPECT_EQ(imgdev->action_state, c.action_state);
    EXPECT_TRUE(Driver().events.empty());
  }
  EXPECT_TRUE(g_results.empty());
}

// After an enrol stage result reported at finger removal, the layer waits
// for the next finger only for a pass or a retry.
TEST_F(ImgDevLayer, EnrollRearmsAfterPassAndRetries) {
  struct Case {
    int result;
    bool rearmed;
  } cases[] = {{FP_ENROLL_PASS, true},  {FP_ENROLL_RETRY, true}, {103, true},
               {FP_ENROLL_FAIL, false}, {0, false},              {-22, false}};
  fp_dev *dev = OpenAsync();
  fp_img_dev *imgdev = ImgDev(dev);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    g_results.clear();
    Driver().QueueResult(c.result);
    ASSERT_EQ(fp_async_enroll_start(dev, OnEnroll, nullptr), 0);
    StderrCapture err;
    Drain();
    EXPECT_EQ(g_results, std::vector<int>{c.result});
    Lines lines = err.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "fp:debug [ReportResult] reporting enroll result"),
              1);
    Driver().events.clear();
    EXPECT_EQ(Driver().Pending(), 0u);
    // A queued press shows whether the layer waits for a finger again.
    Driver().QueueResult(FP_ENROLL_PASS);
    EXPECT_EQ(Driver().Pending(), c.rearmed ? 1u : 0u);
    EXPECT_EQ(imgdev->action_state, c.rearmed ? IMG_ACQUIRE_STATE_AWAIT_FINGER_ON
                                              : IMG_ACQUIRE_STATE_AWAIT_FINGER_OFF);
    Driver().presses.clear();
    ASSERT_EQ(fp_async_enroll_stop(dev, nullptr, nullptr), 0);
    Drain();
  }
}

// A stop from within the result's callback is not undone by re-arming.
TEST_F(ImgDevLayer, EnrollStoppedFromItsCallbackStaysStopped) {
  fp_dev *dev = OpenAsync();
  Driver().QueueResult(FP_ENROLL_PASS);
  Driver().QueueResult(FP_ENROLL_PASS);
  int stops = 0;
  auto on_enroll = [](fp_dev *d, int, fp_print_data *, fp_img *, void *data) {
    ASSERT_EQ(fp_async_enroll_stop(d, [](fp_dev *, void *n) { ++*static_cast<int *>(n); }, data),
              0);
  };
  ASSERT_EQ(fp_async_enroll_start(dev, on_enroll, &stops), 0);
  Drain();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Driver().presses.size(), 1u) << "no second press was taken";
  EXPECT_EQ(ImgDev(dev)->action_state, IMG_ACQUIRE_STATE_NONE);
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
}

TEST_F(ImgDevLayer, DriverWithoutChangeState) {
  Driver().record.change_state = nullptr;
  fp_dev *dev = OpenAsync();
  fp_img_dev *imgdev = ImgDev(dev);
  g_results.clear();
  ASSERT_EQ(fp_async_identify_start(dev, nullptr,
                                    [](fp_dev *, int r, size_t offset, fp_img *, void *) {
                                      g_results.push_back(r);
                                      g_results.push_back(static_cast<int>(offset));
                                    },
                                    nullptr),
            0);
  Step();
  EXPECT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_AWAIT_FINGER_ON);
  fpi_imgdev_report_finger_status(imgdev, true);
  EXPECT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_AWAIT_IMAGE);
  imgdev->identify_match_offset = 3;
  fpi_imgdev_end_action(imgdev, FP_VERIFY_MATCH);
  EXPECT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_AWAIT_FINGER_OFF);
  fpi_imgdev_report_finger_status(imgdev, false);
  EXPECT_EQ(g_results, (std::vector<int>{1, 3}));
  ASSERT_EQ(fp_async_identify_stop(dev, nullptr, nullptr), 0);
  EXPECT_EQ(imgdev->identify_match_offset, 0u);
  Step();
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  EXPECT_EQ(Driver().events, (Lines{"open 90", "activate 1", "deactivate"}));
}

// An imaging driver may leave out its open, activate and close slots. The
// open and the close then complete inside the calls, the device enrols with
// five presses, and a start asks nothing of the driver: the action goes on
// once the driver reports the activation.
TEST_F(ImgDevLayer, DriverWithoutOpenActivateOrClose) {
  Driver().record.open = nullptr;
  Driver().record.activate = nullptr;
  Driver().record.close = nullptr;
  Driver().nr_enroll_stages = 3;  // what the scripted open would have set
  fp_dev *dev = OpenAsync();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(fp_dev_get_nr_enroll_stages(dev), 5);
  fp_img_dev *imgdev = ImgDev(dev);
  ASSERT_NE(imgdev, nullptr);

  ASSERT_EQ(fp_async_capture_start(dev, 0, OnImg, nullptr), 0);
  EXPECT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_ACTIVATING);
  EXPECT_EQ(Driver().Pending(), 0u);
  fpi_imgdev_activate_complete(imgdev, 0);
  EXPECT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_AWAIT_FINGER_ON);
  ASSERT_EQ(fp_async_capture_stop(dev, nullptr, nullptr), 0);
  Drain();
  EXPECT_EQ(imgdev->action, IMG_ACTION_NONE);
  EXPECT_EQ(Driver().events, (Lines{"state 1", "deactivate"}));

  // The close callback sees a device that no longer has its imaging device.
  struct Closed {
    int calls = 0;
    int width = 0;
  } closed;
  Driver().record.img_width = 160;
  StderrCapture close_err;
  fp_async_dev_close(
      dev,
      [](fp_dev *d, void *data) {
        auto *c = static_cast<Closed *>(data);
        ++c->calls;
        c->width = fp_dev_get_img_width(d);
      },
      &closed);
  EXPECT_EQ(closed.calls, 1);
  EXPECT_EQ(closed.width, -1);
  EXPECT_EQ(LinesStartingWith(close_err.Lines(), "fp:debug [fpi_imgdev"),
            Lines{"fp:debug [fpi_imgdev_close_complete] "});
  EXPECT_EQ(fpi_opened_dev_count(), 0u);
}

TEST_F(ImgDevLayer, MisuseAndUnhandledActions) {
  fp_dev *dev = OpenAsync();
  fp_img_dev *imgdev = ImgDev(dev);
  {
    StderrCapture err;
    fpi_imgdev_activate_complete(imgdev, 0);
    fpi_imgdev_deactivate_complete(imgdev);
    EXPECT_EQ(err.Lines(), (Lines{"fp:debug [fpi_imgdev_activate_complete] status 0",
                                  "fp:error [fpi_imgdev_activate_complete] unhandled action 0",
                                  "fp:debug [fpi_imgdev_deactivate_complete] ",
                                  "fp:error [fpi_imgdev_deactivate_complete] unhandled action 0"}));
    EXPECT_TRUE(Driver().events.size() == 1) << "no state asked of the driver";
  }
  {
    // A result a driver ends with no action running waits for the finger to
    // leave like any other, and then is only logged.
    StderrCapture err;
    fpi_imgdev_end_action(imgdev, FP_VERIFY_MATCH);
    Drain();
    EXPECT_EQ(err.Lines(), (Lines{"fp:debug [fpi_imgdev_end_action] result 1",
                                  "fp:debug [fpi_imgdev_report_finger_status] finger removed",
                                  "fp:error [ReportResult] unhandled action 0"}));
    EXPECT_EQ(Driver().events, (Lines{"open 90", "state 3"}));
    EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  }
  ASSERT_EQ(fp_async_enroll_start(dev, nullptr, nullptr), 0);
  Step();
  {
    StderrCapture err;
    fpi_imgdev_session_error(imgdev, 0);
    Lines lines = err.Lines();
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "fp:debug [fpi_imgdev_session_error] error 0");
    EXPECT_TRUE(IsBugLine(lines[1], "fp:error [fpi_imgdev_session_error] ", "fp_imgdev.cpp"))
        << lines[1];
  }
  ASSERT_EQ(fp_async_enroll_stop(dev, nullptr, nullptr), 0);
  Drain();
  ASSERT_EQ(dev->state, DEV_STATE_INITIALIZED);
  // Stopping another action than the running one: both layers log the
  // misuse and the stop still runs.
  struct Case {
    const char *stop;
    int running_state;  // the state the application's stop expects
    int (*start)(fp_dev *);
    int (*stop_fn)(fp_dev *);
  } cases[] = {
      {"img_dev_enroll_stop", DEV_STATE_ENROLLING,
       [](fp_dev *d) { return fp_async_verify_start(d, nullptr, nullptr, nullptr); },
       [](fp_dev *d) { return fp_async_enroll_stop(d, nullptr, nullptr); }},
      {"img_dev_verify_stop", DEV_STATE_VERIFYING,
       [](fp_dev *d) { return fp_async_enroll_start(d, nullptr, nullptr); },
       [](fp_dev *d) { return fp_async_verify_stop(d, nullptr, nullptr); }},
      {"img_dev_identify_stop", DEV_STATE_IDENTIFYING,
       [](fp_dev *d) { return fp_async_enroll_start(d, nullptr, nullptr); },
       [](fp_dev *d) { return fp_async_identify_stop(d, nullptr, nullptr); }},
      {"img_dev_capture_stop", DEV_STATE_CAPTURING,
       [](fp_dev *d) { return fp_async_enroll_start(d, nullptr, nullptr); },
       [](fp_dev *d) { return fp_async_capture_stop(d, nullptr, nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stop);
    ASSERT_EQ(c.start(dev), 0);
    Drain();
    StderrCapture err;
    dev->state = c.running_state;
    ASSERT_EQ(c.stop_fn(dev), 0);
    Lines lines = err.Lines();
    const std::string head = std::string("fp:error [") + c.stop + "] ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string &l) { return IsBugLine(l, head, "fp_imgdev.cpp"); }),
              1)
        << testing::PrintToString(lines);
    EXPECT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_DEACTIVATING);
    Drain();
    EXPECT_EQ(imgdev->action, IMG_ACTION_NONE);
    dev->state = DEV_STATE_INITIALIZED;
  }
}

// Heap in use, mapped blocks included (the sanitizer build's allocator is
// not seen here; its leak check stands in).
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

constexpr size_t kMiB = size_t{1} << 20;

// A print of one item of `size` bytes.
fp_print_data *PrintOfSize(fp_dev *dev, size_t size) {
  fp_print_data *print = fpi_print_data_new(dev);
  print->prints = g_slist_prepend(print->prints, fpi_print_data_item_new(size));
  return print;
}

// Prints and images the imaging device holds, 3 MiB here, are given back
// when the action stops and when the device closes, however the action got
// them.
TEST_F(ImgDevLayer, StopAndCloseReleaseWhatTheImagingDeviceHolds) {
  fp_dev *dev = OpenAsync();
  fp_img_dev *imgdev = ImgDev(dev);
  const size_t before = HeapInUse();
  // An enrolment stopped between its decided press and the finger leaving.
  Driver().QueuePress([dev](fp_img_dev *d) {
    d->enroll_data = PrintOfSize(dev, kMiB);
    d->acquire_data = PrintOfSize(dev, kMiB);
    d->acquire_img = fpi_img_new(kMiB);
    fpi_imgdev_end_action(d, FP_ENROLL_PASS);
  });
  ASSERT_EQ(fp_async_enroll_start(dev, OnEnroll, nullptr), 0);
  for (int i = 0; i < 4 && imgdev->action_state != IMG_ACQUIRE_STATE_AWAIT_FINGER_OFF; ++i) Step();
  ASSERT_EQ(imgdev->action_state, IMG_ACQUIRE_STATE_AWAIT_FINGER_OFF);
  ASSERT_NE(imgdev->acquire_img, nullptr);
  ASSERT_EQ(fp_async_enroll_stop(dev, nullptr, nullptr), 0);
  Drain();
  ASSERT_EQ(imgdev->action, IMG_ACTION_NONE);
  EXPECT_LT(HeapInUse() - std::min(HeapInUse(), before), kMiB / 2) << "given back at the stop";

  // A device closed while its imaging device holds them.
  imgdev->enroll_data = PrintOfSize(dev, kMiB);
  imgdev->acquire_data = PrintOfSize(dev, kMiB);
  imgdev->acquire_img = fpi_img_new(kMiB);
  fp_dev_close(dev);
  EXPECT_EQ(fpi_opened_dev_count(), 0u);
  EXPECT_LT(HeapInUse() - std::min(HeapInUse(), before), kMiB / 2) << "given back at the close";
}

// An enrolment stopped after two of its five samples gives its samples back;
// the next enrolment collects only its own five.
TEST_F(ImgDevLayer, AStoppedEnrolmentLeavesNoSamplesToTheNext) {
  fp_dev *dev = OpenAsync();
  Driver().QueueSample(1);
  Driver().QueueSample(2);
  g_results.clear();
  ASSERT_EQ(fp_async_enroll_start(dev, OnEnroll, nullptr), 0);
  Drain();
  ASSERT_EQ(g_results, (std::vector<int>{FP_ENROLL_PASS, FP_ENROLL_PASS}));
  ASSERT_EQ(fp_async_enroll_stop(dev, nullptr, nullptr), 0);
  Drain();
  EXPECT_EQ(ImgDev(dev)->enroll_data, nullptr);

  fp_print_data *print = framework_test::EnrolFivePresses(
      dev, [](int i) { Driver().QueueSample(static_cast<unsigned char>(11 + i)); });
  ASSERT_NE(print, nullptr);
  std::vector<int> fills;
  for (GSList *l = print->prints; l != nullptr; l = l->next) {
    fills.push_back(static_cast<fp_print_data_item *>(l->data)->data[0]);
  }
  EXPECT_EQ(fills, (std::vector<int>{15, 14, 13, 12, 11}));
  fp_print_data_free(print);
}

TEST_F(ImgDevLayer, ImageGeometryOfTheDriver) {
  struct Case {
    int width, height, want_width, want_height;
  } cases[] = {{100, -1, 100, 0}, {-1, -1, 0, 0}, {160, 160, 160, 160}};
  fp_dev *dev = OpenAsync();
  for (const Case &c : cases) {
    Driver().record.img_width = c.width;
    Driver().record.img_height = c.height;
    EXPECT_EQ(img_dev_get_width(ImgDev(dev)), c.want_width);
    EXPECT_EQ(img_dev_get_height(ImgDev(dev)), c.want_height);
  }
}

}  // namespace
