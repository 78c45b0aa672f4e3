// Overlap of the sensor frame and of valid pixels under a transform, and
// the keypoint and binarised-image agreement measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fingers/rng.h"
#include "src/ZqAlg/ZqKpAgreement.h"
#include "src/ZqAlg/ZqOverlap.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/features/ZqBinImg.h"
#include "zq_synth_keypoints.h"

namespace {

constexpr int kCols = 16;
constexpr int kRows = 12;

class OverlapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZqAlgSettingsResetForTest();
    ZqSetSensorColRow(kCols, kRows);
  }
  void TearDown() override { ZqAlgSettingsResetForTest(); }
};

ST_FullHMatrix Shift(float dx, float dy) { return {1, 0, dx, 0, 1, dy, 0, 0, 1, 0}; }

TEST_F(OverlapTest, ShareOfTheGridKeptInsideTheFrame) {
  struct Case {
    float dx, dy;
    int exact, truncated;  // ZqCalImageOverlap, ZqCalImageOverlap_v1
  };
  const Case cases[] = {
      {0, 0, 100, 100},
      {kCols, 0, 0, 0},
      {-kCols, 0, 0, 6},    // column 15: -1 + 0.5 truncates to 0
      {0, kRows, 0, 0},
      {8, 0, 50, 50},
      {0, -3, 75, 83},
      {0.5f, 0, 100, 93},   // x' = 15.5 is inside, 15.5 + 0.5 truncates to 16
      {-0.4f, 0, 93, 100},  // x' = -0.4 is outside, -0.4 + 0.5 truncates to 0
      {-0.6f, 0, 93, 100},  // -0.1 truncates toward zero: column 0 again
      {-1.6f, 0, 87, 93},
      {8, 6, 25, 25},
      // Rows 0 to 11 and columns 0 to 15: fractional moves at the far
      // edges. Row 11 + 0.4 + 0.5 still truncates to 11, + 0.5 + 0.5 does
      // not: 11 of the 12 rows stay.
      {0.4f, 0, 100, 100},
      {0, 0.4f, 100, 100},
      {0, 0.5f, 100, 91},
  };
  for (const Case &c : cases) {
    const ST_FullHMatrix h = Shift(c.dx, c.dy);
    EXPECT_EQ(ZqCalImageOverlap(&h), c.exact) << c.dx << "," << c.dy;
    EXPECT_EQ(ZqCalImageOverlap_v1(&h), c.truncated) << c.dx << "," << c.dy;
  }
  // A half turn about the origin leaves only (0, 0) inside: 1 of 192.
  const ST_FullHMatrix turn = {-1, 0, 0, 0, -1, 0, 0, 0, 1, 3.1415927f};
  EXPECT_EQ(ZqCalImageOverlap(&turn), 0);
  EXPECT_EQ(ZqCalImageOverlap(nullptr), 0);
  EXPECT_EQ(ZqCalImageOverlap_v1(nullptr), 0);
  ZqSetSensorColRow(0, 0);
  const ST_FullHMatrix id = Shift(0, 0);
  EXPECT_EQ(ZqCalImageOverlap(&id), 0);
  EXPECT_EQ(ZqCalImageOverlap_v1(&id), 0);
}

// A sub-template holding only a valid mask of the configured frame.
struct MaskedTemplate {
  std::vector<uint8_t> mask;
  ST_SubTemplate t{};
  explicit MaskedTemplate(int cols = kCols, int rows = kRows)
      : mask(static_cast<size_t>(cols * rows / 8 + 1), 0) {
    t.templatePixValid = mask.data();
    t.maskBufSize = static_cast<uint32_t>(mask.size());
  }
  void Set(int x, int y) { ZqPixBitMapSetBit(mask.data(), static_cast<uint32_t>(y * kCols + x), 1); }
  void Column(int x) {
    for (int y = 0; y < kRows; ++y) Set(x, y);
  }
  void All() {
    for (int x = 0; x < kCols; ++x) Column(x);
  }
};

TEST_F(OverlapTest, ValidPixelsAreCountedOverTheFrameOnly) {
  MaskedTemplate m;
  EXPECT_EQ(ZqGetTemplateValidPixelNum(&m.t), 0u);
  m.Set(0, 0);
  m.Set(15, 11);
  m.Set(3, 7);
  m.mask[kCols * kRows / 8] = 0xFF;  // the spare byte after the frame
  EXPECT_EQ(ZqGetTemplateValidPixelNum(&m.t), 3u);
  m.All();
  EXPECT_EQ(ZqGetTemplateValidPixelNum(&m.t), 192u);
  // A mask shorter than the frame is read only as far as it goes.
  m.t.maskBufSize = 2;
  EXPECT_EQ(ZqGetTemplateValidPixelNum(&m.t), 16u);
  EXPECT_EQ(ZqGetTemplateValidPixelNum(nullptr), 0u);
  // Without a frame on either axis there is nothing to count.
  const int16_t sizes[][2] = {{0, kRows}, {kCols, 0}};
  for (const auto &size : sizes) {
    ZqSetSensorColRow(size[0], size[1]);
    EXPECT_EQ(ZqGetTemplateValidPixelNum(&m.t), 0u) << size[0] << " x " << size[1];
  }
  ZqSetSensorColRow(kCols, kRows);
  EXPECT_EQ(ZqGetTemplateValidPixelNum(&m.t), 16u);
  m.t.templatePixValid = nullptr;
  EXPECT_EQ(ZqGetTemplateValidPixelNum(&m.t), 0u);
}

