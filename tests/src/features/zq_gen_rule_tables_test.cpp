// The rule-table generator run on small row directories: comment lines
// become comments of the generated sources, blank lines are skipped, and
// each malformed row file stops it with its reason; --check names every
// generated file that differs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// These are the thirteen row files given to the generator; the missing-fa3 case shows that each
// one must exist.
const char *const kFiles[] = {"far1", "far2", "far3", "far4", "far5", "far6",
                              "far7", "far8", "fr0",  "fr1",  "fa1",  "fa2", "fa3"};
// Output(k) indexes this array: 0 holds the far tables, 1 the fr lists (gFrList0 is read from it)
// and 2 the fa lists.
const char *const kOutputs[] = {"ZqFarRuleTableRows.cpp", "ZqFrListRows.cpp", "ZqFaListRows.cpp"};

// Reads in binary so carriage returns survive; a file that cannot be opened reads as an empty
// string.
std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates, so each write replaces the whole file.
void Write(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// status is the exit code, or -1 when the process did not exit normally; err is the captured
// standard error.
struct Result {
  int status;
  std::string err;
};

// A rows directory holding one row a file (far7 has 7 columns), and an
// output directory, under a fresh temporary directory.
class RuleTables : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so tmpl must be a writable array. Every row file gets
  // one valid row, so a test only has to overwrite the file it breaks.
  void SetUp() override {
    char tmpl[] = "/tmp/zq_rule_tables_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    rows_ = root_ + "/rows";
    out_ = root_ + "/out";
    ASSERT_EQ(std::system(("mkdir -p " + rows_ + " " + out_).c_str()), 0);
    for (const char *f : kFiles) Rows(f, std::string(f) == "far7" ? "1,2,3,4,5,6,7\n" : "1,2,3,4,5,6\n");
  }
  // Removes the whole tree; the malformed-rows test also calls TearDown then SetUp to start each
  // case afresh.
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

  void Rows(const std::string &file, const std::string &text) { Write(rows_ + "/" + file + ".csv", text); }

  // Standard error goes to a file under the root and is read back after the run; standard output
  // is not captured.
  Result Run(const std::string &args) {
    const std::string err = root_ + "/stderr";
    const int raw = std::system((std::string(ZQ_GEN_RULE_TABLES) + " " + args + " 2>" + err).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(err)};
  }
  Result Generate() { return Run(rows_ + " " + out_); }
  Result Check() { return Run("--check " + rows_ + " " + out_); }
  std::string Output(int k) { return Read(out_ + "/" + kOutputs[k]); }

  std::string root_, rows_, out_;
};

// Leading blanks before '#' and trailing blanks and carriage returns are dropped, '#' becomes '//
// ' ('//' alone for a bare '#'), and blank or whitespace-only lines vanish. The rows accept the
// int16 limits, spaces around values, a trailing comment and a repeated first column.
TEST_F(RuleTables, CommentLinesBecomeCommentsAndBlankLinesAreSkipped) {
  Rows("fr0",
       "# where the rows come from  \r\n"
       "   #\tindented \r \r\n"
       "#tight\n"
       "#\n"
       "\n"
       "  \t\r\n"
       "-32768,2,3,4,5,32767\n"
       "1, 2,3,4,5, 6 \r\n"
       "1,2,3,4,5,7  # same first column, trailing comment\n");
  // Values past int16 are accepted in far tables, unlike the fr and fa lists.
  Rows("far1", "2,40000,-70000,4,5,6\n");  // rule tables take int32
  const Result r = Generate();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string fr = Output(1);
  // The [3] counts the three data rows; the comment lines precede the array declaration in their
  // file order.
  EXPECT_NE(fr.find("\n// where the rows come from\n// \tindented\n// tight\n//\nconst int16_t gFrList0_6dims[3]"),
            std::string::npos)
      << fr;
  EXPECT_NE(fr.find("    {-32768, 2, 3, 4, 5, 32767},\n    {1, 2, 3, 4, 5, 6},\n    {1, 2, 3, 4, 5, 7},\n"),
            std::string::npos)
      << fr;
  EXPECT_NE(Output(0).find("2, 40000, -70000, 4, 5, 6,\n"), std::string::npos);
  // A check straight after generating finds nothing out of date.
  const Result c = Check();
  EXPECT_EQ(c.status, 0) << c.err;
}

