/*
 * Replaces the g_quorvCore calls with functions that answer from the one CoreScript returned by
 * Script() and append what each call was given to its record vectors. ScriptedLibTest::SetUp
 * resets the script and installs these calls, then creates and initialises the library, so a test
 * sets its answers after SetUp and reads the records after driving the library.
 */
#include "src/FpSensorLib/sensorlib_script.h"

#include <string.h>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_core_calls.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"

namespace sensorlib_test {

CoreScript &Script() {
  // One script shared by every call and test; SetUp assigns a fresh CoreScript to it rather than
  // recreating it.
  static CoreScript script;
  return script;
}

namespace {

int32_t Quality(const uint8_t *, uint8_t *out) {
  ++Script().quality_calls;
  // Only a non-negative result copies the four rating bytes; a negative one leaves the output
  // untouched.
  if (Script().quality_ret >= 0) memcpy(out, Script().rating, 4);
  return Script().quality_ret;
}

int32_t Template(uint8_t *img, ST_SubTemplate *, const uint8_t *quality) {
  CoreScript &s = Script();
  // The call's index is the count of earlier calls, since template_had_record grows by one per
  // call: the third call has i == 2 and answers templates[2] if present, template_ret otherwise.
  const size_t i = s.template_had_record.size();
  // Recorded before the optional write, so it shows the pixel the library handed in.
  s.template_first_pixels.push_back(img[0]);
  if (s.template_writes >= 0) img[0] = static_cast<uint8_t>(s.template_writes);
  s.template_had_record.push_back(quality != nullptr);
  s.template_frr.push_back(ZqGetImproveFRRFlag());
  if (quality != nullptr) s.template_records.emplace_back(quality, quality + 4);
  return i < s.templates.size() ? s.templates[i] : s.template_ret;
}

int Verify(const ST_SubTemplate *, uint16_t *fid, int16_t *upd, ST_FullHMatrix *, uint8_t option) {
  CoreScript &s = Script();
  const size_t i = s.verify_modes.size();
  s.verify_modes.push_back(gQuorvActionMode);
  s.verify_options.push_back(option);
  // Calls past the end of verify answer -1, and only a 0 answer writes fid and upd.
  const int r = i < s.verify.size() ? s.verify[i] : -1;
  if (r == 0) {
    *fid = s.fid;
    *upd = s.upd;
  }
  return r;
}

int Extra(const ST_SubTemplate *, uint16_t *fid, int16_t *upd, ST_FullHMatrix *, uint8_t) {
  ++Script().extra_calls;
  if (Script().extra == 0) {
    *fid = Script().fid;
    *upd = Script().upd;
  }
  return Script().extra;
}

uint8_t Judge() { return Script().judge; }
int32_t Repair(uint8_t *, uint16_t, uint16_t) { return Script().repair; }
int32_t Abnormal(const uint8_t *, int, int) { return Script().abnormal; }
int32_t Root(const uint8_t *, int cols, int rows, uint16_t, uint8_t *) {
  ++Script().root_calls;
  Script().root_cols = cols;
  Script().root_rows = rows;
  return 0;
}
int Update(int flag, uint32_t *slot) {
  ++Script().update_calls;
  Script().update_flag = flag;
  *slot = Script().update_slot;
  return Script().update_ret;
}
int Two(const ST_SubTemplate *, const ST_SubTemplate *, ST_FullHMatrix *h, uint8_t recallEn,
        uint8_t option) {
  CoreScript &s = Script();
  const size_t i = s.rebak.size();
  s.rebak.push_back(gRebak);
  s.two_recall.push_back(recallEn);
  s.two_option.push_back(option);
  s.two_modes.push_back(gQuorvActionMode);
  // Only the second two-template call fills the matrix, from reverse_h.
  if (i == 1) *h = s.reverse_h;
  return i < s.two.size() ? s.two[i] : 0;
}

}  // namespace

void ScriptedLibTest::SetUp() {
  SensorLibTest::SetUp();
  // Reset before the calls are installed and the library created, so every record starts empty.
  Script() = CoreScript{};
  g_quorvCore.GetImageQuality = Quality;
  g_quorvCore.GetTemplate = Template;
  g_quorvCore.VerifyByTemplate = Verify;
  g_quorvCore.VerifyByTemplateExtra = Extra;
  g_quorvCore.JudgeIsNeedToReIdentify = Judge;
  g_quorvCore.BadPixRepair = Repair;
  g_quorvCore.AbnormalImageDetect = Abnormal;
  g_quorvCore.RootFilter = Root;
  g_quorvCore.TemplateUpdate = Update;
  g_quorvCore.VerifyTwoTemplate = Two;
  ZqMachInfoResetForTest();
  Create();
  quorv_SetFpSensorColsRows(80, 64);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  // Clears what initialisation logged, so a test sees only its own messages.
  HostLog().clear();
}

void ScriptedLibTest::TearDown() {
  SensorLibTest::TearDown();
  // After the base teardown, machine info and the action mode go back to their defaults so the
  // next test does not inherit them.
  ZqMachInfoResetForTest();
  gQuorvActionMode = QUORV_ACTION_IDLE;
}

}  // namespace sensorlib_test
