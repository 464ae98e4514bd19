/*
 * Checks the file layer's behaviour on real files, each test that needs them working in a
 * directory of its own. Names are spelled with other separators, drives or case than the entries
 * on disk, so lookups go through the mapping. Conflicts between opens are tried within one process
 * and, through fioTestInChild, from a second one, where the lambda answers 0 for the expected
 * result. Some tests change state of the whole process (umask, current directory, environment,
 * rename hook) and must put it back, because later tests run in the same process.
 */
#include "platform/fileio/platfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/Morvexlib/channels/tests/fiotestdir.h"

namespace {
// A failed mapping becomes the text "<fail>", so rows that must fail sit in the same tables as
// rows that must succeed.
std::string mapped(const std::string& name) {
  char out[PLAT_PATH_MAX];
  return platMapName(name.c_str(), out, sizeof out) == 0 ? out : "<fail>";
}
}  // namespace

TEST(PlatFileName, MapsSeparatorsDrivesAndCase) {
  FIO_TEST_DIR_T dir;
  mkdir((dir / "Sub").c_str(), 0777);
  fioTestWrite(dir / "Sub/File.TXT", "x");
  std::string win = dir.path;
  for (char& c : win)
    if (c == '/') c = '\\';
  setenv("VX_DRIVE_Q", dir.path.c_str(), 1);
  // The environment of the test run might define this drive, and the last row needs it to be
  // missing.
  unsetenv("VX_DRIVE_R");
  struct CASE_T { std::string in, out; } cases[] = {
      {win + "\\Sub\\File.TXT", dir / "Sub/File.TXT"},   // as written
      {win + "\\SUB\\file.txt", dir / "Sub/File.TXT"},   // case resolved per component
      {win + "\\sub\\new.dat", dir / "Sub/new.dat"},     // missing last part kept as written
      {win + "\\Sub\\file.TXT", dir / "Sub/File.TXT"},   // only the last part differs in case
      {win + "\\Sub\\gone.dat", dir / "Sub/gone.dat"},   // a miss in a directory as written
      {win + "\\SUB\\Gone.dat", dir / "Sub/Gone.dat"},
      {"C:" + win + "\\sub", dir / "Sub"},               // C: is the root
      {"q:\\SUB\\FILE.txt", dir / "Sub/File.TXT"},       // a drive through its setting
      {"R:\\x", "<fail>"},                               // a drive without a setting
  };
  for (const CASE_T& c : cases) EXPECT_EQ(mapped(c.in), c.out) << c.in;
  unsetenv("VX_DRIVE_Q");
}

// Names relative to the current directory resolve the same way.
TEST(PlatFileName, RelativeNamesResolveCaseInTheCurrentDirectory) {
  FIO_TEST_DIR_T dir;
  mkdir((dir / "Sub").c_str(), 0777);
  fioTestWrite(dir / "Top.Dat", "x");
  fioTestWrite(dir / "Sub/File.TXT", "x");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The current directory belongs to the whole process. The loop below uses EXPECT, not ASSERT, so
  // a failing row still reaches the chdir back.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  struct CASE_T { std::string in, out; } cases[] = {
      {"top.dat", "Top.Dat"}, {"GONE.dat", "GONE.dat"}, {"sub\\FILE.txt", "Sub/File.TXT"},
      {"Sub\\file.txt", "Sub/File.TXT"}, {"Sub\\none", "Sub/none"}, {"nodir\\x", "nodir/x"},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(mapped(c.in), c.out) << c.in;
  ASSERT_EQ(chdir(here), 0);
}

