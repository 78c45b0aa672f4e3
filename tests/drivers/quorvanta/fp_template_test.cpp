// The public template and frame functions against the recording sensor
// library: the gallery import, the refusals of the update and the frame copy.
#include "drivers/quorvanta/fp_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/fp_internal.h"
#include "framework/fpi_img.h"
#include "framework/fpi_print_data.h"
#include "framework/quorvanta_ctx.h"
#include "support/sensorlib_standin.h"
#include "support/stderr_capture.h"

namespace {

namespace standin = sensorlib_standin;
using Bytes = std::vector<uint8_t>;

// The item bytes of a template in slot 0 of type 1 holding `blob`.
Bytes TemplateItem(const Bytes &blob) {
  Bytes item(7 + blob.size(), 0);
  item[2] = 1;
  item[3] = static_cast<uint8_t>(blob.size());
  for (size_t i = 0; i < blob.size(); i++) item[7 + i] = blob[i];
  return item;
}

class FpTemplateTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    idrv_.driver.id = 35;
    idrv_.driver.type = DRIVER_IMAGING;
    idrv_.img_width = 4;
    idrv_.img_height = 2;
    dev_.driver = &idrv_.driver;
    imgdev_.dev = &dev_;
    ctx_.imgdev = &imgdev_;
    ctx_.module_type = 2;
    ctx_.sensor_info.sensor.cols = 4;
    ctx_.sensor_info.sensor.rows = 2;
    for (int i = 0; i < 8; i++) frame_[i] = static_cast<uint8_t>(10 + i);
    ctx_.raw_image = frame_;
    quorvanta_ctx = &ctx_;
  }
  void TearDown() override {
    quorvanta_ctx = nullptr;
    for (fp_print_data *p : prints_) fp_print_data_free(p);
  }

  // A print holding `item`, or no item at all for NULL.
  fp_print_data *Print(const Bytes *item) {
    fp_print_data *p = fpi_print_data_new_fields(35, 0, FP_PRINT_DATA_MINUTIAE);
    if (item != nullptr) {
      fp_print_data_item *it = fpi_print_data_item_new(item->size());
      std::copy(item->begin(), item->end(), it->data);
      p->prints = g_slist_prepend(p->prints, it);
    }
    prints_.push_back(p);
    return p;
  }

  uint8_t frame_[8] = {};
  fp_img_driver idrv_{};
  fp_dev dev_{};
  fp_img_dev imgdev_{};
  quorvanta_ctx_t ctx_{};
  std::vector<fp_print_data *> prints_;
};

// A print without items and an item that is not a template are passed over:
// the next template takes slot 1. No gallery empties the slots.
TEST_F(FpTemplateTest, ImportPassesOverPrintsWithoutATemplate) {
  const Bytes good = TemplateItem({0x21, 0x22});
  const Bytes shortened(good.begin(), good.end() - 1);
  fp_print_data *gallery[] = {Print(nullptr), Print(&shortened), Print(&good), nullptr};
  ASSERT_EQ(fp_template_data_import(gallery), 0);
  ASSERT_TRUE(standin::Slot(1).has_value());
  EXPECT_EQ(standin::Slot(1)->data, (Bytes{0x21, 0x22}));
  for (int slot : {0, 2, 3}) EXPECT_FALSE(standin::Slot(slot).has_value()) << slot;

  EXPECT_EQ(fp_template_data_import(nullptr), 0);
  for (int slot = 0; slot < 10; slot++) EXPECT_FALSE(standin::Slot(slot).has_value()) << slot;
}

// The update needs both outputs, a context and its image device; without one
// it asks the library nothing and leaves the outputs alone.
TEST_F(FpTemplateTest, UpdateRefusesEachMissingArgumentAlone) {
  struct Row {
    const char *name;
    bool print, slot, context, imgdev;
  } rows[] = {{"no print out", false, true, true, true},
              {"no slot out", true, false, true, true},
              {"no context", true, true, false, true},
              {"no image device", true, true, true, false}};
  ctx_.update_tpl = 1;
  for (const Row &r : rows) {
    standin::ClearCalls();
    quorvanta_ctx = r.context ? &ctx_ : nullptr;
    ctx_.imgdev = r.imgdev ? &imgdev_ : nullptr;
    fp_print_data *out = nullptr;
    int slot = -7;
    EXPECT_EQ(fp_template_data_update(r.print ? &out : nullptr, r.slot ? &slot : nullptr), -201)
        << r.name;
    EXPECT_EQ(out, nullptr) << r.name;
    EXPECT_EQ(slot, -7) << r.name;
    EXPECT_TRUE(standin::Calls().empty()) << r.name;
  }
  quorvanta_ctx = &ctx_;
  ctx_.imgdev = &imgdev_;
  fp_print_data *out = nullptr;
  int slot = -7;
  ASSERT_EQ(fp_template_data_update(&out, &slot), 0);
  prints_.push_back(out);
  EXPECT_EQ(slot, 4);
}

// The frame copy needs a context with an image device, a frame and an output;
// with them it is the frame at the driver's image size.
TEST_F(FpTemplateTest, ImageCaptureRefusesEachMissingPartAlone) {
  struct Row {
    const char *name;
    bool context, imgdev, frame, out;
  } rows[] = {{"no context", false, true, true, true},
              {"no image device", true, false, true, true},
              {"no frame", true, true, false, true},
              {"no output", true, true, true, false}};
  for (const Row &r : rows) {
    quorvanta_ctx = r.context ? &ctx_ : nullptr;
    ctx_.imgdev = r.imgdev ? &imgdev_ : nullptr;
    ctx_.raw_image = r.frame ? frame_ : nullptr;
    testing_support::StderrCapture err;
    fp_img *img = nullptr;
    EXPECT_EQ(fp_image_capture(&dev_, r.out ? &img : nullptr), -1) << r.name;
    EXPECT_EQ(img, nullptr) << r.name;
    EXPECT_NE(err.Text().find("failed to create image."), std::string::npos) << r.name;
  }
  quorvanta_ctx = &ctx_;
  ctx_.imgdev = &imgdev_;
  ctx_.raw_image = frame_;
  fp_img *img = nullptr;
  ASSERT_EQ(fp_image_capture(&dev_, &img), 0);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(Bytes(img->data, img->data + 8), (Bytes{10, 11, 12, 13, 14, 15, 16, 17}));
  fp_img_free(img);
}

}  // namespace
