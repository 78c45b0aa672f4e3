#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/bq_image.h"
#include "base/bq_log.h"
#include "support/stderr_capture.h"

namespace {
// The block handed to free() while g_watched is set, as free() found it.
const void *g_watched = nullptr;
size_t g_watched_size = 0;
std::vector<unsigned char> g_freed_bytes;
}  // namespace

extern "C" void __real_free(void *ptr);
extern "C" void __wrap_free(void *ptr) {
  if (ptr != nullptr && ptr == g_watched) {
    const auto *bytes = static_cast<const unsigned char *>(ptr);
    g_freed_bytes.assign(bytes, bytes + g_watched_size);
    g_watched = nullptr;
  }
  __real_free(ptr);
}

namespace {

using testing_support::StderrCapture;

TEST(BqImage, NewIsZeroedAndDestroyClearsThePointer) {
  for (auto [w, h] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{0, 5}}) {
    bq_image *img = bq_image_new(w, h);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(img->data[i], 0) << i;
    for (int i = 0; i < w * h; ++i) img->data[i] = 0xab;  // the whole pixel block is usable
    bq_image_destroy(&img);
    EXPECT_EQ(img, nullptr);
  }
  bq_image *none = nullptr;
  bq_image_destroy(&none);
  bq_image_destroy(nullptr);
}

TEST(BqImage, DestroyZeroesTheWholeBlockBeforeFreeingIt) {
  // Non-square, so that a block sized from one side alone shows.
  for (auto [w, h] : {std::pair{5, 3}, std::pair{1, 7}, std::pair{0, 4}}) {
    bq_image *img = bq_image_new(w, h);
    ASSERT_NE(img, nullptr);
    for (int i = 0; i < w * h; ++i) img->data[i] = static_cast<unsigned char>(0x80 + i);
    const size_t size = sizeof(bq_image) + static_cast<size_t>(w * h);
    g_watched = img;
    g_watched_size = size;
    g_freed_bytes.clear();
    bq_image_destroy(&img);
    ASSERT_EQ(g_freed_bytes.size(), size) << w << " x " << h << ": the block was not freed";
    EXPECT_EQ(g_freed_bytes, std::vector<unsigned char>(size, 0)) << w << " x " << h;
  }
}

TEST(BqImage, DestroyGivesTheBlockBack) {
  // 64 images of 64 KiB, each destroyed before the next: kept, they would
  // hold 4 MiB more of the heap.
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 64; ++i) {
    bq_image *img = bq_image_new(256, 256);
    ASSERT_NE(img, nullptr);
    bq_image_destroy(&img);
  }
  EXPECT_LT(mallinfo2().uordblks, before + (size_t{1} << 20));
}

TEST(BqImage, NegativeSizeFailsWithOutOfMemoryLine) {
  g_base_log_level = 3;
  StderrCapture capture;
  // Also where the sizes' product, taken unsigned, is small: -1 x 0 is 0,
  // -1 x -1 is 1.
  const std::pair<int, int> sizes[] = {{-1, 4}, {4, -1}, {-1, 0}, {0, -1}, {-1, -1}};
  for (auto [w, h] : sizes) EXPECT_EQ(bq_image_new(w, h), nullptr) << w << " x " << h;
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), std::size(sizes));
  EXPECT_THAT(lines[0], testing::MatchesRegex("quorvanta:image: error at bq_image_new"
                                              "\\[bq_image\\.cpp:[0-9]+\\]: 'Out of memory'\\."));
}

TEST(BqImage, SaveBmpWritesNothing) {
  bq_image *img = bq_image_new(2, 2);
  EXPECT_EQ(bq_image_save_bmp(img, "/nonexistent/dir/x.bmp", 0), 0);
  bq_image_destroy(&img);
}

}  // namespace
