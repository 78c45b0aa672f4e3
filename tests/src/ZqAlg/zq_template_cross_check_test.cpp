// Cross-check of a weak match against the rest of its group: the verdicts
// of constructed groups, the keypoint cap of the cut-down copies, the mask
// count and the placement agreement ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqHmatrixOps.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqTemplateCrossCheck.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/features/ZqAlgMode.h"
#include "src/image/ZqMemoryManager.h"
#include "src/quorv_base/quorv_host_callbacks.h"
#include "src/quorv_base/quorv_log.h"
#include "zq_synth_keypoints.h"
#include "zq_alg_state.h"
#include "zq_timing.h"

namespace {

using zq_test::MakeSynthPair;
using zq_test::SynthPair;
using zq_test::SynthPairParams;

std::vector<std::string> gLines;

int CollectLog(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  gLines.emplace_back(buf);
  return 0;
}

int CountLines(const char *needle) {
  int n = 0;
  for (const std::string &l : gLines) n += l.find(needle) != std::string::npos;
  return n;
}

ST_FullHMatrix Rigid(float angle, float tx, float ty) {
  const float c = std::cos(angle), s = std::sin(angle);
  return ST_FullHMatrix{c, -s, tx, s, c, ty, 0.0f, 0.0f, 1.0f, angle};
}

class CrossCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    ZqSetSensorColRow(96, 96);
    ZqSetAlgFarLevel(14);
    ZqSetForeignBodyTest(1);
    gQuorvActionMode = QUORV_ACTION_IDENTIFY;
    finger_.reset(new ST_QuorvEnrollTemplate());
    order_.resize(96);
    for (int i = 0; i < 96; ++i) order_[i] = static_cast<uint8_t>(i);
    allocsBefore_ = ZqGetMallocCnts();
  }
  void TearDown() override {
    EXPECT_EQ(ZqGetMallocCnts(), allocsBefore_);  // copies and contours released
    Reset();
  }
  static void Reset() {
    zq_test::ResetAlgorithmState();
    g_debuginfo = 0;
    quorv_fp_log = nullptr;
    g_functimes = 0;
    quorv_fp_get_system_time = nullptr;
    gLines.clear();
  }
  // Puts t into slot k of the finger, in group root with transform toRoot.
  void Place(int k, const ST_SubTemplate &t, int root, const ST_FullHMatrix &toRoot) {
    finger_->subtemplates[k] = t;
    finger_->subtemplates[k].rootIndex = static_cast<uint16_t>(root);
    finger_->subtemplates[k].rootHmatrix = toRoot;
    if (finger_->currentSubtemplatesNum <= k) finger_->currentSubtemplatesNum = static_cast<uint16_t>(k + 1);
  }
  // On a sensor of 96 columns and `rows` rows: the scenes' images keep
  // their rows of 96 pixels, so a shorter sensor sees their first rows.
  int Run(const ST_SubTemplate &sample, const ST_CrossCheckMatch &cand, int16_t *reason, int rows = 96) {
    ZqSetSensorColRow(96, static_cast<int16_t>(rows));
    const int r = ZqTemplate2TemplateMatch(&sample, finger_.get(), order_.data(), 0, rows, 96, cand, 6, reason);
    ZqSetSensorColRow(96, 96);
    return r;
  }

  std::unique_ptr<ST_QuorvEnrollTemplate> finger_;
  std::vector<uint8_t> order_;
  int32_t allocsBefore_ = 0;
};

SynthPairParams Pair(uint64_t seed, int finger, int trueCount, float angle, float tx, float ty) {
  SynthPairParams p;
  p.seed = seed;
  p.finger = finger;
  p.trueCount = trueCount;
  p.angle = angle;
  p.tx = tx;
  p.ty = ty;
  p.images = true;
  return p;
}

// The matched sub-template (slot 0, the root) lies wholly off the sample,
// so the other members are judged on their own comparison alone.
ST_CrossCheckMatch OffSampleCandidate(const ST_FullHMatrix &sampleToRoot) {
  ST_CrossCheckMatch cand{};
  cand.rootIndex = 0;
  cand.subIndex = 0;
  cand.matchScore = 7;
  cand.toRootHmatrix = sampleToRoot;
  cand.matchHmatrix = Rigid(0.0f, 200.0f, 0.0f);
  return cand;
}

TEST_F(CrossCheckTest, NullInputIsRefusedAndLeavesTheReason) {
  auto p = MakeSynthPair(Pair(1, 3, 40, 0.1f, 5, 5));
  ST_CrossCheckMatch cand{};
  int16_t reason = 10;
  EXPECT_EQ(ZqTemplate2TemplateMatch(nullptr, finger_.get(), order_.data(), 0, 96, 96, cand, 6, &reason), -1);
  EXPECT_EQ(ZqTemplate2TemplateMatch(&p->sample, nullptr, order_.data(), 0, 96, 96, cand, 6, &reason), -1);
  EXPECT_EQ(ZqTemplate2TemplateMatch(&p->sample, finger_.get(), nullptr, 0, 96, 96, cand, 6, &reason), -1);
  EXPECT_EQ(reason, 10);
  // The template condition check never objects.
  EXPECT_EQ(ZqCheckTemplatesCondition(&p->sample, finger_.get()), 0);
}

// Only members of the matched one's group other than itself are compared:
// a strong genuine member of another group, or the matched slot itself,
// changes nothing.
TEST_F(CrossCheckTest, GroupWithOnlyTheMatchedMemberRaisesNoObjection) {
  auto p = MakeSynthPair(Pair(2, 3, 40, 0.1f, 6, -4));
  const ST_FullHMatrix id = Rigid(0, 0, 0);
  Place(0, p->tpl, 0, id);
  Place(1, p->tpl, 1, id);  // own group
  Place(2, p->tpl, 2, id);  // own group
  ST_CrossCheckMatch cand = OffSampleCandidate(Rigid(0.1f, 6, -4));
  int16_t reason = 10;
  EXPECT_EQ(Run(p->sample, cand, &reason), 0);
  EXPECT_EQ(reason, 10);
  // Entries of the order at or beyond the count are skipped too.
  finger_->currentSubtemplatesNum = 1;
  Place(1, p->tpl, 0, id);
  finger_->currentSubtemplatesNum = 1;
  EXPECT_EQ(Run(p->sample, cand, &reason), 0);
  EXPECT_EQ(reason, 10);
  // A count beyond the 96 slots: entries of the order past the last slot
  // name no sub-template and are skipped, not read.
  finger_->currentSubtemplatesNum = 200;
  for (int i = 0; i < 96; ++i) order_[i] = static_cast<uint8_t>(96 + i);
  EXPECT_EQ(Run(p->sample, cand, &reason), 0);
  EXPECT_EQ(reason, 10);
}

TEST_F(CrossCheckTest, GenuineMemberWithAStrongCutDownScoreConfirms) {
  // Fewer shared keypoints keep the cut-down score from the "very strong"
  // stop (more than 12), so the strong-score rung decides.
  int seen81 = 0;
  for (int trueCount : {9, 10, 11, 12}) {
    auto p = MakeSynthPair(Pair(30 + trueCount, 3, trueCount, 0.15f, 10, -8));
    const ST_FullHMatrix motion = Rigid(0.15f, 10, -8);
    // Slot 1 is the root's neighbour: root -> slot 1 is identity here, so
    // the group places the sample on slot 1 by the true motion.
    Place(0, p->tpl, 0, Rigid(0, 0, 0));
    Place(1, p->tpl, 0, Rigid(0, 0, 0));
    ST_CrossCheckMatch cand = OffSampleCandidate(motion);
    cand.subIndex = 0;
    ST_SubTemplate sample = p->sample;
    sample.templateQuality = 80;
    ST_FullHMatrix H{};
    const int s1 = ZqVerifyTwoTemplate(&sample, &p->tpl, &H, 1, 1);
    const int m1 = GetMachScore();
    int16_t reason = 10;
    const int r = Run(sample, cand, &reason);
    SCOPED_TRACE(::testing::Message() << "true " << trueCount << " s1 " << s1 << " m1 " << m1);
    if (s1 >= 6 && m1 <= 12) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(reason, 81);
      ++seen81;
    } else if (m1 > 12) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(reason, 11);
    }
  }
  EXPECT_GT(seen81, 0);
}

