// Time-outs and event polling.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "framework/fp_internal.h"
#include "framework/test_util.h"
#include "support/stderr_capture.h"

namespace {

using framework_test::FakeClock;
using testing_support::StderrCapture;
using Lines = std::vector<std::string>;

int64_t NowUs(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t Us(const timeval &tv) { return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec; }

// Records which time-outs fired, in order.
std::vector<std::string> g_fired;
void Record(void *data) { g_fired.push_back(static_cast<const char *>(data)); }

// The wait fp_handle_events_timeout hands the USB library, seen by the
// stand-in below while active (no time passes, no event is handled).
struct UsbWaitScript {
  bool active = false;
  int calls = 0;
  timeval wait = {-1, -1};
} g_usb_wait;

class Poll : public testing::Test {
 protected:
  void SetUp() override {
    fp_set_debug(0);
    g_fired.clear();
    ASSERT_EQ(fp_init(), 0);
  }
  void TearDown() override { fp_exit(); }

  // One polling call with a limit of `ms`.
  int Handle(int ms, timeval *used = nullptr) {
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    int r = fp_handle_events_timeout(&tv);
    if (used != nullptr) *used = tv;
    return r;
  }
};

TEST(TimeoutExpiry, MillisecondsCarryIntoSeconds) {
  struct Case {
    time_t sec;
    long nsec;
    unsigned ms;
    time_t want_sec;
    suseconds_t want_usec;
  } cases[] = {
      {10, 600000000, 1500, 12, 100000},  // 10.6 s + 1.5 s
      {0, 999999999, 1, 1, 999},          // 999999 + 1000 us
      {3, 999000000, 999, 4, 998000},
      {5, 0, 0, 5, 0},
      {7, 123456789, 2000, 9, 123456},    // nanoseconds truncate
      {0, 0, 999, 0, 999000},
      {0, 999000, 999, 0, 999999},  // the last microsecond of a second stays in it
      {2, 999000000, 1, 3, 0},      // 999000 + 1000 us is a whole second
  };
  for (const Case &c : cases) {
    timespec now = {c.sec, c.nsec};
    timeval expiry = fpi_timeout_expiry_after(&now, c.ms);
    EXPECT_EQ(expiry.tv_sec, c.want_sec) << c.sec << "." << c.nsec << " + " << c.ms;
    EXPECT_EQ(expiry.tv_usec, c.want_usec) << c.sec << "." << c.nsec << " + " << c.ms;
  }
}

TEST_F(Poll, AddUsesTheInjectedClock) {
  FakeClock clock(10600000);
  fpi_timeout *t = fpi_timeout_add(1500, Record, const_cast<char *>("t"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->expiry.tv_sec, 12);
  EXPECT_EQ(t->expiry.tv_usec, 100000);
  timeval next = {};
  EXPECT_EQ(fp_get_next_timeout(&next), 1);
  EXPECT_EQ(Us(next), 1500000);
}

TEST_F(Poll, UnreadableClock) {
  FakeClock clock;
  clock.Fail(EINVAL);
  fp_set_debug(4);
  StderrCapture err;
  EXPECT_EQ(fpi_timeout_add(10, Record, nullptr), nullptr);
  EXPECT_EQ(err.Lines(),
            Lines{"poll:error [fpi_timeout_add] failed to read monotonic clock, errno=22"});
  clock.Fail(0);
  ASSERT_NE(fpi_timeout_add(10, Record, const_cast<char *>("t")), nullptr);
  clock.Fail(EINVAL);
  // The clock error is returned before any USB wait.
  EXPECT_EQ(Handle(1000), -EINVAL);
  EXPECT_TRUE(g_fired.empty());
  // and in place of the next time-out, leaving tv as it was.
  timeval tv = {77, 77};
  EXPECT_EQ(fp_get_next_timeout(&tv), -EINVAL);
  EXPECT_EQ(Us(tv), 77000077);
}

// Due time-outs run one per call, earliest first, without a USB wait: the
// limit stays as given and the call returns at once.
// Fault: the call waits in the USB library before it runs a time-out that is
// already due.
TEST_F(Poll, DueTimeoutsRunOnePerCallEarliestFirst) {
  FakeClock clock;
  fpi_timeout_add(30, Record, const_cast<char *>("30"));
  fpi_timeout_add(10, Record, const_cast<char *>("10"));
  fpi_timeout_add(20, Record, const_cast<char *>("20"));
  clock.AdvanceMs(100);
  std::vector<std::vector<std::string>> after_each;
  g_usb_wait = {true, 0, {-1, -1}};
  for (int i = 0; i < 3; ++i) {
    timeval used;
    ASSERT_EQ(Handle(5000, &used), 0);
    EXPECT_EQ(Us(used), 5000000) << "a due time-out must not wait";
    after_each.push_back(g_fired);
  }
  g_usb_wait.active = false;
  EXPECT_EQ(g_usb_wait.calls, 0) << "waited in the USB library with a time-out due";
  EXPECT_EQ(after_each, (std::vector<std::vector<std::string>>{
                            {"10"}, {"10", "20"}, {"10", "20", "30"}}));
  timeval next;
  EXPECT_EQ(fp_get_next_timeout(&next), 0);
}

TEST_F(Poll, EqualExpiriesFireInReverseOrderOfAdding) {
  FakeClock clock;
  fpi_timeout_add(50, Record, const_cast<char *>("a"));
  fpi_timeout_add(50, Record, const_cast<char *>("b"));
  fpi_timeout_add(40, Record, const_cast<char *>("early"));
  fpi_timeout_add(50, Record, const_cast<char *>("c"));
  clock.AdvanceMs(50);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Handle(0), 0);
  EXPECT_EQ(g_fired, (Lines{"early", "c", "b", "a"}));
}

// The wait is shortened to the next time-out and written back; the
// time-out runs only once it is due.
TEST_F(Poll, WaitUsedIsWrittenBack) {
  FakeClock clock;
  fpi_timeout_add(30, Record, const_cast<char *>("t"));
  timeval used;
  ASSERT_EQ(Handle(100, &used), 0);
  EXPECT_EQ(Us(used), 30000);
  EXPECT_TRUE(g_fired.empty()) << "the virtual clock has not moved";
  clock.AdvanceMs(20);
  ASSERT_EQ(Handle(5, &used), 0);  // shorter than the 10 ms left
  EXPECT_EQ(Us(used), 5000);
  clock.AdvanceMs(10);
  ASSERT_EQ(Handle(100, &used), 0);
  EXPECT_EQ(g_fired, Lines{"t"});
}

// The real monotonic clock, keeping every reading (us) the poll takes.
std::vector<int64_t> g_real_readings;
int KeptRealRead(timespec *now) {
  if (clock_gettime(CLOCK_MONOTONIC, now) < 0) return -1;
  g_real_readings.push_back(static_cast<int64_t>(now->tv_sec) * 1000000 + now->tv_nsec / 1000);
  return 0;
}

// The last reading taken before the time-out ran.
int64_t g_ran_at = -1;
void RecordRunReading(void *) {
  g_fired.push_back("t");
  g_ran_at = g_real_readings.back();
}

// Real time, read through a clock that keeps its readings: a 100 ms limit
// with a time-out due in 30 ms. The wait written back is what was left of the
// 30 ms at the call's own reading, however long the process was held up
// before it; the USB library may wake up early, so the call is repeated until
// the time-out has run, which it must never do before a reading reached its
// expiry; and the wait sleeps instead of spinning.
// Faults: the wait is the caller's limit instead of what is left of the next
// time-out; the time left is cut to whole seconds.
TEST_F(Poll, WaitsUntilTheTimeoutThenRunsIt) {
  g_real_readings.clear();
  g_ran_at = -1;
  fpi_poll_set_clock(KeptRealRead);
  fpi_timeout_add(30, RecordRunReading, nullptr);
  ASSERT_EQ(g_real_readings.size(), 1u);
  const int64_t expiry = g_real_readings[0] + 30000;
  const int64_t start = NowUs(CLOCK_MONOTONIC);
  const int64_t cpu_start = NowUs(CLOCK_PROCESS_CPUTIME_ID);
  timeval used;
  ASSERT_EQ(Handle(100, &used), 0);
  ASSERT_GE(g_real_readings.size(), 2u);
  const int64_t left = expiry - g_real_readings[1];
  // Held up past the expiry before its first reading, the call runs the
  // time-out at once and leaves the limit as it was.
  EXPECT_EQ(Us(used), left > 0 ? left : 100000) << "left " << left << " us";
  for (int i = 0; i < 10 && g_fired.empty(); ++i) ASSERT_EQ(Handle(100), 0);
  const int64_t end = NowUs(CLOCK_MONOTONIC);
  const int64_t cpu = NowUs(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
  fpi_poll_set_clock(nullptr);
  EXPECT_EQ(g_fired, Lines{"t"});
  EXPECT_GE(g_ran_at, expiry) << "ran before it was due";
  // A spinning wait burns about as much CPU as wall time; a process held up
  // burns none. Only a wait of some length tells.
  if (left >= 10000) {
    EXPECT_LT(cpu, (end - start) / 2) << "waiting must not spin";
  }
  EXPECT_LT(end - start, 10000000) << "hang guard";
}

// A clock that gives its readings in turn, the last one again and again; a
// reading of kFails makes the read fail with EIO.
constexpr int64_t kFails = -1;
std::vector<int64_t> g_readings;
size_t g_reads = 0;
int ScriptedRead(timespec *now) {
  int64_t us = g_readings[std::min(g_reads, g_readings.size() - 1)];
  ++g_reads;
  if (us == kFails) {
    errno = EIO;
    return -1;
  }
  now->tv_sec = us / 1000000;
  now->tv_nsec = (us % 1000000) * 1000;
  return 0;
}

// One call with a time-out added at 0 s; the clock reads `before` at the
// call's first check and `after` once the USB wait is over. Nothing must run
// before it is due, and a failed step ends the call without running it.
TEST_F(Poll, TheChecksBeforeAndAfterTheUsbWait) {
  struct Case {
    const char *what;
    unsigned timeout_ms;
    int64_t before, after;  // clock readings, us
    timeval limit;
    int result;
    bool runs;
    int64_t used_us;  // written back
  } cases[] = {
      {"falls due during the wait", 30, 10000, 30000, {0, 5000}, 0, true, 5000},
      {"1 us short of due after the wait", 30, 10000, 29999, {0, 5000}, 0, false, 5000},
      {"half a millisecond short after the wait", 30, 10000, 29500, {0, 5000}, 0, false, 5000},
      {"a whole second left after the wait", 2000, 0, 1000000, {0, 5000}, 0, false, 5000},
      {"a whole second left before the wait", 2000, 1000000, 1000000, {0, 5000}, 0, false, 5000},
      {"the clock fails before the wait", 30, kFails, 30000, {0, 5000}, -EIO, false, 5000},
      {"the clock fails after the wait", 30, 10000, kFails, {0, 5000}, -EIO, false, 5000},
      // The USB library refuses a negative wait; its error ends the call.
      {"the USB wait fails", 30, 10000, 30000, {0, -1}, LIBUSB_ERROR_INVALID_PARAM, false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_fired.clear();
    g_readings = {0, c.before, c.after};
    g_reads = 0;
    fpi_poll_set_clock(ScriptedRead);
    ASSERT_NE(fpi_timeout_add(c.timeout_ms, Record, const_cast<char *>("t")), nullptr);
    timeval tv = c.limit;
    EXPECT_EQ(fp_handle_events_timeout(&tv), c.result);
    EXPECT_EQ(g_fired, c.runs ? Lines{"t"} : Lines{});
    EXPECT_EQ(Us(tv), c.used_us);
    // Once the clock reads past the expiry the next call runs it: a failed
    // call has neither lost nor released it.
    g_readings = {10000000};
    g_reads = 0;
    tv = {0, 0};
    EXPECT_EQ(fp_handle_events_timeout(&tv), 0);
    EXPECT_EQ(g_fired, Lines{"t"});
    fpi_poll_set_clock(nullptr);
  }
  EXPECT_EQ(fp_handle_events_timeout(nullptr), -EINVAL);
}

// With nothing due the call sleeps in the USB library instead of spinning.
TEST_F(Poll, IdleWaitSleeps) {
  int64_t start = NowUs(CLOCK_MONOTONIC);
  int64_t cpu_start = NowUs(CLOCK_PROCESS_CPUTIME_ID);
  timeval used;
  ASSERT_EQ(Handle(150, &used), 0);
  EXPECT_GE(NowUs(CLOCK_MONOTONIC) - start, 140000);
  EXPECT_LT(NowUs(CLOCK_PROCESS_CPUTIME_ID) - cpu_start, 30000);
  EXPECT_EQ(Us(used), 150000);
}

// The call without a limit waits two seconds for USB events when nothing is
// due sooner.
TEST_F(Poll, HandleEventsWaitsTwoSeconds) {
  g_usb_wait = {true, 0, {-1, -1}};
  const int r = fp_handle_events();
  g_usb_wait.active = false;
  ASSERT_EQ(r, 0);
  ASSERT_EQ(g_usb_wait.calls, 1);
  EXPECT_EQ(g_usb_wait.wait.tv_sec, 2);
  EXPECT_EQ(g_usb_wait.wait.tv_usec, 0);
}

// A callback that re-arms itself with 0 ms puts the new time-out at the
// head of the list; the one that ran must be the one removed.
int g_rearms = 0;
void Rearm(void *) {
  ++g_rearms;
  if (g_rearms < 5) fpi_timeout_add(0, Rearm, nullptr);
}

TEST_F(Poll, SelfRearmingCallback) {
  FakeClock clock;
  g_rearms = 0;
  fpi_timeout_add(100, Record, const_cast<char *>("later"));
  fpi_timeout_add(0, Rearm, nullptr);
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(Handle(0), 0);
    EXPECT_EQ(g_rearms, i) << "one run per call";
  }
  ASSERT_EQ(Handle(0), 0);
  EXPECT_EQ(g_rearms, 5);
  clock.AdvanceMs(100);
  ASSERT_EQ(Handle(0), 0);
  EXPECT_EQ(g_fired, Lines{"later"});
  timeval next;
  EXPECT_EQ(fp_get_next_timeout(&next), 0);
}

fpi_timeout *g_self = nullptr;
fpi_timeout *g_other = nullptr;
void CancelSelfAndOther(void *) {
  g_fired.push_back("canceller");
  fpi_timeout_cancel(g_other);
  fpi_timeout_cancel(g_self);  // outside the contract; must not free twice
}

TEST_F(Poll, CancelledTimeoutsNeverRun) {
  FakeClock clock;
  g_other = fpi_timeout_add(20, Record, const_cast<char *>("other"));
  g_self = fpi_timeout_add(10, CancelSelfAndOther, nullptr);
  fpi_timeout *dropped = fpi_timeout_add(5, Record, const_cast<char *>("dropped"));
  fpi_timeout_cancel(dropped);
  clock.AdvanceMs(50);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Handle(0), 0);
  EXPECT_EQ(g_fired, Lines{"canceller"});
}

// A polling loop runs for as long as the service does: every time-out that
// fires or is cancelled, and every descriptor list handed out, gives its
// memory back.
int g_count = 0;
void Count(void *) { ++g_count; }

TEST_F(Poll, FiredAndCancelledTimeoutsGiveTheirMemoryBack) {
  FakeClock clock;
  auto cycle = [this] {
    fpi_timeout_add(0, Count, nullptr);
    ASSERT_EQ(Handle(0), 0);
    fpi_timeout_cancel(fpi_timeout_add(5, Count, nullptr));
    fp_pollfd *fds = nullptr;
    ASSERT_GE(fp_get_pollfds(&fds), 0);
    g_free(fds);
  };
  g_count = 0;
  const size_t growth = framework_test::HeapGrowth(20, 1000, cycle);
  EXPECT_EQ(g_count, 20 + framework_test::kHeapGrowthWindows * 1000);
  // A record of a few dozen bytes kept per cycle would be tens of kilobytes.
  EXPECT_LT(growth, 4096u);
}

// The USB library on Linux ends its transfers' time-outs itself and reports
// none pending; this stand-in reports what a test sets, and passes the call
// on otherwise.
struct UsbTimeoutScript {
  bool active = false;
  int result = 0;  // 0: none pending (the value left in tv is then meaningless)
  timeval next = {0, 0};
} g_usb_timeout;

}  // namespace

extern "C" int libusb_handle_events_timeout_completed(libusb_context *ctx, struct timeval *tv,
                                                      int *completed) {
  if (g_usb_wait.active) {
    ++g_usb_wait.calls;
    g_usb_wait.wait = *tv;
    return 0;
  }
  using Fn = int (*)(libusb_context *, struct timeval *, int *);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "libusb_handle_events_timeout_completed"));
  return real(ctx, tv, completed);
}

