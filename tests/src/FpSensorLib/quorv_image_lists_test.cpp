// The rescan, enrol-image and image-template lists: numbering and its wrap,
// take, copy, invalidation with compaction, the size guard and the messages
// of empty lists.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/FpSensorLib/sensorlib_fixture.h"
#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/image/ZqAlloc.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using sensorlib_test::HostLog;
using sensorlib_test::SensorLibTest;

// Frames are 4 by 3 pixels, so every image the fixture appends is stored at 12 bytes; the size
// guard test's log line quotes this 12.
constexpr uint8_t kCols = 4, kRows = 3;
constexpr uint16_t kSize = kCols * kRows;

// A frame of the test size filled with `v`.
std::vector<uint8_t> Frame(uint8_t v) { return std::vector<uint8_t>(kSize, v); }

// Number and first image byte of every node, in list order.
std::vector<std::pair<int, int>> Nodes(const ImageRescanNode *head) {
  std::vector<std::pair<int, int>> out;
  for (const ImageRescanNode *n = head; n != nullptr; n = n->pNext) {
    // Walks pNext until null and pairs each node's number with its first image byte; -1 marks a
    // node whose image buffer is null.
    out.emplace_back(n->currentCnt, n->imageRescanBuf != nullptr ? n->imageRescanBuf[0] : -1);
  }
  return out;
}

// Each test starts from created resources, the 4 by 3 sensor size and an empty host log, so a test
// can compare the log exactly against the messages it expects.
class ImageListsTest : public SensorLibTest {
 protected:
  void SetUp() override {
    SensorLibTest::SetUp();
    Create();
    // The size is set before any append because each node keeps the image length that was
    // configured when it was appended.
    quorv_SetFpSensorColsRows(kCols, kRows);
    // Clearing here keeps setup messages out of the exact log comparisons made later.
    HostLog().clear();
  }
  // Appends frames filled with 10, 20, 30, ... to the enrol list.
  static void EnrollFrames(int count) {
    // Frame i is filled with 10 * i, so enrol node n starts with byte 10 * n; the third frame, for
    // example, holds 30.
    for (int i = 1; i <= count; ++i) quorv_SaveEnrollImage(Frame(static_cast<uint8_t>(10 * i)).data());
  }
};

TEST_F(ImageListsTest, AppendsNumberFromEachListsFirstNumber) {
  // The count may be stored into any byte, even the tail's own number: the
  // rescan list's only node keeps its 0, and 0 is the answer.
  quorv_SaveRescanImage(Frame(1).data());
  // Passing the head's own number byte as the output still gives 0, because the only rescan node
  // carries number 0.
  EXPECT_EQ(quorv_GetFpImageNum(&g_imageRescan->currentCnt), 0);
  EXPECT_EQ(g_imageRescan->currentCnt, 0);
  // Empties every list so the numbering below starts fresh.
  quorv_ImageListsResetForTest();
  for (uint8_t v : {1, 2, 3}) {
    quorv_SaveRescanImage(Frame(v).data());
    quorv_SaveEnrollImage(Frame(v).data());
  }
  // The rescan list numbers from 0 and the enrol list from 1, each from its own first number.
  EXPECT_EQ(Nodes(g_imageRescan), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(Nodes(g_enrollImage), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}}));
  for (const ImageRescanNode *n = g_enrollImage; n != nullptr; n = n->pNext) {
    EXPECT_EQ(n->isValid, 1);
    EXPECT_EQ(n->index, 0);
    EXPECT_EQ(n->imageLen, kSize);
  }
  uint8_t num = 0;
  // The reply and the stored byte are both the tail's number, which is 2 after three rescan
  // appends numbered 0, 1 and 2.
  EXPECT_EQ(quorv_GetFpImageNum(&num), 2);
  EXPECT_EQ(num, 2);
  EXPECT_EQ(quorv_GetEnrollImageNum(), 3);
  // Successful appends and lookups write nothing to the host log.
  EXPECT_TRUE(HostLog().empty());
}

