// Exchange sorts, index sorts, local extremes and the small list routines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "minutiae/lfs_seq.h"
#include "minutiae/lfs_sort.h"

namespace {

using Ints = std::vector<int32_t>;

// Each pair of arrays is sorted together, so idx records where each key came from. Equal keys keep
// their first-seen order: the 1s at positions 1 and 4 come out as 1 then 4, and the 5s at 0 and 2
// come out as 0 then 2.
TEST(LfsSortTest, ExchangeSortsCarryIndicesAndKeepEqualKeysInOrder) {
  {
    Ints keys = {5, 1, 5, 0, 1};
    Ints idx = {0, 1, 2, 3, 4};
    exchange_sort_int_inc_idx(keys.data(), idx.data(), 5);
    EXPECT_EQ(keys, (Ints{0, 1, 1, 5, 5}));
    EXPECT_EQ(idx, (Ints{3, 1, 4, 0, 2}));
  }
  {
    std::vector<double> keys = {0.5, -1.0, 0.5, 2.0};
    Ints idx = {0, 1, 2, 3};
    exchange_sort_double_inc_idx(keys.data(), idx.data(), 4);
    EXPECT_EQ(keys, (std::vector<double>{-1.0, 0.5, 0.5, 2.0}));
    EXPECT_EQ(idx, (Ints{1, 0, 2, 3}));
  }
  {
    std::vector<double> keys = {0.5, -1.0, 0.5, 2.0};
    Ints idx = {0, 1, 2, 3};
    // Descending order still keeps equal keys in first-seen order, so the two 0.5 keys give 0 then
    // 2, not 2 then 0.
    exchange_sort_double_dec_idx(keys.data(), idx.data(), 4);
    EXPECT_EQ(keys, (std::vector<double>{2.0, 0.5, 0.5, -1.0}));
    EXPECT_EQ(idx, (Ints{3, 0, 2, 1}));
  }
  {
    Ints keys = {3, -2, 7, -2, 0};
    exchange_sort_int_inc(keys.data(), 5);
    EXPECT_EQ(keys, (Ints{-2, -2, 0, 3, 7}));
    Ints one = {4};
    exchange_sort_int_inc(one.data(), 1);
    // A null array with a count of 0 must be accepted without touching memory.
    exchange_sort_int_inc(nullptr, 0);
    EXPECT_EQ(one, Ints{4});
  }
}

TEST(LfsSortTest, SortIndicesHandsOutTheOrder) {
  Ints keys = {30, 10, 20, 10};
  int32_t *order = nullptr;
  ASSERT_EQ(sort_indices_int_inc(&order, keys.data(), 4), 0);
  EXPECT_EQ(Ints(order, order + 4), (Ints{1, 3, 2, 0}));
  EXPECT_EQ(keys, (Ints{10, 10, 20, 30}));
  std::free(order);

  std::vector<double> dkeys = {0.3, 0.1, 0.2};
  ASSERT_EQ(sort_indices_double_inc(&order, dkeys.data(), 3), 0);
  EXPECT_EQ(Ints(order, order + 3), (Ints{1, 2, 0}));
  std::free(order);
}

struct Extreme {
  int32_t value, kind, index;
  bool operator==(const Extreme &o) const {
    return value == o.value && kind == o.kind && index == o.index;
  }
};

void PrintTo(const Extreme &e, std::ostream *os) {
  *os << "{" << e.value << "," << e.kind << "," << e.index << "}";
}

// Each expected entry is a value, kind and index triple, read back from three parallel arrays. The
// last case shows the kinds -1 and 1 taking turns along the wave.
TEST(LfsSortTest, MinmaxsRecordsExtremesAtRunMidpoints) {
  const struct {
    Ints items;
    std::vector<Extreme> expected;
  } cases[] = {
      {{5, 4, 3, 4, 5}, {{4, -1, 1}}},               // the minimum at 3 is recorded one early
      {{5, 5, 5, 4}, {{5, 1, 1}}},                   // a flat start counts when long enough
      {{1, 2}, {}},
      {{1, 2, 1}, {{1, 1, 0}}},                      // single sample at 1 recorded at 0
      {{0, 1, 2, 3, 2, 1}, {{2, 1, 2}}},
      {{0, 1, 1, 1, 1, 0}, {{1, 1, 2}}},             // plateau from 1 to 4
      {{3, 3, 4}, {}},                               // a flat start of one step is no minimum
      {{3, 3, 3}, {}},
      {{0, 2, 0, 2, 0}, {{0, 1, 0}, {2, -1, 1}, {0, 1, 2}}},
  };
  for (const auto &c : cases) {
    int32_t *values, *kinds, *indices;
    // count starts at -1, so the loop below reads entries only after minmaxs has stored a count.
    int count = -1;
    ASSERT_EQ(minmaxs(&values, &kinds, &indices, &count, c.items.data(),
                      static_cast<int>(c.items.size())),
              0);
    std::vector<Extreme> got;
    for (int i = 0; i < count; ++i) got.push_back({values[i], kinds[i], indices[i]});
    EXPECT_EQ(got, c.expected) << testing::PrintToString(c.items);
    // All three result arrays are released with std::free after every case.
    std::free(values);
    std::free(kinds);
    std::free(indices);
  }
}

TEST(LfsSortTest, SmallListRoutines) {
  const Ints list = {4, -7, 9, 4, 0};
  EXPECT_EQ(largest_int(list.data(), 5), 9);
  EXPECT_EQ(smallest_int(list.data(), 5), -7);
  // The search returns the first match: 4 sits at both 0 and 3, and the result is 0.
  EXPECT_EQ(int_list_index(4, list.data(), 5), 0);
  EXPECT_EQ(int_list_index(0, list.data(), 5), 4);
  // A value that is not in the list gives -1.
  EXPECT_EQ(int_list_index(5, list.data(), 5), -1);

  const std::vector<double> sorted = {1.0, 2.0, 2.0, 5.0};
  EXPECT_EQ(insert_position(0.5, sorted.data(), 4), 0);
  EXPECT_EQ(insert_position(2.0, sorted.data(), 4), 3);  // after equal entries
  EXPECT_EQ(insert_position(9.0, sorted.data(), 4), 4);
  EXPECT_EQ(insert_position(1.0, sorted.data(), 0), 0);

  // remove_from_int_list on {1, 2, 3, 4} holding n entries: the first and
  // last index and one step beyond either; the whole array after the call.
  struct Removal {
    int index, n, code;
    Ints after;
  };
  // A valid removal moves every later entry one place left and leaves the last slot as it was. For
  // example, removing index 1 gives {1, 3, 4, 4}. An index below 0 or at or past n returns -370
  // and leaves the array untouched. The case {3, 3} is refused even though the array holds a
  // fourth entry.
  const Removal removals[] = {
      {0, 4, 0, {2, 3, 4, 4}},       {1, 4, 0, {1, 3, 4, 4}},      {3, 4, 0, {1, 2, 3, 4}},
      {-1, 4, -370, {1, 2, 3, 4}},   {4, 4, -370, {1, 2, 3, 4}},   {3, 3, -370, {1, 2, 3, 4}},
  };
  for (const Removal &c : removals) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " of " << c.n);
    Ints r = {1, 2, 3, 4};
    // stderr is captured around the call so that a success can be shown to print nothing, and a
    // refusal to print exactly one line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(remove_from_int_list(c.index, r.data(), c.n), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.code == 0 ? "" : "ERROR : remove_from_int_list : index out of range\n");
    EXPECT_EQ(r, c.after);
  }
}

}  // namespace
