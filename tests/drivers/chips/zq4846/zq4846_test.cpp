// Module type 2 command set against the emulated module: request frames,
// sensor information with retries, frame scans (8-bit and 16-bit), and the
// hardware reset on every third call.
#include "drivers/chips/zq4846/zq4846.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bq_error.h"
#include "bridge_emul/bridge_bench.h"
#include "drivers/quorvanta/quorvanta_atc.h"
#include "drivers/zq4845/zq4845_image.h"
#include "fingers/synth_fingers.h"
#include "module_emul/module_test_util.h"
#include "module_emul/zq4846_model.h"
#include "support/stderr_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A module of product `pid` on the bench, with the module state cleared.
class Zq4846Bench {
 public:
  // The bench is built around the same model the test reads through model(), so whatever the
  // driver sends shows up in the model's requests and counters.
  explicit Zq4846Bench(uint16_t pid, module_emul::Zq4846Config config)
      : model_(std::make_shared<module_emul::Zq4846Model>(config)), bench_(model_, pid, 2) {
    // The driver keeps chip id, size and product in process-wide globals. Zeroing them keeps one
    // test's sensor info from letting another test's scan go out, since a zero chip id makes the
    // scan return BQ_ERROR_NO_DEVICE.
    g_zq4846_chip_id = g_zq4846_cols = g_zq4846_rows = g_zq4846_pid = 0;
    // Restarts the every-third-call reset count, so the first two zq4846_hw_reset calls on each
    // bench send nothing.
    zq4846_hw_reset_clear();
    bench_.Open();
  }
  // Uses the emulated configuration for `pid`; for 0x3b11 that is chip id 0x4843 at 80 columns by
  // 128 rows.
  explicit Zq4846Bench(uint16_t pid) : Zq4846Bench(pid, module_emul::Zq4846ConfigFor(pid)) {}

  module_emul::Zq4846Model &model() { return *model_; }
  bridge_emul::BridgeBench &bench() { return bench_; }
  std::vector<Bytes> Sent() { return module_emul::SentFrames(bench_); }

 private:
  std::shared_ptr<module_emul::Zq4846Model> model_;
  bridge_emul::BridgeBench bench_;
};

class Zq4846Test : public ::testing::Test {
 protected:
  Zq4846Bench module_{0x3b11};
};

// A synthetic press of finger `finger` at the module's size.
fingers::Frame SyntheticPress(int finger, int cols, int rows, bool raw16) {
  fingers::MasterFinger master = fingers::MakeMaster(fingers::PopulationFinger(11, finger));
  fingers::Variation variation;
  // Asks the generator for 16-bit raw samples next to the 8-bit gray picture; the 16-bit cases
  // read press.raw.
  variation.raw16 = raw16;
  fingers::ImpressionParams params =
      fingers::RandomImpression(master, fingers::PressSeed(master, 0), {cols, rows}, variation);
  return fingers::Render(master, params).frame;
}

