#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/fpdev.h"
#include "framework/fp_internal.h"
#include "framework/fpi_print_data.h"
#include "framework/fpi_print_store.h"
#include "framework/test_util.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

// Seams on the C library calls a load reads its file with. Armed, the next
// fstat of a regular file reports the size given, as if the file grew between
// its size and its read, or fails with the error given; the next read is
// interrupted before it reads anything. Each fires once.
namespace {
struct LoadSeams {
  off_t report_size = -1;
  int fstat_errno = 0;
  bool interrupt_read = false;
};
LoadSeams g_seams;
}  // namespace

extern "C" int fstat(int fd, struct stat *st) noexcept {
  using Fn = int (*)(int, struct stat *);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fstat"));
  const int r = real(fd, st);
  if (r != 0 || !S_ISREG(st->st_mode)) return r;
  if (g_seams.fstat_errno != 0) {
    errno = std::exchange(g_seams.fstat_errno, 0);
    return -1;
  }
  if (g_seams.report_size >= 0) st->st_size = std::exchange(g_seams.report_size, -1);
  return r;
}

extern "C" ssize_t read(int fd, void *buf, size_t count) {
  using Fn = ssize_t (*)(int, void *, size_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "read"));
  if (std::exchange(g_seams.interrupt_read, false)) {
    errno = EINTR;
    return -1;
  }
  return real(fd, buf, count);
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testing_support::StderrCapture;

// Each test runs in its own process with HOME pointing at a fresh directory.
class PrintStore : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing_support::TempPattern("fpdev-store-XXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    setenv("HOME", home_.c_str(), 1);
    base_ = home_ + "/.fpdev/prints";
    driver_.id = 35;
    driver_.type = DRIVER_IMAGING;
    dev_.driver = &driver_;
  }
  void TearDown() override {
    fpi_print_store_exit();
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto &entry : fs::recursive_directory_iterator(home_, ec))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(home_, ec);
  }

  // A print of the given driver and device type holding one item.
  static fp_print_data *Print(uint16_t driver_id, uint32_t devtype, const std::string &item) {
    fp_print_data *print = fpi_print_data_new_fields(driver_id, devtype, FP_PRINT_DATA_MINUTIAE);
    fp_print_data_item *it = fpi_print_data_item_new(item.size());
    std::copy(item.begin(), item.end(), it->data);
    print->prints = g_slist_prepend(print->prints, it);
    return print;
  }

  static Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  static void WriteFile(const std::string &path, const Bytes &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Makes `dir` unwritable: a read-only mount for root, who ignores modes.
  // A read-only tmpfs over dir, in a mount namespace of the test's own. A
  // user other than root takes a user namespace first, where it is root:
  // a mode of 0500 would not do, since the store makes its folders 0700 again.
  // `options` are the tmpfs's own, e.g. the mode of its root.
  bool MakeReadOnly(const std::string &dir, const char *options = nullptr) {
    if (geteuid() != 0 && !BecomeRootOfOwnUserNamespace()) return false;
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_RDONLY, options) != 0) return false;
    mounted_ = dir;
    return true;
  }

  // Maps the caller's user and group to root in a new user namespace.
  static bool BecomeRootOfOwnUserNamespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER) != 0) return false;
    const auto put = [](const char *path, const std::string &text) {
      std::ofstream f(path);
      return static_cast<bool>(f << text << std::flush);
    };
    return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }

  std::string home_, base_, mounted_;
  fp_driver driver_{};
  fp_dev dev_{};
};

