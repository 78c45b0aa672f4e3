// Template services on a scripted algorithm core: what deleting a finger
// clears, the update gate, the two-template comparison with its reverse
// try and overlap, the grid overlap, and samples as data.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_enroll_info.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/FpSensorLib/quorv_template_store.h"
#include "src/FpSensorLib/sensorlib_script.h"
#include "src/fake_chip.h"
#include "src/ZqAlg/ZqHmatrixOps.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqQualityWrappers.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqVerifyTwoTemplate.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/image/ZqAlloc.h"

namespace {

using sensorlib_test::HostLog;
using sensorlib_test::Script;
using sensorlib_test::ScriptedLibTest;

constexpr size_t kPixels = 80 * 64;

class TemplateStoreTest : public ScriptedLibTest {
 protected:
  // One serialised (empty) sample as the extraction leaves it.
  std::vector<uint8_t> SampleData() {
    std::vector<uint8_t> image(kPixels, 100), data(64 * 1024);
    int32_t offset = 0;
    EXPECT_EQ(quorv_GetImageTemplate(image.data(), &offset, data.data()), 0);
    data.resize(static_cast<size_t>(offset));
    return data;
  }
};

TEST_F(TemplateStoreTest, DeletingAFingerClearsEverythingKeptAboutIt) {
  const std::vector<uint8_t> image(kPixels, 9);
  for (int round = 0; round < 2; ++round) {
    const unsigned slot = round == 0 ? 2 : 10;
    quorv_SaveEnrollImage(image.data());
    quorv_SaveRescanImage(image.data());
    template_cur = ZqCreateTemp();
    successMachTimes[2] = 5;
    fingerMachScores[2][4] = 6;
    recentMachScores[2] = 7;
    successMachTimes[3] = 8;
    // A host-linked node of the image-template list (ZqAlloc blocks).
    auto *node = static_cast<ImageTplNode *>(ZqAlloc(sizeof(ImageTplNode)));
    ASSERT_NE(node, nullptr);
    node->tplBuf = static_cast<uint8_t *>(ZqAlloc(4));
    node->len = 4;
    node->currentCnt = 1;
    node->isValid = 1;
    tplNodeList = node;
    EXPECT_EQ(quorv_DelFinger(slot), round == 0 ? 0 : -1) << "slot " << slot;
    EXPECT_EQ(template_cur, nullptr) << "every step runs for a bad slot too";
    EXPECT_EQ(g_enrollImage, nullptr);
    EXPECT_EQ(g_imageRescan, nullptr);
    EXPECT_EQ(tplNodeList, nullptr);
    EXPECT_EQ(successMachTimes[3], 8) << "other slots keep theirs";
    if (round == 0) {
      EXPECT_EQ(successMachTimes[2], 0);
      EXPECT_EQ(fingerMachScores[2][4], 0);
      EXPECT_EQ(recentMachScores[2], 0);
    } else {
      EXPECT_EQ(successMachTimes[2], 5);
    }
  }
  EXPECT_EQ(quorv_DelFinger(0x102), 0) << "the low byte is the slot";
}

// The gate: small-area update, the template-data flag, or a re-rated cond
// strictly above the identify cond threshold (30).
TEST_F(TemplateStoreTest, UpdateGate) {
  struct Case {
    uint8_t small_area, flag;
    int quality_ret;
    uint8_t cond;
    bool allowed;
  } cases[] = {
      {1, 0, 0, 0, true},    {0, 1, 0, 0, true},     {0, 0, 0, 30, false},
      {0, 0, 0, 31, true},   {0, 0, -1, 200, false},  // a failed rating allows nothing
  };
  for (const Case &c : cases) {
    Script() = sensorlib_test::CoreScript{};
    quorv_SetSmallAreaImageUpdateEn(c.small_area);
    g_quorvTplDataFlag = c.flag;
    Script().quality_ret = c.quality_ret;
    Script().rating[2] = c.cond;
    Script().update_slot = 4;
    uint8_t slot = 0;
    const int r = quorv_UpdateTemplate(1, &slot);
    const char *what = c.allowed ? "allowed" : "refused";
    EXPECT_EQ(r, c.allowed ? 0 : -1) << what << " cond " << +c.cond;
    EXPECT_EQ(slot, c.allowed ? 4 : 255) << what;
    EXPECT_EQ(Script().update_calls, c.allowed ? 1 : 0) << what;
  }

  // Buffers without their work image: nothing to rate, nothing allowed.
  g_quorvTplDataFlag = 0;
  Script() = sensorlib_test::CoreScript{};
  Script().rating[2] = 200;
  uint8_t *const image = g_fp_image_buf->g_fpImageBuf;
  g_fp_image_buf->g_fpImageBuf = nullptr;
  uint8_t none = 0;
  EXPECT_EQ(quorv_UpdateTemplate(1, &none), -1);
  g_fp_image_buf->g_fpImageBuf = image;
  EXPECT_EQ(none, 255);
  EXPECT_EQ(Script().quality_calls + Script().update_calls, 0);

  // Created but not initialised: no work image to rate, nothing allowed.
  quorv_SensorResourceDestroy();
  Create();
  quorv_SetSmallAreaImageUpdateEn(0);
  Script() = sensorlib_test::CoreScript{};
  uint8_t slot = 0;
  EXPECT_EQ(quorv_UpdateTemplate(1, &slot), -1);
  EXPECT_EQ(slot, 255);
  EXPECT_EQ(Script().quality_calls + Script().update_calls, 0);
}

TEST_F(TemplateStoreTest, UpdateResultAndSlot) {
  uint8_t slot = 0;
  Script().update_ret = -2;  // the core's "no update needed"
  Script().update_slot = 0x105;
  EXPECT_EQ(quorv_UpdateTemplate(7, &slot), -1) << "any refusal is -1 to the driver";
  EXPECT_EQ(slot, 5) << "the low byte of what the core reported";
  EXPECT_EQ(Script().update_flag, 7);
  EXPECT_EQ(quorv_UpdateTemplate(1, nullptr), -1);
  EXPECT_EQ(Script().update_calls, 1);

  // Fake-finger mode 1 clears the updated-template id after a success, and
  // only then.
  struct Case {
    uint8_t fake_mode;
    int update_ret;
    uint8_t id_after;
  } cases[] = {{0, 0, 12}, {1, -1, 12}, {1, 0, 255}};
  for (const Case &c : cases) {
    quorv_SetTrueFalseFingerDetect(c.fake_mode);
    gUpdateTemplateId = 12;
    Script().update_ret = c.update_ret;
    EXPECT_EQ(quorv_UpdateTemplate(1, &slot), c.update_ret);
    EXPECT_EQ(gUpdateTemplateId, c.id_after) << "mode " << +c.fake_mode << " " << c.update_ret;
  }

  // Without the record: -1 and no finger, the core not asked.
  quorv_SensorResourceDestroy();
  slot = 7;
  const int calls = Script().update_calls;
  EXPECT_EQ(quorv_UpdateTemplate(1, &slot), -1);
  EXPECT_EQ(slot, QUORV_NO_FINGER);
  EXPECT_EQ(Script().update_calls, calls);
}

// The template buffer's refresh runs for any non-zero switch; the call
// always answers 0. A run resets the buffer's update list to 255.
TEST_F(TemplateStoreTest, BufferRefreshRunsForAnyNonZeroSwitch) {
  ZqSetTemplateBuffEn(1);
  ASSERT_NE(gQuorvTempalteBufInfor, nullptr);
  gQuorvTempalteBufInfor->bufVerifyState = 255;  // nothing to file
  struct Case {
    uint8_t enable;
    bool runs;
  } cases[] = {{0, false}, {1, true}, {2, true}};
  for (const Case &c : cases) {
    gQuorvMachInfo.buffUpdateIndex[0] = 7;
    EXPECT_EQ(quorv_UpdateTemplateBuffer(c.enable), 0) << +c.enable;
    EXPECT_EQ(gQuorvMachInfo.buffUpdateIndex[0], c.runs ? 255 : 7) << +c.enable;
  }
  ZqSetTemplateBuffEn(0);
}

// A template-data operation sets the flag; the gate then skips its cond
// test until the resources are created again.
TEST_F(TemplateStoreTest, TemplateDataOperationOpensTheGateUntilRecreated) {
  quorv_SetSmallAreaImageUpdateEn(0);
  Script().rating[2] = 10;
  uint8_t slot = 0;
  EXPECT_EQ(quorv_UpdateTemplate(1, &slot), -1);
  ST_FullHMatrix h{};
  uint32_t overlap = 0;
  const uint8_t junk[4] = {1, 2, 3, 4};
  EXPECT_EQ(quorv_VerifyTwoTemplate(4, junk, 4, junk, 10, &h, &overlap), -3);
  EXPECT_TRUE(Logged("quorv_VerifyTwoTemplate...fail to get sample template! "
                     "ZqDataToQuorvTemplate() != 0, ret = -3"));
  EXPECT_EQ(quorv_UpdateTemplate(1, &slot), 0);
  ASSERT_EQ(quorv_SensorResourceCreate(), 0);
  quorv_SetSmallAreaImageUpdateEn(0);
  EXPECT_EQ(quorv_UpdateTemplate(1, &slot), -1);
}

TEST_F(TemplateStoreTest, TwoTemplateComparison) {
  const std::vector<uint8_t> data = SampleData();
  const uint16_t len = static_cast<uint16_t>(data.size());
  ST_FullHMatrix rev{};
  rev.a00 = rev.a11 = rev.a22 = 1.0f;
  rev.a02 = 40.0f;  // the template lies 40 columns right of the sample
  struct Case {
    std::vector<int> scores;
    int32_t threshold;
    int expected;
    size_t calls;
    uint32_t overlap;
  } cases[] = {
      {{12}, 10, 0, 1, 100},     // forward reaches the threshold: no reverse try
      // Reverse higher: its inverse, -40 columns; column 39 maps to -0.5,
      // which truncates to 0 and counts: 41 of 80 columns.
      {{5, 8}, 10, -2, 2, 51},
      {{5, 3}, 10, -2, 2, 100},  // reverse lower: the forward transform stays
      {{5, 11}, 10, 0, 2, 51},
      {{10}, 10, 0, 1, 100},     // exactly the threshold is a match
      {{5, 10}, 10, 0, 2, 51},   // so is a reverse score of exactly the threshold
      {{9, 9}, 10, -2, 2, 100},  // an equal reverse score keeps the forward transform
      {{1, 11}, 10, 0, 2, 51},   // the lowest score is one: the reverse is tried
      {{0}, 10, -2, 1, 0},       // no score: no reverse, no overlap
      {{5}, INT32_MIN, 0, 1, 100},
  };
  for (const Case &c : cases) {
    Script() = sensorlib_test::CoreScript{};
    Script().two = c.scores;
    Script().reverse_h = rev;
    ST_FullHMatrix h{};
    h.a00 = h.a11 = h.a22 = 1.0f;  // what the forward scoring leaves
    uint32_t overlap = 77;
    EXPECT_EQ(quorv_VerifyTwoTemplate(len, data.data(), len, data.data(), c.threshold, &h, &overlap),
              c.expected)
        << c.scores[0];
    EXPECT_EQ(Script().rebak.size(), c.calls);
    if (c.calls == 2) {
      EXPECT_EQ(Script().rebak, (std::vector<uint8_t>{0, 1}));
    }
    // Both directions score with the recall and option 1, as an
    // identification.
    EXPECT_EQ(Script().two_recall, std::vector<uint8_t>(c.calls, 1));
    EXPECT_EQ(Script().two_option, std::vector<uint8_t>(c.calls, 1));
    EXPECT_EQ(Script().two_modes, std::vector<uint32_t>(c.calls, QUORV_ACTION_IDENTIFY));
    EXPECT_EQ(overlap, c.overlap) << c.scores[0];
    EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
  }
  // A failure names the score kept, -2 and the overlap.
  Script() = sensorlib_test::CoreScript{};
  Script().two = {5, 3};
  ST_FullHMatrix h{};
  h.a00 = h.a11 = h.a22 = 1.0f;
  uint32_t overlap = 0;
  HostLog().clear();
  EXPECT_EQ(quorv_VerifyTwoTemplate(len, data.data(), len, data.data(), 10, &h, &overlap), -2);
  EXPECT_TRUE(Logged("quorv_VerifyTwoTemplate...identify fail! ZqVerifyTwoTemplate() = 5, error, "
                     "ret = -2, overlapArea = 100"))
      << ::testing::PrintToString(HostLog());
  // A success names the overlap, and _v2 the score before it.
  Script() = sensorlib_test::CoreScript{};
  Script().two = {12, 12};
  HostLog().clear();
  EXPECT_EQ(quorv_VerifyTwoTemplate(len, data.data(), len, data.data(), 10, &h, &overlap), 0);
  uint32_t score = 0;
  EXPECT_EQ(quorv_VerifyTwoTemplate_v2(len, data.data(), len, data.data(), 10, &h, &overlap, &score),
            0);
  EXPECT_TRUE(Logged("quorv_VerifyTwoTemplate...identify success!, ret = 0, overlapArea = 100"))
      << ::testing::PrintToString(HostLog());
  EXPECT_TRUE(Logged(
      "quorv_VerifyTwoTemplate_v2...identify success!, ret = 0, score = 12, overlapArea = 100"))
      << ::testing::PrintToString(HostLog());
  // Without a configuration record there is no grid to overlap: 0.
  Script() = sensorlib_test::CoreScript{};
  Script().two = {12, 12};
  QuorvConfigInfo *const config = g_pQuorvConfigInfo;
  g_pQuorvConfigInfo = nullptr;
  overlap = 7;
  EXPECT_EQ(quorv_VerifyTwoTemplate(len, data.data(), len, data.data(), 10, &h, &overlap), 0);
  g_pQuorvConfigInfo = config;
  EXPECT_EQ(overlap, 0u);
}

// _v2 compares unsigned and reports the score; a failing scorer is no
// match.
TEST_F(TemplateStoreTest, TwoTemplateComparisonUnsigned) {
  const std::vector<uint8_t> data = SampleData();
  const uint16_t len = static_cast<uint16_t>(data.size());
  ST_FullHMatrix h{};
  uint32_t overlap = 0, score = 99;
  Script().two = {5};
  EXPECT_EQ(quorv_VerifyTwoTemplate_v2(len, data.data(), len, data.data(), 0x80000000u, &h,
                                       &overlap, &score),
            -2);
  EXPECT_EQ(Script().rebak.size(), 2u) << "5 < 2^31 unsigned: the reverse is tried";
  EXPECT_EQ(score, 5u);
  Script() = sensorlib_test::CoreScript{};
  Script().two = {-1};
  EXPECT_EQ(quorv_VerifyTwoTemplate_v2(len, data.data(), len, data.data(), 10, &h, &overlap,
                                       &score),
            -2);
  EXPECT_EQ(quorv_VerifyTwoTemplate_v2(len, data.data(), len, data.data(), 10, &h, &overlap,
                                       nullptr),
            -1);
  EXPECT_EQ(quorv_VerifyTwoTemplate(len, data.data(), 3, data.data(), 10, &h, &overlap), -4);
  EXPECT_EQ(quorv_VerifyTwoTemplate(len, nullptr, len, data.data(), 10, &h, &overlap), -1);
  // Each other argument missing on its own: -1 before anything is read or
  // scored.
  Script() = sensorlib_test::CoreScript{};
  EXPECT_EQ(quorv_VerifyTwoTemplate(len, data.data(), len, nullptr, 10, &h, &overlap), -1);
  EXPECT_EQ(quorv_VerifyTwoTemplate(len, data.data(), len, data.data(), 10, nullptr, &overlap), -1);
  EXPECT_EQ(quorv_VerifyTwoTemplate(len, data.data(), len, data.data(), 10, &h, nullptr), -1);
  EXPECT_EQ(quorv_VerifyTwoTemplate_v2(len, data.data(), len, data.data(), 10, nullptr, &overlap,
                                       &score),
            -1);
  EXPECT_TRUE(Script().rebak.empty());

  // The unsigned edge: a score equal to the threshold matches, one below
  // does not; a score of 0 matches a threshold of 0.
  struct Case {
    int forward;
    uint32_t threshold;
    int expected;
    size_t calls;
  } cases[] = {
      {10, 10, 0, 1}, {9, 10, -2, 2}, {0, 0, 0, 1}, {0, 1, -2, 1},
  };
  for (const Case &c : cases) {
    Script() = sensorlib_test::CoreScript{};
    Script().two = {c.forward, 0};
    score = 99;
    EXPECT_EQ(quorv_VerifyTwoTemplate_v2(len, data.data(), len, data.data(), c.threshold, &h,
                                         &overlap, &score),
              c.expected)
        << c.forward << " against " << c.threshold;
    EXPECT_EQ(Script().rebak.size(), c.calls) << c.forward << " against " << c.threshold;
    EXPECT_EQ(score, static_cast<uint32_t>(c.forward));
  }
}

TEST(AreaOverlapTest, ShareOfTheGridMappedInside) {
  auto shift = [](float dx, float dy) {
    ST_FullHMatrix h{};
    h.a00 = h.a11 = h.a22 = 1.0f;
    h.a02 = dx;
    h.a12 = dy;
    return h;
  };
  const ST_FullHMatrix id = shift(0, 0), right40 = shift(40, 0), left = shift(-0.6f, 0),
                       far = shift(1e30f, -1e30f), down16 = shift(0, 16);
  const ST_FullHMatrix left15 = shift(-1.5f, 0), left14 = shift(-1.4f, 0),
                       right05 = shift(0.5f, 0), right04 = shift(0.4f, 0),
                       up15 = shift(0, -1.5f), up14 = shift(0, -1.4f), down05 = shift(0, 0.5f),
                       down04 = shift(0, 0.4f);
  ST_FullHMatrix wide2 = id, tall2 = id, transpose{};
  wide2.a00 = 2.0f;
  tall2.a11 = 2.0f;
  transpose.a01 = transpose.a10 = transpose.a22 = 1.0f;
  struct Case {
    uint16_t rows, cols;
    const ST_FullHMatrix *h;
    uint32_t expected;
  } cases[] = {
      {64, 80, &id, 100},      {64, 80, &right40, 50}, {0, 80, &id, 0},
      {64, 0, &id, 0},         {64, 80, nullptr, 0},
      {1, 80, &id, 100},       {64, 1, &id, 100},  // a single row or column is a grid
      {64, 80, &left, 100},  // -0.1 truncates toward zero: column 0 stays inside
      {64, 80, &far, 0},       {64, 80, &down16, 75},
      // The edges: a mapped position of exactly -1 or of exactly the side is
      // outside (79 of 80 columns, 63 of 64 rows: 98%); 0.1 further in, inside.
      {64, 80, &left15, 98},   {64, 80, &left14, 100}, {64, 80, &right05, 98},
      {64, 80, &right04, 100}, {64, 80, &up15, 98},    {64, 80, &up14, 100},
      {64, 80, &down05, 98},   {64, 80, &down04, 100},
      // Columns doubled: x + x + 0.5 < 80 holds for columns 0-39 (50 %);
      // rows doubled, rows 0-31 (50 %). Rows and columns traded: row y
      // lands in column y (inside), column x in row x, inside for x below
      // the row count: 64 of 80 columns (80 %), 56 of 96 (58 %).
      {64, 80, &wide2, 50},    {64, 80, &tall2, 50},   {64, 80, &transpose, 80},
      {56, 96, &transpose, 58},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(quorv_GetAreaOverlap(c.rows, c.cols, c.h), c.expected)
        << c.rows << "x" << c.cols << " dx " << (c.h ? c.h->a02 : 0);
  }
}

TEST_F(TemplateStoreTest, SamplesAsData) {
  std::vector<uint8_t> image(kPixels, 100), data(64 * 1024);
  int32_t offset = 0;
  ASSERT_EQ(quorv_GetImageTemplate(image.data(), &offset, data.data()), 0);
  const int32_t one = offset;
  ASSERT_GT(one, 0);
  ASSERT_EQ(quorv_GetImageTemplate(image.data(), &offset, data.data()), 0);
  EXPECT_EQ(offset, 2 * one) << "the second sample follows the first";
  EXPECT_EQ(memcmp(data.data(), data.data() + one, static_cast<size_t>(one)), 0);
  Script().template_ret = -3;
  EXPECT_EQ(quorv_GetImageTemplate(image.data(), &offset, data.data()), -3);
  EXPECT_EQ(offset, 2 * one);
  EXPECT_EQ(quorv_GetImageTemplate(nullptr, &offset, data.data()), -1);
  EXPECT_EQ(quorv_GetImageTemplate(image.data(), nullptr, data.data()), -1);
  EXPECT_EQ(quorv_GetImageTemplate(image.data(), &offset, nullptr), -1);

  int32_t length = 5;
  EXPECT_EQ(quorv_GetLastImageTemplate(nullptr, data.data()), -1);
  EXPECT_EQ(quorv_GetLastImageTemplate(&length, nullptr), -1);
  EXPECT_EQ(length, 5);
  ASSERT_EQ(quorv_GetLastImageTemplate(&length, data.data()), 0);
  EXPECT_GT(length, 0) << "the backup sample made by the initialisation";
  quorv_SensorResourceDestroy();
  length = 5;
  EXPECT_EQ(quorv_GetLastImageTemplate(&length, data.data()), -2);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(quorv_EnrollFrrFarByTpl(1, 0, data.data(), static_cast<uint16_t>(one)), -1)
      << "no record";
}

TEST_F(TemplateStoreTest, IdentifyAndEnrolFromData) {
  const std::vector<uint8_t> data = SampleData();
  const uint16_t len = static_cast<uint16_t>(data.size());
  uint8_t fid = 0, upd = 0;
  Script().verify = {0};
  Script().fid = 6;
  const std::vector<uint8_t> frame(kPixels, 90);
  quorv_SaveRescanImage(frame.data());
  ASSERT_NE(g_imageRescan, nullptr);
  detectRate = 0.5f;
  EXPECT_EQ(quorv_IdentifyFrrFarByTpl(&fid, &upd, len, data.data()), 0);
  EXPECT_EQ(detectRate, 0.0f);
  EXPECT_EQ(g_imageRescan, nullptr) << "the rescan list is emptied";
  EXPECT_EQ(fid, 6);
  EXPECT_EQ(Script().verify_modes, (std::vector<uint32_t>{2}));
  EXPECT_EQ(Script().verify_options, (std::vector<uint8_t>{1}));
  EXPECT_EQ(g_quorvTplDataFlag, 1);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
  Script().verify = {-5};
  EXPECT_EQ(quorv_IdentifyFrrFarByTpl(&fid, &upd, len, data.data()), -2);
  fid = 6;
  upd = 1;
  g_quorvTplDataFlag = 0;
  // No data: refused before any answer is written.
  EXPECT_EQ(quorv_IdentifyFrrFarByTpl(&fid, &upd, len, nullptr), -1);
  EXPECT_EQ(quorv_IdentifyFrrFarByTpl(nullptr, &upd, len, data.data()), -1);
  EXPECT_EQ(quorv_IdentifyFrrFarByTpl(&fid, nullptr, len, data.data()), -1);
  EXPECT_EQ(fid, 6);
  EXPECT_EQ(upd, 1);
  EXPECT_EQ(g_quorvTplDataFlag, 0);
  EXPECT_EQ(quorv_IdentifyFrrFarByTpl(&fid, &upd, 2, data.data()), -1);
  EXPECT_EQ(fid, 255) << "no finger";
  EXPECT_EQ(upd, 0);

  // The duplicate check refuses a finger the store already holds.
  quorv_SetEnrollmentTipsEn(0);
  quorv_EnrollmentDuplicateCheckEn(1);
  Script() = sensorlib_test::CoreScript{};
  Script().verify = {0};
  HostLog().clear();
  EXPECT_EQ(quorv_EnrollFrrFarByTpl(1, 0, data.data(), len), -7);
  EXPECT_TRUE(Logged("quorv_EnrollFrrFarByTpl...The finger(1) already existence, enroll failed!, "
                     "ret = -7"))
      << ::testing::PrintToString(HostLog());
  EXPECT_EQ(quorv_EnrollFrrFarByTpl(1, 0, data.data(), 2), -1);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);
  // A finger the check does not find (-1) is named new; another answer of
  // the check is not.
  for (const auto &[answer, finger, named] : {std::tuple{-1, 2, true}, std::tuple{-3, 3, false}}) {
    SCOPED_TRACE(answer);
    Script() = sensorlib_test::CoreScript{};
    Script().verify = {answer};
    HostLog().clear();
    quorv_EnrollFrrFarByTpl(static_cast<int16_t>(finger), 0, data.data(), len);
    EXPECT_EQ(Logged("quorv_EnrollFrrFarByTpl...The finger is new, not existence!"), named)
        << ::testing::PrintToString(HostLog());
  }

