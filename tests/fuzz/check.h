// The fuzz targets' check of an answer the code promises.
#pragma once

#include <cstdio>

namespace fuzz {

// Stops the target (a crash the fuzzer keeps) when ok is false, naming the
// line of the check that failed: "check failed at FILE:LINE", which the fuzz
// run reports as a wrong answer.
inline void Check(bool ok, const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at %s:%d\n", file, line);
  __builtin_trap();
}

}  // namespace fuzz
