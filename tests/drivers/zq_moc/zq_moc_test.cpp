// Module type 1 command set against the emulated module: request frames,
// replies, image re-ordering and the two factory tests.
#include "drivers/zq_moc/zq_moc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bq_error.h"
#include "bridge_emul/bridge_bench.h"
#include "fingers/synth_fingers.h"
#include "module_emul/moc_model.h"
#include "module_emul/module_test_util.h"
#include "support/stderr_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// model_ is declared before bench_ so it is already constructed when bench_'s initialiser receives
// it; members are built in declaration order.
class MocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_.Open();
    // Set after Open; tests that need other dimensions overwrite these fields on the same context.
    bench_.ctx().sensor_info.sensor.cols = 128;
    bench_.ctx().sensor_info.sensor.rows = 80;
  }

  // The commands the module executed, by code.
  std::vector<uint8_t> Commands() const {
    std::vector<uint8_t> out;
    for (const module_emul::Request &r : model_->Requests()) out.push_back(r.command);
    return out;
  }
  // Those from the `first`-th on.
  std::vector<uint8_t> CommandsSince(size_t first) const {
    std::vector<uint8_t> all = Commands();
    // `first` must not exceed the number of logged commands, or the start iterator runs past the
    // end.
    return std::vector<uint8_t>(all.begin() + static_cast<long>(first), all.end());
  }

  std::shared_ptr<module_emul::MocModel> model_ = std::make_shared<module_emul::MocModel>();
  bridge_emul::BridgeBench bench_{model_, module_emul::kMocProduct, 1};
};

TEST_F(MocTest, EveryCommandSendsItsExactFrame) {
  struct Case {
    const char *name;
    std::function<int()> call;
    Bytes frame;
  };
  // Static so the capture-less lambdas below can name them; new_dac is a local, hence the one
  // lambda with [&].
  static Bytes image(128 * 80), raw(ZQ_MOC_RAW_FRAME_SIZE);
  static uint8_t dac[2];
  static uint16_t version;
  const uint8_t new_dac[2] = {0x7F, 0x81};
  // Each frame is 0x02, a two-byte length, the command and its payload, then the XOR of every byte
  // after 0x02: 0x00 ^ 0x01 ^ 0x35 = 0x34, and for set dac 0x03 ^ 0x38 ^ 0x7F ^ 0x81 = 0xC5.
  const Case cases[] = {
      {"image", [] { return zq_GetFpImage(image.data()); }, {0x02, 0x00, 0x01, 0x35, 0x34}},
      {"raw", [] { return zq_GetRawData(raw.data()); }, {0x02, 0x00, 0x01, 0x36, 0x37}},
      {"get dac", [] { return zq_GetImageDAC(dac); }, {0x02, 0x00, 0x01, 0x37, 0x36}},
      {"set dac", [&] { return zq_SetImageDAC(new_dac); },
       {0x02, 0x00, 0x03, 0x38, 0x7F, 0x81, 0xC5}},
      {"init", [] { return zq_InitSensor(); }, {0x02, 0x00, 0x01, 0x3C, 0x3D}},
      {"clear irq", [] { return zq_ClearIRQBit(); }, {0x02, 0x00, 0x01, 0x44, 0x45}},
      {"status", [] { return zq_QueryDeviceStatus(); }, {0x02, 0x00, 0x01, 0x88, 0x89}},
      {"version", [] { return zq_GetFirmwareVersion(&version); }, {0x02, 0x00, 0x01, 0xB0, 0xB1}},
      {"soft reset", [] { return zq_ResetBySoft(); }, {0x02, 0x00, 0x01, 0xB1, 0xB0}},
  };
  for (const Case &c : cases) {
    // Cleared per case so the log holds only this call's frame.
    bench_.device().ClearLog();
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(module_emul::SentFrames(bench_), std::vector<Bytes>{c.frame}) << c.name;
  }
  // The model's tallies show that set dac, init, clear irq and soft reset each reached it exactly
  // once over the whole table.
  EXPECT_EQ(model_->Dac(), (std::array<uint8_t, 2>{0x7F, 0x81}));
  EXPECT_EQ(model_->Inits(), 1u);
  EXPECT_EQ(model_->IrqClears(), 1u);
  EXPECT_EQ(model_->SoftResets(), 1u);
}

