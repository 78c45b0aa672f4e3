// Slide enrolment engines V1 to V5 and the bulk enrolment: pruning, even
// sampling, the speed rule, the 8-bit remaining count, and enrolment of a
// synthetic swipe that then identifies a press of the same finger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "src/FpSensorLib/live_fixture.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_live_enroll.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/ZqAlg/ZqRequiredImage.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/image/ZqMemoryManager.h"

namespace sensorlib_test {
namespace {

using Engine = int (*)(uint16_t, uint8_t, uint8_t *);

// Frames of `n` different fingers that cover the sensor, each chosen so
// that it does not correlate with the one before (needs the library's
// configuration for the cover-area threshold).
std::vector<Frame> DistinctFrames(int n, int first_finger = 20) {
  std::vector<Frame> frames;
  for (int finger = first_finger; static_cast<int>(frames.size()) < n; ++finger) {
    Frame f = FingerFrame(finger);
    if (!frames.empty() && quorv_CoverArea(frames.back().data(), f.data(), kRows, kCols, 5) != 0)
      continue;
    frames.push_back(std::move(f));
  }
  return frames;
}

// Whether two frames differ, without printing megabytes when they do.
::testing::AssertionResult SameFrames(const std::vector<Frame> &got,
                                      const std::vector<Frame> &want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " images, want " << want.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) return ::testing::AssertionFailure() << "image " << i << " differs";
  return ::testing::AssertionSuccess();
}

// Lines of the host log equal to `line`.
int Count(const std::string &line) {
  int n = 0;
  for (const std::string &l : HostLog()) n += l == line ? 1 : 0;
  return n;
}

std::vector<Frame> Pick(const std::vector<Frame> &frames, const std::vector<int> &positions) {
  std::vector<Frame> out;
  for (int p : positions) out.push_back(frames[p - 1]);
  return out;
}

class SlideEnrollTest : public LiveTest {
 protected:
  // The frames shared by the tests that need a long slide (rendered once).
  static const std::vector<Frame> &Thirty() {
    static const std::vector<Frame> frames = DistinctFrames(30);
    return frames;
  }
};

TEST(SlideSamplingTest, PositionsSpreadEvenlyOverTheSlide) {
  struct Case {
    uint32_t m, limit;
    std::vector<uint8_t> positions;
  };
  const Case cases[] = {
      {30, 12, {1, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 29}},
      {20, 5, {1, 5, 9, 13, 17}},
      {4, 12, {1, 2, 3, 4}},
      {7, 0, {}},
      {3, 2, {1, 3}},  // step 1.5: 2.5 rounds up to 3
      // step 2.4: 1, 3.4, 5.8, 8.2, 10.6 round to the nearest image; the
      // fractions .4 and .6 sit on either side of the half.
      {12, 5, {1, 3, 6, 8, 11}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << " of " << c.limit);
    std::vector<uint8_t> got(c.m, 0);
    const int n = quorv_SlideSamplePositions(c.m, c.limit, got.data());
    got.resize(n);
    EXPECT_EQ(got, c.positions);
  }
}

TEST_F(SlideEnrollTest, V1EnrolsTheEvenlySampledImages) {
  quorv_SetImageSaveEn(1);  // the sampled images also go to the rescan list
  fake_sensor::PushSlide(0, Thirty());
  uint8_t out = 0;
  HostLog().clear();
  EXPECT_EQ(quorv_SlideEnroll_V1(2, 0, &out), 12);
  EXPECT_TRUE(Logged("quorv_SlideEnroll_V1...5...enroll_start_index = 1, enroll_image_num = 12"));
  EXPECT_TRUE(Logged("quorv_SlideEnroll_V1...Enroll start!"));
  EXPECT_FALSE(Logged("quorv_SlideEnroll_V1...ZqGetTemplate() = 0, error, ret = 0"));
  EXPECT_TRUE(SameFrames(RescanImages(), Pick(Thirty(), {1, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 29})));
  EXPECT_EQ(ZqGetSubtemplatesNum(2), 12);
  EXPECT_TRUE(SavedSlideImages().empty());
  EXPECT_EQ(gQuorvActionMode, 0u);
  // Timing off: no cost is logged. On, with a clock that moves 5 ms at
  // every reading, the slide's read costs 5.
  for (const std::string &l : HostLog()) EXPECT_EQ(l.find("cost time"), std::string::npos) << l;
  fake_sensor::PushSlide(0, Pick(Thirty(), {1, 15}));
  HostLog().clear();
  int timed = 0;
  {
    const SteppingTiming timing;
    timed = quorv_SlideEnroll_V1(3, 0, &out);
  }
  EXPECT_EQ(timed, 2);
  EXPECT_EQ(Count("quorv_SlideEnroll_V1...quorv_GetImageData cost time = 5 ms"), 1);
}

TEST_F(SlideEnrollTest, V1StopsWhenTheRemainingCountIsReached) {
  quorv_SetImageSaveEn(1);
  const std::vector<Frame> frames = DistinctFrames(4, 60);
  uint8_t out = 0;
  // The finger's first ten sub-templates, one slide each: two remain, and
  // the per-slide cap is 12.
  for (uint8_t i = 0; i < 10; ++i) {
    fake_sensor::PushSlide(0, {Thirty()[i]});
    ASSERT_EQ(quorv_SlideEnroll_V1(0, i, &out), 1);
  }
  quorv_DestroyRescanImage();
  fake_sensor::PushSlide(0, frames);
  EXPECT_EQ(quorv_SlideEnroll_V1(0, 10, &out), 2);
  EXPECT_TRUE(SameFrames(RescanImages(), Pick(frames, {1, 3})));  // step 2
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 12);
  // V1 leaves the capture buffer as the slide left it: its last frame, not
  // the last image enrolled (the third).
  const uint8_t *alg = g_fp_image_buf->g_fpImageBufAlg;
  EXPECT_EQ(Frame(alg, alg + kCols * kRows), frames[3]);
}

