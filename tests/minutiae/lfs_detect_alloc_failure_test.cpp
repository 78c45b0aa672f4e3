// The detection pipeline and the removal, neighbour and quality steps with
// allocations refused: each returns its code with its text, hands out
// nothing and leaks nothing (checked under the sanitizers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "detect_steps.h"
#include "minutiae/lfs.h"
#include "minutiae/lfs_common.h"
#include "minutiae/lfs_list.h"
#include "minutiae/lfs_quality.h"
#include "minutiae/lfs_remove.h"
#include "minutiae/lfs_ridges.h"
#include "support/stderr_capture.h"

namespace {

using minutiae_test::GreyImage;
using testing_support::StderrCapture;

// The resolution argument given to get_minutiae in every detection in this file.
constexpr double kPpmm = 19.68503937007874;

// Vertical ridges with one ridge cut: a few minutiae to count ridges for.
GreyImage Scene() {
  GreyImage img = minutiae_test::Grating(96, 96, 0, 12);
  // Painted in the lower half only, so the ridges run unbroken above the patch and end where it
  // begins.
  for (int y = 48; y < 96; ++y)
    for (int x = 37; x < 48; ++x) img.at(x, y) = 247;
  return img;
}

// get_minutiae with the allocations after the first `ok` refused; checks
// that a failure writes no out argument. Returns the result.
int DetectWithRefusals(const GreyImage &img, int ok, std::string *err_text) {
  // Out arguments are preset to recognisable addresses and to -5, so a failed call can be shown to
  // have written none of them; they are freed only after a success has replaced them.
  lfs_minutiae *list = reinterpret_cast<lfs_minutiae *>(0x10);
  int *q = reinterpret_cast<int *>(0x20), *dm = q, *lc = q, *lf = q, *hc = q;
  unsigned char *b = reinterpret_cast<unsigned char *>(0x30);
  int mw = -5, mh = -5, bw = -5, bh = -5, bd = -5;
  StderrCapture err;
  // The allowance is set after the stderr capture is built, so that the capture's own allocations
  // are not counted.
  LfsFailAllocationsAfterForTest(ok);
  const int r = get_minutiae(&list, &q, &dm, &lc, &lf, &hc, &mw, &mh, &b, &bw, &bh, &bd,
                             img.pixels.data(), img.width, img.height, 8, kPpmm, &lfs_params_V2);
  // The limit is lifted straight after the call, before the captured text is copied or anything
  // else allocates.
  LfsFailAllocationsAfterForTest(-1);
  *err_text = err.Text();
  // On success the caller owns the list, the five maps and the binary image, and releases them
  // here.
  if (r == 0) {
    release_minutiae(list);
    for (int *p : {q, dm, lc, lf, hc}) std::free(p);
    std::free(b);
    return r;
  }
  EXPECT_EQ(list, reinterpret_cast<lfs_minutiae *>(0x10));
  for (int *p : {q, dm, lc, lf, hc}) EXPECT_EQ(p, reinterpret_cast<int *>(0x20));
  EXPECT_EQ(b, reinterpret_cast<unsigned char *>(0x30));
  for (int v : {mw, mh, bw, bh, bd}) EXPECT_EQ(v, -5);
  return r;
}

struct Failure {
  int code;
  const char *text;
};

TEST(LfsDetectAllocFailureTest, EveryRefusalFailsTheDetectionCleanly) {
  const GreyImage img = Scene();
  std::string text;
  // The number of allocations a detection makes: the smallest allowance
  // that succeeds.
  int lo = 0, hi = 1 << 20;
  // This first check keeps the invariant of the search: hi always succeeds and every allowance
  // below lo fails. The search then narrows to the smallest allowance that succeeds, which is the
  // number of allocations one detection makes.
  ASSERT_EQ(DetectWithRefusals(img, hi, &text), 0);
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (DetectWithRefusals(img, mid, &text) == 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  const int total = lo;
  ASSERT_GT(total, 50);
  // Every allowance below 64 is tried, and after that the allowances are strided so that about 400
  // more runs are made; with 2000 allocations, for example, the stride is 5.
  const int step = std::max(1, total / 400);
  for (int k = 0; k < total; k += k < 64 ? 1 : step) {
    const int r = DetectWithRefusals(img, k, &text);
    EXPECT_LT(r, 0) << "allocation " << k;
    // A position of 0 from rfind means the text begins with "ERROR".
    EXPECT_EQ(text.rfind("ERROR", 0), 0u) << "allocation " << k << ": " << text;
  }
  // The last three allocations are the quality map and the two of its
  // pixel copy; a refused one ends the detection with its own code alone.
  const struct {
    int ok;
    Failure failure;
  } last[] = {
      {total - 3, {-2, "ERROR : gen_quality_map : malloc : QualMap\n"}},
      {total - 2, {-81, "ERROR : block_offsets : malloc : blkoffs\n"}},
      {total - 1, {-590, "ERROR : pixelize_map : malloc : pmap\n"}},
  };
  for (const auto &c : last) {
    EXPECT_EQ(DetectWithRefusals(img, c.ok, &text), c.failure.code) << "allocation " << c.ok;
    EXPECT_EQ(text, c.failure.text) << "allocation " << c.ok;
  }
}

// Owns a list of a few minutiae on a small ridge image and its maps.
struct Fixture {
  // Each fixture runs its own scan and copies each scanned minutia into a fresh list of capacity
  // 1000, sorted by y and then x, which the steps below take as their input.
  minutiae_test::Scan scan = minutiae_test::RunScan(Scene());
  lfs_minutiae *list = nullptr;
  Fixture() {
    EXPECT_EQ(scan.rc, 0);
    EXPECT_EQ(alloc_minutiae(&list, 1000), 0);
    for (const lfs_minutia &m : scan.minutiae) {
      lfs_minutia *c;
      EXPECT_EQ(create_minutia(&c, m.x, m.y, m.edge_x, m.edge_y, m.direction, m.reliability,
                               m.type, m.appearing, m.pattern_id),
                0);
      list->list[list->count++] = c;
    }
    EXPECT_GT(list->count, 2);
    EXPECT_EQ(sort_minutiae_y_x(list, scan.bw), 0);
  }
  ~Fixture() { release_minutiae(list); }
  // This view points into the scan's vectors, so it is valid only while the fixture lives.
  lfs_block_maps Maps() const {
    return {scan.maps.direction.data(), scan.maps.low_flow.data(), scan.maps.high_curve.data(),
            scan.maps.mw, scan.maps.mh};
  }
};

TEST(LfsDetectAllocFailureTest, StepsReportTheirFirstAllocation) {
  struct Case {
    const char *name;
    std::function<int(Fixture &)> run;
    Failure first;
  };
  const Case cases[] = {
      {"remove_islands_and_lakes",
       [](Fixture &f) {
         return remove_islands_and_lakes(f.list, f.scan.binary.data(), f.scan.bw, f.scan.bh,
                                         &lfs_params_V2);
       },
       {-610, "ERROR : remove_islands_and_lakes : calloc : to_remove\n"}},
      {"remove_hooks",
       [](Fixture &f) {
         return remove_hooks(f.list, f.scan.binary.data(), f.scan.bw, f.scan.bh,
                             &lfs_params_V2);
       },
       {-640, "ERROR : remove_hooks : calloc : to_remove\n"}},
      {"remove_overlaps",
       [](Fixture &f) {
         return remove_overlaps(f.list, f.scan.binary.data(), f.scan.bw, f.scan.bh,
                                &lfs_params_V2);
       },
       {-650, "ERROR : remove_overlaps : calloc : to_remove\n"}},
      {"find_neighbors",
       [](Fixture &f) {
         // nbrs starts out null, so freeing it is correct whether or not the call set it.
         int *nbrs = nullptr, n = 0;
         const int r = find_neighbors(&nbrs, &n, 5, 0, f.list);
         std::free(nbrs);
         return r;
       },
       {-460, "ERROR : find_neighbors : malloc : nbr_list\n"}},
      {"gen_quality_map",
       [](Fixture &f) {
         int *q = nullptr;
         const auto &m = f.scan.maps;
         const int r = gen_quality_map(&q, m.direction.data(), m.low_contrast.data(),
                                       m.low_flow.data(), m.high_curve.data(), m.mw, m.mh);
         std::free(q);
         return r;
       },
       {-2, "ERROR : gen_quality_map : malloc : QualMap\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case; it and the capture are built before the limit is set, so the
    // refusal falls on the step's own first allocation.
    Fixture f;
    const int before = f.list->count;
    StderrCapture err;
    LfsFailAllocationsAfterForTest(0);
    const int r = c.run(f);
    LfsFailAllocationsAfterForTest(-1);
    EXPECT_EQ(r, c.first.code);
    EXPECT_EQ(err.Text(), c.first.text);
    // An unchanged count shows that a failing step removed no minutia.
    EXPECT_EQ(f.list->count, before);
  }
}

// Vertical ridges with a block painted dark across them: the valleys end
// there, giving bifurcations.
GreyImage BridgedScene() {
  GreyImage img = minutiae_test::Grating(96, 96, 0, 12);
  for (int y = 48; y < 96; ++y)
    for (int x = 37; x < 48; ++x) img.at(x, y) = 8;
  return img;
}

// Every removal step fails (a negative code) at whichever of its
// allocations is refused, never passing the refusal off as "nothing to
// remove", and succeeds once none is. Each step runs on ridge endings and on
// bifurcations, with the scan's maps and with every block marked low flow
// (where pores are looked for).
TEST(LfsDetectAllocFailureTest, RemovalStepsFailAtAnyRefusal) {
  // The two scans are computed once and shared by every step.
  static const minutiae_test::Scan scans[] = {minutiae_test::RunScan(Scene()),
                                              minutiae_test::RunScan(BridgedScene())};
  using Step = std::function<int(lfs_minutiae *, unsigned char *, const minutiae_test::Scan &,
                                 const lfs_block_maps *)>;
  const lfs_params *p = &lfs_params_V2;
  const struct {
    const char *name;
    Step run;
  } steps[] = {
      {"remove_islands_and_lakes",
       [p](lfs_minutiae *l, unsigned char *b, const minutiae_test::Scan &s, const lfs_block_maps *) {
         return remove_islands_and_lakes(l, b, s.bw, s.bh, p);
       }},
      {"remove_holes",
       [p](lfs_minutiae *l, unsigned char *b, const minutiae_test::Scan &s, const lfs_block_maps *) {
         return remove_holes(l, b, s.bw, s.bh, p);
       }},
      {"remove_or_adjust_side_minutiae_V2",
       [p](lfs_minutiae *l, unsigned char *b, const minutiae_test::Scan &s,
           const lfs_block_maps *m) { return remove_or_adjust_side_minutiae_V2(l, b, s.bw, s.bh, m, p); }},
      {"remove_hooks",
       [p](lfs_minutiae *l, unsigned char *b, const minutiae_test::Scan &s, const lfs_block_maps *) {
         return remove_hooks(l, b, s.bw, s.bh, p);
       }},
      {"remove_overlaps",
       [p](lfs_minutiae *l, unsigned char *b, const minutiae_test::Scan &s, const lfs_block_maps *) {
         return remove_overlaps(l, b, s.bw, s.bh, p);
       }},
      {"remove_malformations",
       [p](lfs_minutiae *l, unsigned char *b, const minutiae_test::Scan &s,
           const lfs_block_maps *m) { return remove_malformations(l, b, s.bw, s.bh, m, p); }},
      {"remove_pores",
       [p](lfs_minutiae *l, unsigned char *b, const minutiae_test::Scan &s,
           const lfs_block_maps *m) { return remove_pores(l, b, s.bw, s.bh, m, p); }},
      {"count_minutia_ridges",
       [p](lfs_minutiae *l, unsigned char *b, const minutiae_test::Scan &s, const lfs_block_maps *) {
         return count_minutia_ridges(l, b, s.bw, s.bh, p);
       }},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.name);
    int allocations = 0;
    for (const minutiae_test::Scan &scan : scans) {
      ASSERT_EQ(scan.rc, 0);
      // A second low-flow map marks every block, so that the steps looking for pores in low-flow
      // blocks do so everywhere.
      const std::vector<int> all_low(scan.maps.low_flow.size(), 1);
      const lfs_block_maps maps[] = {
          {scan.maps.direction.data(), scan.maps.low_flow.data(), scan.maps.high_curve.data(),
           scan.maps.mw, scan.maps.mh},
          {scan.maps.direction.data(), all_low.data(), scan.maps.high_curve.data(), scan.maps.mw,
           scan.maps.mh},
      };
      for (const lfs_block_maps &map : maps) {
        bool succeeded = false;
        // k rises from 0 until a run refuses nothing. Each run rebuilds the list and copies the
        // binary image, because the steps take both as writable and may change them.
        for (int k = 0; k < 20000 && !succeeded; ++k) {
          lfs_minutiae *list = nullptr;
          ASSERT_EQ(alloc_minutiae(&list, 1000), 0);
          for (const lfs_minutia &m : scan.minutiae) {
            lfs_minutia *c;
            ASSERT_EQ(create_minutia(&c, m.x, m.y, m.edge_x, m.edge_y, m.direction,
                                     m.reliability, m.type, m.appearing, m.pattern_id),
                      0);
            list->list[list->count++] = c;
          }
          ASSERT_EQ(sort_minutiae_y_x(list, scan.bw), 0);
          std::vector<unsigned char> binary = scan.binary;
          StderrCapture err;
          LfsFailAllocationsAfterForTest(k);
          const int r = step.run(list, binary.data(), scan, &map);
          // The refused count is read before the limit is lifted.
          const int refused = LfsRefusedAllocationsForTest();
          LfsFailAllocationsAfterForTest(-1);
          release_minutiae(list);
          if (refused == 0) {
            EXPECT_EQ(r, 0);
            // The first k that refuses nothing is the number of allocations the step made; summed
            // over all runs, it must be positive for the check below to pass.
            allocations += k;
            succeeded = true;
          } else {
            // An assertion here ends the test at the first step that passes a refusal off as
            // success.
            ASSERT_LT(r, 0) << "allocation " << k;
            EXPECT_FALSE(err.Text().empty()) << "allocation " << k;
          }
        }
        EXPECT_TRUE(succeeded);
      }
    }
    EXPECT_GT(allocations, 0) << "the step allocates nothing on these scenes";
  }
}

TEST(LfsDetectAllocFailureTest, RidgeCountingStopsAtAnyRefusalWithoutLeaks) {
  // A fresh fixture for each allowance. The loop stops at the first run with no refusal, which
  // must then succeed.
  for (int k = 0; k < 400; ++k) {
    Fixture f;
    StderrCapture err;
    LfsFailAllocationsAfterForTest(k);
    const int r = count_minutia_ridges(f.list, f.scan.binary.data(), f.scan.bw, f.scan.bh,
                                       &lfs_params_V2);
    const int refused = LfsRefusedAllocationsForTest();
    LfsFailAllocationsAfterForTest(-1);
    if (refused == 0) {
      EXPECT_EQ(r, 0);
      break;
    }
    EXPECT_LT(r, 0) << "allocation " << k;
    EXPECT_FALSE(err.Text().empty());
  }
}

}  // namespace
