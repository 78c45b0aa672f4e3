#include "plugin/virtual_time.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_active{false};
std::atomic<int64_t> g_now_us{0};

}  // namespace

namespace plugin_test {

VirtualTime::VirtualTime(int64_t start_us) {
  g_now_us = start_us;
  g_active = true;
}

VirtualTime::~VirtualTime() { g_active = false; }

int64_t VirtualTime::NowUs() const { return g_now_us; }

}  // namespace plugin_test

// The plug-in and the scripted library are shared objects: their calls reach
// these definitions of the test program before the C library's.
extern "C" int gettimeofday(struct timeval *tv, void *) noexcept {
  int64_t us;
  if (g_active) {
    us = g_now_us;
  } else {
    timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) < 0) return -1;
    us = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  }
  tv->tv_sec = static_cast<time_t>(us / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
  return 0;
}

extern "C" int usleep(useconds_t usec) {
  if (g_active) {
    g_now_us += usec;
    return 0;
  }
  timespec wait = {static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
  return nanosleep(&wait, nullptr);
}