TEST_F(OverlapTest, CoinAreaAccumulatesCoverOverCalls) {
  MaskedTemplate a, a2, b;
  b.All();
  a.Column(3);
  a2.Column(5);
  std::vector<uint8_t> cover(kCols * kRows, 0);
  uint32_t newCount = 0, count = 77;
  const ST_FullHMatrix h = Shift(1, 0);
  ZqTemplateCoinArea(&a.t, &b.t, &h, cover.data(), &newCount, &count);
  EXPECT_EQ(count, 12u);  // b's column 2 lands on a's column 3
  EXPECT_EQ(newCount, 12u);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x) EXPECT_EQ(cover[y * kCols + x], x == 2 ? 1 : 0) << x << "," << y;
  ZqTemplateCoinArea(&a.t, &b.t, &h, cover.data(), &newCount, &count);
  EXPECT_EQ(count, 12u);
  EXPECT_EQ(newCount, 12u);
  ZqTemplateCoinArea(&a2.t, &b.t, &h, cover.data(), &newCount, &count);
  EXPECT_EQ(count, 12u);
  EXPECT_EQ(newCount, 24u);
  // Optional counters.
  ZqTemplateCoinArea(&a2.t, &b.t, &h, cover.data(), nullptr, nullptr);
  ZqTemplateCoinArea(&a2.t, nullptr, &h, cover.data(), &newCount, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(newCount, 24u);
}

