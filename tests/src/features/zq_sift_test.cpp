// Stages of the fast keypoint detector on constructed inputs: 3 x 3 extrema,
// suppression and the candidate limit, the sort, gradient images,
// orientation histograms and peaks with their copy slots, the descriptor
// histogram and the bit conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/features/ZqFeature.h"
#include "src/features/ZqSift.h"

namespace {

// Used only to turn atan2 results into the quantised angle that the gradient stage stores, (angle
// + pi) * 4096.
constexpr double kPi = 3.14159265358979323846;

// An int16 difference image of rows x cols, zero but for the given pixels.
struct Dog {
  int rows, cols;
  std::vector<int16_t> px;
  // Row-major and zero-filled, so pixel (r, c) sits at r * cols + c, and every unset pixel is
  // zero, forming plateaus that the extremum test rejects.
  Dog(int r, int c) : rows(r), cols(c), px(static_cast<size_t>(r) * c, 0) {}
  void Set(int r, int c, int16_t v) { px[static_cast<size_t>(r) * cols + c] = v; }
};

// kept holds the records the call returns after suppression. candidates is what the call reports
// through its count pointer, the number found before suppression, so the two differ when
// neighbours are dropped (2 against 1 in the suppression cases).
struct Found {
  std::vector<ST_DetectFeature> kept;
  uint16_t candidates = 0;
};

// Both buffers get the full candidate capacity because the function may fill that many; only the
// first n records are kept, n being its return value. The default border is the one the scan-range
// cases assume, under which a 30 x 30 image is scanned in rows and columns 7 .. 22.
Found Find(const Dog &d, int border = ZQ_SIFT_BORDER) {
  std::vector<ST_DetectFeature> out(ZQ_SIFT_MAX_CANDIDATES), cand(ZQ_SIFT_MAX_CANDIDATES);
  Found f;
  const int32_t n =
      ZqFindExtrema(d.px.data(), d.rows, d.cols, border, out.data(), cand.data(), &f.candidates);
  f.kept.assign(out.begin(), out.begin() + n);
  return f;
}

// The cases pin the codes: 1 for a strictly larger positive centre, 2 for a strictly smaller
// negative centre, and 0 for everything else, including a tie with a single neighbour and a zero
// centre.
TEST(SiftExtrema, IsExtremumCodesAndValue) {
  struct Case {
    const char *name;
    int16_t centre, ring, one;  // centre, the 8 neighbours, then neighbour 0 overridden
    int32_t code;
  };
  const Case cases[] = {
      {"positive maximum", 40, 10, 10, 1},
      {"negative minimum", -40, -10, -10, 2},
      {"positive but one neighbour equal", 40, 10, 40, 0},
      {"negative but one neighbour equal", -40, -10, -40, 0},
      {"positive below the ring", 5, 10, 10, 0},
      {"zero above a negative ring", 0, -10, -10, 0},
      {"zero below a positive ring", 0, 10, 10, 0},
      {"plateau", 7, 7, 7, 0},
  };
  for (const Case &c : cases) {
    // A 3 x 3 patch with stride 3, so index 4 is the centre and index 0 its top-left neighbour.
    int16_t img[9];
    for (int16_t &v : img) v = c.ring;
    img[0] = c.one;
    img[4] = c.centre;
    // Preset to a value no case uses, which shows that the centre is written back whatever code is
    // returned.
    int16_t value = 99;
    EXPECT_EQ(ZqIsExtremum3x3(img, 4, 3, &value), c.code) << c.name;
    EXPECT_EQ(value, c.centre) << c.name;
  }
}

TEST(SiftExtrema, CandidatesCarryPositionContrastAndKind) {
  Dog d(30, 40);
  d.Set(10, 12, 300);
  d.Set(20, 30, -450);
  const Found f = Find(d);
  ASSERT_EQ(f.candidates, 2);
  ASSERT_EQ(f.kept.size(), 2u);
  // x is the column and y the row. Records come in scan order, so (10, 12) precedes (20, 30).
  EXPECT_FLOAT_EQ(f.kept[0].x, 12);
  EXPECT_FLOAT_EQ(f.kept[0].y, 10);
  EXPECT_FLOAT_EQ(f.kept[0].contrast, 300);
  EXPECT_EQ(f.kept[0].kind, 0);  // maximum of the difference: a dark blob
  EXPECT_FLOAT_EQ(f.kept[1].x, 30);
  EXPECT_FLOAT_EQ(f.kept[1].y, 20);
  // Contrast is the absolute value: -450 gives 450, and kind 1 marks the negative extremum.
  EXPECT_FLOAT_EQ(f.kept[1].contrast, 450);
  EXPECT_EQ(f.kept[1].kind, 1);
  // No descriptor is attached at the extremum stage.
  EXPECT_EQ(f.kept[1].ddata, nullptr);
}

// Every pixel of the block, its edge pixels included, has at least one equal neighbour, so none is
// a strict extremum.
TEST(SiftExtrema, PlateauAndBorderGiveNoCandidate) {
  Dog plateau(30, 30);
  for (int r = 14; r <= 16; ++r)
    for (int c = 14; c <= 16; ++c) plateau.Set(r, c, 50);
  EXPECT_EQ(Find(plateau).candidates, 0);

  // Rows and columns border .. size - border - 1 are scanned.
  struct Case {
    int r, c;
    bool found;
  };
  // Rows and columns 7 and 22 are the first and last scanned in a 30 x 30 image under the default
  // border: 30 - 7 - 1 = 22.
  const Case cases[] = {{6, 15, false}, {7, 15, true}, {22, 15, true}, {23, 15, false},
                        {15, 6, false}, {15, 7, true}, {15, 22, true}, {15, 23, false}};
  for (const Case &c : cases) {
    Dog d(30, 30);
    d.Set(c.r, c.c, 20);
    EXPECT_EQ(Find(d).candidates, c.found ? 1 : 0) << c.r << "," << c.c;
  }
}

// By these cases, two candidates within 3 pixels on both axes interact only when their contrasts
// differ. The weaker one goes whichever comes first in scan order and whatever the kinds, equal
// contrasts both stay, and a gap of 4 pixels on either axis ends the interaction.
TEST(SiftExtrema, SuppressionDropsOnlyStrictlyWeakerNeighbours) {
  struct Case {
    const char *name;
    int dx, dy;
    int16_t a, b;             // a at (15, 15), b at (15 + dy, 15 + dx)
    std::vector<float> kept;  // contrasts kept, scan order
  };
  const Case cases[] = {
      {"3 px apart, weaker dropped", 3, 0, 100, 60, {100}},
      {"3 px apart, weaker first dropped", 3, 0, 60, 100, {100}},
      {"3 px apart diagonally", 3, 3, 100, 60, {100}},
      {"equal contrast both stay", 3, 0, 100, 100, {100, 100}},
      {"equal contrast, opposite kinds", 3, 0, 100, -100, {100, 100}},
      {"opposite kinds still suppress", 0, 3, 100, -60, {100}},
      {"4 px apart both stay", 4, 0, 100, 60, {100, 60}},
      {"3 px in x but 4 in y", 3, 4, 100, 60, {100, 60}},
  };
  for (const Case &c : cases) {
    Dog d(40, 40);
    d.Set(15, 15, c.a);
    d.Set(15 + c.dy, 15 + c.dx, c.b);
    const Found f = Find(d);
    // Both are still counted as candidates; suppression only thins the kept list.
    EXPECT_EQ(f.candidates, 2) << c.name;
    std::vector<float> kept;
    for (const ST_DetectFeature &k : f.kept) kept.push_back(k.contrast);
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(SiftExtrema, CandidatesPastThe300thAreLostEvenWhenStronger) {
  // 12 rows of 28 isolated maxima, 4 px apart: 336 in scan order, the last
  // far stronger than the rest.
  Dog d(64, 128);
  int placed = 0;
  // 12 rows (8 .. 52) by 28 columns (8 .. 116), all 4 px apart, so the 3 px suppression never
  // touches them.
  for (int r = 8; r <= 52; r += 4)
    for (int c = 8; c <= 116; c += 4, ++placed) d.Set(r, c, 10);
  ASSERT_EQ(placed, 336);
  // This is the 336th candidate in scan order, past the 300-candidate limit, so its strength never
  // matters.
  d.Set(52, 116, 1000);
  const Found f = Find(d);
  EXPECT_EQ(f.candidates, 300);
  ASSERT_EQ(f.kept.size(), 300u);
  for (const ST_DetectFeature &k : f.kept) EXPECT_EQ(k.contrast, 10);
  // Scan order: the 300th is row 8 + 4 * (299 / 28), column 8 + 4 * (299 % 28).
  EXPECT_FLOAT_EQ(f.kept[299].y, 8 + 4 * (299 / 28));
  // 299 / 28 = 10 and 299 % 28 = 19, so the last kept candidate is at row 48, column 84.
  EXPECT_FLOAT_EQ(f.kept[299].x, 8 + 4 * (299 % 28));
}

// Only pixels with a nonzero mask byte are tested, so (20, 20) is skipped although it is stronger.
// The border is passed explicitly as 7.
TEST(SiftExtrema, MaskRestrictsTheScan) {
  Dog d(30, 30);
  d.Set(10, 10, 80);
  d.Set(20, 20, 90);
  std::vector<uint8_t> mask(30 * 30, 0);
  mask[10 * 30 + 10] = 1;
  std::vector<ST_DetectFeature> out(ZQ_SIFT_MAX_CANDIDATES), cand(ZQ_SIFT_MAX_CANDIDATES);
  uint16_t count = 0;
  ASSERT_EQ(
      ZqFindExtremaWithMask(d.px.data(), 30, 30, 7, mask.data(), out.data(), cand.data(), &count),
      1);
  EXPECT_EQ(count, 1);
  EXPECT_FLOAT_EQ(out[0].contrast, 80);
}

// Contrasts 2, 5, 3, 5, 2, 9 sort to indices 5, 1, 3, 2, 0, 4. The order is decreasing, and equal
// values (the two 5s, the two 2s) keep their input order.
TEST(SiftSort, DecreasingContrastKeepsScanOrderOfTies) {
  const float contrast[] = {2, 5, 3, 5, 2, 9};
  std::vector<ST_DetectFeature> f(6);
  for (int i = 0; i < 6; ++i) {
    f[i] = ST_DetectFeature{};
    f[i].contrast = contrast[i];
    f[i].x = static_cast<float>(i);  // identity
  }
  ZqKpSort(f.data(), 6);
  const float order[] = {5, 1, 3, 2, 0, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f[i].x, order[i]) << i;
}

// The expected values assume central differences, dx = S(r, c + 1) - S(r, c - 1) = 2 gx and dy =
// S(r - 1, c) - S(r + 1, c) = -2 gy, a truncated square-root magnitude, and an angle shifted into
// 0 .. 2 pi and scaled by 4096. For example, gx 30 and gy 40 give dx 60, dy -80 and magnitude 100.
// Only inner pixels are written, so the border keeps its preset 7.
TEST(SiftGradient, RampGivesMagnitudeAndQuantisedAngle) {
  const int rows = 6, cols = 7;
  struct Case {
    int gx, gy;  // S(r, c) = 1000 + gx * c + gy * r
  };
  const Case cases[] = {{100, 7}, {-100, 0}, {100, 0}, {0, -50}, {30, 40}};
  for (const Case &k : cases) {
    std::vector<uint16_t> s(rows * cols), m(rows * cols, 7), a(rows * cols, 7);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        s[r * cols + c] = static_cast<uint16_t>(1000 + k.gx * c + k.gy * r);
    ZqCalcGradMagOri(s.data(), rows, cols, m.data(), a.data());
    const double dx = 2.0 * k.gx, dy = 0.0 - 2.0 * k.gy;  // +0 for a level ramp
    const int mag = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    const double ang = (std::atan2(dy, dx) + kPi) * 4096;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const bool inner = r > 0 && r < rows - 1 && c > 0 && c < cols - 1;
        if (!inner) {
          EXPECT_EQ(m[r * cols + c], 7);
          EXPECT_EQ(a[r * cols + c], 7);
          continue;
        }
        EXPECT_EQ(m[r * cols + c], mag) << k.gx << "," << k.gy;
        EXPECT_NEAR(a[r * cols + c], ang, 1.0) << k.gx << "," << k.gy;
      }
    }
  }
  // The angle pi (gradient to the left) is the top of the range.
  std::vector<uint16_t> s = {0, 0, 0, 200, 100, 0, 0, 0, 0}, m(9), a(9);
  ZqCalcGradMagOri(s.data(), 3, 3, m.data(), a.data());
  EXPECT_EQ(a[4], 25735);

  // Two rows leave no inner pixel, so nothing is written.
  std::vector<uint16_t> two(2 * 5, 9), m2(10, 7), a2(10, 7);
  ZqCalcGradMagOri(two.data(), 2, 5, m2.data(), a2.data());
  EXPECT_EQ(m2, std::vector<uint16_t>(10, 7));

  // A missing output writes nothing into the other one.
  ZqCalcGradMagOri(s.data(), 3, 3, nullptr, a2.data());
  ZqCalcGradMagOri(s.data(), 3, 3, m2.data(), nullptr);
  ZqCalcGradMagOri(nullptr, 3, 3, m2.data(), a2.data());
  EXPECT_EQ(m2, std::vector<uint16_t>(10, 7));
  EXPECT_EQ(a2, std::vector<uint16_t>(10, 7));
}

// M = 1 and A = a everywhere on a rows x cols grid.
struct Field {
  int rows, cols;
  std::vector<uint16_t> m, a;
  // Magnitude defaults to 1, which makes each orientation bin a pixel count.
  Field(int r, int c, uint16_t angle, uint16_t mag = 1)
      : rows(r),
        cols(c),
        m(static_cast<size_t>(r) * c, mag),
        a(static_cast<size_t>(r) * c, angle) {}
};

// The window is 15 x 15 around the keypoint rounded to the nearest pixel, clipped to rows and
// columns 1 .. size - 2. For example, x 2.5 rounds to 3, whose columns -4 .. 10 clip to 1 .. 10,
// ten columns, while 2.49 rounds to 2 and gives nine; (38, 38) spans 31 .. 45, clipped to 38.
TEST(SiftOriHist, WindowIsClippedToTheInnerPixels) {
  struct Case {
    float x, y;
    uint32_t pixels;
  };
  const Case cases[] = {
      {20, 20, 225},                         // whole 15 x 15 window
      {0, 0, 7 * 7},                         // rows and columns 1 .. 7
      {2.5f, 20, 10 * 15},                   // round half away: centre 3, columns 1 .. 10
      {2.49f, 20, 9 * 15}, {38, 38, 8 * 8},  // rows and columns 31 .. 38 of 40
  };
  Field f(40, 40, 12867);  // angle 0: bin 18
  for (const Case &c : cases) {
    uint32_t hist[36] = {};
    ZqCalcOriHist(f.m.data(), f.a.data(), 40, 40, hist, c.x, c.y);
    EXPECT_EQ(hist[18], c.pixels) << c.x << "," << c.y;
  }
}

// Bin boundaries fall half a bin from each bin centre: 357 stays in bin 0 and 358 goes to bin 1.
// 25378 is still bin 35, while 25379 rounds up to 36, which wraps to 0, as does the top value
// 25735.
TEST(SiftOriHist, QuantisedAngleToBin) {
  struct Case {
    uint16_t a;
    int bin;
  };
  const Case cases[] = {{0, 0},      {357, 0},   {358, 1},  {12867, 18},
                        {25378, 35}, {25379, 0}, {25735, 0}};
  for (const Case &c : cases) {
    Field f(20, 20, c.a, 3);
    uint32_t hist[36] = {};
    ZqCalcOriHist(f.m.data(), f.a.data(), 20, 20, hist, 10, 10);
    // Magnitude 3 over the whole 15 x 15 window, all of it in one bin.
    EXPECT_EQ(hist[c.bin], 3u * 225) << c.a;
  }
}

// Each pass sets bin i to (h[i - 1] + 2 h[i] + h[i + 1]) / 4 with circular neighbours, truncated,
// reading only values from before the pass. So 100 at bin 0 spreads to 25, 50, 25 over bins 35, 0,
// 1, and 3 at bin 20 gives 0.75 and 1.5, truncated to 0 and 1.
TEST(SiftOriHist, SmoothingIsCircularAndTruncates) {
  uint32_t h[36] = {};
  h[0] = 100;
  h[20] = 3;
  ZqSmoothOriHistInt(h);
  EXPECT_EQ(h[35], 25u);
  EXPECT_EQ(h[0], 50u);
  EXPECT_EQ(h[1], 25u);
  EXPECT_EQ(h[19], 0u);  // 0.75
  EXPECT_EQ(h[20], 1u);  // 1.5
  EXPECT_EQ(h[21], 0u);
  ZqSmoothOriHistInt(h);
  // Second pass: (0 + 0 + 25) / 4 = 6.25 truncates to 6.
  EXPECT_EQ(h[34], 6u);
  EXPECT_EQ(h[0], 37u);  // 6.25 + 25 + 6.25 from the values before the pass
}

// The angle of a bin position t.
float Angle(float t) { return t * 6.283185f / 36.0f - 3.1415925f; }

// Slot i carries x = i so that a copy can be traced to its source, and the first n live slots
// carry contrast 1000 - i. The rest hold -1, so an unwritten slot can be detected.
std::vector<ST_DetectFeature> Slots(int n) {
  std::vector<ST_DetectFeature> f(ZQ_SIFT_MAX_CANDIDATES);
  for (int i = 0; i < ZQ_SIFT_MAX_CANDIDATES; ++i) {
    f[i] = ST_DetectFeature{};
    f[i].contrast = i < n ? static_cast<float>(1000 - i) : -1.0f;  // -1 marks an empty slot
    f[i].x = static_cast<float>(i);
  }
  return f;
}

// The arguments are the histogram, the records, the keypoint index, the keypoint count (the first
// free slot) and the copies already appended. The highest bin, the first of equal maxima, sets the
// keypoint's ori. Each other peak at or above 0.8 of it (80 of 100 qualifies, 79 does not) becomes
// a copy, in bin order, from slot first + n onward, and the new copy count is returned. No copy is
// made once the keypoint count reaches 170, nor beyond slot 299.
TEST(SiftOriPeaks, DominantSetsOriAndOtherStrongPeaksAreCopied) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, uint32_t>> bins;
    int first, n;               // arguments
    int newN;                   // result
    std::vector<int> copyBins;  // bins of the copies, in slot order
    int dominant;
  };
  const Case cases[] = {
      {"three peaks above 0.8 max", {{5, 100}, {15, 90}, {25, 80}}, 10, 0, 2, {15, 25}, 5},
      {"one below 0.8 max", {{5, 100}, {15, 90}, {25, 79}}, 10, 0, 1, {15}, 5},
      {"dominant later than a copy", {{3, 90}, {20, 100}}, 10, 4, 5, {3}, 20},
      {"first largest of equal peaks", {{8, 100}, {30, 100}}, 2, 0, 1, {30}, 8},
      {"no room at 170", {{5, 100}, {15, 90}}, 170, 0, 0, {}, 5},
      {"room at 169", {{5, 100}, {15, 90}, {25, 95}}, 169, 0, 2, {15, 25}, 5},
      {"slots end at 299", {{5, 100}, {15, 90}, {25, 95}}, 169, 130, 131, {15}, 5},
  };
  for (const Case &c : cases) {
    uint32_t h[36] = {};
    for (auto [b, v] : c.bins) h[b] = v;
    std::vector<ST_DetectFeature> f = Slots(c.first);
    f[0].kind = 1;
    // Kind 1 on record 0 lets the loop check that copies inherit it.
    EXPECT_EQ(ZqAssignOriPeaks(h, f.data(), 0, c.first, c.n), c.newN) << c.name;
    EXPECT_NEAR(f[0].ori, Angle(static_cast<float>(c.dominant)), 1e-6) << c.name;
    for (size_t i = 0; i < c.copyBins.size(); ++i) {
      const ST_DetectFeature &copy = f[c.first + c.n + i];
      EXPECT_EQ(copy.x, 0) << c.name;  // a copy of keypoint 0
      EXPECT_EQ(copy.contrast, 1000) << c.name;
      EXPECT_EQ(copy.kind, 1) << c.name;
      EXPECT_NEAR(copy.ori, Angle(static_cast<float>(c.copyBins[i])), 1e-6) << c.name;
    }
    // The slot just past the new copies must still hold the -1 marker.
    const int after = c.first + c.newN;
    if (after < ZQ_SIFT_MAX_CANDIDATES) {
      EXPECT_EQ(f[after].contrast, -1.0f) << c.name;
    }
  }
}