TEST_F(ImageListsTest, NumbersWrapAfter255AndLookupsFindTheFirstCarrier) {
  // Frame i holds byte i, so until the wrap each node's first byte equals its number.
  for (int i = 0; i < 257; ++i) quorv_SaveRescanImage(Frame(static_cast<uint8_t>(i)).data());
  const std::vector<std::pair<int, int>> nodes = Nodes(g_imageRescan);
  ASSERT_EQ(nodes.size(), 257u);
  EXPECT_EQ(nodes[255], std::make_pair(255, 255));
  // The number is a uint8_t, so the 257th node (position 256) wraps to 0.
  EXPECT_EQ(nodes[256], std::make_pair(0, 0)) << "255 is followed by 0";
  uint8_t num = 9;
  EXPECT_EQ(quorv_GetFpImageNum(&num), 0);
  EXPECT_EQ(num, 0);
  // Mark the two carriers of 0 apart: the head holds 0s, the 257th node 7s.
  ImageRescanNode *tail = g_imageRescan;
  while (tail->pNext != nullptr) tail = tail->pNext;
  // The head and the tail both carry number 0 and both hold 0 bytes; writing 7 into the tail tells
  // them apart.
  tail->imageRescanBuf[0] = 7;
  std::vector<uint8_t> dst(kSize, 0xee);
  quorv_GetFpImageBuffOnly(dst.data(), kSize, 0);
  EXPECT_EQ(dst, Frame(0)) << "the head carries 0 first";
  // The take unlinks the first node carrying 0, so the head becomes the node numbered 1.
  quorv_GetFpImageBuff(dst.data(), kSize, 0);
  EXPECT_EQ(g_imageRescan->currentCnt, 1) << "the head was taken";
  quorv_GetFpImageBuffOnly(dst.data(), kSize, 0);
  EXPECT_EQ(dst[0], 7) << "now the wrapped node carries 0";
}

TEST_F(ImageListsTest, TakeCopiesUnlinksAndFrees) {
  struct Case {
    uint8_t n;
    std::vector<std::pair<int, int>> left;
    int copied;  // first byte copied, or -1 when dst stays untouched
  } cases[] = {
      {2, {{1, 10}, {3, 30}}, 20},
      {1, {{2, 20}, {3, 30}}, 10},
      {3, {{1, 10}, {2, 20}}, 30},
      {4, {{1, 10}, {2, 20}, {3, 30}}, -1},
  };
  for (const Case &c : cases) {
    // Each case starts again from three enrol frames; the log is only checked once, after the
    // loop, for the whole table.
    SCOPED_TRACE(testing::Message() << "take " << int(c.n));
    quorv_ImageListsResetForTest();
    EnrollFrames(3);
    // Kept so the test can check that taking any node other than number 1 leaves the head pointer
    // unchanged.
    const ImageRescanNode *head = g_enrollImage;
    std::vector<uint8_t> dst(kSize, 0xee);
    quorv_GetEnrollImageBuff(dst.data(), kSize, c.n);
    EXPECT_EQ(Nodes(g_enrollImage), c.left);
    EXPECT_EQ(dst, c.copied < 0 ? std::vector<uint8_t>(kSize, 0xee)
                                : Frame(static_cast<uint8_t>(c.copied)));
    if (c.n != 1) {
      EXPECT_EQ(g_enrollImage, head) << "the head stays";
    }
    // The tail's number: gaps stay until compaction.
    EXPECT_EQ(quorv_GetEnrollImageNum(), c.left.back().first);
  }
  EXPECT_TRUE(HostLog().empty());
}

TEST_F(ImageListsTest, CopyLeavesTheListAsItIs) {
  EnrollFrames(3);
  std::vector<uint8_t> dst(kSize, 0xee);
  // Only len bytes are copied, so 5 bytes of node 3 (value 30) are written and the rest of dst
  // stays 0xee.
  quorv_GetEnrollImageBuffOnly(dst.data(), 5, 3);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 5), std::vector<uint8_t>(5, 30));
  EXPECT_EQ(dst[5], 0xee) << "only len bytes";
  EXPECT_EQ(Nodes(g_enrollImage).size(), 3u);
}

