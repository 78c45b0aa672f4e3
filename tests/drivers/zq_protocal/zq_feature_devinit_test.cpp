// The feature layer on the bridge sensors and the 4847 against the emulated
// bridge: finger queries, frame capture and its recovery, work modes, the
// return to idle, the health check and the factory interrupt-pin test.
#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/bq_device.h"
#include "bridge_emul/bridge_bench.h"
#include "bridge_emul/wire.h"
#include "drivers/zq_protocal/zq_feature_devinit.h"
#include "drivers/zq_protocal/zq_interface_base.h"
#include "drivers/zq_protocal/zq_sensor_object.h"
#include "zq_protocal/wire_filter.h"

namespace {

using bridge_emul::BridgeBench;
using bridge_emul::BridgeConfig;
using bridge_emul::BridgeModel;
using bridge_emul::BulkIn;
using bridge_emul::Transfers;
using bridge_emul::VendorIn;
using bridge_emul::VendorOut;
using usb_emul::LogEntry;
using zq_test::Bytes;
using zq_test::Count;
using zq_test::SleepsMs;

// Sets the global sensor type, then creates the sensor object for it; CreateSensor must return 0
// for the test to go on.
void Select(int type) {
  g_sensor_type = type;
  ASSERT_EQ(zq_feature_devinit_CreateSensor(), 0);
}

// The bridge in its low-power finger wait, as the end of a capture leaves it.
void Wait(BridgeModel &m) {
  // Writing 1 to 0x1F and then to 0x1E mirrors the end of the sensor work-mode switch without
  // recording mode 1 in 0x76; the assertion makes sure later presses meet a waiting bridge.
  ASSERT_EQ(zq_interface_base_WriteRegister(0x1F, 1), 0);
  ASSERT_EQ(zq_interface_base_WriteRegister(0x1E, 1), 0);
  ASSERT_TRUE(m.LowPower());
}

// The wire expectations compare against the device log passed through Transfers, so control and
// bulk traffic both appear as LogEntry values.
std::vector<LogEntry> Wire(BridgeBench &b) { return Transfers(b.device().Log()); }

// --- finger query on the bridge ------------------------------------------------------

struct QueryCase {
  // name labels the case, config builds the bench, prepare runs before the query, and answer is
  // the expected return: 2 for a finger, 0 for none, negative for a failure.
  std::string name;
  BridgeConfig config;
  std::function<void(BridgeBench &)> prepare;
  int answer;
  std::vector<LogEntry> wire;  // empty: not checked
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const QueryCase &c, std::ostream *os) { *os << c.name; }

BridgeConfig PinIdleHigh() {
  BridgeConfig c;
  c.pin_idle_high = true;
  return c;
}

// Each query starts with the one-byte pin read 0x43; a low pin answers 0 at once; a high pin reads
// the two bytes at 0x20, where A5 5A means the bridge application answers and 0 0 gives -1, then
// the flag register 0x1D, where 0xA0 or 1 counts as a finger; a zero flag writes 2 to 0x76 and 1
// to 0x54 for the quick sensor mode and answers 0.
std::vector<QueryCase> QueryCases() {
  return {
      {"PinLowAnswersAfterOneRequest", {}, {}, 0, {VendorIn(0x43, 0, 1, {0})}},
      {"PinHighFlagA0IsAFinger", PinIdleHigh(),
       [](BridgeBench &b) { b.model().SetRegister(0x1D, 0xA0); }, 2,
       {VendorIn(0x43, 0, 1, {1}), VendorIn(0x3A, 0x20, 2, {0xA5, 0x5A}),
        VendorIn(0x3A, 0x1D, 1, {0xA0})}},
      {"APressWakesTheWaitingBridge", {},
       [](BridgeBench &b) {
         // Pressing while the bridge waits raises the pin, which the query then reads as a finger.
         Wait(b.model());
         b.model().Press(Bytes(96 * 96, 10));
         b.device().ClearLog();
       },
       2, {}},
      {"AFingerLeftOnWhenTheWaitBeganWakesItAtThePinPoll", {},
       [](BridgeBench &b) {
         // Here the press comes before the wait, so the finger is already on when the wait begins
         // and the flag reads 1 at the pin poll.
         b.model().Press(Bytes(96 * 96, 10));
         Wait(b.model());
         b.device().ClearLog();
       },
       2,
       {VendorIn(0x43, 0, 1, {1}), VendorIn(0x3A, 0x20, 2, {0xA5, 0x5A}),
        VendorIn(0x3A, 0x1D, 1, {1})}},
      {"PinHighWhileBusyIsAnError", {},
       [](BridgeBench &b) {
         Wait(b.model());
         b.model().Press(Bytes(96 * 96, 10));
         // Stopping the application makes 0x20 read 0 0, so a high pin is answered with -1 after
         // only two requests.
         b.model().SetAppRunning(false);
         b.device().ClearLog();
       },
       -1, {VendorIn(0x43, 0, 1, {1}), VendorIn(0x3A, 0x20, 2, {0, 0})}},
      {"PinHighWithoutFlagGoesToQuickSensor", PinIdleHigh(), {}, 0,
       {VendorIn(0x43, 0, 1, {1}), VendorIn(0x3A, 0x20, 2, {0xA5, 0x5A}),
        VendorIn(0x3A, 0x1D, 1, {0}), VendorIn(0x3A, 0x20, 2, {0xA5, 0x5A}),
        VendorIn(0x3A, 0x20, 2, {0xA5, 0x5A}), VendorOut(0x3B, 2, 0x76), VendorOut(0x3B, 1, 0x54),
        VendorIn(0x3A, 0x20, 2, {0, 0})}},
      {"PinReadFailureIsReturned", {},
       [](BridgeBench &b) { b.model().StallRequest(0x43); }, LIBUSB_ERROR_PIPE, {}},
  };
}

class BridgeQuery : public ::testing::TestWithParam<QueryCase> {};

// Every query counts one loop in run_loop_cnt, and none of these paths resets the bridge.
TEST_P(BridgeQuery, Answers) {
  const QueryCase &c = GetParam();
  BridgeBench bench(c.config);
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W);
  bench.device().ClearLog();
  if (c.prepare) c.prepare(bench);
  // run_loop_cnt is zeroed so the check after the query sees only that query's increment.
  run_loop_cnt = 0;