TEST(SiftOriPeaks, PeakPositionIsInterpolatedAndWrapped) {
  struct Case {
    int j;
    uint32_t p, b, q;
    float t;
  };
  const Case cases[] = {
      {5, 50, 100, 0, 5.0f - 25.0f / 150.0f},
      {5, 0, 100, 50, 5.0f + 25.0f / 150.0f},
      {0, 60, 100, 0, 36.0f - 30.0f / 140.0f},  // below 0: plus 36
      {35, 0, 100, 60, 35.0f + 30.0f / 140.0f},
  };
  for (const Case &c : cases) {
    uint32_t h[36] = {};
    h[(c.j + 35) % 36] = c.p;
    h[c.j] = c.b;
    h[(c.j + 1) % 36] = c.q;
    std::vector<ST_DetectFeature> f = Slots(1);
    // One keypoint with no copies yet, so only its ori is checked.
    ZqAssignOriPeaks(h, f.data(), 0, 1, 0);
    EXPECT_NEAR(f[0].ori, Angle(c.t), 2e-6) << c.j;
  }
}

// A 40 x 40 gradient field, zero but for three pixels near (20, 20) whose
// angles fall in bins 6, 18 and 30 with equal magnitude: after the two
// smoothing passes three equal strict peaks.
Field ThreePeakField() {
  Field f(40, 40, 0, 0);
  const int bins[] = {6, 18, 30};
  for (int i = 0; i < 3; ++i) {
    // Rows 18, 19 and 20 at column 21, all inside the window of a keypoint at (20, 20).
    const int idx = (18 + i) * 40 + 21;
    f.m[idx] = 100;
    // bin * 25736 / 36 puts each angle on a bin centre; bin 6, for example, gives 4289.
    f.a[idx] = static_cast<uint16_t>(bins[i] * 25736 / 36);
  }
  return f;
}

