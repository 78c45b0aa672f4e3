// Slide enrolment engines V1 to V5 and the bulk enrolment when the heap
// refuses one of the sample templates they make first: the engine reports
// -1 in its own name before it reads anything, leaves the action mode idle
// and keeps nothing it made.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/live_fixture.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_live_enroll.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/alloc_fault.h"
#include "src/image/ZqMemoryManager.h"

namespace sensorlib_test {
namespace {

using Engine = int (*)(uint16_t, uint8_t, uint8_t *);
using SlideEnrollAllocTest = LiveTest;

int Bulk(uint16_t fingerId, uint8_t, uint8_t *) { return quorv_SlideEnrollAllImage(fingerId); }

// Enrols `press` as finger 0 by `engine` from a fresh sensor and host log,
// with only the n-th allocation refused; returns the engine's answer.
int EnrolPressRefusingOnly(Engine engine, const Frame &press, int n) {
  quorv_ReleaseTemplateCur();
  fake_sensor::Reset();
  fake_sensor::PushCapture(0, press);
  HostLog().clear();
  uint8_t out = 0;
  return testing_support::WithOnlyAllocationRefused(n, [&] { return engine(0, 0, &out); });
}

TEST_F(SlideEnrollAllocTest, ARefusedSampleStopsTheEngineBeforeItReads) {
  const Frame a = FingerFrame(9), b = FingerFrame(10);
  struct Case {
    const char *name;
    Engine engine;
    bool slide;
    std::vector<std::string> own;  // after the name: one line per template
  } cases[] = {
      {"quorv_SlideEnroll_V1", quorv_SlideEnroll_V1, true, {"...template_cur = NULL, ret = -1"}},
      {"quorv_SlideEnroll_V2", quorv_SlideEnroll_V2, true, {"...template_cur = NULL, ret = -1"}},
      {"quorv_SlideEnroll_V3", quorv_SlideEnroll_V3, false, {"...template_cur = NULL, ret = -1"}},
      {"quorv_SlideEnroll_V4", quorv_SlideEnroll_V4, false, {"...template_cur = NULL, ret = -1"}},
      {"quorv_SlideEnroll_V5", quorv_SlideEnroll_V5, true,
       {"...template_fist = NULL, ret = -1", "...template_end = NULL, ret = -1"}},
      {"quorv_SlideEnrollAllImage", Bulk, false, {"...template_cur = NULL, ret = -1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> seen;
    // Every template is made before the first read: a few blocks each.
    for (int n = 0; n < 12 && seen.size() < c.own.size(); ++n) {
      SCOPED_TRACE(n);
      quorv_ReleaseTemplateCur();
      quorv_DestroyEnrollImage();
      const int32_t baseline = gMallocCnts;
      quorv_SaveEnrollImage(a.data());  // for the bulk enrolment
      fake_sensor::Reset();
      if (c.slide) {
        fake_sensor::PushSlide(0, {a, b});
      } else {
        fake_sensor::PushCapture(0, a);
      }
      HostLog().clear();
      uint8_t out = 0;
      testing_support::FailOnlyAllocation(n);
      const int ret = c.engine(0, 0, &out);
      const int refused = testing_support::RefusedAllocations();
      testing_support::StopAllocFailures();
      ASSERT_EQ(refused, 1);
      EXPECT_EQ(gQuorvActionMode, 0u);
      bool own = false;
      for (const std::string &line : c.own) {
        if (!Logged(c.name + line)) continue;
        own = true;
        seen.insert(line);
      }
      if (!own) continue;  // a block inside a template's features
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(fake_sensor::Recorded().slide_enroll, 0);
      EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
      EXPECT_EQ(template_cur, nullptr);
      EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
      quorv_DestroyEnrollImage();
      EXPECT_EQ(gMallocCnts, baseline) << "nothing made is kept";
    }
    EXPECT_EQ(seen.size(), c.own.size());
  }
  quorv_DestroyEnrollImage();
}

// The press enrolment makes its sample after the capture and the gates: a
// refusal there answers -1, keeps nothing and enrols nothing.
TEST_F(SlideEnrollAllocTest, ARefusedPressSampleIsReported) {
  const Frame press = FingerFrame(11);
  bool reached = false;
  for (int n = 0; n < 400 && !reached; ++n) {
    SCOPED_TRACE(n);
    const int ret = EnrolPressRefusingOnly(quorv_NoneSlideEnroll, press, n);
    ZqCancelEnroll(0);
    reached = Logged("quorv_NoneSlideEnroll...template_cur = NULL, ret = -1");
    if (!reached) continue;
    EXPECT_EQ(ret, -1);
    // Nothing is extracted without a sample.
    EXPECT_FALSE(Logged("quorv_NoneSlideEnroll...ZqGetTemplate() = -1, error, ret = -1"));
    EXPECT_EQ(template_cur, nullptr);
    EXPECT_EQ(gQuorvActionMode, 0u);
  }
  EXPECT_TRUE(reached);
}

// A press whose rating the heap refuses is no image to enrol: V3 and V4
// answer -5 for it, as for a failed capture, and say why in their name.
TEST_F(SlideEnrollAllocTest, APressWhoseRatingIsRefusedIsNotEnrolled) {
  const Frame press = FingerFrame(11);
  const std::pair<Engine, std::string> engines[] = {{quorv_SlideEnroll_V3, "quorv_SlideEnroll_V3"},
                                                    {quorv_SlideEnroll_V4, "quorv_SlideEnroll_V4"}};
  for (const auto &[engine, name] : engines) {
    SCOPED_TRACE(name);
    bool reached = false;
    for (int n = 0; n < 200 && !reached; ++n) {
      SCOPED_TRACE(n);
      const int ret = EnrolPressRefusingOnly(engine, press, n);
      for (const std::string &line : HostLog())
        reached = reached || line.rfind("ZqImgQuality_Other...", 0) == 0;
      if (!reached) continue;
      EXPECT_EQ(ret, -5);
      EXPECT_TRUE(Logged(name + "...ZqGetImageQuality error, ret = -5"));
      EXPECT_EQ(template_cur, nullptr);
      EXPECT_EQ(gQuorvActionMode, 0u);
    }
    EXPECT_TRUE(reached);
  }
}

// A rating the heap refuses gives its image no area. The first rating of
// a slide is that of its first image, which is then dropped before any
// neighbours are compared. (Enrolment index 12: the slide is pruned and
// nothing is sampled.)
TEST_F(SlideEnrollAllocTest, AnImageWhoseRatingIsRefusedHasNoArea) {
  const Frame a = FingerFrame(9), b = FingerFrame(10);  // they do not cover each other
  bool reached = false;
  for (int n = 0; n < 200 && !reached; ++n) {
    SCOPED_TRACE(n);
    quorv_ReleaseTemplateCur();
    fake_sensor::Reset();
    fake_sensor::PushSlide(0, {a, b});
    HostLog().clear();
    uint8_t out = 0;
    testing_support::FailOnlyAllocation(n);
    const int ret = quorv_SlideEnroll_V1(0, 12, &out);
    testing_support::StopAllocFailures();
    for (const std::string &line : HostLog())
      reached = reached || line.rfind("ZqImgQuality_Other...", 0) == 0;
    if (!reached) continue;
    EXPECT_EQ(ret, 0);
    EXPECT_TRUE(Logged("quorv_SlideEnroll_V1...2.1 image 1 is invalid"));
    EXPECT_TRUE(Logged("quorv_SlideEnroll_V1...2.1...first_valid_image = 2, get_img_num = 2"));
    EXPECT_TRUE(Logged("quorv_SlideEnroll_V1...4...get_img_num = 1, get_img_index = 1"));
  }
  EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace sensorlib_test
