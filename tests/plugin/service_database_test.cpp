// The service's feature database, reached through the real service library,
// lives in a private folder for tests: the machine's database is never
// touched.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <filesystem>
#include <string>
#include <vector>

#include "biometric_common.h"
#include "plugin/operation_fixture.h"
#include "support/private_tmp.h"

namespace {

using plugin_test::StoredRows;
using plugin_test::StoreFeature;

constexpr long kTmpfsMagic = 0x01021994;

TEST(ServiceDatabaseTest, ConnectCreatesTheDatabaseInThePrivateFolder) {
  REQUIRE_PRIVATE_SERVICE_DATABASE();
  struct statfs fs;
  ASSERT_EQ(statfs("/var/lib/biometric-auth", &fs), 0);
  EXPECT_EQ(static_cast<long>(fs.f_type), kTmpfsMagic);
  struct stat st;
  ASSERT_NE(stat("/var/lib/biometric-auth/biometric.db", &st), 0);

  sqlite3 *db = bio_sto_connect_db();
  ASSERT_NE(db, nullptr);
  char driver[] = "zq4842";
  feature_info *none = bio_sto_get_feature_info(db, -1, 0, driver, 0, -1);
  EXPECT_EQ(none, nullptr);
  bio_sto_disconnect_db(db);
  EXPECT_EQ(stat("/var/lib/biometric-auth/biometric.db", &st), 0);
}

// The names in folder `path`.
std::vector<std::string> Entries(const std::string &path) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename());
  return names;
}

// The service's library keeps a file in the home of each user whose feature
// it stores; with the private database no real home is written to.
TEST(ServiceDatabaseTest, StoringAFeatureWritesInNoHome) {
  const passwd *root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  std::string home = root->pw_dir;
  struct stat st;
  if (stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    GTEST_SKIP() << "root's home " << home << " is no folder";
  REQUIRE_PRIVATE_SERVICE_DATABASE();
  // An empty stand-in for root's home, in this test's namespace only.
  ASSERT_EQ(mount("tmpfs", home.c_str(), "tmpfs", 0, "mode=700"), 0) << home;

  StoreFeature(0, 0, "thumb", "stored");
  EXPECT_EQ(StoredRows(), (std::vector<plugin_test::Row>{{0, 0, "thumb", 1, "stored"}}));
  EXPECT_EQ(Entries(home), std::vector<std::string>{});
}

}  // namespace