// A count of 3 gives 3 keypoints plus two copies each, 9, while 169 or more returns 170. Below
// 170, copies are laid out after all keypoints for as many keypoints as the 300 slots hold, even
// where the returned total stops at 170. Alternating kinds show that copies keep the kind of their
// source.
TEST(SiftOriStage, CopiesFollowTheKeypointsInConsecutiveSlots) {
  const Field field = ThreePeakField();
  struct Case {
    int count, total;
  };
  const Case cases[] = {{3, 9}, {169, 170}, {170, 170}, {171, 170}, {250, 170}};
  for (const Case &c : cases) {
    std::vector<ST_DetectFeature> f = Slots(c.count);
    for (int i = 0; i < c.count; ++i) {
      f[i].x = 20;
      f[i].y = 20;
      f[i].kind = i % 2;
    }
    const int32_t total =
        ZqCalcFastFeatureOris(field.m.data(), field.a.data(), 40, 40, f.data(), c.count);
    EXPECT_EQ(total, c.total) << c.count;
    // Of the three equal peaks, bin 6 comes first and so becomes the dominant orientation of every
    // keypoint up to the cap.
    const int kept = c.count < ZQ_SIFT_MAX_KEYPOINTS ? c.count : ZQ_SIFT_MAX_KEYPOINTS;
    for (int i = 0; i < kept; ++i) EXPECT_NEAR(f[i].ori, Angle(6), 1e-6) << c.count;
    if (c.count >= ZQ_SIFT_MAX_KEYPOINTS) {
      // No copies at all: the slots after the 170 keypoints hold what was
      // there (the raw keypoints beyond the cap or empty slots).
      for (int i = ZQ_SIFT_MAX_KEYPOINTS; i < ZQ_SIFT_MAX_CANDIDATES; ++i) {
        EXPECT_EQ(f[i].ori, 0.0f) << c.count << " slot " << i;
      }
      continue;
    }
    // Keypoint k's two copies sit in slots count + 2k and count + 2k + 1.
    for (int k = 0; k < c.count && c.count + 2 * k + 1 < ZQ_SIFT_MAX_CANDIDATES; ++k) {
      for (int s = 0; s < 2; ++s) {
        const ST_DetectFeature &copy = f[c.count + 2 * k + s];
        EXPECT_EQ(copy.contrast, 1000 - k) << c.count << " copy of " << k;
        EXPECT_EQ(copy.kind, k % 2);
        EXPECT_NEAR(copy.ori, Angle(s == 0 ? 18 : 30), 1e-6);
      }
    }
  }
}

