// Stand-alone slide readers and the FW4847 crop. Frames are streamed from
// the data ports as big-endian samples; the host's base (host order) and
// parameter block come through GetImageBase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "fake_image_chip.h"
#include "lib_log_capture.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/Quorv_sensor/quorv_slide_instance.h"
#include "src/Quorv_sensor/quorv_slide_x.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"
#include "src/quorv_base/quorv_host_callbacks.h"

namespace {

using testing_support::FakeImageChip;
using testing_support::HexBytes;
using testing_support::LibLogCapture;
using Bytes = std::vector<uint8_t>;

bool HasMessage(LibLogCapture &log, const std::string &message) {
  for (const std::string &m : log.Messages()) {
    if (m == message) return true;
  }
  return false;
}

std::vector<Bytes> ListImages() {
  std::vector<Bytes> out;
  for (const ImageRescanNode *n = g_imageSave; n != nullptr; n = n->pNext) {
    out.emplace_back(n->imageRescanBuf, n->imageRescanBuf + n->imageLen);
  }
  return out;
}

TEST(BitConventer, CropsTheCentre) {
  struct Case {
    uint8_t cols, rows, cw, ch;
    int start_w, start_h;  // -1: no crop
  } cases[] = {
      {6, 6, 4, 4, 1, 1}, {7, 6, 4, 2, 1, 2}, {6, 6, 6, 4, -1, -1},  // same width: nothing
      {6, 6, 7, 4, -1, -1}, {6, 6, 4, 7, -1, -1},                    // larger: nothing
      {6, 6, 4, 6, 1, 0},                                            // all rows
  };
  for (const Case &c : cases) {
    FakeImageChip chip(4);
    quorv_set_imagewidth(c.cols);
    quorv_set_imageheight(c.rows);
    quorv_set_fw4847_imagewidth(c.cw);
    quorv_set_fw4847_imageheight(c.ch);
    Bytes img(c.cols * c.rows);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i + 1);
    Bytes want = img;
    if (c.start_w >= 0) {
      for (int y = 0; y < c.ch; ++y) {
        for (int x = 0; x < c.cw; ++x) {
          want[y * c.cw + x] = img[(c.start_h + y) * c.cols + c.start_w + x];
        }
      }
    }
    quorv_BitConventer(img.data());
    EXPECT_EQ(img, want) << int(c.cols) << "x" << int(c.rows) << " -> " << int(c.cw) << "x"
                         << int(c.ch);
  }
  quorv_BitConventer(nullptr);
}

TEST(BitConventer, NoImageOrNoWindowLeavesEverything) {
  FakeImageChip chip(4);
  quorv_set_imagewidth(6);
  quorv_set_imageheight(6);
  quorv_set_fw4847_imagewidth(4);
  quorv_set_fw4847_imageheight(4);
  quorv_BitConventer(nullptr);  // no image: nothing
  Bytes img(36);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i + 1);
  const Bytes before = img;
  testing_support::FailAllocationsAfter(0);
  quorv_BitConventer(img.data());  // the heap refuses the window
  testing_support::StopAllocFailures();
  EXPECT_EQ(img, before);
  quorv_destroy_spi_instance();
  quorv_BitConventer(img.data());  // no SPI instance: no sizes
  EXPECT_EQ(img, before);
}

// What every stand-alone reader refuses before it reads a frame: an image
// past its buffers, an enrolment without the slide instance, buffers the
// heap refuses and a host without the image-start callback. `enroll` runs
// the reader's enrolment.
QuorvSpiReadFunc saved_spi_read = nullptr;

void ExpectRefusalsBeforeAnyFrame(FakeImageChip &chip, uint8_t cols, uint8_t rows,
                                  const std::string &enroll_fn,
                                  const std::function<int()> &enroll) {
  struct Case {
    const char *what;
    std::function<void()> set, reset;
    std::string message;  // "" when none is checked
  } cases[] = {
      {"image 114 x 113",
       [] {
         quorv_set_imagewidth(114);
         quorv_set_imageheight(113);
       },
       [&] {
         quorv_set_imagewidth(cols);
         quorv_set_imageheight(rows);
       },
       ""},
      {"no SPI read callback",
       [] {
         saved_spi_read = g_quorvHostCallbacks.SpiRead;
         InitFuncSpiRead(nullptr);
       },
       [] { InitFuncSpiRead(saved_spi_read); }, enroll_fn + ".....SPI instance or SpiRead missing"},
      {"no slide instance", [] { quorv_destroy_slide_enroll_instance(); },
       [] { quorv_get_slide_enroll_instance(); }, ""},
      {"heap refuses the buffers", [] { testing_support::FailAllocationsAfter(0); },
       [] { testing_support::StopAllocFailures(); },
       enroll_fn + ".....memory ZqAlloc error!"},
      {"no image-start callback", [] { FakeImageChip::RegisterStart(false); },
       [] { FakeImageChip::RegisterStart(true); }, enroll_fn + ".....image read start error!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    chip.ClearLog();
    chip.events.clear();
    LibLogCapture log;
    c.set();
    const int got = enroll();
    c.reset();
    EXPECT_EQ(got, -1);
    EXPECT_TRUE(chip.Reads().empty());
    EXPECT_TRUE(ListImages().empty());
    if (!c.message.empty()) {
      EXPECT_TRUE(HasMessage(log, c.message)) << c.message;
    }
  }
}

// Reader fixture: a 16-bit geometry, a base and its parameter block.
class SlideX : public ::testing::Test {
 protected:
  SlideX(uint8_t type, uint8_t cols, uint8_t rows) : chip_(type), cols_(cols), rows_(rows) {
    quorv_set_imagewidth(cols);
    quorv_set_imageheight(rows);
    quorv_set_fw4847_imagewidth(cols);
    quorv_set_fw4847_imageheight(rows);
    quorv_set_imagebit(0);
    quorv_get_slide_enroll_instance();
  }
  ~SlideX() override { quorv_destroy_slide_enroll_instance(); }

  int n() const { return cols_ * rows_; }
  int length() const { return 2 * n(); }
  void SetBase(const std::vector<int> &samples, const std::vector<uint8_t> &params) {
    chip_.base.assign(25600, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
      int16_t v = static_cast<int16_t>(samples[i]);
      std::memcpy(chip_.base.data() + 2 * i, &v, 2);
    }
    for (size_t i = 0; i < params.size(); ++i) chip_.base[length() + 3 + i] = params[i];
    chip_.base_len = static_cast<uint16_t>(length());
  }

  FakeImageChip chip_;
  int cols_, rows_;
};

// FW4848: 56 x 56. Positions are given in the reordered layout (groups of
// four reversed), which is also the layout of the output image.
class Fw4848X : public SlideX {
 protected:
  Fw4848X() : SlideX(6, 56, 56) {}
  static int Rev(int k) { return 4 * (k / 4) + 3 - k % 4; }
  // Streams a frame given in the reordered layout.
  void Frame(const std::vector<int> &reordered) {
    std::vector<int> raw(reordered.size());
    for (size_t k = 0; k < raw.size(); ++k) raw[Rev(static_cast<int>(k))] = reordered[k];
    chip_.StreamSamples(0x9A, raw);
  }
  // A base of 1000 stored in the chip's order (flat: order does not matter).
  void FlatBase(uint8_t img_cnt, uint8_t bad_pixel_en = 0) {
    SetBase(std::vector<int>(n(), 1000), {img_cnt, 0, 0, 0, bad_pixel_en});
  }
  // Reordered frame of 1000 with `bright` samples at 0 (difference 1000) on
  // columns 3, 7, ..., 51 of rows 10 onwards.
  std::vector<int> BrightFrame(int bright) {
    std::vector<int> f(n(), 1000);
    for (int k = 0, placed = 0; k < n() && placed < bright; ++k) {
      const int r = k / 56, c = k % 56;
      if (r >= 10 && c % 4 == 3 && c <= 51) {
        f[k] = 0;
        ++placed;
      }
    }
    return f;
  }
  // Expected output of BrightFrame: 128 on the bright samples, else 255,
  // with the side columns copied from two columns in.
  Bytes BrightImage(int bright) { return BrightImageOf(BrightFrame(bright)); }
  static Bytes BrightImageOf(const std::vector<int> &f) {
    Bytes img;
    for (int v : f) img.push_back(v == 0 ? 128 : 255);
    img[0] = img[2];
    for (size_t b = 56; b < img.size(); b += 56) {
      img[b - 1] = img[b - 3];
      img[b] = img[b + 2];
    }
    img.back() = img[img.size() - 3];
    return img;
  }
};

TEST_F(Fw4848X, BrightFramesAreScaledAroundMidGrey) {
  // 260 samples with a difference of 1000: divisor 40 gives 250, the mean
  // 250 an offset of 123: 127, inverted 128; the rest 0, inverted 255.
  FlatBase(1);
  Frame(BrightFrame(260));
  EXPECT_EQ(fw4848_SlideEnrollReadImage_X(), 0);
  auto images = ListImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], BrightImage(260));
  EXPECT_EQ(chip_.events, (std::vector<std::string>{"start", "base", "end"}));
  EXPECT_EQ(chip_.bad_port_lengths, 0);
}

