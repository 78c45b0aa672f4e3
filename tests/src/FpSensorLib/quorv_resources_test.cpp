// The sensor library's lifecycle: the work buffers and the information
// buffer follow the configured sizes, destroy releases everything and can
// repeat, host registrations reach the sensor access layer, and every copy
// into or out of the work buffers stays within them.
#include <gtest/gtest.h>

#include <functional>

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <numeric>
#include <vector>

#include "src/FpSensorLib/quorv_config.h"
#include "src/FpSensorLib/quorv_enroll_info.h"
#include "src/FpSensorLib/quorv_image_lists.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/FpSensorLib/sensorlib_fixture.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/ZqAlg/ZqSensorInfor.h"
#include "src/features/ZqAlgMode.h"
#include "src/Quorv_sensor/quorv_spi_instance.h"
#include "src/image/ZqAlloc.h"
#include "src/image/ZqMemoryManager.h"
#include "src/netModel/ZqNetMemoryManger.h"
#include "src/netModel/synth_net.h"

namespace {

using sensorlib_test::HostLog;
using sensorlib_test::SensorLibTest;

// Collects the eight work buffers of the current record in one fixed order, so a test can fill or
// check all of them in one loop; it reads through g_fp_image_buf, so it is only called after an
// initialisation that built the record.
std::vector<uint8_t *> Buffers() {
  const QuorvImgeBuf *b = g_fp_image_buf;
  return {b->g_fpImageBuf,     b->g_fpImageBufBeforeSpa, b->g_fpImageBufAfterSpa,
          b->g_fpImageBufAlg,  b->g_lastImageBuf,        b->g_forceEnrollBuf,
          b->g_fpImageBufReserve1, b->g_fpImageBufReserve2};
}

// What the library held as it was loaded, read before any test resets it.
const uint8_t kDetectFlagAtLoad = detectFingerFlg;
// Both of these must read zero for InitialisationNeedsARecord to pass, since that test compares
// against the values taken here rather than the live globals.
const uint32_t kInfoBytesAtLoad = imageInfoBufSize;
const uint8_t kTplDataFlagAtLoad = g_quorvTplDataFlag;

class ResourcesTest : public SensorLibTest {
 protected:
  // A failed ASSERT_EQ in this helper ends only the helper, not the calling test, so callers go on
  // to their next step even when the initialisation was refused.
  void InitAt(uint8_t cols, uint8_t rows) {
    quorv_SetFpSensorColsRows(cols, rows);
    ASSERT_EQ(quorv_InitFpAlg(), 0);
  }
};

TEST_F(ResourcesTest, BuffersFollowTheSizeOfEachInitialisation) {
  Create();
  // Set to a non-zero rate before the initialisation so the check below shows that the
  // initialisation clears it.
  detectRate = 0.5f;
  InitAt(80, 64);
  EXPECT_EQ(detectRate, 0.0f) << "no prediction ran since";
  ASSERT_NE(g_fp_image_buf, nullptr);
  // One byte per pixel: 80 columns by 64 rows give 5120 bytes in each of the eight buffers.
  EXPECT_EQ(g_fp_image_buf->bufSize, 5120u);
  for (uint8_t *p : Buffers()) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::count(p, p + 5120, 0), 5120);
  }
  EXPECT_NE(template_backup, nullptr);

  // Marks the old image buffer so that the all-zero check after the second initialisation shows
  // fresh, zeroed buffers rather than the old contents.
  memset(g_fp_image_buf->g_fpImageBuf, 7, 5120);
  InitAt(80, 128);
  EXPECT_EQ(g_fp_image_buf->bufSize, 10240u);
  for (uint8_t *p : Buffers()) EXPECT_EQ(std::count(p, p + 10240, 0), 10240) << "fresh, zeroed";

  // A single pixel is an image; a sensor without columns or rows has none.
  struct Case {
    uint8_t cols, rows;
    int ret;
  } cases[] = {{1, 1, 0}, {0, 64, -1}, {80, 0, -1}};
  // 1 x 1 gives a one-byte buffer; a zero column or row count fails, and the record built by the
  // earlier initialisation is gone afterwards, not kept.
  for (const Case &c : cases) {
    quorv_SetFpSensorColsRows(c.cols, c.rows);
    ASSERT_EQ(quorv_InitFpAlg(), c.ret) << +c.cols << "x" << +c.rows;
    if (c.ret != 0) {
      EXPECT_EQ(g_fp_image_buf, nullptr);
      continue;
    }
    EXPECT_EQ(g_fp_image_buf->bufSize, 1u);
    for (uint8_t *p : Buffers()) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(*p, 0);
    }
  }
}

