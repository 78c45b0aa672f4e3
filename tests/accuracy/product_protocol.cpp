/*
 * Runs the product identification protocol over a corpus and tallies the outcomes into a
 * ProductResult, writing one CSV row per identified press. It picks the enrolled fingers and
 * enrols the first k impressions of each into a numbered slot in the global template store, then
 * marks each slot valid. It then identifies every remaining press against all slots at once. The
 * enrolment and identification passes share the corpus index through enrol_press, so an impression
 * used or tried for enrolment is never identified. When a truth map is given, a TraceRecorder
 * hooked into the matcher collects each press's comparisons, and Traced reduces them to the stage
 * where a genuine press was lost.
 */
#include "accuracy/product_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "src/ZqAlg/quorv_action_mode.h"
#include "src/ZqAlg/ZqEnrollByTemplate.h"
#include "src/ZqAlg/ZqEnrollTemplate.h"
#include "src/ZqAlg/ZqFarLevel.h"
#include "src/ZqAlg/ZqMachInfo.h"
#include "src/ZqAlg/ZqTemplateUpdate.h"
#include "src/ZqAlg/ZqVerifyByTemplate.h"

namespace accuracy {

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time since the given point, in seconds as a double.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// True when sub-template t belongs to enrolled finger slot.
bool OfSlot(const ST_SubTemplate *t, int slot) {
  // A slot outside the table, or one with no enrolled template, owns no sub-template.
  if (slot < 0 || slot >= MAX_FINGERS_SUPPORTED || gEnrolledTemplate[slot] == nullptr) return false;
  const ST_SubTemplate *first = gEnrolledTemplate[slot]->subtemplates;
  // Pointer range test: t must lie inside the slot's fixed array of MAX_SUBTEMPLATES_PER_FINGER
  // sub-templates, whichever side of the comparison it was on.
  return t >= first && t < first + MAX_SUBTEMPLATES_PER_FINGER;
}

// Where a genuine press of slot was lost: its best comparison with the
// slot's sub-templates (highest score, then most inliers).
TracedComparison Traced(const TraceRecorder &recorder, bool has_sample, bool accepted,
                        int named, int slot, int threshold, int inlier_limit) {
  TracedComparison c;
  for (const ZqVerifyTrace &t : recorder.Traces()) {
    // Only comparisons that touch the expected slot, as template or as sample, are candidates.
    if (!OfSlot(t.tpl, slot) && !OfSlot(t.sample, slot)) continue;
    // The kept trace is replaced only on a strictly higher score, or on an equal score with more
    // inliers, so among full ties the first recorded wins.
    if (c.figures.compared && (t.score < c.figures.t.score ||
                               (t.score == c.figures.t.score && t.inliers <= c.figures.t.inliers)))
      continue;
    c.figures.compared = true;
    c.figures.t = t;
  }
  // The kept copy is stripped of its pointers; only the figures are reported past this press.
  c.figures.t.sample = c.figures.t.tpl = nullptr;
  c.figures.t.H = nullptr;
  // Accepted and naming the expected slot: lost_at stays empty, which marks the press as kept.
  if (accepted && named == slot) return c;
  // The reasons are tested in this order. Example with threshold 40: a press refused although its
  // best own-slot score was 45 is an identification cut, while one whose best score was 30 goes to
  // LostAt for the matcher stage.
  if (accepted) c.lost_at = "other finger";
  else if (!has_sample) c.lost_at = "no sample";
  else if (!c.figures.compared) c.lost_at = "not compared";
  else if (c.figures.t.score >= threshold) c.lost_at = "identification cut";
  else c.lost_at = LostAt(c.figures, threshold, inlier_limit);
  return c;
}

}  // namespace

