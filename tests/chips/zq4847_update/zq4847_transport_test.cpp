// The 4847's SPI0 and IIC frames as the chip receives them, the same on the
// bridge (bus type 1) and on a direct full-duplex bus (bus type 2), the
// bridge's wire sequence of one read, and the bus-type dispatch.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge_emul/wire.h"
#include "chips/zq4847_update/zq4847_update.h"
#include "chips/zq4847_update/zq4847_callbacks.h"
#include "zq4847_update/zq4847_test_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;
using bridge_emul::BulkIn;
using bridge_emul::BulkOut;
using bridge_emul::VendorIn;
using bridge_emul::VendorOut;

// Every SPI0 operation below is preceded by this four-byte wake-up frame; none of the IIC frames
// are.
const Bytes kWake = {0xFF, 0x00, 0x00, 0x00};

// Pairs one library call, which returns its status (0 on success), with the frames the emulated
// chip must have received for it.
struct FrameCase {
  std::string name;
  std::function<int()> op;
  Frames frames;  // as clocked into the chip, read fillers (0) included
};

// The buffers are static because the capture-less lambdas must reach storage that outlives the
// returned vector. The sink's 8 bytes hold the largest read here, two flash words.
std::vector<FrameCase> FrameCases() {
  static uint8_t sink[8];
  static const uint8_t kWord[4] = {0x01, 0x02, 0x03, 0x04};
  static const uint8_t kByte = 0x0A;
  // SPI0 frames carry a 7-byte header of register, a flag byte (0x80 on the reads and factory exit
  // here), a length byte pair and three zeros, then the data or read fillers; e.g. the two-byte
  // read is 7 + 2 = 9 bytes. IIC frames start 0x70 and pair the second byte with its complement
  // (0x07 + 0xF8 = 0xFF); flash frames then give the address and a count k for k + 1 words, so k =
  // 1 reads 8 bytes in a separate 0x71 frame.
  return {
      {"command 0x55", [] { return SPI0_CMD_Set(0x55); }, {kWake, {0x55, 0, 0, 0}}},
      {"one-byte write", [] { return SPI0_Write(0x09, &kByte, 1); },
       {kWake, {0x09, 0x00, 0x00, 0x01, 0, 0, 0, 0x0A}}},
      {"two-byte read", [] { return SPI0_Read(0x6A, sink, 2); },
       {kWake, {0x6A, 0x80, 0x00, 0x02, 0, 0, 0, 0, 0}}},
      {"work mode 3", [] { return Factory_Workmdoe_Set(3); },
       {kWake, {0x94, 0x00, 0x00, 0x04, 0, 0, 0, 0x03, 0x00, 0x00, 0x03}}},
      {"DAC 0x7F", [] { return Factory_DAC_Set(0x7F); },
       {kWake, {0x94, 0x00, 0x00, 0x04, 0, 0, 0, 0x7F, 0x00, 0x00, 0x05}}},
      {"factory exit", [] { return Factory_Exit(); },
       {kWake, {0x94, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}}},
      {"IIC mode", [] { return IIC_Mode_Set(0x55); }, {{0x70, 0x55, 0xAA}}},
      {"IIC SFR write", [] { return IIC_SFR_Write(0x0048, 0x0110); },
       {{0x70, 0x07, 0xF8, 0x00, 0x48, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00}}},
      {"IIC SFR read", [] {
         // Only the frame is checked here, so the value read into this local is dropped.
         uint16_t v = 0;
         return IIC_SFR_Read(0x1234, &v);
       },
       {{0x70, 0x06, 0xF9, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00}}},
      {"IIC flash write, one word", [] { return IIC_FLASH_Write(0x2001, 0, kWord); },
       {{0x70, 0x05, 0xFA, 0x20, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}}},
      {"IIC flash read, two words", [] { return IIC_FLASH_Read(0x2040, 1, sink); },
       {{0x70, 0x04, 0xFB, 0x20, 0x40, 0x00, 0x01}, {0x71, 0, 0, 0, 0, 0, 0, 0, 0}}},
  };
}

TEST(Zq4847Frames, EachOperationSendsItsFramesOnEitherBus) {
  // A fresh direct bus per case starts with no frames, so no clearing is needed.
  for (const FrameCase &c : FrameCases()) {
    {
      zq4847_test::DirectBus bus;
      EXPECT_EQ(c.op(), 0) << c.name << " (direct)";
      EXPECT_EQ(bus.chip().Frames(), c.frames) << c.name << " (direct)";
    }
  }
  // One bridge bus serves every case, so its frame log is cleared before each operation to compare
  // only that operation's frames.
  zq4847_test::BridgeBus bus;
  for (const FrameCase &c : FrameCases()) {
    bus.chip().ClearFrames();
    EXPECT_EQ(c.op(), 0) << c.name << " (bridge)";
    EXPECT_EQ(bus.chip().Frames(), c.frames) << c.name << " (bridge)";
  }
}

