// Palm, dirt and physical-range checks on constructed images.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "src/enhance/ZqImgSimpleChecks.h"

namespace {

using Image = std::vector<uint8_t>;

template <typename F>
Image Make(int rows, int cols, F f) {
  Image img(static_cast<size_t>(rows) * cols);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) img[static_cast<size_t>(y) * cols + x] = static_cast<uint8_t>(f(y, x));
  return img;
}

TEST(ZqImgPhysicsArea, CountsElevenTo243) {
  const Image four = {10, 11, 243, 244};
  EXPECT_EQ(ZqImgPhysicsArea(four.data(), 2, 2), 50);
  const Image seven = {0, 11, 12, 100, 200, 243, 255};  // 5 of 7: 71.4 %
  EXPECT_EQ(ZqImgPhysicsArea(seven.data(), 7, 1), 71);
  EXPECT_EQ(ZqImgPhysicsArea(four.data(), 0, 2), 0);  // no pixel: 0, no division
  EXPECT_EQ(ZqImgPhysicsArea(nullptr, 2, 2), -1);
}

// 8 x 70 columns cycling L H L M H L H with M = 100, L = M + lo, H = M + hi.
Image PalmCycle(int lo, int hi) {
  return Make(8, 70, [&](int, int x) {
    const char level = "LHLMHLH"[x % 7];
    return 100 + (level == 'L' ? lo : level == 'H' ? hi : 0);
  });
}