  // Without the duplicate check the sample is enrolled at its index; the
  // tips find nothing enrolled before index 0 to compare with.
  quorv_EnrollmentDuplicateCheckEn(0);
  quorv_SetEnrollmentTipsEn(1);
  g_quorvTplDataFlag = 0;
  detectRate = 0.5f;
  EXPECT_EQ(quorv_EnrollFrrFarByTpl(1, 0, data.data(), len), 0);
  EXPECT_EQ(g_quorvTplDataFlag, 1);
  EXPECT_EQ(detectRate, 0.0f);
  EXPECT_EQ(quorv_EnrollFrrFarByTpl(1, 5, data.data(), len), -2) << "index 5 after one";
  quorv_SetEnrollmentTipsEn(0);
}

// The template-buffer blob out and in again; a missing pointer is refused
// before anything is written.
TEST_F(TemplateStoreTest, TemplateBufferBlobRefusesMissingPointers) {
  const int size = quorv_GetTempalteBufSize();
  ASSERT_GT(size, 4);
  std::vector<uint8_t> blob(static_cast<size_t>(size) + 1, 0xee);
  int32_t length = 77;
  EXPECT_EQ(quorv_GetTempalteBufData(nullptr, &length), -1);
  EXPECT_EQ(length, 77);
  EXPECT_EQ(quorv_GetTempalteBufData(blob.data(), nullptr), -1);
  EXPECT_EQ(blob[0], 0xee);
  ASSERT_EQ(quorv_GetTempalteBufData(blob.data(), &length), 0);
  EXPECT_EQ(length, size);
  EXPECT_EQ(blob[static_cast<size_t>(size)], 0xee);

  int32_t consumed = 77;
  EXPECT_EQ(quorv_InitTempalteBufData(static_cast<uint32_t>(size), nullptr, &consumed), -1);
  EXPECT_EQ(consumed, 77);
  EXPECT_EQ(quorv_InitTempalteBufData(static_cast<uint32_t>(size), blob.data(), nullptr), -1);
  EXPECT_EQ(quorv_InitTempalteBufData(static_cast<uint32_t>(size), blob.data(), &consumed), 0);
  EXPECT_EQ(consumed, size);
}

