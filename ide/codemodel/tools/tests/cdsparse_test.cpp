// cdsparse against golden outputs of its fixtures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "toolrun.h"

namespace {

// Runs the cdsparse binary through the shell and compares its exit status, stdout and stderr with
// expected text, byte for byte. Each run sends stderr to a temporary file that is read back whole
// and removed, which keeps the two streams apart. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs cdsparse with the arguments (already quoted) in the fixture folder.
ToolRun RunTool(const std::string& args) {
  // The process id keeps test processes that run at the same time from sharing one file.
  std::string errFile = "/tmp/cdsparse_err_" + std::to_string(getpid());
  // The redirection applies to the tool alone, and && skips the tool when cd fails.
  std::string cmd = std::string("cd '") + CDSPARSE_FIXTURES + "' && '" + CDSPARSE_TOOL + "' " + args + " 2>" + errFile;
  ToolOutput o = RunCommand(cmd);
  ToolRun r;
  r.status = o.status;
  r.out = std::move(o.out);
  r.err = ReadFile(errFile);
  std::remove(errFile.c_str());
  return r;
}

TEST(Cdsparse, MatchesGoldenOutput) {
  struct Case {
    const char* args;
    const char* out;  // golden stdout file
    const char* err;  // golden stderr file
    int status;
  };
  const Case cases[] = {
      {"--type String --type Integer sample.src", "sample.tree", "sample.err", 1},
      {"--define 'is$windows=false' --abort sample.src", "sample-abort.tree", "sample-abort.err", 1},
      {"--tokens tokens.src", "tokens.out", nullptr, 0},
  };
  std::string dir = CDSPARSE_FIXTURES "/";
  for (const auto& c : cases) {
    ToolRun r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, ReadFile(dir + c.out)) << c.args;
    // A null golden name means stderr must be empty.
    EXPECT_EQ(r.err, c.err ? ReadFile(dir + c.err) : "") << c.args;
  }
}

TEST(Cdsparse, ExitStatusAndOemStep) {
  ToolRun missing = RunTool("no-such-file.src");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "cdsparse: Unable to open input file: no-such-file.src\n");
  EXPECT_EQ(RunTool("--define nonsense sample.src").status, 2);
  EXPECT_EQ(RunTool("").status, 2);

  char name[] = "/tmp/cdsparse_oemXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const char text[] = "Use caf\x82.pkg\nClass cA\nEnd_Class\n";
  // sizeof counts the terminating NUL, which must stay out of the source file.
  ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  close(fd);
  // Parsed as a file, byte 0x82 is printed as 0xE9; with --buffer the same byte stays 0x82.
  ToolRun file = RunTool(std::string("'") + name + "'");
  ToolRun buffer = RunTool(std::string("--buffer '") + name + "'");
  std::remove(name);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.out, "Use caf\xE9.pkg lines=1,-,-,1\nClass cA lines=2,2,3,3\n");
  EXPECT_EQ(buffer.out, "Use caf\x82.pkg lines=1,-,-,1\nClass cA lines=2,2,3,3\n");
}

}  // namespace
