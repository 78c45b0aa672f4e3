// The sensor library when the algorithm heap refuses: no record, no
// half-built work buffers, a dump
// without its version lines, and image lists that drop an append or keep a
// node without an image, and an identification hold that keeps nothing.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "fingers/synth_fingers.h"
#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_enroll.h"
#include "src/FpSensorLib/quorv_enroll_info.h"
#include "src/FpSensorLib/quorv_identify.h"
#include "src/FpSensorLib/sensorlib_fixture.h"
#include "src/FpSensorLib/sensorlib_script.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/alloc_failure.h"
#include "src/heap_failure_at.h"
#include "src/FpSensorLib/live_fixture.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_image_queries.h"
#include "src/FpSensorLib/quorv_live_capture.h"
#include "src/FpSensorLib/quorv_live_identify.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sample_hold.h"
#include "src/FpSensorLib/quorv_template_store.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/Quorv_sensor/quorv_sensor_instance.h"
#include "src/image/ZqMemoryManager.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/quorv_base/quorv_log.h"

namespace {

using sensorlib_test::HostLog;
using sensorlib_test::SensorLibTest;
using testing_support::FailHeapAfter;

class SensorLibAllocTest : public SensorLibTest {};

TEST_F(SensorLibAllocTest, CreateWithoutMemoryLeavesNoRecord) {
  const int32_t baseline = gMallocCnts;
  Create();
  ASSERT_EQ(quorv_InitFpAlg(), 0);  // the image buffers outlive a new create
  bool record_step_failed = false;
  for (int n = 0;; ++n) {
    int8_t ret;
    {
      FailHeapAfter fail(n);
      ret = quorv_SensorResourceCreate();
    }
    if (ret == 0) break;
    EXPECT_EQ(ret, -1) << n;
    if (quorv_GetSensorInstanceHandle() != nullptr && g_pQuorvConfigInfo == nullptr) {
      // The instances were made, the record was not: the old one is gone.
      record_step_failed = true;
      HostLog().clear();
      quorv_SetAlgFarLevel(3);
      EXPECT_EQ(HostLog().size(), 1u) << "setters refuse instead of writing through NULL";
      ASSERT_NE(g_fp_image_buf, nullptr);
      const uint8_t image[16] = {1, 2, 3};
      EXPECT_EQ(quorv_CopyImageData(image, 16), -1) << "no record to size the copy by";
      EXPECT_EQ(g_fp_image_buf->g_fpImageBuf[0], 0);
      const std::vector<uint8_t> frame(g_fp_image_buf->bufSize, 7);
      EXPECT_EQ(quorv_Enroll_frr_far(frame.data()), QUORV_ERR_INPUT) << "nor an FRR/FAR enrolment";
      EXPECT_EQ(g_fp_image_buf->g_fpImageBuf[0], 0);
    }
  }
  EXPECT_TRUE(record_step_failed);
  quorv_SensorResourceDestroy();
  EXPECT_EQ(gMallocCnts, baseline) << "each step replaced what an earlier call made";
}

TEST_F(SensorLibAllocTest, InitWithoutMemoryLeavesNoHalfBuiltBuffers) {
  const int32_t baseline = gMallocCnts;
  Create();
  for (int n = 0;; ++n) {
    int ret;
    {
      FailHeapAfter fail(n);
      ret = quorv_InitFpAlg();
    }
    if (ret == 0) break;
    ASSERT_EQ(ret, -1) << n;
    ASSERT_LT(n, 20000) << "an initialisation that never succeeds";  // some 2,100 blocks
    if (g_fp_image_buf != nullptr) {
      const QuorvImgeBuf *b = g_fp_image_buf;
      for (const uint8_t *p : {b->g_fpImageBuf, b->g_fpImageBufBeforeSpa, b->g_fpImageBufAfterSpa,
                               b->g_fpImageBufAlg, b->g_lastImageBuf, b->g_forceEnrollBuf,
                               b->g_fpImageBufReserve1, b->g_fpImageBufReserve2}) {
        EXPECT_NE(p, nullptr) << n;
      }
    }
  }
  EXPECT_NE(template_backup, nullptr);
  EXPECT_NE(imageInfoBuf, nullptr);
  quorv_SensorResourceDestroy();
  EXPECT_EQ(gMallocCnts, baseline);
}

// One refused block fails the initialisation: the record and its eight
// buffers come first (none is kept when one is refused), then, with the
// algorithm's memory pool switched on, the pool (the buffers stay); without
// the pool the algorithm's first block is its update record, whose refusal
// tears the whole algorithm state down again (the buffers stay).
TEST_F(SensorLibAllocTest, OneRefusedBlockFailsTheInitialisation) {
  struct Case {
    int nth;
    bool pool;
    bool buffers_stay;
    const char *message;
  } cases[] = {
      {0, false, false, "quorv_CreateQuorvImgeBufInstance FAIL!"},
      {1, false, false,
       "quorv_CreateQuorvImgeBufInstance  create g_fp_image_buf->g_fpImageBuf FAIL!"},
      {8, false, false,
       "quorv_CreateQuorvImgeBufInstance  create g_fp_image_buf->g_fpImageBufReserve2 FAIL!"},
      {9, true, true, "quorv_InitFpAlg...ZqInitAlgorithm FAIL!"},
      {9, false, true, "quorv_InitFpAlg...ZqInitAlgorithm FAIL!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nth << (c.pool ? " with the pool: " : ": ") << c.message);
    Create();
    ZqSetMemoryPoolEn(c.pool ? 1 : 0);
    int ret;
    {
      testing_support::HeapFailureAt fail(c.nth, testing_support::Refuse::kOnlyThatOne);
      ret = quorv_InitFpAlg();
      EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(ret, -1);
    EXPECT_TRUE(Logged(c.message));
    EXPECT_EQ(g_fp_image_buf != nullptr, c.buffers_stay);
    EXPECT_EQ(template_backup, nullptr);
    quorv_SensorResourceDestroy();
    ZqSetMemoryPoolEn(0);
  }
}

TEST_F(SensorLibAllocTest, DumpSkipsTheVersionLinesWithoutItsBuffer) {
  Create();
  g_loglevel = 3;
  {
    FailHeapAfter fail(0);
    quorv_ShowSensorConfig();
  }
  ASSERT_EQ(HostLog().size(), 89u) << "87 lines, the algorithm's line and the heap's error";
  EXPECT_EQ(HostLog()[86], "//............end............");
  EXPECT_EQ(HostLog()[87].rfind("neon config", 0), 0u);
  EXPECT_EQ(HostLog()[88], "ZqSafeAlloc...udata == NULL, size = 64");
}

// Messages other than the heap's own report of a refusal.
std::vector<std::string> ListMessages() {
  std::vector<std::string> out;
  for (const std::string &m : HostLog()) {
    if (m.rfind("ZqSafeAlloc...", 0) != 0) out.push_back(m);
  }
  return out;
}

class ImageListsAllocTest : public SensorLibTest {
 protected:
  void SetUp() override {
    SensorLibTest::SetUp();
    Create();
    quorv_SetFpSensorColsRows(4, 4);
    for (uint8_t v : {10, 20}) quorv_SaveEnrollImage(std::vector<uint8_t>(16, v).data());
    HostLog().clear();
  }
};

TEST_F(ImageListsAllocTest, AFailedNodeDropsTheAppendSilently) {
  {
    FailHeapAfter fail(0);
    quorv_SaveEnrollImage(std::vector<uint8_t>(16, 30).data());
  }
  EXPECT_EQ(quorv_GetEnrollImageNum(), 2);
  EXPECT_TRUE(ListMessages().empty());
}

TEST_F(ImageListsAllocTest, AFailedImageKeepsANodeThatReadersSkip) {
  {
    FailHeapAfter fail(1);  // the node, not its image
    quorv_SaveEnrollImage(std::vector<uint8_t>(16, 30).data());
  }
  EXPECT_TRUE(ListMessages().empty());
  ASSERT_EQ(quorv_GetEnrollImageNum(), 3);
  const ImageRescanNode *third = g_enrollImage->pNext->pNext;
  EXPECT_EQ(third->imageRescanBuf, nullptr);
  EXPECT_EQ(third->imageLen, 0);

  std::vector<uint8_t> dst(16, 0xee);
  quorv_GetEnrollImageBuffOnly(dst.data(), 16, 3);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xee));
  quorv_SetEnrollImageInvalid(3);
  EXPECT_EQ(third->isValid, 1) << "a node without an image stays valid";
  quorv_SetEnrollImageInvalid(1);
  quorv_DeleteInvalidEnrollImage();
  ASSERT_EQ(quorv_GetEnrollImageNum(), 2);
  EXPECT_EQ(g_enrollImage->pNext->imageRescanBuf, nullptr) << "kept and renumbered 2";
  quorv_GetEnrollImageBuff(dst.data(), 16, 2);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xee));
  EXPECT_EQ(quorv_GetEnrollImageNum(), 1) << "the take still unlinks the node";
  EXPECT_TRUE(ListMessages().empty());
}

