/*
 * Exercises the block-based memory storage and the sequence container built on it: block sizing,
 * aligned chunk allocation, save/restore and clear, blocks lent between a parent and a child
 * storage, pushes and pops at both ends, indexing, slices, readers, sorting and k-th selection.
 * Most tests compare the sequence against a standard model (std::deque, std::sort) and walk its
 * circular block chain through Contents, which also checks the chain's links, start indices and
 * write position. Heap use is tracked with ZqGetMallocCnts, so tests can assert that releasing a
 * storage returns the count to its start and that reuse paths allocate nothing. LibLogCapture
 * collects the library's error messages so that each refusal can be matched exactly, and
 * WithOnlyAllocationRefused makes allocation fail inside a single call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "src/alloc_fault.h"
#include "src/lib_log_capture.h"
#include "src/image/ZqMemStorage.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using testing_support::LibLogCapture;

// A 40-byte record like the keypoint detector's.
struct Elem {
  // Sort key, read only by CmpKey; duplicates are allowed and expected in several tests.
  int32_t key;
  // Push order of the record, used to tell records with equal keys apart and to match elements
  // against a model.
  int32_t id;
  // pad[0] is set from id by Make, so a test can tell whether a whole record moved or only its
  // key.
  double pad[4];
};
// The tests' arithmetic depends on this size: 200 elements per default block and 24 per 1024-byte
// block.
static_assert(sizeof(Elem) == 40);

// The rest of pad is zero; only pad[0] carries a value, 0.5 * id, checked after sorting.
Elem Make(int key, int id) { return Elem{key, id, {0.5 * id, 0, 0, 0}}; }

// True when the low three address bits are zero, so the address is a multiple of 8.
bool Aligned8(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

// Three-way comparison in the qsort style with an unused userdata slot; the difference of two
// comparisons gives -1, 0 or 1 without the overflow that ka - kb could hit for keys far apart.
int CmpKey(const void *a, const void *b, void *) {
  int ka = static_cast<const Elem *>(a)->key, kb = static_cast<const Elem *>(b)->key;
  return (ka > kb) - (ka < kb);
}

// Checks the chain's bookkeeping and returns the elements in order.
std::vector<Elem> Contents(const ST_Seq *seq) {
  // Elements are gathered in chain order, starting at firstBlock, which is the sequence's logical
  // order.
  std::vector<Elem> out;
  const ST_SeqBlock *first = seq->firstBlock;
  // A sequence without blocks must report no elements.
  if (first == nullptr) {
    EXPECT_EQ(seq->total, 0);
    return out;
  }
  int sum = 0;
  const ST_SeqBlock *b = first;
  // The chain is circular: the last block's next is the first, so the walk stops on coming back to
  // it.
  do {
    // Every forward link must be mirrored by the next block's prev link.
    EXPECT_EQ(b->next->prev, b);
    // Start indices must be contiguous, e.g. a block at startIndex 0 with count 25 is followed by
    // one at 25; the wrap back to the first block is exempt.
    if (b->next != first) {
      EXPECT_EQ(b->next->startIndex, b->startIndex + b->count);
    }
    // Empty blocks must not stay in the chain; popping a block empty has to unlink it.
    EXPECT_GT(b->count, 0);
    for (int i = 0; i < b->count; ++i) {
      Elem e;
      // Bytes are copied out with memcpy instead of reinterpreting the raw data pointer as an
      // Elem.
      std::memcpy(&e, b->data + i * sizeof(Elem), sizeof e);
      out.push_back(e);
    }
    sum += b->count;
    b = b->next;
  } while (b != first);
  EXPECT_EQ(sum, seq->total);
  // The write position must sit just past the last element of the last block, e.g. count 3 with
  // 40-byte elements gives data + 120.
  EXPECT_EQ(seq->writePos, first->prev->data + first->prev->count * seq->elemSize);
  return out;
}

// Projects records onto their keys so that orders can be compared with EXPECT_EQ.
std::vector<int> Keys(const std::vector<Elem> &v) {
  std::vector<int> k;
  for (const Elem &e : v) k.push_back(e.key);
  return k;
}

// A default storage with one 40-byte sequence, released at the end.
class SeqTest : public ::testing::Test {
 protected:
  // A block size of 0 selects the storage's default block size.
  void SetUp() override { Open(0); }
  void Open(int blockSize) {
    // Reopening releases the previous storage first; the sequence is allocated inside it, so it
    // goes too and is recreated below.
    if (storage_ != nullptr) ZqReleaseMemStorage(&storage_);
    storage_ = ZqCreateMemStorage(blockSize);
    ASSERT_NE(storage_, nullptr);
    // A 96-byte header and 40-byte elements, the layout every SeqTest case assumes.
    seq_ = ZqCreateSeq(96, sizeof(Elem), storage_);
    ASSERT_NE(seq_, nullptr);
  }
  void TearDown() override {
    ZqReleaseMemStorage(&storage_);
    // Heap balance against the count taken when the fixture was built: everything the storage took
    // must be given back.
    EXPECT_EQ(ZqGetMallocCnts(), start_);
  }
  void PushBack(int key, int id) {
    Elem e = Make(key, id);
    // ASSERT in a void helper returns only from the helper, and gtest still marks the test as
    // failed.
    ASSERT_NE(ZqSeqPush(seq_, &e), nullptr);
  }
  void PushFront(int key, int id) {
    Elem e = Make(key, id);
    ASSERT_NE(ZqSeqPushFront(seq_, &e), nullptr);
  }

  // Initialised when the fixture is constructed, before SetUp, so the storage created in SetUp is
  // part of the balance.
  const int32_t start_ = ZqGetMallocCnts();
  ST_MemStorage *storage_ = nullptr;
  ST_Seq *seq_ = nullptr;
};

TEST(ZqMemStorage, BlockSizes) {
  // Requests of zero or less get the default of 8064; the others round up to a multiple of 4, e.g.
  // 1001 to 1004 and 1 to 4.
  struct Case {
    int given, block;
  } cases[] = {{0, 8064}, {-5, 8064}, {1001, 1004}, {1004, 1004}, {8064, 8064}, {1, 4}};
  const int32_t start = ZqGetMallocCnts();
  for (const Case &c : cases) {
    ST_MemStorage *s = ZqCreateMemStorage(c.given);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->blockSize, c.block) << c.given;
    EXPECT_EQ(s->firstBlock, nullptr);
    // A new storage owns no blocks and has no room until its first allocation.
    EXPECT_EQ(s->freeSpace, 0);
    ZqReleaseMemStorage(&s);
    // Release clears the caller's pointer, which is why the repeated release is handed a null
    // storage.
    EXPECT_EQ(s, nullptr);
    ZqReleaseMemStorage(&s);  // a second release does nothing
  }
  // None of the created storages may leave heap memory behind.
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

TEST(ZqMemStorage, ChunksAreAlignedDisjointAndBoundedByTheBlock) {
  const int32_t start = ZqGetMallocCnts();
  ST_MemStorage *s = ZqCreateMemStorage(1001);
  std::mt19937 rng(5);
  std::vector<std::pair<uint8_t *, int>> chunks;
  for (int i = 0; i < 400; ++i) {
    // Sizes from 0 to 119, so empty chunks are requested too; 400 of them span several 1004-byte
    // blocks.
    int size = static_cast<int>(rng() % 120);
    auto *p = static_cast<uint8_t *>(ZqMemStorageAlloc(s, size));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned8(p)) << i;
    // Each chunk gets its own fill byte; overlapping chunks would overwrite earlier bytes and fail
    // the count check below.
    std::memset(p, i & 0xff, size);
    chunks.emplace_back(p, size);
  }
  for (size_t i = 0; i < chunks.size(); ++i) {
    const auto &[p, size] = chunks[i];
    // The pattern repeats only every 256 chunks, so neighbouring chunks never share a fill byte.
    EXPECT_EQ(std::count(p, p + size, static_cast<uint8_t>(i & 0xff)), size) << i;
  }
  // The room of a fresh block is 1004 - 16, rounded down to 4.
  EXPECT_EQ(ZqMemStorageAlloc(s, 989), nullptr);
  // A request one byte over a block's room is refused instead of getting a larger block, while the
  // largest that fits still succeeds.
  EXPECT_NE(ZqMemStorageAlloc(s, 988), nullptr);
  ZqReleaseMemStorage(&s);
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

TEST(ZqMemStorage, SaveRestoreAndClearReuseBlocks) {
  ST_MemStorage *s = ZqCreateMemStorage(0);
  // The first chunk of a fresh storage sits at the start of its first block's room.
  void *first = ZqMemStorageAlloc(s, 24);
  ST_MemStoragePos pos;
  // The saved position lies 24 bytes into the first block.
  ZqSaveMemStoragePos(s, &pos);
  // 5000 bytes still fit behind the first chunk in the default 8064-byte block.
  void *a = ZqMemStorageAlloc(s, 5000);
  ZqMemStorageAlloc(s, 5000);  // second block
  // Both blocks exist now; from here on no allocation may reach the heap.
  const int32_t heap = ZqGetMallocCnts();
  ZqRestoreMemStoragePos(s, &pos);
  // Restoring rewinds the current block and its free room, so the same request lands at the same
  // address.
  EXPECT_EQ(ZqMemStorageAlloc(s, 5000), a);
  ZqClearMemStorage(s);
  // Clear rewinds to the very start of the first block while keeping every block.
  EXPECT_EQ(ZqMemStorageAlloc(s, 24), first);
  ZqMemStorageAlloc(s, 6000);  // moves on to the kept second block
  // Restore and clear reused blocks already owned, so the heap count is unchanged.
  EXPECT_EQ(ZqGetMallocCnts(), heap);
  // A position with no block rewinds to the first block with its whole room, 8064 - 16 bytes.
  ST_MemStoragePos none = {nullptr, 0};
  ZqRestoreMemStoragePos(s, &none);
  EXPECT_EQ(s->curBlock, s->firstBlock);
  EXPECT_EQ(s->freeSpace, 8064 - 16);
  ZqReleaseMemStorage(&s);
}

TEST(ZqMemStorage, ChildBorrowsAndGivesBackParentBlocks) {
  const int32_t start = ZqGetMallocCnts();
  // The child inherits this 1024-byte block size.
  ST_MemStorage *parent = ZqCreateMemStorage(1024);
  ST_MemStorage *child = ZqCreateChildMemStorage(parent);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent, parent);
  EXPECT_EQ(child->blockSize, 1024);
  // Parent without blocks: its fresh block goes to the child entirely.
  void *p = ZqMemStorageAlloc(child, 100);
  ASSERT_NE(p, nullptr);
  // The parent keeps no record of a block it allocated for its child.
  EXPECT_EQ(parent->firstBlock, nullptr);
  EXPECT_EQ(parent->freeSpace, 0);
  ST_MemBlock *lent = child->firstBlock;
  ZqClearMemStorage(child);  // a child's clear gives its blocks back
  EXPECT_EQ(child->firstBlock, nullptr);
  // The block given back becomes the parent's first and current block.
  EXPECT_EQ(parent->firstBlock, lent);
  EXPECT_EQ(parent->curBlock, lent);

  // Parent with spare blocks behind its current one: the child takes the
  // next one and gives it back behind the parent's current block.
  ZqMemStorageAlloc(parent, 900);  // freeSpace was left 0: a new block
  ZqMemStorageAlloc(parent, 900);  // and another: lent, B, C
  ZqClearMemStorage(parent);       // current block back to lent
  // After the two allocations and the clear, the parent's chain is lent, B, C with its current
  // block back at lent.
  ST_MemBlock *b = parent->firstBlock->next;
  ST_MemBlock *c = b->next;
  ASSERT_NE(c, nullptr);
  const int32_t heap = ZqGetMallocCnts();
  // The child takes B, the block after the parent's current one, and B is unlinked so the parent's
  // chain now runs lent, C.
  ZqMemStorageAlloc(child, 900);
  EXPECT_EQ(child->firstBlock, b);
  EXPECT_EQ(parent->firstBlock->next, c);
  EXPECT_EQ(c->prev, parent->firstBlock);
  // The block was lent from the parent, not allocated anew.
  EXPECT_EQ(ZqGetMallocCnts(), heap);
  ZqReleaseMemStorage(&child);
  // Releasing the child puts B back right behind the parent's current block, restoring lent, B, C.
  EXPECT_EQ(parent->firstBlock->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->prev, b);
  ZqReleaseMemStorage(&parent);
  // Only the parent's release frees the blocks; the child's release only returned them.
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

TEST(ZqMemStorage, NullArgumentsAreLogged) {
  LibLogCapture log;
  ST_MemStoragePos pos;
  // Init reports failure as 0; every refusal below logs exactly one message, in call order.
  EXPECT_EQ(ZqInitMemStorage(nullptr, 0), 0);
  EXPECT_EQ(ZqCreateChildMemStorage(nullptr), nullptr);
  ZqDestroyMemStorage(nullptr);
  ZqReleaseMemStorage(nullptr);
  ZqClearMemStorage(nullptr);
  ZqSaveMemStoragePos(nullptr, &pos);
  EXPECT_EQ(ZqGoNextMemBlock(nullptr), 0);
  EXPECT_EQ(ZqMemStorageAlloc(nullptr, 4), nullptr);
  EXPECT_EQ(ZqCreateSeq(96, 40, nullptr), nullptr);
  EXPECT_EQ(ZqAlignPtr64(nullptr, 8), nullptr);
  EXPECT_EQ(ZqAlignPtr32(nullptr, 8), 0u);
  // Messages take the form function name, three dots, the failed condition.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqInitMemStorage...storage == NULL",
                                "ZqCreateChildMemStorage...parent == NULL",
                                "ZqDestroyMemStorage...storage == NULL",
                                "ZqReleaseMemStorage...storage == NULL",
                                "ZqClearMemStorage...storage == NULL",
                                "ZqSaveMemStoragePos...(storage == NULL) || (pos == NULL)",
                                "ZqGoNextMemBlock...storage == NULL",
                                "ZqMemStorageAlloc...storage == NULL",
                                "ZqCreateSeq...storage == NULL",
                                "ZqAlignPtr64...ptr == NULL",
                                "ZqAlignPtr32...ptr == NULL",
                            }));
}

TEST(ZqAlign, RoundsToPowersOfTwo) {
  struct Case {
    int size, align, up, down;
  } cases[] = {{0, 4, 0, 0}, {1, 4, 4, 0}, {1001, 4, 1004, 1000}, {17, 16, 32, 16}, {-5, 4, -4, -8}};
  for (const Case &c : cases) {
    EXPECT_EQ(ZqAlign(c.size, c.align), c.up) << c.size;
    EXPECT_EQ(ZqAlignLeft(c.size, c.align), c.down) << c.size;
  }
  alignas(16) char buf[32];
  // One byte past a 16-aligned buffer rounds up to the next 16-byte boundary.
  EXPECT_EQ(ZqAlignPtr64(buf + 1, 16), buf + 16);
  // An already aligned pointer is returned unchanged, as a 32-bit value.
  EXPECT_EQ(ZqAlignPtr32(buf + 16, 16), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf + 16)));
}

TEST_F(SeqTest, HeaderFitsAndStartsEmpty) {
  // The requested header size must hold the whole ST_Seq struct.
  EXPECT_LE(sizeof(ST_Seq), 96u);
  // The header is carved from the storage at an 8-byte boundary.
  EXPECT_TRUE(Aligned8(seq_));
  EXPECT_EQ(seq_->headerSize, 96);
  EXPECT_EQ(seq_->elemSize, 40);
  EXPECT_EQ(seq_->total, 0);
  EXPECT_EQ(seq_->firstBlock, nullptr);
  EXPECT_EQ(seq_->storage, storage_);
}

TEST_F(SeqTest, GrowthStepDoublesUpToOneBlock) {
  // (step before, total at the push that changed it, step after)
  std::vector<std::tuple<int, int, int>> changes;
  // The first growth step is 25 elements of 40 bytes.
  EXPECT_EQ(seq_->growElems, 25);
  for (int i = 0; i < 3000; ++i) {
    int before = seq_->growElems;
    PushBack(i, i);
    // Records the step before, the total when it changed and the step after.
    if (seq_->growElems != before) changes.emplace_back(before, i, seq_->growElems);
  }
  ASSERT_EQ(changes.size(), 3u);
  // The step doubles once the total reaches 4 x 25 = 100.
  EXPECT_EQ(changes[0], std::make_tuple(25, 100, 50));  // the push of element 101
  EXPECT_EQ(std::get<2>(changes[1]), 100);
  EXPECT_EQ(std::get<2>(changes[2]), 200);  // (8064 - 16 - 32) / 40
  for (auto &[before, total, after] : changes) {
    // Each change comes at the first growth with the total in [4 x step, 5 x step), e.g. a step of
    // 50 changes at a total between 200 and 249.
    EXPECT_GE(total, 4 * before);
    EXPECT_LT(total, 4 * before + before);  // the first growth at or past 4 x step
  }
  // The walk counts circularly until it returns to the first block.
  for (const ST_SeqBlock *b = seq_->firstBlock;;) {  // no block beyond one storage block
    EXPECT_LE(b->count, 200);
    if ((b = b->next) == seq_->firstBlock) break;
  }
  std::vector<Elem> all = Contents(seq_);
  ASSERT_EQ(all.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(all[i].key, i);
}

TEST_F(SeqTest, AppendingExtendsTheLastBlockInPlace) {
  for (int i = 0; i < 100; ++i) PushBack(i, i);
  // 100 elements of 25-element steps, all carved behind each other.
  EXPECT_EQ(seq_->firstBlock, seq_->firstBlock->next);
  // Four 25-element growths were merged into one block of 100 because each new step was carved
  // directly behind the last.
  EXPECT_EQ(seq_->firstBlock->count, 100);
}

TEST_F(SeqTest, BothEndsAgainstADeque) {
  std::mt19937 rng(42);
  std::deque<Elem> model;
  for (int i = 0; i < 1000; ++i) {
    Elem e = Make(static_cast<int>(rng() % 100000), i);
    // About a quarter of the initial pushes go to the front, so blocks are filled from both ends.
    if (rng() % 4 == 0) {
      ASSERT_NE(ZqSeqPushFront(seq_, &e), nullptr);
      model.push_front(e);
    } else {
      ASSERT_NE(ZqSeqPush(seq_, &e), nullptr);
      model.push_back(e);
    }
  }
  for (int round = 0; round < 300; ++round) {
    Elem e;
    // Two of six cases pop from the back, one from the front, one pops many, and the default
    // pushes at either end.
    switch (rng() % 6) {
      case 0:
        ZqSeqPop(seq_, &e);
        EXPECT_EQ(e.id, model.back().id);
        model.pop_back();
        break;
      case 1:
        // Pops the last element without copying it out.
        ZqSeqPop_1(seq_);
        model.pop_back();
        break;
      case 2:
        ZqSeqPopFront(seq_, &e);
        EXPECT_EQ(e.id, model.front().id);
        model.pop_front();
        break;
      case 3: {
        // n is clamped to the model size so that no more than is present is popped; n may be 0.
        int n = std::min(static_cast<int>(rng() % 20), static_cast<int>(model.size()));
        std::vector<Elem> out(n);
        bool front = rng() % 2;
        ZqSeqPopMulti(seq_, out.data(), n, front);
        for (int k = 0; k < n; ++k) {
          // Popped elements come out in sequence order: the first n from the front, or the last n
          // from the back.
          const Elem &want = front ? model[k] : model[model.size() - n + k];
          EXPECT_EQ(out[k].id, want.id) << round;
        }
        for (int k = 0; k < n; ++k) front ? model.pop_front() : model.pop_back();
        break;
      }
      default: {
        Elem f = Make(static_cast<int>(rng() % 100000), 5000 + round);
        if (rng() % 2) {
          ZqSeqPushFront(seq_, &f);
          model.push_front(f);
        } else {
          ZqSeqPush(seq_, &f);
          model.push_back(f);
        }
      }
    }
    // Stops once empty, where model.back() or model.front() would be undefined.
    if (model.empty()) break;
  }
  // With mostly pushes the sequence is still large after 300 rounds.
  ASSERT_GT(model.size(), 100u);
  ASSERT_EQ(seq_->total, static_cast<int>(model.size()));
  std::vector<Elem> got = Contents(seq_);
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(got[i].id, model[i].id) << i;

  const int total = seq_->total;
  for (int i = 0; i < total; ++i) {
    auto *e = reinterpret_cast<Elem *>(ZqGetSeqElem(seq_, i));
    ASSERT_EQ(e->id, model[i].id) << i;
    EXPECT_TRUE(Aligned8(e));
    // Indices wrap by total in both directions, so i - total and i + total give the same element
    // as i.
    EXPECT_EQ(ZqGetSeqElem(seq_, i - total), reinterpret_cast<uint8_t *>(e));
    EXPECT_EQ(ZqGetSeqElem(seq_, i + total), reinterpret_cast<uint8_t *>(e));
    ST_SeqBlock *block = nullptr;
    // Maps the element's address back to its index and reports the block holding it.
    EXPECT_EQ(ZqSeqElemIdx(seq_, e, &block), i);
    EXPECT_NE(block, nullptr);
  }
  EXPECT_EQ(reinterpret_cast<Elem *>(ZqGetSeqElem(seq_, -1))->id, model.back().id);
  EXPECT_EQ(reinterpret_cast<Elem *>(ZqGetSeqElem(seq_, total))->id, model.front().id);
  // The wrap covers only one turn: 2 * total and -total - 1 are out of range and give null.
  EXPECT_EQ(ZqGetSeqElem(seq_, 2 * total), nullptr);
  EXPECT_EQ(ZqGetSeqElem(seq_, -total - 1), nullptr);
  ST_SeqBlock *block = nullptr;
  Elem outside;
  // An address outside every block gives -1.
  EXPECT_EQ(ZqSeqElemIdx(seq_, &outside, &block), -1);
}

TEST_F(SeqTest, EmptiedSequenceReusesItsFreedBlock) {
  for (int i = 0; i < 60; ++i) PushBack(i, i);
  Elem e;
  while (seq_->total > 0) ZqSeqPop(seq_, &e);
  // Popping the last element unlinks the block from the chain and keeps it on the free list.
  EXPECT_EQ(seq_->firstBlock, nullptr);
  ASSERT_NE(seq_->freeBlocks, nullptr);
  // The start of the freed block's data, where a new first element should land.
  uint8_t *room = seq_->freeBlocks->data;
  const int32_t heap = ZqGetMallocCnts();
  Elem f = Make(7, 7);
  // The push takes the freed block instead of new storage room and returns where it stored the
  // element.
  EXPECT_EQ(ZqSeqPush(seq_, &f), room);
  EXPECT_EQ(ZqGetMallocCnts(), heap);

  while (seq_->total > 0) ZqSeqPopFront(seq_, &e);
  EXPECT_EQ(seq_->firstBlock, nullptr);
  void *pushed = ZqSeqPushFront(seq_, &f);
  ASSERT_NE(pushed, nullptr);
  // Pushed to the front of an empty sequence, the element lands at the start of its block's data.
  EXPECT_EQ(pushed, seq_->firstBlock->data);
  EXPECT_EQ(Keys(Contents(seq_)), std::vector<int>{7});
}

TEST_F(SeqTest, ClearPutsEveryBlockOnTheFreeList) {
  Open(1024);  // 24 elements per block
  for (int i = 0; i < 200; ++i) PushBack(i, i);
  int blocks = 0;
  // Counts the blocks in the circular chain.
  for (const ST_SeqBlock *b = seq_->firstBlock;;) {
    ++blocks;
    if ((b = b->next) == seq_->firstBlock) break;
  }
  EXPECT_GT(blocks, 3);
  ZqClearSeq(seq_);
  EXPECT_EQ(seq_->total, 0);
  EXPECT_EQ(seq_->firstBlock, nullptr);
  int free_blocks = 0;
  // The free list is walked through next until null, unlike the circular chain.
  for (const ST_SeqBlock *b = seq_->freeBlocks; b != nullptr; b = b->next) ++free_blocks;
  // Every chain block went to the free list; none was handed back to the storage.
  EXPECT_EQ(free_blocks, blocks);
  const int32_t heap = ZqGetMallocCnts();
  for (int i = 0; i < 200; ++i) PushBack(-i, i);
  // Refilling to the same size reuses the freed blocks without any heap allocation.
  EXPECT_EQ(ZqGetMallocCnts(), heap);
  EXPECT_EQ(Contents(seq_).size(), 200u);
}

TEST_F(SeqTest, MisuseIsRefusedWithoutTouchingMemory) {
  LibLogCapture log;
  Elem e = Make(1, 1);
  // Pops on an empty sequence are refused and logged, one message per call.
  ZqSeqPop(seq_, &e);
  ZqSeqPop_1(seq_);
  ZqSeqPopFront(seq_, &e);
  ZqSeqPopMulti(seq_, &e, 5, 0);
  EXPECT_EQ(ZqSeqPush(seq_, nullptr), nullptr);
  EXPECT_EQ(ZqSeqPushFront(nullptr, &e), nullptr);
  // An empty sequence silently gives null for any index; only a null sequence is logged.
  EXPECT_EQ(ZqGetSeqElem(seq_, 0), nullptr);
  EXPECT_EQ(ZqGetSeqElem(nullptr, 0), nullptr);
  ZqSeqPopMulti(nullptr, nullptr, 1, 0);
  ZqClearSeq(nullptr);
  EXPECT_EQ(ZqGrowSeq(nullptr, 0), 0);
  // A header smaller than ST_Seq is refused, as is the zero element size below.
  EXPECT_EQ(ZqCreateSeq(8, 40, storage_), nullptr);
  EXPECT_EQ(ZqCreateSeq(96, 0, storage_), nullptr);
  // None of the refused calls changed the sequence.
  EXPECT_EQ(seq_->total, 0);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqSeqPop...seq->total <= 0",
                                "ZqSeqPop_1...seq->total <= 0",
                                "ZqSeqPopFront...seq->total <= 0",
                                "ZqSeqPush...(seq == NULL) || (element == NULL)",
                                "ZqSeqPushFront...(seq == NULL) || (element == NULL)",
                                "ZqGetSeqElem...seq == NULL",
                                "ZqSeqPopMulti...(seq == NULL) || (_element == NULL)",
                                "ZqClearSeq...seq == NULL",
                                "ZqGrowSeq...seq == NULL",
                                "ZqCreateSeq...headerSize < sizeof(ST_Seq) || elemSize <= 0",
                                "ZqCreateSeq...headerSize < sizeof(ST_Seq) || elemSize <= 0",
                            }));
}

TEST(ZqSeq, StorageTooSmallForOneElementRefusesPushes) {
  ST_MemStorage *s = ZqCreateMemStorage(160);  // 160 - 16 - 32 = 112 bytes of room
  ST_Seq *seq = ZqCreateSeq(96, 200, s);
  ASSERT_NE(seq, nullptr);
  // A 200-byte element cannot fit in 112 bytes of room, so the growth step is 0.
  EXPECT_EQ(seq->growElems, 0);
  std::vector<uint8_t> big(200, 1);
  {
    LibLogCapture log;
    EXPECT_EQ(ZqSeqPush(seq, big.data()), nullptr);
    EXPECT_EQ(ZqSeqPushFront(seq, big.data()), nullptr);
    // Both pushes fail inside ZqGrowSeq because the step is 0.
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"ZqGrowSeq...seq->growElems <= 0",
                                                        "ZqGrowSeq...seq->growElems <= 0"}));
  }
  EXPECT_EQ(seq->total, 0);
  ZqReleaseMemStorage(&s);
}

TEST(ZqSeq, HeaderAndBlocksStayAlignedAfterOddChunks) {
  ST_MemStorage *s = ZqCreateMemStorage(1001);
  // A 3-byte chunk leaves the storage's next free byte off an 8-byte boundary.
  ZqMemStorageAlloc(s, 3);
  ST_Seq *seq = ZqCreateSeq(100, 12, s);  // odd header, 12-byte elements
  ASSERT_NE(seq, nullptr);
  // The header is aligned anyway, and so is the one carved after the 5-byte chunk.
  EXPECT_TRUE(Aligned8(seq));
  ZqMemStorageAlloc(s, 5);
  ST_Seq *other = ZqCreateSeq(96, 40, s);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(Aligned8(other));
  int32_t v[3] = {1, 2, 3};
  Elem e = Make(1, 1);
  for (int i = 0; i < 500; ++i) {
    ASSERT_NE(ZqSeqPush(seq, v), nullptr);
    // Interleaved pushes carve each sequence's blocks between the other's, so alignment cannot
    // rely on neighbouring blocks.
    ASSERT_NE(ZqSeqPush(other, &e), nullptr);  // interleaved growth
  }
  for (const ST_Seq *q : {seq, other}) {
    for (const ST_SeqBlock *b = q->firstBlock;;) {
      EXPECT_TRUE(Aligned8(b));
      if ((b = b->next) == q->firstBlock) break;
    }
  }
  // With 40-byte elements in an aligned block, every element address is a multiple of 8.
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(Aligned8(ZqGetSeqElem(other, i)));
  ZqReleaseMemStorage(&s);
}

TEST_F(SeqTest, SliceLengthAndConversion) {
  for (int i = 0; i < 10; ++i) PushBack(i, i);
  struct Case {
    int start, end, length;
  } cases[] = {{-3, 0, 3}, {5, 2, 7},  {0, 0, 0},   {0, 100, 10}, {2, 5, 3},
               {-1, -3, 8}, {9, 10, 1}, {5, 4, 9},   {-1, -2, 9},  {5, 3, 8}};
  // Indices are taken modulo total and an end at or beyond total is clamped: {5, 2} wraps over
  // 5..9 and 0..1 for 7, {-1, -3} runs 9 then 0..6 for 8, and {0, 100} gives all 10.
  for (const Case &c : cases) {
    EXPECT_EQ(ZqSliceLength(ST_Slice{c.start, c.end}, seq_), c.length) << c.start << "," << c.end;
  }
  std::vector<Elem> out(10);
  // The slice {-3, 0} copies the last three elements, and the call returns the array it filled.
  EXPECT_EQ(ZqCvtSeqToArray(seq_, out.data(), ST_Slice{-3, 0}), out.data());
  EXPECT_EQ(Keys({out.begin(), out.begin() + 3}), (std::vector<int>{7, 8, 9}));
  // An empty slice copies nothing and gives null.
  EXPECT_EQ(ZqCvtSeqToArray(seq_, out.data(), ST_Slice{0, 0}), nullptr);
  LibLogCapture log;
  EXPECT_EQ(ZqSliceLength(ST_Slice{0, 1}, nullptr), 0);
  EXPECT_EQ(ZqCvtSeqToArray(seq_, nullptr, ST_Slice{0, 1}), nullptr);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqSliceLength...(seq == NULL) || (_element == NULL) || (_block == NULL)",
                                "ZqCvtSeqToArray...(seq == NULL) || (array == NULL)"}));
}

TEST_F(SeqTest, ConversionAndReadersCrossBlocks) {
  Open(1024);  // 24 elements per block
  // Pushing to the front fills blocks from their ends, so block boundaries do not fall on
  // multiples of 24.
  for (int i = 0; i < 50; ++i) PushFront(-1 - i, i);  // front blocks with offsets
  for (int i = 0; i < 100; ++i) PushBack(i, 100 + i);
  std::vector<Elem> model = Contents(seq_);
  ASSERT_EQ(model.size(), 150u);

  std::vector<Elem> out(150);
  // Indices 10 to 129 span several blocks, copied in sequence order.
  ZqCvtSeqToArray(seq_, out.data(), ST_Slice{10, 130});
  for (int i = 0; i < 120; ++i) ASSERT_EQ(out[i].id, model[10 + i].id) << i;

  ST_SeqReader reader;
  ZqStartReadSeq(seq_, &reader, 0);
  // The reader records its own struct size as headerSize.
  EXPECT_EQ(reader.headerSize, static_cast<int>(sizeof(ST_SeqReader)));
  EXPECT_EQ(ZqGetSeqReaderPos(&reader), 0);
  // At position 0 the previous element is the last one, since reading wraps around.
  EXPECT_EQ(reinterpret_cast<Elem *>(reader.prevElem)->id, model.back().id);
  int pos = 0;
  std::mt19937 rng(3);
  for (int step = 0; step < 200; ++step) {
    // Steps from -60 to 60; flag 1 moves relative to the current position.
    int by = static_cast<int>(rng() % 121) - 60;
    ZqSetSeqReaderPos(&reader, by, 1);
    // The model position stays in 0..149, e.g. from 10 by -60: (-50 % 150 + 150) % 150 = 100.
    pos = ((pos + by) % 150 + 150) % 150;
    ASSERT_EQ(ZqGetSeqReaderPos(&reader), pos) << step;
    ASSERT_EQ(reinterpret_cast<Elem *>(reader.curElem)->id, model[pos].id);
  }
  for (int index : {0, 1, 23, 24, 75, 149, -1, -150}) {
    // Flag 0 sets an absolute position; negative indices count from the end, so -1 is 149 and -150
    // is 0.
    ZqSetSeqReaderPos(&reader, index, 0);
    int want = index < 0 ? index + 150 : index;
    EXPECT_EQ(ZqGetSeqReaderPos(&reader), want);
    EXPECT_EQ(reinterpret_cast<Elem *>(reader.curElem)->id, model[want].id);
  }
  // Started in reverse, the reader begins at the last element.
  ZqStartReadSeq(seq_, &reader, 1);
  EXPECT_EQ(reinterpret_cast<Elem *>(reader.curElem)->id, model.back().id);
  EXPECT_EQ(ZqGetSeqReaderPos(&reader), 149);
  ZqChangeSeqBlock(&reader, 1);  // wraps to the first block
  EXPECT_EQ(ZqGetSeqReaderPos(&reader), 0);
}

// Sorting: the key order of std::sort, the same multiset, user data intact,
// and the comparator only ever sees elements of the sequence.
struct SortProbe {
  // Sequence whose blocks every comparator operand must lie in.
  const ST_Seq *seq;
  // Number of comparator calls, used to bound the all-equal sort.
  int calls = 0;
  // Set if any operand lay outside the sequence, such as a pivot held in a temporary copy.
  bool outside = false;
};

// Counts calls and flags operands outside the sequence, then orders by key; the membership lookup
// is skipped above 2000 elements, so only the smaller shapes check it.
int ProbeCmp(const void *a, const void *b, void *userdata) {
  auto *probe = static_cast<SortProbe *>(userdata);
  ++probe->calls;
  // Filled by ZqSeqElemIdx but not used.
  ST_SeqBlock *block;
  if (probe->seq->total <= 2000 &&
      (ZqSeqElemIdx(probe->seq, a, &block) < 0 || ZqSeqElemIdx(probe->seq, b, &block) < 0)) {
    probe->outside = true;
  }
  return CmpKey(a, b, nullptr);
}

TEST_F(SeqTest, SortMatchesStdSortOnManyShapes) {
  struct Shape {
    const char *name;
    int n;
    int (*key)(int i, int n, std::mt19937 &rng);
  } shapes[] = {
      {"random", 1500, [](int, int, std::mt19937 &r) { return static_cast<int>(r() % 1000000); }},
      {"sorted", 1200, [](int i, int, std::mt19937 &) { return i; }},
      {"reversed", 1200, [](int i, int n, std::mt19937 &) { return n - i; }},
      {"all equal", 1000, [](int, int, std::mt19937 &) { return 7; }},
      {"few distinct", 1500, [](int, int, std::mt19937 &r) { return static_cast<int>(r() % 4); }},
      {"organ pipe", 1000, [](int i, int n, std::mt19937 &) { return std::min(i, n - i); }},
      {"large", 20000, [](int, int, std::mt19937 &r) { return static_cast<int>(r() % 5000); }},
      {"eight", 8, [](int i, int, std::mt19937 &) { return (i * 5) % 8; }},
      {"two", 2, [](int i, int, std::mt19937 &) { return 2 - i; }},
  };
  for (const Shape &shape : shapes) {
    for (bool with_front : {false, true}) {
      // Shapes over 5000 elements use default blocks, the rest 2048-byte blocks, so every shape
      // spans several blocks.
      Open(shape.n > 5000 ? 0 : 2048);  // several blocks in every shape
      std::mt19937 rng(11);
      std::vector<Elem> input;
      for (int i = 0; i < shape.n; ++i) {
        input.push_back(Make(shape.key(i, shape.n, rng), i));
        // With with_front set, odd indices go to the front, so the sequence order differs from
        // input and records are compared as multisets.
        if (with_front && i % 2) {
          ZqSeqPushFront(seq_, &input.back());
        } else {
          ZqSeqPush(seq_, &input.back());
        }
      }
      SortProbe probe{seq_};
      ZqSeqSort(seq_, ProbeCmp, &probe);
      std::vector<Elem> got = Contents(seq_);
      // The expected key order is input's keys under std::sort.
      std::vector<int> want = Keys(input);
      std::sort(want.begin(), want.end());
      EXPECT_EQ(Keys(got), want) << shape.name << " front " << with_front;
      std::vector<std::pair<int, int>> a, b;
      // Sorting id/key pairs on both sides shows that no record was lost, duplicated or altered.
      for (const Elem &e : input) a.emplace_back(e.id, e.key);
      for (const Elem &e : got) {
        b.emplace_back(e.id, e.key);
        EXPECT_EQ(e.pad[0], 0.5 * e.id);  // whole records move, not only keys
      }
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << shape.name;
      EXPECT_FALSE(probe.outside) << shape.name;
      // With all keys equal, the sort must need fewer than 2n comparisons.
      if (std::string(shape.name) == "all equal") {
        EXPECT_LT(probe.calls, 2 * shape.n);  // one partition, no recursion
      }
    }
  }
}

TEST_F(SeqTest, SortRefusesTooShortSequences) {
  LibLogCapture log;
  SortProbe probe{seq_};
  // Empty, single-element and null sequences are refused before any comparison.
  ZqSeqSort(seq_, ProbeCmp, &probe);
  PushBack(3, 0);
  ZqSeqSort(seq_, ProbeCmp, &probe);
  ZqSeqSort(nullptr, ProbeCmp, &probe);
  // Selection on a one-element sequence is refused as well, returns -1 and logs under the
  // ZqSeqSort name.
  EXPECT_EQ(ZqSeqSortPart(seq_, CmpKey, 0), -1);
  EXPECT_EQ(probe.calls, 0);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqSeqSort...seq->total <= 1", "ZqSeqSort...seq->total <= 1",
                                "ZqSeqSort...seq == NULL", "ZqSeqSort...seq->total <= 1"}));
  // Full log lines carry a prefix with the function's name: the fourth refusal's line names
  // ZqSeqSortPart though its message names ZqSeqSort.
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].find("quorvanta-lib: error at ZqSeqSort("), 0u) << lines[0];
  EXPECT_EQ(lines[3].find("quorvanta-lib: error at ZqSeqSortPart("), 0u) << lines[3];
}

TEST_F(SeqTest, SortPartSelectsTheKthElement) {
  Open(2048);
  std::mt19937 rng(8);
  // Both ends, both middles and values next to them.
  for (int k : {0, 1, 499, 500, 998, 999}) {
    // Near-unique keys and only 5 distinct keys, so duplicates of the pivot are tested too.
    for (int keys : {1000000, 5}) {
      // The same sequence is refilled for each case, reusing its blocks.
      ZqClearSeq(seq_);
      std::vector<int> want;
      for (int i = 0; i < 1000; ++i) {
        int key = static_cast<int>(rng() % keys);
        PushBack(key, i);
        want.push_back(key);
      }
      std::sort(want.begin(), want.end());
      // On success the selection returns k.
      EXPECT_EQ(ZqSeqSortPart(seq_, CmpKey, k), k);
      std::vector<int> got = Keys(Contents(seq_));
      // Element k holds the k-th smallest key with nothing larger before it and nothing smaller
      // after it.
      ASSERT_EQ(got[k], want[k]) << k;
      for (int i = 0; i < k; ++i) ASSERT_LE(got[i], got[k]);
      for (int i = k + 1; i < 1000; ++i) ASSERT_GE(got[i], got[k]);
    }
  }
}

TEST(ZqSeqHelpers, SwapAndMedianOfThree) {
  char a[11] = "abcdefghij", b[11] = "0123456789";
  // Only 10 bytes are swapped, so both terminators stay in place.
  ZqSwapElems(a, b, 10);
  EXPECT_STREQ(a, "0123456789");
  EXPECT_STREQ(b, "abcdefghij");
  Elem x = Make(1, 0), y = Make(2, 1), z = Make(3, 2);
  Elem *perms[6][3] = {{&x, &y, &z}, {&x, &z, &y}, {&y, &x, &z},
                       {&y, &z, &x}, {&z, &x, &y}, {&z, &y, &x}};
  // Every order of the three records gives a pointer to the one with the median key, y.
  for (auto &p : perms) EXPECT_EQ(ZqMedium3(p[0], p[1], p[2], CmpKey, nullptr), &y);
  LibLogCapture log;
  ZqSwapElems(a, nullptr, 4);
  // A zero element size is refused like a null operand.
  ZqSwapElems(a, b, 0);
  EXPECT_EQ(ZqMedium3(&x, nullptr, &z, CmpKey, nullptr), nullptr);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqSwapElems...(a == NULL) || (b == NULL) || (elemSize == 0)",
                                "ZqSwapElems...(a == NULL) || (b == NULL) || (elemSize == 0)",
                                "ZqMedium3...(a == NULL) || (b == NULL) || (c == NULL)"}));
}

TEST_F(SeqTest, EachMissingOperandAloneIsRefusedWithoutSideEffects) {
  PushBack(5, 0);
  PushBack(6, 1);
  Elem e = Make(9, 9);
  // Pointer to the second element, valid for the index lookups below.
  uint8_t *second = ZqGetSeqElem(seq_, 1);
  // Snapshots of the storage state, compared after the refused calls.
  const ST_MemBlock *cur = storage_->curBlock;
  const int32_t free_space = storage_->freeSpace;
  // The marker 123 shows whether a refused save wrote into the position.
  ST_MemStoragePos pos = {nullptr, 123};
  ST_SeqBlock *block = nullptr;
  ST_SeqReader reader, untouched;
  // Fills the reader with a byte pattern and keeps a copy to prove the refused starts wrote
  // nothing.
  std::memset(&reader, 0x5a, sizeof reader);
  std::memcpy(&untouched, &reader, sizeof reader);
  std::vector<Elem> out(2, Make(-1, -1));
  char b[4] = "xyz";
  Elem x = Make(1, 0), y = Make(2, 1);
  // A zeroed sequence with no storage; growElems 7 marks whether ZqSetSeqBlockSize changed it.
  ST_Seq orphan{};
  orphan.elemSize = 40;
  orphan.growElems = 7;
  LibLogCapture log;
  // Each call below lacks exactly one operand and must log once and do nothing.
  ZqSaveMemStoragePos(storage_, nullptr);
  ZqRestoreMemStoragePos(nullptr, &pos);
  ZqRestoreMemStoragePos(storage_, nullptr);
  EXPECT_EQ(ZqSeqPush(nullptr, &e), nullptr);
  ZqSeqPop(nullptr, &e);
  ZqSeqPop(seq_, nullptr);
  EXPECT_EQ(ZqSeqPushFront(seq_, nullptr), nullptr);
  ZqSeqPopFront(nullptr, &e);
  ZqSeqPopFront(seq_, nullptr);
  EXPECT_EQ(ZqSeqElemIdx(nullptr, second, &block), 0);
  EXPECT_EQ(ZqSeqElemIdx(seq_, nullptr, &block), 0);
  EXPECT_EQ(ZqSeqElemIdx(seq_, second, nullptr), 0);
  EXPECT_EQ(ZqCvtSeqToArray(nullptr, out.data(), ST_Slice{0, 2}), nullptr);
  ZqStartReadSeq(nullptr, &reader, 0);
  ZqStartReadSeq(seq_, nullptr, 0);
  ZqSwapElems(nullptr, b, 3);
  EXPECT_EQ(ZqMedium3(nullptr, &x, &y, CmpKey, nullptr), nullptr);
  EXPECT_EQ(ZqMedium3(&x, &y, nullptr, CmpKey, nullptr), nullptr);
  ZqSetSeqBlockSize(nullptr, 10);
  // A sequence without storage is refused with the same message as a null sequence.
  ZqSetSeqBlockSize(&orphan, 10);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqSaveMemStoragePos...(storage == NULL) || (pos == NULL)",
                                "ZqRestoreMemStoragePos...(storage == NULL) || (pos == NULL)",
                                "ZqRestoreMemStoragePos...(storage == NULL) || (pos == NULL)",
                                "ZqSeqPush...(seq == NULL) || (element == NULL)",
                                "ZqSeqPop...(seq == NULL) || (element == NULL)",
                                "ZqSeqPop...(seq == NULL) || (element == NULL)",
                                "ZqSeqPushFront...(seq == NULL) || (element == NULL)",
                                "ZqSeqPopFront...(seq == NULL) || (element == NULL)",
                                "ZqSeqPopFront...(seq == NULL) || (element == NULL)",
                                "ZqSeqElemIdx...(seq == NULL) || (_element == NULL) || (_block == NULL)",
                                "ZqSeqElemIdx...(seq == NULL) || (_element == NULL) || (_block == NULL)",
                                "ZqSeqElemIdx...(seq == NULL) || (_element == NULL) || (_block == NULL)",
                                "ZqCvtSeqToArray...(seq == NULL) || (array == NULL)",
                                "ZqStartReadSeq...(seq == NULL) || (reader == NULL)",
                                "ZqStartReadSeq...(seq == NULL) || (reader == NULL)",
                                "ZqSwapElems...(a == NULL) || (b == NULL) || (elemSize == 0)",
                                "ZqMedium3...(a == NULL) || (b == NULL) || (c == NULL)",
                                "ZqMedium3...(a == NULL) || (b == NULL) || (c == NULL)",
                                "ZqSetSeqBlockSize...storage == NULL",
                                "ZqSetSeqBlockSize...storage == NULL",
                            }));
  // Storage, position, sequence, element, block, output, reader, buffer and orphan all match their
  // snapshots.
  EXPECT_EQ(storage_->curBlock, cur);
  EXPECT_EQ(storage_->freeSpace, free_space);
  EXPECT_EQ(pos.block, nullptr);
  EXPECT_EQ(pos.freeSpace, 123);
  EXPECT_EQ(Keys(Contents(seq_)), (std::vector<int>{5, 6}));
  EXPECT_EQ(e.key, 9);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(Keys(out), (std::vector<int>{-1, -1}));
  EXPECT_EQ(std::memcmp(&reader, &untouched, sizeof reader), 0);
  EXPECT_STREQ(b, "xyz");
  EXPECT_EQ(orphan.growElems, 7);
}

TEST_F(SeqTest, ReaderCallsWithoutAReaderAndPopsOfNothingAreLogged) {
  PushBack(5, 0);
  LibLogCapture log;
  ZqSeqPop_1(nullptr);
  ZqChangeSeqBlock(nullptr, 1);
  EXPECT_EQ(ZqGetSeqReaderPos(nullptr), 0);
  ZqSetSeqReaderPos(nullptr, 1, 0);
  // A null comparator is refused under the ZqSeqSort name and returns -1.
  EXPECT_EQ(ZqSeqSortPart(seq_, nullptr, 0), -1);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "ZqSeqPop_1...(seq == NULL)", "ZqChangeSeqBlock...reader == NULL",
                                "ZqGetSeqReaderPos...reader == NULL", "ZqSetSeqReaderPos...reader == NULL",
                                "ZqSeqSort...cmp == NULL"}));
  // The single element survives the refused calls.
  EXPECT_EQ(Keys(Contents(seq_)), std::vector<int>{5});

  // A storage without blocks rewinds to no room at all.
  ST_MemStorage *bare = ZqCreateMemStorage(0);
  // A storage without blocks is given bogus free room to see whether clear resets it.
  bare->freeSpace = 99;
  // With no block to rewind to, clear leaves no room at all.
  ZqClearMemStorage(bare);
  EXPECT_EQ(bare->freeSpace, 0);
  bare->freeSpace = 99;
  // A position with a null block ignores its freeSpace of 42; restoring it leaves no block and no
  // room.
  ST_MemStoragePos none = {nullptr, 42};
  ZqRestoreMemStoragePos(bare, &none);
  EXPECT_EQ(bare->curBlock, nullptr);
  EXPECT_EQ(bare->freeSpace, 0);
  ZqReleaseMemStorage(&bare);
}

TEST_F(SeqTest, EmptySequenceHasNoElementsToReadOrCount) {
  Elem e = Make(1, 1);
  // Zeroed sentinel block that the failed lookup must not replace.
  ST_SeqBlock sentinel{};
  ST_SeqBlock *block = &sentinel;
  // An empty sequence has no element to find, gives -1 and leaves the block output as it was.
  EXPECT_EQ(ZqSeqElemIdx(seq_, &e, &block), -1);
  EXPECT_EQ(block, &sentinel);
  struct Case {
    int start, end;
  } slices[] = {{5, 2}, {0, 3}, {-1, 0}, {0, 0}};
  // On an empty sequence every slice, wrapped or plain, has length 0.
  for (const Case &c : slices) EXPECT_EQ(ZqSliceLength(ST_Slice{c.start, c.end}, seq_), 0) << c.start;

  ST_SeqReader reader;
  // Filled with a pattern so that the start must set each of the fields checked below.
  std::memset(&reader, 0x5a, sizeof reader);
  ZqStartReadSeq(seq_, &reader, 0);
  EXPECT_EQ(reader.seq, seq_);
  EXPECT_EQ(reader.block, nullptr);
  EXPECT_EQ(reader.curElem, nullptr);
  LibLogCapture log;
  // Moves over an empty sequence are silent no-ops.
  ZqChangeSeqBlock(&reader, 1);
  ZqChangeSeqBlock(&reader, -1);
  ZqSetSeqReaderPos(&reader, 1, 0);
  ZqSetSeqReaderPos(&reader, 1, 1);
  EXPECT_EQ(reader.block, nullptr);
  EXPECT_EQ(reader.curElem, nullptr);
  EXPECT_EQ(ZqGetSeqReaderPos(&reader), 0);

  // A reader started before the elements came has no block to move in.
  PushBack(3, 0);
  PushBack(4, 1);
  // Elements pushed since the start do not give the reader a block; it has to be started again.
  ZqSetSeqReaderPos(&reader, 1, 0);
  EXPECT_EQ(reader.block, nullptr);
  EXPECT_EQ(reader.curElem, nullptr);
  EXPECT_EQ(ZqGetSeqReaderPos(&reader), 0);
  // None of the moves over an empty or blockless reader logged anything.
  EXPECT_TRUE(log.Messages().empty());

  // A one-element sequence: every non-empty slice holds that element.
  Elem popped;
  // One element is left.
  ZqSeqPop(seq_, &popped);
  // Any non-empty slice, even one clamped from {0, 5}, holds that single element.
  for (const Case &c : {Case{0, 1}, Case{-1, 0}, Case{0, 5}}) {
    EXPECT_EQ(ZqSliceLength(ST_Slice{c.start, c.end}, seq_), 1) << c.start << "," << c.end;
  }
}

TEST_F(SeqTest, ReaderRefusesPositionsItCannotReach) {
  for (int i = 0; i < 10; ++i) PushBack(i, i);
  ST_SeqReader reader;
  ZqStartReadSeq(seq_, &reader, 0);
  ZqSetSeqReaderPos(&reader, 4, 0);
  const uint8_t *at4 = reader.curElem;
  struct Case {
    int index;
    int want;  // -1: refused, the reader stays at 4
  } cases[] = {{19, 9}, {20, -1}, {-10, 0}, {-11, -1}, {10, 0}, {-1, 9}, {-21, -1}, {30, -1}};
  for (const Case &c : cases) {
    // Reset before each case so that a refused move is seen to leave the reader at 4.
    ZqSetSeqReaderPos(&reader, 4, 0);
    LibLogCapture log;
    ZqSetSeqReaderPos(&reader, c.index, 0);
    if (c.want < 0) {
      EXPECT_EQ(reader.curElem, at4) << c.index;
      EXPECT_EQ(log.Messages(), std::vector<std::string>{"ZqSetSeqReaderPos...index out of range"})
          << c.index;
    } else {
      EXPECT_EQ(ZqGetSeqReaderPos(&reader), c.want) << c.index;
      EXPECT_EQ(reinterpret_cast<Elem *>(reader.curElem)->key, c.want) << c.index;
      EXPECT_TRUE(log.Messages().empty()) << c.index;
    }
  }

  // A reader without its sequence, or over a sequence emptied since, stays.
  ST_SeqReader orphan = reader;
  // A reader without a sequence ignores both absolute and relative moves.
  orphan.seq = nullptr;
  ZqSetSeqReaderPos(&orphan, 2, 0);
  ZqSetSeqReaderPos(&orphan, 2, 1);
  EXPECT_EQ(orphan.curElem, at4);
  // After the clear, moves over the emptied sequence are ignored silently and the reader stays
  // where it was.
  ZqClearSeq(seq_);
  LibLogCapture log;
  ZqSetSeqReaderPos(&reader, 1, 0);
  ZqSetSeqReaderPos(&reader, 1, 1);
  EXPECT_EQ(reader.curElem, at4);
  EXPECT_TRUE(log.Messages().empty());

  // Over one element, 1 and -1 wrap to it and 2 is refused like any other
  // position a whole turn away.
  PushBack(7, 0);
  ST_SeqReader single;
  ZqStartReadSeq(seq_, &single, 0);
  // With one element the range is -1..1, all landing on that element, while 2 and -2 are refused.
  for (const auto &[index, refused] : {std::pair{1, false}, std::pair{-1, false},
                                       std::pair{2, true}, std::pair{-2, true}}) {
    LibLogCapture one;
    ZqSetSeqReaderPos(&single, index, 0);
    EXPECT_EQ(ZqGetSeqReaderPos(&single), 0) << index;
    EXPECT_EQ(reinterpret_cast<Elem *>(single.curElem)->key, 7) << index;
    EXPECT_EQ(one.Messages(),
              refused ? std::vector<std::string>{"ZqSetSeqReaderPos...index out of range"}
                      : std::vector<std::string>{})
        << index;
  }
}

TEST_F(SeqTest, SortPartRefusesAnIndexOutsideTheSequence) {
  const int keys[] = {5, 2, 8, 0, 9, 1, 7, 3, 6, 4};
  // The keys are a permutation of 0..9, so after selection the key at k equals k.
  for (int i = 0; i < 10; ++i) PushBack(keys[i], i);
  LibLogCapture log;
  // Indices outside 0..total-1 are refused, return -1 and leave the order untouched.
  EXPECT_EQ(ZqSeqSortPart(seq_, CmpKey, -1), -1);
  EXPECT_EQ(ZqSeqSortPart(seq_, CmpKey, 10), -1);
  EXPECT_EQ(Keys(Contents(seq_)), std::vector<int>(std::begin(keys), std::end(keys)));
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"ZqSeqSort...(k < 0) || (k >= seq->total)",
                                                      "ZqSeqSort...(k < 0) || (k >= seq->total)"}));
  // The last and first positions are valid selections and return their index.
  EXPECT_EQ(ZqSeqSortPart(seq_, CmpKey, 9), 9);
  EXPECT_EQ(Keys(Contents(seq_))[9], 9);
  EXPECT_EQ(ZqSeqSortPart(seq_, CmpKey, 0), 0);
  EXPECT_EQ(Keys(Contents(seq_))[0], 0);
}

TEST_F(SeqTest, SortPartSelectsInEveryShuffleOfSmallRanges) {
  std::mt19937 rng(21);
  // Small sizes, where any small-range path of the selection is exercised directly.
  for (int n : {8, 9, 12, 16}) {
    for (int round = 0; round < 150; ++round) {
      std::vector<int> keys(n);
      // Every third round uses pairs of equal keys (i / 2) so duplicates sit next to the pivot.
      for (int i = 0; i < n; ++i) keys[i] = round % 3 == 0 ? i / 2 : i;
      std::shuffle(keys.begin(), keys.end(), rng);
      std::vector<int> want = keys;
      std::sort(want.begin(), want.end());
      for (int k = 0; k < n; ++k) {
        // The selection reorders the sequence, so it is refilled before each k.
        ZqClearSeq(seq_);
        for (int i = 0; i < n; ++i) PushBack(keys[i], i);
        ASSERT_EQ(ZqSeqSortPart(seq_, CmpKey, k), k);
        std::vector<int> got = Keys(Contents(seq_));
        ASSERT_EQ(got[k], want[k]) << "n " << n << " k " << k << " round " << round;
        for (int i = 0; i < k; ++i) ASSERT_LE(got[i], got[k]);
        for (int i = k + 1; i < n; ++i) ASSERT_GE(got[i], got[k]);
      }
    }
  }
}

TEST(ZqMemStorage, RefusedBlocksLeaveStorageAndSequenceAsTheyWere) {
  const int32_t start = ZqGetMallocCnts();
  ST_MemStorage *parent = ZqCreateMemStorage(1024);
  ASSERT_NE(parent, nullptr);
  {
    LibLogCapture log;
    // Refusing the first allocation, the child's 32-byte header, makes creation fail and log two
    // messages.
    ST_MemStorage *child = testing_support::WithOnlyAllocationRefused(
        0, [&] { return ZqCreateChildMemStorage(parent); });
    EXPECT_EQ(child, nullptr);
    // The child's first block comes from its parent, which has none to give.
    child = ZqCreateChildMemStorage(parent);
    ASSERT_NE(child, nullptr);
    // Refusing the parent's 1024-byte block leaves both storages without any block.
    void *chunk = testing_support::WithOnlyAllocationRefused(0, [&] { return ZqMemStorageAlloc(child, 100); });
    EXPECT_EQ(chunk, nullptr);
    EXPECT_EQ(child->firstBlock, nullptr);
    EXPECT_EQ(child->curBlock, nullptr);
    EXPECT_EQ(parent->firstBlock, nullptr);
    EXPECT_EQ(parent->curBlock, nullptr);
    // The same request succeeds once allocation works again.
    EXPECT_NE(ZqMemStorageAlloc(child, 100), nullptr);
    ZqReleaseMemStorage(&child);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "ZqSafeAlloc...udata == NULL, size = 32",
                                  "ZqCreateMemStorage...storage == NULL",
                                  "ZqSafeAlloc...udata == NULL, size = 1024",
                                  "ZqGoNextMemBlock...block == NULL, blockSize = 1024",
                              }));
  }
  // The sequence draws on the parent, which still holds the block the child gave back.
  ST_Seq *seq = ZqCreateSeq(96, sizeof(Elem), parent);
  ASSERT_NE(seq, nullptr);
  Elem e = Make(1, 1);
  // 24 elements fill the rest of the block the header sits in.
  for (int i = 0; i < 20; ++i) ASSERT_NE(ZqSeqPush(seq, &e), nullptr);
  int refused = 0;
  // Pushes repeat under a refused allocation; each refusal must leave the chain consistent and the
  // write position at blockEnd, with no half-added block.
  while (seq->total < 200 && refused < 3) {
    void *p = testing_support::WithOnlyAllocationRefused(0, [&] { return ZqSeqPush(seq, &e); });
    if (p == nullptr) {
      ++refused;
      EXPECT_EQ(static_cast<int>(Contents(seq).size()), seq->total);
      EXPECT_EQ(seq->writePos, seq->blockEnd);
    }
  }
  // At least one push needed a new block and was refused.
  EXPECT_GE(refused, 1);
  EXPECT_EQ(Contents(seq).size(), static_cast<size_t>(seq->total));
  ZqReleaseMemStorage(&parent);
  // Releasing the parent frees every block, including those of the sequence.
  EXPECT_EQ(ZqGetMallocCnts(), start);
}

}  // namespace
