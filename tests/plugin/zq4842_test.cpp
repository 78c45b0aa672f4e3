// The plug-in's entry point in an in-process host linked with the real
// service library: the filled record, the resolved device-library functions
// and the key setting.
#include "plugin/zq4842.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/community_key_file.h"
#include "plugin/community_log.h"
#include "plugin/community_ops.h"
#include "plugin/fake_fpdev.h"
#include "plugin/plugin_host.h"
#include "support/temp_dir.h"

namespace {

using plugin_test::OutputCapture;
using plugin_test::ServiceHost;

// Checks the record that configuring fills in for the service: the identity strings, the API
// version, the bio-info types, the status, result and notify codes starting at zero, and
// BIO_PRINT_LEVEL set to "6" in the environment, the threshold the logging test below starts from.
TEST(ConfigureTest, FillsTheServiceRecord) {
  ServiceHost host;
  bio_dev *dev = host.dev();
  EXPECT_EQ(host.configure_result(), 0);
  EXPECT_EQ(dev->driver_id, 100);
  EXPECT_STREQ(dev->device_name, "zq4842");
  EXPECT_STREQ(dev->full_name, "Validity ZQ4842");
  EXPECT_EQ(dev->drv_api_version.major, 0);
  EXPECT_EQ(dev->drv_api_version.minor, 10);
  EXPECT_EQ(dev->drv_api_version.function, 2);
  EXPECT_EQ(dev->enable, 1);
  EXPECT_EQ(dev->bioinfo.biotype, BioT_FingerPrint);
  EXPECT_EQ(dev->bioinfo.stotype, 1);
  EXPECT_EQ(dev->bioinfo.eigtype, 1);
  EXPECT_EQ(dev->bioinfo.vertype, 1);
  EXPECT_EQ(dev->bioinfo.idtype, 1);
  EXPECT_EQ(dev->bioinfo.bustype, 1);
  EXPECT_EQ(bio_get_dev_status(dev), 0);
  EXPECT_EQ(bio_get_ops_result(dev), 0);
  EXPECT_EQ(bio_get_notify_mid(dev), 0);
  ASSERT_NE(getenv("BIO_PRINT_LEVEL"), nullptr);
  EXPECT_STREQ(getenv("BIO_PRINT_LEVEL"), "6");

  // Expected product IDs in the plug-in's table order. The loop compares them index by index, so
  // order and repeats must match exactly, and the count of 13 fixes where the terminator is
  // checked below.
  const uint16_t products[] = {0x3b12, 0x3b13, 0x3b14, 0x3b15, 0x3b19, 0x3b16, 0x3b1a,
                               0x3b11, 0x4841, 0x4842, 0x3b17, 0x3b11, 0x3b18};
  const struct usb_id *table = dev->usb_info.id_table;
  ASSERT_NE(table, nullptr);
  for (size_t i = 0; i < std::size(products); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].idVendor, 0x3c5d);
    EXPECT_EQ(table[i].idProduct, products[i]);
    ASSERT_NE(table[i].description, nullptr);
    // Every real entry has an empty description, not a null one; only the terminator carries null.
    EXPECT_STREQ(table[i].description, "");
  }
  // Index 13 is one past the 13 products. This all-zero entry ends the table, so anything walking
  // it stops at idVendor 0 and a null description.
  EXPECT_EQ(table[13].idVendor, 0);
  EXPECT_EQ(table[13].idProduct, 0);
  EXPECT_EQ(table[13].description, nullptr);

  // The private record starts with no device attached; driver_id 35 and timeout_ms 30000 are the
  // values configuring stores.
  community_dev_priv *priv = host.priv();
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(priv->dev, nullptr);
  EXPECT_EQ(priv->driver_id, 35);
  EXPECT_EQ(priv->timeout_ms, 30000);
}

