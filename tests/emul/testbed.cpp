/*
 * Runs emulated USB devices inside an umockdev testbed. The constructor checks $TMPDIR and the
 * preload library, then creates the testbed and the scheduler. AddDevice attaches the device's
 * ioctl handler at its node path, then builds its sysfs entry and opens its readiness FIFO. Unplug
 * takes a device down in the kernel's order, and PlugIn adds one at a free address and announces
 * it with an "add" uevent. Unplugged devices stay in devices_, so their bus addresses stay taken
 * and their handlers stay attached until the destructor.
 */
#include "emul/testbed.h"

#include <dlfcn.h>
#include <unistd.h>
#include <umockdev.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "emul/scheduler.h"

namespace usb_emul {
namespace {

// Masks to 16 bits and pads to four lowercase digits, as sysfs shows ids: 0x123 gives "0123".
std::string Hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v & 0xffff);
  return text;
}

// Callers whose format uses one value pass 0 as the second, which snprintf ignores; output is cut
// at 63 characters.
std::string Format(const char *fmt, unsigned a, unsigned b) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

// The attribute files of a device folder, all but its uevent file.
const char *const kSysfsAttributes[] = {
    "busnum",    "devnum",  "speed", "bConfigurationValue", "bNumConfigurations", "idVendor",
    "idProduct", "bcdDevice", "dev", "maxchild",            "descriptors"};

// RTLD_NOLOAD only finds a library already in the process, never loads it; dlclose drops the
// reference this lookup took.
bool PreloadLoaded() {
  void *h = dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

}  // namespace

// An unset or empty $TMPDIR counts as "/tmp"; a length of 64 passes and 65 is reported.
std::string CheckTmpdir() {
  const char *value = std::getenv("TMPDIR");
  std::string dir = value != nullptr && *value != '\0' ? value : "/tmp";
  if (dir.size() <= kMaxTmpdirLength) return "";
  return "usb_emul: $TMPDIR is " + std::to_string(dir.size()) + " characters long (" + dir +
         "); umockdev's socket paths must fit sun_path, so it must be at most " +
         std::to_string(kMaxTmpdirLength) + " characters (for example TMPDIR=/tmp)";
}

Testbed::Testbed() {
  std::string why = CheckTmpdir();
  if (!why.empty()) throw std::runtime_error(why);
  if (!PreloadLoaded())
    throw std::runtime_error(
        "usb_emul: libumockdev-preload is not loaded; link the test binary with usb_emul, "
        "which links it with --no-as-needed");
  testbed_ = umockdev_testbed_new();
  if (testbed_ == nullptr) throw std::runtime_error("usb_emul: umockdev_testbed_new failed");
  scheduler_ = std::make_unique<Scheduler>();
}

Testbed::~Testbed() {
  // Each Device was built with a pointer to the scheduler, so the scheduler must stop before the
  // devices are destroyed.
  scheduler_.reset();  // no late answer may run once devices go
  for (const auto &dev : devices_)
    umockdev_testbed_detach_ioctl(testbed_, dev->devnode().c_str(), nullptr);
  devices_.clear();
  g_object_unref(testbed_);
}