TEST(SiftDescrHist, SampleGoesToTheRotatedCellsAndItsAngleBins) {
  // One gradient sample 6 rows below the keypoint at (30, 30).
  struct Case {
    const char *name;
    float ori;
    uint16_t a;        // its quantised angle
    float rbin, cbin;  // where it lands
    float obin;
  };
  // 12868 / 4096 - pi is about 9e-6 rad, so with ori 0 almost all the weight stays in angle bin 0.
  const float a0 = 12868 / 4096.0f - 3.1415927f;  // angle of A = 12868
  const Case cases[] = {
      {"ori 0", 0.0f, 12868, 1.5f + 6 / 4.5f, 1.5f, a0 * 1.2732395f},
      {"ori pi/2", 1.5707964f, 12868, 1.5f, 1.5f - 6 / 4.5f,
       (a0 - 1.5707964f + 6.2831855f) * 1.2732395f},
      {"ori -pi/2", -1.5707964f, 12868, 1.5f, 1.5f + 6 / 4.5f, (a0 + 1.5707964f) * 1.2732395f},
  };
  for (const Case &c : cases) {
    Field f(60, 60, 0, 0);
    f.m[36 * 60 + 30] = 90;
    f.a[36 * 60 + 30] = c.a;
    ST_DetectFeature kp{};
    kp.x = 30;
    kp.y = 30;
    kp.ori = c.ori;
    float hist[128] = {};
    descr_hist_v2(f.m.data(), f.a.data(), 60, 60, &kp, hist);
    double total = 0;
    for (float v : hist) total += v;
    EXPECT_NEAR(total, 90, 1e-3) << c.name;  // no Gaussian weight, all cells inside
    for (int r = 0; r < 4; ++r) {
      for (int cc = 0; cc < 4; ++cc) {
        // For ori 0, rbin 1.5 + 6 / 4.5 = 2.833 gives row 2 weight 0.167 and row 3 weight 0.833,
        // while cbin 1.5 splits evenly between columns 1 and 2.
        const float wr = std::fmax(0.0f, 1 - std::fabs(c.rbin - r));
        const float wc = std::fmax(0.0f, 1 - std::fabs(c.cbin - cc));
        float cell = 0;
        // Cell (r, c), bin o is stored at r * 32 + c * 8 + o.
        for (int o = 0; o < 8; ++o) cell += hist[r * 32 + cc * 8 + o];
        EXPECT_NEAR(cell, 90 * wr * wc, 1e-3) << c.name << " cell " << r << "," << cc;
      }
    }
    // Taking floor modulo 8 lets the upper neighbour wrap from bin 7 to bin 0.
    const int o0 = static_cast<int>(std::floor(c.obin)) % 8;
    float obins[8] = {};
    for (int i = 0; i < 128; ++i) obins[i % 8] += hist[i];
    EXPECT_NEAR(obins[o0], 90 * (1 - (c.obin - std::floor(c.obin))), 1e-2) << c.name;
    EXPECT_NEAR(obins[(o0 + 1) % 8], 90 * (c.obin - std::floor(c.obin)), 1e-2) << c.name;
  }
}

