/*
 * Supplies the live-flow tests with synthetic 80 x 64 frames, an overlap measure and the fixture
 * around them. Each finger's frames are rendered from one population-11 master. OverlapPercent
 * extracts both frames as enrolment does and asks the core for their overlap. LiveTest resets the
 * scripted sensor, then creates, sizes and initialises the library; at teardown it destroys the
 * images and clears the global action mode, and the list readers copy whatever the library left in
 * its global lists.
 */
#include "src/FpSensorLib/live_fixture.h"

#include "fingers/synth_fingers.h"
#include "src/ZqAlg/ZqGetTemplate.h"
#include "src/ZqAlg/ZqRequiredImage.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/quorv_base/quorv_log.h"

namespace sensorlib_test {

Frame FingerFrame(int finger, uint64_t seed, int dy) {
  const fingers::MasterFinger master = fingers::MakeMaster(fingers::PopulationFinger(11, finger));
  fingers::ImpressionParams p;
  p.width = kCols;
  p.height = kRows;
  p.seed = seed;
  p.center.y += dy;
  p.contact.radius = 1.6;
  return fingers::Render(master, p).frame.gray;
}

std::vector<Frame> SwipeFrames(int finger, int n, int step) {
  std::vector<Frame> frames;
  // Offsets are centred on the middle frame, and every frame uses impression seed 1: n = 5 and
  // step 3 give dy of -6, -3, 0, 3 and 6.
  for (int i = 0; i < n; ++i) frames.push_back(FingerFrame(finger, 1, (i - n / 2) * step));
  return frames;
}

Frame EmptyFrame() { return Frame(kCols * kRows, 215); }

int OverlapPercent(Frame reference, Frame sample) {
  ST_SubTemplate *r = ZqCreateTemp(), *s = ZqCreateTemp();
  // EXPECT rather than ASSERT, so both templates are still released when an extraction fails.
  EXPECT_EQ(ZqGetTemplateForEnroll(reference.data(), r), 0);
  EXPECT_EQ(ZqGetTemplateForEnroll(sample.data(), s), 0);
  const int pct = ZqGetImageOverlap(r, s);
  ZqReleaseTemp(r);
  ZqReleaseTemp(s);
  return pct;
}

namespace {
uint64_t g_stepping_ms = 0;
// Each reading adds 5 before it returns, so after a reset the readings go 5, 10, 15 and so on.
uint64_t SteppingMs() { return g_stepping_ms += 5; }
}  // namespace

SteppingTiming::SteppingTiming() {
  g_stepping_ms = 0;
  InitPrintFuncTime(1);
  quorv_InitFuncGetSystemTime(SteppingMs);
}

SteppingTiming::~SteppingTiming() {
  InitPrintFuncTime(0);
  quorv_InitFuncGetSystemTime(nullptr);
}

void LiveTest::SetUp() {
  SensorLibTest::SetUp();
  // The scripts are emptied before Create, so initialisation cannot read a capture queued by an
  // earlier test.
  fake_sensor::Reset();
  Create();
  quorv_SetFpSensorColsRows(kCols, kRows);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  // Cleared last, so a test sees only the lines its own calls log.
  HostLog().clear();
}

void LiveTest::TearDown() {
  quorv_DestroyImage();
  fake_sensor::Reset();
  gQuorvActionMode = 0;
  SensorLibTest::TearDown();
}

namespace {
std::vector<Frame> ListImages(const ImageRescanNode *head) {
  std::vector<Frame> out;
  for (const ImageRescanNode *n = head; n != nullptr; n = n->pNext)
    out.push_back(n->imageRescanBuf == nullptr ? Frame{}
                                               : Frame(n->imageRescanBuf,
                                                       n->imageRescanBuf + kCols * kRows));
  return out;
}
}  // namespace

std::vector<Frame> LiveTest::RescanImages() { return ListImages(g_imageRescan); }
std::vector<Frame> LiveTest::EnrollImages() { return ListImages(g_enrollImage); }
std::vector<Frame> LiveTest::SavedSlideImages() { return ListImages(g_imageSave); }

}  // namespace sensorlib_test
