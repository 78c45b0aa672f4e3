// Opening emulated devices through fp_*: the sensor initialisation's calls
// into the sensor library, the host callbacks, the bridge's work mode and
// the bulk endpoints taken from the descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bridge_emul/bridge_model.h"
#include "bridge_emul/fw_files.h"
#include "drivers/quorvanta/quorvanta.h"
#include "drivers/quorvanta/zq_sensor.h"
#include "fingers/image.h"
#include "framework/quorvanta_ctx.h"
#include "module_emul/moc_model.h"
#include "module_emul/zq4846_model.h"
#include "quorvanta/driver_bench.h"
#include "support/minutiae_standin.h"
#include "support/sensorlib_standin.h"
#include "support/stderr_capture.h"

namespace {

namespace standin = sensorlib_standin;
using quorvanta_test::DriverBench;
using Trace = std::vector<std::string>;

// The host registrations and resource creation that precede the setters.
const Trace kRegistration = {
    "quorv_InitFuncSpiWrite",     "quorv_InitFuncSpiRead",       "quorv_InitFuncUsleep",
    "quorv_InitFuncGetSystemTime", "quorv_InitFuncGetMcuStatus", "quorv_SensorResourceCreate()",
};

// The common part of the second parameter set after the chip calls.
Trace CommonSet(int w, int h, bool module1) {
  const std::string size = std::to_string(w) + ", " + std::to_string(h);
  Trace t = {"quorv_SetNonFingerDetectVer(0)", "quorv_SetModuleType(0)",
             "quorv_DebugInfoSwitch(1)", "quorv_PrintFuncTime(0)",
             "quorv_SetTransferBytesMax(1014)", "quorv_SetImageSaveEn(0)",
             "quorv_SetSmallAreaImageUpdateEn(1)", "quorv_SetImageRescanCnt(0)",
             "quorv_SetRescanOverlapAreaThreshold(99)", "quorv_SetMcuStateCheckMode(1)",
             "quorv_SetFpSensorColsRows(" + size + ")", "quorv_SetAlgoMode(1)", "quorv_SpaEn(1)",
             "quorv_SetMcuInterrupMode(1)", "quorv_EnrollmentDuplicateCheckEn(1)",
             "quorv_SetFpAlgMaxTpl(96)", "quorv_SetEnrollMaxTpl(48)",
             "quorv_SetEnrollmentTipsEn(1)", "quorv_SetEnrollmentTipsParameter(40, 70, 0, 0)",
             "quorv_SetImageValidAreaScale(0.3)", "quorv_SetImageQualityScore(30)",
             "quorv_SetImageRepeatEn(0)", "quorv_EnrollNonFingerDetect(0)",
             "quorv_SetImageValidCondScale(20)"};
  if (module1) {
    t.push_back("quorv_SetFpSensorColsRows(" + std::to_string(w / 2) + ", " + std::to_string(h) + ")");
    t.push_back("quorv_SetEnrollmentTipsEn(2)");
  }
  for (const char *s : {"quorv_SetImageVerifyQualityScore(30)",
                        "quorv_SetImageVerifyValidAreaScale(0.3)", "quorv_SetAlgFarLevel(14)",
                        "quorv_SetUpdateTemplateFarLevel(16)", "quorv_UpdateTemplateOutsideEn(1)",
                        "quorv_SetTemplateBuffEn(0)", "quorv_IdentifyNonFingerDetect(0)",
                        "quorv_SetForeignBodyAttackSwitch(1)",
                        "quorv_SetImageVerifyValidCondScale(30)", "quorv_InitFpAlg()"})
    t.push_back(s);
  return t;
}

Trace Concat(Trace a, const Trace &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class OpenTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    minutiae_standin::Reset();
  }
  // Calls from the first host registration on.
  Trace InitCalls() { return standin::CallsFrom("quorv_InitFuncSpiWrite"); }
};

