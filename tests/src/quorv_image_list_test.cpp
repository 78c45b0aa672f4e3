// The slide image list: append, read back by position, delete, invalidate,
// compact, count, capture numbers, the byte-sized limits and allocation
// failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "lib_log_capture.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using testing_support::FailAllocationsAfter;
using testing_support::LibLogCapture;
using testing_support::StopAllocFailures;
using Bytes = std::vector<uint8_t>;

constexpr int kCols = 4, kRows = 3, kLen = kCols * kRows;

// Each test starts with a fresh SPI record sized 4 x 3 and must end with an empty list and the
// allocation counter back at its start. That makes every test a leak check for the nodes and their
// image copies too.
class ImageList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is read before the SPI record is created, so TearDown's comparison also covers
    // the record's own allocations, which quorv_destroy_spi_instance frees.
    start_ = ZqGetMallocCnts();
    ASSERT_NE(quorv_get_spi_instance(), nullptr);
    // The image length used by quorv_SaveImage comes from this size in the SPI record, so every
    // save copies kLen = 4 * 3 = 12 bytes.
    quorv_SetimageColsRows(kCols, kRows);
  }
  void TearDown() override {
    quorv_destroy_spi_instance();  // also empties the list
    EXPECT_EQ(g_imageSave, nullptr);
    EXPECT_EQ(ZqGetMallocCnts(), start_);
  }

  // Saves an image whose every byte is `fill`.
  static void Save(uint8_t fill) {
    // The vector is freed when Save returns, so a later read-back of the right bytes shows the
    // list keeps its own copy.
    Bytes img(kLen, fill);
    quorv_SaveImage(img.data());
  }
  static void SaveN(int n) {
    // Fills start at 1, so in a fresh list image i has fill i, position i and capture number i.
    // FillAt can then tell which save a position holds.
    for (int i = 1; i <= n; ++i) Save(static_cast<uint8_t>(i));
  }

  // (position, capture number, valid) of every node in list order.
  struct Node {
    // cnt is the node's position (currentCnt), index is its capture number and valid is its
    // isValid flag. The field order matches the brace lists used in the tests.
    int cnt, index, valid;
    bool operator==(const Node &o) const {
      return cnt == o.cnt && index == o.index && valid == o.valid;
    }
  };
  static std::vector<Node> Nodes() {
    std::vector<Node> out;
    // Walks g_imageSave directly through pNext, so the list is seen as stored, including any gaps
    // left by delete-by-position.
    for (const ImageRescanNode *n = g_imageSave; n != nullptr; n = n->pNext) {
      out.push_back({n->currentCnt, n->index, n->isValid});
    }
    return out;
  }
  // First byte of the image at position cnt, or -1 when nothing is copied.
  static int FillAt(uint8_t cnt) {
    // 0xEE marks untouched bytes; no test saves fill 0xEE, so an unchanged buffer means nothing
    // was copied.
    Bytes dst(kLen, 0xEE);
    quorv_get_sensor_image_buff(dst.data(), kLen, cnt);
    if (dst == Bytes(kLen, 0xEE)) return -1;
    // A copied image must be uniform, which catches a partial copy or bytes from two images.
    EXPECT_EQ(dst, Bytes(kLen, dst[0]));
    return dst[0];
  }
  static std::vector<int> Indices() {
    // Sized to the list maximum so every capture number fits; only the first n entries, n being
    // the returned value, are kept.
    uint8_t out[QUORV_IMAGE_LIST_MAX] = {};
    int n = quorv_get_sensor_image_index(out);
    return std::vector<int>(out, out + n);
  }

  int32_t start_ = 0;
};

