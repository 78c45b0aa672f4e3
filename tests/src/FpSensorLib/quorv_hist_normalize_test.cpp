// The identify retry's contrast normalisations: tail cuts, the remap, the
// margin fill and the windows that cannot be built.
#include <gtest/gtest.h>

#include <stdint.h>

#include <limits>
#include <vector>

#include "src/FpSensorLib/quorv_hist_normalize.h"
#include "src/ZqAlg/ZqPreFilters.h"

namespace {

constexpr int kCols = 80;
constexpr int kRows = 64;

std::vector<uint8_t> Flat(uint8_t g, int cols = kCols, int rows = kRows) {
  return std::vector<uint8_t>(static_cast<size_t>(cols) * rows, g);
}

TEST(HistNormalizeTest, FlatImageOfAnyInnerGreyBecomesBlack) {
  for (int g : {1, 2, 100, 214, 253, 254}) {
    std::vector<uint8_t> img = Flat(static_cast<uint8_t>(g));
    std::vector<uint8_t> out(img.size(), 77);
    ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 0, 0, out.data(), 0.001f, 0.001f), 0);
    EXPECT_EQ(out, Flat(0)) << "grey " << g << ": v = g + 1 and u = g - 1, so every pixel is 0";
  }
}

// 5120 pixels, tails 0.001: cut counts of 5. Four pixels of 10 and four of
// 240 stay below the counts, so the cuts land one level past the fifth.
TEST(HistNormalizeTest, TailsCutAtTheFifthPixelAndStretchBetween) {
  std::vector<uint8_t> img = Flat(128);
  for (int i = 0; i < 4; ++i) img[i] = 10;
  for (int i = 0; i < 4; ++i) img[100 + i] = 240;
  img[200] = 60;   // fifth darkest: the lower cut closes after it, v = 61
  img[300] = 200;  // fifth brightest: u = 199
  std::vector<uint8_t> out(img.size());
  ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 0, 0, out.data(), 0.001f, 0.001f), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[200], 0) << "60 <= v";
  EXPECT_EQ(out[100], 255);
  EXPECT_EQ(out[300], 255) << "200 >= u";
  const uint8_t mid = static_cast<uint8_t>(
      static_cast<int>(static_cast<float>(128 - 61) * (255.0f / static_cast<float>(199 - 61))));
  EXPECT_EQ(out[500], mid);
}

// 256 pixels of one grey level would wrap an 8-bit bin to 0 and move the
// cut: with 300 dark pixels and tail counts of 256 the lower cut must close
// right after the dark level.
TEST(HistNormalizeTest, BinsCountPastTwoHundredFiftyFive) {
  std::vector<uint8_t> img = Flat(150);
  for (int i = 0; i < 300; ++i) img[i] = 20;
  const float tail = 256.0f / 5120.0f;  // (int)(tail * 5120) = 256
  std::vector<uint8_t> out(img.size());
  ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 0, 0, out.data(), 0.0f, tail), 0);
  // v = 21, u = 255 (upper count 0): 150 maps into the stretch, not to 0.
  const uint8_t expect = static_cast<uint8_t>(
      static_cast<int>(static_cast<float>(150 - 21) * (255.0f / static_cast<float>(255 - 21))));
  EXPECT_EQ(out[1000], expect);
  EXPECT_EQ(out[0], 0);
}

