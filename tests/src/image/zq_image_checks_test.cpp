// Local-mean binarisation, minutia count, stripe similarity and the
// eraser-head judgement.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "src/image/ZqImageChecks.h"
#include "src/image/ZqMemoryManager.h"
#include "src/image/ZqThinning.h"
#include "zq_mask_fixture.h"

namespace {

using zq_test::Mask;

// Vertical stripes of period 6 with a fork: a ridge that splits in two.
Mask Ridges(int rows, int cols) {
  Mask m(rows, cols, 200);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      if (x % 6 < 2) m.at(y, x) = 40;
  return m;
}

TEST(BinarizeLocalMean, ComparesWithTheRoundedBoxMean) {
  Mask img(12, 14, 100);
  img.at(5, 6) = 200;  // mean around it: (100 * 120 + 200) / 121 -> 101
  Mask out(12, 14, 9);
  ASSERT_EQ(ZqBinarizeLocalMean(img.data(), 12, 14, out.data()), 0);
  EXPECT_EQ(out.Count(1), 1);
  EXPECT_EQ(out.at(5, 6), 1);
  EXPECT_EQ(out.Count(0), 12 * 14 - 1);
  // In place.
  ASSERT_EQ(ZqBinarizeLocalMean(img.data(), 12, 14, img.data()), 0);
  EXPECT_EQ(img.px, out.px);
  // Sides of 11 or less: the box filter refuses.
  Mask small(11, 20, 5);
  EXPECT_EQ(ZqBinarizeLocalMean(small.data(), 11, 20, out.data()), -3);
  EXPECT_EQ(ZqBinarizeLocalMean(nullptr, 12, 14, out.data()), -1);
  EXPECT_EQ(ZqBinarizeLocalMean(img.data(), 12, 14, nullptr), -1);
  // A side of zero or less on either axis is a bad argument, not a box
  // filter refusal.
  for (auto [rows, cols] : {std::pair{0, 14}, {12, 0}, {-1, 14}, {12, -1}, {0, 0}}) {
    EXPECT_EQ(ZqBinarizeLocalMean(img.data(), rows, cols, out.data()), -1) << rows << " x " << cols;
  }
}

TEST(MinutiaDetect, SizesAndFailures) {
  int32_t count = -1;
  for (auto [rows, cols] : {std::pair{11, 40}, {40, 11}, {8, 8}}) {
    Mask img(rows, cols, 100);
    EXPECT_EQ(ZqMinutiaDetect(img.data(), rows, cols, &count), -3);
  }
  EXPECT_EQ(count, -1);
  Mask flat(30, 30, 100);
  // Flat: nothing is above its mean; the bright phase is empty and the
  // dark phase a solid block whose skeleton is a straight line.
  ASSERT_EQ(ZqMinutiaDetect(flat.data(), 30, 30, &count), 0);
  EXPECT_EQ(count, 0);
  Mask stripes = Ridges(40, 40);
  ASSERT_EQ(ZqMinutiaDetect(stripes.data(), 40, 40, &count), 0);
  EXPECT_EQ(count, 0);  // straight stripes: no branch points

  // Each argument alone.
  count = -1;
  EXPECT_EQ(ZqMinutiaDetect(nullptr, 30, 30, &count), -1);
  EXPECT_EQ(ZqMinutiaDetect(flat.data(), 30, 30, nullptr), -1);
  for (auto [rows, cols] : {std::pair{0, 30}, {30, 0}, {-1, 30}, {30, -1}}) {
    EXPECT_EQ(ZqMinutiaDetect(flat.data(), rows, cols, &count), -1) << rows << " x " << cols;
  }
  EXPECT_EQ(count, -1);

  // A pool without room for the binary image (900 bytes), or for the
  // second copy of it.
  for (int32_t pool : {100, 1000}) {
    ZqSetMemoryPoolEn(1);
    ZqInitMemBlock(pool);
    EXPECT_EQ(ZqMinutiaDetect(flat.data(), 30, 30, &count), -2) << pool;
    if (pool < 900) {  // nor for the box mean
      Mask out(30, 30, 9);
      EXPECT_EQ(ZqBinarizeLocalMean(flat.data(), 30, 30, out.data()), -2);
      EXPECT_EQ(out.Count(9), 900);
    }
    ZqDestroyMemBlock();
    ZqSetMemoryPoolEn(0);
  }
  EXPECT_EQ(count, -1);
}

TEST(MinutiaDetect, SumsTheBrightAndTheDarkPhase) {
  // Dark strokes (one pixel wide) on a bright field: the field next to them
  // binarises to 1 and walls them off, so the dark phase holds the strokes
  // and their forks. Margins of a tenth of each side, rounded: 0 for the
  // bright phase, 1 (then inverted to 0) for the dark phase. A T on 60 x 60
  // (margins 6 and 6), and an H (two forks) on 50 x 70 (margins 5 and 7).
  struct Stroke {
    int y0, x0, y1, x1;
  };
  struct Case {
    int rows, cols;
    std::vector<Stroke> strokes;
  } cases[] = {
      {60, 60, {{20, 30, 45, 30}, {20, 12, 20, 48}}},
      {50, 70, {{12, 20, 38, 20}, {12, 50, 38, 50}, {25, 20, 25, 50}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cols);
    const int rows = c.rows, cols = c.cols;
    const int mr = (rows + 5) / 10, mc = (cols + 5) / 10;
    Mask img(rows, cols, 200);
    for (const Stroke &s : c.strokes) img.Box(s.y0, s.x0, s.y1, s.x1, 40);
    Mask bin(rows, cols);
    ASSERT_EQ(ZqBinarizeLocalMean(img.data(), rows, cols, bin.data()), 0);
    Mask bright = bin, dark = bin;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        if (y < mr || y >= rows - mr || x < mc || x >= cols - mc) {
          bright.at(y, x) = 0;
          dark.at(y, x) = 1;
        }
    int32_t b = -1, d = -1, count = -1;
    ASSERT_EQ(ZqCountSkeletonBranches(bright.data(), rows, cols, &b), 0);
    ASSERT_EQ(ZqGetMinutiaInfo(dark.data(), rows, cols, &d), 0);
    EXPECT_GT(d, 0);  // the dark phase takes part
    ASSERT_EQ(ZqMinutiaDetect(img.data(), rows, cols, &count), 0);
    EXPECT_EQ(count, b + d);
  }
}

TEST(MinutiaDetect, AForkOnTheMarginRowIsNotCounted) {
  // 60 x 60: margins of round(6.0) = 6 rows and columns. A bright stem down
  // column 30 from row `bar` to row 45, and a bright bar along row `bar`
  // over columns 12..48: a fork where they meet, or only the stem when the
  // bar lies in the margin.
  auto count = [](int bar, bool withBar) {
    Mask img(60, 60, 100);
    img.Box(bar, 30, 45, 30, 200);
    if (withBar) img.Box(bar, 12, bar, 48, 200);
    int32_t n = -1;
    EXPECT_EQ(ZqMinutiaDetect(img.data(), 60, 60, &n), 0);
    return n;
  };
  EXPECT_EQ(count(5, true), count(5, false));  // row 5: inside the margin
  EXPECT_GT(count(6, true), count(6, false));  // row 6: the first row measured
}

TEST(MinutiaDetect, AForkOnAnyMarginIsNotCounted) {
  // 60 rows x 80 columns: margins of 6 rows and 8 columns. A stem meets a
  // bar across it; the bar lies on the last margin line of a side or on the
  // first line measured.
  struct Side {
    const char *name;
    bool vertical_bar;  // a bar down a column (left and right sides)
    int margin_line, measured_line;
    int stem_from, stem_to;  // along the stem's axis
  } sides[] = {
      {"top", false, 5, 6, -1, 45},    {"bottom", false, 54, 53, 15, -1},
      {"left", true, 7, 8, -1, 60},    {"right", true, 72, 71, 20, -1},
  };
  for (const Side &s : sides) {
    SCOPED_TRACE(s.name);
    auto count = [&s](int line, bool withBar) {
      Mask img(60, 80, 100);
      const int from = s.stem_from < 0 ? line : s.stem_from;
      const int to = s.stem_to < 0 ? line : s.stem_to;
      if (s.vertical_bar) {
        img.Box(30, from, 30, to, 200);
        if (withBar) img.Box(12, line, 48, line, 200);
      } else {
        img.Box(from, 40, to, 40, 200);
        if (withBar) img.Box(line, 12, line, 68, 200);
      }
      int32_t n = -1;
      EXPECT_EQ(ZqMinutiaDetect(img.data(), 60, 80, &n), 0);
      return n;
    };
    EXPECT_EQ(count(s.margin_line, true), count(s.margin_line, false));
    EXPECT_GT(count(s.measured_line, true), count(s.measured_line, false));
  }
}

TEST(MinutiaDetect, ADarkBridgeOnTheMarginRowIsNotCounted) {
  // 100 rows x 60 columns: margins of 10 rows and 6 columns. Dark stripes
  // (Ridges) binarise to 0 and the light ones to 1 whatever lies near, so a
  // dark bridge across them along row 9 changes only that row, which both
  // phases blank; along row 10 it ties the dark stripes together with forks.
  auto count = [](int bridge) {
    Mask img = Ridges(100, 60);
    if (bridge >= 0) img.Box(bridge, 0, bridge, 59, 40);
    int32_t n = -1;
    EXPECT_EQ(ZqMinutiaDetect(img.data(), 100, 60, &n), 0);
    return n;
  };
  EXPECT_EQ(count(9), count(-1));
  EXPECT_GT(count(10), count(-1));
}

TEST(StripeSimilarity, EqualImagesScoreOne) {
  Mask a = Ridges(36, 40);
  float sim = -1;
  ASSERT_EQ(ZqCalcStripeSimilarity(a.data(), a.data(), 36, 40, 0, &sim), 0);
  EXPECT_FLOAT_EQ(sim, 1.0f);
  // Stripes shifted by three columns (half a period): the best shift of 0..3
  // realigns them.
  Mask b(36, 40, 200);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x + 3) % 6 < 2) b.at(y, x) = 40;
  float s0 = 0, s3 = 0;
  ASSERT_EQ(ZqCalcStripeSimilarity(a.data(), b.data(), 36, 40, 0, &s0), 0);
  ASSERT_EQ(ZqCalcStripeSimilarity(a.data(), b.data(), 36, 40, 3, &s3), 0);
  EXPECT_GT(s3, s0);
  EXPECT_FLOAT_EQ(s3, 1.0f);
  EXPECT_EQ(ZqCalcStripeSimilarity(a.data(), nullptr, 36, 40, 0, &sim), -1);
  Mask tiny(10, 10, 9);
  EXPECT_EQ(ZqCalcStripeSimilarity(tiny.data(), tiny.data(), 10, 10, 0, &sim), -4);
  // One row is a size like any other: it is the local mean's window of 11
  // that cannot fit it.
  EXPECT_EQ(ZqCalcStripeSimilarity(tiny.data(), tiny.data(), 1, 40, 0, &sim), -4);
}

