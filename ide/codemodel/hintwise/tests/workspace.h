// Test helper: a database over a temporary drive C: with the search path
// C:\ws and the workspace files written there.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "cmd/CVMXCodeMetadataDatabase.h"

// A test calls Make first, and db then holds what parsing the one named file brought in. The db
// member outlives TearDown, because the fixture object is destroyed after it, so db must not need
// the files again by then.
class Workspace : public ::testing::Test {
 protected:
  std::filesystem::path root;
  cmd::CVMXCodeMetadataDatabase db;

  // Writes each file below ws/ and parses `parse` into the database.
  void Make(const std::map<std::string, std::string>& files, const std::string& parse) {
    char tmpl[] = "/tmp/hintwiseXXXXXX";
    // ASSERT_NE returns from Make alone and needs a void function; the calling test runs on. root
    // is still empty at that point, which TearDown relies on.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    // Drive C must point at root before ParseFile below, since the search path is given as a C:
    // path.
    setenv("VX_DRIVE_C", root.c_str(), 1);
    for (const auto& [name, text] : files) {
      std::filesystem::create_directories((root / "ws" / name).parent_path());
      // The temporary stream closes at the end of this statement, so the text is on disk before
      // parsing. Binary mode keeps the line feeds as written.
      std::ofstream(root / "ws" / name, std::ios::binary) << text;
    }
    db.SetSearchPath("C:\\ws");
    db.ParseFile(parse);
  }
  void TearDown() override {
    unsetenv("VX_DRIVE_C");
    // Skipped when mkdtemp failed or Make was never called, as there is then no directory to
    // remove.
    if (!root.empty()) std::filesystem::remove_all(root);
  }
};

// The workspace of the reference and definition tests.
inline const std::map<std::string, std::string>& ReferenceWorkspace() {
  // Names repeat on purpose of lookup: Go is a procedure, a function, an external function, a
  // method, a set procedure and a property, and v is both a struct member and a global variable.
  // No other file here names Other.pkg.
  static const std::map<std::string, std::string> files = {
      {"Defs.pkg",
       "Struct tInner\n  Integer b\n  String c\nEnd_Struct\n"
       "Struct tOuter\n  tInner a\n  Integer z\nEnd_Struct\n"
       "Struct tRow\n  tOuter v\n  String[2] s\nEnd_Struct\n"
       "Global_Variable tRow[5] vArr\n"
       "Global_Variable tOuter v\n"
       "Class cCustomer\nEnd_Class\n"
       "Define cAlias for cCustomer\n"
       "Define tInt for Integer\n"
       "#Replace C_MAX 100\n"
       "Object oMain is a cCustomer\n  Procedure Go\n  End_Procedure\nEnd_Object\n"
       "Procedure Go\nEnd_Procedure\n"
       "Function Go Global Returns Integer\nEnd_Function\n"
       "External_Function Go \"Go\" k.dll Returns Integer\n"},
      {"Customer.fd", "#Replace CUSTOMER.NAME |FS1,2\n#Replace CUSTOMER.CITY |FS1,3\n"},
      {"App.pkg",
       "Use Defs\nOpen Customer\n"
       "Class cOrder is a cCustomer\n"
       "  Procedure Go\n  End_Procedure\n"
       "  Procedure Set Go Integer i\n  End_Procedure\n"
       "  Property Integer Go 0\n"
       "End_Class\n"},
      {"Other.pkg", "Class cElsewhere\nEnd_Class\n"},
  };
  return files;
}
