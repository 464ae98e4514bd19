// The console layer over the character screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "console.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"
#include "objects.h"
#include "objtimer.h"
#include "platform/abort/vxabort.h"
#include "platform/clock/clock.h"
#include "platform/keyqueue/keyqueue.h"
#include "textwin.h"

namespace {
// The exit code the action ends the run with; -1 when it returns.
template <class F>
int abortCode(F action) {
  try {
    action();
  } catch (const VX_ABORT_T& a) {
    return a.exitCode;
  }
  return -1;
}
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    errClear();
    termFreeAllWindows();
    termRegisterConsoleTypes();
    termRegisterCwindow();
    termRegisterCwin32();
    termRegisterVscreen();
    termInitConsoles("dummy:", "vscreen:");
    vscreenReset();
    termSetKeyHook(nullptr);
    platKeyClear();
  }
  void TearDown() override {
    termSetKeyHook(nullptr);
    platKeyClear();
    timerFreeAll();
    platClockSetManual(false);
    vm.stop = 0;
    errClear();
  }
  // The entries the character screen received, as "entry" or "10:text".
  static std::string calls(int from = 0) {
    std::string s;
    for (int32_t i = from; i < vscreenCallCount(); ++i) {
      const VSCREEN_CALL_T* c = vscreenCall(i);
      if (!s.empty()) s += ' ';
      s += std::to_string(c->entry);
      if (c->entry == CON_WRITE_BLOCK) s += std::string(":") + c->text;
      else if (c->entry == CON_WRITE_CHAR || c->entry == CON_HOLD) s += "(" + std::to_string(c->a1) + ")";
    }
    return s;
  }
};

TEST_F(Console, UseStdConsoleNeedsTerminalsAndNoSetting) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int savedIn = dup(0), savedOut = dup(1);
  dup2(slave, 0);
  dup2(slave, 1);
  unsetenv("MXSTDCONSOLE");
  bool onTerminal = termUseStdConsole();
  setenv("MXSTDCONSOLE", "", 1);
  bool withEmptySetting = termUseStdConsole();
  unsetenv("MXSTDCONSOLE");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  dup2(pipeFds[0], 0);
  bool withPipe = termUseStdConsole();
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  for (int fd : {master, slave, savedIn, savedOut, pipeFds[0], pipeFds[1]}) close(fd);
  EXPECT_TRUE(onTerminal);
  EXPECT_FALSE(withEmptySetting);
  EXPECT_FALSE(withPipe);
}

TEST_F(Console, ReopeningUnderTheSameNamesChangesNothing) {
  termInitConsoles("dummy:", "cwinstdc:");
  sfcbtype* logical = termLogicalConsole();
  EXPECT_FALSE(termInitConsoles("dummy:", "cwinstdc:"));
  EXPECT_EQ(termLogicalConsole(), logical);
  EXPECT_FALSE(errState.pending);
}

TEST_F(Console, AnUnopenableNameFallsBackToTheDefaults) {
  EXPECT_TRUE(termInitConsoles("dummy:", "nosuch:"));
  EXPECT_EQ(errState.number, ERR_CON_OPEN);
  EXPECT_STREQ(termLogicalName(), "dummy:");
  EXPECT_STREQ(termPhysicalName(), "cwinstdc:");
}

TEST_F(Console, ColourCodesResolve) {
  termSetNormalColor(256);
  termSetBaseColor(7);
  EXPECT_EQ(termResolveColor(1), 7);
  struct { int32_t code, expected; } defaults[] = {{1, 30}, {2, 31}, {256, 7}, {257, 31}, {15, 15}};
  for (auto d : defaults) EXPECT_EQ(termDefaultColor(d.code), d.expected) << d.code;
  termSetNormalColor(2);
  termSetHighlightColor(1);
  EXPECT_EQ(termResolveColor(1), 30) << "four steps, then the code left takes its default";
  termSetNormalColor(30);
  termSetHighlightColor(31);
}

