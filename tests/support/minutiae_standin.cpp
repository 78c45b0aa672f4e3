/*
 * Defines the detector and matcher entry points that the code under test calls, all driven by one
 * process-wide State that tests script and then inspect. get_minutiae records each call and
 * returns the depth error or the scripted result. Otherwise it builds a calloc'd list from the
 * scripted minutiae, a thresholded copy of the input and five zeroed 2 x 2 maps. release_minutiae
 * frees a list and drops its theta entries, and LiveLists counts lists handed out minus lists
 * released. bz_prepare_probe and bz_score_gallery record their inputs and answer from PairsFor and
 * the queue of scripted scores.
 */
#include "support/minutiae_standin.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace minutiae_standin {

struct State {
  std::vector<Minutia> minutiae;
  int result = 0;
  std::vector<int> scores;
  // Index of the next score to hand out from scores; ScriptScores sets it back to 0.
  size_t next_score = 0;
  std::vector<DetectCall> detect_calls;
  std::vector<xyt_record> probes;
  std::vector<ScoreCall> score_calls;
  // Keyed by the address of each handed-out minutia, so lfs_minutia_to_xyt can report the scripted
  // angle that lfs_minutia does not carry.
  std::map<const lfs_minutia *, int> theta;  // scripted theta of each live minutia
  int live_lists = 0;
  int binarized_w = 0, binarized_h = 0;  // 0 x 0: the input's size
};

// A function-local static, so the state exists before the first call and every call in the process
// shares it.
State &S() {
  static State state;
  return state;
}

// Four zeroed ints, the 2 x 2 map reported through *omw and *omh; nothing in this file frees them.
int *NewMap() { return static_cast<int *>(std::calloc(4, sizeof(int))); }

// Also clears theta and live_lists, so lfs_minutia_to_xyt on a minutia handed out before the reset
// throws from map::at.
void Reset() { S() = State(); }

void ScriptDetection(std::vector<Minutia> minutiae, int result) {
  S().minutiae = std::move(minutiae);
  S().result = result;
}

void ScriptBinarizedSize(int w, int h) {
  S().binarized_w = w;
  S().binarized_h = h;
}

void ScriptScores(std::vector<int> scores) {
  S().scores = std::move(scores);
  S().next_score = 0;
}

// Example: a probe of 12 minutiae reports 1012, and bz_score_gallery records whatever it is passed
// as probe_pairs.
int PairsFor(int n) { return 1000 + n; }

const std::vector<DetectCall> &DetectCalls() { return S().detect_calls; }
const std::vector<xyt_record> &PreparedProbes() { return S().probes; }
const std::vector<ScoreCall> &ScoreCalls() { return S().score_calls; }
int LiveLists() { return S().live_lists; }

}  // namespace minutiae_standin

using minutiae_standin::S;
using minutiae_standin::NewMap;

