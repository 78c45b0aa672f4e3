/*
 * Supplies firmware files for tests. FillerImage builds and caches a repeatable pseudo-random
 * image for each firmware type, sized by zq_fw_images_Size. InstallFillerFirmware writes one file
 * per type into a temporary folder, reuses that folder while it still exists, and points the
 * driver at it with zq_fw_images_SetFolderForTest. InstallEmptyFirmwareFolder points the driver at
 * a new empty folder. The static MadeFolders deletes every folder made here when the process that
 * made it exits.
 */
#include "bridge_emul/fw_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "drivers/zq_protocal/zq_fw_images.h"

namespace bridge_emul {

namespace {

const int kTypes[] = {1, 2, 3, 4, 7};

// The folders this process made; removed when it exits. A child it forks
// (a death test, a helper that calls exit) leaves them to the parent.
class MadeFolders {
 public:
  // This runs at static destruction; the pid check keeps a forked child that exits from deleting
  // folders the parent still uses. Removal errors are collected in ec and ignored.
  ~MadeFolders() {
    if (getpid() != owner_) return;
    std::error_code ec;
    for (const std::string &folder : folders_) std::filesystem::remove_all(folder, ec);
  }
  void Add(const std::string &folder) { folders_.push_back(folder); }

 private:
  const pid_t owner_ = getpid();
  std::vector<std::string> folders_;
};

std::string MakeFolder() {
  static MadeFolders made;
  const char *tmp = getenv("TMPDIR");
  // TMPDIR is used unless it is unset or empty; mkdtemp overwrites the XXXXXX in place, so pattern
  // ends up holding the real folder name.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/quorvanta-fw-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  made.Add(pattern);
  // A trailing slash is added so that file names can be appended directly.
  return pattern + "/";
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  // The file is closed before the short-write check, so both outcomes release the handle.
  std::fclose(f);
  if (n != bytes.size()) throw std::runtime_error("short write " + path);
}

}  // namespace

const std::vector<uint8_t> &FillerImage(int type) {
  static std::map<int, std::vector<uint8_t>> images;
  auto it = images.find(type);
  if (it != images.end()) return it->second;
  std::vector<uint8_t> bytes(zq_fw_images_Size(type));
  // An xorshift generator seeded per type, so each type gets different bytes and the same bytes on
  // every run; each output byte is the top byte of the state.
  uint32_t x = 0x48400000u + static_cast<uint32_t>(type) * 0x10001u;
  for (uint8_t &b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  // The returned reference stays valid because std::map nodes never move when later types are
  // added.
  return images.emplace(type, std::move(bytes)).first->second;
}

std::string InstallFillerFirmware() {
  static std::string folder;
  struct stat st;
  // The folder is rebuilt if a test or cleanup removed it since the last call.
  if (folder.empty() || stat(folder.c_str(), &st) != 0) {
    folder = MakeFolder();
    for (int type : kTypes) WriteFile(folder + zq_fw_images_FileName(type), FillerImage(type));
  }
  zq_fw_images_SetFolderForTest(folder.c_str());
  return folder;
}

std::string InstallEmptyFirmwareFolder() {
  std::string folder = MakeFolder();
  zq_fw_images_SetFolderForTest(folder.c_str());
  return folder;
}

}  // namespace bridge_emul
