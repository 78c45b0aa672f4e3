// Asynchronous operations on emulated devices of a scripted imaging driver:
// the device state table, started statuses, results without a callback,
// stops, the forced end and the ATC switch of the main driver.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bq_util.h"
#include "framework/capture_flags.h"
#include "framework/quorvanta_ctx.h"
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

// The four asynchronous actions. Start, Stop, Name, ReportResult and ReportStopped each switch
// over them. StopsUnhookTheirCallbacks indexes its refused-stop messages by the enumerator's
// integer value, so the order enroll, verify, identify, capture must stay.
enum class Op { kEnroll, kVerify, kIdentify, kCapture };

// Gives the action's word as it appears in the library's function names. Tests build expected log
// heads from it, such as "async:error [fp_async_verify_stop] ". A value outside the four
// enumerators falls out of the switch and yields an empty string.
const char *Name(Op op) {
  switch (op) {
    case Op::kEnroll:
      return "enroll";
    case Op::kVerify:
      return "verify";
    case Op::kIdentify:
      return "identify";
    case Op::kCapture:
      return "capture";
  }
  return "";
}

// What the application's callbacks received.
struct Received {
  // Every result the action callback received, in arrival order. Tests compare the whole vector,
  // so a missing or repeated report shows up as a wrong length.
  std::vector<int> results;
  // Counts stop and close callbacks. Expecting exactly one catches both a completion that never
  // came and one that came twice.
  int stops = 0;
  // Device state seen inside the last stop callback. It stays -1 until one runs, which shows
  // whether the state was already reset when the application was told.
  int state_at_stop = -1;
};

// Records the stage result. The scripted reports these tests route here carry no print or image,
// so receiving either fails the test.
void OnEnroll(fp_dev *, int result, fp_print_data *print, fp_img *img, void *data) {
  static_cast<Received *>(data)->results.push_back(result);
  EXPECT_EQ(print, nullptr);
  EXPECT_EQ(img, nullptr);
}
// Shared by verify and capture, whose callbacks have the same signature.
void OnImg(fp_dev *, int result, fp_img *img, void *data) {
  static_cast<Received *>(data)->results.push_back(result);
  EXPECT_EQ(img, nullptr);
}
// Identify results here always come from the scripted driver with offset 0 and no image.
void OnIdentify(fp_dev *, int result, size_t offset, fp_img *img, void *data) {
  static_cast<Received *>(data)->results.push_back(result);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(img, nullptr);
}
// Serves both the action stop callbacks and the close callback. It counts the call and snapshots
// dev->state at that moment.
void OnStop(fp_dev *dev, void *data) {
  auto *r = static_cast<Received *>(data);
  ++r->stops;
  r->state_at_stop = dev->state;
}

// With r given, passes the matching recorder; with r null, passes no callback, so tests can follow
// the path where results have nowhere to go. Verify and identify get no print or gallery, and
// capture is started with 0 for its unconditional flag. The library's return value is handed back
// unchanged.
int Start(fp_dev *dev, Op op, Received *r) {
  switch (op) {
    case Op::kEnroll:
      return fp_async_enroll_start(dev, r ? OnEnroll : nullptr, r);
    case Op::kVerify:
      return fp_async_verify_start(dev, nullptr, r ? OnImg : nullptr, r);
    case Op::kIdentify:
      return fp_async_identify_start(dev, nullptr, r ? OnIdentify : nullptr, r);
    case Op::kCapture:
      return fp_async_capture_start(dev, 0, r ? OnImg : nullptr, r);
  }
  return 0;
}

// Mirrors Start. A null r sends a null stop callback, so the stop completes without telling the
// application.
int Stop(fp_dev *dev, Op op, Received *r) {
  switch (op) {
    case Op::kEnroll:
      return fp_async_enroll_stop(dev, r ? OnStop : nullptr, r);
    case Op::kVerify:
      return fp_async_verify_stop(dev, r ? OnStop : nullptr, r);
    case Op::kIdentify:
      return fp_async_identify_stop(dev, r ? OnStop : nullptr, r);
    case Op::kCapture:
      return fp_async_capture_stop(dev, r ? OnStop : nullptr, r);
  }
  return 0;
}

using AsyncOps = ImagingDeviceTest;

// USB device nodes the process holds open.
size_t OpenUsbNodes() {
  // Counts this process's descriptors whose link target contains "/dev/bus/usb/". The error_code
  // overload returns an empty path for a descriptor it cannot read, so such an entry is simply not
  // counted instead of throwing. Comparing counts before and after a call shows whether the call
  // claimed or released a USB node.
  size_t n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string().find("/dev/bus/usb/") !=
        std::string::npos) {
      ++n;
    }
  }
  return n;
}

// The open is split in two. The call itself claims the USB node; the device enters the opened list
// and reaches the callback only after one Step. The close drops the device from the list at once
// and calls back after another Step.
TEST_F(AsyncOps, OpenAndCloseStates) {
  struct Seen {
    fp_dev *dev = nullptr;
    int status = 1;
    int state = -1;
    size_t listed = 99;
  } seen;
  // A lambda without captures converts to the plain function pointer the API takes. It copies
  // fpi_opened_dev_count() at callback time, which shows that the device was listed before the
  // callback ran.
  auto on_open = [](fp_dev *dev, int status, void *data) {
    auto *s = static_cast<Seen *>(data);
    *s = {dev, status, dev->state, fpi_opened_dev_count()};
  };
  // Capture starts before the open, so the exact four "async:" lines checked at the end cover the
  // whole open and close.
  StderrCapture err;
  const size_t nodes = OpenUsbNodes();
  ASSERT_EQ(fp_async_dev_open(Discovered(), on_open, &seen), 0);
  EXPECT_EQ(OpenUsbNodes(), nodes + 1) << "the open holds the device's node";
  ASSERT_EQ(seen.dev, nullptr) << "the open completes later";
  ASSERT_EQ(fpi_opened_dev_count(), 0u);
  Step();
  ASSERT_NE(seen.dev, nullptr);
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(seen.state, DEV_STATE_INITIALIZED);
  EXPECT_EQ(seen.listed, 1u) << "listed before the callback runs";
  EXPECT_EQ(Driver().events, (Lines{"open 90"})) << "the id row's driver data";
  EXPECT_EQ(seen.dev->nr_enroll_stages, 5);
  EXPECT_EQ(seen.dev->enroll_stage, -1);

  fp_dev *dev = seen.dev;
  Received closed;
  fp_async_dev_close(dev, OnStop, &closed);
  // The close marks the device as deinitializing and unlists it synchronously, while its callback
  // still waits for the driver's completion.
  EXPECT_EQ(dev->state, DEV_STATE_DEINITIALIZING);
  EXPECT_EQ(fpi_opened_dev_count(), 0u);
  Step();
  EXPECT_EQ(closed.stops, 1);
  EXPECT_EQ(closed.state_at_stop, DEV_STATE_DEINITIALIZED);
  EXPECT_EQ(OpenUsbNodes(), nodes) << "the close releases the device's node";
  EXPECT_EQ(LinesStartingWith(err.Lines(), "async:"),
            (Lines{"async:debug [fp_async_dev_open] ",
                   "async:debug [fpi_drvcb_open_complete] status 0",
                   "async:debug [fp_async_dev_close] ",
                   "async:debug [fpi_drvcb_close_complete] "}));
}