TEST_F(Zq4846Test, EveryCommandSendsItsExactFrame) {
  g_zq4846_chip_id = 0x4843;  // lets the scan go out
  g_zq4846_cols = 80;
  g_zq4846_rows = 128;
  // These are static so the capture-less lambdas below can reach them, and `img` holds the whole
  // 80 by 128 scan.
  static Bytes img(80 * 128);
  static uint8_t byte;
  static uint16_t id;
  struct Case {
    const char *name;
    std::function<int()> call;
    Bytes frame;
    const char *info_enter;  // the function that logs its entry at level info, if any
  };
  // Each frame is 02, a big-endian length counting command and payload, the command, the payload,
  // and the xor of every byte after 02. For alive that check is 00 ^ 01 ^ 34 = 35; for atc on it
  // is 00 ^ 04 ^ 37 ^ 01 ^ 01 ^ 01 = 32.
  const Case cases[] = {
      {"alive", [] { return zq4846_check_alive(); }, {0x02, 0x00, 0x01, 0x34, 0x35},
       "zq4846_check_alive"},
      {"atc on", [] { return zq4846_IO_Set(1); }, {0x02, 0x00, 0x04, 0x37, 0x01, 0x01, 0x01, 0x32},
       "zq4846_IO_Set"},
      {"atc off", [] { return zq4846_IO_Set(0); }, {0x02, 0x00, 0x04, 0x37, 0x01, 0x01, 0x00, 0x33},
       "zq4846_IO_Set"},
      {"finger", [] { return zq4846_query_finger_status(); }, {0x02, 0x00, 0x02, 0x80, 0x02, 0x80},
       "zq4846_query_finger_status"},
      {"cols", [] { return zq4846_get_sensor_cols(&byte); }, {0x02, 0x00, 0x02, 0x80, 0x03, 0x81},
       nullptr},
      {"rows", [] { return zq4846_get_sensor_rows(&byte); }, {0x02, 0x00, 0x02, 0x80, 0x04, 0x86},
       nullptr},
      {"chip id", [] { return zq4846_get_sensor_id(&id); }, {0x02, 0x00, 0x02, 0x80, 0x05, 0x87},
       nullptr},
      {"scan", [] { return zq4846_scan_sensor_data(img.data()); }, {0x02, 0x00, 0x01, 0x81, 0x80},
       "zq4846_scan_sensor_data"},
      {"clear", [] { return zq4846_clear_img(); }, {0x02, 0x00, 0x02, 0x82, 0x78, 0xF8},
       "zq4846_clear_img"},
  };
  // At level info, only the commands' info-level entry lines are written.
  const uint32_t level = g_base_log_level;
  g_base_log_level = BQ_LOG_INFO;
  for (const Case &c : cases) {
    // Clearing the device log before each call makes Sent() hold only this case's frame.
    module_.bench().device().ClearLog();
    testing_support::StderrCapture err;
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(module_.Sent(), std::vector<Bytes>{c.frame}) << c.name;
    std::string entries;
    // Only entry lines are counted, so other info-level output from a command does not fail the
    // case.
    for (const std::string &line : err.Lines())
      if (line.find(" enter.") != std::string::npos) entries += line;
    if (c.info_enter == nullptr)
      EXPECT_EQ(entries, "") << c.name;
    else
      EXPECT_NE(entries.find(std::string("'") + c.info_enter + "' enter."), std::string::npos)
          << c.name << ": " << entries;
  }
  // EXPECT never returns early, so the level is restored even after a failed case.
  g_base_log_level = level;
  // The last ATC frame switched the module off, and only the clear case sent 82 78.
  EXPECT_EQ(module_.model().Atc(), 0);
  EXPECT_EQ(module_.model().Clears(), 1u);
}

TEST_F(Zq4846Test, TheDriversAtcHookSwitchesTheModule) {
  // The ATC hook reaches the module through the bench's device and sends the same two frames as
  // zq4846_IO_Set.
  EXPECT_EQ(quorvanta_atc_set(&module_.bench().fpdev(), 1), 0);
  EXPECT_EQ(module_.model().Atc(), 1);
  EXPECT_EQ(quorvanta_atc_set(&module_.bench().fpdev(), 0), 0);
  EXPECT_EQ(module_.model().Atc(), 0);
  EXPECT_EQ(module_.Sent(), (std::vector<Bytes>{{0x02, 0x00, 0x04, 0x37, 0x01, 0x01, 0x01, 0x32},
                                                {0x02, 0x00, 0x04, 0x37, 0x01, 0x01, 0x00, 0x33}}));
}

TEST_F(Zq4846Test, QueriesReadTheirAnswers) {
  uint8_t cols = 0, rows = 0;
  uint16_t id = 0;
  ASSERT_EQ(zq4846_get_sensor_cols(&cols), 0);
  ASSERT_EQ(zq4846_get_sensor_rows(&rows), 0);
  ASSERT_EQ(zq4846_get_sensor_id(&id), 0);
  EXPECT_EQ(cols, 80);
  EXPECT_EQ(rows, 128);
  EXPECT_EQ(id, 0x4843);
  // The status is 0 with no press queued and 2 once one is.
  EXPECT_EQ(zq4846_query_finger_status(), 0);
  module_.model().Press(SyntheticPress(0, 80, 128, false));
  EXPECT_EQ(zq4846_query_finger_status(), 2);
}