TEST_F(MocTest, AModuleStatusIsReturnedUnchanged) {
  // FailNext applies to one reply only, so each call gets its own status back as the return value.
  model_->FailNext(0x09);
  EXPECT_EQ(zq_InitSensor(), 9);
  model_->FailNext(0x07);
  EXPECT_EQ(zq_QueryDeviceStatus(), 7);
}

TEST_F(MocTest, FingerStatusFollowsThePresses) {
  EXPECT_EQ(zq_QueryDeviceStatus(), 0);
  model_->Press(Bytes(128 * 80, 100));
  EXPECT_EQ(zq_QueryDeviceStatus(), 2);
}

TEST_F(MocTest, FirmwareVersionAndBootloaderLine) {
  struct Case {
    uint8_t b0, b1;
    uint16_t version;
    bool loader;
  };
  // The version is the two bytes read low first: 0x85, 0x12 gives 0x1285. Only the first row
  // expects the bootloader line.
  const Case cases[] = {{0x85, 0x12, 0x1285, true}, {0x12, 0x01, 0x0112, false},
                        {0x7F, 0xFF, 0xFF7F, false}};
  for (const Case &c : cases) {
    model_->SetVersion(c.b0, c.b1);
    // A new capture each iteration, so one row's output never leaks into the next row's check.
    testing_support::StderrCapture err;
    uint16_t version = 0;
    ASSERT_EQ(zq_GetFirmwareVersion(&version), 0);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(err.Text().find("in bootloader loop.") != std::string::npos, c.loader)
        << std::hex << c.version;
  }
}

TEST_F(MocTest, ClearIrqIsForModuleTypeOneOnly) {
  // With no context the call is a no-op returning 0; the context is then restored so that the
  // module-type check is the only thing that stops the second call.
  quorvanta_ctx = nullptr;
  EXPECT_EQ(zq_ClearIRQBit(), 0) << "no context";
  quorvanta_ctx = &bench_.ctx();
  bench_.ctx().module_type = 2;
  EXPECT_EQ(zq_ClearIRQBit(), 0);
  EXPECT_TRUE(module_emul::SentFrames(bench_).empty());
  EXPECT_EQ(model_->IrqClears(), 0u);
}

TEST_F(MocTest, NullBuffersAreRefusedBeforeAnyTransfer) {
  EXPECT_EQ(zq_GetFpImage(nullptr), BQ_ERROR_NULL_POINTER);
  EXPECT_EQ(zq_GetRawData(nullptr), BQ_ERROR_NULL_POINTER);
  EXPECT_EQ(zq_GetImageDAC(nullptr), BQ_ERROR_NULL_POINTER);
  EXPECT_EQ(zq_SetImageDAC(nullptr), BQ_ERROR_NULL_POINTER);
  EXPECT_EQ(zq_GetFirmwareVersion(nullptr), BQ_ERROR_NULL_POINTER);
  EXPECT_EQ(zq_MergeImage(nullptr), BQ_ERROR_NULL_POINTER);
  // None of these refusals may put a frame on the wire.
  EXPECT_TRUE(module_emul::SentFrames(bench_).empty());
}