TEST_F(AsyncOps, FailedOpens) {
  // Reported failure: error state, still listed so that it can be closed.
  Driver().open_status = -5;
  int status = 0;
  // Asserting inside the callback checks the state at the moment the application is told of the
  // failure, not afterwards.
  auto on_open = [](fp_dev *dev, int st, void *data) {
    *static_cast<int *>(data) = st;
    EXPECT_EQ(dev->state, DEV_STATE_ERROR);
  };
  ASSERT_EQ(fp_async_dev_open(Discovered(), on_open, &status), 0);
  Step();
  EXPECT_EQ(status, -5);
  // The failed device stays listed, so the count is 1. The second, refused open below must not
  // change it.
  EXPECT_EQ(fpi_opened_dev_count(), 1u);

  // Refused at once: returned, nothing listed, nothing pending.
  Driver().open_return = -19;
  StderrCapture err;
  const size_t nodes = OpenUsbNodes();
  // An open the driver refuses synchronously returns the driver's code itself, here -19. It closes
  // the USB node again and queues nothing for a later Step.
  EXPECT_EQ(fp_async_dev_open(Discovered(), on_open, &status), -19);
  EXPECT_EQ(OpenUsbNodes(), nodes) << "the USB device is closed again";
  EXPECT_EQ(fpi_opened_dev_count(), 1u);
  EXPECT_EQ(Driver().Pending(), 0u);
  EXPECT_EQ(LinesStartingWith(err.Lines(), "async:error"),
            (Lines{"async:error [fp_async_dev_open] device initialisation failed, driver=scripted"}));
}

TEST_F(AsyncOps, UsbOpenFailureAllocatesNothing) {
  // With the emulated device unplugged, usb_open fails before any driver call. That is why a null
  // open callback is acceptable and why Driver().events stays empty.
  bed_.Unplug(*emulated_[0]);
  StderrCapture err;
  // The negative return is embedded in the expected log line below, so the test needs no fixed
  // error number.
  int r = fp_async_dev_open(Discovered(), nullptr, nullptr);
  EXPECT_LT(r, 0);
  EXPECT_EQ(Driver().events, Lines{});
  EXPECT_EQ(LinesStartingWith(err.Lines(), "async:error"),
            (Lines{"async:error [fp_async_dev_open] usb_open failed, error " + std::to_string(r)}));
}

TEST_F(AsyncOps, ClosingADeviceNotListed) {
  // Removing the device from the list first makes the close find it missing.
  fp_dev *dev = OpenAsync();
  ASSERT_TRUE(fpi_opened_dev_remove(dev));
  StderrCapture err;
  fp_async_dev_close(dev, nullptr, nullptr);
  Drain();
  // Big enough for the fixed text and one pointer in %p form. The pointer is formatted the same
  // way the log line formats it, so the two strings can be compared exactly.
  char want[64];
  snprintf(want, sizeof want, "device %p not in opened list!", static_cast<void *>(dev));
  EXPECT_EQ(LinesStartingWith(err.Lines(), "async:error"),
            (Lines{std::string("async:error [fp_async_dev_close] ") + want}));
}

// One action through start, started, one result, stop and stopped.
struct StateRow {
  Op op;
  int activate_status;  // reported by the driver's activation
  int result;           // of the one press, when the action started
  // Raw state numbers compared directly with dev->state. The rows use 6 to 8 for enroll, 9 to 12
  // for verify, 13 to 16 for identify and 17 to 20 for capture. They use 1 where a nonzero
  // activation status leaves the state that PositiveStartedStatusIsAdjusted checks by name as
  // DEV_STATE_ERROR.
  int after_start, after_started, after_result, after_stop;
  std::vector<int> reported;  // what the action's callback received
  // True only for identify rows whose activation reported a nonzero status.
  bool bug_at_stop;           // the stop finds an unexpected state
};

class StateTable : public ImagingDeviceTest, public testing::WithParamInterface<StateRow> {};

// Each row walks one action: start, one Step for the activation, a Drain for the queued press,
// then a stop and a Drain for the driver's deactivation. The state is checked after each step.
TEST_P(StateTable, Transitions) {
  const StateRow &row = GetParam();
  fp_dev *dev = OpenAsync();
  ASSERT_NE(dev, nullptr);
  // Both settings must be in place before the start, because the activation and the press read
  // them while the queue runs.
  Driver().activate_status = row.activate_status;
  Driver().QueueResult(row.result);

  Received got;
  ASSERT_EQ(Start(dev, row.op, &got), 0);
  EXPECT_EQ(dev->state, row.after_start);
  Step();  // activation completes
  EXPECT_EQ(dev->state, row.after_started);
  Drain();  // the press, when the action runs
  EXPECT_EQ(dev->state, row.after_result);
  EXPECT_EQ(got.results, row.reported);

  // Capturing only from the stop onward limits the BUG-line count to what the stop and its
  // completion logged.
  StderrCapture err;
  ASSERT_EQ(Stop(dev, row.op, &got), 0);
  EXPECT_EQ(dev->state, row.after_stop);
  EXPECT_EQ(got.stops, 0) << "the stop completes when the driver has deactivated";
  Drain();
  EXPECT_EQ(got.stops, 1);
  EXPECT_EQ(got.state_at_stop, DEV_STATE_INITIALIZED);
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  EXPECT_EQ(ImgDev(dev)->action, IMG_ACTION_NONE);
  EXPECT_EQ(ImgDev(dev)->action_state, IMG_ACQUIRE_STATE_NONE);

  // IsBugLine keeps only BUG lines from fp_async.cpp under this stop's head, so other diagnostics
  // do not affect the count.
  std::string head = std::string("async:error [fp_async_") + Name(row.op) + "_stop] ";
  Lines bugs;
  for (const std::string &line : err.Lines()) {
    if (IsBugLine(line, head, "fp_async.cpp")) bugs.push_back(line);
  }
  EXPECT_EQ(bugs.size(), row.bug_at_stop ? 1u : 0u) << testing::PrintToString(err.Lines());
}

