// False-minutia removal on small drawn images: islands and holes, minutiae
// pointing to or lying near blocks without a direction, side minutiae moved
// to their tip, ridge breaks, and the perimeter pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binary_image.h"
#include "minutiae/lfs_common.h"
#include "minutiae/lfs_list.h"
#include "minutiae/lfs_remove.h"
#include "support/stderr_capture.h"

// This test is linked with -Wl,--wrap=lfs_malloc: while armed, the next
// lfs_malloc alone is refused, and every other allocation goes through.
namespace {
bool g_refuse_one_malloc = false;
}  // namespace

extern "C" void *__real_lfs_malloc(size_t size);
extern "C" void *__wrap_lfs_malloc(size_t size) {
  if (!g_refuse_one_malloc) return __real_lfs_malloc(size);
  g_refuse_one_malloc = false;
  return nullptr;
}

namespace {

using minutiae_test::BinaryImage;
using minutiae_test::Draw;
using testing_support::StderrCapture;

const lfs_params &P() { return lfs_params_V2; }

// Owns a minutiae list.
struct List {
  lfs_minutiae *list = nullptr;
  List() { EXPECT_EQ(alloc_minutiae(&list, 1000), 0); }
  ~List() { release_minutiae(list); }
  int size() const { return list->count; }
  const lfs_minutia &operator[](int i) const { return *list->list[i]; }
  void Push(int x, int y, int ex, int ey, int dir, int type) {
    lfs_minutia *m;
    ASSERT_EQ(create_minutia(&m, x, y, ex, ey, dir, 0.99, type, 0, 0), 0);
    list->list[list->count++] = m;
  }
  std::vector<std::pair<int, int>> Positions() const {
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < size(); ++i) v.emplace_back((*this)[i].x, (*this)[i].y);
    return v;
  }
};

// Block maps of mw x mh blocks, every block with direction d unless set.
struct Maps {
  int mw, mh;
  std::vector<int> direction, low_flow, high_curve;
  Maps(int w, int h, int d = 0)
      : mw(w), mh(h), direction(w * h, d), low_flow(w * h, 0), high_curve(w * h, 0) {}
  void Invalidate(int bx, int by) { direction[by * mw + bx] = -1; }
  lfs_block_maps View() const {
    return {direction.data(), low_flow.data(), high_curve.data(), mw, mh};
  }
};

// A vertical ridge two pixels wide (columns 8 and 9) from row top to row
// bottom, in a 18 x h valley.
BinaryImage VerticalRidges(int h, const std::vector<std::pair<int, int>> &runs) {
  std::vector<std::string> rows(h, std::string(18, '.'));
  for (const auto &[top, bottom] : runs)
    for (int y = top; y <= bottom; ++y) rows[y][8] = rows[y][9] = '#';
  return Draw(rows);
}

TEST(LfsRemoveTest, BothEndsOfAShortIslandGoAndTheIslandIsFilled) {
  BinaryImage img = VerticalRidges(30, {{8, 19}});  // 12 rows long
  List list;
  list.Push(8, 8, 8, 7, 16, 1);    // top end, the ridge below it
  list.Push(8, 19, 8, 20, 0, 1);   // bottom end, the ridge above it
  list.Push(14, 10, 14, 9, 0, 1);  // claims a ridge on a valley pixel
  ASSERT_EQ(sort_minutiae_y_x(list.list, img.width), 0);
  ASSERT_EQ(remove_islands_and_lakes(list.list, img.data(), img.width, img.height, &P()), 0);
  EXPECT_EQ(list.size(), 0);
  for (unsigned char v : img.pixels) EXPECT_EQ(v, 0);
}

TEST(LfsRemoveTest, ARidgeBreakIsNoIslandButAnOverlap) {
  const BinaryImage img = VerticalRidges(40, {{0, 14}, {18, 39}});
  // Ends whose directions lie fewer than 12 of 32 steps apart are no pair.
  struct Case {
    const char *name;
    int lower_type;
    int expected_overlaps_left;
    int upper_dir = 0, lower_dir = 16;
  };
  for (const Case &c : {Case{"same type", 1, 0}, Case{"types differ", 0, 2},
                        Case{"12 steps apart", 1, 0, 0, 12}, Case{"11 steps apart", 1, 2, 0, 11},
                        Case{"4 steps apart across direction 0", 1, 2, 2, 30}}) {
    SCOPED_TRACE(c.name);
    BinaryImage work = img;
    List list;
    list.Push(8, 14, 8, 15, c.upper_dir, 1);  // the upper piece's end, its ridge above
    list.Push(8, 18, 8, 17, c.lower_dir, 1);
    list.list->list[1]->type = c.lower_type;
    if (c.lower_type == 0) list.list->list[1]->y = 17;  // a valley pixel for its colour
    ASSERT_EQ(remove_islands_and_lakes(list.list, work.data(), 18, 40, &P()), 0);
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(work.pixels, img.pixels);
    ASSERT_EQ(remove_overlaps(list.list, work.data(), 18, 40, &P()), 0);
    EXPECT_EQ(list.size(), c.expected_overlaps_left);
  }
  // A lower end on a valley pixel goes for its colour alone: it is no
  // partner of the upper end, which stays.
  BinaryImage work = img;
  List list;
  list.Push(8, 14, 8, 15, 0, 1);
  list.Push(8, 17, 8, 16, 16, 1);
  ASSERT_EQ(remove_overlaps(list.list, work.data(), 18, 40, &P()), 0);
  EXPECT_EQ(list.Positions(), (std::vector<std::pair<int, int>>{{8, 14}}));
}

