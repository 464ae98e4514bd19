// Start-up binding of Typegard: the built library loads and answers; a missing
// library, or one without the entry, fails with its message and leaves nothing bound.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "platform/msgsink/msgsink.h"
#include "typegard_load.h"

namespace fs = std::filesystem;

namespace {
// The build's library directory: VX_BUILD_DIR/lib, else beside the test's bin/.
std::string buildLibDir() {
  const char* build = getenv("VX_BUILD_DIR");
  if (build != nullptr) return std::string(build) + "/lib";
  // For a test at build/bin/test, the two parent steps lead to build, giving build/lib.
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib").string();
}

// The binding, the chosen directory and the message log belong to the whole process, so each test
// starts with an empty log and ends with the library unloaded and the directory reset.
class TypesLoadTest : public ::testing::Test {
 protected:
  fs::path temp;
  void SetUp() override {
    platMessageSetEcho(false);
    platMessageLogClear();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/typesloadXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp = pattern;
  }
  void TearDown() override {
    sysUnloadTypesLibrary();
    sysSetTypesLibraryDir(nullptr);
    platMessageSetEcho(true);
    // The path stays empty when mkdtemp failed, and then nothing is removed.
    if (!temp.empty()) fs::remove_all(temp);
  }
  void expectOneMessage(const char* text) {
    // The size is asserted first because the lines below read entry 0.
    ASSERT_EQ(platMessageLog().size(), 1u);
    EXPECT_EQ(platMessageLog()[0].text, text);
    EXPECT_EQ(platMessageLog()[0].caption, TYPES_ERROR_CAPTION);
    EXPECT_EQ(platMessageLog()[0].style & MB_ICONHAND, (uint32_t)MB_ICONHAND);
  }
};
}  // namespace

TEST_F(TypesLoadTest, LoadsTheBuiltLibraryByItsMappedName) {
  // Naming a directory also keeps the loader from searching VX_LIBRARY_PATH.
  sysSetTypesLibraryDir(buildLibDir().c_str());
  ASSERT_EQ(sysLoadTypesLibrary(), 1);
  EXPECT_EQ(std::string(sysTypesLibrary.path), buildLibDir() + "/libtypegard.so");
  EXPECT_TRUE(platMessageLog().empty());
  EXPECT_EQ(sysLoadTypesLibrary(), 1) << "a second call keeps the binding";

  TG_HANDLE_T dt = 0, span = 0;
  ASSERT_EQ(sysTypesCall(1000, TG_OP_CREATE, TG_KIND_DATETIME, (TG_ARG_T)&dt, 2004, 2, 28, 12, 0, 0), TG_OK);
  ASSERT_EQ(sysTypesCall(1000, TG_OP_CREATE, TG_KIND_SPAN, (TG_ARG_T)&span, 1, 0, 0, 0), TG_OK);
  // Adding one day to 28 February 2004 gives the 29th, as 2004 is a leap year. The date goes in by
  // address, the span by value.
  EXPECT_EQ(sysTypesCall(7, TG_OP_ADD, TG_KIND_DATETIME, (TG_ARG_T)&dt, span), TG_OK);
  EXPECT_EQ(sysTypesCall(7, TG_OP_DAY, TG_KIND_DATETIME, dt), 29);
  EXPECT_EQ(sysTypesCall(7, TG_OP_RELEASE, TG_KIND_DATETIME, dt), TG_OK);
  EXPECT_EQ(sysTypesCall(7, TG_OP_RELEASE, TG_KIND_SPAN, span), TG_OK);
  auto open = (int32_t(*)())dlsym(sysTypesLibrary.module, "TypesOpenObjects");
  ASSERT_NE(open, nullptr);
  // Both handles were released above, so the library must count no open objects. This has to be
  // asked before the unload, while the function is still mapped.
  EXPECT_EQ(open(), 0);

  sysUnloadTypesLibrary();
  EXPECT_EQ(sysTypesLibrary.proc, nullptr);
  EXPECT_EQ(sysTypesCall(1000, TG_OP_TEST, TG_KIND_DATETIME, 1), TG_ERR_OPERATION) << "unbound calls do nothing";
}