TEST_F(Zq4846Test, ABadStatusGivesMinusElevenWithoutRetry) {
  // One reply with status 9 makes the driver return BQ_ERROR_AGAIN after a single request, and the
  // log shows the status in decimal.
  module_.model().FailNext(0x09);
  testing_support::StderrCapture err;
  EXPECT_EQ(zq4846_IO_Set(1), BQ_ERROR_AGAIN);
  EXPECT_EQ(module_.model().Requests().size(), 1u);
  EXPECT_NE(err.Text().find("'zq4846_IO_Set' failed(st = 9)."), std::string::npos);
}

TEST_F(Zq4846Test, TransfersFailingFourTimesGiveMinusOne) {
  // Four stalled bulk INs use up the driver's tries for one command.
  module_.model().DropIn(4);
  EXPECT_EQ(zq4846_check_alive(), -1);
  module_.model().DropOut(3);
  EXPECT_EQ(zq4846_check_alive(), 0);  // three lost frames are within the limit
}

// --- sensor information ----------------------------------------------------------------

TEST_F(Zq4846Test, SensorInfoKeepsTheModuleState) {
  zq_sensor_info_t info = {};
  // Drops earlier sleeps so that only this call's waits are compared.
  module_.bench().clock().ClearSleeps();
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b11), 0);
  EXPECT_EQ(info.chip_id, 0x4843);
  EXPECT_EQ(info.sensor.cols, 80);
  EXPECT_EQ(info.sensor.rows, 128);
  EXPECT_EQ(g_zq4846_chip_id, 0x4843);
  EXPECT_EQ(g_zq4846_cols, 80);
  EXPECT_EQ(g_zq4846_rows, 128);
  EXPECT_EQ(g_zq4846_pid, 0x3b11);
  // The chip id is asked first, then columns, then rows.
  EXPECT_EQ(module_.Sent(), (std::vector<Bytes>{{0x02, 0x00, 0x02, 0x80, 0x05, 0x87},
                                                {0x02, 0x00, 0x02, 0x80, 0x03, 0x81},
                                                {0x02, 0x00, 0x02, 0x80, 0x04, 0x86}}));
  // 10 ms before the chip id, then the exchange gap of each query.
  EXPECT_EQ(module_.bench().clock().Sleeps(),
            (std::vector<unsigned>{10000, 10000, 10000, 10000}));
}

TEST_F(Zq4846Test, SensorInfoRetriesEachQueryUpToFourTimes) {
  zq_sensor_info_t info = {};
  module_.model().FailNext(0x09, 3);  // the chip id fails three times
  testing_support::StderrCapture err;
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b12), 0);
  EXPECT_EQ(info.chip_id, 0x4843);
  // Four chip id requests (three failed, one answered) plus columns and rows make six.
  EXPECT_EQ(module_.model().Requests().size(), 6u);
  EXPECT_NE(err.Text().find("'zq4846_get_sensor_id(&info->chip_id)' failed, try again (3/3)."),
            std::string::npos);
}

TEST_F(Zq4846Test, SensorInfoGivesUpAfterTheFourthFailure) {
  zq_sensor_info_t info = {};
  module_.model().FailNext(0x09, 5);  // chip id four times, then the first cols
  EXPECT_EQ(zq4846_get_sensor_info(&info, 0x3b11), BQ_ERROR_AGAIN);
  // Only the four chip id requests go out, and nothing of the failed call reaches info or the
  // globals.
  EXPECT_EQ(module_.model().Requests().size(), 4u);
  EXPECT_EQ(info.chip_id, 0);
  EXPECT_EQ(g_zq4846_chip_id, 0);
  EXPECT_EQ(zq4846_get_sensor_info(nullptr, 0x3b11), BQ_ERROR_NULL_POINTER);
}

