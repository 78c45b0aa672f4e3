// The SPI0 command set of the running 4847 and the IIC set of its boot
// loader, in both transports.
#include <cstring>
#include <vector>

#include "chips/chip_log.h"
#include "chips/zq4847_update/zq4847_slots.h"
#include "chips/zq4847_update/zq4847_update.h"

using zq4847::kTag;

namespace {

// Logs a failed transfer under the operation's name and passes it on.
#define LOG_FAILED(r)                                      \
  do {                                                     \
    if ((r) != 0) BQ_CHIP_LOG_ERROR(kTag, "ERROR ret=%d", (r)); \
  } while (0)

constexpr uint8_t kSpi0Write = 0x00;
constexpr uint8_t kSpi0Read = 0x80;
constexpr size_t kSpi0Header = 7;
constexpr uint8_t kIicPrefix = 0x70;
constexpr uint8_t kIicReadPrefix = 0x71;
constexpr size_t kIicHeader = 7;
// Most words one IIC flash frame carries (the frame must fit a 16-bit length).
constexpr uint32_t kIicMaxWords = 16382;

// r op nH nL 00 00 00.
void Spi0Header(uint8_t *h, uint8_t reg, uint8_t op, uint16_t n) {
  h[0] = reg;
  h[1] = op;
  h[2] = static_cast<uint8_t>(n >> 8);
  h[3] = static_cast<uint8_t>(n);
  h[4] = h[5] = h[6] = 0;
}

// 70 op ~op aH aL kH kL.
void IicHeader(uint8_t *h, uint8_t op, uint16_t a, uint16_t k) {
  h[0] = kIicPrefix;
  h[1] = op;
  h[2] = static_cast<uint8_t>(~op);
  h[3] = static_cast<uint8_t>(a >> 8);
  h[4] = static_cast<uint8_t>(a);
  h[5] = static_cast<uint8_t>(k >> 8);
  h[6] = static_cast<uint8_t>(k);
}

// One frame under its own chip select.
int Frame(uint8_t *bytes, uint16_t len) {
  return zq4847::UnderChipSelect([&] { return zq4847::Write(bytes, len); });
}

}  // namespace

// Sends FF 00 00 00 as a frame of its own, then pauses 1 µs before the caller's next frame goes
// out.
extern "C" int SPI0_Wakeup(void) {
  uint8_t wake[4] = {0xFF, 0x00, 0x00, 0x00};
  int r = Frame(wake, sizeof wake);
  zq4847::SleepUs(1);
  LOG_FAILED(r);
  return r;
}

extern "C" int SPI0_CMD_Set(uint8_t command) {
  // The wake-up's result is not checked here; only the command frame's result is returned.
  SPI0_Wakeup();
  uint8_t frame[4] = {command, 0x00, 0x00, 0x00};
  int r = Frame(frame, sizeof frame);
  if (r != 0) BQ_CHIP_LOG_ERROR(kTag, "ERROR ret=%d;", r);
  return r;
}

extern "C" int SPI0_Write(uint8_t reg, const uint8_t *data, uint16_t n) {
  // Null data is rejected only when bytes are asked for; null with n = 0 sends the header alone.
  if (data == nullptr && n > 0) {
    LOG_FAILED(1);
    return 1;
  }
  SPI0_Wakeup();
  uint8_t header[kSpi0Header];
  Spi0Header(header, reg, kSpi0Write, n);
  // The slot may write the bytes clocked in back into what it sends.
  std::vector<uint8_t> body(data, data + n);
  // Header and body share one chip-select window with 1 ms between them; n = 0 ends the window
  // after the header.
  int r = zq4847::UnderChipSelect([&] {
    int s = zq4847::Write(header, sizeof header);
    if (s != 0) return s;
    zq4847::SleepMs(1);
    return n > 0 ? zq4847::Write(body.data(), n) : 0;
  });
  LOG_FAILED(r);
  return r;
}

extern "C" int SPI0_Read_USB(uint8_t reg, uint8_t *buf, uint16_t n) {
  SPI0_Wakeup();
  uint8_t header[kSpi0Header];
  Spi0Header(header, reg, kSpi0Read, n);
  // Only SPI0_Read checks buf; here the header is written, then n bytes are read back inside the
  // same chip-select.
  int r = zq4847::UnderChipSelect([&] {
    int s = zq4847::Write(header, sizeof header);
    if (s != 0) return s;
    zq4847::SleepMs(1);
    return n > 0 ? zq4847::Read(buf, n) : 0;
  });
  LOG_FAILED(r);
  return r;
}

