// The folder listing on a temporary drive C:.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "utils/FolderEntries.h"

namespace {

namespace fs = std::filesystem;

// VX_DRIVE_C points drive C: at a fresh directory, so "C:\\s" in a test is dir/s on disk. The
// variable belongs to the whole process, so two of these tests must not run at once in it.
class Folders : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/vxfoldersXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_DRIVE_C", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_DRIVE_C");
    fs::remove_all(dir);
  }
  void Touch(const std::string& relative) {
    fs::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative) << "x";
  }
  // Keeps the listing's order and marks folders with "/", so one comparison checks names, order
  // and kind.
  static std::vector<std::string> Names(const std::vector<utils::FolderEntry>& entries) {
    std::vector<std::string> out;
    for (const utils::FolderEntry& e : entries) out.push_back(e.name + (e.isFolder ? "/" : ""));
    return out;
  }
};

TEST_F(Folders, ExtensionsCompareWithoutRegardToCaseAtTheNamesEnd) {
  // "main.pkg.bak" and "pkg" do not end in ".pkg"; ".pkg" does, though nothing stands before the
  // dot.
  for (const char* name : {"Main.PKG", ".pkg", "main.pkg.bak", "notes.txt", "b.inc", "pkg"}) Touch(std::string("s/") + name);
  fs::create_directories(dir / "s/Lib");
  const std::vector<std::string> search{"C:\\s"};
  EXPECT_EQ(Names(utils::ListFolderEntries(search, "", {".pkg", ".inc"}, false)),
            (std::vector<std::string>{".pkg", "b.inc", "Main.PKG"}));
  EXPECT_EQ(Names(utils::ListFolderEntries(search, "", {".pkg"}, true)),
            (std::vector<std::string>{".pkg", "Lib/", "Main.PKG"}));
  EXPECT_EQ(Names(utils::ListFolderEntries(search, "", {}, true)), (std::vector<std::string>{"Lib/"}))
      << "no extensions: folders only";
  EXPECT_TRUE(utils::ListFolderEntries(search, "", {}, false).empty());
}

TEST_F(Folders, SubfoldersUnderEverySearchDirectoryInPathOrderWithDuplicates) {
  Touch("d1/Sub/b.pkg");
  Touch("d1/Sub/A.pkg");
  Touch("d1/Sub/a.pkg");
  // Lower-case "sub" must still be found when "Sub" is asked for.
  Touch("d2/sub/b.pkg");
  fs::create_directories(dir / "d2/sub/Deeper");
  Touch("d1/top.pkg");
  const std::vector<std::string> search{"C:\\d1", "C:\\missing", "C:\\d2"};
  EXPECT_EQ(Names(utils::ListFolderEntries(search, "Sub", {".pkg"}, true)),
            (std::vector<std::string>{"A.pkg", "a.pkg", "b.pkg", "b.pkg", "Deeper/"}));
  EXPECT_TRUE(utils::ListFolderEntries(search, "Nowhere", {".pkg"}, true).empty());
  EXPECT_TRUE(utils::ListFolderEntries({"Q:\\no drive"}, "", {".pkg"}, true).empty());
}

TEST_F(Folders, AnUnreadableDirectoryGivesNothingAndALargeOneIsListedWhole) {
  Touch("big/keep.pkg");
  // With keep.pkg this makes 10001 files.
  for (int i = 0; i < 10000; ++i) std::ofstream(dir / "big" / ("f" + std::to_string(i) + ".pkg"));
  EXPECT_EQ(utils::ListFolderEntries({"C:\\big"}, "", {".PKG"}, false).size(), 10001u);
  Touch("locked/a.pkg");
  fs::permissions(dir / "locked", fs::perms::none);
  // Root reads the directory whatever its mode, so the check is waived for it.
  EXPECT_TRUE(utils::ListFolderEntries({"C:\\locked"}, "", {".pkg"}, true).empty() || geteuid() == 0);
  // Gives the access back so that TearDown can remove the directory.
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

}  // namespace
