/*
 * Builds synthetic keypoint sub-templates for matcher tests from a cached master finger.
 * MakeSynthPair places true keypoints in a 96 x 96 template window and maps each one to the sample
 * side through the inverse of a rotation plus translation. Both sides get descriptors from 256
 * rotated ridge-intensity comparisons, then one-sided outliers are added, the sample is shuffled,
 * and binarised images are rendered on request. IdentityScene, ShiftedViews, SecondPress and
 * NoisyShiftedPress build fixed scenes with random descriptors. Each ST_SubTemplate made here
 * points into vectors its owner holds, so after those vectors change the record has to be built
 * again.
 */
#include "zq_synth_keypoints.h"

#include <cmath>
#include <map>
#include <utility>

#include "fingers/synth_fingers.h"
#include "src/features/ZqBinImg.h"
#include "src/features/ZqMatchCheck.h"
#include "src/image/ZqImage.h"

namespace zq_test {
namespace {

// One keypoint before it is split into groups.
struct Kp {
  // The feature exactly as it will be stored in the sub-template.
  ST_Feature f;
  // 0 or 1; Fill stores every group-0 feature before any group-1 feature.
  int group;
};

// Offsets of the 256 intensity comparisons, within 9 px of the keypoint.
struct Pattern {
  // Bit i compares the ridge value at offset (u1[i], v1[i]) with the one at (u2[i], v2[i]). The
  // fixed seed gives every Pattern the same offsets, so template and sample descriptors come from
  // one pattern.
  float u1[256], v1[256], u2[256], v2[256];
  Pattern() {
    fingers::Rng rng(0x5eedu);
    for (int i = 0; i < 256; ++i) {
      u1[i] = static_cast<float>(rng.Uniform(-9, 9));
      v1[i] = static_cast<float>(rng.Uniform(-9, 9));
      u2[i] = static_cast<float>(rng.Uniform(-9, 9));
      v2[i] = static_cast<float>(rng.Uniform(-9, 9));
    }
  }
};

// Built on the first call and shared by every later Describe.
const Pattern &ThePattern() {
  static const Pattern p;
  return p;
}

// Descriptor at master point (mx, my) with the pattern turned by phi.
void Describe(const fingers::MasterFinger &m, double mx, double my, double phi, ST_Feature *f) {
  const Pattern &p = ThePattern();
  // Offset (u, v) lands at (mx + c*u - s*v, my + s*u + c*v). For example, phi = pi/2 sends (3, 0)
  // to (mx, my + 3).
  const double c = std::cos(phi), s = std::sin(phi);
  // Clear all words first, because the loop below only sets bits.
  for (int w = 0; w < ZQ_DESCR_WORDS; ++w) f->descr[w] = 0;
  for (int i = 0; i < 256; ++i) {
    const double a = m.RidgeAt(mx + c * p.u1[i] - s * p.v1[i], my + s * p.u1[i] + c * p.v1[i]);
    const double b = m.RidgeAt(mx + c * p.u2[i] - s * p.v2[i], my + s * p.u2[i] + c * p.v2[i]);
    // Bit i goes to word i / 32 at position i % 32. For example, bit 40 is bit 8 of word 1.
    if (a > b) f->descr[i / 32] |= 1u << (i % 32);
  }
}

// Master finger `finger` of population 37, made once.
const fingers::MasterFinger &TheMaster(int finger) {
  // The map owns each finger's master and never erases one, so the returned references stay valid
  // across calls. operator[] inserts an empty pointer the first time a finger is asked for.
  static std::map<int, std::unique_ptr<fingers::MasterFinger>> cache;
  auto &m = cache[finger];
  if (!m) m = std::make_unique<fingers::MasterFinger>(fingers::MakeMaster(fingers::PopulationFinger(37, finger)));
  return *m;
}

// Side of every rendered window, in pixels.
const int kSide = 96;

// Binarises the 96 x 96 window whose pixel (x, y) shows master point
// toMaster(x, y), with the bit-image builder of the extraction.
template <class F>
void RenderBits(const fingers::MasterFinger &m, F toMaster, std::vector<uint64_t> *bits,
                std::vector<uint8_t> *mask) {
  const ST_Size size = {kSide, kSide};
  ST_Image *img = ZqCreateImage(&size, DEPTH_8U);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double mx, my;
      toMaster(x, y, &mx, &my);
      // A ridge value of 1 gives grey 28 and -1 gives 228. Results are clamped to 0..255 before
      // the byte cast.
      const double v = 128.0 - 100.0 * m.RidgeAt(mx, my);  // dark ridges
      img->imageData[y * img->rowBytes + x] =
          static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  const uint16_t words = ZqBinImgWordCount(kSide, kSide);
  // One word beyond the count, all zero. ZqGenBinImg writes through out; its word count is not
  // kept.
  bits->assign(words + 1u, 0);
  uint64_t *out = bits->data();
  uint16_t count = 0;
  ZqGenBinImg(img, &out, &count);
  ZqReleaseImage(&img);
  // Every bit set: all 96 * 96 pixels valid, in 1152 bytes plus one.
  mask->assign(kSide * kSide / 8 + 1, 0xFF);
}

// Clears feat and refills it in group order, keeping the kps order inside each group, so the
// record built from it can split the array at n0.
void Fill(std::vector<Kp> *kps, std::vector<ST_Feature> *feat, ST_SubTemplate *t) {
  feat->clear();
  int n0 = 0;
  for (int g = 0; g < 2; ++g) {
    for (const Kp &k : *kps) {
      if (k.group != g) continue;
      feat->push_back(k.f);
      if (g == 0) ++n0;
    }
  }
  *t = SubTemplateOver(feat, n0, static_cast<int>(feat->size()) - n0);
}

// Keypoints at xy, all at orientation 0.3, with descriptors drawn from rng.
std::vector<ST_Feature> FeaturesAt(const std::vector<std::pair<float, float>> &xy, fingers::Rng *rng) {
  std::vector<ST_Feature> out;
  for (const auto &p : xy) {
    ST_Feature f{};
    f.x = p.first;
    f.y = p.second;
    f.ori = 0.3f;
    // Each word takes the low 32 bits of one rng draw. The same seed and point list give the same
    // descriptors.
    for (uint32_t &w : f.descr) w = static_cast<uint32_t>(rng->Next());
    out.push_back(f);
  }
  return out;
}

}  // namespace

// The record only points at features->data(). Each group count must fit a uint8_t, and classNum is
// 2 even when group 1 is empty.
ST_SubTemplate SubTemplateOver(std::vector<ST_Feature> *features, int group0, int group1) {
  ST_SubTemplate t{};
  t.pTemplateFeature = features->data();
  t.nFeatureNum[0] = static_cast<uint8_t>(group0);
  t.nFeatureNum[1] = static_cast<uint8_t>(group1);
  t.classNum = 2;
  // Buffer size covers every feature of both groups.
  t.featBufSize = static_cast<uint32_t>(ZQ_FEATURE_BYTES * features->size());
  return t;
}

void AttachImages(ST_SubTemplate *t, std::vector<uint64_t> *bits, std::vector<uint8_t> *mask) {
  t->templateBinDiscr = reinterpret_cast<uint8_t *>(bits->data());
  t->templatePixValid = mask->data();
  t->binWordCnt = ZqBinImgWordCount(kSide, kSide);
  // 96 * 96 / 64 * 8 + 8 = 1160 bytes and 1153 mask bytes. These match the vectors sized elsewhere
  // in this file.
  t->binBufSize = kSide * kSide / 64 * 8 + 8;
  t->maskBufSize = kSide * kSide / 8 + 1;
}

std::unique_ptr<SynthPair> MakeSynthPair(const SynthPairParams &params) {
  const fingers::MasterFinger &m = TheMaster(params.finger);
  fingers::Rng rng(params.seed);
  auto out = std::make_unique<SynthPair>();
  out->params = params;
  // The template window is 96 x 96 master pixels around the pattern centre.
  const fingers::Point centre = m.PatternCenter();
  // Master coordinates of window pixel (0, 0), which puts the pattern centre at window pixel (48,
  // 48).
  const double ox = centre.x - 48, oy = centre.y - 48;
  const double c = std::cos(params.angle), s = std::sin(params.angle);
  // Sample position of template point (x, y): the inverse of the rigid map.
  auto toSample = [&](double x, double y, double *xs, double *ys) {
    // The forward map sends a sample point to (c*xs - s*ys + tx, s*xs + c*ys + ty). This inverts
    // it. For example, with angle 0, tx 6.5 and ty -4.25, template (50, 50) is sample (43.5,
    // 54.25).
    const double dx = x - params.tx, dy = y - params.ty;
    *xs = c * dx + s * dy;
    *ys = -s * dx + c * dy;
  };

  std::vector<Kp> tplKps, smpKps;
  std::vector<std::pair<double, double>> used;
  // Rejects a candidate within 4 px, in template coordinates, of any true keypoint already placed.
  auto farFromUsed = [&](double x, double y) {
    for (const auto &u : used)
      if (std::hypot(u.first - x, u.second - y) < 4.0) return false;
    return true;
  };
  auto randomOri = [&] { return static_cast<float>(rng.Uniform(-3.0, 3.0)); };
  // Draws positions until trueCount are accepted. Rejected draws still consume rng, so a seed
  // fixes the whole set.
  while (static_cast<int>(tplKps.size()) < params.trueCount) {
    const double x = rng.Uniform(4, 92), y = rng.Uniform(4, 92);
    double xs, ys;
    toSample(x, y, &xs, &ys);
    // Both the template position and its sample image must lie in 4..92.
    if (xs < 4 || xs > 92 || ys < 4 || ys > 92 || !farFromUsed(x, y)) continue;
    used.emplace_back(x, y);
    const double phi = m.OrientationAt(ox + x, oy + y) - 1.2;  // about -1.2 .. 1.9
    // The group follows the sign of the ridge at the point. The sample partner copies it, so true
    // pairs share a group.
    const int group = m.RidgeAt(ox + x, oy + y) > 0 ? 0 : 1;
    Kp t{};
    t.group = group;
    t.f.x = static_cast<float>(x);
    t.f.y = static_cast<float>(y);
    t.f.ori = static_cast<float>(phi);
    Describe(m, ox + x, oy + y, phi, &t.f);
    tplKps.push_back(t);
    // The sample sees it a little off, with a slightly different angle.
    Kp k{};
    k.group = group;
    const double ex = rng.Uniform(-params.posError, params.posError);
    const double ey = rng.Uniform(-params.posError, params.posError);
    const double dphi = rng.Uniform(-0.03, 0.03);
    k.f.x = static_cast<float>(xs + ex);
    k.f.y = static_cast<float>(ys + ey);
    // Orientations are measured with rows running up (as the detector does):
    // the sample sees them turned the other way from its pixel grid.
    k.f.ori = static_cast<float>(phi + params.angle + dphi);
    // The sample's noisy position mapped forward into master coordinates. The descriptor is read
    // where the sample reports the point, so posError also disturbs the descriptor.
    const double mx = ox + params.tx + c * k.f.x - s * k.f.y;
    const double my = oy + params.ty + s * k.f.x + c * k.f.y;
    // Turned by phi + dphi in master coordinates rather than by k.f.ori, which also holds
    // params.angle.
    Describe(m, mx, my, phi + dphi, &k.f);
    // Draws may hit the same bit twice and cancel out, so at most bitFlips bits differ.
    for (int b = 0; b < params.bitFlips; ++b) {
      const uint32_t bit = rng.Below(256);
      k.f.descr[bit / 32] ^= 1u << (bit % 32);
    }
    smpKps.push_back(k);
  }
  // Keypoints seen on one side only: elsewhere on the finger.
  auto outlier = [&](std::vector<Kp> *kps) {
    Kp k{};
    k.group = static_cast<int>(rng.Below(2));
    k.f.x = static_cast<float>(rng.Uniform(4, 92));
    k.f.y = static_cast<float>(rng.Uniform(4, 92));
    k.f.ori = randomOri();
    // The descriptor comes from a random master point up to 70 by 90 px from the centre. That
    // point is unrelated to the stored position, so these keypoints match nothing on purpose.
    Describe(m, centre.x + rng.Uniform(-70, 70), centre.y + rng.Uniform(-90, 90), k.f.ori, &k.f);
    kps->push_back(k);
  };
  // Sample outliers are drawn before template outliers; swapping the two lines changes every later
  // draw.
  for (int i = 0; i < params.sampleOutliers; ++i) outlier(&smpKps);
  for (int i = 0; i < params.tplOutliers; ++i) outlier(&tplKps);
  // Fisher-Yates shuffle of the sample only. Fill then regroups it while keeping the shuffled
  // order within each group.
  for (size_t i = smpKps.size(); i > 1; --i)
    std::swap(smpKps[i - 1], smpKps[rng.Below(static_cast<uint32_t>(i))]);
  Fill(&smpKps, &out->sampleFeat, &out->sample);
  Fill(&tplKps, &out->tplFeat, &out->tpl);
  if (params.images) {
    // Template pixel (x, y) shows master point (ox + x, oy + y).
    RenderBits(m, [&](int x, int y, double *mx, double *my) {
      *mx = ox + x;
      *my = oy + y;
    }, &out->tplBits, &out->tplMask);
    // Sample pixel (x, y) goes through the same forward map as the sample keypoints above.
    RenderBits(m, [&](int x, int y, double *mx, double *my) {
      *mx = ox + params.tx + c * x - s * y;
      *my = oy + params.ty + s * x + c * y;
    }, &out->sampleBits, &out->sampleMask);
    // Without images the image fields keep the zeroes of the value-initialised record.
    AttachImages(&out->tpl, &out->tplBits, &out->tplMask);
    AttachImages(&out->sample, &out->sampleBits, &out->sampleMask);
  }
  return out;
}

IdentityScene::IdentityScene(const std::vector<std::pair<float, float>> &xy, int maskCols) {
  fingers::Rng rng(1234);
  smpFeat = FeaturesAt(xy, &rng);
  tplFeat = smpFeat;
  // 96 * 96 / 64 + 1 = 145 words of random bits, not a ridge image, copied unchanged to the
  // sample.
  tplBits.resize(96 * 96 / 64 + 1);
  for (uint64_t &w : tplBits) w = rng.Next() | (rng.Next() << 32);
  smpBits = tplBits;
  tplMask.assign(96 * 96 / 8 + 1, 0xFF);
  // Bit (y * 96 + x) % 8 of byte (y * 96 + x) / 8 marks pixel (x, y) valid. For example, pixel (3,
  // 1) is bit 3 of byte 12. maskCols 0 leaves the whole sample invalid.
  smpMask.assign(96 * 96 / 8 + 1, 0);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < maskCols; ++x) smpMask[(y * 96 + x) / 8] |= 1u << ((y * 96 + x) % 8);
  Rebuild();
}

