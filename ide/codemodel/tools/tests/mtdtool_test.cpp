// mtdtool on a temporary drive C: and on its tag fixture.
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

namespace fs = std::filesystem;

struct ToolOutput {
  int status = -1;
  std::string out;
};

ToolOutput Mtdtool(const std::string& args) {
  std::string cmd = std::string("'") + MTDTOOL + "' " + args + " 2>/dev/null";
  ToolOutput r;
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class MtdtoolResolve : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    char tmpl[] = "/tmp/mtdtoolXXXXXX";
    root = mkdtemp(tmpl);
    for (const char* f : {"ws/app/Window.pkg", "ws/Window.inc", "ws/app/sub/x.pkg", "ws/Common.pkg", "wsx/y.pkg"}) {
      fs::create_directories((root / f).parent_path());
      std::ofstream(root / f) << "\n";
    }
    setenv("VX_DRIVE_C", root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_DRIVE_C");
    fs::remove_all(root);
  }
};

TEST_F(MtdtoolResolve, PrintsPathsAndErrors) {
  ToolOutput r = Mtdtool("resolve --path 'C:\\ws\\app\\;C:\\ws' window Window.inc 'C:\\WS\\APP\\sub\\x.pkg' "
                  "'C:\\wsx\\y.pkg' Common Missing ''");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "C:\\ws\\app\\window.pkg\twindow.pkg\n"
            "C:\\ws\\Window.inc\tWindow.inc\n"
            "C:\\ws\\app\\sub\\x.pkg\tsub\\x.pkg\n"
            "File is not within path: C:\\wsx\\y.pkg\n"
            "C:\\ws\\Common.pkg\tCommon.pkg\n"
            "Unable to find file: Missing.pkg\n"
            "Unable to find file: \n");
  EXPECT_EQ(Mtdtool("resolve --path 'C:\\ws' Window.inc").status, 0);
  EXPECT_EQ(Mtdtool("resolve Window").status, 2);
}

TEST(Mtdtool, TagsMatchGoldenOutput) {
  std::string dir = CDSPARSE_FIXTURES "/";
  ToolOutput r = Mtdtool("tags '" + dir + "tags.src'");
  EXPECT_EQ(r.status, 0);
  std::ifstream in(dir + "tags.out", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(r.out, golden.str());
  EXPECT_EQ(Mtdtool("tags /nonexistent/file.pkg").status, 2);
}

}  // namespace