// Each block of the hold's copy of a sample refused in turn: the hold keeps
// nothing and adds no message to the ones the refused sample writes itself;
// the next extraction is kept again.
TEST_F(SensorLibAllocTest, AHoldThatCannotCopyASampleKeepsNothing) {
  using testing_support::HeapFailureAt;
  using testing_support::Refuse;
  ST_SubTemplate *sample = ZqCreateTemp();
  ST_SubTemplate *found = ZqCreateTemp();
  ASSERT_NE(sample, nullptr);
  ASSERT_NE(found, nullptr);
  sample->templateQuality = 9;
  const std::vector<uint8_t> before(16, 1), after(16, 2);
  const auto find = [&] {
    std::vector<uint8_t> img = before;
    return quorv::SampleHoldFind(img.data(), img.size(), nullptr, found);
  };
  for (int refused : {0, 1, 2}) {  // a sample's own block, its image, its mask
    SCOPED_TRACE(refused);
    HostLog().clear();
    {
      HeapFailureAt fail(refused, Refuse::kOnlyThatOne);
      ZqReleaseTemp(ZqCreateTemp());
    }
    const std::vector<std::string> refusal = HostLog();
    ASSERT_FALSE(refusal.empty());
    quorv_HoldIdentifySamples(1);
    HostLog().clear();
    const int32_t blocks = gMallocCnts;
    {
      HeapFailureAt fail(refused, Refuse::kOnlyThatOne);
      quorv::SampleHoldKeep(before.data(), after.data(), before.size(), nullptr, sample);
      EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(HostLog(), refusal);
    EXPECT_EQ(gMallocCnts, blocks);
    EXPECT_FALSE(find());
    quorv::SampleHoldKeep(before.data(), after.data(), before.size(), nullptr, sample);
    EXPECT_TRUE(find());
    EXPECT_EQ(found->templateQuality, 9);
  }
  // The fourth block, the copy's features: nothing kept either.
  quorv_HoldIdentifySamples(1);
  {
    const int32_t blocks = gMallocCnts;
    {
      HeapFailureAt fail(3, Refuse::kOnlyThatOne);
      quorv::SampleHoldKeep(before.data(), after.data(), before.size(), nullptr, sample);
      EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(gMallocCnts, blocks);
    EXPECT_FALSE(find());
  }
  // A held sample that cannot be copied out is not found, and the image
  // stays as it came.
  quorv::SampleHoldKeep(before.data(), after.data(), before.size(), nullptr, sample);
  {
    std::vector<uint8_t> img = before;
    HeapFailureAt fail(0, Refuse::kOnlyThatOne);
    EXPECT_FALSE(quorv::SampleHoldFind(img.data(), img.size(), nullptr, found));
    EXPECT_TRUE(fail.Fired());
    EXPECT_EQ(img, before);
  }
  EXPECT_TRUE(find());
  quorv_HoldIdentifySamples(0);
  ZqReleaseTemp(found);
  ZqReleaseTemp(sample);
}

}  // namespace

namespace {

// Every allocation of an enrol step refused in turn: the enrol step answers
// -1 (memory), -2 (a step that failed for it) or -5 (a rating that failed
// with its scorer's -1); the forced one may also pass an extraction's code
// on. Neither leaves a sample behind or the enrol mode set, and the finger
// gains nothing.
TEST_F(SensorLibAllocTest, EnrolStepsWithoutMemoryReleaseTheirSamples) {
  Create();
  quorv_SetFpSensorColsRows(96, 96);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  const fingers::MasterFinger m = fingers::MakeMaster(fingers::PopulationFinger(43, 0));
  fingers::ImpressionParams ip;
  ip.seed = fingers::PressSeed(m, 0);
  ip.width = ip.height = 96;
  ip.center = m.PatternCenter();
  ip.contact.radius = 1.6;
  const std::vector<uint8_t> press = fingers::Render(m, ip).frame.gray;

  using Step = int (*)(const uint8_t *);
  struct Case {
    Step step;
    bool passes_extraction_codes;
    // The plain enrolment answers a memory failure of the extraction and of
    // the enrolment itself with -1, as it logs.
    const char *extraction_refused;
    const char *enrolment_refused;
  };
  const Case cases[] = {
      {[](const uint8_t *p) { return quorv_EnrollByImage(0, 0, p); }, false,
       "quorv_EnrollByImage...ZqGetTemplate() = -2, error, ret = -1",
       "quorv_EnrollByImage...fail to enroll! ZqEnrollByTemplate() malloc fail, ret = -1"},
      {[](const uint8_t *p) { return quorv_ForceEnrollByImage(0, 0, p); }, true, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    const Step step = c.step;
    int failures = 0;
    int extraction_refusals = 0, enrolment_refusals = 0;
    for (int n = 0;; ++n) {
      const int32_t heap = gMallocCnts;
      int ret;
      HostLog().clear();
      {
        FailHeapAfter fail(n);
        ret = step(press.data());
      }
      if (ret == 0) break;
      // A step takes under a thousand blocks; one that never
      // succeeds fails here rather than at the suite's time-out.
      ASSERT_LT(n, 3000) << "the step never succeeds";
      ++failures;
      if (c.extraction_refused != nullptr && Logged(c.extraction_refused)) {
        ++extraction_refusals;
        EXPECT_EQ(ret, -1) << n;
      }
      if (c.enrolment_refused != nullptr && Logged(c.enrolment_refused)) {
        ++enrolment_refusals;
        EXPECT_EQ(ret, -1) << n;
      }
      EXPECT_TRUE(ret == -1 || ret == -2 || ret == -5 || (c.passes_extraction_codes && ret < 0))
          << n << ": " << ret;
      EXPECT_EQ(gQuorvActionMode, 0u) << n;
      EXPECT_EQ(ZqGetSubtemplatesNum(0), 0) << n;
      ZqCancelEnroll(0);
      EXPECT_LE(gMallocCnts, heap + 1) << n << ": at most the finger's record stays";
    }
    EXPECT_GT(failures, 3);
    if (c.extraction_refused != nullptr) {
      EXPECT_GT(extraction_refusals, 0);
      EXPECT_GT(enrolment_refusals, 0);
    }
    EXPECT_EQ(ZqGetSubtemplatesNum(0), 1);
    ZqCancelEnroll(0);
  }
}

// A second create whose record the heap refuses leaves the image buffers of
// the first: the enrol steps find no record and refuse, whatever buffers
// they find.
TEST_F(SensorLibAllocTest, EnrolStepsWithoutTheRecordRefuseTheBuffersTheyFind) {
  Create();
  quorv_SetFpSensorColsRows(96, 96);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  for (int n = 0; g_pQuorvConfigInfo != nullptr; ++n) {
    ASSERT_LT(n, 20) << "no allocation of create made the record";
    FailHeapAfter fail(n);
    quorv_SensorResourceCreate();
  }
  ASSERT_NE(g_fp_image_buf, nullptr);
  const std::vector<uint8_t> press(96 * 96, 128);
  EXPECT_EQ(quorv_EnrollByImage(0, 0, press.data()), -1);
  EXPECT_EQ(quorv_ForceEnrollByImage(0, 0, press.data()), -1);
  EXPECT_EQ(quorv_NoneSlideForceEnroll(0, 0, nullptr), -3);
  EXPECT_EQ(quorv_ForceEnroll(0, 0, nullptr), -3);
  EXPECT_EQ(gQuorvActionMode, 0u);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
  // So do both identifications.
  uint8_t fid = 0, upd = 0;
  EXPECT_EQ(quorv_IdentifyByImage(press.data(), 2, &fid, &upd), -1);
  EXPECT_EQ(quorv_Identify_frr_far(press.data()), -1);
  EXPECT_EQ(gQuorvActionMode, 0u);
}

}  // namespace

namespace {

// The first allocation of an image enrolment refused, in the bad-pixel
// repair (mode 2, a frame with stuck pixels) or else in the rating: for the
// repair the plain enrolment blames the input and the forced one the
// algorithm; a rating that fails is no finger for both. Each reports in its
// own name.
TEST_F(SensorLibAllocTest, ImageEnrolmentsReportAnEarlyMemoryFailureEachItsOwnWay) {
  Create();
  quorv_SetFpSensorColsRows(96, 96);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  std::vector<uint8_t> press =
      fingers::FullContactPress(fingers::MakeMaster(fingers::PopulationFinger(43, 0)), 0, 0, 0)
          .frame.gray;
  for (int i = 0; i < 96; ++i) press[i * 96 + i] = 255;

  using Step = int (*)(const uint8_t *);
  const Step enrol = [](const uint8_t *p) { return quorv_EnrollByImage(0, 0, p); };
  const Step forced = [](const uint8_t *p) { return quorv_ForceEnrollByImage(0, 0, p); };
  const Step frr_far = [](const uint8_t *p) { return quorv_Enroll_frr_far(p); };
  struct Case {
    const char *what;
    uint8_t bad_pix_mode;
    Step step;
    int want;
    const char *logged;
  };
  const Case cases[] = {
      {"enrol, repair", 2, enrol, QUORV_ERR_INPUT, "ZqBadPixRepair() = -2...error, ret = -1"},
      {"forced, repair", 2, forced, QUORV_ERR_ALGORITHM, "ZqBadPixRepair() = -2...error, ret = -2"},
      {"enrol, rating", 0, enrol, QUORV_ERR_NOT_FINGER,
       "quorv_EnrollByImage...ZqGetImageQuality() = -1, error, NOT finger image, ret = -5"},
      {"forced, rating", 0, forced, QUORV_ERR_NOT_FINGER,
       "quorv_ForceEnrollByImage...ZqGetImageQuality() = -1, error, NOT finger image, ret = -5"},
      {"FRR/FAR, repair", 2, frr_far, QUORV_ERR_ALGORITHM, "ZqBadPixRepair...malloc err, ret = -2"},
      {"FRR/FAR, rating", 0, frr_far, QUORV_ERR_NOT_FINGER,
       "quorv_Enroll_frr_far...ZqGetImageQuality error, NOT finger image, ret = -5"},
  };
  for (const Case &c : cases) {
    quorv_SetBadPixBitRef(c.bad_pix_mode);
    HostLog().clear();
    int ret;
    {
      FailHeapAfter fail(0);
      ret = c.step(press.data());
    }
    EXPECT_EQ(ret, c.want) << c.what;
    EXPECT_TRUE(Logged(c.logged)) << c.what << ": no \"" << c.logged << "\"";
    EXPECT_EQ(gQuorvActionMode, 0u) << c.what;
    EXPECT_EQ(ZqGetSubtemplatesNum(0), 0) << c.what;
  }
  // The forced enrolment of the buffered press stops at once without its
  // sample: nothing is extracted and the rescan list keeps its image.
  memcpy(g_fp_image_buf->g_fpImageBuf, press.data(), press.size());
  quorv_SaveRescanImage(press.data());
  ASSERT_NE(g_imageRescan, nullptr);
  HostLog().clear();
  int ret;
  {
    FailHeapAfter fail(0);
    ret = quorv_NoneSlideForceEnroll(0, 0, nullptr);
  }
  EXPECT_EQ(ret, -1);
  EXPECT_TRUE(Logged("quorv_NoneSlideForceEnroll...template_cur = NULL, ret = -1"));
  EXPECT_FALSE(Logged("quorv_NoneSlideForceEnroll...ZqGetTemplate() = -1, error, ret = -1"));
  EXPECT_NE(g_imageRescan, nullptr);
  EXPECT_EQ(gQuorvActionMode, 0u);
  quorv_DestroyRescanImage();
}

}  // namespace

namespace {

using sensorlib_test::Frame;
using sensorlib_test::LiveTest;

class ResultInfoAllocTest : public LiveTest {};
class CaptureQueryAllocTest : public LiveTest {};

// The analysis of a failed identification over a two-image list (two
// different fingers, the best image a press of the first), with the heap
// refusing every block from the n-th on, for every n the analysis reaches.
// A refused template record leaves nothing to compare and answers the
// caller's code; a refused rating or extraction answers what the images
// then show. No block is left behind.
TEST_F(ResultInfoAllocTest, ARefusedTemplateRecordAnswersTheCallersCode) {
  const Frame a = sensorlib_test::FingerFrame(3), b = sensorlib_test::FingerFrame(8);
  const Frame best = sensorlib_test::FingerFrame(3);
  std::vector<int> answers;  // each new answer as n grows
  // A failed extraction at either end is logged with its label and -3.
  const std::string ends[] = {"quorv_GetIdentifyResultInfo...10.2...ZqGetTemplateForEnroll() = ",
                              "quorv_GetIdentifyResultInfo...10.6..ZqGetTemplateForEnroll() = "};
  int failed_ends[2] = {0, 0};
  for (int n = 0;; ++n) {
    const int32_t heap = gMallocCnts;
    quorv_SaveEnrollImage(a.data());
    quorv_SaveEnrollImage(b.data());
    memcpy(g_fp_image_buf->g_fpImageBufReserve2, best.data(), best.size());
    int ret;
    bool fired;
    HostLog().clear();
    {
      testing_support::HeapFailureAt fail(n);
      ret = quorv_GetIdentifyResultInfo(-9);
      fired = fail.Fired();
    }
    quorv_DestroyEnrollImage();
    EXPECT_EQ(gMallocCnts, heap) << n;
    for (const std::string &line : HostLog()) {
      for (int e = 0; e < 2; ++e) {
        if (line.compare(0, ends[e].size(), ends[e]) != 0) continue;
        ++failed_ends[e];
        EXPECT_EQ(line.substr(line.find(", error")), ", error, ret = -3") << n << ": " << line;
      }
    }
    if (answers.empty() || answers.back() != ret) answers.push_back(ret);
    if (answers == std::vector<int>{-9, -8}) {
      // Every rating of the second image refused: it is described as an
      // image of area, quality and cond 0.
      std::vector<uint8_t> info(quorv_ImageInfoCapacity() * 8 + 5);
      ASSERT_EQ(quorv_GetImageInfoBuf(info.data()), 0);
      EXPECT_EQ(std::vector<uint8_t>(info.begin() + 9, info.begin() + 12), std::vector<uint8_t>(3, 0)) << n;
    }
    if (!fired) break;
  }
  // -9: the opening records or work image refused; -8: both ratings
  // refused, no image with area is left; -3: only the second's refused, the
  // one image left rates quality 0; -9: the first end's record; -3: its
  // extraction; -9: the last end's record; -3: its extraction. The ends
  // (two fingers) do not match, or their comparison is refused: -4 when the
  // best image's rating is refused (area 0), else -8 (the best image is dry:
  // moved too fast), as without a refusal.
  EXPECT_EQ(answers, (std::vector<int>{-9, -8, -3, -9, -3, -9, -3, -4, -8}));
  EXPECT_GT(failed_ends[0], 0);
  EXPECT_GT(failed_ends[1], 0);
}

// A capture whose rating the heap refuses answers -1, as a failed capture
// does; with every block given, the query answers the rating.
TEST_F(CaptureQueryAllocTest, ARefusedRatingOfACaptureAnswersMinusOne) {
  const Frame press = sensorlib_test::FingerFrame(2);
  Frame copy = press;
  uint8_t rating[4] = {0, 0, 0, 0};
  ASSERT_GE(ZqGetImageQuality(copy.data(), rating), 0);
  ASSERT_GT(rating[0], 0);
  int refused = 0;
  for (int n = 0;; ++n) {
    fake_sensor::PushCapture(0, press);
    int r;
    bool fired;
    {
      testing_support::HeapFailureAt fail(n, testing_support::Refuse::kOnlyThatOne);
      r = quorv_GetImageQuality();
      fired = fail.Fired();
    }
    if (!fired) {
      EXPECT_EQ(r, rating[0]);
      break;
    }
    EXPECT_EQ(r, -1) << n;
    ++refused;
  }
  EXPECT_GT(refused, 0);
}

// A sent image whose rating the heap refuses: the queries answer 0 with
// their outputs as they started them, 0 for quality, area and cond, 0xff
// for all four of the full query. The identified image's query answers -1.
TEST_F(SensorLibAllocTest, SentImageQueriesWithoutMemoryKeepTheirStartingValues) {
  Create();
  quorv_SetFpSensorColsRows(96, 96);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  const std::vector<uint8_t> press =
      fingers::FullContactPress(fingers::MakeMaster(fingers::PopulationFinger(43, 0)), 0, 0, 0)
          .frame.gray;
  uint8_t q = 7, a = 7, c = 7, x = 7;
  memcpy(g_fp_image_buf->g_fpImageBufReserve2, press.data(), press.size());
  FailHeapAfter fail(0);
  // The identified image's query fails instead, with its outputs at 0.
  EXPECT_EQ(quorv_GetIdentifyImageQualityArea(1, &q, &a), -1);
  EXPECT_EQ(std::vector<uint8_t>({q, a}), std::vector<uint8_t>(2, 0));
  q = a = 7;
  EXPECT_EQ(quorv_SendImageAndGetQualityArea(press.data(), &q, &a), 0);
  EXPECT_EQ(std::vector<uint8_t>({q, a}), std::vector<uint8_t>(2, 0));
  q = a = 7;
  EXPECT_EQ(quorv_SendImageAndGetQualityAreaCond(press.data(), &q, &a, &c), 0);
  EXPECT_EQ(std::vector<uint8_t>({q, a, c}), std::vector<uint8_t>(3, 0));
  EXPECT_EQ(quorv_SendImageAndGetImgInfo(press.data(), &q, &a, &c, &x), 0);
  EXPECT_EQ(std::vector<uint8_t>({q, a, c, x}), std::vector<uint8_t>(4, 0xff));
}

// A re-creation whose record the heap refuses leaves the buffers of the
// last initialisation without a record: a capture for a template is then
// refused at once, nothing captured or written.
TEST_F(SensorLibAllocTest, CaptureForATemplateWithBuffersButNoRecordIsRefused) {
  Create();
  quorv_SetFpSensorColsRows(96, 96);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  bool seen = false;
  for (int n = 0; !seen; ++n) {
    bool fired;
    {
      testing_support::HeapFailureAt fail(n, testing_support::Refuse::kOnlyThatOne);
      quorv_SensorResourceCreate();
      fired = fail.Fired();
    }
    if (g_pQuorvConfigInfo == nullptr && g_fp_image_buf != nullptr) {
      seen = true;
      std::vector<uint8_t> out(96 * 96, 7), data(64 * 1024, 7);
      int32_t offset = 0;
      EXPECT_EQ(quorv_GetFpImageAndTpl(0, out.data(), &offset, data.data()), -1) << n;
      EXPECT_EQ(offset, 0);
      EXPECT_EQ(out[0], 7);
      EXPECT_EQ(data[0], 7);
    }
    ASSERT_TRUE(fired || seen) << "no refusal left the buffers without a record";
  }
}

// The template-data calls whose sample (or capture buffer) the heap
// refuses answer their own code at once: -2 for an image's template, -1
// for the two-template comparisons and for a capture, whose buffer comes
// after the sample.
TEST_F(SensorLibAllocTest, TemplateDataCallsWithoutTheirBlocksRefuse) {
  Create();
  quorv_SetFpSensorColsRows(96, 96);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  std::vector<uint8_t> image(96 * 96, 100), out(96 * 96), data(64 * 1024);
  const uint8_t junk[4] = {1, 2, 3, 4};
  ST_FullHMatrix h{};
  int32_t offset = 0;
  uint32_t overlap = 0, score = 0;
  {
    FailHeapAfter fail(0);
    EXPECT_EQ(quorv_GetImageTemplate(image.data(), &offset, data.data()), -2);
    EXPECT_EQ(quorv_EnrollFrrFarByTpl(1, 0, junk, 4), -1);
  }
  // The blocks of a comparison's two samples (a record, its binary image
  // and its mask each) refused one at a time: -1 as well; past them the
  // junk sample is refused (-3).
  for (int n = 0; n < 7; ++n) {
    testing_support::HeapFailureAt first(n, testing_support::Refuse::kOnlyThatOne);
    EXPECT_EQ(quorv_VerifyTwoTemplate(4, junk, 4, junk, 10, &h, &overlap), n < 6 ? -1 : -3) << n;
  }
  for (int n = 0; n < 7; ++n) {
    testing_support::HeapFailureAt first(n, testing_support::Refuse::kOnlyThatOne);
    EXPECT_EQ(quorv_VerifyTwoTemplate_v2(4, junk, 4, junk, 10, &h, &overlap, &score),
              n < 6 ? -1 : -3)
        << n;
  }
  EXPECT_EQ(offset, 0);
  bool capture_refused = false;
  for (int n = 0; n < 20 && !capture_refused; ++n) {
    HostLog().clear();
    int ret;
    {
      FailHeapAfter fail(n);
      ret = quorv_GetFpImageAndTpl(1, out.data(), &offset, data.data());
    }
    capture_refused = Logged("quorv_GetFpImageAndTpl...capture buffer = NULL, ret = -1");
    EXPECT_EQ(ret, -1) << n;
  }
  EXPECT_TRUE(capture_refused);
  EXPECT_EQ(gQuorvActionMode, 0u);
}

class LiveCaptureAllocTest : public sensorlib_test::LiveTest {};

// A capture whose bad-pixel repair (mode 2) or rating gets no memory fails
// (-2, -5) and leaves the last-image info as it was.
TEST_F(LiveCaptureAllocTest, ARefusedRepairOrRatingFailsTheCapture) {
  struct Case {
    const char *what;
    uint8_t bad_pix_mode;
    int ret;
    const char *logged;
  };
  const Case cases[] = {
      {"repair", 2, -2, "ZqBadPixRepair() = -2...error, ret = -2"},
      {"rating", 0, -5, "quorv_GetImageData...ZqGetImageQuality error, ret = -5"},
  };
  const Frame press = sensorlib_test::FingerFrame(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    quorv_SetBadPixBitRef(c.bad_pix_mode);
    quorv_ClearImageInfo();
    fake_sensor::PushCapture(0, press);
    uint8_t q[5] = {1, 2, 3, 4, 5};
    HostLog().clear();
    int ret;
    {
      FailHeapAfter fail(0);
      ret = quorv_GetImageData(0, q, 0);
    }
    EXPECT_EQ(ret, c.ret);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    uint8_t area = 7, quality = 7, cond = 7;
    quorv_GetImageInfo(&area, &quality, &cond);
    EXPECT_EQ(area + quality + cond, 0);
  }
  quorv_SetBadPixBitRef(0);
}

class TemplateDataAllocTest : public sensorlib_test::LiveTest {};

// A capture whose rating is refused (the rater's first block, right after
// the capture buffer's) is no finger image (-5), not a press rated by
// whatever the record held; the same press rated passes the identify gates.
TEST_F(TemplateDataAllocTest, ARefusedRatingAfterTheCaptureIsNoFinger) {
  const Frame press = sensorlib_test::FingerFrame(3);
  std::vector<uint8_t> out(press.size()), data(64 * 1024);
  int32_t offset = 0;
  const auto call = [&](int refused) {
    fake_sensor::Reset();
    fake_sensor::PushCapture(0, press);
    HostLog().clear();
    testing_support::HeapFailureAt fail(refused, testing_support::Refuse::kOnlyThatOne);
    offset = 0;
    return quorv_GetFpImageAndTpl(1, out.data(), &offset, data.data());
  };
  ASSERT_EQ(call(-1), 0);
  int capture = -1;
  for (int n = 0; n < 20 && capture < 0; ++n) {
    call(n);
    if (Logged("quorv_GetFpImageAndTpl...capture buffer = NULL, ret = -1")) capture = n;
  }
  ASSERT_GE(capture, 0);
  EXPECT_EQ(call(capture + 1), -5);
  EXPECT_TRUE(Logged("quorv_GetFpImageAndTpl...ZqGetImageQuality error, NOT finger image, ret = -5"));
  fake_sensor::Reset();
}

// Arms a refusal of the next allocation at the n-th line that closes a
// candidate of the duplicate check's search; logs like the fixture.
int g_arm_at_candidate = -1;
int g_candidates = 0;
int ArmingLog(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = sensorlib_test::KeepHostLogLine(format, args);
  va_end(args);
  static const std::string kClose = "ZqVerifyByTemplate...MaxMatchSccores";
  if (sensorlib_test::HostLog().back().rfind(kClose, 0) == 0 && ++g_candidates == g_arm_at_candidate)
    testing_support::FailOnlyAllocation(0);
  return n;
}

// The duplicate check of an enrolment pools the weak areas a probe leaves
// with an enrolled finger (pooling on, far level 28: t = 20). A press far
// off two enrolled presses scores 12 and 7 against them, below 20: a new
// finger, enrolled. The pool's work block (the first allocation after the
// last candidate) refused alone: the check could not decide, so the
// enrolment fails (-1) and enrols nothing.
TEST_F(SensorLibAllocTest, ARefusedWeakAreaPoolFailsTheEnrolment) {
  Create();
  quorv_SetFpSensorColsRows(96, 96);
  quorv_SetEnrollMaxTpl(12);
  quorv_SetFpAlgMaxTpl(48);
  quorv_SetAlgFarLevel(14);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  ASSERT_EQ(quorv_ClearEnrollPara(), 0);
  quorv_SetEnrollmentTipsEn(0);
  const fingers::MasterFinger m = fingers::MakeMaster(fingers::PopulationFinger(43, 0));
  const auto press = [&](int i, double dx, double dy) {
    return fingers::FullContactPress(m, i, dx, dy, 0.0, 96, 96).frame.gray;
  };
  ASSERT_EQ(quorv_EnrollByImage(0, 0, press(0, 0, 0).data()), QUORV_OK);
  ASSERT_EQ(quorv_EnrollByImage(0, 1, press(1, -10, -8).data()), QUORV_OK);
  ASSERT_EQ(quorv_SetTplValid(0), 0);
  quorv_EnrollmentDuplicateCheckEn(1);
  quorv_SetMultiAreaMatchEn(1);
  quorv_SetAlgFarLevel(28);
  const std::vector<uint8_t> probe = press(12, 60, 40);
  InitFuncSetLog(ArmingLog);
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "pool refused" : "pool granted");
    const int32_t heap = gMallocCnts;
    g_candidates = 0;
    g_arm_at_candidate = refuse ? 2 : -1;
    testing_support::FailOnlyAllocation(-1);  // counts refusals from here
    HostLog().clear();
    const int ret = quorv_EnrollByImage(1, 0, probe.data());
    const int refused = testing_support::RefusedAllocations();
    testing_support::StopAllocFailures();
    EXPECT_EQ(g_candidates, 2);  // one per enrolled press
    EXPECT_EQ(refused, refuse ? 1 : 0);
    EXPECT_EQ(Logged("ZqVerifyByTemplate...tempPointPos == NULL"), refuse);
    EXPECT_EQ(ret, refuse ? QUORV_ERR_INPUT : QUORV_OK);
    EXPECT_EQ(ZqGetSubtemplatesNum(1), refuse ? 0 : 1);
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
    quorv_CancelEnroll(1);
    EXPECT_EQ(gMallocCnts, heap);
  }
  g_arm_at_candidate = -1;
}

class IdentifyAllocTest : public sensorlib_test::ScriptedLibTest {};

// An identification whose sample cannot be made is a resource failure (-1),
// also when the first match already gave a refusal reason and the refused
// sample is the re-identification's. The later allocations succeed, so a
// step that went on without its sample would show.
TEST_F(IdentifyAllocTest, ASampleThatCannotBeMadeIsAResourceFailure) {
  using testing_support::HeapFailureAt;
  using testing_support::Refuse;
  quorv_SetImproveFeatureEn(1);
  const std::vector<uint8_t> image(80 * 64, 120);
  uint8_t fid = 0, upd = 0;
  quorv_IdentifyByImage(image.data(), 2, &fid, &upd);  // the backup holds a copy from now on
  struct Case {
    // Which allocation of the identification: a sample takes three blocks,
    // and the copy of the first one into the backup a fourth.
    int refused;
    size_t matches;  // matches run before the refusal
  } cases[] = {{0, 0}, {4, 1}};
  for (const Case &c : cases) {
    sensorlib_test::Script() = sensorlib_test::CoreScript{};
    sensorlib_test::Script().judge = 1;
    sensorlib_test::Script().verify = {-3};  // a refusal reason (-6 if kept)
    const int32_t heap = gMallocCnts;
    int ret;
    {
      HeapFailureAt fail(c.refused, Refuse::kOnlyThatOne);
      ret = quorv_IdentifyByImage(image.data(), 2, &fid, &upd);
      EXPECT_TRUE(fail.Fired()) << c.refused;
    }
    EXPECT_EQ(ret, -1) << c.refused;
    EXPECT_EQ(savedVerifyRet, -1) << c.refused;
    EXPECT_EQ(sensorlib_test::Script().verify_modes.size(), c.matches) << c.refused;
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE) << c.refused;
    EXPECT_EQ(gMallocCnts, heap) << c.refused;
  }
}

}  // namespace

