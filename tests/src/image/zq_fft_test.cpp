// The 2-D FFT against a direct DFT, its tables and shifts, and the
// frequency-domain filters.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/alloc_fault.h"
#include "src/image/fft/ZqFft.h"
#include "src/image/fft/ZqFftCore.h"

namespace {

using cd = std::complex<double>;
using zq_fft::fft2D;

// Deterministic pseudo-random values in [-1, 1).
std::vector<ST_Complex32f> Noise(int n, uint32_t seed) {
  // Each value takes two steps of a linear congruential generator on a 32-bit unsigned seed, which
  // wraps mod 2^32, so the same seed always gives the same noise. The top 24 bits, (seed >> 8),
  // divided by 2^24 fall in [0, 1); doubling and subtracting 1 maps them to [-1, 1), so a state
  // whose top bits are exactly 2^23 gives 0.
  std::vector<ST_Complex32f> v(n);
  for (auto &c : v) {
    seed = seed * 1664525u + 1013904223u;
    c.re = static_cast<float>((seed >> 8) / double(1 << 24) * 2 - 1);
    seed = seed * 1664525u + 1013904223u;
    c.im = static_cast<float>((seed >> 8) / double(1 << 24) * 2 - 1);
  }
  return v;
}

// Direct DFT in double precision, applied to columns and then rows (the
// 2-D DFT is separable), sign -1 forward.
std::vector<cd> Dft2(const std::vector<ST_Complex32f> &in, int rows, int cols) {
  // The array a holds the input in double. The column pass writes each column's DFT into b, and
  // the row pass writes each row's DFT of b back into a. The cost is rows * cols * (rows + cols)
  // products, which stays small at the test sizes.
  std::vector<cd> a(in.size()), b(in.size());
  for (size_t i = 0; i < in.size(); ++i) a[i] = cd(in[i].re, in[i].im);
  for (int x = 0; x < cols; ++x)
    for (int u = 0; u < rows; ++u) {
      // Each output entry is a fresh sum over one whole column: u is the output frequency and y
      // the input row.
      cd s = 0;
      for (int y = 0; y < rows; ++y)
        s += a[y * cols + x] * std::polar(1.0, -2 * M_PI * u * y / rows);
      b[u * cols + x] = s;
    }
  // The row pass reads b, the column results, so the two passes together give the full 2-D
  // transform.
  for (int u = 0; u < rows; ++u)
    for (int v = 0; v < cols; ++v) {
      cd s = 0;
      for (int x = 0; x < cols; ++x)
        s += b[u * cols + x] * std::polar(1.0, -2 * M_PI * v * x / cols);
      a[u * cols + v] = s;
    }
  return a;
}

struct Size {
  int rows, cols;
};
// The list holds single pixels, a single row and a single column, primes (7, 11, 13, 17), squares,
// and 360, whose factors include 8 and 5.
const Size kSizes[] = {{1, 64}, {2, 3}, {3, 5}, {7, 11},  {9, 25}, {64, 64}, {96, 80},
                       {1, 1},  {4, 1}, {3, 3}, {13, 17}, {6, 10}, {1, 360}};

// The float transform is compared with the double DFT. The error allowed is relative to the
// largest output magnitude, so bigger sizes with larger sums still pass on rounding alone.
TEST(Fft2D, MatchesTheDirectTransform) {
  for (const Size &s : kSizes) {
    SCOPED_TRACE(::testing::Message() << s.rows << " x " << s.cols);
    const int n = s.rows * s.cols;
    // The seed depends on n, so every size gets different noise.
    std::vector<ST_Complex32f> in = Noise(n, 7u + n), out(n);
    ASSERT_EQ(fft2D(in.data(), s.rows, s.cols, 0, out.data()), 0);
    std::vector<cd> want = Dft2(in, s.rows, s.cols);
    // The variable peak is the largest |want| and err is the largest complex deviation; both are
    // maxima over all entries.
    double peak = 0, err = 0;
    for (int i = 0; i < n; ++i) {
      peak = std::max(peak, std::abs(want[i]));
      err = std::max(err, std::abs(want[i] - cd(out[i].re, out[i].im)));
    }
    EXPECT_LT(err, 1e-4 * peak);
  }
}

// Direction 1 applies the 1 / (rows cols) scale, so forward then inverse in the same buffer must
// give back each input component within 1e-4.
TEST(Fft2D, InverseReturnsTheInputInPlace) {
  for (const Size &s : kSizes) {
    SCOPED_TRACE(::testing::Message() << s.rows << " x " << s.cols);
    const int n = s.rows * s.cols;
    const std::vector<ST_Complex32f> in = Noise(n, 99u + n);
    std::vector<ST_Complex32f> x = in;
    ASSERT_EQ(fft2D(x.data(), s.rows, s.cols, 0, x.data()), 0);
    ASSERT_EQ(fft2D(x.data(), s.rows, s.cols, 1, x.data()), 0);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(x[i].re, in[i].re, 1e-4) << i;
      EXPECT_NEAR(x[i].im, in[i].im, 1e-4) << i;
    }
  }
}

// Each call has one bad argument: a null input, zero rows, 65536 columns (one beyond 65535) or
// direction 2. Only directions 0 and 1 are used elsewhere.
TEST(Fft2D, RejectsBadArguments) {
  std::vector<ST_Complex32f> a(4);
  EXPECT_EQ(fft2D(nullptr, 2, 2, 0, a.data()), -1);
  EXPECT_EQ(fft2D(a.data(), 0, 2, 0, a.data()), -1);
  EXPECT_EQ(fft2D(a.data(), 2, 65536, 0, a.data()), -1);
  EXPECT_EQ(fft2D(a.data(), 2, 2, 2, a.data()), -1);
}

