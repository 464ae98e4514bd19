// Tests with the driver libraries built beside them (lib/testdrivers): the
// fixture puts their directory on the library path and unloads every
// driver afterwards.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbfixture.h"
#include "drvmgr.h"
#include "platform/module/module.h"

class DriverTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    setenv("VX_LIBRARY_PATH", (buildDir() + "/lib/testdrivers").c_str(), 1);
    compatReset();
    drvSetBuiltinTable(nullptr);
  }
  void TearDown() override {
    apiClearErrors();
    if (apiIsInitialized()) apiTerminate();
    for (int32_t n = drvCount(); n >= 1; --n)
      if (drvLibraryAt(n)) Unload_Driver(drvAt(n)->name);
    for (void* held : held_) platFreeModule(held);
    compatReset();
    drvSetBuiltinTable(nullptr);
    unsetenv("VX_LIBRARY_PATH");
    DbTest::TearDown();
  }

  // A counter exported by a test driver, its library held loaded so that
  // the counter outlives an unload.
  int* counter(const char* driver, const char* name) {
    void* module = platLoadModule(driver);
    if (!module) return nullptr;
    held_.push_back(module);
    return static_cast<int*>(platModuleSymbol(module, name));
  }

 private:
  // The build tree: VX_BUILD_DIR under ctest, else the parent of bin/.
  static std::string buildDir() {
    if (const char* build = std::getenv("VX_BUILD_DIR")) return build;
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return ".";
    std::string path = exe;
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/'));
  }
  std::vector<void*> held_;
};
