// A product directory for the metadata tests: a private registry
// (VX_REGISTRY_DIR) whose "VMXRootDir" names a temporary directory, with the
// metadata schema of the source tree in its "Lib" folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "platform/registry/registry.h"

namespace soaptest {
namespace fs = std::filesystem;

inline const char16_t DEFAULTS_KEY[] = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults";

inline fs::path sourceDir() {
  const char* d = std::getenv("VX_SOURCE_DIR");
  return d ? d : ".";
}

inline fs::path schemaSource() { return sourceDir() / "endpoints/soapwell/Lib/WebServiceMetaData.xsd"; }

inline std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Sets HKLM\...\Defaults\VMXRootDir to `bytes` of `type`.
inline void setRootValue(DWORD type, const std::u16string& text, bool withNul = true) {
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, DEFAULTS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  DWORD size = DWORD((text.size() + (withNul ? 1 : 0)) * sizeof(char16_t));
  ASSERT_EQ(RegSetValueExW(key, u"VMXRootDir", 0, type, reinterpret_cast<const BYTE*>(text.c_str()), size), 0);
  RegCloseKey(key);
}

class ProductDir : public ::testing::Test {
 protected:
  fs::path top, root;

  void SetUp() override {
    char tmpl[] = "/tmp/vxsoapXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top = tmpl;
    root = top / "product";
    fs::create_directories(top / "registry");
    fs::create_directories(root / "Lib");
    setenv("VX_REGISTRY_DIR", (top / "registry").c_str(), 1);
    fs::copy_file(schemaSource(), root / "Lib" / "WebServiceMetaData.xsd");
    setRootValue(REG_SZ, widen(root.string() + "/"));
  }
  void TearDown() override {
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(top);
  }
};

// A metadata document: webServiceObject in the metadata namespace with the
// given attributes (name and namespace unless `attributes` is given) around
// `body`.
inline std::u16string metadata(const std::u16string& body,
                               const std::u16string& attributes = u"name=\"Shop\" namespace=\"urn:shop\"") {
  return u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<webServiceObject xmlns=\"" +
         std::u16string(WEB_SERVICE_METADATA_NS) + u"\" " + attributes + u">" + body + u"</webServiceObject>";
}
}  // namespace soaptest
