/*
 * Checks how a program run ends: which exit code comes back and whether the shutdown handlers ran.
 * Each image holds one record, whose code leads the interpreter to testGroup through slot 1 of
 * vmGroupTable. That function registers two handlers and then runs the action the test has put
 * into entry. The handlers append their numbers to entry.order, so the tests can compare the order
 * of the calls with the exit code.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbglink.h"
#include "mxerror.h"
#include "mxrun.h"
#include "platform/abort/vxabort.h"
#include "platform/cmdline/cmdline.h"
#include "platform/msgsink/msgsink.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"
#include "typegard_load.h"
#include "platform/shm/vxshm.h"


namespace {
enum : int16_t { CODE_TEST = 64 };  // group 1, its handler replaced by the test

struct EntryState {
  std::vector<int> order;
  void (*action)() = nullptr;
};
EntryState entry;

void first() { entry.order.push_back(1); }
void second() { entry.order.push_back(2); }
// The handlers are registered before the action runs, so they are in place when it aborts or
// throws.
void testGroup() {
  shutAddHandler(first);
  shutAddHandler(second);
  if (entry.action) entry.action();
}

class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    platMessageSetEcho(false);
    platMessageLogClear();
    errClear();
    entry = EntryState();
    saved_ = vmGroupTable[1];
    vmGroupTable[1] = testGroup;
    vmSetCatchAll(0);
    vmExitCode = 0;
    platSetCommandLine("prog.exe");
    sysSetTypesLibraryDir((tsBuildDir() + "/lib").c_str());   // this test program is the runtime; Typegard is the build's
    ProgBuilder b;
    b.add(CODE_TEST);
    image_ = b.image();
  }
  void TearDown() override {
    vmGroupTable[1] = saved_;
    vmSetCatchAll(0);
    vmExitCode = 0;
  }
  std::vector<uint8_t> image_;
  VM_GROUP_HANDLER_T saved_;
};

TEST_F(Entry, NormalEndReturnsZeroAfterTheHandlersRan) {
  EXPECT_EQ(MorvexRunProgramEx(image_.data()), 0);
  EXPECT_EQ(entry.order, (std::vector<int>{2, 1}));
  EXPECT_EQ(shutHandlerCount(), 0);
}

TEST_F(Entry, AbortCodesBecomeTheExitCode) {
  struct AbortCase {
    void (*action)();
    int32_t expected;
  };
  // Code 8 comes back as 0, while 223, 3 and 9 come back unchanged. The last case registers null
  // handlers until the run ends with 5, and the two real ones must still run.
  const AbortCase cases[] = {
      {[] { errAbortCode(8); }, 0},
      {[] { errAbortCode(223); }, 223},
      {[] { errAbortCode(3); }, 3},
      {[] { platRaiseAbort(VM_ABORT_EXCEPTION2, 9); }, 9},
      {[] { throw VX_ABORT_T{VM_ABORT_EXCEPTION, 77, false}; }, 0},  // no argument: code unchanged
      {[] { error(25); }, 0},      // reported and cleared: the run goes on
      {[] { error(10); }, 223},    // a fatal error is reported, then the run aborts
      {[] { shutAddHandler(nullptr); for (;;) shutAddHandler(nullptr); }, 5},
  };
  for (const AbortCase& c : cases) {
    entry = EntryState();
    entry.action = c.action;
    // The case that throws without an argument keeps the code already set, so it must start from
    // 0.
    vmExitCode = 0;
    errClear();
    EXPECT_EQ(MorvexRunProgramEx(image_.data()), c.expected) << c.expected;
    EXPECT_EQ(entry.order, (std::vector<int>{2, 1})) << "handlers run last-first while an abort unwinds";
    EXPECT_EQ(shutHandlerCount(), 0);
  }
}

TEST_F(Entry, ForeignExceptionReachesTheCallerAfterTheHandlers) {
  entry.action = [] { throw std::runtime_error("foreign"); };
  bool caught = false;
  try {
    MorvexRunProgramEx(image_.data());
  } catch (const std::runtime_error&) {
    caught = true;
    EXPECT_EQ(entry.order, (std::vector<int>{2, 1}));
  }
  EXPECT_TRUE(caught);

  // Empties the order list; otherwise the second run would add to the first one's entries.
  entry = EntryState();
  entry.action = [] { throw std::runtime_error("foreign"); };
  // With the catch-all on, the same exception stays inside the run and the call returns normally.
  vmSetCatchAll(1);
  EXPECT_EQ(MorvexRunProgramEx(image_.data()), 0);
  EXPECT_EQ(entry.order, (std::vector<int>{2, 1}));
}

TEST_F(Entry, WithoutTheDebuggerBlockNothingRunsAndTheReasonIsShown) {
  // A directory under the block's name: the block can be neither made nor opened.
  char name[32];
  dbgBlockName(uint32_t(getpid()), name, sizeof name);
  std::string path = platShmPath(name);
  // A block of this name left by a process that had this id before is stale.
  unlink(path.c_str());
  // unlink does not remove a directory, so one left by an earlier run needs this call.
  rmdir(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(MorvexRunProgramEx(image_.data()), 5);
  EXPECT_TRUE(entry.order.empty());
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_NE(platMessageLog()[0].text.find("debugger"), std::string::npos);
  rmdir(path.c_str());
}

TEST_F(Entry, MissingProgramFileEndsWith223) {
  // With no image passed, the program is looked for under the name on the command line.
  platSetCommandLine("/nonexistent/dir/prog a b");
  EXPECT_EQ(MorvexRunProgramEx(nullptr), 223);
  EXPECT_TRUE(entry.order.empty());
}

TEST_F(Entry, ReportEngineExportAnswersZero) { EXPECT_EQ(MorvexRunProgx(), 0); }
}  // namespace