TEST_F(PrintStore, SaveWritesTheBlobAtTheFingerPathWithPrivateDirectories) {
  fp_print_data *print = Print(35, 0, "abc");
  {
    StderrCapture capture;
    ASSERT_EQ(fp_print_data_save(print, RIGHT_LITTLE), 0);
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                   "fp:debug [fp_print_data_save] save right little print from driver 0023",
                                   "fp:debug [fp_print_data_save] saving to " + base_ + "/0023/00000000/a"}));
  }
  fp_print_data_free(print);

  EXPECT_EQ(ReadFile(base_ + "/0023/00000000/a"),
            (Bytes{'F', 'P', '2', 0x23, 0, 0, 0, 0, 0, 1, 3, 0, 0, 0, 'a', 'b', 'c'}));
  for (const char *dir : {"/.fpdev", "/.fpdev/prints", "/.fpdev/prints/0023",
                          "/.fpdev/prints/0023/00000000"}) {
    struct stat st;
    ASSERT_EQ(stat((home_ + dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  // Names are lower-case hexadecimal, zero-padded for driver and device type.
  print = Print(0xABC, 0xDEADBEEF, "x");
  ASSERT_EQ(fp_print_data_save(print, LEFT_THUMB), 0);
  fp_print_data_free(print);
  EXPECT_TRUE(fs::is_regular_file(base_ + "/0abc/deadbeef/1"));
}

TEST_F(PrintStore, SaveReplacesAnEarlierFile) {
  fp_print_data *first = Print(35, 0, "first, longer");
  fp_print_data *second = Print(35, 0, "2nd");
  ASSERT_EQ(fp_print_data_save(first, RIGHT_INDEX), 0);
  ASSERT_EQ(fp_print_data_save(second, RIGHT_INDEX), 0);
  EXPECT_EQ(ReadFile(base_ + "/0023/00000000/7").size(), 10u + 4u + 3u);
  fp_print_data_free(first);
  fp_print_data_free(second);
}

TEST_F(PrintStore, LoadReturnsTheSavedPrintOrTheReasonItCannot) {
  fp_print_data *print = Print(35, 0, "template bytes");
  ASSERT_EQ(fp_print_data_save(print, LEFT_INDEX), 0);
  fp_print_data_free(print);

  fp_print_data *loaded = nullptr;
  ASSERT_EQ(fp_print_data_load(&dev_, LEFT_INDEX, &loaded), 0);
  ASSERT_NE(loaded, nullptr);
  auto *item = static_cast<fp_print_data_item *>(loaded->prints->data);
  EXPECT_EQ(std::string(item->data, item->data + item->length), "template bytes");
  fp_print_data_free(loaded);

  // A service started without a standard input: the file may get descriptor 0.
  const int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  close(0);
  loaded = nullptr;
  const int r0 = fp_print_data_load(&dev_, LEFT_INDEX, &loaded);
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_EQ(r0, 0);
  EXPECT_NE(loaded, nullptr);
  fp_print_data_free(loaded);

  // Files for the remaining cases, all at the device's own path.
  const std::string dir = base_ + "/0023/00000000/";
  WriteFile(dir + "3", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'i', 'n', 't'});
  unsigned char *blob = nullptr;
  fp_print_data *foreign = Print(35, 1, "other devtype");
  size_t len = fp_print_data_get_data(foreign, &blob);
  WriteFile(dir + "4", Bytes(blob, blob + len));
  std::free(blob);
  fp_print_data_free(foreign);
  fs::create_directories(dir + "5");

  struct Case {
    int finger;
    int result;
    const char *log;
  } cases[] = {
      {RIGHT_THUMB, -2, "load failed"},      // no file
      {LEFT_MIDDLE, -5, "bad header prefix"},  // not a blob
      {LEFT_RING, -22, "print data is not compatible!"},
      {LEFT_LITTLE, -21, "Is a directory"},  // -EISDIR, not a positive code; refused unread
  };
  for (const Case &c : cases) {
    StderrCapture capture;
    fp_print_data *out = nullptr;
    int r = fp_print_data_load(&dev_, c.finger, &out);
    EXPECT_EQ(r, c.result) << c.finger;
    EXPECT_EQ(out, nullptr) << c.finger;
    EXPECT_NE(capture.Text().find(c.log), std::string::npos) << c.finger << capture.Text();
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("fp:error", 0) == 0; }),
              1)
        << c.finger << capture.Text();
  }
}

