// SPI frames and AFE register operations of the fw4846 driver, checked byte
// by byte against what the fake chip received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/bq_log.h"
#include "chips/chip_log.h"
#include "chips/fw4846/fake_fw4846.h"
#include "chips/fw4846/fw4846_afe.h"
#include "chips/fw4846/fw4846_spidrv.h"
#include "chips/fw4846/fw4846_state.h"
#include "support/stderr_capture.h"

namespace {

using fw4846_fake::Chip;
using fw4846_fake::Samples;
using fw4846_fake::VirtualClock;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Bytes = std::vector<uint8_t>;

class SpiDrvTest : public testing::Test {
 protected:
  void SetUp() override {
    fw4846_fake::Reset();
    g_base_log_level = 6;
    g_chip_log_level = 6;
  }
  VirtualClock clock_;
};

// Each command row goes out as one transfer. Its pause is measured as the change in SleptUs around
// the call, so sleeps from earlier rows do not count. Row 10 is the only row with no pause, and
// row 11 is the only one-byte frame.
TEST_F(SpiDrvTest, CommandRowsAndTheirPauses) {
  struct Case {
    int row;
    Bytes sent;
    uint64_t pause_us;
  };
  const Case cases[] = {
      {0, {0xC0, 0x3F, 0x00}, 1000},  {1, {0xC1, 0x3E, 0x00}, 1000},
      {2, {0xC2, 0x3D, 0x00}, 1000},  {3, {0xC4, 0x3B, 0x00}, 1000},
      {4, {0xC8, 0x37, 0x00}, 1000},  {5, {0xD8, 0x27, 0x00}, 1000},
      {6, {0xD1, 0x2E, 0x00}, 1000},  {7, {0xD2, 0x2D, 0x00}, 1000},
      {8, {0xD4, 0x2B, 0x00}, 1000},  {9, {0x5A, 0xA5, 0x00}, 1000},
      {10, {0xA5, 0x5A, 0x00}, 0},    {11, {0x70}, 1000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    // Cleared for each row so that log[0] is this row's frame alone.
    Chip().ClearLog();
    uint64_t before = VirtualClock::SleptUs();
    EXPECT_EQ(fw4846_send_cmd(c.row), 0);
    ASSERT_EQ(Chip().log.size(), 1u);
    EXPECT_EQ(Chip().log[0].tx, c.sent);
    EXPECT_EQ(VirtualClock::SleptUs() - before, c.pause_us);
  }
}

// Rows 12 and up, and negative rows, return -1 before any transfer or sleep. A fresh test's
// SleptUs is expected to read 0.
TEST_F(SpiDrvTest, CommandRowsOutsideTheTableAreRefusedUnsent) {
  for (int row : {12, 200, -1}) {
    EXPECT_EQ(fw4846_send_cmd(row), -1) << row;
  }
  EXPECT_TRUE(Chip().log.empty());
  EXPECT_EQ(VirtualClock::SleptUs(), 0u);
}

TEST_F(SpiDrvTest, RegisterFramesOnTheWire) {
  // Set ahead of the cases so the read cases have known values to get back.
  Chip().sfr[0x33] = 0x5C;
  Chip().sram[0x1A8B] = 0;  // the id comes from chip_id
  Chip().sram[0x0123] = 0xBEEF;
  struct Case {
    const char *name;
    std::function<void()> call;
    Bytes tx;
    int rx_len;
  };
  // Captured by reference only in the "sfr read app" case, the one case whose lambda uses [&].
  uint8_t sfr_out = 0;
  // Writes record rx_len -1, meaning there is no read phase. An SRAM address goes out high byte
  // first, with bit 7 of that byte set: 0x1881 becomes 0x98 0x81 and 0x0123 becomes 0x81 0x23. A
  // word count follows (0x00 0x01 for one word), then the data for a write. Clearing with -1
  // writes 0xFFFF to 0x1A84.
  const Case cases[] = {
      {"sfr write", [] { fw4846_sfr_write(0xC6, 1); }, {0x09, 0xF6, 0xC6, 0x01}, -1},
      {"sfr write app", [] { EXPECT_EQ(fw4846_sfr_write_app(0x9A, 0x5A), 0); },
       {0x09, 0xF6, 0x9A, 0x5A}, -1},
      {"sfr read", [] { EXPECT_EQ(fw4846_sfr_read(0x33), 0x5C); }, {0x08, 0xF7, 0x33, 0, 0}, 1},
      {"sfr read app",
       [&] {
         EXPECT_EQ(fw4846_sfr_read_app(0x33, &sfr_out), 0);
         EXPECT_EQ(sfr_out, 0x5C);
       },
       {0x08, 0xF7, 0x33, 0, 0}, 1},
      {"sram word write", [] { fw4846_sram_write(0x1881, 0x0F8E); },
       {0x05, 0xFA, 0x98, 0x81, 0x00, 0x01, 0x0F, 0x8E}, -1},
      {"sram word read of the chip id", [] { EXPECT_EQ(fw4846_read_chip_id(), 0x4845); },
       {0x04, 0xFB, 0x9A, 0x8B, 0x00, 0x01}, 6},
      {"sram word read, low address", [] { EXPECT_EQ(fw4846_sram_read(0x0123), 0xBEEF); },
       {0x04, 0xFB, 0x81, 0x23, 0x00, 0x01}, 6},
      {"interrupt clear all", [] { fw4846_clear_int(-1); },
       {0x05, 0xFA, 0x9A, 0x84, 0x00, 0x01, 0xFF, 0xFF}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Chip().ClearLog();
    // Runs the driver call; the EXPECTs inside the lambdas check the values it returns.
    c.call();
    ASSERT_EQ(Chip().log.size(), 1u);
    EXPECT_EQ(Chip().log[0].tx, c.tx);
    EXPECT_EQ(Chip().log[0].rx_len, c.rx_len);
  }
}

TEST_F(SpiDrvTest, BulkFramesCarryWordCountsAndData) {
  const uint8_t data[6] = {0x01, 0xF4, 0x02, 0x00, 0x02, 0x0C};
  ASSERT_EQ(fw4846_sram_write_bulk(0x00B0, data, sizeof data), 0);
  // The data bytes are sent as they are. Six bytes make three words, so the count is 0x00 0x03.
  // The fake stores big-endian words into word-addressed SRAM: 0x01F4 = 500 lands at 0x00B0 and
  // 0x020C = 524 at 0x00B2.
  EXPECT_THAT(Chip().log.back().tx,
              ElementsAre(0x05, 0xFA, 0x80, 0xB0, 0x00, 0x03, 0x01, 0xF4, 0x02, 0x00, 0x02, 0x0C));
  EXPECT_EQ(Chip().sram[0x00B0], 500);
  EXPECT_EQ(Chip().sram[0x00B2], 524);
  // An empty write is the header alone.
  ASSERT_EQ(fw4846_sram_write_bulk(0x00B0, nullptr, 0), 0);
  EXPECT_THAT(Chip().log.back().tx, ElementsAre(0x05, 0xFA, 0x80, 0xB0, 0x00, 0x00));
  // The header-only write leaves the stored word at 500.
  EXPECT_EQ(Chip().sram[0x00B0], 500);

  uint8_t back[6] = {};
  // A 6-byte read asks for 3 words and expects a 6-byte answer, which brings back the data written
  // above.
  ASSERT_EQ(fw4846_sram_read_bulk(0x00B0, back, sizeof back), 0);
  EXPECT_THAT(Chip().log.back().tx, ElementsAre(0x04, 0xFB, 0x80, 0xB0, 0x00, 0x03));
  EXPECT_EQ(Chip().log.back().rx_len, 6);
  EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
  ASSERT_EQ(fw4846_sram_read_bulk(0x00B0, back, 0), 0);  // an empty read
  EXPECT_THAT(Chip().log.back().tx, ElementsAre(0x04, 0xFB, 0x80, 0xB0, 0x00, 0x00));
  // The set-up check compares one word.
  EXPECT_EQ(fw4846_Mode_Init_Sram_Check(0x00B0, 500), 0);
  // Any other word at that address gives -1.
  EXPECT_EQ(fw4846_Mode_Init_Sram_Check(0x00B0, 501), -1);

  // The ECC form of a 10-byte read asks for 4 words and reads 8 bytes.
  uint8_t ecc[10];
  std::memset(ecc, 0xEE, sizeof ecc);
  ASSERT_EQ(fw4846_sram_read_bulk_withecc(0x00B0, ecc, sizeof ecc), 0);
  EXPECT_THAT(Chip().log.back().tx, ElementsAre(0x04, 0xFB, 0x80, 0xB0, 0x00, 0x04));
  EXPECT_EQ(Chip().log.back().rx_len, 8);
  EXPECT_EQ(ecc[8], 0xEE);  // nothing written past the answer
}

// 1792 bytes (896 words) is accepted; 1794 returns -202 before any transfer. The frame is the
// 6-byte header plus the data, and bytes 4..5 carry the word count big-endian.
TEST_F(SpiDrvTest, BulkWriteOverTheFrameSizeIsRefused) {
  std::vector<uint8_t> data(1794, 0x11);
  EXPECT_EQ(fw4846_sram_write_bulk(0x0100, data.data(), 1794), -202);
  EXPECT_TRUE(Chip().log.empty());
  ASSERT_EQ(fw4846_sram_write_bulk(0x0100, data.data(), 1792), 0);
  ASSERT_EQ(Chip().log.size(), 1u);
  EXPECT_EQ(Chip().log[0].tx.size(), 6u + 1792u);
  EXPECT_EQ(Chip().log[0].tx[4] << 8 | Chip().log[0].tx[5], 896);
  // The last of the 896 words, at 0x0100 + 895, holds two 0x11 bytes.
  EXPECT_EQ(Chip().sram[0x0100 + 895], 0x1111);
}

// Lengths up to 0xFFFF go out as one transfer, and 0x10000 returns -200 with nothing sent. The ECC
// read's answer is two bytes shorter than the length asked: 65535 gives 65533 (0xFFFD), and 2
// gives a frame with no answer bytes.
TEST_F(SpiDrvTest, ReadLengthsUpTo65535AreSent) {
  struct Case {
    const char *name;
    int (*read)(uint16_t, uint8_t *, int);
    int len;
    int result;
    int rx_len;  // of the frame sent, -1 for none
  };
  const Case cases[] = {
      {"bulk, 65535", fw4846_sram_read_bulk, 0xFFFF, 0, 0xFFFF},
      {"bulk, 65536", fw4846_sram_read_bulk, 0x10000, -200, -1},
      {"ECC, 65535", fw4846_sram_read_bulk_withecc, 0xFFFF, 0, 0xFFFD},
      {"ECC, 65536", fw4846_sram_read_bulk_withecc, 0x10000, -200, -1},
      {"ECC, 2: the header alone", fw4846_sram_read_bulk_withecc, 2, 0, 0},
      {"FIFO, 0", fw4846_fifo_read, 0, 0, 0},
      {"FIFO, 65535", fw4846_fifo_read, 0xFFFF, 0, 0xFFFF},
      {"FIFO, 65536", fw4846_fifo_read, 0x10000, -200, -1},
  };
  // One buffer, large enough for the biggest accepted length, is reused by every case.
  std::vector<uint8_t> buf(0x10000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Chip().ClearLog();
    EXPECT_EQ(c.read(0x0100, buf.data(), c.len), c.result);
    // An rx_len of -1 in the table marks a refused call, for which the log must stay empty.
    if (c.rx_len < 0) {
      EXPECT_TRUE(Chip().log.empty());
    } else {
      ASSERT_EQ(Chip().log.size(), 1u);
      EXPECT_EQ(Chip().log[0].rx_len, c.rx_len);
    }
  }
}

// A null buffer returns -201 in each function shown. A bad length returns -202 for the bulk write
// and -200 for the reads, including a 1-byte ECC read, which is under its 2-byte minimum. No call
// sends a frame or touches buf.
TEST_F(SpiDrvTest, BadArgumentsNeverReachTheWire) {
  uint8_t buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(fw4846_sfr_read_app(0x80, nullptr), -201);
  EXPECT_EQ(fw4846_sram_write_bulk(0x0100, nullptr, 4), -201);
  EXPECT_EQ(fw4846_sram_write_bulk(0x0100, buf, -1), -202);
  EXPECT_EQ(fw4846_sram_write_bulk(0x0100, buf, -2), -202);
  EXPECT_EQ(fw4846_sram_read_bulk(0x0100, nullptr, 4), -201);
  EXPECT_EQ(fw4846_sram_read_bulk(0x0100, buf, -1), -200);
  EXPECT_EQ(fw4846_sram_read_bulk(0x0100, buf, -2), -200);
  EXPECT_EQ(fw4846_sram_read_bulk_withecc(0x0100, nullptr, 4), -201);
  EXPECT_EQ(fw4846_sram_read_bulk_withecc(0x0100, buf, 1), -200);
  EXPECT_EQ(fw4846_fifo_read(0x1A05, nullptr, 4), -201);
  EXPECT_EQ(fw4846_fifo_read(0x1A05, buf, -2), -200);
  EXPECT_EQ(fw4846_fifo_read_frames(nullptr, 1), -201);
  EXPECT_EQ(fw4846_fifo_read_once(nullptr, 4), -201);
  EXPECT_TRUE(Chip().log.empty());
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

// With fail_code set, the fake's transfers fail with -5, and the functions that return a status
// pass that code back. The word and SFR reads that return a value give 0 instead, even with 0x5A
// in SFR 0x80. Each failing function names itself in a stderr line.
TEST_F(SpiDrvTest, FailedTransfersAreReturnedAndLogged) {
  g_base_log_level = 5;
  Chip().fail_code = -5;
  Chip().sram[0x0200] = 0x1234;
  // Collects stderr from here until Text is called.
  testing_support::StderrCapture capture;
  uint8_t out = 0x77;
  EXPECT_EQ(fw4846_sfr_read_app(0x80, &out), -5);
  EXPECT_EQ(fw4846_sfr_write_app(0x80, 1), -5);
  uint8_t buf[8];
  EXPECT_EQ(fw4846_sram_read_bulk(0x0200, buf, 8), -5);
  EXPECT_EQ(fw4846_sram_read_bulk_withecc(0x0200, buf, 8), -5);
  EXPECT_EQ(fw4846_fifo_read(0x1A05, buf, 8), -5);
  EXPECT_EQ(fw4846_sram_write_bulk(0x0200, buf, 8), -5);
  EXPECT_EQ(fw4846_sram_read(0x0200), 0);  // zero-filled answer
  Chip().sfr[0x80] = 0x5A;
  EXPECT_EQ(fw4846_sfr_read(0x80), 0) << "a failed read is 0, not the register";
  std::string text = capture.Text();
  EXPECT_THAT(text, testing::HasSubstr("quorvanta:fw4846: error at fw4846_sfr_read_app["));
  EXPECT_THAT(text, testing::HasSubstr("]: 'I/O error'."));
  for (const char *name : {"fw4846_sfr_write_app[", "fw4846_sram_read_bulk[",
                           "fw4846_sram_read_bulk_withecc[", "fw4846_fifo_read[",
                           "fw4846_sram_write_bulk["})
    EXPECT_THAT(text, testing::HasSubstr(std::string("error at ") + name));
}

// Each frame is its own transfer, and every transfer is the same 6-byte FIFO frame with an rx_len
// of one frame. The cases pin the transfer count: a request of 0 still makes one transfer, and a
// request of 9 makes five, with six frames scripted.
TEST_F(SpiDrvTest, FifoFramesAreReadOneFrameAtATime) {
  struct Case {
    int asked;
    int transfers;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{9, 5}}) {
    SCOPED_TRACE(c.asked);
    // A full reset per case, because each case scripts its own six frames and starts its own image
    // command.
    fw4846_fake::Reset();
    // Frame f is filled with 100 + f, so its second and last bytes show which frame landed where.
    for (int f = 0; f < 6; ++f) Chip().image_script.push_back(fw4846_fake::Flat(100 + f));
    fw4846_send_cmd(FW4846_CMD_IMAGE);
    Chip().ClearLog();
    // The 0xCD fill shows where the driver stopped writing.
    std::vector<uint8_t> buf(6 * FW4846_FRAME_BYTES, 0xCD);
    EXPECT_EQ(fw4846_fifo_read_frames(buf.data(), c.asked), 0);
    ASSERT_EQ(static_cast<int>(Chip().log.size()), c.transfers);
    for (const auto &t : Chip().log) {
      EXPECT_THAT(t.tx, ElementsAre(0x06, 0xF9, 0x9A, 0x05, 0x14, 0x00));
      EXPECT_EQ(t.rx_len, FW4846_FRAME_BYTES);
    }
    for (int f = 0; f < c.transfers; ++f) {
      EXPECT_EQ(buf[f * FW4846_FRAME_BYTES + 1], 100 + f);
      EXPECT_EQ(buf[(f + 1) * FW4846_FRAME_BYTES - 1], 100 + f);
    }
    EXPECT_EQ(buf[c.transfers * FW4846_FRAME_BYTES], 0xCD);  // nothing beyond
  }
}

// The OTP index goes to SFR 0xF1, then SFR 0xF4 takes 0xC0, 0xC1, 0xC0, 0xC0 in that order, and
// the byte is returned.
TEST_F(SpiDrvTest, OtpByteIsSelectedClockedAndRead) {
  Chip().otp[19] = 0x3C;
  EXPECT_EQ(fw4846_otp_read(19), 0x3C);
  EXPECT_THAT(Chip().sfr_writes,
              ElementsAre(std::pair<uint8_t, uint8_t>{0xF1, 19}, std::pair<uint8_t, uint8_t>{0xF4, 0xC0},
                          std::pair<uint8_t, uint8_t>{0xF4, 0xC1}, std::pair<uint8_t, uint8_t>{0xF4, 0xC0},
                          std::pair<uint8_t, uint8_t>{0xF4, 0xC0}));
}

TEST_F(SpiDrvTest, CrcIsCcittFalse) {
  // 0x29B1 is the published CRC-16/CCITT-FALSE check value for "123456789". An empty input returns
  // the initial value 0xFFFF.
  EXPECT_EQ(fw4846_crc16("123456789", 9), 0x29B1);
  EXPECT_EQ(fw4846_crc16("", 0), 0xFFFF);
  const uint8_t zero[2] = {0, 0};
  EXPECT_EQ(fw4846_crc16(zero, 2), 0x1D0F);
  // Memory order: the words' bytes as they lie.
  const uint16_t words[2] = {0x3231, 0x3433};  // "1234" on a little-endian host
  EXPECT_EQ(fw4846_crc16(words, 4), fw4846_crc16("1234", 4));
}

TEST_F(SpiDrvTest, SetBitsReplacesTheRange) {
  struct Case {
    uint16_t word;
    int high, low;
    uint16_t field;
    uint16_t want;
  };
  // set_bits clears bits high..low and ORs the field in at low. 0xFC80 with 27 (0x1B) in 6..0
  // keeps 0xFC80 and gives 0xFC9B, and 0 in 7..4 of 0xFFFF gives 0xFF0F. set_bits_alt takes the
  // same values with the field first and the word last.
  const Case cases[] = {
      {0xFC80, 6, 0, 27, 0xFC9B},   {0xFFFF, 7, 4, 0, 0xFF0F},  {0x0000, 15, 8, 15, 0x0F00},
      {0x1234, 15, 0, 0xABCD, 0xABCD},
      {0x0000, 2, 0, 0x000F, 0x000F},  // a field wider than its range is not masked
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fw4846_set_bits(c.word, c.high, c.low, c.field), c.want)
        << std::hex << c.word << " " << c.high << ".." << c.low;
    EXPECT_EQ(fw4846_set_bits_alt(c.field, c.high, c.low, c.word), c.want);
  }
}

// SFR 0x80 decides the idle command. With 0x50 only open and close are sent; with 0x54 idle is
// sent between them.
TEST_F(SpiDrvTest, IdleSkipsTheIdleCommandOnAnIdleChip) {
  Chip().sfr[0x80] = 0x50;
  fw4846_idle();
  EXPECT_THAT(Chip().commands, ElementsAre(FW4846_CMD_OPEN, FW4846_CMD_CLOSE));
  Chip().ClearLog();
  Chip().sfr[0x80] = 0x54;
  fw4846_idle();
  EXPECT_THAT(Chip().commands, ElementsAre(FW4846_CMD_OPEN, FW4846_CMD_IDLE, FW4846_CMD_CLOSE));
}

// Sleep sends idle then sleep, with no open or close. Deep sleep with 0x54 in SFR 0x80 runs the
// open, idle, close sequence and then sleep.
TEST_F(SpiDrvTest, SleepAndDeepSleepCommands) {
  fw4846_sleep();
  EXPECT_THAT(Chip().commands, ElementsAre(FW4846_CMD_IDLE, FW4846_CMD_SLEEP));
  Chip().ClearLog();
  Chip().sfr[0x80] = 0x54;
  fw4846_deep_sleep();
  EXPECT_THAT(Chip().commands, ElementsAre(FW4846_CMD_OPEN, FW4846_CMD_IDLE, FW4846_CMD_CLOSE,
                                           FW4846_CMD_SLEEP));
}

TEST_F(SpiDrvTest, LevelsAndInterruptMaskBits) {
  fw4846_set_scaled_level(100);
  fw4846_set_scaled_level(500);
  fw4846_set_level_word(2000);
  fw4846_set_level_word(-3);
  using P = std::pair<uint8_t, uint8_t>;
  // A scaled level is one write to SFR 0x8E: 100 gives 244 and 500 gives 253. A level word sets
  // SFR 0x90 to 0, puts the high byte in 0x91 and the low byte in 0x92, then sets 0x90 to 1; 2000
  // = 0x07D0. A negative level is written as 0x7FFF.
  EXPECT_THAT(Chip().sfr_writes,
              ElementsAre(P{0x8E, 244}, P{0x8E, 253}, P{0x90, 0}, P{0x91, 0x07}, P{0x92, 0xD0},
                          P{0x90, 1}, P{0x90, 0}, P{0x91, 0x7F}, P{0x92, 0xFF}, P{0x90, 1}));

  // Starting from mask 0x0001, enabling bits 5 and 3 gives 0x0029, and disabling bit 0 leaves
  // 0x0028.
  Chip().sram[0x1A83] = 0x0001;
  fw4846_int_enable(5);
  fw4846_int_enable(3);
  fw4846_int_disable(0);
  EXPECT_EQ(fw4846_read_int_mask(), 0x0028);
  // Bits 0x0222 are pending; clearing 0x0202 leaves 0x0020.
  Chip().Raise(0x0222);
  fw4846_clear_int(0x0202);
  EXPECT_EQ(fw4846_read_int_status(), 0x0020);
  fw4846_write_int_mask(0x8001);
  EXPECT_EQ(Chip().sram[0x1A83], 0x8001);
  // int_ctrl_set ORs one bit into 0x1A81: 0x0100 with bits 2 and 15 gives 0x8104.
  Chip().sram[0x1A81] = 0x0100;
  fw4846_int_ctrl_set(2);
  fw4846_int_ctrl_set(15);
  EXPECT_EQ(Chip().sram[0x1A81], 0x8104);

  // A level of 0 is written as it is, not as the negative marker.
  Chip().sfr_writes.clear();
  fw4846_set_level_word(0);
  EXPECT_THAT(Chip().sfr_writes, ElementsAre(P{0x90, 0}, P{0x91, 0}, P{0x92, 0}, P{0x90, 1}));

  // The level switch alone: any nonzero flag is 1.
  Chip().sfr_writes.clear();
  fw4846_level_enable(5);
  fw4846_level_enable(0);
  fw4846_level_enable(1);
  EXPECT_THAT(Chip().sfr_writes, ElementsAre(P{0x90, 1}, P{0x90, 0}, P{0x90, 1}));
}

TEST_F(SpiDrvTest, SoftResetAndModeCodes) {
  // A healthy chip answers its id at the first read; a slow one is read
  // until it does, at most 20 times. The pending interrupts of bits 10..0
  // are cleared, the others left.
  struct Case {
    std::vector<uint16_t> ids_first;
    uint16_t chip_id;
    int id_reads;
  };
  // id_script values are answered before chip_id. Three wrong ids and then 0x4845 take 4 reads, 19
  // zeros and then the id take 20, and a chip whose id is never 0x4845 stops after 20 reads.
  const Case cases[] = {
      {{}, 0x4845, 1},
      {{0, 0x4846, 0xFFFF}, 0x4845, 4},
      {std::vector<uint16_t>(18, 0), 0x4845, 19},
      {std::vector<uint16_t>(19, 0), 0x4845, 20},
      {{}, 0x1234, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id_reads);
    fw4846_fake::Reset();
    Chip().chip_id = c.chip_id;
    Chip().id_script.assign(c.ids_first.begin(), c.ids_first.end());
    // 0xF905 is pending. Clearing bits 10..0 leaves 0xF800.
    Chip().Raise(0xF905);
    fw4846_soft_reset();
    EXPECT_EQ(Chip().SramReadCount(0x1A8B), c.id_reads);
    EXPECT_EQ(Chip().commands.front(), FW4846_CMD_SOFT_RESET);
    EXPECT_EQ(Chip().IntStatus(), 0xF800);
  }
  const int codes[][2] = {{0, 256}, {1, 0}, {2, 0}, {3, 1}, {4, 256}};
  for (const auto &c : codes) EXPECT_EQ(fw4846_mode_code(c[0]), c[1]) << c[0];
}

TEST_F(SpiDrvTest, StateResetDefaultsFollowTheSmallAreaSwitch) {
  g_fw4846_cfg.small_area = 1;
  fw4846_state_reset();
  EXPECT_EQ(g_fw4846.fdt_dac, 27);
  EXPECT_EQ(g_fw4846.image_dac, 54);
  EXPECT_EQ(g_fw4846.image_middle, 512);
  EXPECT_EQ(g_fw4846.afe_config, FW4846_AFE_NONE);
  EXPECT_EQ(g_fw4846.debug_param0, 19);
  EXPECT_THAT(g_fw4846.debug_params, ElementsAre(19, 7, 9, 17));
  // SetUp resets only the fake chip and the log levels, so this global is put back by hand. The
  // large-area default checked is fdt_dac 56, against 27 on a small area.
  g_fw4846_cfg.small_area = 0;
  fw4846_state_reset();
  EXPECT_EQ(g_fw4846.fdt_dac, 56);
}

TEST_F(SpiDrvTest, FdtDebugDumpLogsBaseRawAndDelta) {
  // Base words at 0x00B0, raw words at 0x00B8 (DB process) or 0x00E8 (SMIC),
  // the delta register at 0x1880; n = 8 blocks, or 4 on a small area where
  // the last four columns stay 0.
  struct Case {
    uint8_t small_area;
    uint8_t process_flag;
    const char *base;
    const char *raw;
  };
  // On a small area only four of the eight columns are filled, with zeros after them. A
  // process_flag of 0xAA switches the raw row to the words at 0x00E8. The delta register prints in
  // hex.
  const Case cases[] = {
      {0, 0, "SS_Base  :300  301  302  303  304  305  306  307  ",
       "SS_Raw   :400  401  402  403  404  405  406  407  "},
      {0, 0xAA, "SS_Base  :300  301  302  303  304  305  306  307  ",
       "SS_Raw   :600  601  602  603  604  605  606  607  "},
      {1, 0, "SS_Base  :300  301  302  303  0  0  0  0  ", "SS_Raw   :400  401  402  403  0  0  0  0  "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base);
    fw4846_fake::Reset();
    for (uint16_t i = 0; i < 8; ++i) {
      Chip().sram[0x00B0 + i] = static_cast<uint16_t>(300 + i);
      Chip().sram[0x00B8 + i] = static_cast<uint16_t>(400 + i);
      Chip().sram[0x00E8 + i] = static_cast<uint16_t>(600 + i);
    }
    Chip().sram[0x1880] = 0x2BC;
    g_fw4846_cfg.small_area = c.small_area;
    g_fw4846.process_flag = c.process_flag;
    g_chip_log_level = BQ_LOG_DEBUG;
    testing_support::StderrCapture capture;
    fw4846_dump_fdt_debug();
    const std::string text = capture.Text();
    g_chip_log_level = 6;
    EXPECT_THAT(text, testing::HasSubstr(c.base));
    EXPECT_THAT(text, testing::HasSubstr(c.raw));
    EXPECT_THAT(text, testing::HasSubstr("Delta   :2BC "));
  }
  // Neither global is reset by SetUp, so both are returned to 0 for later tests.
  g_fw4846_cfg.small_area = 0;
  g_fw4846.process_flag = 0;
}

}  // namespace
