#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/fpdev.h"
#include "framework/fp_internal.h"
#include "framework/fpi_img.h"
#include "framework/fpi_img_dev.h"
#include "framework/fpi_print_data.h"
#include "framework/fpi_xyt.h"
#include "support/minutiae_standin.h"
#include "framework/test_util.h"
#include "support/stderr_capture.h"

// This test is linked with -Wl,--wrap=calloc: the code under test allocates
// through here, and a block of the armed size is refused once.
namespace {
// The byte total to refuse; 0 means nothing is armed.
size_t g_refuse_calloc_of = 0;
}  // namespace

// With the linker's wrap option this name reaches the real calloc, which the wrapper forwards
// every other request to.
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__wrap_calloc(size_t count, size_t size) {
  // Only the product count * size is compared, so a request matches however its total is split
  // between the two arguments.
  if (g_refuse_calloc_of != 0 && count * size == g_refuse_calloc_of) {
    // Disarming before returning limits the refusal to one block, and lets a test tell that the
    // block was requested because the variable then reads 0.
    g_refuse_calloc_of = 0;
    return nullptr;
  }
  return __real_calloc(count, size);
}

namespace {

namespace standin = minutiae_standin;
using Bytes = std::vector<unsigned char>;
using testing_support::StderrCapture;

// Reads a little-endian int32 from four bytes; the top byte is widened to uint32_t before its
// shift so that a value of 128 or more does not overflow int.
int32_t Le32(const unsigned char *p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Holds a fake imaging driver, device and image device, which SetUp links together so that prints
// made through imgdev_ carry driver id 35 and devtype 3.
class ImgMinutiae : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    driver_.driver.id = 35;
    driver_.driver.type = DRIVER_IMAGING;
    dev_.driver = &driver_.driver;
    dev_.devtype = 3;
    imgdev_.dev = &dev_;
  }

  // A 4 x 3 image: dark left half, light right half.
  static fp_img *Image(uint16_t flags = 0) {
    // fpi_img_new sizes only the 12-byte pixel buffer; width, height and flags are set separately.
    fp_img *img = fpi_img_new(12);
    img->width = 4;
    img->height = 3;
    img->flags = flags;
    // Columns 0 and 1 get 20 and columns 2 and 3 get 230; pixel 6, for instance, is column 2 and
    // gets 230, so each row binarizes to 0, 0, 255, 255 in the checks below.
    for (int i = 0; i < 12; i++) img->data[i] = (i % 4) < 2 ? 20 : 230;
    return img;
  }

  // A minutiae print of one record per entry, each from the given rows.
  static fp_print_data *Print(const std::vector<std::vector<standin::Minutia>> &records,
                              int type = FP_PRINT_DATA_MINUTIAE) {
    fp_print_data *print = fpi_print_data_new_fields(35, 3, type);
    // Walking the records in reverse and prepending each item leaves the list in the given order,
    // with records[0] at its head.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      xyt_record xyt{};
      // Rows past the count stay zero from the value-initialised record.
      xyt.count = static_cast<int32_t>(it->size());
      for (size_t i = 0; i < it->size(); i++) {
        xyt.x[i] = (*it)[i].x;
        xyt.y[i] = (*it)[i].y;
        xyt.theta[i] = (*it)[i].theta;
      }
      fp_print_data_item *item = fpi_print_data_item_new(XYT_RECORD_SIZE);
      fpi_xyt_to_bytes(&xyt, item->data);
      // Compare calls later see these items in list order, which the score checks rely on.
      print->prints = g_slist_prepend(print->prints, item);
    }
    return print;
  }

  // Adds an item of raw bytes at the end of the print.
  static void AddRawItem(fp_print_data *print, const Bytes &bytes) {
    // Any length can be given, so tests use this to build items that are no valid record.
    fp_print_data_item *item = fpi_print_data_item_new(bytes.size());
    std::copy(bytes.begin(), bytes.end(), item->data);
    print->prints = g_slist_append(print->prints, item);
  }

  fp_img_driver driver_{};
  fp_dev dev_{};
  fp_img_dev imgdev_{};
};

