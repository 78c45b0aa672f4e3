// Replacing a sub-template of a constructed finger: the old one goes to the
// extra-template buffer, later sub-templates are related to the new one, and
// the added areas are recomputed from the stored transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqHmatrixOps.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqTemplateBuf.h"
#include "src/ZqAlg/ZqTemplateUpdate.h"
#include "tpl_blob_fixture.h"
#include "zq_synth_keypoints.h"

namespace {

using tpl_fixture::AlgStateTest;
using tpl_fixture::FillSample;

ST_FullHMatrix Rigid(float angle, float tx, float ty) {
  const float c = std::cos(angle), s = std::sin(angle);
  return ST_FullHMatrix{c, -s, tx, s, c, ty, 0.0f, 0.0f, 1.0f, angle};
}

// Where h takes (x, y).
void Map(const ST_FullHMatrix &h, float x, float y, float *X, float *Y) {
  *X = h.a00 * x + h.a01 * y + h.a02;
  *Y = h.a10 * x + h.a11 * y + h.a12;
}

class TemplateReplaceTest : public AlgStateTest {
 protected:
  void SetUp() override {
    AlgStateTest::SetUp();
    MakeFinger(5);
    src_ = ZqCreateTemp();
    FillSample(src_, 4, 2, 40);
    src_->rootIndex = 255;
    for (int i = 0; i < 5; ++i) {
      toTpl_[i] = Rigid(0.05f * i, 6.0f + i, -3.0f * i);
      ptrs_[i] = &toTpl_[i];
    }
  }
  void TearDown() override {
    ZqReleaseTemp(src_);
    AlgStateTest::TearDown();
  }
  static ST_QuorvEnrollTemplate &Finger() { return *gEnrolledTemplate[5]; }
  // Five sub-templates without relations, each its own root; slot i holds
  // seed 10 + i.
  static void MakeFinger(int16_t id) {
    ST_QuorvEnrollTemplate &f = *gEnrolledTemplate[id];
    for (int i = 0; i < 5; ++i) {
      ST_SubTemplate &s = f.subtemplates[i];
      ZqClearSubTemplate(&s);
      FillSample(&s, 3, 3, 10 + i);
      s.rootIndex = static_cast<uint16_t>(i);
      s.rootHmatrix = ST_FullHMatrix{};
      std::memset(s.simpleHmatrix, 0, sizeof s.simpleHmatrix);
      std::memset(s.coinFlg, 0, sizeof s.coinFlg);
    }
    f.currentSubtemplatesNum = 5;
    f.validFlg = 1;
  }

  ST_SubTemplate *src_ = nullptr;
  ST_FullHMatrix toTpl_[5];
  ST_FullHMatrix *ptrs_[5];
};

TEST_F(TemplateReplaceTest, LaterSubTemplatesAreRelatedToTheNewOne) {
  ST_QuorvEnrollTemplate &f = Finger();
  f.subtemplates[2].rootIndex = 1;  // its root is the slot being replaced
  f.subtemplates[3].rootIndex = 1;
  const ST_SubTemplate before0 = f.subtemplates[0];
  uint8_t codes[ZQ_COIN_FLG_BYTES] = {};
  ZqSetCoinFlg(codes, 0, 2);  // an earlier slot: its relation stays on the new side
  ZqSetCoinFlg(codes, 2, 1);  // too weak to relate
  ZqSetCoinFlg(codes, 3, 2);
  ZqSetCoinFlg(codes, 4, 3);

  ASSERT_EQ(ZqTemplateReplace(5, 1, src_, codes, ptrs_), 0);
  const ST_SubTemplate &x = f.subtemplates[1];
  ASSERT_EQ(x.featBufSize, src_->featBufSize);
  EXPECT_EQ(std::memcmp(x.pTemplateFeature, src_->pTemplateFeature, x.featBufSize), 0);
  EXPECT_EQ(std::memcmp(x.coinFlg, codes, sizeof codes), 0);
  EXPECT_EQ(x.rootIndex, 1) << "no root given: its own";
  const ST_FullHMatrix none{};
  EXPECT_EQ(std::memcmp(&x.rootHmatrix, &none, sizeof none), 0) << "a root has no transform to itself";
  EXPECT_EQ(f.currentSubtemplatesNum, 5);
  // The old sub-template (seed 11) waits in the extra-template buffer.
  EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[0], 5);
  EXPECT_EQ(gQuorvTemplateExtraBufInfor->quorvTemplateExtraInfor[0].templateExtra, 11);

