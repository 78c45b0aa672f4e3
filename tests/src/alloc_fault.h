// Makes the base allocator fail on demand. Link the test with
// `-Wl,--wrap=bq_malloc` (fpdev_alloc_fault in CMakeLists.txt) so that every
// allocation of the maker's libraries passes through here.
#ifndef TESTS_SRC_ALLOC_FAULT_H_
#define TESTS_SRC_ALLOC_FAULT_H_

namespace testing_support {

// The next `ok` allocations succeed, the ones after fail until
// StopAllocFailures. A negative `ok` never fails.
void FailAllocationsAfter(int ok);

// The next `ok` allocations succeed, the one after that fails, and every
// later one succeeds again: a step that ignores the refusal goes on as if
// nothing happened, so a missing error check shows. A negative `ok` never
// fails.
void FailOnlyAllocation(int ok);

// Every allocation succeeds again.
void StopAllocFailures();

// Allocations refused since the last FailAllocationsAfter or
// FailOnlyAllocation.
int RefusedAllocations();

// Runs `step` with only the allocation after the first `ok` refused (as
// FailOnlyAllocation), then lets every allocation succeed again; returns
// what `step` returned.
template <class Step>
auto WithOnlyAllocationRefused(int ok, Step step) {
  FailOnlyAllocation(ok);
  auto result = step();
  StopAllocFailures();
  return result;
}

}  // namespace testing_support

#endif  // TESTS_SRC_ALLOC_FAULT_H_
