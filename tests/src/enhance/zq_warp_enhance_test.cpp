// The rarely used members of the orientation family: the 16-bit mirrored
// border, the forward-mapped rotation and the frequency-domain and
// directional 8-bit enhancement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "src/enhance/ZqEnHanceImg.h"
#include "src/enhance/ZqMirrorFill.h"
#include "src/enhance/ZqWarpAffine.h"
#include "src/image/ZqImage.h"
#include "src/image/ZqMemoryManager.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(MirrorFill, RepeatsTheEdgePixel) {
  const std::vector<uint16_t> src = {1, 2, 3, 4, 5, 6};
  std::vector<uint16_t> dst(4 * 7, 0);
  ASSERT_EQ(ZqMirrorFill_u16(src.data(), 2, 3, 1, 2, dst.data()), 0);
  EXPECT_EQ(dst, (std::vector<uint16_t>{2, 1, 1, 2, 3, 3, 2,  //
                                        2, 1, 1, 2, 3, 3, 2,  //
                                        5, 4, 4, 5, 6, 6, 5,  //
                                        5, 4, 4, 5, 6, 6, 5}));
}

std::vector<uint8_t> Numbered(int rows, int cols) {
  std::vector<uint8_t> v(rows * cols);
  for (int i = 0; i < rows * cols; ++i) v[i] = static_cast<uint8_t>(i * 3 + 1);
  return v;
}

// Quarter and half turns of an odd square image about its centre pixel
// are pixel permutations (y down, so a positive angle turns clockwise on
// screen): (x, y) goes to (c - (y - c), c + (x - c)) for a quarter turn.
TEST(WarpAffine, RightAnglesPermutePixels) {
  const int n = 9, c = 4;
  const std::vector<uint8_t> src = Numbered(n, n);
  const struct {
    double angle;
    int turns;
  } cases[] = {{0.0, 0}, {kPi / 2, 1}, {kPi, 2}, {-kPi / 2, 3}};
  for (const auto &t : cases) {
    std::vector<uint8_t> dst(src.size(), 0);
    ASSERT_EQ(ZqWarpAffine(src.data(), n, n, dst.data(), static_cast<float>(t.angle)), 0);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        int u = x, v = y;
        for (int k = 0; k < t.turns; ++k) {
          const int nu = c - (v - c), nv = c + (u - c);
          u = nu;
          v = nv;
        }
        EXPECT_EQ(dst[v * n + u], src[y * n + x]) << t.turns << " turns, " << x << "," << y;
      }
  }
}

// At 45 degrees the forward map lands more than one source pixel's weight
// on some targets: a bright flat image saturates instead of wrapping.
TEST(WarpAffine, OverlappingContributionsSaturate) {
  const int n = 31;
  std::vector<uint8_t> src(n * n, 240), dst(src.size(), 0);
  ASSERT_EQ(ZqWarpAffine(src.data(), n, n, dst.data(), static_cast<float>(kPi / 4)), 0);
  int lowInside = 0, full = 0;
  for (int y = 10; y < 21; ++y)
    for (int x = 10; x < 21; ++x) {
      lowInside += dst[y * n + x] < 120;
      full += dst[y * n + x] == 255;
    }
  EXPECT_EQ(lowInside, 0);
  EXPECT_GT(full, 0);
  EXPECT_EQ(dst[0], 0) << "the corners receive nothing";
  EXPECT_EQ(ZqWarpAffine(nullptr, n, n, dst.data(), 0.0f), -1);
  EXPECT_EQ(ZqWarpAffine(src.data(), 0, n, dst.data(), 0.0f), -1);
  EXPECT_EQ(ZqGetMallocCnts(), 0);
}

// A pixel that lands just left of column 0 (-1 < u < 0) still hands its
// right-hand share, u + 1, to column 0; one landing at u <= -1 hands
// nothing. On a 6 x 10 image (centre (3, 5)) the bottom-left pixel, 3 left
// and 4 below the centre, turned by a goes to u = 3 - 5 sin(a + atan(3/4))
// and v = 5 + 5 cos(a + atan(3/4)), so a is picked for each u; v stays
// between rows 7 and 9.
TEST(WarpAffine, PixelJustLeftOfTheImageFeedsColumnZero) {
  const int cols = 6, rows = 10;
  const struct {
    double u;
    double column0;  // 255 * (u + 1), or nothing
  } cases[] = {{-1.1, 0.0}, {-0.9, 25.5}, {-0.7, 76.5}};
  for (const auto &t : cases) {
    std::vector<uint8_t> src(cols * rows, 0), dst(src.size(), 9);
    src[9 * cols + 0] = 255;
    const double a = std::asin((3 - t.u) / 5) - std::atan2(3.0, 4.0);
    ASSERT_EQ(ZqWarpAffine(src.data(), cols, rows, dst.data(), static_cast<float>(a)), 0);
    int column0 = 0, total = 0;
    for (int i = 0; i < cols * rows; ++i) {
      total += dst[i];
      if (i % cols == 0) column0 += dst[i];
    }
    // Two rounded targets (rows 7 and 8 or 8 and 9): within one of the sum.
    EXPECT_NEAR(column0, t.column0, 1.0) << "u " << t.u;
    EXPECT_EQ(total, column0) << "u " << t.u << ": the rest falls outside";
  }
}

