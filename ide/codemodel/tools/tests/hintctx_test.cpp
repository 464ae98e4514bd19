// hintctx's tag-set, parameter, splice and position modes.
#include <gtest/gtest.h>

#include <string>

#include "toolrun.h"

namespace {

// Runs hintctx through the shell and compares its exit status and exact standard output for each
// mode. Arguments go in as one raw string, so each case carries its own shell quoting, and error
// output is dropped.
ToolOutput Hintctx(const std::string& args) {
  return RunCommand(std::string("'") + HINTCTX + "' " + args + " 2>/dev/null");
}

TEST(Hintctx, Modes) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  };
  // Parameters count from 0 and ranges are half-open: in the Foo case, parameter 1 starts at
  // offset 24 and its nine characters "String sB" end before 33. A semicolon inside quotes does
  // not continue a line, so that splice yields only the second line.
  const Case cases[] = {
      {"--meta '{ visibility = Pu' '{ Visi' '{ '",
       0,
       "code 41 autoList 1 value \"\" -> MetaVisibilityRefAction autoList=1\n"
       "code 38 autoList 0 value \"\" -> MetaTagRefAction autoList=0\n"
       "code 0 autoList 0 value \"\" -> none\n"},
      {"--param 'Function Foo Integer iA String sB Returns Integer' 1 1", 0, "range 24 33 \"String sB\"\n"},
      {"--param 'Procedure Bar Integer iA' -2 1", 0, "range -1 -1\n"},
      {"--param 'Foo(a)' x 1", 2, ""},
      {"--splice 'Move x ; // more' 'To y' ' '", 0, "spliced 1 \"Move x  To y\"\n"},
      {"--splice \"Move 'a;b'\" 'To y' ' '", 0, "spliced 0 \"To y\"\n"},
      {"--where 'Move x // note' \"Move 'abc\" 'If (a = (b'", 0,
       "comment 1 string 0 expression 0\ncomment 0 string 1 expression 0\ncomment 0 string 0 expression 1\n"},
  };
  for (const Case& c : cases) {
    ToolOutput r = Hintctx(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

}  // namespace
