// The extra-template buffer's slot choice, the template buffer's clearing
// and the TempalteBufData blob that saves and restores both buffers.
#include <gtest/gtest.h>

#include <vector>

#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqTplData.h"
#include "src/image/ZqMemoryManager.h"
#include "tpl_blob_fixture.h"

namespace {

using tpl_fixture::AlgStateTest;
using tpl_fixture::FillFinger;
using tpl_fixture::FillSample;
using tpl_fixture::GuardedBytes;

// Each test gets a fresh sample filled by FillSample, released in reverse order of SetUp.
class TemplateBufTest : public AlgStateTest {
 protected:
  void SetUp() override {
    AlgStateTest::SetUp();
    sample_ = ZqCreateTemp();
    FillSample(sample_, 2, 3, 1);
  }
  void TearDown() override {
    ZqReleaseTemp(sample_);
    AlgStateTest::TearDown();
  }
  ST_QuorvTemplateExtraBufInfor &Extra() { return *gQuorvTemplateExtraBufInfor; }
  // Sizes the vector from ZqGetTempalteBufSize and fails the test unless the writer reports that
  // same size.
  std::vector<uint8_t> SaveBuffers() {
    std::vector<uint8_t> b(ZqGetTempalteBufSize());
    uint32_t size = 0;
    EXPECT_EQ(ZqGetTempalteBufData(b.data(), &size), 0);
    EXPECT_EQ(size, b.size());
    return b;
  }
  ST_SubTemplate *sample_ = nullptr;
};

TEST_F(TemplateBufTest, ExtraSlotsFillInOrderThenWrapAround) {
  EXPECT_EQ(Extra().extraWriteIndex, 0) << "a new buffer";
  // Fingers 0..9 in turn fill slots 0..63 of a new buffer in order.
  for (int j = 0; j < 64; ++j) ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, j % 10), 0);
  EXPECT_EQ(Extra().extraWriteIndex, 64);
  sample_->templateExtra = 77;
  // Forced to 63: the verify variant writes slot 63 and advances to 64. The next plain refresh
  // then wraps to slot 0 and leaves the index at 1.
  Extra().extraWriteIndex = 63;
  ASSERT_EQ(ZqRefreshTemplateExtraInforInVerify(sample_, 4), 0);
  EXPECT_EQ(Extra().quorvTemplateExtraInfor[63].templateExtra, 77);
  EXPECT_EQ(Extra().extraWriteIndex, 64);
  sample_->templateExtra = 78;
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, 5), 0);
  EXPECT_EQ(Extra().quorvTemplateExtraInfor[0].templateExtra, 78);
  EXPECT_EQ(Extra().extraFingerId[0], 5);
  EXPECT_EQ(Extra().extraWriteIndex, 1);
}

TEST_F(TemplateBufTest, ClearingAFingerFreesItsSlotsForTheNextSamples) {
  // Slots 0..5 hold fingers 8, 3, 8, 3, 8, 3.
  for (int j = 0; j < 6; ++j) ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, j % 2 ? 3 : 8), 0);
  ZqClearExtraTempalteBuf(3);
  // Clearing finger 3 empties slots 1, 3 and 5, leaves finger 8's slots, and resets the write
  // index.
  EXPECT_EQ(Extra().extraWriteIndex, 0);
  EXPECT_EQ(Extra().extraFingerId[1], 255);
  EXPECT_EQ(Extra().quorvTemplateExtraInfor[1].pTemplateFeature, nullptr);
  EXPECT_NE(Extra().quorvTemplateExtraInfor[2].pTemplateFeature, nullptr) << "finger 8 stays";
  // The next sample fills the first freed slot, 1, and the write index stays 0.
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, 6), 0);
  EXPECT_EQ(Extra().extraFingerId[1], 6);
  EXPECT_EQ(Extra().extraWriteIndex, 0) << "slot 1 is not the write index";
  ST_SubTemplate *bare = ZqCreateTemp();
  // A sample without features is refused with -1 and leaves freed slot 3 empty.
  EXPECT_EQ(ZqRefreshTemplateExtraInfor(bare, 6), -1);
  EXPECT_EQ(ZqRefreshTemplateExtraInfor(nullptr, 6), -1);
  EXPECT_EQ(ZqRefreshTemplateExtraInforInVerify(nullptr, 6), -1);
  EXPECT_EQ(Extra().extraFingerId[3], 255);
  ZqReleaseTemp(bare);
}

