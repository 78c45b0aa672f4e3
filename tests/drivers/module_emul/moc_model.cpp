/*
 * Emulates a module that answers framed commands in AnswerLocked. The commands cover arming and
 * polling an interrupt, reading an image built from queued presses, and reading raw samples whose
 * level follows the two DAC bytes. They also read and set the DAC and handle init, interrupt
 * clear, a press check, the version and a soft reset. Test controls queue presses and stuck-sample
 * runs, change the size and version, and mark interrupts dead, while counters record inits,
 * interrupt clears and soft resets. Each control and observer takes mu_, the same lock
 * AnswerLocked runs under.
 */
#include "module_emul/moc_model.h"

namespace module_emul {

namespace {

// This column split sets both the image's send order and the column index of each raw sample.
constexpr int kHalf = 64;
// Length of a raw read: 10240 samples, sent as 20480 big-endian bytes.
constexpr int kRawSamples = 10240;
// Fill value for pixels that no press covers.
constexpr uint8_t kEmpty = 215;

}  // namespace

MocModel::MocModel(MocConfig config) : config_(config) {}

void MocModel::Press(std::vector<uint8_t> image) {
  std::lock_guard<std::mutex> lock(mu_);
  presses_.push_back(std::move(image));
}

size_t MocModel::PendingPresses() const {
  std::lock_guard<std::mutex> lock(mu_);
  return presses_.size();
}

void MocModel::SetSize(int width, int height) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.width = width;
  config_.height = height;
}

void MocModel::SetVersion(uint8_t b0, uint8_t b1) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.version = {b0, b1};
}

void MocModel::KillInterrupt(uint8_t ic) {
  std::lock_guard<std::mutex> lock(mu_);
  dead_ics_.insert(ic);
}

void MocModel::StuckSamples(int count, uint16_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  stuck_.push_back({count, value});
}

std::array<uint8_t, 2> MocModel::Dac() const {
  std::lock_guard<std::mutex> lock(mu_);
  return config_.dac;
}

unsigned MocModel::Inits() const {
  std::lock_guard<std::mutex> lock(mu_);
  return inits_;
}

unsigned MocModel::IrqClears() const {
  std::lock_guard<std::mutex> lock(mu_);
  return irq_clears_;
}

unsigned MocModel::SoftResets() const {
  std::lock_guard<std::mutex> lock(mu_);
  return soft_resets_;
}

uint16_t MocModel::RawSample(std::array<uint8_t, 2> dac, int index) {
  // A front end whose level rises 400 counts per DAC step, with a small
  // fixed pattern across the columns.
  const int level = 2000 + 200 * ((dac[0] - 0x80) + (dac[1] - 0x80)) + (index % 64) * 3;
  // DAC {0x81, 0x80} with index 65 gives 2000 + 200 + 3 = 2203; every result is clamped to
  // 0..4095.
  return static_cast<uint16_t>(level < 0 ? 0 : level > 4095 ? 4095 : level);
}

std::vector<uint8_t> MocModel::AnswerLocked(uint8_t command, std::span<const uint8_t> payload) {
  switch (command) {
    case 0x31:
      if (payload.size() != 1) return Frame(kStatusUnknown);
      armed_ic_ = payload[0];
      // Each arming restarts the poll countdown from int_polls.
      polls_left_ = config_.int_polls;
      return Frame(kStatusOk);
    case 0x32: {
      uint8_t seen = 0;
      // An unarmed or dead interrupt answers 0 on every poll. Otherwise the first int_polls polls
      // answer 0 and later polls answer the armed code, so with int_polls 2 the third poll sees
      // it.
      if (armed_ic_ != 0 && !dead_ics_.count(armed_ic_)) {
        if (polls_left_ > 0)
          --polls_left_;
        else
          seen = armed_ic_;
      }
      const uint8_t answer[1] = {seen};
      return Frame(kStatusOk, answer);
    }
    case 0x35: {
      const int w = config_.width, h = config_.height;
      std::vector<uint8_t> image(static_cast<size_t>(w) * h, kEmpty);
      // Presses are used oldest first, and a press of the wrong size is cut, or padded with
      // kEmpty, to width by height.
      if (!presses_.empty()) {
        image = std::move(presses_.front());
        presses_.pop_front();
        image.resize(static_cast<size_t>(w) * h, kEmpty);
      }
      // The module sends the left 64-column half of every row first.
      std::vector<uint8_t> sent;
      sent.reserve(image.size());
      // For width 80, rows 0 to h-1 send columns 0 to 63 first, and only then columns 64 to 79 of
      // each row; a width up to 64 sends plain row order.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < kHalf && x < w; ++x) sent.push_back(image[static_cast<size_t>(y) * w + x]);
      for (int y = 0; y < h; ++y)
        for (int x = kHalf; x < w; ++x) sent.push_back(image[static_cast<size_t>(y) * w + x]);
      return Frame(kStatusOk, sent);
    }
    case 0x36: {
      std::vector<uint8_t> raw;
      raw.reserve(2 * kRawSamples);
      Stuck stuck = {0, 0};
      // One queued stuck run is used per raw read; with none queued, no sample is replaced.
      if (!stuck_.empty()) {
        stuck = stuck_.front();
        stuck_.pop_front();
      }
      for (int i = 0; i < kRawSamples; ++i) {
        uint16_t v = RawSample(config_.dac, i);
        const int column = i % kHalf;
        // Only samples 129 to 10111 that fall in columns 2 to 61 of each 64 are eligible, and the
        // first `count` of those take the stuck value.
        const bool examined = i >= 129 && i <= 10111 && column > 1 && column < 62;
        if (stuck.count > 0 && examined) {
          v = stuck.value;
          --stuck.count;
        }
        raw.push_back(static_cast<uint8_t>(v >> 8));
        raw.push_back(static_cast<uint8_t>(v));
      }
      return Frame(kStatusOk, raw);
    }
    case 0x37:
      return Frame(kStatusOk, config_.dac);
    case 0x38:
      if (payload.size() != 2) return Frame(kStatusUnknown);
      config_.dac = {payload[0], payload[1]};
      return Frame(kStatusOk);
    // Init also disarms the interrupt, so polls answer 0 until the next 0x31.
    case 0x3C:
      ++inits_;
      armed_ic_ = 0;
      return Frame(kStatusOk);
    case 0x44:
      ++irq_clears_;
      return Frame(kStatusOk);
    case 0x88: {
      // Answers A5 5A while a press waits and 00 00 otherwise; the check leaves the press queued.
      const uint8_t answer[2] = {static_cast<uint8_t>(presses_.empty() ? 0 : 0xA5),
                                 static_cast<uint8_t>(presses_.empty() ? 0 : 0x5A)};
      return Frame(kStatusOk, answer);
    }
    case 0xB0:
      return Frame(kStatusOk, config_.version);
    case 0xB1:
      ++soft_resets_;
      return Frame(kStatusOk);
    default:
      return Frame(kStatusUnknown);
  }
}

}  // namespace module_emul