TEST_F(PrintStore, SaveFailuresAreNegative) {
  // A device-type directory that cannot be written.
  const std::string dir = base_ + "/0023/00000000";
  fs::create_directories(dir);
  if (!MakeReadOnly(dir)) GTEST_SKIP() << "cannot make a read-only directory";
  fp_print_data *print = Print(35, 0, "abc");
  {
    StderrCapture capture;
    // The file error's own code.
    EXPECT_EQ(fp_print_data_save(print, RIGHT_LITTLE), -EROFS);
    EXPECT_NE(capture.Text().find("save failed: "), std::string::npos) << capture.Text();
    // A read-only mount's folder cannot be tightened either, and says so.
    EXPECT_NE(capture.Text().find("couldn't make " + dir + " private: Read-only file system"), std::string::npos)
        << capture.Text();
  }
  EXPECT_FALSE(fs::exists(dir + "/a"));

  // A file where the driver's directory should be.
  fs::create_directories(base_);
  WriteFile(base_ + "/0014", {'x'});
  fp_print_data *other = Print(20, 0, "abc");
  {
    StderrCapture capture;
    EXPECT_EQ(fp_print_data_save(other, RIGHT_LITTLE), -1);
    EXPECT_NE(capture.Text().find("couldn't create storage directory"), std::string::npos);
  }
  fp_print_data_free(other);

  // A print no blob can hold (its item's length raised by hand, so that no
  // 4 GiB buffer is needed): refused, nothing written.
  auto *item = static_cast<fp_print_data_item *>(print->prints->data);
  item->length = size_t{1} << 32;
  EXPECT_EQ(fp_print_data_save(print, LEFT_THUMB), -EINVAL);
  item->length = 3;
  EXPECT_FALSE(fs::exists(base_ + "/0023/00000000/1"));
  fp_print_data_free(print);
}

TEST_F(PrintStore, AFolderAlreadyPrivateIsNotTightenedAgain) {
  // The same read-only folder as above, but already 0700: nothing to change,
  // so the only complaint is the failed save itself.
  const std::string dir = base_ + "/0023/00000000";
  fs::create_directories(dir);
  if (!MakeReadOnly(dir, "mode=0700")) GTEST_SKIP() << "cannot make a read-only directory";
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 07777, 0700u);
  fp_print_data *print = Print(35, 0, "abc");
  StderrCapture capture;
  EXPECT_EQ(fp_print_data_save(print, RIGHT_LITTLE), -EROFS);
  EXPECT_NE(capture.Text().find("save failed: "), std::string::npos) << capture.Text();
  EXPECT_EQ(capture.Text().find("couldn't make"), std::string::npos) << capture.Text();
  fp_print_data_free(print);
}

TEST_F(PrintStore, DeleteUnlinksTheFingerFile) {
  // As the process's first use of the store.
  WriteFile(base_ + "/0023/00000000/8", {'x'});
  {
    StderrCapture capture;
    EXPECT_EQ(fp_print_data_delete(&dev_, RIGHT_MIDDLE), 0);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"fp:debug [fp_print_data_delete] remove finger 8 at " +
                                                        base_ + "/0023/00000000/8"});
  }
  EXPECT_FALSE(fs::exists(base_ + "/0023/00000000/8"));

  fp_print_data *print = Print(35, 0, "abc");
  ASSERT_EQ(fp_print_data_save(print, RIGHT_RING), 0);
  fp_print_data_free(print);
  EXPECT_EQ(fp_print_data_delete(&dev_, RIGHT_RING), 0);
  EXPECT_FALSE(fs::exists(base_ + "/0023/00000000/9"));
  StderrCapture capture;
  EXPECT_EQ(fp_print_data_delete(&dev_, RIGHT_RING), -1);
  EXPECT_NE(capture.Text().find("unlink failed with error -1"), std::string::npos);
}

