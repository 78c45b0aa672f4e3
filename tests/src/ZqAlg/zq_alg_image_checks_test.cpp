// The algorithm core's image checks: erosion, logo contrast, wet area, bad
// pixels, white bar and blob, white regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/ZqAlg/ZqImageChecks.h"
#include "src/features/ZqAlgMode.h"
#include "src/heap_failure_at.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"
#include "zq_finger_image.h"

namespace {

// Zeros of a mask as (row, col) bounding box and count.
struct Zeros {
  int count, top, left, bottom, right;
};

Zeros FindZeros(const std::vector<uint8_t> &m, int cols) {
  Zeros z{0, 1 << 20, 1 << 20, -1, -1};
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i] == 0) {
      const int y = static_cast<int>(i) / cols, x = static_cast<int>(i) % cols;
      ++z.count;
      z.top = std::min(z.top, y);
      z.left = std::min(z.left, x);
      z.bottom = std::max(z.bottom, y);
      z.right = std::max(z.right, x);
    }
  return z;
}

TEST(ZqErosionTest, ZeroRegionsGrowByRadiusWithoutCascade) {
  struct Case {
    int y, x, radius;
    Zeros want;
  };
  const int cols = 12, rows = 10;
  const Case cases[] = {
      {5, 6, 0, {1, 5, 6, 5, 6}},      // radius 0: unchanged
      {5, 6, 2, {25, 3, 4, 7, 8}},     // 5x5 square
      {0, 0, 2, {9, 0, 0, 2, 2}},      // clipped at the corner
      {9, 11, 1, {4, 8, 10, 9, 11}},   // clipped at the far corner
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> m(cols * rows, 1);
    m[c.y * cols + c.x] = 0;
    ASSERT_EQ(ZqErosion(m.data(), cols, rows, c.radius), 0);
    const Zeros z = FindZeros(m, cols);
    EXPECT_EQ(z.count, c.want.count) << c.y << "," << c.x << " r" << c.radius;
    EXPECT_EQ(z.top, c.want.top);
    EXPECT_EQ(z.left, c.want.left);
    EXPECT_EQ(z.bottom, c.want.bottom);
    EXPECT_EQ(z.right, c.want.right);
  }
  EXPECT_EQ(ZqErosion(nullptr, cols, rows, 1), -1);
  std::vector<uint8_t> m(cols * rows, 0);
  EXPECT_EQ(ZqErosion(m.data(), 0, rows, 1), 0);  // nothing to erode
  EXPECT_EQ(ZqErosion(m.data(), cols, 0, 1), 0);
}