TEST_F(OpenTest, Module3b11TakesTheFw4843SetAndNoWorkMode) {
  auto model = std::make_shared<module_emul::Zq4846Model>(module_emul::Zq4846ConfigFor(0x3b11));
  DriverBench bench(bridge_emul::BridgeDesc(0x3b11), model);
  ASSERT_TRUE(bench.Open());
  const Trace calls = InitCalls();
  ASSERT_EQ(calls.size(), kRegistration.size() + 70);
  EXPECT_EQ(Trace(calls.begin(), calls.begin() + 6), kRegistration);
  EXPECT_EQ(calls[6], "quorv_SetFpSensorColsRows(80, 128)");
  EXPECT_EQ(calls[7], "quorv_IcInfoSwitch(12)");
  EXPECT_EQ(calls[8], "quorv_SetImageBit(2)");
  EXPECT_EQ(calls[24], "quorv_SetImageValidAreaScale(0.7)");
  EXPECT_EQ(calls[58], "quorv_SetTransferBytesMax(7752)");
  EXPECT_EQ(calls[calls.size() - 2], "quorv_InitFpAlg()");
  EXPECT_EQ(calls.back(), "quorv_ShowSensorConfig()");
  EXPECT_EQ(fp_dev_get_img_width(bench.dev()), 80);
  EXPECT_EQ(fp_dev_get_img_height(bench.dev()), 128);
  ASSERT_NE(quorvanta_ctx, nullptr);
  EXPECT_EQ(quorvanta_ctx->module_type, 2u);
  EXPECT_EQ(quorvanta_ctx->first_loop, 1);
  // Five host callbacks, the driver's own.
  const auto &host = standin::Host();
  EXPECT_NE(host.spi_write, nullptr);
  EXPECT_NE(host.spi_read, nullptr);
  EXPECT_NE(host.usleep, nullptr);
  EXPECT_NE(host.system_time, nullptr);
  ASSERT_NE(host.mcu_status, nullptr);
  EXPECT_EQ(host.mcu_status(), 0) << "module type 2 is always ready";
}

TEST_F(OpenTest, Bridge4842With96x96TakesTheSecondSetAndSensorMode) {
  auto model = std::make_shared<bridge_emul::BridgeModel>(bridge_emul::BridgeConfig{});
  DriverBench bench(bridge_emul::BridgeDesc(0x4842), model);
  ASSERT_TRUE(bench.Open());
  EXPECT_EQ(InitCalls(), Concat(Concat(kRegistration, {"quorv_IcInfoSwitch(2)", "quorv_SetImageBit(1)"}),
                                CommonSet(96, 96, false)));
  EXPECT_EQ(model->Register(0x76), 1) << "work mode SENSOR";
  EXPECT_EQ(model->Register(0x1E), 1);
  EXPECT_EQ(model->Register(0x1F), 1);
  EXPECT_EQ(fp_dev_get_nr_enroll_stages(bench.dev()), 12);

  // The registered SPI read reaches the bridge: the MCU status word is read
  // from register 0x20 (busy now, in the bridge's low-power wait).
  bench.device().ClearLog();
  uint8_t frame[8] = {0x04, 0xFB, 0x85, 0x10, 0x00, 0x02, 0xEE, 0xEE};
  ASSERT_EQ(standin::Host().spi_read(frame, frame, 8), 0);
  const auto log = bench.device().Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].setup.request, 0x3A);
  EXPECT_EQ(log[0].setup.index, 0x20);
  EXPECT_EQ(frame[6], log[0].data[0]);
  EXPECT_EQ(frame[7], log[0].data[1]);
}

// A bridge whose application firmware is not running, on a system without
// the firmware files: the open fails, says which file is missing, and the
// bridge never sees a firmware piece (16 or 64 bytes) nor runs anything.
TEST_F(OpenTest, BridgeWithoutFirmwareAndWithoutItsFileFailsTheOpen) {
  bridge_emul::BridgeConfig config;
  config.app_running = false;
  config.boot_sfr = 0x00;
  config.chip_id_word = 0x2B50;
  config.otp = 0x06;
  auto model = std::make_shared<bridge_emul::BridgeModel>(config);
  DriverBench bench(bridge_emul::BridgeDesc(0x4842), model);
  const std::string folder = bridge_emul::InstallEmptyFirmwareFolder();
  testing_support::StderrCapture err;
  EXPECT_FALSE(bench.Open());
  EXPECT_NE(err.Text().find(folder + "zq4842w.bin"), std::string::npos);
  EXPECT_TRUE(model->ProgramMemory().empty());
  EXPECT_FALSE(model->AppRunning());
  for (const usb_emul::LogEntry &e : bench.device().Log()) {
    if (e.event == usb_emul::Event::kBulk && e.endpoint == bridge_emul::kBulkOut) {
      EXPECT_LT(e.data.size(), 16u);
    }
  }
  bridge_emul::InstallFillerFirmware();
}