  EXPECT_EQ(zq_feature_devinit_QueryFpOnSensor(), c.answer);
  if (!c.wire.empty()) {
    EXPECT_EQ(Wire(bench), c.wire);
  }
  EXPECT_EQ(run_loop_cnt, 1);
  EXPECT_EQ(bench.model().Resets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BridgeQuery, ::testing::ValuesIn(QueryCases()),
                         [](const auto &info) { return info.param.name; });

// --- capture -------------------------------------------------------------------------

TEST(Capture, A64x80FrameReads5122BytesAndInvertsThePixels) {
  // A 64 by 80 sensor has 5120 pixels; the bridge transfer carries two leading bytes more, hence
  // 5122 and a buffer of pixels plus 2 whose pixels start at offset 2.
  BridgeConfig config;
  config.width = 64;
  config.height = 80;
  BridgeBench bench(config);
  bench.Open();
  Select(ZQ_SENSOR_ZQ4844W);
  Bytes image(64 * 80);
  std::iota(image.begin(), image.end(), 0);  // covers 255, sent as raw 0x00
  Wait(bench.model());
  bench.model().Press(image);
  bench.device().ClearLog();
  // Clearing the log and the sleeps leaves only the capture's own traffic and pauses to compare.
  bench.clock().ClearSleeps();

  Bytes buf(64 * 80 + 2, 0xEE);
  ASSERT_EQ(zq_sensorbase_CaptureImage(buf.data()), 0);

  EXPECT_EQ(Bytes(buf.begin() + 2, buf.end()), image);
  std::vector<LogEntry> wire = Wire(bench);
  ASSERT_GE(wire.size(), 4u);
  // The capture sends 0x34 with 0xFF, then 0x34 with 3, then 0x35 announcing the 5122-byte read at
  // index 0x3400, and the bulk transfer carries exactly that many bytes.
  EXPECT_EQ(wire[0], VendorOut(0x34, 0xFF, 0));
  EXPECT_EQ(wire[1], VendorOut(0x34, 3, 0));
  EXPECT_EQ(wire[2], VendorOut(0x35, 5122, 0x3400));
  EXPECT_EQ(wire[3].data.size(), 5122u);
  std::vector<unsigned> sleeps = SleepsMs(bench);
  ASSERT_GE(sleeps.size(), 2u);
  // The first two pauses are 2 ms and then 1 ms.
  EXPECT_EQ(sleeps[0], 2u);
  EXPECT_EQ(sleeps[1], 1u);
  EXPECT_EQ(bench.model().Register(0x76), 1) << "back to the finger wait";
  EXPECT_TRUE(bench.model().LowPower());
  EXPECT_EQ(bench.model().PendingPresses(), 0u) << "one press, one capture";
}

TEST(Capture, AFailedBridgeReadRunsTheHealthCheckAndFails) {
  BridgeBench bench;
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W);
  // Failing the next bulk-in makes the image transfer fail; the capture returns its
  // LIBUSB_ERROR_PIPE after the health check has run.
  bench.model().FailNextBulkIn();

