// A bench for the quorvanta driver through the public fp_* interface: one
// emulated device in a testbed, a virtual clock behind the driver's sleeps,
// the recording sensor library and the scripted minutiae detector, and the
// device opened by fp_init / fp_discover_devs / fp_async_dev_open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge_emul/virtual_clock.h"
#include "emul/device.h"
#include "emul/device_desc.h"
#include "emul/device_model.h"
#include "emul/testbed.h"
#include "framework/fp_internal.h"

namespace quorvanta_test {

// What the application's callbacks received.
struct Outcome {
  std::vector<int> results;
  fp_print_data *print = nullptr;  // the enrolment's print (owned)
  size_t offset = 0;               // identify match offset
  int stops = 0;
  ~Outcome();
};

class DriverBench {
 public:
  // Adds the device and installs the filler bridge firmware files
  // (bridge_emul/fw_files.h); one bench per process.
  DriverBench(const usb_emul::DeviceDesc &desc, std::shared_ptr<usb_emul::DeviceModel> model);
  // Closes the device and leaves the framework.
  ~DriverBench();

  // Adds another device to the testbed (before the first open: discovery
  // lists the devices in the order they were added).
  void AddDevice(const usb_emul::DeviceDesc &desc, std::shared_ptr<usb_emul::DeviceModel> model);

  // fp_init, discovery and fp_async_dev_open of the first device. False when a
  // step fails (then dev() is NULL).
  bool Open();
  // Opens discovered device `index` besides dev() (fp_init and discovery
  // first when Open has not run); NULL when that fails. The bench closes it
  // at the end unless CloseOther did.
  fp_dev *OpenOther(size_t index);
  void CloseOther(fp_dev *dev);
  fp_dev *dev() { return dev_; }
  usb_emul::Device &device() { return *device_; }
  bridge_emul::VirtualClock &clock() { return clock_; }

  // Handles events until `done` holds or `ms` real milliseconds passed (a
  // guard against a hang, far above what a busy machine takes); returns
  // done().
  bool RunUntil(const std::function<bool()> &done, int ms = 30000);
  // Handles events `rounds` times, each waiting at most 10 ms: whatever the
  // framework's clock has made due runs, however slow the machine.
  void PollRounds(int rounds);

  // Starts the action; callbacks record into `out`.
  int StartEnroll(Outcome *out);
  int StartVerify(fp_print_data *print, Outcome *out);
  int StartIdentify(fp_print_data **gallery, Outcome *out);
  // Stops the running action of that kind and waits for its stop callback.
  bool StopEnroll(Outcome *out);
  bool StopVerify(Outcome *out);
  bool StopIdentify(Outcome *out);

 private:
  usb_emul::Testbed bed_;
  bridge_emul::VirtualClock clock_;
  usb_emul::Device *device_ = nullptr;
  // fp_init and discovery, once.
  bool Discover();
  // fp_async_dev_open of discovered device `index`; NULL when it fails.
  fp_dev *OpenDiscovered(size_t index);

  fp_dscv_dev **discovered_ = nullptr;
  fp_dev *dev_ = nullptr;
  std::vector<fp_dev *> others_;
  bool initialised_ = false;
};

// The framework's clock, standing at the real time of its installation until
// the test moves it; the real clock comes back when it goes (pending
// time-outs then fall due at once). One at a time.
class StandingClock {
 public:
  StandingClock();
  ~StandingClock();
  StandingClock(const StandingClock &) = delete;
  StandingClock &operator=(const StandingClock &) = delete;
  // Moves the clock `ms` milliseconds on.
  void Advance(int64_t ms);
};

// A print of the main driver holding `item` as its only item.
fp_print_data *PrintWithItem(const std::vector<uint8_t> &item);
// The item bytes of a quorvanta_tpl: slot, 0, type, len (LE), blob.
std::vector<uint8_t> TemplateItem(uint8_t slot, uint8_t type, const std::vector<uint8_t> &blob);

}  // namespace quorvanta_test
