// Running minimum and maximum, shell sort, cross median and square median.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "src/alloc_failure.h"
#include "src/image/ZqRankFilter.h"
#include "src/image/ZqSmooth.h"

namespace {

using testing_support::FailHeapAfter;

// For this 3 x 4 image, windows are clipped at the border rather than reflected. At (0,0), radius
// 1 covers 1, 9, 4, 0, giving min 0 and max 9; radius 0 returns the image unchanged.
TEST(ZqGetMaxMin16, ClippedWindowsByHand) {
  const std::vector<uint16_t> img = {1, 9, 2, 3, 4, 0, 5, 6, 7, 8, 10, 11};  // 3 x 4
  std::vector<uint16_t> mn(12), mx(12);
  ASSERT_EQ(ZqGetMaxMin16(img.data(), 3, 4, 1, mn.data(), mx.data()), 0);
  EXPECT_EQ(mn, (std::vector<uint16_t>{0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 5}));
  EXPECT_EQ(mx, (std::vector<uint16_t>{9, 9, 9, 6, 9, 10, 11, 11, 8, 10, 11, 11}));
  ASSERT_EQ(ZqGetMaxMin16(img.data(), 3, 4, 0, mn.data(), mx.data()), 0);
  EXPECT_EQ(mn, img);
  EXPECT_EQ(mx, img);
  EXPECT_EQ(ZqGetMaxMin16(img.data(), 3, 4, 1, nullptr, mx.data()), -1);
  // Under the injected heap failure the call returns -1, so it needs heap scratch even for this
  // small image.
  FailHeapAfter fail(0);
  EXPECT_EQ(ZqGetMaxMin16(img.data(), 3, 4, 1, mn.data(), mx.data()), -1);
}

// Each case breaks exactly one argument, except the last, which is the smallest valid call.
TEST(ZqRankFilters, RefuseEachBadArgumentAlone) {
  const std::vector<uint16_t> img16(6, 4);  // 2 x 3
  const std::vector<uint8_t> img8(6, 4);
  const struct {
    const char *name;
    bool src, out1, out2;
    int rows, cols, rx, ry, rc;
  } cases[] = {
      {"no source", false, true, true, 2, 3, 1, 1, -1},
      {"no first output", true, false, true, 2, 3, 1, 1, -1},
      {"no second output", true, true, false, 2, 3, 1, 1, -1},
      {"rows 0", true, true, true, 0, 3, 1, 1, -1},
      {"cols 0", true, true, true, 2, 0, 1, 1, -1},
      {"horizontal radius -1", true, true, true, 2, 3, -1, 0, -1},
      {"vertical radius -1", true, true, true, 2, 3, 0, -1, -1},
      {"1 x 1, radii 0", true, true, true, 1, 1, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> mn16(6, 9), mx16(6, 9);
    // ZqGetMaxMin16 has one radius for both directions, and needs both outputs.
    if (c.rx == c.ry || c.rx < 0 || c.ry < 0) {
      EXPECT_EQ(ZqGetMaxMin16(c.src ? img16.data() : nullptr, c.rows, c.cols, std::min(c.rx, c.ry),
                              c.out1 ? mn16.data() : nullptr, c.out2 ? mx16.data() : nullptr),
                c.rc);
      EXPECT_EQ(mn16[1], 9);
      EXPECT_EQ(mx16[1], 9);
      // Only the successful 1 x 1 case writes pixel 0; every refusal leaves the 9s in place.
      EXPECT_EQ(mn16[0], c.rc == 0 ? 4 : 9);
    }
    // The byte filter writes the outputs it is given: only the source is needed.
    std::vector<uint8_t> mx8(6, 9), mn8(6, 9);
    // The byte filter accepts a null output (shown below), so cases that drop an output are
    // skipped for it.
    if (!c.out1 || !c.out2) continue;
    const int rc8 = c.rc;
    // The arguments run cols, rows, then the max output before the min output, unlike
    // ZqGetMaxMin16.
    EXPECT_EQ(ZqBoxMinMaxFilter_u8(c.src ? img8.data() : nullptr, c.cols, c.rows, c.rx, c.ry,
                                   mx8.data(), mn8.data()),
              rc8);
    EXPECT_EQ(mx8[1], 9);
    EXPECT_EQ(mx8[0], rc8 == 0 ? 4 : 9);
  }
}

TEST(ZqRankFilters, ShellSortWithoutValuesAndCrossMedianSizes) {
  // A null array is accepted only when the count is 0 or negative.
  EXPECT_EQ(ZqShellSort(nullptr, 0), 0);
  EXPECT_EQ(ZqShellSort(nullptr, -1), 0);
  EXPECT_EQ(ZqShellSort(nullptr, 1), -1);
  const std::vector<uint8_t> img = {10, 20, 30, 40, 50, 60};
  const struct {
    int width, height;
    bool dst;
    int rc;
  } cases[] = {{3, 2, false, -1}, {1, 2, true, -1}, {2, 1, true, -1}, {2, 2, true, 0}};
  for (const auto &c : cases) {
    std::vector<uint8_t> out(6, 9);
    EXPECT_EQ(ZqMedianCrossFilter(img.data(), static_cast<uint16_t>(c.width), c.height,
                                  c.dst ? out.data() : nullptr),
              c.rc)
        << c.width << " x " << c.height;
    EXPECT_EQ(out[0] == 9, c.rc != 0) << c.width << " x " << c.height;
    EXPECT_EQ(out[5], 9) << "the last byte is outside every image here";
  }
  std::vector<uint8_t> out(6, 9);
  // The median filter reports null arguments as -3 and leaves out untouched.
  EXPECT_EQ(ZqMedianFilter(img.data(), 3, 2, 1, nullptr), -3);
  EXPECT_EQ(ZqMedianFilter(nullptr, 3, 2, 1, out.data()), -3);
  EXPECT_EQ(out, std::vector<uint8_t>(6, 9));
}

TEST(ZqBoxMinMaxFilterU8, ReflectedWindowsAndSkippedOutputs) {
  const std::vector<uint8_t> img = {5, 1, 7, 3, 0, 9, 2, 8};  // 2 x 4
  std::vector<uint8_t> mx(8), mn(8);
  // Window borders reflect without repeating the edge. At x = 0 the window reads 1, 5, 1, giving
  // max 5 and min 1; at x = 3 it reads 7, 3, 7, giving max 7 and min 3.
  ASSERT_EQ(ZqBoxMinMaxFilter_u8(img.data(), 4, 2, 1, 0, mx.data(), mn.data()), 0);
  EXPECT_EQ(mx, (std::vector<uint8_t>{5, 7, 7, 7, 9, 9, 9, 8}));
  EXPECT_EQ(mn, (std::vector<uint8_t>{1, 1, 1, 3, 0, 0, 2, 2}));
  std::vector<uint8_t> only(8, 42);
  // With a vertical radius of 1 on two rows, row -1 reads row 1, so each minimum is the smaller of
  // its column: min(5, 0) = 0. The null max output is skipped.
  ASSERT_EQ(ZqBoxMinMaxFilter_u8(img.data(), 4, 2, 0, 1, nullptr, only.data()), 0);
  EXPECT_EQ(only, (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(ZqBoxMinMaxFilter_u8(nullptr, 4, 2, 1, 1, mx.data(), mn.data()), -1);
}

TEST(ZqShellSort, SortsLikeTheStandardLibrary) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 5, 16, 33, 100}) {
    std::vector<int32_t> v(n);
    // Values from -25 to 24 over sizes up to 100 force repeats and negative numbers.
    for (auto &x : v) x = static_cast<int32_t>(rng() % 50) - 25;
    std::vector<int32_t> want = v;
    std::sort(want.begin(), want.end());
    ASSERT_EQ(ZqShellSort(v.data(), n), 0);
    EXPECT_EQ(v, want) << n;
  }
}

TEST(ZqMedianCrossFilter, OppositeNeighboursAtTheBorder) {
  const std::vector<uint8_t> img = {10, 20, 30, 40, 50, 60};  // 2 x 3
  std::vector<uint8_t> out(6);
  ASSERT_EQ(ZqMedianCrossFilter(img.data(), 3, 2, out.data()), 0);
  // A missing neighbour is replaced by its opposite. At (0,0) the cross reads 10, 20, 20, 40, 40,
  // giving median 20. At (0,1) it reads 20, 10, 30, 50, 50, giving median 30.
  EXPECT_EQ(out, (std::vector<uint8_t>{20, 30, 30, 40, 40, 50}));

  // A two-pixel-wide vertical line stays; a lone dot goes.
  const int w = 7, h = 5;
  std::vector<uint8_t> line(w * h, 0), dot(w * h, 0), o(w * h);
  for (int y = 0; y < h; ++y) line[y * w + 3] = line[y * w + 4] = 255;
  // A line pixel sees at least three 255 neighbours and a background pixel at most one, so the
  // line is unchanged.
  ASSERT_EQ(ZqMedianCrossFilter(line.data(), w, h, o.data()), 0);
  EXPECT_EQ(o, line);
  dot[2 * w + 3] = 255;
  ASSERT_EQ(ZqMedianCrossFilter(dot.data(), w, h, o.data()), 0);
  EXPECT_EQ(o, std::vector<uint8_t>(w * h, 0));

  // Images one pixel wide or high are refused.
  EXPECT_EQ(ZqMedianCrossFilter(img.data(), 1, 6, out.data()), -1);
  EXPECT_EQ(ZqMedianCrossFilter(img.data(), 6, 1, out.data()), -1);
  EXPECT_EQ(ZqMedianCrossFilter(nullptr, 3, 2, out.data()), -1);
}

// Median of the (2r + 1)^2 window with reflect-101 borders, by sorting.
std::vector<uint8_t> SortedMedian(const std::vector<uint8_t> &img, int w, int h, int r) {
  std::vector<uint8_t> out(img.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<uint8_t> win;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          win.push_back(img[ZqBorderInterpolate(y + dy, h, 4) * w + ZqBorderInterpolate(x + dx, w, 4)]);
      // The window holds (2r + 1)^2 pixels, an odd count, so index size / 2 is the exact middle.
      std::nth_element(win.begin(), win.begin() + win.size() / 2, win.end());
      out[y * w + x] = win[win.size() / 2];
    }
  return out;
}

TEST(ZqMedianFilter, MatchesSortedWindows) {
  std::mt19937 rng(23);
  const int w = 13, h = 8;
  std::vector<uint8_t> img(w * h);
  // Only seven levels, multiples of 40 from 0 to 240, so windows are full of ties.
  for (auto &v : img) v = static_cast<uint8_t>(rng() % 7 * 40);  // many ties
  // r = 130: a window of 68121 pixels, beyond 16-bit counts.
  for (uint16_t r : {0, 1, 2, 3, 130}) {
    std::vector<uint8_t> out(w * h, 1);
    ASSERT_EQ(ZqMedianFilter(img.data(), w, h, r, out.data()), 0);
    EXPECT_EQ(out, SortedMedian(img, w, h, r)) << r;
  }
  std::vector<uint8_t> inplace = img;
  // Filtering in place must match the out-of-place reference result.
  ASSERT_EQ(ZqMedianFilter(inplace.data(), w, h, 1, inplace.data()), 0);
  EXPECT_EQ(inplace, SortedMedian(img, w, h, 1));
}

TEST(ZqMedianFilter, RemovesALoneSpikeAndReportsFailures) {
  std::vector<uint8_t> img(4 * 6, 0), out(24, 9);
  img[2 * 6 + 3] = 255;
  ASSERT_EQ(ZqMedianFilter(img.data(), 6, 4, 1, out.data()), 0);
  // The spike is 1 of 9 pixels in each 3 x 3 window, so every median is 0.
  EXPECT_EQ(out, std::vector<uint8_t>(24, 0));

  std::fill(out.begin(), out.end(), 9);
  EXPECT_EQ(ZqMedianFilter(nullptr, 6, 4, 1, out.data()), -3);
  // A width of 0 is accepted with nothing to do, and out is not written.
  EXPECT_EQ(ZqMedianFilter(img.data(), 0, 4, 1, out.data()), 0);
  for (int ok : {0, 1, 2}) {
    FailHeapAfter fail(ok);
    // Each of the three settings of the injected heap failure makes the filter return -2.
    EXPECT_EQ(ZqMedianFilter(img.data(), 6, 4, 1, out.data()), -2) << ok;
  }
  EXPECT_EQ(out, std::vector<uint8_t>(24, 9));  // failures write nothing
}

}  // namespace
