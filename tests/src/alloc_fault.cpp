/*
 * Wraps bq_malloc so tests can refuse allocations on demand: a countdown of allowed calls reaches
 * zero, then each call returns null and is counted until the countdown leaves zero.
 */
#include "alloc_fault.h"

extern "C" void *__real_bq_malloc(unsigned size);
extern "C" void *__wrap_bq_malloc(unsigned size);

namespace {

int g_ok_left = -1;
bool g_only_one = false;  // refuse a single allocation, then succeed again
int g_refused = 0;

}  // namespace

extern "C" void *__wrap_bq_malloc(unsigned size) {
  if (g_ok_left == 0) {
    ++g_refused;
    if (g_only_one) g_ok_left = -1;
    return nullptr;
  }
  // A negative countdown is never decremented, so allocations never fail.
  if (g_ok_left > 0) --g_ok_left;
  return __real_bq_malloc(size);
}

namespace testing_support {

void FailAllocationsAfter(int ok) {
  g_ok_left = ok;
  g_only_one = false;
  g_refused = 0;
}

void FailOnlyAllocation(int ok) {
  g_ok_left = ok;
  g_only_one = true;
  g_refused = 0;
}

void StopAllocFailures() {
  g_ok_left = -1;
  g_only_one = false;
}

int RefusedAllocations() { return g_refused; }

}  // namespace testing_support
