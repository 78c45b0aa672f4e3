// The crop-and-standardise chain of the no-finger input preparation, the
// bounding-range search and the window copy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/image/ZqMemoryManager.h"
#include "src/netModel/input_preprocess_tool_no_finger.h"

namespace {

// 20 rows x 16 columns of 255 with a dark 6 x 10 block at rows 5..10,
// columns 3..12, a row of exactly 8 dark pixels and a column of exactly 5.
std::vector<float> Page() {
  std::vector<float> img(20 * 16, 255.0f);
  for (int y = 5; y <= 10; ++y) {
    for (int x = 3; x <= 12; ++x) img[y * 16 + x] = static_cast<float>(y * 16 + x) / 4;
  }
  for (int x = 0; x < 8; ++x) img[15 * 16 + x] = 0.0f;  // 8 dark: not a row
  for (int y = 0; y < 5; ++y) img[y * 16 + 14] = 0.0f;  // 5 dark: not a column
  return img;
}

TEST(CropChain, CutKeepsRowsAndColumnsWithEnoughDarkPixels) {
  const std::vector<float> img = Page();
  ST_ImgCropInfo info = {0, 0, 0, 0.0f};
  float *crop = cut_white_margin(img.data(), 20, 16, &info);
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(info.rows, 6);
  EXPECT_EQ(info.cols, 10);
  EXPECT_EQ(info.count, 60);
  double sum = 0.0;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(crop[y * 10 + x], img[(y + 5) * 16 + x + 3]);
      sum += img[(y + 5) * 16 + x + 3];
    }
  }
  EXPECT_EQ(info.sum, static_cast<float>(sum));
  ZqSafeFree(crop);
  const std::vector<float> white(20 * 16, 255.0f);
  EXPECT_EQ(cut_white_margin(white.data(), 20, 16, &info), nullptr);
  // A dark block in the top left corner: the crop starts at row 0, column 0.
  std::vector<float> corner = white;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 9; ++x) corner[y * 16 + x] = static_cast<float>(y * 10 + x);
  }
  crop = cut_white_margin(corner.data(), 20, 16, &info);
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(info.rows, 6);
  EXPECT_EQ(info.cols, 9);
  EXPECT_EQ(crop[0], 0.0f);
  EXPECT_EQ(crop[5 * 9 + 8], 58.0f);
  ZqSafeFree(crop);
  // Dark is below 128: a black block at rows 4..10, columns 3..12 whose
  // last row and last column are 127 or 128 keeps them only at 127.
  for (const float edge : {127.0f, 128.0f}) {
    std::vector<float> block = white;
    for (int y = 4; y <= 10; ++y) {
      for (int x = 3; x <= 12; ++x) block[y * 16 + x] = y == 10 || x == 12 ? edge : 0.0f;
    }
    crop = cut_white_margin(block.data(), 20, 16, &info);
    ASSERT_NE(crop, nullptr) << edge;
    EXPECT_EQ(info.rows, edge < 128.0f ? 7 : 6) << edge;
    EXPECT_EQ(info.cols, edge < 128.0f ? 10 : 9) << edge;
    ZqSafeFree(crop);
  }
}

// No crop without an image, a record, a row with more than 8 dark pixels and
// a column with more than 5: *info stays as it was and nothing is left on
// the heap.
TEST(CropChain, CutRefusals) {
  const std::vector<float> page = Page();
  std::vector<float> one_row(20 * 16, 255.0f);  // 16 dark in row 7: one per column
  for (int x = 0; x < 16; ++x) one_row[7 * 16 + x] = 0.0f;
  std::vector<float> one_column(20 * 16, 255.0f);  // 20 dark in column 4: one per row
  for (int y = 0; y < 20; ++y) one_column[y * 16 + 4] = 0.0f;
  ST_ImgCropInfo info = {-5, -5, -5, -5.0f};
  struct Case {
    const char *what;
    const float *image;
    int32_t rows, cols;
    ST_ImgCropInfo *info;
  } cases[] = {
      {"no image", nullptr, 20, 16, &info},
      {"no record", page.data(), 20, 16, nullptr},
      {"no rows", page.data(), 0, 16, &info},
      {"no columns", page.data(), 20, 0, &info},
      {"a dark row but no dark column", one_row.data(), 20, 16, &info},
      {"a dark column but no dark row", one_column.data(), 20, 16, &info},
  };
  const int32_t heap_blocks = gMallocCnts;
  for (const Case &c : cases) {
    EXPECT_EQ(cut_white_margin(c.image, c.rows, c.cols, c.info), nullptr) << c.what;
    EXPECT_EQ(info.rows, -5) << c.what;
    EXPECT_EQ(info.cols, -5) << c.what;
    EXPECT_EQ(gMallocCnts, heap_blocks) << c.what;
  }
}

