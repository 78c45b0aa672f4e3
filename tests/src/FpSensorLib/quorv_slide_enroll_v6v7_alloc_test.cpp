// Slide enrolment engines V6 and V7 when the heap refuses at each step in
// turn: the call reports -1 for its own allocations (or what the shortened
// slide gives), leaves the action mode idle and keeps nothing it made.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/live_fixture.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_live_deps.h"
#include "src/FpSensorLib/quorv_live_enroll.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/FpSensorLib/slide_script.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/alloc_failure.h"
#include "src/alloc_fault.h"
#include "src/image/ZqMemoryManager.h"

namespace sensorlib_test {
namespace {

using testing_support::FailHeapAfter;
using testing_support::RefusedAllocations;
using Engine = int (*)(uint16_t, uint8_t, uint8_t *);

void DropEverythingKept() {
  quorv_ReleaseTemplateCur();
  quorv_DestroyEnrollImage();
  quorv_DestroyRescanImage();
  quorv_DestroyImage();
}

// Enrols the slide `frames` as finger 0 by `engine` after dropping what an
// earlier run kept, from a fresh sensor and host log, with only the n-th
// allocation refused; returns the engine's answer.
int EnrolSlideRefusingOnly(Engine engine, const std::vector<Frame> &frames, int n) {
  DropEverythingKept();
  fake_sensor::Reset();
  fake_sensor::PushSlide(0, frames);
  HostLog().clear();
  uint8_t out = 0;
  return testing_support::WithOnlyAllocationRefused(n, [&] { return engine(0, 0, &out); });
}

// One slide of the table: the engine, its frames, what it gives when every
// allocation succeeds (and which frame it enrols then, -1 none), and the
// engine's own refusal messages that some refusal must show.
struct RefusalCase {
  const char *name;
  Engine engine;
  std::vector<Props> slide;
  int want;
  int enrolled;
  std::vector<std::string> own;
};

TEST_F(OneImageSlideTest, RefusedMemoryAtEveryStep) {
  quorv_SetImageSaveEn(1);
  uint8_t out = 0;
  const Props low = With(10, 95, 60);
  const std::vector<std::string> common = {"...template_fist = NULL, ret = -1",
                                           "...template_end = NULL, ret = -1",
                                           "...ZqAlloc image buf error!, ret = -1"};
  const RefusalCase cases[] = {
      {"quorv_SlideEnroll_V6", quorv_SlideEnroll_V6, {Props{}, Props{}, Props{}}, 0, 2, common},
      {"quorv_SlideEnroll_V7", quorv_SlideEnroll_V7, {Props{}, Props{}, Props{}}, 0, 2, common},
      // Nothing passes: V6 extracts the first and the last image to judge
      // the speed; quality 10 then refuses the slide (-3).
      {"quorv_SlideEnroll_V6", quorv_SlideEnroll_V6, {low, low}, -3, -1,
       {"...9.1...template_fist, ret = -1", "...9.4...template_end, ret = -1"}},
      // One of two passes: its template refused is the engine's own
      // refusal, not an enrolment.
      {"quorv_SlideEnroll_V6", quorv_SlideEnroll_V6, {low, Props{}}, 0, 1,
       {"...10.3..template_fist, ret = -1"}},
      {"quorv_SlideEnroll_V7", quorv_SlideEnroll_V7, {low, Props{}}, 0, 1,
       {"...10.5..template_fist, ret = -1"}},
      // One image: its template refused is the engine's own refusal.
      {"quorv_SlideEnroll_V6", quorv_SlideEnroll_V6, {Props{}}, 0, 0,
       {"...5.14..template_fist, ret = -1"}},
      {"quorv_SlideEnroll_V7", quorv_SlideEnroll_V7, {Props{}}, 0, 0,
       {"...5.13..template_fist, ret = -1"}},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << c.slide.size() << " images");
    // Frames of their own for each slide: the capture buffer still holds
    // the last frame of the slide before.
    S() = SlideScript{};
    std::vector<Frame> frames;
    for (size_t i = 0; i < c.slide.size(); ++i)
      frames.push_back(Img(static_cast<int>(10 * (&c - cases) + i + 1), c.slide[i]));
    const std::string name = c.name;
    std::set<std::string> seen;  // the engine's own refusal messages
    for (int n = 0;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 1000);
      DropEverythingKept();
      const int32_t baseline = gMallocCnts;
      // A run refused before it read its slide leaves the slide queued:
      // each run reads its own.
      fake_sensor::Reset();
      fake_sensor::PushSlide(0, frames);
      HostLog().clear();
      int ret;
      int refused;
      {
        FailHeapAfter fail(n);
        ret = c.engine(0, 0, &out);
        refused = RefusedAllocations();
      }
      EXPECT_EQ(gQuorvActionMode, 0u);
      if (refused == 0) {
        EXPECT_EQ(ret, c.want);
        EXPECT_EQ(EnrollImages(), c.enrolled < 0 ? std::vector<Frame>{}
                                                 : std::vector<Frame>{frames[c.enrolled]});
        break;
      }
      // A refused slide image leaves fewer images (a lone image of quality
      // 10 is refused, -3); a refused list append after the enrolment
      // changes nothing of the result.
      EXPECT_TRUE(ret == c.want || ret == -1 || ret == -8 || (ret == -3 && c.slide[0].quality == 10))
          << ret;
      for (const std::string &line : HostLog()) {
        if (line.rfind(name, 0) != 0 || line.find("16.4..leave") != std::string::npos) continue;
        if (line.find(", ret = -1") != std::string::npos) {
          EXPECT_EQ(ret, -1) << line;
          seen.insert(line.substr(name.size()));
        }
      }
      DropEverythingKept();
      EXPECT_EQ(gMallocCnts, baseline);
    }
    for (const std::string &m : c.own) EXPECT_EQ(seen.count(m), 1u) << m;
    if (c.own == common) {
      EXPECT_GE(seen.size(), 5u);  // and the fresh templates of the choice
    }
  }
  DropEverythingKept();
}