// Each bad argument alone is refused before anything is read or written,
// including an image whose 32-bit accumulator would need 4 GiB and 128 KiB
// (2^30 + 2^15 pixels, 4 bytes each, past 32 bits).
TEST(WarpAffine, RefusesEachBadArgumentAlone) {
  std::vector<uint8_t> src(16, 200), dst(16, 7);
  struct Case {
    const char *name;
    bool src, dst;
    int32_t cols, rows;
  };
  const Case cases[] = {
      {"no source", false, true, 4, 4}, {"no destination", true, false, 4, 4},
      {"cols 0", true, true, 0, 4},     {"rows 0", true, true, 4, 0},
      {"cols -1", true, true, -1, 4},   {"rows -1", true, true, 4, -1},
      {"accumulator past 32 bits", true, true, 32769, 32768},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ZqWarpAffine(c.src ? src.data() : nullptr, c.cols, c.rows,
                           c.dst ? dst.data() : nullptr, 0.5f),
              -1)
        << c.name;
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 7)) << c.name;
  }
  EXPECT_EQ(ZqGetMallocCnts(), 0);
}

struct ImageDeleter {
  void operator()(ST_Image *img) const { ZqReleaseImage(&img); }
};

// A noisy oriented sinusoid comes out clearly closer to its clean pattern,
// for a square and an oblong image, into a new or a given destination.
TEST(EnHanceImg, CleansANoisySinusoid) {
  const struct {
    int rows, cols;
    double angle;
    bool given;
  } cases[] = {{48, 48, 30, false}, {40, 56, 120, true},
               // Both diagonals: each takes its own directional response.
               {48, 48, 45, false}, {40, 56, 140, true}};
  for (const auto &c : cases) {
    const ST_Size size = {c.rows, c.cols};
    std::unique_ptr<ST_Image, ImageDeleter> src(ZqCreateImage(&size, DEPTH_8U));
    std::vector<double> clean(c.rows * c.cols);
    uint32_t seed = 99;
    const double a = c.angle * kPi / 180;
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x) {
        clean[y * c.cols + x] = 128 + 60 * std::cos(2 * kPi * (x * std::cos(a) + y * std::sin(a)) / 9);
        seed = seed * 1103515245u + 12345u;
        const double noisy = clean[y * c.cols + x] + static_cast<int>((seed >> 16) % 91) - 45;
        src->imageData[y * src->rowBytes + x] = static_cast<uint8_t>(std::clamp(noisy, 0.0, 255.0));
      }
    ST_Image *out = c.given ? ZqCreateImage(&size, DEPTH_8U) : nullptr;
    ST_Image *const given = out;
    ASSERT_EQ(ZqEnHanceImg_u8(src.get(), &out), 0);
    ASSERT_NE(out, nullptr);
    if (c.given) {
      EXPECT_EQ(out, given);
    }
    const auto corr = [&](const ST_Image *img) {
      double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
      for (int y = 6; y < c.rows - 6; ++y)
        for (int x = 6; x < c.cols - 6; ++x) {
          const double u = clean[y * c.cols + x], v = img->imageData[y * img->rowBytes + x];
          sx += u, sy += v, sxx += u * u, syy += v * v, sxy += u * v, n += 1;
        }
      return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    };
    EXPECT_GT(corr(out), corr(src.get()) + 0.05) << c.rows << "x" << c.cols << " " << c.angle;
    EXPECT_GT(corr(out), 0.8) << c.rows << "x" << c.cols;
    ZqReleaseImage(&out);
  }
  EXPECT_EQ(ZqGetMallocCnts(), 0);
}

