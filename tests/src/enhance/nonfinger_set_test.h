// Tests run once for each no-finger table set: the set is chosen through the
// sensor settings as the library chooses it, with the threshold 0.7, and the
// settings go back to their load-time values afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "src/enhance/ZqNonFingerSettings.h"
#include "tools/nonfinger_corpus.h"

class NonFingerSetTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const nonfinger_corpus::NetSetSelector sel = nonfinger_corpus::NetSetSelectorOf(GetParam());
    SetSensorName(sel.sensor_name);
    SetModuleType(sel.module_type);
    SetNoneFingerThr(sel.none_finger_type, 0.7f);
  }
  void TearDown() override { NonFingerSettingsResetForTest(); }
};

// Instantiates suite for every set, each named by its set ("default", ...).
#define INSTANTIATE_FOR_EVERY_NET_SET(suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(EverySet, suite, ::testing::Range(0, nonfinger_corpus::kNetSets), \
                           [](const ::testing::TestParamInfo<int> &info) {                    \
                             return std::string(nonfinger_corpus::NetSetName(info.param));    \
                           })
