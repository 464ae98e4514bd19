// The console layer over the character screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "collate.h"
#include "console.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxrun.h"
#include "objects.h"
#include "objtimer.h"
#include "platform/clock/clock.h"
#include "platform/keyqueue/keyqueue.h"
#include "platform/msgsink/msgsink.h"
#include "term_fixture.h"
#include "textwin.h"

namespace {
// Drives the console layer through its calls and checks what arrives at the character screen,
// which logs each entry it receives. SetUp registers the console types before it opens "dummy:"
// over "vscreen:"; a test that needs another pair reopens with termInitConsoles. The key hook, key
// queue, clock, vm.stop and error state are shared by the whole process, so TearDown resets them
// for the next test. Fatal paths run through abortCode, which turns the abort exception into an
// exit code.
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
      // Only block writes show their text and only character writes and holds show their first
      // argument, so "AB" and a newline read "10:AB 5(10)"; other entries are bare numbers.
      if (c->entry == CON_WRITE_BLOCK) s += std::string(":") + c->text;
      else if (c->entry == CON_WRITE_CHAR || c->entry == CON_HOLD) s += "(" + std::to_string(c->a1) + ")";
    }
    return s;
  }
};

// Standard input and output on a pseudo-terminal, a pipe or a file for the
// duration; put back by the destructor.
struct StdHandles {
  // Descriptors 0 and 1 are duplicated in the member initialisers, before use() can replace them,
  // so the destructor has something to put back.
  int master = -1, terminal = -1, pipeFds[2] = {-1, -1}, savedIn = dup(0), savedOut = dup(1);
  FILE* file = std::tmpfile();
  StdHandles() {
    EXPECT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pipe(pipeFds), 0);
  }
  // The standard descriptors are put back before their saved copies are closed. The temporary file
  // is closed through its FILE, so its descriptor is not in the list.
  ~StdHandles() {
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    for (int fd : {master, terminal, savedIn, savedOut, pipeFds[0], pipeFds[1]}) close(fd);
    std::fclose(file);
    unsetenv("MXSTDCONSOLE");
  }
  int fd(char kind) const { return kind == 't' ? terminal : kind == 'p' ? pipeFds[0] : fileno(file); }
  // A pipe has two ends: fd() gives the read end, so output to 'p' has to take the write end
  // itself. The terminal and the file serve both directions.
  void use(char in, char out) {
    dup2(fd(in), 0);
    dup2(out == 'p' ? pipeFds[1] : fd(out), 1);
  }
};

TEST_F(Console, UseStdConsoleNeedsTerminalsAndNoSetting) {
  struct { char in, out; const char* setting; bool expected; } cases[] = {
      {'t', 't', nullptr, true}, {'t', 't', "", false}, {'t', 't', "1", false},
      {'p', 't', nullptr, false}, {'t', 'p', nullptr, false}, {'f', 't', nullptr, false}, {'t', 'f', nullptr, false},
  };
  // The answers are gathered as digits and compared after the inner block has restored the
  // standard handles, so a failure message does not vanish into the pseudo-terminal or the pipe.
  std::string results;
  {
    StdHandles handles;
    for (auto c : cases) {
      handles.use(c.in, c.out);
      // An empty value still counts as a setting, as the second case shows, so the null cases must
      // remove the variable and not just blank it.
      if (c.setting) setenv("MXSTDCONSOLE", c.setting, 1);
      else unsetenv("MXSTDCONSOLE");
      results += termUseStdConsole() ? '1' : '0';
    }
  }
  EXPECT_EQ(results, "1000000");
}

TEST_F(Console, ConsoleModeSwitchesOnlyOnAStandardConsoleAndKeepsTheColours) {
  StdHandles handles;
  handles.use('p', 'p');
  conSetMode(0);
  EXPECT_STREQ(termLogicalName(), "dummy:") << "no standard console: the mode never switches";
  handles.use('t', 't');
  unsetenv("MXSTDCONSOLE");
  termApplyTextColor(0x1E);
  conSetMode(0);
  EXPECT_STREQ(termLogicalName(), "cwindow:");
  EXPECT_STREQ(termPhysicalName(), "cwin32:");
  termApplyTextColor(0x70);
  // 0x1E was in force when mode 0 was entered and 0x70 was applied afterwards. Mode 1 has to bring
  // back 0x1E, while the logical console stays "cwindow:".
  conSetMode(1);
  EXPECT_EQ(termGetTextColor(), 0x1E);
  EXPECT_STREQ(termLogicalName(), "cwindow:");
}

TEST_F(Console, ReopeningUnderTheSameNamesChangesNothing) {
  termInitConsoles("dummy:", "cwinstdc:");
  sfcbtype* logical = termLogicalConsole();
  EXPECT_FALSE(termInitConsoles("dummy:", "cwinstdc:"));
  EXPECT_EQ(termLogicalConsole(), logical);
  EXPECT_FALSE(errState.pending);
}

