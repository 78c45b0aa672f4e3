// The 4847 dead-pixel test on the emulated chip behind the bridge: the noise
// check, the two bad-pixel stages over the counted pixels, and the factory
// exit on every path.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "chips/zq4847_update/zq4847_callbacks.h"
#include "drivers/zq_protocal/zq_dead_pixel_4847.h"
#include "zq4847_update/zq4847_test_bus.h"

namespace {

constexpr int kW = 64;
constexpr int kH = 80;
constexpr int kN = kW * kH;

// A chip whose samples sit at 1000 at the power-up DAC (0x80) and rise by
// 500 per DAC step down, with a small noise that differs between frames.
// `bad_low` pixels read 700 below the rest (still following the DAC);
// `dead` pixels stay at 1000 whatever the DAC; `quiet` frames have no noise.
// `edge` pixels read exactly `edge_level` and rise by `edge_rise` per step;
// odd-numbered frames read `odd_frame_rise[column % 4]` more.
struct Sensor {
  std::set<int> bad_low;
  std::set<int> dead;
  bool quiet = false;
  std::set<int> edge = {};
  int edge_level = 1000;
  int edge_rise = 500;
  std::array<int, 4> odd_frame_rise = {};

  bridge_emul::Chip4847::RawFrameFn Frames() const {
    return [s = *this](unsigned frame, uint8_t dac) {
      std::vector<uint16_t> samples(kN);
      for (int i = 0; i < kN; ++i) {
        int v = 1000 + (0x80 - dac) * 500;
        if (!s.quiet) v += static_cast<int>((i * 7u + frame * 13u) % 11u);
        if (s.bad_low.count(i)) v -= 700;
        if (s.dead.count(i)) v = 1000;
        if (s.edge.count(i)) v = s.edge_level + (0x80 - dac) * s.edge_rise;
        if (frame % 2 == 1) v += s.odd_frame_rise[i % 4];
        samples[i] = static_cast<uint16_t>(v);
      }
      return samples;
    };
  }
};

// The first `count` counted pixels from row 2 on.
std::set<int> Counted(int count) {
  std::set<int> out;
  for (int i = 2 * kW; static_cast<int>(out.size()) < count; ++i)
    if (i % kW >= 2 && i % kW <= kW - 3) out.insert(i);
  return out;
}

TEST(DeadPixel4847, CountsBadPixelsOfBothStagesOverTheCountedArea) {
  std::set<int> outside;  // never counted: first row, columns 0, 1, 62, 63, last row
  for (int r = 0; r < kH; ++r)
    for (int c : {0, 1, 62, 63}) outside.insert(r * kW + c);
  for (int c = 0; c < kW; ++c) outside.insert(c);
  for (int i = kN - 64; i < kN; ++i) outside.insert(i);
  // Noise-free pixels at `level` that rise by `rise` per DAC step.
  auto edge = [](int level, int rise) { return Sensor{{}, {}, false, Counted(51), level, rise}; };
  // Quiet frames whose odd frames rise by column: the variance of |A - B|.
  auto noise = [](std::array<int, 4> rise) { return Sensor{{}, {}, true, {}, 1000, 500, rise}; };
  struct Case {
    std::string name;
    Sensor sensor;
    int result;
    unsigned dac_writes_ignored = 0;
  } cases[] = {
      {"clean", {}, 0},
      {"50 counted pixels below 400", {Counted(50), {}, false}, 0},
      {"51 counted pixels below 400", {Counted(51), {}, false}, -1},
      {"50 pixels that ignore the DAC", {{}, Counted(50), false}, 0},
      {"51 pixels that ignore the DAC", {{}, Counted(51), false}, -1},
      {"bad pixels outside the counted area", {outside, outside, false}, 0},
      {"51 pixels at 399", edge(399, 500), -1},
      {"51 pixels at 400", edge(400, 500), 0},
      {"51 pixels at 4090", edge(4090, 500), 0},
      {"51 pixels at 4091", edge(4091, 500), -1},
      {"51 pixels that rise by 199", edge(1000, 199), -1},
      {"51 pixels that rise by 200", edge(1000, 200), 0},
      {"51 pixels that rise by 1000", edge(1000, 1000), 0},
      {"51 pixels that rise by 1001", edge(1000, 1001), -1},
      {"noise variance 1", noise({0, 2, 0, 2}), 0},
      {"noise variance 200", noise({0, 0, 1, 33}), 0},
      {"the DAC takes on the third write", {}, 0, 2},
  };
  for (const Case &c : cases) {
    bridge_emul::Chip4847Config config;
    config.dac_writes_ignored = c.dac_writes_ignored;
    zq4847_test::BridgeBus bus(config);
    bus.chip().SetRawFrames(c.sensor.Frames());
    EXPECT_EQ(do_dead_pixel_test_4847(kW, kH), c.result) << c.name;
    EXPECT_EQ(bus.chip().RawFramesTaken(), 3u) << c.name << ": two for the noise, one a DAC down";
    EXPECT_EQ(bus.chip().Dac(), 0x7F) << c.name;
    EXPECT_EQ(bus.chip().FactoryExits(), 1u) << c.name;
  }
}

// The factory's pauses as the chip stood at each: (ms, DAC, raw frames).
struct Pause {
  int ms;
  uint8_t dac;
  unsigned frames;
};
zq4847_test::BridgeBus *g_bus = nullptr;
int (*g_sleep)(int) = nullptr;
std::vector<Pause> g_pauses;
int RecordPause(int ms) {
  g_pauses.push_back({ms, g_bus->chip().Dac(), g_bus->chip().RawFramesTaken()});
  return g_sleep(ms);
}

// After the noise frames the DAC read is left 10 ms at its power-up value
// before the first step down.
TEST(DeadPixel4847, TheDacSettlesTenMillisecondsBeforeItsFirstStep) {
  zq4847_test::BridgeBus bus;
  bus.chip().SetRawFrames(Sensor{}.Frames());
  g_bus = &bus;
  g_sleep = zq4847_factory_callbacks.msleep;
  ASSERT_NE(g_sleep, nullptr);
  zq4847_factory_callbacks.msleep = RecordPause;
  g_pauses.clear();
  EXPECT_EQ(do_dead_pixel_test_4847(kW, kH), 0);
  zq4847_factory_callbacks.msleep = g_sleep;
  int settled = 0;
  for (const Pause &p : g_pauses) settled += p.frames == 2 && p.dac == 0x80 && p.ms >= 10;
  EXPECT_EQ(settled, 1);
}

TEST(DeadPixel4847, ANoiseCheckThatNeverPassesGivesUpAfterSevenPasses) {
  Sensor quiet;
  quiet.quiet = true;  // identical frames: variance 0
  Sensor loud = quiet;
  loud.odd_frame_rise = {0, 0, 18, 34};  // variance 201
  for (const Sensor &sensor : {quiet, loud}) {
    zq4847_test::BridgeBus bus;
    bus.chip().SetRawFrames(sensor.Frames());
    bus.bench().clock().ClearSleeps();
    EXPECT_EQ(do_dead_pixel_test_4847(kW, kH), -1);
    EXPECT_EQ(bus.chip().RawFramesTaken(), 14u);
    EXPECT_EQ(bus.chip().HardwareResets(), 6u) << "a reset between passes, none after the last";
    EXPECT_EQ(bus.chip().Dac(), 0x80) << "the DAC stage never ran";
    EXPECT_EQ(bus.chip().FactoryExits(), 1u);
    unsigned long long waited_ms = 0;
    for (unsigned us : bus.bench().clock().Sleeps()) waited_ms += us / 1000;
    EXPECT_GE(waited_ms, 6u * 400) << "400 ms after each reset, on the virtual clock";
  }
}

// 131 pixels is the smallest sensor with a counted pixel (index 66); one
// pixel has no noise variance, so its test runs and fails every pass.
TEST(DeadPixel4847, SensorsWithoutCountedPixelsReadNoFramesAndStillExit) {
  struct Case {
    uint16_t w, h;
    int result;
    unsigned frames = 0;
  } cases[] = {{0, 80, 0}, {64, 0, 0}, {10, 13, -1}, {130, 1, -1}, {131, 1, -1, 14}};
  for (const Case &c : cases) {
    zq4847_test::BridgeBus bus;
    bus.chip().SetRawFrames(Sensor{}.Frames());
    EXPECT_EQ(do_dead_pixel_test_4847(c.w, c.h), c.result) << c.w << "x" << c.h;
    EXPECT_EQ(bus.chip().RawFramesTaken(), c.frames) << c.w << "x" << c.h;
    EXPECT_EQ(bus.chip().FactoryExits(), 1u) << c.w << "x" << c.h;
  }
}

}  // namespace
