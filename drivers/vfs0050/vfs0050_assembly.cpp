/*
 * Builds one image from a swipe's fixed-size line records. Each record's address is placed in a
 * GSList in record order, and the framework's line assembly compares neighbouring lines through
 * LineDeviation and reads pixels through LinePixel.
 */
#include "drivers/vfs0050/vfs0050_assembly.h"

#include <glib.h>

#include "drivers/vfs0050/vfs0050_proto.h"
#include "framework/fpi_assembling.h"

namespace vfs0050 {

namespace {

int LineDeviationOf(fpi_line_assembly_ctx *, GSList *a, GSList *b) {
  return LineDeviation(static_cast<const uint8_t *>(a->data),
                       static_cast<const uint8_t *>(b->data));
}

unsigned char LinePixelOf(fpi_line_assembly_ctx *, GSList *line, unsigned int x) {
  return LinePixel(static_cast<const uint8_t *>(line->data), x);
}

}  // namespace

fp_img *AssembleSwipe(const uint8_t *records, size_t n) {
  fpi_line_assembly_ctx assembly = {
      .line_width = kLineWidth,
      .max_height = 3000,
      .resolution = 10,
      .median_filter_size = 25,
      .max_search_offset = 100,
      .get_deviation = LineDeviationOf,
      .get_pixel = LinePixelOf,
  };
  GSList *list = nullptr;
  // Counting k down from n - 1 and prepending each record leaves the first record at the head, and
  // it takes linear time.
  for (size_t k = n; k-- > 0;) list = g_slist_prepend(list, const_cast<uint8_t *>(records + k * kLineSize));
  fp_img *img = fpi_assemble_lines(&assembly, list, n);
  g_slist_free(list);
  return img;
}

}  // namespace vfs0050