TEST_F(PrintStore, DiscoverFindsFingerFilesAndSkipsOddNames) {
  std::vector<std::tuple<uint16_t, uint32_t, int>> saved = {
      {35, 0, RIGHT_LITTLE}, {35, 0, LEFT_THUMB}, {20, 0x12, RIGHT_INDEX}};
  for (auto [drv, type, finger] : saved) {
    fp_print_data *print = Print(drv, type, "abc");
    ASSERT_EQ(fp_print_data_save(print, finger), 0);
    fp_print_data_free(print);
  }
  const std::string dev_dir = base_ + "/0023/00000000/";
  WriteFile(dev_dir + "b", {'x'});   // finger 11
  WriteFile(dev_dir + "0", {'x'});   // finger 0
  WriteFile(dev_dir + "g", {'x'});   // not hexadecimal
  WriteFile(dev_dir + "10", {'x'});  // two characters: silently skipped
  WriteFile(base_ + "/23/00000000/1", {'x'});            // two characters: silently skipped
  fs::create_directories(base_ + "/zzzz/00000000");      // no hexadecimal digit
  fs::create_directories(base_ + "/0023/qqqqqqqq");      // no hexadecimal digit
  WriteFile(base_ + "/0023/0000000/1", {'x'});           // seven characters: silently skipped
  WriteFile(base_ + "/0015", {'x'});                     // a driver's name, not a folder
  WriteFile(base_ + "/0023/00000001", {'x'});            // a device type's name, not a folder

  StderrCapture capture;
  fp_dscv_print **prints = fp_discover_prints();
  ASSERT_NE(prints, nullptr);
  std::set<std::tuple<uint16_t, uint32_t, int, std::string>> found;
  for (fp_dscv_print **p = prints; *p != nullptr; p++)
    found.emplace(fp_dscv_print_get_driver_id(*p), fp_dscv_print_get_devtype(*p),
                  fp_dscv_print_get_finger(*p), (*p)->path);
  EXPECT_EQ(found, (std::set<std::tuple<uint16_t, uint32_t, int, std::string>>{
                       {35, 0, 10, base_ + "/0023/00000000/a"},
                       {35, 0, 1, base_ + "/0023/00000000/1"},
                       {20, 0x12, 7, base_ + "/0014/00000012/7"}}));
  std::vector<std::string> lines = capture.Lines();
  std::sort(lines.begin(), lines.end());
  // The two names that are no folders are skipped with the reason.
  const std::vector<std::string> opendir_heads = {
      "fp:error [scan_dev_store_dir] opendir " + base_ + "/0023/00000001 failed: ",
      "fp:error [scan_driver_store_dir] opendir " + base_ + "/0015 failed: "};
  ASSERT_GE(lines.size(), 2u);
  const size_t first_error = lines.size() - 2;  // "fp:error" sorts after "fp:debug"
  for (size_t i = 0; i < 2; ++i) {
    const std::string &line = lines[first_error + i];
    EXPECT_EQ(line.rfind(opendir_heads[i], 0), 0u) << line;
    EXPECT_TRUE(line.ends_with("Not a directory")) << line;
  }
  lines.resize(first_error);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "fp:debug [fp_discover_prints] skipping drv id zzzz",
                       "fp:debug [scan_dev_store_dir] skipping print file 0",
                       "fp:debug [scan_dev_store_dir] skipping print file b",
                       "fp:debug [scan_dev_store_dir] skipping print file g",
                       "fp:debug [scan_driver_store_dir] skipping devtype qqqqqqqq",
                   }));
  fp_dscv_prints_free(prints);
}

TEST_F(PrintStore, DiscoveredPrintLoadsAndDeletes) {
  fp_print_data *print = Print(35, 0, "abc");
  ASSERT_EQ(fp_print_data_save(print, LEFT_RING), 0);
  fp_print_data_free(print);
  fp_dscv_print **prints = fp_discover_prints();
  ASSERT_NE(prints, nullptr);
  ASSERT_NE(prints[0], nullptr);
  ASSERT_EQ(prints[1], nullptr);

  fp_print_data *loaded = nullptr;
  ASSERT_EQ(fp_print_data_from_dscv_print(prints[0], &loaded), 0);
  EXPECT_EQ(fp_print_data_get_driver_id(loaded), 35);
  fp_print_data_free(loaded);
  {
    StderrCapture capture;
    EXPECT_EQ(fp_dscv_print_delete(prints[0]), 0);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"fp:debug [fp_dscv_print_delete] remove at " +
                                                        base_ + "/0023/00000000/4"});
  }
  EXPECT_EQ(fp_print_data_from_dscv_print(prints[0], &loaded), -2);
  {
    // The file is gone: the second delete fails and says so.
    StderrCapture capture;
    EXPECT_EQ(fp_dscv_print_delete(prints[0]), -1);
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{
                  "fp:debug [fp_dscv_print_delete] remove at " + base_ + "/0023/00000000/4",
                  "fp:error [fp_dscv_print_delete] unlink failed with error -1"}));
  }
  fp_dscv_prints_free(prints);
  fp_dscv_prints_free(nullptr);
}

