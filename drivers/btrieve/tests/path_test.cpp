// Data files by path: the search along the open path, existence, last-write
// times, and delete and rename with their "^" extension files, the folder
// compared before and after.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "btrfixture.h"

namespace {
// Lets a test compare a folder's whole contents, so that a file wrongly removed, left behind or
// renamed shows up. The names are sorted because directory iteration has no fixed order, and
// subfolders are listed too. Expected lists must follow byte order, where "^" comes after the
// capital letters: CUST.IDX stands before CUST.^01. The tests create files in the fixture's
// folder, call one path function and then check its result, the pending text or the listing.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST_F(BtrTest, PathSearchAlongTheFolders) {
  std::filesystem::create_directories(path("b"));
  writeFile("b/CUST.BTR", "x");
  // Folder a does not exist and is passed over. The blank after the semicolon and the closing
  // backslash must not show up in the path found.
  std::string list = path("a") + "; " + path("b") + "\\";
  char found[BTR_PATH_SIZE];
  char* name = nullptr;
  int32_t n = mxbtrPathSearch(list.c_str(), "cust", ".btr", sizeof found, found, &name);
  ASSERT_GT(n, 0);
  // The match ignores case, but the result keeps the caller's spelling: CUST.BTR on disk comes
  // back as cust.btr.
  EXPECT_EQ(std::string(found), path("b") + "\\cust.btr");
  EXPECT_STREQ(name, "cust.btr");
  EXPECT_EQ(mxbtrPathSearch(list.c_str(), "none", ".btr", sizeof found, found, &name), 0);
  // A buffer too small finds nothing rather than a cut path.
  EXPECT_EQ(mxbtrPathSearch(list.c_str(), "cust", ".btr", 8, found, nullptr), 0);
  // A name with a folder is looked for there alone.
  EXPECT_GT(mxbtrPathSearch("", (path("b") + "\\CUST").c_str(), ".BTR", sizeof found, found, nullptr), 0);
}

TEST_F(BtrTest, FileExistsAndItsTime) {
  writeFile("CUST.BTR", "x");
  EXPECT_TRUE(mxbtrFileExists("CUST.BTR"));  // along the open path
  EXPECT_TRUE(mxbtrFileExists(path("CUST.BTR").c_str()));
  EXPECT_FALSE(mxbtrFileExists("OTHER.BTR"));
  EXPECT_FALSE(mxbtrFileExists((path("sub") + "\\CUST.BTR").c_str()));
  int64_t time = -1;
  EXPECT_EQ(mxbtrFileTime(path("CUST.BTR").c_str(), &time), 0);
  EXPECT_GT(time, 0);
  EXPECT_EQ(mxbtrFileTime(path("OTHER.BTR").c_str(), &time), -1);
  // A failed call sets the time to 0 instead of leaving the earlier value.
  EXPECT_EQ(time, 0);
  // One name form on this platform.
  char name[BTR_PATH_SIZE];
  std::snprintf(name, sizeof name, "%s", "C:\\Long Folder Name\\Customer File.BTR");
  mxbtrPathShort(name);
  mxbtrPathLong(name);
  EXPECT_STREQ(name, "C:\\Long Folder Name\\Customer File.BTR");
}

TEST_F(BtrTest, DeleteWithExtensionFiles) {
  // CUSTOMER.^01 guards against matching by prefix alone, and CUST.IDX against taking every file
  // with the same base name.
  for (const char* name : {"CUST.BTR", "CUST.^01", "CUST.^02", "CUST.IDX", "CUSTOMER.^01", "OTHER.^01"})
    writeFile(name, "x");
  EXPECT_EQ(mxbtrFileRemove(path("CUST.BTR").c_str(), 1), 0);
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"CUST.IDX", "CUSTOMER.^01", "OTHER.^01"}));
  writeFile("CUST.BTR", "x");
  writeFile("CUST.^01", "x");
  EXPECT_EQ(mxbtrFileRemove(path("CUST.BTR").c_str(), 0), 0);
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"CUST.IDX", "CUST.^01", "CUSTOMER.^01", "OTHER.^01"}));
  // CUST.^01 is still there, but without the main file the call fails and removes nothing.
  EXPECT_EQ(mxbtrFileRemove(path("CUST.BTR").c_str(), 1), BTRERR_FILE_NOT_FOUND);
  EXPECT_EQ(pendingText(), path("CUST.BTR"));
  EXPECT_EQ(listing(dir_).size(), 4u);
}

TEST_F(BtrTest, RenameWithExtensionFiles) {
  std::filesystem::create_directories(path("to"));
  // OLD.^AB shows that the part after "^" need not be digits, and OLDER.^01 has to stay where it
  // is.
  for (const char* name : {"OLD.BTR", "OLD.^01", "OLD.^AB", "OLDER.^01"}) writeFile(name, name);
  EXPECT_EQ(mxbtrFileRename(path("OLD.BTR").c_str(), (path("to") + "\\NEW.BTR").c_str()), 0);
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"OLDER.^01", "to"}));
  EXPECT_EQ(listing(path("to")), (std::vector<std::string>{"NEW.BTR", "NEW.^01", "NEW.^AB"}));
  // Never over an existing file.
  writeFile("A.BTR", "a");
  writeFile("to/B.BTR", "b");
  EXPECT_EQ(mxbtrFileRename(path("A.BTR").c_str(), path("to/B.BTR").c_str()), BTRERR_CANNOT_RENAME);
  EXPECT_EQ(pendingText(), path("A.BTR"));
  clearErrors();
  // A missing source gives the same error as an existing target.
  EXPECT_EQ(mxbtrFileRename(path("MISSING.BTR").c_str(), path("X.BTR").c_str()), BTRERR_CANNOT_RENAME);
  EXPECT_EQ(listing(path("to")), (std::vector<std::string>{"B.BTR", "NEW.BTR", "NEW.^01", "NEW.^AB"}));
}