TEST_F(Console, AnUnopenableNameFallsBackToTheDefaults) {
  // True reports the failed open. The physical name becomes "cwinstdc:" and not the "vscreen:"
  // that SetUp opened, so the fallback is a fixed default and not the previous console.
  EXPECT_TRUE(termInitConsoles("dummy:", "nosuch:"));
  EXPECT_EQ(errState.number, ERR_CON_OPEN);
  EXPECT_STREQ(termLogicalName(), "dummy:");
  EXPECT_STREQ(termPhysicalName(), "cwinstdc:");
}

TEST_F(Console, ColourCodesResolve) {
  // Code 1 leads to the normal colour and 256 to the base colour, so resolving 1 goes from 1 to
  // 256 to 7.
  termSetNormalColor(256);
  termSetBaseColor(7);
  EXPECT_EQ(termResolveColor(1), 7);
  struct { int32_t code, expected; } defaults[] = {{1, 30}, {2, 31}, {256, 7}, {257, 31}, {15, 15}};
  for (auto d : defaults) EXPECT_EQ(termDefaultColor(d.code), d.expected) << d.code;
  // Normal and highlight now point at each other: 1, 2, 1, 2, 1. The step limit ends the loop with
  // code 1 left, whose default is 30.
  termSetNormalColor(2);
  termSetHighlightColor(1);
  EXPECT_EQ(termResolveColor(1), 30) << "four steps, then the code left takes its default";
  // 30 and 31 are the defaults of codes 1 and 2; setting them breaks the loop before other tests
  // resolve colours.
  termSetNormalColor(30);
  termSetHighlightColor(31);
}

TEST_F(Console, DeviceTypesRelayAnswerOrRefuse) {
  // Entries taking numbers; each relayed one reaches the character screen as itself.
  const int numeric[] = {16, 17, 18, 19, 20, 22, 23, 25, 26, 27, 32, 35, 36, 37, 38};
  // Looks only at the first call logged after the clear, so a relayed entry must arrive under its
  // own number and ahead of anything else.
  auto reached = [](int entry, intptr_t a1, intptr_t a2) {
    vscreenClearLog();
    termConsoleEntry(entry, a1, a2);
    return vscreenCallCount() > 0 && vscreenCall(0)->entry == entry;
  };
  for (const char* logical : {"dummy:", "cwindow:"}) {
    termInitConsoles(logical, "vscreen:");
    termSetWindowMode(0);   // "cwindow" relays too
    for (int e : numeric) EXPECT_TRUE(reached(e, 1, 1)) << logical << " " << e;
    EXPECT_TRUE(reached(CON_SET_SIZE, 25, 80)) << logical;
    // The addresses travel as integer arguments. Row starts at -1, so the 1 checked below must
    // have been written through the relay.
    int32_t row = -1, column = -1;
    EXPECT_TRUE(reached(CON_GET_CURSOR, reinterpret_cast<intptr_t>(&row), reinterpret_cast<intptr_t>(&column)));
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(reached(CON_WINDOW_MODE, 1, 0)) << logical;
    // Refused entries end the run with code 1; abortCode catches that, so the loop can go on to
    // the next logical type.
    EXPECT_EQ(abortCode([] { termConsoleEntry(24); }), 1) << logical;
    EXPECT_EQ(abortCode([] { termConsoleEntry(CON_SCROLL_UP); }), 1) << logical;
  }
  // The loop ended with "cwindow:" open, so these two checks apply to it; "dummy:" is reopened
  // next for the contrast.
  EXPECT_TRUE(reached(CON_PRINT_SCREEN, 0, 0)) << "cwindow relays the print screen";
  EXPECT_TRUE(reached(CON_REFRESH, 0, 0)) << "cwindow relays the refresh";
  termInitConsoles("dummy:", "vscreen:");
  EXPECT_FALSE(reached(CON_REFRESH, 0, 0)) << "dummy does nothing";
  EXPECT_EQ(abortCode([] { termConsoleEntry(CON_PRINT_SCREEN); }), 1);

  // The physical types draw nothing and answer from their state record.
  termInitConsoles("cwinstdc:", "vscreen:");
  // 3 and 9 differ from each other and from the 25 by 80 sent above, so swapped or relayed answers
  // would show.
  pCwin32Info->rows = 3;
  pCwin32Info->columns = 9;
  vscreenClearLog();
  EXPECT_EQ(termScreenRows(), 3);
  EXPECT_EQ(termScreenColumns(), 9);
  EXPECT_EQ(termGetScreenMode(), 1);
  EXPECT_EQ(termCharAt(0, 0), 0);
  EXPECT_EQ(termAttributeAt(0, 0), 0);
  termClearScreen();
  termWriteText("abc");
  EXPECT_EQ(vscreenCallCount(), 0);
  EXPECT_EQ(abortCode([] { char line[8]; seqReadLine(termLogicalConsole(), line); }), 1);
  // The record is shared, so the odd sizes are taken out again.
  pCwin32Info->rows = pCwin32Info->columns = 1;
}

TEST_F(Console, TextGoesOutAsBlocksAndControlCharacters) {
  termWriteBytes("AB\nC", 4);
  // The run "AB" goes out as one block through entry 10. The newline ends it and goes alone
  // through entry 5, as does the single C (67).
  EXPECT_EQ(calls(), "10:AB 5(10) 5(67)");
  EXPECT_STREQ(vscreenTranscript(), "AB\nC");
}