// A final result moves the state one step on, for example verify 10 to 11 on a match. A retry
// stays put (verify retry remains 10, capture result 1 remains 18). Positive activation statuses
// reach the callback negated (5 gives -5, 1 gives -1); the negative -71 passes through as is.
INSTANTIATE_TEST_SUITE_P(
    Async, StateTable,
    testing::Values(
        StateRow{Op::kEnroll, 0, FP_ENROLL_PASS, 6, 7, 7, 8, {FP_ENROLL_PASS}, false},
        StateRow{Op::kEnroll, 0, FP_ENROLL_FAIL, 6, 7, 7, 8, {FP_ENROLL_FAIL}, false},
        StateRow{Op::kEnroll, 5, 0, 6, 1, 1, 8, {-5}, false},
        StateRow{Op::kEnroll, -71, 0, 6, 1, 1, 8, {-71}, false},
        StateRow{Op::kEnroll, 1, 0, 6, 1, 1, 8, {-1}, false},
        StateRow{Op::kVerify, 0, FP_VERIFY_MATCH, 9, 10, 11, 12, {1}, false},
        StateRow{Op::kVerify, 0, FP_VERIFY_NO_MATCH, 9, 10, 11, 12, {0}, false},
        StateRow{Op::kVerify, 0, FP_VERIFY_RETRY, 9, 10, 10, 12, {100}, false},
        StateRow{Op::kVerify, 0, -22, 9, 10, 11, 12, {-22}, false},
        StateRow{Op::kVerify, 5, 0, 9, 1, 1, 12, {-5}, false},
        StateRow{Op::kVerify, 1, 0, 9, 1, 1, 12, {-1}, false},
        StateRow{Op::kIdentify, 0, FP_VERIFY_NO_MATCH, 13, 14, 15, 16, {0}, false},
        StateRow{Op::kIdentify, 0, FP_VERIFY_RETRY_CENTER_FINGER, 13, 14, 14, 16, {102}, false},
        StateRow{Op::kIdentify, 5, 0, 13, 1, 1, 16, {-5}, true},
        StateRow{Op::kIdentify, 1, 0, 13, 1, 1, 16, {-1}, true},
        StateRow{Op::kCapture, 0, 0, 17, 18, 19, 20, {0}, false},
        StateRow{Op::kCapture, 0, 1, 17, 18, 18, 20, {1}, false},
        StateRow{Op::kCapture, 5, 0, 17, 1, 1, 20, {-5}, false},
        StateRow{Op::kCapture, 1, 0, 17, 1, 1, 20, {-1}, false}),
    [](const testing::TestParamInfo<StateRow> &info) {
      // Builds names such as "verifyStatus0Resultm22_8" for the verify row with result -22. abs()
      // drops the activation sign, and each '-' of a negative result becomes 'm', because test
      // names may hold only letters, digits and underscores. The index suffix keeps rows with
      // equal values apart.
      std::string n = std::string(Name(info.param.op)) + "Status" +
                      std::to_string(std::abs(info.param.activate_status)) + "Result" +
                      std::to_string(info.param.result);
      for (char &c : n) {
        if (c == '-') c = 'm';
      }
      return n + "_" + std::to_string(info.index);
    });

// Every operation and completion of an action logs at debug level under its
// own name: an empty line, or the status or result it carries.
TEST_F(AsyncOps, EachStepLogsUnderItsOwnName) {
  struct Case {
    Op op;
    int result;
    Lines lines;
  } cases[] = {
      {Op::kEnroll, FP_ENROLL_PASS,
       {"async:debug [fp_async_enroll_start] starting enrollment",
        "async:debug [fpi_drvcb_enroll_started] status 0",
        "async:debug [fpi_drvcb_enroll_stage_completed] result 3",
        "async:debug [fp_async_enroll_stop] ", "async:debug [fpi_drvcb_enroll_stopped] "}},
      {Op::kVerify, FP_VERIFY_MATCH,
       {"async:debug [fp_async_verify_start] ", "async:debug [fpi_drvcb_verify_started] status 0",
        "async:debug [fpi_drvcb_report_verify_result] result 1",
        "async:debug [fp_async_verify_stop] ", "async:debug [fpi_drvcb_verify_stopped] "}},
      {Op::kIdentify, FP_VERIFY_RETRY,
       {"async:debug [fp_async_identify_start] ",
        "async:debug [fpi_drvcb_identify_started] status 0",
        "async:debug [fpi_drvcb_report_identify_result] result 100",
        "async:debug [fp_async_identify_stop] ", "async:debug [fpi_drvcb_identify_stopped] "}},
      {Op::kCapture, 1,
       {"async:debug [fp_async_capture_start] ", "async:debug [fpi_drvcb_capture_started] status 0",
        "async:debug [fpi_drvcb_report_capture_result] result 1",
        "async:debug [fp_async_capture_stop] ", "async:debug [fpi_drvcb_capture_stopped] "}},
  };
  // One device serves all four cases. Each round stops and drains before the next, so every start
  // finds the device idle.
  fp_dev *dev = OpenAsync();
  for (const Case &c : cases) {
    SCOPED_TRACE(Name(c.op));
    Driver().QueueResult(c.result);
    Received got;
    // A fresh capture per round makes each expected list hold only that action's five lines:
    // start, started, result, stop and stopped.
    StderrCapture err;
    ASSERT_EQ(Start(dev, c.op, &got), 0);
    Drain();
    EXPECT_EQ(got.results, std::vector<int>{c.result});
    ASSERT_EQ(Stop(dev, c.op, &got), 0);
    Drain();
    EXPECT_EQ(got.stops, 1);
    EXPECT_EQ(LinesStartingWith(err.Lines(), "async:"), c.lines);
  }
}

TEST_F(AsyncOps, PositiveStartedStatusIsAdjusted) {
  fp_dev *dev = OpenAsync();
  // Set once, the status applies to every activation in the loop.
  Driver().activate_status = 5;
  for (Op op : {Op::kEnroll, Op::kVerify, Op::kIdentify, Op::kCapture}) {
    SCOPED_TRACE(Name(op));
    Received got;
    ASSERT_EQ(Start(dev, op, &got), 0);
    StderrCapture err;
    // The status 5 is logged as received and then as adjusted to -5. The callback gets -5 and the
    // device enters the error state.
    Step();
    EXPECT_EQ(got.results, std::vector<int>{-5});
    EXPECT_EQ(dev->state, DEV_STATE_ERROR);
    std::string head = std::string("async:debug [fpi_drvcb_") + Name(op) + "_started]";
    EXPECT_EQ(LinesStartingWith(err.Lines(), head),
              (Lines{head + " status 5", head + " adjusted to -5"}));
    // The stop without a callback, followed by a Drain, returns the device to rest before the next
    // action starts.
    ASSERT_EQ(Stop(dev, op, nullptr), 0);
    Drain();
  }
}

