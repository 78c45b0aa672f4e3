/*
 * Tests the library's logging macros: which levels pass the threshold, the stderr line formats in
 * debug mode 1, the bare message handed to a registered callback in mode 2, and silence in every
 * other mode. It also checks the settings at load, the setters, and the line parsers these tests
 * use. g_debuginfo, g_loglevel and the registered callback are globals shared by all tests, so
 * each test sets the ones it relies on. StderrCapture collects stderr while its object lives, and
 * Lines() splits what it caught.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/quorv_base/quorv_log.h"
#include "src/image/ZqImage.h"
#include "src/lib_log_capture.h"
#include "support/stderr_capture.h"

namespace {

using testing_support::StderrCapture;

// Messages RecordingLog receives; it outlives each test, so tests clear it before they count on
// it.
std::vector<std::string> g_callback_lines;

// Formats into a 256-byte buffer, so a longer message is cut short. It still returns vsnprintf's
// full length rather than the stored one.
int RecordingLog(const char *format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  g_callback_lines.push_back(buf);
  return n;
}

// One message per level, letters v to e with numbers 1 to 5, so the letters that come out show
// which levels passed.
void LogAtEveryLevel() {
  QUORV_LOGV("v %d", 1);
  QUORV_LOGD("d %d", 2);
  QUORV_LOGI("i %d", 3);
  QUORV_LOGW("w %d", 4);
  QUORV_LOGE("e %d", 5);
}

// From the cases, w ranks 4 and e 5, while v, d and i rank from 1 to 3. A threshold of 0 acts like
// 1, and 6 or more drops everything.
TEST(QuorvLog, ThresholdPicksLevels) {
  struct Case {
    uint32_t loglevel;
    std::vector<std::string> letters;
  } cases[] = {
      {0, {"v", "d", "i", "w", "e"}}, {1, {"v", "d", "i", "w", "e"}}, {4, {"w", "e"}},
      {5, {"e"}},                     {6, {}},                        {0xffffffffu, {}},
  };
  for (const Case &c : cases) {
    StderrCapture capture;
    g_debuginfo = 1;
    g_loglevel = c.loglevel;
    LogAtEveryLevel();
    std::vector<std::string> letters;
    for (const std::string &line : capture.Lines()) {
      // The letter sits just before the last space of each line. In a line ending "w 4", that
      // character is the w.
      letters.push_back(line.substr(line.rfind(' ') - 1, 1));
    }
    EXPECT_EQ(letters, c.letters) << "g_loglevel " << c.loglevel;
  }
}

TEST(QuorvLog, ModeOneFormats) {
  StderrCapture capture;
  g_debuginfo = 1;
  g_loglevel = 0;
  // __LINE__ + 1 is the line of the next macro call, which the library prints.
  int line_info = __LINE__ + 1;
  QUORV_LOGI("note %s", "x");
  int line_error = __LINE__ + 1;
  QUORV_LOGE("broken %d", 7);
  char info[64];
  std::snprintf(info, sizeof info, "quorvanta-lib: [%5d]:note x", line_info);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], info);
  testing_support::LibErrorLine error;
  // Error lines are parsed instead of compared whole, because the printed path depends on how the
  // build names the source.
  ASSERT_TRUE(testing_support::ParseLibErrorLine(lines[1], &error)) << lines[1];
  // TestBody is the function gtest generates for this TEST, which is where the macro expanded.
  EXPECT_EQ(error.func, "TestBody");
  EXPECT_TRUE(testing_support::NamesSourceFile(error.file, "tests/src/quorv_log_test.cpp"))
      << error.file;
  EXPECT_EQ(error.line, line_error);
  EXPECT_EQ(error.message, "broken 7");
}

TEST(QuorvLog, ErrorOfLibraryNamesFunctionAndSourcePath) {
  StderrCapture capture;
  g_debuginfo = 1;
  g_loglevel = 4;
  // A null size makes ZqCreateImage return null and log one error, which passes a threshold of 4.
  EXPECT_EQ(ZqCreateImage(nullptr, DEPTH_8U), nullptr);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(testing_support::IsLibErrorLine(lines[0], "ZqCreateImage", "src/image/ZqImage.cpp",
                                              "ZqCreateImage...pSize == NULL"))
      << lines[0];
}

// A path names the file when it ends with the expected path, and that ending starts the string or
// follows a '/'. So "xsrc/...", a trailing ".o", a shorter path and the empty string all fail.
TEST(QuorvLog, SourcePathsMatchFromTheTopOfTheTree) {
  struct Case {
    const char *written;
    bool names;
  } cases[] = {
      {"src/image/ZqImage.cpp", true},         {"../../src/image/ZqImage.cpp", true},
      {"/work/x/src/image/ZqImage.cpp", true}, {"xsrc/image/ZqImage.cpp", false},
      {"src/image/ZqImage.cpp.o", false},      {"image/ZqImage.cpp", false},
      {"", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(testing_support::NamesSourceFile(c.written, "src/image/ZqImage.cpp"), c.names)
        << c.written;
  }
  testing_support::LibErrorLine e;
  // The function is the text before the first '(' and the file and line come from that first pair
  // of parentheses. Later parentheses and colons stay in the message.
  EXPECT_TRUE(testing_support::ParseLibErrorLine(
      "quorvanta-lib: error at f(../a/b.cpp:12): m (x:3): y", &e));
  EXPECT_EQ(e.func, "f");
  EXPECT_EQ(e.file, "../a/b.cpp");
  EXPECT_EQ(e.line, 12);
  EXPECT_EQ(e.message, "m (x:3): y");
  // Rejected in turn: no line number, an empty file, an empty function, an info-style line, and a
  // line number that is not digits.
  for (const char *bad : {"quorvanta-lib: error at f(a.cpp): m", "quorvanta-lib: error at f(:1): m",
                          "quorvanta-lib: error at (a.cpp:1): m", "quorvanta-lib: [   12]:m",
                          "quorvanta-lib: error at f(a.cpp:x): m"}) {
    EXPECT_FALSE(testing_support::ParseLibErrorLine(bad, &e)) << bad;
  }
}

TEST(QuorvLog, ModeTwoPassesBareMessageToCallback) {
  StderrCapture capture;
  g_callback_lines.clear();
  g_debuginfo = 2;
  g_loglevel = 4;
  InitFuncSetLog(nullptr);
  LogAtEveryLevel();  // nothing registered: dropped
  // Once the callback is registered, threshold 4 still keeps only w and e. Mode 2 writes nothing
  // to stderr.
  InitFuncSetLog(RecordingLog);
  LogAtEveryLevel();
  EXPECT_EQ(g_callback_lines, (std::vector<std::string>{"w 4", "e 5"}));
  EXPECT_EQ(capture.Text(), "");
}

TEST(QuorvLog, OtherModesWriteNothing) {
  g_callback_lines.clear();
  InitFuncSetLog(RecordingLog);
  g_loglevel = 0;
  // With a callback registered and every level passing, modes 0, 3 and 255 still reach neither
  // stderr nor the callback.
  for (uint8_t mode : {0, 3, 255}) {
    StderrCapture capture;
    InitFuncDebugEnable(mode);
    LogAtEveryLevel();
    EXPECT_EQ(capture.Text(), "") << int(mode);
  }
  EXPECT_TRUE(g_callback_lines.empty());
}

TEST(QuorvLog, EverySettingIsOffAtLoad) {
  // The threadsafe style runs the statement in a newly started copy of this
  // program, so it sees the settings as the library loads them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code is 0 only when all three levels are zero and quorv_fp_log is null.
  EXPECT_EXIT(std::exit(g_debuginfo == 0 && g_loglevel == 0 && g_functimes == 0 &&
                                quorv_fp_log == nullptr
                            ? 0
                            : 1),
              testing::ExitedWithCode(0), "");
}

TEST(QuorvLog, Setters) {
  // Only the low byte is kept: 0x105 becomes 5, and -1 becomes 255.
  InitLogLevel(0x105);
  EXPECT_EQ(g_loglevel, 5u);
  InitLogLevel(-1);
  EXPECT_EQ(g_loglevel, 255u);
  InitPrintFuncTime(3);
  EXPECT_EQ(g_functimes, 3);
  InitFuncDebugEnable(2);
  EXPECT_EQ(g_debuginfo, 2);
}

}  // namespace