TEST(Zq4847Frames, ReadsReturnTheChipsAnswerOnEitherBus) {
  // The lambda acts on whichever bus object is alive when it runs; the direct bus's block ends
  // before the bridge bus is made.
  auto check = [](const char *bus_name) {
    uint8_t status[ZQ4847_STATUS_SIZE] = {};
    ASSERT_EQ(SPI0_Read(ZQ4847_REG_STATUS, status, sizeof status), 0) << bus_name;
    // The chip's status answer has 0x48 and 0x47 at offsets 19 and 20, and Check_Chip_ID accepts
    // that chip.
    EXPECT_EQ(status[19], 0x48) << bus_name;
    EXPECT_EQ(status[20], 0x47) << bus_name;
    EXPECT_EQ(status[4], 0x80) << bus_name << ": the DAC";
    EXPECT_EQ(Check_Chip_ID(), 0) << bus_name;

    const uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A count of 1 means two words, the eight bytes read back below.
    ASSERT_EQ(IIC_FLASH_Write(0x2000, 1, words), 0) << bus_name;
    uint8_t back[8] = {};
    ASSERT_EQ(IIC_FLASH_Read(0x2000, 1, back), 0) << bus_name;
    EXPECT_EQ(Bytes(back, back + 8), Bytes(words, words + 8)) << bus_name;

    ASSERT_EQ(IIC_SFR_Write(0x0007, 0x5A5A), 0) << bus_name;
    uint16_t value = 0;
    ASSERT_EQ(IIC_SFR_Read(0x0007, &value), 0) << bus_name;
    EXPECT_EQ(value, 0x5A5A) << bus_name;
  };
  {
    zq4847_test::DirectBus bus;
    check("direct");
  }
  zq4847_test::BridgeBus bus;
  check("bridge");
}

TEST(Zq4847Frames, ABridgeReadIsOneChipSelectWithAPauseBeforeTheReadTransfer) {
  zq4847_test::BridgeBus bus;
  // Sleeps from building the bench are dropped so only this read's pauses are compared.
  bus.bench().clock().ClearSleeps();
  uint8_t word[2] = {};
  ASSERT_EQ(SPI0_Read(ZQ4847_REG_BOOT, word, 2), 0);
  using E = std::vector<usb_emul::LogEntry>;
  // The wake-up and the 7-byte header each go out in their own bulk write inside vendor transfers,
  // and the two data bytes come back as one bulk-in.
  EXPECT_EQ(bridge_emul::Transfers(bus.bench().device().Log()),
            (E{VendorOut(0x79, 1, 1), VendorOut(0x79, 4, 3), BulkOut(kWake),
               VendorIn(0x3C, 0, 1, {0}), VendorOut(0x79, 1, 2),
               VendorOut(0x79, 1, 1), VendorOut(0x79, 7, 3),
               BulkOut({0x6A, 0x80, 0x00, 0x02, 0, 0, 0}), VendorIn(0x3C, 0, 1, {0}),
               VendorOut(0x79, 2, 4), BulkIn({0, 0}), VendorOut(0x79, 1, 2)}));
  EXPECT_EQ(bus.bench().clock().Sleeps(), (std::vector<unsigned>{1, 1000}))
      << "1 us after the wake-up, 1 ms between header and read";
}

TEST(Zq4847Frames, AnUnknownBusTypeFailsReadsWithoutATransfer) {
  // Only 1 (bridge) and 2 (direct) are bus types; anything else makes each read return 1 before
  // any write.
  for (int type : {0, 3, -1}) {
    zq4847_test::DirectBus bus({}, type);
    uint8_t buf[8] = {};
    uint16_t value = 0;
    EXPECT_EQ(SPI0_Read(ZQ4847_REG_STATUS, buf, 4), 1) << type;
    EXPECT_EQ(IIC_FLASH_Read(0x2000, 1, buf), 1) << type;
    EXPECT_EQ(IIC_SFR_Read(0x0004, &value), 1) << type;
    EXPECT_EQ(bus.Writes(), 0) << type;
    EXPECT_TRUE(bus.chip().Frames().empty()) << type;
  }
}

TEST(Zq4847Frames, AFailedTransferReleasesChipSelectAndReportsANonZeroStatus) {
  zq4847_test::DirectBus bus;
  bus.FailWrite(2);  // the wake-up passes, the command frame fails
  int r = SPI0_CMD_Set(0x55);
  EXPECT_NE(r, 0);
  // The slot's -7 comes back as its low byte, 249.
  EXPECT_EQ(r, -7 & 0xFF);
  EXPECT_EQ(bus.chip().Frames(), (Frames{kWake}))
      << "the failed frame never reached the chip, and the select was released";
  // With 0 no write fails, as the next call's success shows.
  bus.FailWrite(0);
  EXPECT_EQ(IIC_Mode_Set(0x0A), 0);
  // The IIC mode frame is 0x70, the mode and its complement: 0x0A + 0xF5 = 0xFF.
  EXPECT_EQ(bus.chip().Frames().back(), (Bytes{0x70, 0x0A, 0xF5}));
}