TEST_F(ImgMinutiae, DetectionPassesTheImageAndPartialFlagToTheDetector) {
  struct Case {
    uint16_t flags;
    int remove_perimeter;
  } cases[] = {{0, 0}, {FP_IMG_PARTIAL, 1}, {0, 0}};
  // One script serves all three images, and each detection yields its two minutiae.
  standin::ScriptDetection({{1, 1, 90}, {2, 2, 45}});
  for (const Case &c : cases) {
    fp_img *img = Image(c.flags);
    EXPECT_EQ(fpi_img_detect_minutiae(img), 2);
    ASSERT_NE(img->minutiae, nullptr);
    ASSERT_NE(img->binarized, nullptr);
    EXPECT_EQ(Bytes(img->binarized, img->binarized + 12),
              (Bytes{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
    // The newest recorded call is the one made for this image.
    const standin::DetectCall &call = standin::DetectCalls().back();
    EXPECT_EQ(call.remove_perimeter_minutiae, c.remove_perimeter);
    EXPECT_EQ(call.width, 4);
    EXPECT_EQ(call.height, 3);
    EXPECT_EQ(call.depth, 8);
    EXPECT_EQ(call.ppmm, 19.68503937007874);
    // Compared as a pointer: the detector gets the global parameter set itself.
    EXPECT_EQ(call.params, &lfs_params_V2);
    fp_img_free(img);
  }
  // Freeing each image released the detector's minutiae list with it.
  EXPECT_EQ(standin::LiveLists(), 0);
}

TEST_F(ImgMinutiae, DetectionRefusesNonStandardisedAndIllSizedImages) {
  // Each orientation or inversion flag alone makes the image non-standardized and refused.
  for (uint16_t flags : {FP_IMG_V_FLIPPED, FP_IMG_H_FLIPPED, FP_IMG_COLORS_INVERTED}) {
    fp_img *img = Image(flags);
    StderrCapture capture;
    EXPECT_EQ(fpi_img_detect_minutiae(img), -22);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{
                                   "fp:error [fpi_img_detect_minutiae] cant detect minutiae "
                                   "for non-standardized image"});
    EXPECT_EQ(img->minutiae, nullptr);
    fp_img_free(img);
  }
  fp_img *img = Image();
  // The claimed size no longer fits the held pixels.
  img->height = 4;  // 16 pixels claimed, 12 held
  StderrCapture capture;
  EXPECT_EQ(fpi_img_detect_minutiae(img), -22);
  // The size check comes before the detector is called, so no call is recorded.
  EXPECT_TRUE(standin::DetectCalls().empty());
  fp_img_free(img);
}

TEST_F(ImgMinutiae, DetectorFailureIsPassedOnAndLeavesNoMinutiae) {
  standin::ScriptDetection({{1, 1, 0}}, -3);
  fp_img *img = Image();
  {
    StderrCapture capture;
    EXPECT_EQ(fpi_img_detect_minutiae(img), -3);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{
                                   "fp:error [fpi_img_detect_minutiae] get minutiae failed, code -3"});
  }
  EXPECT_EQ(img->minutiae, nullptr);
  EXPECT_EQ(img->binarized, nullptr);
  fp_print_data *print = nullptr;
  StderrCapture capture;
  // Conversion tries detection again and passes on the same code, leaving the print pointer null.
  EXPECT_EQ(fpi_img_to_print_data(&imgdev_, img, &print), -3);
  EXPECT_EQ(print, nullptr);
  int count = -1;
  EXPECT_EQ(fp_img_get_minutiae(img, &count), nullptr);
  EXPECT_EQ(fp_img_binarize(img), nullptr);
  fp_img_free(img);
}

TEST_F(ImgMinutiae, ABinarizedImageOfAnotherSizeIsRefused) {
  // The 4 x 3 image binarized to one column or row more or less, either way.
  struct Case {
    int w, h;
  } cases[] = {{5, 3}, {3, 3}, {4, 4}, {4, 2}};
  standin::ScriptDetection({{1, 1, 0}, {2, 1, 0}});
  for (const Case &c : cases) {
    standin::ScriptBinarizedSize(c.w, c.h);
    fp_img *img = Image();
    StderrCapture capture;
    EXPECT_EQ(fpi_img_detect_minutiae(img), -5) << c.w << "x" << c.h;
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"fp:error [fpi_img_detect_minutiae] binarized image of " +
                                       std::to_string(c.w) + "x" + std::to_string(c.h) +
                                       " for an image of 4x3"});
    EXPECT_EQ(img->minutiae, nullptr);
    EXPECT_EQ(img->binarized, nullptr);
    // The list made by the refused detection is released, not attached to the image.
    EXPECT_EQ(standin::LiveLists(), 0) << "the refused list is released";
    fp_img_free(img);
  }
  // With the size matching again the same script is accepted, so the refusals above come from the
  // size alone.
  standin::ScriptBinarizedSize(4, 3);
  fp_img *img = Image();
  EXPECT_EQ(fpi_img_detect_minutiae(img), 2);
  fp_img_free(img);
}

