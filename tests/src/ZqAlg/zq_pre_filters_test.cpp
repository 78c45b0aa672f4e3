// Pre-filters of the algorithm core: bad-pixel repair, stretches, root
// filter, smoothing, coverage test, padded equalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "src/ZqAlg/ZqPreFilters.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/enhance/ImgAdaptHisteq.h"
#include "src/enhance/ZqLocalQuati.h"
#include "src/enhance/ZqMeanImage.h"
#include "src/enhance/ZqGetFlag.h"
#include "src/image/ZqMemoryManager.h"
#include "src/image/ZqStretch.h"
#include "src/image/fft/ZqFft.h"
#include "src/lib_log_capture.h"
#include "zq_finger_image.h"

namespace {

class PreFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZqAlgSettingsResetForTest();
    blocks_ = ZqGetMallocCnts();
  }
  void TearDown() override {
    EXPECT_EQ(ZqGetMallocCnts(), blocks_);  // every work buffer freed
    ZqAlgSettingsResetForTest();
  }
  int32_t blocks_ = 0;
};

TEST_F(PreFiltersTest, BadPixRepairFillsOnlySaturatedPixels) {
  const int rows = 64, cols = 80;
  const std::vector<uint8_t> clean = zq_test::FingerImage(rows, cols);
  std::vector<uint8_t> img = clean;
  std::replace(img.begin(), img.end(), uint8_t{255}, uint8_t{254});
  const std::vector<uint8_t> unsaturated = img;
  ASSERT_EQ(ZqBadPixRepair(img.data(), cols, rows), 0);
  EXPECT_EQ(img, unsaturated);  // no 255 pixel: unchanged

  // A stuck 3x3 block and a stuck column segment are repaired from their
  // neighbours; every other pixel keeps its value.
  std::vector<uint8_t> bad = unsaturated;
  for (int y = 30; y < 33; ++y)
    for (int x = 40; x < 43; ++x) bad[y * cols + x] = 255;
  for (int y = 5; y < 20; ++y) bad[y * cols + 10] = 255;
  ASSERT_EQ(ZqBadPixRepair(bad.data(), cols, rows), 0);
  for (int i = 0; i < rows * cols; ++i) {
    const bool wasBad = (i / cols >= 30 && i / cols < 33 && i % cols >= 40 && i % cols < 43) ||
                        (i % cols == 10 && i / cols >= 5 && i / cols < 20);
    if (wasBad)
      EXPECT_LT(bad[i], 255) << i;
    else
      ASSERT_EQ(bad[i], unsaturated[i]) << i;
  }
  EXPECT_EQ(ZqBadPixRepair(nullptr, cols, rows), -1);
  EXPECT_EQ(ZqBadPixRepair(bad.data(), 0, rows), -1);
  EXPECT_EQ(ZqBadPixRepair(bad.data(), cols, 0), -1);
}

// A stuck pixel takes the truncated mean of the unstuck pixels of the
// smallest odd box (3, 5, ... 33 wide) that is more than half unstuck;
// black neighbours count, stuck (255) ones do not.
TEST_F(PreFiltersTest, BadPixRepairAveragesTheUnstuckPixelsOfTheSmallestBox) {
  const int rows = 64, cols = 80;
  // P at (10, 10) beside Q at (10, 11) on a flat 100:
  //   0   0   0  100
  //  60   P   Q  100
  //  90 120 150  100
  std::vector<uint8_t> img(rows * cols, 100);
  const int patch[3][3] = {{0, 0, 0}, {60, 255, 255}, {90, 120, 150}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) img[(9 + y) * cols + 9 + x] = static_cast<uint8_t>(patch[y][x]);
  std::vector<uint8_t> want = img;
  want[10 * cols + 10] = 60;  // (0 + 0 + 0 + 60 + 90 + 120 + 150) / 7
  want[10 * cols + 11] = 81;  // (0 + 0 + 100 + 100 + 120 + 150 + 100) / 7 = 81.4
  ASSERT_EQ(ZqBadPixRepair(img.data(), cols, rows), 0);
  EXPECT_EQ(img, want);

  // A stuck square of side s around (32, 40) on a flat 100: its centre needs
  // a box of more than 2 s^2 pixels. 23: 33 x 33 = 1089 > 1058, the largest
  // box, so every pixel is repaired (to 100); 25: 1250 pixels needed, so
  // the centre stays stuck.
  struct Case {
    int side;
    uint8_t centre;
  } cases[] = {{23, 100}, {25, 255}};
  for (const Case &c : cases) {
    std::vector<uint8_t> sq(rows * cols, 100);
    for (int y = 32 - c.side / 2; y <= 32 + c.side / 2; ++y)
      for (int x = 40 - c.side / 2; x <= 40 + c.side / 2; ++x) sq[y * cols + x] = 255;
    ASSERT_EQ(ZqBadPixRepair(sq.data(), cols, rows), 0);
    EXPECT_EQ(sq[32 * cols + 40], c.centre) << c.side;
    EXPECT_EQ(sq[(32 - c.side / 2) * cols + 40], 100) << c.side;  // the square's edge
  }
}