TEST_F(TypesLoadTest, MissingLibraryFailsWithItsMessage) {
  sysSetTypesLibraryDir(temp.c_str());
  EXPECT_EQ(sysLoadTypesLibrary(), 0);
  expectOneMessage("Cannot Load TYPEGARD.DLL - Error: 126");
  EXPECT_EQ(sysTypesLibrary.module, nullptr);
  EXPECT_EQ(sysTypesLibrary.proc, nullptr);
}

TEST_F(TypesLoadTest, LibraryWithoutTheEntryFailsAndIsFreed) {
  // Copied under the mapped name, the library opens but the lookup of its entry fails. The loader
  // then closes it before storing anything, so module and proc stay null.
  fs::copy_file(buildLibDir() + "/libtypegard_noentry.so", temp / "libtypegard.so");
  sysSetTypesLibraryDir(temp.c_str());
  EXPECT_EQ(sysLoadTypesLibrary(), 0);
  expectOneMessage("Cannot find TypesProc in TYPEGARD.DLL - Error: 127");
  EXPECT_EQ(sysTypesLibrary.module, nullptr);
  EXPECT_EQ(sysTypesLibrary.proc, nullptr);
}

// By default the library comes from the directory of the module holding the
// runtime (here the test program's), never from the current directory.
TEST_F(TypesLoadTest, DefaultDirectoryIsTheRuntimesNotTheCurrentOne) {
  char dir[TYPES_PATH_MAX];
  ASSERT_EQ(sysTypesLibraryDir(dir, sizeof dir), 1);
  EXPECT_EQ(fs::path(dir), fs::canonical("/proc/self/exe").parent_path());
  // A loadable copy in the current directory acts as a decoy: the load would succeed if that
  // directory were searched.
  fs::copy_file(buildLibDir() + "/libtypegard.so", temp / "libtypegard.so");
  fs::path before = fs::current_path();
  fs::current_path(temp);
  int answer = sysLoadTypesLibrary();
  // Restored before the skip below can leave the test and before TearDown removes the temporary
  // directory.
  fs::current_path(before);
  if (fs::exists(fs::path(dir) / "libtypegard.so")) GTEST_SKIP() << "a library sits beside the test program";
  EXPECT_EQ(answer, 0);
  expectOneMessage("Cannot Load TYPEGARD.DLL - Error: 126");
}

// In a run the loader sits in libvexcore.so and finds the library beside it.
TEST_F(TypesLoadTest, RuntimeLibraryLoadsTypegardFromItsOwnDirectory) {
  void* core = dlopen((buildLibDir() + "/libvexcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(core, nullptr) << dlerror();
  // dlsym needs the mangled names of these C++ functions; the global variable below keeps its
  // plain name.
  auto load = (int (*)())dlsym(core, "_Z19sysLoadTypesLibraryv");
  auto unload = (void (*)())dlsym(core, "_Z21sysUnloadTypesLibraryv");
  auto state = (TYPES_LIBRARY_T*)dlsym(core, "sysTypesLibrary");
  ASSERT_TRUE(load && unload && state);
  fs::path before = fs::current_path();
  fs::current_path(temp);  // the current directory plays no part
  EXPECT_EQ(load(), 1);
  fs::current_path(before);
  EXPECT_EQ(fs::path(state->path), fs::canonical(buildLibDir()) / "libtypegard.so");
  EXPECT_NE(state->proc, nullptr);
  // The unload function lives in the core library, so it must run before dlclose.
  unload();
  dlclose(core);
}

TEST_F(TypesLoadTest, OverlongDirectoryIsRefused) {
  // The directory is 4 characters short of TYPES_PATH_MAX, and "/libtypegard.so" adds 15, so the
  // joined path passes that limit by 11. The loader reports this like a missing library.
  std::string longDir(TYPES_PATH_MAX - 4, 'a');
  sysSetTypesLibraryDir(longDir.c_str());
  EXPECT_EQ(sysLoadTypesLibrary(), 0);
  expectOneMessage("Cannot Load TYPEGARD.DLL - Error: 126");
}