TEST(CropChain, StandardiseRemovesTheMeanAndDividesByDeviationPlusATenth) {
  std::vector<float> v = {1, 2, 3, 4};
  const ST_ImgCropInfo info = {2, 2, 4, 10.0f};
  ASSERT_EQ(img_std_deal_v2(v.data(), &info), 0);
  const float scale = static_cast<float>(std::sqrt(5.0 / 3.0) + double{0.1f});
  const std::vector<float> want = {-1.5f / scale, -0.5f / scale, 0.5f / scale, 1.5f / scale};
  EXPECT_EQ(v, want);
  // One value only loses its mean (no division by 0); no values: nothing.
  std::vector<float> one = {7.0f};
  const ST_ImgCropInfo single = {1, 1, 1, 7.0f};
  img_std_deal_v2(one.data(), &single);
  EXPECT_EQ(one[0], 0.0f);
  const ST_ImgCropInfo none = {0, 0, 0, 3.0f};
  img_std_deal_v2(one.data(), &none);
  EXPECT_EQ(one[0], 0.0f);
  // No values or no crop record: nothing to do.
  EXPECT_EQ(img_std_deal_v2(nullptr, &info), 0);
  EXPECT_EQ(img_std_deal_v2(v.data(), nullptr), 0);
  EXPECT_EQ(v, want);
}

TEST(CropChain, FillCopiesAllButTheLastRowAndColumnIntoALargerZeroBlock) {
  const std::vector<float> crop = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ST_ImgCropInfo info = {3, 3, 9, 45.0f};
  float *fill = fill_margin(crop.data(), &info, 4, 5);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(info.rows, 4);
  EXPECT_EQ(info.cols, 5);
  EXPECT_EQ(info.count, 20);
  const std::vector<float> want = {1, 2, 0, 0, 0, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<float>(fill, fill + 20), want);
  ZqSafeFree(fill);
  // A crop at least as large as the target is left alone.
  ST_ImgCropInfo big = {3, 3, 9, 45.0f};
  EXPECT_EQ(fill_margin(crop.data(), &big, 3, 2), nullptr);
  EXPECT_EQ(big.count, 9);
}

// The filled block is max(crop, target) on each axis, as soon as either
// axis of the crop is short; the crop without its last row and column at its
// top left.
TEST(CropChain, FillBlockShapes) {
  const std::vector<float> crop = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int32_t target_rows, target_cols;
    int32_t rows, cols;  // of the filled block; 0: no block
  } cases[] = {
      {4, 5, 4, 5}, {3, 4, 3, 4}, {2, 4, 3, 4}, {4, 3, 4, 3},
      {4, 2, 4, 3}, {3, 3, 0, 0}, {2, 3, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.target_rows) + "x" + std::to_string(c.target_cols));
    ST_ImgCropInfo info = {3, 3, 9, 45.0f};
    const int32_t heap_blocks = gMallocCnts;
    float *fill = fill_margin(crop.data(), &info, c.target_rows, c.target_cols);
    if (c.rows == 0) {
      EXPECT_EQ(fill, nullptr);
      EXPECT_EQ(info.rows, 3);
      EXPECT_EQ(info.cols, 3);
      EXPECT_EQ(info.count, 9);
      EXPECT_EQ(gMallocCnts, heap_blocks);
      continue;
    }
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(info.rows, c.rows);
    EXPECT_EQ(info.cols, c.cols);
    EXPECT_EQ(info.count, c.rows * c.cols);
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.cols; ++x) {
        const float want = y < 2 && x < 2 ? crop[y * 3 + x] : 0.0f;
        EXPECT_EQ(fill[y * c.cols + x], want) << y << "," << x;
      }
    }
    ZqSafeFree(fill);
    EXPECT_EQ(gMallocCnts, heap_blocks);
  }
}

