// Direction, wave and rotated-grid tables, padding and recoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <vector>

#include "minutiae/lfs_image.h"
#include "minutiae/lfs_tables.h"

namespace {

// Entry i holds the angle i * pi / 8 for 16 directions, so entry 4 is pi/2 and entry 8 is pi. The
// values are compared exactly, which holds only because each cosine and sine is snapped to a
// multiple of 1/16384.
TEST(LfsTablesTest, Dir2radHoldsSnappedCosinesOfTwiceTheBlockAngle) {
  lfs_dir2rad *t = nullptr;
  ASSERT_EQ(init_dir2rad(&t, 16), 0);
  EXPECT_EQ(t->ndirs, 16);
  EXPECT_EQ(t->cos[0], 1.0);
  EXPECT_EQ(t->sin[0], 0.0);
  EXPECT_EQ(t->cos[4], 0.0);  // cos(pi/2) is not exactly 0 before snapping
  EXPECT_EQ(t->sin[4], 1.0);
  EXPECT_EQ(t->cos[8], -1.0);
  // 0.70710678 * 16384 = 11585.24, which snaps to 11585.
  EXPECT_EQ(t->cos[2], 11585.0 / 16384);  // cos(pi/4) = 0.70710678 snapped
  EXPECT_EQ(t->sin[12], -1.0);
  free_dir2rad(t);
}

// Wave w runs through coefficients[w] full cycles over the 24 samples. Each sample is checked
// against the direct formula to within a few units in the last place.
TEST(LfsTablesTest, DftWavesMakeTheirCoefficientsCyclesPerWindow) {
  const double coefficients[] = {1.0, 2.0, 3.0, 4.0};
  lfs_dftwaves *t = nullptr;
  ASSERT_EQ(init_dftwaves(&t, coefficients, 4, 24), 0);
  EXPECT_EQ(t->nwaves, 4);
  EXPECT_EQ(t->wavelen, 24);
  for (int w = 0; w < 4; ++w) {
    for (int j = 0; j < 24; ++j) {
      EXPECT_DOUBLE_EQ(t->waves[w]->cos[j], std::cos(2 * M_PI / 24 * coefficients[w] * j));
      EXPECT_DOUBLE_EQ(t->waves[w]->sin[j], std::sin(2 * M_PI / 24 * coefficients[w] * j));
    }
  }
  // Wave 2 (three cycles) is back at its start after 8 samples; not snapped.
  EXPECT_NEAR(t->waves[2]->cos[8], 1.0, 1e-12);
  // One cycle over 24 samples puts sample 6 at pi/2, where the double cosine is not exactly 0. A
  // nonzero value here shows that these tables are left unsnapped, unlike the dir2rad table.
  EXPECT_NE(t->waves[0]->cos[6], 0.0);
  free_dftwaves(t);
}

// A pad of -1 asks for the pad to be computed from the grid's diagonal, rounded to the nearest
// whole number: 4.97 and 5.2 both give 5. A pad given below that size returns -32, while one at or
// above it is kept as passed. A relative flag other than the two modes returns -31.
TEST(LfsTablesTest, RotgridsCheckTheirPad) {
  const struct {
    int pad, w, h, mode;
    int expected_result, expected_pad;
  } cases[] = {
      {-1, 24, 24, LFS_RELATIVE_TO_CORNER, 0, 5},  // (sqrt(1152) - 24) / 2 = 4.97
      {4, 24, 24, LFS_RELATIVE_TO_CORNER, -32, 0},
      {5, 24, 24, LFS_RELATIVE_TO_CORNER, 0, 5},
      {12, 24, 24, LFS_RELATIVE_TO_CORNER, 0, 12},
      {-1, 7, 9, LFS_RELATIVE_TO_CENTER, 0, 5},  // (sqrt(130) - 1) / 2 = 5.2
      {-1, 7, 9, 2, -31, 0},
  };
  for (const auto &c : cases) {
    lfs_rotgrids *t = nullptr;
    // Only the failures may print, and each must print its exact error line.
    testing::internal::CaptureStderr();
    const int r = init_rotgrids(&t, 100, 100, c.pad, M_PI / 2, 16, c.w, c.h, c.mode);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.expected_result) << c.pad << " " << c.mode;
    if (r == 0) {
      EXPECT_EQ(t->pad, c.expected_pad);
      EXPECT_EQ(t->ngrids, 16);
      EXPECT_EQ(t->grid_w, c.w);
      EXPECT_EQ(t->grid_h, c.h);
      EXPECT_EQ(t->relative2, c.mode);
      EXPECT_EQ(t->start_angle, M_PI / 2);
      EXPECT_EQ(err, "");
      free_rotgrids(t);
    } else if (r == -32) {
      EXPECT_EQ(err, "ERROR : init_rotgrids : Pad passed is too small\n");
    } else {
      EXPECT_EQ(err, "ERROR : init_rotgrids : Illegal relative flag : 2\n");
    }
  }
}

