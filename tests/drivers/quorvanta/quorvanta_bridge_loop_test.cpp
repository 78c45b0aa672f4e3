// The capture loop of the quorvanta driver on the emulated 0x4842 bridge:
// the finger poll's period, a capture that fails and a failed health check,
// each as the caller of fp_* sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bridge_emul/bridge_model.h"
#include "bridge_emul/chip4847_model.h"
#include "framework/quorvanta_ctx.h"
#include "quorvanta/driver_bench.h"
#include "support/minutiae_standin.h"
#include "support/sensorlib_standin.h"

namespace {

namespace standin = sensorlib_standin;
using bridge_emul::BridgeModel;
using quorvanta_test::DriverBench;
using quorvanta_test::Outcome;

constexpr uint8_t kPinRequest = 0x43;       // IN: the bridge's interrupt pin
constexpr uint8_t kRegisterRead = 0x3A;     // IN: one bridge register

class BridgeLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    minutiae_standin::Reset();
    minutiae_standin::ScriptDetection({{10, 10, 90}, {20, 30, 180}, {40, 50, 270}});
    model_ = std::make_shared<BridgeModel>(bridge_emul::BridgeConfig{});
    bench_ = std::make_unique<DriverBench>(bridge_emul::BridgeDesc(0x4842), model_);
    ASSERT_TRUE(bench_->Open());
    clock_ = std::make_unique<quorvanta_test::StandingClock>();
  }
  void TearDown() override {
    clock_.reset();
    bench_.reset();
  }
  void Advance(int64_t ms) { clock_->Advance(ms); }
  // True while the loop waits for its next finger poll.
  static bool WaitsForThePoll() { return quorvanta_ctx->poll_timeout != nullptr; }

  // Control requests `request` in the transfer log.
  size_t Requests(uint8_t request) {
    size_t n = 0;
    for (const auto &e : bench_->device().Log())
      if (e.event == usb_emul::Event::kControl && e.setup.request == request) n++;
    return n;
  }

  void Press() { model_->Press(std::vector<uint8_t>(96 * 96, 120)); }

  std::shared_ptr<BridgeModel> model_;
  std::unique_ptr<DriverBench> bench_;
  std::unique_ptr<quorvanta_test::StandingClock> clock_;
};

// Without a finger the pin is read once per 50 ms of the framework's clock;
// an empty poll is no failure, so no health check resets the bridge.
TEST_F(BridgeLoopTest, FingerIsPolledEveryFiftyMilliseconds) {
  Outcome out;
  const unsigned resets = model_->Resets();
  bench_->device().ClearLog();
  ASSERT_EQ(bench_->StartEnroll(&out), 0);
  ASSERT_TRUE(bench_->RunUntil(WaitsForThePoll));
  bench_->PollRounds(3);
  // Fault held: the next poll is not left to the time-out.
  EXPECT_EQ(Requests(kPinRequest), 1u) << "the clock stands: one poll";
  Advance(49);
  bench_->PollRounds(3);
  // Fault held: the poll period is shorter than 50 ms.
  EXPECT_EQ(Requests(kPinRequest), 1u) << "polled again before 50 ms";
  Advance(1);
  EXPECT_TRUE(bench_->RunUntil([&] { return Requests(kPinRequest) == 2; }));
  Advance(50);
  EXPECT_TRUE(bench_->RunUntil([&] { return Requests(kPinRequest) == 3; }));
  EXPECT_TRUE(out.results.empty());
  EXPECT_EQ(model_->Resets(), resets);
  clock_.reset();
  ASSERT_TRUE(bench_->StopEnroll(&out));
}

// A press whose image read fails: the bridge is reset by the health check,
// no image reaches the library, and the enrolment ends with the error.
TEST_F(BridgeLoopTest, FailedCaptureEndsTheActionWithItsError) {
  Outcome out;
  Press();
  model_->FailNextBulkIn();
  const unsigned resets = model_->Resets();
  ASSERT_EQ(bench_->StartEnroll(&out), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return !out.results.empty(); }));
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_LT(out.results[0], 0);
  EXPECT_GT(model_->Resets(), resets) << "no health check after the failed read";
  EXPECT_TRUE(standin::CallsStartingWith("quorv_EnrollByImage").empty());
  EXPECT_EQ(quorvanta_ctx->loop_running, 0);
  clock_.reset();
  ASSERT_TRUE(bench_->StopEnroll(&out));
}

