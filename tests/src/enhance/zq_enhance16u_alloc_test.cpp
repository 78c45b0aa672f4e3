// Allocation failures of the enhancement operations: each failing
// allocation is reported with the operation's code, releases every block
// taken so far and leaves the outputs untouched where the operation
// promises it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "src/alloc_failure.h"
#include "src/enhance/ZqImageEnhance16u.h"
#include "src/enhance/ZqImageGaborU16.h"  // ZqGaborOrientation
#include "src/enhance/ZqLocalNormalize.h"
#include "src/enhance/ZqLogFilter.h"
#include "src/enhance/ZqMeanAndStd.h"
#include "src/enhance/ZqOriRepair.h"
#include "src/enhance/ZqTextureRepair.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using testing_support::FailHeapAfter;

// A 24 x 20 image of 480 pixels, used by every operation below.
constexpr int kRows = 24, kCols = 20, kN = kRows * kCols;

// A ridge-like test image, 8-bit values in 16 bits.
std::vector<uint16_t> Ridges() {
  std::vector<uint16_t> img(kN);
  // Each pixel is 40 plus (column + row) x 23 modulo 180, so values stay within 40..219 and fit 8
  // bits; pixel 0 is 40, and both pixel 1 and pixel 20 (row 1, column 0) are 63.
  for (int i = 0; i < kN; ++i) img[i] = static_cast<uint16_t>(40 + ((i % kCols + i / kCols) * 23) % 180);
  return img;
}

// One operation under test: its name, the failure codes it may return and how its output must
// behave when an allocation fails.
struct Op {
  const char *name;
  std::set<int> codes;  // results allowed when an allocation fails
  // False for operations whose output may already be partly written when the failure is reported;
  // their output is then not compared.
  bool keepsOutput;     // output untouched on failure
  // Runs the operation; *out is its (16-bit or 8-bit) output as integers.
  std::function<int(std::vector<int> *out)> run;
  // Carries on without a best-effort step whose allocation is refused.
  bool skipsOptionalStep = false;
};

template <typename T>
std::vector<int> Ints(const std::vector<T> &v) {
  // Widens each element to int, so 8-bit and 16-bit outputs compare as the same vector type.
  return std::vector<int>(v.begin(), v.end());
}

