// The class and data-type slots of the service with an open metadata
// database: a class list with no class type asked for, and the lists
// without a database.
#include <fstream>

#include "ServiceFixture.h"
#include "platform/registry/registry.h"
#include "utils/bstrconv.h"

namespace completetest {
namespace {

// A workspace database over a temporary drive C: whose base database is
// made by mtdtool; the edited tree is C:\ws\E.pkg, which uses Lib.
class ServiceWithDatabase : public Service {
 protected:
  void SetUp() override {
    // The base set-up must run first: it creates `dir`, which becomes drive C: here, and points
    // the registry at it before the key below is written.
    Service::SetUp();
    setenv("VX_DRIVE_C", dir.c_str(), 1);
    std::filesystem::create_directories(dir / "prod/Lib");
    std::filesystem::create_directories(dir / "ws");
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const char prod[] = "C:\\prod\\";
    // The size counts the terminating null, as REG_SZ data does: eight characters and the null
    // make 9 bytes.
    ASSERT_EQ(RegSetValueExA(key, "VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(prod), sizeof prod), 0);
    RegCloseKey(key);
    Write("prod/Base.pkg", "Class cObject\nEnd_Class\n");
    const std::string tool = std::string(std::getenv("VX_BUILD_DIR")) + "/bin/mtdtool";
    // The tool is a child process and inherits the drive and registry variables set above, so
    // these must be in place by now. The single quotes keep the shell from eating the backslashes.
    ASSERT_EQ(std::system((tool + " base 'C:\\prod\\Base.pkg' 'C:\\prod\\Lib\\BaseMetadata.mtd' >/dev/null").c_str()),
              0);
    // One class of each kind: cWindow has no tag and counts as normal, while a ClassType tag marks
    // the class after it, cShape as abstract and cMixin as mixin.
    Write("ws/Lib.pkg",
          "Class cWindow\nEnd_Class\n{ ClassType = Abstract }\nClass cShape\nEnd_Class\n"
          "{ ClassType = Mixin }\nClass cMixin\nEnd_Class\nDefine tCount for Integer\n");
    Write("ws/E.pkg", "Use Lib\n");
    VARIANT_BOOL opened = VARIANT_FALSE;
    ASSERT_EQ(metadata->OpenDatabase(Text("C:\\ws\\WS.mtd").b, Text("C:\\ws").b, &opened), S_OK);
    ASSERT_NE(opened, VARIANT_FALSE);
    ASSERT_EQ(cds->put_FileName(Text("C:\\ws\\E.pkg").b), S_OK);
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // The same text as E.pkg on disk, so the tree in memory and the named file agree.
    ASSERT_EQ(cds->ParseString(Text("Use Lib\n").b, 0, 0, &parsed), S_OK);
    ASSERT_NE(parsed, VARIANT_FALSE);
    ComRef<ICDSConnection> link;
    ASSERT_EQ(metadata->QueryInterface(ICDSConnection::IID_, link.putVoid()), S_OK);
    ASSERT_EQ(link->Connect(cds.get()), S_OK);
    Wire();
  }
  void TearDown() override {
    Service::TearDown();
    unsetenv("VX_DRIVE_C");
  }
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(dir / relative, std::ios::binary) << text;
  }
  // Owns a BSTR for the length of one call: the temporary lives until the full expression ends, so
  // the string outlasts the call and is then freed.
  struct Text {
    BSTR b;
    explicit Text(const char* s) : b(utils::ToBSTR(s)) {}
    ~Text() { SysFreeString(b); }
  };
  static std::vector<std::string> Names(const CompletionList& list) {
    std::vector<std::string> out;
    for (const CompletionItem& item : list.items) out.push_back(item.text + "/" + std::to_string(item.image));
    return out;
  }
};

// Each row switches the three class kinds on or off and may name a class to leave out. Results
// come in a fixed order, the base database's cObject before the classes of Lib.pkg in source
// order. The exclusion heeds case: "cWindow" removes that class, "CWINDOW" removes nothing.
TEST_F(ServiceWithDatabase, ClassListsFollowTheTypesAskedFor) {
  CodeComplete& real = *service;
  ListRequest request;
  struct Case {
    bool normal, abstract, mixin;
    const char* excluded;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {false, false, false, "", {}},
      {true, true, true, "", {"cObject/0", "cWindow/0", "cShape/0", "cMixin/0"}},
      {false, true, true, "", {"cShape/0", "cMixin/0"}},
      {true, false, false, "cWindow", {"cObject/0"}},
      {true, false, false, "CWINDOW", {"cObject/0", "cWindow/0"}},
  };
  for (const Case& c : cases) {
    hintwise::ClassRefAction action;
    action.option1 = c.normal, action.option2 = c.abstract, action.option3 = c.mixin;
    action.value = c.excluded;
    // The qualified name bypasses virtual dispatch, so the service's own slot answers, whatever
    // TestComplete overrides.
    const CompletionList list = real.CodeComplete::OnClassRef(action, &request);
    EXPECT_EQ(Names(list), c.want) << c.normal << c.abstract << c.mixin << " " << c.excluded;
    EXPECT_EQ(list.caption, "");
  }
  const CompletionList types = real.CodeComplete::OnDataTypeRef({}, &request);
  // Only the count and both ends are checked: 22 types come before tCount, the one Lib.pkg
  // defines.
  ASSERT_EQ(types.items.size(), 23u);
  EXPECT_EQ(types.items.front().text, "Boolean");
  EXPECT_EQ(types.items.back().text, "tCount");
  EXPECT_EQ(types.caption, "");
}

TEST_F(Service, WithoutAnOpenDatabaseTheClassAndTypeListsAreEmpty) {
  Wire();
  CodeComplete& real = *service;
  ListRequest request;
  hintwise::ClassRefAction all;
  // All three kinds are asked for, so the empty list comes from the unopened database and not from
  // the filter.
  all.option1 = all.option2 = all.option3 = true;
  EXPECT_TRUE(real.CodeComplete::OnClassRef(all, &request).items.empty());
  EXPECT_TRUE(real.CodeComplete::OnDataTypeRef({}, &request).items.empty());
}

}  // namespace
}  // namespace completetest
