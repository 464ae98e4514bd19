// The completion service on an editor in this process with a workspace
// database: a temporary drive C: whose product directory holds a base
// database, the workspace's sources in C:\ws parsed into a database the
// metadata object opens, and the editor's text parsed with that database
// (so that declarations of its types are read).
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <string>

#include "ServiceFixture.h"
#include "cmd/CVMXCodeMetadataDatabase.h"
#include "platform/registry/registry.h"
#include "utils/bstrconv.h"

namespace completetest {

class Workspace : public Service {
 protected:
  ComRef<ICDSConnection> metadataLink;
  std::string dbName;

  void SetUp() override {
    Service::SetUp();
    if (HasFatalFailure()) return;
    setenv("VX_DRIVE_C", dir.c_str(), 1);
    std::filesystem::create_directories(dir / "prod/Lib");
    std::filesystem::create_directories(dir / "ws");
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const char root[] = "C:\\prod\\";
    ASSERT_EQ(RegSetValueExA(key, "VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(root), sizeof root), 0);
    RegCloseKey(key);
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    cmd::CVMXCodeMetadataDatabase base;
    base.ParseBaseFile("C:\\prod\\Base.pkg");
    base.Save("C:\\prod\\Lib\\BaseMetadata.mtd");
  }
  void TearDown() override {
    if (metadataLink) metadataLink->Disconnect();
    metadataLink.reset();
    host.SetCodeMetadata(nullptr);
    if (service) service->Disconnect();
    Service::TearDown();
    unsetenv("VX_DRIVE_C");
  }
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(dir / relative, std::ios::binary) << text;
  }
  // Parses the files of C:\ws into a new workspace database, opens it (on
  // the search path given) and wires everything to the edited file
  // C:\ws\App.pkg.
  void Open(std::initializer_list<const char*> files, const std::string& searchPath = "C:\\ws") {
    static int count = 0;
    dbName = "C:\\ws\\WS" + std::to_string(++count) + ".mtd";
    {
      cmd::CVMXCodeMetadataDatabase ws(dbName, searchPath);
      for (const char* f : files) ws.ParseFile(f);
    }
    VARIANT_BOOL opened = VARIANT_FALSE;
    BSTR name = utils::ToBSTR(dbName), path = utils::ToBSTR(searchPath), file = utils::ToBSTR("C:\\ws\\App.pkg");
    ASSERT_EQ(metadata->OpenDatabase(name, path, &opened), S_OK);
    ASSERT_TRUE(opened);
    ASSERT_EQ(cds->put_FileName(file), S_OK);
    SysFreeString(name);
    SysFreeString(path);
    SysFreeString(file);
    ASSERT_EQ(metadata->QueryInterface(ICDSConnection::IID_, metadataLink.putVoid()), S_OK);
    ASSERT_EQ(metadataLink->Connect(cds.get()), S_OK);
    host.SetCodeMetadata(metadata.get());
    Wire();
  }
  // The text in the editor and in the tree, the caret at (line, column).
  void Edit(const std::string& text, int32_t line, int32_t column) {
    host.LoadText(text);
    ASSERT_TRUE(host.SetCaret(line, column)) << line << ":" << column;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    cds->ParseEditorBuffer(VARIANT_FALSE, 0, &parsed);
  }
};

}  // namespace completetest