extern "C" int SPI0_Read_SPI(uint8_t reg, uint8_t *buf, uint16_t n) {
  SPI0_Wakeup();
  // An empty read clocks out only the first 4 header bytes. Otherwise 7 header bytes are followed
  // by n zero bytes, during which the answer is clocked in: n = 16 gives a 23-byte frame with the
  // answer at offset 7.
  const size_t header = n == 0 ? 4 : kSpi0Header;
  // The frame length must fit Frame's 16-bit size, so n can be at most 65528.
  if (header + n > UINT16_MAX) {
    LOG_FAILED(1);
    return 1;
  }
  // The 7-byte header is built apart: an empty read sends only its first 4.
  uint8_t h[kSpi0Header];
  Spi0Header(h, reg, kSpi0Read, n);
  std::vector<uint8_t> frame(header + n, 0x00);
  std::memcpy(frame.data(), h, header);
  int r = Frame(frame.data(), static_cast<uint16_t>(frame.size()));
  // The answer is copied out of the frame buffer only after a successful transfer.
  if (r == 0 && n > 0) std::memcpy(buf, frame.data() + header, n);
  LOG_FAILED(r);
  return r;
}

extern "C" int SPI0_Read(uint8_t reg, uint8_t *buf, uint16_t n) {
  if (buf == nullptr && n > 0) {
    LOG_FAILED(1);
    return 1;
  }
  // Bus type 1 writes the header and then reads; bus type 2 uses one full-duplex frame. Any other
  // value returns ZQ4847_UNKNOWN_BUS before any byte is sent, the wake-up included.
  switch (zq4847::BusType()) {
    case 1:
      return SPI0_Read_USB(reg, buf, n);
    case 2:
      return SPI0_Read_SPI(reg, buf, n);
    default:
      BQ_CHIP_LOG_ERROR(kTag, "Unknow Bus Type");
      return ZQ4847_UNKNOWN_BUS;
  }
}

extern "C" int IIC_Mode_Set(uint8_t mode) {
  // Sent as 70, mode, ~mode (mode ^ 0xFF), the same check pattern IicHeader uses for its op byte.
  uint8_t frame[3] = {kIicPrefix, mode, static_cast<uint8_t>(mode ^ 0xFF)};
  int r = Frame(frame, sizeof frame);
  LOG_FAILED(r);
  return r;
}

extern "C" int IIC_FLASH_Write(uint16_t address, uint16_t k, const uint8_t *data) {
  // k is the index of the last 32-bit word, so k + 1 words are sent. k = 16381 gives 65528 data
  // bytes plus the 7-byte header, which is 65535.
  if (data == nullptr || k + 1u > kIicMaxWords) {
    LOG_FAILED(1);
    return 1;
  }
  const size_t bytes = (k + 1u) * 4u;
  std::vector<uint8_t> frame(kIicHeader + bytes);
  // Op 0x05 goes out with complement FA, followed by the address, k and the data, all under one
  // chip select.
  IicHeader(frame.data(), 0x05, address, k);
  std::memcpy(frame.data() + kIicHeader, data, bytes);
  int r = Frame(frame.data(), static_cast<uint16_t>(frame.size()));
  LOG_FAILED(r);
  return r;
}

extern "C" int IIC_FLASH_Read_USB(uint16_t address, uint16_t k, uint8_t *buf) {
  uint8_t header[kIicHeader];
  // Op 0x04 goes alone under its own chip select. After 1 µs a second window sends 71 and reads (k
  // + 1) * 4 bytes, for example 8 bytes for k = 1.
  IicHeader(header, 0x04, address, k);
  int r = Frame(header, sizeof header);
  if (r == 0) {
    zq4847::SleepUs(1);
    r = zq4847::UnderChipSelect([&] {
      uint8_t read_cmd = kIicReadPrefix;
      int s = zq4847::Write(&read_cmd, 1);
      if (s != 0) return s;
      return zq4847::Read(buf, static_cast<uint16_t>((k + 1u) * 4u));
    });
  }
  LOG_FAILED(r);
  return r;
}

