// The service's feature database, reached through the real service library,
// lives in a private folder for tests: the machine's database is never
// touched.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <string>
#include <vector>

#include "biometric_common.h"
#include "support/private_tmp.h"

namespace {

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
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent *e = readdir(dir))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(dir);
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

  char driver[] = "zq4842";
  char name[] = "thumb";
  char data[] = "stored";
  feature_info *f = bio_sto_new_feature_info(0, 0, driver, 0, name);
  f->sample = bio_sto_new_feature_sample(-1, nullptr);
  f->sample->no = 1;
  f->sample->data = bio_sto_new_str(data);
  sqlite3 *db = bio_sto_connect_db();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(bio_sto_set_feature_info(db, f), 0);
  bio_sto_free_feature_info_list(f);
  feature_info *stored = bio_sto_get_feature_info(db, 0, 0, driver, 0, -1);
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->index_name, "thumb");
  bio_sto_free_feature_info_list(stored);
  bio_sto_disconnect_db(db);

  EXPECT_EQ(Entries(home), std::vector<std::string>{});
}

}  // namespace