// The product of each expected list equals n: 8 * 5 * 3 * 3 = 360, 32 * 3 = 96, 11 * 7 = 77. The
// case 64 stays one factor, and the prime 97 is kept whole.
TEST(FftTables, FactorsAndTwiddles) {
  struct Case {
    int n;
    std::vector<int> factors;
  } cases[] = {
      {6, {2, 3}},  {360, {8, 5, 3, 3}}, {45, {5, 3, 3}}, {64, {64}},
      {49, {7, 7}}, {77, {11, 7}},       {97, {97}},      {96, {32, 3}},
  };
  for (const Case &c : cases) {
    int f[zq_fft::kMaxFactors];
    // The array f has room for kMaxFactors entries, and nf tells how many are filled.
    const int nf = zq_fft::fftFactorize(c.n, f);
    EXPECT_EQ(std::vector<int>(f, f + nf), c.factors) << c.n;
  }
  // w[k] = exp(-2 pi i k / n), including n = 3 (negative cosine).
  for (int n : {1, 2, 3, 8, 12, 25}) {
    // The tables come from the stages, in that order: fftStages, then fftInitTables.
    int stages[zq_fft::kMaxFactors];
    const int ns = zq_fft::fftStages(n, stages);
    // The permutation starts at -1 and the twiddles at 7 + 7i, so any entry left unwritten fails
    // the checks below.
    std::vector<int> perm(n, -1);
    std::vector<ST_Complex32f> tw(n, ST_Complex32f{7.0f, 7.0f});
    zq_fft::fftInitTables(n, ns, stages, perm.data(), tw.data());
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(tw[k].re, cos(2 * M_PI * k / n), 1e-6) << n << " " << k;
      EXPECT_NEAR(tw[k].im, -sin(2 * M_PI * k / n), 1e-6) << n << " " << k;
    }
    std::vector<int> sorted = perm;
    std::sort(sorted.begin(), sorted.end());
    // Once sorted, the permutation must read 0 .. n-1, so each index appears exactly once.
    for (int k = 0; k < n; ++k) EXPECT_EQ(sorted[k], k);  // a permutation
  }
  // One value: the transform only scales it.
  int stages[zq_fft::kMaxFactors];
  // A length of 1 still goes through the same stage and table setup before the transform.
  const int ns = zq_fft::fftStages(1, stages);
  int perm[1] = {0};
  ST_Complex32f tw[1], scratch[1];
  zq_fft::fftInitTables(1, ns, stages, perm, tw);
  for (float scale : {0.5f, 1.0f}) {
    for (int direction : {0, 1}) {
      ST_Complex32f line[1] = {{3.0f, -2.0f}};
      // For one value the direction changes nothing; only the scale applies. With scale 0.5, the
      // value 3 - 2i becomes 1.5 - 1i.
      zq_fft::fftTransform1D(line, 1, ns, stages, perm, tw, scratch, direction, scale);
      EXPECT_EQ(line[0].re, 3.0f * scale) << scale << " " << direction;
      EXPECT_EQ(line[0].im, -2.0f * scale) << scale << " " << direction;
      // No values: nothing is scaled.
      ST_Complex32f none[1] = {{3.0f, -2.0f}};
      // With a length of 0 the loop has nothing to touch, so the value keeps 3 - 2i even with
      // scale 0.5.
      zq_fft::fftTransform1D(none, 0, ns, stages, perm, tw, scratch, direction, scale);
      EXPECT_EQ(none[0].re, 3.0f);
      EXPECT_EQ(none[0].im, -2.0f);
    }
  }
}

// The centring shift moves entry (y, x) to ((y + rows/2) % rows, (x + cols/2) % cols). On 3 x 5,
// (2, 3) goes to ((2 + 1) % 3, (3 + 2) % 5) = (0, 0), so index 0 receives 2 * 5 + 3 = 13. On odd
// sides this shift is not its own inverse, so fftShiftBack is checked as a separate call.
TEST(FftShift, CentreAndBackAreInverse) {
  const int rows = 3, cols = 5;
  std::vector<ST_Complex32f> s(rows * cols);
  for (int i = 0; i < rows * cols; ++i) s[i] = {static_cast<float>(i), 0};
  ASSERT_EQ(zq_fft::fftShiftCenter(s.data(), rows, cols), 0);
  EXPECT_EQ(s[1 * cols + 2].re, 0);   // (0, 0) -> (rows/2, cols/2)
  EXPECT_EQ(s[2 * cols + 4].re, 7);   // (1, 2) -> (2, 4)
  EXPECT_EQ(s[0 * cols + 0].re, 13);  // (2, 3) -> (0, 0)
  ASSERT_EQ(zq_fft::fftShiftBack(s.data(), rows, cols), 0);
  for (int i = 0; i < rows * cols; ++i) EXPECT_EQ(s[i].re, i);
}

// ---- image transforms ------------------------------------------------------

TEST(ImgFft, ConstantImageHasOnlyTheZeroFrequency) {
  // Every pixel is 7, so the zero frequency is the sum 7 * 60 = 420, and every other entry must be
  // near 0.
  const int rows = 6, cols = 10;
  std::vector<uint8_t> img(rows * cols, 7);
  std::vector<ST_Complex32f> spectrum(rows * cols);
  ASSERT_EQ(imgFFT(img.data(), rows, cols, spectrum.data()), 0);
  EXPECT_FLOAT_EQ(spectrum[0].re, 7.0f * rows * cols);
  for (int i = 1; i < rows * cols; ++i) {
    EXPECT_NEAR(spectrum[i].re, 0, 1e-3) << i;
    EXPECT_NEAR(spectrum[i].im, 0, 1e-3) << i;
  }
  // A null image and zero rows are each refused with -1.
  EXPECT_EQ(imgFFT(nullptr, rows, cols, spectrum.data()), -1);
  EXPECT_EQ(imgFFT(img.data(), 0, cols, spectrum.data()), -1);
}

