// The gradient cache filled ahead of the stages: every pixel as the
// one-pixel gradient gives it, bit for bit, and detector outputs that do not
// change with the fill on or off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "src/features/ZqAlgMode.h"
#include "src/features/ZqGradientCache.h"
#include "src/features/ZqKeypointOri.h"
#include "src/features/ZqScaleSpaceDetector.h"
#include "src/features/zq_scale_space_fixture.h"
#include "src/image/ZqImage.h"
#include "src/image/ZqMemStorage.h"
#include "src/image/ZqMemoryManager.h"
#include "src/features/ZqDetectFeature.h"

namespace {

using namespace scale_space_test;  // NOLINT

float &At(ST_Image *img, int r, int c) {
  return reinterpret_cast<float *>(img->imageData + r * img->rowBytes)[c];
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// Each field gives every branch of the arctangent: flat patches (tiny
// gradients), |dx| = |dy| (the whole-octant angles), both signs and -0,
// ratios in every tenth, huge values, and NaN or infinite pixels, whose
// neighbours must stay uncached. Widths leave columns after the groups of
// eight.
TEST(GradientCache, RowsEqualThePixelGradient) {
  struct Field {
    std::string what;
    float (*f)(int r, int c);
    bool special;  // holds NaN or infinite pixels
  };
  const std::vector<Field> fields = {
      {"smooth waves",
       [](int r, int c) { return 50.0f * std::sin(0.37f * c + 0.21f * r) + 3.0f * std::cos(1.3f * r * c); },
       false},
      {"integer steps (equal |dx|, |dy|, zeros, -0)",
       [](int r, int c) {
         const int v = ((r * 7 + c * 3) % 5) - 2;
         return v == 0 && c % 2 == 1 ? -0.0f : static_cast<float>(v);
       },
       false},
      {"columns only (dy 0 or -0)",
       [](int r, int c) {
         const int v = (c * c % 7) - 3;
         return v == 0 && r % 2 == 1 ? -0.0f : static_cast<float>(v);
       },
       false},
      {"rows only (dx 0)", [](int r, int) { return static_cast<float>((r * r % 5) - 2); }, false},
      {"ratios", [](int r, int c) { return 0.1f * r * (c % 11) - 0.05f * c * (r % 7); }, false},
      {"flat with tiny steps", [](int r, int c) { return ((r + c) % 4 == 0) ? 1e-12f : 0.0f; }, false},
      {"huge", [](int r, int c) { return ((r * 31 + c * 17) % 13) * 3e37f; }, false},
      {"NaN and infinity",
       [](int r, int c) {
         if ((r * 13 + c * 7) % 23 == 0) return std::numeric_limits<float>::quiet_NaN();
         if ((r * 5 + c * 11) % 29 == 0) return std::numeric_limits<float>::infinity();
         return static_cast<float>((r * 3 + c) % 9);
       },
       true},
  };
  for (const Field &fd : fields) {
    for (int cols : {3, 10, 17, 40}) {
      const int rows = 9;
      ST_Size size = {rows, cols};
      ST_Image *img = ZqCreateImage(&size, DEPTH_32F);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) At(img, r, c) = fd.f(r, c);
      const float unset = -12345.0f;
      for (int r = 1; r < rows - 1; ++r) {
        std::vector<float> mag(cols, unset), ori(cols, unset);
        if (ZqGradientRow(img, r, mag.data(), ori.data()) == 0) GTEST_SKIP() << "no vector path";
        int written = 0;
        for (int c = 0; c < cols; ++c) {
          const bool inside = c >= 1 && c + 1 < cols;
          if (!SameBits(mag[c], unset) || !SameBits(ori[c], unset)) {
            ASSERT_TRUE(inside) << fd.what << " col " << c;
            float m, o;
            ZqCalcGradMagOriAt(img->rowBytes, reinterpret_cast<const float *>(img->imageData), r,
                               c, &m, &o);
            EXPECT_TRUE(SameBits(m, mag[c])) << fd.what << " " << r << "," << c << ": " << m
                                             << " vs " << mag[c];
            EXPECT_TRUE(SameBits(o, ori[c])) << fd.what << " " << r << "," << c << ": " << o
                                             << " vs " << ori[c];
            ++written;
          } else if (inside && !fd.special) {
            // Only the columns after the last group of eight are left.
            EXPECT_GE(c, 1 + (cols - 2) / 8 * 8) << fd.what << " " << r << "," << c;
          }
        }
        if (cols >= 10) {
          EXPECT_GT(written, 0) << fd.what << " row " << r;
        }
      }
      ZqReleaseImage(&img);
    }
  }
}

// The detector with float descriptors gives the same records, bit for bit,
// whether the cache is filled ahead or by the stages as they go.
TEST(GradientCache, DetectorOutputsDoNotDependOnTheFill) {
  struct Case {
    int rows, cols, finger;
    uint8_t fast;
  };
  for (const Case &c : {Case{96, 96, 4, 0}, Case{128, 80, 5, 1}, Case{56, 56, 3, 0}}) {
    Detection d[2];
    for (int on = 0; on < 2; ++on) {
      ZqAlgModeResetForTest();
      ImagePtr img = FingerImage(c.rows, c.cols, c.finger);
      ST_FeatExtractPara para = DefaultPara(img.get());
      para.fastMode = c.fast;
      ZqGradientCacheFillForTest(on);
      d[on] = Detect(ZqGetMfsFeatures, para);
    }
    ZqGradientCacheFillForTest(1);
    ZqAlgModeResetForTest();
    const std::string what = std::to_string(c.rows) + "x" + std::to_string(c.cols);
    ASSERT_EQ(d[0].ret, d[1].ret) << what;
    ASSERT_EQ(d[0].feat1.size(), d[1].feat1.size()) << what;
    ASSERT_EQ(d[0].feat2.size(), d[1].feat2.size()) << what;
    EXPECT_GT(d[0].feat1.size() + d[0].feat2.size(), 10u) << what;
    EXPECT_EQ(std::memcmp(d[0].feat1.data(), d[1].feat1.data(),
                          d[0].feat1.size() * sizeof(ST_Feature)),
              0)
        << what;
    EXPECT_EQ(std::memcmp(d[0].feat2.data(), d[1].feat2.data(),
                          d[0].feat2.size() * sizeof(ST_Feature)),
              0)
        << what;
  }
}

// One octave of intvls + 3 levels: Gaussian levels 12 x 10 with a ramp,
// cache slots of the sizes given (12 x 10 unless set), zero.
struct Octave {
  std::vector<ImagePtr> gauss, dog;
  ST_Image *g[6] = {}, *d[6] = {};
  ST_Image **gp = g, **dp = d;
  explicit Octave(const std::vector<std::pair<int, int>> &dogSizes = {}) {
    for (int i = 0; i < 6; ++i) {
      ST_Size gs = {12, 10};
      ST_Size ds = i < static_cast<int>(dogSizes.size()) ? ST_Size{dogSizes[i].first, dogSizes[i].second} : gs;
      gauss.emplace_back(ZqCreateImage(&gs, DEPTH_32F));
      dog.emplace_back(ZqCreateImage(&ds, DEPTH_32F));
      g[i] = gauss.back().get();
      d[i] = dog.back().get();
      for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 10; ++c) At(g[i], r, c) = static_cast<float>(3 * c + 5 * r + i);
    }
  }
  // Nonzero pixels of cache slot i.
  int Filled(int i) const {
    int n = 0;
    for (int r = 0; r < d[i]->height; ++r)
      for (int c = 0; c < d[i]->width; ++c) n += At(d[i], r, c) != 0.0f;
    return n;
  }
};

