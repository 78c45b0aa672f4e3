// Scores of constructed prints: identical, moved, turned, unrelated and
// partial copies, too few minutiae, internal limits, and the determinism of
// the process-wide tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "minutiae/bozorth.h"
#include "minutiae/bozorth_tables.h"
#include "support/stderr_capture.h"
#include "fingers/rng.h"
#include "xyt_prints.h"

namespace {

using minutiae_test::MakeRecord;
using minutiae_test::QuarterTurned;
using minutiae_test::Shifted;
using minutiae_test::SpreadPoints;
using minutiae_test::Subset;
using minutiae_test::XytPoint;
using testing_support::StderrCapture;

int Score(const xyt_record &probe, const xyt_record &gallery) {
  const int edges = bz_prepare_probe(&probe);
  return bz_score_gallery(edges, &probe, &gallery);
}

// The prints of one seed: a 40-minutia print and its relatives.
struct Family {
  std::vector<XytPoint> points;
  xyt_record print;
  int self;
  explicit Family(uint64_t seed)
      : points(SpreadPoints(seed, 40)), print(MakeRecord(points)), self(Score(print, print)) {}
};

class SeededPrints : public testing::TestWithParam<uint64_t> {};

TEST_P(SeededPrints, SelfScoreIsHighAndRepeatable) {
  Family f(GetParam());
  ASSERT_EQ(f.print.count, 40);
  EXPECT_GT(f.self, 8);
  EXPECT_EQ(Score(f.print, f.print), f.self);
}

TEST_P(SeededPrints, ShiftedCopyScoresTheSame) {
  Family f(GetParam());
  const xyt_record moved = MakeRecord(Shifted(f.points, 20, 20));
  EXPECT_EQ(Score(f.print, moved), f.self);
  EXPECT_EQ(Score(moved, f.print), f.self);
}

TEST_P(SeededPrints, QuarterTurnedCopyScoresClose) {
  Family f(GetParam());
  const xyt_record turned = MakeRecord(QuarterTurned(f.points));
  const int s = Score(f.print, turned);
  EXPECT_GE(s * 10, f.self * 7);
  EXPECT_LE(s, f.self + f.self / 10);
}

TEST_P(SeededPrints, UnrelatedPrintScoresLow) {
  Family f(GetParam());
  const xyt_record other = MakeRecord(SpreadPoints(GetParam() + 1000, 40));
  const int s = Score(f.print, other);
  EXPECT_LT(s * 5, f.self);
}

TEST_P(SeededPrints, SubsetScoresBetweenUnrelatedAndSelf) {
  Family f(GetParam());
  const xyt_record part = MakeRecord(Subset(f.points, 25, GetParam()));
  const xyt_record other = MakeRecord(SpreadPoints(GetParam() + 1000, 40));
  const int s = Score(part, f.print);
  EXPECT_LT(s, f.self);
  EXPECT_GT(s, Score(f.print, other));
  EXPECT_GT(s, 8);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededPrints, testing::Values(1u, 2u, 3u, 17u, 4242u));

}  // namespace

namespace {

// Every point moved by up to +-2 px and turned by up to +-6 degrees.
std::vector<XytPoint> Jittered(std::vector<XytPoint> points, uint64_t seed) {
  fingers::Rng rng(seed);
  for (XytPoint &p : points) {
    p.x += static_cast<int>(rng.Below(5)) - 2;
    p.y += static_cast<int>(rng.Below(5)) - 2;
    p.theta = minutiae_test::WrapDegrees(p.theta + static_cast<int>(rng.Below(13)) - 6);
  }
  return points;
}

// The scores of each family, exactly: any change of the pairing, the web
// growth, the clustering or the final count shows in one of them.
TEST(BozorthScore, SeededFamiliesScoreExactly) {
  struct Case {
    uint64_t seed;
    int self, turned, subset, unrelated, jittered;
  };
  const Case cases[] = {
      {1, 248, 248, 101, 0, 231},  {2, 234, 234, 82, 0, 221},    {3, 311, 311, 117, 0, 293},
      {17, 183, 183, 74, 0, 173},  {4242, 206, 206, 69, 0, 193},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    Family f(c.seed);
    EXPECT_EQ(f.self, c.self);
    EXPECT_EQ(Score(f.print, MakeRecord(QuarterTurned(f.points))), c.turned);
    EXPECT_EQ(Score(MakeRecord(Subset(f.points, 25, c.seed)), f.print), c.subset);
    EXPECT_EQ(Score(f.print, MakeRecord(SpreadPoints(c.seed + 1000, 40))), c.unrelated);
    EXPECT_EQ(Score(MakeRecord(Shifted(Jittered(f.points, c.seed), 7, -5)), f.print), c.jittered);
  }
}

TEST_P(SeededPrints, JitteredCopyStillMatches) {
  Family f(GetParam());
  const xyt_record noisy = MakeRecord(Shifted(Jittered(f.points, GetParam()), 7, -5));
  const int s = Score(noisy, f.print);
  EXPECT_GE(s, 24);
}

}  // namespace

