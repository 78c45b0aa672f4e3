/*
 * Tests for the Gabor kernel generator and for the orientation-driven filters built on it.
 * GenGaborFilter is checked for sum-one kernels, the shape and turning of the wave, argument
 * refusals, and freeing of a reused entry. AutoGaborFilter and AutoGaborFilter16 are compared,
 * within one grey level, against Reference, which builds a fresh kernel per pixel from the
 * expected bank angle. The remaining tests cover wrap-around and tie rules, in-place use,
 * saturation, and refusals. HeapFailureAt with ZqGetMallocCnts checks that a failed allocation at
 * any point leaves no block outstanding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "src/heap_failure_at.h"
#include "src/lib_log_capture.h"
#include "src/image/ZqGabor.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using testing_support::HeapFailureAt;
using testing_support::LibLogCapture;

constexpr double kPi = 3.14159265358979323846;

// A kernel released at the end of the test.
struct Kernel {
  // Starts with size 0 and no buffer; GenGaborFilter fills both in.
  ST_GaborKernel entry = {0, nullptr};
  // Frees whatever buffer the last GenGaborFilter call left, so malloc counts balance by the end
  // of each scope.
  ~Kernel() { ZqSafeFree(entry.kernel); }
  // The kernel is row-major, size by size, and size / 2 equals the radius. For radius 3, size is
  // 7, at(-3, -3) reads index 0 and at(0, 0) reads index 3 * 7 + 3 = 24.
  float at(int i, int j) const {  // offsets from the centre
    const int r = entry.size / 2;
    return entry.kernel[(i + r) * entry.size + (j + r)];
  }
};

// Each case must give a (2 * radius + 1)-square kernel whose taps sum to 1. With radius 0 the
// single tap must itself be 1.
TEST(GenGaborFilter, NormalisedOrientedKernels) {
  struct Case {
    float gamma, sigma, theta, phase;
    int32_t period, radius;
  } cases[] = {
      {1.0f, 1.9f, 0.0f, 0.0f, 5, 3},       {1.0f, 1.9f, 0.5f, 0.0f, 5, 3},
      {0.5f, 3.0f, 1.2f, 0.3f, 8, 6},       {2.0f, 1.0f, 2.9f, 0.0f, 4, 2},
      {1.0f, 1.9f, static_cast<float>(kPi / 2), 0.0f, 5, 3}, {1.0f, 1.0f, 0.0f, 0.0f, 7, 0},
  };
  for (const Case &c : cases) {
    Kernel k;
    ASSERT_EQ(GenGaborFilter(&k.entry, c.gamma, c.sigma, c.theta, c.phase, c.period, c.radius), 0);
    ASSERT_EQ(k.entry.size, 2 * c.radius + 1);
    double sum = 0;
    for (int t = 0; t < k.entry.size * k.entry.size; ++t) sum += k.entry.kernel[t];
    EXPECT_NEAR(sum, 1.0, 1e-6) << c.theta << " " << c.radius;
  }
}

TEST(GenGaborFilter, WaveRunsAlongTheColumnsAtThetaZero) {
  // theta 0: u = column offset, v = row offset; pi / 2 turns it onto the rows.
  Kernel zero, right;
  ASSERT_EQ(GenGaborFilter(&zero.entry, 0.7f, 1.9f, 0.0f, 0.0f, 5, 3), 0);
  ASSERT_EQ(GenGaborFilter(&right.entry, 0.7f, 1.9f, static_cast<float>(kPi / 2), 0.0f, 5, 3), 0);
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j) {
      // A Gaussian whose row term is scaled by gamma squared (0.7 * 0.7 = 0.49), times a cosine of
      // period 5 along the columns. Dividing by the centre tap cancels the normalisation, and with
      // phase 0 the centre shape is 1.
      const double shape = std::exp(-(j * j + 0.49 * i * i) / (2 * 1.9 * 1.9)) * std::cos(2 * kPi * j / 5);
      EXPECT_NEAR(zero.at(i, j) / zero.at(0, 0), shape, 1e-5) << i << "," << j;
      // Turning by pi / 2 must transpose the kernel.
      EXPECT_NEAR(right.at(j, i), zero.at(i, j), 1e-5) << i << "," << j;
    }
}

TEST(GenGaborFilter, RefusalsAndReuse) {
  Kernel k;
  // A null entry, period 0, a negative radius and sigma 0 are each refused with -1.
  EXPECT_EQ(GenGaborFilter(nullptr, 1, 1, 0, 0, 5, 3), -1);
  EXPECT_EQ(GenGaborFilter(&k.entry, 1, 1, 0, 0, 0, 3), -1);
  EXPECT_EQ(GenGaborFilter(&k.entry, 1, 1, 0, 0, 5, -1), -1);
  EXPECT_EQ(GenGaborFilter(&k.entry, 1, 0, 0, 0, 5, 3), -1);
  const int32_t start = ZqGetMallocCnts();
  ASSERT_EQ(GenGaborFilter(&k.entry, 1, 1, 0, 0, 5, 3), 0);
  // Regenerating into the same entry with radius 2 leaves one block outstanding, not two.
  ASSERT_EQ(GenGaborFilter(&k.entry, 1, 1, 0, 0, 5, 2), 0);  // the earlier kernel is freed
  EXPECT_EQ(k.entry.size, 5);
  EXPECT_EQ(ZqGetMallocCnts(), start + 1);
  {
    // The first allocation fails, so the call returns -2. The entry's buffer ends up null and the
    // count drops back to start, so the old kernel was released as well.
    HeapFailureAt fail(0);
    EXPECT_EQ(GenGaborFilter(&k.entry, 1, 1, 0, 0, 5, 3), -2);
  }
  EXPECT_EQ(k.entry.kernel, nullptr);
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

// With radius 3, the window is clipped near all four edges of this 11 by 17 image.
constexpr int kRows = 11, kCols = 17;

// A ridge image: stripes of period 5 across the columns, plus noise.
std::vector<uint8_t> Ridges(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-30, 30);
  std::vector<uint8_t> img(kRows * kCols);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // Amplitude 100 around 128 plus noise in -30..30, clamped to a byte. Column 0 gives 228 plus
      // noise, and column 2 gives about 128 - 81.
      int v = 128 + static_cast<int>(100 * std::cos(2 * kPi * c / 5)) + noise(rng);
      img[r * kCols + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  return img;
}

// Kernel-weighted mean over the window clipped to the image, with the
// kernel of angle theta (radians), truncated to 0..maxOut.
std::vector<int> Reference(const std::vector<uint8_t> &img, const std::vector<double> &thetaOf,
                           int period, float gamma, float sigma, int radius, int maxOut) {
  // For each pixel, a kernel at that pixel's angle is used over the taps that fall inside the
  // image. Dividing by wsum, the sum of those taps only, renormalises clipped windows. The cast
  // after the clamp truncates toward zero. A weighted sum of exactly 0 keeps the input pixel.
  std::vector<int> out(img.size());
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      Kernel k;
      EXPECT_EQ(GenGaborFilter(&k.entry, gamma, sigma, static_cast<float>(thetaOf[r * kCols + c]), 0,
                               period, radius), 0);
      double sum = 0, wsum = 0;
      for (int i = -radius; i <= radius; ++i)
        for (int j = -radius; j <= radius; ++j) {
          if (r + i < 0 || r + i >= kRows || c + j < 0 || c + j >= kCols) continue;
          sum += k.at(i, j) * img[(r + i) * kCols + c + j];
          wsum += k.at(i, j);
        }
      out[r * kCols + c] = sum == 0 ? img[r * kCols + c]
                                    : static_cast<int>(std::clamp(sum / wsum, 0.0, double(maxOut)));
    }
  return out;
}

void ExpectWithinOne(const std::vector<int> &got, const std::vector<int> &want, const std::string &what) {
  // One grey level of slack absorbs float rounding between the filter and this double-precision
  // reference.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << what << " pixel " << i;
}

TEST(AutoGaborFilter, KernelFollowsTheTurnedOrientation) {
  const std::vector<uint8_t> img = Ridges(1);
  // The bank kernel nearest the orientation turned by 90 degrees, with
  // n = 12 (no ties at whole degrees): orientation o -> angle o + 90 mod 180.
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> degrees(0, 180);
  struct Case {
    std::string name;
    std::vector<uint8_t> orientation;
  } cases[] = {
      {"all 90 (theta 0)", std::vector<uint8_t>(img.size(), 90)},
      {"all 0 (theta pi/2)", std::vector<uint8_t>(img.size(), 0)},
      {"random", {}},
  };
  // Orientations are drawn from 0 through 180 inclusive, so 180 is also exercised.
  for (uint8_t &o : (cases[2].orientation = std::vector<uint8_t>(img.size()))) o = static_cast<uint8_t>(degrees(rng));
  for (const Case &c : cases) {
    std::vector<double> theta(img.size());
    for (size_t p = 0; p < img.size(); ++p) {
      double turned = std::fmod(c.orientation[p] + 90.0, 180.0);
      // With 12 kernels the step is 15 degrees. lround rounds, and % 12 maps 180 back to kernel 0.
      // Orientation 0 turns to 90, giving kernel 6 (pi / 2); 83 turns to 173, and 11.53 rounds to
      // 12, which becomes 0.
      int nearest = static_cast<int>(std::lround(turned / 15.0)) % 12;
      theta[p] = nearest * kPi / 12;
    }
    std::vector<uint8_t> out(img.size());
    ASSERT_EQ(AutoGaborFilter(img.data(), c.orientation.data(), kRows, kCols, 12, 5, 1.0f, 1.9f, 3,
                              out.data()), 0);
    ExpectWithinOne(std::vector<int>(out.begin(), out.end()),
                    Reference(img, theta, 5, 1.0f, 1.9f, 3, 255), c.name);
  }
}

TEST(AutoGaborFilter, OrientationOnTheLastBoundaryWrapsToTheFirstKernel) {
  // n = 10: orientation 81 turns to 171 = 180 - half a step, between the
  // last kernel (162) and 180, which is kernel 0 again.
  const std::vector<uint8_t> img = Ridges(3);
  std::vector<uint8_t> orientation(img.size(), 81), out(img.size());
  ASSERT_EQ(AutoGaborFilter(img.data(), orientation.data(), kRows, kCols, 10, 5, 1.0f, 1.9f, 3,
                            out.data()), 0);
  // Every pixel is expected to use kernel 0, theta 0.
  ExpectWithinOne(std::vector<int>(out.begin(), out.end()),
                  Reference(img, std::vector<double>(img.size(), 0.0), 5, 1.0f, 1.9f, 3, 255), "n 10");
}

TEST(AutoGaborFilter, TieAtHalfAStepTakesKernelZeroOtherTiesTheUpperKernel) {
  // n = 10: step 18, half a step 9. A turned angle of exactly 9 still takes
  // kernel 0; one degree more takes kernel 1; the midpoint 27 between
  // kernels 1 and 2 takes kernel 2.
  const std::vector<uint8_t> img = Ridges(5);
  const struct {
    uint8_t orientation;
    int kernel;
  } cases[] = {{99, 0}, {100, 1}, {117, 2}, {116, 1}};
  for (const auto &c : cases) {
    std::vector<uint8_t> orientation(img.size(), c.orientation), out(img.size());
    ASSERT_EQ(AutoGaborFilter(img.data(), orientation.data(), kRows, kCols, 10, 5, 1.0f, 1.9f, 3,
                              out.data()), 0);
    ExpectWithinOne(std::vector<int>(out.begin(), out.end()),
                    Reference(img, std::vector<double>(img.size(), c.kernel * kPi / 10), 5, 1.0f,
                              1.9f, 3, 255),
                    "orientation " + std::to_string(c.orientation));
  }
}

TEST(AutoGaborFilter, InPlaceAndSixteenBitOutput) {
  const std::vector<uint8_t> img = Ridges(4);
  std::vector<uint8_t> orientation(img.size(), 90), out(img.size()), inplace = img;
  ASSERT_EQ(AutoGaborFilter(img.data(), orientation.data(), kRows, kCols, 12, 5, 1.0f, 1.9f, 3, out.data()), 0);
  // Source and destination are the same buffer, and the result must match the separate-buffer run
  // byte for byte.
  ASSERT_EQ(AutoGaborFilter(inplace.data(), orientation.data(), kRows, kCols, 12, 5, 1.0f, 1.9f, 3,
                            inplace.data()), 0);
  EXPECT_EQ(inplace, out);

  std::vector<uint16_t> wide(img.size());
  ASSERT_EQ(AutoGaborFilter16(img.data(), orientation.data(), kRows, kCols, 12, 5, 1.0f, 1.9f, 3,
                              wide.data()), 0);
  int above = 0;
  for (size_t p = 0; p < img.size(); ++p) {
    // Where the 8-bit output is below 255 the two widths must agree. Where it sits at 255, the
    // 16-bit value must be at least 255.
    if (out[p] < 255) ASSERT_EQ(wide[p], out[p]) << p;
    else ASSERT_GE(wide[p], 255) << p;
    above += wide[p] > 255;
  }
  EXPECT_GT(above, 0);  // the ridge filter overshoots the bright stripes
}

TEST(AutoGaborFilter, OutputSaturatesAtTheTypeMaximum) {
  // One kernel at theta 0, one image row: the taps in use are the centre
  // row, 1 and exp(-1 / 800) * cos(2 pi / 3) twice, which nearly cancel
  // (their sum is about 0.00125 of the centre tap). A lone 255 between two
  // zeros gives 255 / 0.00125, far above both maxima; at the two ends the
  // neighbour's tap is negative and the output is 0.
  const std::vector<uint8_t> img = {0, 255, 0}, orientation(3, 0);
  // Outputs are prefilled with 9, so the expected vectors show that every pixel was written.
  std::vector<uint16_t> wide(3, 9);
  // A 1 by 3 image with one kernel, period 3, sigma 20 and radius 1. exp(-1 / (2 * 20 * 20)) gives
  // the exp(-1 / 800) factor above.
  ASSERT_EQ(AutoGaborFilter16(img.data(), orientation.data(), 1, 3, 1, 3, 1.0f, 20.0f, 1,
                              wide.data()),
            0);
  EXPECT_EQ(wide, (std::vector<uint16_t>{0, 65535, 0}));
  std::vector<uint8_t> narrow(3, 9);
  ASSERT_EQ(AutoGaborFilter(img.data(), orientation.data(), 1, 3, 1, 3, 1.0f, 20.0f, 1,
                            narrow.data()),
            0);
  EXPECT_EQ(narrow, (std::vector<uint8_t>{0, 255, 0}));
}

TEST(AutoGaborFilter, Refusals) {
  std::vector<uint8_t> img(12, 9), orientation(12, 0), out(12, 7);
  struct Case {
    const uint8_t *src, *orientation;
    uint8_t *dst;
    uint8_t n;
    int32_t period;
    float gamma, sigma;
    int32_t radius;
  } cases[] = {
      {nullptr, orientation.data(), out.data(), 12, 5, 1, 1.9f, 3},
      {img.data(), nullptr, out.data(), 12, 5, 1, 1.9f, 3},
      {img.data(), orientation.data(), nullptr, 12, 5, 1, 1.9f, 3},
      {img.data(), orientation.data(), out.data(), 0, 5, 1, 1.9f, 3},
      {img.data(), orientation.data(), out.data(), 12, 0, 1, 1.9f, 3},
      {img.data(), orientation.data(), out.data(), 12, 5, 0.001f, 1.9f, 3},
      {img.data(), orientation.data(), out.data(), 12, 5, 1, 0.001f, 3},
      {img.data(), orientation.data(), out.data(), 12, 5, 1, 1.9f, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AutoGaborFilter(c.src, c.orientation, 3, 4, c.n, c.period, c.gamma, c.sigma, c.radius, c.dst), -1);
  }
  EXPECT_EQ(out, std::vector<uint8_t>(12, 7));
}

TEST(AutoGaborFilter, AllocationFailuresFreeTheBank) {
  std::vector<uint8_t> img(12, 9), orientation(12, 0), out(12);
  std::vector<uint16_t> wide(12);
  const int n = 4;
  // Allocations: the bank, its n kernels, the working copy.
  for (int nth = 0; nth < n + 2; ++nth) {
    for (bool sixteen : {false, true}) {
      const int32_t start = ZqGetMallocCnts();
      // Set up before the failure so that the failing call's log lines are captured.
      LibLogCapture log;
      HeapFailureAt fail(nth);
      int32_t ret = sixteen ? AutoGaborFilter16(img.data(), orientation.data(), 3, 4, n, 5, 1, 1.9f, 2, wide.data())
                            : AutoGaborFilter(img.data(), orientation.data(), 3, 4, n, 5, 1, 1.9f, 2, out.data());
      EXPECT_EQ(ret, -2) << nth;
      // Whatever was allocated before the failure must have been released.
      EXPECT_EQ(ZqGetMallocCnts(), start);
      std::vector<std::string> messages = log.Messages();
      // A failure in one of the n kernel allocations must be reported last with the wrapper's
      // name. Only the 16-bit message ends in " ;".
      if (nth >= 1 && nth <= n) {
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), sixteen ? "AutoGaborFilter16...GenGaborFilter malloc fail, ret = -2 ;"
                                           : "AutoGaborFilter...GenGaborFilter malloc fail, ret = -2");
      }
    }
  }
}

}  // namespace