TEST_F(PreFiltersTest, StretchSaturatedToBand254AndReturnsNine) {
  // Non-square, in place: rows first.
  const int rows = 64, cols = 80;
  std::vector<uint8_t> img = zq_test::FingerImage(rows, cols);
  for (int y = 10; y < 20; ++y)
    for (int x = 50; x < 70; ++x) img[y * cols + x] = static_cast<uint8_t>(251 + (x % 5));
  for (int y = 40; y < 50; ++y)
    for (int x = 50; x < 70; ++x) img[y * cols + x] = 250;  // bright, not saturated
  const std::vector<uint8_t> src = img;
  ASSERT_EQ(ZqNonLinearStretch_U8(img.data(), rows, cols, img.data()), 9);
  int saturated = 0;
  for (size_t i = 0; i < img.size(); ++i) {
    if (src[i] > 250) {
      ++saturated;
      EXPECT_EQ(img[i], 254) << i;
    }
  }
  EXPECT_GE(saturated, 200);
  EXPECT_LT(std::count(img.begin() + 40 * cols, img.begin() + 50 * cols, uint8_t{254}), 200);
  // The ridges are stretched: the output spans most of the range.
  const auto mm = std::minmax_element(img.begin(), img.end());
  EXPECT_LT(*mm.first, 40);
  std::vector<uint8_t> out(img.size());
  EXPECT_EQ(ZqNonLinearStretch_U8(nullptr, rows, cols, out.data()), -1);
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), rows, cols, nullptr), -1);
  // The 5 x 5 box needs more than 5 rows and columns.
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), 4, 4, out.data()), -4);
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), 5, cols, out.data()), -4);
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), rows, 5, out.data()), -4);
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), 6, cols, out.data()), 9);
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), rows, 6, out.data()), 9);
  // One row or column passes the size check and fails in the box filter.
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), 0, cols, out.data()), -1);
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), 1, cols, out.data()), -3);
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), rows, 0, out.data()), -1);
  EXPECT_EQ(ZqNonLinearStretch_U8(src.data(), rows, 1, out.data()), -3);
}

// The stretch by its steps: band-pass (3 x 3 mean less 5 x 5 mean), linear
// stretch to 0..250, local equalisation, 3 x 3 Gaussian blur, the 16-bit
// one turned over (250 - v), and the masked pixels 254.
std::vector<uint8_t> StretchBySteps(const std::vector<float> &src, const std::vector<uint8_t> &mask,
                                    int rows, int cols, bool turnOver) {
  const size_t n = src.size();
  std::vector<float> f1 = src, f2 = src;
  EXPECT_EQ(ZqImgBoxFilter(f1.data(), rows, cols, 3, f1.data(), 1), 0);
  EXPECT_EQ(ZqImgBoxFilter(f2.data(), rows, cols, 5, f2.data(), 1), 0);
  for (size_t i = 0; i < n; ++i) f1[i] -= f2[i];
  std::vector<uint8_t> t(n), out(n);
  curved_surface_img_normalize_32f_2_8u(f1.data(), rows, cols, t.data(), 0.0f, 250.0f);
  EXPECT_EQ(curved_surface_img_localequalizehist_v2(t.data(), nullptr, rows, cols, out.data()), 0);
  EXPECT_EQ(ZqImgGaussianblur(out.data(), rows, cols, 3, nullptr, out.data(), -1.0f), 0);
  for (size_t i = 0; i < n; ++i) {
    if (turnOver) out[i] = static_cast<uint8_t>(250 - out[i]);
    if (mask[i]) out[i] = 254;
  }
  return out;
}

TEST_F(PreFiltersTest, StretchesFollowTheirSteps) {
  const int rows = 64, cols = 80;
  const size_t n = static_cast<size_t>(rows) * cols;
  std::vector<uint8_t> img = zq_test::FingerImage(rows, cols, 2);
  for (int y = 10; y < 20; ++y)
    for (int x = 50; x < 70; ++x) img[y * cols + x] = static_cast<uint8_t>(249 + (x % 5));
  std::vector<float> f(img.begin(), img.end());
  std::vector<uint8_t> mask(n);
  for (size_t i = 0; i < n; ++i) mask[i] = img[i] > 250;
  const std::vector<uint8_t> want = StretchBySteps(f, mask, rows, cols, false);
  ASSERT_NE(want, img);
  // Into another buffer, whatever it held, and in place.
  std::vector<uint8_t> dst(n, 77), self = img;
  ASSERT_EQ(ZqNonLinearStretch_U8(img.data(), rows, cols, dst.data()), 9);
  EXPECT_EQ(dst, want);
  ASSERT_EQ(ZqNonLinearStretch_U8(self.data(), rows, cols, self.data()), 9);
  EXPECT_EQ(self, want);

  // 16 bits: the darkest raw values (stretched to 0..255: 0 or 1) are
  // masked. Raw 1000 + 7 v; and 1000 + 250 v spread over 100..64870, a range
  // of 255 x 254, where 100 + 507 is still masked (1.996) and 100 + 509 is
  // not (2.004).
  std::vector<uint16_t> narrow(n), wide(n);
  for (size_t i = 0; i < n; ++i) {
    narrow[i] = static_cast<uint16_t>(1000 + 7 * img[i]);
    wide[i] = static_cast<uint16_t>(1000 + 250 * img[i]);
  }
  wide[0] = 100;
  wide[1] = 64870;
  wide[2] = 607;
  wide[3] = 609;
  for (const std::vector<uint16_t> *raw : {&narrow, &wide}) {
    const auto lo = *std::min_element(raw->begin(), raw->end());
    const auto hi = *std::max_element(raw->begin(), raw->end());
    std::vector<float> fr(raw->begin(), raw->end());
    std::vector<uint8_t> dark(n);
    for (size_t i = 0; i < n; ++i) dark[i] = ((*raw)[i] - lo) * 255 / (hi - lo) <= 1;
    ASSERT_GT(std::count(dark.begin(), dark.end(), 1), 0);
    if (raw == &wide) {
      ASSERT_EQ(dark[2], 1);
      ASSERT_EQ(dark[3], 0);
    }
    const std::vector<uint8_t> want16 = StretchBySteps(fr, dark, rows, cols, true);
    std::vector<uint8_t> dst16(n, 77);
    ASSERT_EQ(ZqNonLinearStretch(raw->data(), rows, cols, dst16.data()), 9);
    EXPECT_EQ(dst16, want16) << (raw == &wide ? "wide" : "narrow");
  }
}