TEST_F(ResourcesTest, InformationBufferHoldsSixteenBytesPerImagePlusFive) {
  struct Case {
    uint8_t slide_cnt, rescan_cnt;
    uint32_t bytes;
  };
  // The size follows the larger of the two counts: max(2, 3) = 3 gives 16 * 3 + 5 = 53 bytes,
  // max(4, 1) = 4 gives 69, and with no images only the 5 header bytes remain.
  for (const Case &c : {Case{2, 3, 53}, Case{0, 0, 5}, Case{4, 1, 69}}) {
    Create();
    quorv_SetSlideEnrollGetImageCnt(c.slide_cnt);
    quorv_SetImageRescanCnt(c.rescan_cnt);
    ASSERT_EQ(quorv_InitFpAlg(), 0);
    ASSERT_NE(imageInfoBuf, nullptr);
    EXPECT_EQ(imageInfoBufSize, c.bytes) << int(c.slide_cnt) << "," << int(c.rescan_cnt);
    EXPECT_EQ(std::count(imageInfoBuf, imageInfoBuf + c.bytes, 0), static_cast<long>(c.bytes));
    // The initialisation also raises the slide image count to the rescan count when that is
    // larger, as with 2 and 3.
    EXPECT_EQ(g_slideEnrollGetImageCnt, std::max(c.slide_cnt, c.rescan_cnt));
    quorv_SensorResourceDestroy();
  }
}

TEST_F(ResourcesTest, InitialisationNeedsARecord) {
  EXPECT_EQ(kInfoBytesAtLoad, 0u) << "no information buffer at load";
  EXPECT_EQ(kTplDataFlagAtLoad, 0) << "no template-data operation ran";
  // No Create() ran in this test, so there is no configuration record and the initialisation
  // returns -1 before building any buffer.
  EXPECT_EQ(quorv_InitFpAlg(), -1);
  EXPECT_EQ(g_fp_image_buf, nullptr);
  EXPECT_EQ(imageInfoBufSize, 0u);
}