// V1 samples 13 images by the smaller of the per-slide maximum and the
// remaining count: a per-slide maximum of 5 with 12 remaining takes five
// images; a remaining count wrapped to 255 is held to the per-slide maximum
// of 12; two remaining take two.
TEST_F(SlideEnrollTest, SamplingIsCappedByTheSmallerOfItsTwoLimits) {
  struct Case {
    uint8_t perSlide, index;
    int want;
    const char *line;  // after the engine's name
  } cases[] = {
      {5, 0, 5, "...5...enroll_start_index = 1, enroll_image_num = 5"},
      {12, 13, -2, "...5...enroll_start_index = 1, enroll_image_num = 12"},
      // (An empty finger takes no sub-template 10: both enrolments fail.)
      {12, 10, -2, "...5...enroll_start_index = 1, enroll_image_num = 2"},
  };
  const std::vector<Frame> slide = DistinctFrames(13);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    quorv_SetOneSlideEnrollMaxTpls(c.perSlide);
    fake_sensor::PushSlide(0, slide);
    HostLog().clear();
    uint8_t out = 0;
    EXPECT_EQ(quorv_SlideEnroll_V1(static_cast<uint16_t>(&c - cases), c.index, &out), c.want);
    EXPECT_TRUE(Logged(std::string("quorv_SlideEnroll_V1") + c.line));
  }
}

TEST_F(SlideEnrollTest, RemainingCountIsEightBits) {
  const std::vector<Frame> frames = DistinctFrames(3);
  uint8_t out = 0;
  // enrollIndex equal to the maximum: nothing to sample.
  fake_sensor::PushSlide(0, frames);
  EXPECT_EQ(quorv_SlideEnroll_V1(0, 12, &out), 0);
  // One past the maximum: remain wraps to 255, the slide is sampled and
  // every enrolment is refused.
  fake_sensor::PushSlide(0, frames);
  EXPECT_EQ(quorv_SlideEnroll_V2(0, 13, &out), -2);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
}