// Each of the three image buffers refused alone (every other allocation
// granted) stops the engine with -1 before it reads an image into them.
// V7's speed recheck needs both work images: without one it does not look
// for the slide's raw images (without the block of kept images it looks and
// finds none).
TEST_F(OneImageSlideTest, EachImageBufferRefusedAloneIsReported) {
  const std::vector<Frame> frames = {Img(71), Img(72)};
  for (Engine engine : {quorv_SlideEnroll_V6, quorv_SlideEnroll_V7}) {
    SCOPED_TRACE(engine == quorv_SlideEnroll_V7 ? "V7" : "V6");
    int reported = 0;
    std::vector<bool> lookedForRawImages;
    for (int n = 0; n < 16; ++n) {  // the buffers follow the two templates' blocks
      SCOPED_TRACE(n);
      DropEverythingKept();
      const int32_t baseline = gMallocCnts;
      const int ret = EnrolSlideRefusingOnly(engine, frames, n);
      bool buffers = false;
      for (const std::string &line : HostLog())
        buffers = buffers || line.find("...ZqAlloc image buf error!, ret = -1") != std::string::npos;
      if (buffers) {
        ++reported;
        EXPECT_EQ(ret, -1);
        lookedForRawImages.push_back(Logged("quorv_GetFpImageNum......NO rescan image!"));
      }
      DropEverythingKept();
      EXPECT_EQ(gMallocCnts, baseline);
    }
    EXPECT_EQ(reported, 3) << "the first, end, best and chosen images, and the two work images";
    const bool v7 = engine == quorv_SlideEnroll_V7;
    EXPECT_EQ(lookedForRawImages, (std::vector<bool>{v7, false, false}));
  }
}

// V7 rechecks the speed of a slide whose chosen templates the heap refused
// (-1): a slide that moved is reported as too fast.
TEST_F(OneImageSlideTest, V7RechecksTheSpeedAfterARefusedTemplate) {
  const std::vector<Frame> frames = {Img(81), Img(82)};
  S().speed[{81, 82}] = 1;
  int rechecked = 0;
  for (int n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    const int ret = EnrolSlideRefusingOnly(quorv_SlideEnroll_V7, frames, n);
    if (!Logged("quorv_SlideEnroll_V7...11.2..template_end, ret = -1") &&
        !Logged("quorv_SlideEnroll_V7...12.2...template_fist, ret = -1"))
      continue;
    ++rechecked;
    EXPECT_EQ(ret, -8);
  }
  DropEverythingKept();
  EXPECT_GE(rechecked, 2);  // a block of either template
}

// The slide image count when one allocation alone is refused: a rating
// that cannot be made counts as no finger, so its image goes; the count
// never keeps both images while an allocation was refused.
using SlideCountAllocTest = LiveTest;

TEST_F(SlideCountAllocTest, ARefusedRatingDropsItsImage) {
  const Frame a = FingerFrame(7), b = FingerFrame(8);
  std::vector<int> counts;
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 100);
    quorv_DestroyImage();
    for (const Frame &f : {a, b}) quorv_SaveImage(f.data());
    testing_support::FailOnlyAllocation(n);
    const int count = quorv_GetSlideEnrollImageCnt();
    const int refused = RefusedAllocations();
    testing_support::StopAllocFailures();
    if (refused == 0) {
      EXPECT_EQ(count, 2);
      EXPECT_EQ(SavedSlideImages(), (std::vector<Frame>{a, b}));
      break;
    }
    counts.push_back(count);
  }
  quorv_DestroyImage();
  // The work image (-1), the rating of a (b stays), then b's rating at the
  // end of the slide (a stays).
  ASSERT_GE(counts.size(), 3u);
  EXPECT_EQ(counts[0], -1);
  for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], 1) << "refusal " << i;
}

}  // namespace
}  // namespace sensorlib_test
