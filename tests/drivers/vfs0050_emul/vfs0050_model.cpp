/*
 * Emulates the sensor's USB side for the testbed. Bytes written to 0x01 are buffered and cut into
 * commands by their first byte; each command is logged and answered on 0x81, and the set-up blob
 * also queues the configured interrupt message on 0x83. A three-state arming flag, set by packet 1
 * and advanced by a long interrupt read, decides when a 5-byte interrupt read plays the next
 * scripted finger event, queuing its line records on 0x82 in chunks and then its interrupt
 * message. One mutex guards all state, and every call into the device happens after it is
 * released.
 */
#include "vfs0050_emul/vfs0050_model.h"

#include <algorithm>
#include <stdexcept>

#include "emul/device.h"

namespace vfs0050_emul {

namespace {

constexpr uint8_t kEpOut = 0x01;
constexpr uint8_t kEpIn = 0x81;
constexpr uint8_t kEpLines = 0x82;
constexpr uint8_t kEpInterrupt = 0x83;
// Record layout: header bytes 0..7, 100 pixels from byte 8, 32 look-ahead bytes at 108..139; bytes
// 140..147 are left zero.
constexpr size_t kLineSize = 148;

// Bytes a command that starts with `first` needs: the packets, the blob, or
// one byte for the clear byte and anything unknown.
size_t CommandLength(uint8_t first) {
  // Unknown first bytes count as one-byte commands, so the framing loop in Out always consumes at
  // least a byte and cannot stall on garbage.
  switch (first) {
    case 0x39: return 125;
    case 0x02: return 985;
    default: return 1;
  }
}

// A fixed-seed byte of line k at x: distinct patterns for distinct lines.
uint8_t PatternByte(size_t k, size_t x) {
  // Deterministic in (k, x), so SteppedRecords can reproduce a later line's pixels exactly by
  // calling it again with that line's index.
  uint32_t h = static_cast<uint32_t>(k) * 2654435761u ^ static_cast<uint32_t>(x) * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return static_cast<uint8_t>(h);
}

}  // namespace

usb_emul::DeviceDesc Vfs0050Desc(uint8_t address) {
  usb_emul::DeviceDesc desc;
  desc.vendor_id = 0x138a;
  desc.product_id = 0x0050;
  desc.address = address;
  desc.speed = usb_emul::Speed::kFull;
  desc.configurations = {
      {.interfaces = {{.number = 0,
                       .endpoints = {{kEpOut, usb_emul::TransferType::kBulk, 64},
                                     {kEpIn, usb_emul::TransferType::kBulk, 64},
                                     {kEpLines, usb_emul::TransferType::kBulk, 64},
                                     {kEpInterrupt, usb_emul::TransferType::kInterrupt, 8, 1}}}}}};
  return desc;
}

// Events are played first in, first out, one per armed finger wait.
void Vfs0050Model::AddEvent(FingerEvent event) {
  std::lock_guard<std::mutex> lock(mu_);
  events_.push_back(std::move(event));
}

void Vfs0050Model::SetSetupInterrupt(std::vector<uint8_t> message) {
  std::lock_guard<std::mutex> lock(mu_);
  setup_interrupt_ = std::move(message);
}

std::vector<std::vector<uint8_t>> Vfs0050Model::Commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

size_t Vfs0050Model::PendingEvents() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_.size();
}

unsigned Vfs0050Model::IdleWaits() const {
  std::lock_guard<std::mutex> lock(mu_);
  return idle_waits_;
}

void Vfs0050Model::RefuseClaim(bool refuse) {
  std::lock_guard<std::mutex> lock(mu_);
  refuse_claim_ = refuse;
}

bool Vfs0050Model::Claim(usb_emul::Device &, unsigned) {
  std::lock_guard<std::mutex> lock(mu_);
  return !refuse_claim_;
}

usb_emul::Reply Vfs0050Model::Out(usb_emul::Device &dev, uint8_t endpoint,
                                  std::span<const uint8_t> data) {
  // Writes to any other endpoint are acknowledged and dropped.
  if (endpoint != kEpOut) return usb_emul::Reply::Ack();
  std::vector<std::vector<uint8_t>> complete;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A command may span several writes or share one: if a 985-byte blob came in 64-byte pieces it
    // would complete on the 16th (16 x 64 = 1024), and the 39 extra bytes would stay buffered as
    // the start of the next command.
    pending_out_.insert(pending_out_.end(), data.begin(), data.end());
    while (!pending_out_.empty() && pending_out_.size() >= CommandLength(pending_out_[0])) {
      const size_t n = CommandLength(pending_out_[0]);
      complete.emplace_back(pending_out_.begin(), pending_out_.begin() + static_cast<ptrdiff_t>(n));
      pending_out_.erase(pending_out_.begin(), pending_out_.begin() + static_cast<ptrdiff_t>(n));
    }
  }
  // Handled outside the lock and in arrival order, since HandleCommand takes the lock itself.
  for (const auto &command : complete) HandleCommand(dev, command);
  return usb_emul::Reply::Ack();
}