TEST(ImgFft, RoundTripsAndClampingOfTheInverse) {
  const int rows = 7, cols = 11;
  std::vector<uint8_t> img(rows * cols);
  // The product i * 37 wraps mod 256 in the cast, which spreads the bytes over the whole range.
  for (int i = 0; i < rows * cols; ++i) img[i] = static_cast<uint8_t>(i * 37);
  std::vector<ST_Complex32f> spectrum(rows * cols);
  ASSERT_EQ(imgFFT(img.data(), rows, cols, spectrum.data()), 0);
  std::vector<float> back(rows * cols);
  ASSERT_EQ(ZqRealImgIFFT_32f(spectrum.data(), rows, cols, back.data()), 0);
  // The float inverse must return each byte within 1e-3; there is no clamping or truncation on
  // this path.
  for (int i = 0; i < rows * cols; ++i) EXPECT_NEAR(back[i], img[i], 1e-3) << i;

  // Values below 0 clamp to 0, above 255 to 255, others truncate.
  std::vector<float> f = {-10.0f, 300.0f, 12.7f, 254.9f, 0.4f, 128.5f};
  std::vector<ST_Complex32f> s(6);
  // A 2 x 3 float image goes out and back. The byte inverse clamps below 0 and above 255 and
  // truncates the rest, so 254.9 gives 254 and 0.4 gives 0.
  ASSERT_EQ(ZqImgFFT_32f(f.data(), 2, 3, s.data()), 0);
  // The output starts at 77, so a value that was never written would show.
  std::vector<uint8_t> out(6, 77);
  ASSERT_EQ(realImgIFFT(s.data(), 2, 3, out.data()), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 255, 12, 254, 0, 128}));
  EXPECT_EQ(realImgIFFT(nullptr, 2, 3, out.data()), -1);
}

// Each bad argument of the four image transforms alone: -1 and the
// output left as it was. Sides of 65535 are taken.
TEST(ImgFft, EachTransformRefusesEachBadArgumentAlone) {
  // The buffers hold 65535 entries: enough for the widest accepted line and for every refused
  // case.
  const std::vector<uint8_t> img(65535, 3);
  const std::vector<float> imgF(65535, 3.0f);
  const std::vector<ST_Complex32f> spectrum(65535, {1.0f, 0.0f});
  struct Case {
    const char *name;
    // This selects which pointer is passed as null, so each case makes exactly one argument bad.
    int missing;  // 0: the input, 1: the output, -1 none
    int32_t rows, cols;
  } cases[] = {
      {"no input", 0, 2, 3},    {"no output", 1, 2, 3},       {"no rows", -1, 0, 3},
      {"no columns", -1, 2, 0}, {"rows -1", -1, -1, 3},       {"columns -1", -1, 2, -1},
      {"65536 rows", -1, 65536, 1}, {"65536 columns", -1, 1, 65536},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ST_Complex32f> s(8, {7.0f, 7.0f});
    std::vector<uint8_t> out(8, 77);
    std::vector<float> outF(8, 77.0f);
    // The lambda in passes the input or null and to passes the output or null, each chosen by
    // c.missing. The same two lambdas serve all four transforms.
    auto in = [&](const auto &v) { return c.missing == 0 ? nullptr : v.data(); };
    auto to = [&](auto &v) { return c.missing == 1 ? nullptr : v.data(); };
    EXPECT_EQ(imgFFT(in(img), c.rows, c.cols, to(s)), -1);
    EXPECT_EQ(ZqImgFFT_32f(in(imgF), c.rows, c.cols, to(s)), -1);
    EXPECT_EQ(realImgIFFT(in(spectrum), c.rows, c.cols, to(out)), -1);
    EXPECT_EQ(ZqRealImgIFFT_32f(in(spectrum), c.rows, c.cols, to(outF)), -1);
    // After the four refusals, all three outputs must still hold their fill values.
    for (const auto &v : s) EXPECT_TRUE(v.re == 7.0f && v.im == 7.0f);
    EXPECT_EQ(out, std::vector<uint8_t>(8, 77));
    EXPECT_EQ(outF, std::vector<float>(8, 77.0f));
  }
  // A line of 65535 either way: a constant has only the zero frequency,
  // and the inverse of a lone zero frequency of 65535 is a constant 1.
  for (auto [rows, cols] : {std::pair{65535, 1}, {1, 65535}}) {
    // The zero frequency of 65535 threes is 3 * 65535 = 196605. A tolerance of 1 allows for float
    // rounding of sums this large.
    std::vector<ST_Complex32f> s(65535);
    ASSERT_EQ(imgFFT(img.data(), rows, cols, s.data()), 0) << rows << "x" << cols;
    EXPECT_NEAR(s[0].re, 3.0f * 65535, 1.0f);
    EXPECT_NEAR(s[65534].re, 0.0f, 20.0f);  // float rounding of sums near 2e5
    std::vector<ST_Complex32f> dc(65535, {0.0f, 0.0f});
    // A lone zero frequency of 65535 is scaled by 1 / 65535 in the inverse, which gives 1 at each
    // pixel. The first and last pixels are checked.
    dc[0] = {65535.0f, 0.0f};
    std::vector<uint8_t> out(65535, 77);
    ASSERT_EQ(realImgIFFT(dc.data(), rows, cols, out.data()), 0) << rows << "x" << cols;
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[65534], 1);
  }
}

