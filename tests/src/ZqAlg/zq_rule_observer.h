// A fixture for tests that listen to the rule vectors the matcher reports:
// the observer is cleared and the algorithm's state reset around each test.
#ifndef TESTS_SRC_ZQALG_ZQ_RULE_OBSERVER_H_
#define TESTS_SRC_ZQALG_ZQ_RULE_OBSERVER_H_

#include <gtest/gtest.h>

#include <vector>

#include "src/ZqAlg/ZqRuleVectors.h"
#include "zq_alg_state.h"

namespace zq_test {

// Observer that appends each vector to the std::vector<ZqRuleVector> at user.
inline void KeepRuleVector(const ZqRuleVector *v, void *user) {
  static_cast<std::vector<ZqRuleVector> *>(user)->push_back(*v);
}

class RuleObserverTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ZqSetRuleVectorObserverForTest(nullptr, nullptr);
    ResetAlgorithmState();
  }
};

}  // namespace zq_test

#endif  // TESTS_SRC_ZQALG_ZQ_RULE_OBSERVER_H_