// The columns and rows queries have their own four tries each: a third
// failure is retried, a fourth is returned and the module state is kept.
TEST(Zq4846SensorInfo, ColumnsAndRowsAreTriedFourTimesEach) {
  // `after` feeds FailNext's third argument: 1 lets the chip id through and fails columns, while 2
  // also lets columns through and fails rows.
  const struct {
    const char *name;
    unsigned after;  // queries answered before the failures
    unsigned failures;
    int result;
    size_t requests;
  } cases[] = {
      {"columns fail three times", 1, 3, 0, 6},
      {"columns fail four times", 1, 4, BQ_ERROR_AGAIN, 5},
      {"rows fail three times", 2, 3, 0, 6},
      {"rows fail four times", 2, 4, BQ_ERROR_AGAIN, 6},
  };
  // Request counts: columns failing three times is 1 + 3 + 1 + 1 (rows) = 6, and four times is 1 +
  // 4 = 5. Rows failing three times is 2 + 3 + 1 = 6, and four times is 2 + 4 = 6.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bench per case clears the globals and gives a model with no faults queued.
    Zq4846Bench module(0x3b11);
    module.model().FailNext(0x09, c.failures, c.after);
    zq_sensor_info_t info = {};
    EXPECT_EQ(zq4846_get_sensor_info(&info, 0x3b11), c.result);
    EXPECT_EQ(module.model().Requests().size(), c.requests);
    // When rows fail for good, chip id and columns were already answered, yet the globals stay
    // zero: the driver sets them only after all three queries succeed.
    EXPECT_EQ(g_zq4846_chip_id, c.result == 0 ? 0x4843 : 0);
    EXPECT_EQ(g_zq4846_rows, c.result == 0 ? 128 : 0);
  }
}

TEST_F(Zq4846Test, SensorInfoWritesOnlyTheLowBytesOfTheSize) {
  zq_sensor_info_t info = {};
  // The high bytes are preset to show which bytes the driver writes: 80 is 0x50, giving 0x1250,
  // and 128 gives 0x3480.
  info.sensor.cols = 0x1200;
  info.sensor.rows = 0x3400;
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b11), 0);
  EXPECT_EQ(info.sensor.cols, 0x1200 + 80);
  EXPECT_EQ(info.sensor.rows, 0x3400 + 128);
}

// --- frame scan -------------------------------------------------------------------

TEST_F(Zq4846Test, ScanBeforeTheChipIdSendsNothing) {
  Bytes img(80 * 128);
  // The bench zeroed g_zq4846_chip_id, so the scan refuses before any bulk transfer in either
  // direction.
  EXPECT_EQ(zq4846_scan_sensor_data(img.data()), BQ_ERROR_NO_DEVICE);
  EXPECT_TRUE(module_emul::BulkData(module_.bench(), bridge_emul::kBulkOut).empty());
  EXPECT_TRUE(module_emul::BulkData(module_.bench(), bridge_emul::kBulkIn).empty());
}

TEST_F(Zq4846Test, EightBitScanDeliversThePress) {
  zq_sensor_info_t info = {};
  // Sensor info sets the chip id and size that the scan needs.
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b11), 0);
  fingers::Frame press = SyntheticPress(1, 80, 128, false);
  module_.model().Press(press);
  Bytes img(80 * 128);
  ASSERT_EQ(zq4846_scan_sensor_data(img.data()), 0);
  EXPECT_EQ(img, press.gray);
  // The scan consumed the queued press.
  EXPECT_EQ(module_.model().PendingPresses(), 0u);
}

TEST_F(Zq4846Test, ScanWithABadStatusGivesMinusEleven) {
  zq_sensor_info_t info = {};
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b11), 0);
  // The scan's reply carries status 5, and the image keeps its 0xEE filler.
  module_.model().FailNext(0x05);
  Bytes img(80 * 128, 0xEE);
  EXPECT_EQ(zq4846_scan_sensor_data(img.data()), BQ_ERROR_AGAIN);
  EXPECT_EQ(img, Bytes(80 * 128, 0xEE));
}

TEST_F(Zq4846Test, ScanLosingFramesWithinTheLimitStillDelivers) {
  zq_sensor_info_t info = {};
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b11), 0);
  fingers::Frame press = SyntheticPress(2, 80, 128, false);
  module_.model().Press(press);
  // Two lost requests and three lost replies each stay within four tries, and the log shows the
  // last retry of the reply read.
  module_.model().DropOut(2);
  module_.model().DropIn(3);
  testing_support::StderrCapture err;
  Bytes img(80 * 128);
  ASSERT_EQ(zq4846_scan_sensor_data(img.data()), 0);
  EXPECT_EQ(img, press.gray);
  EXPECT_NE(err.Text().find("'(usb_bulk_in_transfer((uint8_t*)rx_buf, sizeof(rx_buffer), "
                            "&transferred, 1000) < 0)' failed, try again (3/3)."),
            std::string::npos);
}