namespace {

TEST(BozorthScore, FewerThanTenMinutiaeScoreZero) {
  const std::vector<XytPoint> pts = SpreadPoints(21, 40);
  const xyt_record full = MakeRecord(pts);
  const xyt_record nine = MakeRecord(std::vector<XytPoint>(pts.begin(), pts.begin() + 9));
  const xyt_record ten = MakeRecord(std::vector<XytPoint>(pts.begin(), pts.begin() + 10));
  xyt_record none = full;
  none.count = 0;
  EXPECT_EQ(Score(nine, nine), 0);
  EXPECT_EQ(Score(nine, full), 0);
  EXPECT_EQ(Score(full, nine), 0);
  EXPECT_EQ(Score(none, full), 0);
  EXPECT_GT(Score(ten, ten), 0);
}

TEST(BozorthScore, ScoringAnotherGalleryLeavesTheProbeAlone) {
  const xyt_record a = MakeRecord(SpreadPoints(31, 40));
  const xyt_record b = MakeRecord(SpreadPoints(32, 40));
  const int edges = bz_prepare_probe(&a);
  const int self = bz_score_gallery(edges, &a, &a);
  bz_score_gallery(edges, &a, &b);
  EXPECT_EQ(bz_score_gallery(edges, &a, &a), self);
  // Preparing another probe and back gives the same again.
  bz_prepare_probe(&b);
  EXPECT_EQ(bz_score_gallery(bz_prepare_probe(&a), &a, &a), self);
}

// A crowded lattice of equal directions: every edge has many look-alikes, so
// the pair table, the conflict groups and the clusters reach their limits.
TEST(BozorthScore, AmbiguousLatticeStaysWithinItsLimits) {
  std::vector<XytPoint> lattice;
  for (int i = 0; i < 200; i++) lattice.push_back({(i % 14) * 9, (i / 14) * 9, 45});
  const xyt_record r = MakeRecord(lattice);
  {
    auto edges = std::make_unique<bozorth::EdgeTable>();
    auto pairs = std::make_unique<bozorth::PairTable>();
    bozorth::BuildEdges(r, edges.get());
    const int used = bozorth::EdgesToUse(*edges);
    bozorth::PairEdges(*edges, used, *edges, used, pairs.get());
    ASSERT_EQ(pairs->count, bozorth::kMaxPairs);
  }
  const int first = Score(r, r);
  EXPECT_GT(first, 8);
  EXPECT_EQ(Score(r, r), first);
  EXPECT_LE(bozorth::BozorthWebsGrownForTest(), bozorth::kMaxPairs * 1025);
}

// Prints with many equal edges, where correspondences conflict and webs
// compete, score exactly what they scored when written.
TEST(BozorthScore, AmbiguousPrintsScoreExactly) {
  std::vector<XytPoint> lattice, grid, doubled = SpreadPoints(5, 30);
  for (int i = 0; i < 200; i++) lattice.push_back({(i % 14) * 9, (i / 14) * 9, 45});
  for (int i = 0; i < 36; i++) grid.push_back({(i % 6) * 15, (i / 6) * 15, (i * 40) % 360 - 179});
  for (int i = 0; i < 10; i++) doubled.push_back(doubled[i]);
  struct Case {
    const char *what;
    xyt_record probe, gallery;
    int score;
  };
  const Case cases[] = {
      {"lattice of one direction", MakeRecord(lattice), MakeRecord(lattice), 95},
      {"grid of turning directions", MakeRecord(grid), MakeRecord(grid), 564},
      {"ten minutiae twice", MakeRecord(doubled), MakeRecord(doubled), 265},
      {"ten minutiae twice against the plain print", MakeRecord(doubled),
       MakeRecord(SpreadPoints(5, 30)), 135},
  };
  for (const Case &c : cases) EXPECT_EQ(Score(c.probe, c.gallery), c.score) << c.what;
}

TEST(BozorthScore, QueueOverflowIsNoMatch) {
  const xyt_record r = MakeRecord(SpreadPoints(41, 40));
  ASSERT_GT(Score(r, r), 24);
  for (int size : {1, 3, 10}) {
    bozorth::BozorthSetQueueSizeForTest(size);
    StderrCapture err;
    EXPECT_EQ(Score(r, r), 0) << size;
    const std::string text = err.Text();
    EXPECT_NE(text.find(": ERROR: bz_sift(): qq[] overflow #"), std::string::npos) << text;
    EXPECT_NE(text.find(": WARNING: bz_match_score(): qq[] overflow from bz_sift() #"),
              std::string::npos)
        << text;
  }
  bozorth::BozorthSetQueueSizeForTest(0);
  EXPECT_GT(Score(r, r), 24);
}

// The rows of `sorted` (ordered by x) in two halves moved `offset` apart
// each way: the left half to the left, the right half to the right.
xyt_record HalvesApart(std::vector<XytPoint> sorted, int offset) {
  const size_t half = sorted.size() / 2;
  for (size_t i = 0; i < sorted.size(); i++) sorted[i].x += i < half ? -offset : offset;
  return MakeRecord(sorted);
}

// Clusters of the two halves lie a few billion apart, where their squared
// distance leaves the 64-bit range: they are compared as the same halves a
// few image widths apart are, lengths within a tenth agreeing.
TEST(BozorthScore, FarApartHalvesScoreAsHalvesAFewWidthsApart) {
  const std::vector<XytPoint> points = minutiae_test::Points(MakeRecord(SpreadPoints(51, 40)));
  const std::vector<XytPoint> left(points.begin(), points.begin() + 20);
  const std::vector<XytPoint> right(points.begin() + 20, points.end());
  const int one_half = std::max(Score(MakeRecord(left), MakeRecord(left)),
                                Score(MakeRecord(right), MakeRecord(right)));
  struct Case {
    const char *name;
    int probe, gallery;            // far offsets
    int near_probe, near_gallery;  // the same ratio of lengths, within an image
  } cases[] = {
      {"4e9 apart in both", 2000000000, 2000000000, 10000, 10000},
      // Squared lengths 9.30e18 (above 2^63) and 9.0e18 (below).
      {"3.05e9 against 3.0e9", 1525000000, 1500000000, 10250, 10000},
      {"int32 ends", 2147480000, 2147480000, 10000, 10000},
  };
  for (const Case &c : cases) {
    const int near = Score(HalvesApart(points, c.near_probe), HalvesApart(points, c.near_gallery));
    EXPECT_GT(near, one_half) << c.name << ": the halves' clusters join";
    EXPECT_EQ(Score(HalvesApart(points, c.probe), HalvesApart(points, c.gallery)), near)
        << c.name;
  }
}

// One row of a hand-made pair table: the rotation and the two lined-up
// minutia pairs (1-based).
struct PairRow {
  int rotation, probe_first, probe_second, gallery_first, gallery_second;
};

// A record of the points in the order given (the score does not need them
// ordered by x).
xyt_record InOrder(const std::vector<XytPoint> &points) {
  xyt_record r{};
  r.count = static_cast<int32_t>(points.size());
  for (int i = 0; i < r.count; i++) {
    r.x[i] = points[size_t(i)].x;
    r.y[i] = points[size_t(i)].y;
    r.theta[i] = points[size_t(i)].theta;
  }
  return r;
}

// 40 minutiae, minutia i at (10 i, 50 + 13 (i mod 7)).
std::vector<XytPoint> NumberedPoints() {
  std::vector<XytPoint> points;
  for (int i = 1; i <= 40; i++) points.push_back({10 * i, 50 + (i % 7) * 13, 0});
  return points;
}

// The same minutiae turned a quarter turn counter-clockwise: a displacement
// of the gallery points the way the probe's does, turned by +90 degrees, so
// its pairs have rotation -90.
std::vector<XytPoint> TurnedPoints() {
  std::vector<XytPoint> points = NumberedPoints();
  for (XytPoint &p : points) p = {400 - p.y, p.x, 0};
  return points;
}

// Scores the rows as a pair table, sorted first as the pairing keeps it, by
// (probe_first, gallery_first, probe_second), equal keys in the order given.
// `stale` rows follow the last row in storage but lie past the count, as the
// rows of an earlier comparison do.
int TableScore(std::vector<PairRow> rows, const std::vector<PairRow> &stale,
               const xyt_record &probe, const xyt_record &gallery) {
  std::stable_sort(rows.begin(), rows.end(), [](const PairRow &a, const PairRow &b) {
    if (a.probe_first != b.probe_first) return a.probe_first < b.probe_first;
    if (a.gallery_first != b.gallery_first) return a.gallery_first < b.gallery_first;
    return a.probe_second < b.probe_second;
  });
  auto table = std::make_unique<bozorth::PairTable>();
  table->count = static_cast<int>(rows.size());
  int i = 0;
  for (const std::vector<PairRow> *part : {&std::as_const(rows), &stale}) {
    for (const PairRow &r : *part) {
      table->rows[i++] = {r.rotation, r.probe_first, r.probe_second, r.gallery_first,
                          r.gallery_second};
    }
  }
  return bozorth::MatchScore(*table, probe, gallery);
}

// A seed whose web reaches probe 2 and from there meets ten conflicts: probe
// 3 is offered gallery 3, 20 and 21, probes 4..12 their own number and that
// plus 19. Either partner of 4..12 keeps the web at 11 pairs; partner 20 of
// probe 3 leads on to one more pair, partner 21 to three more. The first of
// those settings with partner 21 is the 1024th; a web grown from its own row
// later lacks the seed's pair.
std::vector<PairRow> TenGroupsThreeWaysFirst() {
  std::vector<PairRow> rows = {{0, 1, 2, 1, 2}, {0, 2, 3, 2, 3}, {0, 2, 3, 2, 20},
                               {0, 2, 3, 2, 21}};
  for (int i = 4; i <= 12; i++) {
    rows.push_back({0, 2, i, 2, i});
    rows.push_back({0, 2, i, 2, i + 19});
  }
  for (int x : {13, 14, 15}) rows.push_back({0, 3, x, 21, x});
  rows.push_back({0, 3, 16, 20, 16});
  return rows;
}

// A seed whose first web records eight conflict groups on probes 4..11
// (partner i or i + 17, either keeping the web at 10 pairs), then two groups
// that contradict the seed: probe 1 offered gallery 30 (row 1-2 / 30-2,
// reached from probe 2) and gallery 1 offered probe 3 (row 3-4 / 1-4, reached
// from probe 4). The conflict met last, probe 12 offered gallery 29 besides
// 12, would lead on to three more pairs, but ten groups exist by then.
std::vector<PairRow> ElevenConflicts() {
  std::vector<PairRow> rows = {{0, 1, 2, 1, 2}};
  for (int i = 4; i <= 11; i++) {
    rows.push_back({0, 1, i, 1, i});
    rows.push_back({0, 1, i, 1, i + 17});
  }
  rows.push_back({0, 3, 4, 1, 4});
  rows.push_back({0, 1, 2, 30, 2});
  rows.push_back({0, 11, 12, 11, 12});
  rows.push_back({0, 11, 12, 11, 29});
  for (int x : {13, 14, 15}) rows.push_back({0, 12, x, 29, x});
  return rows;
}

// Hand-made pair tables, each small enough to follow by hand, where one
// decision of the web growth, the conflict exploration or the cluster
// compatibility decides the score.
TEST(BozorthWebs, HandMadeTablesScoreAsTheirWebsGrow) {
  const xyt_record numbered = InOrder(NumberedPoints());
  const xyt_record turned = InOrder(TurnedPoints());
  // Probe 3 is offered gallery 3, 4 and 5 from probe 2; only 4 and 5 lead on.
  const std::vector<PairRow> probe_conflict = {
      {0, 1, 2, 1, 2}, {0, 2, 3, 2, 3}, {0, 2, 3, 2, 4}, {0, 2, 3, 2, 5},
      {0, 3, 6, 4, 6}, {0, 3, 7, 5, 7}, {0, 3, 8, 5, 8}, {0, 3, 9, 5, 9}};
  // The first web gives probe 3 gallery 3 and probe 7 gallery 7, then offers
  // gallery 7 to probe 11 (from probe 10). With probe 3 preset to gallery 9,
  // probe 11 would reach gallery 7 first (from probe 3); presetting 7 to 7 as
  // well keeps the three pairs beyond 7 and adds one beyond 3: 9 pairs, and 8
  // more from the seed's pairs to probes 16..23, each offered two partners.
  // Those eight groups fill the ten before the rebuilds meet more conflicts.
  std::vector<PairRow> kept_partner = {
      {0, 1, 2, 1, 2},   {0, 1, 3, 1, 3},   {0, 1, 3, 1, 9},    {0, 2, 6, 2, 6},
      {0, 2, 10, 2, 10}, {0, 3, 11, 9, 7},  {0, 3, 15, 9, 15},  {0, 6, 7, 6, 7},
      {0, 7, 12, 7, 12}, {0, 7, 13, 7, 13}, {0, 7, 14, 7, 14},  {0, 10, 11, 10, 7}};
  for (int i = 16; i <= 23; i++) {
    kept_partner.push_back({0, 1, i, 1, i});
    kept_partner.push_back({0, 1, i, 1, i + 10});
  }
  // Two webs of four pairs: probe 1 and 4 against probe 2 and 3, whose
  // first endpoints have the same mean (25, 82) in both prints.
  const std::vector<PairRow> same_centre = {
      {0, 1, 4, 1, 4},   {0, 1, 20, 1, 20}, {0, 4, 21, 4, 21}, {0, 4, 22, 4, 22},
      {0, 2, 3, 2, 3},   {0, 2, 23, 2, 23}, {0, 3, 24, 3, 24}, {0, 3, 25, 3, 25}};
  auto without_last = [](std::vector<PairRow> rows) {
    rows.pop_back();
    return rows;
  };
  // Two webs of three pairs on probe 1 and on probe 4, at the given rotation.
  auto two_stars = [](int rotation) {
    std::vector<PairRow> rows;
    for (int x : {20, 21, 22}) rows.push_back({rotation, 1, x, 1, x});
    for (int x : {23, 24, 25}) rows.push_back({rotation, 4, x, 4, x});
    return rows;
  };
  struct Case {
    const char *what;
    std::vector<PairRow> rows, stale;
    const xyt_record *gallery;
    int queue;  // queue entries allowed, 0 for the full queue
    int score;
  };
  const Case cases[] = {
      {"a web of two pairs is no cluster", {{0, 1, 2, 1, 2}, {0, 2, 3, 2, 3}}, {}, &numbered, 0, 0},
      {"three pairs are",
       {{0, 1, 2, 1, 2}, {0, 2, 3, 2, 3}, {0, 3, 4, 3, 4}}, {}, &numbered, 0, 3},
      {"nor three, one of them turned 30 degrees from the others",
       {{0, 1, 2, 1, 2}, {0, 2, 3, 2, 3}, {30, 3, 4, 3, 4}}, {}, &numbered, 0, 0},
      {"a row of the seed's run past the count is not read",
       {{0, 1, 2, 1, 2}, {0, 1, 3, 1, 3}}, {{0, 1, 4, 1, 4}}, &numbered, 0, 0},
      {"probe conflict: the third partner offered grows the largest web", probe_conflict, {},
       &numbered, 0, 5},
      {"that web queues six probe minutiae", probe_conflict, {}, &numbered, 6, 5},
      {"and overflows a queue of five", probe_conflict, {}, &numbered, 5, 0},
      {"gallery conflict: gallery 3 offered probe 4 grows the larger web",
       {{0, 1, 2, 1, 2}, {0, 2, 3, 2, 3}, {0, 2, 4, 2, 3},
        {0, 4, 5, 3, 5}, {0, 4, 6, 3, 6}, {0, 4, 7, 3, 7}},
       {}, &numbered, 0, 5},
      {"a used partner is preset again while another group takes its alternative",
       kept_partner, {}, &numbered, 0, 17},
      {"clusters with the same centres in both prints are compatible", same_centre, {},
       &numbered, 0, 8},
      {"a cluster of 4 and one of 3 add up", without_last(same_centre), {}, &numbered, 0, 7},
      {"clusters turned with their rotation are compatible", two_stars(-90), {}, &turned, 0, 6},
      {"clusters turned against their rotation are not", two_stars(0), {}, &turned, 0, 3},
      {"the 1024th setting of a seed is still explored", TenGroupsThreeWaysFirst(), {},
       &numbered, 0, 14},
      {"a conflict met when ten groups exist is dropped", ElevenConflicts(), {}, &numbered, 0,
       10},
  };
  for (const Case &c : cases) {
    bozorth::BozorthSetQueueSizeForTest(c.queue);
    StderrCapture err;
    EXPECT_EQ(TableScore(c.rows, c.stale, numbered, *c.gallery), c.score) << c.what;
  }
  bozorth::BozorthSetQueueSizeForTest(0);
}

// A pair table is not scored at all when either print holds fewer than ten
// minutiae, however well its rows grow.
TEST(BozorthWebs, TablesOfPrintsWithFewerThanTenMinutiaeScoreZero) {
  const xyt_record numbered = InOrder(NumberedPoints());
  const std::vector<PairRow> three = {{0, 1, 2, 1, 2}, {0, 2, 3, 2, 3}, {0, 3, 4, 3, 4}};
  const struct {
    int probe_count, gallery_count, score;
  } cases[] = {{10, 10, 3}, {9, 10, 0}, {10, 9, 0}, {9, 9, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.probe_count) + " / " + std::to_string(c.gallery_count));
    xyt_record probe = numbered, gallery = numbered;
    ASSERT_GE(numbered.count, 10);
    probe.count = c.probe_count;
    gallery.count = c.gallery_count;
    StderrCapture err;
    EXPECT_EQ(TableScore(three, {}, probe, gallery), c.score);
  }
}