// A ridge ending at the island's corner and a valley feature two steps
// along its contour form a hook: both go. Of the same colour they are no
// hook pair, and the pass leaves them alone. An ending whose edge pixel is
// of its own colour has no contour to walk: it goes alone, its partner stays.
TEST(LfsRemoveTest, HookPassRemovesAnEndingAndAFeatureOfTheOtherColourOnItsContour) {
  const BinaryImage img = Draw({
      ".....",
      ".###.",
      ".###.",
      ".###.",
      ".....",
  });
  struct Case {
    const char *name;
    int first_ex, first_ey;
    int x, y, ex, ey, type;
    int left;
  } cases[] = {
      {"valley feature on the contour", 1, 0, 0, 2, 0, 0, 0, 0},
      {"ridge feature of the same colour", 1, 0, 3, 3, 3, 4, 1, 2},
      {"the ending's edge is a ridge pixel", 2, 1, 0, 2, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BinaryImage work = img;
    List list;
    list.Push(1, 1, c.first_ex, c.first_ey, 0, 1);
    list.Push(c.x, c.y, c.ex, c.ey, 16, c.type);
    ASSERT_EQ(remove_hooks(list.list, work.data(), 5, 5, &P()), 0);
    EXPECT_EQ(list.size(), c.left);
    if (c.left == 1) {
      EXPECT_EQ(list.Positions(), (std::vector<std::pair<int, int>>{{c.x, c.y}}));
    }
    EXPECT_EQ(work.pixels, img.pixels);
  }
}

TEST(LfsRemoveTest, HolePassRemovesBifurcationsOnSmallLoopsOnly) {
  // A 2 x 2 valley hole inside a ridge blob.
  const BinaryImage img = Draw({
      "..........",
      ".########.",
      ".########.",
      ".###..###.",
      ".###..###.",
      ".########.",
      ".########.",
      "..........",
  });
  List list;
  list.Push(4, 3, 3, 3, 0, 0);  // bifurcation on the hole
  list.Push(3, 3, 4, 3, 0, 1);  // ridge ending beside it: not examined
  ASSERT_EQ(remove_holes(list.list, img.data(), img.width, img.height, &P()), 0);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].type, 1);
}

TEST(LfsRemoveTest, PointingPassLooksFourPixelsBehindTheDirection) {
  struct Case {
    int x, y, direction;
    int bx, by;  // the block without a direction
    bool removed;
  };
  const Case cases[] = {
      {20, 20, 0, 2, 3, true},    // looks at (20, 24)
      {20, 20, 16, 2, 3, false},  // looks at (20, 16)
      {19, 20, 8, 1, 2, true},    // looks at (15, 20)
      {20, 20, 8, 1, 2, false},   // looks at (16, 20), still block (2, 2)
      {20, 20, 24, 3, 2, true},   // looks at (24, 20)
      {20, 20, 24, 1, 2, false},
      {1, 1, 8, 0, 0, true},      // (-3, 1) clamps into block (0, 0)
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " dir " << c.direction);
    Maps maps(5, 5);
    maps.Invalidate(c.bx, c.by);
    const lfs_block_maps view = maps.View();
    List list;
    list.Push(c.x, c.y, c.x, c.y - 1, c.direction, 1);
    ASSERT_EQ(remove_pointing_invblock(list.list, &view, &P()), 0);
    EXPECT_EQ(list.size(), c.removed ? 0 : 1);
  }
}