TEST(SiftDescrHist, WindowSkipsTheOuterPixelsAndTheCornersOutsideTheCells) {
  // A uniform field: with ori 0 the samples count for offsets -11 .. 11
  // (rbin, cbin inside (-1, 4)); near the top-left corner only rows and
  // columns from 1.
  Field f(60, 60, 12868, 1);
  struct Case {
    float x, y;
  };
  const Case cases[] = {{30, 30}, {3, 30}, {30.9f, 3.2f}, {57.5f, 56}};
  for (const Case &c : cases) {
    ST_DetectFeature kp{};
    kp.x = c.x;
    kp.y = c.y;
    float hist[128] = {};
    descr_hist_v2(f.m.data(), f.a.data(), 60, 60, &kp, hist);
    // Each counted sample keeps the share of its weight that falls in
    // cells 0..3 of each axis.
    auto share = [](int off) {
      // At 1 / 4.5 per pixel, offset 11 gives b 3.944, which keeps only 0.056 in cell 3 and loses
      // the share that would fall in cell 4.
      const float b = 1.5f + off * 0.22222222f;
      float s = 0;
      for (int k = 0; k < 4; ++k) s += std::fmax(0.0f, 1 - std::fabs(b - k));
      return s;
    };
    double expect = 0;
    for (int i = -12; i <= 12; ++i) {
      for (int j = -12; j <= 12; ++j) {
        const float rb = 1.5f + i * 0.22222222f, cb = 1.5f + j * 0.22222222f;
        if (!(rb > -1 && rb < 4 && cb > -1 && cb < 4)) continue;
        // Sample pixels are the position truncated toward zero plus the offset; x 30.9 with offset
        // -11, for example, reads column 19. Only rows and columns 1 .. 58 contribute.
        const int rr = static_cast<int>(c.y + i), cc = static_cast<int>(c.x + j);
        if (rr < 1 || rr > 58 || cc < 1 || cc > 58) continue;
        expect += share(i) * share(j);
      }
    }
    double total = 0;
    for (float v : hist) total += v;
    EXPECT_NEAR(total, expect, 1e-3) << c.x << "," << c.y;
    EXPECT_GT(total, 0);
  }
}

