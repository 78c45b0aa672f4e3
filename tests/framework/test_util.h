// Helpers shared by the framework tests: output capture, a virtual
// monotonic clock and the dump log's lines.
#ifndef TESTS_FRAMEWORK_TEST_UTIL_H_
#define TESTS_FRAMEWORK_TEST_UTIL_H_

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/stderr_capture.h"

namespace framework_test {

// Standard-output capture and line splitting, shared with every test.
using testing_support::SplitLines;
using testing_support::StdoutCapture;

// Windows of calls HeapGrowth measures, one after the other.
inline constexpr int kHeapGrowthWindows = 3;

// Bytes the heap holds after `runs` calls of step beyond what it held before
// them, once `warm` calls filled the allocator's caches (0 when it holds
// less): the least of kHeapGrowthWindows such windows in a row. What the
// step keeps per call shows in every window; what some thread of the
// process keeps once does not, even when it comes late. The emulated USB
// world's threads do that: GLib's "gmain" worker, which umockdev's thread
// starts, takes an arena of its own and about 2.9 KB in it at its first
// allocation, when the scheduler first runs it, and on a loaded machine
// that may be in the middle of the calls. The sanitizers' allocator keeps
// no such statistics.
template <typename Step>
size_t HeapGrowth(int warm, int runs, Step step) {
  for (int i = 0; i < warm; ++i) step();
  size_t least = SIZE_MAX;
  for (int window = 0; window < kHeapGrowthWindows; ++window) {
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < runs; ++i) step();
    const size_t after = mallinfo2().uordblks;
    least = std::min(least, after > before ? after - before : 0);
  }
  return least;
}

// The current dump log's lines, each with its time, process and thread
// prefix removed (so "D fp:debug [f] msg"); marker lines stay as written.
std::vector<std::string> DumpLogLines();

// A virtual monotonic clock for the framework's time-outs. Installed while
// alive; time moves only through Set/Advance.
class FakeClock {
 public:
  explicit FakeClock(int64_t start_us = 0);
  ~FakeClock();
  void SetUs(int64_t us);
  void AdvanceMs(int64_t ms);
  // Makes every read fail with errno `err` (0 restores success).
  void Fail(int err);

 private:
  static int Read(struct timespec *now);
};

}  // namespace framework_test

#endif  // TESTS_FRAMEWORK_TEST_UTIL_H_