// The service uses the store for as long as it runs: each call gives back
// its memory and the folders it opened, also when it skips a name or fails.
TEST_F(PrintStore, StoreCallsGiveTheirMemoryAndFoldersBack) {
  alarm(60);  // a load that never ends its read loop ends the test instead
  for (auto [drv, type] : {std::pair<uint16_t, uint32_t>{35, 0}, {20, 0x12}}) {
    fp_print_data *print = Print(drv, type, "abc");
    ASSERT_EQ(fp_print_data_save(print, LEFT_THUMB), 0);
    fp_print_data_free(print);
  }
  WriteFile(base_ + "/0015", {'x'});           // a driver folder that is a file
  WriteFile(base_ + "/0023/00000001", {'x'});  // a device-type folder that is a file
  fs::create_directories(base_ + "/zzzz");
  ASSERT_EQ(symlink("/proc/self/mem", (base_ + "/0023/00000000/6").c_str()), 0);  // unreadable
  WriteFile(base_ + "/0023/00000000/2", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'i', 'n', 't'});
  fs::create_directories(base_ + "/0023/00000000/3");  // refused once opened, unread
  auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const std::string no_store = home_ + "/no-store";
  WriteFile(no_store + "/.fpdev", {'x'});  // a home whose store cannot be made
  fp_set_debug(0);  // the lines of the skipped names and failures are not the point here
  fp_print_data *blocked = Print(21, 0, "abc");  // its driver folder is a file
  auto cycle = [this, blocked, &no_store] {
    fp_dscv_print **prints = fp_discover_prints();
    ASSERT_NE(prints, nullptr);
    // The two saved prints, the unreadable one, the non-print and the folder.
    ASSERT_NE(prints[4], nullptr);
    EXPECT_EQ(prints[5], nullptr);
    fp_dscv_prints_free(prints);
    fp_print_data *loaded = nullptr;
    ASSERT_EQ(fp_print_data_load(&dev_, LEFT_THUMB, &loaded), 0);
    fp_print_data_free(loaded);
    EXPECT_EQ(fp_print_data_load(&dev_, RIGHT_THUMB, &loaded), -EIO);
    EXPECT_EQ(fp_print_data_load(&dev_, LEFT_INDEX, &loaded), -EIO);  // not a print
    EXPECT_EQ(fp_print_data_load(&dev_, LEFT_MIDDLE, &loaded), -EISDIR);
    EXPECT_EQ(fp_print_data_save(blocked, LEFT_THUMB), -1);
    EXPECT_EQ(fp_print_data_delete(&dev_, RIGHT_LITTLE), -1);
    EXPECT_EQ(fp_storage_setup(no_store.c_str()), -1);
    EXPECT_EQ(fp_discover_prints(), nullptr);        // its base folder cannot be opened
    ASSERT_EQ(fp_storage_setup(home_.c_str()), 0);  // the same base again
    fpi_print_store_exit();                          // as the library's exit does
    fp_print_data *print = Print(35, 0, "abc");
    ASSERT_EQ(fp_print_data_save(print, LEFT_THUMB), 0);
    fp_print_data_free(print);
  };
  for (int i = 0; i < 10; ++i) cycle();  // the allocator's caches filled
  const auto fds_before = open_descriptors();
  const size_t growth = framework_test::HeapGrowth(0, 100, cycle);
  EXPECT_EQ(open_descriptors(), fds_before);
  // A path, buffer or folder handle kept per cycle would be several kilobytes.
  EXPECT_LT(growth, 2048u);
  fp_print_data_free(blocked);
  alarm(0);
}

TEST_F(PrintStore, DiscoverWithoutAStoreIsNull) {
  // The base cannot be created: a file stands where .fpdev should be.
  WriteFile(home_ + "/.fpdev", {'x'});
  StderrCapture capture;
  EXPECT_EQ(fp_discover_prints(), nullptr);
  EXPECT_NE(capture.Text().find("opendir " + base_ + " failed: "), std::string::npos);
}

TEST_F(PrintStore, SetupPlacesTheBaseUnderTheGivenHome) {
  const std::string other = home_ + "/other";
  fs::create_directories(other);
  EXPECT_EQ(fp_storage_setup(other.c_str()), 0);
  fp_print_data *print = Print(35, 0, "abc");
  ASSERT_EQ(fp_print_data_save(print, LEFT_THUMB), 0);
  EXPECT_TRUE(fs::exists(other + "/.fpdev/prints/0023/00000000/1"));

  // "." is the current directory.
  ASSERT_EQ(chdir(home_.c_str()), 0);
  EXPECT_EQ(fp_storage_setup("."), 0);
  ASSERT_EQ(fp_print_data_save(print, LEFT_INDEX), 0);
  EXPECT_TRUE(fs::exists(home_ + "/.fpdev/prints/0023/00000000/2"));
  EXPECT_FALSE(fs::exists(other + "/.fpdev/prints/0023/00000000/2"));

  // Creation failure is -1.
  WriteFile(home_ + "/blocked/.fpdev", {'x'});
  EXPECT_EQ(fp_storage_setup((home_ + "/blocked").c_str()), -1);
  fp_print_data_free(print);
}

