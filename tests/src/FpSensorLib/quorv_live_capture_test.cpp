// Live capture: what each capture result leaves in the buffers, the rescan
// list, the quality record and the last-image info.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/FpSensorLib/live_fixture.h"
#include "src/FpSensorLib/quorv_enroll_info.h"
#include "src/FpSensorLib/quorv_live_capture.h"
#include "src/FpSensorLib/quorv_resources.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/Quorv_sensor/quorv_image_list.h"
#include "src/Quorv_sensor/quorv_slide_capture.h"
#include "src/ZqAlg/ZqQualityWrappers.h"

namespace sensorlib_test {
namespace {

using LiveCaptureTest = LiveTest;

// Copies one configured frame (kCols x kRows bytes) out of a work buffer so it can be compared
// with a Frame.
Frame Buffer(const uint8_t *p) { return Frame(p, p + kCols * kRows); }

TEST_F(LiveCaptureTest, GoodCaptureIsRatedCopiedAndKept) {
  const Frame press = FingerFrame(2);
  fake_sensor::PushCapture(3, press);
  uint8_t q[6] = {9, 9, 9, 9, 9, 9};
  // The third argument is the read mode handed to the sensor, recorded as 7 below. The record has
  // six bytes so that the untouched sixth shows only five are written.
  ASSERT_EQ(quorv_GetImageData(0, q, 7), 3);
  EXPECT_EQ(q[5], 9) << "five bytes only";

  // Each output starts at 255, so any rating the scorer leaves unset still matches the fifth-byte
  // convention the query uses.
  uint8_t expect[4] = {255, 255, 255, 255};
  Frame copy = press;
  // Rated on a copy, leaving press as the reference frame for the buffer checks below.
  ASSERT_GE(ZqGetImageQuality(copy.data(), expect), 0);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 5),
            (std::vector<uint8_t>{expect[0], expect[1], expect[2], expect[3], 255}));
  uint8_t area = 0, quality = 0, cond = 0;
  quorv_GetImageInfo(&area, &quality, &cond);
  EXPECT_EQ(area, expect[1]);
  EXPECT_EQ(quality, expect[0]);
  EXPECT_EQ(cond, expect[2]);
  EXPECT_EQ(Buffer(g_fp_image_buf->g_fpImageBuf), press);
  EXPECT_EQ(Buffer(g_fp_image_buf->g_fpImageBufAlg), press);
  // Each capture appends its frame to the rescan list, so one good capture leaves exactly one
  // entry.
  EXPECT_EQ(RescanImages(), std::vector<Frame>{press});
  EXPECT_EQ(fake_sensor::Recorded().read_modes, std::vector<uint32_t>{7});
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 1);
}