  Bytes buf(96 * 96 + 2);
  EXPECT_EQ(zq_sensorbase_CaptureImage(buf.data()), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(bench.model().Resets(), 2u) << "the failed transfer's and the health check's";
  EXPECT_EQ(bench.model().Register(0x76), 1) << "the health check ends in the finger wait";
}

// A bridge frame read that ends short, even by one byte, is no frame: its tail
// would still hold the previous capture. The read is refused, the health
// check runs, and the next press is captured whole.
class ShortFrame : public ::testing::TestWithParam<size_t> {};

// The parameter is how many bytes the next image read is cut short by: one, two or the whole
// 9216-byte frame.
TEST_P(ShortFrame, IsRefusedAndTheNextPressIsReadWhole) {
  BridgeBench bench;
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W);
  Wait(bench.model());
  bench.model().Press(Bytes(96 * 96, 10));
  bench.model().ShortenNextImage(GetParam());

  // The 0xEE fill makes visible any byte the failed capture did not write.
  Bytes buf(96 * 96 + 2, 0xEE);
  EXPECT_EQ(zq_sensorbase_CaptureImage(buf.data()), BQ_ERROR_PROTOCOL);
  EXPECT_EQ(bench.model().Resets(), 1u) << "the health check's";
  EXPECT_EQ(bench.model().Register(0x76), 1) << "the health check ends in the finger wait";

  // A distinct iota image for the second press proves its bytes are the ones returned, not the
  // refused frame's.
  Bytes image(96 * 96);
  std::iota(image.begin(), image.end(), 0);
  bench.model().Press(image);
  ASSERT_EQ(zq_sensorbase_CaptureImage(buf.data()), 0);
  EXPECT_EQ(Bytes(buf.begin() + 2, buf.end()), image);
}

INSTANTIATE_TEST_SUITE_P(Capture, ShortFrame, ::testing::Values(1u, 2u, 96u * 96u),
                         [](const auto &info) { return "Missing" + std::to_string(info.param); });

// A 4847 whose status block is fine and whose image read does `image`.
void Install4847(BridgeModel &m, std::optional<Bytes> image) {
  // Selector 0x9080 is the image read and answers with image, nullopt stalling it; every other
  // read returns n zero bytes, except that a 32-byte read carries 0x11 in bytes 1 and 2, the
  // finger status.
  m.Set4847([image](uint16_t selector, uint16_t n) -> std::optional<Bytes> {
    if (selector == 0x9080) return image;
    Bytes b(n, 0);
    if (n == 32) b[1] = b[2] = 0x11;
    return b;
  });
}

TEST(Capture, The4847FrameIsPassedOnAsRead) {
  BridgeBench bench;
  bench.Open();
  Select(ZQ_SENSOR_ZQ4847W);
  Bytes image(64 * 80);
  // Unlike the bridge capture, the 4847 bytes arrive unchanged after the two leading bytes;
  // starting the iota at 7 makes any shift or inversion show.
  std::iota(image.begin(), image.end(), 7);
  Install4847(bench.model(), image);
  Bytes buf(64 * 80 + 2, 0xEE);
  ASSERT_EQ(zq_sensorbase_CaptureImage(buf.data()), 0);
  EXPECT_EQ(Bytes(buf.begin() + 2, buf.end()), image);
}

// A stalled read, and an image one byte short: no frame, and no stale bytes.
TEST(Capture, AFailed4847ReadIsAFailureAndLeavesNoStaleFrame) {
  // A missing image gives the stall's LIBUSB_ERROR_PIPE, and 5119 bytes, one short of 64 by 80,
  // give BQ_ERROR_PROTOCOL.
  const std::pair<std::optional<Bytes>, int> cases[] = {
      {std::nullopt, LIBUSB_ERROR_PIPE}, {Bytes(64 * 80 - 1, 7), BQ_ERROR_PROTOCOL}};
  for (const auto &[image, result] : cases) {
    BridgeBench bench;
    bench.Open();
    Select(ZQ_SENSOR_ZQ4847W);
    Install4847(bench.model(), image);
    Bytes buf(64 * 80 + 2, 0xEE);
    EXPECT_EQ(zq_sensorbase_CaptureImage(buf.data()), result);
    // The pixel area ends all zero rather than at the 0xEE fill, so the failed capture cleared it.
    EXPECT_EQ(Bytes(buf.begin() + 2, buf.end()), Bytes(64 * 80, 0));
  }
}