TEST(CaptureFlags, LoadValues) {
  // A fresh process counts as just resumed and asks for the image to be
  // cleared first, with no identification error pending. The threadsafe
  // style runs the statement in a newly started copy of this program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only when all three globals still hold their load-time values. Running the
  // check in a new process keeps it independent of the tests in this binary that write these
  // globals.
  EXPECT_EXIT(
      {
        const bool fresh = isNeedClearImgFirst == 1 && g_resumed_from_sleep == 1;
        std::exit(fresh && g_identify_error == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(AsyncOps, EnrollStartedSetsTheCaptureFlags) {
  fp_dev *dev = OpenAsync();
  // Both a successful and a failed activation must update the flags, so each status gets one
  // round.
  for (int status : {0, -5}) {
    Driver().activate_status = status;
    // The flags are preset to the opposite of what the started completion writes, so a stale value
    // cannot pass.
    g_resumed_from_sleep = 1;
    isNeedClearImgFirst = 0;
    ASSERT_EQ(fp_async_enroll_start(dev, nullptr, nullptr), 0);
    EXPECT_EQ(isNeedClearImgFirst, 0) << "not before the driver reports";
    Step();
    EXPECT_EQ(g_resumed_from_sleep, 0) << status;
    EXPECT_EQ(isNeedClearImgFirst, 1) << status;
    ASSERT_EQ(fp_async_enroll_stop(dev, nullptr, nullptr), 0);
    Drain();
  }
}

// Refused starts leave the error state and no callback: a late report is
// dropped.
TEST_F(AsyncOps, RefusedStartsDropLateReports) {
  struct Case {
    Op op;
    const char *error_line;
    const char *dropped_line;
  } cases[] = {
      {Op::kEnroll, "async:error [fp_async_enroll_start] failed to start enrollment",
       "async:debug [fpi_drvcb_enroll_stage_completed] ignoring enroll result as no callback is "
       "subscribed"},
      {Op::kVerify, "async:error [fp_async_verify_start] failed to start verification, error -16",
       "async:debug [fpi_drvcb_report_verify_result] ignoring verify result as no callback is "
       "subscribed"},
      {Op::kIdentify, "async:error [fp_async_identify_start] identify_start failed with error -16",
       "async:debug [fpi_drvcb_report_identify_result] ignoring identify result as no callback "
       "is subscribed"},
      {Op::kCapture, "async:error [fp_async_capture_start] failed to start capture, error -16",
       "async:debug [fpi_drvcb_report_capture_result] ignoring capture result as no callback is "
       "subscribed"},
  };
  fp_dev *dev = OpenAsync();
  // A negative activation return makes every start below fail synchronously with -16 and leave the
  // error state.
  Driver().activate_return = -16;
  for (const Case &c : cases) {
    SCOPED_TRACE(Name(c.op));
    Received got;
    StderrCapture err;
    EXPECT_EQ(Start(dev, c.op, &got), -16);
    EXPECT_EQ(dev->state, DEV_STATE_ERROR);
    Lines lines = err.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "fp:error [dev_activate] activation failed with error -16"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.error_line), lines.end());

    // The driver reports anyway, with an image (and a print for enrol).
    fp_img *img = fpi_img_new(64);
    switch (c.op) {
      case Op::kEnroll:
        // The device is moved back into the running state each report expects, so that only the
        // missing callback, not the state, makes the report dropped. Identify is reported straight
        // from the error state, which IdentifyResultsInTheErrorState shows its report accepts.
        dev->state = DEV_STATE_ENROLLING;
        fpi_drvcb_enroll_stage_completed(dev, 1, fpi_print_data_new(dev), img);
        break;
      case Op::kVerify:
        dev->state = DEV_STATE_VERIFYING;
        fpi_drvcb_report_verify_result(dev, 1, img);
        break;
      case Op::kIdentify:
        fpi_drvcb_report_identify_result(dev, 1, 0, img);
        break;
      case Op::kCapture:
        dev->state = DEV_STATE_CAPTURING;
        fpi_drvcb_report_capture_result(dev, 0, img);
        break;
    }
    lines = err.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.dropped_line), lines.end());
    EXPECT_TRUE(got.results.empty());
    // Putting the device back at rest lets the next case start.
    dev->state = DEV_STATE_INITIALIZED;
  }
  // The dropped print and images were released (the sanitizer build checks).
}

TEST_F(AsyncOps, CompleteWithoutPrintBecomesFail) {
  fp_dev *dev = OpenAsync();
  // A complete enrollment with no print attached reaches the application as FP_ENROLL_FAIL and
  // logs a BUG line.
  Driver().QueueResult(FP_ENROLL_COMPLETE);
  std::vector<int> results;
  auto on_enroll = [](fp_dev *, int result, fp_print_data *print, fp_img *, void *data) {
    static_cast<std::vector<int> *>(data)->push_back(result);
    EXPECT_EQ(print, nullptr);
  };
  ASSERT_EQ(fp_async_enroll_start(dev, on_enroll, &results), 0);
  StderrCapture err;
  Drain();
  EXPECT_EQ(results, std::vector<int>{FP_ENROLL_FAIL});
  Lines lines = err.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "async:error [fpi_drvcb_enroll_stage_completed] BUG: complete but no data?"),
            lines.end());
}

TEST_F(AsyncOps, EnrollStartNeedsStages) {
  // Set before the open, which copies the driver's stage count onto the device (5 in
  // OpenAndCloseStates). A count of 0 makes the enroll start refuse with -95 without activating.
  Driver().nr_enroll_stages = 0;
  fp_dev *dev = OpenAsync();
  StderrCapture err;
  EXPECT_EQ(fp_async_enroll_start(dev, nullptr, nullptr), -95);
  EXPECT_EQ(Driver().Count("activate 1"), 0);
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  EXPECT_EQ(err.Lines(), (Lines{"async:error [fp_async_enroll_start] driver scripted has 0 "
                                "enroll stages or no enroll func"}));
}

TEST_F(AsyncOps, IdentifyResultsAndTheIdentifyError) {
  struct Case {
    int result;
    int state;
    int identify_error;
  } cases[] = {
      {FP_VERIFY_RETRY, DEV_STATE_IDENTIFYING, 0},
      {FP_VERIFY_RETRY_REMOVE_FINGER, DEV_STATE_IDENTIFYING, 0},
      {FP_VERIFY_NO_MATCH, DEV_STATE_IDENTIFY_DONE, 0},
      {FP_VERIFY_MATCH, DEV_STATE_IDENTIFY_DONE, 0},
      {-4, DEV_STATE_IDENTIFY_DONE, 1},
      {-110, DEV_STATE_IDENTIFY_DONE, 1},
  };
  // The same device runs every case. Each round stops and drains at its end so the next identify
  // can start.
  fp_dev *dev = OpenAsync();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    Driver().QueueResult(c.result);
    // Presetting the flag to the opposite of the expected value checks that each result writes it
    // both ways. Retries and final matches must clear it; negative errors must set it.
    g_identify_error = 1 - c.identify_error;
    Received got;
    ASSERT_EQ(fp_async_identify_start(dev, nullptr, OnIdentify, &got), 0);
    Drain();
    EXPECT_EQ(g_identify_error, c.identify_error);
    EXPECT_EQ(got.results, std::vector<int>{c.result});
    EXPECT_EQ(dev->state, c.state);
    ASSERT_EQ(fp_async_identify_stop(dev, nullptr, nullptr), 0);
    Drain();
  }
}

// The forced end hands -4 to the running action's callback without deactivating. Enroll stays in
// its running state, the others move to their done state, and the imaging device still waits for a
// finger.
TEST_F(AsyncOps, EnforceExitReportsInterruptedWithoutStopping) {
  struct Case {
    Op op;
    int state_after;
  } cases[] = {
      {Op::kEnroll, DEV_STATE_ENROLLING},
      {Op::kVerify, DEV_STATE_VERIFY_DONE},
      {Op::kIdentify, DEV_STATE_IDENTIFY_DONE},
      {Op::kCapture, DEV_STATE_CAPTURE_DONE},
  };
  fp_dev *dev = OpenAsync();
  for (const Case &c : cases) {
    SCOPED_TRACE(Name(c.op));
    Received got;
    ASSERT_EQ(Start(dev, c.op, &got), 0);
    Drain();
    // Cleared each round so that only the identify round's forced end can set it.
    g_identify_error = 0;
    fp_async_enforce_exit(dev);
    EXPECT_EQ(got.results, std::vector<int>{-4});
    EXPECT_EQ(dev->state, c.state_after);
    EXPECT_EQ(g_identify_error, c.op == Op::kIdentify ? 1 : 0);
    EXPECT_EQ(ImgDev(dev)->action_state, IMG_ACQUIRE_STATE_AWAIT_FINGER_ON)
        << "still waiting for a finger";
    // &c - cases is this case's index. Each earlier round's Stop deactivated once and the forced
    // end adds none, so the third case, identify, expects 2.
    EXPECT_EQ(Driver().Count("deactivate"), static_cast<int>(&c - cases));
    ASSERT_EQ(Stop(dev, c.op, &got), 0);
    Drain();
    EXPECT_EQ(got.stops, 1);
  }
}

