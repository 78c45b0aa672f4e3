// Sub-template records, the stored transform, coincidence codes, the
// enrolled-template store and the identification records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"

namespace {

// Builds a rotation by `angle` followed by a shift of (tx, ty) as a homogeneous 3 x 3 matrix, and
// stores the angle itself in dtheta so packing can read it directly.
ST_FullHMatrix Rigid(float tx, float ty, float angle) {
  ST_FullHMatrix h{};
  h.a00 = std::cos(angle);
  h.a01 = -std::sin(angle);
  h.a02 = tx;
  h.a10 = std::sin(angle);
  h.a11 = std::cos(angle);
  h.a12 = ty;
  h.a22 = 1.0f;
  h.dtheta = angle;
  return h;
}

// The packed form is expected to truncate shifts toward zero (3.7 gives 3, -3.7 gives -3) and to
// scale the angle by 8192 (0.5 gives 4096, -0.1 gives -819 from -819.2). A shift beyond ±127, or a
// NaN anywhere, zeroes all three fields, so the 0.3 angle is dropped too. An angle of 4.0 gives
// 32768, which wraps to -32768 in the 16-bit field.
TEST(SimpleHmatrixTest, PackTruncatesAndRefusesLargeShifts) {
  struct Case {
    float tx, ty, angle;
    int8_t stx, sty;
    int16_t sangle;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {127.0f, -127.0f, 0.0f, 127, -127, 0},
      {-127.0f, 127.0f, 0.0f, -127, 127, 0},
      {127.5f, 0.0f, 0.3f, 0, 0, 0},
      {0.0f, -127.5f, 0.3f, 0, 0, 0},
      {-127.5f, 0.0f, 0.3f, 0, 0, 0},
      {0.0f, 127.5f, 0.3f, 0, 0, 0},
      {3.7f, -3.7f, 0.0f, 3, -3, 0},
      {0.0f, 0.0f, 0.5f, 0, 0, 4096},
      {0.0f, 0.0f, -0.1f, 0, 0, -819},
      {nan, 0.0f, 0.5f, 0, 0, 0},   // not a number: no relation
      {0.0f, 0.0f, nan, 0, 0, 0},
      {0.0f, 0.0f, 4.0f, 0, 0, -32768},  // 32768 kept in 16 bits
  };
  for (const Case &c : cases) {
    const ST_FullHMatrix h = Rigid(c.tx, c.ty, c.angle);
    // Starting every field at 9 makes a field the packer never wrote show up as 9, instead of a
    // zero that could pass by chance.
    ST_SimpleHMatrix s = {9, 9, 9};
    ZqSaveToSimpleHmatrix(&h, &s);
    EXPECT_EQ(s.tx, c.stx) << c.tx << ", " << c.ty << ", " << c.angle;
    EXPECT_EQ(s.ty, c.sty) << c.tx << ", " << c.ty << ", " << c.angle;
    EXPECT_EQ(s.angle, c.sangle) << c.tx << ", " << c.ty << ", " << c.angle;
  }
  // Without either side there is nothing to do.
  const ST_FullHMatrix h = Rigid(3.0f, 4.0f, 0.5f);
  ST_SimpleHMatrix s = {9, 9, 9};
  // A null source or a null target must return without writing, so `s` still holds its 9s
  // afterwards.
  ZqSaveToSimpleHmatrix(nullptr, &s);
  ZqSaveToSimpleHmatrix(&h, nullptr);
  EXPECT_EQ(s.tx, 9);
  EXPECT_EQ(s.angle, 9);
}

TEST(SimpleHmatrixTest, UnpackGivesTheRigidMatrix) {
  const ST_SimpleHMatrix zero = {0, 0, 0};
  ST_FullHMatrix h;
  // Filling with 0x7f bytes gives every float a nonzero pattern, so the identity check proves that
  // each of the ten entries was written.
  std::memset(&h, 0x7f, sizeof h);
  ZqGetFullHmatrix(&h, &zero);
  // The struct is read as ten consecutive floats: the nine matrix entries row by row, then dtheta.
  const float identity[10] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  float got[10];
  std::memcpy(got, &h, sizeof got);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], identity[i]) << "entry " << i;

  // The stored angle 4096 divided by 8192 is 0.5 radians; the shifts become -5.0 and 12.0 exactly.
  const ST_SimpleHMatrix s = {-5, 12, 4096};  // angle 0.5
  ZqGetFullHmatrix(&h, &s);
  EXPECT_FLOAT_EQ(h.dtheta, 0.5f);
  EXPECT_FLOAT_EQ(h.a00, std::cos(0.5f));
  EXPECT_FLOAT_EQ(h.a01, -std::sin(0.5f));
  EXPECT_FLOAT_EQ(h.a10, std::sin(0.5f));
  EXPECT_FLOAT_EQ(h.a11, std::cos(0.5f));
  EXPECT_EQ(h.a02, -5.0f);
  EXPECT_EQ(h.a12, 12.0f);
  EXPECT_EQ(h.a22, 1.0f);
  // Packing it again gives the same stored form.
  ST_SimpleHMatrix back;
  ZqSaveToSimpleHmatrix(&h, &back);
  EXPECT_EQ(back.tx, -5);
  EXPECT_EQ(back.ty, 12);
  EXPECT_EQ(back.angle, 4096);
  // A null target must not crash, and a null source must leave `kept` byte-for-byte as it was.
  ZqGetFullHmatrix(nullptr, &s);
  ST_FullHMatrix kept = h;
  ZqGetFullHmatrix(&kept, nullptr);
  EXPECT_EQ(std::memcmp(&kept, &h, sizeof h), 0);
}

