// Slide capture: the window variance, the nine slide readers' keep, drop,
// stop and error rules, their read handshake, and the dispatchers.
// Usable test images alternate t and t + 30 (variance 225, the default
// threshold); unusable ones are flat. The first byte t tags each image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "fake_image_chip.h"
#include "lib_log_capture.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/Quorv_sensor/quorv_slide_capture.h"
#include "src/Quorv_sensor/quorv_slide_instance.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"

namespace {

using testing_support::FakeImageChip;
using testing_support::LibLogCapture;
using Bytes = std::vector<uint8_t>;
using Reader = int (*)(uint8_t *);

// Test images are 16 x 16, so kN is 256 bytes, and the variance tests use a window of the full
// image.
constexpr int kSide = 16, kN = kSide * kSide;

// Builds a checkerboard: (i + i / kSide) flips parity at each new row, so half the pixels are tag
// and half are tag + 30. The mean is tag + 15 and every pixel is 15 away from it, which gives a
// variance of 225.
Bytes Usable(uint8_t tag) {
  Bytes b(kN);
  // For example, i = 0 gives tag, i = 1 gives tag + 30, and i = 16 (row 1, column 0) gives (16 +
  // 1) % 2 = 1, so tag + 30.
  for (int i = 0; i < kN; ++i) b[i] = static_cast<uint8_t>((i + i / kSide) % 2 ? tag + 30 : tag);
  return b;
}
// Every pixel is equal, so the variance is 0 and the image is unusable under any positive
// threshold.
Bytes Flat(uint8_t tag) { return Bytes(kN, tag); }

// First byte of every listed image, in list order.
std::vector<int> ListTags() {
  std::vector<int> out;
  // Walks the global saved-image list through pNext. A node with no buffer records -1, so it is
  // still counted and placed in order.
  for (const ImageRescanNode *n = g_imageSave; n != nullptr; n = n->pNext) {
    out.push_back(n->imageRescanBuf != nullptr ? n->imageRescanBuf[0] : -1);
  }
  return out;
}

// Matches whole messages only, so expected lines must carry the exact reader-name prefix and dots.
bool HasMessage(LibLogCapture &log, const std::string &message) {
  for (const std::string &m : log.Messages()) {
    if (m == message) return true;
  }
  return false;
}

TEST(StandardDeviation, CentredWindowVariance) {
  struct Case {
    std::string what;
    Bytes img;
    uint8_t cols, rows, w, h;
    uint32_t want;
  } cases[] = {
      {"flat", Flat(77), 16, 16, 16, 16, 0},
      {"alternating 0 and 30", Usable(0), 16, 16, 16, 16, 225},
      // Mean 255 / 256 truncates to 0: 255^2 / 256 = 254.
      {"one bright pixel", [] { Bytes b(kN, 0); b[5] = 255; return b; }(), 16, 16, 16, 16, 254},
      {"empty window", Usable(0), 16, 16, 0, 16, 0},
      {"window of no rows", Usable(0), 16, 16, 16, 0, 0},
      {"window wider than the image", Usable(0), 16, 16, 17, 16, 0},
      {"window taller than the image", Usable(0), 16, 16, 16, 17, 0},
  };
  // Each case passes the same 16 x 16 image size with a different window; windows larger than the
  // image give 0.
  for (const Case &c : cases) {
    EXPECT_EQ(quorv_StandardDeviation(c.img.data(), c.cols, c.rows, c.w, c.h), c.want) << c.what;
  }
  // A null image yields 0 rather than a read.
  EXPECT_EQ(quorv_StandardDeviation(nullptr, 16, 16, 16, 16), 0u);
  // A window the heap refuses has no variance either.
  const Bytes usable = Usable(0);
  // Failures stop before EXPECT_EQ runs, so only the variance call meets the refused allocation
  // and gtest's own allocations succeed.
  testing_support::FailAllocationsAfter(0);
  const uint32_t refused = quorv_StandardDeviation(usable.data(), 16, 16, 16, 16);
  testing_support::StopAllocFailures();
  EXPECT_EQ(refused, 0u);
}

TEST(StandardDeviation, WindowIsCentred) {
  // 21 x 19 image: the window starts at column 2, row 1. Outside it the
  // image is flat 0; inside, a 4 x 4 block of 64 in its corner.
  Bytes img(21 * 19, 0);
  // Fills rows 1 to 4 and columns 2 to 5, which is the top-left corner of the centred window at
  // column (21 - 16) / 2 = 2, row (19 - 16) / 2 = 1.
  for (int y = 1; y < 5; ++y) {
    for (int x = 2; x < 6; ++x) img[y * 21 + x] = 64;
  }
  // 16 of 256 pixels at 64: mean 4, variance (16 x 60^2 + 240 x 4^2) / 256.
  EXPECT_EQ(quorv_StandardDeviation(img.data(), 21, 19, 16, 16), (16u * 3600 + 240 * 16) / 256);
  // Pixel 0 lies above and left of the window, so the expected value stays (57600 + 3840) / 256 =
  // 240.
  img[0] = 255;  // outside the window
  EXPECT_EQ(quorv_StandardDeviation(img.data(), 21, 19, 16, 16), (16u * 3600 + 240 * 16) / 256);
}

// Each test gets a 16 x 16 geometry and a slide-enrol instance. The destructor releases the
// instance so that no test inherits it.
class SlideBurst : public ::testing::Test {
 protected:
  // The chip type selects which reader the dispatchers pick; 6 is one of the slide types in
  // DispatchByChipType.
  explicit SlideBurst(uint8_t type = 6) : chip_(type) {
    quorv_SetimageColsRows(kSide, kSide);
    quorv_get_slide_enroll_instance();
  }
  ~SlideBurst() override { quorv_destroy_slide_enroll_instance(); }

