// The fitted no-finger tables on frames they were not fitted on: every set,
// chosen through the sensor settings as the library chooses it, keeps the
// held-out finger presses of its corpus and rejects its non-finger frames
// at the default threshold, at every sensor size. The fitting used seed 1;
// these frames come from seed 1001 (the benchmark measures seed 2001).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/enhance/ZqNonFingerDetect.h"
#include "src/enhance/ZqNonFingerSettings.h"
#include "src/enhance/nonfinger_set_test.h"
#include "tools/nonfinger_corpus.h"

namespace {

constexpr nonfinger_corpus::CorpusShape kHeldOut{1001, 6, 4, 5};

using FittedNonFinger = NonFingerSetTest;

TEST_P(FittedNonFinger, HeldOutFramesAreDecidedRightAtEverySize) {
  const int set = GetParam();
  const nonfinger_corpus::NetSetSelector sel = nonfinger_corpus::NetSetSelectorOf(set);
  ASSERT_EQ(NonFingerSelectNet(gSensorName, gModuleType, gNoneFingerType)->w1,
            NonFingerSelectNet(sel.sensor_name, sel.module_type, sel.none_finger_type)->w1);

  struct Counts {
    int fingers = 0, kept = 0, others = 0, rejected = 0;
  };
  std::vector<Counts> per_size(nonfinger_corpus::kSizes);
  std::vector<int> rejected_of_kind(fingers::kNonFingerKinds, 0), seen_of_kind(fingers::kNonFingerKinds, 0);
  nonfinger_corpus::ForEachFrame(set, kHeldOut, [&](const nonfinger_corpus::CorpusFrame &f) {
    float p = -1.0f;
    const int32_t ret = NonFingerDetect(f.frame->gray.data(), static_cast<uint16_t>(f.frame->width),
                                        static_cast<uint16_t>(f.frame->height), &p);
    ASSERT_TRUE(ret == 0 || ret == -5) << ret;
    ASSERT_EQ(ret == 0, p > 0.7f);
    Counts &c = per_size[f.size];
    if (f.finger) {
      ++c.fingers;
      c.kept += ret == 0;
    } else {
      ++c.others;
      c.rejected += ret == -5;
      ++seen_of_kind[f.kind];
      rejected_of_kind[f.kind] += ret == -5;
    }
  });
  // Loose bounds for the small held-out set: at most one finger lost and
  // nine in ten non-fingers rejected per size; in all, 98 % and 95 %.
  Counts all;
  for (int z = 0; z < nonfinger_corpus::kSizes; ++z) {
    const Counts &c = per_size[z];
    const std::string size =
        std::to_string(fingers::kSensorSizes[z].width) + "x" + std::to_string(fingers::kSensorSizes[z].height);
    ASSERT_EQ(c.fingers, kHeldOut.masters * kHeldOut.presses) << size;
    EXPECT_GE(c.kept, c.fingers - 1) << size;
    EXPECT_GE(c.rejected * 10, c.others * 9) << size << ": " << c.rejected << " of " << c.others;
    all.fingers += c.fingers;
    all.kept += c.kept;
    all.others += c.others;
    all.rejected += c.rejected;
  }
  EXPECT_GE(all.kept * 100, all.fingers * 98) << all.kept << " of " << all.fingers;
  EXPECT_GE(all.rejected * 100, all.others * 95) << all.rejected << " of " << all.others;
  // No kind of non-finger frame slips through as a rule.
  for (int k = 0; k < fingers::kNonFingerKinds; ++k) {
    EXPECT_GE(rejected_of_kind[k] * 4, seen_of_kind[k] * 3)
        << fingers::NonFingerKindName(static_cast<fingers::NonFingerKind>(k));
  }
}

INSTANTIATE_FOR_EVERY_NET_SET(FittedNonFinger);

}  // namespace
