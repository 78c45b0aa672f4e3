// Analysis of a failed live identification from the enrol-image list: what
// each variant concludes, what it leaves in imageInfoBuf and in the list,
// and that a list longer than imageInfoBuf is described only as far as the
// buffer reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/FpSensorLib/live_fixture.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_live_capture.h"
#include "src/FpSensorLib/quorv_live_identify.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqImageChecks.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/ZqAlg/ZqRequiredImage.h"
#include "src/ZqAlg/ZqSubTemplate.h"

namespace sensorlib_test {
namespace {

// The press with its lower `blank` rows replaced by the empty sensor.
Frame PartlyCovered(Frame f, int blank) {
  std::fill(f.end() - blank * kCols, f.end(), 215);
  return f;
}

class ResultInfoTest : public LiveTest {
 protected:
  static std::vector<uint8_t> Info() {
    std::vector<uint8_t> info(quorv_ImageInfoCapacity() * 8 + 5);
    EXPECT_EQ(quorv_GetImageInfoBuf(info.data()), 0);
    return info;
  }
  static void List(const std::vector<Frame> &frames) {
    for (const Frame &f : frames) quorv_SaveEnrollImage(f.data());
  }
  static void Reserve2(const Frame &f) {
    memcpy(g_fp_image_buf->g_fpImageBufReserve2, f.data(), f.size());
  }
};

TEST_F(ResultInfoTest, SuccessIsLeftAloneOnlyByTheFirstVariant) {
  const Frame press = FingerFrame(2);
  List({press});
  ASSERT_EQ(quorv_SetImageInfoBuf_v2(0, 7, 7, 7, 7, 7), 0);
  const std::vector<uint8_t> before = Info();

  EXPECT_EQ(quorv_GetIdentifyResultInfo(0), 0);
  EXPECT_EQ(Info(), before);
  EXPECT_EQ(EnrollImages(), std::vector<Frame>{press});

  EXPECT_NE(quorv_GetIdentifyResultInfo_v2(0), 0);
  const std::vector<uint8_t> after = Info();
  EXPECT_EQ(after[0], 1);
  EXPECT_NE(after[1], 7);  // the image's own area
  EXPECT_EQ(after[4], 0);  // no physical area in this variant
}

// Without the configuration record, or with image buffers smaller than
// the sensor (its size changed after they were made), nothing is read and
// the caller's code stands.
TEST_F(ResultInfoTest, WithoutResourcesTheCallersCodeStands) {
  List({FingerFrame(3)});
  for (const char *missing : {"buffers", "record"}) {
    SCOPED_TRACE(missing);
    if (missing[0] == 'b') {
      quorv_SetFpSensorColsRows(96, 96);
    } else {
      quorv_SensorResourceDestroy();
    }
    for (auto analyse : {quorv_GetIdentifyResultInfo, quorv_GetIdentifyResultInfo_v2}) {
      HostLog().clear();
      EXPECT_EQ(analyse(-9), -9);
      EXPECT_EQ(std::count_if(HostLog().begin(), HostLog().end(),
                              [](const std::string &l) {
                                return l.find("...input error, ret = -1") != std::string::npos;
                              }),
                1);
    }
  }
}

TEST_F(ResultInfoTest, EmptyListMeansTooFast) {
  for (auto analyse : {quorv_GetIdentifyResultInfo, quorv_GetIdentifyResultInfo_v2}) {
    EXPECT_EQ(analyse(-2), -8);
    EXPECT_EQ(Info()[0], 0);
  }
}

// A non-finger predictor answering `g_nonfinger_score` for every image.
float g_nonfinger_score = 0.0f;
int32_t ScoredPredict(const uint8_t *, int32_t, int32_t, int32_t *cls, float *score) {
  *cls = 1;
  *score = g_nonfinger_score;
  return 0;
}

// Turns the identify non-finger check on with a predictor answering `score`
// (above 0.5 is a non-finger).
void NonFingerCheck(float score) {
  ZqPredictorsSetForTest(ScoredPredict, ScoredPredict);
  quorv_SetNonFingerDetectVer(1);
  quorv_IdentifyNonFingerDetect(1);
  g_nonfinger_score = score;
}

TEST_F(ResultInfoTest, FirstVariantVerdicts) {
  // Physical area above the identify threshold (50) in every case.
  const Frame a = FingerFrame(3), b = FingerFrame(8);
  // The same finger 10 rows lower. The fitted move is not a whole number
  // of rows, so the last press's frame lies on more of the first's than
  // the first's on the last's: a slide limit at the first figure tells
  // which press the analysis lays on which (the slide is slow when the
  // last covers at least the limit of the first).
  const Frame lower = FingerFrame(3, 1, 10);
  const int last_on_first = OverlapPercent(a, lower);
  ASSERT_GT(last_on_first, OverlapPercent(lower, a)) << "the two orders must differ";
  const auto SlideLimit = [&a](int limit) {
    return [&a, limit] {
      Reserve2(a);
      quorv_SetSlideVerifySpeedThreshold(static_cast<uint8_t>(limit));
    };
  };
  struct Case {
    const char *name;
    std::vector<Frame> list;
    std::function<void()> configure;
    int expected;
    size_t kept;
    std::vector<uint8_t> trailer;  // n, score and the two picks behind the last entry
  };
  const Case cases[] = {
      {"single image, low quality", {a}, [] { quorv_SetImageVerifyQualityScore(101); }, -3, 1, {0, 0, 0, 0}},
      {"single image, small area", {PartlyCovered(a, 20)},
       [] { quorv_SetImageVerifyValidAreaScale(0.9f); }, -4, 1, {0, 0, 0, 0}},
      {"single image, normal", {a}, [] {}, -2, 1, {0, 0, 1, 0}},
      {"blank images only", {EmptyFrame(), EmptyFrame()}, [] {}, -8, 0, {0, 0, 0, 0}},
      {"unmoved neighbours fold into one", {a, a, a}, [] { quorv_SetImageVerifyQualityScore(101); },
       -3, 1, {0, 0, 0, 0}},
      {"first and last do not match: moved", {a, b}, [] { Reserve2(FingerFrame(3)); }, -8, 2,
       {2, 2, 1, 2}},
      {"first and last match, low quality: the match stays behind the entries",
       {a, FingerFrame(3, 1, 8)}, [] { quorv_SetImageVerifyQualityScore(101); }, -3, 2, {2, 0, 0, 0}},
      // The identify non-finger check, when it is on, refuses the image it
      // calls a non-finger and lets one it calls a finger through.
      {"single image, not a finger", {a}, [] { NonFingerCheck(0.9f); }, -5, 1, {0, 0, 1, 0}},
      {"single image, a finger by the check", {a}, [] { NonFingerCheck(0.1f); }, -2, 1, {0, 0, 1, 0}},
      {"first of two, not a finger", {a, b}, [] { NonFingerCheck(0.9f); }, -5, 2, {0, 0, 1, 2}},
      {"first and last, fingers by the check", {a, b},
       [] {
         NonFingerCheck(0.1f);
         Reserve2(FingerFrame(3));
       },
       -8, 2, {2, 2, 1, 2}},
      // Both images above the picks' limits: the picks are 1 and 2.
      {"first and last match, covered at the slide limit: judged", {a, lower},
       SlideLimit(last_on_first), -2, 2, {2, 0, 1, 2}},
      {"first and last match, covered one below the slide limit: too fast", {a, lower},
       SlideLimit(last_on_first + 1), -8, 2, {2, 1, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quorv_SetSlideVerifySpeedThreshold(60);
    quorv_SetImageVerifyQualityScore(30);
    quorv_SetImageVerifyValidAreaScale(0.3f);
    quorv_IdentifyNonFingerDetect(0);
    quorv_DestroyEnrollImage();
    List(c.list);
    c.configure();
    EXPECT_EQ(quorv_GetIdentifyResultInfo(-2), c.expected);
    EXPECT_EQ(EnrollImages().size(), c.kept);
    const std::vector<uint8_t> info = Info();
    const size_t n = info[0];
    EXPECT_EQ(n, std::min<size_t>(c.list.size(), quorv_ImageInfoCapacity()));
    EXPECT_EQ(std::vector<uint8_t>(info.begin() + 1 + 8 * n, info.begin() + 5 + 8 * n), c.trailer);
  }
  ZqPredictorsSetForTest(nullptr, nullptr);
}

// The first variant's entry holds the sum of the image's bytes, taken after
// the contrast stretch when that is on.
TEST_F(ResultInfoTest, FirstVariantEntryHoldsThePixelSum) {
  // The entry's pixel sum, bytes 5 to 8, little-endian.
  const auto PixelSum = [](const std::vector<uint8_t> &info) {
    return info[5] | info[6] << 8 | info[7] << 16 | static_cast<uint32_t>(info[8]) << 24;
  };
  // The analysis of a one-image list holding `f`, after a failure of -2.
  const auto EntryOf = [](const Frame &f) {
    quorv_DestroyEnrollImage();
    List({f});
    quorv_GetIdentifyResultInfo(-2);
    return Info();
  };
  const Frame a = FingerFrame(3);
  uint32_t plain = 0;
  for (uint8_t v : a) plain += v;
  for (uint8_t contrast : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "contrast " << +contrast);
    g_pQuorvConfigInfo->contrast_enhance = contrast;
    const std::vector<uint8_t> info = EntryOf(a);
    ASSERT_EQ(info[0], 1);
    const uint32_t sum = PixelSum(info);
    EXPECT_EQ(sum == plain, contrast == 0) << sum << " against " << plain;
  }
  // The root filter (switch value 1 only) comes after the sum and before
  // the rating whose cond the entry holds.
  g_pQuorvConfigInfo->contrast_enhance = 0;
  uint8_t cond[3] = {};
  for (uint8_t filter : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "filter " << +filter);
    g_pQuorvConfigInfo->filter_enhance = filter;
    const std::vector<uint8_t> info = EntryOf(a);
    ASSERT_EQ(info[0], 1);
    EXPECT_EQ(PixelSum(info), plain);
    cond[filter] = info[3];
  }
  EXPECT_NE(cond[1], cond[0]);
  EXPECT_EQ(cond[2], cond[0]);
}

// The contrast stretch clips 0.1 % of the 5120 pixels at either end, five
// of them: a press whose darkest four lie below its fifth darkest and whose
// brightest four lie above its fifth brightest is stretched as the press
// whose five darkest and five brightest share those values (each five at
// 0 and 255 after it), and the entries hold the same pixel sum.
TEST_F(ResultInfoTest, FirstVariantStretchClipsFivePixelsAtEitherEnd) {
  Frame bulk(kCols * kRows);
  for (int i = 0; i < kCols * kRows; ++i) bulk[i] = static_cast<uint8_t>(100 + i % 51);
  Frame spread = bulk, shared = bulk;
  for (int i = 0; i < 5; ++i) {
    spread[100 + i] = i < 4 ? 20 : 30;
    spread[200 + i] = i < 4 ? 250 : 240;
    shared[100 + i] = 30;
    shared[200 + i] = 240;
  }
  g_pQuorvConfigInfo->contrast_enhance = 1;
  g_pQuorvConfigInfo->contrast_p1 = 0;
  g_pQuorvConfigInfo->contrast_p2 = 0;
  g_pQuorvConfigInfo->filter_enhance = 0;
  std::vector<uint8_t> entry[2];
  for (int k = 0; k < 2; ++k) {
    quorv_DestroyEnrollImage();
    List({k == 0 ? spread : shared});
    quorv_GetIdentifyResultInfo(-2);
    const std::vector<uint8_t> info = Info();
    entry[k].assign(info.begin() + 5, info.begin() + 9);
  }
  EXPECT_EQ(entry[0], entry[1]);
  // Five pixels at 0, five at 255, 2555 at 100 and 2555 at 150: the five
  // at either end are clipped, so the stretch maps 1..254 onto 0..255, 100
  // to 99 and 150 to 150 (a sixth clipped would take the end into the
  // bulk). Sum 5 x 255 + 2555 x 99 + 2555 x 150 = 637470 (0x0009BA1E).
  Frame two(kCols * kRows, 100);
  std::fill(two.begin() + kCols * kRows / 2, two.end(), 150);
  std::fill(two.begin(), two.begin() + 5, 0);
  std::fill(two.end() - 5, two.end(), 255);
  quorv_DestroyEnrollImage();
  List({two});
  quorv_GetIdentifyResultInfo(-2);
  const std::vector<uint8_t> info = Info();
  EXPECT_EQ(std::vector<uint8_t>(info.begin() + 5, info.begin() + 9),
            (std::vector<uint8_t>{0x1E, 0xBA, 0x09, 0x00}));
}

// An image entry is area, quality, cond, physical area and the pixel sum
// (little-endian), each read from the image. A frame of three bands: rows
// 0-15 saturated (255), rows 16-31 at 249 (unsaturated, above the
// physical range 11-243), rows 32-63 at 240. The bands are flat and step
// by less than the ridge threshold's 5 over an 11 x 11 mean, so the
// ZE4850 scorers find no ridge: their area is the unsaturated share, 75 %,
// their cond 0, and their quality the raw 0 on chip 8, cond + 5 = 5 on the
// other codes of the family. The physical area is the lower half, 50 %;
// the sum 1280 x 255 + 1280 x 249 + 2560 x 240 = 1259520 (0x00133800).
// The second variant leaves physical area and sum at 0.
TEST_F(ResultInfoTest, EachEntryHoldsTheImagesOwnReadings) {
  Frame bands(kCols * kRows, 240);
  std::fill(bands.begin(), bands.begin() + 16 * kCols, 255);
  std::fill(bands.begin() + 16 * kCols, bands.begin() + 32 * kCols, 249);
  using Analyse = int (*)(int32_t);
  const struct {
    const char *name;
    Analyse analyse;
    uint8_t chip;
    std::vector<uint8_t> entry;  // bytes 1 to 8 of the buffer
  } cases[] = {
      {"first variant, chip 9", quorv_GetIdentifyResultInfo, 9, {75, 5, 0, 50, 0x00, 0x38, 0x13, 0x00}},
      {"first variant, chip 8", quorv_GetIdentifyResultInfo, 8, {75, 0, 0, 50, 0x00, 0x38, 0x13, 0x00}},
      {"second variant, chip 9", quorv_GetIdentifyResultInfo_v2, 9, {75, 5, 0, 0, 0, 0, 0, 0}},
      {"second variant, chip 8", quorv_GetIdentifyResultInfo_v2, 8, {75, 0, 0, 0, 0, 0, 0, 0}},
  };
  g_pQuorvConfigInfo->contrast_enhance = 0;
  g_pQuorvConfigInfo->filter_enhance = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    quorv_IcInfoSwitch(c.chip);
    quorv_DestroyEnrollImage();
    List({bands});
    c.analyse(-2);
    const std::vector<uint8_t> info = Info();
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(info.begin() + 1, info.begin() + 9), c.entry);
  }
  quorv_IcInfoSwitch(0);
}