// The cluster slots keep the minutia lists of an earlier comparison past
// their counts; a shorter list is compared with a later cluster's list only
// up to its own count.
TEST(BozorthWebs, StaleClusterListsAreNotRead) {
  const xyt_record numbered = InOrder(NumberedPoints());
  auto score = [&numbered](const std::vector<PairRow> &rows) {
    return TableScore(rows, {}, numbered, numbered);
  };
  // Cluster 0 lists probe 1 and 4, cluster 1 probe 4 and 9.
  const std::vector<PairRow> earlier = {{0, 1, 4, 1, 4},  {0, 1, 20, 1, 20}, {0, 4, 21, 4, 21},
                                        {0, 4, 9, 6, 9},  {0, 9, 22, 9, 22}, {0, 9, 23, 9, 23}};
  ASSERT_EQ(score(earlier), 3);
  // Cluster 0 lists probe 1 alone, cluster 1 probe 4.
  EXPECT_EQ(score({{0, 1, 20, 1, 20}, {0, 1, 21, 1, 21}, {0, 1, 22, 1, 22},
                   {0, 4, 23, 4, 23}, {0, 4, 24, 4, 24}, {0, 4, 25, 4, 25}}),
            6);
  ASSERT_EQ(score(earlier), 3);
  // Cluster 0 lists probe 1 and 9, cluster 1 probe 4 alone.
  EXPECT_EQ(score({{0, 1, 9, 1, 9}, {0, 1, 20, 1, 20}, {0, 9, 21, 9, 21},
                   {0, 4, 22, 4, 22}, {0, 4, 23, 4, 23}, {0, 4, 24, 4, 24}}),
            6);
}