TEST_F(Fw4848X, LastGroupOfFourIsReorderedToo) {
  FlatBase(1);
  std::vector<int> f = BrightFrame(260);
  f[55 * 56 + 53] = 0;  // in the last group of the frame
  Frame(f);
  Bytes out(n(), 0);
  EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), 0);
  EXPECT_EQ(out, BrightImageOf(f));
}

TEST_F(Fw4848X, BaseOfOneSampleStillKeepsTheRawCopy) {
  // baseLen 2: only sample 0 is a difference, the rest stays raw (mean 999,
  // offset 872). W reads 880 (8 after the offset) between neighbours of 700:
  // the repair takes the raw copy, (2000 - 1400) / 2 - 872 = -572, low byte
  // 196, inverted 59.
  FlatBase(1, 200);
  chip_.base_len = 2;
  const int w = 20 * 56 + 20;
  std::vector<int> f(n(), 1000);
  f[w] = 880;
  f[w - 1] = f[w + 1] = 700;
  Frame(f);
  Bytes out(n(), 0);
  EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), 0);
  EXPECT_EQ(out[w], 59);
}

TEST_F(Fw4848X, MaximumOf240StillDividesByTen) {
  // 260 samples of difference 230 and one of 240: q = 9 keeps divisor 10,
  // the mean 230 an offset of 103, so 240 gives 137, inverted 118.
  FlatBase(1);
  std::vector<int> f = BrightFrame(260);
  for (int &v : f) v = v == 0 ? 770 : v;
  f[5 * 56 + 20] = 760;
  Frame(f);
  Bytes out(n(), 0);
  EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), 0);
  EXPECT_EQ(out[5 * 56 + 20], 118);
  EXPECT_EQ(out[10 * 56 + 3], 128);
}

TEST_F(Fw4848X, FewBrightSamplesGiveABlankImage) {
  struct Case {
    int bright;
    int32_t thr;
    size_t saved;
    size_t frames;
  } cases[] = {
      {199, 225, 0, 3},  // blank, variance 0: three unusable end the burst
      {199, 0, 4, 4},    // a threshold of 0 keeps even blank images
      {200, 225, 4, 4},
  };
  for (const Case &c : cases) {
    chip_.ClearLog();
    quorv_set_StandardDeviation_thr(c.thr);
    FlatBase(4);
    for (int i = 0; i < 4; ++i) Frame(BrightFrame(c.bright));
    EXPECT_EQ(fw4848_SlideEnrollReadImage_X(), 0);
    auto images = ListImages();
    EXPECT_EQ(images.size(), c.saved) << c.bright;
    EXPECT_EQ(chip_.Reads().size(), 7 * c.frames) << c.bright;  // 6,272 bytes: 7 chunks
    if (c.bright == 199 && !images.empty()) {
      EXPECT_EQ(images[0], Bytes(n(), 255));
    }
    chip_.port.clear();
  }
}

TEST_F(Fw4848X, FrameCount) {
  struct Case {
    uint8_t img_cnt, enroll_cont;
    size_t frames;
  } cases[] = {{0, 50, 1}, {2, 50, 2}, {5, 3, 3}, {5, 50, 5}};
  quorv_set_StandardDeviation_thr(0);
  for (const Case &c : cases) {
    chip_.ClearLog();
    quorv_set_slide_enroll_cont(c.enroll_cont);
    FlatBase(c.img_cnt);
    EXPECT_EQ(fw4848_SlideEnrollReadImage_X(), 0);
    EXPECT_EQ(chip_.Reads().size(), 7 * c.frames) << int(c.img_cnt);
    EXPECT_EQ(ListImages().size(), c.frames);
  }
}