// The image must fit the reply buffer with its 5 frame bytes: 20987 pixels
// (31 x 677) are the largest image, one more is refused before any transfer.
TEST_F(MocTest, ImageSizeIsCheckedAgainstTheReplyBuffer) {
  const struct {
    uint16_t cols, rows;
    bool taken;
  } cases[] = {{31, 677, true}, {2, 10494, false}, {160, 160, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
    bench_.device().ClearLog();
    bench_.ctx().sensor_info.sensor.cols = c.cols;
    bench_.ctx().sensor_info.sensor.rows = c.rows;
    model_->SetSize(c.cols, c.rows);
    Bytes press(static_cast<size_t>(c.cols) * c.rows);
    // A pattern that does not repeat every row, so a shifted or reordered copy would not compare
    // equal.
    for (size_t i = 0; i < press.size(); ++i) press[i] = static_cast<uint8_t>(i * 7 + i / 251);
    model_->Press(press);
    // Filled with 0xEE so a refusal that still wrote into the buffer would show.
    Bytes image(press.size(), 0xEE);
    if (c.taken) {
      // Narrower than a half: the module sends the rows as they are.
      EXPECT_EQ(zq_GetFpImage(image.data()), 0);
      EXPECT_EQ(image, press);
    } else {
      EXPECT_EQ(zq_GetFpImage(image.data()), BQ_ERROR_SENSOR_DIMENSION);
      EXPECT_TRUE(module_emul::SentFrames(bench_).empty());
      EXPECT_EQ(image, Bytes(press.size(), 0xEE));
    }
  }
}

// --- image re-ordering ---------------------------------------------------------------

TEST_F(MocTest, MergeInterleavesTheTwoHalves) {
  // 5120 bytes of left halves (rows of 64), then 5120 of right halves.
  Bytes img(128 * 80);
  // Left halves take values 0..126 and right halves 128..254, so the halves share no value and any
  // crossed byte fails the check.
  for (int i = 0; i < 5120; ++i) {
    img[i] = static_cast<uint8_t>(i % 127);
    img[5120 + i] = static_cast<uint8_t>(128 + i % 127);
  }
  ASSERT_EQ(zq_MergeImage(img.data()), 0);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Position of pixel (x, y) within the 64-wide half row y of its own half.
      const int half_index = y * 64 + x % 64;
      const uint8_t expected = static_cast<uint8_t>(x < 64 ? half_index % 127 : 128 + half_index % 127);
      ASSERT_EQ(img[y * 128 + x], expected) << "x " << x << " y " << y;
    }
  }
}

TEST_F(MocTest, MergeRefusesAWidthWhoseSecondHalfWouldOverrun) {
  bench_.ctx().sensor_info.sensor.cols = 160;
  Bytes img(160 * 80, 7);
  // Refused before any byte moves: the buffer keeps its 7s.
  EXPECT_EQ(zq_MergeImage(img.data()), BQ_ERROR_SENSOR_DIMENSION);
  EXPECT_EQ(img, Bytes(160 * 80, 7));
}

TEST_F(MocTest, ASyntheticPressComesBackWhole) {
  fingers::MasterFinger master = fingers::MakeMaster(fingers::PopulationFinger(7, 2));
  fingers::Impression press =
      fingers::Render(master, fingers::RandomImpression(master, fingers::PressSeed(master, 0),
                                                        {128, 80}));
  model_->Press(press.frame.gray);
  Bytes img(128 * 80);
  ASSERT_EQ(zq_GetFpImage(img.data()), 0);
  // The raw reply has the two halves one after the other, so only the merge restores the press;
  // the press is consumed by the read.
  EXPECT_NE(img, press.frame.gray);  // as the module sends it: halves
  ASSERT_EQ(zq_MergeImage(img.data()), 0);
  EXPECT_EQ(img, press.frame.gray);
  EXPECT_EQ(model_->PendingPresses(), 0u);
}

// --- factory tests ---------------------------------------------------------------------

TEST_F(MocTest, PinTestPassesWhenBothIcsReport) {
  EXPECT_EQ(zq_FuncforTestPin(), 0);
  // IC 1: three silent polls and the answer; IC 2 the same; then init.
  std::vector<uint8_t> expected = {0x31, 0x32, 0x32, 0x32, 0x32, 0x31, 0x32, 0x32, 0x32, 0x32, 0x3C};
  EXPECT_EQ(Commands(), expected);
  const auto &frames = module_emul::SentFrames(bench_);
  ASSERT_GE(frames.size(), 6u);
  // The payload byte picks the IC: 0x02 ^ 0x31 ^ 0x01 = 0x32 for IC 1, and for IC 2 the checksum
  // becomes 0x31.
  EXPECT_EQ(frames[0], (Bytes{0x02, 0x00, 0x02, 0x31, 0x01, 0x32}));
  EXPECT_EQ(frames[5], (Bytes{0x02, 0x00, 0x02, 0x31, 0x02, 0x31}));
  EXPECT_EQ(frames[1], (Bytes{0x02, 0x00, 0x01, 0x32, 0x33}));
}

struct SilentIc {
  uint8_t dead_ic;
  int result;
  size_t polls;  // of command 0x32
  const char *line;
};

