// The rule-table look-ups and the shapes of the generated tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/features/ZqClassifier.h"
#include "src/features/ZqFarRuleTable.h"
#include "src/features/ZqRuleListData.h"

namespace {

// Feature vector of the rule tables: elements 0 .. 56.
std::vector<int32_t> VectorFor(const ST_FarRuleTable &t, int row) {
  // Builds a vector holding the row's value at each column's element and 0 elsewhere. The row then
  // meets each of its own bounds with equality, whichever the sign.
  std::vector<int32_t> vec(57, 0);
  // The table is row-major with nC values per row, and nIndex maps each column to its element of
  // the 57.
  for (int c = 0; c < t.nC; ++c) vec[t.nIndex[c]] = t.puchdata[row * t.nC + c];
  return vec;
}

// -99 marks no match: on a match the tests expect 7, the value passed in, and otherwise out left
// untouched.
int32_t RunFar(const ST_FarRuleTable &t, const std::vector<int32_t> &vec) {
  int32_t out = -99;
  ZqCheckFAR(t.nR, t.nC, t.puchdata, t.nIndex, t.nSig, vec.data(), 7, &out);
  return out;
}

// With the row's own values every bound holds with equality, so equality must count as a match for
// both kinds of column.
TEST(CheckFAR, EqualVectorMatchesAndSignMinusOneColumnIsALowerBound) {
  const ST_FarRuleTable t1 = ZqFarRuleTableGet(1);
  std::vector<int32_t> vec = VectorFor(t1, 0);
  EXPECT_EQ(RunFar(t1, vec), 7);
  vec[10] = -1;  // row 0 needs at least 0 in element 10; row 1 needs 1047
  EXPECT_EQ(RunFar(t1, vec), -99);
  vec[10] = 5000;  // above both lower bounds
  EXPECT_EQ(RunFar(t1, vec), 7);
}

// Sign 1 makes a column an upper bound on its element and sign -1 a lower bound. The INT32_MIN and
// INT32_MAX cases expect the bounds to be compared as plain values, right even at the extremes
// where a difference would overflow.
TEST(CheckFAR, EachColumnBoundOnASmallTable) {
  // One row; columns test elements 2 (<= 10), 0 (>= 20) and 5 (<= 30).
  const int32_t data[] = {10, 20, 30};
  const int32_t index[] = {2, 0, 5};
  const int32_t sig[] = {1, -1, 1};
  struct Case {
    int32_t e0, e2, e5;
    bool match;
  };
  const Case cases[] = {
      {20, 10, 30, true},   {21, -50, -50, true}, {19, 10, 30, false},
      {20, 11, 30, false},  {20, 10, 31, false},  {INT32_MIN, 10, 30, false},
      {INT32_MAX, INT32_MIN, INT32_MIN, true},    {20, INT32_MAX, 30, false},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> vec(6, 0);
    vec[0] = c.e0;
    vec[2] = c.e2;
    vec[5] = c.e5;
    int32_t out = 0;
    // The 3 is the value written on a match, so out staying 0 means no row matched.
    ZqCheckFAR(1, 3, data, index, sig, vec.data(), 3, &out);
    EXPECT_EQ(out, c.match ? 3 : 0) << c.e0 << " " << c.e2 << " " << c.e5;
  }
}

// Each call breaks one argument: zero or negative rows, zero columns, or one null pointer. None
// may write to out.
TEST(CheckFAR, EmptyShapesAndNullPointersWriteNothing) {
  const ST_FarRuleTable t = ZqFarRuleTableGet(2);
  const std::vector<int32_t> vec = VectorFor(t, 0);
  int32_t out = 5;
  ZqCheckFAR(0, t.nC, t.puchdata, t.nIndex, t.nSig, vec.data(), 1, &out);
  ZqCheckFAR(-3, t.nC, t.puchdata, t.nIndex, t.nSig, vec.data(), 1, &out);
  ZqCheckFAR(t.nR, 0, t.puchdata, t.nIndex, t.nSig, vec.data(), 1, &out);
  ZqCheckFAR(t.nR, t.nC, nullptr, t.nIndex, t.nSig, vec.data(), 1, &out);
  ZqCheckFAR(t.nR, t.nC, t.puchdata, nullptr, t.nSig, vec.data(), 1, &out);
  ZqCheckFAR(t.nR, t.nC, t.puchdata, t.nIndex, nullptr, vec.data(), 1, &out);
  ZqCheckFAR(t.nR, t.nC, t.puchdata, t.nIndex, t.nSig, nullptr, 1, &out);
  ZqCheckFAR(t.nR, t.nC, t.puchdata, t.nIndex, t.nSig, vec.data(), 1, nullptr);
  EXPECT_EQ(out, 5);
  // Only numbers 1 to 8 name tables, so 0 and 9 give an empty table.
  EXPECT_EQ(ZqFarRuleTableGet(0).nR, 0);
  EXPECT_EQ(ZqFarRuleTableGet(9).nC, 0);
}

// Pins the column map, the signs, and the first and last rows of all eight tables. Seven share one
// column layout with element 10 as the only lower bound; table 7 reads elements 50 to 56, all as
// upper bounds.
TEST(RuleTables, LayoutAndKnownRows) {
  struct Expect {
    std::vector<int32_t> index, sig, first, last;
  };
  const std::vector<int32_t> ci = {15, 10, 11, 12, 13, 17}, cs = {1, -1, 1, 1, 1, 1};
  const Expect want[8] = {
      {ci, cs, {6, 0, 26, 24, 88, 13}, {14, 1047, 19, 72, 61, 8}},
      {ci, cs, {6, 0, 30, 33, 88, 14}, {14, 1047, 19, 72, 61, 8}},
      {ci, cs, {5, 0, 31, 62, 89, 19}, {13, 149, 41, 51, 66, 8}},
      {ci, cs, {6, 0, 13, 34, 90, 12}, {14, 575, 18, 80, 71, 11}},
      {ci, cs, {6, 9, 26, 37, 87, 12}, {20, 0, 0, 72, 83, 20}},
      {ci, cs, {6, 0, 26, 32, 90, 8}, {12, 501, 27, 55, 63, 7}},
      {{50, 51, 52, 53, 54, 55, 56}, {1, 1, 1, 1, 1, 1, 1}, {6, 6, 20, 53, 211, 198, 5},
       {14, 20, 42, 16, 200, 185, 4}},
      {ci, cs, {6, 0, 20, 33, 90, 12}, {13, 867, 18, 89, 65, 8}},
  };
  for (int k = 1; k <= 8; ++k) {
    const ST_FarRuleTable t = ZqFarRuleTableGet(k);
    const Expect &w = want[k - 1];
    ASSERT_EQ(t.nC, static_cast<int32_t>(w.index.size())) << k;
    ASSERT_GE(t.nR, 2) << k;
    EXPECT_EQ(std::vector<int32_t>(t.nIndex, t.nIndex + t.nC), w.index) << k;
    EXPECT_EQ(std::vector<int32_t>(t.nSig, t.nSig + t.nC), w.sig) << k;
    EXPECT_EQ(std::vector<int32_t>(t.puchdata, t.puchdata + t.nC), w.first) << k;
    const int32_t *last = t.puchdata + (t.nR - 1) * t.nC;
    EXPECT_EQ(std::vector<int32_t>(last, last + t.nC), w.last) << k;
    // The first column never decreases from one row to the next.
    for (int r = 1; r < t.nR; ++r) {
      EXPECT_LE(t.puchdata[(r - 1) * t.nC], t.puchdata[r * t.nC]) << k << " row " << r;
    }
  }
  // The named constants are the same tables.
  EXPECT_EQ(ZqFarRuleTableGet(7).puchdata, puchdata7);
  // The getter hands back the named arrays and counts themselves, so the pointers and row counts
  // compare equal.
  EXPECT_EQ(ZqFarRuleTableGet(8).nR, nR8);
}

// Every value of every table must lie within its column's range, and each table stays under its
// row ceiling.
TEST(RuleTables, FittedRowsStayWithinTheRowCountsAndColumnRanges) {
  struct Shape {
    int32_t max_rows;
    std::vector<int32_t> lo, hi;
  };
  const Shape shapes[8] = {
      {380, {6, 0, 9, 6, 51, 0}, {14, 1932, 75, 97, 92, 32}},
      {523, {6, 0, 9, 7, 51, 0}, {14, 1932, 82, 97, 94, 34}},
      {245, {5, 0, 25, 15, 61, 7}, {13, 263, 75, 98, 89, 49}},
      {363, {6, 0, 10, 13, 62, 8}, {14, 855, 61, 98, 90, 45}},
      {174, {6, 0, 0, 15, 72, 8}, {20, 587, 53, 98, 89, 50}},
      {409, {6, 0, 11, 13, 63, 7}, {12, 832, 83, 95, 93, 30}},
      {196, {6, 6, 2, 0, 175, 161, 0}, {14, 20, 86, 99, 215, 203, 10}},
      {361, {6, 0, 8, 8, 61, 7}, {13, 867, 84, 97, 94, 29}},
  };
  for (int k = 1; k <= 8; ++k) {
    const ST_FarRuleTable t = ZqFarRuleTableGet(k);
    const Shape &s = shapes[k - 1];
    ASSERT_EQ(t.nC, static_cast<int32_t>(s.lo.size())) << k;
    EXPECT_LE(t.nR, s.max_rows) << k;
    for (int r = 0; r < t.nR; ++r) {
      for (int c = 0; c < t.nC; ++c) {
        const int32_t v = t.puchdata[r * t.nC + c];
        EXPECT_TRUE(v >= s.lo[c] && v <= s.hi[c]) << "table " << k << " row " << r << " column " << c << ": " << v;
      }
    }
  }
}

// Same check for the five int16 lists, which also pin their first row and, where given, their
// last.
TEST(RuleLists, FittedRowsStayWithinTheRowCountsAndColumnRangesAndKeepTheGivenRows) {
  using namespace zq_rules;
  struct Shape {
    const char *name;
    const int16_t (*rows)[kListColumns];
    int32_t count, max_rows;
    std::vector<int16_t> lo, hi, first, last;  // last empty: none given
  };
  const Shape shapes[] = {
      {"false-reject 0", gFrList0_6dims, gFrList0Rows, 48, {5, 1088, 104, 82, 0, 3}, {12, 3925, 1335, 92, 25, 30},
       {5, 2699, 158, 88, 25, 4}, {12, 2537, 1335, 87, 4, 3}},
      {"false-reject 1", gFrList1_6dims, gFrList1Rows, 157, {5, 1019, 100, 77, 6, 0}, {9, 6728, 1039, 93, 37, 77},
       {5, 2049, 279, 79, 8, 28}, {9, 2028, 498, 81, 6, 12}},
      {"false-accept 1", gMode4DO4851_WarpMatch_Fa_6dims, gMode4DO4851_WarpMatch_FaRows, 109,
       {6, 5, 67, 18, 1, 0}, {12, 38, 91, 91, 53, 8}, {6, 22, 86, 66, 9, 1}, {}},
      {"false-accept 2", gMode5FW4853_WarpMatch_Fa_6dims, gMode5FW4853_WarpMatch_FaRows, 69,
       {7, 9, 63, 17, 0, 0}, {11, 47, 91, 83, 38, 7}, {7, 9, 91, 19, 6, 0}, {}},
      {"false-accept 3", gMode5FW4855_WarpMatch_Fa_6dims, gMode5FW4855_WarpMatch_FaRows, 110,
       {7, 12, 58, 22, 0, 0}, {12, 48, 91, 84, 31, 13}, {7, 20, 89, 39, 1, 2}, {}},
  };
  for (const Shape &s : shapes) {
    SCOPED_TRACE(s.name);
    ASSERT_GE(s.count, 1);
    EXPECT_LE(s.count, s.max_rows);
    EXPECT_EQ(std::vector<int16_t>(s.rows[0], s.rows[0] + kListColumns), s.first);
    if (!s.last.empty()) {
      EXPECT_EQ(std::vector<int16_t>(s.rows[s.count - 1], s.rows[s.count - 1] + kListColumns), s.last);
    }
    for (int r = 0; r < s.count; ++r) {
      for (int c = 0; c < kListColumns; ++c) {
        EXPECT_TRUE(s.rows[r][c] >= s.lo[c] && s.rows[r][c] <= s.hi[c])
            << "row " << r << " column " << c << ": " << s.rows[r][c];
      }
    }
  }
}

// A false-reject vector is taken when some row is at or below it in every column. Lowering any one
// column of row 0 by one must fail, so no other row of list 0 lies under that vector.
TEST(FrList, VectorAtOrAboveEveryColumnOfARow) {
  // List 0 row 0 is {5, 2699, 158, 88, 25, 4}.
  const int16_t row0[6] = {5, 2699, 158, 88, 25, 4};
  EXPECT_EQ(ZqCheckFrList(row0, 0), 1);
  for (int c = 0; c < 6; ++c) {
    int16_t vec[6];
    std::copy(row0, row0 + 6, vec);
    vec[c] = static_cast<int16_t>(vec[c] - 1);
    EXPECT_EQ(ZqCheckFrList(vec, 0), 0) << "column " << c;
  }
  // List 1 last row {9, 2028, 498, 81, 6, 12}: dominated by a larger vector.
  const int16_t big[6] = {9, 3000, 600, 81, 6, 20};
  EXPECT_EQ(ZqCheckFrList(big, 1), 1);
  // Column 3 of big is 81, below the 82 that every list 0 row needs.
  EXPECT_EQ(ZqCheckFrList(big, 0), 0);  // every list 0 row needs a similarity of 82 or more
  const int16_t top[6] = {INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX};
  // Only 0 and 1 are false-reject lists; any other type refuses even the largest vector.
  EXPECT_EQ(ZqCheckFrList(top, 2), 0);
  EXPECT_EQ(ZqCheckFrList(top, 255), 0);
  EXPECT_EQ(ZqCheckFrList(nullptr, 0), 0);
}

// Every row must match its own list, which holds only if each list is searched up to its own row
// count.
TEST(FrList, EachListIsReadToItsOwnLastRow) {
  // List 0 holds more rows than list 1: its own count reaches the last ones.
  using namespace zq_rules;
  ASSERT_GT(gFrList0Rows, gFrList1Rows);
  for (int32_t r = 0; r < gFrList0Rows; ++r)
    EXPECT_EQ(ZqCheckFrList(gFrList0_6dims[r], 0), 1) << "list 0 row " << r;
  for (int32_t r = 0; r < gFrList1Rows; ++r)
    EXPECT_EQ(ZqCheckFrList(gFrList1_6dims[r], 1), 1) << "list 1 row " << r;
  // Row 15 of list 0 dominates none of rows 0 .. 9.
  int dominated = 0;
  for (int32_t r = 0; r < gFrList1Rows; ++r) {
    bool above = true;
    for (int c = 0; c < kListColumns; ++c) above = above && gFrList0_6dims[15][c] >= gFrList0_6dims[r][c];
    dominated += above ? 1 : 0;
  }
  EXPECT_EQ(dominated, 0);
}

// The rescue offers list 1 only vectors with a similarity above 76, more
// than 5 bin features, more than 999 compared pixels and a hull area above
// 99. A vector at any of those edges is refused even with every other column
// at its largest, since no row of the list needs that little; at the
// column's smallest row value it is taken. So the gate's edges decide no
// score.
TEST(FrList, NoListOneRowReachesTheRescueGate) {
  struct Case {
    int column;
    int16_t gate_edge, smallest_row_value;
  } cases[] = {{3, 76, 77}, {4, 5, 6}, {1, 999, 2028}, {2, 99, 279}};
  // For each gated column, with every other column at INT16_MAX, the gate edge and one below the
  // smallest row value must miss. The smallest row value itself must hit: in column 1, 999 and
  // 2027 miss and 2028 hits.
  for (const Case &c : cases) {
    int16_t vec[6] = {INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX};
    vec[c.column] = c.gate_edge;
    EXPECT_EQ(ZqCheckFrList(vec, 1), 0) << "column " << c.column;
    vec[c.column] = static_cast<int16_t>(c.smallest_row_value - 1);
    EXPECT_EQ(ZqCheckFrList(vec, 1), 0) << "column " << c.column;
    vec[c.column] = c.smallest_row_value;
    EXPECT_EQ(ZqCheckFrList(vec, 1), 1) << "column " << c.column;
  }
}

// A false-accept vector is taken when it is at or below a row in every column, so all zeros
// passes. Types 2 and 3 let columns 1 and 3 go one above the row value; type 1 gives no such
// slack, and column 5 of type 3 gets none either.
TEST(FaList, OffsetsPerTypeAndUnknownTypes) {
  struct Case {
    int type;
    int16_t vec[6];
    int32_t want;
  };
  const Case cases[] = {
      {1, {6, 22, 86, 66, 9, 1}, 1},
      {1, {6, 23, 86, 66, 9, 1}, 0},  // no offset on type 1
      {1, {0, 0, 0, 0, 0, 0}, 1},
      {2, {7, 9, 91, 19, 6, 0}, 1},
      {2, {7, 10, 91, 19, 6, 0}, 1},  // column 1 gets one more
      {2, {7, 10, 91, 20, 6, 0}, 1},  // and column 3
      {2, {7, 11, 91, 19, 6, 0}, 0},
      {2, {8, 9, 91, 19, 6, 0}, 0},   // column 0 has none
      {3, {7, 21, 89, 40, 1, 2}, 1},
      {3, {7, 20, 89, 39, 1, 3}, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ZqCheckFaList(c.vec, c.type), c.want) << "type " << c.type << " v1 " << c.vec[1];
  }
  const int16_t low[6] = {INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN};
  // Types outside 1 to 3 have no list and refuse even the smallest vector.
  for (int type : {0, 4, -1}) EXPECT_EQ(ZqCheckFaList(low, type), 0) << type;
  EXPECT_EQ(ZqCheckFaList(nullptr, 1), 0);
}

// In every list the first column never decreases from one row to the next.
TEST(RuleLists, SortedByFirstColumn) {
  using namespace zq_rules;
  struct List {
    const int16_t (*rows)[kListColumns];
    int32_t count;
  };
  const List lists[] = {{gFrList0_6dims, gFrList0Rows},
                        {gFrList1_6dims, gFrList1Rows},
                        {gMode4DO4851_WarpMatch_Fa_6dims, gMode4DO4851_WarpMatch_FaRows},
                        {gMode5FW4853_WarpMatch_Fa_6dims, gMode5FW4853_WarpMatch_FaRows},
                        {gMode5FW4855_WarpMatch_Fa_6dims, gMode5FW4855_WarpMatch_FaRows}};
  for (const List &l : lists) {
    ASSERT_GE(l.count, 1);
    for (int r = 1; r < l.count; ++r) EXPECT_LE(l.rows[r - 1][0], l.rows[r][0]);
  }
}

}  // namespace