TEST(LfsRemoveTest, NearInvalidBlockPassTestsTheNeighboursOfTheCornerZone) {
  // A margin of 4 in blocks of 8 splits a block into four corner zones at
  // pixel 4 of either axis: a minutia at (px, py) inside block (2, 2) tests
  // the three neighbours towards its corner.
  const struct {
    const char *zone;
    int px, py;
    std::vector<std::string> tested;
  } zones[] = {
      {"top right", 5, 2, {"N", "NE", "E"}},     {"top right, inner pixel", 4, 3, {"N", "NE", "E"}},
      {"bottom right", 4, 4, {"E", "SE", "S"}},  {"bottom left", 3, 4, {"S", "SW", "W"}},
      {"top left", 3, 3, {"W", "NW", "N"}},
  };
  struct Neighbour {
    const char *name;
    int dx, dy;
  };
  const Neighbour neighbours[] = {{"N", 0, -1}, {"NE", 1, -1}, {"E", 1, 0},  {"SE", 1, 1},
                                  {"S", 0, 1},  {"SW", -1, 1}, {"W", -1, 0}, {"NW", -1, -1}};
  for (const auto &z : zones) {
    for (const Neighbour &c : neighbours) {
      SCOPED_TRACE(testing::Message() << z.zone << ", " << c.name);
      const bool removed = std::find(z.tested.begin(), z.tested.end(), c.name) != z.tested.end();
      Maps maps(5, 5);
      // The neighbour and the blocks beyond it lose their direction, so the
      // neighbour has fewer than 7 neighbours with one.
      const int nx = 2 + c.dx, ny = 2 + c.dy;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
          const bool ring2 = std::max(std::abs(x - 2), std::abs(y - 2)) == 2;
          if ((x == nx && y == ny) || (ring2 && std::abs(x - nx) <= 1 && std::abs(y - ny) <= 1))
            maps.Invalidate(x, y);
        }
      const lfs_block_maps view = maps.View();
      List list;
      list.Push(16 + z.px, 16 + z.py, 16 + z.px, 15 + z.py, 0, 1);
      ASSERT_EQ(remove_near_invblock_V2(list.list, &view, &P()), 0);
      EXPECT_EQ(list.size(), removed ? 0 : 1);
    }
  }
}

TEST(LfsRemoveTest, NearInvalidBlockPassEdgesAndRefusals) {
  Maps maps(5, 5);
  const lfs_block_maps view = maps.View();
  {
    // A lone block without a direction keeps 8 neighbours with one.
    Maps lone(5, 5);
    lone.Invalidate(2, 1);
    const lfs_block_maps lone_view = lone.View();
    List list;
    list.Push(21, 18, 21, 17, 0, 1);
    ASSERT_EQ(remove_near_invblock_V2(list.list, &lone_view, &P()), 0);
    EXPECT_EQ(list.size(), 1);
  }
  {
    // The N neighbour of the minutia's block lacks a direction; with 7 of
    // its own 8 neighbours directed (its E one among them) the minutia stays,
    // with 6 it goes.
    const struct {
      const char *name;
      std::vector<std::pair<int, int>> undirected;
      int kept;
    } rows[] = {
        {"7 directed neighbours", {{1, 1}}, 1},
        {"6 directed neighbours", {{1, 1}, {1, 0}}, 0},
    };
    for (const auto &row : rows) {
      SCOPED_TRACE(row.name);
      Maps few(5, 5);
      few.Invalidate(2, 1);
      for (const auto &[x, y] : row.undirected) few.Invalidate(x, y);
      const lfs_block_maps few_view = few.View();
      List list;
      list.Push(21, 18, 21, 17, 0, 1);
      ASSERT_EQ(remove_near_invblock_V2(list.list, &few_view, &P()), 0);
      EXPECT_EQ(list.size(), row.kept);
    }
  }
  {
    // The top-right zone's NE neighbour is the diagonal block, one up and one
    // across. From block (2, 1) it is (3, 0), inside the map: the minutia
    // stays. From block (2, 2) an undirected (3, 1) with 5 directed neighbours
    // removes it, though (3, 0) above keeps its direction.
    List top;
    top.Push(21, 10, 21, 9, 0, 1);
    ASSERT_EQ(remove_near_invblock_V2(top.list, &view, &P()), 0);
    EXPECT_EQ(top.size(), 1);

    Maps ne(5, 5);
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{3, 1}, {4, 0}, {4, 1}, {4, 2}})
      ne.Invalidate(x, y);
    const lfs_block_maps ne_view = ne.View();
    List list;
    list.Push(21, 18, 21, 17, 0, 1);
    ASSERT_EQ(remove_near_invblock_V2(list.list, &ne_view, &P()), 0);
    EXPECT_EQ(list.size(), 0);
  }
  {
    // In the top row of blocks the N neighbour lies outside the map.
    List list;
    list.Push(21, 2, 21, 1, 0, 1);
    list.Push(21, 5, 21, 4, 0, 1);  // bottom zone of the same block: S, SE, E
    ASSERT_EQ(remove_near_invblock_V2(list.list, &view, &P()), 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].y, 5);
  }
  {
    lfs_params params = P();
    params.invalid_block_margin = 5;
    List list;
    list.Push(21, 18, 21, 17, 0, 1);
    StderrCapture err;
    EXPECT_EQ(remove_near_invblock_V2(list.list, &view, &params), -620);
    EXPECT_EQ(err.Text(), "ERROR : remove_near_invblock_V2 : margin too large for blocksize\n");
    EXPECT_EQ(list.size(), 1);
  }
}