TEST(ZqLogoImageEnhanceTest, FlatClearsAndTextureSpansTheRange) {
  std::vector<uint8_t> flat(40 * 30, 173);
  ASSERT_EQ(ZqLogoImageEnhance(flat.data(), 40, 30), 0);
  EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](uint8_t v) { return v == 0; }));
  uint8_t single = 173;  // one pixel is flat too
  ASSERT_EQ(ZqLogoImageEnhance(&single, 1, 1), 0);
  EXPECT_EQ(single, 0);

  std::vector<uint8_t> img = zq_test::FingerImage(64, 64);
  ASSERT_EQ(ZqLogoImageEnhance(img.data(), 64, 64), 0);
  EXPECT_EQ(*std::min_element(img.begin(), img.end()), 0);
  EXPECT_EQ(*std::max_element(img.begin(), img.end()), 254);
  // A pixel 128 below its 11x11 mean (0 in a field of 130: mean 128) is the
  // darkest of the result, the only 0; it does not wrap to the bright end.
  std::vector<uint8_t> dip(31 * 31, 130);
  dip[15 * 31 + 15] = 0;
  ASSERT_EQ(ZqLogoImageEnhance(dip.data(), 31, 31), 0);
  EXPECT_EQ(dip[15 * 31 + 15], 0);
  EXPECT_EQ(std::count(dip.begin(), dip.end(), uint8_t{0}), 1);
  // The mean is over 11x11: 0 ringed by 131 out to distance 4 and 124 beyond
  // lies 127 below its 11x11 mean (129 below its 9x9 one) and stays darkest.
  std::vector<uint8_t> ring(31 * 31, 124);
  for (int y = 11; y <= 19; ++y)
    for (int x = 11; x <= 19; ++x) ring[y * 31 + x] = 131;
  ring[15 * 31 + 15] = 0;
  ASSERT_EQ(ZqLogoImageEnhance(ring.data(), 31, 31), 0);
  EXPECT_EQ(ring[15 * 31 + 15], 0);
  // The mirror case: 255 in a field of 127 lies 127 above its 11x11 mean
  // (128), the largest difference that does not wrap; it becomes the only 254.
  std::vector<uint8_t> peak(31 * 31, 127);
  peak[15 * 31 + 15] = 255;
  ASSERT_EQ(ZqLogoImageEnhance(peak.data(), 31, 31), 0);
  EXPECT_EQ(peak[15 * 31 + 15], 254);
  EXPECT_EQ(std::count(peak.begin(), peak.end(), uint8_t{254}), 1);
  // 40 columns by 20 rows, dark column 20: every pixel whose 11x11 window
  // misses that column sits in a flat field and takes the same value. The
  // stretch puts it just under 233.5 in a field of 99 and just over 233.5
  // in a field of 62: rounded to the nearest, 233 and 234.
  const int wc = 40, wr = 20;
  for (const auto &[field, want] : {std::pair<uint8_t, int>{99, 233}, {62, 234}}) {
    std::vector<uint8_t> wide(wc * wr, field);
    for (int y = 0; y < wr; ++y) wide[y * wc + 20] = 0;
    ASSERT_EQ(ZqLogoImageEnhance(wide.data(), wc, wr), 0);
    EXPECT_EQ(wide[0], want) << int{field};
    for (int y = 0; y < wr; ++y)
      for (int x = 0; x < wc; ++x)
        if (x < 15 || x > 25) {
          EXPECT_EQ(wide[y * wc + x], wide[0]) << x << "," << y;
        }
  }
  // An empty image is left alone.
  uint8_t untouched[4] = {9, 9, 9, 9};
  EXPECT_EQ(ZqLogoImageEnhance(untouched, 0, 4), 0);
  EXPECT_EQ(ZqLogoImageEnhance(untouched, 4, 0), 0);
  EXPECT_EQ(untouched[0], 9);
  EXPECT_EQ(ZqLogoImageEnhance(nullptr, 64, 64), -1);
}

TEST(ZqWetImageAreaPercentTest, DarkFlatIsWetFingerAndBrightAreNot) {
  std::vector<uint8_t> dark(96 * 96, 30), bright(96 * 96, 215);
  EXPECT_EQ(ZqWetImageAreaPercent(dark.data(), 96, 96), 100);
  EXPECT_EQ(ZqWetImageAreaPercent(bright.data(), 96, 96), 0);
  // Wet means a local mean below 60.
  std::vector<uint8_t> flat59(96 * 96, 59), flat60(96 * 96, 60);
  EXPECT_EQ(ZqWetImageAreaPercent(flat59.data(), 96, 96), 100);
  EXPECT_EQ(ZqWetImageAreaPercent(flat60.data(), 96, 96), 0);
  // Dark columns 0..39: only columns whose 11-wide window is all dark are
  // wet (0..34); the erosion grows them by 5 to 0..39, 40 of 96 columns.
  std::vector<uint8_t> part(96 * 96, 215);
  for (int y = 0; y < 96; ++y) std::fill_n(part.begin() + y * 96, 40, 30);
  EXPECT_EQ(ZqWetImageAreaPercent(part.data(), 96, 96), 41);
  // The same on 96 columns by 56 rows.
  EXPECT_EQ(ZqWetImageAreaPercent(part.data(), 96, 56), 41);
  // And a local variance below 200: a dark checkerboard (which the median
  // keeps) of 40 and 70 varies by about 15 squared, 225; of 41 and 69 by
  // 14 squared, 196.
  for (const auto &[lo, want] : {std::pair<uint8_t, int>{40, 0}, {41, 100}}) {
    std::vector<uint8_t> chess(96 * 96);
    for (int i = 0; i < 96 * 96; ++i) chess[i] = ((i / 96 + i % 96) % 2) ? lo : uint8_t(110 - lo);
    EXPECT_EQ(ZqWetImageAreaPercent(chess.data(), 96, 96), want) << int{lo};
  }
  std::vector<uint8_t> finger = zq_test::FingerImage(96, 96);
  EXPECT_EQ(ZqWetImageAreaPercent(finger.data(), 96, 96), 0);
  EXPECT_EQ(ZqWetImageAreaPercent(nullptr, 96, 96), -1);
  EXPECT_EQ(ZqWetImageAreaPercent(dark.data(), 0, 96), -1) << "no pixel to measure";
  EXPECT_EQ(ZqWetImageAreaPercent(dark.data(), 96, 0), -1);
  EXPECT_EQ(ZqWetImageAreaPercent(dark.data(), 1, 1), 100) << "one dark pixel is all wet";
  EXPECT_EQ(ZqWetImageAreaPercent(bright.data(), 1, 1), 0);
}

