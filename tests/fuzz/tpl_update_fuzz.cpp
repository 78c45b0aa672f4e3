// libFuzzer target: the template update after a match, as the quorvanta
// driver and the plug-in run it. A stored finger A (five presses of a
// synthetic finger, enrolled through the sensor library configured by the
// driver's alg_do_config) is offered in the current layout or converted to
// one of the four older layouts the loader still reads, beside a second
// finger B, or in a gallery of copies of B. A press of A (or B), moved,
// turned and painted over by the input, is verified or identified by the
// driver; after a match the driver updates the matched template
// (bq_sensor_update_template, what fp_template_data_update hands the
// plug-in to store), and the next identification runs over the list with
// the updated template in place of the one that matched.
// Input: byte 0 the mode (bits 0-2: A's layout, 0 current, 1 x86, 2 x64,
// 3 x86 96 slots, 4 x64 96 slots, others current; bit 3: B listed before
// A; bit 4: a press of B; bit 5: the driver's verification by the
// finger's own template instead of the identification; bit 6: the
// library's sub-template limit lowered to A's count, as a configuration
// may set it, so that A is full and an update replaces; bit 7: a gallery,
// bytes 5 and 6 its size, 1 to 20 templates, and A's place in it, the
// others copies of B); byte 1 the press number; bytes 2 and 3 its shift
// (signed, within +-15 pixels); byte 4 its turn (signed, 1/128 radian);
// then rectangles of 5 bytes painted over the press: x, y, width, height
// (each modulo 96) and the grey value.
// Checks: every call keeps its documented results; the identification
// agrees with the verification by each template alone, wherever the
// matching template lies in the gallery's batches; an update that reports 0
// gives a current-layout template of the slot that matched, and below the
// limit it holds one sub-template more, the press's own, after the earlier
// ones byte for byte, while at the limit it keeps the count and the
// coverage, holds the press's sub-template in place of one, the ones before
// it byte for byte and, after it, their images and features, with only
// their relations to the new one and their added areas renewed; an update
// that reports -1 leaves the stored template as it was; an updated
// template loads and, in its place in the list, still matches the frame
// that matched; the heap blocks are all returned. At start-up a genuine
// press of each layout updates, below the limit and at it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/quorvanta/quorvanta_tpl.h"
#include "framework/quorvanta_ctx.h"
#include "fuzz/sensorlib_setup.h"
#include "src/FpSensorLib/quorv_sensor_lib.h"
#include "src/ZqAlg/ZqCrc16.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqMatchRecords.h"
#include "src/ZqAlg/ZqSubTemplate.h"
#include "src/ZqAlg/ZqTplData.h"
#include "src/image/ZqMemoryManager.h"

