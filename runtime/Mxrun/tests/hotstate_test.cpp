// What a signal report, the trace, an error, the debugger, a nested run and
// a chain see of a tight loop that the interpreter runs as decoded commands:
// the line that was running, every line, and the run going on where the
// handlers would have it.
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "console.h"
#include "mxrun_fixture.h"
#include "tests/support/progasm.h"

namespace {
enum : int16_t { END = 64, JUMP = 65, TRACE = 68, EVAL = 77, MOVEINT = 130, COUNT_UP = 131 };
enum : int32_t { COUNTED = 200, HALT = 201, LOOP_INDICATOR = 9, LESS_INTEGER = 2 };

int16_t compareCode(int indicator, int kind) { return int16_t(0x4000 | (indicator << 6) | kind); }

class HotState : public RuntimeTest {};

// The report the signal handler made, and the loop it ends.
char signalReport[128];
void onSignal(int signal) {
  vmSignalText(signal, signalReport, sizeof signalReport);
  __atomic_store_n(&sysint.words[HALT], 1, __ATOMIC_RELAXED);
}

// Lines 1 to 3 run through their handler; the loop of lines 4 to 6 (count,
// compare and conditional jump) runs until the handler of a signal that a
// second thread sends ends it. The report names a line of the loop.
TEST_F(HotState, SignalFromASecondThreadReportsTheLoopLine) {
  ProgBuilder b;
  for (int i = 0; i < 3; ++i) b.add(EVAL, pbConst(i));
  b.add(COUNT_UP, pbSysint(COUNTED), pbConst(0));                                            // 4
  b.add(compareCode(LOOP_INDICATOR, LESS_INTEGER), pbSysint(HALT), pbConst(1));              // 5
  b.add(JUMP, pbConst(4), pbNone(), {pbOn(LOOP_INDICATOR)});                                 // 6
  b.add(END);
  load(b);
  sysint.words[COUNTED] = sysint.words[HALT] = 0;
  signalReport[0] = 0;
  struct sigaction sa {}, old {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  pthread_t self = pthread_self();
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    // Once the loop has counted, it is running; a bounded wait in case it never does.
    for (int i = 0; i < 60000 && __atomic_load_n(&sysint.words[COUNTED], __ATOMIC_RELAXED) < 1000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pthread_kill(self, SIGUSR1);
    sent = true;
  });
  vm.nextLine = 1;
  vm.stop = 0;
  vmInterpret();
  sender.join();
  sigaction(SIGUSR1, &old, nullptr);
  ASSERT_TRUE(sent);
  std::string report = signalReport;
  bool inLoop = false;
  for (const char* line : {"4", "5", "6"})
    inLoop |= report == std::string("Signal <10> received at line ") + line + ", program aborted!";
  EXPECT_TRUE(inLoop) << report;
  EXPECT_FALSE(errState.pending);
}

// With the trace on, every line of the loop that runs is written each time
// round (the last jump is skipped by its test).
TEST_F(HotState, TraceShowsEveryLineOfTheLoop) {
  ProgBuilder b;
  b.add(MOVEINT, pbConst(0), pbSysint(COUNTED));                                             // 1
  b.add(COUNT_UP, pbSysint(COUNTED), pbConst(0));                                            // 2
  b.add(compareCode(LOOP_INDICATOR, LESS_INTEGER), pbSysint(COUNTED), pbConst(3));           // 3
  b.add(JUMP, pbConst(2), pbNone(), {pbOn(LOOP_INDICATOR)});                                 // 4
  b.add(TRACE);                                                                              // 5
  b.add(END);
  load(b);
  vm.trace = 1;
  termUseVscreen();
  vmInterpret();
  EXPECT_STREQ(vscreenTranscript(), "[1][2][3][4][2][3][4][2][3][5]");
  EXPECT_EQ(sysint.words[COUNTED], 3);
}

// ---- Whole programs ------------------------------------------------------------
class HotPrograms : public ::testing::Test {
 protected:
  std::string program(const std::string& name, const std::string& source) {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    EXPECT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    return dir_.file(name, b.peFile());
  }
  // The program's standard output; its exit code must be 0.
  std::string run(const std::string& file, const std::string& launcher = "") {
    std::string out = dir_.path() + "/stdout";
    std::string cmd = "cd " + dir_.path() + " && " + launcher + tsBuildDir() + "/bin/vexrun " + file + " > " + out +
                      " 2>/dev/null < /dev/null";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    std::string text = tsReadFile(out);
    std::remove(out.c_str());
    return text;
  }
  TempDir dir_;
};

// The move of a move-then-jump pair fails each time round: the error carries
// the move's line, the trap subroutine runs, and the jump after it goes on.
TEST_F(HotPrograms, ErrorInsideTheLoopReportsItsLineAndRunsTheTrap) {
  std::string file = program("trap.exe", R"(
.string t 10 "abc"
.string trapped 10 "trap at "
        MOVEINT const:trap sysint:31
        MOVEINT const:0 sysint:200
loop:   INC sysint:200 const:2
        MOVEINT data:t sysint:201     ; line 4: a text that is no INTEGER
        JUMP const:loop none [!122]
        261 sysint:200 none
        END
trap:   262 data:trapped none
        261 sysint:6 none
        ERROFF
        RETURN
)");
  EXPECT_EQ(run(file), "trap at 4\r\ntrap at 4\r\ntrap at 4\r\n3\r\n");
}

// A nested run inside the loop comes back to the line after it each time
// round; the nested program's own loop leaves the outer one's count alone.
TEST_F(HotPrograms, NestedRunInsideTheLoopComesBackToTheNextLine) {
  std::string inner = program("inner.exe", R"(
        MOVEINT const:0 sysint:200
loop:   INC sysint:200 const:50
        JUMP const:loop none [!122]
        261 sysint:200 none
        END
)");
  std::string outer = program("outer.exe", R"(
.string next 200 ")" + inner + R"("
        MOVEINT const:0 sysint:210
loop:   INC sysint:210 const:2
        CMP/9/18 sysint:210 const:3   ; 9: counter < 3... negated below
        RUN data:next const:0
        261 sysint:210 none
        JUMP const:loop none [!122]
        END
)");
  EXPECT_EQ(run(outer), "51\r\n1\r\n51\r\n2\r\n51\r\n3\r\n");
}

// A chain from the third time round the loop starts the second program at
// its first line; its end ends the chain.
TEST_F(HotPrograms, ChainInsideTheLoopStartsTheNextProgramOnce) {
  std::string second = program("second.exe", R"(
.string t 20 "second"
        261 data:t none
        MOVEINT const:0 sysint:200
loop:   INC sysint:200 const:4
        JUMP const:loop none [!122]
        261 sysint:200 none
        END
)");
  std::string first = program("first.exe", R"(
.string next 200 ")" + second + R"("
        MOVEINT const:0 sysint:200
loop:   INC sysint:200 const:5
        CMP/9/10 sysint:200 const:3
        CHAIN data:next const:0 [9]
        261 sysint:200 none
        JUMP const:loop none [!122]
        END
)");
  EXPECT_EQ(run(first), "1\r\n2\r\nsecond\r\n5\r\n");
}

// ---- Under the debugger --------------------------------------------------------
std::string runDebugger(const std::string& options, const std::string& program) {
  TempDir dir;
  std::string log = dir.path() + "/log";
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + tsBuildDir() + "/bin/fakedebugger --log " + log + " " + options +
                    " -- " + tsBuildDir() + "/bin/vexrun " + program + " > /dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  std::string text = tsReadFile(log);
  std::remove(log.c_str());
  return rc == 0 ? text : "fakedebugger failed";
}

// Lines 3 and 4 (compare, then a jump on its result) and 2 and 4 (count,
// then a jump on the counter) are pairs the loop may run as one; a break on
// either line stops there, and steps stop on every line that runs (a jump
// its test skips has no stop).
TEST(HotDebugger, BreakAndStepsStopOnEachLineOfAPair) {
  TempDir dir;
  ProgBuilder b;
  b.add(MOVEINT, pbConst(0), pbSysint(COUNTED));                                             // 1
  b.add(COUNT_UP, pbSysint(COUNTED), pbConst(0));                                            // 2
  b.add(compareCode(LOOP_INDICATOR, LESS_INTEGER), pbSysint(COUNTED), pbConst(2));           // 3
  b.add(JUMP, pbConst(2), pbNone(), {pbOn(LOOP_INDICATOR)});                                 // 4
  b.add(COUNT_UP, pbSysint(COUNTED), pbConst(3));                                            // 5
  b.add(JUMP, pbConst(5), pbNone(), {pbOff(IND_COUNTER)});                                   // 6
  b.add(END);                                                                                // 7
  std::string program = dir.file("pairs.exe", b.peFile());
  // The debugger takes a break away once it stopped there.
  for (int line = 2; line <= 6; ++line) {
    std::string log = runDebugger("--break " + std::to_string(line), program);
    EXPECT_NE(log.find("loaded " + program + "\nstate 3 line " + std::to_string(line) + "\nexit 0\n"), std::string::npos)
        << "break on " << line << ":\n" << log;
  }
  std::string log = runDebugger("--stop --steps 20", program);
  std::string lines;
  for (size_t at = log.find("state 3 line "); at != std::string::npos; at = log.find("state 3 line ", at + 1))
    lines += log.substr(at + 13, log.find('\n', at) - at - 13) + " ";
  EXPECT_EQ(lines, "1 2 3 4 2 3 5 6 5 7 ") << log;
}
}  // namespace