TEST_F(ResourcesTest, DestroyReleasesEverythingAndRepeats) {
  // gMallocCnts counts the library's live allocations; returning to this baseline after the
  // destroy shows that each block made by create, init and the saves below was released.
  const int32_t baseline = gMallocCnts;
  Create();
  InitAt(80, 64);
  template_cur = ZqCreateTemp();
  g_quorvTplDataFlag = 1;
  // One node in each image list; the template list's is linked by hand.
  const std::vector<uint8_t> image(80 * 64, 5);
  quorv_SaveRescanImage(image.data());
  quorv_SaveEnrollImage(image.data());
  // Allocated through ZqAlloc so both the node and its four-byte tplBuf are counted, and the
  // destroy has to free both for the count to come back.
  auto *node = static_cast<ImageTplNode *>(ZqAlloc(sizeof(ImageTplNode)));
  ASSERT_NE(node, nullptr);
  node->tplBuf = static_cast<uint8_t *>(ZqAlloc(4));
  node->len = 4;
  node->currentCnt = 1;
  tplNodeList = node;
  ASSERT_NE(g_imageRescan, nullptr);
  ASSERT_NE(g_enrollImage, nullptr);
  EXPECT_GT(gMallocCnts, baseline);
  quorv_SensorResourceDestroy();
  EXPECT_EQ(gMallocCnts, baseline);
  EXPECT_EQ(g_imageRescan, nullptr);
  EXPECT_EQ(g_enrollImage, nullptr);
  EXPECT_EQ(tplNodeList, nullptr);
  for (const void *p : {static_cast<const void *>(g_fp_image_buf),
                        static_cast<const void *>(imageInfoBuf),
                        static_cast<const void *>(template_cur),
                        static_cast<const void *>(template_backup),
                        static_cast<const void *>(g_pQuorvConfigInfo),
                        static_cast<const void *>(quorv_get_ZqSpiObjHandle())}) {
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(g_quorvTplDataFlag, 0);
  // A second destroy, with everything already released, must neither free anything twice nor move
  // the counter.
  quorv_SensorResourceDestroy();
  EXPECT_EQ(gMallocCnts, baseline);
}

// The initialisation frees the networks before it sizes the net pool for
// them, so only networks that arrive in between (here: from the host's log
// callback, as the algorithm reports its set-up done) reach the sizing. A
// no-finger network for chip type 8 needs a pool larger than 64 bytes; a
// block still in use in a 64-byte pool keeps it from growing.
struct NetArrival {
  // A one-shot switch: the hook acts on the first matching log line only and clears it there, so
  // later lines of the same initialisation pass through untouched.
  bool armed = false;
  // When set, a 16-byte block is taken from the fresh 64-byte pool and left allocated, which
  // blocks the pool from growing.
  bool hold_block = false;
  net_test::SynthNet net;
};
NetArrival g_arrival;

// A host log callback: it records each line through KeepHostLogLine and returns that call's
// result, and while armed it reacts to the algorithm's set-up line, which falls inside
// quorv_InitFpAlg between freeing the networks and sizing their pool.
int SupplyNetOnAlgorithmSetUp(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = sensorlib_test::KeepHostLogLine(format, args);
  va_end(args);
  // HostLog().back() is the line just recorded by KeepHostLogLine above.
  if (g_arrival.armed && HostLog().back() == "ZqInitAlgorithm...leave, ret = 0") {
    g_arrival.armed = false;
    const net_test::SynthNet &net = g_arrival.net;
    quorv_SetNoneFingerNetParam_v1(1, net.weights.data(), static_cast<int32_t>(net.weights.size()),
                                   net.table.data(), static_cast<int32_t>(net.table.size()));
    // Leaves a 64-byte pool in place, too small for the network just supplied, so the later sizing
    // must grow it.
    ZqNetInitMemroyPool(64);
    int32_t slot = 0;
    if (g_arrival.hold_block) ZqNetSafeAlloc(16, &slot);
  }
  return n;
}

TEST_F(ResourcesTest, NetworkPoolThatCannotGrowFailsTheInitialisation) {
  // Chip type and log callback are saved because the cases change both; the chip is put back at
  // the end and the log callback right after each initialisation.
  const uint16_t chip = ZqSensorTypeGet();
  const QuorvLogFunc host_log = quorv_fp_log;
  g_arrival.net = net_test::BuildNet(net_test::Family::kOneStem, 40, 40, net_test::Fill::kBiasOnly);
  struct Case {
    bool hold_block;
    int ret;
  } cases[] = {{true, -1}, {false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hold_block ? "block in use" : "pool free");
    Create();
    // Chip type 8 is the type whose no-finger network needs more than 64 bytes of pool.
    quorv_IcInfoSwitch(8);
    g_arrival.armed = true;
    g_arrival.hold_block = c.hold_block;
    // The hook is installed only around quorv_InitFpAlg and replaced by the host's callback
    // straight after it.
    quorv_InitFuncLog(SupplyNetOnAlgorithmSetUp);
    const int ret = quorv_InitFpAlg();
    quorv_InitFuncLog(host_log);
    EXPECT_FALSE(g_arrival.armed) << "the algorithm reported its set-up";
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(Logged("quorv_InitFpAlg...init net FAIL!, ret = -1"), c.ret != 0);
    ZqNetPoolState pool{};
    ZqNetPoolStateForTest(&pool);
    EXPECT_NE(g_fp_image_buf, nullptr) << "the work buffers stay";
    // On failure the initialisation stops at the network step: the work buffers built before it
    // stay, while the information buffer and template backup after it are never made.
    if (c.ret != 0) {
      EXPECT_EQ(pool.capacity, 64) << "the pool in use was kept";
      EXPECT_EQ(imageInfoBuf, nullptr) << "nothing after the nets was built";
      EXPECT_EQ(template_backup, nullptr);
    } else {
      EXPECT_GT(pool.capacity, 64) << "grown for the network";
      EXPECT_NE(imageInfoBuf, nullptr);
      EXPECT_NE(template_backup, nullptr);
    }
    quorv_SensorResourceDestroy();
    ZqNetPoolStateForTest(&pool);
    EXPECT_EQ(pool.base, nullptr) << "destroy frees the networks and their pool";
  }
  ZqChipNameSet(chip);
}

// The second initialisation must free what the first one built before building its own, so the
// live allocation count ends where the first left it.
TEST_F(ResourcesTest, RepeatedInitialisationLeaksNothing) {
  const int32_t baseline = gMallocCnts;
  Create();
  InitAt(80, 64);
  const int32_t once = gMallocCnts;
  InitAt(80, 64);
  EXPECT_EQ(gMallocCnts, once) << "the second init replaces buffers and backup";
  quorv_SensorResourceDestroy();
  EXPECT_EQ(gMallocCnts, baseline);
}

// Create resets the configuration and per-finger state, but the work buffers built by the previous
// initialisation are left until the next one.
TEST_F(ResourcesTest, CreateResetsPerDeviceStateButKeepsTheBuffers) {
  Create();
  InitAt(80, 64);
  QuorvImgeBuf *buffers = g_fp_image_buf;
  for (int f = 0; f < QUORV_FINGER_SLOTS; ++f) {
    successMachTimes[f] = 3;
    fingerMachScores[f][4] = 9;
    recentMachScores[f] = 5;
  }
  gEnrollInfo.enrollRet = 0;
  g_quorvTplDataFlag = 1;
  quorv_SetOptimizeIdentifyLevel(3, 1, 2);
  quorv_SetImageQualityScore(77);

  // Called directly on a record that is already live, not through the fixture's Create().
  ASSERT_EQ(quorv_SensorResourceCreate(), 0);
  EXPECT_EQ(g_fp_image_buf, buffers) << "rebuilt only by the next init";
  EXPECT_EQ(imageInfoBuf, nullptr);
  EXPECT_EQ(imageInfoBufSize, 0u);
  // The defaults a fresh record gets back: enroll quality 30, identify level 0, mean score
  // threshold 5 and quality limit 70, and enrollRet of -1.
  EXPECT_EQ(g_pQuorvConfigInfo->enroll_quality, 30) << "defaults again";
  EXPECT_EQ(g_quorvTplDataFlag, 0);
  EXPECT_EQ(g_quorvOptimizeIdentify.level, 0);
  EXPECT_EQ(g_quorvOptimizeIdentify.mean_score_thr, 5);
  EXPECT_EQ(g_quorvOptimizeIdentify.quality_limit, 70);
  EXPECT_EQ(gEnrollInfo.enrollRet, -1);
  for (int f = 0; f < QUORV_FINGER_SLOTS; ++f) {
    EXPECT_EQ(successMachTimes[f] + fingerMachScores[f][4] + recentMachScores[f], 0) << f;
  }
}

TEST_F(ResourcesTest, ClearMachArrayTouchesOnlyItsSlot) {
  // The far ends of the slot range would reach far outside the arrays.
  for (int32_t slot : {-1, 3, 10, INT32_MAX, INT32_MIN}) {
    // Every entry of every slot starts at 1, so any entry the clear touches shows up as 0.
    for (int f = 0; f < QUORV_FINGER_SLOTS; ++f) {
      successMachTimes[f] = recentMachScores[f] = 1;
      for (int k = 0; k < 5; ++k) fingerMachScores[f][k] = 1;
    }
    quorv_ClearMachArray(slot);
    for (int f = 0; f < QUORV_FINGER_SLOTS; ++f) {
      // A slot outside the range of f matches no index, so for -1 and the two extremes every entry
      // must still read 1.
      const int32_t want = f == slot ? 0 : 1;
      EXPECT_EQ(successMachTimes[f], want) << slot << " " << f;
      EXPECT_EQ(recentMachScores[f], want) << slot << " " << f;
      for (int k = 0; k < 5; ++k) EXPECT_EQ(fingerMachScores[f][k], want) << slot << " " << f;
    }
  }
}

// --- Host registration --------------------------------------------------------

int FakeGetImage(uint8_t *, uint32_t) { return 0; }
// Each fake is a separate function, so comparing the stored pointers shows which registration
// reached which slot; FakeStep serves the three read-image steps alike.
void FakeStep() {}
void FakeBase(uint8_t *, uint16_t *) {}
int FakeLog(const char *, ...) { return 0; }

TEST_F(ResourcesTest, RegistrationsReachTheAccessLayerSlots) {
  quorv_InitFuncGetImage(FakeGetImage);
  quorv_InitFuncReadImageInit(FakeStep);
  quorv_InitFuncReadImageStart(FakeStep);
  quorv_InitFuncReadImageEnd(FakeStep);
  quorv_InitFuncGetImageBase(FakeBase);
  const QuorvHostCallbacks &h = g_quorvHostCallbacks;
  EXPECT_EQ(h.GetImage, FakeGetImage);
  EXPECT_EQ(h.ReadImageInit, FakeStep);
  EXPECT_EQ(h.ReadImageStart, FakeStep);
  EXPECT_EQ(h.ReadImageEnd, FakeStep);
  EXPECT_EQ(h.GetImageBase, FakeBase);
  const QuorvLogFunc before = quorv_fp_log;
  quorv_InitFuncLog(FakeLog);
  EXPECT_EQ(quorv_fp_log, FakeLog);
  quorv_InitFuncLog(before);
  // Null registrations afterwards leave the access layer as it was for the tests that follow.
  quorv_InitFuncGetImage(nullptr);
  quorv_InitFuncReadImageInit(nullptr);
  quorv_InitFuncReadImageStart(nullptr);
  quorv_InitFuncReadImageEnd(nullptr);
  quorv_InitFuncGetImageBase(nullptr);
}

TEST_F(ResourcesTest, DetectionRaisesTheFlagThatStartsLowered) {
  EXPECT_EQ(kDetectFlagAtLoad, 0);
  EXPECT_EQ(detectFingerFlg, 0);
  // Without an SPI object the access layer answers "finger on" (0).
  EXPECT_EQ(quorv_DetectFinger(), 0);
  // The flag is set to 1 on each detection rather than incremented, so a second call leaves it at
  // 1.
  EXPECT_EQ(detectFingerFlg, 1);
  EXPECT_EQ(quorv_DetectFinger(), 0);
  EXPECT_EQ(detectFingerFlg, 1) << "raised, not counted";
  // The test reset is the only call here that lowers the flag again.
  quorv_ResourcesResetForTest();
  EXPECT_EQ(detectFingerFlg, 0);
}

// Do-nothing handlers with the host signatures; registering them makes the handler pointers
// non-null before the reset.
int FakeQuality(uint8_t *, uint8_t *, uint8_t *, uint8_t *) { return 0; }
uint8_t FakeFingerStatus() { return 0; }
int FakeWetFinger(int32_t, int32_t, uint8_t, uint8_t, uint8_t, int32_t) { return 0; }

// The test reset leaves the flags, the rate and the host handlers as the
// library was loaded: null handlers, which the flows then do not call.
TEST_F(ResourcesTest, TestResetPutsBackTheLoadValues) {
  Create();
  InitAt(80, 64);
  detectRate = 0.5f;
  quorv_DetectFinger();
  quorv_GetImgQualityByFwHandle(FakeQuality);
  quorv_GetFingerStatusHandle(FakeFingerStatus);
  quorv_GetWetFingerHandle(FakeWetFinger);
  ASSERT_NE(g_quorvWetFingerHandler, nullptr);
  successMachTimes[9] = 3;
  gEnrollInfo.enrollRet = 0;
  g_quorvLastImageInfo.quality = 50;
  // The reset both clears the state changed above and destroys the record and its buffers.
  quorv_ResourcesResetForTest();
  EXPECT_EQ(successMachTimes[9], 0);
  EXPECT_EQ(gEnrollInfo.enrollRet, -1) << "every byte 0xff";
  EXPECT_EQ(g_quorvLastImageInfo.quality, 0);
  EXPECT_EQ(g_pQuorvConfigInfo, nullptr) << "destroyed";
  EXPECT_EQ(g_fp_image_buf, nullptr);
  EXPECT_EQ(detectRate, 0.0f);
  EXPECT_EQ(detectFingerFlg, 0);
  EXPECT_EQ(g_quorvImgQualityHandler, nullptr);
  EXPECT_EQ(g_quorvFingerStatusHandler, nullptr);
  EXPECT_EQ(g_quorvWetFingerHandler, nullptr);
}

TEST_F(ResourcesTest, SensorImagePassagesReadTheSlideImageList) {
  Create();
  quorv_SetFpSensorColsRows(4, 2);  // the list keeps 8-byte images
  const uint8_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t second[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  quorv_SaveImage(first);
  quorv_SaveImage(second);
  uint8_t n = 0;
  // The function returns the count and also writes it through the pointer; both read 2 after two
  // saves.
  EXPECT_EQ(quorv_GetSensorImageNum(&n), 2);
  EXPECT_EQ(n, 2);

  std::vector<uint8_t> dst(9, 0xee);
  // Index 2 names the second saved image, so eight bytes from it are copied and dst[8] keeps its
  // 0xee.
  quorv_GetSensorImageBuff(dst.data(), 8, 2);
  EXPECT_EQ(dst, (std::vector<uint8_t>{11, 12, 13, 14, 15, 16, 17, 18, 0xee}));
  // Only three bytes of the first image are copied, over the start of what the second image left.
  quorv_GetSensorImageBuff(dst.data(), 3, 1);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 14, 15, 16, 17, 18, 0xee}));
  // Empties the slide image list so later tests start without saved images.
  quorv_DestroyImage();
}

