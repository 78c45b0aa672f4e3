// The factory and test entry against the emulated bridge, 4847 chip and
// module type 1, with the recording sensor-library stand-in: the ignored
// commands, size and information records, the download command, the pin and
// dead-pixel tests through the dispatcher, the touch count on a virtual
// clock and the scene test's library chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge_emul/bridge_bench.h"
#include "bridge_emul/wire.h"
#include "drivers/zq_protocal/zq_feature_devinit.h"
#include "drivers/zq_protocal/zq_interface_base.h"
#include "module_emul/moc_model.h"
#include "drivers/zq_protocal/zq_feature_iocontrol.h"
#include "drivers/zq_protocal/zq_sensor_object.h"
#include "drivers/zq_protocal/zq_bridge_state.h"
#include "support/sensorlib_standin.h"
#include "zq_protocal/wire_filter.h"
#include "zq4847_update/zq4847_test_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 4847 behind the bridge, as the detection leaves it: type 4, 64 x 80.
struct Open4847 {
  zq4847_test::BridgeBus bus;
  Open4847() {
    g_sensor_type = ZQ_SENSOR_ZQ4847W;
    g_sensor_width = 64;
    g_sensor_height = 80;
    bus.bench().device().ClearLog();
  }
  size_t Transfers() { return bridge_emul::Transfers(bus.bench().device().Log()).size(); }
};

// Commands the entry does not handle return 0, leave every byte of the buffer as it was and send
// nothing to the device.
TEST(FactoryEntry, UnknownCommandsReturnZeroWithoutTouchingDataOrDevice) {
  Open4847 dev;
  for (int command : {0, 1, 2, 3, 4, 12, 13, 200, 255}) {
    // A fresh buffer of 0xA5 for each command, so any byte the entry wrote would show as a
    // mismatch.
    Bytes data(64, 0xA5);
    EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(static_cast<unsigned char>(command),
                                                   data.data(), data.size()),
              0)
        << command;
    EXPECT_EQ(data, Bytes(64, 0xA5)) << command;
  }
  EXPECT_EQ(dev.Transfers(), 0u);
}

// Command 5 writes the width and then the height, one byte each, without any device traffic.
TEST(FactoryEntry, SensorSizeIsTwoBytesTruncated) {
  Open4847 dev;
  uint8_t size[2] = {};
  ASSERT_EQ(zq_feature_iocontrol_OnMultiDistrute(5, size, 2), 0);
  EXPECT_EQ(size[0], 64);
  EXPECT_EQ(size[1], 80);
  // Only the low byte survives: 300 is 0x12C, so size[0] becomes 0x2C, which is 44.
  g_sensor_width = 300;  // 8 bits each
  ASSERT_EQ(zq_feature_iocontrol_OnMultiDistrute(5, size, 2), 0);
  EXPECT_EQ(size[0], 300 & 0xFF);
  // Commands 5, 6 and 7 refuse a null buffer of length 0 with -201 before sending anything.
  for (unsigned char command : {5, 6, 7})
    EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(command, nullptr, 0), -201) << int(command);
  EXPECT_EQ(dev.Transfers(), 0u);
}

// The 44-byte record: fw, chip id (bridge version), cols, rows, type, text.
Bytes Record(uint16_t fw, uint16_t bridge, uint16_t w, uint16_t h, uint32_t type) {
  // Fields are little-endian: bytes 0-1 fw, 2-3 bridge, 4-5 width, 6-7 height, 8-11 type, then
  // nine text bytes at 12 and zeros up to 44. For example, Record(0x13, 526, 64, 80, 4) gives r[0]
  // = 0x13, r[2] = 0x0E, r[3] = 0x02 and r[4] = 64.
  Bytes r(44, 0);
  r[0] = fw & 0xFF, r[1] = fw >> 8, r[2] = bridge & 0xFF, r[3] = bridge >> 8;
  r[4] = w & 0xFF, r[5] = w >> 8, r[6] = h & 0xFF, r[7] = h >> 8;
  for (int i = 0; i < 4; ++i) r[8 + i] = static_cast<uint8_t>(type >> (8 * i));
  std::memcpy(r.data() + 12, "v1.2.3.35", 9);
  return r;
}