TEST(GradientCache, FillsOnlyTheSlotsOfPlaceableKeypoints) {
  float probe[10];  // a row of the octave's ten columns
  {
    Octave o;
    if (ZqGradientRow(o.g[0], 1, probe, probe) == 0) GTEST_SKIP() << "no vector path";
  }
  ST_MemStorage *storage = ZqCreateMemStorage(0);
  auto seqWith = [&](std::initializer_list<std::pair<int, int>> octvIntv, bool bare) {
    ST_Seq *seq = ZqCreateSeq(sizeof(ST_Seq), sizeof(ST_DetectFeature), storage);
    if (bare) {
      ST_DetectFeature f = {};
      ZqSeqPush(seq, &f);
    }
    for (const auto &oi : octvIntv) {
      ST_DetectFeature *f = ZqNewFeature();
      f->ddata->octv = oi.first;
      f->ddata->intv = oi.second;
      ZqSeqPush(seq, f);
      ZqSafeFree(f);
    }
    return seq;
  };
  auto freeData = [](ST_Seq *seq) {
    for (int k = 0; k < seq->total; ++k) ZqSafeFree(reinterpret_cast<ST_DetectFeature *>(ZqGetSeqElem(seq, k))->ddata);
  };
  const int inner = 10 * 8;  // rows 1..10, every column
  for (bool bare : {true, false}) {
    // A keypoint at interval 2, first in the list or behind one without
    // data: slots 1 and 4 only.
    Octave o;
    ST_Seq *seq = seqWith({{0, 2}}, bare);
    ZqFillGradientCache(seq, &o.gp, &o.dp, 1, 3);
    EXPECT_GT(o.Filled(1), inner / 2) << bare;
    EXPECT_GT(o.Filled(4), inner / 2) << bare;
    for (int i : {0, 2, 3, 5}) EXPECT_EQ(o.Filled(i), 0) << i;
    freeData(seq);
  }
  {
    // Missing inputs: nothing filled.
    Octave o;
    ST_Seq *seq = seqWith({{0, 2}}, false);
    ZqFillGradientCache(nullptr, &o.gp, &o.dp, 1, 3);
    ZqFillGradientCache(seq, nullptr, &o.dp, 1, 3);
    ZqFillGradientCache(seq, &o.gp, nullptr, 1, 3);
    EXPECT_EQ(o.Filled(1) + o.Filled(4), 0);
    freeData(seq);
  }
  {
    // A missing level or cache slot is passed over.
    Octave o;
    ST_Seq *seq = seqWith({{0, 1}, {0, 2}, {0, 3}}, false);
    o.g[1] = nullptr;  // interval 1's image
    o.d[1] = nullptr;  // interval 2's orientation slot
    o.d[5] = nullptr;  // interval 3's magnitude slot
    ZqFillGradientCache(seq, &o.gp, &o.dp, 1, 3);
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(o.Filled(i), 0) << i;
    freeData(seq);
  }
  {
    // Sixteen octaves: the last one is filled like the first; a keypoint
    // past the pyramid is passed over.
    std::vector<std::unique_ptr<Octave>> octaves;
    std::vector<ST_Image **> gp, dp;
    for (int k = 0; k < 16; ++k) {
      octaves.push_back(std::make_unique<Octave>());
      gp.push_back(octaves.back()->g);
      dp.push_back(octaves.back()->d);
    }
    ST_Seq *seq = seqWith({{0, 2}, {15, 3}, {16, 1}}, false);
    ZqFillGradientCache(seq, gp.data(), dp.data(), 16, 3);
    EXPECT_GT(octaves[0]->Filled(1), inner / 2);
    EXPECT_GT(octaves[15]->Filled(2), inner / 2);
    EXPECT_GT(octaves[15]->Filled(5), inner / 2);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(octaves[15]->Filled(i), 0) << i;
    for (int k = 1; k < 15; ++k)
      for (int i = 0; i < 6; ++i) EXPECT_EQ(octaves[k]->Filled(i), 0) << k << " " << i;
    freeData(seq);
  }
  // Cache slots of another size than the level are passed over; the slot
  // of the right size next to them stays empty too.
  struct Case {
    const char *what;
    int slot;
    std::pair<int, int> size;
    int other;
  };
  const Case cases[] = {
      {"orientation slot narrower", 1, {12, 9}, 4},
      {"magnitude slot narrower", 4, {12, 9}, 1},
      {"orientation slot shorter", 1, {11, 10}, 4},
      {"magnitude slot shorter", 4, {11, 10}, 1},
  };
  for (const Case &c : cases) {
    std::vector<std::pair<int, int>> sizes(6, {12, 10});
    sizes[c.slot] = c.size;
    Octave o(sizes);
    ST_Seq *seq = seqWith({{0, 2}}, false);
    ZqFillGradientCache(seq, &o.gp, &o.dp, 1, 3);
    EXPECT_EQ(o.Filled(c.other), 0) << c.what;
    EXPECT_EQ(o.Filled(c.slot), 0) << c.what;
    freeData(seq);
  }
  ZqReleaseMemStorage(&storage);
}

}  // namespace