// --- Copies ---------------------------------------------------------------------

class ImageCopyTest : public ResourcesTest {
 protected:
  // Every buffer is filled with 0xee after a 96 x 96 initialisation, so any byte a copy writes
  // differs from the fill.
  void SetUp() override {
    ResourcesTest::SetUp();
    Create();
    InitAt(96, 96);
    for (uint8_t *p : Buffers()) memset(p, 0xee, kBytes);
  }
  // 96 * 96 = 9216 bytes, the size of each work buffer built in SetUp.
  static constexpr uint32_t kBytes = 96 * 96;

  // The values wrap after 255 as uint8_t does, giving 1..255, 0, 1, ... so neighbouring bytes
  // differ.
  static std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{1});
    return v;
  }
  static std::vector<uint8_t> Head(const uint8_t *p, size_t n) { return {p, p + n}; }
  // True only when every byte of the buffer still holds the 0xee fill from SetUp.
  static bool Untouched(const uint8_t *p) {
    return std::count(p, p + kBytes, 0xee) == static_cast<long>(kBytes);
  }
};

TEST_F(ImageCopyTest, StridedCopiesPackRowsIntoBothBuffers) {
  struct Case {
    uint16_t width, height, stride;
    int ret;
  };
  // The stride must lie within width to width + 3 and neither side may be zero; a width divisible
  // by 4 with stride equal to width takes the plain copy, any other accepted shape is copied row
  // by row, and either way the packed image must fit the 9216-byte buffers.
  const Case cases[] = {
      {80, 64, 80, 0},   // delegates to the plain copy
      {81, 64, 84, 0},   // row by row, rows packed
      {81, 64, 81, 0},   // packed rows of an odd width
      {1, 64, 1, 0},     // one column
      {81, 1, 84, 0},    // one row
      {80, 64, 83, 0},   // a width of whole words, but rows apart: row by row
      {81, 64, 85, -1},  // stride beyond width + 3
      {81, 64, 80, -1},  // stride below width
      {0, 64, 4, -1},
      {0, 64, 3, -1},   // no width, though the stride is within 3 of it
      {80, 0, 80, -1},
      {81, 0, 84, -1},  // no rows on the row-by-row path
      {97, 96, 100, -1},  // larger than the buffers
      {96, 97, 96, -1},   // so is this, through the plain copy
      {256, 256, 256, -1},  // 65536 bytes: more than any length the plain copy takes
      {260, 256, 260, -1},  // 66560, which a 16-bit length would take for 1024
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "/" << c.stride);
    for (uint8_t *p : Buffers()) memset(p, 0xee, kBytes);
    // One spare row past the image lets each row read its stride without running off the source.
    const std::vector<uint8_t> src = Ramp(size_t{c.stride} * (c.height + 1));
    ASSERT_EQ(quorv_CopyImageDataToAlgo(src.data(), c.width, c.height, c.stride), c.ret);
    if (c.ret != 0) {
      EXPECT_TRUE(Untouched(g_fp_image_buf->g_fpImageBuf));
      EXPECT_TRUE(Untouched(g_fp_image_buf->g_fpImageBufAlg));
      continue;
    }
    // The expected image is the first width bytes of each row, laid end to end; e.g. 81 x 64 with
    // stride 84 drops the last 3 bytes of every row.
    const size_t packed = size_t{c.width} * c.height;
    std::vector<uint8_t> want;
    for (uint16_t r = 0; r < c.height; ++r) {
      want.insert(want.end(), src.begin() + r * c.stride, src.begin() + r * c.stride + c.width);
    }
    EXPECT_EQ(Head(g_fp_image_buf->g_fpImageBuf, packed), want);
    EXPECT_EQ(Head(g_fp_image_buf->g_fpImageBufAlg, packed), want);
    // The first byte past the packed image still holds the fill, so the copy wrote exactly width *
    // height bytes.
    EXPECT_EQ(g_fp_image_buf->g_fpImageBuf[packed], 0xee) << "nothing past the image";
  }
  // A null source is refused on both paths, before any write.
  EXPECT_EQ(quorv_CopyImageDataToAlgo(nullptr, 80, 64, 80), -1);
  EXPECT_EQ(quorv_CopyImageDataToAlgo(nullptr, 81, 64, 84), -1) << "nor row by row";
}

