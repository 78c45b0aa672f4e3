// Byte layouts of the stored records and the keypoint sort order.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/features/ZqDetectFeature.h"
#include "src/features/ZqFeature.h"
#include "src/features/ZqFullHMatrix.h"
#include "src/features/ZqMatchPoint.h"
#include "src/image/ZqMemStorage.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"

namespace {

using testing_support::LibLogCapture;

// For each index, setting that one bit must show up only as bit index % 8 of byte 12 + index / 8,
// so bit 100 lands in byte 24 as 1 << 4 = 0x10; bytes 0 to 11 are not checked here.
TEST(FeatureRecord, DescriptorBitLandsInByteTwelvePlusIOver8) {
  for (uint32_t bit : {0u, 1u, 7u, 8u, 31u, 32u, 100u, 224u, 255u}) {
    ST_Feature f{};
    ZqFeatureSetDescrBit(&f, bit, 1);
    uint8_t bytes[ZQ_FEATURE_BYTES];
    ZqFeatureStore(&f, bytes);
    for (uint32_t b = 12; b < ZQ_FEATURE_BYTES; ++b) {
      const uint8_t want = b == 12 + bit / 8 ? static_cast<uint8_t>(1u << (bit % 8)) : 0;
      EXPECT_EQ(bytes[b], want) << "bit " << bit << " byte " << b;
    }
    // Reading back every descriptor bit shows that setting one disturbs no other; the loop covers
    // all ZQ_DESCR_BITS indices, so 255 must be in range.
    for (uint32_t other = 0; other < ZQ_DESCR_BITS; ++other) {
      EXPECT_EQ(ZqFeatureDescrBit(&f, other), other == bit ? 1u : 0u) << bit << " " << other;
    }
    // Setting with value 0 clears the bit again.
    ZqFeatureSetDescrBit(&f, bit, 0);
    EXPECT_EQ(ZqFeatureDescrBit(&f, bit), 0u);
  }
}

TEST(FeatureRecord, FloatsAreLittleEndianAndLoadRestoresEveryField) {
  ST_Feature f{};
  f.x = 1.0f;     // 0x3F800000
  f.y = -2.0f;    // 0xC0000000
  f.ori = 0.5f;   // 0x3F000000
  // Word 7 of the descriptor starts at byte 12 + 7 * 4 = 40; stored low byte first, its 0x01 lands
  // at byte 40 and its 0x80 at byte 43.
  f.descr[7] = 0x80000001u;
  uint8_t bytes[ZQ_FEATURE_BYTES];
  ZqFeatureStore(&f, bytes);
  const std::array<uint8_t, 12> head = {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F};
  EXPECT_EQ(0, std::memcmp(bytes, head.data(), head.size()));
  EXPECT_EQ(bytes[40], 0x01);
  EXPECT_EQ(bytes[43], 0x80);

  ST_Feature back;
  // Filling the target with 0xAB first makes any byte that ZqFeatureLoad leaves unwritten show up
  // in the memcmp below.
  std::memset(&back, 0xAB, sizeof back);
  ZqFeatureLoad(bytes, &back);
  EXPECT_EQ(0, std::memcmp(&back, &f, sizeof f));
}

TEST(MatchPointRecord, BinAndSimAreLittleEndianAtTwelveAndFourteen) {
  // After the three floats, the 16-bit bin and sim take bytes 12 to 13 and 14 to 15, each low byte
  // first: 0x34 then 0x12, and 0xEF then 0xBE.
  const ST_MatchPoint p = {3.5f, -1.25f, 0.75f, 0x1234, 0xBEEF};
  uint8_t bytes[ZQ_MATCH_POINT_BYTES];
  ZqMatchPointStore(&p, bytes);
  EXPECT_EQ(bytes[12], 0x34);
  EXPECT_EQ(bytes[13], 0x12);
  EXPECT_EQ(bytes[14], 0xEF);
  EXPECT_EQ(bytes[15], 0xBE);
  ST_MatchPoint back{};
  ZqMatchPointLoad(bytes, &back);
  EXPECT_EQ(back.x, p.x);
  EXPECT_EQ(back.y, p.y);
  EXPECT_EQ(back.ori, p.ori);
  EXPECT_EQ(back.bin, p.bin);
  EXPECT_EQ(back.sim, p.sim);
  // A record inside a blob reads its own bytes only, not its neighbours'.
  const ST_MatchPoint first = {10.0f, 20.0f, -2.5f, 1, 2}, second = {7.0f, 8.0f, 1.5f, 3, 4};
  // The outer copies differ from the middle record in every field, so a load that strays across
  // either boundary changes at least one checked value.
  uint8_t blob[3 * ZQ_MATCH_POINT_BYTES];
  ZqMatchPointStore(&first, blob);
  ZqMatchPointStore(&second, blob + ZQ_MATCH_POINT_BYTES);
  ZqMatchPointStore(&first, blob + 2 * ZQ_MATCH_POINT_BYTES);
  ZqMatchPointLoad(blob + ZQ_MATCH_POINT_BYTES, &back);
  EXPECT_EQ(back.x, 7.0f);
  EXPECT_EQ(back.y, 8.0f);
  EXPECT_EQ(back.ori, 1.5f);
  EXPECT_EQ(back.bin, 3);
  EXPECT_EQ(back.sim, 4);
}

TEST(FullHMatrixRecord, TenFloatsInFieldOrder) {
  // The ten values are stored in field order, so field i must occupy bytes 4i to 4i + 3.
  const ST_FullHMatrix m = {1, 2, 3, 4, 5, 6, 0, 0, 1, 0.25f};
  uint8_t bytes[ZQ_FULL_HMATRIX_BYTES];
  ZqFullHMatrixStore(&m, bytes);
  const float want[10] = {1, 2, 3, 4, 5, 6, 0, 0, 1, 0.25f};
  for (int i = 0; i < 10; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &want[i], 4);
    // Rebuilds the little-endian word by hand; byte 3 is cast to uint32_t before the shift by 24
    // so a byte of 0x80 or more does not shift into the sign bit of int.
    const uint32_t got = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                         static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    EXPECT_EQ(got, bits) << "field " << i;
  }
  ST_FullHMatrix back{};
  ZqFullHMatrixLoad(bytes, &back);
  EXPECT_EQ(0, std::memcmp(&back, &m, sizeof m));
  // The first six floats read as an ST_HMatrix.
  const auto *h = reinterpret_cast<const ST_HMatrix *>(&back);
  EXPECT_EQ(h->a02, 3.0f);
  EXPECT_EQ(h->a12, 6.0f);
}

