// libFuzzer target: a VFS0050 swipe as received (the input is its line
// records) through the driver's line assembly, the generic image path's
// standardisation, the minutiae detector and the print comparison: the
// whole swipe is compared with itself and, when bit 0 of the first record's
// byte 2 (which the driver does not read) asks for it, with its later three
// quarters (a second swipe of the same finger) both ways. The image must keep
// the assembly's bounds, detection must succeed or fail with a code, and the
// gallery search must agree with the best score.
#include <cstdint>
#include <vector>

#include "drivers/vfs0050/vfs0050_assembly.h"
#include "drivers/vfs0050/vfs0050_proto.h"
#include "framework/fp_internal.h"
#include "framework/fpi_img.h"
#include "framework/fpi_img_dev.h"
#include "framework/fpi_log.h"
#include "framework/fpi_print_data.h"
#include "fuzz/gallery_check.h"

namespace {

using fuzz::Check;

fp_driver g_driver = [] {
  fp_driver d{};
  d.id = 10;
  d.name = "vfs0050";
  d.type = DRIVER_IMAGING;
  return d;
}();
fp_dev g_dev = [] {
  fp_dev d{};
  d.driver = &g_driver;
  return d;
}();
fp_img_dev g_imgdev = [] {
  fp_img_dev d{};
  d.dev = &g_dev;
  return d;
}();

// The print of the n records at `records`, as the generic image path makes
// it; NULL when the image holds too little for one.
fp_print_data *PrintOf(const uint8_t *records, size_t n) {
  fp_img *img = vfs0050::AssembleSwipe(records, n);
  Check(img != nullptr);
  Check(img->width == static_cast<int>(vfs0050::kLineWidth) && img->height >= 0 &&
        img->height <= 3000 && fpi_img_size_ok(img) == (img->height > 0));
  fp_print_data *print = nullptr;
  if (img->height > 0) {
    fp_img_standardize(img);
    const int r = fpi_img_to_print_data(&g_imgdev, img, &print);
    Check(r == 0 ? print != nullptr && print->type == FP_PRINT_DATA_MINUTIAE : r < 0);
  }
  fp_img_free(img);
  return print;
}

void Compare(fp_print_data *enrolled, fp_print_data *probe) {
  const int score = fpi_img_compare_print_data(enrolled, probe);
  Check(score >= 0);
  fuzz::CheckGalleryAgrees(probe, enrolled, score);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  g_libfpdev_log_level = 0;
  // An exact-size heap copy, so that any read past `size` is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  const size_t n = vfs0050::UsableLines(bytes.data(), bytes.size());
  if (n == 0) return 0;
  fp_print_data *whole = PrintOf(bytes.data(), n);
  const size_t skip = (bytes[2] & 1) ? n / 4 : 0;
  fp_print_data *later = skip > 0 ? PrintOf(bytes.data() + skip * vfs0050::kLineSize, n - skip)
                                  : nullptr;
  for (fp_print_data *a : {whole, later}) {
    for (fp_print_data *b : {whole, later}) {
      if (a != nullptr && b != nullptr) Compare(a, b);
    }
  }
  fp_print_data_free(later);
  fp_print_data_free(whole);
  return 0;
}
