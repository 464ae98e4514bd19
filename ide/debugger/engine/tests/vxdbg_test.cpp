// The command-line tool, driven through its stdin.
#include <algorithm>
#include <array>
#include <sstream>

#include "EngineFixture.h"

using namespace dbgtest;

namespace {
// Runs vxdbg on `program` with `input`; its stdout lines without "\r".
std::vector<std::string> vxdbg(const std::string& dir, const std::string& program, const std::string& input) {
  std::string in = dir + "/input", out = dir + "/output";
  std::ofstream(in) << input;
  std::string cmd = buildDir() + "/bin/vxdbg " + program + " < " + in + " > " + out + " 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}
}  // namespace

TEST_F(EngineTest, VxdbgRunsAProgramToItsEnd) {
  std::string prog = program("hello.exe", ".string t 20 \"hi\"\n 261 data:t none\n END\n");
  EXPECT_EQ(vxdbg(dir_, prog, "run\nquit\n"), (std::vector<std::string>{"init", "hi", "exit 0"}));
  EXPECT_EQ(vxdbg(dir_, prog, "run\n"), (std::vector<std::string>{"init", "hi", "exit 0"}));
}

TEST_F(EngineTest, VxdbgPausesAndContinuesARunInTheBackground) {
  // The runtime waits idle, so the pause is taken at once.
  std::vector<std::string> lines = vxdbg(dir_, fake("open loaded idle:20000 print:after"), "run&\npause\ncontinue\nquit\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"init", "paused", "continuing", "after", "exit 0"}));
}

TEST_F(EngineTest, VxdbgKillEndsTheProgram) {
  std::vector<std::string> lines = vxdbg(dir_, fake("open loaded sleep:20000"), "run&\nkill\nquit\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "exit 137");
}