TEST_F(AsyncOps, EnforceExitWithoutAnActionOnlyLogs) {
  fp_dev *dev = OpenAsync();
  StderrCapture err;
  fp_async_enforce_exit(dev);
  // With no action running, the session error finds action 0 and logs it as unhandled. No callback
  // is involved.
  EXPECT_EQ(err.Lines(), (Lines{"async:debug [fp_async_enforce_exit] ",
                                "fp:debug [fpi_imgdev_session_error] error -4",
                                "fp:error [fpi_imgdev_session_error] unhandled action 0"}));
}

// A driver lacking an operation refuses its stop before anything changes.
TEST_F(AsyncOps, UnsupportedStopsLeaveTheDeviceAsItWas) {
  struct Case {
    Op op;
    int running_state;
  } cases[] = {
      {Op::kEnroll, DEV_STATE_ENROLLING},
      {Op::kVerify, DEV_STATE_VERIFYING},
      {Op::kIdentify, DEV_STATE_IDENTIFYING},
      {Op::kCapture, DEV_STATE_CAPTURING},
  };
  fp_dev *dev = OpenAsync();
  fp_driver *drv = &Driver().record.driver;
  // A copy of the whole driver record, written back after the loop, so the removed hooks do not
  // outlive this test.
  auto keep = *drv;
  // Only the start hooks are cleared. That alone makes each stop return -95.
  drv->enroll_start = nullptr;
  drv->verify_start = nullptr;
  drv->identify_start = nullptr;
  drv->capture_start = nullptr;
  for (const Case &c : cases) {
    SCOPED_TRACE(Name(c.op));
    // The device is put into the running state and given all four callbacks, so the test can see
    // that the refusal touches neither.
    dev->state = c.running_state;
    Received got;
    dev->enroll_stage_cb = OnEnroll;
    dev->verify_cb = OnImg;
    dev->identify_cb = OnIdentify;
    dev->capture_cb = OnImg;
    EXPECT_EQ(Stop(dev, c.op, &got), -95);
    EXPECT_EQ(dev->state, c.running_state);
    EXPECT_NE(dev->enroll_stage_cb, nullptr);
    EXPECT_NE(dev->verify_cb, nullptr);
    EXPECT_NE(dev->identify_cb, nullptr);
    EXPECT_NE(dev->capture_cb, nullptr);
    EXPECT_EQ(got.stops, 0);
  }
  *drv = keep;
  // The device is returned to rest after the loop.
  dev->state = DEV_STATE_INITIALIZED;
}

// ---------------------------------------------------------------------------
// A bare driver of only the hooks a case gives. Its starts report the start
// inside the call; its stops, when present, stay under way (or refuse with
// stop_return) until the case reports them stopped.

struct BareDriver {
  fp_driver drv{};
  int stop_return = 0;
  // Holds the verify print or identify gallery pointer the start read from the device.
  void *seen = nullptr;  // the print or gallery the start found on the device
  // -1 until a capture start records the device's unconditional_capture flag.
  int seen_unconditional = -1;
  int seen_iterating = -1;  // what the last verify or identify stop was told
};
// The hooks are plain function pointers with no context argument, so they reach the fixture's
// BareDriver through this global. SetUp sets it and TearDown clears it.
BareDriver *g_bare = nullptr;

int BareEnrollStart(fp_dev *dev) {
  // Reporting "started" inside the start hook moves the device into its running state before the
  // library's start call returns.
  fpi_drvcb_enroll_started(dev, 0);
  return 0;
}
int BareVerifyStart(fp_dev *dev) {
  g_bare->seen = dev->verify_data;
  fpi_drvcb_verify_started(dev, 0);
  return 0;
}
int BareIdentifyStart(fp_dev *dev) {
  g_bare->seen = dev->identify_gallery;
  fpi_drvcb_identify_started(dev, 0);
  return 0;
}
int BareCaptureStart(fp_dev *dev) {
  g_bare->seen_unconditional = dev->unconditional_capture;
  fpi_drvcb_capture_started(dev, 0);
  return 0;
}
// Returns stop_return and reports nothing, so a stop that returns 0 stays under way until the test
// calls ReportStopped.
int BareStop(fp_dev *) { return g_bare->stop_return; }
// Verify and identify stops receive an extra flag, recorded here for
// StopsTellTheDriverWhetherTheActionStillRuns.
int BareIteratingStop(fp_dev *, bool iterating) {
  g_bare->seen_iterating = iterating;
  return g_bare->stop_return;
}

// Works on a bare fp_dev value that never went through an open. There is no USB or event queue, so
// every completion happens inside a call the test makes.
class AsyncOpsBareDriver : public testing::Test {
 protected:
  void SetUp() override {
    g_bare = &bare_;
    bare_.drv.id = 0x55;
    bare_.drv.name = "bare";
    bare_.drv.type = DRIVER_IMAGING;
    dev_.driver = &bare_.drv;
    // One stage is enough to pass the enroll start's check, which refuses a count of 0 as
    // EnrollStartNeedsStages shows.
    dev_.nr_enroll_stages = 1;
    dev_.state = DEV_STATE_INITIALIZED;
  }
  void TearDown() override { g_bare = nullptr; }

  void GiveStarts() {
    bare_.drv.enroll_start = BareEnrollStart;
    bare_.drv.verify_start = BareVerifyStart;
    bare_.drv.identify_start = BareIdentifyStart;
    bare_.drv.capture_start = BareCaptureStart;
  }
  void GiveStops() {
    bare_.drv.enroll_stop = BareStop;
    bare_.drv.verify_stop = BareIteratingStop;
    bare_.drv.identify_stop = BareIteratingStop;
    bare_.drv.capture_stop = BareStop;
  }

  BareDriver bare_;
  fp_dev dev_{};
};

// The driver reports a result of `op` (with no image or print).
void ReportResult(fp_dev *dev, Op op, int result) {
  // Result reports without an image or print; identify always gives offset 0.
  switch (op) {
    case Op::kEnroll:
      fpi_drvcb_enroll_stage_completed(dev, result, nullptr, nullptr);
      break;
    case Op::kVerify:
      fpi_drvcb_report_verify_result(dev, result, nullptr);
      break;
    case Op::kIdentify:
      fpi_drvcb_report_identify_result(dev, result, 0, nullptr);
      break;
    case Op::kCapture:
      fpi_drvcb_report_capture_result(dev, result, nullptr);
      break;
  }
}

// The driver reports the stop of `op` complete.
void ReportStopped(fp_dev *dev, Op op) {
  switch (op) {
    case Op::kEnroll:
      fpi_drvcb_enroll_stopped(dev);
      break;
    case Op::kVerify:
      fpi_drvcb_verify_stopped(dev);
      break;
    case Op::kIdentify:
      fpi_drvcb_identify_stopped(dev);
      break;
    case Op::kCapture:
      fpi_drvcb_capture_stopped(dev);
      break;
  }
}

// The four actions in enumerator order; StopsUnhookTheirCallbacks relies on this order for its
// message table.
constexpr Op kOps[] = {Op::kEnroll, Op::kVerify, Op::kIdentify, Op::kCapture};

