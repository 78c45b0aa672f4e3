// Allocation failures of the sub-template records, the store and the
// update record: each failure is reported and leaves nothing behind.
#include <gtest/gtest.h>

#include <vector>

#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqTemplateUpdate.h"
#include "src/ZqAlg/ZqTplData.h"
#include "src/heap_failure_at.h"
#include "src/image/ZqMemoryManager.h"
#include "tpl_blob_fixture.h"

namespace {

using testing_support::HeapFailureAt;
using testing_support::Refuse;

class TemplateAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZqAlgSettingsResetForTest();
    baseline_ = ZqGetMallocCnts();
  }
  void TearDown() override { EXPECT_EQ(ZqGetMallocCnts(), baseline_); }
  int32_t baseline_ = 0;
};

TEST_F(TemplateAllocTest, InitSubTemplateKeepsNoBufferOnFailure) {
  // The binarised image, then the mask: refused from there on, and each
  // refused alone with the other one made.
  for (Refuse mode : {Refuse::kFromThereOn, Refuse::kOnlyThatOne})
  for (int nth : {0, 1}) {
    ST_SubTemplate t{};
    {
      HeapFailureAt fail(nth, mode);
      EXPECT_EQ(ZqInitSubTemplate(&t), -2) << "allocation " << nth;
    }
    EXPECT_EQ(t.templateBinDiscr, nullptr);
    EXPECT_EQ(t.templatePixValid, nullptr);
    EXPECT_EQ(ZqGetMallocCnts(), baseline_);
  }
}

TEST_F(TemplateAllocTest, CreateTempLeavesNothingOnFailure) {
  for (int nth : {0, 1, 2}) {
    HeapFailureAt fail(nth);
    EXPECT_EQ(ZqCreateTemp(), nullptr) << "allocation " << nth;
    EXPECT_EQ(ZqGetMallocCnts(), baseline_);
  }
}

// The update sample's scratch record cannot be made (any one of its three
// blocks refused): -1, before the record bytes are looked at; with the
// scratch record made, the one-byte record is refused as a bad sample (-2).
TEST_F(TemplateAllocTest, UpdateSampleLoadReportsARefusedScratchRecord) {
  const uint8_t oneByte[1] = {0};
  for (int nth : {0, 1, 2}) {
    HeapFailureAt fail(nth, Refuse::kOnlyThatOne);
    EXPECT_EQ(ZqLoadCurrentUpdateTemplate(0, 0, 1, oneByte), -1) << "allocation " << nth;
    EXPECT_EQ(ZqGetMallocCnts(), baseline_);
  }
  EXPECT_EQ(ZqLoadCurrentUpdateTemplate(0, 0, 1, oneByte), -2);
}

// A record whose feature block cannot be allocated is refused (-6) and
// leaves its target empty: no features, no counts, no header fields.
TEST_F(TemplateAllocTest, RecordReadWithoutMemoryEmptiesTheTarget) {
  ST_SubTemplate *src = ZqCreateTemp();
  tpl_fixture::FillSample(src, 2, 2, 3);
  std::vector<uint8_t> rec(ZqGetTplSize(src));
  uint32_t off = 0;
  ZqGetSubTplData(rec.data(), &off, src);
  ST_SubTemplate *dst = ZqCreateTemp();
  dst->templateQuality = 55;
  dst->rootIndex = 7;
  {
    HeapFailureAt fail(0, Refuse::kOnlyThatOne);
    EXPECT_EQ(ZqDataToQuorvTemplate(rec.data(), static_cast<uint16_t>(rec.size()), dst), -6);
  }
  EXPECT_EQ(dst->pTemplateFeature, nullptr);
  EXPECT_EQ(dst->featBufSize, 0u);
  EXPECT_EQ(dst->nFeatureNum[0] + dst->nFeatureNum[1], 0);
  EXPECT_EQ(dst->templateQuality, 0);
  EXPECT_EQ(dst->rootIndex, 0);
  EXPECT_EQ(ZqDataToQuorvTemplate(rec.data(), static_cast<uint16_t>(rec.size()), dst), 0);
  ZqReleaseTemp(src);
  ZqReleaseTemp(dst);
}

