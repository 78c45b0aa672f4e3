// Every no-finger table set, the default set's fitted weights included,
// pinned by the finger probability p it gives for five fixed frames. The
// sets were fitted by tests/tools/zq_fit_nonfinger --seed 1; the values
// below are what the fitted sets gave on these frames when they were written
// (recorded, not worked out: a refit writes new ones). The held-out test
// judges decisions only and lets one weight drift by a fifth unseen; here
// such a drift moves p on some frame by many times the tolerance. Most
// frames sit far below 1, where a float p keeps its relative resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fingers/synth_fingers.h"
#include "src/enhance/ZqNonFingerDetect.h"
#include "src/enhance/nonfinger_set_test.h"
#include "tools/nonfinger_corpus.h"

namespace {

// The frames, all 64 x 80 on the nominal sensor, a few milliseconds to make.
enum Frame { kHalfPress, kFullPress, kEmpty, kWhite, kWater, kFrames };
const char *const kFrameNames[kFrames] = {"half press", "full press", "empty", "white", "water"};

// A small master: population 7, finger 0 (an arch), 96 x 112, three growth
// passes.
fingers::MasterFinger SmallMaster() {
  fingers::MasterParams mp = fingers::PopulationFinger(7, 0);
  mp.width = 96;
  mp.height = 112;
  mp.iterations = 3;
  return fingers::MakeMaster(mp);
}

// A press of master centred on its pattern: contact blob radius 0.55 (half
// presses, seed 2) or 1.0 (full presses, seed 5).
fingers::Frame Press(const fingers::MasterFinger &master, uint64_t seed, double radius) {
  fingers::ImpressionParams ip;
  ip.seed = seed;
  ip.width = 64;
  ip.height = 80;
  ip.center = master.PatternCenter();
  ip.contact.radius = radius;
  return fingers::Render(master, ip).frame;
}

// A non-finger frame of the generator: empty (seed 1), white (seed 5),
// water (seed 3).
fingers::Frame Other(fingers::NonFingerKind kind, uint64_t seed) {
  fingers::NonFingerParams np;
  np.seed = seed;
  np.kind = kind;
  np.width = 64;
  np.height = 80;
  return fingers::RenderNonFinger(np);
}

std::vector<fingers::Frame> MakeFrames() {
  const fingers::MasterFinger master = SmallMaster();
  std::vector<fingers::Frame> frames;
  frames.push_back(Press(master, 2, 0.55));
  frames.push_back(Press(master, 5, 1.0));
  frames.push_back(Other(fingers::NonFingerKind::kEmpty, 1));
  frames.push_back(Other(fingers::NonFingerKind::kWhite, 5));
  frames.push_back(Other(fingers::NonFingerKind::kWater, 3));
  return frames;
}

// p of each frame, by set in the order of nonfinger_corpus::NetSetSuffix.
const float kPinned[nonfinger_corpus::kNetSets][kFrames] = {
    /* default */ {0.720154881f, 0.999628425f, 5.82860193e-05f, 0.00243913545f, 0.00171651249f},
    /* ZE4850_MATTE */ {0.366669416f, 0.998335302f, 3.94269409e-05f, 0.00385734276f, 0.00535667129f},
    /* FW4845_MATTE_LOGO */ {0.999890089f, 0.999989986f, 2.71035424e-05f, 0.000952915696f, 0.000564447488f},
    /* FW4845_HL_TYPE1 */ {0.822086632f, 0.99970603f, 1.23176997e-05f, 0.00799229927f, 0.00104814267f},
    /* FW4845_HL_TYPE0 */ {0.143278703f, 0.985129654f, 2.92448331e-05f, 0.00450409204f, 0.000377875171f},
    /* FW4845_MATTE_TYPE1 */ {0.947307467f, 0.999747336f, 1.08805634e-05f, 0.00287347473f, 0.0242364574f},
    /* FW4845_MATTE_TYPE0 */ {0.0414726511f, 0.685489595f, 2.59454264e-05f, 0.00449077273f, 0.00327151758f},
};

// A hundred-thousandth of p's distance from the nearer end, plus two steps
// of a float at p: the same code gives the same bits in every build, and a
// weight scaled by 0.8 or 1.25 moves p by more.
float Tolerance(float p) {
  return 1e-5f * std::fmin(p, 1.0f - p) + 2.0f * (std::nextafter(p, 2.0f) - p);
}

using PinnedNonFinger = NonFingerSetTest;

TEST_P(PinnedNonFinger, FixedFramesGiveThePinnedProbabilities) {
  const int set = GetParam();
  const std::vector<fingers::Frame> frames = MakeFrames();
  for (int f = 0; f < kFrames; ++f) {
    const float want = kPinned[set][f];
    float p = -1.0f;
    const int32_t ret = NonFingerDetect(frames[f].gray.data(), 64, 80, &p);
    EXPECT_NEAR(p, want, Tolerance(want)) << kFrameNames[f];
    // The decision: finger only above the 0.7 threshold.
    EXPECT_EQ(ret, want > 0.7f ? 0 : -5) << kFrameNames[f] << " p " << p;
  }
}

INSTANTIATE_FOR_EVERY_NET_SET(PinnedNonFinger);

}  // namespace