// Members of other fingers that share a long strip of the sample (wider
// than 15 pixels) each count as weak support.
TEST_F(CrossCheckTest, TwoWeakMembersGiveWeakSupport) {
  auto genuine = MakeSynthPair(Pair(3, 3, 40, 0.05f, 40, 2));
  auto other1 = MakeSynthPair(Pair(4, 7, 40, 0.05f, 40, 2));
  auto other2 = MakeSynthPair(Pair(5, 8, 40, 0.05f, 40, 2));
  Place(0, genuine->tpl, 0, Rigid(0, 0, 0));
  Place(1, other1->tpl, 0, Rigid(0, 0, 0));
  ST_SubTemplate sample = genuine->sample;
  sample.templateQuality = 80;
  ST_CrossCheckMatch cand = OffSampleCandidate(Rigid(0.05f, 40, 2));
  int16_t reason = 10;
  EXPECT_EQ(Run(sample, cand, &reason), 0);  // one weak member is no verdict
  EXPECT_EQ(reason, 10);
  Place(2, other2->tpl, 0, Rigid(0, 0, 0));
  EXPECT_EQ(Run(sample, cand, &reason), 2);
  EXPECT_EQ(reason, 12);
  // The order names slots: read backwards it meets the two members at its
  // last entries, and they give the same support.
  std::reverse(order_.begin(), order_.end());
  reason = 10;
  EXPECT_EQ(Run(sample, cand, &reason), 2);
  EXPECT_EQ(reason, 12);
}

// A clock that counts its readings, 3 ms apart.
int gClockReads = 0;
uint64_t CountingClock() { return static_cast<uint64_t>(++gClockReads) * 3; }

// The cost of a cross-check and its weak support are logged only with the
// timing switch at exactly 1 and a clock registered; otherwise the clock is
// not read. In a group with no other member the clock is read on entry and
// at the end alone: 3 ms.
TEST_F(CrossCheckTest, CostIsLoggedOnlyWithTimingOnAndAClock) {
  // The weak members: one view placed 79 columns off shows the sample a
  // 16-column strip with no match (as in the ladder below).
  zq_test::IdentityScene scene({{84, 10}, {93, 27}, {86, 46}, {91, 66}, {85, 84}}, 96);
  const ST_CrossCheckMatch cand = OffSampleCandidate(Rigid(0, 79, 0));
  const std::string head = "ZqTemplate2TemplateMatch... cost time = ";
  struct Case {
    uint8_t timing;
    bool clock;
    bool weakMembers;  // two members of other fingers: weak support
    int reads;         // -1: not counted (the comparisons read the clock too)
    const char *line;  // the cost line, or its end; nullptr: none
  } cases[] = {
      {1, true, false, 2, "ZqTemplate2TemplateMatch... cost time = 3 ms, multinums is = 0"},
      {0, true, false, 0, nullptr},
      {2, true, false, 0, nullptr},
      {1, false, false, 0, nullptr},
      {1, true, true, -1, "ms, multinums is = 2"},
  };
  g_debuginfo = 2;
  g_loglevel = 0;
  quorv_fp_log = CollectLog;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "timing " << +c.timing << ", clock " << c.clock << ", weak " << c.weakMembers);
    finger_.reset(new ST_QuorvEnrollTemplate());
    Place(0, scene.tpl, 0, Rigid(0, 0, 0));
    if (c.weakMembers) {
      Place(1, scene.tpl, 0, Rigid(0, 0, 0));
      Place(2, scene.tpl, 0, Rigid(0, 0, 0));
    }
    gLines.clear();
    gClockReads = 0;
    int16_t reason = 10;
    {
      zq_test::ScopedTiming timing(c.timing, c.clock ? CountingClock : nullptr);
      EXPECT_EQ(Run(scene.sample, cand, &reason), c.weakMembers ? 2 : 0);
    }
    if (c.reads >= 0) {
      EXPECT_EQ(gClockReads, c.reads);
    }
    std::vector<std::string> costs;
    for (const std::string &l : gLines)
      if (l.find(head) != std::string::npos) costs.push_back(l);
    if (c.line == nullptr) {
      EXPECT_TRUE(costs.empty()) << costs.front();
    } else {
      ASSERT_EQ(costs.size(), 1u);
      const std::string end = c.line;
      EXPECT_EQ(costs[0].substr(costs[0].size() - std::min(costs[0].size(), end.size())), end);
    }
  }
}