// Emptying the buffer clears its slots, tables and status bytes; the table
// reset leaves the slots and the status bytes alone.
TEST_F(TemplateBufTest, ClearedTemplateBufferNamesNoFinger) {
  struct Case {
    const char *name;
    int (*clear)();
    // Whether the clear also empties slots and resets the verify, write and update status.
    bool slotsAndStatus;
  };
  const Case cases[] = {
      {"ZqClearTempalteBuf", [] { ZqClearTempalteBuf(); return 0; }, true},
      {"ZqClearTemplateBuf", ZqClearTemplateBuf, false},
  };
  ST_QuorvTempalteBufInfor &b = *gQuorvTempalteBufInfor;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every field is set away from its cleared value before each case, so both cases start alike.
    ASSERT_EQ(ZqSubTemplateCopy(&b.bufTemplate[5], sample_), 0);
    b.bufState[5] = 2;
    b.bufFingerId[5] = 3;
    b.bufGroup[5] = 9;
    b.bufGroupFlg[5] = 1;
    b.bufVerifyFingerId = 4;
    b.bufWriteIndex = 7;
    b.bufVerifyState = 2;
    b.bufUpdateState = 2;
    EXPECT_EQ(c.clear(), 0);
    EXPECT_EQ(b.bufState[5], 0);
    EXPECT_EQ(b.bufFingerId[5], 255);
    // A cleared slot's group is its own index.
    EXPECT_EQ(b.bufGroup[5], 5);
    EXPECT_EQ(b.bufGroupFlg[5], 0);
    if (c.slotsAndStatus) {
      EXPECT_EQ(b.bufTemplate[5].pTemplateFeature, nullptr);
      EXPECT_EQ(b.bufVerifyFingerId, 255);
      EXPECT_EQ(b.bufWriteIndex, 0);
      EXPECT_EQ(b.bufVerifyState, 0);
      EXPECT_EQ(b.bufUpdateState, 0);
    } else {
      EXPECT_NE(b.bufTemplate[5].pTemplateFeature, nullptr);
      EXPECT_EQ(b.bufVerifyFingerId, 4);
      EXPECT_EQ(b.bufWriteIndex, 7);
      EXPECT_EQ(b.bufVerifyState, 2);
      EXPECT_EQ(b.bufUpdateState, 2);
    }
  }
  // After release the table reset still answers 0.
  ZqReleaseTempalteBuf();
  EXPECT_EQ(ZqClearTemplateBuf(), 0) << "no buffer";
}

// The negative-template buffer's hooks answer 0 and touch neither buffer.
TEST_F(TemplateBufTest, NegativeBufferHooksChangeNothing) {
  // A filled extra slot makes the byte comparison cover extra-buffer content too.
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, 3), 0);
  const std::vector<uint8_t> before = SaveBuffers();
  EXPECT_EQ(ZqInitNegativeTempalteBuf(), 0);
  EXPECT_EQ(ZqNegativeTemplateBufUpdate(), 0);
  ZqClearNegativeTempalteBuf();
  ZqReleaseNegativeTempalteBuf();
  EXPECT_EQ(SaveBuffers(), before);
}

TEST_F(TemplateBufTest, BlobRoundTripAndRestoreOfFingersThatAreGone) {
  std::vector<uint8_t> empty = SaveBuffers();
  // An empty blob is 224296 bytes, with header bytes 0 and 3 fixed.
  ASSERT_EQ(empty.size(), 224296u);
  EXPECT_EQ(empty[0], 0x1d);
  EXPECT_EQ(empty[3], 0x10);

  FillFinger(2, {3}, 1);
  ZqSetTplValidFlag(2);
  ST_QuorvTempalteBufInfor &b = *gQuorvTempalteBufInfor;
  ASSERT_EQ(ZqSubTemplateCopy(&b.bufTemplate[3], sample_), 0);
  b.bufState[3] = 1;
  b.bufFingerId[3] = 2;
  b.bufGroup[3] = 255;  // a slot of no group
  b.bufGroup[4] = 3;
  b.bufGroupFlg[3] = 1;
  b.bufWriteIndex = 4;
  b.bufVerifyState = 1;
  b.bufUpdateState = 1;
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, 2), 0);
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, 7), 0);  // finger 7 is not enrolled
  const std::vector<uint8_t> saved = SaveBuffers();
  // The blob grows by 3 * 5 * 44 = 660 bytes over the empty one.
  ASSERT_EQ(saved.size(), 224296u + 3u * 5 * 44);

  // Twice: a slot freed by the first restore still holds its sample.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    uint32_t used = 0;
    ASSERT_EQ(ZqInitTempalteBufData(static_cast<uint32_t>(saved.size()), saved.data(), &used), 0);
    EXPECT_EQ(used, saved.size());
    EXPECT_EQ(b.bufWriteIndex, 4);
    EXPECT_EQ(b.bufFingerId[3], 2);
    EXPECT_EQ(b.bufState[3], 1);
    EXPECT_EQ(b.bufGroup[3], 255);
    EXPECT_EQ(b.bufGroup[4], 3);
    EXPECT_EQ(b.bufGroupFlg[3], 1);
    EXPECT_EQ(b.bufVerifyState, 1);
    EXPECT_EQ(b.bufUpdateState, 1);
    EXPECT_EQ(b.bufVerifyFingerId, 255);
    EXPECT_EQ(b.bufTemplate[3].pTemplateFeature[4].y, sample_->pTemplateFeature[4].y);
    EXPECT_EQ(Extra().extraFingerId[0], 2);
    // Slot 1 named finger 7, which is not enrolled: the restore forgets the id but keeps the
    // sample.
    EXPECT_EQ(Extra().extraFingerId[1], 255);
    EXPECT_NE(Extra().quorvTemplateExtraInfor[1].pTemplateFeature, nullptr) << "sample kept";
  }
  // The freed slot is reused by the next sample.
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, 2), 0);
  EXPECT_EQ(Extra().extraFingerId[1], 2);
  // Without the finger store no extra sample names a finger.
  ZqReleaseErollTemplate();
  // used may be null.
  ASSERT_EQ(ZqInitTempalteBufData(static_cast<uint32_t>(saved.size()), saved.data(), nullptr), 0);
  EXPECT_EQ(Extra().extraFingerId[0], 255);
  EXPECT_NE(Extra().quorvTemplateExtraInfor[0].pTemplateFeature, nullptr) << "sample kept";
}