TEST(FactoryEntry, SensorInfoPerType) {
  Open4847 dev;
  // Prefilled with 0xEE, so any byte of the record left unwritten breaks the compare.
  Bytes info(44, 0xEE);
  ASSERT_EQ(zq_feature_iocontrol_OnMultiDistrute(6, info.data(), 44), 0);
  EXPECT_EQ(info, Record(0x13, 526, 64, 80, 4)) << "fw from status byte 21, the bridge version";

  // Module type 2 reports 0 for both fw and bridge and type 11, but keeps the sensor size.
  g_sensor_type = ZQ_SENSOR_MODULE2;
  // Cleared so that the zero transfer count covers only the second request.
  dev.bus.bench().device().ClearLog();
  std::fill(info.begin(), info.end(), 0xEE);
  ASSERT_EQ(zq_feature_iocontrol_OnMultiDistrute(6, info.data(), 44), 0);
  EXPECT_EQ(info, Record(0, 0, 64, 80, 11));
  EXPECT_EQ(dev.Transfers(), 0u) << "module type 2: nothing is read";
}

TEST(FactoryEntry, SensorInfoStopsAtAFailingStepWithTheRecordZeroed) {
  Open4847 dev;
  // With no 4847 in the model the first read fails, and the call returns below zero.
  dev.bus.bench().model().Set4847(nullptr);  // 0x6F stalls
  Bytes info(44, 0xEE);
  // The failure hands back all 44 bytes as zero, not the 0xEE they held, so no half-filled record
  // escapes.
  EXPECT_LT(zq_feature_iocontrol_OnMultiDistrute(6, info.data(), 44), 0);
  EXPECT_EQ(info, Bytes(44, 0));
}

// On the 4847 the download command sets the done byte to 1 and returns 0 without sending anything.
TEST(FactoryEntry, DownloadOnThe4847ReportsDoneWithoutADownload) {
  Open4847 dev;
  uint8_t done = 0;
  ASSERT_EQ(zq_feature_iocontrol_OnMultiDistrute(7, &done, 1), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(dev.Transfers(), 0u);
}

// A firmware-running 4842 bridge (96 x 96), as the detection leaves it.
struct OpenBridge {
  // The bench keeps BridgeConfig defaults unless a test passes its own config.
  bridge_emul::BridgeBench bench;
  explicit OpenBridge(bridge_emul::BridgeConfig config = {}) : bench(config) {
    // The device is opened before the sensor object is created, and type 4842 with boot edition A
    // is selected.
    bench.Open();
    g_sensor_type = ZQ_SENSOR_ZQ4842W;
    g_boot_edition = ZQ_BOOT_EDITION_A;
    // A failed creation is recorded and the test goes on, because gtest's fatal ASSERT macros
    // cannot be used in a constructor.
    EXPECT_EQ(zq_feature_devinit_CreateSensor(), 0);
    // Drops the traffic of creation, so each test sees only its own requests.
    bench.device().ClearLog();
  }
};

// For a bridge sensor the record holds fw 0x30, bridge 526, 96 x 96 and type 2.
TEST(FactoryEntry, SensorInfoOfABridgeSensorReadsItsFirmwareRegister) {
  OpenBridge dev;
  Bytes info(44, 0xEE);
  ASSERT_EQ(zq_feature_iocontrol_OnMultiDistrute(6, info.data(), 44), 0);
  EXPECT_EQ(info, Record(0x30, 526, 96, 96, 2));
  EXPECT_EQ(dev.bench.model().Register(0x76), 1) << "back in SENSOR mode afterwards";
}

// Done is reported only when both the download and the MCU configuration succeed. The
// configuration still runs after a failed download.
TEST(FactoryEntry, DownloadRunsTheMcuConfigurationEvenAfterAFailedDownload) {
  struct Case {
    std::string name;
    bool app_starts;
    bool stall_register_writes;
    bool failed;
    uint8_t done;
  } cases[] = {
      {"download and configuration", true, false, false, 1},
      {"the image never runs", false, false, true, 0},
      {"the configuration fails", true, true, true, 0},
  };
  // Each case builds its own bench, so one case's stall or config never carries into the next.
  for (const Case &c : cases) {
    bridge_emul::BridgeConfig config;
    config.app_starts = c.app_starts;
    OpenBridge dev(config);
    // Stalling request 0x3B makes the register writes fail, so the third case fails in the
    // configuration.
    if (c.stall_register_writes) dev.bench.model().StallRequest(0x3B);
    // 0xEE shows whether the call wrote the done byte at all, since each case expects 0 or 1.
    uint8_t done = 0xEE;
    const int r = zq_feature_iocontrol_OnMultiDistrute(7, &done, 1);
    EXPECT_EQ(r != 0, c.failed) << c.name << ": " << r;
    EXPECT_EQ(done, c.done) << c.name;
    // While writes work, register 0x41 at 0x0F shows the configuration ran, even in the case where
    // the image never started.
    if (!c.stall_register_writes) {
      EXPECT_EQ(dev.bench.model().Register(0x41), 0x0F) << c.name << ": MCU configuration ran";
    }
  }
}

// On the 4847 the pin test performs exactly one hardware reset and leaves factory mode once.
TEST(FactoryEntry, PinTestOnThe4847RunsThroughTheFactoryModes) {
  Open4847 dev;
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(8, nullptr, 0), 0);
  EXPECT_EQ(dev.bus.chip().HardwareResets(), 1u) << "the reset test ran";
  EXPECT_EQ(dev.bus.chip().FactoryExits(), 1u);
}