TEST_F(OpenTest, Module1DeclaresHalfItsWidthToTheLibrary) {
  auto model = std::make_shared<module_emul::MocModel>();
  DriverBench bench(bridge_emul::BridgeDesc(0x3b17), model);
  ASSERT_TRUE(bench.Open());
  const Trace chip = {"quorv_IcInfoSwitch(8)", "quorv_SetImageBit(2)",
                      "quorv_SetImageContrastEnhance(0, 0, 0)", "quorv_SetImageWetCondThr(100)",
                      "quorv_FilterEnhanceEn(1)"};
  EXPECT_EQ(InitCalls(), Concat(Concat(kRegistration, chip), CommonSet(128, 80, true)));
  EXPECT_EQ(quorvanta_ctx->module_type, 1u);
}

TEST_F(OpenTest, ResourceCreationFailureFailsTheOpen) {
  standin::script().resource_create = -1;
  auto model = std::make_shared<module_emul::Zq4846Model>(module_emul::Zq4846ConfigFor(0x3b11));
  DriverBench bench(bridge_emul::BridgeDesc(0x3b11), model);
  EXPECT_FALSE(bench.Open());
  EXPECT_EQ(standin::CallsStartingWith("quorv_Set"), Trace{}) << "nothing configured";
}

TEST_F(OpenTest, AlgorithmInitialisationFailureFailsTheOpen) {
  standin::script().init_fp_alg = -1;
  auto model = std::make_shared<module_emul::Zq4846Model>(module_emul::Zq4846ConfigFor(0x3b11));
  DriverBench bench(bridge_emul::BridgeDesc(0x3b11), model);
  EXPECT_FALSE(bench.Open());
}

TEST_F(OpenTest, LastBulkEndpointOfEachDirectionWins) {
  usb_emul::DeviceDesc desc = bridge_emul::BridgeDesc(0x3b11);
  auto &eps = desc.configurations[0].interfaces[0].endpoints;
  eps.push_back({0x83, usb_emul::TransferType::kBulk, 512});
  eps.push_back({0x84, usb_emul::TransferType::kInterrupt, 64});
  auto model = std::make_shared<module_emul::Zq4846Model>(module_emul::Zq4846ConfigFor(0x3b11));
  DriverBench bench(desc, model);
  ASSERT_TRUE(bench.Open());
  EXPECT_EQ(quorvanta_ctx->ep_in, 0x83);
  EXPECT_EQ(quorvanta_ctx->ep_out, 0x02);
}

}  // namespace

namespace {

// Module type 1 sends each frame as two 64-column halves; the library enrols
// the left half, then the right half at the next index.
TEST_F(OpenTest, Module1EnrolsBothHalvesOfAPress) {
  auto model = std::make_shared<module_emul::MocModel>();
  DriverBench bench(bridge_emul::BridgeDesc(0x3b17), model);
  ASSERT_TRUE(bench.Open());
  std::vector<uint8_t> image(128 * 80);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i % 128);
  model->Press(image);
  standin::SetFrameBytes(64 * 80);
  quorvanta_test::Outcome out;
  ASSERT_EQ(bench.StartEnroll(&out), 0);
  ASSERT_TRUE(bench.RunUntil([&] { return !out.results.empty(); }));
  EXPECT_EQ(out.results, std::vector<int>{3});
  EXPECT_EQ(standin::CallsStartingWith("quorv_EnrollByImage"),
            (Trace{"quorv_EnrollByImage(0, 0)", "quorv_EnrollByImage(0, 1)"}));
  ASSERT_EQ(standin::Frames().size(), 2u);
  EXPECT_EQ(standin::Frames()[0][0], 0);
  EXPECT_EQ(standin::Frames()[0][64], 0) << "second row of the left half";
  EXPECT_EQ(standin::Frames()[1][0], 64);
  EXPECT_GE(model->IrqClears(), 1u);
  EXPECT_TRUE(bench.StopEnroll(&out));
}