TEST_F(RuleTables, MalformedRowFilesStopItWithTheirReason) {
  struct Case {
    const char *file, *text, *message;
  };
  const Case cases[] = {
      {"fr1", "1,2,3,4,5,x\n", "fr1.csv:1: not an integer: 'x'"},
      {"fr1", "1,2,3,4,5,6z\n", "fr1.csv:1: not an integer: '6z'"},
      {"fr1", "1,2,,4,5,6\n", "fr1.csv:1: not an integer: ''"},
      {"fa2", "#\n1,2,3,4,5,32768\n", "fa2.csv:2: value out of range"},
      {"fa2", "-32769,2,3,4,5,6\n", "fa2.csv:1: value out of range"},
      {"far3", "1,2,3,4,5,2147483648\n", "far3.csv:1: value out of range"},
      {"far3", "-2147483649,2,3,4,5,6\n", "far3.csv:1: value out of range"},
      {"far7", "1,2,3,4,5,6\n", "far7.csv:1: expected 7 columns"},
      {"fa1", "1,2,3,4,5,6,7\n", "fa1.csv:1: expected 6 columns"},
      {"fr0", "2,2,3,4,5,6\n1,2,3,4,5,6\n", "fr0.csv:2: rows not sorted by column 0"},
      {"far8", "# nothing but notes\n\n", "far8.csv: no rows"},
  };
  // Resetting before each case leaves only one malformed file in the directory.
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    Rows(c.file, c.text);
    const Result r = Generate();
    EXPECT_EQ(r.status, 2) << c.file << ": " << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  TearDown();
  SetUp();
  std::remove((rows_ + "/fa3.csv").c_str());
  Result r = Generate();
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot read " + rows_ + "/fa3.csv"), std::string::npos) << r.err;
  // With only one directory argument the generator prints its usage and exits 2.
  r = Run(rows_);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: zq_gen_rule_tables [--check] ROWS_DIR OUT_DIR"), std::string::npos) << r.err;
}

TEST_F(RuleTables, CheckNamesEveryFileThatDiffers) {
  ASSERT_EQ(Generate().status, 0);
  ASSERT_EQ(Check().status, 0);
  // The generated texts are kept so each round can restore the files it did not spoil.
  const std::string originals[3] = {Output(0), Output(1), Output(2)};
  // Each output spoiled alone, then all three: exit 1 naming exactly those.
  for (int spoiled = 0; spoiled <= 3; ++spoiled) {
    for (int k = 0; k < 3; ++k) {
      Write(out_ + "/" + kOutputs[k], spoiled == k || spoiled == 3 ? originals[k] + " " : originals[k]);
    }
    const Result r = Check();
    EXPECT_EQ(r.status, 1) << spoiled;
    for (int k = 0; k < 3; ++k) {
      const bool named = r.err.find("out of date: " + out_ + "/" + kOutputs[k]) != std::string::npos;
      EXPECT_EQ(named, spoiled == k || spoiled == 3) << spoiled << " " << kOutputs[k];
    }
  }
  // A missing output differs too, and so does an empty one.
  for (int k = 0; k < 3; ++k) Write(out_ + "/" + kOutputs[k], originals[k]);
  std::remove((out_ + "/" + kOutputs[2]).c_str());
  Result r = Check();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out of date: " + out_ + "/" + kOutputs[2]), std::string::npos) << r.err;
  // An empty output must count as out of date, and the check must not rewrite it.
  Write(out_ + "/" + kOutputs[2], "");
  r = Check();
  EXPECT_EQ(r.status, 1);
  // --check writes nothing.
  EXPECT_EQ(Output(2), "");
}

}  // namespace
