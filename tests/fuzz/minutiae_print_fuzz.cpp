// libFuzzer target: stored minutiae prints into the Bozorth3 matcher through
// the framework's comparisons, beside a good print. The first input byte
// picks what is offered (its value modulo 4): 0 the rest as a stored print
// blob; 1 the good print's record edited by the rest (7-byte edits: kind,
// first row, last row, a 32-bit little-endian value; kinds add the value to
// x, y or theta of the rows or to both x and y, set the count to the first
// row byte, or swap two rows), stored and read back as a blob; 2 the rest as
// the bytes of one record item; 3 a compact print of up to 200 distinct
// minutiae on a grid (bytes: count, pitch, angle base and step, the move's
// dx and dy as 16-bit values, then per row a cell offset in x and y and an
// angle change), dense enough to fill the pair table and the cluster list.
// The comparison both ways must give a score or -22, the gallery search must
// agree with the best score, and the good print must score against itself
// as it did on the first input. An edited or compact record is not read (it
// scores 0 as the enrolled print and is refused, -22, as the new one)
// exactly when its count lies outside 0..200 or a used row lies outside
// 0..65535 (x, y) or -179..180 (angle); one that is read
// scores the same after every used row is moved by one offset that keeps
// them in range (the move is from the last two bytes of an edit list).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/fpdev.h"
#include "framework/fpi_img.h"
#include "framework/fpi_log.h"
#include "framework/fpi_print_data.h"
#include "framework/fpi_xyt.h"
#include "fuzz/gallery_check.h"
#include "minutiae/bozorth.h"

