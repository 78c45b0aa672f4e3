// The finger blob and the single-record encoding: byte layout read by an
// independent parser, round trips, and refusal of damaged blobs without any
// change to the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/ZqAlg/ZqAlgInit.h"
#include "src/ZqAlg/ZqCrc16.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/ZqAlg/ZqTplData.h"
#include "src/ZqAlg/ZqTplLoader.h"
#include "src/image/ZqMemoryManager.h"
#include "src/lib_log_capture.h"
#include "tpl_blob_fixture.h"

namespace {

using tpl_fixture::AlgStateTest;
using tpl_fixture::FillFinger;
using tpl_fixture::FillSample;
using tpl_fixture::FixCrc;
using tpl_fixture::GuardedBytes;
using tpl_fixture::PutU16;
using tpl_fixture::PutU32;
using tpl_fixture::SaveFinger;
using tpl_fixture::U16;
using tpl_fixture::U32;

float F32(const std::vector<uint8_t> &b, size_t off) {
  const uint32_t bits = U32(b, off);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

TEST(Crc16Test, CheckValueAndEmptyInput) {
  const char *check = "123456789";
  EXPECT_EQ(ZqCalCrc16(reinterpret_cast<const uint8_t *>(check), 9), 0xBB3D);
  EXPECT_EQ(ZqCalCrc16(reinterpret_cast<const uint8_t *>(check), 0), 0);
  // No data: 0 whatever the length, and nothing is read.
  EXPECT_EQ(ZqCalCrc16(nullptr, 9), 0);
  EXPECT_EQ(ZqCalCrc16(nullptr, 0), 0);
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  EXPECT_EQ(ZqCalCrc16(bytes.data(), 300), tpl_fixture::ReferenceCrc(bytes.data(), 300));
  // Every length around the eight-byte steps, at every start within one
  // step, equals the bit-by-bit reference.
  for (uint32_t start = 0; start < 8; ++start)
    for (uint32_t n = 0; n <= 40; ++n)
      EXPECT_EQ(ZqCalCrc16(bytes.data() + start, n),
                tpl_fixture::ReferenceCrc(bytes.data() + start, n))
          << "start " << start << " length " << n;
}

class TplDataTest : public AlgStateTest {};

// Blob of finger 1 holding three sub-templates of 5, 0 and 12 keypoints.
TEST_F(TplDataTest, WrittenBlobMatchesTheLayoutByteForByte) {
  const std::vector<int> counts = {5, 0, 12};
  FillFinger(1, counts, 20);
  const std::vector<uint8_t> b = SaveFinger(1);
  ASSERT_EQ(b.size(), 269210u + 44u * 17u);
  const uint8_t head[8] = {0x7d, 0x92, 0x15, 0x14, 0xd0, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(b.data(), head, 8), 0);
  // Finalised by the save.
  for (int i = 0; i < 96; ++i) ASSERT_EQ(U16(b, 8 + 2 * i), i);
  EXPECT_EQ(U16(b, 200), 3);
  EXPECT_EQ(U16(b, 202), 1);
  EXPECT_EQ(U32(b, 204), 20u);     // enrollResult
  EXPECT_EQ(U32(b, 208), 50136u);  // templateSize
  EXPECT_EQ(U32(b, 212), 60u);     // coverageArea
  const uint8_t rec0[4] = {0xe5, 0x01, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(b.data() + 216, rec0, 4), 0);
  const uint8_t bin0[4] = {0x88, 0x04, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(b.data() + 224, bin0, 4), 0);

  size_t off = 216;
  for (int slot = 0; slot < 96; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const ST_SubTemplate &t = gEnrolledTemplate[1]->subtemplates[slot];
    const int n = slot < 3 ? counts[slot] : 0;
    ASSERT_EQ(U32(b, off), 485u);
    ASSERT_EQ(U32(b, off + 4), 44u * n);
    ASSERT_EQ(U32(b, off + 8), 1160u);
    ASSERT_EQ(U32(b, off + 12), 1153u);
    EXPECT_EQ(static_cast<int32_t>(U32(b, off + 16)), t.reservedInt);
    EXPECT_EQ(static_cast<int32_t>(U32(b, off + 20)), t.binWordCnt);
    EXPECT_EQ(U16(b, off + 24), t.extendArea);
    EXPECT_EQ(U16(b, off + 26), t.rootIndex);
    EXPECT_EQ(F32(b, off + 28 + 8), t.rootHmatrix.a02);
    EXPECT_EQ(F32(b, off + 28 + 36), t.rootHmatrix.dtheta);
    for (int e : {0, 95}) {
      const size_t at = off + 68 + 4 * e;
      EXPECT_EQ(static_cast<int8_t>(b[at]), t.simpleHmatrix[e].tx) << "entry " << e;
      EXPECT_EQ(static_cast<int8_t>(b[at + 1]), t.simpleHmatrix[e].ty) << "entry " << e;
      EXPECT_EQ(static_cast<int16_t>(U16(b, at + 2)), t.simpleHmatrix[e].angle) << "entry " << e;
    }
    EXPECT_EQ(b[off + 452] + b[off + 453], n);
    EXPECT_EQ(b[off + 454], t.classNum);
    EXPECT_EQ(b[off + 455], t.templateArea);
    EXPECT_EQ(b[off + 456], t.templateQuality);
    EXPECT_EQ(b[off + 457], t.templateCond);
    EXPECT_EQ(b[off + 458], t.templateExtra);
    EXPECT_EQ(b[off + 459], t.replacedFlg);
    EXPECT_EQ(std::memcmp(b.data() + off + 460, t.reservedBytes, 4), 0);
    EXPECT_EQ(std::memcmp(b.data() + off + 464, t.coinFlg, 25), 0);
    for (int k = 0; k < n; ++k) {
      const size_t fo = off + 489 + 44 * k;
      const ST_Feature &f = t.pTemplateFeature[k];
      EXPECT_EQ(F32(b, fo), f.x);
      EXPECT_EQ(F32(b, fo + 4), f.y);
      EXPECT_EQ(F32(b, fo + 8), f.ori);
      EXPECT_EQ(U32(b, fo + 12 + 4 * 7), f.descr[7]);
    }
    const size_t binAt = off + 489 + 44 * n;
    EXPECT_EQ(std::memcmp(b.data() + binAt, t.templateBinDiscr, 1160), 0);
    EXPECT_EQ(std::memcmp(b.data() + binAt + 1160, t.templatePixValid, 1153), 0);
    if (slot < 3) {
      // The filled records' images as the fixture made them (seed 20 + slot):
      // byte i of the bit image is 3i + seed, of the mask i ^ seed.
      const int seed = 20 + slot;
      for (int i : {0, 1, 1159}) {
        EXPECT_EQ(b[binAt + i], static_cast<uint8_t>(3 * i + seed)) << "bit image byte " << i;
      }
      for (int i : {0, 1, 1152}) {
        EXPECT_EQ(b[binAt + 1160 + i], static_cast<uint8_t>(i ^ seed)) << "mask byte " << i;
      }
    }
    off = binAt + 1160 + 1153;
  }
  ASSERT_EQ(off + 2, b.size());
  EXPECT_EQ(U16(b, off), tpl_fixture::ReferenceCrc(b.data(), off));
}

TEST_F(TplDataTest, WriteDeleteLoadWriteIsByteIdentical) {
  FillFinger(4, {7, 3, 30, 1}, 5);
  const std::vector<uint8_t> first = SaveFinger(4);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(ZqDelTpl(4), 0);
  EXPECT_EQ(ZqGetSubtemplatesNum(4), 0);
  // Loaded into another finger too: the blob does not carry its finger.
  ASSERT_EQ(ZqIniAlgTplData(4, 0, static_cast<uint32_t>(first.size()), first.data()), 0);
  ASSERT_EQ(ZqIniAlgTplData(7, 99, static_cast<uint32_t>(first.size()), first.data()), 0);
  EXPECT_EQ(ZqGetTplDataSize(4), first.size());
  EXPECT_EQ(ZqGetSubtemplatesNum(4), 4);
  EXPECT_EQ(ZqGetTemplateCoverageArea(4), 45);
  EXPECT_EQ(gEnrolledTemplate[4]->subtemplates[2].pTemplateFeature[29].descr[3],
            0x9E3779B9u * static_cast<uint32_t>(7 * 131 + 29 * 8 + 3 + 1));
  EXPECT_EQ(SaveFinger(4), first);
  EXPECT_EQ(SaveFinger(7), first);
}

TEST_F(TplDataTest, SaveRefusesFingersItCannotWrite) {
  uint8_t type = 0;
  uint32_t size = 0;
  std::vector<uint8_t> buf(ZqGetTplDataSize(0));
  // No sub-templates: refused, and the finger is not finalised by it.
  EXPECT_EQ(ZqGetTplData(0, &type, &size, buf.data()), -1);
  EXPECT_EQ(gEnrolledTemplate[0]->validFlg, 0);
  EXPECT_EQ(gEnrolledTemplate[0]->templateSize, 0);
  EXPECT_EQ(ZqSaveTplData(10, &type, &size, buf.data()), -1);
  EXPECT_EQ(ZqSaveTplData(-1, &type, &size, buf.data()), -1);
  EXPECT_EQ(ZqGetTplData(0, &type, &size, nullptr), -1);
  EXPECT_EQ(ZqGetTplDataSize(10), 0u);

  uint32_t off = 0;
  // The finger writer alone: no sub-templates is -1, before the check for
  // a finger not finalised (-2).
  EXPECT_EQ(ZqGetEnrollTplData(0, buf.data(), &off), -1) << "no sub-templates";
  FillFinger(0, {2}, 1);
  EXPECT_EQ(ZqGetEnrollTplData(0, buf.data(), &off), -2) << "not finalised";
  EXPECT_EQ(off, 0u);
  // A finger that could be written, and each missing argument: refused,
  // nothing written, no offset moved, and the finger not finalised.
  EXPECT_EQ(ZqGetEnrollTplData(0, nullptr, &off), -1);
  EXPECT_EQ(ZqGetTplData(0, nullptr, &size, buf.data()), -1);
  EXPECT_EQ(gEnrolledTemplate[0]->validFlg, 0);
  const ST_SubTemplate &slot = gEnrolledTemplate[0]->subtemplates[0];
  EXPECT_EQ(ZqQuorvTemplateToData(&slot, nullptr, buf.data()), -1);
  ZqGetSubTplData(buf.data(), &off, nullptr);
  ZqGetSubTplData(buf.data(), nullptr, &slot);
  ZqGetSubTplData(nullptr, &off, &slot);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(ZqInitEnrollTplData(5, 1000, nullptr, &off), -1);
  EXPECT_EQ(ZqIniAlgTplData_v1(5, 0, 1000, nullptr), -1);
  EXPECT_EQ(ZqIniAlgTplData_v1(10, 0, static_cast<uint32_t>(buf.size()), buf.data()), -1);
  EXPECT_EQ(off, 0u);
  // Each argument missing on its own, and a finger id past the store.
  EXPECT_EQ(ZqGetEnrollTplData(10, buf.data(), &off), -1);
  EXPECT_EQ(ZqGetEnrollTplData(0, buf.data(), nullptr), -1);
  EXPECT_EQ(ZqQuorvTemplateToData(&slot, &off, nullptr), -1);
  EXPECT_EQ(ZqGetTplData(0, &type, nullptr, buf.data()), -1);
  EXPECT_EQ(gEnrolledTemplate[0]->validFlg, 0);
  EXPECT_EQ(ZqInitEnrollTplData(10, 1000, buf.data(), &off), -1);
  EXPECT_EQ(ZqInitEnrollTplData(5, 1000, buf.data(), nullptr), -1);
  EXPECT_EQ(ZqInitSubTplData(1000, buf.data(), nullptr, gEnrolledTemplate[5]->subtemplates), -4);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(ZqGetSubTplDataSize(nullptr), 0u);
  EXPECT_EQ(ZqGetEnrollTplDataSize(10), 0u);
}

// The writer emits nothing its reader would refuse: a record with any of
// these values is not written, and the reported size stays as it was.
TEST_F(TplDataTest, SaveRefusesARecordItsReaderWouldRefuse) {
  struct Case {
    const char *name;
    void (*spoil)(ST_SubTemplate *t);
  };
  const Case cases[] = {
      {"quality 101", [](ST_SubTemplate *t) { t->templateQuality = 101; }},
      {"condition 101", [](ST_SubTemplate *t) { t->templateCond = 101; }},
      {"condition 255", [](ST_SubTemplate *t) { t->templateCond = 255; }},
      {"rootIndex 96", [](ST_SubTemplate *t) { t->rootIndex = 96; }},
      {"binWordCnt past the image", [](ST_SubTemplate *t) { t->binWordCnt = 146; }},
      {"negative binWordCnt", [](ST_SubTemplate *t) { t->binWordCnt = -1; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FillFinger(3, {4, 6}, 8);
    ST_SubTemplate &slot = gEnrolledTemplate[3]->subtemplates[1];
    const ST_SubTemplate kept = slot;
    c.spoil(&slot);
    std::vector<uint8_t> buf(ZqGetTplDataSize(3));
    uint8_t type = 0;
    uint32_t size = 7;
    EXPECT_EQ(ZqGetTplData(3, &type, &size, buf.data()), -1);
    EXPECT_EQ(size, 7u);
    slot = kept;
    EXPECT_EQ(ZqGetTplData(3, &type, &size, buf.data()), 0);
    EXPECT_EQ(size, buf.size());
    ZqDelTpl(3);
  }
}

// Every way a stored blob can be damaged. Each is offered to finger 2,
// which holds another template; neither it nor the heap may change.
TEST_F(TplDataTest, DamagedBlobsAreRefusedAndChangeNothing) {
  FillFinger(1, {6, 4, 9}, 3);
  const std::vector<uint8_t> good = SaveFinger(1);
  ASSERT_FALSE(good.empty());
  const size_t rec0 = 216;
  const size_t rec1 = rec0 + 489 + 6 * 44 + 1160 + 1153;
  struct Case {
    const char *name;
    void (*damage)(std::vector<uint8_t> *b, size_t rec0, size_t rec1);
    bool fixCrc;
    int ret;
  };
  const Case cases[] = {
      {"one flipped byte", [](std::vector<uint8_t> *b, size_t, size_t r1) { (*b)[r1 + 700] ^= 0x10; },
       false, -3},
      {"flipped CRC byte", [](std::vector<uint8_t> *b, size_t, size_t) { b->back() ^= 1; }, false, -3},
      {"bad magic", [](std::vector<uint8_t> *b, size_t, size_t) { (*b)[0] = 0x7e; }, true, -2},
      {"finger headerSize 207", [](std::vector<uint8_t> *b, size_t, size_t) { PutU32(b, 4, 207); },
       true, -2},
      {"count 97", [](std::vector<uint8_t> *b, size_t, size_t) { PutU16(b, 200, 97); }, true, -2},
      {"count 65535", [](std::vector<uint8_t> *b, size_t, size_t) { PutU16(b, 200, 65535); }, true,
       -2},
      {"record headerSize 484", [](std::vector<uint8_t> *b, size_t, size_t r1) { PutU32(b, r1, 484); },
       true, -2},
      {"featBufSize one keypoint short",
       [](std::vector<uint8_t> *b, size_t r0, size_t) { PutU32(b, r0 + 4, 5 * 44); }, true, -2},
      {"keypoint count without features",
       [](std::vector<uint8_t> *b, size_t r0, size_t) { (*b)[r0 + 452] += 1; }, true, -2},
      {"huge featBufSize",
       [](std::vector<uint8_t> *b, size_t r0, size_t) {
         PutU32(b, r0 + 4, 0xFFFFFFD4u);  // 44 x (2^32 / 44) wraps
         (*b)[r0 + 452] = 255;
         (*b)[r0 + 453] = 255;
       },
       true, -2},
      {"foreign sensor size (binBufSize)",
       [](std::vector<uint8_t> *b, size_t, size_t r1) { PutU32(b, r1 + 8, 648); }, true, -2},
      {"foreign sensor size (maskBufSize)",
       [](std::vector<uint8_t> *b, size_t r0, size_t) { PutU32(b, r0 + 12, 641); }, true, -2},
      {"quality 101", [](std::vector<uint8_t> *b, size_t r0, size_t) { (*b)[r0 + 456] = 101; }, true,
       -2},
      {"condition 101", [](std::vector<uint8_t> *b, size_t, size_t r1) { (*b)[r1 + 457] = 101; },
       true, -2},
      {"rootIndex 96", [](std::vector<uint8_t> *b, size_t, size_t r1) { PutU16(b, r1 + 26, 96); },
       true, -2},
      {"binWordCnt past the image",
       [](std::vector<uint8_t> *b, size_t r0, size_t) { PutU32(b, r0 + 20, 146); }, true, -2},
      {"negative binWordCnt",
       [](std::vector<uint8_t> *b, size_t r0, size_t) { PutU32(b, r0 + 20, 0xFFFFFFFFu); }, true,
       -2},
      // A sound blob of a finger that could never match.
      {"validFlg 0", [](std::vector<uint8_t> *b, size_t, size_t) { PutU16(b, 202, 0); }, true, -4},
      {"validFlg 2", [](std::vector<uint8_t> *b, size_t, size_t) { PutU16(b, 202, 2); }, true, -4},
      {"count 0 with validFlg 1", [](std::vector<uint8_t> *b, size_t, size_t) { PutU16(b, 200, 0); },
       true, -4},
      {"validFlg 0 under a stale CRC",
       [](std::vector<uint8_t> *b, size_t, size_t) { PutU16(b, 202, 0); }, false, -3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FillFinger(2, {3, 8}, 40);
    const std::vector<uint8_t> before = SaveFinger(2);
    const int32_t blocks = ZqGetMallocCnts();
    std::vector<uint8_t> bad = good;
    c.damage(&bad, rec0, rec1);
    if (c.fixCrc) FixCrc(&bad);
    GuardedBytes guarded(bad);
    EXPECT_EQ(ZqIniAlgTplData(2, 121, static_cast<uint32_t>(bad.size()), guarded.Limit(bad.size())),
              c.ret);
    EXPECT_EQ(ZqGetMallocCnts(), blocks);
    EXPECT_EQ(SaveFinger(2), before);
    ZqDelTpl(2);
  }
  // The other side of the count's edge: a full finger of 96 loads.
  std::vector<uint8_t> full = good;
  PutU16(&full, 200, 96);
  FixCrc(&full);
  EXPECT_EQ(ZqIniAlgTplData(2, 121, static_cast<uint32_t>(full.size()), full.data()), 0);
  EXPECT_EQ(ZqGetSubtemplatesNum(2), 96);
}

TEST_F(TplDataTest, OccupiedFingerIsEmptiedByALoad) {
  FillFinger(1, {2}, 1);
  const std::vector<uint8_t> blob = SaveFinger(1);
  EXPECT_EQ(ZqIniAlgTplData(1, 0, static_cast<uint32_t>(blob.size()), blob.data()), -2);
  EXPECT_EQ(ZqGetSubtemplatesNum(1), 0);
  EXPECT_EQ(gEnrolledTemplate[1]->subtemplates[0].pTemplateFeature, nullptr);
  EXPECT_EQ(ZqIniAlgTplData(1, 0, static_cast<uint32_t>(blob.size()), blob.data()), 0);
}

// The finger reader on its own, at the offset the blob gives it (no magic,
// no CRC): it loads, and names a short header before looking inside it.
TEST_F(TplDataTest, FingerReaderTakesAFingerAtAnOffset) {
  FillFinger(1, {2, 5}, 6);
  const std::vector<uint8_t> blob = SaveFinger(1);
  ASSERT_FALSE(blob.empty());
  ZqDelTpl(1);
  const uint32_t body = static_cast<uint32_t>(blob.size()) - 2;  // without the CRC
  uint32_t off = 4;
  ASSERT_EQ(ZqInitEnrollTplData(3, body, blob.data(), &off), 0);
  EXPECT_EQ(off, body);
  EXPECT_EQ(ZqGetSubtemplatesNum(3), 2);
  EXPECT_EQ(SaveFinger(3), blob);

  // Header bytes 4..215; its count (bytes 200-201) says 97. With 211 of the
  // 212 header bytes inside tplSize the header is short (-4), whatever the
  // bytes behind tplSize hold; with all 212 the count is read and refused.
  std::vector<uint8_t> bad = blob;
  PutU16(&bad, 200, 97);
  struct Case {
    uint32_t tplSize;
    uint32_t offset;
    int ret;
  };
  const Case cases[] = {{215, 4, -4}, {216, 4, -1}, {3, 4, -4}, {body, body + 1, -4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.tplSize) + " at " + std::to_string(c.offset));
    off = c.offset;
    EXPECT_EQ(ZqInitEnrollTplData(5, c.tplSize, bad.data(), &off), c.ret);
    EXPECT_EQ(off, c.offset);
    EXPECT_EQ(ZqGetSubtemplatesNum(5), 0);
  }
  // A finger header of 207 bytes: -1 at once, as a count past 96 is.
  std::vector<uint8_t> shortHead = blob;
  PutU32(&shortHead, 4, 207);
  off = 4;
  EXPECT_EQ(ZqInitEnrollTplData(5, body, shortHead.data(), &off), -1);
  EXPECT_EQ(off, 4u);
  EXPECT_EQ(ZqGetSubtemplatesNum(5), 0);
  // A sound finger offered to an id past the store: -1, nothing read.
  off = 4;
  EXPECT_EQ(ZqInitEnrollTplData(10, body, blob.data(), &off), -1);
  EXPECT_EQ(off, 4u);
  // A finger that already holds a template: -5, named as such before any
  // record is taken over, and it is emptied.
  off = 4;
  std::vector<std::string> refusals;
  {
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqInitEnrollTplData(3, body, blob.data(), &off), -5);
    for (const std::string &m : log.Messages())
      if (m.find("ret = -5") != std::string::npos) refusals.push_back(m);
  }
  EXPECT_EQ(refusals, std::vector<std::string>{
                          "ZqInitEnrollTplData...fingerId 3 still holds a template, ret = -5"});
  EXPECT_EQ(off, 4u);
  EXPECT_EQ(ZqGetSubtemplatesNum(3), 0);
  EXPECT_EQ(gEnrolledTemplate[3]->subtemplates[0].pTemplateFeature, nullptr);
}

TEST_F(TplDataTest, SingleRecordReadsAndRefusals) {
  ST_SubTemplate *src = ZqCreateTemp();
  ST_SubTemplate *dst = ZqCreateTemp();
  FillSample(src, 3, 2, 9);
  std::vector<uint8_t> rec(ZqGetTplSize(src));
  ASSERT_EQ(rec.size(), 489u + 5 * 44 + 1160 + 1153);
  uint32_t off = 0;
  ASSERT_EQ(ZqQuorvTemplateToData(src, &off, rec.data()), 0);
  ASSERT_EQ(off, rec.size());
  EXPECT_EQ(ZqGetTplSize(nullptr), -1);
  EXPECT_EQ(ZqQuorvTemplateToData(nullptr, &off, rec.data()), -1);
  EXPECT_EQ(off, rec.size());

  struct Case {
    const char *name;
    size_t at;
    uint32_t value;
    int width;
    int ret;
  };
  const Case cases[] = {
      {"binBufSize", 8, 1161, 4, -1}, {"headerSize", 0, 486, 4, -2},
      {"featBufSize", 4, 44, 4, -2},  {"quality", 456, 101, 1, -3},
      {"condition", 457, 200, 1, -3}, {"condition 101", 457, 101, 1, -3},
      {"binWordCnt 146", 20, 146, 4, -2},
      // The mask size alone of another sensor, on each side of this one's.
      {"maskBufSize 1152", 12, 1152, 4, -1}, {"maskBufSize 1154", 12, 1154, 4, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = rec;
    if (c.width == 4) PutU32(&bad, c.at, c.value);
    if (c.width == 1) bad[c.at] = static_cast<uint8_t>(c.value);
    EXPECT_EQ(ZqDataToQuorvTemplate(bad.data(), static_cast<uint16_t>(bad.size()), dst), c.ret);
    EXPECT_EQ(dst->pTemplateFeature, nullptr);
    EXPECT_EQ(dst->featBufSize, 0u);
    EXPECT_EQ(dst->nFeatureNum[0] + dst->nFeatureNum[1], 0) << "no counts without features";
  }
  // The last values the checks take: they load.
  const Case taken[] = {
      {"quality 100", 456, 100, 1, 0}, {"condition 100", 457, 100, 1, 0},
      {"binWordCnt 145, the whole image", 20, 145, 4, 0},
  };
  for (const Case &c : taken) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> edge = rec;
    if (c.width == 4) PutU32(&edge, c.at, c.value);
    if (c.width == 1) edge[c.at] = static_cast<uint8_t>(c.value);
    ST_SubTemplate *t = ZqCreateTemp();
    EXPECT_EQ(ZqDataToQuorvTemplate(edge.data(), static_cast<uint16_t>(edge.size()), t), 0);
    EXPECT_EQ(t->featBufSize, 5u * 44);
    ZqReleaseTemp(t);
  }
  GuardedBytes guarded(rec);
  for (size_t len : {size_t{0}, size_t{488}, size_t{489}, rec.size() - 1}) {
    EXPECT_EQ(ZqDataToQuorvTemplate(guarded.Limit(len), static_cast<uint16_t>(len), dst), -4) << len;
  }
  // Cut inside its head, a record is short whatever the bytes past the cut
  // hold: -4, not the -1 of the other sensor's size written there.
  std::vector<uint8_t> cut = rec;
  PutU32(&cut, 8, 1161);
  for (uint16_t len : {uint16_t{8}, uint16_t{488}}) {
    EXPECT_EQ(ZqDataToQuorvTemplate(cut.data(), len, dst), -4) << len;
  }
  ASSERT_EQ(ZqDataToQuorvTemplate(guarded.Limit(rec.size()), static_cast<uint16_t>(rec.size()), dst),
            0);
  EXPECT_EQ(ZqDataToQuorvTemplate(rec.data(), static_cast<uint16_t>(rec.size()), dst), -5)
      << "target already holds features";
  std::vector<uint8_t> again(rec.size());
  off = 0;
  ZqGetSubTplData(again.data(), &off, dst);
  EXPECT_EQ(again, rec);
  // Two records back to back: each read starts where the last one ended.
  std::vector<uint8_t> two = rec;
  two.insert(two.end(), rec.begin(), rec.end());
  const uint32_t twoSize = static_cast<uint32_t>(two.size());
  ST_SubTemplate *first = ZqCreateTemp();
  ST_SubTemplate *second = ZqCreateTemp();
  off = 0;
  ASSERT_EQ(ZqInitSubTplData(twoSize, two.data(), &off, first), 0);
  EXPECT_EQ(off, rec.size());
  // No bytes at all run past the end (-4); no record to fill lacks every
  // buffer (-5); neither moves the offset.
  EXPECT_EQ(ZqInitSubTplData(twoSize, nullptr, &off, second), -4);
  EXPECT_EQ(ZqInitSubTplData(twoSize, two.data(), &off, nullptr), -5);
  EXPECT_EQ(off, rec.size());
  // The second record cut inside its head (8 and 488 of its 489 bytes
  // inside the size given) is short, whatever its head says past the cut:
  // -4, not the -1 of the other sensor's size written there.
  std::vector<uint8_t> secondCut = two;
  PutU32(&secondCut, rec.size() + 8, 1161);
  for (uint32_t inside : {8u, 488u}) {
    SCOPED_TRACE(inside);
    uint32_t at = static_cast<uint32_t>(rec.size());
    EXPECT_EQ(ZqInitSubTplData(at + inside, secondCut.data(), &at, second), -4);
    EXPECT_EQ(at, rec.size());
  }
  ASSERT_EQ(ZqInitSubTplData(twoSize, two.data(), &off, second), 0);
  EXPECT_EQ(off, two.size());
  EXPECT_EQ(second->pTemplateFeature[4].x, src->pTemplateFeature[4].x);
  // An offset past the end: -4, nothing read.
  off = twoSize + 1;
  EXPECT_EQ(ZqInitSubTplData(twoSize, two.data(), &off, first), -4);
  EXPECT_EQ(off, twoSize + 1);
  // A target without its binarised image or mask cannot take a record
  // (-5); one whose header size was never set takes it and gets it.
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    ST_SubTemplate *t = ZqCreateTemp();
    ST_SubTemplate view = *t;
    if (which == 0) view.templateBinDiscr = nullptr;
    if (which == 1) view.templatePixValid = nullptr;
    if (which == 2) view.headerSize = 0;
    off = 0;
    EXPECT_EQ(ZqInitSubTplData(twoSize, two.data(), &off, &view), which == 2 ? 0 : -5);
    EXPECT_EQ(view.headerSize, 485u);
    EXPECT_EQ(off, which == 2 ? rec.size() : 0u);
    EXPECT_EQ(view.featBufSize, which == 2 ? 5u * 44 : 0u);
    t->pTemplateFeature = view.pTemplateFeature;  // released with t
    ZqReleaseTemp(t);
  }
  ZqReleaseTemp(first);
  ZqReleaseTemp(second);
  ZqReleaseTemp(src);
  ZqReleaseTemp(dst);
}

// A record is written in full whatever it lacks: a missing feature array,
// binarised image or mask, and the bytes of a feature block beyond its
// whole keypoints, come out as zeros over whatever the buffer held.
TEST_F(TplDataTest, MissingPartsOfARecordAreWrittenAsZeros) {
  struct Case {
    const char *name;
    uint32_t featBytes;
    bool features, bin, mask;
  };
  const Case cases[] = {
      {"no feature array", 2 * 44, false, true, true},
      {"a feature block 5 bytes past its keypoints", 2 * 44 + 5, true, true, true},
      {"no binarised image", 2 * 44, true, false, true},
      {"no mask", 2 * 44, true, true, false},
      {"a feature block of one byte", 1, true, true, true},
      {"neither image nor mask", 2 * 44, true, false, false},
      // 60 keypoints: a fill of the odd bytes that ran on past them would
      // reach beyond the record's end.
      {"60 keypoints and a feature block 5 bytes past them", 60 * 44 + 5, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ST_SubTemplate *t = ZqCreateTemp();
    const int keypoints = std::max(2, static_cast<int>(c.featBytes / 44));
    FillSample(t, keypoints / 2, keypoints - keypoints / 2, 6);
    ST_SubTemplate rec = *t;
    rec.featBufSize = c.featBytes;
    if (!c.features) rec.pTemplateFeature = nullptr;
    if (!c.bin) rec.templateBinDiscr = nullptr;
    if (!c.mask) rec.templatePixValid = nullptr;
    constexpr size_t kTail = 512;  // bytes past the record, left as they were
    std::vector<uint8_t> out(489 + c.featBytes + 1160 + 1153 + kTail, 0xEE);
    uint32_t off = 0;
    std::vector<std::string> warnings;
    {
      testing_support::LibLogCapture log;
      ASSERT_EQ(ZqQuorvTemplateToData(&rec, &off, out.data()), 0);
      for (const std::string &m : log.Messages())
        if (m.find(" = 0x") != std::string::npos) warnings.push_back(m);
    }
    ASSERT_EQ(off, out.size() - kTail);
    // A missing image or mask is warned about, with its null address and
    // the bytes written in its place.
    std::vector<std::string> missing;
    if (!c.bin)
      missing.push_back(
          "ZqGetSubTplData...pSubTemplate->templateBinDiscr = 0x0, pSubTemplate->binBufSize = 1160");
    if (!c.mask)
      missing.push_back(
          "ZqGetSubTplData...pSubTemplate->templatePixValid = 0x0, pSubTemplate->maskBufSize = 1153");
    EXPECT_EQ(warnings, missing);
    EXPECT_EQ(U32(out, 4), c.featBytes);
    const size_t feat = 489, bin = feat + c.featBytes, mask = bin + 1160;
    auto zeros = [&](size_t from, size_t n) {
      for (size_t i = from; i < from + n; ++i)
        if (out[i] != 0) return false;
      return true;
    };
    if (c.features) {
      const size_t whole = c.featBytes / 44 * 44;
      if (whole > 0) {
        EXPECT_EQ(F32(out, feat + 44), t->pTemplateFeature[1].x);
      }
      EXPECT_TRUE(zeros(feat + whole, c.featBytes - whole));
    } else {
      EXPECT_TRUE(zeros(feat, c.featBytes));
    }
    // The images as the fixture made them (seed 6): byte i of the bit image
    // is 3i + 6, of the mask i ^ 6.
    bool binAsMade = true, maskAsMade = true;
    for (size_t i = 0; i < 1160; ++i) binAsMade &= out[bin + i] == static_cast<uint8_t>(3 * i + 6);
    for (size_t i = 0; i < 1153; ++i) maskAsMade &= out[mask + i] == static_cast<uint8_t>(i ^ 6);
    EXPECT_TRUE(c.bin ? binAsMade : zeros(bin, 1160));
    EXPECT_TRUE(c.mask ? maskAsMade : zeros(mask, 1153));
    EXPECT_TRUE(std::all_of(out.end() - kTail, out.end(), [](uint8_t v) { return v == 0xEE; }))
        << "nothing past the record";
    ZqReleaseTemp(t);
  }
}

// Writing and reading a record each log its keypoint counts: the sum, then
// each group's (3 and 4 here, both unlike the record's 2 groups).
TEST_F(TplDataTest, RecordsLogTheirKeypointCountsWrittenAndRead) {
  ST_SubTemplate *src = ZqCreateTemp();
  ST_SubTemplate *dst = ZqCreateTemp();
  FillSample(src, 3, 4, 5);
  std::vector<uint8_t> rec(ZqGetTplSize(src));
  std::vector<std::string> counts;
  {
    testing_support::LibLogCapture log;
    uint32_t off = 0;
    ASSERT_EQ(ZqQuorvTemplateToData(src, &off, rec.data()), 0);
    ASSERT_EQ(ZqDataToQuorvTemplate(rec.data(), static_cast<uint16_t>(rec.size()), dst), 0);
    for (const std::string &m : log.Messages())
      if (m.find("...n = ") != std::string::npos) counts.push_back(m);
  }
  EXPECT_EQ(counts, (std::vector<std::string>{"ZqGetSubTplData...n = 7, N[0] = 3, N[1] = 4",
                                              "ZqInitSubTplData...n = 7, N[0] = 3, N[1] = 4"}));
  ZqReleaseTemp(src);
  ZqReleaseTemp(dst);
}

TEST_F(TplDataTest, LoadCurrentUpdateTemplateFillsTheUpdateRecord) {
  ST_SubTemplate *src = ZqCreateTemp();
  FillSample(src, 4, 4, 2);
  std::vector<uint8_t> rec(ZqGetTplSize(src));
  uint32_t off = 0;
  ZqGetSubTplData(rec.data(), &off, src);
  const int32_t blocks = ZqGetMallocCnts();
  std::vector<uint8_t> bad = rec;
  bad[456] = 101;
  EXPECT_EQ(ZqLoadCurrentUpdateTemplate(3, 7, static_cast<uint16_t>(bad.size()), bad.data()), -2);
  EXPECT_EQ(gQuorvTempupdateInfor->updateFlag, 0);
  EXPECT_EQ(ZqGetMallocCnts(), blocks);
  {
    testing_support::LibLogCapture log;
    ASSERT_EQ(ZqLoadCurrentUpdateTemplate(3, 7, static_cast<uint16_t>(rec.size()), rec.data()), 0);
    for (const std::string &m : log.Messages())
      EXPECT_EQ(m.find("updateVerifyTemplate"), std::string::npos) << m;
  }
  const ST_QuorvTempupdateInfor &u = *gQuorvTempupdateInfor;
  EXPECT_EQ(u.updateFlag, 1);
  EXPECT_EQ(u.updateFingerId, 3);
  EXPECT_EQ(u.updateTag, 7);
  ASSERT_NE(u.updateVerifyTemplate.pTemplateFeature, nullptr);
  EXPECT_EQ(u.updateVerifyTemplate.pTemplateFeature[7].x, src->pTemplateFeature[7].x);
  EXPECT_EQ(ZqGetMallocCnts(), blocks + 1) << "only the sample's feature block stays";
  // Without an update record there is nothing to fill: -1, and the sample
  // read for it is released.
  ST_QuorvTempupdateInfor *kept = gQuorvTempupdateInfor;
  gQuorvTempupdateInfor = nullptr;
  std::vector<std::string> errors;
  {
    testing_support::LibLogCapture log;
    EXPECT_EQ(ZqLoadCurrentUpdateTemplate(3, 7, static_cast<uint16_t>(rec.size()), rec.data()), -1);
    for (const std::string &m : log.Messages())
      if (m.find("updateVerifyTemplate") != std::string::npos) errors.push_back(m);
  }
  gQuorvTempupdateInfor = kept;
  // The failure is named (a load that succeeds, above, names nothing).
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "ZqLoadCurrentUpdateTemplate...gQuorvTempupdateInfor->updateVerifyTemplate."
                        "pTemplateFeature == NULL"}));
  EXPECT_EQ(ZqGetMallocCnts(), blocks + 1);
  ZqReleaseTemp(src);
}

