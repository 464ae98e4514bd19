/*
 * Checks how library names become file names, and how driver libraries are loaded, queried and
 * freed. SysDriverTest points VX_LIBRARY_PATH at the test drivers under VX_BUILD_DIR, so that
 * variable must be set before the run. Loads of one library under two spellings share one module
 * with a count, and it goes away when the last load is freed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "drvmgr.h"
#include "platform/module/winmodule.h"

namespace {
class SysDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("VX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    setenv("VX_LIBRARY_PATH", (std::string(build) + "/lib/testdrivers").c_str(), 1);
  }
  void TearDown() override { unsetenv("VX_LIBRARY_PATH"); }
};

TEST(SysLibraryName, DllEndingAddedUnlessPresent) {
  struct Case {
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {"RILLGATE", "RILLGATE.dll"},
      {"rillgate.DLL", "rillgate.DLL"},
      {"x.Dll", "x.Dll"},
      {"a.dll.bak", "a.dll.bak"},   // ".DLL" anywhere in the upper-cased name
      {"dllname", "dllname.dll"},
  };
  for (const Case& c : cases) {
    char out[64];
    ASSERT_TRUE(sysLibraryFileName(c.name, out, sizeof out)) << c.name;
    EXPECT_STREQ(out, c.file);
  }
  // "RILLGATE.dll" and its NUL need 13 bytes, so 8 are too few; an empty name is refused too.
  char small[8];
  EXPECT_FALSE(sysLibraryFileName("RILLGATE", small, sizeof small));
  EXPECT_FALSE(sysLibraryFileName("", small, sizeof small));
}

TEST_F(SysDriverTest, DriverResultsAndOneLibraryPerName) {
  struct Case {
    const char* name;
    uint16_t check;
    bool withGlobals;
    int32_t result;
    bool loaded;
  };
  const Case cases[] = {
      {"TDGOOD", 1, true, 2, true},
      {"tdgood.DLL", 1, true, 2, true},
      {"TDGOOD", 0, true, 0, true},          // no handshake without the check
      {"TDTYPE3", 1, true, 3, true},
      {"TDREFUSE", 1, false, 2, true},       // no table: the module type
      {"TDREFUSE", 1, true, -1, false},      // refused: freed again
      {"TDNOTYPE", 1, true, 0, true},
      {"TDNONE", 1, true, -1, false},
      {"..\\TDGOOD", 1, true, -1, false},    // never from another directory
      {"lib/TDGOOD", 1, true, -1, false},
  };
  for (const Case& c : cases) {
    // A start value that is not null proves that a failed load writes null itself. A loaded module
    // is freed again below, so the next row starts with no load left over.
    void* module = reinterpret_cast<void*>(1);
    int32_t result = sysDriverLibraryLoad(c.name, &module, c.withGlobals ? apiLoaderGlobals() : nullptr, c.check);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(module != nullptr, c.loaded) << c.name;
    if (module) {
      EXPECT_EQ(sysLibraryFree(module), 0);
    }
  }
  EXPECT_EQ(GetModuleHandleA("TDREFUSE"), 0u);

  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(sysDriverLibraryLoad("RILLGATE", &first, nullptr, 0), -1);   // not in the directories
  // Only the low 16 bits of the result are compared with the module type.
  ASSERT_EQ(sysDriverLibraryLoad("TDGOOD", &first, apiLoaderGlobals(), 1) & 0xFFFF, 2);
  ASSERT_EQ(sysDriverLibraryLoad("tdgood.DLL", &second, apiLoaderGlobals(), 1) & 0xFFFF, 2);
  EXPECT_EQ(first, second);
  void* table = nullptr;
  EXPECT_EQ(sysLibraryProc(first, sysProcName("mxDLLGetFuncTable"), &table), 0);
  EXPECT_NE(table, nullptr);
  // A failed lookup clears the pointer, which still held the table found above.
  EXPECT_EQ(sysLibraryProc(first, "noSuchExport", &table), -1);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(sysLibraryFree(first), 0);
  EXPECT_NE(GetModuleHandleA("TDGOOD"), 0u);   // counted: one load is left
  EXPECT_EQ(sysLibraryFree(second), 0);
  EXPECT_EQ(GetModuleHandleA("TDGOOD"), 0u);
  EXPECT_EQ(sysLibraryFree(second), -1);       // stale
  // Here first still holds the freed module, so the null afterwards comes from this failed load.
  EXPECT_EQ(sysLibraryLoad("/tmp/libtdgood.so", &first), -1);
  EXPECT_EQ(first, nullptr);
}
}  // namespace