namespace {

constexpr uint16_t kDriverId = 7;
constexpr uint32_t kDevtype = 0;

using fuzz::Check;

// A print of 40 minutiae spread over 250 x 250 pixels, ordered by x then y.
xyt_record GoodRecord() {
  struct Row {
    int32_t x, y, t;
  };
  std::vector<Row> rows;
  uint32_t s = 12345;
  auto next = [&s](uint32_t n) {
    s = s * 1103515245u + 12345u;
    return (s >> 16) % n;
  };
  for (int i = 0; i < 40; ++i)
    rows.push_back({static_cast<int32_t>(next(250)), static_cast<int32_t>(next(250)),
                    static_cast<int32_t>(next(360)) - 179});
  std::sort(rows.begin(), rows.end(),
            [](const Row &a, const Row &b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  xyt_record r{};
  r.count = static_cast<int32_t>(rows.size());
  for (int i = 0; i < r.count; ++i) {
    r.x[i] = rows[i].x;
    r.y[i] = rows[i].y;
    r.theta[i] = rows[i].t;
  }
  return r;
}

fp_print_data *PrintOf(const std::vector<unsigned char> &item_bytes) {
  fp_print_data *p = fpi_print_data_new_fields(kDriverId, kDevtype, FP_PRINT_DATA_MINUTIAE);
  fp_print_data_item *item = fpi_print_data_item_new(item_bytes.size());
  Check(item != nullptr);
  if (!item_bytes.empty()) std::memcpy(item->data, item_bytes.data(), item_bytes.size());
  p->prints = g_slist_prepend(p->prints, item);
  return p;
}

std::vector<unsigned char> RecordBytes(const xyt_record &r) {
  std::vector<unsigned char> b(XYT_RECORD_SIZE);
  fpi_xyt_to_bytes(&r, b.data());
  return b;
}

// The print as the store keeps it, read back.
fp_print_data *Stored(fp_print_data *p) {
  unsigned char *blob = nullptr;
  const size_t n = fp_print_data_get_data(p, &blob);
  Check(n > 0 && blob != nullptr);
  fp_print_data *back = fp_print_data_from_data(blob, n);
  std::free(blob);
  fp_print_data_free(p);
  Check(back != nullptr);
  return back;
}

// a + v, wrapping.
int32_t Add(int32_t a, uint32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(a) + v); }

xyt_record Edited(const xyt_record &good, const uint8_t *in, size_t n) {
  xyt_record r = good;
  for (size_t i = 0; i + 7 <= n; i += 7) {
    const int kind = in[i] % 6;
    int first = in[i + 1] % XYT_MAX_MINUTIAE, last = in[i + 2] % XYT_MAX_MINUTIAE;
    const uint32_t v = in[i + 3] | in[i + 4] << 8 | in[i + 5] << 16 |
                       static_cast<uint32_t>(in[i + 6]) << 24;
    if (kind == 3) {
      r.count = in[i + 1];
      continue;
    }
    if (kind == 4) {
      std::swap(r.x[first], r.x[last]);
      std::swap(r.y[first], r.y[last]);
      std::swap(r.theta[first], r.theta[last]);
      continue;
    }
    if (first > last) std::swap(first, last);
    for (int k = first; k <= last; ++k) {
      if (kind == 0 || kind == 5) r.x[k] = Add(r.x[k], v);
      if (kind == 1 || kind == 5) r.y[k] = Add(r.y[k], v);
      if (kind == 2) r.theta[k] = Add(r.theta[k], v);
    }
  }
  return r;
}

// True when the record holds what an image could give (what the reader
// accepts).
bool InRange(const xyt_record &r) {
  if (r.count < 0 || r.count > XYT_MAX_MINUTIAE) return false;
  for (int i = 0; i < r.count; ++i) {
    if (r.x[i] < 0 || r.x[i] > 65535 || r.y[i] < 0 || r.y[i] > 65535) return false;
    if (r.theta[i] < -179 || r.theta[i] > 180) return false;
  }
  return true;
}

// r with every used row moved by (dx, dy), the move cut so that the rows
// stay in range. r must be in range.
xyt_record Moved(const xyt_record &r, int32_t dx, int32_t dy) {
  int32_t lo_x = 65535, hi_x = 0, lo_y = 65535, hi_y = 0;
  for (int i = 0; i < r.count; ++i) {
    lo_x = std::min(lo_x, r.x[i]);
    hi_x = std::max(hi_x, r.x[i]);
    lo_y = std::min(lo_y, r.y[i]);
    hi_y = std::max(hi_y, r.y[i]);
  }
  dx = std::clamp(dx, -lo_x, 65535 - hi_x);
  dy = std::clamp(dy, -lo_y, 65535 - hi_y);
  xyt_record m = r;
  for (int i = 0; i < r.count; ++i) {
    m.x[i] += dx;
    m.y[i] += dy;
  }
  return m;
}

// Up to 200 minutiae, each in its own cell of a 15-column grid, so that no
// two share a position.
xyt_record Compact(const uint8_t *in, size_t n) {
  auto byte = [&](size_t i) -> int { return i < n ? in[i] : 0; };
  xyt_record r{};
  r.count = byte(0) % (XYT_MAX_MINUTIAE + 1);
  const int pitch = 1 + byte(1) % 12;
  const int base = byte(2), step = byte(3);
  for (int i = 0; i < r.count; ++i) {
    const size_t at = 8 + 3 * static_cast<size_t>(i);
    r.x[i] = 100 + (i % 15) * pitch + byte(at) % pitch;
    r.y[i] = 100 + (i / 15) * pitch + byte(at + 1) % pitch;
    const int t = (2 * base + i * step + byte(at + 2)) % 360;  // 0..359
    r.theta[i] = t > 180 ? t - 360 : t;
  }
  return r;
}

// The range rule, and the same score after a move, for a record offered
// against the good print (and against itself when it is a compact one).
void CheckRecord(const xyt_record &r, fp_print_data *good, int32_t dx, int32_t dy, bool self) {
  fp_print_data *offered = PrintOf(RecordBytes(r));
  const int as_gallery = fpi_img_compare_print_data(offered, good);
  const int as_probe = fpi_img_compare_print_data(good, offered);
  if (!InRange(r)) {
    // Not read: an enrolled item that is skipped scores 0, a new print is
    // refused.
    Check(as_gallery == 0 && as_probe == -22);
    fp_print_data_free(offered);
    return;
  }
  Check(as_gallery >= 0 && as_probe >= 0);
  fp_print_data *moved = PrintOf(RecordBytes(Moved(r, dx, dy)));
  Check(fpi_img_compare_print_data(moved, good) == as_gallery);
  Check(fpi_img_compare_print_data(good, moved) == as_probe);
  if (self) {
    // Against itself: the densest case, so one direction only.
    const int score = fpi_img_compare_print_data(offered, offered);
    Check(score >= 0);
    Check(fpi_img_compare_print_data(moved, offered) == score);
  }
  fp_print_data_free(moved);
  fp_print_data_free(offered);
}

struct Setup {
  xyt_record good;
  int self_score = 0;
};

fp_print_data *GoodPrint(const Setup &s) { return PrintOf(RecordBytes(s.good)); }

const Setup &Once() {
  static Setup *setup = [] {
    g_libfpdev_log_level = 0;
    auto *s = new Setup;
    s->good = GoodRecord();
    fp_print_data *a = GoodPrint(*s), *b = GoodPrint(*s);
    s->self_score = fpi_img_compare_print_data(a, b);
    Check(s->self_score > 0);
    fp_print_data_free(a);
    fp_print_data_free(b);
    return s;
  }();
  return *setup;
}

// Both comparisons with the good print, and the gallery search beside them.
void Compare(fp_print_data *offered, const Setup &s) {
  fp_print_data *good = GoodPrint(s);
  const int as_gallery = fpi_img_compare_print_data(offered, good);
  const int as_probe = fpi_img_compare_print_data(good, offered);
  Check(as_gallery >= 0 || as_gallery == -22);
  Check(as_probe >= 0 || as_probe == -22);
  if (as_gallery >= 0 && offered->type == FP_PRINT_DATA_MINUTIAE)
    fuzz::CheckGalleryAgrees(good, offered, as_gallery);
  fp_print_data *again = GoodPrint(s);
  Check(fpi_img_compare_print_data(again, good) == s.self_score);
  fp_print_data_free(again);
  fp_print_data_free(good);
}

}  // namespace

// The good print and its score against itself: before the first input,
// outside its time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Once();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Setup &s = Once();
  if (size < 1) return 0;
  const uint8_t *in = data + 1;
  const size_t n = size - 1;
  fp_print_data *offered = nullptr;
  switch (data[0] % 4) {
    case 0: {
      const std::vector<unsigned char> blob(in, in + n);  // exact size: reads past it are caught
      offered = fp_print_data_from_data(blob.data(), blob.size());
      if (offered == nullptr) return 0;
      break;
    }
    case 1: {
      const xyt_record r = Edited(s.good, in, n);
      const int32_t dx = n >= 2 ? static_cast<int16_t>(in[n - 2] | in[n - 1] << 8) : 5;
      const int32_t dy = n >= 4 ? static_cast<int16_t>(in[n - 4] | in[n - 3] << 8) : -3;
      fp_print_data *good = GoodPrint(s);
      CheckRecord(r, good, dx, dy, false);
      fp_print_data_free(good);
      if (!InRange(r)) return 0;
      offered = Stored(PrintOf(RecordBytes(r)));
      break;
    }
    case 3: {
      const xyt_record r = Compact(in, n);
      const int32_t dx = static_cast<int16_t>((n > 5 ? in[5] : 0) << 8 | (n > 4 ? in[4] : 0));
      const int32_t dy = static_cast<int16_t>((n > 7 ? in[7] : 0) << 8 | (n > 6 ? in[6] : 0));
      fp_print_data *good = GoodPrint(s);
      CheckRecord(r, good, dx, dy, true);
      fp_print_data_free(good);
      offered = PrintOf(RecordBytes(r));
      break;
    }
    case 2:
      offered = PrintOf(std::vector<unsigned char>(in, in + n));
      break;
  }
  Compare(offered, s);
  fp_print_data_free(offered);
  return 0;
}
