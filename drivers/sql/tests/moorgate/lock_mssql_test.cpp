// Moorgate's file locks: byte N of the lock file for file number N, between
// this test and a second test process it starts (this program again, told
// by its environment to hold one lock), and the retries up to the time-out
// on the platform's manual clock.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dbapi.h"
#include "drvclock.h"
#include "drvfunc.h"
#include "moorgate_fixture.h"
#include "platform/fileio/platfile.h"
#include "tests/support/testfiles.h"

extern char** environ;

// The platform clock's manual time (its header's Windows types clash with
// the ODBC headers).
uint64_t platClockNow();
bool platClockIsManual();
void platClockSetManual(bool manual, uint64_t startMs);

namespace {
const char CHILD_ENV[] = "VX_MSSQL_LOCK_CHILD";  // "lock file|file number|folder"

bool exists(const std::string& p) { return std::filesystem::exists(p); }

// Waits up to 30 s for the file to appear (or go, when `gone`).
bool waitFor(const std::string& p, bool gone = false) {
  for (int i = 0; i < 3000; ++i) {
    if (exists(p) != gone) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class MssqlFakeLockTest : public MssqlFakeTest {
 protected:
  void SetUp() override {
    MssqlFakeTest::SetUp();
    drvMssqlLockFileClose();
    lockPath = path("SHARED.LCK");
    writeFile("SHARED.LCK", "");
    Set_Attribute(0, 0, 0, MX_LOCK_DELAY, 10);
    Set_Attribute(0, 0, 0, MX_LOCK_TIMEOUT, 50);
  }
  void TearDown() override {
    drvSleepHook = nullptr;
    if (platClockIsManual()) platClockSetManual(false, 0);
    if (child > 0) {
      std::filesystem::remove(path("release"));
      int status = 0;
      waitpid(child, &status, 0);
    }
    MssqlFakeTest::TearDown();
    drvMssqlLockFileClose();
  }
  // The driver configuration naming the lock file (or none), read again.
  void configure(bool withLockFile = true) {
    writeFile("MOORGATE.INT", withLockFile ? "LOCKFILE " + lockPath + "\r\n" : "");
    call(DRVFN_CONFIG_RELOAD);
  }
  // Starts this program again to lock the file number and hold it until
  // the file "release" goes.
  void holdInChild(int32_t file) {
    writeFile("release", "");
    std::string value = lockPath + "|" + std::to_string(file) + "|" + path("");
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=MssqlFakeLockTest.ChildHoldsALock";
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).compare(0, sizeof CHILD_ENV, std::string(CHILD_ENV) + "=") != 0) envs.push_back(*e);
    envs.push_back(std::string(CHILD_ENV) + "=" + value);
    std::vector<char*> argv = {self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    ASSERT_TRUE(waitFor(path("locked"))) << "the child did not lock";
  }
  int childStatus() {
    std::filesystem::remove(path("release"));
    int status = -1;
    waitpid(child, &status, 0);
    child = -1;
    return status;
  }

  std::string lockPath;
  pid_t child = -1;
};

// The second process: locks its file number, says so, holds the lock until
// released, unlocks. Run only by name in the process the lock tests start
// (CTest does not list it); skipped anywhere else.
TEST_F(MssqlFakeLockTest, ChildHoldsALock) {
  const char* job = std::getenv(CHILD_ENV);
  if (!job) GTEST_SKIP() << "only in the process the lock tests start";
  std::string text = job;
  size_t a = text.find('|'), b = text.find('|', a + 1);
  lockPath = text.substr(0, a);
  int32_t file = std::atoi(text.substr(a + 1, b - a - 1).c_str());
  std::string folder = text.substr(b + 1);
  configure();
  DRV_OP(FileLock)(file);
  ASSERT_EQ(pending(), 0) << pendingText();
  std::ofstream(folder + "locked") << "1";
  ASSERT_TRUE(waitFor(folder + "release", true));
  DRV_OP(FileUnlock)(file);
}

TEST_F(MssqlFakeLockTest, OtherFileNumbersLockWhileOneIsHeld) {
  holdInChild(12);
  configure();
  DRV_OP(FileLock)(13);
  EXPECT_EQ(pending(), 0) << pendingText();
  DRV_OP(FileUnlock)(13);
  EXPECT_EQ(childStatus(), 0);
}

TEST_F(MssqlFakeLockTest, SameFileNumberFailsAfterTheTimeOut) {
  holdInChild(12);
  configure();
  platClockSetManual(true, 1000);
  DRV_OP(FileLock)(12);
  EXPECT_EQ(pending(), DRVE_LOCK_CONFLICT);
  EXPECT_EQ(pendingText(), "");
  // Tries every 10 ms until more than 50 ms were slept.
  EXPECT_EQ(platClockNow(), 1000u + 60u);
  clearErrors();
  // Freed by the holder, the byte locks at once.
  EXPECT_EQ(childStatus(), 0);
  DRV_OP(FileLock)(12);
  EXPECT_EQ(pending(), 0) << pendingText();
}

// Holder inside this process: another open of the file, which the driver's
// own open conflicts with as a second program's would.
int holder = -1;
int sleeps = 0, releaseAfter = 0;
void releaseOnSleep(uint32_t) {
  if (++sleeps == releaseAfter) platUnlockRange(holder, 12, 1);
}

TEST_F(MssqlFakeLockTest, LockFreedOnTheLastTryCounts) {
  const struct {
    int32_t delay, timeout, releaseAfter;
    uint16_t error;
    uint64_t slept;
  } cases[] = {
      {10, 50, 6, 0, 60},                    // the sixth sleep takes the slept time past 50: its try is the last
      {10, 50, 7, DRVE_LOCK_CONFLICT, 60},   // freed too late
      {0, 3, 4, 0, 4},                       // a delay of 0 sleeps 1 ms
  };
  configure();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.releaseAfter);
    holder = platOpenFile(lockPath.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(platLockRange(holder, 12, 1), 0);
    Set_Attribute(0, 0, 0, MX_LOCK_DELAY, k.delay);
    Set_Attribute(0, 0, 0, MX_LOCK_TIMEOUT, k.timeout);
    sleeps = 0;
    releaseAfter = k.releaseAfter;
    drvSleepHook = releaseOnSleep;
    platClockSetManual(true, 0);
    DRV_OP(FileLock)(12);
    EXPECT_EQ(pending(), k.error) << pendingText();
    EXPECT_EQ(platClockNow(), k.slept);
    clearErrors();
    // A lock had stays: the holder's open cannot take the byte now.
    if (k.error == 0) {
      EXPECT_NE(platLockRange(holder, 12, 1), 0);
      DRV_OP(FileUnlock)(12);
    }
    EXPECT_EQ(platLockRange(holder, 12, 1), 0);
    platCloseFile(holder);
    drvSleepHook = nullptr;
    platClockSetManual(false, 0);
  }
}

TEST_F(MssqlFakeLockTest, WithoutAUsableLockFileNothingHappens) {
  // No LOCKFILE: nothing happens although another open holds the byte.
  holder = platOpenFile(lockPath.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(platLockRange(holder, 12, 1), 0);
  configure(false);
  DRV_OP(FileLock)(12);
  EXPECT_EQ(pending(), 0);
  DRV_OP(FileUnlock)(12);
  platCloseFile(holder);
  drvMssqlLockFileClose();
  // A missing file is never created, and its open is tried once only: the
  // file made afterwards, its byte held by another open, is not waited for.
  lockPath = path("MISSING.LCK");
  configure();
  DRV_OP(FileLock)(12);
  EXPECT_EQ(pending(), 0);
  EXPECT_FALSE(exists(lockPath));
  writeFile("MISSING.LCK", "");
  holder = platOpenFile(lockPath.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(platLockRange(holder, 12, 1), 0);
  platClockSetManual(true, 0);
  DRV_OP(FileLock)(12);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(platClockNow(), 0u);  // no try was slept for
  platCloseFile(holder);
}
}  // namespace