TEST_F(Fw4848X, BadPixelRepair) {
  // W reads 995 against a base of 1000 and has neighbours at 700. At row
  // 40, col 20: divisor 40 and offset 121 (mean of 260 x 250 and 2 x 75),
  // repaired ((1000 + 1000 - 700 - 700) / 2) x 10 / 40 - 121 = -46, whose
  // low byte 0xD2 inverts to 45; the bright samples give 250 - 121,
  // inverted 126. In the last two rows W and its neighbours are outside
  // the mean: offset 123, W 75 - 123 = -48 (0xD0, inverted 47), the bright
  // samples 127, inverted 128. The repair covers the whole 56 x 56 frame.
  // A neighbour must lie more than 100 below the base: one at 899 (101
  // below) still lets W be repaired, one at 900 does not. Its difference of
  // 25 is outside the mean, offset 122 (65075 / 261), the bright samples
  // 128, inverted 127; W becomes (2000 - 700 - 899) / 2 = 200, x 10 / 40 -
  // 122 = -72 (0xB8, inverted 71), or stays 255 without the repair.
  struct Case {
    uint8_t en;
    int row, col;
    uint8_t want, bright;
    int left = 700, right = 700;
  } cases[] = {
      {10, 40, 20, 45, 126}, {0, 40, 20, 255, 126}, {5, 40, 20, 255, 126},
      {10, 54, 53, 47, 128}, {10, 55, 2, 47, 128},  {10, 55, 53, 47, 128},
      {10, 40, 20, 71, 127, 700, 899}, {10, 40, 20, 255, 127, 700, 900},
      {10, 40, 20, 71, 127, 899, 700}, {10, 40, 20, 255, 127, 900, 700},
  };
  for (const Case &c : cases) {
    const int w = c.row * 56 + c.col;
    quorv_DestroyImage();
    FlatBase(1, c.en);
    std::vector<int> f = BrightFrame(260);
    f[w] = 995;
    f[w - 1] = c.left;
    f[w + 1] = c.right;
    Frame(f);
    EXPECT_EQ(fw4848_SlideEnrollReadImage_X(), 0);
    auto images = ListImages();
    ASSERT_EQ(images.size(), 1u);
    Bytes want = BrightImage(260);
    for (uint8_t &v : want) v = v == 128 ? c.bright : v;
    want[w] = c.want;
    // Columns 0 and 55 are copies of columns 2 and 53.
    if (c.col == 2) want[w - 2] = c.want;
    if (c.col == 53) want[w + 2] = c.want;
    EXPECT_EQ(images[0], want) << int(c.en) << " at " << c.row << "," << c.col << " between "
                               << c.left << " and " << c.right;
  }
}

TEST_F(Fw4848X, BadPixelRepairEndsAfterRow55OfATallerFrame) {
  // A 56 x 57 frame: the repair covers the sensor's 56 x 56 samples, so a
  // bad pixel on row 55 reads otherwise with the repair on, one on row 56
  // reads as it does with the repair off.
  rows_ = 57;
  quorv_set_imageheight(57);
  auto read = [&](int row, uint8_t en) {
    FlatBase(1, en);
    std::vector<int> f = BrightFrame(260);
    const int w = row * 56 + 20;
    f[w] = 995;
    f[w - 1] = f[w + 1] = 700;
    Frame(f);
    Bytes out(n(), 0);
    EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), 0) << row;
    return out[w];
  };
  EXPECT_NE(read(55, 10), read(55, 0));
  EXPECT_EQ(read(56, 10), read(56, 0));
}

TEST_F(Fw4848X, VerificationAppendsAndCopiesOneImage) {
  Bytes pre(n(), 9);
  quorv_SaveImage(pre.data());
  FlatBase(3);
  Frame(BrightFrame(260));
  Bytes out(n(), 0);
  EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), 0);
  EXPECT_EQ(out, BrightImage(260));
  auto images = ListImages();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1], out);
  EXPECT_EQ(chip_.Reads().size(), 7u);
}

TEST_F(Fw4848X, VerificationWithoutAnOutputReadsNothing) {
  FlatBase(1);
  Frame(BrightFrame(260));
  EXPECT_EQ(fw4848_SlideVerifyReadImage_X(nullptr), -1);
  EXPECT_TRUE(chip_.Reads().empty());
  EXPECT_TRUE(chip_.events.empty());
  EXPECT_TRUE(ListImages().empty());
}

TEST_F(Fw4848X, MissingCallbacks) {
  struct Case {
    bool verify, start, base, end;
    std::string error;
  } cases[] = {
      {false, false, true, true, "fw4848_SlideEnrollReadImage_X.....image read start error!"},
      {false, true, false, true, "fw4848_SlideEnrollReadImage_X.....image read base error!"},
      {false, true, true, false, "fw4848_SlideEnrollReadImage_X.....image read start error!"},
      {true, true, true, false, "fw4848_SlideVerifyReadImage_X.....image read end error!"},
  };
  quorv_set_StandardDeviation_thr(0);
  for (const Case &c : cases) {
    quorv_DestroyImage();
    FlatBase(1);
    FakeImageChip::RegisterStart(c.start);
    FakeImageChip::RegisterBase(c.base);
    FakeImageChip::RegisterEnd(c.end);
    LibLogCapture log;
    Bytes out(n());
    EXPECT_EQ(c.verify ? fw4848_SlideVerifyReadImage_X(out.data()) : fw4848_SlideEnrollReadImage_X(),
              -1);
    EXPECT_TRUE(HasMessage(log, c.error)) << c.error;
    // Images read before a missing end stay in the list.
    EXPECT_EQ(ListImages().size(), c.end ? 0u : 1u) << c.error;
  }
}

TEST_F(Fw4848X, RefusalsBeforeAnyFrame) {
  ExpectRefusalsBeforeAnyFrame(chip_, 56, 56, "fw4848_SlideEnrollReadImage_X",
                               [] { return fw4848_SlideEnrollReadImage_X(); });
  // Verification needs no slide instance.
  quorv_destroy_slide_enroll_instance();
  FlatBase(1);
  Frame(BrightFrame(260));
  Bytes out(n(), 0);
  EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), 0);
  EXPECT_EQ(out, BrightImage(260));
  // No SPI instance: nothing is read.
  chip_.ClearLog();
  quorv_destroy_spi_instance();
  EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), -1);
  EXPECT_TRUE(chip_.Reads().empty());
}