  EXPECT_EQ(std::memcmp(&f.subtemplates[0].rootHmatrix, &before0.rootHmatrix, sizeof(ST_FullHMatrix)), 0);
  EXPECT_EQ(std::memcmp(f.subtemplates[0].coinFlg, before0.coinFlg, ZQ_COIN_FLG_BYTES), 0);
  EXPECT_EQ(f.subtemplates[2].rootIndex, 2) << "left without its root: a root of its own";
  EXPECT_EQ(ZqGetCoinFlg(f.subtemplates[2].coinFlg, 1), 0);
  for (int i : {3, 4}) {
    SCOPED_TRACE(i);
    const ST_SubTemplate &s = f.subtemplates[i];
    EXPECT_EQ(ZqGetCoinFlg(s.coinFlg, 1), ZqGetCoinFlg(codes, static_cast<uint8_t>(i)));
    EXPECT_EQ(s.rootIndex, 1);
    // The root transform takes a point of i back to where it lies in src.
    float X, Y, bx, by;
    Map(toTpl_[i], 20.0f, 30.0f, &X, &Y);
    Map(s.rootHmatrix, X, Y, &bx, &by);
    EXPECT_NEAR(bx, 20.0f, 1e-3);
    EXPECT_NEAR(by, 30.0f, 1e-3);
    // Stored in whole pixels as well.
    EXPECT_EQ(s.simpleHmatrix[1].tx, static_cast<int8_t>(s.rootHmatrix.a02));
    EXPECT_EQ(s.simpleHmatrix[1].ty, static_cast<int8_t>(s.rootHmatrix.a12));
  }
}

TEST_F(TemplateReplaceTest, RelationsChainThroughTheNewSubTemplatesRoot) {
  src_->rootIndex = 0;
  src_->rootHmatrix = Rigid(-0.1f, 4.0f, 9.0f);
  uint8_t codes[ZQ_COIN_FLG_BYTES] = {};
  ZqSetCoinFlg(codes, 4, 2);
  ZqSetCoinFlg(codes, 3, 2);  // a code without a transform relates nothing
  ptrs_[3] = nullptr;
  ASSERT_EQ(ZqTemplateReplace(5, 2, src_, codes, ptrs_), 0);
  const ST_SubTemplate &s4 = Finger().subtemplates[4];
  EXPECT_EQ(Finger().subtemplates[3].rootIndex, 3);
  EXPECT_EQ(ZqGetCoinFlg(Finger().subtemplates[3].coinFlg, 2), 0);
  EXPECT_EQ(Finger().subtemplates[2].rootIndex, 0);
  EXPECT_EQ(s4.rootIndex, 0);
  // 4 -> src -> 0.
  float X, Y, sx, sy, rx, ry, ex, ey;
  Map(toTpl_[4], 12.0f, 40.0f, &X, &Y);
  Map(s4.rootHmatrix, X, Y, &rx, &ry);
  sx = 12.0f;
  sy = 40.0f;
  Map(src_->rootHmatrix, sx, sy, &ex, &ey);
  EXPECT_NEAR(rx, ex, 1e-3);
  EXPECT_NEAR(ry, ey, 1e-3);
}

