/*
 * Checks file and directory services on real files: searches, current directories per drive, free
 * space, modes, temporary names and file times. SysDriveTest adds a small tree and names the test
 * directory as drive Q through VX_DRIVE_Q, so drive paths and relative paths reach the same
 * entries. Return values follow two conventions: sysChangeDir gives 0 for success, while
 * sysSetCurrentDir and sysFileModeSet give 0 for a missing target.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "sysfile.h"
#include "sysfixture.h"

namespace {
// Runs one search to its end and gives directories a trailing slash, so "inner/" cannot pass for a
// file. A failed open also yields the empty set, so an empty expectation does not tell failure
// from no match.
std::set<std::string> listing(const char* path) {
  std::set<std::string> names;
  SYS_DIR_T* search = nullptr;
  if (sysDirOpen(path, &search) != 0) {
    EXPECT_EQ(search, nullptr);
    return names;
  }
  char name[SYS_FIND_NAME_MAX + 1];
  int kind = 0;
  while (sysDirNext(search, name, &kind) == 0) names.insert(std::string(name) + (kind == SYS_FIND_DIR ? "/" : ""));
  EXPECT_EQ(sysDirClose(search), 0);
  return names;
}

// Resolves symbolic links so that two spellings of one directory compare equal; a path that cannot
// be resolved comes back unchanged.
std::string real(const std::string& p) {
  char out[PATH_MAX];
  return realpath(p.c_str(), out) ? out : p;
}

class SysDriveTest : public SysDirTest {
 protected:
  void SetUp() override {
    SysDirTest::SetUp();
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    touch("sub/a.txt");
    touch("sub/.hidden");
    touch("sub/B");
    ASSERT_EQ(mkdir(path("sub/inner").c_str(), 0755), 0);
    touch("top.txt");
    // Drive Q is the test directory itself, so "Q:\sub" and the relative "sub" are the same place.
    // The variable belongs to the process, which is why TearDown must remove it.
    setenv("VX_DRIVE_Q", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_DRIVE_Q");
    SysDirTest::TearDown();
  }
};

TEST_F(SysDriveTest, SearchesWithoutHiddenEntries) {
  const std::set<std::string> sub = {"B", "a.txt", "inner/"};
  EXPECT_EQ(listing("sub"), sub);                 // a directory: its "*.*"
  EXPECT_EQ(listing("sub\\"), sub);
  EXPECT_EQ(listing("sub\\*.txt"), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(listing("Q:\\SUB\\"), sub);           // names without regard to case
  EXPECT_EQ(listing("sub\\*.none"), (std::set<std::string>{}));
  EXPECT_EQ(listing(("sub\\" + std::string(300, 'x')).c_str()), (std::set<std::string>{}));
  EXPECT_EQ(sysDirNext(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(sysDirClose(nullptr), -1);
}

TEST_F(SysDriveTest, EachDriveKeepsItsCurrentDirectory) {
  char buffer[SYS_DRIVE_DIR_MAX];
  // At first a drive's current directory is its root.
  ASSERT_EQ(sysDriveCurrentDir(buffer, sizeof buffer, "  Q:"), 0);
  EXPECT_EQ(real(buffer), real(dir_));
  // A drive with no path after the colon means its current directory: top.txt shows here, and no
  // longer once Q has moved to sub.
  EXPECT_EQ(listing("Q:").count("top.txt"), 1u);

  ASSERT_EQ(sysChangeDir("  Q:\\sub"), 0);
  ASSERT_NE(sysSetCurrentDir(dir_.c_str()), 0);   // the process moves on; drive Q stays in sub
  ASSERT_EQ(sysDriveCurrentDir(buffer, sizeof buffer, "q"), 0);
  EXPECT_EQ(real(buffer), real(path("sub")));
  EXPECT_EQ(listing("Q:"), (std::set<std::string>{"B", "a.txt", "inner/"}));
  EXPECT_EQ(listing("Q:inner"), (std::set<std::string>{}));
  ASSERT_EQ(sysChangeDir("Q:inner"), 0);          // relative to the drive's directory
  ASSERT_EQ(sysGetCurrentDir(buffer, sizeof buffer), 0);
  EXPECT_EQ(real(buffer), real(path("sub/inner")));

  EXPECT_EQ(sysDriveCurrentDir(buffer, sizeof buffer, "Z:"), -1);
  EXPECT_EQ(sysSetCurrentDir("no-such-dir"), 0);
  EXPECT_EQ(sysChangeDir("no-such-dir"), -1);
}

TEST_F(SysDriveTest, DrivesDirectoriesAndFreeSpace) {
  EXPECT_EQ(sysDriveExists('c'), 0);
  EXPECT_EQ(sysDriveExists('q'), 0);
  EXPECT_EQ(sysDriveExists('Z'), -1);

  EXPECT_EQ(sysMakeDir("  made"), 0);
  EXPECT_EQ(sysMakeDir("made"), -1);
  EXPECT_EQ(sysRemoveDir(" made"), 0);
  EXPECT_EQ(sysRemoveDir("made"), -1);

  struct statvfs fs;
  ASSERT_EQ(statvfs(dir_.c_str(), &fs), 0);
  uint64_t bytes = uint64_t(fs.f_bavail) * fs.f_frsize;
  // The answer is a signed 32-bit count, so a larger amount of free space is capped at
  // SYS_DISK_FREE_MAX before comparing.
  int32_t expected = bytes > uint64_t(SYS_DISK_FREE_MAX) ? SYS_DISK_FREE_MAX : int32_t(bytes);
  int32_t free = sysDiskFree("Q:\\sub\\a.txt");
  EXPECT_GE(free, 0);
  EXPECT_LE(free, SYS_DISK_FREE_MAX);
  // Other writers may change the figure a little between the two readings.
  EXPECT_NEAR(double(free), double(expected), 64.0 * 1024 * 1024);
  EXPECT_GE(sysDiskFree(nullptr), 0);
  EXPECT_EQ(sysDiskFree("Z:"), -1);
}

TEST_F(SysDirTest, ModesExistenceAndAttributes) {
  touch("f.txt");
  EXPECT_EQ(sysFileExists("F.TXT"), 0);
  EXPECT_EQ(sysFileExists("*.txt"), 0);
  EXPECT_EQ(sysFileExistsAt("*.none"), -1);
  EXPECT_EQ(sysFileExists("missing"), -1);

  EXPECT_EQ(sysFileModeGet("f.txt"), SYS_MODE_READ_WRITE);
  // Success is -1 here. Mode 0 lacks the write permission, so the file turns read-only;
  // SYS_PERMISSION_WRITE turns it back.
  EXPECT_EQ(sysFileModeSet("f.txt", 0), -1);
  EXPECT_EQ(sysFileModeGet("f.txt"), SYS_MODE_READ_ONLY);
  EXPECT_EQ(sysFileModeSet("f.txt", SYS_PERMISSION_WRITE), -1);
  EXPECT_EQ(sysFileModeGet("f.txt"), SYS_MODE_READ_WRITE);
  // sysFileReadOnlySet takes its flag the other way round: 0 makes the file writable and
  // SYS_PERMISSION_WRITE makes it read-only.
  EXPECT_EQ(sysFileReadOnlySet("f.txt", 0), -1);
  EXPECT_EQ(sysFileModeGet("f.txt"), SYS_MODE_READ_WRITE);
  EXPECT_EQ(sysFileReadOnlySet("f.txt", SYS_PERMISSION_WRITE), -1);
  EXPECT_EQ(sysFileModeGet("f.txt"), SYS_MODE_READ_ONLY);
  // A missing file also reads as read-only, so this answer does not prove that the file exists.
  EXPECT_EQ(sysFileModeGet("missing"), SYS_MODE_READ_ONLY);
  EXPECT_EQ(sysFileModeSet("missing", SYS_PERMISSION_WRITE), 0);

  struct stat before, after;
  ASSERT_EQ(stat(path("f.txt").c_str(), &before), 0);
  EXPECT_EQ(sysFileAttrChange("f.txt", SYS_PERMISSION_WRITE), -1);
  ASSERT_EQ(stat(path("f.txt").c_str(), &after), 0);
  EXPECT_EQ(before.st_mode, after.st_mode);
  EXPECT_EQ(sysFileAttrChange("missing", 0), 0);
  EXPECT_EQ(sysIsDeviceName("CON"), 0);
  EXPECT_TRUE(sysPathIsBareName("name.dat"));
  EXPECT_FALSE(sysPathIsBareName("C:name"));
  EXPECT_FALSE(sysPathIsBareName("a\\b"));
}

TEST_F(SysDirTest, TemporaryNames) {
  char name[64];
  touch("1.tmp");
  // A successful call creates the file it names, so the numbers move on: 1.tmp is taken, which
  // gives 2.tmp, and that file in turn leads to 3.tmp.
  ASSERT_EQ(sysTempFileCreate(name, sizeof name, "tmp"), 0);
  EXPECT_STREQ(name, "2.tmp");
  EXPECT_EQ(access(path("2.tmp").c_str(), F_OK), 0);
  ASSERT_EQ(sysTempFileCreate(name, sizeof name, "tmp"), 0);
  EXPECT_STREQ(name, "3.tmp");
  EXPECT_EQ(sysTempFileCreate(name, 4, "tmp"), -1);   // "4.tmp" does not fit
  EXPECT_STREQ(name, "");

  // A failure other than "exists" ends the search at once: a removed
  // current directory, and (for users the permissions bind) a read-only one.
  ASSERT_EQ(mkdir(path("gone").c_str(), 0700), 0);
  ASSERT_EQ(chdir(path("gone").c_str()), 0);
  ASSERT_EQ(rmdir(path("gone").c_str()), 0);
  std::strcpy(name, "x");
  EXPECT_EQ(sysTempFileCreate(name, sizeof name, "tmp"), -1);
  EXPECT_STREQ(name, "");
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // Root is not held back by directory permissions, so the read-only case would not fail for it.
  if (geteuid() == 0) return;
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  std::strcpy(name, "x");
  EXPECT_EQ(sysTempFileCreate(name, sizeof name, "tmp"), -1);
  EXPECT_STREQ(name, "");
  chmod(dir_.c_str(), 0700);
}

TEST_F(SysDirTest, FileTimesRoundTrip) {
  struct Case {
    SYS_FILE_TIME_T set;
    // The year as it is read back, which may differ from the one set: 124 is taken as 1900 + 124
    // and read as 2024, while 2150 is read as 2150 - 1900 = 250.
    int32_t yearRead;
  };
  const Case cases[] = {
      {{30, 20, 10, 14, 5, 2024, 0, 0}, 2024},
      {{5, 4, 3, 1, 0, 124, 0, 0}, 2024},           // years since 1900
      {{59, 59, 23, 31, 11, 2150, 0, 0}, 250},      // from 2100 on: years since 1900
      {{0, 0, 12, 29, 1, 2000, 0, 0}, 2000},
  };
  touch("t.dat");
  // Only the access time is set; UTIME_OMIT leaves the modification time alone. The value is
  // checked at the end, after several calls of sysFileTimeSet.
  struct timespec access[2] = {{1000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("t.dat").c_str(), access, 0), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(sysFileTimeSet("t.dat", &c.set), 0);
    SYS_FILE_TIME_T got{};
    ASSERT_EQ(sysFileTimeGet("T.DAT", &got), 0);
    EXPECT_EQ(got.year, c.yearRead);
    EXPECT_EQ(got.month, c.set.month);
    EXPECT_EQ(got.day, c.set.day);
    EXPECT_EQ(got.hour, c.set.hour);
    EXPECT_EQ(got.minute, c.set.minute);
    EXPECT_EQ(got.second, c.set.second);
    // Written back as read, the time stays.
    ASSERT_EQ(sysFileTimeSet("t.dat", &got), 0);
    SYS_FILE_TIME_T again{};
    ASSERT_EQ(sysFileTimeGet("t.dat", &again), 0);
    EXPECT_EQ(std::memcmp(&again, &got, sizeof got), 0);
  }
  SYS_FILE_TIME_T got{};
  // Months count from 0, so 5 is June. The trailing zeros are not kept: weekday and day of the
  // year come back worked out from the date, January 1 being day 0.
  SYS_FILE_TIME_T june{30, 20, 10, 14, 5, 2024, 0, 0};
  ASSERT_EQ(sysFileTimeSet("t.dat", &june), 0);
  ASSERT_EQ(sysFileTimeGet("t.dat", &got), 0);
  EXPECT_EQ(got.weekDay, 5);     // a Friday
  EXPECT_EQ(got.yearDay, 165);   // 31 + 29 + 31 + 30 + 31 + 13
  struct stat st;
  ASSERT_EQ(stat(path("t.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, 1000000);   // the access time is kept
  EXPECT_EQ(sysFileTimeGet("missing", &got), -1);
  EXPECT_EQ(sysFileTimeSet("missing", &june), -1);
}
}  // namespace