TEST(StripeSimilarity, RefusesEachBadArgumentAlone) {
  Mask a = Ridges(36, 40);
  struct Case {
    const char *name;
    int missing;  // index of the NULL pointer argument, -1 none
    int32_t rows, cols, shift;
  } cases[] = {
      {"reference", 0, 36, 40, 0}, {"image", 1, 36, 40, 0},     {"similarity", 2, 36, 40, 0},
      {"no rows", -1, 0, 40, 0},   {"no columns", -1, 36, 0, 0}, {"rows -1", -1, -1, 40, 0},
      {"columns -1", -1, 36, -1, 0}, {"shift -1", -1, 36, 40, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    float sim = -7;
    auto p = [&](int i, auto *q) { return c.missing == i ? nullptr : q; };
    EXPECT_EQ(ZqCalcStripeSimilarity(p(0, a.data()), p(1, a.data()), c.rows, c.cols, c.shift,
                                     p(2, &sim)),
              -1);
    EXPECT_EQ(sim, -7);
  }
}

// Every pool too short for the scratch of the stripe comparison (or of the
// minutia count before it) fails the call and reports nothing; the first
// long enough gives the result.
TEST(StripeSimilarity, EveryShortPoolFailsWithoutAResult) {
  Mask a = Ridges(36, 40);
  std::vector<int32_t> seen;
  ZqSetMemoryPoolEn(1);
  for (int size = 0; size <= 65536; size += 64) {
    ZqInitMemBlock(size);
    float sim = -7;
    const int32_t rc = ZqCalcStripeSimilarity(a.data(), a.data(), 36, 40, 0, &sim);
    ZqDestroyMemBlock();
    if (rc == 0) {
      EXPECT_FLOAT_EQ(sim, 1.0f);
      break;
    }
    ASSERT_TRUE(rc == -2 || rc == -3 || rc == -4) << size << ": " << rc;
    // Without room for its three masks of a byte a pixel it is short of memory.
    if (size < 3 * 36 * 40) {
      ASSERT_EQ(rc, -2) << size;
    }
    ASSERT_EQ(sim, -7) << size;
    if (seen.empty() || seen.back() != rc) seen.push_back(rc);
  }
  // The same for the judgement, which fails with -2 while the count
  // cannot run and with -3 while the comparison cannot.
  std::vector<int32_t> judged;
  for (int size = 0; size <= 65536; size += 64) {
    ZqInitMemBlock(size);
    const int32_t rc = ZqJudgeAbnormalErasehead(a.data(), a.data(), 36, 40, 0, 100, 1.0f);
    ZqDestroyMemBlock();
    if (rc == 0) break;
    ASSERT_TRUE(rc == -2 || rc == -3) << size << ": " << rc;
    if (judged.empty() || judged.back() != rc) judged.push_back(rc);
  }
  ZqSetMemoryPoolEn(0);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), -2);
  ASSERT_FALSE(judged.empty());
  EXPECT_EQ(judged.front(), -2);
}

