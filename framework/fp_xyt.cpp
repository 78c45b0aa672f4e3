// Detected minutiae to xyt records, and the records' byte form.
#include "framework/fpi_xyt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One row as the matcher's comparator sees it.
struct XytRow {
  int32_t x, y, theta, quality;
};
// qsort hands bz_compare_x_y pointers to these rows, so the layout must stay four packed int32
// fields with x first; the assert pins the 16-byte stride.
static_assert(sizeof(XytRow) == 16, "bz_compare_x_y sorts 16-byte rows");

// The record is a count at byte 0 followed by whole columns of x, then y, then theta. With 200
// slots, x starts at 4, y at 804 and theta at 1604, ending at 2404.
constexpr size_t kXOffset = 4;
constexpr size_t kYOffset = kXOffset + 4 * XYT_MAX_MINUTIAE;
constexpr size_t kThetaOffset = kYOffset + 4 * XYT_MAX_MINUTIAE;
static_assert(kThetaOffset + 4 * XYT_MAX_MINUTIAE == XYT_RECORD_SIZE);

void PutLe32(unsigned char *out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // Byte i takes bits 8i to 8i+7, so 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; i++) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

int32_t GetLe32(const unsigned char *in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(in[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// True when an image could have given the row: a position inside the
// largest image and an angle as the conversion folds it.
bool RowFromImage(int32_t x, int32_t y, int32_t theta) {
  return x >= 0 && x <= FPI_XYT_MAX_COORDINATE && y >= 0 && y <= FPI_XYT_MAX_COORDINATE &&
         theta > -180 && theta <= 180;
}

}  // namespace

extern "C" void fpi_minutiae_to_xyt(const lfs_minutiae *minutiae, int iw, int ih,
                                    xyt_record *xyt) {
  XytRow rows[FPI_XYT_MAX_CANDIDATES];
  // A negative count yields no rows. Minutiae past the candidate limit are dropped before sorting.
  const int n = std::clamp(minutiae->count, 0, FPI_XYT_MAX_CANDIDATES);
  for (int i = 0; i < n; i++) {
    const lfs_minutia *minutia = minutiae->list[i];
    int x, y, theta;
    lfs_minutia_to_xyt(&x, &y, &theta, minutia, iw, ih);
    // For example, 270 becomes -90.
    if (theta > 180) theta -= 360;
    // Reliability becomes a rounded percentage (0.456 gives 46). It lives only in the sort rows,
    // since the record has no quality field.
    rows[i] = {x, y, theta, static_cast<int32_t>(std::lround(minutia->reliability * 100.0))};
  }
  // Sorting comes before truncation, so the kept rows are the first in comparator order, not in
  // detection order.
  std::qsort(rows, static_cast<size_t>(n), sizeof(XytRow), bz_compare_x_y);

  // Zeroing makes the unused slots serialize as zeros.
  std::memset(xyt, 0, sizeof *xyt);
  xyt->count = std::min(n, XYT_MAX_MINUTIAE);
  for (int i = 0; i < xyt->count; i++) {
    xyt->x[i] = rows[i].x;
    xyt->y[i] = rows[i].y;
    xyt->theta[i] = rows[i].theta;
  }
}

extern "C" void fpi_xyt_to_bytes(const xyt_record *xyt, unsigned char out[XYT_RECORD_SIZE]) {
  PutLe32(out, xyt->count);
  for (int i = 0; i < XYT_MAX_MINUTIAE; i++) {
    PutLe32(out + kXOffset + 4 * i, xyt->x[i]);
    PutLe32(out + kYOffset + 4 * i, xyt->y[i]);
    PutLe32(out + kThetaOffset + 4 * i, xyt->theta[i]);
  }
}

extern "C" bool fpi_xyt_from_bytes(const unsigned char *bytes, size_t length,
                                   xyt_record *xyt) {
  if (length < XYT_RECORD_SIZE) return false;
  const int32_t count = GetLe32(bytes);
  // On this failure *xyt is untouched. A bad row found later leaves it partly filled.
  if (count < 0 || count > XYT_MAX_MINUTIAE) return false;
  xyt->count = count;
  for (int i = 0; i < XYT_MAX_MINUTIAE; i++) {
    xyt->x[i] = GetLe32(bytes + kXOffset + 4 * i);
    xyt->y[i] = GetLe32(bytes + kYOffset + 4 * i);
    xyt->theta[i] = GetLe32(bytes + kThetaOffset + 4 * i);
  }
  // Slots past count are copied as read and not checked.
  for (int i = 0; i < count; i++) {
    if (!RowFromImage(xyt->x[i], xyt->y[i], xyt->theta[i])) return false;
  }
  return true;
}