TEST_F(ImageList, AppendsInOrderWithOwnCopies) {
  SaveN(3);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{1, 1, 1}, {2, 2, 1}, {3, 3, 1}}));
  uint8_t num = 0;
  // The count is both returned and written through the pointer.
  EXPECT_EQ(quorv_get_sensor_image_num(&num), 3);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(Indices(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(FillAt(1), 1);
  EXPECT_EQ(FillAt(3), 3);
  // No node has position 4, so nothing is copied.
  EXPECT_EQ(FillAt(4), -1);
}

// Each case saves three images, marks the listed positions invalid and compacts. The survivors are
// renumbered 1..n but keep their capture numbers. For example, invalidating {2} leaves (1,1) and
// (3,3), which become positions 1 and 2 with fills 1 and 3.
TEST_F(ImageList, InvalidateAndCompact) {
  struct Case {
    std::vector<uint8_t> invalid;
    std::vector<Node> after;
    std::vector<int> fills;  // image at positions 1..n afterwards
  } cases[] = {
      {{2}, {{1, 1, 1}, {2, 3, 1}}, {1, 3}},
      {{1}, {{1, 2, 1}, {2, 3, 1}}, {2, 3}},
      {{3}, {{1, 1, 1}, {2, 2, 1}}, {1, 2}},
      {{1, 3}, {{1, 2, 1}}, {2}},
      {{1, 2, 3}, {}, {}},
      {{9}, {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}}, {1, 2, 3}},  // absent: no change
  };
  for (const Case &c : cases) {
    // Empties the list so each case starts again at positions 1..3.
    quorv_DestroyImage();
    SaveN(3);
    // Invalidation addresses nodes by position, before compaction renumbers them.
    for (uint8_t cnt : c.invalid) quorv_set_sensor_image_invalid(cnt);
    quorv_delete_invalid_sensor_image();
    EXPECT_EQ(Nodes(), c.after) << testing::PrintToString(c.invalid);
    std::vector<int> fills;
    for (size_t i = 1; i <= c.after.size(); ++i) fills.push_back(FillAt(uint8_t(i)));
    EXPECT_EQ(fills, c.fills);
    // Starts at 0xAA so that an empty result must actually write 0.
    uint8_t num = 0xAA;
    EXPECT_EQ(quorv_get_sensor_image_num(&num), c.after.size());
    EXPECT_EQ(num, c.after.size());
  }
}

// After compaction the list holds positions 1 and 2 with capture numbers 1 and 3. The next save
// takes position 3 and capture number 4, one past the tail's capture number, not the node count.
TEST_F(ImageList, CompactionKeepsCaptureNumbersForLaterAppends) {
  SaveN(3);
  quorv_set_sensor_image_invalid(2);
  quorv_delete_invalid_sensor_image();
  Save(4);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{1, 1, 1}, {2, 3, 1}, {3, 4, 1}}));
  EXPECT_EQ(Indices(), (std::vector<int>{1, 3, 4}));
}

// Deleting by position unlinks one node and leaves the rest unnumbered again. Removing a middle
// node leaves the head pointer unchanged.
TEST_F(ImageList, DeleteByPositionDoesNotRenumber) {
  SaveN(3);
  const ImageRescanNode *head = g_imageSave;
  quorv_delete_sensor_image_buff(2);
  EXPECT_EQ(g_imageSave, head);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{1, 1, 1}, {3, 3, 1}}));
  EXPECT_EQ(quorv_get_sensor_image_num(nullptr), 3);  // the tail's position, not the count
  EXPECT_EQ(Indices(), (std::vector<int>{1, 3}));
  EXPECT_EQ(FillAt(2), -1);

  // Deleting the head moves g_imageSave to the next node, which keeps its position 3.
  quorv_delete_sensor_image_buff(1);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{3, 3, 1}}));
  // No node has position 7, so the list is unchanged.
  quorv_delete_sensor_image_buff(7);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{3, 3, 1}}));
  // Deleting the last node leaves g_imageSave null.
  quorv_delete_sensor_image_buff(3);
  EXPECT_EQ(g_imageSave, nullptr);
}