TEST(PlatFileOpen, CreatesWithUmaskAndFindsCaseInsensitively) {
  FIO_TEST_DIR_T dir;
  // The requested mode 0666 less the mask 027 leaves 0640. The old mask returns right after the
  // open, before an ASSERT could leave the test early.
  mode_t old = umask(027);
  int fd = platOpenFile((dir / "New.Dat").c_str(), PLAT_READ | PLAT_WRITE | PLAT_CREATE, PLAT_SHARE_ALL);
  umask(old);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(platWriteFile(fd, "abc", 3), 3);
  platCloseFile(fd);
  // This open has no PLAT_CREATE, so it succeeds only by finding the existing "New.Dat" under its
  // other spelling.
  fd = platOpenFile((dir / "NEW.DAT").c_str(), PLAT_READ, PLAT_SHARE_ALL);
  ASSERT_GE(fd, 0);
  char buf[4] = {};
  EXPECT_EQ(platReadFile(fd, buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  platCloseFile(fd);
}

// Share modes between two opens: access of the second against the share of the first and back.
TEST(PlatFileShare, ConflictsFollowAccessAndShare) {
  FIO_TEST_DIR_T dir;
  std::string f = dir / "s.dat";
  fioTestWrite(f, "data");
  struct CASE_T { uint32_t acc1, share1, acc2, share2; bool ok; } cases[] = {
      {PLAT_READ, PLAT_SHARE_ALL, PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL, true},
      {PLAT_READ | PLAT_WRITE, PLAT_SHARE_NONE, PLAT_READ, PLAT_SHARE_ALL, false},
      {PLAT_READ, PLAT_SHARE_READ, PLAT_READ, PLAT_SHARE_ALL, true},
      {PLAT_READ, PLAT_SHARE_READ, PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL, false},
      {PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL, PLAT_READ, PLAT_SHARE_READ, false},  // second denies the first's write
      {PLAT_READ, PLAT_SHARE_ALL, PLAT_READ, PLAT_SHARE_NONE, false},
  };
  for (const CASE_T& c : cases) {
    // The first open stays in place while the second is tried. Both are closed before the next
    // row, since all rows use one file and a leftover open would disturb the next result.
    int a = platOpenFile(f.c_str(), c.acc1, c.share1);
    ASSERT_GE(a, 0);
    int b = platOpenFile(f.c_str(), c.acc2, c.share2);
    EXPECT_EQ(b >= 0, c.ok) << c.acc1 << "/" << c.share1 << " then " << c.acc2 << "/" << c.share2;
    if (b < 0) EXPECT_EQ(errno, EACCES);
    else platCloseFile(b);
    platCloseFile(a);
  }
}

// A truncating or creating open that the share modes refuse leaves the file
// as it was: the bytes of the open that denies it are not lost.
TEST(PlatFileShare, RefusedTruncatingOpenLeavesTheFileWhole) {
  FIO_TEST_DIR_T dir;
  std::string f = dir / "t.dat";
  fioTestWrite(f, "keep these bytes");
  int a = platOpenFile(f.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  ASSERT_GE(a, 0);
  for (uint32_t flags : {PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_READ | PLAT_WRITE | PLAT_TRUNCATE}) {
    // The first open shares everything, so the refusal comes from the second one's
    // PLAT_SHARE_NONE, which denies access that is already held. Truncating before that check
    // would have emptied the file.
    EXPECT_LT(platOpenFile(f.c_str(), flags, PLAT_SHARE_NONE), 0) << flags;
    EXPECT_EQ(errno, EACCES);
    // The text written above is 16 bytes long, and its size is read through the descriptor that
    // was open all along.
    EXPECT_EQ(platFileSize(a), 16) << flags;
  }
  platCloseFile(a);
  // Once nothing denies it, the open truncates.
  int b = platOpenFile(f.c_str(), PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_NONE);
  ASSERT_GE(b, 0);
  EXPECT_EQ(platFileSize(b), 0);
  platCloseFile(b);
}

TEST(PlatFileShare, ExclusiveOpenHoldsAgainstAnotherProcess) {
  FIO_TEST_DIR_T dir;
  std::string f = dir / "x.dat";
  fioTestWrite(f, "data");
  int a = platOpenFile(f.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_NONE);
  ASSERT_GE(a, 0);
  EXPECT_EQ(fioTestInChild([&] {
    int b = platOpenFile(f.c_str(), PLAT_READ, PLAT_SHARE_ALL);
    return b < 0 && errno == EACCES ? 0 : 1;
  }), 0);
  platCloseFile(a);
  // The same open works once the first is closed, which shows that the refusal came from the share
  // mode and not from the file.
  EXPECT_EQ(fioTestInChild([&] { return platOpenFile(f.c_str(), PLAT_READ, PLAT_SHARE_ALL) >= 0 ? 0 : 1; }), 0);
}

TEST(PlatFileLock, RangeLockSurvivesClosingAnotherDescriptor) {
  FIO_TEST_DIR_T dir;
  std::string f = dir / "l.dat";
  fioTestWrite(f, std::string(64, 'x'));
  int a = platOpenFile(f.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  int b = platOpenFile(f.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  int c = platOpenFile(f.c_str(), PLAT_READ, PLAT_SHARE_ALL);
  ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
  // Holds bytes 10 to 13; the ranges tried below are chosen around these four.
  ASSERT_EQ(platLockRange(a, 10, 4), 0);
  // Traditional per-process record locks would all be dropped by closing any descriptor of the
  // file; the next check proves that this one remains.
  platCloseFile(c);
  // Bytes 12 to 15 meet the held range at 12 and 13. The conflict must show although both
  // descriptors belong to one process.
  EXPECT_EQ(platLockRange(b, 12, 4), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(platLockRange(b, 14, 4), 0);  // no overlap
  EXPECT_EQ(fioTestInChild([&] {
    int d = platOpenFile(f.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
    // Bytes 0 to 10 touch the held range in byte 10 alone, so an end counted one too short would
    // let this lock through.
    return platLockRange(d, 0, 11) == -1 && errno == EACCES ? 0 : 1;
  }), 0);
  EXPECT_EQ(platUnlockRange(a, 10, 4), 0);
  // The range is free again after the unlock, and the lock that this descriptor already holds on
  // 14 to 17 does not stand in the way.
  EXPECT_EQ(platLockRange(b, 10, 4), 0);
  platCloseFile(a);
  platCloseFile(b);
}

TEST(PlatFileFind, ListsMatchesWithoutHiddenEntries) {
  FIO_TEST_DIR_T dir;
  fioTestWrite(dir / "a.txt", "");
  fioTestWrite(dir / "B.TXT", "");
  fioTestWrite(dir / "c.dat", "");
  fioTestWrite(dir / ".hidden", "");
  mkdir((dir / "sub").c_str(), 0777);
  struct CASE_T { const char* pattern; std::string expect; } cases[] = {
      {"*.*", "B.TXT,a.txt,c.dat,sub/,"}, {"*.txt", "B.TXT,a.txt,"}, {"?.dat", "c.dat,"}, {"sub.*", "sub/,"},
      {"", ""}, {"   ", ""}};   // an empty or blank name finds nothing
  for (const CASE_T& c : cases) {
    PLAT_DIR_T* d = platFindOpen((dir.path + "\\" + c.pattern).c_str());
    // The search opens even for the empty and blank patterns; they differ from a missing
    // directory, which gives null, by yielding no entries.
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    char name[256];
    bool isDir;
    while (platFindNext(d, name, sizeof name, &isDir)) names.push_back(std::string(name) + (isDir ? "/" : ""));
    platFindClose(d);
    // A directory lists its entries in no fixed order. Sorting by byte value puts "B.TXT" before
    // "a.txt", as the expected strings do.
    std::sort(names.begin(), names.end());
    std::string all;
    for (auto& n : names) all += n + ",";
    EXPECT_EQ(all, c.expect) << c.pattern;
  }
  EXPECT_EQ(platFindOpen((dir / "missing/*.*").c_str()), nullptr);
}

TEST(PlatFileFind, PatternPartsAndMatchingWithOrWithoutCase) {
  // The length counts through the last separator: "D:\sub\" is 7 characters. In "1:x" the colon
  // does not count, because a digit is no drive letter.
  struct { const char* pattern; size_t dir; } parts[] = {
      {"D:*.dat", 2}, {"D:\\sub\\*.x", 7}, {"sub/a.x", 4}, {"/abs/*.x", 5}, {"a.x", 0}, {"", 0}, {"1:x", 0}};
  for (auto c : parts) EXPECT_EQ(platPatternDirLength(c.pattern), c.dir) << c.pattern;
  // Each row gives the answer with case regarded first, then without. "report.*" also takes a name
  // that has no dot, while "?" stands for exactly one character, so "?.dat" refuses "ab.dat".
  struct { const char* pattern; const char* name; bool exact, noCase; } matches[] = {
      {"*.TXT", "a.txt", false, true}, {"*.txt", "a.txt", true, true}, {"Report.txt", "report.txt", false, true},
      {"report.*", "report", true, true}, {"?.dat", "ab.dat", false, false}, {"*.*", "x", true, true},
      {"", "x", false, false}, {"  ", "  ", false, false}};
  for (auto c : matches) {
    EXPECT_EQ(platMatchName(c.pattern, c.name, false), c.exact) << c.pattern << " " << c.name;
    EXPECT_EQ(platMatchName(c.pattern, c.name, true), c.noCase) << c.pattern << " " << c.name;
  }
}

TEST(PlatFileTransfer, PositionedTransfersLeaveThePositionAndStopAtTheEnd) {
  FIO_TEST_DIR_T dir;
  int fd = platOpenFile((dir / "at.dat").c_str(), PLAT_READ | PLAT_WRITE | PLAT_CREATE, PLAT_SHARE_ALL);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platWriteFile(fd, "abc", 3), 3);
  EXPECT_EQ(platWriteFileAt(fd, "XY", 2, 6), 2);  // past the end: the gap reads as zeros
  // The descriptor still stands after "abc", although the positioned write made the file 8 bytes
  // long.
  EXPECT_EQ(platSeekFile(fd, 0, PLAT_SEEK_CUR), 3);
  char buf[8] = {};
  EXPECT_EQ(platReadFileAt(fd, buf, 8, 1), 7);  // short at the end of file
  // The length is given explicitly because the gap at offsets 3 to 5 holds zero bytes, which would
  // end a plain C string after "bc".
  EXPECT_EQ(std::string(buf, 7), std::string("bc\0\0\0XY", 7));
  // Offset 8 is exactly the end of the file, which answers 0 bytes and not an error.
  EXPECT_EQ(platReadFileAt(fd, buf, 4, 8), 0);
  EXPECT_EQ(platReadFileAt(-1, buf, 4, 0), -1);
  EXPECT_EQ(platSeekFile(fd, 0, PLAT_SEEK_CUR), 3);
  platCloseFile(fd);
}

namespace {
std::vector<std::string> renamed;
// The hook is a plain function pointer and cannot capture anything, so the names it sees go into a
// vector at namespace level.
void noteRename(const char* from, const char*) { renamed.push_back(from); }
}  // namespace

TEST(PlatFileRename, ReplacesInOneStepWithoutRegardToCase) {
  FIO_TEST_DIR_T dir;
  fioTestWrite(dir / "Table.DAT", "old");
  fioTestWrite(dir / "table.da!", "new");
  // The vector outlives the test, so names from an earlier run in the same process must go first.
  renamed.clear();
  platRenameHook = noteRename;
  EXPECT_EQ(platRenameFile((dir / "table.da!").c_str(), (dir / "table.dat").c_str()), 0);
  platRenameHook = nullptr;
  EXPECT_EQ(renamed, std::vector<std::string>{dir / "table.da!"});
  EXPECT_EQ(fioTestRead(dir / "Table.DAT"), "new");  // the existing name is the one replaced
  // The source name must be gone after the rename, not left beside the replaced file.
  EXPECT_EQ(platFileKind((dir / "table.da!").c_str()), PLAT_KIND_NONE);
  EXPECT_EQ(platRenameFile((dir / "missing").c_str(), (dir / "x").c_str()), -1);
}

TEST(PlatFileAttributes, NormalAttributesGiveTheWriteBitsBack) {
  FIO_TEST_DIR_T dir;
  fioTestWrite(dir / "Ro.Dat", "x");
  ASSERT_EQ(chmod((dir / "Ro.Dat").c_str(), 0444), 0);
  // The mask must be in force during the call. The write bits 0222 less 002 give 0220, and
  // together with 0444 that makes 0664.
  mode_t old = umask(002);
  EXPECT_EQ(platSetNormalAttributes((dir / "RO.DAT").c_str()), 0);  // found without regard to case
  umask(old);
  struct stat st;
  ASSERT_EQ(stat((dir / "Ro.Dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);  // the owner's and the group's; the umask takes the others'
  EXPECT_EQ(platSetNormalAttributes((dir / "missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}
