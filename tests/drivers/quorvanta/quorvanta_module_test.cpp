// The quorvanta driver through fp_* on emulated modules of type 2, with the
// sensor library's answers scripted: enrolment, identification in batches,
// the result mapping, deactivation and the "4845" products.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "bridge_emul/bridge_model.h"
#include "drivers/quorvanta/fp_template.h"
#include "framework/quorvanta_ctx.h"
#include "fingers/image.h"
#include "fingers/synth_fingers.h"
#include "module_emul/zq4846_model.h"
#include "quorvanta/driver_bench.h"
#include "support/minutiae_standin.h"
#include "support/sensorlib_standin.h"
#include "support/stderr_capture.h"

namespace {

namespace standin = sensorlib_standin;
using module_emul::Zq4846Model;
using quorvanta_test::DriverBench;
using quorvanta_test::Outcome;
using quorvanta_test::PrintWithItem;
using quorvanta_test::TemplateItem;
using Bytes = std::vector<uint8_t>;

constexpr int kPass = 3, kComplete = 1, kMatch = 1, kNoMatch = 0;

Bytes Blob(int n) { return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x5A}; }

// A uniform frame of the module's size (with raw samples for 16-bit ones).
fingers::Frame Flat(const module_emul::Zq4846Config &c, uint8_t gray = 120) {
  fingers::Frame f;
  f.width = c.cols;
  f.height = c.rows;
  f.gray.assign(static_cast<size_t>(c.cols) * c.rows, gray);
  if (c.sixteen_bit) f.raw.assign(f.gray.size(), 900);
  return f;
}

// A gallery of prints with template blobs Blob(first) .. Blob(first + n - 1).
class Gallery {
 public:
  Gallery(int first, int n) {
    for (int i = 0; i < n; i++) prints_.push_back(PrintWithItem(TemplateItem(0, 1, Blob(first + i))));
    prints_.push_back(nullptr);
  }
  ~Gallery() {
    for (fp_print_data *p : prints_) fp_print_data_free(p);
  }
  // Replaces print i with one whose item has the wrong size.
  void Corrupt(int i) {
    fp_print_data_free(prints_[i]);
    Bytes item = TemplateItem(0, 1, Blob(1000));
    item.push_back(0);
    prints_[i] = PrintWithItem(item);
  }
  fp_print_data **get() { return prints_.data(); }

 private:
  std::vector<fp_print_data *> prints_;
};

class Module2Test : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    minutiae_standin::Reset();
    minutiae_standin::ScriptDetection({{10, 10, 90}, {20, 30, 180}, {40, 50, 270}});
  }

  // Opens an emulated module of `pid` (its own configuration unless given).
  void Open(uint16_t pid, std::optional<module_emul::Zq4846Config> config = std::nullopt) {
    config_ = config.value_or(module_emul::Zq4846ConfigFor(pid));
    model_ = std::make_shared<Zq4846Model>(config_);
    bench_ = std::make_unique<DriverBench>(bridge_emul::BridgeDesc(pid), model_);
    ASSERT_TRUE(bench_->Open());
  }

  void Press(int n = 1, uint8_t gray = 120) {
    for (int i = 0; i < n; i++) model_->Press(Flat(config_, gray));
  }

  // Commands of the module's requests: 0x81 scans, 0x82 clears, ...
  size_t Requests(uint8_t command, int sub = -1) const {
    size_t n = 0;
    for (const auto &r : model_->Requests())
      if (r.command == command && (sub < 0 || (!r.payload.empty() && r.payload[0] == sub))) n++;
    return n;
  }

  // One identification over `gallery` with one press; the outcome.
  void IdentifyOnce(fp_print_data **gallery, Outcome *out) {
    Press();
    ASSERT_EQ(bench_->StartIdentify(gallery, out), 0);
    ASSERT_TRUE(bench_->RunUntil([&] { return !out->results.empty(); }));
    ASSERT_TRUE(bench_->StopIdentify(out));
  }

  module_emul::Zq4846Config config_;
  std::shared_ptr<Zq4846Model> model_;
  std::unique_ptr<DriverBench> bench_;
};