TEST_F(OverlapTest, CoinAreaCountsValidPixelsOfBothInsideTheFrame) {
  struct Case {
    const char *name;
    int aColumn, aRow;  // a's only valid column, and only this row of it (-1: all)
    int bColumn;        // b's only valid column (-1: all)
    float dx;
    uint32_t count;
  };
  const Case cases[] = {
      {"b's valid column lands on a's", 3, -1, 2, 1, 12},
      {"b's valid column lands beside a's", 3, -1, 5, 1, 0},  // b's invalid column 2 lands on a's
      // Columns 2 to 15 of b land at x 16 to 29: past the frame, not on the
      // next row's columns 0 to 13.
      {"past the right edge", 3, -1, -1, 14, 0},
      // The frame is 16 wide and 12 high: column 13 is inside.
      {"a's column 13", 13, -1, 12, 1, 12},
      // b's (2, 7) lands on a's (3, 7), its only valid pixel.
      {"one pixel of a", 3, 7, 2, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MaskedTemplate a, b;
    if (c.aRow < 0)
      a.Column(c.aColumn);
    else
      a.Set(c.aColumn, c.aRow);
    if (c.bColumn < 0)
      b.All();
    else
      b.Column(c.bColumn);
    std::vector<uint8_t> cover(kCols * kRows, 0);
    uint32_t newCount = 0, count = 0;
    const ST_FullHMatrix h = Shift(c.dx, 0);
    ZqTemplateCoinArea(&a.t, &b.t, &h, cover.data(), &newCount, &count);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(newCount, c.count);
  }
}

TEST_F(OverlapTest, CoinAreaRefusesEachMissingInput) {
  MaskedTemplate a, b, bare;
  a.All();
  b.All();
  bare.t.templatePixValid = nullptr;
  std::vector<uint8_t> cover(kCols * kRows, 0);
  const ST_FullHMatrix h = Shift(0, 0);
  struct Case {
    const char *name;
    const ST_SubTemplate *a, *b;
    const ST_FullHMatrix *h;
    uint8_t *cover;
  } cases[] = {
      {"no a", nullptr, &b.t, &h, cover.data()},
      {"no b", &a.t, nullptr, &h, cover.data()},
      {"no transform", &a.t, &b.t, nullptr, cover.data()},
      {"no cover flags", &a.t, &b.t, &h, nullptr},
      {"a without a mask", &bare.t, &b.t, &h, cover.data()},
      {"b without a mask", &a.t, &bare.t, &h, cover.data()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t newCount = 5, count = 77;
    ZqTemplateCoinArea(c.a, c.b, c.h, c.cover, &newCount, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(newCount, 5u);
  }
  EXPECT_EQ(std::count(cover.begin(), cover.end(), 0), kCols * kRows);
}

TEST_F(OverlapTest, CoinAreaTruncatesAfterAddingAHalf) {
  struct Case {
    float dx, dy;
    int coveredColumn;  // column of b that lands on a's column 3
    uint32_t count;
  };
  // X = trunc(j + dx + 0.5): 0.49 keeps the column, 0.5 moves it, and a
  // negative position above -1 truncates to column 0. Rows alike: moved
  // down by 0.5, b's row 11 lands on row 12, past the frame.
  const Case cases[] = {{0.49f, 0, 3, 12}, {0.5f, 0, 2, 12},  {-0.7f, 0, 4, 12}, {-1.5f, 0, 4, 12},
                        {-1.51f, 0, 5, 12}, {0, 0.49f, 3, 12}, {0, 0.5f, 3, 11}};
  for (const Case &c : cases) {
    MaskedTemplate a, b;
    b.All();
    a.Column(3);
    std::vector<uint8_t> cover(kCols * kRows, 0);
    uint32_t newCount = 0, count = 0;
    const ST_FullHMatrix h = Shift(c.dx, c.dy);
    ZqTemplateCoinArea(&a.t, &b.t, &h, cover.data(), &newCount, &count);
    EXPECT_EQ(count, c.count) << c.dx << ", " << c.dy;
    EXPECT_EQ(cover[c.coveredColumn], 1) << c.dx << ", " << c.dy;
  }
  // With -0.7 columns 0 and 1 both land on column 0 (-0.2 and 0.8).
  MaskedTemplate a, b;
  b.All();
  a.Column(0);
  std::vector<uint8_t> cover(kCols * kRows, 0);
  uint32_t newCount = 0, count = 0;
  const ST_FullHMatrix h = Shift(-0.7f, 0);
  ZqTemplateCoinArea(&a.t, &b.t, &h, cover.data(), &newCount, &count);
  EXPECT_EQ(count, 24u);
  EXPECT_EQ(cover[0], 1);
  EXPECT_EQ(cover[1], 1);
  // Far-away images never count (no wrap into the frame).
  const ST_FullHMatrix far = Shift(65536.0f * 4.0f, 0);
  ZqTemplateCoinArea(&a.t, &b.t, &far, cover.data(), &newCount, &count);
  EXPECT_EQ(count, 0u);
}

ST_Feature At(float x, float y, float ori = 0.0f) {
  ST_Feature f{};
  f.x = x;
  f.y = y;
  f.ori = ori;
  return f;
}

TEST_F(OverlapTest, RecurPointsCountsSampleKeypointsLandingOnTemplateOnes) {
  std::vector<ST_Feature> smp = {At(2, 2), At(5, 5), At(-0.5f, 3), At(15, 11), At(7, 7), At(10, 3)};
  std::vector<ST_Feature> tpl = {At(9, 9), At(6, 5), At(2.9f, 2.0f), At(15.5f, 11.5f), At(10, 4)};
  ST_SubTemplate s = zq_test::SubTemplateOver(&smp, 3, 3);
  ST_SubTemplate t = zq_test::SubTemplateOver(&tpl, 1, 4);
  const uint64_t bits[4] = {};
  const ST_FullHMatrix id = Shift(0, 0);
  uint8_t pct = 0;
  // In frame: (2, 2), (5, 5), (15, 11), (7, 7), (10, 3); reappearing:
  // (2, 2) at 0.9 and (15, 11) at 0.5; (5, 5) is exactly 1 to the left and
  // (10, 3) exactly 1 above their neighbours, and do not count.
  EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, &s, &t, &id, &pct, kRows, kCols), 2);
  EXPECT_EQ(pct, 2 * 100 / 6);
  // Moved by (2, 2) onto (9, 9): one more reappears.
  const ST_FullHMatrix moved = Shift(2, 2);
  EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, &s, &t, &moved, &pct, kRows, kCols),
            1);  // (7, 7) -> (9, 9); (2, 2) -> (4, 4) no longer
  EXPECT_EQ(ZqCalImageRecurPoints(nullptr, bits, nullptr, nullptr, &s, &t, &id, &pct, kRows, kCols), 0);
  EXPECT_EQ(ZqCalImageRecurPoints(bits, nullptr, nullptr, nullptr, &s, &t, &id, &pct, kRows, kCols), 0);
  EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, &s, &t, nullptr, &pct, kRows, kCols), 0);
  EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, nullptr, &t, &id, &pct, kRows, kCols), 0);
  EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, &s, nullptr, &id, &pct, kRows, kCols), 0);
  // Counts without a feature array are no keypoints.
  ST_SubTemplate bare = s;
  bare.pTemplateFeature = nullptr;
  pct = 77;
  EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, &bare, &t, &id, &pct, kRows, kCols), 0);
  EXPECT_EQ(pct, 0);
  EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, &s, &bare, &id, &pct, kRows, kCols), 0);
  EXPECT_EQ(pct, 0);  // 0 of the 5 in frame
  // Columns 0 to 15 and rows 0 to 11 are in the frame: (2, 2) reappears,
  // and a second keypoint on its template twin counts where it is in the
  // frame (2 of 2 in it: 66 %; 1 of 1: 50 %).
  const struct {
    float x, y;
    bool in;
  } edges[] = {{3, -0.5f, false}, {3, 0, true}, {3, 11, true}, {3, 11.5f, false}, {15, 3, true}, {15.5f, 3, false}};
  for (const auto &e : edges) {
    std::vector<ST_Feature> two = {At(2, 2), At(e.x, e.y)};
    ST_SubTemplate s2 = zq_test::SubTemplateOver(&two, 2, 0);
    ST_SubTemplate t2 = zq_test::SubTemplateOver(&two, 2, 0);
    EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, &s2, &t2, &id, &pct, kRows, kCols), e.in ? 2 : 1)
        << e.x << ", " << e.y;
    EXPECT_EQ(pct, e.in ? 66 : 50) << e.x << ", " << e.y;
  }
}

