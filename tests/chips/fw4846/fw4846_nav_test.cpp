// Navigation of the fw4846 driver: binarising frames against the image base,
// centroids, gesture directions on constructed tracks, and whole gestures
// through the event status on the fake chip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/bq_log.h"
#include "chips/chip_log.h"
#include "chips/fw4846/fake_fw4846.h"
#include "chips/fw4846/fw4846.h"
#include "chips/fw4846/fw4846_fdt.h"
#include "chips/fw4846/fw4846_nav.h"
#include "chips/fw4846/fw4846_spidrv.h"
#include "chips/fw4846/fw4846_state.h"
#include "chips/fw4846/fw4846_test_util.h"

namespace {

using fw4846_fake::Chip;
using fw4846_fake::Samples;
using fw4846_fake::VirtualClock;

constexpr int kW = 64;
constexpr uint16_t kBase = 1000;
constexpr uint16_t kReference = kBase + 4000;

// A navigation frame: a little noise (0..9 below the reference) everywhere
// and a finger (500 below) over nav rows [row0, row1] and columns [col0, col1].
Samples NavFrame(int row0, int row1, int col0, int col1) {
  Samples f(640);
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < kW; ++c) {
      int k = r * kW + c;
      bool finger = r >= row0 && r <= row1 && c >= col0 && c <= col1;
      f[k] = static_cast<uint16_t>(kReference - (finger ? 500 : (k * 7) % 10));
    }
  }
  return f;
}

class NavTest : public testing::Test {
 protected:
  void SetUp() override {
    g_base_log_level = 6;
    g_chip_log_level = 6;
    fw4846_cfg_init();
    fw4846_fake::FreshChip();
    std::fill(std::begin(g_fw4846.image_base), std::end(g_fw4846.image_base), kBase);
  }
  // Binarises `frame` against the image base.
  static int Binarize(const Samples &frame) {
    fw4846_nav_load_reference();
    std::copy(frame.begin(), frame.end(), g_fw4846.nav_frame);
    return fw4846_nav_binarize();
  }
  VirtualClock clock_;
};

TEST_F(NavTest, ReferenceIsTheBaseOfTheNavigationRowsPlus4000) {
  for (int i = 0; i < 64 * 80; ++i) g_fw4846.image_base[i] = static_cast<uint16_t>(i / kW);
  fw4846_nav_load_reference();
  const int rows[10] = {8, 9, 24, 25, 40, 41, 56, 57, 72, 73};
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(g_fw4846.nav_reference[r * kW + 5], rows[r] + 4000);
    EXPECT_EQ(fw4846_nav_image_row(r), rows[r]);
  }
}

// The navigation mode set-up on a chip whose SRAM reads all ones: bits
// 13..11 of 0x1808 become 1, and every third word from 0x00C2 to 0x00DD
// gets bits 5..3 = 1 and bits 2..0 = 0, its neighbours untouched; the SFR
// 0x9A is unlocked around it and locked again. A second call only locks.
TEST_F(NavTest, NavModeInitSetsItsWordsOnce) {
  for (int a = 0x00B0; a <= 0x00F0; ++a) Chip().sram[a] = 0xFFFF;
  Chip().sram[0x1808] = 0xFFFF;
  fw4846_nav_mode_init();
  EXPECT_EQ(Chip().sram[0x1808], 0xCFFF);  // 1100 1111 1111 1111
  for (int a = 0x00B0; a <= 0x00F0; ++a) {
    bool set = a >= 0xC2 && a <= 0xDD && (a - 0xC2) % 3 == 0;
    EXPECT_EQ(Chip().sram[a], set ? 0xFFC8 : 0xFFFF) << std::hex << a;  // 1100 1000
  }
  EXPECT_EQ(Chip().LastWrite(0x00DD), 0xFFC8) << "the last word of the range";
  ASSERT_FALSE(Chip().sfr_writes.empty());
  EXPECT_EQ(Chip().sfr_writes.front(), (std::pair<uint8_t, uint8_t>{0x9A, 0x5A}));
  EXPECT_EQ(Chip().sfr_writes.back(), (std::pair<uint8_t, uint8_t>{0x9A, 0}));

  Chip().ClearLog();
  fw4846_nav_mode_init();
  EXPECT_TRUE(Chip().sram_writes.empty());
  EXPECT_EQ(Chip().sfr_writes, (std::vector<std::pair<uint8_t, uint8_t>>{{0x9A, 0}}));
}