TEST_F(Module2Test, TwelvePressEnrolmentCompletesWithOneTemplateItem) {
  Open(0x3b11);
  ASSERT_EQ(fp_dev_get_nr_enroll_stages(bench_->dev()), 12);
  standin::script().saved = {7, Bytes(300, 0xC3)};
  Press(12);
  Outcome out;
  ASSERT_EQ(bench_->StartEnroll(&out), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return out.results.size() == 12; }));
  std::vector<int> expect(11, kPass);
  expect.push_back(kComplete);
  EXPECT_EQ(out.results, expect);
  EXPECT_EQ(Requests(0x81), 12u) << "one scan per press";
  EXPECT_EQ(standin::CallsStartingWith("quorv_EnrollByImage").size(), 12u);
  EXPECT_EQ(standin::CallsStartingWith("quorv_SaveAlgTplData"), std::vector<std::string>{"quorv_SaveAlgTplData(0)"});

  ASSERT_NE(out.print, nullptr);
  EXPECT_EQ(fp_print_data_get_driver_id(out.print), 35);
  ASSERT_EQ(g_slist_length(out.print->prints), 1u);
  const auto *item = static_cast<const fp_print_data_item *>(out.print->prints->data);
  Bytes expect_item = TemplateItem(0, 7, Bytes(300, 0xC3));
  EXPECT_EQ(Bytes(item->data, item->data + item->length), expect_item);
  unsigned char *blob = nullptr;
  size_t blob_len = fp_print_data_get_data(out.print, &blob);
  ASSERT_GT(blob_len, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(blob), 3), "FP2");
  free(blob);
  EXPECT_TRUE(bench_->StopEnroll(&out));
}

TEST_F(Module2Test, NoMinutiaeInTheLastImageFailsTheEnrolment) {
  Open(0x3b11);
  minutiae_standin::ScriptDetection({});
  Press(12);
  Outcome out;
  ASSERT_EQ(bench_->StartEnroll(&out), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return out.results.size() == 12; }));
  EXPECT_EQ(out.results.back(), 2);
  EXPECT_EQ(out.print, nullptr);
  EXPECT_TRUE(bench_->StopEnroll(&out));
}

TEST_F(Module2Test, IdentifyOverTwentyFiveTemplatesReportsTheMatchingPrint) {
  Open(0x3b11);
  Gallery gallery(0, 25);
  standin::script().match_template = Blob(23);
  Outcome out;
  IdentifyOnce(gallery.get(), &out);
  EXPECT_EQ(out.results, std::vector<int>{kMatch});
  EXPECT_EQ(out.offset, 23u);
  EXPECT_EQ(standin::CallsStartingWith("quorv_IdentifyByImage").size(), 3u);
}

// A print whose item is not a template is skipped; the match still names the
// gallery position of the matching print, not its place among the loaded
// templates (that would be another user's print).
TEST_F(Module2Test, SkippedGalleryPrintDoesNotShiftTheMatchOffset) {
  Open(0x3b11);
  Gallery gallery(0, 25);
  gallery.Corrupt(5);
  standin::script().match_template = Blob(23);
  Outcome out;
  IdentifyOnce(gallery.get(), &out);
  EXPECT_EQ(out.results, std::vector<int>{kMatch});
  EXPECT_EQ(out.offset, 23u);
  EXPECT_EQ(standin::CallsStartingWith("quorv_InitAlgTplData").size(), 24u);
}

