/*
 * Checks how arguments are joined and quoted, and that reads share one buffer the caller may write
 * into.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cmdline/cmdline.h"

namespace {
TEST(ProcessCommandLine, BuildQuotesBlanksAndCommas) {
  struct BuildCase {
    std::vector<const char*> args;
    const char* line;
  };
  const BuildCase cases[] = {
      {{"prog.exe", "a"}, "prog.exe a"},
      {{"my prog.exe", "x,y", "z"}, "\"my prog.exe\" \"x,y\" z"},
      {{"p", ""}, "p \"\""},
      {{}, ""},
  };
  for (const BuildCase& c : cases)
    EXPECT_EQ(platBuildCommandLine(int(c.args.size()), c.args.data()), c.line);
}

TEST(ProcessCommandLine, IsOneMutableText) {
  platSetCommandLine("prog.exe a b");
  char* own = platGetCommandLine();
  // "prog.exe" fills indexes 0 to 7, so this overwrites the blank after it and cuts off the
  // arguments.
  own[8] = 0;
  EXPECT_STREQ(platGetCommandLine(), "prog.exe");
  // A null text counts as an empty one.
  platSetCommandLine(nullptr);
  EXPECT_STREQ(platGetCommandLine(), "");
}
}  // namespace
