// Refuses the allocations of one call one at a time: the first alone, then
// the second alone, and so on, so that every unchecked allocation of a
// filter shows (the binary is linked with fpdev_alloc_fault).
#ifndef TESTS_SRC_IMAGE_ZQ_REFUSE_EACH_H_
#define TESTS_SRC_IMAGE_ZQ_REFUSE_EACH_H_

#include "src/alloc_fault.h"

namespace zq_test {

// Runs `step` with allocation k alone refused for k = 0, 1, ... until a run
// refuses nothing (it needs k allocations or fewer); `check(k, result)`
// judges every run that was refused one. Returns the number of such runs.
template <class Step, class Check>
int ForEachRefusedAllocation(Step step, Check check) {
  for (int k = 0;; ++k) {
    testing_support::FailOnlyAllocation(k);
    auto result = step();
    const bool refused = testing_support::RefusedAllocations() > 0;
    testing_support::StopAllocFailures();
    if (!refused) return k;
    check(k, result);
  }
}

}  // namespace zq_test

#endif  // TESTS_SRC_IMAGE_ZQ_REFUSE_EACH_H_
