// The rule-table rows fitted by tests/tools/zq_fit_rule_tables (on the
// synthetic corpus rules_train; see src/features/rule_rows), pinned by the
// answers their look-ups give: each fitted row holds the vector at its
// corner (every column at the row's bound), and no row of its table holds
// a vector one step outside that corner on any one column. Checked row
// against row in the row files: no fitted row's corner lies inside another
// row, and no other row reaches one step past it. So a fitted bound moved
// by one either way, or a fitted row dropped, changes an answer here. The
// given first and last rows are held by the layout tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "src/features/ZqClassifier.h"
#include "src/features/ZqFarRuleTable.h"

namespace {

// Classifier columns: ransacNum, diffBlobSize, recurPct, overlapPct,
// uniformPct, matchScore; the feature-vector element each reads, and the
// way out of a row: up past an upper bound, down past diffBlobSize's lower
// bound.
constexpr int kElement[6] = {15, 10, 11, 12, 13, 17};
constexpr int kOutward[6] = {+1, -1, +1, +1, +1, +1};

using Corner = std::array<int32_t, 6>;

struct FittedTable {
  int table;
  std::vector<Corner> corners;  // the fitted rows, between the given ones
};

// Whether table k's look-up holds the classifier columns cols.
bool FarHolds(int k, const Corner &cols) {
  std::vector<int32_t> vec(57, 0);
  for (int c = 0; c < 6; ++c) vec[kElement[c]] = cols[c];
  const ST_FarRuleTable t = ZqFarRuleTableGet(k);
  int32_t out = 0;
  ZqCheckFAR(t.nR, t.nC, t.puchdata, t.nIndex, t.nSig, vec.data(), 9, &out);
  return out == 9;
}

TEST(FittedFarRows, EachRowHoldsItsCornerAndNothingOneStepOutside) {
  // Tables 5 and 7 hold their given rows only.
  const FittedTable tables[] = {
      {1, {{10, 50, 51, 20, 85, 18}, {11, 350, 47, 71, 63, 18}}},
      {2, {{11, 350, 50, 71, 64, 19}}},
      {3, {{10, 132, 50, 79, 62, 28}}},
      {4, {{10, 50, 44, 20, 84, 26}, {11, 350, 40, 71, 63, 26}}},
      {6, {{9, 50, 55, 20, 86, 18}, {10, 416, 49, 78, 63, 18}}},
      {8, {{9, 50, 56, 20, 86, 18}, {10, 350, 51, 71, 63, 18}}},
  };
  for (const FittedTable &t : tables) {
    for (size_t r = 0; r < t.corners.size(); ++r) {
      SCOPED_TRACE(testing::Message() << "table " << t.table << " fitted row " << r + 1);
      EXPECT_TRUE(FarHolds(t.table, t.corners[r]));
      for (int c = 0; c < 6; ++c) {
        Corner out = t.corners[r];
        out[c] += kOutward[c];
        EXPECT_FALSE(FarHolds(t.table, out)) << "one step out on column " << c;
      }
    }
  }
}

TEST(FittedRescueRows, EachRowHoldsItsCornerAndNothingOneStepBelow) {
  // A rescue list holds a vector at or above every column of a row: one
  // step below a corner on any column leaves every row.
  struct FittedList {
    uint8_t list;
    std::vector<std::array<int16_t, 6>> corners;
  };
  const FittedList lists[] = {
      {0,
       {{5, 2418, 361, 86, 3, 4},   {5, 2507, 353, 82, 3, 8},   {5, 2507, 398, 83, 7, 6},
        {5, 2507, 180, 83, 0, 7},   {5, 2507, 168, 84, 0, 17},  {5, 2507, 162, 84, 1, 4},
        {7, 2416, 207, 83, 8, 17},  {7, 2507, 349, 83, 4, 5},   {7, 2507, 720, 83, 5, 4},
        {7, 2507, 503, 82, 2, 5},   {7, 2507, 309, 83, 3, 6},   {7, 2507, 720, 82, 0, 17},
        {7, 2507, 317, 82, 5, 17},  {7, 2507, 343, 82, 3, 11}}},
      {1,
       {{6, 3874, 570, 77, 7, 25},  {6, 3874, 570, 78, 7, 24},  {7, 2665, 368, 78, 12, 28},
        {7, 3637, 560, 77, 8, 14},  {7, 3874, 307, 77, 8, 4},   {7, 3017, 300, 78, 6, 18},
        {7, 3874, 344, 77, 7, 19},  {7, 3874, 383, 77, 6, 12}}},
  };
  for (const FittedList &l : lists) {
    for (size_t r = 0; r < l.corners.size(); ++r) {
      SCOPED_TRACE(testing::Message() << "list " << int{l.list} << " fitted row " << r + 1);
      EXPECT_EQ(ZqCheckFrList(l.corners[r].data(), l.list), 1);
      for (int c = 0; c < 6; ++c) {
        std::array<int16_t, 6> below = l.corners[r];
        --below[c];
        EXPECT_EQ(ZqCheckFrList(below.data(), l.list), 0) << "one step below on column " << c;
      }
    }
  }
}

}  // namespace