// Each case lets c.ok allocations succeed and refuses the rest, then expects that failure's code:
// -2 for most buffers, -3 when the forward transform fails after its image buffer, and -1 for the
// energy.
TEST(ImgFft, AllocationFailuresAreReported) {
  using testing_support::FailAllocationsAfter;
  using testing_support::StopAllocFailures;
  const int rows = 6, cols = 10;
  std::vector<uint8_t> img(rows * cols, 7), out(rows * cols, 77);
  std::vector<ST_Complex32f> spectrum(rows * cols);
  // Before any fault is injected, the same calls with the same buffers succeed, so each failure
  // below comes from a refused allocation.
  ASSERT_EQ(imgFFT(img.data(), rows, cols, spectrum.data()), 0);
  // 8 x 8 goes through the blocks of lines (tables, then line buffers).
  std::vector<uint8_t> img8(64, 9), out8(64, 77);
  std::vector<ST_Complex32f> spectrum8(64);
  ASSERT_EQ(imgFFT(img8.data(), 8, 8, spectrum8.data()), 0);
  struct Case {
    const char *name;
    // This is the number of allocations that succeed before the first refusal.
    int ok;  // allocations that succeed
    std::function<int32_t()> run;
    int32_t want;
  } cases[] = {
      {"forward: no image buffer", 0,
       [&] { return imgFFT(img.data(), rows, cols, spectrum.data()); }, -2},
      {"forward: the transform fails", 1,
       [&] {
         // The failing forward transform writes into a local buffer, not into spectrum, whose real
         // parts are compared with before at the end.
         std::vector<ST_Complex32f> s(rows * cols);
         return imgFFT(img.data(), rows, cols, s.data());
       },
       -3},
      {"inverse: no buffer", 0,
       [&] { return realImgIFFT(spectrum.data(), rows, cols, out.data()); }, -2},
      // The inverse transform itself fails: reported, out left as it was.
      {"inverse: the transform fails", 1,
       [&] { return realImgIFFT(spectrum.data(), rows, cols, out.data()); }, -2},
      {"transform tables", 0,
       [&] {
         // The output is again a local buffer. fft2D is expected to fail on its first allocation,
         // the one for its tables.
         std::vector<ST_Complex32f> s(rows * cols);
         return zq_fft::fft2D(spectrum.data(), rows, cols, 0, s.data());
       },
       -2},
      {"forward in blocks: no line buffer", 2,
       [&] {
         // At 8 x 8 the transform runs in blocks of lines. Two allocations succeed, so the failure
         // falls on the line buffer.
         std::vector<ST_Complex32f> s(64);
         return imgFFT(img8.data(), 8, 8, s.data());
       },
       -2},
      {"inverse in blocks: no buffer of the transposed rows", 4,
       [&] { return realImgIFFT(spectrum8.data(), 8, 8, out8.data()); }, -2},
      {"shift", 0, [&] { return zq_fft::fftShiftCenter(spectrum.data(), rows, cols); }, -2},
      {"energy", 0, [&] { return fftFilterEnergy(spectrum.data(), rows, cols, 0, 1.0f); }, -1},
      {"root enhancement", 0,
       [&] { return ZqRootEnhance(spectrum.data(), rows, cols, spectrum.data(), 1.0f); }, -2},
  };
  // Every case that takes spectrum as input or output must leave it unchanged; this copy is what
  // it is checked against.
  const std::vector<ST_Complex32f> before = spectrum;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Failures stop right after the call, so the allocations made by the gtest expectation itself
    // are not refused.
    FailAllocationsAfter(c.ok);
    const int32_t rc = c.run();
    StopAllocFailures();
    EXPECT_EQ(rc, c.want);
  }
  // The failing inverses never wrote out or out8, so both still hold 77.
  EXPECT_EQ(out, std::vector<uint8_t>(rows * cols, 77));
  EXPECT_EQ(out8, std::vector<uint8_t>(64, 77));
  for (int i = 0; i < rows * cols; ++i) EXPECT_EQ(spectrum[i].re, before[i].re);
}

// ---- masks -----------------------------------------------------------------

// Centred offsets of entry (y, x) of an unshifted spectrum.
int Dy(int y, int rows) { return (y + rows / 2) % rows - rows / 2; }
// This maps column x of an unshifted spectrum to its signed offset from the zero frequency. With
// cols = 12, x = 7 gives (7 + 6) % 12 - 6 = -5 and x = 5 gives 5.
int Dx(int x, int cols) { return (x + cols / 2) % cols - cols / 2; }

// The fill (1, 2) sets kept entries apart from cleared ones, which must be exactly (0, 0).
std::vector<ST_Complex32f> Ones(int n) { return std::vector<ST_Complex32f>(n, {1.0f, 2.0f}); }