TEST_F(ImageListsTest, DeleteInvalidCompactsAndRenumbers) {
  struct Case {
    std::vector<uint8_t> invalid;
    std::vector<std::pair<int, int>> left;
  } cases[] = {
      {{2}, {{1, 10}, {2, 30}}},
      {{1}, {{1, 20}, {2, 30}}},
      {{3}, {{1, 10}, {2, 20}}},
      {{1, 3}, {{1, 20}}},
      {{1, 2, 3}, {}},
      {{9}, {{1, 10}, {2, 20}, {3, 30}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "invalid count " << c.invalid.size() << ", first "
                                    << int(c.invalid[0]));
    quorv_ImageListsResetForTest();
    EnrollFrames(3);
    // Marking only flags a node; nodes leave the list in the delete call that follows.
    for (uint8_t n : c.invalid) quorv_SetEnrollImageInvalid(n);
    quorv_DeleteInvalidEnrollImage();
    EXPECT_EQ(Nodes(g_enrollImage), c.left);
    // The all-invalid case leaves an empty list and skips the append check.
    if (!c.left.empty()) {
      // The new tail ends the list and new appends follow its number.
      quorv_SaveEnrollImage(Frame(99).data());
      // After compaction the next append numbers from the new tail: two survivors mean the new
      // node gets 3.
      EXPECT_EQ(Nodes(g_enrollImage).back(),
                std::make_pair(static_cast<int>(c.left.size()) + 1, 99));
    }
  }
}

TEST_F(ImageListsTest, DeleteInvalidRenumbersAfterGaps) {
  EnrollFrames(4);
  // The take leaves the gap 1, 3, 4; the delete renumbers the survivors even though none of them
  // is invalid.
  quorv_GetEnrollImageBuff(nullptr, 0, 2);  // leaves 1, 3, 4
  quorv_DeleteInvalidEnrollImage();
  EXPECT_EQ(Nodes(g_enrollImage), (std::vector<std::pair<int, int>>{{1, 10}, {2, 30}, {3, 40}}));
}

// Images are stored at the size configured when they were appended; a read
// for more bytes than a node holds must not run past its buffer.
TEST_F(ImageListsTest, ReadsBeyondTheStoredImageCopyNothing) {
  quorv_SaveRescanImage(Frame(5).data());
  quorv_SaveRescanImage(Frame(6).data());
  // The sensor is now 8 by 8, or 64 bytes, but the two stored nodes still hold 12 bytes each.
  quorv_SetFpSensorColsRows(8, 8);
  HostLog().clear();
  std::vector<uint8_t> dst(64, 0xee);
  quorv_GetFpImageBuffOnly(dst.data(), 64, 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xee));
  // The take still unlinks node 0 even though the oversized read copies nothing.
  quorv_GetFpImageBuff(dst.data(), 64, 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xee));
  EXPECT_EQ(Nodes(g_imageRescan), (std::vector<std::pair<int, int>>{{1, 6}}))
      << "the take still removes the node";
  EXPECT_EQ(HostLog(),
            (std::vector<std::string>{
                "quorv_GetFpImageBuffOnly...len = 64 is larger than the image (12)",
                "quorv_GetFpImageBuff...len = 64 is larger than the image (12)"}));
  // A read at the stored length still succeeds after the size change.
  quorv_GetFpImageBuffOnly(dst.data(), kSize, 1);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + kSize), Frame(6));
  // New appends take the new size.
  quorv_SaveRescanImage(std::vector<uint8_t>(64, 8).data());
  quorv_GetFpImageBuffOnly(dst.data(), 64, 2);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 8));
}