// The ladder after the second comparison, on one 96 x 96 view seen as
// both the sample and the member. Code 71 confirms a weak match when a
// low-quality sample shares more than four keypoints with a member that
// lies mostly beside the candidate (less than a fifth of the member's
// footprint under the candidate) and agrees with the group's placement on
// more than 0.85 of the sensor. The "strip" points lie in the view's last
// 12 columns; the candidate covers the sample's last `strip` columns (none:
// it lies off the sample), so those keypoints lie under it and the second
// comparison finds none. The group places the member (95 x 95 footprint)
// `shiftCols`, `shiftRows` away from where the keypoints put it: the
// agreement is (95 - shiftCols) x (95 - shiftRows) / 9216. Flipping 15 of
// every 64 bits of the member's ridges leaves 5 shared keypoints a score of
// 4.
TEST_F(CrossCheckTest, WeakMatchLadderHoldsEachEdge) {
  const std::vector<std::pair<float, float>> strip = {{84, 10}, {93, 27}, {86, 46}, {91, 66}, {85, 84}};
  std::vector<std::pair<float, float>> strip6 = strip;
  strip6.emplace_back(89, 36);
  const std::vector<std::pair<float, float>> centre = {{35, 32}, {60, 40}, {42, 55}, {65, 66}, {50, 45}};
  const std::vector<std::pair<float, float>> many12 = {{10, 10}, {30, 12}, {50, 9},  {70, 14}, {20, 35}, {40, 33},
                                                       {60, 38}, {80, 30}, {15, 60}, {35, 62}, {55, 58}, {75, 64}};
  std::vector<std::pair<float, float>> many13 = many12, many15;
  many13.emplace_back(45, 85);
  many15 = many13;
  many15.emplace_back(65, 86);
  many15.emplace_back(25, 84);
  std::vector<std::pair<float, float>> stripEdge = strip;
  // More keypoints than a comparison takes (200): the comparison fails.
  std::vector<std::pair<float, float>> many201;
  for (int i = 0; i < 201; ++i)
    many201.emplace_back(static_cast<float>(3 + 6 * (i % 15)), static_cast<float>(3 + 7 * (i / 15)));
  stripEdge.emplace_back(96.0f, 50);
  struct Case {
    const char *name;
    int quality;
    int flippedBits;   // of every 64 ridge bits of the member
    float strip;       // columns of the sample under the candidate (h = strip / 95); 0: off
    float shiftRows;   // the group's misplacement of the member
    int result, code;
    const std::vector<std::pair<float, float>> *points = nullptr;  // default: strip
    float shiftCols = 0.0f;
    int members = 1;
    int weakFirst = 0;     // members 16 columns wide met before, each weak support
    int validPixels = -1;  // the member's valid pixels, all on the sample; -1: every pixel
    int sampleValid = -1;  // the same for the sample
    int foreignBody = 0;   // the foreign-body test
    int extraCol = -1;     // one more valid pixel, row 50: of the sample with sampleValid, else of the member
    bool corner = false;   // the group turns the member by 45 degrees, its corner at sample (48, 61)
    int rows = 96;         // the sensor's rows
  } cases[] = {
      {"quality 54, score 5, h 18/95, agreement 1", 54, 0, 18, 0, 1, 71},
      {"quality 55", 55, 0, 18, 0, 0, 10},
      {"score 4: the ridges disagree", 54, 15, 18, 0, 0, 10},
      // Six shared keypoints over disagreeing ridges lose one inlier, not
      // all: the first comparison may use the keypoint recall.
      {"six shared, the ridges disagree: score 5", 54, 15, 18, 0, 1, 71, &strip6},
      // Beside the candidate lie 77 x 95 = 7315 px of the member; each side
      // must bring a quarter of them (1828.75) as valid pixels.
      {"score 5, the sample valid on 1829 px", 54, 0, 18, 0, 1, 71, nullptr, 0, 1, 0, -1, 1829},
      {"score 5, the sample valid on 1828 px", 54, 0, 18, 0, 0, 10, nullptr, 0, 1, 0, -1, 1828},
      // The recall loses a keypoint on column 96, outside the sensor: at
      // quality 55 a score of 5 is no verdict, where 6 would be strong.
      {"six shared, one on column 96 not recalled: score 5", 55, 0, 18, 0, 0, 10, &stripEdge},
      // 15 inliers skip the ridge check only where the recall is allowed:
      // ridges this far apart would cut the score to 0.
      {"off the sample, 15 shared, 25 of 64 ridge bits flipped", 80, 25, 0, 0, 1, 11, &many15},
      {"h exactly 0.2", 54, 0, 19, 0, 0, 10},
      {"agreement 95 x 82.5 / 9216, above 0.85", 54, 0, 18, 12.5f, 1, 71},
      {"agreement exactly 0.85", 54, 0, 18, 0x1.91504cp+3f, 0, 10},
      {"score 6 at quality 55 is strong", 55, 0, 18, 0, 1, 81, &strip6},
      {"score 6 at quality 54: the low-quality rule first", 54, 0, 18, 0, 1, 71, &strip6},
      {"h exactly 0.7, two members: weak support", 54, 0, 66.5f, 0, 2, 12, nullptr, 0, 2},
      {"h above 0.7, two members: not compared", 54, 0, 67, 0, 0, 10, nullptr, 0, 2},
      {"off the sample, score 5, agreement above 0.9", 55, 0, 0, 0, 1, 101, &centre},
      {"off the sample, score 4", 55, 15, 0, 0, 0, 10, &centre},
      {"off the sample, agreement exactly 0.7", 55, 0, 0, 0x1.a5ec66p+4f, 0, 10, &centre, 1},
      {"off the sample, agreement 94 x 68 / 9216", 55, 0, 0, 27, -1, -31, &centre, 1},
      // Members sharing no keypoint with the sample are weak support only
      // with a footprint above 800 px and wider than 15.
      // A failed comparison is weak support, once for each member.
      {"201 shared keypoints, one member", 54, 0, 0, 0, 0, 10, &many201},
      {"201 shared keypoints, two members", 54, 0, 0, 0, 2, 12, &many201, 0, 2},
      {"no match, footprints 15 x 95", 54, 0, 0, 0, 0, 10, nullptr, 80, 2},
      {"no match, footprints 16 x 95", 54, 0, 0, 0, 2, 12, nullptr, 79, 2},
      // On 96 x 56 the sample brings the pixels of its first 21 columns to
      // the member's frame (21 x 56), the member those of its last 20.
      {"96 x 56: no match, footprints 16 x 55", 54, 0, 0, 0, 2, 12, nullptr, 79, 2, 0, -1, -1, 0, -1, false, 56},
      {"no match, footprints 32 x 25 = 800 px", 54, 0, 0, 70, 0, 10, nullptr, 63, 2},
      {"no match, footprints 33 x 25", 54, 0, 0, 70, 2, 12, nullptr, 62, 2},
      // A corner of the member pokes into the sample: a triangle of three
      // points, 34 rows tall and 68 wide at the bottom (1156 px).
      {"no match, footprints a triangle of 1156 px", 54, 0, 0, 0, 2, 12, nullptr, 0, 2, 0, -1, -1, 0, -1, true},
      // Each side must bring 400 valid pixels to the common area.
      {"no match, 16 x 95, members with 400 valid pixels", 54, 0, 0, 0, 2, 12, nullptr, 79, 2, 0, 400},
      {"no match, 16 x 95, members with 399 valid pixels", 54, 0, 0, 0, 0, 10, nullptr, 79, 2, 0, 399},
      {"no match, 16 x 95, sample with 400 valid pixels", 54, 0, 0, 0, 2, 12, nullptr, 79, 2, 0, -1, 400},
      {"no match, 16 x 95, sample with 399 valid pixels", 54, 0, 0, 0, 0, 10, nullptr, 79, 2, 0, -1, 399},
      // Pixels placed up to 3 beyond the other side's frame count.
      {"members with 399 valid pixels and one placed at column -3", 54, 0, 0, 0, 2, 12, nullptr, 79, 2, 0, 399, -1, 0, 76},
      {"members with 399 valid pixels and one placed at column -4", 54, 0, 0, 0, 0, 10, nullptr, 79, 2, 0, 399, -1, 0, 75},
      {"sample with 399 valid pixels and one placed at column 99", 54, 0, 0, 0, 2, 12, nullptr, 79, 2, 0, -1, 399, 0, 20},
      {"sample with 399 valid pixels and one placed at column 100", 54, 0, 0, 0, 0, 10, nullptr, 79, 2, 0, -1, 399, 0, 21},
      // Each member's own transform to the root places it: two members 79
      // columns off show the sample a 16-column strip with no match.
      {"two members placed 79 columns off by their own transforms", 54, 0, 0, 0, 2, 12, nullptr, 0, 0, 2},
      // A verdict ends the search: two weak members met before it do not
      // turn it into weak support.
      {"two weak members, then score 5 at quality 54", 54, 0, 18, 0, 1, 71, nullptr, 0, 1, 2},
      {"two weak members, then score 6 at quality 55", 55, 0, 18, 0, 1, 81, &strip6, 0, 1, 2},
      // More than 12 inliers confirm at once, even off the sample.
      {"off the sample, two weak members, then 13 shared keypoints", 80, 0, 0, 0, 1, 11, &many13, 0, 1, 2},
      {"off the sample, 13 shared keypoints: very strong", 80, 0, 0, 0, 1, 11, &many13},
      {"off the sample, 12 shared keypoints: strong", 80, 0, 0, 0, 1, 81, &many12},
      // A comparison the foreign-body test cuts to 0 is no match, however
      // many inliers it registered.
      {"off the sample, 13 shared over foreign ridges", 80, 30, 0, 0, 0, 10, &many13, 0, 1, 0, -1, -1, 1},
      {"off the sample, 13 shared over foreign ridges, test off", 80, 30, 0, 0, 1, 11, &many13},
  };
  // Five inliers are enough to reach the agreement check at this level.
  ZqSetAlgFarLevel(11);
  ZqSetForeignBodyTest(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    finger_.reset(new ST_QuorvEnrollTemplate());
    zq_test::IdentityScene scene(c.points != nullptr ? *c.points : strip, 96);
    const uint64_t flips = ((uint64_t{1} << c.flippedBits) - 1) << 3;
    for (uint64_t &word : scene.tplBits) word ^= flips;
    ZqSetForeignBodyTest(c.foreignBody);
    if (c.validPixels >= 0) {
      // The member's columns 80..95, row by row: the group places them on
      // the sample's first 16 columns.
      std::fill(scene.tplMask.begin(), scene.tplMask.end(), 0);
      for (int i = 0; i < c.validPixels; ++i) {
        const int at = (i / 16) * 96 + 80 + i % 16;
        scene.tplMask[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
      }
    }
    if (c.sampleValid >= 0) {
      // The sample's columns 0..19, row by row: on the members' last columns.
      std::fill(scene.smpMask.begin(), scene.smpMask.end(), 0);
      for (int i = 0; i < c.sampleValid; ++i) {
        const int at = (i / 20) * 96 + i % 20;
        scene.smpMask[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
      }
    }
    if (c.extraCol >= 0) {
      std::vector<uint8_t> &mask = c.sampleValid >= 0 ? scene.smpMask : scene.tplMask;
      const int at = 50 * 96 + c.extraCol;
      mask[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
    }
    // A shorter sensor's images, one bit a pixel: the copies hold no more.
    if (c.rows != 96) {
      for (ST_SubTemplate *t : {&scene.sample, &scene.tpl})
        t->binBufSize = t->maskBufSize = static_cast<uint32_t>(96 * c.rows / 8);
    }
    int k = 0;
    Place(k++, scene.tpl, 0, Rigid(0, 0, 0));
    for (int i = 0; i < c.weakFirst; ++i) Place(k++, scene.tpl, 0, Rigid(0, -79, 0));
    for (int i = 0; i < c.members; ++i) Place(k++, scene.tpl, 0, Rigid(0, 0, 0));
    ST_CrossCheckMatch cand{};
    cand.rootIndex = 0;
    cand.subIndex = 0;
    cand.matchScore = 1;
    cand.toRootHmatrix = Rigid(0, c.shiftCols, c.shiftRows);
    if (c.corner) {
      const ST_FullHMatrix memberToSample = Rigid(0.78539816f, 48, 61);
      ZqHmatrixInv(&cand.toRootHmatrix, &memberToSample);
    }
    cand.matchHmatrix = c.strip > 0 ? Rigid(0, -(95 - c.strip), 0) : Rigid(0, 200, 0);
    ST_SubTemplate sample = scene.sample;
    sample.templateQuality = static_cast<uint8_t>(c.quality);
    int16_t reason = 10;
    EXPECT_EQ(Run(sample, cand, &reason, c.rows), c.result);
    EXPECT_EQ(reason, c.code);
  }
}

// The second comparison drops the sample's keypoints that the candidate
// maps strictly inside its frame less 5 pixels. Keypoints on that border
// stay: five or six of them on it (mapped to column 5 or 91, row 5 or 91)
// match the member again, and the match is confirmed by the placement of
// the second comparison before the low-quality rule is reached: code 31
// for h below 0.23 and a second agreement above 0.8, 41 up to h 0.45 above
// 0.87, 51 from h 0.45 on above 0.95. Seven are very strong (code 11). A
// placement agreeing on exactly 0.7 of the sensor with the second
// comparison's is not refused; one below is (-31).
TEST_F(CrossCheckTest, KeypointsOnTheCandidatesInnerBorderStayForTheSecondComparison) {
  const std::vector<std::pair<float, float>> right = {{82, 30}, {82, 60}, {86, 5}, {92, 5}, {89, 91}};
  std::vector<std::pair<float, float>> right6 = right, right7 = right;
  right6.emplace_back(88, 91);
  right7.emplace_back(88, 91);
  right7.emplace_back(82, 45);
  // The same seven, each on the border by a coordinate its neighbour before
  // it has inside the border: (82, 30) in group 0, the rest in group 1.
  const std::vector<std::pair<float, float>> right7Groups = {{82, 30}, {86, 5}, {82, 60}, {89, 91}, {92, 5}, {88, 91}, {82, 45}};
  const std::vector<std::pair<float, float>> left = {{14, 20}, {14, 50}, {15, 70}, {17, 30}, {18, 85}};
  const std::vector<std::pair<float, float>> leftMid = {{14, 30}, {14, 50}, {15, 70}, {17, 40}, {18, 60}};
  std::vector<std::pair<float, float>> leftMid6 = leftMid;
  leftMid6.emplace_back(16, 25);
  const std::vector<std::pair<float, float>> corner = {{5, 30}, {12, 25}, {8, 40}, {16, 55}, {10, 65}};
  const std::vector<std::pair<float, float>> left90 = {{13, 20}, {14, 50}, {15, 70}, {17, 30}, {18, 85}};
  const std::vector<std::pair<float, float>> right90 = {{82, 30}, {82, 60}, {86, 5}, {92, 5}, {89, 90}};
  const std::vector<std::pair<float, float>> right83 = {{82, 30}, {83, 60}, {86, 5}, {92, 5}, {89, 91}};
  const std::vector<std::pair<float, float>> rightRow6 = {{82, 30}, {82, 60}, {86, 6}, {92, 5}, {89, 91}};
  const std::vector<std::pair<float, float>> leftInner = {{10, 40}, {14, 20}, {14, 50}, {15, 70}, {17, 30}, {18, 85}};
  const std::vector<std::pair<float, float>> h45 = {{57.25f, 30}, {57.25f, 60}, {66, 5}, {80, 5}, {70, 91}};
  // Left of the candidate's inner border (mapped to columns 1..5).
  const std::vector<std::pair<float, float>> beside18 = {{78, 20}, {80, 40}, {82, 60}, {79, 75}, {81, 30}};
  const std::vector<std::pair<float, float>> beside30 = {{66, 20}, {68, 40}, {70, 60}, {67, 75}, {69, 30}};
  const std::vector<std::pair<float, float>> beside26 = {{70, 20}, {72, 40}, {74, 60}, {71, 75}, {73, 30}};
  const std::vector<std::pair<float, float>> beside38 = {{58, 20}, {60, 40}, {62, 60}, {59, 75}, {61, 30}};
  const std::vector<std::pair<float, float>> beyond = {{40, 40}, {60, 55}, {96, 10}, {97, 30}, {98, 50}, {99, 70}, {100, 88}};
  std::vector<std::pair<float, float>> beyond95 = beyond;
  beyond95[4].first = 95;
  // The same on 96 x 56: (60, 30) lies inside the inner border's columns
  // 6..90 as well.
  const std::vector<std::pair<float, float>> beyond56 = {{40, 30}, {60, 30}, {96, 8}, {97, 18}, {98, 28}, {99, 38}, {100, 48}};
  // Beside the turned candidate, after one inside it (48, 90): each kept
  // keypoint is placed by its own row. (30, 60) lies 13 px left of the
  // candidate; placed with row 90 it would lie 8 px inside.
  std::vector<std::pair<float, float>> turnedSeven = {{48, 90}, {30, 60}};
  turnedSeven.insert(turnedSeven.end(), right6.begin(), right6.end());
  // The one inside alone in group 0, then (30, 60) and (70, 85), 1.4 px
  // inside the candidate's edge; placed with column 30 it would lie 30 px
  // inside.
  std::vector<std::pair<float, float>> turnedGroups = {{48, 90}, {30, 60}, {70, 85}};
  turnedGroups.insert(turnedGroups.end(), right.begin(), right.end());
  // On 96 x 56 the inner border's bottom row is 51. One keypoint inside
  // first, and 50 or 90 without a partner before the last of seven on the
  // border: closing up moves that one from index 57 to 56, or 97 to 96.
  const std::vector<std::pair<float, float>> right56 = {{88, 30}, {82, 20}, {82, 40}, {86, 5}, {92, 5}, {89, 51}, {88, 51}, {82, 30}};
  const std::vector<std::pair<float, float>> right56six(right56.begin(), right56.end() - 1);
  struct Case {
    const char *name;
    const std::vector<std::pair<float, float>> *xy;
    float shift;  // the candidate's column shift: it covers 95 - |shift| columns
    float shiftCols, shiftRows;  // the group's misplacement of the member
    int result, code;
    int sampleOnly = 0;   // leading sample keypoints with no partner in the member
    int matchScore = 1;   // the candidate's own score
    int weakFirst = 0;    // members 16 columns wide met before, each weak support
    float candidateRows = 0.0f;  // the candidate's row shift
    int sampleCols = 96;         // the sample's valid columns
    int flippedBits = 0;         // of every 64 ridge bits of the member
    int memberCols = 96;         // the member's valid columns
    bool turned = false;         // the candidate turned by 45 degrees, its corner at sample (48, 61)
    int rows = 96;               // the sensor's rows
    int filler = 0;              // sample keypoints without a partner put before the last one
    int group0 = -1;             // keypoints of group 0 on both sides, the rest in group 1; -1: all
  } cases[] = {
      {"right strip: columns 5 and rows 5 and 91", &right, -77.0f, 0, 0, 1, 31},
      {"left strip: column 91", &left, 77.0f, 0, 0, 1, 31},
      {"six on the border", &right6, -77.0f, 0, 0, 1, 31},
      {"seven on the border", &right7, -77.0f, 0, 0, 1, 11},
      {"seven on the border, one in group 0", &right7Groups, -77.0f, 0, 0, 1, 11, 0, 1, 0, 0, 96, 0, 96, false, 96, 0, 1},
      {"h exactly 0.45", &h45, -52.25f, 0, 0, 1, 51},
      {"h exactly 0.45, second agreement 95 x 88 / 9216", &h45, -52.25f, 0, 7, 0, 10},
      {"h below 0.23, second agreement 95 x 78 / 9216", &beside18, -77.0f, 0, 17, 1, 31},
      {"h below 0.23, second agreement exactly 0.8", &beside18, -77.0f, 0, 0x1.1643e2p+4f, 0, 10},
      {"h 30 / 95, second agreement 95 x 84.5 / 9216", &beside30, -65.0f, 0, 10.5f, 1, 41},
      {"h 26 / 95, second agreement 95 x 84.5 / 9216", &beside26, -69.0f, 0, 10.5f, 1, 41},
      {"h 26 / 95, second agreement 95 x 78 / 9216", &beside26, -69.0f, 0, 17, 0, 10},
      {"h 30 / 95, second agreement exactly 0.87", &beside30, -65.0f, 0, 0x1.533a16p+3f, 0, 10},
      {"h 38 / 95, second agreement 95 x 84.5 / 9216", &beside38, -57.0f, 0, 10.5f, 1, 41},
      {"second agreement exactly 0.7", &leftMid, 77.0f, 1, 0x1.a5ec66p+4f, 0, 10},
      {"second agreement 94 x 68 / 9216", &leftMid, 77.0f, 1, 27, -1, -31},
      // The refusal ends the search before the strong-score rung.
      {"second agreement 94 x 68 / 9216, six shared", &leftMid6, 77.0f, 1, 27, -1, -31},
      // Column 90 lies inside the inner border: four stay, too few to match
      // again, and the low-quality rule confirms instead.
      {"left strip with one at column 90", &left90, 77.0f, 0, 0, 1, 71},
      // Row 90 lies inside it too: the bottom border is row 91 alone.
      {"right strip with one at row 90", &right90, -77.0f, 0, 0, 1, 71},
      // Column 6 and row 6 lie inside it as well.
      {"right strip with one at column 6", &right83, -77.0f, 0, 0, 1, 71},
      {"right strip with one at row 6", &rightRow6, -77.0f, 0, 0, 1, 71},
      // Kept keypoints close up behind a dropped one.
      {"an unmatched keypoint inside first, five on the border", &leftInner, 77.0f, 0, 0, 1, 31, 1},
      // The candidate's score weighs its 18 x 95 px against the member's
      // 77 x 95 px beside it at 5 inliers, over 12 times the whole:
      // 1710 x 42 + 7315 x 5 = 108395 > 108300, 1710 x 41 + 36575 = 106685.
      {"candidate score 42", &right, -77.0f, 0, 0, 1, 21, 0, 42},
      {"candidate score 41", &right, -77.0f, 0, 0, 1, 31, 0, 41},
      // A verdict ends the search: two weak members met before it do not
      // turn it into weak support.
      {"two weak members, then candidate score 42", &right, -77.0f, 0, 0, 1, 21, 0, 42, 2},
      {"two weak members, then the right strip", &right, -77.0f, 0, 0, 1, 31, 0, 1, 2},
      {"two weak members, then seven on the border", &right7, -77.0f, 0, 0, 1, 11, 0, 1, 2},
      // The candidate covers a corner of 0.5 x 0.5 px; the member, placed
      // 20 rows off (second agreement 95 x 75 / 9216), meets 20 x 79 valid
      // sample pixels, under a quarter of its 95 x 75 px beside it: code 61.
      {"a corner of a quarter pixel under the candidate", &corner, -94.5f, 0, -20, 1, 61, 0, 1, 0, -94.5f, 20},
      {"the same, the member valid on 20 columns", &corner, -94.5f, 0, -20, 1, 61, 0, 1, 0, -94.5f, 96, 0, 20},
      {"two weak members, then the same", &corner, -94.5f, 0, -20, 1, 61, 0, 1, 2, -94.5f, 20},
      // Under 1 px: a corner of 0.95 x 0.95 px confirms, 1.05 x 1.05 px
      // leaves the member unjudged, no weak support.
      {"a corner of 0.95 x 0.95 px under the candidate", &corner, -94.05f, 0, -20, 1, 61, 0, 1, 0, -94.05f, 20},
      {"a corner of 1.05 x 1.05 px, one weak member before", &corner, -93.95f, 0, -20, 0, 10, 0, 1, 1, -93.95f, 20},
      // Ridges 30 of 64 bits apart cut five inliers to a score of 1, in
      // both comparisons: that is still a match that goes on to the second.
      {"right strip, scores cut to 1", &right, -77.0f, 0, 0, 1, 31, 0, 1, 0, 0, 96, 30},
      // The turned candidate covers a triangle of the sample, 34 rows tall
      // and 68 wide at the bottom (1156 px), away from the right strip:
      // 1156 x 60 + 7869 x 5 = 108705 > 108300, 1156 x 59 + 39345 = 107549.
      {"a triangle under the candidate, score 60", &right, 0, 0, 0, 1, 21, 0, 60, 0, 0, 96, 0, 96, true},
      {"a triangle under the candidate, score 59", &right, 0, 0, 0, 1, 31, 0, 59, 0, 0, 96, 0, 96, true},
      // The candidate lies on the sample: its two keypoints inside are
      // dropped, the five left lie beyond the last column, where the
      // recall of the second comparison finds none of them (score 0, no
      // second verdict, and the member covers the candidate wholly: h 1).
      // One of them on the last column is recalled: score 1, and the second
      // placement agrees on 95 x 95 / 9216.
      {"five left beyond the last column", &beyond, 0, 0, 0, 0, 10},
      {"five left, one on the last column", &beyond95, 0, 0, 0, 1, 51},
      {"96 x 56: five left beyond the last column", &beyond56, 0, 0, 0, 0, 10, 0, 1, 0, 0, 96, 0, 96, false, 56},
      {"turned: one inside, then seven beside it", &turnedSeven, 0, 0, 0, 1, 11, 1, 1, 0, 0, 96, 0, 96, true},
      {"turned: one inside in group 0, seven beside it in group 1", &turnedGroups, 0, 0, 0, 1, 11, 1, 1, 0, 0, 96, 0, 96, true, 96, 0, 1},
      {"96 x 56: one inside, seven on the border, the last after 50 others", &right56, -77.0f, 0, 0, 1, 11, 1, 1, 0, 0, 96, 0, 96, false, 56, 50},
      {"96 x 56: one inside, seven on the border, the last after 90 others", &right56, -77.0f, 0, 0, 1, 11, 1, 1, 0, 0, 96, 0, 96, false, 56, 90},
      {"96 x 56: one inside, six on the border after 50 others", &right56six, -77.0f, 0, 0, 1, 31, 1, 1, 0, 0, 96, 0, 96, false, 56, 50},
  };
  ZqSetAlgFarLevel(11);
  ZqSetForeignBodyTest(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    finger_.reset(new ST_QuorvEnrollTemplate());
    zq_test::IdentityScene scene(*c.xy, c.sampleCols);
    for (int i = 0; i < c.sampleOnly; ++i)
      for (uint32_t &w : scene.smpFeat[i].descr) w = ~w;
    if (c.filler > 0) {
      // Their own descriptors, on a grid left of the candidate (columns
      // 6..78, rows 6 down, 4 apart), inside the 96 x 56 sensor.
      std::vector<ST_Feature> filler(static_cast<size_t>(c.filler));
      uint32_t word = 0x2545F491u;
      for (int i = 0; i < c.filler; ++i) {
        filler[i].x = static_cast<float>(6 + 8 * (i % 10));
        filler[i].y = static_cast<float>(6 + 4 * (i / 10));
        filler[i].ori = 0.3f;
        for (uint32_t &w : filler[i].descr) w = word = word * 1664525u + 1013904223u;
      }
      scene.smpFeat.insert(scene.smpFeat.end() - 1, filler.begin(), filler.end());
      scene.Rebuild();
    }
    const uint64_t flips = ((uint64_t{1} << c.flippedBits) - 1) << 3;
    for (uint64_t &word : scene.tplBits) word ^= flips;
    for (int y = 0; y < 96; ++y)
      for (int x = c.memberCols; x < 96; ++x)
        scene.tplMask[(y * 96 + x) / 8] &= static_cast<uint8_t>(~(1u << ((y * 96 + x) % 8)));
    // A shorter sensor's images, one bit a pixel: the copies hold no more.
    if (c.rows != 96) {
      for (ST_SubTemplate *t : {&scene.sample, &scene.tpl})
        t->binBufSize = t->maskBufSize = static_cast<uint32_t>(96 * c.rows / 8);
    }
    if (c.group0 >= 0) {
      for (ST_SubTemplate *t : {&scene.sample, &scene.tpl}) {
        t->nFeatureNum[1] = static_cast<uint8_t>(t->nFeatureNum[0] - c.group0);
        t->nFeatureNum[0] = static_cast<uint8_t>(c.group0);
      }
    }
    int k = 0;
    Place(k++, scene.tpl, 0, Rigid(0, 0, 0));
    for (int i = 0; i < c.weakFirst; ++i) Place(k++, scene.tpl, 0, Rigid(0, -79, 0));
    Place(k++, scene.tpl, 0, Rigid(0, 0, 0));
    ST_CrossCheckMatch cand{};
    cand.matchScore = c.matchScore;
    cand.toRootHmatrix = Rigid(0, c.shiftCols, c.shiftRows);
    cand.matchHmatrix = Rigid(0, c.shift, c.candidateRows);
    if (c.turned) {
      const ST_FullHMatrix candidateToSample = Rigid(0.78539816f, 48, 61);
      ZqHmatrixInv(&cand.matchHmatrix, &candidateToSample);
    }
    ST_SubTemplate sample = scene.sample;
    sample.templateQuality = 54;
    int16_t reason = 10;
    EXPECT_EQ(Run(sample, cand, &reason, c.rows), c.result);
    EXPECT_EQ(reason, c.code);
  }
}

int gComparisons = 0;
void CountComparison(const ZqVerifyTrace *) { ++gComparisons; }

// The second comparison needs the first one's registration score (the mach
// score) to be at least 1. The full-homography scorer keeps none: on the
// right strip it compares the member once and the low-quality rule
// confirms, where the plain scorer (5 inliers) compares twice and the
// second placement confirms. Left to the first comparison, a candidate
// that shares less than 0.1 px with the sample counts as off it: over a
// corner of 0.3 x 0.3 px (0.09) the agreement above 0.9 confirms (code
// 101); over 0.33 x 0.33 px (0.1089) the member, 95 px wide, is only weak
// support.
TEST_F(CrossCheckTest, FullHomographyScorerLeavesNoMachScoreForASecondComparison) {
  zq_test::IdentityScene scene({{82, 30}, {82, 60}, {86, 5}, {92, 5}, {89, 91}}, 96);
  Place(0, scene.tpl, 0, Rigid(0, 0, 0));
  Place(1, scene.tpl, 0, Rigid(0, 0, 0));
  ZqSetAlgFarLevel(11);
  ZqSetForeignBodyTest(0);
  struct Case {
    uint8_t fullHomography;
    int quality;
    float corner;  // side of the sample's corner under the candidate; 0: the right strip
    int comparisons, result, code;
  } cases[] = {
      {0, 54, 0, 2, 1, 31},
      {1, 54, 0, 1, 1, 71},
      {1, 55, 0.3f, 1, 1, 101},
      {1, 55, 0.33f, 1, 0, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "full homography " << +c.fullHomography << ", corner " << c.corner);
    ST_SubTemplate sample = scene.sample;
    sample.templateQuality = static_cast<uint8_t>(c.quality);
    ST_CrossCheckMatch cand{};
    cand.matchScore = 1;
    cand.matchHmatrix = c.corner > 0 ? Rigid(0, c.corner - 95, c.corner - 95) : Rigid(0, -77, 0);
    cand.toRootHmatrix = Rigid(0, 0, 0);
    ClearMachScore();
    gSensorInfor.fullHomography = c.fullHomography;
    gComparisons = 0;
    gZqVerifyTraceHook = CountComparison;
    int16_t reason = 10;
    const int r = Run(sample, cand, &reason);
    gZqVerifyTraceHook = nullptr;
    gSensorInfor.fullHomography = 0;
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(reason, c.code);
    EXPECT_EQ(gComparisons, c.comparisons);
  }
}

// A member that shows only a narrow strip of the sample: one finger seen
// at column 0 (the sample) and at `offset` (the member), sharing five
// keypoints in the sample's last columns. A footprint up to 15 wide with an
// agreeing placement confirms an off-sample candidate (code 91); wider, the
// agreement above 0.9 does (101). With the candidate over the keypoints'
// rows (h 25 / 95), a footprint narrower than 15 confirms (111), exactly 15
// falls to the small-h rung (121), which needs h below 0.3, and 16 wide is
// weak support only. The group
// placing the member 20 rows off (the same keypoints 40 rows higher, so
// that the copies keep them) agrees on 95 x 75 / 9216 = 0.773 of the
// sensor, between 0.7 and 0.8: neither the narrow rung nor the
// narrower-than-15 rung confirms, and the member's footprint shrinks to 75
// rows, a third of them under the candidate over rows 70..95.
TEST_F(CrossCheckTest, NarrowMemberOfTheSameFinger) {
  const std::vector<std::pair<float, float>> xy = {{82, 78}, {90, 80}, {85, 86}, {88, 93}, {83, 91}};
  zq_test::ShiftedViews v(xy, {0, 80, 79, 81});
  std::vector<std::pair<float, float>> higher = xy;
  for (auto &p : higher) p.second -= 40;
  zq_test::ShiftedViews mid(higher, {0, 80, 79, 81});
  struct Case {
    const char *name;
    int view;
    float candidateRows;  // 0: the candidate lies off the sample
    int result, code;
    int weakFirst = 0;    // the sample's own view met before, 79 columns off: weak support
    bool higher = false;  // the keypoints 40 rows higher
    float groupRows = 0;  // the group's row misplacement of the member
  } cases[] = {
      {"15 wide, off the sample", 1, 0, 1, 91},
      {"16 wide, off the sample", 2, 0, 1, 101},
      {"15 wide, candidate over rows 70..95", 1, -70, 1, 121},
      {"14 wide, candidate over rows 70..95", 3, -70, 1, 111},
      {"15 wide, candidate over rows 66.5..95: h exactly 0.3", 1, -66.5f, 0, 10},
      {"16 wide, candidate over rows 70..95: weak", 2, -70, 0, 10},
      // A verdict ends the search: two weak members before it do not turn
      // it into weak support.
      {"two weak members, then 15 wide, off the sample", 1, 0, 1, 91, 2},
      {"two weak members, then 16 wide, off the sample", 2, 0, 1, 101, 2},
      {"two weak members, then 14 wide over rows 70..95", 3, -70, 1, 111, 2},
      {"two weak members, then 15 wide over rows 70..95", 1, -70, 1, 121, 2},
      {"higher keypoints: 15 wide, off the sample", 1, 0, 1, 91, 0, true},
      {"higher keypoints: 15 wide, off the sample, group 20 rows off", 1, 0, 1, 121, 0, true, -20},
      // 30 rows off the agreement is 95 x 65 / 9216, below 0.7: refused,
      // and no later rung looks at that member again.
      {"higher keypoints: 15 wide, off the sample, group 30 rows off", 1, 0, -1, -31, 0, true, -30},
      {"higher keypoints: 14 wide, over rows 70..95, group 20 rows off", 3, -70, 0, 10, 0, true, -20},
  };
  ZqSetAlgFarLevel(11);
  ZqSetForeignBodyTest(0);
  g_debuginfo = 2;
  g_loglevel = 0;
  quorv_fp_log = CollectLog;
  const int offsets[] = {0, 80, 79, 81};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    finger_.reset(new ST_QuorvEnrollTemplate());
    const zq_test::ShiftedViews &views = c.higher ? mid : v;
    int k = 0;
    Place(k++, views.view[c.view], 0, Rigid(0, 0, 0));
    for (int i = 0; i < c.weakFirst; ++i)
      Place(k++, views.view[0], 0, Rigid(0, static_cast<float>(-(79 + offsets[c.view])), 0));
    Place(k++, views.view[c.view], 0, Rigid(0, 0, 0));
    ST_CrossCheckMatch cand{};
    cand.matchScore = 1;
    cand.toRootHmatrix = Rigid(0, static_cast<float>(-offsets[c.view]), c.groupRows);
    cand.matchHmatrix = c.candidateRows != 0 ? Rigid(0, 0, c.candidateRows) : Rigid(0, 200, 0);
    ST_SubTemplate sample = views.view[0];
    sample.templateQuality = 55;
    int16_t reason = 10;
    gLines.clear();
    {
      zq_test::ScopedTiming timing(1, CountingClock);
      EXPECT_EQ(Run(sample, cand, &reason), c.result);
    }
    EXPECT_EQ(reason, c.code);
    // The cost line counts the weak members met before a verdict, not the
    // member that gave it.
    if (c.result == 1) {
      const std::string end = "multinums is = " + std::to_string(c.weakFirst);
      EXPECT_EQ(CountLines(end.c_str()), 1) << end;
    }
  }
}

TEST_F(CrossCheckTest, CopyKeepsAtMost250KeypointsAndLogsEachExtraOne) {
  g_debuginfo = 2;
  g_loglevel = 0;
  quorv_fp_log = CollectLog;
  // 130 + 130 keypoints inside the frame, plus some outside the margins.
  std::vector<ST_Feature> feats;
  for (int g = 0; g < 2; ++g) {
    for (int i = 0; i < 130; ++i) {
      ST_Feature f{};
      f.x = static_cast<float>(i % 90);
      f.y = static_cast<float>(i / 2);
      f.descr[0] = static_cast<uint32_t>(g * 1000 + i);
      feats.push_back(f);
    }
  }
  ST_SubTemplate src = zq_test::SubTemplateOver(&feats, 130, 130);
  ST_SubTemplate *copy = ZqSafeAllocTemplateForCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->featBufSize, 11000u);
  EXPECT_EQ(copy->nFeatureNum[0], 0);  // a fresh copy holds no keypoints
  EXPECT_EQ(copy->nFeatureNum[1], 0);
  const ST_FullHMatrix id = Rigid(0, 0, 0);
  ASSERT_EQ(ZqInitCrossTemplate(&src, &id, 96, 96, copy), 0);
  EXPECT_EQ(CountLines("leak out of range"), 10);
  EXPECT_EQ(copy->nFeatureNum[0], 130);
  EXPECT_EQ(copy->nFeatureNum[1], 120);
  EXPECT_EQ(copy->pTemplateFeature[249].descr[0], 1119u);  // order kept
  EXPECT_EQ(copy->featBufSize, 11000u);                    // still its own buffer
  ZqReleaseTemp(copy);
  // A copy whose keypoint buffer is 10 keypoints and 43 bytes long takes
  // the first 10 of group 0 and logs the other 250.
  std::vector<ST_Feature> ten(11);
  ST_SubTemplate small{};
  small.pTemplateFeature = ten.data();
  small.featBufSize = 10 * 44 + 43;
  gLines.clear();
  ASSERT_EQ(ZqInitCrossTemplate(&src, &id, 96, 96, &small), 0);
  EXPECT_EQ(CountLines("leak out of range"), 250);
  EXPECT_EQ(small.nFeatureNum[0], 10);
  EXPECT_EQ(small.nFeatureNum[1], 0);
  EXPECT_EQ(ten[9].descr[0], 9u);
  EXPECT_EQ(ten[10].descr[0], 0u);  // untouched
}

TEST_F(CrossCheckTest, CopyKeepsKeypointsInsideTheWidenedFrame) {
  struct Case {
    float x, y;
    bool kept;
  } cases[] = {
      {-5.0f, 10.0f, true},  {-5.5f, 10.0f, false}, {101.0f, 10.0f, true}, {101.5f, 10.0f, false},
      {10.0f, -5.0f, true},  {10.0f, -5.5f, false}, {10.0f, 100.9f, true}, {10.0f, 101.0f, false},
  };
  // Shifted by (-20, +30): source (x + 20, y - 30) lands on (x, y).
  const ST_FullHMatrix H = Rigid(0, -20, 30);
  std::vector<ST_Feature> feats;
  for (const Case &c : cases) {
    ST_Feature f{};
    f.x = c.x + 20.0f;
    f.y = c.y - 30.0f;
    feats.push_back(f);
  }
  ST_SubTemplate src = zq_test::SubTemplateOver(&feats, 3, static_cast<int>(feats.size()) - 3);
  ST_SubTemplate *copy = ZqSafeAllocTemplateForCopy();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(ZqInitCrossTemplate(&src, &H, 96, 96, copy), 0);
  std::vector<bool> got(feats.size(), false);
  for (int i = 0; i < copy->nFeatureNum[0] + copy->nFeatureNum[1]; ++i)
    for (size_t j = 0; j < feats.size(); ++j)
      if (copy->pTemplateFeature[i].x == feats[j].x && copy->pTemplateFeature[i].y == feats[j].y) got[j] = true;
  for (size_t j = 0; j < feats.size(); ++j)
    EXPECT_EQ(got[j], cases[j].kept) << "case " << j;
  EXPECT_EQ(copy->nFeatureNum[0], 2);  // group boundaries follow what was kept
  EXPECT_EQ(copy->nFeatureNum[1], 2);
  // The margin widens to 5 / |a00| pixels only for |a00| above 0.2: a
  // keypoint mapped 6 pixels left of the frame is kept at 0.25 (20 px).
  struct Scale {
    float a00;
    int kept;
  } scales[] = {{0.25f, 1}, {0.2f, 0}, {-0.25f, 1}};
  std::vector<ST_Feature> one(1);
  one[0].x = 0.0f;
  one[0].y = 10.0f;
  ST_SubTemplate single = zq_test::SubTemplateOver(&one, 1, 0);
  for (const Scale &sc : scales) {
    const ST_FullHMatrix S{sc.a00, 0.0f, -6.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    ASSERT_EQ(ZqInitCrossTemplate(&single, &S, 96, 96, copy), 0);
    EXPECT_EQ(copy->nFeatureNum[0], sc.kept) << sc.a00;
  }
  // On 80 x 64 the frame widens to columns -5..85 and rows -5 to below 69.
  const ST_FullHMatrix id = Rigid(0, 0, 0);
  struct Edge {
    float x, y;
    int kept;
  } edges[] = {{85.0f, 10.0f, 1}, {85.5f, 10.0f, 0}, {10.0f, 68.9f, 1}, {10.0f, 69.0f, 0}};
  for (const Edge &e : edges) {
    one[0].x = e.x;
    one[0].y = e.y;
    ASSERT_EQ(ZqInitCrossTemplate(&single, &id, 80, 64, copy), 0);
    EXPECT_EQ(copy->nFeatureNum[0], e.kept) << e.x << "," << e.y;
  }
  // Bad input: a missing record, transform or keypoint array, source
  // counts beyond its buffer in either group.
  EXPECT_EQ(ZqInitCrossTemplate(&src, &H, 96, 96, nullptr), -1);
  EXPECT_EQ(ZqInitCrossTemplate(nullptr, &H, 96, 96, copy), -1);
  EXPECT_EQ(ZqInitCrossTemplate(&src, nullptr, 96, 96, copy), -1);
  ST_SubTemplate noKeypoints = src;
  noKeypoints.pTemplateFeature = nullptr;
  EXPECT_EQ(ZqInitCrossTemplate(&noKeypoints, &H, 96, 96, copy), -1);
  ST_SubTemplate copyWithout = *copy;
  copyWithout.pTemplateFeature = nullptr;
  EXPECT_EQ(ZqInitCrossTemplate(&src, &H, 96, 96, &copyWithout), -1);
  for (int g = 0; g < 2; ++g) {
    ST_SubTemplate lying = src;
    lying.nFeatureNum[g] = 200;
    EXPECT_EQ(ZqInitCrossTemplate(&lying, &H, 96, 96, copy), -1) << "group " << g;
  }
  // Images: the copy holds 1160 ridge bytes and 1153 mask bytes (9216
  // pixels and a spare word or byte). A larger source image, or a size
  // without its image, is refused; the copy's sizes stay its own, so a
  // full-size image still fits after a smaller one. What fits is copied,
  // down to a single byte.
  std::vector<uint8_t> pixels(1200, 0x5A);
  struct Img {
    const char *name;
    uint32_t bin, mask;
    bool attached;
    int ret;
  } imgs[] = {
      {"ridges 1160", 1160, 0, true, 0},       {"ridges 1161", 1161, 0, true, -1},
      {"ridges, no image", 1, 0, false, -1},   {"mask 1153", 0, 1153, true, 0},
      {"mask 1154", 0, 1154, true, -1},        {"mask, no image", 0, 1, false, -1},
      {"both 100 first", 100, 100, true, 0},   {"then both full", 1160, 1153, true, 0},
      {"ridges 1, mask 1", 1, 1, true, 0},
  };
  for (const Img &im : imgs) {
    ST_SubTemplate withImages = src;
    withImages.binBufSize = im.bin;
    withImages.maskBufSize = im.mask;
    withImages.templateBinDiscr = im.attached && im.bin > 0 ? pixels.data() : nullptr;
    withImages.templatePixValid = im.attached && im.mask > 0 ? pixels.data() : nullptr;
    std::memset(copy->templateBinDiscr, 0, 1160);
    std::memset(copy->templatePixValid, 0, 1153);
    EXPECT_EQ(ZqInitCrossTemplate(&withImages, &H, 96, 96, copy), im.ret) << im.name;
    if (im.ret == 0) {
      EXPECT_EQ(std::count(copy->templateBinDiscr, copy->templateBinDiscr + 1160, 0x5A), static_cast<std::ptrdiff_t>(im.bin)) << im.name;
      EXPECT_EQ(std::count(copy->templatePixValid, copy->templatePixValid + 1153, 0x5A), static_cast<std::ptrdiff_t>(im.mask)) << im.name;
    }
    EXPECT_EQ(copy->binBufSize, 1160u) << im.name;
    EXPECT_EQ(copy->maskBufSize, 1153u) << im.name;
  }
  // A copy without an image buffer cannot take the source's image.
  ST_SubTemplate withImages = src;
  withImages.binBufSize = 100;
  withImages.maskBufSize = 100;
  withImages.templateBinDiscr = pixels.data();
  withImages.templatePixValid = pixels.data();
  ST_SubTemplate noRidges = *copy, noMask = *copy;
  noRidges.templateBinDiscr = nullptr;
  noMask.templatePixValid = nullptr;
  EXPECT_EQ(ZqInitCrossTemplate(&withImages, &H, 96, 96, &noRidges), -1);
  EXPECT_EQ(ZqInitCrossTemplate(&withImages, &H, 96, 96, &noMask), -1);
  ZqReleaseTemp(copy);
}

// A record copy owns its three buffers and holds the source's keypoints
// and images; a missing source or one of another sensor size gives none.
TEST_F(CrossCheckTest, RecordCopyOwnsItsBuffers) {
  auto p = MakeSynthPair(Pair(6, 3, 40, 0.1f, 5, 5));
  const ST_SubTemplate &src = p->sample;
  ST_SubTemplate *c = ZqcopyTemplate(&src);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->pTemplateFeature, src.pTemplateFeature);
  EXPECT_NE(c->templateBinDiscr, src.templateBinDiscr);
  EXPECT_NE(c->templatePixValid, src.templatePixValid);
  EXPECT_EQ(c->nFeatureNum[0], src.nFeatureNum[0]);
  EXPECT_EQ(c->nFeatureNum[1], src.nFeatureNum[1]);
  const size_t kp = size_t{src.nFeatureNum[0]} + src.nFeatureNum[1];
  ASSERT_GT(kp, 0u);
  EXPECT_EQ(std::memcmp(c->pTemplateFeature, src.pTemplateFeature, kp * sizeof(ST_Feature)), 0);
  EXPECT_EQ(std::memcmp(c->templateBinDiscr, src.templateBinDiscr, src.binBufSize), 0);
  EXPECT_EQ(std::memcmp(c->templatePixValid, src.templatePixValid, src.maskBufSize), 0);
  ZqReleaseTemp(c);
  EXPECT_EQ(ZqcopyTemplate(nullptr), nullptr);
  ST_SubTemplate otherSize = src;
  otherSize.maskBufSize = 100;
  EXPECT_EQ(ZqcopyTemplate(&otherSize), nullptr);  // and nothing kept (TearDown)
}

TEST_F(CrossCheckTest, MaskCountFollowsTheRigidPlacement) {
  std::vector<uint8_t> full(96 * 96 / 8 + 1, 0xFF);
  struct Case {
    ST_FullHMatrix H;
    int margin;
    int expected;
  } cases[] = {
      {Rigid(0, 0, 0), 3, 96 * 96},
      {Rigid(0, 20, 0), 3, (96 + 3 - 20 + 1) * 96},   // columns 0..79 land at 20..99
      {Rigid(0, 0, 20), 3, (96 + 3 - 20 + 1) * 96},   // rows 0..79 land at 20..99
      {Rigid(0, -30, -10), 0, (96 - 30) * (96 - 10)},
      {Rigid(0, 200, 0), 3, 0},
      // A quarter turn sends row y to column 20 - y: rows 0..23 reach -3.
      {Rigid(1.5707964f, 20, 0), 3, 24 * 96},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 96, &c.H, c.margin), c.expected)
        << c.H.a02 << "," << c.H.a12;
  // On 80 x 64 the margin widens 80 columns and 64 rows: columns 0..63
  // moved 20 to the right land up to 83, rows 0..47 moved 20 down up to
  // 67; turned a quarter, the 24 rows that land from column -3 on count on
  // their first 68 columns, which land on rows 0..67.
  std::vector<uint8_t> full8064(80 * 64 / 8, 0xFF);
  const struct {
    ST_FullHMatrix H;
    int expected;
  } cases8064[] = {
      {Rigid(0, 20, 0), 64 * 64},
      {Rigid(0, 0, 20), 80 * 48},
      {Rigid(1.5707964f, 20, 0), 24 * 68},
  };
  for (const auto &c : cases8064)
    EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full8064.data(), 80, 64, &c.H, 3), c.expected)
        << "80 x 64: " << c.H.a02 << "," << c.H.a12;
  // Larger sensors do not wrap the count into the error value: 32768
  // valid pixels count as 32767.
  std::vector<uint8_t> big(200 * 200 / 8 + 1, 0xFF);
  const ST_FullHMatrix id = Rigid(0, 0, 0);
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(big.data(), 200, 200, &id, 3), 32767);
  std::fill(big.begin() + 32768 / 8, big.end(), 0);
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(big.data(), 200, 200, &id, 3), 32767);
  // One bit per pixel, the first pixel in the lowest bit: only pixel
  // (8, 3), bit 0 of byte 37, is valid.
  std::vector<uint8_t> one(96 * 96 / 8 + 1, 0);
  one[37] = 0x01;
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(one.data(), 96, 96, &id, 3), 1);
  const ST_FullHMatrix leftOf = Rigid(0, -12, 0);  // (8, 3) lands at column -4
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(one.data(), 96, 96, &leftOf, 3), 0);
  // On 80 x 64 pixel (8, 3) is bit 0 of byte 31 (3 x 80 + 8 = 248).
  std::vector<uint8_t> one8064(80 * 64 / 8, 0);
  one8064[31] = 0x01;
  for (int shift : {11, 12}) {
    const ST_FullHMatrix H = Rigid(0, static_cast<float>(-shift), 0);  // to column 8 - shift
    EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(one8064.data(), 80, 64, &H, 3), shift == 11 ? 1 : 0) << shift;
  }
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(nullptr, 96, 96, &id, 3), -1);
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 96, nullptr, 3), -1);
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 0, 96, &id, 3), -1);
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 0, &id, 3), -1);
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 1, 96, &id, 3), 96);  // one column
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 1, &id, 3), 96);  // one row
  // Placements no pixel map can reach land nowhere; one that is not a
  // number counts as no shift.
  for (float far : {-1e12f, 1e12f}) {
    const ST_FullHMatrix H = Rigid(0, far, 0);
    EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 96, &H, 3), 0) << far;
  }
  const ST_FullHMatrix nan = Rigid(0, std::nanf(""), 0);
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 96, &nan, 3), 96 * 96);
  // A scale that is not a number counts as 0: every pixel lands on column
  // -3.00002, which the 16.16 map floors to -4, beyond the margin.
  const ST_FullHMatrix nanScale{std::nanf(""), 0.0f, -3.00002f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 96, &nanScale, 3), 0);
  // A scale no pixel map can use sends every pixel but the origin away.
  const ST_FullHMatrix huge{1e30f, 0.0f, 0.0f, 0.0f, 1e30f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  EXPECT_EQ(ZqGetMaskValidCorrdingHmatrix(full.data(), 96, 96, &huge, 3), 1);
}