TEST_F(PreFiltersTest, SixteenBitStretchMarksTheDarkestRawPixels) {
  const int rows = 32, cols = 40;
  std::vector<uint16_t> raw(rows * cols);
  for (int i = 0; i < rows * cols; ++i) raw[i] = static_cast<uint16_t>(900 + (i * 37) % 2400);
  raw[5 * cols + 7] = 100;  // darkest: 0 after the 0..255 stretch
  raw[20 * cols + 30] = 3300;  // brightest: the scale is 255 / 3200
  raw[12 * cols + 20] = 120;   // (120 - 100) * 255 / 3200 = 1.6: 1, also marked
  std::vector<uint8_t> dst(rows * cols);
  ASSERT_EQ(ZqNonLinearStretch(raw.data(), rows, cols, dst.data()), 9);
  EXPECT_EQ(dst[5 * cols + 7], 254);
  EXPECT_EQ(dst[12 * cols + 20], 254);
  EXPECT_LT(std::count(dst.begin(), dst.end(), 254), rows * cols / 4);
  EXPECT_EQ(ZqNonLinearStretch(nullptr, rows, cols, dst.data()), -1);
}

TEST_F(PreFiltersTest, RootFilterFlatIsZeroTextureSpansRange) {
  const int a = 64, b = 48;  // a columns, b rows
  std::vector<uint8_t> flat(a * b, 140), dst(a * b, 9);
  ASSERT_EQ(ZqRootFilter(flat.data(), a, b, 3, dst.data()), 0);
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 0; }));
  const std::vector<uint8_t> img = zq_test::FingerImage(b, a);
  ASSERT_EQ(ZqRootFilter(img.data(), a, b, 3, dst.data()), 0);
  EXPECT_EQ(*std::min_element(dst.begin(), dst.end()), 0);
  EXPECT_GE(*std::max_element(dst.begin(), dst.end()), 253);  // truncation
  EXPECT_LE(*std::max_element(dst.begin(), dst.end()), 254);
  // The way through the spectrum and back gives the image without its
  // local mean again, 48 rows of 64 columns: each pixel is that image
  // stretched to 0..254, within one for the transform's rounding.
  {
    std::vector<float> f(a * b);
    ASSERT_EQ(ZqRemovePartDC_u8(img.data(), b, a, 3, f.data()), 0);
    const auto mm = std::minmax_element(f.begin(), f.end());
    const float lo = *mm.first, k = 254.0f / (*mm.second - lo);
    int off = 0;
    for (int i = 0; i < a * b; ++i)
      off += std::abs(dst[i] - static_cast<int>(k * (f[i] - lo))) > 1;
    EXPECT_EQ(off, 0);
  }
  EXPECT_EQ(ZqRootFilter(nullptr, a, b, 3, dst.data()), -1);
  EXPECT_EQ(ZqRootFilter(img.data(), a, b, 3, nullptr), -1);
  // One column or row passes the size check and fails in the DC removal.
  EXPECT_EQ(ZqRootFilter(img.data(), 0, b, 3, dst.data()), -1);
  EXPECT_EQ(ZqRootFilter(img.data(), 1, b, 3, dst.data()), -3);
  EXPECT_EQ(ZqRootFilter(img.data(), a, 0, 3, dst.data()), -1);
  EXPECT_EQ(ZqRootFilter(img.data(), a, 1, 3, dst.data()), -3);
}

