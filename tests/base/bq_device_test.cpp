/*
 * Tests the chip registry of bq_device. Records are registered into a list, bq_device_probe_chip
 * walks that list using scripted reset and read_id callbacks, and bq_device_init runs the current
 * chip's firmware check and init_chip. The fakes keep their state in globals, one per slot,
 * because the callbacks take no argument; the fixture clears that state before each test and
 * unlinks and frees the records after it. Captured stderr lines pass through NormaliseLine before
 * comparison, so tests compare messages without the digits the log puts in brackets.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bq_device.h"
#include "base/bq_log.h"
#include "support/stderr_capture.h"

namespace {

using testing_support::StderrCapture;

// Scripted behaviour of up to three fake chips: the ids their read_id
// returns in turn (the last one repeats) and counts of what was called.
struct Script {
  std::vector<uint16_t> ids;
  int reads = 0;
  int resets = 0;
};
// One script per slot, indexed by the template parameter of ReadId and Reset, so up to three chips
// can be faked at once.
Script g_script[3];

// The slot is a template parameter because the callback takes no argument: each instantiation is a
// distinct function bound to its own script.
template <int N>
uint16_t ReadId() {
  Script &s = g_script[N];
  // With ids {0x1234, 0x4846}, read 0 returns 0x1234 and reads 1 and later return 0x4846; an empty
  // list always gives 0, which the tests use as a chip that does not answer.
  uint16_t id = s.ids.empty() ? 0 : s.ids[std::min<size_t>(s.reads, s.ids.size() - 1)];
  // Counted after the id is chosen, so the first read uses index 0.
  ++s.reads;
  return id;
}
template <int N>
void Reset() {
  ++g_script[N].resets;
}

// Replaces the digits in every "[ <digits>]:" by '#' and every
// "[bq_device.cpp:<digits>]" by '@'.
std::string NormaliseLine(std::string l) {
  // After a replacement the search resumes one past the opening bracket, inside the shorter
  // replacement text, so it moves on to the next '['.
  for (size_t open = l.find('['); open != std::string::npos; open = l.find('[', open + 1)) {
    size_t close = l.find(']', open);
    if (close == std::string::npos) break;
    std::string inside = l.substr(open + 1, close - open - 1);
    // Only brackets whose text ends in a run of digits qualify: in '[ 12]' the head is ' ' and the
    // run is '12', while '[12a]' fails the check below and is kept as it is.
    size_t digits = inside.find_first_of("0123456789");
    if (digits == std::string::npos ||
        inside.find_first_not_of("0123456789", digits) != std::string::npos)
      continue;
    std::string head = inside.substr(0, digits);
    if (head == "bq_device.cpp:") {
      l.replace(open, close - open + 1, "[@]");
    } else if (head.find_first_not_of(' ') == std::string::npos && l.compare(close, 2, "]:") == 0) {
      l.replace(open, close - open + 1, "[#]");
    }
  }
  return l;
}

std::vector<std::string> Normalised(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &l : lines) out.push_back(NormaliseLine(l));
  return out;
}

class BqDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    g_base_log_level = 3;
    // The scripts are globals that outlive each test, so they are cleared here;
    // ProbeOverSeveralChips also calls SetUp itself between its cases.
    for (Script &s : g_script) s = Script{};
  }
  void TearDown() override {
    // The records live in this fixture, so each is unlinked and the registry freed before they go
    // away; otherwise the next test's probe could still reach them.
    for (bq_device &c : chips_) bq_device_unlink(&c);
    bq_device_free();
  }
  // A chip record with a reset and a scripted read_id, as slot N.
  template <int N>
  bq_device *Chip(std::vector<uint16_t> ids, bool with_reset = true, bool with_read = true) {
    g_script[N].ids = std::move(ids);
    bq_device &c = chips_[N];
    // The record is zeroed first, so probed_id and any other callbacks start empty; callers set
    // probed_id or further callbacks after this returns.
    c = bq_device{};
    if (with_reset) c.reset = Reset<N>;
    if (with_read) c.read_id = ReadId<N>;
    return &c;
  }

  bq_device chips_[3] = {};
};

// The messages the probe writes to stderr, after normalising; Retry(n) counts failed reads up to
// three.
constexpr const char *kProbing = "quorvanta:device: [#]:auto probing fingerprint chip...";
std::string Retry(int n) {
  return "quorvanta:device: [#]:probe id failed, try again (" + std::to_string(n) + "/3)";
}
std::string Found(const char *id) {
  return std::string("quorvanta:device: [#]:fingerprint chip (id = ") + id + ") found.";
}

TEST_F(BqDeviceTest, ProbeSelectsTheFirstChipThatAnswers) {
  // The first read gives 0x1234, which is not accepted, so one retry follows before 0x4846 is
  // found.
  bq_device *chip = Chip<0>({0x1234, 0x4846});
  ASSERT_EQ(bq_device_register(chip), 0);
  StderrCapture capture;
  EXPECT_EQ(bq_device_probe_chip(), 0);
  EXPECT_EQ(bq_device_current(), chip);
  EXPECT_EQ(Normalised(capture.Lines()),
            (std::vector<std::string>{kProbing, Retry(1), Found("0x4846")}));
  EXPECT_EQ(g_script[0].reads, 2);
  EXPECT_EQ(g_script[0].resets, 2);  // before the first read and after the failed one
}

TEST_F(BqDeviceTest, ProbeAcceptsANonzeroWrongId) {
  // The same nonzero id comes back on all three reads; after three retries the chip is still
  // selected with that id, and it has been reset once more than read.
  bq_device *chip = Chip<0>({0x4845});
  ASSERT_EQ(bq_device_register(chip), 0);
  StderrCapture capture;
  EXPECT_EQ(bq_device_probe_chip(), 0);
  EXPECT_EQ(bq_device_current(), chip);
  EXPECT_EQ(Normalised(capture.Lines()),
            (std::vector<std::string>{kProbing, Retry(1), Retry(2), Retry(3), Found("0x4845")}));
  EXPECT_EQ(g_script[0].reads, 3);
  EXPECT_EQ(g_script[0].resets, 4);
}

TEST_F(BqDeviceTest, ProbeOverSeveralChips) {
  struct Case {
    const char *name;
    std::vector<uint16_t> ids0, ids1;
    bool reset0;
    uint16_t stored0;  // probed_id before the probe
    int rc;
    int selected;  // index of the current chip afterwards, -1 for none
    int reads0, reads1;
  } cases[] = {
      {"first reads zero, second answers", {0}, {0x4846}, true, 0, 0, 1, 3, 1},
      {"first accepted with a wrong id", {0x4845}, {0x4846}, true, 0, 0, 0, 3, 0},
      {"first without reset is skipped", {0x4846}, {0x4846}, false, 0x4846, 0, 1, 0, 1},
      {"nobody answers", {0}, {0}, true, 0, -1, -1, 3, 3},
  };
  // Each case rebuilds both slots itself, as one test runs them all. In the first row, slot 0
  // reads 0 three times, so the probe moves on and selects slot 1 after one read.
  for (const Case &c : cases) {
    SetUp();
    bq_device *a = Chip<0>(c.ids0, c.reset0);
    // Set after Chip, which zeroes the record. In the third row the stored 0x4846 does not keep
    // the reset-less first chip: slot 1 is chosen instead, and slot 0 is never read.
    a->probed_id = c.stored0;
    bq_device *b = Chip<1>(c.ids1);
    ASSERT_EQ(bq_device_register(a), 0);
    ASSERT_EQ(bq_device_register(b), 0);
    StderrCapture capture;
    EXPECT_EQ(bq_device_probe_chip(), c.rc) << c.name;
    bq_device *want = c.selected < 0 ? nullptr : &chips_[c.selected];
    EXPECT_EQ(bq_device_current(), want) << c.name;
    EXPECT_EQ(g_script[0].reads, c.reads0) << c.name;
    EXPECT_EQ(g_script[1].reads, c.reads1) << c.name;
    // Unlinks and frees before the next case; the fixture's own TearDown still runs once more
    // after the loop.
    TearDown();
  }
}

TEST_F(BqDeviceTest, ProbeFailures) {
  {
    StderrCapture capture;
    // With no record registered the probe returns -205 and logs two error lines.
    EXPECT_EQ(bq_device_probe_chip(), -205);
    EXPECT_EQ(Normalised(capture.Lines()),
              (std::vector<std::string>{
                  kProbing,
                  "quorvanta:device: error at bq_device_probe_chip[@]: no fingerprint chip is "
                  "registered.",
                  "quorvanta:device: error at bq_device_probe_chip[@]: 'Device not found'."}));
  }
  // A lone chip without a reset is judged by its stored id alone.
  bq_device *chip = Chip<0>({0x4846}, /*with_reset=*/false);
  ASSERT_EQ(bq_device_register(chip), 0);
  {
    StderrCapture capture;
    EXPECT_EQ(bq_device_probe_chip(), -1);
    EXPECT_EQ(Normalised(capture.Lines()),
              (std::vector<std::string>{
                  kProbing,
                  "quorvanta:device: error at bq_device_probe_chip[@]: failed to probe chip id.",
                  "quorvanta:device: error at bq_device_probe_chip[@]: 'Internal error'."}));
  }
  EXPECT_EQ(bq_device_current(), nullptr);
  // A chip without a reset is never read; with stored id 0x4846 the probe returns -1, while 0x4845
  // below is accepted.
  EXPECT_EQ(g_script[0].reads, 0);
  chip->probed_id = 0x4845;
  StderrCapture capture;
  EXPECT_EQ(bq_device_probe_chip(), 0);
  EXPECT_EQ(bq_device_current(), chip);
}

