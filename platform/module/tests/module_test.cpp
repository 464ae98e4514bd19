#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/module/module.h"

namespace {
TEST(Module, FileNames) {
  struct NameCase {
    const char* name;
    const char* file;  // null: refused
  };
  const NameCase cases[] = {
      {"QUILLPRESS.DLL", "libquillpress.so"},
      {"Barwright.dll", "libbarwright.so"},
      {"C:\\Program Files\\Typegard.DLL", "libtypegard.so"},
      {"libfoo", "libfoo.so"},
      {"libtracewell.so", "libtracewell.so"},
      {"Rigwatch.SO", "librigwatch.so"},
      {"..", nullptr},
      {"dir\\", nullptr},
      {"", nullptr},
  };
  for (const NameCase& c : cases) {
    char out[64];
    bool ok = platModuleFileName(c.name, out, sizeof out);
    EXPECT_EQ(ok, c.file != nullptr) << c.name;
    if (ok && c.file) EXPECT_STREQ(out, c.file) << c.name;
  }
}

TEST(Module, LoadsAlongTheLibraryPathOnly) {
  std::string probeDir = std::string(std::getenv("VX_BUILD_DIR")) + "/lib/probe";
  unsetenv("VX_LIBRARY_PATH");
  EXPECT_EQ(platLoadModule("VXPROBE.DLL"), nullptr);

  // The current directory is never searched, also when named relatively.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(probeDir.c_str()), 0);
  setenv("VX_LIBRARY_PATH", ".:", 1);
  EXPECT_EQ(platLoadModule("VXPROBE.DLL"), nullptr);
  ASSERT_EQ(chdir(cwd), 0);

  setenv("VX_LIBRARY_PATH", ("/nonexistent:" + probeDir).c_str(), 1);
  void* m = platLoadModule("VXPROBE.DLL");
  ASSERT_NE(m, nullptr);
  auto answer = reinterpret_cast<int (*)()>(platModuleSymbol(m, "vxProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(platModuleSymbol(m, "noSuchExport"), nullptr);
  platFreeModule(m);
  unsetenv("VX_LIBRARY_PATH");
}

// Whether a library is in the process goes by its file name, whatever path
// loaded it; the test program itself links no library of that name.
TEST(Module, InProcessByFileName) {
  std::string probe = std::string(std::getenv("VX_BUILD_DIR")) + "/lib/probe/libvxprobe.so";
  EXPECT_FALSE(platModuleInProcess("VXPROBE.DLL"));
  void* m = dlopen(probe.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(m, nullptr) << probe;
  EXPECT_TRUE(platModuleInProcess("VXPROBE.DLL"));
  EXPECT_TRUE(platModuleInProcess("vxprobe"));
  EXPECT_FALSE(platModuleInProcess("VXPROB.DLL"));
  EXPECT_FALSE(platModuleInProcess(""));
  dlclose(m);
}

// The object holding an address is named as dladdr names it: the program by
// the name it was started with, a library by the path it was loaded from.
TEST(Module, PathOfAnAddressAsDladdrNamesIt) {
  std::string probe = std::string(std::getenv("VX_BUILD_DIR")) + "/lib/probe/libvxprobe.so";
  void* m = dlopen(probe.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(m, nullptr) << probe;
  static int programData;
  const void* addresses[] = {reinterpret_cast<const void*>(&platModulePathOf), &programData,
                             reinterpret_cast<const void*>(&strlen), dlsym(m, "vxProbeAnswer")};
  for (const void* at : addresses) {
    ASSERT_NE(at, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(at, &info), 0);
    char path[4096];
    ASSERT_TRUE(platModulePathOf(at, path, sizeof path)) << info.dli_fname;
    EXPECT_STREQ(path, info.dli_fname);
    char tiny[2];
    EXPECT_FALSE(platModulePathOf(at, tiny, sizeof tiny));   // too long for the buffer
  }
  char path[64];
  EXPECT_FALSE(platModulePathOf(nullptr, path, sizeof path));
  dlclose(m);
}
}  // namespace
