// The drawing engine is loaded when text is first drawn, not before; an
// engine that cannot be used ends the program with a clear message and exit
// code 127, never a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {
std::string binDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PROBE_T {
  int exitCode;
  std::string out, err;
};

// Runs the probe with the library path `libraryPath` (none when empty).
PROBE_T probe(const std::string& libraryPath) {
  char pattern[] = "/tmp/vxdrawprobeXXXXXX";
  if (!mkdtemp(pattern)) return {-1, "", ""};
  std::string dir = pattern;
  std::string cmd = "env -u VX_LIBRARY_PATH VX_FIXED_FONTS=0 VX_DISPLAY=none " +
                    (libraryPath.empty() ? "" : "VX_LIBRARY_PATH=" + libraryPath + " ") + binDir() +
                    "/vxdrawprobe > " + dir + "/out 2> " + dir + "/err";
  int status = std::system(cmd.c_str());
  PROBE_T r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir + "/out"), readFile(dir + "/err")};
  std::filesystem::remove_all(dir);
  return r;
}
}  // namespace

TEST(DrawEngine, LoadedWhenTextIsFirstDrawn) {
  PROBE_T r = probe("");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "before 0\ndc 0\nafter 1\n");
  EXPECT_EQ(r.err, "");
}

TEST(DrawEngine, AnUnusableEngineEndsTheProgramWithItsReason) {
  std::string stubs = binDir() + "/../lib/vxdrawstub";
  struct CASE_T {
    const char* dir;
    const char* reason;
  } cases[] = {{"noentry", "it has no vxDrawEntries"},
               {"otherbuild", "it is of another build"},
               {"samesize", "it is of another build"}};   // as many calls as this build's, other ones
  for (const CASE_T& c : cases) {
    PROBE_T r = probe(stubs + "/" + c.dir);
    EXPECT_EQ(r.exitCode, 127) << c.dir << ": " << r.err;
    EXPECT_EQ(r.out, "before 0\ndc 0\n") << c.dir;   // what was written before is kept
    EXPECT_EQ(r.err, std::string("vxdrawprobe: the drawing library libvxdraw.so cannot be used: ") + c.reason + "\n")
        << c.dir;
  }
}