// A zone's neighbour beyond the map's left or right column or its bottom
// row removes the minutia, as one beyond its top row does.
TEST(LfsRemoveTest, NearInvalidBlockPassAtTheOtherMapSides) {
  Maps maps(5, 5);
  const lfs_block_maps view = maps.View();
  List list;
  list.Push(3, 19, 3, 18, 0, 1);    // block (0, 2), top left: W lies outside
  list.Push(21, 18, 21, 17, 0, 1);  // block (2, 2), top right: all inside
  list.Push(36, 19, 36, 18, 0, 1);  // block (4, 2), top right: NE lies outside
  list.Push(19, 36, 19, 35, 0, 1);  // block (2, 4), bottom left: S lies outside
  ASSERT_EQ(remove_near_invblock_V2(list.list, &view, &P()), 0);
  EXPECT_EQ(list.Positions(), (std::vector<std::pair<int, int>>{{21, 18}}));
}

// A margin of 2 in blocks of 8 leaves a middle zone, pixels 2..5 on both
// axes, that tests no neighbour: a minutia there stays even in a block
// without direction among blocks without direction, while one a pixel
// further out on either axis goes.
TEST(LfsRemoveTest, NearInvalidBlockPassSparesTheMiddleZone) {
  lfs_params params = P();
  params.invalid_block_margin = 2;
  Maps maps(5, 5, -1);
  const lfs_block_maps view = maps.View();
  List list;
  for (const auto &[px, py] : std::vector<std::pair<int, int>>{
           {2, 3}, {5, 3}, {3, 2}, {3, 5}, {1, 3}, {6, 3}, {3, 1}, {3, 6}})
    list.Push(16 + px, 16 + py, 16 + px, 15 + py, 0, 1);
  ASSERT_EQ(remove_near_invblock_V2(list.list, &view, &params), 0);
  EXPECT_EQ(list.Positions(),
            (std::vector<std::pair<int, int>>{{18, 19}, {21, 19}, {19, 18}, {19, 21}}));
}

TEST(LfsRemoveTest, SidePassMovesAMinutiaToItsTipOrDropsAShortFeature) {
  const BinaryImage ridge = VerticalRidges(40, {{5, 39}});
  {
    const Maps maps(3, 5);
    const lfs_block_maps view = maps.View();
    List list;
    list.Push(8, 8, 7, 8, 16, 1);  // on the ridge's left side, below its tip
    ASSERT_EQ(remove_or_adjust_side_minutiae_V2(list.list, ridge.data(), 18, 40, &view, &P()),
              0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].y, 5);
    EXPECT_EQ(ridge.at(list[0].x, list[0].y), 1);
    EXPECT_EQ(ridge.at(list[0].edge_x, list[0].edge_y), 0);
  }
  {
    // Moved into a block without a direction: removed.
    Maps maps(3, 5);
    maps.Invalidate(1, 0);
    const lfs_block_maps view = maps.View();
    List list;
    list.Push(8, 8, 7, 8, 16, 1);
    ASSERT_EQ(remove_or_adjust_side_minutiae_V2(list.list, ridge.data(), 18, 40, &view, &P()),
              0);
    EXPECT_EQ(list.size(), 0);
  }
  {
    // A blob whose outline closes within 7 steps each way.
    const BinaryImage blob = Draw({".....", ".###.", ".###.", ".###.", "....."});
    Maps maps(1, 1);
    const lfs_block_maps view = maps.View();
    List list;
    list.Push(1, 2, 0, 2, 8, 1);
    ASSERT_EQ(remove_or_adjust_side_minutiae_V2(list.list, blob.data(), 5, 5, &view, &P()), 0);
    EXPECT_EQ(list.size(), 0);
  }
}

// Two prongs on a ridge's top, the left one a row taller, and the image
// mirrored. Walked 7 steps each way from the left side of the tall prong,
// the contour climbs it, dips into the notch and rises on the short prong:
// a minimum, a maximum and a minimum. The minutia moves to the deeper of the
// two minima, each recorded a sample early in walk order: the tall prong's
// top corner on the outer side's far end, (3, 2) upright and (6, 2) mirrored.
TEST(LfsRemoveTest, SidePassPicksTheTallerOfTwoProngs) {
  const std::vector<std::string> upright = {
      ".........", ".........", "..##.....", "..##.#...", "..####...", "..####...",
      "..####...", "..####...", "..####...", "..####...", "..####...", "..####..."};
  std::vector<std::string> mirrored;
  for (const std::string &row : upright) mirrored.emplace_back(row.rbegin(), row.rend());
  const struct {
    const char *name;
    std::vector<std::string> rows;
    int x, ex, want_x;
  } cases[] = {
      {"upright", upright, 2, 1, 3},
      {"mirrored", mirrored, 6, 7, 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const BinaryImage img = Draw(c.rows);
    const Maps maps(2, 2);
    const lfs_block_maps view = maps.View();
    List list;
    list.Push(c.x, 4, c.ex, 4, 16, 1);  // pointing up
    ASSERT_EQ(remove_or_adjust_side_minutiae_V2(list.list, img.data(), 9, 12, &view, &P()), 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.Positions(), (std::vector<std::pair<int, int>>{{c.want_x, 2}}));
  }
}

// The image turned a quarter turn anticlockwise: pixel (x, y) of a w-wide
// image goes to (y, w - 1 - x), so a feature pointing up points left and
// the contours keep their sense of turning.
BinaryImage TurnLeft(const BinaryImage &img) {
  std::vector<std::string> rows(img.width, std::string(img.height, '.'));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.at(x, y)) rows[img.width - 1 - x][y] = '#';
  return Draw(rows);
}