// Each index has a 2-bit code at byte i/4, bits 2*(i%4). For example, index 5 with code 2 lands in
// byte 1 at shift 2, giving 2<<2 = 0x08.
TEST(CoinFlgTest, TwoBitCodesInPlace) {
  uint8_t flags[ZQ_COIN_FLG_BYTES] = {};
  ZqSetCoinFlg(flags, 5, 2);
  EXPECT_EQ(flags[1], 0x08);
  EXPECT_EQ(ZqGetCoinFlg(flags, 5), 2);
  for (uint8_t i : {4, 6, 7}) EXPECT_EQ(ZqGetCoinFlg(flags, i), 0) << int(i);

  // Overwriting clears the old bits; neighbours keep theirs.
  ZqSetCoinFlg(flags, 4, 3);
  ZqSetCoinFlg(flags, 6, 1);
  ZqSetCoinFlg(flags, 5, 1);
  // Index 4 is 3 in bits 0-1 (0x03), index 5 is 1 in bits 2-3 (0x04) and index 6 is 1 in bits 4-5
  // (0x10), giving 0x17 in total.
  EXPECT_EQ(flags[1], 0x17);
  // A code's low bit goes too when the new code lacks it.
  ZqSetCoinFlg(flags, 6, 2);
  EXPECT_EQ(ZqGetCoinFlg(flags, 6), 2);
  ZqSetCoinFlg(flags, 4, 0);
  EXPECT_EQ(ZqGetCoinFlg(flags, 4), 0);
  // After index 6 becomes 2 (0x20) and index 4 becomes 0, only 0x04 from index 5 and 0x20 from
  // index 6 remain, giving 0x24.
  EXPECT_EQ(flags[1], 0x24);
  ZqSetCoinFlg(flags, 4, 3);
  ZqSetCoinFlg(flags, 6, 1);
  ZqSetCoinFlg(flags, 0, 3);
  ZqSetCoinFlg(flags, 95, 3);
  EXPECT_EQ(flags[0], 0x03);
  // Index 95 is byte 23 at shift 6, so code 3 gives 0xC0. Indexes 0 to 95 fill exactly 24 bytes.
  EXPECT_EQ(flags[23], 0xC0);
  EXPECT_EQ(ZqGetCoinFlg(flags, 95), 3);

  // Indexes past 95 touch nothing (the array has 25 bytes).
  uint8_t before[ZQ_COIN_FLG_BYTES];
  std::memcpy(before, flags, sizeof flags);
  ZqSetCoinFlg(flags, 96, 3);
  ZqSetCoinFlg(flags, 255, 3);
  EXPECT_EQ(std::memcmp(before, flags, sizeof flags), 0);
  EXPECT_EQ(ZqGetCoinFlg(flags, 255), 0);
  ZqSetCoinFlg(nullptr, 5, 3);  // no array: nothing set, nothing read
  EXPECT_EQ(ZqGetCoinFlg(nullptr, 5), 0);
  // Nor are they read: index 96 would be the last byte's low bits.
  flags[ZQ_COIN_FLG_BYTES - 1] = 0xFF;
  EXPECT_EQ(ZqGetCoinFlg(flags, 96), 0);
}

