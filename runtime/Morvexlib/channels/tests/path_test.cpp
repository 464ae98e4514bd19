/*
 * Checks how file names are searched for, split into parts, rebuilt and prepared, comparing the
 * results with tables of expected strings. The search list and the run over candidates are state
 * held between calls: one call with a name starts a run, and calls with null go on until null
 * comes back. Tests that set a list free it again, and the end of the candidate test needs it to
 * be gone.
 */
#include <gtest/gtest.h>

#include "platform/module/module.h"

#include <cstring>
#include <string>
#include <vector>

#include "fileio.h"
#include "mxerror.h"

namespace {
// The texts are copied in list order, so a comparison checks order too and the result outlives the
// list.
std::vector<std::string> listDirs() {
  std::vector<std::string> v;
  for (PATH_NODE_T* p = pathGetSearchList(); p; p = p->next) v.push_back(p->directory);
  return v;
}

std::vector<std::string> candidates(const char* name) {
  std::vector<std::string> v;
  for (const char* c = pathNextCandidate(name); c; c = pathNextCandidate(nullptr)) v.push_back(c);
  return v;
}
}  // namespace

TEST(PathSearchList, BuiltFromPathText) {
  // Blank pieces between semicolons vanish. A backslash is added unless the piece already ends in
  // a backslash, slash, colon or closing bracket: "a b" becomes "a b\", while "c:" and "d/" stay.
  struct CASE_T { const char* text; std::vector<std::string> dirs; } cases[] = {
      {"dir1;;dir2\\; ", {"dir1\\", "dir2\\"}},
      {"a b;c:;[x];d/", {"a b\\", "c:", "[x]", "d/"}},
      {";;  ", {}},
      {"", {}},
  };
  for (const CASE_T& c : cases) {
    // A new list replaces the one before; if it added to it, the third case could not come out
    // empty.
    ASSERT_EQ(pathSetSearchList(c.text), 0);
    EXPECT_EQ(listDirs(), c.dirs) << c.text;
  }
  pathFreeSearchList();
}

TEST(PathCandidates, PlainNamesRunOverTheListOthersOnlyThemselves) {
  pathSetSearchList("one;two\\");
  // Trailing blanks of the name are dropped before it is joined to a directory.
  EXPECT_EQ(candidates("file.dat  "), (std::vector<std::string>{"one\\file.dat", "two\\file.dat"}));
  EXPECT_EQ(candidates("sub\\file.dat"), (std::vector<std::string>{"sub\\file.dat"}));
  EXPECT_EQ(candidates("C:file.dat"), (std::vector<std::string>{"C:file.dat"}));
  EXPECT_EQ(pathNextCandidate(nullptr), nullptr);
  std::string longDir(258, 'd');
  pathSetSearchList((longDir + ";x").c_str());
  EXPECT_EQ(candidates("ab"), (std::vector<std::string>{"x\\ab"}));  // 259 + 2 reaches 261: skipped
  pathFreeSearchList();
  // Without a list: the current directory, then the runtime's own directory.
  char runtimeDir[FIO_CANDIDATE_SIZE];
  ASSERT_TRUE(platRuntimeDirectory(runtimeDir, sizeof runtimeDir));
  EXPECT_EQ(candidates("file.dat"), (std::vector<std::string>{"file.dat", std::string(runtimeDir) + "/file.dat"}));
  EXPECT_EQ(candidates("sub/file.dat"), (std::vector<std::string>{"sub/file.dat"}));
}

TEST(PathSplit, PartsOfNames) {
  // The extension starts at the last dot behind the directory, so the dot in "dir.d/file" does not
  // count, and a name's leading dot opens no extension.
  struct CASE_T { const char *name, *drive, *dir, *base, *ext; } cases[] = {
      {"C:\\dir\\file.tar.gz", "C:", "\\dir\\", "file.tar", "gz"},
      {".profile", "", "", "profile", ""},
      {"dir.d/file", "", "dir.d/", "file", ""},
      {"name.", "", "", "name", ""},
      {"LPT1:", "LPT1:", "", "", ""},
      {"a.b.c", "", "", "a.b", "c"},
  };
  for (const CASE_T& c : cases) {
    char d[FIO_PART_SIZE], r[FIO_PART_SIZE], b[FIO_PART_SIZE], e[FIO_PART_SIZE];
    pathSplit(c.name, d, r, b, e);
    EXPECT_STREQ(d, c.drive) << c.name;
    EXPECT_STREQ(r, c.dir) << c.name;
    EXPECT_STREQ(b, c.base) << c.name;
    EXPECT_STREQ(e, c.ext) << c.name;
  }
}

TEST(PathHelpers, RebuildNames) {
  char n[FIO_NAME_SIZE] = ".profile";
  pathStripExtension(n);
  EXPECT_STREQ(n, "profile");
  pathSetExtension("C:\\db\\cust.dat", n, ".idx");
  EXPECT_STREQ(n, "C:\\db\\cust.idx");
  std::strcpy(n, "C:\\db\\cust.dat");
  pathGetFileName(n);
  EXPECT_STREQ(n, "cust.dat");
  std::strcpy(n, "C:\\db\\cust.dat");
  pathGetDirectory(n);
  EXPECT_STREQ(n, "C:\\db\\");
  std::strcpy(n, "old/dir/cust.dat");
  pathInDirectory(n, "new");
  EXPECT_STREQ(n, "new\\cust.dat");
  // An empty directory leaves the name untouched.
  pathInDirectory(n, "");
  EXPECT_STREQ(n, "new\\cust.dat");
  std::string longName(300, 'a');
  // 300 letters and ".x" do not fit, so the result is cut to FIO_NAME_MAX.
  pathSetExtension(longName.c_str(), n, ".x");
  EXPECT_EQ(std::strlen(n), FIO_NAME_MAX);
}

TEST(FioName, PreparationOfDeviceDriveAndBadNames) {
  struct CASE_T { const char* in; bool ok; const char* out; } cases[] = {
      {"PRN:", true, "PRN"}, {"C:", true, "C:"}, {"a/b/c.txt", true, "a\\b\\c.txt"},
      {"COM1:x", true, "COM1:x"}, {"abcdefghijklmnopqrstuvwxyz:x", false, ""},
  };
  for (const CASE_T& c : cases) {
    FIO_FILE_T f;
    char name[FIO_NAME_SIZE];
    std::strcpy(name, c.in);
    // The name is rewritten in place as well as put into f.name, so it must be a writable array.
    EXPECT_EQ(fioPrepareName(&f, name), c.ok) << c.in;
    if (c.ok) {
      EXPECT_STREQ(f.name, c.out);
      EXPECT_STREQ(name, c.out);
    }
  }
  EXPECT_FALSE(fioValidName(std::string(260, 'n').c_str()));
  EXPECT_TRUE(fioValidName((std::string(259, 'n') + "   ").c_str()));
}