TEST_F(LiveCaptureTest, FailedCaptureIsKeptButNotRated) {
  // Only -5 is "no finger"; any other negative code is a failed read. A
  // read that wrote nothing keeps the cleared frame, not the one before.
  struct Case {
    int code;
    bool wrote;
    const char *logged;
  };
  const Case cases[] = {
      {-5, true, "quorv_GetImageData...none finger, ret = -5"},
      {-3, true, "quorv_GetImageData...Get Image error, ret = -3"},
      {-8, true, "quorv_GetImageData...Get Image error, ret = -8"},
      {-4, false, "quorv_GetImageData...Get Image error, ret = -4"},
      {-6, false, "quorv_GetImageData...Get Image error, ret = -6"},
      {-5, false, "quorv_GetImageData...none finger, ret = -5"},
  };
  // Preloaded into the capture buffer so that a read which wrote nothing can be told apart: its
  // rescan entry must be zeros, not this frame.
  const Frame partial = FingerFrame(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << (c.wrote ? " wrote" : " wrote nothing"));
    quorv_ClearImageInfo();
    QuorvImgeBuf *b = g_fp_image_buf;
    // Both buffers are filled with 9 so the zeros checked below prove that a failed capture clears
    // them.
    memset(b->g_forceEnrollBuf, 9, kCols * kRows);
    memset(b->g_lastImageBuf, 9, kCols * kRows);
    memcpy(b->g_fpImageBuf, partial.data(), partial.size());
    // An empty Frame makes the fake capture return the code without writing any pixels.
    fake_sensor::PushCapture(c.code, c.wrote ? partial : Frame{});
    uint8_t q[5] = {1, 2, 3, 4, 5};
    HostLog().clear();
    EXPECT_EQ(quorv_GetImageData(0, q, 0), c.code);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    // On any failure the quality record keeps its caller's bytes.
    EXPECT_EQ(std::vector<uint8_t>(q, q + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    uint8_t area = 7, quality = 7, cond = 7;
    quorv_GetImageInfo(&area, &quality, &cond);
    EXPECT_EQ(area + quality + cond, 0);
    EXPECT_EQ(RescanImages().back(), c.wrote ? partial : Frame(kCols * kRows, 0));
    EXPECT_EQ(Buffer(b->g_fpImageBufAlg), Frame(kCols * kRows, 0));
    EXPECT_EQ(Buffer(b->g_forceEnrollBuf), Frame(kCols * kRows, 0));
    EXPECT_EQ(Buffer(b->g_lastImageBuf), Frame(kCols * kRows, 0));
  }
  // Every case, whether it wrote or not, added one entry: six captures, six entries.
  EXPECT_EQ(RescanImages().size(), 6u);
}

// The bad-pixel repair runs in mode 2 only, before the rating and the copy
// for the algorithm.
TEST_F(LiveCaptureTest, BadPixelsAreRepairedInModeTwoOnly) {
  Frame press = FingerFrame(2);
  for (uint8_t &v : press) v = v == 255 ? 254 : v;
  // All 255s were lowered first, so this diagonal gives exactly kRows (64) saturated pixels. The
  // count stays 64 unless the repair ran.
  for (int i = 0; i < kRows; ++i) press[i * kCols + i] = 255;
  for (const uint8_t mode : {1, 2, 3}) {
    SCOPED_TRACE(int(mode));
    // Modes 1 and 3 must leave the diagonal; only 2 repairs it.
    quorv_SetBadPixBitRef(mode);
    fake_sensor::PushCapture(0, press);
    uint8_t q[5];
    ASSERT_EQ(quorv_GetImageData(0, q, 0), 0);
    const Frame got = Buffer(g_fp_image_buf->g_fpImageBuf);
    EXPECT_EQ(std::count(got.begin(), got.end(), 255), mode == 2 ? 0 : kRows);
    EXPECT_EQ(Buffer(g_fp_image_buf->g_fpImageBufAlg), got);
    // The rescan list holds the frame as read, before any repair.
    EXPECT_EQ(RescanImages().back(), press) << "kept as read";
  }
  // Mode 0 is restored so no later capture is repaired.
  quorv_SetBadPixBitRef(0);
}

TEST_F(LiveCaptureTest, InterruptModeReadsWithoutScan) {
  // In interrupt mode the capture goes through the simple read, not the scan.
  quorv_SetMcuInterrupMode(1);
  fake_sensor::PushCapture(0, FingerFrame(0));
  uint8_t q[5];
  EXPECT_EQ(quorv_GetImageData(0, q, 0), 0);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image_simple, 1);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
}

int g_handler_calls = 0;
uint8_t g_handler_values[4];
int g_handler_ret = 0;
// Index 0 to 3 picks quality, area, cond or contrast; -1 writes all four.
int g_handler_skips = -1;  // the output the handler leaves as it found it
// Stands in for the host rating callback: it counts calls, writes the chosen values and answers
// g_handler_ret.
int Handler(uint8_t *quality, uint8_t *area, uint8_t *cond, uint8_t *contrast) {
  ++g_handler_calls;
  uint8_t *out[4] = {quality, area, cond, contrast};
  for (int i = 0; i < 4; ++i)
    if (i != g_handler_skips) *out[i] = g_handler_values[i];
  return g_handler_ret;
}