namespace {

class LiveIdentifyAllocTest : public sensorlib_test::ScriptedLibTest {
 protected:
  void SetUp() override {
    ScriptedLibTest::SetUp();
    fake_sensor::Reset();
    quorv_GetImgQualityByFwHandle([](uint8_t *q, uint8_t *a, uint8_t *c, uint8_t *k) {
      *q = 60;
      *a = 80;
      *c = 60;
      *k = 10;
      return 0;
    });
  }
  void TearDown() override {
    quorv_GetImgQualityByFwHandle(nullptr);
    quorv_DestroyImage();
    fake_sensor::Reset();
    ScriptedLibTest::TearDown();
  }

  struct Run {
    int ret;
    uint8_t fid;
    bool fired;  // block n was asked for
  };
  // One identification over `captures`, the verifies answering `verify` in
  // turn, with only heap block n refused; the log holds only its lines.
  // Checks that no block is left behind. A sweep that is still refusing at
  // block 10000 fails and is told to stop.
  static Run IdentifyRefusing(int n, std::vector<int> verify,
                              std::initializer_list<const sensorlib_test::Frame *> captures,
                              uint8_t judge = 0) {
    if (n >= 10000) {
      ADD_FAILURE() << "the identification never ran without a refusal";
      return Run{0, 0, false};
    }
    sensorlib_test::Script() = sensorlib_test::CoreScript{};
    sensorlib_test::Script().judge = judge;
    sensorlib_test::Script().verify = std::move(verify);
    fake_sensor::Reset();
    for (const sensorlib_test::Frame *f : captures) fake_sensor::PushCapture(0, *f);
    quorv_DestroyRescanImage();
    HostLog().clear();
    const int32_t heap = gMallocCnts;
    Run r{0, 0, false};
    uint8_t upd = 0;
    {
      testing_support::HeapFailureAt fail(n, testing_support::Refuse::kOnlyThatOne);
      r.ret = quorv_Identify(&r.fid, &upd);
      r.fired = fail.Fired();
    }
    quorv_DestroyRescanImage();
    EXPECT_EQ(gMallocCnts, heap) << n;
    return r;
  }
};

// One live press identification (one capture that no verify matches) with
// one heap block refused, for every block it takes. A refused sample, also
// the one a retry renews, ends the identification; the end is classified
// by the best values like any failure (-2 here) and is never a match. No
// block is left behind.
TEST_F(LiveIdentifyAllocTest, ARefusedSampleNeverMatches) {
  struct Case {
    const char *name;
    uint8_t improve, filter;
    bool retried;  // the verify is retried on a renewed sample
  };
  const Case cases[] = {
      {"sample", 0, 0, false},
      {"improved sample", 1, 0, true},
      {"enhanced sample", 0, 1, true},
  };
  // The refused sample is the first one (v = 1), made for the first verify
  // or renewed for the retry.
  const char *const kMade = "quorv_NoneSlideIdentify...template_first = NULL, ret = -1";
  const char *const kRenewed = "quorv_NoneSlideIdentify...template_first, ret = -1";
  quorv_SetImageRescanCnt(1);
  quorv_SetImageWetCondThr(60);
  const sensorlib_test::Frame press = sensorlib_test::FingerFrame(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quorv_SetImproveFeatureEn(c.improve);
    quorv_FilterEnhanceEn(c.filter);
    int refused_samples = 0;  // refusals that left the verify unasked
    int made = 0, renewed = 0;  // refusals logged
    for (int n = 0;; ++n) {
      const Run run = IdentifyRefusing(n, {-3, -3}, {&press}, 1);
      made += Logged(kMade) ? 1 : 0;
      renewed += Logged(kRenewed) ? 1 : 0;
      // The raw result the classification replaces is the resource failure.
      if (Logged(kMade) || Logged(kRenewed)) {
        EXPECT_TRUE(Logged("quorv_NoneSlideIdentify...maxQuality = 60, maxArea = 80, ret = -1")) << n;
      }
      EXPECT_EQ(run.ret, -2) << n;
      EXPECT_EQ(run.fid, QUORV_NO_FINGER) << n;
      const size_t verifies = sensorlib_test::Script().verify_modes.size();
      if (verifies < (c.retried ? 2u : 1u)) ++refused_samples;
      if (!run.fired) break;
    }
    EXPECT_GT(refused_samples, 0);
    EXPECT_GT(made, 0);
    EXPECT_EQ(renewed > 0, c.retried);
    EXPECT_EQ(made + renewed, refused_samples);
  }
  quorv_SetImproveFeatureEn(0);
  quorv_FilterEnhanceEn(0);
}

// One press identification (one capture that no verify matches) with the
// wet-finger handler registered and one heap block refused, for every block
// it takes. When the wet-area measure cannot get its memory the result is
// -1, a resource failure, and the handler is not called; every other
// refusal ends as ARefusedSampleNeverMatches has it, -2, reported to the
// handler. No block is left behind.
TEST_F(LiveIdentifyAllocTest, AWetMeasureWithoutMemoryIsAResourceFailure) {
  static int reports = 0;
  static int32_t reported = 0;
  quorv_GetWetFingerHandle([](int32_t r, int32_t, uint8_t, uint8_t, uint8_t, int32_t) {
    ++reports;
    reported = r;
    return 0;
  });
  quorv_SetImageRescanCnt(1);
  const sensorlib_test::Frame press = sensorlib_test::FingerFrame(1);
  int unreported = 0;
  for (int n = 0;; ++n) {
    reports = 0;
    const Run run = IdentifyRefusing(n, {-3}, {&press});
    EXPECT_EQ(run.fid, QUORV_NO_FINGER) << n;
    if (reports == 0) {
      ++unreported;
      EXPECT_EQ(run.ret, -1) << n;
    } else {
      EXPECT_EQ(run.ret, -2) << n;
      EXPECT_EQ(reported, -2) << n;
    }
    if (!run.fired) break;
  }
  EXPECT_GT(unreported, 0);
  quorv_GetWetFingerHandle(nullptr);
}

// A slide identification (two captures that no verify matches) with one
// heap block refused, for every block it takes. The only blocks are the two
// samples': the current one, made before any capture, and the first one,
// made at the first valid capture. Either refused ends at once with -1,
// before any verify, naming the sample; with every block given, both
// captures are verified and the end is -2. No block is left behind.
TEST_F(LiveIdentifyAllocTest, ARefusedSlideSampleIsAResourceFailure) {
  quorv_SetSlideEnrollEn(3);
  quorv_SetImageRescanCnt(2);
  const sensorlib_test::Frame a = sensorlib_test::FingerFrame(1), b = sensorlib_test::FingerFrame(2);
  const char *const kCur = "quorv_SildeIdentify...template_cur = NULL, ret = -1";
  const char *const kFirst = "quorv_SildeIdentify...template_first = NULL, ret = -1";
  std::string refused;  // per refused block: c (current) or f (first)
  for (int n = 0;; ++n) {
    const Run run = IdentifyRefusing(n, {-3, -3}, {&a, &b});
    EXPECT_EQ(run.fid, QUORV_NO_FINGER) << n;
    const size_t verifies = sensorlib_test::Script().verify_modes.size();
    if (!run.fired) {
      EXPECT_EQ(run.ret, -2);
      EXPECT_EQ(verifies, 2u);
      break;
    }
    EXPECT_EQ(run.ret, -1) << n;
    EXPECT_EQ(verifies, 0u) << n;
    refused += Logged(kCur) ? "c" : Logged(kFirst) ? "f" : "?";
  }
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused, std::string(refused.size() / 2, 'c') + std::string(refused.size() / 2, 'f'));
  quorv_SetSlideEnrollEn(0);
}