TEST_F(PreFiltersTest, ImageSmoothChecksInputAndSmooths) {
  // The exported mean takes rows, then columns, then the radius. 3 rows by
  // 4 columns, 90 at row 1, column 2: a pixel gets 10 for each time its
  // 3 x 3 window, reflected without the edge (-1 -> 1, 4 -> 2), takes that
  // one, so rows 0 and 2 and column 3 count it twice, column 0 never.
  {
    std::vector<uint8_t> dot(3 * 4, 0), mean(3 * 4, 0xee);
    dot[1 * 4 + 2] = 90;
    ASSERT_EQ(Zq_MeanImage(dot.data(), 3, 4, 1, mean.data()), 0);
    EXPECT_EQ(mean, (std::vector<uint8_t>{0, 20, 20, 40, 0, 10, 10, 20, 0, 20, 20, 40}));
  }
  // The noise filter hands its sizes on in their order: on 80 x 64 the
  // result is the dispatcher's for 80 then 64, not for 64 then 80.
  {
    const std::vector<uint8_t> img = zq_test::FingerImage(64, 80);
    auto run = [&img](bool wrapper, int32_t a, int32_t b) {
      std::vector<uint8_t> src = img, out(img.size(), 0);
      EXPECT_EQ(wrapper ? ZqNoiseFilter(src.data(), 1, a, b, out.data(), 0.5f)
                        : FFTFilter(src.data(), 1, a, b, out.data(), 0.5f),
                0);
      return out;
    };
    const std::vector<uint8_t> want = run(false, 80, 64);
    ASSERT_NE(want, run(false, 64, 80));
    EXPECT_EQ(run(true, 80, 64), want);
  }
  std::vector<uint8_t> img = zq_test::FingerImage(96, 96), dst(96 * 96, 0);
  EXPECT_EQ(ZqImageSmooth(nullptr, 96, 96, dst.data()), -1);
  const std::vector<uint8_t> before = img;
  EXPECT_EQ(ZqImageSmooth(img.data(), 96, 96, nullptr), -1);
  EXPECT_EQ(img, before);  // refused before the smoothing
  EXPECT_EQ(ZqImageSmooth(img.data(), 0, 96, dst.data()), -1);
  EXPECT_EQ(ZqImageSmooth(img.data(), 96, 0, dst.data()), -1);
  ASSERT_EQ(ZqImageSmooth(img.data(), 96, 96, dst.data()), 0);
  const auto mm = std::minmax_element(dst.begin(), dst.end());
  EXPECT_LT(*mm.first, *mm.second);
  // One row or one column passes the size check and fails in the smoothing.
  EXPECT_EQ(ZqImageSmooth(img.data(), 1, 96, dst.data()), -2);
  EXPECT_EQ(ZqImageSmooth(img.data(), 96, 1, dst.data()), -2);
}

// The smoothing works at the size it is given: an image smaller than the
// configured sensor is not read past its end (the sanitizer build checks),
// and whatever the configured size, the result is that of the image smoothed
// with the sensor configured to its own size.
TEST_F(PreFiltersTest, ImageSmoothWorksAtTheGivenSizeNotTheSensors) {
  struct Case {
    int rows, cols;            // the image
    int sensor_rows, sensor_cols;
  } cases[] = {
      {40, 56, 96, 96},    // smaller than the sensor
      {56, 40, 64, 120},   // smaller, the other way round
      {100, 90, 64, 64},   // larger than the sensor
      {64, 80, 64, 80},    // the sensor's own size
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    const std::vector<uint8_t> gray = zq_test::FingerImage(c.rows, c.cols);
    const size_t n = gray.size();
    // The image at its own sensor size: smoothing at the configured size.
    ZqSetSensorColRow(static_cast<int16_t>(c.cols), static_cast<int16_t>(c.rows));
    std::vector<uint8_t> want_img = gray, mean(n), want(n, 0);
    ASSERT_EQ(ZqSpaFilter(want_img.data()), 0);
    ASSERT_EQ(ZqMeanImage(want_img.data(), c.rows, c.cols, 1, mean.data()), 0);
    ASSERT_EQ(ZqLocalQuati_u8(mean.data(), c.rows, c.cols, 7, want.data()), 0);
    ASSERT_NE(want_img, gray);

    ZqSetSensorColRow(static_cast<int16_t>(c.sensor_cols), static_cast<int16_t>(c.sensor_rows));
    std::vector<uint8_t> img = gray, dst(n, 0);
    ASSERT_EQ(ZqImageSmooth(img.data(), c.rows, c.cols, dst.data()), 0);
    EXPECT_EQ(img, want_img);
    EXPECT_EQ(dst, want);
  }
}