class PinTestSilentIc : public MocTest, public ::testing::WithParamInterface<SilentIc> {};

TEST_P(PinTestSilentIc, FailsAndStillInitialises) {
  const SilentIc &c = GetParam();
  model_->KillInterrupt(c.dead_ic);
  testing_support::StderrCapture err;
  EXPECT_EQ(zq_FuncforTestPin(), c.result);
  size_t polls = 0;
  // Counts every 0x32 in the log, across both ICs.
  for (const auto &r : model_->Requests()) polls += r.command == 0x32;
  EXPECT_EQ(polls, c.polls);
  EXPECT_EQ(Commands().back(), 0x3C);
  EXPECT_EQ(model_->Inits(), 1u);
  EXPECT_NE(err.Text().find(c.line), std::string::npos);
}

// A dead IC 1 fails after its 201 polls with -1 and IC 2 is never polled; a dead IC 2 costs IC 1's
// 4 polls plus its own 201 and gives -2.
INSTANTIATE_TEST_SUITE_P(Ics, PinTestSilentIc,
                         ::testing::Values(SilentIc{1, -1, 201, "IC 1 Int test fail."},
                                           SilentIc{2, -2, 4 + 201, "IC 2 Int test fail."}),
                         [](const ::testing::TestParamInfo<SilentIc> &info) {
                           // Names the instances after the silent IC.
                           return "Ic" + std::to_string(info.param.dead_ic);
                         });

// A failing command in the arming and polling is returned at once, with no
// init; a failing init at the end replaces the result, a pass or a silent IC.
TEST_F(MocTest, PinTestFailingCommands) {
  // The four polls a reporting IC takes: three silent and the answer.
  const std::vector<uint8_t> polls = {0x32, 0x32, 0x32, 0x32};
  auto seq = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const struct {
    const char *name;
    uint8_t command;
    unsigned skip;
    uint8_t dead_ic;
    std::vector<uint8_t> commands;
  } cases[] = {
      {"first arm", 0x31, 0, 0, {0x31}},
      {"second poll", 0x32, 1, 0, {0x31, 0x32, 0x32}},
      {"second arm", 0x31, 1, 0, seq({{0x31}, polls, {0x31}})},
      {"a poll of IC 2", 0x32, 5, 0, seq({{0x31}, polls, {0x31, 0x32, 0x32}})},
      {"init after a pass", 0x3C, 0, 0, seq({{0x31}, polls, {0x31}, polls, {0x3C}})},
      {"init after IC 2 stayed silent", 0x3C, 0, 2,
       seq({{0x31}, polls, {0x31}, std::vector<uint8_t>(201, 0x32), {0x3C}})},
  };
  // The model is shared across rows and KillInterrupt is never undone, so the row that uses it has
  // to stay last.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Commands().size();
    if (c.dead_ic != 0) model_->KillInterrupt(c.dead_ic);  // the last row
    // Status 0x06 is returned for the occurrence after `skip` that pass: in "a poll of IC 2", skip
    // 5 lets IC 1's four polls and IC 2's first through and fails IC 2's second poll.
    model_->FailCommand(c.command, 0x06, c.skip);
    EXPECT_EQ(zq_FuncforTestPin(), 6);
    // The failing command is still logged, so each list ends with it.
    EXPECT_EQ(CommandsSince(before), c.commands);
  }
}