extern "C" int IIC_FLASH_Read_SPI(uint16_t address, uint16_t k, uint8_t *buf) {
  uint8_t header[kIicHeader];
  IicHeader(header, 0x04, address, k);
  int r = Frame(header, sizeof header);
  if (r == 0) {
    zq4847::SleepUs(1);
    const size_t bytes = (k + 1u) * 4u;
    // The 71 byte is followed by zero bytes, and the flash words come back in those positions, one
    // byte past the prefix.
    std::vector<uint8_t> frame(1 + bytes, 0x00);
    frame[0] = kIicReadPrefix;
    r = Frame(frame.data(), static_cast<uint16_t>(frame.size()));
    if (r == 0) std::memcpy(buf, frame.data() + 1, bytes);
  }
  LOG_FAILED(r);
  return r;
}

extern "C" int IIC_FLASH_Read(uint16_t address, uint16_t k, uint8_t *buf) {
  // This length limit covers both bus paths, which do not check k themselves.
  if (buf == nullptr || k + 1u > kIicMaxWords) {
    LOG_FAILED(1);
    return 1;
  }
  switch (zq4847::BusType()) {
    case 1:
      return IIC_FLASH_Read_USB(address, k, buf);
    case 2:
      return IIC_FLASH_Read_SPI(address, k, buf);
    default:
      BQ_CHIP_LOG_ERROR(kTag, "Unknow Bus Type");
      return ZQ4847_UNKNOWN_BUS;
  }
}

extern "C" int IIC_SFR_Write(uint16_t reg, uint16_t value) {
  // Op 0x07 is sent with complement F8, then the register big-endian, two zero bytes, the value
  // big-endian and two more zero bytes.
  uint8_t frame[11] = {kIicPrefix,
                       0x07,
                       0xF8,
                       static_cast<uint8_t>(reg >> 8),
                       static_cast<uint8_t>(reg),
                       0x00,
                       0x00,
                       static_cast<uint8_t>(value >> 8),
                       static_cast<uint8_t>(value),
                       0x00,
                       0x00};
  int r = Frame(frame, sizeof frame);
  LOG_FAILED(r);
  return r;
}

extern "C" int IIC_SFR_Read_USB(uint16_t reg, uint16_t *value) {
  // Op 0x06 is sent with complement F9. The 2-byte answer read in the same window is big-endian:
  // 12 34 gives 0x1234.
  uint8_t frame[7] = {kIicPrefix, 0x06, 0xF9, static_cast<uint8_t>(reg >> 8),
                      static_cast<uint8_t>(reg), 0x00, 0x00};
  uint8_t answer[2] = {};
  int r = zq4847::UnderChipSelect([&] {
    int s = zq4847::Write(frame, sizeof frame);
    return s != 0 ? s : zq4847::Read(answer, sizeof answer);
  });
  if (r == 0) *value = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
  LOG_FAILED(r);
  return r;
}

extern "C" int IIC_SFR_Read_SPI(uint16_t reg, uint16_t *value) {
  // Two extra zero bytes are clocked out, and the value arrives in bytes 7 and 8 of this same
  // buffer.
  uint8_t frame[9] = {kIicPrefix, 0x06, 0xF9, static_cast<uint8_t>(reg >> 8),
                      static_cast<uint8_t>(reg), 0x00, 0x00, 0x00, 0x00};
  int r = Frame(frame, sizeof frame);
  if (r == 0) *value = static_cast<uint16_t>(frame[7] << 8 | frame[8]);
  LOG_FAILED(r);
  return r;
}

extern "C" int IIC_SFR_Read(uint16_t reg, uint16_t *value) {
  // Only a null destination is rejected; any register number is passed through.
  if (value == nullptr) {
    LOG_FAILED(1);
    return 1;
  }
  switch (zq4847::BusType()) {
    case 1:
      return IIC_SFR_Read_USB(reg, value);
    case 2:
      return IIC_SFR_Read_SPI(reg, value);
    default:
      BQ_CHIP_LOG_ERROR(kTag, "Unknow Bus Type");
      return ZQ4847_UNKNOWN_BUS;
  }
}
