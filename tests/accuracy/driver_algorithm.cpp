/*
 * Sets up the process-wide sensor configuration record and algorithm core for a test run, and
 * turns gray images into samples under that setup. The constructor checks the size, creates the
 * configuration record, applies either the FW4843 setters or the second parameter set, and only
 * then calls ZqInitAlgorithm. The destructor tears this down and zeroes the global action mode.
 * Extract sets that global mode before each extraction. Threshold and InlierLimit read the far
 * level from the global sensor information each time they are called.
 */
#include "accuracy/driver_algorithm.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqSensorInfor.h"

namespace accuracy {

// Only the chip type, the algorithm mode and the far level vary; the sensor size is fixed at 80 x
// 128, which is why the constructor refuses any other size when a set is given.
void ApplyFw4843Set(const Fw4843Set &set, int level) {
  // The algorithm's part of the driver's FW4843 set, chip and mode replaced.
  quorv_SetFpSensorColsRows(80, 128);
  quorv_IcInfoSwitch(static_cast<uint8_t>(set.chip));
  quorv_SetModuleType(0);
  quorv_SetAlgoMode(static_cast<uint8_t>(set.mode));
  quorv_SetNonFingerDetectVer(0);
  quorv_SetForeignBodyAttackSwitch(1);
  quorv_SpaEn(1);
  quorv_SetAdjustMatchEn(1);
  quorv_SetFpAlgMaxTpl(96);
  quorv_SetEnrollMaxTpl(48);
  quorv_SetAlgFarLevel(static_cast<uint8_t>(level));
  quorv_SetTemplateBuffEn(1);
  quorv_SetClassifierOn(1);
  quorv_SetUpdateTemplateFarLevel(16);
  quorv_UpdateTemplateOutsideEn(1);
}

DriverAlgorithm::DriverAlgorithm(int cols, int rows, const Fw4843Set *fw4843) : cols_(cols), rows_(rows) {
  // The size setter takes uint8_t, so 1..255 is what survives the casts below; 256 would wrap to
  // 0.
  if (cols < 1 || rows < 1 || cols > 255 || rows > 255) {
    throw std::invalid_argument("sensor size out of range");
  }
  if (fw4843 != nullptr && (cols != 80 || rows != 128)) {
    throw std::invalid_argument("the FW4843 set takes 80x128 impressions");
  }
  // Every setter below writes into this record, so it has to exist before any of them runs.
  if (quorv_config_create() != 0) throw std::runtime_error("no configuration record");
  if (fw4843 != nullptr) {
    ApplyFw4843Set(*fw4843, 15);
  } else {
    // The algorithm's part of the driver's second parameter set, in its order.
    quorv_SetNonFingerDetectVer(0);
    quorv_SetModuleType(0);
    quorv_SetFpSensorColsRows(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
    quorv_SetAlgoMode(1);
    quorv_SpaEn(1);
    quorv_SetFpAlgMaxTpl(96);
    quorv_SetEnrollMaxTpl(48);
    quorv_SetAlgFarLevel(14);
    quorv_SetUpdateTemplateFarLevel(16);
    quorv_UpdateTemplateOutsideEn(1);
    quorv_SetTemplateBuffEn(0);
    quorv_SetForeignBodyAttackSwitch(1);
  }
  // When the constructor throws, its destructor does not run, so a failed initialisation destroys
  // the record here itself.
  const int ret = ZqInitAlgorithm();
  if (ret != 0) {
    quorv_config_destroy();
    throw std::runtime_error("ZqInitAlgorithm() = " + std::to_string(ret));
  }
}

// The teardown runs in the reverse order of setup, and the action mode is reset so the next
// instance starts from 0.
DriverAlgorithm::~DriverAlgorithm() {
  ZqDestroyIntiAlg();
  quorv_config_destroy();
  gQuorvActionMode = 0;
}

Sample DriverAlgorithm::Extract(const GrayImage &image, uint32_t mode, int *code) const {
  if (image.width != cols_ || image.height != rows_) {
    throw std::invalid_argument("image of " + std::to_string(image.width) + "x" +
                                std::to_string(image.height) + " on a " + std::to_string(cols_) +
                                "x" + std::to_string(rows_) + " sensor");
  }
  // When no template can be created, *code is set to -2 and no extraction is tried.
  Sample s(ZqCreateTemp());
  if (!s) {
    *code = -2;
    return nullptr;
  }
  std::vector<uint8_t> pixels = image.pixels;  // extraction works in place
  // The mode is a global, so it is set right before each extraction and stays set after the call
  // returns.
  gQuorvActionMode = mode;
  *code = ZqGetTemplate(pixels.data(), s.get(), nullptr);
  if (*code != 0) return nullptr;
  return s;
}

Sample DriverAlgorithm::ExtractFile(const std::string &path, uint32_t mode, int *code) const {
  return Extract(ReadSensorPgm(path, cols_, rows_), mode, code);
}

int DriverAlgorithm::Threshold() const { return gMatchScores[gSensorInfor.algVerifyFarLevel]; }

int DriverAlgorithm::InlierLimit() const {
  // The limit is 5 for 56 x 56 and 6 otherwise, capped at the threshold. For example, a threshold
  // of 4 on 80 x 128 gives 4, and a threshold of 20 on 56 x 56 gives 5.
  const int limit = cols_ == 56 && rows_ == 56 ? 5 : 6;
  return Threshold() < limit ? Threshold() : limit;
}

}  // namespace accuracy