// Stored prints that cannot be used sit beside good ones: a print of another
// driver, a template the library refuses, one larger than any template the
// library writes and one naming slot 255. Each is skipped with a line naming
// its gallery position; the good prints answer under their own positions, and
// a gallery of nothing but such prints answers no match.
TEST_F(Module2Test, UnusableStoredPrintsAreSkippedAndNamed) {
  Open(0x3b11);
  Gallery gallery(0, 6);
  fp_print_data **prints = gallery.get();
  prints[1]->driver_id = 7;
  standin::script().refuse_templates = {Blob(2)};
  fp_print_data_free(prints[3]);
  prints[3] = PrintWithItem(TemplateItem(0, 1, Bytes(QUORV_TPL_DATA_MAX + 1, 0)));
  fp_print_data_free(prints[4]);
  prints[4] = PrintWithItem(TemplateItem(255, 1, Blob(4)));
  for (int match : {0, 5}) {
    standin::script().match_template = Blob(match);
    Outcome out;
    testing_support::StderrCapture err;
    IdentifyOnce(gallery.get(), &out);
    const std::string log = err.Text();
    EXPECT_EQ(out.results, std::vector<int>{kMatch});
    EXPECT_EQ(out.offset, static_cast<size_t>(match));
    for (int position : {1, 2, 3, 4})
      EXPECT_NE(log.find("gallery print " + std::to_string(position) + " skipped"),
                std::string::npos)
          << position << "\n" << log;
  }
  Gallery unusable(10, 1);
  unusable.get()[0]->driver_id = 7;
  Outcome out;
  IdentifyOnce(unusable.get(), &out);
  EXPECT_EQ(out.results, std::vector<int>{kNoMatch});
  // An empty gallery is refused by the library as an empty list: an error,
  // not a no-match.
  Gallery empty(0, 0);
  Outcome none;
  IdentifyOnce(empty.get(), &none);
  EXPECT_EQ(none.results, std::vector<int>{-1});
}

// The first identification leaves Blob(17) in slot 7. The second gallery's
// last batch fills slots 0 and 1 only; the stale template must not answer.
TEST_F(Module2Test, StaleTemplateOfAnEarlierIdentificationNeverMatches) {
  Open(0x3b11);
  standin::script().match_template = Blob(17);
  Gallery first(0, 25);
  Outcome a;
  IdentifyOnce(first.get(), &a);
  ASSERT_EQ(a.results, std::vector<int>{kMatch});
  ASSERT_EQ(a.offset, 17u);

  Gallery second(100, 22);
  Outcome b;
  IdentifyOnce(second.get(), &b);
  EXPECT_EQ(b.results, std::vector<int>{kNoMatch});
}

struct MappingRow {
  int e;
  int enrol;
  int verify;
};

// Every row of the result mapping through the framework: enrolment stage
// results and verify results, one press each.
TEST_F(Module2Test, ResultMappingReachesTheCaller) {
  const MappingRow rows[] = {{0, 3, 1},      {-1, 103, 103}, {-2, 100, 0},  {-3, 100, 100},
                             {-4, 102, 102}, {-5, 102, 102}, {-6, 101, -1}, {-7, 103, -1},
                             {-8, 103, 103}, {-9, 2, -1},    {-10, 103, 103}, {-11, -1, -1}};
  Open(0x3b11);
  const Bytes blob = Blob(3);
  fp_print_data *enrolled = PrintWithItem(TemplateItem(2, 1, blob));
  for (const MappingRow &row : rows) {
    SCOPED_TRACE(row.e);
    // Enrolment at stage 0 (a -6 there is force-enrolled: script the force
    // result to keep the row's code).
    standin::script().enroll = {row.e};
    standin::script().force_enroll = {row.e};
    Press();
    Outcome enrol;
    ASSERT_EQ(bench_->StartEnroll(&enrol), 0);
    ASSERT_TRUE(bench_->RunUntil([&] { return !enrol.results.empty(); }));
    EXPECT_EQ(enrol.results[0], row.enrol);
    ASSERT_TRUE(bench_->StopEnroll(&enrol));

    standin::script().identify = {{row.e, row.e == 0 ? 2 : 255}};
    Press();
    Outcome verify;
    ASSERT_EQ(bench_->StartVerify(enrolled, &verify), 0);
    ASSERT_TRUE(bench_->RunUntil([&] { return !verify.results.empty(); }));
    EXPECT_EQ(verify.results[0], row.verify);
    ASSERT_TRUE(bench_->StopVerify(&verify));
  }
  fp_print_data_free(enrolled);
}

TEST_F(Module2Test, VerifyRefusesAStoredSlotBeyondTheLibrarysSlots) {
  Open(0x3b11);
  fp_print_data *stored = PrintWithItem(TemplateItem(200, 1, Blob(4)));
  standin::script().match_template = Blob(4);
  Press();
  Outcome out;
  ASSERT_EQ(bench_->StartVerify(stored, &out), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return !out.results.empty(); }));
  EXPECT_EQ(out.results, std::vector<int>{-1});
  EXPECT_EQ(standin::CallsStartingWith("quorv_InitAlgTplData"), std::vector<std::string>{});
  ASSERT_TRUE(bench_->StopVerify(&out));
  fp_print_data_free(stored);
}