// Records of a 96 x 96 sensor unless a test says otherwise.
class SubTemplateTest : public ::testing::Test {
 protected:
  // Resetting the settings restores the default sensor size before each test. The baseline
  // allocation count is what TearDown compares against, so every test must release every block it
  // makes.
  void SetUp() override {
    ZqAlgSettingsResetForTest();
    baseline_ = ZqGetMallocCnts();
  }
  void TearDown() override {
    EXPECT_EQ(ZqGetMallocCnts(), baseline_) << "every block released";
    ZqAlgSettingsResetForTest();
  }

  // Gives t n0 + n1 keypoints with recognisable bytes and marks its images.
  static void Fill(ST_SubTemplate *t, uint8_t n0, uint8_t n1, uint8_t mark) {
    ZqSafeFree(t->pTemplateFeature);
    t->featBufSize = (n0 + n1) * ZQ_FEATURE_BYTES;
    t->pTemplateFeature = static_cast<ST_Feature *>(ZqSafeAlloc(t->featBufSize));
    std::memset(t->pTemplateFeature, mark, t->featBufSize);
    t->nFeatureNum[0] = n0;
    t->nFeatureNum[1] = n1;
    t->classNum = 2;
    t->templateQuality = 80;
    t->extendArea = 12;
    t->rootIndex = 3;
    t->rootHmatrix = Rigid(1.0f, 2.0f, 0.1f);
    t->simpleHmatrix[7] = {4, -4, 100};
    t->reservedInt = 77;
    t->reservedBytes[2] = 5;
    t->coinFlg[24] = 0xAA;
    std::memset(t->templateBinDiscr, mark, t->binBufSize);
    std::memset(t->templatePixValid, mark ^ 0xFF, t->maskBufSize);
  }

  // Returns true when n is 0.
  static bool AllBytes(const uint8_t *p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != v) return false;
    }
    return true;
  }

  int32_t baseline_ = 0;
};

// The sizes follow the pixel count: bin is floor(cols*rows/8)+8 and mask is floor(cols*rows/8)+1.
// For example, 96 x 96 gives 1152, hence 1160 and 1153. The 50 x 50 case gives 2500/8 = 312 after
// truncation, hence 320 and 313.
TEST_F(SubTemplateTest, SetUpSizesFollowTheSensor) {
  struct Case {
    int16_t cols, rows;
    uint32_t bin, mask;
  };
  const Case cases[] = {{96, 96, 1160, 1153}, {56, 56, 400, 393}, {80, 128, 1288, 1281},
                        {50, 50, 320, 313}};
  for (const Case &c : cases) {
    // The sensor size must be set before creation, because the record's buffers are sized at that
    // moment.
    ZqSetSensorColRow(c.cols, c.rows);
    ST_SubTemplate *t = ZqCreateTemp();
    ASSERT_NE(t, nullptr);
    // The header size is 485 for every sensor; only the buffer sizes change.
    EXPECT_EQ(t->headerSize, 485u);
    EXPECT_EQ(t->featBufSize, 0u);
    EXPECT_EQ(t->pTemplateFeature, nullptr);
    EXPECT_EQ(t->binBufSize, c.bin) << c.cols << "x" << c.rows;
    EXPECT_EQ(t->maskBufSize, c.mask) << c.cols << "x" << c.rows;
    EXPECT_TRUE(AllBytes(t->templateBinDiscr, t->binBufSize, 0));
    EXPECT_TRUE(AllBytes(t->templatePixValid, t->maskBufSize, 0));
    ZqReleaseTemp(t);
  }
  ZqReleaseTemp(nullptr);
}

// A record that already holds any buffer is refused with -1 and one log line, and its pointers are
// left in place. Overwriting them would leak the old blocks.
TEST_F(SubTemplateTest, InitRefusesARecordThatHoldsBuffers) {
  ST_SubTemplate *t = ZqCreateTemp();
  ASSERT_NE(t, nullptr);
  uint8_t *bin = t->templateBinDiscr;
  // The capture collects every library log line from its construction on.
  testing_support::LibLogCapture log;
  EXPECT_EQ(ZqInitSubTemplate(t), -1);
  EXPECT_EQ(t->templateBinDiscr, bin) << "nothing replaced, nothing leaked";
  const std::vector<std::string> m = log.Messages();
  ASSERT_EQ(m.size(), 1u);
  // Only the prefix is checked with rfind at position 0, because the hex digits of the bin pointer
  // after "0x" differ from run to run.
  EXPECT_EQ(m[0].rfind("ZqInitSubTemplate...input err, pSubTemplate->pTemplateFeature = 0x0, "
                       "pSubTemplate->templateBinDiscr = 0x",
                       0),
            0u)
      << m[0];
  // Any one buffer is enough to refuse: the record keeps it.
  uint8_t byte = 0;
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    ST_SubTemplate one{};
    // Each case plants a pointer to a stack byte in exactly one field. A refused init must neither
    // free it nor set the record up, and binBufSize staying 0 shows the record was not set up.
    if (which == 0) one.pTemplateFeature = reinterpret_cast<ST_Feature *>(&byte);
    if (which == 1) one.templateBinDiscr = &byte;
    if (which == 2) one.templatePixValid = &byte;
    EXPECT_EQ(ZqInitSubTemplate(&one), -1);
    EXPECT_EQ(one.binBufSize, 0u) << "not set up";
  }
  EXPECT_EQ(ZqInitSubTemplate(nullptr), -1);
  // A record without buffers is set up whatever its fields held.
  ST_SubTemplate stale{};
  stale.featBufSize = 7;
  ASSERT_EQ(ZqInitSubTemplate(&stale), 0);
  EXPECT_EQ(stale.featBufSize, 0u);
  ZqReleaseSubTemplate(&stale);
  ZqReleaseTemp(t);
}