// The detector's maps, and the binarized image of a refused detection, are
// released: a service detects for as long as it runs.
TEST_F(ImgMinutiae, DetectionKeepsNoBlockBeyondItsResult) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' allocator keeps no heap statistics (and reports leaks itself)";
#endif
  // One cycle runs the accepted size 4 and the refused size 5, so both paths are measured.
  auto cycle = [] {
    for (int bw : {4, 5}) {  // kept, and refused for its size
      standin::Reset();  // the stand-in's own record of the calls grows
      standin::ScriptDetection({{1, 1, 0}});
      standin::ScriptBinarizedSize(bw, 3);
      fp_img *img = Image();
      EXPECT_EQ(fpi_img_detect_minutiae(img), bw == 4 ? 1 : -5);
      fp_img_free(img);
      EXPECT_EQ(standin::LiveLists(), 0);
    }
  };
  StderrCapture capture;  // the refusals' lines
  // One map or binarized image kept per cycle would be 3 KB or more.
  EXPECT_LT(framework_test::HeapGrowth(10, 100, cycle), 1024u);
}

TEST_F(ImgMinutiae, SecondDetectionKeepsTheFirstResult) {
  standin::ScriptDetection({{1, 1, 0}, {2, 1, 0}, {3, 1, 0}});
  fp_img *img = Image();
  ASSERT_EQ(fpi_img_detect_minutiae(img), 3);
  lfs_minutiae *first = img->minutiae;
  // A second detection returns the stored count and does not call the detector again.
  EXPECT_EQ(fpi_img_detect_minutiae(img), 3);
  EXPECT_EQ(img->minutiae, first);
  EXPECT_EQ(standin::DetectCalls().size(), 1u);
  // Exactly one list stays alive, owned by the image until it is freed.
  EXPECT_EQ(standin::LiveLists(), 1);
  fp_img_free(img);
  EXPECT_EQ(standin::LiveLists(), 0);
}

TEST_F(ImgMinutiae, PrintKeepsTheTwoHundredSmallestRowsWithSignedAngles) {
  // 250 minutiae in descending x, pairs sharing an x told apart by y; the
  // thetas cycle through values around the 180-degree boundary.
  const int thetas[] = {0, 179, 180, 181, 200, 359};
  std::vector<standin::Minutia> minutiae;
  // Minutia i has x = i / 2 and y = 1000 - i; i = 249, for instance, gives x 124, y 751 and theta
  // thetas[3] = 181, and it is scripted first since the loop counts down.
  for (int i = 249; i >= 0; i--)
    minutiae.push_back({i / 2, 1000 - i, thetas[i % 6], 0.5});
  standin::ScriptDetection(minutiae);
  fp_img *img = Image();
  fp_print_data *print = nullptr;
  ASSERT_EQ(fpi_img_to_print_data(&imgdev_, img, &print), 0);
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->driver_id, 35);
  EXPECT_EQ(print->devtype, 3u);
  EXPECT_EQ(print->type, FP_PRINT_DATA_MINUTIAE);
  ASSERT_EQ(g_slist_length(print->prints), 1u);

  auto *item = static_cast<fp_print_data_item *>(print->prints->data);
  // 2404 bytes is a 4-byte count followed by x, y and theta columns of 200 int32 each, starting at
  // offsets 4, 804 and 1604.
  ASSERT_EQ(item->length, 2404u);
  const unsigned char *rec = item->data;
  // Only 200 of the 250 minutiae are kept.
  ASSERT_EQ(Le32(rec), 200);
  // Angles above 180 are stored less 360: 181 becomes -179, 200 becomes -160 and 359 becomes -1,
  // while 180 stays.
  const int signed_thetas[] = {0, 179, 180, -179, -160, -1};
  for (int i = 0; i < 200; i++) {
    // Row i is minutia i: x = i / 2, and within a pair the larger i has the smaller y.
    const int j = (i % 2 == 0) ? i + 1 : i - 1;
    EXPECT_EQ(Le32(rec + 4 + 4 * i), j / 2) << i;
    EXPECT_EQ(Le32(rec + 804 + 4 * i), 1000 - j) << i;
    EXPECT_EQ(Le32(rec + 1604 + 4 * i), signed_thetas[j % 6]) << i;
  }
  fp_print_data_free(print);
  fp_img_free(img);
}