TEST_F(ImageCopyTest, PlainCopyRefusesWhatTheConfiguredSizeDoesNotHold) {
  const std::vector<uint8_t> src = Ramp(kBytes + 1);
  EXPECT_EQ(quorv_CopyImageData(src.data(), kBytes + 1), -1);
  EXPECT_EQ(quorv_CopyImageData(src.data(), 0), -1);
  EXPECT_EQ(quorv_CopyImageData(nullptr, 16), -1);
  EXPECT_TRUE(Untouched(g_fp_image_buf->g_fpImageBuf));

  // A larger size set after the buffers were built must not reach past them.
  quorv_SetFpSensorColsRows(128, 128);
  // With the configured size now 128 x 128 but the buffers still 9216 bytes, a 9217-byte copy is
  // refused by the buffer limit.
  EXPECT_EQ(quorv_CopyImageData(src.data(), kBytes + 1), -1);
  EXPECT_EQ(quorv_CopyImageAlg(src.data(), kBytes + 1), -1);
  EXPECT_EQ(quorv_CopyImageAlg(nullptr, 16), -1);
  EXPECT_TRUE(Untouched(g_fp_image_buf->g_fpImageBufAlg));

  // The plain copy writes both the image buffer and the algorithm's buffer, which the next check
  // reads.
  ASSERT_EQ(quorv_CopyImageData(src.data(), kBytes), 0);
  EXPECT_EQ(Head(g_fp_image_buf->g_fpImageBufAlg, kBytes), Head(src.data(), kBytes));

  // A smaller size set after the buffers were built holds the plain copy
  // (and the strided copy that delegates to it) to 80 x 80 = 6400 bytes;
  // the row-by-row copy answers to the buffers alone.
  quorv_SetFpSensorColsRows(80, 80);
  const std::vector<uint8_t> other(kBytes, 9);
  // 80 x 80 = 6400 is below the 9216-byte buffers, so the configured size is the tighter limit and
  // 6401 bytes are refused.
  EXPECT_EQ(quorv_CopyImageData(other.data(), 6401), -1);
  // Width 84 is a multiple of 4 and equals the stride, so this goes through the plain copy and
  // meets its 6400-byte limit.
  EXPECT_EQ(quorv_CopyImageDataToAlgo(other.data(), 84, 77, 84), -1) << "6468 bytes, delegated";
  EXPECT_EQ(g_fp_image_buf->g_fpImageBuf[0], src[0]) << "neither copied";
  EXPECT_EQ(g_fp_image_buf->g_fpImageBufAlg[0], src[0]);
  ASSERT_EQ(quorv_CopyImageData(other.data(), 6400), 0);
  EXPECT_EQ(g_fp_image_buf->g_fpImageBuf[6399], 9);
  EXPECT_EQ(g_fp_image_buf->g_fpImageBufAlg[6399], 9);
  EXPECT_EQ(g_fp_image_buf->g_fpImageBuf[6400], src[6400]) << "nothing past it";
  // 90 is no multiple of 4 (but one of 3, 5 and 6): 6480 bytes, row by row.
  ASSERT_EQ(quorv_CopyImageDataToAlgo(src.data(), 90, 72, 90), 0);
  // 90 x 72 = 6480 exceeds the configured 6400 but fits the buffers, so the row-by-row copy takes
  // it.
  EXPECT_EQ(g_fp_image_buf->g_fpImageBufAlg[6479], src[6479]);

  // The algorithm's copy alone.
  ASSERT_EQ(quorv_CopyImageAlg(other.data(), kBytes), 0);
  // The algorithm's copy writes its own buffer only; the image buffer keeps the bytes from the
  // earlier plain copy.
  EXPECT_EQ(Head(g_fp_image_buf->g_fpImageBufAlg, kBytes), other);
  EXPECT_EQ(g_fp_image_buf->g_fpImageBuf[kBytes - 1], src[kBytes - 1]) << "the image stays";
}