TEST_F(Console, TextGoesOutAsBlocksAndControlCharacters) {
  termWriteBytes("AB\nC", 4);
  EXPECT_EQ(calls(), "10:AB 5(10) 5(67)");
  EXPECT_STREQ(vscreenTranscript(), "AB\nC");
}

int32_t hookReadsAKey() { return termReadKey(); }

TEST_F(Console, KeyHookThatWaitsReadsThePhysicalConsole) {
  termInitConsoles("cwindow:", "vscreen:");
  platKeyPush('x');
  termSetKeyHook(hookReadsAKey);
  EXPECT_EQ(termReadKey(), 'x');
}

TEST_F(Console, KeyWaitStopsWhenTheTimerPollSaysSo) {
  termInitConsoles("cwindow:", "vscreen:");
  vm.stop = 1;
  platKeyPush('x');
  EXPECT_EQ(termReadKey(), CON_KEY_STOP);
  EXPECT_EQ(platKeyCount(), 0u) << "the key was read in the same pass";
  platKeyPush('x');
  EXPECT_EQ(termPollKey(), CON_KEY_STOP);
}

TEST_F(Console, KeyWaitOverASilentConsoleSleepsUntilTheTimersAreSpent) {
  termInitConsoles("cwindow:", "cwinstdc:");
  EXPECT_EQ(termReadKey(), 0) << "no timer armed";
  platClockSetManual(true, 1000);
  timerSet(0, OBJ_ID_DESKTOP, 6000, 50, TIMER_ONCE);   // half a second
  EXPECT_EQ(termReadKey(), 0);
  EXPECT_GE(platClockNow(), 1500u);
  EXPECT_FALSE(timerArmed());
}

TEST_F(Console, ExtendedCodesBecomeKeyNumbers) {
  termInitConsoles("cwindow:", "vscreen:");
  uint16_t saved = iniKeyCodes[5];
  iniKeyCodes[5] = 0x200 + 59;
  platKeyPush(0x200 + 59);
  EXPECT_EQ(termReadKey(), KEY_INTERNAL_FIRST + 5);
  iniKeyCodes[5] = saved;
  platKeyPush('a');
  termInitConsoles("dummy:", "cwinstdc:");
  EXPECT_EQ(termReadKey(), 'a') << "the physical console answers a queued key first";
}

TEST_F(Console, NestedHoldsCallTheEntryOnceEachWay) {
  termHoldUpdates(1);
  termHoldUpdates(1);
  termHoldUpdates(0);
  termHoldUpdates(0);
  EXPECT_EQ(calls(), "32(1) 32(0)");
}

TEST_F(Console, ShellModeSavesAndRestoresColours) {
  termApplyTextColor(0x1e);
  termApplyFillColor(0x1f);
  termEnterShellMode();
  termEnterShellMode();
  termLeaveShellMode();
  EXPECT_EQ(termGetTextColor(), 7);
  termLeaveShellMode();
  EXPECT_EQ(termGetTextColor(), 0x1e);
  EXPECT_EQ(termGetFillColor(), 0x1f);
}

TEST_F(Console, UnmatchedLeaveOfShellModeIsFatal) {
  EXPECT_EQ(abortCode([] { termLeaveShellMode(); }), 5);
}

TEST_F(Console, ReadLineIsNotImplemented) {
  char line[16];
  EXPECT_EQ(abortCode([&] { seqReadLine(termLogicalConsole(), line); }), 1);
}

TEST_F(Console, KeyWaitBeforeTheStateRecordIsFatal) {
  // The fatal error is shown once per process: a fresh one checks it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        termInitConsoles("cwindow:", "vscreen:");
        pCwin32Info = nullptr;
        std::exit(abortCode([] { termReadKey(); }));
      },
      ::testing::ExitedWithCode(5), "");
}

TEST_F(Console, OptionByteStartsAtOne) { EXPECT_EQ(termGetDialogState(), 1); }
}  // namespace