TEST_F(Module2Test, DeactivationWhileWaitingForTheFingerEndsAtTheNextPoll) {
  Open(0x3b11);
  Outcome out;
  ASSERT_EQ(bench_->StartEnroll(&out), 0);
  ASSERT_NE(quorvanta_ctx, nullptr);
  // A finger poll without a finger; the loop waits 50 ms for the next one.
  ASSERT_TRUE(bench_->RunUntil([] { return quorvanta_ctx->poll_timeout != nullptr; }));
  ASSERT_NE(quorvanta_ctx->enroll_timeout, nullptr);
  ASSERT_EQ(fp_async_enroll_stop(bench_->dev(), [](fp_dev *, void *d) { ++static_cast<Outcome *>(d)->stops; }, &out), 0);
  EXPECT_EQ(out.stops, 0) << "the loop ends at its next step";
  ASSERT_TRUE(bench_->RunUntil([&] { return out.stops == 1; }));
  EXPECT_EQ(quorvanta_ctx->loop_running, 0);
  EXPECT_EQ(quorvanta_ctx->enroll_timeout, nullptr);
  EXPECT_EQ(quorvanta_ctx->poll_timeout, nullptr);
  EXPECT_TRUE(out.results.empty());
  // With no loop running a stop completes at once.
  Outcome idle;
  ASSERT_EQ(bench_->StartEnroll(&idle), 0);
  ASSERT_TRUE(bench_->StopEnroll(&idle));
}

// No finger for 30 s ends the enrolment with a time-out the caller hears of:
// 30 s of the framework's clock from the start of the finger wait, held one
// millisecond either side on a clock that moves only when the test moves it.
TEST_F(Module2Test, EnrolmentWithoutAFingerTimesOutAfterThirtySeconds) {
  Open(0x3b11);
  quorvanta_test::StandingClock clock;
  Outcome out;
  ASSERT_EQ(bench_->StartEnroll(&out), 0);
  ASSERT_TRUE(bench_->RunUntil([] { return quorvanta_ctx->poll_timeout != nullptr; }))
      << "the finger wait has begun";
  clock.Advance(29999);
  bench_->PollRounds(3);  // the finger poll falls due and runs; no time-out yet
  // Fault held: the enrolment's time-out is shorter than 30 s.
  EXPECT_TRUE(out.results.empty()) << "not yet";
  clock.Advance(1);
  ASSERT_TRUE(bench_->RunUntil([&] { return !out.results.empty(); }));
  EXPECT_EQ(out.results, std::vector<int>{-ETIMEDOUT});
  EXPECT_EQ(quorvanta_ctx->loop_running, 0);
  EXPECT_EQ(quorvanta_ctx->poll_timeout, nullptr);
  ASSERT_TRUE(bench_->StopEnroll(&out));
}

TEST_F(Module2Test, FortyPixelSideGetsTwentyEnrolStages) {
  auto config = module_emul::Zq4846ConfigFor(0x3b18);
  config.cols = 40;
  Open(0x3b18, config);
  EXPECT_EQ(fp_dev_get_nr_enroll_stages(bench_->dev()), 20);
  EXPECT_EQ(fp_dev_get_img_width(bench_->dev()), 40);
}

// Either side of 40 pixels gives twenty stages; sides next to 40 give twelve.
struct SideRow {
  uint8_t cols, rows;
  int stages;
};

class EnrolStagesTest : public Module2Test, public testing::WithParamInterface<SideRow> {};