void IdentityScene::Rebuild() {
  // All keypoints go in group 0. Tests call this again after changing the vectors, since growth
  // can move their storage.
  sample = SubTemplateOver(&smpFeat, static_cast<int>(smpFeat.size()), 0);
  tpl = SubTemplateOver(&tplFeat, static_cast<int>(tplFeat.size()), 0);
  AttachImages(&sample, &smpBits, &smpMask);
  AttachImages(&tpl, &tplBits, &tplMask);
}

ShiftedViews::ShiftedViews(const std::vector<std::pair<float, float>> &xy,
                           const std::vector<int> &offsets) {
  const fingers::MasterFinger &m = TheMaster(3);
  const fingers::Point centre = m.PatternCenter();
  const double ox = centre.x - 48, oy = centre.y - 48;
  fingers::Rng rng(4321);
  const std::vector<ST_Feature> all = FeaturesAt(xy, &rng);
  const size_t n = offsets.size();
  feat.resize(n);
  bits.resize(n);
  mask.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const float off = static_cast<float>(offsets[i]);
    for (ST_Feature f : all) {
      // View i starts offsets[i] columns into the finger. Only columns in 0..95 are kept; rows are
      // not filtered.
      f.x -= off;
      if (f.x >= 0.0f && f.x < kSide) feat[i].push_back(f);
    }
    RenderBits(m, [&](int x, int y, double *mx, double *my) {
      *mx = ox + off + x;
      *my = oy + y;
    }, &bits[i], &mask[i]);
  }
  // Records are built only after every vector is final, since a push_back into feat[i] could move
  // the array a record points to.
  for (size_t i = 0; i < n; ++i) {
    view.push_back(SubTemplateOver(&feat[i], static_cast<int>(feat[i].size()), 0));
    AttachImages(&view[i], &bits[i], &mask[i]);
  }
}