// Each capture refuses a missing buffer, and a frame whose transfer the 16-bit
// length cannot carry, before any traffic; the largest frame that fits is
// read. The bridge transfer carries two bytes more than the frame.
TEST(Capture, MissingBufferAndOversizedFramesAreRefusedUnread) {
  // fn picks the entry point: the generic image capture, the bridge capture or the 4847 capture.
  enum Fn { kImage, kBridge, k4847 };
  // Bridge limits: 2 by 32767 is 65534 pixels, and with the two extra bytes 65536 does not fit in
  // 16 bits, while 71 by 923 is 65533, which makes 65535 and fits; the 4847 transfer has no extra
  // bytes, so 256 by 256 (65536) is refused and 255 by 257 (65535) is read.
  struct Row {
    const char *name;
    Fn fn;
    int type;
    uint16_t width, height;
    bool buffer;
    int result;  // 1: anything but a refusal, with traffic
  } rows[] = {
      {"image, no buffer", kImage, ZQ_SENSOR_ZQ4847W, 64, 80, false, BQ_ERROR_NULL_POINTER},
      {"bridge, no buffer", kBridge, ZQ_SENSOR_ZQ4842W, 64, 80, false, BQ_ERROR_NULL_POINTER},
      {"4847, no buffer", k4847, ZQ_SENSOR_ZQ4847W, 64, 80, false, BQ_ERROR_NULL_POINTER},
      {"bridge, 65534 + 2", kBridge, ZQ_SENSOR_ZQ4842W, 2, 32767, true, BQ_ERROR_OVERFLOW},
      {"bridge, 65533 + 2", kBridge, ZQ_SENSOR_ZQ4842W, 71, 923, true, 1},
      {"4847, 65536", k4847, ZQ_SENSOR_ZQ4847W, 256, 256, true, BQ_ERROR_OVERFLOW},
      {"4847, 65536 by image", kImage, ZQ_SENSOR_ZQ4847W, 256, 256, true, BQ_ERROR_OVERFLOW},
      {"4847, 65535", k4847, ZQ_SENSOR_ZQ4847W, 255, 257, true, 1},
  };
  for (const Row &r : rows) {
    BridgeBench bench;
    bench.Open();
    Select(r.type);
    g_sensor_width = r.width;
    g_sensor_height = r.height;
    if (r.type == ZQ_SENSOR_ZQ4847W)
      bench.model().Set4847([](uint16_t, uint16_t n) -> std::optional<Bytes> {
        return Bytes(n, 3);
      });
    bench.device().ClearLog();
    // 0x10000 + 2 bytes hold any frame in these rows; a row without a buffer passes null.
    Bytes buf(r.buffer ? 0x10000 + 2 : 0, 0xEE);
    uint8_t *p = r.buffer ? buf.data() : nullptr;
    const int got = r.fn == kImage    ? zq_sensorbase_CaptureImage(p)
                    : r.fn == kBridge ? zq_interface_base_CaptureData(p)
                                      : zq_feature_4847_CaptureData(p);
    if (r.result == 1) {
      EXPECT_NE(got, BQ_ERROR_OVERFLOW) << r.name;
      EXPECT_FALSE(Wire(bench).empty()) << r.name;
    } else {
      EXPECT_EQ(got, r.result) << r.name;
      EXPECT_TRUE(Wire(bench).empty()) << r.name;
      if (r.buffer) {
        // A refused row must leave the whole buffer at its fill.
        EXPECT_EQ(buf, Bytes(buf.size(), 0xEE)) << r.name;
      }
    }
  }
}

// The finger is on only when bytes 1 and 2 of the status block both read
// 0x11.
TEST(Query4847, EitherStatusByteAloneIsNoFinger) {
  // Only both bytes at exactly 0x11 count as a finger; 0x10 or 0x12 in either byte is no finger.
  const std::tuple<uint8_t, uint8_t, int> cases[] = {
      {0x11, 0x11, 2}, {0x11, 0x10, 0}, {0x10, 0x11, 0}, {0x11, 0x12, 0}, {0, 0, 0}};
  for (const auto &[first, second, answer] : cases) {
    const uint8_t one = first, two = second;
    BridgeBench bench;
    bench.Open();
    Select(ZQ_SENSOR_ZQ4847W);
    bench.model().Set4847([one, two](uint16_t, uint16_t n) -> std::optional<Bytes> {
      Bytes b(n, 0);
      if (n == 32) {
        b[1] = one;
        b[2] = two;
      }
      return b;
    });
    // Waiting and pressing raise the pin, so the status block is read at all.
    Wait(bench.model());
    bench.model().Press(Bytes(96 * 96));
    EXPECT_EQ(zq_feature_devinit_QueryFpOnSensor(), answer) << int{one} << " " << int{two};
  }
}

TEST(Query4847, FingerIsBytesOneAndTwoOfTheStatusBlockBehindAHighPin) {
  BridgeBench bench;
  bench.Open();
  Select(ZQ_SENSOR_ZQ4847W);
  Install4847(bench.model(), Bytes(64 * 80));
  // With the pin low the status block is not consulted and the query answers 0.
  EXPECT_EQ(zq_feature_devinit_QueryFpOnSensor(), 0) << "pin low";
  Wait(bench.model());
  bench.model().Press(Bytes(96 * 96));
  EXPECT_EQ(zq_feature_devinit_QueryFpOnSensor(), 2);
}

