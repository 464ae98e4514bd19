/*
 * Checks the built vxasm tool and a built example program through the files they leave on disk.
 * The VxasmTool fixture gives each test its own temporary directory, where run() writes the
 * source, starts the tool through the shell and collects its exit code and stderr. Images are
 * taken out of program files with readAll() and rdataOf(), then compared with an in-process
 * assembly or checked field by field. Without VX_BUILD_DIR the tests are skipped.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/pe/pefile.h"
#include "tests/support/progasm.h"

namespace {
std::string buildDir() {
  const char* d = getenv("VX_BUILD_DIR");
  return d ? d : "";
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The image inside a program file, empty when there is none.
std::vector<uint8_t> rdataOf(const std::vector<uint8_t>& file) {
  uint32_t off = 0, len = 0;
  if (!platPeFindRdata(file.data(), uint32_t(file.size()), &off, &len)) return {};
  return std::vector<uint8_t>(file.begin() + off, file.begin() + off + len);
}

class VxasmTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (buildDir().empty()) GTEST_SKIP() << "VX_BUILD_DIR not set";
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/vxasm_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // dir_ stays empty when SetUp skipped or failed, and then there is nothing to remove.
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Runs vxasm on `source`; answers its exit code and stderr.
  int run(const std::string& source, std::string* err) {
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // vxasm reads it.
    std::ofstream(dir_ + "/p.vxa") << source;
    const std::string cmd = "'" + buildDir() + "/bin/vxasm' '" + dir_ + "/p.vxa' '" + dir_ + "/p.exe' 2>'" + dir_ + "/err'";
    const int status = std::system(cmd.c_str());
    std::ifstream e(dir_ + "/err");
    std::stringstream ss;
    ss << e.rdbuf();
    *err = ss.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_;
};

TEST_F(VxasmTool, WritesTheAssembledImage) {
  const std::string src = ".string s 5 \"ab\"\nloop: NOP data:s\nJUMP const:loop [!3]\nEND\n";
  std::string err;
  ASSERT_EQ(run(src, &err), 0) << err;
  ProgBuilder b;
  ASSERT_TRUE(pasmAssemble(src, b));
  EXPECT_EQ(rdataOf(readAll(dir_ + "/p.exe")), b.image());
}

TEST_F(VxasmTool, ErrorNamesFileAndLine) {
  std::string err;
  EXPECT_EQ(run("END\n\nBOGUS\n", &err), 1);
  EXPECT_NE(err.find("p.vxa:3: unknown command 'BOGUS'"), std::string::npos) << err;
  EXPECT_NE(access((dir_ + "/p.exe").c_str(), F_OK), 0);
}

TEST(Examples, HelloIsAProgramFileThatEnds) {
  if (buildDir().empty()) GTEST_SKIP() << "VX_BUILD_DIR not set";
  const std::vector<uint8_t> img = rdataOf(readAll(buildDir() + "/examples/hello.exe"));
  ASSERT_GE(img.size(), PROG_HEADER_SIZE);
  auto rd32 = [&](uint32_t at) { return uint32_t(img[at] | (img[at + 1] << 8) | (img[at + 2] << 16) | (img[at + 3] << 24)); };
  EXPECT_EQ(rd32(PH_FORMAT), PROG_FORMAT);
  const uint32_t last = rd32(PH_COMMAND_COUNT);
  // The value from PH_COMMAND_COUNT is used directly as the index of the last command, with
  // nothing subtracted.
  const uint32_t at = rd32(PH_COMMAND_BLOCK) * PROG_BLOCK_SIZE + last * sizeof(COMMAND_T);
  ASSERT_LE(at + sizeof(COMMAND_T), img.size());
  COMMAND_T c;
  memcpy(&c, &img[at], sizeof c);
  EXPECT_EQ(c.code, 64);   // the program ends normally
}
}  // namespace