// The predicate gives, from centred offsets, which entries must be zero; the inequalities are the
// ellipse tests multiplied out to integers. fftHighPass, fftLowPass and fftBandFilter2 take (cols,
// rows), while fftBandFilter takes (rows, cols). Low pass 0.5 on 32 x 64 has semi-axes 0.5 * 16 =
// 8 and 0.5 * 32 = 16, and clears where 64 dx² + 256 dy² > 16384.
TEST(FftMask, ClearsExactlyTheEllipseSets) {
  struct Case {
    const char *name;
    int rows, cols;
    std::function<int32_t(ST_Complex32f *)> run;
    std::function<bool(int dy, int dx)> cleared;
  } cases[] = {
      {"high pass 0.5 on 64 x 64: closed disc of radius 16", 64, 64,
       [](ST_Complex32f *s) { return fftHighPass(s, 64, 64, 0.5f); },
       [](int dy, int dx) { return dy * dy + dx * dx <= 256; }},
      {"low pass 0.5 on 32 rows x 64 cols: semi-axes 8 and 16", 32, 64,
       [](ST_Complex32f *s) { return fftLowPass(s, 64, 32, 0.5f); },
       [](int dy, int dx) { return 64 * dx * dx + 256 * dy * dy > 64 * 256; }},
      {"band filter takes (rows, cols)", 32, 64,
       [](ST_Complex32f *s) { return fftBandFilter(s, 32, 64, 0.5f); },
       [](int dy, int dx) { return 64 * dx * dx + 256 * dy * dy > 64 * 256; }},
      {"band filter 1.5 does nothing", 16, 16,
       [](ST_Complex32f *s) { return fftBandFilter(s, 16, 16, 1.5f); },
       [](int, int) { return false; }},
      {"band filter 0 keeps the zero frequency", 9, 12,
       [](ST_Complex32f *s) { return fftBandFilter(s, 9, 12, 0.0f); },
       [](int dy, int dx) { return dy != 0 || dx != 0; }},
      {"band filter 1.2: inscribed ellipse", 8, 12,
       [](ST_Complex32f *s) { return fftBandFilter(s, 8, 12, 1.2f); },
       [](int dy, int dx) { return 16 * dx * dx + 36 * dy * dy > 16 * 36; }},
      {"high pass 1.4: the whole inscribed ellipse", 8, 8,
       [](ST_Complex32f *s) { return fftHighPass(s, 8, 8, 1.4f); },
       [](int dy, int dx) { return dy * dy + dx * dx <= 16; }},
      {"odd sizes, 5 x 7 low pass 0.7: semi-axes 1 and 2", 5, 7,
       [](ST_Complex32f *s) { return fftLowPass(s, 7, 5, 0.7f); },
       [](int dy, int dx) { return dx * dx + 4 * dy * dy > 4; }},
      {"band: low 0.5 then high 0.25", 32, 32,
       [](ST_Complex32f *s) { return fftBandFilter2(s, 32, 32, 0.25f, 0.5f); },
       [](int dy, int dx) { return dy * dy + dx * dx > 64 || dy * dy + dx * dx <= 16; }},
      {"band on 32 rows x 64 cols: semi-axes 8, 16 (low) and 4, 8 (high)", 32, 64,
       [](ST_Complex32f *s) { return fftBandFilter2(s, 64, 32, 0.25f, 0.5f); },
       [](int dy, int dx) {
         return 64 * dx * dx + 256 * dy * dy > 64 * 256 || 16 * dx * dx + 64 * dy * dy <= 16 * 64;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ST_Complex32f> s = Ones(c.rows * c.cols);
    // Each filter works in place on the unshifted spectrum and must return 0.
    ASSERT_EQ(c.run(s.data()), 0);
    int wrong = 0;
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x) {
        const ST_Complex32f v = s[y * c.cols + x];
        const bool cleared = v.re == 0 && v.im == 0;
        // The offsets from Dy and Dx let one symmetric predicate serve both halves of each axis.
        if (cleared != c.cleared(Dy(y, c.rows), Dx(x, c.cols))) ++wrong;
        if (!cleared) {
          // A kept entry must come through untouched, not scaled.
          EXPECT_TRUE(v.re == 1 && v.im == 2);
        }
      }
    EXPECT_EQ(wrong, 0);
  }
  // A null spectrum is refused with -1.
  EXPECT_EQ(fftHighPass(nullptr, 8, 8, 0.5f), -1);
  EXPECT_EQ(fftBandFilter(nullptr, 8, 8, 0.5f), -1);
  // Sides outside 1..65535 on either axis are refused and nothing is written.
  const struct {
    int rows, cols;
  } badSides[] = {{0, 2}, {2, 0}, {-1, 2}, {2, -1}, {65536, 1}, {1, 65536}};
  // Each bad size is passed in each function's own argument order. The two entries of s must still
  // hold (1, 2) afterwards.
  for (const auto &b : badSides) {
    SCOPED_TRACE(testing::Message() << b.rows << " x " << b.cols);
    std::vector<ST_Complex32f> s = Ones(2);
    EXPECT_EQ(fftLowPass(s.data(), b.cols, b.rows, 0.0f), -1);
    EXPECT_EQ(fftHighPass(s.data(), b.cols, b.rows, 1.0f), -1);
    EXPECT_EQ(fftBandFilter(s.data(), b.rows, b.cols, 0.0f), -1);
    EXPECT_EQ(fftBandFilter2(s.data(), b.cols, b.rows, 1.0f, 0.0f), -1);
    for (const ST_Complex32f &v : s) EXPECT_TRUE(v.re == 1 && v.im == 2);
  }
}

// The threshold is the factor times the mean magnitude. With factor 1.25 it is 1.25 * 4 = 5: mode
// 0 clears |F| < 5 (entries 1 and 2) and mode 1 clears |F| >= 5 (entries 0 and 3). Factor 0 gives
// t = 0, and no magnitude falls below that.
TEST(FftSpectrum, EnergyThreshold) {
  std::vector<ST_Complex32f> s = {{3, 4}, {1, 0}, {0, 0}, {0, -10}};  // |F| 5, 1, 0, 10; mean 4
  std::vector<ST_Complex32f> a = s;
  ASSERT_EQ(fftFilterEnergy(a.data(), 2, 2, 0, 0.0f), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i].re, s[i].re);
  a = s;
  ASSERT_EQ(fftFilterEnergy(a.data(), 2, 2, 0, 1.25f), 0);  // t = 5: clears |F| < 5
  EXPECT_EQ(a[0].re, 3);
  EXPECT_EQ(a[1].re, 0);
  EXPECT_EQ(a[3].im, -10);
  a = s;
  ASSERT_EQ(fftFilterEnergy(a.data(), 2, 2, 1, 1.25f), 0);  // clears |F| >= 5
  EXPECT_EQ(a[0].re, 0);
  EXPECT_EQ(a[1].re, 1);
  EXPECT_EQ(a[3].im, 0);
  // 256 x 256: every one of the 65536 entries counts.
  std::vector<ST_Complex32f> big(65536, {1, 0});
  big[65535] = {0.5f, 0};
  ASSERT_EQ(fftFilterEnergy(big.data(), 256, 256, 0, 1.0f), 0);
  EXPECT_EQ(big[65535].re, 0);
  EXPECT_EQ(big[0].re, 1);
}