// A minutia's pixel, edge pixel and direction (in 32nds of a turn, 16
// pointing up, 8 left) as drawn upright, and as turned by TurnLeft.
struct Placed {
  int x, y, ex, ey, direction;
};
Placed Turned(const Placed &m, int width) {
  return {m.y, width - 1 - m.x, m.ey, width - 1 - m.ex, (m.direction + 24) % 32};
}

// A ridge ending at (14, 2) on a stem of columns 14 and 15 (column 15 from
// row 3, so both sides start alike), forking at row 10 into two legs two
// pixels wide that run out a column a row to columns 2-3 and 26-27, then
// straight down, in a 32-wide image. Walked 20 steps from the ending, the
// two sides reach (11, 12) and (18, 12) after 10 steps and (2, 22) and
// (27, 22) after 20: 7 and 25 apart. A filled fork has ridge between the
// legs; a thin stem is column 14 alone down to row 12; a thin tail is
// column 14 alone from row 13 on, without legs. A filled fork cut short has
// its four columns on one side cut off, so that side's walk meets the
// image's edge after 16 or 17 steps (the ending then lies at x 10 when the
// left is cut). A top row is no fork but a ridge along row 0 of a 41-wide
// image, its ending at (20, 0) with the valley below: the sides reach
// (30, 0) and (10, 0), then (40, 0) and (0, 0), a ratio of exactly 2.
enum class Fork { kOpen, kFilled, kThinStem, kThinTail, kCutLeft, kCutRight, kTopRow };
int EndingX(Fork kind) { return kind == Fork::kCutLeft ? 10 : kind == Fork::kTopRow ? 20 : 14; }
int EndingY(Fork kind) { return kind == Fork::kTopRow ? 0 : 2; }
BinaryImage DrawFork(Fork kind, int h) {
  if (kind == Fork::kTopRow) {
    std::vector<std::string> rows(h, std::string(41, '.'));
    rows[0] = std::string(41, '#');
    return Draw(rows);
  }
  std::vector<std::string> rows(h, std::string(32, '.'));
  const bool thin_stem = kind == Fork::kThinStem;
  for (int y = 2; y < h; ++y) {
    if (kind == Fork::kThinTail) {
      rows[y][14] = '#';
      if (y >= 3 && y <= 12) rows[y][15] = '#';
      continue;
    }
    const int k = std::min(thin_stem ? y - 12 : y - 9, 12);
    if (k <= 0) {
      rows[y][14] = '#';
      if (!thin_stem && y >= 3) rows[y][15] = '#';
      continue;
    }
    for (int x = 14 - k; x <= 15 + k; ++x)
      if (kind != Fork::kOpen || x <= 15 - k || x >= 14 + k) rows[y][x] = '#';
  }
  for (std::string &row : rows) {
    if (kind == Fork::kCutLeft) row.erase(0, 4);
    if (kind == Fork::kCutRight) row.erase(28);
  }
  return Draw(rows);
}