TEST_F(Fw4848X, SizesBeyondTheBuffersAreRefused) {
  struct Case {
    uint8_t cols, rows;
    uint16_t base_len;
    int32_t t;
  } cases[] = {
      {56, 56, 25601, 1014},   // base length past baseBuf
      {56, 56, 65535, 1014},
      {114, 113, 0, 1014},     // 25,764 bytes: no room for the parameter block
      {56, 56, 6272, 0},
      {56, 56, 6272, QUORV_SLIDE_X_XFER_BYTES - 5},
  };
  for (const Case &c : cases) {
    chip_.ClearLog();
    quorv_set_imagewidth(c.cols);
    quorv_set_imageheight(c.rows);
    quorv_set_TransferBytesMax(c.t);
    chip_.base.assign(25600, 1);
    chip_.base_len = c.base_len;
    EXPECT_EQ(fw4848_SlideEnrollReadImage_X(), -1) << int(c.cols) << " " << c.base_len;
    EXPECT_TRUE(chip_.Reads().empty());
  }
}

TEST_F(Fw4848X, SizesAtTheBufferEdgesAreRead) {
  struct Case {
    uint16_t base_len;
    int32_t t;
  } cases[] = {
      {25600, 1014},                         // a base filling baseBuf
      {6272, 1},                             // one byte per chunk
      {6272, QUORV_SLIDE_X_XFER_BYTES - 6},  // the largest chunk
  };
  for (const Case &c : cases) {
    chip_.ClearLog();
    quorv_set_TransferBytesMax(c.t);
    FlatBase(1);
    chip_.base_len = c.base_len;
    Bytes out(n(), 0);
    EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), 0) << c.base_len << " " << c.t;
    EXPECT_FALSE(chip_.Reads().empty()) << c.base_len << " " << c.t;
  }
}

TEST_F(Fw4848X, SideColumnsAreCopiedFromThreeColumnsOn) {
  // Images too narrow for an interior mean are blank but for a repaired
  // bad pixel. Reordered frame 1000 700 995 700 [1000 1000] over a base of
  // 1000: maximum 300, divisor 12; sample 2 is repaired to
  // (2000 - 1400) / 2 x 10 / 12 + 127 = 377, low byte 121, inverted 134.
  // Three columns: column 0 copies column 2 (sample 2 is row 0, column 2);
  // two columns: no copy (sample 2 is row 1, column 0).
  struct Case {
    uint8_t cols;
    std::vector<int> raw;  // stream order: the first group of four reversed
    Bytes want;
  } cases[] = {
      {3, {700, 995, 700, 1000, 1000, 1000}, {134, 255, 134, 255, 255, 255}},
      {2, {700, 995, 700, 1000}, {255, 255, 134, 255}},
  };
  for (const Case &c : cases) {
    chip_.ClearLog();
    const int len = 2 * c.cols * 2;
    quorv_set_imagewidth(c.cols);
    quorv_set_imageheight(2);
    chip_.base.assign(25600, 0);
    for (int i = 0; i < len / 2; ++i) {
      const int16_t v = 1000;
      std::memcpy(chip_.base.data() + 2 * i, &v, 2);
    }
    chip_.base[len + 3] = 1;   // one frame
    chip_.base[len + 7] = 10;  // bad-pixel repair
    chip_.base_len = static_cast<uint16_t>(len);
    chip_.StreamSamples(0x9A, c.raw);
    Bytes out(len / 2, 0);
    EXPECT_EQ(fw4848_SlideVerifyReadImage_X(out.data()), 0) << int(c.cols);
    EXPECT_EQ(out, c.want) << int(c.cols);
    chip_.port.clear();
  }
}

// FW4847: 20 x 20 read, cropped to 16 x 16 from column 2, row 2.
class Fw4847X : public SlideX {
 protected:
  Fw4847X() : SlideX(4, 20, 20) {
    quorv_set_fw4847_imagewidth(16);
    quorv_set_fw4847_imageheight(16);
    SetBase(std::vector<int>(n(), 1000), {1});
  }
  // Difference 100 where row + column is odd, else 0.
  void CheckerFrame() {
    std::vector<int> f(n());
    for (int k = 0; k < n(); ++k) f[k] = 1000 - ((k / 20 + k % 20) % 2 ? 100 : 0);
    chip_.StreamSamples(0x99, f);
  }
  // Mean of columns 1..18: 50, offset -77: 77 and 177, inverted 178 and 78.
  static Bytes CheckerImage(int cols, int rows) {
    Bytes img(cols * rows);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) img[y * cols + x] = (x + y) % 2 ? 78 : 178;
    }
    return img;
  }
};

TEST_F(Fw4847X, CropThenInvert) {
  CheckerFrame();
  LibLogCapture log;
  EXPECT_EQ(fw4847_SlideEnrollReadImage_X(), 0);
  auto images = ListImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(Bytes(images[0].begin(), images[0].begin() + 256), CheckerImage(16, 16));
  EXPECT_EQ(chip_.Reads()[0][2], 0x99);
  EXPECT_TRUE(HasMessage(log, "fw4847_SlideEnrollReadImage_X......fw4847 save 0 image"));
  EXPECT_EQ(chip_.events, (std::vector<std::string>{"start", "base", "end"}));
  // A read that succeeds reports no error.
  for (const std::string &l : log.Lines()) EXPECT_EQ(l.find("error at "), std::string::npos) << l;
}

TEST_F(Fw4847X, VerificationWithoutAnOutputReadsNothing) {
  CheckerFrame();
  EXPECT_EQ(fw4847_SlideVerifyReadImage_X(nullptr), -1);
  EXPECT_TRUE(chip_.Reads().empty());
  EXPECT_TRUE(chip_.events.empty());
  EXPECT_TRUE(ListImages().empty());
}

TEST_F(Fw4847X, CropOfTheFullWidthOrHeight) {
  // Only the crop's bytes are inverted and copied out; the bytes of the
  // image past the crop stay as narrowed.
  struct Case {
    uint8_t cw, ch;
  } cases[] = {{20, 16}, {16, 20}};
  for (const Case &c : cases) {
    quorv_DestroyImage();
    chip_.ClearLog();
    quorv_set_fw4847_imagewidth(c.cw);
    quorv_set_fw4847_imageheight(c.ch);
    CheckerFrame();
    Bytes out(n(), 0);
    EXPECT_EQ(fw4847_SlideVerifyReadImage_X(out.data()), 0);
    const size_t crop = c.cw * c.ch;
    Bytes want = CheckerImage(c.cw, c.ch);
    want.resize(n(), 0);
    EXPECT_EQ(out, want) << int(c.cw) << "x" << int(c.ch);
    Bytes tail = CheckerImage(20, 20);
    for (size_t k = crop; k < tail.size(); ++k) want[k] = static_cast<uint8_t>(~tail[k]);
    auto images = ListImages();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], want) << int(c.cw) << "x" << int(c.ch);
  }
}