TEST(ZqWetImageAreaPercentTest, ThreeByThreeMedianRemovesSpecksButNotBlobs) {
  // Dark 30 with bright specks of 255 on a grid. Every 11x11 window holds a
  // speck, whose variance (above 400) makes it dry unless the median has
  // removed it: a 3x3 median removes single pixels (8 of 9 neighbours are
  // dark) but keeps the centre cross of a 3x3 blob (6 of 9 bright), which a
  // 5x5 median would remove too (9 of 25).
  struct Case {
    const char *name;
    int size, first, step;  // speck side, first row and column, grid step
    int want;
  };
  const Case cases[] = {{"single pixels every 8", 1, 4, 8, 100},
                        {"3x3 blobs every 10", 3, 1, 10, 0}};
  for (const Case &c : cases) {
    std::vector<uint8_t> img(96 * 96, 30);
    for (int y = c.first; y + c.size <= 96; y += c.step)
      for (int x = c.first; x + c.size <= 96; x += c.step)
        for (int dy = 0; dy < c.size; ++dy)
          std::fill_n(img.begin() + (y + dy) * 96 + x, c.size, 255);
    EXPECT_EQ(ZqWetImageAreaPercent(img.data(), 96, 96), c.want) << c.name;
  }
}

TEST(ZqBadPixselDetectTest, SaturatedBlockCoreGrowsByTwo) {
  const int rows = 20, cols = 24;
  std::vector<uint8_t> img(rows * cols, 200), mask(rows * cols, 7);
  for (int y = 8; y < 13; ++y)
    for (int x = 10; x < 15; ++x) img[y * cols + x] = 255;
  // A lone saturated pixel has a 3x3 mean below 255 and is not bad.
  img[2 * cols + 2] = 255;
  ASSERT_EQ(ZqBadPixselDetect(img.data(), rows, cols, mask.data()), 0);
  const Zeros z = FindZeros(mask, cols);
  // 3x3 core (9..11, 11..13) grown by 2.
  EXPECT_EQ(z.count, 49);
  EXPECT_EQ(z.top, 7);
  EXPECT_EQ(z.left, 9);
  EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](uint8_t v) { return v <= 1; }));
  EXPECT_EQ(ZqBadPixselDetect(nullptr, rows, cols, mask.data()), -1);
  EXPECT_EQ(ZqBadPixselDetect(img.data(), rows, cols, nullptr), -1);
  EXPECT_EQ(ZqBadPixselDetect(img.data(), 0, cols, mask.data()), 0) << "nothing to judge";
  EXPECT_EQ(ZqBadPixselDetect(img.data(), rows, 0, mask.data()), 0);
  // A single pixel is judged too: the mask is written for it.
  for (const auto &[value, want] : {std::pair<uint8_t, uint8_t>{200, 1}, {255, 0}}) {
    uint8_t one = value, m = 7;
    ASSERT_EQ(ZqBadPixselDetect(&one, 1, 1, &m), 0);
    EXPECT_EQ(m, want) << int{value};
  }
}