// The copy allocates a new feature block of the source's size and frees the target's old one;
// TearDown's count would catch a leak. The target keeps its own image buffers and receives the
// source's pixels in them.
TEST_F(SubTemplateTest, CopyIsDeepAndKeepsTheTargetBuffers) {
  ST_SubTemplate *src = ZqCreateTemp();
  ST_SubTemplate *dst = ZqCreateTemp();
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  Fill(src, 3, 2, 0x5A);
  Fill(dst, 1, 1, 0x11);  // the target's old features are freed
  uint8_t *dstBin = dst->templateBinDiscr;
  uint8_t *dstMask = dst->templatePixValid;

  ASSERT_EQ(ZqSubTemplateCopy(dst, src), 0);
  EXPECT_EQ(dst->templateBinDiscr, dstBin);
  EXPECT_EQ(dst->templatePixValid, dstMask);
  ASSERT_NE(dst->pTemplateFeature, nullptr);
  EXPECT_NE(dst->pTemplateFeature, src->pTemplateFeature);
  // Three plus two keypoints at 44 bytes each make 220 bytes.
  EXPECT_EQ(dst->featBufSize, 5u * 44u);
  EXPECT_TRUE(AllBytes(reinterpret_cast<uint8_t *>(dst->pTemplateFeature), dst->featBufSize, 0x5A));
  EXPECT_TRUE(AllBytes(dstBin, dst->binBufSize, 0x5A));
  EXPECT_TRUE(AllBytes(dstMask, dst->maskBufSize, 0xA5));
  EXPECT_EQ(dst->nFeatureNum[0], 3);
  EXPECT_EQ(dst->nFeatureNum[1], 2);
  EXPECT_EQ(dst->reservedInt, 77);
  EXPECT_EQ(dst->reservedBytes[2], 5);
  EXPECT_EQ(dst->coinFlg[24], 0xAA);
  EXPECT_EQ(dst->simpleHmatrix[7].angle, 100);
  EXPECT_EQ(std::memcmp(&dst->rootHmatrix, &src->rootHmatrix, sizeof src->rootHmatrix), 0);

  // Changing the source afterwards leaves the copy alone.
  std::memset(src->pTemplateFeature, 0, src->featBufSize);
  EXPECT_TRUE(AllBytes(reinterpret_cast<uint8_t *>(dst->pTemplateFeature), dst->featBufSize, 0x5A));
  ZqReleaseTemp(src);
  ZqReleaseTemp(dst);
}

// A copy onto itself changes nothing; a record claiming features without
// an array is copied as a block of that size; a block of one byte is copied
// like any other.
TEST_F(SubTemplateTest, CopyOntoItselfAndOddFeatureBlocks) {
  ST_SubTemplate *t = ZqCreateTemp();
  Fill(t, 2, 1, 0x3C);
  ST_Feature *features = t->pTemplateFeature;
  // The allocation count is taken after Fill, so the next check shows that copying a record onto
  // itself allocates nothing.
  const int32_t blocks = ZqGetMallocCnts();
  EXPECT_EQ(ZqSubTemplateCopy(t, t), 0);
  EXPECT_EQ(t->pTemplateFeature, features);
  EXPECT_EQ(ZqGetMallocCnts(), blocks);
  EXPECT_TRUE(AllBytes(reinterpret_cast<uint8_t *>(t->pTemplateFeature), 3 * 44, 0x3C));

  ST_SubTemplate *dst = ZqCreateTemp();
  ZqSafeFree(t->pTemplateFeature);
  // featBufSize stays at 132 from Fill(2, 1), so the copy must allocate a 132-byte block even
  // though the source holds none.
  t->pTemplateFeature = nullptr;  // 3 keypoints claimed, none held
  EXPECT_EQ(ZqSubTemplateCopy(dst, t), 0);
  ASSERT_NE(dst->pTemplateFeature, nullptr);
  EXPECT_EQ(dst->featBufSize, 3u * 44);
  EXPECT_TRUE(AllBytes(dst->templateBinDiscr, dst->binBufSize, 0x3C));

  // A one-byte block, smaller than one keypoint, must still be copied byte for byte.
  t->featBufSize = 1;
  t->pTemplateFeature = static_cast<ST_Feature *>(ZqSafeAlloc(1));
  std::memset(t->pTemplateFeature, 0x81, 1);
  EXPECT_EQ(ZqSubTemplateCopy(dst, t), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(dst->pTemplateFeature)[0], 0x81);
  ZqReleaseTemp(dst);
  ZqReleaseTemp(t);
}