// A capture returns the press as it was made: module type 1 sends the frame
// as two 64-column halves and the driver puts them side by side again; a
// module of type 2 sends whole rows, which stay as they are (its 80 columns
// would be torn apart by the halves' merge).
struct CaptureRow {
  const char *name;
  uint16_t pid;
  int width, height;
};
void PrintTo(const CaptureRow &r, std::ostream *os) { *os << r.name; }

class CaptureTest : public OpenTest, public testing::WithParamInterface<CaptureRow> {};

TEST_P(CaptureTest, CaptureReturnsThePressAsMade) {
  const CaptureRow &c = GetParam();
  std::vector<uint8_t> image(static_cast<size_t>(c.width) * c.height);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i % c.width + i / c.width);
  std::shared_ptr<usb_emul::DeviceModel> model;
  if (c.pid == module_emul::kMocProduct) {
    auto moc = std::make_shared<module_emul::MocModel>();
    moc->Press(image);
    model = moc;
  } else {
    auto module = std::make_shared<module_emul::Zq4846Model>(module_emul::Zq4846ConfigFor(c.pid));
    fingers::Frame f;
    f.width = c.width;
    f.height = c.height;
    f.gray = image;
    module->Press(f);
    model = module;
  }
  DriverBench bench(bridge_emul::BridgeDesc(c.pid), model);
  ASSERT_TRUE(bench.Open());
  struct Got {
    int result = 1;
    fp_img *img = nullptr;
    bool done = false;
  } got;
  ASSERT_EQ(fp_async_capture_start(
                bench.dev(), 0,
                [](fp_dev *, int result, fp_img *img, void *d) {
                  auto *g = static_cast<Got *>(d);
                  g->result = result;
                  g->img = img;
                  g->done = true;
                },
                &got),
            0);
  ASSERT_TRUE(bench.RunUntil([&] { return got.done; }));
  EXPECT_EQ(got.result, 0);
  ASSERT_NE(got.img, nullptr);
  ASSERT_EQ(fp_img_get_width(got.img), c.width);
  ASSERT_EQ(fp_img_get_height(got.img), c.height);
  const unsigned char *data = fp_img_get_data(got.img);
  EXPECT_EQ(std::vector<uint8_t>(data, data + image.size()), image);
  fp_img_free(got.img);
  bool stopped = false;
  ASSERT_EQ(fp_async_capture_stop(bench.dev(), [](fp_dev *, void *d) { *static_cast<bool *>(d) = true; },
                                  &stopped),
            0);
  EXPECT_TRUE(bench.RunUntil([&] { return stopped; }));
}