// Without a set-up the base comes from HOME as it is at the store's first use
// after a release (the library's exit releases it), and a set-up without a
// home takes HOME as it is at that call.
TEST_F(PrintStore, TheBaseFollowsHomeAfterARelease) {
  const std::string second = home_ + "/second", third = home_ + "/third";
  fs::create_directories(second);
  fs::create_directories(third);
  fp_print_data *print = Print(35, 0, "abc");
  ASSERT_EQ(fp_print_data_save(print, LEFT_THUMB), 0);
  EXPECT_TRUE(fs::exists(base_ + "/0023/00000000/1"));

  fpi_print_store_exit();
  setenv("HOME", second.c_str(), 1);
  // A load as the first call after the release reads the new HOME's store.
  fs::create_directories(second + "/.fpdev/prints/0023/00000000");
  fs::copy_file(base_ + "/0023/00000000/1", second + "/.fpdev/prints/0023/00000000/1");
  fp_print_data *loaded = nullptr;
  ASSERT_EQ(fp_print_data_load(&dev_, LEFT_THUMB, &loaded), 0);
  fp_print_data_free(loaded);
  ASSERT_EQ(fp_print_data_save(print, LEFT_INDEX), 0);
  EXPECT_TRUE(fs::exists(second + "/.fpdev/prints/0023/00000000/2"));

  setenv("HOME", third.c_str(), 1);
  EXPECT_EQ(fp_storage_setup(nullptr), 0);
  ASSERT_EQ(fp_print_data_save(print, LEFT_MIDDLE), 0);
  EXPECT_TRUE(fs::exists(third + "/.fpdev/prints/0023/00000000/3"));
  EXPECT_FALSE(fs::exists(base_ + "/0023/00000000/2"));
  EXPECT_FALSE(fs::exists(second + "/.fpdev/prints/0023/00000000/3"));

  // HOME is read as it is, also as a one-letter relative name; an empty one
  // gives the system's home, here the first HOME GLib read (it keeps it).
  ASSERT_EQ(setenv("HOME", home_.c_str(), 1), 0);
  ASSERT_EQ(std::string(g_get_home_dir()), home_);
  const std::string cwd = home_ + "/cwd";
  fs::create_directories(cwd + "/h");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  struct Case {
    const char *home;
    int finger;
    std::string want;
  } cases[] = {
      {"h", RIGHT_THUMB, cwd + "/h/.fpdev/prints/0023/00000000/6"},
      {"", RIGHT_INDEX, base_ + "/0023/00000000/7"},
      {nullptr, RIGHT_MIDDLE, base_ + "/0023/00000000/8"},  // unset
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.home != nullptr ? c.home : "unset");
    fpi_print_store_exit();
    if (c.home != nullptr) {
      setenv("HOME", c.home, 1);
    } else {
      unsetenv("HOME");
    }
    ASSERT_EQ(fp_print_data_save(print, c.finger), 0);
    EXPECT_TRUE(fs::exists(c.want));
  }
  EXPECT_FALSE(fs::exists(base_ + "/0023/00000000/6"));
  EXPECT_FALSE(fs::exists(cwd + "/.fpdev"));
  fp_print_data_free(print);
}