// The hook waits for a key itself. If it stayed installed during its own call, this would recurse
// without end; the inner read must reach the queued 'x' instead.
int32_t hookReadsAKey() { return termReadKey(); }

TEST_F(Console, KeyHookThatWaitsReadsThePhysicalConsole) {
  termInitConsoles("cwindow:", "vscreen:");
  platKeyPush('x');
  termSetKeyHook(hookReadsAKey);
  EXPECT_EQ(termReadKey(), 'x');
}

// Answers without touching the queue, so 'y' from a read means the hook ran and 'x' means the
// console was read.
int32_t hookAnswersY() { return 'y'; }

// A key poll suspends the hook for its own read: inside a suspended stretch
// it must not lose the hook that the stretch will give back.
TEST_F(Console, KeyPollInsideASuspendedHookKeepsIt) {
  termInitConsoles("cwindow:", "vscreen:");
  termSetKeyHook(hookAnswersY);
  termSuspendKeyHook();
  EXPECT_EQ(termGetKeyHook(), nullptr);
  platKeyPush('x');
  EXPECT_EQ(termPollKey(), 'x');
  EXPECT_EQ(termGetKeyHook(), nullptr) << "still suspended";
  termSuspendKeyHook();
  termResumeKeyHook();
  EXPECT_EQ(termGetKeyHook(), nullptr) << "an inner pair gives back the suspended state";
  // This resume matches the first suspension. The depth has gone 1, 2, 1 and now 0, and only at 0
  // does the hook come back.
  termResumeKeyHook();
  EXPECT_EQ(termGetKeyHook(), hookAnswersY);
  EXPECT_EQ(termReadKey(), 'y');
  termResumeKeyHook();
  EXPECT_EQ(termGetKeyHook(), hookAnswersY) << "a resume without a suspension takes nothing away";
}

TEST_F(Console, KeyWaitStopsWhenTheTimerPollSaysSo) {
  termInitConsoles("cwindow:", "vscreen:");
  // A stop is pending before the key is queued, so the answer shows that the stop wins over a
  // waiting key, for the wait and for the poll alike.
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
  // Half a second from 1000 is 1500. The test never moves the clock, so the wait itself must carry
  // it there; the timer fires once, and with none left armed the read gives up with 0.
  platClockSetManual(true, 1000);
  timerSet(0, OBJ_ID_DESKTOP, 6000, 50, TIMER_ONCE);   // half a second
  EXPECT_EQ(termReadKey(), 0);
  EXPECT_GE(platClockNow(), 1500u);
  EXPECT_FALSE(timerArmed());
}

TEST_F(Console, ExtendedCodesBecomeKeyNumbers) {
  termInitConsoles("cwindow:", "vscreen:");
  // Slot 5 of the shared key table is borrowed and put back. The answer is built from the slot's
  // index, not from the code stored in it.
  uint16_t saved = iniKeyCodes[5];
  iniKeyCodes[5] = 0x200 + 59;
  platKeyPush(0x200 + 59);
  EXPECT_EQ(termReadKey(), KEY_INTERNAL_FIRST + 5);
  iniKeyCodes[5] = saved;
  // Queued before the consoles are reopened, so the key also has to survive the change of pair.
  platKeyPush('a');
  termInitConsoles("dummy:", "cwinstdc:");
  EXPECT_EQ(termReadKey(), 'a') << "the physical console answers a queued key first";
}

// The depth goes 1, 2, 1, 0, and entry 32 is sent only on leaving and on reaching 0.
TEST_F(Console, NestedHoldsCallTheEntryOnceEachWay) {
  termHoldUpdates(1);
  termHoldUpdates(1);
  termHoldUpdates(0);
  termHoldUpdates(0);
  EXPECT_EQ(calls(), "32(1) 32(0)");
}

// The first leave only undoes the inner enter, so the colour is still 7; the second restores the
// saved pair. Had the inner enter saved again, 7 would have replaced 0x1e.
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
  platMessageSetEcho(false);
  // Emptied first, so the last message in the log can only come from the call below.
  platMessageLogClear();
  char line[16];
  EXPECT_EQ(abortCode([&] { seqReadLine(termLogicalConsole(), line); }), 1);
  ASSERT_FALSE(platMessageLog().empty());
  EXPECT_EQ(platMessageLog().back().text, "Member not implemented\n");
}

TEST_F(Console, KeyWaitBeforeTheStateRecordIsFatal) {
  // The fatal error is shown once per process: a fresh one checks it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The record is freed in the child process alone, so the parent keeps its own. The child exits
  // with abortCode's result: 5 for the fatal error, whereas a plain return would pass on -1 and
  // fail the check.
  EXPECT_EXIT(
      {
        termInitConsoles("cwindow:", "vscreen:");
        mx_free(&pCwin32Info);
        std::exit(abortCode([] { termReadKey(); }));
      },
      ::testing::ExitedWithCode(5), "");
}

TEST_F(Console, OptionByteStartsAtOne) { EXPECT_EQ(termGetDialogState(), 1); }
}  // namespace