TEST_F(TemplateReplaceTest, RefusalsLeaveTheFingerAlone) {
  uint8_t codes[ZQ_COIN_FLG_BYTES] = {};
  ST_SubTemplate *bare = ZqCreateTemp();
  struct Case {
    const char *what;
    int16_t finger;
    uint16_t index;
    const ST_SubTemplate *src;
    const uint8_t *codes;
    bool transforms;
  } cases[] = {
      {"NULL src", 5, 1, nullptr, codes, true},
      {"NULL codes", 5, 1, src_, nullptr, true},
      {"src without features", 5, 1, bare, codes, true},
      {"index past the count", 5, 5, src_, codes, true},
      {"finger 10", 10, 1, src_, codes, true},
      {"negative finger", -1, 1, src_, codes, true},
      // The ids farthest from the table: an unchecked one reads far outside it.
      {"finger 32767", INT16_MAX, 1, src_, codes, true},
      {"finger -32768", INT16_MIN, 1, src_, codes, true},
      {"NULL transforms", 5, 1, src_, codes, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const ST_Feature *features = Finger().subtemplates[1].pTemplateFeature;
    EXPECT_EQ(ZqTemplateReplace(c.finger, c.index, c.src, c.codes, c.transforms ? ptrs_ : nullptr), -1);
    EXPECT_EQ(Finger().subtemplates[1].pTemplateFeature, features);
    EXPECT_EQ(Finger().subtemplates[1].templateExtra, 11);
    EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[0], 255);
  }
  ZqReleaseTemp(bare);
}

// The edge ids of the finger table are fingers like any other, and the last
// slot of a finger may be replaced: with nothing after it, only the slot
// itself changes. (Fingers 10 and -1 and the slot past the count are
// refused above.)
TEST_F(TemplateReplaceTest, TheEdgeFingersAndTheLastSlotAreReplaced) {
  struct Case {
    int16_t finger;
    uint16_t index;
  } cases[] = {{0, 1}, {9, 1}, {5, 4}};
  int extra = 0;  // the extra-template slot the old sub-template goes to
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "finger " << c.finger << ", slot " << c.index);
    MakeFinger(c.finger);
    ST_QuorvEnrollTemplate &f = *gEnrolledTemplate[c.finger];
    uint8_t codes[ZQ_COIN_FLG_BYTES] = {};
    ZqSetCoinFlg(codes, 3, 2);
    ASSERT_EQ(ZqTemplateReplace(c.finger, c.index, src_, codes, ptrs_), 0);
    const ST_SubTemplate &x = f.subtemplates[c.index];
    ASSERT_EQ(x.featBufSize, src_->featBufSize);
    EXPECT_EQ(std::memcmp(x.pTemplateFeature, src_->pTemplateFeature, x.featBufSize), 0);
    EXPECT_EQ(std::memcmp(x.coinFlg, codes, sizeof codes), 0);
    EXPECT_EQ(x.rootIndex, c.index);
    EXPECT_EQ(f.currentSubtemplatesNum, 5);
    EXPECT_EQ(gQuorvTemplateExtraBufInfor->extraFingerId[extra], c.finger);
    EXPECT_EQ(gQuorvTemplateExtraBufInfor->quorvTemplateExtraInfor[extra].templateExtra, 10 + c.index);
    ++extra;
    // Slot 3 is related to the new sub-template only when it lies after it.
    const bool after = c.index < 3;
    EXPECT_EQ(ZqGetCoinFlg(f.subtemplates[3].coinFlg, static_cast<uint8_t>(c.index)), after ? 2 : 0);
    EXPECT_EQ(f.subtemplates[3].rootIndex, after ? c.index : 3);
  }
}

// Sets every pixel of t's mask valid.
void AllValid(ST_SubTemplate *t) {
  std::memset(t->templatePixValid, 0, t->maskBufSize);
  std::memset(t->templatePixValid, 0xFF, 96 * 96 / 8);
}