// `small` webs of three pairs, one cluster each, then a clique of five
// probe and gallery minutiae (181..185): a web of ten pairs. Web i lines up
// probe triple 3 (i / 40) + 1.. with gallery triple 3 (i % 40) + 1.., so the
// seeds meet the webs in that order; the last small web's seed also offers
// gallery 199 to its second probe minutia, a conflict whose other setting
// grows a web of two pairs (no cluster). Every probe minutia sits on one
// point and the gallery's spread along a line, so no two clusters are
// compatible: the score is the largest cluster counted.
std::vector<PairRow> SmallWebsThenALargeOne(int small) {
  std::vector<PairRow> rows;
  for (int i = 0; i < small; i++) {
    const int a = 3 * (i / 40) + 1, g = 3 * (i % 40) + 1;
    rows.push_back({0, a, a + 1, g, g + 1});
    if (i == small - 1) rows.push_back({0, a, a + 1, g, 199});
    rows.push_back({0, a, a + 2, g, g + 2});
    rows.push_back({0, a + 1, a + 2, g + 1, g + 2});
  }
  for (int p = 181; p <= 185; p++)
    for (int q = p + 1; q <= 185; q++) rows.push_back({0, p, q, p, q});
  return rows;
}

// A comparison keeps 2000 clusters: once it has them no seed is explored
// further, and no further setting of the seed that made the last one.
TEST(BozorthWebs, AComparisonStopsAtTwoThousandClusters) {
  const xyt_record probe = InOrder(std::vector<XytPoint>(190, {100, 100, 0}));
  std::vector<XytPoint> line;
  for (int j = 1; j <= 200; j++) line.push_back({10 * j, 50, 0});
  const xyt_record gallery = InOrder(line);
  struct Case {
    int small;
    int score;  // the clique's 10 while its cluster is kept, else 3
    int webs;   // the small webs, the conflict's other setting, the clique
  };
  for (const Case &c : {Case{1999, 10, 2001}, Case{2000, 3, 2000}}) {
    SCOPED_TRACE(c.small);
    EXPECT_EQ(TableScore(SmallWebsThenALargeOne(c.small), {}, probe, gallery), c.score);
    EXPECT_EQ(bozorth::BozorthWebsGrownForTest(), c.webs);
  }
}