// Frame A reads about 2000 and frame B 400 lower. Stuck samples of A alone
// also step far from B; with B given too, each bound is met on its own: a of
// 400 and 4090 and steps of 200 and 1000 (either way) are good.
TEST_F(MocTest, DeadPixelTestCountsStuckSamples) {
  struct Case {
    int stuck;
    uint16_t value;
    int value_b;  // the same samples of frame B, -1: as read
    int result;
  };
  // Tracing {101, 2000, 1801}: 101 stuck samples are over the limit of 100, A's 2000 lies within
  // 400..4090, but B is only 199 below, a step under 200, so -1; with 1800 the step is 200 and the
  // test passes.
  const Case cases[] = {
      {0, 0, -1, 0},         {100, 4095, -1, 0},    {101, 4095, -1, -1},   {101, 399, -1, -1},
      {100, 399, -1, 0},     {101, 400, 0, 0},      {101, 399, 0, -1},     {101, 4090, 3690, 0},
      {101, 4091, 3691, -1}, {101, 2000, 1800, 0},  {101, 2000, 1801, -1}, {101, 2000, 1000, 0},
      {101, 2000, 999, -1},  {101, 2000, 3000, 0},  {101, 2000, 3001, -1}, {101, 2000, 2199, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.stuck) + " at " + std::to_string(c.value) + ", B " +
                 std::to_string(c.value_b));
    model_->StuckSamples(c.stuck, c.value);
    // A second StuckSamples call sets the same samples for frame B; without it, B reads as the
    // model produces it.
    if (c.value_b >= 0) model_->StuckSamples(c.stuck, static_cast<uint16_t>(c.value_b));
    // Taken per row: every run, pass or fail, must end with exactly one more init.
    const unsigned inits = model_->Inits();
    EXPECT_EQ(zq_FuncforTestDeadPixel(), c.result);
    // The DAC pair is back and the sensor re-initialised.
    EXPECT_EQ(model_->Dac(), (std::array<uint8_t, 2>{0x80, 0x80}));
    EXPECT_EQ(model_->Inits(), inits + 1);
  }
}

// A frame A shorter than asked for counts its missing samples as 0, not as
// whatever the memory held before, such as the frames of a good test just
// run: 500 good samples, then nothing, fail.
TEST_F(MocTest, DeadPixelTestCountsTheMissingSamplesOfAShortFrame) {
  // A good run first, so the memory behind frame A holds good samples that a short reply could
  // otherwise expose.
  ASSERT_EQ(zq_FuncforTestDeadPixel(), 0);
  Bytes head;
  for (int i = 0; i < 500; ++i) {
    // Samples a good frame gives at DAC 0x80 0x80, packed high byte first.
    const uint16_t v = module_emul::MocModel::RawSample({0x80, 0x80}, i);
    head.push_back(static_cast<uint8_t>(v >> 8));
    head.push_back(static_cast<uint8_t>(v));
  }
  // Only 500 samples arrive with an OK status; the rest count as 0, far more than 100 stuck
  // samples, so the test fails.
  model_->ReplaceNextReply(module_emul::Frame(module_emul::kStatusOk, head));
  EXPECT_EQ(zq_FuncforTestDeadPixel(), -1);
}

TEST_F(MocTest, DeadPixelTestLowersTheDacForFrameB) {
  ASSERT_EQ(zq_FuncforTestDeadPixel(), 0);
  std::vector<module_emul::Request> requests = model_->Requests();
  std::vector<uint8_t> commands;
  for (const auto &r : requests) commands.push_back(r.command);
  // Raw frame A, read DAC, lower it, raw frame B, restore, init: requests[2] lowers each byte by
  // one, requests[4] writes 0x80 0x80 back.
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x36, 0x37, 0x38, 0x36, 0x38, 0x3C}));
  EXPECT_EQ(requests[2].payload, (Bytes{0x7F, 0x7F}));
  EXPECT_EQ(requests[4].payload, (Bytes{0x80, 0x80}));
}

// Each command of the test returns its failure at once.
TEST_F(MocTest, DeadPixelTestReturnsAFailingCommand) {
  const struct {
    uint8_t command;
    unsigned skip;
    std::vector<uint8_t> commands;
  } cases[] = {
      {0x36, 0, {0x36}},
      {0x37, 0, {0x36, 0x37}},
      {0x38, 0, {0x36, 0x37, 0x38}},
      {0x36, 1, {0x36, 0x37, 0x38, 0x36}},
      {0x38, 1, {0x36, 0x37, 0x38, 0x36, 0x38}},
      {0x3C, 0, {0x36, 0x37, 0x38, 0x36, 0x38, 0x3C}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.commands.size()) + " commands");
    const size_t before = Commands().size();
    // skip 1 lets the first 0x36 or 0x38 through and fails the second; even a failing final init
    // returns 6.
    model_->FailCommand(c.command, 0x06, c.skip);
    EXPECT_EQ(zq_FuncforTestDeadPixel(), 6);
    EXPECT_EQ(CommandsSince(before), c.commands);
  }
}

}  // namespace
