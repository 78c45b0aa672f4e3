// Factory operations of the 4847 against the emulated chip: the slot check,
// the work-mode wait, raw frames, the DAC and the chip-reset check.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/bq_log.h"
#include "chips/chip_log.h"
#include "chips/zq4847_update/zq4847_update.h"
#include "chips/zq4847_update/zq4847_callbacks.h"
#include "drivers/zq_protocal/zq_interface_base.h"
#include "support/stderr_capture.h"
#include "zq4847_update/zq4847_test_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zq4847_test::DirectBus;

TEST(ChipLog, ThresholdIsZeroAtLoad) {
  // The threadsafe style runs the statement in a newly started copy of this
  // program, so it sees the threshold as the library loads it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only when the threshold is still 0. The tests here that raise it therefore
  // set it back to 0.
  EXPECT_EXIT(std::exit(g_chip_log_level == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}

// Check_CallBack_Fun returns the number of the first empty slot it finds. With every slot empty it
// still returns 2, and with both SPI slots empty it returns 5, so the reset slot is checked first
// and SPI write before SPI read.
TEST(Zq4847Factory, CheckCallBackFunNamesTheFirstMissingSlot) {
  DirectBus bus;
  // Copied once the bus exists, so it is the full table. Each case starts from it, and the global
  // table is put back after the loop.
  const zq4847_callbacks_t all = zq4847_factory_callbacks;
  struct Case {
    std::string name;
    void (*clear)(zq4847_callbacks_t &);
    int expected;
  } cases[] = {
      {"all set", [](zq4847_callbacks_t &) {}, 0},
      {"bus type and spare are not examined",
       [](zq4847_callbacks_t &c) { c.bus_type = nullptr; c.spare = nullptr; }, 0},
      {"reset only", [](zq4847_callbacks_t &c) { c.sensor_reset = nullptr; }, 2},
      {"all empty", [](zq4847_callbacks_t &c) { c = {}; }, 2},
      {"chip select", [](zq4847_callbacks_t &c) { c.chip_select = nullptr; }, 4},
      {"SPI write before SPI read",
       [](zq4847_callbacks_t &c) { c.spi_write = nullptr; c.spi_read = nullptr; }, 5},
      {"SPI read", [](zq4847_callbacks_t &c) { c.spi_read = nullptr; }, 6},
      {"us sleep", [](zq4847_callbacks_t &c) { c.usleep = nullptr; }, 7},
      {"ms sleep", [](zq4847_callbacks_t &c) { c.msleep = nullptr; }, 8},
  };
  for (const Case &c : cases) {
    zq4847_factory_callbacks = all;
    c.clear(zq4847_factory_callbacks);
    EXPECT_EQ(Check_CallBack_Fun(), c.expected) << c.name;
  }
  zq4847_factory_callbacks = all;
}

// At BQ_LOG_ERROR a success logs nothing, and a failure logs "ERROR ret=" with its code. A null
// buffer makes Factory_RawData_Read return 1.
TEST(Zq4847Factory, FailuresAreLoggedWithTheirCodeAndSuccessesAreNot) {
  DirectBus bus;
  g_chip_log_level = BQ_LOG_ERROR;
  const zq4847_callbacks_t all = zq4847_factory_callbacks;
  {
    testing_support::StderrCapture capture;
    EXPECT_EQ(Check_CallBack_Fun(), 0);
    EXPECT_EQ(capture.Text(), "");
  }
  {
    zq4847_factory_callbacks.msleep = nullptr;
    testing_support::StderrCapture capture;
    EXPECT_EQ(Check_CallBack_Fun(), 8);
    EXPECT_NE(capture.Text().find("ERROR ret=8"), std::string::npos) << capture.Text();
    zq4847_factory_callbacks = all;
  }
  {
    testing_support::StderrCapture capture;
    EXPECT_EQ(Factory_RawData_Read(nullptr, 32), 1);
    EXPECT_NE(capture.Text().find("ERROR ret=1"), std::string::npos) << capture.Text();
  }
  // Back to 0, the load-time value that ThresholdIsZeroAtLoad expects.
  g_chip_log_level = 0;
}

// Mode 1 counts as reached when the status shows 3. One status read follows each mode write, so n
// ignored writes cost n + 1 reads; 202 ignored still pass on read 203, and a chip that drops every
// write returns 1 after 203 reads. With 5 ignored: 6 reads and 11 sleeps.
TEST(Zq4847Factory, WorkmodeWaitRepeatsUntilTheStatusShowsModePlusTwo) {
  struct Case {
    unsigned ignored;  // mode writes the chip drops first
    int result;
    unsigned status_reads;
  } cases[] = {
      {0, 0, 1},
      {5, 0, 6},
      {202, 0, 203},
      {UINT_MAX, 1, 203},  // gives up after 202 repetitions, and says so
  };
  for (const Case &c : cases) {
    bridge_emul::Chip4847Config config;
    config.mode_writes_ignored = c.ignored;
    DirectBus bus(config);
    EXPECT_EQ(Factory_Workmode_Wait(1), c.result) << c.ignored;
    EXPECT_EQ(bus.chip().StatusReads(), c.status_reads) << c.ignored;
    // 1 ms inside each mode write and 1 ms before each repetition.
    EXPECT_EQ(bus.SleepsMs(), std::vector<int>(2 * c.status_reads - 1, 1)) << c.ignored;
    if (c.result == 0) {
      EXPECT_EQ(bus.chip().WorkMode(), 3) << c.ignored;
    }
  }
}

TEST(Zq4847Factory, WorkmodeWaitRepeatsAfterAFailedStatusReadAndReportsAFailedLastModeWrite) {
  // Writes: a mode write is wake-up, header, data (3); a status read is
  // wake-up, frame (2). The 203rd mode write's data is write 1013.
  struct Case {
    std::string name;
    uint8_t mode;
    unsigned ignored;
    int fail_at;
    int result;
    unsigned status_reads;  // reads that reached the chip
  } cases[] = {
      {"failed first read, mode 3", 1, 0, 5, 0, 1},
      {"failed first read of mode 0, which the chip is already in", 254, 0, 5, 0, 1},
      {"the last mode write fails: its code, not 'not reached'", 1, UINT_MAX, 1013, 249, 203},
  };
  // Write 5 is the first status read's frame, and the wait repeats rather than taking its failed
  // answer. For mode 254 the wanted status, 254 + 2, wraps to 0 in a byte, the mode the chip
  // already holds, yet the failed read is still repeated. After 202 repetitions of 5 writes each,
  // the 203rd mode write's data is write 1013.
  for (const Case &c : cases) {
    bridge_emul::Chip4847Config config;
    config.mode_writes_ignored = c.ignored;
    DirectBus bus(config);
    bus.FailWrite(c.fail_at);
    EXPECT_EQ(Factory_Workmode_Wait(c.mode), c.result) << c.name;
    EXPECT_EQ(bus.chip().StatusReads(), c.status_reads) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(bus.SleepsMs(), std::vector<int>(3, 1)) << c.name << ": one repetition";
    }
  }
}

// A failed read hides the state. The status check gives 0 even in mode 17, and the id check gives
// 1, the same as a mismatch. A difference in either byte of the id also gives 1.
TEST(Zq4847Factory, StatusQueriesAnswerTheirSafeValueWhenTheReadFails) {
  {
    DirectBus bus;
    ASSERT_EQ(Factory_Workmdoe_Set(17), 0);
    bus.FailWrite(2);  // the read frame after the wake-up
    EXPECT_EQ(Factory_Status_Check(), 0) << "mode 17 is not seen through a failed read";
  }
  struct Case {
    std::string name;
    uint16_t chip_id;
    int fail_at;
    int result;
  } cases[] = {
      {"0x4847", 0x4847, 0, 0},
      {"high byte differs", 0x4947, 0, 1},
      {"low byte differs", 0x4846, 0, 1},
      {"both differ", 0x4748, 0, 1},
      {"read fails", 0x4847, 2, 1},
  };
  for (const Case &c : cases) {
    bridge_emul::Chip4847Config config;
    config.chip_id = c.chip_id;
    DirectBus bus(config);
    // fail_at 0 matches no write (writes count from 1), so those cases read the real id.
    bus.FailWrite(c.fail_at);
    EXPECT_EQ(Check_Chip_ID(), c.result) << c.name;
  }
}

// In mode 17 the status check answers 1. Factory_Enter makes one more status read and sets mode 0,
// after which the check answers 0. The chip counts one factory exit.
TEST(Zq4847Factory, EnterReadsTheStatusThenSetsModeZeroAndExitLeaves) {
  DirectBus bus;
  ASSERT_EQ(Factory_Workmdoe_Set(17), 0);
  EXPECT_EQ(Factory_Status_Check(), 1);
  ASSERT_EQ(Factory_Enter(), 0);
  EXPECT_EQ(bus.chip().StatusReads(), 2u);
  EXPECT_EQ(bus.chip().WorkMode(), 0);
  EXPECT_EQ(Factory_Status_Check(), 0);
  ASSERT_EQ(Factory_Exit(), 0);
  EXPECT_EQ(bus.chip().FactoryExits(), 1u);
}

// The emulated chip starts with DAC 0x80. A DAC write leaves the work mode at 0, and a failed read
// returns 0.
TEST(Zq4847Factory, DacSetAndGet) {
  DirectBus bus;
  EXPECT_EQ(Factory_DAC_Get(), 0x80);
  ASSERT_EQ(Factory_DAC_Set(0x7F), 0);
  EXPECT_EQ(Factory_DAC_Get(), 0x7F);
  EXPECT_EQ(bus.chip().WorkMode(), 0) << "a DAC write is not a work mode";
  bus.FailWrite(2);  // the read frame after the wake-up
  EXPECT_EQ(Factory_DAC_Get(), 0) << "a failed read";
}

TEST(Zq4847Factory, RawDataReadTakesTheHalvesInModesOneAndSeventeen) {
  DirectBus bus;
  // 8 samples: the first 8 bytes come in mode 1, the next 8 in mode 17.
  bus.chip().SetRawFrames([](unsigned frame, uint8_t dac) {
    std::vector<uint16_t> s;
    for (uint16_t i = 0; i < 16; ++i) s.push_back(static_cast<uint16_t>(frame << 12 | dac << 4 | i));
    return s;
  });
  Bytes buf(32, 0xEE);
  ASSERT_EQ(Factory_RawData_Read(buf.data(), 32), 0);
  Bytes expected;
  for (uint16_t i = 0; i < 16; ++i) {
    uint16_t s = static_cast<uint16_t>(0x80 << 4 | i);
    expected.push_back(static_cast<uint8_t>(s >> 8));
    expected.push_back(static_cast<uint8_t>(s));
  }
  EXPECT_EQ(buf, expected);
  EXPECT_EQ(bus.chip().WorkMode(), 17);
  EXPECT_EQ(bus.chip().RawFramesTaken(), 1u);
  EXPECT_EQ(bus.SleepsMs(), (std::vector<int>{1, 10, 100, 10, 1, 10}))
      << "1 ms inside each factory write";

  // The second call takes frame 1, whose number shows in the top nibble of the first byte.
  ASSERT_EQ(Factory_RawData_Read(buf.data(), 32), 0);
  EXPECT_EQ(buf[0] >> 4, 1) << "the next frame";
}

TEST(Zq4847Factory, RawDataReadLengthLimits) {
  // The 20 status bytes land in the buffer first, and each half must fit
  // one 16-bit read.
  struct Case {
    uint32_t len;
    int result;
  } cases[] = {{19, 1}, {20, 0}, {131070, 0}, {131072, 1}};
  // 131070 splits into halves of 65535 and passes, while 131072 needs halves of 65536 and fails
  // with nothing sent. 19 is under the 20 status bytes.
  for (const Case &c : cases) {
    // A half of 65535 bytes needs the bridge: the direct bus's frame also
    // carries the 7-byte header.
    bridge_emul::Chip4847 *model = nullptr;
    std::optional<DirectBus> direct;
    std::optional<zq4847_test::BridgeBus> bridge;
    if (c.len > 65535) {
      // model points into whichever optional was filled, and that optional keeps the bus alive
      // until the iteration ends.
      model = &bridge.emplace().chip();
    } else {
      model = &direct.emplace().chip();
    }
    // Samples of 0x0123 make the first byte of the second half 0x01.
    model->SetRawFrames([](unsigned, uint8_t) { return std::vector<uint16_t>(65536, 0x0123); });
    Bytes buf(c.len, 0xEE);
    EXPECT_EQ(Factory_RawData_Read(buf.data(), c.len), c.result) << c.len;
    EXPECT_EQ(model->RawFramesTaken(), c.result == 0 ? 1u : 0u) << c.len;
    if (c.result == 0) {
      const uint32_t half = c.len / 2;
      EXPECT_EQ(buf[half], 0x01) << c.len << ": the second half starts a sample";
      EXPECT_NE(buf[2 * half - 1], 0xEE) << c.len << ": and fills its half";
    } else {
      EXPECT_EQ(model->WorkMode(), 0) << c.len << ": nothing was sent";
    }
  }
}

TEST(Zq4847Factory, RawDataReadStopsAtTheFirstFailingStep) {
  // Writes: mode 1 is wake-up, header, data (1-3); the status read is
  // wake-up, frame (4-5).
  struct Case {
    const char *name;
    int failing_write;
    bool fails;
    unsigned frames_taken;
  } cases[] = {
      {"a failed wake-up is only logged", 4, false, 1},
      {"the status read fails", 5, true, 0},
  };
  // A failed wake-up (write 4) still lets the read succeed and take one frame. A failed status
  // frame (write 5) returns nonzero before mode 17 is set, so the chip stays in mode 1.
  for (const Case &c : cases) {
    DirectBus bus;
    bus.chip().SetRawFrames([](unsigned, uint8_t) { return std::vector<uint16_t>(16, 0x0123); });
    bus.FailWrite(c.failing_write);
    Bytes buf(32, 0);
    EXPECT_EQ(Factory_RawData_Read(buf.data(), 32) != 0, c.fails) << c.name;
    EXPECT_EQ(bus.chip().RawFramesTaken(), c.frames_taken) << c.name;
    if (c.fails) {
      EXPECT_EQ(bus.chip().WorkMode(), 1) << c.name << ": mode 17 never set";
    }
  }
}

// The pattern is written to 0x91 and read back up to ten times. An echo on attempt 10 passes,
// while attempt 11 returns 2 after 11 pattern writes and no reset. A reset that leaves the pattern
// returns 3. A passing run waits 50 ms after its reset.
TEST(Zq4847Factory, ResetTestNeedsAnEchoWithinTenAttemptsAndAResetThatClears) {
  struct Case {
    std::string name;
    unsigned echo_from;
    bool reset_clears;
    int result;
    int writes_of_pattern;
    int resets;
  } cases[] = {
      {"echo at once", 1, true, 0, 1, 1},
      {"echo on the 10th attempt", 10, true, 0, 10, 1},
      {"echo on the 11th attempt does not count", 11, true, 2, 11, 0},
      {"never an echo", 0, true, 2, 11, 0},
      {"the reset leaves the pattern", 1, false, 3, 1, 1},
  };
  for (const Case &c : cases) {
    bridge_emul::Chip4847Config config;
    config.echo_from_write = c.echo_from;
    config.reset_clears_scratch = c.reset_clears;
    DirectBus bus(config);
    EXPECT_EQ(Reset_Test(), c.result) << c.name;
    int pattern_writes = 0;
    for (const Bytes &f : bus.chip().Frames())
      if (f == Bytes{0x91, 0x00, 0x00, 0x02, 0, 0, 0, 0x55, 0xAA}) ++pattern_writes;
    EXPECT_EQ(pattern_writes, c.writes_of_pattern) << c.name;
    EXPECT_EQ(bus.Resets(), c.resets) << c.name;
    if (c.resets == 1) {
      EXPECT_EQ(bus.SleepsMs().back(), 50) << c.name << ": 50 ms after the reset";
    }
  }
}

// Counts the frames equal to the 0x91 pattern write. A write that the bus failed is not counted,
// as the zero count in the next test shows.
int CountPatternWrites(const bridge_emul::Chip4847 &chip) {
  int n = 0;
  for (const Bytes &f : chip.Frames())
    if (f == Bytes{0x91, 0x00, 0x00, 0x02, 0, 0, 0, 0x55, 0xAA}) ++n;
  return n;
}

TEST(Zq4847Factory, ResetTestTakesEitherByteAsAnEchoButOnlyBothAsAnIneffectiveReset) {
  // The scratch holds `before` ahead of the test and the first pattern write
  // fails (its data is write 3), so the first read gives back `before`.
  struct Case {
    std::string name;
    Bytes before;
    int result;
    int pattern_writes;
    int resets;
  } cases[] = {
      {"high byte back", {0x55, 0x00}, 0, 0, 1},
      {"low byte back", {0x00, 0xAA}, 0, 0, 1},
      {"neither", {0xAA, 0x55}, 0, 1, 1},
  };
  // 0x55 in the high byte or 0xAA in the low byte of `before` is taken as the echo, so no pattern
  // write is counted. With neither, the second attempt's write is the one counted.
  for (const Case &c : cases) {
    DirectBus bus;
    ASSERT_EQ(SPI0_Write(0x91, c.before.data(), 2), 0);
    bus.FailWrite(3);
    EXPECT_EQ(Reset_Test(), c.result) << c.name;
    EXPECT_EQ(CountPatternWrites(bus.chip()), c.pattern_writes) << c.name;
    EXPECT_EQ(bus.Resets(), c.resets) << c.name;
  }

  // The reset keeps the scratch and this slot then leaves `after` in it.
  static Bytes after;
  static int (*real_reset)(void) = nullptr;
  struct ResetCase {
    std::string name;
    Bytes after;
    int result;
  } resets[] = {
      {"only the high byte left", {0x55, 0x00}, 0},
      {"only the low byte left", {0x00, 0xAA}, 0},
      {"both left", {0x55, 0xAA}, ZQ4847_RESET_INEFFECTIVE},
  };
  for (const ResetCase &c : resets) {
    bridge_emul::Chip4847Config config;
    config.reset_clears_scratch = false;
    DirectBus bus(config);
    after = c.after;
    real_reset = zq4847_factory_callbacks.sensor_reset;
    // Runs the real reset, then writes `after` into the scratch. Only both bytes left make the
    // reset ineffective.
    zq4847_factory_callbacks.sensor_reset = [] {
      const int r = real_reset();
      SPI0_Write(0x91, after.data(), 2);
      return r;
    };
    EXPECT_EQ(Reset_Test(), c.result) << c.name;
    EXPECT_EQ(bus.chip().HardwareResets(), 1u) << c.name;
  }

  // Writes: pattern 1-3, read 4-5, the reset, the read again 6-7.
  DirectBus bus;
  // Write 7 is the frame of the read after the reset, and its code, 249, is returned.
  bus.FailWrite(7);
  EXPECT_EQ(Reset_Test(), 249) << "a failed read after the reset is its code";
  EXPECT_EQ(bus.Resets(), 1);
}

// With no reset slot, Reset_Test returns ZQ4847_MISSING_RESET after the echo and makes no 50 ms
// wait.
TEST(Zq4847Factory, ResetTestWithoutAResetSlotStopsAfterTheEcho) {
  DirectBus bus;
  const zq4847_callbacks_t all = zq4847_factory_callbacks;
  zq4847_factory_callbacks.sensor_reset = nullptr;
  EXPECT_EQ(Reset_Test(), ZQ4847_MISSING_RESET);
  zq4847_factory_callbacks = all;
  EXPECT_EQ(bus.Resets(), 0);
  EXPECT_TRUE(bus.SleepsMs().empty() || bus.SleepsMs().back() != 50) << "no wait for a reset";
}

// On the bridge bus Reset_Test passes with one hardware reset. The sensor pin reads high once mode
// 1 is reached and low after mode 0.
TEST(Zq4847Factory, OnTheBridgeTheResetIsRequest0x40AndModeThreeRaisesThePin) {
  zq4847_test::BridgeBus bus;
  EXPECT_EQ(Reset_Test(), 0);
  EXPECT_EQ(bus.chip().HardwareResets(), 1u);
  auto pin = [] {
    bool high = false;
    EXPECT_EQ(zq_interface_base_QuerySensorPinStatus(&high), 0);
    return high;
  };
  ASSERT_EQ(Factory_Workmode_Wait(1), 0);
  EXPECT_TRUE(pin());
  ASSERT_EQ(Factory_Workmode_Wait(0), 0);
  EXPECT_FALSE(pin());
}

}  // namespace