TEST_F(OverlapTest, RecurPointsCountsSamplesOfMoreThan255Keypoints) {
  std::vector<ST_Feature> smp, tpl;
  for (int i = 0; i < 300; ++i) smp.push_back(At(static_cast<float>(i % 16), static_cast<float>(i % 12)));
  tpl = smp;
  ST_SubTemplate s = zq_test::SubTemplateOver(&smp, 150, 150);
  ST_SubTemplate t = zq_test::SubTemplateOver(&tpl, 150, 150);
  const uint64_t bits[4] = {};
  const ST_FullHMatrix id = Shift(0, 0);
  uint8_t pct = 0;
  EXPECT_EQ(ZqCalImageRecurPoints(bits, bits, nullptr, nullptr, &s, &t, &id, &pct, kRows, kCols), 300);
  EXPECT_EQ(pct, 300 * 100 / 301);
}

// Byte masks of the frame, all set.
std::vector<uint8_t> FullMask() { return std::vector<uint8_t>(kCols * kRows, 1); }

double PopVariance(const std::vector<double> &v) {
  double m = 0, q = 0;
  for (double x : v) m += x;
  m /= static_cast<double>(v.size());
  for (double x : v) q += (x - m) * (x - m);
  return q / static_cast<double>(v.size());
}

TEST_F(OverlapTest, KeypointsInTheMatchAreaAndTheirOrientationSpread) {
  struct Case {
    int n;
    float ori0, step;
    bool setA;  // the set the values fall in
    bool hasVar;
  };
  const Case cases[] = {
      {10, 1.40f, 0.03f, true, true},    // around pi/2: set A only
      {9, 1.40f, 0.03f, true, false},    // too few
      {10, -0.2f, 0.04f, false, true},   // around 0: set B only (ori + pi/2)
      {12, -0.2f, 0.04f, false, true},
      {9, -0.2f, 0.04f, false, false},
      {10, -1.40f, 0.03f, true, true},   // below -pi/2: set A after a half turn
  };
  const auto smpMask = FullMask(), tplMask = FullMask();
  for (const Case &c : cases) {
    std::vector<ST_Feature> smp;
    std::vector<double> folded;
    for (int i = 0; i < c.n; ++i) {
      const float ori = c.ori0 + c.step * static_cast<float>(i);
      smp.push_back(At(static_cast<float>(i), static_cast<float>(i % 5), ori));
      folded.push_back(c.setA ? (ori < 0 ? ori + M_PI : ori) : ori + M_PI / 2);
    }
    ST_SubTemplate s = zq_test::SubTemplateOver(&smp, c.n, 0);
    std::vector<ST_MatchPoint> list(smp.size());
    int16_t count = -1;
    float var = -1;
    const ST_FullHMatrix id = Shift(0, 0);
    ZqCalcKpNumInMatchArea(&s, smpMask.data(), tplMask.data(), &id, list.data(), &count, &var);
    EXPECT_EQ(count, c.n);
    EXPECT_NEAR(var, c.hasVar ? PopVariance(folded) : 0.0, 1e-4) << c.n << " from " << c.ori0;
    EXPECT_GT(PopVariance(folded), 1e-3);
  }
  // Both sets filled, each by its own keypoints (A: from 1.40 by 0.03,
  // B: from -0.2 by 0.04, so their spreads differ): the larger set gives
  // the spread, set A on equal sizes.
  struct Mix {
    int nA, nB;
    bool fromA;
  };
  for (const Mix &c : {Mix{10, 10, true}, Mix{10, 11, false}, Mix{11, 10, true}}) {
    std::vector<ST_Feature> smp;
    std::vector<double> a, b;
    for (int i = 0; i < c.nA; ++i) {
      const float ori = 1.40f + 0.03f * static_cast<float>(i);
      smp.push_back(At(static_cast<float>(i), 1.0f, ori));
      a.push_back(ori);
    }
    for (int i = 0; i < c.nB; ++i) {
      const float ori = -0.2f + 0.04f * static_cast<float>(i);
      smp.push_back(At(static_cast<float>(i), 6.0f, ori));
      b.push_back(ori + M_PI / 2);
    }
    ST_SubTemplate s = zq_test::SubTemplateOver(&smp, static_cast<int>(smp.size()), 0);
    std::vector<ST_MatchPoint> list(smp.size());
    int16_t count = -1;
    float var = -1;
    const ST_FullHMatrix id = Shift(0, 0);
    ZqCalcKpNumInMatchArea(&s, smpMask.data(), tplMask.data(), &id, list.data(), &count, &var);
    EXPECT_EQ(count, c.nA + c.nB);
    EXPECT_NEAR(var, PopVariance(c.fromA ? a : b), 1e-4) << c.nA << " in A, " << c.nB << " in B";
  }
  // Orientations from 0.40 up lie in both sets (their quarter turn too):
  // ten of them and five from 1.40 (set A only) give set A, 15 values.
  std::vector<ST_Feature> smp;
  std::vector<double> all;
  for (int i = 0; i < 15; ++i) {
    const float ori = (i < 10 ? 0.40f : 1.10f) + 0.03f * static_cast<float>(i);
    smp.push_back(At(static_cast<float>(i), 3.0f, ori));
    all.push_back(ori);
  }
  ST_SubTemplate s = zq_test::SubTemplateOver(&smp, 15, 0);
  std::vector<ST_MatchPoint> list(smp.size());
  int16_t count = -1;
  float var = -1;
  const ST_FullHMatrix id = Shift(0, 0);
  ZqCalcKpNumInMatchArea(&s, smpMask.data(), smpMask.data(), &id, list.data(), &count, &var);
  EXPECT_EQ(count, 15);
  EXPECT_NEAR(var, PopVariance(all), 1e-4);
  // Ten orientations in both sets and five in set B only (from -0.20 by
  // 0.04): set B gives the spread. Its quarter turns fold back into
  // [0, pi]: from -1.20 they stay as they are, from 2.40 they lose a turn,
  // from -2.50 (below -pi/2) they gain one.
  for (float start : {-1.20f, 2.40f, -2.50f}) {
    smp.clear();
    std::vector<double> b;
    for (int i = 0; i < 15; ++i) {
      const float ori = i < 10 ? start + 0.03f * static_cast<float>(i) : -0.20f + 0.04f * static_cast<float>(i - 10);
      smp.push_back(At(static_cast<float>(i), 5.0f, ori));
      const double u = ori + M_PI / 2;
      b.push_back(u > M_PI ? u - M_PI : (u < 0 ? u + M_PI : u));
    }
    ZqCalcKpNumInMatchArea(&s, smpMask.data(), smpMask.data(), &id, list.data(), &count, &var);
    EXPECT_EQ(count, 15);
    EXPECT_NEAR(var, PopVariance(b), 1e-4) << start;
  }
  // Missing inputs leave the outputs as they were.
  struct Null {
    const ST_SubTemplate *sample;
    const uint8_t *smpMask, *tplMask;
    const ST_FullHMatrix *H;
    ST_MatchPoint *list;
    int16_t *count;
    float *var;
  } nulls[] = {
      {nullptr, smpMask.data(), tplMask.data(), &id, list.data(), &count, &var},
      {&s, nullptr, tplMask.data(), &id, list.data(), &count, &var},
      {&s, smpMask.data(), nullptr, &id, list.data(), &count, &var},
      {&s, smpMask.data(), tplMask.data(), nullptr, list.data(), &count, &var},
      {&s, smpMask.data(), tplMask.data(), &id, nullptr, &count, &var},
      {&s, smpMask.data(), tplMask.data(), &id, list.data(), nullptr, &var},
      {&s, smpMask.data(), tplMask.data(), &id, list.data(), &count, nullptr},
  };
  for (const Null &n : nulls) {
    count = -1;
    var = -1;
    ZqCalcKpNumInMatchArea(n.sample, n.smpMask, n.tplMask, n.H, n.list, n.count, n.var);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(var, -1.0f);
  }
}