TEST_F(ImageListsTest, EmptyListsAndBadArgumentsReportThemselves) {
  struct Case {
    const char *message;
    // Each call must log exactly one line, written as it stands, and leave all three lists null.
    void (*call)();
  } cases[] = {
      {"quorv_GetFpImageBuff...g_imageRescan is empty!",
       [] { quorv_GetFpImageBuff(nullptr, kSize, 0); }},
      {"quorv_GetFpImageBuffOnly...g_imageRescan is empty!",
       [] { quorv_GetFpImageBuffOnly(nullptr, kSize, 0); }},
      {"quorv_GetEnrollImageBuff...g_enrollImage is empty!",
       [] { quorv_GetEnrollImageBuff(nullptr, kSize, 1); }},
      {"quorv_GetEnrollImageBuffOnly......g_enrollImage is empty!",
       [] { quorv_GetEnrollImageBuffOnly(nullptr, kSize, 1); }},
      {"quorv_SetEnrollImageInvalid......g_enrollImage is empty!",
       [] { quorv_SetEnrollImageInvalid(1); }},
      {"quorv_DeleteInvalidEnrollImage......g_enrollImage is empty!",
       [] { quorv_DeleteInvalidEnrollImage(); }},
      {"quorv_GetEnrollImageNum...NO enroll image!", [] { EXPECT_EQ(quorv_GetEnrollImageNum(), 0); }},
      {"quorv_DestroyRescanImage...g_imageRescan is empty, do nothing!",
       [] { quorv_DestroyRescanImage(); }},
      {"quorv_DestroyEnrollImage...g_enrollImage is empty, do nothing!",
       [] { quorv_DestroyEnrollImage(); }},
      {"quorv_GetImageTplBuff...tplNodeList is empty!", [] { quorv_GetImageTplBuff(nullptr, 1); }},
      {"quorv_GetImageTplBuffOnly......tplNodeList is empty!",
       [] { quorv_GetImageTplBuffOnly(nullptr, 1); }},
      {"quorv_SetImageTplInvalid......tplNodeList is empty!", [] { quorv_SetImageTplInvalid(1); }},
      {"quorv_DeleteInvalidImageTpl......tplNodeList is empty!",
       [] { quorv_DeleteInvalidImageTpl(); }},
      {"quorv_GetImageTplNum...NO image tpls!", [] { EXPECT_EQ(quorv_GetImageTplNum(), 0); }},
      {"quorv_GetImageTplLen......tplNodeList is empty!",
       [] { EXPECT_EQ(quorv_GetImageTplLen(1), 0u); }},
      {"quorv_DestroyImageTpl...tplNodeList is empty, do nothing!", [] { quorv_DestroyImageTpl(); }},
      {"quorv_GetFpImageNum......NO rescan image!",
       [] {
         uint8_t num = 0;
         // An empty rescan list writes 255 into the output and returns -1.
         EXPECT_EQ(quorv_GetFpImageNum(&num), -1);
         EXPECT_EQ(num, 255);
       }},
      {"quorv_GetFpImageNum......input error", [] { EXPECT_EQ(quorv_GetFpImageNum(nullptr), -1); }},
      {"quorv_SaveEnrollImage...buf = NULL", [] { quorv_SaveEnrollImage(nullptr); }},
      {"quorv_SaveRescanImage...no config info, call quorv_SensorResourceCreate first!",
       [] {
         // This case is last because it destroys the config record, and any case after it would
         // run without that record.
         quorv_config_destroy();
         quorv_SaveRescanImage(Frame(1).data());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    HostLog().clear();
    c.call();
    EXPECT_EQ(HostLog(), std::vector<std::string>{c.message});
    // No failed call may create a node in any list.
    EXPECT_EQ(g_imageRescan, nullptr);
    EXPECT_EQ(g_enrollImage, nullptr);
    EXPECT_EQ(tplNodeList, nullptr);
  }
}

TEST_F(ImageListsTest, EveryNodeLeavingAListIsFreedWithItsImage) {
  // Three enrol images and one rescan image hold two blocks each (a node
  // and its image); each operation frees the blocks of the nodes it drops.
  struct Case {
    const char *name;
    void (*op)();
    int freed;  // blocks
  } cases[] = {
      {"take the middle node", [] { quorv_GetEnrollImageBuff(nullptr, 0, 2); }, 2},
      {"take the head", [] { quorv_GetEnrollImageBuff(nullptr, 0, 1); }, 2},
      {"take a missing node", [] { quorv_GetEnrollImageBuff(nullptr, 0, 4); }, 0},
      {"copy a node", [] { quorv_GetEnrollImageBuffOnly(nullptr, 0, 2); }, 0},
      {"delete the first and the last",
       [] {
         quorv_SetEnrollImageInvalid(1);
         quorv_SetEnrollImageInvalid(3);
         quorv_DeleteInvalidEnrollImage();
       },
       4},
      {"destroy the enrol list", [] { quorv_DestroyEnrollImage(); }, 6},
      {"destroy the rescan list", [] { quorv_DestroyRescanImage(); }, 2},
      {"reset every list", [] { quorv_ImageListsResetForTest(); }, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The reset makes the baseline a state with all lists empty for every case.
    quorv_ImageListsResetForTest();
    const int32_t empty = gMallocCnts;
    EnrollFrames(3);
    quorv_SaveRescanImage(Frame(1).data());
    ASSERT_EQ(gMallocCnts, empty + 8);
    c.op();
    EXPECT_EQ(gMallocCnts, empty + 8 - c.freed);
  }
  // Leaves no counted blocks behind after the last case.
  quorv_ImageListsResetForTest();
}

// Nothing in the library appends to the template list; a host that links
// nodes into it (blocks of ZqAlloc) gets the same operations, each node
// read at its own length.
TEST_F(ImageListsTest, TemplateNodesAreReadAtTheirOwnLength) {
  const auto node = [](uint8_t number, std::vector<uint8_t> bytes) {
    // Each hand-built node is two ZqAlloc blocks, the node and its buffer, the same count the take
    // and reset are checked against.
    auto *n = static_cast<ImageTplNode *>(ZqAlloc(sizeof(ImageTplNode)));
    n->tplBuf = static_cast<uint8_t *>(ZqAlloc(static_cast<int>(bytes.size())));
    std::copy(bytes.begin(), bytes.end(), n->tplBuf);
    n->len = static_cast<uint32_t>(bytes.size());
    n->currentCnt = number;
    n->isValid = 1;
    return n;
  };
  const int32_t empty = gMallocCnts;
  tplNodeList = node(1, {1, 2, 3});
  tplNodeList->pNext = node(2, {4, 5, 6, 7, 8});
  EXPECT_EQ(quorv_GetImageTplNum(), 2);
  // The length is read from the node itself; a number that no node carries gives 0.
  EXPECT_EQ(quorv_GetImageTplLen(2), 5u);
  EXPECT_EQ(quorv_GetImageTplLen(3), 0u);
  std::vector<uint8_t> dst(8, 0xee);
  quorv_GetImageTplBuffOnly(dst.data(), 2);
  EXPECT_EQ(dst, (std::vector<uint8_t>{4, 5, 6, 7, 8, 0xee, 0xee, 0xee}));
  dst.assign(8, 0xee);
  quorv_GetImageTplBuffOnly(dst.data(), 3);
  EXPECT_EQ(dst, std::vector<uint8_t>(8, 0xee)) << "no node 3";
  // Taking node 1 copies its 3 bytes and unlinks the head, so node 2 becomes the head and only its
  // two blocks remain.
  quorv_GetImageTplBuff(dst.data(), 1);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 0xee, 0xee, 0xee, 0xee, 0xee}));
  ASSERT_NE(tplNodeList, nullptr);
  EXPECT_EQ(tplNodeList->currentCnt, 2) << "the take unlinked node 1";
  EXPECT_EQ(gMallocCnts, empty + 2);
  tplNodeList->pNext = node(3, {9});
  // After node 2 is deleted, node 3 is renumbered to 1 and keeps its 1-byte length.
  quorv_SetImageTplInvalid(2);
  quorv_DeleteInvalidImageTpl();
  ASSERT_NE(tplNodeList, nullptr);
  EXPECT_EQ(tplNodeList->currentCnt, 1) << "renumbered from 1";
  EXPECT_EQ(quorv_GetImageTplLen(1), 1u);
  // A node that lost its buffer has no length, whatever len still says.
  auto *bare = static_cast<ImageTplNode *>(ZqAlloc(sizeof(ImageTplNode)));
  // This node has len 6 but no tplBuf, and its length must still read as 0.
  bare->len = 6;
  bare->currentCnt = 2;
  bare->isValid = 1;
  tplNodeList->pNext = bare;
  EXPECT_EQ(quorv_GetImageTplLen(2), 0u);
  // The reset frees the hand-built nodes too, including the bare node's single block, so the
  // counter returns to the baseline.
  quorv_ImageListsResetForTest();
  EXPECT_EQ(tplNodeList, nullptr);
  EXPECT_EQ(gMallocCnts, empty);
  EXPECT_TRUE(HostLog().empty());
}

TEST_F(ImageListsTest, DestroyEmptiesEachList) {
  EnrollFrames(2);
  quorv_SaveRescanImage(Frame(1).data());
  // Destroying the enrol list leaves the rescan list in place; only the resource teardown below
  // clears the rescan list and the config pointer.
  quorv_DestroyEnrollImage();
  EXPECT_EQ(g_enrollImage, nullptr);
  EXPECT_NE(g_imageRescan, nullptr);
  quorv_SensorResourceDestroy();
  EXPECT_EQ(g_imageRescan, nullptr);
  EXPECT_EQ(g_pQuorvConfigInfo, nullptr);
}

}  // namespace