TEST(Zq4847Frames, ZeroLengthTransfersSendOnlyTheirHeaders) {
  {
    zq4847_test::DirectBus bus;
    // A null buffer is accepted when the length is 0.
    EXPECT_EQ(SPI0_Write(0x09, nullptr, 0), 0);
    EXPECT_EQ(SPI0_Read(0x6A, nullptr, 0), 0);
    // The direct bus's empty read frame is only the first four header bytes, while the bridge
    // below still sends all seven.
    EXPECT_EQ(bus.chip().Frames(),
              (Frames{kWake, {0x09, 0x00, 0x00, 0x00, 0, 0, 0}, kWake, {0x6A, 0x80, 0x00, 0x00}}));
    // Two wake-ups and two headers make four writes.
    EXPECT_EQ(bus.Writes(), 4) << "no empty data write";
  }
  zq4847_test::BridgeBus bus;
  uint8_t word[2] = {};
  ASSERT_EQ(SPI0_Read(ZQ4847_REG_BOOT, word, 2), 0);
  // The reference count of transfers for a two-byte read, taken before the log is cleared.
  const size_t one_read = bridge_emul::Transfers(bus.bench().device().Log()).size();
  bus.bench().device().ClearLog();
  EXPECT_EQ(SPI0_Read(ZQ4847_REG_BOOT, nullptr, 0), 0);
  EXPECT_EQ(bus.chip().Frames().back(), (Bytes{0x6A, 0x80, 0x00, 0x00, 0, 0, 0}));
  // The same select, wake-up and header, without the read set-up and bulk.
  EXPECT_EQ(bridge_emul::Transfers(bus.bench().device().Log()).size(), one_read - 2);
}

TEST(Zq4847Frames, MissingBuffersAreRefusedUnsent) {
  struct Case {
    std::string name;
    std::function<int()> op;
  } cases[] = {
      {"SPI0 write of 2", [] { return SPI0_Write(0x09, nullptr, 2); }},
      {"SPI0 write of 1", [] { return SPI0_Write(0x09, nullptr, 1); }},
      {"SPI0 read of 2", [] { return SPI0_Read(0x6A, nullptr, 2); }},
      {"SPI0 read of 1", [] { return SPI0_Read(0x6A, nullptr, 1); }},
      {"IIC flash write", [] { return IIC_FLASH_Write(0x2000, 0, nullptr); }},
      {"IIC flash read", [] { return IIC_FLASH_Read(0x2000, 0, nullptr); }},
      {"IIC SFR read", [] { return IIC_SFR_Read(0x0004, nullptr); }},
  };
  // Both bus types must refuse a null buffer with a non-zero length (a flash count of 0 still
  // means one word) by returning 1 before any write.
  for (int type : {1, 2}) {
    for (const Case &c : cases) {
      zq4847_test::DirectBus bus({}, type);
      EXPECT_EQ(c.op(), 1) << c.name << ", bus " << type;
      EXPECT_EQ(bus.Writes(), 0) << c.name << ", bus " << type;
    }
  }
}

TEST(Zq4847Frames, AFailedFirstPartStopsTheOperationWithItsStatus) {
  // The bus-1 read slot of the direct bus fails the test when called: a
  // read after a failed header would call it.
  struct Case {
    std::string name;
    int bus_type;
    int fail_at;
    std::function<int(uint8_t *)> op;  // into an 8-byte buffer
    int writes;
  } cases[] = {
      {"SPI0 write header", 2, 2, [](uint8_t *b) { return SPI0_Write(0x09, b, 2); }, 2},
      {"SPI0 bridge read header", 1, 2, [](uint8_t *b) { return SPI0_Read(0x6A, b, 2); }, 2},
      {"IIC bridge flash read header", 1, 1,
       [](uint8_t *b) { return IIC_FLASH_Read(0x2000, 0, b); }, 1},
      {"IIC bridge flash read command", 1, 2,
       [](uint8_t *b) { return IIC_FLASH_Read(0x2000, 0, b); }, 2},
      {"IIC direct flash read header", 2, 1,
       [](uint8_t *b) { return IIC_FLASH_Read(0x2000, 0, b); }, 1},
      {"IIC direct flash read frame", 2, 2,
       [](uint8_t *b) { return IIC_FLASH_Read(0x2000, 0, b); }, 2},
      {"IIC bridge SFR read", 1, 1,
       [](uint8_t *) {
         uint16_t v = 0xEEEE;
         const int r = IIC_SFR_Read(0x0004, &v);
         // The 0xEEEE sentinel shows a failed read leaves the value untouched; a changed value
         // returns -1, which fails the check.
         return v == 0xEEEE ? r : -1;
       },
       1},
      {"IIC direct SFR read", 2, 1,
       [](uint8_t *) {
         uint16_t v = 0xEEEE;
         const int r = IIC_SFR_Read(0x0004, &v);
         return v == 0xEEEE ? r : -1;
       },
       1},
  };
  for (const Case &c : cases) {
    zq4847_test::DirectBus bus({}, c.bus_type);
    bus.FailWrite(c.fail_at);
    Bytes buf(8, 0xEE);
    // Each case fails with the slot's -7 as its status byte, 249.
    EXPECT_EQ(c.op(buf.data()), -7 & 0xFF) << c.name;
    EXPECT_EQ(bus.Writes(), c.writes) << c.name << ": nothing more is sent";
    EXPECT_TRUE(bus.SleepsMs().empty()) << c.name << ": no pause before a data part";
    EXPECT_EQ(buf, Bytes(8, 0xEE)) << c.name << ": the buffer is left alone";
  }
}

