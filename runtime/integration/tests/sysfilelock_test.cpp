/*
 * Checks byte-range locks, commit, exclusive opens and large seeks on locked.dat, a four-byte file
 * made anew for each test. Conflicts come from a second process: Holder forks one that keeps a
 * range until told to go, while inChild runs a single probe and answers by exit code. Lock waits
 * run on the manual clock with the delay and timeout held in the global localeFormats, so the
 * fixture puts both back after each test.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio.h"
#include "mxlocale.h"
#include "platform/clock/clock.h"
#include "platform/fileio/platfile.h"
#include "sysfile.h"
#include "sysfixture.h"

namespace {
class SysLockTest : public SysDirTest {
 protected:
  // The base class goes first because touch() writes into the directory it creates.
  void SetUp() override {
    SysDirTest::SetUp();
    touch("locked.dat");
    saved_ = localeFormats;
  }
  // This runs even after a failed ASSERT, so neither the manual clock nor short timeouts leak into
  // the next test.
  void TearDown() override {
    platClockSetManual(false);
    localeFormats = saved_;
    SysDirTest::TearDown();
  }
  LOCALE_FORMATS_T saved_;
};

// A second process that holds [0, 10) of the file until told to go.
struct Holder {
  int toParent[2], toChild[2];
  pid_t pid;
  // Returns only after the child has answered, so the range is already held when the test makes
  // its first attempt.
  explicit Holder(const std::string& name) {
    EXPECT_EQ(pipe(toParent), 0);
    EXPECT_EQ(pipe(toChild), 0);
    pid = fork();
    if (pid == 0) {
      int fd = platOpenFile(name.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
      char ok = fd >= 0 && platLockRange(fd, 0, 10) == 0 ? 'y' : 'n';
      (void)!write(toParent[1], &ok, 1);
      (void)!read(toChild[0], &ok, 1);
      // Reached once the parent's byte arrives. _exit keeps the child out of the rest of the test,
      // and its end gives up the lock.
      _exit(0);
    }
    char answer = 0;
    EXPECT_EQ(read(toParent[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
  }
  // The byte must go out before waitpid, or the child stays in its read and the wait never ends.
  // Closing the pipe would not wake it, since the child has its own copy of the write end.
  ~Holder() {
    char go = 'g';
    (void)!write(toChild[1], &go, 1);
    waitpid(pid, nullptr, 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
  }
};

TEST_F(SysLockTest, HeldRangeTimesOutOnTheClockInWholeSeconds) {
  struct Case {
    int32_t delay, timeout;
    uint64_t start;           // manual clock at the first attempt
    uint64_t minMs, maxMs;    // time spent until error 4106
  };
  // The upper bound is one second above the timeout. In the first case the clock starts at 500 and
  // must stand between 2500 and 3500 when the error comes.
  const Case cases[] = {
      {100, 2000, 500, 2000, 3000},
      {100, 2000, 0, 2000, 3000},
      {0, 1000, 250, 1000, 2000},   // no delay: the manual clock still moves
      {250, 0, 900, 0, 1000},
  };
  Holder holder(path("locked.dat"));
  int fd = platOpenFile(path("locked.dat").c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    // Each case leaves a timeout pending, which would otherwise satisfy the next case's check.
    errClear();
    localeFormats.lockDelay = c.delay;
    localeFormats.lockTimeout = c.timeout;
    platClockSetManual(true, c.start);
    EXPECT_EQ(sysLockRange(fd, 0, 10), -1);
    uint64_t spent = platClockNow() - c.start;
    EXPECT_TRUE(errState.pending && errState.number == ERR_LOCK_TIMEOUT) << c.delay << "/" << c.timeout;
    EXPECT_GE(spent, c.minMs) << c.delay << "/" << c.timeout;
    EXPECT_LE(spent, c.maxMs) << c.delay << "/" << c.timeout;
    EXPECT_EQ(sysLockFile(fd, 0, 10), -1);   // one attempt, no error
  }
  errClear();
  EXPECT_EQ(sysLockRange(fd, 10, 10), 0);   // outside the held range at once
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(sysUnlockRange(fd, 10, 10), 0);
  platCloseFile(fd);
}

TEST_F(SysLockTest, CommitKeepsTheLocks) {
  int fd = platOpenFile(path("locked.dat").c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sysLockFile(fd, 0, 10), 0);
  ASSERT_EQ(sysWriteFile(fd, "12345", 5), 5);
  FIO_FILE_T file{};
  std::strcpy(file.name, path("locked.dat").c_str());
  file.handle = fd;
  file.stamp = 1;
  sysFileCommit(&file);
  std::string name = path("locked.dat");
  // The probe exits with 2 if it cannot open the file, 1 if the lock succeeds or fails for another
  // reason, and 0 only for a refusal with EACCES.
  int other = inChild([&name] {
    int own = platOpenFile(name.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
    if (own < 0) return 2;
    return platLockRange(own, 0, 10) == -1 && errno == EACCES ? 0 : 1;
  });
  EXPECT_EQ(other, 0);
  EXPECT_EQ(sysUnlockFile(fd, 0, 10), 0);
  // The same probe now gets the range, which shows that the refusal came from the lock held here.
  EXPECT_EQ(inChild([&name] {
              int own = platOpenFile(name.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
              return own >= 0 && platLockRange(own, 0, 10) == 0 ? 0 : 1;
            }),
            0);
  platCloseFile(fd);
}

TEST_F(SysLockTest, DenyReadWriteNeedsBinaryReadWrite) {
  struct Case {
    uint32_t mode;
    bool opens;
  };
  const Case cases[] = {
      {SYS_O_RDWR, false},
      {SYS_O_RDONLY | SYS_O_BINARY, false},
      {SYS_O_WRONLY | SYS_O_BINARY, false},
      {SYS_O_RDWR | SYS_O_BINARY, true},
  };
  for (const Case& c : cases) {
    errClear();
    int fd = sysFileOpenShared("locked.dat", c.mode, SYS_SH_DENYRW);
    if (c.opens) {
      EXPECT_GE(fd, 0);
      // A second open of the file is refused while it is held exclusively.
      struct Other {
        uint32_t mode;
        int error;
      };
      const Other others[] = {
          {SYS_O_RDONLY | SYS_O_BINARY, ERR_EXCLUSIVE_ACCESS},
          {SYS_O_WRONLY | SYS_O_BINARY, ERR_EXCLUSIVE_ACCESS},
          {SYS_O_RDWR | SYS_O_BINARY, 0},   // refused without an error
      };
      for (const Other& o : others) {
        errClear();
        EXPECT_EQ(sysFileOpenShared("locked.dat", o.mode, SYS_SH_DENYNO), -1) << o.mode;
        EXPECT_EQ(sysLastError(), EACCES) << o.mode;
        // The number counts only while an error is pending, so 0 stands for none.
        EXPECT_EQ(errState.pending ? errState.number : 0, o.error) << o.mode;
      }
      sysCloseFile(fd);
      continue;
    }
    EXPECT_EQ(fd, -1) << c.mode;
    EXPECT_EQ(sysLastError(), EACCES) << c.mode;
    EXPECT_TRUE(errState.pending && errState.number == ERR_EXCLUSIVE_ACCESS) << c.mode;
  }
}

TEST_F(SysLockTest, SeekKeepsPositionsPastFourGigabytes) {
  int fd = sysFileOpenShared("locked.dat", SYS_O_RDWR | SYS_O_BINARY, SYS_SH_DENYNO);
  ASSERT_GE(fd, 0);
  // This is 4294967303; cut to 32 bits it would be 7.
  const int64_t far = (int64_t(1) << 32) + 7;
  EXPECT_EQ(sysFileSeek(fd, far, SYS_SEEK_SET), far);
  EXPECT_EQ(sysFileSeek(fd, 0, SYS_SEEK_CUR), far);
  EXPECT_EQ(sysFileSeek(fd, -1, SYS_SEEK_SET), -1);
  sysCloseFile(fd);
}
}  // namespace
