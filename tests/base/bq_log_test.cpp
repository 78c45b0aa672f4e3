/*
 * Tests for the base library: error texts, hex dumps, console and dump-file logging, the log-line
 * prefix, basename, the xor checksum and the millisecond timer. StderrCapture collects what each
 * call prints to the console, so every console test compares whole lines. Two globals steer
 * logging: g_libfpdev_dump turns the copy into a dump file under /tmp/dump on or off, and
 * g_base_log_level is the lowest level that file accepts. Tests that set either global set it
 * themselves first instead of relying on what an earlier test left. The timer tests install a fake
 * time source whose clock is the shared g_fake_now, and they reset the source to nullptr when they
 * finish.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/bq_error.h"
#include "base/bq_log.h"
#include "base/bq_dump.h"
#include "base/bq_util.h"
#include "dump_test_util.h"
#include "support/private_tmp.h"
#include "support/stderr_capture.h"

namespace {

using testing_support::StderrCapture;

// Codes without a text of their own come back as their decimal number, negative or positive: -3
// gives "-3" and 7 gives "7".
TEST(BqStrerror, ListedAndUnlistedCodes) {
  struct Case {
    int code;
    const char *text;
  } cases[] = {
      {0, "Success"},        {-1, "Internal error"},        {-3, "-3"},
      {-2, "No such file or directory"}, {-4, "Interrupted"}, {-5, "I/O error"},
      {-6, "-6"},            {-11, "Try again"},            {-12, "Out of memory"},
      {-16, "Resource busy / Timeout"}, {-199, "-199"},     {-200, "Bad parameter(s)"},
      {-201, "Null pointer"},           {-202, "Buffer overflow"},
      {-203, "Bad protocol"},           {-204, "Wrong sensor dimension"},
      {-205, "Device not found"},       {-206, "Device is dead"},
      {-207, "Up to the limit"},        {-208, "Template store in REE"},
      {-209, "Untrusted enrollment"},   {-210, "-210"},        {7, "7"},
  };
  for (const Case &c : cases) EXPECT_STREQ(bq_strerror(c.code), c.text) << c.code;
}

// A row is the tag, a four-digit hex offset, two spaces, eight bytes as hex, two spaces, and the
// bytes as characters between bars. The expected text shows 0x25 as a dot, the same as 0x01.
TEST(BqHexdump, OneFullRow) {
  StderrCapture capture;
  const char bytes[] = {0x41, 0x42, 0x25, 0x01, 0x41, 0x41, 0x41, 0x41};
  bq_hexdump(bytes, 8);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{
                                 "quorvanta:util: 0000  41 42 25 01 41 41 41 41  |AB..AAAA|"});
}

// Space to tilde show as themselves; the bytes either side of that range
// show as dots.
TEST(BqHexdump, OnlySpaceToTildeShowAsThemselves) {
  StderrCapture capture;
  const unsigned char bytes[] = {0x1f, 0x20, 0x21, 0x7d, 0x7e, 0x7f, 0x80, 0xff};
  bq_hexdump(reinterpret_cast<const char *>(bytes), 8);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{
                                 "quorvanta:util: 0000  1f 20 21 7d 7e 7f 80 ff  |. !}~...|"});
}

// Each missing byte of a short row takes three spaces, so the bars line up with a full row: 5
// missing bytes give 15 spaces, plus the usual 2, after "7a". The character column is also padded
// to 8 with spaces.
TEST(BqHexdump, ShortRowIsPadded) {
  StderrCapture capture;
  const char bytes[] = {'a', '\\', 'z'};
  bq_hexdump(bytes, 3);
  EXPECT_EQ(capture.Lines(),
            std::vector<std::string>{"quorvanta:util: 0000  61 5c 7a                 |a.z     |"});
}

TEST(BqHexdump, OneByteIsARowOfItsOwn) {
  StderrCapture capture;
  // The 23 spaces are 7 missing bytes at three each, plus the 2-space gap before the bar.
  bq_hexdump("A", 1);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"quorvanta:util: 0000  41" +
                                                      std::string(23, ' ') + "|A       |"});
}

// 200 bytes make 25 rows, at offsets 0x00 to 0xc0. The first 7 rows are kept, the nine rows from
// 0x38 to 0x78 become one "...." line, and the last 9 rows are kept.
TEST(BqHexdump, LongDumpKeepsHeadAndTail) {
  StderrCapture capture;
  std::vector<char> bytes(200, 'x');
  bq_hexdump(bytes.data(), 200);
  std::vector<std::string> offsets;
  // The tag "quorvanta:util: " is 16 characters, so the offset field is characters 16 to 19.
  for (const std::string &line : capture.Lines()) offsets.push_back(line.substr(16, 4));
  std::vector<std::string> expected = {"0000", "0008", "0010", "0018", "0020", "0028", "0030",
                                       "....", "0080", "0088", "0090", "0098", "00a0", "00a8",
                                       "00b0", "00b8", "00c0"};
  EXPECT_EQ(offsets, expected);
}

TEST(BqHexdump, NothingForEmptyOrMissingInput) {
  StderrCapture capture;
  // Zero or negative lengths and a null pointer must all print nothing, not even an empty line.
  bq_hexdump("abc", 0);
  bq_hexdump("abc", -4);
  bq_hexdump(nullptr, 8);
  EXPECT_EQ(capture.Text(), "");
}

// The console line has no time or id prefix, only "tag: message". A 2000-character message is cut
// so that the whole line is 1023 characters.
TEST(BqLog, ConsoleLineIsTagAndMessageCutTo1023) {
  StderrCapture capture;
  std::string longer(2000, 'm');
  bq_log(BQ_LOG_INFO, "quorvanta:core", "%s", "hello");
  bq_log(BQ_LOG_INFO, "t", "%s", longer.c_str());
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "quorvanta:core: hello");
  EXPECT_EQ(lines[1].size(), 1023u);
}

// "MM-DD hh:mm:ss.mmm  pid  tid L tag: " for this process's main thread.
std::string PrefixPattern(char letter, const std::string &tag) {
  // The process id and the kernel thread id are separated by two spaces. The thread id comes from
  // the gettid system call, so the pattern only matches lines written on the calling thread.
  std::string ids = std::to_string(getpid()) + "  " + std::to_string(syscall(SYS_gettid));
  // The seconds field allows up to 69. The letter and the tag go into the regex unescaped, so
  // callers pass only tags without regex metacharacters.
  return "(0[1-9]|1[0-2])-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}  " + ids +
         " " + letter + " " + tag + ": ";
}

TEST(BqLogPrefix, WritesTimePidTidLetterAndTag) {
  char buf[BQ_LOG_LINE_MAX];
  char *cursor = buf;
  // On success the count is the number of characters written. The cursor moves past them and the
  // text is NUL-terminated, which is why strlen must equal n.
  int n = bq_log_prefix(&cursor, BQ_LOG_WARNING, "quorvanta:core");
  ASSERT_GT(n, 0);
  EXPECT_EQ(cursor, buf + n);
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(n));
  EXPECT_THAT(std::string(buf), testing::MatchesRegex(PrefixPattern('W', "quorvanta:core")));
}

// Levels 1..5 show their letter; 0 and anything outside 0..5 the "no
// level" mark.
TEST(BqLogPrefix, LetterOfEachLevel) {
  // The cases cover both sides of the 1..5 range and the ends inside it. Levels 2 and 3 are
  // checked through the dump copy in DumpCopyFollowsLevelAndThreshold.
  const struct {
    int level;
    char letter;
  } cases[] = {{-1, '-'}, {0, '-'}, {1, 'V'}, {4, 'W'}, {5, 'E'}, {6, '-'}, {1000, '-'}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    char buf[BQ_LOG_LINE_MAX];
    char *cursor = buf;
    ASSERT_GT(bq_log_prefix(&cursor, c.level, "t"), 0);
    EXPECT_THAT(std::string(buf), testing::MatchesRegex(PrefixPattern(c.letter, "t")));
  }
}

// No cursor, or a cursor to no buffer: nothing written, 0.
TEST(BqLogPrefix, RefusesMissingCursorOrBuffer) {
  EXPECT_EQ(bq_log_prefix(nullptr, BQ_LOG_INFO, "t"), 0);
  char *cursor = nullptr;
  // When the cursor points to null, the call must leave it null as well as return 0.
  EXPECT_EQ(bq_log_prefix(&cursor, BQ_LOG_INFO, "t"), 0);
  EXPECT_EQ(cursor, nullptr);
}

TEST(BqBasename, LastPartOrEmpty) {
  // A null path and a path ending in a slash both give the empty string, not a null pointer.
  EXPECT_STREQ(bq_basename(nullptr), "");
  EXPECT_STREQ(bq_basename("a/b/c.cpp"), "c.cpp");
  EXPECT_STREQ(bq_basename("c.cpp"), "c.cpp");
  EXPECT_STREQ(bq_basename("dir/"), "");
}

// A tag that leaves room for one character of the message gets it: the
// console line is the 1023 characters of tag, ": " and that character.
TEST(BqLog, MessageFillsTheLastCharacterAfterALongTag) {
  // 1020 tag characters plus ": " make 1022, leaving exactly one character for the message, so
  // "xy" becomes "x". With 1021 tag characters the line is full at 1023 and no message character
  // fits.
  StderrCapture capture;
  const std::string tag(1020, 't');
  bq_log(BQ_LOG_INFO, tag.c_str(), "%s", "xy");
  const std::string one_short(1021, 't');
  bq_log(BQ_LOG_INFO, one_short.c_str(), "%s", "xy");
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], tag + ": x");
  EXPECT_EQ(lines[1], one_short + ": ");
}

TEST(BqLog, DumpAndThresholdAreOffAtLoad) {
  // The threadsafe style runs the statement in a newly started copy of this
  // program, so it sees the settings as the library loads them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only when both globals are 0 in the newly loaded program. Any other
  // value makes it exit with 1 and fails the test.
  EXPECT_EXIT(std::exit(g_libfpdev_dump == 0 && g_base_log_level == 0 ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

// Taken together, the cases expect a dump copy only when the level is at least 2 and at least the
// threshold. Verbose (1) is never copied, even with threshold 0, and level 5 is kept at threshold
// 5 but dropped at 6.
TEST(BqLog, DumpCopyFollowsLevelAndThreshold) {
  REQUIRE_PRIVATE_TMP();
  g_libfpdev_dump = 1;
  struct Case {
    int level;
    uint32_t threshold;
    const char *message;
    // A letter of 0 marks a case whose line must reach the console but not the dump file.
    char letter;  // 0: no dump copy
  } cases[] = {
      {1, 0, "verbose", 0},  {2, 0, "debug", 'D'}, {3, 0, "info", 'I'},
      {4, 0, "warning", 'W'}, {5, 0, "error", 'E'}, {5, 5, "error at 5", 'E'},
      {5, 6, "silenced", 0}, {2, 6, "silenced too", 0},
  };
  std::vector<std::string> expected_dump;
  std::vector<std::string> expected_console;
  {
    StderrCapture capture;
    for (const Case &c : cases) {
      g_base_log_level = c.threshold;
      bq_log(c.level, "quorvanta:core", "%s", c.message);
      expected_console.push_back(std::string("quorvanta:core: ") + c.message);
      if (c.letter) expected_dump.push_back(PrefixPattern(c.letter, "quorvanta:core") + c.message);
    }
    // bq_log itself writes every line it is given to the console.
    EXPECT_EQ(capture.Lines(), expected_console);
  }
  g_libfpdev_dump = 0;
  // All eight calls must land in a single file in the logs directory.
  std::vector<std::string> logs = dump_test::ListDir("/tmp/dump/logs");
  ASSERT_EQ(logs.size(), 1u);
  std::string text = dump_test::ReadFile("/tmp/dump/logs/" + logs[0]);
  std::vector<std::string> lines;
  // The file is split on newlines, so a last fragment without a newline is not counted as a line.
  for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  ASSERT_EQ(lines.size(), expected_dump.size()) << text;
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_THAT(lines[i], testing::MatchesRegex(expected_dump[i]));
}

TEST(BqLog, NoDumpCopyWhileDumpingIsOff) {
  REQUIRE_PRIVATE_TMP();
  g_libfpdev_dump = 0;
  StderrCapture capture;
  bq_log(BQ_LOG_ERROR, "t", "x");
  // With dumping off, not even the /tmp/dump directory may be created.
  EXPECT_FALSE(dump_test::IsDir("/tmp/dump"));
}

TEST(BqLog, DumpCopyIsCutToTheLineLimit) {
  REQUIRE_PRIVATE_TMP();
  g_libfpdev_dump = 1;
  std::string longer(3000, 'q');
  {
    StderrCapture capture;
    bq_log(BQ_LOG_DEBUG, "t", "%s", longer.c_str());
  }
  g_libfpdev_dump = 0;
  // bq_dump_log_path names the same file the logging call wrote to.
  std::string text = dump_test::ReadFile(bq_dump_log_path());
  ASSERT_FALSE(text.empty());
  // The dump line carries the time, id and tag prefix, and the whole line, prefix included, is cut
  // to 1023 characters.
  EXPECT_EQ(text.size(), 1024u);  // 1023 characters and the newline
  EXPECT_EQ(text.back(), '\n');
}

TEST(BqChecksum, XorOfBytes) {
  const char a[] = {0x01, 0x02, 0x03};
  const char b[] = {0x5a, 0x0f};
  // 0x01 ^ 0x02 ^ 0x03 is 0, and 0x5a ^ 0x0f is 0x55. A length of 0 gives 0.
  EXPECT_EQ(bq_checksum_xor(a, 3), 0);
  EXPECT_EQ(bq_checksum_xor(b, 2), 0x55);
  EXPECT_EQ(bq_checksum_xor(b, 0), 0);
}

// The fake clock reads g_fake_now as milliseconds. FakeSleep records the microseconds it was asked
// for and advances the clock by whole milliseconds only, so a sleep of 999 us leaves the clock
// unchanged.
uint64_t g_fake_now = 0;
unsigned g_slept_us = 0;
uint64_t FakeNow() { return g_fake_now; }
int FakeSleep(unsigned us) {
  g_slept_us = us;
  g_fake_now += us / 1000;
  return 0;
}

uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The reference reading: whole seconds times 1000, plus nanoseconds divided by a million.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

TEST(BqTimer, RealClockIsTheMonotonicClockInMilliseconds) {
  // A null source selects the real monotonic clock.
  bq_set_time_source(nullptr);
  const uint64_t before = MonotonicMs();
  const uint64_t now = bq_timer_start();
  const uint64_t after = MonotonicMs();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);

  // Readings in the first k nanoseconds of millisecond k of a second are where
  // a divisor even one above a million would count a millisecond short. Read
  // until a call falls wholly inside such a stretch: a few milliseconds late in
  // a second, a fifth of a second at most early in one. A clock too slow to
  // read for any stretch to hold a call skips after a little over a second.
  timespec start, a, b;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (bool inside = false; !inside;) {
    clock_gettime(CLOCK_MONOTONIC, &a);
    const uint64_t got = bq_timer_ms(false);
    clock_gettime(CLOCK_MONOTONIC, &b);
    const uint64_t ms_a = static_cast<uint64_t>(a.tv_sec) * 1000 + a.tv_nsec / 1000000;
    const uint64_t ms_b = static_cast<uint64_t>(b.tv_sec) * 1000 + b.tv_nsec / 1000000;
    ASSERT_LE(ms_a, got);
    ASSERT_LE(got, ms_b);
    // Both readings must fall in the same millisecond, and b's nanoseconds into that millisecond
    // must be fewer than its millisecond index k. For example, b.tv_nsec = 700000500 gives k = 700
    // and a remainder of 500, so the call is inside. There, 700000500 / 1000001 is 699, one short.
    inside = ms_a == ms_b && b.tv_nsec % 1000000 < b.tv_nsec / 1000000;
    // Time since the loop began, in milliseconds. A negative nanosecond difference still gives the
    // right count, because the seconds term makes up for it.
    if (!inside && (a.tv_sec - start.tv_sec) * 1000 + (a.tv_nsec - start.tv_nsec) / 1000000 > 1200)
      GTEST_SKIP() << "no call fitted early enough in a millisecond";
  }
}

TEST(BqTimer, SleepsHandTheirMicrosecondsToTheSource) {
  // Both sleeps below go to FakeSleep, so what reaches the source can be read from g_slept_us
  // without waiting.
  const bq_time_source fake = {FakeNow, FakeSleep};
  bq_set_time_source(&fake);
  struct Case {
    bool ms;
    int arg;
    unsigned us;
  } cases[] = {
      {true, -5, 0},       {true, 0, 0},
      {true, 1, 1000},     {true, 4294967, 4294967000u},
      {true, 4294968, 4294967295u},  // beyond 32 bits: clamped
      {false, -1, 0},      {false, 0, 0},
      {false, 7, 7},
  };
  for (const Case &c : cases) {
    // The preset 12345 shows that the source really was called, even in the cases that expect 0.
    g_slept_us = 12345;
    EXPECT_EQ(c.ms ? bq_msleep(c.arg) : bq_usleep(c.arg), 0) << c.arg;
    EXPECT_EQ(g_slept_us, c.us) << (c.ms ? "ms " : "us ") << c.arg;
  }
  bq_set_time_source(nullptr);
}

TEST(BqTimer, MarkAndElapsedOnInjectedClock) {
  const bq_time_source fake = {FakeNow, FakeSleep};
  bq_set_time_source(&fake);
  g_fake_now = 5000;
  // A marking read returns the time since the previous mark and sets a new mark, so the first one
  // on a clock at 5000 returns 5000.
  EXPECT_EQ(bq_timer_ms(true), 5000u);  // the mark starts at 0
  EXPECT_EQ(bq_timer_start(), 5000u);
  bq_msleep(250);
  // The 250 ms sleep advances the fake clock from 5000 to 5250, so the elapsed time since the mark
  // set at 5000 is 250.
  EXPECT_EQ(bq_timer_ms(true), 250u);
  bq_set_time_source(nullptr);
}

}  // namespace