TEST_F(SlideEnrollTest, UnmovedNeighboursAreDroppedInCaptureOrder) {
  quorv_SetImageSaveEn(1);
  const Frame a = FingerFrame(9), b = FingerFrame(10);
  struct Case {
    const char *what;
    std::vector<Frame> slide, kept;
  };
  // Each image is compared with the one captured just before it; blank
  // images before the first finger image are dropped first.
  const Case cases[] = {
      {"repeats of a", {a, a, a, b}, {a, b}},
      {"after a blank", {EmptyFrame(), a, a, b}, {a, b}},
      {"a again after b", {a, b, a}, {a, b, a}},
      {"one image left", {a, a}, {a}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    quorv_DestroyRescanImage();
    HostLog().clear();
    fake_sensor::PushSlide(0, c.slide);
    uint8_t out = 0;
    EXPECT_EQ(quorv_SlideEnroll_V1(static_cast<uint16_t>(&c - cases), 0, &out),
              static_cast<int>(c.kept.size()));
    EXPECT_TRUE(SameFrames(RescanImages(), c.kept));
    EXPECT_EQ(Count("quorv_SlideEnroll_V1...NOT finger image, ret = -1"), 0);
  }
  // A configuration without rows leaves the comparison nothing to measure
  // (-1): that counts as unmoved too, and only the first image stays.
  quorv_DestroyRescanImage();
  HostLog().clear();
  const uint32_t rows = g_pQuorvConfigInfo->sensor_rows;
  g_pQuorvConfigInfo->sensor_rows = 0;
  fake_sensor::PushSlide(0, {a, b});
  uint8_t out = 0;
  quorv_SlideEnroll_V1(7, 0, &out);
  g_pQuorvConfigInfo->sensor_rows = rows;
  EXPECT_EQ(Count("quorv_SlideEnroll_V1...2.2 image 2 is invalid"), 1);
  EXPECT_EQ(Count("quorv_SlideEnroll_V1...4...get_img_num = 1, get_img_index = 1"), 1);
}

TEST_F(SlideEnrollTest, SlideWithoutFingerIsRefused) {
  const std::vector<Frame> blank(5, EmptyFrame());
  uint8_t out = 0;
  const std::pair<Engine, const char *> engines[] = {{quorv_SlideEnroll_V1, "quorv_SlideEnroll_V1"},
                                                     {quorv_SlideEnroll_V2, "quorv_SlideEnroll_V2"},
                                                     {quorv_SlideEnroll_V5, "quorv_SlideEnroll_V5"}};
  for (const auto &[engine, name] : engines) {
    fake_sensor::PushSlide(0, blank);
    HostLog().clear();
    EXPECT_EQ(engine(0, 0, &out), -1);
    EXPECT_TRUE(EnrollImages().empty());
    EXPECT_EQ(Count(std::string(name) + "...NOT finger image, ret = -1"), 1) << name;
    // No image has any area: there is no first valid image (0), so no pair
    // of neighbours is compared.
    EXPECT_EQ(Count(std::string(name) + "...2.1...first_valid_image = 0, get_img_num = 5"), 1)
        << name;
    EXPECT_EQ(Count(std::string(name) + "...2.2 image 2 is invalid"), 0) << name;
    // Every image goes in "3", down to none: V1 and V2 say where it
    // stopped, V5 does not.
    EXPECT_EQ(Count(std::string(name) + "...3...last_valid_image = 0"),
              engine == quorv_SlideEnroll_V5 ? 0 : 1)
        << name;
  }
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
  // A slide that read no image at all.
  for (const auto &[engine, name] : engines) {
    fake_sensor::PushSlide(0, {});
    HostLog().clear();
    EXPECT_EQ(engine(0, 0, &out), -1) << name;
    EXPECT_EQ(Count(std::string(name) + "...NOT finger image, ret = -1"), 1) << name;
  }
  // A lone image whose area is at most the enrol threshold goes too.
  Frame half = FingerFrame(9);
  std::fill(half.end() - kRows / 2 * kCols, half.end(), 215);
  fake_sensor::PushSlide(0, {half});
  EXPECT_EQ(quorv_SlideEnroll_V1(0, 0, &out), -1);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
  // At the threshold itself it goes as well; one below its area, it stays.
  uint8_t rating[4] = {};
  ASSERT_GE(ZqGetImageQuality(half.data(), rating), 0);
  const int halfArea = rating[1];
  ASSERT_GT(halfArea, 1);
  for (const auto &[threshold, want] : {std::pair{halfArea, -1}, std::pair{halfArea - 1, 1}}) {
    g_pQuorvConfigInfo->enroll_valid_area = static_cast<uint16_t>(threshold);
    fake_sensor::PushSlide(0, {half});
    EXPECT_EQ(quorv_SlideEnroll_V1(5, 0, &out), want) << "threshold " << threshold;
  }
  g_pQuorvConfigInfo->enroll_valid_area = 90;
  for (auto engine : {quorv_SlideEnroll_V1, quorv_SlideEnroll_V2, quorv_SlideEnroll_V5}) {
    fake_sensor::PushSlide(-3, blank);  // a read error
    EXPECT_EQ(engine(0, 0, &out), -5);
  }
  // Buffers smaller than the configured size: nothing is read.
  quorv_SetFpSensorColsRows(96, 96);
  for (auto engine : {quorv_SlideEnroll_V1, quorv_SlideEnroll_V2, quorv_SlideEnroll_V3,
                      quorv_SlideEnroll_V4, quorv_SlideEnroll_V5}) {
    EXPECT_EQ(engine(0, 0, &out), -1);
  }
  EXPECT_EQ(fake_sensor::Recorded().slide_enroll, 12) << "the twelve slides before the resize";
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
}

TEST_F(SlideEnrollTest, V2DropsImagesLikeTheEmptySensorAfterTheSlide) {
  quorv_SetImageSaveEn(1);
  const Frame a = FingerFrame(11), b = FingerFrame(12);
  // The last frame read (left in the capture buffer) is b itself: b matches
  // it exactly and is dropped in "5.1".
  fake_sensor::PushSlide(0, {a, b});
  uint8_t out = 0;
  HostLog().clear();
  EXPECT_EQ(quorv_SlideEnroll_V2(0, 0, &out), 1);
  EXPECT_TRUE(SameFrames(RescanImages(), {a}));
  EXPECT_TRUE(Logged("quorv_SlideEnroll_V2...7...enroll_start_index = 1, enroll_image_num = 1"));
  // The enrolled image, as its extraction left it in the examined-image
  // buffer, replaces the last frame read (b) in the capture buffer.
  const uint8_t *alg = g_fp_image_buf->g_fpImageBufAlg, *seen = g_fp_image_buf->g_fpImageBuf;
  EXPECT_EQ(Frame(alg, alg + kCols * kRows), Frame(seen, seen + kCols * kRows));
  EXPECT_NE(Frame(alg, alg + kCols * kRows), b);
  // A slide of b alone: its only image goes the same way, and nothing is
  // left to enrol.
  quorv_DestroyRescanImage();
  HostLog().clear();
  fake_sensor::PushSlide(0, {b});
  EXPECT_EQ(quorv_SlideEnroll_V2(1, 0, &out), -1);
  EXPECT_EQ(Count("quorv_SlideEnroll_V2...NOT finger image, ret = -1"), 1);
  EXPECT_TRUE(RescanImages().empty());
  EXPECT_EQ(ZqGetSubtemplatesNum(1), 0);
}

TEST_F(SlideEnrollTest, V5FastSlideIsSampledOrRefused) {
  const std::vector<Frame> frames = DistinctFrames(20);
  uint8_t out = 0;
  fake_sensor::PushSlide(0, frames);
  quorv_SetImageSaveEn(1);
  EXPECT_EQ(quorv_SlideEnroll_V5(0, 7, &out), -8);  // fast-slide enrolment off
  EXPECT_TRUE(SameFrames(RescanImages(), frames)) << "a refused slide is saved whole";
  quorv_SetImageSaveEn(0);
  quorv_DestroyRescanImage();
  EXPECT_TRUE(EnrollImages().empty());
  EXPECT_EQ(template_cur, nullptr);

  quorv_SetFastSlideNeedEnroll(1);
  fake_sensor::PushSlide(0, frames);
  HostLog().clear();
  EXPECT_EQ(quorv_SlideEnroll_V5(0, 7, &out), 5);  // 12 - 7 remain
  EXPECT_FALSE(Logged("quorv_SlideEnroll_V5...Enroll start!"));  // V1 and V2 only
  EXPECT_TRUE(Logged("quorv_SlideEnroll_V5...image_space = 4.000000"));  // 20 images, 5 taken
  EXPECT_TRUE(SameFrames(EnrollImages(), Pick(frames, {1, 5, 9, 13, 17})));
  EXPECT_NE(template_cur, nullptr);
  EXPECT_FALSE(SavedSlideImages().empty());  // V5 leaves the slide
}

// The frame mirrored left to right: a finger that no rigid move of the
// original gives.
Frame Mirror(const Frame &f) {
  Frame m = f;
  for (int r = 0; r < kRows; ++r) std::reverse(m.begin() + r * kCols, m.begin() + (r + 1) * kCols);
  return m;
}

// Two frames of noise that overlap neither each other nor a finger.
std::vector<Frame> NoiseFrames() {
  std::vector<Frame> frames;
  for (uint32_t seed : {1u, 2u}) {
    Frame f(kCols * kRows);
    uint32_t x = seed * 2654435761u;
    for (uint8_t &v : f) v = static_cast<uint8_t>(40 + ((x = x * 1664525u + 1013904223u) >> 24) % 160);
    frames.push_back(std::move(f));
  }
  return frames;
}

// The longest slide: the saved list holds 255 images (a 256th is not kept),
// and with the remaining count wrapped to 255 a fast slide keeps every one
// of them, in capture order. A finger opens it and its mirror image (no
// rigid move of it) closes it; noise between them keeps every neighbour
// apart.
TEST_F(SlideEnrollTest, V5FastSlideOfAFullListKeepsAll255Images) {
  const Frame first = FingerFrame(20), last = Mirror(first);
  const std::vector<Frame> noise = NoiseFrames();
  quorv_SetFastSlideNeedEnroll(1);
  for (int frames : {255, 256}) {
    SCOPED_TRACE(frames);
    std::vector<Frame> slide{first};
    for (int i = 1; i < 254; ++i) slide.push_back(noise[i % 2]);
    slide.push_back(last);
    if (frames == 256) slide.push_back(first);
    fake_sensor::PushSlide(0, slide);
    uint8_t out = 0;
    HostLog().clear();
    EXPECT_EQ(quorv_SlideEnroll_V5(0, 13, &out), 255);  // 12 - 13 wraps to 255
    EXPECT_TRUE(Logged("quorv_SlideEnroll_V5...get_img_num = 255, enroll_remain = 255"));
    slide.resize(255);
    EXPECT_TRUE(SameFrames(EnrollImages(), slide));
    quorv_DestroyEnrollImage();
    quorv_ReleaseTemplateCur();
  }
}

// A slide whose last image still overlaps its first enough moved slowly:
// V5 keeps the last image it kept alone and counts one.
TEST_F(SlideEnrollTest, V5SlowSlideKeepsItsLastImage) {
  const std::vector<Frame> swipe = SwipeFrames(23, 3, 6);  // 6 rows apart
  fake_sensor::PushSlide(0, swipe);
  uint8_t out = 0;
  // The speed check compares the ends as an enrolment, which reports the
  // comparison: two images of one finger 12 rows apart register keypoints.
  gQuorvMachInfo.ransacScore = -1;
  EXPECT_EQ(quorv_SlideEnroll_V5(0, 0, &out), 1);
  const int32_t ransac = gQuorvMachInfo.ransacScore;  // a packed field: read it out first
  EXPECT_GT(ransac, 0);
  const std::vector<Frame> kept = EnrollImages();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0], swipe.front());  // the last kept image, not the first
  EXPECT_NE(template_cur, nullptr);
}