TEST_F(ImgMinutiae, PrintConsidersOnlyTheFirstThousandMinutiae) {
  std::vector<standin::Minutia> minutiae;
  for (int i = 0; i < 1000; i++) minutiae.push_back({100 + i, 5, 10});
  // Sorting by x would put this row first, but it lies past the thousand minutiae considered.
  minutiae.push_back({1, 1, 10});  // smallest x, but the 1001st
  standin::ScriptDetection(minutiae);
  fp_img *img = Image();
  fp_print_data *print = nullptr;
  ASSERT_EQ(fpi_img_to_print_data(&imgdev_, img, &print), 0);
  auto *item = static_cast<fp_print_data_item *>(print->prints->data);
  xyt_record xyt;
  ASSERT_TRUE(fpi_xyt_from_bytes(item->data, item->length, &xyt));
  // The 200 smallest x among 100 to 1099 are 100 to 299, so x[0] is 100 and not 1.
  EXPECT_EQ(xyt.count, 200);
  EXPECT_EQ(xyt.x[0], 100);
  EXPECT_EQ(xyt.x[199], 299);
  fp_print_data_free(print);
  fp_img_free(img);
}

TEST_F(ImgMinutiae, PrintOfNoMinutiaeHoldsAnEmptyRecord) {
  standin::ScriptDetection({});
  fp_img *img = Image();
  fp_print_data *print = nullptr;
  ASSERT_EQ(fpi_img_to_print_data(&imgdev_, img, &print), 0);
  auto *item = static_cast<fp_print_data_item *>(print->prints->data);
  // The item keeps its full size with count 0 and every row zero.
  EXPECT_EQ(Bytes(item->data, item->data + item->length), Bytes(2404, 0));
  fp_print_data_free(print);
  fp_img_free(img);
}

// Without memory for the record the conversion fails and makes no print;
// the image keeps its minutiae for a later try. Without memory for a
// binarized copy there is none.
TEST_F(ImgMinutiae, PrintOrCopyWithoutMemoryForItIsRefused) {
  standin::ScriptDetection({{1, 1, 0}, {2, 1, 0}});
  fp_img *img = Image();
  fp_print_data *print = nullptr;
  // Arms the refusal at the size of an item holding one record.
  g_refuse_calloc_of = sizeof(fp_print_data_item) + XYT_RECORD_SIZE;
  EXPECT_EQ(fpi_img_to_print_data(&imgdev_, img, &print), -ENOMEM);
  EXPECT_EQ(g_refuse_calloc_of, 0u) << "the record's block was asked for";
  g_refuse_calloc_of = 0;
  EXPECT_EQ(print, nullptr);
  // The failed conversion left the image's minutiae in place.
  ASSERT_NE(img->minutiae, nullptr);
  ASSERT_EQ(fpi_img_to_print_data(&imgdev_, img, &print), 0);
  // The retry used the stored minutiae instead of detecting again.
  EXPECT_EQ(standin::DetectCalls().size(), 1u);
  fp_print_data_free(print);

  // Arms the refusal at an image header plus 12 pixels, the size of a 4 x 3 binarized copy.
  g_refuse_calloc_of = sizeof(fp_img) + 12;  // the 4 x 3 copy
  EXPECT_EQ(fp_img_binarize(img), nullptr);
  EXPECT_EQ(g_refuse_calloc_of, 0u) << "the copy's block was asked for";
  g_refuse_calloc_of = 0;
  fp_img *copy = fp_img_binarize(img);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width, 4);
  fp_img_free(copy);
  fp_img_free(img);
}