// In POA mode 2 every query first reads the 6-byte status block, pin low
// or not; in the other modes only a high pin reads the status.
TEST(Query4847, PoaModeTwoReadsTheShortStatusBlockFirst) {
  for (int mode : {1, 2, 3}) {
    BridgeBench bench;
    bench.Open();
    Select(ZQ_SENSOR_ZQ4847W);
    Install4847(bench.model(), Bytes(64 * 80));
    zq_set_4847_poa_mode(mode);
    EXPECT_EQ(zq_feature_devinit_QueryFpOnSensor(), 0) << "pin low, mode " << mode;
    // The mode is set back to 1 after each query, before the next bench is built.
    zq_set_4847_poa_mode(1);
    using P = std::pair<uint16_t, uint16_t>;
    // Setups lists the 0x6F reads as (length, selector) pairs; the 6-byte read of 0x9180 is the
    // short status block, and the 32-byte read is the full one, which a low pin never reaches.
    std::vector<P> reads = zq_test::Setups(bench, 0x6F);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), P{6, 0x9180}), mode == 2 ? 1 : 0)
        << "mode " << mode;
    EXPECT_EQ(std::count(reads.begin(), reads.end(), P{32, 0x9180}), 0) << "mode " << mode;
  }
}

// --- finger query on a registered chip ----------------------------------------------------

// A chip that reads 0x4846 and answers its event query with `g_event`.
int g_event = 0;
// Holds the last mode the chip was switched to; -1 means no switch happened.
int g_device_mode = -1;
int ScriptedEvent() { return g_event; }
// Records the mode and reports success, so tests can see which mode a path asked for.
int RecordMode(int mode) {
  g_device_mode = mode;
  return 0;
}

// A chip record that reads 0x4846 and resets; its other hooks are the test's.
bq_device Chip4846() {
  // Value-initialising the record leaves every hook not set here null, which the hook tests rely
  // on.
  bq_device chip = {};
  chip.read_id = [] { return static_cast<uint16_t>(0x4846); };
  chip.reset = [] {};
  return chip;
}

// Registers `chip` and makes it the current chip.
void MakeCurrent(bq_device *chip) {
  // Probing after registering makes the chip current; either call failing stops the test.
  ASSERT_EQ(bq_device_register(chip), 0);
  ASSERT_EQ(bq_device_probe_chip(), 0);
}

// event is what the chip's event query returns, answer the expected query result, and reset_seen
// the expected g_reset_event_seen.
struct EventCase {
  std::string name;
  int event;
  int answer;
  int device_mode;  // what the chip was switched to, -1: nothing
  int reset_seen;
};

void PrintTo(const EventCase &c, std::ostream *os) { *os << c.name; }

class ChipEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(ChipEvent, Answers) {
  const EventCase &c = GetParam();
  bq_device chip = Chip4846();
  chip.query_event_status = ScriptedEvent;
  chip.config_device_mode = RecordMode;
  ASSERT_NO_FATAL_FAILURE(MakeCurrent(&chip));
  g_sensor_type = ZQ_SENSOR_CHIP_REGISTRY;
  g_event = c.event;
  g_device_mode = -1;
  // The reset flag is cleared so only the query can set it.
  g_reset_event_seen = 0;

  EXPECT_EQ(zq_feature_devinit_QueryFpOnSensor(), c.answer);
  EXPECT_EQ(g_device_mode, c.device_mode);
  EXPECT_EQ(g_reset_event_seen, c.reset_seen);
  // The chip lives on the stack, so it is unlinked and the registry freed before the test ends.
  bq_device_unlink(&chip);
  bq_device_free();
}

// Event 5 is a finger (2); event 6 answers no finger and switches the chip back to mode 1; event 2
// answers -1 and sets the reset flag; a failed query gives -1; 0 and unknown events such as 7 give
// 0.
INSTANTIATE_TEST_SUITE_P(
    Events, ChipEvent,
    ::testing::Values(EventCase{"QueryFailed", -1, -1, -1, 0},
                      EventCase{"NoneIsNoFinger", 0, 0, -1, 0},
                      EventCase{"HardwareReset", 2, -1, -1, 1},
                      EventCase{"FingerTouched", 5, 2, -1, 0},
                      EventCase{"FingerReleasedRearmsTheChip", 6, 0, 1, 0},
                      EventCase{"UnknownIsNoFinger", 7, 0, -1, 0}),
    [](const auto &info) { return info.param.name; });

// --- registered chip without its hooks ----------------------------------------------

int g_captures = 0;
// Counts calls so a test can tell whether the capture hook ran.
int CaptureOk(uint8_t *) {
  ++g_captures;
  return 0;
}
// Returns 5, which the health check passes back unchanged in the rows that have the hook.
int AliveFive() { return 5; }