TEST(FactoryEntry, ModuleType1AnswersThroughItsOwnCommands) {
  // The model's version bytes are 0x34 and 0x12, and the record reports 0x12 as its fw.
  auto model = std::make_shared<module_emul::MocModel>();
  model->SetVersion(0x34, 0x12);
  bridge_emul::BridgeBench bench(model, 0x3b17, 1);
  bench.Open();
  g_sensor_type = ZQ_SENSOR_ZQ4843W;
  g_sensor_width = 128;
  g_sensor_height = 80;
  Bytes info(44, 0xEE);
  ASSERT_EQ(zq_feature_iocontrol_OnMultiDistrute(6, info.data(), 44), 0);
  EXPECT_EQ(info, Record(0x12, 0, 128, 80, 10)) << "the version's high byte";
  // The pin and dead-pixel tests both pass while the model is intact. The pin test fails once
  // KillInterrupt(2) is applied to the model.
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(8, nullptr, 0), 0);
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(9, nullptr, 0), 0);
  model->KillInterrupt(2);
  EXPECT_NE(zq_feature_iocontrol_OnMultiDistrute(8, nullptr, 0), 0);
}

TEST(FactoryEntry, PinAndDeadPixelTestsPassWithoutTrafficOnModuleType2) {
  Open4847 dev;
  // Only the type changes. The bus still holds a 4847, so zero transfers shows that the module-2
  // path never touches it.
  g_sensor_type = ZQ_SENSOR_MODULE2;
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(8, nullptr, 0), 0);
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(9, nullptr, 0), 0);
  EXPECT_EQ(dev.Transfers(), 0u);
}

TEST(FactoryEntry, DeadPixelTestOnThe4847UsesTheSensorSize) {
  // 51 counted pixels (rows 2 on, columns 2 to 61) read 300 in frame A.
  std::set<int> bad;
  // Collects the first 51 indices from 128 on whose column (i % 64) lies in 2..61. With width 64
  // these are 130 to 180, all in row 2.
  for (int i = 128; bad.size() < 51; ++i)
    if (i % 64 >= 2 && i % 64 <= 61) bad.insert(i);
  // 50 such pixels pass with 0 and 51 fail with -1, so the limit lies between them.
  for (size_t count : {50u, 51u}) {
    Open4847 dev;
    // The first count entries of the ordered set: 130 up to 179, or up to 180.
    std::set<int> these(bad.begin(), std::next(bad.begin(), static_cast<long>(count)));
    // The frame source is called per frame and DAC value. At dac 0x80 a good pixel reads 1000 to
    // 1010 and a chosen one reads 700 less. Each DAC step below 0x80 adds 500 to every pixel.
    dev.bus.chip().SetRawFrames([these](unsigned frame, uint8_t dac) {
      std::vector<uint16_t> s(64 * 80);
      for (int i = 0; i < 64 * 80; ++i)
        s[i] = static_cast<uint16_t>(1000 + (0x80 - dac) * 500 + (i * 7u + frame * 13u) % 11u -
                                     (these.count(i) ? 700 : 0));
      return s;
    });
    EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(9, nullptr, 0), count == 51 ? -1 : 0) << count;
    // Factory mode is left exactly once, whether the test passes or fails.
    EXPECT_EQ(dev.bus.chip().FactoryExits(), 1u);
  }
}

