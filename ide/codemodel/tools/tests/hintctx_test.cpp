// hintctx's tag-set, parameter, splice and position modes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Output {
  int status = -1;
  std::string out;
};

Output Hintctx(const std::string& args) {
  std::string cmd = std::string("'") + HINTCTX + "' " + args + " 2>/dev/null";
  Output r;
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Hintctx, Modes) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  };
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
    Output r = Hintctx(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

}  // namespace