// The registry type needs a current chip with the hook each step uses:
// without it the capture and the health check answer no device and the finger
// query -1, calling no other hook.
TEST(ChipHooks, MissingChipOrHookIsRefused) {
  // The capture needs both the capture and the device-mode hooks and, with either missing, calls
  // neither; the health check needs the alive hook and the query the event hook; without a chip
  // all three fail.
  struct Row {
    const char *name;
    bool chip, capture, mode, alive, event;
    int capture_result, health, query;
  } rows[] = {
      {"complete", true, true, true, true, true, 0, 5, 0},
      {"no chip", false, true, true, true, true, BQ_ERROR_NO_DEVICE, BQ_ERROR_NO_DEVICE, -1},
      {"no capture hook", true, false, true, true, true, BQ_ERROR_NO_DEVICE, 5, 0},
      {"no device mode hook", true, true, false, true, true, BQ_ERROR_NO_DEVICE, 5, 0},
      {"no alive hook", true, true, true, false, true, 0, BQ_ERROR_NO_DEVICE, 0},
      {"no event hook", true, true, true, true, false, 0, 5, -1},
  };
  for (const Row &r : rows) {
    BridgeBench bench;
    bench.Open();
    bq_device chip = Chip4846();
    if (r.capture) chip.capture_image = CaptureOk;
    if (r.mode) chip.config_device_mode = RecordMode;
    if (r.alive) chip.check_alive = AliveFive;
    if (r.event) chip.query_event_status = ScriptedEvent;
    if (r.chip) ASSERT_NO_FATAL_FAILURE(MakeCurrent(&chip));
    g_sensor_type = ZQ_SENSOR_CHIP_REGISTRY;
    g_event = 0;
    g_device_mode = -1;
    g_captures = 0;
    Bytes buf(16, 0);
    EXPECT_EQ(zq_sensorbase_CaptureImage(buf.data()), r.capture_result) << r.name;
    // A successful capture calls the capture hook once and switches the chip to mode 2.
    EXPECT_EQ(g_captures, r.capture_result == 0 ? 1 : 0) << r.name;
    EXPECT_EQ(g_device_mode, r.capture_result == 0 ? 2 : -1) << r.name;
    EXPECT_EQ(zq_sensorbase_esdcheck_HealthCheck(), r.health) << r.name;
    EXPECT_EQ(zq_feature_devinit_QueryFpOnSensor(), r.query) << r.name;
    if (r.chip) bq_device_unlink(&chip);
    bq_device_free();
  }
}

// On a registered chip the pin test switches the chip to mode 7 (when it can),
// resets it and passes only when the query then reports the hardware reset.
TEST(ChipHooks, PinTestPassesOnTheResetEventOnly) {
  struct Row {
    // result is the pin test's return, and device_mode is the mode it switched the chip to, -1 for
    // none.
    const char *name;
    bool chip, mode;
    int event;
    int result, device_mode;
  } rows[] = {
      {"reset event", true, true, 2, 0, 7},
      {"reset event, no mode hook", true, false, 2, 0, -1},
      {"finger event", true, true, 5, -1, 7},
      {"no event", true, true, 0, -1, 7},
      {"no chip", false, true, 2, -1, -1},
  };
  for (const Row &r : rows) {
    BridgeBench bench;
    bench.Open();
    bq_device chip = Chip4846();
    chip.query_event_status = ScriptedEvent;
    if (r.mode) chip.config_device_mode = RecordMode;
    if (r.chip) ASSERT_NO_FATAL_FAILURE(MakeCurrent(&chip));
    g_sensor_type = ZQ_SENSOR_CHIP_REGISTRY;
    g_event = r.event;
    g_device_mode = -1;
    // Starting with the reset flag already set means a pass must come from the event the query
    // reports, as the failing finger and no-event rows show.
    g_reset_event_seen = 1;
    EXPECT_EQ(zq_interface_base_FunctionforTestPin(), r.result) << r.name;
    EXPECT_EQ(g_device_mode, r.device_mode) << r.name;
    if (r.chip) bq_device_unlink(&chip);
    bq_device_free();
  }
}

// --- work modes ----------------------------------------------------------------------