TEST(LfsRemoveTest, MalformationPassJudgesHowTheSidesOfAnEndingPartFromIt) {
  // The ratio 25 / 7 of the far and near side gaps of the fork, as snapped
  // to 1/16384: 58514.29 rounds to 58514.
  const double ratio = 58514.0 / 16384;
  struct Case {
    const char *name;
    Fork kind;
    int h;               // image height
    int edge_dy;         // the edge pixel below (1) or above (-1) the ending
    double ratio_min;    // 0: the default
    int distance_max;    // 0: the default
    int low_flow_dx;     // low flow in the block this many blocks right, -1 none
    bool removed;
  };
  const Case cases[] = {
      {"open fork: sides part and a valley lies between", Fork::kOpen, 40, -1, 0, 0, -1, true},
      {"filled fork: the far points are joined by ridge", Fork::kFilled, 40, -1, 0, 0, -1, false},
      {"open fork, ratio just below the limit", Fork::kOpen, 40, -1, ratio, 0, -1, false},
      {"open fork, ratio just above the limit", Fork::kOpen, 40, -1, ratio - 1.0 / 16384, 0, -1,
       true},
      {"edge pixel of the ending's own colour", Fork::kFilled, 40, 1, 0, 0, -1, true},
      {"both sides just reach 20 steps", Fork::kFilled, 23, -1, 0, 0, -1, false},
      {"one step short of 20", Fork::kFilled, 22, -1, 0, 0, -1, true},
      {"the first side's walk meets the image's edge", Fork::kCutLeft, 40, -1, 0, 0, -1, true},
      {"the second side's walk meets the image's edge", Fork::kCutRight, 40, -1, 0, 0, -1,
       true},
      {"a ridge along the image's top row: ratio 2 is no more than 2", Fork::kTopRow, 5, 1, 0,
       0, -1, false},
      {"thin stem: the near points meet", Fork::kThinStem, 40, -1, 0, 0, -1, true},
      {"thin tail: the far points meet", Fork::kThinTail, 40, -1, 0, 0, -1, true},
      {"low flow, far gap 25 at a limit of 25", Fork::kFilled, 40, -1, 0, 25, 0, false},
      {"low flow, far gap 25 over a limit of 24", Fork::kFilled, 40, -1, 0, 24, 0, true},
      {"low flow in the next block only", Fork::kFilled, 40, -1, 0, 24, 1, false},
  };
  for (const Case &c : cases) {
    for (const bool turned : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (turned ? ", turned" : ", upright"));
      const BinaryImage upright = DrawFork(c.kind, c.h);
      const BinaryImage img = turned ? TurnLeft(upright) : upright;
      const int x = EndingX(c.kind), y = EndingY(c.kind);
      Placed m{x, y, x, y + c.edge_dy, 16};
      Placed flow{x + 8 * c.low_flow_dx, y, 0, 0, 0};
      if (turned) {
        m = Turned(m, upright.width);
        flow = Turned(flow, upright.width);
      }
      Maps maps((img.width + 7) / 8, (img.height + 7) / 8);
      if (c.low_flow_dx >= 0) maps.low_flow[flow.y / 8 * maps.mw + flow.x / 8] = 1;
      const lfs_block_maps view = maps.View();
      lfs_params params = P();
      if (c.ratio_min != 0) params.malformation_ratio_min = c.ratio_min;
      if (c.distance_max != 0) params.malformation_distance_max = c.distance_max;
      if (c.distance_max != 0) params.malformation_ratio_min = 100;  // the gap alone decides
      List list;
      list.Push(m.x, m.y, m.ex, m.ey, m.direction, 1);
      ASSERT_EQ(remove_malformations(list.list, img.data(), img.width, img.height, &view,
                                     &params),
                0);
      EXPECT_EQ(list.size(), c.removed ? 0 : 1);
    }
  }
  // The pass goes on past a minutia it keeps: on one filled fork, the
  // ending whose edge pixel is of its own colour (listed first) goes, the
  // ending listed after it stays.
  const BinaryImage fork = DrawFork(Fork::kFilled, 40);
  const Maps maps((fork.width + 7) / 8, (fork.height + 7) / 8);
  const lfs_block_maps view = maps.View();
  const lfs_params params = P();
  List list;
  list.Push(14, 2, 14, 3, 16, 1);
  list.Push(14, 2, 14, 1, 16, 1);
  ASSERT_EQ(remove_malformations(list.list, fork.data(), fork.width, fork.height, &view, &params),
            0);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].edge_y, 1);
}

// A valley pocket in a 30 x 24 ridge image: rows 12..17 of columns
// left..17, above them rows 6..11 of columns neck_left..neck_right; a ridge
// ending at (13, 18) on its floor points up into it. Three pixels ahead of
// the ending lies (13, 15); from there the walls are found at (18, 15) and
// at (left - 1, 15), walked 10 steps down along the floor and 8 up.
BinaryImage DrawPocket(int left, int right, int neck_left, int neck_right) {
  std::vector<std::string> rows(24, std::string(30, '#'));
  for (int y = 6; y < 18; ++y)
    for (int x = y < 12 ? neck_left : left; x <= (y < 12 ? neck_right : right); ++x)
      rows[y][x] = '.';
  return Draw(rows);
}