// An incoming image needs the image, the algorithm's and the pre-SPA
// buffers: a record that lacks any one of them takes no copy, on the plain
// and on the row-by-row path, and the buffers it has keep their bytes.
TEST_F(ImageCopyTest, CopiesInNeedEveryInputBuffer) {
  // Pointers to members name the three input buffers, so the loop can remove each one in turn from
  // the live record.
  uint8_t *QuorvImgeBuf::*const fields[] = {&QuorvImgeBuf::g_fpImageBuf,
                                            &QuorvImgeBuf::g_fpImageBufAlg,
                                            &QuorvImgeBuf::g_fpImageBufBeforeSpa};
  const std::vector<uint8_t> src = Ramp(84 * 3);
  for (size_t missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(testing::Message() << "missing buffer " << missing);
    // The real pointer is kept and put back below, so the record is whole again before the next
    // pass and at teardown.
    uint8_t *const saved = g_fp_image_buf->*fields[missing];
    g_fp_image_buf->*fields[missing] = nullptr;
    EXPECT_EQ(quorv_CopyImageData(src.data(), 16), -1);
    EXPECT_EQ(quorv_CopyImageDataToAlgo(src.data(), 81, 3, 84), -1);
    for (size_t f = 0; f < 3; ++f) {
      if (f != missing) {
        EXPECT_TRUE(Untouched(g_fp_image_buf->*fields[f])) << f;
      }
    }
    // The algorithm's copy alone needs only its own buffer.
    EXPECT_EQ(quorv_CopyImageAlg(src.data(), 16), missing == 1 ? -1 : 0);
    g_fp_image_buf->*fields[missing] = saved;
    // In the passes where the algorithm's copy succeeds it overwrites the fill, which the next
    // pass's Untouched check would otherwise see.
    memset(g_fp_image_buf->g_fpImageBufAlg, 0xee, kBytes);
  }
}