// The row and column sharpening kernels are each other's transpose and
// every step before them treats both axes alike: on a square image of
// ridges along one axis the enhanced transpose is the transpose of the
// enhanced image, pixel for pixel.
TEST(EnHanceImg, AxisRidgesEnhanceToTheirTranspose) {
  const int n = 32;
  for (double period : {5.0, 8.0}) {
    const ST_Size size = {n, n};
    std::unique_ptr<ST_Image, ImageDeleter> across(ZqCreateImage(&size, DEPTH_8U));
    std::unique_ptr<ST_Image, ImageDeleter> along(ZqCreateImage(&size, DEPTH_8U));
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // A little texture along the ridges keeps the image from being
        // a pure cosine.
        const double v = 128 + 70 * std::cos(2 * kPi * x / period) + ((x * 7 + y * 3) % 5) * 3;
        const uint8_t p = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
        across->imageData[y * across->rowBytes + x] = p;
        along->imageData[x * along->rowBytes + y] = p;
      }
    ST_Image *a = nullptr, *b = nullptr;
    ASSERT_EQ(ZqEnHanceImg_u8(across.get(), &a), 0);
    ASSERT_EQ(ZqEnHanceImg_u8(along.get(), &b), 0);
    int differ = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        differ += a->imageData[y * a->rowBytes + x] != b->imageData[x * b->rowBytes + y];
    EXPECT_EQ(differ, 0) << "period " << period;
    // The boost overshoots in the troughs and on the crests: more than half
    // a ridge's length is clamped to 0 and to 255.
    int zeros = 0, full = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        zeros += a->imageData[y * a->rowBytes + x] == 0;
        full += a->imageData[y * a->rowBytes + x] == 255;
      }
    EXPECT_GT(zeros, n / 2) << "period " << period;
    EXPECT_GT(full, n / 2) << "period " << period;
    ZqReleaseImage(&a);
    ZqReleaseImage(&b);
  }
}

// The two diagonal kernels are each other's mirror image, and a mirrored
// image turns every direction o into 180 - o: oblique ridges enhance to
// the mirror of the enhanced image, pixel for pixel (at 45 degrees, where
// the direction itself comes out mirrored exactly).
TEST(EnHanceImg, MirroredObliqueRidgesEnhanceToTheMirror) {
  const int rows = 30, cols = 36;
  for (double period : {7.0, 10.0}) {
    const ST_Size size = {rows, cols};
    std::unique_ptr<ST_Image, ImageDeleter> img(ZqCreateImage(&size, DEPTH_8U));
    std::unique_ptr<ST_Image, ImageDeleter> mirror(ZqCreateImage(&size, DEPTH_8U));
    const double a = kPi / 4;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const double v = 128 + 70 * std::cos(2 * kPi * (x * std::cos(a) + y * std::sin(a)) / period) +
                         ((x * 5 + y * 3) % 4) * 3;
        const uint8_t p = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
        img->imageData[y * img->rowBytes + x] = p;
        mirror->imageData[y * mirror->rowBytes + (cols - 1 - x)] = p;
      }
    ST_Image *e = nullptr, *m = nullptr;
    ASSERT_EQ(ZqEnHanceImg_u8(img.get(), &e), 0);
    ASSERT_EQ(ZqEnHanceImg_u8(mirror.get(), &m), 0);
    int differ = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        differ += e->imageData[y * e->rowBytes + x] != m->imageData[y * m->rowBytes + cols - 1 - x];
    EXPECT_EQ(differ, 0) << "period " << period;
    ZqReleaseImage(&e);
    ZqReleaseImage(&m);
  }
}

// The frequency step first clears every frequency weaker than half the
// mean magnitude. A lone spike of height h on a flat field of level b
// gives the mean frequency a magnitude of about b n and every other one a
// magnitude of h, so the mean magnitude is b + h: the spike is cleared,
// and the output comes out as flat as the field, exactly when
// h < (b + h) / 2, that is when h < b. Each side of that edge, a few
// places, on an oblong image.
TEST(EnHanceImg, AFaintLoneSpikeOnAFlatFieldIsCleared) {
  const int rows = 40, cols = 48;
  const struct {
    int y, x, base, height;
    bool cleared;
  } cases[] = {{20, 24, 128, 20, true},  {3, 41, 128, 100, true}, {33, 5, 60, 57, true},
               {20, 24, 60, 64, false},  {7, 30, 40, 50, false}};
  for (const auto &c : cases) {
    const ST_Size size = {rows, cols};
    std::unique_ptr<ST_Image, ImageDeleter> img(ZqCreateImage(&size, DEPTH_8U));
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        img->imageData[y * img->rowBytes + x] = static_cast<uint8_t>(c.base);
    img->imageData[c.y * img->rowBytes + c.x] = static_cast<uint8_t>(c.base + c.height);
    ST_Image *out = nullptr;
    ASSERT_EQ(ZqEnHanceImg_u8(img.get(), &out), 0);
    int lo = 255, hi = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        lo = std::min<int>(lo, out->imageData[y * out->rowBytes + x]);
        hi = std::max<int>(hi, out->imageData[y * out->rowBytes + x]);
      }
    EXPECT_EQ(lo == hi, c.cleared) << c.base << " +" << c.height << " at " << c.y << "," << c.x;
    ZqReleaseImage(&out);
  }
}

