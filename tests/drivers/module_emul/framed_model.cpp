/*
 * Implements the framed module base. Out appends bulk OUT bytes to a byte stream, and
 * TakeFramesLocked cuts whole frames from it by their length field, records each one as a Request
 * and queues exactly one reply for it. InRequested hands the queued replies out on bulk IN in
 * order. The reply is chosen in this order: a replaced reply, a bad-check status, a FailNext
 * failure, a FailCommand failure, or else the subclass's AnswerLocked. The test controls only set
 * counters under mu_, and the callbacks consume those counters.
 */
#include "module_emul/framed_model.h"

namespace module_emul {

// Frame(0x04) gives 02 00 01 04 05: the length counts the code byte, and the xor of 00, 01 and 04
// is 05.
std::vector<uint8_t> Frame(uint8_t code, std::span<const uint8_t> payload) {
  const size_t field = payload.size() + 1;
  std::vector<uint8_t> f = {0x02, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field),
                            code};
  f.insert(f.end(), payload.begin(), payload.end());
  uint8_t x = 0;
  // The xor starts at index 1, so the 02 start byte is left out of the check.
  for (size_t i = 1; i < f.size(); ++i) x ^= f[i];
  f.push_back(x);
  return f;
}

void FramedModel::DropOut(unsigned count) {
  std::lock_guard<std::mutex> lock(mu_);
  drop_out_ = count;
}

void FramedModel::DropIn(unsigned count) {
  std::lock_guard<std::mutex> lock(mu_);
  drop_in_ = count;
}

void FramedModel::ReplaceNextReply(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  replacement_ = std::move(bytes);
}

void FramedModel::FailNext(uint8_t status, unsigned count, unsigned after) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_status_ = status;
  fail_count_ = count;
  fail_after_ = after;
}

void FramedModel::FailCommand(uint8_t command, uint8_t status, unsigned skip) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_command_ = command;
  fail_command_status_ = status;
  fail_command_skip_ = skip;
}

std::vector<Request> FramedModel::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

unsigned FramedModel::Resets() const {
  std::lock_guard<std::mutex> lock(mu_);
  return resets_;
}

usb_emul::Reply FramedModel::Out(usb_emul::Device &, uint8_t, std::span<const uint8_t> data) {
  std::lock_guard<std::mutex> lock(mu_);
  // A dropped OUT stalls before the bytes reach the stream, so the module never sees them.
  if (drop_out_ > 0) {
    --drop_out_;
    return usb_emul::Reply::Stall();
  }
  stream_.insert(stream_.end(), data.begin(), data.end());
  TakeFramesLocked();
  return usb_emul::Reply::Ack();
}

void FramedModel::TakeFramesLocked() {
  for (;;) {
    while (!stream_.empty() && stream_[0] != 0x02) stream_.erase(stream_.begin());
    if (stream_.size() < 3) return;
    const size_t field = static_cast<size_t>(stream_[1]) << 8 | stream_[2];
    // A zero length cannot hold a command byte, so the 02 is dropped and the search for a start
    // byte resumes.
    if (field == 0) {
      stream_.erase(stream_.begin());
      continue;
    }
    // The start byte, two length bytes and check byte surround the `field` bytes of code and
    // payload, so the alive request with field 1 is 5 bytes long.
    const size_t total = field + 4;
    if (stream_.size() < total) return;
    std::vector<uint8_t> frame(stream_.begin(), stream_.begin() + static_cast<long>(total));
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(total));

    uint8_t x = 0;
    for (size_t i = 1; i + 1 < total; ++i) x ^= frame[i];
    const uint8_t command = frame[3];
    std::span<const uint8_t> payload(frame.data() + 4, field - 1);
    // The request is recorded before its reply is chosen, so failed and bad-check requests are
    // counted too.
    requests_.push_back({command, std::vector<uint8_t>(payload.begin(), payload.end())});
    std::vector<uint8_t> reply;
    if (replacement_) {
      reply = std::move(*replacement_);
      replacement_.reset();
    } else if (x != frame[total - 1]) {
      reply = Frame(kStatusBadCheck);
    } else if (fail_count_ > 0 && fail_after_ == 0) {
      reply = Frame(fail_status_);
      --fail_count_;
    } else if (fail_command_ == command && fail_command_skip_-- == 0) {
      reply = Frame(fail_command_status_);
      fail_command_.reset();
    } else {
      // While a failure waits, each normally answered request counts `after` down: FailNext(9, 3,
      // 1) answers one request and fails the next three.
      if (fail_count_ > 0) --fail_after_;
      reply = AnswerLocked(command, payload);
    }
    replies_.push_back(std::move(reply));
  }
}

void FramedModel::InRequested(usb_emul::Device &dev, uint8_t endpoint, size_t) {
  std::vector<uint8_t> reply;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (drop_in_ > 0) {
      --drop_in_;
    } else {
      if (replies_.empty()) return;  // nothing to say: the host times out
      reply = std::move(replies_.front());
      replies_.pop_front();
      dev.QueueIn(endpoint, std::move(reply));
      return;
    }
  }
  // On a dropped read the endpoint stalls after the lock is released, and the reply stays queued
  // for the next read.
  dev.Stall(endpoint);
}

void FramedModel::Reset(usb_emul::Device &) {
  std::lock_guard<std::mutex> lock(mu_);
  ++resets_;
  // Only the partly received stream is lost; queued replies, injected faults and counters all
  // survive.
  stream_.clear();
}

}  // namespace module_emul
