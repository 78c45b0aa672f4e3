// Finger detection and the MCU services: poll counts and pauses, results per
// chip family, what is sent and stored, and the exact log lines in both
// logging modes.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fake_chip.h"
#include "src/Quorv_sensor/quorv_finger_detect.h"
#include "src/Quorv_sensor/quorv_mcu_services.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"
#include "src/quorv_base/quorv_host_callbacks.h"
#include "src/quorv_base/quorv_log.h"
#include "src/quorv_base/quorv_sensor_type.h"
#include "lib_log_capture.h"
#include "support/stderr_capture.h"

namespace {

using testing_support::FakeChip;
using testing_support::IsLibErrorLine;
using testing_support::IsLibNoteLine;
using testing_support::StderrCapture;
using Bytes = std::vector<uint8_t>;

// A 4-byte frame that follows each mailbox command frame in the mailbox-family expectations below,
// compared byte for byte.
const Bytes kDoorbell = {0x09, 0xF6, 0xA4, 0x01};

// MCU ready on the first query (the check before the auto-sensor flag) and
// then from the k-th poll of the wait loop on (never when k is 0).
std::function<bool(int)> ReadyOnLoopPoll(int k) {
  // n is the 1-based count of status queries. Query 1 is the check before the auto-sensor command,
  // and the k-th loop poll is query k+1. So k = 19 first answers ready again at query 20, and k =
  // 0 answers ready only at query 1.
  return [k](int n) { return n == 1 || (k > 0 && n >= k + 1); };
}

// The wait loop polls up to twenty times after the first check. Only readiness on polls 1 through
// 19 lets the auto-sensor result be read. Readiness on poll 20, or never, both end busy after 21
// status queries and no read.
TEST(DetectFinger, AutoSensorPollCounts) {
  struct Case {
    int ready_on_poll;  // 0: never
    bool finger;
    int expected;
    int status_queries;
    bool queried;  // the auto-sensor result was read
  } cases[] = {
      {1, true, QUORV_FINGER_ON, 2, true},
      {1, false, QUORV_FINGER_OFF, 2, true},
      {19, true, QUORV_FINGER_ON, 20, true},     // the last poll that counts
      {20, true, QUORV_FINGER_MCU_BUSY, 21, false},  // ready too late
      {0, true, QUORV_FINGER_MCU_BUSY, 21, false},
  };
  for (const Case &c : cases) {
    FakeChip chip(SENSOR_ZQ4841);
    chip.finger = c.finger;
    chip.mcu_ready = ReadyOnLoopPoll(c.ready_on_poll);
    EXPECT_EQ(DetectFinger(), c.expected) << "ready on poll " << c.ready_on_poll;
    EXPECT_EQ(chip.status_queries, c.status_queries) << "ready on poll " << c.ready_on_poll;
    // 1 ms, 5 ms, then 1 ms after every poll that did not count.
    int busy_polls = c.queried ? c.ready_on_poll - 1 : 20;
    // For ready_on_poll 19 this gives 1000, 5000, then eighteen 1000 µs sleeps. When the result is
    // never read, busy_polls is 20 and the list has 22 entries.
    std::vector<uint32_t> sleeps = {1000, 5000};
    sleeps.insert(sleeps.end(), busy_polls, 1000);
    EXPECT_EQ(chip.sleeps_us, sleeps) << "ready on poll " << c.ready_on_poll;
    std::vector<Bytes> reads;
    if (c.queried) reads.push_back({0x10, 0xEF, 0x1D, 0x01, 0x00});
    // The auto-sensor command frame is expected in every case, including those that end busy: it
    // goes out before the wait loop starts.
    EXPECT_EQ(chip.Writes(), (std::vector<Bytes>{{0x11, 0xEE, 0x1E, 0x01, 0x00, 0x00}}));
    EXPECT_EQ(chip.Reads(), reads) << "ready on poll " << c.ready_on_poll;
  }
}

// Types 1, 2 and 3 all stop after the first status query and a single 1 ms sleep when the MCU is
// busy, before any command is written.
TEST(DetectFinger, BusyAtTheStartSendsNothing) {
  for (uint8_t type : {1, 2, 3}) {
    FakeChip chip(type);
    chip.mcu_ready = [](int) { return false; };
    EXPECT_EQ(DetectFinger(), QUORV_FINGER_MCU_BUSY) << int(type);
    EXPECT_EQ(chip.status_queries, 1) << int(type);
    EXPECT_TRUE(chip.Writes().empty()) << int(type);
    EXPECT_EQ(chip.sleeps_us, std::vector<uint32_t>{1000}) << int(type);
  }
}

// Mailbox chips send both the command and the result query as mailbox frames, each followed by
// kDoorbell. A 0xFF answer from the auto-sensor query is reported as busy, not as a finger state.
TEST(DetectFinger, MailboxFamilyAnswers) {
  struct Case {
    const char *name;
    std::function<void(FakeChip &)> setup;
    int expected;
  } cases[] = {
      {"finger", [](FakeChip &c) { c.finger = true; }, QUORV_FINGER_ON},
      {"no finger", [](FakeChip &) {}, QUORV_FINGER_OFF},
      {"answer 0xFF", [](FakeChip &c) { c.auto_sensor_answer = 0xFF; }, QUORV_FINGER_MCU_BUSY},
  };
  for (const Case &c : cases) {
    FakeChip chip(SENSOR_ZQ4842);
    c.setup(chip);
    EXPECT_EQ(DetectFinger(), c.expected) << c.name;
    EXPECT_EQ(chip.status_queries, 2) << c.name;  // one check, one poll
    EXPECT_EQ(chip.Writes(),
              (std::vector<Bytes>{
                  {0x05, 0xFA, 0x85, 0xC0, 0x00, 0x04, 0x10, 0xEF, 0x1E, 0x01}, kDoorbell,
                  {0x05, 0xFA, 0x85, 0xC0, 0x00, 0x04, 0x11, 0xEE, 0x1D, 0x01}, kDoorbell}))
        << c.name;
  }
  // A failed mailbox read: the status polls still answer, the query does not.
  FakeChip chip(SENSOR_ZQ4844);
  chip.finger = true;
  chip.status_word_override[0x10] = 0xA55A;
  // read_result -1 fails the mailbox read that would carry the auto-sensor answer. With the finger
  // present the result is still busy.
  chip.read_result = -1;
  EXPECT_EQ(DetectFinger(), QUORV_FINGER_MCU_BUSY);
}

// FW4856 reads register 0x3D first. The value 8 returns force wake without the second read. Other
// values go on to read 0x1D, where 1 means on, 0 means off and anything else, such as 0xA0, means
// busy.
TEST(DetectFinger, Fw4856InterruptFlagAndFingerStatus) {
  struct Case {
    const char *name;
    uint8_t int_flag;
    uint8_t finger_register;
    int expected;
    size_t reads;
  } cases[] = {
      {"force wake", 8, 1, QUORV_FINGER_FORCE_WAKE, 1},
      {"finger on", 0, 1, QUORV_FINGER_ON, 2},
      {"finger off", 4, 0, QUORV_FINGER_OFF, 2},
      {"odd status", 0, 0xA0, QUORV_FINGER_MCU_BUSY, 2},
  };
  for (const Case &c : cases) {
    FakeChip chip(SENSOR_FW4856);
    // Cases 0 and 4 both read the finger register, so only the value 8 in this register short-cuts
    // the detection.
    chip.mcu_reg[0x3D] = c.int_flag;
    chip.finger_register = c.finger_register;
    EXPECT_EQ(DetectFinger(), c.expected) << c.name;
    std::vector<Bytes> reads = chip.Reads();
    ASSERT_EQ(reads.size(), c.reads) << c.name;
    EXPECT_EQ(reads[0], (Bytes{0x10, 0xEF, 0x3D, 0x00, 0x00, 0x00}));
    if (c.reads == 2) {
      EXPECT_EQ(reads[1], (Bytes{0x10, 0xEF, 0x1D, 0x00, 0x00, 0x00}));
    }
    EXPECT_TRUE(chip.sleeps_us.empty()) << c.name;
    EXPECT_EQ(chip.status_queries, 0) << c.name;
  }
}

// These types report a finger even with finger false, without sending a frame or sleeping. Type 7
// is absent because it is the FW4856 tested above.
TEST(DetectFinger, OtherTypesReturnAtOnce) {
  for (uint8_t type : {0, 4, 5, 6, 8, 9, 10, 11, 12, 13}) {
    FakeChip chip(type);
    chip.finger = false;
    EXPECT_EQ(DetectFinger(), QUORV_FINGER_ON) << int(type);
    EXPECT_TRUE(chip.frames.empty()) << int(type);
    EXPECT_TRUE(chip.sleeps_us.empty()) << int(type);
  }
}

// Each family answers in its own way. The direct chip sends one command and reads once, FW4856
// sends nothing and reads once, and mailbox chips send one frame plus kDoorbell and read twice. A
// busy MCU stops after its one status read. Types 4..6 and 8..12 answer on at once, and 13 answers
// busy.
TEST(DetectFingerFactory, PerFamily) {
  struct Case {
    const char *name;
    uint8_t type;
    std::function<void(FakeChip &)> setup;
    int expected;
    std::vector<Bytes> writes;
    size_t reads;
  } cases[] = {
      // The raw register reads 0 for a finger here, the opposite of DetectFinger.
      {"direct, register 0", 1, [](FakeChip &c) { c.finger_register = 0; }, QUORV_FINGER_ON,
       {{0x11, 0xEE, 0x00, 0x6E, 0x00, 0x00}}, 1},
      {"direct, register 1", 1, [](FakeChip &c) { c.finger_register = 1; }, QUORV_FINGER_OFF,
       {{0x11, 0xEE, 0x00, 0x6E, 0x00, 0x00}}, 1},
      {"fw4856 has no single scan", 7, [](FakeChip &c) { c.finger_register = 0; },
       QUORV_FINGER_ON, {}, 1},
      {"mailbox, finger", 2, [](FakeChip &c) { c.finger = true; }, QUORV_FINGER_ON,
       {{0x05, 0xFA, 0x85, 0xC0, 0x00, 0x04, 0x10, 0xEF, 0x00, 0x6E}, kDoorbell}, 2},
      {"mailbox, no finger", 3, [](FakeChip &) {}, QUORV_FINGER_OFF,
       {{0x05, 0xFA, 0x85, 0xC0, 0x00, 0x04, 0x10, 0xEF, 0x00, 0x6E}, kDoorbell}, 2},
      {"busy", 2, [](FakeChip &c) { c.mcu_ready = [](int) { return false; }; },
       QUORV_FINGER_MCU_BUSY, {}, 1},
      // The two ranges without MCU commands, 4..6 and 8..12, at their ends.
      {"no MCU commands, 4", 4, [](FakeChip &) {}, QUORV_FINGER_ON, {}, 0},
      {"no MCU commands, 6", 6, [](FakeChip &) {}, QUORV_FINGER_ON, {}, 0},
      {"no MCU commands, 8", 8, [](FakeChip &) {}, QUORV_FINGER_ON, {}, 0},
      {"no MCU commands, 12", 12, [](FakeChip &) {}, QUORV_FINGER_ON, {}, 0},
      {"unsupported", 13, [](FakeChip &) {}, QUORV_FINGER_MCU_BUSY, {}, 0},
  };
  for (const Case &c : cases) {
    FakeChip chip(c.type);
    c.setup(chip);
    EXPECT_EQ(DetectFingerFactory(), c.expected) << c.name;
    EXPECT_EQ(chip.Writes(), c.writes) << c.name;
    EXPECT_EQ(chip.Reads().size(), c.reads) << c.name;
    // Chips without MCU commands answer at once, without a scan or a read.
    bool scanned = c.expected != QUORV_FINGER_MCU_BUSY && c.reads != 0;
    // Only cases that reached a read and a non-busy result expect the single 5 ms scan sleep. The
    // busy case has one read yet sleeps none.
    EXPECT_EQ(chip.sleeps_us, scanned ? std::vector<uint32_t>{5000} : std::vector<uint32_t>{})
        << c.name;
  }
}

// SetImageBit always returns 0 in these cases. Mailbox types send the bit through a mailbox frame,
// and types 1 and 7 send a direct frame. Type 4 sends 0 for a request of 2, while types 8 and 12,
// and type 1 with bit 2 or 3, send nothing.
TEST(SetImageBit, SendsByChipAndStores) {
  struct Case {
    uint8_t type;
    uint8_t bit;
    std::vector<Bytes> writes;
  } cases[] = {
      {3, 1, {{0x05, 0xFA, 0x85, 0xC0, 0x00, 0x04, 0x10, 0xEF, 0x01, 0x01}, kDoorbell}},
      {2, 0, {{0x05, 0xFA, 0x85, 0xC0, 0x00, 0x04, 0x10, 0xEF, 0x01, 0x00}, kDoorbell}},
      {1, 1, {{0x11, 0xEE, 0x01, 0x01, 0x00}}},
      {7, 0, {{0x11, 0xEE, 0x01, 0x00, 0x00}}},
      {7, 2, {{0x11, 0xEE, 0x01, 0x02, 0x00}}},  // fast mode
      {4, 2, {{0x11, 0xEE, 0x01, 0x00, 0x00}}},  // 10-bit, FW4847 only
      {12, 2, {}},
      {8, 2, {}},
      {1, 2, {}},
      {1, 3, {}},
  };
  for (const Case &c : cases) {
    FakeChip chip(c.type);
    EXPECT_EQ(SetImageBit(c.bit), 0) << int(c.type) << " " << int(c.bit);
    EXPECT_EQ(chip.Writes(), c.writes) << int(c.type) << " " << int(c.bit);
    // The stored bit is the requested one even where the frame carried another value or none went
    // out. For example, type 4 stores 2 after sending 0.
    EXPECT_EQ(quorv_get_ZqSpiObjHandle()->imagebit, c.bit);
  }
}

TEST(SetImageBit, BusyChangesNothingAndCommandFailureIsIgnored) {
  {
    FakeChip chip(SENSOR_ZQ4842);
    chip.mcu_ready = [](int) { return false; };
    EXPECT_EQ(SetImageBit(0), -1);
    EXPECT_TRUE(chip.Writes().empty());
    // The stored bit stays 1 instead of taking the requested 0, since a busy MCU ends the call
    // before anything is written or stored.
    EXPECT_EQ(quorv_get_ZqSpiObjHandle()->imagebit, 1u);
  }
  {
    FakeChip chip(SENSOR_ZQ4841);
    chip.write_result = -5;
    // A failed write (-5) neither changes the return value nor prevents storing the new bit.
    EXPECT_EQ(SetImageBit(0), 0);
    EXPECT_EQ(quorv_get_ZqSpiObjHandle()->imagebit, 0u);
  }
}

// Each of the three services checks the MCU first. For types 1, 2 and 13 alike, a busy answer
// gives -1 with nothing written.
TEST(McuServices, BusyMcuGivesMinusOne) {
  struct Case {
    const char *name;
    std::function<int()> call;
  } cases[] = {
      {"GetImageBitStatus", [] { return GetImageBitStatus(); }},
      {"SetMcuStateCheckMode", [] { return SetMcuStateCheckMode(1); }},
      {"GetMcuStateCheckMode", [] { return GetMcuStateCheckMode(); }},
  };
  for (const Case &c : cases) {
    for (uint8_t type : {1, 2, 13}) {
      FakeChip chip(type);
      chip.mcu_ready = [](int) { return false; };
      EXPECT_EQ(c.call(), -1) << c.name << " type " << int(type);
      EXPECT_TRUE(chip.Writes().empty()) << c.name;
    }
  }
}

// Setting the check mode writes MCU register 0x1F, and GetMcuStateCheckMode reads it back.
TEST(McuServices, ReadyMcu) {
  FakeChip chip(SENSOR_ZQ4842);
  EXPECT_EQ(SetMcuStateCheckMode(1), 0);
  EXPECT_EQ(chip.mcu_reg[0x1F], 1);
  EXPECT_EQ(GetMcuStateCheckMode(), 1);
  chip.status_word_override[0x00] = 0x0001;
  // Status word 0x00 set to 0x0001 reads back as image bit 1.
  EXPECT_EQ(GetImageBitStatus(), 1);
  chip.read_result = -1;  // a failed mode read comes back as 255
  EXPECT_EQ(GetMcuStateCheckMode(), 255);
}

TEST(McuServices, SetMcuStateCheckModeIgnoresTheCommandResult) {
  FakeChip chip(SENSOR_ZQ4841);
  chip.write_result = -9;
  EXPECT_EQ(SetMcuStateCheckMode(1), 0);
  EXPECT_EQ(chip.Writes(), (std::vector<Bytes>{{0x11, 0xEE, 0x1F, 0x01, 0x00}}));
}

// The mode is stored for every type before the result is known. Types 7 and 13 return -1 yet still
// hold 6.
TEST(McuServices, InterruptModeIsStoredWhateverTheResult) {
  struct Case {
    uint8_t type;
    int expected;
  } cases[] = {{1, 0}, {2, 0}, {7, -1}, {8, 0}, {13, -1}};
  for (const Case &c : cases) {
    FakeChip chip(c.type);
    EXPECT_EQ(SetMcuInterrupMode(6), c.expected) << int(c.type);
    EXPECT_EQ(quorv_get_ZqSpiObjHandle()->McuInterruptMode, 6u) << int(c.type);
  }
  FakeChip chip(SENSOR_ZQ4842);
  chip.status_word_override[0x20] = 0x0600;
  // Status word 0x20 set to 0x0600 reads back as mode 6. After switching to type 13 the same query
  // gives 255.
  EXPECT_EQ(GetMcuInterruptMode(), 6);
  quorv_set_icinfo(13);
  EXPECT_EQ(GetMcuInterruptMode(), 255);
}

// --- Log lines. ---

std::vector<std::string> g_callback;

// Formats into a 256-byte buffer, so longer messages are cut short. It records the text exactly as
// the library passes it, newline included.
int Callback(const char *format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  g_callback.push_back(buf);
  // vsnprintf returns the length the full message would have had, not the truncated length stored.
  return n;
}

class LogModes : public ::testing::Test {
 protected:
  // Resetting both globals and unregistering the callback keeps log output and Callback from
  // reaching later tests.
  void TearDown() override {
    g_debuginfo = 0;
    g_loglevel = 0;
    InitFuncSetLog(nullptr);
  }
};

// In mode 1 with threshold 0, notes go to stderr as prefixed lines, and the busy error carries its
// function, source file and message.
TEST_F(LogModes, ModeOneWritesLinePrefixedNotesAndFullErrors) {
  FakeChip chip(SENSOR_ZQ4841);
  chip.finger = true;
  StderrCapture capture;
  g_debuginfo = 1;
  g_loglevel = 0;
  EXPECT_EQ(DetectFinger(), QUORV_FINGER_ON);
  chip.mcu_ready = [](int) { return false; };
  EXPECT_EQ(SetMcuStateCheckMode(1), -1);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(IsLibNoteLine(lines[0], "Finger detecting :enter")) << lines[0];
  EXPECT_TRUE(IsLibNoteLine(lines[1], "Finger detecting : Finger on")) << lines[1];
  EXPECT_TRUE(IsLibErrorLine(lines[2], "SetMcuStateCheckMode",
                             "src/Quorv_sensor/quorv_mcu_services.cpp",
                             "quorv set mcu state check mode  failed:"))
      << lines[2];
  EXPECT_EQ(lines[3], "");  // the message's own newline
}

// Threshold 4 suppresses every note and trace below level 4, but the error from the busy
// SetImageBit still reaches stderr.
TEST_F(LogModes, ModeOneThresholdFour) {
  FakeChip chip(SENSOR_ZQ4841);
  chip.finger = true;
  StderrCapture capture;
  g_debuginfo = 1;
  g_loglevel = 4;
  quorv_get_spi_instance();  // level-1 traces and a level-3 note
  quorv_set_icinfo(SENSOR_ZQ4841);
  DetectFinger();  // level-2 notes only
  EXPECT_EQ(capture.Text(), "");
  chip.mcu_ready = [](int) { return false; };
  SetImageBit(1);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(IsLibErrorLine(lines[0], "SetImageBit", "src/Quorv_sensor/quorv_mcu_services.cpp",
                             "SetImageBit...get mcu status Fail!"))
      << lines[0];
}

// In mode 2 messages go only to the registered callback, without prefix. Without a callback they
// are dropped, and stderr stays empty throughout.
TEST_F(LogModes, ModeTwoPassesBareMessages) {
  FakeChip chip(SENSOR_FW4856);
  chip.mcu_reg[0x3D] = 8;
  StderrCapture capture;
  g_callback.clear();
  g_debuginfo = 2;
  g_loglevel = 0;
  EXPECT_EQ(DetectFinger(), QUORV_FINGER_FORCE_WAKE);  // nothing registered: dropped
  EXPECT_TRUE(g_callback.empty());
  InitFuncSetLog(Callback);
  EXPECT_EQ(DetectFinger(), QUORV_FINGER_FORCE_WAKE);
  EXPECT_EQ(SetMcuStateCheckMode(3), 0);
  chip.mcu_ready = [](int) { return false; };
  EXPECT_EQ(GetMcuStateCheckMode(), -1);
  // The note arrives without a newline while both mode messages keep their trailing "\n". The set
  // message carries the requested mode 3.
  EXPECT_EQ(g_callback, (std::vector<std::string>{"Finger detecting : force wake",
                                                  "quorv set mcu state check mode  3:\n",
                                                  "quorv get mcu state check mode  failed:\n"}));
  g_callback.clear();
  // Threshold 3 drops DetectFinger's level-2 note, so the callback sees nothing.
  g_loglevel = 3;
  EXPECT_EQ(DetectFinger(), QUORV_FINGER_FORCE_WAKE);
  EXPECT_TRUE(g_callback.empty());
  EXPECT_EQ(capture.Text(), "");
}

}  // namespace