TEST(ZqWhiteBlobDetectTest, WindowMeanBetweenCoveredRows) {
  const int rows = 96, cols = 96;
  std::vector<uint8_t> mask(rows * cols, 1);
  std::vector<uint8_t> white(rows * cols, 201), grey(rows * cols, 200);
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), mask.data(), rows, cols), 2);
  EXPECT_EQ(ZqWhiteBlobDetect(grey.data(), mask.data(), rows, cols), 0);
  // A bright band of 36 rows inside a grey image is found by a window.
  std::vector<uint8_t> band = grey;
  std::fill(band.begin() + 40 * cols, band.begin() + 76 * cols, 250);
  EXPECT_EQ(ZqWhiteBlobDetect(band.data(), mask.data(), rows, cols), 2);
  // Covered rows 10..46 only: the last lies 36 rows below the first.
  std::vector<uint8_t> shortMask(rows * cols, 0);
  std::fill(shortMask.begin() + 10 * cols, shortMask.begin() + 47 * cols, 1);
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), shortMask.data(), rows, cols), 0);
  std::vector<uint8_t> none(rows * cols, 0);
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), none.data(), rows, cols), 0);
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), mask.data(), rows, 0), 0);  // no column to read
  EXPECT_EQ(ZqWhiteBlobDetect(nullptr, mask.data(), rows, cols), 0);
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), nullptr, rows, cols), 0);
  // A negative width is refused before the mask is read: rows a gigabyte
  // apart would lie far outside it.
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), mask.data(), 40, -(1 << 30)), 0);
  // Columns 5..cols-6 are averaged: 11 columns give one, 10 give none.
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), mask.data(), 40, 11), 2);
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), mask.data(), 40, 10), 0);
  // One column: the four edge pixels of a row are that one pixel, nothing is
  // read beside it, and there is no column to average.
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), mask.data(), 40, 1), 0);
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), std::vector<uint8_t>(40, 1).data(), 40, 1), 0);
  // 38 rows hold one window (rows 0..35): one pixel at 200 in it leaves the
  // mean just short of 201.
  std::vector<uint8_t> oneShort(38 * cols, 201);
  oneShort[10 * cols + 50] = 200;
  EXPECT_EQ(ZqWhiteBlobDetect(oneShort.data(), mask.data(), 38, cols), 0);
  EXPECT_EQ(ZqWhiteBlobDetect(white.data(), mask.data(), 38, cols), 2);
  // A row is covered when its two outermost columns on each side are; the
  // mean is taken over columns 5..cols-6.
  struct Col {
    int x;
    bool inMask;  // cleared in the mask, else darkened in the image
    int want;
  };
  const Col colCases[] = {
      {0, true, 0},  {1, true, 0},  {2, true, 2},   {cols - 3, true, 2},
      {cols - 2, true, 0}, {cols - 1, true, 0},  {4, false, 2}, {5, false, 0},
      {cols - 6, false, 0}, {cols - 5, false, 2},
  };
  for (const Col &c : colCases) {
    std::vector<uint8_t> m = mask, img = white;
    for (int y = 0; y < rows; ++y) (c.inMask ? m : img)[y * cols + c.x] = 0;
    EXPECT_EQ(ZqWhiteBlobDetect(img.data(), m.data(), rows, cols), c.want)
        << "column " << c.x << (c.inMask ? " uncovered" : " dark");
  }
}