// The smoothing treats both directions alike, so an image that varies along
// its rows only (or down its columns only) stays so: every row of the result
// equals the first (or every column is flat). Read with the sides swapped,
// the 80-pixel pattern would fall across rows of 64 and break that.
TEST_F(PreFiltersTest, SmoothingKeepsAPatternAlongOneSideOnAWideImage) {
  const struct {
    int cols, rows;
  } sizes[] = {{80, 64}, {96, 56}};
  for (const auto &z : sizes) {
    for (const bool alongRows : {true, false}) {
      SCOPED_TRACE(testing::Message() << z.cols << " x " << z.rows
                                      << (alongRows ? ", across" : ", down"));
      std::vector<uint8_t> img(static_cast<size_t>(z.cols) * z.rows);
      for (int y = 0; y < z.rows; ++y)
        for (int x = 0; x < z.cols; ++x)
          img[y * z.cols + x] = static_cast<uint8_t>(40 + (alongRows ? x * 37 : y * 53) % 170);
      const std::vector<uint8_t> src = img;
      auto keeps = [&](const std::vector<uint8_t> &v) {
        int off = 0;
        for (int y = 0; y < z.rows; ++y)
          for (int x = 0; x < z.cols; ++x)
            off += alongRows ? v[y * z.cols + x] != v[x] : v[y * z.cols + x] != v[y * z.cols];
        return off;
      };
      ZqSetSensorColRow(static_cast<int16_t>(z.cols), static_cast<int16_t>(z.rows));
      std::vector<uint8_t> spa = src;
      ASSERT_EQ(ZqSpaFilter(spa.data()), 0);
      EXPECT_NE(spa, src);
      EXPECT_EQ(keeps(spa), 0) << "the sensor's smoothing";
      // The smoothing at a given size (rows first), under another sensor.
      ZqSetSensorColRow(64, 64);
      std::vector<uint8_t> dst(src.size(), 0);
      ASSERT_EQ(ZqImageSmooth(img.data(), z.rows, z.cols, dst.data()), 0);
      EXPECT_EQ(img, spa);
      EXPECT_EQ(keeps(dst), 0) << "the smoothed image's local stretch";
    }
  }
}