// m is (cols - cm) x (rows - rm), not the window's count: with margins 10
// and 8 on 80 x 64, m = 70 x 56 = 3920 and a tail of 2.5/3920 cuts 2 pixels,
// where the window (60 x 48 = 2880) would give 1.
TEST(HistNormalizeTest, MarginsShapeTheCountAndAreFilledWithHalfTheUpperCut) {
  std::vector<uint8_t> img = Flat(100);
  img[20 * kCols + 20] = 30;  // one dark pixel inside the window
  img[0] = 0;                 // margin pixels are not counted
  img[1] = 0;
  const float tail = 2.5f / 3920.0f;  // counts: 2 here, 1 on the window
  std::vector<uint8_t> out(img.size(), 9);
  ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 10, 8, out.data(), 0.0f, tail), 0);
  // Lower count 2: bins 30 (1 pixel) and 100 (2879) pass it, v = 101; u = 255.
  EXPECT_EQ(out[30 * kCols + 40], 0) << "100 <= v = 101; a count of 1 would stop at v = 31";
  for (int y : {0, 7, 56, 63}) EXPECT_EQ(out[y * kCols + 40], 255 >> 1) << "row " << y;
  for (int x : {0, 9, 70, 79}) EXPECT_EQ(out[30 * kCols + x], 255 >> 1) << "col " << x;
  // A second dark pixel, of 50: the count of 2 closes right after it,
  // v = 51, and 100 stretches to (int)(49 * 255 / 204) = 61. A count of 3
  // (rows and margin added, 70 x 72) would run on to v = 101 and give 0.
  img[40 * kCols + 30] = 50;
  ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 10, 8, out.data(), 0.0f, tail), 0);
  EXPECT_EQ(out[30 * kCols + 40], 61);
}

TEST(HistNormalizeTest, InPlaceGivesTheSameAsACopy) {
  std::vector<uint8_t> img(static_cast<size_t>(kCols) * kRows);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>((i * 37) % 251);
  std::vector<uint8_t> out(img.size());
  ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 3, 2, out.data(), 0.01f, 0.02f), 0);
  ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 3, 2, img.data(), 0.01f, 0.02f), 0);
  EXPECT_EQ(img, out);
}

TEST(HistNormalizeTest, MinMaxStretchesTheWindowAndFillsMarginsOnlyWhenAsked) {
  std::vector<uint8_t> img = Flat(90);
  img[10 * kCols + 10] = 40;
  img[20 * kCols + 20] = 240;
  img[0] = 0;  // margin, outside the window
  img[2] = 10;           // margin too: the window's first column in row 0,
  img[kCols + 78] = 10;  // and two columns before row 2's window
  std::vector<uint8_t> out(img.size(), 7);
  ASSERT_EQ(quorv_HistNormalizeU8_(img.data(), kCols, kRows, 2, out.data()), 0);
  EXPECT_EQ(out[10 * kCols + 10], 0);
  EXPECT_EQ(out[20 * kCols + 20], 255);
  EXPECT_EQ(out[30 * kCols + 30],
            static_cast<uint8_t>(static_cast<int>((90 - 40) * (255.0f / (240 - 40)))));
  EXPECT_EQ(out[0], 240 >> 1);

  std::vector<uint8_t> flat = Flat(77);
  std::vector<uint8_t> out0(flat.size(), 7);
  ASSERT_EQ(quorv_HistNormalizeU8_(flat.data(), kCols, kRows, 0, out0.data()), 0);
  EXPECT_EQ(out0, Flat(0)) << "a uniform window becomes 0; margin 0 fills nothing";
  ASSERT_EQ(quorv_HistNormalizeU8_(flat.data(), kCols, kRows, 1, out0.data()), 0);
  EXPECT_EQ(out0[0], 77 >> 1);
  EXPECT_EQ(out0[kCols + 1], 0);

  // The brightest pixel is 255 itself, not the stretch taken at it:
  // 7 * (255 / 7) falls just short of 255 in single precision.
  const std::vector<uint8_t> pair = {10, 17};
  std::vector<uint8_t> two(2, 7);
  ASSERT_EQ(quorv_HistNormalizeU8_(pair.data(), 2, 1, 0, two.data()), 0);
  EXPECT_EQ(two, (std::vector<uint8_t>{0, 255}));
}

