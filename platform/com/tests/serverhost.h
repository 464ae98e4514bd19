// A host of one in-process server library, as a registration tool and a
// client meet it: a registry store of its own in a temporary directory, the
// library found by plain name through the library path, an apartment thread.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace serverhost {

// Every key below HKEY_CLASSES_ROOT with its default text (or "-").
inline void walk(HKEY key, const std::string& path, std::map<std::string, std::string>* out) {
  char text[512];
  DWORD type = 0, size = sizeof text;
  (*out)[path] = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS
                     ? std::string(text)
                     : "-";
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    HKEY sub = 0;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    walk(sub, path + "\\" + name, out);
    RegCloseKey(sub);
  }
}
inline std::map<std::string, std::string> classesTree() {
  std::map<std::string, std::string> tree;
  walk(HKEY_CLASSES_ROOT, "", &tree);
  return tree;
}

// The text of value `value` (null: the default) of HKEY_CLASSES_ROOT\path.
inline std::string text(const std::string& path, const char* value = nullptr) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[512];
  DWORD type = 0, size = sizeof data;
  LSTATUS s = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return s == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

class ServerHost : public ::testing::Test {
 protected:
  // fileName: the library's plain name; dirTemplate: a mkdtemp template.
  ServerHost(const char* fileName, const char* dirTemplate) : fileName_(fileName), dirTemplate_(dirTemplate) {}
  std::filesystem::path dir;
  void* library = nullptr;
  void SetUp() override {
    dir = mkdtemp(dirTemplate_.data());
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule(fileName_);  // as a registration tool does
    ASSERT_NE(library, nullptr);
  }
  void TearDown() override {
    if (library) platFreeModule(library);
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
  }
  // Calls the library's export `exportName` (taking nothing).
  HRESULT call(const char* exportName) {
    auto f = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, exportName));
    EXPECT_NE(f, nullptr) << exportName;
    return f ? f() : E_FAIL;
  }

 private:
  const char* fileName_;
  std::string dirTemplate_;
};

}  // namespace serverhost