void Vfs0050Model::HandleCommand(usb_emul::Device &dev, const std::vector<uint8_t> &command) {
  std::vector<uint8_t> setup_interrupt;
  {
    std::lock_guard<std::mutex> lock(mu_);
    commands_.push_back(command);
    // Only packets are 125 bytes long; any packet but packet 1 drops the arming, even one already
    // complete.
    if (command.size() == 125) {
      // Packet 1 starts "39 20 bf"; the others leave the sensor unarmed.
      arm_ = command[1] == 0x20 && command[2] == 0xbf ? Arm::kPacket1Sent : Arm::kIdle;
    }
    // A copy, so the reply below uses the message as it was when the blob arrived.
    setup_interrupt = setup_interrupt_;
  }
  if (command.size() == 985) {
    dev.QueueIn(kEpIn, std::vector<uint8_t>(1106, 0x5a));
    dev.QueueIn(kEpInterrupt, setup_interrupt);
  } else {
    // Every other command gets its own first byte back followed by 0x00.
    dev.QueueIn(kEpIn, {command[0], 0x00});
  }
}

void Vfs0050Model::InRequested(usb_emul::Device &dev, uint8_t endpoint, size_t length) {
  if (endpoint != kEpInterrupt) return;
  FingerEvent event;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The drain after packet 1's sequence; the next 5-byte read waits for
    // the finger.
    if (arm_ == Arm::kPacket1Sent && length > 5) {
      arm_ = Arm::kArmed;
      return;
    }
    // Being armed serves exactly one 5-byte read: it disarms whether or not an event is waiting,
    // and a wait with none is only counted.
    if (arm_ != Arm::kArmed || length != 5) return;
    arm_ = Arm::kIdle;
    if (events_.empty()) {
      ++idle_waits_;
      return;
    }
    event = std::move(events_.front());
    events_.pop_front();
  }
  size_t at = 0;
  for (size_t chunk : event.chunks) {
    // Chunks are clamped to what is left: 1000 bytes with chunks {600, 600} go as 600 and 400, and
    // a zero-length result queues no empty transfer.
    chunk = std::min(chunk, event.lines.size() - at);
    if (chunk == 0) continue;
    dev.QueueIn(kEpLines, std::vector<uint8_t>(event.lines.begin() + static_cast<ptrdiff_t>(at),
                                               event.lines.begin() + static_cast<ptrdiff_t>(at + chunk)));
    at += chunk;
  }
  // Whatever the chunks did not cover goes as one final transfer.
  if (at < event.lines.size())
    dev.QueueIn(kEpLines, std::vector<uint8_t>(event.lines.begin() + static_cast<ptrdiff_t>(at),
                                               event.lines.end()));
  // Queued after the lines, so the records are already waiting on 0x82 when the host reads the
  // finger message.
  dev.QueueIn(kEpInterrupt, std::move(event.interrupt));
}

std::vector<uint8_t> LineRecord(const uint8_t *pixels, const uint8_t *ahead, uint8_t marker) {
  std::vector<uint8_t> line(kLineSize, 0);
  line[0] = 0x01;
  line[1] = 0xfe;
  line[4] = marker;
  line[5] = marker;
  // Reads exactly 100 bytes from `pixels` and 32 from `ahead`; shorter buffers are the caller's
  // responsibility.
  std::copy(pixels, pixels + 100, line.begin() + 8);
  std::copy(ahead, ahead + 32, line.begin() + 108);
  return line;
}

std::vector<uint8_t> SwipeRecords(const fingers::Swipe &main, const fingers::Swipe &ahead,
                                  int blank_level) {
  if (main.frame.width != 100 || ahead.frame.width != 100 ||
      main.frame.height != ahead.frame.height) {
    throw std::invalid_argument("SwipeRecords: swipes of 100-pixel lines, equally long");
  }
  std::vector<uint8_t> out;
  for (int k = 0; k < main.frame.height; ++k) {
    const uint8_t *row = &main.frame.gray[static_cast<size_t>(k) * 100];
    const uint8_t *ahead_row = &ahead.frame.gray[static_cast<size_t>(k) * 100];
    int sum = 0;
    for (int x = 0; x < 100; ++x) sum += row[x];
    // Integer mean: a line summing 19999 gives 199, below the default 200, so it is marked as
    // finger.
    const uint8_t marker = sum / 100 >= blank_level ? kBlankMarker : kFingerMarker;
    std::vector<uint8_t> line = LineRecord(row, ahead_row + 33, marker);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

std::vector<uint8_t> SteppedRecords(size_t count, size_t step, size_t blank) {
  std::vector<uint8_t> out;
  out.reserve((count + blank) * kLineSize);
  uint8_t pixels[100], ahead[32];
  for (size_t k = 0; k < count + blank; ++k) {
    for (size_t x = 0; x < 100; ++x) pixels[x] = PatternByte(k, x);
    // PatternByte(k + step, 33 + i) is exactly pixel 33 + i of line k + step, so each look-ahead
    // matches the line `step` later; blank lines still carry pattern pixels.
    for (size_t i = 0; i < 32; ++i) ahead[i] = PatternByte(k + step, 33 + i);
    std::vector<uint8_t> line = LineRecord(pixels, ahead, k < count ? kFingerMarker : kBlankMarker);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

std::vector<uint8_t> FingerInterrupt() { return {0x02, 0x00, 0x0e, 0x00, 0xf0}; }

}  // namespace vfs0050_emul