TEST(BozorthRotation, MeanWrapsAcrossHalfATurn) {
  struct Case {
    std::vector<int32_t> rotations;
    int mean;
  };
  const Case cases[] = {
      {{1, 2, 3}, 2},          {{10, -10}, 0},          {{179, -179}, 180},
      {{170, -170, 180}, 180}, {{-179, -178}, -179},    {{-170, 175}, -178},
      {{0, 0, 1}, 0},          {{-1, -2}, -2},          {{90}, 90},
      {{}, 0},
      // A rotation of 0 counts with the positive ones.
      {{0, 179, -179}, 120},
      // Means exactly half a turn apart still average plainly.
      {{90, -90}, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(bozorth::MeanRotation(c.rotations.data(), static_cast<int>(c.rotations.size())),
              c.mean)
        << testing::PrintToString(c.rotations);
  }
}

TEST(BozorthRotation, ToleranceIsElevenDegreesCircularly) {
  struct Case {
    int a, b;
    bool within;
  };
  const Case cases[] = {{0, 11, true},     {0, 12, false},   {0, -11, true},
                        {-179, 180, true}, {175, -175, true}, {170, -179, true},
                        {168, -180, false}, {0, 348, false},  {-90, 90, false}};
  for (const Case &c : cases) {
    EXPECT_EQ(bozorth::WithinTolerance(c.a, c.b), c.within) << c.a << " " << c.b;
    EXPECT_EQ(bozorth::WithinTolerance(c.b, c.a), c.within) << c.b << " " << c.a;
  }
}

// The exploration order of conflict alternatives: the last group turns
// fastest, every combination once, and the odometer ends back at zero.
TEST(BozorthOdometer, VisitsEveryCombinationLastGroupFastest) {
  const int counts[3] = {2, 3, 2};
  int counters[3] = {0, 0, 0};
  std::vector<std::vector<int>> seen;
  while (bozorth::AdvanceOdometer(3, counts, counters))
    seen.push_back({counters[0], counters[1], counters[2]});
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[0], (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(seen[1], (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(seen[5], (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(seen.back(), (std::vector<int>{1, 2, 1}));
  for (size_t i = 1; i < seen.size(); i++) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_EQ(counters[0] + counters[1] + counters[2], 0);
  int none[1] = {0};
  EXPECT_FALSE(bozorth::AdvanceOdometer(0, counts, none));
}

// Clusters with sizes and "later clusters compatible with me" lists.
struct Graph {
  std::vector<int> size, potential, count;
  std::vector<int16_t> compat;
  int stride;
  explicit Graph(int n) : size(n, 3), potential(n), count(n), compat(size_t(n) * n), stride(n) {}
  void Link(int a, int b) { compat[size_t(a) * stride + count[a]++] = int16_t(b); }
  bool Linked(int a, int b) const {
    for (int i = 0; i < count[a]; i++)
      if (compat[size_t(a) * stride + i] == b) return true;
    return false;
  }
  int Best() {
    for (size_t c = 0; c < size.size(); c++) {
      potential[c] = size[c];
      for (int i = 0; i < count[c]; i++) potential[c] += size[compat[c * stride + i]];
    }
    const bozorth::ClusterGraph g{static_cast<int>(size.size()), size.data(), potential.data(),
                                  count.data(), compat.data(), stride};
    return bozorth::BestCompatibleTotal(g);
  }
};

TEST(BozorthSearch, FindsTheHeaviestMutuallyCompatibleSet) {
  for (uint64_t seed = 1; seed <= 40; seed++) {
    fingers::Rng rng(seed);
    const int n = 4 + static_cast<int>(rng.Below(9));
    Graph g(n);
    for (int i = 0; i < n; i++) g.size[i] = 3 + static_cast<int>(rng.Below(30));
    for (int a = 0; a < n; a++)
      for (int b = a + 1; b < n; b++)
        if (rng.Chance(0.5)) g.Link(a, b);
    int brute = 0;
    for (uint32_t set = 1; set < (1u << n); set++) {
      bool clique = true;
      int total = 0;
      for (int a = 0; a < n && clique; a++) {
        if (!(set >> a & 1)) continue;
        total += g.size[a];
        for (int b = a + 1; b < n && clique; b++)
          if ((set >> b & 1) && !g.Linked(a, b)) clique = false;
      }
      if (clique) brute = std::max(brute, total);
    }
    EXPECT_EQ(g.Best(), brute) << seed;
  }
}

TEST(BozorthSearch, EntriesPastACompatibilityListAreNotRead) {
  // 0 goes with 1, 2 and 3, 1 with 2: the best sets are {0, 3} (60) and
  // {0, 1, 2} (30). Row 1 holds a stale 3 right after its one entry.
  Graph g(4);
  g.size = {10, 10, 10, 50};
  for (int b : {1, 2, 3}) g.Link(0, b);
  g.Link(1, 2);
  g.compat[size_t(1) * g.stride + g.count[1]] = 3;
  EXPECT_EQ(g.Best(), 60);
}

TEST(BozorthSearch, LongCompatibilityListIsCutNotOverrun) {
  Graph g(1501);
  g.size[0] = 50;
  for (int b = 1; b <= 1500; b++) g.Link(0, b);
  g.size[1500] = 100;  // beyond the 999 candidates a level keeps
  EXPECT_EQ(g.Best(), 100);
  g.size[999] = 100;  // the last candidate kept
  EXPECT_EQ(g.Best(), 150);
}

// The search goes at most 201 levels deep (one per minutia a record holds,
// and one more): of clusters all compatible with each other it adds up 201
// at most.
TEST(BozorthSearch, AddsUpAtMost201MutuallyCompatibleClusters) {
  const struct {
    int clusters, best;
  } cases[] = {{200, 600}, {201, 603}, {202, 603}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.clusters);
    Graph g(c.clusters);
    for (int a = 0; a < c.clusters; a++)
      for (int b = a + 1; b < c.clusters; b++) g.Link(a, b);
    EXPECT_EQ(g.Best(), c.best);
  }
}

}  // namespace