// V4 and V5 lay the new image on the earlier one: the press or slide kept
// before it (area overlap, -6 when covered), or the slide's first image
// (speed, -8 when not covered). The same finger 10 rows lower: its fitted
// move is not a whole number of rows, so the lower frame lies on more of
// the first's than the first's on it, and a limit at that figure tells the
// two orders apart.
TEST_F(SlideEnrollTest, OverlapChecksLayTheNewImageOnTheEarlierOne) {
  const Frame a = FingerFrame(3), lower = FingerFrame(3, 1, 10);
  const int covered = OverlapPercent(a, lower);
  ASSERT_GT(covered, OverlapPercent(lower, a)) << "the two orders must differ";
  quorv_SetImageSaveEn(0);
  struct Case {
    const char *what;
    Engine engine;
    bool speed;  // the speed check of one slide a, lower; else a, then lower
    int above;   // the limit's offset from `covered`
    int want;
  } cases[] = {
      {"V4 press covered at the limit", quorv_SlideEnroll_V4, false, 0, -6},
      {"V4 press covered one below the limit", quorv_SlideEnroll_V4, false, 1, 0},
      {"V5 slide covered at the limit", quorv_SlideEnroll_V5, false, 0, -6},
      {"V5 slide covered one below the limit", quorv_SlideEnroll_V5, false, 1, 2},
      {"V5 ends covered at the speed limit: slow", quorv_SlideEnroll_V5, true, 0, 1},
      {"V5 ends covered one below the speed limit: fast", quorv_SlideEnroll_V5, true, 1, -8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    quorv_ReleaseTemplateCur();
    quorv_DestroyEnrollImage();
    quorv_SetSlideEnrollArealapThreshold(static_cast<uint8_t>(c.speed ? 100 : covered + c.above));
    quorv_SetSlideEnrollSpeedThreshold(static_cast<uint8_t>(c.speed ? covered + c.above : 0));
    uint8_t out = 0;
    if (c.speed) {
      fake_sensor::PushSlide(0, {a, lower});
    } else if (c.engine == quorv_SlideEnroll_V4) {
      fake_sensor::PushCapture(0, a);
      ASSERT_EQ(c.engine(0, 0, &out), 0);
      fake_sensor::PushCapture(0, lower);
    } else {
      fake_sensor::PushSlide(0, {a});
      ASSERT_EQ(c.engine(0, 0, &out), 2);
      fake_sensor::PushSlide(0, {lower});
    }
    EXPECT_EQ(c.engine(0, 1, &out), c.want);
  }
}

// The cover-area comparison needs both images, a window and the library.
TEST_F(SlideEnrollTest, CoverAreaRefusesMissingInputs) {
  const Frame a = FingerFrame(9), b = FingerFrame(10);
  EXPECT_EQ(quorv_CoverArea(a.data(), a.data(), kRows, kCols, 5), 1);  // the same image
  // Each refusal is the wrapper's own: the core is not asked (it would log).
  const auto Refused = [](const uint8_t *x, const uint8_t *y, uint16_t window) {
    HostLog().clear();
    EXPECT_EQ(quorv_CoverArea(x, y, kRows, kCols, window), -1);
    for (const std::string &l : HostLog()) ADD_FAILURE() << "the core was asked: " << l;
  };
  Refused(nullptr, b.data(), 5);
  Refused(a.data(), nullptr, 5);
  Refused(a.data(), a.data(), 0);
  EXPECT_EQ(quorv_CoverArea(a.data(), a.data(), kRows, kCols, 1), 1) << "the smallest window";
  // The images are not interchangeable: a flat second image counts as
  // covering the first, a flat first image covers nothing.
  const Frame flat(kCols * kRows, 128);
  EXPECT_EQ(quorv_CoverArea(a.data(), flat.data(), kRows, kCols, 5), 1);
  EXPECT_EQ(quorv_CoverArea(flat.data(), a.data(), kRows, kCols, 5), 0);
  // The window is the 9 x 9 square at the centre of the 80 x 64 frame,
  // rows 28..36 and columns 36..44: an inverted copy of a that keeps a's
  // pixels there covers a; read as 64 columns of 80 rows it does not.
  Frame inside(kCols * kRows);
  for (int i = 0; i < kCols * kRows; ++i) {
    const int r = i / kCols, col = i % kCols;
    const bool window = r >= 28 && r <= 36 && col >= 36 && col <= 44;
    inside[i] = window ? a[i] : static_cast<uint8_t>(255 - a[i]);
  }
  EXPECT_EQ(quorv_CoverArea(a.data(), inside.data(), kRows, kCols, 5), 1);
  EXPECT_EQ(quorv_CoverArea(a.data(), inside.data(), kCols, kRows, 5), 0);
  QuorvConfigInfo *const config = g_pQuorvConfigInfo;
  g_pQuorvConfigInfo = nullptr;
  EXPECT_EQ(quorv_CoverArea(a.data(), a.data(), kRows, kCols, 5), -1);
  g_pQuorvConfigInfo = config;
}

// An engine frees every sample it does not keep as the current one: V3
// after its enrolment, V5 both ends of a slide too fast to enrol.
TEST_F(SlideEnrollTest, EnginesFreeTheSamplesTheyDoNotKeep) {
  const Frame a = FingerFrame(9);
  struct Case {
    const char *name;
    Engine engine;
    std::vector<Frame> slide;  // none: a press
    int ret;
  } cases[] = {
      {"V3", quorv_SlideEnroll_V3, {}, 0},
      {"V5", quorv_SlideEnroll_V5, {a, Mirror(a)}, -8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t baseline = gMallocCnts;
    if (c.slide.empty()) {
      fake_sensor::PushCapture(0, a);
    } else {
      fake_sensor::PushSlide(0, c.slide);
    }
    uint8_t out = 0;
    EXPECT_EQ(c.engine(0, 0, &out), c.ret);
    EXPECT_EQ(template_cur, nullptr);
    quorv_DestroyImage();
    ZqCancelEnroll(0);  // the store's copy of what V3 enrolled
    EXPECT_EQ(gMallocCnts, baseline);
  }
  // A sample kept as the current one frees the one it replaces: after two
  // V4 presses, releasing the current sample and the collected presses
  // leaves nothing.
  const int32_t baseline = gMallocCnts;
  uint8_t out = 0;
  for (const Frame &f : {a, FingerFrame(10)}) {
    fake_sensor::PushCapture(0, f);
    ASSERT_EQ(quorv_SlideEnroll_V4(0, 0, &out), 0);
  }
  // ... and a refused press frees its own sample.
  fake_sensor::PushCapture(-5, a);
  ASSERT_EQ(quorv_SlideEnroll_V4(0, 0, &out), -5);
  quorv_ReleaseTemplateCur();
  quorv_DestroyEnrollImage();
  EXPECT_EQ(gMallocCnts, baseline);
}

TEST_F(SlideEnrollTest, V5SingleImageCountsTwiceWhileTwoRemain) {
  const Frame a = FingerFrame(13);
  uint8_t out = 0;
  fake_sensor::PushSlide(0, {a});
  EXPECT_EQ(quorv_SlideEnroll_V5(0, 0, &out), 2);
  ST_SubTemplate *const kept = template_cur;
  EXPECT_NE(kept, nullptr);
  quorv_SetEnrollmentTipsEn(0);  // no overlap check against the first
  fake_sensor::PushSlide(0, {a});
  EXPECT_EQ(quorv_SlideEnroll_V5(0, 10, &out), 2) << "exactly two remain";
  fake_sensor::PushSlide(0, {a});
  EXPECT_EQ(quorv_SlideEnroll_V5(0, 11, &out), 1);
  EXPECT_TRUE(SameFrames(EnrollImages(), {a, a, a}));
}

TEST_F(SlideEnrollTest, V4CollectsPressesWithoutEnrolling) {
  const Frame a = FingerFrame(15), b = FingerFrame(16);
  uint8_t out = 0;
  quorv_SetMcuInterrupMode(1);  // the first press read without a scan
  fake_sensor::PushCapture(0, a);
  EXPECT_EQ(quorv_SlideEnroll_V4(0, 0, &out), 0);
  quorv_SetMcuInterrupMode(0);
  EXPECT_EQ(fake_sensor::Recorded().simple_reads, std::vector<bool>{true});
  EXPECT_EQ(fake_sensor::Recorded().read_modes, std::vector<uint32_t>{0});
  EXPECT_EQ(fake_sensor::Recorded().action_modes,
            std::vector<uint32_t>{QUORV_ACTION_ENROLL}) << "the press is read for an enrolment";
  ST_SubTemplate *const first = template_cur;
  ASSERT_NE(first, nullptr);
  fake_sensor::PushCapture(0, b);
  EXPECT_EQ(quorv_SlideEnroll_V4(0, 1, &out), 0);
  EXPECT_EQ(fake_sensor::Recorded().simple_reads, (std::vector<bool>{true, false}));  // scanned
  EXPECT_EQ(fake_sensor::Recorded().read_modes, (std::vector<uint32_t>{0, 0}));
  EXPECT_NE(template_cur, first);
  fake_sensor::PushCapture(-5, a);
  EXPECT_EQ(quorv_SlideEnroll_V4(0, 2, &out), -5);
  quorv_SetImageQualityScore(101);
  fake_sensor::PushCapture(0, a);
  EXPECT_EQ(quorv_SlideEnroll_V4(0, 2, &out), -3);
  EXPECT_TRUE(SameFrames(EnrollImages(), {a, b}));  // the raw presses
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);            // V4 enrols nothing itself
  EXPECT_EQ(gQuorvActionMode, 0u);
}

// A non-finger predictor answering `g_nonfinger_score` for every image.
float g_nonfinger_score = 0.0f;
int32_t ScoredPredict(const uint8_t *, int32_t, int32_t, int32_t *cls, float *score) {
  *cls = 1;
  *score = g_nonfinger_score;
  return 0;
}

// V3 and V4 gate a press alike: quality and area at their thresholds pass,
// one below is refused; the non-finger check runs only when it is on; the
// press goes to the rescan list only when image saving is on.
TEST_F(SlideEnrollTest, PressGatesHoldTheirEdges) {
  const Frame a = FingerFrame(15);
  Frame rated = a;
  uint8_t q[4] = {0, 0, 0, 0};
  ASSERT_GE(ZqGetImageQuality(rated.data(), q), 0);
  ASSERT_GT(q[0], 0);
  ASSERT_GT(q[1], 0);
  ZqPredictorsSetForTest(ScoredPredict, ScoredPredict);
  quorv_SetNonFingerDetectVer(1);
  quorv_SetEnrollmentTipsEn(0);
  struct Case {
    Engine engine;
    int quality_thr, area_thr;  // offsets from the press's own rating
    uint8_t nonfinger, save;
    float score;
    int want;
  } cases[] = {
      {quorv_SlideEnroll_V4, 0, 0, 0, 0, 0.9f, 0},  {quorv_SlideEnroll_V4, 1, 0, 0, 0, 0.9f, -3},
      {quorv_SlideEnroll_V4, 0, 1, 0, 0, 0.9f, -4}, {quorv_SlideEnroll_V3, 0, 0, 0, 1, 0.9f, 0},
      {quorv_SlideEnroll_V3, 1, 0, 0, 1, 0.9f, -3}, {quorv_SlideEnroll_V3, 0, 1, 0, 0, 0.9f, -4},
      {quorv_SlideEnroll_V4, 0, 0, 1, 0, 0.1f, 0},  {quorv_SlideEnroll_V4, 0, 0, 1, 1, 0.9f, -5},
      {quorv_SlideEnroll_V3, 0, 0, 1, 0, 0.9f, -5},
  };
  int finger = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << finger << " want " << c.want);
    g_pQuorvConfigInfo->enroll_quality = static_cast<uint8_t>(q[0] + c.quality_thr);
    g_pQuorvConfigInfo->enroll_valid_area = static_cast<uint16_t>(q[1] + c.area_thr);
    quorv_EnrollNonFingerDetect(c.nonfinger);
    quorv_SetImageSaveEn(c.save);
    g_nonfinger_score = c.score;
    quorv_DestroyRescanImage();
    HostLog().clear();
    fake_sensor::PushCapture(0, a);
    uint8_t out = 0;
    EXPECT_EQ(c.engine(static_cast<uint16_t>(finger++), 0, &out), c.want);
    EXPECT_EQ(RescanImages().size(), c.save);
    // A refusal names the rating and the threshold it failed.
    const std::string name = c.engine == quorv_SlideEnroll_V3 ? "quorv_SlideEnroll_V3" : "quorv_SlideEnroll_V4";
    const std::string q0 = std::to_string(q[0]), q1 = std::to_string(q[1]);
    std::string line;
    if (c.want == -3)
      line = name + "...poor image quality(= " + q0 + "),threshold = " + std::to_string(q[0] + 1) +
             ", error, ret = -3";
    if (c.want == -4)
      line = name + "...image area is too small(= " + q1 + "),threshold = " +
             std::to_string(q[1] + 1) + ", error, ret = -4";
    if (c.want == -5) line = name + "...NOT finger image, value = 1, ret = -5";
    if (!line.empty()) {
      EXPECT_TRUE(Logged(line)) << line;
    }
  }
  ZqPredictorsSetForTest(nullptr, nullptr);
}

