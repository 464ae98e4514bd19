/*
 * Tests the table's file lock between two processes and the shared counters between two openings.
 * A forked child opens the table and takes the lock, then reports through one pipe and waits on
 * another, so the parent acts only while the lock is held. Each started holder must be ended with
 * finish.
 */
#include <sys/wait.h>
#include <unistd.h>

#include "natfixture.h"

namespace {
// A child that holds the file lock of the table until told to go.
struct HOLDER_T {
  pid_t pid = -1;
  int ready[2] = {-1, -1};
  int go[2] = {-1, -1};

  // `closeOther`: the holder also opens and closes another descriptor of the
  // ".dat" file while it holds the lock.
  bool start(const std::string& root, bool closeOther) {
    if (pipe(ready) != 0 || pipe(go) != 0) return false;
    // Flushes buffered output before the fork, so the child does not inherit a copy of it.
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      optSetLocking(1);
      char answer = 'y';
      if (dmOpen(1, root.c_str()) || dmLockHeader(dmFileFor(1))) answer = 'n';
      // POSIX record locks are dropped when the process closes any descriptor of the file, so this
      // checks that the lock outlives such a close.
      if (closeOther) {
        FIO_FILE_T other;
        uint8_t err;
        std::string path = root + ".dat";
        fioInitRecord(&other, path.c_str());
        if (fioOpen(&other, path.c_str(), &err) != FIO_OK) answer = 'n';
        fioClose(&other, &err);
      }
      if (write(ready[1], &answer, 1) != 1) _exit(3);
      char c;
      if (read(go[0], &c, 1) != 1) _exit(4);
      // _exit keeps the child from returning into the test and running its cleanup.
      _exit(answer == 'y' ? 0 : 2);
    }
    char c = 0;
    return read(ready[0], &c, 1) == 1 && c == 'y';
  }

  int finish() {
    char c = 'g';
    if (write(go[1], &c, 1) != 1) return -1;
    int status = 0;
    // Once this returns the child has ended, and its lock with it.
    waitpid(pid, &status, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};
}  // namespace

TEST_F(NatTest, FileLockIsOneByteInsideRecordZero) {
  ASSERT_TRUE(createSmall(root()));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  // Record zero starts at 3072, so the locked byte is its second, 3073.
  EXPECT_EQ(dmFileLockOffset(dmFileFor(SMALL_FILE)), 6 * 512 + 1);
}

TEST_F(NatTest, SecondProcessTimesOutOnTheFileLock) {
  for (bool closeOther : {false, true}) {
    ASSERT_TRUE(createSmall(root()));
    HOLDER_T holder;
    ASSERT_TRUE(holder.start(root(), closeOther));

    optSetLocking(1);
    fioSetLockDelay(10);
    // Replaces the 60000 set by reset, so the expected timeout comes quickly.
    fioSetLockTimeout(1);
    ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
    DM_FILE_T* cf = dmFileFor(SMALL_FILE);
    EXPECT_TRUE(dmLockHeader(cf));
    EXPECT_EQ(errState.number, NATERR_LOCK_TIMEOUT) << closeOther;
    EXPECT_FALSE(cf->headerLocked);
    // This also switches locking off but leaves the table open, so locking is turned on again for
    // the retry.
    reset();
    optSetLocking(1);

    EXPECT_EQ(holder.finish(), 0);
    EXPECT_FALSE(dmLockHeader(cf));
    EXPECT_TRUE(cf->headerLocked);
    dmUnlockHeader(cf);
    dmClose(SMALL_FILE);
    reset();
  }
}

TEST_F(NatTest, WithoutTheMultiUserOptionNothingIsLocked) {
  ASSERT_TRUE(createSmall(root()));
  HOLDER_T holder;
  ASSERT_TRUE(holder.start(root(), false));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  DM_FILE_T* cf = dmFileFor(SMALL_FILE);
  EXPECT_FALSE(dmLockHeader(cf));
  dmUnlockHeader(cf);
  // Mode bit 2 switches the locks off for one table.
  optSetLocking(1);
  dmSetFileMode(cf, cf->header[HDR_MODE] | NAT_MODE_NO_LOCKS);
  // The child still holds the lock, so success here shows that the mode bit skips locking.
  EXPECT_FALSE(dmLockHeader(cf));
  dmUnlockHeader(cf);
  EXPECT_EQ(holder.finish(), 0);
}

TEST_F(NatTest, CountersAreRefreshedFromTheFileInMultiUserMode) {
  ASSERT_TRUE(createSmall(root()));
  optSetLocking(1);
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  // Both openings read their counters before any record exists, so the second must reload them to
  // avoid handing out number 1 again.
  ASSERT_FALSE(dmOpen(SMALL_FILE + 1, root().c_str()));
  addRecords(SMALL_FILE, 2);
  // The second opening numbers after the first one's records.
  EXPECT_EQ(addRecords(SMALL_FILE + 1, 1), 3u);
  EXPECT_EQ(natGet32(dmFileFor(SMALL_FILE + 1)->header, HDR_USED), 3u);
}