TEST(ZqAbnormalImageDetectTest, OnlySensorTypesNineAndTen) {
  std::vector<uint8_t> white(96 * 96, 230);
  for (uint16_t type : {0, 3, 8, 11, 12}) {
    ZqSensorTypeSet(type);
    EXPECT_EQ(ZqAbnormalImageDetect(white.data(), 96, 96), 0) << type;
  }
  ZqSensorTypeSet(9);
  EXPECT_EQ(ZqAbnormalImageDetect(white.data(), 96, 96), 2);
  // Pixels of 251 and above cover nothing, so there is no blob to measure.
  std::vector<uint8_t> white250(96 * 96, 250), white251(96 * 96, 251);
  EXPECT_EQ(ZqAbnormalImageDetect(white250.data(), 96, 96), 2);
  EXPECT_EQ(ZqAbnormalImageDetect(white251.data(), 96, 96), 0);
  std::vector<uint8_t> finger = zq_test::FingerImage(96, 96);
  ZqSensorTypeSet(10);
  EXPECT_EQ(ZqAbnormalImageDetect(finger.data(), 96, 96), 0);
  EXPECT_EQ(ZqAbnormalImageDetect(white.data(), 96, 96), 2);
  // A bright flat middle between noisy side columns is a white bar.
  std::vector<uint8_t> bar(96 * 96, 200);
  for (int y = 0; y < 96; ++y)
    for (int x : {0, 1, 2, 3, 92, 93, 94, 95}) bar[y * 96 + x] = y % 2 ? 40 : 240;
  EXPECT_EQ(ZqAbnormalImageDetect(bar.data(), 96, 96), 1);
  EXPECT_EQ(ZqAbnormalImageDetect(nullptr, 96, 96), 0);
  EXPECT_EQ(ZqAbnormalImageDetect(white.data(), 0, 96), 0);
  EXPECT_EQ(ZqAbnormalImageDetect(white.data(), 96, 0), 0);
  EXPECT_EQ(ZqAbnormalImageDetect(white.data(), -1, 96), 0);
  EXPECT_EQ(ZqAbnormalImageDetect(white.data(), 96, -1), 0);
  // The bar needs the side columns' spread down a column to exceed the
  // middle's by more than 6: sides of 200 +- 15 over a middle of 200 +- 10
  // exceed it by 5, over a middle of 200 +- 9 by exactly 6, over one of
  // 200 +- 8 by 7.
  for (const auto &[middle, want] : {std::pair<int, int>{10, 0}, {9, 0}, {8, 1}}) {
    std::vector<uint8_t> b2(96 * 96, 200);
    for (int y = 0; y < 96; ++y) {
      for (int x : {0, 1, 2, 3, 92, 93, 94, 95}) b2[y * 96 + x] = uint8_t(y % 2 ? 185 : 215);
      for (int x = 45; x < 52; ++x) b2[y * 96 + x] = uint8_t(y % 2 ? 200 - middle : 200 + middle);
    }
    EXPECT_EQ(ZqAbnormalImageDetect(b2.data(), 96, 96), want) << "middle +- " << middle;
  }
  // Glare (255) below grey rows covers nothing: the covered grey rows hold
  // no bright window.
  std::vector<uint8_t> glare(96 * 96, 200);
  std::fill(glare.begin() + 60 * 96, glare.end(), 255);
  EXPECT_EQ(ZqAbnormalImageDetect(glare.data(), 96, 96), 0);
  // Six rows of 96 columns are a bar too.
  EXPECT_EQ(ZqAbnormalImageDetect(bar.data(), 6, 96), 1);
  // One row has no spread down a column and no 36-row window.
  EXPECT_EQ(ZqAbnormalImageDetect(bar.data(), 1, 96), 0);
  ZqAlgModeResetForTest();
}