// A driver without the start of an operation refuses it before anything
// changes: no state, no callback, and no call through the missing hook.
TEST_F(AsyncOpsBareDriver, MissingStartsAreRefused) {
  for (Op op : kOps) {
    SCOPED_TRACE(Name(op));
    Received got;
    StderrCapture err;
    // With no start hooks given, each start returns -95 before touching state or callbacks.
    EXPECT_EQ(Start(&dev_, op, &got), -95);
    EXPECT_EQ(dev_.state, DEV_STATE_INITIALIZED);
    EXPECT_EQ(dev_.enroll_stage_cb, nullptr);
    EXPECT_EQ(dev_.verify_cb, nullptr);
    EXPECT_EQ(dev_.identify_cb, nullptr);
    EXPECT_EQ(dev_.capture_cb, nullptr);
    // Only enroll logs, because its check for the stage count and the enroll hook is a single test
    // with one message.
    EXPECT_EQ(LinesStartingWith(err.Lines(), "async:error"),
              op == Op::kEnroll ? Lines{"async:error [fp_async_enroll_start] driver bare has 0 "
                                        "enroll stages or no enroll func"}
                                : Lines{});
  }
}

// What the start put on the device for the driver to read.
TEST_F(AsyncOpsBareDriver, StartsHandTheirArgumentsToTheDriver) {
  GiveStarts();
  int print_stand_in = 0;
  fp_print_data *gallery[] = {nullptr};
  ASSERT_EQ(fp_async_verify_start(&dev_, reinterpret_cast<fp_print_data *>(&print_stand_in),
                                  nullptr, nullptr),
            0);
  EXPECT_EQ(bare_.seen, &print_stand_in);
  // The verify start reported started and left the device verifying, so it is put back at rest
  // before the next start.
  dev_.state = DEV_STATE_INITIALIZED;
  ASSERT_EQ(fp_async_identify_start(&dev_, gallery, nullptr, nullptr), 0);
  EXPECT_EQ(bare_.seen, gallery);
  // Both flag values are tried in turn, so a flag that is always passed as one value cannot pass.
  for (int unconditional : {1, 0}) {
    dev_.state = DEV_STATE_INITIALIZED;
    ASSERT_EQ(fp_async_capture_start(&dev_, unconditional, nullptr, nullptr), 0);
    EXPECT_EQ(bare_.seen_unconditional, unconditional);
  }
}

// Without a stop hook the stop completes inside the call.
TEST_F(AsyncOpsBareDriver, StopsWithoutAHookCompleteAtOnce) {
  GiveStarts();
  for (Op op : kOps) {
    SCOPED_TRACE(Name(op));
    Received got;
    ASSERT_EQ(Start(&dev_, op, &got), 0);
    // With no stop hook, the stop callback runs before Stop returns and already sees the device at
    // rest.
    EXPECT_EQ(Stop(&dev_, op, &got), 0);
    EXPECT_EQ(got.stops, 1);
    EXPECT_EQ(got.state_at_stop, DEV_STATE_INITIALIZED);
    EXPECT_EQ(dev_.state, DEV_STATE_INITIALIZED);
  }
}

// A result the driver reports while its stop is under way does not reach
// the application; a stop the driver refused does not call the stop callback
// when the driver reports it stopped later.
TEST_F(AsyncOpsBareDriver, StopsUnhookTheirCallbacks) {
  GiveStarts();
  GiveStops();
  // Each action is tried once with the stop accepted (0) and once refused (-5).
  for (int stop_return : {0, -5}) {
    bare_.stop_return = stop_return;
    for (Op op : kOps) {
      SCOPED_TRACE(std::string(Name(op)) + " " + std::to_string(stop_return));
      Received got;
      ASSERT_EQ(Start(&dev_, op, &got), 0);
      StderrCapture err;
      EXPECT_EQ(Stop(&dev_, op, &got), stop_return);
      EXPECT_EQ(got.stops, 0);
      // Indexed by the Op value. Only the capture message carries the error code.
      const char *refused[] = {"async:error [fp_async_enroll_stop] failed to stop enrollment",
                               "async:error [fp_async_verify_stop] failed to stop verification",
                               "async:error [fp_async_identify_stop] failed to stop identification",
                               "async:error [fp_async_capture_stop] failed to stop capture: error -5"};
      EXPECT_EQ(LinesStartingWith(err.Lines(), "async:error"),
                stop_return == 0 ? Lines{} : Lines{refused[static_cast<int>(op)]});
      // The result arrives between the stop and its completion, yet the callback list must stay
      // empty.
      ReportResult(&dev_, op, op == Op::kCapture ? 1 : FP_VERIFY_RETRY);
      EXPECT_TRUE(got.results.empty());
      ReportStopped(&dev_, op);
      // The stop callback runs only if the driver accepted the stop. In both cases the late
      // "stopped" report returns the device to rest.
      EXPECT_EQ(got.stops, stop_return == 0 ? 1 : 0);
      EXPECT_EQ(dev_.state, DEV_STATE_INITIALIZED);
    }
  }
}

// A verify or identify stop tells the driver whether the action still runs:
// so while no final result was reported, not after one, nor after a failed
// start.
TEST_F(AsyncOpsBareDriver, StopsTellTheDriverWhetherTheActionStillRuns) {
  GiveStarts();
  GiveStops();
  struct Case {
    Op op;
    int result;  // reported before the stop; 1000: none, -1000: the start fails
    int iterating;
  } cases[] = {
      {Op::kVerify, 1000, 1},           {Op::kVerify, FP_VERIFY_RETRY, 1},
      {Op::kVerify, FP_VERIFY_MATCH, 0}, {Op::kVerify, FP_VERIFY_NO_MATCH, 0},
      {Op::kVerify, -1000, 0},          {Op::kIdentify, 1000, 1},
      {Op::kIdentify, FP_VERIFY_RETRY, 1}, {Op::kIdentify, FP_VERIFY_MATCH, 0},
      {Op::kIdentify, -5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << Name(c.op) << " " << c.result);
    ASSERT_EQ(Start(&dev_, c.op, nullptr), 0);
    // Forcing the error state imitates a failed start without a second driver.
    if (c.result == -1000) {
      dev_.state = DEV_STATE_ERROR;  // as a failed start leaves it
    } else if (c.result != 1000) {
      ReportResult(&dev_, c.op, c.result);
    }
    // Reset to -1 so each case reads only what its own stop passed.
    bare_.seen_iterating = -1;
    ASSERT_EQ(Stop(&dev_, c.op, nullptr), 0);
    EXPECT_EQ(bare_.seen_iterating, c.iterating);
    ReportStopped(&dev_, c.op);
    EXPECT_EQ(dev_.state, DEV_STATE_INITIALIZED);
  }
}

// An identify result may follow a start that failed and left the error
// state: it is taken without a BUG line and handed on with its offset, and
// a final one ends the action.
TEST_F(AsyncOpsBareDriver, IdentifyResultsInTheErrorState) {
  struct Case {
    int result;
    size_t offset;
    int state_after;
  } cases[] = {
      {FP_VERIFY_NO_MATCH, 3, DEV_STATE_IDENTIFY_DONE},
      {FP_VERIFY_MATCH, 2, DEV_STATE_IDENTIFY_DONE},
      {-5, 0, DEV_STATE_IDENTIFY_DONE},
      {FP_VERIFY_RETRY, 0, DEV_STATE_ERROR},
  };
  struct Got {
    int result = 99;
    size_t offset = 99;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    Got got;
    // Each case starts in the error state with a callback installed directly on the device.
    dev_.state = DEV_STATE_ERROR;
    // A lambda without captures, so it converts to the identify callback pointer; it writes both
    // values into the Got passed as data.
    dev_.identify_cb = [](fp_dev *, int result, size_t offset, fp_img *, void *data) {
      *static_cast<Got *>(data) = {result, offset};
    };
    dev_.identify_cb_data = &got;
    StderrCapture err;
    fpi_drvcb_report_identify_result(&dev_, c.result, c.offset, nullptr);
    EXPECT_EQ(LinesStartingWith(err.Lines(), "async:error"), Lines{});
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.offset, c.offset);
    // A retry leaves the error state unchanged, while a match, a no-match or a negative error
    // moves to identify done.
    EXPECT_EQ(dev_.state, c.state_after);
  }
}

