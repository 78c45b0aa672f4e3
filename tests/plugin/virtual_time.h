// A virtual clock for the plug-in's tests. While a VirtualTime lives,
// gettimeofday in this process reads it and usleep moves it on instead of
// sleeping: the plug-in's waits and stop steps, and the polls of the scripted
// library that sleep for their wait, take no real time, and a test judges
// how long they waited on this clock, however busy the machine is. Outside
// its life both calls are the system's.
//
// Only for code driven by one thread: every thread's usleep moves the clock.
#ifndef TESTS_PLUGIN_VIRTUAL_TIME_H_
#define TESTS_PLUGIN_VIRTUAL_TIME_H_

#include <cstdint>

namespace plugin_test {

class VirtualTime {
 public:
  // Starts the clock at `start_us` microseconds (since the epoch, as
  // gettimeofday counts).
  explicit VirtualTime(int64_t start_us);
  ~VirtualTime();
  VirtualTime(const VirtualTime &) = delete;
  VirtualTime &operator=(const VirtualTime &) = delete;

  // The clock, microseconds.
  int64_t NowUs() const;
};

}  // namespace plugin_test

#endif  // TESTS_PLUGIN_VIRTUAL_TIME_H_
