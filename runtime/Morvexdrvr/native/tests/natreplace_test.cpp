// Replacing a table's files through the committed rename list.
#include "natfixture.h"

// The cases share three data files and differ in the list, which stands as a stop partway would
// leave it. A list counts only when its closing E line is there: the second case has the same
// steps as the first but no E, and its files stay as they were. The list is gone afterwards in
// both situations.
TEST_F(NatTest, AnUnfinishedRenameListIsFinishedAtOpen) {
  std::string r = root("t");
  struct CASE_T {
    const char* what;
    std::string list;
    const char* dat;  // content of t.dat afterwards
    bool keptTemporary, keptOld;
  } cases[] = {
      {"complete list", "R\t" + r + ".da!\t" + r + ".dat\nD\t" + r + ".old\nE\n", "new", false, false},
      {"list cut short", "R\t" + r + ".da!\t" + r + ".dat\nD\t" + r + ".old\n", "old", true, true},
      {"temporary already renamed", "R\t" + r + ".gone\t" + r + ".dat\nE\n", "old", true, true},
      // A header written over the start of the data file, its image then deleted.
      {"header step", "H\t" + r + ".da!\t" + r + ".dat\nD\t" + r + ".da!\nE\n", "new", false, true},
      {"header step done before a stop", "H\t" + r + ".gone\t" + r + ".dat\nE\n", "old", true, true},
  };
  // The files are written afresh in every round, because a finished list renames or deletes some
  // of them.
  for (const CASE_T& c : cases) {
    natWriteFile(r + ".dat", "old");
    natWriteFile(r + ".da!", "new");
    natWriteFile(r + ".old", "x");
    natWriteFile(r + ".rn!", c.list);
    // The result is false for finished and for ignored lists alike, so the file checks below tell
    // the two apart.
    EXPECT_FALSE(dmFinishReplace(r.c_str())) << c.what;
    EXPECT_EQ(natReadFile(r + ".dat"), c.dat) << c.what;
    EXPECT_EQ(fioFindFile((r + ".da!").c_str()) != nullptr, c.keptTemporary) << c.what;
    EXPECT_EQ(fioFindFile((r + ".old").c_str()) != nullptr, c.keptOld) << c.what;
    EXPECT_EQ(fioFindFile((r + ".rn!").c_str()), nullptr) << c.what;
  }
}

TEST_F(NatTest, ReplacingFilesPutsEveryTemporaryInPlace) {
  std::string r = root("t");
  natWriteFile(r + ".dat", "old data");
  natWriteFile(r + ".vld", "old store");
  natWriteFile(r + ".da!", "new data");
  natWriteFile(r + ".vl!", "new store");
  natWriteFile(r + ".hdr", "header");
  NAT_REPLACE_T set{};
  dmReplaceAdd(&set, (r + ".vl!").c_str(), (r + ".vld").c_str());
  dmReplaceAdd(&set, (r + ".da!").c_str(), (r + ".dat").c_str());
  // A null source makes the step a plain deletion of the target.
  dmReplaceAdd(&set, nullptr, (r + ".hdr").c_str());
  EXPECT_EQ(dmReplaceFiles(r.c_str(), &set), NAT_REPLACED);
  EXPECT_EQ(natReadFile(r + ".dat"), "new data");
  EXPECT_EQ(natReadFile(r + ".vld"), "new store");
  for (const char* gone : {".da!", ".vl!", ".hdr", ".rn!"}) EXPECT_EQ(fioFindFile((r + gone).c_str()), nullptr) << gone;
  // A header step keeps the rest of the data file.
  natWriteFile(r + ".hh!", "NEW");
  NAT_REPLACE_T header{};
  // The three bytes of NEW go over the start of "new data", giving "NEW data". The image is
  // deleted by a separate step, added after this one so that it still exists when it is copied.
  dmReplaceAddHeader(&header, (r + ".hh!").c_str(), (r + ".dat").c_str());
  dmReplaceAdd(&header, nullptr, (r + ".hh!").c_str());
  EXPECT_EQ(dmReplaceFiles(r.c_str(), &header), NAT_REPLACED);
  EXPECT_EQ(natReadFile(r + ".dat"), "NEW data");
  for (const char* gone : {".hh!", ".rn!"}) EXPECT_EQ(fioFindFile((r + gone).c_str()), nullptr) << gone;
}