// Only the store's own folders are tightened: a link standing for one, and
// a folder of another user, keep their modes.
TEST_F(PrintStore, SaveLeavesLinksAndOtherUsersFoldersAlone) {
  const std::string elsewhere = home_ + "/elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (home_ + "/.fpdev").c_str()), 0);
  const std::string other_users = base_ + "/0023";
  fs::create_directories(other_users);
  ASSERT_EQ(chmod(other_users.c_str(), 0755), 0);
  const bool chowned = chown(other_users.c_str(), 4321, 4321) == 0;  // root only

  fp_print_data *print = Print(35, 0, "abc");
  ASSERT_EQ(fp_print_data_save(print, LEFT_THUMB), 0);
  fp_print_data_free(print);
  EXPECT_TRUE(fs::exists(elsewhere + "/prints/0023/00000000/1"));
  struct stat st;
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "the link's target";
  ASSERT_EQ(stat(other_users.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, chowned ? 0755u : 0700u) << "another user's folder";
  ASSERT_EQ(stat((elsewhere + "/prints").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "the store's own folder below the link";
}

// --- private, atomic, bounded ----------------------------------------------------

TEST_F(PrintStore, SaveRefusesNumbersThatAreNoFinger) {
  fp_print_data *print = Print(35, 0, "abc");
  for (int finger : {0, 11, -1, 16}) {
    StderrCapture capture;
    EXPECT_EQ(fp_print_data_save(print, finger), -EINVAL) << finger;
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{
                                   "fp:error [fp_print_data_save] finger " + std::to_string(finger) +
                                   " is not a finger number 1..10"});
  }
  fp_print_data_free(print);
  EXPECT_FALSE(fs::exists(base_ + "/0023")) << "nothing was written";
}

TEST_F(PrintStore, SaveIsOwnerOnlyEvenOverLaxFoldersAndReplacesAtomically) {
  const std::string dir = base_ + "/0023/00000000";
  fs::create_directories(dir);
  for (const std::string &d : {home_ + "/.fpdev", base_, base_ + "/0023", dir})
    ASSERT_EQ(chmod(d.c_str(), 0777), 0) << d;
  mode_t old_mask = umask(0);
  fp_print_data *first = Print(35, 0, "first");
  {
    StderrCapture capture;
    ASSERT_EQ(fp_print_data_save(first, RIGHT_INDEX), 0);
    EXPECT_EQ(capture.Text().find("couldn't make"), std::string::npos) << capture.Text();
  }
  fp_print_data_free(first);
  umask(old_mask);

  struct stat st;
  for (const std::string &d : {home_ + "/.fpdev", base_, base_ + "/0023", dir}) {
    ASSERT_EQ(lstat(d.c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << d;
  }
  const std::string file = dir + "/7";
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A second name for the old file keeps the old bytes: the new print went to
  // a new file that replaced the name, never into the old file in place.
  const std::string other = home_ + "/old";
  ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
  const Bytes old_bytes = ReadFile(file);
  fp_print_data *second = Print(35, 0, "second");
  ASSERT_EQ(fp_print_data_save(second, RIGHT_INDEX), 0);
  fp_print_data_free(second);
  EXPECT_EQ(ReadFile(other), old_bytes);
  EXPECT_NE(ReadFile(file), old_bytes);
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"7"}) << "no temporary file is left";
}

TEST_F(PrintStore, LoadRefusesWhatIsNoRegularPrintSizedFileAtOnce) {
  alarm(30);  // a load that blocks on a FIFO ends the test instead of hanging it
  const std::string dir = base_ + "/0023/00000000/";
  fs::create_directories(dir);
  ASSERT_EQ(mkfifo((dir + "1").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "2").c_str()), 0);
  // A regular file whose first byte cannot be read: address 0 of this process.
  ASSERT_EQ(symlink("/proc/self/mem", (dir + "6").c_str()), 0);
  {
    std::ofstream((dir + "3").c_str()) << "";
    ASSERT_EQ(truncate((dir + "3").c_str(), FP_PRINT_FILE_MAX + 1), 0);
  }
  // The largest valid print: one item of 1 MiB plus its 7-byte head.
  fp_print_data *largest = Print(35, 0, std::string(1048583, 'x'));
  ASSERT_EQ(fp_print_data_save(largest, LEFT_RING), 0);
  fp_print_data_free(largest);
  ASSERT_EQ(fs::file_size(dir + "4"), FP_PRINT_FILE_MAX);

  struct Case {
    int finger;
    int result;
    const char *log;
  } cases[] = {
      {LEFT_THUMB, -EINVAL, "not a regular file"},
      {LEFT_INDEX, -EINVAL, "not a regular file"},
      {LEFT_MIDDLE, -EFBIG, "larger than any print"},
      {RIGHT_THUMB, -EIO, "load failed: Input/output error"},
      {LEFT_RING, 0, ""},
  };
  for (const Case &c : cases) {
    StderrCapture capture;
    fp_print_data *out = nullptr;
    // errno left over from an earlier interrupted call must not make the
    // end of the file look like an interrupted read.
    errno = EINTR;
    EXPECT_EQ(fp_print_data_load(&dev_, c.finger, &out), c.result) << c.finger;
    EXPECT_NE(capture.Text().find(c.log), std::string::npos) << c.finger << capture.Text();
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("fp:error", 0) == 0; }),
              c.result == 0 ? 0 : 1)
        << "refused unread: " << capture.Text();
    EXPECT_NE(capture.Text().find("fp:debug [load_from_file] from " + dir + std::to_string(c.finger)),
              std::string::npos)
        << capture.Text();
    EXPECT_EQ(out != nullptr, c.result == 0) << c.finger;
    fp_print_data_free(out);
  }
  alarm(0);
}