TEST_F(TemplateBufTest, DamagedBlobsLeaveBothBuffersAsTheyWere) {
  ASSERT_EQ(ZqRefreshTemplateExtraInfor(sample_, 1), 0);
  ASSERT_EQ(ZqSubTemplateCopy(&gQuorvTempalteBufInfor->bufTemplate[0], sample_), 0);
  const std::vector<uint8_t> good = SaveBuffers();
  // rec0 is the first template-buffer record, right after the 71-byte head. extraHead is 71 +
  // 44832 + 220 = 45123.
  const size_t rec0 = 71;
  const size_t extraHead = 71 + 16 * 2802 + 5 * 44;
  struct Case {
    const char *name;
    size_t len;  // 0: whole blob
    size_t at;
    uint8_t value;
    int ret;
  };
  const Case cases[] = {
      {"bad magic", 0, 1, 0x01, -2},
      {"shorter than the magic", 3, 0, 0x1d, -2},
      {"only the magic", 4, 0, 0x1d, -4},
      {"inside the 71-byte head", 70, 0, 0x1d, -4},
      {"inside the extra head", extraHead + 64, 0, 0x1d, -4},
      {"inside an extra record", good.size() - 1, 0, 0x1d, -4},
      {"write index 16", 0, 68, 16, -2},
      {"group 16", 0, 36 + 2, 16, -2},
      {"finger id 10", 0, 20 + 1, 10, -2},
      {"extra finger id 12", 0, extraHead + 5, 12, -2},
      {"extra write index 65", 0, extraHead + 64, 65, -2},
      {"template-buffer record quality 101", 0, rec0 + 456, 101, -3},
      {"template-buffer record of another sensor", 0, rec0 + 8, 0x89, -1},
      {"extra record headerSize", 0, extraHead + 65, 0xe6, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    // A zero len tests a corrupted byte; a nonzero len tests a blob cut short.
    const size_t len = c.len ? c.len : bad.size();
    // Block count before the load, to show that a failing load frees everything it allocated.
    const int32_t blocks = ZqGetMallocCnts();
    GuardedBytes guarded(bad);
    // Preset to 99 so a failing load is seen to write 0.
    uint32_t used = 99;
    EXPECT_EQ(ZqInitTempalteBufData(static_cast<uint32_t>(len), guarded.Limit(len), &used), c.ret);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(ZqGetMallocCnts(), blocks);
    // Both buffers are byte for byte as before the failed load.
    EXPECT_EQ(SaveBuffers(), good);
  }
  // The other side of the write index's edge: 64, left after slot 63 was
  // written, loads.
  std::vector<uint8_t> wrapped = good;
  // 64 loads while 65 fails above, so 64 is the largest accepted extra write index.
  wrapped[extraHead + 64] = 64;
  EXPECT_EQ(ZqInitTempalteBufData(static_cast<uint32_t>(wrapped.size()), wrapped.data(), nullptr), 0);
  EXPECT_EQ(Extra().extraWriteIndex, 64);
}

TEST_F(TemplateBufTest, MissingBuffersAreReported) {
  const std::vector<uint8_t> good = SaveBuffers();
  ZqReleaseTempalteBuf();
  // With no buffer the size reads 0.
  EXPECT_EQ(ZqGetTempalteBufSize(), 0u);
  std::vector<uint8_t> out(good.size());
  uint32_t size = 5;
  // No blob or no size to write to: nothing written.
  EXPECT_EQ(ZqGetTempalteBufData(nullptr, &size), -1);
  EXPECT_EQ(ZqGetTempalteBufData(out.data(), nullptr), -1);
  // The failed writes left the output untouched.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(ZqInitTempalteBufData(100, nullptr, &size), -2);
  EXPECT_EQ(size, 0u);
  size = 5;
  EXPECT_EQ(ZqGetTempalteBufData(out.data(), &size), -1);
  EXPECT_EQ(size, 0u);
  // A good blob cannot be restored into a released buffer.
  EXPECT_EQ(ZqInitTempalteBufData(static_cast<uint32_t>(good.size()), good.data(), &size), -1);
  EXPECT_EQ(ZqRefreshTemplateExtraInfor(sample_, 1), -1);
  // Both clears are called with no buffer present; the test only needs them to return.
  ZqClearTempalteBuf();
  ZqClearExtraTempalteBuf(1);
}

}  // namespace