TEST_F(BqDeviceTest, ProbeUsesTheStoredIdWithoutReadId) {
  // Without read_id the stored probed_id is used directly, and no retry line appears.
  bq_device *chip = Chip<0>({}, /*with_reset=*/true, /*with_read=*/false);
  chip->probed_id = 0x4846;
  ASSERT_EQ(bq_device_register(chip), 0);
  StderrCapture capture;
  EXPECT_EQ(bq_device_probe_chip(), 0);
  EXPECT_EQ(Normalised(capture.Lines()), (std::vector<std::string>{kProbing, Found("0x4846")}));
}

TEST_F(BqDeviceTest, RegisterRefusesNullAndKeepsTheListSound) {
  {
    StderrCapture capture;
    EXPECT_EQ(bq_device_register(nullptr), -201);
    EXPECT_EQ(Normalised(capture.Lines()),
              (std::vector<std::string>{
                  "quorvanta:device: error at bq_device_register[@]: 'Null pointer'."}));
  }
  bq_device_unlink(nullptr);  // nothing to unlink: ignored

  // Registering a record twice leaves it in the list once: the probe visits
  // it once and ends.
  bq_device *chip = Chip<0>({0});
  ASSERT_EQ(bq_device_register(chip), 0);
  ASSERT_EQ(bq_device_register(chip), 0);
  StderrCapture capture;
  EXPECT_EQ(bq_device_probe_chip(), -1);
  // Three reads of slot 0 show a single visit; a doubled entry in the list would have given six.
  EXPECT_EQ(g_script[0].reads, 3);

  // An unlinked record is no longer probed.
  bq_device *other = Chip<1>({0x4846});
  ASSERT_EQ(bq_device_register(other), 0);
  bq_device_unlink(chip);
  EXPECT_EQ(bq_device_probe_chip(), 0);
  EXPECT_EQ(bq_device_current(), other);
  // Still 3: the unlinked record was not read during this probe.
  EXPECT_EQ(g_script[0].reads, 3);
}