// A small sensor keeps the blob short enough to offer every truncation.
class TplTruncationTest : public AlgStateTest {
 protected:
  int Cols() const override { return 16; }
  int Rows() const override { return 12; }
};

TEST_F(TplTruncationTest, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  FillFinger(0, {3, 0, 2}, 11);
  const std::vector<uint8_t> blob = SaveFinger(0);
  ASSERT_EQ(blob.size(), 218u + 96u * (489 + 32 + 25) + 5u * 44);
  ZqDelTpl(0);
  GuardedBytes guarded(blob);
  const int32_t blocks = ZqGetMallocCnts();
  for (size_t len = 0; len < blob.size(); ++len) {
    const int ret = ZqIniAlgTplData(0, 0, static_cast<uint32_t>(len), guarded.Limit(len));
    if (ret != -2) ADD_FAILURE() << "length " << len << " gave " << ret;
    if (ZqGetMallocCnts() != blocks) FAIL() << "length " << len << " allocated";
  }
  // The current reader on its own logs the blob's first word, 0 when it is
  // shorter than that word; it is refused without reading past tplSize (the
  // byte behind it is not readable).
  for (uint32_t len = 0; len <= 4; ++len) {
    std::vector<std::string> flags;
    {
      testing_support::LibLogCapture log;
      EXPECT_EQ(ZqIniAlgTplData_v1(0, 0, len, guarded.Limit(len)), -2) << "length " << len;
      for (const std::string &m : log.Messages())
        if (m.find("tpl_flag") != std::string::npos) flags.push_back(m);
    }
    EXPECT_EQ(flags, std::vector<std::string>{std::string("ZqIniAlgTplData_v1...tpl_flag = ") +
                                              (len < 4 ? "0x0" : "0x1415927d") +
                                              ", flag_v1 = 0x1415926d, flag_v2 = 0x1415927d"})
        << "length " << len;
  }
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
  EXPECT_EQ(ZqIniAlgTplData(0, 0, static_cast<uint32_t>(blob.size()), guarded.Limit(blob.size())), 0);
  EXPECT_EQ(SaveFinger(0), blob);
  // A record without keypoints loads as no feature block at all.
  EXPECT_NE(gEnrolledTemplate[0]->subtemplates[0].pTemplateFeature, nullptr);
  EXPECT_EQ(gEnrolledTemplate[0]->subtemplates[1].pTemplateFeature, nullptr);
  EXPECT_EQ(ZqGetMallocCnts(), blocks + 2) << "one block for each of the two records with keypoints";
}

TEST_F(TplTruncationTest, BlobOfAnotherSensorSizeIsRefused) {
  FillFinger(0, {3}, 1);
  const std::vector<uint8_t> small = SaveFinger(0);
  ZqDelTpl(0);
  ZqDestroyIntiAlg();
  ZqSetSensorColRow(96, 96);
  ASSERT_EQ(ZqInitAlgorithm(), 0);
  EXPECT_EQ(ZqIniAlgTplData(0, 0, static_cast<uint32_t>(small.size()), small.data()), -2);
  EXPECT_EQ(ZqGetSubtemplatesNum(0), 0);
}

}  // namespace