namespace {

using fuzz::Check;
constexpr fuzz::Device kDevice = fuzz::Device::kBridge4842;
constexpr int kSide = 96;
// The sub-template limit the driver's configuration sets.
constexpr uint32_t kDriverLimit = 96;

uint32_t U32(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t> *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An older finger layout: slot count, record and image sizes, and where the
// fields of a sub-template record lie.
struct OldLayout {
  uint32_t slots, record, image;
  uint32_t feature_num, class_num, extend_area, root_index, reserved, coin, coin_bytes, mask,
      root_h, bin_words, bin, simple_h;
};
constexpr OldLayout kOld[] = {
    {48, 2584, 124144, 4, 6, 11, 12, 16, 20, 13, 33, 1188, 1228, 1232, 2392},  // x86
    {48, 2592, 124528, 8, 10, 15, 16, 20, 24, 13, 37, 1192, 1232, 1240, 2400},  // x64
    {96, 2792, 268240, 4, 6, 11, 12, 16, 20, 25, 45, 1200, 1240, 1248, 2408},  // x86, 96 slots
    {96, 2792, 268240, 8, 10, 15, 16, 20, 24, 25, 49, 1204, 1244, 1248, 2408},  // x64, 96 slots
};

// Offsets in a current blob: the finger's order, count and coverage, the
// records and, within a record, its fields.
constexpr size_t kOrder = 8, kCount = 200, kCoverage = 212, kRecords = 216;
constexpr size_t kRecHead = 489, kBinBytes = 1160, kMaskBytes = 1153;

// The current blob `cur` written in the older layout `l`: the record image
// (records, order, count, valid flag, enrolment result, image size,
// coverage), the features of the used slots and the CRC.
std::vector<uint8_t> OldBlob(const std::vector<uint8_t> &cur, const OldLayout &l) {
  std::vector<uint8_t> out(4 + l.image);
  Put32(&out, 0, QUORV_FLG);
  std::vector<uint8_t> features;
  const uint32_t count = cur[kCount] | cur[kCount + 1] << 8;
  size_t r = kRecords;
  for (uint32_t i = 0; i < count; i++) {
    const size_t feat = U32(cur, r + 4);
    uint8_t *o = out.data() + 4 + i * l.record;
    o[l.feature_num] = cur[r + 452];
    o[l.feature_num + 1] = cur[r + 453];
    std::copy_n(&cur[r + 454], 5, o + l.class_num);  // class, area, quality, cond, extra
    o[l.extend_area] = cur[r + 24];
    std::copy_n(&cur[r + 26], 2, o + l.root_index);
    std::copy_n(&cur[r + 16], 4, o + l.reserved);
    std::copy_n(&cur[r + 464], l.coin_bytes, o + l.coin);
    std::copy_n(&cur[r + kRecHead + feat + kBinBytes], kMaskBytes, o + l.mask);
    std::copy_n(&cur[r + 28], 40, o + l.root_h);
    std::copy_n(&cur[r + 20], 4, o + l.bin_words);
    std::copy_n(&cur[r + kRecHead + feat], kBinBytes, o + l.bin);
    std::copy_n(&cur[r + 68], 4 * l.slots, o + l.simple_h);
    features.insert(features.end(), &cur[r + kRecHead], &cur[r + kRecHead + feat]);
    r += kRecHead + feat + kBinBytes + kMaskBytes;
  }
  const size_t t = 4 + static_cast<size_t>(l.slots) * l.record;
  std::copy_n(&cur[kOrder], 2 * l.slots, &out[t]);
  std::copy_n(&cur[kCount], 8, &out[t + 2 * l.slots]);  // count, valid flag, enrolment result
  Put32(&out, t + 2 * l.slots + 8, l.image);
  std::copy_n(&cur[kCoverage], 4, &out[t + 2 * l.slots + 12]);
  out.insert(out.end(), features.begin(), features.end());
  out.resize(out.size() + 2);
  const size_t n = out.size() - 2;
  const uint16_t crc = ZqCalCrc16(out.data(), static_cast<uint32_t>(n));
  out[n] = static_cast<uint8_t>(crc);
  out[n + 1] = static_cast<uint8_t>(crc >> 8);
  return out;
}

std::vector<uint8_t> Item(const std::vector<uint8_t> &blob, uint8_t type) {
  std::vector<uint8_t> item(QUORVANTA_TPL_HEAD);
  quorvanta_tpl_write_head(item.data(), 0, type, static_cast<uint32_t>(blob.size()));
  item.insert(item.end(), blob.begin(), blob.end());
  return item;
}

// A current blob's count, and where each of its sub-template records begins
// (the last entry: where the records end).
uint32_t Count(const std::vector<uint8_t> &blob) { return blob[kCount] | blob[kCount + 1] << 8; }
std::vector<size_t> Records(const std::vector<uint8_t> &blob) {
  std::vector<size_t> at = {kRecords};
  for (uint32_t i = 0; i < Count(blob); ++i) {
    Check(at.back() + kRecHead <= blob.size());
    at.push_back(at.back() + kRecHead + U32(blob, at.back() + 4) + kBinBytes + kMaskBytes);
    Check(at.back() <= blob.size());
  }
  return at;
}

// Record fields: the added area (the root index and transform follow it), the
// transforms to each slot, the sample's counts and qualities, the
// replacement mark and the codes against each slot.
constexpr size_t kExtend = 24, kRootH = 28, kSimpleH = 68, kCounts = 452,
                 kReplaced = 459, kCodes = 464;

// What the identification left for the update: the press's features,
// image and mask, and its counts and qualities.
struct Press {
  std::vector<uint8_t> features, bin, mask, counts;
};
bool PressOf(Press *p) {
  const ST_QuorvTempupdateInfor *rec = gQuorvTempupdateInfor;
  if (rec == nullptr || rec->updateVerifyTemplate.pTemplateFeature == nullptr) return false;
  const ST_SubTemplate &t = rec->updateVerifyTemplate;
  const auto *f = reinterpret_cast<const uint8_t *>(t.pTemplateFeature);
  p->features.assign(f, f + t.featBufSize);
  p->bin.assign(t.templateBinDiscr, t.templateBinDiscr + t.binBufSize);
  p->mask.assign(t.templatePixValid, t.templatePixValid + t.maskBufSize);
  p->counts = {t.nFeatureNum[0], t.nFeatureNum[1], t.classNum, t.templateArea,
               t.templateQuality, t.templateCond, t.templateExtra};
  return true;
}

// The record at `r` of `blob` holds the press: its features, image, mask,
// counts and qualities.
bool Holds(const std::vector<uint8_t> &blob, size_t r, const Press &p) {
  const size_t feat = U32(blob, r + 4);
  const uint8_t *b = blob.data() + r;
  return feat == p.features.size() && p.bin.size() == kBinBytes &&
         p.mask.size() == kMaskBytes && std::equal(p.counts.begin(), p.counts.end(), b + kCounts) &&
         std::equal(p.features.begin(), p.features.end(), b + kRecHead) &&
         std::equal(p.bin.begin(), p.bin.end(), b + kRecHead + feat) &&
         std::equal(p.mask.begin(), p.mask.end(), b + kRecHead + feat + kBinBytes);
}

// A sub-template after the replaced one, x, may change only in its added
// area, its root, its transform to x, its code against x and its
// replacement mark; its images and features stay.
bool KeptAfter(const std::vector<uint8_t> &was, size_t rw, const std::vector<uint8_t> &now,
               size_t rn, size_t len, uint32_t x) {
  for (size_t k = 0; k < len; ++k) {
    if (was[rw + k] == now[rn + k]) continue;
    const bool free = (k >= kExtend && k < kRootH + 40) ||
                      (k >= kSimpleH + 4 * x && k < kSimpleH + 4 * x + 4) || k == kReplaced ||
                      k == kCodes + x / 4;
    if (!free) return false;
  }
  // Of the code byte, only x's two bits.
  const uint8_t others = static_cast<uint8_t>(~(3u << (2 * (x % 4))));
  return ((was[rw + kCodes + x / 4] ^ now[rn + kCodes + x / 4]) & others) == 0;
}

// The checks of an update's result on the stored template `was` (current
// layout, as loaded) under the sub-template limit `limit`: `now` the blob
// the update reported, `press` what the match left for it.
void CheckUpdated(const std::vector<uint8_t> &was, const std::vector<uint8_t> &now,
                  const Press &press, uint32_t limit) {
  const uint32_t n = Count(was);
  const std::vector<size_t> w = Records(was), v = Records(now);
  if (n < limit) {
    // One more, the press's, after the earlier ones as they were.
    Check(Count(now) == n + 1);
    Check(std::equal(was.begin() + kRecords, was.begin() + w[n], now.begin() + kRecords));
    Check(Holds(now, v[n], press));
    return;
  }
  // Full: as many as before, and the coverage kept.
  Check(Count(now) == n);
  Check(std::equal(&was[kCoverage], &was[kCoverage + 4], &now[kCoverage]));
  uint32_t x = 0;
  while (x < n && w[x + 1] - w[x] == v[x + 1] - v[x] &&
         std::equal(was.begin() + w[x], was.begin() + w[x + 1], now.begin() + v[x]))
    ++x;
  Check(x < n);  // one sub-template replaced
  Check(Holds(now, v[x], press) && now[v[x] + kReplaced] == 1);
  for (uint32_t i = x + 1; i < n; ++i) {
    Check(w[i + 1] - w[i] == v[i + 1] - v[i]);
    Check(KeptAfter(was, w[i], now, v[i], w[i + 1] - w[i], x));
  }
}

// The slot's template in the current layout, as the driver saves it.
std::vector<uint8_t> SlotBlob(uint8_t slot) {
  std::vector<uint8_t> blob(QUORV_TPL_DATA_MAX);
  uint8_t type = 0;
  uint32_t len = 0;
  Check(quorv_GetAlgTplData(slot, &type, &len, blob.data()) == 0 && len <= blob.size());
  blob.resize(len);
  return blob;
}

// The driver's update after a match of the template whose blob, as loaded,
// is `was`, in `slot`, under the limit `limit`: its result, checked as
// above; *item gets the item it reported.
int Update(const std::vector<uint8_t> &was, uint8_t slot, uint32_t limit,
           std::vector<uint8_t> *item) {
  Press press;
  const bool held = PressOf(&press);
  std::vector<uint8_t> buf(QUORVANTA_TPL_BUF_SIZE);
  const int r = bq_sensor_update_template(buf.data());
  Check(r == 0 || r == -1);
  if (r == -1) {
    // Nothing stored changed.
    Check(SlotBlob(slot) == was);
    return r;
  }
  Check(held);  // an update from a press
  const uint32_t len = U32(buf, 3);
  Check(len <= QUORV_TPL_DATA_MAX);
  buf.resize(QUORVANTA_TPL_HEAD + len);
  const quorvanta_tpl u = fuzz::Parse(buf);
  // The slot that matched, saved in the current layout.
  Check(u.slot == slot && len >= 4 && U32(buf, QUORVANTA_TPL_HEAD) == ZQ_TEMPLATE_FLAG_V2);
  CheckUpdated(was, std::vector<uint8_t>(buf.begin() + QUORVANTA_TPL_HEAD, buf.end()), press,
               limit);
  *item = std::move(buf);
  return r;
}

struct Seeds {
  std::vector<uint8_t> a[5];  // A's item in the current and the four older layouts
  std::vector<uint8_t> b;
  std::vector<uint8_t> loaded_a[5], loaded_b;  // their blobs as loaded (current layout)
  int32_t blocks = 0;
};

// The item's blob as the library holds it once loaded.
std::vector<uint8_t> Loaded(const std::vector<uint8_t> &item) {
  const quorvanta_tpl t = fuzz::Parse(item);
  quorv_DelFinger(0);
  Check(quorv_InitAlgTplData(0, t.type, t.len, t.data) == 0);
  return SlotBlob(0);
}

const Seeds &Setup() {
  static Seeds *seeds = [] {
    auto *s = new Seeds;
    s->a[0] = fuzz::FingerItem(kDevice, 0);
    s->b = fuzz::FingerItem(kDevice, 1);
    const std::vector<uint8_t> cur(s->a[0].begin() + QUORVANTA_TPL_HEAD, s->a[0].end());
    for (int i = 0; i < 4; ++i) s->a[1 + i] = Item(OldBlob(cur, kOld[i]), s->a[0][2]);
    quorvanta_ctx_t ctx{};
    fuzz::OpenLibrary(kDevice, &ctx);
    for (int i = 0; i < 5; ++i) s->loaded_a[i] = Loaded(s->a[i]);
    s->loaded_b = Loaded(s->b);
    fuzz::CloseLibrary();
    // Every layout loads, identifies a press of A and updates by it: one
    // sub-template more below the limit, one replaced at it.
    std::vector<uint8_t> press = fuzz::FingerPress(kDevice, 0, 7, 3, -3, 0.0);
    for (int i = 0; i < 5; ++i) {
      const quorvanta_tpl t = fuzz::Parse(s->a[i]);
      const uint32_t n = Count(s->loaded_a[i]);
      for (const uint32_t limit : {static_cast<uint32_t>(kDriverLimit), n}) {
        fuzz::OpenLibrary(kDevice, &ctx);
        quorv_SetFpAlgMaxTpl(static_cast<uint8_t>(limit));
        ctx.raw_image = press.data();
        Check(bq_sensor_verify_by_template(&t) == 0);
        std::vector<uint8_t> item;
        Check(Update(s->loaded_a[i], t.slot, limit, &item) == 0);
        fuzz::CloseLibrary();
      }
    }
    s->blocks = ZqGetMallocCnts();
    return s;
  }();
  return *seeds;
}

}  // namespace

// The fingers and the start-up checks take seconds, more on a loaded
// machine: before the first input, outside its time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Seeds &seeds = Setup();
  if (size < 5) return 0;
  const uint8_t mode = data[0];
  const int layout = (mode & 7) < 5 ? mode & 7 : 0;
  const bool b_first = mode & 8, press_of_b = mode & 16, verify = mode & 32, full = mode & 64,
             gallery = mode & 128;
  if (gallery && size < 7) return 0;
  std::vector<uint8_t> frame =
      fuzz::FingerPress(kDevice, press_of_b ? 1 : 0, data[1], static_cast<int8_t>(data[2]) % 16,
                        static_cast<int8_t>(data[3]) % 16, static_cast<int8_t>(data[4]) / 128.0);
  for (size_t i = gallery ? 7 : 5; i + 4 < size; i += 5) {
    const int x0 = data[i] % kSide, y0 = data[i + 1] % kSide;
    const int w = data[i + 2] % kSide, h = data[i + 3] % kSide;
    for (int y = y0; y < std::min(kSide, y0 + h); ++y) {
      for (int x = x0; x < std::min(kSide, x0 + w); ++x) frame[y * kSide + x] = data[i + 4];
    }
  }