INSTANTIATE_TEST_SUITE_P(Modules, CaptureTest,
                         testing::Values(CaptureRow{"Module1", 0x3b17, 128, 80},
                                         CaptureRow{"Module2", 0x3b11, 80, 128}),
                         [](const testing::TestParamInfo<CaptureRow> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace

namespace {

// A configuration libusb cannot parse (more than 32 interfaces) after the
// bridge's own: the endpoints are already known, yet the open fails.
TEST_F(OpenTest, UnreadableLastConfigurationFailsTheOpen) {
  usb_emul::DeviceDesc desc = bridge_emul::BridgeDesc(0x3b11);
  usb_emul::ConfigDesc unreadable;
  unreadable.value = 2;
  for (uint8_t i = 0; i < 33; i++) unreadable.interfaces.push_back({i});
  desc.configurations.push_back(unreadable);
  auto model = std::make_shared<module_emul::Zq4846Model>(module_emul::Zq4846ConfigFor(0x3b11));
  DriverBench bench(desc, model);
  testing_support::StderrCapture err;
  EXPECT_FALSE(bench.Open());
  EXPECT_NE(err.Text().find("couldn't retrieve descriptors."), std::string::npos);
  EXPECT_EQ(InitCalls(), Trace{}) << "the sensor library is never reached";
}

// The driver's record before any open: id 35, "quorvanta", a press sensor,
// no flags, a 160 x 160 image until a sensor tells its size, threshold 20.
TEST(DriverRecord, BeforeAnyOpen) {
  EXPECT_EQ(quorvanta_driver.driver.id, 35);
  EXPECT_STREQ(quorvanta_driver.driver.name, "quorvanta");
  EXPECT_EQ(quorvanta_driver.driver.type, DRIVER_IMAGING);
  EXPECT_EQ(quorvanta_driver.driver.scan_type, FP_SCAN_TYPE_PRESS);
  EXPECT_EQ(quorvanta_driver.flags, 0);
  EXPECT_EQ(quorvanta_driver.img_width, 160);
  EXPECT_EQ(quorvanta_driver.img_height, 160);
  EXPECT_EQ(quorvanta_driver.bz3_threshold, 20);
}

// The USB layer's port-method set-up installs nothing: it refuses with -1
// and leaves the method it is given as it was.
TEST(PortMethodInit, RefusesAndLeavesTheMethodUntouched) {
  unsigned char method[16];
  std::memset(method, 0x5a, sizeof method);
  EXPECT_EQ(quorv_usb_device_port_method_init(method), -1);
  for (unsigned char b : method) EXPECT_EQ(b, 0x5a);
}

// The wall clock in milliseconds; a NULL destination is ignored.
TEST(CurrentTimeMs, ReadsTheWallClockAndIgnoresNull) {
  const auto wall_ms = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  };
  const uint64_t before = wall_ms();
  uint64_t ms = 0;
  bq_current_time_ms(&ms);
  const uint64_t after = wall_ms();
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  bq_current_time_ms(nullptr);
}

// Opening waits for the MCU in 10 ms steps and stops at the first ready
// answer: a device that is ready at once costs one 10 ms sleep there, on top
// of the 10 ms sleeps of the rest of its open.
struct ReadyPollRow {
  const char *name;
  uint16_t pid;
  size_t ten_ms_sleeps;  // during the whole open
};
void PrintTo(const ReadyPollRow &r, std::ostream *os) { *os << r.name; }

class ReadyPollTest : public OpenTest, public testing::WithParamInterface<ReadyPollRow> {};

TEST_P(ReadyPollTest, AReadyMcuEndsThePollAfterOneSleep) {
  const ReadyPollRow &c = GetParam();
  std::shared_ptr<usb_emul::DeviceModel> model;
  if (c.pid == module_emul::kMocProduct)
    model = std::make_shared<module_emul::MocModel>();
  else if (c.pid == 0x3b11)
    model = std::make_shared<module_emul::Zq4846Model>(module_emul::Zq4846ConfigFor(c.pid));
  else
    model = std::make_shared<bridge_emul::BridgeModel>(bridge_emul::BridgeConfig{});
  DriverBench bench(bridge_emul::BridgeDesc(c.pid), model);
  ASSERT_TRUE(bench.Open());
  const std::vector<unsigned> sleeps = bench.clock().Sleeps();
  EXPECT_EQ(static_cast<size_t>(std::count(sleeps.begin(), sleeps.end(), 10000u)),
            c.ten_ms_sleeps);
}

INSTANTIATE_TEST_SUITE_P(Devices, ReadyPollTest,
                         testing::Values(ReadyPollRow{"Module1", 0x3b17, 1},
                                         ReadyPollRow{"Module2", 0x3b11, 5},
                                         ReadyPollRow{"Bridge4842", 0x4842, 3}),
                         [](const testing::TestParamInfo<ReadyPollRow> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
namespace {

// A module that never tells its chip id (so neither its size) still opens,
// at its product's preset size: 80 x 128 for 0x3b11 to 0x3b14, 80 x 64 for
// the others.
TEST_F(OpenTest, Module2WithoutItsChipIdOpensAtThePresetSize) {
  struct Case {
    uint16_t pid;
    int width, height;
  } cases[] = {{0x3b11, 80, 128}, {0x3b14, 80, 128}, {0x3b15, 80, 64}};
  for (const Case &c : cases) {
    standin::Reset();
    auto model = std::make_shared<module_emul::Zq4846Model>(module_emul::Zq4846ConfigFor(c.pid));
    model->FailNext(0x01, 4);  // every try of the chip-id query
    DriverBench bench(bridge_emul::BridgeDesc(c.pid), model);
    ASSERT_TRUE(bench.Open()) << std::hex << c.pid;
    ASSERT_GE(model->Requests().size(), 4u);
    EXPECT_EQ(model->Requests()[3].payload, std::vector<uint8_t>{0x05}) << "the fourth try";
    EXPECT_EQ(fp_dev_get_img_width(bench.dev()), c.width) << std::hex << c.pid;
    EXPECT_EQ(fp_dev_get_img_height(bench.dev()), c.height) << std::hex << c.pid;
  }
}

}  // namespace