// With the tips on, a press that repeats the one before is refused with
// "should move a little" (-6) by V3, V4 and V5; with them off it is taken.
// With image saving on, V3 and V4 keep every press on the rescan list; V5
// keeps the image it takes there, and the whole slide it refuses.
TEST_F(SlideEnrollTest, ARepeatedPressIsAskedToMove) {
  const Frame a = FingerFrame(19);
  struct Case {
    Engine engine;
    bool slide;
    uint32_t tips;
    uint8_t save;
    int first, again;
    size_t rescans;  // after both presses
  } cases[] = {
      {quorv_SlideEnroll_V3, false, 1, 1, 0, -6, 2}, {quorv_SlideEnroll_V3, false, 0, 0, 0, 0, 0},
      {quorv_SlideEnroll_V4, false, 1, 0, 0, -6, 0}, {quorv_SlideEnroll_V4, false, 0, 1, 0, 0, 2},
      {quorv_SlideEnroll_V5, true, 1, 1, 2, -6, 2},  {quorv_SlideEnroll_V5, true, 0, 1, 2, 2, 2},
      {quorv_SlideEnroll_V5, true, 1, 0, 2, -6, 0},
  };
  uint16_t finger = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "finger " << finger << " tips " << c.tips << " save "
                                    << +c.save);
    quorv_ReleaseTemplateCur();
    quorv_DestroyRescanImage();
    quorv_SetEnrollmentTipsEn(c.tips);
    quorv_SetImageSaveEn(c.save);
    uint8_t out = 0;
    std::fill(g_fp_image_buf->g_forceEnrollBuf, g_fp_image_buf->g_forceEnrollBuf + kCols * kRows, 0);
    for (uint8_t press = 0; press < 2; ++press) {
      HostLog().clear();
      if (c.slide) {
        fake_sensor::PushSlide(0, {a});
      } else {
        fake_sensor::PushCapture(0, a);
      }
      EXPECT_EQ(c.engine(finger, press, &out), press == 0 ? c.first : c.again) << "press " << +press;
      // A saved press is logged with the enrolment index it was taken at.
      if (!c.slide) {
        const std::string name = c.engine == quorv_SlideEnroll_V3 ? "quorv_SlideEnroll_V3" : "quorv_SlideEnroll_V4";
        EXPECT_EQ(Logged(name + "...save " + std::to_string(press) + " image"), c.save == 1)
            << "press " << +press;
      }
    }
    EXPECT_EQ(RescanImages().size(), c.rescans);
    // A press asked to move is kept for a forced enrolment.
    const Frame forced(g_fp_image_buf->g_forceEnrollBuf, g_fp_image_buf->g_forceEnrollBuf + kCols * kRows);
    EXPECT_EQ(forced == a, c.again == -6);
    ++finger;
  }
}

