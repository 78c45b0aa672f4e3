// Function timing for the algorithm tests: the library's switch and clock
// set for one scope and cleared after it, whatever its assertions do.
#ifndef TESTS_SRC_ZQALG_ZQ_TIMING_H_
#define TESTS_SRC_ZQALG_ZQ_TIMING_H_

#include <stdint.h>

#include "src/quorv_base/quorv_host_callbacks.h"

namespace zq_test {

// Sets `g_functimes` to `on` and the host clock to `clock` (may be null)
// until the end of the scope, then switches timing off and drops the clock.
class ScopedTiming {
 public:
  ScopedTiming(uint8_t on, QuorvGetSystemTimeFunc clock) {
    g_functimes = on;
    quorv_fp_get_system_time = clock;
  }
  ~ScopedTiming() {
    g_functimes = 0;
    quorv_fp_get_system_time = nullptr;
  }
  ScopedTiming(const ScopedTiming &) = delete;
  ScopedTiming &operator=(const ScopedTiming &) = delete;
};

}  // namespace zq_test

#endif  // TESTS_SRC_ZQALG_ZQ_TIMING_H_