TEST_F(LiveCaptureTest, HostRatingIsTakenOnlyWhenComplete) {
  // Registers Handler, so each capture now asks it for the rating before the scorer's is used.
  quorv_GetImgQualityByFwHandle(Handler);
  const Frame press = FingerFrame(3);
  uint8_t measured[4] = {255, 255, 255, 255};
  Frame copy = press;
  ASSERT_GE(ZqGetImageQuality(copy.data(), measured), 0);

  const uint8_t complete[4] = {41, 42, 43, 44};
  memcpy(g_handler_values, complete, 4);
  fake_sensor::PushCapture(0, press);
  uint8_t q[5];
  ASSERT_EQ(quorv_GetImageData(0, q, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 4), std::vector<uint8_t>(complete, complete + 4));

  // Area 255 marks the rating as incomplete, so the scorer's own reading is kept instead.
  const uint8_t partial[4] = {41, 255, 43, 44};
  memcpy(g_handler_values, partial, 4);
  fake_sensor::PushCapture(0, press);
  ASSERT_EQ(quorv_GetImageData(0, q, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 4), std::vector<uint8_t>(measured, measured + 4));
  // The handler is asked on each capture, including the one whose answer was refused.
  EXPECT_EQ(g_handler_calls, 2);

  // The handler's answer counts when it is 0 or more and all four values
  // are set (not 255, and written at all); the last-image info follows.
  struct Case {
    const char *what;
    uint8_t values[4];
    int ret;
    int skips;
    bool taken;
  };
  const Case cases[] = {
      {"answer 1", {41, 42, 43, 44}, 1, -1, true},
      {"answer -1", {41, 42, 43, 44}, -1, -1, false},
      {"all 254", {254, 254, 254, 254}, 0, -1, true},
      {"quality 255", {255, 42, 43, 44}, 0, -1, false},
      {"cond 255", {41, 42, 255, 44}, 0, -1, false},
      {"contrast 255", {41, 42, 43, 255}, 0, -1, false},
      {"quality not written", {41, 42, 43, 44}, 0, 0, false},
      {"area not written", {41, 42, 43, 44}, 0, 1, false},
      {"cond not written", {41, 42, 43, 44}, 0, 2, false},
      {"contrast not written", {41, 42, 43, 44}, 0, 3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    memcpy(g_handler_values, c.values, 4);
    g_handler_ret = c.ret;
    g_handler_skips = c.skips;
    fake_sensor::PushCapture(0, press);
    uint8_t r[5] = {0, 0, 0, 0, 0};
    ASSERT_EQ(quorv_GetImageData(0, r, 0), 0);
    // A refused answer falls back to the scorer's ratings; the fifth byte is 255 either way.
    const uint8_t *want = c.taken ? c.values : measured;
    EXPECT_EQ(std::vector<uint8_t>(r, r + 5),
              (std::vector<uint8_t>{want[0], want[1], want[2], want[3], 255}));
    uint8_t area = 0, quality = 0, cond = 0;
    quorv_GetImageInfo(&area, &quality, &cond);
    EXPECT_EQ(quality, want[0]);
    EXPECT_EQ(area, want[1]);
    EXPECT_EQ(cond, want[2]);
  }
  // The return and skip settings are set back to their defaults so no case's values linger in the
  // globals.
  g_handler_ret = 0;
  g_handler_skips = -1;
}

TEST_F(LiveCaptureTest, WithoutWorkBuffersNothingIsCaptured) {
  // With neither record nor buffers, the capture is refused before the sensor is read, and the
  // pixel sum has no size to cover.
  quorv_SensorResourceDestroy();
  uint8_t q[5];
  EXPECT_EQ(quorv_GetImageData(0, q, 0), -1);
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
  const Frame f(kCols * kRows, 200);
  EXPECT_EQ(quorv_GetImagePixel(f.data()), 0u) << "no configured size to sum";

  // The record made again, the buffers not yet.
  Create();
  HostLog().clear();
  EXPECT_EQ(quorv_GetImageData(0, q, 0), -1);
  // The refusal is logged as an input error, and no capture is taken.
  EXPECT_TRUE(Logged("quorv_GetImageData...input error, ret = -1"));
  EXPECT_EQ(fake_sensor::Recorded().get_fp_image, 0);
}

TEST_F(LiveCaptureTest, SizeShrunkSinceInitialisationIsCaptured) {
  // The buffers hold 80 x 64; a capture of 64 x 64 fits them.
  quorv_SetFpSensorColsRows(64, 64);
  fake_sensor::PushCapture(0, Frame(64 * 64, 100));
  uint8_t q[5];
  EXPECT_EQ(quorv_GetImageData(0, q, 0), 0);
  EXPECT_EQ(fake_sensor::PendingCaptures(), 0u);
}

TEST_F(LiveCaptureTest, SizeGrownSinceInitialisationIsRefused) {
  // The buffers hold 80 x 64; a capture of 96 x 96 would overrun them.
  quorv_SetFpSensorColsRows(96, 96);
  fake_sensor::PushCapture(0, Frame(96 * 96, 100));
  uint8_t q[5];
  EXPECT_EQ(quorv_GetImageData(0, q, 0), -1);
  EXPECT_EQ(fake_sensor::PendingCaptures(), 1u);
}

TEST_F(LiveCaptureTest, NullQualityRecordIsRefused) {
  fake_sensor::PushCapture(0, FingerFrame(0));
  // A missing quality record is refused before any read, leaving the pushed capture unconsumed.
  EXPECT_EQ(quorv_GetImageData(0, nullptr, 0), -1);
  EXPECT_EQ(fake_sensor::PendingCaptures(), 1u);
}

TEST_F(LiveCaptureTest, PixelSumCoversTheConfiguredImage) {
  Frame f(kCols * kRows, 200);
  // 200 per pixel over 80 x 64 pixels sums to 1,024,000. A null image sums to 0.
  EXPECT_EQ(quorv_GetImagePixel(f.data()), 200u * kCols * kRows);
  EXPECT_EQ(quorv_GetImagePixel(nullptr), 0u);
}

TEST_F(LiveCaptureTest, DumpIndexListsTheSavedSlideImages) {
  // One slide of three frames; reading it saves each frame for dumping.
  fake_sensor::PushSlide(0, {FingerFrame(0), FingerFrame(1), FingerFrame(2)});
  uint8_t img[kCols * kRows];
  ASSERT_EQ(quorv_SlideEnrollReadImage(img), 0);
  uint8_t out[255] = {};
  // The index list is one-based, one entry per saved image; a null output writes nothing and
  // answers 0.
  EXPECT_EQ(quorv_GetDumpImageIndex(out), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(quorv_GetDumpImageIndex(nullptr), 0);
}

}  // namespace
}  // namespace sensorlib_test
