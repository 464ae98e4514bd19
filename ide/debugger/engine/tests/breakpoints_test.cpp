// Breakpoints by file and line, their record protocol with the runtime, and
// running to a line: through vexrun and through the scripted runtime.
#include <fcntl.h>

#include "EngineFixture.h"
#include "engine/DebuggeeReads.h"

using namespace dbgtest;
using dbg::S_OK;

namespace {
// Three passes of a loop; line 4 writes the counter.
const char LOOP[] = R"(        MOVEINT const:0 sysint:200
loop:   INC sysint:200 const:3
        JUMP const:done none [122]
        261 sysint:200 none
        JUMP const:loop none
done:   END
)";

// Runs `call` in the OnProgramInit handler, with the runtime held.
struct AtInit : Recorder {
  // Runs before the base class records "init", so once waitFor("init") returns, this work is done.
  std::function<void()> call;
  dbg::HRESULT OnProgramInit() override {
    if (call) call();
    return Recorder::OnProgramInit();
  }
};

// The standard output of the programs started while it lives goes to a file.
class OutputCapture {
 public:
  explicit OutputCapture(const std::string& path) : path_(path) {
    // Text still in the stdio buffer belongs to the old output. Flushed after the dup2, it would
    // land in the file and spoil the comparison.
    std::fflush(stdout);
    saved_ = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptor 1 itself is replaced, because child processes inherit descriptors and not this
    // process's stdio state.
    dup2(fd, 1);
    close(fd);
  }
  ~OutputCapture() { restore(); }
  // Reading ends the capture: the old output is back before the file is read.
  std::string text() {
    restore();
    std::ifstream f(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

 private:
  void restore() {
    // -1 marks an output already restored, so the destructor does nothing after text().
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

COMMAND_T commandRecord(uint32_t index) { return dbg::ReadCommandRecord(dbg::CommandAddress(index)); }
std::string bytesOf(const COMMAND_T& c) { return std::string(reinterpret_cast<const char*>(&c), sizeof c); }

std::vector<std::string> times(int n, const std::vector<std::string>& part) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.insert(v.end(), part.begin(), part.end());
  return v;
}
}  // namespace

// Equal output with and without the debugger shows that the program's own command still runs after
// each pause, and the three pauses show that the breakpoint holds for the next pass.
TEST_F(EngineTest, ABreakpointInALoopPausesAtEveryPass) {
  std::string prog = program("loop.exe", LOOP), src = prog + ".vxa";
  std::string plain;
  {
    OutputCapture out(dir_ + "/plain.out");
    ASSERT_EQ(std::system((buildDir() + "/bin/vexrun " + prog).c_str()), 0);
    plain = out.text();
  }
  ASSERT_EQ(plain, "1\r\n2\r\n3\r\n");
  AtInit rec;
  // Declared after its sink, so it is destroyed first and cannot fire into a sink that is gone.
  dbg::CDebuggerEngine engine;
  engine.Advise(&rec);
  rec.call = [&] {
    uint32_t line = 4;
    bool set = false;
    engine.SetBreakPoint(src, &line, &set);
    EXPECT_TRUE(set);
  };
  // Recorder calls this before it stores the line and without its mutex held, so the handler may
  // call the engine or read events().
  rec.onEvent = [&](const std::string& e) {
    if (e.rfind("paused", 0) == 0) engine.Continue();
  };
  std::string debugged;
  {
    OutputCapture out(dir_ + "/debugged.out");
    ASSERT_EQ(engine.StartProgram(prog), S_OK);
    ASSERT_TRUE(rec.waitFor("exit"));
    debugged = out.text();
  }
  EXPECT_EQ(debugged, plain);
  std::vector<std::string> expected{"init"};
  // Three passes give 1 + 3 * 2 + 1 = 8 lines with "init" and "exit".
  for (const std::string& e : times(3, {"paused " + src + " 4 0", "continuing"})) expected.push_back(e);
  expected.push_back("exit");
  EXPECT_EQ(rec.events(), expected);

  // The next session starts without breakpoints.
  std::vector<uint32_t> standing{99};
  rec.call = [&] { standing = engine.Breakpoints(); };
  {
    OutputCapture out(dir_ + "/again.out");
    ASSERT_EQ(engine.StartProgram(prog), S_OK);
    // The recorder keeps the lines of both sessions, so this one's end is the second "exit".
    ASSERT_TRUE(rec.waitFor("exit", 2));
    EXPECT_EQ(out.text(), plain);
  }
  // The list was seeded with 99, so an empty one also proves that the handler ran.
  EXPECT_TRUE(standing.empty());
  EXPECT_EQ(rec.events().size(), expected.size() + 2);   // init and exit only
}

TEST_F(EngineTest, DeletingABreakpointRestoresTheProgramsOwnRecord) {
  std::string prog = program("del.exe", LOOP), src = prog + ".vxa";
  AtInit rec;
  dbg::CDebuggerEngine engine;
  engine.Advise(&rec);
  std::string own, armed, restored, again;
  size_t entries = 0;
  bool removed = false, removedAgain = false;
  rec.call = [&] {
    own = bytesOf(commandRecord(4));
    // The second call must find the first breakpoint. Were it to save the record again, it would
    // take the break record for the program's own, and the removal would write that back.
    for (int i = 0; i < 2; i++) {
      uint32_t line = 4;
      bool set = false;
      engine.SetBreakPoint(src, &line, &set);
    }
    armed = bytesOf(commandRecord(4));
    entries = engine.Breakpoints().size();
  };
  rec.onEvent = [&](const std::string& e) {
    if (e.rfind("paused", 0) != 0) return;
    engine.RemoveBreakPoint(src, 4, &removed);
    restored = bytesOf(commandRecord(4));
    engine.RemoveBreakPoint(src, 4, &removedAgain);   // none stands there now
    again = bytesOf(commandRecord(4));
    engine.Continue();
  };
  ASSERT_EQ(engine.StartProgram(prog), S_OK);
  ASSERT_TRUE(rec.waitFor("exit"));
  EXPECT_EQ(armed, bytesOf(dbg::BreakRecord()));
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(restored, own);
  EXPECT_EQ(again, own);
  EXPECT_TRUE(removed);
  EXPECT_TRUE(removedAgain);
  // The breakpoint goes at the first pause, so the second and third passes run through.
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"init", "paused " + src + " 4 0", "continuing", "exit"}));
}