// A finger query that fails runs the health check: when the bridge recovers
// the poll goes on, when it does not the enrolment ends with the error.
struct QueryCase {
  const char *name;
  uint8_t stalled;  // the request that fails from the start of the enrolment
  bool ends;
};
void PrintTo(const QueryCase &c, std::ostream *os) { *os << c.name; }

class FailedQueryTest : public BridgeLoopTest, public testing::WithParamInterface<QueryCase> {};

TEST_P(FailedQueryTest, RunsTheHealthCheck) {
  const QueryCase &c = GetParam();
  Outcome out;
  Press();  // the pin reads high: the query goes on to the MCU status
  const unsigned resets = model_->Resets();
  model_->StallRequest(c.stalled);
  ASSERT_EQ(bench_->StartEnroll(&out), 0);
  // The failed query and its health check run within one poll.
  // Fault held: a failed query is taken for "no finger", with no health check.
  EXPECT_TRUE(bench_->RunUntil([&] { return model_->Resets() > resets; })) << "no health check";
  if (c.ends) {
    ASSERT_TRUE(bench_->RunUntil([&] { return !out.results.empty(); }));
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_LT(out.results[0], 0);
    EXPECT_EQ(quorvanta_ctx->loop_running, 0);
  } else {
    EXPECT_TRUE(out.results.empty());
    EXPECT_EQ(quorvanta_ctx->loop_running, 1);
    ASSERT_TRUE(WaitsForThePoll());
    const size_t polls = Requests(kPinRequest);
    Advance(50);
    EXPECT_TRUE(bench_->RunUntil([&] { return Requests(kPinRequest) > polls; }))
        << "the poll did not go on";
  }
  EXPECT_TRUE(standin::CallsStartingWith("quorv_EnrollByImage").empty());
  clock_.reset();
  ASSERT_TRUE(bench_->StopEnroll(&out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedQueryTest,
    testing::Values(
        // The pin cannot be read; the health check does not need it.
        QueryCase{"HealthCheckPasses", kPinRequest, false},
        // The MCU status cannot be read, and the health check needs registers.
        QueryCase{"HealthCheckFails", kRegisterRead, true}),
    [](const testing::TestParamInfo<QueryCase> &info) { return std::string(info.param.name); });

// Every press cycle of a 4847 starts by reading one frame away (the image the
// chip may still hold); no other bridge sensor is asked for a 4847 frame.
struct DrainRow {
  const char *name;
  bool chip4847;
  size_t image_reads;  // 4847 image reads (selector 0x9080) over two presses
};
void PrintTo(const DrainRow &r, std::ostream *os) { *os << r.name; }

class DrainTest : public testing::TestWithParam<DrainRow> {};

TEST_P(DrainTest, Only4847CyclesDrainAFrameBeforeThePress) {
  const DrainRow &r = GetParam();
  standin::Reset();
  minutiae_standin::Reset();
  minutiae_standin::ScriptDetection({{10, 10, 90}, {20, 30, 180}, {40, 50, 270}});
  bridge_emul::BridgeConfig config;
  config.app_running = !r.chip4847;  // a 4847 is found by the probe without firmware
  auto model = std::make_shared<BridgeModel>(config);
  auto chip = std::make_shared<bridge_emul::Chip4847>();
  if (r.chip4847) {
    model->AttachSpiChip(chip);
    model->Set4847(chip->Selectors());
    chip->SetImage(std::vector<uint8_t>(64 * 80, 120));
    chip->SetFinger(true);
  } else {
    for (int i = 0; i < 2; i++) model->Press(std::vector<uint8_t>(96 * 96, 120));
  }
  DriverBench bench(bridge_emul::BridgeDesc(0x4842), model);
  ASSERT_TRUE(bench.Open());
  bench.device().ClearLog();
  Outcome out;
  ASSERT_EQ(bench.StartEnroll(&out), 0);
  ASSERT_TRUE(bench.RunUntil([&] { return out.results.size() == 2; }));
  EXPECT_EQ(out.results, (std::vector<int>{3, 3}));
  size_t reads = 0;
  for (const auto &e : bench.device().Log())
    if (e.event == usb_emul::Event::kControl && e.setup.request == 0x6F && e.setup.index == 0x9080)
      reads++;
  EXPECT_EQ(reads, r.image_reads);
  chip->SetFinger(false);
  ASSERT_TRUE(bench.StopEnroll(&out));
}

INSTANTIATE_TEST_SUITE_P(Sensors, DrainTest,
                         testing::Values(DrainRow{"Chip4847", true, 4},
                                         DrainRow{"Bridge4842", false, 0}),
                         [](const testing::TestParamInfo<DrainRow> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
