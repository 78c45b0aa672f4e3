/*
 * Emulates the type-2 module: the host's framed commands go to AnswerLocked, which switches on the
 * command byte and, for 0x80 and 0x82, on the first payload byte. Presses queue up through Press
 * and are consumed one per 0x81 scan, oldest first. The public setters and counters take mu_, and
 * AnswerLocked, which reads and changes the same state, takes no lock itself. A scan's length
 * follows the current cols and rows, so SetSize also changes how many pixels 0x81 sends.
 */
#include "module_emul/zq4846_model.h"

#include <algorithm>
#include <cmath>

#include "fingers/impression.h"

namespace module_emul {

Zq4846Config Zq4846ConfigFor(uint16_t product_id) {
  Zq4846Config c;
  // Products 0x3b11 to 0x3b14 keep the 80 x 128 8-bit defaults; every other id, known or not,
  // falls through to 80 x 64.
  if (product_id >= 0x3b11 && product_id <= 0x3b14) return c;
  c.cols = 80;
  c.rows = 64;
  // Only 0x3b18 stays 8-bit with chip 0x4843; the rest get 16-bit samples and chip 0x4845.
  c.sixteen_bit = product_id != 0x3b18;
  c.chip_id = c.sixteen_bit ? 0x4845 : 0x4843;
  return c;
}

namespace {

// The raw samples behind an 8-bit image, on the sensor model of the finger
// generator (fingers::SensorParams): the empty sensor's grey level reads
// raw_base, full ridge contact raw_base + raw_span, ridges high.
std::vector<uint16_t> RawFromGray(const std::vector<uint8_t> &gray) {
  const fingers::SensorParams s;
  // A pixel at the background grey maps to raw_base and one at ridge_level to raw_base + raw_span,
  // so darker pixels read higher; results below 0 or above raw_max are clamped.
  const double per_level = s.raw_span / (s.background - s.ridge_level);
  std::vector<uint16_t> raw(gray.size());
  for (size_t i = 0; i < gray.size(); ++i) {
    const double v = std::nearbyint(s.raw_base + (s.background - gray[i]) * per_level);
    raw[i] = static_cast<uint16_t>(std::clamp(v, 0.0, static_cast<double>(s.raw_max)));
  }
  return raw;
}

}  // namespace

Zq4846Model::Zq4846Model(Zq4846Config config) : config_(config) {}

void Zq4846Model::Press(fingers::Frame frame) {
  std::lock_guard<std::mutex> lock(mu_);
  presses_.push_back(std::move(frame));
}

size_t Zq4846Model::PendingPresses() const {
  std::lock_guard<std::mutex> lock(mu_);
  return presses_.size();
}

void Zq4846Model::SetSize(uint8_t cols, uint8_t rows) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.cols = cols;
  config_.rows = rows;
}

int Zq4846Model::Atc() const {
  std::lock_guard<std::mutex> lock(mu_);
  return atc_;
}

unsigned Zq4846Model::Clears() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clears_;
}

unsigned Zq4846Model::HwResets() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hw_resets_;
}

std::vector<uint8_t> Zq4846Model::AnswerLocked(uint8_t command, std::span<const uint8_t> payload) {
  // With no payload sub is 0, which 0x80 and 0x82 both answer with kStatusUnknown.
  const uint8_t sub = payload.empty() ? 0 : payload[0];
  switch (command) {
    case 0x34:
      return Frame(kStatusOk);
    case 0x37:
      // Only the exact payload 1, 1, v is accepted; atc_ then holds v (0 to 255) instead of -1.
      if (payload.size() != 3 || payload[0] != 1 || payload[1] != 1) return Frame(kStatusUnknown);
      atc_ = payload[2];
      return Frame(kStatusOk);
    case 0x80: {
      std::vector<uint8_t> answer;
      // 0x02 only reports a pending press and does not consume it; 0x05 sends the chip id low byte
      // first, 0x4845 as 0x45, 0x48.
      if (sub == 0x02)
        answer = {static_cast<uint8_t>(presses_.empty() ? 0 : 1)};
      else if (sub == 0x03)
        answer = {config_.cols};
      else if (sub == 0x04)
        answer = {config_.rows};
      else if (sub == 0x05)
        answer = {static_cast<uint8_t>(config_.chip_id), static_cast<uint8_t>(config_.chip_id >> 8)};
      else
        return Frame(kStatusUnknown);
      return Frame(kStatusOk, answer);
    }
    case 0x81: {
      // An 80 x 64 16-bit scan is 5120 samples, that is 10240 bytes.
      const size_t n = static_cast<size_t>(config_.cols) * config_.rows;
      std::vector<uint8_t> data;
      if (config_.sixteen_bit) {
        std::vector<uint16_t> raw(n, config_.empty_raw);
        if (!presses_.empty()) {
          const fingers::Frame &f = presses_.front();
          // The press is truncated, or padded with the empty level, to exactly n samples, so a
          // wrong-sized press never changes the reply's length.
          raw = f.raw.empty() ? RawFromGray(f.gray) : f.raw;
          raw.resize(n, config_.empty_raw);
        }
        for (uint16_t v : raw) {
          data.push_back(static_cast<uint8_t>(v));
          data.push_back(static_cast<uint8_t>(v >> 8));
        }
      } else {
        data.assign(n, config_.empty_gray);
        if (!presses_.empty()) {
          data = presses_.front().gray;
          data.resize(n, config_.empty_gray);
        }
      }
      // The press is popped only after its data is built; an empty queue sends the empty sensor
      // and consumes nothing.
      if (!presses_.empty()) presses_.pop_front();
      return Frame(kStatusOk, data);
    }
    case 0x82:
      if (sub == 0x78) {
        ++clears_;
        return Frame(kStatusOk);
      }
      if (sub == 0x72) {
        ++hw_resets_;
        return Frame(kStatusOk);
      }
      return Frame(kStatusUnknown);
    default:
      return Frame(kStatusUnknown);
  }
}

}  // namespace module_emul