// 128 bins from a function of (cell, bin).
template <typename F>
std::vector<float> Hist(F f) {
  // Cell k's bin o sits at k * 8 + o: 16 cells of 8 bins.
  std::vector<float> h(128);
  for (int k = 0; k < 16; ++k)
    for (int o = 0; o < 8; ++o) h[k * 8 + o] = f(k, o);
  return h;
}

// Collects the set bit indices in ascending order, so whole descriptors compare as vectors.
std::vector<int> Bits(const ST_Feature &f) {
  std::vector<int> b;
  for (uint32_t i = 0; i < ZQ_DESCR_BITS; ++i)
    if (ZqFeatureDescrBit(&f, i)) b.push_back(static_cast<int>(i));
  return b;
}

// For descr_to_binary, even bit 16 k + 2 o compares bin o of cell k with that bin's mean over
// cells 0 .. 7, and odd bit 16 k + 2 o + 1 does the same for cell k + 8 against cells 8 .. 15.
// From bit 128 on, the comparison is against the mean of cell o, or of cell o + 8 for the odd
// bits.
TEST(SiftDescrBits, UpperBitsCompareWithTheMeanOfCellO) {
  // Cells constant: cell k holds v[k] in all 8 bins, so each cell equals
  // its own mean and an own-cell comparison would set no upper bit.
  const float v[16] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 3, 8, 1, 7, 2, 6, 4};
  const std::vector<float> h = Hist([&](int k, int) { return v[k]; });
  ST_Feature f;
  // Filled with 0xff so that any descriptor bit left unwritten, or any other field that gets
  // touched, would show.
  std::memset(&f, 0xff, sizeof(f));
  descr_to_binary(h.data(), &f);
  std::vector<int> expect;
  // m1 = 3.5 is the mean of v[0 .. 7], and m2 = 40 / 8 = 5 is the mean of v[8 .. 15].
  const float m1 = 3.5f, m2 = (9 + 3 + 8 + 1 + 7 + 2 + 6 + 4) / 8.0f;
  for (int k = 0; k < 8; ++k) {
    for (int o = 0; o < 8; ++o) {
      if (v[k] > m1) expect.push_back(16 * k + 2 * o);
      if (v[k + 8] > m2) expect.push_back(16 * k + 2 * o + 1);
    }
  }
  for (int k = 0; k < 8; ++k) {
    for (int o = 0; o < 8; ++o) {
      if (v[k] > v[o]) expect.push_back(128 + 16 * k + 2 * o);
      if (v[k + 8] > v[o + 8]) expect.push_back(128 + 16 * k + 2 * o + 1);
    }
  }
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(Bits(f), expect);
  // The record's other fields are left alone.
  uint32_t x;
  std::memcpy(&x, &f.x, 4);
  EXPECT_EQ(x, 0xffffffffu);
}