TEST_F(PrintStore, DiscoverSkipsNamesThatAreOnlyPartlyHexadecimal) {
  fp_print_data *print = Print(35, 0, "abc");
  ASSERT_EQ(fp_print_data_save(print, LEFT_THUMB), 0);
  fp_print_data_free(print);
  WriteFile(base_ + "/00zz/00000000/1", {'x'});
  WriteFile(base_ + "/0023/0000000g/1", {'x'});

  StderrCapture capture;
  fp_dscv_print **prints = fp_discover_prints();
  ASSERT_NE(prints, nullptr);
  std::vector<std::string> paths;
  for (fp_dscv_print **p = prints; *p != nullptr; p++) paths.push_back((*p)->path);
  fp_dscv_prints_free(prints);
  EXPECT_EQ(paths, std::vector<std::string>{base_ + "/0023/00000000/1"});
  EXPECT_NE(capture.Text().find("skipping drv id 00zz"), std::string::npos);
  EXPECT_NE(capture.Text().find("skipping devtype 0000000g"), std::string::npos);
}

// The whole file is read however its size changes between fstat and the
// read: a file that grew loads whole, one that grew past the largest print is
// refused; a failed fstat is the load's error and an interrupted read is
// taken up again.
TEST_F(PrintStore, LoadReadsTheWholeFileThoughItChangesWhileRead) {
  alarm(30);  // a load that never ends its read loop ends the test instead
  fp_print_data *print = Print(35, 0, "template bytes");
  ASSERT_EQ(fp_print_data_save(print, LEFT_INDEX), 0);
  fp_print_data_free(print);
  // A file one byte longer than the largest valid print.
  fp_print_data *largest = Print(35, 0, std::string(1048583, 'x'));
  unsigned char *blob = nullptr;
  const size_t len = fp_print_data_get_data(largest, &blob);
  fp_print_data_free(largest);
  ASSERT_EQ(len, FP_PRINT_FILE_MAX);
  Bytes bytes(blob, blob + len);
  std::free(blob);
  bytes.push_back('x');
  WriteFile(base_ + "/0023/00000000/5", bytes);
  // Three times the largest print: a read asking for more than the room left
  // would write far past the buffer.
  bytes.resize(3 * FP_PRINT_FILE_MAX, 'y');
  WriteFile(base_ + "/0023/00000000/6", bytes);
  const off_t small = static_cast<off_t>(fs::file_size(base_ + "/0023/00000000/2"));
  const off_t max = FP_PRINT_FILE_MAX;

  struct Case {
    const char *what;
    int finger;
    LoadSeams seams;
    int result;
    size_t item_length;  // of the loaded print
    const char *log;
  } cases[] = {
      {"grew by 2 bytes", LEFT_INDEX, {small - 2, 0, false}, 0, 14, ""},
      {"was empty", LEFT_INDEX, {0, 0, false}, 0, 14, ""},
      {"grew past the largest print", LEFT_LITTLE, {max, 0, false}, -EFBIG, 0,
       "load failed: File too large"},
      {"grew past it from empty", LEFT_LITTLE, {0, 0, false}, -EFBIG, 0, "load failed: File too large"},
      {"grew far past it from empty", RIGHT_THUMB, {0, 0, false}, -EFBIG, 0,
       "load failed: File too large"},
      {"fstat fails", LEFT_INDEX, {-1, EOVERFLOW, false}, -EOVERFLOW, 0,
       "load failed: Value too large for defined data type"},
      {"the read is interrupted", LEFT_INDEX, {-1, 0, true}, 0, 14, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StderrCapture capture;
    fp_print_data *out = nullptr;
    g_seams = c.seams;
    const int r = fp_print_data_load(&dev_, c.finger, &out);
    g_seams = LoadSeams{};
    EXPECT_EQ(r, c.result);
    ASSERT_EQ(out != nullptr, c.result == 0);
    if (out != nullptr) {
      auto *item = static_cast<fp_print_data_item *>(out->prints->data);
      EXPECT_EQ(item->length, c.item_length);
      fp_print_data_free(out);
    }
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("fp:error", 0) == 0; }),
              c.result == 0 ? 0 : 1)
        << capture.Text();
    EXPECT_NE(capture.Text().find(c.log), std::string::npos) << capture.Text();
  }
  alarm(0);
}

}  // namespace