SecondPress::SecondPress(const std::vector<std::pair<float, float>> &xy, float dx, float dy,
                         float stretch, const std::vector<int> &renewed) {
  const fingers::MasterFinger &m = TheMaster(3);
  const fingers::Point centre = m.PatternCenter();
  const double ox = centre.x - 48, oy = centre.y - 48;
  // Sample position of template point (x, y).
  auto pull = [stretch](double x, double y, double *qx, double *qy) {
    // qx = x + stretch * e * |e| / 2304. For example, with stretch 2, x = 96 gives 98, x = 24
    // gives 23.5, and column 48 stays put.
    const double e = x - 48.0;
    *qx = x + stretch * e * fabs(e) / (48.0 * 48.0);
    *qy = y;
  };
  fingers::Rng rng(2468);
  tplFeat = FeaturesAt(xy, &rng);
  for (size_t i = 0; i < tplFeat.size(); ++i) {
    ST_Feature f = tplFeat[i];
    double qx, qy;
    pull(f.x, f.y, &qx, &qy);
    f.x = static_cast<float>(qx - dx);
    f.y = static_cast<float>(qy - dy);
    // New descriptor words are drawn only for indices listed in renewed, after FeaturesAt's draws
    // and before the window check.
    for (int r : renewed)
      if (static_cast<size_t>(r) == i)
        for (uint32_t &w : f.descr) w = static_cast<uint32_t>(rng.Next());
    // Points pulled or shifted out of the window on either axis are dropped from the sample only.
    if (f.x >= 0.0f && f.x < kSide && f.y >= 0.0f && f.y < kSide) smpFeat.push_back(f);
  }
  RenderBits(m, [&](int x, int y, double *mx, double *my) {
    *mx = ox + x;
    *my = oy + y;
  }, &tplBits, &tplMask);
  // Sample pixel (x, y) shows the template point the pull brings there
  // (a few fixed-point steps invert it).
  RenderBits(m, [&](int x, int y, double *mx, double *my) {
    // Starts at the wanted point. Each step adds the gap between the target x + dx and where the
    // pull currently sends px.
    double px = x + dx, py = y + dy;
    for (int it = 0; it < 8; ++it) {
      double qx, qy;
      pull(px, py, &qx, &qy);
      px += x + dx - qx;
      py += y + dy - qy;
    }
    *mx = ox + px;
    *my = oy + py;
  }, &smpBits, &smpMask);
  sample = SubTemplateOver(&smpFeat, static_cast<int>(smpFeat.size()), 0);
  tpl = SubTemplateOver(&tplFeat, static_cast<int>(tplFeat.size()), 0);
  AttachImages(&sample, &smpBits, &smpMask);
  AttachImages(&tpl, &tplBits, &tplMask);
}

