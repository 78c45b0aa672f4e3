// Stored texts into galleries, prints into stored texts, and the storing of
// enrolled and updated templates, with the device library's print functions
// replaced by the test's own where a case needs bytes the library never
// gives.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/community_store.h"
#include "plugin/operation_fixture.h"
#include "plugin/stored_feature_fixture.h"

namespace plugin_test {
namespace {

// What the stand-ins below were given and what they answer.
struct Stand {
  std::vector<std::string> parsed;  // bytes given to the parser, in turn
  int freed = 0;                    // prints freed
  const char *blob = nullptr;       // bytes of every print (NULL: none)
  size_t blob_len = 0;
  size_t size = 0;                  // size the print gives
  int update_rc = 0;                // update's result and print
  struct fp_print_data *update_print = nullptr;
};
Stand g_stand;

// A print of the parser: a marker the free stand-in counts.
char g_print_marker;
struct fp_print_data *MarkerPrint() { return reinterpret_cast<struct fp_print_data *>(&g_print_marker); }

struct fp_print_data *StandParse(unsigned char *buf, size_t len) {
  g_stand.parsed.emplace_back(reinterpret_cast<const char *>(buf), len);
  return MarkerPrint();
}
void StandFree(struct fp_print_data *) { ++g_stand.freed; }
size_t StandGetData(struct fp_print_data *, unsigned char **ret) {
  *ret = nullptr;
  if (g_stand.blob != nullptr) {
    *ret = static_cast<unsigned char *>(std::malloc(g_stand.blob_len + 1));
    std::memcpy(*ret, g_stand.blob, g_stand.blob_len);
  }
  return g_stand.size;
}
int StandUpdate(struct fp_print_data **print, int *slot) {
  *print = g_stand.update_print;
  *slot = 0;
  return g_stand.update_rc;
}

// Each stored text that is complete base64 of the alphabet goes into the
// gallery as its bytes; any other character (those just beside each range of
// the alphabet), and '=' before the end, leaves the sample out.
TEST(CommunityGalleryTest, CompleteTextsGoInOthersAreLeftOut) {
  const struct {
    const char *text;
    const char *bytes;  // NULL: left out
  } cases[] = {
      {"QUJD", "ABC"},     {"QUI=", "AB"},      {"QQ==", "A"},       {"+/+/", "\xfb\xff\xbf"},
      {"azAZ", "k0\x19"},  {"MTIz", "123"},  {"MDA5", "009"},  {"QUJ!", nullptr},   {"@UJD", nullptr},   {"[UJD", nullptr},
      {"`UJD", nullptr},   {"{UJD", nullptr},   {":UJD", nullptr},   {"QU.D", nullptr},
      {"QU,D", nullptr},   {"Q=JD", nullptr},   {"QUJDQ", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    g_stand = Stand{};
    testing_support::StoredFeatureFixture fixture("key", StandParse, StandFree, {c.text});
    ASSERT_NE(fixture.feature(), nullptr);
    struct fp_print_data **gallery = community_internal_create_fp_data(fixture.dev(), fixture.feature());
    ASSERT_NE(gallery, nullptr);
    if (c.bytes != nullptr) {
      ASSERT_EQ(g_stand.parsed.size(), 1u);
      EXPECT_EQ(g_stand.parsed[0], std::string(c.bytes));
      EXPECT_EQ(gallery[0], MarkerPrint());
      EXPECT_EQ(gallery[1], nullptr);
    } else {
      EXPECT_TRUE(g_stand.parsed.empty());
      EXPECT_EQ(gallery[0], nullptr);
    }
    community_internal_free_fp_data(fixture.dev(), gallery);
    EXPECT_EQ(g_stand.freed, c.bytes != nullptr ? 1 : 0);
  }
}

TEST(CommunityGalleryTest, FreeingNoGalleryTouchesNothing) {
  g_stand = Stand{};
  testing_support::StoredFeatureFixture fixture("key", StandParse, StandFree, {});
  community_internal_free_fp_data(fixture.dev(), nullptr);
  EXPECT_EQ(g_stand.freed, 0);
}

// A print's text: the base64 of its bytes, or NULL when it gives no bytes,
// none at all or more than half of the largest int; the print is freed in
// every case.
TEST(CommunityPrintTextTest, TextOrNothing) {
  static const char kSmall[] = "ABC";
  const struct {
    const char *name;
    const char *blob;
    size_t blob_len;
    size_t size;
    const char *text;  // NULL: no text
  } cases[] = {
      {"one byte", kSmall, 1, 1, "QQ=="},
      {"three bytes", kSmall, 3, 3, "QUJD"},
      {"no bytes", nullptr, 0, 3, nullptr},
      {"size 0", kSmall, 3, 0, nullptr},
      {"past half of INT_MAX", kSmall, 3, static_cast<size_t>(INT_MAX / 2) + 1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    g_stand = Stand{};
    g_stand.blob = c.blob;
    g_stand.blob_len = c.blob_len;
    g_stand.size = c.size;
    char key[] = "key";
    community_dev_priv priv = {};
    priv.aes_key = key;
    priv.fp_print_data_get_data = StandGetData;
    priv.fp_print_data_free = StandFree;
    bio_dev dev = {};
    dev.dev_priv = &priv;
    char *text = community_internal_print_to_text(&dev, MarkerPrint());
    if (c.text != nullptr) {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_EQ(text, nullptr);
    }
    std::free(text);
    EXPECT_EQ(g_stand.freed, 1);
  }
}

class CommunityStoreTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_stand = Stand{};
    library_get_data_ = priv()->fp_print_data_get_data;
    library_update_ = priv()->fp_template_data_update;
  }
  void TearDown() override {
    if (host_ != nullptr) {
      priv()->fp_print_data_get_data = library_get_data_;
      priv()->fp_template_data_update = library_update_;
    }
    OperationTest::TearDown();
  }
  // Prints of the library give no bytes from now on.
  void PrintsGiveNoBytes() {
    g_stand.blob = nullptr;
    g_stand.size = 16;
    priv()->fp_print_data_get_data = StandGetData;
  }

  fp_print_data_get_data_fn library_get_data_ = nullptr;
  fp_template_data_update_fn library_update_ = nullptr;
};

// An enrolled print is stored as one sample numbered 1; a print that gives
// no bytes stores nothing and is refused.
TEST_F(CommunityStoreTest, StorePrintStoresItsTextOrRefuses) {
  char name[] = "ring";
  EXPECT_EQ(community_internal_store_print(dev(), fake_fpdev_print("z"), 3000, 4, name), 0);
  const std::vector<Row> stored = {{3000, 4, "ring", 1, StoredText("z")}};
  EXPECT_EQ(StoredRows(), stored);

  PrintsGiveNoBytes();
  EXPECT_EQ(community_internal_store_print(dev(), fake_fpdev_print("y"), 3000, 5, name), -1);
  EXPECT_EQ(StoredRows(), stored);
  EXPECT_EQ(fake_->prints_alive, 0);
}

// The updated template replaces the finger's stored sample; an update that
// fails, gives no print or a print without bytes leaves it as it was. The
// result is 0 in every case.
TEST_F(CommunityStoreTest, TemplateUpdateReplacesTheSampleOnlyWithANewText) {
  StoreFeature(1000, 1, "index", StoredText("b"));
  StoreFeature(1000, 2, "middle", StoredText("c"));
  const std::vector<Row> before = StoredRows();
  char driver[] = "zq4842";
  char name[] = "index";
  feature_info *feature = bio_sto_new_feature_info(1000, 0, driver, 1, name);
  ASSERT_NE(feature, nullptr);
  const struct {
    const char *name;
    int rc;
    const char *print;  // text of the print the update gives; NULL: none
    bool no_bytes;
    bool updates;
  } cases[] = {
      {"update fails with a print", -5, "bad", false, false},
      {"update fails with 1", 1, "bad", false, false},
      {"no print", 0, nullptr, false, false},
      {"print without bytes", 0, "q", true, false},
      {"new template", 0, "q", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    g_stand = Stand{};
    g_stand.update_rc = c.rc;
    g_stand.update_print = c.print != nullptr ? fake_fpdev_print(c.print) : nullptr;
    priv()->fp_template_data_update = StandUpdate;
    if (c.no_bytes) PrintsGiveNoBytes();
    EXPECT_EQ(community_internal_template_update(dev(), feature), 0);
    priv()->fp_print_data_get_data = library_get_data_;
    std::vector<Row> expected = before;
    if (c.updates) expected[0].data = StoredText("q");
    EXPECT_EQ(StoredRows(), expected);
    // A failed update's print is the library's to keep.
    if (c.rc != 0 && fake_->prints_alive > 0) priv()->fp_print_data_free(g_stand.update_print);
    EXPECT_EQ(fake_->prints_alive, 0);
  }
  bio_sto_free_feature_info_list(feature);
}

}  // namespace
}  // namespace plugin_test