TEST(Zq4847Frames, OneFrameCarriesAtMost65535Bytes) {
  zq4847_test::DirectBus bus;
  // SPI0 reads on the full-duplex bus: a 7-byte header and n fillers.
  std::vector<uint8_t> buf(65536, 0);
  // 7 header bytes plus 65528 fillers is 65535, the largest frame, and is read in full.
  EXPECT_EQ(SPI0_Read(ZQ4847_REG_STATUS, buf.data(), 65528), 0);
  EXPECT_EQ(buf[19], 0x48);
  bus.chip().ClearFrames();
  // One more byte makes a 65536-byte frame, refused with 1.
  EXPECT_EQ(SPI0_Read(ZQ4847_REG_STATUS, buf.data(), 65529), 1);
  // IIC flash frames: a 7-byte header and (k + 1) words.
  const Bytes words = [] {
    Bytes b(16382 * 4);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + (i >> 10));
    return b;
  }();
  // Sized for 16383 words (65532 bytes) so the refused calls below get a buffer of full length.
  Bytes big(words.size() + 4, 0);
  // A count of 16381 is 16382 words: 7 + 65528 = 65535 bytes, the largest accepted frame.
  EXPECT_EQ(IIC_FLASH_Write(0x1000, 16381, words.data()), 0);
  EXPECT_EQ(IIC_FLASH_Read(0x1000, 16381, buf.data()), 0);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(words.size())), words);
  // Taken so the refused calls can be shown to add no frame.
  const size_t frames = bus.chip().Frames().size();
  // A count of 16382 gives 7 + 65532 = 65539 bytes, so the write and read are both refused with 1.
  EXPECT_EQ(IIC_FLASH_Write(0x1000, 16382, big.data()), 1);
  EXPECT_EQ(IIC_FLASH_Read(0x1000, 16382, big.data()), 1);
  EXPECT_EQ(bus.chip().Frames().size(), frames) << "refused frames are not sent";
}

TEST(Zq4847Frames, MissingSlotsAreReportedNotCalled) {
  zq4847_test::DirectBus bus;
  // With only the write slot cleared, its own missing-slot code is returned.
  zq4847_factory_callbacks.spi_write = nullptr;
  EXPECT_EQ(IIC_Mode_Set(0x55), ZQ4847_MISSING_SPI_WRITE);
  // With both slots cleared the chip-select code wins, so chip select is checked first.
  zq4847_factory_callbacks.chip_select = nullptr;
  EXPECT_EQ(IIC_Mode_Set(0x55), ZQ4847_MISSING_CHIP_SELECT);
  EXPECT_TRUE(bus.chip().Frames().empty());
}

// Only the bridge (USB) bus reads through the read slot; the direct bus
// reads within its full-duplex write.
TEST(Zq4847Frames, AMissingReadSlotIsReportedByEveryBridgeRead) {
  zq4847_test::BridgeBus bus;
  // Clearing only the read slot leaves the bridge able to select and write, yet each read reports
  // the missing slot and leaves the buffer and value untouched.
  zq4847_factory_callbacks.spi_read = nullptr;
  Bytes buf(16, 0xEE);
  uint16_t value = 0;
  EXPECT_EQ(SPI0_Read(ZQ4847_REG_STATUS, buf.data(), 4), ZQ4847_MISSING_SPI_READ);
  EXPECT_EQ(IIC_FLASH_Read(0x1000, 1, buf.data()), ZQ4847_MISSING_SPI_READ);
  EXPECT_EQ(IIC_SFR_Read(0x04, &value), ZQ4847_MISSING_SPI_READ);
  EXPECT_EQ(buf, Bytes(16, 0xEE));
}

}  // namespace