TEST(LfsRemoveTest, PorePassRemovesAnEndingFacingAPocketWithParallelWalls) {
  // A straight pocket (neck as wide as the body), a pocket with a neck of
  // columns 12..15 and one with a neck of columns 13..14. The walks up end
  // 9, 5 or 3 columns apart, the walks along the floor 7 apart: squared
  // gaps of 49 at the floor against 81, 25 or 9 up the neck.
  // kIsland: the straight pocket with a 3 x 4 ridge island at columns
  // 14..16, rows 13..16, right of the point ahead: its outline of 10 pixels
  // closes before the 10 steps down and not before the 8 up.
  enum Shape { kStraight, kNeck4, kNeck2, kRightOutOfReach, kLeftOutOfReach, kIsland };
  struct Case {
    const char *name;
    Shape shape;
    int y, direction;   // of the ending at x 13, its edge pixel just above
    int flag;           // 0 low flow, 1 high curvature, 2 neither, 3 no direction
    int flag_dx;        // the flagged block this many blocks to the right
    double width_min;   // 0: the default
    double ratio_max;   // 0: the default
    bool removed;
  };
  const Case cases[] = {
      {"straight pocket", kStraight, 18, 16, 0, 0, 0, 0, true},
      {"in a high-curvature block", kStraight, 18, 16, 1, 0, 0, 0, true},
      {"in a block of neither kind", kStraight, 18, 16, 2, 0, 0, 0, false},
      {"in a block without a direction", kStraight, 18, 16, 3, 0, 0, 0, false},
      {"the next block low flow", kStraight, 18, 16, 0, 1, 0, 0, false},
      {"narrow neck: the walls part towards the floor", kNeck2, 18, 16, 0, 0, 0, 0, false},
      {"neck of 4: ratio 49/25 under the default", kNeck4, 18, 16, 0, 0, 0, 0, true},
      {"ratio 49/25 at the limit", kNeck4, 18, 16, 0, 0, 0, 49.0 / 25, true},
      {"ratio 49/25 over a limit just below it", kNeck4, 18, 16, 0, 0, 0, 1.95, false},
      {"neck gap 25 at the width limit", kNeck4, 18, 16, 0, 0, 25, 0, false},
      {"neck gap 25 over a width limit of 24", kNeck4, 18, 16, 0, 0, 24, 0, true},
      {"pointing down: ridge three pixels ahead", kStraight, 18, 0, 0, 0, 0, 0, false},
      {"the point ahead lies above the image", kStraight, 2, 16, 0, 0, 0, 0, false},
      {"right wall 13 steps away", kRightOutOfReach, 18, 16, 0, 0, 0, 0, true},
      {"left wall 13 steps away", kLeftOutOfReach, 18, 16, 0, 0, 0, 0, true},
      {"an island's outline closes before the walk down ends", kIsland, 18, 16, 0, 0, 0, 0,
       true},
  };
  for (const Case &c : cases) {
    for (const bool turned : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (turned ? ", turned" : ", upright"));
      BinaryImage upright;
      switch (c.shape) {
        case kStraight: upright = DrawPocket(10, 17, 10, 17); break;
        case kNeck4: upright = DrawPocket(10, 17, 12, 15); break;
        case kNeck2: upright = DrawPocket(10, 17, 13, 14); break;
        case kRightOutOfReach: upright = DrawPocket(10, 25, 10, 25); break;
        case kLeftOutOfReach: upright = DrawPocket(1, 17, 1, 17); break;
        case kIsland:
          upright = DrawPocket(10, 17, 10, 17);
          for (int y = 13; y <= 16; ++y)
            for (int x = 14; x <= 16; ++x) upright.pixels[y * upright.width + x] = 1;
          break;
      }
      const BinaryImage img = turned ? TurnLeft(upright) : upright;
      Placed m{13, c.y, 13, c.y - 1, c.direction};
      Placed block{13 + 8 * c.flag_dx, c.y, 0, 0, 0};
      if (turned) {
        m = Turned(m, upright.width);
        block = Turned(block, upright.width);
      }
      Maps maps((img.width + 7) / 8, (img.height + 7) / 8);
      const int b = block.y / 8 * maps.mw + block.x / 8;
      if (c.flag == 0) maps.low_flow[b] = 1;
      if (c.flag == 1) maps.high_curve[b] = 1;
      if (c.flag == 3) {
        maps.low_flow[b] = 1;
        maps.direction[b] = -1;
      }
      const lfs_block_maps view = maps.View();
      lfs_params params = P();
      if (c.width_min != 0) params.pore_width_min = c.width_min;
      if (c.ratio_max != 0) params.pore_ratio_max = c.ratio_max;
      // Two copies: the pass must judge the second after removing the first.
      List list;
      for (int i = 0; i < 2; ++i) list.Push(m.x, m.y, m.ex, m.ey, m.direction, 1);
      ASSERT_EQ(remove_pores(list.list, img.data(), img.width, img.height, &view, &params), 0);
      EXPECT_EQ(list.size(), c.removed ? 0 : 2);
    }
  }
}

// A ridge region from column 20 to 50 on rows 10..39 of a 60 x 40 image.
BinaryImage Slab() {
  std::vector<std::string> rows(40, std::string(60, '.'));
  for (int y = 10; y < 40; ++y)
    for (int x = 20; x <= 50; ++x) rows[y][x] = '#';
  return Draw(rows);
}

