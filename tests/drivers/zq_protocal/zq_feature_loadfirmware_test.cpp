// The bridge firmware check and download against the emulated bridge: the
// piece sequences of the three write methods, the read-back compares, the
// retries with their USB resets, the bounded waits on a misbehaving bridge,
// and the MCU configuration.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bridge_emul/bridge_bench.h"
#include "bridge_emul/fw_files.h"
#include "bridge_emul/wire.h"
#include "drivers/zq_protocal/zq_feature_loadfirmware.h"
#include "drivers/zq_protocal/zq_fw_images.h"
#include "drivers/zq_protocal/zq_sensor_object.h"
#include "support/stderr_capture.h"
#include "zq_protocal/wire_filter.h"

// A regular file of g_shrunk.now bytes shows g_shrunk.was to fstat while
// g_shrunk.was is not negative: a file that shrank after its size was checked.
static struct {
  // The file's real size at which the substitution applies.
  off_t now = -1;
  // The size fstat reports instead; while it is negative, fstat answers unchanged.
  off_t was = -1;
} g_shrunk;

// Replaces fstat for the whole test binary. It calls the next fstat in symbol order and, for a
// regular file whose size equals g_shrunk.now, reports g_shrunk.was.
extern "C" int fstat(int fd, struct stat *st) noexcept {
  using Fn = int (*)(int, struct stat *);
  // Looked up once, on first use, through RTLD_NEXT, so the call reaches the library's fstat and
  // not this one.
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fstat"));
  const int r = real(fd, st);
  // Only successful calls on regular files are changed, so FIFOs, folders and errors reach the
  // caller as they are.
  if (r == 0 && S_ISREG(st->st_mode) && g_shrunk.was >= 0 && st->st_size == g_shrunk.now)
    st->st_size = g_shrunk.was;
  return r;
}

namespace {

using bridge_emul::BridgeBench;
using bridge_emul::BridgeConfig;
using bridge_emul::Transfers;
using bridge_emul::VendorIn;
using bridge_emul::VendorOut;
using usb_emul::LogEntry;
using zq_test::Bytes;
using zq_test::BulkSizes;
using zq_test::Count;
using zq_test::Setups;
using zq_test::SleepsMs;
using Req = std::pair<uint16_t, uint16_t>;

// The bridge has no running application and the given board version, so a load must download.
BridgeConfig NoFirmware(uint16_t board) {
  BridgeConfig c;
  c.app_running = false;
  c.board_version = board;
  return c;
}

// The ASSERT inside a helper ends only Select, not the calling test, which goes on with a failure
// recorded.
void Select(int type, int edition) {
  g_sensor_type = type;
  g_boot_edition = edition;
  ASSERT_EQ(zq_feature_devinit_CreateSensor(), 0);
}

// The image the tests installed for the sensor object's type.
Bytes Image() { return bridge_emul::FillerImage(g_fw_image_type); }

// At most n bytes; a shorter vector comes back whole rather than being read past its end.
Bytes Head(const Bytes &v, size_t n) { return Bytes(v.begin(), v.begin() + std::min(n, v.size())); }

// --- the three write methods ----------------------------------------------------

TEST(FirmwareWrite, OldBoardSends16BytePiecesAtWordAddressesAndWaitsForEach) {
  BridgeConfig config = NoFirmware(525);
  // Board 525, where the bridge answers busy twice before each write completes.
  config.write_done_polls = 2;
  BridgeBench bench(config);
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W, ZQ_BOOT_EDITION_A);

  ASSERT_EQ(zq_sensorbase_DownloadSensorFirmware(), 0);

  // Each 0x35 set-up is (length, index). Piece i carries 16 bytes at index 8 * i, so the index
  // counts 16-bit words.
  std::vector<Req> pieces = Setups(bench, 0x35);
  ASSERT_EQ(pieces.size(), 669u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i)
    ASSERT_EQ(pieces[i], Req(16, 8 * i)) << "piece " << i;
  // Piece 669, at 668 * 8 = 5344, carries the last 2 bytes: 668 * 16 + 2 = 10690 bytes in all.
  EXPECT_EQ(pieces.back(), Req(2, 5344));
  std::vector<size_t> sizes = BulkSizes(bench, bridge_emul::kBulkOut);
  ASSERT_EQ(sizes.size(), 669u);
  EXPECT_EQ(sizes.back(), 2u);
  // Three polls of 0x3C per piece, 2007 in all.
  EXPECT_EQ(Count(bench, 0x3C), 669u * 3) << "two busy answers, then done, per piece";
  EXPECT_EQ(bench.model().ProgramMemory(), Image());
  EXPECT_TRUE(bench.model().AppRunning());
}