TEST_F(ResultInfoTest, ListLongerThanTheBufferIsDescribedAsFarAsItReaches) {
  const uint32_t capacity = quorv_ImageInfoCapacity();
  ASSERT_GE(capacity, 1u);
  std::vector<Frame> frames;
  for (uint32_t i = 0; i < capacity + 3; ++i) frames.push_back(FingerFrame(static_cast<int>(i) + 1));
  for (auto analyse : {quorv_GetIdentifyResultInfo, quorv_GetIdentifyResultInfo_v2}) {
    quorv_DestroyEnrollImage();
    List(frames);
    const int r = analyse(-2);
    EXPECT_TRUE(r == -2 || r == -3 || r == -4 || r == -8) << r;
    const std::vector<uint8_t> info = Info();
    EXPECT_EQ(info[0], capacity);
    for (uint32_t i = 0; i < capacity; ++i) EXPECT_GT(info[1 + 8 * i], 9) << i;  // real areas
  }
}

// What the analysis reads from a press: physical area, rating, wet share.
struct Reading {
  int phy, quality, area, cond, wet;
};
Reading Read(Frame f) {
  uint8_t q[4] = {0, 0, 0, 0};
  EXPECT_GE(ZqGetImageQuality(f.data(), q), 0);
  const int phy = ZqGetImagePhysicsArea(f.data());
  return {phy, q[0], q[1], q[2], ZqWetImageAreaPercent(f.data(), kCols, kRows)};
}