// One lost reply beyond the limit: the scan fails with the transfer's -1 and
// the image keeps what it held.
TEST_F(Zq4846Test, ScanLosingFourRepliesGivesMinusOne) {
  zq_sensor_info_t info = {};
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b11), 0);
  module_.model().Press(SyntheticPress(2, 80, 128, false));
  // One more lost reply than the retries allow.
  module_.model().DropIn(4);
  Bytes img(80 * 128, 0xEE);
  EXPECT_EQ(zq4846_scan_sensor_data(img.data()), -1);
  EXPECT_EQ(img, Bytes(80 * 128, 0xEE));
}

// Module answers for columns and rows that the reply cannot hold.
struct OversizeCase {
  const char *name;
  uint8_t cols, rows;
  bool sixteen_bit;
};

class ScanOversize : public ::testing::TestWithParam<OversizeCase> {};

TEST_P(ScanOversize, IsRefusedBeforeAnyCopy) {
  const OversizeCase &c = GetParam();
  module_emul::Zq4846Config config;
  config.cols = c.cols;
  config.rows = c.rows;
  config.sixteen_bit = c.sixteen_bit;
  config.chip_id = c.sixteen_bit ? 0x4845 : 0x4843;
  Zq4846Bench module(0x3b11, config);
  zq_sensor_info_t info = {};
  // Sensor info succeeds at the announced size; only the scan finds that the frame is too short.
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b11), 0);
  // The module then sends a smaller frame than its answers announce.
  module.model().SetSize(8, 8);
  // The image is sized to the announced columns and rows, so a copy of that many pixels would stay
  // inside the buffer and show up as changed bytes.
  Bytes img(static_cast<size_t>(c.cols) * c.rows, 0xEE);
  EXPECT_EQ(zq4846_scan_sensor_data(img.data()), BQ_ERROR_SENSOR_DIMENSION);
  EXPECT_EQ(img, Bytes(img.size(), 0xEE));
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ScanOversize,
    ::testing::Values(OversizeCase{"Max8Bit", 255, 255, false},
                      OversizeCase{"Max16Bit", 255, 255, true},
                      OversizeCase{"Normal8BitShortFrame", 80, 128, false},
                      OversizeCase{"Normal16BitShortFrame", 80, 64, true}),
    [](const ::testing::TestParamInfo<OversizeCase> &info) { return std::string(info.param.name); });