TEST(FactoryEntry, TouchCountTimesOutOnTheVirtualClock) {
  // data holds the wanted count, then the seconds. Length 1 or no data falls back to 5 touches in
  // 10 s.
  struct Case {
    std::string name;
    Bytes data;
    unsigned long length;
    uint64_t limit_ms;
  } cases[] = {
      {"3 touches within 2 s", {3, 2}, 2, 2000},
      {"length 1 ignores the data: 5 within 10 s", {3, 2}, 1, 10000},
      {"no data: 5 within 10 s", {}, 2, 10000},
  };
  for (const Case &c : cases) {
    Open4847 dev;
    const uint64_t start = dev.bus.bench().clock().NowMs();
    // An empty case passes a null pointer rather than the vector's data().
    uint8_t *data = c.data.empty() ? nullptr : const_cast<uint8_t *>(c.data.data());
    EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(11, data, c.length),
              -1)
        << c.name;
    const uint64_t waited = dev.bus.bench().clock().NowMs() - start;
    EXPECT_GT(waited, c.limit_ms) << c.name;
    EXPECT_LE(waited, c.limit_ms + 40) << c.name << ": polls 20 ms apart";
    // For example, the 2000 ms limit ends at exactly 2020 ms: one 20 ms poll past it.
    EXPECT_EQ(waited, c.limit_ms + 20) << c.name;
  }
}

// When the chip reports a finger, the count finishes well inside its limit, whatever the log
// threshold.
TEST(FactoryEntry, TouchCountCountsFingerAnswers) {
  struct Case {
    std::string name;
    Bytes data;
    bool finger;
    uint32_t log_level;
    int result;
  } cases[] = {
      {"three touches", {3, 2}, true, 0, 0},
      {"whatever the log threshold", {3, 2}, true, 6, 0},
      {"a count of 0 passes after one poll", {0, 1}, false, 0, 0},
  };
  for (const Case &c : cases) {
    Open4847 dev;
    dev.bus.chip().SetFinger(c.finger);
    // Saved and restored around the call, so the case's log level does not leak into later tests.
    const uint32_t level = g_base_log_level;
    g_base_log_level = c.log_level;
    const uint64_t start = dev.bus.bench().clock().NowMs();
    EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(11, const_cast<uint8_t *>(c.data.data()), 2),
              c.result)
        << c.name;
    g_base_log_level = level;
    // Under 100 ms of virtual time, so no case waited for a timeout.
    EXPECT_LT(dev.bus.bench().clock().NowMs() - start, 100u) << c.name;
  }
}

// Every touch puts a bridge sensor (types 1, 2, 3, 7) back into its finger
// wait, which first records the sensor mode (1) in register 0x76.
TEST(FactoryEntry, TouchCountReturnsABridgeSensorToItsFingerWait) {
  // Creation always uses the 4842 object. The loop's type is set only for the touch count, at 272.
  for (int type : {ZQ_SENSOR_ZQ4841W, ZQ_SENSOR_ZQ4842W, ZQ_SENSOR_ZQ4844W, ZQ_SENSOR_ZQ4856W}) {
    bridge_emul::BridgeBench bench;
    bench.Open();
    g_sensor_type = ZQ_SENSOR_ZQ4842W;
    ASSERT_EQ(zq_feature_devinit_CreateSensor(), 0);
    ASSERT_EQ(zq_interface_base_WriteRegister(0x1F, 1), 0);
    ASSERT_EQ(zq_interface_base_WriteRegister(0x1E, 1), 0);
    // A press with an all-zero frame of 96 x 96, the 4842's size.
    bench.model().Press(Bytes(96 * 96));
    g_sensor_type = type;
    // Only the touch count's traffic stays in the log for the 0x3B search.
    bench.device().ClearLog();
    uint8_t data[2] = {1, 1};
    EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(11, data, 2), 0) << "type " << type;
    // Register writes as (value, index) pairs, so (1, 0x76) is the sensor-mode write described
    // above.
    std::vector<std::pair<uint16_t, uint16_t>> writes = zq_test::Setups(bench, 0x3B);
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<uint16_t, uint16_t>(1, 0x76)),
              writes.end())
        << "type " << type;
  }
}