TEST_F(NavTest, BinarizeCountsTheFingerAndDropsIsolatedPixels) {
  struct Case {
    const char *name;
    Samples frame;
    int want;
  };
  Samples lone = NavFrame(-1, -1, 0, 0);
  lone[5 * kW + 20] = kReference - 500;  // one pixel alone
  Samples edge = NavFrame(-1, -1, 0, 0);
  edge[0 * kW + 20] = kReference - 500;  // alone, but on the border row
  Samples shield = NavFrame(2, 4, 0, 63);
  // Finger pixels at the given (row, column) places of a noise-only frame.
  auto pixels = [](std::initializer_list<std::pair<int, int>> at) {
    Samples f = NavFrame(-1, -1, 0, 0);
    for (auto [r, c] : at) f[r * kW + c] = kReference - 500;
    return f;
  };
  // On a clean frame: `first` values from row 0, column 1 on, a 3 x 10
  // finger `depth` deep, and the other samples at the reference. The floor
  // is the fifth running minimum when above the first + 19, else first + 20.
  auto clean = [](std::vector<int> first, int depth, int extra_k = -1, int extra = 0) {
    Samples f(640, kReference);
    for (size_t i = 0; i < first.size(); ++i) f[1 + i] = static_cast<uint16_t>(kReference - first[i]);
    for (int r = 2; r <= 4; ++r)
      for (int c = 20; c < 30; ++c) f[r * kW + c] = static_cast<uint16_t>(kReference - depth);
    if (extra_k >= 0) f[extra_k] = static_cast<uint16_t>(kReference - extra);
    return f;
  };
  const Case cases[] = {
      {"floor 20: 70 deep is not set", clean({0, 1, 2, 3, 4}, 70), 0},
      {"floor 20: 71 deep is", clean({0, 1, 2, 3, 4}, 71), 30},
      {"a fifth minimum of 19 still gives floor 20", clean({0, 1, 2, 3, 19}, 70), 0},
      // Repeated values stay in their minimum: the finger is the fifth.
      {"repeats keep their slot", clean({0, 0, 1, 1, 2, 2, 3, 3}, 100), 0},
      {"column 62 counts for the minima", clean({0, 1, 2, 3}, 100, 9 * kW + 62, 19), 30},
      {"column 1 counts for the minima", clean({0, 1, 2, 3}, 100, 9 * kW + 1, 19), 30},
      {"no finger", NavFrame(-1, -1, 0, 0), 0},
      {"a 3 x 10 patch", NavFrame(2, 4, 20, 29), 30},
      {"a lone pixel is noise", lone, 0},
      {"a lone pixel on the border stays", edge, 1},
      {"a lone pixel on the last row stays", pixels({{9, 20}}), 1},
      {"lone pixels in columns 1 and 62 are noise", pixels({{3, 1}, {6, 62}}), 0},
      {"a pair across is kept", pixels({{5, 20}, {5, 21}}), 2},
      {"a pair down is kept", pixels({{5, 20}, {6, 20}}), 2},
      {"shield columns never count", shield, 3 * 62},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Binarize(c.frame), c.want);
  }
}

TEST_F(NavTest, CentroidUsesImageRowsAsWeights) {
  struct Case {
    int row0, row1, col0, col1;
    int want_row, want_col;
  };
  const Case cases[] = {
      {0, 1, 10, 20, 8, 15},        // rows 8 and 9
      {4, 9, 1, 62, 56, 31},        // rows 40..73
      {0, 5, 30, 40, 24, 35},       // rows 8..41
      {-1, -1, 0, 0, 0, 0},         // nothing set
  };
  for (const Case &c : cases) {
    Binarize(NavFrame(c.row0, c.row1, c.col0, c.col1));
    int row = -1, col = -1;
    fw4846_nav_centroid(&row, &col);
    EXPECT_EQ(row, c.want_row) << c.row0 << ".." << c.row1;
    EXPECT_EQ(col, c.want_col) << c.col0 << ".." << c.col1;
  }
}