// What the fake init_chip and firmware check do.
struct InitScript {
  int firmware_rc = 0;
  int init_rc = 0;
  uint16_t width = 64, height = 80;
  // Filled by FakeFirmware so the test can check that bq_device_init passes its own context and
  // option through unchanged.
  void *seen_context = nullptr;
  int seen_option = 0;
  int init_calls = 0;
} g_init;

int FakeFirmware(void *context, int option) {
  g_init.seen_context = context;
  g_init.seen_option = option;
  return g_init.firmware_rc;
}

// Must point at the current record before bq_device_init runs, since FakeInitChip writes the id
// and size through it.
bq_device *g_init_chip_record = nullptr;

int FakeInitChip() {
  ++g_init.init_calls;
  // Writes the id and resolution that bq_device_init then checks and logs, so each case controls
  // the size it tests.
  g_init_chip_record->device_id = 0x4846;
  g_init_chip_record->width = g_init.width;
  g_init_chip_record->height = g_init.height;
  return g_init.init_rc;
}

TEST_F(BqDeviceTest, InitWithoutCurrentChip) {
  StderrCapture capture;
  // No chip has been probed in this test, so there is no current chip and init returns -201.
  EXPECT_EQ(bq_device_init(nullptr, 0), -201);
  EXPECT_EQ(Normalised(capture.Lines()),
            (std::vector<std::string>{
                "quorvanta:device: error at bq_device_init[@]: 'Null pointer'."}));
}

