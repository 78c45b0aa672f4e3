/*
 * Fills the service's device record for this plug-in and loads the device library it drives.
 * ops_configure sets the record's names, bio types, USB id table and operation callbacks. It then
 * allocates the private state, loads the library with quorvanta_load_library and picks the key
 * with community_para_config; both of those write into the private state it has just attached.
 * quorvanta_load_library opens the shared library and resolves each library function into a slot
 * of the private state that carries the function's own name. community_ops_driver_init binds the
 * translation domain used for messages, and attach and detach only log.
 */
#include "plugin/zq4842.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libintl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugin/community_key_file.h"
#include "plugin/community_log.h"
#include "plugin/community_ops.h"

extern "C" {
// Read only by quorvanta_load_library when ops_configure runs; the pointer itself is not const.
const char *quorvanta_library_path =
    "/usr/lib/biometric-authentication/drivers/extra/zq4842-extra.so";
}

namespace {

// One writable empty string, shared by the description field of every table row.
char kNoDescription[] = "";

// The devices the plug-in serves, ended by a zero row.
const struct usb_id kIdTable[] = {
    {0x3c5d, 0x3b12, kNoDescription}, {0x3c5d, 0x3b13, kNoDescription},
    {0x3c5d, 0x3b14, kNoDescription}, {0x3c5d, 0x3b15, kNoDescription},
    {0x3c5d, 0x3b19, kNoDescription}, {0x3c5d, 0x3b16, kNoDescription},
    {0x3c5d, 0x3b1a, kNoDescription}, {0x3c5d, 0x3b11, kNoDescription},
    {0x3c5d, 0x4841, kNoDescription}, {0x3c5d, 0x4842, kNoDescription},
    {0x3c5d, 0x3b17, kNoDescription}, {0x3c5d, 0x3b11, kNoDescription},
    {0x3c5d, 0x3b18, kNoDescription}, {0, 0, nullptr},
};

// device_name points here, so this is also the group community_para_config looks up in the
// configuration file.
char kDeviceName[] = "zq4842";
char kFullName[] = "Validity ZQ4842";

// Size of the block holding the built-in key.
constexpr size_t kDefaultKeyBlock = 30;

// Builds the built-in key in a new zeroed block.
char *default_key() {
  static const char kHead[16] = {'Q', 'u', 'o', 'r', 'v', 'a', 'n', 't',
                                 'a', '-', 'Z', 'Q', '4', '8', '4', '2'};
  // 16 + 4 + 8 = 28 bytes are copied into the 30-byte block; calloc leaves the last two bytes
  // zero, so the key also ends as a C string. The caller owns the block, and community_ops_free
  // releases it with std::free.
  char *key = static_cast<char *>(std::calloc(kDefaultKeyBlock, 1));
  if (key == nullptr) return nullptr;
  std::memcpy(key, kHead, sizeof kHead);
  std::memcpy(key + 16, "-Key", 4);
  std::memcpy(key + 20, "-Default", 8);
  return key;
}

// Resolves one function into `slot`; prints the failure.
template <typename Fn>
bool resolve(void *library, const char *name, Fn &slot) {
  // Fn is deduced from the slot's function pointer type. On a missing symbol the slot keeps its
  // value, and dlerror gives the reason.
  void *symbol = dlsym(library, name);
  if (symbol == nullptr) {
    bio_print_error("%s: %s\n", name, dlerror());
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

extern "C" {

// Returns -1 when dlopen or any lookup fails. A handle that was already opened stays in
// priv->library, where community_ops_free closes it.
int quorvanta_load_library(community_dev_priv *priv) {
  priv->library = dlopen(quorvanta_library_path, RTLD_LAZY);
  if (priv->library == nullptr) {
    bio_print_error("%s\n", dlerror());
    return -1;
  }
  bio_print_info("quorvanta_load_library success\n");
  void *lib = priv->library;
// The field name doubles as the symbol name, so each slot must be named as the library exports it.
// The first missing symbol returns -1 and leaves the later slots as the zeroed allocation set
// them; community_library_ready then reports the library as not loaded.
#define COMMUNITY_RESOLVE(name) \
  if (!resolve(lib, #name, priv->name)) return -1
  COMMUNITY_RESOLVE(fp_init);
  COMMUNITY_RESOLVE(fp_discover_devs);
  COMMUNITY_RESOLVE(fp_dscv_dev_get_driver);
  COMMUNITY_RESOLVE(fp_driver_get_driver_id);
  COMMUNITY_RESOLVE(fp_driver_get_full_name);
  COMMUNITY_RESOLVE(fp_dev_open);
  COMMUNITY_RESOLVE(fp_dscv_devs_free);
  COMMUNITY_RESOLVE(fp_dev_get_nr_enroll_stages);
  COMMUNITY_RESOLVE(fp_dev_close);
  COMMUNITY_RESOLVE(fp_exit);
  COMMUNITY_RESOLVE(fp_print_data_get_data);
  COMMUNITY_RESOLVE(fp_print_data_free);
  COMMUNITY_RESOLVE(fp_print_data_from_data);
  COMMUNITY_RESOLVE(fp_async_enroll_start);
  COMMUNITY_RESOLVE(fp_async_enroll_stop);
  COMMUNITY_RESOLVE(fp_async_identify_start);
  COMMUNITY_RESOLVE(fp_handle_events_timeout);
  COMMUNITY_RESOLVE(fp_async_identify_stop);
  COMMUNITY_RESOLVE(fp_driver_get_id_table);
  COMMUNITY_RESOLVE(fp_template_data_sync);
  COMMUNITY_RESOLVE(fp_template_data_delete);
  COMMUNITY_RESOLVE(fp_template_data_import);
  COMMUNITY_RESOLVE(fp_template_registered_number);
  COMMUNITY_RESOLVE(fp_template_data_update);
  COMMUNITY_RESOLVE(fp_set_debug);
  COMMUNITY_RESOLVE(fp_get_module_type);
#undef COMMUNITY_RESOLVE
  return 0;
}

// A configured AESKey path whose file can be read gives the key. A lookup error, no path or an
// unreadable file falls back to default_key. Always returns 0.
int community_para_config(bio_dev *dev, GKeyFile *conf) {
  community_dev_priv *priv = community_priv(dev);
  priv->aes_key = nullptr;
  GError *error = nullptr;
  gchar *path = g_key_file_get_string(conf, dev->device_name, "AESKey", &error);
  if (error != nullptr) {
    bio_print_warning(community_text("Get AES Key File Error[%d]: %s, use default Key.\n"),
                      error->code, error->message);
    g_error_free(error);
  } else if (path != nullptr) {
    priv->aes_key = community_internal_read_key_file(path);
  }
  // path is null after a failed lookup; g_free accepts null.
  g_free(path);
  if (priv->aes_key == nullptr) priv->aes_key = default_key();
  return 0;
}

int ops_configure(bio_dev *dev, GKeyFile *conf) {
  COMMUNITY_LOG_ENTRY();
  // Overwrites any print level already set in the environment.
  setenv("BIO_PRINT_LEVEL", "6", 1);

  dev->driver_id = bio_get_empty_driver_id();
  dev->device_name = kDeviceName;
  dev->full_name = kFullName;
  dev->drv_api_version.major = 0;
  dev->drv_api_version.minor = 10;
  dev->drv_api_version.function = 2;
  dev->enable = bio_dev_is_enable(dev, conf);
  dev->bioinfo.biotype = BioT_FingerPrint;
  dev->bioinfo.stotype = StoT_OS;
  dev->bioinfo.eigtype = EigT_Eigenvalue;
  dev->bioinfo.vertype = VerT_Software;
  dev->bioinfo.idtype = IdT_Software;
  dev->bioinfo.bustype = BusT_USB;
  dev->usb_info.id_table = kIdTable;
  dev->usb_info.driver_data = 0;

  // The capture and rename operations stay null and are not offered.
  dev->ops_configure = ops_configure;
  dev->ops_driver_init = community_ops_driver_init;
  dev->ops_free = community_ops_free;
  dev->ops_discover = community_ops_discover;
  dev->ops_open = community_ops_open;
  dev->ops_close = community_ops_close;
  dev->ops_capture = nullptr;
  dev->ops_enroll = community_ops_enroll;
  dev->ops_verify = community_ops_verify;
  dev->ops_identify = community_ops_identify;
  dev->ops_search = community_ops_search;
  dev->ops_clean = community_ops_clean;
  dev->ops_get_feature_list = community_ops_get_feature_list;
  dev->ops_feature_rename = nullptr;
  dev->ops_stop_by_user = community_ops_stop_by_user;
  dev->ops_get_dev_status_mesg = community_ops_get_dev_status_mesg;
  dev->ops_get_ops_result_mesg = community_ops_get_ops_result_mesg;
  dev->ops_get_notify_mid_mesg = community_ops_get_notify_mid_mesg;
  dev->ops_attach = community_ops_attach;
  dev->ops_detach = community_ops_detach;

  bio_set_dev_status(dev, 0);
  bio_set_ops_result(dev, 0);
  bio_set_notify_mid(dev, 0);

  // Placement new over the calloc'ed block matches community_ops_free, which runs the destructor
  // and then calls std::free.
  void *block = std::calloc(1, sizeof(community_dev_priv));
  if (block == nullptr) {
    bio_print_error("%s\n", std::strerror(ENOMEM));
    return -1;
  }
  community_dev_priv *priv = new (block) community_dev_priv{};
  priv->dev = nullptr;
  priv->driver_id = COMMUNITY_DRIVER_ID;
  // Holds until init_locked recomputes it from the service's operation timeout less the margin.
  priv->timeout_ms = 30000;
  pthread_mutex_init(&priv->mutex, nullptr);
  dev->dev_priv = priv;

  // The key is read even when loading fails, so aes_key is set on both paths unless default_key's
  // allocation fails. The return value reflects the loading alone.
  int r = quorvanta_load_library(priv);
  community_para_config(dev, conf);
  return r;
}

int community_ops_driver_init(bio_dev * /*dev*/) {
  COMMUNITY_LOG_ENTRY();
  // An empty locale name takes the category from the environment, so translated messages come out
  // in its character set.
  setlocale(LC_CTYPE, "");
  bindtextdomain(COMMUNITY_TEXT_DOMAIN, "/usr/share/locale/");
  textdomain(COMMUNITY_TEXT_DOMAIN);
  return 0;
}

void community_ops_attach(bio_dev * /*dev*/) { COMMUNITY_LOG_ENTRY(); }

void community_ops_detach(bio_dev * /*dev*/) { COMMUNITY_LOG_ENTRY(); }

}  // extern "C"