// Each node records its own imageLen at save time. A read-back longer than that length is refused
// as a whole rather than cut short.
TEST_F(ImageList, ReadBackIsBoundedByTheStoredImage) {
  Save(5);
  quorv_SetimageColsRows(2, 2);  // later images are smaller
  Save(6);
  ASSERT_EQ(g_imageSave->pNext->imageLen, 4);
  Bytes dst(kLen, 0xEE);
  // Node 1 stores 12 bytes, so a 12-byte request copies all of it.
  quorv_get_sensor_image_buff(dst.data(), kLen, 1);
  EXPECT_EQ(dst, Bytes(kLen, 5));
  Bytes small(kLen, 0xEE);
  LibLogCapture log;
  quorv_get_sensor_image_buff(small.data(), kLen, 2);  // longer than the 2 x 2 image
  // Nothing is copied, not even the 4 bytes that exist.
  EXPECT_EQ(small, Bytes(kLen, 0xEE));
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{
                "quorv_get_sensor_image_buff......len = 12 is more than the image's 4 bytes"});
  // A length equal to the stored 4 bytes copies them and leaves the rest of the buffer at 0xEE.
  quorv_get_sensor_image_buff(small.data(), 4, 2);
  EXPECT_EQ(small, (Bytes{6, 6, 6, 6, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  quorv_get_sensor_image_buff(nullptr, 4, 2);  // no destination: nothing
  // The failed call changed nothing in the node.
  EXPECT_EQ(g_imageSave->pNext->imageLen, 4);
}

TEST_F(ImageList, NodeWithoutImage) {
  Save(1);
  // The node allocation succeeds and the image copy fails. The node still joins the list with a
  // null buffer and takes position 2 and capture number 2.
  FailAllocationsAfter(1);  // the node, not its image
  Save(2);
  StopAllocFailures();
  Save(3);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{1, 1, 1}, {2, 2, 1}, {3, 3, 1}}));
  EXPECT_EQ(g_imageSave->pNext->imageRescanBuf, nullptr);
  // A node without a buffer copies nothing on read-back.
  EXPECT_EQ(FillAt(2), -1);
  quorv_set_sensor_image_invalid(2);  // cannot be invalidated
  EXPECT_EQ(Nodes()[1].valid, 1);
  quorv_delete_invalid_sensor_image();
  // Because the node cannot be marked invalid, compaction keeps it and all three nodes stay.
  EXPECT_EQ(Nodes().size(), 3u);
}

// With no allocation allowed, Save(2) adds no node. The next save therefore takes position 2, so
// FillAt(2) returns fill 3.
TEST_F(ImageList, FailedNodeAllocationAppendsNothing) {
  Save(1);
  FailAllocationsAfter(0);
  Save(2);
  StopAllocFailures();
  Save(3);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{1, 1, 1}, {2, 2, 1}}));
  EXPECT_EQ(FillAt(2), 3);
}

// After position 2 is deleted the list holds positions 1 and 3, and Save(4) follows the tail with
// position 4. Invalidating position 3 clears only that node's flag. No compaction runs, so the
// node stays in the list.
TEST_F(ImageList, InvalidationStopsAtTheFirstMatch) {
  SaveN(3);
  quorv_delete_sensor_image_buff(2);
  Save(4);  // position 4 after the tail's 3
  quorv_set_sensor_image_invalid(3);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{1, 1, 1}, {3, 3, 0}, {4, 4, 1}}));
}

// Fills and capture numbers run 1..255; the count and the last index show the list is full at 255.
TEST_F(ImageList, HoldsAtMost255Images) {
  SaveN(QUORV_IMAGE_LIST_MAX);
  EXPECT_EQ(quorv_get_sensor_image_num(nullptr), 255);
  EXPECT_EQ(Indices().size(), 255u);
  EXPECT_EQ(Indices().back(), 255);
  {
    LibLogCapture log;
    Save(0);  // a 256th would repeat position and capture number 0
    // The full list is refused after the enter line, and the log names the tail's position and
    // capture number.
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "quorv_SaveImage enter.",
                                  "quorv_SaveImage......image list is full, cnt = 255, index = 255"}));
  }
  EXPECT_EQ(Nodes().size(), 255u);
  // Compaction frees positions but the capture numbers are spent.
  quorv_set_sensor_image_invalid(1);
  // Compaction leaves positions 1..254 holding capture numbers 2..255. The tail's capture number
  // is still 255, so the next save is refused even though a position is free.
  quorv_delete_invalid_sensor_image();
  Save(0);
  // The refused Save(0) left the count at 254, and the last position still holds the image saved
  // with fill 255.
  EXPECT_EQ(quorv_get_sensor_image_num(nullptr), 254);
  EXPECT_EQ(FillAt(254), 255);
  // Emptying the list starts a new burst at 1.
  quorv_DestroyImage();
  // After the list is emptied, positions and capture numbers start again at 1.
  Save(9);
  EXPECT_EQ(Nodes(), (std::vector<Node>{{1, 1, 1}}));
}

