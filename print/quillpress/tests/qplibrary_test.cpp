// The shared library on its own: loading it makes the document, so a
// program's first page is page 1 without any call before it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
TEST(QpLibrary, LoadingMakesTheDocument) {
  char tmpl[] = "/tmp/vxqplibXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  setenv("VX_PROFILE_DIR", dir.c_str(), 1);
  setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
  std::string path = std::string(std::getenv("VX_BUILD_DIR")) + "/lib/libquillpress.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using CREATE_PAGE = int32_t __attribute__((stdcall)) (*)(int32_t);
  using CLEAR = int32_t __attribute__((stdcall)) (*)();
  auto createPage = reinterpret_cast<CREATE_PAGE>(dlsym(lib, "CreatePage"));
  auto clear = reinterpret_cast<CLEAR>(dlsym(lib, "ClearDocument"));
  ASSERT_NE(createPage, nullptr);
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(createPage(2), 1);
  EXPECT_EQ(createPage(0), 2);
  EXPECT_EQ(clear(), 1);
  EXPECT_EQ(createPage(0), 1);
  // Nothing but the exports leaves the library: neither its own functions nor
  // those of its platform layer.
  EXPECT_EQ(dlsym(lib, "_Z16qpDocumentCreatev"), nullptr);
  EXPECT_EQ(dlsym(lib, "_Z13RegOpenKeyExAjPKcjjPj"), nullptr);
  dlclose(lib);
  unsetenv("VX_PROFILE_DIR");
  unsetenv("VX_REGISTRY_DIR");
  std::filesystem::remove_all(dir);
}
}  // namespace
