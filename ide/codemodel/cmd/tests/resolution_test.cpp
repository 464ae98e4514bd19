#include <gtest/gtest.h>

#include <stdexcept>

#include "TestTree.h"
#include "cmd/CVMXCodeMetadataDatabase.h"
#include "cmd/FileTime.h"
#include "platform/registry/registry.h"

namespace {

using namespace cmd;

// GetFullPath's answer as one text: "full|relative" or the error.
std::string Resolve(const CVMXCodeMetadataDatabase& db, const std::string& name) {
  // Hits and failures both become one string, so a single table can hold them side by side. An
  // exception that is not a std::runtime_error passes through and fails the test.
  try {
    FilePath p = db.GetFullPath(name);
    return p.first + "|" + p.second;
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

class Resolution : public ::testing::Test {
 protected:
  cmdtest::TestTree tree;
  CVMXCodeMetadataDatabase db;
  void SetUp() override {
    tree.Write("ws/app/Window.pkg");
    tree.Write("ws/app/Common.pkg");
    tree.Write("ws/Common.pkg");
    tree.Write("ws/Window.inc");
    tree.Write("ws/lib.old/Window.pkg");
    tree.Write("ws/lib.old/Window");
    tree.Write("ws/app/sub/x.pkg");
    tree.Write("wsx/y.pkg");
    std::filesystem::create_directories(tree.Path("ws/Folder.pkg"));
    // The first directory is given with a trailing backslash and the second without, and app comes
    // before its own parent ws.
    db.SetSearchPath("C:\\ws\\app\\;C:\\ws");
  }
};

// Directories are split at semicolons, lose their trailing backslashes and are dropped when
// nothing is left. Blanks count as part of the name: " a " stays as it is and differs from "a",
// while b with three backslashes becomes "b".
TEST_F(Resolution, SearchPathDirectories) {
  struct Case {
    const char* path;
    std::vector<std::string> dirs;
  };
  const Case cases[] = {
      {"C:\\ws\\app\\;C:\\ws", {"C:\\ws\\app", "C:\\ws"}},
      {";;\\;\\\\;", {}},
      {" a ;b\\\\\\;;a", {" a ", "b", "a"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // A new path replaces the old list: the last case, an empty path, has to clear the three
    // directories of the case before it.
    db.SetSearchPath(c.path);
    EXPECT_EQ(db.searchPath, c.dirs) << c.path;
  }
}

// A name without an extension gets ".pkg". The extension is sought behind the last backslash, so
// lib.old\Window becomes lib.old\Window.pkg, but a forward slash does not end the search and
// lib.old/Window stays unchanged. The directory part of the answer is spelled as in the search
// path and the rest as in the question: WINDOW gives WINDOW.pkg. Absolute names fail with a
// different message than relative ones, also when the directory fits and the file is missing.
TEST_F(Resolution, GetFullPath) {
  struct Case {
    const char* name;
    const char* result;
  };
  const Case cases[] = {
      {"", "Unable to find file: "},
      {"Window", "C:\\ws\\app\\Window.pkg|Window.pkg"},
      {"WINDOW", "C:\\ws\\app\\WINDOW.pkg|WINDOW.pkg"},
      {"Window.inc", "C:\\ws\\Window.inc|Window.inc"},
      {"lib.old\\Window", "C:\\ws\\lib.old\\Window.pkg|lib.old\\Window.pkg"},
      {"lib.old/Window", "C:\\ws\\lib.old/Window|lib.old/Window"},
      {"C:\\WS\\APP\\sub\\x.pkg", "C:\\ws\\app\\sub\\x.pkg|sub\\x.pkg"},
      {"C:\\ws\\app/sub/x", "C:\\ws\\app\\sub/x.pkg|sub/x.pkg"},
      {"C:\\wsx\\y.pkg", "File is not within path: C:\\wsx\\y.pkg"},
      {"C:\\ws\\gone", "File is not within path: C:\\ws\\gone.pkg"},
      {"C:\\ws", "File is not within path: C:\\ws.pkg"},
      {"Common", "C:\\ws\\app\\Common.pkg|Common.pkg"},  // the first directory wins
      {"Missing", "Unable to find file: Missing.pkg"},
      {"Folder", "Unable to find file: Folder.pkg"},  // a directory does not open as a file
  };
  for (const auto& c : cases) EXPECT_EQ(Resolve(db, c.name), c.result) << c.name;

  // Nothing but separators leaves no directory, so even an absolute name of an existing file lies
  // outside the path.
  db.SetSearchPath(";\\;;\\\\");
  EXPECT_TRUE(db.searchPath.empty());
  EXPECT_EQ(Resolve(db, "Window"), "Unable to find file: Window.pkg");
  EXPECT_EQ(Resolve(db, "C:\\ws\\Window.inc"), "File is not within path: C:\\ws\\Window.inc");
}

// The modification times serve as marks that tell the records apart. The lookup ignores case and
// adds ".pkg" as GetFullPath does, so "window" finds record 2 and not the .inc record 4. An
// absolute name is first reduced to the relative one: C:\ws\app\SUB\x.pkg leads to sub\x.pkg,
// record 3.
TEST_F(Resolution, FindFile) {
  db.files[""].modificationTime = 1;
  db.files["Window.pkg"].modificationTime = 2;
  db.files["sub\\x.pkg"].modificationTime = 3;
  db.files["Window.inc"].modificationTime = 4;
  struct Case {
    const char* name;
    int time;  // of the record found, 0 for none
  };
  const Case cases[] = {
      {"", 1},
      {"window", 2},
      {"WINDOW.PKG", 2},
      {"Window.inc", 4},
      {"Other", 0},
      {"C:\\ws\\app\\SUB\\x.pkg", 3},
      {"C:\\wsx\\y.pkg", 0},
  };
  for (const auto& c : cases) {
    FileInfo* f = db.FindFileInfo(c.name);
    // No record carries the time 0, so 0 can stand for "not found".
    EXPECT_EQ(f ? f->modificationTime : 0, c.time) << c.name;
  }
  // An absolute name finds its record only while the file is there.
  std::filesystem::remove(tree.Path("ws/app/sub/x.pkg"));
  EXPECT_EQ(db.FindFile("C:\\ws\\app\\sub\\x.pkg"), db.files.end());
  // The record was left in place, and a relative name finds it without the file on disk.
  EXPECT_NE(db.FindFile("sub\\x.pkg"), db.files.end());
}

// Structs and type aliases count as types, classes and class aliases as classes, in each case
// whatever the letter case. A name that is neither, such as U_Button or Long, answers false to
// both questions.
TEST_F(Resolution, TypeAndClassNames) {
  db.files["other.pkg"].structs["tPoint"].name = "tPoint";
  db.files["other.pkg"].aliasTypes["tCount"].aliasedType = "Integer";
  db.files["other.pkg"].classes["cButton"].name = "cButton";
  db.files["other.pkg"].aliasClasses["Button"].aliasedClass = "cButton";
  // The records were filled by hand, so the indices are rebuilt before names are asked for.
  db.RebuildIndices();
  struct Case {
    const char* name;
    bool type, cls;
  };
  const Case cases[] = {
      {"integer", true, false}, {"ROWID", true, false},  {"UShort", true, false},
      {"TPOINT", true, false},  {"tcount", true, false}, {"cButton", false, true},
      {"button", false, true},  {"U_Button", false, false}, {"Long", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db.IsTypeName(c.name), c.type) << c.name;
    EXPECT_EQ(db.IsClassName(c.name), c.cls) << c.name;
  }
  // Size and order of the list are fixed here; a new builtin type has to be counted in.
  std::vector<std::string> builtins = GetBuiltinDataTypes();
  ASSERT_EQ(builtins.size(), 22u);
  EXPECT_EQ(builtins.front(), "Boolean");
  EXPECT_EQ(builtins[5], "RowId");
  EXPECT_EQ(builtins.back(), "UShort");
  // Equal addresses show that the database hands out its own symbols and not a copy.
  EXPECT_EQ(db.GetConditionalSymbols(), &db.conditionalSymbols);
}

// The registry value of the product directory.
void SetRootDir(DWORD type, const std::string& value) {
  // The create call also opens a key that exists, so the function can be called again to replace
  // the value. A failing ASSERT leaves this helper only; the calling test goes on.
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  // The size includes the terminating null. The bytes are written the same way for each type, so
  // REG_BINARY differs from REG_SZ by its type alone.
  ASSERT_EQ(RegSetValueExA(key, "VMXRootDir", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            0);
  RegCloseKey(key);
}

TEST_F(Resolution, BaseMetadataPath) {
  // Expects that no value is set yet, so it has to stay in front of the first SetRootDir.
  EXPECT_EQ(CVMXCodeMetadataDatabase::GetBaseMetadataPath(), "");
  struct Case {
    DWORD type;
    std::string value;
    std::string path;
  };
  // The file name is appended with no separator added, and the variable in a REG_EXPAND_SZ value
  // is not expanded. With its terminating null, a text of 259 characters takes 260 bytes and is
  // the longest that is read; 260 characters need 261 bytes and give an empty path.
  const Case cases[] = {
      {REG_SZ, "C:\\prod\\", "C:\\prod\\Lib\\BaseMetadata.mtd"},
      {REG_SZ, "C:\\prod", "C:\\prodLib\\BaseMetadata.mtd"},  // joined as written
      {REG_EXPAND_SZ, "%ROOT%\\", "%ROOT%\\Lib\\BaseMetadata.mtd"},
      {REG_BINARY, "C:\\prod\\", ""},
      {REG_SZ, std::string(259, 'd'), std::string(259, 'd') + "Lib\\BaseMetadata.mtd"},
      {REG_SZ, std::string(260, 'd'), ""},  // does not fit the 260 bytes
  };
  for (const auto& c : cases) {
    SetRootDir(c.type, c.value);
    EXPECT_EQ(CVMXCodeMetadataDatabase::GetBaseMetadataPath(), c.path) << c.value;
  }
}

// Walks through the checks in the order they fail: first the record with the empty name, then the
// file, then the comparison of times. Each step removes one obstacle, so the steps cannot be
// reordered.
TEST_F(Resolution, CheckBaseMetadata) {
  auto check = [&] {
    try {
      db.CheckBaseMetadata();
      return std::string("ok");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(check(), "Missing base metadata information");
  // Looking the record up with [] creates it, which is enough to pass the first check.
  db.files[""];
  EXPECT_EQ(check(), "Unable to locate system base metadata database");  // no registry value
  SetRootDir(REG_SZ, "C:\\prod\\");
  EXPECT_EQ(check(), "Unable to locate system base metadata database");  // no file
  // Written in another letter case than the path that is asked for, so the file must be found
  // regardless of case.
  tree.Write("prod/LIB/basemetadata.mtd");
  tree.SetTime("prod/LIB/basemetadata.mtd", 0);
  EXPECT_EQ(check(), "Unable to locate system base metadata database");  // time 0

  struct Case {
    std::int64_t fileTime;
    std::int32_t recordTime;
    const char* result;
  };
  const std::int64_t y2040 = 2208988800;  // 2040-01-01
  // The times must be equal: a record one second newer than the file is out of date too. The last
  // row shows that a time beyond 32 bits is not stored as the largest 32-bit value.
  const Case cases[] = {
      {1700000000, 1700000000, "ok"},
      {1700000000, 1700000001, "Base metadata out of date"},
      {y2040, StoredFileTime(y2040), "ok"},
      {y2040, 2147483647, "Base metadata out of date"},
  };
  for (const auto& c : cases) {
    tree.SetTime("prod/LIB/basemetadata.mtd", c.fileTime);
    db.files[""].modificationTime = c.recordTime;
    EXPECT_EQ(check(), c.result) << c.fileTime;
  }
}

// The time 2208988800 exceeds 2147483647, so the stored form keeps its low 32 bits, which read as
// the signed number -2085978496. SameFileTime has to accept that as the same time. A missing file
// gives no value instead of 0.
TEST_F(Resolution, FileTimesAfter2038) {
  tree.Write("late.pkg");
  tree.SetTime("late.pkg", 2208988800);
  std::optional<std::int64_t> t = ReadFileTime("C:\\LATE.PKG");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t, 2208988800);
  EXPECT_EQ(StoredFileTime(*t), static_cast<std::int32_t>(2208988800u));
  EXPECT_TRUE(SameFileTime(StoredFileTime(*t), *t));
  EXPECT_FALSE(ReadFileTime("C:\\missing.pkg").has_value());
}

TEST(DatabaseDocument, OwnsItsLineMap) {
  CVMXCodeMetadataDatabase db;
  CVMXCodeMetadataDatabase::CDocument doc(&db, "Window.pkg");
  EXPECT_EQ(doc.database, &db);
  EXPECT_EQ(doc.relativeName, "Window.pkg");
  ASSERT_NE(doc.LineMap(), nullptr);
  doc.SetNodeStartLine(doc.Root(), 3);
  EXPECT_EQ(doc.LineMap()->FindLine(doc.Root()->startLineId), 3);
}

}  // namespace