// Board 526 with edition B: pieces start at indexes 0, 60, 122, 184 and then on by 62.
TEST(FirmwareWrite, EditionBOnNewBoardSendsOverlapping64BytePieces) {
  BridgeBench bench(NoFirmware(526));
  bench.Open();
  Select(ZQ_SENSOR_ZQ4842W, ZQ_BOOT_EDITION_B);

  ASSERT_EQ(zq_sensorbase_UpgradeSensorFirmware(), 0);

  std::vector<Req> setups = Setups(bench, 0x35);
  // After the 173 pieces, one more 0x35 set-up asks for the read-back.
  ASSERT_EQ(setups.size(), 173u + 1) << "173 pieces and the read-back";
  EXPECT_EQ(setups[0], Req(64, 0));
  EXPECT_EQ(setups[1], Req(64, 60));
  EXPECT_EQ(setups[2], Req(64, 122));
  EXPECT_EQ(setups[3], Req(64, 184));
  // The last piece starts at 62 * 173 - 64 = 10662.
  EXPECT_EQ(setups[172], Req(64, 62 * 173 - 64));
  // The 10690 image bytes plus the read-back's 2-byte prefix.
  EXPECT_EQ(setups[173], Req(10690 + 2, 0));
  std::vector<size_t> sizes = BulkSizes(bench, bridge_emul::kBulkOut);
  EXPECT_EQ(sizes, std::vector<size_t>(173, 64));
  std::vector<unsigned> sleeps = SleepsMs(bench);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1u), 173) << "1 ms before each piece";
  // Reverse search for the last 1 ms pause; base() points just after it, where the final pauses
  // begin.
  auto last_piece = std::find(sleeps.rbegin(), sleeps.rend(), 1u).base();
  ASSERT_GE(sleeps.end() - last_piece, 2);
  EXPECT_EQ(std::vector<unsigned>(last_piece, last_piece + 2), (std::vector<unsigned>{10, 5}))
      << "10 ms after the write, 5 ms between the 2-byte-prefixed read-back and its check";
  EXPECT_EQ(Head(bench.model().ProgramMemory(), 10690), Image());
  EXPECT_TRUE(bench.model().AppRunning());
}

// Board 526 with edition A: the 0x03 set-ups come first. Then one 0x35 set-up covers all bulk
// pieces, and a second asks for the read-back.
TEST(FirmwareWrite, EditionAOnNewBoardSendsOneSetupAndContiguousPieces) {
  BridgeBench bench(NoFirmware(526));
  bench.Open();
  Select(ZQ_SENSOR_ZQ4841W, ZQ_BOOT_EDITION_A);

  ASSERT_EQ(zq_sensorbase_DownloadSensorFirmware(), 0);

  EXPECT_EQ(Setups(bench, 0x03),
            (std::vector<Req>{{0xFF, 0xC8}, {0xFF, 0xCA}, {0xFF, 0xCB}, {0xBF, 0xB9}, {0xFF, 0xB9}}));
  EXPECT_EQ(Setups(bench, 0x35), (std::vector<Req>{{64, 0}, {14184 + 2, 0}}));
  std::vector<size_t> sizes = BulkSizes(bench, bridge_emul::kBulkOut);
  // 14184 bytes need 222 pieces of 64, since 221 give only 14144, and the last 24 bytes are zero.
  EXPECT_EQ(sizes, std::vector<size_t>(222, 64)) << "the last piece runs past the image";
  Bytes program = bench.model().ProgramMemory();
  ASSERT_EQ(program.size(), 222u * 64);
  EXPECT_EQ(Head(program, 14184), Image());
  EXPECT_EQ(Bytes(program.begin() + 14184, program.end()), Bytes(222 * 64 - 14184, 0))
      << "padding, not bytes from beyond the image";
  EXPECT_EQ(g_fw_version, 0x30) << "read from register 0x1A after the download";
}

