// The interpreter loop's debugger hooks around each command: the stop before
// and the break-record request after, also for commands that do nothing, and
// neither for a record whose indicator test skips it.
#include <vector>

#include "dbglink.h"
#include "mxrun_fixture.h"

namespace {
enum : int16_t { END = 64, PROBE = 130, GROUP_15_FIRST = 960, GROUP_15_LAST = 1023, GROUP_16 = 1050, GROUP_18 = 1200 };
enum : int32_t { PROBE_GROUP = PROBE >> 6, PENDING_INDEX = 3, OFF_INDICATOR = 50 };

// The probe command's handler notes the state the debugger would see.
std::vector<int32_t> seen;
void probe() { seen.push_back(dbgShared->state); }

class DebuggerHooks : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    savedProbe = vmGroupTable[PROBE_GROUP];
    vmGroupTable[PROBE_GROUP] = probe;
    ASSERT_TRUE(dbgInit());
  }
  void TearDown() override {
    dbgClose();
    vmGroupTable[PROBE_GROUP] = savedProbe;
    RuntimeTest::TearDown();
  }
  VM_GROUP_HANDLER_T savedProbe = nullptr;
};

TEST_F(DebuggerHooks, RunAroundEveryCommandThatPassesItsTests) {
  struct Case {
    const char* what;
    int16_t code;
    std::vector<uint8_t> tests;
    int32_t breakLine, pendingBreak;
    std::vector<int32_t> expected;  // states at each probe
  };
  const Case cases[] = {
      {"code 0 stops before", 0, {}, 1, 0, {DBG_STATE_STOPPED}},
      {"code 0 asks after", 0, {}, 0, PENDING_INDEX, {DBG_STATE_REWRITE_BREAK}},
      {"group 15 stops before", GROUP_15_FIRST, {}, 1, 0, {DBG_STATE_STOPPED}},
      {"group 15 asks after", GROUP_15_LAST, {}, 0, PENDING_INDEX, {DBG_STATE_REWRITE_BREAK}},
      {"group 16", GROUP_16, {}, 1, 0, {DBG_STATE_STOPPED}},
      {"group 18", GROUP_18, {}, 0, PENDING_INDEX, {DBG_STATE_REWRITE_BREAK}},
      {"a skipped record has no hooks", 0, {pbOn(OFF_INDICATOR)}, 1, PENDING_INDEX, {DBG_STATE_LOADED}},
      // The command itself runs between the two hooks.
      {"before, command, after", PROBE, {}, 1, PENDING_INDEX, {DBG_STATE_STOPPED, DBG_STATE_REWRITE_BREAK}},
  };
  for (const Case& c : cases) {
    ProgBuilder b;
    b.add(c.code, pbNone(), pbNone(), c.tests);
    b.add(PROBE);
    b.add(END);
    progUnload();
    load(b);
    dbgProgramLoaded();
    vm.indicators[OFF_INDICATOR] = 0;
    dbgShared->attached = 1;
    dbgShared->stopRequest = 0;
    dbgShared->breakLine = c.breakLine;
    dbgShared->pendingBreak = c.pendingBreak;
    seen.clear();
    vmInterpret();
    EXPECT_FALSE(errState.pending) << c.what << ": " << errState.number;
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}
}  // namespace
