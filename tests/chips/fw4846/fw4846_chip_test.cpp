// The fw4846 chip driver through its chip-registry record, against the fake
// chip: probe and init, power and device modes, events, finger status,
// liveness, ESD recovery and the configuration setters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/bq_device.h"
#include "base/bq_log.h"
#include "chips/chip_log.h"
#include "chips/fw4846/fake_fw4846.h"
#include "chips/fw4846/fw4846.h"
#include "chips/fw4846/fw4846_fdt.h"
#include "chips/fw4846/fw4846_spidrv.h"
#include "chips/fw4846/fw4846_state.h"
#include "chips/fw4846/fw4846_test_util.h"
#include "support/stderr_capture.h"

namespace {

using fw4846_fake::Chip;
using fw4846_fake::Samples;
using fw4846_fake::VirtualClock;
using testing::HasSubstr;
using testing_support::StderrCapture;

// Each test starts from a fresh fake chip with both log thresholds at 6, above every level 1..5.
// Tests that check log text lower a threshold first. TearDown unlinks the driver record and frees
// the registry, so the next test registers and probes from an empty registry.
class ChipTest : public testing::Test {
 protected:
  void SetUp() override {
    g_base_log_level = 6;
    g_chip_log_level = 6;
    fw4846_fake::FreshChip();
  }
  void TearDown() override {
    bq_device_unlink(&g_fw4846_device);
    bq_device_free();
  }
  // Registers, probes and initialises the driver on the fake chip.
  static void BringUp() {
    // The order is fixed: register the record, probe, then init. An ASSERT failure here returns
    // only from BringUp, so the calling test carries on.
    __fw4846_init__();
    ASSERT_EQ(bq_device_probe_chip(), 0);
    ASSERT_EQ(bq_device_init(nullptr, 0), 0);
  }
  // The virtual clock exists for the whole of every test. Waits the driver makes are read back
  // through VirtualClock::SleptUs.
  VirtualClock clock_;
};

TEST_F(ChipTest, ProbeAndInitThroughTheRegistry) {
  // Before any probe, the record holds a probed id of 0x4845 and no device id.
  EXPECT_EQ(g_fw4846_device.probed_id, 0x4845);
  EXPECT_EQ(g_fw4846_device.device_id, 0);
  BringUp();
  bq_device *dev = bq_device_current();
  ASSERT_EQ(dev, &g_fw4846_device);
  // The chip answers 0x4845, and the probe reports 0x4846, which is what ProbeIdAnswers expects
  // for that answer.
  EXPECT_EQ(dev->probed_id, 0x4846);
  EXPECT_EQ(dev->device_id, 0x4846);
  EXPECT_EQ(dev->width, 64);
  EXPECT_EQ(dev->height, 80);
  const void *slots[] = {
      reinterpret_cast<void *>(dev->ESD_Handle),       reinterpret_cast<void *>(dev->init_chip),
      reinterpret_cast<void *>(dev->read_id),          reinterpret_cast<void *>(dev->reset),
      reinterpret_cast<void *>(dev->sfr_write_app),    reinterpret_cast<void *>(dev->sfr_read_app),
      reinterpret_cast<void *>(dev->sram_write_bulk),  reinterpret_cast<void *>(dev->sram_read_bulk),
      reinterpret_cast<void *>(dev->config_power_mode),
      reinterpret_cast<void *>(dev->config_device_mode),
      reinterpret_cast<void *>(dev->config_device_fdt),
      reinterpret_cast<void *>(dev->query_event_status),
      reinterpret_cast<void *>(dev->query_device_status),
      reinterpret_cast<void *>(dev->query_finger_status),
      reinterpret_cast<void *>(dev->query_fdt_finger),
      reinterpret_cast<void *>(dev->query_gesture_status),
      reinterpret_cast<void *>(dev->read_sensor_data), reinterpret_cast<void *>(dev->read_image),
      reinterpret_cast<void *>(dev->capture_image),
      reinterpret_cast<void *>(dev->Special_img_data_get),
      reinterpret_cast<void *>(dev->Get_Diff_Data),    reinterpret_cast<void *>(dev->sfr_rw_test),
      reinterpret_cast<void *>(dev->spi_test),
      reinterpret_cast<void *>(dev->Chip_Paramter_Init),
      reinterpret_cast<void *>(dev->check_alive),
  };
  // Every operation slot listed must be filled. check_firmware is the one expected to stay null.
  for (size_t i = 0; i < std::size(slots); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  EXPECT_EQ(dev->check_firmware, nullptr);

  // Calibrated and armed for a finger: FDT DAC 28 (crossing at 515), image
  // DAC 55 (crossing at 550), bases learnt from the chip.
  EXPECT_EQ(g_fw4846.fdt_dac, 28);
  EXPECT_EQ(g_fw4846.image_dac, 55);
  EXPECT_EQ(g_fw4846.fdt_down_base[0], 515);
  // The image base is kept shifted left by two: 550 << 2 is 2200.
  EXPECT_EQ(g_fw4846.image_base[100], 550 << 2);
  EXPECT_EQ(g_fw4846.dac_searched, 0);
  EXPECT_EQ(g_fw4846.fdt_dac_found, 0);
  EXPECT_EQ(Chip().commands.back(), FW4846_CMD_FDT);
  // Bits 0 and 7 of that word are expected set and bit 1 clear. The last command sent must be FDT,
  // so the chip is left waiting for a finger.
  EXPECT_EQ(Chip().sram[0x1881] & 0x83, 0x81);
  // The fake chip's DAC must equal the fdt_dac the driver kept.
  EXPECT_EQ(Chip().Dac(), 28);
}

TEST_F(ChipTest, ProbeIdAnswers) {
  struct Case {
    uint16_t chip_answers;
    uint16_t want;
    const char *log;
  };
  // An answer of 0x4845 is reported as 0x4846. An answer of 0x4846 itself, or 0x0000, is rejected
  // with 0 and logged as undesired.
  const Case cases[] = {
      {0x4845, 0x4846, "got device id fw4846 !!!."},
      {0x4846, 0, "got undesired device id 0x4846"},
      {0x0000, 0, "got undesired device id 0x0000"},
  };
  g_chip_log_level = 3;
  for (const Case &c : cases) {
    fw4846_fake::FreshChip();
    Chip().chip_id = c.chip_answers;
    // Interrupts left pending before the probe must all be cleared by it.
    Chip().Raise(0x0204);
    StderrCapture capture;
    EXPECT_EQ(fw4846_probe_id(), c.want);
    EXPECT_THAT(capture.Text(), HasSubstr(c.log));
    EXPECT_EQ(Chip().IntStatus(), 0);  // all interrupts cleared
    // The first SFR write of a probe is expected to set 0xC6 to 1, the same write ResetSequence
    // expects last.
    EXPECT_EQ(Chip().sfr_writes.front(), (std::pair<uint8_t, uint8_t>{0xC6, 1}));
  }
}

TEST_F(ChipTest, ProbeFailsOnAChipWithAnotherId) {
  Chip().chip_id = 0x1234;
  __fw4846_init__();
  EXPECT_EQ(bq_device_probe_chip(), -1);
  EXPECT_EQ(bq_device_current(), nullptr);
}

TEST_F(ChipTest, InitWithoutACurrentChip) {
  g_base_log_level = 5;
  StderrCapture capture;
  // -201 is the "Null pointer" code. The fake chip must see no traffic at all.
  EXPECT_EQ(fw4846_init_chip(), -201);
  EXPECT_THAT(capture.Text(), HasSubstr("'Null pointer'."));
  EXPECT_TRUE(Chip().log.empty());
}

TEST_F(ChipTest, ResetSequence) {
  fw4846_reset_chip();
  EXPECT_THAT(Chip().commands, testing::ElementsAre(FW4846_CMD_OPEN, FW4846_CMD_SOFT_RESET));
  EXPECT_EQ(Chip().sfr_writes.back(), (std::pair<uint8_t, uint8_t>{0xC6, 1}));
}

TEST_F(ChipTest, DeviceModes) {
  struct Case {
    int mode;
    std::vector<int> commands_tail;
    int work_mode;
    int fdt_direction;
  };
  // An fdt_direction of -1 means that case does not check it. Only the tail of the command list is
  // compared, because set-up commands may come before it. APK_TEST must touch the chip not at all.
  const Case cases[] = {
      {FW4846_MODE_SLEEP, {FW4846_CMD_IDLE, FW4846_CMD_SLEEP}, 0, -1},
      {FW4846_MODE_FDT_DOWN, {FW4846_CMD_FDT}, 1, 1},
      {FW4846_MODE_FDT_UP, {FW4846_CMD_FDT}, 2, 0},
      {FW4846_MODE_APK_TEST, {}, 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    fw4846_fake::FreshChip();
    EXPECT_EQ(fw4846_config_device_mode(c.mode), 0);
    EXPECT_EQ(g_fw4846.device_mode, c.mode);
    EXPECT_EQ(g_fw4846.work_mode, c.work_mode);
    if (c.commands_tail.empty()) {
      EXPECT_TRUE(Chip().log.empty());
    } else {
      ASSERT_GE(Chip().commands.size(), c.commands_tail.size());
      EXPECT_TRUE(std::equal(c.commands_tail.begin(), c.commands_tail.end(),
                             Chip().commands.end() - c.commands_tail.size()));
    }
    if (c.fdt_direction >= 0) {
      EXPECT_EQ(g_fw4846.fdt_direction, c.fdt_direction);
    }
  }
}

TEST_F(ChipTest, UndefinedDeviceModeIsLoggedAndKept) {
  g_chip_log_level = 5;
  StderrCapture capture;
  // Mode 4 is not refused: the call returns 0 and stores it, logs it as unknown and sends nothing
  // to the chip.
  EXPECT_EQ(fw4846_config_device_mode(4), 0);
  EXPECT_EQ(g_fw4846.device_mode, 4);
  EXPECT_THAT(capture.Text(), HasSubstr("]: switch to '4' unknown device mode."));
  EXPECT_TRUE(Chip().log.empty());
}

TEST_F(ChipTest, GestureModeSetsUpOnceAndFollowsTheFinger) {
  const uint16_t base[8] = {500, 500, 500, 500, 500, 500, 500, 500};
  fw4846_fdt_base_Min_Updata(base);
  // With the base at 500, a reading of 400 on every block counts as a finger on.
  Chip().fdt_model = [](int) { return Samples(8, 400); };  // a finger is on
  fw4846_config_device_mode(FW4846_MODE_GESTURE);
  EXPECT_EQ(Chip().manual_scans, 1);
  EXPECT_EQ(g_fw4846.fdt_direction, 0);  // waits for the lift
  EXPECT_EQ(Chip().sram[0x1881] >> 8, 4);  // at the gesture rate
  Chip().ClearLog();
  fw4846_config_device_mode(FW4846_MODE_GESTURE);
  // Entering gesture mode again while already in it must send nothing and scan nothing.
  EXPECT_EQ(Chip().manual_scans, 0);
  EXPECT_TRUE(Chip().log.empty());

  fw4846_fake::FreshChip();
  fw4846_fdt_base_Min_Updata(base);
  Chip().fdt_model = [](int) { return Samples(8, 500); };  // no finger
  fw4846_config_device_mode(FW4846_MODE_GESTURE);
  // With no finger on, gesture mode waits for a touch, direction 1, instead of a lift.
  EXPECT_EQ(g_fw4846.fdt_direction, 1);
}

TEST_F(ChipTest, PowerModes) {
  struct Case {
    int mode;
    std::vector<int> commands;
  };
  // Wakeup sends OPEN and CLOSE, and deep sleep adds SLEEP. Mode 5 is not refused, returns 0 and
  // sends nothing.
  const Case cases[] = {
      {FW4846_POWER_WAKEUP, {FW4846_CMD_OPEN, FW4846_CMD_CLOSE}},
      {FW4846_POWER_DEEP_SLEEP, {FW4846_CMD_OPEN, FW4846_CMD_CLOSE, FW4846_CMD_SLEEP}},
      {5, {}},
  };
  for (const Case &c : cases) {
    fw4846_fake::FreshChip();
    EXPECT_EQ(fw4846_config_power_mode(c.mode), 0);
    EXPECT_EQ(Chip().commands, c.commands) << c.mode;
  }
}

TEST_F(ChipTest, AutoSleepPowerModeRecalibrates) {
  // A reset and an idle pending before auto sleep must lead to the same calibration BringUp
  // produces: work mode 1, an FDT base of 515, image DAC 55, and FDT armed at the end.
  Chip().Raise(FW4846_INT_RESET | FW4846_INT_IDLE);
  EXPECT_EQ(fw4846_config_power_mode(FW4846_POWER_AUTO_SLEEP), 0);
  EXPECT_EQ(g_fw4846.work_mode, 1);
  EXPECT_EQ(g_fw4846.fdt_down_base[0], 515);
  EXPECT_EQ(g_fw4846.image_dac, 55);
  EXPECT_EQ(Chip().IntStatus() & 0x201, 0);
  EXPECT_EQ(Chip().commands.back(), FW4846_CMD_FDT);
}

TEST_F(ChipTest, CheckAlive) {
  struct Case {
    const char *name;
    std::vector<uint16_t> ids;  // then 0 for ever
    int want;
    int id_reads;
    int idles;
  };
  // The id list is what successive reads of register 0x1A8B return before the chip falls back to
  // 0. The cases record how many reads and idles each outcome takes. -205 is "Device not found".
  const Case cases[] = {
      {"healthy", {0x4845}, 0, 1, 0},
      {"third read", {0, 0, 0x4845}, 0, 3, 0},
      {"recovers after one idle", {0, 0, 0, 0, 0x4845}, 0, 5, 1},
      {"dead", {}, -205, 6, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fw4846_fake::FreshChip();
    Chip().chip_id = 0;
    Chip().dead = c.want != 0;  // a dead chip answers nothing, not even its idle state
    Chip().id_script.assign(c.ids.begin(), c.ids.end());
    EXPECT_EQ(fw4846_check_alive(), c.want);
    EXPECT_EQ(Chip().SramReadCount(0x1A8B), c.id_reads);
    EXPECT_EQ(Chip().CommandCount(FW4846_CMD_OPEN), c.idles);  // one per fw4846_idle
    if (Chip().dead) {
      EXPECT_EQ(Chip().CommandCount(FW4846_CMD_IDLE), 3);
    }
  }
}

TEST_F(ChipTest, EventCodes) {
  struct Case {
    const char *name;
    uint16_t bits;
    int device_mode;
    Samples manual;  // FDT blocks of every manual scan
    int want;
  };
  const Samples no_finger(8, 515), finger(8, 400), inverse(8, 600);
  // From the cases: 5 is finger down, 6 finger up and 11 an error. Reset with finger down gives
  // 11, except in device mode 7, where it gives 2. An inverse event whose manual scan shows no
  // finger counts as a finger up.
  const Case cases[] = {
      {"reset and finger down", FW4846_INT_RESET | FW4846_INT_DOWN, 1, no_finger, 11},
      {"reset and finger down in test mode", FW4846_INT_RESET | FW4846_INT_DOWN, 7, no_finger, 2},
      {"ESD", FW4846_INT_ESD | FW4846_INT_UP, 1, no_finger, 11},
      {"inverse", FW4846_INT_INV | FW4846_INT_DOWN, 1, no_finger, 6},
      {"finger down", FW4846_INT_DOWN, 1, finger, 5},
      {"finger up confirmed", FW4846_INT_UP, 2, no_finger, 6},
      {"finger up not confirmed", FW4846_INT_UP, 2, finger, 0},
      {"data ready outside gestures", FW4846_INT_DATA, 1, no_finger, 0},
      {"nothing", 0, 1, no_finger, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fw4846_fake::FreshChip();
    BringUp();
    // Each case unlinks at once, so its record is unlinked again before the next case's BringUp,
    // as TearDown would leave it.
    bq_device_unlink(&g_fw4846_device);
    Samples m = c.manual;
    Chip().fdt_model = [m](int) { return m; };
    g_fw4846.device_mode = c.device_mode;
    Chip().ClearLog();
    Chip().Raise(c.bits);
    EXPECT_EQ(fw4846_query_event_status(), c.want);
    // Only the bits raised for the case are checked as cleared.
    EXPECT_EQ(Chip().IntStatus() & c.bits, 0);  // exactly those bits cleared
  }
}

TEST_F(ChipTest, EventSideEffects) {
  BringUp();
  // Finger down: the press settles, data ready is enabled.
  Chip().sram[0x1A83] = 0;
  Chip().fdt_model = [](int) { return Samples(8, 400); };
  Chip().Raise(FW4846_INT_DOWN);
  EXPECT_EQ(fw4846_query_event_status(), FW4846_EVENT_FINGER_DOWN);
  EXPECT_EQ(Chip().sram[0x1A83] & 0x20, 0x20);

  // Up not confirmed: finger-up detection is armed again.
  g_fw4846.fdt_direction = 1;
  Chip().Raise(FW4846_INT_UP);
  EXPECT_EQ(fw4846_query_event_status(), FW4846_EVENT_NONE);
  EXPECT_EQ(g_fw4846.fdt_direction, 0);

  // Nothing pending: detection restarts in the last direction.
  Chip().ClearLog();
  EXPECT_EQ(fw4846_query_event_status(), FW4846_EVENT_NONE);
  EXPECT_EQ(Chip().commands.back(), FW4846_CMD_FDT);
  EXPECT_EQ(Chip().sram[0x1881] & 0x1, 0);

  // An inverse event that the manual check confirms relearns both bases.
  Chip().fdt_model = [](int dac) { return Samples(8, static_cast<uint16_t>(dac >= 28 ? 700 : 400)); };
  Chip().ClearLog();
  Chip().Raise(FW4846_INT_INV);
  EXPECT_EQ(fw4846_query_event_status(), FW4846_EVENT_FINGER_UP);
  EXPECT_GT(Chip().image_frames, 0);
  EXPECT_EQ(g_fw4846.fdt_direction, 1);
}

TEST_F(ChipTest, LostCommunication) {
  BringUp();
  // The chip answers again after one idle.
  Chip().id_script = {0x0000, 0x0000};
  Chip().Raise(FW4846_INT_DOWN);
  Chip().fdt_model = [](int) { return Samples(8, 400); };
  EXPECT_EQ(fw4846_query_event_status(), FW4846_EVENT_FINGER_DOWN);

  // It never does: 10 retries with 20 ms waits, then 11.
  Chip().ClearLog();
  Chip().chip_id = 0x1111;
  uint64_t before = VirtualClock::SleptUs();
  // An id that never matches: the driver gives up after 10 idles, each with an OPEN, and at least
  // 20 ms of virtual sleep between them, then returns the error event 11.
  EXPECT_EQ(fw4846_query_event_status(), FW4846_EVENT_ERROR);
  EXPECT_EQ(Chip().CommandCount(FW4846_CMD_OPEN), 10);
  EXPECT_GE(VirtualClock::SleptUs() - before, 10u * 20000u);
}

TEST_F(ChipTest, FingerStatusLatchesAPress) {
  const uint16_t base[8] = {500, 500, 500, 500, 500, 500, 500, 500};
  // Every block's base is 500, which the readings in the steps are compared against.
  fw4846_fdt_base_Min_Updata(base);
  struct Step {
    Samples blocks;
    int want;
    int latched;
  };
  // A press is latched on the touch (2). While the finger stays on, each query returns -1 without
  // releasing the latch. Only a reading back at the base returns 0 and clears it. Every query ends
  // with the chip idled.
  const Step steps[] = {
      {Samples(8, 500), -1, 0},  // nothing
      {Samples(8, 400), 2, 1},   // touch
      {Samples(8, 420), -1, 1},  // still on: not released
      {Samples(8, 500), 0, 0},   // lifted
  };
  for (const Step &s : steps) {
    Chip().fdt_script.push_back(s.blocks);
    EXPECT_EQ(fw4846_query_finger_status(), s.want);
    EXPECT_EQ(g_fw4846.finger_latched, s.latched);
    EXPECT_EQ(Chip().commands.back(), FW4846_CMD_IDLE);
  }
  // An inverse reading (a block over 50 above its base) relearns the bases
  // only in device mode 7.
  for (int mode : {0, 7}) {
    g_fw4846.device_mode = mode;
    const int scans = Chip().manual_scans;
    // 560 is 60 above the base of 500, more than the 50 allowed. Only in mode 7 does that add more
    // than the one manual scan, to relearn the bases. The base is set back after each pass.
    Chip().fdt_script.push_back(Samples(8, 560));
    EXPECT_EQ(fw4846_query_finger_status(), -1) << mode;
    EXPECT_EQ(Chip().manual_scans > scans + 1, mode == 7) << mode;
    fw4846_fdt_base_Min_Updata(base);
  }
  g_fw4846.device_mode = 0;
  Chip().fdt_script.push_back(Samples(8, 400));
  // The same readings through query_fdt_finger: 400 gives 1 and 500 gives 0.
  EXPECT_EQ(fw4846_query_fdt_finger(), 1);
  Chip().fdt_script.push_back(Samples(8, 500));
  EXPECT_EQ(fw4846_query_fdt_finger(), 0);
}

TEST_F(ChipTest, DiffData) {
  const uint16_t base[8] = {500, 500, 500, 500, 500, 500, 500, 500};
  struct Case {
    Samples raw;
    int16_t want;  // -1: output untouched
    bool relearns;
  };
  // Worked from the first four blocks against a base of 500: 10 + 20 + 30 + 40 = 100, mean 25.
  // Case two gives -10 - 20 + 0 + 0, a negative mean, so 0. In case four 550 counts as -50 beside
  // three differences of 100, so 250 / 4 is 62 in integer division.
  const Case cases[] = {
      {{490, 480, 470, 460, 0, 0, 0, 0}, 25, false},
      {{510, 520, 500, 500, 0, 0, 0, 0}, 0, false},  // negative mean gives 0
      {{560, 400, 400, 400, 0, 0, 0, 0}, -1, true},  // a block 60 above its base
      {{550, 400, 400, 400, 0, 0, 0, 0}, 62, false},  // 50 above is still a difference
  };
  for (const Case &c : cases) {
    fw4846_fake::FreshChip();
    fw4846_fdt_base_Min_Updata(base);
    Chip().fdt_script.push_back(c.raw);
    // The manual check takes the scripted reading and fills the differences that Get_Diff_Data
    // then reads.
    fw4846_fdt_manual_check(FW4846_FDT_DOWN);
    int scans = Chip().manual_scans;
    int16_t out = -1;
    EXPECT_EQ(fw4846_Get_Diff_Data(&out), 0);
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(Chip().manual_scans > scans, c.relearns);
    if (c.relearns) {
      EXPECT_EQ(g_fw4846.fdt_diff[0], 0);
    }
    // A null output pointer is accepted and still returns 0.
    EXPECT_EQ(fw4846_Get_Diff_Data(nullptr), 0);
  }
}

TEST_F(ChipTest, SelfTests) {
  EXPECT_EQ(fw4846_sfr_rw_test(1), 0);   // 0x7F after reset
  EXPECT_EQ(fw4846_sfr_rw_test(0), 0);   // writes 0x3A and reads it back
  // The 0x3A written by the previous call is still in the register, so the reset-value check now
  // fails.
  EXPECT_EQ(fw4846_sfr_rw_test(1), -1);  // no longer the reset value
  EXPECT_EQ(fw4846_spi_test(), 0);
  EXPECT_EQ(Chip().commands.back(), FW4846_CMD_FDT);
  Chip().chip_id = 0x4444;
  // A wrong chip id makes the SPI test return -5, the "I/O error" code.
  EXPECT_EQ(fw4846_spi_test(), -5);
  Chip().dead = true;
  EXPECT_EQ(fw4846_sfr_rw_test(0), -1);
}

TEST_F(ChipTest, EsdHandleFindsAStuckChip) {
  BringUp();
  // A working chip's FDT values move between two scans.
  int n = 0;
  // The blocks alternate between 500 and 501 from scan to scan. n is read by reference, so the
  // lambda must be replaced, at the next model assignment, while n still exists.
  Chip().fdt_model = [&n](int) { return Samples(8, static_cast<uint16_t>(500 + (n++ % 2))); };
  Chip().Raise(0x8000);  // pending beyond every bit the set-ups clear
  EXPECT_EQ(fw4846_ESD_Handle(), 0);
  EXPECT_EQ(Chip().IntStatus() & 0x8000, 0) << "every interrupt is cleared first";
  EXPECT_EQ(g_fw4846.afe_config, FW4846_AFE_FDT);
  Chip().fdt_model = [](int) { return Samples(8, 503); };
  // Identical nonzero readings on two scans mean a stuck chip: -1.
  EXPECT_EQ(fw4846_ESD_Handle(), -1);
  Chip().fdt_model = [](int) { return Samples(8, 0); };  // zeros are not "stuck"
  EXPECT_EQ(fw4846_ESD_Handle(), 0);
}

TEST_F(ChipTest, ChipParameterInitReloadsTheWholeSetUp) {
  BringUp();
  Chip().ClearLog();
  fw4846_Chip_Paramter_Init();
  // A reload starts with idle, sleep and open, and ends with FDT armed again.
  const std::vector<int> head = {FW4846_CMD_IDLE, FW4846_CMD_SLEEP, FW4846_CMD_OPEN};
  ASSERT_GE(Chip().commands.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), Chip().commands.begin()));
  EXPECT_EQ(Chip().commands.back(), FW4846_CMD_FDT);
  // Everything written again, not skipped by the caches.
  EXPECT_FALSE(Chip().Writes(0x1804).empty());   // image and FDT set-ups
  EXPECT_FALSE(Chip().Writes(0x1880).empty());   // the one-time FDT block
  // The DAC register is written as 0xFC80 with the calibrated fdt_dac in its low bits.
  EXPECT_EQ(Chip().LastWrite(0x1801), 0xFC80 | g_fw4846.fdt_dac);
  EXPECT_EQ(g_fw4846.afe_config, FW4846_AFE_FDT);
  EXPECT_EQ(g_fw4846.img_mode_loaded, 1);
  EXPECT_EQ(g_fw4846.fdt_mode_loaded, 1);
}

TEST_F(ChipTest, ProcessFlagAndOtp) {
  struct Case {
    uint8_t reg;
    uint8_t want;
    int reads;
  };
  // The process register's value decides the flag: 19 << 2 gives 0xAA after one read, 0x03 gives 0
  // after one read, and 0x80 leaves the preset 0x55 after 10 reads.
  const Case cases[] = {{19 << 2, 0xAA, 1}, {0x03, 0, 1}, {0x80, 0x55, 10}};
  for (const Case &c : cases) {
    fw4846_fake::FreshChip();
    g_fw4846.process_flag = 0x55;
    Chip().process_reg = c.reg;
    fw4846_get_SMIC_IC_flag();
    // The unary plus prints the register as a number instead of a character.
    EXPECT_EQ(g_fw4846.process_flag, c.want) << +c.reg;
    EXPECT_EQ(static_cast<int>(Chip().log.size()), c.reads);
  }
  Chip().otp[3] = 0xE7;
  Chip().otp[19] = 0x42;
  uint8_t freq = 0, version = 0;
  // OTP byte 3, 0xE7, must give a frequency of 7, and byte 19, 0x42, a version of 2.
  fw4846_Get_OTP_Info(&freq, &version);
  EXPECT_EQ(freq, 7);
  EXPECT_EQ(version, 2);
  // Null output pointers are accepted without a crash.
  fw4846_Get_OTP_Info(nullptr, nullptr);
}

TEST_F(ChipTest, SmicProcessUsesItsOwnFdtAddresses) {
  // The process value 19 << 2 sets the flag that selects the other FDT register set.
  Chip().process_reg = 19 << 2;
  fw4846_get_SMIC_IC_flag();
  Chip().fdt_model = [](int) { return Samples(8, 432); };
  fw4846_fdt_auto_start(FW4846_FDT_DOWN);
  // FDT auto start writes 0x00E0 once and 0x00B0 not at all, and the raw read comes from 0x00E8.
  EXPECT_EQ(Chip().Writes(0x00E0).size(), 1u);
  EXPECT_TRUE(Chip().Writes(0x00B0).empty());
  uint16_t raw[8] = {};
  fw4846_fdt_manual_start();
  fw4846_fdt_read_raw(raw);
  EXPECT_EQ(raw[0], 432);
  EXPECT_EQ(Chip().SramReadCount(0x00E8), 1);
}

// The configuration record as the program loads it, taken before main and
// so before any test or init can change it.
const fw4846_config kRecordAtLoad = g_fw4846_cfg;

// The record starts with the defaults fw4846_cfg_init gives it, so that the
// chip code behaves the same before its first init as after it.
TEST_F(ChipTest, RecordStartsWithTheDefaultsOfTheInit) {
  // The record taken at load is compared field by field with what the init sets, so a default
  // missing from either shows up by name.
  fw4846_cfg_init();
  const fw4846_config &a = kRecordAtLoad, &b = g_fw4846_cfg;
  const struct {
    const char *name;
    int at_load, after_init;
  } fields[] = {
      {"scan", a.scan, b.scan},
      {"mode", a.mode, b.mode},
      {"small_area", a.small_area, b.small_area},
      {"fdt_rate", a.fdt_rate, b.fdt_rate},
      {"gesture_rate", a.gesture_rate, b.gesture_rate},
      {"down_blocks", a.down_blocks, b.down_blocks},
      {"up_blocks", a.up_blocks, b.up_blocks},
      {"down_delta", a.down_delta, b.down_delta},
      {"up_delta", a.up_delta, b.up_delta},
      {"base_frames", a.base_frames, b.base_frames},
      {"shift", a.shift, b.shift},
      {"integration", a.integration, b.integration},
      {"nav_frames", a.nav_frames, b.nav_frames},
      {"nav_threshold", a.nav_threshold, b.nav_threshold},
      {"spare", a.spare, b.spare},
      {"nav_travel", a.nav_travel, b.nav_travel},
  };
  for (const auto &f : fields) EXPECT_EQ(f.at_load, f.after_init) << f.name;
}

TEST_F(ChipTest, ConfigurationSetters) {
  struct Case {
    const char *name;
    std::function<int(int)> set;
    std::function<int()> get;
    int good, bad;
  };
  auto &cfg = g_fw4846_cfg;
  // Each good value is the upper bound of its setter's range, except small_area 0 and gesture_rate
  // 100, and each bad value is one above the bound. small_area and gesture_rate are also tried at
  // the bound itself.
  const Case cases[] = {
      {"scan", [](int v) { return fw4846_set_cfg_scan(v); }, [&] { return cfg.scan; }, 127, 128},
      {"mode", [](int v) { return fw4846_set_cfg_mode(v); }, [&] { return cfg.mode; }, 3, 4},
      {"small_area", [](int v) { return fw4846_set_cfg_small_area(v); }, [&] { return cfg.small_area; }, 0, 2},
      {"small_area at its bound", [](int v) { return fw4846_set_cfg_small_area(v); }, [&] { return cfg.small_area; }, 1, 2},
      {"gesture_rate at its bound", [](int v) { return fw4846_set_cfg_gesture_rate(v); }, [&] { return cfg.gesture_rate; }, 200, 201},
      {"fdt_rate", [](int v) { return fw4846_set_cfg_fdt_rate(v); }, [&] { return cfg.fdt_rate; }, 200, 201},
      {"gesture_rate", [](int v) { return fw4846_set_cfg_gesture_rate(v); }, [&] { return cfg.gesture_rate; }, 100, 201},
      {"down_blocks", [](int v) { return fw4846_set_cfg_down_blocks(v); }, [&] { return cfg.down_blocks; }, 8, 9},
      {"up_blocks", [](int v) { return fw4846_set_cfg_up_blocks(v); }, [&] { return cfg.up_blocks; }, 8, 9},
      {"base_frames", [](int v) { return fw4846_set_cfg_base_frames(v); }, [&] { return cfg.base_frames; }, 5, 6},
      {"shift", [](int v) { return fw4846_set_cfg_shift(v); }, [&] { return cfg.shift; }, 3, 4},
      {"integration", [](int v) { return fw4846_set_cfg_integration(v); }, [&] { return cfg.integration; }, 511, 512},
      {"nav_frames", [](int v) { return fw4846_set_cfg_nav_frames(v); }, [&] { return cfg.nav_frames; }, 100, 101},
      {"spare", [](int v) { return fw4846_set_cfg_spare(v); }, [&] { return cfg.spare; }, 20, 21},
      {"nav_travel", [](int v) { return fw4846_set_cfg_nav_travel(v); }, [&] { return cfg.nav_travel; }, 100, 101},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the defaults, so the rejected value must leave the default in place.
    fw4846_cfg_init();
    int before = c.get();
    EXPECT_EQ(c.set(c.bad), -1);
    EXPECT_EQ(c.get(), before);
    EXPECT_EQ(c.set(c.good), 0);
    EXPECT_EQ(c.get(), c.good);
  }
  // The two deltas accept both 0 and 255. nav_threshold has no bad value tried.
  EXPECT_EQ(fw4846_set_cfg_down_delta(255), 0);
  EXPECT_EQ(fw4846_set_cfg_up_delta(0), 0);
  EXPECT_EQ(fw4846_set_cfg_nav_threshold(7), 0);
  EXPECT_EQ(cfg.nav_threshold, 7);
}

TEST_F(ChipTest, DebugParametersAndHook) {
  const uint8_t bytes[5] = {30, 1, 2, 3, 4};
  // Four bytes are too few: -200 is "Bad parameter(s)", and the marker stays 0.
  EXPECT_EQ(fw4846_config_debug(bytes, 4), -200);
  EXPECT_EQ(g_fw4846.debug_marker, 0);
  // Five bytes are accepted: the first goes to debug_param0 and the other four to debug_params,
  // and the marker becomes 0xA55A.
  EXPECT_EQ(fw4846_config_debug(bytes, 5), 0);
  EXPECT_EQ(g_fw4846.debug_param0, 30);
  EXPECT_THAT(g_fw4846.debug_params, testing::ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(g_fw4846.debug_marker, 0xA55A);

  // A static counter lets a lambda with no captures count calls, and such a lambda converts to a
  // plain function pointer.
  static int calls = 0;
  fw4846_set_init_hook([] { ++calls; });
  // A null hook is ignored and keeps the hook set before it, so BringUp calls that hook exactly
  // once.
  fw4846_set_init_hook(nullptr);  // ignored
  BringUp();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fw4846_version_major(), 256);
  EXPECT_EQ(fw4846_version_minor(), 1833);
}

TEST_F(ChipTest, ReadImageLeavesItsHeader) {
  // The fake chip returns a frame whose every sample is 0x1234.
  Chip().image_script.push_back(fw4846_fake::Flat(0x1234));
  std::vector<uint8_t> buf(8 + FW4846_FRAME_BYTES, 0xEE);
  EXPECT_EQ(fw4846_read_image(buf.data()), 0);
  // The 8 header bytes stay as they were. The frame starts at byte 8, and each sample is stored
  // high byte first: 0x12 at the start and 0x34 at the end.
  EXPECT_EQ(buf[7], 0xEE);
  EXPECT_EQ(buf[8], 0x12);
  EXPECT_EQ(buf[8 + FW4846_FRAME_BYTES - 1], 0x34);
}

}  // namespace
