/*
 * Checks how a command line is cut into arguments and how the program's own path is split from the
 * rest. The token tests load a line with vmSetArguments and then draw arguments until an empty one
 * comes back, so the line must be set before each run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxrun.h"

namespace {
std::vector<std::string> tokens(const char* line) {
  vmSetArguments(line);
  std::vector<std::string> out;
  // One byte beyond the longest token leaves room for the terminator.
  static char token[VM_ARG_BUFFER_SIZE + 1];
  for (;;) {
    vmNextArgument(token);
    if (!token[0]) break;
    out.push_back(token);
  }
  return out;
}

struct TokenCase {
  const char* line;
  std::vector<std::string> expected;
};

TEST(CommandLine, Tokens) {
  const TokenCase cases[] = {
      {"C:\\app\\prog.exe \"two words\",ab last", {"C:\\app\\prog.exe", "two words", "ab", "last"}},
      {"prog \"x,y\"", {"prog", "x", "y"}},         // a comma separates even inside quotes
      {" ,, prog  ,a", {"prog", "a"}},               // leading separators are skipped
      {"\"\" a", {"a"}},                             // an empty quoted part is no token
      {"a\"b c\"d", {"ab cd"}},                      // quotes group inside a word
      {"", {}},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(tokens(c.line), c.expected) << c.line;
}

// The 904 characters beyond the limit are dropped; they do not come back as a second token.
TEST(CommandLine, LongLineIsCutAt4096) {
  std::string line(5000, 'a');
  std::vector<std::string> t = tokens(line.c_str());
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].size(), VM_ARG_BUFFER_SIZE);
}

TEST(CommandLine, SplitKeepsOnlyTheProgramPath) {
  struct SplitCase {
    const char* line;
    const char* own;
  };
  const SplitCase cases[] = {
      {"prog.exe a \"b c\"", "prog.exe"},
      {"\"my dir/prog.exe\" a", "\"my dir/prog.exe\""},
      {"prog.exe", "prog.exe"},
  };
  for (const SplitCase& c : cases) {
    // The split shortens its argument in place, so it works on a copy. The complete line must
    // still be available from vmGetCommandLine afterwards.
    std::string own = c.line;
    vmSplitCommandLine(own.data());
    EXPECT_STREQ(own.c_str(), c.own);
    EXPECT_STREQ(vmGetCommandLine(), c.line);
  }
}
}  // namespace