// The frequency step keeps what lies within 0.8 of the half sides around
// the mean frequency. Columns of period 3 across 60 (128 + 2a, 128 - a,
// 128 - a: a pure cosine, no rounding) sit at 20 of the half side's 30,
// inside it; columns of period 2 sit at 30, outside. Kept, the levels 88
// and 208 stretch to about 4 and 251; the directional step adds nothing
// to ridges along the columns (both axis responses are the flat mean),
// and the box-mean boost sends the bright columns to
// 4 + 247 x (1/5 + 6/7 + 1 - 3/9 - 6/11) = 295 and the dark ones to
// 4 + 247 x (2/5 + 4/7 - 3/9 - 8/11) = -18, clamped: 255 and 0 away from
// the borders. Cleared, nothing but the flat mean is left.
TEST(EnHanceImg, ColumnsWithinTheLowPassSurviveIt) {
  const int rows = 20, cols = 60;
  const struct {
    int period;
    bool kept;
  } cases[] = {{3, true}, {2, false}};
  for (const auto &c : cases) {
    const ST_Size size = {rows, cols};
    std::unique_ptr<ST_Image, ImageDeleter> img(ZqCreateImage(&size, DEPTH_8U));
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const int v = c.period == 3 ? (x % 3 == 0 ? 208 : 88) : (x % 2 == 0 ? 168 : 88);
        img->imageData[y * img->rowBytes + x] = static_cast<uint8_t>(v);
      }
    ST_Image *out = nullptr;
    ASSERT_EQ(ZqEnHanceImg_u8(img.get(), &out), 0);
    int lo = 255, hi = 0, wrong = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const int v = out->imageData[y * out->rowBytes + x];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (y >= 6 && y < rows - 6 && x >= 6 && x < cols - 6)
          wrong += v != (x % 3 == 0 ? 255 : 0);
      }
    if (c.kept) {
      EXPECT_EQ(wrong, 0) << "period " << c.period;
    } else {
      EXPECT_EQ(lo, hi) << "period " << c.period;
    }
    ZqReleaseImage(&out);
  }
}

TEST(EnHanceImg, RefusesBadImages) {
  const ST_Size size = {8, 8}, other = {8, 9};
  ST_Image *src = ZqCreateImage(&size, DEPTH_8U);
  ST_Image *wrong = ZqCreateImage(&other, DEPTH_8U);
  ST_Image *out = wrong;
  EXPECT_EQ(ZqEnHanceImg_u8(src, &out), -1);
  EXPECT_EQ(out, wrong);
  EXPECT_EQ(ZqEnHanceImg_u8(nullptr, &out), -1);
  EXPECT_EQ(ZqEnHanceImg_u8(src, nullptr), -1);
  ZqReleaseImage(&wrong);

  // Each field of the source out of range alone (no destination given, so
  // none is made); each mismatch of a given destination alone. The
  // destination pointer is left as it was.
  ST_Image *given = ZqCreateImage(&size, DEPTH_8U);
  struct Case {
    const char *name;
    void (*breakSrc)(ST_Image *);
    void (*breakDst)(ST_Image *);
  };
  void (*const none)(ST_Image *) = [](ST_Image *) {};
  const Case cases[] = {
      {"source without data", [](ST_Image *i) { i->imageData = nullptr; }, none},
      {"source of 16 bits", [](ST_Image *i) { i->depth = DEPTH_16U; }, none},
      {"source width 0", [](ST_Image *i) { i->width = 0; }, none},
      {"source height 0", [](ST_Image *i) { i->height = 0; }, none},
      {"source width 65536", [](ST_Image *i) { i->width = 65536; }, none},
      {"source height 65536", [](ST_Image *i) { i->height = 65536; }, none},
      {"destination width 9", none, [](ST_Image *i) { i->width = 9; }},
      {"destination height 9", none, [](ST_Image *i) { i->height = 9; }},
      {"destination of 16 bits", none, [](ST_Image *i) { i->depth = DEPTH_16U; }},
      {"destination without data", none, [](ST_Image *i) { i->imageData = nullptr; }},
  };
  for (const Case &c : cases) {
    ST_Image in = *src, to = *given;
    c.breakSrc(&in);
    c.breakDst(&to);
    const std::vector<uint8_t> before(given->imageData, given->imageData + given->imageSize);
    ST_Image *const start = c.breakDst == none ? nullptr : &to;
    ST_Image *outp = start;
    EXPECT_EQ(ZqEnHanceImg_u8(&in, &outp), -1) << c.name;
    EXPECT_EQ(outp, start) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(given->imageData, given->imageData + given->imageSize), before)
        << c.name;
  }
  ZqReleaseImage(&given);
  ZqReleaseImage(&src);
}

}  // namespace
