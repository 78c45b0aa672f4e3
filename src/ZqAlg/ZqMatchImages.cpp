#include "src/ZqAlg/ZqMatchImages.h"

#include "src/image/ZqMaskBits.h"
#include "src/image/ZqMemoryManager.h"

namespace zq_alg {

MatchImages::~MatchImages() { Release(); }

void MatchImages::Release() {
  uint8_t **all[4] = {&tplBin, &smpBin, &tplMask, &smpMask};
  for (int i = 3; i >= 0; --i) {
    if (*all[i] != nullptr) ZqSafeFreeInMemBlock(*all[i]);
    *all[i] = nullptr;
  }
}

bool MatchImages::Take(int32_t cols, int32_t rows) {
  Release();
  cols_ = cols;
  rows_ = rows;
  const int32_t bytes = cols * rows;
  uint8_t **all[4] = {&tplBin, &smpBin, &tplMask, &smpMask};
  for (uint8_t **p : all) {
    *p = static_cast<uint8_t *>(ZqSafeAllocInMemBlock(bytes));
    if (*p == nullptr) {
      Release();
      return false;
    }
  }
  return true;
}

void MatchImages::Unpack(const ST_SubTemplate &sample, const ST_SubTemplate &tpl) {
  // Word bit i % 64 of word i / 64 is byte bit i % 8 of byte i / 8 in the
  // little-endian words.
  ZqGetImageFromArr(tpl.templateBinDiscr, cols_, rows_, tplBin);
  ZqGetImageFromArr(sample.templateBinDiscr, cols_, rows_, smpBin);
  ZqGetImageFromArr(tpl.templatePixValid, cols_, rows_, tplMask);
  ZqGetImageFromArr(sample.templatePixValid, cols_, rows_, smpMask);
}

bool CoversSensor(const ST_SubTemplate &t, uint32_t cols, uint32_t rows) {
  // Counted in 64 bits: the images of a sensor above 65535 pixels are
  // unpacked in full too, so their words are needed as well.
  const uint64_t pixels = uint64_t{cols} * rows;
  const uint64_t binBytes = (pixels + 63u) / 64u * 8u;
  const uint64_t maskBytes = (pixels + 7u) / 8u;
  return t.templateBinDiscr != nullptr && t.templatePixValid != nullptr &&
         t.binBufSize >= binBytes && t.maskBufSize >= maskBytes;
}

}  // namespace zq_alg