TEST_F(EngineTest, ABreakpointOnALineWithoutCodeMovesToTheNextCodeWithinTenLines) {
  // Code on lines 1, 4, 14 and 25; lines 2-3, 5-13 (nine) and 15-24 (ten) are blank.
  std::string source = "MOVEINT const:0 sysint:200\n\n\nINC sysint:200\n";
  source += std::string(9, '\n') + "INC sysint:200\n" + std::string(10, '\n') + "INC sysint:200\nEND\n";
  std::string prog = program("blank.exe", source), src = prog + ".vxa";
  AtInit rec;
  dbg::CDebuggerEngine engine;
  engine.Advise(&rec);
  struct Case {
    std::string file;
    uint32_t line, used;
    bool set;
  } cases[] = {
      {src, 2, 4, true},     // code two lines below
      {src, 5, 14, true},    // nine blank lines: the tenth line
      {src, 15, 15, false},  // ten blank lines
      {src, 40, 40, false},  // past the file's lines
      {"other.vxa", 1, 1, false},
  };
  std::vector<std::pair<uint32_t, bool>> got;
  std::vector<uint32_t> standing;
  rec.call = [&] {
    for (const Case& c : cases) {
      uint32_t line = c.line;
      // Starts as the opposite of the expected answer, so a call that left it unwritten would fail
      // the case.
      bool set = !c.set;
      engine.SetBreakPoint(c.file, &line, &set);
      got.emplace_back(line, set);
    }
    standing = engine.Breakpoints();
    for (uint32_t index : standing) engine.RemoveBreakPoint(src, index == 2 ? 4 : 14, nullptr);
  };
  ASSERT_EQ(engine.StartProgram(prog), S_OK);
  ASSERT_TRUE(rec.waitFor("exit"));
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].first, cases[i].used) << cases[i].line;
    EXPECT_EQ(got[i].second, cases[i].set) << cases[i].line;
  }
  EXPECT_EQ(standing, (std::vector<uint32_t>{2, 3}));   // the commands of lines 4 and 14
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"init", "exit"}));
}

TEST_F(EngineTest, ABreakpointSetWhileATightLoopRunsStopsIt) {
  std::string prog = program("tight.exe", "        MOVEINT const:0 sysint:200\n"
                                          "loop:   INC sysint:200 const:2000000000\n"
                                          "        JUMP const:loop none [!122]\n"
                                          "        END\n"),
              src = prog + ".vxa";
  ASSERT_EQ(engine_->StartProgram(prog), S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  // Gives the loop time to get going, so the breakpoint is set in a running program and not in one
  // held at its start.
  usleep(200 * 1000);
  uint32_t line = 2;
  bool set = false;
  ASSERT_EQ(engine_->SetBreakPoint(src, &line, &set), S_OK);
  EXPECT_TRUE(set);
  ASSERT_TRUE(rec_.waitFor("paused"));
  EXPECT_EQ(rec_.events().back(), "paused " + src + " 2 0");
  bool removed = false;
  engine_->RemoveBreakPoint(src, 2, &removed);
  EXPECT_TRUE(removed);
  EXPECT_TRUE(engine_->Breakpoints().empty());
  stopAndWait();
}

TEST_F(EngineTest, RunToLineStopsOnceAtTheLine) {
  std::string prog = program("until.exe", "MOVEINT const:0 sysint:200\nINC sysint:200\nINC sysint:200\n"
                                          "JUMP const:end none\nINC sysint:200\nend: END\n"),
              src = prog + ".vxa";
  AtInit rec;
  dbg::CDebuggerEngine engine;
  engine.Advise(&rec);
  rec.call = [&] { engine.StopAtFirstLine(); };
  int32_t target = -1;
  rec.onEvent = [&](const std::string& e) {
    if (e == "paused " + src + " 1 0") {
      engine.RunToLine(src, 3);
    } else if (e == "paused " + src + " 3 0") {
      // The lock is held to the end of this branch, RunToLine included. That works because the
      // mutex is recursive and the same thread may take it again.
      std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
      target = dbg::CDebuggeeContext::Get().Part()->view->breakLine;
      engine.RunToLine(src, 5);   // never reached
    }
  };
  ASSERT_EQ(engine.StartProgram(prog), S_OK);
  ASSERT_TRUE(rec.waitFor("exit"));
  // 0 shows that the target was cleared by the time of the pause; -1 would mean that the handler
  // did not get here.
  EXPECT_EQ(target, 0);
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"init", "paused " + src + " 1 0", "continuing",
                                                    "paused " + src + " 3 0", "continuing", "exit"}));
}

