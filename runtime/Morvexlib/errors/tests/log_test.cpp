/*
 * Checks which log categories MXLOG switches on and what a written line looks like. The tests set
 * the variable and then call logReset, which makes the logger take up the new value; without it
 * the earlier selection would stay. Tests that look at output send it to a file in the scratch
 * directory and search its text.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/errtextfile.h"
#include "mxerror.h"
#include "mxlog.h"

namespace {
class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    // A NAME from the caller's environment would add a name field to the lines and spoil the exact
    // comparisons.
    unsetenv("NAME");
    logReset();
  }
  void TearDown() override {
    unsetenv("MXLOG");
    unsetenv("NAME");
    logReset();
  }
  std::string logText() {
    std::ifstream in(dir.file("l"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void useLog(const std::string& words) {
    // A word starting with "-" names the output file, so useLog("error") selects one category and
    // the file in one value.
    setenv("MXLOG", (words + " -" + dir.file("l")).c_str(), 1);
    logReset();
  }
  ScratchDir dir;
};

// A word matches categories that begin with it, in either case: db covers dbfind, but dbf does not
// cover db. Categories starting with $ need a word with $ of their own, so ALL leaves $time off.
TEST_F(Log, CategorySelection) {
  struct {
    const char* mxlog;
    const char* category;
    bool on;
  } cases[] = {
      {"error", "error", true},    {"error", "ERROR.set", true}, {"error", "db", false},
      {"db", "dbfind", true},      {"db*x", "dbfind", true},     {"dbf", "db", false},
      {"all", "anything", true},   {"ALL", "$time", false},      {"*", "x", true},
      {"", "all", true},           {"$time", "$time", true},     {"$*", "$time", true},
      {"all $time", "$time", true}, {"", "error", false},
  };
  for (const auto& c : cases) {
    setenv("MXLOG", c.mxlog, 1);
    logReset();
    EXPECT_EQ(logIsEnabled(c.category), c.on) << c.mxlog << " / " << c.category;
  }
}

TEST_F(Log, LongWordsSplit) {
  setenv("MXLOG", "abcdefghijklmnopqrstuvwxyzabcdefghijklmXYZ", 1);  // 42 characters
  logReset();
  // The first 39 characters form one word and XYZ the next. The long word does not match abc, as
  // it is longer than the category.
  EXPECT_TRUE(logIsEnabled("XYZ"));  // the rest became a word of its own
  EXPECT_FALSE(logIsEnabled("abc"));
}

TEST_F(Log, ErrorLinesGoToTheNamedFile) {
  useLog("error");
  // Needed for the exact line below, which shows 0 for both the pending flag and the old number.
  errClear();
  error(31);
  errClear();
  EXPECT_EQ(logPrintf("other", "not written"), 0);
  std::string text = logText();
  EXPECT_NE(text.find("LOG all : Start log at "), std::string::npos);
  EXPECT_NE(text.find("LOG error : Entering error() with error = 0, error number = 0, num = 31\n"), std::string::npos);
  EXPECT_NE(text.find("LOG error.set : Setting error\n"), std::string::npos);
  EXPECT_EQ(text.find("not written"), std::string::npos);
}

TEST_F(Log, NameAndTimeInTheLine) {
  useLog("all $time");
  setenv("NAME", "anna", 1);
  EXPECT_EQ(logPrintf("db", "opened %d", 3), 1);
  std::regex line("LOG db : name=anna : at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4} : opened 3\n");
  EXPECT_TRUE(std::regex_search(logText(), line)) << logText();
}
}  // namespace
