// Sessions through vexrun: start, end, refusal, chaining, pause and stop.
#include <sys/stat.h>

#include "EngineFixture.h"
#include "tests/support/dbgbuilder.h"
#include "platform/shm/vxshm.h"

using namespace dbgtest;
using dbg::S_OK;

namespace {
const char COUNT_LOOP[] = R"(
.string done 20 "looped"
        MOVEINT const:0 sysint:200
loop:   INC sysint:200 const:30000000     ; long enough to be paused
        JUMP const:loop none [!122]
        261 data:done none
        END
)";

// The name ends in the process id as eight upper-case hex digits: process 4660 has VMXCTX00001234.
std::string blockPath(pid_t pid) {
  char name[64];
  std::snprintf(name, sizeof name, "VMXCTX%08X", unsigned(pid));
  return platShmPath(name);
}
}  // namespace

TEST_F(EngineTest, RunsAProgramThroughVexrunWithThePrivateBlock) {
  std::string prog = program("hello.exe", ".string t 20 \"hi\"\n 261 data:t none\n END\n");
  mode_t mode = 0;
  pid_t pid = 0;
  // The mode is taken inside the init report, while the block is there; by the time the test has
  // seen the exit it is gone. If stat fails, mode stays 0 and the check for 0600 fails.
  rec_.onEvent = [&](const std::string& e) {
    if (e != "init") return;
    pid = engine_->ProcessId();
    struct stat st;
    if (stat(blockPath(pid).c_str(), &st) == 0) mode = st.st_mode & 0777;
  };
  ASSERT_EQ(engine_->StartProgram(prog), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  EXPECT_EQ(rec_.events(), (std::vector<std::string>{"init", "exit"}));
  EXPECT_EQ(mode, 0600u);
  EXPECT_NE(access(blockPath(pid).c_str(), F_OK), 0);
  EXPECT_EQ(engine_->ExitCode(), 0u);
  EXPECT_TRUE(processGone(pid));
}

TEST_F(EngineTest, AMissingProgramIsReportedAndANewStartAccepted) {
  // The start itself succeeds. That the file is missing comes later as an error event, followed by
  // an exit with no init before it.
  ASSERT_EQ(engine_->StartProgram("nothere.exe 1"), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  EXPECT_EQ(rec_.events(),
            (std::vector<std::string>{"error: nothere.exe 1: The program file cannot be found", "exit"}));
  ASSERT_EQ(engine_->StartProgram(fake("open loaded")), S_OK);
  // The recorder keeps the events of both sessions, so this waits for the second exit, and the new
  // init is at index 2, after the error and the first exit.
  ASSERT_TRUE(rec_.waitFor("exit", 2));
  EXPECT_EQ(rec_.events().at(2), "init");
}

TEST_F(EngineTest, ASecondStartIsRefusedAndTheFirstGoesOn) {
  ASSERT_EQ(engine_->StartProgram(fake("open loaded sleep:400")), S_OK);
  EXPECT_EQ(engine_->StartProgram(fake("open loaded")), dbg::DISP_E_EXCEPTION);
  // The refusal is given by the return value and this text, not by an event. The list below must
  // hold the first session's init and exit and nothing more.
  EXPECT_EQ(engine_->ErrorDescription(), "The debugger is already running");
  ASSERT_TRUE(rec_.waitFor("exit"));
  EXPECT_EQ(rec_.events(), (std::vector<std::string>{"init", "exit"}));
  EXPECT_EQ(engine_->ExitCode(), 0u);
}

TEST_F(EngineTest, ChainingToASecondProgramEndsTheSession) {
  // Built first because its path becomes part of the first program's text.
  std::string second = program("second.exe", ".string t 20 \"second\"\n 261 data:t none\n END\n");
  std::string first = program("first.exe", ".string next 200 \"" + second + "\"\n CHAIN data:next const:0\n END\n");
  ASSERT_EQ(engine_->StartProgram(first), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  // The second program adds no init of its own: for the engine the session is over at the chain.
  EXPECT_EQ(rec_.events(), (std::vector<std::string>{"init", "exit"}));
}

TEST_F(EngineTest, PauseStopsALoopAtItsNextCommandAndContinueFinishesIt) {
  std::string prog = program("loop.exe", COUNT_LOOP);
  ASSERT_EQ(engine_->StartProgram(prog), S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  EXPECT_EQ(engine_->Pause(), S_OK);
  ASSERT_TRUE(rec_.waitFor("paused"));
  EXPECT_EQ(engine_->RunState(), dbg::RUN_PAUSED);
  // Level 0 is the one that exists here, so -1 and 1 are both outside the range. The valid choice
  // is answered with a view event.
  EXPECT_EQ(engine_->SelectActiveQueueLevel(-1), dbg::E_INVALIDARG);
  EXPECT_EQ(engine_->SelectActiveQueueLevel(1), dbg::E_INVALIDARG);
  EXPECT_EQ(engine_->SelectActiveQueueLevel(0), S_OK);
  ASSERT_TRUE(rec_.waitFor("view"));
  EXPECT_EQ(engine_->Continue(), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  // The pause names the line of the command the runtime was at: the loop's
  // (line 4 or 5 of the text), or line 3 when a loaded machine had not yet
  // run the first command.
  std::vector<std::string> ev = rec_.events();
  ASSERT_EQ(ev.size(), 5u);
  const std::string at = "paused " + prog + ".vxa ";
  EXPECT_TRUE(ev[1] == at + "3 0" || ev[1] == at + "4 0" || ev[1] == at + "5 0") << ev[1];
  // The view event names the same line as the pause. Taking one character is enough because the
  // line is 3, 4 or 5: "paused ... 4 0" goes with "view 4".
  EXPECT_EQ(ev[2], "view " + ev[1].substr(at.size(), 1));
  EXPECT_EQ(std::vector<std::string>(ev.begin() + 3, ev.end()), (std::vector<std::string>{"continuing", "exit"}));
  EXPECT_EQ(engine_->ExitCode(), 0u);
}

TEST_F(EngineTest, StopProgramEndsAPausedOrARunningProgram) {
  std::string prog = program("loop.exe", COUNT_LOOP);
  for (bool paused : {true, false}) {
    // Declared before the engine, so that it is still there when the engine is destroyed.
    Recorder rec;
    dbg::CDebuggerEngine engine;
    engine.Advise(&rec);
    ASSERT_EQ(engine.StartProgram(fake("open loaded sleep:20000")), S_OK);
    ASSERT_TRUE(rec.waitFor("init"));
    pid_t pid = engine.ProcessId();
    if (paused) {
      engine.Pause();
      ASSERT_TRUE(rec.waitFor("paused"));   // limited: the fake sleeps outside the link
    } else {
      EXPECT_EQ(engine.SelectActiveQueueLevel(-1), S_OK);   // running: not refused, nothing changes
    }
    engine.StopProgram();
    ASSERT_TRUE(rec.waitFor("exit"));
    std::vector<std::string> want = paused ? std::vector<std::string>{"init", "paused (null) 0 1", "continuing", "exit"}
                                           : std::vector<std::string>{"init", "exit"};
    EXPECT_EQ(rec.events(), want);
    EXPECT_TRUE(processGone(pid)) << "no zombie is left";
  }
  (void)prog;
}

TEST_F(EngineTest, DestroyingTheEngineDuringASessionEndsIt) {
  platMessageLogClear();
  platMessageSetEcho(false);
  ASSERT_EQ(engine_->StartProgram(fake("open loaded sleep:20000")), S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  // Taken now, since the engine cannot be asked once it is destroyed.
  pid_t pid = engine_->ProcessId();
  // The destructor does not return until the session has ended. The checks below therefore do not
  // wait: the message, the end of the process and the exit event must all be there already.
  engine_.reset();
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].text, "Exiting without closing debugger");
  EXPECT_EQ(platMessageLog()[0].caption, "Internal Error");
  EXPECT_TRUE(processGone(pid));
  EXPECT_EQ(rec_.events().back(), "exit");
}

TEST_F(EngineTest, ACorruptDebugFileIsReportedAndTheProgramNotRun) {
  // 200 source files, each with one entry at the highest line: about 5 KB
  // that would ask for gigabytes of line tables.
  std::string prog = program("hello.exe", ".string t 20 \"hi\"\n 261 data:t none\n END\n");
  DbgBuilder d;
  for (int i = 0; i < 200; i++) {
    d.addFile("f" + std::to_string(i));
    d.addLine(1, 16777215, i);
  }
  // Written after program() has run, so that this is the debug file the engine finds next to the
  // program.
  ASSERT_TRUE(d.write(dbgFileName(prog)));
  ASSERT_EQ(engine_->StartProgram(prog), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  std::vector<std::string> ev = rec_.events();
  // The init report itself carries the error, and the exit follows it.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], "init error: Debug information file " + dbgFileName(prog) +
                       " appears corrupt, invalid line table entry. Please recompile program with debug information.");
  EXPECT_EQ(ev[1], "exit");
  EXPECT_FALSE(engine_->SessionActive());
}