TEST_F(TemplateReplaceTest, AddedAreasFollowTheStoredTransforms) {
  ST_QuorvEnrollTemplate &f = Finger();
  f.currentSubtemplatesNum = 4;
  for (int i = 0; i < 4; ++i) AllValid(&f.subtemplates[i]);
  f.subtemplates[0].extendArea = 77;  // a root keeps its area
  // 1 -> root 0 shifted by 48 columns: half of 1 lies on 0.
  f.subtemplates[1].rootIndex = 0;
  f.subtemplates[1].rootHmatrix = Rigid(0, 48, 0);
  // 2 has no root, but a stored transform to 0 shifted by 72 columns.
  f.subtemplates[2].rootIndex = 255;
  ZqSetCoinFlg(f.subtemplates[2].coinFlg, 0, 1);
  f.subtemplates[2].simpleHmatrix[0] = ST_SimpleHMatrix{72, 0, 0};
  // 3 -> root 0 by (48, 24) covers 48 x 72; through 1, its group mate,
  // the whole top 72 rows.
  f.subtemplates[3].rootIndex = 0;
  f.subtemplates[3].rootHmatrix = Rigid(0, 48, 24);

  ASSERT_EQ(ZqTemplateExtraAreaRefresh(5, 0), 0);
  EXPECT_EQ(f.subtemplates[0].extendArea, 77);
  EXPECT_EQ(f.subtemplates[1].extendArea, 50);
  EXPECT_EQ(f.subtemplates[2].extendArea, 75);
  EXPECT_EQ(f.subtemplates[3].extendArea, 25);
  EXPECT_EQ(int32_t{gQuorvMachInfo.sampleExtendArea}, 25);

  f.subtemplates[1].extendArea = 11;
  f.subtemplates[2].rootIndex = 90;  // names no sub-template: covers nothing through it
  ASSERT_EQ(ZqTemplateExtraAreaRefresh(5, 2), 0);
  EXPECT_EQ(f.subtemplates[1].extendArea, 11) << "below `from`";
  EXPECT_EQ(f.subtemplates[2].extendArea, 75);
  // A finger id that names no finger: nothing to refresh.
  for (int16_t id : {int16_t{10}, int16_t{-1}, int16_t{INT16_MAX}, int16_t{INT16_MIN}})
    EXPECT_EQ(ZqTemplateExtraAreaRefresh(id, 0), 0) << id;
  // Nor on a sensor of no pixels.
  ZqSetSensorColRow(0, 0);
  EXPECT_EQ(ZqTemplateExtraAreaRefresh(5, 0), 0);
  ZqSetSensorColRow(96, 96);
  EXPECT_EQ(f.subtemplates[1].extendArea, 11);
  EXPECT_EQ(f.subtemplates[3].extendArea, 25);

  // Finger 0 is a finger like any other: 1 -> root 0 by 72 rows.
  ST_QuorvEnrollTemplate &f0 = *gEnrolledTemplate[0];
  for (int i = 0; i < 2; ++i) {
    FillSample(&f0.subtemplates[i], 1, 1, 20 + i);
    AllValid(&f0.subtemplates[i]);
    f0.subtemplates[i].rootIndex = 0;
    f0.subtemplates[i].rootHmatrix = Rigid(0, 0, 72);
    std::memset(f0.subtemplates[i].coinFlg, 0, ZQ_COIN_FLG_BYTES);
  }
  f0.currentSubtemplatesNum = 2;
  ASSERT_EQ(ZqTemplateExtraAreaRefresh(0, 0), 0);
  EXPECT_EQ(f0.subtemplates[1].extendArea, 75);
}