// An empty source still gives the target a non-null block of zero bytes. ZqReleaseTemp must free
// that block, or TearDown's count check fails.
TEST_F(SubTemplateTest, CopyOfAnEmptyRecordGivesAZeroByteFeatureBlock) {
  ST_SubTemplate *src = ZqCreateTemp();
  ST_SubTemplate *dst = ZqCreateTemp();
  ASSERT_EQ(ZqSubTemplateCopy(dst, src), 0);
  EXPECT_NE(dst->pTemplateFeature, nullptr);
  EXPECT_EQ(dst->featBufSize, 0u);
  ZqReleaseTemp(src);
  ZqReleaseTemp(dst);
}

// The source is 96 x 96 and `small` is 56 x 56, so their buffer sizes differ (400 against 1160).
// The copy must be refused before it touches the target.
TEST_F(SubTemplateTest, CopyRefusesMismatchedOrMissingBuffers) {
  ST_SubTemplate *src = ZqCreateTemp();
  Fill(src, 2, 0, 0x33);
  ZqSetSensorColRow(56, 56);
  ST_SubTemplate *small = ZqCreateTemp();
  ZqSetSensorColRow(96, 96);
  // A shallow copy of the struct, used only to compare the target's bytes after the refused copy.
  ST_SubTemplate before = *small;

  testing_support::LibLogCapture log;
  EXPECT_EQ(ZqSubTemplateCopy(small, src), -1);
  EXPECT_EQ(std::memcmp(&before, small, sizeof before), 0) << "target unchanged";

  ST_SubTemplate bare{};  // never set up
  EXPECT_EQ(ZqSubTemplateCopy(&bare, src), -1);
  EXPECT_EQ(bare.pTemplateFeature, nullptr);
  // The messages are taken here, so the refusals in the loop below do not count toward the two
  // expected lines.
  const std::vector<std::string> m = log.Messages();
  ASSERT_EQ(m.size(), 2u);
  // Either buffer missing, either size different, either side NULL: each
  // alone is refused, and the target keeps what it had.
  ST_SubTemplate *dst = ZqCreateTemp();
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    // `one` shares dst's buffers. Because every case is refused, nothing is written through them,
    // dst's pixels stay zero, and `one` needs no release.
    ST_SubTemplate one = *dst;
    if (which == 0) one.templateBinDiscr = nullptr;
    if (which == 1) one.templatePixValid = nullptr;
    if (which == 2) one.binBufSize += 8;
    if (which == 3) one.maskBufSize += 1;
    EXPECT_EQ(ZqSubTemplateCopy(&one, src), -1);
    EXPECT_EQ(one.pTemplateFeature, nullptr);
    EXPECT_EQ(one.featBufSize, 0u);
  }
  EXPECT_EQ(ZqSubTemplateCopy(nullptr, src), -1);
  EXPECT_EQ(ZqSubTemplateCopy(dst, nullptr), -1);
  EXPECT_TRUE(AllBytes(dst->templateBinDiscr, dst->binBufSize, 0));
  ZqReleaseTemp(dst);
  EXPECT_EQ(m[0],
            "ZqSubTemplateCopy...input tpl size err, ret = -1, pDst->binBufSize(= 400) != "
            "pSrc->binBufSize(= 1160) || pDst->maskBufSize(= 393) != pSrc->maskBufSize(= 1153)");
  EXPECT_EQ(m[1],
            "ZqSubTemplateCopy...input err, ret = -1, pDstTemplate->templateBinDiscr = 0x0, "
            "pDstTemplate->templatePixValid = 0x0");
  ZqReleaseTemp(src);
  ZqReleaseTemp(small);
}