TEST_F(BqDeviceTest, InitChecksFirmwareChipAndResolution) {
  const std::string head = "quorvanta:device: error at bq_device_init[@]: ";
  const std::string fw = "quorvanta:device: [#]:checking for firmware...";
  const std::string initialising = "quorvanta:device: [#]:initializing the device...";
  struct Case {
    const char *name;
    bool firmware, init;
    int firmware_rc, init_rc;
    uint16_t width, height;
    int rc;
    std::vector<std::string> lines;
  } cases[] = {
      {"success", true, true, 0, 0, 64, 80, 0,
       {fw, initialising, "quorvanta:device: [#]:fingerprint device is successfully initialized.",
        "quorvanta:device: [#]:device id = 0x4846",
        "quorvanta:device: [#]:sensor resolution: 64 x 80"}},
      {"largest size, no firmware check", false, true, 0, 0, 255, 255, 0,
       {initialising, "quorvanta:device: [#]:fingerprint device is successfully initialized.",
        "quorvanta:device: [#]:device id = 0x4846",
        "quorvanta:device: [#]:sensor resolution: 255 x 255"}},
      {"firmware check fails", true, true, -5, 0, 64, 80, -5, {fw, head + "'I/O error'."}},
      {"no init_chip", true, false, 0, 0, 64, 80, -1,
       {fw, head + "the 'init_chip' interface hasn't been registered.",
        head + "'Internal error'."}},
      {"init_chip fails", false, true, 0, -16, 64, 80, -16,
       {initialising, head + "'Resource busy / Timeout'."}},
      {"width 256", false, true, 0, 0, 256, 80, -207,
       {initialising, head + "sensor resolution exceed 255x255.", head + "'Up to the limit'."}},
      {"height 256", false, true, 0, 0, 64, 256, -207,
       {initialising, head + "sensor resolution exceed 255x255.", head + "'Up to the limit'."}},
      {"height 0", false, true, 0, 0, 64, 0, -204,
       {initialising, head + "wrong resolution 64 x 0.", head + "'Wrong sensor dimension'."}},
      {"width 0", false, true, 0, 0, 0, 300, -204,
       {initialising, head + "wrong resolution 0 x 300.", head + "'Wrong sensor dimension'."}},
  };
  bq_device *chip = Chip<0>({0x4846});
  g_init_chip_record = chip;
  ASSERT_EQ(bq_device_register(chip), 0);
  {
    // The probe's own lines are discarded so that only each case's init lines are compared.
    StderrCapture quiet;
    ASSERT_EQ(bq_device_probe_chip(), 0);
  }
  int context = 0;
  for (const Case &c : cases) {
    // Each case starts from fresh fake results and call counts.
    g_init = InitScript{};
    g_init.firmware_rc = c.firmware_rc;
    g_init.init_rc = c.init_rc;
    g_init.width = c.width;
    g_init.height = c.height;
    chip->check_firmware = c.firmware ? FakeFirmware : nullptr;
    chip->init_chip = c.init ? FakeInitChip : nullptr;
    StderrCapture capture;
    EXPECT_EQ(bq_device_init(&context, 7), c.rc) << c.name;
    EXPECT_EQ(Normalised(capture.Lines()), c.lines) << c.name;
    if (c.firmware) {
      EXPECT_EQ(g_init.seen_context, &context) << c.name;
      EXPECT_EQ(g_init.seen_option, 7) << c.name;
    }
    // init_chip runs only when it is present and no firmware check failed; a missing check counts
    // as passing, as the rows with firmware false show.
    EXPECT_EQ(g_init.init_calls, c.init && c.firmware_rc == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(bq_device_current(), chip) << c.name;  // stays current on failure too
  }
  // After bq_device_free no chip is current, so init returns -201 again.
  EXPECT_EQ(bq_device_free(), 0);
  EXPECT_EQ(bq_device_current(), nullptr);
  EXPECT_EQ(bq_device_init(&context, 0), -201);
}

}  // namespace