// Stalling the finger-poll request 0x43 ends the count at once with -205.
TEST(FactoryEntry, AFailedFingerPollEndsTheTouchCountWith205) {
  Open4847 dev;
  dev.bus.bench().model().StallRequest(0x43);
  uint8_t data[2] = {3, 2};
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(11, data, 2), -205);
}

TEST(FactoryEntry, SceneTestRunsTheLibraryChainAndRestoresTheSettings) {
  Open4847 dev;
  sensorlib_standin::Reset();
  dev.bus.chip().SetFinger(true);
  Bytes raw(64 * 80, 0);
  // raw_image and the context's sensor size tell the scene test where to copy the frame and how
  // large it is.
  dev.bus.bench().ctx().raw_image = raw.data();
  dev.bus.bench().ctx().sensor_info.sensor.cols = 64;
  dev.bus.bench().ctx().sensor_info.sensor.rows = 80;
  Bytes image(64 * 80);
  // i * 3 wraps at 256, giving a pattern in which any shifted or truncated copy mismatches.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3);
  dev.bus.chip().SetImage(image);
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(10, nullptr, 0), 0);
  EXPECT_EQ(raw, image) << "the captured frame, from 2 bytes into the capture buffer";
  // Settings 30, 0.6 and 0 go in first and fingers 1 to 4 are deleted. Then enrol and identify
  // run, and finally score 30, area 0.8 and the non-finger flag 0 are set back.
  EXPECT_EQ(sensorlib_standin::Calls(),
            (std::vector<std::string>{
                "quorv_SetImageQualityScore(30)", "quorv_SetImageValidAreaScale(0.6)",
                "quorv_EnrollNonFingerDetect(0)", "quorv_Init_frr_far()", "quorv_DelFinger(1)",
                "quorv_DelFinger(2)", "quorv_DelFinger(3)", "quorv_DelFinger(4)",
                "quorv_SendImageAndGetQualityArea()", "quorv_Enroll_frr_far()",
                "quorv_SetTplValid(0)", "quorv_Identify_frr_far()",
                "quorv_SetImageQualityScore(30)", "quorv_SetImageValidAreaScale(0.8)",
                "quorv_EnrollNonFingerDetect(0)"}));
  // Cleared before raw is destroyed, so the context keeps no pointer into freed memory.
  dev.bus.bench().ctx().raw_image = nullptr;
}

TEST(FactoryEntry, SceneTestCopiesWholeFramesOfSensorsOverTheMinimumBuffer) {
  // Past 32766 pixels the capture buffer grows beyond its 32 KiB minimum to
  // the frame and its 2 leading bytes, and all of the frame arrives.
  const std::pair<uint16_t, uint16_t> sizes[] = {{217, 151} /* 32767 */, {256, 128} /* 32768 */};
  // 32767 + 2 = 32769 already exceeds 32768, so both sizes need the grown buffer.
  for (const auto &[w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    Open4847 dev;
    // Set after Open4847, which would otherwise reset them to 64 x 80.
    g_sensor_width = w;
    g_sensor_height = h;
    sensorlib_standin::Reset();
    dev.bus.chip().SetFinger(true);
    // Filled with 0xEE where the frame's tail must land, so a short copy leaves a visible
    // mismatch.
    Bytes raw(static_cast<size_t>(w) * h, 0xEE);
    dev.bus.bench().ctx().raw_image = raw.data();
    dev.bus.bench().ctx().sensor_info.sensor.cols = w;
    dev.bus.bench().ctx().sensor_info.sensor.rows = h;
    Bytes image(raw.size());
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    dev.bus.chip().SetImage(image);
    EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(10, nullptr, 0), 0);
    EXPECT_TRUE(raw == image) << "the frame's last bytes arrive too";
    dev.bus.bench().ctx().raw_image = nullptr;
  }
  // Puts back the 64 x 80 of Open4847, so the globals leave this test as they entered it.
  g_sensor_width = 64;
  g_sensor_height = 80;
}