// The count of a record runs from 0 to the largest record; a negative count
// is no record.
TEST_F(ImgMinutiae, RecordReaderTakesCountsFromZeroToTheLargest) {
  // Counts at and just past each end of the allowed range, with INT32_MIN as the most negative.
  const std::pair<int32_t, bool> cases[] = {{INT32_MIN, false}, {-1, false}, {0, true},
                                            {XYT_MAX_MINUTIAE, true},
                                            {XYT_MAX_MINUTIAE + 1, false}};
  for (const auto &[count, read] : cases) {
    xyt_record in{};
    Bytes bytes(XYT_RECORD_SIZE);
    fpi_xyt_to_bytes(&in, bytes.data());
    // Overwrites the count field little-endian; INT32_MIN, for instance, becomes bytes 0, 0, 0,
    // 128.
    for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
    xyt_record out{};
    // A sentinel showing that a refused read leaves the count untouched.
    out.count = 77;
    EXPECT_EQ(fpi_xyt_from_bytes(bytes.data(), bytes.size(), &out), read) << count;
    EXPECT_EQ(out.count, read ? count : 77) << count;
  }
}

// A record is read only when every used row holds what an image gives: x and
// y within the largest image, theta as the conversion folds it; rows past the
// count are not looked at.
TEST_F(ImgMinutiae, RecordReaderTakesOnlyRowsAnImageGives) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  struct Case {
    int32_t x, y, theta;
    bool read;
  } cases[] = {
      {0, 0, -179, true},          {65535, 65535, 180, true},   {-1, 5, 0, false},
      {65536, 5, 0, false},        {5, -1, 0, false},           {5, 65536, 0, false},
      {5, 5, -180, false},         {5, 5, 181, false},          {kMin, 5, 0, false},
      {kMax, 5, 0, false},         {5, kMin, 0, false},         {5, 5, kMax, false},
  };
  for (const Case &c : cases) {
    xyt_record in{};
    // Row 0 is valid, so only row 1 decides the outcome.
    in.count = 2;
    in.x[0] = 1;
    in.y[0] = 1;
    in.x[1] = c.x;
    in.y[1] = c.y;
    in.theta[1] = c.theta;
    // An unused row may hold anything.
    in.x[2] = kMin;
    in.theta[2] = kMax;
    Bytes bytes(XYT_RECORD_SIZE);
    fpi_xyt_to_bytes(&in, bytes.data());
    xyt_record out{};
    EXPECT_EQ(fpi_xyt_from_bytes(bytes.data(), bytes.size(), &out), c.read)
        << c.x << " " << c.y << " " << c.theta;
    if (c.read) {
      EXPECT_EQ(out.x[1], c.x);
      EXPECT_EQ(out.y[1], c.y);
      EXPECT_EQ(out.theta[1], c.theta);
    }
  }
}

TEST_F(ImgMinutiae, BinarizeAndGetMinutiae) {
  standin::ScriptDetection({{3, 2, 90, 0.25}});
  fp_img *img = Image(FP_IMG_PARTIAL);
  int count = 0;
  // Getting minutiae detects on demand, and the reliability reaches the caller unchanged.
  lfs_minutia **list = fp_img_get_minutiae(img, &count);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[0]->reliability, 0.25);

  fp_img *bin = fp_img_binarize(img);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(standin::DetectCalls().size(), 1u);  // reused the first detection
  EXPECT_EQ(bin->width, 4);
  EXPECT_EQ(bin->height, 3);
  // Only the binarized flag is set; the source's partial flag is not copied.
  EXPECT_EQ(bin->flags, FP_IMG_BINARIZED_FORM);
  EXPECT_EQ(Bytes(bin->data, bin->data + bin->length),
            (Bytes{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
  {
    StderrCapture capture;
    // A binarized image can be neither binarized again nor searched for minutiae, and each refusal
    // logs its own line.
    EXPECT_EQ(fp_img_binarize(bin), nullptr);
    EXPECT_EQ(fp_img_get_minutiae(bin, &count), nullptr);
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                   "fp:error [fp_img_binarize] image already binarized",
                                   "fp:error [fp_img_get_minutiae] image is binarized"}));
  }
  fp_img_free(bin);
  fp_img_free(img);

  // Binarizing first detects too.
  fp_img *fresh = Image();
  fp_img *fresh_bin = fp_img_binarize(fresh);
  ASSERT_NE(fresh_bin, nullptr);
  // Binarizing a fresh image detects and stores its minutiae on the source.
  EXPECT_NE(fresh->minutiae, nullptr);
  fp_img_free(fresh_bin);
  fp_img_free(fresh);

  // An image without minutiae is binarized all the same and reports none.
  standin::ScriptDetection({});
  fp_img *none = Image();
  fp_img *none_bin = fp_img_binarize(none);
  EXPECT_NE(none_bin, nullptr);
  fp_img_free(none_bin);
  fp_img_free(none);
  none = Image();
  count = -1;
  // The returned pointer is not checked; only the count of 0 is.
  fp_img_get_minutiae(none, &count);
  EXPECT_EQ(count, 0);
  fp_img_free(none);
}