TEST(FeatureCmp, SortsBySequenceToDecreasingContrast) {
  ST_MemStorage *storage = ZqCreateMemStorage(0);
  ASSERT_NE(storage, nullptr);
  ST_Seq *seq = ZqCreateSeq(sizeof(ST_Seq), sizeof(ST_DetectFeature), storage);
  ASSERT_NE(seq, nullptr);
  // A repeated 5 and a negative contrast check ties and sign; the expected order is 5, 5, 3, 2,
  // -1.
  for (float c : {2.0f, 5.0f, 3.0f, 5.0f, -1.0f}) {
    ST_DetectFeature f{};
    f.contrast = c;
    ASSERT_NE(ZqSeqPush(seq, &f), nullptr);
  }
  ZqSeqSort(seq, ZqFeatureCmp, nullptr);
  std::vector<float> got;
  for (int i = 0; i < seq->total; ++i) {
    got.push_back(reinterpret_cast<ST_DetectFeature *>(ZqGetSeqElem(seq, i))->contrast);
  }
  EXPECT_EQ(got, (std::vector<float>{5, 5, 3, 2, -1}));
  ZqReleaseMemStorage(&storage);
}

TEST(FeatureCmp, EqualContrastsAndNullArguments) {
  ST_DetectFeature a{}, b{};
  a.contrast = b.contrast = 4.0f;
  EXPECT_EQ(ZqFeatureCmp(&a, &b, nullptr), 0);
  b.contrast = 4.5f;
  // The comparator gives 1 when the first argument has the lower contrast, so a sort puts higher
  // contrasts first.
  EXPECT_EQ(ZqFeatureCmp(&a, &b, nullptr), 1);
  EXPECT_EQ(ZqFeatureCmp(&b, &a, nullptr), -1);

  // The capture starts after the valid calls, so exactly the two null-argument calls log, each
  // returning 0 with the same message.
  LibLogCapture log;
  EXPECT_EQ(ZqFeatureCmp(nullptr, &a, nullptr), 0);
  EXPECT_EQ(ZqFeatureCmp(&a, nullptr, nullptr), 0);
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>(2, "ZqFeatureCmp...(feat1 == NULL) || (feat2 == NULL)")));
}

}  // namespace