// A serialised sample as the update candidate: its length must fit the
// 16-bit length of the loader, 0 bytes are no sample, and bytes after the
// sample are not read.
TEST_F(TemplateStoreTest, UpdateCandidateFromDataWithinSixteenBitLengths) {
  std::vector<uint8_t> data = SampleData();
  const int32_t one = static_cast<int32_t>(data.size());
  data.resize(70000, 0);
  struct Case {
    int32_t length;
    int expected;
  } cases[] = {{-1, -1}, {0, -2}, {one, 0}, {65535, 0}, {65536, -1}, {65536 + one, -1}};
  for (const Case &c : cases) {
    gQuorvTempupdateInfor->updateFlag = 0;
    EXPECT_EQ(quorv_LoadCurrentUpdateTemplate(4, 7, c.length, data.data()), c.expected)
        << c.length;
    EXPECT_EQ(gQuorvTempupdateInfor->updateFlag, c.expected == 0 ? 1 : 0) << c.length;
    if (c.expected == 0) {
      EXPECT_EQ(gQuorvTempupdateInfor->updateFingerId, 4);
      EXPECT_EQ(gQuorvTempupdateInfor->updateTag, 7);
    }
  }
}

TEST_F(TemplateStoreTest, SlideEnrolImageIsOneSensorImageOfTheList) {
  std::vector<uint8_t> first(kPixels, 1), second(kPixels, 2);
  second[kPixels - 1] = 3;
  quorv_SaveImage(first.data());
  quorv_SaveImage(second.data());
  std::vector<uint8_t> dst(kPixels + 1, 0xee);
  quorv_GetSlideEnrollImage(dst.data(), 2);
  std::vector<uint8_t> want = second;
  want.push_back(0xee);
  EXPECT_EQ(dst, want) << "80 x 64 bytes of image 2";
  quorv_DestroyImage();
  quorv_SensorResourceDestroy();
  quorv_GetSlideEnrollImage(dst.data(), 1);  // no record: nothing to size a copy by
  EXPECT_EQ(dst, want);
}

