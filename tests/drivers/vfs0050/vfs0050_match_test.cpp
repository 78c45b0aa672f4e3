// The VFS0050 driver matching end to end: swipes of synthetic fingers on the
// emulated sensor, the real minutiae detector and the Bozorth3 matcher
// behind the public fp_* enrolment and verification.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/vfs0050/vfs0050.h"
#include "emul/testbed.h"
#include "fingers/synth_fingers.h"
#include "framework/fp_internal.h"
#include "framework/fpi_print_data.h"
#include "support/stderr_capture.h"
#include "vfs0050_emul/vfs0050_model.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One swipe of `master` from `start_y` with the given seed, as the sensor's
// records (main row and the row 10 master pixels ahead).
vfs0050_emul::FingerEvent SwipeOf(const fingers::MasterFinger &master, uint64_t seed,
                                  double start_y) {
  fingers::SwipeParams params;
  params.seed = seed;
  params.lines = 560;
  params.start = {128, start_y};
  params.speed = 0.45;
  const fingers::Swipe main = fingers::RenderSwipe(master, params);
  params.start.y += 10;
  const fingers::Swipe ahead = fingers::RenderSwipe(master, params);
  return {vfs0050_emul::FingerInterrupt(), vfs0050_emul::SwipeRecords(main, ahead)};
}

class Vfs0050MatchTest : public testing::Test {
 protected:
  void SetUp() override {
    model_ = std::make_shared<vfs0050_emul::Vfs0050Model>();
    bed_.AddDevice(vfs0050_emul::Vfs0050Desc(), model_);
    ASSERT_EQ(fp_init(), 0);
    discovered_ = fp_discover_devs();
    ASSERT_NE(discovered_, nullptr);
    ASSERT_NE(discovered_[0], nullptr);
    ASSERT_EQ(discovered_[0]->drv, &vfs0050_driver.driver);
    dev_ = fp_dev_open(discovered_[0]);
    ASSERT_NE(dev_, nullptr);
  }

  void TearDown() override {
    if (dev_ != nullptr) fp_dev_close(dev_);
    fp_dscv_devs_free(discovered_);
    fp_exit();
  }

  // Enrols five swipes of `master`; the completed print, or null.
  fp_print_data *Enrol(const fingers::MasterFinger &master) {
    for (int i = 0; i < 5; i++) model_->AddEvent(SwipeOf(master, 100 + i, 30 + 4 * i));
    fp_print_data *print = nullptr;
    std::vector<int> results;
    for (int i = 0; i < 5; i++) {
      results.push_back(fp_enroll_finger_img(dev_, &print, nullptr));
      if (results.back() < 0) break;
    }
    EXPECT_EQ(results, (std::vector<int>{FP_ENROLL_PASS, FP_ENROLL_PASS, FP_ENROLL_PASS,
                                          FP_ENROLL_PASS, FP_ENROLL_COMPLETE}));
    return print;
  }

  // Verifies one new swipe of `master` against `enrolled`.
  int Verify(fp_print_data *enrolled, const fingers::MasterFinger &master, uint64_t seed) {
    model_->AddEvent(SwipeOf(master, seed, 36));
    return fp_verify_finger_img(dev_, enrolled, nullptr);
  }

  usb_emul::Testbed bed_;
  std::shared_ptr<vfs0050_emul::Vfs0050Model> model_;
  fp_dscv_dev **discovered_ = nullptr;
  fp_dev *dev_ = nullptr;
};

TEST_F(Vfs0050MatchTest, SameFingerMatchesAndAnotherDoesNot) {
  const fingers::MasterFinger finger = fingers::MakeMaster(fingers::PopulationFinger(7, 2));
  const fingers::MasterFinger other = fingers::MakeMaster(fingers::PopulationFinger(7, 3));
  fp_print_data *enrolled = Enrol(finger);
  ASSERT_NE(enrolled, nullptr);
  EXPECT_EQ(Verify(enrolled, finger, 900), FP_VERIFY_MATCH);
  EXPECT_EQ(Verify(enrolled, other, 901), FP_VERIFY_NO_MATCH);
  fp_print_data_free(enrolled);
}

uint32_t Le32(const unsigned char *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The print as stored, each of its minutiae records passed through `damage`,
// and read back.
fp_print_data *StoredAndDamaged(fp_print_data *print,
                                const std::function<void(Bytes &)> &damage) {
  unsigned char *raw = nullptr;
  const size_t size = fp_print_data_get_data(print, &raw);
  const Bytes blob(raw, raw + size);
  std::free(raw);
  Bytes out(blob.begin(), blob.begin() + FP_PRINT_BLOB_HEADER);
  for (size_t pos = FP_PRINT_BLOB_HEADER; pos + 4 <= blob.size();) {
    const size_t length = Le32(&blob[pos]);
    Bytes record(blob.begin() + static_cast<long>(pos + 4),
                 blob.begin() + static_cast<long>(pos + 4 + length));
    damage(record);
    out.resize(out.size() + 4);
    PutLe32(&out[out.size() - 4], static_cast<uint32_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
    pos += 4 + length;
  }
  return fp_print_data_from_data(out.data(), out.size());
}

// Record offsets: count, then x[200], y[200] and theta[200].
constexpr size_t kX = 4, kY = 804, kTheta = 1604;

// A stored print holding minutiae no image gives is refused where it is read,
// as a short record is: verification finds no match and says why. Half the
// minutiae moved 2e9 left and half 2e9 right once matched a fresh swipe on
// wrapped arithmetic.
TEST_F(Vfs0050MatchTest, StoredPrintWithMinutiaeNoImageGivesIsRefused) {
  const fingers::MasterFinger finger = fingers::MakeMaster(fingers::PopulationFinger(7, 2));
  fp_print_data *enrolled = Enrol(finger);
  ASSERT_NE(enrolled, nullptr);
  const char kRefusal[] = "holds no valid minutiae record";
  struct Case {
    const char *name;
    std::function<void(Bytes &)> damage;
    int result;
  } cases[] = {
      {"intact", [](Bytes &) {}, FP_VERIFY_MATCH},
      {"short record", [](Bytes &r) { r.pop_back(); }, FP_VERIFY_NO_MATCH},
      {"halves 4e9 apart",
       [](Bytes &r) {
         const uint32_t count = Le32(&r[0]);
         for (uint32_t i = 0; i < count; i++) {
           const int64_t x = static_cast<int32_t>(Le32(&r[kX + 4 * i]));
           const int64_t moved = x + (i < count / 2 ? -2000000000 : 2000000000);
           PutLe32(&r[kX + 4 * i], static_cast<uint32_t>(moved));
         }
       },
       FP_VERIFY_NO_MATCH},
      {"y beyond the largest image", [](Bytes &r) { PutLe32(&r[kY + 4 * 3], 65536); },
       FP_VERIFY_NO_MATCH},
      {"theta 181", [](Bytes &r) { PutLe32(&r[kTheta + 4 * 5], 181); }, FP_VERIFY_NO_MATCH},
  };
  for (const Case &c : cases) {
    fp_print_data *stored = StoredAndDamaged(enrolled, c.damage);
    ASSERT_NE(stored, nullptr) << c.name;
    std::string log;
    {
      testing_support::StderrCapture err;
      EXPECT_EQ(Verify(stored, finger, 900), c.result) << c.name;
      log = err.Text();
    }
    EXPECT_EQ(log.find(kRefusal) != std::string::npos, c.result == FP_VERIFY_NO_MATCH) << c.name;
    fp_print_data_free(stored);
  }
  fp_print_data_free(enrolled);
}

}  // namespace