TEST(ZqPalmDetect, SmallNonZeroDifferencesEverywhereMeanPalm) {
  std::mt19937 rng(3);
  struct Case {
    const char *name;
    int rows, cols;
    Image img;
    int32_t want;
  };
  const Case cases[] = {
      // Every pixel equals its median: no difference counts.
      {"flat", 30, 40, Image(1200, 120), 0},
      // Noise of +-10 around 100: nearly every pixel differs a little.
      {"fine noise", 30, 40, Make(30, 40, [&](int, int) { return 90 + rng() % 21; }), -3},
      // Full-range noise: most differences leave -28 .. 32.
      {"coarse noise", 30, 40, Make(30, 40, [&](int, int) { return rng() % 256; }), 0},
      // Columns cycling L H L M H L H (M = 100): every 7 x 7 window holds
      // 21 L, 7 M and 21 H, so its median is M. With L = M - 28 and
      // H = M + 32 the 480 of 560 pixels away from the reflected side
      // columns differ by exactly -28 or 32 (85.7 %): palm. One grey
      // further out on either side, half of them no longer count.
      {"differences of exactly -28 and 32", 8, 70, PalmCycle(-28, 32), -3},
      {"differences of -29 and 32", 8, 70, PalmCycle(-29, 32), 0},
      {"differences of -28 and 33", 8, 70, PalmCycle(-28, 33), 0},
      // No pixel: 0.82 x 0 > 0 fails, reported as palm.
      {"empty", 0, 40, Image(1, 100), -3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZqPalmDetect(c.img.data(), c.rows, c.cols), c.want) << c.name;
  EXPECT_EQ(ZqPalmDetect(nullptr, 4, 4), -1);
}

// 64 x 64 image of 8 x 8 blocks: dark blocks alternate lo and hi in a
// checkerboard; the first `white` blocks (row-major) are 255.
Image DirtBlocks(int lo, int hi, int white) {
  return Make(64, 64, [&](int y, int x) {
    const int b = (y / 8) * 8 + x / 8;
    if (b < white) return 255;
    return ((y / 8 + x / 8) % 2) ? hi : lo;
  });
}

TEST(ZqDirtyDetect, AreaLimitDeviationAndBlockMean) {
  // 58 of 64 blocks dark: e = 90.
  const Image spread = DirtBlocks(100, 180, 6);  // deviation 40, block mean 140
  struct Case {
    const char *name;
    Image img;
    int32_t limit, want;
  };
  const Case cases[] = {
      {"e 90 not below 80", spread, 80, 0},
      {"limit 150 acts as 80", spread, 150, 0},
      {"e 90 below 95", spread, 95, 1},
      {"only the low byte: 356 is 100", spread, 356, 1},
      {"even dark blocks: deviation 0", DirtBlocks(100, 100, 6), 80, 2},
      {"too wide a spread: deviation 105", DirtBlocks(10, 220 - 1, 6), 80, 2},
      // Without white blocks the dark ones split evenly into lo and hi, and
      // the deviation and block mean come out exact: (hi - lo) / 2, (hi + lo) / 2.
      {"deviation exactly 27 is not below it", DirtBlocks(100, 154, 0), 80, 0},
      {"deviation 26.5", DirtBlocks(100, 153, 0), 80, 2},
      {"deviation exactly 100 is not above it", DirtBlocks(10, 210, 0), 80, 0},
      {"deviation 100.5", DirtBlocks(10, 211, 0), 80, 2},
      {"dark block mean 70 below 80", DirtBlocks(30, 110, 6), 80, 2},
      {"dark block mean exactly 80 is not below it", DirtBlocks(50, 110, 0), 80, 0},
      {"dark block mean 79.5", DirtBlocks(50, 109, 0), 80, 2},
      // 200 on every even row and column of a 100 image: taken as they are
      // the pixels would deviate by 100 x sqrt(1/4 x 3/4) = 43, but no 3 x 3
      // window holds more than four of them, so the median is 100
      // everywhere: deviation 0.
      {"isolated 200s are the median's",
       Make(64, 64, [](int y, int x) { return y % 2 == 0 && x % 2 == 0 ? 200 : 100; }), 80, 2},
      // No dark block at all and limit 0: never 1; the empty set's deviation
      // and mean are neither below nor above a bound.
      {"no dark block, limit 0", Image(64 * 64, 240), 0, 0},
      {"no dark block, limit 80", Image(64 * 64, 240), 80, 1},
      // A median of 219 marks a pixel, 220 does not: every block dark (e 100,
      // deviation 0) or none.
      {"median 219 everywhere: all dark", Image(64 * 64, 219), 80, 2},
      {"median 220 everywhere: no dark block", Image(64 * 64, 220), 80, 1},
      // The verdict of a block stands for all its pixels. Columns 0..4 of
      // every block at 100 and 5..7 at 255 (each its own 3 x 3 median):
      // every block dark, and its white columns count as dark too, mean
      // 158.1 and deviation 155 x sqrt(5/8 x 3/8) = 75; the dark pixels
      // alone would deviate by 0.
      {"white columns of a dark block count",
       Make(64, 64, [](int, int x) { return x % 8 < 5 ? 100 : 255; }), 80, 0},
      // Every other block column 150; the blocks between hold 40 in their
      // columns 0..2 and 255 beyond, 24 of 64 dark pixels, not dark: e 50,
      // deviation 0. The 40s taken as they are would deviate by
      // 110 x sqrt(8/11 x 3/11) = 49.
      {"dark columns of a light block do not count",
       Make(64, 64, [](int, int x) { return x / 8 % 2 == 0 ? 150 : x % 8 < 3 ? 40 : 255; }), 50,
       2},
  };
  for (const Case &c : cases) EXPECT_EQ(ZqDirtyDetect(c.img.data(), 64, 64, c.limit), c.want) << c.name;
  EXPECT_EQ(ZqDirtyDetect(nullptr, 64, 64, 80), -1);
}

TEST(ZqDirtyDetect, NarrowRightEdgeBlocksCountEveryRow) {
  // 66 x 8: eight white blocks and a 2-pixel-wide block whose rows 1..7 are
  // dark. The narrow block is dark (14 of 16 pixels), e = 16 * 100 / 528 = 3,
  // which is not below the limit 1.
  const Image img = Make(8, 66, [](int y, int x) { return x >= 64 && y > 0 ? 100 : 255; });
  EXPECT_NE(ZqDirtyDetect(img.data(), 66, 8, 1), 1);
  EXPECT_EQ(ZqDirtyDetect(img.data(), 66, 8, 4), 1);
  // One white 8 x 8 block: e = 0, below a limit of 1 however small the
  // image.
  const Image white(64, 255);
  EXPECT_EQ(ZqDirtyDetect(white.data(), 8, 8, 1), 1);
}

TEST(ZqDirtyDetect, ShortBottomBlocksKeepTheirMeans) {
  // 48 wide, block columns alternating lo and hi: six dark blocks a block row,
  // deviation (hi - lo) / 2 and block mean (hi + lo) / 2 whatever the height.
  // Below 8 rows the only block row is short, at 12 the second one is, at 16
  // none is; every block of every row needs its mean.
  struct Case {
    int height, lo, hi;
    int32_t want;
  };
  const Case cases[] = {
      {5, 100, 154, 0}, {12, 100, 154, 0}, {16, 100, 154, 0},
      {5, 50, 110, 0},  {12, 50, 110, 0},  {16, 50, 110, 0},
      {5, 50, 109, 2},  {12, 50, 109, 2},  {16, 50, 109, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "48 x " << c.height << ", " << c.lo << " / " << c.hi);
    const Image img = Make(c.height, 48, [&](int, int x) { return x / 8 % 2 ? c.hi : c.lo; });
    EXPECT_EQ(ZqDirtyDetect(img.data(), 48, static_cast<uint16_t>(c.height), 80), c.want);
  }
}

}  // namespace