// The module's rating for the captures below: quality, area, cond.
uint8_t g_module_rating[3] = {60, 95, 60};
// A non-finger predictor sure of its verdict.
int32_t NotAFinger(const uint8_t *, int32_t, int32_t, int32_t *cls, float *score) {
  *cls = 1;
  *score = 0.9f;
  return 0;
}

int ModuleRating(uint8_t *q, uint8_t *a, uint8_t *c, uint8_t *contrast) {
  *q = g_module_rating[0];
  *a = g_module_rating[1];
  *c = g_module_rating[2];
  *contrast = 0;
  return 0;
}

// Capture, gates and serialisation. The chip type 0 reader answers at once
// and leaves the capture buffer as it was made (zeroed).
TEST_F(TemplateStoreTest, ImageAndTemplateFromACapture) {
  testing_support::FakeChip chip(0);
  quorv_SetMcuInterrupMode(1);
  quorv_GetImgQualityByFwHandle(ModuleRating);
  // 168 x 160 = 26,880 pixels: more than a 25,600-byte capture buffer.
  quorv_SetFpSensorColsRows(168, 160);
  ASSERT_EQ(quorv_InitFpAlg(), 0);
  const size_t n = 168 * 160;
  std::vector<uint8_t> out(n + 1, 0xAA), data(64 * 1024);
  int32_t offset = 3;
  g_quorvTplDataFlag = 0;
  quorv_SaveRescanImage(out.data());
  ASSERT_NE(g_imageRescan, nullptr);
  // Both image buffers hold an earlier image: the capture replaces it.
  memset(g_fp_image_buf->g_fpImageBufAlg, 0xAB, n);
  memset(g_fp_image_buf->g_fpImageBuf, 0xCD, n);
  ASSERT_EQ(quorv_GetFpImageAndTpl(1, out.data(), &offset, data.data()), 0);
  EXPECT_EQ(g_imageRescan, nullptr) << "the rescan list is emptied";
  EXPECT_EQ(std::vector<uint8_t>(g_fp_image_buf->g_fpImageBufAlg, g_fp_image_buf->g_fpImageBufAlg + n),
            std::vector<uint8_t>(n, 0))
      << "the capture is the algorithm's image too";
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), std::vector<uint8_t>(n, 0));
  EXPECT_EQ(out[n], 0xAA) << "cols x rows bytes, no more";
  EXPECT_GT(offset, 3) << "written after the caller's offset";
  EXPECT_EQ(g_quorvTplDataFlag, 1);
  EXPECT_EQ(gQuorvActionMode, QUORV_ACTION_IDLE);

  // Gates by mode: enrol (30 / 90), identify (30 / 30), none.
  struct Case {
    uint8_t mode, quality, area;
    int expected;
  } cases[] = {
      {0, 29, 95, -3}, {0, 60, 89, -4}, {0, 60, 90, 0}, {1, 60, 29, -4}, {1, 30, 30, 0},
      {1, 29, 95, -3},
      {2, 1, 1, 0},    {2, 0, 50, -5},  {1, 60, 0, -5},
  };
  for (const Case &c : cases) {
    g_module_rating[0] = c.quality;
    g_module_rating[1] = c.area;
    offset = 0;
    HostLog().clear();
    EXPECT_EQ(quorv_GetFpImageAndTpl(c.mode, out.data(), &offset, data.data()), c.expected)
        << "mode " << +c.mode << " q " << +c.quality << " a " << +c.area;
    // The rating judged is the last image's.
    EXPECT_EQ(g_quorvLastImageInfo.quality, c.quality);
    EXPECT_EQ(g_quorvLastImageInfo.area, c.area);
    EXPECT_EQ(g_quorvLastImageInfo.cond, 60);
    if (c.expected == -3) {
      EXPECT_TRUE(Logged("quorv_GetFpImageAndTpl...poor image quality(= " +
                         std::to_string(c.quality) + "),threshold = 30, error, ret = -3"));
    }
  }
  g_module_rating[0] = 60;
  g_module_rating[1] = 95;
  // Without the module's rating the capture itself is rated: the zeroed
  // frame has no area, no finger.
  quorv_GetImgQualityByFwHandle(nullptr);
  offset = 0;
  EXPECT_EQ(quorv_GetFpImageAndTpl(1, out.data(), &offset, data.data()), -5);
  EXPECT_EQ(g_quorvLastImageInfo.area, 0);
  quorv_GetImgQualityByFwHandle(ModuleRating);

  // Each mode asks its own non-finger check only: the predictor calls
  // every image a non-finger.
  ZqPredictorsSetForTest(NotAFinger, NotAFinger);
  quorv_SetNonFingerDetectVer(1);
  struct Check {
    uint8_t mode, enroll_check, identify_check;
    int expected;
  } checks[] = {
      {0, 1, 0, -5}, {1, 1, 0, 0}, {1, 0, 1, -5}, {0, 0, 1, 0}, {2, 1, 1, 0},
  };
  for (const Check &c : checks) {
    quorv_EnrollNonFingerDetect(c.enroll_check);
    quorv_IdentifyNonFingerDetect(c.identify_check);
    offset = 0;
    EXPECT_EQ(quorv_GetFpImageAndTpl(c.mode, out.data(), &offset, data.data()), c.expected)
        << "mode " << +c.mode << " checks " << +c.enroll_check << +c.identify_check;
  }
  ZqPredictorsSetForTest(nullptr, nullptr);
  quorv_EnrollNonFingerDetect(0);
  quorv_IdentifyNonFingerDetect(0);

  Script().template_ret = -3;
  EXPECT_EQ(quorv_GetFpImageAndTpl(1, out.data(), &offset, data.data()), -3)
      << "the extraction's code unchanged";
  EXPECT_EQ(quorv_GetFpImageAndTpl(1, nullptr, &offset, data.data()), -1);
  EXPECT_EQ(quorv_GetFpImageAndTpl(1, out.data(), nullptr, data.data()), -1);
  EXPECT_EQ(quorv_GetFpImageAndTpl(1, out.data(), &offset, nullptr), -1);

  // Without the image buffers (resources not made) the capture is refused.
  QuorvImgeBuf *buffers = g_fp_image_buf;
  g_fp_image_buf = nullptr;
  EXPECT_EQ(quorv_GetFpImageAndTpl(1, out.data(), &offset, data.data()), -1);
  g_fp_image_buf = buffers;

  // A sensor one column wider than the image buffers were made for is
  // refused before anything is captured into them.
  quorv_SetFpSensorColsRows(169, 160);
  HostLog().clear();
  Script().template_ret = 0;
  EXPECT_EQ(quorv_GetFpImageAndTpl(1, out.data(), &offset, data.data()), -1);
  EXPECT_TRUE(Logged("quorv_GetFpImageAndTpl...resources not initialised, ret = -1"));
  quorv_GetImgQualityByFwHandle(nullptr);
}

}  // namespace