TEST_F(PreFiltersTest, CoverAreaCorrelatesTheCentredWindow) {
  const int rows = 96, cols = 96;
  const std::vector<uint8_t> tex = zq_test::FingerImage(rows, cols);
  const std::vector<uint8_t> flat(rows * cols, 120), dark(rows * cols, 7);
  struct Case {
    const std::vector<uint8_t> *a, *b;
    float thr;
    int want;
  };
  const Case cases[] = {
      {&tex, &tex, 0.99f, 1}, {&tex, &tex, 0.0f, 1},   {&tex, &flat, 0.999f, 1},
      {&tex, &flat, 1.0f, 0}, {&flat, &tex, 0.0f, 0},  {&flat, &tex, -0.5f, 1},
      // A flat first image of any level correlates at 0, not at a 0 / 0.
      {&dark, &tex, -0.5f, 1}, {&dark, &tex, 0.0f, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZqCoverArea(c.a->data(), c.b->data(), rows, cols, 40, c.thr), c.want) << c.thr;

  // 96x96 with half 40: a 79x79 window at rows/cols 9..87. A change just
  // outside it does not matter, one just inside does.
  std::vector<uint8_t> inv = tex;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      if (y < 9 || y > 87 || x < 9 || x > 87)
        inv[y * cols + x] = static_cast<uint8_t>(255 - tex[y * cols + x]);
  EXPECT_EQ(ZqCoverArea(tex.data(), inv.data(), rows, cols, 40, 0.99f), 1);
  std::vector<uint8_t> edge = tex;
  for (int y = 9; y <= 87; ++y) edge[y * cols + 9] = static_cast<uint8_t>(255 - tex[y * cols + 9]);
  for (int x = 9; x <= 87; ++x)
    edge[87 * cols + x] = static_cast<uint8_t>(255 - tex[87 * cols + x]);
  EXPECT_EQ(ZqCoverArea(tex.data(), edge.data(), rows, cols, 40, 0.9999f), 0);
  // The far side alone: the window is 79 wide, not 40.
  std::vector<uint8_t> far = tex;
  for (int i = 9; i <= 87; ++i) {
    far[87 * cols + i] = static_cast<uint8_t>(255 - tex[87 * cols + i]);
    far[i * cols + 87] = static_cast<uint8_t>(255 - tex[i * cols + 87]);
  }
  EXPECT_EQ(ZqCoverArea(tex.data(), far.data(), rows, cols, 40, 0.9999f), 0);
  // A half of 48 or more is cut to the largest centred window, 95x95 at
  // rows/cols 1..95; a half of 2 gives 3x3, not a single pixel (which is
  // always "covered"): an inverted image then correlates at -1.
  std::vector<uint8_t> neg(rows * cols), rim = tex;
  for (int i = 0; i < rows * cols; ++i) neg[i] = static_cast<uint8_t>(255 - tex[i]);
  for (int i = 0; i < cols; ++i) {
    rim[i] = neg[i];                // row 0
    rim[i * cols] = neg[i * cols];  // column 0
  }
  EXPECT_EQ(ZqCoverArea(tex.data(), rim.data(), rows, cols, 48, 0.9999f), 1);
  EXPECT_EQ(ZqCoverArea(tex.data(), rim.data(), rows, cols, 200, 0.9999f), 1);
  // ... and row and column 95 lie inside it.
  std::vector<uint8_t> last = tex;
  for (int i = 0; i < cols; ++i) {
    last[95 * cols + i] = neg[95 * cols + i];
    last[i * cols + 95] = neg[i * cols + 95];
  }
  EXPECT_EQ(ZqCoverArea(tex.data(), last.data(), rows, cols, 48, 0.9999f), 0);
  EXPECT_EQ(ZqCoverArea(tex.data(), last.data(), rows, cols, 200, 0.9999f), 0);
  EXPECT_EQ(ZqCoverArea(neg.data(), tex.data(), rows, cols, 2, 0.0f), 0);
  EXPECT_EQ(ZqCoverArea(neg.data(), tex.data(), rows, cols, 2, -1.01f), 1);
  // Only an even smaller side shrinks the window by one: with half 30, 81 x 81
  // has a 61-pixel window at 10..70, 80 x 80 a 59-pixel one at 11..69.
  struct Side {
    int side, line;  // the image's side, the row and column turned over
    int want;
  } sides[] = {{81, 70, 0}, {81, 71, 1}, {80, 10, 1}, {80, 11, 0}};
  for (const Side &c : sides) {
    std::vector<uint8_t> sq;  // the top left corner of tex
    for (int y = 0; y < c.side; ++y)
      sq.insert(sq.end(), tex.begin() + y * cols, tex.begin() + y * cols + c.side);
    std::vector<uint8_t> cut = sq;
    for (int i = 0; i < c.side; ++i) {
      cut[c.line * c.side + i] = static_cast<uint8_t>(255 - sq[c.line * c.side + i]);
      cut[i * c.side + c.line] = static_cast<uint8_t>(255 - sq[i * c.side + c.line]);
    }
    EXPECT_EQ(ZqCoverArea(sq.data(), cut.data(), c.side, c.side, 30, 0.9999f), c.want)
        << c.side << " at " << c.line;
  }
  // An 11 x 11 image, flat in both, lies inside buffers whose margins differ
  // in b: every half from 6 up is cut to the whole image (a window of 11, no
  // margin read, b flat: correlation 1), not taken as it is (a window wider
  // than the image, reaching into b's margin: correlation 0).
  {
    const int side = 11, pad = 64, n = side * side;
    std::vector<uint8_t> a(n + 2 * pad, 50), b(n + 2 * pad, 0);
    std::fill(b.begin() + pad, b.begin() + pad + n, 100);
    for (int half : {5, 6, 10, 11, 200}) {
      EXPECT_EQ(ZqCoverArea(a.data() + pad, b.data() + pad, side, side, half, 0.5f), 1)
          << "11 x 11, half " << half;
    }
  }
  // Wide and tall images: the window is centred on row rows / 2 and column
  // cols / 2, its side cut by the smaller of the two. Inverting every pixel
  // outside it changes nothing; inverting any one of its four edges does.
  struct Window {
    int cols, rows, half;
    int top, left, side;  // worked out by hand
  } windows[] = {
      // 80 x 64, half 10: 2 x 10 < 64, an even side: h = 9, a 19-pixel
      // window at rows 32 - 9 = 23.., columns 40 - 9 = 31..
      {80, 64, 10, 23, 31, 19},
      // 80 x 64, half 40: cut to 64 / 2 = 32, even: 31, rows 1..63,
      // columns 9..71.
      {80, 64, 40, 1, 9, 63},
      // 96 x 56, half 10: h = 9, rows 28 - 9 = 19.., columns 48 - 9 = 39..
      {96, 56, 10, 19, 39, 19},
      // 96 x 56, half 40: cut to 28, even: 27, rows 1..55, columns 21..75.
      {96, 56, 40, 1, 21, 55},
      // 56 x 96 (tall), half 10: rows 48 - 9 = 39.., columns 28 - 9 = 19..
      {56, 96, 10, 39, 19, 19},
      // 56 x 96, half 40: 80 fits the 96 rows but not the 56 columns: cut
      // to 28, even: 27, rows 48 - 27 = 21..75, columns 28 - 27 = 1..55.
      {56, 96, 40, 21, 1, 55},
  };
  for (const Window &w : windows) {
    SCOPED_TRACE(testing::Message() << w.cols << " x " << w.rows << ", half " << w.half);
    const std::vector<uint8_t> img = zq_test::FingerImage(w.rows, w.cols);
    auto inside = [&w](int y, int x) {
      return y >= w.top && y < w.top + w.side && x >= w.left && x < w.left + w.side;
    };
    auto turned = [&](auto pick) {
      std::vector<uint8_t> out = img;
      for (int y = 0; y < w.rows; ++y)
        for (int x = 0; x < w.cols; ++x)
          if (pick(y, x)) out[y * w.cols + x] = static_cast<uint8_t>(255 - img[y * w.cols + x]);
      return out;
    };
    const std::vector<uint8_t> outside = turned([&](int y, int x) { return !inside(y, x); });
    EXPECT_EQ(ZqCoverArea(img.data(), outside.data(), w.rows, w.cols, w.half, 0.9999f), 1);
    const int last = w.side - 1;
    const struct {
      const char *name;
      int dy, dx;  // the edge: a row (dy < 0: any) or a column (dx < 0: any)
    } edges[] = {{"top", 0, -1}, {"bottom", last, -1}, {"left", -1, 0}, {"right", -1, last}};
    for (const auto &e : edges) {
      const std::vector<uint8_t> cut = turned([&](int y, int x) {
        return inside(y, x) && (e.dy < 0 || y - w.top == e.dy) && (e.dx < 0 || x - w.left == e.dx);
      });
      EXPECT_EQ(ZqCoverArea(img.data(), cut.data(), w.rows, w.cols, w.half, 0.9999f), 0) << e.name;
    }
  }
  EXPECT_EQ(ZqCoverArea(nullptr, tex.data(), rows, cols, 40, 0.5f), -1);
  EXPECT_EQ(ZqCoverArea(tex.data(), nullptr, rows, cols, 40, 0.5f), -1);
  EXPECT_EQ(ZqCoverArea(tex.data(), tex.data(), rows, cols, 0, 0.5f), -1);
  // Two equal images, black but for one pixel of 3 in the window:
  // correlation 1 (a spread of 9 - 9 / 6241 is not rounded away).
  std::vector<uint8_t> dot(rows * cols, 0);
  dot[48 * cols + 48] = 3;
  EXPECT_EQ(ZqCoverArea(dot.data(), dot.data(), rows, cols, 40, 0.99f), 1);
  EXPECT_EQ(ZqCoverArea(tex.data(), tex.data(), 0, cols, 40, 0.5f), -1);
  EXPECT_EQ(ZqCoverArea(tex.data(), tex.data(), rows, 0, 40, 0.5f), -1);
}

TEST_F(PreFiltersTest, AdaptHisteqPadsToWholeTiles) {
  // Width 100, tilesX 8: margin 2 makes 13-pixel tiles (odd), so 6 is used
  // (112 / 8 = 14). The result must equal equalising the padded image by
  // hand; without the margin the equaliser refuses 100 / 8 and the image
  // would stay as it is. The same holds for a height of 100 alone. Width
  // 68: margin 2 makes 9-pixel tiles, so 6 is used (80 / 8 = 10); width 76:
  // margin 2 already makes 10-pixel tiles (a margin of 6 would make 11).
  // Tiles across and down may differ. 80 x 64 in 10 x 8 tiles: whole
  // 8 x 8 tiles, no margin (64 in 10 tiles would need one). 100 x 96 in
  // 8 x 12 tiles: the width as above, 96 / 12 = 8 whole (100 in 12 would
  // take a margin of 2).
  struct Case {
    int w, h, left, top;
    uint32_t tilesX = 8, tilesY = 8;
  } cases[] = {{100, 96, 6, 0}, {96, 100, 0, 6}, {68, 96, 6, 0}, {76, 96, 2, 0},
               {96, 96, 0, 0},  {88, 96, 0, 0},  // whole tiles, also of odd width
               {80, 64, 0, 0, 10, 8}, {100, 96, 6, 0, 8, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " in " +
                 std::to_string(c.tilesX) + " x " + std::to_string(c.tilesY));
    const int w = c.w, h = c.h, pw = w + 2 * c.left, ph = h + 2 * c.top;
    std::vector<uint8_t> img = zq_test::FingerImage(h, w);
    const std::vector<uint8_t> src = img;
    ASSERT_EQ(ZqImgAdaptHisteq(img.data(), w, h, 0, 255, c.tilesX, 0.01f, c.tilesY, 256), 0);
    EXPECT_NE(img, src);
    std::vector<uint8_t> padded(static_cast<size_t>(pw) * ph);
    ASSERT_EQ(ZqMirrorFillU8(src.data(), h, w, c.top, c.left, padded.data()), 0);
    EXPECT_EQ(ImgAdaptHisteq(padded.data(), pw, ph, 0, 255, c.tilesX, 0.01f, c.tilesY, 256), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(img[y * w + x], padded[(y + c.top) * pw + x + c.left]) << y << "," << x;
  }
  // Fewer than 8 tiles a side are taken as 8: 4x4 and 7x7 give the 8x8 result.
  std::vector<uint8_t> eight = zq_test::FingerImage(96, 96);
  ASSERT_EQ(ZqImgAdaptHisteq(eight.data(), 96, 96, 0, 255, 8, 0.01f, 8, 256), 0);
  for (uint32_t tiles : {4u, 7u}) {
    std::vector<uint8_t> few = zq_test::FingerImage(96, 96);
    ASSERT_EQ(ZqImgAdaptHisteq(few.data(), 96, 96, 0, 255, tiles, 0.01f, tiles, 256), 0);
    EXPECT_EQ(few, eight) << tiles;
  }
  EXPECT_EQ(ZqImgAdaptHisteq(nullptr, 96, 96, 0, 255, 8, 0.01f, 8, 256), -1);
  EXPECT_EQ(ZqImgAdaptHisteq(eight.data(), 0, 96, 0, 255, 8, 0.01f, 8, 256), -1);
  EXPECT_EQ(ZqImgAdaptHisteq(eight.data(), 96, 0, 0, 255, 8, 0.01f, 8, 256), -1);
  // Sides up to 65535 are taken.
  std::vector<uint8_t> strip(65536 * 8, 100);
  EXPECT_EQ(ZqImgAdaptHisteq(strip.data(), 65535, 8, 0, 255, 8, 0.01f, 8, 256), 0);
  EXPECT_EQ(ZqImgAdaptHisteq(strip.data(), 65536, 8, 0, 255, 8, 0.01f, 8, 256), -1);
  EXPECT_EQ(ZqImgAdaptHisteq(strip.data(), 8, 65535, 0, 255, 8, 0.01f, 8, 256), 0);
  EXPECT_EQ(ZqImgAdaptHisteq(strip.data(), 8, 65536, 0, 255, 8, 0.01f, 8, 256), -1);
}

// The smoothing of the configured size; where the quality map holds at
// least 90 % of the pixels, flag B fewer than 90 % and the two counts of
// "A and B" and the map differ by at most 20 %, every pixel where A or B is
// 0 becomes the background (128, or 0 with the bit-image enhancement).
// Fixtures: finger 0 at 80 x 128 (10240 pixels: 9216 is 90 %, 2048 is
// 20 %) with its top rows brightened.
TEST_F(PreFiltersTest, ForUserSpaMasksTheFlaggedPixelsOfAWellCoveredImage) {
  const int rows = 128, cols = 80, n = rows * cols;
  struct Case {
    int top, add;  // rows brightened, by how much (255: saturated)
    uint8_t binEnhance;
    bool masked;
  } cases[] = {
      {56, 80, 0, false},   // map 10240, B 9279: B is 90 % or more
      {64, 80, 0, true},    // map 10240, B 9162, A and B 9162
      {54, 91, 0, false},   // B 9216: exactly 90 %
      {56, 90, 0, true},    // B 9215: one pixel short of it
      {64, 80, 1, true},    // the same on background 0
      {96, 60, 0, true},    // map 10240, B 9048, A and B 8281: 1959 apart
      {96, 80, 0, false},   // map 10240, B 8691, A and B 7739: 2501 apart
      {108, 66, 0, true},   // map 10240, A and B 8192: 2048 apart
      {119, 75, 0, false},  // map 10240, A and B 8191: 2049 apart
      {14, 255, 0, true},   // map 9280, B 9117
      {16, 255, 0, false},  // map 9120, B 8946
  };
  ZqSetSensorColRow(cols, rows);
  const std::vector<uint8_t> finger = zq_test::FingerImage(rows, cols);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + " rows + " + std::to_string(c.add) + ", enhance " +
                 std::to_string(c.binEnhance));
    std::vector<uint8_t> img = finger;
    for (int i = 0; i < c.top * cols; ++i)
      img[i] = static_cast<uint8_t>(c.add == 255 ? 255 : std::min(255, img[i] + c.add));
    std::vector<uint8_t> a(n), b(n), want = img;
    ASSERT_EQ(ZqGetFlag(img.data(), rows, cols, a.data(), b.data()), 0);
    ASSERT_EQ(ZqSpaFilter(want.data()), 0);
    int flagged = 0;
    for (int i = 0; i < n; ++i) {
      if (a[i] != 0 && b[i] != 0) continue;
      ++flagged;
      if (c.masked) want[i] = c.binEnhance == 1 ? 0 : 128;
    }
    ASSERT_GT(flagged, 500);
    ZqSetBinImageEnhance(c.binEnhance);
    ZqforUserSpa(img.data(), cols, rows);
    EXPECT_EQ(img, want);
  }
}

