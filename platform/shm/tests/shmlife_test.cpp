// How long named blocks live: while a process holds them, never past the
// processes that held them (or their owner), also when those were killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/handles/handles.h"
#include "platform/shm/vxshm.h"
#include "platform/shm/winmapping.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
const uint32_t SIZE = 4096;

std::string uniqueName(const char* tag) {
  static int serial = 0;
  char name[48];
  std::snprintf(name, sizeof name, "vxlife%s%d-%d", tag, int(getpid()), ++serial);
  return name;
}

bool nameExists(const std::string& name) { return access(platShmPath(name.c_str()).c_str(), F_OK) == 0; }

enum END_T { END_CLOSE, END_EXIT, END_KILL };

// A child process that opens the block `name`, writes "old" into it (and,
// with `own`, makes it its own), says so, and waits to be told how to end.
class Child {
 public:
  Child(const std::string& name, bool own) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      PLAT_SHM_T shm;
      char ok = 'n';
      if (platShmOpen(name.c_str(), SIZE, &shm) == PLAT_SHM_OK) {
        std::strcpy(static_cast<char*>(shm.view), "old");
        if (own) platShmSetRemoveAtClose(&shm, true);
        ok = 'y';
      }
      if (write(up[1], &ok, 1) != 1) _exit(2);
      char how = 0;
      if (read(down[0], &how, 1) != 1) _exit(3);
      if (how == 'c') platShmClose(&shm);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    from_ = up[0];
    to_ = down[1];
    char ok = 0;
    ready_ = pid_ > 0 && read(from_, &ok, 1) == 1 && ok == 'y';
  }
  ~Child() {
    if (pid_ > 0 && !ended_) end(END_KILL);
    if (from_ >= 0) close(from_);
    if (to_ >= 0) close(to_);
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  // Ends the child and waits for it; true when it ended as told.
  bool end(END_T how) {
    ended_ = true;
    if (how == END_KILL) kill(pid_, SIGKILL);
    else if (write(to_, how == END_CLOSE ? "c" : "e", 1) != 1) return false;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    return how == END_KILL ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
  bool ready_ = false, ended_ = false;
};

TEST(SharedMemoryLife, ABlockOfEndedProcessesIsNotSeenByALaterOne) {
  struct Case {
    const char* what;
    END_T end;
    bool childOwns;     // the child's own block
    bool parentHolds;   // the parent holds it too while the child ends
    bool lives;         // it is still the same block afterwards
  };
  const Case cases[] = {
      {"closed", END_CLOSE, false, false, false},
      {"ended without closing", END_EXIT, false, false, false},
      {"killed", END_KILL, false, false, false},
      {"killed, the owner, held by another", END_KILL, true, true, false},
      {"closed, the owner, held by another", END_CLOSE, true, true, false},
      {"killed, held by another", END_KILL, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = uniqueName("a");
    Child child(name, c.childOwns);
    ASSERT_TRUE(child.ready());
    PLAT_SHM_T held;
    if (c.parentHolds) {
      ASSERT_EQ(platShmOpenExisting(name.c_str(), &held), PLAT_SHM_OK);
      EXPECT_STREQ(static_cast<char*>(held.view), "old");
    }
    ASSERT_TRUE(child.end(c.end));
    if (c.end == END_CLOSE && !c.parentHolds) {
      EXPECT_FALSE(nameExists(name)) << "the last close removes the name";
    }

    PLAT_SHM_T later;
    if (c.lives) {
      ASSERT_EQ(platShmOpenExisting(name.c_str(), &later), PLAT_SHM_OK);
      EXPECT_STREQ(static_cast<char*>(later.view), "old");
    } else {
      EXPECT_EQ(platShmOpenExisting(name.c_str(), &later), PLAT_SHM_FAILED) << "as for a missing name";
      ASSERT_EQ(platShmOpen(name.c_str(), SIZE, &later), PLAT_SHM_OK);
      EXPECT_TRUE(later.created);
      EXPECT_EQ(static_cast<char*>(later.view)[0], 0);
    }
    if (c.parentHolds) {
      EXPECT_STREQ(static_cast<char*>(held.view), "old") << "what a holder maps stays";
      platShmClose(&held);
    }
    platShmClose(&later);
    EXPECT_FALSE(nameExists(name));
  }
}

TEST(SharedMemoryLife, TwoLiveProcessesShareABlockUntilTheLastClose) {
  std::string name = uniqueName("s");
  PLAT_SHM_T shm;
  ASSERT_EQ(platShmOpen(name.c_str(), SIZE, &shm), PLAT_SHM_OK);
  char* bytes = static_cast<char*>(shm.view);
  std::strcpy(bytes, "parent");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PLAT_SHM_T other;
    if (platShmOpenExisting(name.c_str(), &other) != PLAT_SHM_OK || other.size != SIZE || other.created) _exit(2);
    char* seen = static_cast<char*>(other.view);
    if (std::strcmp(seen, "parent") != 0) _exit(3);
    std::strcpy(seen + SIZE - 6, "child");
    platShmClose(&other);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_STREQ(bytes + SIZE - 6, "child");
  EXPECT_TRUE(nameExists(name)) << "the child's close was not the last";
  platShmClose(&shm);
  EXPECT_FALSE(nameExists(name));
}

// A forked child has the parent's records too; closing its copies leaves
// the parent's blocks as they are.
TEST(SharedMemoryLife, AForkedCopyOfARecordLetsGoOfNothing) {
  std::string name = uniqueName("f");
  PLAT_SHM_T shm;
  ASSERT_EQ(platShmOpen(name.c_str(), SIZE, &shm), PLAT_SHM_OK);
  platShmSetRemoveAtClose(&shm, true);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platShmClose(&shm);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(nameExists(name));
  PLAT_SHM_T other;
  ASSERT_EQ(platShmOpen(name.c_str(), SIZE, &other), PLAT_SHM_OK);
  EXPECT_FALSE(other.created);
  platShmClose(&other);
  platShmClose(&shm);
  EXPECT_FALSE(nameExists(name));
}

TEST(SharedMemoryLife, ABlockMadeForAnotherProcessIsKeptOnlyWhileThatOneLives) {
  std::string name = uniqueName("o");
  Child owner(uniqueName("x"), false);   // a live process to own the block
  ASSERT_TRUE(owner.ready());
  PLAT_SHM_T shm;
  ASSERT_EQ(platShmOpen(name.c_str(), SIZE, &shm), PLAT_SHM_OK);
  ASSERT_TRUE(platShmSetOwner(&shm, uint32_t(owner.pid())));
  std::strcpy(static_cast<char*>(shm.view), "for you");
  platShmClose(&shm);
  ASSERT_EQ(platShmOpenExisting(name.c_str(), &shm), PLAT_SHM_OK) << "kept for its owner";
  EXPECT_STREQ(static_cast<char*>(shm.view), "for you");
  platShmClose(&shm);
  ASSERT_TRUE(owner.end(END_KILL));
  EXPECT_EQ(platShmOpenExisting(name.c_str(), &shm), PLAT_SHM_FAILED);
  EXPECT_FALSE(nameExists(name));
  EXPECT_FALSE(platShmSetOwner(&shm, uint32_t(owner.pid()))) << "no block held";
}

TEST(SharedMemoryLife, TheSweepRemovesLeftoversOnly) {
  std::string left = uniqueName("l"), held = uniqueName("h"), unfinished = uniqueName("u");
  Child child(left, false);
  ASSERT_TRUE(child.ready());
  ASSERT_TRUE(child.end(END_EXIT));
  PLAT_SHM_T shm;
  ASSERT_EQ(platShmOpen(held.c_str(), SIZE, &shm), PLAT_SHM_OK);
  // A file just made by hand: to the sweep, a creation under way.
  FILE* f = std::fopen(platShmPath(unfinished.c_str()).c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  chmod(platShmPath(unfinished.c_str()).c_str(), 0600);
  platShmSweep();
  EXPECT_FALSE(nameExists(left));
  EXPECT_TRUE(nameExists(held));
  EXPECT_TRUE(nameExists(unfinished));
  platShmClose(&shm);
  platShmRemove(unfinished.c_str());
}

// The report store's case: a smaller mapping an ended process left under a
// name does not stand in for the one a later process of its id makes.
TEST(SharedMemoryLife, AMappingAnEndedProcessLeftIsMadeAnewAtItsNewSize) {
  std::string name = uniqueName("m");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2, name.c_str());
    _exit(h ? 0 : 2);   // ends holding it
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, name.c_str());
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "a new mapping";
  void* view = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 65536);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(nameExists(name));
}
}  // namespace
