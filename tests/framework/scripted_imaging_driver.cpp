/*
 * Implements a fake imaging driver whose callbacks record each call in the driver's events and
 * defer every completion through a zero-length framework time-out, so a test advances a device one
 * step per poll. Scheduled steps live in a process-wide list tagged by device, beside each
 * device's current capture step and the devices waiting for a finger. Presses move from the
 * driver's queue to a device when ChangeState asks for a finger or when QueuePress finds a device
 * already waiting. The fixture resets the driver, adds emulated USB devices, starts the library,
 * registers the driver and discovers devices, and TearDown clears the shared state.
 */
#include "framework/scripted_imaging_driver.h"

#include <glib.h>

#include <algorithm>
#include <list>
#include <map>

namespace framework_test {

namespace {

// The all-zero entry ends the table; the one real entry matches the vendor and product that SetUp
// gives each emulated device.
const usb_id kIdTable[] = {
    {ScriptedImagingDriver::kVendor, ScriptedImagingDriver::kProduct, 0x5a},
    {0, 0, 0},
};

// Set by SetUp; every callback dereferences it, so none may run before SetUp.
ScriptedImagingDriver *g_driver = nullptr;

struct Scheduled {
  fp_img_dev *imgdev;
  fpi_timeout *timeout;
  std::function<void()> run;
};
// A std::list keeps each entry's address stable while others are added or erased, which lets that
// address serve as the time-out's user data.
std::list<Scheduled> g_scheduled;
// The capture step of each device's current press.
std::map<fp_img_dev *, CaptureStep> g_current;
// Devices waiting for a finger while no press was queued.
std::vector<fp_img_dev *> g_waiting;

// The entry is found by address rather than by cast, so a time-out whose entry is already gone
// does nothing. The step is moved out and erased before it runs, because running it may schedule
// or cancel other entries.
void Fire(void *data) {
  auto it = std::find_if(g_scheduled.begin(), g_scheduled.end(),
                         [data](const Scheduled &s) { return &s == data; });
  if (it == g_scheduled.end()) return;
  std::function<void()> run = std::move(it->run);
  g_scheduled.erase(it);
  run();
}

void Schedule(fp_img_dev *imgdev, std::function<void()> run) {
  g_scheduled.push_back({imgdev, nullptr, std::move(run)});
  Scheduled &s = g_scheduled.back();
  // The entry is appended first because its own address is the time-out's data; with 0 ms it fires
  // on the next poll.
  s.timeout = fpi_timeout_add(0, Fire, &s);
  if (s.timeout != nullptr) return;
  // Without a clock nothing can be deferred: the step runs at once.
  std::function<void()> now = std::move(s.run);
  // Popped before running so Pending does not count it and any step the run schedules lands after
  // it.
  g_scheduled.pop_back();
  now();
}

void CancelAll(fp_img_dev *imgdev) {
  for (auto it = g_scheduled.begin(); it != g_scheduled.end();) {
    if (it->imgdev == imgdev) {
      // Each of the device's time-outs is cancelled before its entry is freed, so Fire never sees
      // it; the device's capture step and finger wait are dropped too.
      fpi_timeout_cancel(it->timeout);
      it = g_scheduled.erase(it);
    } else {
      ++it;
    }
  }
  g_current.erase(imgdev);
  std::erase(g_waiting, imgdev);
}

// Puts the next queued press on a device waiting for a finger.
void TakePress(fp_img_dev *imgdev) {
  ScriptedImagingDriver &d = *g_driver;
  // Needs a non-empty queue; both callers check it first.
  g_current[imgdev] = std::move(d.presses.front());
  d.presses.pop_front();
  Schedule(imgdev, [imgdev] { fpi_imgdev_report_finger_status(imgdev, true); });
}

int Open(fp_img_dev *imgdev, unsigned long driver_data) {
  ScriptedImagingDriver &d = *g_driver;
  d.events.push_back("open " + std::to_string(driver_data));
  // A nonzero open_return fails at once: priv and the stage count stay unset and no completion is
  // scheduled.
  if (d.open_return != 0) return d.open_return;
  imgdev->priv = d.context;
  imgdev->dev->nr_enroll_stages = d.nr_enroll_stages;
  int status = d.open_status;
  Schedule(imgdev, [imgdev, status] { fpi_imgdev_open_complete(imgdev, status); });
  return 0;
}

void Close(fp_img_dev *imgdev) {
  g_driver->events.push_back("close");
  CancelAll(imgdev);
  Schedule(imgdev, [imgdev] { fpi_imgdev_close_complete(imgdev); });
}

int Activate(fp_img_dev *imgdev, fp_imgdev_state state) {
  ScriptedImagingDriver &d = *g_driver;
  d.events.push_back("activate " + std::to_string(state));
  if (d.activate_return != 0) return d.activate_return;
  int status = d.activate_status;
  Schedule(imgdev, [imgdev, status] { fpi_imgdev_activate_complete(imgdev, status); });
  return 0;
}

int ChangeState(fp_img_dev *imgdev, fp_imgdev_state state) {
  ScriptedImagingDriver &d = *g_driver;
  d.events.push_back("state " + std::to_string(state));
  switch (state) {
    case IMGDEV_STATE_AWAIT_FINGER_ON:
      if (d.presses.empty()) {
        g_waiting.push_back(imgdev);
      } else {
        TakePress(imgdev);
      }
      break;
    case IMGDEV_STATE_CAPTURE:
      Schedule(imgdev, [imgdev] {
        // A capture with no current press yields an empty step, which is skipped; erasing undoes
        // the entry operator[] would create.
        CaptureStep step = std::move(g_current[imgdev]);
        g_current.erase(imgdev);
        if (step) step(imgdev);
      });
      break;
    case IMGDEV_STATE_AWAIT_FINGER_OFF:
      Schedule(imgdev, [imgdev] { fpi_imgdev_report_finger_status(imgdev, false); });
      break;
    default:
      break;
  }
  return 0;
}

void Deactivate(fp_img_dev *imgdev) {
  g_driver->events.push_back("deactivate");
  CancelAll(imgdev);
  // With complete_deactivation false the layer never hears that deactivation ended.
  if (g_driver->complete_deactivation) {
    Schedule(imgdev, [imgdev] { fpi_imgdev_deactivate_complete(imgdev); });
  }
}

}  // namespace

void ScriptedImagingDriver::QueuePress(CaptureStep step) {
  presses.push_back(std::move(step));
  // Waiting devices are served first come, first served, one per queued press.
  if (g_waiting.empty()) return;
  fp_img_dev *imgdev = g_waiting.front();
  g_waiting.erase(g_waiting.begin());
  TakePress(imgdev);
}

void ScriptedImagingDriver::QueueResult(int result) {
  QueuePress([result](fp_img_dev *imgdev) { fpi_imgdev_end_action(imgdev, result); });
}

void ScriptedImagingDriver::QueueSample(unsigned char fill) {
  QueuePress([fill](fp_img_dev *imgdev) {
    // The print is created on the first sample. With 5 stages, samples 1 to 4 pass and the fifth,
    // making the list length 5, completes the enrolment.
    if (imgdev->enroll_data == nullptr) imgdev->enroll_data = fpi_print_data_new(imgdev->dev);
    fp_print_data_item *item = fpi_print_data_item_new(4);
    std::fill(item->data, item->data + 4, fill);
    fp_print_data *print = imgdev->enroll_data;
    print->prints = g_slist_prepend(print->prints, item);
    const bool last = static_cast<int>(g_slist_length(print->prints)) == imgdev->dev->nr_enroll_stages;
    fpi_imgdev_end_action(imgdev, last ? FP_ENROLL_COMPLETE : FP_ENROLL_PASS);
  });
}

size_t ScriptedImagingDriver::Pending() const { return g_scheduled.size(); }

int ScriptedImagingDriver::Count(const std::string &event) const {
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

ScriptedImagingDriver &Driver() {
  static ScriptedImagingDriver driver;
  return driver;
}

ImagingDeviceTest::ImagingDeviceTest(int devices, uint16_t driver_id)
    : devices_(devices), driver_id_(driver_id) {}

void ImagingDeviceTest::SetUp() {
  ScriptedImagingDriver &d = Driver();
  void *context = d.context;  // a fixture may set it before this runs
  // Assignment clears the queue, events and every setting, so each test starts from the defaults.
  d = ScriptedImagingDriver{};
  d.context = context;
  g_driver = &d;
  d.record.driver.id = driver_id_;
  d.record.driver.name = "scripted";
  d.record.driver.full_name = "Scripted imaging driver";
  d.record.driver.id_table = kIdTable;
  // The type is the registration's to set (an imaging driver's record).
  d.record.driver.scan_type = FP_SCAN_TYPE_PRESS;
  d.record.img_width = -1;
  d.record.img_height = -1;
  d.record.open = Open;
  d.record.close = Close;
  d.record.activate = Activate;
  d.record.change_state = ChangeState;
  d.record.deactivate = Deactivate;

  for (int i = 0; i < devices_; ++i) {
    usb_emul::DeviceDesc desc{
        .vendor_id = ScriptedImagingDriver::kVendor,
        .product_id = ScriptedImagingDriver::kProduct,
        .address = static_cast<uint8_t>(2 + i),
        .configurations = {{.interfaces = {{.number = 0,
                                            .endpoints = {{0x81, usb_emul::TransferType::kBulk,
                                                           512}}}}}},
    };
    // Device i gets USB address 2 + i, e.g. 2 and 3 for two devices.
    emulated_.push_back(&bed_.AddDevice(desc, std::make_shared<usb_emul::DeviceModel>()));
  }
  fp_set_debug(4);
  ASSERT_EQ(fp_init(), 0);
  // Registration must follow fp_init and precede discovery, or the emulated devices would find no
  // driver.
  fpi_register_img_driver(&d.record);
  discovered_ = fp_discover_devs();
  ASSERT_NE(discovered_, nullptr);
}

void ImagingDeviceTest::TearDown() {
  fp_dscv_devs_free(discovered_);
  fp_exit();
  // Entries are dropped without cancelling, after fp_exit has stopped the library.
  g_scheduled.clear();
  g_current.clear();
  g_waiting.clear();
  Driver().context = nullptr;
}

fp_dscv_dev *ImagingDeviceTest::Discovered(size_t i) {
  // Every slot up to i is checked because the array ends at its first null; indexing past it would
  // overrun.
  for (size_t k = 0; k <= i; ++k) {
    if (discovered_[k] == nullptr) {
      ADD_FAILURE() << "only " << k << " devices discovered";
      return nullptr;
    }
  }
  return discovered_[i];
}

namespace {
void StoreOpened(fp_dev *dev, int status, void *user_data) {
  auto *out = static_cast<std::pair<fp_dev *, int> *>(user_data);
  *out = {dev, status};
}
}  // namespace

fp_dev *ImagingDeviceTest::OpenAsync(size_t i) {
  // Starting at {nullptr, -1} makes both expectations fail if the callback never runs.
  std::pair<fp_dev *, int> opened{nullptr, -1};
  EXPECT_EQ(fp_async_dev_open(Discovered(i), StoreOpened, &opened), 0);
  Drain();
  EXPECT_NE(opened.first, nullptr);
  EXPECT_EQ(opened.second, 0);
  return opened.first;
}

void ImagingDeviceTest::Step() {
  ASSERT_GT(Driver().Pending(), 0u) << "no step is due";
  timeval tv = {0, 0};
  ASSERT_EQ(fp_handle_events_timeout(&tv), 0);
}

void ImagingDeviceTest::Drain() {
  // The cap of 1000 steps stops a step that keeps rescheduling from looping forever.
  for (int guard = 0; Driver().Pending() > 0 && guard < 1000; ++guard) Step();
}

fp_print_data *EnrolFivePresses(fp_dev *dev, const std::function<void(int)> &queue_press) {
  EXPECT_EQ(dev->nr_enroll_stages, 5);
  fp_print_data *print = nullptr;
  for (int i = 0; i < 5; ++i) {
    queue_press(i);
    // Presses 0 to 3 must pass their stage and press 4 must complete the enrolment.
    EXPECT_EQ(fp_enroll_finger_img(dev, &print, nullptr), i < 4 ? FP_ENROLL_PASS : FP_ENROLL_COMPLETE)
        << "press " << i;
  }
  EXPECT_NE(print, nullptr);
  if (print != nullptr) {
    EXPECT_EQ(g_slist_length(print->prints), 5u);
  }
  return print;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string> &lines,
                                           const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &line : lines) {
    // rfind from position 0 only matches at the start, so this is a prefix test.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

bool IsBugLine(const std::string &line, const std::string &head, const std::string &file) {
  std::string want = head + "BUG at " + file + ":";
  // With head "E " and file "a.c", "E BUG at a.c:12" is true, while "E BUG at a.c:" (no number)
  // and "E BUG at a.c:1x" are false.
  if (line.rfind(want, 0) != 0 || line.size() == want.size()) return false;
  return std::all_of(line.begin() + static_cast<long>(want.size()), line.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace framework_test