// Each operation slot must hold the very function the plug-in exports under that name, so the
// service reaches the same code through the record as through a symbol lookup.
TEST(ConfigureTest, FillsEveryOperationSlot) {
  ServiceHost host;
  bio_dev *dev = host.dev();
  // The service finds the plug-in's functions by these names too.
  const struct {
    const char *name;
    void *slot;
  } slots[] = {
      {"ops_configure", reinterpret_cast<void *>(dev->ops_configure)},
      {"community_ops_driver_init", reinterpret_cast<void *>(dev->ops_driver_init)},
      {"community_ops_free", reinterpret_cast<void *>(dev->ops_free)},
      {"community_ops_discover", reinterpret_cast<void *>(dev->ops_discover)},
      {"community_ops_open", reinterpret_cast<void *>(dev->ops_open)},
      {"community_ops_close", reinterpret_cast<void *>(dev->ops_close)},
      {"community_ops_enroll", reinterpret_cast<void *>(dev->ops_enroll)},
      {"community_ops_verify", reinterpret_cast<void *>(dev->ops_verify)},
      {"community_ops_identify", reinterpret_cast<void *>(dev->ops_identify)},
      {"community_ops_search", reinterpret_cast<void *>(dev->ops_search)},
      {"community_ops_clean", reinterpret_cast<void *>(dev->ops_clean)},
      {"community_ops_get_feature_list", reinterpret_cast<void *>(dev->ops_get_feature_list)},
      {"community_ops_stop_by_user", reinterpret_cast<void *>(dev->ops_stop_by_user)},
      {"community_ops_get_dev_status_mesg", reinterpret_cast<void *>(dev->ops_get_dev_status_mesg)},
      {"community_ops_get_ops_result_mesg", reinterpret_cast<void *>(dev->ops_get_ops_result_mesg)},
      {"community_ops_get_notify_mid_mesg", reinterpret_cast<void *>(dev->ops_get_notify_mid_mesg)},
      {"community_ops_attach", reinterpret_cast<void *>(dev->ops_attach)},
      {"community_ops_detach", reinterpret_cast<void *>(dev->ops_detach)},
  };
  // RTLD_NOLOAD returns a handle only if the plug-in is already mapped, so this also proves that
  // building the host loaded it. The handle adds a reference, which the dlclose below drops.
  void *plugin = dlopen(ZQ4842_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(plugin, nullptr) << dlerror();
  for (const auto &s : slots) {
    SCOPED_TRACE(s.name);
    void *exported = dlsym(plugin, s.name);
    // Without this, a null slot would pass the equality check against a null lookup.
    EXPECT_NE(exported, nullptr);
    EXPECT_EQ(s.slot, exported);
  }
  dlclose(plugin);
  // The three optional slots must stay null.
  EXPECT_EQ(dev->ops_capture, nullptr);
  EXPECT_EQ(dev->ops_feature_rename, nullptr);
  EXPECT_EQ(dev->ops_status_changed_callback, nullptr);
}

// The service's own way in: dlopen the plug-in and look up its entry point.
TEST(ConfigureTest, EntryPointIsExportedUnmangled) {
  // The address from dlsym must equal the one this program is linked against. That holds only if
  // dlopen hands back the copy already mapped and the entry point's name carries no C++ mangling.
  void *plugin = dlopen(ZQ4842_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  void *entry = dlsym(plugin, "ops_configure");
  EXPECT_EQ(entry, reinterpret_cast<void *>(&ops_configure));
  dlclose(plugin);
}

// A disabled driver still configures with result 0; only the enable field records the setting, as
// 0.
TEST(ConfigureTest, DisabledDriverIsRecorded) {
  ServiceHost host("[zq4842]\nEnable=false\n");
  EXPECT_EQ(host.dev()->enable, 0);
  EXPECT_EQ(host.configure_result(), 0);
}

// All twenty-six device-library functions in the private record must come from the library that
// configuring loaded, and the readiness check needs every one of them.
TEST(LoaderTest, ResolvesAllTwentySixFunctions) {
  ServiceHost host;
  ASSERT_EQ(host.configure_result(), 0);
  community_dev_priv *priv = host.priv();
  // As above, RTLD_NOLOAD succeeds only if configuring loaded the fake library, and priv->library
  // must be that same handle.
  void *lib = dlopen(FAKE_FPDEV_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(priv->library, lib);
  const struct {
    const char *name;
    void *pointer;
  } functions[] = {
#define ENTRY(name) {#name, reinterpret_cast<void *>(priv->name)}
      ENTRY(fp_print_data_get_data), ENTRY(fp_print_data_free), ENTRY(fp_init),
      ENTRY(fp_discover_devs), ENTRY(fp_dscv_dev_get_driver), ENTRY(fp_driver_get_driver_id),
      ENTRY(fp_driver_get_full_name), ENTRY(fp_dev_open), ENTRY(fp_dscv_devs_free),
      ENTRY(fp_dev_get_nr_enroll_stages), ENTRY(fp_dev_close), ENTRY(fp_exit),
      ENTRY(fp_print_data_from_data), ENTRY(fp_async_enroll_start), ENTRY(fp_async_enroll_stop),
      ENTRY(fp_async_identify_start), ENTRY(fp_handle_events_timeout),
      ENTRY(fp_async_identify_stop), ENTRY(fp_driver_get_id_table), ENTRY(fp_template_data_sync),
      ENTRY(fp_template_data_delete), ENTRY(fp_template_data_import),
      ENTRY(fp_template_registered_number), ENTRY(fp_template_data_update), ENTRY(fp_set_debug),
      ENTRY(fp_get_module_type),
#undef ENTRY
  };
  // Keeps the list at the twenty-six the test's name promises, so dropping or adding an entry here
  // fails at this point rather than silently.
  ASSERT_EQ(std::size(functions), 26u);
  for (const auto &f : functions) {
    SCOPED_TRACE(f.name);
    EXPECT_NE(f.pointer, nullptr);
    // Each pointer must be the library's own symbol, not another definition of the same name
    // elsewhere in the process.
    EXPECT_EQ(f.pointer, dlsym(lib, f.name));
  }
  dlclose(lib);
  // With all of them present the check passes. Each DROP below nulls one pointer and then restores
  // it, so every check sees exactly one function missing.
  EXPECT_TRUE(community_library_ready(priv));
  // Any one of them missing makes the library unusable.
#define DROP(name)                                                  \
  do {                                                              \
    auto *const saved = priv->name;                                 \
    priv->name = nullptr;                                           \
    EXPECT_FALSE(community_library_ready(priv)) << #name;           \
    priv->name = saved;                                             \
  } while (0)
  // The same 26 names as the list above, in the same order.
  DROP(fp_print_data_get_data); DROP(fp_print_data_free); DROP(fp_init);
  DROP(fp_discover_devs); DROP(fp_dscv_dev_get_driver); DROP(fp_driver_get_driver_id);
  DROP(fp_driver_get_full_name); DROP(fp_dev_open); DROP(fp_dscv_devs_free);
  DROP(fp_dev_get_nr_enroll_stages); DROP(fp_dev_close); DROP(fp_exit);
  DROP(fp_print_data_from_data); DROP(fp_async_enroll_start); DROP(fp_async_enroll_stop);
  DROP(fp_async_identify_start); DROP(fp_handle_events_timeout); DROP(fp_async_identify_stop);
  DROP(fp_driver_get_id_table); DROP(fp_template_data_sync); DROP(fp_template_data_delete);
  DROP(fp_template_data_import); DROP(fp_template_registered_number);
  DROP(fp_template_data_update); DROP(fp_set_debug); DROP(fp_get_module_type);
#undef DROP
  // Passing again shows that every DROP put back the pointer it saved.
  EXPECT_TRUE(community_library_ready(priv));
}

// The fake library used here lacks fp_get_module_type. Configuring must fail with -1, name only
// that function, and leave everything else it found in place.
TEST(LoaderTest, MissingFunctionFailsAndNamesOnlyIt) {
  std::string printed, errors;
  std::unique_ptr<ServiceHost> configured;
  {
    // Output is captured only while the host is built. The host lives on through the unique_ptr,
    // so output from its destruction is not collected.
    OutputCapture out(1);
    OutputCapture err(2);
    configured = std::make_unique<ServiceHost>(plugin_test::kEnabledConfig,
                                               FAKE_FPDEV_WITHOUT_MODULE_TYPE_PATH);
    printed = out.Text();
    errors = err.Text();
  }
  ServiceHost &host = *configured;
  EXPECT_EQ(host.configure_result(), -1);
  // The library loaded, so the success line comes before resolution fails.
  EXPECT_NE(printed.find("quorvanta_load_library success"), std::string::npos) << printed;
  // The error text must name the missing function and be exactly one line, so the 25 functions
  // that resolved add nothing to it.
  EXPECT_NE(errors.find("fp_get_module_type: "), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  community_dev_priv *priv = host.priv();
  // The library handle stays open and the functions that were found stay in the record; the single
  // null pointer is enough for the readiness check to fail.
  EXPECT_NE(priv->library, nullptr);
  EXPECT_NE(priv->fp_init, nullptr);
  EXPECT_NE(priv->fp_set_debug, nullptr);
  EXPECT_NE(priv->fp_template_data_update, nullptr);
  EXPECT_EQ(priv->fp_get_module_type, nullptr);
  EXPECT_FALSE(community_library_ready(priv));
  // Reading the key does not depend on the library resolving.
  EXPECT_NE(priv->aes_key, nullptr);  // the key is read all the same
}

// Each message of the configuration is a line of its own in the daemon's
// log: the loader's success, then the key-file warning.
TEST(LoaderTest, EachMessageEndsItsLine) {
  // Captures standard output for the whole life of a default host and splits it into lines.
  std::vector<std::string> lines;
  {
    OutputCapture out;
    ServiceHost host;
    lines = out.Lines();
  }
  const std::string loaded = "quorvanta_load_library success";
  // The success text must end its line. Without a trailing newline it would share a line with the
  // next message, and this suffix match would fail.
  auto success = std::find_if(lines.begin(), lines.end(), [&](const std::string &line) {
    return line.size() >= loaded.size() &&
           line.compare(line.size() - loaded.size(), loaded.size(), loaded) == 0;
  });
  ASSERT_NE(success, lines.end()) << testing::PrintToString(lines);
  // The search starts after the success line, so the warning must follow it on a later line.
  auto warning = std::find_if(success + 1, lines.end(), [](const std::string &line) {
    return line.find("Get AES Key File Error[") != std::string::npos;
  });
  EXPECT_NE(warning, lines.end()) << testing::PrintToString(lines);
}

// After a failed configure the device operations must not reach the missing
// functions: they report no device instead.
TEST(LoaderTest, OperationsAfterFailedLoadReportNoDevice) {
  // A library path that does not exist makes loading fail outright: no handle is kept, yet the key
  // is still read.
  std::string errors;
  std::unique_ptr<ServiceHost> configured;
  {
    OutputCapture err(2);
    configured = std::make_unique<ServiceHost>(plugin_test::kEnabledConfig,
                                               "/nonexistent/zq4842-extra.so");
    errors = err.Text();
  }
  ServiceHost &host = *configured;
  EXPECT_EQ(host.configure_result(), -1);
  EXPECT_NE(errors.find("/nonexistent/zq4842-extra.so"), std::string::npos) << errors;
  EXPECT_EQ(host.priv()->library, nullptr);
  EXPECT_NE(host.priv()->aes_key, nullptr);
  // With no library, discover finds 0 devices and open fails with -1 and sets the notify message;
  // close must still be callable on the device that never opened.
  EXPECT_EQ(community_ops_discover(host.dev()), 0);
  EXPECT_EQ(community_ops_open(host.dev()), -1);
  EXPECT_STREQ(bio_get_notify_mid_mesg(host.dev()), "Device failed to open");
  community_ops_close(host.dev());
}

// --- Key setting ------------------------------------------------------------

class KeyFileTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so after it succeeds the pattern holds the created
  // directory's name.
  void SetUp() override {
    std::string pattern = testing_support::TempPattern("zq4842-key-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes the directory together with whatever a case left in it: the key file, a FIFO or a
  // link.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Writes in binary mode so embedded NUL bytes survive. Every call overwrites the same "key"
  // path, and the temporary stream closes the file before the path is returned.
  std::string WriteKeyFile(const std::string &bytes) {
    std::string path = dir_ + "/key";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The key the plug-in falls back to, taken from a configuration without
  // the setting.
  static std::string DefaultKey() {
    // Silences the configuring output. The key is copied into a std::string before the host, which
    // owns it, is destroyed.
    OutputCapture quiet;
    ServiceHost host;
    return host.priv()->aes_key;
  }

  std::string dir_;
};

// Checks the fallback key only by its shape: 1 to 29 printable characters.
TEST_F(KeyFileTest, DefaultKeyIsShortPrintableText) {
  std::string key = DefaultKey();
  EXPECT_GT(key.size(), 0u);
  EXPECT_LE(key.size(), 29u);
  for (char c : key) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << key;
}

// Each case prepares a path, points the AESKey setting at it, configures a host, and compares the
// resulting key and the printed warning with the expectations.
TEST_F(KeyFileTest, KeyFileCases) {
  const std::string fallback = DefaultKey();
  // Forty bytes, more than the 32 that are kept, so the first case shows the truncation.
  const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
  struct Case {
    const char *name;
    std::string file;     // key file content; "<none>", "<dir>", "<fifo>", "<zero>"
                          // (a link to /dev/zero), "<big>" (one byte past 4096) or
                          // "<sysfs>" (a regular file of 4096 bytes whose read fails)
    bool set_key;         // whether the AESKey setting is present
    std::string key;      // expected key, empty for the default
    const char *warning;  // expected warning, empty for none
  } cases[] = {
      {"forty bytes keep the first 32", forty, true, forty.substr(0, 32), ""},
      {"short file is the key", "s3cret", true, "s3cret", ""},
      {"text ends at a NUL", std::string("ab\0cd", 5), true, "ab", ""},
      {"empty file", "", true, "", "AES Key File is Enpty, use default Key.\n"},
      {"leading NUL", std::string("\0abc", 4), true, "", "AES Key is Enpty, use default Key.\n"},
      {"no such file", "<none>", true, "",
       "does not Exist or has no Read Permission, use default key.\n"},
      {"setting missing", "", false, "", "use default Key.\n"},
      {"directory", "<dir>", true, "", "use default"},
      {"fifo", "<fifo>", true, "", "Can not open AES Key File"},
      {"link to /dev/zero", "<zero>", true, "", "Can not open AES Key File"},
      {"larger than any key file", "<big>", true, "", "Can not open AES Key File"},
      {"largest key file", std::string(4096, 'k'), true, std::string(32, 'k'), ""},
      {"read fails", "<sysfs>", true, "", "Can not read AES Key File: "},
  };
  // The loopback's link speed: a sysfs attribute that says it holds 4096
  // bytes, seeks to its end, and fails every read with EINVAL.
  const char *const unreadable = "/sys/class/net/lo/speed";
  alarm(30);  // a FIFO that blocks the read ends the test instead of hanging it
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "/missing";
    if (c.file == "<sysfs>") {
      if (access(unreadable, R_OK) != 0) continue;  // no sysfs here
      path = unreadable;
    } else if (c.file == "<dir>") {
      path = dir_;
    } else if (c.file == "<fifo>" || c.file == "<zero>") {
      path = dir_ + "/special";
      // The FIFO and link cases share this path, and mkfifo or symlink fail if it already exists,
      // so the previous case's file is removed first.
      unlink(path.c_str());
      ASSERT_EQ(c.file == "<fifo>" ? mkfifo(path.c_str(), 0600) : symlink("/dev/zero", path.c_str()),
                0);
    } else if (c.file == "<big>") {
      // One byte past 4096. The 4096-byte case below is accepted and gives 32 'k's, so the size
      // limit lies exactly between the two.
      path = WriteKeyFile(std::string(4097, 'k'));
    } else if (c.file != "<none>") {
      path = WriteKeyFile(c.file);
    }
    std::string config = "[zq4842]\nEnable=true\n";
    // Without set_key the configuration has no AESKey line at all, which produces the "setting
    // missing" warning.
    if (c.set_key) config += "AESKey=" + path + "\n";
    std::string printed, key;
    {
      OutputCapture out;
      ServiceHost host(config.c_str());
      printed = out.Text();
      key = host.priv()->aes_key;
    }
    // An empty expected key stands for the fallback, read once before the loop.
    EXPECT_EQ(key, c.key.empty() ? fallback : c.key);
    // A case that expects no warning must print nothing containing "default", so a key that was
    // read never falls back silently.
    if (*c.warning != '\0') {
      EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
    } else {
      EXPECT_EQ(printed.find("default"), std::string::npos) << printed;
    }
  }
  // Cancels the alarm once every case has finished.
  alarm(0);
}

// A service started with its standard input closed opens the key file as
// descriptor 0, a descriptor like any other: read, or refused when larger
// than any key file.
TEST_F(KeyFileTest, KeyFileOpenedAsDescriptorZeroIsJudgedAlike) {
  // Two contents: a short key that must be read back, and 4097 bytes that must be refused with
  // null.
  for (const auto &[content, expected] :
       {std::pair<std::string, const char *>{"s3cret", "s3cret"}, {std::string(4097, 'k'), nullptr}}) {
    SCOPED_TRACE(content.size());
    const std::string path = WriteKeyFile(content);
    // Closing descriptor 0 makes it the lowest free one, so the reader's open gets 0. The saved
    // duplicate puts standard input back afterwards.
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    char *key = community_internal_read_key_file(path.c_str());
    // Standard input is restored before any assertion, so a failing ASSERT cannot leave it closed
    // for the tests that follow.
    const int reopened = dup2(saved, 0);
    close(saved);
    ASSERT_EQ(reopened, 0);
    if (expected == nullptr) {
      EXPECT_EQ(key, nullptr);
    } else {
      ASSERT_NE(key, nullptr);
      EXPECT_STREQ(key, expected);
    }
    // The caller owns the returned key; std::free of the null from the refused case does nothing.
    std::free(key);
  }
}

// The default configuration has no AESKey setting, so the key-file lookup fails with
// G_KEY_FILE_ERROR_KEY_NOT_FOUND, and that numeric code appears in brackets before the fallback
// notice.
TEST_F(KeyFileTest, MissingSettingReportsTheKeyFileError) {
  std::string printed;
  {
    OutputCapture out;
    ServiceHost host;
    printed = out.Text();
  }
  std::string expected = "Get AES Key File Error[" + std::to_string(G_KEY_FILE_ERROR_KEY_NOT_FOUND) +
                         "]: ";
  EXPECT_NE(printed.find(expected), std::string::npos) << printed;
  EXPECT_NE(printed.find(", use default Key.\n"), std::string::npos) << printed;
}

// Driver init, attach and detach each log a line that begins with their own function name in
// brackets, and init returns 0.
TEST(DriverInitTest, LogsAndSucceeds) {
  ServiceHost host;
  std::string printed;
  int r;
  {
    OutputCapture out;
    r = host.dev()->ops_driver_init(host.dev());
    host.dev()->ops_attach(host.dev());
    host.dev()->ops_detach(host.dev());
    printed = out.Text();
  }
  EXPECT_EQ(r, 0);
  EXPECT_NE(printed.find("[community_ops_driver_init] ["), std::string::npos) << printed;
  EXPECT_NE(printed.find("[community_ops_attach] ["), std::string::npos) << printed;
  EXPECT_NE(printed.find("[community_ops_detach] ["), std::string::npos) << printed;
}

// Configuring left BIO_PRINT_LEVEL at "6", so level 6 prints and level 3 is hidden until the
// variable is raised to 7. The tag is never printed, and a long message is cut.
TEST(PluginLogTest, LevelSixIsInfoOthersAreDebug) {
  ServiceHost host;
  std::string printed;
  {
    OutputCapture out;
    fpi_log(6, "community", "info %d", 1);
    fpi_log(3, "community", "hidden %d", 2);
    // The level is read again on each call, so the next message already sees 7. The change stays
    // in the environment for the tests that follow.
    setenv("BIO_PRINT_LEVEL", "7", 1);
    fpi_log(3, "community", "debug %d", 3);
    std::string long_text(3000, 'x');
    fpi_log(6, "community", "%s", long_text.c_str());
    printed = out.Text();
  }
  EXPECT_NE(printed.find("info 1\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("hidden"), std::string::npos) << printed;
  EXPECT_NE(printed.find("debug 3\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("community"), std::string::npos) << "the tag is not printed";
  // 3000 'x's come out as exactly 1023 followed by a newline, and 1024 in a row never appear.
  EXPECT_NE(printed.find(std::string(1023, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(printed.find(std::string(1024, 'x')), std::string::npos);
}

// The milliseconds from getCurrentTime must fall between two gettimeofday readings taken before
// and after it.
TEST(PluginLogTest, CurrentTimeIsWallClockMilliseconds) {
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  uint64_t ms = 0;
  getCurrentTime(&ms);
  gettimeofday(&after, nullptr);
  // Converts a reading to milliseconds: for example, tv_sec 5 and tv_usec 123456 give 5000 + 123 =
  // 5123.
  EXPECT_GE(ms, static_cast<uint64_t>(before.tv_sec) * 1000 + before.tv_usec / 1000);
  EXPECT_LE(ms, static_cast<uint64_t>(after.tv_sec) * 1000 + after.tv_usec / 1000);
  // A null output pointer must be accepted without crashing; there is nothing to check.
  getCurrentTime(nullptr);  // ignored
}

}  // namespace
