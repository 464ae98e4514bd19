// Named shared memory, the named event and the debug-output signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dbgout/dbgout.h"
#include "platform/event/vxevent.h"
#include "platform/shm/vxshm.h"

namespace {
std::string uniqueName(const char* tag) {
  char name[48];
  std::snprintf(name, sizeof name, "vxtest%s%08X", tag, unsigned(getpid()));
  return name;
}

// A block made by hand under `name` with the given mode, size and owner.
void makeBlock(const std::string& name, mode_t mode, off_t size, uid_t owner) {
  char system[64];
  ASSERT_TRUE(platShmSystemName(name.c_str(), system, sizeof system));
  int fd = shm_open(system, O_RDWR | O_CREAT | O_EXCL, mode);
  ASSERT_GE(fd, 0);
  fchmod(fd, mode);
  ASSERT_EQ(ftruncate(fd, size), 0);
  if (owner != geteuid()) ASSERT_EQ(fchown(fd, owner, getegid()), 0);
  close(fd);
}

TEST(SharedMemory, SecondOpenSeesTheFirstsBytesAndTheCreatorRemovesTheName) {
  std::string name = uniqueName("a");
  PLAT_SHM_T first, second;
  ASSERT_EQ(platShmOpen(name.c_str(), 8192, &first), PLAT_SHM_OK);
  EXPECT_TRUE(first.created);
  ASSERT_EQ(platShmOpen(name.c_str(), 8192, &second), PLAT_SHM_OK);
  EXPECT_FALSE(second.created);
  static_cast<char*>(first.view)[8191] = 'x';
  EXPECT_EQ(static_cast<char*>(second.view)[8191], 'x');
  struct stat st;
  ASSERT_EQ(stat(platShmPath(name.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  platShmClose(&second);
  platShmClose(&first);
  EXPECT_NE(stat(platShmPath(name.c_str()).c_str(), &st), 0);
}

TEST(SharedMemory, BlocksThatCannotBeTrustedAreRefused) {
  struct Case {
    mode_t mode;
    off_t size;
    bool otherOwner;
    int expected;
  };
  // Files made by hand are not blocks anyone holds: one of this user that
  // is private is a leftover and made anew.
  const Case cases[] = {
      {0600, 4096, false, PLAT_SHM_OK},
      {0600, 0, false, PLAT_SHM_OK},           // a creation that never got as far as sizing it
      {0600, 100, false, PLAT_SHM_OK},
      {0660, 4096, false, PLAT_SHM_FOREIGN},   // others may write into it
      {0606, 4096, false, PLAT_SHM_FOREIGN},
      {0600, 4096, true, PLAT_SHM_FOREIGN},    // another user made it first
  };
  for (const Case& c : cases) {
    if (c.otherOwner && geteuid() != 0) continue;  // only root can make a block for another user
    std::string name = uniqueName("b");
    makeBlock(name, c.mode, c.size, c.otherOwner ? 65534 : geteuid());
    PLAT_SHM_T shm;
    EXPECT_EQ(platShmOpen(name.c_str(), 4096, &shm), c.expected) << std::oct << c.mode << " " << c.size;
    if (c.expected == PLAT_SHM_OK) {
      EXPECT_NE(shm.view, nullptr);
      EXPECT_TRUE(shm.created);
      platShmClose(&shm);
    } else {
      EXPECT_EQ(shm.view, nullptr);
    }
    platShmRemove(name.c_str());
  }
  // A block that is held keeps its size.
  std::string name = uniqueName("b");
  PLAT_SHM_T held, other;
  ASSERT_EQ(platShmOpen(name.c_str(), 100, &held), PLAT_SHM_OK);
  EXPECT_EQ(platShmOpen(name.c_str(), 4096, &other), PLAT_SHM_BAD_SIZE);
  EXPECT_EQ(other.view, nullptr);
  ASSERT_EQ(platShmOpenExisting(name.c_str(), &other), PLAT_SHM_OK);
  EXPECT_EQ(other.size, 100u);
  platShmClose(&other);
  platShmClose(&held);
}

// Each user has names of their own: a block another user's process left
// under a name (one of a process id used again) does not keep this user's
// process from making its own.
TEST(SharedMemory, ABlockAnotherUserLeftUnderTheNameIsNotInTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  std::string name = uniqueName("u");
  PLAT_SHM_T left;
  ASSERT_EQ(platShmOpen(name.c_str(), 4096, &left), PLAT_SHM_OK);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    PLAT_SHM_T own;
    int result = platShmOpen(name.c_str(), 8192, &own);
    bool fresh = result == PLAT_SHM_OK && own.created;
    platShmClose(&own);
    _exit(fresh ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  platShmClose(&left);
}

TEST(NamedEvent, SetWakesAWaiterInAnotherProcessAndStaysSet) {
  std::string name = uniqueName("e");
  PLAT_EVENT_T event;
  ASSERT_EQ(platEventOpen(name.c_str(), &event), PLAT_SHM_OK);
  EXPECT_FALSE(platEventIsSet(&event));
  EXPECT_FALSE(platEventWait(&event, 10));
  pid_t child = fork();
  if (child == 0) {
    PLAT_EVENT_T other;
    if (platEventOpen(name.c_str(), &other) != PLAT_SHM_OK) _exit(2);
    _exit(platEventWait(&other, 10000) ? 0 : 1);
  }
  usleep(20000);
  platEventSet(&event);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(platEventWait(&event, 0)) << "manual reset: still set";
  platEventReset(&event);
  EXPECT_FALSE(platEventIsSet(&event));
  platEventClose(&event);
}

TEST(DebugOutput, UntracedProcessGoesOnWithoutASignal) {
  EXPECT_FALSE(platDebuggerPresent());
  platDebugOutput("INT03");
  EXPECT_STRNE(platDebugOutputText, "INT03") << "nothing is handed over without a tracer";
}
}  // namespace