  const quorvanta_tpl a = fuzz::Parse(seeds.a[layout]), b = fuzz::Parse(seeds.b);
  // The list: A and B, or a gallery of copies of B with A in its place.
  std::vector<const quorvanta_tpl *> list;
  size_t a_at = b_first ? 1 : 0;
  if (gallery) {
    const size_t count = 1 + data[5] % 20;
    a_at = data[6] % count;
    list.assign(count, &b);
    list[a_at] = &a;
  } else {
    list = {b_first ? &b : &a, b_first ? &a : &b};
  }
  list.push_back(nullptr);
  // A press of B is matched by any copy of B; verified, by the first.
  const size_t own_at = !press_of_b ? a_at : a_at == 0 ? 1 : 0;
  const uint32_t limit = full ? Count(seeds.loaded_a[layout]) : kDriverLimit;

  quorvanta_ctx_t ctx{};
  fuzz::OpenLibrary(kDevice, &ctx);
  if (full) quorv_SetFpAlgMaxTpl(static_cast<uint8_t>(limit));
  ctx.raw_image = frame.data();
  // The match: the driver's verification by the finger's own template (it
  // loads into the template's slot, 0), or its identification.
  size_t matched = 0;
  uint8_t slot = 0;
  bool ok = false;
  if (verify) {
    if (own_at >= list.size() - 1) {
      fuzz::CloseLibrary();
      return 0;  // a gallery of A alone holds no B
    }
    const int e = bq_sensor_verify_by_template(list[own_at]);
    Check(fuzz::FrameResult(e));
    ok = e == 0;
    matched = own_at;
    slot = list[own_at]->slot;
  } else {
    uint32_t fid = 99;
    ok = fuzz::CheckGalleryAgrees(list.data(), &fid) == 0;
    matched = fid;
    // Every template of the list loads: the slot is its place in its
    // batch.
    slot = static_cast<uint8_t>(fid % QUORV_FINGER_SLOTS);
  }
  if (ok) {
    std::vector<uint8_t> item;
    const std::vector<uint8_t> &was = list[matched] == &a ? seeds.loaded_a[layout] : seeds.loaded_b;
    if (Update(was, slot, limit, &item) == 0) {
      const quorvanta_tpl u = fuzz::Parse(item);
      // Stored in place of the template that matched, it loads and the
      // next identification still matches the frame by it.
      list[matched] = &u;
      const quorvanta_tpl *one[] = {&u, nullptr};
      Check(bq_sensor_template_import(one) == 0);
      uint32_t fid = 99;
      std::vector<bool> alone;
      Check(fuzz::CheckGalleryAgrees(list.data(), &fid, &alone) == 0 && alone[matched]);
    }
  }
  fuzz::CloseLibrary();
  Check(ZqGetMallocCnts() == seeds.blocks);
  return 0;
}