TEST_F(OverlapTest, MatchAreaNeedsBothMasksAndCountsAPositionOnce) {
  auto smpMask = FullMask(), tplMask = FullMask();
  smpMask[1 * kCols + 1] = 0;   // sample pixel (1, 1) invalid
  tplMask[5 * kCols + 10] = 0;  // template pixel (10, 5) invalid
  tplMask[4 * kCols + 2] = 0;   // template pixel (2, 4) invalid, (3, 4) valid
  std::vector<ST_Feature> smp = {
      At(4, 4, 0.5f), At(4, 4, -1.0f),  // a copy with another orientation
      At(1, 1), At(8, 5),               // own pixel invalid; lands on (10, 5)
      At(14.6f, 2), At(0.5f, 4),        // lands outside; lands on 2.5 -> 3 (half away)
      At(3, 9)};
  ST_SubTemplate s = zq_test::SubTemplateOver(&smp, 4, 3);
  std::vector<ST_MatchPoint> list(smp.size());
  int16_t count = -1;
  float var = -1;
  const ST_FullHMatrix h = Shift(2, 0);
  ZqCalcKpNumInMatchArea(&s, smpMask.data(), tplMask.data(), &h, list.data(), &count, &var);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(list[0].x, 4.0f);
  EXPECT_EQ(list[1].x, 0.5f);
  EXPECT_EQ(list[2].x, 3.0f);
  EXPECT_EQ(var, 0.0f);
  // A keypoint whose own or mapped column or row lies outside the frame or
  // names no pixel is not counted; each case first has one that the map
  // keeps in the frame.
  {
    const auto full = FullMask();
    struct Far {
      const char *name;
      ST_FullHMatrix H;
      ST_Feature near, far;
    } fars[] = {
        {"mapped column 3e12", {1e12f, 0, 0, 0, 1, 0, 0, 0, 1, 0}, At(0, 4), At(3, 4)},
        {"mapped row 3e12", {1, 0, 0, 0, 1e12f, 0, 0, 0, 1, 0}, At(4, 0), At(4, 3)},
        {"own column 1e12, mapped to column 5", {0, 0, 5, 0, 1, 0, 0, 0, 1, 0}, At(4, 4), At(1e12f, 4)},
        {"own row 1e12, mapped to row 5", {1, 0, 0, 0, 0, 5, 0, 0, 1, 0}, At(4, 4), At(4, 1e12f)},
        {"own column -2, mapped to column 1", Shift(2, 0), At(4, 4), At(-1.5f, 4)},
    };
    for (const Far &c : fars) {
      std::vector<ST_Feature> two = {c.near, c.far};
      ST_SubTemplate t2 = zq_test::SubTemplateOver(&two, 2, 0);
      int16_t n = -1;
      ZqCalcKpNumInMatchArea(&t2, full.data(), full.data(), &c.H, list.data(), &n, &var);
      EXPECT_EQ(n, 1) << c.name;
    }
  }

  // The recall score takes the groups one by one; a template keypoint of the
  // other group recalls nothing.
  std::vector<ST_Feature> tpl = {At(6.4f, 4), At(3.6f, 4.5f),  // group 0
                                 At(5, 9)};                     // group 1: (3, 9) -> (5, 9)
  ST_SubTemplate t = zq_test::SubTemplateOver(&tpl, 2, 1);
  uint16_t out[2] = {9, 9};
  ZqCalcRecallScore(&s, &t, smpMask.data(), tplMask.data(), reinterpret_cast<const ST_HMatrix *>(&h),
                    list.data(), out, &var);
  EXPECT_EQ(out[0], 3);
  // (4, 4) -> (6, 4): 0.4 from (6.4, 4), group 0, recalled. (0.5, 4) ->
  // (2.5, 4), group 1: (3.6, 4.5) is group 0. (3, 9) -> (5, 9): recalled.
  EXPECT_EQ(out[1], 2);
  t.nFeatureNum[0] = 1;  // (3.6, 4.5) moves to group 1, (5, 9) leaves
  t.nFeatureNum[1] = 1;
  ZqCalcRecallScore(&s, &t, smpMask.data(), tplMask.data(), reinterpret_cast<const ST_HMatrix *>(&h),
                    list.data(), out, &var);
  EXPECT_EQ(out[1], 2);  // (6, 4) and (2.5, 4) at 1.1 and 0.5
  // The recall radius: a template keypoint exactly 1.5 from (6, 4) on
  // either axis is too far, one 1.4 away on both is near.
  const struct {
    float x, y;
    int recalled;
  } radius[] = {{7.5f, 4.0f, 1}, {6.0f, 5.5f, 1}, {7.4f, 5.4f, 2}};
  for (const auto &r : radius) {
    tpl[0].x = r.x;
    tpl[0].y = r.y;
    ZqCalcRecallScore(&s, &t, smpMask.data(), tplMask.data(), reinterpret_cast<const ST_HMatrix *>(&h),
                      list.data(), out, &var);
    EXPECT_EQ(out[1], r.recalled) << r.x << ", " << r.y;
  }
  // Missing inputs leave the outputs as they were.
  const ST_HMatrix *hm = reinterpret_cast<const ST_HMatrix *>(&h);
  struct Null {
    const ST_SubTemplate *sample, *tpl;
    const uint8_t *smpMask, *tplMask;
    const ST_HMatrix *H;
    ST_MatchPoint *list;
    uint16_t *out;
    float *var;
  } nulls[] = {
      {nullptr, &t, smpMask.data(), tplMask.data(), hm, list.data(), out, &var},
      {&s, nullptr, smpMask.data(), tplMask.data(), hm, list.data(), out, &var},
      {&s, &t, nullptr, tplMask.data(), hm, list.data(), out, &var},
      {&s, &t, smpMask.data(), nullptr, hm, list.data(), out, &var},
      {&s, &t, smpMask.data(), tplMask.data(), nullptr, list.data(), out, &var},
      {&s, &t, smpMask.data(), tplMask.data(), hm, nullptr, out, &var},
      {&s, &t, smpMask.data(), tplMask.data(), hm, list.data(), nullptr, &var},
      {&s, &t, smpMask.data(), tplMask.data(), hm, list.data(), out, nullptr},
  };
  for (const Null &n : nulls) {
    out[0] = out[1] = 9;
    var = -1;
    ZqCalcRecallScore(n.sample, n.tpl, n.smpMask, n.tplMask, n.H, n.list, n.out, n.var);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(var, -1.0f);
  }
  // Counts without a feature array are no keypoints, on either side.
  ST_SubTemplate bare = s;
  bare.pTemplateFeature = nullptr;
  ZqCalcRecallScore(&bare, &t, smpMask.data(), tplMask.data(), hm, list.data(), out, &var);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  bare = t;
  bare.pTemplateFeature = nullptr;
  ZqCalcRecallScore(&s, &bare, smpMask.data(), tplMask.data(), hm, list.data(), out, &var);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 0);
}