// Any failing library step ends the chain with its own code, -7 here, and the three restoring
// calls still follow.
TEST(FactoryEntry, SceneTestStopsAtTheFirstLibraryFailureAndStillRestoresTheSettings) {
  struct Case {
    std::string name;
    // Pointer to the Script member whose result the case changes.
    int sensorlib_standin::Script::*step;
    std::string last_call;
  } cases[] = {
      {"init", &sensorlib_standin::Script::init_frr_far, "quorv_Init_frr_far()"},
      {"quality", &sensorlib_standin::Script::quality_area, "quorv_SendImageAndGetQualityArea()"},
      {"enrol", &sensorlib_standin::Script::enroll_frr_far, "quorv_Enroll_frr_far()"},
      {"save", &sensorlib_standin::Script::set_tpl_valid, "quorv_SetTplValid(0)"},
      {"identify", &sensorlib_standin::Script::identify_frr_far, "quorv_Identify_frr_far()"},
  };
  for (const Case &c : cases) {
    Open4847 dev;
    sensorlib_standin::Reset();
    sensorlib_standin::script().*c.step = -7;
    dev.bus.chip().SetFinger(true);
    Bytes raw(64 * 80, 0);
    dev.bus.bench().ctx().raw_image = raw.data();
    dev.bus.bench().ctx().sensor_info.sensor.cols = 64;
    dev.bus.bench().ctx().sensor_info.sensor.rows = 80;
    EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(10, nullptr, 0), -7) << c.name;
    // Calls from the failing one on: nothing later in the chain runs, only the restores.
    std::vector<std::string> tail = sensorlib_standin::CallsFrom(c.last_call);
    EXPECT_EQ(tail, (std::vector<std::string>{c.last_call, "quorv_SetImageQualityScore(30)",
                                              "quorv_SetImageValidAreaScale(0.8)",
                                              "quorv_EnrollNonFingerDetect(0)"}))
        << c.name;
    dev.bus.bench().ctx().raw_image = nullptr;
  }
}

// Without raw_image the chain is skipped, leaving only the three settings and their three
// restores.
TEST(FactoryEntry, SceneTestWithoutARawImageBufferPassesWithoutTheLibraryChain) {
  Open4847 dev;
  sensorlib_standin::Reset();
  dev.bus.chip().SetFinger(true);
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(10, nullptr, 0), 0);
  EXPECT_TRUE(sensorlib_standin::CallsStartingWith("quorv_Init_frr_far").empty());
  EXPECT_EQ(sensorlib_standin::Calls().size(), 6u) << "the settings, set and restored";
}

TEST(FactoryEntry, AFailedFingerPollEndsTheSceneTestWith205) {
  Open4847 dev;
  sensorlib_standin::Reset();
  dev.bus.bench().model().StallRequest(0x43);
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(10, nullptr, 0), -205);
  // No call at all: the finger poll comes before any setting is made, so a failed poll leaves the
  // library untouched.
  EXPECT_TRUE(sensorlib_standin::Calls().empty());
}

// With no finger, the call returns -1 after more than 30000 ms of virtual time, without any
// library call.
TEST(FactoryEntry, SceneTestWithoutAFingerTimesOutAfterThirtySeconds) {
  Open4847 dev;
  sensorlib_standin::Reset();
  const uint64_t start = dev.bus.bench().clock().NowMs();
  EXPECT_EQ(zq_feature_iocontrol_OnMultiDistrute(10, nullptr, 0), -1);
  EXPECT_GT(dev.bus.bench().clock().NowMs() - start, 30000u);
  EXPECT_TRUE(sensorlib_standin::Calls().empty());
}

}  // namespace