// Clearing frees the feature block and zeroes both images and every field except the buffer
// pointers, the header size and the two buffer sizes.
TEST_F(SubTemplateTest, ClearEmptiesFieldsAndPixels) {
  ST_SubTemplate *t = ZqCreateTemp();
  Fill(t, 4, 4, 0xC3);
  uint8_t *bin = t->templateBinDiscr;
  uint8_t *mask = t->templatePixValid;
  ZqClearSubTemplate(t);
  EXPECT_EQ(t->templateBinDiscr, bin);
  EXPECT_EQ(t->templatePixValid, mask);
  EXPECT_EQ(t->pTemplateFeature, nullptr);
  EXPECT_EQ(t->headerSize, 485u);
  EXPECT_EQ(t->binBufSize, 1160u);
  EXPECT_EQ(t->maskBufSize, 1153u);
  // An emptied slot carries none of the old finger's images.
  EXPECT_TRUE(AllBytes(bin, 1160, 0));
  EXPECT_TRUE(AllBytes(mask, 1153, 0));
  // Every other field is zero.
  ST_SubTemplate expect{};
  expect.templateBinDiscr = bin;
  expect.templatePixValid = mask;
  expect.headerSize = 485;
  expect.binBufSize = 1160;
  expect.maskBufSize = 1153;
  EXPECT_EQ(std::memcmp(&expect, t, sizeof expect), 0);
  ZqReleaseTemp(t);
}

// After the sensor becomes 128 x 128, a fresh record would get 16384/8+8 = 2056 bin bytes.
// Clearing instead keeps 1160, the size of the buffer the record actually holds.
TEST_F(SubTemplateTest, ClearAfterASensorChangeKeepsTheBufferSizes) {
  ST_SubTemplate *a = ZqCreateTemp();
  ST_SubTemplate *b = ZqCreateTemp();
  ZqSetSensorColRow(128, 128);
  ZqClearSubTemplate(a);
  ZqClearSubTemplate(b);
  EXPECT_EQ(a->binBufSize, 1160u) << "the size of the buffer it holds";
  EXPECT_EQ(a->maskBufSize, 1153u);
  Fill(a, 1, 0, 0x42);
  // Both records still hold 96 x 96 buffers of equal size, so the copy passes its size check.
  EXPECT_EQ(ZqSubTemplateCopy(b, a), 0);  // within the 96 x 96 buffers
  EXPECT_TRUE(AllBytes(b->templateBinDiscr, 1160, 0x42));
  ZqReleaseTemp(a);
  ZqReleaseTemp(b);
}

// Release frees all three buffers of a record it does not own and nulls the pointers. That is why
// a stack record can be set up again with init afterwards.
TEST_F(SubTemplateTest, ReleaseFreesBuffersButNotTheRecord) {
  ST_SubTemplate t{};
  ASSERT_EQ(ZqInitSubTemplate(&t), 0);
  Fill(&t, 1, 0, 1);
  ZqReleaseSubTemplate(&t);
  EXPECT_EQ(t.pTemplateFeature, nullptr);
  EXPECT_EQ(t.templateBinDiscr, nullptr);
  EXPECT_EQ(t.templatePixValid, nullptr);
  EXPECT_EQ(t.featBufSize, 0u);
  EXPECT_EQ(ZqInitSubTemplate(&t), 0) << "a released record can be set up again";
  ZqReleaseSubTemplate(&t);
  ZqReleaseSubTemplate(nullptr);
  ZqClearSubTemplate(nullptr);
}

// Each test gets a freshly built store. TearDown releases it and checks that all ten finger
// pointers are null again before the allocation count is compared.
class StoreTest : public SubTemplateTest {
 protected:
  void SetUp() override {
    SubTemplateTest::SetUp();
    ASSERT_EQ(ZqInitErollTemplate(), 0);
  }
  void TearDown() override {
    ZqReleaseErollTemplate();
    for (ST_QuorvEnrollTemplate *t : gEnrolledTemplate) EXPECT_EQ(t, nullptr);
    SubTemplateTest::TearDown();
  }
};