TEST_F(CrossCheckTest, OverlapRatioOfAgreeingAndDisagreeingPlacements) {
  for (const ST_FullHMatrix &H : {Rigid(0, 0, 0), Rigid(0.3f, 12, -7)})
    EXPECT_NEAR(ZqCalcOverlapRatio(&H, &H, 96, 80), 95.0f * 79.0f / (96.0f * 80.0f), 1e-4f);
  const ST_FullHMatrix A = Rigid(0, 10, 0), B = Rigid(0, 0, 0);
  EXPECT_NEAR(ZqCalcOverlapRatio(&A, &B, 96, 96), 85.0f * 95.0f / (96.0f * 96.0f), 1e-3f);
  // A quarter turn about the corner lays the footprint onto itself.
  const ST_FullHMatrix turn = Rigid(1.5707964f, 95, 0);
  EXPECT_NEAR(ZqCalcOverlapRatio(&turn, &B, 96, 96), 95.0f * 95.0f / (96.0f * 96.0f), 1e-3f);
  // A placement turned against another one that is shifted too, on 80 x 64
  // (rows 64, columns 80): A after the inverse of B turns the frame a
  // quarter and moves it onto columns -3..60 and rows 10..89, so 60 x 53 px
  // of it stay on the frame (63 x 60 had rows and columns traded places).
  const ST_FullHMatrix turnedB = Rigid(-1.5707964f, 10, 5), shiftedA = Rigid(0, 55, 20);
  EXPECT_NEAR(ZqCalcOverlapRatio(&shiftedA, &turnedB, 64, 80), 60.0f * 53.0f / (80.0f * 64.0f), 1e-3f);
  EXPECT_EQ(ZqCalcOverlapRatio(&A, nullptr, 96, 96), 0.0f);
  EXPECT_EQ(ZqCalcOverlapRatio(nullptr, &B, 96, 96), 0.0f);
  EXPECT_EQ(ZqCalcOverlapRatio(&A, &B, 0, 96), 0.0f);
  EXPECT_EQ(ZqCalcOverlapRatio(&A, &B, 96, 0), 0.0f);
  // A placement that is not a number leaves every corner of both frames
  // inside the other, so the overlap is not a number either, down to a frame
  // of one row or one column; a frame of no rows is still no overlap.
  const ST_FullHMatrix lost = Rigid(0, std::nanf(""), 0);
  for (const auto &[rows, cols] : {std::pair{1, 96}, std::pair{96, 1}, std::pair{2, 96}})
    EXPECT_TRUE(std::isnan(ZqCalcOverlapRatio(&lost, &B, rows, cols))) << rows << " x " << cols;
  EXPECT_EQ(ZqCalcOverlapRatio(&lost, &B, 0, 96), 0.0f);
}

}  // namespace