TEST(LfsRemoveTest, PerimeterPassTruncatesTheDistanceToTheOutline) {
  const BinaryImage img = Slab();
  List list;
  list.Push(10, 10, 9, 10, 0, 0);   // exactly 10 from (20, 10): stays
  list.Push(13, 3, 13, 2, 0, 0);    // 9.9 from (20, 10): removed
  list.Push(35, 25, 35, 24, 0, 1);  // 15 from both sides: stays
  list.Push(59, 20, 58, 20, 0, 0);  // 9 from (50, 20): removed
  ASSERT_EQ(remove_perimeter_pts(list.list, img.data(), img.width, img.height, &P()), 0);
  EXPECT_EQ(list.Positions(), (std::vector<std::pair<int, int>>{{10, 10}, {35, 25}}));
}

// A bar from column 20 to 50 on rows 10..19 over a stem from 30 to 40 on
// rows 20..39. Seen from the top the outline is the bar's ends, from the
// bottom the stem's sides up to the bar; above the bar there is none.
TEST(LfsRemoveTest, PerimeterPassTakesTheOutlineBelowTheWidestRowFromTheBottom) {
  std::vector<std::string> rows(40, std::string(60, '.'));
  for (int y = 10; y < 40; ++y)
    for (int x = 20; x <= 50; ++x)
      if (y < 20 || (x >= 30 && x <= 40)) rows[y][x] = '#';
  const BinaryImage img = Draw(rows);
  List list;
  list.Push(41, 3, 41, 2, 0, 0);    // 11.4 from (50, 10): stays
  list.Push(29, 3, 29, 2, 0, 0);    // 11.4 from (20, 10): stays
  list.Push(55, 32, 55, 31, 0, 0);  // 13.9 from (50, 19), 15 from (40, 32): stays
  list.Push(15, 32, 15, 31, 0, 0);  // 13.9 from (20, 19), 15 from (30, 32): stays
  list.Push(46, 25, 46, 24, 0, 0);  // 6 from (40, 25): removed
  list.Push(24, 25, 24, 24, 0, 0);  // 6 from (30, 25): removed
  ASSERT_EQ(remove_perimeter_pts(list.list, img.data(), img.width, img.height, &P()), 0);
  EXPECT_EQ(list.Positions(),
            (std::vector<std::pair<int, int>>{{41, 3}, {29, 3}, {55, 32}, {15, 32}}));
}

TEST(LfsRemoveTest, PerimeterPassRefusesCleanlyWhenMemoryRunsOut) {
  const BinaryImage img = Slab();
  for (int ok = 0; ok < 2; ++ok) {
    SCOPED_TRACE(ok);
    List list;
    list.Push(13, 3, 13, 2, 0, 0);
    StderrCapture err;
    LfsFailAllocationsAfterForTest(ok);
    const int r = remove_perimeter_pts(list.list, img.data(), img.width, img.height, &P());
    LfsFailAllocationsAfterForTest(-1);
    EXPECT_EQ(r, -690);
    EXPECT_EQ(err.Text(), "ERROR : remove_perimeter_pts : malloc : outline\n");
    EXPECT_EQ(list.size(), 1);
  }
  // The outline alone refused, the marks granted: refused all the same.
  List list;
  list.Push(13, 3, 13, 2, 0, 0);
  StderrCapture err;
  g_refuse_one_malloc = true;
  const int r = remove_perimeter_pts(list.list, img.data(), img.width, img.height, &P());
  g_refuse_one_malloc = false;
  EXPECT_EQ(r, -690);
  EXPECT_EQ(err.Text(), "ERROR : remove_perimeter_pts : malloc : outline\n");
  EXPECT_EQ(list.size(), 1);
}

// An image without rows or without columns has no outline: every minutia
// stays, and nothing is allocated (every allocation is refused here).
// An image without a ridge pixel has no outline: minutiae next to either
// side stay.
TEST(LfsRemoveTest, PerimeterPassWithoutRidgesKeepsEverything) {
  const BinaryImage img = Draw(std::vector<std::string>(20, std::string(30, '.')));
  List list;
  list.Push(1, 5, 0, 5, 0, 0);
  list.Push(28, 12, 29, 12, 0, 0);
  list.Push(29, 19, 28, 19, 0, 0);
  ASSERT_EQ(remove_perimeter_pts(list.list, img.data(), img.width, img.height, &P()), 0);
  EXPECT_EQ(list.size(), 3);
}

TEST(LfsRemoveTest, PerimeterPassOfAnEmptyImageKeepsEverything) {
  const BinaryImage img = Slab();
  const struct {
    int iw, ih;
  } sizes[] = {{0, 40}, {60, 0}, {-1, 40}, {60, -1}};
  for (const auto &c : sizes) {
    SCOPED_TRACE(testing::Message() << c.iw << " x " << c.ih);
    List list;
    list.Push(13, 3, 13, 2, 0, 0);
    StderrCapture err;
    LfsFailAllocationsAfterForTest(0);
    const int r = remove_perimeter_pts(list.list, img.data(), c.iw, c.ih, &P());
    LfsFailAllocationsAfterForTest(-1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err.Text(), "");
    EXPECT_EQ(list.size(), 1);
  }
}

}  // namespace