// No values, no record, an empty block or one past INT32_MAX bytes: no
// block, the record as it was.
TEST(CropChain, FillRefusals) {
  const std::vector<float> crop = {1, 2, 3, 4};
  struct Case {
    const char *what;
    const float *values;
    bool with_info;
    int32_t rows, cols;  // of the crop
    int32_t target_rows, target_cols;
  } cases[] = {
      {"no values", nullptr, true, 2, 2, 4, 4},
      {"no record", crop.data(), false, 2, 2, 4, 4},
      {"empty block", crop.data(), true, 0, 0, 1, 0},
      {"2^30 + 2^15 floats", crop.data(), true, 1, 1, 32769, 32768},
  };
  const int32_t heap_blocks = gMallocCnts;
  for (const Case &c : cases) {
    ST_ImgCropInfo info = {c.cols, c.rows, c.rows * c.cols, 1.0f};
    EXPECT_EQ(fill_margin(c.values, c.with_info ? &info : nullptr, c.target_rows, c.target_cols),
              nullptr)
        << c.what;
    EXPECT_EQ(info.rows, c.rows) << c.what;
    EXPECT_EQ(info.cols, c.cols) << c.what;
    EXPECT_EQ(gMallocCnts, heap_blocks) << c.what;
  }
}

TEST(CropChain, WholeChainRefusesAMissingOrEmptyTarget) {
  const std::vector<float> img = Page();
  std::vector<float> dst(24, -9.0f);
  const int32_t heap_blocks = gMallocCnts;
  EXPECT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 4, 6, nullptr), -1);
  EXPECT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 0, 6, dst.data()), -1);
  EXPECT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 4, 0, dst.data()), -1);
  EXPECT_EQ(dst, std::vector<float>(24, -9.0f));
  EXPECT_EQ(gMallocCnts, heap_blocks);
  // One row or one column is a target: the centred line of the 6 x 10
  // standardised crop.
  ST_ImgCropInfo info = {0, 0, 0, 0.0f};
  float *crop = cut_white_margin(img.data(), 20, 16, &info);
  ASSERT_NE(crop, nullptr);
  img_std_deal_v2(crop, &info);
  std::vector<float> row(6, -9.0f), column(4, -9.0f);
  ASSERT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 1, 6, row.data()), 0);
  ASSERT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 4, 1, column.data()), 0);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(row[x], crop[2 * 10 + 2 + x]) << x;
  for (int y = 0; y < 4; ++y) EXPECT_EQ(column[y], crop[(1 + y) * 10 + 4]) << y;
  // Targets as tall or as wide as the crop need no filling.
  std::vector<float> tall(6 * 4, -9.0f), wide(4 * 10, -9.0f);
  ASSERT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 6, 4, tall.data()), 0);
  ASSERT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 4, 10, wide.data()), 0);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(tall[y * 4 + x], crop[y * 10 + 3 + x]) << y << "," << x;
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(wide[y * 10 + x], crop[(1 + y) * 10 + x]) << y << "," << x;
  }
  ZqSafeFree(crop);
  EXPECT_EQ(gMallocCnts, heap_blocks);
}

TEST(CropChain, WholeChainTakesTheCentredWindow) {
  const std::vector<float> img = Page();
  const int32_t heap_blocks = gMallocCnts;
  // Crop 6 x 10, target 4 x 6: offsets 1 and 2 into the standardised crop.
  ST_ImgCropInfo info = {0, 0, 0, 0.0f};
  float *crop = cut_white_margin(img.data(), 20, 16, &info);
  ASSERT_NE(crop, nullptr);
  img_std_deal_v2(crop, &info);
  std::vector<float> dst(24, -9.0f);
  ASSERT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 4, 6, dst.data()), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst[y * 6 + x], crop[(y + 1) * 10 + x + 2]);
  }
  ZqSafeFree(crop);
  // A target larger than the crop: the filled block, window at offset 0.
  std::vector<float> large(8 * 12, -9.0f);
  ASSERT_EQ(input_process_tool_no_finger(img.data(), 20, 16, 0, 8, 12, large.data()), 0);
  EXPECT_NE(large[4 * 12 + 8], 0.0f);  // crop row 4, column 8
  EXPECT_EQ(large[5 * 12 + 0], 0.0f);  // the crop's last row is not copied
  EXPECT_EQ(large[0 * 12 + 9], 0.0f);  // nor its last column
  const std::vector<float> white(20 * 16, 255.0f);
  EXPECT_EQ(input_process_tool_no_finger(white.data(), 20, 16, 0, 4, 6, dst.data()), -1);
  EXPECT_EQ(gMallocCnts, heap_blocks);
}