TEST_P(EnrolStagesTest, FortyPixelsOnEitherSideGetTwentyStages) {
  auto config = module_emul::Zq4846ConfigFor(0x3b18);
  config.cols = GetParam().cols;
  config.rows = GetParam().rows;
  Open(0x3b18, config);
  EXPECT_EQ(fp_dev_get_nr_enroll_stages(bench_->dev()), GetParam().stages);
  EXPECT_EQ(fp_dev_get_img_width(bench_->dev()), GetParam().cols);
  EXPECT_EQ(fp_dev_get_img_height(bench_->dev()), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Sides, EnrolStagesTest,
                         testing::Values(SideRow{80, 40, 20}, SideRow{80, 41, 12},
                                         SideRow{80, 39, 12}, SideRow{41, 80, 12}),
                         [](const testing::TestParamInfo<SideRow> &i) {
                           return std::to_string(i.param.cols) + "x" +
                                  std::to_string(i.param.rows);
                         });

// The enrolment's duplicate check sees only what the import loaded: a
// damaged stored print (one the library refuses) and one that is not a
// template, ahead of a good print of the finger being enrolled, must not keep
// the good one out. The refused print is named by its gallery position.
TEST_F(Module2Test, ImportSkipsDamagedPrintsAndLoadsTheGoodDuplicateAfterThem) {
  Open(0x3b11);
  Gallery gallery(0, 3);
  standin::script().refuse_templates = {Blob(0)};
  gallery.Corrupt(1);
  testing_support::StderrCapture err;
  EXPECT_EQ(fp_template_data_import(gallery.get()), -3);
  const std::string log = err.Text();
  ASSERT_TRUE(standin::Slot(1).has_value());
  EXPECT_EQ(standin::Slot(1)->data, Blob(2));
  for (int slot : {0, 2}) EXPECT_FALSE(standin::Slot(slot).has_value()) << slot;
  EXPECT_NE(log.find("gallery print 0 skipped: quorv_InitAlgTplData(..) = -3."), std::string::npos)
      << log;
}

TEST_F(Module2Test, ImportedTemplatesGoToSlotsOneToNineAndUpdateComesBackAsAPrint) {
  Open(0x3b11);
  Gallery gallery(0, 12);
  ASSERT_EQ(fp_template_data_import(gallery.get()), 0);
  for (int slot = 1; slot <= 9; slot++) {
    ASSERT_TRUE(standin::Slot(slot).has_value()) << slot;
    EXPECT_EQ(standin::Slot(slot)->data, Blob(slot - 1));
  }
  EXPECT_FALSE(standin::Slot(0).has_value());

  standin::script().match_template = Blob(4);
  Outcome out;
  IdentifyOnce(gallery.get(), &out);
  ASSERT_EQ(out.results, std::vector<int>{kMatch});
  fp_print_data *updated = nullptr;
  int slot = -1;
  ASSERT_EQ(fp_template_data_update(&updated, &slot), 0);
  EXPECT_EQ(standin::CallsStartingWith("quorv_UpdateTemplate("),
            std::vector<std::string>{"quorv_UpdateTemplate(1)"});
  EXPECT_EQ(slot, 4);
  ASSERT_NE(updated, nullptr);
  const auto *item = static_cast<const fp_print_data_item *>(updated->prints->data);
  EXPECT_EQ(Bytes(item->data, item->data + item->length), TemplateItem(4, 1, {0x71, 0x72}));
  fp_print_data_free(updated);

  uint8_t count = 9;
  EXPECT_EQ(fp_template_registered_number(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(fp_get_module_type(bench_->dev()), 0);
  fp_img *img = nullptr;
  ASSERT_EQ(fp_image_capture(bench_->dev(), &img), 0);
  EXPECT_EQ(fp_img_get_width(img), 80);
  EXPECT_EQ(fp_img_get_height(img), 128);
  EXPECT_EQ(fp_img_get_data(img)[0], 0xFF) << "outside a capture the frame is white";
  fp_img_free(img);
}

// The 4845 products: 16-bit frames; a stop before any result switches the
// ATC off; every enrolment press clears the image and switches the ATC on; a
// match switches it off again.
TEST_F(Module2Test, Products4845ClearEveryEnrolmentPressAndSwitchTheAtcOff) {
  Open(0x3b19);
  Gallery gallery(0, 3);
  Outcome idle;
  ASSERT_EQ(bench_->StartIdentify(gallery.get(), &idle), 0);
  ASSERT_TRUE(bench_->RunUntil([] { return quorvanta_ctx->poll_timeout != nullptr; }))
      << "the identification waits for a finger";
  ASSERT_TRUE(bench_->StopIdentify(&idle));
  EXPECT_EQ(model_->Atc(), 0) << "stopped without a result";

  Press(2);
  Outcome enrol;
  ASSERT_EQ(bench_->StartEnroll(&enrol), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return enrol.results.size() == 2; }));
  EXPECT_EQ(enrol.results, (std::vector<int>{kPass, kPass}));
  EXPECT_GE(Requests(0x82, 0x78), 2u) << "one clear per press";
  EXPECT_EQ(model_->Atc(), 1);
  ASSERT_TRUE(bench_->StopEnroll(&enrol));

  standin::script().match_template = Blob(1);
  Outcome out;
  Press();
  ASSERT_EQ(bench_->StartIdentify(gallery.get(), &out), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return !out.results.empty(); }));
  EXPECT_EQ(out.results, std::vector<int>{kMatch});
  EXPECT_EQ(model_->Atc(), 0) << "switched off after the match";
  ASSERT_TRUE(bench_->StopIdentify(&out));
}