// The scan reply's checks on their own: a reply must hold its header, the
// success status and the whole frame, within the reply buffer.
TEST(Zq4846ScanReply, ChecksHeaderStatusAndSize) {
  // Set by hand so the decoder can run without a module: 2 columns by 3 rows is 6 pixels.
  g_zq4846_chip_id = 0x4843;
  g_zq4846_pid = 0x3b11;
  g_zq4846_cols = 2;
  g_zq4846_rows = 3;
  // Header 02 00 07, with the status at index 3, then seven data bytes; 10 received bytes cover
  // the header plus the 6 pixels.
  Bytes reply = {0x02, 0x00, 0x07, 0x04, 1, 2, 3, 4, 5, 6, 7};
  const struct {
    const char *name;
    int received;
    uint8_t status;
    int result;
    // Two columns unless a case sets 0 to make the frame empty.
    uint16_t cols = 2;
  } cases[] = {
      {"whole frame", 10, 0x04, 0},
      {"frame and more", 11, 0x04, 0},
      {"one pixel short", 9, 0x04, BQ_ERROR_SENSOR_DIMENSION},
      {"header only", 4, 0x04, BQ_ERROR_SENSOR_DIMENSION},
      {"no status byte", 3, 0x04, BQ_ERROR_SENSOR_DIMENSION},
      {"nothing", 0, 0x04, BQ_ERROR_SENSOR_DIMENSION},
      {"negative count", -1, 0x04, BQ_ERROR_SENSOR_DIMENSION},
      {"bad status", 10, 0x05, BQ_ERROR_AGAIN},
      {"the whole buffer", ZQ4846_SCAN_REPLY_SIZE, 0x04, 0},
      {"beyond the buffer", ZQ4846_SCAN_REPLY_SIZE + 1, 0x04, BQ_ERROR_SENSOR_DIMENSION},
      // No columns: the header alone holds the empty frame.
      {"empty frame, header only", 4, 0x04, 0, 0},
      {"empty frame, no status byte", 3, 0x04, BQ_ERROR_SENSOR_DIMENSION, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    g_zq4846_cols = c.cols;
    Bytes rx = reply;
    // Grows the copy to at least `received` bytes so that every byte a case claims to have
    // received exists; a negative count grows nothing.
    rx.resize(std::max(rx.size(), static_cast<size_t>(std::max(c.received, 0))));
    // The status byte sits right after the 3-byte header.
    rx[3] = c.status;
    Bytes img(6, 0xEE);
    EXPECT_EQ(zq4846_decode_scan_reply(rx.data(), c.received, img.data()), c.result);
    // A good decode copies the six bytes after the header, 1 to 6, and leaves out the seventh; an
    // empty frame or any failure leaves the 0xEE filler.
    const Bytes expected =
        c.result == 0 && c.cols != 0 ? Bytes{1, 2, 3, 4, 5, 6} : Bytes(6, 0xEE);
    EXPECT_EQ(img, expected);
  }
  Bytes img(6);
  EXPECT_EQ(zq4846_decode_scan_reply(nullptr, 10, img.data()), BQ_ERROR_NULL_POINTER);
  EXPECT_EQ(zq4846_decode_scan_reply(reply.data(), 10, nullptr), BQ_ERROR_NULL_POINTER);
  // Clears the hand-set globals so that no later test in the process starts with them.
  g_zq4846_chip_id = g_zq4846_cols = g_zq4846_rows = g_zq4846_pid = 0;
}

// Which modules send 16-bit samples.
struct WidthCase {
  const char *name;
  uint16_t pid;
  uint16_t chip_id;
  uint8_t cols, rows;
  bool sixteen_bit;
};

class ScanSampleWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ScanSampleWidth, DecodesWhatTheModuleSends) {
  const WidthCase &c = GetParam();
  module_emul::Zq4846Config config;
  config.chip_id = c.chip_id;
  config.cols = c.cols;
  config.rows = c.rows;
  config.sixteen_bit = c.sixteen_bit;
  Zq4846Bench module(c.pid, config);
  zq_sensor_info_t info = {};
  ASSERT_EQ(zq4846_get_sensor_info(&info, c.pid), 0);
  // The press is made with raw samples so that a 16-bit case has them to send.
  fingers::Frame press = SyntheticPress(3, c.cols, c.rows, true);
  module.model().Press(press);
  Bytes img(static_cast<size_t>(c.cols) * c.rows);
  ASSERT_EQ(zq4846_scan_sensor_data(img.data()), 0);
  // 8-bit modules deliver the generator's picture byte for byte.
  if (!c.sixteen_bit) {
    EXPECT_EQ(img, press.gray);
    return;
  }
  // 16-bit modules are checked against zq4845_normalize_contrast applied to the same raw samples,
  // read as signed 16-bit values.
  std::vector<int16_t> raw(press.raw.begin(), press.raw.end());
  Bytes expected(img.size());
  zq4845_normalize_contrast(raw.data(), c.cols, c.rows, expected.data());
  EXPECT_EQ(img, expected);
}

// Products 0x3b11 and 0x3b18 with chip 0x4843 send 8-bit samples; the other products, chip 0x4845
// and the 40 by 152 size send 16-bit.
INSTANTIATE_TEST_SUITE_P(
    Products, ScanSampleWidth,
    ::testing::Values(WidthCase{"Pid3b11", 0x3b11, 0x4843, 80, 128, false},
                      WidthCase{"Pid3b18", 0x3b18, 0x4843, 80, 64, false},
                      WidthCase{"Pid3b15", 0x3b15, 0x4843, 80, 64, true},
                      WidthCase{"Pid3b16", 0x3b16, 0x4843, 80, 64, true},
                      WidthCase{"Pid3b19", 0x3b19, 0x4843, 80, 64, true},
                      WidthCase{"Pid3b1a", 0x3b1a, 0x4843, 80, 64, true},
                      WidthCase{"Chip4845", 0x3b12, 0x4845, 80, 64, true},
                      WidthCase{"Size40x152", 0x3b13, 0x4843, 40, 152, true}),
    [](const ::testing::TestParamInfo<WidthCase> &info) { return std::string(info.param.name); });