struct ModeCase {
  // recorded is register 0x76 afterwards, low_power whether the bridge is left in its wait, and
  // wire the transfers the switch made.
  std::string name;
  BridgeConfig config;
  std::function<void(BridgeBench &)> prepare;
  int mode;
  uint8_t recorded;  // register 0x76 afterwards
  bool low_power;
  std::vector<LogEntry> wire;  // empty: not checked
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

BridgeConfig NoLowPower() {
  BridgeConfig c;
  c.low_power_supported = false;
  return c;
}

// 0x20 reads A5 5A while the bridge application answers and 0 0 once it is busy, as in its finger
// wait.
const LogEntry kRunning = VendorIn(0x3A, 0x20, 2, {0xA5, 0x5A});
const LogEntry kBusy = VendorIn(0x3A, 0x20, 2, {0, 0});

// The sensor mode writes 1 to 0x76, 0x1F and 0x1E, reads 0x1D and is confirmed by a busy 0x20; the
// quick and POA modes write 2 or 3 to 0x76 plus their trigger (1 to 0x54, 0x20 to 0x00) and are
// undone by writing 0 to 0x76 while the bridge still answers; a busy bridge first gets two 0x22
// requests, a 0x76 read and 0x1E and 0x1F cleared; module type 2 sends nothing.
std::vector<ModeCase> ModeCases() {
  return {
      {"SensorEntersTheFingerWait", {}, {}, BQ_WORK_MODE_SENSOR, 1, true,
       {kRunning, VendorOut(0x3B, 1, 0x76), VendorOut(0x3B, 1, 0x1F), VendorOut(0x3B, 1, 0x1E),
        VendorIn(0x3A, 0x1D, 1, {0}), kBusy}},
      // A capture leaves the finger on the sensor: the bridge still enters
      // its wait and answers busy.
      {"SensorWithTheFingerStillOnEntersTheWait", {},
       [](BridgeBench &b) { b.model().Press(Bytes(96 * 96, 10)); }, BQ_WORK_MODE_SENSOR, 1, true,
       {kRunning, VendorOut(0x3B, 1, 0x76), VendorOut(0x3B, 1, 0x1F), VendorOut(0x3B, 1, 0x1E),
        VendorIn(0x3A, 0x1D, 1, {0}), kBusy}},
      {"QuickWhileTheAppStillAnswersIsUndone", NoLowPower(), {}, BQ_WORK_QUICK_SENSOR, 0, false,
       {kRunning, VendorOut(0x3B, 2, 0x76), VendorOut(0x3B, 1, 0x54), kRunning,
        VendorOut(0x3B, 0, 0x76)}},
      {"SensorFromABusyBridgeReturnsToIdleFirst", {},
       [](BridgeBench &b) {
         // The wait plus a recorded 1 in 0x76 stands for a bridge left in sensor mode, so the
         // switch has to leave it before entering again.
         Wait(b.model());
         ASSERT_EQ(zq_interface_base_WriteRegister(0x76, 1), 0);
         b.device().ClearLog();
       },
       BQ_WORK_MODE_SENSOR, 1, true,
       {kBusy, VendorOut(0x22, 0x70, 0x70), VendorOut(0x22, 0x70, 0x70),
        VendorIn(0x3A, 0x76, 1, {1}), VendorOut(0x3B, 0, 0x1E), VendorOut(0x3B, 0, 0x1F),
        VendorOut(0x3B, 1, 0x76), VendorOut(0x3B, 1, 0x1F), VendorOut(0x3B, 1, 0x1E),
        VendorIn(0x3A, 0x1D, 1, {0}), kBusy}},
      {"PoaWritesTheModeTrigger", NoLowPower(), {}, BQ_WORK_MODE_POA, 0, false,
       {kRunning, VendorOut(0x3B, 3, 0x76), VendorOut(0x3B, 0x20, 0x00), kRunning,
        VendorOut(0x3B, 0, 0x76)}},
      {"Module2SendsNothing", {}, [](BridgeBench &b) { b.ctx().module_type = 2; },
       BQ_WORK_MODE_SENSOR, 0, false, {}},
  };
}

class WorkMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(WorkMode, SwitchesAndConfirms) {
  const ModeCase &c = GetParam();
  BridgeBench bench(c.config);
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W);
  if (c.prepare) c.prepare(bench);
  // Only the transfers after this snapshot belong to the switch, so the log does not need
  // clearing.
  std::vector<LogEntry> before = Wire(bench);

  EXPECT_EQ(zq_feature_devinit_SwitchNextSensorWorkMode(c.mode), 0);
  EXPECT_EQ(bench.model().Register(0x76), c.recorded);
  EXPECT_EQ(bench.model().LowPower(), c.low_power);
  std::vector<LogEntry> wire = Wire(bench);
  wire.erase(wire.begin(), wire.begin() + static_cast<long>(before.size()));
  EXPECT_EQ(wire, c.wire);
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkMode, ::testing::ValuesIn(ModeCases()),
                         [](const auto &info) { return info.param.name; });

// Recorded mode, and whether it is left by clearing 0x1E and 0x1F.
TEST(WorkMode, RecordingRefusesAMissingModeUnsent) {
  BridgeBench bench;
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W);
  bench.device().ClearLog();
  // Both the read and the write direction refuse a null mode with -201 and send nothing.
  for (int write : {0, 1}) EXPECT_EQ(zq_feature_devinit_RecordSensorWorkMode(write, nullptr), -201);
  EXPECT_TRUE(Wire(bench).empty());
}