// Closing the only open module leaves no context behind. Two modules open:
// closing the one opened first leaves the library working on the one opened
// last.
TEST_F(Module2Test, ClosingTheOtherDeviceLeavesTheLastOpenedWorking) {
  config_ = module_emul::Zq4846ConfigFor(0x3b11);
  model_ = std::make_shared<Zq4846Model>(config_);
  bench_ = std::make_unique<DriverBench>(bridge_emul::BridgeDesc(0x3b11), model_);
  usb_emul::DeviceDesc second = bridge_emul::BridgeDesc(0x3b11);
  second.address = 3;
  bench_->AddDevice(second, std::make_shared<Zq4846Model>(config_));
  fp_dev *other = bench_->OpenOther(1);
  ASSERT_NE(other, nullptr);
  bench_->CloseOther(other);
  EXPECT_EQ(quorvanta_ctx, nullptr);
  other = bench_->OpenOther(1);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(bench_->Open());
  bench_->CloseOther(other);
  Press();
  Outcome out;
  ASSERT_EQ(bench_->StartEnroll(&out), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return !out.results.empty(); }));
  EXPECT_EQ(out.results, std::vector<int>{kPass});
  ASSERT_TRUE(bench_->StopEnroll(&out));
}

// Only the 4845 products switch the ATC off after a match; the neighbouring
// 0x3b18 (8-bit) and the older modules never do.
struct AtcRow {
  uint16_t pid;
  bool off_after_match;
};
void PrintTo(const AtcRow &r, std::ostream *os) { *os << std::hex << r.pid; }

class MatchAtcTest : public Module2Test, public testing::WithParamInterface<AtcRow> {};

TEST_P(MatchAtcTest, MatchSwitchesTheAtcOffOnlyOnThe4845Products) {
  Open(GetParam().pid);
  Gallery gallery(0, 2);
  standin::script().match_template = Blob(1);
  Press();
  Outcome out;
  ASSERT_EQ(bench_->StartIdentify(gallery.get(), &out), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return !out.results.empty(); }));
  EXPECT_EQ(out.results, std::vector<int>{kMatch});
  size_t offs = 0;
  for (const auto &r : model_->Requests())
    if (r.command == 0x37 && r.payload == Bytes{1, 1, 0}) offs++;
  EXPECT_EQ(offs, GetParam().off_after_match ? 1u : 0u);
  ASSERT_TRUE(bench_->StopIdentify(&out));
}

INSTANTIATE_TEST_SUITE_P(Products, MatchAtcTest,
                         testing::Values(AtcRow{0x3b11, false}, AtcRow{0x3b15, true},
                                         AtcRow{0x3b16, true}, AtcRow{0x3b18, false},
                                         AtcRow{0x3b1a, true}),
                         [](const testing::TestParamInfo<AtcRow> &i) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Pid%04x", i.param.pid);
                           return std::string(name);
                         });

// The start of an enrolment clears the image on the 4845 products only (the
// older modules, and 0x3b18 with the 4845's size but 8-bit frames, never get
// the command); the start of a verification or identification never does.
// Each start waits for a finger without a press, so that only the start's
// own commands count.
struct StartClearRow {
  uint16_t pid;
  unsigned enrol_clears;
};
void PrintTo(const StartClearRow &r, std::ostream *os) { *os << std::hex << r.pid; }

