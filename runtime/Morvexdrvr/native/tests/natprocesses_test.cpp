// Saves as another process sees them: a second process sharing the table
// finds every save once it has returned, and a process killed in the middle
// of a run of saves leaves every completed save readable and the header
// checks clean.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "builtin.h"
#include "natopsfixture.h"
#include "sysservices.h"

namespace {
std::string nameOf(int32_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "N%06d", int(i));
  return text;
}

// The next number the child reports on `fd`; -1 at its end or after a minute
// without one.
int32_t nextReport(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 60000) <= 0) return -1;
  int32_t i = 0;
  return read(fd, &i, sizeof i) == static_cast<ssize_t>(sizeof i) ? i : -1;
}

class NatProcessesTest : public NatOpsTest {
 protected:
  void SetUp() override {
    NatOpsTest::SetUp();
    dmSetFindReadMode(NAT_READ_ALWAYS);   // every find reads its record
  }
  // Forks a child that opens the table for itself and adds rows 0 to
  // count - 1, reporting each number after its save; count 0: rows until
  // the table is nearly full, then it waits to be killed. With `acks` the
  // child waits after each report until the parent has looked (a byte on
  // *acks), so the parent reads between saves, not during one.
  pid_t startSaver(int32_t count, int* reports, int* acks = nullptr) {
    int fds[2], back[2] = {-1, -1};
    EXPECT_EQ(pipe(fds), 0);
    if (acks) EXPECT_EQ(pipe(back), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      if (back[1] >= 0) close(back[1]);
      dmClose(EMP_FILE);
      if (dmOpen(EMP_FILE, emp().c_str()) || dmOpenIndexes(file(), nullptr, 0, IS_MAX_LEVELS, IS_MAX_LEVELS)) _exit(91);
      for (int32_t i = 0; count == 0 || i < count; ++i) {
        if (count == 0 && i == static_cast<int32_t>(SMALL_MAX) - 50)
          for (;;) pause();
        dmClearRecord(EMP_FILE);
        setText(EMP_NAME, nameOf(i));
        setText(EMP_CITY, "CITY");
        setAmount(i % 1000);
        if (dmSave(EMP_FILE)) _exit(92);
        if (write(fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(93);
        char ack;
        if (back[0] >= 0 && read(back[0], &ack, 1) != 1) _exit(94);
      }
      _exit(0);
    }
    close(fds[1]);
    *reports = fds[0];
    if (acks) {
      close(back[0]);
      *acks = back[1];
    }
    return pid;
  }
  bool found(int32_t i) {
    return findBy(1, EMP_NAME, nameOf(i), NAT_FIND_EQ) == 0 && text(EMP_NAME) == nameOf(i) && amount() == i % 1000;
  }
};
}  // namespace

// Files are shared between processes under the multi-user option: nothing
// a save wrote stays behind in the saving process. (The reader looks between
// the other process's saves: a find that runs while the other process is
// rewriting an index block is not guarded against torn reads.)
TEST_F(NatProcessesTest, SecondProcessFindsEverySaveOnceItReturned) {
  optSetLocking(1);
  openEmp();
  int reports = -1, acks = -1;
  pid_t pid = startSaver(300, &reports, &acks);
  for (int32_t expect = 0; expect < 300; ++expect) {
    int32_t i = nextReport(reports);
    ASSERT_EQ(i, expect);
    ASSERT_TRUE(found(i)) << i;
    ASSERT_EQ(write(acks, "k", 1), 1);
  }
  close(acks);
  close(reports);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(NatProcessesTest, ProcessKilledAmidSavesLeavesEveryCompletedSave) {
  openEmp(0, false, true);
  int reports = -1;
  pid_t pid = startSaver(0, &reports);
  int32_t last = -1;
  while (last < 400) {
    int32_t i = nextReport(reports);
    ASSERT_GE(i, 0) << "the saver stopped after " << last;
    last = i;
  }
  kill(pid, SIGKILL);
  for (int32_t i; (i = nextReport(reports)) >= 0;) last = i;
  close(reports);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  dmClose(EMP_FILE);
  EXPECT_EQ(natCheckIntegrity(emp().c_str()), 0);
  reopen();
  for (int32_t i = 0; i <= last; ++i) ASSERT_TRUE(found(i)) << i << " of " << last;
}

// Without the multi-user option the engine keeps what it read; a program this
// one runs may change the table meanwhile, and its change is what the next
// read gives.
TEST_F(NatProcessesTest, WithoutTheMultiUserOptionAProgramRunMeanwhileIsSeen) {
  optSetLocking(0);
  openEmp();
  const uint32_t r = add({"ALPHA", "ROME", 1});
  ASSERT_EQ(findNumber(r), 0);
  ASSERT_EQ(text(EMP_NAME).substr(0, 5), "ALPHA");
  const int64_t at = dmRecordOffset(file(), r) + 1;  // the name's second byte
  const std::string command = "/bin/sh -c \"printf Z | dd of=" + emp() + ".dat bs=1 seek=" + std::to_string(at) +
                              " conv=notrunc 2>/dev/null\"";
  ASSERT_EQ(sysRunProgram(command.c_str(), 0, 1), 0);
  ASSERT_EQ(findNumber(r), 0);
  EXPECT_EQ(text(EMP_NAME).substr(0, 5), "AZPHA");
  optSetLocking(1);
}
