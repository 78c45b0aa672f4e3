/*
 * Replaces g_quorvCore calls with functions that recognise each frame by its full bytes. Img
 * builds a seeded noise frame and registers its bytes under an id in S().ids and its answers in
 * S().props; the calls look frames up by those bytes and answer with their Props. Extraction maps
 * each template pointer to its frame id, so template-level calls can log frame ids through TplId.
 * SetUp resets S() after LiveTest's setup before installing the calls; TearDown resets the table
 * and the script before the base teardown.
 */
#include "src/FpSensorLib/slide_script.h"

#include <random>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_core_calls.h"
#include "src/FpSensorLib/quorv_live_capture.h"

namespace sensorlib_test {
namespace {

int IdOf(const uint8_t *img) {
  if (img == nullptr || g_pQuorvConfigInfo == nullptr) return -1;
  // The frame length comes from the current configuration, so lookups match only frames of
  // sensor_cols x sensor_rows bytes; null, no configuration or unregistered bytes give -1.
  const size_t n = g_pQuorvConfigInfo->sensor_cols * g_pQuorvConfigInfo->sensor_rows;
  const auto it = S().ids.find(Frame(img, img + n));
  return it == S().ids.end() ? -1 : it->second;
}

Props PropsOf(const uint8_t *img) {
  const auto it = S().props.find(IdOf(img));
  if (it != S().props.end()) return it->second;
  // Unknown frames answer zero ratings and physical area, with the other answers at their
  // defaults.
  return With(0, 0, 0, 0);
}

int32_t ScriptQuality(const uint8_t *img, uint8_t *out) {
  const Props p = PropsOf(img);
  out[0] = static_cast<uint8_t>(p.quality);
  out[1] = static_cast<uint8_t>(p.area);
  out[2] = static_cast<uint8_t>(p.cond);
  // The contrast byte is always 10, and the return is the frame's rating field whatever the bytes
  // hold.
  out[3] = 10;
  return p.rating;
}
int32_t ScriptTemplate(uint8_t *img, ST_SubTemplate *sample, const uint8_t *) {
  // Keyed by the sample's address: a buffer reused for a later frame is remapped to that frame's
  // id.
  S().tpl[sample] = IdOf(img);
  return PropsOf(img).extract;
}
int ScriptVerify(const ST_SubTemplate *, uint16_t *, int16_t *, ST_FullHMatrix *, uint8_t) {
  return S().verify;
}
int32_t ScriptPhy(const uint8_t *img) { return PropsOf(img).phy; }
int32_t ScriptWet(const uint8_t *img, uint16_t cols, uint16_t rows) {
  S().sizes.push_back({cols, rows});
  return PropsOf(img).wet;
}
int ScriptRequired(const ST_SubTemplate *a, const ST_SubTemplate *b, uint8_t) {
  const Pair p{TplId(a), TplId(b)};
  S().required_calls.push_back(p);
  // Pairs are (first, second) argument ids; a pair absent from the map answers 0.
  const auto it = S().required.find(p);
  return it == S().required.end() ? 0 : it->second;
}
int ScriptTips(uint32_t, const ST_SubTemplate *t, int16_t, int16_t, uint32_t, uint32_t, uint8_t,
               uint8_t) {
  S().tips_calls.push_back(TplId(t));
  return S().tips;
}
int ScriptEnroll(const ST_SubTemplate *t, int16_t, int16_t, uint8_t *out) {
  S().enroll_calls.push_back(TplId(t));
  S().enroll_modes.push_back(gQuorvActionMode);
  *out = 42;
  return S().enroll;
}
int32_t ScriptSpeed(const uint8_t *a, const uint8_t *b, uint16_t cols, uint16_t rows) {
  S().sizes.push_back({cols, rows});
  const Pair p{IdOf(a), IdOf(b)};
  S().speed_calls.push_back(p);
  const auto it = S().speed.find(p);
  return it == S().speed.end() ? 0 : it->second;
}
int ScriptNonFinger(const uint8_t *img) {
  S().nonfinger_calls.push_back(IdOf(img));
  return PropsOf(img).nonfinger;
}

}  // namespace

Props With(int quality, int area, int cond, int phy, int wet) {
  Props p;
  p.quality = quality;
  p.area = area;
  p.cond = cond;
  p.phy = phy;
  p.wet = wet;
  return p;
}

SlideScript &S() {
  static SlideScript s;
  return s;
}

int TplId(const ST_SubTemplate *t) {
  const auto it = S().tpl.find(t);
  return it == S().tpl.end() ? -1 : it->second;
}

void OneImageSlideTest::SetUp() {
  LiveTest::SetUp();
  S() = SlideScript{};
  g_quorvCore.GetImageQuality = ScriptQuality;
  g_quorvCore.GetTemplate = ScriptTemplate;
  g_quorvCore.VerifyByTemplate = ScriptVerify;
  g_quorvCore.PhysicsArea = ScriptPhy;
  g_quorvCore.WetPercent = ScriptWet;
  g_quorvCore.RequiredImage = ScriptRequired;
  g_quorvCore.EnrollTips = ScriptTips;
  g_quorvCore.EnrollByTemplate = ScriptEnroll;
  g_quorvCore.SpeedFastJustify = ScriptSpeed;
  g_quorvCore.EnrollNonFinger = ScriptNonFinger;
}

void OneImageSlideTest::TearDown() {
  quorv_CoreCallsResetForTest();
  S() = SlideScript{};
  LiveTest::TearDown();
}

Frame OneImageSlideTest::Img(int id, Props p) {
  const size_t n = g_pQuorvConfigInfo->sensor_cols * g_pQuorvConfigInfo->sensor_rows;
  // The seed follows from id alone, e.g. id 2 gives 2 * 7919 + 13 = 15851, so the same id always
  // yields the same bytes; pixels lie in 40..199.
  std::mt19937 rng(static_cast<uint32_t>(id) * 7919u + 13u);
  Frame f(n);
  for (uint8_t &v : f) v = static_cast<uint8_t>(40 + rng() % 160);
  // Calling Img again with an id gives the same bytes, so only its Props are replaced.
  S().ids[f] = id;
  S().props[id] = p;
  return f;
}

std::vector<Frame> OneImageSlideTest::Slide(const std::vector<Props> &props) {
  std::vector<Frame> frames;
  // Ids start at 1: props[0] is frame 1, and -1 stays free for unknown frames.
  for (size_t i = 0; i < props.size(); ++i) frames.push_back(Img(static_cast<int>(i) + 1, props[i]));
  return frames;
}

std::vector<uint8_t> OneImageSlideTest::InfoBytes() {
  // Capacity times 8 plus 5 bytes, each preset to 0xee so bytes the library left unwritten can be
  // told apart.
  std::vector<uint8_t> out(quorv_ImageInfoCapacity() * 8 + 5, 0xee);
  EXPECT_EQ(quorv_GetImageInfoBuf(out.data()), 0);
  return out;
}

}  // namespace sensorlib_test