class StartClearTest : public Module2Test, public testing::WithParamInterface<StartClearRow> {
 protected:
  // Clears sent from the start of an action until it waits for a finger; no
  // scan may go with them (the older modules' way of emptying the sensor).
  template <typename Start, typename Stop>
  unsigned ClearsAtStart(Start start, Stop stop) {
    const unsigned before = model_->Clears();
    const size_t scans = Requests(0x81);
    Outcome out;
    EXPECT_EQ(start(&out), 0);
    EXPECT_TRUE(bench_->RunUntil([] { return quorvanta_ctx->poll_timeout != nullptr; }));
    const unsigned n = model_->Clears() - before;
    EXPECT_EQ(Requests(0x81), scans);
    EXPECT_TRUE(stop(&out));
    return n;
  }
};

TEST_P(StartClearTest, OnlyAnEnrolmentOnA4845ProductClearsTheImageAtItsStart) {
  Open(GetParam().pid);
  Gallery gallery(0, 2);
  EXPECT_EQ(ClearsAtStart([&](Outcome *o) { return bench_->StartEnroll(o); },
                          [&](Outcome *o) { return bench_->StopEnroll(o); }),
            GetParam().enrol_clears)
      << "enrolment";
  EXPECT_EQ(ClearsAtStart([&](Outcome *o) { return bench_->StartVerify(gallery.get()[0], o); },
                          [&](Outcome *o) { return bench_->StopVerify(o); }),
            0u)
      << "verification";
  EXPECT_EQ(ClearsAtStart([&](Outcome *o) { return bench_->StartIdentify(gallery.get(), o); },
                          [&](Outcome *o) { return bench_->StopIdentify(o); }),
            0u)
      << "identification";
}

// Rows: 0x3b11 and 0x3b14 (80 x 128, the first and the last of the older
// modules), then every product from 0x3b15 to 0x3b1a of the driver's id
// table but 0x3b17, a module of type 1.
INSTANTIATE_TEST_SUITE_P(Products, StartClearTest,
                         testing::Values(StartClearRow{0x3b11, 0}, StartClearRow{0x3b14, 0},
                                         StartClearRow{0x3b15, 1}, StartClearRow{0x3b16, 1},
                                         StartClearRow{0x3b18, 0}, StartClearRow{0x3b19, 1},
                                         StartClearRow{0x3b1a, 1}),
                         [](const testing::TestParamInfo<StartClearRow> &i) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Pid%04x", i.param.pid);
                           return std::string(name);
                         });

TEST_F(Module2Test, OtherModulesSwitchTheAtcOnAtTheStopAndNeverClearTheImage) {
  Open(0x3b11);
  Press(2);
  Outcome enrol;
  ASSERT_EQ(bench_->StartEnroll(&enrol), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return enrol.results.size() == 2; }));
  ASSERT_TRUE(bench_->StopEnroll(&enrol));
  EXPECT_EQ(Requests(0x82, 0x78), 0u);
  EXPECT_EQ(model_->Atc(), 1);
}

// 0x3b15 with a side of 80: a too-dark frame that the library refuses for
// its quality (-3), coverage (-4) or as no fingerprint (-5) resets the module
// on every third such image; other refusals never do.
struct DarkCase {
  const char *name;
  int code;
  int result;
  unsigned resets;
};
void PrintTo(const DarkCase &c, std::ostream *os) { *os << c.name; }

class Product3b15Test : public Module2Test, public testing::WithParamInterface<DarkCase> {};

TEST_P(Product3b15Test, ResetsTheModuleAfterThreeDarkImages) {
  const DarkCase &c = GetParam();
  Open(0x3b15);
  standin::script().enroll = {c.code, c.code, c.code};
  Press(3);
  Outcome enrol;
  ASSERT_EQ(bench_->StartEnroll(&enrol), 0);
  ASSERT_TRUE(bench_->RunUntil([&] { return enrol.results.size() == 3; }));
  EXPECT_EQ(enrol.results, (std::vector<int>{c.result, c.result, c.result}));
  EXPECT_EQ(model_->HwResets(), c.resets);
  ASSERT_TRUE(bench_->StopEnroll(&enrol));
}