// Leaves slot 2 of f without a root or a relation, only its first u pixels
// valid.
void Unrelated(ST_QuorvEnrollTemplate *f, int u) {
  ST_SubTemplate &s = f->subtemplates[2];
  s.rootIndex = 255;
  std::memset(s.templatePixValid, 0, s.maskBufSize);
  for (int i = 0; i < u; ++i) s.templatePixValid[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

// Slot 2 of three whole 96 x 96 sub-templates (all their own roots unless a
// case says otherwise), after one relation is set up. A shift of (0, 72)
// leaves 72 of 2's rows outside the other slot: 75 % added; of (0, 48), 50 %.
TEST_F(TemplateReplaceTest, AddedAreaOfOneSlotByRelation) {
  struct Case {
    const char *what;
    void (*relate)(ST_QuorvEnrollTemplate *f);
    int area;
    int slack = 0;
    int slot = 2;  // the slot whose area is read
    int cols = 96, rows = 96;
  };
  const Case cases[] = {
      // Slot 1 has only its bottom 48 rows valid, and slot 2's rows 0-47
      // land on them: 50 %. Read the other way round, slot 1's valid rows
      // would land below slot 2 and cover nothing.
      {"a half-valid slot through its stored transform",
       [](ST_QuorvEnrollTemplate *f) {
         ST_SubTemplate &m = f->subtemplates[1];
         std::memset(m.templatePixValid, 0, m.maskBufSize);
         std::memset(m.templatePixValid + 48 * 96 / 8, 0xFF, 48 * 96 / 8);
         f->subtemplates[2].rootIndex = 255;
         ZqSetCoinFlg(f->subtemplates[2].coinFlg, 1, 2);
         f->subtemplates[2].simpleHmatrix[1] = ST_SimpleHMatrix{0, 48, 0};
       },
       50},
      // A root with only its bottom 48 rows valid, 48 rows off: slot 2's
      // rows 0-47 land on them (50 %); slot 2 lies wholly over the root's
      // valid rows, so reading it the other way round would cover nothing.
      {"a half-valid root 48 rows off",
       [](ST_QuorvEnrollTemplate *f) {
         ST_SubTemplate &r = f->subtemplates[0];
         std::memset(r.templatePixValid, 0, r.maskBufSize);
         std::memset(r.templatePixValid + 48 * 96 / 8, 0xFF, 48 * 96 / 8);
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 48);
       },
       50},
      // The same half-valid slot as a group mate: the root lies off the
      // frame, and the chained transform (0, 48) takes slot 2's rows 0-47
      // onto slot 1's valid rows.
      {"a half-valid group mate through the chained transform",
       [](ST_QuorvEnrollTemplate *f) {
         ST_SubTemplate &m = f->subtemplates[1];
         std::memset(m.templatePixValid, 0, m.maskBufSize);
         std::memset(m.templatePixValid + 48 * 96 / 8, 0xFF, 48 * 96 / 8);
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 200);
         f->subtemplates[1].rootIndex = 0;
         f->subtemplates[1].rootHmatrix = Rigid(0, 0, 152);
       },
       50},
      // On 80 x 64: the root by 32 rows covers rows 0-31 (2560 pixels), slot
      // 1's stored transform (40, 0) columns 0-39 (2560); they share 1280,
      // so 3840 of 5120 are covered, 25 % added. Either cover alone is 50 %.
      {"a root and a related slot covering in part the same pixels, 80 x 64",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 32);
         ZqSetCoinFlg(f->subtemplates[2].coinFlg, 1, 2);
         f->subtemplates[2].simpleHmatrix[1] = ST_SimpleHMatrix{40, 0, 0};
       },
       25, 0, 2, 80, 64},
      // Slot 3 of four, root 2 off the frame. Mate 0 has one valid pixel
      // and lies on slot 3: 1 pixel covered. Mate 1 then covers rows 0-23
      // (chained (0, 72)), which hold that pixel: 2304 of 9216, 75 % added.
      {"a group mate after one covering a single pixel",
       [](ST_QuorvEnrollTemplate *f) {
         f->currentSubtemplatesNum = 4;
         ST_SubTemplate &s3 = f->subtemplates[3];
         AllValid(&s3);
         std::memset(s3.simpleHmatrix, 0, sizeof s3.simpleHmatrix);
         std::memset(s3.coinFlg, 0, sizeof s3.coinFlg);
         s3.rootIndex = 2;
         s3.rootHmatrix = Rigid(0, 0, 300);
         ST_SubTemplate &m0 = f->subtemplates[0];
         std::memset(m0.templatePixValid, 0, m0.maskBufSize);
         m0.templatePixValid[0] = 0x01;
         m0.rootIndex = 2;
         m0.rootHmatrix = Rigid(0, 0, 300);
         f->subtemplates[1].rootIndex = 2;
         f->subtemplates[1].rootHmatrix = Rigid(0, 0, 228);
       },
       75, 0, 3},
      // The root's own mask bounds the cover: only its top 48 rows are valid.
      {"a root of half its pixels on the same pixels",
       [](ST_QuorvEnrollTemplate *f) {
         ST_SubTemplate &r = f->subtemplates[0];
         std::memset(r.templatePixValid, 0, r.maskBufSize);
         std::memset(r.templatePixValid, 0xFF, 48 * 96 / 8);
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 0);
       },
       50},
      // As the related group mate below with slots 0 and 1 trading roles:
      // slot 0, related by a code, is covered once, not again as a mate.
      {"a related group mate before the root only through its stored transform",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 1;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 72);
         ZqSetCoinFlg(f->subtemplates[2].coinFlg, 0, 2);
         f->subtemplates[2].simpleHmatrix[0] = ST_SimpleHMatrix{0, 48, 0};
         f->subtemplates[0].rootIndex = 1;
         f->subtemplates[0].rootHmatrix = Rigid(0, 0, 120);
       },
       50},
      // The root lies wholly off the frame and covers nothing; the group
      // mate, 48 rows from slot 2, still covers half.
      {"a group mate when the root covers nothing",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 200);
         f->subtemplates[1].rootIndex = 0;
         f->subtemplates[1].rootHmatrix = Rigid(0, 0, 152);
       },
       50},
      // Slot 3 of four, root 2 by 72 rows (24 rows covered). Mate 0 lies
      // off the frame, mate 1 covers columns 0-23 as in the row above: a
      // mate that covers nothing does not shut out the next one (56 %).
      {"every group mate after one off the frame",
       [](ST_QuorvEnrollTemplate *f) {
         f->currentSubtemplatesNum = 4;
         ST_SubTemplate &s3 = f->subtemplates[3];
         AllValid(&s3);
         std::memset(s3.simpleHmatrix, 0, sizeof s3.simpleHmatrix);
         std::memset(s3.coinFlg, 0, sizeof s3.coinFlg);
         s3.rootIndex = 2;
         s3.rootHmatrix = Rigid(0, 0, 72);
         f->subtemplates[0].rootIndex = 2;
         f->subtemplates[0].rootHmatrix = Rigid(0, 0, 300);
         f->subtemplates[1].rootIndex = 2;
         f->subtemplates[1].rootHmatrix = Rigid(0, -72, 72);
       },
       56, 0, 3},
      {"stored transform of rows only, no root",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 255;
         ZqSetCoinFlg(f->subtemplates[2].coinFlg, 0, 1);
         f->subtemplates[2].simpleHmatrix[0] = ST_SimpleHMatrix{0, 72, 0};
       },
       75},
      // Turned by 0.1 rad (819 / 8192) about the corner: two corner
      // triangles, 96 x 96 x tan(0.1) / 2 = 462 and about 417 pixels, fall
      // outside slot 0: some 9.5 % added.
      {"stored turn without a shift, no root",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 255;
         ZqSetCoinFlg(f->subtemplates[2].coinFlg, 0, 1);
         f->subtemplates[2].simpleHmatrix[0] = ST_SimpleHMatrix{0, 0, 819};
       },
       9, 1},
      {"root on the same pixels: nothing added",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 0);
       },
       0},
      // Slot 3 lies past the count of 3 but still holds a whole sample.
      {"root index past the count",
       [](ST_QuorvEnrollTemplate *f) {
         AllValid(&f->subtemplates[3]);
         f->subtemplates[2].rootIndex = 3;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 0);
       },
       100},
      // The root covers its 24 rows once, through the root transform; a
      // stored transform to it is not read as well.
      {"the root only through its root transform",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 72);
         ZqSetCoinFlg(f->subtemplates[2].coinFlg, 0, 2);
         f->subtemplates[2].simpleHmatrix[0] = ST_SimpleHMatrix{0, -48, 0};
       },
       75},
      // Root 0 covers 24 rows, slot 1's stored transform 48; slot 1 is a
      // group mate too, whose chained transform (0, -48) would cover the
      // rest, but a slot related by a code is covered once.
      {"a related group mate only through its stored transform",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 72);
         ZqSetCoinFlg(f->subtemplates[2].coinFlg, 1, 2);
         f->subtemplates[2].simpleHmatrix[1] = ST_SimpleHMatrix{0, 48, 0};
         f->subtemplates[1].rootIndex = 0;
         f->subtemplates[1].rootHmatrix = Rigid(0, 0, 120);
       },
       50},
      // Rows 0-23 through the root; through the group mate, whose chained
      // transform is (72, 0), columns 0-23 as well: 96 x 24 + 24 x 72 of
      // 9216 pixels covered, 56.25 % added.
      {"a group mate without a code through the chained transform",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 0;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 72);
         f->subtemplates[1].rootIndex = 0;
         f->subtemplates[1].rootHmatrix = Rigid(0, -72, 72);
       },
       56},
      // Slot 2 without a root or relation, u of its pixels valid: u x 100 /
      // (cols x rows) added, cut to a whole percent. 53 of 96 x 56 = 5376
      // pixels is 0.986 %, 54 is 1.004 %; 51 of 80 x 64 = 5120 is 0.996 %,
      // 52 is 1.016 %.
      {"53 uncovered pixels of 96 x 56", [](ST_QuorvEnrollTemplate *f) { Unrelated(f, 53); }, 0,
       0, 2, 96, 56},
      {"54 uncovered pixels of 96 x 56", [](ST_QuorvEnrollTemplate *f) { Unrelated(f, 54); }, 1,
       0, 2, 96, 56},
      {"51 uncovered pixels of 80 x 64", [](ST_QuorvEnrollTemplate *f) { Unrelated(f, 51); }, 0,
       0, 2, 80, 64},
      {"52 uncovered pixels of 80 x 64", [](ST_QuorvEnrollTemplate *f) { Unrelated(f, 52); }, 1,
       0, 2, 80, 64},
      // Two slots without a root are no group.
      {"both without a root",
       [](ST_QuorvEnrollTemplate *f) {
         f->subtemplates[2].rootIndex = 255;
         f->subtemplates[2].rootHmatrix = Rigid(0, 0, 0);
         f->subtemplates[1].rootIndex = 255;
         f->subtemplates[1].rootHmatrix = Rigid(0, 0, 0);
       },
       100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ST_QuorvEnrollTemplate &f = Finger();
    f.currentSubtemplatesNum = 3;
    for (int i = 0; i < 3; ++i) {
      ST_SubTemplate &s = f.subtemplates[i];
      AllValid(&s);
      s.rootIndex = static_cast<uint16_t>(i);
      s.rootHmatrix = ST_FullHMatrix{};
      std::memset(s.simpleHmatrix, 0, sizeof s.simpleHmatrix);
      std::memset(s.coinFlg, 0, sizeof s.coinFlg);
    }
    f.subtemplates[c.slot].extendArea = 99;
    c.relate(&f);
    ZqSetSensorColRow(c.cols, c.rows);
    ASSERT_EQ(ZqTemplateExtraAreaRefresh(5, 2), 0);
    ZqSetSensorColRow(96, 96);
    EXPECT_NEAR(f.subtemplates[c.slot].extendArea, c.area, c.slack);
    EXPECT_EQ(int32_t{gQuorvMachInfo.sampleExtendArea}, f.subtemplates[c.slot].extendArea);
  }
}

