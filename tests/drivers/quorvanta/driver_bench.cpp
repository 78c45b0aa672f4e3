/*
 * Implements the quorvanta driver bench on top of the public fp_* interface. Each callback records
 * into an Outcome, the caller's record of what the callbacks received. Opening runs fp_init and
 * discovery once, starts an asynchronous open and then pumps events through RunUntil until the
 * open callback fires. Each Stop method waits the same way for its stop callback to bump
 * Outcome::stops. StandingClock points the framework's poll clock at a static nanosecond counter
 * that only Advance moves, and the last two helpers build template item bytes and a print holding
 * them.
 */
#include "quorvanta/driver_bench.h"

#include <glib.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "bridge_emul/fw_files.h"

namespace quorvanta_test {

namespace {

// The Outcome keeps only the latest non-null print, freeing the one it held before; its destructor
// frees whatever remains.
void OnEnroll(fp_dev *, int result, fp_print_data *print, fp_img *img, void *data) {
  auto *out = static_cast<Outcome *>(data);
  out->results.push_back(result);
  if (print != nullptr) {
    fp_print_data_free(out->print);
    out->print = print;
  }
  fp_img_free(img);
}

void OnImg(fp_dev *, int result, fp_img *img, void *data) {
  static_cast<Outcome *>(data)->results.push_back(result);
  fp_img_free(img);
}

// Each call overwrites the offset, so the Outcome holds the last identify callback's offset.
void OnIdentify(fp_dev *, int result, size_t offset, fp_img *img, void *data) {
  auto *out = static_cast<Outcome *>(data);
  out->results.push_back(result);
  out->offset = offset;
  fp_img_free(img);
}

void OnStop(fp_dev *, void *data) { ++static_cast<Outcome *>(data)->stops; }

}  // namespace

Outcome::~Outcome() { fp_print_data_free(print); }

DriverBench::DriverBench(const usb_emul::DeviceDesc &desc,
                         std::shared_ptr<usb_emul::DeviceModel> model) {
  bridge_emul::InstallFillerFirmware();
  device_ = &bed_.AddDevice(desc, std::move(model));
}

void DriverBench::AddDevice(const usb_emul::DeviceDesc &desc,
                            std::shared_ptr<usb_emul::DeviceModel> model) {
  bed_.AddDevice(desc, std::move(model));
}

// Closes the extra devices, then the main one, then frees the discovery list; fp_exit runs only if
// fp_init succeeded.
DriverBench::~DriverBench() {
  for (fp_dev *other : others_) fp_dev_close(other);
  if (dev_ != nullptr) fp_dev_close(dev_);
  if (discovered_ != nullptr) fp_dscv_devs_free(discovered_);
  if (initialised_) fp_exit();
}

bool DriverBench::Discover() {
  // Later calls return the first discovery's result without calling fp_init again.
  if (initialised_) return discovered_ != nullptr;
  if (fp_init() != 0) return false;
  initialised_ = true;
  discovered_ = fp_discover_devs();
  return discovered_ != nullptr;
}

fp_dev *DriverBench::OpenDiscovered(size_t index) {
  if (!Discover()) return nullptr;
  // The discovery list ends with NULL, so each entry up to `index` is checked first; with two
  // devices, index 2 meets the terminator and returns NULL.
  for (size_t i = 0; i <= index; i++)
    if (discovered_[i] == nullptr) return nullptr;
  // The asynchronous open, as the service plug-in opens: the synchronous one
  // makes later identify stops skip the driver.
  struct Opened {
    fp_dev *dev = nullptr;
    // Status 1 marks an open callback that has not yet run.
    int status = 1;
  } opened;
  auto on_open = [](fp_dev *dev, int status, void *data) {
    *static_cast<Opened *>(data) = {dev, status};
  };
  if (fp_async_dev_open(discovered_[index], on_open, &opened) != 0) return nullptr;
  // If the wait times out, the status stays 1, which counts as a failure below.
  RunUntil([&] { return opened.status != 1; });
  if (opened.status != 0) {
    if (opened.dev != nullptr) fp_dev_close(opened.dev);
    return nullptr;
  }
  return opened.dev;
}

bool DriverBench::Open() {
  dev_ = OpenDiscovered(0);
  return dev_ != nullptr;
}

fp_dev *DriverBench::OpenOther(size_t index) {
  fp_dev *dev = OpenDiscovered(index);
  if (dev != nullptr) others_.push_back(dev);
  return dev;
}

void DriverBench::CloseOther(fp_dev *dev) {
  auto it = std::find(others_.begin(), others_.end(), dev);
  if (it == others_.end()) return;
  others_.erase(it);
  fp_dev_close(dev);
}

bool DriverBench::RunUntil(const std::function<bool()> &done, int ms) {
  // The deadline is in real time, and each round waits at most 10 ms for events.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    timeval tv{0, 10000};
    fp_handle_events_timeout(&tv);
  }
  return true;
}

