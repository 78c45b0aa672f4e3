// The algorithm core's and the sensor library's entries to the movement
// judgement answer exactly as the judgement itself, on still, moved and
// lifted pairs of non-square frames, in the order given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fingers/synth_fingers.h"
#include "src/FpSensorLib/quorv_image_queries.h"
#include "src/ZqAlg/ZqEnrollSpeedFastJustify.h"
#include "src/features/ZqSpeedMove.h"

namespace {

using Image = std::vector<uint8_t>;

constexpr int kWidth = 96;
constexpr int kHeight = 80;

// A kWidth x kHeight window cut at (x0, y0) from a larger press.
Image Window(int x0, int y0) {
  static const Image big = [] {
    const fingers::MasterFinger master = fingers::MakeMaster(fingers::PopulationFinger(33, 5));
    fingers::ImpressionParams p;
    p.width = 160;
    p.height = 140;
    p.contact.radius = 1.6;
    return fingers::Render(master, p).frame.gray;
  }();
  Image w(kWidth * kHeight);
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c) w[r * kWidth + c] = big[(y0 + r) * 160 + x0 + c];
  return w;
}

// A flat kWidth x kHeight frame with two marks, each a 3 x 3 block of 0
// holding 250 in one corner: X (top left) at row 18, column 10, and Y
// (bottom right) at column 30, row yRow.
Image Marks(int yRow) {
  Image m(kWidth * kHeight, 100);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m[(18 + r) * kWidth + 10 + c] = r == 0 && c == 0 ? 250 : 0;
      m[(yRow + r) * kWidth + 30 + c] = r == 2 && c == 2 ? 250 : 0;
    }
  }
  return m;
}

TEST(EnrollSpeedFastJustify, AnswersAsTheJudgement) {
  Image lifted = Window(30, 20);
  std::fill(lifted.end() - 28 * kWidth, lifted.end(), 255);
  struct Case {
    const char *what;
    Image a, b;
    int32_t want;
  };
  const Case cases[] = {
      {"still", Window(30, 20), Window(30, 20), 0},
      {"moved 25 px", Window(30, 20), Window(55, 20), 2},
      {"bottom lifted", Window(30, 20), lifted, 1},
      // 4 rows down is within 15 px: still. Read as 80 x 96, the same
      // 384 bytes would be 5 rows down and 16 columns back, 16.8 px.
      {"moved 4 rows down", Window(30, 20), Window(30, 24), 0},
      // Each mark matches its copy exactly; of equal matches, the peaks of
      // the first frame are taken in their scan order. X, still, comes
      // first in Marks(26); Y, lifted 18 rows, comes first in Marks(8).
      {"still mark first", Marks(26), Marks(8), 0},
      {"moved mark first", Marks(8), Marks(26), 2},
  };
  for (Case k : cases) {
    SCOPED_TRACE(k.what);
    const int32_t direct = ZqSpeedFastJustifyExampProcess(k.a.data(), k.b.data(), kWidth, kHeight);
    EXPECT_EQ(direct, k.want);
    EXPECT_EQ(ZqEnrollSpeedFastJustify(k.a.data(), k.b.data(), kWidth, kHeight), direct);
    EXPECT_EQ(quorv_SpeedFastJustify(k.a.data(), k.b.data(), kWidth, kHeight), direct);
  }
  Image a = Window(0, 0);
  EXPECT_EQ(ZqEnrollSpeedFastJustify(nullptr, a.data(), kWidth, kHeight), -1);
  EXPECT_EQ(quorv_SpeedFastJustify(a.data(), nullptr, kWidth, kHeight), -1);
}

}  // namespace
