// Keypoint sub-templates of one synthetic finger seen twice under a known
// rigid transform, with descriptors sampled from the finger's ridge image:
// the pairing and transform search must find the transform again.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "src/ZqAlg/ZqSubTemplate.h"

namespace zq_test {

struct SynthPairParams {
  uint64_t seed = 1;
  int trueCount = 40;     // keypoints seen in both sub-templates
  int sampleOutliers = 17;  // sample keypoints with no template partner
  int tplOutliers = 17;     // template keypoints with no sample partner
  float angle = 0.25f;    // rotation of the sample->template map, radians
  float tx = 6.5f;        // its translation, pixels
  float ty = -4.25f;
  float posError = 0.1f;  // sample positions off by up to this, pixels
  int bitFlips = 8;       // descriptor bits of each sample keypoint flipped
  int finger = 3;         // finger number of the population the keypoints come from
  bool images = false;    // also render the binarised images and masks (96 x 96)
};

// Two sub-templates over their own feature arrays (not from the allocator;
// never release them). Keypoints sit in two groups; true pairs share their
// group. Sample order is shuffled.
struct SynthPair {
  SynthPairParams params;
  std::vector<ST_Feature> sampleFeat, tplFeat;
  ST_SubTemplate sample{}, tpl{};
  // Binarised images and all-valid masks (params.images): 16-aligned words.
  std::vector<uint64_t> sampleBits, tplBits;
  std::vector<uint8_t> sampleMask, tplMask;
  SynthPair() = default;
  SynthPair(const SynthPair &) = delete;
  SynthPair &operator=(const SynthPair &) = delete;
};

std::unique_ptr<SynthPair> MakeSynthPair(const SynthPairParams &params);

// Points t's images at bits and mask (96 x 96 sizes, binWordCnt set).
void AttachImages(ST_SubTemplate *t, std::vector<uint64_t> *bits, std::vector<uint8_t> *mask);

// A sub-template over features (group 0 first): the record points into the
// vector, which must outlive it.
ST_SubTemplate SubTemplateOver(std::vector<ST_Feature> *features, int group0, int group1);

// Both sides of one constructed comparison under the identity transform:
// keypoints at xy on both sides with the same random descriptors,
// identical bit images, the template's mask all valid and the sample's
// covering the columns below maskCols (96 x 96).
struct IdentityScene {
  std::vector<ST_Feature> smpFeat, tplFeat;
  std::vector<uint64_t> smpBits, tplBits;
  std::vector<uint8_t> smpMask, tplMask;
  ST_SubTemplate sample{}, tpl{};

  IdentityScene(const std::vector<std::pair<float, float>> &xy, int maskCols);
  IdentityScene(const IdentityScene &) = delete;
  // Makes both sub-templates again over all of smpFeat and tplFeat, after a
  // test changed or added keypoints.
  void Rebuild();
  IdentityScene &operator=(const IdentityScene &) = delete;
};

// One finger seen through the 96 x 96 window at several column offsets:
// view i holds the keypoints (given in finger coordinates, with the same
// random descriptors in every view) whose column falls inside it, and the
// finger's binarised ridges there; masks all valid. A point at column x of
// view i is at column x + offsets[i] - offsets[j] of view j.
struct ShiftedViews {
  std::vector<std::vector<ST_Feature>> feat;
  std::vector<std::vector<uint64_t>> bits;
  std::vector<std::vector<uint8_t>> mask;
  std::vector<ST_SubTemplate> view;

  ShiftedViews(const std::vector<std::pair<float, float>> &xy, const std::vector<int> &offsets);
  ShiftedViews(const ShiftedViews &) = delete;
  ShiftedViews &operator=(const ShiftedViews &) = delete;
};

// One finger pressed twice. The template sees the 96 x 96 window at the
// finger's origin; the second press (the sample) sees it moved by (dx, dy)
// and stretched sideways, elastically, about the middle column: template
// point (x, y) is at sample point (x + stretch * e * |e| / 48^2 - dx, y - dy)
// with e = x - 48, a pull that grows with the square of the distance from
// column 48 and reaches `stretch` pixels at the window's sides. Keypoints are given in template coordinates, all at
// orientation 0.3 on both sides; those listed in `renewed` get a new random
// descriptor in the sample (a pair no descriptor comparison finds, only the
// recall). Sample keypoints outside the window are dropped. Ridges are
// rendered under the same map; masks all valid.
struct SecondPress {
  std::vector<ST_Feature> smpFeat, tplFeat;
  std::vector<uint64_t> smpBits, tplBits;
  std::vector<uint8_t> smpMask, tplMask;
  ST_SubTemplate sample{}, tpl{};

  SecondPress(const std::vector<std::pair<float, float>> &xy, float dx, float dy, float stretch,
              const std::vector<int> &renewed);
  SecondPress(const SecondPress &) = delete;
  SecondPress &operator=(const SecondPress &) = delete;
};

// Six keypoints 12 px apart, seen by both presses `shift` columns and rows
// from the window's origin; the sample's ridge bits get `flips` of every 32
// flipped at random, and 20 keypoints of its own (random descriptors) at
// columns 6-38 and rows 26-44. Quality 90 on both sides. Under the
// classifier of sensor type 9 at a threshold of 6, shift 50 with 4 flips
// is cut.
std::unique_ptr<SecondPress> NoisyShiftedPress(int shift, int flips);

// Eight keypoints whose convex hull is a 9 x 11 rectangle (area 99), and
// eight whose hull is 10 x 10 (area 100): the two sides of the hull-area cut
// that turns an 8-inlier score into 1.
inline const std::vector<std::pair<float, float>> &Hull99Points() {
  static const std::vector<std::pair<float, float>> xy = {
      {10, 10}, {19, 10}, {10, 21}, {19, 21}, {12, 13}, {17, 12}, {14, 18}, {16, 16}};
  return xy;
}
inline const std::vector<std::pair<float, float>> &Hull100Points() {
  static const std::vector<std::pair<float, float>> xy = {
      {10, 10}, {20, 10}, {10, 20}, {20, 20}, {12, 13}, {17, 12}, {14, 18}, {16, 16}};
  return xy;
}

}  // namespace zq_test
