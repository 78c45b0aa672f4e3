/*
 * Tests the image library's conversion and histogram routines: 2 x 2 block averaging, stretching
 * any depth to bytes, scaled and float-to-byte conversion, band thresholding, min-max and
 * histogram-based normalisation, and drawing histogram and curve images. Each test builds its
 * input with NewImage, Fill or Set and calls one routine. It then compares every output pixel with
 * a value the test works out itself. Refusal tests capture the library's log with LibLogCapture,
 * and they paint any target with a sentinel byte to show that a refused call writes nothing.
 * Allocation tests make the nth heap request fail with HeapFailureAt and compare ZqGetMallocCnts
 * before and after to show that nothing leaks.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "src/heap_failure_at.h"
#include "src/lib_log_capture.h"
#include "src/image/ZqImgHist.h"
#include "src/image/ZqImgProc.h"
#include "src/image/ZqMemoryManager.h"
#include "zq_test_image.h"

namespace {

using testing_support::HeapFailureAt;
using testing_support::At;
using testing_support::Fill;
using testing_support::ImagePtr;
using testing_support::LibLogCapture;
using testing_support::NewImage;
using testing_support::Paint;

// Pixel (r, c) of an image of any depth as double; Set writes one.
double Get(const ST_Image *img, int r, int c) {
  // The switch value is cast to uint32_t and the signed-depth labels are cast to the same type, so
  // every label compares in one type.
  switch (static_cast<uint32_t>(img->depth)) {
    case DEPTH_8U: return At<uint8_t>(img, r, c);
    case static_cast<uint32_t>(DEPTH_8S): return At<int8_t>(img, r, c);
    case DEPTH_16U: return At<uint16_t>(img, r, c);
    case static_cast<uint32_t>(DEPTH_16S): return At<int16_t>(img, r, c);
    case static_cast<uint32_t>(DEPTH_32S): return At<int32_t>(img, r, c);
    case DEPTH_32F: return At<float>(img, r, c);
    case DEPTH_64F: return At<double>(img, r, c);
  }
  // Reached only for a depth with no case here, such as DEPTH_1U. It records a non-fatal failure
  // and returns 0 so the caller's loop can go on.
  ADD_FAILURE() << "depth " << img->depth;
  return 0;
}
void Set(const ST_Image *img, int r, int c, double v) {
  switch (static_cast<uint32_t>(img->depth)) {
    // Each value is converted to the pixel type. Callers pass values already inside that type's
    // range, because converting an out-of-range floating value to an integer type is undefined.
    case DEPTH_8U: At<uint8_t>(img, r, c) = static_cast<uint8_t>(v); return;
    case static_cast<uint32_t>(DEPTH_8S): At<int8_t>(img, r, c) = static_cast<int8_t>(v); return;
    case DEPTH_16U: At<uint16_t>(img, r, c) = static_cast<uint16_t>(v); return;
    case static_cast<uint32_t>(DEPTH_16S): At<int16_t>(img, r, c) = static_cast<int16_t>(v); return;
    case static_cast<uint32_t>(DEPTH_32S): At<int32_t>(img, r, c) = static_cast<int32_t>(v); return;
    case DEPTH_32F: At<float>(img, r, c) = static_cast<float>(v); return;
    case DEPTH_64F: At<double>(img, r, c) = v; return;
  }
  ADD_FAILURE() << "depth " << img->depth;
}

// For every depth, each output pixel must equal the mean of its 2 x 2 source block: truncated
// toward zero for integer depths, and within a relative 1e-6 for float depths.
TEST(ZqFour2One, MeansOfTwoByTwoBlocksPerDepth) {
  // Values near each type's ends: the four-pixel sums overflow the type and,
  // for signed 32-bit pixels, 32 bits.
  struct Case {
    int32_t depth;
    double lo, hi;
    bool integer;
  } cases[] = {
      {DEPTH_8U, 0, 255, true},
      {DEPTH_8S, -128, 127, true},
      {DEPTH_16U, 0, 65535, true},
      {DEPTH_16S, -32768, 32767, true},
      {DEPTH_32S, INT32_MIN, INT32_MAX, true},
      {DEPTH_32F, -1e6, 1e6, false},
      {DEPTH_64F, -1e12, 1e12, false},
  };
  // Each case builds a 6 x 10 source from its depth's lo and hi ends, shrinks it, and checks
  // depth, size and every pixel.
  for (const Case &c : cases) {
    ImagePtr src = NewImage(6, 10, c.depth);  // 5 output columns: rows padded for 8-bit
    for (int r = 0; r < 6; ++r)
      for (int col = 0; col < 10; ++col) {
        // Mostly extremes, with a few steps between them.
        double t = ((r * 7 + col * 3) % 5) / 4.0;
        // Levels below t = 0.5 sit within 5% of the range above lo, and the rest within 5% below
        // hi. For 8U: t = 0.25 gives 6.375, floored to 6; t = 0.5 gives 242.25, floored to 242; t
        // = 1 gives 255.
        double v = c.lo + (c.hi - c.lo) * (t < 0.5 ? t * 0.1 : 1 - (1 - t) * 0.1);
        Set(src.get(), r, col, c.integer ? std::floor(v) : v);
      }
    ImagePtr dst(ZqFour2One(src.get()));
    ASSERT_NE(dst, nullptr) << c.depth;
    EXPECT_EQ(dst->depth, c.depth);
    ASSERT_EQ(dst->height, 3);
    ASSERT_EQ(dst->width, 5);
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 5; ++col) {
        // The reference sum is taken in long double, so four pixels near INT32_MAX or INT32_MIN
        // add up without the overflow the routine must avoid.
        long double sum = 0;
        // k runs over the block in row order: k / 2 picks the row offset and k % 2 the column
        // offset.
        for (int k = 0; k < 4; ++k) sum += Get(src.get(), 2 * r + k / 2, 2 * col + k % 2);
        // std::trunc rounds toward zero, so a negative block sum of -5 is expected as -1, not -2.
        long double want = c.integer ? std::trunc(sum / 4) : sum / 4;
        EXPECT_NEAR(Get(dst.get(), r, col), static_cast<double>(want),
                    c.integer ? 0 : std::fabs(static_cast<double>(want)) * 1e-6)
            << "depth " << c.depth << " at " << r << "," << col;
      }
  }
}

TEST(ZqFour2One, RefusesOddSizesAndBadImages) {
  ImagePtr odd_w = NewImage(4, 5, DEPTH_32F);
  ImagePtr odd_h = NewImage(3, 6, DEPTH_32F);
  ImagePtr bits = NewImage(4, 8, DEPTH_1U);
  // The fields are, in order: depth, width, height, byte size, row stride and pixels. This record
  // has sensible sizes but no pixel buffer, so the only check it can fail is the imageData one.
  ST_Image bare = {DEPTH_8U, 6, 4, 32, 8, nullptr};
  LibLogCapture log;
  EXPECT_EQ(ZqFour2One(nullptr), nullptr);
  EXPECT_EQ(ZqFour2One(odd_w.get()), nullptr);
  EXPECT_EQ(ZqFour2One(odd_h.get()), nullptr);
  EXPECT_EQ(ZqFour2One(bits.get()), nullptr);
  EXPECT_EQ(ZqFour2One(&bare), nullptr);
  const std::string odd = "ZqFour2One...(src->width % 2 != 0) || (src->height % 2 != 0)";
  // The messages must appear in call order, one per refused call. Both odd-size images log the
  // same width-or-height line.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"ZqFour2One...src == NULL", odd, odd,
                                                      "ZqFour2One...src->depth == DEPTH_1U",
                                                      "ZqFour2One...src->imageData == NULL"}));
}

// Each case fills a 2-row x 3-column source and expects an 8-bit result: (v - min) * 255 / (max -
// min), truncated. For 16U, min is 100 and max is 300, so 200 maps to 127, not 128.
TEST(ZqCovertImgforStore, StretchesEveryDepthToBytes) {
  struct Case {
    int32_t depth;
    std::vector<double> in;    // 3 columns x 2 rows, row by row
    std::vector<int> out;
  } cases[] = {
      {DEPTH_8U, {0, 7, 255, 1, 2, 3}, {0, 7, 255, 1, 2, 3}},
      {DEPTH_16U, {100, 300, 100, 300, 200, 100}, {0, 255, 0, 255, 127, 0}},
      // All values negative: the maximum is the largest of them, not 0.
      {DEPTH_16S, {-5, -3, -4, -5, -5, -3}, {0, 255, 127, 0, 0, 255}},
      // The range spans 2^32 - 1.
      {DEPTH_32S, {INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, INT32_MAX}, {0, 255, 127, 127, 0, 255}},
      {DEPTH_32F, {0.25, 0.5, 0.75, 0.25, 0.25, 0.75}, {0, 127, 255, 0, 0, 255}},
      // A flat image has no range: all 0.
      {DEPTH_32F, {3, 3, 3, 3, 3, 3}, {0, 0, 0, 0, 0, 0}},
      // Depths without a stretch stay 0.
      {DEPTH_64F, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}},
      {DEPTH_8S, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    // NewImage takes rows first, then columns. i / 3 is the row and i % 3 the column.
    ImagePtr src = NewImage(2, 3, c.depth);
    for (int i = 0; i < 6; ++i) Set(src.get(), i / 3, i % 3, c.in[i]);
    ImagePtr dst(ZqCovertImgforStore(src.get()));
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(dst->depth, DEPTH_8U);
    std::vector<int> got;
    for (int i = 0; i < 6; ++i) got.push_back(At<uint8_t>(dst.get(), i / 3, i % 3));
    EXPECT_EQ(got, c.out) << "depth " << c.depth;
  }
  // The null call is checked after the loop so that the capture holds only its message.
  LibLogCapture log;
  EXPECT_EQ(ZqCovertImgforStore(nullptr), nullptr);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"ZqCovertImgforStore...src == NULL"});
}

TEST(ZqCovertImgforStore, OnlyTheImageRowsSetTheRange) {
  // One row of 16-bit pixels 100 300 200 in a block that holds a second
  // row of zeros and 900s beyond the image: the range is 100..300.
  uint16_t block[8] = {100, 300, 200, 0, 0, 900, 0, 900};
  // The stride is 8 bytes, which is four 16-bit pixels, and the height is 1. Only the first three
  // values lie inside the image, so 200 maps to (200 - 100) * 255 / 200 = 127.
  ST_Image one = {DEPTH_16U, 3, 1, 8, 8, reinterpret_cast<uint8_t *>(block)};
  ImagePtr dst(ZqCovertImgforStore(&one));
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(At<uint8_t>(dst.get(), 0, 0), 0);
  EXPECT_EQ(At<uint8_t>(dst.get(), 0, 1), 255);
  EXPECT_EQ(At<uint8_t>(dst.get(), 0, 2), 127);
  // One column: the rows of 4 bytes carry a padding pixel of 7 that is not
  // part of the image either.
  uint16_t padded[4] = {100, 7, 300, 7};
  // The stride is 4 bytes, which is two 16-bit pixels per row, and the width is 1. The second
  // value in each row is padding, so the range comes from 100 and 300 alone.
  ST_Image column = {DEPTH_16U, 1, 2, 8, 4, reinterpret_cast<uint8_t *>(padded)};
  ImagePtr out(ZqCovertImgforStore(&column));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(At<uint8_t>(out.get(), 0, 0), 0);
  EXPECT_EQ(At<uint8_t>(out.get(), 1, 0), 255);
}

// Expects dst = src * scale + shift for every pixel, from 8-bit into float. For r = 2, c = 4: 24 *
// 0.5 - 1 = 11.
TEST(ZqConvertScale, ScalesEveryPixelRowByRow) {
  ImagePtr src = NewImage(3, 5, DEPTH_8U);  // 5 bytes in rows of 8
  ImagePtr dst = NewImage(3, 5, DEPTH_32F);
  Fill<uint8_t>(src.get(), [](int r, int c) { return static_cast<uint8_t>(10 * r + c); });
  // The byte rows are padded to 8 while the float rows are not. A correct result therefore shows
  // that each image's own stride is used row by row.
  ZqConvertScale(src.get(), dst.get(), 0.5f, -1.0f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(At<float>(dst.get(), r, c), (10 * r + c) * 0.5f - 1.0f);
}

// Each case must log exactly its one message and leave both real targets with their sentinel
// bytes.
TEST(ZqConvertScale, RefusalsWriteNothing) {
  ImagePtr src = NewImage(3, 5, DEPTH_8U);
  ImagePtr dst = NewImage(3, 5, DEPTH_32F);
  ImagePtr wide = NewImage(3, 6, DEPTH_32F);
  ImagePtr tall = NewImage(4, 5, DEPTH_32F);
  ImagePtr bytes = NewImage(3, 5, DEPTH_8U);
  ImagePtr floats = NewImage(3, 5, DEPTH_32F);  // a float source beside a float target
  // Records with valid sizes but no pixels. Each reaches only the imageData check, once from the
  // source side and once from the target side.
  ST_Image bare = {DEPTH_8U, 5, 3, 24, 8, nullptr};
  ST_Image bare_out = {DEPTH_32F, 5, 3, 60, 20, nullptr};
  struct Case {
    const ST_Image *src;
    ST_Image *dst;
    float scale;
    const char *message;
  } cases[] = {
      {nullptr, dst.get(), 1, "ZqConvertScale...(srcImg == NULL) || (dstImg == NULL) || (scale == 0)"},
      {src.get(), dst.get(), 0, "ZqConvertScale...(srcImg == NULL) || (dstImg == NULL) || (scale == 0)"},
      {src.get(), wide.get(), 1, "ZqConvertScale...dstImg->width != srcImg->width"},
      {src.get(), tall.get(), 1, "ZqConvertScale...dstImg->height != srcImg->height"},
      {src.get(), bytes.get(), 1, "ZqConvertScale...(srcImg->depth != DEPTH_8U) || (dstImg->depth != DEPTH_32F)"},
      {src.get(), nullptr, 1, "ZqConvertScale...(srcImg == NULL) || (dstImg == NULL) || (scale == 0)"},
      {floats.get(), dst.get(), 1, "ZqConvertScale...(srcImg->depth != DEPTH_8U) || (dstImg->depth != DEPTH_32F)"},
      {&bare, dst.get(), 1, "ZqConvertScale...(srcImg->imageData == NULL) || (dstImg->imageData == NULL)"},
      {src.get(), &bare_out, 1, "ZqConvertScale...(srcImg->imageData == NULL) || (dstImg->imageData == NULL)"},
  };
  // The source holds 9, not the sentinel, so any pixel written to a target would show up as a
  // changed byte.
  Paint(src.get(), 9);
  for (const Case &c : cases) {
    // Both targets are repainted for each case, so one case's writes cannot hide another's.
    Paint(dst.get(), 0x5a);
    Paint(bytes.get(), 0x5a);
    LibLogCapture log;
    ZqConvertScale(c.src, c.dst, c.scale, 0);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{c.message});
    for (int i = 0; i < dst->imageSize; ++i) ASSERT_EQ(dst->imageData[i], 0x5a);
    for (int i = 0; i < bytes->imageSize; ++i) ASSERT_EQ(bytes->imageData[i], 0x5a);
  }
}

// The cases show the mapping: v * 255 truncated, anything at or below 0 and NaN give 0, anything
// at or above 1 gives 255. For example, 0.1 gives 25.5, stored as 25, and 0.999 gives 254.745,
// stored as 254.
TEST(ZqFloatImage2U8, TruncatesAndLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in = {-0.5f, 0.0f, 0.5f, 1.0f, 1.01f, 3.0f, nan, 0.1f, 1e30f, 0.999f};
  const std::vector<int> want = {0, 0, 127, 255, 255, 255, 0, 25, 255, 254};
  ImagePtr src = NewImage(2, 5, DEPTH_32F);
  for (int i = 0; i < 10; ++i) At<float>(src.get(), i / 5, i % 5) = in[i];
  ST_Image *dst = nullptr;  // created by the call: 5 bytes in rows of 8
  ZqFloatImage2U8(src.get(), &dst);
  ASSERT_NE(dst, nullptr);
  // The call creates the target, so the test takes ownership of it here and frees it at scope end.
  ImagePtr owned(dst);
  std::vector<int> got;
  for (int i = 0; i < 10; ++i) got.push_back(At<uint8_t>(dst, i / 5, i % 5));
  EXPECT_EQ(got, want);
}

TEST(ZqFloatImage2U8, RefusesMismatchedTargets) {
  ImagePtr src = NewImage(2, 5, DEPTH_32F);
  ImagePtr wide = NewImage(2, 6, DEPTH_8U);
  ImagePtr tall = NewImage(3, 5, DEPTH_8U);
  ImagePtr floats = NewImage(2, 5, DEPTH_32F);
  ImagePtr bytes = NewImage(2, 5, DEPTH_8U);
  ImagePtr bytes_src = NewImage(2, 5, DEPTH_8U);  // a byte source beside a byte target
  ST_Image bare = {DEPTH_32F, 5, 2, 40, 20, nullptr};
  ST_Image bare_out = {DEPTH_8U, 5, 2, 0, 8, nullptr};  // no bytes to paint or compare
  struct Case {
    ST_Image *dst;
    const char *message;
    // Cases that leave this member at its default use the shared 2 x 5 float source.
    const ST_Image *src = nullptr;  // NULL: the 2 x 5 float image
  } cases[] = {
      {wide.get(), "ZqFloatImage2U8......dstImg->width != srcImg->width"},
      {tall.get(), "ZqFloatImage2U8......dstImg->height != srcImg->height"},
      {floats.get(), "ZqFloatImage2U8...(srcImg->depth != DEPTH_32F) || ((*dstImg)->depth != DEPTH_8U)"},
      {bytes.get(), "ZqFloatImage2U8...(srcImg->depth != DEPTH_32F) || ((*dstImg)->depth != DEPTH_8U)",
       bytes_src.get()},
      {bytes.get(), "ZqFloatImage2U8......(srcImg->imageData == NULL) || (dstImg->imageData == NULL)",
       &bare},
      {&bare_out, "ZqFloatImage2U8......(srcImg->imageData == NULL) || (dstImg->imageData == NULL)"},
  };
  Fill<float>(src.get(), [](int, int) { return 0.5f; });
  for (const Case &c : cases) {
    // bare_out has byte size 0, so painting it and comparing it both touch no memory.
    Paint(c.dst, 0x5a);
    ST_Image *dst = c.dst;
    LibLogCapture log;
    ZqFloatImage2U8(c.src != nullptr ? c.src : src.get(), &dst);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{c.message});
    // A refused call must leave the caller's pointer aimed at the target it gave, never replacing
    // it or setting it to null.
    EXPECT_EQ(dst, c.dst);
    for (int i = 0; i < c.dst->imageSize; ++i) ASSERT_EQ(c.dst->imageData[i], 0x5a);
  }
  // Without an image or a place for the result nothing is made.
  ST_Image *none = nullptr;
  LibLogCapture log;
  ZqFloatImage2U8(nullptr, &none);
  // No address for the result: the call logs a message and creates nothing.
  ZqFloatImage2U8(src.get(), nullptr);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(log.Messages(), std::vector<std::string>(2, "ZqFloatImage2U8...(srcImg == NULL) || (dstImg == NULL)"));
}

// With flag 0, pixels from 10 to 20 inclusive become 255 and all others become 0. Flag 1 swaps the
// two. The values 9, 10, 20 and 21 test both edges of the band.
TEST(ZqThreasholdImageU8, BandAndInverseBand) {
  ImagePtr src = NewImage(2, 5, DEPTH_8U);
  const std::vector<int> in = {0, 9, 10, 11, 19, 20, 21, 255, 15, 10};
  for (int i = 0; i < 10; ++i) At<uint8_t>(src.get(), i / 5, i % 5) = static_cast<uint8_t>(in[i]);
  for (uint8_t flag : {0, 1}) {
    ST_Image *dst = nullptr;
    // The target starts as null, so the call must create it. It returns 0 on success.
    ASSERT_EQ(ZqThreasholdImageU8(src.get(), &dst, 10, 20, flag), 0);
    ImagePtr owned(dst);
    for (int i = 0; i < 10; ++i) {
      bool inside = in[i] >= 10 && in[i] <= 20;
      // == binds tighter than ?:, so this reads (inside == (flag == 0)) ? 255 : 0.
      EXPECT_EQ(At<uint8_t>(dst, i / 5, i % 5), inside == (flag == 0) ? 255 : 0) << in[i];
    }
  }
  // A 5 x 2 image has the same pixel count as the 2 x 5 source but swapped sides, so it must still
  // count as a size mismatch (-2).
  ImagePtr other = NewImage(5, 2, DEPTH_8U);
  ImagePtr wide = NewImage(2, 6, DEPTH_8U);
  ImagePtr tall = NewImage(3, 5, DEPTH_8U);
  ST_Image *swapped = other.get();
  const std::string mismatch =
      "ZqThreasholdImageU8...((*dst)->width != src->width) || ((*dst)->height != src->height)";
  LibLogCapture log;
  EXPECT_EQ(ZqThreasholdImageU8(src.get(), &swapped, 0, 1, 0), -2);
  EXPECT_EQ(ZqThreasholdImageU8(nullptr, &swapped, 0, 1, 0), -1);
  EXPECT_EQ(ZqThreasholdImageU8(src.get(), nullptr, 0, 1, 0), -1);
  // A target one column too wide, or one row too tall, must be refused and keep its sentinel
  // pixels.
  for (ST_Image *target : {wide.get(), tall.get()}) {
    Paint(target, 0x5a);
    ST_Image *dst = target;
    EXPECT_EQ(ZqThreasholdImageU8(src.get(), &dst, 0, 255, 0), -2);
    EXPECT_EQ(dst, target);
    for (int i = 0; i < target->imageSize; ++i) ASSERT_EQ(target->imageData[i], 0x5a);
  }
  // Log order follows the calls: the swapped target, two null arguments, then the wide and tall
  // targets.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                mismatch, "ZqThreasholdImageU8...(src == NULL) || (dst == NULL)",
                                "ZqThreasholdImageU8...(src == NULL) || (dst == NULL)", mismatch,
                                mismatch}));
}

// Zero-width or zero-height sources must still give a result of the same shape without reading any
// pixel. The pixel pointer is non-null, so the emptiness check is the only thing that prevents a
// read.
TEST(ZqCovertImgforStore, EmptyImagesReadNoPixel) {
  // The pixels sit at an address no process maps: reading one would fault.
  uint8_t *unmapped = reinterpret_cast<uint8_t *>(uintptr_t{64});
  for (int32_t depth : {DEPTH_16U, DEPTH_32F}) {
    ST_Image no_cols = {depth, 0, 2, 0, 0, unmapped};
    // Zero rows with a 12-byte stride: the width is valid, but no row exists to read.
    ST_Image no_rows = {depth, 3, 0, 0, 12, unmapped};
    for (const ST_Image *img : {&no_cols, &no_rows}) {
      // The result must exist and keep the zero dimension.
      ImagePtr dst(ZqCovertImgforStore(img));
      ASSERT_NE(dst, nullptr) << depth;
      EXPECT_EQ(dst->width, img->width);
      EXPECT_EQ(dst->height, img->height);
    }
  }
}

// The pixels are r + c on a 3 x 5 grid. Counting the cells on each diagonal gives 1, 2, 3, 3, 3,
// 2, 1 for the values 0 to 6.
TEST(ZqCalcU8ImageHist, CountsTheBandAndChecksFirst) {
  ImagePtr img = NewImage(3, 5, DEPTH_8U);
  Fill<uint8_t>(img.get(), [](int r, int c) { return static_cast<uint8_t>(r + c); });  // 0..6
  std::vector<int32_t> hist(10, -7);
  // The band 0..7 is inclusive: entry 7 is cleared to 0 because no pixel has value 7, and entries
  // 8 and 9 keep their -7.
  ASSERT_EQ(ZqCalcU8ImageHist(img.get(), hist.data(), 0, 7), 0);
  EXPECT_EQ(hist, (std::vector<int32_t>{1, 2, 3, 3, 3, 2, 1, 0, -7, -7}));
  // A band from 2: entries 2..4 cleared and counted, the others untouched.
  std::fill(hist.begin(), hist.end(), -7);
  ASSERT_EQ(ZqCalcU8ImageHist(img.get(), hist.data(), 2, 4), 0);
  EXPECT_EQ(hist, (std::vector<int32_t>{-7, -7, 3, 3, 3, -7, -7, -7, -7, -7}));

  ImagePtr floats = NewImage(3, 5, DEPTH_32F);
  ImagePtr empty = NewImage(0, 5, DEPTH_8U);
  std::fill(hist.begin(), hist.end(), -7);
  LibLogCapture log;
  EXPECT_EQ(ZqCalcU8ImageHist(nullptr, hist.data(), 0, 7), -1);
  EXPECT_EQ(ZqCalcU8ImageHist(img.get(), nullptr, 0, 7), -1);
  // A band whose start lies above its end is refused (-1). Wrong depth gives -2 and an empty image
  // gives -3, and each refusal logs one line.
  EXPECT_EQ(ZqCalcU8ImageHist(img.get(), hist.data(), 5, 4), -1);
  EXPECT_EQ(ZqCalcU8ImageHist(floats.get(), hist.data(), 0, 7), -2);
  EXPECT_EQ(ZqCalcU8ImageHist(empty.get(), hist.data(), 0, 7), -3);
  EXPECT_EQ(log.Messages().size(), 5u);
  // The histogram is refilled before the refusals, and none of them may clear any entry.
  EXPECT_EQ(hist, std::vector<int32_t>(10, -7));  // refused calls clear nothing
}

// Normalize_u8 on a raw buffer and ZqNormalizeU8Image on an image must give the same stretch. A
// flat input, with no range, becomes all 255.
TEST(Normalize, MinMaxStretchOnImagesAndBuffers) {
  struct Case {
    std::vector<uint8_t> in;  // 2 rows x 5 columns
    std::vector<uint8_t> out;
  } cases[] = {
      {{10, 20, 10, 20, 10, 20, 20, 10, 10, 20}, {0, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
      {{7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, std::vector<uint8_t>(10, 255)},
      // (v - lo) * 255 / (hi - lo), rounded: 15 -> (5 * 255 + 5) / 10 = 128.
      {{10, 15, 20, 11, 19, 10, 10, 10, 10, 10}, {0, 128, 255, 26, 230, 0, 0, 0, 0, 0}},
      {{0, 255, 1, 254, 128, 0, 0, 0, 0, 0}, {0, 255, 1, 254, 128, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> buf(10);
    // Arguments are the buffer, width 5, height 2 and the output buffer.
    ASSERT_EQ(Normalize_u8(c.in.data(), 5, 2, buf.data()), 0);
    EXPECT_EQ(buf, c.out);

    ImagePtr src = NewImage(2, 5, DEPTH_8U);
    for (int i = 0; i < 10; ++i) At<uint8_t>(src.get(), i / 5, i % 5) = c.in[i];
    ST_Image *dst = nullptr;
    // The target starts as null, so the routine creates it.
    ASSERT_EQ(ZqNormalizeU8Image(src.get(), &dst), 0);
    ImagePtr owned(dst);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(At<uint8_t>(dst, i / 5, i % 5), c.out[i]) << i;
  }
  std::vector<uint8_t> in(4, 3), out(4, 9);
  // Width 0 is accepted (0), and the output buffer keeps its 9s.
  EXPECT_EQ(Normalize_u8(in.data(), 0, 2, out.data()), 0);  // empty: nothing written
  EXPECT_EQ(out, std::vector<uint8_t>(4, 9));
  LibLogCapture log;
  EXPECT_EQ(Normalize_u8(nullptr, 2, 2, out.data()), -1);
  EXPECT_EQ(ZqNormalizeU8Image(nullptr, nullptr), -1);
  EXPECT_EQ(log.Messages().size(), 2u);
}

TEST(HistNormalize_u8, BoundsFromTheSmoothedHistogram) {
  // Two grey levels, 640 pixels each. Smoothing twice spreads each level
  // over five bins (1, 4, 6, 4, 1) / 16; with fraction 0.1 (m = 128) the
  // count from below crosses m at bin 59 (40 -> 200: 200 is nearer) and the
  // count from above at bin 181.
  std::vector<uint8_t> img(1280);
  // The two levels alternate, so each row holds both of them.
  for (size_t i = 0; i < img.size(); ++i) img[i] = i % 2 ? 180 : 60;
  std::vector<uint8_t> out(img.size());
  // 40 x 32 = 1280 pixels, so each level has 640 pixels, as worked out above.
  ASSERT_EQ(HistNormalize_u8(img.data(), 40, 32, out.data(), 0.1f), 0);
  for (size_t i = 0; i < img.size(); ++i) {
    // lo 59, hi 181: ((v - 59) * 255 + 61) / 122.
    ASSERT_EQ(out[i], img[i] == 60 ? 2 : 253) << i;
  }
  // In place, with the same result.
  ASSERT_EQ(HistNormalize_u8(img.data(), 40, 32, img.data(), 0.1f), 0);
  EXPECT_EQ(img, out);

  // Two pixels of each level moved to 0 and 255: 638 per level leaves the
  // crossings at 59 (41 -> 200) and 181, and the pixels outside the bounds
  // are limited to 0 and 255.
  for (size_t i = 0; i < img.size(); ++i) img[i] = i % 2 ? 180 : 60;
  // Four pixels moved to the ends. Positions 4 and 5 keep 60 and 180 and must map as before.
  img[0] = img[2] = 0;
  img[1] = img[3] = 255;
  ASSERT_EQ(HistNormalize_u8(img.data(), 40, 32, out.data(), 0.1f), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6),
            (std::vector<uint8_t>{0, 255, 0, 255, 2, 253}));

  // Levels 20 and 220 give bounds 19 and 221 (range 202). A pixel just
  // above the upper bound stretches to (203 * 255 + 101) / 202 = 256,
  // one past white, and is limited to 255.
  for (size_t i = 0; i < img.size(); ++i) img[i] = i % 2 ? 220 : 20;
  // 222 lies above the upper bound 221, which gives the 256 worked out above.
  img[1] = img[3] = 222;
  ASSERT_EQ(HistNormalize_u8(img.data(), 40, 32, out.data(), 0.1f), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6),
            (std::vector<uint8_t>{1, 255, 1, 255, 1, 254}));
}

TEST(HistNormalize_u8, FlatImagesAndCrossedBounds) {
  // Smoothing spreads a single level over bins v - 2 .. v + 2, so a flat
  // image maps to mid-grey; at the ends of the range it stays there. A
  // fraction of 1 or more makes the bounds cross: all white.
  struct Case {
    uint8_t value;
    float fraction;
    uint8_t out;
  } cases[] = {{100, 0.1f, 128}, {100, -1.0f, 128}, {0, 0.1f, 0},
               {255, 0.1f, 255}, {100, 1.0f, 255},  {100, 7.0f, 255}};
  for (const Case &c : cases) {
    // A flat 6 x 4 image of the case's value. The expected output is uniform, so every pixel must
    // match.
    std::vector<uint8_t> img(6 * 4, c.value), out(img.size());
    ASSERT_EQ(HistNormalize_u8(img.data(), 6, 4, out.data(), c.fraction), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(img.size(), c.out)) << int{c.value} << " " << c.fraction;
  }
  LibLogCapture log;
  // Null source and output: refused with -1.
  EXPECT_EQ(HistNormalize_u8(nullptr, 1, 1, nullptr, 0.1f), -1);
}

// Rows of an 8-bit image as strings: '#' 255, '.' 0, 'o' 100, '+' 128.
std::vector<std::string> Picture(const ST_Image *img) {
  std::vector<std::string> rows;
  for (int r = 0; r < img->height; ++r) {
    std::string s;
    for (int c = 0; c < img->width; ++c) {
      switch (At<uint8_t>(img, r, c)) {
        case 255: s += '#'; break;
        case 0: s += '.'; break;
        case 100: s += 'o'; break;
        case 128: s += '+'; break;
        default: s += '?';
      }
    }
    rows.push_back(s);
  }
  return rows;
}

// 9 columns over 3 bins give 3 columns per bin. Each bar rises from the bottom row to count * 6 /
// max rows. For {3, 1, 2} that is 6, 2 and 4 rows. An all-zero histogram draws nothing.
TEST(ZqCreateHistImage, DrawsBarsScaledToTheLargestCount) {
  struct Case {
    std::vector<int32_t> hist;
    std::vector<std::string> picture;  // 6 rows x 9 columns
  } cases[] = {
      {{2, 4, 0}, {"...###...", "...###...", "...###...", "######...", "######...", "######..."}},
      {{3, 1, 2}, {"###......", "###......", "###...###", "###...###", "#########", "#########"}},
      {{0, 0, 0}, std::vector<std::string>(6, ".........")},
  };
  for (const Case &c : cases) {
    ST_Image *dst = nullptr;
    // Arguments are the histogram, width 9, height 6, 3 bins and the result address.
    ASSERT_EQ(ZqCreateHistImage(c.hist.data(), 9, 6, 3, &dst), 0);
    ImagePtr owned(dst);
    EXPECT_EQ(Picture(dst), c.picture);
  }
  ImagePtr wrong = NewImage(9, 6, DEPTH_8U);
  // NewImage(9, 6) has 9 rows and 6 columns, the picture's size transposed, so a call that passes
  // it must be refused.
  ST_Image *swapped = wrong.get();
  int32_t hist[3] = {1, 2, 3};
  LibLogCapture log;
  EXPECT_EQ(ZqCreateHistImage(hist, 9, 6, 3, &swapped), -1);
  // Zero bins is refused even with a well-formed histogram.
  EXPECT_EQ(ZqCreateHistImage(hist, 9, 6, 0, &swapped), -1);
  EXPECT_EQ(ZqCreateHistImage(nullptr, 9, 6, 3, &swapped), -1);
  EXPECT_EQ(log.Messages().size(), 3u);
  // A picture without columns or without rows is refused; one of each is drawn.
  for (auto [width, height, want] : {std::tuple{0, 6, -1}, {9, 0, -1}, {1, 6, 0}, {9, 1, 0}}) {
    ST_Image *made = nullptr;
    EXPECT_EQ(ZqCreateHistImage(hist, width, height, 3, &made), want) << width << " x " << height;
    ImagePtr owned(made);
    EXPECT_EQ(made != nullptr, want == 0);
  }
}

TEST(ZqCreatePixelExpImage, PlotsCurveAndDiagonal) {
  // 256 columns: one per entry. 10 rows.
  std::vector<int32_t> curve(256);
  // curve[k] = 255 - k, so the curve runs opposite to the rising diagonal the image also draws.
  for (int k = 0; k < 256; ++k) curve[k] = 255 - k;  // the falling diagonal
  ST_Image *dst = nullptr;
  ASSERT_EQ(ZqCreatePixelExpImage(curve.data(), 256, 10, &dst), 0);
  ImagePtr owned(dst);
  // Collects column k from top to bottom as one character per row, so the curve ('o') and the
  // diagonal ('+') can be compared in one string.
  auto column = [&](int k) {
    std::string s;
    for (int r = 0; r < 10; ++r) s += Picture(dst)[r][k];
    return s;
  };
  // k = 0: curve at j = 0 (rows 0, 1), diagonal at g = 10 (row 9).
  EXPECT_EQ(column(0), "oo.......+");
  // k = 255: curve at j = 10 (rows 8, 9), diagonal at g = 0 (row 0).
  EXPECT_EQ(column(255), "+.......oo");
  // k = 128: curve j = 10 - 4 = 6 (rows 4..7), then the diagonal
  // g = (int)(10 - 5.02) = 4 over rows 3 and 4.
  EXPECT_EQ(column(128), "...++ooo..");
  // k = 229: g = (int)(10 - 8.98) = 1 still takes rows 0 and 1; k = 230:
  // g = 0, row 0 alone. The curve (26, then 25) gives j = 9, then 10.
  EXPECT_EQ(column(229), "++.....ooo");
  EXPECT_EQ(column(230), "+.......oo");

  // Curve values whose product with the height overflows 32 bits land above
  // the image (rows 0 and 1); negative ones below it.
  std::fill(curve.begin(), curve.end(), INT32_MAX);
  ST_Image *high = nullptr;
  ASSERT_EQ(ZqCreatePixelExpImage(curve.data(), 256, 10, &high), 0);
  ImagePtr high_owned(high);
  // INT32_MAX for every column: rows 0 and 1 of a middle column are the curve.
  EXPECT_EQ(Picture(high)[0][128], 'o');
  EXPECT_EQ(Picture(high)[1][128], 'o');
  std::fill(curve.begin(), curve.end(), INT32_MIN);
  ST_Image *low = nullptr;
  ASSERT_EQ(ZqCreatePixelExpImage(curve.data(), 256, 10, &low), 0);
  ImagePtr low_owned(low);
  // INT32_MIN: no row of the column may show the curve.
  for (int r = 0; r < 10; ++r) EXPECT_NE(Picture(low)[r][128], 'o') << r;

  LibLogCapture log;
  // A refused call with no curve must log exactly one line.
  EXPECT_EQ(ZqCreatePixelExpImage(nullptr, 256, 10, &dst), -1);
  EXPECT_EQ(log.Messages().size(), 1u);
}

// Each bad argument of the histogram functions refused on its own: the
// result code, one line logged, and the histogram, the buffer or the
// target image given keeps what it held. The limits themselves are taken.
TEST(HistogramFunctions, RefuseEachBadArgumentAlone) {
  ImagePtr img = NewImage(3, 5, DEPTH_8U);  // values 0..6
  Fill<uint8_t>(img.get(), [](int r, int c) { return static_cast<uint8_t>(r + c); });
  ImagePtr floats = NewImage(3, 5, DEPTH_32F);
  // Targets: the source's size, then a column, a row or the depth wrong.
  ImagePtr same = NewImage(3, 5, DEPTH_8U), narrow = NewImage(3, 4, DEPTH_8U),
           short_ = NewImage(2, 5, DEPTH_8U), wide = NewImage(3, 6, DEPTH_8U),
           tall = NewImage(4, 5, DEPTH_8U), deep = NewImage(3, 5, DEPTH_32F);
  // h starts one entry into a 12-entry vector. Entry 0 and the entries past the band are guards: a
  // write before or after the band, for example from a band starting at -1, would change one of
  // them.
  std::vector<int32_t> hist(12, -7);  // the function sees hist.data() + 1
  int32_t *h = hist.data() + 1;
  int32_t curve[256] = {0};
  // 15 bytes hold a 5 x 3 buffer of 9s. The case check expects all of them unchanged after each
  // refused call.
  std::vector<uint8_t> buf(15, 9);
  struct Case {
    const char *what;
    int32_t want;
    std::function<int32_t()> call;
    ST_Image *target;  // must keep its pixels (and stay the target)
  };
  // Builds a call that normalises into a given target and also checks that the caller's pointer
  // still aims at that target.
  auto normalize = [&](ST_Image *to) {
    return [&img, to]() {
      ST_Image *t = to;
      const int32_t r = ZqNormalizeU8Image(img.get(), &t);
      EXPECT_EQ(t, to);
      return r;
    };
  };
  // As normalize, but drawing a histogram picture of the given size and bin count into the given
  // target.
  auto histImage = [&](ST_Image *to, int32_t width, int32_t height, int32_t bins) {
    return [&h, to, width, height, bins]() {
      ST_Image *t = to;
      const int32_t r = ZqCreateHistImage(h, width, height, bins, &t);
      EXPECT_EQ(t, to);
      return r;
    };
  };
  // As normalize, but drawing the curve picture of the given size.
  auto expImage = [&](ST_Image *to, int32_t width, int32_t height) {
    return [&curve, to, width, height]() {
      ST_Image *t = to;
      const int32_t r = ZqCreatePixelExpImage(curve, width, height, &t);
      EXPECT_EQ(t, to);
      return r;
    };
  };
  // Each case breaks a single argument and keeps the others valid. The refusal is therefore caused
  // by that one argument.
  const Case cases[] = {
      {"hist: no histogram", -1, [&] { return ZqCalcU8ImageHist(img.get(), nullptr, 0, 7); }, nullptr},
      {"hist: band from -1", -1, [&] { return ZqCalcU8ImageHist(img.get(), h, -1, 7); }, nullptr},
      {"hist: band 5..4", -1, [&] { return ZqCalcU8ImageHist(img.get(), h, 5, 4); }, nullptr},
      {"normalize: no source", -1, [&] { ST_Image *t = same.get(); return ZqNormalizeU8Image(nullptr, &t); }, same.get()},
      {"normalize: no target address", -1, [&] { return ZqNormalizeU8Image(img.get(), nullptr); }, nullptr},
      {"normalize: floats in", -1, [&] { ST_Image *t = same.get(); return ZqNormalizeU8Image(floats.get(), &t); }, same.get()},
      {"normalize: target a column short", -2, normalize(narrow.get()), narrow.get()},
      {"normalize: target a row short", -2, normalize(short_.get()), short_.get()},
      {"normalize: target a column long", -2, normalize(wide.get()), wide.get()},
      {"normalize: target a row long", -2, normalize(tall.get()), tall.get()},
      {"normalize: float target", -2, normalize(deep.get()), deep.get()},
      {"buffer: no target", -1, [&] { return Normalize_u8(buf.data(), 5, 3, nullptr); }, nullptr},
      {"hist-normalize: no source", -1, [&] { return HistNormalize_u8(nullptr, 5, 3, buf.data(), 0.1f); }, nullptr},
      {"hist-normalize: no target", -1, [&] { return HistNormalize_u8(buf.data(), 5, 3, nullptr, 0.1f); }, nullptr},
      {"hist image: no target address", -1, [&] { return ZqCreateHistImage(h, 5, 3, 3, nullptr); }, nullptr},
      {"hist image: no histogram", -1, [&] { ST_Image *t = same.get(); return ZqCreateHistImage(nullptr, 5, 3, 3, &t); }, same.get()},
      {"hist image: 0 bins", -1, histImage(same.get(), 5, 3, 0), same.get()},
      {"hist image: -1 bins", -1, histImage(same.get(), 5, 3, -1), same.get()},
      {"hist image: width 0, none given", -1, histImage(nullptr, 0, 3, 3), nullptr},
      {"hist image: height 0, none given", -1, histImage(nullptr, 5, 0, 3), nullptr},
      {"hist image: width -1", -1, histImage(same.get(), -1, 3, 3), same.get()},
      {"hist image: height -1", -1, histImage(same.get(), 5, -1, 3), same.get()},
      {"hist image: target a column short", -1, histImage(narrow.get(), 5, 3, 3), narrow.get()},
      {"hist image: target a row short", -1, histImage(short_.get(), 5, 3, 3), short_.get()},
      {"hist image: float target", -1, histImage(deep.get(), 5, 3, 3), deep.get()},
      {"curve image: no target address", -1, [&] { return ZqCreatePixelExpImage(curve, 5, 3, nullptr); }, nullptr},
      // No target given: nothing is created.
      {"curve image: width 0", -1, expImage(nullptr, 0, 3), nullptr},
      {"curve image: height 0", -1, expImage(nullptr, 5, 0), nullptr},
      {"curve image: width -1", -1, expImage(nullptr, -1, 3), nullptr},
      {"curve image: height -1", -1, expImage(nullptr, 5, -1), nullptr},
      {"curve image: target a row long", -1, expImage(tall.get(), 5, 3), tall.get()},
  };
  // For each case the target is painted 0x3c. The call must return the expected code and log
  // exactly one line. The guarded histogram, the buffer and the target's pixels must come through
  // unchanged.
  for (const Case &c : cases) {
    if (c.target != nullptr) Paint(c.target, 0x3c);
    LibLogCapture log;
    EXPECT_EQ(c.call(), c.want) << c.what;
    EXPECT_EQ(log.Messages().size(), 1u) << c.what;
    EXPECT_EQ(hist, std::vector<int32_t>(12, -7)) << c.what;
    EXPECT_EQ(buf, std::vector<uint8_t>(15, 9)) << c.what;
    if (c.target != nullptr) {
      for (int i = 0; i < c.target->imageSize; ++i) ASSERT_EQ(c.target->imageData[i], 0x3c) << c.what;
    }
  }

  // The limits: a band of one value, one bin, a picture of one column or
  // one row, into a target of the right size.
  ASSERT_EQ(ZqCalcU8ImageHist(img.get(), h, 4, 4), 0);
  EXPECT_EQ(std::vector<int32_t>(hist.begin(), hist.begin() + 7), (std::vector<int32_t>{-7, -7, -7, -7, -7, 3, -7}));
  ST_Image *t = same.get();
  EXPECT_EQ(ZqNormalizeU8Image(img.get(), &t), 0);
  // The largest value, 6, sits at row 2, column 4 and must stretch to 255.
  EXPECT_EQ(At<uint8_t>(same.get(), 2, 4), 255);  // 6 is the top
  // One bin into a target of the right size, 3 rows x 5 columns.
  EXPECT_EQ(ZqCreateHistImage(h, 5, 3, 1, &t), 0);
  for (auto [width, height] : {std::pair{1, 3}, {5, 1}}) {
    ST_Image *made = nullptr;
    EXPECT_EQ(ZqCreatePixelExpImage(curve, width, height, &made), 0) << width << "x" << height;
    ImagePtr owned(made);
    EXPECT_NE(made, nullptr);
  }
}

// For nth = 0 and 1, the first or second heap request fails inside each creating routine. Each
// call must report failure, leave the result null, and release whatever it did obtain.
TEST(ImageCreatingConversions, CreationFailuresLeakNothing) {
  ImagePtr f = NewImage(4, 6, DEPTH_32F);
  ImagePtr b = NewImage(4, 6, DEPTH_8U);
  int32_t hist[2] = {1, 2}, curve[256] = {0};
  for (int nth = 0; nth < 2; ++nth) {
    // The allocation count is taken before any failing call and compared after all of them.
    const int32_t start = ZqGetMallocCnts();
    LibLogCapture log;
    {
      HeapFailureAt fail(nth);
      EXPECT_EQ(ZqFour2One(f.get()), nullptr);
    }
    {
      HeapFailureAt fail(nth);
      EXPECT_EQ(ZqCovertImgforStore(f.get()), nullptr);
    }
    // The same result pointer is reused by every call below. It stays null only if each failed
    // call leaves it null.
    ST_Image *dst = nullptr;
    {
      HeapFailureAt fail(nth);
      ZqFloatImage2U8(f.get(), &dst);
      EXPECT_EQ(dst, nullptr);
    }
    {
      HeapFailureAt fail(nth);
      // Thresholding and normalisation report a failed creation with -2. The two picture routines
      // report -1.
      EXPECT_EQ(ZqThreasholdImageU8(b.get(), &dst, 0, 1, 0), -2);
    }
    {
      HeapFailureAt fail(nth);
      EXPECT_EQ(ZqNormalizeU8Image(b.get(), &dst), -2);
    }
    {
      HeapFailureAt fail(nth);
      EXPECT_EQ(ZqCreateHistImage(hist, 6, 4, 2, &dst), -1);
    }
    {
      HeapFailureAt fail(nth);
      EXPECT_EQ(ZqCreatePixelExpImage(curve, 6, 4, &dst), -1);
    }
    EXPECT_EQ(dst, nullptr);
    // An unchanged count shows that every partial allocation was released.
    EXPECT_EQ(ZqGetMallocCnts(), start);
  }
}

}  // namespace