// The press with its lower right `s` x `s` pixels a flat dark patch: a
// wet spot.
Frame WetCorner(Frame f, int s) {
  for (int y = kRows - s; y < kRows; ++y)
    for (int x = kCols - s; x < kCols; ++x) f[y * kCols + x] = 30;
  return f;
}

// Each limit of the first variant at the press's own reading and one step
// past it: a physical area equal to its limit is small, a quality, cond or
// area equal to its limit passes, a wet share equal to its limit is dry.
TEST_F(ResultInfoTest, FirstVariantJudgesAtEachLimit) {
  const Frame a = WetCorner(FingerFrame(3), 16);
  const Reading r = Read(a);
  ASSERT_GT(r.phy, 0);
  ASSERT_GT(r.wet, 0) << "a wet share to hold against its limit";
  struct Case {
    const char *name;
    bool moved;                           // first and last image do not match
    int phy, quality, cond, wet, area;    // limits, as offsets from the reading
    int expected;
    std::string line = {};  // logged, after the function's name (when given)
  } cases[] = {
      {"single, every limit at its edge", false, -1, 0, 0, 0, 0, -2},
      {"single, physical area at its limit", false, 0, 0, 0, 0, 0, -4},
      {"single, quality one below", false, -1, 1, 0, 0, 0, -3},
      {"single, cond one below", false, -1, 0, 1, 0, 0, -3,
       "...5.7..cond( = " + std::to_string(r.cond) + ") low (Thr = " + std::to_string(r.cond + 1) +
           ") , ret = -3"},
      {"single, wet one above", false, -1, 0, 0, -1, 0, -3,
       "...5.8..wetPrcent( = " + std::to_string(r.wet) + ") > (Thr = " + std::to_string(r.wet - 1) +
           ") , ret = -3"},
      {"single, area one below", false, -1, 0, 0, 0, 1, -4,
       "...5.5..area( = " + std::to_string(r.area) + ") low (Thr = " + std::to_string(r.area + 1) +
           ") , ret = -4"},
      {"moved, dry at the edges", true, -1, 0, 0, 0, 0, -8},
      {"moved, area one below", true, -1, 0, 0, 0, 1, -4,
       "...11.9..area( = " + std::to_string(r.area) + ") low (Thr = " + std::to_string(r.area + 1) +
           ") , ret = -4"},
      {"moved, cond one below", true, -1, 0, 1, 0, 0, -3},
      {"moved, wet one above", true, -1, 0, 0, -1, 0, -3},
      {"moved, physical area at its limit", true, 0, 0, 1, 0, 0, -8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quorv_DestroyEnrollImage();
    if (c.moved) {
      List({a, FingerFrame(8)});
    } else {
      List({a});
    }
    Reserve2(a);
    QuorvConfigInfo *cfg = g_pQuorvConfigInfo;
    cfg->verify_phy_area = static_cast<uint16_t>(r.phy + c.phy);
    cfg->verify_quality = static_cast<uint8_t>(r.quality + c.quality);
    cfg->verify_cond = static_cast<uint16_t>(r.cond + c.cond);
    cfg->wet_area_percent = static_cast<uint32_t>(r.wet + c.wet);
    cfg->verify_valid_area = static_cast<uint16_t>(r.area + c.area);
    HostLog().clear();
    EXPECT_EQ(quorv_GetIdentifyResultInfo(-2), c.expected)
        << "reading phy " << r.phy << " q " << r.quality << " cond " << r.cond << " wet " << r.wet
        << " area " << r.area;
    if (!c.line.empty()) {
      EXPECT_TRUE(Logged("quorv_GetIdentifyResultInfo" + c.line)) << c.line;
    }
  }
}

// The press with the pixels on the square ring `d` pixels (chessboard
// distance) around the sensor's centre (row 32, column 40) inverted.
Frame RingInverted(Frame f, int d) {
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x)
      if (std::max(std::abs(y - kRows / 2), std::abs(x - kCols / 2)) == d)
        f[y * kCols + x] = static_cast<uint8_t>(255 - f[y * kCols + x]);
  return f;
}