// Margins that leave no window would index outside the image: refused,
// nothing written.
TEST(HistNormalizeTest, RefusesNullSizesAndMarginsWithoutAWindow) {
  std::vector<uint8_t> img = Flat(50);
  std::vector<uint8_t> out(img.size(), 3);
  struct Case {
    const uint8_t *src;
    uint8_t *dst;
    int16_t cols, rows, cm, rm;
  } cases[] = {
      {nullptr, out.data(), kCols, kRows, 0, 0}, {img.data(), nullptr, kCols, kRows, 0, 0},
      {img.data(), out.data(), 0, kRows, 0, 0},  {img.data(), out.data(), kCols, -1, 0, 0},
      {img.data(), out.data(), kCols, kRows, 40, 0}, {img.data(), out.data(), kCols, kRows, 0, 32},
      {img.data(), out.data(), kCols, kRows, 200, 0}, {img.data(), out.data(), kCols, kRows, -1, 0},
      {img.data(), out.data(), kCols, kRows, 0, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(quorv_HistNormalizeU8(c.src, c.cols, c.rows, c.cm, c.rm, c.dst, 0.001f, 0.001f), -1)
        << c.cols << "x" << c.rows << " margins " << c.cm << "," << c.rm;
    if (c.cm == c.rm) {
      EXPECT_EQ(quorv_HistNormalizeU8_(c.src, c.cols, c.rows, c.cm, c.dst), -1);
    }
  }
  EXPECT_EQ(quorv_HistNormalizeU8_(img.data(), kCols, kRows, 32, out.data()), -1);
  EXPECT_EQ(out, Flat(3)) << "nothing written";
  EXPECT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 39, 31, out.data(), 0.001f, 0.001f), 0)
      << "a 2 x 2 window is still a window";
}

// A single row or a single column is an image like any other: pixels 10,
// 20, 30 with no tails cut stretch from v = 0 to u = 255, unchanged.
TEST(HistNormalizeTest, OneRowOrOneColumnIsNormalised) {
  const std::vector<uint8_t> line = {10, 20, 30};
  for (const bool column : {false, true}) {
    SCOPED_TRACE(column ? "one column" : "one row");
    const int16_t cols = column ? 1 : 3, rows = column ? 3 : 1;
    std::vector<uint8_t> out(3, 7);
    ASSERT_EQ(quorv_HistNormalizeU8(line.data(), cols, rows, 0, 0, out.data(), 0.0f, 0.0f), 0);
    EXPECT_EQ(out, line);
    out.assign(3, 7);
    ASSERT_EQ(quorv_HistNormalizeU8_(line.data(), cols, rows, 0, out.data()), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 127, 255})) << "10..30 stretched to 0..255";
  }
}

// A lower tail of the whole image never closes when the brightest pixel is
// 255: the lower cut stays at 0 and grey 1 keeps a value of its own.
TEST(HistNormalizeTest, ALowerCutThatNeverClosesStaysAtZero) {
  std::vector<uint8_t> img = Flat(1);
  img[7] = 255;
  img[8] = 128;
  std::vector<uint8_t> out(img.size(), 9);
  ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 0, 0, out.data(), 0.0f, 1.0f), 0);
  EXPECT_EQ(out[0], 1) << "v = 0, u = 255: the stretch is the identity";
  EXPECT_EQ(out[8], 128);
  EXPECT_EQ(out[7], 255);
}

// A tail that gives no positive count cuts nothing, whichever cut it is
// given to: 0, a negative tail, one below the int range, and NaN (no count
// at all). Both cuts close at the first level, v = 0 and u = 255, and the
// stretch is the identity; a count of 1 would move the cut past grey 1.
TEST(HistNormalizeTest, TailsWithoutAPositiveCountCutNothing) {
  std::vector<uint8_t> img = Flat(1);
  img[5] = 128;
  img[6] = 254;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float tail : {0.0f, -0.5f, -1e12f, nan}) {
    for (const bool upper : {false, true}) {
      SCOPED_TRACE(testing::Message() << (upper ? "upper " : "lower ") << tail);
      std::vector<uint8_t> out(img.size(), 9);
      ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 0, 0, out.data(),
                                      upper ? tail : 0.0f, upper ? 0.0f : tail),
                0);
      EXPECT_EQ(out, img);
    }
  }
}