TEST(FftSpectrum, DisplayScalesByTheGrownDivisor) {
  // f = c + v at (0, 0) and c elsewhere (2 x 2): F(0, 0) = 4c + v, the
  // other entries v (the minimum). Written centred: (0, 0) goes to (1, 1).
  struct Case {
    int c, v;
    uint8_t want;
  } cases[] = {
      {1, 2, 255},  // sum 12 < 4 * 4: divisor 4, 4 * 255 / 4
      {1, 5, 127},  // sum 24 >= 16: divisor doubled to 8, 4 * 255 / 8 truncated
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.v);
    std::vector<float> f = {static_cast<float>(c.c + c.v), static_cast<float>(c.c),
                            static_cast<float>(c.c), static_cast<float>(c.c)};
    std::vector<ST_Complex32f> s(4);
    ASSERT_EQ(ZqImgFFT_32f(f.data(), 2, 2, s.data()), 0);
    std::vector<uint8_t> out(4, 9);
    // The display maps the minimum magnitude, v, to 0. The zero frequency lands at index 3 after
    // centring.
    ASSERT_EQ(imgFttShow(s.data(), 2, 2, out.data()), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, c.want}));
  }
}

TEST(FftSpectrum, RemoveConstKeepsCornersAndInterior) {
  const int rows = 4, cols = 5;
  std::vector<ST_Complex32f> s = Ones(rows * cols);
  // ImgFFtRemoveConst takes (cols, rows). On a 4 x 5 spectrum it keeps the four corners and the
  // interior, and clears the rest of the border.
  ASSERT_EQ(ImgFFtRemoveConst(s.data(), cols, rows), 0);
  std::string got;
  for (int i = 0; i < rows * cols; ++i) got += s[i].re != 0 ? '#' : '.';
  EXPECT_EQ(got,
            "#...#"
            ".###."
            ".###."
            "#...#");
  // A width of 1 is refused.
  EXPECT_EQ(ImgFFtRemoveConst(s.data(), 1, rows), -1);

  std::vector<uint8_t> img(rows * cols, 40), out(rows * cols);
  // A constant image has only the zero frequency, a corner entry, which ImgFFtRemoveConst keeps,
  // so the output matches the input.
  ASSERT_EQ(ImgRemoveFreq(img.data(), cols, rows, out.data()), 0);
  EXPECT_EQ(out, img);  // only the zero frequency: kept
  // A ramp along either side lives in the first row or column of the
  // spectrum, whose inner entries go: the ramp is not given back.
  for (bool along_x : {true, false}) {
    SCOPED_TRACE(along_x ? "ramp along x" : "ramp along y");
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) img[y * cols + x] = static_cast<uint8_t>(40 + 30 * (along_x ? x : y));
    ASSERT_EQ(ImgRemoveFreq(img.data(), cols, rows, out.data()), 0);
    // The ramp's non-zero frequencies include inner entries of the first row or column, and those
    // are cleared, so the output must differ.
    EXPECT_NE(out, img);
  }
}

// ---- root filter helpers ---------------------------------------------------

TEST(FftSpectrum, MagnitudeToolsRefuseEachBadArgumentAlone) {
  // The buffers hold every size asked for, so only the checks can refuse.
  const size_t room = 2 * 65536;
  // Entries i % 7 make any write visible when compared with original.
  auto fresh = [&] {
    std::vector<ST_Complex32f> v(room);
    for (size_t i = 0; i < room; ++i) v[i] = {static_cast<float>(i % 7), 0.0f};
    return v;
  };
  const std::vector<ST_Complex32f> original = fresh();
  auto same = [&](const std::vector<ST_Complex32f> &v) {
    for (size_t i = 0; i < room; ++i)
      if (v[i].re != original[i].re || v[i].im != original[i].im) return false;
    return true;
  };
  const struct {
    int32_t rows, cols;
    // The flags give the expected outcome per size. fftFilterEnergy and imgFttShow accept sides 1
    // .. 65535; ImgFFtRemoveConst and ImgRemoveFreq need 2 .. 65535.
    bool energy;  // sides of 1 .. 65535
    bool remove;  // sides of 2 .. 65535
  } sizes[] = {
      {0, 4, false, false},     {4, 0, false, false},     {-1, 4, false, false},
      {4, -1, false, false},    {1, 4, true, false},      {4, 1, true, false},
      {2, 2, true, true},       {65536, 1, false, false}, {1, 65536, false, false},
      {65535, 1, true, false},  {1, 65535, true, false},  {65536, 2, false, false},
      {2, 65536, false, false}, {65535, 2, true, true},
  };
  std::vector<uint8_t> img(room, 50);
  for (const auto &z : sizes) {
    SCOPED_TRACE(testing::Message() << z.rows << " x " << z.cols);
    std::vector<ST_Complex32f> spectrum = fresh();
    EXPECT_EQ(fftFilterEnergy(spectrum.data(), z.rows, z.cols, 0, 1.0f), z.energy ? 0 : -1);
    // An accepted energy call changes the spectrum, while a refused one must leave it as it was.
    EXPECT_EQ(same(spectrum), !z.energy);
    std::vector<uint8_t> out(room, 0x5a);
    EXPECT_EQ(imgFttShow(original.data(), z.cols, z.rows, out.data()), z.energy ? 0 : -1);
    if (!z.energy) {
      EXPECT_EQ(out, std::vector<uint8_t>(room, 0x5a));
    }
    spectrum = fresh();
    EXPECT_EQ(ImgFFtRemoveConst(spectrum.data(), z.cols, z.rows), z.remove ? 0 : -1);
    if (!z.remove) {
      EXPECT_TRUE(same(spectrum));
    }
    // Only 65535 x 2 is skipped here. The 2 x 2 case and every refused size still run
    // ImgRemoveFreq.
    if (z.remove && z.rows > 2) continue;  // a transform of 65535 rows is not needed here
    std::fill(out.begin(), out.end(), 0x5a);
    EXPECT_EQ(ImgRemoveFreq(img.data(), z.cols, z.rows, out.data()), z.remove ? 0 : -1);
    if (!z.remove) {
      EXPECT_EQ(out, std::vector<uint8_t>(room, 0x5a));
    }
  }
  // Each null pointer is refused in turn, and the shared output stays at 0x5a throughout.
  std::vector<ST_Complex32f> spectrum = fresh();
  std::vector<uint8_t> out(16, 0x5a);
  EXPECT_EQ(fftFilterEnergy(nullptr, 4, 4, 0, 1.0f), -1);
  EXPECT_EQ(imgFttShow(nullptr, 4, 4, out.data()), -1);
  EXPECT_EQ(imgFttShow(spectrum.data(), 4, 4, nullptr), -1);
  EXPECT_EQ(ImgFFtRemoveConst(nullptr, 4, 4), -1);
  EXPECT_EQ(ImgRemoveFreq(nullptr, 4, 4, out.data()), -1);
  EXPECT_EQ(ImgRemoveFreq(img.data(), 4, 4, nullptr), -1);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0x5a));
}