TEST(EnhanceAllocation, EveryFailureIsReportedAndReleased) {
  const std::vector<uint16_t> img = Ridges();
  const std::vector<Op> ops = {
      {"ZqCalcMeanAndStd", {-2}, false,
       [&](std::vector<int> *out) {
         std::vector<uint8_t> mask(kN, 1);
         std::vector<int32_t> mean(kN, 9), dev(kN, 9);
         const int r = ZqCalcMeanAndStd(img.data(), mask.data(), kRows, kCols, 9, mean.data(), dev.data());
         *out = Ints(mean);
         return r;
       }},
      {"ZqLocalNormalize", {-2, -3}, true,
       [&](std::vector<int> *out) {
         std::vector<uint16_t> dst(kN, 9);
         const int r = ZqLocalNormalize(img.data(), kRows, kCols, 9, dst.data());
         *out = Ints(dst);
         return r;
       }},
      {"ZqLogFilter", {-2, -3, -4}, true,
       [&](std::vector<int> *out) {
         std::vector<uint16_t> dst(kN, 9);
         const int r = ZqLogFilter(img.data(), kRows, kCols, 9, dst.data());
         *out = Ints(dst);
         return r;
       }},
      {"ZqTextureRepair_v2", {-2}, true,
       [&](std::vector<int> *out) {
         std::vector<uint16_t> dst(kN, 9);
         const int r = ZqTextureRepair_v2(img.data(), img.data(), kRows, kCols, 7, dst.data());
         *out = Ints(dst);
         return r;
       }},
      {"ZqTextureRepair", {-2}, true,
       [&](std::vector<int> *out) {
         std::vector<uint16_t> dst(kN, 9);
         const int r = ZqTextureRepair(img.data(), img.data(), kRows, kCols, 7, dst.data());
         *out = Ints(dst);
         return r;
       }},
      {"ZqImageEnhance_16u_v2", {-2, -4, -5}, true,
       [&](std::vector<int> *out) {
         // Source and destination are the same buffer, so the in-place path is the one tested.
         std::vector<uint16_t> dst(img);
         const int r = ZqImageEnhance_16u_v2(dst.data(), kRows, kCols, dst.data());
         *out = Ints(dst);
         return r;
       }},
      {"ZqImageEnhance_16u", {-2, -3, -4, -5}, true,
       [&](std::vector<int> *out) {
         // Only this entry sets skipsOptionalStep, so only it may still return 0 after one of its
         // allocations was refused.
         std::vector<uint16_t> dst(kN, 9);
         const int r = ZqImageEnhance_16u(img.data(), kRows, kCols, dst.data());
         *out = Ints(dst);
         return r;
       },
       true},
      {"ZqGetOriGraph", {-2, -3}, false,
       [&](std::vector<int> *out) {
         std::vector<uint16_t> ori(kN, 999);
         const int r = ZqGetOriGraph(img.data(), kRows, kCols, 19, 1, ori.data());
         *out = Ints(ori);
         return r;
       }},
      {"ZqOriRepair", {-2, -3, -4}, true,
       [&](std::vector<int> *out) {
         std::vector<uint16_t> dst(img);
         const int r = ZqOriRepair(dst.data(), kRows, kCols, 3, 3, dst.data());
         *out = Ints(dst);
         return r;
       }},
      {"ZqGaborOrientation", {-2}, false,
       [&](std::vector<int> *out) {
         // Narrows the pixels to 8 bits; Ridges never exceeds 219, so no value changes.
         std::vector<uint8_t> pix(img.begin(), img.end()), map(kN, 9);
         const int r = ZqGaborOrientation(pix.data(), kRows, kCols, map.data());
         *out = Ints(map);
         return r;
       }},
      {"f4851_image_enhance", {-2, -3}, true,
       [&](std::vector<int> *out) {
         std::vector<uint8_t> pix(img.begin(), img.end());
         const int r = f4851_image_enhance(pix.data(), kRows, kCols);
         *out = Ints(pix);
         return r;
       }},
  };
  for (const Op &op : ops) {
    std::vector<int> clean;
    // A run with no allocation refused; every later successful run must reproduce this output
    // exactly.
    ASSERT_EQ(op.run(&clean), 0) << op.name;
    // The untouched output: the operation's starting buffer.
    std::vector<int> before;
    {
      // The run with zero allocations granted records the output buffer as the operation first
      // filled it, which failing runs must leave unchanged.
      FailHeapAfter none(0);
      op.run(&before);
    }
    std::set<int> seen;
    // The number of granted allocations grows by one each pass until the operation succeeds;
    // reaching 200 first fails the operation.
    for (int ok = 0;; ++ok) {
      ASSERT_LT(ok, 200) << op.name << " never succeeds";
      // The live-block count taken before the run must be the same after it, whether the run
      // failed or succeeded, so every block taken on a failure path has to be released.
      const int live = ZqGetMallocCnts();
      std::vector<int> out;
      int r;
      {
        FailHeapAfter fail(ok);
        r = op.run(&out);
      }
      EXPECT_EQ(ZqGetMallocCnts(), live) << op.name << " leaks after " << ok;
      if (r == 0) {
        // Once enough allocations are granted, the result must equal the unrestricted run.
        EXPECT_EQ(out, clean) << op.name;
        break;
      }
      // The codes actually returned are gathered so that the check after the loop can require each
      // listed code to come from some allocation.
      seen.insert(r);
      EXPECT_TRUE(op.codes.count(r)) << op.name << " returned " << r << " after " << ok;
      if (op.keepsOutput) {
        EXPECT_EQ(out, before) << op.name << " wrote after " << ok;
      }
    }
    // Every failure code of the operation is reached by some allocation.
    EXPECT_EQ(seen, op.codes) << op.name;
    // One allocation refused and every later one granted: each refusal is
    // still noticed, not only the last block's.
    for (int ok = 0;; ++ok) {
      ASSERT_LT(ok, 200) << op.name << " never succeeds";
      const int live = ZqGetMallocCnts();
      std::vector<int> out;
      // Only allocation number ok is refused; the ones before and after it are granted.
      const int r = testing_support::WithOnlyAllocationRefused(ok, [&] { return op.run(&out); });
      const bool refused = testing_support::RefusedAllocations() > 0;
      EXPECT_EQ(ZqGetMallocCnts(), live) << op.name << " leaks with only " << ok << " refused";
      // When nothing was refused, ok is past the operation's last allocation: the run must succeed
      // with the clean output, and the loop ends.
      if (!refused) {
        EXPECT_EQ(r, 0) << op.name;
        EXPECT_EQ(out, clean) << op.name;
        break;
      }
      // Success despite a refusal is allowed only for an operation that skips an optional step.
      if (r == 0) {
        EXPECT_TRUE(op.skipsOptionalStep) << op.name << " ignored refusal " << ok;
        continue;
      }
      EXPECT_TRUE(op.codes.count(r)) << op.name << " returned " << r << " with only " << ok;
    }
  }
}

}  // namespace