TEST(ZqGetWhiteAbnormalTest, ShareOfLargeWhiteRegions) {
  const int cols = 40, rows = 30;
  std::vector<uint8_t> img(rows * cols, 100);
  for (int y = 0; y < 15; ++y) std::fill_n(img.begin() + y * cols, cols, 220);  // 600 px
  for (int x = 0; x < 5; ++x) img[25 * cols + x] = 220;                        // 5 px
  uint8_t area = 77;
  ASSERT_EQ(ZqGetWhiteAbnormal(img.data(), cols, rows, 200, 250, &area), 0);
  EXPECT_EQ(area, 50);
  // The bounds are exclusive.
  ASSERT_EQ(ZqGetWhiteAbnormal(img.data(), cols, rows, 220, 250, &area), 0);
  EXPECT_EQ(area, 0);
  ASSERT_EQ(ZqGetWhiteAbnormal(img.data(), cols, rows, 200, 220, &area), 0);
  EXPECT_EQ(area, 0);
  ASSERT_EQ(ZqGetWhiteAbnormal(img.data(), cols, rows, 200, 221, &area), 0);
  EXPECT_EQ(area, 50);
  // Only regions of more than 100 pixels count: a 10x10 block does not, the
  // same block with one pixel more is 101 of 1200 pixels, 8 %.
  std::vector<uint8_t> block(rows * cols, 100);
  for (int y = 5; y < 15; ++y) std::fill_n(block.begin() + y * cols + 5, 10, 220);
  ASSERT_EQ(ZqGetWhiteAbnormal(block.data(), cols, rows, 200, 250, &area), 0);
  EXPECT_EQ(area, 0);
  block[15 * cols + 5] = 220;
  ASSERT_EQ(ZqGetWhiteAbnormal(block.data(), cols, rows, 200, 250, &area), 0);
  EXPECT_EQ(area, 8);
  // Glare at or above the upper bound is not white: 400 px of 255.
  std::vector<uint8_t> glare(rows * cols, 100);
  std::fill(glare.begin() + 20 * cols, glare.end(), 255);
  ASSERT_EQ(ZqGetWhiteAbnormal(glare.data(), cols, rows, 200, 250, &area), 0);
  EXPECT_EQ(area, 0);
  EXPECT_EQ(ZqGetWhiteAbnormal(nullptr, cols, rows, 200, 250, &area), -1);
  EXPECT_EQ(ZqGetWhiteAbnormal(img.data(), 0, rows, 200, 250, &area), -1);
  EXPECT_EQ(ZqGetWhiteAbnormal(img.data(), cols, 0, 200, 250, &area), -1);
  EXPECT_EQ(ZqGetWhiteAbnormal(img.data(), cols, rows, 200, 250, nullptr), -1);
}

TEST(ZqGetWhiteAbnormalTest, EveryCallEndsWithTheAreaLine) {
  const int cols = 40, rows = 30;
  std::vector<uint8_t> img(rows * cols, 100);
  for (int y = 0; y < 15; ++y) std::fill_n(img.begin() + y * cols, cols, 220);
  testing_support::LibLogCapture log;
  uint8_t area = 77;
  ASSERT_EQ(ZqGetWhiteAbnormal(img.data(), cols, rows, 200, 250, &area), 0);
  ASSERT_EQ(ZqGetWhiteAbnormal(nullptr, cols, rows, 200, 250, &area), -1);
  const std::vector<std::string> m = log.Messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], "ZqGetWhiteAbnormal...white area = 50, ret = 0");
  EXPECT_EQ(m[2], "ZqGetWhiteAbnormal...white area = 0, ret = -1");
}