TEST(BoxFilter8u, ClippedWindows) {
  const std::vector<uint8_t> img = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<float> out(9);
  // The last argument 1 gives the mean over the clipped window, and 0 gives the plain sum. A
  // corner averages 4 pixels and an edge 6; out[5] is (1, 2), which covers rows 0..2 and columns
  // 1..2.
  ASSERT_EQ(ZqBoxFilter_8u(img.data(), 3, 3, 1, 1, out.data()), 0);
  EXPECT_FLOAT_EQ(out[0], (1 + 2 + 4 + 5) / 4.0f);
  EXPECT_FLOAT_EQ(out[4], 5.0f);
  EXPECT_FLOAT_EQ(out[5], (2 + 3 + 5 + 6 + 8 + 9) / 6.0f);
  // With 0 the result is the sum: 1 + 2 + 4 + 5 = 12 at the corner, and all nine pixels, 45, at
  // the centre.
  ASSERT_EQ(ZqBoxFilter_8u(img.data(), 3, 3, 1, 0, out.data()), 0);
  EXPECT_FLOAT_EQ(out[0], 12.0f);
  EXPECT_FLOAT_EQ(out[4], 45.0f);
  // One row or one column, radius 0: the pixels themselves.
  for (auto [rows, cols] : {std::pair{1, 3}, std::pair{3, 1}}) {
    std::vector<float> line(3, -1.0f);
    ASSERT_EQ(ZqBoxFilter_8u(img.data(), rows, cols, 0, 1, line.data()), 0) << rows << "x" << cols;
    EXPECT_EQ(line, (std::vector<float>{1, 2, 3})) << rows << "x" << cols;
  }

  // Radius 2 on 7 x 9 against the clipped-window definition.
  std::vector<uint8_t> big(63);
  for (int i = 0; i < 63; ++i) big[i] = static_cast<uint8_t>(i * 53 % 251);
  std::vector<float> b(63);
  ASSERT_EQ(ZqBoxFilter_8u(big.data(), 7, 9, 2, 1, b.data()), 0);
  // The reference clips each window to the image and counts its pixels in n, so every mean divides
  // by the true count.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      double s = 0;
      int n = 0;
      for (int yy = std::max(0, y - 2); yy <= std::min(6, y + 2); ++yy)
        for (int xx = std::max(0, x - 2); xx <= std::min(8, x + 2); ++xx, ++n)
          s += big[yy * 9 + xx];
      EXPECT_NEAR(b[y * 9 + x], s / n, 1e-4) << y << "," << x;
    }

  ASSERT_EQ(ZqBoxFilter_8u(img.data(), 3, 3, 0, 1, out.data()), 0);  // radius 0 copies
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], img[i]);
  // The radius must be below both rows and columns: 3 is refused on 3 x 3, and on 3 x 5 the 3 rows
  // alone refuse it.
  EXPECT_EQ(ZqBoxFilter_8u(img.data(), 3, 3, 3, 1, out.data()), -1);
  EXPECT_EQ(ZqBoxFilter_8u(img.data(), 3, 5, 3, 1, out.data()), -1);  // not below rows
  EXPECT_EQ(ZqBoxFilter_8u(nullptr, 3, 3, 1, 1, out.data()), -1);
}

TEST(BoxFilter8u, RefusesEachBadArgumentAlone) {
  const std::vector<uint8_t> img(15, 40);
  const struct {
    const char *name;
    bool img, out;
    int rows, cols, r, rc;
  } cases[] = {
      {"no image", false, true, 3, 5, 1, -1},  {"no output", true, false, 3, 5, 1, -1},
      {"rows 0", true, true, 0, 5, 0, -1},     {"cols 0", true, true, 3, 0, 0, -1},
      {"rows -1", true, true, -1, 5, 0, -1},   {"cols -1", true, true, 3, -1, 0, -1},
      {"radius -1", true, true, 3, 5, -1, -1}, {"radius 3 of 5 x 3", true, true, 5, 3, 3, -1},
      {"radius 3 of 3 x 5", true, true, 3, 5, 3, -1},
      {"radius 2 of 5 x 3", true, true, 5, 3, 2, 0},
      {"radius 2 of 3 x 5", true, true, 3, 5, 2, 0},
  };
  // Each case is run twice: once through ZqBoxFilter_8u and once through ZqRemovePartDC_u8 with
  // the same arguments.
  for (const auto &c : cases) {
    std::vector<float> out(15, -7.0f);
    EXPECT_EQ(ZqBoxFilter_8u(c.img ? img.data() : nullptr, c.rows, c.cols, c.r, 1,
                             c.out ? out.data() : nullptr),
              c.rc)
        << c.name;
    // Every pixel is 40, so an accepted call gives 40 everywhere, and a refused one leaves -7.
    for (float v : out) EXPECT_NEAR(v, c.rc == 0 ? 40.0f : -7.0f, 1e-4f) << c.name;  // means of 40s
    // A negative radius is tried only with the box filter.
    if (c.r < 0) continue;
    std::fill(out.begin(), out.end(), -7.0f);
    // ZqRemovePartDC_u8 returns -1 for null pointers or sides of 0 or less, and -3 when only the
    // radius is too large for the sides.
    EXPECT_EQ(ZqRemovePartDC_u8(c.img ? img.data() : nullptr, c.rows, c.cols, c.r,
                                c.out ? out.data() : nullptr),
              c.rc == 0 ? 0 : c.rows <= 0 || c.cols <= 0 || !c.img || !c.out ? -1 : -3)
        << c.name;
    if (c.rc != 0) {
      EXPECT_EQ(out, std::vector<float>(15, -7.0f)) << c.name;
    }
  }
}