// A track: `moving` frames going linearly from (r0, c0) to (r1, c1) with
// rising touch counts, then `falling` frames staying there with falling ones.
int SetTrack(int r0, int c0, int r1, int c1, int moving, int falling) {
  fw4846_nav_point *t = g_fw4846.nav_track;
  for (int k = 0; k < moving; ++k) {
    t[k].row = r0 + (r1 - r0) * k / (moving - 1);
    t[k].col = c0 + (c1 - c0) * k / (moving - 1);
    t[k].count = 300 + 10 * k;
  }
  for (int k = 0; k < falling; ++k) t[moving + k] = {r1, c1, 250 - 40 * k};
  return moving + falling - 1;
}

TEST_F(NavTest, GestureDirections) {
  struct Case {
    const char *name;
    int r0, c0, r1, c1;
    int falling;
    int cover;
    int want;
  };
  const Case cases[] = {
      {"12 rows up, 6 falling frames: left", 40, 31, 28, 31, 6, 5, FW4846_NAV_LEFT},
      {"12 rows up, 4 falling frames: click", 40, 31, 28, 31, 4, 5, FW4846_NAV_CLICK},
      {"10 rows up is too short for left", 40, 31, 30, 31, 6, 5, FW4846_NAV_CLICK},
      {"12 rows down: right", 28, 31, 40, 31, 1, 5, FW4846_NAV_RIGHT},
      {"16 columns down in index: up", 40, 31, 40, 15, 1, 5, FW4846_NAV_UP},
      {"16 columns up in index: down", 40, 15, 40, 31, 1, 5, FW4846_NAV_DOWN},
      {"no movement: click", 40, 31, 42, 33, 6, 5, FW4846_NAV_CLICK},
      {"nothing covered: click", 40, 31, 28, 31, 6, 0, FW4846_NAV_CLICK},
      {"steep up with a sideways drift: left", 60, 20, 30, 30, 6, 5, FW4846_NAV_LEFT},
      {"up with a strong sideways drift: down", 60, 5, 30, 30, 6, 5, FW4846_NAV_DOWN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int last = SetTrack(c.r0, c.c0, c.r1, c.c1, 10, c.falling);
    EXPECT_EQ(fw4846_GestureDirection(last, 9, c.cover), c.want);
  }
}

TEST_F(NavTest, GestureEndRulesAndCorrections) {
  // Too few frames before the end: click.
  int last = SetTrack(40, 31, 28, 31, 10, 6);
  g_fw4846_cfg.nav_frames = 12;
  EXPECT_EQ(fw4846_GestureDirection(last, 9, 5), FW4846_NAV_CLICK);
  g_fw4846_cfg.nav_frames = 2;

  // An early rise of more than 4 rows turns a click into right.
  last = SetTrack(40, 31, 41, 31, 10, 6);
  g_fw4846.nav_track[3].row = 46;
  g_fw4846.nav_track[4].row = 45;
  EXPECT_EQ(fw4846_GestureDirection(last, 9, 5), FW4846_NAV_RIGHT);

  // A jump in the very last frame after a still stretch is dropped: the
  // end point moves back one frame.
  last = SetTrack(40, 31, 40, 31, 10, 6);
  g_fw4846.nav_track[9] = {20, 31, 390};
  EXPECT_EQ(fw4846_GestureDirection(last, 9, 5), FW4846_NAV_CLICK);
  g_fw4846.nav_track[8] = {21, 31, 380};  // the jump is not sudden any more
  EXPECT_EQ(fw4846_GestureDirection(last, 9, 5), FW4846_NAV_LEFT);
}

// The decision edges on tracks of 10 frames from (r0, c0) to (r1, c1) with
// rising touch counts and then `falling` frames, some frames moved by hand.
TEST_F(NavTest, GestureDirectionEdges) {
  struct Point {
    int frame, row, col;
  };
  struct Case {
    const char *name;
    int r0, c0, r1, c1;
    int want;
    int falling = 6;
    std::vector<Point> moved = {};
    int moving = 10;
    int end = 9;
    int nav_frames = 2;
    int nav_travel = 8;
  };
  // Still at (40, 31) up to frame 6, then the given frames 7 to 9.
  auto still_then = [](std::vector<Point> last) {
    std::vector<Point> p;
    for (int k = 1; k <= 6; ++k) p.push_back({k, 40, 31});
    p.insert(p.end(), last.begin(), last.end());
    return p;
  };
  const Case cases[] = {
      {"6 rows is no movement", 40, 31, 46, 31, FW4846_NAV_CLICK, 6, {}, 10, 9, 2, 0},
      {"7 rows is", 40, 31, 47, 31, FW4846_NAV_RIGHT, 6, {}, 10, 9, 2, 0},
      {"6 columns is no movement", 40, 31, 40, 37, FW4846_NAV_CLICK, 6, {}, 10, 9, 2, 0},
      {"an end frame of exactly the minimum counts", 40, 19, 40, 31, FW4846_NAV_DOWN, 6, {}, 10, 9, 9},
      {"one frame short of the minimum is a click", 40, 19, 40, 31, FW4846_NAV_CLICK, 6, {}, 10, 9, 10},
      {"a travel of exactly the minimum counts", 40, 19, 40, 31, FW4846_NAV_DOWN, 6, {}, 10, 9, 2, 12},
      {"one short of the minimum travel is a click", 40, 19, 40, 31, FW4846_NAV_CLICK, 6, {}, 10, 9, 2, 13},
      {"up with 7 columns aside: left", 40, 24, 28, 31, FW4846_NAV_LEFT},
      {"up with sideways drift equal to two thirds: down", 40, 23, 28, 31, FW4846_NAV_DOWN},
      {"a reduced rise of 10 is too short for left", 40, 23, 25, 31, FW4846_NAV_CLICK},
      {"a reduced rise of 11 is left", 40, 23, 24, 31, FW4846_NAV_LEFT},
      {"5 falling frames are too few for left after a drift", 40, 23, 22, 31, FW4846_NAV_CLICK, 5},
      {"5 falling frames are too few for left", 40, 31, 28, 31, FW4846_NAV_CLICK, 5},
      {"as many columns as rows: up or down", 28, 19, 40, 31, FW4846_NAV_DOWN},
      {"no early-rise correction with the end at frame 4", 40, 31, 45, 31, FW4846_NAV_CLICK, 6, {}, 5, 4},
      // The early-rise correction needs frames 3 and 4 both above frame 0
      // and a rise above 4; a down keeps its way beyond a rise of 7 at
      // frame 3 or beyond 9 columns.
      {"frame 3 level with frame 0: no correction", 40, 31, 40, 31, FW4846_NAV_CLICK, 6, {{4, 45, 31}}},
      {"frame 4 level with frame 0: no correction", 40, 31, 40, 31, FW4846_NAV_CLICK, 6, {{3, 45, 31}}},
      {"a rise of 4 leaves a click", 40, 31, 40, 31, FW4846_NAV_CLICK, 6, {{3, 44, 31}, {4, 44, 31}}},
      {"an up is never corrected", 40, 40, 40, 31, FW4846_NAV_UP, 6, {{3, 45, 31}, {4, 45, 31}}},
      {"a rise of 4 leaves a down", 40, 22, 40, 31, FW4846_NAV_DOWN, 6, {{3, 44, 31}, {4, 44, 31}}},
      {"a rise of 7 and 9 columns: right", 40, 22, 40, 31, FW4846_NAV_RIGHT, 6, {{3, 47, 31}, {4, 47, 31}}},
      {"a rise of 8 at frame 3 stays down", 40, 22, 40, 31, FW4846_NAV_DOWN, 6, {{3, 48, 31}, {4, 47, 31}}},
      {"10 columns stay down", 40, 21, 40, 31, FW4846_NAV_DOWN, 6, {{3, 45, 31}, {4, 45, 31}}},
      // The end point moves back one frame only past frame 6, and only for a
      // jump above 8 after a still stretch.
      {"a jump at frame 6 stays", 40, 31, 40, 31, FW4846_NAV_LEFT, 6, {{6, 20, 31}}, 7, 6},
      {"a jump of 8 stays", 40, 31, 40, 31, FW4846_NAV_DOWN, 6, still_then({{7, 40, 31}, {8, 40, 31}, {9, 40, 39}})},
      {"a jump back after steps of 6 and 2 is dropped", 40, 31, 40, 31, FW4846_NAV_DOWN, 6,
       still_then({{7, 40, 37}, {8, 40, 39}, {9, 40, 28}})},
      {"a jump back after steps of 5 and 5 is dropped", 40, 31, 40, 31, FW4846_NAV_DOWN, 6,
       {{6, 40, 29}, {7, 40, 34}, {8, 40, 39}, {9, 40, 28}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_fw4846_cfg.nav_frames = static_cast<uint8_t>(c.nav_frames);
    g_fw4846_cfg.nav_travel = static_cast<uint8_t>(c.nav_travel);
    int last = SetTrack(c.r0, c.c0, c.r1, c.c1, c.moving, c.falling);
    for (const Point &p : c.moved) {
      g_fw4846.nav_track[p.frame].row = p.row;
      g_fw4846.nav_track[p.frame].col = p.col;
    }
    EXPECT_EQ(fw4846_GestureDirection(last, c.end, 5), c.want);
  }
}

// A navigation frame with exactly `count` set samples: whole columns of
// the ten rows from column 1 on, then the top of the next column.
Samples CountFrame(int count) {
  Samples f = NavFrame(-1, -1, 0, 0);
  for (int i = 0; i < count; ++i) f[(i % 10) * kW + 1 + i / 10] = kReference - 500;
  return f;
}

// The frame rules of the tracking loop on frames of known touch counts,
// after a first frame at (40, 30): a full cover, the cover count, the end
// frame, the low-count streak and the count that ends the gesture.
TEST_F(NavTest, GestureDetectFrameRules) {
  struct Case {
    const char *name;
    std::vector<int> counts;
    int want;
    size_t left_over = 0;  // frames not read
    int col3 = -1;         // column of the first tracked frame, when checked
  };
  const Case cases[] = {
      {"550 is tracked", {550, 10}, FW4846_NAV_CLICK, 0, 28},
      {"551 is a full cover", {551, 10}, FW4846_NAV_CLICK, 0, 31},
      // Ends at the 10: end frame 6 - 1; frame 5 (200 set) lies 20 columns
      // lower.
      {"a frame of 351 counts as cover", {351, 200, 200, 10}, FW4846_NAV_UP},
      {"350 does not", {350, 200, 200, 10}, FW4846_NAV_CLICK},
      {"89 is the end frame", {400, 200, 89, 89, 89, 89}, FW4846_NAV_UP},
      {"99 is part of the low streak", {400, 200, 99, 99, 99, 99, 10}, FW4846_NAV_CLICK, 1},
      {"the fourth low frame ends it", {400, 200, 50, 50, 50, 50, 10}, FW4846_NAV_UP, 1},
      {"a count of 20 goes on", {400, 200, 20, 20, 20, 20, 10}, FW4846_NAV_UP, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fw4846_fake::FreshChip();
    fw4846_nav_load_reference();
    fw4846_send_cmd(FW4846_CMD_NAV);
    for (int k = 0; k < 3; ++k) g_fw4846.nav_track[k] = {40, 30, 300};
    for (int n : c.counts) Chip().nav_script.push_back(CountFrame(n));
    EXPECT_EQ(fw4846_GestureDetect(), c.want);
    EXPECT_EQ(Chip().nav_script.size(), c.left_over);
    if (c.col3 >= 0) {
      EXPECT_EQ(g_fw4846.nav_track[3].row, 40);
      EXPECT_EQ(g_fw4846.nav_track[3].col, c.col3);
    }
  }
}

// Feeds a whole gesture: three first frames at rows [a, a + 5], the finger
// moving to rows [b, b + 5], then lifting column by column.
void QueueGesture(int a, int b) {
  auto &q = Chip().nav_script;
  for (int k = 0; k < 3; ++k) q.push_back(NavFrame(a, a + 5, 1, 62));
  int step = b > a ? 1 : -1;
  for (int r = a; r != b; r += step) q.push_back(NavFrame(r + step, r + step + 5, 1, 62));
  for (int k = 0; k < 3; ++k) q.push_back(NavFrame(b, b + 5, 1, 62));
  for (int width : {50, 41, 33, 25, 20, 13}) {
    int c0 = 31 - width / 2;
    q.push_back(NavFrame(b, b + 5, c0, c0 + width - 1));
  }
  q.push_back(NavFrame(b, b + 5, 30, 31));  // fewer than 20 set: the end
}

TEST_F(NavTest, GestureThroughTheEventStatus) {
  struct Case {
    const char *name;
    int from, to;
    int want;
  };
  const Case cases[] = {
      {"finger slides up the rows: left", 4, 0, FW4846_NAV_LEFT},
      {"finger slides down the rows: right", 0, 4, FW4846_NAV_RIGHT},
      {"finger stays: click", 2, 2, FW4846_NAV_CLICK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fw4846_fake::FreshChip();
    fw4846_fdt_base_Stable_Update(1);
    fw4846_config_device_mode(FW4846_MODE_GESTURE);
    QueueGesture(c.from, c.to);
    Chip().Raise(FW4846_INT_DOWN);
    EXPECT_EQ(fw4846_query_event_status(), FW4846_EVENT_GESTURE_FIRST);
    EXPECT_EQ(Chip().CommandCount(FW4846_CMD_NAV), 1);
    EXPECT_EQ(Chip().sram[0x1A83] & 0x20, 0);  // data-ready masked while tracking
    Chip().Raise(FW4846_INT_DATA);
    EXPECT_EQ(fw4846_query_event_status(), FW4846_EVENT_GESTURE);
    EXPECT_EQ(fw4846_query_gesture_status(), c.want);
    EXPECT_TRUE(Chip().nav_script.empty());
    EXPECT_EQ(Chip().sram[0x1881] & 0x1, 0);  // waiting for the finger to lift
  }
}

TEST_F(NavTest, GestureStartWithoutAFingerFallsBackToDownDetection) {
  Samples hundred_and_one = NavFrame(0, 1, 10, 59);
  hundred_and_one[2 * kW + 10] = kReference - 500;  // below the patch's corner
  struct Case {
    const char *name;
    Samples first;
    int want;
  };
  const Case cases[] = {
      {"51 set", NavFrame(0, 0, 10, 60), FW4846_EVENT_NONE},
      {"100 set", NavFrame(0, 1, 10, 59), FW4846_EVENT_NONE},
      {"101 set is a finger", hundred_and_one, FW4846_EVENT_GESTURE_FIRST},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fw4846_fake::FreshChip();
    fw4846_fdt_base_Stable_Update(1);
    fw4846_config_device_mode(FW4846_MODE_GESTURE);
    for (int k = 0; k < 3; ++k) Chip().nav_script.push_back(c.first);
    Chip().Raise(FW4846_INT_DOWN);
    Chip().ClearLog();
    EXPECT_EQ(fw4846_query_event_status(), c.want);
    if (c.want == FW4846_EVENT_NONE) {
      EXPECT_EQ(Chip().LastWrite(0x1A84) & 0x2F, 0x2F);
      EXPECT_EQ(Chip().commands.back(), FW4846_CMD_FDT);
      EXPECT_EQ(Chip().sram[0x1881] & 0x1, 1);
    } else {
      EXPECT_EQ(Chip().commands.back(), FW4846_CMD_NAV);
    }
  }
}

}  // namespace
