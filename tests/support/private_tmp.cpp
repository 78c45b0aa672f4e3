#include "support/private_tmp.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {

// A home that does not exist: Debian's for the users that have none.
constexpr char kNoHome[] = "/nonexistent";

// The user database `text` with the home field (the sixth) of every entry
// replaced by kNoHome.
std::string WithoutHomes(const std::string &text) {
  std::istringstream lines(text);
  std::string line, out;
  while (std::getline(lines, line)) {
    size_t start = 0;
    for (int field = 0; field < 5 && start != std::string::npos; ++field) {
      start = line.find(':', start);
      if (start != std::string::npos) ++start;
    }
    size_t end = start == std::string::npos ? start : line.find(':', start);
    if (end != std::string::npos) line.replace(start, end - start, kNoHome);
    out += line + '\n';
  }
  return out;
}

// Binds a copy of /etc/passwd over it in this mount namespace in which every
// user's home is kNoHome, so that what keeps files in a user's home (the
// service's library does, for each user whose feature it stores) writes in
// no real home. The copy is made in `scratch`, a folder of this namespace's
// own, and its name removed once bound. A namespace entered later from this
// one keeps the copy: once done, it is not done again. Returns the reason on
// failure.
std::string HideUserHomes(const std::string &scratch) {
  static bool hidden = false;
  if (hidden) return {};
  std::ifstream in("/etc/passwd");
  if (!in) return "cannot read /etc/passwd";
  std::stringstream text;
  text << in.rdbuf();
  std::string copy = WithoutHomes(text.str());
  std::string path = scratch + "/passwd.XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return std::string("mkstemp: ") + std::strerror(errno);
  std::string why;
  if (write(fd, copy.data(), copy.size()) != static_cast<ssize_t>(copy.size()) ||
      fchmod(fd, 0644) != 0)
    why = "cannot write the user database copy";
  else if (mount(path.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
    why = std::string("bind the user database copy: ") + std::strerror(errno);
  close(fd);
  unlink(path.c_str());
  hidden = why.empty();
  return why;
}

// Writes `text` to the process file `path` (/proc/self/...). Returns the
// reason on failure.
std::string WriteProcFile(const char *path, const std::string &text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::string("open ") + path + ": " + std::strerror(errno);
  std::string why;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    why = std::string("write ") + path + ": " + std::strerror(errno);
  close(fd);
  return why;
}

// Moves the process into a mount namespace of its own. Where it may not
// make one (an ordinary user), it makes a user namespace with it in which
// the user's own uid and gid map to themselves: files keep their real
// owners, and the process may mount in its new namespace. Returns the
// reason, naming both calls, when neither is allowed.
std::string EnterPrivateMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) return {};
  const std::string plain = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return plain + "; unshare(CLONE_NEWUSER | CLONE_NEWNS): " + std::strerror(errno);
  // Without the right to set supplementary groups the gid may be mapped.
  std::string why = WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " +
                                                            std::to_string(uid) + " 1\n");
  if (why.empty()) why = WriteProcFile("/proc/self/setgroups", "deny");
  if (why.empty())
    why = WriteProcFile("/proc/self/gid_map",
                        std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
  return why.empty() ? why : plain + "; in a user namespace: " + why;
}

// EnterPrivateMountNamespace, then makes every mount in the new namespace
// private, so that what the caller mounts stays in it. Returns the reason
// on failure.
std::string EnterPrivateMounts() {
  if (std::string why = EnterPrivateMountNamespace(); !why.empty()) return why;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("make / private: ") + std::strerror(errno);
  return {};
}

}  // namespace

std::string MountPrivateTmpfs(const char *path) {
  if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
  if (mount("tmpfs", path, "tmpfs", 0, "mode=1777") != 0)
    return std::string("mount tmpfs: ") + std::strerror(errno);
  // A TMPDIR below the mount point is hidden now: the new tmpfs takes its place.
  const char *tmpdir = std::getenv("TMPDIR");
  const std::string prefix = std::string(path) + "/";
  if (tmpdir != nullptr && std::string(tmpdir).rfind(prefix, 0) == 0) setenv("TMPDIR", path, 1);
  return {};
}

std::string MountPrivateServiceDatabase() {
  const char *folder = "/var/lib/biometric-auth";
  if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
  struct stat st;
  if (stat(folder, &st) != 0) {
    // No folder to mount over: hide /var/lib in this namespace instead.
    if (mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=755") != 0)
      return std::string("mount tmpfs on /var/lib: ") + std::strerror(errno);
    if (mkdir(folder, 0755) != 0) return std::string("mkdir: ") + std::strerror(errno);
  } else if (mount("tmpfs", folder, "tmpfs", 0, "mode=755") != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return HideUserHomes(folder);
}

}  // namespace testing_support
