/*
 * Tests for the counted heap allocator and the stack-like memory pool. Heap blocks must be 16-byte
 * aligned and zero-filled, and the live-block counter must return to its starting value once every
 * block is freed. Pool blocks each sit behind a 4-byte length word, are granted only while enough
 * room remains, and can be released only in reverse order. The pool is global state, so the Pool
 * fixture creates it per test and tears it down, leaving the enable flag at 0 for later tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "src/lib_log_capture.h"
#include "src/image/ZqAlloc.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using testing_support::LibLogCapture;

// Masking the low four bits tests for a multiple of 16, e.g. 0x1010 gives 0 but 0x1008 gives 8.
bool Aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

bool AllZero(const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

TEST(ZqSafeAlloc, RandomBlocksAlignedZeroedAndCounted) {
  std::mt19937 rng(19);
  std::uniform_int_distribution<int> size_of(0, 3000);
  const int32_t start = ZqGetMallocCnts();
  std::vector<std::pair<uint8_t *, int>> blocks;
  for (int i = 0; i < 10000; ++i) {
    // The first two passes force lengths 0 and 1; for length 0, AllZero checks an empty range and
    // passes.
    int len = i < 2 ? i : size_of(rng);  // sizes 0 and 1 included
    auto *p = static_cast<uint8_t *>(ZqSafeAlloc(len));
    ASSERT_NE(p, nullptr) << len;
    ASSERT_TRUE(Aligned16(p)) << len;
    ASSERT_TRUE(AllZero(p, len)) << len;
    // Filling with 0xa5 means any later block that reuses this memory fails AllZero unless the
    // allocator zeroes it.
    std::memset(p, 0xa5, len);  // dirty memory that later blocks may reuse
    blocks.emplace_back(p, len);
    // Free every third block early so that the heap hands memory back.
    if (i % 3 == 2) {
      // k picks any live block, not just the newest, so heap frees happen out of order.
      size_t k = rng() % blocks.size();
      ZqSafeFree(blocks[k].first);
      blocks.erase(blocks.begin() + k);
    }
  }
  // 3333 of the 10000 passes (i = 2, 5, ..., 9998) free a block, so 6667 blocks are live here.
  EXPECT_EQ(ZqGetMallocCnts(), start + static_cast<int32_t>(blocks.size()));
  std::shuffle(blocks.begin(), blocks.end(), rng);
  for (auto &b : blocks) ZqSafeFree(b.first);
  EXPECT_EQ(ZqGetMallocCnts(), start);
  // The global gMallocCnts must agree with what the getter reports.
  EXPECT_EQ(gMallocCnts, start);
}

TEST(ZqSafeAlloc, NegativeLengthIsRefusedAndNullIsIgnored) {
  LibLogCapture log;
  const int32_t start = ZqGetMallocCnts();
  EXPECT_EQ(ZqSafeAlloc(-1), nullptr);
  EXPECT_EQ(ZqSafeAlloc(INT32_MIN), nullptr);
  // A null free is silent: only the two refused sizes appear in the log.
  ZqSafeFree(nullptr);
  EXPECT_EQ(ZqGetMallocCnts(), start);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqSafeAlloc...udata == NULL, size = -1",
                                "ZqSafeAlloc...udata == NULL, size = -2147483648"}));
}

TEST(ZqSafeAlloc, ReallocGivesFreshZeroedBlockAndKeepsCount) {
  const int32_t start = ZqGetMallocCnts();
  auto *p = static_cast<uint8_t *>(ZqSafeRealloc(nullptr, 32));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x7f, 32);
  // The net count rises by one only, so the 32-byte block is released; the 0x7f fill is not
  // carried over.
  auto *q = static_cast<uint8_t *>(ZqSafeRealloc(p, 64));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(AllZero(q, 64));  // old contents are not kept
  EXPECT_EQ(ZqGetMallocCnts(), start + 1);
  ZqSafeFree(q);
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

TEST(ZqAlloc, WrapsTheCountedHeap) {
  const int32_t start = ZqGetMallocCnts();
  void *p = ZqAlloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned16(p));
  EXPECT_EQ(ZqGetMallocCnts(), start + 1);
  EXPECT_EQ(ZqGetHeapMallocCnts(), start + 1);
  // The heap sizes are not tracked: both figures stay 0 with a block live.
  EXPECT_EQ(ZqGetMaxHeapMemorySize(), 0);
  EXPECT_EQ(ZqGetTotalHeapMemorySize(), 0);
  ZqFree(p);
  ZqFree(nullptr);
  EXPECT_EQ(ZqGetMallocCnts(), start);
  EXPECT_EQ(ZqGetHeapMallocCnts(), start);
}

// Addresses round up to the next multiple of 16: 17 becomes 32, 0x1008 becomes 0x1010, and 16
// stays 16.
TEST(AlignPtr64, RaisesToSixteen) {
  struct Case {
    uintptr_t in, out;
  } cases[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {0x1008, 0x1010}};
  for (const Case &c : cases) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(alignPtr64(reinterpret_cast<void *>(c.in))), c.out);
  }
  LibLogCapture log;
  EXPECT_EQ(alignPtr64(nullptr), nullptr);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"alignPtr64...ptr == NULL"});
}

// A pool switched on for the test and released afterwards.
class Pool : public ::testing::Test {
 protected:
  void Make(int32_t size) {
    ZqSetMemoryPoolEn(1);
    ASSERT_EQ(ZqInitMemBlock(size), 0);
  }
  // The flag is set to 1 before ZqDestroyMemBlock, as Make does before init, then reset to 0 so
  // later tests get the counted heap.
  void TearDown() override {
    ZqSetMemoryPoolEn(1);
    ZqDestroyMemBlock();
    ZqSetMemoryPoolEn(0);
  }
};

// A fresh pool has size minus 4 bytes left, and a request needs the remainder to exceed len + 4.
// For a 64-byte pool, 55 + 4 = 59 < 60 is granted, while 56 + 4 = 60 is refused. An 8-byte pool
// leaves 4, so even len 0 fails; a 9-byte pool leaves 5.
TEST_F(Pool, GrantsOnlyWhenRemainingExceedsLenPlusFour) {
  struct Case {
    int32_t pool, len;
    bool granted;
  } cases[] = {
      {64, 56, false}, {64, 55, true}, {64, 0, true},     {64, -1, false},
      {8, 0, false},   {9, 0, true},   {4096, 4088, false}, {4096, 4087, true},
  };
  for (const Case &c : cases) {
    Make(c.pool);
    LibLogCapture log;
    void *p = ZqAllocInMemBlock(c.len);
    EXPECT_EQ(p != nullptr, c.granted) << c.pool << " " << c.len;
    if (!c.granted) {
      EXPECT_EQ(log.Messages(),
                std::vector<std::string>{"ZqAllocInMemBlock...memory pool NOT enough!"});
    }
    // Each case destroys its pool before the next Make.
    ZqDestroyMemBlock();
  }
}

TEST_F(Pool, BlocksFollowTheirLengthWordsAndAreZeroed) {
  Make(256);
  auto *a = static_cast<uint8_t *>(ZqAllocInMemBlock(10));
  std::memset(a, 0xee, 10);
  auto *b = static_cast<uint8_t *>(ZqAllocInMemBlock(20));
  EXPECT_EQ(b, a + 10 + 4);
  int32_t word;
  // The word before a block holds its length plus the 4-byte word itself: 10 + 4 = 14.
  std::memcpy(&word, a - 4, 4);
  EXPECT_EQ(word, 14);
  std::memcpy(&word, b - 4, 4);
  EXPECT_EQ(word, 24);
  ZqFreeInMemBlock(b);
  ZqFreeInMemBlock(a);
  // After b and then a are freed, the room is back, and the new block starts at a with the 0xee
  // bytes cleared.
  auto *c = static_cast<uint8_t *>(ZqAllocInMemBlock(12));
  EXPECT_EQ(c, a);  // reuse from the same place
  EXPECT_TRUE(AllZero(c, 12));
}

TEST_F(Pool, ReverseReleaseRestoresTheWholeRoom) {
  Make(64);
  void *a = ZqAllocInMemBlock(20);
  void *b = ZqAllocInMemBlock(20);
  ASSERT_NE(b, nullptr);
  // Each 20-byte block costs 24 bytes, so 60 - 48 = 12 remain and 8 + 4 = 12 is refused.
  EXPECT_EQ(ZqAllocInMemBlock(8), nullptr);  // 60 - 48 = 12 left, not > 12
  ZqFreeInMemBlock(b);
  ZqFreeInMemBlock(a);
  void *c = ZqAllocInMemBlock(55);  // the exact maximum of a fresh 64-byte pool
  EXPECT_EQ(c, a);
}

TEST_F(Pool, MisuseOfReleaseIsRefusedWithoutCorruption) {
  Make(128);
  auto *a = static_cast<uint8_t *>(ZqAllocInMemBlock(16));
  auto *b = static_cast<uint8_t *>(ZqAllocInMemBlock(16));
  std::memset(b, 0x5a, 16);
  int outside = 0;
  {
    LibLogCapture log;
    // Releasing a non-newest block, a pointer outside the pool, or a pointer inside a block each
    // gives the same refusal; null gets its own message.
    ZqFreeInMemBlock(a);  // not the most recent block
    ZqFreeInMemBlock(nullptr);
    ZqFreeInMemBlock(&outside);
    ZqFreeInMemBlock(b + 4);  // not a block start
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "ZqFreeInMemBlock...block is not the last pool block",
                                  "ZqFreeInMemBlock...block == NULL",
                                  "ZqFreeInMemBlock...block is not the last pool block",
                                  "ZqFreeInMemBlock...block is not the last pool block"}));
  }
  auto *c = static_cast<uint8_t *>(ZqAllocInMemBlock(16));
  // c lands right after b's data and length word, so none of the refused calls moved the top or
  // touched b.
  EXPECT_EQ(c, b + 16 + 4);  // b is still live
  EXPECT_EQ(std::count(b, b + 16, 0x5a), 16);
}

TEST_F(Pool, SecondInitReplacesThePool) {
  Make(32);
  Make(128);  // the 32-byte pool must not leak (the sanitizer build checks)
  // 119 + 4 = 123 < 124 fits only in the 128-byte pool, so the second init replaced the first.
  EXPECT_NE(ZqAllocInMemBlock(119), nullptr);
}

TEST_F(Pool, InitRefusesSizesWithoutRoomForALengthWord) {
  ZqSetMemoryPoolEn(1);
  // Sizes below 4 cannot hold the length word and return -1; no pool exists afterwards, so even
  // len 0 is refused.
  EXPECT_EQ(ZqInitMemBlock(3), -1);
  EXPECT_EQ(ZqInitMemBlock(-5), -1);
  EXPECT_EQ(ZqAllocInMemBlock(0), nullptr);
}

TEST_F(Pool, SwitchOffServesTheCountedHeap) {
  // Only the low byte of the flag is read, so 0x100 counts as off: init reports 0 but creates
  // nothing.
  ZqSetMemoryPoolEn(0x100);  // low byte 0: off
  EXPECT_EQ(ZqInitMemBlock(1024), 0);
  EXPECT_EQ(ZqAllocInMemBlock(1), nullptr);  // no pool was made
  const int32_t start = ZqGetMallocCnts();
  // With the pool off, the aligned pool call falls back to the counted heap and raises the count.
  void *p = ZqSafeAllocInMemBlock(40);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned16(p));
  EXPECT_EQ(ZqGetMallocCnts(), start + 1);
  ZqSafeFreeInMemBlock(p);
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

TEST_F(Pool, AlignedPoolBlocksAreUncountedAndLifo) {
  Make(64);
  const int32_t start = ZqGetMallocCnts();
  // An aligned request uses len + 24 bytes of data plus the 4-byte word, taken from the pool and
  // not counted by ZqGetMallocCnts.
  void *p = ZqSafeAllocInMemBlock(31);  // 31 + 24 + 4 < 60
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned16(p));
  EXPECT_EQ(ZqGetMallocCnts(), start);
  ZqSafeFreeInMemBlock(p);
  {
    LibLogCapture log;
    // 32 + 24 + 4 = 60 is not below 60, so the inner pool call logs first and then the outer call
    // logs. A negative size produces only the outer message.
    EXPECT_EQ(ZqSafeAllocInMemBlock(32), nullptr);
    EXPECT_EQ(ZqSafeAllocInMemBlock(-30), nullptr);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "ZqAllocInMemBlock...memory pool NOT enough!",
                                  "ZqSafeAllocInMemBlock...udata == NULL, size = 32",
                                  "ZqSafeAllocInMemBlock...udata == NULL, size = -30"}));
  }
  // Freeing p returned its room, so the same request gets the same address again.
  EXPECT_EQ(ZqSafeAllocInMemBlock(31), p);  // the room came back
}

}  // namespace