// The press with its ridges flattened to num/den of their contrast.
Frame Faded(Frame f, int num, int den) {
  for (uint8_t &v : f) v = static_cast<uint8_t>(128 + (v - 128) * num / den);
  return f;
}

// The second variant's own verdicts. Its non-finger check, when on, asks
// the fixed detector (not the predictor): the press with its lower 48 rows
// blank (valid area 34) is a non-finger to it, with 44 rows blank a finger.
TEST_F(ResultInfoTest, SecondVariantUsesTheDirtThresholds) {
  const Frame a = FingerFrame(4), b = FingerFrame(5), c = FingerFrame(6);
  const Frame area9 = PartlyCovered(FingerFrame(2), 62), area10 = PartlyCovered(FingerFrame(9), 62);
  const Frame not_finger = PartlyCovered(FingerFrame(3), 48), finger = PartlyCovered(FingerFrame(3), 44);
  // A faded press: a finger to the detector, its cond below the two
  // partly covered presses' (the dirt cond limit 8 refuses it alone).
  const Frame faded = Faded(FingerFrame(8), 10, 74);
  ASSERT_LT(Read(faded).cond, 8);
  ASSERT_GE(Read(not_finger).cond, 8);
  ASSERT_GE(Read(finger).cond, 8);
  ASSERT_EQ(ZqIdentifyNonFingerDetect(faded.data()), 0);
  const struct {
    uint8_t q, c;
  } ra = {static_cast<uint8_t>(Read(a).quality), static_cast<uint8_t>(Read(a).cond)};
  ASSERT_GT(ra.q, 0);
  ASSERT_GT(ra.c, 0);
  struct Case {
    const char *name;
    std::vector<Frame> list;
    uint8_t dirt_quality;
    uint8_t nonfinger_check;
    int expected;
    size_t kept;
    uint8_t dirt_cond = 0;
  };
  const Case cases[] = {
      {"three images all below the dirt quality", {a, b, c}, 101, 0, -3, 0},
      {"single image below the dirt quality", {a}, 101, 0, -3, 1},
      {"single normal image", {a}, 0, 0, -2, 1},
      // A single image is judged by its own rating: kept at each dirt
      // limit, refused one above it.
      {"single image at the dirt quality", {a}, ra.q, 0, -2, 1},
      {"single image one below the dirt quality", {a}, static_cast<uint8_t>(ra.q + 1), 0, -3, 1},
      {"single image at the dirt cond", {a}, 0, 0, -2, 1, ra.c},
      {"single image one below the dirt cond", {a}, 0, 0, -3, 1, static_cast<uint8_t>(ra.c + 1)},
      // A valid area of at most 9 holds no finger; 10 does.
      {"single image of valid area 9", {area9}, 0, 0, -8, 0},
      {"single image of valid area 10", {area10}, 0, 0, -2, 1},
      // The same finger pressed twice, 8 rows apart: it stood still, so
      // the slide was neither pressed nor moved too fast.
      {"two still presses of one finger", {a, FingerFrame(4, 1, 8)}, 0, 0, -2, 2},
      {"non-finger, check off", {not_finger}, 0, 0, -2, 1},
      {"non-finger, check on", {not_finger}, 0, 1, -5, 1},
      {"finger, check on", {finger}, 0, 1, -2, 1},
      // Neighbours are compared over the 9 x 9 pixels around the centre: a
      // press changed only on the ring 4 pixels out is a new place, one
      // changed 5 pixels out stood still and is dropped.
      {"neighbour changed 4 pixels from the centre", {a, RingInverted(a, 4)}, 0, 0, -2, 2},
      {"neighbour changed 5 pixels from the centre", {a, RingInverted(a, 5)}, 0, 0, -2, 1},
      // Two places, the second refused for its cond: the check asks about
      // the one image left, the first.
      {"non-finger left after a dirt refusal, check on", {not_finger, faded}, 0, 1, -5, 1, 8},
      {"finger left after a dirt refusal, check on", {finger, faded}, 0, 1, -2, 1, 8},
      {"non-finger left after a dirt refusal, check off", {not_finger, faded}, 0, 0, -2, 1, 8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    quorv_DestroyEnrollImage();
    List(k.list);
    quorv_SetDirtyParameter(0, k.dirt_quality, k.dirt_cond);
    quorv_SetNonFingerDetectVer(1);
    quorv_IdentifyNonFingerDetect(k.nonfinger_check);
    EXPECT_EQ(quorv_GetIdentifyResultInfo_v2(-2), k.expected);
    EXPECT_EQ(EnrollImages().size(), k.kept);
  }
  quorv_IdentifyNonFingerDetect(0);
}

// A single image refused for one of its ratings writes the trailer (0, 0)
// itself, through the trailer's writer (which logs what it writes); one
// refused for its physical area, and one judged normal, leave the trailer
// as the opening cleared it. The press's physical area is below 100 %, so
// a limit of 100 calls it small.
TEST_F(ResultInfoTest, SingleImageRefusedForARatingWritesAnEmptyTrailer) {
  using Analyse = int (*)(int32_t);
  const struct {
    const char *name;
    Analyse analyse;
    uint8_t quality;  // the variant's own quality threshold
    uint16_t phy;     // the first variant's physical area threshold
    int expected;
    bool written;
  } cases[] = {
      {"first, low quality", quorv_GetIdentifyResultInfo, 101, 0, -3, true},
      {"first, small physical area", quorv_GetIdentifyResultInfo, 0, 100, -4, false},
      {"first, normal", quorv_GetIdentifyResultInfo, 0, 0, -2, false},
      {"second, low quality", quorv_GetIdentifyResultInfo_v2, 101, 0, -3, true},
      {"second, normal", quorv_GetIdentifyResultInfo_v2, 0, 0, -2, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    quorv_DestroyEnrollImage();
    List({FingerFrame(3)});
    quorv_SetImageVerifyQualityScore(k.quality);
    quorv_SetDirtyParameter(0, k.quality, 0);
    g_pQuorvConfigInfo->verify_phy_area = k.phy;
    HostLog().clear();
    EXPECT_EQ(k.analyse(-2), k.expected);
    EXPECT_EQ(Logged("quorv_SetValidImageInfoBuf...n = 0, score = 0"), k.written);
    const std::vector<uint8_t> info = Info();
    ASSERT_EQ(info[0], 1);
    EXPECT_EQ(info[9], 0);
    EXPECT_EQ(info[10], 0);
  }
}

// The press at a sixth of its contrast: nearly all of it still counts as
// valid area, but its cond is low.
Frame Faint(Frame f) {
  for (uint8_t &v : f) v = static_cast<uint8_t>(128 + (v - 128) / 6);
  return f;
}

// The second variant with two images of different fingers, its dirt
// limits set from their readings: at a limit an image is kept, and the
// largest reading of a refused slide is compared with "<=". The largest
// area may belong to an image refused for its cond while the other stays
// above the quality and cond limits: the area limit alone decides then.
TEST_F(ResultInfoTest, SecondVariantJudgesSeveralImagesAtEachLimit) {
  const Frame a = FingerFrame(4), b = FingerFrame(5);
  const Reading ra = Read(a), rb = Read(b);
  const int low_q = std::min(ra.quality, rb.quality), low_c = std::min(ra.cond, rb.cond),
            low_a = std::min(ra.area, rb.area);
  const int max_q = std::max(ra.quality, rb.quality), max_c = std::max(ra.cond, rb.cond);
  ASSERT_NE(ra.quality, rb.quality) << "one image must stand above the other";
  const Frame faint = Faint(FingerFrame(4)), covered = PartlyCovered(FingerFrame(5), 20);
  const Reading rf = Read(faint), rc = Read(covered);
  ASSERT_GT(rf.area, rc.area + 1) << "the faint press must cover more";
  ASSERT_LT(rf.cond + 1, rc.cond) << "and rate a lower cond";
  const std::string area_line = "...4.7..maxValidArea(= " + std::to_string(rf.area) + ") <= thr(= ";
  // Less covered: an area below the faint press's but above both
  // qualities, and a cond above the faint press's.
  const Frame less_covered = PartlyCovered(FingerFrame(5), 12);
  const Reading rl = Read(less_covered);
  ASSERT_GT(rl.area, std::max(rf.quality, rl.quality));
  ASSERT_LT(rl.area + 1, rf.area);
  ASSERT_GT(rl.cond, rf.cond + 1);
  // Two barely visible presses: some valid area, no cond at all.
  const Frame ghost1 = Faded(FingerFrame(3), 100, 762), ghost2 = Faded(FingerFrame(8), 100, 762);
  const Reading g1 = Read(ghost1), g2 = Read(ghost2);
  ASSERT_EQ(g1.cond, 0);
  ASSERT_EQ(g2.cond, 0);
  ASSERT_GT(std::min(g1.area, g2.area), 9);
  ASSERT_GT(std::max(g1.quality, g2.quality), 0);
  const int ghost_area = std::max(g1.area, g2.area);
  // Chip 8 rates a press without ridges at quality 0 (cond 0) over its
  // whole area: a flat press, and a press brightening by one level a row
  // (its centre not flat, so the two are two places).
  const Frame flat(kCols * kRows, 200);
  Frame ramp(kCols * kRows);
  for (int i = 0; i < kCols * kRows; ++i) ramp[i] = static_cast<uint8_t>(100 + i / kCols);
  struct Case {
    const char *name;
    std::vector<Frame> list;
    int dq, dc, da;
    int expected;
    std::string line;  // after the function's name
    uint8_t chip = 0;
  } cases[] = {
      // Both kept: two fingers are two places, the slide moved.
      {"both at the lowest readings are kept", {a, b}, low_q, low_c, low_a, -8,
       "...5.3..move too fast, ret = -8"},
      {"one left above the quality limit", {a, b}, max_q, 0, 0, -2, "...5.1..normal image, ret = -2"},
      {"none left, best quality at its limit", {a, b}, max_q, 255, 0, -3,
       "...4.5..maxQuality(= " + std::to_string(max_q) + ") <= thr(= " + std::to_string(max_q) +
           "), ret = -3"},
      {"none left, best quality at its limit, the other order", {b, a}, max_q, 255, 0, -3,
       "...4.5..maxQuality(= " + std::to_string(max_q) + ") <= thr(= " + std::to_string(max_q) +
           "), ret = -3"},
      {"none left, best cond at its limit", {a, b}, 0, max_c, 255, -3,
       "...4.6..maxCond(= " + std::to_string(max_c) + ") <= thr(= " + std::to_string(max_c) +
           "), ret = -3"},
      {"none left, largest area at its limit", {faint, covered}, 0, rf.cond + 1, rf.area, -4,
       area_line + std::to_string(rf.area) + "), ret = -4"},
      {"none left, largest area one above its limit", {faint, covered}, 0, rf.cond + 1, rf.area - 1,
       -2, "...4.8...normal image, ret = -2"},
      // The faint press refused for its cond, the other for its area: the
      // largest area is the faint press's, not the last one's.
      {"none left, largest area first, one above its limit", {faint, less_covered}, 0, rf.cond + 1,
       rf.area - 1, -2, "...4.8...normal image, ret = -2"},
      // Refused for their area alone; a best cond of 0 is at a cond limit
      // of 0, so the cond decides before the area.
      {"none left, every cond 0 at a cond limit of 0", {ghost1, ghost2}, 0, 0, ghost_area + 1, -3,
       "...4.6..maxCond(= 0) <= thr(= 0), ret = -3"},
      // Refused for their cond; a best quality of 0 is at a quality limit
      // of 0, so the quality decides first.
      {"none left, every quality 0 at a quality limit of 0", {flat, ramp}, 0, 1, 0, -3,
       "...4.5..maxQuality(= 0) <= thr(= 0), ret = -3", 8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    quorv_IcInfoSwitch(k.chip);
    quorv_DestroyEnrollImage();
    List(k.list);
    g_pQuorvConfigInfo->dirty_quality = static_cast<uint8_t>(k.dq);
    g_pQuorvConfigInfo->dirty_cond = static_cast<uint8_t>(k.dc);
    g_pQuorvConfigInfo->dirty_area = static_cast<uint8_t>(k.da);
    HostLog().clear();
    EXPECT_EQ(quorv_GetIdentifyResultInfo_v2(-2), k.expected);
    EXPECT_TRUE(Logged("quorv_GetIdentifyResultInfo_v2" + k.line)) << k.line;
    EXPECT_EQ(Logged("quorv_GetIdentifyResultInfo_v2...5.1..normal image, ret = -2"),
              k.line == "...5.1..normal image, ret = -2");
  }
  quorv_IcInfoSwitch(0);
}

// True when a logged line matches `pattern`, where one '*' stands for any
// run of characters (a measured value).
bool LoggedLike(const std::string &pattern) {
  const size_t star = pattern.find('*');
  if (star == std::string::npos) return std::count(HostLog().begin(), HostLog().end(), pattern) > 0;
  const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  return std::any_of(HostLog().begin(), HostLog().end(), [&](const std::string &line) {
    return line.size() >= head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  });
}

// Each variant numbers the steps of the same pruning and judging sequence
// its own way; the lines name the variant, its step and the values.
TEST_F(ResultInfoTest, EachVariantLogsItsOwnSteps) {
  const Frame a = FingerFrame(3);
  using Analyse = int (*)(int32_t);
  struct Case {
    const char *name;
    Analyse analyse;
    std::vector<Frame> list;
    uint8_t quality;  // the variant's own quality threshold
    int expected;
    std::vector<std::string> lines;  // after the function's name
    std::vector<std::string> absent = {};  // lines not logged
    float nonfinger = -1.0f;  // the predictor's score with the check on; off when negative
  };
  const std::string v1 = "quorv_GetIdentifyResultInfo", v2 = "quorv_GetIdentifyResultInfo_v2";
  const Case cases[] = {
      // An empty list ends at once: no pruning step is logged.
      {"first, empty list", quorv_GetIdentifyResultInfo, {}, 30, -8,
       {"...1.1..image count = 0",
        "...1.2..quorv_GetListNodeNumber() = 0, error, finger move too fast, ret = -8"},
       {"..4.1..get_img_num = 0"}},
      {"second, empty list", quorv_GetIdentifyResultInfo_v2, {}, 30, -8,
       {"...1.1..image count = 0",
        "...1.2..quorv_GetListNodeNumber() = 0, error, finger move too fast, ret = -8"},
       {"..1.4..get_img_num = 0"}},
      {"first, single image, not a finger", quorv_GetIdentifyResultInfo, {a}, 0, -5,
       {"...NOT finger image, value = *, ret = -5"}, {"...5.9..ret = -2"}, 0.9f},
      {"first, blank images only", quorv_GetIdentifyResultInfo, {EmptyFrame(), EmptyFrame()}, 30, -8,
       {"...1.1..image count = 2", "...2.1..image 1 is invalid", "...2.1..image 2 is invalid",
        "..4.1..get_img_num = 0",
        "...1.2..quorv_GetListNodeNumber() = 0, error, finger move too fast, ret = -8",
        ".11.11..leave, ret = -8"}},
      {"second, blank images only", quorv_GetIdentifyResultInfo_v2, {EmptyFrame(), EmptyFrame()}, 30,
       -8,
       {"...1.1..image count = 2", "...1.3..image 1 is invalid", "...1.3..image 2 is invalid",
        "..1.4..get_img_num = 0",
        "...1.5..quorv_GetListNodeNumber() = 0, error, finger move too fast, ret = -8",
        ".5.4..leave, ret = -8"}},
      {"first, unmoved neighbours, low quality", quorv_GetIdentifyResultInfo, {a, a, a}, 101, -3,
       {"..4.1..get_img_num = 3", "...4.1 image 2 is invalid", "...4.1 image 3 is invalid",
        "..5.1..get_img_num = 1", "...5.3..only one image",
        "...5.4..phyArea = *", "...5.6..quality( = *) low (Thr = 101) , ret = -3"}},
      {"second, unmoved neighbours, low quality", quorv_GetIdentifyResultInfo_v2, {a, a, a}, 101, -3,
       {"..1.4..get_img_num = 3", "...2.1 image 2 is invalid", "...2.1 image 3 is invalid",
        "..3.1..get_img_num = 1", "...3.3..only one image", "..3.4..area = *",
        "...3.5..quality( = *) low (Thr = 101) , ret = -3"}},
      {"first, single normal image", quorv_GetIdentifyResultInfo, {a}, 0, -2, {"...5.9..ret = -2"}},
      {"second, single normal image", quorv_GetIdentifyResultInfo_v2, {a}, 0, -2,
       {"...3.8..ret = -2"}},
      {"first, first and last do not match", quorv_GetIdentifyResultInfo, {a, FingerFrame(8)}, 30,
       -8,
       {"..5.1..get_img_num = 2", "...11.9..phyArea = *",
        "..11.11..speed > thr, move too fast! ret = -8"}},
      {"first, first and last match, low quality", quorv_GetIdentifyResultInfo,
       {a, FingerFrame(3, 1, 8)}, 101, -3,
       {".11.1..speed < thr, image is ok", "...11.2..phyArea = *",
        "...11.4..quality( = *) low (Thr = 101) , ret = -3"}},
      {"first, first and last match, normal", quorv_GetIdentifyResultInfo, {a, FingerFrame(3, 1, 8)},
       0, -2, {"...11.7..ret = -2"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    quorv_DestroyEnrollImage();
    List(k.list);
    Reserve2(a);
    quorv_SetImageVerifyQualityScore(k.quality);
    quorv_SetDirtyParameter(0, k.quality, 0);
    if (k.nonfinger >= 0.0f) NonFingerCheck(k.nonfinger);
    HostLog().clear();
    EXPECT_EQ(k.analyse(-2), k.expected);
    quorv_IdentifyNonFingerDetect(0);
    const std::string &func = k.analyse == quorv_GetIdentifyResultInfo ? v1 : v2;
    for (const std::string &line : k.lines) EXPECT_TRUE(LoggedLike(func + line)) << line;
    for (const std::string &line : k.absent) EXPECT_FALSE(LoggedLike(func + line)) << line;
  }
  ZqPredictorsSetForTest(nullptr, nullptr);
}

}  // namespace
}  // namespace sensorlib_test