extern "C" int get_minutiae(lfs_minutiae **ominutiae, int **oquality_map, int **odirection_map,
                            int **olow_contrast_map, int **olow_flow_map,
                            int **ohigh_curve_map, int *omw, int *omh, unsigned char **obdata,
                            int *obw, int *obh, int *obd, const unsigned char *idata, int iw,
                            int ih, int id, double ppmm, const lfs_params *params) {
  // Recorded before any check, so rejected calls also appear in DetectCalls; the perimeter flag is
  // copied now because the params object may change after the call.
  S().detect_calls.push_back({iw, ih, id, ppmm, params, params->remove_perimeter_minutiae});
  if (id != 8) {
    std::fputs("ERROR : get_minutiae : input image pixel ", stderr);
    dprintf(STDERR_FILENO, "depth = %d != 8.\n", id);
    return -2;
  }
  // A scripted non-zero result returns with no outputs set and no list counted as live.
  if (S().result != 0) return S().result;

  auto *list = static_cast<lfs_minutiae *>(std::calloc(1, sizeof(lfs_minutiae)));
  list->count = list->capacity = static_cast<int32_t>(S().minutiae.size());
  // One slot more than count, so an empty script still gets a non-null array.
  list->list = static_cast<lfs_minutia **>(
      std::calloc(S().minutiae.size() + 1, sizeof(lfs_minutia *)));
  for (size_t i = 0; i < S().minutiae.size(); i++) {
    const minutiae_standin::Minutia &m = S().minutiae[i];
    auto *out = static_cast<lfs_minutia *>(std::calloc(1, sizeof(lfs_minutia)));
    out->x = m.x;
    // Example: ih 100 and scripted y 30 store 70, and lfs_minutia_to_xyt gives back 100 - 70 = 30.
    out->y = ih - m.y;  // a row; lfs_minutia_to_xyt turns it back
    out->reliability = m.reliability;
    // One-element buffers, so release_minutiae has a non-null pointer to free for each minutia.
    out->neighbors = static_cast<int32_t *>(std::calloc(1, sizeof(int32_t)));
    out->ridge_counts = static_cast<int32_t *>(std::calloc(1, sizeof(int32_t)));
    list->list[i] = out;
    S().theta[out] = m.theta;
  }
  S().live_lists++;

  // Dark pixels are ridges: 0, the rest 255.
  auto *bdata = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(iw) * ih));
  for (size_t i = 0; i < static_cast<size_t>(iw) * ih; i++) bdata[i] = idata[i] < 128 ? 0 : 255;

  *ominutiae = list;
  *oquality_map = NewMap();
  *odirection_map = NewMap();
  *olow_contrast_map = NewMap();
  *olow_flow_map = NewMap();
  *ohigh_curve_map = NewMap();
  *omw = *omh = 2;
  *obdata = bdata;
  const bool scripted = S().binarized_w != 0 || S().binarized_h != 0;
  *obw = scripted ? S().binarized_w : iw;
  *obh = scripted ? S().binarized_h : ih;
  *obd = 8;
  return 0;
}

extern "C" int lfs_minutia_to_xyt(int *x, int *y, int *theta, const lfs_minutia *minutia,
                                  int, int ih) {
  *x = minutia->x;
  *y = ih - minutia->y;
  *theta = S().theta.at(minutia);
  return 0;
}

extern "C" void release_minutiae(lfs_minutiae *minutiae) {
  if (minutiae == nullptr) return;
  // Walks count, which get_minutiae set equal to capacity and the scripted size.
  for (int i = 0; i < minutiae->count; i++) {
    S().theta.erase(minutiae->list[i]);
    std::free(minutiae->list[i]->neighbors);
    std::free(minutiae->list[i]->ridge_counts);
    std::free(minutiae->list[i]);
  }
  std::free(minutiae->list);
  std::free(minutiae);
  S().live_lists--;
}

extern "C" int bz_compare_x_y(const void *a, const void *b) {
  const int *ra = static_cast<const int *>(a);
  const int *rb = static_cast<const int *>(b);
  // Orders pairs of ints by the first, then the second: (3, 9) sorts before (4, 0), and (3, 1)
  // before (3, 2).
  if (ra[0] != rb[0]) return ra[0] < rb[0] ? -1 : 1;
  if (ra[1] != rb[1]) return ra[1] < rb[1] ? -1 : 1;
  return 0;
}

extern "C" int bz_prepare_probe(const xyt_record *probe) {
  S().probes.push_back(*probe);
  return minutiae_standin::PairsFor(probe->count);
}

extern "C" int bz_score_gallery(int probe_pairs, const xyt_record *probe,
                                const xyt_record *gallery) {
  S().score_calls.push_back({probe_pairs, *probe, *gallery});
  // Each scripted score is used once, in order; after they run out every call returns 0 but is
  // still recorded.
  if (S().next_score < S().scores.size()) return S().scores[S().next_score++];
  return 0;
}