TEST_F(Fw4847X, ImagesWithoutMiddleColumnsOrRowsHaveMeanZero) {
  // Two columns leave no column for the mean, zero rows no row: the mean is
  // 0 rather than a division by zero. A dry frame against the base of 1000
  // gives 1127, limited to 255, inverted 0.
  struct Case {
    uint8_t cols, rows;
  } cases[] = {{2, 20}, {20, 0}};
  for (const Case &c : cases) {
    chip_.ClearLog();
    quorv_set_imagewidth(c.cols);
    quorv_set_imageheight(c.rows);
    quorv_set_fw4847_imagewidth(c.cols);
    quorv_set_fw4847_imageheight(c.rows);
    Bytes out(400, 0xEE);
    EXPECT_EQ(fw4847_SlideVerifyReadImage_X(out.data()), 0) << int(c.cols) << "x" << int(c.rows);
    Bytes want(400, 0xEE);
    std::fill(want.begin(), want.begin() + c.cols * c.rows, 0);
    EXPECT_EQ(out, want) << int(c.cols) << "x" << int(c.rows);
  }
}

TEST_F(Fw4847X, CropOfOrPastTheImageSizeUsesTheWholeImage) {
  struct Case {
    uint8_t cw, ch;
  } cases[] = {{20, 20}, {21, 16}, {16, 21}, {21, 21}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.cw) + "x" + std::to_string(c.ch));
    quorv_DestroyImage();
    chip_.ClearLog();
    quorv_set_fw4847_imagewidth(c.cw);
    quorv_set_fw4847_imageheight(c.ch);
    CheckerFrame();
    Bytes out(n(), 0);
    EXPECT_EQ(fw4847_SlideVerifyReadImage_X(out.data()), 0);
    EXPECT_EQ(out, CheckerImage(20, 20));
    auto images = ListImages();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], out);
  }
}

TEST_F(Fw4847X, RefusalsBeforeAnyFrame) {
  ExpectRefusalsBeforeAnyFrame(chip_, 20, 20, "fw4847_SlideEnrollReadImage_X",
                               [] { return fw4847_SlideEnrollReadImage_X(); });
  // Verification needs no slide instance.
  quorv_destroy_slide_enroll_instance();
  CheckerFrame();
  Bytes out(n(), 0);
  EXPECT_EQ(fw4847_SlideVerifyReadImage_X(out.data()), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 256), CheckerImage(16, 16));
  // No SPI instance: nothing is read.
  chip_.ClearLog();
  quorv_destroy_spi_instance();
  EXPECT_EQ(fw4847_SlideVerifyReadImage_X(out.data()), -1);
  EXPECT_TRUE(chip_.Reads().empty());
}

TEST_F(Fw4847X, EnrolmentOfNoAnnouncedImagesStillReadsOne) {
  SetBase(std::vector<int>(n(), 1000), {0});
  CheckerFrame();
  CheckerFrame();
  EXPECT_EQ(fw4847_SlideEnrollReadImage_X(), 0);
  EXPECT_EQ(chip_.Reads().size(), 1u);
  auto images = ListImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(Bytes(images[0].begin(), images[0].begin() + 256), CheckerImage(16, 16));
}

TEST_F(Fw4847X, FlatFramesEndTheBurst) {
  quorv_set_slide_enroll_cont(10);
  SetBase(std::vector<int>(n(), 1000), {10});
  for (int i = 0; i < 5; ++i) chip_.StreamSamples(0x99, std::vector<int>(n(), 1000));
  EXPECT_EQ(fw4847_SlideEnrollReadImage_X(), 0);
  EXPECT_TRUE(ListImages().empty());
  EXPECT_EQ(chip_.Reads().size(), 3u);
}

TEST_F(Fw4847X, AUsableImageRestartsTheCountOfFlatFrames) {
  // Checker frames are usable, flat ones are not; the burst ends at the
  // third flat frame in a row.
  struct Case {
    std::string frames;  // c: checker, f: flat
    size_t saved, read;
  } cases[] = {
      {"cffc", 2, 4},   // two flat frames, then a usable one is still read
      {"cfffc", 1, 4},  // the third flat frame ends the burst
  };
  for (const Case &c : cases) {
    chip_.ClearLog();
    chip_.port.clear();
    quorv_set_slide_enroll_cont(10);
    SetBase(std::vector<int>(n(), 1000), {static_cast<uint8_t>(c.frames.size())});
    for (char f : c.frames) {
      if (f == 'c') {
        CheckerFrame();
      } else {
        chip_.StreamSamples(0x99, std::vector<int>(n(), 1000));
      }
    }
    EXPECT_EQ(fw4847_SlideEnrollReadImage_X(), 0) << c.frames;
    EXPECT_EQ(ListImages().size(), c.saved) << c.frames;
    EXPECT_EQ(chip_.Reads().size(), c.read) << c.frames;
  }
}

// FW4845: 64 x 16.
class Fw4845X : public SlideX {
 protected:
  Fw4845X() : SlideX(8, 64, 16) {}
  // Params: imgCnt, BigSmallExchange, BlackImgEn, forceoffset, Bad_Pixel_En,
  // floor threshold, cap, parts.
  void Base(std::vector<uint8_t> params, uint16_t base_len = 0) {
    SetBase(std::vector<int>(n(), 1000), params);
    if (base_len != 0) chip_.base_len = base_len;
  }
};

TEST_F(Fw4845X, ReadsWithoutAnOutputReadNothing) {
  for (bool enroll : {true, false}) {
    Base({1});
    EXPECT_EQ(enroll ? fw4845_SlideEnrollReadImage_X(nullptr) : fw4845_SlideVerifyReadImage_X(nullptr),
              -1)
        << enroll;
    EXPECT_TRUE(chip_.Reads().empty()) << enroll;
    EXPECT_TRUE(chip_.events.empty()) << enroll;
    EXPECT_TRUE(ListImages().empty()) << enroll;
  }
}