// Each grid cell holds an offset into the padded image, counted in row-major order with rows 10 +
// 2 * 2 = 14 wide. With two grids starting at angle 0, the second lies a quarter turn round, as
// the expected offsets below assume.
TEST(LfsTablesTest, RotgridOffsetsFollowTheRotation) {
  // A 3 x 3 centre grid over an image 10 wide with pad 2 (rows of 14).
  lfs_rotgrids *t = nullptr;
  ASSERT_EQ(init_rotgrids(&t, 10, 10, 2, 0.0, 2, 3, 3, LFS_RELATIVE_TO_CENTER), 0);
  const int row = 14;
  std::vector<int> unrotated, quarter;
  // In centre mode the offsets run from -15 for the top-left cell (k = -1, j = -1) up to +15. In
  // the quarter-turn grid, that same first cell becomes 1 - 14 = -13.
  for (int j = -1; j <= 1; ++j)
    for (int k = -1; k <= 1; ++k) {
      unrotated.push_back(k + row * j);   // angle 0: the grid as it is
      quarter.push_back(-j + row * k);    // angle pi/2: x = -u, y = k
    }
  EXPECT_EQ(std::vector<int>(t->grids[0], t->grids[0] + 9), unrotated);
  EXPECT_EQ(std::vector<int>(t->grids[1], t->grids[1] + 9), quarter);
  free_rotgrids(t);

  // Corner mode keeps the window's top-left origin: the unrotated grid starts at 0.
  ASSERT_EQ(init_rotgrids(&t, 10, 10, 2, 0.0, 1, 3, 3, LFS_RELATIVE_TO_CORNER), 0);
  EXPECT_EQ(t->grids[0][0], 0);
  // The bottom-right cell, at column 2 and row 2, lies 2 + 2 * 14 = 30 places from the origin.
  EXPECT_EQ(t->grids[0][8], 2 + 2 * row);
  free_rotgrids(t);
}

TEST(LfsTablesTest, PowerTableAndStatsHaveTheirShapes) {
  double **powers = nullptr;
  // The table has 4 rows, one per wave, each holding 16 entries, one per direction.
  ASSERT_EQ(alloc_dir_powers(&powers, 4, 16), 0);
  for (int w = 0; w < 4; ++w)
    for (int d = 0; d < 16; ++d) powers[w][d] = w * d;  // every cell writable
  free_dir_powers(powers, 4);
  free_dir_powers(nullptr, 4);  // a table never handed out is ignored, rows and all

  int32_t *wis, *dirs;
  double *maxs, *norms;
  // Each of the four arrays holds 16 entries, and writing entry 15 touches the last one of each.
  ASSERT_EQ(alloc_power_stats(&wis, &maxs, &dirs, &norms, 16), 0);
  wis[15] = dirs[15] = 1;
  maxs[15] = norms[15] = 1.0;
  // Each array holds one entry per statistic, seen also without a sanitizer.
  EXPECT_GE(malloc_usable_size(wis), 16 * sizeof(int32_t));
  EXPECT_GE(malloc_usable_size(maxs), 16 * sizeof(double));
  EXPECT_GE(malloc_usable_size(dirs), 16 * sizeof(int32_t));
  EXPECT_GE(malloc_usable_size(norms), 16 * sizeof(double));
  std::free(wis);
  std::free(maxs);
  std::free(dirs);
  std::free(norms);
}

TEST(LfsTablesTest, PadScaleAndRecode) {
  const unsigned char img[] = {10, 20, 30, 40, 50, 60};  // 3 x 2
  unsigned char *padded = nullptr;
  int pw = 0, ph = 0;
  // A pad of 1 on every side turns the 3 x 2 image into 5 x 4, with the border filled with 128.
  ASSERT_EQ(pad_uchar_image(&padded, &pw, &ph, img, 3, 2, 1, 128), 0);
  ASSERT_EQ(pw, 5);
  ASSERT_EQ(ph, 4);
  const std::vector<unsigned char> expected = {
      128, 128, 128, 128, 128,  //
      128, 10,  20,  30,  128,  //
      128, 40,  50,  60,  128,  //
      128, 128, 128, 128, 128,
  };
  EXPECT_EQ(std::vector<unsigned char>(padded, padded + 20), expected);
  // Every pixel is divided by 4 with the remainder dropped. Thus 128 gives 32, 10 gives 2, and
  // index 13, which holds 60, gives 15.
  scale_to_6_bits(padded, pw, ph);
  EXPECT_EQ(padded[0], 32);
  EXPECT_EQ(padded[6], 2);
  EXPECT_EQ(padded[13], 15);
  std::free(padded);

  // A pad of 0 gives a plain copy with the same size.
  ASSERT_EQ(pad_uchar_image(&padded, &pw, &ph, img, 3, 2, 0, 128), 0);
  EXPECT_EQ(std::vector<unsigned char>(padded, padded + 6),
            std::vector<unsigned char>(img, img + 6));
  // Pixels below the threshold take the second argument and the rest take the third. Thus 10, 20
  // and 30 become 1, while 40 itself, 50 and 60 become 0.
  gray_to_binary(40, 1, 0, padded, 3, 2);
  EXPECT_EQ(std::vector<unsigned char>(padded, padded + 6),
            (std::vector<unsigned char>{1, 1, 1, 0, 0, 0}));
  gray_to_binary(1, 255, 0, padded, 3, 2);  // back: ridge 0, valley 255
  EXPECT_EQ(std::vector<unsigned char>(padded, padded + 6),
            (std::vector<unsigned char>{0, 0, 0, 255, 255, 255}));
  std::free(padded);
}

}  // namespace