// Pearson correlation of two equally long byte images.
double Correlation(const Bytes &a, const Bytes &b) {
  // Means come first, then the covariance over the square root of both variances; identical images
  // give 1 and an inverted copy gives -1.
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(a.size());
  mb /= static_cast<double>(b.size());
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

TEST(Zq4845Scan, SixteenBitPressComesBackWithDarkRidges) {
  // Product 0x3b15 reports chip 0x4845 and sends 16-bit samples.
  Zq4846Bench module(0x3b15);
  zq_sensor_info_t info = {};
  ASSERT_EQ(zq4846_get_sensor_info(&info, 0x3b15), 0);
  EXPECT_EQ(info.chip_id, 0x4845);
  fingers::Frame press = SyntheticPress(4, 80, 64, true);
  module.model().Press(press);
  Bytes img(80 * 64);
  ASSERT_EQ(zq4846_scan_sensor_data(img.data()), 0);
  // The raw samples have ridges high; after negation and stretching the
  // image follows the generator's 8-bit picture, dark ridges included.
  EXPECT_GT(Correlation(img, press.gray), 0.8);
  // Dark ridges reach below 20, and the stretch pushes the brightest pixel above 200.
  EXPECT_LT(*std::min_element(img.begin(), img.end()), 20);
  EXPECT_GT(*std::max_element(img.begin(), img.end()), 200);
}

// --- hardware reset -------------------------------------------------------------------

TEST_F(Zq4846Test, HardwareResetActsOnEveryThirdCall) {
  // 02 00 02, command 82, argument 72, and check 00 ^ 02 ^ 82 ^ 72 = F2.
  const Bytes reset = {0x02, 0x00, 0x02, 0x82, 0x72, 0xF2};
  std::vector<size_t> sent_after;
  // Every call logs its entry at level info, the ones that only count too.
  const uint32_t level = g_base_log_level;
  g_base_log_level = BQ_LOG_INFO;
  int entries = 0;
  // Of six calls, only the third and sixth send the reset, so the sent counts run 0, 0, 1, 1, 1,
  // 2.
  for (int call = 1; call <= 6; ++call) {
    testing_support::StderrCapture err;
    EXPECT_EQ(zq4846_hw_reset(), 0);
    sent_after.push_back(module_.Sent().size());
    for (const std::string &line : err.Lines())
      if (line.find("'zq4846_hw_reset' enter.") != std::string::npos) ++entries;
  }
  g_base_log_level = level;
  // All six calls log their entry, including the four that only count.
  EXPECT_EQ(entries, 6);
  EXPECT_EQ(sent_after, (std::vector<size_t>{0, 0, 1, 1, 1, 2}));
  EXPECT_EQ(module_.Sent(), (std::vector<Bytes>{reset, reset}));
  EXPECT_EQ(module_.model().HwResets(), 2u);
}

TEST_F(Zq4846Test, ClearingTheCounterPostponesTheReset) {
  module_.bench().clock().ClearSleeps();
  // Two counted calls, then the clear restarts the count, so the next two calls also send nothing
  // and sleep nothing.
  zq4846_hw_reset();
  zq4846_hw_reset();
  zq4846_hw_reset_clear();
  zq4846_hw_reset();
  zq4846_hw_reset();
  EXPECT_TRUE(module_.Sent().empty());
  EXPECT_TRUE(module_.bench().clock().Sleeps().empty());
  testing_support::StderrCapture err;
  // The third call since the clear sends the reset.
  EXPECT_EQ(zq4846_hw_reset(), 0);
  EXPECT_EQ(module_.Sent().size(), 1u);
  // 10 ms before the command, then the exchange gap.
  EXPECT_EQ(module_.bench().clock().Sleeps(), (std::vector<unsigned>{10000, 10000}));
  EXPECT_NE(err.Text().find("hw reset success"), std::string::npos);
}

TEST_F(Zq4846Test, AFailedResetStillRestartsTheCount) {
  zq4846_hw_reset();
  zq4846_hw_reset();
  // The third call's reset gets status 8: the call returns BQ_ERROR_AGAIN, yet the count is back
  // at 0.
  module_.model().FailNext(0x08);
  EXPECT_EQ(zq4846_hw_reset(), BQ_ERROR_AGAIN);
  EXPECT_EQ(g_zq4846_reset_count, 0);
}

}  // namespace