TEST_F(Fw4845X, RefusalsBeforeAnyFrame) {
  Base({1});
  Bytes buf(length(), 0);
  ExpectRefusalsBeforeAnyFrame(chip_, 64, 16, "fw4845_SlideEnrollReadImage_X",
                               [&] { return fw4845_SlideEnrollReadImage_X(buf.data()); });
  EXPECT_EQ(buf, Bytes(length(), 0));
  // Verification needs no slide instance: the raw image of a base length 0.
  quorv_destroy_slide_enroll_instance();
  Base({1});
  chip_.base_len = 0;
  chip_.StreamSamples(0x9A, std::vector<int>(n(), 0x0102));
  EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
  int16_t first = 0;
  std::memcpy(&first, buf.data(), 2);
  EXPECT_EQ(first, 0x0102);
  // No SPI instance: nothing is read.
  chip_.ClearLog();
  quorv_destroy_spi_instance();
  EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), -1);
  EXPECT_TRUE(chip_.Reads().empty());
}

TEST_F(Fw4845X, ForceOffsetAndDifferenceRules) {
  // A difference falling from 200 to 73 along the image: it only ever
  // lowers the first minimum slot (no floor) and keeps the fifth maximum
  // slot below 250 (divisor 10). forceoffset 5 then gives d - 5. Samples
  // equal to or above the base give 0.
  std::vector<int> d(n());
  for (int k = 0; k < n(); ++k) d[k] = 200 - k / 8;
  std::vector<int> raw(n());
  for (int k = 0; k < n(); ++k) raw[k] = 1000 - d[k];
  raw[300] = 1000;
  raw[301] = 1100;
  d[300] = d[301] = 0;
  Base({1, 0, 0, 5});
  chip_.StreamSamples(0x9A, raw);
  Bytes buf(length(), 0);
  LibLogCapture log;
  EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
  Bytes want(n());
  for (int k = 0; k < n(); ++k) want[k] = static_cast<uint8_t>(255 - std::max(0, d[k] - 5));
  want[0] = want[1];
  for (int b = 64; b < n(); b += 64) {
    want[b - 1] = want[b - 2];
    want[b] = want[b + 1];
  }
  want.back() = want[want.size() - 2];
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n()), want);
  EXPECT_TRUE(HasMessage(log, "fw4845_SlideVerifyReadImage_X......diffOffset1 = 0x5"));
  auto images = ListImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], want);
  EXPECT_EQ(chip_.events, (std::vector<std::string>{"start", "base"}));  // no end
}

// Differences of a 64 x 16 frame: `head` first, then `fill` to the end.
std::vector<int> Differences(int fill, std::initializer_list<int> head) {
  std::vector<int> d(64 * 16, fill);
  std::copy(head.begin(), head.end(), d.begin());
  return d;
}

TEST_F(Fw4845X, FloorFromTheFifthMinimumSlotAndCap) {
  struct Case {
    std::string what;
    std::vector<int> d;  // difference per sample
    uint8_t cap;
    std::vector<std::string> lines;
    uint8_t floor_thr = 0;
  } cases[] = {
      // Values equal to the floor threshold do not enter the minimum slots.
      {"values at the floor threshold", Differences(80, {0, 20, 20, 30, 40, 50, 60, 70}), 0,
       {"usMinDiffArray : 30, 40, 50, 60, 70", "usMinDiff1:70"}, 20},
      // 10, 20, 30, 40, 50 fill the five slots; the floor 50 leaves 10.
      {"rising minima", Differences(60, {0, 10, 20, 30, 40, 50}), 0,
       {"usMinDiffArray : 10, 20, 30, 40, 50", "usMinDiff:50  usMaxDiff:60", "usMinDiff1:50",
        "usMaxDiffArray : 0, 0, 0, 0, 10", "usMaxDiff1:0"}},
      // A value equal to a filled slot stays in that slot.
      {"repeated minima", Differences(60, {0, 10, 10, 20, 20, 30, 30, 40, 40, 50, 50}), 0,
       {"usMinDiffArray : 10, 20, 30, 40, 50", "usMinDiff1:50"}},
      // The floor 50 equals the maximum: nothing is subtracted.
      {"floor equal to the maximum", Differences(50, {0, 10, 20, 30, 40, 50}), 0,
       {"usMinDiff:50  usMaxDiff:50", "usMinDiff1:50", "usMaxDiffArray : 0, 0, 0, 0, 50"}},
      // Falling pairs: a value equal to a filled maximum slot stays there.
      // The fifth slot 230 gives q = 9, still divisor 10: the interior 100
      // keeps its value in the mean.
      {"repeated maxima, q of 9", [] {
         std::vector<int> d = Differences(5, {300, 290, 290, 280, 280, 270, 270, 230, 230, 5});
         d[5 * 64 + 10] = 100;
         return d;
       }(), 0,
       {"usMaxDiffArray : 230, 270, 280, 290, 300", "usMaxDiff1:230",
        "averageDiff = 100,  averagecnt = 1"}},
      // Falling values stay in the first minimum slot: no floor; the fifth
      // maximum slot 1996 is capped at 1,000.
      {"falling values, cap byte 10", [] {
         std::vector<int> d(64 * 16);
         for (int k = 0; k < 64 * 16; ++k) d[k] = 2000 - k;
         return d;
       }(), 10,
       {"usMinDiff1:10000", "usMaxDiffArray : 1996, 1997, 1998, 1999, 2000", "usMaxDiff1:1000"}},
  };
  for (const Case &c : cases) {
    Base({1, 0, 0, 0, 0, c.floor_thr, c.cap});
    std::vector<int> raw(n());
    for (int k = 0; k < n(); ++k) raw[k] = 1000 - c.d[k];
    chip_.StreamSamples(0x9A, raw);
    Bytes buf(length(), 0);
    LibLogCapture log;
    EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0) << c.what;
    for (const std::string &l : c.lines) {
      EXPECT_TRUE(HasMessage(log, "fw4845_SlideVerifyReadImage_X......" + l)) << c.what << ": " << l;
    }
  }
}

