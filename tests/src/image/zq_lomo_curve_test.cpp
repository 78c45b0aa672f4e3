// Sigmoid contrast curves on ST_Image images.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/lib_log_capture.h"
#include "src/image/ZqLomoCurve.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using testing_support::LibLogCapture;

// An 8-bit image of rows x cols (cols not a multiple of 4: padded rows)
// filled by f(y, x).
template <typename F>
ST_Image *Make(int rows, int cols, F f) {
  ST_Size size = {rows, cols};
  ST_Image *img = ZqCreateImage(&size, DEPTH_8U);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) img->imageData[y * img->rowBytes + x] = f(y, x);
  return img;
}

uint8_t At(const ST_Image *img, int y, int x) { return img->imageData[y * img->rowBytes + x]; }

TEST(ZqLomoU8Image, SingleLevelsMapToTheMiddleOrTheTop) {
  const int32_t start = ZqGetMallocCnts();
  for (uint8_t level : {1, 40, 60, 61, 128, 254}) {
    ST_Image *src = Make(5, 7, [&](int, int) { return level; });
    ST_Image *dst = nullptr;
    // _v1, r = 0: lo = hi = c = level, w = 1: T = 256 / 2.
    ASSERT_EQ(ZqLomoU8Image_v1(src, &dst, 0, 0, 1.0f), 0);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(At(dst, 4, 6), 128) << int{level};
    EXPECT_EQ(m_testArray[level], 128);
    // _v2 with the flag: above 60 the straight line level / 1 * 256 -> 255.
    ASSERT_EQ(ZqLomoU8Image_v2(src, &dst, 0, 1, 1.0f), 0);
    EXPECT_EQ(At(dst, 2, 3), level > 60 ? 255 : 128) << int{level};
    ZqReleaseImage(&dst);
    ZqReleaseImage(&src);
  }
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

// Without its flag _v2 takes the occupied range as _v1 does, not the tenth
// percentiles: a few dark pixels (5 %) still set the low end, and with it
// at 60 or below and s > 0 both give the same curve.
TEST(ZqLomoU8Image, V2WithoutItsFlagUsesTheOccupiedRange) {
  for (const auto &[rows, cols] : {std::pair{20, 10}, std::pair{10, 20}}) {
    const int width = cols;
    ST_Image *src =
        Make(rows, cols, [width](int y, int x) { return y * width + x < 10 ? 20 : 100; });
    ST_Image *one = nullptr, *two = nullptr;
    ASSERT_EQ(ZqLomoU8Image_v1(src, &one, 0, 0, 1.0f), 0);
    const std::vector<int32_t> v1(m_testArray, m_testArray + 256);
    ASSERT_EQ(ZqLomoU8Image_v2(src, &two, 0, 0, 1.0f), 0);
    EXPECT_EQ(std::vector<int32_t>(m_testArray, m_testArray + 256), v1) << rows << "x" << cols;
    EXPECT_EQ(At(two, 0, 0), At(one, 0, 0));
    EXPECT_EQ(At(two, rows - 1, cols - 1), At(one, rows - 1, cols - 1));
    EXPECT_NE(At(one, 0, 0), At(one, rows - 1, cols - 1));
    ZqReleaseImage(&one);
    ZqReleaseImage(&two);
    ZqReleaseImage(&src);
  }
}

TEST(ZqLomoU8Image, RangesByHand) {
  // Half 50, half 150, r = 0, s = 1: lo 50, hi 150, w 101, c 100:
  // T(50) = 97, T(150) = 159; above hi repeats 159, below lo is 0.
  ST_Image *src = Make(4, 6, [](int y, int) { return y < 2 ? 50 : 150; });
  ST_Image *dst = nullptr;
  ASSERT_EQ(ZqLomoU8Image_v1(src, &dst, 0, 0, 1.0f), 0);
  EXPECT_EQ(At(dst, 0, 0), 97);
  EXPECT_EQ(At(dst, 3, 5), 159);
  EXPECT_EQ(m_testArray[49], 0);
  EXPECT_EQ(m_testArray[200], 159);
  ZqReleaseImage(&src);

  // 100 and a saturated 255: without the flag lo 100, hi 255, c 178;
  // with it hi stops at 100 and 255 takes entry 100 (128).
  src = Make(4, 6, [](int y, int) { return y < 2 ? 100 : 255; });
  ASSERT_EQ(ZqLomoU8Image_v1(src, &dst, 0, 0, 1.0f), 0);
  EXPECT_EQ(At(dst, 0, 0), 97);
  EXPECT_EQ(At(dst, 3, 0), 159);
  ASSERT_EQ(ZqLomoU8Image_v1(src, &dst, 0, 1, 1.0f), 0);
  EXPECT_EQ(At(dst, 0, 0), 128);
  EXPECT_EQ(At(dst, 3, 0), 128);
  ZqReleaseImage(&src);
  ZqReleaseImage(&dst);

  // The base curve on a flat 100: the twice-smoothed histogram spreads
  // over 98..102, t = 59, lo 99, hi 101, c 100, w = 50:
  // T(0) = 31, T(100) = 128, T(255) = 245.
  src = Make(20, 30, [](int, int) { return 100; });
  ASSERT_EQ(ZqLomoU8Image(src, &dst, 0, 1.0f), 0);
  EXPECT_EQ(At(dst, 19, 29), 128);
  EXPECT_EQ(m_testArray[0], 31);
  EXPECT_EQ(m_testArray[255], 245);
  ZqReleaseImage(&src);
  ZqReleaseImage(&dst);

  // _v2 with s = 0 takes the straight line v / w * 256 (cut at 255): half 0,
  // half 127 gives w = 128, so v maps to 2 v up to hi; above hi repeats 254.
  src = Make(4, 6, [](int, int x) { return x < 3 ? 0 : 127; });
  ASSERT_EQ(ZqLomoU8Image_v2(src, &dst, 0, 0, 0.0f), 0);
  EXPECT_EQ(At(dst, 3, 0), 0);
  EXPECT_EQ(At(dst, 0, 5), 254);
  EXPECT_EQ(m_testArray[1], 2);
  EXPECT_EQ(m_testArray[64], 128);
  EXPECT_EQ(m_testArray[200], 254);
  ZqReleaseImage(&src);
  ZqReleaseImage(&dst);
}

TEST(ZqLomoU8Image, BaseCurveFromTheTwiceSmoothedHistogram) {
  // 600 pixels: 420 at 100, 180 (30 %) at 240. Smoothed twice (integer
  // quarters), 100 becomes 26 105 157 105 26 over 98..102 and 240 becomes
  // 11 45 67 45 11 over 238..242. The peak above 200 (67 at 240) is under
  // 20 % of the pixels, so the top stays 255; t = 598 / 10 = 59 gives
  // hi 240 (11 + 45 + 67) and lo 99 (26 + 105); the centre over 99..240 is
  // (68805 + 258) / 516 = 133 and w = 142. T(v) = 256 / (1 + e^((133 - v) / 142)).
  ST_Image *src = Make(20, 30, [](int y, int) { return y < 14 ? 100 : 240; });
  ST_Image *dst = nullptr;
  ASSERT_EQ(ZqLomoU8Image(src, &dst, 0, 1.0f), 0);
  EXPECT_EQ(At(dst, 0, 0), 113);
  EXPECT_EQ(At(dst, 19, 29), 174);
  EXPECT_EQ(m_testArray[0], 72);
  EXPECT_EQ(m_testArray[133], 128);
  EXPECT_EQ(m_testArray[255], 180);
  ZqReleaseImage(&src);
  ZqReleaseImage(&dst);

  // 400 pixels: 272 at 100, 128 at 180 (counts of 16: exact quarters).
  // 180 becomes 8 32 48 32 8 over 178..182, so from the top the count
  // reaches t = 40 exactly at 181: hi 181; lo 99 (17 + 68). The centre over
  // 99..181 is (47118 + 187) / 375 = 126 and w = 83.
  src = Make(16, 25, [](int y, int x) { return y * 25 + x < 128 ? 180 : 100; });
  ASSERT_EQ(ZqLomoU8Image(src, &dst, 0, 1.0f), 0);
  EXPECT_EQ(m_testArray[126], 128);
  EXPECT_EQ(At(dst, 15, 24), 108);
  EXPECT_EQ(At(dst, 0, 0), 168);
  EXPECT_EQ(m_testArray[0], 46);
  EXPECT_EQ(m_testArray[255], 211);
  ZqReleaseImage(&src);
  ZqReleaseImage(&dst);
}

TEST(ZqLomoU8Image, SmoothedHistogramButSourcePixels) {
  // A 255 spike in a 10 field: the 3 x 3 mean hides it from the histogram
  // (levels 10 and 37), but the spike itself maps through the table: above
  // hi, it takes hi's entry.
  ST_Image *src = Make(6, 9, [](int y, int x) { return y == 3 && x == 4 ? 255 : 10; });
  ST_Image *dst = nullptr;
  ASSERT_EQ(ZqLomoU8Image_v1(src, &dst, 1, 0, 1.0f), 0);
  EXPECT_EQ(At(dst, 3, 4), m_testArray[37]);
  EXPECT_EQ(m_testArray[255], m_testArray[37]);
  EXPECT_EQ(At(dst, 0, 0), m_testArray[10]);
  ZqReleaseImage(&src);
  ZqReleaseImage(&dst);
}

TEST(ZqLomoU8Image, RefusalsAndMessages) {
  ST_Image *src = Make(4, 6, [](int, int) { return 9; });
  ST_Size other = {4, 5};
  ST_Image *wrong = ZqCreateImage(&other, DEPTH_8U);
  ST_Image *kept = wrong;
  {
    LibLogCapture log;
    EXPECT_EQ(ZqLomoU8Image(nullptr, &wrong, 0, 1.0f), -1);
    EXPECT_EQ(ZqLomoU8Image_v1(src, &wrong, 0, 0, 1.0f), -2);
    EXPECT_EQ(ZqLomoU8Image_v2(src, &wrong, 0, 0, 1.0f), -2);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "ZqLomoU8Image.........input image is not reliable",
                                  "ZqLomoU8Image.........size not reliable",
                                  "ZqLomoU8Image.........size not reliable"}));
  }
  EXPECT_EQ(wrong, kept);
  EXPECT_EQ(ZqLomoU8Image_v1(src, &wrong, -1, 0, 1.0f), -1);
  ZqReleaseImage(&wrong);
  ZqReleaseImage(&src);
}

}  // namespace
