/*
 * Tests image records: creation with row padding and zeroed pixels, refusals with their logged
 * messages, release, deep cloning, and the float difference ZqSubImage. Each refusal is checked
 * through the messages LibLogCapture collects. Leaks are checked by reading ZqGetMallocCnts before
 * and after, so every image a test creates must be released before the final count is read.
 * ZqSubImage is expected to write b - a pixel by pixel, even when the target overlaps a source,
 * and to leave the target untouched when an argument is missing or too short.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/lib_log_capture.h"
#include "src/image/ZqImage.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using testing_support::LibLogCapture;

// Rows are padded to a multiple of four bytes: 33 one-bit pixels need 5 bytes and get 8, 3 pixels
// of DEPTH_16S need 6 and get 8, and 5 of DEPTH_32F fill exactly 20. No columns gives rowBytes 0;
// no rows still pads the row but gives imageSize 0.
TEST(ZqCreateImage, RowBytesTable) {
  struct Case {
    int32_t rows, cols, depth, rowBytes;
  } cases[] = {
      {3, 5, DEPTH_8U, 8},     {3, 33, DEPTH_1U, 8},   {3, 32, DEPTH_1U, 4},
      {3, 3, DEPTH_16S, 8},    {3, 5, DEPTH_32F, 20},  {3, 5, DEPTH_32S, 20},
      {2, 3, DEPTH_8S, 4},     {2, 3, DEPTH_16U, 8},   {2, 3, DEPTH_64F, 24},
      {1, 1, DEPTH_1U, 4},     {0, 7, DEPTH_8U, 8},    {4, 0, DEPTH_32F, 0},
  };
  // Every image created in the loop is released, so the allocation counter must come back to this
  // value.
  const int32_t start = ZqGetMallocCnts();
  for (const Case &c : cases) {
    ST_Size size = {c.rows, c.cols};
    ST_Image *img = ZqCreateImage(&size, c.depth);
    ASSERT_NE(img, nullptr) << c.cols << " " << c.depth;
    EXPECT_EQ(img->depth, c.depth);
    EXPECT_EQ(img->width, c.cols);
    EXPECT_EQ(img->height, c.rows);
    EXPECT_EQ(img->rowBytes, c.rowBytes) << c.cols << " " << c.depth;
    EXPECT_EQ(img->imageSize, c.rowBytes * c.rows);
    ASSERT_NE(img->imageData, nullptr);
    // A new image's pixels start at zero, padding bytes included.
    for (int32_t i = 0; i < img->imageSize; ++i) ASSERT_EQ(img->imageData[i], 0);
    // Release takes the address of the pointer and sets it to null, which the next line checks.
    ZqReleaseImage(&img);
    EXPECT_EQ(img, nullptr);
  }
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

// Depths 0, 2 and values with the top bit set are refused. 65536 x 65536 bytes, or INT32_MAX
// doubles, do not fit the 32-bit imageSize, so the header, the data step and the creator each log
// a message in that order.
TEST(ZqCreateImage, RefusalsAndTheirMessages) {
  struct Case {
    int32_t rows, cols, depth;
    std::vector<std::string> messages;
  } cases[] = {
      {3, 5, 2, {"ZqInitImageHeader...depth error"}},
      {3, 5, static_cast<int32_t>(0x80000001u), {"ZqInitImageHeader...depth error"}},
      {3, 5, static_cast<int32_t>(0x80000040u), {"ZqInitImageHeader...depth error"}},
      {3, 5, 0, {"ZqInitImageHeader...depth error"}},
      {-1, 5, DEPTH_8U, {"ZqInitImageHeader...pSize->col < 0 || pSize->row < 0"}},
      {3, -5, DEPTH_8U, {"ZqInitImageHeader...pSize->col < 0 || pSize->row < 0"}},
      {65536, 65536, DEPTH_8U,
       {"ZqInitImageHeader...(SINT64)image->imageSize != imageSizeTmp",
        "ZqCreateImageData...(SINT64)img->imageSize != imageSizeTmp",
        "ZqCreateImage...img->imageData malloc fail"}},
      {1, INT32_MAX, DEPTH_64F,
       {"ZqInitImageHeader...(SINT64)image->imageSize != imageSizeTmp",
        "ZqCreateImageData...(SINT64)img->imageSize != imageSizeTmp",
        "ZqCreateImage...img->imageData malloc fail"}},
  };
  const int32_t start = ZqGetMallocCnts();
  for (const Case &c : cases) {
    LibLogCapture log;
    ST_Size size = {c.rows, c.cols};
    EXPECT_EQ(ZqCreateImage(&size, c.depth), nullptr) << c.rows << " " << c.cols;
    EXPECT_EQ(log.Messages(), c.messages) << c.rows << " " << c.cols << " " << c.depth;
  }
  LibLogCapture log;
  EXPECT_EQ(ZqCreateImage(nullptr, DEPTH_8U), nullptr);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"ZqCreateImage...pSize == NULL"});
  EXPECT_EQ(ZqGetMallocCnts(), start);  // no half-made record is left behind
}

// The record fields run depth, width, height, rowBytes, imageSize, imageData; data is made only
// when rowBytes times height equals imageSize and no block is attached yet.
TEST(ZqCreateImageData, RefusesBadRecords) {
  LibLogCapture log;
  ZqCreateImageData(nullptr);
  // Pointing imageData at the record itself only makes it non-null; the call must refuse before
  // touching or freeing it.
  ST_Image has_data = {DEPTH_8U, 4, 1, 4, 4, reinterpret_cast<uint8_t *>(&has_data)};
  ZqCreateImageData(&has_data);
  // rowBytes 4 times height 2 is 8, not the imageSize of 4, so the record is refused.
  ST_Image wrong_size = {DEPTH_8U, 4, 2, 4, 4, nullptr};
  ZqCreateImageData(&wrong_size);
  EXPECT_EQ(wrong_size.imageData, nullptr);
  // Rows of -4 bytes make a consistent but negative size.
  ST_Image negative = {DEPTH_8U, 4, 1, -4, -4, nullptr};
  ZqCreateImageData(&negative);
  EXPECT_EQ(negative.imageData, nullptr);
  // No pixels is a size all the same: a block is made for it.
  ST_Image empty = {DEPTH_8U, 0, 0, 0, 0, nullptr};
  ZqCreateImageData(&empty);
  EXPECT_NE(empty.imageData, nullptr);
  // Only the data block was made here, so it is freed directly and not through an image release.
  ZqSafeFree(empty.imageData);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqCreateImageData...img == NULL",
                                "ZqCreateImageData...img->imageData != 0",
                                "ZqCreateImageData...(SINT64)img->imageSize != imageSizeTmp",
                                "ZqCreateImageData...(SINT64)img->imageSize != imageSizeTmp"}));
}

// A pointer to a null image is accepted silently; only a null address is logged.
TEST(ZqReleaseImage, NullCases) {
  LibLogCapture log;
  ST_Image *none = nullptr;
  ZqReleaseImage(&none);
  ZqReleaseImageHeader(&none);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(log.Messages().empty());
  ZqReleaseImage(nullptr);
  ZqReleaseImageHeader(nullptr);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"ZqReleaseImage...image == NULL",
                                                      "ZqReleaseImageHeader...image == NULL"}));
}

TEST(ZqCloneImage, DeepCopyAndRecordWithoutData) {
  const int32_t start = ZqGetMallocCnts();
  ST_Size size = {3, 5};
  ST_Image *src = ZqCreateImage(&size, DEPTH_16U);
  for (int32_t i = 0; i < src->imageSize; ++i) src->imageData[i] = static_cast<uint8_t>(i * 7);
  ST_Image *copy = ZqCloneImage(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->imageData, src->imageData);
  // The header fields before imageData must match exactly; only the data pointer differs.
  EXPECT_EQ(std::memcmp(copy, src, offsetof(ST_Image, imageData)), 0);
  EXPECT_EQ(std::memcmp(copy->imageData, src->imageData, src->imageSize), 0);

  // A record without pixels clones to a record without pixels that keeps the same sizes.
  ST_Image header_only = *src;
  header_only.imageData = nullptr;
  ST_Image *bare = ZqCloneImage(&header_only);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->imageData, nullptr);
  EXPECT_EQ(bare->imageSize, src->imageSize);

  LibLogCapture log;
  EXPECT_EQ(ZqCloneImage(nullptr), nullptr);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"ZqCloneImage...src == NULL"});
  ZqReleaseImage(&src);
  ZqReleaseImage(&copy);
  ZqReleaseImage(&bare);
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

// The destination may be either source; every pixel, also those after the
// last group of four, is b - a as one subtraction gives it.
TEST(ZqSubImage, InPlaceAndOddSizesGiveEveryDifference) {
  struct Case {
    const char *what;
    int rows, cols, into;  // into: 0 separate image, 1 the first source, 2 the second
  };
  const Case cases[] = {
      {"separate 3x7", 3, 7, 0}, {"into the first 5x5", 5, 5, 1},
      {"into the second 1x3", 1, 3, 2}, {"into the second 4x9", 4, 9, 2},
  };
  for (const Case &c : cases) {
    ST_Size size = {c.rows, c.cols};
    ST_Image *a = ZqCreateImage(&size, DEPTH_32F);
    ST_Image *b = ZqCreateImage(&size, DEPTH_32F);
    ST_Image *d = ZqCreateImage(&size, DEPTH_32F);
    const int n = c.rows * c.cols;
    std::vector<float> want(n);
    for (int i = 0; i < n; ++i) {
      // The divisor i + 1 keeps vb finite for pixel 0; the values are irregular so each pixel is
      // distinct.
      const float va = 0.1f * static_cast<float>(i * i) - 3.3f, vb = 7.7f / static_cast<float>(i + 1);
      std::memcpy(a->imageData + 4 * i, &va, 4);
      std::memcpy(b->imageData + 4 * i, &vb, 4);
      want[i] = vb - va;
    }
    ST_Image *out = c.into == 1 ? a : c.into == 2 ? b : d;
    ZqSubImage(a, b, out);
    for (int i = 0; i < n; ++i) {
      float got;
      std::memcpy(&got, out->imageData + 4 * i, 4);
      // Comparison is bitwise, so each pixel must equal the single float subtraction exactly, not
      // approximately.
      EXPECT_EQ(std::memcmp(&got, &want[i], 4), 0) << c.what << " pixel " << i;
    }
    for (ST_Image **img : {&a, &b, &d}) ZqReleaseImage(img);
  }
}

// One row of n floats of `buf` from float `at` on, as an image record.
ST_Image FloatRow(std::vector<float> &buf, int at, int n) {
  // The record borrows the buffer; it owns nothing and must never be passed to a release.
  return {DEPTH_32F, n, 1, 4 * n, 4 * n, reinterpret_cast<uint8_t *>(buf.data() + at)};
}

TEST(ZqSubImage, OverlappingTargetGivesTheOneByOneDifferences) {
  // Offsets (in floats) of the first source, the second and the target
  // within one buffer; 12 pixels, so three groups of four were possible.
  const struct {
    int a, b, d;
  } cases[] = {{0, 20, 1}, {1, 20, 0}, {0, 20, 21}, {0, 21, 20}, {0, 20, 3}, {4, 20, 1}};
  const int n = 12;
  for (const auto &c : cases) {
    std::vector<float> buf(40);
    for (int i = 0; i < 40; ++i) buf[i] = 1.5f * static_cast<float>(i * i % 17) - 7.25f;
    std::vector<float> want = buf;
    // The expected row is built in ascending order over the same buffer, so an overlap feeds
    // earlier results into later reads. With a at 0 and d at 1, writing d[0] overwrites a[1]
    // before pixel 1 reads it.
    for (int i = 0; i < n; ++i) want[c.d + i] = want[c.b + i] - want[c.a + i];
    ST_Image a = FloatRow(buf, c.a, n), b = FloatRow(buf, c.b, n), d = FloatRow(buf, c.d, n);
    ZqSubImage(&a, &b, &d);
    // All 40 floats are compared, so nothing outside the target may change.
    EXPECT_EQ(std::memcmp(buf.data(), want.data(), sizeof(float) * 40), 0)
        << "a " << c.a << " b " << c.b << " d " << c.d;
  }
}

TEST(ZqSubImage, RefusesEachMissingOrShortImageAlone) {
  const std::string missing = "ZqCloneImage...(src1 == NULL) || (src2 == NULL) || (dst == NULL)";
  const std::string no_data =
      "ZqSubImage...src1->imageData == NULL || src2->imageData == NULL || dst->imageData == NULL";
  const std::string short_one =
      "ZqSubImage...src2->imageSize < src1->imageSize || dst->imageSize < src1->imageSize";
  std::vector<float> pa(3, 5.0f), pb(3, 8.0f), pd(3, -1.0f);
  ST_Image a = FloatRow(pa, 0, 3), b = FloatRow(pb, 0, 3), d = FloatRow(pd, 0, 3);
  ST_Image a_bare = a, b_bare = b, d_bare = d;
  a_bare.imageData = b_bare.imageData = d_bare.imageData = nullptr;
  // A target of 8 bytes is shorter than the 12-byte first source, so the call is refused.
  ST_Image d_short = FloatRow(pd, 0, 2);
  // A first source of zero bytes is not an error: nothing is logged and nothing written.
  ST_Image a_empty = {DEPTH_32F, 0, 1, 0, 0, nullptr};
  ST_Image a_sub = a;
  a_sub.imageSize = 3;  // less than one pixel
  const struct {
    const char *name;
    const ST_Image *a, *b;
    ST_Image *d;
    std::vector<std::string> log;
  } cases[] = {
      {"no first", nullptr, &b, &d, {missing}},
      {"no second", &a, nullptr, &d, {missing}},
      {"first without pixels", &a_bare, &b, &d, {no_data}},
      {"second without pixels", &a, &b_bare, &d, {no_data}},
      {"target without pixels", &a, &b, &d_bare, {no_data}},
      {"short target", &a, &b, &d_short, {short_one}},
      {"empty first", &a_empty, &b, &d, {}},
      {"first of 3 bytes", &a_sub, &b, &d, {}},
  };
  for (const auto &c : cases) {
    LibLogCapture log;
    ZqSubImage(c.a, c.b, c.d);
    EXPECT_EQ(log.Messages(), c.log) << c.name;
    // pd must keep its fill of -1 in every refused or empty case.
    EXPECT_EQ(pd, std::vector<float>(3, -1.0f)) << c.name;
  }
  // One pixel is a whole difference.
  ST_Image a1 = FloatRow(pa, 0, 1);
  // A first source of 4 bytes covers one float: 8 - 5 gives 3, and pd[1] and pd[2] stay -1.
  ZqSubImage(&a1, &b, &d);
  EXPECT_EQ(pd, (std::vector<float>{3.0f, -1.0f, -1.0f}));
}

TEST(ZqSubImage, DifferenceOfFloatImages) {
  ST_Size size = {2, 3};
  ST_Image *a = ZqCreateImage(&size, DEPTH_32F);
  ST_Image *b = ZqCreateImage(&size, DEPTH_32F);
  ST_Image *d = ZqCreateImage(&size, DEPTH_32F);
  auto *fa = reinterpret_cast<float *>(a->imageData);
  auto *fb = reinterpret_cast<float *>(b->imageData);
  for (int i = 0; i < 6; ++i) {
    fa[i] = 0.5f * i;
    fb[i] = 10.0f - i;
  }
  ZqSubImage(a, b, d);
  auto *fd = reinterpret_cast<float *>(d->imageData);
  // Pixel i is (10 - i) - 0.5 i, so 10 - 1.5 i.
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(fd[i], 10.0f - 1.5f * i) << i;

  ST_Size small = {1, 3};
  ST_Image *s = ZqCreateImage(&small, DEPTH_32F);
  // Zeroing the target makes any write by the refused calls below visible in fd[0].
  std::memset(d->imageData, 0, d->imageSize);
  LibLogCapture log;
  ZqSubImage(a, b, nullptr);
  // The second image holds 12 bytes against the first one's 24, so it logs the short-image
  // message.
  ZqSubImage(a, s, d);  // second image too small: nothing written
  EXPECT_EQ(fd[0], 0.0f);
  std::vector<std::string> m = log.Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], "ZqCloneImage...(src1 == NULL) || (src2 == NULL) || (dst == NULL)");
  for (ST_Image **img : {&a, &b, &d, &s}) ZqReleaseImage(img);
}

}  // namespace