TEST_F(Fw4845X, BadPixelRepairOnRowsOf64) {
  // W reads 995 against 1000, its neighbours 700; the rest equals the base.
  // Divisor 10, forceoffset 5: ((1000 + 1000 - 700 - 700) / 2) x 10 / 10 - 5
  // = 295, low byte 0x27, inverted 216. Column 16 of row 5 is sample 336,
  // a multiple of 56: only rows of 64 reach it.
  // The right neighbour is not repaired: 1000 - 700 - 5 = 295 clamps to
  // 255 and inverts to 0; 1000 - 900 - 5 = 95 inverts to 160. Column 63 is
  // the side patch, a copy of column 62.
  struct Case {
    int row, col;
    uint8_t en, want, right_want;
    int raw = 995, left = 700, right = 700;
  } cases[] = {
      {5, 16, 10, 216, 0}, {5, 16, 0, 255, 0}, {5, 62, 10, 255, 255}, {5, 2, 10, 216, 0},
      {5, 61, 10, 216, 0},             // the last column of the repair
      {5, 16, 15, 216, 0, 986},        // W of 9 is repaired
      {5, 16, 16, 245, 0, 985},        // W of 10 is not
      {5, 16, 10, 255, 0, 995, 900},   // a neighbour only 100 below its base
      {5, 16, 10, 255, 160, 995, 700, 900},
      {5, 16, 10, 60, 0, 995, 899},    // 101 below: (2000 - 1599) / 2 - 5 = 195
  };
  for (const Case &c : cases) {
    const int w = c.row * 64 + c.col;
    Base({1, 0, 0, 5, c.en});
    std::vector<int> raw(n(), 1000);
    raw[w] = c.raw;
    raw[w - 1] = c.left;
    raw[w + 1] = c.right;
    chip_.StreamSamples(0x9A, raw);
    Bytes buf(length(), 0);
    EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
    EXPECT_EQ(buf[w], c.want) << c.row << "," << c.col << " en " << int(c.en) << " raw " << c.raw
                              << " " << c.left << " " << c.right;
    EXPECT_EQ(buf[w + 1], c.right_want) << "right of " << c.col << " raw " << c.right;
  }
}

TEST_F(Fw4845X, BlackImageBelow200BrightSamples) {
  // Differences of 40: nothing above 50, so the count is 1.
  struct Case {
    uint8_t black;
    uint8_t want;
  } cases[] = {{1, 255}, {0, 255 - 167}};  // offset -127: 40 + 127
  for (const Case &c : cases) {
    Base({1, 0, c.black, 0});
    chip_.StreamSamples(0x9A, std::vector<int>(n(), 960));
    Bytes buf(length(), 0);
    EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n()), Bytes(n(), c.want)) << int(c.black);
  }
}

TEST_F(Fw4845X, BlackImageUpTo199BrightSamples) {
  // Differences of 40, and of 100 on `bright` interior samples: with 199
  // of them the image is blanked, with 200 it is offset (mean 100).
  for (int bright : {199, 200}) {
    Base({1, 0, 1, 0});
    std::vector<int> raw(n(), 960);
    for (int i = 0; i < bright; ++i) raw[(2 + i / 60) * 64 + 2 + i % 60] = 900;
    chip_.StreamSamples(0x9A, raw);
    Bytes buf(length(), 0);
    EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
    EXPECT_EQ(buf[10 * 64 + 30], bright == 199 ? 255 : 255 - 67) << bright;  // a sample of 40
  }
}

TEST_F(Fw4845X, FiveRowsHaveOneInteriorRow) {
  // Differences of 40, and of 100 along row 2: the mean 100 of that row
  // gives the offset -27, so 67 and 127 (188 and 128 inverted).
  rows_ = 5;
  quorv_set_imageheight(5);
  Base({1, 0, 0, 0});
  std::vector<int> raw(n(), 960);
  for (int c = 0; c < 64; ++c) raw[2 * 64 + c] = 900;
  raw[2 * 64 + 10] = 950;  // 50 is not above 50: left out of the mean
  chip_.StreamSamples(0x9A, raw);
  Bytes buf(length(), 0);
  EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
  EXPECT_EQ(buf[4 * 64 + 30], 188);
  EXPECT_EQ(buf[2 * 64 + 30], 128);
  EXPECT_EQ(buf[2 * 64 + 10], 255 - 77);
}

TEST_F(Fw4845X, SideColumnsAreCopiedFromTheirNeighbours) {
  // Two columns: differences of 100 in column 0 and 60 in column 1, and
  // the side patch makes both pixels of a row copies of their neighbour.
  // 64 columns: differences of 60 on both sides, 100 inside; every row's
  // first and last pixels become copies of the second and the last but
  // one, the last row's too.
  for (int cols : {2, 64}) {
    cols_ = cols;
    quorv_set_imagewidth(static_cast<uint32_t>(cols));
    Base({1, 0, 0, 5});
    std::vector<int> raw(n());
    for (int k = 0; k < n(); ++k) {
      const int c = k % cols;
      raw[k] = cols == 2 ? (c == 1 ? 940 : 900) : (c == 0 || c == cols - 1 ? 940 : 900);
    }
    chip_.StreamSamples(0x9A, raw);
    Bytes buf(length(), 0);
    EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
    for (int r = 0; r < rows_; ++r) {
      EXPECT_EQ(buf[r * cols], buf[r * cols + 1]) << cols << " columns, row " << r;
      EXPECT_EQ(buf[r * cols + cols - 1], buf[r * cols + cols - 2]) << cols << " columns, row " << r;
    }
  }
}

TEST_F(Fw4845X, BaseLengthModes) {
  std::vector<int> raw(n());
  for (int k = 0; k < n(); ++k) raw[k] = k;
  Bytes host(length());
  for (int k = 0; k < n(); ++k) {
    int16_t v = static_cast<int16_t>(k);
    std::memcpy(host.data() + 2 * k, &v, 2);
  }
  struct Case {
    uint16_t base_len;
    int want;
  } cases[] = {{0, 0}, {1, 0}, {100, -1}};
  for (const Case &c : cases) {
    chip_.base_len = 0;
    Base({1}, c.base_len);
    if (c.base_len == 0) chip_.base_len = 0;
    chip_.StreamSamples(0x9A, raw);
    Bytes buf(length(), 0xEE);
    LibLogCapture log;
    EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), c.want) << c.base_len;
    if (c.base_len == 0) {
      EXPECT_EQ(buf, host);
      EXPECT_EQ(Bytes(quorv_get_ZqSpiObjHandle()->imageBuf,
                      quorv_get_ZqSpiObjHandle()->imageBuf + length()),
                host);
    } else if (c.base_len == 1) {
      EXPECT_EQ(buf, Bytes(chip_.base.begin(), chip_.base.begin() + length()));
    } else {
      EXPECT_EQ(buf, host);  // the raw image is copied before the check
      EXPECT_TRUE(HasMessage(log, "fw4845_SlideVerifyReadImage_X.....image lenth error!"));
    }
    EXPECT_TRUE(ListImages().empty());
  }
}