// The scripted runtime runs commands 1 to 20 of a program whose command i
// stands on line i; a procedure's body is commands 11 to 13.
class CallsTest : public EngineTest {
 protected:
  std::string start(const std::string& script) {
    std::string source;
    for (int i = 0; i < 20; i++) source += "INC sysint:20\n";
    prog_ = program("calls.exe", source);
    src_ = prog_ + ".vxa";
    // Joins `rec_`, which SetUp advised and which goes on recording. TearDown destroys the engine
    // before either sink goes.
    engine_->Advise(&init_);
    EXPECT_EQ(engine_->StartProgram(buildDir() + "/bin/fakeruntime program:" + prog_ + " open loaded " + script), S_OK);
    return src_;
  }
  // Sets a breakpoint at `line` in the OnProgramInit handler.
  void breakAt(uint32_t line) {
    // `src_` is read when the handler runs, not now, so breakAt may come before start(), which
    // fills it.
    init_.call = [this, line] {
      uint32_t l = line;
      bool set = false;
      engine_->SetBreakPoint(src_, &l, &set);
      EXPECT_TRUE(set);
    };
  }
  // Cuts each pause down to its line and limited flag. In "paused p.vxa 11 0" the search starts at
  // the last digit of 11 and goes back to the blank before it, which leaves "11 0".
  std::vector<std::string> pauses() {
    std::vector<std::string> v;
    for (const std::string& e : rec_.events())
      if (e.rfind("paused", 0) == 0) v.push_back(e.substr(e.rfind(' ', e.size() - 3) + 1));
    return v;
  }
  AtInit init_;
  std::string prog_, src_;
};

TEST_F(CallsTest, ABreakpointInARecursiveProcedureStopsAtEveryLevel) {
  breakAt(11);
  rec_.onEvent = [&](const std::string& e) {
    if (e.rfind("paused", 0) == 0) engine_->Continue();
  };
  // Three levels deep: each runs 11, calls itself from 12, then 13.
  start("cmd:11 done cmd:12 call cmd:11 done cmd:12 call cmd:11 done cmd:13 done ret done "
        "cmd:13 done ret done cmd:13 done exit:0");
  ASSERT_TRUE(rec_.waitFor("exit"));
  EXPECT_EQ(pauses(), (std::vector<std::string>{"11 0", "11 0", "11 0"}));
}

TEST_F(CallsTest, StepOverStopsAtABreakpointInsideTheCall) {
  breakAt(11);
  int n = 0;
  rec_.onEvent = [&](const std::string& e) {
    if (e.rfind("paused", 0) != 0) return;
    if (n++ == 0) engine_->StepOver();   // at 2, over the call
    else engine_->Continue();
  };
  // The capture copies the handler of breakAt before the assignment replaces it, so both the
  // breakpoint and the first-line stop are set.
  init_.call = [this, inner = init_.call] {
    inner();
    engine_->StopAtFirstLine();
  };
  start("cmd:2 call cmd:11 done cmd:12 done cmd:13 done ret done cmd:3 done exit:0");
  ASSERT_TRUE(rec_.waitFor("exit"));
  EXPECT_EQ(pauses(), (std::vector<std::string>{"2 0", "11 0"}));
}

TEST_F(CallsTest, StepOverOnAProceduresLastLineStopsAtTheCallersNextLine) {
  breakAt(13);
  int n = 0;
  rec_.onEvent = [&](const std::string& e) {
    if (e.rfind("paused", 0) != 0) return;
    if (n++ == 0) engine_->StepOver();
    else engine_->Continue();
  };
  start("cmd:2 call cmd:11 done cmd:12 done cmd:13 done ret done cmd:3 done exit:0");
  ASSERT_TRUE(rec_.waitFor("exit"));
  // Command 13 is followed by the return into the call at command 2, so the next command to begin
  // is 3.
  EXPECT_EQ(pauses(), (std::vector<std::string>{"13 0", "3 0"}));
}