TEST(RemovePartDC, SubtractsTheLocalMean) {
  std::vector<uint8_t> flat(30, 90);
  std::vector<float> out(30, 5);
  // Subtracting the local mean from a constant image of 90 leaves 0 at each pixel.
  ASSERT_EQ(ZqRemovePartDC_u8(flat.data(), 5, 6, 2, out.data()), 0);
  for (float v : out) EXPECT_NEAR(v, 0, 1e-4);
  // Radius 0 gives back the pixels themselves, 90, not zero.
  ASSERT_EQ(ZqRemovePartDC_u8(flat.data(), 5, 6, 0, out.data()), 0);
  for (float v : out) EXPECT_EQ(v, 90);
  // Radius 5 is not below the 5 rows, so the call returns -3; zero rows, on the next line, return
  // -1.
  EXPECT_EQ(ZqRemovePartDC_u8(flat.data(), 5, 6, 5, out.data()), -3);
  EXPECT_EQ(ZqRemovePartDC_u8(flat.data(), 0, 6, 1, out.data()), -1);
}

TEST(RootEnhance, WeightsByRelativeLogMagnitude) {
  const std::vector<ST_Complex32f> in = {{0, 0}, {3, 4}, {0, 1}, {-1, 0}};  // |F| 0, 5, 1, 1
  std::vector<ST_Complex32f> out(4);
  // Each entry is scaled by log(1 + |F|) / log(1 + max|F|) when the factor is 1. For |F| = 1 that
  // is log 2 / log 6, about 0.387; for the largest entry it is 1, and for |F| = 0 it is 0.
  ASSERT_EQ(ZqRootEnhance(in.data(), 2, 2, out.data(), 1.0f), 0);
  EXPECT_EQ(out[0].re, 0);
  EXPECT_FLOAT_EQ(out[1].re, 3);  // the largest keeps its value
  const float w = logf(2.0f) / logf(6.0f);
  EXPECT_NEAR(out[2].im, w, 1e-6);
  EXPECT_NEAR(out[3].re, -w, 1e-6);
  const std::vector<ST_Complex32f> zero(4, {0, 0});
  // An all-zero spectrum has a largest log of 0, and the output must be all zeros rather than
  // anything from a division by zero.
  ASSERT_EQ(ZqRootEnhance(zero.data(), 2, 2, out.data(), 0.5f), 0);
  for (const auto &v : out) EXPECT_TRUE(v.re == 0 && v.im == 0);
  // Magnitudes so faint that log(1 + |F|) rounds to 0 in float (|F| well
  // under half of 2^-23) leave top at 0 too: copied as they stand.
  const std::vector<ST_Complex32f> faint = {{3e-9f, -4e-9f}, {0, 1e-9f}, {-2e-9f, 0}};
  // Here the largest log rounds to 0 as well, and the values are copied unchanged rather than
  // zeroed.
  ASSERT_EQ(ZqRootEnhance(faint.data(), 1, 3, out.data(), 0.5f), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].re, faint[i].re) << i;
    EXPECT_EQ(out[i].im, faint[i].im) << i;
  }
  EXPECT_EQ(ZqRootEnhance(nullptr, 2, 2, out.data(), 1.0f), -1);
  EXPECT_EQ(ZqRootEnhance(in.data(), 2, 2, nullptr, 1.0f), -1);
}

TEST(RootEnhance, SidesOutsideOneTo65535AreRefused) {
  struct Case {
    int32_t rows, cols, want;
  } cases[] = {
      {0, 1, -1}, {1, 0, -1}, {-1, 1, -1}, {1, -1, -1}, {65536, 1, -1}, {1, 65536, -1},
      {65535, 1, 0}, {1, 65535, 0},
  };
  // Every input entry is (0, 2), so each has the top magnitude and a weight of 1. Any accepted
  // size therefore returns (0, 2) at the last entry.
  const std::vector<ST_Complex32f> in(65535, {0.0f, 2.0f});
  for (const Case &c : cases) {
    std::vector<ST_Complex32f> out(65535, {7.0f, 7.0f});
    // The sides 65535 x 1 and 1 x 65535 are accepted, while 0, -1 and 65536 on either axis are
    // refused and leave the output at 7.
    EXPECT_EQ(ZqRootEnhance(in.data(), c.rows, c.cols, out.data(), 1.0f), c.want)
        << c.rows << " x " << c.cols;
    // Accepted: every entry has the top magnitude (weight 1); refused: untouched.
    EXPECT_EQ(out[65534].re, c.want == 0 ? 0.0f : 7.0f) << c.rows << " x " << c.cols;
    EXPECT_EQ(out[65534].im, c.want == 0 ? 2.0f : 7.0f) << c.rows << " x " << c.cols;
  }
}

}  // namespace