// A press that passes the gates but gives no template, or a template the
// finger cannot take (index past its maximum), is reported with the
// extraction's code or -2; nothing is enrolled or kept.
TEST_F(SlideEnrollTest, FailedExtractionOrEnrolmentIsReported) {
  quorv_SetImageQualityScore(0);
  quorv_SetImageValidAreaScale(0.0f);
  quorv_SetEnrollmentTipsEn(0);
  const Frame blank = EmptyFrame(), press = FingerFrame(21);
  // Stripes 4 px wide: an image the slide keeps (full area) in which
  // the extraction finds no keypoint.
  Frame stripes(kCols * kRows);
  for (int i = 0; i < kCols * kRows; ++i) stripes[i] = (i % kCols) / 4 % 2 != 0 ? 40 : 200;
  struct Case {
    Engine engine;
    const char *name;
    bool slide;
    std::vector<Frame> frames;
    uint8_t index;
    int want;
    const char *line;  // after the engine's name
  } cases[] = {
      {quorv_SlideEnroll_V3, "quorv_SlideEnroll_V3", false, {blank}, 0, -3,
       "...ZqGetTemplate() = -3, error, ret = -3"},
      {quorv_SlideEnroll_V4, "quorv_SlideEnroll_V4", false, {blank}, 0, -1,
       "...ZqGetTemplate() = -1, error, ret = -1"},
      {quorv_SlideEnroll_V5, "quorv_SlideEnroll_V5", true, {stripes}, 0, -1,
       "...ZqGetTemplate() = -1, error, ret = -1"},
      // A slide none of whose samples gives a template: V1 answers the
      // extraction's code (that of V3's blank press), not 0 enrolled.
      {quorv_SlideEnroll_V1, "quorv_SlideEnroll_V1", true, {stripes}, 0, -3,
       "...ZqGetTemplate() = -3, error, ret = -3"},
      // The first image gives a template, the last does not.
      {quorv_SlideEnroll_V5, "quorv_SlideEnroll_V5", true, {press, stripes}, 0, -1,
       "...ZqGetTemplate() = -1, error, ret = -1"},
      {quorv_SlideEnroll_V3, "quorv_SlideEnroll_V3", false, {press}, 13, -2,
       "...fail to enroll! ZqEnrollByTemplate() = -1, ret = -2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + std::string(c.line) + " of " + std::to_string(c.frames.size()));
    HostLog().clear();
    if (c.slide) {
      fake_sensor::PushSlide(0, c.frames);
    } else {
      fake_sensor::PushCapture(0, c.frames[0]);
    }
    memset(g_fp_image_buf->g_fpImageBufAfterSpa, 0xee, g_fp_image_buf->bufSize);
    uint8_t out = 0;
    EXPECT_EQ(c.engine(0, c.index, &out), c.want);
    EXPECT_TRUE(Logged(c.name + std::string(c.line)));
    if (c.engine == quorv_SlideEnroll_V3) {
      // V3 keeps its extraction's input, whatever the extraction gave.
      Frame after(kCols * kRows);
      quorv_GetFpSpaImageBuff(after.data(), kCols * kRows, 1);
      const uint8_t *alg = g_fp_image_buf->g_fpImageBufAlg;
      EXPECT_EQ(after, Frame(alg, alg + kCols * kRows));
      EXPECT_NE(after, Frame(kCols * kRows, 0xee)) << "the copy goes into the buffer, not out of it";
    }
    if (c.want == -2) {
      EXPECT_FALSE(Logged(c.name + std::string("...ZqGetTemplate() = 0, error, ret = 0")));
    }
    EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
    EXPECT_TRUE(EnrollImages().empty());
    EXPECT_EQ(template_cur, nullptr);
  }
  // A sample that gives no template does not stop V1: the next two
  // positions are read and enrolled.
  quorv_SetImageSaveEn(1);
  const std::vector<Frame> slide = {stripes, press, FingerFrame(22)};
  fake_sensor::PushSlide(0, slide);
  uint8_t out = 0;
  EXPECT_EQ(quorv_SlideEnroll_V1(1, 0, &out), 2);
  EXPECT_TRUE(SameFrames(RescanImages(), slide));
  EXPECT_EQ(ZqGetSubtemplatesNum(1), 2);
}

TEST_F(SlideEnrollTest, BulkEnrolmentSkipsImagesThatFailExtraction) {
  const Frame a = FingerFrame(16), b = FingerFrame(16, 2, 8);
  for (const Frame &f : {a, EmptyFrame(), b}) quorv_SaveEnrollImage(f.data());
  template_cur = ZqCreateTemp();
  HostLog().clear();
  // The second sample is compared with the first as an enrolment, which
  // reports the comparison: two presses of one finger score above 0.
  gQuorvMachInfo.matchScore = -1;
  gQuorvMachInfo.ransacScore = -1;
  EXPECT_EQ(quorv_SlideEnrollAllImage(4), 2);
  const int32_t match = gQuorvMachInfo.matchScore, ransac = gQuorvMachInfo.ransacScore;  // packed fields
  EXPECT_GT(match, 0);
  EXPECT_GT(ransac, 0);
  EXPECT_EQ(ZqGetSubtemplatesNum(4), 2);
  EXPECT_TRUE(EnrollImages().empty());
  // It ends by destroying the enrol-image and image-template lists, already
  // empty here.
  EXPECT_EQ(Count("quorv_DestroyEnrollImage...g_enrollImage is empty, do nothing!"), 1);
  EXPECT_EQ(Count("quorv_DestroyImageTpl...tplNodeList is empty, do nothing!"), 1);
  EXPECT_EQ(template_cur, nullptr);
  EXPECT_EQ(gQuorvActionMode, 0u) << "idle again after enrolling";
  // Nothing collected: the current sample is released all the same.
  const int32_t blocks = gMallocCnts;
  template_cur = ZqCreateTemp();
  EXPECT_EQ(quorv_SlideEnrollAllImage(4), -1);
  EXPECT_EQ(template_cur, nullptr);
  EXPECT_EQ(gMallocCnts, blocks);

  // A finger the store cannot hold refuses every enrolment: -2.
  quorv_SaveEnrollImage(a.data());
  EXPECT_EQ(quorv_SlideEnrollAllImage(MAX_FINGERS_SUPPORTED), -2);

  // Only images that fail: the extraction's own result, logged in the
  // bulk enrolment's name.
  quorv_SaveEnrollImage(EmptyFrame().data());
  template_cur = ZqCreateTemp();
  HostLog().clear();
  const int r = quorv_SlideEnrollAllImage(5);
  EXPECT_LT(r, 0);
  EXPECT_NE(r, -1);
  const std::string code = std::to_string(r);
  EXPECT_TRUE(Logged("quorv_SlideEnrollAllImage...ZqGetTemplate() = " + code + ", error, ret = " +
                     code));
  EXPECT_EQ(ZqGetSubtemplatesNum(5), 0);
}

// With the duplicate check on, every engine refuses a finger that is
// already enrolled (-7), enrols nothing into the new slot and reports the
// refusal in its own name; V5 marks the line as its step 7.
TEST_F(SlideEnrollTest, EveryEngineRefusesAFingerAlreadyEnrolled) {
  const Frame press = FingerFrame(17), other = FingerFrame(18);
  uint8_t out = 0;
  fake_sensor::PushCapture(0, press);
  ASSERT_EQ(quorv_SlideEnroll_V3(0, 0, &out), 0);
  quorv_SetTplValid(0);
  quorv_SetEnrollmentTipsEn(0);
  quorv_EnrollmentDuplicateCheckEn(1);

  quorv_SetImageSaveEn(1);
  struct Case {
    Engine engine;
    bool slide;
    const char *line;
    size_t rescans;  // V1 to V4 keep the image they read; V5 the whole slide it refuses
  };
  const Case cases[] = {
      {quorv_SlideEnroll_V1, true,
       "quorv_SlideEnroll_V1...The finger already existence, enroll failed!, ret = -7", 1},
      {quorv_SlideEnroll_V2, true,
       "quorv_SlideEnroll_V2...The finger already existence, enroll failed!, ret = -7", 1},
      {quorv_SlideEnroll_V3, false,
       "quorv_SlideEnroll_V3...The finger already existence, enroll failed!, ret = -7", 1},
      {quorv_SlideEnroll_V4, false,
       "quorv_SlideEnroll_V4...The finger already existence, enroll failed!, ret = -7", 1},
      {quorv_SlideEnroll_V5, true,
       "quorv_SlideEnroll_V5..7.The finger already existence, enroll failed!, ret = -7", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    HostLog().clear();
    quorv_DestroyRescanImage();
    if (c.slide) {
      fake_sensor::PushSlide(0, {press, other});  // V2 drops the last frame read
    } else {
      fake_sensor::PushCapture(0, press);
    }
    EXPECT_EQ(c.engine(1, 0, &out), -7);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(RescanImages().size(), c.rescans);
    EXPECT_EQ(ZqGetSubtemplatesNum(1), 0);
    EXPECT_TRUE(EnrollImages().empty());
    EXPECT_EQ(gQuorvActionMode, 0u);
  }

  // A new finger is checked once per slide, by its first sample: two
  // samples enrolled, one check.
  HostLog().clear();
  fake_sensor::PushSlide(0, {other, Mirror(other)});
  EXPECT_EQ(quorv_SlideEnroll_V1(1, 0, &out), 2);
  EXPECT_EQ(Count("quorv_SlideEnroll_V1...The finger is new, not existence!"), 1);
  // With the check off the enrolled finger goes in again, unchecked.
  quorv_EnrollmentDuplicateCheckEn(0);
  HostLog().clear();
  fake_sensor::PushCapture(0, press);
  EXPECT_EQ(quorv_SlideEnroll_V3(2, 0, &out), 0);
  EXPECT_EQ(ZqGetSubtemplatesNum(2), 1);
  EXPECT_EQ(Count("quorv_SlideEnroll_V3...The finger is new, not existence!"), 0);
}

// Each engine enrols a swipe of one finger; a press of that finger is then
// identified as it.
TEST_F(SlideEnrollTest, EnrolledSwipeIdentifiesAPressOfTheSameFinger) {
  quorv_SetEnrollmentTipsEn(0);
  quorv_SetFastSlideNeedEnroll(1);
  for (uint8_t engine = 1; engine <= 5; ++engine) {
    SCOPED_TRACE(testing::Message() << "V" << static_cast<int>(engine));
    const int finger = 40 + engine;
    const std::vector<Frame> swipe = SwipeFrames(finger, 12, 6);
    const Frame press = FingerFrame(finger, 5, 3);
    quorv_SetSlideEnrollEn(engine);
    uint8_t out = 0;
    int got = 0;
    if (engine == 3 || engine == 4) {
      for (int i = 0; i < 6; ++i) {
        fake_sensor::PushCapture(0, swipe[2 * i]);
        if (quorv_Enroll(engine, static_cast<uint8_t>(got), &out) == 0) ++got;
      }
    } else {
      fake_sensor::PushSlide(0, swipe);
      got = quorv_Enroll(engine, 0, &out);
    }
    ASSERT_GT(got, 0);
    if (engine >= 4) {
      ASSERT_GT(quorv_SlideEnrollAllImage(engine), 0);
    }
    ASSERT_GT(ZqGetSubtemplatesNum(engine), 0);
    quorv_SetTplValid(engine);
    uint8_t fid = 0, update = 0;
    EXPECT_EQ(quorv_IdentifyByImage(press.data(), 2, &fid, &update), 0);
    EXPECT_EQ(fid, engine);
  }
}

}  // namespace
}  // namespace sensorlib_test