TEST(JudgeAbnormalErasehead, Outcomes) {
  Mask ridges = Ridges(36, 40);
  Mask white(36, 40, 251);
  Mask mostlyWhite = ridges;
  mostlyWhite.Box(0, 0, 35, 19, 255);  // more than 40 % at 251 or above
  // 36 x 40 = 1440 pixels, 60 % = 864: 863 pixels below 251 are too few,
  // 865 are enough.
  Mask dark863 = ridges, dark865 = ridges;
  dark863.Box(0, 0, 35, 15, 251);  // 576 white
  dark863.at(35, 39) = 252;
  dark865.Box(0, 0, 35, 15, 251);
  dark865.at(0, 0) = 250;
  Mask tiny(10, 10, 100);
  struct Case {
    const char *name;
    const Mask *ref;
    const Mask *img;
    int limit;
    float threshold;
    int want;
  } cases[] = {
      {"all white", nullptr, &white, 100, 0.5f, 1},
      {"mostly white", &ridges, &mostlyWhite, 100, 0.5f, 1},
      {"863 of 1440 below 251", nullptr, &dark863, 1000, 0.5f, 1},
      {"865 of 1440 below 251", nullptr, &dark865, 1000, 0.5f, 0},
      {"too many minutiae", nullptr, &ridges, -1, 0.5f, 2},
      {"no reference", nullptr, &ridges, 100, 0.5f, 0},
      {"similar to the reference", &ridges, &ridges, 100, 1.0f, 0},
      {"threshold above the best score", &ridges, &ridges, 100, 1.5f, 3},
      {"minutia count fails", nullptr, &tiny, 100, 0.5f, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZqJudgeAbnormalErasehead(c.ref ? c.ref->data() : nullptr, c.img->data(), c.img->rows,
                                       c.img->cols, 0, c.limit, c.threshold),
              c.want);
  }
  EXPECT_EQ(ZqJudgeAbnormalErasehead(nullptr, nullptr, 36, 40, 0, 100, 0.5f), -1);
  for (auto [rows, cols] : {std::pair{0, 40}, {36, 0}, {-1, 40}, {36, -1}}) {
    EXPECT_EQ(ZqJudgeAbnormalErasehead(ridges.data(), ridges.data(), rows, cols, 0, 100, 0.5f), -1)
        << rows << "x" << cols;
  }
}

}  // namespace