TEST(SiftDescrBits, LowerBitsCompareEachBinWithItsHalfMean) {
  // Bin o of cell k = o + k for the upper half, o * (k - 7) for the lower.
  const std::vector<float> h = Hist([](int k, int o) {
    return k < 8 ? static_cast<float>(o + k) : static_cast<float>(o * (k - 7));
  });
  ST_Feature f{};
  descr_to_binary(h.data(), &f);
  for (int k = 0; k < 8; ++k) {
    for (int o = 0; o < 8; ++o) {
      // m1 = o + 3.5 is the mean of o + k over k 0 .. 7, and m2 = o * 4.5 is the mean of o * (k -
      // 7) over k 8 .. 15.
      const float m1 = o + 3.5f, m2 = o * 4.5f;
      EXPECT_EQ(ZqFeatureDescrBit(&f, 16 * k + 2 * o), h[k * 8 + o] > m1 ? 1u : 0u) << k << o;
      EXPECT_EQ(ZqFeatureDescrBit(&f, 16 * k + 2 * o + 1), h[(k + 8) * 8 + o] > m2 ? 1u : 0u);
      const float a = o + 3.5f, b = 3.5f * (o + 1);  // means of cells o and o + 8
      EXPECT_EQ(ZqFeatureDescrBit(&f, 128 + 16 * k + 2 * o), h[k * 8 + o] > a ? 1u : 0u);
      EXPECT_EQ(ZqFeatureDescrBit(&f, 128 + 16 * k + 2 * o + 1), h[(k + 8) * 8 + o] > b ? 1u : 0u);
    }
  }
}

// With constant cells, v2's bit 8 k + o compares cell k with the mean over the cells of the same
// parity, and its bits from 128 and from 192 compare cells k and k + 8 with cells o and o + 8.
// Bits are packed by cell, not interleaved. v3 shares its first 128 bits with v2.
TEST(SiftDescrBits, OtherLayouts) {
  const float v[16] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 3, 8, 1, 7, 2, 6, 4};
  const std::vector<float> h = Hist([&](int k, int) { return v[k]; });
  float evenMean = 0, oddMean = 0;
  for (int k = 0; k < 16; k += 2) evenMean += v[k] / 8;
  for (int k = 1; k < 16; k += 2) oddMean += v[k] / 8;
  ST_Feature f2{};
  descr_to_binary_v2(h.data(), &f2);
  for (int k = 0; k < 16; ++k) {
    for (int o = 0; o < 8; ++o) {
      EXPECT_EQ(ZqFeatureDescrBit(&f2, 8 * k + o), v[k] > (k % 2 ? oddMean : evenMean) ? 1u : 0u);
      if (k < 8) {
        EXPECT_EQ(ZqFeatureDescrBit(&f2, 128 + 8 * k + o), v[k] > v[o] ? 1u : 0u);
        EXPECT_EQ(ZqFeatureDescrBit(&f2, 192 + 8 * k + o), v[k + 8] > v[o + 8] ? 1u : 0u);
      }
    }
  }
  // v3: the second histogram is compared with the half means of the first.
  std::vector<float> h3(h);
  for (int k = 0; k < 16; ++k)
    for (int o = 0; o < 8; ++o) h3.push_back(static_cast<float>(o));
  ST_Feature f3{};
  descr_to_binary_v3(h3.data(), &f3);
  // The two halves of the first histogram average 3.5 and 40 / 8 = 5, and bin o of the second
  // histogram holds o.
  const float m1 = 3.5f, m2 = 5.0f;
  for (int k = 0; k < 16; ++k) {
    for (int o = 0; o < 8; ++o) {
      EXPECT_EQ(ZqFeatureDescrBit(&f3, 8 * k + o), ZqFeatureDescrBit(&f2, 8 * k + o));
      EXPECT_EQ(ZqFeatureDescrBit(&f3, 128 + 8 * k + o), o > (k < 8 ? m1 : m2) ? 1u : 0u);
    }
  }
}

TEST(SiftDescrBits, BinsEqualToTheirMeansSetNoBit) {
  // Every bin 0.75, so every mean of eight bins is 0.75 exactly: no
  // comparison in any layout is strictly above.
  const std::vector<float> h(256, 0.75f);
  // The three conversions share one signature, so one loop runs them all; h holds 256 floats to
  // cover v3's two histograms.
  for (auto *fn : {descr_to_binary, descr_to_binary_v2, descr_to_binary_v3}) {
    ST_Feature f{};
    fn(h.data(), &f);
    EXPECT_EQ(Bits(f), std::vector<int>{});
  }
}