// Each source buffer gets its own byte value, so the first byte copied out shows which buffer it
// came from.
TEST_F(ImageCopyTest, CopiesOutStayWithinTheirBuffers) {
  memset(g_fp_image_buf->g_fpImageBuf, 1, kBytes);
  memset(g_fp_image_buf->g_fpImageBufAlg, 2, kBytes);
  memset(g_fp_image_buf->g_fpImageBufBeforeSpa, 3, kBytes);
  memset(g_fp_image_buf->g_fpImageBufAfterSpa, 4, kBytes);
  std::vector<uint8_t> dst(kBytes + 1, 0);
  // One byte more than the buffers hold is refused by every copy out, and mode 2 of the SPA copy
  // writes nothing, so dst stays all zero.
  EXPECT_EQ(quorv_GetFpImageBuffEnroll(dst.data(), kBytes + 1), nullptr);
  EXPECT_EQ(quorv_GetFpImageAlgBuff(dst.data(), kBytes + 1), nullptr);
  quorv_GetFpSpaImageBuff(dst.data(), kBytes + 1, 0);
  quorv_GetFpSpaImageBuff(dst.data(), 16, 2);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), static_cast<long>(kBytes + 1));

  EXPECT_EQ(quorv_GetFpImageBuffEnroll(nullptr, 16), nullptr);
  EXPECT_EQ(quorv_GetFpImageAlgBuff(nullptr, 16), nullptr);
  quorv_GetFpSpaImageBuff(nullptr, 16, 0);
  quorv_GetFpSpaImageBuff(nullptr, 16, 1);

  // On success the two image copies return the destination pointer they were given.
  EXPECT_EQ(quorv_GetFpImageBuffEnroll(dst.data(), kBytes), dst.data());
  EXPECT_EQ(dst[kBytes - 1], 1);
  std::fill(dst.begin(), dst.end(), 0);
  EXPECT_EQ(quorv_GetFpImageAlgBuff(dst.data(), 10), dst.data());
  EXPECT_EQ(dst[0], 2);
  quorv_GetFpSpaImageBuff(dst.data(), 10, 0);
  EXPECT_EQ(dst[0], 3);
  quorv_GetFpSpaImageBuff(dst.data(), 10, 1);
  EXPECT_EQ(dst[0], 4);
  EXPECT_EQ(dst[10], 0) << "only len bytes";

  // A buffer that is missing gives nothing, the others still do.
  struct Missing {
    // The buffer taken out of the record for this case.
    uint8_t *QuorvImgeBuf::*field;
    std::function<bool(uint8_t *)> copy;  // true when something was handed back
  } missing[] = {
      {&QuorvImgeBuf::g_fpImageBuf,
       [](uint8_t *d) { return quorv_GetFpImageBuffEnroll(d, 10) != nullptr; }},
      {&QuorvImgeBuf::g_fpImageBufAlg,
       [](uint8_t *d) { return quorv_GetFpImageAlgBuff(d, 10) != nullptr; }},
      {&QuorvImgeBuf::g_fpImageBufBeforeSpa,
       [](uint8_t *d) { quorv_GetFpSpaImageBuff(d, 10, 0); return d[0] != 0; }},
      {&QuorvImgeBuf::g_fpImageBufAfterSpa,
       [](uint8_t *d) { quorv_GetFpSpaImageBuff(d, 10, 1); return d[0] != 0; }},
  };
  // Each buffer is removed in turn; only the copy that reads it must give nothing, and the other
  // three still hand data back.
  for (size_t m = 0; m < 4; ++m) {
    uint8_t *const saved = g_fp_image_buf->*missing[m].field;
    g_fp_image_buf->*missing[m].field = nullptr;
    for (size_t k = 0; k < 4; ++k) {
      std::fill(dst.begin(), dst.end(), 0);
      // The SPA copies are judged by dst[0], which reads 3 or 4 when a copy happened and stays 0
      // when none did.
      EXPECT_EQ(missing[k].copy(dst.data()), k != m) << m << " missing, copy " << k;
      if (k == m) {
        EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), static_cast<long>(kBytes + 1));
      }
    }
    g_fp_image_buf->*missing[m].field = saved;
  }
}

