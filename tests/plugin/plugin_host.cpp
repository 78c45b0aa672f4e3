/*
 * Runs the plug-in in-process the way the service would. ServiceHost configures a
 * value-initialised device record from key-file text and frees it through the plug-in. UsbDevices
 * builds a private tree of sysfs-style device entries and USB node files, which the plug-in is
 * pointed at while the object lives. A node file can hold a written failure that the hooks
 * installed by NodeAnswers turn into a failing open or ioctl. Captured collects what an action
 * writes to one descriptor.
 */
#include "plugin/plugin_host.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "plugin/community_presence.h"
#include "support/temp_dir.h"

namespace plugin_test {

const char kEnabledConfig[] = "[zq4842]\nEnable=true\n";

ServiceHost::ServiceHost(const char *config, const char *library) {
  conf_ = g_key_file_new();
  // Length -1 reads the text up to its NUL; a constructor cannot assert, so text that does not
  // parse aborts the test binary.
  if (!g_key_file_load_from_data(conf_, config, static_cast<gsize>(-1), G_KEY_FILE_NONE, nullptr))
    std::abort();
  quorvanta_library_path = library;
  configure_result_ = ops_configure(&dev_, conf_);
}

ServiceHost::~ServiceHost() {
  // Only a record that configuration gave private state is freed through the plug-in.
  if (dev_.dev_priv != nullptr) community_ops_free(&dev_);
  g_key_file_free(conf_);
}

UsbDevices::UsbDevices() {
  std::string pattern = testing_support::TempPattern("zq4842-usb.XXXXXX");
  // mkdtemp replaces the XXXXXX in place and creates the folder; the dev folder is made later, by
  // Plug.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  dir_ = pattern;
  std::filesystem::create_directories(dir_ + "/sys");
  community_set_usb_devices_dir((dir_ + "/sys").c_str());
  community_set_usb_nodes_dir((dir_ + "/dev").c_str());
}

UsbDevices::~UsbDevices() {
  // Clears the folder and node-call settings before the tree is removed.
  community_set_usb_devices_dir(nullptr);
  community_set_usb_nodes_dir(nullptr);
  community_set_usb_node_calls(nullptr, nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

namespace {

// Bus and address of device "B-N".
std::pair<int, int> BusAndAddress(const std::string &name) {
  // Example: "999-2" gives {999, 2}; atoi stops at the dash when reading the bus.
  return {std::atoi(name.c_str()), std::atoi(name.c_str() + name.find('-') + 1)};
}

// A node file holds the failure its kernel answers with, "open 19" or
// "query 19"; an empty one answers as a plain file does. The error for
// `call` written in the open file `fd`, 0 for none.
int WrittenError(int fd, const char *call) {
  char text[32] = {};
  // pread reads from offset 0 without moving the descriptor's position, so the caller's later
  // reads or ioctl are unaffected; an empty file reads 0 bytes and means no error.
  if (pread(fd, text, sizeof text - 1, 0) <= 0) return 0;
  char name[8] = {};
  int error = 0;
  // Only a word of at most 7 characters followed by a number counts; "open 19" asked about "query"
  // gives 0.
  if (std::sscanf(text, "%7s %d", name, &error) != 2) return 0;
  return std::string(name) == call ? error : 0;
}

// open(2) of a node file, failing as written in it.
int OpenNode(const char *path, int flags) {
  int fd = open(path, flags);
  if (fd < 0) return fd;
  if (int error = WrittenError(fd, "open")) {
    // Closed before errno is set, so close cannot overwrite the reported error.
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// ioctl(2) on a node file, failing as written in it.
int AskNode(int fd, unsigned long request, void *arg) {
  if (int error = WrittenError(fd, "query")) {
    errno = error;
    return -1;
  }
  return ioctl(fd, request, arg);
}

}  // namespace

void UsbDevices::Plug(const std::string &name, unsigned vendor, unsigned product) {
  std::string folder = dir_ + "/sys/" + name;
  std::filesystem::create_directories(folder);
  char text[16];
  // 0x3c5d is written as "3c5d" plus a newline.
  std::snprintf(text, sizeof text, "%04x\n", vendor);
  std::ofstream(folder + "/idVendor") << text;
  std::snprintf(text, sizeof text, "%04x\n", product);
  std::ofstream(folder + "/idProduct") << text;
  auto [bus, address] = BusAndAddress(name);
  std::ofstream(folder + "/busnum") << bus << "\n";
  std::ofstream(folder + "/devnum") << address << "\n";
  std::filesystem::create_directories(std::filesystem::path(Node(name)).parent_path());
  // An empty node file, so opens and queries act as on a plain file.
  std::ofstream(Node(name));
}

void UsbDevices::Unplug(const std::string &name) {
  std::error_code ignored;
  std::filesystem::remove_all(dir_ + "/sys/" + name, ignored);
  std::filesystem::remove(Node(name), ignored);
}

void UsbDevices::RemoveNode(const std::string &name) {
  std::error_code ignored;
  std::filesystem::remove(Node(name), ignored);
}

void UsbDevices::Rewrite(const std::string &name, const std::string &file,
                         const std::string &text) {
  std::ofstream(dir_ + "/sys/" + name + "/" + file) << text;
}

void UsbDevices::Erase(const std::string &name, const std::string &file) {
  std::error_code ignored;
  std::filesystem::remove(dir_ + "/sys/" + name + "/" + file, ignored);
}

void UsbDevices::RemoveDevices() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_ + "/sys", ignored);
}

void UsbDevices::RemoveNodes() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_ + "/dev", ignored);
}

void UsbDevices::NodeAnswers(const std::string &name, NodeCall call, int error) {
  // Installing the hooks is what makes written failures take effect; node files with no text still
  // answer normally through them.
  community_set_usb_node_calls(OpenNode, AskNode);
  std::ofstream(Node(name)) << (call == NodeCall::kOpen ? "open " : "query ") << error << "\n";
}

void UsbDevices::Clear() {
  std::error_code ignored;
  // Removes each device folder but keeps sys itself, unlike RemoveDevices.
  for (const auto &entry : std::filesystem::directory_iterator(dir_ + "/sys", ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  RemoveNodes();
}

std::string UsbDevices::Node(const std::string &name) const {
  auto [bus, address] = BusAndAddress(name);
  char text[32];
  // Device "1-2" maps to the node dev/001/002 under the test's folder.
  std::snprintf(text, sizeof text, "/dev/%03d/%03d", bus, address);
  return dir_ + text;
}

std::string Captured(const std::function<void()> &action, int fd) {
  OutputCapture capture(fd);
  // Text is read while the capture is still alive.
  action();
  return capture.Text();
}

}  // namespace plugin_test
