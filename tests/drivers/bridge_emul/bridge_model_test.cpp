// The emulated bridge's own behaviour, driven through the driver's bridge
// operations: descriptors, low-power wait and presses, image reads, the MCU
// mailbox, SFR access and what survives a USB reset.
#include <gtest/gtest.h>
#include <libusb.h>

#include <vector>

#include "bridge_emul/bridge_bench.h"
#include "drivers/zq_protocal/zq_interface_base.h"
#include "drivers/zq_sensor/zq_usb.h"

namespace {

using bridge_emul::BridgeBench;
using bridge_emul::BridgeConfig;
using Bytes = std::vector<uint8_t>;

// Returns the MCU status flag that the tests treat as busy (1) or idle (0); it starts at -1, so a
// failed query shows up as a third value as well as a failed expectation.
int Busy() {
  int busy = -1;
  EXPECT_EQ(zq_sensorbase_QueryMCUStatus(&busy), 0);
  return busy;
}

// Reports the sensor pin level, reading false if the query fails.
bool Pin() {
  bool high = false;
  EXPECT_EQ(zq_interface_base_QuerySensorPinStatus(&high), 0);
  return high;
}

// 0xEE is the starting value, so a read that fails to fill the byte is visible in the test's
// comparison.
uint8_t Reg(uint8_t reg) {
  uint8_t v = 0xEE;
  EXPECT_EQ(zq_interface_base_ReadRegister(reg, &v, 1), 0);
  return v;
}

// Writes 0x76, 0x1F and 0x1E in this order; the tests show it puts the bridge into the low-power
// wait (busy, pin low). A failing ASSERT here only returns from this helper, not from the calling
// test.
void EnterSensorMode() {
  ASSERT_EQ(zq_interface_base_WriteRegister(0x76, 1), 0);
  ASSERT_EQ(zq_interface_base_WriteRegister(0x1F, 1), 0);
  ASSERT_EQ(zq_interface_base_WriteRegister(0x1E, 1), 0);
}

// The image read of the bridge sensors: n = w * h + 2 bytes from 0x3400.
Bytes ReadImage(uint16_t n) {
  // Prefilled with 0xEE so that bytes the bulk transfer does not overwrite stand out.
  Bytes frame(n, 0xEE);
  // The two selects come before request 0x35, which announces n bytes at 0x3400; only then does
  // the bulk-in transfer deliver the frame.
  EXPECT_EQ(zq_interface_base_Select(0xFF), 0);
  EXPECT_EQ(zq_interface_base_Select(3), 0);
  EXPECT_EQ(zq_interface_base_WriteRequest(0x35, n, 0x3400), 0);
  int got = 0;
  EXPECT_EQ(usb_bulk_in_transfer(frame.data(), n, &got, 1000), 0);
  EXPECT_EQ(got, n);
  return frame;
}

// Product id 0x4841 is passed to the bench, and the descriptor must echo it alongside the fixed
// vendor id; interface 0 must list bulk-in then bulk-out, in that order.
TEST(BridgeModel, EnumeratesWithVendorProductAndBulkEndpoints) {
  BridgeBench bench(BridgeConfig{}, 0x4841);
  bench.Open();
  libusb_device *dev = libusb_get_device(bench.imgdev().usb_handle);
  libusb_device_descriptor d;
  ASSERT_EQ(libusb_get_device_descriptor(dev, &d), 0);
  EXPECT_EQ(d.idVendor, 0x3c5d);
  EXPECT_EQ(d.idProduct, 0x4841);
  libusb_config_descriptor *config = nullptr;
  ASSERT_EQ(libusb_get_active_config_descriptor(dev, &config), 0);
  const libusb_interface_descriptor &alt = config->interface[0].altsetting[0];
  EXPECT_EQ(alt.bInterfaceNumber, 0);
  std::vector<std::pair<uint8_t, uint8_t>> endpoints;
  for (int i = 0; i < alt.bNumEndpoints; ++i)
    endpoints.emplace_back(alt.endpoint[i].bEndpointAddress, alt.endpoint[i].bmAttributes & 3);
  // Freed before the comparison; the vector already holds copies of the address and type values.
  libusb_free_config_descriptor(config);
  EXPECT_EQ(endpoints, (std::vector<std::pair<uint8_t, uint8_t>>{
                           {bridge_emul::kBulkIn, LIBUSB_TRANSFER_TYPE_BULK},
                           {bridge_emul::kBulkOut, LIBUSB_TRANSFER_TYPE_BULK}}));
}

// Each configured value is read back from its own bridge register; the board version, 525, does
// not fit in a byte and comes back through GetBridgeVersion's 16-bit result instead.
TEST(BridgeModel, ResolutionAndVersionsComeFromTheConfiguration) {
  BridgeConfig config;
  config.width = 64;
  config.height = 128;
  config.fw_version = 0x23;
  config.agc_version = 0x07;
  config.board_version = 525;
  BridgeBench bench(config);
  bench.Open();
  EXPECT_EQ(Reg(0x14), 64);
  EXPECT_EQ(Reg(0x15), 128);
  EXPECT_EQ(Reg(0x1A), 0x23);
  EXPECT_EQ(Reg(0x3C), 0x07);
  // 0xBB appears here with the application running; the next test shows it is missing without the
  // application.
  EXPECT_EQ(Reg(0x30), 0xBB);
  uint16_t board = 0;
  ASSERT_EQ(zq_interface_base_GetBridgeVersion(&board), 0);
  EXPECT_EQ(board, 525);
}

// With app_running false, even a wake-up leaves the status reading busy.
TEST(BridgeModel, WithoutApplicationTheStatusStaysBusyAndNoMarker) {
  BridgeConfig config;
  config.app_running = false;
  BridgeBench bench(config);
  bench.Open();
  EXPECT_EQ(Busy(), 1);
  EXPECT_EQ(zq_sensorbase_WakeupSensor(), 0);
  EXPECT_EQ(Busy(), 1);
  EXPECT_NE(Reg(0x30), 0xBB);
}

// All cases share one bench and run in order, so each leave step must bring the bridge back to
// idle for the next case's first check.
TEST(BridgeModel, LowPowerWaitIsEnteredAndLeftByTheDocumentedWrites) {
  BridgeBench bench;
  bench.Open();
  struct Case {
    const char *name;
    void (*enter)();
    void (*leave)();
  } cases[] = {
      {"sensor mode, left by wake-up", [] { EnterSensorMode(); },
       [] { ASSERT_EQ(zq_sensorbase_WakeupSensor(), 0); }},
      {"sensor mode, left by clearing the enables", [] { EnterSensorMode(); },
       [] {
         // The enables are cleared in the reverse order that EnterSensorMode set them.
         ASSERT_EQ(zq_interface_base_WriteRegister(0x1E, 0), 0);
         ASSERT_EQ(zq_interface_base_WriteRegister(0x1F, 0), 0);
       }},
      {"quick sensor, left by wake-up",
       [] { ASSERT_EQ(zq_interface_base_WriteRegister(0x54, 1), 0); },
       [] { ASSERT_EQ(zq_sensorbase_WakeupSensor(), 0); }},
  };
  // Every case checks idle, then busy with the pin low inside the wait, then idle again after
  // leaving.
  for (const Case &c : cases) {
    EXPECT_EQ(Busy(), 0) << c.name;
    c.enter();
    EXPECT_EQ(Busy(), 1) << c.name << ": the low-power wait reads busy";
    EXPECT_FALSE(Pin()) << c.name;
    c.leave();
    EXPECT_EQ(Busy(), 0) << c.name;
  }
}

// At 4 x 2 an image read is 4 * 2 + 2 = 10 bytes. Two presses are queued; each image read takes
// one from the queue.
TEST(BridgeModel, PressWakesTheBridgeAndOneImageReadConsumesIt) {
  BridgeConfig config;
  config.width = 4;
  config.height = 2;
  BridgeBench bench(config);
  bench.Open();
  EnterSensorMode();
  EXPECT_FALSE(Pin());
  EXPECT_EQ(Reg(0x1D), 0);

  bench.model().Press({0, 10, 20, 30, 40, 50, 60, 255});
  bench.model().Press({1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_TRUE(Pin());
  EXPECT_EQ(Reg(0x1D), 1);
  EXPECT_EQ(Busy(), 0);

  // Trace: header 0, 0, then 255 - 0 = 255, 255 - 10 = 245, ..., 255 - 60 = 195, 255 - 255 = 0.
  EXPECT_EQ(ReadImage(10), (Bytes{0, 0, 255, 245, 235, 225, 215, 205, 195, 0}))
      << "2-byte header, then 255 - pixel";
  // One read consumed one press, which drops the pin and clears register 0x1D even though a press
  // remains.
  EXPECT_EQ(bench.model().PendingPresses(), 1u);
  EXPECT_FALSE(Pin());
  EXPECT_EQ(Reg(0x1D), 0);

  // Back to the finger wait with a press still queued: it fires at once.
  EnterSensorMode();
  EXPECT_TRUE(Pin());
  EXPECT_EQ(Reg(0x1D), 1);
  // The second press had every pixel at 1, so each byte reads 255 - 1 = 254.
  EXPECT_EQ(ReadImage(10), (Bytes{0, 0, 254, 254, 254, 254, 254, 254, 254, 254}));

  // Nothing pressed: the wait stays quiet and an image read is blank.
  EnterSensorMode();
  EXPECT_FALSE(Pin());
  // A read with no press gives all zeros, header included.
  EXPECT_EQ(ReadImage(10), Bytes(10, 0));
}

// Lift empties the queue outright instead of waiting for reads to consume the presses.
TEST(BridgeModel, LiftDropsUnreadPresses) {
  BridgeConfig config;
  config.width = 4;
  config.height = 2;
  BridgeBench bench(config);
  bench.Open();
  EnterSensorMode();
  bench.model().Press(Bytes(8, 0));
  bench.model().Press(Bytes(8, 0));
  ASSERT_TRUE(Pin());
  bench.model().Lift();
  EXPECT_EQ(bench.model().PendingPresses(), 0u);
  EXPECT_FALSE(Pin());
  EXPECT_EQ(Reg(0x1D), 0);
  EXPECT_EQ(ReadImage(10), Bytes(10, 0)) << "no old press is read after the lift";
  // The next finger presses as usual.
  EnterSensorMode();
  bench.model().Press(Bytes(8, 5));
  EXPECT_TRUE(Pin());
  // 255 - 5 = 250 for every pixel of the new press.
  EXPECT_EQ(ReadImage(10), (Bytes{0, 0, 250, 250, 250, 250, 250, 250, 250, 250}));
}

// Sends a 3-byte command, writes 4 bytes into the mailbox at 0x85C0, then rings with request 0x03
// (value 1, index 0xA4); the mailbox then reads back the configured word high byte first, so
// 0x2B50 gives 0x2B, 0x50.
TEST(BridgeModel, MailboxDoorbellAnswersTheChipIdWord) {
  BridgeConfig config;
  config.chip_id_word = 0x2B50;
  BridgeBench bench(config);
  bench.Open();
  uint8_t cmd[3] = {0x06, 0xF9, 0x00};
  ASSERT_EQ(zq_interface_base_SendNBytes(cmd), 0);
  const uint8_t mailbox[4] = {0x11, 0xEE, 0x02, 0x00};
  ASSERT_EQ(zq_interface_base_WriteData(0x85C0, mailbox, 4), 0);
  ASSERT_EQ(zq_interface_base_WriteRequest(0x03, 1, 0xA4), 0);
  uint8_t word[2] = {};
  ASSERT_EQ(zq_interface_base_ReadRequest(0x30, 0x85C0, word, 2), 0);
  EXPECT_EQ(word[0], 0x2B);
  EXPECT_EQ(word[1], 0x50);
}

// Requests 0x68 and 0x69 stall (LIBUSB_ERROR_PIPE) outside download mode and work inside it; 0x66
// and 0x65 write and read address 0xC8 there. SensorReset ends download mode, so 0x68 stalls
// again.
TEST(BridgeModel, SfrAccessAndDownloadMode) {
  BridgeBench bench;
  bench.Open();
  uint8_t v = 0;
  EXPECT_EQ(zq_interface_base_ReadRequest(0x68, 0xFE, &v, 1), LIBUSB_ERROR_PIPE)
      << "download-mode SFR read outside download mode";
  EXPECT_EQ(zq_interface_base_WriteRequest(0x69, 0x11, 0xFE), LIBUSB_ERROR_PIPE);
  ASSERT_EQ(zq_interface_base_MCUDownloadMode(), 0);
  EXPECT_TRUE(bench.model().DownloadMode());
  ASSERT_EQ(zq_interface_base_WriteRequest(0x69, 0x11, 0xFE), 0);
  ASSERT_EQ(zq_interface_base_WriteRequest(0x66, 0xDF, 0xC8), 0);
  ASSERT_EQ(zq_interface_base_ReadRequest(0x68, 0xFE, &v, 1), 0);
  EXPECT_EQ(v, 0x11);
  ASSERT_EQ(zq_interface_base_ReadRequest(0x65, 0xC8, &v, 1), 0);
  EXPECT_EQ(v, 0xDF);
  ASSERT_EQ(zq_interface_base_SensorReset(), 0);
  EXPECT_FALSE(bench.model().DownloadMode());
  EXPECT_EQ(zq_interface_base_ReadRequest(0x68, 0xFE, &v, 1), LIBUSB_ERROR_PIPE);
  // Unknown requests stall.
  EXPECT_EQ(zq_interface_base_WriteRequest(0x7E, 0, 0), LIBUSB_ERROR_PIPE);
}

// Writes register 0x41 and queues a press, then announces a 4-byte read at 0 and forces a reload.
// The register and the press survive, but the announced read is gone.
TEST(BridgeModel, StateSurvivesAUsbResetButAnArmedReadDoesNot) {
  BridgeBench bench;
  bench.Open();
  ASSERT_EQ(zq_interface_base_WriteRegister(0x41, 0x0F), 0);
  bench.model().Press(Bytes(96 * 96, 100));
  ASSERT_EQ(zq_interface_base_Select(3), 0);
  ASSERT_EQ(zq_interface_base_WriteRequest(0x35, 4, 0), 0);
  ASSERT_EQ(zq_interface_base_reloadDriverFromError(), 0);
  EXPECT_EQ(Reg(0x41), 0x0F);
  EXPECT_EQ(bench.model().PendingPresses(), 1u);
  uint8_t buf[4];
  // A null count pointer is passed because only the timeout result, after 50 ms, is checked.
  EXPECT_EQ(usb_bulk_in_transfer(buf, 4, nullptr, 50), LIBUSB_ERROR_TIMEOUT)
      << "the reset dropped the announced read";
}

}  // namespace