// Null buffers give -201 and a length of 70000 gives -200, and none of them reaches the device.
TEST(FirmwareWrite, NullImageIsRejectedBeforeAnyTraffic) {
  BridgeBench bench;
  bench.Open();
  EXPECT_EQ(zq_interface_base_WriteFirmware(nullptr, 16), -201);
  uint8_t buf[4];
  EXPECT_EQ(zq_interface_base_ReadFirmware(nullptr, 4), -201);
  EXPECT_EQ(zq_interface_base_ReadFirmware(buf, 70000), -200);
  EXPECT_TRUE(Transfers(bench.device().Log()).empty());
}

// --- read-back compare and retries ------------------------------------------------

struct ReadbackCase {
  std::string name;
  int type;
  int edition;
  size_t corrupt_offset;  // from the end of the image when `from_end`
  bool from_end;
  // How many read-backs in a row are corrupted; three exhausts every attempt.
  unsigned corrupt_count;
  int result;
  // Expected device resets, one per failed attempt.
  unsigned resets;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ReadbackCase &c, std::ostream *os) { *os << c.name; }

class Readback : public ::testing::TestWithParam<ReadbackCase> {};

TEST_P(Readback, ACorruptByteFailsTheAttemptAndTheNextRetriesAfterAReset) {
  const ReadbackCase &c = GetParam();
  BridgeBench bench(NoFirmware(526));
  bench.Open();
  Select(c.type, c.edition);
  // With from_end, offset 0 names the image's last byte, at g_fw_size - 1.
  size_t offset = c.from_end ? g_fw_size - 1 - c.corrupt_offset : c.corrupt_offset;
  bench.model().CorruptReadbacks(c.corrupt_count, offset);

  // Each corrupted read-back fails its attempt. A later clean one succeeds, and three failures end
  // the load with -1.
  EXPECT_EQ(zq_feature_loadfirmware_DistributeSensorFirmware(), c.result);
  EXPECT_EQ(bench.model().Resets(), c.resets);
  // The application runs exactly when the load succeeded.
  EXPECT_EQ(bench.model().AppRunning(), c.result == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, Readback,
    ::testing::Values(
        ReadbackCase{"EditionAFirstByteOnce", ZQ_SENSOR_ZQ4841W, ZQ_BOOT_EDITION_A, 0, false, 1, 0, 1},
        ReadbackCase{"EditionALastByteAlways", ZQ_SENSOR_ZQ4856W, ZQ_BOOT_EDITION_A, 0, true, 3, -1, 3},
        ReadbackCase{"EditionBFirstByteOnce", ZQ_SENSOR_ZQ4856W, ZQ_BOOT_EDITION_B, 0, false, 1, 0, 1},
        ReadbackCase{"EditionBLastByteTwice", ZQ_SENSOR_ZQ4842W, ZQ_BOOT_EDITION_B, 0, true, 2, 0, 2},
        ReadbackCase{"EditionBLastByteAlways", ZQ_SENSOR_ZQ4844W, ZQ_BOOT_EDITION_B, 0, true, 3, -1, 3}),
    [](const auto &info) { return info.param.name; });

// --- a bridge that never gets there ----------------------------------------------

struct StuckCase {
  std::string name;
  int edition;
  // Optional hooks; an empty std::function is skipped below.
  std::function<void(BridgeConfig &)> config;
  std::function<void(bridge_emul::BridgeModel &)> model;
  int result;
};

void PrintTo(const StuckCase &c, std::ostream *os) { *os << c.name; }

class StuckBridge : public ::testing::TestWithParam<StuckCase> {};

// Each stuck case fails three attempts, each ending in a device reset, and the whole load stays
// under 12000 ms of virtual time.
TEST_P(StuckBridge, EveryAttemptEndsWithinItsBoundAndAReset) {
  const StuckCase &c = GetParam();
  BridgeConfig config = NoFirmware(526);
  if (c.config) c.config(config);
  BridgeBench bench(config);
  bench.Open();
  if (c.model) c.model(bench.model());
  Select(ZQ_SENSOR_ZQ4842W, c.edition);

  EXPECT_EQ(zq_feature_loadfirmware_DistributeSensorFirmware(), c.result);
  EXPECT_EQ(bench.model().Resets(), 3u) << "each failed attempt resets the device";
  EXPECT_LT(bench.clock().NowMs(), 3u * 4000) << "each attempt gives up within about 3 s";
}

// The last case stalls the download-mode request 0x57 and gets LIBUSB_ERROR_PIPE back as the
// result, where the others return -1.
INSTANTIATE_TEST_SUITE_P(
    Downloads, StuckBridge,
    ::testing::Values(
        StuckCase{"LoaderNeverAnswers", ZQ_BOOT_EDITION_B,
                  [](BridgeConfig &c) { c.loader_answers = false; }, {}, -1},
        StuckCase{"VerifyNeverGood", ZQ_BOOT_EDITION_B,
                  [](BridgeConfig &c) { c.verify_good = false; }, {}, -1},
        StuckCase{"EditionBAppNeverStarts", ZQ_BOOT_EDITION_B,
                  [](BridgeConfig &c) { c.app_starts = false; }, {}, -1},
        StuckCase{"EditionAAppNeverStarts", ZQ_BOOT_EDITION_A,
                  [](BridgeConfig &c) { c.app_starts = false; }, {}, -1},
        StuckCase{"DownloadModeStalls", ZQ_BOOT_EDITION_A, {},
                  [](bridge_emul::BridgeModel &m) { m.StallRequest(0x57); }, LIBUSB_ERROR_PIPE}),
    [](const auto &info) { return info.param.name; });

// The loader stays silent for 4 polls; the download waits through resets until it answers, then
// succeeds.
TEST(FirmwareDownload, TheLoaderIsAwaitedThroughResetsUntilItAnswers) {
  BridgeConfig config = NoFirmware(526);
  config.loader_wait = 4;
  BridgeBench bench(config);
  bench.Open();
  Select(ZQ_SENSOR_ZQ4844W, ZQ_BOOT_EDITION_B);
  ASSERT_EQ(zq_sensorbase_UpgradeSensorFirmware(), 0);
  std::vector<Req> resets = Setups(bench, 0x40);
  EXPECT_EQ(resets.size(), 5u + 2) << "five loader polls, then the two resets that start the app";
  EXPECT_EQ(bench.model().Register(0xA9), 1) << "the watchdog reset closed (1) for the download";
}

// --- check and configure -------------------------------------------------------------

struct ConfigCase {
  std::string name;
  int type;
  std::vector<LogEntry> config_wire;  // after the check
};

void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class RunningFirmware : public ::testing::TestWithParam<ConfigCase> {};

// A bridge whose application already runs with marker 0xBB gets only the check and the
// configuration, and LoadFW returns 0.
TEST_P(RunningFirmware, GetsNoDownloadOnlyTheConfiguration) {
  const ConfigCase &c = GetParam();
  BridgeBench bench;
  bench.Open();
  Select(c.type, ZQ_BOOT_EDITION_A);

  ASSERT_EQ(zq_feature_loadfirmware_LoadFW(), 0);

  // The check is the same for every type: two 0x22 requests, a 0x76 read, writes to 0x1E and 0x1F,
  // a two-byte read at 0x20 and the 0x30 marker read answering 0xBB.
  std::vector<LogEntry> wire = {
      VendorOut(0x22, 0x70, 0x70), VendorOut(0x22, 0x70, 0x70), VendorIn(0x3A, 0x76, 1, {0}),
      VendorOut(0x3B, 0, 0x1E),    VendorOut(0x3B, 0, 0x1F),    VendorIn(0x3A, 0x20, 2, {0xA5, 0x5A}),
      VendorIn(0x3A, 0x30, 1, {0xBB})};
  wire.insert(wire.end(), c.config_wire.begin(), c.config_wire.end());
  EXPECT_EQ(Transfers(bench.device().Log()), wire);
}

// Writes 1 to 0x01, 0x0F to 0x41 and 0xBB to 0x30, then reads the marker back.
const std::vector<LogEntry> kBaseConfig = {VendorOut(0x3B, 1, 0x01), VendorOut(0x3B, 0x0F, 0x41),
                                           VendorOut(0x3B, 0xBB, 0x30),
                                           VendorIn(0x3A, 0x30, 1, {0xBB})};

// Types 2 and 3 append a write of 0 to 0x22 and a write of 0x0E to 0x23.
std::vector<LogEntry> WithTypeTwoThree() {
  std::vector<LogEntry> w = kBaseConfig;
  w.push_back(VendorOut(0x3B, 0, 0x22));
  w.push_back(VendorOut(0x3B, 0x0E, 0x23));
  return w;
}

INSTANTIATE_TEST_SUITE_P(Types, RunningFirmware,
                         ::testing::Values(ConfigCase{"Type1", ZQ_SENSOR_ZQ4841W, kBaseConfig},
                                           ConfigCase{"Type2", ZQ_SENSOR_ZQ4842W, WithTypeTwoThree()},
                                           ConfigCase{"Type3", ZQ_SENSOR_ZQ4844W, WithTypeTwoThree()},
                                           ConfigCase{"Type7", ZQ_SENSOR_ZQ4856W, kBaseConfig}),
                         [](const auto &info) { return info.param.name; });

// The configuration pauses 1 ms after each of its three writes; types 2 and
// 3 add a pause before each of their two extra writes.
TEST(FirmwareCheck, TheConfigurationPausesOneMillisecondAroundItsWrites) {
  const struct {
    int type;
    std::vector<unsigned> pauses;
  } cases[] = {
      {ZQ_SENSOR_ZQ4841W, {1, 1, 1}},
      {ZQ_SENSOR_ZQ4842W, {1, 1, 1, 1, 1}},
  };
  for (const auto &c : cases) {
    BridgeBench bench;
    bench.Open();
    Select(c.type, ZQ_BOOT_EDITION_A);
    // The marker is preset, so the configuration's read-back matches.
    bench.model().SetRegister(0x30, 0xBB);
    // Drops the pauses of opening and creation, so only the configuration's own pauses are
    // compared.
    bench.clock().ClearSleeps();
    EXPECT_EQ(zq_sensorbase_InitMcuConfig(), 0) << "type " << c.type;
    EXPECT_EQ(SleepsMs(bench), c.pauses) << "type " << c.type;
  }
}

// On a running bridge, a marker other than 0xBB leads to a download, after which the marker reads
// 0xBB.
TEST(FirmwareCheck, AWrongMarkerOnARunningBridgeLeadsToADownload) {
  BridgeBench bench;
  bench.Open();
  bench.model().SetRegister(0x30, 0x00);
  Select(ZQ_SENSOR_ZQ4842W, ZQ_BOOT_EDITION_A);
  ASSERT_EQ(zq_feature_loadfirmware_LoadFW(), 0);
  EXPECT_EQ(Head(bench.model().ProgramMemory(), g_fw_size), Image());
  EXPECT_EQ(bench.model().Register(0x30), 0xBB);
}

TEST(FirmwareCheck, AMarkerThatDoesNotStickIsAnError) {
  BridgeConfig config;
  // With marker_sticks off, writes to 0x30 do not take, so the configuration passes only while
  // 0xBB was already there.
  config.marker_sticks = false;
  BridgeBench bench(config);
  bench.Open();
  bench.model().SetRegister(0x30, 0xBB);
  Select(ZQ_SENSOR_ZQ4841W, ZQ_BOOT_EDITION_A);
  EXPECT_EQ(zq_sensorbase_InitMcuConfig(), 0) << "the marker is still there";
  bench.model().SetRegister(0x30, 0x00);
  EXPECT_EQ(zq_sensorbase_InitMcuConfig(), -1);
  EXPECT_EQ(zq_feature_loadfirmware_LoadFW(), -1) << "the download the configuration never confirms";
}

// Needs no bridge: the buffer is compared with the image loaded into memory.
TEST(FirmwareVerify, ComparesWithTheStartOfTheImage) {
  g_sensor_type = ZQ_SENSOR_ZQ4842W;
  ASSERT_EQ(zq_feature_devinit_CreateSensor(), 0);
  // Installs the filler images, so zq_fw_images_Load finds one for the 4842.
  bridge_emul::InstallFillerFirmware();
  ASSERT_EQ(zq_fw_images_Load(ZQ_SENSOR_ZQ4842W, &g_fw_image), 0);
  Bytes image = Image();
  EXPECT_EQ(zq_sensorbase_DownloadVerify(image.data(), g_fw_size), 0);
  EXPECT_EQ(zq_sensorbase_DownloadVerify(image.data(), 10), 0);
  // Length 0 counts as a mismatch, not an empty match.
  EXPECT_EQ(zq_sensorbase_DownloadVerify(image.data(), 0), -1);
  EXPECT_EQ(zq_sensorbase_DownloadVerify(nullptr, 10), -201);
  image[g_fw_size - 1] ^= 1;
  EXPECT_EQ(zq_sensorbase_DownloadVerify(image.data(), g_fw_size), -1);
  image.push_back(0);
  EXPECT_EQ(zq_sensorbase_DownloadVerify(image.data(), static_cast<uint16_t>(g_fw_size + 1)), -1)
      << "never reads past the image";
  // Without an image in memory nothing matches.
  image.pop_back();
  image[g_fw_size - 1] ^= 1;
  g_fw_image = nullptr;
  EXPECT_EQ(zq_sensorbase_DownloadVerify(image.data(), 10), -1);
}

// Read-back lengths from 0 to 0xFFFF go to the bridge; others never do.
TEST(FirmwareRead, LengthsOutsideSixteenBitsAreRefused) {
  BridgeBench bench;
  bench.Open();
  Bytes big(0xFFFF);
  // -1 and 0x10000 fail with BQ_ERROR_BAD_PARAMS before any 0x34 request goes out.
  EXPECT_EQ(zq_interface_base_ReadFirmware(big.data(), -1), BQ_ERROR_BAD_PARAMS);
  EXPECT_EQ(zq_interface_base_ReadFirmware(big.data(), 0x10000), BQ_ERROR_BAD_PARAMS);
  EXPECT_EQ(Count(bench, 0x34), 0u);
  EXPECT_EQ(zq_interface_base_ReadFirmware(big.data(), 0), 0);
  // The model queues 0xFFFF bytes of 3, and the largest allowed read returns all of them.
  bench.model().QueueDataRead(Bytes(0xFFFF, 3));
  EXPECT_EQ(zq_interface_base_ReadFirmware(big.data(), 0xFFFF), 0);
  EXPECT_EQ(big, Bytes(0xFFFF, 3));
}

// --- image files ----------------------------------------------------------------

void WriteBytes(const std::string &path, const Bytes &bytes) {
  // The ASSERTs end only this helper, so a caller goes on with a missing or partial file.
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

struct FileCase {
  std::string name;
  int result;
  // Plants what stands under the image's name in `folder` (may do nothing).
  std::function<void(const std::string &path)> plant;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

class FirmwareFile : public ::testing::TestWithParam<FileCase> {};

// A bridge without its application and without a usable image file: the
// check fails with the file's path in the log and not one firmware byte, not
// even the download-mode request, reaches the bridge.
TEST_P(FirmwareFile, UnusableFileFailsBeforeAnyFirmwareTraffic) {
  // Board 600 with no firmware, so LoadFW must read the 4841's file.
  const FileCase &c = GetParam();
  BridgeBench bench(NoFirmware(600));
  bench.Open();
  Select(ZQ_SENSOR_ZQ4841W, ZQ_BOOT_EDITION_A);
  // An empty image folder; each case plants whatever it wants at this path.
  const std::string path = bridge_emul::InstallEmptyFirmwareFolder() + "zq4841w.bin";
  c.plant(path);

  // Captures stderr, so the test can find the file's path in the log.
  testing_support::StderrCapture err;
  EXPECT_EQ(zq_feature_loadfirmware_LoadFW(), c.result);
  EXPECT_NE(err.Text().find(path), std::string::npos) << "the log names the file";
  EXPECT_EQ(Count(bench, 0x57), 0u) << "no download mode";
  EXPECT_EQ(Count(bench, 0x35), 0u) << "no piece set-up";
  EXPECT_TRUE(BulkSizes(bench, bridge_emul::kBulkOut).empty()) << "no firmware bytes";
  EXPECT_EQ(bench.model().Resets(), 0u) << "no USB reset for a retry";
  EXPECT_FALSE(bench.model().AppRunning());
  // Puts the filler images back for the tests that follow.
  bridge_emul::InstallFillerFirmware();
}

// A missing file, a FIFO and a folder give -2. A file one byte short or one byte long gives -5.
INSTANTIATE_TEST_SUITE_P(
    Files, FirmwareFile,
    ::testing::Values(
        FileCase{"Missing", -2, [](const std::string &) {}},
        FileCase{"OneByteShort", -5,
                 [](const std::string &p) {
                   const Bytes &b = bridge_emul::FillerImage(ZQ_SENSOR_ZQ4841W);
                   WriteBytes(p, Bytes(b.begin() + 1, b.end()));
                 }},
        FileCase{"OneByteLong", -5,
                 [](const std::string &p) {
                   Bytes b = bridge_emul::FillerImage(ZQ_SENSOR_ZQ4841W);
                   b.push_back(0);
                   WriteBytes(p, b);
                 }},
        FileCase{"Fifo", -2, [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        FileCase{"Folder", -2, [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }}),
    [](const auto &info) { return info.param.name; });

TEST(FirmwareFile, EachTypeSendsTheBytesOfItsOwnFile) {
  // For each type the bridge receives its own file's bytes. The pattern i * 7 + type differs
  // between the two types.
  for (int type : {ZQ_SENSOR_ZQ4842W, ZQ_SENSOR_ZQ4844W}) {
    BridgeBench bench(NoFirmware(600));
    bench.Open();
    Select(type, ZQ_BOOT_EDITION_A);
    const std::string folder = bridge_emul::InstallEmptyFirmwareFolder();
    Bytes own(zq_fw_images_Size(type));
    for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<uint8_t>(i * 7 + type);
    WriteBytes(folder + zq_fw_images_FileName(type), own);

    ASSERT_EQ(zq_feature_loadfirmware_LoadFW(), 0) << "type " << type;
    EXPECT_EQ(Head(bench.model().ProgramMemory(), own.size()), own) << "type " << type;
    bridge_emul::InstallFillerFirmware();
  }
}

// An interruption left in errno by an earlier call does not make a read
// that succeeded look interrupted. Were its bytes dropped, the load would
// read on at the end of the file for ever: the child stops after 10 s.
TEST(FirmwareFile, AStaleInterruptionKeepsTheBytesRead) {
  const int type = ZQ_SENSOR_ZQ4842W;
  const std::string folder = bridge_emul::InstallEmptyFirmwareFolder();
  Bytes own(zq_fw_images_Size(type));
  for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<uint8_t>(i * 5 + 1);
  WriteBytes(folder + zq_fw_images_FileName(type), own);
  // The child presets errno to EINTR and exits 0 only if the load returns 0 with every byte of the
  // file. _Exit leaves without running the child's exit handlers.
  EXPECT_EXIT(
      {
        alarm(10);
        errno = EINTR;
        const uint8_t *image = nullptr;
        const bool same = zq_fw_images_Load(type, &image) == 0 && image != nullptr &&
                          std::equal(own.begin(), own.end(), image);
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Filler images restored for later tests.
  bridge_emul::InstallFillerFirmware();
}

// A file that ends before the size it showed is a short read, not a wait
// for bytes that never come: the child stops after 10 s.
TEST(FirmwareFile, AFileThatShrankIsAShortRead) {
  const int type = ZQ_SENSOR_ZQ4842W;
  const std::string folder = bridge_emul::InstallEmptyFirmwareFolder();
  const size_t size = zq_fw_images_Size(type);
  // The file holds size - 1 bytes, while fstat in the child reports size.
  WriteBytes(folder + zq_fw_images_FileName(type), Bytes(size - 1, 0x5a));
  // g_shrunk is set only inside the child, so fstat in the parent stays unchanged. The child must
  // get -5 and write the short-read text that the death test matches on stderr.
  EXPECT_EXIT(
      {
        alarm(10);
        g_shrunk.now = static_cast<off_t>(size - 1);
        g_shrunk.was = static_cast<off_t>(size);
        const uint8_t *image = nullptr;
        std::_Exit(zq_fw_images_Load(type, &image) == -5 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "short read; no firmware was sent");
  // Filler images restored for later tests.
  bridge_emul::InstallFillerFirmware();
}

}  // namespace