std::unique_ptr<SecondPress> NoisyShiftedPress(int shift, int flips) {
  const float d = static_cast<float>(shift);
  std::vector<std::pair<float, float>> xy;
  // A 3 x 2 grid 12 px apart from (d + 4, d + 4). For example, d = 50 gives columns 54, 66, 78 and
  // rows 54, 66.
  for (int i = 0; i < 6; ++i) xy.emplace_back(d + 4 + (i % 3) * 12, d + 4 + (i / 3) * 12);
  // With no stretch and a shift of (d, d), the sample sees the grid at columns 4, 16, 28 and rows
  // 4, 16.
  auto press = std::make_unique<SecondPress>(xy, d, d, 0.0f, std::vector<int>{});
  uint64_t r = 88172645463325252ull;
  // Xorshift steps with shifts 13, 7 and 17, separate from fingers::Rng, so flips and extra
  // descriptors repeat for each call.
  const auto next = [&r] {
    r ^= r << 13;
    r ^= r >> 7;
    r ^= r << 17;
    return r;
  };
  for (uint64_t &w : press->smpBits)
    for (int b = 0; b < 64; ++b)
      if (next() % 32 < static_cast<uint64_t>(flips)) w ^= 1ull << b;
  // Columns 6, 14, 22, 30, 38 by rows 26, 32, 38, 44: 20 keypoints.
  for (int xs = 6; xs <= 38; xs += 8) {
    for (int ys = 26; ys <= 44; ys += 6) {
      ST_Feature f{};
      f.x = static_cast<float>(xs);
      f.y = static_cast<float>(ys);
      f.ori = 0.3f;
      for (uint32_t &w : f.descr) w = static_cast<uint32_t>(next());
      press->smpFeat.push_back(f);
    }
  }
  // Rebuilt because smpFeat grew and may have moved. tpl still points at the unchanged tplFeat.
  press->sample = SubTemplateOver(&press->smpFeat, static_cast<int>(press->smpFeat.size()), 0);
  AttachImages(&press->sample, &press->smpBits, &press->smpMask);
  press->sample.templateQuality = 90;
  press->tpl.templateQuality = 90;
  return press;
}

}  // namespace zq_test
