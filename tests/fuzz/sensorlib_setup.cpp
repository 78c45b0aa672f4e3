#include "fuzz/sensorlib_setup.h"

#include "base/bq_log.h"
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

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int SpiWrite(const uint8_t *, uint16_t) { return 0; }
int SpiRead(uint8_t *, uint8_t *, uint32_t) { return 0; }
void Usleep(uint32_t) {}
uint64_t Clock() { return 0; }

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
  g_debuginfo = 0;
}

void CloseLibrary() {
  quorv_SensorResourceDestroy();
  quorvanta_ctx = nullptr;
  quorv_InitFuncSpiWrite(nullptr);
  quorv_InitFuncSpiRead(nullptr);
  quorv_InitFuncUsleep(nullptr);
  quorv_InitFuncGetSystemTime(nullptr);
  quorv_InitFuncGetMcuStatus(nullptr);
  ResetAll();
}

}  // namespace fuzz
