// Allocation failures during the algorithm's set-up and while a blob's
// features are taken over: reported, and nothing left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqTplLegacy.h"
#include "src/ZqAlg/ZqTplLoader.h"
#include "src/heap_failure_at.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"
#include "tpl_blob_fixture.h"

namespace {

using testing_support::HeapFailureAt;
using testing_support::Refuse;

TEST(AlgInitAllocTest, EveryFailedAllocationOfTheSetUpIsUndone) {
  ZqAlgSettingsResetForTest();
  ZqSetSensorColRow(8, 8);  // small records keep the sweep short
  const int32_t baseline = ZqGetMallocCnts();
  ASSERT_EQ(ZqInitAlgorithm(), 0);
  const int total = ZqGetMallocCnts() - baseline;
  ZqDestroyIntiAlg();
  // The update record's allocations come first, then the finger store's.
  ASSERT_EQ(ZqCreateTempupdateInfor(), 0);
  const int upd = ZqGetMallocCnts() - baseline;
  ASSERT_EQ(ZqInitErollTemplate(), 0);
  const int store = ZqGetMallocCnts() - baseline - upd;
  ZqDestroyIntiAlg();
  ASSERT_EQ(ZqGetMallocCnts(), baseline);
  // Refusing only the one allocation lets every later step succeed, so a
  // step whose failure went unchecked would end in 0. Inside the store, one
  // loop sets up the 960 sub-templates: every 16th of its allocations is
  // enough there.
  for (Refuse mode : {Refuse::kFromThereOn, Refuse::kOnlyThatOne}) {
    for (int nth = 0; nth < total; ++nth) {
      const bool inStore = nth > upd + 16 && nth < upd + store - 16;
      if (mode == Refuse::kOnlyThatOne && inStore && (nth - upd) % 16 != 0) continue;
      {
        HeapFailureAt fail(nth, mode);
        ASSERT_EQ(ZqInitAlgorithm(), -2) << "allocation " << nth << " mode " << int(mode);
      }
      ASSERT_EQ(ZqGetMallocCnts(), baseline) << "allocation " << nth << " mode " << int(mode);
      ASSERT_EQ(gEnrolledTemplate[0], nullptr);
      ASSERT_EQ(gQuorvTempalteBufInfor, nullptr);
    }
  }
  ZqAlgSettingsResetForTest();
}

// The update record comes first: a refused record and a refused
// sub-template inside it both fail the set-up with -2, but each is named in
// the log for what it is.
TEST(AlgInitAllocTest, TheLogNamesWhichPartOfTheUpdateRecordWasRefused) {
  const struct {
    int nth;
    const char *message;
  } cases[] = {
      {0, "ZqInitAlgorithm...create gQuorvTempupdateInfor FAIL! ret = -2"},
      {1, "ZqInitAlgorithm...ZqInitSubTemplate() err."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.nth);
    ZqAlgSettingsResetForTest();
    const int32_t baseline = ZqGetMallocCnts();
    testing_support::LibLogCapture log;
    {
      HeapFailureAt fail(c.nth, Refuse::kOnlyThatOne);
      ASSERT_EQ(ZqInitAlgorithm(), -2);
    }
    // The allocator and the sub-template report their own refusals first;
    // the set-up adds one line of its own.
    std::vector<std::string> own;
    for (const std::string &m : log.Messages())
      if (m.rfind("ZqInitAlgorithm...", 0) == 0) own.push_back(m);
    EXPECT_EQ(own, std::vector<std::string>{c.message});
    EXPECT_EQ(ZqGetMallocCnts(), baseline);
  }
  ZqAlgSettingsResetForTest();
}

TEST(AlgInitAllocTest, PoolFailureMakesNothing) {
  ZqAlgSettingsResetForTest();
  const int32_t baseline = ZqGetMallocCnts();
  ZqSetMemoryPoolEnable(1);
  {
    HeapFailureAt fail(0);
    EXPECT_EQ(ZqInitAlgorithm(), -1);
  }
  EXPECT_EQ(ZqGetMallocCnts(), baseline);
  EXPECT_EQ(gEnrolledTemplate[0], nullptr);
  ZqSetMemoryPoolEnable(0);
  ZqAlgSettingsResetForTest();
}

class BlobAllocTest : public tpl_fixture::AlgStateTest {};

TEST_F(BlobAllocTest, FeatureBlockFailureEmptiesTheFinger) {
  tpl_fixture::FillFinger(1, {3, 0, 4}, 2);
  const std::vector<uint8_t> blob = tpl_fixture::SaveFinger(1);
  ZqDelTpl(1);
  const int32_t empty = ZqGetMallocCnts();
  for (int nth : {0, 1}) {  // the first and the last feature block
    {
      HeapFailureAt fail(nth);
      EXPECT_EQ(ZqIniAlgTplData(1, 0, static_cast<uint32_t>(blob.size()), blob.data()), -2);
    }
    EXPECT_EQ(ZqGetMallocCnts(), empty);
    EXPECT_EQ(ZqGetSubtemplatesNum(1), 0);
    for (const ST_SubTemplate &s : gEnrolledTemplate[1]->subtemplates) {
      ASSERT_EQ(s.featBufSize, 0u);
      ASSERT_EQ(s.nFeatureNum[0] + s.nFeatureNum[1], 0);
    }
  }
  ASSERT_EQ(ZqIniAlgTplData(1, 0, static_cast<uint32_t>(blob.size()), blob.data()), 0);
}

// An older blob (4-byte pointers, 48 records of 2584 bytes, a 124144-byte
// image) with two records of 1 and 2 keypoints: a refused feature block is
// -2, as for a current blob, and the finger is emptied.
TEST_F(BlobAllocTest, OldBlobFeatureBlockFailureEmptiesTheFinger) {
  std::vector<uint8_t> blob(4 + 124144);
  tpl_fixture::PutU32(&blob, 0, 0x1415926d);
  blob[4 + 4] = 1;          // record 0: one keypoint
  blob[4 + 2584 + 5] = 2;   // record 1: two in the second group
  const size_t trailer = 4 + 48 * 2584 + 2 * 48;
  tpl_fixture::PutU16(&blob, trailer, 2);             // count
  tpl_fixture::PutU16(&blob, trailer + 2, 1);         // validFlg
  tpl_fixture::PutU32(&blob, trailer + 8, 124144);    // templateSize
  blob.resize(blob.size() + 3 * 44 + 2, 0x11);
  tpl_fixture::FixCrc(&blob);
  const uint32_t size = static_cast<uint32_t>(blob.size());
  const int32_t empty = ZqGetMallocCnts();
  for (int nth : {0, 1}) {
    {
      HeapFailureAt fail(nth, Refuse::kOnlyThatOne);
      EXPECT_EQ(ZqIniAlgTplData_x86(1, 0, size, blob.data()), -2) << nth;
    }
    EXPECT_EQ(ZqGetMallocCnts(), empty) << nth;
    EXPECT_EQ(ZqGetSubtemplatesNum(1), 0) << nth;
    EXPECT_EQ(gEnrolledTemplate[1]->subtemplates[0].pTemplateFeature, nullptr) << nth;
  }
  ASSERT_EQ(ZqIniAlgTplData_x86(1, 0, size, blob.data()), 0);
  EXPECT_EQ(ZqGetSubtemplatesNum(1), 2);
}

}  // namespace