// A refit on keypoint correspondences: the template's keypoints and bits are
// the sample's moved by (1, 0); H says identity.
struct RefitFixture {
  std::vector<ST_Feature> smp, tpl;
  std::vector<uint8_t> smpBin, tplBin, smpMask = FullMask(), tplMask = FullMask();
  explicit RefitFixture(int pairs) {
    fingers::Rng rng(9);
    smpBin.resize(kCols * kRows);
    tplBin.assign(kCols * kRows, 0);
    for (uint8_t &b : smpBin) b = static_cast<uint8_t>(rng.Below(2));
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x + 1 < kCols; ++x) tplBin[y * kCols + x + 1] = smpBin[y * kCols + x];
    // 5 px apart in x and 4 in y: each has one template keypoint within 3.
    const float pos[][2] = {{2, 2}, {12, 6}, {7, 10}, {7, 2}, {2, 6}, {12, 10}, {12, 2}, {7, 6}, {2, 10}};
    for (int i = 0; i < pairs; ++i) {
      smp.push_back(At(pos[i][0], pos[i][1]));
      tpl.push_back(At(pos[i][0] + 1, pos[i][1]));
    }
    // Keypoints mapped exactly onto x = 0, y = 0, x = 16 or y = 12 are not
    // paired (strict frame test), though a template keypoint is near.
    const float edge[][4] = {{0, 4, 0.5f, 4}, {4, 0, 4.5f, 0.5f}, {16, 4, 15.5f, 4}, {7, 12, 7.5f, 11.5f}};
    for (const auto &e : edge) {
      smp.push_back(At(e[0], e[1]));
      tpl.push_back(At(e[2], e[3]));
    }
  }
  // Refits every keypoint of both sides from H at a bit-agreement cut of 0.5.
  int32_t Refit(const ST_HMatrix &H, ST_HMatrix *refit, float *sim) {
    ST_SubTemplate s = zq_test::SubTemplateOver(&smp, static_cast<int>(smp.size()), 0);
    ST_SubTemplate t = zq_test::SubTemplateOver(&tpl, static_cast<int>(tpl.size()), 0);
    return ZqCalcSimScoreRefit(&t, &s, tplMask.data(), smpMask.data(), tplBin.data(), smpBin.data(),
                               0.5f, &H, refit, sim);
  }
};