// Every entry point is called on an empty list with no SPI-record problem; each logs one line in
// order and leaves the list null.
TEST_F(ImageList, EmptyListAndBadArguments) {
  LibLogCapture log;
  uint8_t num = 0xAA;
  uint8_t out[2] = {0xAA, 0xAA};
  Bytes dst(kLen, 0xEE);
  // A null source is rejected right after the enter line.
  quorv_SaveImage(nullptr);
  quorv_DestroyImage();
  quorv_get_sensor_image_buff(dst.data(), kLen, 1);
  quorv_delete_sensor_image_buff(1);
  quorv_set_sensor_image_invalid(1);
  quorv_delete_invalid_sensor_image();
  EXPECT_EQ(quorv_get_sensor_image_num(&num), 0);
  // On an empty list the index reader logs once and returns 0 without calling the count; out[0] is
  // still found zeroed afterwards.
  EXPECT_EQ(quorv_get_sensor_image_index(out), 0);
  EXPECT_EQ(quorv_get_sensor_image_num(nullptr), 0);
  // A null output is reported only after the count call logs, as the last two lines show.
  EXPECT_EQ(quorv_get_sensor_image_index(nullptr), 0);
  EXPECT_EQ(num, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(dst, Bytes(kLen, 0xEE));
  EXPECT_EQ(g_imageSave, nullptr);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "quorv_SaveImage enter.",
                                "quorv_SaveImage......buf = NULL",
                                "quorv_DestroyImage......g_imageSave is empty, do nothing!",
                                "quorv_get_sensor_image_buff......g_imageSave is empty!",
                                "quorv_delete_sensor_image_buff......g_imageSave is empty!",
                                "quorv_set_sensor_image_invalid......g_imageSave is empty!",
                                "quorv_delete_invalid_sensor_image......g_imageSave is empty!",
                                "quorv_get_sensor_image_num......NO image!",
                                "quorv_get_sensor_image_num leave.....cnt is 0",
                                "quorv_get_sensor_image_index......NO image!",
                                "quorv_get_sensor_image_num......NO image!",
                                "quorv_get_sensor_image_num leave.....cnt is 0",
                                "quorv_get_sensor_image_index......out = NULL"}));
}

// After position 1 is deleted only position 2 remains. The count logs the tail's position 2, and
// the index line reports capture number 2.
TEST_F(ImageList, CountAndIndexLogLines) {
  SaveN(2);
  quorv_delete_sensor_image_buff(1);
  LibLogCapture log;
  g_loglevel = 3;
  uint8_t out[2];
  quorv_get_sensor_image_num(nullptr);
  quorv_get_sensor_image_index(out);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"quorv_get_sensor_image_num leave.....cnt = 2",
                                                      "quorv_get_sensor_image_index...index 1 = 2"}));
}

// Without an SPI record there is no image size, so the save logs and stores nothing.
TEST(ImageListWithoutSpi, SaveNeedsTheImageSize) {
  LibLogCapture log;
  const uint8_t img[4] = {};
  quorv_SaveImage(img);
  EXPECT_EQ(g_imageSave, nullptr);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"quorv_SaveImage enter.",
                                                      "quorv_SaveImage......ZqSpiObj is NULL"}));
}

}  // namespace