extern "C" int libusb_get_next_timeout(libusb_context *ctx, struct timeval *tv) {
  if (g_usb_timeout.active) {
    *tv = g_usb_timeout.next;
    return g_usb_timeout.result;
  }
  using Fn = int (*)(libusb_context *, struct timeval *);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "libusb_get_next_timeout"));
  return real(ctx, tv);
}

namespace {

// The next time-out is the earlier of the USB library's and the framework's;
// a value the USB library leaves without reporting one is not read.
TEST_F(Poll, NextTimeoutIsTheEarlierOfTheUsbAndTheFrameworkOnes) {
  FakeClock clock;
  struct Case {
    const char *what;
    int usb_result;
    timeval usb;
    int framework_ms;  // -1: none pending
    int result;
    int64_t want_us;   // -1: tv untouched
  } cases[] = {
      {"the USB library's alone", 1, {0, 250000}, -1, 1, 250000},
      {"neither", 0, {0, 0}, -1, 0, -1},
      {"the framework's, earlier", 1, {0, 250000}, 100, 1, 100000},
      {"the USB library's, earlier", 1, {0, 250000}, 300, 1, 250000},
      {"the framework's alone, later than a stale value", 0, {0, 50000}, 100, 1, 100000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_usb_timeout = {true, c.usb_result, c.usb};
    fpi_timeout *t = c.framework_ms < 0 ? nullptr : fpi_timeout_add(c.framework_ms, Record, nullptr);
    timeval tv = {77, 77};
    EXPECT_EQ(fp_get_next_timeout(&tv), c.result);
    EXPECT_EQ(Us(tv), c.want_us < 0 ? 77000077 : c.want_us);
    if (t != nullptr) fpi_timeout_cancel(t);
  }
  g_usb_timeout = {};
}

TEST_F(Poll, NextTimeout) {
  timeval tv = {77, 77};
  EXPECT_EQ(fp_get_next_timeout(&tv), 0);
  EXPECT_EQ(tv.tv_sec, 77);
  EXPECT_EQ(tv.tv_usec, 77);

  FakeClock clock(1000000);
  fpi_timeout_add(2500, Record, nullptr);
  clock.AdvanceMs(500);
  EXPECT_EQ(fp_get_next_timeout(&tv), 1);
  EXPECT_EQ(tv.tv_sec, 2) << "whole seconds left: no borrow";
  EXPECT_EQ(tv.tv_usec, 0);
  clock.AdvanceMs(500);
  EXPECT_EQ(fp_get_next_timeout(&tv), 1);
  EXPECT_EQ(Us(tv), 1500000);
  clock.AdvanceMs(2000);
  EXPECT_EQ(fp_get_next_timeout(&tv), 1);
  EXPECT_EQ(Us(tv), 0);
}

TEST_F(Poll, PollDescriptorsOfTheUsbContext) {
  fp_pollfd *fds = nullptr;
  long n = fp_get_pollfds(&fds);
  const libusb_pollfd **usb = libusb_get_pollfds(fpi_usb_ctx);
  ASSERT_NE(usb, nullptr);
  long expected = 0;
  while (usb[expected] != nullptr) {
    ASSERT_LT(expected, n);
    EXPECT_EQ(fds[expected].fd, usb[expected]->fd);
    EXPECT_EQ(fds[expected].events, usb[expected]->events);
    ++expected;
  }
  EXPECT_EQ(n, expected);
  libusb_free_pollfds(usb);
  g_free(fds);
}

TEST(PollExit, DropsPendingTimeoutsWithoutRunningThem) {
  fp_set_debug(0);
  g_fired.clear();
  ASSERT_EQ(fp_init(), 0);
  fpi_timeout_add(0, Record, const_cast<char *>("t"));
  fp_exit();
  ASSERT_EQ(fp_init(), 0);
  timeval tv = {0, 0};
  ASSERT_EQ(fp_handle_events_timeout(&tv), 0);
  EXPECT_TRUE(g_fired.empty());
  timeval next;
  EXPECT_EQ(fp_get_next_timeout(&next), 0);
  fp_exit();
  // A second exit finds no USB context: there is none to take the notifiers
  // out of, and the USB library has no default one to fall back on.
  fp_exit();
}

}  // namespace