TEST_F(Fw4845X, SamplesAreSwappedOnlyInSixteenBitModeWithTheExchangeFlag) {
  // The stream is big-endian: swapped, the samples land in host order.
  std::vector<int> raw(n());
  for (int k = 0; k < n(); ++k) raw[k] = 0x0100 * (k % 7) + k % 200;
  Bytes host(length()), stream(length());
  for (int k = 0; k < n(); ++k) {
    int16_t v = static_cast<int16_t>(raw[k]);
    std::memcpy(host.data() + 2 * k, &v, 2);
    stream[2 * k] = static_cast<uint8_t>(raw[k] >> 8);
    stream[2 * k + 1] = static_cast<uint8_t>(raw[k] & 0xFF);
  }
  struct Case {
    uint32_t imagebit;
    uint8_t exchange;
    bool swapped;
  } cases[] = {{0, 0, true}, {0, 1, true}, {0, 2, false}, {1, 0, false}, {1, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.imagebit) + " " + std::to_string(c.exchange));
    chip_.ClearLog();
    Base({1, c.exchange});
    chip_.base_len = 0;
    quorv_set_imagebit(c.imagebit);
    chip_.StreamSamples(0x9A, raw);
    Bytes buf(length(), 0xEE);
    EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
    EXPECT_EQ(buf, c.swapped ? host : stream);
    chip_.port.clear();
  }
  quorv_set_imagebit(0);
}

TEST_F(Fw4845X, ImagePartsAreMergedRowPairs) {
  // Two parts: 2 x 2,048 bytes; image row i = raw rows 2i and 2i + 1.
  std::vector<int> raw(2 * n());
  for (size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<int>(k % 64 + 100 * (k / 64));
  Base({1, 0, 0, 0, 0, 0, 0, 2});
  chip_.base_len = 0;
  chip_.StreamSamples(0x9A, raw);
  Bytes buf(length(), 0);
  EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
  EXPECT_EQ(chip_.Reads().size(), 5u);  // 4,096 bytes in chunks of 1,014
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 64; c += 21) {
      int16_t v;
      std::memcpy(&v, buf.data() + 2 * (i * 64 + c), 2);
      EXPECT_EQ(v, raw[2 * i * 64 + c] + raw[(2 * i + 1) * 64 + c]) << i << "," << c;
    }
  }
}

TEST_F(Fw4845X, OnlyTheFirst64RowsAreMerged) {
  // 64 x 80 in two parts: rows 0..63 are merged row pairs, rows 64..79
  // keep the raw rows of the same number.
  rows_ = 80;
  quorv_set_imageheight(80);
  std::vector<int> raw(2 * n());
  for (size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<int>(k % 64 + 100 * (k / 64));
  Base({1, 0, 0, 0, 0, 0, 0, 2});
  chip_.base_len = 0;
  chip_.StreamSamples(0x9A, raw);
  Bytes buf(length(), 0);
  EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), 0);
  auto at = [&](int r, int c) {
    int16_t v;
    std::memcpy(&v, buf.data() + 2 * (r * 64 + c), 2);
    return v;
  };
  for (int c : {0, 1, 63}) {
    EXPECT_EQ(at(63, c), raw[126 * 64 + c] + raw[127 * 64 + c]) << c;
    EXPECT_EQ(at(64, c), raw[64 * 64 + c]) << c;
    EXPECT_EQ(at(79, c), raw[79 * 64 + c]) << c;
  }
}

TEST_F(Fw4845X, PartsBeyondTheFrameBufferAreRefused) {
  struct Case {
    uint8_t parts;
    int want;
  } cases[] = {{26, -1},  // 26 x 2,048 > 51,200
               {25, 0}};  // 25 x 2,048 fill the frame buffer
  for (const Case &c : cases) {
    chip_.ClearLog();
    Base({1, 0, 0, 0, 0, 0, 0, c.parts});
    Bytes buf(length(), 0);
    EXPECT_EQ(fw4845_SlideVerifyReadImage_X(buf.data()), c.want) << int(c.parts);
    EXPECT_EQ(chip_.Reads().empty(), c.want != 0) << int(c.parts);
  }
}

TEST_F(Fw4845X, EnrolmentWithoutImagesOnlyEndsTheRead) {
  struct Case {
    bool end;
    int want;
  } cases[] = {{true, 0}, {false, -1}};
  for (const Case &c : cases) {
    chip_.events.clear();
    Bytes pre(n(), 3);
    quorv_SaveImage(pre.data());
    Base({0});
    FakeImageChip::RegisterEnd(c.end);
    Bytes buf(length(), 0);
    EXPECT_EQ(fw4845_SlideEnrollReadImage_X(buf.data()), c.want);
    EXPECT_TRUE(chip_.Reads().empty());
    EXPECT_TRUE(ListImages().empty());  // emptied first
    EXPECT_EQ(chip_.events, (c.end ? std::vector<std::string>{"start", "base", "end"}
                                   : std::vector<std::string>{"start", "base"}));
  }
}

TEST_F(Fw4845X, EnrolmentKeepsOnlyAUsableImage) {
  struct Case {
    int32_t thr;
    size_t saved;
  } cases[] = {{0, 1}, {1, 0}};  // a flat difference has variance 0
  for (const Case &c : cases) {
    quorv_set_StandardDeviation_thr(c.thr);
    Base({1, 0, 0, 5});
    chip_.StreamSamples(0x9A, std::vector<int>(n(), 900));
    Bytes buf(length(), 0);
    EXPECT_EQ(fw4845_SlideEnrollReadImage_X(buf.data()), 0);
    EXPECT_EQ(ListImages().size(), c.saved) << c.thr;
    EXPECT_EQ(buf[100], 255 - 95);
  }
}

TEST_F(Fw4845X, EnrolmentJudgesTheCentralSixteenBySixteen) {
  // The window is columns 24..39 of all 16 rows. Columns 24..31 read the
  // base (difference 0, so 255), the rest 900 (95 after the offset, 160):
  // mean 207, variance (128 x 48^2 + 128 x 47^2) / 256 = 2256.
  struct Case {
    int32_t thr;
    size_t saved;
  } cases[] = {{2256, 1}, {2257, 0}};
  for (const Case &c : cases) {
    quorv_set_StandardDeviation_thr(c.thr);
    Base({1, 0, 0, 5});
    std::vector<int> raw(n(), 900);
    for (int r = 0; r < 16; ++r) {
      for (int x = 24; x <= 31; ++x) raw[r * 64 + x] = 1000;
    }
    chip_.StreamSamples(0x9A, raw);
    Bytes buf(length(), 0);
    EXPECT_EQ(fw4845_SlideEnrollReadImage_X(buf.data()), 0);
    EXPECT_EQ(ListImages().size(), c.saved) << c.thr;
  }
}

}  // namespace