// A restore that cannot allocate a feature block (the one in template slot
// 3, then extra slots 0 and 1 in turn) answers -6 and leaves both buffers
// empty: no features kept or leaked, no extra slot naming a finger, the
// write index at 0.
TEST_F(TemplateAllocTest, BufferRestoreWithoutMemoryEmptiesBothBuffers) {
  ASSERT_EQ(ZqInitErollTemplate(), 0);
  gEnrolledTemplate[4]->validFlg = 1;  // fingers whose extra samples a restore keeps
  gEnrolledTemplate[6]->validFlg = 1;
  ASSERT_EQ(ZqInitTempalteBuf(), 0);
  ST_SubTemplate *sample = ZqCreateTemp();
  tpl_fixture::FillSample(sample, 2, 3, 1);
  ASSERT_EQ(ZqSubTemplateCopy(&gQuorvTempalteBufInfor->bufTemplate[3], sample), 0);
  gQuorvTempalteBufInfor->bufFingerId[3] = 2;
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample, 4), 0);
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample, 6), 0);
  std::vector<uint8_t> blob(ZqGetTempalteBufSize());
  uint32_t size = 0;
  ASSERT_EQ(ZqGetTempalteBufData(blob.data(), &size), 0);
  const int32_t held = ZqGetMallocCnts();  // with the three feature blocks
  for (int nth : {0, 1, 2}) {
    SCOPED_TRACE(nth);
    {
      HeapFailureAt fail(nth, Refuse::kOnlyThatOne);
      EXPECT_EQ(ZqInitTempalteBufData(size, blob.data(), nullptr), -6);
    }
    const ST_QuorvTempalteBufInfor &b = *gQuorvTempalteBufInfor;
    const ST_QuorvTemplateExtraBufInfor &x = *gQuorvTemplateExtraBufInfor;
    EXPECT_EQ(b.bufTemplate[3].pTemplateFeature, nullptr);
    EXPECT_EQ(b.bufFingerId[3], 255);
    EXPECT_EQ(x.quorvTemplateExtraInfor[0].pTemplateFeature, nullptr);
    EXPECT_EQ(x.quorvTemplateExtraInfor[1].pTemplateFeature, nullptr);
    for (uint8_t id : x.extraFingerId) ASSERT_EQ(id, 255);
    EXPECT_EQ(x.extraWriteIndex, 0);
    EXPECT_EQ(ZqGetMallocCnts(), held - 3);
  }
  EXPECT_EQ(ZqInitTempalteBufData(size, blob.data(), nullptr), 0);
  EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraWriteIndex, 2);
  EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[1], 6);
  EXPECT_EQ(ZqGetMallocCnts(), held);
  ZqReleaseTemp(sample);
  ZqReleaseTempalteBuf();
  ZqReleaseErollTemplate();
}

// Set-up refused at the extra-template record (allocation 35, after the
// record, the 16 slots and the sample of the template buffer) leaves the
// template buffer alone: no blob can be sized, written or read.
TEST_F(TemplateAllocTest, TemplateBufferWithoutItsExtraRecord) {
  ASSERT_EQ(ZqInitTempalteBuf(), 0);
  std::vector<uint8_t> blob(ZqGetTempalteBufSize());
  uint32_t size = 0;
  ASSERT_EQ(ZqGetTempalteBufData(blob.data(), &size), 0);
  ZqReleaseTempalteBuf();
  {
    HeapFailureAt fail(35, Refuse::kOnlyThatOne);
    EXPECT_EQ(ZqInitTempalteBuf(), -2);
  }
  ASSERT_NE(gQuorvTempalteBufInfor, nullptr);
  ASSERT_EQ(gQuorvTemplateExtraBufInfor, nullptr);
  EXPECT_EQ(ZqGetTempalteBufSize(), 0u);
  std::vector<uint8_t> out(blob.size());
  uint32_t written = 9;
  EXPECT_EQ(ZqGetTempalteBufData(out.data(), &written), -1);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(ZqInitTempalteBufData(size, blob.data(), &written), -1);
  ZqReleaseTempalteBuf();
}