Device &Testbed::AddDevice(const DeviceDesc &desc, std::shared_ptr<DeviceModel> model) {
  std::string why = Validate(desc);
  if (!why.empty()) throw std::invalid_argument("usb_emul: bad device description: " + why);
  // devices_ still holds unplugged devices, so their addresses count as in use here too.
  for (const auto &dev : devices_)
    if (dev->desc().bus == desc.bus && dev->desc().address == desc.address)
      throw std::invalid_argument("usb_emul: two devices at " + DevNode(desc));
  auto dev = std::make_unique<Device>(desc, std::move(model), scheduler_.get());

  // The handler must be in place before the node exists.
  GError *error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, dev->devnode().c_str(), dev->handler_, &error)) {
    std::string text = error != nullptr ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("usb_emul: cannot attach the ioctl handler: " + text);
  }

  const ConfigDesc &config = desc.configurations.front();
  // Bus 1 address 2 gives minor 0*128 + 1 = 1, so "dev" reads "189:1" and the folder is named
  // "1-2".
  unsigned minor = (desc.bus - 1u) * 128u + (desc.address - 1u);
  std::string name = Format("%u-%u", desc.bus, desc.address);
  std::string busnum = std::to_string(desc.bus), devnum = std::to_string(desc.address);
  std::string dev_attr = "189:" + std::to_string(minor);
  std::string vid = Hex4(desc.vendor_id), pid = Hex4(desc.product_id);
  std::string bcd = Hex4(desc.bcd_device), config_value = std::to_string(config.value);
  std::string num_configs = std::to_string(desc.configurations.size());
  // %x does not pad, so 0x3c5d/0x4842 with bcdDevice 0x0123 gives "3c5d/4842/123".
  std::string product = Format("%x/%x", desc.vendor_id, desc.product_id) + "/" +
                        Format("%x", desc.bcd_device, 0);
  // Uevent BUSNUM and DEVNUM are zero-padded to three digits ("001"), unlike the sysfs attributes.
  std::string busnum3 = Format("%03u", desc.bus, 0), devnum3 = Format("%03u", desc.address, 0);
  std::string minor_text = std::to_string(minor);
  const char *attributes[] = {"busnum", busnum.c_str(), "devnum", devnum.c_str(), "speed",
                              SpeedText(desc.speed), "bConfigurationValue", config_value.c_str(),
                              "bNumConfigurations", num_configs.c_str(), "idVendor", vid.c_str(),
                              "idProduct", pid.c_str(), "bcdDevice", bcd.c_str(), "dev",
                              dev_attr.c_str(), "maxchild", "0", nullptr};
  const char *properties[] = {"DEVNAME", dev->devnode().c_str(), "DEVTYPE", "usb_device",
                              "BUSNUM", busnum3.c_str(), "DEVNUM", devnum3.c_str(), "MAJOR", "189",
                              "MINOR", minor_text.c_str(), "PRODUCT", product.c_str(),
                              "ID_VENDOR_ID", vid.c_str(), "ID_MODEL_ID", pid.c_str(), "ID_BUS",
                              "usb", nullptr};
  gchar *syspath = umockdev_testbed_add_devicev(testbed_, "usb", name.c_str(), nullptr,
                                                const_cast<gchar **>(attributes),
                                                const_cast<gchar **>(properties));
  // The device is not in devices_ yet, so its unique_ptr frees it when this throws.
  if (syspath == nullptr) throw std::runtime_error("usb_emul: cannot add " + name);
  dev->syspath_ = syspath;
  g_free(syspath);
  // The binary descriptors attribute is set on its own because the attribute array above carries
  // only NUL-terminated text.
  std::vector<uint8_t> descriptors = SysfsDescriptors(desc);
  umockdev_testbed_set_attribute_binary(testbed_, dev->syspath_.c_str(), "descriptors",
                                        descriptors.data(), static_cast<gint>(descriptors.size()));
  dev->OpenReadinessFifo(root_dir() + dev->devnode());
  devices_.push_back(std::move(dev));
  return *devices_.back();
}

void Testbed::Unplug(Device &dev, std::chrono::milliseconds linger) {
  // The device fails its transfers with ENODEV before its node and sysfs entry start to go.
  dev.Unplug();
  // The node goes with the device: from here an open of it fails, whether or
  // not libusb's hotplug thread has seen the removal yet. (The node is the
  // device's own FIFO, which umockdev does not know to remove.)
  unlink((root_dir() + dev.devnode()).c_str());
  // The kernel's order: the device's attributes and its link in the bus's
  // device list go, then the "remove" uevent is sent, then the bare folder
  // goes. umockdev builds the uevent from the folder's uevent file and
  // subsystem link, which stay until the end.
  if (linger.count() > 0) {
    umockdev_testbed_uevent(testbed_, dev.syspath_.c_str(), "remove");
    std::this_thread::sleep_for(linger);
  }
  std::string folder = root_dir() + dev.syspath_;
  // Only these attributes go here; the uevent file and subsystem link stay until the device is
  // removed, so the uevent can still be built.
  for (const char *attribute : kSysfsAttributes) unlink((folder + "/" + attribute).c_str());
  std::string name = folder.substr(folder.rfind('/') + 1);
  unlink((root_dir() + "/sys/bus/usb/devices/" + name).c_str());
  // Without linger the uevent comes only after the attributes and bus link are gone.
  if (linger.count() == 0) umockdev_testbed_uevent(testbed_, dev.syspath_.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, dev.syspath_.c_str());
}

Device &Testbed::PlugIn(DeviceDesc desc, std::shared_ptr<DeviceModel> model) {
  // Starts at the requested address and takes the first one no device uses: address 2 held by an
  // unplugged device gives 3.
  for (unsigned address = desc.address;; ++address) {
    if (address > 127) throw std::runtime_error("usb_emul: no free bus address left");
    bool used = false;
    for (const auto &dev : devices_)
      used = used || (dev->desc().bus == desc.bus && dev->desc().address == address);
    if (used) continue;
    desc.address = static_cast<uint8_t>(address);
    break;
  }
  Device &dev = AddDevice(desc, std::move(model));
  // The "add" uevent goes out only after the sysfs entry and node are complete, so a listener
  // finds the whole device.
  umockdev_testbed_uevent(testbed_, dev.syspath_.c_str(), "add");
  return dev;
}

std::string Testbed::root_dir() const {
  // umockdev returns a newly allocated copy, which is freed once it is copied into the string.
  gchar *dir = umockdev_testbed_get_root_dir(testbed_);
  std::string out = dir;
  g_free(dir);
  return out;
}

}  // namespace usb_emul