// Each work block refused alone: the call reports it, leaves nothing
// allocated, and a step that went on with a missing block would answer
// otherwise.
TEST(ImageChecksAllocTest, EachRefusedBlockIsReported) {
  using testing_support::HeapFailureAt;
  using testing_support::Refuse;
  const int32_t baseline = ZqGetMallocCnts();
  // Runs `call` with block nth refused alone for every block the call
  // takes; returns the answers in order.
  auto answers = [&](auto call) {
    std::vector<int> got;
    for (int nth = 0; nth < 64; ++nth) {
      HeapFailureAt fail(nth, Refuse::kOnlyThatOne);
      const int r = call();
      if (!fail.Fired()) break;
      got.push_back(r);
      EXPECT_EQ(ZqGetMallocCnts(), baseline) << "block " << nth;
    }
    return got;
  };
  using V = std::vector<int>;

  std::vector<uint8_t> m(12 * 10, 1);
  m[5 * 12 + 6] = 0;
  EXPECT_EQ(answers([&] { return ZqErosion(m.data(), 12, 10, 1); }), V{-2});
  uint8_t one = 0;
  EXPECT_EQ(answers([&] { return ZqErosion(&one, 1, 1, 1); }), V{-2});
  // An empty image needs no memory: these answer 0 without taking a block.
  std::vector<uint8_t> any(16, 255), out(16, 7);
  EXPECT_EQ(answers([&] { return ZqErosion(any.data(), 0, 4, 1); }), V{});
  EXPECT_EQ(answers([&] { return ZqErosion(any.data(), 4, 0, 1); }), V{});
  EXPECT_EQ(answers([&] { return ZqLogoImageEnhance(any.data(), 4, 0); }), V{});
  EXPECT_EQ(answers([&] { return ZqBadPixselDetect(any.data(), 0, 4, out.data()); }), V{});
  EXPECT_EQ(answers([&] { return ZqBadPixselDetect(any.data(), 4, 0, out.data()); }), V{});

  // Its own block -2, the box mean's -3.
  std::vector<uint8_t> logo(32 * 32);
  for (size_t i = 0; i < logo.size(); ++i) logo[i] = static_cast<uint8_t>(i * 37 % 251);
  const V logoWant = answers([&] { return ZqLogoImageEnhance(logo.data(), 32, 32); });
  ASSERT_GE(logoWant.size(), 2u);
  EXPECT_EQ(logoWant[0], -2);
  for (size_t i = 1; i < logoWant.size(); ++i) EXPECT_EQ(logoWant[i], -3) << i;

  // Four own blocks, then the median's, the local statistics' and the
  // erosion's: each refusal is -2 (the steps report -2 too), where a bright
  // image would measure 0 and a missing block would read as wet.
  std::vector<uint8_t> bright(24 * 24, 215);
  const V wet = answers([&] { return ZqWetImageAreaPercent(bright.data(), 24, 24); });
  EXPECT_GE(wet.size(), 7u);
  EXPECT_EQ(wet, V(wet.size(), -2));
  EXPECT_EQ(ZqWetImageAreaPercent(bright.data(), 24, 24), 0);

  // The mean block and the box mean -2, the erosion -3.
  std::vector<uint8_t> sat(20 * 24, 255), bad(20 * 24, 7);
  const V badWant = answers([&] { return ZqBadPixselDetect(sat.data(), 20, 24, bad.data()); });
  ASSERT_GE(badWant.size(), 2u);
  EXPECT_EQ(badWant.back(), -3);
  for (size_t i = 0; i + 1 < badWant.size(); ++i) EXPECT_EQ(badWant[i], -2) << i;

  // The mask refused: 0, where the image itself is a white blob (2).
  ZqSensorTypeSet(9);
  std::vector<uint8_t> white(96 * 96, 230);
  EXPECT_EQ(answers([&] { return ZqAbnormalImageDetect(white.data(), 96, 96); }), V{0});
  EXPECT_EQ(ZqAbnormalImageDetect(white.data(), 96, 96), 2);
  ZqAlgModeResetForTest();

  // The mask -2; the region labels and their stack -3. The area is 0 after
  // each, where the image holds 50 % white.
  std::vector<uint8_t> half(30 * 40, 100);
  std::fill_n(half.begin(), 15 * 40, 220);
  std::vector<int> areas;
  const V whiteWant = answers([&] {
    uint8_t area = 77;
    const int r = ZqGetWhiteAbnormal(half.data(), 40, 30, 200, 250, &area);
    areas.push_back(area);
    return r;
  });
  EXPECT_EQ(whiteWant, (V{-2, -3, -3}));
  EXPECT_EQ(areas, (V{0, 0, 0, 50}));
}

}  // namespace