// Each pointer missing alone: nothing is written, the count says none.
TEST(SiftStages, EachMissingPointerAloneWritesNothing) {
  Dog d(12, 12);
  d.Set(6, 6, 50);
  std::vector<ST_DetectFeature> out(ZQ_SIFT_MAX_CANDIDATES), cand(ZQ_SIFT_MAX_CANDIDATES);
  // Cases 0, 1 and 2 drop the difference image, the output buffer or the candidate buffer. Each
  // must return 0, set the count to 0 and leave the -5 markers in place.
  for (int missing = 0; missing < 3; ++missing) {
    uint16_t count = 9;
    out[0].x = cand[0].x = -5.0f;
    EXPECT_EQ(ZqFindExtrema(missing == 0 ? nullptr : d.px.data(), 12, 12, 2,
                            missing == 1 ? nullptr : out.data(), missing == 2 ? nullptr : cand.data(),
                            &count),
              0)
        << missing;
    EXPECT_EQ(count, 0) << missing;
    EXPECT_EQ(out[0].x, -5.0f) << missing;
    EXPECT_EQ(cand[0].x, -5.0f) << missing;
  }
  // Without a count the keypoints still come back.
  EXPECT_EQ(ZqFindExtrema(d.px.data(), 12, 12, 2, out.data(), cand.data(), nullptr), 1);
  EXPECT_EQ(out[0].x, 6.0f);
  uint16_t count = 9;
  // A null mask finds nothing rather than scanning the whole image.
  EXPECT_EQ(ZqFindExtremaWithMask(d.px.data(), 12, 12, 2, nullptr, out.data(), cand.data(), &count), 0);
  EXPECT_EQ(count, 0);
  // Borders below 1 keep the 3 x 3 test inside: an edge pixel is no extremum.
  Dog edge(8, 8);
  edge.Set(0, 3, 50);
  edge.Set(3, 0, 60);
  for (int border : {0, -2}) {
    count = 9;
    EXPECT_EQ(ZqFindExtrema(edge.px.data(), 8, 8, border, out.data(), cand.data(), &count), 0) << border;
    EXPECT_EQ(count, 0) << border;
  }
  // Null records with a nonzero count must simply return.
  ZqKpSort(nullptr, 3);

  const std::vector<uint16_t> mag(20 * 20, 7), ori(20 * 20, 100);
  // Either missing gradient image leaves the histogram all zero.
  for (int missing = 0; missing < 2; ++missing) {
    uint32_t hist[ZQ_SIFT_ORI_BINS] = {};
    ZqCalcOriHist(missing == 0 ? nullptr : mag.data(), missing == 1 ? nullptr : ori.data(), 20, 20,
                  hist, 10, 10);
    for (uint32_t h : hist) EXPECT_EQ(h, 0u) << missing;
  }
  // A missing histogram only has to return.
  ZqCalcOriHist(mag.data(), ori.data(), 20, 20, nullptr, 10, 10);
  ZqSmoothOriHistInt(nullptr);
  uint32_t peak[ZQ_SIFT_ORI_BINS] = {};
  peak[4] = 100;
  ST_DetectFeature feats[3] = {};
  feats[0].ori = 9.0f;
  // With no histogram or no records, the copy count 2 comes back unchanged and ori stays 9.
  EXPECT_EQ(ZqAssignOriPeaks(nullptr, feats, 0, 1, 2), 2);
  EXPECT_EQ(ZqAssignOriPeaks(peak, nullptr, 0, 1, 2), 2);
  EXPECT_EQ(feats[0].ori, 9.0f);
  // Null records, or a count of 0 or below, give 0 and leave ori alone.
  EXPECT_EQ(ZqCalcFastFeatureOris(mag.data(), ori.data(), 20, 20, nullptr, 1), 0);
  feats[0].x = feats[0].y = 10.0f;
  for (int32_t n : {0, -1}) {
    EXPECT_EQ(ZqCalcFastFeatureOris(mag.data(), ori.data(), 20, 20, feats, n), 0) << n;
    EXPECT_EQ(feats[0].ori, 9.0f) << n;
  }

  // A missing magnitude, angle or keypoint leaves the histogram all zero.
  for (int missing = 0; missing < 3; ++missing) {
    float hist[128] = {};
    ST_DetectFeature f = feats[0];
    descr_hist_v2(missing == 0 ? nullptr : mag.data(), missing == 1 ? nullptr : ori.data(), 20, 20,
                  missing == 2 ? nullptr : &f, hist);
    for (float h : hist) EXPECT_EQ(h, 0.0f) << missing;
  }
  descr_hist_v2(mag.data(), ori.data(), 20, 20, &feats[0], nullptr);
  float hist[256];
  // The values k % 7 differ from their means, so a conversion that actually ran would set bits.
  // The 0xab pattern must survive every call with a null histogram.
  for (int k = 0; k < 256; ++k) hist[k] = static_cast<float>(k % 7);
  ST_Feature rec;
  std::memset(&rec, 0xab, sizeof(rec));
  descr_to_binary(nullptr, &rec);
  descr_to_binary_v2(nullptr, &rec);
  descr_to_binary_v3(nullptr, &rec);
  for (uint32_t w : rec.descr) EXPECT_EQ(w, 0xababababu);
  descr_to_binary(hist, nullptr);
  descr_to_binary_v2(hist, nullptr);
  descr_to_binary_v3(hist, nullptr);
}

}  // namespace