TEST_F(ImageCopyTest, RawDataComesFromTheSpiObjectWithinItsBuffer) {
  HostLog().clear();
  EXPECT_EQ(quorv_GetImageRawData(nullptr, 10), -1);
  EXPECT_TRUE(Logged("input buf = NULL"));
  // One byte larger than the SPI object's raw buffer, so the first request over its size is
  // refused and dst keeps 0xaa.
  std::vector<uint8_t> dst(QUORV_SPI_IMAGE_BUF_SIZE + 1, 0xaa);
  EXPECT_EQ(quorv_GetImageRawData(dst.data(), QUORV_SPI_IMAGE_BUF_SIZE + 1), -1);
  EXPECT_EQ(dst[0], 0xaa);
  // Marks the raw buffer's last byte so the full-length copy below shows it reached the end.
  quorv_get_ZqSpiObjHandle()->rawBuf[QUORV_SPI_IMAGE_BUF_SIZE - 1] = 5;
  EXPECT_EQ(quorv_GetImageRawData(dst.data(), QUORV_SPI_IMAGE_BUF_SIZE), 0);
  EXPECT_EQ(dst[QUORV_SPI_IMAGE_BUF_SIZE - 1], 5);

  ZqSpiObj *spi = quorv_get_ZqSpiObjHandle();
  auto *const raw = spi->rawBuf;
  // Removes the raw buffer from the live SPI object and restores it afterwards, so the object is
  // whole at teardown.
  spi->rawBuf = nullptr;
  std::fill(dst.begin(), dst.end(), 0xaa);
  EXPECT_EQ(quorv_GetImageRawData(dst.data(), 10), -1) << "no raw buffer";
  EXPECT_EQ(dst[0], 0xaa);
  spi->rawBuf = raw;
}

TEST_F(ResourcesTest, CopiesWithoutBuffersFail) {
  // Before any SPI object exists the raw data has nowhere to come from.
  ASSERT_EQ(quorv_get_ZqSpiObjHandle(), nullptr);
  uint8_t raw[16];
  memset(raw, 0xaa, sizeof(raw));
  EXPECT_EQ(quorv_GetImageRawData(raw, 16), -1);
  EXPECT_EQ(raw[0], 0xaa);
  // Create alone builds no work buffers, so every copy into or out of them fails after it too.
  Create();
  uint8_t img[16] = {};
  EXPECT_EQ(quorv_CopyImageData(img, 16), -1);
  EXPECT_EQ(quorv_CopyImageDataToAlgo(img, 4, 4, 4), -1);
  EXPECT_EQ(quorv_CopyImageAlg(img, 16), -1);
  EXPECT_EQ(quorv_GetFpImageBuffEnroll(img, 16), nullptr);
}

}  // namespace