TEST_F(ImgMinutiae, CompareReturnsTheBestScoreOverTheEnrolledItems) {
  fp_print_data *enrolled = Print({{{1, 1, 1}}, {{2, 2, 2}}, {{3, 3, 3}}});
  fp_print_data *probe = Print({{{7, 8, 9}, {10, 11, 12}}});
  // Scores are handed out one per scoring call in order, so the three enrolled items score 5, 30
  // and 12 and the best, 30, is returned.
  standin::ScriptScores({5, 30, 12});
  StderrCapture capture;
  EXPECT_EQ(fpi_img_compare_print_data(enrolled, probe), 30);
  // The probe record is prepared once and reused for all three items.
  ASSERT_EQ(standin::PreparedProbes().size(), 1u);
  EXPECT_EQ(standin::PreparedProbes()[0].count, 2);
  EXPECT_EQ(standin::PreparedProbes()[0].theta[1], 12);
  ASSERT_EQ(standin::ScoreCalls().size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(standin::ScoreCalls()[i].probe_pairs, standin::PairsFor(2));
    EXPECT_EQ(standin::ScoreCalls()[i].probe.x[0], 7);
    EXPECT_EQ(standin::ScoreCalls()[i].gallery.x[0], i + 1);  // list order
  }
  EXPECT_NE(capture.Text().find("fp:debug [fpi_img_compare_print_data] score 30"),
            std::string::npos);
  fp_print_data_free(enrolled);
  fp_print_data_free(probe);
}

TEST_F(ImgMinutiae, CompareRefusesBadPrintsAndSkipsMalformedItems) {
  const std::string more = "new_print contains more than one sample, is it enrolled print?";
  fp_print_data *good = Print({{{1, 1, 1}}});
  fp_print_data *raw = Print({{{1, 1, 1}}}, FP_PRINT_DATA_RAW);
  fp_print_data *two = Print({{{1, 1, 1}}, {{2, 2, 2}}});
  // A print without items fails the same single-sample check as one with two.
  fp_print_data *none = Print({});
  fp_print_data *short_probe = fpi_print_data_new_fields(35, 3, 1);
  // One byte short of a full record.
  AddRawItem(short_probe, Bytes(2403, 0));
  fp_print_data *bad_count = fpi_print_data_new_fields(35, 3, 1);
  Bytes count201(2404, 0);
  // A count of 201 is one past the 200 rows a record holds.
  count201[0] = 201;
  AddRawItem(bad_count, count201);
  // Row 1's x lies past the largest image coordinate.
  fp_print_data *far = Print({{{1, 1, 1}, {2000000000, 1, 1}}});
  struct Case {
    const char *name;
    fp_print_data *enrolled, *probe;
    std::string log;
  } cases[] = {
      {"raw enrolled", raw, good, "invalid print format"},
      {"raw probe", good, raw, "invalid print format"},
      {"two-item probe", good, two, more},
      {"empty probe", good, none, more},
      {"short probe", good, short_probe, "holds no valid minutiae record"},
      {"probe count 201", good, bad_count, "holds no valid minutiae record"},
      {"probe x beyond any image", good, far, "holds no valid minutiae record"},
  };
  for (const Case &c : cases) {
    StderrCapture capture;
    EXPECT_EQ(fpi_img_compare_print_data(c.enrolled, c.probe), -22) << c.name;
    EXPECT_NE(capture.Text().find(c.log), std::string::npos) << c.name;
  }
  // No refused case reached scoring.
  EXPECT_TRUE(standin::ScoreCalls().empty());

  // Malformed enrolled items are skipped; an enrolled print without items scores 0.
  fp_print_data *mixed = Print({{{4, 4, 4}}});
  // Followed by a 100-byte item and an item with count 201, both of which are skipped.
  AddRawItem(mixed, Bytes(100, 1));
  AddRawItem(mixed, count201);
  standin::ScriptScores({17, 99, 99});
  {
    StderrCapture capture;
    // Only the valid item is scored and gets 17; the two 99s are never handed out.
    EXPECT_EQ(fpi_img_compare_print_data(mixed, good), 17);
  }
  EXPECT_EQ(standin::ScoreCalls().size(), 1u);
  // An enrolled print without items scores 0 rather than being refused.
  EXPECT_EQ(fpi_img_compare_print_data(none, good), 0);
  for (fp_print_data *p : {good, raw, two, none, short_probe, bad_count, far, mixed})
    fp_print_data_free(p);
}

