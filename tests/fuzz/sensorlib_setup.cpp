/*
 * Builds and tears down the sensor library as the quorvanta driver opens it, so fuzz targets can
 * feed it frames and stored templates. OpenLibrary resets every process-wide state, sets the
 * device's sensor type and size, publishes the context in quorvanta_ctx, installs the host
 * callbacks and runs resource creation, then alg_do_config. CloseLibrary destroys the resources,
 * clears the context and callbacks, and resets again. FingerPress and FingerItem build synthetic
 * presses and enrolments on top of this. CheckGalleryAgrees compares one identification over a
 * list with the verification of the same frame by each template alone.
 */
#include "fuzz/sensorlib_setup.h"

#include <map>

#include "base/bq_log.h"
#include "fingers/synth_fingers.h"
#include "drivers/quorvanta/zq_sensor.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_core_calls.h"
#include "src/FpSensorLib/quorv_enroll.h"
#include "src/FpSensorLib/quorv_identify.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_sensor_instance.h"
#include "src/Quorv_sensor/quorv_slide_instance.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqMatchInfoTwo.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqVerifyByTemplate.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/enhance/ZqNonFingerSettings.h"
#include "src/features/ZqAlgMode.h"
#include "src/features/ZqPointTopologyCheck.h"
#include "src/features/ZqSpeedMove.h"
#include "src/netModel/ZqNetMemoryManger.h"
#include "src/quorv_base/quorv_log.h"

// The driver's sensor glue answers for the MCU status; a frame given to the
// library never needs the device.
extern "C" int zq_sensorbase_QueryDeviceStatus(void) { return 0; }