TEST_F(StoreTest, InitSetsUpTenEmptyFingers) {
  // The count is one block per finger record plus a bin and a mask buffer for each of the 96 slots
  // of each of the ten fingers.
  EXPECT_EQ(ZqGetMallocCnts(), baseline_ + 10 + 10 * 96 * 2);
  for (uint8_t f = 0; f < 10; ++f) {
    const ST_QuorvEnrollTemplate *t = gEnrolledTemplate[f];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->headerSize, 208);
    EXPECT_EQ(t->validFlg, 0);
    EXPECT_EQ(ZqGetSubtemplatesNum(f), 0);
    for (const ST_SubTemplate &s : t->subtemplates) {
      EXPECT_EQ(s.binBufSize, 1160u);
      EXPECT_EQ(s.maskBufSize, 1153u);
      ASSERT_NE(s.templateBinDiscr, nullptr);
    }
  }
  EXPECT_EQ(ZqGetTemplateVersion(), 0x1415927du);
}

// The first finalisation marks the finger valid, sets its size to 50136 and writes an identity
// order. A second call keeps order[5] at 40, so an order already present is not rewritten.
TEST_F(StoreTest, FinaliseOnceAndKeep) {
  ST_QuorvEnrollTemplate *t = gEnrolledTemplate[2];
  EXPECT_EQ(ZqSetTplValidFlag(2), 0);
  EXPECT_EQ(t->validFlg, 1);
  EXPECT_EQ(t->templateSize, 50136);
  for (uint16_t i = 0; i < 96; ++i) EXPECT_EQ(t->order[i], i);
  t->order[5] = 40;  // a loaded order table stays as it is
  EXPECT_EQ(ZqSetTplValidFlag(2), 0);
  EXPECT_EQ(t->order[5], 40);
  EXPECT_EQ(gEnrolledTemplate[3]->validFlg, 0) << "other fingers untouched";

  testing_support::LibLogCapture log;
  EXPECT_EQ(ZqSetTplValidFlag(10), -1);
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages()[0], "ZqSetTplValidFlag...fingerId > MAX");
}

// The features are filled and the counters set by hand so that cancelling has something to undo.
// Cancelling must reset every counter, zero the order table, free the features and zero the
// pixels.
TEST_F(StoreTest, CancelAndClearEmptyTheFinger) {
  ST_QuorvEnrollTemplate *t = gEnrolledTemplate[4];
  for (int i = 0; i < 3; ++i) Fill(&t->subtemplates[i], 2, 1, 0x77);
  t->currentSubtemplatesNum = 3;
  t->coverageArea = 55;
  t->enrollResult = 9;
  ASSERT_EQ(ZqSetTplValidFlag(4), 0);
  EXPECT_EQ(ZqGetSubtemplatesNum(4), 3);
  EXPECT_EQ(ZqGetTemplateCoverageArea(4), 55);

  EXPECT_EQ(ZqCancelEnroll(4), 0);
  EXPECT_EQ(t->headerSize, 208);
  EXPECT_EQ(t->currentSubtemplatesNum, 0);
  EXPECT_EQ(t->validFlg, 0);
  EXPECT_EQ(t->templateSize, 0);
  EXPECT_EQ(t->coverageArea, 0);
  EXPECT_EQ(t->enrollResult, 0);
  for (uint16_t o : t->order) EXPECT_EQ(o, 0);
  for (int i = 0; i < 3; ++i) {
    const ST_SubTemplate &s = t->subtemplates[i];
    EXPECT_EQ(s.pTemplateFeature, nullptr);
    EXPECT_EQ(s.nFeatureNum[0], 0);
    EXPECT_TRUE(AllBytes(s.templateBinDiscr, s.binBufSize, 0)) << "slot " << i;
  }
  // Only the features were freed: the buffers stay for the next enrolment.
  EXPECT_EQ(ZqGetMallocCnts(), baseline_ + 10 + 10 * 96 * 2);
}

// Ids 10 and 12 must fall outside the store, not wrap onto finger 0: its count of 1 survives. Only
// the coverage query logs; the other three calls stay silent.
TEST_F(StoreTest, IdsAboveNine) {
  gEnrolledTemplate[0]->currentSubtemplatesNum = 1;
  testing_support::LibLogCapture log;
  EXPECT_EQ(ZqGetSubtemplatesNum(10), 0);
  EXPECT_EQ(ZqCancelEnroll(12), 0);
  ZqClearErollTemplate(10);
  EXPECT_EQ(ZqGetTemplateCoverageArea(10), 0);
  EXPECT_EQ(gEnrolledTemplate[0]->currentSubtemplatesNum, 1);
  const std::vector<std::string> m = log.Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], "ZqGetTemplateCoverageArea...fingerId(= 10) error");
}