TEST_F(ImgMinutiae, GalleryMatchesTheFirstPrintReachingTheThreshold) {
  fp_print_data *probe = Print({{{9, 9, 9}}});
  fp_print_data *a = Print({{{1, 1, 1}}, {{2, 2, 2}}});
  fp_print_data *b = Print({{{3, 3, 3}}});
  fp_print_data *c = Print({{{4, 4, 4}}});
  // The null entry ends the gallery.
  fp_print_data *gallery[] = {a, b, c, nullptr};
  struct Case {
    std::vector<int> scores;
    int result;
    size_t offset;
    size_t calls;
  } cases[] = {
      {{10, 39, 40, 99}, 1, 1, 3},  // a's items 10 and 39, b reaches 40
      {{40, 0, 0, 0}, 1, 0, 1},
      {{0, 0, 0, 41}, 1, 2, 4},
      {{39, 39, 39, 39}, 0, 77, 4},
  };
  for (const Case &cs : cases) {
    standin::Reset();
    standin::ScriptScores(cs.scores);
    size_t offset = 77;
    StderrCapture capture;
    EXPECT_EQ(fpi_img_compare_print_data_to_gallery(probe, gallery, 40, &offset), cs.result);
    EXPECT_EQ(offset, cs.offset);
    EXPECT_EQ(standin::ScoreCalls().size(), cs.calls);
    // The probe is prepared once per gallery call, however many items are scored.
    EXPECT_EQ(standin::PreparedProbes().size(), 1u);
  }
  fp_print_data_free(probe);
  fp_print_data_free(a);
  fp_print_data_free(b);
  fp_print_data_free(c);
}

TEST_F(ImgMinutiae, GallerySkipsForeignAndMalformedPrints) {
  fp_print_data *probe = Print({{{9, 9, 9}}});
  fp_print_data *raw = Print({{{1, 1, 1}}}, FP_PRINT_DATA_RAW);
  fp_print_data *shorty = fpi_print_data_new_fields(35, 3, 1);
  // A 30-byte item is too short for a record, so this print is skipped.
  AddRawItem(shorty, Bytes(30, 0xFF));
  fp_print_data *good = Print({{{3, 3, 3}}});
  fp_print_data *gallery[] = {raw, shorty, good, nullptr};
  standin::ScriptScores({50});
  size_t offset = 0;
  {
    StderrCapture capture;
    EXPECT_EQ(fpi_img_compare_print_data_to_gallery(probe, gallery, 40, &offset), 1);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("fp:debug [fpi_img_compare_print_data_to_gallery] gallery print 0 is "
                        "not a minutiae print"),
              std::string::npos);
    EXPECT_NE(text.find("fp:debug [fpi_img_compare_print_data_to_gallery] score 50"),
              std::string::npos);
  }
  // The raw and short prints before it were skipped, and the match reports the good print's index.
  EXPECT_EQ(offset, 2u);
  ASSERT_EQ(standin::ScoreCalls().size(), 1u);
  EXPECT_EQ(standin::ScoreCalls()[0].gallery.x[0], 3);

  // A probe that is no single minutiae record is refused, with its reason.
  fp_print_data *two = Print({{{1, 1, 1}}, {{2, 2, 2}}});
  struct Case {
    const char *name;
    fp_print_data *probe;
    std::string line;
  } cases[] = {
      {"raw probe", raw, "fp:error [fpi_img_compare_print_data_to_gallery] invalid print format"},
      {"two-item probe", two,
       "fp:error [ProbeRecord] new_print contains more than one sample, is it enrolled print?"},
  };
  for (const Case &c : cases) {
    StderrCapture capture;
    EXPECT_EQ(fpi_img_compare_print_data_to_gallery(c.probe, gallery, 40, &offset), -22) << c.name;
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{c.line}) << c.name;
  }
  EXPECT_EQ(standin::ScoreCalls().size(), 1u) << "refused probes score nothing";
  for (fp_print_data *p : {probe, raw, shorty, good, two}) fp_print_data_free(p);
}

}  // namespace
