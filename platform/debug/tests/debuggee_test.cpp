/*
 * Exercises the debugger's shared block and a traced program against the real kernel. The block
 * tests plant an object under a name with this process's id, call platDebugBlockCreate on it and
 * look at the outcome through the path that platShmPath gives. The last test sends one
 * PlatDebuggee through failing starts and another through start, resume, suspend, resume and kill,
 * in that order.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/debug/debuggee.h"
#include "platform/shm/vxshm.h"
#include "platform/wintypes/winerror.h"

TEST(DebugBlock, ALeftoverOfThisUserIsMadeAnewPrivateAndRemovedOnClose) {
  char name[64];
  std::snprintf(name, sizeof name, "vxdbgblock%d", int(getpid()));
  std::string path = platShmPath(name);
  char system[64];
  ASSERT_TRUE(platShmSystemName(name, system, sizeof system));
  int fd = shm_open(system, O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  // The marker bytes let the zero check below tell a new block from the old one reused; mode and
  // size differ from the expected ones too.
  ASSERT_EQ(write(fd, "old", 3), 3);
  close(fd);
  PLAT_SHM_T shm;
  ASSERT_EQ(platDebugBlockCreate(name, 8192, &shm), PLAT_SHM_OK);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(shm.size, 8192u);
  EXPECT_EQ(static_cast<const char*>(shm.view)[0], 0);
  platShmClose(&shm);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(DebugBlock, AnotherUsersBlockRefusesTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  char name[64];
  std::snprintf(name, sizeof name, "vxdbgforeign%d", int(getpid()));
  char shmName[64];
  ASSERT_TRUE(platShmSystemName(name, shmName, sizeof shmName));
  int fd = shm_open(shmName, O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Giving a file to another user takes root, hence the skip above. Mode 0600 would not keep root
  // out, so the expected refusal depends on the owner.
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  PLAT_SHM_T shm;
  EXPECT_EQ(platDebugBlockCreate(name, 4096, &shm), PLAT_SHM_FOREIGN);
  EXPECT_EQ(access(platShmPath(name).c_str(), F_OK), 0) << "left as it was";
  shm_unlink(shmName);
}

TEST(Debuggee, StartErrorsAndMemoryOnlyWhileHeld) {
  PlatDebuggee missing;
  EXPECT_EQ(missing.start("/nonexistent/dir/prog.exe 1"), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing.start("nothere-at-all.exe"), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing.start(""), DWORD(ERROR_INVALID_PARAMETER));
  char tmpl[] = "/tmp/vxdbgpeXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "MZ\0\0\0\0\0\0", 8), 8);   // a PE file without a program image
  close(fd);
  chmod(tmpl, 0700);
  EXPECT_EQ(missing.start(tmpl), DWORD(ERROR_BAD_EXE_FORMAT));
  unlink(tmpl);

  PlatDebuggee sleeper;
  ASSERT_EQ(sleeper.start("/bin/sleep 20"), 0u);
  sleeper.resume();
  PLAT_DEBUG_EVENT_T ev;
  EXPECT_FALSE(sleeper.waitEvent(&ev, 200));   // the exec is no event; sleeping brings none
  static int probe = 0x5a5a;
  int value = 7;
  EXPECT_FALSE(sleeper.read(uint32_t(uintptr_t(&probe)), &value, sizeof value));   // running: not read
  EXPECT_EQ(value, 0);
  sleeper.suspendAll();
  EXPECT_TRUE(sleeper.mainHeld());
  sleeper.resumeAll();
  EXPECT_FALSE(sleeper.mainHeld());
  pid_t pid = sleeper.pid();
  sleeper.kill();
  // A zombie still has its /proc entry, so this passes only when kill has reaped the process as
  // well.
  EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);
}