// A plain test with no fixture, so the store is released first. Each query must return 0 without a
// store, and no allocation count is checked.
TEST(StoreAbsentTest, OperationsWithoutAStoreDoNothing) {
  ZqReleaseErollTemplate();
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
  EXPECT_EQ(ZqCancelEnroll(0), 0);
  EXPECT_EQ(ZqSetTplValidFlag(0), 0);
  EXPECT_EQ(ZqGetTemplateCoverageArea(0), 0);
  ZqReleaseErollTemplate();  // twice is harmless
}

// The match records are released before the inherited TearDown, so its allocation check sees them
// freed.
class MatchRecordsTest : public SubTemplateTest {
 protected:
  void TearDown() override {
    ZqReleaseMatchRecords();
    SubTemplateTest::TearDown();
  }
};

TEST_F(MatchRecordsTest, FreshRecords) {
  ASSERT_EQ(ZqCreateTempupdateInfor(), 0);
  ASSERT_EQ(ZqCreateMatchPriority(), 0);
  ASSERT_EQ(ZqCreateAreaMatchToplogy(), 0);

  // The priority record is read as 261 32-bit words. The first 250 are ring entries, which start
  // all ones; the last 11 are positions, which start at 0.
  const uint32_t *words = reinterpret_cast<const uint32_t *>(gQuorvMatchPriority);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(words[i], 0xFFFFFFFFu) << "entry " << i;
  for (int i = 250; i < 261; ++i) EXPECT_EQ(words[i], 0u) << "entry " << i;

  const uint8_t *pool = reinterpret_cast<const uint8_t *>(gQuorvAreaMatchToplogy);
  EXPECT_TRUE(AllBytes(pool, sizeof(ST_QuorvAreaMatchToplogy), 0));

  const ST_SubTemplate &s = gQuorvTempupdateInfor->updateVerifyTemplate;
  EXPECT_NE(s.templateBinDiscr, nullptr);
  EXPECT_NE(s.templatePixValid, nullptr);
  EXPECT_EQ(s.pTemplateFeature, nullptr);
  EXPECT_EQ(s.featBufSize, 0u);
  EXPECT_EQ(s.headerSize, 485u);
  EXPECT_EQ(gQuorvTempupdateInfor->updateFlag, 0);
}

// A used history (every ring entry a finger or slot, every position moved
// on) comes back empty: the 250 ring entries all ones, the 11 positions 0.
// A missing history is ignored.
TEST_F(MatchRecordsTest, ResetEmptiesAUsedHistory) {
  ST_QuorvMatchPriority p;
  uint32_t *words = reinterpret_cast<uint32_t *>(&p);
  // i % 19 + 1 makes every word nonzero and none all ones, so both halves of the reset are
  // visible.
  for (int i = 0; i < 261; ++i) words[i] = static_cast<uint32_t>(i % 19 + 1);
  ZqResetMatchPriority(&p);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(words[i], 0xFFFFFFFFu) << "entry " << i;
  for (int i = 250; i < 261; ++i) EXPECT_EQ(words[i], 0u) << "entry " << i;
  ZqResetMatchPriority(nullptr);
}

// Creating the records a second time must free the old ones first, leaving the allocation count
// unchanged. It must also return the history to its empty state: ring entry 3 back to all ones and
// position 4 back to 0.
TEST_F(MatchRecordsTest, RecreatingReleasesTheOldRecordsAndResetsTheHistory) {
  ASSERT_EQ(ZqCreateTempupdateInfor(), 0);
  ASSERT_EQ(ZqCreateMatchPriority(), 0);
  ASSERT_EQ(ZqCreateAreaMatchToplogy(), 0);
  const int32_t made = ZqGetMallocCnts();
  gQuorvMatchPriority->fingerRing[3] = 2;
  gQuorvMatchPriority->fingerRingPos = 4;
  ASSERT_EQ(ZqCreateTempupdateInfor(), 0);
  ASSERT_EQ(ZqCreateMatchPriority(), 0);
  ASSERT_EQ(ZqCreateAreaMatchToplogy(), 0);
  EXPECT_EQ(ZqGetMallocCnts(), made);
  EXPECT_EQ(gQuorvMatchPriority->fingerRing[3], 0xFFFFFFFFu);
  EXPECT_EQ(gQuorvMatchPriority->fingerRingPos, 0u);
  // Release nulls all three global pointers, so a second release finds nothing to free.
  ZqReleaseMatchRecords();
  EXPECT_EQ(gQuorvMatchPriority, nullptr);
  EXPECT_EQ(gQuorvAreaMatchToplogy, nullptr);
  EXPECT_EQ(gQuorvTempupdateInfor, nullptr);
  ZqReleaseMatchRecords();  // twice is harmless
}

}  // namespace
