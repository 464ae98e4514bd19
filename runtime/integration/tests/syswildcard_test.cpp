/*
 * Checks wildcard patterns in two steps: sysWildcardCompile takes the pattern, and
 * sysWildcardMatch then tests a name against the pattern compiled last. The match call gets no
 * pattern, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "sysfile.h"

namespace {
TEST(SysWildcard, CompiledPatternsMatchNames) {
  struct Case {
    const char* pattern;
    const char* name;
    int match;
  };
  // "~" makes the next character literal and stands for itself at the end of a pattern; "abc.*"
  // also accepts a name without a dot.
  const Case cases[] = {
      {"*.*", "ABC", 1},        {"*.*", "A.B", 1},       {"*.*", "", 1},
      {"a?b", "ab", 0},         {"a?b", "AXB", 1},       {"a?b", "axbc", 0},
      {"~*", "*", 1},           {"~*", "a", 0},          {"~*", "**", 0},
      {"~?", "?", 1},           {"a~", "A~", 1},
      {"abc.*", "ABC", 1},      {"abc.*", "abc.txt", 1}, {"abc.*", "abd", 0},
      {"^ab", "AB", 1},         {"*b*", "aaabaaa", 1},   {"*b*", "aaaa", 0},
      {"*x", "abx", 1},         {"*x", "abxy", 0},       {"a*b*c", "aXbYbZc", 1},
      {"", "", 1},              {"", "a", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(sysWildcardCompile(c.pattern), 0) << c.pattern;
    EXPECT_EQ(sysWildcardMatch(c.name), c.match) << c.pattern << " / " << c.name;
  }
}

TEST(SysWildcard, CaseFlagAndLimits) {
  ASSERT_EQ(sysWildcardCaseGet(), 1);
  sysWildcardCaseSet(0);
  ASSERT_EQ(sysWildcardCompile("abc"), 0);
  EXPECT_EQ(sysWildcardMatch("ABC"), 0);
  EXPECT_EQ(sysWildcardMatch("abc"), 1);
  // The flag outlives this test, so it is put back to the 1 found at the start.
  sysWildcardCaseSet(1);

  EXPECT_EQ(sysWildcardCompile(std::string(300, 'x').c_str()), -1);
  EXPECT_EQ(sysWildcardCompile(std::string(127, 'x').c_str()), 0);   // 254 bytes, then 3 and 0
  // Two bytes per character plus two at the end: 127 characters need 256 bytes, 128 need 258 and
  // are refused.
  EXPECT_EQ(sysWildcardCompile(std::string(128, 'x').c_str()), -1);

  // Runs that fail everywhere stay quick: name length times pattern length.
  ASSERT_EQ(sysWildcardCompile("*a*a*a*a*a*a*a*a*c"), 0);
  EXPECT_EQ(sysWildcardMatch(std::string(255, 'a').c_str()), 0);
  EXPECT_EQ(sysWildcardMatch((std::string(254, 'a') + "c").c_str()), 1);
}
}  // namespace