  // Images served by GetImage, in order.
  void Serve(const std::vector<Bytes> &images) { chip_.images = images; }
  // Pre-existing list content.
  static void Preload(uint8_t tag) {
    // Sizes the preloaded image from the SPI object's current width and height, so it follows any
    // geometry set before the call.
    const ZqSpiObj *spi = quorv_get_ZqSpiObjHandle();
    Bytes b(static_cast<size_t>(spi->imagewidth) * spi->imageheight, tag);
    quorv_SaveImage(b.data());
  }
  // Expected event log of n GetImage calls: "get:0" to "get:n-1".
  std::vector<std::string> Gets(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("get:" + std::to_string(i));
    return out;
  }

  FakeImageChip chip_;
  // Output buffer that the readers copy into, zeroed so that untouched output can be detected.
  Bytes img_ = Bytes(kN, 0);
};

TEST_F(SlideBurst, KeepAllEnrolmentsStopAtTheUnusableRun) {
  struct Case {
    Reader reader;
    std::string name;
  } cases[] = {
      {fw4848_SlideEnrollReadImage, "fw4848_SlideEnrollReadImage"},
      {fw4845_SlideEnrollReadImage, "fw4845_SlideEnrollReadImage"},
      {ze4850_SlideEnrollReadImage, "ze4850_SlideEnrollReadImage"},
      {fw4843_SlideEnrollReadImage, "fw4843_SlideEnrollReadImage"},
  };
  for (const Case &c : cases) {
    // The 99 never reaches ListTags, which shows that each enrolment empties the list before its
    // burst.
    Preload(99);
    chip_.events.clear();
    // All images are kept, usable or not. The two flats after 1 are reset by usable 4; flats 5, 6
    // and 7 are the third unusable run of three that stops after seven gets, so image 8 is never
    // read.
    Serve({Usable(1), Flat(2), Flat(3), Usable(4), Flat(5), Flat(6), Flat(7), Usable(8)});
    LibLogCapture log;
    EXPECT_EQ(c.reader(img_.data()), 0) << c.name;
    EXPECT_EQ(ListTags(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << c.name;
    EXPECT_EQ(chip_.events, Gets(7)) << c.name;
    EXPECT_TRUE(HasMessage(log, c.name + "......read image finish! no_usefull_image = 3"));
    EXPECT_TRUE(HasMessage(log, c.name + "......save image index = 3"));
  }
}

// count is the burst length and thr the number of consecutive unusable images that ends it.
TEST_F(SlideBurst, StopThresholdAndBurstLength) {
  struct Case {
    uint8_t count, thr;
    std::vector<int> tags;
  } cases[] = {
      {50, 1, {1, 2}},
      {50, 5, {1, 2, 3, 4, 5, 6}},
      {4, 5, {1, 2, 3, 4}},
      {0, 3, {}},
  };
  // {50, 1} stops at the first flat, 2. {50, 5} stops at the fifth flat, 6. {4, 5} ends at four
  // reads first, and {0, 3} reads nothing.
  for (const Case &c : cases) {
    quorv_set_slide_enroll_cont(c.count);
    quorv_set_noValidImageCnts_thr(c.thr);
    Serve({Usable(1), Flat(2), Flat(3), Flat(4), Flat(5), Flat(6)});
    LibLogCapture log;
    EXPECT_EQ(fw4848_SlideEnrollReadImage(img_.data()), 0);
    EXPECT_EQ(ListTags(), c.tags) << int(c.count) << "/" << int(c.thr);
    // An enrolment burst names its count as such.
    EXPECT_TRUE(HasMessage(log, "fw4848_SlideEnrollReadImage...enroll_image_cnt = " +
                                    std::to_string(c.count)))
        << int(c.count);
  }
}

TEST_F(SlideBurst, ThresholdIsInclusiveAndUnsigned) {
  struct Case {
    int32_t thr;
    std::vector<int> tags;
  } cases[] = {{225, {1}}, {226, {}}, {0, {1}}, {-1, {}}};  // -1 is 0xFFFFFFFF
  for (const Case &c : cases) {
    quorv_set_StandardDeviation_thr(c.thr);
    quorv_set_verify_rescan_cont(1);
    Serve({Usable(1)});
    EXPECT_EQ(ze4850_SlideVerifyReadImage(img_.data()), 0);
    EXPECT_EQ(ListTags(), c.tags) << c.thr;
    // Verification appends to the list, so it is cleared between cases.
    quorv_DestroyImage();
  }
}

TEST_F(SlideBurst, VarianceWindowIsTakenInImagesTallerThanWide) {
  // 16 x 20 and 18 x 24 checkers of 1 and 31: the centred 16 x 16 window has
  // variance 225, the threshold, so the image is kept.
  for (auto [cols, rows] : {std::pair{16, 20}, std::pair{18, 24}}) {
    // For 16 x 20 the window starts at row 2; for 18 x 24 it starts at column 1, row 4. Both cover
    // a 1/31 checker with variance 225.
    quorv_DestroyImage();
    quorv_SetimageColsRows(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
    quorv_set_verify_rescan_cont(1);
    Bytes checker(static_cast<size_t>(cols) * rows);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) checker[y * cols + x] = (x + y) % 2 ? 31 : 1;
    }
    Serve({checker});
    Bytes out(checker.size());
    EXPECT_EQ(ze4850_SlideVerifyReadImage(out.data()), 0) << cols << "x" << rows;
    EXPECT_EQ(ListTags(), (std::vector<int>{1})) << cols << "x" << rows;
  }
}

TEST_F(SlideBurst, ReadErrorsPerMember) {
  struct Case {
    Reader reader;
    std::string name;
    int want;
    std::vector<int> tags;   // after a preloaded 99
    size_t gets;
    std::string line;
  } cases[] = {
      // Cleared image kept (and, flat, unusable).
      {fw4848_SlideEnrollReadImage, "fw4848_SlideEnrollReadImage", 0, {1, 0, 3}, 3,
       "fw4848_SlideEnrollReadImage...get image error = -5"},
      {fw4845_SlideEnrollReadImage, "fw4845_SlideEnrollReadImage", 0, {1, 2, 3}, 3,
       "fw4845_SlideEnrollReadImage...get image error, ret = 0"},
      {ze4850_SlideEnrollReadImage, "ze4850_SlideEnrollReadImage", 0, {1, 2, 3}, 3,
       "ze4850_SlideEnrollReadImage...get image error, ret = 0"},
      {fw4843_SlideEnrollReadImage, "fw4843_SlideEnrollReadImage", 0, {1, 2, 3}, 3,
       "fw4843_SlideEnrollReadImage...get image error, ret = 0"},
      {fw4848_SlideVerifyReadImage, "fw4848_SlideVerifyReadImage", 0, {99, 1, 2, 3}, 3,
       "fw4848_SlideVerifyReadImage...get image error = -5"},
      {fw4845_SlideVerifyReadImage, "fw4845_SlideVerifyReadImage", -1, {99, 1}, 2,
       "fw4845_SlideVerifyReadImage...get image error = -5"},
      {ze4850_SlideVerifyReadImage, "ze4850_SlideVerifyReadImage", -1, {99, 1}, 2,
       "ze4850_SlideVerifyReadImage...get image error = -5"},
  };
  for (const Case &c : cases) {
    quorv_DestroyImage();
    Preload(99);
    chip_.events.clear();
    quorv_set_slide_enroll_cont(3);
    quorv_set_verify_rescan_cont(3);
    Serve({Usable(1), Usable(2), Usable(3)});
    // The second GetImage returns -5; the first and third succeed.
    chip_.image_results = {0, -5, 0};
    LibLogCapture log;
    EXPECT_EQ(c.reader(img_.data()), c.want) << c.name;
    EXPECT_EQ(ListTags(), c.tags) << c.name;
    // A cleared image is cleared whole.
    for (const ImageRescanNode *n = g_imageSave; n != nullptr; n = n->pNext) {
      if (n->imageRescanBuf == nullptr || n->imageRescanBuf[0] != 0) continue;
      EXPECT_EQ(Bytes(n->imageRescanBuf, n->imageRescanBuf + n->imageLen), Bytes(kN, 0)) << c.name;
    }
    size_t gets = 0;
    // Counts only the get events, because handshake events (start, base, end) share the log.
    for (const std::string &e : chip_.events) gets += e.rfind("get:", 0) == 0;
    EXPECT_EQ(gets, c.gets) << c.name;
    EXPECT_TRUE(HasMessage(log, c.line)) << c.name;
    // A failed verification burst does not close the read.
    if (c.want == -1) {
      // Ending on get:1 means the failing verification readers send no end event.
      EXPECT_EQ(chip_.events.back(), "get:1") << c.name;
    }
  }
}

// fw4848 verification keeps flat images as well, appends after the 99, and reads exactly the
// rescan count of 4 between start/base and end.
TEST_F(SlideBurst, Fw4848VerificationKeepsEveryImage) {
  Preload(99);
  quorv_set_verify_rescan_cont(4);
  Serve({Flat(1), Flat(2), Flat(3), Flat(4), Flat(5)});
  EXPECT_EQ(fw4848_SlideVerifyReadImage(img_.data()), 0);
  EXPECT_EQ(ListTags(), (std::vector<int>{99, 1, 2, 3, 4}));
  EXPECT_EQ(chip_.events,
            (std::vector<std::string>{"start", "base", "get:0", "get:1", "get:2", "get:3", "end"}));
}

// Each reader drops flat 1, keeps usable 2, and stops after flats 3, 4 and 5, so usable 6 is never
// read.
TEST_F(SlideBurst, DroppingMembersStopAfterThreeUnusable) {
  struct Case {
    Reader reader;
    bool handshake;
  } cases[] = {{fw4845_SlideVerifyReadImage, true}, {ze4850_SlideVerifyReadImage, false}};
  for (const Case &c : cases) {
    quorv_DestroyImage();
    Preload(99);
    chip_.events.clear();
    quorv_set_verify_rescan_cont(10);
    quorv_set_noValidImageCnts_thr(1);  // not used by these members
    Serve({Flat(1), Usable(2), Flat(3), Flat(4), Flat(5), Usable(6)});
    EXPECT_EQ(c.reader(img_.data()), 0);
    EXPECT_EQ(ListTags(), (std::vector<int>{99, 2}));
    std::vector<std::string> want = Gets(5);
    if (c.handshake) {
      want.insert(want.begin(), {"start", "base"});
      want.push_back("end");
    }
    EXPECT_EQ(chip_.events, want);
  }
}

TEST_F(SlideBurst, HandshakeCallbacksMissing) {
  struct Case {
    Reader reader;
    std::string name;
  } cases[] = {
      {fw4847_SlideEnrollReadImage, "fw4847_SlideEnrollReadImage"},
      {fw4847_SlideVerifyReadImage, "fw4847_SlideVerifyReadImage"},
      {fw4845_SlideVerifyReadImage, "fw4845_SlideVerifyReadImage"},
      {fw4848_SlideVerifyReadImage, "fw4848_SlideVerifyReadImage"},
  };
  struct Missing {
    bool start, base, end;
    std::string error;
    size_t saved;
  } missing[] = {
      {false, true, true, ".....image read start error!", 0},
      {true, false, true, ".....image read base error!", 0},
      {true, true, false, ".....image read start error!", 1},
  };
  quorv_set_verify_rescan_cont(1);
  quorv_set_slide_enroll_cont(1);
  // Threshold 0 makes every image usable, so the only failure comes from the missing callback.
  quorv_set_StandardDeviation_thr(0);
  // A one-byte base length and a 25,600-byte base of 7.
  chip_.base_len = 1;  // the FW4847 reader then returns the base
  chip_.base.assign(25600, 7);
  // Every reader is tried with each callback removed. A missing end is reported with the start
  // message and keeps the one image read before it.
  for (const Case &c : cases) {
    for (const Missing &m : missing) {
      quorv_DestroyImage();
      FakeImageChip::RegisterStart(m.start);
      FakeImageChip::RegisterBase(m.base);
      FakeImageChip::RegisterEnd(m.end);
      Serve({Usable(1)});
      LibLogCapture log;
      EXPECT_EQ(c.reader(img_.data()), -1) << c.name << m.error;
      EXPECT_TRUE(HasMessage(log, c.name + m.error)) << c.name << m.error;
      EXPECT_EQ(ListTags().size(), m.saved) << c.name << m.error;
    }
  }
}

TEST_F(SlideBurst, DispatchByChipType) {
  struct Case {
    uint8_t type;
    bool slide;  // a slide reader (list emptied), else one generic read
  } cases[] = {{6, true}, {8, true}, {9, true}, {10, true}, {11, false}, {12, false}};
  quorv_set_slide_enroll_cont(2);
  for (const Case &c : cases) {
    quorv_DestroyImage();
    quorv_set_icinfo(c.type);
    Preload(99);
    chip_.events.clear();
    Serve({Usable(1), Usable(2)});
    EXPECT_EQ(quorv_SlideEnrollReadImage(img_.data()), 0) << int(c.type);
    EXPECT_EQ(ListTags(), (c.slide ? std::vector<int>{1, 2} : std::vector<int>{99})) << int(c.type);
    EXPECT_EQ(chip_.events, c.slide ? Gets(2) : Gets(1)) << int(c.type);
    // The output holds the last image read: 2 after a two-image burst, 1 after the single generic
    // read.
    EXPECT_EQ(img_[0], c.slide ? 2 : 1);
  }
  for (const Case &c : cases) {
    quorv_DestroyImage();
    quorv_set_icinfo(c.type);
    Preload(99);
    chip_.events.clear();
    Serve({Usable(1), Usable(2)});
    quorv_set_verify_rescan_cont(1);
    EXPECT_EQ(quorv_SlideVerifyReadImage(img_.data()), 0) << int(c.type);
    EXPECT_EQ(ListTags(), (c.slide ? std::vector<int>{99, 1} : std::vector<int>{99})) << int(c.type);
  }
}

// Type 1 takes the generic path. The output becomes all 0xF0 from SRAM bytes of 0x0F, and the list
// keeps only the preloaded 99.
TEST_F(SlideBurst, GenericFallbackOnSpiChips) {
  quorv_set_icinfo(1);
  chip_.sram_image.assign(kN, 0x0F);
  Preload(99);
  EXPECT_EQ(quorv_SlideEnrollReadImage(img_.data()), 0);
  EXPECT_EQ(img_, Bytes(kN, 0xF0));
  EXPECT_EQ(ListTags(), (std::vector<int>{99}));
}

// Each missing precondition (slide instance, output buffer, SPI instance) returns -1 before any
// chip event, and the output stays zero.
TEST_F(SlideBurst, NoInstanceNoBurst) {
  quorv_destroy_slide_enroll_instance();
  EXPECT_EQ(fw4848_SlideEnrollReadImage(img_.data()), -1);
  EXPECT_TRUE(chip_.events.empty());
  quorv_get_slide_enroll_instance();
  // No image to read into.
  EXPECT_EQ(fw4848_SlideEnrollReadImage(nullptr), -1);
  EXPECT_TRUE(chip_.events.empty());
  // No SPI instance.
  quorv_destroy_spi_instance();
  EXPECT_EQ(fw4848_SlideEnrollReadImage(img_.data()), -1);
  EXPECT_TRUE(chip_.events.empty());
  EXPECT_EQ(img_, Bytes(kN, 0));
}

// FW4847 bursts read their images through the FW4847 reader: 56 x 16
// samples, base 1000; a usable frame is a 0/1000 checkerboard of
// difference, an unusable one equals the base.
class Fw4847Burst : public SlideBurst {
 protected:
  // Type 4 with 56 x 16 samples and imagebit 0. A threshold of 1 rejects frames whose difference
  // from the base is flat.
  Fw4847Burst() : SlideBurst(4) {
    quorv_SetimageColsRows(56, 16);
    quorv_set_imagebit(0);
    quorv_set_StandardDeviation_thr(1);
    chip_.base.assign(25600, 0);
    // The base holds 896 int16 samples of 1000 in host order; base_len gives its byte length,
    // 1,792.
    for (int k = 0; k < 56 * 16; ++k) {
      int16_t v = 1000;
      std::memcpy(chip_.base.data() + 2 * k, &v, 2);
    }
    chip_.base_len = 2 * 56 * 16;
    img_.assign(2 * 56 * 16, 0);
  }
  // 'U' streams a 0/1000 checker of samples. Any other letter streams the base itself, so its
  // difference is 0.
  void Frames(const std::string &pattern) {
    for (char p : pattern) {
      std::vector<int> s(56 * 16, 1000);
      if (p == 'U') {
        for (int k = 0; k < 56 * 16; ++k) s[k] = (k + k / 56) % 2 ? 0 : 1000;
      }
      chip_.StreamSamples(0x99, s);
    }
  }
  // 1,792 bytes per frame: two chunks.
  size_t FramesRead() { return chip_.Reads().size() / 2; }
};

// No three unusable frames occur in a row, so all six frames are read and the three checkers are
// kept.
TEST_F(Fw4847Burst, AlternatingImagesReadAllAndKeepTheUsable) {
  quorv_set_slide_enroll_cont(6);
  Preload(99);
  Frames("UXUXUX");
  EXPECT_EQ(fw4847_SlideEnrollReadImage(img_.data()), 0);
  EXPECT_EQ(ListTags().size(), 3u);
  EXPECT_EQ(FramesRead(), 6u);
  EXPECT_EQ(chip_.events, (std::vector<std::string>{"start", "base", "end"}));
}

// The three flat frames end the burst at the fourth read, so the final U is never read.
TEST_F(Fw4847Burst, ThreeUnusableInARowEndTheBurst) {
  quorv_set_slide_enroll_cont(50);
  quorv_set_noValidImageCnts_thr(1);  // not used by this member
  Frames("UXXXU");
  EXPECT_EQ(fw4847_SlideEnrollReadImage(img_.data()), 0);
  EXPECT_EQ(ListTags().size(), 1u);
  EXPECT_EQ(FramesRead(), 4u);
}

TEST_F(Fw4847Burst, FailedReadEndsTheBurstWithoutClosingIt) {
  quorv_set_verify_rescan_cont(3);
  // With base_len 100 instead of the 1,792-byte image length, verification fails at the first
  // read. No end is sent, and the list keeps only the 99.
  chip_.base_len = 100;  // not the image length
  Preload(99);
  LibLogCapture log;
  EXPECT_EQ(fw4847_SlideVerifyReadImage(img_.data()), -1);
  EXPECT_TRUE(HasMessage(log, "fw4847_SlideVerifyReadImage...get image error = -1"));
  EXPECT_EQ(chip_.events, (std::vector<std::string>{"start", "base"}));
  EXPECT_EQ(ListTags(), (std::vector<int>{99}));
}

}  // namespace