// A completion or stop that finds the device in a state it does not expect
// logs one BUG line under its own name and goes on.
TEST_F(AsyncOpsBareDriver, UnexpectedStatesAreLoggedAsBugs) {
  GiveStarts();
  struct Case {
    const char *function;
    void (*call)(fp_dev *dev);
  } cases[] = {
      {"fpi_drvcb_open_complete", [](fp_dev *d) { fpi_drvcb_open_complete(d, 0); }},
      {"fpi_drvcb_enroll_started", [](fp_dev *d) { fpi_drvcb_enroll_started(d, 0); }},
      {"fpi_drvcb_enroll_stage_completed",
       [](fp_dev *d) { fpi_drvcb_enroll_stage_completed(d, FP_ENROLL_PASS, nullptr, nullptr); }},
      {"fpi_drvcb_enroll_stopped", [](fp_dev *d) { fpi_drvcb_enroll_stopped(d); }},
      {"fpi_drvcb_verify_started", [](fp_dev *d) { fpi_drvcb_verify_started(d, 0); }},
      {"fpi_drvcb_report_verify_result",
       [](fp_dev *d) { fpi_drvcb_report_verify_result(d, FP_VERIFY_RETRY, nullptr); }},
      {"fp_async_verify_stop", [](fp_dev *d) { fp_async_verify_stop(d, nullptr, nullptr); }},
      {"fpi_drvcb_verify_stopped", [](fp_dev *d) { fpi_drvcb_verify_stopped(d); }},
      {"fpi_drvcb_identify_started", [](fp_dev *d) { fpi_drvcb_identify_started(d, 0); }},
      {"fpi_drvcb_report_identify_result",
       [](fp_dev *d) { fpi_drvcb_report_identify_result(d, FP_VERIFY_RETRY, 0, nullptr); }},
      {"fp_async_identify_stop", [](fp_dev *d) { fp_async_identify_stop(d, nullptr, nullptr); }},
      {"fpi_drvcb_identify_stopped", [](fp_dev *d) { fpi_drvcb_identify_stopped(d); }},
      {"fpi_drvcb_capture_started", [](fp_dev *d) { fpi_drvcb_capture_started(d, 0); }},
      {"fpi_drvcb_report_capture_result",
       [](fp_dev *d) { fpi_drvcb_report_capture_result(d, 1, nullptr); }},
      {"fp_async_capture_stop", [](fp_dev *d) { fp_async_capture_stop(d, nullptr, nullptr); }},
      {"fpi_drvcb_capture_stopped", [](fp_dev *d) { fpi_drvcb_capture_stopped(d); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    // Every call is made from the rest state, which none of these completions or stops expect, so
    // each must log exactly one BUG line.
    dev_.state = DEV_STATE_INITIALIZED;
    StderrCapture err;
    c.call(&dev_);
    Lines bugs;
    for (const std::string &line : err.Lines()) {
      if (IsBugLine(line, std::string("async:error [") + c.function + "] ", "fp_async.cpp")) {
        bugs.push_back(line);
      }
    }
    EXPECT_EQ(bugs.size(), 1u) << testing::PrintToString(err.Lines());
  }
  // The open completion in the first case may add dev_ to the opened list, as in
  // OpenAndCloseStates, so it is removed before the fixture's device goes away.
  fpi_opened_dev_remove(&dev_);

  // The close completion releases the device: one of its own.
  fp_dev *dev = g_new0(fp_dev, 1);
  dev->driver = &bare_.drv;
  dev->state = DEV_STATE_INITIALIZED;
  StderrCapture err;
  fpi_drvcb_close_complete(dev);
  Lines lines = err.Lines();
  // The second of exactly two lines must be the BUG line.
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_TRUE(IsBugLine(lines[1], "async:error [fpi_drvcb_close_complete] ", "fp_async.cpp"));
}

// The forced end reports only into the imaging device of an imaging
// driver's device: without one, or for a driver of another type, it only
// logs, and the running action goes on.
TEST_F(AsyncOpsBareDriver, EnforceExitNeedsAnImagingDevice) {
  GiveStarts();
  // A stack imaging device whose action is verify, for the primitive-driver case.
  fp_img_dev imgdev{};  // what an imaging driver's device would hold
  imgdev.dev = &dev_;
  imgdev.action = IMG_ACTION_VERIFY;
  struct Case {
    int type;
    void *priv;
  } cases[] = {{DRIVER_IMAGING, nullptr}, {DRIVER_PRIMITIVE, &imgdev}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    bare_.drv.type = c.type;
    dev_.priv = c.priv;
    Received got;
    ASSERT_EQ(Start(&dev_, Op::kVerify, &got), 0);
    StderrCapture err;
    fp_async_enforce_exit(&dev_);
    EXPECT_EQ(err.Lines(), Lines{"async:debug [fp_async_enforce_exit] "});
    EXPECT_TRUE(got.results.empty());
    EXPECT_EQ(dev_.state, DEV_STATE_VERIFYING);
    dev_.state = DEV_STATE_INITIALIZED;
  }
  // Cleared so dev_ does not keep pointing at the stack imgdev.
  dev_.priv = nullptr;
}

// A driver without open and close hooks: the open and the close complete
// inside the calls.
TEST_F(AsyncOps, OpenAndCloseWithoutDriverHooks) {
  // Copied to be written back at the end. Both hooks are cleared, so the open and the close
  // complete inside their calls with no Step.
  fp_driver *drv = &Driver().record.driver;
  auto keep = *drv;
  drv->open = nullptr;
  drv->close = nullptr;
  struct Seen {
    fp_dev *dev = nullptr;
    int calls = 0;
    int status = 1;
    int state = -1;
  } seen;
  auto on_open = [](fp_dev *dev, int status, void *data) {
    auto *s = static_cast<Seen *>(data);
    ++s->calls;
    s->dev = dev;
    s->status = status;
    s->state = dev->state;
  };
  ASSERT_EQ(fp_async_dev_open(Discovered(), on_open, &seen), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(seen.state, DEV_STATE_INITIALIZED);
  ASSERT_EQ(fpi_opened_dev_count(), 1u);
  fp_dev *dev = seen.dev;
  Received closed;
  fp_async_dev_close(dev, OnStop, &closed);
  EXPECT_EQ(closed.stops, 1);
  EXPECT_EQ(closed.state_at_stop, DEV_STATE_DEINITIALIZED);
  EXPECT_EQ(fpi_opened_dev_count(), 0u);
  // No driver hook ran, so the scripted driver recorded no event.
  EXPECT_EQ(Driver().events, Lines{});
  *drv = keep;
}

// ---------------------------------------------------------------------------
// The ATC switch of the main driver's module type 2.

struct AtcCall {
  fp_dev *dev;
  int on;
  // A defaulted comparison lets the test compare recorded calls by device and setting.
  bool operator==(const AtcCall &) const = default;
};
std::vector<AtcCall> g_atc_calls;
// Records each switch with its device and setting.
int RecordAtc(fp_dev *dev, uint8_t on) {
  g_atc_calls.push_back({dev, on});
  return -5;  // not examined
}

std::vector<unsigned> g_sleeps;
// A clock that never advances; these tests only look at the requested sleeps.
uint64_t NoClock() { return 0; }
// Records the requested microseconds and returns at once, so the 20 ms wait costs no real time.
int RecordSleep(unsigned us) {
  g_sleeps.push_back(us);
  return 0;
}
const bq_time_source kRecordingSleep = {NoClock, RecordSleep};

class MainDriverAtc : public ImagingDeviceTest {
 protected:
  MainDriverAtc() : ImagingDeviceTest(1, FPI_MAIN_DRIVER_ID) {}
  void SetUp() override {
    // ctx_ is a fixture member, so the driver's context pointer stays valid for the whole test.
    Driver().context = &ctx_;
    ImagingDeviceTest::SetUp();
    g_atc_calls.clear();
    g_sleeps.clear();
    // The hook and the time source are installed after the base set-up. TearDown removes them
    // before the base teardown runs.
    fpi_set_atc_hook(RecordAtc);
    bq_set_time_source(&kRecordingSleep);
  }
  void TearDown() override {
    bq_set_time_source(nullptr);
    fpi_set_atc_hook(nullptr);
    ImagingDeviceTest::TearDown();
  }
  quorvanta_ctx_t ctx_{};
};

struct AtcRow {
  uint32_t module_type;
  uint16_t pid;
  uint8_t result_reported;
  std::vector<int> switched;  // ATC settings, in order, for either stop
};

class AtcTable : public MainDriverAtc, public testing::WithParamInterface<AtcRow> {};

// The same expected switch sequence applies to an enroll stop and to an identify stop.
TEST_P(AtcTable, EnrollAndIdentifyStops) {
  const AtcRow &row = GetParam();
  ctx_.module_type = row.module_type;
  ctx_.pid = row.pid;
  ctx_.result_reported = row.result_reported;
  fp_dev *dev = OpenAsync();
  for (Op op : {Op::kEnroll, Op::kIdentify}) {
    SCOPED_TRACE(Name(op));
    g_atc_calls.clear();
    g_sleeps.clear();
    ASSERT_EQ(Start(dev, op, nullptr), 0);
    Drain();
    StderrCapture err;
    ASSERT_EQ(Stop(dev, op, nullptr), 0);
    std::vector<int> switched;
    for (const AtcCall &call : g_atc_calls) {
      EXPECT_EQ(call.dev, dev);
      switched.push_back(call.on);
    }
    EXPECT_EQ(switched, row.switched);
    // Only module type 2 switches. Any other type logs "need enable atc here," followed by the
    // type number once per stop.
    bool atc = row.module_type == 2;
    Lines lines = err.Lines();
    Lines need = LinesStartingWith(lines, "async:debug [atc_switch] need enable atc here,");
    EXPECT_EQ(need, atc ? Lines{}
                        : Lines{"async:debug [atc_switch] need enable atc here," +
                                std::to_string(row.module_type)});
    // Identification waits 20 ms on module type 2 before switching.
    std::vector<unsigned> want_sleeps;
    if (atc && op == Op::kIdentify) want_sleeps = {20000};
    EXPECT_EQ(g_sleeps, want_sleeps);
    Drain();
  }
}

// On type 2 the setting depends on pid and result_reported. For example, 0x3b11 switches to 1
// either way, 0x3b15 switches to 0 before a reported result and not at all after one, and 0x4842
// switches to 1. Types 0, 1 and 3 never switch.
INSTANTIATE_TEST_SUITE_P(Async, AtcTable,
                         testing::Values(AtcRow{2, 0x3b11, 0, {1}}, AtcRow{2, 0x3b11, 1, {1}},
                                         AtcRow{2, 0x3b15, 0, {0}}, AtcRow{2, 0x3b15, 1, {}},
                                         AtcRow{2, 0x3b16, 0, {0}}, AtcRow{2, 0x3b19, 1, {}},
                                         AtcRow{2, 0x3b1a, 0, {0}}, AtcRow{2, 0x4842, 1, {1}},
                                         AtcRow{1, 0x3b11, 0, {}}, AtcRow{0, 0x3b15, 0, {}},
                                         AtcRow{3, 0x3b11, 1, {}}));

TEST_F(MainDriverAtc, WithoutAHookNothingIsSwitched) {
  ctx_.module_type = 2;
  ctx_.pid = 0x3b11;
  // With the hook removed, the stop on a type 2 device calls nothing and still returns the device
  // to rest.
  fpi_set_atc_hook(nullptr);
  fp_dev *dev = OpenAsync();
  ASSERT_EQ(fp_async_enroll_start(dev, nullptr, nullptr), 0);
  Drain();
  ASSERT_EQ(fp_async_enroll_stop(dev, nullptr, nullptr), 0);
  Drain();
  EXPECT_EQ(dev->state, DEV_STATE_INITIALIZED);
  EXPECT_TRUE(g_atc_calls.empty());
}

// Another driver's context is never read as the main driver's: its context
// here is a single byte, so reading module_type would overrun it (caught by
// the sanitizer build), and nothing is switched or logged.
TEST_F(AsyncOps, OtherDriversAreLeftAlone) {
  // A one-byte context whose only byte is 2. A stop that treated it as the main driver's context
  // would read past its end.
  auto *tiny = static_cast<uint8_t *>(std::malloc(1));
  *tiny = 2;
  Driver().context = tiny;
  g_atc_calls.clear();
  fpi_set_atc_hook(RecordAtc);
  fp_dev *dev = OpenAsync();
  for (Op op : {Op::kEnroll, Op::kIdentify}) {
    ASSERT_EQ(Start(dev, op, nullptr), 0);
    Drain();
    StderrCapture err;
    ASSERT_EQ(Stop(dev, op, nullptr), 0);
    EXPECT_TRUE(LinesStartingWith(err.Lines(), "async:debug [atc_switch]").empty());
    Drain();
  }
  EXPECT_TRUE(g_atc_calls.empty());
  fpi_set_atc_hook(nullptr);
  // The device is closed before the context is freed; the context is freed last.
  fp_dev_close(dev);
  std::free(tiny);
}

// A device of the main driver's id without an imaging device has no context
// to read: its stops switch nothing.
TEST_F(AsyncOpsBareDriver, MainDriverIdWithoutAnImagingDevice) {
  GiveStarts();
  // The main driver's id on a device whose priv is null. The stops complete inside the call, since
  // the bare driver has no stop hooks, and switch nothing.
  bare_.drv.id = FPI_MAIN_DRIVER_ID;
  g_atc_calls.clear();
  fpi_set_atc_hook(RecordAtc);
  for (Op op : {Op::kEnroll, Op::kIdentify}) {
    SCOPED_TRACE(Name(op));
    Received got;
    ASSERT_EQ(Start(&dev_, op, &got), 0);
    StderrCapture err;
    EXPECT_EQ(Stop(&dev_, op, &got), 0);
    EXPECT_EQ(got.stops, 1);
    EXPECT_TRUE(LinesStartingWith(err.Lines(), "async:debug [atc_switch]").empty());
  }
  EXPECT_TRUE(g_atc_calls.empty());
  fpi_set_atc_hook(nullptr);
}

}  // namespace