class ReturnIdle : public ::testing::TestWithParam<std::pair<uint8_t, bool>> {};

// Recorded values 0, 1 and 9 are left with two 0x3B writes and pauses of 5 and 10 ms; 2, 3 and 4
// get only the 5 ms pause.
TEST_P(ReturnIdle, OnlySensorModeAndUnknownValuesAreLeftExplicitly) {
  const auto [recorded, leaves] = GetParam();
  BridgeBench bench;
  bench.Open();
  bench.model().SetRegister(0x76, recorded);
  ASSERT_EQ(zq_feature_devinit_ReturnIdleMode(), 0);
  EXPECT_EQ(Count(bench, 0x3B), leaves ? 2u : 0u);
  EXPECT_EQ(SleepsMs(bench), leaves ? (std::vector<unsigned>{5, 10}) : std::vector<unsigned>{5});
}

INSTANTIATE_TEST_SUITE_P(Modes, ReturnIdle,
                         ::testing::Values(std::pair<uint8_t, bool>{0, true},
                                           std::pair<uint8_t, bool>{1, true},
                                           std::pair<uint8_t, bool>{2, false},
                                           std::pair<uint8_t, bool>{3, false},
                                           std::pair<uint8_t, bool>{4, false},
                                           std::pair<uint8_t, bool>{9, true}),
                         [](const auto &info) { return "Recorded" + std::to_string(info.param.first); });

TEST(HealthCheck, ResetsTheUsbDeviceChecksTheFirmwareAndWaitsForAFinger) {
  BridgeBench bench;
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W);
  ASSERT_EQ(zq_sensorbase_esdcheck_HealthCheck(), 0);
  // One USB reset, the MCU configuration that sets 0x41 to 0x0F, and the bridge back in its finger
  // wait.
  EXPECT_EQ(bench.model().Resets(), 1u);
  EXPECT_EQ(bench.model().Register(0x41), 0x0F) << "the MCU configuration ran";
  EXPECT_EQ(bench.model().Register(0x76), 1);
  EXPECT_TRUE(bench.model().LowPower());
}

TEST(HealthCheck, The4847LeavesPoaByReadingItsBlocks) {
  BridgeBench bench;
  bench.Open();
  Select(ZQ_SENSOR_ZQ4847W);
  // A 6-byte image makes the 6-byte 0x9080 read succeed.
  Install4847(bench.model(), Bytes(6));
  ASSERT_EQ(zq_sensorbase_esdcheck_HealthCheck(), 0);
  std::vector<std::pair<uint16_t, uint16_t>> reads = zq_test::Setups(bench, 0x6F);
  using P = std::pair<uint16_t, uint16_t>;
  // The reads come in order: a zero-length read at 0xFF00, 4 bytes of 0x9180, 6 of 0x9080, then
  // the 32-byte 0x9180 status twice.
  EXPECT_EQ(reads, (std::vector<P>{{0, 0xFF00}, {4, 0x9180}, {6, 0x9080}, {32, 0x9180}, {32, 0x9180}}));
}

// --- interrupt-pin test ------------------------------------------------------------------

struct PinCase {
  // config adjusts a bench whose pin idles high, and pin_reads is how many 0x43 reads the test
  // made.
  std::string name;
  std::function<void(BridgeConfig &)> config;
  int result;
  size_t pin_reads;
};

void PrintTo(const PinCase &c, std::ostream *os) { *os << c.name; }

class PinTest : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinTest, Result) {
  const PinCase &c = GetParam();
  BridgeConfig config;
  config.pin_idle_high = true;
  // Each case starts from a high idle pin and changes only what it names.
  c.config(config);
  BridgeBench bench(config);
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W);
  EXPECT_EQ(zq_interface_base_FunctionforTestPin(), c.result);
  EXPECT_EQ(Count(bench, 0x43), c.pin_reads);
}

// A pass takes four pin reads; a pin low at rest stops after one; a pin never pulled low stops
// after two; a pin that stays low stops after 102; a busy MCU returns -16 before any pin read.
INSTANTIATE_TEST_SUITE_P(
    Factory, PinTest,
    ::testing::Values(
        PinCase{"PulseSeen", [](BridgeConfig &) {}, 0, 4},
        PinCase{"NotHighAtRest", [](BridgeConfig &c) { c.pin_idle_high = false; }, -1, 1},
        PinCase{"NeverPulledLow", [](BridgeConfig &c) { c.pin_test_low_reads = 0; }, -1, 2},
        PinCase{"NeverHighAgain", [](BridgeConfig &c) { c.pin_test_low_reads = 1000; }, -1, 102},
        PinCase{"McuBusy", [](BridgeConfig &c) { c.app_running = false; }, -16, 0}),
    [](const auto &info) { return info.param.name; });

}  // namespace