// A tail count past the int range is held at the largest int: the upper
// cut never closes and stays at 0, so every pixel above the lower cut
// becomes 255 and the margins half of 0.
TEST(HistNormalizeTest, AnUpperCountPastTheIntRangeNeverCloses) {
  std::vector<uint8_t> img = Flat(100);
  img[kCols + 1] = 30;
  // m = 79 x 63 = 4977: tails giving products far past the range and
  // just past it (about 2.5e9).
  for (const float tail : {1e12f, 2.5e9f / 4977.0f}) {
    SCOPED_TRACE(tail);
    std::vector<uint8_t> out(img.size(), 9);
    ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 1, 1, out.data(), tail, 0.0f), 0);
    EXPECT_EQ(out[kCols + 1], 255);
    EXPECT_EQ(out[10 * kCols + 10], 255);
    EXPECT_EQ(out[0], 0);
  }
  // A product of exactly 2^31: column margins of 16 leave m = 64 x 64 =
  // 2^12, and a tail of 2^19. It is past the range too, so the cut never
  // closes; 100 becomes 255 (a cut closed at once would leave it 100).
  std::vector<uint8_t> out(img.size(), 9);
  ASSERT_EQ(quorv_HistNormalizeU8(img.data(), kCols, kRows, 16, 0, out.data(), 524288.0f, 0.0f), 0);
  EXPECT_EQ(out[10 * kCols + 40], 255);
  EXPECT_EQ(out[10 * kCols + 5], 0);
}

// The root filter removes the local mean over a 3-pixel window whatever
// strength it is given.
TEST(HistNormalizeTest, RootFilterUsesTheThreePixelWindow) {
  std::vector<uint8_t> img(static_cast<size_t>(kCols) * kRows);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>((i * 37 + i / kCols * 11) % 251);
  std::vector<uint8_t> out(img.size()), three(img.size()), four(img.size());
  ASSERT_EQ(ZqRootFilter(img.data(), kCols, kRows, 3, three.data()), 0);
  ASSERT_EQ(ZqRootFilter(img.data(), kCols, kRows, 4, four.data()), 0);
  ASSERT_NE(three, four) << "the window shows in the result";
  for (const float strength : {5.0f, 0.0f}) {
    ASSERT_EQ(quorv_RootFilter(img.data(), kCols, kRows, out.data(), strength), 0);
    EXPECT_EQ(out, three) << "strength " << strength;
  }
}

// The noise filter hands its arguments on in their order: on 80 x 64 the
// result is the core's for 80 x 64, not for 64 x 80 or with the filter and
// the width trading places.
TEST(HistNormalizeTest, NoiseFilterHandsOnItsArgumentsInOrder) {
  std::vector<uint8_t> img(static_cast<size_t>(kCols) * kRows);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>((i * 29 + i / kCols * 7) % 241);
  const uint8_t filter = 1;
  auto core = [&](int32_t a, int32_t b, uint8_t f) {
    std::vector<uint8_t> src = img, out(img.size(), 0);
    EXPECT_EQ(ZqNoiseFilter(src.data(), f, a, b, out.data(), 0.5f), 0);
    return out;
  };
  const std::vector<uint8_t> want = core(kCols, kRows, filter);
  ASSERT_NE(want, core(kRows, kCols, filter));
  std::vector<uint8_t> src = img, out(img.size(), 0);
  ASSERT_EQ(quorv_NoiseFilter(src.data(), filter, kCols, kRows, out.data(), 0.5f), 0);
  EXPECT_EQ(out, want);
}

}  // namespace