void DriverBench::PollRounds(int rounds) {
  for (int i = 0; i < rounds; i++) {
    timeval tv{0, 10000};
    fp_handle_events_timeout(&tv);
  }
}

namespace {

// Holds the nanosecond reading served to the framework while a StandingClock is installed.
int64_t g_standing_ns = 0;

int Standing(timespec *now) {
  now->tv_sec = static_cast<time_t>(g_standing_ns / 1000000000);
  now->tv_nsec = static_cast<long>(g_standing_ns % 1000000000);
  return 0;
}

}  // namespace

StandingClock::StandingClock() {
  timespec real;
  clock_gettime(CLOCK_MONOTONIC, &real);
  // A real reading of 5 s and 250000000 ns gives 5250000000.
  g_standing_ns = static_cast<int64_t>(real.tv_sec) * 1000000000 + real.tv_nsec;
  fpi_poll_set_clock(Standing);
}

StandingClock::~StandingClock() { fpi_poll_set_clock(nullptr); }

// Advance(3) adds 3000000 ns; between calls, time stands still.
void StandingClock::Advance(int64_t ms) { g_standing_ns += ms * 1000000; }

int DriverBench::StartEnroll(Outcome *out) { return fp_async_enroll_start(dev_, OnEnroll, out); }
int DriverBench::StartVerify(fp_print_data *print, Outcome *out) {
  return fp_async_verify_start(dev_, print, OnImg, out);
}
int DriverBench::StartIdentify(fp_print_data **gallery, Outcome *out) {
  return fp_async_identify_start(dev_, gallery, OnIdentify, out);
}

bool DriverBench::StopEnroll(Outcome *out) {
  // The count taken before the stop keeps a stop counted earlier from ending the wait.
  const int before = out->stops;
  if (fp_async_enroll_stop(dev_, OnStop, out) != 0) return false;
  return RunUntil([&] { return out->stops > before; });
}
bool DriverBench::StopVerify(Outcome *out) {
  const int before = out->stops;
  if (fp_async_verify_stop(dev_, OnStop, out) != 0) return false;
  return RunUntil([&] { return out->stops > before; });
}
bool DriverBench::StopIdentify(Outcome *out) {
  const int before = out->stops;
  if (fp_async_identify_stop(dev_, OnStop, out) != 0) return false;
  return RunUntil([&] { return out->stops > before; });
}

std::vector<uint8_t> TemplateItem(uint8_t slot, uint8_t type, const std::vector<uint8_t> &blob) {
  const uint32_t len = static_cast<uint32_t>(blob.size());
  // The 7-byte header holds the slot, a zero byte, the type and a four-byte little-endian length;
  // a 3-byte blob gives 10 bytes with length bytes 3, 0, 0, 0.
  std::vector<uint8_t> item(7 + blob.size());
  item[0] = slot;
  item[2] = type;
  for (int i = 0; i < 4; i++) item[3 + i] = static_cast<uint8_t>(len >> (8 * i));
  std::copy(blob.begin(), blob.end(), item.begin() + 7);
  return item;
}

fp_print_data *PrintWithItem(const std::vector<uint8_t> &bytes) {
  // The print carries driver id 35, and the prepended item is its only item.
  fp_print_data *print = fpi_print_data_new_fields(35, 0, FP_PRINT_DATA_MINUTIAE);
  fp_print_data_item *item = fpi_print_data_item_new(bytes.size());
  std::copy(bytes.begin(), bytes.end(), item->data);
  print->prints = g_slist_prepend(print->prints, item);
  return print;
}

}  // namespace quorvanta_test