// The replacement recomputes the added areas of the slots after it: slot 3,
// related to the new slot 1 by a shift of 72 rows, now adds 75 %; roots
// keep theirs.
TEST_F(TemplateReplaceTest, ReplacementRefreshesTheAddedAreasAfterIt) {
  ST_QuorvEnrollTemplate &f = Finger();
  for (int i = 0; i < 5; ++i) AllValid(&f.subtemplates[i]);
  AllValid(src_);
  toTpl_[3] = Rigid(0, 0, -72);
  uint8_t codes[ZQ_COIN_FLG_BYTES] = {};
  ZqSetCoinFlg(codes, 3, 2);
  ASSERT_EQ(ZqTemplateReplace(5, 1, src_, codes, ptrs_), 0);
  EXPECT_EQ(f.subtemplates[3].rootIndex, 1);
  EXPECT_EQ(f.subtemplates[3].extendArea, 75);
  EXPECT_EQ(int32_t{gQuorvMachInfo.sampleExtendArea}, 75);
  EXPECT_EQ(f.subtemplates[2].extendArea, 12) << "a root keeps its area";
  EXPECT_EQ(f.subtemplates[4].extendArea, 14);
}

// A relation whose stored transform packed to all zeros is compared again.
// Slot 0 sees the keypoints of slot 1 at the same places but only in its
// columns 0-47: slot 1 matches it (one inlier a keypoint), is covered there
// and adds the other half (50 %). Slot 2, of other keypoints, does not
// match and adds all of itself. A level past the table asks the strictest
// match score, 20: 20 keypoints match there, 19 do not. With slot 2 as
// slot 1's root, 72 rows off, rows 0-23 are covered as well: 4608 + 48 x 24
// of 9216 pixels, 37.5 % added.
TEST_F(TemplateReplaceTest, ARelationWithoutAStoredTransformIsComparedAgain) {
  struct Case {
    const char *what;
    int keypoints;
    int level;  // -1: the level the algorithm starts with
    int area;   // slot 1's
    bool rooted = false;  // slot 1 under root 2
  };
  const Case cases[] = {
      {"starting level", 20, -1, 50},
      {"a level past the table, 20 keypoints", 20, 29, 50},
      {"a level past the table, 19 keypoints", 19, 29, 100},
      {"a root covering rows 0-23 as well", 20, -1, 37, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<float, float>> xy;
    for (int r = 0; r < 5; ++r)
      for (int col = 0; col < 4; ++col)
        xy.emplace_back(8.0f + 21.0f * col + 3.0f * r, 9.0f + 18.0f * r + 2.0f * col);
    xy.resize(static_cast<size_t>(c.keypoints));
    zq_test::IdentityScene scene(xy, 48);
    if (c.level >= 0) {
      ZqSetAlgFarLevel(28);
      // No setter goes past 28; the level is written as a loaded setting would be.
      gSensorInfor.algVerifyFarLevel = static_cast<uint8_t>(c.level);
    }
    ST_QuorvEnrollTemplate &f = Finger();
    ZqClearSubTemplate(&f.subtemplates[0]);
    ZqClearSubTemplate(&f.subtemplates[1]);
    ASSERT_EQ(ZqSubTemplateCopy(&f.subtemplates[0], &scene.sample), 0);
    ASSERT_EQ(ZqSubTemplateCopy(&f.subtemplates[1], &scene.tpl), 0);
    AllValid(&f.subtemplates[2]);
    f.currentSubtemplatesNum = 3;
    for (int k = 0; k < 3; ++k) {
      ST_SubTemplate &s = f.subtemplates[k];
      s.rootIndex = k == 0 ? 0 : 255;
      std::memset(s.simpleHmatrix, 0, sizeof s.simpleHmatrix);
      std::memset(s.coinFlg, 0, sizeof s.coinFlg);
      if (k > 0) ZqSetCoinFlg(s.coinFlg, 0, 2);
    }
    if (c.rooted) {
      f.subtemplates[1].rootIndex = 2;
      f.subtemplates[1].rootHmatrix = Rigid(0, 0, 72);
    }
    ASSERT_EQ(ZqTemplateExtraAreaRefresh(5, 1), 0);
    EXPECT_EQ(f.subtemplates[1].extendArea, c.area);
    EXPECT_EQ(f.subtemplates[2].extendArea, 100);
  }

  // The same keypoints seen 24 columns apart: slot 1's column x lies at
  // column x + 24 of slot 0, whose mask holds only columns 0-47. Slot 1's
  // columns 0-23 land there: 2304 of 9216 pixels covered, 75 % added (all
  // 48 valid columns of slot 0 would map inside slot 1).
  std::vector<std::pair<float, float>> xy;
  for (int r = 0; r < 5; ++r)
    for (int col = 0; col < 4; ++col)
      xy.emplace_back(28.0f + 16.0f * col + 3.0f * r, 9.0f + 18.0f * r + 2.0f * col);
  zq_test::ShiftedViews views(xy, {0, 24});
  ST_QuorvEnrollTemplate &f = Finger();
  for (int k = 0; k < 2; ++k) {
    ST_SubTemplate &s = f.subtemplates[k];
    ZqClearSubTemplate(&s);
    ASSERT_EQ(ZqSubTemplateCopy(&s, &views.view[k]), 0);
    AllValid(&s);
    s.rootIndex = k == 0 ? 0 : 255;
    std::memset(s.simpleHmatrix, 0, sizeof s.simpleHmatrix);
    std::memset(s.coinFlg, 0, sizeof s.coinFlg);
  }
  for (int r = 0; r < 96; ++r) std::memset(f.subtemplates[0].templatePixValid + r * 12 + 6, 0, 6);
  ZqSetCoinFlg(f.subtemplates[1].coinFlg, 0, 2);
  f.currentSubtemplatesNum = 2;
  ASSERT_EQ(ZqTemplateExtraAreaRefresh(5, 1), 0);
  EXPECT_EQ(f.subtemplates[1].extendArea, 75);
}

}  // namespace