// Set-up refused at one block alone, the later ones made: -2 all the same,
// and the release gives back every block that was made. Blocks: 0 the
// template-buffer record, 1..32 its 16 slots (image, mask), 33 and 34 the
// sample, 35 the extra record, 36..163 its 64 slots; 164 is past the last.
TEST_F(TemplateAllocTest, EveryRefusedSetUpBlockIsReported) {
  struct Case {
    int nth;
    int ret;
    bool extraMade;
  };
  const Case cases[] = {{0, -2, false},  {1, -2, true},   {32, -2, true}, {33, -2, true},
                        {34, -2, true},  {36, -2, true},  {163, -2, true}, {164, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nth);
    {
      HeapFailureAt fail(c.nth, Refuse::kOnlyThatOne);
      EXPECT_EQ(ZqInitTempalteBuf(), c.ret);
      EXPECT_EQ(fail.Fired(), c.ret != 0);
    }
    EXPECT_EQ(gQuorvTempalteBufInfor != nullptr, c.nth != 0);
    EXPECT_EQ(gQuorvTemplateExtraBufInfor != nullptr, c.extraMade);
    ZqReleaseTempalteBuf();
    EXPECT_EQ(ZqGetMallocCnts(), baseline_);
  }
}

// An extra sample whose copy cannot have its feature block is refused (-1)
// and names no finger; the next one takes the slot.
TEST_F(TemplateAllocTest, ARefusedExtraCopyNamesNoFinger) {
  ASSERT_EQ(ZqInitTempalteBuf(), 0);
  ST_SubTemplate *sample = ZqCreateTemp();
  tpl_fixture::FillSample(sample, 2, 3, 1);
  const ST_QuorvTemplateExtraBufInfor &x = *gQuorvTemplateExtraBufInfor;
  for (auto refresh : {ZqRefreshTemplateExtraInfor, ZqRefreshTemplateExtraInforInVerify}) {
    ZqClearExtraTempalteBuf(4);
    {
      HeapFailureAt fail(0, Refuse::kOnlyThatOne);
      EXPECT_EQ(refresh(sample, 4), -1);
      EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(x.extraFingerId[0], 255);
    EXPECT_EQ(x.extraWriteIndex, 0);
    EXPECT_EQ(refresh(sample, 4), 0);
    EXPECT_EQ(x.extraFingerId[0], 4);
    EXPECT_EQ(x.extraWriteIndex, 1);
  }
  ZqReleaseTemp(sample);
  ZqReleaseTempalteBuf();
}

// The sample is read, but its copy into the update record cannot have a
// feature block (allocation 4, after the scratch record's three blocks and
// its own features): -1, the scratch record released.
TEST_F(TemplateAllocTest, UpdateSampleLoadReportsARefusedCopy) {
  ASSERT_EQ(ZqCreateTempupdateInfor(), 0);
  ST_SubTemplate *src = ZqCreateTemp();
  tpl_fixture::FillSample(src, 3, 1, 8);
  std::vector<uint8_t> rec(ZqGetTplSize(src));
  uint32_t off = 0;
  ZqGetSubTplData(rec.data(), &off, src);
  const int32_t blocks = ZqGetMallocCnts();
  {
    HeapFailureAt fail(4, Refuse::kOnlyThatOne);
    EXPECT_EQ(ZqLoadCurrentUpdateTemplate(2, 5, static_cast<uint16_t>(rec.size()), rec.data()), -1);
    EXPECT_TRUE(fail.Fired());
  }
  EXPECT_EQ(ZqGetMallocCnts(), blocks);
  EXPECT_EQ(gQuorvTempupdateInfor->updateVerifyTemplate.pTemplateFeature, nullptr);
  ZqReleaseTemp(src);
  ZqReleaseMatchRecords();
}

TEST_F(TemplateAllocTest, FailedCopyClaimsNoFeatures) {
  ST_SubTemplate *src = ZqCreateTemp();
  ST_SubTemplate *dst = ZqCreateTemp();
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  src->featBufSize = 2 * ZQ_FEATURE_BYTES;
  src->pTemplateFeature = static_cast<ST_Feature *>(ZqSafeAlloc(src->featBufSize));
  src->nFeatureNum[0] = 1;
  src->nFeatureNum[1] = 1;
  src->templateQuality = 70;
  {
    HeapFailureAt fail(0);
    EXPECT_EQ(ZqSubTemplateCopy(dst, src), -2);
  }
  EXPECT_EQ(dst->pTemplateFeature, nullptr);
  EXPECT_EQ(dst->featBufSize, 0u);
  EXPECT_EQ(dst->nFeatureNum[0], 0);
  EXPECT_EQ(dst->nFeatureNum[1], 0);
  EXPECT_NE(dst->templateBinDiscr, nullptr) << "its own buffers stay";
  ZqReleaseTemp(src);
  ZqReleaseTemp(dst);
}

TEST_F(TemplateAllocTest, StoreFailuresAreReleasedByTheTearDown) {
  struct Case {
    int nth;
    int ret;
  };
  // Each finger takes 1 + 96 x 2 allocations. 0: the first finger record;
  // 193: the second one; 5: a buffer of finger 0 (the later fingers fail as
  // well); 1929: the last mask of finger 9, after which nothing is tried.
  for (const Case &c : {Case{0, -1}, Case{193, -1}, Case{5, -1}, Case{1929, -2}}) {
    {
      HeapFailureAt fail(c.nth);
      EXPECT_EQ(ZqInitErollTemplate(), c.ret) << "allocation " << c.nth;
    }
    ZqReleaseErollTemplate();
    EXPECT_EQ(ZqGetMallocCnts(), baseline_) << "allocation " << c.nth;
    for (ST_QuorvEnrollTemplate *t : gEnrolledTemplate) EXPECT_EQ(t, nullptr);
  }
}

// The added-area refresh cannot have its work map: -1, and with the map it
// runs (0).
TEST_F(TemplateAllocTest, AreaRefreshReportsARefusedWorkMap) {
  ASSERT_EQ(ZqInitErollTemplate(), 0);
  {
    HeapFailureAt fail(0, Refuse::kOnlyThatOne);
    EXPECT_EQ(ZqTemplateExtraAreaRefresh(5, 0), -1);
  }
  EXPECT_EQ(ZqTemplateExtraAreaRefresh(5, 0), 0);
  ZqReleaseErollTemplate();
}

// A replacement whose copy cannot have its feature block answers -1.
TEST_F(TemplateAllocTest, ReplacementWithoutMemoryIsRefused) {
  ASSERT_EQ(ZqInitErollTemplate(), 0);
  gEnrolledTemplate[5]->currentSubtemplatesNum = 1;
  gEnrolledTemplate[5]->validFlg = 1;
  ST_SubTemplate *src = ZqCreateTemp();
  tpl_fixture::FillSample(src, 2, 1, 4);
  const uint8_t codes[ZQ_COIN_FLG_BYTES] = {};
  ST_FullHMatrix *const transforms[1] = {nullptr};
  {
    HeapFailureAt fail(0, Refuse::kOnlyThatOne);
    EXPECT_EQ(ZqTemplateReplace(5, 0, src, codes, transforms), -1);
    EXPECT_TRUE(fail.Fired());
  }
  EXPECT_EQ(gEnrolledTemplate[5]->subtemplates[0].pTemplateFeature, nullptr);
  EXPECT_EQ(ZqTemplateReplace(5, 0, src, codes, transforms), 0);
  ZqReleaseTemp(src);
  ZqReleaseErollTemplate();
}

TEST_F(TemplateAllocTest, MatchRecordFailures) {
  struct Case {
    int nth;
    int ret;
  };
  for (const Case &c : {Case{0, -1}, Case{1, -2}, Case{2, -2}}) {
    HeapFailureAt fail(c.nth);
    EXPECT_EQ(ZqCreateTempupdateInfor(), c.ret) << "allocation " << c.nth;
    EXPECT_EQ(gQuorvTempupdateInfor, nullptr);
    EXPECT_EQ(ZqGetMallocCnts(), baseline_);
  }
  {
    HeapFailureAt fail(0);
    EXPECT_EQ(ZqCreateMatchPriority(), -1);
    EXPECT_EQ(ZqCreateAreaMatchToplogy(), -1);
  }
  ZqReleaseMatchRecords();
}

}  // namespace