// The still-finger check over three saved images, alike first and last,
// with one of its two work buffers refused: -1, and nothing left behind.
TEST_F(LiveIdentifyAllocTest, AStillFingerCheckWithoutItsBuffersRefuses) {
  using testing_support::HeapFailureAt;
  using testing_support::Refuse;
  const sensorlib_test::Frame a = sensorlib_test::FingerFrame(1), b = sensorlib_test::FingerFrame(2);
  for (const uint8_t *image : {a.data(), b.data(), a.data()}) quorv_SaveEnrollImage(image);
  const int32_t heap = gMallocCnts;
  struct Case {
    int refused;  // -1: none
    int expected;
  };
  for (const Case c : {Case{0, -1}, Case{1, -1}, Case{-1, 1}}) {
    SCOPED_TRACE(c.refused);
    int ret;
    {
      HeapFailureAt fail(c.refused, Refuse::kOnlyThatOne);
      ret = quorv_CheckIdentifyImageMove();
      EXPECT_EQ(fail.Fired(), c.refused >= 0);
    }
    EXPECT_EQ(ret, c.expected);
    EXPECT_EQ(gMallocCnts, heap);
  }
  // Without a configuration there is no image size to check by: -1.
  quorv_config_destroy();
  EXPECT_EQ(quorv_CheckIdentifyImageMove(), -1);
  quorv_DestroyEnrollImage();
}

}  // namespace