INSTANTIATE_TEST_SUITE_P(Refusals, Product3b15Test,
                         testing::Values(DarkCase{"Quality", -3, 100, 1},
                                         DarkCase{"Coverage", -4, 102, 1},
                                         DarkCase{"NotAFinger", -5, 102, 1},
                                         DarkCase{"Dirty", -2, 100, 0}),
                         [](const testing::TestParamInfo<DarkCase> &i) {
                           return std::string(i.param.name);
                         });

// 0x3b15 with a side of 80, verify and identify: every frame outside the
// brightness band counts towards the module reset on every third, and a
// frame inside it restarts the count. On the 16-bit module the band is
// judged on the normalised image: a finger's press reads mid-grey (as an
// 8-bit image or as raw samples), a uniform raw frame black, a light touch
// on a small spot white.
struct BrightnessRow {
  const char *name;
  uint16_t pid;
  uint8_t cols, rows;
  bool identify;
  const char *presses;  // N finger, D uniform (dark), W light touch (white)
  unsigned resets;
};
void PrintTo(const BrightnessRow &r, std::ostream *os) { *os << r.name; }

class BrightnessCountTest : public Module2Test,
                            public testing::WithParamInterface<BrightnessRow> {
 protected:
  fingers::Frame Finger(int press, double radius) const {
    static const fingers::MasterFinger master =
        fingers::MakeMaster(fingers::PopulationFinger(4842, 1));
    fingers::Impression imp =
        fingers::FullContactPress(master, press, 0, 0, 0, config_.cols, config_.rows);
    if (radius < 1.0) {
      fingers::ImpressionParams ip;
      ip.seed = fingers::PressSeed(master, press);
      ip.width = config_.cols;
      ip.height = config_.rows;
      ip.center = master.PatternCenter();
      ip.contact.radius = radius;
      imp = fingers::Render(master, ip);
    }
    return imp.frame;
  }
};

TEST_P(BrightnessCountTest, FramesOutsideTheBandResetTheModuleOnEveryThird) {
  const BrightnessRow &r = GetParam();
  module_emul::Zq4846Config config = module_emul::Zq4846ConfigFor(r.pid);
  config.cols = r.cols;
  config.rows = r.rows;
  Open(r.pid, config);
  Gallery gallery(0, 1);
  fp_print_data *stored = PrintWithItem(TemplateItem(0, 1, Blob(0)));
  for (int i = 0; r.presses[i] != 0; i++) {
    const char kind = r.presses[i];
    model_->Press(kind == 'D' ? Flat(config_) : Finger(i, kind == 'W' ? 0.5 : 1.6));
    Outcome out;
    ASSERT_EQ(r.identify ? bench_->StartIdentify(gallery.get(), &out)
                         : bench_->StartVerify(stored, &out), 0);
    ASSERT_TRUE(bench_->RunUntil([&] { return !out.results.empty(); })) << i;
    ASSERT_TRUE(r.identify ? bench_->StopIdentify(&out) : bench_->StopVerify(&out));
  }
  EXPECT_EQ(model_->HwResets(), r.resets);
  fp_print_data_free(stored);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, BrightnessCountTest,
    testing::Values(BrightnessRow{"Fingers", 0x3b15, 80, 64, false, "NNN", 0},
                    BrightnessRow{"Dark", 0x3b15, 80, 64, false, "DDD", 1},
                    BrightnessRow{"White", 0x3b15, 80, 64, false, "WWW", 1},
                    BrightnessRow{"FingerRestartsTheCount", 0x3b15, 80, 64, false, "DDNDD", 0},
                    BrightnessRow{"Identify", 0x3b15, 80, 64, true, "DDD", 1},
                    BrightnessRow{"HeightOf80", 0x3b15, 64, 80, false, "DDD", 1},
                    BrightnessRow{"NoSideOf80", 0x3b15, 96, 64, false, "DDD", 0},
                    BrightnessRow{"Other4845Product", 0x3b19, 80, 64, false, "DDD", 0}),
    [](const testing::TestParamInfo<BrightnessRow> &i) { return std::string(i.param.name); });

}  // namespace
