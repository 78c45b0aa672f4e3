// The sensor glue's refusals without a context or a frame, and the module
// type that decides the merge of the two half frames.
#include "drivers/quorvanta/zq_sensor.h"

#include <gtest/gtest.h>

#include "framework/quorvanta_ctx.h"
#include "support/sensorlib_standin.h"
#include "support/stderr_capture.h"

namespace {

namespace standin = sensorlib_standin;

class SensorGlueTest : public testing::Test {
 protected:
  void SetUp() override { standin::Reset(); }
  void TearDown() override { quorvanta_ctx = nullptr; }
  testing_support::StderrCapture err_;
};

TEST_F(SensorGlueTest, InitAndCaptureRefuseAMissingContextOrFrame) {
  quorvanta_ctx = nullptr;
  EXPECT_EQ(bq_sensor_init(nullptr), -201);
  EXPECT_EQ(quorvanta_ctx, nullptr) << "nothing published";
  EXPECT_EQ(bq_sensor_capture_image(), -201);
  quorvanta_ctx_t ctx{};
  ctx.sensor_info.sensor.cols = 4;
  ctx.sensor_info.sensor.rows = 2;
  quorvanta_ctx = &ctx;
  EXPECT_EQ(bq_sensor_capture_image(), -201) << "no frame";
  EXPECT_TRUE(standin::Calls().empty());
}

// Only module type 1 merges (and the merge refuses no pixels); without a
// context there is nothing to merge.
TEST_F(SensorGlueTest, OnlyModuleType1Merges) {
  quorvanta_ctx = nullptr;
  EXPECT_EQ(bq_sensor_merge_image(nullptr), 0);
  quorvanta_ctx_t ctx{};
  quorvanta_ctx = &ctx;
  for (uint32_t type : {0u, 2u, 3u}) {
    ctx.module_type = type;
    EXPECT_EQ(bq_sensor_merge_image(nullptr), 0) << type;
  }
  ctx.module_type = 1;
  EXPECT_EQ(bq_sensor_merge_image(nullptr), -201);
}

}  // namespace
