/*
 * Exercises the file layer on real files: opening along a search list, reads and writes at a
 * position, share modes, locks between processes and running out of descriptors. The layer keeps
 * its settings for the whole process, so the fixture sets them anew for each test. Cases that
 * lower the descriptor limit or give up root do so in a forked child, since neither can be taken
 * back, and the child's exit code names the check that failed. The lock tests pair holdRange,
 * which starts a process holding a range, with finish, which ends it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>

#include "fileio.h"
#include "fiotestdir.h"
#include "mxerror.h"
#include "mxlocale.h"
#include "sysfile.h"
#include "platform/fileio/platfile.h"

namespace {
class FioTest : public ::testing::Test {
 protected:
  FIO_TEST_DIR_T dir;
  void SetUp() override {
    fioInit();
    errClear();
    fioSetLockTimeout(60000);
    fioSetLockDelay(0);
    // The variable counts when a file is opened, so a test that wants locking must set it before
    // its fioOpen.
    unsetenv("NT_SHARED");
  }
  void TearDown() override {
    fioCloseAll(true);
    pathFreeSearchList();
    unsetenv("NT_SHARED");
    errClear();
  }
};

// Lowers the descriptor limit so that exactly `free` more descriptors can be
// opened (holes below the highest open descriptor are filled first).
bool leaveDescriptors(int free) {
  int highest = 0;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) highest = fd;
  // open answers the lowest free number, so the first one above `highest` shows that the holes are
  // full. With 7 the highest and 4 and 5 free, the calls give 4, 5 and 8; 8 is closed again and
  // the others stay open as fillers.
  for (;;) {
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) return false;
    if (fd > highest) {
      close(fd);
      break;
    }
  }
  // The limit is one more than the largest number allowed: highest 7 and free 3 give 11, which
  // leaves 8, 9 and 10. The hard limit drops too, so an ordinary process cannot raise it again.
  rlimit rl{static_cast<rlim_t>(highest + 1 + free), static_cast<rlim_t>(highest + 1 + free)};
  return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

// Drops root so that permission bits hold (the tests may run as root).
void becomeNobody() {
  if (geteuid() == 0) {
    // The group goes first, because after setuid the process may no longer change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
  }
}
}  // namespace

TEST_F(FioTest, OpensAlongTheSearchListAndFindsNames) {
  mkdir((dir / "d1").c_str(), 0777);
  mkdir((dir / "d2").c_str(), 0777);
  fioTestWrite(dir / "d2/Cust.DAT", "0123456789");
  ASSERT_EQ(pathSetSearchList((dir / "d1;" + dir.path + "/d2").c_str()), 0);
  FIO_FILE_T f{};
  uint8_t err = 1;
  EXPECT_EQ(fioOpen(&f, "cust.dat", &err), FIO_OK);
  EXPECT_EQ(err, FIO_OK);
  std::string expect = dir / "d2\\cust.dat";
  for (char& c : expect)
    if (c == '/') c = '\\';
  EXPECT_STREQ(f.name, expect.c_str());
  char buf[16] = {};
  EXPECT_EQ(fioReadAt(&f, buf, &err, 4, 3), 4);
  EXPECT_STREQ(buf, "3456");
  // Only 4 of the 8 bytes lie between position 6 and the end of the 10-byte file. They are
  // delivered and counted, yet the result is still FIO_FAILED, so a caller has to look at both.
  EXPECT_EQ(fioReadAt(&f, buf, &err, 8, 6), 4);  // short read
  EXPECT_EQ(err, FIO_FAILED);
  EXPECT_EQ(fioState.lastResult, FIO_FAILED);
  fioClose(&f, &err);
  std::string found = expect.substr(0, expect.size() - 8) + "CUST.dat";  // as named; the host resolves the case
  EXPECT_STREQ(fioFindFile("CUST.dat"), found.c_str());
  EXPECT_EQ(fioFindFile("none.dat"), nullptr);
  EXPECT_NE(fioOpen(&f, "none.dat", &err), FIO_OK);
}

TEST_F(FioTest, BlocksCreateAndDeleteWithoutLowerCasing) {
  FIO_FILE_T f{};
  uint8_t err;
  std::string name = dir / "Blocks.DAT";
  ASSERT_EQ(fioCreate(&f, name.c_str(), &err), FIO_OK);
  char block[2 * FIO_BLOCK_SIZE];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<char>(i);
  // Two blocks from block 3 on fill blocks 3 and 4, which makes the file five blocks long.
  EXPECT_EQ(fioWriteBlocks(&f, block, &err, 2, 3), static_cast<int32_t>(sizeof block));
  EXPECT_EQ(err, FIO_OK);
  char back[2 * FIO_BLOCK_SIZE] = {};
  EXPECT_EQ(fioReadBlocks(&f, back, &err, 2, 3), static_cast<int32_t>(sizeof back));
  EXPECT_EQ(std::memcmp(block, back, sizeof back), 0);
  EXPECT_EQ(fioFileSize(&f), 5 * FIO_BLOCK_SIZE);
  fioClose(&f, &err);
  ASSERT_EQ(fioCreate(&f, name.c_str(), &err), FIO_OK);  // truncates
  EXPECT_EQ(fioFileSize(&f), 0);
  fioClose(&f, &err);
  fioTestWrite(dir / "blocks.dat", "other");
  fioDelete((dir / "Blocks.DAT").c_str(), &err);
  EXPECT_EQ(err, FIO_OK);
  EXPECT_EQ(fioTestRead(dir / "blocks.dat"), "other");  // the lower-case file is another file
  fioDelete((dir / "Gone.dat").c_str(), &err);
  EXPECT_EQ(err, FIO_FAILED);
}

TEST_F(FioTest, ReadWriteOpenOfReadOnlyFileFallsBackToReadOnly) {
  // mkdtemp gives the directory to its owner alone; the child, no longer root, has to get in.
  chmod(dir.path.c_str(), 0777);
  std::string name = dir / "ro.dat";
  fioTestWrite(name, "readonly");
  chmod(name.c_str(), 0444);
  EXPECT_EQ(fioTestInChild([&] {
    becomeNobody();
    FIO_FILE_T f{};
    uint8_t err;
    if (fioOpen(&f, name.c_str(), &err) != FIO_OK) return 1;
    if (fioState.lastOpenWrite) return 2;     // the retry asked for read only
    char buf[9] = {};
    if (fioReadAt(&f, buf, &err, 8, 0) != 8 || std::strcmp(buf, "readonly") != 0) return 3;
    fioWriteAt(&f, "x", &err, 1, 0);
    if (err != FIO_FAILED) return 4;
    fioClose(&f, &err);
    // Truncating needs write access, so here no read-only open may stand in for the one asked for.
    if (fioOpenMode(&f, name.c_str(), &err, FIO_O_BINARY | FIO_O_RDWR | FIO_O_TRUNC) == FIO_OK) return 5;
    return 0;
  }), 0);
}

TEST_F(FioTest, OutOfDescriptorsClosesLeastRecentlyUsedAndReopens) {
  const int FILES = 6;
  for (int i = 0; i < FILES; ++i) fioTestWrite(dir / ("f" + std::to_string(i)), "file" + std::to_string(i));
  EXPECT_EQ(fioTestInChild([&] {
    if (!leaveDescriptors(3)) return 10;
    static FIO_FILE_T f[FILES];
    uint8_t err;
    fioSetShareMode(FIO_DENY_RW);  // the first file is opened exclusively: pinned
    if (fioOpen(&f[0], (dir / "f0").c_str(), &err) != FIO_OK || !f[0].pinned) return 11;
    fioSetShareMode(FIO_DENY_NONE);
    // Three descriptors serve six files. f[0] is pinned, so once f[1] and f[2] have taken the
    // other two, each further open has to close the file unused for longest. A stamp of 0 marks a
    // file closed in this way.
    for (int i = 1; i < FILES; ++i)
      if (fioOpen(&f[i], (dir / ("f" + std::to_string(i))).c_str(), &err) != FIO_OK) return 20 + i;
    if (f[0].stamp == 0) return 12;                 // the exclusive file stays open
    if (f[1].stamp != 0 || f[2].stamp != 0) return 13;  // the oldest were closed
    if (f[FILES - 1].stamp == 0) return 14;
    char buf[6] = {};
    // The caller does nothing special for a file that was closed behind its back: the read opens
    // it again, though another file must give up its descriptor first.
    if (fioReadAt(&f[1], buf, &err, 5, 0) != 5 || std::strcmp(buf, "file1") != 0) return 15;
    if (f[1].stamp == 0) return 16;                 // reopened
    if (errState.pending) return 17;
    return 0;
  }), 0);
}

TEST_F(FioTest, NoDescriptorsAndNothingToCloseIsError7) {
  fioTestWrite(dir / "a", "a");
  fioTestWrite(dir / "b", "b");
  EXPECT_EQ(fioTestInChild([&] {
    if (!leaveDescriptors(1)) return 10;
    static FIO_FILE_T a, b;
    uint8_t err;
    if (fioOpen(&a, (dir / "a").c_str(), &err) != FIO_OK) return 1;
    // The only descriptor left belongs to `a`, and pinning keeps it from being closed to make room
    // for `b`.
    fioSetPinned(&a, 1);
    if (fioOpen(&b, (dir / "b").c_str(), &err) == FIO_OK) return 2;
    return errState.pending && errState.number == ERR_TOO_MANY_FILES ? 0 : 3;
  }), 0);
}

// A child holds the range until the parent closes the pipe (or for `holdMs`).
struct LOCK_HOLDER_T {
  pid_t pid;
  int release;
};

// Returns only once the child has the lock, so the caller's next access is sure to meet it. With
// `holdMs` 0 the child holds on until finish closes the pipe; each holder needs its finish call,
// which also collects the process.
LOCK_HOLDER_T holdRange(const std::string& name, int64_t offset, int64_t length, int holdMs,
                        const char* writeBeforeRelease) {
  int ready[2], rel[2];
  if (pipe(ready) != 0 || pipe(rel) != 0) std::abort();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // While the child kept its own copy of this end, its read below would never see the end of the
    // pipe.
    close(rel[1]);
    int fd = platOpenFile(name.c_str(), PLAT_READ | PLAT_WRITE, PLAT_SHARE_ALL);
    if (fd < 0 || platLockRange(fd, offset, length) != 0) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(2);
    if (holdMs > 0) usleep(holdMs * 1000);
    else {
      char c;
      while (read(rel[0], &c, 1) > 0) {}
    }
    if (writeBeforeRelease) {
      platSeekFile(fd, offset, PLAT_SEEK_SET);
      platWriteFile(fd, writeBeforeRelease, static_cast<uint32_t>(std::strlen(writeBeforeRelease)));
    }
    platUnlockRange(fd, offset, length);
    _exit(0);
  }
  // If the child fails before it has the lock, its exit closes the last write end and the read
  // below returns 0 instead of waiting for ever.
  close(ready[1]);
  close(rel[0]);
  char c;
  if (read(ready[0], &c, 1) != 1) std::abort();
  close(ready[0]);
  return {pid, rel[1]};
}

int finish(LOCK_HOLDER_T h) {
  // Frees a holder that waits on the pipe; one with a time in `holdMs` still sleeps it out, and
  // waitpid waits for that. The answer 200 means that the child did not exit normally.
  close(h.release);
  int status = 0;
  waitpid(h.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(FioTest, SharedWritesWaitForAnotherProcesssLock) {
  std::string name = dir / "shared.dat";
  fioTestWrite(name, "..........");
  // Even an empty value turns locking on; the variable only has to exist.
  setenv("NT_SHARED", "", 1);
  FIO_FILE_T f{};
  uint8_t err;
  ASSERT_EQ(fioOpen(&f, name.c_str(), &err), FIO_OK);
  // The child writes "CHILD" at the end of its 300 ms, just before it unlocks. A parent that did
  // not wait would have its "PARNT" overwritten, so the final text proves the order.
  LOCK_HOLDER_T h = holdRange(name, 2, 5, 300, "CHILD");
  fioWriteAt(&f, "PARNT", &err, 5, 2);  // waits for the child's write and unlock
  EXPECT_EQ(err, FIO_OK);
  EXPECT_EQ(finish(h), 0);
  EXPECT_EQ(fioTestRead(name), "..PARNT...");
  fioClose(&f, &err);
}

TEST_F(FioTest, LockHeldPastTheTimeOutGives4106AndNoTransfer) {
  std::string name = dir / "shared.dat";
  fioTestWrite(name, "..........");
  setenv("NT_SHARED", "1", 1);
  fioSetLockTimeout(500);  // rounded up to one second
  fioSetLockDelay(20);
  FIO_FILE_T f{};
  uint8_t err;
  ASSERT_EQ(fioOpen(&f, name.c_str(), &err), FIO_OK);
  // This holder has no time limit of its own, so the one-second wait is bound to run out. Bytes 3
  // to 6 of the write lie inside the held range 0 to 9.
  LOCK_HOLDER_T h = holdRange(name, 0, 10, 0, nullptr);
  fioWriteAt(&f, "XXXX", &err, 4, 3);
  EXPECT_EQ(err, FIO_FAILED);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, ERR_LOCK_TIMEOUT);
  EXPECT_EQ(finish(h), 0);
  EXPECT_EQ(fioTestRead(name), "..........");
  errClear();
  fioClose(&f, &err);
  // A file opened without NT_SHARED takes no lock: it reads while another
  // process holds the range.
  unsetenv("NT_SHARED");
  FIO_FILE_T g{};
  ASSERT_EQ(fioOpen(&g, name.c_str(), &err), FIO_OK);
  LOCK_HOLDER_T again = holdRange(name, 0, 10, 0, nullptr);
  char buf[4];
  EXPECT_EQ(fioReadAt(&g, buf, &err, 4, 0), 4);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(finish(again), 0);
  fioClose(&g, &err);
}

TEST_F(FioTest, ExclusiveOpenRefusesOtherProcessWith4177) {
  std::string name = dir / "excl.dat";
  fioTestWrite(name, "x");
  fioSetShareMode(FIO_DENY_RW);
  FIO_FILE_T f{};
  uint8_t err;
  ASSERT_EQ(fioOpen(&f, name.c_str(), &err), FIO_OK);
  // The mode applies to files opened from here on; `f` stays exclusive. The child therefore asks
  // for no exclusion itself and is still refused.
  fioSetShareMode(FIO_DENY_NONE);
  EXPECT_EQ(fioTestInChild([&] {
    errClear();
    FIO_FILE_T g{};
    uint8_t e;
    if (fioOpen(&g, name.c_str(), &e) == FIO_OK) return 1;
    return errState.number == 4177 && std::strstr(errState.extra, "excl.dat") ? 0 : 2;
  }), 0);
  fioClose(&f, &err);
}

TEST_F(FioTest, OpenModeNestingAndStampRenumbering) {
  fioPushOpenMode(FIO_O_BINARY);
  fioPushOpenMode(FIO_O_RDWR);
  EXPECT_EQ(fioState.openMode, uint32_t(FIO_O_RDWR));
  // Popping does not bring the outer mode back: FIO_O_RDWR stays until the last pop, which
  // restores the default.
  fioPopOpenMode();
  EXPECT_EQ(fioState.openMode, uint32_t(FIO_O_RDWR));
  fioPopOpenMode();
  EXPECT_EQ(fioState.openMode, uint32_t(FIO_DEFAULT_MODE));
  fioTestWrite(dir / "a", "a");
  fioTestWrite(dir / "b", "b");
  FIO_FILE_T a{}, b{};
  uint8_t err;
  fioOpen(&a, (dir / "a").c_str(), &err);
  // With the counter at its limit the next open has to renumber: `a`, the older, gets 1 and `b`
  // gets 2, so the order of last use survives.
  fioState.useCounter = FIO_STAMP_LIMIT;
  fioOpen(&b, (dir / "b").c_str(), &err);
  EXPECT_EQ(a.stamp, 1);
  EXPECT_EQ(b.stamp, 2);
  EXPECT_EQ(fioState.useCounter, 2);
  fioClose(&a, &err);
  fioClose(&b, &err);
}