TEST_F(OverlapTest, RefitNeedsEightCorrespondences) {
  const ST_HMatrix id = {1, 0, 0, 0, 1, 0};
  for (int pairs : {8, 7}) {
    RefitFixture f(pairs);
    // A last sample keypoint in group 1, where the template has none.
    f.smp.push_back(At(7, 6));
    ST_SubTemplate s = zq_test::SubTemplateOver(&f.smp, static_cast<int>(f.smp.size()) - 1, 1);
    ST_SubTemplate t = zq_test::SubTemplateOver(&f.tpl, static_cast<int>(f.tpl.size()), 0);
    ST_HMatrix refit = {7, 7, 7, 7, 7, 7};
    float sim = -1;
    const int32_t n = ZqCalcSimScoreRefit(&t, &s, f.tplMask.data(), f.smpMask.data(),
                                          f.tplBin.data(), f.smpBin.data(), 0.5f, &id, &refit, &sim);
    EXPECT_EQ(n, pairs);
    if (pairs == 8) {
      EXPECT_NEAR(refit.a00, 1, 1e-4);
      EXPECT_NEAR(refit.a01, 0, 1e-4);
      EXPECT_NEAR(refit.a02, 1, 1e-3);
      EXPECT_NEAR(refit.a10, 0, 1e-4);
      EXPECT_NEAR(refit.a11, 1, 1e-4);
      EXPECT_NEAR(refit.a12, 0, 1e-3);
      EXPECT_EQ(sim, 1.0f);  // every pixel moved by one agrees
    } else {
      EXPECT_EQ(refit.a00, 7.0f);
      EXPECT_EQ(refit.a12, 7.0f);
      EXPECT_EQ(sim, -1.0f);
    }
  }
  // The eighth pair: a template keypoint 2.9 to the right is near enough,
  // one 3.5 to the right is not.
  for (const auto &[dx, pairs] : {std::pair<float, int>{2.9f, 8}, {3.5f, 7}}) {
    RefitFixture f(7);
    f.smp.push_back(At(2, 10));
    f.tpl.push_back(At(2 + dx, 10));
    ST_HMatrix refit;
    float sim = -1;
    EXPECT_EQ(f.Refit(id, &refit, &sim), pairs) << dx;
  }
  // Template keypoints in the reverse order pair just the same.
  {
    RefitFixture f(8);
    std::reverse(f.tpl.begin(), f.tpl.begin() + 8);
    ST_HMatrix refit;
    float sim = -1;
    ASSERT_EQ(f.Refit(id, &refit, &sim), 8);
    EXPECT_NEAR(refit.a00, 1, 1e-4);
    EXPECT_NEAR(refit.a02, 1, 1e-3);
    EXPECT_NEAR(refit.a12, 0, 1e-3);
  }
  // Only the pixels inside both masks vote: invert the template bits where
  // its mask is off, and nothing changes.
  RefitFixture f(8);
  for (int y = 0; y < kRows; ++y) {
    f.tplMask[y * kCols + 6] = 0;
    f.tplBin[y * kCols + 6] ^= 1;
  }
  ST_SubTemplate s = zq_test::SubTemplateOver(&f.smp, static_cast<int>(f.smp.size()), 0);
  ST_SubTemplate t = zq_test::SubTemplateOver(&f.tpl, static_cast<int>(f.tpl.size()), 0);
  ST_HMatrix refit;
  float sim = -1;
  ZqCalcSimScoreRefit(&t, &s, f.tplMask.data(), f.smpMask.data(), f.tplBin.data(), f.smpBin.data(),
                      0.0f, &id, &refit, &sim);
  EXPECT_EQ(sim, 1.0f);
  f.tplBin[3 * kCols + 7] ^= 1;  // one disagreeing pixel of the 15 x 12 compared
  ZqCalcSimScoreRefit(&t, &s, f.tplMask.data(), f.smpMask.data(), f.tplBin.data(), f.smpBin.data(),
                      0.0f, &id, &refit, &sim);
  EXPECT_NEAR(sim, 1.0f - 1.0f / (14 * 12), 1e-6);
  // One compared pixel gives its own agreement; none gives 0.
  std::vector<uint8_t> one(kCols * kRows, 0);
  ZqCalcSimScoreRefit(&t, &s, f.tplMask.data(), one.data(), f.tplBin.data(), f.smpBin.data(), 0.0f, &id,
                      &refit, &sim);
  EXPECT_EQ(sim, 0.0f);
  one[5 * kCols + 8] = 1;  // onto template pixel (9, 5)
  ZqCalcSimScoreRefit(&t, &s, f.tplMask.data(), one.data(), f.tplBin.data(), f.smpBin.data(), 0.0f, &id,
                      &refit, &sim);
  EXPECT_EQ(sim, 1.0f);
  const uint8_t *tm = f.tplMask.data(), *sm = f.smpMask.data(), *tb = f.tplBin.data(), *sb = f.smpBin.data();
  struct Null {
    const ST_SubTemplate *tpl, *sample;
    const uint8_t *tplMask, *smpMask, *tplBin, *smpBin;
    const ST_HMatrix *H;
    ST_HMatrix *refit;
    float *sim;
  } nulls[] = {
      {nullptr, &s, tm, sm, tb, sb, &id, &refit, &sim}, {&t, nullptr, tm, sm, tb, sb, &id, &refit, &sim},
      {&t, &s, nullptr, sm, tb, sb, &id, &refit, &sim}, {&t, &s, tm, nullptr, tb, sb, &id, &refit, &sim},
      {&t, &s, tm, sm, nullptr, sb, &id, &refit, &sim}, {&t, &s, tm, sm, tb, nullptr, &id, &refit, &sim},
      {&t, &s, tm, sm, tb, sb, nullptr, &refit, &sim},  {&t, &s, tm, sm, tb, sb, &id, nullptr, &sim},
      {&t, &s, tm, sm, tb, sb, &id, &refit, nullptr},
  };
  for (const Null &n : nulls)
    EXPECT_EQ(ZqCalcSimScoreRefit(n.tpl, n.sample, n.tplMask, n.smpMask, n.tplBin, n.smpBin, 0.0f, n.H,
                                  n.refit, n.sim),
              -1);
}

}  // namespace