TEST_F(PreFiltersTest, ForUserSpaRefusesAnotherPixelCount) {
  ZqSetSensorColRow(80, 128);  // a map of 1281 bytes
  std::vector<uint8_t> img = zq_test::FingerImage(128, 80);
  const std::vector<uint8_t> src = img;
  ZqforUserSpa(img.data(), 96, 96);
  EXPECT_EQ(img, src);
  ZqforUserSpa(img.data(), 80, 128);
  EXPECT_NE(img, src);
  ZqforUserSpa(nullptr, 80, 128);
  ZqSpaFilterEn(0);
  std::vector<uint8_t> off = src;
  ZqforUserSpa(off.data(), 80, 128);
  EXPECT_EQ(off, src);
  ZqSpaFilterEn(1);

  // Configured sizes without a usable side are refused with an error line,
  // also where the image's pixel count matches them; a side of one pixel is
  // usable. The widths beyond 16 bits are written directly: the setter takes
  // 16-bit sizes.
  const struct {
    int32_t sensorCols, sensorRows;
    uint16_t cols, rows;
    bool refused = true;
  } sizes[] = {
      {80, 128, 96, 96},     {0, 128, 0, 128},      {128, 0, 128, 0},         {70000, 1, 7000, 10},
      {1, 70000, 10, 7000},  {1, 10240, 1, 10240, false}, {10240, 1, 10240, 1, false},
      // The sensor's pixel count in other sides is taken (and smoothed at
      // the sides given), also with fewer columns or fewer rows than the
      // sensor's.
      {128, 80, 80, 128, false}, {80, 128, 160, 64, false},
  };
  for (const auto &c : sizes) {
    SCOPED_TRACE(testing::Message() << c.sensorCols << " x " << c.sensorRows << " sensor, "
                                    << c.cols << " x " << c.rows << " image");
    ZqSetSensorColRow(80, 128);
    gSensorInfor.cols = c.sensorCols;
    gSensorInfor.rows = c.sensorRows;
    std::vector<uint8_t> big(70000, 77);
    std::vector<std::string> logged;
    {
      testing_support::LibLogCapture log;
      ZqforUserSpa(big.data(), c.cols, c.rows);
      logged = log.Messages();
    }
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "ZqforUserSpa...input err, ret = -1"),
              c.refused ? 1 : 0);
    if (c.refused) {
      EXPECT_EQ(std::count(big.begin(), big.end(), uint8_t{77}), 70000);
    }
  }
}

}  // namespace
