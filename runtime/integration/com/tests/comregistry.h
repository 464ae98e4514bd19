// The COM test servers' library registered by its own DllRegisterServer
// into a registry directory of the test's own, found on the library path
// with the runtime's libraries.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/module/module.h"
#include "tests/support/testfiles.h"

// The fixture library registered into a registry directory of its own.
struct ComTestRegistry {
  std::filesystem::path dir;
  void* library = nullptr;
  void start() {
    char tmpl[] = "/tmp/vxautoregXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    setenv("VX_LIBRARY_PATH", (tsBuildDir() + "/lib/comfixtures:" + tsBuildDir() + "/lib").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("VXCOMFIXTURES.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  void stop() {
    if (library) platFreeModule(library);
    library = nullptr;
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_REGISTRY_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