namespace fuzz {
namespace {

// The host callbacks do nothing because frames arrive as memory: no SPI transfer, no sleep, and
// the clock always reads 0.
int SpiWrite(const uint8_t *, uint16_t) { return 0; }
int SpiRead(uint8_t *, uint8_t *, uint32_t) { return 0; }
void Usleep(uint32_t) {}
uint64_t Clock() { return 0; }

// Called on both open and close, so no setting, instance or pool left by one input can reach the
// next; the two globals at the end are zeroed directly.
void ResetAll() {
  quorv_ResourcesResetForTest();
  quorv_CoreCallsResetForTest();
  quorv_IdentifyResetForTest();
  quorv_ImageListsResetForTest();
  quorv_ConfigResetForTest();
  quorv_EnrollResetForTest();
  ZqAlgSettingsResetForTest();
  NonFingerSettingsResetForTest();
  ZqAlgModeResetForTest();
  ZqMachInfoResetForTest();
  ZqMatchInfoTwoResetForTest();
  ZqVerifyByTemplateResetForTest();
  ZqGetTemplateResetForTest();
  ZqPointTopologyCheckResetForTest();
  ZqSpeedMoveResetForTest();
  ZqNetPoolResetForTest();
  quorv_destroy_spi_instance();
  quorv_destroy_slide_enroll_instance();
  quorv_DestroySensorInstance();
  gQuorvActionMode = 0;
  gRebak = 0;
}

}  // namespace

void OpenLibrary(Device device, quorvanta_ctx_t *ctx) {
  g_base_log_level = 100;  // the driver's messages: none
  g_debuginfo = 0;         // the library's: none
  ResetAll();
  // Only kModule3b11 also sets module_type; the other devices keep the caller's value, which is
  // zero in every caller here.
  switch (device) {
    case Device::kBridge4842:
      ctx->sensor_info.sensor_type = 2;
      break;
    case Device::kBridge4844:
      ctx->sensor_info.sensor_type = 3;
      break;
    case Device::kChipRegistry:
      ctx->sensor_info.sensor_type = 8;
      break;
    case Device::kModule3b11:
      ctx->module_type = 2;
      ctx->sensor_info.sensor_type = 11;
      break;
  }
  // kModule3b11 is 80 x 128 and the others are 96 x 96, the same sizes FingerPress draws at.
  ctx->sensor_info.sensor.cols = device == Device::kModule3b11 ? 80 : 96;
  ctx->sensor_info.sensor.rows = device == Device::kModule3b11 ? 128 : 96;
  quorvanta_ctx = ctx;
  // The driver's order (zq_sensor.cpp): the five host services, the
  // resources, then its configuration.
  quorv_InitFuncSpiWrite(SpiWrite);
  quorv_InitFuncSpiRead(SpiRead);
  quorv_InitFuncUsleep(Usleep);
  quorv_InitFuncGetSystemTime(Clock);
  quorv_InitFuncGetMcuStatus(zq_sensorbase_QueryDeviceStatus);
  Check(quorv_SensorResourceCreate() == 0);
  Check(alg_do_config() == 0);
  // Cleared again after the configuration, so the library stays silent whatever the configuration
  // left in it.
  g_debuginfo = 0;
}

void CloseLibrary() {
  // The resources go first, while the callbacks are still installed; the context and callbacks are
  // cleared only after.
  quorv_SensorResourceDestroy();
  quorvanta_ctx = nullptr;
  quorv_InitFuncSpiWrite(nullptr);
  quorv_InitFuncSpiRead(nullptr);
  quorv_InitFuncUsleep(nullptr);
  quorv_InitFuncGetSystemTime(nullptr);
  quorv_InitFuncGetMcuStatus(nullptr);
  ResetAll();
}

// Accepts 0 and negative codes down to QUORV_ERR_IDENTIFY_12, except QUORV_ERR_INPUT; any positive
// value or lower code fails.
bool FrameResult(int r) { return r <= 0 && r >= QUORV_ERR_IDENTIFY_12 && r != QUORV_ERR_INPUT; }

std::vector<uint8_t> SavedItem() {
  std::vector<uint8_t> buf(QUORVANTA_TPL_BUF_SIZE);
  Check(bq_sensor_save_template(buf.data()) == 0);
  // Head bytes 3 to 6 hold the blob length, little-endian; for example 00 10 00 00 gives 4096, so
  // the item shrinks to QUORVANTA_TPL_HEAD + 4096 bytes.
  const uint32_t len = buf[3] | buf[4] << 8 | buf[5] << 16 | static_cast<uint32_t>(buf[6]) << 24;
  Check(len <= QUORV_TPL_DATA_MAX);
  buf.resize(QUORVANTA_TPL_HEAD + len);
  // Traps unless the driver's parser accepts the trimmed item.
  Parse(buf);
  return buf;
}

quorvanta_tpl Parse(const std::vector<uint8_t> &item) {
  quorvanta_tpl t{};
  Check(quorvanta_tpl_parse(item.data(), item.size(), &t) == 0);
  return t;
}

std::vector<uint8_t> FingerPress(Device device, int finger, int press, double dx, double dy,
                                 double rotation) {
  const bool tall = device == Device::kModule3b11;
  // Making a finger takes far longer than a press of it: each is made once.
  static std::map<int, fingers::MasterFinger> *masters = new std::map<int, fingers::MasterFinger>;
  auto it = masters->find(finger);
  // The cache key is the finger number alone, so every device shares one master; only the press
  // size depends on the device.
  if (it == masters->end())
    it = masters->emplace(finger, fingers::MakeMaster(fingers::PopulationFinger(43, finger))).first;
  const fingers::MasterFinger &master = it->second;
  return fingers::FullContactPress(master, press, dx, dy, rotation, tall ? 80 : 96,
                                   tall ? 128 : 96)
      .frame.gray;
}

std::vector<uint8_t> FingerItem(Device device, int finger) {
  quorvanta_ctx_t ctx{};
  OpenLibrary(device, &ctx);
  quorv_ClearEnrollPara();
  // Five presses: one at the centre and one 8 pixels off in each direction.
  const double offsets[][2] = {{0, 0}, {8, 0}, {-8, 0}, {0, 8}, {0, -8}};
  uint8_t index = 0;
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> f = FingerPress(device, finger, i, offsets[i][0], offsets[i][1], 0.0);
    ctx.raw_image = f.data();
    int r = quorv_EnrollByImage(0, index, f.data());
    uint8_t out = 0;
    if (r == QUORV_ERR_MUST_MOVE) r = quorv_ForceEnroll(0, index, &out);
    // index advances only on an accepted capture, so a refused press leaves no gap; at least 3 of
    // the 5 must be accepted.
    if (r == 0) ++index;
  }
  Check(index >= 3);
  std::vector<uint8_t> item = SavedItem();
  CloseLibrary();
  return item;
}

int CheckGalleryAgrees(const quorvanta_tpl *const *list, uint32_t *fid, std::vector<bool> *alone) {
  std::vector<bool> own;
  // When the caller passes no vector, the verdicts go into a local one.
  std::vector<bool> &m = alone != nullptr ? *alone : own;
  m.clear();
  // One extraction of the frame for all the verifications.
  quorv_HoldIdentifySamples(1);
  for (size_t i = 0; list[i] != nullptr; ++i) {
    const int r = bq_sensor_verify_by_template(list[i]);
    Check(FrameResult(r));
    m.push_back(r == 0);
  }
  quorv_HoldIdentifySamples(0);
  bool any = false;
  for (bool b : m) any = any || b;
  // Saved so a failed identification can be checked to leave *fid unchanged.
  const uint32_t before = *fid;
  const int e = bq_sensor_identify_by_templates(list, fid);
  Check(FrameResult(e));
  // On success, *fid must name a template that matched alone; for list B, A, B where only A
  // matches, *fid must be 1. On failure, no template may have matched alone.
  if (e == 0) {
    Check(*fid < m.size() && m[*fid]);
  } else {
    Check(!any && *fid == before);
  }
  return e;
}

}  // namespace fuzz