TEST(ValidRange, BoundsAreTheOuterRowsAndColumnsWithNonZeroSums) {
  std::vector<float> img(5 * 4, 0.0f);
  img[1 * 4 + 2] = 3.0f;
  img[3 * 4 + 0] = -1.0f;
  img[2 * 4 + 0] = 2.0f, img[2 * 4 + 1] = -2.0f;  // row sum 0: not a bound
  int32_t top, bottom, left, right;
  ASSERT_EQ(get_valid_range(img.data(), 5, 4, &top, &bottom, &left, &right), 0);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 3);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 2);
  img.assign(img.size(), 0.0f);
  img[4 * 4 + 3] = std::numeric_limits<float>::quiet_NaN();  // NaN counts as not 0
  ASSERT_EQ(get_valid_range(img.data(), 5, 4, &top, &bottom, &left, &right), 0);
  EXPECT_EQ(top, 4);
  EXPECT_EQ(right, 3);
  img.assign(img.size(), 0.0f);
  ASSERT_EQ(get_valid_range(img.data(), 5, 4, &top, &bottom, &left, &right), 0);
  EXPECT_EQ(top + bottom + left + right, -4);
}

TEST(ValidRange, RefusesAMissingImageOrSizeAndMissingOutputs) {
  const std::vector<float> img(2 * 3, 1.0f);
  struct Case {
    const float *image;
    int32_t rows, cols, ret, bottom, right;
  } cases[] = {
      {nullptr, 2, 3, -1, -1, -1},   {img.data(), 0, 3, -1, -1, -1},
      {img.data(), 2, 0, -1, -1, -1}, {img.data(), -1, 3, -1, -1, -1},
      {img.data(), 1, 1, 0, 0, 0},   {img.data(), 2, 3, 0, 1, 2},
  };
  for (const Case &c : cases) {
    int32_t top = 7, bottom = 7, left = 7, right = 7;
    EXPECT_EQ(get_valid_range(c.image, c.rows, c.cols, &top, &bottom, &left, &right), c.ret)
        << c.rows << "x" << c.cols;
    EXPECT_EQ(top, c.ret == 0 ? 0 : -1) << c.rows << "x" << c.cols;
    EXPECT_EQ(left, c.ret == 0 ? 0 : -1) << c.rows << "x" << c.cols;
    EXPECT_EQ(bottom, c.bottom) << c.rows << "x" << c.cols;
    EXPECT_EQ(right, c.right) << c.rows << "x" << c.cols;
  }
  for (int missing = 0; missing < 4; ++missing) {
    int32_t v[4] = {7, 7, 7, 7};
    int32_t *p[4] = {&v[0], &v[1], &v[2], &v[3]};
    p[missing] = nullptr;
    EXPECT_EQ(get_valid_range(img.data(), 2, 3, p[0], p[1], p[2], p[3]), -1) << missing;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], 7) << missing << " " << k;
  }
}

TEST(ValidRange, WindowCopyPlacesTheRectangleAtTheTarget) {
  std::vector<float> src(4 * 5);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i);
  std::vector<float> dst(3 * 4, 0.0f);
  const int32_t rect[4] = {1, 2, 2, 3};  // left, right, top, bottom
  ASSERT_EQ(get_big_img_to_small_img_FP32(src.data(), 5, dst.data(), 4, 1, 2, rect), 0);
  const std::vector<float> want = {0, 0, 0, 0, 0, 0, 11, 12, 0, 0, 16, 17};
  EXPECT_EQ(dst, want);
  EXPECT_EQ(get_big_img_to_small_img_FP32(nullptr, 5, dst.data(), 4, 1, 2, rect), -1);
  EXPECT_EQ(get_big_img_to_small_img_FP32(src.data(), 5, nullptr, 4, 1, 2, rect), -1);
  EXPECT_EQ(get_big_img_to_small_img_FP32(src.data(), 5, dst.data(), 4, 1, 2, nullptr), -1);
  EXPECT_EQ(dst, want);
}

}  // namespace