ProductResult RunProduct(const DriverAlgorithm &alg, const std::vector<CorpusEntry> &corpus, int k,
                         bool update, std::ostream &csv,
                         const std::map<std::string, PressTruth> *truth) {
  if (k < 1) throw std::invalid_argument("enrol at least one impression per finger");
  std::vector<int> fingers;
  for (const CorpusEntry &e : corpus) {
    // Fingers are collected as runs of equal finger numbers in corpus order; a finger number seen
    // again after another finger starts a new entry.
    if (fingers.empty() || fingers.back() != e.finger) fingers.push_back(e.finger);
  }
  if (fingers.size() < 2) throw std::invalid_argument("the product protocol needs two fingers");
  std::map<int, int> slot_of;  // enrolled finger -> slot
  // Half the distinct fingers, capped at ten slots. For example, 5 fingers enrol the first 2
  // (slots 0 and 1) and 30 fingers enrol 10; the remaining fingers serve only as impostors.
  const int enrolled = std::min<int>(10, static_cast<int>(fingers.size()) / 2);
  for (int i = 0; i < enrolled; ++i) slot_of[fingers[static_cast<size_t>(i)]] = i;

  ProductResult r;
  r.enrolled_fingers = enrolled;
  // Enrolment: the first k impressions of each enrolled finger.
  std::vector<bool> enrol_press(corpus.size(), false);
  std::map<int, int> taken;  // impressions looked at per enrolled finger
  std::map<int, int16_t> next_index;
  for (size_t i = 0; i < corpus.size(); ++i) {
    const auto slot = slot_of.find(corpus[i].finger);
    // taken counts every impression of an enrolled finger, including those past k, so a finger
    // with 6 impressions at k = 8 ends with taken 6. The press is marked before extraction, so a
    // refused enrolment press is still kept out of identification.
    if (slot == slot_of.end() || taken[corpus[i].finger]++ >= k) continue;
    enrol_press[i] = true;
    int code = 0;
    Sample s = alg.ExtractFile(corpus[i].path, QUORV_ACTION_ENROLL, &code);
    if (!s) {
      ++r.enrol_failures;
      continue;
    }
    // Per-finger position of the next sub-template. It advances only on a successful enrolment, so
    // refused presses leave no gaps.
    int16_t &index = next_index[corpus[i].finger];
    uint8_t out = 0;
    const Clock::time_point t0 = Clock::now();
    const int ret = ZqEnrollByTemplate(s.get(), static_cast<int16_t>(slot->second), index, &out);
    r.enrol_seconds += Seconds(t0);
    if (ret != 0) {
      ++r.enrol_failures;
      continue;
    }
    ++index;
    ++r.enrolled_samples;
  }
  // ZqSetTplValidFlag runs for every enrolled slot after the whole enrolment pass, including a
  // slot whose presses were all refused.
  for (const auto &f : slot_of) {
    ZqSetTplValidFlag(static_cast<uint16_t>(f.second));
    // Taking the min with k turns the counter into the number of impressions enrolled or tried; a
    // value below k tells the caller the finger was short.
    r.enrol_impressions[f.first] = std::min(taken[f.first], k);
  }
  // Reset before the identification pass; the same reset follows the pass before returning.
  gQuorvActionMode = 0;

  std::unique_ptr<TraceRecorder> recorder;
  // Constructing the recorder hooks it into the matcher; the unique_ptr releases the hook when
  // RunProduct returns or throws.
  if (truth != nullptr) recorder = std::make_unique<TraceRecorder>();
  csv << "press,slot,result,finger,score,seconds,update\n";
  for (size_t i = 0; i < corpus.size(); ++i) {
    if (enrol_press[i]) continue;
    const auto slot = slot_of.find(corpus[i].finger);
    // -1 marks an impostor press, which must not be accepted.
    const int expected = slot == slot_of.end() ? -1 : slot->second;
    int code = 0;
    Sample s = alg.ExtractFile(corpus[i].path, QUORV_ACTION_IDENTIFY, &code);
    uint16_t fid = 255;
    int16_t flag = 0;
    ST_FullHMatrix h{};
    // Without a sample, the extraction code becomes the row's result and the matcher is not
    // called.
    int ret = code;
    double seconds = 0;
    // Cleared per press so that Traced sees only this press's comparisons.
    if (recorder) recorder->Clear();
    if (s) {
      // Restores the configured far level before every press, so earlier acceptances do not shift
      // later thresholds.
      ZqInitAutoMatchLevel();
      const Clock::time_point t0 = Clock::now();
      ret = ZqVerifyByTemplate(s.get(), &fid, &flag, &h, 1);
      seconds = Seconds(t0);
      r.identify_seconds.push_back(seconds);
    } else {
      ++r.failed_extractions;
    }
    const bool accepted = ret == 0;
    if (recorder) {
      const std::string skin = SkinOf(*truth, corpus[i].Name());
      if (expected >= 0) {
        r.genuine_traced.push_back(Traced(*recorder, s != nullptr, accepted, static_cast<int>(fid),
                                          expected, alg.Threshold(), alg.InlierLimit()));
        r.genuine_traced.back().skin_pair = skin;
      } else {
        TracedComparison c;
        c.skin_pair = skin;
        if (accepted) c.lost_at = "accepted";
        r.impostor_traced.push_back(c);
      }
    }
    // gVerifyScores is read as the last ZqVerifyByTemplate call left it; presses without a sample
    // report 0.
    const int score = s ? static_cast<int>(gVerifyScores) : 0;
    int path = 0;  // the update's path: 1 added, 2..6 replaced
    if (accepted && update) {
      uint32_t updated = 0;
      const Clock::time_point t0 = Clock::now();
      // flag is the update flag this identification reported, passed on unchanged.
      const int up = ZqTemplateUpdate(flag, &updated);
      r.update_seconds += Seconds(t0);
      if (up == 0) {
        path = static_cast<int>(gQuorvMachInfo.updataMode);
        // Path 1 counts as an addition; every other path reported counts as a replacement.
        ++(path == 1 ? r.updates_added : r.updates_replaced);
        // Compared against expected, which is -1 for an impostor press.
        if (static_cast<int>(updated) != expected) ++r.updates_wrong_finger;
      } else {
        ++r.updates_refused;
      }
    }
    if (expected >= 0) {
      ++r.genuine;
      // A genuine press counts as named only when it is accepted with its own slot. Accepted with
      // another slot, it counts as wrong finger; refused, it counts as neither.
      if (accepted && fid == expected) ++r.genuine_named;
      if (accepted && fid != expected) ++r.genuine_wrong_finger;
    } else {
      ++r.impostor;
      if (accepted) ++r.impostor_accepted;
    }
    char line[160];
    // The finger column is -1 when the press was refused, and path stays 0 when no update ran.
    std::snprintf(line, sizeof line, "%s,%d,%d,%d,%d,%.6f,%d\n", corpus[i].Name().c_str(),
                  expected, ret, accepted ? static_cast<int>(fid) : -1, score, seconds, path);
    csv << line;
  }
  gQuorvActionMode = 0;
  return r;
}

}  // namespace accuracy
