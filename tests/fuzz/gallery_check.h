// Checks shared by the fuzz targets that compare minutiae prints.
#pragma once

#include <cstddef>

#include "framework/fpi_img.h"
#include "framework/fpi_print_data.h"
#include "fuzz/check.h"

namespace fuzz {

// The gallery search over the one print `enrolled` agrees with `score`,
// the comparison of `probe` against it: it matches at offset 0 with that
// score as threshold (when positive) and not one above it.
inline void CheckGalleryAgrees(fp_print_data *probe, fp_print_data *enrolled, int score) {
  fp_print_data *gallery[] = {enrolled, nullptr};
  size_t offset = 99;
  if (score > 0)
    Check(fpi_img_compare_print_data_to_gallery(probe, gallery, score, &offset) == 1 &&
          offset == 0);
  offset = 99;
  Check(fpi_img_compare_print_data_to_gallery(probe, gallery, score + 1, &offset) == 0 &&
        offset == 99);
}

}  // namespace fuzz
